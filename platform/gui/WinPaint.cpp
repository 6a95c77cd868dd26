// Retained window surfaces (painting at any time, as on the platform), and the client rectangle
// inside a window's non-client area.
#include "platform/gui/core/WinApi.h"
#include "platform/gui/WindowPicture.h"
#include "platform/gui/XConnection.h"
#include <QHash>
#include <QImage>
#include <QWindow>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <algorithm>
#include <cstring>

namespace {
struct TWindowData : QObject {
    explicit TWindowData(QWidget* w);
    ~TWindowData() override;
    QWidget* Window;
    bool HasSurface = false;
    QSize Size;  // the window's size the invalid region and the flags below were last set for
    QImage Image;  // brought to Size only when something paints or reads it; a view of Store
    QImage Store;  // the pixels, at least as large as Image, kept across size changes
    QRegion Invalid;  // client coordinates
    bool Erase = false;
    bool FrameInvalid = true;
    QPainter* Painter = nullptr;  // shared by the DCs open on the surface
    int Users = 0;
    QRect Client;  // window coordinates; null = the whole window
    bool InPaint = false;
    Cardinal Style = 0, ExStyle = 0, ClassStyle = 0;
    String ClassName;
    SCROLLINFO Scroll[2];  // SB_HORZ, SB_VERT
};

QHash<QWidget*, TWindowData*>& windowData()
{
    static QHash<QWidget*, TWindowData*> d;
    return d;
}

TWindowData::TWindowData(QWidget* w) : Window(w)
{
    setParent(w);
    windowData().insert(w, this);
}

TWindowData::~TWindowData()
{
    delete Painter;
    windowData().remove(Window);
}

TWindowData* dataOf(HWND wnd, bool create)
{
    if (!wnd)
        return nullptr;
    TWindowData* d = windowData().value(wnd, nullptr);
    if (!d && create)
        d = new TWindowData(wnd);
    return d;
}

QRect clientOf(HWND wnd)
{
    const TWindowData* d = dataOf(wnd, false);
    const QRect full(0, 0, wnd->width(), wnd->height());
    if (!d || d->Client.isNull())
        return full;
    return QRect(d->Client.x(), d->Client.y(), std::max(0, std::min(d->Client.width(), full.width() - d->Client.x())),
                 std::max(0, std::min(d->Client.height(), full.height() - d->Client.y())));
}

QRect toQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }
TRect fromQRect(const QRect& r) { return Rect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()); }

// Notes a new window size: everything is to be repainted. The picture itself is resized only
// when something paints on it or shows it (pictureOf): windows are resized many times while a
// form lays itself out, and each new picture is filled page by page.
TWindowData* surfaceOf(HWND wnd)
{
    TWindowData* d = dataOf(wnd, false);
    if (!d || !d->HasSurface)
        return nullptr;
    const QSize size(std::max(1, wnd->width()), std::max(1, wnd->height()));
    if (d->Size != size && d->Users == 0) {
        d->Size = size;
        d->Invalid = QRegion(0, 0, size.width(), size.height());
        d->Erase = true;
        d->FrameInvalid = true;
    }
    return d;
}

