/*
 * Implements a list view with its header, a scroll bar, tab and page controls and the arrow pair
 * that scrolls tabs, and answers the platform's list, header and tab messages. Items and columns
 * hold the data and report changes to their list view, which clamps the scroll position, repaints
 * and calls ListChanged(). Painting, hit tests and messages share the same geometry functions
 * (GetItemRect, SectionRect, layout()), so a change there moves them all together. A page control
 * feeds its visible pages to the tab control, and the selection travels both ways between the
 * active page and the tab index.
 */
#include "platform/gui/ComCtrls.h"
#include "platform/gui/CommCtrl.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/Forms.h"
#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace {
// Room left of the icon in the report view: where the check box or the state picture goes.
constexpr int kStateArea = 20;
// Only the width of a cell is fixed; its height follows the picture and the font through
// RowHeight().
constexpr int kIconCellWidth = 76;

// Pixels on either side of a section's right edge that count as its divider. Dragging and
// HDM_HITTEST share the value so that both agree on where a divider is.
constexpr int kDividerGrip = 3;

int fontLineHeight(TFont* f)
{
    return QFontMetrics(f->ToQFont()).height();
}
}  // namespace

// ---------------------------------------------------------------- TListColumn

void TListColumn::SetCaption(const String& v)
{
    FCaption = v;
    FListView->ColumnsChanged();
}

// An auto-sized column takes what the other columns leave of the client width, but at least
// FMinWidth. With a client of 400 and two fixed columns of 100 and 120 it gets 180. The value is
// computed on each call, so it follows a resize without being stored.
int TListColumn::Width() const
{
    if (!FAutoSize)
        return FWidth;
    int others = 0;
    const TListColumns* cols = FListView->Columns();
    // Another auto-sized column counts with its minimum and not with Width(): two such columns
    // asking each other for their width would never return.
    for (int i = 0; i < cols->Count(); ++i)
        if (cols->Items(i) != this)
            others += cols->Items(i)->FAutoSize ? cols->Items(i)->FMinWidth : cols->Items(i)->FWidth;
    return std::max(FMinWidth, FListView->ClientWidth() - others);
}

void TListColumn::SetWidth(int v)
{
    // A width set by code or by dragging the divider ends auto-sizing, as Width() would otherwise
    // ignore FWidth.
    FWidth = std::max(0, v);
    FAutoSize = false;
    FListView->ColumnsChanged();
}

void TListColumn::SetAlignment(TAlignment v)
{
    FAlignment = v;
    FListView->ColumnsChanged();
}

void TListColumn::SetImageIndex(int v)
{
    FImageIndex = v;
    FListView->ColumnsChanged();
}

void TListColumn::SetAutoSize(bool v)
{
    FAutoSize = v;
    FListView->ColumnsChanged();
}

int TListColumn::Index() const { return FListView->Columns()->IndexOf(this); }

TListColumns::~TListColumns() { qDeleteAll(FItems); }

TListColumn* TListColumns::Add()
{
    auto* c = new TListColumn(FListView);
    // A new column gets the count as its ID and Delete closes the gap it leaves, so the IDs stay 0
    // to Count() - 1 in some order. Drawing relies on that when it looks up a column by ID without
    // testing for null.
    c->FID = int(FItems.size());
    FItems.append(c);
    FListView->ColumnsChanged();
    return c;
}

void TListColumns::Delete(int i)
{
    if (i < 0 || i >= FItems.size())
        return;
    TListColumn* gone = FItems.takeAt(i);
    // Closes the gap in the numbering. With IDs 0, 2, 1 from left to right, deleting the column
    // with ID 1 leaves 0, 1.
    for (TListColumn* c : FItems)
        if (c->FID > gone->FID)
            --c->FID;
    delete gone;
    FListView->ColumnsChanged();
}

// Changes the order on screen and nothing else. The IDs go with their columns, and since sub-items
// are found by ID, each column keeps its texts after the move.
void TListColumns::Move(int CurIndex, int NewIndex)
{
    if (CurIndex < 0 || CurIndex >= FItems.size() || NewIndex < 0 || NewIndex >= FItems.size() || CurIndex == NewIndex)
        return;
    FItems.move(CurIndex, NewIndex);
    FListView->ColumnsChanged();
}

TListColumn* TListColumns::FindItemID(int ID) const
{
    for (TListColumn* c : FItems)
        if (c->FID == ID)
            return c;
    return nullptr;
}

void TListColumns::Clear()
{
    qDeleteAll(FItems);
    FItems.clear();
    FListView->ColumnsChanged();
}

// ---------------------------------------------------------------- TListItem

TListItem::TListItem(TListItems* owner) : FOwner(owner), FSubItems(new TStringList)
{
    // Edits made directly in the string list do not pass through the item's setters, so this event
    // is what carries them to the list view.
    FSubItems->OnChange = [this](TObject*) { changed(ctText); };
}

TListItem::~TListItem() { delete FSubItems; }

TCustomListView* TListItem::ListView() const { return FOwner->Owner(); }

void TListItem::changed(TItemChange c)
{
    // FListed is set once the item is in the list and cleared before it is destroyed. Outside that
    // span a report would name an item the list does not hold.
    if (FListed)
        ListView()->ItemChanged(this, c);
}

void TListItem::SetCaption(const String& v)
{
    if (v == FCaption)
        return;
    FCaption = v;
    changed(ctText);
}

void TListItem::SetSubItemImages(int i, int v)
{
    if (i < 0)
        return;
    // The list of pictures grows on demand, and skipped places are filled with -1, which draws
    // nothing. Setting place 2 of an empty list to 7 gives -1, -1, 7.
    while (FSubItemImages.size() <= i)
        FSubItemImages.append(-1);
    FSubItemImages[i] = v;
    changed(ctImage);
}

void TListItem::SetImageIndex(int v)
{
    if (v == FImageIndex)
        return;
    FImageIndex = v;
    changed(ctImage);
}

void TListItem::SetStateIndex(int v)
{
    if (v == FStateIndex)
        return;
    FStateIndex = v;
    changed(ctState);
}

void TListItem::SetChecked(bool v)
{
    if (v == FChecked)
        return;
    FChecked = v;
    changed(ctState);
}

void TListItem::SetSelected(bool v)
{
    if (v == FSelected)
        return;
    TCustomListView* lv = ListView();
    // One selected row at a time: the list is single-select, and it remembers that row, so that
    // neither this nor Selected searches the rows.
    if (TListItem* other = lv->FSelectedItem; v && other && other != this) {
        // The former row is cleared through its fields, before this one is marked, so that no
        // handler sees two marked rows. Going from A to B, listeners first hear that A lost the
        // selection and then that B gained it.
        other->FSelected = false;
        lv->FSelectedItem = nullptr;
        other->changed(ctState);
        if (lv->OnSelectItem)
            lv->OnSelectItem(lv, other, false);
    }
    FSelected = v;
    if (v)
        lv->FSelectedItem = this;
    else if (lv->FSelectedItem == this)
        lv->FSelectedItem = nullptr;
    changed(ctState);
    if (lv->OnSelectItem && FListed)
        lv->OnSelectItem(lv, this, v);
}

void TListItem::SetFocused(bool v)
{
    if (v == FFocused)
        return;
    TCustomListView* lv = ListView();
    // The focused row is handled like the selected one but tracked apart from it, so the two can
    // be different rows. OnSelectItem is not raised for focus changes.
    if (TListItem* other = lv->FFocusedItem; v && other && other != this) {
        other->FFocused = false;
        lv->FFocusedItem = nullptr;
        other->changed(ctState);
    }
    FFocused = v;
    if (v)
        lv->FFocusedItem = this;
    else if (lv->FFocusedItem == this)
        lv->FFocusedItem = nullptr;
    changed(ctState);
}

int TListItem::Index() const { return FOwner->IndexOf(this); }

TRect TListItem::DisplayRect(TDisplayCode Code) const { return ListView()->GetItemRect(Index(), Code); }

// The list destroys the object here, so the item must not be used once this returns.
void TListItem::Delete() { FOwner->Delete(Index()); }

void TListItem::Update() { ListView()->Invalidate(); }

// ---------------------------------------------------------------- TListItems

TListItems::~TListItems() { qDeleteAll(FItems); }

TListItem* TListItems::Add() { return Insert(FItems.size()); }

TListItem* TListItems::Insert(int Index)
{
    auto* item = new TListItem(this);
    // An index out of range is clamped instead of refused: -5 inserts at the front and 99 in a
    // list of three appends.
    FItems.insert(std::clamp(Index, 0, int(FItems.size())), item);
    item->FListed = true;
    FListView->ItemsRebuilt();
    return item;
}

void TListItems::Delete(int Index)
{
    if (Index < 0 || Index >= FItems.size())
        return;
    TListItem* item = FItems.at(Index);
    // Must run first, while the item still has its place in the list and its selected flag,
    // because a handler may ask for both.
    FListView->ItemDeleting(item);
    FItems.removeAt(Index);
    item->FListed = false;
    // Both pointers have to be cleared before the object goes. Selected(), ItemFocused() and the
    // next SetSelected() use them directly, without searching the rows.
    if (FListView->FSelectedItem == item)
        FListView->FSelectedItem = nullptr;
    if (FListView->FFocusedItem == item)
        FListView->FFocusedItem = nullptr;
    delete item;
    FListView->ItemsRebuilt();
}

void TListItems::Clear()
{
    if (FItems.isEmpty())
        return;
    // The update block holds back the rebuild that each Delete would trigger, leaving one at the
    // end. ItemDeleting() raises nothing inside a block either. Going from the end spares moving
    // the remaining entries each time.
    BeginUpdate();
    while (!FItems.isEmpty())
        Delete(FItems.size() - 1);
    EndUpdate();
}

// Blocks nest, and the EndUpdate() that brings the count back to zero does the rebuild; a surplus
// EndUpdate() has no effect. Changes to single rows inside a block raise no OnChange, not even
// afterwards, since the rebuild only repaints.
void TListItems::BeginUpdate() { ++FListView->FUpdateCount; }

void TListItems::EndUpdate()
{
    if (FListView->FUpdateCount > 0 && --FListView->FUpdateCount == 0)
        FListView->ItemsRebuilt();
}

// ---------------------------------------------------------------- TCustomListView

TCustomListView::TCustomListView(TComponent* AOwner)
    : TCustomControl(AOwner), FColumns(new TListColumns(this)), FItems(new TListItems(this))
{
    SetColor(clWindow);
    SetTabStop(true);
    SetBounds(0, 0, 250, 150);
    FControlStyle |= csDoubleClicks | csClickEvents | csCaptureMouse;
}

TCustomListView::~TCustomListView()
{
    delete FHeader;
    // Items first: their deletion reports to the list view, which must still be whole.
    FUpdateCount = 1;
    delete FItems;
    FItems = nullptr;
    delete FColumns;
    FColumns = nullptr;
}

void TCustomListView::SetViewStyle(TViewStyle v)
{
    if (v == FViewStyle)
        return;
    FViewStyle = v;
    // Depending on the style these fields count rows, columns or pixels, so a position from the
    // old style has no meaning in the new one.
    FTopIndex = 0;
    FScrollX = 0;
    FScrollY = 0;
    updateHeader();
    ItemsRebuilt();
}

void TCustomListView::SetCheckboxes(bool v)
{
    FCheckboxes = v;
    // Check boxes reserve kStateArea in every column of the list view, so the cached column width
    // no longer holds.
    FListColumnWidth = -1;
    Invalidate();
}

void TCustomListView::SetSmallImages(TCustomImageList* v)
{
    FSmallImages = v;
    // The list view borrows the image list and does not own it. This request makes the image list
    // announce its destruction, which arrives in Notification(). The other two image setters do
    // the same.
    if (v)
        v->FreeNotification(this);
    ItemsRebuilt();
}

void TCustomListView::SetLargeImages(TCustomImageList* v)
{
    FLargeImages = v;
    if (v)
        v->FreeNotification(this);
    ItemsRebuilt();
}

void TCustomListView::SetStateImages(TCustomImageList* v)
{
    FStateImages = v;
    if (v)
        v->FreeNotification(this);
    ItemsRebuilt();
}

void TCustomListView::Notification(TComponent* AComponent, TOperation Operation)
{
    TCustomControl::Notification(AComponent, Operation);
    if (Operation != TOperation::opRemove)
        return;
    // QPointer clears itself once the object is gone; drop it now so no paint sees a dying list.
    if (AComponent == FSmallImages)
        FSmallImages = nullptr;
    if (AComponent == FLargeImages)
        FLargeImages = nullptr;
    if (AComponent == FStateImages)
        FStateImages = nullptr;
}

void TCustomListView::SetRowSelect(bool v)
{
    FRowSelect = v;
    Invalidate();
}

void TCustomListView::SetShowColumnHeaders(bool v)
{
    FShowColumnHeaders = v;
    updateHeader();
    ItemsRebuilt();
}

void TCustomListView::SetHideSelection(bool v)
{
    FHideSelection = v;
    Invalidate();
}

TListItem* TCustomListView::Selected() const { return FSelectedItem; }

void TCustomListView::SetSelected(TListItem* v)
{
    // Selecting an item deselects the former one inside the item's own setter. Null has no item to
    // do that, so the selected row is looked up and cleared here.
    if (v) {
        v->SetSelected(true);
        return;
    }
    if (TListItem* s = Selected())
        s->SetSelected(false);
}

int TCustomListView::SelCount() const { return FSelectedItem ? 1 : 0; }

TListItem* TCustomListView::ItemFocused() const { return FFocusedItem; }

void TCustomListView::SetItemFocused(TListItem* v)
{
    if (v)
        v->SetFocused(true);
    else if (TListItem* f = ItemFocused())
        f->SetFocused(false);
}

int TCustomListView::ItemIndex() const
{
    TListItem* s = Selected();
    return s ? s->Index() : -1;
}

void TCustomListView::SetItemIndex(int v)
{
    // An index out of range, -1 included, clears the selection.
    SetSelected(v >= 0 && v < FItems->Count() ? FItems->Item(v) : nullptr);
}

void TCustomListView::DeleteSelected()
{
    // Inside the block the deleted row raises no OnChange, and the rebuild happens once, in
    // EndUpdate().
    FItems->BeginUpdate();
    if (FSelectedItem)
        FItems->Delete(FSelectedItem->Index());
    FItems->EndUpdate();
}

int TCustomListView::HeaderHeight() const
{
    // Zero where no header shows, so callers can subtract it or compare with it without asking for
    // the style.
    if (FViewStyle != vsReport || !FShowColumnHeaders)
        return 0;
    return std::max(20, fontLineHeight(Font()) + 6);
}

