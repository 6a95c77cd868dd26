/*
 * Builds a fixed-size about dialog in code, then fills in its texts and link targets. The
 * constructor creates the controls from the outer panels inward and calls FormCreate as its last
 * step. The texts that can be translated go through libText, which prefers the engine's language
 * store and falls back to English. The engine may be null, in which case the window still shows
 * its texts but its links get no address; the settings object is needed either way.
 */
#include "framework/CLAboutForm.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinExCtrls.h"
#include "Components/skin/SkinForm.h"
#include "framework/CLEngine.h"
#include "framework/CLForm.h"
#include "framework/core/CLSettings.h"
#include "framework/core/uCommonFunc.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/core/Graphics.h"
#include "platform/rtl/Strings.h"

namespace {
// Built-in English of the framework texts the window uses, for an engine whose language store
// has none of them (the main window carries the built-in copy once it has a language store).
String libText(TCLEngine* e, const String& key, const String& english, const QStringList& values = {})
{
    // An empty string, from a missing engine or a key without text, is what selects the English
    // below. Text from the store is returned as it came.
    String text = e ? (values.isEmpty() ? e->GetLibString(key) : e->GetLibStringEx(key, values)) : String();
    if (!text.isEmpty())
        return text;
    text = english;
    // Filled before the numbered values, so an "{AppName}" inside a value is left alone.
    text.replace(QStringLiteral("{AppName}"), e ? e->AppName() : GetCLSettings()->GetSettingString(QStringLiteral("App.Name")),
                 Qt::CaseInsensitive);
    // Placeholders count from 1 and the list from 0: "Version : {1}" with the value "2.5" gives
    // "Version : 2.5".
    for (int i = 0; i < values.size(); ++i)
        text.replace(QStringLiteral("{%1}").arg(i + 1), values[i]);
    return text;
}

// The form is the owner and parent only the place where the link is shown. The link has no address
// until FormCreate sets one.
TspSkinLinkLabel* makeLink(TfrmCLAboutForm* form, TWinControl* parent, const char* name, const String& caption)
{
    auto* l = new TspSkinLinkLabel(form);
    l->SetName(QString::fromLatin1(name));
    l->SetParent(parent);
    l->SetCaption(caption);
    return l;
}
}  // namespace

TfrmCLAboutForm::TfrmCLAboutForm(TComponent* AOwner) : TForm(AOwner)
{
    SetName(QStringLiteral("frmCLAboutForm"));
    SetBorderStyle(bsDialog);
    SetPosition(poMainFormCenter);
    SetKeyPreview(true);
    SetClientWidth(373);
    SetClientHeight(293);

    pnLogo = new TPanel(this);
    pnLogo->SetName(QStringLiteral("pnLogo"));
    pnLogo->SetParent(this);
    pnLogo->SetBevelOuter(bvNone);
    pnLogo->SetAlign(alTop);
    pnLogo->SetHeight(65);
    imgLogo = new TImage(this);
    imgLogo->SetName(QStringLiteral("imgLogo"));
    imgLogo->SetParent(pnLogo);
    imgLogo->SetAlign(alClient);

    pn2 = new TspSkinPanel(this);
    pn2->SetName(QStringLiteral("pn2"));
    pn2->SetParent(this);
    pn2->SetAlign(alBottom);
    pn2->SetHeight(44);
    lblSupport = makeLink(this, pn2, "lblSupport", QStringLiteral("Support"));
    lblSupport->SetBounds(16, 15, 120, 16);
    btnOK = new TspSkinButton(this);
    btnOK->SetName(QStringLiteral("btnOK"));
    btnOK->SetParent(pn2);
    btnOK->SetTabStop(true);
    btnOK->SetCaption(QStringLiteral("&OK"));
    btnOK->SetModalResult(mrOk);
    btnOK->SetDefault(true);
    // The window's only button: Escape closes it as Enter does.
    btnOK->SetCancel(true);
    // The left edge is 373 - 16 - 80 = 277, which leaves the same 16 pixel margin on the right as
    // the support link has on the left. The right anchor keeps that margin if the panel's width
    // changes.
    btnOK->SetBounds(373 - 16 - 80, 9, 80, 26);
    btnOK->SetAnchors(akRight | akTop);

    pn1 = new TspSkinPanel(this);
    pn1->SetName(QStringLiteral("pn1"));
    pn1->SetParent(this);
    // Takes the height the top and bottom panels leave, 293 - 65 - 44 = 184. The lowest link ends
    // at 156 + 16 = 172, so there are 12 pixels to spare for another row.
    pn1->SetAlign(alClient);
    lbInfo = new TspSkinTextLabel(this);
    lbInfo->SetName(QStringLiteral("lbInfo"));
    lbInfo->SetParent(pn1);
    lbInfo->SetBounds(20, 16, 333, 96);
    lbStatus = new TspSkinStdLabel(this);
    lbStatus->SetName(QStringLiteral("lbStatus"));
    lbStatus->SetParent(pn1);
    lbStatus->SetBounds(20, 116, 333, 16);
    lbStatus->SetCaption(String());
    btnEULA = makeLink(this, pn1, "btnEULA", QStringLiteral("End User License Agreement"));
    btnEULA->SetBounds(20, 136, 200, 16);
    btnPrivaryPolicy = makeLink(this, pn1, "btnPrivaryPolicy", QStringLiteral("Privacy Policy"));
    btnPrivaryPolicy->SetBounds(20, 156, 200, 16);

    spSkinForm1 = new TspSkinForm(this);
    spSkinForm1->SetName(QStringLiteral("spSkinForm1"));
    // A fixed dialog: close and the system menu, no minimise, maximise or roll-up.
    spSkinForm1->SetBorderIcons(biSystemMenu);
    CLForm1 = new TCLForm(this);
    CLForm1->SetName(QStringLiteral("CLForm1"));
    CLForm1->SetRuntimeSetSkinData(true);
    CLForm1->SetRuntimeSetLanguageData(true);

    Created();
    // Must stay after the last control is created, since FormCreate uses the controls without
    // checking them for null.
    FormCreate();
}

