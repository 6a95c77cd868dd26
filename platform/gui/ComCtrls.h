#pragma once
// List view and scroll bar. The list view is drawn by us (header, rows, pictures, selection) on its
// own window, so custom-draw handlers paint on the same canvas the default drawing uses; a handler
// of OnAdvancedCustomDrawItem that clears DefaultDraw replaces the drawing of that row.
#include "platform/gui/Controls.h"
#include "platform/gui/ImgList.h"
#include "platform/rtl/Strings.h"
#include <QList>
#include <QPointer>
#include <QSize>

class QScrollBar;
class TCustomListView;
class TListItems;
struct HDITEM;

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
// How the icon and small-icon views place their items: in rows from the top, left to right and
// wrapping at the client width (arAlignTop, arDefault), or in columns from the left, top to bottom
// and wrapping at the client height (arAlignLeft).
enum TListArrangement { arAlignBottom, arAlignLeft, arAlignRight, arAlignTop, arDefault, arSnapToGrid };
enum TDisplayCode { drBounds, drIcon, drLabel, drSelectBounds };
enum TItemChange { ctText, ctImage, ctState };
enum TCustomDrawStage { cdPrePaint, cdPostPaint, cdPreErase, cdPostErase };
enum TCustomDrawStateFlag : unsigned {
    cdsSelected = 1, cdsGrayed = 2, cdsDisabled = 4, cdsChecked = 8, cdsFocused = 16, cdsDefault = 32, cdsHot = 64,
};
using TCustomDrawState = unsigned;
enum TScrollBarKind { sbHorizontal, sbVertical };

class TListColumn : public TObject {
public:
    String Caption() const { return FCaption; }
    void SetCaption(const String& v);
    // For an AutoSize column: the width it is given (the client width the other columns leave).
    int Width() const;
    void SetWidth(int v);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment v);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int v);
    // Fills what the other columns leave of the client width (at least MinWidth).
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v);
    int MinWidth() const { return FMinWidth; }
    void SetMinWidth(int v) { FMinWidth = v; }
    int Index() const;
    // The column's header item: its place when it was added (after columns before it were deleted,
    // one less). It stays when the column moves; sub-item ID - 1 is shown in it (0: the caption).
    int ID() const { return FID; }
    TCustomListView* ListView() const { return FListView; }
private:
    friend class TListColumns;
    explicit TListColumn(TCustomListView* lv) : FListView(lv) {}
    TCustomListView* FListView;
    int FID = 0;
    String FCaption;
    int FWidth = 50, FMinWidth = 0, FImageIndex = -1;
    TAlignment FAlignment = taLeftJustify;
    bool FAutoSize = false;
};

class TListColumns : public TObject {
public:
    explicit TListColumns(TCustomListView* lv) : FListView(lv) {}
    ~TListColumns() override;
    TListColumn* Add();
    int Count() const { return FItems.size(); }
    TListColumn* Items(int i) const { return FItems.at(i); }
    TListColumn* operator[](int i) const { return FItems.at(i); }
    void Delete(int i);
    void Clear();
    int IndexOf(const TListColumn* c) const { return FItems.indexOf(const_cast<TListColumn*>(c)); }
    // Moves a column to another place (the order the columns show in); its ID stays.
    void Move(int CurIndex, int NewIndex);
    // The column whose ID is the header item, nullptr for none.
    TListColumn* FindItemID(int ID) const;
private:
    TCustomListView* FListView;
    QList<TListColumn*> FItems;
};

class TListItem : public TObject {
public:
    ~TListItem() override;
    String Caption() const { return FCaption; }
    void SetCaption(const String& v);
    // Texts of the columns after the first; a change repaints the row.
    TStrings* SubItems() const { return FSubItems; }
    // Picture of sub-item i, -1 for none.
    int SubItemImages(int i) const { return FSubItemImages.value(i, -1); }
    void SetSubItemImages(int i, int v);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int v);
    int StateIndex() const { return FStateIndex; }
    void SetStateIndex(int v);
    bool Checked() const { return FChecked; }
    void SetChecked(bool v);
    bool Selected() const { return FSelected; }
    void SetSelected(bool v);
    bool Focused() const { return FFocused; }
    void SetFocused(bool v);
    void* Data() const { return FData; }
    void SetData(void* v) { FData = v; }
    int Index() const;
    TListItems* Owner() const { return FOwner; }
    TCustomListView* ListView() const;
    // Rectangles of the row in client coordinates (see TCustomListView::GetItemRect).
    TRect DisplayRect(TDisplayCode Code) const;
    void Delete();
    void Update();
