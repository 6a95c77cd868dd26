#pragma once
// The skinned page control and its tab sheets. The platform's tab control keeps the tab layout,
// hit testing, selection and the placement of the pages; everything seen is drawn here, from the
// skin's "tab" entry or in the built-in look: the frame around the pages, the strip behind the
// tabs, each tab (vertical ones drawn lying and turned), close buttons, images, and a skinned
// up-down in place of the platform's scroll arrows.
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinEdits.h"
#include "platform/gui/ComCtrls.h"
#include "platform/gui/ImgList.h"

class TspSkinPageControl;

class TspSkinCustomTabSheet : public TTabSheet {
    Q_OBJECT
public:
    explicit TspSkinCustomTabSheet(TComponent* AOwner = nullptr);
    ~TspSkinCustomTabSheet() override;
    TBitmap* WallPaper() const { return FWallPaper; }
    void SetWallPaper(TBitmap* v);
    // The sheet's background into DC.
    void PaintBG(HDC DC);
    void WndProc(TMessage& Message) override;
    // The close button inside this page's tab, in tab coordinates (written when the tab is drawn).
    TRect ButtonRect;
    bool ButtonMouseIn = false, ButtonMouseDown = false;

protected:
    void BoundsChanged() override;

private:
    TspSkinPageControl* skinPageControl() const;
    TBitmap* FWallPaper;
};

class TspSkinTabSheet : public TspSkinCustomTabSheet {
    Q_OBJECT
public:
    explicit TspSkinTabSheet(TComponent* AOwner = nullptr) : TspSkinCustomTabSheet(AOwner) {}
};

using TspCloseEvent = std::function<void(TObject* Sender, bool& CanClose)>;
using TspDrawSkinTabEvent = std::function<void(int TabIndex, const TRect& Rct, bool Active, bool MouseIn, TCanvas* Cnvs)>;

class TspSkinPageControl : public TPageControl {
    Q_OBJECT
    Q_PROPERTY(TspSkinData* SkinData READ SkinData WRITE SetSkinData)
    Q_PROPERTY(QString SkinDataName READ SkinDataName WRITE SetSkinDataName)
    friend class TspSkinCustomTabSheet;
public:
    explicit TspSkinPageControl(TComponent* AOwner = nullptr);
    ~TspSkinPageControl() override;

    TspSkinData* SkinData() const { return FSD; }
    void SetSkinData(TspSkinData* v);
    String SkinDataName() const { return FSkinDataName; }
    void SetSkinDataName(const String& v) { FSkinDataName = v; }
    int SkinIndex() const { return FIndex; }
    bool TabExtededDraw() const { return FTabExtendedDraw; }
    void SetTabExtededDraw(bool v) { FTabExtendedDraw = v; Invalidate(); }
    int TabMargin() const { return FTabMargin; }
    void SetTabMargin(int v);
    int TabSpacing() const { return FTabSpacing; }
    void SetTabSpacing(int v) { FTabSpacing = v; Invalidate(); }
    TspButtonLayout TabLayout() const { return FTabLayout; }
    void SetTabLayout(TspButtonLayout v) { FTabLayout = v; Invalidate(); }
    bool TextInHorizontal() const { return FTextInHorizontal; }
    void SetTextInHorizontal(bool v) { FTextInHorizontal = v; Invalidate(); }
    bool TabsInCenter() const { return FTabsInCenter; }
    void SetTabsInCenter(bool v);
    bool FreeOnClose() const { return FFreeOnClose; }
    void SetFreeOnClose(bool v) { FFreeOnClose = v; }
    bool ShowCloseButtons() const { return FShowCloseButtons; }
    void SetShowCloseButtons(bool v);
    TCustomImageList* Images() const { return FImages; }
    void SetImages(TCustomImageList* v);
    bool TabsBGTransparent() const { return FTabsBGTransparent; }
    void SetTabsBGTransparent(bool v) { FTabsBGTransparent = v; Invalidate(); }
    TFont* DefaultFont() const { return FDefaultFont; }
    void SetDefaultFont(TFont* v) { FDefaultFont->Assign(v); }
    bool UseSkinFont() const { return FUseSkinFont; }
    void SetUseSkinFont(bool v) { FUseSkinFont = v; }
    int DefaultItemHeight() const { return FDefaultItemHeight; }
    void SetDefaultItemHeight(int v);
    bool TabsHidden() const { return FHideTabs; }
    bool BorderHidden() const { return FHideBorder; }

