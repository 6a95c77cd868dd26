#pragma once
// A main form holding only the download list panel, with the language store and engine the panel
// looks its texts up through: what the list benches fill and time.
#include "app/uDownloadList.h"
#include "framework/CLEngine.h"
#include "framework/core/CLMultiLang.h"
#include "platform/gui/Forms.h"

namespace bench {

class ListPanelHost : public TForm {
public:
    ListPanelHost()
    {
        SetName(QStringLiteral("frmMain"));
        SetBounds(0, 0, 700, 400);
        store = new TCLMultiLangData(this);
        store->SetName(QStringLiteral("CLMultiLangData1"));
        engine = new TCLEngine(this);
        engine->SetName(QStringLiteral("CLEngine1"));
        engine->SetLanguageData(store);
        frame = new TfrmDownloadList(this);
        frame->SetParent(this);
        frame->SetAlign(alClient);
        Created();
    }
    TCLMultiLangData* store = nullptr;
    TCLEngine* engine = nullptr;
    TfrmDownloadList* frame = nullptr;
};

}  // namespace bench