private:
    friend class TListItems;
    explicit TListItem(TListItems* owner);
    void changed(TItemChange c);
    TListItems* FOwner;
    String FCaption;
    TStringList* FSubItems;
    QList<int> FSubItemImages;
    int FImageIndex = -1, FStateIndex = -1;
    bool FChecked = false, FSelected = false, FFocused = false;
    // In its list's items (set by Insert, cleared by Delete): a change reports to the list view only
    // then, without searching the list for the item on every change.
    bool FListed = false;
    void* FData = nullptr;
};

class TListItems : public TObject {
public:
    explicit TListItems(TCustomListView* lv) : FListView(lv) {}
    ~TListItems() override;
    TListItem* Add();
    TListItem* Insert(int Index);
    void Delete(int Index);
    void Clear();
    int Count() const { return FItems.size(); }
    TListItem* Item(int i) const { return FItems.at(i); }
    TListItem* operator[](int i) const { return FItems.at(i); }
    int IndexOf(const TListItem* item) const { return FItems.indexOf(const_cast<TListItem*>(item)); }
    // Between BeginUpdate and EndUpdate the list neither repaints nor reports item changes.
    void BeginUpdate();
    void EndUpdate();
    TCustomListView* Owner() const { return FListView; }
private:
    friend class TListItem;
    TCustomListView* FListView;
    QList<TListItem*> FItems;
};

using TLVChangeEvent = std::function<void(TObject* Sender, TListItem* Item, TItemChange Change)>;
using TLVSelectItemEvent = std::function<void(TObject* Sender, TListItem* Item, bool Selected)>;
using TLVAdvancedCustomDrawItemEvent = std::function<void(TCustomListView* Sender, TListItem* Item,
                                                          TCustomDrawState State, TCustomDrawStage Stage,
                                                          bool& DefaultDraw)>;
using TLVColumnClickEvent = std::function<void(TObject* Sender, TListColumn* Column)>;

class TListViewHeader;

// The report view's column header is a child window of its own, of the class "SysHeader32",
// announced to the list by WM_PARENTNOTIFY (low word WM_CREATE, LParam the header window) when it
// is made; its window procedure can be replaced (SetWindowProcedure). It answers HDM_GETITEMCOUNT,
// HDM_GETITEMRECT, HDM_HITTEST, HDM_GETORDERARRAY, takes the width that WM_WINDOWPOSCHANGING
// leaves in its WINDOWPOS, and paints into the DC that WM_PAINT brings in WParam. The list answers
// LVM_GETITEMCOUNT, LVM_GETCOUNTPERPAGE, LVM_GETTOPINDEX, LVM_GETHEADER, WM_VSCROLL and WM_HSCROLL,
// and keeps its scroll range and position in the window (GetScrollRange/GetScrollPos).
class TCustomListView : public TCustomControl {
    Q_OBJECT
public:
    explicit TCustomListView(TComponent* AOwner = nullptr);
    ~TCustomListView() override;

