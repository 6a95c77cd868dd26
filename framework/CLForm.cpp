/*
 * Loaded() runs up to three independent steps, each behind its own flag, and they act on the owner
 * and the components it owns, not on this component's own children. The skin and language steps
 * fill only empty references, so a store assigned earlier stays. PlaceFormLogo stands apart and
 * uses none of this state.
 */
#include "framework/CLForm.h"
#include "Components/skin/SkinData.h"
#include "framework/CLEngine.h"
#include "framework/core/CLMultiLang.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/Forms.h"
#include "platform/gui/core/Graphics.h"
#include "platform/gui/core/TypInfo.h"
#include <QFileInfo>

void TCLForm::Loaded()
{
    TComponent::Loaded();
    // At design time nothing is applied, whatever the flags say.
    if (ComponentState() & csDesigning)
        return;
    if (FRuntimeSetSkinData)
        ApplySkinData();
    if (FRuntimeSetLanguageData)
        ApplyLanguageData();
    if (FRunTimeSetFormProperties)
        ApplyFormProperties();
}

void TCLForm::ApplySkinData()
{
    TCLEngine* engine = GetCLEngine();
    TComponent* owner = Owner();
    if (!engine || !engine->SkinData() || !owner)
        return;
    for (int i = 0; i < owner->ComponentCount(); ++i) {
        TComponent* c = owner->Components(i);
        // The property is found through type information, so a component of any class takes part
        // if it has a property declared with exactly this type name.
        for (const TPropInfo& p : GetPropList(c))
            if (p.Kind == tkClass && p.TypeName == QLatin1String("TspSkinData") && !GetObjectProp(c, p.Name))
                SetObjectProp(c, p.Name, engine->SkinData());
    }
}

void TCLForm::ApplyLanguageData()
{
    TCLEngine* engine = GetCLEngine();
    TComponent* owner = Owner();
    if (!engine || !engine->LanguageData() || !owner)
        return;
    for (int i = 0; i < owner->ComponentCount(); ++i) {
        TComponent* c = owner->Components(i);
        if (c->ClassName() != QLatin1String("TCLMultiLang"))
            continue;
        auto* translator = qobject_cast<TCLMultiLang*>(c);
        if (translator && !translator->LanguageData())
            translator->SetLanguageData(engine->LanguageData());
    }
}

void TCLForm::ApplyFormProperties()
{
    auto* form = dynamic_cast<TCustomForm*>(Owner());
    if (!form)
        return;
    // Forms here are never scaled and never size themselves: only scroll bars and placement remain.
    form->SetAutoScroll(false);
    form->SetPosition(poMainFormCenter);
}

bool PlaceFormLogo(TForm* Form, TPanel* Band, TImage* Image, const String& FileName)
{
    bool haveLogo = false;
    if (QFileInfo::exists(FileName)) {
        try {
            Image->Picture()->LoadFromFile(FileName);
            // A picture that loads but has no width counts as no logo.
            haveLogo = Image->Picture()->Width() > 0;
        } catch (const std::exception&) {
            haveLogo = false;  // a picture that does not load is left out
        }
    }
    if (haveLogo) {
        const int w = Image->Picture()->Width();
        const int h = Image->Picture()->Height();
        Form->SetClientWidth(w);
        // Must run before the band is resized, since it needs the old band height: window 400,
        // band 60, picture 90 gives 430, leaving the room below the band unchanged.
        Form->SetHeight(Form->Height() + h - Band->Height());
        Band->SetHeight(h);
    } else {
        Form->SetHeight(Form->Height() - Band->Height());
        Band->SetVisible(false);
    }
    return haveLogo;
}