// The surface with its picture at the window's size; a resized picture keeps the old one at its
// top left and is white elsewhere. The pixels stay where they are as long as the new size fits
// the store (rows keep their stride, so the old picture is at the top left already) and only
// the part the old picture did not cover is filled: a form resized again and again while it lays
// itself out or takes a new skin neither allocates nor fills the whole window each time.
TWindowData* pictureOf(HWND wnd)
{
    TWindowData* d = surfaceOf(wnd);
    if (!d || d->Image.size() == d->Size || d->Users != 0)
        return d;
    const QSize old = d->Image.isNull() ? QSize(0, 0) : d->Image.size();
    const QSize size = d->Size;
    const qint64 storeArea = qint64(d->Store.width()) * d->Store.height();
    const bool fits = d->Store.width() >= size.width() && d->Store.height() >= size.height();
    // A store four times the window's area gives its memory back.
    if (!fits || storeArea > 4 * qint64(size.width()) * size.height()) {
        QImage store(size, QImage::Format_RGB32);
        const int rows = std::min(old.height(), size.height());
        const qsizetype bytes = qsizetype(std::min(old.width(), size.width())) * 4;
        for (int y = 0; y < rows; ++y)
            std::memcpy(store.scanLine(y), d->Image.constScanLine(y), size_t(bytes));
        d->Store = store;
    }
    // The view shares the store's pixels: it is detached only by a copy, never written through
    // another QImage.
    d->Image = QImage(d->Store.bits(), size.width(), size.height(), d->Store.bytesPerLine(), QImage::Format_RGB32);
    d->Image.setDotsPerMeterX(int(wnd->logicalDpiX() / 0.0254));
    d->Image.setDotsPerMeterY(int(wnd->logicalDpiY() / 0.0254));
    const QRegion fresh = QRegion(0, 0, size.width(), size.height()) - QRegion(0, 0, old.width(), old.height());
    if (!fresh.isEmpty()) {
        const quint32 white = 0xffffffffu;
        for (const QRect& r : fresh)
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::fill_n(reinterpret_cast<quint32*>(d->Image.scanLine(y)) + r.left(), r.width(), white);
    }
    return d;
}

// A DC on the surface: the shared painter, its state saved, moved to origin and clipped.
HDC openDC(TWindowData* d, QPoint origin, const QRegion& clip)
{
    if (!d->Painter) {
        d->Painter = new QPainter(&d->Image);
    }
    ++d->Users;
    d->Painter->save();
    d->Painter->resetTransform();
    d->Painter->setClipRegion(clip, Qt::ReplaceClip);
    d->Painter->translate(origin);
    auto* dc = new TDeviceContext;
    dc->Painter = d->Painter;
    dc->Device = &d->Image;
    return dc;
}

void closeDC(TWindowData* d, HDC dc)
{
    while (dc->SaveLevel > 0) {
        dc->Painter->restore();
        --dc->SaveLevel;
    }
    d->Painter->restore();
    delete dc;
    if (--d->Users == 0) {
        d->Painter->end();
        delete d->Painter;
        d->Painter = nullptr;
    }
}

// The DCs handed out, so that ReleaseDC and EndPaint find their window's surface.
QHash<HDC, QPointer<TWindowData>>& openDCs()
{
    static QHash<HDC, QPointer<TWindowData>> h;
    return h;
}

void paintFrameIfNeeded(HWND wnd, TWindowData* d)
{
    if (!d->FrameInvalid)
        return;
    d->FrameInvalid = false;
    if (clientOf(wnd) != QRect(0, 0, wnd->width(), wnd->height()))
        SendMessage(wnd, WM_NCPAINT, 1, 0);
}

void runPendingPaint(HWND wnd, TWindowData* d)
{
    if (d->InPaint)
        return;
    d->InPaint = true;
    QPointer<QWidget> guard(wnd);
    paintFrameIfNeeded(wnd, d);
    if (guard && !d->Invalid.isEmpty()) {
        SendMessage(wnd, WM_PAINT, 0, 0);
        // A procedure that swallowed WM_PAINT without BeginPaint leaves nothing to repaint.
        if (guard) {
            d->Invalid = QRegion();
            d->Erase = false;
        }
    }
    if (guard)
        d->InPaint = false;
}

TWindowPosHandler& windowPosHandler()
{
    static TWindowPosHandler h;
    return h;
}
}  // namespace

bool HasWindowSurface(HWND wnd)
{
    const TWindowData* d = dataOf(wnd, false);
    return d && d->HasSurface;
}

void EnableWindowSurface(HWND wnd)
{
    if (TWindowData* d = dataOf(wnd, true))
        d->HasSurface = true;
}

