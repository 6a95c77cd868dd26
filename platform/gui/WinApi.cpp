#include "platform/gui/core/WinApi.h"
#include "platform/gui/XConnection.h"
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCache>
#include <QCursor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QStyleHints>
#include <QTextLayout>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <optional>
#include <cstring>

// ---- registered messages ----

namespace {
QMutex registryLock;
QHash<QString, UINT>& registeredNumbers()
{
    static QHash<QString, UINT> numbers;
    return numbers;
}
QHash<UINT, QString>& registeredNames()
{
    static QHash<UINT, QString> names;
    return names;
}
}  // namespace

UINT RegisterWindowMessage(const String& name)
{
    if (name.isEmpty())
        return 0;
    QMutexLocker lock(&registryLock);
    const QString key = name.toLower();
    auto it = registeredNumbers().find(key);
    if (it != registeredNumbers().end())
        return it.value();
    const UINT n = 0xC000 + UINT(registeredNumbers().size());
    if (n > 0xFFFF)
        return 0;
    registeredNumbers().insert(key, n);
    registeredNames().insert(n, name);
    return n;
}

String RegisteredMessageName(UINT msg)
{
    QMutexLocker lock(&registryLock);
    return registeredNames().value(msg);
}

// ---- window targets ----

namespace {
QHash<QWidget*, TWindowTarget*>& targets()
{
    static QHash<QWidget*, TWindowTarget*> t;
    return t;
}
TPostedMessageFilter& postedFilter()
{
    static TPostedMessageFilter f;
    return f;
}

// A window made by AllocateHWnd: a hidden widget whose procedure can be replaced.
class TAllocatedWindow : public TWindowTarget {
public:
    explicit TAllocatedWindow(TWndMethod m) : Proc(std::move(m)) {}
    void DeliverMessage(TMessage& msg) override
    {
        if (Proc)
            Proc(msg);
    }
    TWndMethod Proc;
    QWidget Widget;
};
QHash<QWidget*, TAllocatedWindow*>& allocated()
{
    static QHash<QWidget*, TAllocatedWindow*> a;
    return a;
}
QPointer<QWidget>& captureWidget()
{
    static QPointer<QWidget> w;
    return w;
}
}  // namespace

void RegisterWindowTarget(HWND wnd, TWindowTarget* target)
{
    if (wnd)
        targets().insert(wnd, target);
}
void UnregisterWindowTarget(HWND wnd)
{
    targets().remove(wnd);
    KillWindowTimers(wnd);
}
TWindowTarget* FindWindowTarget(HWND wnd) { return wnd ? targets().value(wnd, nullptr) : nullptr; }

LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    TWindowTarget* t = FindWindowTarget(wnd);
    if (!t)
        return 0;
    TMessage m{msg, wParam, lParam, 0};
    t->DeliverMessage(m);
    return m.Result;
}

void SetPostedMessageFilter(TPostedMessageFilter filter) { postedFilter() = std::move(filter); }

bool PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!FindWindowTarget(wnd))
        return false;
    QPointer<QWidget> guard(wnd);
    QTimer::singleShot(0, qApp, [guard, wnd, msg, wParam, lParam] {
        if (!guard)
            return;
        TMessage m{msg, wParam, lParam, 0};
        bool handled = false;
        if (postedFilter())
            postedFilter()(wnd, m, handled);
        if (handled)
            return;
        if (TWindowTarget* t = FindWindowTarget(wnd))
            t->DeliverMessage(m);
    });
    return true;
}

HWND AllocateHWnd(TWndMethod Method)
{
    auto* w = new TAllocatedWindow(std::move(Method));
    w->Widget.setAttribute(Qt::WA_DontShowOnScreen);
    allocated().insert(&w->Widget, w);
    RegisterWindowTarget(&w->Widget, w);
    return &w->Widget;
}

void DeallocateHWnd(HWND wnd)
{
    TAllocatedWindow* w = allocated().take(wnd);
    if (!w)
        return;
    UnregisterWindowTarget(wnd);
    delete w;
}

TWndMethod SetWindowProcedure(HWND wnd, TWndMethod Method)
{
    if (TAllocatedWindow* w = allocated().value(wnd, nullptr)) {
        TWndMethod old = w->Proc;
        w->Proc = std::move(Method);
        return old;
    }
    if (TWindowTarget* t = FindWindowTarget(wnd))
        return t->ReplaceWindowProc(std::move(Method));
    return {};
}

bool IsWindow(HWND wnd) { return FindWindowTarget(wnd) != nullptr; }
bool IsWindowVisible(HWND wnd) { return wnd && wnd->isVisible(); }

