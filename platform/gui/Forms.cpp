#include "platform/gui/Forms.h"
#include "platform/gui/ComCtrls.h"
#include "platform/gui/ManagerStates.h"
#include "platform/gui/Menus.h"
#include "platform/gui/XConnection.h"
#include "platform/rtl/Clock.h"
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QMouseEvent>
#include <QWindow>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

TApplication* Application = new TApplication(nullptr);
TScreen* Screen = new TScreen(nullptr);

std::function<void(TCustomForm*)> TCustomForm::OnModalShownHook;

namespace {
TRect toTRect(const QRect& r) { return Rect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()); }
}

// ---- TCustomForm ----

TCustomForm::TCustomForm(TComponent* AOwner) : TScrollingWinControl(AOwner), FCanvas(new TControlCanvas), FIcon(new TIcon)
{
    FCanvas->setParent(this);
    FCanvas->SetControl(this);
    FIcon->setParent(this);
    FVisible = false;
    SetColor(clBtnFace);
    FWidth = 320;
    FHeight = 240;
    Screen->AddForm(this);
}

TCustomForm::~TCustomForm()
{
    Include(csDestroying);
    // Children that outlive their MDI form forget it; a child leaves its form's list.
    for (TCustomForm* c : std::as_const(FMDIChildren))
        c->FMDIForm = nullptr;
    FMDIChildren.clear();
    detachFromMDIForm(false);
    if (FModalLoop)
        FModalLoop->exit(0);
    Screen->RemoveForm(this);
    if (Application && Application->MainForm() == this)
        Application->SetMainForm(nullptr);
}

void TCustomForm::Created()
{
    if (FCreated)
        return;
    FCreated = true;
    LoadedTree();
    if (OnCreate)
        OnCreate(this);
}

namespace {
// A form's window. A child that hands the keyboard on by the toolkit's own walk (a hosted page
// past its last or before its first element) goes round the form's tab stops, as Tab does, not
// round the toolkit's order of creation.
class TFormWidget : public QWidget {
public:
    using QWidget::QWidget;

protected:
    bool focusNextPrevChild(bool next) override
    {
        if (isWindow())
            if (auto* f = dynamic_cast<TCustomForm*>(FindControl(this)); f && f->SelectNextTabStop(next))
                return true;
        return QWidget::focusNextPrevChild(next);
    }
};
}  // namespace

QWidget* TCustomForm::CreateHandleWidget(QWidget* parentWidget)
{
    auto* w = new TFormWidget(parentWidget);
    w->setAttribute(Qt::WA_NoSystemBackground);
    w->setAttribute(Qt::WA_OpaquePaintEvent);
    w->setMouseTracking(true);
    // The form's window takes the keyboard when nothing of it can, never by a click: a press on its
    // empty area, a panel, a label or the frame the program draws leaves the keyboard in the control
    // that has it, where the toolkit would hand it to the window itself and the keys typed next
    // would go nowhere.
    w->setFocusPolicy(Qt::TabFocus);
    return w;
}

void TCustomForm::CreateParams(TCreateParams& Params)
{
    TScrollingWinControl::CreateParams(Params);
    if (FFormStyle == fsMDIChild)
        Params.ExStyle |= WS_EX_MDICHILD;
    if (Parent())
        return;
    Params.WndParent = nullptr;
    switch (FBorderStyle) {
    case bsNone: Params.Style = WS_POPUP | WS_CLIPCHILDREN; break;
    case bsDialog: Params.Style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_DLGFRAME; break;
    case bsToolWindow:
    case bsSizeToolWin:
        Params.Style = WS_CAPTION | WS_SYSMENU | (FBorderStyle == bsSizeToolWin ? Cardinal(WS_THICKFRAME) : 0u);
        Params.ExStyle |= WS_EX_TOOLWINDOW;
        break;
    default:
        Params.Style = WS_CAPTION | WS_CLIPCHILDREN | (FBorderStyle == bsSizeable ? Cardinal(WS_THICKFRAME) : 0u);
        if (FBorderIcons & biSystemMenu) Params.Style |= WS_SYSMENU;
        if (FBorderIcons & biMinimize) Params.Style |= WS_MINIMIZEBOX;
        if (FBorderIcons & biMaximize) Params.Style |= WS_MAXIMIZEBOX;
        break;
    }
    if (FFormStyle == fsStayOnTop)
        Params.ExStyle |= WS_EX_TOPMOST;
    if (FOwnFrame)
        Params.Style &= ~Cardinal(WS_CAPTION | WS_THICKFRAME | WS_DLGFRAME);
}

void TCustomForm::CreateWnd()
{
    applyWindowFlags();
    Handle()->setWindowTitle(Caption());
    if (FAlphaBlend)
        Handle()->setWindowOpacity(FAlphaBlendValue / 255.0);
}

void TCustomForm::applyWindowFlags()
{
    if (!HandleAllocated() || Parent())
        return;
    QWidget* w = Handle();
    Qt::WindowFlags f = Qt::Window;
    switch (FBorderStyle) {
    case bsNone: f |= Qt::FramelessWindowHint; break;
    case bsDialog: f = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint; break;
    case bsToolWindow:
    case bsSizeToolWin: f = Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint; break;
    default:
        f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (FBorderIcons & biSystemMenu) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (FBorderIcons & biMinimize) f |= Qt::WindowMinimizeButtonHint;
        if (FBorderIcons & biMaximize) f |= Qt::WindowMaximizeButtonHint;
        break;
    }
    if (FFormStyle == fsStayOnTop)
        f |= Qt::WindowStaysOnTopHint;
    if (FOwnFrame) {
        // Only the window's kind stays: its frame is drawn by the program.
        f = ((FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin) ? Qt::Tool : Qt::Window)
            | Qt::FramelessWindowHint;
        if (FFormStyle == fsStayOnTop)
            f |= Qt::WindowStaysOnTopHint;
    }
    const bool vis = w->isVisible();
    w->setWindowFlags(f);
    if (!FOwnFrame && (FBorderStyle == bsSingle || FBorderStyle == bsDialog || FBorderStyle == bsToolWindow))
        w->setFixedSize(FWidth, FHeight);
    else {
        w->setMinimumSize(0, 0);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    w->setGeometry(FLeft, FTop, FWidth, FHeight);
    applyOwnFrameLimits();
    if (vis)
        w->show();
}

void TCustomForm::SetBorderStyle(TFormBorderStyle v) { FBorderStyle = v; applyWindowFlags(); }

void TCustomForm::SetOwnFrame(bool v)
{
    if (v == FOwnFrame)
        return;
    FOwnFrame = v;
    RecreateWnd();
}
void TCustomForm::SetBorderIcons(TBorderIcons v) { FBorderIcons = v; applyWindowFlags(); }
void TCustomForm::SetOwnFrameMaximizable(bool v)
{
    if (v == FOwnFrameMaximizable)
        return;
    FOwnFrameMaximizable = v;
    writeOwnFrameFunctions();
}
void TCustomForm::SetOwnFrameSizing(bool Sizeable, bool Movable, TPoint Min, TPoint Max)
{
    const bool functions = Sizeable != FOwnFrameSizeable || Movable != FOwnFrameMovable;
    FOwnFrameSizeable = Sizeable;
    FOwnFrameMovable = Movable;
    FOwnFrameMin = Min;
    FOwnFrameMax = Max;
    applyOwnFrameLimits();
    if (functions)
        writeOwnFrameFunctions();
}

QRect TCustomForm::OwnFrameKeptBounds(const QRect& Proposed) const
{
    if (!FOwnFrame || Parent())
        return Proposed;
    QRect r = Proposed;
    if (!FOwnFrameMovable)
        r.moveTopLeft(QPoint(FLeft, FTop));
    if (!FOwnFrameSizeable) {
        r.setSize(QSize(FWidth, FHeight));
    } else {
        const auto bound = [](int v, int least, int most) { return std::max(least, most > 0 ? std::min(v, most) : v); };
        r.setSize(QSize(bound(r.width(), FOwnFrameMin.X, FOwnFrameMax.X), bound(r.height(), FOwnFrameMin.Y, FOwnFrameMax.Y)));
    }
    return r;
}

namespace {
// Whether a pointer button is down now, as the X server has it: the window manager holds the
// pointer during its own drag, and the toolkit hears nothing of the buttons meanwhile.
bool pointerButtonDown()
{
    xcb_connection_t* c = XConnection();
    if (!c)
        return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return false;
    xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
    if (!r)
        return false;
    const bool down = r->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3);
    free(r);
    return down;
}

// The one window the window manager drags now, and the watch for the buttons' release (the drag
// ends without a word to the window).
QPointer<TCustomForm>& managerMoved()
{
    static QPointer<TCustomForm> form;
    return form;
}
}  // namespace

