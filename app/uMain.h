#pragma once
// TfrmMain: the program's main window. This first cut carries what the runner and the engine
// need (the engine, the skin store and the form controller); the frames, the download queue and
// the commands join it later.
#include "platform/gui/Forms.h"

class TCLEngine;
class TspSkinData;
class TspSkinForm;

class TfrmMain : public TForm {
    Q_OBJECT
public:
    explicit TfrmMain(TComponent* AOwner = nullptr);

    TCLEngine* CLEngine1 = nullptr;
    TspSkinData* sdMain = nullptr;
    TspSkinForm* spSkinForm1 = nullptr;

    // The close handler's saving steps without its question (stop the tasks, save the list, empty
    // the temporary folder, store the settings): run when another instance closes this one
    // (switch s or r) and when the session ends.
    virtual void SaveWithoutAsking();
};

extern TfrmMain* frmMain;
