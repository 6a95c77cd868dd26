#pragma once
// Skinned menus. One engine per form (TspSkinMenu, owned by the form controller) shows the
// sub-items of a menu item as a chain of floating windows, one per open level, drawn from the
// skin's "POPUPWINDOW" section and its "menuitem" object or in a built-in look. The windows never
// take the focus: the form controller routes keys to the deepest one and closes the chain on
// messages that end a menu. Beside the engine: the popup-menu component every window of the
// program pops up, and the image menu (a grid of pictures to pick from).
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinData.h"
#include "platform/gui/Controls.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/Forms.h"
#include "platform/gui/Menus.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Collections.h"
#include <QPointer>
#include <algorithm>
#include <functional>
#include <memory>

class TspSkinMenu;
class TspSkinPopupWindow;
class TspEffectBmp;
class TspSkinHint;
class TCustomImageList;

// WM_SKINMENUCLOSED (wParam 0, lParam 0) goes to the control that opened a menu when the whole
// menu closed, and by a full close through Hide also to the host form; then, after a chosen item's
// command ran, WM_SKINMENUCOMMAND to the opener of the closed chain (both in SkinCtrls.h).

// Messages that end an open menu on the form that receives them.
bool IsMenuCloseMessage(UINT Msg);

// One item of a menu window: its place, its state and its hover animation; it paints itself.
class TspSkinMenuItem : public TObject {
public:
    TspSkinMenuItem(TspSkinPopupWindow* AParent, TMenuItem* AMenuItem, TspDataSkinMenuItem* AData);
    virtual ~TspSkinMenuItem() = default;

    TspSkinPopupWindow* Parent;
    TspDataSkinMenuItem* MI;     // nullptr: the built-in look
    TBitmap* ActivePicture = nullptr;
    QPointer<TMenuItem> MenuItem;
    TRect ObjectRect;
    bool Active = false;
    bool Down = false;
    bool FVisible = true;
    bool WaitCommand = false;
    int CurrentFrame = 0;

    double MorphKf() const { return FMorphKf; }
    void SetMorphKf(double v) { FMorphKf = std::clamp(v, 0.0, 1.0); }

    void MouseEnter(bool Kb);
    void MouseLeave();
    void MouseDown(int X, int Y);
    bool EnableAnimation() const;
    bool EnableMorphing() const;
    virtual bool CanMorphing();
    void DoMorphing();
    void ReDraw();
    // Paints the item into Cnvs at ObjectRect (nothing while not FVisible).
    void Draw(TCanvas* Cnvs);
    void DefaultDraw(TCanvas* Cnvs);
    bool IsSeparator() const;
    bool Enabled() const;
    int SubCount() const;

private:
    void createItemImage(TBitmap* B, bool AActive, const TRect* Frame);
    void drawHeaderItem(TCanvas* Cnvs, const TRect& R, const String& Caption);
    void output(TCanvas* Cnvs, TBitmap* B);
    TRect getFrameRect() const;
    double FMorphKf = 0;
};

// One level of an open menu: a floating window that is never activated.
class TspSkinPopupWindow : public TCustomControl {
    Q_OBJECT
public:
    TspSkinPopupWindow(TComponent* AOwner, TspSkinMenu* AParentMenu, TspDataSkinPopupWindow* AData);
    ~TspSkinPopupWindow() override;

    void Show(TRect R, TMenuItem* AItem, int StartIndex, bool PopupByItem, bool PopupUp);
    void Show2(TRect R, TMenuItem* AItem, TMenuItem* AItem2, int StartIndex, bool PopupByItem, bool PopupUp);
    void Hide();
    // Paints the whole window into DC.
    void PaintMenu(HDC DC);
    // The virtual-key code of a key pressed while this is the deepest open level.
    void PopupKeyDown(int CharCode);
    // Whether the X server has granted this level the pointer and keyboard grab it asked for.
    bool InputGrabbed() const;

