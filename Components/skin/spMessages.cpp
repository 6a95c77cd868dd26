/*
 * Builds and runs skinned modal message boxes. Each public dialog call picks one of four Create
 * helpers, which differ in caption, picture and check box; all of them end in BuildDialog, which
 * lays out a TspMessageForm, and ShowDialog then runs the form, frees it and returns its modal
 * result. The skin stores, default fonts and "show again" settings live in the component and are
 * read while a box is being built, so they must be set before the call. The stores are not owned:
 * free notifications clear the pointers when a store is destroyed.
 */
#include "Components/skin/spMessages.h"
#include "platform/rtl/ScopeGuard.h"
#include <QApplication>
#include <QPixmap>
#include <QStyle>

namespace {
// One button kind: Name becomes the component name of the button, Key looks up the caption in the
// skin strings, and Caption is the text used when the skin has no string data.
struct ButtonInfo {
    const char* Name;
    TModalResult Result;
    const char* Key;
    const char* Caption;
};
// Indexed directly by TMsgDlgBtn, so the rows must stay in the order of that enumeration. Help has
// result 0, the VCL value for "no result", so pressing it leaves the box open.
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
// Indexed by TMsgDlgType in enumeration order. There is no row for mtCustom, the last value, so
// code must test for it before indexing.
const TypeInfo kTypes[] = {
    {"MSG_CAP_WARNING", "Warning", QStyle::SP_MessageBoxWarning},
    {"MSG_CAP_ERROR", "Error", QStyle::SP_MessageBoxCritical},
    {"MSG_CAP_INFORMATION", "Information", QStyle::SP_MessageBoxInformation},
    {"MSG_CAP_CONFIRM", "Confirm", QStyle::SP_MessageBoxQuestion},
};
const char* const kShowFlagCaption = "Do not display this message again";

// Gives both default fonts the same starting values; callers can later overwrite them through the
// setters, which assign into the existing font objects.
void initFont(TFont* f)
{
    f->SetName(QStringLiteral("Arial"));
    f->SetHeight(14);
    f->SetStyle(0);
}
}  // namespace

// An X below -10000 asks for a centred box, and Y is then ignored; any other X, including
// moderately negative ones on a monitor to the left, is taken as a real coordinate. Only the
// position matters here, because BuildDialog sets the size once it has measured the contents.
TspMessageForm::TspMessageForm(TComponent* AOwner, int X, int Y) : TForm(AOwner)
{
    SetBorderStyle(bsDialog);
    // With key preview on, the form sees keystrokes before the focused control does.
    SetKeyPreview(true);
    if (X < -10000)
        SetPosition(poScreenCenter);
    else
        SetBounds(X, Y, Width(), Height());
    SF = new TspSkinForm(this);
    SF->SetBorderIcons(0);
    SF->SetSizeable(false);
}

// The fonts become Qt children of this component, so they are freed with it and need no
// destructor.
TspSkinMessage::TspSkinMessage(TComponent* AOwner) : TComponent(AOwner), FDefaultFont(new TFont), FDefaultButtonFont(new TFont)
{
    FDefaultFont->setParent(this);
    FDefaultButtonFont->setParent(this);
    initFont(FDefaultFont);
    initFont(FDefaultButtonFont);
}

void TspSkinMessage::releaseStore(TspSkinData* Store)
{
    // The engine points both fields at one store: dropping the link for one of them would leave
    // the other unwarned when the store goes.
    if (Store && Store != FSD && Store != FCtrlFSD)
        Store->RemoveFreeNotification(this);
}

// The field is reassigned before releaseStore runs, because that method compares the old store
// with the current fields. If both fields hold A and this one changes to B, A still matches
// FCtrlFSD and keeps its notification; called earlier, the old store would always match and never
// be released.
void TspSkinMessage::SetSkinData(TspSkinData* v)
{
    TspSkinData* old = FSD;
    FSD = v;
    releaseStore(old);
    if (v)
        v->FreeNotification(this);
}

