#include "app/ListViewSP.h"
#include "Components/skin/spUtils.h"

namespace {
// Built-in look of the focused row while the skin has no "listbox" focus picture: a light fill, so
// the selection stays visible on the default look.
constexpr TColor kDefaultFocusFill = RGB(204, 228, 247);
constexpr int kPictureShift = 18;
}  // namespace

TspSkinListViewSP::TspSkinListViewSP(TComponent* AOwner) : TspSkinCustomListView(AOwner)
{
    OnAdvancedCustomDrawItem = [this](TCustomListView* s, TListItem* item, TCustomDrawState state,
                                      TCustomDrawStage stage, bool& def) {
        AdvancedCustomDrawItem(s, item, state, stage, def);
    };
}

void TspSkinListViewSP::SetWordBreak(bool v)
{
    if (v == FWordBreak)
        return;
    FWordBreak = v;
    Invalidate();
}

namespace {
// The store's entry of that name as a record of class R, or nullptr (no store, an Empty store, no
// such entry, or one of another class).
template <class R>
R* entryOf(TspSkinData* SD, const String& Name)
{
    if (!SD || SD->Empty)
        return nullptr;
    const int i = SD->GetControlIndex(Name);
    if (i < 0 || i >= SD->CtrlList.size())
        return nullptr;
    return dynamic_cast<R*>(SD->CtrlList.at(i));
}

TBitmap* pictureOf(TspSkinData* SD, int Index)
{
    return Index >= 0 && Index < SD->FActivePictures.size() ? SD->FActivePictures.at(Index) : nullptr;
}
}  // namespace

TColor TspSkinListViewSP::DrawFocusMark(TCanvas* C, const TRect& R)
{
    // The skin's focused list item (its plain item when it has none), stretched with its text
    // margins as the fixed corners, under that item's own text colour: the list's text colour is
    // meant for the field and may vanish on the item's fill.
    auto* e = entryOf<TspDataSkinListBox>(FSD, QStringLiteral("listbox"));
    TBitmap* picture = e ? pictureOf(FSD, e->PictureIndex) : nullptr;
    const bool focusItem = e && RectWidth(e->FocusItemRect) > 0 && RectHeight(e->FocusItemRect) > 0;
    const TRect part = e ? (focusItem ? e->FocusItemRect : e->SItemRect) : TRect();
    if (picture && RectWidth(part) > 0 && RectHeight(part) > 0 && RectWidth(R) > 0 && RectHeight(R) > 0) {
        TBitmap b(RectWidth(R), RectHeight(R));
        CreateStretchSkinImage(&b, picture, part, e->ItemTextRect, true);
        C->Draw(R.Left, R.Top, &b);
        return focusItem ? e->FocusFontColor : e->FontColor;
    }
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(kDefaultFocusFill);
    C->FillRect(R);
    return Font()->Color();
}

bool TspSkinListViewSP::FocusRowInView() const
{
    if (Items()->Count() == 0)
        return false;
    const TRect r = GetItemRect(ItemFocused() ? ItemFocused()->Index() : 0, drSelectBounds);
    return r.Bottom > HeaderHeight() && r.Top < ClientHeight() && r.Right > 0 && r.Left < ClientWidth();
}

void TspSkinListViewSP::Paint()
{
    TspSkinCustomListView::Paint();
    // A list that has the keyboard where no row shows it (the list is empty, or the row that wears
    // the focus rectangle is scrolled out of view) wears the dotted focus rectangle inside its edge.
    if (Focused() && !FocusRowInView()) {
        TCanvas* C = Canvas();
        C->Font()->Assign(Font());
        DrawDottedFocusRect(C, Rect(1, HeaderHeight() + 1, ClientWidth() - 1, ClientHeight() - 1));
    }
}

void TspSkinListViewSP::WndProc(TMessage& Message)
{
    TspSkinCustomListView::WndProc(Message);
    // The focused row's focus rectangle comes and goes with the keyboard.
    if (Message.Msg == WM_SETFOCUS || Message.Msg == WM_KILLFOCUS)
        Invalidate();
}