bool ShowWindow(HWND wnd, int cmd)
{
    if (!wnd)
        return false;
    const bool was = wnd->isVisible();
    switch (cmd) {
    case SW_HIDE: wnd->hide(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE: wnd->showMinimized(); break;
    case SW_SHOWMAXIMIZED: wnd->showMaximized(); break;
    case SW_RESTORE:
    case SW_SHOWNORMAL: wnd->showNormal(); break;
    default: wnd->show(); break;
    }
    return was;
}

bool IsIconic(HWND wnd) { return wnd && wnd->isMinimized(); }

bool SetForegroundWindow(HWND wnd)
{
    if (!wnd)
        return false;
    QWidget* top = wnd->window();
    top->raise();
    top->activateWindow();
    return true;
}

HWND GetForegroundWindow() { return QApplication::activeWindow(); }

namespace {
// The toolkit shuts every window but the modal one and its own out of the mouse: a window it
// blocks is made the modal window's own (its transient), again whenever the modal window changes.
class TModalBypass : public QObject {
public:
    explicit TModalBypass(QWidget* w) : QObject(w), FWidget(w)
    {
        w->installEventFilter(this);
        follow();
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == FWidget && (e->type() == QEvent::WindowBlocked || e->type() == QEvent::WindowUnblocked))
            follow();
        return false;
    }

private:
    void follow()
    {
        // Not from inside the toolkit's own walk over the windows it blocks.
        QTimer::singleShot(0, this, [this] {
            QWindow* window = FWidget ? FWidget->windowHandle() : nullptr;
            if (!window)
                return;
            QWindow* modal = QGuiApplication::modalWindow();
            if (modal && window->transientParent() != modal) {
                if (!FLent)
                    FOwn = window->transientParent();
                FLent = true;
                window->setTransientParent(modal);
            } else if (!modal && FLent) {
                // The window's own transient parent again once no modal window is up.
                FLent = false;
                window->setTransientParent(FOwn);
            }
        });
    }

    QPointer<QWidget> FWidget;
    QPointer<QWindow> FOwn;
    bool FLent = false;
};
}  // namespace

void KeepReachableUnderModal(QWidget* w)
{
    if (!w || !w->isWindow() || w->property("quillory.modalBypass").toBool())
        return;
    w->setProperty("quillory.modalBypass", true);
    new TModalBypass(w);
}

namespace {
std::optional<TPoint>& cursorOverride()
{
    static std::optional<TPoint> p;
    return p;
}

// The deepest widget of ours (one with a window target) under a global point inside top.
HWND deepestTarget(QWidget* top, QPoint global)
{
    QWidget* w = top->childAt(top->mapFromGlobal(global));
    for (; w && w != top; w = w->parentWidget())
        if (FindWindowTarget(w))
            return w;
    return FindWindowTarget(top) ? top : nullptr;
}
}  // namespace

bool GetCursorPos(TPoint& pt)
{
    if (cursorOverride()) {
        pt = *cursorOverride();
        return true;
    }
    const QPoint p = QCursor::pos();
    pt = Point(p.x(), p.y());
    return true;
}

void SetCursorPosOverride(const TPoint* pt)
{
    if (pt)
        cursorOverride() = *pt;
    else
        cursorOverride().reset();
}

bool SetCursorPos(int x, int y)
{
    if (cursorOverride())
        cursorOverride() = Point(x, y);
    else
        QCursor::setPos(x, y);
    return true;
}

HWND WindowFromPoint(TPoint pt)
{
    const QPoint g(pt.X, pt.Y);
    // Topmost windows first, then the active one, then the rest.
    QList<QWidget*> tops;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (t->isVisible() && !t->testAttribute(Qt::WA_DontShowOnScreen) && t->geometry().contains(g)
            && (t->mask().isEmpty() || t->mask().contains(t->mapFromGlobal(g))))
            tops.append(t);
    std::stable_sort(tops.begin(), tops.end(), [](QWidget* a, QWidget* b) {
        const int ra = (a->windowFlags() & Qt::WindowStaysOnTopHint) ? 0 : a->isActiveWindow() ? 1 : 2;
        const int rb = (b->windowFlags() & Qt::WindowStaysOnTopHint) ? 0 : b->isActiveWindow() ? 1 : 2;
        return ra < rb;
    });
    for (QWidget* t : tops)
        if (HWND h = deepestTarget(t, g))
            return h;
    return QApplication::widgetAt(g);
}

unsigned GetDoubleClickTime() { return unsigned(QGuiApplication::styleHints()->mouseDoubleClickInterval()); }

