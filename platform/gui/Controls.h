#pragma once
// Controls: TControl (position, size, visibility, messages), TWinControl (owns a QWidget, the
// window handle; Qt events arrive in WndProc as Windows-numbered messages), TGraphicControl
// (windowless: its parent paints it and hands it the mouse), TCustomControl (windowed with a
// canvas). Owner and parent stay separate: the owner frees, the parent shows.
#include "platform/gui/ActnList.h"
#include "platform/gui/core/Graphics.h"
#include "platform/gui/core/WinApi.h"
#include <QList>
#include <QPointer>
#include <algorithm>

class QWidget;
class TWinControl;
class TPopupMenu;

// Raised for a call the control's state does not allow (a control as its own parent, ShowModal on
// a modal form).
class EInvalidOperation : public Exception { using Exception::Exception; };
class TCustomForm;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum TAnchorKind { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = unsigned;
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftStateFlag { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using TShiftState = unsigned;
enum TTextLayout { tlTop, tlCenter, tlBottom };
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
using TBevelStyle = TBevelCut;
enum TBorderStyle { bsNone_ = 0, bsSingle_ = 1 };  // controls' border (forms use TFormBorderStyle)

using TCursor = int;
enum : TCursor {
    crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6, crSizeNS = -7,
    crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11, crDrag = -12, crNoDrop = -13,
    crHSplit = -14, crVSplit = -15, crMultiDrag = -16, crSQLWait = -17, crNo = -18, crAppStart = -19,
    crHelp = -20, crHandPoint = -21, crSizeAll = -22,
};

using TModalResult = int;
enum : TModalResult {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
    mrAll = 8, mrNoToAll = 9, mrYesToAll = 10, mrClose = 11,
};

// Control style and state flags the controls test.
enum TControlStyleFlag : unsigned {
    csAcceptsControls = 1u << 0, csCaptureMouse = 1u << 1, csDesignInteractive = 1u << 2,
    csClickEvents = 1u << 3, csFramed = 1u << 4, csSetCaption = 1u << 5, csOpaque = 1u << 6,
    csDoubleClicks = 1u << 7, csFixedWidth = 1u << 8, csFixedHeight = 1u << 9, csNoDesignVisible = 1u << 10,
    csReplicatable = 1u << 11, csNoStdEvents = 1u << 12, csDisplayDragImage = 1u << 13,
    csReflector = 1u << 14, csActionClient = 1u << 15, csMenuEvents = 1u << 16, csParentBackground = 1u << 17,
};
using TControlStyle = unsigned;
enum TControlStateFlag : unsigned { csLButtonDown = 1u << 0, csClicked = 1u << 1, csPalette = 1u << 2,
                                    csReadingState = 1u << 3, csAlignmentNeeded = 1u << 4, csFocusing = 1u << 5,
                                    csCreating = 1u << 6, csPaintCopy = 1u << 7, csCustomPaint = 1u << 8 };
using TControlState = unsigned;

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, int& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, QChar& Key)>;

// Dragging a control onto another inside the program (not the window system's drag and drop).
enum TDragMode { dmManual, dmAutomatic };
enum TDragKind { dkDrag, dkDock };
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };
// CM_DRAG: WParam one of these, LParam a TDragRec*; the target answers 1 when it accepts.
enum TDragMessage { dmDragEnter, dmDragLeave, dmDragMove, dmDragDrop, dmDragCancel, dmFindTarget };
// What an OnStartDrag handler may hand in to be dragged instead of the control (not owned by the
// drag; whoever made it frees it, in OnEndDrag for example).
class TDragObject : public TObject {};
class TControl;
struct TDragRec {
    TPoint Pos;                  // screen point
    TObject* Source = nullptr;   // the drag object, or the dragged control
    TControl* Target = nullptr;
    bool Docking = false;
};
using TDragOverEvent = std::function<void(TObject* Sender, TObject* Source, int X, int Y, TDragState State, bool& Accept)>;
using TDragDropEvent = std::function<void(TObject* Sender, TObject* Source, int X, int Y)>;
using TStartDragEvent = std::function<void(TObject* Sender, TDragObject*& DragObject)>;
using TEndDragEvent = std::function<void(TObject* Sender, TObject* Target, int X, int Y)>;
// A control dragged or sent to dock: the control, the place it would take on the site (screen
// coordinates), its alignment there and the docked control it was dropped on.
class TDragDockObject : public TDragObject {
public:
    explicit TDragDockObject(TControl* AControl) : Control(AControl) {}
    TControl* Control;
    TRect DockRect;
    TAlign DropAlign = alNone;
    TControl* DropOnControl = nullptr;
    TPoint GrabOffset;  // where the pointer took the control, in its own coordinates
};
class TWinControl;
using TStartDockEvent = std::function<void(TObject* Sender, TDragDockObject*& DragObject)>;
using TDockOverEvent = std::function<void(TObject* Sender, TDragDockObject* Source, int X, int Y, TDragState State, bool& Accept)>;
using TDockDropEvent = std::function<void(TObject* Sender, TDragDockObject* Source, int X, int Y)>;
using TUnDockEvent = std::function<void(TObject* Sender, TControl* Client, TWinControl* NewTarget, bool& Allow)>;
using TGetSiteInfoEvent = std::function<void(TObject* Sender, TControl* DockClient, TRect& InfluenceRect, TPoint MousePos, bool& CanDock)>;
// The whole steps a wheel turn of Delta makes (a step for every Unit, positive toward the end),
// with the parts of a step turned before it: a finer wheel or a touchpad sends parts of a notch
// (120), which add up in Pending until they make a step; a turn the other way starts anew.
int WheelSteps(int& Pending, int Delta, int Unit);
// How far (in pixels, either way) the mouse moves from where a drag began before it really drags.
int DragThreshold();
void SetDragThreshold(int v);
// The control being dragged now (from BeginDrag to the end of the drag), or nullptr.
TControl* DragControl();

