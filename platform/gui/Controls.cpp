#include "platform/gui/Controls.h"
#include "platform/gui/Forms.h"
#include "platform/gui/Menus.h"
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>

namespace {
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

TShiftState keyShift(Qt::KeyboardModifiers m)
{
    TShiftState s = 0;
    if (m & Qt::ShiftModifier) s |= ssShift;
    if (m & Qt::ControlModifier) s |= ssCtrl;
    if (m & Qt::AltModifier) s |= ssAlt;
    return s;
}

bool isMouseMessage(UINT msg) { return msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK; }

bool isMouseEvent(QEvent::Type t)
{
    return t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease || t == QEvent::MouseButtonDblClick
           || t == QEvent::MouseMove;
}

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
        return FControl->DeliverQtMessage(m);
    }
    TWinControl* FControl;
};

bool EventBridge::mouse(QMouseEvent* me, QPoint p)
{
    UINT msg = WM_MOUSEMOVE;
    const bool press = me->type() == QEvent::MouseButtonPress;
    const bool dbl = me->type() == QEvent::MouseButtonDblClick;
    const bool release = me->type() == QEvent::MouseButtonRelease;
    if (press || dbl || release) {
        const int base = me->button() == Qt::RightButton ? WM_RBUTTONDOWN
                       : me->button() == Qt::MiddleButton ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
        msg = UINT(base + (release ? 1 : dbl ? 2 : 0));
    }
    return !send(msg, mkFlags(me->buttons(), me->modifiers()), MakeLParam(p.x(), p.y()));
}

bool EventBridge::eventFilter(QObject* obj, QEvent* e)
{
    auto* w = static_cast<QWidget*>(obj);
    QWidget* handle = FControl->Handle();
    if (w != handle) {
        // The viewport of a scrolling Qt control: the mouse over it is the control's, at the
        // control's own coordinates.
        if (w->parentWidget() == handle && isMouseEvent(e->type()))
            return mouse(static_cast<QMouseEvent*>(e), w->mapTo(handle, static_cast<QMouseEvent*>(e)->position().toPoint()));
        return false;
    }
    switch (e->type()) {
    case QEvent::Paint:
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
        return !send(WM_MOUSEWHEEL, MakeWParam(int(mkFlags(we->buttons(), we->modifiers())), we->angleDelta().y()),
                     MakeLParam(g.x(), g.y()));
    }
    case QEvent::Enter:
        send(CM_MOUSEENTER, 0, 0);
        return false;
    case QEvent::Leave:
        send(CM_MOUSELEAVE, 0, 0);
        return false;
    case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(e);
        const int vk = VirtualKeyFromQt(ke->key());
        bool pass = send(WM_KEYDOWN, WPARAM(vk), 0);
        if (pass && !ke->text().isEmpty() && !(ke->modifiers() & Qt::ControlModifier))
            for (QChar ch : ke->text())
                pass = send(WM_CHAR, WPARAM(ch.unicode()), 0) && pass;
        return !pass;
    }
    case QEvent::KeyRelease: {
        auto* ke = static_cast<QKeyEvent*>(e);
        return !send(WM_KEYUP, WPARAM(VirtualKeyFromQt(ke->key())), 0);
    }
    case QEvent::FocusIn:
        send(WM_SETFOCUS, 0, 0);
        return false;
    case QEvent::FocusOut:
        send(WM_KILLFOCUS, 0, 0);
        return false;
    case QEvent::Resize:
    case QEvent::Move: {
        // The window system moved or sized a top-level window: take the new bounds.
        if (w->isWindow()) {
            const QRect g = w->geometry();
            if (g.x() != FControl->Left() || g.y() != FControl->Top() || g.width() != FControl->Width()
                || g.height() != FControl->Height()) {
                FControl->SetBounds(g.x(), g.y(), g.width(), g.height());
            }
        }
        if (e->type() == QEvent::Move)
            send(WM_MOVE, 0, MakeLParam(w->x(), w->y()));
        else
            send(WM_SIZE, w->isMinimized() ? SIZE_MINIMIZED : w->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED,
                 MakeLParam(w->width(), w->height()));
        return false;
    }
    case QEvent::WindowStateChange:
        send(WM_SIZE, w->isMinimized() ? SIZE_MINIMIZED : w->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED,
             MakeLParam(w->width(), w->height()));
        return false;
    case QEvent::Close:
        send(WM_CLOSE, 0, 0);
        // The form's close handling decides (it hides or frees the window itself).
        e->ignore();
        return true;
    case QEvent::WindowActivate:
        send(WM_ACTIVATE, WA_ACTIVE, 0);
        return false;
    case QEvent::WindowDeactivate:
        send(WM_ACTIVATE, WA_INACTIVE, 0);
        return false;
    case QEvent::Show:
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
private:
    TWinControl* FControl;
};

int VirtualKeyFromQt(int k)
{
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return 'A' + (k - Qt::Key_A);
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return '0' + (k - Qt::Key_0);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12)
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
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    default: return k & 0xFFFF;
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
    if (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) s |= ssAlt;
    return s;
}
TShiftState ShiftStateFromKeys(WPARAM mk) { return KeysToShiftState(Cardinal(mk)); }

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