    TspSkinMenu* ParentMenu;
    TspDataSkinPopupWindow* PW = nullptr;
    TspSkinData* SD = nullptr;
    TspDataSkinMenuItem* DSMI = nullptr;
    TBitmap* WindowPicture = nullptr;
    TBitmap* MaskPicture = nullptr;
    QList<TspSkinMenuItem*> ItemList;  // owned
    int ActiveItem = -1, OldActiveItem = -1;
    int VisibleStartIndex = 0, VisibleCount = 0;
    bool Scroll = false, Scroll2 = false;
    int ScrollCode = 0;
    TPoint NewLTPoint, NewRTPoint, NewLBPoint, NewRBPoint;
    TRect NewItemsRect;
    int ShowX = 0, ShowY = 0;
    QPointer<TCustomImageList> ImgL;
    int GlyphWidth = 16;
    TTimer* MouseTimer;
    TTimer* MorphTimer;
    int OMX = -1, OMY = -1;
    bool AlphaBlend = false;
    int AlphaBlendValue = 200;
    bool AlphaBlendAnimation = false;
    TBitmap* FPaintBuffer = nullptr;  // owned
    // Where the screen shows no window alpha (X11 without a compositor), a translucent menu is
    // shown WT's interval later, over a capture of the screen under it (Sc, its effect copy ESc),
    // and every picture painted into it is blended with that capture.
    TTimer* WT;
    std::unique_ptr<TBitmap> Sc;
    std::unique_ptr<TspEffectBmp> ESc;
    void WTProc();
    // Blends B, painted at (X, Y) of the window, with the captured screen at that place; nothing
    // unless the window blends in software.
    void BlendWithScreen(TBitmap* B, int X, int Y) const;
    // Whether the window's alpha shows on the screen (decided when the window is made).
    bool LayeredAlpha() const { return FLayered; }
    // Current whole-window alpha while a fade runs (255 = opaque, no fade).
    int FadeAlpha() const { return FFadeAlpha; }

    // Used by the items and the engine.
    void CreateWindowImage(TBitmap* B, bool DrawClient);
    void DrawItemBackground(TCanvas* Cnvs, TRect R);
    void DrawUpMarker(TCanvas* Cnvs);
    void DrawDownMarker(TCanvas* Cnvs);
    void TestActive(int X, int Y);
    void CloseSubMenus(TspSkinPopupWindow* Window);
    void SelectNextItem();
    void SelectPrevItem();
    bool ScrollUp(bool Cycle);
    bool ScrollDown(bool Cycle);
    int GetLastStartIndex() const;
    bool CanScroll(int AScrollCode) const;
    int ItemHeight(TspSkinMenuItem* Item) const;
    int IndexOfItem(TspSkinMenuItem* Item) const { return ItemList.indexOf(Item); }
    // Draws one item on the window at once (hover, morphing, animation).
    void DrawItemNow(TspSkinMenuItem* Item);
    void MouseTimerProc();
    // Takes the pointer and the keyboard (a menu opened while no window of the program is active).
    void GrabInput();

protected:
    void CreateParams(TCreateParams& Params) override;
    void WndProc(TMessage& Message) override;
    void Paint() override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

private:
    void createMenu(TMenuItem* Item, TMenuItem* Item2, int StartIndex, bool Two);
    void calcSize();
    void layoutItems();
    void calcShowPosition(const TRect& R, bool PopupByItem, bool PopupUp);
    void showWindow();
    void startScroll();
    void stopScroll();
    void repaintMarkers();
    void morphTimerProc();
    void updateSkinRegion();
    void fadeStep();
    bool pointInVisibleItem(int X, int Y) const;
    void releaseInput();
    void selectItem(int Step);
    void drawOnWindow(const std::function<void(TCanvas*)>& Paint);
    TspSkinPopupWindow* chainWindowAt(TPoint ScreenPt) const;
    void selectFirstItem();
    bool serverGrab();
    bool FGrabbed = false;
    bool FServerGrabbed = false;
    bool FGrabWanted = false;  // asked while the window waits to be shown
    // Asks the X server for the grab again while it refuses it (the window not yet mapped).
    TTimer* FGrabTimer = nullptr;
    int FGrabTries = 0;
    bool FLayered = true;
    HRGN FRgn = nullptr;
    TTimer* FFadeTimer = nullptr;
    int FFadeAlpha = 255;
    int FFadeStep = 0;
};

class TspSkinMenu : public TComponent {
    Q_OBJECT
public:
    TspSkinMenu(TComponent* AOwner, TCustomForm* AForm);
    ~TspSkinMenu() override;