// Size limits of a control, applied whenever its bounds are set (0 = no limit).
class TSizeConstraints {
public:
    int MinWidth() const { return FMinWidth; }
    int MaxWidth() const { return FMaxWidth; }
    int MinHeight() const { return FMinHeight; }
    int MaxHeight() const { return FMaxHeight; }
    void SetMinWidth(int v) { set(FMinWidth, v); }
    void SetMaxWidth(int v) { set(FMaxWidth, v); }
    void SetMinHeight(int v) { set(FMinHeight, v); }
    void SetMaxHeight(int v) { set(FMaxHeight, v); }
    // Clamps a width and height to the limits.
    void Apply(int& W, int& H) const;
    std::function<void()> OnChange;
private:
    void set(int& f, int v)
    {
        if (f == v)
            return;
        f = std::max(0, v);
        if (OnChange)
            OnChange();
    }
    int FMinWidth = 0, FMaxWidth = 0, FMinHeight = 0, FMaxHeight = 0;
};

class TControl : public TComponent {
    Q_OBJECT
    Q_CLASSINFO("PropType:Caption", "TCaption")
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(TBasicAction* Action READ Action WRITE SetAction)
public:
    explicit TControl(TComponent* AOwner = nullptr);
    ~TControl() override;

    TWinControl* Parent() const { return FParent; }
    virtual void SetParent(TWinControl* AParent);

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int v) { SetBounds(v, FTop, FWidth, FHeight); }
    void SetTop(int v) { SetBounds(FLeft, v, FWidth, FHeight); }
    void SetWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
    void SetHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }
    // Applies AutoSize (CanAutoSize) and the Constraints to the size before taking it.
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    TSizeConstraints* Constraints() { return &FConstraints; }
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v);
    // Sizes the control again as AutoSize and the constraints ask.
    void AdjustSize() { SetBounds(FLeft, FTop, FWidth, FHeight); }
    TRect BoundsRect() const { return Rect(FLeft, FTop, FLeft + FWidth, FTop + FHeight); }
    void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }
    virtual TRect ClientRect() const { return Rect(0, 0, FWidth, FHeight); }
    int ClientWidth() const { return ClientRect().Right - ClientRect().Left; }
    int ClientHeight() const { return ClientRect().Bottom - ClientRect().Top; }
    virtual void SetClientWidth(int v) { SetWidth(FWidth - ClientWidth() + v); }
    virtual void SetClientHeight(int v) { SetHeight(FHeight - ClientHeight() + v); }

    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool v);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible and every parent up to a shown form visible.
    bool Showing() const;
    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool v);

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign v);
    TAnchors Anchors() const { return FAnchors; }
    void SetAnchors(TAnchors v);

    String Caption() const { return FText; }
    void SetCaption(const String& v) { SetText(v); }
    String Text() const { return FText; }
    void SetText(const String& v);

    TColor Color() const { return FColor; }
    void SetColor(TColor v);
    TFont* Font() const { return FFont; }
    void SetFont(TFont* v) { FFont->Assign(v); }
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool v);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool v);
    TCursor Cursor() const { return FCursor; }
    virtual void SetCursor(TCursor v);
    String Hint() const { return FHint; }
    void SetHint(const String& v) { FHint = v; }
    bool ShowHint() const { return FShowHint; }
    // Also ends ParentShowHint; the children that follow this control's ShowHint take it.
    void SetShowHint(bool v);
    // True (the default): ShowHint is the parent's, now and whenever the parent's changes.
    bool ParentShowHint() const { return FParentShowHint; }
    void SetParentShowHint(bool v);
    TPopupMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu* v);
    // Where the popup menu opens when the keyboard asks for it (the menu key, Shift+F10:
    // WM_CONTEXTMENU without a point), in client coordinates: the top-left corner; a list opens
    // it at its focused row.
    virtual TPoint KeyboardPopupPoint() { return Point(0, 0); }
    int Tag() const { return FTag; }
    void SetTag(int v) { FTag = v; }
    TControlStyle ControlStyle() const { return FControlStyle; }
    void SetControlStyle(TControlStyle v) { FControlStyle = v; }
    TControlState ControlState() const { return FControlState; }
    void SetControlState(TControlState v) { FControlState = v; }

    TBasicAction* Action() const { return FAction; }
    void SetAction(TBasicAction* v);

    // Runs the message through WindowProc and returns its Result.
    LRESULT Perform(UINT Msg, WPARAM WParam = 0, LPARAM LParam = 0);
    // The window procedure now in use. Take it over by storing the old one and installing your
    // own, which passes what it does not swallow to the old one; give it back by installing the
    // stored one again.
    TWndMethod WindowProc() const { return FWindowProc; }
    void SetWindowProc(TWndMethod m) { FWindowProc = m ? std::move(m) : defaultWindowProc(); }
    virtual void WndProc(TMessage& Message);
    // Where messages nobody handled end up. For a windowed control it lets Qt's own handling of
    // the event run (typing into an edit, for example).
    virtual void DefaultHandler(TMessage& Message);

    virtual void Invalidate();
    void Repaint();
    void Refresh() { Repaint(); }
    virtual void Update();
    TPoint ClientToScreen(TPoint p) const;
    TPoint ScreenToClient(TPoint p) const;
    // Point in this control's client coordinates -> coordinates of its parent window.
    TPoint ClientOrigin() const;
    bool MouseCapture() const;
    void SetMouseCapture(bool v);
    void BringToFront();
    void SendToBack();
    virtual void Click();
    virtual void DblClick();
    bool MouseInControl() const { return FMouseInControl; }

    // Dragging. With dmAutomatic a left press starts a drag after the control's own press
    // handling (see BeginDrag without Immediate: a release before the mouse passed the threshold
    // is a plain click). While it drags, the control under the mouse is asked by CM_DRAG
    // (OnDragOver) whether it takes the source; the cursor shows DragCursor over one that does and
    // crNoDrop elsewhere. Releasing over an accepting control drops (its OnDragDrop); Esc, a
    // release elsewhere or EndDrag(false) cancel. OnEndDrag ends every drag that OnStartDrag began,
    // with the target (nullptr when nothing took it) in the target's client coordinates.
    TDragMode DragMode() const { return FDragMode; }
    void SetDragMode(TDragMode v) { FDragMode = v; }
    TDragKind DragKind() const { return FDragKind; }
    void SetDragKind(TDragKind v) { FDragKind = v; }
    TCursor DragCursor() const { return FDragCursor; }
    void SetDragCursor(TCursor v) { FDragCursor = v; }
    // Immediate: drags at once; otherwise only once the mouse moved Threshold pixels (-1: the
    // DragThreshold setting) from where it is now. Nothing while another drag runs.
    void BeginDrag(bool Immediate, int Threshold = -1);
    bool Dragging() const;
    void EndDrag(bool Drop);
    // The source was dropped on this control (at X, Y of its client area): runs OnDragDrop.
    virtual void DragDrop(TObject* Source, int X, int Y);

    // Docking. With DragKind dkDock a drag (BeginDrag, or dmAutomatic) docks instead: OnStartDock
    // may hand in its own TDragDockObject; the target is the nearest window under the pointer
    // that is a DockSite (not the control itself nor one inside it) and whose OnGetSiteInfo lets
    // it (CanDock, and the pointer inside InfluenceRect, the site's screen rectangle unless
    // changed); the site is asked by OnDockOver (Accept starts true). A release over an accepting
    // site docks the control there at the drop point less where it was taken; a release over no
    // site floats it (ManualFloat) at that place; Esc cancels. OnEndDock ends every dock drag, with
    // the site (nullptr when cancelled or floated) in the site's client coordinates.
    // ManualDock puts the control on NewDockSite without a drag: the site it leaves is asked by
    // OnUnDock (which may refuse: then nothing happens and the answer is false), the control's
    // parent becomes the site (aligned ControlSide unless alNone), the site hears OnDockDrop and
    // the control OnEndDock.
    bool ManualDock(TWinControl* NewDockSite, TControl* DropControl = nullptr, TAlign ControlSide = alNone);
    // Takes the control off its site into a tool window of its own whose client is ScreenPos
    // (the window goes when the control docks elsewhere or is freed).
    bool ManualFloat(const TRect& ScreenPos);
    // The site the control is docked on, nullptr when it is not docked.
    TWinControl* HostDockSite() const;
    bool Floating() const;

    void Loaded() override;

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TNotifyEvent OnResize;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;
    TStartDragEvent OnStartDrag;
    TEndDragEvent OnEndDrag;
    TStartDockEvent OnStartDock;
    TEndDragEvent OnEndDock;
    // Asked before a new size is taken (after AutoSize): may change it, or refuse it (Resize
    // false: the control keeps its size, the place is still taken).
    std::function<void(TObject* Sender, int& NewWidth, int& NewHeight, bool& Resize)> OnCanResize;
    // Asked for the limits of this size change, starting from Constraints (0 = no limit).
    std::function<void(TObject* Sender, int& MinWidth, int& MinHeight, int& MaxWidth, int& MaxHeight)> OnConstrainedResize;

