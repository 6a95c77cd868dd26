#pragma once
// List view and scroll bar. The list view is drawn by us (header, rows, pictures, selection) on its
// own window, so custom-draw handlers paint on the same canvas the default drawing uses; a handler
// of OnAdvancedCustomDrawItem that clears DefaultDraw replaces the drawing of that row.
#include "platform/gui/Controls.h"
#include "platform/gui/ImgList.h"
#include "platform/rtl/Strings.h"
#include <QList>
#include <QPointer>

class QScrollBar;
class TCustomListView;
class TListItems;

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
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
    TCustomListView* ListView() const { return FListView; }
private:
    friend class TListColumns;
    explicit TListColumn(TCustomListView* lv) : FListView(lv) {}
    TCustomListView* FListView;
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
    // Rows that fit below the header (items per page).
    int VisibleRowCount() const;
    TListItem* TopItem() const;
    int TopIndex() const { return FTopIndex; }
    // Scrolls by pixels; vertical amounts move whole rows in list and report views.
    void Scroll(int DX, int DY);
    // The list's own scroll state (what a native list keeps in its scroll bars).
    void GetScrollRange(TScrollBarKind Kind, int& Min, int& Max) const;
    int GetScrollPos(TScrollBarKind Kind) const;
    void MakeVisible(TListItem* Item);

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

protected:
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void KeyDown(int& Key, TShiftState Shift) override;
    void WndProc(TMessage& Message) override;
    void BoundsChanged() override;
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

    int FActiveSection = -1;
    bool FHeaderDown = false;
    bool FDevDown = false;

private:
    friend class TListItems;
    int totalColumnWidth() const;
    int columnLeft(int Index) const;
    int iconCellWidth() const;
    void clampScroll();
    void changeSelection(TListItem* item);
    void fireChange(TListItem* item, TItemChange change);

    TListColumns* FColumns;
    TListItems* FItems;
    TViewStyle FViewStyle = vsIcon;
    bool FCheckboxes = false, FReadOnly = false, FRowSelect = false, FColumnClick = true;
    bool FShowColumnHeaders = true, FHideSelection = true;
    QPointer<TCustomImageList> FSmallImages, FLargeImages, FStateImages;
    int FTopIndex = 0;
    int FScrollX = 0;
    int FUpdateCount = 0;
    int FDragColumn = -1;
    int FDragStartX = 0, FDragStartWidth = 0;
    friend class TListColumn;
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
