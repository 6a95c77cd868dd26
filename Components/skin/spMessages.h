#pragma once
// The skinned message box: a modal dialog built on the fly with a label, an icon, a row of
// skinned buttons and, on request, a "do not display this message again" check box.
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinForm.h"
#include "platform/gui/ImgList.h"

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose };
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons MsgDlgBtn(TMsgDlgBtn b) { return 1u << b; }
constexpr TMsgDlgButtons mbOKCancel = (1u << mbOK) | (1u << mbCancel);
constexpr TMsgDlgButtons mbYesNoCancel = (1u << mbYes) | (1u << mbNo) | (1u << mbCancel);
constexpr TMsgDlgButtons mbAbortRetryIgnore = (1u << mbAbort) | (1u << mbRetry) | (1u << mbIgnore);

class TspMessageForm : public TForm {
    Q_OBJECT
public:
    TspMessageForm(TComponent* AOwner, int X, int Y);
    TspSkinForm* SF;
    TspSkinCheckRadioBox* DisplayCheckBox = nullptr;
    TspSkinStdLabel* Message = nullptr;
};

using TspMessageSetShowPosEvent = std::function<void(int& AX, int& AY, int AWidth, int AHeight)>;

class TspSkinMessage : public TComponent {
    Q_OBJECT
    Q_PROPERTY(TspSkinData* SkinData READ SkinData WRITE SetSkinData)
    Q_PROPERTY(TspSkinData* CtrlSkinData READ CtrlSkinData WRITE SetCtrlSkinData)
    Q_PROPERTY(QString ButtonSkinDataName READ ButtonSkinDataName WRITE SetButtonSkinDataName)
    Q_PROPERTY(QString MessageLabelSkinDataName READ MessageLabelSkinDataName WRITE SetMessageLabelSkinDataName)
public:
    explicit TspSkinMessage(TComponent* AOwner = nullptr);
    TspSkinData* SkinData() const { return FSD; }
    void SetSkinData(TspSkinData* v);
    TspSkinData* CtrlSkinData() const { return FCtrlFSD; }
    void SetCtrlSkinData(TspSkinData* v);
    String ButtonSkinDataName() const { return FButtonSkinDataName; }
    void SetButtonSkinDataName(const String& v) { FButtonSkinDataName = v; }
    String MessageLabelSkinDataName() const { return FMessageLabelSkinDataName; }
    void SetMessageLabelSkinDataName(const String& v) { FMessageLabelSkinDataName = v; }
    TFont* DefaultFont() const { return FDefaultFont; }
    void SetDefaultFont(TFont* v) { FDefaultFont->Assign(v); }
    TFont* DefaultButtonFont() const { return FDefaultButtonFont; }
    void SetDefaultButtonFont(TFont* v) { FDefaultButtonFont->Assign(v); }
    bool UseSkinFont() const { return FUseSkinFont; }
    void SetUseSkinFont(bool v) { FUseSkinFont = v; }
    bool AlphaBlend() const { return FAlphaBlend; }
    void SetAlphaBlend(bool v) { FAlphaBlend = v; }
    bool AlphaBlendAnimation() const { return FAlphaBlendAnimation; }
    void SetAlphaBlendAnimation(bool v) { FAlphaBlendAnimation = v; }
    int AlphaBlendValue() const { return FAlphaBlendValue; }
    void SetAlphaBlendValue(int v) { FAlphaBlendValue = v; }
    bool ShowAgainFlag() const { return FShowAgainFlag; }
    void SetShowAgainFlag(bool v) { FShowAgainFlag = v; }
    bool ShowAgainFlagValue() const { return FShowAgainFlagValue; }
    void SetShowAgainFlagValue(bool v) { FShowAgainFlagValue = v; }
    TspMessageSetShowPosEvent OnSetShowPos;

    // Each shows a modal box and returns the modal result of the button pressed. The Pos variants
    // put the box at (X, Y) and let OnSetShowPos move it; the Help variants name a help file; the
    // Custom ones show image AImageIndex of AImages; the Wide ones never show the check box.
    int MessageDlg(const String& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx);
    int MessageDlgPos(const String& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx, int X, int Y);
    int MessageDlgHelp(const String& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx,
                       const String& HelpFileName);
    int MessageDlg2(const String& Msg, const String& ACaption, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx);
    int MessageDlgHelp2(const String& Msg, const String& ACaption, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                        int HelpCtx, const String& HelpFileName);
    int CustomMessageDlg(const String& Msg, const String& ACaption, TCustomImageList* AImages, int AImageIndex,
                         TMsgDlgButtons Buttons, int HelpCtx);
    int CustomMessageDlgPos(const String& Msg, const String& ACaption, TCustomImageList* AImages, int AImageIndex,
                            TMsgDlgButtons Buttons, int HelpCtx, int X, int Y);
    int CustomMessageDlgHelp(const String& Msg, const String& ACaption, TCustomImageList* AImages, int AImageIndex,
                             TMsgDlgButtons Buttons, int HelpCtx, const String& HelpFileName);
    int WideMessageDlg(const String& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx);
    int WideMessageDlgPos(const String& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx, int X, int Y);

    // The captions the box uses, from the controls' skin strings or the built-in English texts.
    String GetButtonCaption(TMsgDlgBtn Btn) const;
    String GetDialogCaption(TMsgDlgType DlgType) const;
    String GetShowFlagCaption() const;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    TspMessageForm* CreateMessageDialog(const String& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int X, int Y);
    TspMessageForm* CreateCaptionMessageDialog(const String& Msg, const String& ACaption, TMsgDlgType DlgType,
                                               TMsgDlgButtons Buttons, int X, int Y);
    TspMessageForm* CreateCustomMessageDialog(const String& Msg, const String& ACaption, TCustomImageList* AImages,
                                              int AImageIndex, TMsgDlgButtons Buttons, int X, int Y);
    TspMessageForm* CreateWideMessageDialog(const String& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int X, int Y);
    // Sets the help context and file, moves a placed box through OnSetShowPos, shows it modally,
    // then reads the check box and frees the form (also when showing raises).
    int ShowDialog(TspMessageForm* F, int HelpCtx, const String& HelpFileName = String(), bool Placed = false);

private:
    enum class TPictureKind { SystemIcon, ImageList };
    TspMessageForm* BuildDialog(const String& Msg, const String& Caption, TMsgDlgType DlgType, TPictureKind Picture,
                                TCustomImageList* AImages, int AImageIndex, TMsgDlgButtons Buttons, bool CheckBox,
                                int X, int Y);
    // Drops the free notification of a store unless the other field still refers to it.
    void releaseStore(TspSkinData* Store);

    TspSkinData* FSD = nullptr;
    TspSkinData* FCtrlFSD = nullptr;
    String FButtonSkinDataName = QStringLiteral("button");
    String FMessageLabelSkinDataName = QStringLiteral("stdlabel");
    TFont* FDefaultFont;
    TFont* FDefaultButtonFont;
    bool FUseSkinFont = true, FAlphaBlend = false, FAlphaBlendAnimation = false;
    int FAlphaBlendValue = 200;
    bool FShowAgainFlag = false, FShowAgainFlagValue = false;
};
