#pragma once
// The notification-area icon of the main window, over QSystemTrayIcon. What the desktop reports
// on the icon becomes the callback message (WM_TRAYNOTIFY, LParam the mouse message) on the
// icon's own hidden window, whose procedure separates single from double clicks, raises the
// mouse events and opens the icon's menu; tests feed that message directly.
#include "platform/gui/Controls.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/Forms.h"
#include "platform/gui/ImgList.h"
#include "platform/gui/Menus.h"

class QSystemTrayIcon;

enum TspBalloonHintIcon { spbitNone, spbitInfo, spbitWarning, spbitError };

using TCycleEvent = std::function<void(TObject* Sender, int NextIndex)>;

// What the notification area was last given for the icon: the flags, the tip and the balloon's
// texts as cut to their fields, the balloon's icon kind and the picture.
struct TspNotifyIconData {
    enum : UINT { NIF_MESSAGE = 1, NIF_ICON = 2, NIF_TIP = 4, NIF_INFO = 0x10 };
    static constexpr int TipLength = 127, InfoLength = 255, InfoTitleLength = 63;
    UINT uID = 1;
    UINT uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    UINT uCallbackMessage = 0;
    QImage hIcon;
    String szTip, szInfo, szInfoTitle;
    int dwInfoFlags = 0;
};

class TspTrayIcon : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
public:
    // The callback message on the icon's window, and the balloon click among its LParams.
    static constexpr UINT WM_TRAYNOTIFY = WM_USER + 1024;
    static constexpr UINT NIN_BALLOONUSERCLICK = WM_USER + 5;

    explicit TspTrayIcon(TComponent* AOwner = nullptr);
    ~TspTrayIcon() override;

    // Whether the desktop has a notification area. Tests replace the answer.
    static bool SystemTrayAvailable();
    static std::function<bool()> SystemTrayAvailableHook;

    // The icon's hidden window: the callback messages arrive here.
    HWND Handle() const { return FHandle; }
    const TspNotifyIconData& IconData() const { return FIconData; }
    // Whether the icon stands in the notification area now.
    bool InNotificationArea() const;
    // Where the icon stands on the screen; an empty rectangle when the desktop does not say.
    TRect IconScreenRect() const;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v) { FEnabled = v; }
    TIcon* Icon() const { return FIcon; }
    void SetIcon(TIcon* v);
    bool IconVisible() const { return FIconVisible; }
    void SetIconVisible(bool v);
    String Hint() const { return FHint; }
    void SetHint(const String& v);
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool v);
    TPopupMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu* v);
    bool PopupByLeftButton() const { return FPopupByLeftButton; }
    void SetPopupByLeftButton(bool v) { FPopupByLeftButton = v; }
    bool MinimizedOnStart() const { return FMinimizedOnStart; }
    void SetMinimizedOnStart(bool v) { FMinimizedOnStart = v; }
    // Marks the icon as holding the minimised program (set by the form controller): a
    // minimised application then goes to the notification area.
    bool MinimizeToTray() const { return FMinimizeToTray; }
    void SetMinimizeToTray(bool v) { FMinimizeToTray = v; }
    TCustomImageList* IconList() const { return FIconList; }
    void SetIconList(TCustomImageList* v);
    int IconIndex() const { return FIconIndex; }
    void SetIconIndex(int v);
    bool CycleIcons() const { return FCycleIcons; }
    void SetCycleIcons(bool v);
    Cardinal AnimateTimerInterval() const { return FAnimateTimer->Interval(); }
    void SetAnimateTimerInterval(Cardinal v) { FAnimateTimer->SetInterval(v); }
    bool DesignPreview() const { return FDesignPreview; }
    void SetDesignPreview(bool v);

    virtual bool UseApplicationIcon() { return true; }
    virtual void ShowTrayIcon();
    virtual void HideTrayIcon();
    virtual void UpdateTrayIcon();
    void Refresh() { UpdateTrayIcon(); }
    void ShowMainForm();
    void HideMainForm();
    bool ShowBalloonHint(const String& Title, const String& Text, TspBalloonHintIcon IconType);
    void HideBalloonHint();
    // A 16 x 16 icon from Bitmap, MaskColor transparent.
    bool BitmapToIcon(TBitmap* Bitmap, TIcon* Icon, TColor MaskColor);
    void Loaded() override;

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnBalloonHintClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TCycleEvent OnCycle;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    virtual void Click();
    virtual void DblClick();
    virtual void DoCycle(int NextIndex);
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void MouseMove(TShiftState Shift, int X, int Y);
    virtual void DoMinimizeToTray();

private:
    friend struct TspTrayIconAppHook;
    enum TNotifyOp { NIM_ADD, NIM_MODIFY, NIM_DELETE };
    void WndProc(TMessage& Message);
    void trayMessage(UINT MouseMessage);
    // A press or click the desktop reports for the icon.
    void trayActivated(int Reason);
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    // Reacts to a message of the application's hidden window (before its own procedure).
    void AppMessage(const TMessage& Message);
    void ClickTimerTick();
    void AnimateTimerTick();
    void PopupAtCursor();
    bool PrepareIconData();
    bool ShellNotify(TNotifyOp Op);
    void applyIcon();

    HWND FHandle = nullptr;
    QSystemTrayIcon* FTray = nullptr;
    TIcon* FIcon;
    TTimer* FClickTimer;
    TTimer* FAnimateTimer;
    TspNotifyIconData FIconData;
    bool FEnabled = true, FIconVisible = true, FShowHint = true, FPopupByLeftButton = false;
    bool FMinimizedOnStart = false, FMinimizeToTray = false;
    bool FCycleIcons = false, FDesignPreview = false, FSettingPreview = false, FSettingMDIForm = true;
    bool FClickStart = false, FClickReady = false, FIsDblClick = false;
    String FHint;
    TPopupMenu* FPopupMenu = nullptr;
    TCustomImageList* FIconList = nullptr;
    int FIconIndex = 0;
};
