/*
 * Builds the options dialog in code, fills it from the settings and the download queue, and writes
 * it back on OK. The constructor creates the controls with built-in English texts, then the
 * translator and the skinned frame, and finally calls Created() with FormCreate set as the
 * OnCreate handler. FormCreate hands out the skin and calls LoadOptions; btnOkClick calls
 * SaveOptions. The task limit is read from the live queue and written to both queue and settings,
 * while the check boxes go through the settings alone, apart from the logon entry that SaveOptions
 * also updates.
 */
#include "app/uSettings.h"

#include "app/core/Autostart.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinEdits.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinTabs.h"
#include "downloads/MultiDownloader.h"
#include "framework/CLEngine.h"
#include "framework/core/CLMultiLang.h"
#include "framework/core/CLSettings.h"

#include <cmath>

// Empty by default, which makes SetAutoRun use the program's own autostart function. Being static,
// a writer put here serves every instance of the dialog.
TfrmSettings::TAutoRunWriter TfrmSettings::AutoRunWriter;

namespace {

// The form is the owner of each control, while parent is the control it sits on, so l and t count
// from the parent's corner: the page for options, the form itself for OK and Cancel.
template <class T>
T* place(TfrmSettings* form, TWinControl* parent, const char* name, int l, int t, int w, int h)
{
    auto* c = new T(form);
    c->SetName(QString::fromLatin1(name));
    c->SetParent(parent);
    c->SetBounds(l, t, w, h);
    return c;
}

// The option rows share left edge and size and differ only in top; the constructor spaces them 26
// apart (50, 76, 102, 128).
TspSkinCheckRadioBox* checkBox(TfrmSettings* form, TWinControl* parent, const char* name, int top, const char* caption)
{
    auto* c = place<TspSkinCheckRadioBox>(form, parent, name, 16, top, 370, 20);
    c->SetTabStop(true);
    c->SetCaption(QString::fromLatin1(caption));
    return c;
}

}  // namespace

TfrmSettings::TfrmSettings(TComponent* AOwner, TMultiDownloader* aQueue) : TForm(AOwner), FQueue(aQueue)
{
    SetName(QStringLiteral("frmSettings"));
    SetCaption(QStringLiteral("Options"));
    SetBorderStyle(bsDialog);
    SetBorderIcons(biSystemMenu);
    SetPosition(poMainFormCenter);
    SetClientWidth(425);
    SetClientHeight(307);

    // The one page of options, on a skinned page control.
    pcSettings = place<TspSkinPageControl>(this, this, "pcSettings", 8, 8, 409, 251);
    tsGeneral = new TspSkinTabSheet(this);
    tsGeneral->SetName(QStringLiteral("tsGeneral"));
    tsGeneral->SetCaption(QStringLiteral("General"));
    tsGeneral->SetPageControl(pcSettings);
    pcSettings->UpDateTabs();
    TWinControl* page = tsGeneral;

    lblMaxTasks = place<TspSkinStdLabel>(this, page, "lblMaxTasks", 18, 19, 170, 16);
    lblMaxTasks->SetCaption(QStringLiteral("Max simultaneous jobs"));
    edtMaxTasks = place<TspSkinSpinEdit>(this, page, "edtMaxTasks", 196, 15, 64, 22);
    edtMaxTasks->SetMinValue(1);
    edtMaxTasks->SetMaxValue(10);
    edtMaxTasks->SetIncrement(1);
    edtMaxTasks->SetValue(1);

    cbAutoRun = checkBox(this, page, "cbAutoRun", 50, "Automatically run when I log in to my desktop");
    cbAutoUpdate = checkBox(this, page, "cbAutoUpdate", 76, "Automatically check for updates when starts");
    cbShowAddTask = checkBox(this, page, "cbShowAddTask", 102, "Show Download List when a new task is added.");
    cbRestart = checkBox(this, page, "cbRestart", 128, "Restart incomplete task when starts");

    lbTempDir = place<TspSkinStdLabel>(this, page, "lbTempDir", 18, 166, 200, 16);
    lbTempDir->SetCaption(QStringLiteral("Temporary file location"));
    btnBrowse = place<TspSkinButton>(this, page, "btnBrowse", 300, 161, 92, 25);
    btnBrowse->SetCaption(QStringLiteral("&Browse..."));
    btnBrowse->SetTabStop(true);

    btnClearShowAgainFlag = place<TspSkinButton>(this, page, "btnClearShowAgainFlag", 16, 192, 170, 25);
    btnClearShowAgainFlag->SetCaption(QStringLiteral("Clear Show Again Flag"));
    btnClearShowAgainFlag->SetTabStop(true);
    btnClearShowAgainFlag->OnClick = [this](TObject* s) { btnClearShowAgainFlagClick(s); };

    // The buttons end flush with the page control: 337 + 80 = 417 = 8 + 409, which leaves the same
    // margin of 8 on the right of the 425 wide client area. OK ends at 329, 8 before Cancel.
    btnOk = place<TspSkinButton>(this, this, "btnOk", 249, 271, 80, 25);
    btnOk->SetCaption(QStringLiteral("&OK"));
    btnOk->SetTabStop(true);
    btnOk->SetModalResult(mrOk);
    btnOk->SetDefault(true);
    btnOk->OnClick = [this](TObject* s) { btnOkClick(s); };
    btnCancel = place<TspSkinButton>(this, this, "btnCancel", 337, 271, 80, 25);
    btnCancel->SetCaption(QStringLiteral("Cancel"));
    btnCancel->SetTabStop(true);
    btnCancel->SetModalResult(mrCancel);
    // Cancel has no click handler: it only sets the modal result, so the edited values are
    // dropped.
    btnCancel->SetCancel(true);

    CLMultiLang1 = new TCLMultiLang(this);
    CLMultiLang1->SetName(QStringLiteral("CLMultiLang1"));
    // Without an engine no language data is set and the English captions above remain.
    if (TCLEngine* engine = GetCLEngine())
        CLMultiLang1->SetLanguageData(engine->LanguageData());
    // The frame of the window: drawn and run by the skinned-form controller.
    spSkinForm1 = new TspSkinForm(this);
    spSkinForm1->SetName(QStringLiteral("spSkinForm1"));
    // A fixed dialog: close and the system menu, no minimise, maximise or roll-up.
    spSkinForm1->SetBorderIcons(biSystemMenu);
    if (TCLEngine* engine = GetCLEngine())
        spSkinForm1->SetSkinData(engine->SkinData());

    // The handler has to be in place before Created() is called, and every control must exist by
    // then, because FormCreate fills them.
    OnCreate = [this](TObject* s) { FormCreate(s); };
    Created();
}

