#pragma once
// TfrmSettings: the modal "Options" dialog. It edits the queue's limit of simultaneous downloads,
// start at logon, the automatic update check, whether the download list opens when a task is
// added, and whether unfinished tasks restart at start-up; it can also bring back every message
// box the user had suppressed. Nothing is stored before OK.
#include "platform/gui/Forms.h"

#include <functional>

class TMultiDownloader;
class TCLMultiLang;
class TspSkinButton;
class TspSkinForm;
class TspSkinCheckRadioBox;
class TspSkinPageControl;
class TspSkinTabSheet;
class TspSkinSpinEdit;
class TspSkinStdLabel;

class TfrmSettings : public TForm {
    Q_OBJECT
public:
    TspSkinForm* spSkinForm1 = nullptr;
    // Writes (true) or removes (false) the start-at-logon entry; unset means the XDG autostart
    // entry of the program (Autostart.h). Tests may put another writer here.
    using TAutoRunWriter = std::function<void(bool aOn)>;
    static TAutoRunWriter AutoRunWriter;

    // The show-again id of "MsgBox.ContinueLastTask": 1 restarts unfinished tasks, 2 removes them.
    static constexpr int KRestartMessageID = 24;

    TfrmSettings(TComponent* AOwner, TMultiDownloader* aQueue);

    void FormCreate(TObject* Sender);
    void btnOkClick(TObject* Sender);
    void btnClearShowAgainFlagClick(TObject* Sender);

    TspSkinPageControl* pcSettings = nullptr;
    TspSkinTabSheet* tsGeneral = nullptr;
    TspSkinStdLabel* lblMaxTasks = nullptr;
    TspSkinSpinEdit* edtMaxTasks = nullptr;
    TspSkinCheckRadioBox* cbAutoRun = nullptr;
    TspSkinCheckRadioBox* cbAutoUpdate = nullptr;
    TspSkinCheckRadioBox* cbShowAddTask = nullptr;
    TspSkinCheckRadioBox* cbRestart = nullptr;
    TspSkinStdLabel* lbTempDir = nullptr;
    TspSkinButton* btnBrowse = nullptr;
    TspSkinButton* btnClearShowAgainFlag = nullptr;
    TspSkinButton* btnOk = nullptr;
    TspSkinButton* btnCancel = nullptr;
    TCLMultiLang* CLMultiLang1 = nullptr;

private:
    void LoadOptions();
    void SaveOptions();
    void SetAutoRun(bool aOn);
    void loadRestart();

    TMultiDownloader* FQueue = nullptr;
    bool FbFilling = false;
};