    TListColumns* Columns() const { return FColumns; }
    TListItems* Items() const { return FItems; }
    TViewStyle ViewStyle() const { return FViewStyle; }
    void SetViewStyle(TViewStyle v);
    bool Checkboxes() const { return FCheckboxes; }
    void SetCheckboxes(bool v);
    TCustomImageList* SmallImages() const { return FSmallImages; }
    void SetSmallImages(TCustomImageList* v);
    TCustomImageList* LargeImages() const { return FLargeImages; }
    void SetLargeImages(TCustomImageList* v);
    TCustomImageList* StateImages() const { return FStateImages; }
    void SetStateImages(TCustomImageList* v);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v) { FReadOnly = v; }
    bool RowSelect() const { return FRowSelect; }
    void SetRowSelect(bool v);
    bool ColumnClick() const { return FColumnClick; }
    void SetColumnClick(bool v) { FColumnClick = v; }
    bool ShowColumnHeaders() const { return FShowColumnHeaders; }
    void SetShowColumnHeaders(bool v);
    bool HideSelection() const { return FHideSelection; }
    void SetHideSelection(bool v);
    // Columns may be dragged by their header sections to another place (report view).
    bool FullDrag() const { return FFullDrag; }
    void SetFullDrag(bool v) { FFullDrag = v; }

    // The selected item (the first one), nullptr when none; setting selects only that item.
    TListItem* Selected() const;
    void SetSelected(TListItem* v);
    int SelCount() const;
    TListItem* ItemFocused() const;
    void SetItemFocused(TListItem* v);
    int ItemIndex() const;
    void SetItemIndex(int v);
    void DeleteSelected();
    void Clear() { FItems->Clear(); }
    TListItem* GetItemAt(int X, int Y) const;
    TRect GetItemRect(int Index, TDisplayCode Code) const;
    // Rectangle of column i's header section, empty without a header.
    TRect SectionRect(int Index) const;
    // Rectangle of sub-item cell Column (1 = first sub-item) of row Index, split as the row is.
    TRect SubItemRect(int Index, int Column, TDisplayCode Code) const;
    int HeaderHeight() const;
    int RowHeight() const;
    // Rows that fit below the header (in the list view: the rows of one column).
    int VisibleRowCount() const;
    // The items that fit whole in the client (LVM_GETCOUNTPERPAGE): the rows in the report view,
    // the rows of the columns in view in the list view, the whole cells in the icon views.
    int CountPerPage() const;
    // The list view: the width of its columns (the widest item), the items in one column and the
    // columns the items take. The items run down the first column, then down the next; the list
    // scrolls sideways by whole columns and has no vertical range. Its keys: Left and Right go to
    // the same row of the column before or after, Up and Down to the item before or after (across
    // the ends of the columns), PageUp and PageDown by the columns in view; the view scrolls
    // sideways to show the focused item.
    int ListColumnWidth() const;
    int ListColumnCount() const;
    TListItem* TopItem() const;
    int TopIndex() const { return FTopIndex; }
    // Scrolls by pixels; vertical amounts move whole rows in the report view; in the list view DX
    // counts columns and DY does nothing.
    void Scroll(int DX, int DY);
    // The list's own scroll state (what a native list keeps in its scroll bars).
    void GetScrollRange(TScrollBarKind Kind, int& Min, int& Max) const;
    int GetScrollPos(TScrollBarKind Kind) const;
    void MakeVisible(TListItem* Item);
    // Lays the icon and small-icon views out again: arAlignLeft in columns, the others in rows.
    void Arrange(TListArrangement Code);
    // The cell of one item in the icon and small-icon views (all cells have this size).
    QSize IconCellSize() const;

    TLVChangeEvent OnChange;
    TLVSelectItemEvent OnSelectItem;
    TLVAdvancedCustomDrawItemEvent OnAdvancedCustomDrawItem;
    TLVColumnClickEvent OnColumnClick;

    // Called by the items: a row changed (repaint, notifications).
    void ItemChanged(TListItem* Item, TItemChange Change);
    void ItemsRebuilt();
    void ItemDeleting(TListItem* Item);
    void ColumnsChanged();
    bool Updating() const { return FUpdateCount > 0; }
    // The header window, nullptr outside the report view or without column headers.
    HWND HeaderHandle() const;
    void Invalidate() override;
    // The focused item (else the selected one) brought into view: under it, from its left edge.
    TPoint KeyboardPopupPoint() override;

