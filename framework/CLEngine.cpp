#include "framework/CLEngine.h"

namespace {
TCLEngine* gEngine = nullptr;
}

TCLEngine* GetCLEngine() { return gEngine; }

TCLEngine::TCLEngine(TComponent* AOwner) : TComponent(AOwner)
{
    FSettingOverwrite = new TStringList();
    FSettingDefault = new TStringList();
    FSettingDefault->Add(QStringLiteral("Path.Skins=skins"));
    FSettingDefault->Add(QStringLiteral("Path.Languages=lang"));
    if (!gEngine)
        gEngine = this;
}

TCLEngine::~TCLEngine()
{
    if (gEngine == this)
        gEngine = nullptr;
    delete FSettingOverwrite;
    delete FSettingDefault;
}

void TCLEngine::SetSettingOverwrite(TStrings* Value)
{
    if (Value)
        FSettingOverwrite->Assign(Value);
    else
        FSettingOverwrite->Clear();
}

void TCLEngine::SetSettingDefault(TStrings* Value)
{
    if (Value)
        FSettingDefault->Assign(Value);
    else
        FSettingDefault->Clear();
}
