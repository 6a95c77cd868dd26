#include "Components/skin/SkinListView.h"
#include <QFontMetrics>
#include <QPainter>

namespace {
// A header picture part stretched over R (the skin's nine-slice composition lands with the loader).
void drawSkinPart(TCanvas* C, TBitmap* picture, const TRect& part, const TRect& R)
{
    QPainter* p = C->Painter();
    if (!p || !picture || part.Right <= part.Left || part.Bottom <= part.Top)
        return;
    const QImage img = picture->ToImage();
    p->drawImage(QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top),
                 img, QRect(part.Left, part.Top, part.Right - part.Left, part.Bottom - part.Top));
}

bool isEmptyRect(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }
}  // namespace

TspSkinCustomListView::TspSkinCustomListView(TComponent* AOwner)
    : TCustomListView(AOwner), FDefaultFont(new TFont)
{
    FDefaultFont->setParent(this);
    FDefaultFont->SetName(QStringLiteral("Arial"));
    FDefaultFont->SetHeight(14);
    FDefaultFont->SetStyle(0);
    Font()->Assign(FDefaultFont);
    SetColor(FDefaultColor);
}

TspSkinCustomListView::~TspSkinCustomListView() = default;

void TspSkinCustomListView::SetSkinData(TspSkinData* Value)
{
    if (FSD)
        FSD->RemoveFreeNotification(this);
    FSD = Value;
    if (FSD)
        FSD->FreeNotification(this);
    if (FSD && !FSD->Empty && !(ComponentState() & csDesigning))
        ChangeSkinData();
}

void TspSkinCustomListView::SetDefaultFont(TFont* Value)
{
    FDefaultFont->Assign(Value);
    if (FIndex == -1)
        Font()->Assign(Value);
}

void TspSkinCustomListView::SetDefaultColor(TColor Value)
{
    FDefaultColor = Value;
    if (FIndex == -1)
        SetColor(Value);
}

void TspSkinCustomListView::SetVScrollBar(TScrollBar* Value)
{
    if (FVScrollBar)
        FVScrollBar->RemoveFreeNotification(this);
    FVScrollBar = Value;
    if (FVScrollBar) {
        FVScrollBar->FreeNotification(this);
        FVScrollBar->SetEnabled(true);
        FVScrollBar->SetVisible(false);
        FVScrollBar->OnChange = [this](TObject* s) { VScrollBarChange(s); };
    }
    UpDateScrollBars();
}

void TspSkinCustomListView::SetHScrollBar(TScrollBar* Value)
{
    if (FHScrollBar)
        FHScrollBar->RemoveFreeNotification(this);
    FHScrollBar = Value;
    if (FHScrollBar) {
        FHScrollBar->FreeNotification(this);
        FHScrollBar->SetEnabled(true);
        FHScrollBar->SetVisible(false);
        FHScrollBar->OnChange = [this](TObject* s) { HScrollBarChange(s); };
    }
    UpDateScrollBars();
}

void TspSkinCustomListView::Notification(TComponent* AComponent, TOperation Operation)
{
    TCustomListView::Notification(AComponent, Operation);
    if (Operation != TOperation::opRemove)
        return;
    if (AComponent == FSD) {
        FSD = nullptr;
        FIndex = -1;
        FHIndex = -1;
        HPicture = nullptr;
    }
    if (AComponent == FVScrollBar)
        FVScrollBar = nullptr;
    if (AComponent == FHScrollBar)
        FHScrollBar = nullptr;
}

void TspSkinCustomListView::Loaded()
{
    FInCheckScrollBars = true;
    TCustomListView::Loaded();
    FInCheckScrollBars = false;
    ChangeSkinData();
}