    // Opens the sub-items of AItem from StartIndex beside the screen rectangle R; true when a
    // window opened. An open chain is closed first (its opener hears of it).
    bool Popup(TControl* APopupCtrl, TspSkinData* ASkinData, int StartIndex, TRect R, TMenuItem* AItem,
               bool PopupUp);
    bool Popup2(TControl* APopupCtrl, TspSkinData* ASkinData, int StartIndex, TRect R, TMenuItem* AItem,
                TMenuItem* AItem2, bool PopupUp);
    // Closes the whole menu: the opener, OnMenuClose, then the host form hear of it.
    void Hide();

    bool Visible() const { return FVisible; }
    bool First() const { return FFirst; }
    TCustomForm* Form() const { return FForm; }
    bool UseSkinFont() const { return FUseSkinFont; }
    void SetUseSkinFont(bool v) { FUseSkinFont = v; }
    int DefaultMenuItemHeight() const { return FDefaultMenuItemHeight; }
    void SetDefaultMenuItemHeight(int v) { if (v > 0) FDefaultMenuItemHeight = v; }
    TFont* DefaultMenuItemFont() const { return FDefaultMenuItemFont; }
    void SetDefaultMenuItemFont(TFont* v) { FDefaultMenuItemFont->Assign(v); }
    int WindowCount() const { return FPopupList.size(); }
    TspSkinPopupWindow* Windows(int i) const { return FPopupList.value(i); }
    TspSkinPopupWindow* LastWindow() const { return FPopupList.isEmpty() ? nullptr : FPopupList.last(); }
    TControl* PopupCtrl() const { return FPopupCtrl; }

    TspSkinData* SkinData = nullptr;
    TRect WorkArea;
    bool AlphaBlend = false;
    int AlphaBlendValue = 200;
    bool AlphaBlendAnimation = false;
    int MaxMenuItemsInWindow = 0;
    TNotifyEvent OnMenuClose;
    TTimer* WaitTimer;
    TspSkinMenuItem* WItem = nullptr;

    // Inner operations, used by the windows and their items.
    void CloseFrom(int Index);
    void ItemAction(TspSkinPopupWindow* Window, TspSkinMenuItem* Item, bool Click, bool Kb);
    int IndexOfWindow(TspSkinPopupWindow* Window) const;
    void PopupSub(TRect R, TMenuItem* AItem, int StartIndex, bool PopupByItem, bool PopupUp);
    void PopupSub2(TRect R, TMenuItem* AItem, TMenuItem* AItem2, int StartIndex, bool PopupByItem, bool PopupUp);
    TRect GetWorkArea() const;
    void WaitTimerProc();

    // Windows closed while one of them is handling a message are freed when that handling ends.
    class THandlerScope {
    public:
        explicit THandlerScope(TspSkinMenu* M);
        ~THandlerScope();
    private:
        QPointer<TspSkinMenu> FMenu;
    };

private:
    void notify(TControl* C, UINT Msg);
    void freeClosed();
    QPointer<TCustomForm> FForm;
    QList<TspSkinPopupWindow*> FPopupList;
    QList<TspSkinPopupWindow*> FClosed;  // waiting to be freed
    int FBusy = 0;
    QPointer<TControl> FPopupCtrl;
    QPointer<TControl> DCtrl;
    bool FVisible = false, FFirst = false;
    bool FUseSkinFont = true;
    int FDefaultMenuItemHeight = 20;
    TFont* FDefaultMenuItemFont;
};

// Glyphs of the menu items.
void DrawMenuCheckImage(TCanvas* Canvas, int X, int Y, TColor Color);
void DrawMenuArrowImage(TCanvas* Canvas, int X, int Y, TColor Color);
void DrawMenuRadioImage(TCanvas* Canvas, int X, int Y, TColor Color);

// The popup menu of a skinned window: every way of popping it up shows it through the skinned
// menu engine of its host form controller; without one nothing shows.
class TspSkinPopupMenu : public TPopupMenu {
    Q_OBJECT
    Q_PROPERTY(TspSkinData* SkinData READ SkinData WRITE SetSkinData)
public:
    explicit TspSkinPopupMenu(TComponent* AOwner = nullptr);
    TspSkinData* SkinData() const { return FSD; }
    void SetSkinData(TspSkinData* v);
    TForm* ComponentForm = nullptr;
    TComponent* SkinComponent = nullptr;
    TNotifyEvent OnMenuClose;