short GetAsyncKeyState(int vk)
{
    const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
    const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
    bool down = false;
    switch (vk) {
    case VK_SHIFT: down = mods & Qt::ShiftModifier; break;
    case VK_CONTROL: down = mods & Qt::ControlModifier; break;
    case VK_MENU: down = mods & Qt::AltModifier; break;
    case VK_LBUTTON: down = buttons & Qt::LeftButton; break;
    case VK_RBUTTON: down = buttons & Qt::RightButton; break;
    case VK_MBUTTON: down = buttons & Qt::MiddleButton; break;
    default: break;
    }
    return down ? short(0x8000) : short(0);
}

namespace {
// The widget that takes the mouse for a window: a scrolling Qt control gets its mouse on its
// viewport, and a grab on the control itself would take the mouse away from there.
QWidget* mouseWidget(HWND wnd)
{
    if (auto* area = qobject_cast<QAbstractScrollArea*>(wnd))
        return area->viewport();
    return wnd;
}

// A popup (a menu opened from a press, a drop-down list) takes the mouse from the window that
// holds it, as a menu loop does: the release then goes to the popup, so
// the holder would never let go and the next click anywhere would be its. It is told with
// WM_CAPTURECHANGED.
class PopupEndsCapture : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        if (e->type() != QEvent::Show || !obj->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(obj);
        if (!w->isWindow() || w->windowType() != Qt::Popup || !captureWidget() || captureWidget()->window() == w)
            return false;
        HWND old = captureWidget();
        ReleaseCapture();
        SendMessage(old, WM_CAPTURECHANGED, 0, 0);
        return false;
    }
};

void watchPopups()
{
    static PopupEndsCapture* watcher = nullptr;
    if (!watcher && qApp) {
        watcher = new PopupEndsCapture;
        watcher->setParent(qApp);
        qApp->installEventFilter(watcher);
    }
}
}  // namespace

HWND SetCapture(HWND wnd)
{
    watchPopups();
    HWND old = captureWidget();
    if (old && old != wnd)
        mouseWidget(old)->releaseMouse();
    captureWidget() = wnd;
    if (wnd && wnd->isVisible())
        mouseWidget(wnd)->grabMouse();
    return old;
}

bool ReleaseCapture()
{
    if (captureWidget())
        mouseWidget(captureWidget())->releaseMouse();
    captureWidget() = nullptr;
    return true;
}

HWND GetCapture() { return captureWidget(); }

// ---- the X server ----

xcb_connection_t* XConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t XAtom(xcb_connection_t* c, const char* Name, bool OnlyIfExists)
{
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, OnlyIfExists ? 1 : 0, std::uint16_t(std::strlen(Name)), Name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

QList<std::uint32_t> XValues32(xcb_connection_t* c, xcb_window_t Window, xcb_atom_t Property, xcb_atom_t Type)
{
    QList<std::uint32_t> values;
    xcb_generic_error_t* e = nullptr;
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, Window, Property, Type, 0, 1024), &e);
    free(e);
    if (r && r->type == Type && r->format == 32) {
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
        values = QList<std::uint32_t>(v, v + xcb_get_property_value_length(r) / 4);
    }
    free(r);
    return values;
}

void XAskManager(xcb_connection_t* c, xcb_window_t Root, xcb_window_t Window, xcb_atom_t Type,
                 const std::array<std::uint32_t, 5>& Data)
{
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = Window;
    ev.type = Type;
    for (int i = 0; i < 5; ++i)
        ev.data.data32[i] = Data[std::size_t(i)];
    xcb_send_event(c, 0, Root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
}

// ---- layered windows ----

bool LayeredWindowsShown()
{
    xcb_connection_t* c = XConnection();
    if (!c)
        return true;
    // The screen of the connection: the number after the dot of the display name.
    const QByteArray display = qgetenv("DISPLAY");
    const int dot = display.lastIndexOf('.'), colon = display.lastIndexOf(':');
    const int screen = dot > colon ? display.mid(dot + 1).toInt() : 0;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    const xcb_atom_t a = XAtom(c, name.constData(), true);
    if (a == XCB_ATOM_NONE)
        return false;  // never interned: no compositor ever took it
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a), nullptr);
    const bool shown = owner && owner->owner != XCB_WINDOW_NONE;
    free(owner);
    return shown;
}

bool SetLayeredWindowAttributes(HWND wnd, TColor, std::uint8_t alpha, Cardinal flags)
{
    if (!wnd)
        return false;
    if (flags & LWA_ALPHA)
        wnd->window()->setWindowOpacity(alpha / 255.0);
    return true;
}

namespace {
// Paints the per-pixel-alpha image of a layered window over a transparent background.
class LayeredImageFilter : public QObject {
public:
    QImage Image;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            auto* w = static_cast<QWidget*>(o);
            QPainter p(w);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(w->rect(), Qt::transparent);
            p.drawImage(0, 0, Image);
            return true;
        }
        return false;
    }
};
}  // namespace