TWindowPicture TakeWindowPicture(HWND wnd)
{
    TWindowData* d = dataOf(wnd, false);
    if (!d || !d->HasSurface || d->Users != 0 || d->Image.isNull())
        return {};
    TWindowPicture p{d->Store, d->Image.size()};
    // The old window keeps nothing of it: the store is the new window's alone, never shared.
    d->Image = QImage();
    d->Store = QImage();
    d->Size = QSize();
    return p;
}

void GiveWindowPicture(HWND wnd, TWindowPicture Picture)
{
    TWindowData* d = dataOf(wnd, false);
    if (!d || !d->HasSurface || d->Users != 0 || !d->Image.isNull() || Picture.Store.isNull()
        || Picture.Store.width() < Picture.Size.width() || Picture.Store.height() < Picture.Size.height())
        return;
    d->Store = Picture.Store;
    Picture.Store = QImage();
    d->Image = QImage(d->Store.bits(), Picture.Size.width(), Picture.Size.height(), d->Store.bytesPerLine(),
                      QImage::Format_RGB32);
    d->Image.setDotsPerMeterX(int(wnd->logicalDpiX() / 0.0254));
    d->Image.setDotsPerMeterY(int(wnd->logicalDpiY() / 0.0254));
}

HDC BeginPaint(HWND wnd, PAINTSTRUCT& ps)
{
    TWindowData* d = pictureOf(wnd);
    if (!d)
        return ps.hdc = nullptr;
    const QRect client = clientOf(wnd);
    const QRegion area = d->Invalid & QRect(0, 0, client.width(), client.height());
    ps.rcPaint = fromQRect(area.boundingRect());
    ps.fErase = d->Erase;
    d->Invalid = QRegion();
    d->Erase = false;
    ps.hdc = openDC(d, client.topLeft(), area.translated(client.topLeft()));
    openDCs().insert(ps.hdc, d);
    if (ps.fErase)
        SendMessage(wnd, WM_ERASEBKGND, WPARAM(ps.hdc), 0);
    return ps.hdc;
}

bool EndPaint(HWND wnd, const PAINTSTRUCT& ps) { return ReleaseDC(wnd, ps.hdc) != 0; }

HDC GetDC(HWND wnd)
{
    TWindowData* d = pictureOf(wnd);
    if (!d)
        return nullptr;
    const QRect client = clientOf(wnd);
    HDC dc = openDC(d, client.topLeft(), QRegion(client));
    openDCs().insert(dc, d);
    return dc;
}

HDC GetWindowDC(HWND wnd)
{
    TWindowData* d = pictureOf(wnd);
    if (!d)
        return nullptr;
    HDC dc = openDC(d, QPoint(0, 0), QRegion(0, 0, d->Image.width(), d->Image.height()));
    openDCs().insert(dc, d);
    return dc;
}

int ReleaseDC(HWND wnd, HDC dc)
{
    auto it = openDCs().find(dc);
    if (!dc || it == openDCs().end())
        return 0;
    QPointer<TWindowData> d = it.value();
    openDCs().erase(it);
    if (!d) {
        delete dc;
        return 0;
    }
    closeDC(d, dc);
    // What was drawn shows on the screen with the next copy of the surface.
    if (wnd && !d->InPaint)
        wnd->update();
    return 1;
}

bool InvalidateRect(HWND wnd, const TRect* r, bool erase)
{
    if (!wnd)
        return false;
    TWindowData* d = surfaceOf(wnd);
    const QRect client = clientOf(wnd);
    if (!d) {
        if (r)
            wnd->update(toQRect(*r).translated(client.topLeft()));
        else
            wnd->update();
        return true;
    }
    const QRect all(0, 0, client.width(), client.height());
    const QRect area = r ? toQRect(*r).intersected(all) : all;
    if (area.isEmpty())
        return true;
    d->Invalid += area;
    d->Erase = d->Erase || erase;
    wnd->update(area.translated(client.topLeft()));
    return true;
}

