#include "platform/gui/Controls.h"
#include "platform/gui/Forms.h"
#include "platform/gui/Menus.h"
#include "platform/gui/WindowPicture.h"
#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>

namespace {
// Alt went down and no other key since: its release opens the keyboard menu.
bool gLoneAltPending = false;

// The top-level form a control is on (through MDI children up to their MDI form's window).
TCustomForm* topLevelForm(TControl* c)
{
    while (c && c->Parent())
        c = c->Parent();
    return dynamic_cast<TCustomForm*>(c);
}

TControl*& captureControl()
{
    static TControl* c = nullptr;
    return c;
}

WPARAM mkFlags(Qt::MouseButtons b, Qt::KeyboardModifiers m)
{
    WPARAM w = 0;
    if (b & Qt::LeftButton) w |= MK_LBUTTON;
    if (b & Qt::RightButton) w |= MK_RBUTTON;
    if (b & Qt::MiddleButton) w |= MK_MBUTTON;
    if (m & Qt::ShiftModifier) w |= MK_SHIFT;
    if (m & Qt::ControlModifier) w |= MK_CONTROL;
    return w;
}

bool isMouseMessage(UINT msg) { return msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK; }

bool isMouseEvent(QEvent::Type t)
{
    return t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease || t == QEvent::MouseButtonDblClick
           || t == QEvent::MouseMove;
}

// The move and size loop that the default handling of WM_NCLBUTTONDOWN runs on HTCAPTION and the
// sizing codes: the window follows the mouse until the button is released, announcing each step
// with WM_MOVING or WM_SIZING (a rectangle the handler may rewrite) within WM_GETMINMAXINFO's
// limits. The window system's own move and resize are not used.
class SizeMoveLoop : public QObject {
public:
    static SizeMoveLoop*& current()
    {
        static SizeMoveLoop* l = nullptr;
        return l;
    }
    static void start(TWinControl* target, int hit, QPoint global)
    {
        if (current() || !target)
            return;
        auto* loop = new SizeMoveLoop;
        loop->FTarget = target;
        loop->FHit = hit;
        loop->FStart = global;
        loop->FStartRect = target->BoundsRect();
        current() = loop;
        target->Perform(WM_ENTERSIZEMOVE, 0, 0);
        if (hit != HTCAPTION) {
            MINMAXINFO mmi;
            mmi.ptMinTrackSize = Point(1, 1);
            mmi.ptMaxTrackSize = Point(100000, 100000);
            target->Perform(WM_GETMINMAXINFO, 0, LPARAM(&mmi));
            loop->FMin = mmi.ptMinTrackSize;
            loop->FMax = mmi.ptMaxTrackSize;
        }
        qApp->installEventFilter(loop);
    }
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        // The QWindow keeps its own bookkeeping of the press; the loop takes what reaches widgets.
        if (!obj->isWidgetType())
            return false;
        if (e->type() == QEvent::MouseMove) {
            step(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
            return true;
        }
        if (e->type() == QEvent::MouseButtonRelease) {
            step(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
            finish();
            return true;
        }
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)
            return true;
        return false;
    }
private:
    void step(QPoint g)
    {
        if (!FTarget) {
            finish();
            return;
        }
        const int dx = g.x() - FStart.x(), dy = g.y() - FStart.y();
        TRect r = FStartRect;
        if (FHit == HTCAPTION) {
            r = Rect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy);
            FTarget->Perform(WM_MOVING, 0, LPARAM(&r));
        } else {
            const bool left = FHit == HTLEFT || FHit == HTTOPLEFT || FHit == HTBOTTOMLEFT;
            const bool right = FHit == HTRIGHT || FHit == HTTOPRIGHT || FHit == HTBOTTOMRIGHT;
            const bool top = FHit == HTTOP || FHit == HTTOPLEFT || FHit == HTTOPRIGHT;
            const bool bottom = FHit == HTBOTTOM || FHit == HTBOTTOMLEFT || FHit == HTBOTTOMRIGHT;
            if (left) r.Left = std::clamp(r.Left + dx, r.Right - FMax.X, r.Right - FMin.X);
            if (right) r.Right = std::clamp(r.Right + dx, r.Left + FMin.X, r.Left + FMax.X);
            if (top) r.Top = std::clamp(r.Top + dy, r.Bottom - FMax.Y, r.Bottom - FMin.Y);
            if (bottom) r.Bottom = std::clamp(r.Bottom + dy, r.Top + FMin.Y, r.Top + FMax.Y);
            const int edge = top ? (left ? WMSZ_TOPLEFT : right ? WMSZ_TOPRIGHT : WMSZ_TOP)
                           : bottom ? (left ? WMSZ_BOTTOMLEFT : right ? WMSZ_BOTTOMRIGHT : WMSZ_BOTTOM)
                           : left ? WMSZ_LEFT : WMSZ_RIGHT;
            FTarget->Perform(WM_SIZING, WPARAM(edge), LPARAM(&r));
        }
        FTarget->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    }
    void finish()
    {
        qApp->removeEventFilter(this);
        current() = nullptr;
        if (FTarget)
            FTarget->Perform(WM_EXITSIZEMOVE, 0, 0);
        deleteLater();
    }
    QPointer<TWinControl> FTarget;
    int FHit = HTCAPTION;
    QPoint FStart;
    TRect FStartRect;
    TPoint FMin = Point(1, 1), FMax = Point(100000, 100000);
};

bool isSizingHit(LRESULT h) { return h >= HTLEFT && h <= HTBOTTOMRIGHT; }

// Turns the Qt events of a control's widget into the control's messages.
class EventBridge : public QObject {
public:
    explicit EventBridge(TWinControl* c) : FControl(c) {}
    bool eventFilter(QObject* obj, QEvent* e) override;
private:
    // Sends the mouse event as the control's message at p (the control's coordinates).
    bool mouse(QMouseEvent* me, QPoint p);
    bool send(UINT msg, WPARAM w, LPARAM l)
    {
        TMessage m{msg, w, l, 0};
        // Queued input passes the application's message hooks first, which may swallow it.
        if ((isMouseMessage(msg) || msg == WM_MOUSEWHEEL || msg == WM_KEYUP || msg == WM_SYSKEYUP) && Application
            && Application->FilterMessage(FControl->Handle(), m))
            return false;
        return FControl->DeliverQtMessage(m);
    }
    TWinControl* FControl;
};

bool EventBridge::mouse(QMouseEvent* me, QPoint p)
{
    UINT msg = WM_MOUSEMOVE;
    // Double clicks only for windows whose class asks for them; the others get a second press.
    const bool dbl = me->type() == QEvent::MouseButtonDblClick
                     && (GetClassLong(FControl->Handle(), GCL_STYLE) & CS_DBLCLKS);
    const bool press = me->type() == QEvent::MouseButtonPress || (me->type() == QEvent::MouseButtonDblClick && !dbl);
    const bool release = me->type() == QEvent::MouseButtonRelease;
    if (press || dbl || release) {
        const int base = me->button() == Qt::RightButton ? WM_RBUTTONDOWN
                       : me->button() == Qt::MiddleButton ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
        msg = UINT(base + (release ? 1 : dbl ? 2 : 0));
    }
    HWND h = FControl->Handle();
    QPointer<TWinControl> self(FControl);
    const QPoint g = me->globalPosition().toPoint();
    const LPARAM screen = MakeLParam(g.x(), g.y());
    // A window holding the mouse gets it as client input wherever the pointer is, unasked: a
    // control dragging itself (a splitter) is mostly not under the pointer it follows. Qt's own
    // hold on the pressed window while a button is down counts the same: the pointer off that
    // window is over another one, whose parts this window cannot tell.
    const bool held = GetCapture() == h
                      || ((me->buttons() != Qt::NoButton || release)
                          && !QRect(QPoint(0, 0), h->size()).contains(h->mapFromGlobal(g)));
    // Otherwise which part of the window the mouse is on is asked on every move and press.
    LRESULT hit = HTCLIENT;
    if (!held)
        hit = SendMessage(h, WM_NCHITTEST, 0, screen);
    if (!self)
        return true;
    // A press on an MDI child that is not the active one activates it as well.
    QPointer<TCustomForm> mdiChild = (press || dbl) ? MDIChildFormOf(FControl) : nullptr;
    if (mdiChild && (!mdiChild->MDIForm() || mdiChild->MDIForm()->ActiveMDIChild() == mdiChild))
        mdiChild = nullptr;
    if ((press || dbl) && (h->window() != QApplication::activeWindow() || mdiChild)) {
        const LRESULT ma = SendMessage(h, WM_MOUSEACTIVATE, WPARAM(h->window()), MakeLParam(int(hit), int(msg)));
        if (!self)
            return true;
        if (ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT) {
            h->window()->activateWindow();
            h->window()->raise();
            if (mdiChild && mdiChild->MDIForm())
                SendMessage(mdiChild->MDIForm()->ClientHandle(), WM_MDIACTIVATE, WPARAM(mdiChild->Handle()), 0);
            if (!self)
                return true;
        }
        if (ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT)
            return true;
    }
    if (!release && !held) {
        SendMessage(h, WM_SETCURSOR, WPARAM(h), MakeLParam(int(hit), int(msg)));
        if (!self)
            return true;
    }
    if (hit != HTCLIENT) {
        // The non-client area: WM_NC* with the hit code and the screen point.
        const UINT nc = UINT(msg - (WM_MOUSEMOVE - WM_NCMOUSEMOVE));
        TMessage m{nc, WPARAM(hit), screen, 0};
        if (Application && Application->FilterMessage(h, m))
            return true;
        FControl->DeliverQtMessage(m);
        return true;
    }
    // Client coordinates: the client area may sit inside a non-client area.
    const TRect client = WindowClientArea(h);
    p -= QPoint(client.Left, client.Top);
    return !send(msg, mkFlags(me->buttons(), me->modifiers()), MakeLParam(p.x(), p.y()));
}