bool UpdateLayeredWindow(HWND wnd, const QImage& argb, TPoint screenPos, std::uint8_t alpha)
{
    if (!wnd || argb.isNull())
        return false;
    QWidget* top = wnd->window();
    // Found by name: the filter has no meta-object of its own, so a search by type would take any
    // child object for it.
    auto* f = static_cast<LayeredImageFilter*>(top->findChild<QObject*>(QStringLiteral("quillory.layered"),
                                                                        Qt::FindDirectChildrenOnly));
    if (!f) {
        f = new LayeredImageFilter;
        f->setObjectName(QStringLiteral("quillory.layered"));
        f->setParent(top);
        top->installEventFilter(f);
    }
    top->setAttribute(Qt::WA_TranslucentBackground);
    top->setAttribute(Qt::WA_NoSystemBackground);
    f->Image = argb.convertToFormat(QImage::Format_ARGB32);
    top->setGeometry(screenPos.X, screenPos.Y, argb.width(), argb.height());
    top->setWindowOpacity(alpha / 255.0);
    top->update();
    return true;
}

// ---- device contexts ----

int SaveDC(HDC dc)
{
    if (!dc || !dc->Painter)
        return 0;
    dc->Painter->save();
    return ++dc->SaveLevel;
}

bool RestoreDC(HDC dc, int level)
{
    if (!dc || !dc->Painter || dc->SaveLevel == 0)
        return false;
    int target = level < 0 ? dc->SaveLevel + level : level - 1;
    if (target < 0)
        target = 0;
    while (dc->SaveLevel > target) {
        dc->Painter->restore();
        --dc->SaveLevel;
    }
    return true;
}

void MoveWindowOrg(HDC dc, int dx, int dy)
{
    if (dc && dc->Painter)
        dc->Painter->translate(dx, dy);
}

bool SetViewportOrgEx(HDC dc, int x, int y, TPoint* old)
{
    if (!dc || !dc->Painter)
        return false;
    QTransform t = dc->Painter->transform();
    if (old)
        *old = Point(int(t.dx()), int(t.dy()));
    t.setMatrix(t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), x, y, t.m33());
    dc->Painter->setTransform(t);
    return true;
}

bool GetViewportOrgEx(HDC dc, TPoint& pt)
{
    if (!dc || !dc->Painter)
        return false;
    const QTransform t = dc->Painter->transform();
    pt = Point(int(t.dx()), int(t.dy()));
    return true;
}

namespace {
QRect deviceRect(HDC dc)
{
    return dc && dc->Device ? QRect(0, 0, dc->Device->width(), dc->Device->height()) : QRect();
}
int regionKind(const QRegion& r) { return r.isEmpty() ? NULLREGION : (r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION); }
}  // namespace

int IntersectClipRect(HDC dc, int l, int t, int r, int b)
{
    if (!dc || !dc->Painter)
        return RGN_ERROR;
    QPainter* p = dc->Painter;
    const QRect rect(l, t, r - l, b - t);
    if (p->hasClipping())
        p->setClipRect(rect, Qt::IntersectClip);
    else
        p->setClipRect(rect, Qt::ReplaceClip);
    return regionKind(p->clipRegion());
}

int ExcludeClipRect(HDC dc, int l, int t, int r, int b)
{
    if (!dc || !dc->Painter)
        return RGN_ERROR;
    QPainter* p = dc->Painter;
    QRegion current = p->hasClipping() ? p->clipRegion() : QRegion(p->transform().inverted().mapRect(deviceRect(dc)));
    current -= QRegion(l, t, r - l, b - t);
    p->setClipRegion(current, Qt::ReplaceClip);
    return regionKind(current);
}

struct TRegionObject {
    QRegion Region;
};

int SelectClipRgn(HDC dc, HRGN rgn)
{
    if (!dc || !dc->Painter)
        return RGN_ERROR;
    if (!rgn) {
        dc->Painter->setClipping(false);
        return SIMPLEREGION;
    }
    dc->Painter->setClipRegion(rgn->Region, Qt::ReplaceClip);
    return regionKind(rgn->Region);
}

bool BitBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, Cardinal)
{
    if (!dest || !dest->Painter || !src || !src->Device || src->Device->devType() != QInternal::Image)
        return false;
    const QImage* img = static_cast<QImage*>(src->Device);
    QPoint o(sx, sy);
    if (src->Painter)
        o = src->Painter->transform().map(o);
    dest->Painter->save();
    dest->Painter->setCompositionMode(QPainter::CompositionMode_Source);
    dest->Painter->drawImage(QPoint(x, y), *img, QRect(o.x(), o.y(), w, h));
    dest->Painter->restore();
    return true;
}

// ---- text ----

