#pragma once
// Forms, frames, the application object and the screen.
#include "platform/gui/Controls.h"
#include <QHash>
#include <QList>
#include <QMargins>
#include <QRect>

class QScreen;
class TMainMenu;
class TMenuItem;
class TIcon;

class TScrollingWinControl : public TWinControl {
    Q_OBJECT
public:
    explicit TScrollingWinControl(TComponent* AOwner = nullptr) : TWinControl(AOwner) {}
    bool AutoScroll() const { return FAutoScroll; }
    void SetAutoScroll(bool v) { FAutoScroll = v; }
private:
    bool FAutoScroll = false;
};

enum TTileMode { tbHorizontal, tbVertical };
enum : unsigned { MDITILE_VERTICAL = 0, MDITILE_HORIZONTAL = 1 };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
                 poMainFormCenter, poOwnerFormCenter };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TBorderIcon { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
using TBorderIcons = unsigned;
enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;
// A key message (WM_KEYDOWN or WM_SYSKEYDOWN: WParam the key, LParam the key data).
using TShortCutEvent = std::function<void(TMessage& Msg, bool& Handled)>;

class TCustomForm : public TScrollingWinControl {
    Q_OBJECT
public:
    explicit TCustomForm(TComponent* AOwner = nullptr);
    ~TCustomForm() override;

    // A form built in code calls this at the end of its constructor, once its components exist:
    // every owned component gets Loaded (with csLoading set meanwhile), then OnCreate runs.
    // Application->CreateForm calls it when the constructor did not.
    void Created();
    bool IsCreated() const { return FCreated; }

    TCanvas* Canvas() const { return FCanvas; }
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult v);
    virtual int ShowModal();
    bool Modal() const { return FModalLoop != nullptr; }
    void Close();
    virtual bool CloseQuery();
    // Frees the form once the current message has been handled.
    void Release();

    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle v);
    // The program draws and runs the frame itself (a frame controller answers the non-client
    // messages): the window is made without the window manager's frame whatever its BorderStyle,
    // and no size of its own is fixed. Changing it makes the window anew.
    bool OwnFrame() const { return FOwnFrame; }
    void SetOwnFrame(bool v);
    // Whether the window manager may maximise the window while its frame is ours (a task bar's
    // or a key's request): said to the manager, which then leaves the window as it is when the
    // frame has no maximise.
    bool OwnFrameMaximizable() const { return FOwnFrameMaximizable; }
    void SetOwnFrameMaximizable(bool v);
    // What the window manager may do to the window's size and place while its frame is ours:
    // size it (between Min and Max, a zero part meaning no limit; a window that may not be sized
    // keeps the size it has) and move it. Said to the manager (its size hints and functions); a
    // size or place it gives anyway is taken back (the window's bounds never take it). The
    // program's own sizes are not bound by it.
    void SetOwnFrameSizing(bool Sizeable, bool Movable, TPoint Min, TPoint Max);
    bool OwnFrameSizeable() const { return FOwnFrameSizeable; }
    bool OwnFrameMovable() const { return FOwnFrameMovable; }
    // The bounds the window keeps of those the window manager gave it (Proposed).
    QRect OwnFrameKeptBounds(const QRect& Proposed) const;
    // The window manager moved the window to Proposed (its size kept): the move is told as the
    // platform's move loop tells a user's drag, WM_ENTERSIZEMOVE, WM_MOVING with the place (the
    // handler may change it) and WM_EXITSIZEMOVE. A manager that tells each step while a pointer
    // button is held gets a WM_MOVING per step and the end once the buttons are up; one that tells
    // the place only when its drag is over (openbox's Alt+drag) gets the three at once. Answers
    // where the window is to stand.
    QRect ManagerMoved(const QRect& Proposed);
    // The frame the window manager will put around the form's window, known before the window is
    // shown: a manager frames a window, and tells its frame, only once the window is mapped, so a
    // window placed by its outer rectangle would first appear off by the frame. The manager is
    // asked for it (_NET_REQUEST_FRAME_EXTENTS) and its answer waited for, WaitMs at most. False
    // without an answer: no window manager, one that does not answer in time, a window shown
    // already, or one whose frame is the program's.
    bool AskManagerFrame(QMargins& Frame, int WaitMs = 400);
    // The frame the window manager has put around the shown form's window, as it tells it
    // (_NET_FRAME_EXTENTS). False where it tells none.
    bool ManagerFrame(QMargins& Frame);
    TBorderIcons BorderIcons() const { return FBorderIcons; }
    void SetBorderIcons(TBorderIcons v);
    TFormStyle FormStyle() const { return FFormStyle; }
    void SetFormStyle(TFormStyle v);
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition v) { FPosition = v; }
    TWindowState WindowState() const;
    void SetWindowState(TWindowState v);
    bool KeyPreview() const { return FKeyPreview; }
    void SetKeyPreview(bool v) { FKeyPreview = v; }
    bool AlphaBlend() const { return FAlphaBlend; }
    void SetAlphaBlend(bool v);
    int AlphaBlendValue() const { return FAlphaBlendValue; }
    void SetAlphaBlendValue(int v);
    TWinControl* ActiveControl() const { return FActiveControl; }
    // The controls Tab visits, in reading order, and the move to the next (or previous) one from
    // the control that has the keyboard; false when the form has none.
    // The control reached by Tab is told so (the focus comes with the tab reason): an edit selects
    // its text, a hosted page moves its own focus to its first (Shift+Tab: last) element.
    QList<TWinControl*> TabStops();
    bool SelectNextTabStop(bool GoForward);
    // Leaving, which has the keyboard, is being disabled: the keyboard goes to the next tab stop
    // after it in its container (round to the container's first one), else in the container's
    // container, and so on up to the form. It stays where the user was (the buttons under a list),
    // where the toolkit would hand it to the window's next control, wherever that lies. False
    // when no other stop takes it.
    bool FocusNextInGroup(TWinControl* Leaving);
    void SetActiveControl(TWinControl* c);
    void SetActiveControl(TWinControl* c, Qt::FocusReason Reason);
    // A control of this form got the focus (by mouse, Tab or SetFocus): the form performs
    // CM_FOCUSCHANGED with it (LParam), which reaches every control.
    void FocusControlChanged(TWinControl* c);
    // Where the keyboard goes as the form is activated, unless one of its controls was given it
    // since it last had the keyboard (a click, the program's SetFocus): back to the field that had
    // it last (before the form was hidden, minimised or deactivated), else to ActiveControl, else
    // to the first tab stop (as Tab reaches it).
    void FocusFormControl();
    TMainMenu* Menu() const { return FMenu; }
    void SetMenu(TMainMenu* m) { FMenu = m; }
    TIcon* Icon() const { return FIcon; }
    int HelpContext() const { return FHelpContext; }
    void SetHelpContext(int v) { FHelpContext = v; }
    String HelpFile() const { return FHelpFile; }
    void SetHelpFile(const String& v) { FHelpFile = v; }
    bool Active() const;

    // MDI. A form of style fsMDIForm owns an MDI client window (class "MDICLIENT", on the form's
    // client area where its aligned controls leave room, painted clAppWorkSpace); its window
    // procedure can be replaced like any other. A form of style fsMDIChild lives in the MDI client
    // of the application's main form (or, without one, of the first MDI form): its Parent is that
    // client, and it is a form of its own (GetParentForm stops at it). Without an MDI form the
    // style is refused (EInvalidOperation). One child is active: showing a child, a press on an
    // inactive one, BringToFront or WM_MDIACTIVATE to the client activate it; the child left
    // and the child activated get WM_NCACTIVATE (0 / 1), then WM_MDIACTIVATE (WParam the child
    // left, LParam the child activated, either 0), which runs OnDeactivate / OnActivate; hiding or
    // freeing the active child activates the next visible one. The client answers WM_MDIGETACTIVE
    // and WM_MDINEXT (LParam 0: the active child goes to the back and the next one comes up;
    // otherwise the last one comes up), WM_MDICASCADE (the visible children from the last to the
    // active one, each a step of 24 px down and right of the one before, at 4/5 of the client's
    // size, starting again at the top-left when one would pass the client) and WM_MDITILE (the
    // visible children side by side with MDITILE_VERTICAL, one above the other with
    // MDITILE_HORIZONTAL, in the order of MDIChildren); both answer 1 when they placed a child.
    // Tile and Cascade send them to the client (a form controller that took the client over
    // arranges the children its own way).
    HWND ClientHandle();
    void Tile();
    void Cascade();
    TTileMode TileMode() const { return FTileMode; }
    void SetTileMode(TTileMode v) { FTileMode = v; }
    int MDIChildCount() const { return int(FMDIChildren.size()); }
    // The MDI children, the active one first, then in the order they were active last.
    TCustomForm* MDIChildren(int i) const { return FMDIChildren.at(i); }
    TCustomForm* ActiveMDIChild() const { return FActiveMDIChild; }
    // For an MDI child: the MDI form it lives in.
    TCustomForm* MDIForm() const { return FMDIForm; }
    // The menu item that lists the MDI children (the program's own menu code fills it; the
    // platform only keeps the reference, cleared when the item is freed).
    TMenuItem* WindowMenu() const;
    void SetWindowMenu(TMenuItem* v);

    void SetVisible(bool v) override;
    void BringToFront();
    void WndProc(TMessage& Message) override;
    // Public so that controls can run the form's key preview.
    void KeyDown(int& Key, TShiftState Shift) override;
    void KeyPress(QChar& Key) override;

    // Every key press of the form (WM_KEYDOWN or WM_SYSKEYDOWN), before the focused control gets
    // it: OnShortCut first, then the form's Menu. True when the key was taken as a shortcut (the
    // control then never sees it).
    virtual bool IsShortCut(TMessage& Message);

    TShortCutEvent OnShortCut;
    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy_;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TNotifyEvent OnPaint;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;

    // Test seam: runs right after a modal form has been shown and its loop started, so a test
    // can press a button without a person.
    static std::function<void(TCustomForm*)> OnModalShownHook;

