// The skinned message box: results, default and cancel buttons, the show-again check box.
#include "Components/skin/spMessages.h"
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <gtest/gtest.h>

namespace {
// Presses what the case asks for once the modal box is up, and records what the box looked like.
struct Seen {
    QString checkCaption;
    bool checkStartsTicked = false;
    bool hasCheck = false;
    QString defaultButton, cancelButton;
};

TspSkinButton* button(TCustomForm* f, const char* name) { return dynamic_cast<TspSkinButton*>(f->FindComponent(name)); }

void installPresser(std::function<void(TspMessageForm*)> press, Seen& seen)
{
    TCustomForm::OnModalShownHook = [press, &seen](TCustomForm* f) {
        auto* mf = dynamic_cast<TspMessageForm*>(f);
        ASSERT_NE(mf, nullptr);
        seen.hasCheck = mf->DisplayCheckBox != nullptr;
        if (mf->DisplayCheckBox) {
            seen.checkCaption = mf->DisplayCheckBox->Caption();
            seen.checkStartsTicked = mf->DisplayCheckBox->Checked();
        }
        for (int i = 0; i < mf->ComponentCount(); ++i)
            if (auto* b = dynamic_cast<TspSkinButton*>(mf->Components(i))) {
                if (b->Default()) seen.defaultButton = b->Name();
                if (b->Cancel()) seen.cancelButton = b->Name();
            }
        press(mf);
    };
}
}  // namespace

class SkinMessage : public ::testing::Test {
protected:
    void TearDown() override { TCustomForm::OnModalShownHook = nullptr; }
};

TEST_F(SkinMessage, ReturnsPressedButtonAndChoosesDefaultAndCancelButtons)
{
    struct Case {
        TMsgDlgButtons buttons;
        std::function<void(TspMessageForm*)> press;
        int result;
        const char* defaultBtn;
        const char* cancelBtn;
    };
    auto click = [](const char* n) { return [n](TspMessageForm* f) { button(f, n)->Click(); }; };
    // A key pressed on the box's window, through the platform's key dispatch.
    auto key = [](int vk) {
        return [vk](TspMessageForm* f) {
            QKeyEvent press(QEvent::KeyPress, vk == VK_RETURN ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier,
                            vk == VK_RETURN ? QStringLiteral("\r") : QStringLiteral("\x1b"));
            QCoreApplication::sendEvent(f->Handle(), &press);
        };
    };
    const std::vector<Case> cases = {
        {MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), click("No"), mrNo, "Yes", "No"},
        {MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), key(VK_RETURN), mrYes, "Yes", "No"},
        {MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), key(VK_ESCAPE), mrNo, "Yes", "No"},
        {mbOKCancel, key(VK_ESCAPE), mrCancel, "OK", "Cancel"},
        {mbOKCancel, key(VK_RETURN), mrOk, "OK", "Cancel"},
        {mbYesNoCancel, key(VK_ESCAPE), mrCancel, "Yes", "Cancel"},
        {MsgDlgBtn(mbOK), key(VK_ESCAPE), mrOk, "OK", "OK"},
        {mbAbortRetryIgnore, click("Ignore"), mrIgnore, "Retry", ""},
        {mbAbortRetryIgnore, key(VK_RETURN), mrRetry, "Retry", ""},
        // Neither choice is in the set: no default and no cancel button.
        {MsgDlgBtn(mbYesToAll) | MsgDlgBtn(mbClose), click("YesToAll"), mrYesToAll, "", ""},
    };
    for (const Case& c : cases) {
        TComponent owner;
        auto* msg = new TspSkinMessage(&owner);
        Seen seen;
        installPresser(c.press, seen);
        const int r = msg->MessageDlg2("Continue the last tasks?", "quillory", mtConfirmation, c.buttons, 0);
        EXPECT_EQ(r, c.result) << c.buttons;
        EXPECT_EQ(seen.defaultButton, QString::fromLatin1(c.defaultBtn)) << c.buttons;
        EXPECT_EQ(seen.cancelButton, QString::fromLatin1(c.cancelBtn)) << c.buttons;
        EXPECT_FALSE(seen.hasCheck);
    }
}