bool EventBridge::eventFilter(QObject* obj, QEvent* e)
{
    auto* w = static_cast<QWidget*>(obj);
    QWidget* handle = FControl->Handle();
    if (w != handle) {
        // The viewport of a scrolling Qt control, or a field the control hosts: the mouse over it
        // is the control's, at the control's own coordinates.
        if (w->parentWidget() == handle && isMouseEvent(e->type()))
            return mouse(static_cast<QMouseEvent*>(e), w->mapTo(handle, static_cast<QMouseEvent*>(e)->position().toPoint()));
        if (w->parentWidget() != handle || !w->property("quillory.hosted").toBool())
            return false;
        // A hosted field: its keys and focus are the control's.
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            break;
        case QEvent::ContextMenu: {
            const QPoint g = static_cast<QContextMenuEvent*>(e)->globalPos();
            return !send(WM_CONTEXTMENU, WPARAM(handle), MakeLParam(g.x(), g.y()));
        }
        default:
            return false;
        }
    }
    switch (e->type()) {
    case QEvent::Paint:
        if (HasWindowSurface(w)) {
            PaintWindowFromSurface(w, static_cast<QPaintEvent*>(e)->region());
            return true;
        }
        return !send(WM_PAINT, 0, 0);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        return mouse(me, me->position().toPoint());
    }
    case QEvent::Wheel: {
        auto* we = static_cast<QWheelEvent*>(e);
        const QPoint g = we->globalPosition().toPoint();
        const WPARAM wp = MakeWParam(int(mkFlags(we->buttons(), we->modifiers())), we->angleDelta().y());
        // The wheel goes to the focused control of the window first; one that leaves it to the
        // default handling passes it on to the control under the pointer. Asked only where the
        // event starts (no child under the pointer), not again as Qt hands it up to the parents.
        TWinControl* focused = nullptr;
        for (QWidget* f = QApplication::focusWidget(); f && !focused; f = f->isWindow() ? nullptr : f->parentWidget())
            focused = FindControl(f);
        if (focused && focused != FControl && focused->Handle()->window() == w->window()
            && !w->childAt(we->position().toPoint())) {
            TMessage m{WM_MOUSEWHEEL, wp, MakeLParam(g.x(), g.y()), 0};
            if (Application && Application->FilterMessage(focused->Handle(), m))
                return true;
            if (!focused->DeliverQtMessage(m))
                return true;
        }
        return !send(WM_MOUSEWHEEL, wp, MakeLParam(g.x(), g.y()));
    }
    case QEvent::Enter:
        send(CM_MOUSEENTER, 0, 0);
        return false;
    case QEvent::Leave:
        send(CM_MOUSELEAVE, 0, 0);
        return false;
    case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(e);
        // Qt hands a key that a control left to Qt on to its parents; the class library
        // dispatches a key once, to the control it was meant for. The window system's key events
        // share one address, so the same address alone does not make it the same key: a parent
        // that has the focus itself is where a key starts, not where one climbs to.
        static QPointer<QWidget> lastWidget;
        static const QKeyEvent* lastEvent = nullptr;
        if (ke == lastEvent && lastWidget && lastWidget != w && w->isAncestorOf(lastWidget)
            && QApplication::focusWidget() != w)
            return false;
        lastEvent = ke;
        lastWidget = w;
        QPointer<QWidget> self(w);
        const bool pass = FControl->DispatchKeyPress(VirtualKeyFromQt(ke->key(), ke->modifiers()), ke->text(),
                                                     ke->modifiers());
        // A key handled while this one was dispatched (in a message box the control opened) is
        // done; this one may climb to the parents next, and is still the one they must skip.
        lastEvent = ke;
        lastWidget = self;
        return !pass;
    }
    case QEvent::KeyRelease: {
        auto* ke = static_cast<QKeyEvent*>(e);
        SetKeyStateFromModifiers(ke->modifiers());
        const bool alt = ke->modifiers() & Qt::AltModifier;
        if (VirtualKeyFromQt(ke->key()) == VK_MENU && gLoneAltPending && !ke->isAutoRepeat()) {
            gLoneAltPending = false;
            QPointer<TWinControl> self(FControl);
            const bool pass = send(WM_SYSKEYUP, WPARAM(VK_MENU), KF_ALTDOWN_LPARAM);
            if (pass && self)
                if (TCustomForm* top = topLevelForm(FControl))
                    top->Perform(WM_SYSCOMMAND, SC_KEYMENU, 0);
            return !pass;
        }
        return !send(alt ? WM_SYSKEYUP : WM_KEYUP, WPARAM(VirtualKeyFromQt(ke->key(), ke->modifiers())), alt ? KF_ALTDOWN_LPARAM : 0);
    }
    case QEvent::ContextMenu:
        // The menu key: the toolkit asks the focused window for its menu, which the platform
        // tells the control as WM_CONTEXTMENU without a point. The mouse's menu comes with the
        // right button's release.
        if (static_cast<QContextMenuEvent*>(e)->reason() != QContextMenuEvent::Keyboard)
            return false;
        send(WM_CONTEXTMENU, WPARAM(handle), MakeLParam(-1, -1));
        return true;
    case QEvent::FocusIn:
        send(WM_SETFOCUS, 0, 0);
        return false;
    case QEvent::FocusOut:
        send(WM_KILLFOCUS, 0, 0);
        return false;
    case QEvent::Resize:
    case QEvent::Move: {
        // The window system moved or sized a top-level window: take the new bounds, those a window
        // with a frame of its own keeps of them (a window manager that sizes or moves it past what
        // its frame allows has it put back).
        if (w->isWindow()) {
            QRect g = w->geometry();
            if (g.x() != FControl->Left() || g.y() != FControl->Top() || g.width() != FControl->Width()
                || g.height() != FControl->Height()) {
                if (auto* form = dynamic_cast<TCustomForm*>(FControl); form && !w->isMinimized()) {
                    g = form->OwnFrameKeptBounds(g);
                    // Moved by the window manager, its size kept: announced as a move the user
                    // makes (a magnetic window snaps to the edges).
                    if (e->type() == QEvent::Move && g.size() == QSize(FControl->Width(), FControl->Height())
                        && g.topLeft() != QPoint(FControl->Left(), FControl->Top()) && !SizeMoveLoop::current()) {
                        QPointer<QWidget> alive(w);
                        g = form->ManagerMoved(g);
                        if (!alive)
                            return true;
                    }
                }
                QPointer<QWidget> guard(w);
                FControl->SetBounds(g.x(), g.y(), g.width(), g.height());
                if (guard && w->geometry() != g)
                    w->setGeometry(g);
            }
        }
        if (e->type() == QEvent::Move)
            send(WM_MOVE, 0, MakeLParam(w->x(), w->y()));
        else
            send(WM_SIZE, w->isMinimized() ? SIZE_MINIMIZED : w->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED,
                 MakeLParam(w->width(), w->height()));
        return false;
    }
    case QEvent::WindowStateChange: {
        // The window manager brought an iconic window back (a task bar's or a pager's request, its
        // own menu): the window hears it as the system's restore command first, as from a click
        // on its task bar button. A restore the program makes is no command.
        QPointer<QWidget> alive(w);
        if (e->spontaneous() && w->isWindow() && !w->isMinimized()
            && (static_cast<QWindowStateChangeEvent*>(e)->oldState() & Qt::WindowMinimized))
            send(WM_SYSCOMMAND, SC_RESTORE, 0);
        if (!alive)
            return true;
        send(WM_SIZE, w->isMinimized() ? SIZE_MINIMIZED : w->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED,
             MakeLParam(w->width(), w->height()));
        return false;
    }
    case QEvent::Close:
        send(WM_CLOSE, 0, 0);
        // The form's close handling decides (it hides or frees the window itself).
        e->ignore();
        return true;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate: {
        // The frame hears of the change first, to draw its caption active or inactive.
        const bool active = e->type() == QEvent::WindowActivate;
        QPointer<QWidget> guard(w);
        if (w->isWindow())
            send(WM_NCACTIVATE, active ? 1 : 0, 0);
        if (guard)
            send(WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
        return false;
    }
    case QEvent::Show:
        // A window that comes up paints itself anew, as on the platform.
        if (HasWindowSurface(w))
            InvalidateRect(w, nullptr, true);
        send(WM_SHOWWINDOW, 1, 0);
        return false;
    case QEvent::Hide:
        send(WM_SHOWWINDOW, 0, 0);
        return false;
    default:
        return false;
    }
}

// The plain widget of a control that paints itself: no background of its own.
class ControlWidget : public QWidget {
public:
    explicit ControlWidget(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
    }
};
}  // namespace

class TWinControl::WindowTarget : public TWindowTarget {
public:
    explicit WindowTarget(TWinControl* c) : FControl(c) {}
    void DeliverMessage(TMessage& m) override { FControl->WindowProc()(m); }
    TWndMethod ReplaceWindowProc(TWndMethod method) override
    {
        TWndMethod old = FControl->WindowProc();
        FControl->SetWindowProc(std::move(method));
        return old;
    }
private:
    TWinControl* FControl;
};

int VirtualKeyFromQt(int k, Qt::KeyboardModifiers modifiers)
{
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return 'A' + (k - Qt::Key_A);
    if (modifiers & Qt::KeypadModifier) {
        // The keypad's digits and operators with Num Lock on; with it off its keys arrive as the
        // navigation keys below.
        if (k >= Qt::Key_0 && k <= Qt::Key_9)
            return VK_NUMPAD0 + (k - Qt::Key_0);
        switch (k) {
        case Qt::Key_Asterisk: return VK_MULTIPLY;
        case Qt::Key_Plus: return VK_ADD;
        case Qt::Key_Minus: return VK_SUBTRACT;
        case Qt::Key_Period: case Qt::Key_Comma: return VK_DECIMAL;
        case Qt::Key_Slash: return VK_DIVIDE;
        default: break;
        }
    }
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return '0' + (k - Qt::Key_0);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
        return VK_F1 + (k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Tab: case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Clear: return VK_CLEAR;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Meta: case Qt::Key_Super_L: return VK_LWIN;
    case Qt::Key_Super_R: return VK_RWIN;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    case Qt::Key_Print: case Qt::Key_SysReq: return VK_SNAPSHOT;
    case Qt::Key_Help: return VK_HELP;
    case Qt::Key_Select: return VK_SELECT;
    case Qt::Key_Execute: return VK_EXECUTE;
    case Qt::Key_Cancel: return VK_CANCEL;
    case Qt::Key_Sleep: return VK_SLEEP;
    case Qt::Key_Back: return VK_BROWSER_BACK;
    case Qt::Key_Forward: return VK_BROWSER_FORWARD;
    case Qt::Key_Refresh: return VK_BROWSER_REFRESH;
    case Qt::Key_Stop: return VK_BROWSER_STOP;
    case Qt::Key_Search: return VK_BROWSER_SEARCH;
    case Qt::Key_Favorites: return VK_BROWSER_FAVORITES;
    case Qt::Key_HomePage: return VK_BROWSER_HOME;
    case Qt::Key_VolumeMute: return VK_VOLUME_MUTE;
    case Qt::Key_VolumeDown: return VK_VOLUME_DOWN;
    case Qt::Key_VolumeUp: return VK_VOLUME_UP;
    case Qt::Key_MediaNext: return VK_MEDIA_NEXT_TRACK;
    case Qt::Key_MediaPrevious: return VK_MEDIA_PREV_TRACK;
    case Qt::Key_MediaStop: return VK_MEDIA_STOP;
    case Qt::Key_MediaPlay: case Qt::Key_MediaPause: case Qt::Key_MediaTogglePlayPause: return VK_MEDIA_PLAY_PAUSE;
    case Qt::Key_LaunchMail: return VK_LAUNCH_MAIL;
    // The shifted digits are typed on the digit keys.
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    case Qt::Key_Semicolon: case Qt::Key_Colon: return VK_OEM_1;
    case Qt::Key_Equal: case Qt::Key_Plus: return VK_OEM_PLUS;
    case Qt::Key_Comma: case Qt::Key_Less: return VK_OEM_COMMA;
    case Qt::Key_Minus: case Qt::Key_Underscore: return VK_OEM_MINUS;
    case Qt::Key_Period: case Qt::Key_Greater: return VK_OEM_PERIOD;
    case Qt::Key_Slash: case Qt::Key_Question: return VK_OEM_2;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return VK_OEM_3;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return VK_OEM_4;
    case Qt::Key_Backslash: case Qt::Key_Bar: return VK_OEM_5;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return VK_OEM_6;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return VK_OEM_7;
    default:
        // Everything else (a letter beyond ASCII, a dead key, AltGr, a key Qt does not know) has
        // no code of its own: its character, if any, comes as WM_CHAR.
        return 0;
    }
}

TShiftState KeysToShiftState(Cardinal mk)
{
    TShiftState s = 0;
    if (mk & MK_SHIFT) s |= ssShift;
    if (mk & MK_CONTROL) s |= ssCtrl;
    if (mk & MK_LBUTTON) s |= ssLeft;
    if (mk & MK_RBUTTON) s |= ssRight;
    if (mk & MK_MBUTTON) s |= ssMiddle;
    // The state the event being handled came with: asking the X server instead costs a round trip
    // per mouse message.
    if (QGuiApplication::keyboardModifiers() & Qt::AltModifier) s |= ssAlt;
    return s;
}
TShiftState ShiftStateFromKeys(WPARAM mk) { return KeysToShiftState(Cardinal(mk)); }

TShiftState KeyDataToShiftState(LPARAM KeyData)
{
    TShiftState s = 0;
    if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
    if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
    if (KeyData & KF_ALTDOWN_LPARAM) s |= ssAlt;
    return s;
}

