#include "platform/gui/ComCtrls.h"
#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace {
// Room left of the icon in the report view: where the check box or the state picture goes.
constexpr int kStateArea = 20;
constexpr int kIconCellWidth = 76;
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

int TListColumn::Width() const
{
    if (!FAutoSize)
        return FWidth;
    int others = 0;
    const TListColumns* cols = FListView->Columns();
    for (int i = 0; i < cols->Count(); ++i)
        if (cols->Items(i) != this)
            others += cols->Items(i)->FAutoSize ? cols->Items(i)->FMinWidth : cols->Items(i)->FWidth;
    return std::max(FMinWidth, FListView->ClientWidth() - others);
}

void TListColumn::SetWidth(int v)
{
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
    FItems.append(c);
    FListView->ColumnsChanged();
    return c;
}

void TListColumns::Delete(int i)
{
    if (i < 0 || i >= FItems.size())
        return;
    delete FItems.takeAt(i);
    FListView->ColumnsChanged();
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
    FSubItems->OnChange = [this](TObject*) { changed(ctText); };
}

TListItem::~TListItem() { delete FSubItems; }

TCustomListView* TListItem::ListView() const { return FOwner->Owner(); }

void TListItem::changed(TItemChange c)
{
    if (FOwner->IndexOf(this) >= 0)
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
    if (v) {
        // One selected row at a time: the list is single-select.
        for (int i = 0; i < FOwner->Count(); ++i) {
            TListItem* other = FOwner->Item(i);
            if (other != this && other->FSelected) {
                other->FSelected = false;
                other->changed(ctState);
                if (lv->OnSelectItem)
                    lv->OnSelectItem(lv, other, false);
            }
        }
    }
    FSelected = v;
    changed(ctState);
    if (lv->OnSelectItem && FOwner->IndexOf(this) >= 0)
        lv->OnSelectItem(lv, this, v);
}

void TListItem::SetFocused(bool v)
{
    if (v == FFocused)
        return;
    if (v)
        for (int i = 0; i < FOwner->Count(); ++i)
            if (FOwner->Item(i) != this && FOwner->Item(i)->FFocused) {
                FOwner->Item(i)->FFocused = false;
                FOwner->Item(i)->changed(ctState);
            }
    FFocused = v;
    changed(ctState);
}

int TListItem::Index() const { return FOwner->IndexOf(this); }

TRect TListItem::DisplayRect(TDisplayCode Code) const { return ListView()->GetItemRect(Index(), Code); }

void TListItem::Delete() { FOwner->Delete(Index()); }

void TListItem::Update() { ListView()->Invalidate(); }

// ---------------------------------------------------------------- TListItems

TListItems::~TListItems() { qDeleteAll(FItems); }

TListItem* TListItems::Add() { return Insert(FItems.size()); }

TListItem* TListItems::Insert(int Index)
{
    auto* item = new TListItem(this);
    FItems.insert(std::clamp(Index, 0, int(FItems.size())), item);
    FListView->ItemsRebuilt();
    return item;
}

void TListItems::Delete(int Index)
{
    if (Index < 0 || Index >= FItems.size())
        return;
    TListItem* item = FItems.at(Index);
    FListView->ItemDeleting(item);
    FItems.removeAt(Index);
    delete item;
    FListView->ItemsRebuilt();
}

void TListItems::Clear()
{
    if (FItems.isEmpty())
        return;
    BeginUpdate();
    while (!FItems.isEmpty())
        Delete(FItems.size() - 1);
    EndUpdate();
}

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
    FTopIndex = 0;
    FScrollX = 0;
    ItemsRebuilt();
}

void TCustomListView::SetCheckboxes(bool v)
{
    FCheckboxes = v;
    Invalidate();
}

void TCustomListView::SetSmallImages(TCustomImageList* v)
{
    FSmallImages = v;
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
    ItemsRebuilt();
}

void TCustomListView::SetHideSelection(bool v)
{
    FHideSelection = v;
    Invalidate();
}

TListItem* TCustomListView::Selected() const
{
    for (int i = 0; i < FItems->Count(); ++i)
        if (FItems->Item(i)->Selected())
            return FItems->Item(i);
    return nullptr;
}

void TCustomListView::SetSelected(TListItem* v)
{
    if (v) {
        v->SetSelected(true);
        return;
    }
    if (TListItem* s = Selected())
        s->SetSelected(false);
}

int TCustomListView::SelCount() const
{
    int n = 0;
    for (int i = 0; i < FItems->Count(); ++i)
        n += FItems->Item(i)->Selected() ? 1 : 0;
    return n;
}