    void Popup(int X, int Y) override;
    void PopupFromRect(TRect R, bool APopupUp);
    void PopupFromRect2(TControl* ACtrl, TRect R, bool APopupUp);
    void Popup2(TControl* ACtrl, int X, int Y);

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    bool doPopup(TControl* ACtrl, TRect R, bool APopupUp, bool NeedSkin);
    TspSkinData* FSD = nullptr;
};

// ---- the image menu ----
class TspSkinImagesMenu;

class TspImagesMenuItem : public TCollectionItem {
    Q_OBJECT
public:
    explicit TspImagesMenuItem(TCollection* ACollection = nullptr);
    void Assign(TPersistent* Source) override;
    int ImageIndex() const { return FImageIndex; }
    virtual void SetImageIndex(int v) { FImageIndex = v; }
    String Caption() const { return FCaption; }
    virtual void SetCaption(const String& v) { FCaption = v; }
    String Hint;
    bool Button = false;
    bool Header = false;
    TNotifyEvent OnClick;
    TRect ItemRect;
private:
    int FImageIndex = -1;
    String FCaption;
};

class TspImagesMenuItems : public TCollection {
    Q_OBJECT
public:
    explicit TspImagesMenuItems(TspSkinImagesMenu* AImagesMenu);
    TspImagesMenuItem* Items(int Index) const { return static_cast<TspImagesMenuItem*>(TCollection::Items(Index)); }
    TspImagesMenuItem* Add() { return static_cast<TspImagesMenuItem*>(TCollection::Add()); }
    TspSkinImagesMenu* ImagesMenu() const { return FImagesMenu; }
private:
    TspSkinImagesMenu* FImagesMenu;
};

class TspSkinImagesMenuPopupWindow : public TCustomControl {
    Q_OBJECT
public:
    explicit TspSkinImagesMenuPopupWindow(TspSkinImagesMenu* AOwner);
    ~TspSkinImagesMenuPopupWindow() override;
    void Show(TRect PopupRect);
    void Hide(bool AProcessEvents);
    int MouseInItem = -1, OldMouseInItem = -1;
    bool FDown = false, FItemDown = false;
    bool FSkinSupport = false;
    TPoint NewLTPoint, NewRTPoint, NewLBPoint, NewRBPoint;
    TRect NewItemsRect;
    void WindowKeyDown(int Key);
    int ItemAtPos(int X, int Y) const;

protected:
    void CreateParams(TCreateParams& Params) override;
    void WndProc(TMessage& Message) override;
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;

private:
    void prepareWindow();
    void testActive(int X, int Y);
    void drawItemFrame(TCanvas* C, TRect R, bool Pressed);
    void drawItemText(TCanvas* C, const String& Caption, TRect R, bool Pressed, bool Hover);
    void drawHeader(TCanvas* C, TRect R, const String& Caption);
    int firstSelectable() const;
    void hideItemHint();
    TspDataSkinButtonControl* buttonRecord() const;
    int FFadeAlpha = 255;
    TClockTimer FFade;
    TspSkinImagesMenu* ImagesMenu;
    TBitmap* WindowPicture = nullptr;
    TBitmap* MaskPicture = nullptr;
    HRGN FRgn = nullptr;
    int FHook = 0;
    bool FHiding = false;
};

class TspSkinImagesMenu : public TComponent {
    Q_OBJECT
public:
    explicit TspSkinImagesMenu(TComponent* AOwner = nullptr);
    ~TspSkinImagesMenu() override;

    TCustomImageList* Images() const { return FImages; }
    void SetImages(TCustomImageList* v);
    TspImagesMenuItems* ImagesItems() const { return FImagesItems; }
    int ItemIndex = -1;
    int ColumnsCount() const { return FColumnsCount; }
    void SetColumnsCount(int v) { if (v >= 1 && v <= 50) FColumnsCount = v; }
    bool ShowSelectedItem = true;
    bool ShowHints = true;
    TspSkinHint* SkinHint() const { return FSkinHint; }
    void SetSkinHint(TspSkinHint* v);
    TspSkinData* SkinData() const { return FSD; }
    void SetSkinData(TspSkinData* v);
    bool UseSkinFont = true;
    TFont* DefaultFont() const { return FDefaultFont; }
    bool AlphaBlend = false;
    int AlphaBlendValue = 200;
    bool AlphaBlendAnimation = false;
    TNotifyEvent OnItemClick, OnChange, OnMenuPopup, OnMenuClose;
    TNotifyEvent OnInternalChange, OnInternalMenuClose;
    TspImagesMenuItem* SelectedItem() const;