QCursor CursorFor(TCursor c)
{
    if (c > 0 && Screen)
        return Screen->Cursors(c);
    switch (c) {
    case crNone: return QCursor(Qt::BlankCursor);
    case crCross: return QCursor(Qt::CrossCursor);
    case crIBeam: return QCursor(Qt::IBeamCursor);
    case crSizeNESW: return QCursor(Qt::SizeBDiagCursor);
    case crSizeNS: case crVSplit: return QCursor(Qt::SizeVerCursor);
    case crSizeNWSE: return QCursor(Qt::SizeFDiagCursor);
    case crSizeWE: case crHSplit: return QCursor(Qt::SizeHorCursor);
    case crUpArrow: return QCursor(Qt::UpArrowCursor);
    case crHourGlass: case crSQLWait: return QCursor(Qt::WaitCursor);
    case crDrag: case crMultiDrag: return QCursor(Qt::DragCopyCursor);
    case crNoDrop: case crNo: return QCursor(Qt::ForbiddenCursor);
    case crAppStart: return QCursor(Qt::BusyCursor);
    case crHelp: return QCursor(Qt::WhatsThisCursor);
    case crHandPoint: return QCursor(Qt::PointingHandCursor);
    case crSizeAll: return QCursor(Qt::SizeAllCursor);
    default: return QCursor(Qt::ArrowCursor);
    }
}

namespace {
// SetWindowPos on a control's window moves the control, so that its bounds follow.
const bool windowPosHandlerInstalled = [] {
    SetWindowPosHandler([](HWND wnd, int x, int y, int cx, int cy, UINT flags) {
        TWinControl* c = FindControl(wnd);
        if (!c) {
            wnd->setGeometry(x, y, cx, cy);
            return;
        }
        if ((flags & SWP_FRAMECHANGED) && (flags & SWP_NOMOVE) && (flags & SWP_NOSIZE))
            c->NonClientChanged();
        else
            c->SetBounds(x, y, cx, cy);
    });
    return true;
}();
}  // namespace

TControl* GetCaptureControl() { return captureControl(); }

bool InSizeMoveLoop() { return SizeMoveLoop::current() != nullptr; }

void SetCaptureControl(TControl* c)
{
    captureControl() = c;
    if (!c) {
        ReleaseCapture();
        return;
    }
    // A windowless control captures through its parent's window, which hands it the mouse.
    auto* w = dynamic_cast<TWinControl*>(c);
    if (!w)
        w = c->Parent();
    if (w)
        SetCapture(w->Handle());
    else
        ReleaseCapture();
}

TWinControl* FindControl(HWND wnd)
{
    if (!wnd)
        return nullptr;
    const QVariant v = wnd->property("quillory.control");
    return v.isValid() ? static_cast<TWinControl*>(v.value<void*>()) : nullptr;
}

TCustomForm* GetParentForm(TControl* c)
{
    // An MDI child is a form of its own, though it sits in its MDI form's client window.
    auto isMDIChild = [](TControl* x) {
        auto* f = dynamic_cast<TCustomForm*>(x);
        return f && f->FormStyle() == fsMDIChild;
    };
    while (c && c->Parent() && !isMDIChild(c))
        c = c->Parent();
    return dynamic_cast<TCustomForm*>(c);
}

// ---- dragging controls ----

namespace {
int gDragThreshold = 5;
}  // namespace

int WheelSteps(int& Pending, int Delta, int Unit)
{
    if ((Delta < 0 && Pending > 0) || (Delta > 0 && Pending < 0))
        Pending = 0;
    Pending += Delta;
    const int steps = -(Pending / Unit);
    Pending %= Unit;
    return steps;
}

int DragThreshold() { return gDragThreshold; }
void SetDragThreshold(int v) { gDragThreshold = std::max(0, v); }

// One drag at a time: from BeginDrag until the drop or the cancel it watches the application's
// mouse and keys. Until the mouse has passed the threshold the events go on to whom they were
// meant for (a release there is a click); after that the drag takes them.
class DragLoop : public QObject {
public:
    static DragLoop*& current()
    {
        static DragLoop* l = nullptr;
        return l;
    }
    static void start(TControl* source, TDragObject* object, bool immediate, int threshold, TPoint from,
                      bool docking = false, bool ownsObject = false)
    {
        auto* loop = new DragLoop;
        loop->FSource = source;
        loop->FObject = object;
        loop->FDocking = docking;
        loop->FOwnsObject = ownsObject;
        loop->FThreshold = threshold < 0 ? DragThreshold() : threshold;
        loop->FStart = from;
        current() = loop;
        qApp->installEventFilter(loop);
        if (immediate)
            loop->moveTo(loop->FStart, true);
    }
    TControl* source() const { return FSource; }
    void finish(bool drop);
    bool eventFilter(QObject* obj, QEvent* e) override;

private:
    void moveTo(TPoint screen, bool force = false);
    TObject* sourceObject() const { return FObject ? static_cast<TObject*>(FObject) : FSource.data(); }
    bool send(TControl* target, TDragMessage msg, TPoint screen)
    {
        TDragRec rec;
        rec.Pos = screen;
        rec.Source = sourceObject();
        rec.Target = target;
        rec.Docking = FDocking;
        return target->Perform(CM_DRAG, WPARAM(msg), LPARAM(&rec)) != 0;
    }
    static TControl* targetAt(TPoint screen);
    TWinControl* siteAt(TPoint screen) const;
    TDragDockObject* dockObject() const { return FDocking ? static_cast<TDragDockObject*>(FObject) : nullptr; }
    void showCursor(TCursor c)
    {
        if (!FCursorSet)
            QApplication::setOverrideCursor(CursorFor(c));
        else
            QApplication::changeOverrideCursor(CursorFor(c));
        FCursorSet = true;
    }
    QPointer<TControl> FSource;
    TDragObject* FObject = nullptr;
    QPointer<TControl> FTarget;
    TPoint FStart, FLast;
    int FThreshold = 5;
    bool FActive = false, FAccepted = false, FCursorSet = false, FDone = false;
    bool FDocking = false, FOwnsObject = false;
};

// The dock site under the pointer: the nearest window with DockSite that is neither the dragged
// control nor inside it, and whose site information takes the control at that point.
TWinControl* DragLoop::siteAt(TPoint screen) const
{
    TWinControl* w = nullptr;
    for (QWidget* h = WindowFromPoint(screen); h && !w; h = h->isWindow() ? nullptr : h->parentWidget())
        w = FindControl(h);
    for (; w; w = w->Parent()) {
        if (!w->DockSite() || !w->Enabled())
            continue;
        bool inside = false;
        for (TControl* c = w; c && !inside; c = c->Parent())
            inside = c == FSource;
        if (inside)
            continue;
        const TPoint o = w->ClientToScreen(Point(0, 0));
        TRect influence = Rect(o.X, o.Y, o.X + w->ClientWidth(), o.Y + w->ClientHeight());
        bool canDock = true;
        w->GetSiteInfo(FSource, influence, screen, canDock);
        if (canDock && screen.X >= influence.Left && screen.X < influence.Right && screen.Y >= influence.Top
            && screen.Y < influence.Bottom)
            return w;
    }
    return nullptr;
}

TControl* DragLoop::targetAt(TPoint screen)
{
    TWinControl* w = nullptr;
    for (QWidget* h = WindowFromPoint(screen); h && !w; h = h->isWindow() ? nullptr : h->parentWidget())
        w = FindControl(h);
    if (!w || !w->Enabled())
        return nullptr;
    const TPoint p = w->ScreenToClient(screen);
    if (TControl* c = w->ControlAtPos(p, false))
        return c;
    return w;
}

void DragLoop::moveTo(TPoint screen, bool force)
{
    FLast = screen;
    if (!FActive) {
        if (!force && std::abs(screen.X - FStart.X) < FThreshold && std::abs(screen.Y - FStart.Y) < FThreshold)
            return;
        FActive = true;
    }
    QPointer<DragLoop> self(this);
    TControl* t = FDocking ? siteAt(screen) : targetAt(screen);
    if (TDragDockObject* d = dockObject(); d && FSource)
        d->DockRect = Rect(screen.X - d->GrabOffset.X, screen.Y - d->GrabOffset.Y,
                           screen.X - d->GrabOffset.X + FSource->Width(), screen.Y - d->GrabOffset.Y + FSource->Height());
    if (t != FTarget) {
        if (FTarget)
            send(FTarget, dmDragLeave, screen);
        if (!self || FDone)
            return;
        FTarget = t;
        FAccepted = t && send(t, dmDragEnter, screen);
    } else if (t) {
        FAccepted = send(t, dmDragMove, screen);
    }
    if (!self || FDone)
        return;
    showCursor(FAccepted && FSource ? FSource->DragCursor() : crNoDrop);
}

void DragLoop::finish(bool drop)
{
    if (FDone)
        return;
    FDone = true;
    qApp->removeEventFilter(this);
    current() = nullptr;
    if (FCursorSet)
        QApplication::restoreOverrideCursor();
    TControl* target = nullptr;
    TPoint at = Point(0, 0);
    if (FTarget) {
        if (drop && FActive && FAccepted) {
            target = FTarget;
            at = target->ScreenToClient(FLast);
            // A site that may not take the control after all (its old site refused to let it go)
            // answers 0: the dock ends without a target.
            if (!send(target, dmDragDrop, FLast) && FDocking) {
                target = nullptr;
                at = Point(0, 0);
            }
        } else {
            send(FTarget, dmDragLeave, FLast);
        }
    } else if (FDocking && drop && FActive && FSource) {
        // Released over no site: the control floats where it was let go.
        const TDragDockObject* d = dockObject();
        FSource->ManualFloat(d->DockRect);
    }
    if (FSource) {
        // The drag had the mouse: no click comes of the press that began it.
        if (FActive) {
            FSource->FControlState &= ~csClicked;
            if (GetCaptureControl() == FSource)
                SetCaptureControl(nullptr);
        }
        if (FDocking)
            FSource->DoEndDock(target, at.X, at.Y);
        else
            FSource->DoEndDrag(target, at.X, at.Y);
    }
    if (FOwnsObject)
        delete FObject;
    FObject = nullptr;
    deleteLater();
}

bool DragLoop::eventFilter(QObject* obj, QEvent* e)
{
    if (!obj->isWidgetType() || FDone)
        return false;
    switch (e->type()) {
    case QEvent::MouseMove: {
        const QPoint g = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
        const bool wasActive = FActive;
        moveTo(Point(g.x(), g.y()));
        return wasActive || FActive;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(e);
        const QPoint g = me->globalPosition().toPoint();
        if (!FActive) {
            // Released before it dragged: the release is the control's (a click), the drag ends.
            finish(false);
            return false;
        }
        if (g.x() != FLast.X || g.y() != FLast.Y)
            moveTo(Point(g.x(), g.y()));
        if (!FDone)
            finish(me->button() == Qt::LeftButton);
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Another button while dragging cancels; before that the press is the control's.
        if (FActive) {
            finish(false);
            return true;
        }
        return false;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            finish(false);
            return true;
        }
        return FActive;
    default:
        return false;
    }
}

TControl* DragControl() { return DragLoop::current() ? DragLoop::current()->source() : nullptr; }

void TControl::BeginDrag(bool Immediate, int Threshold)
{
    TPoint from;
    GetCursorPos(from);
    beginDragAt(Immediate, Threshold, from);
}

void TControl::beginDragAt(bool Immediate, int Threshold, TPoint From)
{
    if (DragLoop::current())
        return;
    QPointer<TControl> self(this);
    if (FDragKind == dkDock) {
        TDragDockObject* dock = nullptr;
        DoStartDock(dock);
        if (!self || DragLoop::current())
            return;
        const bool owns = !dock;
        if (owns)
            dock = new TDragDockObject(this);
        dock->GrabOffset = ScreenToClient(From);
        if (!MouseCapture())
            SetMouseCapture(true);
        DragLoop::start(this, dock, Immediate, Threshold, From, true, owns);
        return;
    }
    TDragObject* object = nullptr;
    DoStartDrag(object);
    if (!self || DragLoop::current())
        return;
    // The drag holds the mouse (a windowless control through its parent's window).
    if (!MouseCapture())
        SetMouseCapture(true);
    DragLoop::start(this, object, Immediate, Threshold, From);
}