int TCustomListView::RowHeight() const
{
    const int text = fontLineHeight(Font());
    // The icon view stacks the picture, two caption lines and 10 pixels of spacing. Without an
    // image list the picture counts as 32, so a 15 pixel text line gives 32 + 30 + 10 = 72.
    if (FViewStyle == vsIcon) {
        const int img = FLargeImages ? FLargeImages->Height() : 32;
        return img + 2 * text + 10;
    }
    // The tallest of text, small picture, state picture and check box sets the height, and all
    // rows share it. That is what lets GetItemRect() find a row by multiplication.
    int h = text + 4;
    if (FSmallImages)
        h = std::max(h, FSmallImages->Height() + 2);
    if (FStateImages)
        h = std::max(h, FStateImages->Height() + 2);
    if (FCheckboxes)
        h = std::max(h, 16);
    return h;
}

QSize TCustomListView::IconCellSize() const
{
    if (FViewStyle == vsIcon)
        return QSize(kIconCellWidth, RowHeight());
    // Small icons: the picture and room for about a dozen characters of the caption beside it.
    const int iw = FSmallImages ? FSmallImages->Width() + 2 : 0;
    const int cw = std::max(1, QFontMetrics(Font()->ToQFont()).averageCharWidth());
    // With a 16 pixel picture and characters of 6 pixels this is 2 + 18 + 72 + 8 = 100 wide.
    return QSize(2 + iw + 12 * cw + 8, RowHeight());
}

// How many cells fit before the next line starts. A line is a column when the items are aligned
// left and a row otherwise. The result is at least 1, even in a client smaller than one cell,
// because the callers divide by it.
int TCustomListView::cellsPerLine() const
{
    const QSize cell = IconCellSize();
    return FAlignLeft ? std::max(1, ClientHeight() / std::max(1, cell.height()))
                      : std::max(1, ClientWidth() / std::max(1, cell.width()));
}

// The result is in content coordinates, before scrolling; GetItemRect() subtracts the scroll
// position. At 4 cells per line, item 6 sits in column 2 of row 1, or with left alignment in
// column 1, row 2.
TRect TCustomListView::iconCell(int Index) const
{
    const QSize cell = IconCellSize();
    const int n = cellsPerLine();
    const int col = FAlignLeft ? Index / n : Index % n;
    const int row = FAlignLeft ? Index % n : Index / n;
    return Rect(col * cell.width(), row * cell.height(), (col + 1) * cell.width(), (row + 1) * cell.height());
}

QSize TCustomListView::iconContentSize() const
{
    const int count = FItems->Count();
    if (count == 0)
        return QSize(0, 0);
    const QSize cell = IconCellSize();
    const int n = cellsPerLine();
    // Rounded up, so that a partly filled line counts: 10 items at 4 per line take 3 lines. If the
    // items do not fill even one line, the extent ends with the last of them.
    const int lines = (count + n - 1) / n;
    const int across = std::min(count, n);
    return FAlignLeft ? QSize(lines * cell.width(), across * cell.height())
                      : QSize(across * cell.width(), lines * cell.height());
}

void TCustomListView::Arrange(TListArrangement Code)
{
    // Every code other than arAlignLeft means rows from the top. Outside the icon layout the
    // choice is only remembered, since nothing on screen depends on it yet.
    const bool left = Code == arAlignLeft;
    if (!iconLayout()) {
        FAlignLeft = left;
        return;
    }
    if (left == FAlignLeft)
        return;
    FAlignLeft = left;
    FScrollX = 0;
    FScrollY = 0;
    ItemsRebuilt();
}

int TCustomListView::firstShown() const
{
    if (!iconLayout())
        return std::max(0, FTopIndex);
    const QSize cell = IconCellSize();
    const int line = FAlignLeft ? FScrollX / std::max(1, cell.width()) : FScrollY / std::max(1, cell.height());
    return std::max(0, line * cellsPerLine());
}

// Tells a loop over rising indexes when it may stop. Layouts that fill a column before starting
// the next leave the view at the right edge, the others at the bottom.
bool TCustomListView::pastView(const TRect& Bounds) const
{
    if ((iconLayout() && FAlignLeft) || listLayout())
        return Bounds.Left >= ClientWidth();
    return Bounds.Top >= ClientHeight();
}

int TCustomListView::iconItemAt(int X, int Y) const
{
    const QSize cell = IconCellSize();
    const int x = X + FScrollX, y = Y + FScrollY;
    if (x < 0 || y < 0)
        return -1;
    const int col = x / std::max(1, cell.width()), row = y / std::max(1, cell.height());
    const int n = cellsPerLine();
    // The strip beyond the last cell of a line must be refused. At 4 cells per row, a hit in
    // column 4 of row 0 would otherwise be computed as item 4, which is the first one of the next
    // row.
    if ((FAlignLeft ? row : col) >= n)
        return -1;
    const int i = FAlignLeft ? col * n + row : row * n + col;
    if (i >= FItems->Count())
        return -1;
    // Only the picture and the caption answer; the free part of the cell is the list's.
    const TRect icon = GetItemRect(i, drIcon), label = GetItemRect(i, drLabel);
    auto in = [X, Y](const TRect& r) { return X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom; };
    return in(icon) || in(label) ? i : -1;
}

// Returns the item that the key leads to, or -2 when the key is not a move, so that KeyDown()
// leaves it alone. The list must not be empty, or End would give -1.
int TCustomListView::iconKeyTarget(int Key, int Current) const
{
    const int count = FItems->Count();
    const int n = cellsPerLine();
    // Along a line the items run one by one; across, a whole line of cells at a time.
    const int along = 1, across = n;
    const int right = FAlignLeft ? across : along, down = FAlignLeft ? along : across;
    const QSize cell = IconCellSize();
    const int linesInView = FAlignLeft ? std::max(1, ClientWidth() / std::max(1, cell.width()))
                                       : std::max(1, ClientHeight() / std::max(1, cell.height()));
    int step = 0;
    switch (Key) {
    case VK_LEFT: step = -right; break;
    case VK_RIGHT: step = right; break;
    case VK_UP: step = -down; break;
    case VK_DOWN: step = down; break;
    case VK_HOME: return 0;
    case VK_END: return count - 1;
    case VK_PRIOR: step = -linesInView * across; break;
    case VK_NEXT: step = linesInView * across; break;
    default: return -2;
    }
    if (Current < 0)
        return 0;  // no item had the focus: the first gets it
    // At 4 cells per row with two rows in view, a page is 8 items. Page Up from item 6 computes -2
    // and lands on 6 % 4 = 2, in the same column of the first row, and Page Down from there would
    // go past the end of a 10 item list and land on item 9.
    const int next = Current + step;
    // A move that would leave the items stays where it is, except that a page goes to the end.
    if (next < 0)
        return Key == VK_PRIOR ? Current % across : Current;
    if (next >= count)
        return Key == VK_NEXT ? count - 1 : Current;
    return next;
}

int TCustomListView::VisibleRowCount() const
{
    const int avail = ClientHeight() - HeaderHeight();
    // Counts whole rows, so a row cut off at the bottom is left out. A very low client gives 0,
    // which is why callers that divide by the result or step by it raise it to 1.
    return std::max(0, avail / std::max(1, RowHeight()));
}

int TCustomListView::CountPerPage() const
{
    if (iconLayout()) {
        const QSize cell = IconCellSize();
        return std::max(1, ClientWidth() / std::max(1, cell.width())) * std::max(1, ClientHeight() / std::max(1, cell.height()));
    }
    if (listLayout())
        return std::max(1, VisibleRowCount()) * listColumnsInView();
    return VisibleRowCount();
}

int TCustomListView::ListColumnWidth() const
{
    // A negative value marks the cached width as unknown. Measuring every caption on each call
    // would make each GetItemRect() walk the whole list, so the width is kept until a caption, the
    // font, a picture list, the check boxes or the set of items changes.
    if (FListColumnWidth < 0) {
        // Every column is as wide as the widest item: its check box or state picture, its picture,
        // its caption with the caption's margins, and a gap before the next column.
        const QFontMetrics fm(Font()->ToQFont());
        int widest = 0;
        for (int i = 0; i < FItems->Count(); ++i)
            widest = std::max(widest, fm.horizontalAdvance(FItems->Item(i)->Caption()));
        const int iw = FSmallImages ? FSmallImages->Width() : 0;
        const int lead = (FCheckboxes || FStateImages ? kStateArea : 2) + iw + 2;
        // With a 16 pixel picture, no state area and a widest caption of 80 pixels: 2 + 16 + 2 +
        // 80 + 6 + 8 = 114.
        FListColumnWidth = lead + widest + 6 + 8;
    }
    return FListColumnWidth;
}

int TCustomListView::ListColumnCount() const
{
    // Rounded up: 23 items in columns of 10 rows need 3 columns.
    const int rows = std::max(1, VisibleRowCount());
    return (FItems->Count() + rows - 1) / rows;
}

// In this layout FTopIndex is the first item of the leftmost column in view: 20 with 10 rows per
// column means column 2.
int TCustomListView::listLeftColumn() const { return FTopIndex / std::max(1, VisibleRowCount()); }

int TCustomListView::listColumnsInView() const { return std::max(1, ClientWidth() / ListColumnWidth()); }

void TCustomListView::scrollColumns(int N)
{
    const int oldTop = FTopIndex;
    // The column number is turned back into the index of its first item. The left end is limited
    // here and the right end by clampScroll(). If the position ends up where it was, nothing is
    // repainted or reported.
    FTopIndex = std::max(0, listLeftColumn() + N) * std::max(1, VisibleRowCount());
    clampScroll();
    if (oldTop != FTopIndex) {
        Invalidate();
        ListChanged();
    }
}

TListItem* TCustomListView::TopItem() const
{
    return FTopIndex >= 0 && FTopIndex < FItems->Count() ? FItems->Item(FTopIndex) : nullptr;
}

int TCustomListView::totalColumnWidth() const
{
    int w = 0;
    for (int i = 0; i < FColumns->Count(); ++i)
        w += FColumns->Items(i)->Width();
    return w;
}

// Adds up the widths of the columns before this one, without the scroll offset, which callers
// subtract. Widths are asked for anew because an auto-sized column changes with the client.
int TCustomListView::columnLeft(int Index) const
{
    int x = 0;
    for (int i = 0; i < Index && i < FColumns->Count(); ++i)
        x += FColumns->Items(i)->Width();
    return x;
}

TRect TCustomListView::SectionRect(int Index) const
{
    // Outside the report view HeaderHeight() is 0 and the section is empty. The horizontal scroll
    // is subtracted here, and this is how the header follows the list: its sections move and its
    // window stays in place.
    if (Index < 0 || Index >= FColumns->Count() || HeaderHeight() == 0)
        return TRect();
    const int left = columnLeft(Index) - FScrollX;
    return Rect(left, 0, left + FColumns->Items(Index)->Width(), HeaderHeight());
}

// Painting, hit tests, invalidation and keyboard menus all take an item's place from here, in
// client coordinates with the scroll applied. An item outside the view still gets a rectangle,
// with coordinates that may be negative, so callers test against the view themselves. An index out
// of range gives an empty one.
TRect TCustomListView::GetItemRect(int Index, TDisplayCode Code) const
{
    if (Index < 0 || Index >= FItems->Count())
        return TRect();
    const int rh = RowHeight();
    TRect bounds, icon, label;
    if (iconLayout()) {
        const TRect cell = iconCell(Index);
        const int x = cell.Left - FScrollX, y = cell.Top - FScrollY;
        const int cw = cell.Right - cell.Left;
        const QFontMetrics fm(Font()->ToQFont());
        const int textW = fm.horizontalAdvance(FItems->Item(Index)->Caption());
        bounds = Rect(x, y, x + cw, y + rh);
        if (FViewStyle == vsIcon) {
            const int iw = FLargeImages ? FLargeImages->Width() : 32, ih = FLargeImages ? FLargeImages->Height() : 32;
            // The picture is centred across the cell: 32 pixels in a cell of 76 start 22 from its
            // left.
            icon = Rect(x + (cw - iw) / 2, y + 2, x + (cw - iw) / 2 + iw, y + 2 + ih);
            // The caption is as wide as its text (a long one takes the cell's width and wraps).
            const int lw = std::min(cw - 4, textW + 6);
            label = Rect(x + (cw - lw) / 2, icon.Bottom + 2, x + (cw - lw) / 2 + lw, y + rh);
        } else {
            const int iw = FSmallImages ? FSmallImages->Width() : 0;
            icon = Rect(x + 2, y, x + 2 + iw, y + rh);
            const int left = icon.Right + (iw ? 2 : 0);
            label = Rect(left, y, std::min(x + cw - 2, left + textW + 6), y + rh);
        }
    } else if (listLayout()) {
        // Down the column, then the next column; the first column in view starts at the left.
        const int rows = std::max(1, VisibleRowCount());
        const int cw = ListColumnWidth();
        // With 10 rows per column and column 1 leftmost in view, item 23 belongs to column 2, so
        // it shows one column width from the left, in row 3.
        const int x = (Index / rows - listLeftColumn()) * cw, y = (Index % rows) * rh;
        const int iw = FSmallImages ? FSmallImages->Width() : 0;
        const int iconLeft = x + (FCheckboxes || FStateImages ? kStateArea : 2);
        icon = Rect(iconLeft, y, iconLeft + iw, y + rh);
        const int textW = QFontMetrics(Font()->ToQFont()).horizontalAdvance(FItems->Item(Index)->Caption());
        bounds = Rect(x, y, x + cw, y + rh);
        label = Rect(icon.Right + (iw ? 2 : 0), y, std::min(x + cw, icon.Right + 2 + textW + 6), y + rh);
    } else {
        // Rows above the top row come out with smaller or negative offsets. With a header of 20,
        // rows of 18 and FTopIndex 5, item 7 starts at 20 + 2 * 18 = 56.
        const int y = HeaderHeight() + (Index - FTopIndex) * rh;
        const int x0 = -FScrollX;
        // In the report view the caption, its picture and its check box go with the caption's
        // column (ID 0), wherever that column shows.
        TListColumn* first = FViewStyle == vsReport ? FColumns->FindItemID(0) : nullptr;
        // While there is no column at all, the caption starts at the left edge and may take the
        // client's width.
        const int cell = first ? x0 + columnLeft(first->Index()) : x0;
        const int iw = FSmallImages ? FSmallImages->Width() : 0;
        const bool reserveState = FViewStyle == vsReport || FCheckboxes || FStateImages;
        const int iconLeft = cell + (reserveState ? kStateArea : 2);
        icon = Rect(iconLeft, y, iconLeft + iw, y + rh);
        int right;
        if (FViewStyle == vsReport) {
            right = first ? cell + first->Width() : x0 + ClientWidth();
            // The bounds reach across all columns, so that row selection and clicks work beyond
            // the caption's column.
            bounds = Rect(x0, y, x0 + std::max(totalColumnWidth(), right - x0), y + rh);
        } else {
            const int textW = QFontMetrics(Font()->ToQFont()).horizontalAdvance(FItems->Item(Index)->Caption());
            right = std::min(ClientWidth(), icon.Right + 2 + textW + 6);
            bounds = Rect(x0, y, right, y + rh);
        }
        label = Rect(icon.Right + (iw ? 2 : 0), y, std::max(icon.Right, right), y + rh);
    }
    switch (Code) {
    case drBounds: return bounds;
    case drIcon: return icon;
    case drLabel: return label;
    case drSelectBounds:
        // Without row selection the marked area is the picture and the caption, at the full height
        // of the row.
        if (FViewStyle == vsReport && FRowSelect)
            return bounds;
        return Rect(icon.Left, bounds.Top, label.Right, bounds.Bottom);
    }
    return bounds;
}

