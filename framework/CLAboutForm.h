#pragma once
// TfrmCLAboutForm: the about window the engine's AppAbout shows modally: the logo picture
// "res/images/about.png" (when present), the application name, version, notice and translator
// lines, the support link, the licence and privacy links when "about.showlink" is set, and OK.
#include "platform/gui/Forms.h"

class TImage;
class TPanel;
class TspSkinButton;
class TspSkinForm;
class TspSkinLinkLabel;
class TspSkinPanel;
class TspSkinStdLabel;
class TspSkinTextLabel;
class TCLForm;

class TfrmCLAboutForm : public TForm {
    Q_OBJECT
public:
    explicit TfrmCLAboutForm(TComponent* AOwner = nullptr);

    TPanel* pnLogo = nullptr;
    TImage* imgLogo = nullptr;
    TspSkinPanel* pn1 = nullptr;
    TspSkinTextLabel* lbInfo = nullptr;
    TspSkinStdLabel* lbStatus = nullptr;
    TspSkinLinkLabel* btnEULA = nullptr;
    TspSkinLinkLabel* btnPrivaryPolicy = nullptr;
    TspSkinPanel* pn2 = nullptr;
    TspSkinLinkLabel* lblSupport = nullptr;
    TspSkinButton* btnOK = nullptr;
    TspSkinForm* spSkinForm1 = nullptr;
    TCLForm* CLForm1 = nullptr;

private:
    void FormCreate();
};