void TControl::DoStartDock(TDragDockObject*& DragObject)
{
    if (OnStartDock)
        OnStartDock(this, DragObject);
}

void TControl::DoEndDock(TObject* Target, int X, int Y)
{
    if (OnEndDock)
        OnEndDock(this, Target, X, Y);
}

TWinControl* TControl::HostDockSite() const { return FHostDockSite; }

namespace {
// The tool window a floated control lives in; it goes once the control has left it.
class TFloatingDockHost : public TForm {
public:
    TFloatingDockHost()
    {
        SetBorderStyle(bsToolWindow);
        SetDockSite(true);
    }
    bool DoUnDock(TWinControl* NewTarget, TControl* Client) override
    {
        const bool allow = TForm::DoUnDock(NewTarget, Client);
        if (allow && DockClientCount() == 0)
            deleteLater();
        return allow;
    }
};
}  // namespace

bool TControl::Floating() const { return dynamic_cast<TFloatingDockHost*>(HostDockSite()) != nullptr; }

bool TControl::ManualDock(TWinControl* NewDockSite, TControl* DropControl, TAlign ControlSide)
{
    if (!NewDockSite)
        return false;
    TDragDockObject obj(this);
    obj.DropAlign = ControlSide;
    obj.DropOnControl = DropControl;
    TWinControl* old = HostDockSite();
    if (old && old != NewDockSite && !old->DoUnDock(NewDockSite, this))
        return false;
    QPointer<TControl> self(this);
    NewDockSite->DockDrop(&obj, 0, 0);
    if (self)
        DoEndDock(NewDockSite, 0, 0);
    return true;
}

bool TControl::ManualFloat(const TRect& ScreenPos)
{
    TWinControl* old = HostDockSite();
    if (old && !old->DoUnDock(nullptr, this))
        return false;
    auto* host = new TFloatingDockHost;
    host->SetBounds(ScreenPos.Left, ScreenPos.Top, std::max(1, ScreenPos.Width()), std::max(1, ScreenPos.Height()));
    host->SetClientWidth(std::max(1, ScreenPos.Width()));
    host->SetClientHeight(std::max(1, ScreenPos.Height()));
    TDragDockObject obj(this);
    obj.DropAlign = alClient;
    host->DockDrop(&obj, 0, 0);
    // Freed with the control when nothing took it elsewhere before.
    QObject::connect(this, &QObject::destroyed, host, &QObject::deleteLater);
    host->Show();
    return true;
}

void TWinControl::DockOver(TDragDockObject* Source, int X, int Y, TDragState State, bool& Accept)
{
    Accept = true;
    if (OnDockOver)
        OnDockOver(this, Source, X, Y, State, Accept);
}

void TWinControl::GetSiteInfo(TControl* Client, TRect& InfluenceRect, TPoint MousePos, bool& CanDock)
{
    if (OnGetSiteInfo)
        OnGetSiteInfo(this, Client, InfluenceRect, MousePos, CanDock);
}

void TWinControl::DockDrop(TDragDockObject* Source, int X, int Y)
{
    TControl* c = Source ? Source->Control : nullptr;
    if (!c)
        return;
    if (c->Parent() != this)
        c->SetParent(this);
    if (Source->DropAlign != alNone) {
        c->SetAlign(Source->DropAlign);
    } else if (Source->DockRect.Width() > 0 && Source->DockRect.Height() > 0) {
        c->SetAlign(alNone);
        const TPoint p = ScreenToClient(Point(Source->DockRect.Left, Source->DockRect.Top));
        c->SetBounds(p.X, p.Y, Source->DockRect.Width(), Source->DockRect.Height());
    }
    c->FHostDockSite = this;
    if (!FDockClients.contains(c))
        FDockClients.append(c);
    if (OnDockDrop)
        OnDockDrop(this, Source, X, Y);
}

bool TWinControl::DoUnDock(TWinControl* NewTarget, TControl* Client)
{
    bool allow = true;
    if (OnUnDock)
        OnUnDock(this, Client, NewTarget, allow);
    if (allow) {
        FDockClients.removeAll(Client);
        FDockClients.removeAll(nullptr);
        if (Client && Client->FHostDockSite == this)
            Client->FHostDockSite = nullptr;
    }
    return allow;
}

bool TControl::Dragging() const { return DragLoop::current() && DragLoop::current()->source() == this; }

void TControl::EndDrag(bool Drop)
{
    if (Dragging())
        DragLoop::current()->finish(Drop);
}

void TControl::DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept)
{
    Accept = bool(OnDragOver);
    if (OnDragOver)
        OnDragOver(this, Source, X, Y, State, Accept);
}

void TControl::DragDrop(TObject* Source, int X, int Y)
{
    if (OnDragDrop)
        OnDragDrop(this, Source, X, Y);
}

void TControl::DoStartDrag(TDragObject*& DragObject)
{
    if (OnStartDrag)
        OnStartDrag(this, DragObject);
}

void TControl::DoEndDrag(TObject* Target, int X, int Y)
{
    if (OnEndDrag)
        OnEndDrag(this, Target, X, Y);
}

// ---- TControl ----

TControl::TControl(TComponent* AOwner) : TComponent(AOwner), FFont(new TFont)
{
    FConstraints.OnChange = [this] { AdjustSize(); };
    FFont->setParent(this);
    FFont->OnChange = [this](TObject*) { FontChanged(); };
    FWindowProc = defaultWindowProc();
}

TControl::~TControl()
{
    Include(csDestroying);
    if (captureControl() == this)
        captureControl() = nullptr;
    if (FAction && FActionListener)
        FAction->RemoveChangeListener(FActionListener);
    if (FParent)
        FParent->RemoveControl(this);
    FParent = nullptr;
}

TWndMethod TControl::defaultWindowProc()
{
    return [this](TMessage& m) { WndProc(m); };
}

void TControl::SetParent(TWinControl* AParent)
{
    if (AParent == FParent)
        return;
    if (AParent == this)
        throw EInvalidOperation(QStringLiteral("A control cannot have itself as its parent"));
    if (FParent)
        FParent->RemoveControl(this);
    FParent = AParent;
    if (FParent) {
        FParent->InsertControl(this);
        if (FParentFont)
            FFont->Assign(FParent->Font());
        if (FParentColor)
            FColor = FParent->Color();
        if (FParentShowHint)
            FShowHint = FParent->ShowHint();
        if (auto* w = qobject_cast<TWinControl*>(this); w && w->FParentCtl3D && w->FCtl3D != FParent->FCtl3D) {
            w->FCtl3D = FParent->FCtl3D;
            w->Perform(CM_CTL3DCHANGED, 0, 0);
        }
    }
    FAnchorKnown = false;
    UpdateAnchorRules();
}

void TSizeConstraints::Apply(int& W, int& H) const
{
    if (FMaxWidth > 0) W = std::min(W, FMaxWidth);
    if (FMaxHeight > 0) H = std::min(H, FMaxHeight);
    W = std::max(W, FMinWidth);
    H = std::max(H, FMinHeight);
}

bool TControl::CanAutoSize(int&, int&) { return true; }

void TControl::SetAutoSize(bool v)
{
    if (v == FAutoSize)
        return;
    FAutoSize = v;
    if (v)
        AdjustSize();
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    if (FAutoSize) {
        int w = AWidth, h = AHeight;
        if (CanAutoSize(w, h)) {
            AWidth = w;
            AHeight = h;
        }
    }
    if (OnCanResize && (AWidth != FWidth || AHeight != FHeight)) {
        int w = AWidth, h = AHeight;
        bool resize = true;
        OnCanResize(this, w, h, resize);
        AWidth = resize ? w : FWidth;
        AHeight = resize ? h : FHeight;
    }
    if (OnConstrainedResize) {
        int minW = FConstraints.MinWidth(), minH = FConstraints.MinHeight();
        int maxW = FConstraints.MaxWidth(), maxH = FConstraints.MaxHeight();
        OnConstrainedResize(this, minW, minH, maxW, maxH);
        if (maxW > 0) AWidth = std::min(AWidth, maxW);
        if (maxH > 0) AHeight = std::min(AHeight, maxH);
        AWidth = std::max(AWidth, minW);
        AHeight = std::max(AHeight, minH);
    } else {
        FConstraints.Apply(AWidth, AHeight);
    }
    AWidth = std::max(0, AWidth);
    AHeight = std::max(0, AHeight);
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight)
        return;
    const bool sized = AWidth != FWidth || AHeight != FHeight;
    if (!IsWindowed())
        Invalidate();
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    BoundsChanged();
    if (!IsWindowed())
        Invalidate();
    if (FParent && !FParent->FAligning)
        UpdateAnchorRules();
    if (FParent && FAlign != alNone && !FParent->FAligning)
        RequestAlign();
    if (sized)
        Resize();
    Perform(WM_WINDOWPOSCHANGED, 0, 0);
}

void TControl::UpdateAnchorRules()
{
    if (!FParent)
        return;
    FAnchorRight = FParent->ClientWidth() - (FLeft + FWidth);
    FAnchorBottom = FParent->ClientHeight() - (FTop + FHeight);
    FAnchorKnown = true;
}

void TControl::ApplyAnchorRules(int, int, int pw, int ph)
{
    if (!FAnchorKnown || FAlign != alNone)
        return;
    int l = FLeft, t = FTop, w = FWidth, h = FHeight;
    if (FAnchors & akRight) {
        if (FAnchors & akLeft)
            w = pw - FAnchorRight - l;
        else
            l = pw - FAnchorRight - w;
    }
    if (FAnchors & akBottom) {
        if (FAnchors & akTop)
            h = ph - FAnchorBottom - t;
        else
            t = ph - FAnchorBottom - h;
    }
    const int keepR = FAnchorRight, keepB = FAnchorBottom;
    SetBounds(l, t, w, h);
    FAnchorRight = keepR;
    FAnchorBottom = keepB;
}

bool TControl::Showing() const
{
    const TControl* c = this;
    while (c) {
        if (!c->FVisible)
            return false;
        if (!c->FParent) {
            auto* w = dynamic_cast<const TWinControl*>(c);
            return w && w->HandleAllocated() && const_cast<TWinControl*>(w)->Handle()->isVisible();
        }
        c = c->FParent;
    }
    return false;
}

void TControl::SetVisible(bool v)
{
    if (v == FVisible)
        return;
    FVisible = v;
    VisibleChanged();
    if (!IsWindowed() && FParent)
        FParent->Invalidate();
    Perform(CM_VISIBLECHANGED, v ? 1 : 0, 0);
    RequestAlign();
}

void TControl::SetEnabled(bool v)
{
    if (v == FEnabled)
        return;
    FEnabled = v;
    EnabledChanged();
    Perform(CM_ENABLEDCHANGED, 0, 0);
    Invalidate();
}

void TControl::SetAlign(TAlign v)
{
    if (v == FAlign)
        return;
    FAlign = v;
    RequestAlign();
}

void TControl::SetAnchors(TAnchors v)
{
    FAnchors = v;
    UpdateAnchorRules();
}

void TControl::SetText(const String& v)
{
    if (v == FText)
        return;
    FText = v;
    Perform(CM_TEXTCHANGED, 0, 0);
    TextChanged();
}

void TControl::SetColor(TColor v)
{
    if (v == FColor && !FParentColor)
        return;
    FColor = v;
    FParentColor = false;
    Perform(CM_COLORCHANGED, 0, 0);
    Invalidate();
    // Children that take their parent's colour follow it.
    if (auto* w = dynamic_cast<TWinControl*>(this))
        for (int i = 0; i < w->ControlCount(); ++i)
            if (TControl* c = w->Controls(i); c->ParentColor() && c->Color() != v) {
                c->SetColor(v);
                c->FParentColor = true;
            }
}