protected:
    QWidget* CreateHandleWidget(QWidget* parentWidget) override;
    void CreateParams(TCreateParams& Params) override;
    void CreateWnd() override;
    void PaintWindow(HDC DC) override;
    virtual void DoShow();
    virtual void DoHide();
    virtual void DoClose(TCloseAction& Action);
    void applyWindowFlags();
    // The functions the window manager may apply to a window in our own frame (_MOTIF_WM_HINTS).
    void writeOwnFrameFunctions();
    // The toolkit's size limits of the window from the own frame's sizing, widened to the size the
    // window has.
    void applyOwnFrameLimits();
    void applyPosition();

private:
    friend class TMDIClient;
    void attachToMDIForm();
    void detachFromMDIForm(bool Notify);
    // Makes Child the active MDI child (nullptr: none), with the messages that tell both.
    void activateMDIChild(TCustomForm* Child);
    // The visible child that comes up when Leaving stops being active.
    TCustomForm* nextVisibleMDIChild(TCustomForm* Leaving) const;
    TWinControl* FMDIClient = nullptr;
    QList<TCustomForm*> FMDIChildren;
    QPointer<TCustomForm> FActiveMDIChild;
    TTileMode FTileMode = tbHorizontal;
    TCustomForm* FMDIForm = nullptr;
    QPointer<QObject> FWindowMenu;
    TControlCanvas* FCanvas;
    TModalResult FModalResult = mrNone;
    class QEventLoop* FModalLoop = nullptr;
    TFormBorderStyle FBorderStyle = bsSizeable;
    TBorderIcons FBorderIcons = biSystemMenu | biMinimize | biMaximize;
    TFormStyle FFormStyle = fsNormal;
    TPosition FPosition = poDesigned;
    bool FKeyPreview = false;
    bool FAlphaBlend = false;
    int FAlphaBlendValue = 255;
    bool FCreated = false;
    bool FPositioned = false;
    bool FOwnFrame = false;
    bool FOwnFrameMaximizable = true;
    bool FOwnFrameSizeable = true;
    bool FOwnFrameMovable = true;
    TPoint FOwnFrameMin = {0, 0}, FOwnFrameMax = {0, 0};
    QPointer<TWinControl> FActiveControl;
    QPointer<TWinControl> FFocusedControl;
    // The field that had the keyboard last (a field a control hosts, a page view's document).
    QPointer<QWidget> FFocusedField;
    // A field pressed while the window was inactive: the user's choice for the coming activation.
    QPointer<QWidget> FPressedField;
    void focusFormControl(bool FirstTabStop);
    friend class TFormKeyboardWatch;
    TMainMenu* FMenu = nullptr;
    TIcon* FIcon;
    int FHelpContext = 0;
    String FHelpFile;
};