// Follows the same order as SetSkinData: assign first, then release the old store, then register
// with the new one.
void TspSkinMessage::SetCtrlSkinData(TspSkinData* v)
{
    TspSkinData* old = FCtrlFSD;
    FCtrlFSD = v;
    releaseStore(old);
    if (v)
        v->FreeNotification(this);
}

// The counterpart of the FreeNotification calls in the setters: without it a destroyed store would
// leave a dangling pointer for the next box to use.
void TspSkinMessage::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation != TOperation::opRemove)
        return;
    // Every field that refers to the freed store, not only the first.
    if (AComponent == FSD)
        FSD = nullptr;
    if (AComponent == FCtrlFSD)
        FCtrlFSD = nullptr;
}

String TspSkinMessage::GetButtonCaption(TMsgDlgBtn Btn) const
{
    if (FCtrlFSD && FCtrlFSD->ResourceStrData())
        return FCtrlFSD->ResourceStrData()->GetResStr(QString::fromLatin1(kButtons[Btn].Key));
    return QString::fromLatin1(kButtons[Btn].Caption);
}

String TspSkinMessage::GetDialogCaption(TMsgDlgType DlgType) const
{
    // Must come before the table lookup, since mtCustom has no row in kTypes.
    if (DlgType == mtCustom)
        return Application->Title();
    if (FCtrlFSD && FCtrlFSD->ResourceStrData())
        return FCtrlFSD->ResourceStrData()->GetResStr(QString::fromLatin1(kTypes[DlgType].Key));
    return QString::fromLatin1(kTypes[DlgType].Caption);
}

// Unlike the other two caption getters, this one also falls back to the built-in text when the
// skin returns an empty string.
String TspSkinMessage::GetShowFlagCaption() const
{
    if (FCtrlFSD && FCtrlFSD->ResourceStrData()) {
        const String s = FCtrlFSD->ResourceStrData()->GetResStr(QStringLiteral("MSG_CAP_SHOWFLAG"));
        if (!s.isEmpty())
            return s;
    }
    return QString::fromLatin1(kShowFlagCaption);
}

TspMessageForm* TspSkinMessage::CreateMessageDialog(const String& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                                                    int X, int Y)
{
    return BuildDialog(Msg, GetDialogCaption(DlgType), DlgType, TPictureKind::SystemIcon, nullptr, -1, Buttons, true, X, Y);
}

TspMessageForm* TspSkinMessage::CreateCaptionMessageDialog(const String& Msg, const String& ACaption,
                                                           TMsgDlgType DlgType, TMsgDlgButtons Buttons, int X, int Y)
{
    // Callers without a caption of their own get the one of the kind.
    return BuildDialog(Msg, !ACaption.isEmpty() ? ACaption : GetDialogCaption(DlgType), DlgType,
                       TPictureKind::SystemIcon, nullptr, -1, Buttons, true, X, Y);
}

// Passes mtCustom, so no standard icon is involved, and uses ACaption as given: an empty caption
// stays empty here.
TspMessageForm* TspSkinMessage::CreateCustomMessageDialog(const String& Msg, const String& ACaption,
                                                          TCustomImageList* AImages, int AImageIndex,
                                                          TMsgDlgButtons Buttons, int X, int Y)
{
    return BuildDialog(Msg, ACaption, mtCustom, TPictureKind::ImageList, AImages, AImageIndex, Buttons, true, X, Y);
}

TspMessageForm* TspSkinMessage::CreateWideMessageDialog(const String& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                                                        int X, int Y)
{
    return BuildDialog(Msg, GetDialogCaption(DlgType), DlgType, TPictureKind::SystemIcon, nullptr, -1, Buttons, false, X,
                       Y);
}

