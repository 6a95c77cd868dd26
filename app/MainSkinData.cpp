#include "app/MainSkinData.h"

#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinEdits.h"
#include "Components/skin/SkinExCtrls.h"
#include "Components/skin/SkinTabs.h"

namespace {
TspSkinData* gMainSkinData = nullptr;
}  // namespace

void SetMainSkinData(TspSkinData* aStore) { gMainSkinData = aStore; }

void ApplyMainSkinData(TComponent* aForm) { ApplySkinData(aForm, gMainSkinData); }

void ApplySkinData(TComponent* aForm, TspSkinData* sd)
{
    if (!aForm || !sd)
        return;
    // The labels too: without the store they draw in their own font colour, which a dark skin
    // cannot be read on.
    for (int i = 0; i < aForm->ComponentCount(); ++i)
        if (auto* c = dynamic_cast<TspSkinControl*>(aForm->Components(i)))
            c->SetSkinData(sd);
        else if (auto* e = dynamic_cast<TspSkinCustomEdit*>(aForm->Components(i)))
            e->SetSkinData(sd);
        else if (auto* g = dynamic_cast<TspGraphicSkinControl*>(aForm->Components(i)))
            g->SetSkinData(sd);
        else if (auto* l = dynamic_cast<TspSkinStdLabel*>(aForm->Components(i)))
            l->SetSkinData(sd);
        else if (auto* t = dynamic_cast<TspSkinTextLabel*>(aForm->Components(i)))
            t->SetSkinData(sd);
        else if (auto* k = dynamic_cast<TspSkinLinkLabel*>(aForm->Components(i)))
            k->SetSkinData(sd);
        // And the page controls, whose pages the labels stand on: a page left in the system's grey
        // under a dark skin's light labels cannot be read.
        else if (auto* p = dynamic_cast<TspSkinPageControl*>(aForm->Components(i)))
            p->SetSkinData(sd);
}