// The MDI child form that c is part of (c itself when it is one), or nullptr.
TCustomForm* MDIChildFormOf(TControl* c);

class TForm : public TCustomForm {
    Q_OBJECT
public:
    explicit TForm(TComponent* AOwner = nullptr) : TCustomForm(AOwner) {}
};

class TCustomFrame : public TScrollingWinControl {
    Q_OBJECT
public:
    explicit TCustomFrame(TComponent* AOwner = nullptr);
};

class TFrame : public TCustomFrame {
    Q_OBJECT
public:
    explicit TFrame(TComponent* AOwner = nullptr) : TCustomFrame(AOwner) {}
};

class TMonitor {
public:
    int MonitorNum = 0;
    bool Primary = false;
    TRect BoundsRect;
    TRect WorkareaRect;
    int Left() const { return BoundsRect.Left; }
    int Top() const { return BoundsRect.Top; }
    int Width() const { return BoundsRect.Right - BoundsRect.Left; }
    int Height() const { return BoundsRect.Bottom - BoundsRect.Top; }
};

class TScreen : public TComponent {
    Q_OBJECT
public:
    explicit TScreen(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
    ~TScreen() override;
    int MonitorCount() const;
    TMonitor Monitors(int i) const;
    TMonitor MonitorFromPoint(TPoint p) const;
    TMonitor MonitorFromWindow(HWND wnd) const;
    TRect WorkAreaRect() const;
    TRect DesktopRect() const;
    int Width() const;
    int Height() const;
    // The cursor shown over every window while not crDefault (crHourGlass during long work).
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor c);
    // Application cursors by number; numbers > 0 are the program's own (skins load theirs there).
    QCursor Cursors(int index) const;
    void SetCursors(int index, const QCursor& c);
    // An animated cursor: Steps[i] shows for Ms[i] milliseconds, then the next, round and round
    // (on the clock in use). Cursors(index) is the step showing; every window that shows the
    // cursor follows the steps. SetCursors on the number ends the animation.
    void SetAnimatedCursor(int index, const QList<QCursor>& Steps, const QList<int>& Ms);
    int FormCount() const { return FForms.size(); }
    TCustomForm* Forms(int i) const { return FForms.at(i); }
    TCustomForm* ActiveForm() const;
    TWinControl* ActiveControl() const;
    void AddForm(TCustomForm* f);
    void RemoveForm(TCustomForm* f);
private:
    TCursor FCursor = crDefault;
    QList<TCustomForm*> FForms;
    QHash<int, QCursor>* FCursors = nullptr;
    struct CursorAnimation;
    QHash<int, CursorAnimation*> FCursorAnimations;
    void nextCursorStep(int index);
    void stopCursorAnimation(int index);
};