// The order of steps matters: the label is measured first, the client area is sized from it, the
// check box may enlarge that area, the width is clamped to the skin's limits, and only then are
// the buttons centred in the final width.
TspMessageForm* TspSkinMessage::BuildDialog(const String& Msg, const String& Caption, TMsgDlgType DlgType,
                                            TPictureKind Picture, TCustomImageList* AImages, int AImageIndex,
                                            TMsgDlgButtons Buttons, bool CheckBox, int X, int Y)
{
    // The form is owned by Application, but ShowDialog deletes it as soon as the modal loop ends.
    auto* F = new TspMessageForm(Application, X, Y);
    F->SF->SetSkinData(FSD);
    F->SF->SetMenusSkinData(FCtrlFSD);
    F->SF->SetAlphaBlend(FAlphaBlend);
    F->SF->SetAlphaBlendAnimation(FAlphaBlendAnimation);
    F->SF->SetAlphaBlendValue(FAlphaBlendValue);

    // Button width and the gap between buttons, in pixels. H is the button height when the skin
    // supplies none.
    const int W = 70, G = 10;
    int H = 25;
    if (FCtrlFSD && !FCtrlFSD->Empty) {
        const int idx = FCtrlFSD->GetControlIndex(FButtonSkinDataName);
        // A button entry of the skin gives the height of the buttons.
        if (auto* rec = dynamic_cast<TspDataSkinButtonControl*>(FCtrlFSD->CtrlList.value(idx)))
            H = rec->SkinRect.Bottom - rec->SkinRect.Top;
    }
    int n = 0;
    for (int b = mbYes; b <= mbClose; ++b)
        if (Buttons & (1u << b))
            ++n;
    // Width of the whole button row: three buttons take 3 * 70 + 2 * 10 = 230. The test for n
    // keeps an empty set at 0 instead of -10.
    const int R = n > 0 ? n * W + (n - 1) * G : 0;
    F->SetCaption(Caption);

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
    // Font, skin and auto-size are set before the caption, so Width and Height here are those of
    // the message text. The left edge of 50 clears a 32-pixel icon placed at 5.
    label->SetBounds(50, 15, label->Width(), label->Height());
    F->Message = label;
    const int labelRight = label->Left() + label->Width();

    // Centres a 32-pixel icon on the message: 16 is half its height. A label 20 high gives 15 + 10
    // - 16 = 9, which the system icon branch raises to 10.
    const int imageTop = label->Top() + label->Height() / 2 - 16;
    if (Picture == TPictureKind::SystemIcon) {
        // The desktop style's message-box picture; none for the custom kind.
        auto* image = new TImage(F);
        image->SetName(QStringLiteral("Image"));
        image->SetParent(F);
        if (DlgType != mtCustom) {
            const QPixmap pm = qApp->style()->standardIcon(kTypes[DlgType].Icon).pixmap(32, 32);
            TIcon icon;
            // The style may deliver a pixmap of another size, so the image is forced to 32 by 32
            // to match the bounds below.
            icon.SetImage(pm.toImage().scaled(32, 32));
            image->Picture()->SetGraphic(&icon);
        }
        image->SetBounds(5, std::max(10, imageTop), 32, 32);
    } else if (AImages && AImageIndex >= 0 && AImageIndex < AImages->Count()) {
        // Reached only with a list and an index inside it; otherwise the box simply has no
        // picture.
        auto* image = new TImage(F);
        image->SetName(QStringLiteral("Image"));
        image->SetParent(F);
        image->SetTransparent(true);
        TIcon icon;
        icon.SetImage(AImages->GetImage(AImageIndex));
        image->Picture()->SetGraphic(&icon);
        image->SetBounds(5, imageTop, AImages->Width(), AImages->Height());
    }

    // For a label of height h, the buttons start at h + 40, which is 25 below the end of the text
    // at h + 15.
    F->SetClientHeight(H + label->Height() + 50);
    F->SetClientWidth(std::max(R, labelRight) + 40);

    // The box needs both the caller's consent and FShowAgainFlag. The extra 40 pixels open a strip
    // between text and buttons: the check box spans h + 40 to h + 70 and the buttons move down to
    // h + 80.
    if (CheckBox && FShowAgainFlag) {
        F->SetClientHeight(F->ClientHeight() + 40);
        auto* box = new TspSkinCheckRadioBox(F);
        box->SetName(QStringLiteral("checkbox"));
        box->SetParent(F);
        box->SetDefaultHeight(30);
        // The tick means "do not show again", so it is the inverse of the stored value; ShowDialog
        // inverts it back.
        box->SetChecked(!FShowAgainFlagValue);
        box->SetDefaultFont(FDefaultFont);
        box->SetUseSkinFont(FUseSkinFont);
        box->SetSkinData(FCtrlFSD);
        box->SetCaption(GetShowFlagCaption());
        // Reached by Tab as the buttons are: a keyboard user can tick it too.
        box->SetTabStop(true);
        // The caption is measured in the font the box draws it with.
        TCanvas* canvas = F->Canvas();
        canvas->SetFont(FDefaultFont);
        // An index of -1 leaves rec null, so the caption is measured in the default font and
        // FCtrlFSD is not dereferenced.
        auto* rec = box->SkinIndex() != -1
                        ? dynamic_cast<TspDataSkinCheckRadioControl*>(FCtrlFSD->CtrlList.value(box->SkinIndex()))
                        : nullptr;
        if (rec && FUseSkinFont) {
            canvas->Font()->SetName(rec->FontName);
            canvas->Font()->SetHeight(rec->FontHeight);
        }
        // The box starts at 5 and is T + 55 wide, so it ends exactly at T + 60, the least client
        // width allowed here. A caption of 200 pixels needs a client width of 260.
        const int T = canvas->TextWidth(box->Caption());
        if (F->ClientWidth() < T + 60)
            F->SetClientWidth(T + 60);
        box->SetBounds(5, F->ClientHeight() - H - 50, T + 55, 30);
        F->DisplayCheckBox = box;
    }

    // Has to precede the button loop, which centres the row from ClientWidth.
    if (F->SF->GetMaxWidth() < F->Width())
        F->SetWidth(F->SF->GetMaxWidth());
    else if (F->Width() < F->SF->GetMinWidth())
        F->SetWidth(F->SF->GetMinWidth());

    // Picks by priority, not by position. Yes/No/Cancel gets Yes as default and Cancel as cancel
    // button; a lone OK serves as both. When the last choice is not in the set either, no button
    // gets the role: Abort/Retry/Ignore has Retry as default but no cancel button.
    const TMsgDlgBtn defaultBtn = (Buttons & MsgDlgBtn(mbOK)) ? mbOK : (Buttons & MsgDlgBtn(mbYes)) ? mbYes : mbRetry;
    const TMsgDlgBtn cancelBtn = (Buttons & MsgDlgBtn(mbCancel)) ? mbCancel : (Buttons & MsgDlgBtn(mbNo)) ? mbNo : mbOK;
    int x = (F->ClientWidth() - R) / 2;
    TspSkinButton* focusFirst = nullptr;
    // Buttons appear in enumeration order from left to right, whatever order the caller combined
    // the flags in.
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
        // The help context is read at the click, not now, because ShowDialog sets it only after
        // the form is built.
        if (b == mbHelp)
            btn->OnClick = [F](TObject*) { Application->HelpContext(F->HelpContext()); };
        // Starts with the leftmost button and switches to the default one if present: for
        // Abort/Retry/Ignore, Abort is replaced by Retry.
        if (!focusFirst || b == defaultBtn)
            focusFirst = btn;
        x += W + G;
    }
    // The box comes up with its default button focused: Space answers it as Enter does.
    if (focusFirst)
        F->SetActiveControl(focusFirst);
    F->Created();
    return F;
}