void TControl::SetParentFont(bool v)
{
    FParentFont = v;
    if (v && FParent) {
        // The font's change notice would take the control for one with a font of its own.
        FFont->Assign(FParent->Font());
        FParentFont = true;
    }
}

void TControl::SetShowHint(bool v)
{
    FParentShowHint = false;
    if (FShowHint == v)
        return;
    FShowHint = v;
    Perform(CM_SHOWHINTCHANGED, 0, 0);
}

void TControl::SetParentShowHint(bool v)
{
    if (FParentShowHint == v)
        return;
    FParentShowHint = v;
    if (v && FParent && FShowHint != FParent->ShowHint()) {
        FShowHint = FParent->ShowHint();
        Perform(CM_SHOWHINTCHANGED, 0, 0);
    }
}

void TControl::SetParentColor(bool v)
{
    FParentColor = v;
    if (v && FParent)
        FColor = FParent->Color();
    Invalidate();
}

void TControl::FontChanged()
{
    FParentFont = false;
    Perform(CM_FONTCHANGED, 0, 0);
    Invalidate();
}

void TControl::SetCursor(TCursor v)
{
    FCursor = v;
    Perform(CM_CURSORCHANGED, 0, 0);
}

void TControl::SetPopupMenu(TPopupMenu* v)
{
    if (FPopupMenu)
        FPopupMenu->RemoveFreeNotification(this);
    FPopupMenu = v;
    if (v)
        v->FreeNotification(this);
}

void TControl::SetAction(TBasicAction* v)
{
    if (FAction && FActionListener)
        FAction->RemoveChangeListener(FActionListener);
    FAction = v;
    FActionListener = 0;
    if (v) {
        FActionListener = v->AddChangeListener([this](TBasicAction* a) { ActionChange(a, false); });
        ActionChange(v, ComponentState() & csLoading);
    }
}

void TControl::ActionChange(TObject* Sender, bool)
{
    if (auto* a = dynamic_cast<TCustomAction*>(Sender)) {
        SetCaption(a->Caption());
        SetEnabled(a->Enabled());
        SetHint(a->Hint());
        SetVisible(a->Visible());
    }
}

void TControl::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FPopupMenu)
        FPopupMenu = nullptr;
}

LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam)
{
    TMessage m{Msg, WParam, LParam, 0};
    if (FWindowProc)
        FWindowProc(m);
    return m.Result;
}

namespace {
// A left press on Sender: every active form from Sender up the parents sends CM_CANCELMODE (LParam
// the sender) to its active control, as the class library does (an open drop-down closes on it).
void sendCancelMode(TControl* Sender)
{
    QPointer<TControl> self(Sender);
    for (TControl* c = Sender; c && self; c = c->Parent())
        if (auto* f = dynamic_cast<TCustomForm*>(c); f && f->Active() && f->ActiveControl())
            f->ActiveControl()->Perform(CM_CANCELMODE, 0, LPARAM(Sender));
}
}  // namespace

void TControl::handleMouse(TMessage& m)
{
    const int x = XFromLParam(m.LParam), y = YFromLParam(m.LParam);
    const TShiftState shift = ShiftStateFromKeys(m.WParam);
    QPointer<TControl> alive(this);
    if (m.Msg == WM_LBUTTONDOWN || m.Msg == WM_LBUTTONDBLCLK) {
        sendCancelMode(this);
        if (!alive)
            return;
    }
    switch (m.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (FControlStyle & csCaptureMouse)
            SetMouseCapture(true);
        if (FControlStyle & csClickEvents)
            FControlState |= csClicked;
        if (m.Msg == WM_LBUTTONDBLCLK && (FControlStyle & csDoubleClicks))
            DblClick();
        MouseDown(mbLeft, shift | (m.Msg == WM_LBUTTONDBLCLK ? ssDouble : 0), x, y);
        if (m.Msg == WM_LBUTTONDOWN && FDragMode == dmAutomatic) {
            // The press may have freed the control, or handed the mouse elsewhere.
            // Measured from the press itself: the pointer may have moved on since.
            if (alive && (!(FControlStyle & csCaptureMouse) || captureControl() == this))
                beginDragAt(false, -1, ClientToScreen(Point(x, y)));
        }
        break;
    case WM_LBUTTONUP:
        if (FControlStyle & csCaptureMouse)
            SetMouseCapture(false);
        if (FControlState & csClicked) {
            FControlState &= ~csClicked;
            if (x >= 0 && y >= 0 && x < FWidth && y < FHeight)
                Click();
        }
        MouseUp(mbLeft, shift, x, y);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        MouseDown(mbRight, shift, x, y);
        break;
    case WM_RBUTTONUP:
        MouseUp(mbRight, shift, x, y);
        if (FPopupMenu && FPopupMenu->AutoPopup()) {
            const TPoint p = ClientToScreen(Point(x, y));
            FPopupMenu->SetPopupComponent(this);
            FPopupMenu->Popup(p.X, p.Y);
        }
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        MouseDown(mbMiddle, shift, x, y);
        break;
    case WM_MBUTTONUP:
        MouseUp(mbMiddle, shift, x, y);
        break;
    case WM_MOUSEMOVE:
        MouseMove(shift, x, y);
        break;
    default:
        break;
    }
}

void TControl::WndProc(TMessage& m)
{
    if (isMouseMessage(m.Msg)) {
        handleMouse(m);
        DefaultHandler(m);
        return;
    }
    switch (m.Msg) {
    case CM_PARENTSHOWHINTCHANGED:
        if (FParentShowHint && FParent && FShowHint != FParent->ShowHint()) {
            FShowHint = FParent->ShowHint();
            Perform(CM_SHOWHINTCHANGED, 0, 0);
        }
        break;
    case WM_CAPTURECHANGED:
        // The mouse went elsewhere while pressed here: the release that would click never comes.
        FControlState &= ~csClicked;
        if (captureControl() == this)
            captureControl() = nullptr;
        break;
    case CM_MOUSEENTER:
        FMouseInControl = true;
        break;
    case CM_MOUSELEAVE:
        FMouseInControl = false;
        break;
    case WM_CONTEXTMENU:
        // The keyboard's request (no point) opens the popup menu at the control; the mouse's menu
        // came with the right button's release.
        if (XFromLParam(m.LParam) == -1 && YFromLParam(m.LParam) == -1 && FPopupMenu && FPopupMenu->AutoPopup()) {
            const TPoint p = ClientToScreen(KeyboardPopupPoint());
            FPopupMenu->SetPopupComponent(this);
            FPopupMenu->Popup(p.X, p.Y);
            m.Result = 1;
            return;
        }
        break;
    case CM_DRAG: {
        const auto* rec = reinterpret_cast<const TDragRec*>(m.LParam);
        if (!rec)
            break;
        const TPoint p = ScreenToClient(rec->Pos);
        switch (m.WParam) {
        case dmDragEnter:
        case dmDragLeave:
        case dmDragMove: {
            bool accept = false;
            const TDragState state = m.WParam == dmDragEnter ? dsDragEnter
                                   : m.WParam == dmDragLeave ? dsDragLeave : dsDragMove;
            DragOver(rec->Source, p.X, p.Y, state, accept);
            m.Result = accept ? 1 : 0;
            return;
        }
        case dmDragDrop:
            DragDrop(rec->Source, p.X, p.Y);
            return;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
    DefaultHandler(m);
}

void TControl::DefaultHandler(TMessage&) {}

void TControl::Invalidate()
{
    if (FParent && FParent->HandleAllocated()) {
        const TRect r = BoundsRect();
        InvalidateRect(FParent->Handle(), &r, !(FControlStyle & csOpaque));
    }
}

void TControl::Repaint()
{
    Invalidate();
    Update();
}

void TControl::Update()
{
    if (FParent)
        FParent->Update();
}

TPoint TControl::ClientOrigin() const
{
    if (auto* w = dynamic_cast<const TWinControl*>(this); w && w->HandleAllocated()) {
        TPoint p = Point(0, 0);
        ::ClientToScreen(w->FHandle, p);
        return p;
    }
    if (!FParent)
        return Point(FLeft, FTop);
    const TPoint p = FParent->ClientOrigin();
    return Point(p.X + FLeft, p.Y + FTop);
}

TPoint TControl::ClientToScreen(TPoint p) const
{
    const TPoint o = ClientOrigin();
    return Point(p.X + o.X, p.Y + o.Y);
}

TPoint TControl::ScreenToClient(TPoint p) const
{
    const TPoint o = ClientOrigin();
    return Point(p.X - o.X, p.Y - o.Y);
}

bool TControl::MouseCapture() const { return captureControl() == this; }

void TControl::SetMouseCapture(bool v)
{
    if (v == MouseCapture())
        return;
    SetCaptureControl(v ? this : nullptr);
}

void TControl::BringToFront()
{
    if (FParent) {
        FParent->FControls.removeAll(this);
        FParent->FControls.append(this);
    }
    if (auto* w = dynamic_cast<TWinControl*>(this); w && w->HandleAllocated())
        w->Handle()->raise();
    Invalidate();
}

void TControl::SendToBack()
{
    if (FParent) {
        FParent->FControls.removeAll(this);
        FParent->FControls.prepend(this);
    }
    if (auto* w = dynamic_cast<TWinControl*>(this); w && w->HandleAllocated())
        w->Handle()->lower();
    Invalidate();
}

void TControl::Click()
{
    if (OnClick)
        OnClick(this);
    else if (FAction)
        FAction->Execute();
}

void TControl::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseDown)
        OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnMouseUp)
        OnMouseUp(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y)
{
    if (OnMouseMove)
        OnMouseMove(this, Shift, X, Y);
}

void TControl::Resize()
{
    if (OnResize)
        OnResize(this);
}

void TControl::RequestAlign()
{
    if (FParent)
        FParent->Realign();
}

void TControl::Loaded()
{
    TComponent::Loaded();
    if (FAction)
        ActionChange(FAction, true);
}

// ---- TWinControl ----

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner), FBrush(new TBrush)
{
    FBrush->setParent(this);
    FControlStyle |= csAcceptsControls;
}

TWinControl::~TWinControl()
{
    Include(csDestroying);
    // Children die with their parent window, as the platform destroys child windows.
    while (!FControls.isEmpty()) {
        TControl* c = FControls.takeLast();
        c->FParent = nullptr;
        delete c;
    }
    DestroyHandle();
}

void TWinControl::DestroyHandle()
{
    if (!FHandle)
        return;
    DestroyWnd();
    for (TControl* c : FControls)
        if (auto* w = dynamic_cast<TWinControl*>(c))
            w->DestroyHandle();
    UnregisterWindowTarget(FHandle);
    QWidget* h = FHandle;
    FHandle = nullptr;
    h->removeEventFilter(FBridge);
    delete FBridge;
    FBridge = nullptr;
    delete FTarget;
    FTarget = nullptr;
    delete h;
}

QWidget* TWinControl::CreateHandleWidget(QWidget* parentWidget) { return new ControlWidget(parentWidget); }

void TWinControl::CreateParams(TCreateParams& Params)
{
    Params.Caption = Caption();
    Params.Style = WS_CHILD | WS_CLIPSIBLINGS;
    Params.X = FLeft;
    Params.Y = FTop;
    Params.Width = FWidth;
    Params.Height = FHeight;
    Params.WndParent = Parent() && Parent()->FHandle ? Parent()->FHandle : nullptr;
    Params.WinClassName = QString::fromLatin1(metaObject()->className());
    if (FControlStyle & csDoubleClicks)
        Params.WindowClassStyle |= CS_DBLCLKS;
}