QRect TCustomForm::ManagerMoved(const QRect& Proposed)
{
    if (Parent())
        return Proposed;
    QPointer<TCustomForm> self(this);
    const auto step = [&] {
        TRect r = Rect(Proposed.left(), Proposed.top(), Proposed.left() + Proposed.width(),
                       Proposed.top() + Proposed.height());
        Perform(WM_MOVING, 0, LPARAM(&r));
        return QRect(r.Left, r.Top, Proposed.width(), Proposed.height());
    };
    if (managerMoved() == this)
        return step();
    if (!pointerButtonDown()) {
        // A window manager that tells the window its place only once its drag is over (openbox):
        // the whole move in one step.
        Perform(WM_ENTERSIZEMOVE, 0, 0);
        if (!self)
            return Proposed;
        const QRect r = step();
        if (self)
            Perform(WM_EXITSIZEMOVE, 0, 0);
        return r;
    }
    if (TCustomForm* other = managerMoved())
        other->Perform(WM_EXITSIZEMOVE, 0, 0);
    managerMoved() = this;
    auto* watch = new QTimer(this);
    watch->setInterval(20);
    QObject::connect(watch, &QTimer::timeout, this, [this, watch] {
        if (managerMoved() == this && pointerButtonDown())
            return;
        watch->deleteLater();
        if (managerMoved() != this)
            return;
        managerMoved() = nullptr;
        Perform(WM_EXITSIZEMOVE, 0, 0);
    });
    watch->start();
    Perform(WM_ENTERSIZEMOVE, 0, 0);
    if (!self)
        return Proposed;
    return step();
}

namespace {
// The minimum and maximum size in the window's WM_NORMAL_HINTS, the rest of the hints kept.
void writeSizeHintLimits(QWidget* w, QSize Min, QSize Max)
{
    xcb_connection_t* c = XConnection();
    if (!c)
        return;
    const auto win = xcb_window_t(w->winId());
    QList<std::uint32_t> hints = XValues32(c, win, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS);
    if (hints.size() < 18)
        hints.resize(18, 0);
    constexpr std::uint32_t PMinSize = 1u << 4, PMaxSize = 1u << 5;
    const double ratio = w->devicePixelRatioF();
    hints[0] |= PMinSize | PMaxSize;
    hints[5] = std::uint32_t(qRound(Min.width() * ratio));
    hints[6] = std::uint32_t(qRound(Min.height() * ratio));
    hints[7] = std::uint32_t(qRound(std::min(Max.width(), QWIDGETSIZE_MAX) * ratio));
    hints[8] = std::uint32_t(qRound(std::min(Max.height(), QWIDGETSIZE_MAX) * ratio));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        std::uint32_t(hints.size()), hints.constData());
    xcb_flush(c);
}
}  // namespace

void TCustomForm::applyOwnFrameLimits()
{
    // The limits reach the window manager as the window's size hints, which the toolkit writes
    // from the window's minimum and maximum size. The size the window has stays within them.
    // The least size binds the window manager's frame as well (a sizeable window it frames is
    // never sized below it); its maximise, which that frame offers, still fills the work area.
    if (Parent() || !HandleAllocated())
        return;
    if (!FOwnFrame && FBorderStyle != bsSizeable && FBorderStyle != bsSizeToolWin)
        return;
    QWidget* w = Handle();
    QSize least(FWidth, FHeight), most(FWidth, FHeight);
    if (!FOwnFrame) {
        least = least.boundedTo(QSize(std::max(0, FOwnFrameMin.X), std::max(0, FOwnFrameMin.Y)));
        most = QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else if (FOwnFrameSizeable) {
        least = least.boundedTo(QSize(std::max(0, FOwnFrameMin.X), std::max(0, FOwnFrameMin.Y)));
        most = most.expandedTo(QSize(FOwnFrameMax.X > 0 ? FOwnFrameMax.X : QWIDGETSIZE_MAX,
                                     FOwnFrameMax.Y > 0 ? FOwnFrameMax.Y : QWIDGETSIZE_MAX));
    }
    const bool changed = w->minimumSize() != least || w->maximumSize() != most;
    if (w->minimumSize() != least)
        w->setMinimumSize(least);
    if (w->maximumSize() != most)
        w->setMaximumSize(most);
    // The toolkit writes the hints when the window is mapped or sized, not when only its limits
    // change: limits written while the window is shown are told the window manager here, at once.
    if (changed && w->testAttribute(Qt::WA_WState_Created))
        writeSizeHintLimits(w, w->minimumSize(), w->maximumSize());
}
// ---- MDI ----

// The window in which an MDI form's children live: it fills what the form's aligned controls
// leave of its client area and answers the MDI messages for its form.
class TMDIClient : public TWinControl {
public:
    explicit TMDIClient(TCustomForm* AForm) : TWinControl(AForm), FForm(AForm)
    {
        SetColor(clAppWorkSpace);
        SetParent(AForm);
        SetAlign(alClient);
    }

protected:
    void CreateParams(TCreateParams& Params) override
    {
        TWinControl::CreateParams(Params);
        Params.WinClassName = QStringLiteral("MDICLIENT");
        Params.Style |= WS_CLIPCHILDREN;
    }

    void WndProc(TMessage& m) override
    {
        switch (m.Msg) {
        case WM_MDIACTIVATE: {
            TCustomForm* child = dynamic_cast<TCustomForm*>(FindControl(reinterpret_cast<HWND>(m.WParam)));
            if (child && child->FMDIForm == FForm && child->Visible())
                FForm->activateMDIChild(child);
            m.Result = 0;
            return;
        }
        case WM_MDIGETACTIVE: {
            TCustomForm* a = FForm->FActiveMDIChild;
            m.Result = LRESULT(a && a->HandleAllocated() ? a->Handle() : nullptr);
            return;
        }
        case WM_MDINEXT: {
            QList<TCustomForm*> visible;
            for (TCustomForm* c : std::as_const(FForm->FMDIChildren))
                if (c->Visible())
                    visible.append(c);
            if (visible.size() > 1) {
                if (m.LParam == 0) {
                    TCustomForm* leaving = visible.first();
                    FForm->activateMDIChild(visible.at(1));
                    // The one left goes to the back of the order and of the stack.
                    if (FForm->FMDIChildren.removeOne(leaving))
                        FForm->FMDIChildren.append(leaving);
                    leaving->SendToBack();
                } else {
                    FForm->activateMDIChild(visible.last());
                }
            }
            m.Result = 0;
            return;
        }
        case WM_MDICASCADE:
            m.Result = cascade() ? 1 : 0;
            return;
        case WM_MDITILE:
            m.Result = tile(m.WParam & MDITILE_HORIZONTAL) ? 1 : 0;
            return;
        default:
            break;
        }
        TWinControl::WndProc(m);
    }

private:
    QList<TCustomForm*> visibleChildren() const
    {
        QList<TCustomForm*> out;
        for (TCustomForm* c : std::as_const(FForm->FMDIChildren))
            if (c->Visible())
                out.append(c);
        return out;
    }
    bool cascade()
    {
        const QList<TCustomForm*> children = visibleChildren();
        constexpr int step = 24;
        const int W = ClientWidth(), H = ClientHeight();
        const int w = std::max(1, W * 4 / 5), h = std::max(1, H * 4 / 5);
        int o = 0;
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            if (o + w > W || o + h > H)
                o = 0;
            (*it)->SetBounds(o, o, w, h);
            o += step;
        }
        return !children.isEmpty();
    }
    bool tile(bool horizontal)
    {
        const QList<TCustomForm*> children = visibleChildren();
        const int n = int(children.size()), W = ClientWidth(), H = ClientHeight();
        for (int i = 0; i < n; ++i) {
            // Whole pixels to each, the last one taking what the division left.
            if (horizontal) {
                const int t = H * i / n, b = H * (i + 1) / n;
                children.at(i)->SetBounds(0, t, W, b - t);
            } else {
                const int l = W * i / n, r = W * (i + 1) / n;
                children.at(i)->SetBounds(l, 0, r - l, H);
            }
        }
        return n > 0;
    }
    TCustomForm* FForm;
};

void TCustomForm::SetFormStyle(TFormStyle v)
{
    if (v == FFormStyle)
        return;
    if (FFormStyle == fsMDIForm && !FMDIChildren.isEmpty())
        throw EInvalidOperation(QStringLiteral("Cannot change the style of an MDI form that has MDI children"));
    const TFormStyle old = FFormStyle;
    if (v == fsMDIChild) {
        FFormStyle = v;
        try {
            attachToMDIForm();
        } catch (...) {
            FFormStyle = old;
            throw;
        }
    } else {
        FFormStyle = v;
    }
    if (old == fsMDIChild)
        detachFromMDIForm(true);
    if (old == fsMDIForm) {
        delete FMDIClient;
        FMDIClient = nullptr;
    }
    if (v == fsMDIForm)
        FMDIClient = new TMDIClient(this);
    applyWindowFlags();
}