// Takes ownership of F, which must not be used after the call.
int TspSkinMessage::ShowDialog(TspMessageForm* F, int HelpCtx, const String& HelpFileName, bool Placed)
{
    // Runs after ShowModal's result has been obtained, and reads the check box before deleting the
    // form that holds it. A ticked box stores false; an unticked box, or a dialog without one,
    // stores true.
    const TScopeExit closed([this, F] {
        FShowAgainFlagValue = !(F->DisplayCheckBox && F->DisplayCheckBox->Checked());
        delete F;
    });
    F->SetHelpContext(HelpCtx);
    if (!HelpFileName.isEmpty())
        F->SetHelpFile(HelpFileName);
    // The handler receives the current position by reference and may change it; the size is passed
    // for information only and is kept.
    if (Placed && OnSetShowPos) {
        int x = F->Left(), y = F->Top();
        OnSetShowPos(x, y, F->Width(), F->Height());
        F->SetBounds(x, y, F->Width(), F->Height());
    }
    return F->ShowModal();
}

// Just under the -10000 limit tested in the TspMessageForm constructor, so passing it as X selects
// screen centring.
constexpr int kCentred = -10001;

int TspSkinMessage::MessageDlg(const String& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx)
{
    return ShowDialog(CreateMessageDialog(Msg, DlgType, Buttons, kCentred, kCentred), HelpCtx);
}

