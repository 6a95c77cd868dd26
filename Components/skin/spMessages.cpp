#include "Components/skin/spMessages.h"
#include "platform/rtl/ScopeGuard.h"
#include <QApplication>
#include <QPixmap>
#include <QStyle>

namespace {
struct ButtonInfo {
    const char* Name;
    TModalResult Result;
    const char* Key;
    const char* Caption;
};
const ButtonInfo kButtons[] = {
    {"Yes", mrYes, "MSG_BTN_YES", "&Yes"},          {"No", mrNo, "MSG_BTN_NO", "&No"},
    {"OK", mrOk, "MSG_BTN_OK", "OK"},               {"Cancel", mrCancel, "MSG_BTN_CANCEL", "Cancel"},
    {"Abort", mrAbort, "MSG_BTN_ABORT", "&Abort"},  {"Retry", mrRetry, "MSG_BTN_RETRY", "&Retry"},
    {"Ignore", mrIgnore, "MSG_BTN_IGNORE", "&Ignore"}, {"All", mrAll, "MSG_BTN_ALL", "&All"},
    {"NoToAll", mrNoToAll, "MSG_BTN_NOTOALL", "N&oToAll"}, {"YesToAll", mrYesToAll, "MSG_BTN_YESTOALL", "&YesToAll"},
    {"Help", 0, "MSG_BTN_HELP", "&Help"},           {"Close", mrClose, "MSG_BTN_CLOSE", "Close"},
};
struct TypeInfo {
    const char* Key;
    const char* Caption;
    QStyle::StandardPixmap Icon;
};
const TypeInfo kTypes[] = {
    {"MSG_CAP_WARNING", "Warning", QStyle::SP_MessageBoxWarning},
    {"MSG_CAP_ERROR", "Error", QStyle::SP_MessageBoxCritical},
    {"MSG_CAP_INFORMATION", "Information", QStyle::SP_MessageBoxInformation},
    {"MSG_CAP_CONFIRM", "Confirm", QStyle::SP_MessageBoxQuestion},
};
const char* const kShowFlagCaption = "Do not display this message again";

void initFont(TFont* f)
{
    f->SetName(QStringLiteral("Arial"));
    f->SetHeight(14);
    f->SetStyle(0);
}
}  // namespace

TspMessageForm::TspMessageForm(TComponent* AOwner, int X, int Y) : TForm(AOwner)
{
    SetBorderStyle(bsDialog);
    SetKeyPreview(true);
    if (X < -10000)
        SetPosition(poScreenCenter);
    else
        SetBounds(X, Y, Width(), Height());
    SF = new TspSkinForm(this);
    SF->SetBorderIcons(0);
    SF->SetSizeable(false);
}

TspSkinMessage::TspSkinMessage(TComponent* AOwner) : TComponent(AOwner), FDefaultFont(new TFont), FDefaultButtonFont(new TFont)
{
    FDefaultFont->setParent(this);
    FDefaultButtonFont->setParent(this);
    initFont(FDefaultFont);
    initFont(FDefaultButtonFont);
}

void TspSkinMessage::SetSkinData(TspSkinData* v)
{
    if (FSD)
        FSD->RemoveFreeNotification(this);
    FSD = v;
    if (v)
        v->FreeNotification(this);
}

void TspSkinMessage::SetCtrlSkinData(TspSkinData* v)
{
    if (FCtrlFSD)
        FCtrlFSD->RemoveFreeNotification(this);
    FCtrlFSD = v;
    if (v)
        v->FreeNotification(this);
}

void TspSkinMessage::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation != TOperation::opRemove)
        return;
    if (AComponent == FSD) FSD = nullptr;
    if (AComponent == FCtrlFSD) FCtrlFSD = nullptr;
}

String TspSkinMessage::GetButtonCaption(TMsgDlgBtn Btn) const
{
    if (FCtrlFSD && FCtrlFSD->ResourceStrData())
        return FCtrlFSD->ResourceStrData()->GetResStr(QString::fromLatin1(kButtons[Btn].Key));
    return QString::fromLatin1(kButtons[Btn].Caption);
}

String TspSkinMessage::GetDialogCaption(TMsgDlgType DlgType) const
{
    if (DlgType == mtCustom)
        return Application->Title();
    if (FCtrlFSD && FCtrlFSD->ResourceStrData())
        return FCtrlFSD->ResourceStrData()->GetResStr(QString::fromLatin1(kTypes[DlgType].Key));
    return QString::fromLatin1(kTypes[DlgType].Caption);
}

String TspSkinMessage::GetShowFlagCaption() const
{
    if (FCtrlFSD && FCtrlFSD->ResourceStrData()) {
        const String s = FCtrlFSD->ResourceStrData()->GetResStr(QStringLiteral("MSG_CAP_SHOWFLAG"));
        if (!s.isEmpty())
            return s;
    }
    return QString::fromLatin1(kShowFlagCaption);
}