void TspSkinCustomListView::ChangeSkinData()
{
    FIndex = (FSD && !FSD->Empty) ? FSD->GetControlIndex(FSkinDataName) : -1;
    auto* entry = FIndex >= 0 && FIndex < FSD->CtrlList.size()
                      ? dynamic_cast<TspDataSkinListView*>(FSD->CtrlList.at(FIndex))
                      : nullptr;
    if (!entry) {
        FIndex = -1;
        SetColor(FDefaultColor);
        Font()->Assign(FDefaultFont);
    } else {
        if (FUseSkinFont) {
            Font()->SetName(entry->FontName);
            Font()->SetStyle(entry->FontStyle);
            Font()->SetHeight(entry->FontHeight);
        } else {
            Font()->Assign(FDefaultFont);
        }
        Font()->SetColor(entry->FontColor);
        SetColor(entry->BGColor);
    }
    if (FSD && FSD->ResourceStrData())
        Font()->SetCharset(FSD->ResourceStrData()->Charset());
    else
        Font()->SetCharset(FDefaultFont->Charset());
    UpDateScrollBars();
    // Writing the alignment again makes the parent lay the bars out anew.
    if (FVScrollBar)
        FVScrollBar->SetAlign(FVScrollBar->Align());
    if (FHScrollBar)
        FHScrollBar->SetAlign(FHScrollBar->Align());
    Invalidate();
}

void TspSkinCustomListView::GetHeaderSkinData()
{
    HPicture = nullptr;
    FHIndex = (FSD && !FSD->Empty) ? FSD->GetControlIndex(FHeaderSkinDataName) : -1;
    if (FHIndex < 0 || FHIndex >= FSD->CtrlList.size())
        return;
    auto* b = dynamic_cast<TspDataSkinButtonControl*>(FSD->CtrlList.at(FHIndex));
    if (!b)
        return;
    HSkinRect = b->SkinRect;
    HActiveSkinRect = isEmptyRect(b->ActiveSkinRect) ? b->SkinRect : b->ActiveSkinRect;
    HDownSkinRect = isEmptyRect(b->DownSkinRect) ? HActiveSkinRect : b->DownSkinRect;
    HFontColor = b->FontColor;
    HActiveFontColor = b->ActiveFontColor;
    HDownFontColor = b->DownFontColor;
    if (b->PictureIndex >= 0 && b->PictureIndex < FSD->FActivePictures.size())
        HPicture = FSD->FActivePictures.at(b->PictureIndex);
}