    void Popup(int X, int Y);
    void PopupFromRect(TRect R);
    void Hide();
    TspSkinImagesMenuPopupWindow* PopupWindow() const { return FPopupWindow; }
    // The grid's cell rectangles (each item's ItemRect); the grid's row width.
    int CalcItemRects(bool SkinSupport);

    void ProcessMenuClose(bool AProcessEvents);

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TCustomImageList* FImages = nullptr;
    TspImagesMenuItems* FImagesItems;
    int FColumnsCount = 1;
    TspSkinHint* FSkinHint = nullptr;
    TspSkinData* FSD = nullptr;
    TFont* FDefaultFont;
    TspSkinImagesMenuPopupWindow* FPopupWindow = nullptr;
    int FOldItemIndex = -1;
};

// ---- the drop-down tool button ----
enum TspTrackPosition { sptpRight, sptpBottom };

// A tool button that opens a skinned popup menu or an image menu below itself. In track-button
// mode its right (or bottom) 15 pixels are a drop-down part: a click on the face clicks the
// button, a press on the part opens the menu. The button stays down while its menu is open.
class TspSkinMenuSpeedButton : public TspSkinSpeedButton {
    Q_OBJECT
public:
    explicit TspSkinMenuSpeedButton(TComponent* AOwner = nullptr);
    TspSkinPopupMenu* SkinPopupMenu() const { return FSkinPopupMenu; }
    void SetSkinPopupMenu(TspSkinPopupMenu* v);
    TspSkinImagesMenu* SkinImagesMenu() const { return FSkinImagesMenu; }
    void SetSkinImagesMenu(TspSkinImagesMenu* v);
    bool UseImagesMenuImage = false;
    bool UseImagesMenuCaption = false;
    bool TrackButtonMode() const { return FTrackButtonMode; }
    void SetTrackButtonMode(bool v);
    TspTrackPosition TrackPosition() const { return FTrackPosition; }
    void SetTrackPosition(TspTrackPosition v);
    bool NewStyle() const { return FNewStyle; }
    void SetNewStyle(bool v);
    bool MenuTracked() const { return FMenuTracked; }
    // The drop-down part in the button's coordinates.
    TRect TrackArea() const;
    TNotifyEvent OnShowTrackMenu;
    TNotifyEvent OnHideTrackMenu;
    void WndProc(TMessage& Message) override;

protected:
    void GetSkinData() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void DrawDefaultImage(TBitmap* B) override;
    void DrawButtonImage(TBitmap* B, const TRect& R, bool ADown, bool AMouseIn) override;
    void PaintFlatIdle() override;
    // The image menu's selected item (with UseImagesMenuImage), else the tool button's content.
    void DrawContent(TCanvas* C, const TRect& R, bool Pressed, bool Hot) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void openMenu();
    void release();
    // The entry word names none of the tool and resize buttons: a menu-button entry of its own.
    bool DedicatedEntry() const;
    // The face and drop-down part of the tool button entries, stretched or as nine-slices.
    void DrawTwoPart(TBitmap* B, bool ADown, bool AMouseIn, bool NineSlice);
    void DrawNewStyle(TBitmap* B, bool ADown, bool AMouseIn);
    // The content in Content and the part's marker in Arrow, whose top left moves by Shift.
    void DrawContentAndMarker(TCanvas* C, const TRect& Content, TRect Arrow, int Shift, bool ContentPressed,
                              bool MarkerDown, bool Hot);
    // The marker image of the entry centred in Area, else the small arrow in ArrowColor.
    void DrawArrowArea(TCanvas* C, const TRect& Area, const TRect& Marker, TColor ArrowColor);
    TspSkinPopupMenu* FSkinPopupMenu = nullptr;
    TspSkinImagesMenu* FSkinImagesMenu = nullptr;
    bool FTrackButtonMode = false;
    TspTrackPosition FTrackPosition = sptpRight;
    bool FNewStyle = false;
    bool FMenuTracked = false;
    TRect TrackButtonRect;
};