using TMessageEvent = std::function<void(TMessage& Msg, bool& Handled)>;
// A message hook of the application: sees queued input (keys, characters, mouse) and posted
// messages before they are dispatched; Handled swallows the message.
using TMessageHook = std::function<void(HWND Wnd, TMessage& Msg, bool& Handled)>;

// A window that shows a hint: top-level, frameless, never activated.
class THintWindow : public TCustomControl {
    Q_OBJECT
public:
    explicit THintWindow(TComponent* AOwner = nullptr);
    // Shows the hint at Rect (screen coordinates).
    virtual void ActivateHint(TRect Rect, const String& AHint);
    // The rectangle the hint needs at (0, 0), at most MaxWidth wide.
    virtual TRect CalcHintRect(int MaxWidth, const String& AHint);
    void ReleaseHandle() { DestroyHandle(); }
protected:
    void CreateParams(TCreateParams& Params) override;
    void Paint() override;
};
using THintWindowClass = std::function<THintWindow*(TComponent* Owner)>;
// Makes the application's hint windows; replaced to show a hint window of another class.
extern THintWindowClass HintWindowClass;

struct THintInfo {
    TControl* HintControl = nullptr;
    THintWindowClass HintWindowClass;
    TPoint HintPos;           // screen coordinates
    int HintMaxWidth = 0;
    TColor HintColor = clInfoBk;
    TRect CursorRect;
    TPoint CursorPos;         // client coordinates of HintControl
    int ReshowTimeout = 0;
    int HideTimeout = 0;
    String HintStr;
};
using TShowHintEvent = std::function<void(String& HintStr, bool& CanShow, THintInfo& HintInfo)>;
// A request for help (Command HELP_CONTEXT with the context number as Data). The handler answers
// whether help was shown; leaving CallHelp true hands the request to the platform's help viewer.
enum : int { HELP_CONTEXT = 1 };
using THelpEvent = std::function<bool(int Command, std::intptr_t Data, bool& CallHelp)>;
using TWindowHook = std::function<bool(TMessage& Message)>;