protected:
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void KeyDown(int& Key, TShiftState Shift) override;
    void WndProc(TMessage& Message) override;
    void BoundsChanged() override;
    void FontChanged() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    // Runs OnAdvancedCustomDrawItem; true when the row is to be drawn by DefaultDrawItem.
    virtual bool CustomDrawItem(TListItem* Item, TCustomDrawState State, TCustomDrawStage Stage);
    virtual void DefaultDrawItem(TListItem* Item, TCustomDrawState State);
    // The header: every section, then the free area right of the last one.
    virtual void PaintHeader(TCanvas* C);
    virtual void DrawHeaderSection(TCanvas* C, TListColumn* Column, bool Pressed, const TRect& R);
    virtual void DrawHeaderFreeArea(TCanvas* C, const TRect& R);
    // After any change of the items, the size or the scroll position.
    virtual void ListChanged() {}
    TCustomDrawState ItemDrawState(TListItem* Item) const;
    void DrawDefaultCheck(TCanvas* C, const TRect& R, bool Checked);
    void CreateWnd() override;

    int FActiveSection = -1;
    bool FHeaderDown = false;
    bool FDevDown = false;

private:
    friend class TListItem;
    friend class TListItems;
    friend class TListViewHeader;
    void headerMouseDown(TMouseButton Button, int X);
    void headerMouseMove(int X);
    void headerMouseUp(TMouseButton Button, int X);
    // Dragging a header section to another place.
    bool beginColumnDrag();
    void moveColumnDrag(int X);
    void endColumnDrag(bool Drop, int X);
    int columnDropPlace(int X) const;
    LRESULT notifyHeader(UINT Code, int Item, HDITEM* Info);
    void updateHeader();
    void placeHeader();
    void scrollRequest(bool vertical, int code, int pos);
    // Marks the row of Item for repainting: its band across the client (its cell in the icon
    // view); nothing when the row is scrolled out of view.
    void invalidateRow(const TListItem* Item);
    int totalColumnWidth() const;
    int columnLeft(int Index) const;
    bool iconLayout() const { return FViewStyle == vsIcon || FViewStyle == vsSmallIcon; }
    bool listLayout() const { return FViewStyle == vsList; }
    // The list view: the first column in view, and the columns that fit whole (at least 1).
    int listLeftColumn() const;
    int listColumnsInView() const;
    // The list view: scrolls by whole columns.
    void scrollColumns(int N);
    // Icon views: cells per row (in rows) or per column (in columns), at least 1.
    int cellsPerLine() const;
    // Icon views: the cell of item Index in content coordinates (before scrolling).
    TRect iconCell(int Index) const;
    // Icon views: the size of the laid-out content, in pixels.
    QSize iconContentSize() const;
    // Icon views: the item whose picture or caption lies at (X, Y) of the client, or -1.
    int iconItemAt(int X, int Y) const;
    // Icon views: the item a move key leads to from Current, or -2 for a key that does not move.
    int iconKeyTarget(int Key, int Current) const;
    // True once Bounds lies past the client in the direction the items run (the rest is out of view too).
    bool pastView(const TRect& Bounds) const;
    // The first item that can be in view.
    int firstShown() const;
    void clampScroll();
    void changeSelection(TListItem* item);
    void fireChange(TListItem* item, TItemChange change);

    TListColumns* FColumns;
    TListItems* FItems;
    TViewStyle FViewStyle = vsIcon;
    bool FCheckboxes = false, FReadOnly = false, FRowSelect = false, FColumnClick = true;
    bool FShowColumnHeaders = true, FHideSelection = true;
    QPointer<TCustomImageList> FSmallImages, FLargeImages, FStateImages;
    int FTopIndex = 0;  // list view: the first item of the first column in view
    mutable int FListColumnWidth = -1;  // list view: the widest item, -1 until measured again
    int FScrollX = 0;
    int FScrollY = 0;  // icon views: pixels scrolled down
    int FWheelDelta = 0;  // wheel turns not yet a whole step
    bool FAlignLeft = false;  // icon views: items in columns (arAlignLeft)
    int FUpdateCount = 0;
    int FDragColumn = -1;
    int FDragStartX = 0, FDragStartWidth = 0;
    bool FFullDrag = false;
    int FMoveColumn = -1;        // section pressed that may be dragged to another place
    bool FMovingColumn = false;  // it is being dragged
    QPointer<TCustomControl> FMoveImage, FMoveMark;
    QPointer<TListViewHeader> FHeader;
    // The selected and the focused item (one each at most), kept by the items as they change and
    // cleared when they are deleted, so that asking for them costs the same with any number of rows.
    TListItem* FSelectedItem = nullptr;
    TListItem* FFocusedItem = nullptr;
    friend class TListColumn;
};

