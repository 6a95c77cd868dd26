/*
 * Builds the about dialog in code and shows it modally. ShowAboutBox creates the form, fills its
 * labels and FWebAddress from the text variant chosen for the user's language, and waits for the
 * box to close. The link label turns mouse messages into callbacks, which the constructor ties to
 * the form's colour changes. A click on it goes through Label4Click, which extends FWebAddress
 * with a query, to OpenURL.
 */
#include "Components/transcode/FFAbout.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/core/Graphics.h"
#include "platform/gui/core/Messages.h"
#include "platform/win/Shell.h"
#include <QLocale>
#include <memory>

namespace {
struct TAboutTexts {
    // Both strings are read back with String::fromUtf8, so a new variant must be UTF-8 too.
    const char* Rights;
    const char* Address;
};
// The first variant is for users whose language is Chinese, the second for everybody else.
const TAboutTexts AboutTexts[2] = {
    {"\u7248\u6743\u6240\u6709 (C) Quillory \u5f00\u53d1\u8005", "https://quillory.example.org/zh"},
    {"Copyright (C) the Quillory developers", "https://quillory.example.org"},
};
const char* const ProductLine = "Quillory media components";

const TAboutTexts& ChosenTexts()
{
    return QLocale().language() == QLocale::Chinese ? AboutTexts[0] : AboutTexts[1];
}
} // namespace

void TAboutLinkLabel::WndProc(TMessage& m)
{
    // The base class sees the message first; a handler that is not set is skipped.
    TLabel::WndProc(m);
    if (m.Msg == CM_MOUSEENTER && OnMouseEnter)
        OnMouseEnter(this);
    else if (m.Msg == CM_MOUSELEAVE && OnMouseLeave)
        OnMouseLeave(this);
}

TfrmAbout::TfrmAbout(TComponent* AOwner) : TForm(AOwner)
{
    SetCaption("About");
    SetBorderStyle(bsDialog);
    SetClientWidth(291);
    SetClientHeight(160);
    SetPosition(poScreenCenter);
    Font()->SetName("Tahoma");
    Font()->SetSize(8);
    Image1 = new TImage(this);
    Image1->SetParent(this);
    Image1->SetBounds(14, 16, 24, 24);
    Image1->SetTransparent(true);
    // Shared placement of the four text lines. It returns a plain TLabel*, so Label4 is assigned
    // before the call to keep its own type.
    auto label = [this](TLabel* l, int top) {
        l->SetParent(this);
        l->SetLeft(56);
        l->SetTop(top);
        return l;
    };
    Label1 = label(new TLabel(this), 16);
    Label2 = label(new TLabel(this), 41);
    Label3 = label(new TLabel(this), 67);
    Label4 = new TAboutLinkLabel(this);
    label(Label4, 93);
    Label4->SetCursor(crHandPoint);
    Label4->OnClick = [this](TObject* s) { Label4Click(s); };
    Label4->OnMouseEnter = [this](TObject* s) { Label4MouseEnter(s); };
    Label4->OnMouseLeave = [this](TObject* s) { Label4MouseLeave(s); };
    btnOK = new TButton(this);
    btnOK->SetParent(this);
    btnOK->SetBounds(198, 120, 75, 25);
    btnOK->SetCaption("&Close");
    btnOK->SetCancel(true);
    btnOK->SetModalResult(mrOk);
    OnCreate = [this](TObject* s) { FormCreate(s); };
    Created();
}

void TfrmAbout::FormCreate(TObject*) { Label4->Font()->SetColor(clBlue); }
void TfrmAbout::Label4MouseEnter(TObject*) { Label4->Font()->SetColor(clRed); }
void TfrmAbout::Label4MouseLeave(TObject*) { Label4->Font()->SetColor(clBlue); }

void TfrmAbout::Label4Click(TObject*)
{
    // The title set by ShowAboutBox becomes the query value: "About FFEncoder" gives
    // vcl_about_ffencoder. Lower case is applied to the whole address, so FWebAddress must not
    // depend on case.
    String from = QStringLiteral("vcl ") + Caption();
    from.replace(' ', '_');
    OpenURL((FWebAddress + "/?from=" + from).toLower(), true);
}

void ShowAboutBox(const String& AName, const String& AVersion)
{
    // The form lives for this call alone and is freed after ShowModal returns.
    auto form = std::make_unique<TfrmAbout>();
    form->SetCaption(QStringLiteral("About ") + AName);
    form->Label1->SetCaption(AVersion.isEmpty() ? AName : AName + " - Version " + AVersion);
    form->Label2->SetCaption(ProductLine);
    const TAboutTexts& t = ChosenTexts();
    form->Label3->SetCaption(String::fromUtf8(t.Rights));
    form->Label4->SetCaption(String::fromUtf8(t.Address));
    form->FWebAddress = String::fromUtf8(t.Address);
    form->ShowModal();
}

bool OpenURL(const String& AAddress, bool)
{
    // The desktop's handler of web addresses is the browser: both ways end there. Its answer is
    // not examined, as a failed start has nobody to tell.
    Shell::OpenDocument(AAddress);
    return true;
}