protected:
    // Whether the control takes the source at X, Y: Accept starts as "OnDragOver is assigned",
    // which may change it.
    virtual void DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept);
    virtual void DoStartDrag(TDragObject*& DragObject);
    virtual void DoEndDrag(TObject* Target, int X, int Y);
    virtual void DoStartDock(TDragDockObject*& DragObject);
    virtual void DoEndDock(TObject* Target, int X, int Y);
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    virtual void Resize();
    // With AutoSize on: the size the control wants for the one proposed; false keeps the proposal.
    virtual bool CanAutoSize(int& NewWidth, int& NewHeight);
    virtual void ActionChange(TObject* Sender, bool CheckDefaults);
    virtual void TextChanged() {}
    virtual void FontChanged();
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // Re-lays out the parent after a change of alignment, visibility or size.
    virtual void RequestAlign();
    // True for windowed controls; a windowless control lives on its parent's window.
    virtual bool IsWindowed() const { return false; }
    virtual void BoundsChanged() {}
    virtual void VisibleChanged() {}
    virtual void EnabledChanged() {}
    void ApplyAnchorRules(int oldParentW, int oldParentH, int newParentW, int newParentH);
    void UpdateAnchorRules();

    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    bool FVisible = true;
    bool FEnabled = true;
    bool FMouseInControl = false;
    TControlStyle FControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;
    TControlState FControlState = 0;

