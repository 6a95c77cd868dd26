#pragma once
#include <array>
#include <memory>
// The form controller every skinned window carries: it takes over the window's messages, makes
// the window frameless and draws, hit-tests and runs its frame itself (from the skin, or in the
// built-in look), keeps the window states and the size limits, and owns the window's skin store
// link and the notification-area behaviour. The frame geometry, hit testing, painting, client
// background and window states live in their own units (spFrame*.cpp, spForm*.cpp).
#include "Components/skin/SkinData.h"
#include "Components/skin/spFormLayerBorder.h"
#include "Components/skin/spFrameObjects.h"
#include "platform/gui/Forms.h"
#include "platform/rtl/Clock.h"
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>

class TspTrayIcon;
class TPopupMenu;
class TMainMenu;
class TspSkinMainMenuBar;
class TspSkinStatusBar;
class TspSkinMDITabsBar;
class TspSkinMenu;
class TMenu;
class TspLayerManager;
class TMenuItem;
class TspSkinPopupMenu;
class TspSkinHint;

using TspObjectCommandEvent = std::function<void(int Command, bool& bCancel)>;
using TspCaptionPaintEvent = std::function<void(TCanvas* Cnvs, TRect R, bool AActive)>;
using TspChangeClientRectEvent = std::function<void(TRect NewClientRect)>;
using TspOnAcceptToMDITabsBar = std::function<void(bool& Accept)>;

// Between the controllers of an MDI application: the MDI client area changed (to each child), a
// child was maximised, a child left the maximised state (to the main form).
enum : UINT {
    WM_MDICHILDREFIT = WM_USER + 206,
    WM_MDICHILDMAXIMIZED = WM_USER + 207,
    WM_MDICHILDRESTORED = WM_USER + 208,
};
// A layered window was shown for a form still hidden (Tag -10000): the application's windows come
// to the front again. CM_SKINFORMQUERY asks a form whether its frame is the skin's (12853) or
// the system's (12852).
enum : UINT {
    WM_LAYEREDFORMSHOWN = WM_USER + 402,
    CM_SKINFORMQUERY = 0xB1B2,
};
// A form whose Tag is this counts as shown for its layered border while it is still hidden.
constexpr int kLayeredFormShownTag = -10000;
// Events of the frame objects: each names the object (its IDName).
using TspMouseDownEvent = std::function<void(const String& IDName, int X, int Y, TRect ObjectRect, TMouseButton Button)>;
using TspMouseUpEvent = TspMouseDownEvent;
using TspMouseMoveEvent = std::function<void(const String& IDName, int X, int Y, TRect ObjectRect)>;
using TspMouseEnterEvent = std::function<void(const String& IDName)>;
using TspMouseLeaveEvent = TspMouseEnterEvent;
using TspPaintEvent = std::function<void(const String& IDName, TCanvas* Canvas, TRect ObjectRect)>;
using TspGetObjectRestoreModeEvent = std::function<void(int Command, bool& bRestoreMode)>;
using TspValueChangeEvent = std::function<void(const String& IDName, int Value)>;
using TspSwitchChangeStateEvent = std::function<void(const String& IDName, TSwitchState State)>;
using TspSetRollStateEvent = std::function<void(bool bValue)>;
using TspActivateCustomObjectEvent = std::function<void(const String& IDName, bool& ObjectVisible)>;

// A control tied to a named area of a skin painted into the client, and the area's rectangle.
struct TspAreaLink {
    QPointer<TControl> Control;
    TRect Rect;
};

// Border icons of the controller beyond the form's own (biSystemMenu, biMinimize, biMaximize).
constexpr TBorderIcons biRollUp = 16;
constexpr TBorderIcons biMinimizeToTray = 32;