namespace {
// The caret and selection a text field had before its window was made anew, put back once the
// new field has the keyboard (an inactive window gives it only as it is activated) and the
// field's own focus handling (which may select the whole text) has run.
class KeptSelection : public QObject {
public:
    KeptSelection(QLineEdit* aEdit, int aCaret, int aStart, int aLength)
        : QObject(aEdit), FEdit(aEdit), FCaret(aCaret), FStart(aStart), FLength(aLength)
    {
        if (aEdit->hasFocus())
            apply();
        else
            aEdit->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o != FEdit || FDone)
            return QObject::eventFilter(o, e);
        switch (e->type()) {
        case QEvent::FocusIn:
            // After the field's own handling of this focus; a key that comes before that finds
            // the caret put back first.
            FFocused = true;
            QTimer::singleShot(0, this, [this] { apply(); });
            break;
        case QEvent::KeyPress:
        case QEvent::InputMethod:
            if (FFocused)
                apply();
            break;
        case QEvent::MouseButtonPress:
            // The user puts the caret himself.
            FDone = true;
            deleteLater();
            break;
        default:
            break;
        }
        return QObject::eventFilter(o, e);
    }

private:
    void apply()
    {
        if (FDone)
            return;
        FDone = true;
        if (FStart >= 0 && FLength > 0)
            FEdit->setSelection(FCaret == FStart ? FStart + FLength : FStart, FCaret == FStart ? -FLength : FLength);
        else
            FEdit->setCursorPosition(FCaret);
        deleteLater();
    }

    QLineEdit* FEdit;
    int FCaret, FStart, FLength;
    bool FFocused = false, FDone = false;
};
}  // namespace

void TWinControl::RecreateWnd()
{
    if (!FHandle)
        return;
    Perform(CM_RECREATEWND, 0, 0);
    const bool shown = FHandle->isVisible();
    TWindowPicture picture = TakeWindowPicture(FHandle);
    // The control that has the keyboard inside the window (this one, or one of its children) gets
    // it back in the new window: the old field goes with the old window, and the toolkit would
    // hand the keyboard to whatever comes next meanwhile. Where the window is inactive, its own
    // focus child stands for it.
    QPointer<TWinControl> keyboard;
    QWidget* focus = QApplication::focusWidget();
    const bool active = focus && focus->window() == FHandle->window();
    if (!active)
        focus = FHandle->window()->focusWidget();
    if (focus && (focus == FHandle || FHandle->isAncestorOf(focus)))
        for (QWidget* w = focus; w && !keyboard; w = w == FHandle ? nullptr : w->parentWidget())
            keyboard = FindControl(w);
    // A text field keeps its caret and selection: the next letter lands where it would have.
    int caret = -1, selStart = -1, selLength = 0;
    if (auto* e = qobject_cast<QLineEdit*>(focus); e && keyboard) {
        caret = e->cursorPosition();
        selStart = e->selectionStart();
        selLength = e->selectionLength();
    }
    DestroyHandle();
    Handle();
    GiveWindowPicture(FHandle, std::move(picture));
    if (shown && !FHandle->isVisible())
        FHandle->show();
    if (keyboard && keyboard->HandleAllocated() && keyboard->Handle()->isEnabled()) {
        QWidget* h = keyboard->Handle();
        h->setFocus(Qt::OtherFocusReason);
        if (TCustomForm* f = GetParentForm(keyboard); f && f != keyboard.data())
            f->FocusControlChanged(keyboard);
        auto* e = qobject_cast<QLineEdit*>(h->focusProxy() ? h->focusProxy() : h);
        if (e && caret >= 0)
            new KeptSelection(e, caret, selStart, selLength);
    }
}

HWND TWinControl::Handle()
{
    if (FHandle)
        return FHandle;
    QWidget* parentWidget = Parent() ? Parent()->Handle() : nullptr;
    if (FHandle)  // made while the parent's handle was made
        return FHandle;
    FControlState |= csCreating;
    FHandle = CreateHandleWidget(parentWidget);
    if (!NativePaint())
        EnableWindowSurface(FHandle);
    TCreateParams params;
    CreateParams(params);
    FPopup = (params.Style & WS_POPUP) && !dynamic_cast<TCustomForm*>(this);
    if (FPopup) {
        // A window floating above the forms: top-level, frameless; a tool window is never
        // activated and never takes the focus.
        Qt::WindowFlags f = Qt::FramelessWindowHint;
        f |= (params.ExStyle & WS_EX_TOOLWINDOW) ? (Qt::Tool | Qt::WindowDoesNotAcceptFocus) : Qt::Window;
        if (params.ExStyle & WS_EX_TOPMOST)
            f |= Qt::WindowStaysOnTopHint;
        FHandle->setWindowFlags(f);
        if (params.ExStyle & (WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE)) {
            FHandle->setAttribute(Qt::WA_ShowWithoutActivating);
            FHandle->setFocusPolicy(Qt::NoFocus);
        }
        // A floating window (a menu level, a drop-down list) takes its clicks while a modal window
        // is up: one the dialog opened is the dialog's, one the notification area's icon opened
        // comes over it.
        KeepReachableUnderModal(FHandle);
    }
    InitWindowStyles(FHandle, params.Style, params.ExStyle, params.WindowClassStyle);
    InitWindowClassName(FHandle, params.WinClassName);
    FHandle->setProperty("quillory.control", QVariant::fromValue<void*>(this));
    FHandle->setObjectName(Name());
    FTarget = new WindowTarget(this);
    RegisterWindowTarget(FHandle, FTarget);
    FBridge = new EventBridge(this);
    FHandle->installEventFilter(FBridge);
    // A mouse message stays with the window it was sent to: a press the control's widget leaves
    // unaccepted must not climb to the parents, whose bridges would take it for their own press
    // and the capture with it, so that the release never came back to this control.
    FHandle->setAttribute(Qt::WA_NoMousePropagation);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(FHandle)) {
        area->viewport()->installEventFilter(FBridge);
        area->viewport()->setAttribute(Qt::WA_NoMousePropagation);
    }
    syncWidgetGeometry();
    FHandle->setEnabled(FEnabled);
    FHandle->setFocusPolicy(FTabStop ? Qt::StrongFocus : FHandle->focusPolicy());
    if (FCursor != crDefault)
        FHandle->setCursor(CursorFor(FCursor));
    FHandle->setFont(Font()->ToQFont());
    for (TControl* c : FControls)
        if (auto* w = dynamic_cast<TWinControl*>(c))
            w->Handle();
    // A child window shows with its parent unless hidden on purpose: a hidden control's new window
    // (its parent's window made anew) is hidden explicitly.
    if (parentWidget)
        FHandle->setVisible(FVisible);
    FControlState &= ~csCreating;
    CreateWnd();
    RecalcNonClient(FHandle);
    NonClientChanged();
    Perform(WM_CREATE, 0, 0);
    return FHandle;
}

void TWinControl::CreateWnd() {}

void TWinControl::syncWidgetGeometry()
{
    if (!FHandle)
        return;
    // A child window sits in its parent's client area, inside the parent's non-client area.
    TPoint origin = Point(0, 0);
    if (!FHandle->isWindow() && Parent() && Parent()->FHandle && FHandle->parentWidget() == Parent()->FHandle) {
        const TRect c = WindowClientArea(Parent()->FHandle);
        origin = Point(c.Left, c.Top);
    }
    const QRect g(FLeft + origin.X, FTop + origin.Y, FWidth, FHeight);
    // A window the user cannot size (a dialog) is held at a fixed size: the program's new size
    // becomes the fixed one, or the window would keep its old size.
    if (FHandle->isWindow() && FHandle->minimumSize() == FHandle->maximumSize() && FHandle->size() != g.size())
        FHandle->setFixedSize(g.size());
    // The limits a window's frame gives the window manager do not bind the program's own sizes:
    // they widen to take the new one.
    else if (FHandle->isWindow()) {
        if (g.width() > FHandle->maximumWidth() || g.height() > FHandle->maximumHeight())
            FHandle->setMaximumSize(FHandle->maximumSize().expandedTo(g.size()));
        if (g.width() < FHandle->minimumWidth() || g.height() < FHandle->minimumHeight())
            FHandle->setMinimumSize(FHandle->minimumSize().boundedTo(g.size()));
    }
    if (FHandle->geometry() != g)
        FHandle->setGeometry(g);
}

TRect TWinControl::ClientRect() const
{
    if (!FHandle) {
        // A form whose window does not exist yet: the window procedure may keep a non-client
        // area (a frame the program draws), which WM_NCCALCSIZE tells.
        if (!Parent() && dynamic_cast<const TCustomForm*>(this)) {
            NCCALCSIZE_PARAMS p;
            p.rgrc[0] = Rect(0, 0, FWidth, FHeight);
            const_cast<TWinControl*>(this)->Perform(WM_NCCALCSIZE, 1, LPARAM(&p));
            return Rect(0, 0, p.rgrc[0].Right - p.rgrc[0].Left, p.rgrc[0].Bottom - p.rgrc[0].Top);
        }
        return TControl::ClientRect();
    }
    const TRect c = WindowClientArea(FHandle);
    // Before the window took its size the client is the whole control.
    if (FHandle->width() != FWidth || FHandle->height() != FHeight)
        return TControl::ClientRect();
    return Rect(0, 0, c.Right - c.Left, c.Bottom - c.Top);
}

void TWinControl::NonClientChanged()
{
    for (TControl* c : FControls)
        if (auto* w = dynamic_cast<TWinControl*>(c))
            w->syncWidgetGeometry();
    Realign();
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    const bool sized = std::max(0, AWidth) != FWidth || std::max(0, AHeight) != FHeight;
    TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    syncWidgetGeometry();
    if (sized && FHandle) {
        const TRect before = WindowClientArea(FHandle);
        RecalcNonClient(FHandle);
        const TRect after = WindowClientArea(FHandle);
        if (before.Left != after.Left || before.Top != after.Top)
            for (TControl* c : FControls)
                if (auto* w = dynamic_cast<TWinControl*>(c))
                    w->syncWidgetGeometry();
    }
    if (sized)
        Realign();
}

void TWinControl::BoundsChanged() { syncWidgetGeometry(); }

void TWinControl::VisibleChanged()
{
    if (!FHandle && !Parent() && FVisible && !(ComponentState() & csLoading)) {
        // A window floating above the forms comes up when shown.
        TCreateParams params;
        CreateParams(params);
        if (params.Style & WS_POPUP)
            Handle();
    }
    if (FHandle && (Parent() || FPopup))
        FHandle->setVisible(FVisible);
}

void TWinControl::EnabledChanged()
{
    if (!FHandle)
        return;
    if (!FEnabled) {
        // The keyboard leaves a control that is disabled, to the next stop of its group (the
        // toolkit would hand it to the window's next control in an order of its own).
        QWidget* fw = FHandle->window()->focusWidget();
        if (fw && (fw == FHandle || FHandle->isAncestorOf(fw)))
            if (TCustomForm* f = GetParentForm(this); f && f != this)
                f->FocusNextInGroup(this);
    }
    FHandle->setEnabled(FEnabled);
}

void TWinControl::FontChanged()
{
    TControl::FontChanged();
    if (FHandle)
        FHandle->setFont(Font()->ToQFont());
    for (TControl* c : FControls)
        if (c->ParentFont()) {
            c->Font()->blockSignals(true);
            c->SetParentFont(true);
            c->Font()->blockSignals(false);
            c->Perform(CM_PARENTFONTCHANGED, 0, 0);
        }
}

void TWinControl::SetCursor(TCursor v)
{
    TControl::SetCursor(v);
    if (FHandle)
        FHandle->setCursor(CursorFor(v));
}

void TWinControl::SetCtl3D(bool v)
{
    FParentCtl3D = false;
    if (FCtl3D == v)
        return;
    FCtl3D = v;
    Perform(CM_CTL3DCHANGED, 0, 0);
}

void TWinControl::SetParentCtl3D(bool v)
{
    if (FParentCtl3D == v)
        return;
    FParentCtl3D = v;
    if (v && Parent() && FCtl3D != Parent()->FCtl3D) {
        FCtl3D = Parent()->FCtl3D;
        Perform(CM_CTL3DCHANGED, 0, 0);
    }
}