HWND TCustomForm::ClientHandle() { return FMDIClient ? FMDIClient->Handle() : nullptr; }

void TCustomForm::Tile()
{
    if (HWND client = FFormStyle == fsMDIForm ? ClientHandle() : nullptr)
        SendMessage(client, WM_MDITILE, FTileMode == tbHorizontal ? MDITILE_HORIZONTAL : MDITILE_VERTICAL, 0);
}

void TCustomForm::Cascade()
{
    if (HWND client = FFormStyle == fsMDIForm ? ClientHandle() : nullptr)
        SendMessage(client, WM_MDICASCADE, 0, 0);
}

TMenuItem* TCustomForm::WindowMenu() const { return static_cast<TMenuItem*>(FWindowMenu.data()); }
void TCustomForm::SetWindowMenu(TMenuItem* v) { FWindowMenu = v; }

void TCustomForm::attachToMDIForm()
{
    TCustomForm* host = nullptr;
    TCustomForm* main = Application ? Application->MainForm() : nullptr;
    if (main && main != this && main->FormStyle() == fsMDIForm)
        host = main;
    for (int i = 0; !host && i < Screen->FormCount(); ++i)
        if (TCustomForm* f = Screen->Forms(i); f != this && f->FormStyle() == fsMDIForm)
            host = f;
    if (!host || !host->FMDIClient)
        throw EInvalidOperation(QStringLiteral("Cannot create form. No MDI forms are currently active"));
    FMDIForm = host;
    host->FMDIChildren.append(this);
    // A window made top-level comes back inside the client.
    const bool had = HandleAllocated();
    if (had)
        DestroyHandle();
    SetParent(host->FMDIClient);
    if (had)
        Handle();
    if (FVisible)
        host->activateMDIChild(this);
}

void TCustomForm::detachFromMDIForm(bool Notify)
{
    TCustomForm* host = FMDIForm;
    if (!host)
        return;
    const bool wasActive = host->FActiveMDIChild == this;
    TCustomForm* next = wasActive ? host->nextVisibleMDIChild(this) : nullptr;
    if (wasActive) {
        if (Notify)
            host->activateMDIChild(next);
        else
            host->FActiveMDIChild = nullptr;  // a form being freed hears nothing more
    }
    host->FMDIChildren.removeAll(this);
    FMDIForm = nullptr;
    if (Notify) {
        const bool had = HandleAllocated();
        if (had)
            DestroyHandle();
        SetParent(nullptr);
        if (had)
            Handle();
    }
    if (wasActive && !Notify && next)
        host->activateMDIChild(next);
}

TCustomForm* TCustomForm::nextVisibleMDIChild(TCustomForm* Leaving) const
{
    for (TCustomForm* c : FMDIChildren)
        if (c != Leaving && c->FVisible)
            return c;
    return nullptr;
}

void TCustomForm::activateMDIChild(TCustomForm* Child)
{
    if (Child == FActiveMDIChild) {
        if (Child)
            Child->TControl::BringToFront();
        return;
    }
    QPointer<TCustomForm> old = FActiveMDIChild.data();
    QPointer<TCustomForm> now = Child;
    FActiveMDIChild = Child;
    if (Child) {
        FMDIChildren.removeOne(Child);
        FMDIChildren.prepend(Child);
        Child->TControl::BringToFront();
    }
    const LPARAM oldWnd = LPARAM(old && old->HandleAllocated() ? old->Handle() : nullptr);
    const LPARAM newWnd = LPARAM(now ? now->Handle() : nullptr);
    if (old) {
        old->Perform(WM_NCACTIVATE, 0, 0);
        if (old)
            old->Perform(WM_MDIACTIVATE, WPARAM(oldWnd), newWnd);
    }
    if (now && FActiveMDIChild == now) {
        now->Perform(WM_NCACTIVATE, 1, 0);
        if (now)
            now->Perform(WM_MDIACTIVATE, WPARAM(oldWnd), newWnd);
        // The keyboard goes into the child activated, unless it already is there.
        if (now && now->HandleAllocated()) {
            QWidget* focus = QApplication::focusWidget();
            if (!focus || !now->Handle()->isAncestorOf(focus)) {
                if (now->FActiveControl && now->FActiveControl->HandleAllocated())
                    now->FActiveControl->Handle()->setFocus(Qt::OtherFocusReason);
                else
                    now->Handle()->setFocus(Qt::OtherFocusReason);
            }
        }
    }
}

TCustomForm* MDIChildFormOf(TControl* c)
{
    for (; c; c = c->Parent())
        if (auto* f = dynamic_cast<TCustomForm*>(c); f && f->FormStyle() == fsMDIChild)
            return f;
    return nullptr;
}

void TCustomForm::BringToFront()
{
    if (FMDIForm && FVisible)
        FMDIForm->activateMDIChild(this);
    else
        TControl::BringToFront();
}

void TCustomForm::SetAlphaBlend(bool v)
{
    FAlphaBlend = v;
    if (HandleAllocated())
        Handle()->setWindowOpacity(v ? FAlphaBlendValue / 255.0 : 1.0);
}

void TCustomForm::SetAlphaBlendValue(int v)
{
    FAlphaBlendValue = std::clamp(v, 0, 255);
    SetAlphaBlend(FAlphaBlend);
}

TWindowState TCustomForm::WindowState() const
{
    if (!HandleAllocated())
        return wsNormal;
    QWidget* w = const_cast<TCustomForm*>(this)->Handle();
    return w->isMinimized() ? wsMinimized : w->isMaximized() ? wsMaximized : wsNormal;
}

void TCustomForm::SetWindowState(TWindowState v)
{
    QWidget* w = Handle();
    if (!FVisible)
        return;
    switch (v) {
    case wsMinimized: w->showMinimized(); break;
    case wsMaximized: w->showMaximized(); break;
    default: w->showNormal(); break;
    }
}

bool TCustomForm::Active() const
{
    if (FMDIForm && FMDIForm->FActiveMDIChild != this)
        return false;
    return HandleAllocated() && const_cast<TCustomForm*>(this)->Handle()->isActiveWindow();
}

void TCustomForm::SetActiveControl(TWinControl* c) { SetActiveControl(c, Qt::OtherFocusReason); }

void TCustomForm::SetActiveControl(TWinControl* c, Qt::FocusReason Reason)
{
    FActiveControl = c;
    if (c)
        c->Handle()->setFocus(Reason);
    // An inactive window gets no focus event; the form still knows its focused control.
    FocusControlChanged(c);
}

void TCustomForm::FocusControlChanged(TWinControl* c)
{
    if (c && c->HandleAllocated()) {
        // While the window is inactive (the program's SetFocus) the application's focus is
        // elsewhere: the control's window stands for its field.
        QWidget* h = c->Handle();
        QWidget* f = QApplication::focusWidget();
        FFocusedField = f && (f == h || h->isAncestorOf(f)) ? f : h;
    }
    // ActiveControl stays what the program set: a form brings the focus back to it on activation
    // (the hosted browser relies on that), whatever the window system focused meanwhile.
    if (c == FFocusedControl)
        return;
    FFocusedControl = c;
    Perform(CM_FOCUSCHANGED, 0, LPARAM(c));
}

void TCustomForm::FocusFormControl() { focusFormControl(true); }

void TCustomForm::focusFormControl(bool FirstTabStop)
{
    if (!HandleAllocated() || Parent() || !FVisible)
        return;
    QWidget* w = Handle();
    auto takes = [w](QWidget* f) { return f && f != w && w->isAncestorOf(f) && f->isVisibleTo(w) && f->isEnabled(); };
    auto same = [](QWidget* a, QWidget* b) { return a && b && (a == b || a->isAncestorOf(b) || b->isAncestorOf(a)); };
    // The window's own focus child, which the toolkit gives the keyboard to next, keeps it where it
    // is the field that had the keyboard last (or the program's SetFocus chose since) or a field the
    // user pressed while the window was inactive. Anything else put it there unasked (a page that
    // loads takes the focus); the window itself or none is no place for the keys.
    QWidget* pending = w->focusWidget();
    const QPointer<QWidget> pressed = FPressedField;
    FPressedField = nullptr;
    if (takes(pending) && (same(pending, FFocusedField) || same(pending, pressed)))
        return;
    if (takes(FFocusedField)) {
        FFocusedField->setFocus(Qt::ActiveWindowFocusReason);
        return;
    }
    if (FActiveControl && FActiveControl->HandleAllocated() && FActiveControl->CanFocus()
        && takes(FActiveControl->Handle())) {
        FActiveControl->Handle()->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!FirstTabStop)
        return;
    // Not by Tab's reason: a field the keyboard comes to by the window's activation does not
    // select its text for it (the edit's own AutoSelect decides).
    for (TWinControl* c : TabStops())
        if (c->HandleAllocated() && c->CanFocus() && takes(c->Handle())) {
            c->Handle()->setFocus(Qt::ActiveWindowFocusReason);
            return;
        }
}