namespace {
// Everything that changes what shaping gives for one DrawText call: the painter's font (resolved
// for the device, whose resolution is kept beside it because the font's equality leaves it out),
// the text as given, the format flags, the box's size (its place only moves the result), the
// escapement and the reading direction the text is laid out in.
struct ShapeKey {
    QFont Font;
    QString Text;
    Cardinal Format = 0;
    int Width = 0, Height = 0;
    int Escapement = 0;
    int Dpi = 0;
    Qt::LayoutDirection Direction = Qt::LeftToRight;
    bool operator==(const ShapeKey& o) const
    {
        return Format == o.Format && Width == o.Width && Height == o.Height && Escapement == o.Escapement &&
               Dpi == o.Dpi && Direction == o.Direction && Text == o.Text && Font == o.Font;
    }
};
size_t qHash(const ShapeKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.Font, k.Text, k.Format, k.Width, k.Height, k.Escapement, k.Dpi, int(k.Direction));
}

// What shaping gave for one key. Rectangles are relative to the box's top-left corner.
struct ShapedText {
    QString Text;        // after the ellipsis, before the mnemonic '&'s are taken out
    QRect Need;          // the rectangle the text needs (QFontMetrics::boundingRect in the box)
    int Height = 0;      // what DrawText returns
    int Ascent = 0;      // the font's ascent, where a turned single line puts its baseline
    // The lines laid out and placed as QPainter::drawText(box, flags, Text) places them; null when
    // the text is drawn by that call (nothing cached, or a layout this code does not repeat).
    std::unique_ptr<QTextLayout> Layout;
    bool Blank = false;  // drawText would draw nothing (no text left after the '&'s)
    QRectF Bounds;       // the laid-out text's rectangle; drawText clips to the box when it leaves it
    qreal YOff = 0;
    QList<qreal> LineX;
};

// Lays Text out as QPainter::drawText(QRect, int, QString) does for a box of that size: the same
// character substitutions, mnemonic underlines, line breaking, vertical and horizontal placement,
// and the same cut after the line that reaches the box's bottom. False for what it does not
// repeat (a text with length variants; right-aligned right-to-left lines ending in white space,
// which Qt moves by the spaces' width): those are drawn by Qt each time.
bool layOutForDrawing(ShapedText& s, const QFont& font, int flags, Qt::LayoutDirection dir, qreal boxW, qreal boxH)
{
    const bool singleLine = flags & Qt::TextSingleLine;
    const bool wordWrap = flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere);
    if (flags & (Qt::TextJustificationForced | Qt::AlignJustify | Qt::TextDontClip | Qt::TextExpandTabs |
                 Qt::TextHideMnemonic | Qt::TextWrapAnywhere))
        return false;
    // The visual alignment: left and right swap for right-to-left text unless they are absolute.
    if (!(flags & Qt::AlignHorizontal_Mask))
        flags |= Qt::AlignLeft;
    if (!(flags & Qt::AlignAbsolute) && (flags & (Qt::AlignLeft | Qt::AlignRight)) && dir == Qt::RightToLeft)
        flags ^= Qt::AlignLeft | Qt::AlignRight;

    QString text = s.Text;
    int ampersands = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || (singleLine && c == u'\n') || c == u'\t')
            text[i] = u' ';
        else if (c == u'\n')
            text[i] = QChar::LineSeparator;
        else if (c == u'&')
            ++ampersands;
        else if (c == QChar(0x9c))
            return false;
    }
    QList<QTextLayout::FormatRange> underlines;
    qsizetype length = text.size();
    if ((flags & Qt::TextShowMnemonic) && ampersands > 0) {
        // "&x" underlines x, "&&" is one '&', a last lone '&' goes.
        QChar* out = text.data();
        QChar* const out0 = out;
        const QChar* in = out;
        qsizetype left = length;
        while (left) {
            if (*in == u'&') {
                ++in;
                --length;
                --left;
                if (!left)
                    break;
                if (*in != u'&') {
                    QTextLayout::FormatRange range;
                    range.start = int(out - out0);
                    range.length = 1;
                    range.format.setFontUnderline(true);
                    underlines.append(range);
                }
            }
            *out++ = *in++;
            --left;
        }
    }
    text.truncate(length);
    if (text.isEmpty()) {
        s.Blank = true;
        s.Layout = std::make_unique<QTextLayout>();
        return true;
    }

    auto layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option;
    option.setTextDirection(dir);
    option.setAlignment(Qt::AlignLeft);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->setFormats(underlines);
    const QFontMetricsF fm(font);
    const qreal lineWidth = wordWrap ? qMax<qreal>(0, boxW) : 0x01000000;
    const qreal leading = fm.leading();
    qreal height = -leading, width = 0;
    layout->beginLayout();
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth);
        height += leading;
        height = qCeil(height);  // lines on whole pixels
        line.setPosition(QPointF(0., height));
        height += line.ascent() + line.descent();
        width = qMax(width, line.naturalTextWidth());
        if (height >= boxH)
            break;
    }
    layout->endLayout();

    s.YOff = (flags & Qt::AlignBottom) ? boxH - height : (flags & Qt::AlignVCenter) ? (boxH - height) / 2 : 0;
    const qreal xoff = (flags & Qt::AlignRight) ? boxW - width : (flags & Qt::AlignHCenter) ? (boxW - width) / 2 : 0;
    s.Bounds = QRectF(xoff, s.YOff, width, height);
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const qreal advance = line.horizontalAdvance();
        if ((flags & Qt::AlignRight) && dir == Qt::RightToLeft && line.textLength() > 0 &&
            text.at(line.textStart() + line.textLength() - 1).isSpace())
            return false;
        s.LineX.append((flags & Qt::AlignRight) ? boxW - advance : (flags & Qt::AlignHCenter) ? (boxW - advance) / 2 : 0);
    }
    s.Layout = std::move(layout);
    return true;
}

