/*
 * Keeps a page control's page list, its active page and its pages' visibility in step: a sheet
 * joins or leaves through SetPageControl, and both that and TabClick switch pages through
 * SetActivePage.
 */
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
        // Leaving clears the active page; no other page is chosen in its place.
        if (FPageControl->FActivePage == this)
            FPageControl->FActivePage = nullptr;
    }
    // Must be set before the calls below: SetActivePage refuses a page whose PageControl() is
    // another control.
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
    // Null is accepted too: it hides all pages.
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