TRect TCustomListView::SubItemRect(int Index, int Column, TDisplayCode Code) const
{
    // Column is an ID and not a position, so the result follows a column that was moved. ID 0 is
    // the caption, whose place comes from GetItemRect(), and gives an empty rectangle here.
    TListColumn* col = FViewStyle == vsReport && Column >= 1 ? FColumns->FindItemID(Column) : nullptr;
    if (!col)
        return TRect();
    const TRect row = GetItemRect(Index, drBounds);
    if (row.Right <= row.Left)
        return TRect();
    const int left = columnLeft(col->Index()) - FScrollX;
    const TRect cell = Rect(left, row.Top, left + col->Width(), row.Bottom);
    const TListItem* item = FItems->Item(Index);
    const bool hasPicture = FSmallImages && item->SubItemImages(Column - 1) >= 0;
    const int iw = hasPicture ? FSmallImages->Width() : 0;
    const TRect icon = Rect(cell.Left + 2, cell.Top, cell.Left + 2 + iw, cell.Bottom);
    // Beside a picture of 16 pixels the text starts 2 + 16 + 4 = 22 pixels into the cell, without
    // one it starts at 6.
    const TRect label = Rect(hasPicture ? icon.Right + 4 : cell.Left + 6, cell.Top, cell.Right - 6, cell.Bottom);
    switch (Code) {
    case drIcon: return icon;
    case drLabel: return label;
    default: return cell;
    }
}

TListItem* TCustomListView::GetItemAt(int X, int Y) const
{
    if (Y < HeaderHeight())
        return nullptr;
    if (iconLayout()) {
        const int i = iconItemAt(X, Y);
        return i >= 0 ? FItems->Item(i) : nullptr;
    }
    for (int i = std::max(0, FTopIndex); i < FItems->Count(); ++i) {
        const TRect r = GetItemRect(i, drBounds);
        if (pastView(r))
            break;
        // In the report view a whole row answers, as far as the columns reach.
        if (X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom)
            return FItems->Item(i);
    }
    return nullptr;
}

void TCustomListView::GetScrollRange(TScrollBarKind Kind, int& Min, int& Max) const
{
    Min = 0;
    if (iconLayout()) {
        // In pixels: the extent of the laid-out items.
        const QSize content = iconContentSize();
        Max = Kind == sbVertical ? content.height() : content.width();
        return;
    }
    if (listLayout()) {
        // Sideways by columns, nothing up and down.
        Max = Kind == sbHorizontal ? std::max(0, ListColumnCount() - 1) : 0;
        return;
    }
    if (Kind == sbVertical) {
        // The maximum is the last item, not the last possible top row. Invalidate() hands over the
        // page size along with it, and the furthest position follows from the two.
        Max = std::max(0, FItems->Count() - 1);
    } else {
        Max = FViewStyle == vsReport ? totalColumnWidth() : 0;
    }
}

int TCustomListView::GetScrollPos(TScrollBarKind Kind) const
{
    if (listLayout())
        return Kind == sbHorizontal ? listLeftColumn() : 0;
    if (Kind == sbVertical)
        return iconLayout() ? FScrollY : FTopIndex;
    return FScrollX;
}

// Brings the scroll fields back into range after the content, the size or the style changed. It
// must run before the repaint, because GetItemRect() uses the fields as they are.
void TCustomListView::clampScroll()
{
    if (iconLayout()) {
        const QSize content = iconContentSize();
        FScrollX = std::clamp(FScrollX, 0, std::max(0, content.width() - ClientWidth()));
        FScrollY = std::clamp(FScrollY, 0, std::max(0, content.height() - ClientHeight()));
        // These views scroll by pixels, yet FTopIndex is kept in step so that TopItem() and
        // LVM_GETTOPINDEX have an answer.
        FTopIndex = firstShown();
        return;
    }
    if (listLayout()) {
        // The first column in view: no further right than leaves the last column whole in view.
        const int maxLeft = std::max(0, ListColumnCount() - listColumnsInView());
        // The index always returns to the start of a column. If a resize leaves 8 rows instead of
        // 10, an FTopIndex of 20 falls into column 2 and becomes 16, provided that column may
        // still be leftmost.
        FTopIndex = std::clamp(listLeftColumn(), 0, maxLeft) * std::max(1, VisibleRowCount());
        FScrollX = 0;
        return;
    }
    // Scrolling ends when the last item reaches the bottom: 50 items with 10 rows in view stop at
    // 40. A list shorter than the view stays at 0.
    const int maxTop = std::max(0, FItems->Count() - std::max(1, VisibleRowCount()));
    FTopIndex = std::clamp(FTopIndex, 0, maxTop);
    const int maxX = FViewStyle == vsReport ? std::max(0, totalColumnWidth() - ClientWidth()) : 0;
    FScrollX = std::clamp(FScrollX, 0, maxX);
}

void TCustomListView::Scroll(int DX, int DY)
{
    if (listLayout()) {
        // As the native list: in the list view DX counts columns.
        scrollColumns(DX);
        return;
    }
    // The old values are compared after clamping, so a scroll against either end causes neither a
    // repaint nor ListChanged().
    const int oldTop = FTopIndex, oldX = FScrollX, oldY = FScrollY;
    FScrollX += DX;
    if (iconLayout()) {
        // The icon views scroll by pixels.
        FScrollY += DY;
    } else {
        // DY is in pixels although rows are the unit. At 18 pixels per row, -30 moves up by one
        // row and 10 does not move at all, so callers that mean rows multiply by the row height.
        const int rh = std::max(1, RowHeight());
        // Whole rows: a partial amount rounds towards zero, as the native list does.
        FTopIndex += DY / rh;
    }
    clampScroll();
    if (oldTop != FTopIndex || oldX != FScrollX || oldY != FScrollY) {
        Invalidate();
        ListChanged();
    }
}

void TCustomListView::MakeVisible(TListItem* Item)
{
    if (!Item)
        return;
    const int i = Item->Index();
    if (iconLayout()) {
        // The least scroll that brings the whole cell into the client.
        const TRect cell = iconCell(i);
        const int w = ClientWidth(), h = ClientHeight();
        if (cell.Left < FScrollX)
            FScrollX = cell.Left;
        else if (cell.Right > FScrollX + w)
            FScrollX = cell.Right - w;
        if (cell.Top < FScrollY)
            FScrollY = cell.Top;
        else if (cell.Bottom > FScrollY + h)
            FScrollY = cell.Bottom - h;
        clampScroll();
        Invalidate();
        ListChanged();
        return;
    }
    if (listLayout()) {
        // The least sideways scroll that brings the item's column whole into the client.
        const int col = i / std::max(1, VisibleRowCount()), left = listLeftColumn(), n = listColumnsInView();
        if (col < left)
            scrollColumns(col - left);
        else if (col >= left + n)
            scrollColumns(col - n + 1 - left);
        return;
    }
    // Scrolls no further than needed. With 10 rows in view from item 0, asking for item 12 makes 3
    // the top row and puts 12 at the bottom.
    const int page = std::max(1, VisibleRowCount());
    if (i < FTopIndex)
        FTopIndex = i;
    else if (i >= FTopIndex + page)
        FTopIndex = i - page + 1;
    clampScroll();
    Invalidate();
    ListChanged();
}

void TCustomListView::ItemChanged(TListItem* Item, TItemChange Change)
{
    // The width before the change is kept so that the list layout can compare it with a new
    // measurement. A negative one had not been measured, which leaves nothing to compare. The
    // cache is dropped even inside an update block, as the next use has to see the new caption.
    const int oldColumnWidth = FListColumnWidth;
    if (Change == ctText)
        FListColumnWidth = -1;
    // During an update block there is neither a repaint nor an OnChange; EndUpdate() repaints the
    // whole view.
    if (FUpdateCount > 0)
        return;
    if (listLayout() && Change == ctText && oldColumnWidth >= 0 && ListColumnWidth() != oldColumnWidth) {
        // The widest caption changed: every column moved.
        clampScroll();
        Invalidate();
        ListChanged();
        fireChange(Item, Change);
        return;
    }
    // Only the row repaints: the download list changes a row for every block it receives, and
    // with thousands of finished rows in view a whole repaint each time cost half the throughput.
    invalidateRow(Item);
    fireChange(Item, Change);
}

void TCustomListView::invalidateRow(const TListItem* Item)
{
    if (!HandleAllocated())
        return;
    // Walks the items in view only. A change to a row out of sight therefore paints nothing, and
    // its cost depends on the size of the view and not on the length of the list.
    for (int i = firstShown(); i < FItems->Count(); ++i) {
        const TRect r = GetItemRect(i, drBounds);
        if (pastView(r))
            return;
        if (FItems->Item(i) != Item)
            continue;
        // In the icon and list layouts other items stand beside this one, so just its cell is
        // repainted. Elsewhere the row has the full client width to itself.
        const TRect area = iconLayout() || listLayout() ? r : Rect(0, r.Top, ClientWidth(), r.Bottom);
        InvalidateRect(Handle(), &area, !(ControlStyle() & csOpaque));
        return;
    }
}

void TCustomListView::fireChange(TListItem* item, TItemChange change)
{
    if (OnChange)
        OnChange(this, item, change);
}

void TCustomListView::ItemsRebuilt()
{
    // Reset ahead of the update check, so that the width is measured anew even while the rebuild
    // itself is put off.
    FListColumnWidth = -1;
    if (FUpdateCount > 0)
        return;
    clampScroll();
    Invalidate();
    ListChanged();
}

void TCustomListView::ItemDeleting(TListItem* Item)
{
    // A deleted selected row is a selection change for the list's listeners.
    if (Item->Selected() && FUpdateCount == 0 && OnChange)
        OnChange(this, Item, ctState);
}

void TCustomListView::ColumnsChanged()
{
    if (!FColumns)
        return;
    placeHeader();
    clampScroll();
    Invalidate();
    ListChanged();
}

void TCustomListView::BoundsChanged()
{
    // The base class takes the new size first. Auto-sized columns, the number of rows in view and
    // the scroll limits are derived from it, so the header and the scroll position come after.
    TCustomControl::BoundsChanged();
    placeHeader();
    clampScroll();
    ListChanged();
}

void TCustomListView::FontChanged()
{
    // The cached width was measured in the old font. Row heights are computed whenever they are
    // asked for and need no reset.
    FListColumnWidth = -1;
    TCustomControl::FontChanged();
}

TCustomDrawState TCustomListView::ItemDrawState(TListItem* Item) const
{
    TCustomDrawState s = 0;
    if (Item->Selected())
        s |= cdsSelected;
    if (Item->Focused())
        s |= cdsFocused;
    if (Item->Checked())
        s |= cdsChecked;
    if (!Enabled())
        s |= cdsDisabled;
    return s;
}

bool TCustomListView::CustomDrawItem(TListItem* Item, TCustomDrawState State, TCustomDrawStage Stage)
{
    // A handler that sets this to false has drawn the item itself, and Paint() then leaves out
    // DefaultDrawItem(). Without a handler the item gets the default drawing.
    bool defaultDraw = true;
    if (OnAdvancedCustomDrawItem)
        OnAdvancedCustomDrawItem(this, Item, State, Stage, defaultDraw);
    return defaultDraw;
}

void TCustomListView::DrawDefaultCheck(TCanvas* C, const TRect& R, bool Checked)
{
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(clWindow);
    C->FillRect(R);
    C->Brush()->SetColor(clBtnShadow);
    C->FrameRect(R);
    if (!Checked)
        return;
    C->Pen()->SetColor(clWindowText);
    C->Pen()->SetWidth(1);
    // The tick is a short stroke down and a longer one up, drawn twice, one pixel apart, to make
    // it thicker.
    const int x = R.Left + 3, y = R.Top + (R.Bottom - R.Top) / 2 - 1;
    for (int d = 0; d < 2; ++d) {
        C->MoveTo(x, y + d);
        C->LineTo(x + 2, y + 2 + d);
        C->LineTo(x + 7, y - 3 + d);
    }
}