// The header window of a report view (see TCustomListView).
class TListViewHeader : public TCustomControl {
    Q_OBJECT
public:
    explicit TListViewHeader(TCustomListView* AListView);
    TCustomListView* ListView() const { return FListView; }
    void WndProc(TMessage& Message) override;
protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWnd() override;
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
private:
    QPointer<TCustomListView> FListView;
};

class TListView : public TCustomListView {
    Q_OBJECT
public:
    explicit TListView(TComponent* AOwner = nullptr) : TCustomListView(AOwner) {}
};

// A scroll bar control over Qt's; the list views' external bars.
class TScrollBar : public TWinControl {
    Q_OBJECT
public:
    explicit TScrollBar(TComponent* AOwner = nullptr);
    TScrollBarKind Kind() const { return FKind; }
    void SetKind(TScrollBarKind v);
    int Min() const { return FMin; }
    int Max() const { return FMax; }
    int Position() const { return FPosition; }
    void SetPosition(int v);
    int PageSize() const { return FPageSize; }
    int SmallChange() const { return FSmallChange; }
    void SetSmallChange(int v);
    int LargeChange() const { return FLargeChange; }
    void SetLargeChange(int v);
    // Sets range, position and page at once without raising OnChange.
    void SetRange(int AMin, int AMax, int APosition, int APageSize);
    // Set when the other bar of the pair shows too (the corner square is left free).
    bool Both() const { return FBoth; }
    void SetBoth(bool v) { FBoth = v; }
    TNotifyEvent OnChange;
protected:
    QWidget* CreateHandleWidget(QWidget* parentWidget) override;
    bool NativePaint() const override { return true; }
    void CreateWnd() override;
private:
    void sync();
    QScrollBar* Bar() const;
    TScrollBarKind FKind = sbHorizontal;
    int FMin = 0, FMax = 100, FPosition = 0, FPageSize = 0, FSmallChange = 1, FLargeChange = 1;
    bool FBoth = false;
    bool FSyncing = false;
};

enum TTabPosition { tpTop, tpBottom, tpLeft, tpRight };
using TTabChangingEvent = std::function<void(TObject* Sender, bool& AllowChange)>;
class TCustomTabControl;
using TDrawTabEvent = std::function<void(TCustomTabControl* Control, int TabIndex, const TRect& Rect, bool Active)>;
using TTabGetImageEvent = std::function<void(TObject* Sender, int TabIndex, int& ImageIndex)>;
class TCustomTabControl;

// The arrows of a tab control whose one row of tabs does not fit: a window of the class
// "msctls_updown32" at the far end of the strip, two square buttons (left and right; up and down
// for tabs on a side). A press on an arrow that can move scrolls the row by one tab: the tab
// control gets WM_HSCROLL with SB_THUMBPOSITION and the new first tab (LParam this window).
class TTabScrollArrows : public TCustomControl {
    Q_OBJECT
public:
    explicit TTabScrollArrows(TCustomTabControl* ATabs);
    // Button 0 (back) and 1 (forward) in the arrows' client coordinates.
    TRect ButtonRect(int Index) const;
    bool ButtonEnabled(int Index) const;
protected:
    void CreateParams(TCreateParams& Params) override;
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
private:
    QPointer<TCustomTabControl> FTabs;
    int FPressed = -1;
};