enum TspClientInActiveEffect { spieSemiTransparent, spieBlur };
// Where a window first shows: where it was placed, or centred on its monitor's screen or work area.
enum TspPositionInMonitor { sppDefault, sppScreenCenter, sppDesktopCenter };
class TspClientInActivePanel;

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
    void SetMenusSkinData(TspSkinData* v);
    TspTrayIcon* TrayIcon() const { return FTrayIcon; }
    void SetTrayIcon(TspTrayIcon* v);
    bool AlwaysShowInTray() const { return FAlwaysShowInTray; }
    void SetAlwaysShowInTray(bool v) { FAlwaysShowInTray = v; }
    // Size limits (0 = none): answered to WM_GETMINMAXINFO, and told the window manager at once
    // for a window whose frame is ours.
    int MinWidth() const { return FMinWidth; }
    void SetMinWidth(int v)
    {
        FMinWidth = v;
        syncOwnFrameSizing();
    }
    int MaxWidth() const { return FMaxWidth; }
    void SetMaxWidth(int v)
    {
        FMaxWidth = v;
        syncOwnFrameSizing();
    }
    int MinHeight() const { return FMinHeight; }
    void SetMinHeight(int v)
    {
        FMinHeight = v;
        syncOwnFrameSizing();
    }
    int MaxHeight() const { return FMaxHeight; }
    void SetMaxHeight(int v)
    {
        FMaxHeight = v;
        syncOwnFrameSizing();
    }
    bool Sizeable() const { return FSizeable; }
    void SetSizeable(bool v)
    {
        FSizeable = v;
        syncOwnFrameSizing();
    }
    TBorderIcons BorderIcons() const { return FBorderIcons; }
    void SetBorderIcons(TBorderIcons v);
    TMainMenu* MainMenu() const { return FMainMenu; }
    void SetMainMenu(TMainMenu* v);
    TspSkinMainMenuBar* MainMenuBar() const { return FMainMenuBar; }
    void SetMainMenuBar(TspSkinMainMenuBar* v);
    // The status bar whose size grip is hidden while the window is maximised.
    TspSkinStatusBar* StatusBar() const;
    void SetStatusBar(TspSkinStatusBar* v);
    TPopupMenu* SystemMenu() const { return FSystemMenu; }
    void SetSystemMenu(TPopupMenu* v);
    bool UseDefaultSysMenu() const { return FUseDefaultSysMenu; }
    void SetUseDefaultSysMenu(bool v) { FUseDefaultSysMenu = v; }
    bool UseDefaultObjectHint() const { return FUseDefaultObjectHint; }
    void SetUseDefaultObjectHint(bool v) { FUseDefaultObjectHint = v; }
    // The frame objects' and caption buttons' hints, shown through the linked skinned hint.
    bool ShowObjectHint() const { return FShowObjectHint; }
    void SetShowObjectHint(bool v) { FShowObjectHint = v; }
    TspSkinHint* SkinHint() const { return FSkinHint; }
    void SetSkinHint(TspSkinHint* v);
    // An open drop-down of a skinned combo box or edit of an MDI form closes with the form's menus.
    void CancelChildDropDowns();
    // Pops Menu's items through the form's skinned menu engine at the screen point (X, Y), after
    // the menu's OnPopup (with the controller as sender) and closing any open skinned menu.
    void DoPopupMenu(TPopupMenu* Menu, int X, int Y);
    // The version of the skinned-forms library: "10.47", whatever program carries it.
    static String GetProductVersion();
    // Sets or clears the drop-shadow class style of the form's window; AHideFormBefore hides the
    // form around the change. The window system draws the shadow where it draws one.
    void EnableShadow(bool AShowShadow, bool AHideFormBefore);
    bool HaveShadow() const { return FHaveShadow; }
    // The skin's cursors over the frame: the hot object's, else the skin's own.
    bool UseSkinCursors() const { return FUseSkinCursors; }
    void SetUseSkinCursors(bool v) { FUseSkinCursors = v; }
    // The frame (caption and the parts that size nothing) shows the form's cursor.
    bool UseFormCursorInNCArea() const { return FUseFormCursorInNCArea; }
    void SetUseFormCursorInNCArea(bool v) { FUseFormCursorInNCArea = v; }
    void UpdateSkinCursor();
    // Forgets every object's hot and morph state (the window lost or took the activation).
    void ResetObjectStates();
    // Placement at the first show (and the first restore).
    TspPositionInMonitor PositionInMonitor() const { return FPositionInMonitor; }
    void SetPositionInMonitor(TspPositionInMonitor v) { FPositionInMonitor = v; }
    void ApplyPositionInMonitor();
    TPoint GetPositionInMonitor(int AX, int AY, int AW, int AH) const;
    // The rectangle of the skin's area of that name (the last of several), empty without one.
    TRect GetAreaRect(const String& AIDName) const;
    // Enables or disables the frame object of that name (no repaint); an unknown name does nothing.
    void SetEnabled(const String& AIDName, bool Value);
    // Tells the windowed controls on the form that the background behind them changed.
    void BroadcastBackgroundChanged();
    bool AlphaBlend() const { return FAlphaBlend; }
    void SetAlphaBlend(bool v);
    bool AlphaBlendAnimation() const { return FAlphaBlendAnimation; }
    void SetAlphaBlendAnimation(bool v) { FAlphaBlendAnimation = v; }
    int AlphaBlendValue() const { return FAlphaBlendValue; }
    void SetAlphaBlendValue(int v);
    bool SupportNCArea() const { return FSupportNCArea; }
    void SetSupportNCArea(bool v);
    bool ShowIcon() const { return FShowIcon; }
    // The caption's icon: the form's, else the application's, else the desktop's generic
    // application icon, taken once at the small-icon size.
    void CreateFormIcon();
    void DrawFormIcon(TCanvas* Canvas, int X, int Y);
    TIcon* FormIcon() const { return FIcon.get(); }
    // The style's small-icon size, the default caption button's when the style has none.
    TPoint GetSmallIconSize() const;
    void SetShowIcon(bool v);
    bool HideCaptionButtons() const { return FHideCaptionButtons; }
    void SetHideCaptionButtons(bool v);
    bool DisableSystemMenu() const { return FDisableSystemMenu; }
    void SetDisableSystemMenu(bool v);
    bool AlwaysMinimizeToTray() const { return FAlwaysMinimizeToTray; }
    void SetAlwaysMinimizeToTray(bool v) { FAlwaysMinimizeToTray = v; }
    bool Magnetic() const { return FMagnetic; }
    void SetMagnetic(bool v) { FMagnetic = v; }
    int MagneticSize() const { return FMagneticSize; }
    void SetMagneticSize(int v) { FMagneticSize = v; }
    bool MaximizeOnFullScreen() const { return FMaximizeOnFullScreen; }
    void SetMaximizeOnFullScreen(bool v)
    {
        FMaximizeOnFullScreen = v;
        syncOwnFrameSizing();
    }
    bool MinimizeDefault() const { return FMinimizeDefault; }
    void SetMinimizeDefault(bool v) { FMinimizeDefault = v; }
    int ClientHeight() const { return FClientHeight; }
    void SetClientHeight(int v) { FClientHeight = v; }
    int ClientWidth() const { return FClientWidth; }
    void SetClientWidth(int v) { FClientWidth = v; }
    TBitmap* LogoBitMap() const { return FLogoBitMap; }
    void SetLogoBitMap(TBitmap* v);
    bool LogoBitMapTransparent() const { return FLogoBitMapTransparent; }
    void SetLogoBitMapTransparent(bool v) { FLogoBitMapTransparent = v; }
    bool ClientInActiveEffect() const { return FClientInActiveEffect; }
    void SetClientInActiveEffect(bool v) { FClientInActiveEffect = v; }
    TspClientInActiveEffect ClientInActiveEffectType() const { return FClientInActiveEffectType; }
    void SetClientInActiveEffectType(TspClientInActiveEffect v) { FClientInActiveEffectType = v; }
    TFont* DefCaptionFont() const { return FDefCaptionFont; }
    void SetDefCaptionFont(TFont* v);
    TFont* DefInActiveCaptionFont() const { return FDefInActiveCaptionFont; }
    void SetDefInActiveCaptionFont(TFont* v);

    // The skinnable switch (the skin store's choice): off, the window manager's frame returns
    // and the controller leaves frame, hit testing and painting alone. The window is made anew
    // in both directions.
    bool GetSkinnableForm() const { return FSkinnableForm; }
    // The window manager draws the frame while this is on; the client takes the skin's MDI
    // background picture when it has one.
    bool UseRibbon() const { return FUseRibbon; }
    void SetUseRibbon(bool v);
    void SetSkinnableForm(bool Value);
    bool IsSizeAble() const;
    bool GetFormActive() const;
    // The form the controller belongs to.
    TCustomForm* Form() const { return form(); }
    // The skin's layered border may be shown around this window.
    bool CanShowLayerBorder() const;
    // Never a layered border around this window, whatever the skin says.
    bool AlwaysDisableLayeredFrames = false;
    // The window shows a skin as a preview: it counts as active and has no layered border.
    bool PreviewMode = false;
    TspFormLayerBorder* BorderLayer() const { return FBorderLayer; }

    // ---- size limits, window states, roll-up (spFormStates.cpp)
    int GetMinWidth() const;
    int GetMinHeight() const;
    int GetMaxWidth() const;
    int GetMaxHeight() const;
    TWindowState WindowState() const { return FWindowState; }
    void SetWindowState(TWindowState Value);
    bool RollUpState() const { return FRollUpState; }
    void SetRollUpState(bool Value);
    // The height the window has unrolled: the height before the roll-up while rolled up, else the
    // window's height. Writing it sets the height a roll-down returns to.
    int RealHeight() const;
    void SetRealHeight(int Value) { OldHeight = Value; }
    // Width one pixel smaller and back (larger and back at the minimum), so the frame is laid
    // out anew even when the bounds stay.
    void NudgeSize();
    // Snaps a proposed position of a dragged window to the edges of MagnetArea (a window with a
    // layered border by the border's outer edge).
    void ApplyMagnetism(int& Left, int& Top, int Width, int Height);
    // The area a dragged window snaps to, in the coordinates of its bounds: the work area of its
    // monitor, for an MDI child the main form's MDI client rectangle.
    TRect MagnetArea() const;
    // Shows, hides and enables the caption buttons after BorderIcons and HideCaptionButtons.
    void UpdateButtonStates();
    // The form's own border icons (those a window manager's frame shows) from AIcons: the
    // system menu only while the frame is not ours and the caption buttons are not hidden,
    // minimise and maximise as the controller has them, never help.
    void SyncFormBorderIcons(TBorderIcons AIcons);
    // None on the form while the frame is ours, else SyncFormBorderIcons with the controller's.
    void ApplyFormBorderIcons();
    // The six caption buttons of the built-in frame, in their fixed order.
    void CreateDefaultCaptionButtons();
    // Makes the frame objects from the skin's records, in skin order, and the main-menu items.
    void CreateSkinObjects();
    void ClearObjects();

    // ---- frame objects: named operations, timers, main-menu items (spFormObjects.cpp)
    // Index of the first object named exactly AIDName, -1 when none.
    int GetIndex(const String& AIDName) const;
    void UserObjectDraw(const String& AIDName);
    void AnimateStart(const String& AIDName);
    void AnimateStop(const String& AIDName);
    int TrackBarGetValue(const String& AIDName) const;
    void TrackBarSetValue(const String& AIDName, int AValue);
    void BitLabelSetText(const String& AIDName, const String& AValue);
    void GaugeSetValue(const String& AIDName, int AValue);
    void FrameGaugeSetValue(const String& AIDName, int AValue);
    void LabelSetText(const String& AIDName, const String& ATextValue);
    int FrameRegulatorGetValue(const String& AIDName) const;
    void FrameRegulatorSetValue(const String& AIDName, int AValue);
    TSwitchState SwitchGetState(const String& AIDName) const;
    void SwitchSetState(const String& AIDName, TSwitchState Value);
    void CaptionSetText(const String& AIDName, const String& AText);
    bool ButtonGetDown(const String& AIDName) const;
    void ButtonSetDown(const String& AIDName, bool ADown);
    // Gives every caption object with DefaultCaption the form's caption.
    void UpdateCaptionObjects();
    // The caption objects follow the form's active state (animation, fade); then OnActivate or
    // OnDeActivate.
    void UpdateCaptionsActive(bool AUpdate);
    // Main-menu items anew from MainMenu (skin element "MAINMENUITEM"); ARedraw repaints the frame.
    void UpdateMainMenu(bool ARedraw);
    // Keyboard walk over the main-menu items of the frame.
    bool ActivateMenuItemByAccel(int Key);
    void EnterMainMenuObjects();
    void SelectNextMenuItemObject();
    void SelectPrevMenuItemObject();
    bool OpenSelectedMenuItemObject();
    // The object that opened the menu that just closed is set up again.
    void ReleaseMenuOpener();
    void StartMorphTimer();
    void StartAnimateTimer();
    bool MorphTimerActive() const { return FMorphTimer.Active(); }
    bool AnimateTimerActive() const { return FAnimateTimer.Active(); }
    void MorphTimerTick();
    void AnimateTimerTick();
    void StopObjectTimers();
    // Glow layers of the objects, and of the buttons whose menu is open (made on first use).
    TspLayerManager* LayerManager();
    TspLayerManager* MenuLayerManager();
    void DoTrackBarChangeValue(const String& IDName, int Value);
    void DoFrameRegulatorChangeValue(const String& IDName, int Value);
    void DoSwitchChangeState(const String& IDName, TSwitchState State);
    // The form is in the middle of a skin change: the named setters of values, texts and states
    // store without painting (ButtonSetDown paints all the same).
    bool FInChangeSkinData = false;
    TspMouseDownEvent OnMouseDownEvent;
    TspMouseUpEvent OnMouseUpEvent;
    TspMouseMoveEvent OnMouseMoveEvent;
    TspMouseEnterEvent OnMouseEnterEvent;
    TspMouseLeaveEvent OnMouseLeaveEvent;
    TspPaintEvent OnPaintEvent;
    TspGetObjectRestoreModeEvent OnGetObjectRestoreMode;
    TspValueChangeEvent OnTrackBarChangeValueEvent, OnFrameRegulatorChangeValueEvent;
    TspSwitchChangeStateEvent OnSwitchChangeStateEvent;

    // ---- frame geometry (spFrameGeometry.cpp)
    int DefCaptionHeight() const;
    int DefButtonSize() const;
    void CalcFrameRects();
    TRect MapSkinRect(TRect R) const;
    void ArrangeObjects();
    void ApplyFrameGeometry(bool ARebuild);
    void UpdateFrameRegion(bool ARebuild);
    bool CanPaintSkinFrame() const;
    bool ObjectMatchesRollUpState(bool ObjectRollUp) const;

    // ---- hit testing and the mouse on the frame (spFrameHitTest.cpp)
    int SkinHitTest(TPoint P);
    int DefaultHitTest(TPoint P);
    int ClientHitTest(TPoint P);
    bool PointInFrameMask(TPoint P) const;
    void PointToFrame(TPoint& P);
    void UpdateActiveObject(int X, int Y, bool CanActivate);
    void FrameMouseDown(TMouseButton Button, int X, int Y);
    void FrameMouseUp(TMouseButton Button, int X, int Y);
    void FrameMouseMove(int X, int Y);
    void FrameDblClick();

    // ---- frame painting (spFramePaint.cpp)
    void CalcDefRects();
    void GetDefCaptionRect(TRect& R);
    void PaintNCDefault(HDC DC, bool AUseExternalDC);
    void PaintNCSkin(HDC DC, bool AUseExternalDC);
    void DrawSkinObject(TspActiveSkinObject* AObject);

    // ---- client background (spFormBackground.cpp)
    void PaintBG(HDC DC);
    void PaintBG2(HDC DC);
    void PaintBG3(HDC DC);
    void PaintBGDefault(HDC DC);
    // The skin's client background: the frame picture's client part, or the background picture.
    void PaintSkinBG(HDC DC);
    // The MDI client's plain background (clAppWorkSpace, with the logo).
    void PaintMDIBGDefault(HDC DC);
    void ShowClientInActiveEffect();
    void HideClientInActiveEffect();
    TspClientInActivePanel* InActivePanel() const { return FInActivePanel; }

    // ---- the skin painted into the client area, SupportNCArea off (spFormClient.cpp)
    // The whole window image: the frame picture composed for the window's size with its client
    // part (or the roll-up picture), the frame objects of the roll-up state and the size grip.
    void Paint(HDC DC);
    // A press on the client where no object is moves the window (not while maximised).
    bool DraggAble() const { return FDraggAble; }
    void SetDraggAble(bool v) { FDraggAble = v; }
    // The window follows the cursor from the client point (X, Y) until StopDragging.
    void StartDragging(int X, int Y);
    void StopDragging() { FIsDragging = false; }
    bool IsDragging() const { return FIsDragging; }
    // A double click on the caption object: rolled up it rolls down, else a sizeable window is
    // maximised or restored, any other rolls up.
    void CaptionDblClick();
    // The cursor came into the window: the mouse poll follows it until it leaves.
    bool MouseIn = false;
    // The window timer of that poll (50 ms), in both frame modes.
    static constexpr UINT_PTR MouseTimerId = 0x5F01;

    void MinimizeToTray();
    void RestoreFromTray();
    // Carries out a caption-button command (0 close, 1 maximise, 2 minimise, 3 system menu,
    // 4 default, 5 roll-up, 6 minimise to the notification area) after OnObjectCommand.
    void DoObjectCommand(int Command);
    // The command alone, without OnObjectCommand (animations run theirs so).
    void RunObjectCommand(int Command);
    // ---- skin change (spFormSkinChange.cpp)
    // Rebuilds the frame and its objects from the linked skin (also when none is linked).
    void ApplySkinData();
    // The control, then its controls depth first: those of skin ASkin (every skinned one when
    // ASkin is nil) forget their skin entry, or re-read it.
    void BeforeChangeSkinDataWalk(TspSkinData* ASkin, TControl* AControl);
    void ChangeSkinDataWalk(TspSkinData* ASkin, TControl* AControl);
    void LinkControlToArea(const String& AreaName, TControl* Control);
    void UnLinkControlFromArea(TControl* Control);
    void PlaceAreaControls();
    // Sets the form's border style, or its form style (normal or stay-on-top only), and has
    // every skinned control of the window re-read its skin.
    void SetFormBorderStyle(TFormBorderStyle BS);
    void SetFormStyle(TFormStyle FS);
    QList<TspAreaLink*> AreaList;  // owned
    bool InChangeSkinData() const { return FInChangeSkinData; }
    TNotifyEvent OnChangeSkinData;

    // ---- system and tray menus, hints, shortcuts (spFormMenus.cpp)
    // The controller of a form (its first component of this class), or nil.
    static TspSkinForm* GetSkinForm(TComponent* AForm);
    // The items of the menu shown as system menu: the user's SystemMenu (with the standard
    // items merged in when UseDefaultSysMenu is on) or the built-in one, made for the state the
    // window is in.
    TMenuItem* GetSystemMenuItems();
    void PopupSystemMenuAt(int X, int Y);
    void PopupSystemMenuFromRect(TRect R);
    // Under the system-menu button (Alt+Space); nothing with DisableSystemMenu.
    void PopupSystemMenuFromButton();
    // The notification-area menu (restore, close), given to a tray icon without a menu.
    TspSkinPopupMenu* SysTrayMenu() const { return FSysTrayMenu; }
    void UpdateObjectHints();
    // The form's OnShortCut while the controller lives.
    void FormShortCut(TMessage& Msg, bool& Handled);
    // The last key was taken as a shortcut of the main menu.
    bool InShortCut() const { return FInShortCut; }
    TShortCutEvent OnShortCut;
    TspSetRollStateEvent OnSetRollUpState;
    TspActivateCustomObjectEvent OnActivateCustomObject;

    TNotifyEvent OnMinimizeToTray;
    TNotifyEvent OnRestoreFromTray;
    TspObjectCommandEvent OnObjectCommand;
    TspCaptionPaintEvent OnCaptionPaint;
    TspChangeClientRectEvent OnChangeClientRect;
    TNotifyEvent OnMinimize, OnRestore, OnMaximize, OnChangeRollUpState, OnActivate, OnDeActivate;

    // ---- frame state, read by the frame objects and the tests
    QList<TspActiveSkinObject*> ObjectList;  // owned
    int ActiveObject = -1, OldActiveObject = -1, MouseCaptureObject = -1;
    TPoint NewLTPoint, NewRTPoint, NewLBPoint, NewRBPoint;
    TRect NewClRect, NewCaptionRect, NewButtonsRect, NewMaskRectArea, NewIconRect, NewMainMenuRect;
    // The border strips of the last skin frame paint, before any object was drawn on them, and
    // what they were made from (the picture's pixels and the frame's geometry): an activation
    // change or a caption repaint at the same size lays the objects over copies of them.
    struct TBorderStrips {
        qint64 PictureKey = 0;
        std::array<int, 30> Geometry{};
        QImage Top, Left, Right, Bottom;
    } FBorderStrips;
    TRect NewDefCaptionRect, FSizeGripArea;
    int NewButtonsOffset = 0;
    bool NewButtonsInLeft = false;
    TPoint NewHitTestLTPoint, NewHitTestRTPoint, NewHitTestLBPoint, NewHitTestRBPoint;
    TBitmap *RMTop, *RMBottom, *RMLeft, *RMRight;  // the mask strips for the current size
    TColor BlackColor = 0;
    int FFormWidth = 0, FFormHeight = 0, FFormLeft = 0, FFormTop = 0;
    bool FSizeMove = false, FSizing = false;
    bool HMagnetized = false, VMagnetized = false, HMagnetized2 = false, VMagnetized2 = false;
    TPoint FOnMouseDownCoord = TPoint{-1, -1};
    bool FFormActive = false;
    bool MaxRollUpState = false, FRollUpBeforeMaximize = false;
    TRect OldBoundsRect;
    int OldHeight = 0;
    // The first show's fade is under way (timer 1 of the window); the alpha it has reached.
    bool FFading = false;
    int FFadeAlpha = 255;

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
    // The frame object AIDName drops AMenu's items down (upwards with APopupUp): a button object,
    // or an animation object that acts as a button (ButtonStyle); any other name does nothing.
    // The link lives as long as the object: a skin change makes new objects.
    void LinkMenu(const String& AIDName, TMenu* AMenu, bool APopupUp);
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
    // Keyboard selection of the main menu (the menu bar's items): while it is on, the application
    // hook is installed; SkinMenuClose and LeaveMainMenu end it and the bar leaves its menu mode.
    bool InMainMenu() const { return FInMainMenu; }
    void SetInMainMenu(bool v);
    void LeaveMainMenu();
    TNotifyEvent OnMainMenuEnter, OnMainMenuExit;

    // ---- MDI (spMDI.cpp): on an MDI form the controller takes over the MDI client, arranges
    // the children, lists them in the form's window menu and on its tabs bar.
    TspSkinMDITabsBar* MDITabsBar() const { return FMDITabsBar; }
    void SetMDITabsBar(TspSkinMDITabsBar* v);
    TspOnAcceptToMDITabsBar OnAcceptToMDITabsBar;
    bool MDIChildMaximized() const { return FMDIChildMaximized; }
    void Tile();
    void Cascade();
    void MinimizeAll();
    void MaximizeAll();
    void CloseAll();
    void RestoreAll();
    void AddChildToMenu(TCustomForm* Child);
    void DeleteChildFromMenu(TCustomForm* Child);
    void UpDateChildCaptionInMenu(TCustomForm* Child);
    void UpDateChildActiveInMenu();
    void MDIItemClick(TObject* Sender);
    void AddChildToBar(TCustomForm* Child);
    void DeleteChildFromBar(TCustomForm* Child);
    void RefreshMDIBarTab(TCustomForm* Child);
    // The main form's active MDI child when maximised, else its first maximised child, else nil.
    TCustomForm* GetMaximizedMDIChild() const;
    // The caption the frame shows: the form's, on an MDI form with a maximised child followed by
    // " - [" child caption "]".
    String FormCaptionText() const;
    // The MDI client rectangle in the main form's client coordinates.
    TRect GetMDIClientRect() const;
    void RefitMDIChildren();
    void ArrangeMinimizedChildren();
    // The MDI client's window procedure is ours (after the MDI form's first show).
    bool MDIClientTakenOver() const { return bool(FPrevClientProc); }
    static TspSkinForm* FindMaximizedMDIChildSkinForm();
    // The window of the first visible stay-on-top form in the screen's order, nil without one.
    static HWND FindStayOnTopFormHandle();
    static TspSkinForm* FindActiveMDIChildSkinForm();

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // A store that is loaded with the window tells no window when its frame switch goes off
    // (the skin engine sets it while the window is read in): the controller leaves the frame to
    // the window manager here.
    void Loaded() override;