void TWinControl::SetParentBackground(bool v)
{
    if (v)
        FControlStyle |= csParentBackground;
    else
        FControlStyle &= ~csParentBackground;
    Invalidate();
}

void TWinControl::InsertControl(TControl* c)
{
    if (!FControls.contains(c))
        FControls.append(c);
    if (auto* w = dynamic_cast<TWinControl*>(c)) {
        if (w->FHandle) {
            w->FHandle->setParent(Handle());
            w->syncWidgetGeometry();
            w->FHandle->setVisible(w->FVisible);
        } else if (FHandle) {
            w->Handle();
        }
    } else {
        c->Invalidate();
    }
    Perform(CM_CONTROLLISTCHANGE, WPARAM(c), 1);
    if (c->Align() != alNone)
        Realign();
}

void TWinControl::RemoveControl(TControl* c)
{
    if (!FControls.removeAll(c))
        return;
    if (FMouseControl == c)
        FMouseControl = nullptr;
    if (auto* w = dynamic_cast<TWinControl*>(c)) {
        if (w->FHandle && !(w->ComponentState() & csDestroying)) {
            w->FHandle->hide();
            w->FHandle->setParent(nullptr);
        }
    } else if (FHandle) {
        const TRect r = c->BoundsRect();
        InvalidateRect(FHandle, &r, true);
    }
    if (!(ComponentState() & csDestroying))
        Realign();
}

bool TWinControl::ContainsControl(TControl* c) const
{
    while (c) {
        if (c == this)
            return true;
        c = c->Parent();
    }
    return false;
}

TControl* TWinControl::ControlAtPos(TPoint pos, bool AllowDisabled, bool AllowWinControls) const
{
    for (int i = FControls.size() - 1; i >= 0; --i) {
        TControl* c = FControls[i];
        if (!AllowWinControls && c->IsWindowed())
            continue;
        if (!c->Visible() || (!c->Enabled() && !AllowDisabled))
            continue;
        if (pos.X >= c->Left() && pos.Y >= c->Top() && pos.X < c->Left() + c->Width() && pos.Y < c->Top() + c->Height()) {
            // A control may declare parts of itself transparent to the mouse.
            if (c->Perform(CM_HITTEST, 0, MakeLParam(pos.X - c->Left(), pos.Y - c->Top())) == 0
                && c->ControlStyle() & csNoStdEvents)
                continue;
            return c;
        }
    }
    return nullptr;
}