    // The tab-scrolling up-down while tabs overflow in one row, else nullptr.
    TspSkinUpDown* SkinUpDown() const { return FSkinUpDown; }
    // The hot tab (visible-tab index), -1 for none.
    int HotTab() const { return FActiveTabIndex; }
    int CloseSize() const { return FCloseSize; }
    // The visible-tab index i's rectangle as the tab is drawn.
    TRect GetTabRect(int i);
    // The centre offset of centred tabs (0 without).
    int CenterOffset() const;

    void ChangeSkinData();
    void Loaded() override;
    void UpDateTabs();
    void HideTabs();
    void ShowTabs();
    void HideBorderAndTabs();
    void ShowBorderAndTabs();
    void WndProc(TMessage& Message) override;

    TspCloseEvent OnClose;
    TNotifyEvent OnAfterClose;
    TspDrawSkinTabEvent OnDrawSkinTab;

protected:
    // The tab model's own tab drawing stays unused: every tab is drawn by the overload below.
    using TPageControl::DrawTab;
    void GetSkinData();
    void Paint() override;
    void AdjustClientRect(TRect& Rect) override;
    void Change() override;
    void TabSelected() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void SetTabSize(int W, int H);
    void applyTabHeight();
    void CheckScroll();
    void UpDownChange();
    int scrolledOutLeft();
    void TestActive(int X, int Y);
    // Closes the page whose close button was released on.
    void ClosePage(TspSkinCustomTabSheet* Page);
    void PaintSkinFrame(TCanvas* C);
    void PaintSkinBackground(TCanvas* C);
    void FillByRule(TCanvas* C, TBitmap* Src, const TRect& SrcR, const TRect& Area);
    TRect ActiveTabArea();
    TRect FrameRect();
    void DrawTabs(TCanvas* C);
    void DrawTab(TspSkinCustomTabSheet* Page, int TabIndex, TRect R, TCanvas* C, bool Hot, bool Selected);
    void DrawCloseButton(TCanvas* C, const TRect& R, TspSkinCustomTabSheet* Page, int TabW, int TabH, bool Hot);
    int GetCloseSize() const;
    void growTempImages(int Delta);
    TspSkinCustomTabSheet* pageOfVisibleTab(int i) const;
    bool vertical() const { return TabPosition() == tpLeft || TabPosition() == tpRight; }

    bool FTabExtendedDraw = false;
    int FTabMargin = -1, FTabSpacing = 1;
    TspButtonLayout FTabLayout = blGlyphLeft;
    bool FTextInHorizontal = false;
    bool FHideTabs = false, FHideBorder = false;
    TTabPosition FOldTabPosition = tpTop;
    bool FOldMultiLine = false;
    int FOldTabHeight = -1;
    int FCloseSize = 14;
    bool FFreeOnClose = false;
    bool FShowCloseButtons = false;
    bool FTabsBGTransparent = false;
    int FActiveTab = -1, FActiveTabIndex = -1, FOldActiveTab = -1, FOldActiveTabIndex = -1;
    TCustomImageList* FImages = nullptr;
    int FImagesRoom = 0;  // what the images added to every tab's length
    TImageList* FTempImages;
    bool FTabsInCenter = false;
    TspSkinData* FSD = nullptr;
    String FSkinDataName = QStringLiteral("tab");
    int FIndex = -1;
    TspSkinUpDown* FSkinUpDown = nullptr;
    TFont* FDefaultFont;
    bool FUseSkinFont = true;
    int FDefaultItemHeight = 20;

    // Copied from the entry.
    TBitmap* Picture = nullptr;
    TRect SkinRect, ClRect, TabRect_, ActiveTabRect, FocusTabRect, MouseInTabRect, TabsBGRect;
    TPoint LTPoint, RTPoint, LBPoint, RBPoint;
    int TabLeftOffset = 0, TabRightOffset = 0;
    String FontName;
    TFontStyles FontStyle = 0;
    int FontHeight = 14;
    TColor FontColor = 0, ActiveFontColor = 0, FocusFontColor = 0, MouseInFontColor = 0;
    String UpDown;
    int BGPictureIndex = -1;
    bool TabStretchEffect = false, ShowFocus = false;
    int FocusOffsetX = 0, FocusOffsetY = 0;
    bool StretchEffect = false, LeftStretch = false, TopStretch = false, RightStretch = false, BottomStretch = false;
    TspStretchType StretchType = spstFull;
    TRect CloseButtonRect, ClosebuttonActiveRect, CloseButtonDownRect;
    bool ButtonTransparent = false;
    TColor ButtonTransparentColor = 0;
};