bool ValidateRect(HWND wnd, const TRect* r)
{
    TWindowData* d = surfaceOf(wnd);
    if (!d)
        return false;
    if (r)
        d->Invalid -= toQRect(*r);
    else
        d->Invalid = QRegion();
    return true;
}

bool GetUpdateRect(HWND wnd, TRect* r, bool)
{
    TWindowData* d = surfaceOf(wnd);
    if (!d || d->Invalid.isEmpty()) {
        if (r)
            *r = Rect(0, 0, 0, 0);
        return false;
    }
    if (r)
        *r = fromQRect(d->Invalid.boundingRect());
    return true;
}

bool UpdateWindow(HWND wnd)
{
    if (!wnd)
        return false;
    TWindowData* d = surfaceOf(wnd);
    if (!d) {
        if (wnd->isVisible())
            wnd->repaint();
        return true;
    }
    // A hidden window keeps what is to be repainted for when it shows: as on the platform, it is
    // not painted (a form lays itself out many times before it is first shown).
    if ((!d->Invalid.isEmpty() || d->FrameInvalid) && wnd->isVisible()) {
        runPendingPaint(wnd, d);
        wnd->update();
    }
    return true;
}

bool RedrawWindow(HWND wnd, const TRect* r, HRGN rgn, UINT flags)
{
    if (!wnd)
        return false;
    TWindowData* d = surfaceOf(wnd);
    const QRect client = clientOf(wnd);
    QRegion area = rgn ? *RegionOf(rgn) : r ? QRegion(toQRect(*r)) : QRegion(0, 0, client.width(), client.height());
    if (d) {
        if (flags & RDW_INVALIDATE) {
            d->Invalid += area & QRect(0, 0, client.width(), client.height());
            if (flags & RDW_ERASE)
                d->Erase = true;
            if (flags & RDW_FRAME)
                d->FrameInvalid = true;
        }
        if (flags & RDW_VALIDATE) {
            d->Invalid -= area;
            if (flags & RDW_NOFRAME)
                d->FrameInvalid = false;
        }
    }
    if (flags & RDW_ALLCHILDREN) {
        for (QObject* o : wnd->children())
            if (auto* c = qobject_cast<QWidget*>(o); c && !c->isWindow() && FindWindowTarget(c))
                RedrawWindow(c, nullptr, nullptr, flags);
    }
    // Asked for by name, a paint runs also on a hidden window (a skin's first paint is checked
    // before the window shows).
    if (d && (flags & (RDW_UPDATENOW | RDW_ERASENOW)))
        runPendingPaint(wnd, d);
    else if (!d && (flags & RDW_UPDATENOW) && wnd->isVisible())
        wnd->repaint();
    wnd->update();
    return true;
}

void PaintWindowFromSurface(HWND wnd, const QRegion& exposed)
{
    TWindowData* d = pictureOf(wnd);
    if (!d)
        return;
    runPendingPaint(wnd, d);
    QPainter p(wnd);
    // Each rectangle under a clip of its own: under the whole region as the clip (a window with
    // children in view is painted as a region of many rectangles) Qt blends the picture through
    // its general path, several times slower and spread over threads the paint then waits for.
    const bool pieces = exposed.rectCount() > 1;
    for (const QRect& r : exposed) {
        if (pieces)
            p.setClipRect(r);
        p.drawImage(r, d->Image, r);
    }
}

