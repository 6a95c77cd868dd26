#include "app/uMain.h"
#include "Components/skin/SkinData.h"
#include "Components/skin/SkinForm.h"
#include "framework/CLEngine.h"

TfrmMain* frmMain = nullptr;

TfrmMain::TfrmMain(TComponent* AOwner) : TForm(AOwner)
{
    SetName(QStringLiteral("frmMain"));
    SetClientWidth(800);
    SetClientHeight(600);
    SetPosition(poScreenCenter);

    // The engine comes first: it takes over the window procedure before the form controller.
    CLEngine1 = new TCLEngine(this);
    CLEngine1->SetName(QStringLiteral("CLEngine1"));
    sdMain = new TspSkinData(this);
    sdMain->SetName(QStringLiteral("sdMain"));
    spSkinForm1 = new TspSkinForm(this);
    spSkinForm1->SetName(QStringLiteral("spSkinForm1"));
    spSkinForm1->SetSkinData(sdMain);
    CLEngine1->SetSkinData(sdMain);
    CLEngine1->SetSkinForm(spSkinForm1);
    CLEngine1->SetTitleIncludeVer(true);
    CLEngine1->OnSaveWithoutAsking = [this](TObject*) { SaveWithoutAsking(); };

    Created();
}

void TfrmMain::SaveWithoutAsking() {}
