#include "app/MainLayout.h"

#include <algorithm>

TspSkinTabSheet::TspSkinTabSheet(TComponent* AOwner) : TCustomControl(AOwner)
{
    SetAlign(alClient);
    SetColor(clBtnFace);
    SetVisible(false);
}

void TspSkinTabSheet::SetPageControl(TspSkinPageControl* v)
{
    if (FPageControl == v)
        return;
    if (FPageControl) {
        FPageControl->FPages.removeAll(this);
        if (FPageControl->FActivePage == this)
            FPageControl->FActivePage = nullptr;
    }
    FPageControl = v;
    if (v) {
        v->FPages.append(this);
        SetParent(v);
        if (!v->FActivePage)
            v->SetActivePage(this);
        else
            SetVisible(false);
    }
}

int TspSkinTabSheet::PageIndex() const { return FPageControl ? FPageControl->FPages.indexOf(const_cast<TspSkinTabSheet*>(this)) : -1; }

TspSkinPageControl::TspSkinPageControl(TComponent* AOwner) : TCustomControl(AOwner)
{
    SetColor(clBtnFace);
}

void TspSkinPageControl::SetActivePage(TspSkinTabSheet* aPage)
{
    if (aPage && aPage->PageControl() != this)
        return;
    FActivePage = aPage;
    for (TspSkinTabSheet* p : FPages)
        if (p != aPage)
            p->SetVisible(false);
    if (aPage) {
        aPage->SetVisible(true);
        aPage->BringToFront();
    }
}

void TspSkinPageControl::TabClick(TspSkinTabSheet* aPage)
{
    if (!aPage || aPage == FActivePage || !aPage->TabVisible())
        return;
    SetActivePage(aPage);
    if (OnChange)
        OnChange(this);
}

TspSkinSplitter::TspSkinSplitter(TComponent* AOwner) : TCustomControl(AOwner)
{
    SetHeight(5);
    SetCursor(crVSplit);
    SetColor(clBtnFace);
}

void TspSkinSplitter::MoveBy(int Delta)
{
    if (!FControl || !FControl->Parent())
        return;
    const int parentH = FControl->Parent()->ClientHeight();
    int h = FControl->Height() - Delta;
    h = std::min(h, std::max(FMinSize, parentH - FMinOtherSize));
    h = std::max(h, FMinSize);
    if (h == FControl->Height())
        return;
    // Keep the bottom edge where it is so the bottom-aligned order stays the same.
    const int bottom = FControl->Top() + FControl->Height();
    FControl->SetBounds(FControl->Left(), bottom - h, FControl->Width(), h);
    SetTop(bottom - h - Height());
}

void TspSkinSplitter::Paint()
{
    TCanvas* c = Canvas();
    c->Brush()->SetColor(clBtnFace);
    c->FillRect(ClientRect());
    // A short grip in the middle.
    const int mid = Width() / 2;
    c->Brush()->SetColor(clBtnShadow);
    for (int i = -2; i <= 2; ++i)
        c->FillRect(Rect(mid + i * 6, 1, mid + i * 6 + 2, 3));
}

void TspSkinSplitter::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomControl::MouseDown(Button, Shift, X, Y);
    if (Button == mbLeft) {
        FDragging = true;
        FDownY = Y;
    }
}

void TspSkinSplitter::MouseMove(TShiftState Shift, int X, int Y)
{
    TCustomControl::MouseMove(Shift, X, Y);
    if (FDragging && Y != FDownY)
        MoveBy(Y - FDownY);
}

void TspSkinSplitter::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomControl::MouseUp(Button, Shift, X, Y);
    FDragging = false;
}