void TCustomListView::DefaultDrawItem(TListItem* Item, TCustomDrawState State)
{
    TCanvas* C = Canvas();
    const int i = Item->Index();
    const TRect bounds = GetItemRect(i, drBounds);
    const TRect icon = GetItemRect(i, drIcon);
    const TRect label = GetItemRect(i, drLabel);
    // With FHideSelection the highlight shows only while the list has the focus. The text colour
    // further down uses this same flag; testing the state alone would put highlighted text on a
    // plain background.
    const bool showSel = (State & cdsSelected) && (!FHideSelection || Focused());
    if (showSel) {
        C->Brush()->SetStyle(bsSolid);
        C->Brush()->SetColor(clHighlight);
        C->FillRect(FViewStyle == vsReport && FRowSelect ? bounds : label);
    }
    // Check boxes take precedence over state pictures, since both use the room left of the icon.
    // The icon view reserves no such room, so it draws no box.
    if (FCheckboxes && FViewStyle != vsIcon) {
        const int side = std::min(13, bounds.Bottom - bounds.Top - 2);
        const int top = bounds.Top + (bounds.Bottom - bounds.Top - side) / 2;
        const int left = icon.Left - kStateArea + 3;
        DrawDefaultCheck(C, Rect(left, top, left + side, top + side), Item->Checked());
    } else if (FStateImages && Item->StateIndex() >= 0) {
        const int w = FStateImages->Width();
        FStateImages->Draw(C, icon.Left - w - 2, icon.Top + (icon.Bottom - icon.Top - FStateImages->Height()) / 2,
                           Item->StateIndex());
    }
    TCustomImageList* images = FViewStyle == vsIcon ? FLargeImages : FSmallImages;
    if (images && Item->ImageIndex() >= 0)
        images->Draw(C, icon.Left, icon.Top + (icon.Bottom - icon.Top - images->Height()) / 2, Item->ImageIndex(),
                     Enabled());
    // Assigned again from the list's font, so that whatever a custom draw handler left on the
    // canvas does not reach the default drawing.
    C->Font()->Assign(Font());
    C->Font()->SetColor(showSel ? clHighlightText : Font()->Color());
    C->Brush()->SetStyle(bsClear);
    TRect tr = label;
    tr.Left += 2;
    if (FViewStyle == vsIcon)
        DrawText(C->Handle(), Item->Caption(), tr, DT_CENTER | DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX);
    else
        DrawText(C->Handle(), Item->Caption(), tr, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    if (FViewStyle == vsReport) {
        // The other cells wear the selection only with the whole row; else they stay on the
        // list's background in its text colour.
        if (!FRowSelect)
            C->Font()->SetColor(Font()->Color());
        // Sub-item k shows in the column whose ID is k + 1, wherever it was moved.
        for (int c = 1; c < FColumns->Count() && c - 1 < Item->SubItems()->Count(); ++c) {
            if (images && Item->SubItemImages(c - 1) >= 0) {
                const TRect si = SubItemRect(i, c, drIcon);
                images->Draw(C, si.Left, si.Top + (si.Bottom - si.Top - images->Height()) / 2, Item->SubItemImages(c - 1));
            }
            TRect sl = SubItemRect(i, c, drLabel);
            // The lookup needs no test for null: columns are numbered without gaps, so each ID
            // below Count() belongs to a column.
            const TAlignment a = FColumns->FindItemID(c)->Alignment();
            const Cardinal align = a == taRightJustify ? DT_RIGHT : a == taCenter ? DT_CENTER : DT_LEFT;
            DrawText(C->Handle(), Item->SubItems()->Strings(c - 1), sl,
                     align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        }
    }
    if ((State & cdsFocused) && Focused()) {
        C->Brush()->SetStyle(bsSolid);
        C->DrawFocusRect(FViewStyle == vsReport && FRowSelect ? bounds : label);
    }
}

void TCustomListView::Paint()
{
    TCanvas* C = Canvas();
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(Color());
    C->FillRect(ClientRect());
    QPainter* p = C->Painter();
    if (!p)
        return;
    const int hh = HeaderHeight();
    // Rows outside what is being repainted are not drawn at all (a changed row repaints alone).
    TRect clip = C->ClipRect();
    // An empty clip rectangle is taken to mean that the whole client is to be painted; otherwise
    // every row would be skipped.
    if (clip.Right <= clip.Left || clip.Bottom <= clip.Top)
        clip = ClientRect();
    // Keeps the rows out of the header strip and, by intersecting, keeps the clip that was already
    // set. It has to be restored before PaintHeader() draws into that strip.
    p->save();
    p->setClipRect(QRect(0, hh, ClientWidth(), std::max(0, ClientHeight() - hh)), Qt::IntersectClip);
    for (int i = firstShown(); i < FItems->Count(); ++i) {
        const TRect r = GetItemRect(i, drBounds);
        // Where items fill a column first, one below the clip may be followed by one at the top of
        // the next column. There only the right edge can end the loop, and items that miss the
        // clip are skipped one by one.
        const bool columns = (iconLayout() && FAlignLeft) || listLayout();
        if (pastView(r) || (columns ? r.Left >= clip.Right : r.Top >= clip.Bottom))
            break;
        if (r.Bottom <= hh || r.Bottom <= clip.Top || r.Top >= clip.Bottom || r.Right <= clip.Left || r.Left >= clip.Right)
            continue;
        TListItem* item = FItems->Item(i);
        // Every row starts from the list's own font and colours, whatever the one before left.
        C->Font()->Assign(Font());
        C->Brush()->SetStyle(bsSolid);
        C->Brush()->SetColor(Color());
        C->Pen()->SetColor(Font()->Color());
        const TCustomDrawState state = ItemDrawState(item);
        if (CustomDrawItem(item, state, cdPrePaint))
            DefaultDrawItem(item, state);
    }
    p->restore();
    // The header window paints the header; without one (no window yet) the list shows it.
    if (hh > 0 && !FHeader)
        PaintHeader(C);
}

void TCustomListView::PaintHeader(TCanvas* C)
{
    // Collects the right end of the last section, so that the rest of the strip can be filled
    // after the loop. Starting at 0 covers sections that are all scrolled out at the left.
    int right = 0;
    for (int i = 0; i < FColumns->Count(); ++i) {
        const TRect r = SectionRect(i);
        if (r.Right > r.Left)
            DrawHeaderSection(C, FColumns->Items(i), i == FActiveSection && FHeaderDown, r);
        right = std::max(right, r.Right);
    }
    const int width = FHeader ? FHeader->Width() : ClientWidth();
    if (right < width)
        DrawHeaderFreeArea(C, Rect(right, 0, width + 1, HeaderHeight()));
}

void TCustomListView::DrawHeaderSection(TCanvas* C, TListColumn* Column, bool Pressed, const TRect& R)
{
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(Pressed ? clBtnShadow : clBtnFace);
    C->FillRect(R);
    C->Pen()->SetColor(clBtnHighlight);
    C->MoveTo(R.Left, R.Bottom - 1);
    C->LineTo(R.Left, R.Top);
    C->LineTo(R.Right - 1, R.Top);
    C->Pen()->SetColor(clBtnShadow);
    C->MoveTo(R.Right - 1, R.Top);
    C->LineTo(R.Right - 1, R.Bottom - 1);
    C->LineTo(R.Left - 1, R.Bottom - 1);
    C->Font()->Assign(Font());
    C->Font()->SetColor(clBtnText);
    C->Brush()->SetStyle(bsClear);
    TRect tr = Rect(R.Left + 5, R.Top, R.Right - 5, R.Bottom);
    const TAlignment a = Column->Alignment();
    const Cardinal align = a == taRightJustify ? DT_RIGHT : a == taCenter ? DT_CENTER : DT_LEFT;
    DrawText(C->Handle(), Column->Caption(), tr, align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

void TCustomListView::DrawHeaderFreeArea(TCanvas* C, const TRect& R)
{
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(clBtnFace);
    C->FillRect(R);
    C->Brush()->SetColor(clBtnShadow);
    C->FrameRect(R);
}

// A click beside the items arrives here as null. It clears the selection but leaves the focused
// item, so the keyboard continues from there.
void TCustomListView::changeSelection(TListItem* item)
{
    if (item) {
        item->SetSelected(true);
        item->SetFocused(true);
        MakeVisible(item);
    } else {
        SetSelected(nullptr);
    }
}

void TCustomListView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (CanFocus() && !Focused())
        SetFocus();
    if (Y < HeaderHeight()) {
        headerMouseDown(Button, X);
        TCustomControl::MouseDown(Button, Shift, X, Y);
        return;
    }
    TListItem* item = GetItemAt(X, Y);
    // The box lies in the state area left of the icon, except for the two pixels next to it. A
    // click there toggles the check and then selects the row like any other click.
    if (item && FCheckboxes && Button == mbLeft && FViewStyle != vsIcon) {
        const int left = item->DisplayRect(drIcon).Left - kStateArea;
        if (X >= left && X < left + kStateArea - 2)
            item->SetChecked(!item->Checked());
    }
    changeSelection(item);
    TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomListView::MouseMove(TShiftState Shift, int X, int Y)
{
    headerMouseMove(X);
    TCustomControl::MouseMove(Shift, X, Y);
}

void TCustomListView::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    headerMouseUp(Button, X);
    TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TCustomListView::headerMouseDown(TMouseButton Button, int X)
{
    if (Button != mbLeft)
        return;
    FActiveSection = -1;
    FDevDown = false;
    for (int i = 0; i < FColumns->Count(); ++i) {
        const TRect r = SectionRect(i);
        // The divider is tested before the section and ends the search, so it wins on both sides
        // of the edge. With an edge at 100, a press from 97 to 103 resizes that column, although
        // 101 already lies in the next section.
        if (std::abs(X - r.Right) <= kDividerGrip) {
            FDevDown = true;
            FDragColumn = i;
            FDragStartX = X;
            FDragStartWidth = FColumns->Items(i)->Width();
            break;
        }
        if (X >= r.Left && X < r.Right)
            FActiveSection = i;
    }
    // A press either resizes or presses a section. A pressed section can still become a click or,
    // with FFullDrag, a column move, which waits until the mouse has travelled far enough.
    FHeaderDown = !FDevDown && FActiveSection >= 0;
    FMoveColumn = FFullDrag && FHeaderDown ? FActiveSection : -1;
    if (FMoveColumn >= 0)
        FDragStartX = X;
    Invalidate();
}

void TCustomListView::headerMouseMove(int X)
{
    if (FDevDown && FDragColumn >= 0 && FDragColumn < FColumns->Count()) {
        // The width is taken from the state at the press and the total distance, not added up move
        // by move. The divider therefore stays under the mouse after the column was squeezed to 0
        // and pulled out again.
        FColumns->Items(FDragColumn)->SetWidth(std::max(0, FDragStartWidth + X - FDragStartX));
        Invalidate();
    }
    // Below the threshold a slightly shaky click remains a click. When the drag is refused,
    // FMoveColumn is cleared so that the question is not repeated on every mouse move; the section
    // stays pressed and can still be clicked.
    if (FMoveColumn >= 0 && !FMovingColumn && std::abs(X - FDragStartX) >= std::max(1, DragThreshold())
        && !beginColumnDrag())
        FMoveColumn = -1;
    if (FMovingColumn)
        moveColumnDrag(X);
}

void TCustomListView::headerMouseUp(TMouseButton Button, int X)
{
    // Returns before the click test, so that dropping a column does not raise OnColumnClick as
    // well.
    if (Button == mbLeft && FMovingColumn) {
        endColumnDrag(true, X);
        return;
    }
    FMoveColumn = -1;
    if (Button == mbLeft && (FHeaderDown || FDevDown)) {
        // The section is saved and the press state cleared before the handler runs, so a handler
        // that changes the columns finds no press in progress.
        const int clicked = FHeaderDown ? FActiveSection : -1;
        FHeaderDown = false;
        FDevDown = false;
        FActiveSection = -1;
        FDragColumn = -1;
        Invalidate();
        // The button has to be released over the section that was pressed; sliding off it cancels
        // the click.
        if (clicked >= 0 && FColumnClick && OnColumnClick && SectionRect(clicked).Left <= X && X < SectionRect(clicked).Right)
            OnColumnClick(this, FColumns->Items(clicked));
    }
}

namespace {
// A picture that follows the mouse over the header while a section is dragged (the section as it
// was drawn), or the mark where it would go.
class HeaderDragImage : public TCustomControl {
public:
    HeaderDragImage(TComponent* AOwner, const QImage& Image) : TCustomControl(AOwner), FImage(Image)
    {
        FControlStyle |= csOpaque;
        // The picture takes neither the mouse capture nor clicks, because the drag is followed
        // through the header beneath it.
        FControlStyle &= ~(csCaptureMouse | csClickEvents);
    }
protected:
    void Paint() override
    {
        if (QPainter* p = Canvas()->Painter())
            p->drawImage(0, 0, FImage);
    }
private:
    QImage FImage;
};
}  // namespace

// Sends a header notification to the list's own window, as a native header does to its parent, so
// that code handling WM_NOTIFY can take part. Callers read a non-zero answer as a refusal. Before
// the window exists there is nobody to ask, and 0 lets the action go on.
LRESULT TCustomListView::notifyHeader(UINT Code, int Item, HDITEM* Info)
{
    if (!HandleAllocated())
        return 0;
    NMHEADER nm;
    nm.hdr.hwndFrom = HeaderHandle();
    nm.hdr.code = Code;
    nm.iItem = Item;
    nm.pitem = Info;
    return SendMessage(Handle(), WM_NOTIFY, 0, LPARAM(&nm));
}

// The place is counted without the dragged column, which is the index the column has after
// TListColumns::Move(). With three columns of 100 and the first one dragged, X = 160 is past the
// middle of the second (150) but not of the third (250), so the place is 1.
int TCustomListView::columnDropPlace(int X) const
{
    // Among the other columns, those whose middle lies left of the mouse come before it.
    int place = 0;
    for (int i = 0; i < FColumns->Count(); ++i) {
        const TRect r = SectionRect(i);
        if (i != FMoveColumn && (r.Left + r.Right) / 2 < X)
            ++place;
    }
    return place;
}

bool TCustomListView::beginColumnDrag()
{
    if (FMoveColumn < 0 || FMoveColumn >= FColumns->Count() || !FHeader)
        return false;
    // Handlers of the notification may destroy the list or switch off its header. The guard comes
    // first in the test, as FHeader can be read only while the list exists.
    QPointer<TCustomListView> self(this);
    if (notifyHeader(HDN_BEGINDRAG, FColumns->Items(FMoveColumn)->ID(), nullptr) != 0 || !self || !FHeader)
        return false;
    FMovingColumn = true;
    FHeaderDown = false;
    const TRect r = SectionRect(FMoveColumn);
    // Painted at once, after FHeaderDown was cleared, so that the picture taken next shows the
    // section without its pressed look.
    FHeader->Repaint();
    QImage picture = GrabWindowSurface(FHeader->Handle()).copy(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top));
    {
        // A frame marks it as the one that moves.
        QPainter p(&picture);
        p.setPen(ToQColor(clHighlight));
        p.drawRect(0, 0, picture.width() - 1, picture.height() - 1);
    }
    QImage mark(2, std::max(1, r.Bottom - r.Top), QImage::Format_RGB32);
    mark.fill(ToQColor(clHighlight));
    // Picture and mark are owned by the header and go with it if it is destroyed during the drag;
    // moveColumnDrag() tests both pointers for that case.
    FMoveImage = new HeaderDragImage(FHeader, picture);
    FMoveImage->SetParent(FHeader);
    FMoveImage->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    FMoveMark = new HeaderDragImage(FHeader, mark);
    FMoveMark->SetParent(FHeader);
    FMoveMark->SetBounds(r.Left, r.Top, 2, r.Bottom - r.Top);
    for (TCustomControl* c : {FMoveImage.data(), FMoveMark.data()}) {
        c->HandleNeeded();
        c->BringToFront();
    }
    return true;
}

void TCustomListView::moveColumnDrag(int X)
{
    if (!FMovingColumn || !FMoveImage || !FMoveMark)
        return;
    const TRect r = SectionRect(FMoveColumn);
    FMoveImage->SetBounds(r.Left + X - FDragStartX, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    // The mark stands where the column would go: before the column now at that place, or after it
    // when the place lies right of the dragged column.
    const int place = columnDropPlace(X);
    const TRect at = SectionRect(place);
    const int x = place <= FMoveColumn ? at.Left : at.Right;
    FMoveMark->SetBounds(std::max(0, x - 1), r.Top, 2, r.Bottom - r.Top);
    FMoveImage->Invalidate();
    FMoveMark->Invalidate();
}

void TCustomListView::endColumnDrag(bool Drop, int X)
{
    if (!FMovingColumn)
        return;
    // The source and the drop place are read before the state is reset, because columnDropPlace()
    // needs FMoveColumn to leave the dragged column out.
    const int from = FMoveColumn;
    const int place = columnDropPlace(X);
    FMovingColumn = false;
    FMoveColumn = -1;
    FActiveSection = -1;
    FHeaderDown = false;
    delete FMoveImage.data();
    delete FMoveMark.data();
    if (Drop && from >= 0 && from < FColumns->Count()) {
        HDITEM info;
        info.mask = HDI_ORDER;
        info.iOrder = place;
        // The handler may destroy the list, so no field is touched before the guard is tested. It
        // may also write another iOrder into the structure, which is why the value is read back
        // after the call and clamped to a valid position.
        QPointer<TCustomListView> self(this);
        const LRESULT refused = notifyHeader(HDN_ENDDRAG, FColumns->Items(from)->ID(), &info);
        if (!self)
            return;
        if (refused == 0)
            FColumns->Move(from, std::clamp(info.iOrder, 0, FColumns->Count() - 1));
    }
    Invalidate();
}

void TCustomListView::CreateWnd()
{
    TCustomControl::CreateWnd();
    // The header can exist only inside the list's window. One that was wanted earlier, through the
    // style or ShowColumnHeaders, is therefore made here.
    updateHeader();
    Invalidate();
}

HWND TCustomListView::HeaderHandle() const { return FHeader && FHeader->HandleAllocated() ? FHeader->Handle() : nullptr; }

void TCustomListView::updateHeader()
{
    const bool want = FViewStyle == vsReport && FShowColumnHeaders && HandleAllocated();
    if (!want) {
        delete FHeader;
        return;
    }
    if (FHeader)
        return;
    FHeader = new TListViewHeader(this);
    FHeader->SetParent(this);
    // Placed before its window is created, so that the window starts with these bounds.
    placeHeader();
    FHeader->HandleNeeded();
}

void TCustomListView::placeHeader()
{
    if (!FHeader)
        return;
    // The header may take another width than the list offers (a skinned list widens it).
    WINDOWPOS wp;
    wp.cx = ClientWidth();
    wp.cy = HeaderHeight();
    if (FHeader->HandleAllocated()) {
        wp.hwnd = FHeader->Handle();
        SendMessage(FHeader->Handle(), WM_WINDOWPOSCHANGING, 0, LPARAM(&wp));
    }
    // The bounds are taken from the structure after the message, so code that intercepts it
    // decides the result. The header's own WndProc leaves the structure as it is, and then the
    // width of the list's client stands.
    FHeader->SetBounds(wp.x, wp.y, wp.cx, wp.cy);
}

void TCustomListView::Invalidate()
{
    TCustomControl::Invalidate();
    if (FHeader)
        FHeader->Invalidate();
    // Without a window there is nowhere to store scroll information, and its range is computed
    // from the items and columns, so all three must exist.
    if (!HandleAllocated() || !FItems || !FColumns)
        return;
    // What a native list keeps in its (hidden) scroll bars.
    for (TScrollBarKind k : {sbVertical, sbHorizontal}) {
        // Range, position and page must use one unit per direction: pixels in the icon layouts,
        // rows or columns in the list layout, and in the report view rows downwards and pixels
        // sideways.
        SCROLLINFO si;
        GetScrollRange(k, si.nMin, si.nMax);
        si.nPos = GetScrollPos(k);
        si.nPage = UINT(k == sbVertical ? (iconLayout() ? ClientHeight() : VisibleRowCount())
                                        : (listLayout() ? listColumnsInView() : ClientWidth()));
        SetScrollInfo(Handle(), k == sbVertical ? SB_VERT : SB_HORZ, si, false);
    }
}

void TCustomListView::scrollRequest(bool vertical, int code, int pos)
{
    if (listLayout()) {
        // Sideways by columns: a line is one, a page those in view.
        if (vertical)
            return;
        switch (code) {
        case SB_LINELEFT: scrollColumns(-1); break;
        case SB_LINERIGHT: scrollColumns(1); break;
        case SB_PAGELEFT: scrollColumns(-listColumnsInView()); break;
        case SB_PAGERIGHT: scrollColumns(listColumnsInView()); break;
        // A thumb position is absolute while scrollColumns() takes a difference, so the present
        // column is subtracted.
        case SB_THUMBPOSITION: case SB_THUMBTRACK: scrollColumns(pos - listLeftColumn()); break;
        default: break;
        }
        return;
    }
    if (iconLayout()) {
        // By pixels: a line is half a cell, a page the client.
        const QSize cell = IconCellSize();
        const int line = std::max(1, (vertical ? cell.height() : cell.width()) / 2);
        const int page = vertical ? ClientHeight() : ClientWidth();
        const int at = vertical ? FScrollY : FScrollX;
        int d = 0;
        switch (code) {
        case SB_LINEUP: d = -line; break;
        case SB_LINEDOWN: d = line; break;
        case SB_PAGEUP: d = -page; break;
        case SB_PAGEDOWN: d = page; break;
        case SB_THUMBPOSITION: case SB_THUMBTRACK: d = pos - at; break;
        default: break;
        }
        Scroll(vertical ? 0 : d, vertical ? d : 0);
        return;
    }
    if (vertical) {
        const int rh = std::max(1, RowHeight());
        const int page = std::max(1, VisibleRowCount());
        switch (code) {
        case SB_LINEUP: Scroll(0, -rh); break;
        case SB_LINEDOWN: Scroll(0, rh); break;
        case SB_PAGEUP: Scroll(0, -page * rh); break;
        case SB_PAGEDOWN: Scroll(0, page * rh); break;
        case SB_THUMBPOSITION: case SB_THUMBTRACK:
            // Scroll() divides by the row height, so the number of rows is multiplied by it first.
            Scroll(0, (pos - FTopIndex) * rh);
            break;
        default: break;
        }
        return;
    }
    // Sideways a line is the width of an average character, as the platform's list steps.
    const int line = std::max(1, QFontMetrics(Font()->ToQFont()).averageCharWidth());
    switch (code) {
    case SB_LINELEFT: Scroll(-line, 0); break;
    case SB_LINERIGHT: Scroll(line, 0); break;
    case SB_PAGELEFT: Scroll(-ClientWidth(), 0); break;
    case SB_PAGERIGHT: Scroll(ClientWidth(), 0); break;
    case SB_THUMBPOSITION: case SB_THUMBTRACK: Scroll(pos - FScrollX, 0); break;
    default: break;
    }
}

TPoint TCustomListView::KeyboardPopupPoint()
{
    TListItem* item = ItemFocused() ? ItemFocused() : Selected();
    if (!item)
        return TCustomControl::KeyboardPopupPoint();
    // The item is scrolled into view before its rectangle is read. The menu then opens at its
    // lower left corner, clamped into the client below the header, since a row scrolled sideways
    // can start at a negative X.
    MakeVisible(item);
    const TRect r = GetItemRect(item->Index(), drSelectBounds);
    return Point(std::clamp(r.Left, 0, std::max(0, ClientWidth() - 1)),
                 std::clamp(r.Bottom, HeaderHeight(), std::max(HeaderHeight(), ClientHeight() - 1)));
}

void TCustomListView::KeyDown(int& Key, TShiftState Shift)
{
    // During a column move Escape ends the drag without dropping the column. Clearing Key marks it
    // as used, and the key goes no further.
    if (FMovingColumn && Key == VK_ESCAPE) {
        endColumnDrag(false, 0);
        Key = 0;
        return;
    }
    // The report view: Left and Right move no focus; while its columns are wider than the
    // client they scroll it sideways by a line.
    if (FViewStyle == vsReport && (Key == VK_LEFT || Key == VK_RIGHT) && totalColumnWidth() > ClientWidth()) {
        scrollRequest(false, Key == VK_LEFT ? SB_LINELEFT : SB_LINERIGHT, 0);
        Key = 0;
    }
    const int count = FItems->Count();
    if (count > 0) {
        // Movement starts from the focused item, or from the selected one when none has the focus;
        // -1 means that there is neither.
        const int cur = ItemFocused() ? ItemFocused()->Index() : ItemIndex();
        const int rows = std::max(1, VisibleRowCount());
        // A page is the rows in view; in the list view, the items of the columns in view.
        const int page = listLayout() ? rows * listColumnsInView() : rows;
        // Stays negative for keys that move nothing. The selection is then left alone and the key
        // goes on to the base class unchanged.
        int next = -2;
        if (iconLayout() && Key != VK_SPACE)
            next = iconKeyTarget(Key, cur);
        else switch (Key) {
        case VK_LEFT:
        case VK_RIGHT:
            // The list view: the same row of the column before or after. Where that column has
            // no item there (before the first, past the last) the focus stays.
            if (listLayout()) {
                // With 10 rows and 23 items, Right leads from item 5 to 15. From 15 it would lead
                // to 25, which does not exist, so the focus stays.
                const int to = cur + (Key == VK_LEFT ? -rows : rows);
                next = cur < 0 ? 0 : (to >= 0 && to < count ? to : cur);
            }
            break;
        case VK_UP: next = cur <= 0 ? 0 : cur - 1; break;
        case VK_DOWN: next = cur < 0 ? 0 : std::min(count - 1, cur + 1); break;
        case VK_HOME: next = 0; break;
        case VK_END: next = count - 1; break;
        case VK_PRIOR: next = std::max(0, cur - page); break;
        // Without a current item cur is -1 and is raised to 0, so that Page Down moves one page on
        // from the first item.
        case VK_NEXT: next = std::min(count - 1, std::max(0, cur) + page); break;
        case VK_SPACE:
            if (FCheckboxes && cur >= 0)
                FItems->Item(cur)->SetChecked(!FItems->Item(cur)->Checked());
            break;
        default: break;
        }
        if (next >= 0) {
            changeSelection(FItems->Item(next));
            Key = 0;
        }
    }
    TCustomControl::KeyDown(Key, Shift);
}

void TCustomListView::WndProc(TMessage& Message)
{
    // Code that talks to the control by message, as to a native list, gets the same values here
    // that the methods return.
    switch (Message.Msg) {
    case LVM_GETITEMCOUNT:
        Message.Result = FItems->Count();
        return;
    case LVM_GETCOUNTPERPAGE:
        Message.Result = CountPerPage();
        return;
    case LVM_GETTOPINDEX:
        Message.Result = FTopIndex;
        return;
    case LVM_GETHEADER:
        Message.Result = LRESULT(HeaderHandle());
        return;
    case WM_VSCROLL:
    case WM_HSCROLL:
        scrollRequest(Message.Msg == WM_VSCROLL, Message.WParamLo(), Message.WParamHi());
        Message.Result = 0;
        return;
    default:
        break;
    }
    if (Message.Msg == WM_MOUSEWHEEL) {
        // The distance is a signed 16 bit number in the high word. Without the cast a turn of -120
        // would be read as 65416.
        const int delta = std::int16_t((Message.WParam >> 16) & 0xFFFF);
        // Three rows per notch of 120; in the list view a column per notch.
        const int steps = WheelSteps(FWheelDelta, delta, listLayout() ? 120 : 40);
        if (listLayout())
            scrollColumns(steps);
        else if (iconLayout() && FAlignLeft)
            Scroll(steps * IconCellSize().width(), 0);
        else
            Scroll(0, steps * RowHeight());
        Message.Result = 0;
        return;
    }
    TCustomControl::WndProc(Message);
}

// ---------------------------------------------------------------- TScrollBar

TScrollBar::TScrollBar(TComponent* AOwner) : TWinControl(AOwner)
{
    SetBounds(0, 0, 121, 16);
}

QWidget* TScrollBar::CreateHandleWidget(QWidget* parentWidget)
{
    auto* bar = new QScrollBar(FKind == sbVertical ? Qt::Vertical : Qt::Horizontal, parentWidget);
    // Reports what the user does with the bar. Values written by sync() are held back by FSyncing,
    // and one equal to FPosition is no change. With the bar as context object, Qt drops the
    // connection when the bar is destroyed.
    QObject::connect(bar, &QScrollBar::valueChanged, bar, [this](int v) {
        if (FSyncing || v == FPosition)
            return;
        FPosition = v;
        if (OnChange)
            OnChange(this);
    });
    return bar;
}

void TScrollBar::CreateWnd()
{
    TWinControl::CreateWnd();
    // Properties set before the window existed are only in the fields until now; this hands them
    // to the new bar.
    sync();
}

QScrollBar* TScrollBar::Bar() const
{
    return HandleAllocated() ? qobject_cast<QScrollBar*>(const_cast<TScrollBar*>(this)->Handle()) : nullptr;
}

void TScrollBar::sync()
{
    QScrollBar* b = Bar();
    if (!b)
        return;
    // Changing Qt's range or value can emit valueChanged. The flag keeps the handler from storing
    // a value that Qt had clamped halfway through, and from raising OnChange for it.
    FSyncing = true;
    b->setOrientation(FKind == sbVertical ? Qt::Vertical : Qt::Horizontal);
    // Qt's maximum is the last top position; ours is the last item, with a page that shows PageSize.
    b->setRange(FMin, std::max(FMin, FMax - std::max(0, FPageSize - 1)));
    b->setPageStep(std::max(1, FLargeChange));
    b->setSingleStep(std::max(1, FSmallChange));
    b->setValue(FPosition);
    FSyncing = false;
}

void TScrollBar::SetKind(TScrollBarKind v)
{
    if (v == FKind)
        return;
    FKind = v;
    // Width and height trade places, so a bar of 121 by 16 becomes one of 16 by 121 at the same
    // corner.
    SetBounds(Left(), Top(), Height(), Width());
    sync();
}

void TScrollBar::SetPosition(int v)
{
    // The last position is the one whose page ends at FMax: from 0 to 100 with a page of 10 that
    // is 91. Without a page size FMax itself can be reached.
    v = std::clamp(v, FMin, std::max(FMin, FMax - std::max(0, FPageSize - 1)));
    if (v == FPosition)
        return;
    FPosition = v;
    sync();
    // Raised for a position set by code as well, once the bar shows it. The valueChanged handler
    // stays silent during sync(), so there is one event per change.
    if (OnChange)
        OnChange(this);
}

void TScrollBar::SetSmallChange(int v)
{
    FSmallChange = v;
    sync();
}

void TScrollBar::SetLargeChange(int v)
{
    FLargeChange = v;
    sync();
}

void TScrollBar::SetRange(int AMin, int AMax, int APosition, int APageSize)
{
    FMin = AMin;
    // A maximum below the minimum is raised to it, which keeps the bounds of the clamp below in
    // order.
    FMax = std::max(AMin, AMax);
    FPageSize = std::max(0, APageSize);
    FPosition = std::clamp(APosition, FMin, FMax);
    sync();
}

// ---------------------------------------------------------------- TCustomTabControl

namespace {
// Room around the display area and at the ends of the tab strip.
constexpr int kTabMargin = 2;
constexpr int kPageInset = 4;
}  // namespace

TCustomTabControl::TCustomTabControl(TComponent* AOwner) : TCustomControl(AOwner)
{
    FWidth = 289;
    FHeight = 193;
    SetTabStop(true);
    SetColor(clBtnFace);
    FControlStyle |= csAcceptsControls | csOpaque;
    FControlStyle &= ~csCaptureMouse;
}

void TCustomTabControl::SetTabPosition(TTabPosition v)
{
    FTabPosition = v;
    TabsChanged();
}

void TCustomTabControl::SetMultiLine(bool v)
{
    FMultiLine = v;
    // Several rows show every tab, and a single row starts again from its first one, so the scroll
    // position is dropped either way.
    FFirstTab = 0;
    TabsChanged();
}

void TCustomTabControl::SetHotTrack(bool v)
{
    FHotTrack = v;
    // Mouse moves no longer update the tracked tab once this is off, so its highlight has to be
    // removed now.
    if (!v)
        setTrackedTab(-1);
}

void TCustomTabControl::setTrackedTab(int i)
{
    if (i == FTrackedTab)
        return;
    FTrackedTab = i;
    Invalidate();
}

void TCustomTabControl::SetOwnerDraw(bool v)
{
    FOwnerDraw = v;
    Invalidate();
}

void TCustomTabControl::SetScrollOpposite(bool v)
{
    if (FScrollOpposite == v)
        return;
    FScrollOpposite = v;
    TabsChanged();
}

bool TCustomTabControl::TabOnOppositeSide(int Index) const
{
    // layout() fills FOpposite, so it has to run before the list is read.
    layout();
    return Index >= 0 && Index < FOpposite.size() && FOpposite.at(Index);
}

int TCustomTabControl::GetImageIndex(int TabIndex) const
{
    int i = TabImageIndex(TabIndex);
    if (OnGetImageIndex)
        OnGetImageIndex(const_cast<TCustomTabControl*>(this), TabIndex, i);
    return i;
}

void TCustomTabControl::SetRaggedRight(bool v)
{
    FRaggedRight = v;
    TabsChanged();
}

void TCustomTabControl::SetTabHeight(int v)
{
    // Two fields are written: FTabHeight keeps what the property was given and FItemHeight is what
    // the layout uses. TCM_SETITEMSIZE changes only the second. Zero lets the font decide, and
    // SetTabWidth() works the same way with the caption.
    FTabHeight = FItemHeight = std::max(0, v);
    TabsChanged();
}

void TCustomTabControl::SetTabWidth(int v)
{
    FTabWidth = FItemWidth = std::max(0, v);
    TabsChanged();
}

void TCustomTabControl::SetImages(TCustomImageList* v)
{
    FImages = v;
    TabsChanged();
}

void TCustomTabControl::FontChanged()
{
    TCustomControl::FontChanged();
    TabsChanged();
}

void TCustomTabControl::BoundsChanged()
{
    FLaidOut = false;
    // A scrolled row that got room shows the tabs scrolled out at the left again (before the
    // window learns its size, so that its size message sees the new row).
    if (!FMultiLine) {
        const int avail = (vertical() ? Height() : Width()) - 2 * kTabMargin;
        int used = 0;
        for (int i = FFirstTab; i < TabCount(); ++i)
            used += tabLength(i);
        // Brings hidden tabs back one by one while they fit. With 200 pixels available, 120 in use
        // and a hidden tab of 70 next, that tab returns and makes 190; a further one of 20 would
        // need 210 and stays out.
        while (FFirstTab > 0 && used + tabLength(FFirstTab - 1) <= avail)
            used += tabLength(--FFirstTab);
    }
    TCustomControl::BoundsChanged();
    updateArrows();
}

void TCustomTabControl::CreateWnd()
{
    TCustomControl::CreateWnd();
    updateArrows();
}

void TCustomTabControl::TabsChanged()
{
    // The layout is marked stale first, because the calls below may ask for the display area,
    // which must come from the new tabs. A selection beyond the last tab becomes -1, and the first
    // tab shown is brought back into range.
    FLaidOut = false;
    if (FTabIndex >= TabCount())
        FTabIndex = -1;
    FFirstTab = std::clamp(FFirstTab, 0, std::max(0, TabCount() - 1));
    Realign();
    Invalidate();
    updateArrows();
}

bool TCustomTabControl::CanScrollForward() const
{
    if (FMultiLine || TabCount() == 0)
        return false;
    layout();
    // There is more to scroll to while the last tab ends beyond the strip. Its rectangle already
    // contains the scroll position, so this turns false once the last tab is fully in view.
    const TRect last = FRects.last();
    return (vertical() ? last.Bottom : last.Right) > (vertical() ? ClientHeight() : ClientWidth()) - kTabMargin;
}

void TCustomTabControl::updateArrows()
{
    // Arrows that were made but no longer exist were destroyed from outside. From then on the
    // control makes no others, so that whoever removed them can show its own.
    if (FArrowsMade && !FArrows)
        FArrowsTaken = true;
    if (FArrowsTaken || FUpdatingArrows || !HandleAllocated())
        return;
    const bool want = !FMultiLine && (CanScrollBack() || CanScrollForward());
    if (!want) {
        if (FArrows) {
            // Cleared before the delete, so that the next call does not take this removal for one
            // from outside.
            FArrowsMade = false;
            delete FArrows.data();
        }
        return;
    }
    // Giving the arrows a parent and bounds may lead back into this method through the control's
    // own layout; the flag ends such a nested call at once.
    FUpdatingArrows = true;
    const bool made = !FArrows;
    if (made) {
        FArrows = new TTabScrollArrows(this);
        FArrows->SetParent(this);
        FArrowsMade = true;
    }
    const int T = std::max(12, tabThickness());
    const int W = ClientWidth(), H = ClientHeight();
    switch (FTabPosition) {
    case tpTop: FArrows->SetBounds(W - 2 * T, kTabMargin, 2 * T, T); break;
    case tpBottom: FArrows->SetBounds(W - 2 * T, H - kTabMargin - T, 2 * T, T); break;
    case tpLeft: FArrows->SetBounds(kTabMargin, H - 2 * T, T, 2 * T); break;
    case tpRight: FArrows->SetBounds(W - kTabMargin - T, H - 2 * T, T, 2 * T); break;
    }
    FArrows->BringToFront();
    FArrows->Invalidate();
    FUpdatingArrows = false;
    // Last: whoever hears of the new window may destroy it.
    if (made && FArrows) {
        FArrows->HandleNeeded();
        FArrows->SetVisible(true);
        Perform(WM_PARENTNOTIFY, MakeWParam(WM_CREATE, 0), LPARAM(FArrows->Handle()));
    }
}

int TCustomTabControl::tabThickness() const
{
    // Zero means that no height was set, and the thickness then follows the font.
    return FItemHeight > 0 ? FItemHeight : fontLineHeight(Font()) + 6;
}

int TCustomTabControl::tabLength(int Index) const
{
    if (FItemWidth > 0)
        return FItemWidth;
    // A caption of 40 pixels gets 12 pixels of padding. With pictures 16 pixels wide on a top tab,
    // another 19 are added, which makes 71.
    int w = QFontMetrics(Font()->ToQFont()).horizontalAdvance(TabCaption(Index)) + 12;
    // An image list reserves its size in every tab, as the platform's tab control does (along the
    // tab: the images' width on top and bottom tabs, their height on side tabs).
    if (FImages)
        w += (vertical() ? FImages->Height() : FImages->Width()) + 3;
    return w;
}

void TCustomTabControl::layout() const
{
    // The rectangles are computed when first needed and then kept. Whatever changes the captions,
    // sizes, selection or first tab must clear FLaidOut, or stale rectangles go on being used for
    // painting and hit tests.
    if (FLaidOut)
        return;
    FLaidOut = true;
    const int n = TabCount();
    FRects.clear();
    FOpposite.clear();
    FRows = 1;
    FOppositeRows = 0;
    if (n == 0)
        return;
    const int W = ClientWidth(), H = ClientHeight();
    const int avail = std::max(1, (vertical() ? H : W) - 2 * kTabMargin);
    const int T = tabThickness();
    // Along the strip: the start and end of each tab, and its row (0 = next to the pages).
    QList<int> a1(n), a2(n), row(n);
    if (!FMultiLine) {
        // Tabs scrolled out get places in front of the strip. With tabs of 50 pixels and FFirstTab
        // at 2, the first one starts at 2 - 100 = -98 and tab 2 at the margin.
        int pos = kTabMargin;
        for (int i = 0; i < FFirstTab; ++i)
            pos -= tabLength(i);
        for (int i = 0; i < n; ++i) {
            a1[i] = pos;
            pos += tabLength(i);
            a2[i] = pos;
            row[i] = 0;
        }
    } else {
        // Fill rows in order, then justify them unless ragged; the row with the selected tab
        // comes next to the pages and the others keep their order behind it.
        QList<QList<int>> rows{{}};
        int used = 0;
        for (int i = 0; i < n; ++i) {
            const int len = tabLength(i);
            // A row takes at least one tab, even one longer than the strip, so no row stays empty.
            if (!rows.last().isEmpty() && used + len > avail) {
                rows.append(QList<int>());
                used = 0;
            }
            rows.last().append(i);
            used += len;
        }
        FRows = rows.size();
        for (int r = 0; r < FRows; ++r) {
            const QList<int>& tabs = rows[r];
            int total = 0;
            for (int i : tabs)
                total += tabLength(i);
            // A single row is not stretched, and neither is a row that is already longer than the
            // strip.
            const int extra = (!FRaggedRight && FRows > 1) ? std::max(0, avail - total) : 0;
            int pos = kTabMargin;
            for (int k = 0; k < tabs.size(); ++k) {
                // Shares out the free room to the pixel. With 8 pixels left for 3 tabs the shares
                // are 3, 3 and 2, so the row ends flush with the strip.
                const int add = extra / int(tabs.size()) + (k < extra % int(tabs.size()) ? 1 : 0);
                a1[tabs[k]] = pos;
                pos += tabLength(tabs[k]) + add;
                a2[tabs[k]] = pos;
            }
        }
        int selRow = 0;
        for (int r = 0; r < FRows; ++r)
            if (rows[r].contains(FTabIndex))
                selRow = r;
        if (FScrollOpposite) {
            // The rows in front of the selected one go round to the other side: read from the
            // pages outward, the tab side holds the selected row and those after it, the
            // opposite side the row before it, then the ones before that.
            FOppositeRows = selRow;
            // With three rows and row 1 selected, rows 0, 1 and 2 get the places -1, 0 and 1.
            // Negative places belong to the opposite side.
            for (int r = 0; r < FRows; ++r)
                for (int i : rows[r])
                    row[i] = r >= selRow ? r - selRow : -(selRow - r);
        } else {
            // Rotates the rows until the selected one has place 0. With three rows and row 1
            // selected, rows 0, 1 and 2 get the places 2, 0 and 1.
            for (int r = 0; r < FRows; ++r)
                for (int i : rows[r])
                    row[i] = (r - selRow + FRows) % FRows;
        }
    }
    // Indexed by the tab position, so the entries must keep the order top, bottom, left, right of
    // that type. DrawTab() has the same table.
    static constexpr TTabPosition opposite[] = {tpBottom, tpTop, tpRight, tpLeft};
    for (int i = 0; i < n; ++i) {
        // Across the strip, measured from the control's edge on the tab's side; a negative row
        // counts from the pages on the opposite side.
        const bool other = row[i] < 0;
        const int sideRows = other ? FOppositeRows : FRows - FOppositeRows;
        // On the opposite side -1 is the row next to the pages, which makes it 0 here. With three
        // rows of 20 on the tab side, row 0 starts at 2 + 2 * 20 = 42 from the edge and row 2 at
        // 2.
        const int fromPages = other ? -row[i] - 1 : row[i];
        const int b1 = kTabMargin + (sideRows - 1 - fromPages) * T, b2 = b1 + T;
        FOpposite << other;
        switch (other ? opposite[FTabPosition] : FTabPosition) {
        case tpTop: FRects << Rect(a1[i], b1, a2[i], b2); break;
        case tpBottom: FRects << Rect(a1[i], H - b2, a2[i], H - b1); break;
        case tpLeft: FRects << Rect(b1, a1[i], b2, a2[i]); break;
        case tpRight: FRects << Rect(W - b2, a1[i], W - b1, a2[i]); break;
        }
    }
}

int TCustomTabControl::RowCount() const
{
    layout();
    // layout() leaves FRows at 1 when there are no tabs, so that case is answered apart.
    return TabCount() > 0 ? FRows : 0;
}

TRect TCustomTabControl::TabRect(int Index) const
{
    layout();
    return Index >= 0 && Index < FRects.size() ? FRects.at(Index) : TRect{};
}

int TCustomTabControl::IndexOfTabAt(int X, int Y) const
{
    layout();
    if (X < 0 || Y < 0 || X >= ClientWidth() || Y >= ClientHeight())
        return -1;
    for (int i = 0; i < FRects.size(); ++i) {
        const TRect& r = FRects.at(i);
        if (X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom)
            return i;
    }
    return -1;
}

TRect TCustomTabControl::DisplayRect() const
{
    const int W = ClientWidth(), H = ClientHeight();
    const int rows = RowCount();  // lays the tabs out
    // One row of 21 pixels takes 2 + 21 + 2 = 25 on the tab side. Only the rows that remain there
    // count; those moved to the opposite side take their room from the other edge. RowCount() must
    // come first, because it updates FOppositeRows.
    const int strip = TabCount() > 0 ? kTabMargin + (rows - FOppositeRows) * tabThickness() + kTabMargin : kPageInset;
    const int back = FOppositeRows > 0 ? kTabMargin + FOppositeRows * tabThickness() + kTabMargin : kPageInset;
    TRect r = Rect(kPageInset, kPageInset, W - kPageInset, H - kPageInset);
    switch (FTabPosition) {
    case tpTop: r.Top = strip; r.Bottom = H - back; break;
    case tpBottom: r.Bottom = H - strip; r.Top = back; break;
    case tpLeft: r.Left = strip; r.Right = W - back; break;
    case tpRight: r.Right = W - strip; r.Left = back; break;
    }
    // A control smaller than its strips gets an empty display area instead of one with its edges
    // crossed.
    r.Right = std::max(r.Left, r.Right);
    r.Bottom = std::max(r.Top, r.Bottom);
    return r;
}

void TCustomTabControl::AdjustClientRect(TRect& Rect) { Rect = DisplayRect(); }

bool TCustomTabControl::CanChange()
{
    // Starts as true, so a change goes through unless a handler objects.
    bool allow = true;
    if (OnChanging)
        OnChanging(this, allow);
    return allow;
}

void TCustomTabControl::Change()
{
    if (OnChange)
        OnChange(this);
}

void TCustomTabControl::SetTabIndex(int v)
{
    // -1 is valid and means that no tab is selected; other values out of range are ignored. This
    // setter asks no OnChanging and raises no OnChange. SelectTab() adds both for what the user
    // does.
    if (v < -1 || v >= TabCount())
        return;
    FTabIndex = v;
    if (!FMultiLine && v >= 0) {
        // One row: bring the selected tab into view.
        layout();
        const int avail = (vertical() ? ClientHeight() : ClientWidth()) - kTabMargin;
        if (v < FFirstTab) {
            FFirstTab = v;
        } else {
            int end = kTabMargin;
            for (int i = FFirstTab; i <= v; ++i)
                end += tabLength(i);
            // Hides tabs at the left until the end of tab v fits. The loop stops at v itself, so a
            // tab longer than the strip still shows its beginning.
            while (end > avail && FFirstTab < v)
                end -= tabLength(FFirstTab++);
        }
    }
    // Marked stale a second time, since the layout made above still has the former first tab, and
    // with several rows the selected tab decides their order.
    FLaidOut = false;
    TabSelected();
    Invalidate();
    updateArrows();
}

bool TCustomTabControl::SelectTab(int Index)
{
    // CanChange() is tested last, so OnChanging is asked only when an existing tab other than the
    // selected one was chosen.
    if (Index < 0 || Index >= TabCount() || Index == FTabIndex || !CanChange())
        return false;
    // Code run by the change of tab may destroy the control, and then OnChange must not be read.
    QPointer<TCustomTabControl> self(this);
    SetTabIndex(Index);
    if (self)
        Change();
    return true;
}

void TCustomTabControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (Button == mbLeft) {
        const int i = IndexOfTabAt(X, Y);
        if (i >= 0) {
            if (CanFocus() && !Focused())
                SetFocus();
            SelectTab(i);
        }
    }
    TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomTabControl::MouseMove(TShiftState Shift, int X, int Y)
{
    if (FHotTrack)
        setTrackedTab(IndexOfTabAt(X, Y));
    TCustomControl::MouseMove(Shift, X, Y);
}

void TCustomTabControl::KeyDown(int& Key, TShiftState Shift)
{
    // The base class goes first and can set Key to 0, in which case no tab is changed. At either
    // end SelectTab() refuses the index, so the selection does not wrap around.
    TCustomControl::KeyDown(Key, Shift);
    if (Key == VK_LEFT || Key == VK_UP) {
        SelectTab(FTabIndex - 1);
        Key = 0;
    } else if (Key == VK_RIGHT || Key == VK_DOWN) {
        SelectTab(FTabIndex + 1);
        Key = 0;
    }
}

void TCustomTabControl::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case TCM_GETITEMCOUNT:
        m.Result = TabCount();
        return;
    case TCM_GETITEMRECT: {
        const int i = int(m.WParam);
        auto* r = reinterpret_cast<TRect*>(m.LParam);
        m.Result = (r && i >= 0 && i < TabCount()) ? 1 : 0;
        if (m.Result)
            *r = TabRect(i);
        return;
    }
    case TCM_GETCURSEL:
        m.Result = FTabIndex;
        return;
    case TCM_SETCURSEL: {
        // The answer is the former index, so it has to be saved before the change. As
        // SetTabIndex() is used directly, neither OnChanging nor OnChange is raised.
        const int old = FTabIndex;
        const int i = int(std::intptr_t(m.WParam));
        if (i < -1 || i >= TabCount()) {
            m.Result = -1;
            return;
        }
        SetTabIndex(i);
        m.Result = old;
        return;
    }
    case TCM_HITTEST: {
        auto* h = reinterpret_cast<TCHITTESTINFO*>(m.LParam);
        const int i = h ? IndexOfTabAt(h->pt.X, h->pt.Y) : -1;
        if (h)
            h->flags = i >= 0 ? TCHT_ONITEM : TCHT_NOWHERE;
        m.Result = i;
        return;
    }
    case TCM_ADJUSTRECT: {
        auto* r = reinterpret_cast<TRect*>(m.LParam);
        if (!r)
            return;
        const TRect d = DisplayRect();
        // These are the margins between the client and the display area. With WParam zero they are
        // taken off a window rectangle, otherwise added to a display rectangle. Margins of 4, 25,
        // 4 and 4 turn (0, 0, 100, 100) into (4, 25, 96, 96), and the other direction undoes that.
        const int dl = d.Left, dt = d.Top, dr = ClientWidth() - d.Right, db = ClientHeight() - d.Bottom;
        const int s = m.WParam ? -1 : 1;
        *r = Rect(r->Left + s * dl, r->Top + s * dt, r->Right - s * dr, r->Bottom - s * db);
        return;
    }
    case TCM_SETITEMSIZE: {
        // The size the tabs are laid out with; TabWidth and TabHeight keep what was written.
        m.Result = MakeLParam(FItemWidth, tabThickness());
        FItemWidth = int(m.LParam & 0xFFFF);
        FItemHeight = int((m.LParam >> 16) & 0xFFFF);
        TabsChanged();
        return;
    }
    case TCM_GETROWCOUNT:
        m.Result = RowCount();
        return;
    case WM_HSCROLL:
        // The high word is the index of the first tab to show, not a distance in pixels; this is
        // the form in which the arrow buttons send it. Other scroll codes have no effect.
        if (!FMultiLine && m.WParamLo() == SB_THUMBPOSITION) {
            FFirstTab = std::clamp(m.WParamHi(), 0, std::max(0, TabCount() - 1));
            FLaidOut = false;
            Invalidate();
            updateArrows();
        }
        return;
    case WM_GETDLGCODE:
        // Asks for the arrow keys, which dialog navigation would otherwise use to move the focus,
        // so that KeyDown() can change tabs with them.
        m.Result = DLGC_WANTARROWS;
        return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        TCustomControl::WndProc(m);
        Invalidate();
        return;
    case CM_MOUSELEAVE:
        TCustomControl::WndProc(m);
        setTrackedTab(-1);
        return;
    default:
        TCustomControl::WndProc(m);
    }
}

void TCustomTabControl::DrawTab(int Index, const TRect& R, bool Active)
{
    TCanvas* C = Canvas();
    C->Brush()->SetColor(clBtnFace);
    C->Brush()->SetStyle(bsSolid);
    C->FillRect(R);
    // Raised edges on the three sides away from the pages.
    const int l = R.Left, t = R.Top, r = R.Right - 1, b = R.Bottom - 1;
    auto line = [C](TColor c, int x1, int y1, int x2, int y2) {
        C->Pen()->SetColor(c);
        C->MoveTo(x1, y1);
        C->LineTo(x2, y2);
    };
    static constexpr TTabPosition opposite[] = {tpBottom, tpTop, tpRight, tpLeft};
    // The side edges run one pixel beyond the tab towards the pages, which closes the gap to the
    // frame. A tab moved to the opposite side faces the other way, so its edges are chosen by the
    // side it stands on.
    switch (TabOnOppositeSide(Index) ? opposite[FTabPosition] : FTabPosition) {
    case tpTop:
        line(clBtnHighlight, l, b + 1, l, t);
        line(clBtnHighlight, l, t, r, t);
        line(clBtnShadow, r, t + 1, r, b + 1);
        break;
    case tpBottom:
        line(clBtnHighlight, l, t - 1, l, b);
        line(clBtnShadow, l + 1, b, r, b);
        line(clBtnShadow, r, b, r, t - 1);
        break;
    case tpLeft:
        line(clBtnHighlight, r + 1, t, l, t);
        line(clBtnHighlight, l, t, l, b);
        line(clBtnShadow, l + 1, b, r + 1, b);
        break;
    case tpRight:
        line(clBtnHighlight, l - 1, t, r, t);
        line(clBtnShadow, r, t + 1, r, b);
        line(clBtnShadow, r, b, l - 1, b);
        break;
    }
    // The handler gets the area inside the edges, with background and edges already drawn.
    // Caption, picture and focus rectangle are then left to it.
    if (FOwnerDraw) {
        if (OnDrawTab)
            OnDrawTab(this, Index, Rect(l + 1, t + 1, r, b), Active);
        return;
    }
    C->Font()->Assign(Font());
    C->Brush()->SetStyle(bsClear);
    const String text = TabCaption(Index);
    QPainter* p = C->Painter();
    if (!p)
        return;
    p->save();
    QRect box(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top);
    if (vertical()) {
        // Text along the tab, read bottom to top on the left and top to bottom on the right.
        p->translate(box.center());
        p->rotate(FTabPosition == tpLeft ? -90 : 90);
        // After the move and the turn the origin is the centre of the tab, so the box is laid
        // around 0 with its sides exchanged: a tab of 20 by 80 becomes a text line of 80 by 20.
        box = QRect(-box.height() / 2, -box.width() / 2, box.height(), box.width());
    }
    const int image = FImages ? GetImageIndex(Index) : -1;
    if (image >= 0 && !vertical()) {
        const int iw = FImages->Width() + 3;
        // The picture goes through the canvas, so the painter is put back to its plain state
        // before it and saved again after it. The restore() behind the caption belongs to this
        // second save.
        p->restore();
        FImages->Draw(C, R.Left + 6, R.Top + (R.Bottom - R.Top - FImages->Height()) / 2, image, true);
        p = C->Painter();
        p->save();
        box.adjust(iw, 0, 0, 0);
    }
    p->setPen(ToQColor(FHotTrack && Index == FTrackedTab ? clHighlight : clBtnText));
    p->drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
    p->restore();
    if (Active && Focused()) {
        TRect f = R;
        f.Left += 3; f.Top += 3; f.Right -= 3; f.Bottom -= 3;
        C->Brush()->SetStyle(bsSolid);
        C->DrawFocusRect(f);
    }
}

void TCustomTabControl::Paint()
{
    TCanvas* C = Canvas();
    const int W = ClientWidth(), H = ClientHeight();
    C->Brush()->SetColor(Color());
    C->Brush()->SetStyle(bsSolid);
    C->FillRect(Rect(0, 0, W, H));
    const int n = TabCount();
    // The frame around the pages: raised, its edge toward the tabs left open under the selected tab.
    TRect f = DisplayRect();
    f.Left -= 2; f.Top -= 2; f.Right += 2; f.Bottom += 2;
    auto line = [C](TColor c, int x1, int y1, int x2, int y2) {
        C->Pen()->SetColor(c);
        C->MoveTo(x1, y1);
        C->LineTo(x2, y2);
    };
    line(clBtnHighlight, f.Left, f.Bottom - 1, f.Left, f.Top);
    line(clBtnHighlight, f.Left, f.Top, f.Right - 1, f.Top);
    line(clBtnShadow, f.Right - 1, f.Top, f.Right - 1, f.Bottom - 1);
    line(clBtnShadow, f.Right - 1, f.Bottom - 1, f.Left - 1, f.Bottom - 1);
    line(cl3DDkShadow, f.Right, f.Top - 1, f.Right, f.Bottom);
    line(cl3DDkShadow, f.Right, f.Bottom, f.Left - 1, f.Bottom);
    if (n == 0)
        return;
    layout();
    // The selected tab is drawn after all the others, because it is enlarged and overlaps its
    // neighbours.
    for (int i = 0; i < n; ++i)
        if (i != FTabIndex)
            DrawTab(i, FRects.at(i), false);
    if (FTabIndex >= 0) {
        // The selected tab stands out by two pixels and joins its page.
        TRect r = FRects.at(FTabIndex);
        switch (FTabPosition) {
        case tpTop: r = Rect(r.Left - 2, r.Top - 2, r.Right + 2, r.Bottom + 1); break;
        case tpBottom: r = Rect(r.Left - 2, r.Top - 1, r.Right + 2, r.Bottom + 2); break;
        case tpLeft: r = Rect(r.Left - 2, r.Top - 2, r.Right + 1, r.Bottom + 2); break;
        case tpRight: r = Rect(r.Left - 1, r.Top - 2, r.Right + 2, r.Bottom + 2); break;
        }
        DrawTab(FTabIndex, r, true);
    }
}

// ---------------------------------------------------------------- TTabSheet / TPageControl

TTabSheet::TTabSheet(TComponent* AOwner) : TCustomControl(AOwner)
{
    SetAlign(alClient);
    SetColor(clBtnFace);
    FControlStyle |= csAcceptsControls;
    // A page stays hidden until a page control makes it the active one.
    SetVisible(false);
}

// Takes the page out of its page control, which would otherwise keep a pointer to a destroyed page
// in FPages.
TTabSheet::~TTabSheet() { SetPageControl(nullptr); }

void TTabSheet::SetPageControl(TPageControl* v)
{
    if (FPageControl == v)
        return;
    if (TPageControl* old = FPageControl) {
        const bool wasActive = old->FActivePage == this;
        // The page has to leave the list before a successor is looked for, or the search could
        // return this same page.
        old->FPages.removeAll(this);
        FPageControl = nullptr;
        if (wasActive) {
            old->FActivePage = nullptr;
            // Going forward from no page finds the first one with a visible tab. If there is none,
            // the result is null and no page is active.
            old->SetActivePage(old->FindNextPage(nullptr, true, true));
        }
        old->pagesChanged();
    }
    // Must be set before SetActivePage(), which refuses a page that does not belong to the
    // control. The first page added becomes the active one and later ones start hidden.
    FPageControl = v;
    if (v) {
        v->FPages.append(this);
        SetParent(v);
        if (!v->FActivePage)
            v->SetActivePage(this);
        else
            SetVisible(false);
        v->pagesChanged();
    }
}

void TTabSheet::SetTabVisible(bool v)
{
    if (FTabVisible == v)
        return;
    FTabVisible = v;
    if (FPageControl)
        FPageControl->pagesChanged();
}

void TTabSheet::SetImageIndex(int v)
{
    FImageIndex = v;
    if (FPageControl)
        FPageControl->pagesChanged();
}

void TTabSheet::TextChanged()
{
    if (FPageControl)
        FPageControl->pagesChanged();
}

int TTabSheet::PageIndex() const { return FPageControl ? FPageControl->FPages.indexOf(const_cast<TTabSheet*>(this)) : -1; }

// Counts the visible tabs in front of this page. With pages A, B and C and B's tab hidden, C has
// page index 2 but tab index 1. The tab control works with tab indexes alone, so the two must not
// be mixed.
int TTabSheet::TabIndex() const
{
    if (!FPageControl || !FTabVisible)
        return -1;
    int t = 0;
    for (TTabSheet* p : FPageControl->FPages) {
        if (p == this)
            return t;
        t += p->FTabVisible;
    }
    return -1;
}

TPageControl::TPageControl(TComponent* AOwner) : TCustomTabControl(AOwner) {}

TPageControl::~TPageControl()
{
    // Pages may be destroyed after this point, and their destructor would call back into the
    // control if they still pointed to it.
    for (TTabSheet* p : FPages)
        p->FPageControl = nullptr;
}

int TPageControl::TabCount() const
{
    int n = 0;
    for (TTabSheet* p : FPages)
        n += p->TabVisible();
    return n;
}

TTabSheet* TPageControl::pageOfTab(int tab) const
{
    // Counts down over the pages with a visible tab. An index of -1 does not pass through 0, so it
    // gives null like one beyond the end.
    for (TTabSheet* p : FPages)
        if (p->TabVisible() && tab-- == 0)
            return p;
    return nullptr;
}

String TPageControl::TabCaption(int Index) const
{
    TTabSheet* p = pageOfTab(Index);
    return p ? p->Caption() : String();
}

int TPageControl::TabImageIndex(int Index) const
{
    TTabSheet* p = pageOfTab(Index);
    return p ? p->ImageIndex() : -1;
}

void TPageControl::pagesChanged()
{
    // The tabs are brought up to date first, then the tab index is made to follow the active page.
    // Hiding a tab in front of that page moves its index down by one although the page itself
    // stays active.
    TabsChanged();
    const int t = FActivePage ? FActivePage->TabIndex() : -1;
    if (t != TabIndex())
        SetTabIndex(t);
}

void TPageControl::SetActivePage(TTabSheet* v)
{
    if (v && v->PageControl() != this)
        return;
    // Stored before SetTabIndex(), which comes back here by way of TabSelected(). That call finds
    // the page already active and stops, so the two do not chase each other.
    FActivePage = v;
    for (TTabSheet* p : FPages)
        if (p != v)
            p->SetVisible(false);
    if (v) {
        v->SetVisible(true);
        v->BringToFront();
    }
    // A page whose tab is hidden can still be active. Its tab index is -1, so the page shows while
    // no tab is selected.
    const int t = v ? v->TabIndex() : -1;
    if (t != TabIndex())
        SetTabIndex(t);
    Realign();
}

void TPageControl::TabSelected()
{
    TTabSheet* p = pageOfTab(TabIndex());
    if (p && p != FActivePage)
        SetActivePage(p);
}

TTabSheet* TPageControl::FindNextPage(TTabSheet* CurPage, bool GoForward, bool CheckTabVisible) const
{
    const int n = FPages.size();
    if (n == 0)
        return nullptr;
    // A null or unknown page starts one step ahead of the first candidate: going forward from n -
    // 1 the first look is at 0, going back from 0 it is at n - 1.
    int i = FPages.indexOf(CurPage);
    if (i < 0)
        i = GoForward ? n - 1 : 0;
    // The n steps go round once and end at the starting page, so a page that is the only candidate
    // finds itself. SelectNextPage() tests for that.
    for (int k = 0; k < n; ++k) {
        i = (i + (GoForward ? 1 : n - 1)) % n;
        if (!CheckTabVisible || FPages.at(i)->TabVisible())
            return FPages.at(i);
    }
    return nullptr;
}

void TPageControl::SelectNextPage(bool GoForward, bool CheckTabVisible)
{
    TTabSheet* p = FindNextPage(FActivePage, GoForward, CheckTabVisible);
    // Goes through SelectTab(), so that OnChanging can refuse the turn. A page without a visible
    // tab has no index to select and is left out.
    if (p && p != FActivePage && p->TabIndex() >= 0)
        SelectTab(p->TabIndex());
}

void TPageControl::WndProc(TMessage& m)
{
    if (m.Msg == CM_DIALOGKEY && m.WParam == VK_TAB && (KeyDataToShiftState(m.LParam) & ssCtrl)) {
        // Ctrl+Tab and Ctrl+Shift+Tab turn the pages while the focus is on the control or a page.
        TCustomForm* form = GetParentForm(this);
        TWinControl* active = form ? form->ActiveControl() : nullptr;
        if (Focused() || (active && ContainsControl(active))) {
            SelectNextPage(!(KeyDataToShiftState(m.LParam) & ssShift));
            m.Result = 1;
            return;
        }
    }
    TCustomTabControl::WndProc(m);
}

// ---------------------------------------------------------------- TTabScrollArrows

TTabScrollArrows::TTabScrollArrows(TCustomTabControl* ATabs) : TCustomControl(ATabs), FTabs(ATabs)
{
    SetColor(clBtnFace);
    FControlStyle |= csOpaque | csCaptureMouse;
    FControlStyle &= ~(csClickEvents | csDoubleClicks);
}

void TTabScrollArrows::CreateParams(TCreateParams& Params)
{
    TCustomControl::CreateParams(Params);
    // The class name of the platform's up-down control, which a native tab control uses for its
    // scroll buttons. Code that looks for a child window of that class finds this one.
    Params.WinClassName = QStringLiteral("msctls_updown32");
}

TRect TTabScrollArrows::ButtonRect(int Index) const
{
    // At least as wide as high means side by side. The second button takes the odd pixel: a width
    // of 25 is split into 12 and 13.
    const bool across = Width() >= Height();  // side by side; else stacked
    if (across) {
        const int half = Width() / 2;
        return Index == 0 ? Rect(0, 0, half, Height()) : Rect(half, 0, Width(), Height());
    }
    const int half = Height() / 2;
    return Index == 0 ? Rect(0, 0, Width(), half) : Rect(0, half, Width(), Height());
}

bool TTabScrollArrows::ButtonEnabled(int Index) const
{
    if (!FTabs || !Enabled())
        return false;
    return Index == 0 ? FTabs->CanScrollBack() : FTabs->CanScrollForward();
}

void TTabScrollArrows::Paint()
{
    TCanvas* C = Canvas();
    const bool across = Width() >= Height();
    for (int i = 0; i < 2; ++i) {
        const TRect r = ButtonRect(i);
        const bool down = FPressed == i;
        C->Brush()->SetStyle(bsSolid);
        C->Brush()->SetColor(clBtnFace);
        C->FillRect(r);
        // Raised edges; sunken while pressed.
        TRect edge = r;
        Frame3D(C, edge, down ? clBtnShadow : clBtnHighlight, down ? clBtnHighlight : clBtnShadow, 1);
        // A filled triangle pointing back (left or up) or forward, its middle on the centre.
        C->Pen()->SetColor(ButtonEnabled(i) ? clBtnText : clBtnShadow);
        const int cx = (r.Left + r.Right) / 2 + (down ? 1 : 0), cy = (r.Top + r.Bottom) / 2 + (down ? 1 : 0);
        // The size follows the shorter side of the button. At 16 by 16, n is 3: the back arrow has
        // its tip one pixel before the centre and its base, 7 pixels long, two pixels behind it.
        const int n = std::max(2, std::min(r.Right - r.Left, r.Bottom - r.Top) / 5);
        for (int k = 0; k <= n; ++k) {
            // k steps from the tip: a line of 2k + 1 pixels across the arrow's direction.
            const int along = (i == 0 ? -1 : 1) * (n / 2 - k);
            if (across) {
                C->MoveTo(cx + along, cy - k);
                C->LineTo(cx + along, cy + k + 1);
            } else {
                C->MoveTo(cx - k, cy + along);
                C->LineTo(cx + k + 1, cy + along);
            }
        }
    }
}

void TTabScrollArrows::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft || !FTabs)
        return;
    auto inside = [X, Y](const TRect& r) { return X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom; };
    const int i = inside(ButtonRect(0)) ? 0 : inside(ButtonRect(1)) ? 1 : -1;
    if (i < 0 || !ButtonEnabled(i))
        return;
    FPressed = i;
    Invalidate();
    // The scroll message leads to updateArrows(), which deletes this control when there is nothing
    // left to scroll, so the object may be gone when SendMessage() returns.
    QPointer<TTabScrollArrows> self(this);
    // The step is one tab. It is sent as a message instead of being set directly, so that code
    // watching the tab control's window sees the scroll.
    const int first = FTabs->FirstTab() + (i == 0 ? -1 : 1);
    SendMessage(FTabs->Handle(), WM_HSCROLL, MakeWParam(SB_THUMBPOSITION, first), LPARAM(Handle()));
    if (self)
        Invalidate();
}