void TspSkinCustomListView::DrawHeaderSection(TCanvas* C, TListColumn* Column, bool Pressed, const TRect& R)
{
    if (isEmptyRect(R))
        return;
    GetHeaderSkinData();
    const int w = R.Right - R.Left, h = R.Bottom - R.Top;
    TBitmap buffer(w, h);
    TCanvas* B = buffer.Canvas();
    B->Font()->Assign(Font());
    if (!HPicture) {
        B->Brush()->SetStyle(bsSolid);
        B->Brush()->SetColor(Pressed ? TColor(0xB59385) : clBtnFace);
        B->FillRect(Rect(0, 0, w, h));
        B->Brush()->SetColor(Pressed ? TColor(0x800000) : clBtnShadow);
        B->FrameRect(Rect(0, 0, w, h));
        B->Font()->SetColor(clBtnText);
    } else {
        B->Font()->SetColor(Pressed ? HDownFontColor : HFontColor);
        drawSkinPart(B, HPicture, Pressed ? HDownSkinRect : HSkinRect, Rect(0, 0, w, h));
    }
    if (OnDrawHeaderSection) {
        OnDrawHeaderSection(B, Column, Pressed, Rect(0, 0, w, h));
    } else {
        B->Brush()->SetStyle(bsClear);
        TRect tr = Rect(5, 0, w - 5, h);
        const QFontMetrics fm(B->Font()->ToQFont());
        const String caption = Column->Caption();
        TCustomImageList* images = SmallImages();
        if (images && Column->ImageIndex() >= 0 && Column->ImageIndex() < images->Count()) {
            const int iw = images->Width();
            const String text = fm.elidedText(caption, Qt::ElideRight, std::max(0, tr.Right - tr.Left - iw - 10));
            const int textW = fm.horizontalAdvance(text);
            int x = tr.Left;
            if (text == caption) {
                if (Column->Alignment() == taRightJustify)
                    x = tr.Right - textW - iw - 10;
                else if (Column->Alignment() == taCenter)
                    x = (tr.Left + tr.Right) / 2 - (textW + iw + 10) / 2;
            }
            images->Draw(B, x, (h - images->Height()) / 2, Column->ImageIndex(), true);
            TRect r = Rect(x + iw + 10, 0, tr.Right, h);
            DrawText(B->Handle(), text, r, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        } else {
            const String text = fm.elidedText(caption, Qt::ElideRight, std::max(0, tr.Right - tr.Left));
            const Cardinal align = Column->Alignment() == taRightJustify ? DT_RIGHT
                                   : Column->Alignment() == taCenter    ? DT_CENTER
                                                                        : DT_LEFT;
            DrawText(B->Handle(), text, tr, align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        }
    }
    C->Draw(R.Left, R.Top, &buffer);
}

void TspSkinCustomListView::DrawHeaderFreeArea(TCanvas* C, const TRect& R)
{
    GetHeaderSkinData();
    if (!HPicture) {
        TCustomListView::DrawHeaderFreeArea(C, R);
        return;
    }
    drawSkinPart(C, HPicture, HSkinRect, R);
}

void TspSkinCustomListView::ListChanged()
{
    if (!FInCheckScrollBars)
        UpDateScrollBars();
}

void TspSkinCustomListView::VisibleChanged()
{
    TCustomListView::VisibleChanged();
    if (Visible()) {
        UpDateScrollBars();
        return;
    }
    bool changed = false;
    setBarVisible(FVScrollBar, false, changed);
    setBarVisible(FHScrollBar, false, changed);
}

void TspSkinCustomListView::setBarVisible(TScrollBar* bar, bool visible, bool& changed)
{
    if (!bar || bar->Visible() == visible)
        return;
    FInCheckScrollBars = true;
    bar->SetVisible(visible);
    FInCheckScrollBars = false;
    changed = true;
}

void TspSkinCustomListView::UpDateScrollBars()
{
    if (!HandleAllocated() || FromSB || Width() < 6 || Height() < 6 || FInCheckScrollBars)
        return;
    if (!FVScrollBar && !FHScrollBar)
        return;
    bool changed = false;
    int vmin = 0, vmax = 0, hmin = 0, hmax = 0;
    GetScrollRange(sbVertical, vmin, vmax);
    GetScrollRange(sbHorizontal, hmin, hmax);
    const int vpos = GetScrollPos(sbVertical), hpos = GetScrollPos(sbHorizontal);
    if (ViewStyle() == vsIcon) {
        const int step = std::max(1, RowHeight() / 2);
        const bool vVisible = Height() < vmax && Visible();
        setBarVisible(FVScrollBar, vVisible, changed);
        if (FVScrollBar && vVisible) {
            FVScrollBar->SetSmallChange(step);
            FVScrollBar->SetLargeChange(step);
            FVScrollBar->SetRange(vmin, vmax, vpos, Height());
        }
        setBarVisible(FHScrollBar, false, changed);
    } else {
        // Report view, and the list and small-icon views, which this list lays out in one column.
        const int page = VisibleRowCount();
        const bool vVisible = page < vmax + 1 && Items()->Count() > 0 && Visible();
        setBarVisible(FVScrollBar, vVisible, changed);
        if (FVScrollBar && vVisible) {
            FVScrollBar->SetRange(vmin, vmax, vpos, page);
            FVScrollBar->SetSmallChange(1);
            FVScrollBar->SetLargeChange(std::max(1, page));
        }
        const bool hVisible = ViewStyle() == vsReport && Width() < hmax && Visible();
        setBarVisible(FHScrollBar, hVisible, changed);
        if (FHScrollBar && hVisible)
            FHScrollBar->SetRange(hmin, hmax, hpos, Width());
    }
    FOldVScrollBarPos = vpos;
    FOldHScrollBarPos = hpos;
    if (FVScrollBar && FHScrollBar)
        FHScrollBar->SetBoth(FVScrollBar->Visible());
    if (changed && Align() != alNone && Parent()) {
        FInCheckScrollBars = true;
        Parent()->Realign();
        FInCheckScrollBars = false;
    }
}

void TspSkinCustomListView::VScrollBarChange(TObject*)
{
    if (!FVScrollBar)
        return;
    FromSB = true;
    const int d = FVScrollBar->Position() - FOldVScrollBarPos;
    if (ViewStyle() == vsIcon)
        Scroll(0, d);
    else
        Scroll(0, d * RowHeight());
    FOldVScrollBarPos = FVScrollBar->Position();
    FromSB = false;
}

void TspSkinCustomListView::HScrollBarChange(TObject*)
{
    if (!FHScrollBar)
        return;
    FromSB = true;
    Scroll(FHScrollBar->Position() - FOldHScrollBarPos, 0);
    FOldHScrollBarPos = FHScrollBar->Position();
    FromSB = false;
}