private:
    friend class TWinControl;
    friend class DragLoop;
    TWndMethod defaultWindowProc();
    void handleMouse(TMessage& m);
    void beginDragAt(bool Immediate, int Threshold, TPoint From);
    TWinControl* FParent = nullptr;
    TWndMethod FWindowProc;
    TAlign FAlign = alNone;
    TAnchors FAnchors = akLeft | akTop;
    int FAnchorRight = 0, FAnchorBottom = 0;
    bool FAnchorKnown = false;
    String FText;
    TColor FColor = clWindow;
    TFont* FFont;
    TSizeConstraints FConstraints;
    bool FAutoSize = false;
    bool FParentFont = true;
    bool FParentColor = false;
    TCursor FCursor = crDefault;
    TDragMode FDragMode = dmManual;
    TDragKind FDragKind = dkDrag;
    QPointer<TWinControl> FHostDockSite;
    TCursor FDragCursor = crDrag;
    String FHint;
    bool FShowHint = false;
    bool FParentShowHint = true;
    TPopupMenu* FPopupMenu = nullptr;
    int FTag = 0;
    QPointer<TBasicAction> FAction;
    int FActionListener = 0;
};

// The shift state of a key message: Alt from the key data, Shift and Ctrl from the keyboard state
// as it was when the key was dispatched (GetKeyState).
TShiftState KeyDataToShiftState(LPARAM KeyData);
// Shift state from Qt modifiers and buttons (used when turning events into messages).
TShiftState ShiftStateFromKeys(WPARAM mkFlags);
TShiftState KeysToShiftState(Cardinal mk);
// Qt cursor of a cursor number (Screen->Cursors for positive numbers).
class QCursor;
QCursor CursorFor(TCursor c);