QImage GrabWindowSurface(HWND wnd)
{
    if (!wnd)
        return {};
    QImage img;
    if (TWindowData* d = pictureOf(wnd)) {
        runPendingPaint(wnd, d);
        img = d->Image.copy();
    } else {
        img = wnd->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    if (!HasWindowSurface(wnd))
        return img;  // Qt's grab drew the children already
    QPainter p(&img);
    for (QObject* o : wnd->children()) {
        auto* c = qobject_cast<QWidget*>(o);
        if (!c || c->isWindow() || c->isHidden())
            continue;
        if (HasWindowSurface(c)) {
            p.drawImage(c->pos(), GrabWindowSurface(c));
        } else {
            // A window the toolkit paints (an edit) over what its parent painted below it, as on
            // the screen: grabbed on its own it would get the toolkit's window colour wherever it
            // is transparent.
            c->render(&p, c->pos(), QRegion(), QWidget::DrawChildren);
        }
    }
    return img;
}

void RecalcNonClient(HWND wnd)
{
    if (!wnd)
        return;
    const QRect g = wnd->geometry();
    NCCALCSIZE_PARAMS params;
    params.rgrc[0] = fromQRect(g);
    params.rgrc[1] = params.rgrc[0];
    params.rgrc[2] = params.rgrc[0];
    SendMessage(wnd, WM_NCCALCSIZE, 1, LPARAM(&params));
    TWindowData* d = dataOf(wnd, true);
    QRect client = toQRect(params.rgrc[0]).translated(-g.topLeft());
    if (client == QRect(0, 0, g.width(), g.height()))
        client = QRect();
    if (client == d->Client)
        return;
    d->Client = client;
    d->FrameInvalid = true;
    if (d->HasSurface) {
        d->Invalid = QRegion(QRect(QPoint(0, 0), clientOf(wnd).size()));
        d->Erase = true;
    }
    wnd->update();
}

TRect WindowClientArea(HWND wnd) { return wnd ? fromQRect(clientOf(wnd)) : Rect(0, 0, 0, 0); }

bool GetWindowRect(HWND wnd, TRect& r)
{
    if (!wnd)
        return false;
    const QPoint g = wnd->mapToGlobal(QPoint(0, 0));
    r = Rect(g.x(), g.y(), g.x() + wnd->width(), g.y() + wnd->height());
    return true;
}

bool GetClientRect(HWND wnd, TRect& r)
{
    if (!wnd)
        return false;
    const QRect c = clientOf(wnd);
    r = Rect(0, 0, c.width(), c.height());
    return true;
}

bool ClientToScreen(HWND wnd, TPoint& p)
{
    if (!wnd)
        return false;
    const QPoint g = wnd->mapToGlobal(clientOf(wnd).topLeft() + QPoint(p.X, p.Y));
    p = Point(g.x(), g.y());
    return true;
}

bool ScreenToClient(HWND wnd, TPoint& p)
{
    if (!wnd)
        return false;
    const QPoint l = wnd->mapFromGlobal(QPoint(p.X, p.Y)) - clientOf(wnd).topLeft();
    p = Point(l.x(), l.y());
    return true;
}

void SetWindowPosHandler(TWindowPosHandler handler) { windowPosHandler() = std::move(handler); }

void SetStaysOnTop(HWND wnd, bool top)
{
    if (!wnd || !wnd->isWindow() || bool(wnd->windowFlags() & Qt::WindowStaysOnTopHint) == top)
        return;
    Qt::WindowFlags f = wnd->windowFlags();
    f.setFlag(Qt::WindowStaysOnTopHint, top);
    xcb_connection_t* c = XConnection();
    if (c && wnd->isVisible() && wnd->windowHandle()) {
        // A shown window keeps its mapping, its place and the focus: the window manager is asked,
        // as a task bar asks it, to move the window into the layer above the others or out of it
        // (_NET_WM_STATE), and the toolkit's flag changes without making the window anew (which
        // hides it and shows it again, and the focus is lost on the way).
        wnd->overrideWindowFlags(f);
        wnd->windowHandle()->setFlags(f);
        // Add or remove; the second value 0 (no second state); asked by an application.
        XAskManager(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, xcb_window_t(wnd->winId()),
                    XAtom(c, "_NET_WM_STATE"), {top ? 1u : 0u, XAtom(c, "_NET_WM_STATE_ABOVE"), 0, 1, 0});
        return;
    }
    const bool shown = wnd->isVisible();
    wnd->setWindowFlag(Qt::WindowStaysOnTopHint, top);
    if (shown)
        wnd->show();
}

bool SetWindowPos(HWND wnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    if (!wnd)
        return false;
    QPointer<QWidget> guard(wnd);
    if (!(flags & SWP_NOZORDER) && wnd->isWindow()) {
        if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
            SetStaysOnTop(wnd, insertAfter == HWND_TOPMOST);
        }
        if (insertAfter == HWND_BOTTOM)
            wnd->lower();
        else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST)
            wnd->raise();
    }
    if ((flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
        const QRect g = wnd->isWindow() ? wnd->geometry() : wnd->geometry();
        const int nx = (flags & SWP_NOMOVE) ? g.x() : x, ny = (flags & SWP_NOMOVE) ? g.y() : y;
        const int nw = (flags & SWP_NOSIZE) ? g.width() : cx, nh = (flags & SWP_NOSIZE) ? g.height() : cy;
        if (windowPosHandler() && FindWindowTarget(wnd))
            windowPosHandler()(wnd, nx, ny, nw, nh, flags);
        else
            wnd->setGeometry(nx, ny, nw, nh);
    }
    if (!guard)
        return false;
    if (flags & SWP_FRAMECHANGED) {
        RecalcNonClient(wnd);
        if (windowPosHandler() && FindWindowTarget(wnd))
            windowPosHandler()(wnd, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE);
    }
    if (flags & SWP_SHOWWINDOW) {
        if (flags & SWP_NOACTIVATE)
            wnd->setAttribute(Qt::WA_ShowWithoutActivating);
        wnd->show();
    }
    if (flags & SWP_HIDEWINDOW)
        wnd->hide();
    return true;
}

