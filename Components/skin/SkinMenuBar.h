#pragma once
// The skinned main menu bar: a row of skinned items over a TMainMenu whose submenus drop through
// the form controller's menu engine, with the system buttons of a maximised MDI child at its ends
// and the menu of the active MDI child merged in. Its items and buttons are light objects kept in
// the bar's own list and drawn on the bar, much like the frame objects of a form.
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/core/spSkinRecords.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/Menus.h"
#include <QList>
#include <QPointer>

class TspSkinForm;
class TspSkinMainMenuBar;

// A main menu with a skin store of its own, for menus that frame objects open.
class TspSkinMainMenu : public TMainMenu {
    Q_OBJECT
    Q_PROPERTY(TspSkinData* SkinData READ SkinData WRITE SetSkinData)
public:
    explicit TspSkinMainMenu(TComponent* AOwner = nullptr) : TMainMenu(AOwner) {}
    TspSkinData* SkinData() const { return FSD; }
    void SetSkinData(TspSkinData* v);
    TspSkinForm* SF = nullptr;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TspSkinData* FSD = nullptr;
};

// An item or a button of the bar; ObjectRect is in the bar's client coordinates.
class TspMenuBarObject : public TObject {
public:
    TspMenuBarObject(TspSkinMainMenuBar* AParent, TspDataSkinObject* AData);
    virtual ~TspMenuBarObject() = default;
    TspMenuBarObject(const TspMenuBarObject&) = delete;
    TspMenuBarObject& operator=(const TspMenuBarObject&) = delete;

    virtual void ReDraw();
    virtual void Draw(TCanvas* Cnvs) { (void)Cnvs; }
    virtual void DblClick() {}
    virtual void MouseDown(int X, int Y, TMouseButton Button) { (void)X, (void)Y, (void)Button; }
    virtual void MouseUp(int X, int Y, TMouseButton Button) { (void)X, (void)Y, (void)Button; }
    virtual void MouseEnter();
    virtual void MouseLeave();
    virtual bool CanMorphing();
    // One morph step (0.2 towards the state the object is in), then a draw on the bar.
    void DoMorphing();
    // Morphing is on for the object and allowed by the skin store.
    bool EnableMorphing() const;
    double MorphKf() const { return FMorphKf; }
    void SetMorphKf(double v);

    TspSkinMainMenuBar* Parent;
    double FMorphKf = 0;
    bool FMouseIn = false, FDown = false;
    TBitmap* Picture = nullptr;  // the record's active picture (not owned), nil when invalid
    String IDName;
    TRect SkinRect, ActiveSkinRect, DownRect;
    bool Morphing = false;
    TMorphKind MorphKind = mkDefault;
    TRect ObjectRect;
    bool Active = false, Enabled = true, Visible = true;
};

// A system button of a maximised MDI child (system menu, minimise, maximise/restore, close).
class TspSkinMainMenuBarButton : public TspMenuBarObject {
public:
    TspSkinMainMenuBarButton(TspSkinMainMenuBar* AParent, TspDataSkinMainMenuBarButton* AData);
    void Draw(TCanvas* Cnvs) override;
    void DblClick() override;
    void MouseDown(int X, int Y, TMouseButton Button) override;
    void MouseUp(int X, int Y, TMouseButton Button) override;
    void MouseEnter() override;
    void MouseLeave() override;
    // Carries out the command on the maximised MDI child.
    void DoCommand();
    bool FSkinSupport = false;
    TStdCommand Command = cmClose;
};

// One top-level item of the menu.
class TspSkinMainMenuBarItem : public TspMenuBarObject {
public:
    TspSkinMainMenuBarItem(TspSkinMainMenuBar* AParent, TspDataSkinMainMenuItem* AData);
    void ReDraw() override;
    void Draw(TCanvas* Cnvs) override;
    void MouseDown(int X, int Y, TMouseButton Button) override;
    void MouseEnter() override;
    void MouseLeave() override;
    // Down opens the item's submenu through the form's menu engine; up releases it.
    void SetDown(bool Value);
    bool EnableAnimation() const;
    bool HasSubItems() const { return MenuItem && MenuItem->Count() > 0; }
    // Places the item after the one before it in the row (the bar's item area); false when it does
    // not fit (it is then hidden and disabled until it fits again).
    bool Layout(TCanvas* Measure);
    String Caption() const { return MenuItem ? MenuItem->Caption() : String(); }

    bool FSkinSupport = false;
    TRect TempObjectRect;
    bool OldEnabled = true;
    QPointer<TMenuItem> MenuItem;
    String FontName;
    int FontHeight = 14;
    TFontStyles FontStyle = 0;
    TColor UnEnabledFontColor = 0, FontColor = 0, ActiveFontColor = 0, DownFontColor = 0;
    TRect TextRct;
    int LO = 0, RO = 0;
    bool StretchEffect = false;
    TRect AnimateSkinRect;
    int FrameCount = 0, AnimateInterval = 25, CurrentFrame = 0;
    bool InActiveAnimation = false;

private:
    void trackMenu();
    void setFont(TCanvas* C) const;
    void drawDefault(TCanvas* Cnvs);
    // The look from source R of the picture, with the caption, into B.
    void composeLook(TBitmap* B, const TRect& R, bool ActiveLook);
    void drawCaption(TCanvas* C, const TRect& Area, bool ActiveLook);
};