void TTabScrollArrows::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (FPressed >= 0) {
        FPressed = -1;
        Invalidate();
    }
    TCustomControl::MouseUp(Button, Shift, X, Y);
}

// ---------------------------------------------------------------- TListViewHeader

TListViewHeader::TListViewHeader(TCustomListView* AListView) : TCustomControl(AListView), FListView(AListView)
{
    SetColor(clBtnFace);
    FControlStyle |= csOpaque | csCaptureMouse;
    FControlStyle &= ~(csClickEvents | csDoubleClicks);
}

void TListViewHeader::CreateParams(TCreateParams& Params)
{
    TCustomControl::CreateParams(Params);
    Params.WinClassName = QStringLiteral("SysHeader32");
}

void TListViewHeader::CreateWnd()
{
    TCustomControl::CreateWnd();
    // Announces the new window to the list the way a native child window reports its creation,
    // with its handle in LParam.
    if (FListView)
        FListView->Perform(WM_PARENTNOTIFY, MakeWParam(WM_CREATE, 0), LPARAM(Handle()));
}

void TListViewHeader::Paint()
{
    if (FListView)
        FListView->PaintHeader(Canvas());
}

void TListViewHeader::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (FListView) {
        if (FListView->CanFocus() && !FListView->Focused())
            FListView->SetFocus();
        // X is handed on as it is: the sections are computed by the list's SectionRect() and drawn
        // here with the same coordinates.
        FListView->headerMouseDown(Button, X);
    }
    TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TListViewHeader::MouseMove(TShiftState Shift, int X, int Y)
{
    if (FListView)
        FListView->headerMouseMove(X);
    TCustomControl::MouseMove(Shift, X, Y);
}

