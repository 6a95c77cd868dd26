#pragma once
// The form controller every skinned window carries: it owns the window's skin store link, the
// notification-area behaviour and the caption-button commands. This first cut keeps the
// window's own frame; the skinned frame is drawn by the full controller.
#include "Components/skin/SkinData.h"
#include "platform/gui/Forms.h"

class TspTrayIcon;
class TPopupMenu;
class TMainMenu;
class TspSkinMainMenuBar;
class TspSkinMenu;
class TMenu;

using TspObjectCommandEvent = std::function<void(int Command, bool& bCancel)>;

class TspSkinForm : public TComponent {
    Q_OBJECT
    Q_PROPERTY(TspSkinData* SkinData READ SkinData WRITE SetSkinData)
    Q_PROPERTY(TspSkinData* MenusSkinData READ MenusSkinData WRITE SetMenusSkinData)
public:
    explicit TspSkinForm(TComponent* AOwner = nullptr);
    ~TspSkinForm() override;

    TspSkinData* SkinData() const { return FSD; }
    void SetSkinData(TspSkinData* v);
    TspSkinData* MenusSkinData() const { return FMenusSD; }
    void SetMenusSkinData(TspSkinData* v) { FMenusSD = v; }
    TspTrayIcon* TrayIcon() const { return FTrayIcon; }
    void SetTrayIcon(TspTrayIcon* v);
    bool AlwaysShowInTray() const { return FAlwaysShowInTray; }
    void SetAlwaysShowInTray(bool v) { FAlwaysShowInTray = v; }
    int MinWidth() const { return FMinWidth; }
    void SetMinWidth(int v) { FMinWidth = v; applyLimits(); }
    int MaxWidth() const { return FMaxWidth; }
    void SetMaxWidth(int v) { FMaxWidth = v; applyLimits(); }
    int MinHeight() const { return FMinHeight; }
    void SetMinHeight(int v) { FMinHeight = v; applyLimits(); }
    int MaxHeight() const { return FMaxHeight; }
    void SetMaxHeight(int v) { FMaxHeight = v; applyLimits(); }
    bool Sizeable() const { return FSizeable; }
    void SetSizeable(bool v) { FSizeable = v; }
    TBorderIcons BorderIcons() const { return FBorderIcons; }
    void SetBorderIcons(TBorderIcons v) { FBorderIcons = v; }
    TMainMenu* MainMenu() const { return FMainMenu; }
    void SetMainMenu(TMainMenu* v) { FMainMenu = v; }
    TspSkinMainMenuBar* MainMenuBar() const { return FMainMenuBar; }
    void SetMainMenuBar(TspSkinMainMenuBar* v) { FMainMenuBar = v; }
    TPopupMenu* SystemMenu() const { return FSystemMenu; }
    void SetSystemMenu(TPopupMenu* v) { FSystemMenu = v; }
    bool AlphaBlend() const { return FAlphaBlend; }
    void SetAlphaBlend(bool v) { FAlphaBlend = v; }
    bool AlphaBlendAnimation() const { return FAlphaBlendAnimation; }
    void SetAlphaBlendAnimation(bool v) { FAlphaBlendAnimation = v; }
    int AlphaBlendValue() const { return FAlphaBlendValue; }
    void SetAlphaBlendValue(int v) { FAlphaBlendValue = v; }

    // Width limits for code that sizes the window (0 = none).
    int GetMinWidth() const { return FMinWidth; }
    int GetMaxWidth() const { return FMaxWidth > 0 ? FMaxWidth : Screen->Width(); }

    void MinimizeToTray();
    void RestoreFromTray();
    // Carries out a caption-button command (0 close, 1 maximise, 2 minimise, 3 system menu,
    // 4 default, 5 roll-up, 6 minimise to the notification area) after OnObjectCommand.
    void DoObjectCommand(int Command);
    // Has every skinned control of the window re-read its skin entry.
    void UpdateSkinControls();

    TNotifyEvent OnMinimizeToTray;
    TNotifyEvent OnRestoreFromTray;
    TspObjectCommandEvent OnObjectCommand;

    // ---- skinned menus of the window ----
    // The window's one menu engine: every skinned menu of the window shows through it.
    TspSkinMenu* SkinMenu() const { return FSkinMenu; }
    // A skinned menu of this window is open (keys go to it).
    bool InMenu() const { return FInMenu; }
    // Every opener calls SkinMenuOpen before showing a menu through the engine; SkinMenuClose runs
    // when the engine reports the menu closed (and when nothing opened after all).
    void SkinMenuOpen();
    void SkinMenuClose();
    void PopupSkinMenu(TMenu* Menu, TPoint P);
    void PopupSkinMenu1(TMenu* Menu, TRect R, bool PopupUp);
    bool MenusAlphaBlend() const;
    void SetMenusAlphaBlend(bool v);
    int MenusAlphaBlendValue() const;
    void SetMenusAlphaBlendValue(int v);
    bool MenusAlphaBlendAnimation() const;
    void SetMenusAlphaBlendAnimation(bool v);
    int MaxMenuItemsInWindow() const;
    void SetMaxMenuItemsInWindow(int v);
    bool UseSkinFontInMenu() const;
    void SetUseSkinFontInMenu(bool v);
    int DefMenuItemHeight() const;
    void SetDefMenuItemHeight(int v);
    TFont* DefMenuItemFont() const;
    void SetDefMenuItemFont(TFont* v);
    TNotifyEvent OnSkinMenuOpen;
    TNotifyEvent OnSkinMenuClose;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void formMessage(TMessage& m);
    // Menu keys and closing (kept apart from the frame's message handling).
    void installAppHook();
    void removeAppHook();
    void appMessageHook(HWND Wnd, TMessage& Msg, bool& Handled);
    void menuKeyDown(int Key);
    void closeMenusOnMessage();
    TspSkinMenu* FSkinMenu = nullptr;
    bool FInMenu = false;
    int FAppHook = 0;
    void applyLimits();
    TCustomForm* form() const { return dynamic_cast<TCustomForm*>(Owner()); }
    TspSkinData* FSD = nullptr;
    TspSkinData* FMenusSD = nullptr;
    TspTrayIcon* FTrayIcon = nullptr;
    bool FAlwaysShowInTray = false, FSizeable = true, FAlphaBlend = false, FAlphaBlendAnimation = false;
    int FMinWidth = 0, FMaxWidth = 0, FMinHeight = 0, FMaxHeight = 0, FAlphaBlendValue = 200;
    TBorderIcons FBorderIcons = biSystemMenu | biMinimize | biMaximize;
    TMainMenu* FMainMenu = nullptr;
    TspSkinMainMenuBar* FMainMenuBar = nullptr;
    TPopupMenu* FSystemMenu = nullptr;
    TWndMethod FOldWindowProc;
    bool FPaintStopped = false;
};

// One of the borderless windows that make up a skinned window's layered border. The skin store's
// broadcast knows them by this class name and sends them nothing; what they draw comes with the
// skinned frame.
class TspFormLayerWindow : public TForm {
    Q_OBJECT
public:
    explicit TspFormLayerWindow(TComponent* AOwner = nullptr);
};