// The items of an MDI child's system menu, as its controller builds them for its system-menu
// button (the window's own menu with the standard items, or the built-in one); nil without a child.
TMenuItem* ChildSystemMenuItems(TspSkinForm* Child);

using TMainMenuItemClick = std::function<void(const String& IDName)>;
using TspItemEnterEvent = std::function<void(TMenuItem* MenuItem)>;

class TspSkinMainMenuBar : public TspSkinControl {
    Q_OBJECT
public:
    explicit TspSkinMainMenuBar(TComponent* AOwner = nullptr);
    ~TspSkinMainMenuBar() override;

    bool UseSkinFont() const { return FUseSkinFont; }
    void SetUseSkinFont(bool v);
    bool ScrollMenu() const { return FScrollMenu; }
    void SetScrollMenu(bool v);
    TFont* DefItemFont() const { return FDefItemFont; }
    void SetDefItemFont(TFont* v);
    int DefaultWidth() const { return FDefaultWidth; }
    void SetDefaultWidth(int v);
    int DefaultHeight() const { return FDefaultHeight; }
    void SetDefaultHeight(int v);
    bool PopupToUp() const { return FPopupToUp; }
    void SetPopupToUp(bool v) { FPopupToUp = v; }
    TspSkinForm* SkinForm() const { return SF; }
    void SetSkinForm(TspSkinForm* v);
    TMainMenu* MainMenu() const { return FMainMenu; }
    void SetMainMenu(TMainMenu* v);

    TMainMenuItemClick OnMainMenuItemClick;
    TspItemEnterEvent OnItemMouseEnter, OnItemMouseLeave;

    void Merge(TMainMenu* Menu);
    void UnMerge();
    TMainMenu* GetChildMainMenu() const;
    void CreateMenu();
    void UpDateItems();
    void UpDateEnabledItems();
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void ChangeSkinData() override;
    void BeforeChangeSkinData() override;

    // ---- what the form controller calls
    void ActivateMenu();
    void NextItem();
    void PriorItem();
    bool OpenSelectedItem();
    bool FindAccelItem(WPARAM Key);
    void ReleaseDownItem();
    void LeaveMenuMode();
    void MDIChildMaximize();
    void MDIChildRestore();

    // ---- state, read by the objects and the tests
    void TestActive(int X, int Y);
    // The item area, then the buttons placed at its ends and the items laid out along it.
    void CalcItemsRect();
    void LayoutObjects();
    // Draws one object on the bar now (an item of a transparent skinned bar repaints the bar).
    void DrawObject(TspMenuBarObject* O);
    TRect MarkerRect() const;
    // The items that are shown on the bar (the first StartIndex of the overflow menu).
    int ShownItemCount() const;
    TspSkinMainMenuBarItem* ItemAt(int Index) const;
    TspSkinMainMenuBarButton* ButtonByCommand(TStdCommand C) const;
    bool SkinSupport() const { return FSkinSupport; }
    bool MDIChildMax() const { return FMDIChildMax; }
    bool ChildMenuIn() const { return FChildMenuIn; }
    bool MenuActive = false, Scroll = false, MarkerActive = false;
    int ButtonsCount = 0;
    int ActiveObject = -1, OldActiveObject = -1, MouseCaptureObject = -1;
    TRect NewItemsRect;
    QList<TspMenuBarObject*> ObjectList;  // owned: the buttons first, then the items
    TTimer *MorphTimer, *MouseTimer, *AnimateTimer;
    // Copied from the skin entry.
    TRect SkinRect, ItemsRect;
    String MenuBarItem, MaxButton, MinButton, SysMenuButton, CloseButton;
    int TrackMarkColor = 0, TrackMarkActiveColor = 0;
    TBitmap* Picture = nullptr;
    bool StretchEffect = false, ItemTransparent = false;
    // The form whose menu engine shows the submenus.
    TspSkinForm* HostForm() const;
    // A double click on the child's system-menu button asked for the child to close; the bar's
    // mouse handler closes it when it is done with its objects.
    bool FCloseChildPending = false;

protected:
    void GetSkinData() override;
    void CreateParams(TCreateParams& Params) override;
    void WndProc(TMessage& Message) override;
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void clearObjects();
    void createChildButtons();
    void applyChildBorderIcons();
    void paintBar(TCanvas* C);
    void drawMarker(TCanvas* C);
    void morphTick();
    void mouseTick();
    void animateTick();
    void menuClosed();
    void moveSelection(int Step);
    int indexOfObject(const TspMenuBarObject* O) const { return ObjectList.indexOf(const_cast<TspMenuBarObject*>(O)); }
    bool FUseSkinFont = true, FScrollMenu = true, FPopupToUp = false;
    bool FSkinSupport = false, FMDIChildMax = false, FChildMenuIn = false;
    TFont* FDefItemFont;
    int FDefaultWidth = 0, FDefaultHeight = 22;
    TspSkinForm* SF = nullptr;
    TMainMenu* FMainMenu = nullptr;
    QPointer<TMainMenu> FMergeMenu;
    bool FMouseInBar = false;
};
