#pragma once
// The notification-area icon of the main window, over QSystemTrayIcon.
#include "platform/gui/Forms.h"
#include "platform/gui/Menus.h"

class QSystemTrayIcon;

enum TspBalloonHintIcon { spbitNone, spbitInfo, spbitWarning, spbitError };

class TspTrayIcon : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
public:
    explicit TspTrayIcon(TComponent* AOwner = nullptr);
    ~TspTrayIcon() override;

    // Whether the desktop has a notification area. Tests replace the answer.
    static bool SystemTrayAvailable();
    static std::function<bool()> SystemTrayAvailableHook;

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
    // Marks the icon as holding the minimised program (set by the form controller).
    bool MinimizeToTray() const { return FMinimizeToTray; }
    void SetMinimizeToTray(bool v) { FMinimizeToTray = v; }

    void ShowTrayIcon();
    void HideTrayIcon();
    void UpdateTrayIcon();
    void Refresh() { UpdateTrayIcon(); }
    void ShowMainForm();
    void HideMainForm();
    bool ShowBalloonHint(const String& Title, const String& Text, TspBalloonHintIcon IconType);
    void HideBalloonHint();
    void Loaded() override;

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnBalloonHintClick;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void popupMenuAtCursor();
    QSystemTrayIcon* FTray = nullptr;
    TIcon* FIcon;
    bool FEnabled = true, FIconVisible = true, FShowHint = true, FPopupByLeftButton = false;
    bool FMinimizedOnStart = false, FMinimizeToTray = false;
    String FHint;
    TPopupMenu* FPopupMenu = nullptr;
};