// ---- window styles ----

void InitWindowStyles(HWND wnd, Cardinal style, Cardinal exStyle, Cardinal classStyle)
{
    if (TWindowData* d = dataOf(wnd, true)) {
        d->Style = style;
        d->ExStyle = exStyle;
        d->ClassStyle = classStyle;
    }
}

Cardinal GetWindowLong(HWND wnd, int index)
{
    const TWindowData* d = dataOf(wnd, false);
    if (!d)
        return 0;
    return index == GWL_STYLE ? d->Style : index == GWL_EXSTYLE ? d->ExStyle : 0;
}

Cardinal SetWindowLong(HWND wnd, int index, Cardinal value)
{
    TWindowData* d = dataOf(wnd, true);
    if (!d || (index != GWL_STYLE && index != GWL_EXSTYLE))
        return 0;
    Cardinal& field = index == GWL_STYLE ? d->Style : d->ExStyle;
    const Cardinal old = field;
    field = value;
    if (wnd->isWindow() && old != value) {
        // The frame is ours once the window has neither caption nor sizing border.
        Qt::WindowFlags f = wnd->windowFlags();
        const bool frameless = !(d->Style & (WS_CAPTION | WS_THICKFRAME | WS_DLGFRAME));
        // Qt drops the frameless hint while any title-bar hint is set.
        const Qt::WindowFlags titleHints = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                           | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
        if (frameless) {
            f &= ~titleHints;
        } else if (f & Qt::FramelessWindowHint) {
            f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
            if (d->Style & WS_SYSMENU) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (d->Style & WS_MINIMIZEBOX) f |= Qt::WindowMinimizeButtonHint;
            if (d->Style & WS_MAXIMIZEBOX) f |= Qt::WindowMaximizeButtonHint;
        }
        f.setFlag(Qt::FramelessWindowHint, frameless);
        f.setFlag(Qt::WindowStaysOnTopHint, d->ExStyle & WS_EX_TOPMOST);
        if (d->ExStyle & WS_EX_TOOLWINDOW)
            f = (f & ~Qt::WindowType_Mask) | Qt::Tool;
        if (f != wnd->windowFlags()) {
            const bool shown = wnd->isVisible();
            const QRect g = wnd->geometry();
            wnd->setWindowFlags(f);
            wnd->setGeometry(g);
            if (shown)
                wnd->show();
        }
    }
    return old;
}