// How a window is made (the class library's CreateParams): WS_POPUP makes a top-level window
// whose Left/Top are screen coordinates; with WS_EX_TOOLWINDOW it is a frameless tool window
// that is shown without activation and never takes the focus from the form below it.
struct TCreateParams {
    String Caption;
    Cardinal Style = 0;
    Cardinal ExStyle = 0;
    Cardinal WindowClassStyle = 0;
    int X = 0, Y = 0, Width = 0, Height = 0;
    HWND WndParent = nullptr;
    String WinClassName;
};

class TWinControl : public TControl {
    Q_OBJECT
    Q_PROPERTY(bool TabStop READ TabStop WRITE SetTabStop)
    Q_PROPERTY(int TabOrder READ TabOrder WRITE SetTabOrder)
public:
    explicit TWinControl(TComponent* AOwner = nullptr);
    ~TWinControl() override;

    // The window handle, created on first use together with the parents' handles.
    HWND Handle();
    bool HandleAllocated() const { return FHandle != nullptr; }
    void HandleNeeded() { Handle(); }
    // Frees the window; it is made again on next use.
    void DestroyHandle();
    // Makes the window again, applying CreateParams anew (a window that existed comes back).
    void RecreateWnd();

    int ControlCount() const { return FControls.size(); }
    TControl* Controls(int i) const { return FControls.at(i); }
    bool ContainsControl(TControl* c) const;
    // The visible, enabled (or AllowDisabled) child at a client point, topmost first; windowless
    // children only unless AllowWinControls.
    TControl* ControlAtPos(TPoint pos, bool AllowDisabled, bool AllowWinControls = false) const;
    TControl* FindChildControl(const String& name) const;
    // Sends the message to every child until one answers with a non-zero Result.
    void Broadcast(TMessage& Message);

    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool v);
    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int v) { FTabOrder = v; }
    virtual bool CanFocus() const;
    virtual void SetFocus();
    virtual bool Focused() const;
    TBrush* Brush() const { return FBrush; }
    bool DoubleBuffered() const { return FDoubleBuffered; }
    void SetDoubleBuffered(bool v) { FDoubleBuffered = v; }
    bool ParentBackground() const { return FControlStyle & csParentBackground; }
    void SetParentBackground(bool v);
    // The three-dimensional look of the control's border (True, the default): a bordered list box
    // has a sunken two-pixel edge, without Ctl3D a flat one-pixel frame in clWindowFrame. Setting
    // it ends ParentCtl3D and reaches the children that follow it.
    bool Ctl3D() const { return FCtl3D; }
    void SetCtl3D(bool v);
    // True (the default): Ctl3D is the parent's, now and whenever the parent's changes.
    bool ParentCtl3D() const { return FParentCtl3D; }
    void SetParentCtl3D(bool v);
    // Whether controls dragged to dock (DragKind dkDock) may dock here (see TControl::ManualDock).
    bool DockSite() const { return FDockSite; }
    void SetDockSite(bool v) { FDockSite = v; }
    // The controls docked here, in the order they came.
    int DockClientCount() const { return int(FDockClients.size()); }
    TControl* DockClients(int i) const { return FDockClients.at(i); }
    TDockOverEvent OnDockOver;
    TDockDropEvent OnDockDrop;
    TUnDockEvent OnUnDock;
    TGetSiteInfoEvent OnGetSiteInfo;
    // The docking client was dropped on this site at X, Y of its client area: it becomes a child
    // here, then OnDockDrop runs.
    virtual void DockDrop(TDragDockObject* Source, int X, int Y);
    // Whether a control may leave this site for NewTarget (OnUnDock); when it may, it is no
    // longer one of the site's clients.
    virtual bool DoUnDock(TWinControl* NewTarget, TControl* Client);