void TspSkinListViewSP::DrawCheck(TCanvas* C, const TRect& Row, bool Checked)
{
    auto* e = entryOf<TspDataSkinCheckListBox>(FSD, QStringLiteral("checklistbox"));
    TBitmap* picture = e ? pictureOf(FSD, e->PictureIndex) : nullptr;
    const TRect part = e ? (Checked ? e->CheckImageRect : e->UnCheckImageRect) : TRect();
    if (picture && RectWidth(part) > 2 && RectHeight(part) > 2) {
        // One pixel in from the row's left edge, one pixel smaller on each side.
        C->CopyRect(Rect(Row.Left + 1, Row.Top + 1, Row.Left + RectWidth(part) - 1, Row.Top + RectHeight(part) - 1),
                    picture->Canvas(), Rect(part.Left + 1, part.Top + 1, part.Right - 1, part.Bottom - 1));
        return;
    }
    const int side = std::max(0, std::min(13, Row.Bottom - Row.Top - 2));
    DrawDefaultCheck(C, Rect(Row.Left + 1, Row.Top + 1, Row.Left + 1 + side, Row.Top + 1 + side), Checked);
}

void TspSkinListViewSP::AdvancedCustomDrawItem(TCustomListView*, TListItem* Item, TCustomDrawState,
                                               TCustomDrawStage Stage, bool& DefaultDraw)
{
    if (Stage != cdPrePaint)
        return;
    DefaultDraw = false;
    TCanvas* C = Canvas();
    const int index = Item->Index();
    const TRect bounds = GetItemRect(index, drBounds);
    const TRect selBounds = GetItemRect(index, drSelectBounds);
    const TRect iconRect = GetItemRect(index, drIcon);
    const TRect labelRect = GetItemRect(index, drLabel);
    const bool report = ViewStyle() == vsReport;
    const bool reportSmall = report && !Checkboxes() && SmallImages();

    const TColor textColor = Item->Focused() ? DrawFocusMark(C, selBounds) : Font()->Color();
    // While the list has the keyboard, its focused row also wears the dotted focus rectangle in
    // the row's text colour: the fill alone is the row chosen, the same with the focus elsewhere.
    // With no row focused the first one wears it, so the list shows that it has the keyboard.
    if (Focused() && (Item->Focused() || (index == 0 && !ItemFocused()))) {
        C->Font()->Assign(Font());
        C->Font()->SetColor(textColor);
        DrawDottedFocusRect(C, selBounds);
    }
    if (Checkboxes())
        DrawCheck(C, bounds, Item->Checked());

    if (Item->ImageIndex() >= 0) {
        const bool smallViews = report || ViewStyle() == vsList;
        TCustomImageList* list = smallViews ? (SmallImages() ? SmallImages() : LargeImages())
                                            : (LargeImages() ? LargeImages() : SmallImages());
        if (!list || Item->ImageIndex() >= list->Count())
            list = LargeImages();
        if (list && Item->ImageIndex() < list->Count()) {
            int x = iconRect.Left + (iconRect.Right - iconRect.Left - list->Width()) / 2;
            const int y = iconRect.Top + (iconRect.Bottom - iconRect.Top - list->Height()) / 2;
            if (reportSmall)
                x -= kPictureShift;
            list->Draw(C, x, y, Item->ImageIndex(), true);
        }
    }

    if (StateImages() && Item->StateIndex() >= 0) {
        const int w = iconRect.Right - iconRect.Left;
        StateImages()->StretchDraw(C, Rect(iconRect.Left - w, iconRect.Top, iconRect.Left, iconRect.Bottom),
                                   Item->StateIndex());
    }

    C->Font()->Assign(Font());
    C->Font()->SetColor(textColor);
    C->Brush()->SetStyle(bsClear);
    if (!Item->Caption().isEmpty()) {
        TRect r = labelRect;
        if (reportSmall) {
            r.Left -= 12;
            r.Right -= 16;
        } else {
            r.Left += 4;
        }
        const Cardinal flags = FWordBreak ? DT_CENTER | DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX
                                          : DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
        DrawText(C->Handle(), Item->Caption(), r, flags);
    }

    if (report) {
        TFont* f = C->Font();
        f->Assign(Font());
        f->SetColor(textColor);
        f->SetStyle(f->Style() & ~fsUnderline);
        for (int col = 1; col < Columns()->Count() && col - 1 < Item->SubItems()->Count(); ++col) {
            if (SmallImages() && Item->SubItemImages(col - 1) >= 0)
                SmallImages()->StretchDraw(C, SubItemRect(index, col, drIcon), Item->SubItemImages(col - 1));
            TRect r = SubItemRect(index, col, drLabel);
            C->Brush()->SetStyle(bsClear);
            DrawText(C->Handle(), Item->SubItems()->Strings(col - 1), r,
                     DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        }
    }
}