TEST_F(SkinMessage, ShowAgainCheckBox)
{
    struct Case {
        bool valueBefore;
        bool tick;          // toggle the box before pressing OK
        bool skinCaption;   // the controls' skin has its own text
        bool startsTicked;
        bool valueAfter;
        const char* caption;
    };
    const std::vector<Case> cases = {
        {true, true, false, false, false, "Do not display this message again"},
        {true, false, false, false, true, "Do not display this message again"},
        {false, false, true, true, false, "Nicht mehr anzeigen"},
        {false, true, true, true, true, "Nicht mehr anzeigen"},
    };
    for (const Case& c : cases) {
        TComponent owner;
        auto* msg = new TspSkinMessage(&owner);
        auto* skin = new TspSkinData(&owner);
        auto* strings = new TspResourceStrData(&owner);
        if (c.skinCaption) {
            strings->SetResStr("MSG_CAP_SHOWFLAG", "Nicht mehr anzeigen");
            strings->SetResStr("MSG_BTN_OK", "OK");
            skin->SetResourceStrData(strings);
        }
        msg->SetCtrlSkinData(skin);
        msg->SetSkinData(skin);
        msg->SetShowAgainFlag(true);
        msg->SetShowAgainFlagValue(c.valueBefore);
        Seen seen;
        installPresser([&](TspMessageForm* f) {
            if (c.tick)
                f->DisplayCheckBox->SetChecked(!f->DisplayCheckBox->Checked());
            button(f, "OK")->Click();
        }, seen);
        EXPECT_EQ(msg->MessageDlg2("Text", "App", mtWarning, MsgDlgBtn(mbOK), 0), mrOk);
        EXPECT_TRUE(seen.hasCheck);
        EXPECT_EQ(seen.checkCaption, QString::fromLatin1(c.caption));
        EXPECT_EQ(seen.checkStartsTicked, c.startsTicked);
        EXPECT_EQ(msg->ShowAgainFlagValue(), c.valueAfter);
    }
}

TEST_F(SkinMessage, EmptySkinStringFallsBackToBuiltInCheckBoxText)
{
    TComponent owner;
    auto* msg = new TspSkinMessage(&owner);
    auto* skin = new TspSkinData(&owner);
    auto* strings = new TspResourceStrData(&owner);
    TStringList none;  // strings without the built-in lines
    strings->SetResStrings(&none);
    skin->SetResourceStrData(strings);
    msg->SetCtrlSkinData(skin);
    EXPECT_EQ(msg->GetShowFlagCaption(), "Do not display this message again");
    EXPECT_EQ(msg->GetDialogCaption(mtError), "");  // a skin with strings answers for the captions
    msg->SetCtrlSkinData(nullptr);
    EXPECT_EQ(msg->GetDialogCaption(mtError), "Error");
    EXPECT_EQ(msg->GetButtonCaption(mbNoToAll), "N&oToAll");
}

TEST_F(SkinMessage, DefaultsAfterCreation)
{
    TComponent owner;
    auto* msg = new TspSkinMessage(&owner);
    EXPECT_FALSE(msg->ShowAgainFlag());
    EXPECT_FALSE(msg->AlphaBlend());
    EXPECT_EQ(msg->AlphaBlendValue(), 200);
    EXPECT_EQ(msg->ButtonSkinDataName(), "button");
    EXPECT_EQ(msg->MessageLabelSkinDataName(), "stdlabel");
    EXPECT_EQ(msg->DefaultFont()->Name(), "Arial");
    EXPECT_EQ(msg->DefaultFont()->Height(), 14);
    EXPECT_TRUE(msg->UseSkinFont());
    EXPECT_EQ(msg->Owner(), &owner);
}