// A tab control drawn by us over a tab model of our own: the tabs are laid out along one side
// (TabPosition) in one row, scrolled sideways when they do not fit (WM_HSCROLL with
// SB_THUMBPOSITION gives the first tab shown), or in several rows (MultiLine) of which the one
// holding the selected tab lies next to the display area. It answers TCM_GETITEMCOUNT,
// TCM_GETITEMRECT, TCM_GETCURSEL, TCM_SETCURSEL, TCM_HITTEST, TCM_ADJUSTRECT, TCM_SETITEMSIZE and
// TCM_GETROWCOUNT. A click or an arrow key selects a tab after OnChanging allowed it, then
// OnChange runs; TabIndex set by the program raises neither.
class TCustomTabControl : public TCustomControl {
    Q_OBJECT
public:
    explicit TCustomTabControl(TComponent* AOwner = nullptr);
    // Whether any tab shows: with none, the control has nothing to mark the focus on.
    bool ShowsTabs() const { return TabCount() > 0; }
    TTabPosition TabPosition() const { return FTabPosition; }
    void SetTabPosition(TTabPosition v);
    bool MultiLine() const { return FMultiLine; }
    void SetMultiLine(bool v);
    // Without RaggedRight the tabs of a row are widened to fill it when there are several rows.
    bool RaggedRight() const { return FRaggedRight; }
    void SetRaggedRight(bool v);
    // 0: from the caption (and the font's height).
    int TabHeight() const { return FTabHeight; }
    void SetTabHeight(int v);
    int TabWidth() const { return FTabWidth; }
    void SetTabWidth(int v);
    int TabIndex() const { return FTabIndex; }
    void SetTabIndex(int v);
    TCustomImageList* Images() const { return FImages; }
    void SetImages(TCustomImageList* v);
    // The tab under the pointer has its caption in clHighlight while the pointer is on it.
    bool HotTrack() const { return FHotTrack; }
    void SetHotTrack(bool v);
    // The tab the pointer is on while HotTrack, -1 for none.
    int TrackedTab() const { return FTrackedTab; }
    // The control draws each tab's face and edges; OnDrawTab draws its content (the canvas is
    // Canvas(), the rectangle inside the edges). Without a handler the content stays blank.
    bool OwnerDraw() const { return FOwnerDraw; }
    void SetOwnerDraw(bool v);
    // Several rows: the rows in front of the selected tab's row move to the opposite side of the
    // pages, the selected row staying next to them (the rows turn round the pages as on a drum).
    bool ScrollOpposite() const { return FScrollOpposite; }
    void SetScrollOpposite(bool v);
    // Whether the tab lies in a row moved to the side opposite TabPosition.
    bool TabOnOppositeSide(int Index) const;
    // The picture of a tab: the model's (a page's ImageIndex), as OnGetImageIndex changes it.
    int GetImageIndex(int TabIndex) const;
    TDrawTabEvent OnDrawTab;
    TTabGetImageEvent OnGetImageIndex;
    int RowCount() const;
    // The tab under a client point, -1 for none.
    int IndexOfTabAt(int X, int Y) const;
    TRect TabRect(int Index) const;
    // Where the pages lie, in client coordinates.
    TRect DisplayRect() const;
    void WndProc(TMessage& Message) override;
    TTabChangingEvent OnChanging;
    TNotifyEvent OnChange;
protected:
    // The captions of the tabs shown, in order, and the picture of each (-1 for none).
    virtual int TabCount() const = 0;
    virtual String TabCaption(int Index) const = 0;
    virtual int TabImageIndex(int) const { return -1; }
    virtual bool CanChange();
    virtual void Change();
    // The selection moved to a tab (by the program or the user); the page control shows its page.
    virtual void TabSelected() {}
    // The tabs changed: lay them out again.
    void TabsChanged();
    virtual void DrawTab(int Index, const TRect& Rect, bool Active);
    void Paint() override;
    void AdjustClientRect(TRect& Rect) override;
    void BoundsChanged() override;
    void CreateWnd() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void KeyDown(int& Key, TShiftState Shift) override;
    void FontChanged() override;
    // Selects a tab as the user does: OnChanging first, OnChange after.
    bool SelectTab(int Index);
public:
    // The scroll arrows while one row of tabs does not fit, nullptr otherwise. They are made when
    // the row overflows and announced to the control with WM_PARENTNOTIFY (WM_CREATE in the low
    // word, LParam their window); a descendant that destroys them takes the scrolling over, and
    // they are not made again.
    TTabScrollArrows* ScrollArrows() const { return FArrows; }
    // Whether tabs lie beyond the row's ends (first tab scrolled out, or the last one past the end).
    bool CanScrollBack() const { return FFirstTab > 0; }
    bool CanScrollForward() const;
    int FirstTab() const { return FFirstTab; }
private:
    void updateArrows();
    void layout() const;
    int tabLength(int Index) const;
    int tabThickness() const;
    bool vertical() const { return FTabPosition == tpLeft || FTabPosition == tpRight; }
    TTabPosition FTabPosition = tpTop;
    bool FMultiLine = false, FRaggedRight = false;
    bool FHotTrack = false, FOwnerDraw = false, FScrollOpposite = false;
    int FTrackedTab = -1;
    void setTrackedTab(int i);
    int FTabHeight = 0, FTabWidth = 0, FTabIndex = -1;
    // The tab size the layout uses: the two above, or what TCM_SETITEMSIZE set since.
    int FItemHeight = 0, FItemWidth = 0;
    int FFirstTab = 0;  // first tab shown in one scrolled row
    QPointer<TTabScrollArrows> FArrows;
    bool FArrowsMade = false, FArrowsTaken = false, FUpdatingArrows = false;
    QPointer<TCustomImageList> FImages;
    mutable QList<TRect> FRects;
    mutable QList<bool> FOpposite;  // per tab: in a row moved to the opposite side
    mutable int FRows = 1, FOppositeRows = 0;
    mutable bool FLaidOut = false;
};