// Runs once per window, and AppAbout keeps the window for later showings, so the texts and links
// set here are not read again when it is reopened.
void TfrmCLAboutForm::FormCreate()
{
    TCLEngine* e = GetCLEngine();
    TCLSettings* s = GetCLSettings();

    PlaceFormLogo(this, pnLogo, imgLogo, GetAppPath() + QStringLiteral("res/images/about.png"));

    SetCaption(libText(e, QStringLiteral("TfrmCLAboutForm.Caption"), QStringLiteral("About {AppName}")));
    btnOK->SetCaption(libText(e, QStringLiteral("btnOk.Caption"), QStringLiteral("&Ok")));

    TStrings* lines = lbInfo->Lines();
    lines->Clear();
    lines->Add(libText(e, QStringLiteral("TfrmCLAboutForm.CopyRightLine1"), QStringLiteral("{AppName}")));
    lines->Add(libText(e, QStringLiteral("TfrmCLAboutForm.CopyRightLine2"), QStringLiteral("Version : {1}"),
                       {s->GetSettingString(QStringLiteral("App.Ver"))}));
    // Comes straight from the settings, with no language lookup and no placeholders filled in.
    lines->Add(s->GetSettingString(QStringLiteral("App.Copyright")));
    // The translator is credited only when a language is set and is not exactly "English"; the
    // comparison is case-sensitive. Testing e first also guards the two engine calls in the
    // values.
    if (e && !e->Language().isEmpty() && e->Language() != QLatin1String("English"))
        lines->Add(libText(e, QStringLiteral("TfrmCLAboutForm.CopyRightLine3"), QStringLiteral("{1} is tranlated by {2}"),
                           {e->Language(), e->LanguageTranslator()}));

    lblSupport->SetCaption(libText(e, QStringLiteral("lblSupport.Caption"), QStringLiteral("Support")));
    if (e)
        lblSupport->SetURL(e->GetURL(QStringLiteral("support"), true));
    // Without an engine the two links stay visible but get no address. With the setting off they
    // are hidden, and as FormCreate does not run again, they are not brought back here.
    if (s->GetSettingBool(QStringLiteral("about.showlink"))) {
        if (e) {
            btnEULA->SetURL(e->GetURL(QStringLiteral("eula"), true));
            btnPrivaryPolicy->SetURL(e->GetURL(QStringLiteral("privary"), true));
        }
    } else {
        btnEULA->SetVisible(false);
        btnPrivaryPolicy->SetVisible(false);
    }
}