// The final true marks the box as placed, which lets OnSetShowPos adjust the coordinates before it
// is shown.
int TspSkinMessage::MessageDlgPos(const String& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx, int X,
                                  int Y)
{
    return ShowDialog(CreateMessageDialog(Msg, DlgType, Buttons, X, Y), HelpCtx, String(), true);
}

int TspSkinMessage::MessageDlgHelp(const String& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx,
                                   const String& HelpFileName)
{
    return ShowDialog(CreateMessageDialog(Msg, DlgType, Buttons, kCentred, kCentred), HelpCtx, HelpFileName);
}

int TspSkinMessage::MessageDlg2(const String& Msg, const String& ACaption, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                                int HelpCtx)
{
    return ShowDialog(CreateCaptionMessageDialog(Msg, ACaption, DlgType, Buttons, kCentred, kCentred), HelpCtx);
}

int TspSkinMessage::MessageDlgHelp2(const String& Msg, const String& ACaption, TMsgDlgType DlgType,
                                    TMsgDlgButtons Buttons, int HelpCtx, const String& HelpFileName)
{
    return ShowDialog(CreateCaptionMessageDialog(Msg, ACaption, DlgType, Buttons, kCentred, kCentred), HelpCtx,
                      HelpFileName);
}

int TspSkinMessage::CustomMessageDlg(const String& Msg, const String& ACaption, TCustomImageList* AImages,
                                     int AImageIndex, TMsgDlgButtons Buttons, int HelpCtx)
{
    return ShowDialog(CreateCustomMessageDialog(Msg, ACaption, AImages, AImageIndex, Buttons, kCentred, kCentred),
                      HelpCtx);
}

int TspSkinMessage::CustomMessageDlgPos(const String& Msg, const String& ACaption, TCustomImageList* AImages,
                                        int AImageIndex, TMsgDlgButtons Buttons, int HelpCtx, int X, int Y)
{
    return ShowDialog(CreateCustomMessageDialog(Msg, ACaption, AImages, AImageIndex, Buttons, X, Y), HelpCtx, String(),
                      true);
}

int TspSkinMessage::CustomMessageDlgHelp(const String& Msg, const String& ACaption, TCustomImageList* AImages,
                                         int AImageIndex, TMsgDlgButtons Buttons, int HelpCtx,
                                         const String& HelpFileName)
{
    return ShowDialog(CreateCustomMessageDialog(Msg, ACaption, AImages, AImageIndex, Buttons, kCentred, kCentred),
                      HelpCtx, HelpFileName);
}

int TspSkinMessage::WideMessageDlg(const String& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx)
{
    return ShowDialog(CreateWideMessageDialog(Msg, DlgType, Buttons, kCentred, kCentred), HelpCtx);
}

int TspSkinMessage::WideMessageDlgPos(const String& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx,
                                      int X, int Y)
{
    return ShowDialog(CreateWideMessageDialog(Msg, DlgType, Buttons, X, Y), HelpCtx);
}