private:
    friend class TspSkinStdButtonObject;
    // MDI messages around the controller's own handling (spMDI.cpp).
    void mdiFormMessage(TMessage& m);
    void mdiClientMessage(TMessage& m);
    void takeOverMDIClient();
    bool isMDIChild() const;
    bool isMaximizedMDIChild() const;
    void mdiChildMaximize();
    bool mdiChildMinimize();
    void notifyMainForm(UINT Msg);
    void mdiChildListed(bool Shown);
    void mdiChildGone();
    void setAllChildrenState(TWindowState State);
    void mdiChildRestored();
    void releaseMDIClient();
    TPoint mdiMinimizedPlace() const;
    void formMessage(TMessage& m);
    void skinChanging(TspSkinData* ASkin);
    void skinChanged(TspSkinData* ASkin);
    void stopMouseTimer();
    void ClearAreaLinks();
    void fitClientToPicture();
    // The smallest size the skin's frame asks for, before the work area caps it.
    int skinMinWidth() const;
    int skinMinHeight() const;
    void clientRollUp();
    void clientRollDown();
    // Roll-up objects on the roll-up strip of a window Width wide.
    void placeRollUpObjects(int Width);
    // The rolled-up window's shape from the skin's roll-up mask (kept in FRgn); none without one.
    void applyRollUpRegion(int Width);
    void restartRollTimers();
    HRGN FRgn = nullptr;
    void fillSystemMenu(TMenu* Menu, bool Merge);
    void createTrayMenu();
    void releaseTrayIcon();
    bool FTrayDblClickOurs = false;
    bool FInShortCut = false;
    bool FUseDefaultSysMenu = true, FUseDefaultObjectHint = true;
    bool FShowObjectHint = false, FUseSkinCursors = false, FUseFormCursorInNCArea = false;
    TspPositionInMonitor FPositionInMonitor = sppDefault;
    TspSkinHint* FSkinHint = nullptr;
    // A lone Alt or F10: the keyboard walk of the main menu where the user sees it (the bar on
    // screen, else the frame's items), else of the hidden bar.
    void keyMenuCommand();
    // The keyboard walk runs over the frame's menu items, not over the menu bar.
    bool FWalkFrameItems = false;
    // Whether the menu keys act on the menu bar: the bar on screen, or a hidden bar when the
    // frame shows no menu items of its own.
    bool barHasKeys() const;
    bool frameShowsMainMenu() const;
    TPopupMenu* FSysMenu = nullptr;
    TspSkinPopupMenu* FSysTrayMenu = nullptr;
    QList<QPointer<TControl>> VisibleControls;
    int FClientWidth = 0;
    bool handleSkinnedMessage(TMessage& m);
    // The messages that differ when the skin is painted into the client area (spFormClient.cpp).
    bool clientAreaMessage(TMessage& m);
    void clientMouseTimerTick();
    void dragStep();
    void drawSizeGrip(TCanvas* C);
    bool FDraggAble = false, FIsDragging = false;
    int FOldX = 0, FOldY = 0;
    void callOld(TMessage& m) { if (FOldWindowProc) FOldWindowProc(m); }
    void applyFrameMode();
    // A window of fixed size keeps the client size it was designed with when its frame changes.
    bool keepsClientSize() const;
    void restoreClientSize(TPoint Size);
    // After the frame changed hands (ours or the window manager's): the window's outer corner is
    // Outer's again and the window itself (without a frame the manager adds) Outer's size, within
    // the size limits.
    void keepOuterRect(const QRect& Outer);
    // Lays the frame out again for the window's present size: non-client area, shape, repaint.
    void refreshFrame();
    void doMinimize();
    void doMaximize();
    void doRestore();
    // A show's start: the place on the monitor at the first show in the normal state, the fade
    // at the first show.
    void showStart();
    void startShowFade();
    void fadeStep();
    // What the window manager may do to the window's size and place, from the size limits, the
    // border style and the window state.
    void syncOwnFrameSizing();
    void drawLogo(TCanvas* C, int ClientW, int ClientH);
    void paintPictureBG(HDC DC, int PictureIndex, bool Stretch, TspStretchType Type);
    void tileClient(TCanvas* C, TBitmap* T, bool Stretch, TspStretchType Type, int ClientW, int ClientH);
    bool hasSkinFrame() const;
    bool isCaptionObjectAt(TPoint P) const;
    // Menu keys and closing (kept apart from the frame's message handling).
    void installAppHook();
    void removeAppHook();
    void appMessageHook(HWND Wnd, TMessage& Msg, bool& Handled);
    void menuKeyDown(int Key);
    void closeMenusOnMessage();
    template <class T> T* namedObject(const String& AIDName) const;
    TClockTimer FMorphTimer, FAnimateTimer;
    TspLayerManager* FLayerManager = nullptr;
    TspLayerManager* FMenuLayerManager = nullptr;
    TspSkinMenu* FSkinMenu = nullptr;
    bool FInMenu = false;
    int FAppHook = 0;
    TCustomForm* form() const { return dynamic_cast<TCustomForm*>(Owner()); }
    TspSkinData* FSD = nullptr;
    TspSkinData* FMenusSD = nullptr;
    TspTrayIcon* FTrayIcon = nullptr;
    bool FAlwaysShowInTray = false, FSizeable = true, FAlphaBlend = false, FAlphaBlendAnimation = false;
    int FMinWidth = 0, FMaxWidth = 0, FMinHeight = 0, FMaxHeight = 0, FAlphaBlendValue = 200;
    TBorderIcons FBorderIcons = biSystemMenu | biMinimize | biMaximize | biRollUp;
    TMainMenu* FMainMenu = nullptr;
    TspSkinMainMenuBar* FMainMenuBar = nullptr;
    QPointer<TspSkinStatusBar> FStatusBar;  // forgets a freed status bar by itself
    TspSkinMDITabsBar* FMDITabsBar = nullptr;
    bool FInMainMenu = false;
    bool FMDIChildMaximized = false;
    TWndMethod FPrevClientProc;
    QPointer<QWidget> FMDIClientWnd;
    // An MDI child listed in its main form's window menu and tabs bar: where and under what name.
    // Kept as plain objects: a main form being freed frees its children after its form part is
    // gone, and listedIn()/mdiMain() then give nullptr instead of a form that is none any more.
    QPointer<TComponent> FListedIn, FMDIMain;
    TCustomForm* listedIn() const { return dynamic_cast<TCustomForm*>(FListedIn.data()); }
    TCustomForm* mdiMain() const { return dynamic_cast<TCustomForm*>(FMDIMain.data()); }
    String FListedName;
    TPopupMenu* FSystemMenu = nullptr;
    TWndMethod FOldWindowProc;
    bool FStopPainting = false;
    bool FUseRibbon = false;
    bool FHaveShadow = false;
    bool FSkinnableForm = true, FSupportNCArea = true, FShowIcon = false, FHideCaptionButtons = false;
    bool FDisableSystemMenu = false, FAlwaysMinimizeToTray = false, FMagnetic = false;
    bool FMaximizeOnFullScreen = false, FMinimizeDefault = false, FLogoBitMapTransparent = false;
    bool FClientInActiveEffect = false;
    TspClientInActiveEffect FClientInActiveEffectType = spieSemiTransparent;
    int FMagneticSize = 10, FClientHeight = 0;
    TWindowState FWindowState = wsNormal;
    bool FRollUpState = false;
    // Not yet placed on its monitor (first show or first restore); not yet shown at all.
    bool FStartShow = true, FShownOnce = false;
    TBitmap* FLogoBitMap;
    std::unique_ptr<TIcon> FIcon;
    TFont *FDefCaptionFont, *FDefInActiveCaptionFont;
    TspClientInActivePanel* FInActivePanel = nullptr;
    TspFormLayerBorder* FBorderLayer;
    // The form whose window procedure was taken; held as an object, since the controller may be
    // freed while that form is half destroyed and no longer a form.
    QPointer<QObject> FForm;
    TPoint FClientBeforeChange = TPoint{-1, -1};
};