void InitWindowClassName(HWND wnd, const String& name)
{
    if (TWindowData* d = dataOf(wnd, true))
        d->ClassName = name;
}

String GetClassName(HWND wnd)
{
    const TWindowData* d = dataOf(wnd, false);
    return d ? d->ClassName : String();
}

// ---- the window's own scroll state ----

namespace {
SCROLLINFO* scrollOf(HWND wnd, int bar, bool create)
{
    if (bar != SB_HORZ && bar != SB_VERT)
        return nullptr;
    TWindowData* d = dataOf(wnd, create);
    return d ? &d->Scroll[bar] : nullptr;
}

void clampScroll(SCROLLINFO& si)
{
    // The position stays where a full page still fits, as the platform keeps it.
    const int page = std::max(0, int(si.nPage) - 1);
    const int top = std::max(si.nMin, si.nMax - (si.nPage ? page : 0));
    si.nPos = std::clamp(si.nPos, si.nMin, top);
}
}  // namespace

int SetScrollInfo(HWND wnd, int bar, const SCROLLINFO& info, bool)
{
    SCROLLINFO* si = scrollOf(wnd, bar, true);
    if (!si)
        return 0;
    if (info.fMask & SIF_RANGE) {
        si->nMin = info.nMin;
        si->nMax = std::max(info.nMin, info.nMax);
    }
    if (info.fMask & SIF_PAGE)
        si->nPage = info.nPage;
    if (info.fMask & SIF_POS)
        si->nPos = info.nPos;
    clampScroll(*si);
    return si->nPos;
}

bool GetScrollInfo(HWND wnd, int bar, SCROLLINFO& info)
{
    const SCROLLINFO* si = scrollOf(wnd, bar, false);
    const SCROLLINFO none;
    if (!si)
        si = &none;
    const UINT mask = info.fMask;
    info = *si;
    info.fMask = mask;
    return wnd != nullptr;
}

bool GetScrollRange(HWND wnd, int bar, int* min, int* max)
{
    SCROLLINFO si;
    si.fMask = SIF_RANGE;
    const bool ok = GetScrollInfo(wnd, bar, si);
    if (min)
        *min = si.nMin;
    if (max)
        *max = si.nMax;
    return ok;
}

int GetScrollPos(HWND wnd, int bar)
{
    SCROLLINFO si;
    si.fMask = SIF_POS;
    GetScrollInfo(wnd, bar, si);
    return si.nPos;
}

int SetScrollPos(HWND wnd, int bar, int pos, bool redraw)
{
    const int old = GetScrollPos(wnd, bar);
    SCROLLINFO si;
    si.fMask = SIF_POS;
    si.nPos = pos;
    SetScrollInfo(wnd, bar, si, redraw);
    return old;
}

bool SetScrollRange(HWND wnd, int bar, int min, int max, bool redraw)
{
    SCROLLINFO si;
    si.fMask = SIF_RANGE;
    si.nMin = min;
    si.nMax = max;
    SetScrollInfo(wnd, bar, si, redraw);
    return wnd != nullptr;
}

Cardinal GetClassLong(HWND wnd, int index)
{
    const TWindowData* d = dataOf(wnd, false);
    return d && index == GCL_STYLE ? d->ClassStyle : 0;
}

Cardinal SetClassLong(HWND wnd, int index, Cardinal value)
{
    TWindowData* d = dataOf(wnd, true);
    if (!d || index != GCL_STYLE)
        return 0;
    const Cardinal old = d->ClassStyle;
    d->ClassStyle = value;
    return old;
}