TspMessageForm* TspSkinMessage::CreateCaptionMessageDialog(const String& Msg, const String& ACaption,
                                                           TMsgDlgType DlgType, TMsgDlgButtons Buttons, int X, int Y)
{
    auto* F = new TspMessageForm(Application, X, Y);
    F->SF->SetSkinData(FSD);
    F->SF->SetMenusSkinData(FCtrlFSD);
    F->SF->SetAlphaBlend(FAlphaBlend);
    F->SF->SetAlphaBlendAnimation(FAlphaBlendAnimation);
    F->SF->SetAlphaBlendValue(FAlphaBlendValue);

    const int W = 70, G = 10;
    int H = 25;
    if (FCtrlFSD && !FCtrlFSD->Empty) {
        const int idx = FCtrlFSD->GetControlIndex(FButtonSkinDataName);
        // A button entry of the skin gives the height of the buttons.
        if (auto* rec = dynamic_cast<TspDataSkinCustomControl*>(FCtrlFSD->CtrlList.value(idx)))
            H = rec->SkinRect.Bottom - rec->SkinRect.Top;
    }
    int n = 0;
    for (int b = mbYes; b <= mbClose; ++b)
        if (Buttons & (1u << b))
            ++n;
    const int R = n > 0 ? n * W + (n - 1) * G : 0;
    F->SetCaption(!ACaption.isEmpty() ? ACaption : GetDialogCaption(DlgType));

    auto* label = new TspSkinStdLabel(F);
    label->SetName(QStringLiteral("Message"));
    label->SetParent(F);
    label->SetFont(FDefaultFont);
    label->SetDefaultFont(FDefaultFont);
    label->SetUseSkinFont(FUseSkinFont);
    label->SetSkinDataName(FMessageLabelSkinDataName);
    label->SetSkinData(FCtrlFSD);
    label->SetAutoSize(true);
    label->SetCaption(Msg);
    label->SetBounds(50, 15, label->Width(), label->Height());
    F->Message = label;
    const int labelRight = label->Left() + label->Width();

    if (DlgType != mtCustom) {
        auto* image = new TImage(F);
        image->SetName(QStringLiteral("Image"));
        image->SetParent(F);
        const QPixmap pm = qApp->style()->standardIcon(kTypes[DlgType].Icon).pixmap(32, 32);
        TIcon icon;
        icon.SetImage(pm.toImage());
        image->Picture()->SetGraphic(&icon);
        image->SetBounds(5, std::max(10, label->Top() + label->Height() / 2 - 16), 32, 32);
    }

    F->SetClientHeight(H + label->Height() + 50);
    F->SetClientWidth(std::max(R, labelRight) + 40);

    if (FShowAgainFlag) {
        F->SetClientHeight(F->ClientHeight() + 40);
        auto* box = new TspSkinCheckRadioBox(F);
        box->SetName(QStringLiteral("checkbox"));
        box->SetParent(F);
        box->SetDefaultHeight(30);
        box->SetChecked(!FShowAgainFlagValue);
        box->SetDefaultFont(FDefaultFont);
        box->SetUseSkinFont(FUseSkinFont);
        box->SetSkinData(FCtrlFSD);
        box->SetCaption(GetShowFlagCaption());
        TBitmap probe(1, 1);
        probe.Canvas()->SetFont(FDefaultFont);
        const int T = probe.Canvas()->TextWidth(box->Caption());
        if (F->ClientWidth() < T + 60)
            F->SetClientWidth(T + 60);
        box->SetBounds(5, F->ClientHeight() - H - 50, T + 55, 30);
        F->DisplayCheckBox = box;
    }

    if (F->SF->GetMaxWidth() < F->Width())
        F->SetWidth(F->SF->GetMaxWidth());
    else if (F->Width() < F->SF->GetMinWidth())
        F->SetWidth(F->SF->GetMinWidth());

    const TMsgDlgBtn defaultBtn = (Buttons & MsgDlgBtn(mbOK)) ? mbOK : (Buttons & MsgDlgBtn(mbYes)) ? mbYes : mbRetry;
    const TMsgDlgBtn cancelBtn = (Buttons & MsgDlgBtn(mbCancel)) ? mbCancel : (Buttons & MsgDlgBtn(mbNo)) ? mbNo : mbOK;
    int x = (F->ClientWidth() - R) / 2;
    for (int b = mbYes; b <= mbClose; ++b) {
        if (!(Buttons & (1u << b)))
            continue;
        auto* btn = new TspSkinButton(F);
        btn->SetName(QString::fromLatin1(kButtons[b].Name));
        btn->SetParent(F);
        btn->SetCanFocused(true);
        btn->SetCaption(GetButtonCaption(TMsgDlgBtn(b)));
        btn->SetModalResult(kButtons[b].Result);
        btn->SetDefault(b == defaultBtn);
        btn->SetCancel(b == cancelBtn);
        btn->SetDefaultHeight(H);
        btn->SetBounds(x, F->ClientHeight() - H - 10, W, H);
        btn->SetDefaultFont(FDefaultButtonFont);
        btn->SetUseSkinFont(FUseSkinFont);
        btn->SetSkinDataName(FButtonSkinDataName);
        btn->SetSkinData(FCtrlFSD);
        if (b == mbHelp)
            btn->OnClick = [F](TObject*) { Application->HelpContext(F->HelpContext()); };
        x += W + G;
    }
    F->Created();
    return F;
}

int TspSkinMessage::ShowDialog(TspMessageForm* F)
{
    const TScopeExit closed([this, F] {
        FShowAgainFlagValue = !(F->DisplayCheckBox && F->DisplayCheckBox->Checked());
        delete F;
    });
    return F->ShowModal();
}

int TspSkinMessage::MessageDlg(const String& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx)
{
    TspMessageForm* F = CreateCaptionMessageDialog(Msg, String(), DlgType, Buttons, -10001, -10001);
    F->SetHelpContext(HelpCtx);
    return ShowDialog(F);
}

int TspSkinMessage::MessageDlg2(const String& Msg, const String& ACaption, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                                int HelpCtx)
{
    TspMessageForm* F = CreateCaptionMessageDialog(Msg, ACaption, DlgType, Buttons, -10001, -10001);
    F->SetHelpContext(HelpCtx);
    return ShowDialog(F);
}