// Draws the laid-out lines in Box as QPainter::drawText(Box, flags, text) would.
void drawLaidOut(QPainter* p, const QRect& Box, const ShapedText& s)
{
    if (s.Blank)
        return;
    const QRectF r(Box);
    const QRectF bounds(r.x() + s.Bounds.x(), r.y() + s.Bounds.y(), s.Bounds.width(), s.Bounds.height());
    const bool clip = !r.contains(bounds);
    if (clip) {
        p->save();
        p->setClipRect(r, Qt::IntersectClip);
    }
    for (int i = 0; i < s.Layout->lineCount(); ++i)
        s.Layout->lineAt(i).draw(p, QPointF(r.x() + s.LineX.at(i), r.y() + s.YOff));
    if (clip)
        p->restore();
}

// Shapes for one call: the ellipsis, the rectangle needed (or, with DT_CALCRECT, measured) and,
// when asked, the layout for drawing.
void shape(ShapedText& s, const QFont& font, const String& Text, const QRect& box, int flags, Cardinal Format,
           Qt::LayoutDirection dir, bool layOut)
{
    const QFontMetrics fm(font);
    s.Ascent = fm.ascent();
    if (Format & DT_CALCRECT) {
        const QRect need = fm.boundingRect(QRect(box.x(), box.y(), (Format & DT_WORDBREAK) ? std::max(1, box.width()) : 100000, 100000),
                                           flags & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter | Qt::AlignBottom), Text);
        s.Height = Text.isEmpty() ? fm.height() : need.height();
        s.Need = QRect(0, 0, Text.isEmpty() ? 0 : need.width(), s.Height);
        return;
    }
    s.Text = Text;
    if (Format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) {
        const Qt::TextElideMode mode = (Format & DT_PATH_ELLIPSIS) ? Qt::ElideMiddle : Qt::ElideRight;
        QStringList lines = Text.split(QLatin1Char('\n'));
        for (QString& l : lines)
            l = fm.elidedText(l, mode, box.width(), (Format & DT_NOPREFIX) ? 0 : Qt::TextShowMnemonic);
        s.Text = lines.join(QLatin1Char('\n'));
    }
    s.Need = fm.boundingRect(box, flags, s.Text).translated(-box.topLeft());
    s.Height = s.Need.height();
    if (layOut && !layOutForDrawing(s, font, flags, dir, box.width(), box.height()))
        s.Layout.reset();
}

// The calling thread's store, bounded by the length of the texts it holds (each costs at least one
// unit, and one more per 64 characters); a text longer than a few lines is not kept at all.
constexpr int kShapeStoreCost = 1024;
constexpr int kShapeCostChars = 64;
constexpr qsizetype kShapeKeepChars = 2048;
struct ShapeStore {
    QCache<ShapeKey, ShapedText> Entries{kShapeStoreCost};
    TDrawTextCacheStats Stats;
};
struct ShapeStoreSlot {
    std::unique_ptr<ShapeStore> Store;
    bool Off = false;
    bool DropsWithApplication = false;
};
thread_local ShapeStoreSlot shapeStoreSlot;

// The main thread's store holds font engines: it goes with the application object, before the
// fonts are cleaned up, not at the process's exit.
void dropMainThreadShapes()
{
    shapeStoreSlot.Store.reset();
    shapeStoreSlot.DropsWithApplication = false;
}

ShapeStore* shapeStore()
{
    ShapeStoreSlot& slot = shapeStoreSlot;
    if (slot.Off)
        return nullptr;
    if (!slot.Store) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return nullptr;
        slot.Store = std::make_unique<ShapeStore>();
        if (!slot.DropsWithApplication && QThread::currentThread() == app->thread()) {
            qAddPostRoutine(dropMainThreadShapes);
            slot.DropsWithApplication = true;
        }
    }
    return slot.Store.get();
}
}  // namespace