TListItem* TCustomListView::ItemFocused() const
{
    for (int i = 0; i < FItems->Count(); ++i)
        if (FItems->Item(i)->Focused())
            return FItems->Item(i);
    return nullptr;
}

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
    SetSelected(v >= 0 && v < FItems->Count() ? FItems->Item(v) : nullptr);
}

void TCustomListView::DeleteSelected()
{
    FItems->BeginUpdate();
    for (int i = FItems->Count() - 1; i >= 0; --i)
        if (FItems->Item(i)->Selected())
            FItems->Delete(i);
    FItems->EndUpdate();
}

int TCustomListView::HeaderHeight() const
{
    if (FViewStyle != vsReport || !FShowColumnHeaders)
        return 0;
    return std::max(20, fontLineHeight(Font()) + 6);
}

int TCustomListView::RowHeight() const
{
    const int text = fontLineHeight(Font());
    if (FViewStyle == vsIcon) {
        const int img = FLargeImages ? FLargeImages->Height() : 32;
        return img + 2 * text + 10;
    }
    int h = text + 4;
    if (FSmallImages)
        h = std::max(h, FSmallImages->Height() + 2);
    if (FStateImages)
        h = std::max(h, FStateImages->Height() + 2);
    if (FCheckboxes)
        h = std::max(h, 16);
    return h;
}

int TCustomListView::iconCellWidth() const { return kIconCellWidth; }