void TCustomForm::applyPosition()
{
    if (FPositioned || Parent())
        return;
    FPositioned = true;
    TRect area = Screen->WorkAreaRect();
    TCustomForm* centreOn = nullptr;
    if (FPosition == poMainFormCenter && Application->MainForm() && Application->MainForm() != this)
        centreOn = Application->MainForm();
    if (FPosition == poOwnerFormCenter)
        centreOn = dynamic_cast<TCustomForm*>(Owner());
    if (centreOn && centreOn->Visible())
        area = centreOn->BoundsRect();
    else if (FPosition != poScreenCenter && FPosition != poDesktopCenter && FPosition != poMainFormCenter
             && FPosition != poOwnerFormCenter)
        return;
    SetBounds(area.Left + (area.Right - area.Left - FWidth) / 2, area.Top + (area.Bottom - area.Top - FHeight) / 2,
              FWidth, FHeight);
}

void TCustomForm::SetVisible(bool v)
{
    if (v == FVisible && (!v || (HandleAllocated() && Handle()->isVisible())))
        return;
    FVisible = v;
    if (Parent()) {
        TControl::FVisible = !v;
        TScrollingWinControl::SetVisible(v);
        if (FMDIForm) {
            if (v)
                FMDIForm->activateMDIChild(this);
            else if (FMDIForm->FActiveMDIChild == this)
                FMDIForm->activateMDIChild(FMDIForm->nextVisibleMDIChild(this));
        }
        return;
    }
    if (v) {
        applyPosition();
        Handle()->setGeometry(FLeft, FTop, FWidth, FHeight);
        DoShow();
        KeepToolkitPlacesTrue();
        Handle()->show();
        // Shown again, the form keeps the field it had; the first tab stop waits for the
        // activation, so that a field clicked before it keeps the keyboard.
        focusFormControl(false);
    } else {
        if (HandleAllocated())
            Handle()->hide();
        DoHide();
    }
    Perform(CM_VISIBLECHANGED, v ? 1 : 0, 0);
}

void TCustomForm::DoShow()
{
    if (OnShow)
        OnShow(this);
}

void TCustomForm::DoHide()
{
    if (OnHide)
        OnHide(this);
}

void TCustomForm::SetModalResult(TModalResult v)
{
    FModalResult = v;
    if (v != mrNone && FModalLoop)
        FModalLoop->exit(v);
}

// A modal window belongs to the window it was opened over (the active one, else the main form):
// the window manager is told so (WM_TRANSIENT_FOR), and keeps it in front of that window, also
// of one kept on top of all others, whose layer it shares; without it the dialog could open
// behind the window it shuts off and leave the user nothing to click.
static QWidget* openerOf(QWidget* w)
{
    if (!w->isWindow())
        return nullptr;
    QWidget* over = QApplication::activeWindow();
    // A menu level that is closing is no window to stand in front of.
    if (over && (over->windowType() == Qt::Popup || over->windowType() == Qt::ToolTip))
        over = nullptr;
    if (!over || over == w) {
        TCustomForm* main = Application->MainForm();
        over = main && main->HandleAllocated() ? main->Handle() : nullptr;
    }
    return over && over != w && over->isVisible() ? over : nullptr;
}

static void keepInFrontOf(QWidget* w, QWidget* opener)
{
    // The toolkit writes the property only for windows of its dialog types, and takes it away
    // from others when it shows them: it is written once the window is shown.
    xcb_connection_t* c = XConnection();
    if (!c || !opener || !w->isVisible())
        return;
    const auto parent = xcb_window_t(opener->winId());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(w->winId()), XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW,
                        32, 1, &parent);
    xcb_flush(c);
}

namespace {
bool blockedByModal(const QWindow* w)
{
    const QWindow* modal = QGuiApplication::modalWindow();
    if (!w || !modal || modal->modality() != Qt::ApplicationModal || w->type() == Qt::Popup
        || w->type() == Qt::ToolTip)
        return false;
    for (const QWindow* p = w; p; p = p->transientParent())
        if (p == modal)
            return false;
    return true;
}

QWindow* topLevelWindowOf(xcb_window_t Id)
{
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->handle() && xcb_window_t(w->winId()) == Id)
            return w;
    return nullptr;
}

// Keys typed into a window before the modal window that shuts it off took the keyboard. The window
// system sends them to the window the user typed in; the toolkit handles them only once the modal
// window is up (a busy start builds its question meanwhile, and the window manager gives the new
// window the keyboard a moment after it is shown) and drops them as keys of a blocked window. On
// Windows they wait in the queue and reach the field they were typed for. They are held from the
// modal window's show until the window system gives that window the keyboard, and sent again to
// their window as it is next active, so that they land in the field that has the keyboard there;
// another window active first was not what they were typed for, and they go.
class TKeysTypedAhead : public QObject, public QAbstractNativeEventFilter {
public:
    explicit TKeysTypedAhead(QWidget* aModal) : QObject(qApp), FModal(xcb_window_t(aModal->winId()))
    {
        if (XConnection())
            qApp->installNativeEventFilter(this);
    }
    ~TKeysTypedAhead() override { qApp->removeNativeEventFilter(this); }

    // The modal loop is over (the window hidden): the held keys go to their window as it is next
    // active. Deletes itself.
    void ModalEnded()
    {
        FHolding = false;
        qApp->removeNativeEventFilter(this);
        if (FKeys.empty() || !topLevelWindowOf(FTarget)) {
            deleteLater();
            return;
        }
        auto sendWhenActive = [this](QWindow* now) {
            // The modal window itself may be the active one until the window system moves on.
            if (!now || xcb_window_t(now->winId()) == FModal)
                return false;
            if (xcb_window_t(now->winId()) == FTarget && !blockedByModal(now))
                sendAgain();
            deleteLater();
            return true;
        };
        if (!sendWhenActive(QGuiApplication::focusWindow()))
            connect(qApp, &QGuiApplication::focusWindowChanged, this, sendWhenActive);
    }

    bool nativeEventFilter(const QByteArray& Type, void* Message, qintptr*) override
    {
        if (!FHolding || Type != "xcb_generic_event_t")
            return false;
        auto* ev = static_cast<xcb_generic_event_t*>(Message);
        const auto kind = std::uint8_t(ev->response_type & ~0x80);
        if (kind == XCB_FOCUS_IN) {
            auto* f = reinterpret_cast<xcb_focus_in_event_t*>(ev);
            if (f->event == FModal && f->detail != XCB_NOTIFY_DETAIL_POINTER)
                FHolding = false;
            return false;
        }
        // Keys sent again come back marked as sent by a client.
        if ((kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) || (ev->response_type & 0x80))
            return false;
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(ev);
        if (k->event == FModal || (FTarget != XCB_WINDOW_NONE && k->event != FTarget)
            || !blockedByModal(topLevelWindowOf(k->event)))
            return false;
        FTarget = k->event;
        FKeys.push_back(*k);
        return true;
    }

private:
    void sendAgain()
    {
        xcb_connection_t* c = XConnection();
        if (!c)
            return;
        for (const xcb_key_press_event_t& k : FKeys)
            xcb_send_event(c, 0, FTarget, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&k));
        xcb_flush(c);
    }

    xcb_window_t FModal;
    bool FHolding = true;
    xcb_window_t FTarget = XCB_WINDOW_NONE;
    std::vector<xcb_key_press_event_t> FKeys;
};
}  // namespace