TControl* GetCaptureControl() { return captureControl(); }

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
    while (c && c->Parent())
        c = c->Parent();
    return dynamic_cast<TCustomForm*>(c);
}

// ---- TControl ----

TControl::TControl(TComponent* AOwner) : TComponent(AOwner), FFont(new TFont)
{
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
    }
    FAnchorKnown = false;
    UpdateAnchorRules();
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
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
}

void TControl::SetParentFont(bool v)
{
    FParentFont = v;
    if (v && FParent)
        FFont->Assign(FParent->Font());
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

void TControl::handleMouse(TMessage& m)
{
    const int x = XFromLParam(m.LParam), y = YFromLParam(m.LParam);
    const TShiftState shift = ShiftStateFromKeys(m.WParam);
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
    default:
        break;
    }
    DefaultHandler(m);
}

void TControl::DefaultHandler(TMessage&) {}

void TControl::Invalidate()
{
    if (FParent && FParent->HandleAllocated())
        FParent->Handle()->update(FLeft, FTop, FWidth, FHeight);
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
        const QPoint g = const_cast<TWinControl*>(w)->Handle()->mapToGlobal(QPoint(0, 0));
        return Point(g.x(), g.y());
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

HWND TWinControl::Handle()
{
    if (FHandle)
        return FHandle;
    QWidget* parentWidget = Parent() ? Parent()->Handle() : nullptr;
    if (FHandle)  // made while the parent's handle was made
        return FHandle;
    FControlState |= csCreating;
    FHandle = CreateHandleWidget(parentWidget);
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
    FHandle->setGeometry(FLeft, FTop, FWidth, FHeight);
    FHandle->setEnabled(FEnabled);
    FHandle->setFocusPolicy(FTabStop ? Qt::StrongFocus : FHandle->focusPolicy());
    if (FCursor != crDefault)
        FHandle->setCursor(CursorFor(FCursor));
    FHandle->setFont(Font()->ToQFont());
    for (TControl* c : FControls)
        if (auto* w = dynamic_cast<TWinControl*>(c))
            w->Handle();
    if (parentWidget && FVisible)
        FHandle->setVisible(true);
    FControlState &= ~csCreating;
    CreateWnd();
    Perform(WM_CREATE, 0, 0);
    return FHandle;
}

void TWinControl::CreateWnd() {}

void TWinControl::syncWidgetGeometry()
{
    if (FHandle && FHandle->geometry() != QRect(FLeft, FTop, FWidth, FHeight))
        FHandle->setGeometry(FLeft, FTop, FWidth, FHeight);
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    const bool sized = std::max(0, AWidth) != FWidth || std::max(0, AHeight) != FHeight;
    TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    syncWidgetGeometry();
    if (sized)
        Realign();
}

void TWinControl::BoundsChanged() { syncWidgetGeometry(); }

void TWinControl::VisibleChanged()
{
    if (FHandle && Parent())
        FHandle->setVisible(FVisible);
}

void TWinControl::EnabledChanged()
{
    if (FHandle)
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
            w->FHandle->setGeometry(w->FLeft, w->FTop, w->FWidth, w->FHeight);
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
        FHandle->update(c->Left(), c->Top(), c->Width(), c->Height());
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
    if (!FHandle)
        return false;
    if (FHandle->hasFocus())
        return true;
    // Offscreen and before activation Qt keeps the focus widget per window.
    QWidget* top = FHandle->window();
    return top->focusWidget() == FHandle && !QApplication::focusWidget();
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
    AlignControls(nullptr, r);
    FAligning = false;
}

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
        FHandle->update();
}

void TWinControl::Update()
{
    if (FHandle && FHandle->isVisible())
        FHandle->repaint();
}

bool TWinControl::DeliverQtMessage(TMessage& m)
{
    FDefaultCalled = false;
    WindowProc()(m);
    return FDefaultCalled;
}

void TWinControl::DefaultHandler(TMessage&) { FDefaultCalled = true; }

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
    case WM_SETFOCUS:
        DoEnter();
        break;
    case WM_KILLFOCUS:
        DoExit();
        break;
    case WM_KEYDOWN: {
        int key = int(m.WParam);
        const TShiftState shift = keyShift(QGuiApplication::queryKeyboardModifiers());
        TCustomForm* form = GetParentForm(this);
        if (form && form != this && form->KeyPreview())
            form->KeyDown(key, shift);
        if (key != 0)
            KeyDown(key, shift);
        if (key == 0)
            return;
        if ((key == VK_RETURN || key == VK_ESCAPE || key == VK_TAB) && form
            && form->Perform(CM_DIALOGKEY, WPARAM(key), 0) != 0)
            return;
        break;
    }
    case WM_KEYUP: {
        int key = int(m.WParam);
        KeyUp(key, keyShift(QGuiApplication::queryKeyboardModifiers()));
        if (key == 0)
            return;
        break;
    }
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
    QPainter painter(FHandle);
    TDeviceContext dc;
    dc.Painter = &painter;
    dc.Device = FHandle;
    Perform(WM_ERASEBKGND, WPARAM(&dc), 0);
    PaintWindow(&dc);
    PaintControls(&dc, nullptr);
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