class TPageControl;

class TTabSheet : public TCustomControl {
    Q_OBJECT
public:
    explicit TTabSheet(TComponent* AOwner = nullptr);
    ~TTabSheet() override;
    TPageControl* PageControl() const { return FPageControl; }
    void SetPageControl(TPageControl* v);
    bool TabVisible() const { return FTabVisible; }
    void SetTabVisible(bool v);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int v);
    int PageIndex() const;
    // The index among the pages whose tab shows, -1 when the tab is hidden.
    int TabIndex() const;
protected:
    void TextChanged() override;
private:
    friend class TPageControl;
    TPageControl* FPageControl = nullptr;
    bool FTabVisible = true;
    int FImageIndex = -1;
};

// Pages (TTabSheet) on the tab control: a tab per page whose tab is visible; the active page fills
// the display area, the others are hidden.
class TPageControl : public TCustomTabControl {
    Q_OBJECT
public:
    explicit TPageControl(TComponent* AOwner = nullptr);
    ~TPageControl() override;
    int PageCount() const { return FPages.size(); }
    TTabSheet* Pages(int i) const { return FPages.at(i); }
    TTabSheet* ActivePage() const { return FActivePage; }
    // Shows the page; raises neither OnChanging nor OnChange.
    void SetActivePage(TTabSheet* v);
    int ActivePageIndex() const { return FActivePage ? FPages.indexOf(FActivePage) : -1; }
    void SetActivePageIndex(int v) { SetActivePage(v >= 0 && v < FPages.size() ? FPages.at(v) : nullptr); }
    // The next (or previous) page with a visible tab after the current one, wrapping around.
    TTabSheet* FindNextPage(TTabSheet* CurPage, bool GoForward, bool CheckTabVisible) const;
    void SelectNextPage(bool GoForward, bool CheckTabVisible = true);
    void WndProc(TMessage& Message) override;
protected:
    int TabCount() const override;
    String TabCaption(int Index) const override;
    int TabImageIndex(int Index) const override;
    void TabSelected() override;
private:
    friend class TTabSheet;
    TTabSheet* pageOfTab(int tab) const;
    void pagesChanged();
    QList<TTabSheet*> FPages;
    TTabSheet* FActivePage = nullptr;
};