int TCustomForm::ShowModal()
{
    if (FModalLoop || !FEnabled)
        throw EInvalidOperation(QStringLiteral("Cannot make a visible window modal"));
    FModalResult = mrNone;
    QWidget* w = Handle();
    w->setWindowModality(Qt::ApplicationModal);
    if (!Owner() && Application->MainForm() && Application->MainForm()->HandleAllocated())
        w->setAttribute(Qt::WA_ShowModal);
    QWidget* opener = openerOf(w);
    SetVisible(true);
    keepInFrontOf(w, opener);
    struct TypedAheadEnd {
        TKeysTypedAhead* keys;
        ~TypedAheadEnd() { keys->ModalEnded(); }
    } typedAhead{new TKeysTypedAhead(w)};
    QEventLoop loop;
    FModalLoop = &loop;
    QPointer<TCustomForm> self(this);
    if (OnModalShownHook) {
        QTimer::singleShot(0, &loop, [self] {
            if (self && OnModalShownHook)
                OnModalShownHook(self);
        });
    }
    while (FModalResult == mrNone) {
        loop.exec(QEventLoop::DialogExec);
        if (!self)
            return mrCancel;
        // The program is ending (Terminate: a session's end, SIGTERM): every modal window gives
        // way at once, unasked. Its loop would return at once from now on, again and again.
        if (Application && Application->Terminated()) {
            FModalResult = mrCancel;
            break;
        }
        if (FModalResult == mrNone && !Handle()->isVisible())
            FModalResult = mrCancel;
        if (FModalResult != mrNone) {
            // Closing asks first, as a modal window's close does.
            TCloseAction action = caHide;
            DoClose(action);
            if (action == caNone)
                FModalResult = mrNone;
        }
    }
    FModalLoop = nullptr;
    SetVisible(false);
    w->setWindowModality(Qt::NonModal);
    return FModalResult;
}

bool TCustomForm::CloseQuery()
{
    bool can = true;
    if (OnCloseQuery)
        OnCloseQuery(this, can);
    return can;
}

void TCustomForm::DoClose(TCloseAction& Action)
{
    if (OnClose)
        OnClose(this, Action);
}

void TCustomForm::Close()
{
    if (FModalLoop) {
        if (CloseQuery())
            SetModalResult(mrCancel);
        return;
    }
    if (!CloseQuery())
        return;
    TCloseAction action = Application->MainForm() == this ? caFree : caHide;
    DoClose(action);
    switch (action) {
    case caNone:
        return;
    case caMinimize:
        SetWindowState(wsMinimized);
        return;
    case caHide:
        Hide();
        return;
    case caFree:
        if (Application->MainForm() == this)
            Application->Terminate();
        else
            Release();
        Hide();
        return;
    }
}

void TCustomForm::Release()
{
    QPointer<TCustomForm> self(this);
    QTimer::singleShot(0, qApp, [self] { delete self.data(); });
}

void TCustomForm::PaintWindow(HDC DC)
{
    FCanvas->SetHandle(DC);
    FCanvas->SetFont(Font());
    FCanvas->Brush()->SetColor(Color());
    if (OnPaint)
        OnPaint(this);
    FCanvas->SetHandle(nullptr);
}

void TCustomForm::KeyDown(int& Key, TShiftState Shift) { TScrollingWinControl::KeyDown(Key, Shift); }
void TCustomForm::KeyPress(QChar& Key) { TScrollingWinControl::KeyPress(Key); }

bool TCustomForm::IsShortCut(TMessage& Message)
{
    bool handled = false;
    if (OnShortCut)
        OnShortCut(Message, handled);
    if (!handled && FMenu)
        handled = FMenu->IsShortCut(Message.Msg, Message.WParam, Message.LParam);
    return handled;
}

namespace {
// The controls Tab visits, in reading order: the windowed children of each container by rows from
// top to bottom (a control whose middle lies within the first one's height of a row belongs to
// that row), each row from left to right, and each container's own children right after it. keep
// is listed in its place while it is being disabled (without what it holds).
void collectTabStops(TWinControl* parent, QList<TWinControl*>& out, const TWinControl* keep = nullptr)
{
    QList<TWinControl*> kids;
    for (int i = 0; i < parent->ControlCount(); ++i) {
        auto* w = dynamic_cast<TWinControl*>(parent->Controls(i));
        // Hidden and disabled ones with all they hold; windows of their own (drop-down lists).
        if (!w || !w->Visible() || (!w->Enabled() && w != keep) || (w->HandleAllocated() && w->Handle()->isWindow()))
            continue;
        kids << w;
    }
    std::stable_sort(kids.begin(), kids.end(), [](TWinControl* a, TWinControl* b) { return a->Top() < b->Top(); });
    QList<QList<TWinControl*>> rows;
    int rowTop = 0, rowBottom = 0;
    for (TWinControl* w : kids) {
        const int middle = w->Top() + w->Height() / 2;
        if (rows.isEmpty() || middle >= rowBottom || middle < rowTop) {
            rows.append(QList<TWinControl*>());
            rowTop = w->Top();
            rowBottom = w->Top() + std::max(1, w->Height());
        }
        rows.last() << w;
    }
    for (QList<TWinControl*>& row : rows) {
        std::stable_sort(row.begin(), row.end(), [](TWinControl* a, TWinControl* b) { return a->Left() < b->Left(); });
        for (TWinControl* w : row) {
            // A tab control whose tabs are all hidden (pages the program alone switches) would be
            // a stop that shows no focus: Tab goes on into its page instead.
            auto* tabs = dynamic_cast<TCustomTabControl*>(w);
            if (w == keep || (w->TabStop() && (!tabs || tabs->ShowsTabs())))
                out << w;
            if (w != keep)
                collectTabStops(w, out, keep);
        }
    }
}
}  // namespace

QList<TWinControl*> TCustomForm::TabStops()
{
    QList<TWinControl*> out;
    collectTabStops(this, out);
    return out;
}

bool TCustomForm::SelectNextTabStop(bool GoForward)
{
    const QList<TWinControl*> stops = TabStops();
    if (stops.isEmpty())
        return false;
    // The control that has the keyboard: the focus widget's own control or the nearest one that
    // holds it (a field hosted in a control).
    TWinControl* current = nullptr;
    for (QWidget* f = QApplication::focusWidget(); f && !current; f = f->isWindow() ? nullptr : f->parentWidget())
        current = FindControl(f);
    int at = -1;
    for (TWinControl* c = current; c && at < 0; c = c->Parent())
        at = stops.indexOf(c);
    const int n = int(stops.size());
    const int next = at < 0 ? (GoForward ? 0 : n - 1) : (at + (GoForward ? 1 : n - 1)) % n;
    TWinControl* to = stops[next];
    const Qt::FocusReason reason = GoForward ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    if (TCustomForm* f = GetParentForm(to); f && f != to)
        f->SetActiveControl(to, reason);
    else
        to->Handle()->setFocus(reason);
    return true;
}

bool TCustomForm::FocusNextInGroup(TWinControl* Leaving)
{
    for (TWinControl* group = Leaving->Parent(); group; group = group == this ? nullptr : group->Parent()) {
        QList<TWinControl*> stops;
        collectTabStops(group, stops, Leaving);
        const int at = int(stops.indexOf(Leaving));
        const int n = int(stops.size());
        for (int k = 1; at >= 0 && k < n; ++k) {
            TWinControl* to = stops[(at + k) % n];
            if (to->HandleAllocated() && to->CanFocus()) {
                SetActiveControl(to);
                return true;
            }
        }
    }
    return false;
}

namespace {
// Qt writes "start minimised" into a window's WM_HINTS when it minimises the window, and leaves it
// there when the window manager brings the window back: hidden after that (sent to the
// notification area) and shown again, the window would come up minimised. A top-level window that
// is not to be minimised asks for the normal state before it is mapped.
void startNotMinimised(QWidget* w)
{
    xcb_connection_t* c = XConnection();
    if (!c || !w->isWindow() || !w->testAttribute(Qt::WA_WState_Created))
        return;
    const auto win = xcb_window_t(w->winId());
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, win, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9), nullptr);
    if (!r)
        return;
    constexpr std::uint32_t StateHint = 1u << 1, NormalState = 1, IconicState = 3;
    const int n = r->format == 32 ? xcb_get_property_value_length(r) / 4 : 0;
    if (n >= 3 && n <= 9) {
        std::uint32_t hints[9] = {};
        std::memcpy(hints, xcb_get_property_value(r), std::size_t(n) * 4);
        if ((hints[0] & StateHint) && hints[2] == IconicState) {
            hints[2] = NormalState;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, std::uint32_t(n),
                                hints);
        }
    }
    free(r);
}
}  // namespace

