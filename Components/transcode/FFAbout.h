#pragma once
// The media components' about box.
#include "platform/gui/Forms.h"
#include "platform/gui/StdCtrls.h"

class TImage;

// A label that reports the mouse entering and leaving it.
class TAboutLinkLabel : public TLabel {
    Q_OBJECT
public:
    explicit TAboutLinkLabel(TComponent* AOwner = nullptr) : TLabel(AOwner) {}
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
protected:
    void WndProc(TMessage& Message) override;
};

class TfrmAbout : public TForm {
    Q_OBJECT
public:
    explicit TfrmAbout(TComponent* AOwner = nullptr);
    TImage* Image1;
    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label3;
    TAboutLinkLabel* Label4;
    TButton* btnOK;
    // The web address of the chosen text variant (Label4Click adds the query part).
    String FWebAddress;

    void FormCreate(TObject* Sender);
    void Label4Click(TObject* Sender);
    void Label4MouseEnter(TObject* Sender);
    void Label4MouseLeave(TObject* Sender);
};

// Shows the about box modally for a component name and version (no version: the name alone).
void ShowAboutBox(const String& AName, const String& AVersion);
// Opens an address with the desktop's handler; always answers True, as the shell's answer is not
// examined.
bool OpenURL(const String& AAddress, bool AThroughBrowser);