class TApplication : public TComponent {
    Q_OBJECT
public:
    explicit TApplication(TComponent* AOwner = nullptr);
    ~TApplication() override;
    void Initialize();
    // Creates a form owned by the application; the first one becomes the main form.
    template <class T>
    void CreateForm(T*& Reference)
    {
        T* f = new T(this);
        Reference = f;
        registerCreatedForm(f);
    }
    void Run();
    void Terminate();
    bool Terminated() const { return FTerminated; }
    void ProcessMessages();
    // Waits for the next event, then handles what is pending.
    void HandleMessage();
    TCustomForm* MainForm() const { return FMainForm; }
    void SetMainForm(TCustomForm* f) { FMainForm = f; }
    bool ShowMainForm() const { return FShowMainForm; }
    void SetShowMainForm(bool v) { FShowMainForm = v; }
    String Title() const { return FTitle; }
    void SetTitle(const String& v);
    String ExeName() const;
    void Minimize();
    void Restore();
    bool Minimized() const { return FMinimized; }
    void BringToFront();
    // The application's hidden window: messages sent to it pass its hooks, then WndProc.
    HWND Handle();
    void HookMainWindow(TWindowHook Hook);
    void UnhookMainWindow();
    // The program's help file, for forms without one of their own.
    String HelpFile() const { return FHelpFile; }
    void SetHelpFile(const String& v) { FHelpFile = v; }
    // The help file of the form the user works in (the modal form that runs, else the active
    // form), else HelpFile.
    String CurrentHelpFile() const;
    // Asks for the help of Context through OnHelp. There is no help viewer of the system's here
    // (no WinHelp, no HTML Help on Linux): a request OnHelp leaves to it (CallHelp) shows nothing
    // and answers false.
    bool HelpContext(int Context);
    int HintPause() const { return FHintPause; }
    void SetHintPause(int v) { FHintPause = v; }
    int HintHidePause() const { return FHintHidePause; }
    void SetHintHidePause(int v) { FHintHidePause = v; }
    // The wait before the hint of the next control shows when the pointer moves on to it from a
    // control whose hint shows (or whose short wait runs).
    int HintShortPause() const { return FHintShortPause; }
    void SetHintShortPause(int v) { FHintShortPause = v; }
    TIcon* Icon() const { return FIcon; }

    // Message hooks: several can be installed, each removed by the number it was given.
    int AddMessageHook(TMessageHook Hook);
    void RemoveMessageHook(int Id);
    int MessageHookCount() const { return FMessageHooks.size(); }
    // Runs OnMessage and the hooks on a message about to be dispatched to Wnd.
    bool FilterMessage(HWND Wnd, TMessage& Msg);
    // Shows the hint of the control under CursorPos (screen) through OnShowHint and
    // HintWindowClass; false when there is none to show.
    bool ActivateHint(TPoint CursorPos);
    void CancelHint();
    THintWindow* HintWindow() const { return FHintWindow; }
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool v) { FShowHint = v; }

    TMessageEvent OnMessage;
    TShowHintEvent OnShowHint;
    THelpEvent OnHelp;
    TNotifyEvent OnMinimize;
    TNotifyEvent OnRestore;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TNotifyEvent OnIdle;

    void WndProc(TMessage& Message);

private:
    void registerCreatedForm(TCustomForm* f);
    TCustomForm* FMainForm = nullptr;
    bool FShowMainForm = true;
    bool FTerminated = false;
    bool FRunning = false;
    bool FMinimized = false;
    String FTitle;
    String FHelpFile;
    HWND FHandle = nullptr;
    QList<QPair<int, TWindowHook>> FHooks;
    QList<QPair<int, TMessageHook>> FMessageHooks;
    int FNextMessageHook = 1;
    THintWindow* FHintWindow = nullptr;
    bool FShowHint = true;
    int FHintPause = 500, FHintHidePause = 2500, FHintShortPause = 50;
    TIcon* FIcon;
};

extern TApplication* Application;
extern TScreen* Screen;