void TCustomForm::writeOwnFrameFunctions()
{
    // The toolkit writes "no decorations" into the Motif hints of a window without a frame and
    // leaves every function to the window manager, which would then size, move and maximise the
    // window past what its frame allows (a task bar's or a key's request, Alt+drag). Such a window
    // names its functions instead: resize only where it may be sized, move only where it may be
    // moved, maximise only where its frame has it. A window manager that keeps maximise and full
    // screen for every window it lets the user move and size has them refused as it grants them
    // (ManagerStates.h); the frame's own states are the program's, so a maximise the manager is
    // asked for reaches the form as the system command instead, where the frame has a maximise.
    xcb_connection_t* c = XConnection();
    if (!c || !FOwnFrame || Parent() || !HandleAllocated() || !Handle()->testAttribute(Qt::WA_WState_Created))
        return;
    const xcb_atom_t hints = XAtom(c, "_MOTIF_WM_HINTS");
    if (hints == XCB_ATOM_NONE)
        return;
    const auto win = xcb_window_t(Handle()->winId());
    constexpr std::uint32_t FunctionsHint = 1, DecorationsHint = 2;
    constexpr std::uint32_t Resize = 2, Move = 4, Minimize = 8, Maximize = 16, Close = 32;
    const std::uint32_t functions = (FOwnFrameSizeable ? Resize : 0) | (FOwnFrameMovable ? Move : 0) | Minimize
                                    | (FOwnFrameMaximizable ? Maximize : 0) | Close;
    const std::uint32_t value[5] = {FunctionsHint | DecorationsHint, functions, 0, 0, 0};
    // The toolkit also marks a window without a frame as one the window manager is to leave
    // alone entirely (a KDE type), which a window manager may read as "no functions at all":
    // then neither its own move and resize (Alt+drag, its window menu) nor its way back from full
    // screen reach the window. The window keeps its ordinary type.
    const xcb_atom_t type = XAtom(c, "_NET_WM_WINDOW_TYPE"), leaveAlone = XAtom(c, "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", true);
    if (type != XCB_ATOM_NONE && leaveAlone != XCB_ATOM_NONE) {
        QList<std::uint32_t> kinds = XValues32(c, win, type, XCB_ATOM_ATOM);
        if (kinds.removeAll(leaveAlone) > 0)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, type, XCB_ATOM_ATOM, 32, std::uint32_t(kinds.size()),
                                kinds.constData());
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, hints, hints, 32, 5, value);
    xcb_flush(c);
    std::function<void()> maximize;
    if (FOwnFrameMaximizable)
        maximize = [self = QPointer<TCustomForm>(this)] {
            if (self)
                self->Perform(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        };
    RefuseManagerStates(Handle(), true, std::move(maximize));
}

namespace {
// Whether a window manager runs that answers a request for a window's frame: its check window
// names itself (a check window left by a manager that ended is gone) and it lists the request
// among what it supports.
bool managerTellsFrames(xcb_connection_t* c, xcb_window_t root, xcb_atom_t Request)
{
    const xcb_atom_t check = XAtom(c, "_NET_SUPPORTING_WM_CHECK", true), supported = XAtom(c, "_NET_SUPPORTED", true);
    if (check == XCB_ATOM_NONE || supported == XCB_ATOM_NONE)
        return false;
    const QList<std::uint32_t> own = XValues32(c, root, check, XCB_ATOM_WINDOW);
    if (own.size() != 1 || XValues32(c, own.first(), check, XCB_ATOM_WINDOW) != own)
        return false;
    return XValues32(c, root, supported, XCB_ATOM_ATOM).contains(Request);
}
}  // namespace

bool TCustomForm::AskManagerFrame(QMargins& Frame, int WaitMs)
{
    xcb_connection_t* c = XConnection();
    if (!c || FOwnFrame || Parent() || (HandleAllocated() && Handle()->isVisible()))
        return false;
    const xcb_atom_t request = XAtom(c, "_NET_REQUEST_FRAME_EXTENTS", true);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (request == XCB_ATOM_NONE || !managerTellsFrames(c, root, request))
        return false;
    const xcb_atom_t extents = XAtom(c, "_NET_FRAME_EXTENTS");
    // The window is made (not mapped) with what decides its frame: its kind and decorations.
    const auto win = xcb_window_t(Handle()->winId());
    // An answer to an earlier request is no answer to this one.
    xcb_delete_property(c, win, extents);
    XAskManager(c, root, win, request, {0, 0, 0, 0, 0});
    // The manager writes its answer into the window's _NET_FRAME_EXTENTS (left, right, top,
    // bottom). The toolkit reads the connection's events on a thread of its own: the property is
    // read until it is there.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, WaitMs));
    for (;;) {
        const QList<std::uint32_t> v = XValues32(c, win, extents, XCB_ATOM_CARDINAL);
        if (v.size() == 4) {
            Frame = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
            return true;
        }
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool TCustomForm::ManagerFrame(QMargins& Frame)
{
    xcb_connection_t* c = XConnection();
    if (!c || Parent() || !HandleAllocated() || !Handle()->isVisible())
        return false;
    const xcb_atom_t extents = XAtom(c, "_NET_FRAME_EXTENTS", true);
    if (extents == XCB_ATOM_NONE)
        return false;
    const QList<std::uint32_t> v = XValues32(c, xcb_window_t(Handle()->winId()), extents, XCB_ATOM_CARDINAL);
    if (v.size() != 4)
        return false;
    Frame = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
    return true;
}

void TCustomForm::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case CM_DIALOGKEY:
        // Tab and Shift+Tab go round the form's tab stops, unless a control took the key.
        TScrollingWinControl::WndProc(m);
        if (m.Result == 0 && m.WParam == VK_TAB && !Parent() && !(KeyDataToShiftState(m.LParam) & (ssCtrl | ssAlt))
            && SelectNextTabStop(!(KeyDataToShiftState(m.LParam) & ssShift)))
            m.Result = 1;
        return;
    case WM_CLOSE:
        Close();
        return;
    case WM_SYSCOMMAND:
        // What the platform's default window procedure does with the commands it knows here.
        if ((m.WParam & 0xFFF0) == SC_CLOSE) {
            Perform(WM_CLOSE, 0, 0);
            m.Result = 0;
            return;
        }
        break;
    case WM_ACTIVATE:
        if (m.WParam != WA_INACTIVE) {
            // Before the handler, so that it finds the keyboard where it will be.
            FocusFormControl();
            if (OnActivate) OnActivate(this);
        } else {
            FPressedField = nullptr;
            if (OnDeactivate)
                OnDeactivate(this);
        }
        break;
    case WM_MDIACTIVATE:
        if (FMDIForm) {
            const LPARAM self = LPARAM(HandleAllocated() ? Handle() : nullptr);
            if (m.LParam == self && self) {
                if (OnActivate) OnActivate(this);
            } else if (LPARAM(m.WParam) == self && self && OnDeactivate) {
                OnDeactivate(this);
            }
        }
        break;
    case CM_TEXTCHANGED:
        if (HandleAllocated() && !Parent())
            Handle()->setWindowTitle(Caption());
        break;
    case WM_SHOWWINDOW:
        // Sent before the window is mapped.
        if (m.WParam && !Parent() && HandleAllocated() && !Handle()->isMinimized())
            startNotMinimised(Handle());
        if (m.WParam)
            writeOwnFrameFunctions();
        break;
    case WM_SIZE:
        if (m.WParam == SIZE_MINIMIZED && FModalLoop && Application && Application->MainForm()
            && Application->MainForm() != this && !Application->Minimized()) {
            // A modal window minimised by the window manager (its title bar's button): the
            // application goes with it. The windows it blocks would stay on the screen, dead to
            // clicks and menus, with nothing to show why.
            TScrollingWinControl::WndProc(m);
            Application->Minimize();
            return;
        }
        if (m.WParam != SIZE_MINIMIZED && Application && (Application->MainForm() == this || FModalLoop)
            && Application->Minimized() && HandleAllocated() && Handle()->isVisible() && !Handle()->isMinimized()) {
            // The window manager brought the main window or a modal one back (a task bar, Alt+Tab,
            // an activation request) while the application counted itself minimised: the
            // application is restored with it, or its next Minimize would find it minimised still
            // and do nothing.
            TScrollingWinControl::WndProc(m);
            Application->Restore();
            return;
        }
        break;
    default:
        break;
    }
    TScrollingWinControl::WndProc(m);
}

// ---- TCustomFrame ----

TCustomFrame::TCustomFrame(TComponent* AOwner) : TScrollingWinControl(AOwner)
{
    FWidth = 320;
    FHeight = 240;
    SetColor(clBtnFace);
    SetParentColor(true);
}

// ---- TScreen ----

int TScreen::MonitorCount() const { return int(QGuiApplication::screens().size()); }

TMonitor TScreen::Monitors(int i) const
{
    TMonitor m;
    const auto screens = QGuiApplication::screens();
    if (i < 0 || i >= screens.size())
        return m;
    m.MonitorNum = i;
    m.Primary = screens[i] == QGuiApplication::primaryScreen();
    m.BoundsRect = toTRect(screens[i]->geometry());
    m.WorkareaRect = toTRect(screens[i]->availableGeometry());
    return m;
}

TMonitor TScreen::MonitorFromPoint(TPoint p) const
{
    const auto screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i)
        if (screens[i]->geometry().contains(QPoint(p.X, p.Y)))
            return Monitors(i);
    return Monitors(int(screens.indexOf(QGuiApplication::primaryScreen())));
}