void SetDrawTextCache(bool On)
{
    shapeStoreSlot.Off = !On;
    if (!On)
        shapeStoreSlot.Store.reset();
}

TDrawTextCacheStats DrawTextCacheStats()
{
    const ShapeStoreSlot& slot = shapeStoreSlot;
    return slot.Store ? slot.Store->Stats : TDrawTextCacheStats{};
}

int DrawText(HDC dc, const String& Text, TRect& R, Cardinal Format)
{
    if (!dc || !dc->Painter)
        return 0;
    QPainter* p = dc->Painter;
    String text = Text;
    if (Format & DT_EXPANDTABS)
        text.replace(QLatin1Char('\t'), QLatin1String("        "));
    int flags = 0;
    flags |= (Format & DT_CENTER) ? Qt::AlignHCenter : (Format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    if (Format & DT_SINGLELINE) {
        flags |= (Format & DT_VCENTER) ? Qt::AlignVCenter : (Format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
        flags |= Qt::TextSingleLine;
    } else {
        flags |= Qt::AlignTop;
    }
    if (Format & DT_WORDBREAK)
        flags |= Qt::TextWordWrap;
    flags |= (Format & DT_NOPREFIX) ? 0 : Qt::TextShowMnemonic;
    // Right-to-left reading orders the runs from the right; DT_LEFT and DT_RIGHT stay where
    // they are (the caller swaps them for right-to-left alignment).
    if (Format & DT_RTLREADING)
        flags |= Qt::AlignAbsolute;
    const QRect box(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top);
    const bool turned = dc->Escapement % 3600 != 0;
    const Qt::LayoutDirection dir = (Format & DT_RTLREADING) ? Qt::RightToLeft : p->layoutDirection();

    ShapedText own;
    const ShapedText* s = &own;
    if (ShapeStore* store = shapeStore()) {
        ShapeKey key{p->font(), text, Format, box.width(), box.height(), dc->Escapement,
                     p->device() ? p->device()->logicalDpiY() : 0, dir};
        if (Format & DT_CALCRECT) {
            // Only a word-breaking measure depends on the box, and it only on its width.
            key.Height = 0;
            if (!(Format & DT_WORDBREAK))
                key.Width = 0;
        }
        if (const ShapedText* hit = store->Entries.object(key)) {
            ++store->Stats.Hits;
            s = hit;
        } else {
            ++store->Stats.Misses;
            auto shaped = std::make_unique<ShapedText>();
            shape(*shaped, key.Font, text, box, flags, Format, dir, !turned);
            if (text.size() <= kShapeKeepChars) {
                s = shaped.get();
                store->Entries.insert(key, shaped.release(), 1 + int(text.size() / kShapeCostChars));
            } else {
                own = std::move(*shaped);
            }
        }
    } else {
        shape(own, p->font(), text, box, flags, Format, dir, false);
    }

    if (Format & DT_CALCRECT) {
        R.Right = R.Left + s->Need.width();
        R.Bottom = R.Top + s->Height;
        return s->Height;
    }
    const QRect need = s->Need.translated(box.topLeft());
    p->save();
    if (!(Format & DT_NOCLIP))
        p->setClipRect(box, Qt::IntersectClip);
    if (p->backgroundMode() == Qt::OpaqueMode)
        p->fillRect(need.intersected(box), p->background());
    p->setBackgroundMode(Qt::TransparentMode);
    if (Format & DT_RTLREADING)
        p->setLayoutDirection(Qt::RightToLeft);
    if (turned) {
        // A turned font: the text is laid out upright, and the run turns around the point where
        // the upright text would start, as TextOut turns it; the clip stays the upright box.
        p->translate(need.topLeft());
        p->rotate(-dc->Escapement / 10.0);
        if (flags & Qt::TextSingleLine)
            p->drawText(QPoint(0, s->Ascent), s->Text);  // on the baseline, as TextOut places it
        else
            p->drawText(QRect(0, 0, need.width(), need.height()),
                        (flags & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter | Qt::AlignBottom)) | Qt::AlignLeft | Qt::AlignTop,
                        s->Text);
    } else if (s->Layout) {
        // QPainter::drawText draws nothing for an empty text or without a pen.
        if (!s->Text.isEmpty() && p->pen().style() != Qt::NoPen)
            drawLaidOut(p, box, *s);
    } else {
        p->drawText(box, flags, s->Text);
    }
    p->restore();
    return s->Height;
}

// ---- regions ----

HRGN CreateRectRgn(int l, int t, int r, int b)
{
    return new TRegionObject{QRegion(std::min(l, r), std::min(t, b), std::abs(r - l), std::abs(b - t))};
}

HRGN CreateEllipticRgn(int l, int t, int r, int b)
{
    return new TRegionObject{QRegion(l, t, r - l, b - t, QRegion::Ellipse)};
}

HRGN CreateRoundRectRgn(int l, int t, int r, int b, int w, int h)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(l, t, r - l, b - t), w / 2.0, h / 2.0);
    return new TRegionObject{QRegion(path.toFillPolygon().toPolygon())};
}