void TListViewHeader::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    // A column click or a drop can make the list remove its header, and this object with it, so
    // the base class is called only if it still exists.
    QPointer<TListViewHeader> self(this);
    if (FListView)
        FListView->headerMouseUp(Button, X);
    if (self)
        TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TListViewHeader::WndProc(TMessage& m)
{
    TListColumns* cols = FListView ? FListView->Columns() : nullptr;
    switch (m.Msg) {
    case HDM_GETITEMCOUNT:
        m.Result = cols ? cols->Count() : -1;
        return;
    case HDM_GETITEMRECT: {
        // Item k is the column whose ID is k, wherever it shows.
        auto* r = reinterpret_cast<TRect*>(m.LParam);
        TListColumn* c = cols ? cols->FindItemID(int(m.WParam)) : nullptr;
        m.Result = c && r;
        if (m.Result)
            *r = FListView->SectionRect(c->Index());
        return;
    }
    case HDM_GETORDERARRAY: {
        // The columns show in the order of the list's columns; the array holds their items.
        auto* order = reinterpret_cast<int*>(m.LParam);
        const int n = cols ? cols->Count() : 0;
        // WParam is the number of entries the array has room for. If that is less than the number
        // of columns, nothing is written and the answer is 0.
        m.Result = order && int(m.WParam) >= n;
        for (int i = 0; m.Result && i < n; ++i)
            order[i] = cols->Items(i)->ID();
        return;
    }
    case HDM_SETORDERARRAY: {
        const auto* order = reinterpret_cast<const int*>(m.LParam);
        const int n = cols ? cols->Count() : 0;
        // Unknown and repeated IDs are left out while collecting. If as many remain as there are
        // columns, the array names each of them once; if not, no column moves and the answer is 0.
        QList<TListColumn*> wanted;
        for (int i = 0; order && int(m.WParam) == n && i < n; ++i)
            if (TListColumn* c = cols->FindItemID(order[i]); c && !wanted.contains(c))
                wanted << c;
        m.Result = order && int(m.WParam) == n && wanted.size() == n;
        // Places are filled from the left, so those already done are not disturbed. From 0, 1, 2
        // to 2, 0, 1 a single move of the last column to the front is enough.
        for (int i = 0; m.Result && i < n; ++i)
            if (cols->Items(i) != wanted[i])
                cols->Move(cols->IndexOf(wanted[i]), i);
        return;
    }
    case HDM_ORDERTOINDEX: {
        const int i = int(m.WParam);
        // Turns a position on screen into the ID of the column shown there. A position out of
        // range comes back unchanged.
        m.Result = cols && i >= 0 && i < cols->Count() ? cols->Items(i)->ID() : i;
        return;
    }
    case HDM_HITTEST: {
        auto* h = reinterpret_cast<HDHITTESTINFO*>(m.LParam);
        if (!h || !cols) {
            m.Result = -1;
            return;
        }
        // These values stand when the point is in the header but behind the last section. For a
        // point outside the header only the flag changes and the item stays -1.
        h->flags = HHT_NOWHERE;
        h->iItem = -1;
        const TPoint p = h->pt;
        if (p.Y < 0)
            h->flags = HHT_ABOVE;
        else if (p.Y >= Height())
            h->flags = HHT_BELOW;
        else if (p.X < 0)
            h->flags = HHT_TOLEFT;
        else if (p.X >= Width())
            h->flags = HHT_TORIGHT;
        else
            for (int i = 0; i < cols->Count(); ++i) {
                const TRect r = FListView->SectionRect(i);
                // Tested in the same order as in headerMouseDown(), the divider before the
                // section, so the answer matches what a press at that point would do.
                if (std::abs(p.X - r.Right) <= kDividerGrip) {
                    h->flags = HHT_ONDIVIDER;
                    h->iItem = cols->Items(i)->ID();
                    break;
                }
                if (p.X >= r.Left && p.X < r.Right) {
                    h->flags = HHT_ONHEADER;
                    h->iItem = cols->Items(i)->ID();
                }
            }
        m.Result = h->iItem;
        return;
    }
    case WM_WINDOWPOSCHANGING:
        // The structure is left as placeHeader() filled it in, since that method reads the bounds
        // back from it.
        return;
    default:
        TCustomControl::WndProc(m);
    }
}