TMonitor TScreen::MonitorFromWindow(HWND wnd) const
{
    if (!wnd)
        return MonitorFromPoint(Point(0, 0));
    const QRect g = wnd->window()->geometry();
    return MonitorFromPoint(Point(g.center().x(), g.center().y()));
}

TRect TScreen::WorkAreaRect() const
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? toTRect(s->availableGeometry()) : Rect(0, 0, 1024, 768);
}

TRect TScreen::DesktopRect() const
{
    QRect all;
    for (QScreen* s : QGuiApplication::screens())
        all |= s->geometry();
    return toTRect(all);
}

int TScreen::Width() const
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 1024;
}

int TScreen::Height() const
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 768;
}

void TScreen::SetCursor(TCursor c)
{
    if (c == FCursor)
        return;
    if (FCursor != crDefault && qApp)
        QApplication::restoreOverrideCursor();
    FCursor = c;
    if (c != crDefault && qApp)
        QApplication::setOverrideCursor(CursorFor(c));
}

QCursor TScreen::Cursors(int index) const
{
    if (index > 0 && FCursors && FCursors->contains(index))
        return FCursors->value(index);
    if (index > 0)
        return QCursor(Qt::ArrowCursor);
    return CursorFor(index);
}

struct TScreen::CursorAnimation {
    QList<QCursor> Steps;
    QList<int> Ms;
    int At = 0;
    TClockTimer Timer;
};

TScreen::~TScreen()
{
    for (int index : FCursorAnimations.keys())
        stopCursorAnimation(index);
    delete FCursors;
}

void TScreen::SetCursors(int index, const QCursor& c)
{
    stopCursorAnimation(index);
    if (!FCursors)
        FCursors = new QHash<int, QCursor>;
    FCursors->insert(index, c);
}

void TScreen::SetAnimatedCursor(int index, const QList<QCursor>& Steps, const QList<int>& Ms)
{
    if (Steps.isEmpty() || Steps.size() != Ms.size()) {
        if (!Steps.isEmpty())
            SetCursors(index, Steps.first());
        return;
    }
    SetCursors(index, Steps.first());
    if (Steps.size() < 2)
        return;
    auto* a = new CursorAnimation;
    a->Steps = Steps;
    a->Ms = Ms;
    FCursorAnimations.insert(index, a);
    a->Timer.Start(Cardinal(std::max(1, Ms.first())), [this, index] { nextCursorStep(index); });
}

void TScreen::stopCursorAnimation(int index)
{
    delete FCursorAnimations.take(index);
}

namespace {
// The same cursor picture: a widget's cursor is a copy of the one it was given, sharing its pixmap.
bool sameCursor(const QCursor& A, const QCursor& B)
{
    return A.shape() == Qt::BitmapCursor && B.shape() == Qt::BitmapCursor
           && A.pixmap().cacheKey() == B.pixmap().cacheKey() && A.hotSpot() == B.hotSpot();
}
}  // namespace

void TScreen::nextCursorStep(int index)
{
    CursorAnimation* a = FCursorAnimations.value(index);
    if (!a)
        return;
    const QCursor old = a->Steps[a->At];
    a->At = (a->At + 1) % a->Steps.size();
    const QCursor now = a->Steps[a->At];
    FCursors->insert(index, now);
    // Every window that shows the step before shows this one now.
    for (QWidget* w : QApplication::allWidgets())
        if (w->testAttribute(Qt::WA_SetCursor) && sameCursor(w->cursor(), old))
            w->setCursor(now);
    if (const QCursor* o = QApplication::overrideCursor(); o && sameCursor(*o, old))
        QApplication::changeOverrideCursor(now);
    a->Timer.Start(Cardinal(std::max(1, a->Ms[a->At])), [this, index] { nextCursorStep(index); });
}

TCustomForm* TScreen::ActiveForm() const
{
    QWidget* w = QApplication::activeWindow();
    for (TCustomForm* f : FForms)
        if (f->HandleAllocated() && f->Handle() == w)
            return f;
    return nullptr;
}

TWinControl* TScreen::ActiveControl() const
{
    QWidget* w = QApplication::focusWidget();
    TWinControl* c = FindControl(w);
    if (c)
        return c;
    TCustomForm* f = ActiveForm();
    return f ? f->ActiveControl() : nullptr;
}

void TScreen::AddForm(TCustomForm* f)
{
    if (!FForms.contains(f))
        FForms.append(f);
}

void TScreen::RemoveForm(TCustomForm* f) { FForms.removeAll(f); }

// ---- TApplication ----

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner), FIcon(new TIcon)
{
    FIcon->setParent(this);
    SetPostedMessageFilter([this](HWND wnd, TMessage& msg, bool& handled) { handled = FilterMessage(wnd, msg); });
}

int TApplication::AddMessageHook(TMessageHook Hook)
{
    const int id = FNextMessageHook++;
    FMessageHooks.append({id, std::move(Hook)});
    return id;
}

void TApplication::RemoveMessageHook(int Id)
{
    for (int i = 0; i < FMessageHooks.size(); ++i)
        if (FMessageHooks[i].first == Id) {
            FMessageHooks.removeAt(i);
            return;
        }
}

bool TApplication::FilterMessage(HWND Wnd, TMessage& Msg)
{
    bool handled = false;
    if (OnMessage)
        OnMessage(Msg, handled);
    // A hook may remove itself or install another while it runs: walk a copy, skipping removed ones.
    const auto hooks = FMessageHooks;
    for (const auto& h : hooks) {
        if (handled)
            break;
        const bool still = std::any_of(FMessageHooks.begin(), FMessageHooks.end(),
                                       [&h](const auto& x) { return x.first == h.first; });
        if (still && h.second)
            h.second(Wnd, Msg, handled);
    }
    return handled;
}

// ---- hints ----

THintWindowClass HintWindowClass = [](TComponent* Owner) { return new THintWindow(Owner); };

THintWindow::THintWindow(TComponent* AOwner) : TCustomControl(AOwner)
{
    SetColor(clInfoBk);
    FVisible = false;
}

void THintWindow::CreateParams(TCreateParams& Params)
{
    TCustomControl::CreateParams(Params);
    Params.Style = WS_POPUP | WS_BORDER;
    Params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    Params.WindowClassStyle |= CS_DROPSHADOW;
}

TRect THintWindow::CalcHintRect(int MaxWidth, const String& AHint)
{
    QImage scratch(1, 1, QImage::Format_RGB32);
    QPainter p(&scratch);
    p.setFont(Font()->ToQFont());
    TDeviceContext dc;
    dc.Painter = &p;
    dc.Device = &scratch;
    TRect r = Rect(0, 0, MaxWidth > 0 ? MaxWidth : 300, 0);
    DrawText(&dc, AHint, r, DT_CALCRECT | DT_LEFT | DT_NOPREFIX | DT_WORDBREAK);
    r.Right += 6;
    r.Bottom += 4;
    return r;
}

