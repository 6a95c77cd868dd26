#include "framework/CLForm.h"
#include "Components/skin/SkinData.h"
#include "framework/CLEngine.h"
#include "framework/CLMultiLang.h"
#include "platform/gui/Forms.h"
#include "platform/gui/TypInfo.h"

void TCLForm::Loaded()
{
    TComponent::Loaded();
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