protected:
    virtual void DockOver(TDragDockObject* Source, int X, int Y, TDragState State, bool& Accept);
    virtual void GetSiteInfo(TControl* Client, TRect& InfluenceRect, TPoint MousePos, bool& CanDock);
public:

    void DisableAlign() { ++FAlignLevel; }
    void EnableAlign();
    void Realign();

    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    // The client area inside the non-client area that WM_NCCALCSIZE answered.
    TRect ClientRect() const override;
    // After the non-client area changed: child windows move into the new client area and the
    // aligned children are laid out again.
    virtual void NonClientChanged();
    void Invalidate() override;
    void Update() override;
    void WndProc(TMessage& Message) override;
    void DefaultHandler(TMessage& Message) override;
    // Paints the windowless children into the DC (each with its origin moved to its own top-left
    // and clipped to its bounds), starting after First (all when nullptr).
    void PaintControls(HDC DC, TControl* First);

    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;

    // Called by the event bridge: true when Qt should carry on with the event.
    bool DeliverQtMessage(TMessage& m);
    // A key press as the class library dispatches it to the focused control: Tab, arrows, Enter
    // and Esc that the control does not want (CM_WANTSPECIALKEY, WM_GETDLGCODE) go to the form as
    // CM_DIALOGKEY first, and one answered there goes no further; Alt+letter goes to the form as
    // CM_DIALOGCHAR (the accelerators), a plain character only to the control as WM_CHAR. True
    // when Qt should carry on.
    bool DispatchKeyPress(int VirtualKey, const String& Text, Qt::KeyboardModifiers Modifiers);
    void InsertControl(TControl* c);
    void RemoveControl(TControl* c);