// Needs all controls to exist. The skin is optional, but the options are loaded with or without
// it.
void TfrmSettings::FormCreate(TObject*)
{
    // The skin store: the main window hands its own to every skinned control it opens.
    if (TCLEngine* engine = GetCLEngine()) {
        if (TspSkinData* sd = engine->SkinData()) {
            for (TspSkinControl* c : findChildren<TspSkinControl*>())
                c->SetSkinData(sd);
            for (TspSkinStdLabel* l : findChildren<TspSkinStdLabel*>())
                l->SetSkinData(sd);
            pcSettings->SetSkinData(sd);
        }
    }
    LoadOptions();
}

void TfrmSettings::loadRestart()
{
    // Only a stored answer of 1 ticks the box; 2 and no stored answer both leave it clear.
    cbRestart->SetChecked(GetCLSettings()->GetMessageShowAgainResult(KRestartMessageID) == 1);
}

// Without a queue the limit field keeps the 1 set in the constructor.
void TfrmSettings::LoadOptions()
{
    TCLSettings* s = GetCLSettings();
    FbFilling = true;
    cbAutoRun->SetChecked(s->GetSettingBool(QStringLiteral("Settings.AutoRun")));
    cbAutoUpdate->SetChecked(s->GetSettingBool(QStringLiteral("Update.AutoCheck")));
    cbShowAddTask->SetChecked(s->GetSettingBool(QStringLiteral("Settings.ShowListWhenAddTask")));
    loadRestart();
    // The queue's live limit, not the stored setting.
    if (FQueue)
        edtMaxTasks->SetValue(FQueue->MaxTasks());
    FbFilling = false;
}

void TfrmSettings::SaveOptions()
{
    TCLSettings* s = GetCLSettings();
    s->SetSettingBool(QStringLiteral("Settings.AutoRun"), cbAutoRun->Checked());
    // The stored setting and the logon entry are separate things, so both are written.
    SetAutoRun(cbAutoRun->Checked());
    s->SetSettingBool(QStringLiteral("Update.AutoCheck"), cbAutoUpdate->Checked());
    // The spin edit already keeps 1..10; the floor guards a queue that would otherwise never start.
    const int maxTasks = std::max(1, int(std::lround(edtMaxTasks->Value())));
    if (FQueue) {
        // The new limit goes in before Resume(), so the queue resumes under it.
        FQueue->SetMaxTasks(maxTasks);
        s->SetSettingInteger(QStringLiteral("Settings.MaxTasks"), maxTasks);
        FQueue->Resume();
    } else {
        s->SetSettingInteger(QStringLiteral("Settings.MaxTasks"), maxTasks);
    }
    // Either state is stored as an answer: an unticked box writes 2, it does not mean "ask again".
    s->SetMessageShowAgainResult(KRestartMessageID, cbRestart->Checked() ? 1 : 2);
    s->SetSettingBool(QStringLiteral("Settings.ShowListWhenAddTask"), cbShowAddTask->Checked());
}

// This member hides the free function of the same name; without the leading :: the fallback would
// call itself endlessly.
void TfrmSettings::SetAutoRun(bool aOn)
{
    // Errors are not reported: the setting is stored either way.
    if (AutoRunWriter)
        AutoRunWriter(aOn);
    else
        ::SetAutoRun(aOn);
}

void TfrmSettings::btnOkClick(TObject*)
{
    // The options are stored before the modal result is set, so they are in effect once the caller
    // sees mrOk.
    SaveOptions();
    SetModalResult(mrOk);
}

// Takes effect at once, not on OK, so Cancel does not bring the suppressed answers back. Only the
// restart box is read again; other edits not yet stored stay as the user left them.
void TfrmSettings::btnClearShowAgainFlagClick(TObject*)
{
    GetCLSettings()->ClearShowAgainFlag();
    // The restart answer is forgotten too: show it as such, or OK would store the old answer again.
    FbFilling = true;
    loadRestart();
    FbFilling = false;
}
