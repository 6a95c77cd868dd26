#pragma once
// The MDI tabs bar: one tab per MDI child, drawn from the skin's "tab" element (or plain), with
// close buttons, tabs dragged to a new place, a list button at the left that lists every child and
// a hidden-tabs button at the right for the tabs that do not fit, and the child's system menu on a
// right click.
#include "Components/skin/SkinCtrls.h"
#include <QList>
#include <QPointer>

class TspSkinForm;
class TspSkinMDITabsBar;
class TspSkinMenuSpeedButton;
class TspSkinPopupMenu;
class TCustomForm;

enum TspSkinMDITabKind { sptkTab, sptkButton };

// One tab; ObjectRect in bar coordinates (null until laid out), ButtonRect relative to the tab.
class TspMDITab {
public:
    TspMDITab(TspSkinMDITabsBar* ABar, TCustomForm* AChild) : TabsBar(ABar), Child(AChild) {}
    void Draw(TCanvas* Cnvs);
    void ButtonDraw(TCanvas* Cnvs);
    void ResizeDraw(TCanvas* Cnvs);
    void DrawCloseButton(TCanvas* Cnvs, TRect R);
    TspSkinMDITabsBar* TabsBar;
    QPointer<TCustomForm> Child;
    TRect ObjectRect;
    bool Active = false, MouseIn = false, Visible = false;
    TRect ButtonRect;
    bool ButtonMouseIn = false, ButtonMouseDown = false;

private:
    void drawText(TCanvas* C, const TRect& R);
};

using TspMDITabEvent = std::function<void(TspMDITab* MDITab)>;
using TspMDITabMouseEvent = std::function<void(TMouseButton Button, TShiftState Shift, TspMDITab* MDITab)>;
using TspMDITabDrawParamsEvent = std::function<void(TspMDITab* MDITab, TCanvas* Cnvs)>;

class TspSkinMDITabsBar : public TspSkinControl {
    Q_OBJECT
public:
    explicit TspSkinMDITabsBar(TComponent* AOwner = nullptr);
    ~TspSkinMDITabsBar() override;

    bool ShowCloseButtons() const { return FShowCloseButtons; }
    void SetShowCloseButtons(bool v);
    TspSkinMDITabKind TabKind() const { return FTabKind; }
    void SetTabKind(TspSkinMDITabKind v);
    TspSkinForm* SkinForm() const { return FSkinForm; }
    void SetSkinForm(TspSkinForm* v);
    bool SupportChildMenus = true;
    bool UseSkinSize = true;
    bool UseSkinFont = true;
    bool MoveTabs = true;
    int DefaultHeight() const { return FDefaultHeight; }
    void SetDefaultHeight(int v);
    TFont* DefaultFont() const { return FDefaultFont; }
    int DefaultTabWidth = 100;
    int MinTabWidth = 0;
    TspMDITabEvent OnTabMouseEnter, OnTabMouseLeave;
    TspMDITabMouseEvent OnTabMouseDown, OnTabMouseUp;
    TspMDITabDrawParamsEvent OnTabGetDrawParamsEvent;

    void AddTab(TCustomForm* Child);
    void DeleteTab(TCustomForm* Child);
    // Every tab of that child drawn anew (its caption changed).
    void RefreshTab(TCustomForm* Child);
    // Every tab's Active follows the main form's active MDI child; the bar repaints.
    void UpdateActiveTab();
    int GetTabIndex(int X, int Y) const;
    TspMDITab* GetTab(int X, int Y) const;
    int GetCloseSize() const;
    void ChangeSkinData() override;
    // Lays the tabs out along the bar (the hidden ones counted in InVisibleCount).
    void LayoutTabs();
    // The tab the dragged one would be dropped before or after; -1 none.
    int DropIndex() const;
    // Draws one tab on the bar now.
    void DrawTab(TspMDITab* Tab);

    // ---- state, read by the tabs and the tests
    QList<TspMDITab*> ObjectList;  // owned, in tab order
    int ActiveTabIndex = -1, OldTabIndex = -1, DragIndex = -1;
    bool IsDrag = false, FDown = false;
    int DX = 0, TabDX = 0;
    int FCloseSize = 14;
    int InVisibleCount = 0;
    int FBottomOffset = 0, FActiveTabOffset = 0;
    TspSkinMenuSpeedButton* ListButton() const { return FListButton; }
    TspSkinMenuSpeedButton* HideListButton() const { return FHideListButton; }
    TspSkinPopupMenu* ListMenu() const { return FListMenu; }
    TspSkinPopupMenu* HideListMenu() const { return FHideListMenu; }
    // Fills the list menus as they are before they open.
    void FillListMenu();
    void FillHideListMenu();
    // Copied from the skin entry.
    TBitmap* Picture = nullptr;
    TRect TabRect, ActiveTabRect, MouseInTabRect, TabsBGRect;
    int TabLeftOffset = 0, TabRightOffset = 0;
    String FontName;
    TFontStyles FontStyle = 0;
    int FontHeight = 14;
    TColor FontColor = 0, ActiveFontColor = 0, MouseInFontColor = 0;
    bool TabStretchEffect = false;
    TRect CloseButtonRect, ClosebuttonActiveRect, CloseButtonDownRect;
    bool ButtonTransparent = false;
    TColor ButtonTransparentColor = 0;
    TPoint LTPoint, RTPoint, LBPoint, RBPoint;
    TRect SkinRect, ClRect;
    bool HasEntry() const { return FIndex != -1; }

protected:
    void GetSkinData() override;
    void Paint() override;
    void WndProc(TMessage& Message) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void AdjustClientRect(TRect& Rect) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void paintBar(TCanvas* C);
    void drawDropMarker(TCanvas* C, int X);
    void trackHover(int X, int Y);
    void createListButton();
    void removeListButton();
    void updateHideListButton();
    void showChild(TCustomForm* Child);
    void chooseFromMenu(TObject* Sender, const QString& Marker);
    void fillMenu(TspSkinPopupMenu* Menu, bool HiddenOnly);
    void purge();
    bool FShowCloseButtons = false;
    TspSkinMDITabKind FTabKind = sptkTab;
    TspSkinForm* FSkinForm = nullptr;
    int FDefaultHeight = 21;
    TFont* FDefaultFont;
    TspSkinMenuSpeedButton* FListButton = nullptr;
    TspSkinMenuSpeedButton* FHideListButton = nullptr;
    TspSkinPopupMenu* FListMenu = nullptr;
    TspSkinPopupMenu* FHideListMenu = nullptr;
};