protected:
    // Makes the widget that is the window handle; native controls return a Qt control here.
    virtual QWidget* CreateHandleWidget(QWidget* parentWidget);
    virtual void CreateParams(TCreateParams& Params);
    // After the handle exists (the class library's CreateWnd/CreateWindowHandle).
    virtual void CreateWnd();
    virtual void DestroyWnd() {}
    // True for controls whose widget paints itself (Qt controls): WM_PAINT goes to Qt.
    virtual bool NativePaint() const { return false; }
    void PaintHandler(TMessage& Message);
    virtual void PaintWindow(HDC DC);
    virtual void AlignControls(TControl* AControl, TRect& Rect);
    // The rectangle that alignment shares out among the aligned children (the client rectangle
    // unless a control keeps a border or a caption of its own).
    virtual void AdjustClientRect(TRect& Rect);
    virtual void KeyDown(int& Key, TShiftState Shift);
    virtual void KeyUp(int& Key, TShiftState Shift);
    virtual void KeyPress(QChar& Key);
    virtual void DoEnter();
    virtual void DoExit();
    bool IsWindowed() const override { return true; }
    void VisibleChanged() override;
    void EnabledChanged() override;
    void BoundsChanged() override;
    void FontChanged() override;
    void SetCursor(TCursor v) override;
    // WM_GETDLGCODE of a control that does not answer it: what its Qt control handles itself.
    UINT NativeDlgCode();
    // A Qt widget inside the control's window whose keys, focus, context menu and mouse are the
    // control's messages (it sees them only through DefaultHandler). Call it once the window exists.
    void HostWidget(QWidget* w);
    // True when the mouse message went to a windowless child.
    bool IsControlMouseMsg(TMessage& Message);

private:
    friend class TControl;
    class WindowTarget;
    void syncWidgetGeometry();
    QWidget* FHandle = nullptr;
    WindowTarget* FTarget = nullptr;
    QObject* FBridge = nullptr;
    QList<TControl*> FControls;
    TBrush* FBrush;
    bool FTabStop = false;
    int FTabOrder = -1;
    bool FDoubleBuffered = false;
    bool FCtl3D = true, FParentCtl3D = true;
    bool FDockSite = false;
    QList<QPointer<TControl>> FDockClients;
    friend class DragLoop;
    int FAlignLevel = 0;
    bool FAligning = false;
    bool FDefaultCalled = false;
    QPointer<TControl> FMouseControl;   // windowless child under the mouse
    int FClientW = -1, FClientH = -1;  // last laid-out client size, for anchors
    bool FPopup = false;  // made with WS_POPUP: a top-level window
};

class TControlCanvas : public TCanvas {
    Q_OBJECT
public:
    TControl* Control() const { return FControl; }
    void SetControl(TControl* c) { FControl = c; }
private:
    TControl* FControl = nullptr;
};

class TGraphicControl : public TControl {
    Q_OBJECT
public:
    explicit TGraphicControl(TComponent* AOwner = nullptr);
    ~TGraphicControl() override;
    TCanvas* Canvas() const { return FCanvas; }
    void WndProc(TMessage& Message) override;
protected:
    virtual void Paint() {}
private:
    TControlCanvas* FCanvas;
};

class TCustomControl : public TWinControl {
    Q_OBJECT
public:
    explicit TCustomControl(TComponent* AOwner = nullptr);
    ~TCustomControl() override;
    TCanvas* Canvas() const { return FCanvas; }
protected:
    virtual void Paint() {}
    void PaintWindow(HDC DC) override;
private:
    TControlCanvas* FCanvas;
};

// The control behind a window handle, or nullptr.
TWinControl* FindControl(HWND wnd);
// The form a control sits on (walking parents), or nullptr.
TCustomForm* GetParentForm(TControl* c);
// The control that holds the mouse capture (windowed or windowless), or nullptr.
TControl* GetCaptureControl();
void SetCaptureControl(TControl* c);
// The virtual-key code of a Qt key, by the key that was pressed, not the character it typed:
// letters and digits their own codes, punctuation the code of its key on the US keyboard ("&" and
// "7" both VK_7, ";" and ":" VK_OEM_1), the keypad's keys (KeypadModifier) VK_NUMPAD0..9, VK_ADD and
// its kin, and 0 for a key with no code (a character beyond ASCII, a dead key): never the code of
// another key. The character itself arrives as WM_CHAR.
int VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// The character (a CM_DIALOGCHAR WParam) is the accelerator of the caption: the one after an "&"
// that is not doubled, compared without regard to case.
bool IsAccel(WPARAM VK, const String& Str);