void THintWindow::ActivateHint(TRect Rect, const String& AHint)
{
    SetCaption(AHint);
    SetBounds(Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top);
    SetWindowPos(Handle(), HWND_TOPMOST, Rect.Left, Rect.Top, Width(), Height(),
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
    FVisible = true;
    Invalidate();
}

void THintWindow::Paint()
{
    TRect r = ClientRect();
    Canvas()->Brush()->SetColor(Color());
    Canvas()->FillRect(r);
    Canvas()->Pen()->SetColor(clBlack);
    Canvas()->Rectangle(r.Left, r.Top, r.Right, r.Bottom);
    r.Left += 3;
    r.Top += 2;
    Canvas()->Brush()->SetStyle(bsClear);
    DrawText(Canvas()->Handle(), Caption(), r, DT_LEFT | DT_NOPREFIX | DT_WORDBREAK);
}

namespace {
// The control whose hint shows at the screen point: the control there, or its nearest parent
// with a hint; nullptr when that one does not show hints.
TControl* hintControlAt(TPoint CursorPos)
{
    HWND wnd = WindowFromPoint(CursorPos);
    TWinControl* win = nullptr;
    for (QWidget* w = wnd; w && !win; w = w->parentWidget())
        win = FindControl(w);
    if (!win)
        return nullptr;
    TControl* c = win;
    const TPoint local = win->ScreenToClient(CursorPos);
    if (TControl* child = win->ControlAtPos(local, true))
        c = child;
    while (c && c->Hint().isEmpty())
        c = c->Parent();
    return c && c->ShowHint() ? c : nullptr;
}

// The application's hint cycle: the pointer resting on a control with a hint shows that hint
// after HintPause; it goes after HintHidePause, when the pointer moves to another control or
// leaves the window, and on a button press or a key (it shows again only on another control).
// Moved straight on from a control whose hint shows to another control with a hint, the pointer
// waits only HintShortPause, and so on along a row of hinted controls.
class HintCycle : public QObject {
public:
    using QObject::QObject;
    // Every object of the process passes here, the browser engine's own windows too; their
    // classes come from a library built without type information, which the sanitizer's type
    // check cannot read, so that check is off here (the filter only asks whether it is a window).
    __attribute__((no_sanitize("vptr"))) bool eventFilter(QObject* obj, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::Wheel:
        case QEvent::Leave:
            break;
        default:
            return false;
        }
        if (!obj->isWindowType() || !Application)
            return false;
        switch (e->type()) {
        case QEvent::MouseMove:
            moved(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::Wheel:
            FTimer.Stop();
            FActive = false;
            Application->CancelHint();
            break;
        case QEvent::Leave:
            if (obj != shownWindow())
                reset();
            break;
        default:
            break;
        }
        return false;
    }

private:
    QObject* shownWindow() const
    {
        THintWindow* h = Application->HintWindow();
        return h && h->Handle() ? h->Handle()->windowHandle() : nullptr;
    }
    void reset()
    {
        FTimer.Stop();
        FControl = nullptr;
        FActive = false;
        Application->CancelHint();
    }
    void moved(QPoint global)
    {
        TControl* c = Application->ShowHint() ? hintControlAt(Point(global.x(), global.y())) : nullptr;
        if (c == FControl)
            return;
        const bool onward = FActive && c;
        reset();
        FControl = c;
        if (!c)
            return;
        FActive = onward;
        const int pause = onward ? Application->HintShortPause() : Application->HintPause();
        FTimer.Start(Cardinal(std::max(1, pause)), [this] {
            FTimer.Stop();
            const QPoint p = QCursor::pos();
            if (!FControl || hintControlAt(Point(p.x(), p.y())) != FControl.data())
                return;
            if (Application->ActivateHint(Point(p.x(), p.y()))) {
                FActive = true;
                FTimer.Start(Cardinal(std::max(1, Application->HintHidePause())), [this] {
                    FTimer.Stop();
                    FActive = false;
                    Application->CancelHint();
                });
            }
        });
    }
    QPointer<TControl> FControl;
    // A hint shows, or the short wait after one runs: the next control waits HintShortPause.
    bool FActive = false;
    TClockTimer FTimer;
};

void installHintCycle() { qApp->installEventFilter(new HintCycle(qApp)); }
}  // namespace
Q_COREAPP_STARTUP_FUNCTION(installHintCycle)

// What a form needs to know to put the keyboard back as it is activated: each field of its window
// that takes the keyboard, and a field pressed while its window is inactive.
class TFormKeyboardWatch : public QObject {
public:
    explicit TFormKeyboardWatch(QObject* parent) : QObject(parent)
    {
        connect(qApp, &QApplication::focusChanged, this, [](QWidget*, QWidget* now) {
            if (TCustomForm* f = now && !now->isWindow() ? formOf(now) : nullptr)
                f->FFocusedField = now;
        });
    }
    static TCustomForm* formOf(QWidget* w)
    {
        auto* f = dynamic_cast<TCustomForm*>(FindControl(w->window()));
        return f && !f->Parent() && f->HandleAllocated() && f->Handle() == w->window() ? f : nullptr;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if ((e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            if (!w->isWindow() && !w->window()->isActiveWindow())
                if (TCustomForm* f = formOf(w))
                    f->FPressedField = w;
        }
        return false;
    }
};

namespace {
void installFormKeyboardWatch()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        qApp->installEventFilter(new TFormKeyboardWatch(qApp));
}
}  // namespace
Q_COREAPP_STARTUP_FUNCTION(installFormKeyboardWatch)

bool TApplication::ActivateHint(TPoint CursorPos)
{
    CancelHint();
    if (!FShowHint)
        return false;
    TControl* c = hintControlAt(CursorPos);
    if (!c)
        return false;
    THintInfo info;
    info.HintControl = c;
    info.HintWindowClass = HintWindowClass;
    info.HintPos = Point(CursorPos.X, CursorPos.Y + 20);
    info.HintMaxWidth = Screen ? Screen->Width() : 800;
    info.CursorPos = c->ScreenToClient(CursorPos);
    info.CursorRect = Rect(0, 0, c->Width(), c->Height());
    info.HideTimeout = FHintHidePause;
    info.HintStr = c->Hint();
    if (c->Perform(CM_HINTSHOW, 0, LPARAM(&info)) != 0)
        return false;
    String text = info.HintStr;
    bool canShow = true;
    if (OnShowHint)
        OnShowHint(text, canShow, info);
    if (!canShow || text.isEmpty())
        return false;
    FHintWindow = (info.HintWindowClass ? info.HintWindowClass : HintWindowClass)(this);
    TRect r = FHintWindow->CalcHintRect(info.HintMaxWidth, text);
    r = Rect(info.HintPos.X, info.HintPos.Y, info.HintPos.X + r.Right - r.Left, info.HintPos.Y + r.Bottom - r.Top);
    FHintWindow->ActivateHint(r, text);
    return true;
}

String TApplication::CurrentHelpFile() const
{
    TCustomForm* form = nullptr;
    if (QWidget* modal = QApplication::activeModalWidget())
        form = dynamic_cast<TCustomForm*>(FindControl(modal));
    if (!form && Screen)
        form = Screen->ActiveForm();
    if (form && !form->HelpFile().isEmpty())
        return form->HelpFile();
    return FHelpFile;
}

bool TApplication::HelpContext(int Context)
{
    bool callHelp = true;
    return OnHelp ? OnHelp(HELP_CONTEXT, std::intptr_t(Context), callHelp) : false;
}

void TApplication::CancelHint()
{
    delete FHintWindow;
    FHintWindow = nullptr;
}

TApplication::~TApplication()
{
    if (FHandle)
        DeallocateHWnd(FHandle);
}

void TApplication::Initialize()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "quillory";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

void TApplication::registerCreatedForm(TCustomForm* f)
{
    if (!FMainForm)
        FMainForm = f;
    f->Created();
}

void TApplication::Run()
{
    FRunning = true;
    if (FMainForm && FShowMainForm)
        FMainForm->Show();
    if (!FTerminated)
        QCoreApplication::exec();
    FRunning = false;
}

void TApplication::Terminate()
{
    FTerminated = true;
    QCoreApplication::exit(0);
}

void TApplication::ProcessMessages()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::HandleMessage()
{
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TApplication::SetTitle(const String& v)
{
    // Kept here only: given to the toolkit as the application's display name, it would be added to
    // every other window's title after a dash ("Quillory" became "Quillory, dash, Quillory 1.0").
    // A window's title is its caption alone.
    FTitle = v;
}

String TApplication::ExeName() const { return QCoreApplication::applicationFilePath(); }

void TApplication::Minimize()
{
    if (FMinimized)
        return;
    FMinimized = true;
    // A main form hidden in the notification area stays hidden: showMinimized would put it back
    // on the taskbar.
    if (FMainForm && FMainForm->HandleAllocated() && FMainForm->Visible())
        FMainForm->Handle()->showMinimized();
    SendMessage(Handle(), WM_SIZE, SIZE_MINIMIZED, 0);
    if (OnMinimize)
        OnMinimize(this);
}

void TApplication::Restore()
{
    if (!FMinimized)
        return;
    FMinimized = false;
    // Only a minimised window is brought back: one the window manager restored already keeps its
    // state (a maximised one stays maximised).
    if (FMainForm && FMainForm->HandleAllocated() && FMainForm->Visible() && FMainForm->Handle()->isMinimized()) {
        QWidget* w = FMainForm->Handle();
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        w->show();
    }
    // A modal window (minimised with the application, or by it) comes back in front: it is the
    // one that takes input.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (modal->isMinimized()) {
            modal->setWindowState(modal->windowState() & ~Qt::WindowMinimized);
            modal->show();
        }
        modal->raise();
        modal->activateWindow();
    }
    SendMessage(Handle(), WM_SIZE, SIZE_RESTORED, 0);
    if (OnRestore)
        OnRestore(this);
}

void TApplication::BringToFront()
{
    if (FMainForm && FMainForm->HandleAllocated())
        SetForegroundWindow(FMainForm->Handle());
}

HWND TApplication::Handle()
{
    if (!FHandle)
        FHandle = AllocateHWnd([this](TMessage& m) { WndProc(m); });
    return FHandle;
}

void TApplication::HookMainWindow(TWindowHook Hook) { FHooks.append({0, std::move(Hook)}); }

void TApplication::UnhookMainWindow()
{
    if (!FHooks.isEmpty())
        FHooks.removeLast();
}

void TApplication::WndProc(TMessage& m)
{
    const auto hooks = FHooks;
    for (const auto& h : hooks)
        if (h.second(m))
            return;
}