int TCustomListView::VisibleRowCount() const
{
    const int avail = ClientHeight() - HeaderHeight();
    return std::max(0, avail / std::max(1, RowHeight()));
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

int TCustomListView::columnLeft(int Index) const
{
    int x = 0;
    for (int i = 0; i < Index && i < FColumns->Count(); ++i)
        x += FColumns->Items(i)->Width();
    return x;
}

TRect TCustomListView::SectionRect(int Index) const
{
    if (Index < 0 || Index >= FColumns->Count() || HeaderHeight() == 0)
        return TRect();
    const int left = columnLeft(Index) - FScrollX;
    return Rect(left, 0, left + FColumns->Items(Index)->Width(), HeaderHeight());
}

TRect TCustomListView::GetItemRect(int Index, TDisplayCode Code) const
{
    if (Index < 0 || Index >= FItems->Count())
        return TRect();
    const int rh = RowHeight();
    TRect bounds, icon, label;
    if (FViewStyle == vsIcon) {
        const int perRow = std::max(1, ClientWidth() / kIconCellWidth);
        const int x = (Index % perRow) * kIconCellWidth - FScrollX;
        const int y = (Index / perRow - FTopIndex) * rh;
        const int iw = FLargeImages ? FLargeImages->Width() : 32, ih = FLargeImages ? FLargeImages->Height() : 32;
        bounds = Rect(x, y, x + kIconCellWidth, y + rh);
        icon = Rect(x + (kIconCellWidth - iw) / 2, y + 2, x + (kIconCellWidth - iw) / 2 + iw, y + 2 + ih);
        label = Rect(x + 2, icon.Bottom + 2, x + kIconCellWidth - 2, y + rh);
    } else {
        const int y = HeaderHeight() + (Index - FTopIndex) * rh;
        const int x0 = -FScrollX;
        const int iw = FSmallImages ? FSmallImages->Width() : 0;
        const bool reserveState = FViewStyle == vsReport || FCheckboxes || FStateImages;
        const int iconLeft = x0 + (reserveState ? kStateArea : 2);
        icon = Rect(iconLeft, y, iconLeft + iw, y + rh);
        int right;
        if (FViewStyle == vsReport) {
            right = x0 + (FColumns->Count() > 0 ? FColumns->Items(0)->Width() : ClientWidth());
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
        if (FViewStyle == vsReport && FRowSelect)
            return bounds;
        return Rect(icon.Left, bounds.Top, label.Right, bounds.Bottom);
    }
    return bounds;
}

TRect TCustomListView::SubItemRect(int Index, int Column, TDisplayCode Code) const
{
    if (FViewStyle != vsReport || Column < 1 || Column >= FColumns->Count())
        return TRect();
    const TRect row = GetItemRect(Index, drBounds);
    if (row.Right <= row.Left)
        return TRect();
    const int left = columnLeft(Column) - FScrollX;
    const TRect cell = Rect(left, row.Top, left + FColumns->Items(Column)->Width(), row.Bottom);
    const TListItem* item = FItems->Item(Index);
    const bool hasPicture = FSmallImages && item->SubItemImages(Column - 1) >= 0;
    const int iw = hasPicture ? FSmallImages->Width() : 0;
    const TRect icon = Rect(cell.Left + 2, cell.Top, cell.Left + 2 + iw, cell.Bottom);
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
    for (int i = std::max(0, FTopIndex); i < FItems->Count(); ++i) {
        const TRect r = GetItemRect(i, drBounds);
        if (r.Top >= ClientHeight())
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
    if (Kind == sbVertical) {
        if (FViewStyle == vsIcon) {
            const int perRow = std::max(1, ClientWidth() / kIconCellWidth);
            Max = ((FItems->Count() + perRow - 1) / perRow) * RowHeight();
        } else {
            Max = std::max(0, FItems->Count() - 1);
        }
    } else {
        Max = FViewStyle == vsReport ? totalColumnWidth() : 0;
    }
}

int TCustomListView::GetScrollPos(TScrollBarKind Kind) const
{
    if (Kind == sbVertical)
        return FViewStyle == vsIcon ? FTopIndex * RowHeight() : FTopIndex;
    return FScrollX;
}

void TCustomListView::clampScroll()
{
    int maxTop = 0;
    if (FViewStyle == vsIcon) {
        const int perRow = std::max(1, ClientWidth() / kIconCellWidth);
        const int rows = (FItems->Count() + perRow - 1) / perRow;
        maxTop = std::max(0, rows - std::max(1, ClientHeight() / std::max(1, RowHeight())));
    } else {
        maxTop = std::max(0, FItems->Count() - std::max(1, VisibleRowCount()));
    }
    FTopIndex = std::clamp(FTopIndex, 0, maxTop);
    const int maxX = FViewStyle == vsReport ? std::max(0, totalColumnWidth() - ClientWidth()) : 0;
    FScrollX = std::clamp(FScrollX, 0, maxX);
}

void TCustomListView::Scroll(int DX, int DY)
{
    const int oldTop = FTopIndex, oldX = FScrollX;
    FScrollX += DX;
    const int rh = std::max(1, RowHeight());
    // Whole rows: a partial amount rounds towards zero, as the native list does.
    FTopIndex += DY / rh;
    clampScroll();
    if (oldTop != FTopIndex || oldX != FScrollX) {
        Invalidate();
        ListChanged();
    }
}

void TCustomListView::MakeVisible(TListItem* Item)
{
    if (!Item || FViewStyle == vsIcon)
        return;
    const int i = Item->Index();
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
    if (FUpdateCount > 0)
        return;
    Invalidate();
    fireChange(Item, Change);
}

void TCustomListView::fireChange(TListItem* item, TItemChange change)
{
    if (OnChange)
        OnChange(this, item, change);
}

void TCustomListView::ItemsRebuilt()
{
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
    clampScroll();
    Invalidate();
    ListChanged();
}

void TCustomListView::BoundsChanged()
{
    TCustomControl::BoundsChanged();
    clampScroll();
    ListChanged();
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
    const bool showSel = (State & cdsSelected) && (!FHideSelection || Focused());
    if (showSel) {
        C->Brush()->SetStyle(bsSolid);
        C->Brush()->SetColor(clHighlight);
        C->FillRect(FViewStyle == vsReport && FRowSelect ? bounds : label);
    }
    if (FCheckboxes && FViewStyle != vsIcon) {
        const int side = std::min(13, bounds.Bottom - bounds.Top - 2);
        const int top = bounds.Top + (bounds.Bottom - bounds.Top - side) / 2;
        DrawDefaultCheck(C, Rect(bounds.Left + 3, top, bounds.Left + 3 + side, top + side), Item->Checked());
    } else if (FStateImages && Item->StateIndex() >= 0) {
        const int w = FStateImages->Width();
        FStateImages->Draw(C, icon.Left - w - 2, icon.Top + (icon.Bottom - icon.Top - FStateImages->Height()) / 2,
                           Item->StateIndex());
    }
    TCustomImageList* images = FViewStyle == vsIcon ? FLargeImages : FSmallImages;
    if (images && Item->ImageIndex() >= 0)
        images->Draw(C, icon.Left, icon.Top + (icon.Bottom - icon.Top - images->Height()) / 2, Item->ImageIndex(),
                     Enabled());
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
        for (int c = 1; c < FColumns->Count() && c - 1 < Item->SubItems()->Count(); ++c) {
            if (images && Item->SubItemImages(c - 1) >= 0) {
                const TRect si = SubItemRect(i, c, drIcon);
                images->Draw(C, si.Left, si.Top + (si.Bottom - si.Top - images->Height()) / 2, Item->SubItemImages(c - 1));
            }
            TRect sl = SubItemRect(i, c, drLabel);
            const TAlignment a = FColumns->Items(c)->Alignment();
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
    p->save();
    p->setClipRect(QRect(0, hh, ClientWidth(), std::max(0, ClientHeight() - hh)), Qt::IntersectClip);
    for (int i = std::max(0, FViewStyle == vsIcon ? FTopIndex * std::max(1, ClientWidth() / kIconCellWidth) : FTopIndex);
         i < FItems->Count(); ++i) {
        const TRect r = GetItemRect(i, drBounds);
        if (r.Top >= ClientHeight())
            break;
        if (r.Bottom <= hh)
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
    if (hh > 0)
        PaintHeader(C);
}

void TCustomListView::PaintHeader(TCanvas* C)
{
    int right = 0;
    for (int i = 0; i < FColumns->Count(); ++i) {
        const TRect r = SectionRect(i);
        if (r.Right > r.Left)
            DrawHeaderSection(C, FColumns->Items(i), i == FActiveSection && FHeaderDown, r);
        right = std::max(right, r.Right);
    }
    if (right < ClientWidth())
        DrawHeaderFreeArea(C, Rect(right, 0, ClientWidth() + 1, HeaderHeight()));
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
        if (Button != mbLeft)
            return;
        FActiveSection = -1;
        FDevDown = false;
        for (int i = 0; i < FColumns->Count(); ++i) {
            const TRect r = SectionRect(i);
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
        FHeaderDown = !FDevDown && FActiveSection >= 0;
        Invalidate();
        TCustomControl::MouseDown(Button, Shift, X, Y);
        return;
    }
    TListItem* item = GetItemAt(X, Y);
    if (item && FCheckboxes && Button == mbLeft && FViewStyle != vsIcon) {
        const TRect b = item->DisplayRect(drBounds);
        if (X >= b.Left && X < b.Left + kStateArea - 2)
            item->SetChecked(!item->Checked());
    }
    changeSelection(item);
    TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomListView::MouseMove(TShiftState Shift, int X, int Y)
{
    if (FDevDown && FDragColumn >= 0 && FDragColumn < FColumns->Count()) {
        FColumns->Items(FDragColumn)->SetWidth(std::max(0, FDragStartWidth + X - FDragStartX));
        Invalidate();
    }
    TCustomControl::MouseMove(Shift, X, Y);
}

void TCustomListView::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (Button == mbLeft && (FHeaderDown || FDevDown)) {
        const int clicked = FHeaderDown ? FActiveSection : -1;
        FHeaderDown = false;
        FDevDown = false;
        FActiveSection = -1;
        FDragColumn = -1;
        Invalidate();
        if (clicked >= 0 && FColumnClick && OnColumnClick && SectionRect(clicked).Left <= X && X < SectionRect(clicked).Right)
            OnColumnClick(this, FColumns->Items(clicked));
    }
    TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TCustomListView::KeyDown(int& Key, TShiftState Shift)
{
    const int count = FItems->Count();
    if (count > 0) {
        const int cur = ItemFocused() ? ItemFocused()->Index() : ItemIndex();
        const int page = std::max(1, VisibleRowCount());
        int next = -2;
        switch (Key) {
        case VK_UP: next = cur <= 0 ? 0 : cur - 1; break;
        case VK_DOWN: next = cur < 0 ? 0 : std::min(count - 1, cur + 1); break;
        case VK_HOME: next = 0; break;
        case VK_END: next = count - 1; break;
        case VK_PRIOR: next = std::max(0, cur - page); break;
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
    if (Message.Msg == WM_MOUSEWHEEL) {
        const int delta = std::int16_t((Message.WParam >> 16) & 0xFFFF);
        const int rows = -delta / 40;  // three rows per notch of 120
        Scroll(0, rows * RowHeight());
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
    SetBounds(Left(), Top(), Height(), Width());
    sync();
}

void TScrollBar::SetPosition(int v)
{
    v = std::clamp(v, FMin, std::max(FMin, FMax - std::max(0, FPageSize - 1)));
    if (v == FPosition)
        return;
    FPosition = v;
    sync();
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
    FMax = std::max(AMin, AMax);
    FPageSize = std::max(0, APageSize);
    FPosition = std::clamp(APosition, FMin, FMax);
    sync();
}