TControl* TWinControl::FindChildControl(const String& name) const
{
    for (TControl* c : FControls)
        if (c->Name().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

void TWinControl::Broadcast(TMessage& Message)
{
    const auto controls = FControls;
    for (TControl* c : controls) {
        c->WindowProc()(Message);
        if (Message.Result != 0)
            return;
    }
}

void TWinControl::SetTabStop(bool v)
{
    if (FTabStop == v)
        return;
    FTabStop = v;
    // A tab stop takes the focus by click and by key; one that stops being one keeps the click.
    if (FHandle && v)
        FHandle->setFocusPolicy(Qt::StrongFocus);
    else if (FHandle && FHandle->focusPolicy() == Qt::StrongFocus)
        FHandle->setFocusPolicy(Qt::ClickFocus);
}

bool TWinControl::CanFocus() const
{
    const TControl* c = this;
    while (c) {
        if (!c->Visible() || !c->Enabled())
            return false;
        c = c->Parent();
    }
    return true;
}

void TWinControl::SetFocus()
{
    if (TCustomForm* f = GetParentForm(this)) {
        if (f != this) {
            f->SetActiveControl(this);
            return;
        }
    }
    Handle()->setFocus(Qt::OtherFocusReason);
}

bool TWinControl::Focused() const
{
    // The window that has the keyboard: none while the application is not active, whichever
    // field each of its windows would give the keyboard to next (the field the program focused
    // in a window not yet active, the field left as another window or program took the keyboard).
    // What a control draws as focused follows this, so a focus mark shows only where typing goes.
    return FHandle && FHandle->hasFocus();
}

void TWinControl::EnableAlign()
{
    if (FAlignLevel > 0 && --FAlignLevel == 0)
        Realign();
}

void TWinControl::Realign()
{
    if (FAlignLevel > 0 || FAligning || (ComponentState() & csDestroying))
        return;
    FAligning = true;
    const int cw = ClientWidth(), ch = ClientHeight();
    if (FClientW >= 0 && (cw != FClientW || ch != FClientH))
        for (TControl* c : FControls)
            c->ApplyAnchorRules(FClientW, FClientH, cw, ch);
    FClientW = cw;
    FClientH = ch;
    TRect r = ClientRect();
    AdjustClientRect(r);
    AlignControls(nullptr, r);
    FAligning = false;
}

void TWinControl::AdjustClientRect(TRect&) {}

void TWinControl::AlignControls(TControl*, TRect& r)
{
    const TAlign order[] = {alTop, alBottom, alLeft, alRight, alClient};
    for (TAlign a : order) {
        QList<TControl*> list;
        for (TControl* c : FControls)
            if (c->Align() == a && c->Visible())
                list.append(c);
        std::stable_sort(list.begin(), list.end(), [a](TControl* x, TControl* y) {
            switch (a) {
            case alTop: return x->Top() < y->Top();
            case alBottom: return x->Top() + x->Height() > y->Top() + y->Height();
            case alLeft: return x->Left() < y->Left();
            case alRight: return x->Left() + x->Width() > y->Left() + y->Width();
            default: return false;
            }
        });
        for (TControl* c : list) {
            switch (a) {
            case alTop:
                c->SetBounds(r.Left, r.Top, r.Right - r.Left, c->Height());
                r.Top += c->Height();
                break;
            case alBottom:
                c->SetBounds(r.Left, r.Bottom - c->Height(), r.Right - r.Left, c->Height());
                r.Bottom -= c->Height();
                break;
            case alLeft:
                c->SetBounds(r.Left, r.Top, c->Width(), r.Bottom - r.Top);
                r.Left += c->Width();
                break;
            case alRight:
                c->SetBounds(r.Right - c->Width(), r.Top, c->Width(), r.Bottom - r.Top);
                r.Right -= c->Width();
                break;
            case alClient:
                c->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
                break;
            default:
                break;
            }
        }
    }
}

void TWinControl::Invalidate()
{
    if (FHandle)
        InvalidateRect(FHandle, nullptr, !(FControlStyle & csOpaque));
}

void TWinControl::Update()
{
    if (FHandle)
        UpdateWindow(FHandle);
}

bool TWinControl::DeliverQtMessage(TMessage& m)
{
    FDefaultCalled = false;
    WindowProc()(m);
    return FDefaultCalled;
}

void TWinControl::DefaultHandler(TMessage&) { FDefaultCalled = true; }

UINT TWinControl::NativeDlgCode()
{
    if (!NativePaint() || !FHandle)
        return 0;
    // Qt's text fields and item views handle characters and arrows themselves, as the platform's
    // edit and list controls do.
    if (FHandle->testAttribute(Qt::WA_InputMethodEnabled))
        return DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
    if (FHandle->inherits("QAbstractItemView") || FHandle->inherits("QComboBox"))
        return DLGC_WANTCHARS | DLGC_WANTARROWS;
    return 0;
}

bool TWinControl::DispatchKeyPress(int vk, const String& text, Qt::KeyboardModifiers mods)
{
    SetKeyStateFromModifiers(mods);
    QPointer<TWinControl> self(this);
    TCustomForm* form = GetParentForm(this);
    const bool alt = (mods & Qt::AltModifier) && !(mods & Qt::ControlModifier);
    const LPARAM keyData = alt ? KF_ALTDOWN_LPARAM : 0;
    bool swallowed = false;
    auto send = [this, &swallowed](UINT msg, WPARAM w, LPARAM l) {
        TMessage m{msg, w, l, 0};
        if (Application && Application->FilterMessage(Handle(), m)) {
            swallowed = true;
            return false;
        }
        return DeliverQtMessage(m);
    };
    // The key message itself is what the hooks see first (before any dialog handling).
    {
        TMessage probe{UINT(alt ? WM_SYSKEYDOWN : WM_KEYDOWN), WPARAM(vk), keyData, 0};
        if (Application && Application->FilterMessage(Handle(), probe))
            return false;
    }
    // A lone Alt (pressed and released with no other key between) opens the keyboard menu.
    gLoneAltPending = vk == VK_MENU;
    // The form sees every key press as a possible shortcut before the focused control does; a key
    // without a code is none.
    if (form && vk != 0) {
        TMessage sc{UINT(alt ? WM_SYSKEYDOWN : WM_KEYDOWN), WPARAM(vk), keyData, 0};
        if (form->IsShortCut(sc) || !self)
            return false;
    }
    if (alt || vk == VK_F10) {
        TMessage m{WM_SYSKEYDOWN, WPARAM(vk), keyData, 0};
        bool pass = DeliverQtMessage(m);
        if (!self)
            return false;
        // The default window procedure's keys: Alt+F4 closes the top-level window, F10 opens its
        // keyboard menu, Shift+F10 asks the control for its context menu as the menu key does.
        if (pass && vk == VK_F10 && !alt && (mods & Qt::ShiftModifier)) {
            Perform(WM_CONTEXTMENU, WPARAM(Handle()), MakeLParam(-1, -1));
            return false;
        }
        if (pass && (vk == VK_F4 || vk == VK_F10)) {
            if (TCustomForm* top = topLevelForm(this)) {
                top->Perform(WM_SYSCOMMAND, vk == VK_F4 ? SC_CLOSE : SC_KEYMENU, 0);
                return false;
            }
        }
        if (!alt)
            return pass;
        const QChar ch = !text.isEmpty() ? text[0] : QChar(vk);
        if (form && ch.isLetterOrNumber() && form->Perform(CM_DIALOGCHAR, WPARAM(ch.toUpper().unicode()), keyData) != 0)
            return false;
        if (self && pass && !text.isEmpty())
            pass = send(WM_SYSCHAR, WPARAM(ch.unicode()), keyData) && pass;
        return pass;
    }
    UINT mask = 0;
    switch (vk) {
    case VK_TAB: mask = DLGC_WANTTAB; break;
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: mask = DLGC_WANTARROWS; break;
    case VK_RETURN: case VK_ESCAPE: mask = DLGC_WANTALLKEYS; break;
    default: break;
    }
    if (mask && form && Perform(CM_WANTSPECIALKEY, WPARAM(vk), keyData) == 0
        && (UINT(Perform(WM_GETDLGCODE, 0, 0)) & mask) == 0 && form->Perform(CM_DIALOGKEY, WPARAM(vk), keyData) != 0)
        return false;
    if (!self)
        return false;
    TMessage keyDown{WM_KEYDOWN, WPARAM(vk), keyData, 0};
    bool pass = DeliverQtMessage(keyDown);
    // Backspace always comes with its character, as the platform sends it.
    String chars = text;
    if (vk == VK_BACK && chars.isEmpty())
        chars = QString(QChar(8));
    if (!pass || chars.isEmpty() || (mods & Qt::ControlModifier))
        return pass;
    // A plain character belongs to the focused control (type-ahead, or nothing): a button's
    // accelerator answers Alt+letter only, as everywhere on the desktop, so a letter typed one Tab
    // too far presses nothing.
    for (QChar ch : chars) {
        if (!self)
            return false;
        pass = send(WM_CHAR, WPARAM(ch.unicode()), keyData) && pass;
    }
    return pass && !swallowed;
}

void TWinControl::HostWidget(QWidget* w)
{
    w->setProperty("quillory.hosted", true);
    w->setAttribute(Qt::WA_NoMousePropagation);
    if (FBridge)
        w->installEventFilter(FBridge);
}

bool TWinControl::IsControlMouseMsg(TMessage& m)
{
    const TPoint pos = Point(XFromLParam(m.LParam), YFromLParam(m.LParam));
    TControl* target = nullptr;
    TControl* cap = captureControl();
    if (cap && !cap->IsWindowed() && cap->Parent() == this)
        target = cap;
    else if (!cap || cap == this)
        target = ControlAtPos(pos, false);
    if (m.Msg == WM_MOUSEMOVE) {
        TControl* over = cap && cap != this && !cap->IsWindowed() ? cap : ControlAtPos(pos, false);
        if (over != FMouseControl) {
            if (FMouseControl)
                FMouseControl->Perform(CM_MOUSELEAVE, 0, 0);
            FMouseControl = over;
            if (over)
                over->Perform(CM_MOUSEENTER, 0, 0);
            if (FHandle)
                FHandle->setCursor(CursorFor(over ? over->Cursor() : Cursor()));
        }
    }
    if (!target)
        return false;
    m.Result = target->Perform(m.Msg, m.WParam, MakeLParam(pos.X - target->Left(), pos.Y - target->Top()));
    return true;
}

void TWinControl::WndProc(TMessage& m)
{
    // A windowless control holds the mouse through this window: it is the one that lost it.
    if (m.Msg == WM_CAPTURECHANGED) {
        TControl* holder = captureControl();
        if (holder && holder != this && holder->Parent() == this)
            holder->Perform(WM_CAPTURECHANGED, 0, 0);
    }
    if (isMouseMessage(m.Msg)) {
        if (IsControlMouseMsg(m))
            return;
        TControl::WndProc(m);
        return;
    }
    switch (m.Msg) {
    case WM_PAINT:
        if (NativePaint()) {
            DefaultHandler(m);
            return;
        }
        PaintHandler(m);
        return;
    case CM_SHOWHINTCHANGED:
    case CM_CTL3DCHANGED:
        // The children that follow this control's setting take the new one.
        for (TControl* c : QList<TControl*>(FControls))
            c->Perform(m.Msg == CM_SHOWHINTCHANGED ? CM_PARENTSHOWHINTCHANGED : CM_PARENTCTL3DCHANGED, 0, 0);
        break;
    case CM_DRAG: {
        const auto* rec = reinterpret_cast<const TDragRec*>(m.LParam);
        if (!rec || !rec->Docking)
            break;
        auto* source = dynamic_cast<TDragDockObject*>(rec->Source);
        const TPoint p = ScreenToClient(rec->Pos);
        switch (m.WParam) {
        case dmDragEnter:
        case dmDragLeave:
        case dmDragMove: {
            bool accept = source != nullptr;
            const TDragState state = m.WParam == dmDragEnter ? dsDragEnter
                                   : m.WParam == dmDragLeave ? dsDragLeave : dsDragMove;
            if (source)
                DockOver(source, p.X, p.Y, state, accept);
            m.Result = accept ? 1 : 0;
            return;
        }
        case dmDragDrop: {
            TControl* c = source ? source->Control : nullptr;
            TWinControl* old = c ? c->HostDockSite() : nullptr;
            if (!c || (old && old != this && !old->DoUnDock(this, c))) {
                m.Result = 0;
                return;
            }
            DockDrop(source, p.X, p.Y);
            m.Result = 1;
            return;
        }
        default:
            return;
        }
    }
    case CM_PARENTCTL3DCHANGED:
        if (FParentCtl3D && Parent() && FCtl3D != Parent()->FCtl3D) {
            FCtl3D = Parent()->FCtl3D;
            Perform(CM_CTL3DCHANGED, 0, 0);
        }
        return;
    case WM_ERASEBKGND: {
        auto* dc = reinterpret_cast<HDC>(m.WParam);
        if (dc && dc->Painter && !(FControlStyle & csParentBackground))
            dc->Painter->fillRect(QRect(0, 0, FWidth, FHeight), ToQColor(Color()));
        m.Result = 1;
        return;
    }
    case CM_MOUSELEAVE:
        if (FMouseControl) {
            FMouseControl->Perform(CM_MOUSELEAVE, 0, 0);
            FMouseControl = nullptr;
        }
        break;
    case WM_KILLFOCUS:
        DoExit();
        break;
    case WM_KEYDOWN: {
        int key = int(m.WParam);
        // A key without a code of its own (a character beyond ASCII, a dead key) has nothing for
        // the handlers; it goes on to the default handling, and its character follows as WM_CHAR.
        if (key == 0)
            break;
        const TShiftState shift = KeyDataToShiftState(m.LParam);
        TCustomForm* form = GetParentForm(this);
        if (form && form != this && form->KeyPreview())
            form->KeyDown(key, shift);
        if (key != 0)
            KeyDown(key, shift);
        if (key == 0)
            return;
        break;
    }
    case WM_KEYUP: {
        int key = int(m.WParam);
        KeyUp(key, KeyDataToShiftState(m.LParam));
        if (key == 0)
            return;
        break;
    }
    case WM_GETDLGCODE:
        m.Result = LRESULT(NativeDlgCode());
        return;
    case WM_NCHITTEST: {
        if (!FHandle)
            break;
        const QPoint l = FHandle->mapFromGlobal(QPoint(XFromLParam(m.LParam), YFromLParam(m.LParam)));
        const TRect c = WindowClientArea(FHandle);
        m.Result = l.x() >= c.Left && l.y() >= c.Top && l.x() < c.Right && l.y() < c.Bottom ? HTCLIENT
                 : QRect(QPoint(0, 0), FHandle->size()).contains(l)                         ? HTBORDER
                                                                                             : HTNOWHERE;
        return;
    }
    case WM_MOUSEACTIVATE: {
        // Windows floating above the forms (tool windows, tool tips) never take the activation.
        const QWidget* top = FHandle ? FHandle->window() : nullptr;
        const bool floating = (FPopup && (GetWindowLong(FHandle, GWL_EXSTYLE) & WS_EX_TOOLWINDOW))
                              || (top && ((top->windowFlags() & Qt::WindowDoesNotAcceptFocus)
                                          || top->windowType() == Qt::ToolTip || top->windowType() == Qt::Popup));
        m.Result = floating ? MA_NOACTIVATE : MA_ACTIVATE;
        return;
    }
    case WM_SETCURSOR: {
        const int hit = int(std::int16_t(m.LParam & 0xFFFF));
        if (FHandle && hit != HTCLIENT) {
            const TCursor cur = hit == HTLEFT || hit == HTRIGHT               ? crSizeWE
                              : hit == HTTOP || hit == HTBOTTOM               ? crSizeNS
                              : hit == HTTOPLEFT || hit == HTBOTTOMRIGHT      ? crSizeNWSE
                              : hit == HTTOPRIGHT || hit == HTBOTTOMLEFT      ? crSizeNESW
                                                                              : crArrow;
            FHandle->setCursor(CursorFor(cur));
            m.Result = 1;
            return;
        }
        if (FHandle && hit == HTCLIENT && !FMouseControl)
            FHandle->setCursor(CursorFor(Cursor()));
        break;
    }
    case WM_NCACTIVATE:
        // The default draws the frame anew in its new state; the change is always allowed.
        if (FHandle && WindowClientArea(FHandle) != Rect(0, 0, FHandle->width(), FHandle->height()))
            RedrawWindow(FHandle, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
        m.Result = 1;
        return;
    case WM_NCLBUTTONDOWN:
        if (m.WParam == WPARAM(HTCAPTION) || isSizingHit(LRESULT(m.WParam))) {
            // A form moves or sizes itself (an MDI child inside its MDI client); any other
            // control moves or sizes the form it sits on (a status bar's size grip).
            TWinControl* target = this;
            auto* form = dynamic_cast<TCustomForm*>(this);
            if (!form || (form->Parent() && form->FormStyle() != fsMDIChild))
                target = GetParentForm(this);
            if (target)
                SizeMoveLoop::start(target, int(m.WParam), QPoint(XFromLParam(m.LParam), YFromLParam(m.LParam)));
            return;
        }
        break;
    case WM_SETFOCUS:
        DoEnter();
        if (TCustomForm* form = GetParentForm(this); form && form != this)
            form->FocusControlChanged(this);
        break;
    case CM_FOCUSCHANGED:
        Broadcast(m);
        break;
    case WM_CHAR: {
        QChar ch(char16_t(m.WParam));
        TCustomForm* form = GetParentForm(this);
        if (form && form != this && form->KeyPreview())
            form->KeyPress(ch);
        if (!ch.isNull())
            KeyPress(ch);
        if (ch.isNull())
            return;
        m.WParam = ch.unicode();
        break;
    }
    case CM_DIALOGKEY:
    case CM_DIALOGCHAR:
        Broadcast(m);
        if (m.Result != 0)
            return;
        break;
    default:
        break;
    }
    TControl::WndProc(m);
}

void TWinControl::PaintHandler(TMessage& m)
{
    auto* given = reinterpret_cast<HDC>(m.WParam);
    if (given) {
        PaintWindow(given);
        PaintControls(given, nullptr);
        return;
    }
    if (!FHandle)
        return;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(FHandle, ps);
    if (!dc)
        return;
    PaintWindow(dc);
    PaintControls(dc, nullptr);
    EndPaint(FHandle, ps);
}

void TWinControl::PaintWindow(HDC) {}

void TWinControl::PaintControls(HDC DC, TControl* First)
{
    if (!DC || !DC->Painter)
        return;
    int start = First ? FControls.indexOf(First) + 1 : 0;
    for (int i = std::max(0, start); i < FControls.size(); ++i) {
        TControl* c = FControls[i];
        // A control copying its background gets what lies below it, not itself and above.
        if (c->ControlState() & csPaintCopy)
            break;
        if (c->IsWindowed() || !c->Visible() || c->Width() <= 0 || c->Height() <= 0)
            continue;
        SaveDC(DC);
        MoveWindowOrg(DC, c->Left(), c->Top());
        IntersectClipRect(DC, 0, 0, c->Width(), c->Height());
        c->Perform(WM_PAINT, WPARAM(DC), 0);
        RestoreDC(DC, -1);
    }
}

void TWinControl::KeyDown(int& Key, TShiftState Shift)
{
    if (OnKeyDown)
        OnKeyDown(this, Key, Shift);
}
void TWinControl::KeyUp(int& Key, TShiftState Shift)
{
    if (OnKeyUp)
        OnKeyUp(this, Key, Shift);
}
void TWinControl::KeyPress(QChar& Key)
{
    if (OnKeyPress)
        OnKeyPress(this, Key);
}
void TWinControl::DoEnter()
{
    if (OnEnter)
        OnEnter(this);
}
void TWinControl::DoExit()
{
    if (OnExit)
        OnExit(this);
}

// ---- TGraphicControl / TCustomControl ----

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner), FCanvas(new TControlCanvas)
{
    FCanvas->setParent(this);
    FCanvas->SetControl(this);
}

TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::WndProc(TMessage& m)
{
    if (m.Msg == WM_PAINT && m.WParam) {
        FCanvas->SetHandle(reinterpret_cast<HDC>(m.WParam));
        FCanvas->SetFont(Font());
        FCanvas->Brush()->SetColor(Color());
        Paint();
        FCanvas->SetHandle(nullptr);
        return;
    }
    TControl::WndProc(m);
}

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner), FCanvas(new TControlCanvas)
{
    FCanvas->setParent(this);
    FCanvas->SetControl(this);
}

TCustomControl::~TCustomControl() = default;

void TCustomControl::PaintWindow(HDC DC)
{
    FCanvas->SetHandle(DC);
    FCanvas->SetFont(Font());
    FCanvas->Brush()->SetColor(Color());
    FControlState |= csCustomPaint;
    Paint();
    FControlState &= ~csCustomPaint;
    FCanvas->SetHandle(nullptr);
}

bool IsAccel(WPARAM VK, const String& Str)
{
    const QChar key = QChar(char16_t(VK)).toUpper();
    for (int i = 0; i + 1 < Str.size(); ++i) {
        if (Str[i] != QLatin1Char('&'))
            continue;
        if (Str[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return Str[i + 1].toUpper() == key;
    }
    return false;
}