namespace {
// Rectangles in bands (rows of equal top and height, sorted by top, then by left, apart from each
// other), as mask scans give them, become a region in one step: bands with the same columns that
// touch are merged, and the list is handed to Qt as it is. Adding them one by one costs a union
// of the whole region per rectangle.
bool bandedRegion(const QList<TRect>& rects, QRegion& out)
{
    QList<QRect> merged;
    merged.reserve(rects.size());
    qsizetype prevBand = -1, band = 0;  // first index of the previous and current band in merged
    // Ends the current band: merged into the previous one when they have the same columns and touch.
    auto closeBand = [&] {
        const qsizetype n = merged.size() - band;
        if (prevBand >= 0 && band - prevBand == n && merged[prevBand].bottom() + 1 == merged[band].top()) {
            bool same = true;
            for (qsizetype k = 0; k < n && same; ++k)
                same = merged[prevBand + k].left() == merged[band + k].left() &&
                       merged[prevBand + k].right() == merged[band + k].right();
            if (same) {
                for (qsizetype k = 0; k < n; ++k)
                    merged[prevBand + k].setBottom(merged[band + k].bottom());
                merged.resize(band);
                band = prevBand;
            }
        }
        prevBand = band;
        band = merged.size();
    };
    for (qsizetype i = 0; i < rects.size(); ++i) {
        const TRect& r = rects[i];
        if (r.Right <= r.Left || r.Bottom <= r.Top)
            return false;
        if (i > 0) {
            const TRect& p = rects[i - 1];
            const bool sameBand = r.Top == p.Top && r.Bottom == p.Bottom;
            if (sameBand ? r.Left <= p.Right : r.Top < p.Bottom)
                return false;
            if (!sameBand)
                closeBand();
        }
        merged.append(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top));
    }
    closeBand();
    out = QRegion();
    out.setRects(merged.constData(), int(merged.size()));
    return true;
}
} // namespace

HRGN ExtCreateRegion(const QList<TRect>& rects)
{
    QRegion r;
    if (bandedRegion(rects, r))
        return new TRegionObject{r};
    for (const TRect& x : rects)
        r += QRect(x.Left, x.Top, x.Right - x.Left, x.Bottom - x.Top);
    return new TRegionObject{r};
}

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode)
{
    if (!dest || !src1)
        return RGN_ERROR;
    QRegion result;
    switch (mode) {
    case RGN_COPY: result = src1->Region; break;
    case RGN_AND: if (!src2) return RGN_ERROR; result = src1->Region & src2->Region; break;
    case RGN_OR: if (!src2) return RGN_ERROR; result = src1->Region | src2->Region; break;
    case RGN_XOR: if (!src2) return RGN_ERROR; result = src1->Region ^ src2->Region; break;
    case RGN_DIFF: if (!src2) return RGN_ERROR; result = src1->Region - src2->Region; break;
    default: return RGN_ERROR;
    }
    dest->Region = result;
    return regionKind(result);
}

int OffsetRgn(HRGN rgn, int dx, int dy)
{
    if (!rgn)
        return RGN_ERROR;
    rgn->Region.translate(dx, dy);
    return regionKind(rgn->Region);
}

bool PtInRegion(HRGN rgn, int x, int y) { return rgn && rgn->Region.contains(QPoint(x, y)); }

int GetRgnBox(HRGN rgn, TRect& r)
{
    if (!rgn)
        return RGN_ERROR;
    const QRect b = rgn->Region.boundingRect();
    r = Rect(b.left(), b.top(), b.left() + b.width(), b.top() + b.height());
    return regionKind(rgn->Region);
}

bool EqualRgn(HRGN a, HRGN b) { return a && b && a->Region == b->Region; }

bool DeleteObject(HRGN rgn)
{
    if (!rgn)
        return false;
    delete rgn;
    return true;
}

const QRegion* RegionOf(HRGN rgn) { return rgn ? &rgn->Region : nullptr; }

int SetWindowRgn(HWND wnd, HRGN rgn, bool redraw)
{
    if (!wnd) {
        DeleteObject(rgn);
        return 0;
    }
    if (rgn) {
        wnd->setMask(rgn->Region);
        delete rgn;
    } else {
        wnd->clearMask();
    }
    if (redraw)
        wnd->update();
    return 1;
}
