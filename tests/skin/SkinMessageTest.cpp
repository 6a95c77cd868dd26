// The skinned message box: results, default and cancel buttons, the show-again check box.
#include "Components/skin/spMessages.h"
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMap>
#include <QWidget>
#include <gtest/gtest.h>

namespace {
// Presses what the case asks for once the modal box is up, and records what the box looked like.
struct Seen {
    QString checkCaption;
    bool checkStartsTicked = false;
    bool hasCheck = false;
    // Both names stay empty when the box has no button so flagged, and the cases expect an empty
    // name then. One button may hold both roles, as OK does when it stands alone.
    QString defaultButton, cancelButton;
};

// The cast gives null when the component found is not a skin button. The callers click the result
// straight away, so a case may name only buttons of its own set.
TspSkinButton* button(TCustomForm* f, const char* name) { return dynamic_cast<TspSkinButton*>(f->FindComponent(name)); }

// Copies press into the hook but keeps only a reference to seen, so seen must outlive the dialog
// call that follows. The hook runs while that call is still modal, so press has to end the box or
// the call does not return.
void installPresser(std::function<void(TspMessageForm*)> press, Seen& seen)
{
    TCustomForm::OnModalShownHook = [press, &seen](TCustomForm* f) {
        auto* mf = dynamic_cast<TspMessageForm*>(f);
        // A fatal assertion returns from this lambda only, not from the test that shows the box.
        ASSERT_NE(mf, nullptr);
        // Everything is recorded before press runs, because press may toggle the check box or
        // close the form.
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
    // The hook is static and refers to locals of the test that set it, so it must be gone before
    // the next test shows a form. TearDown also runs after a failed assertion.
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
    // The inner lambda keeps the pointer, not a copy of the text. That holds because the names are
    // string literals, which live as long as the program.
    auto click = [](const char* n) { return [n](TspMessageForm* f) { button(f, n)->Click(); }; };
    // A key pressed on the box's window, through the platform's key dispatch.
    auto key = [](int vk) {
        return [vk](TspMessageForm* f) {
            QKeyEvent press(QEvent::KeyPress, vk == VK_RETURN ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier,
                            vk == VK_RETURN ? QStringLiteral("\r") : QStringLiteral("\x1b"));
            // sendEvent delivers at once and does not take ownership, so the event can live on the
            // stack.
            QCoreApplication::sendEvent(f->Handle(), &press);
        };
    };
    // The rows pin down the choice: Yes, OK or Retry becomes the default, and Cancel is preferred
    // to No as the cancel button. OK alone takes both roles, so Escape gives mrOk there, while
    // Abort, Retry and Ignore have no cancel button.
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
        // A fresh owner for each row frees the message component at the end of the pass, so no
        // settings carry over.
        TComponent owner;
        auto* msg = new TspSkinMessage(&owner);
        Seen seen;
        installPresser(c.press, seen);
        // Returns only after the press has closed the box, so seen is already filled when the
        // checks below read it.
        const int r = msg->MessageDlg2("Continue the last tasks?", "quillory", mtConfirmation, c.buttons, 0);
        EXPECT_EQ(r, c.result) << c.buttons;
        EXPECT_EQ(seen.defaultButton, QString::fromLatin1(c.defaultBtn)) << c.buttons;
        EXPECT_EQ(seen.cancelButton, QString::fromLatin1(c.cancelBtn)) << c.buttons;
        // ShowAgainFlag was not set here, and without it the box has no check box.
        EXPECT_FALSE(seen.hasCheck);
    }
}

TEST_F(SkinMessage, ShowAgainCheckBox)
{
    // The box's tick is the opposite of the flag's value: true (keep showing) starts unticked,
    // false starts ticked. In the first row true starts unticked, the toggle ticks it, and the
    // value comes back false. In the last row false starts ticked, the toggle clears it, and the
    // value comes back true.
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
        // Without this step the skin is still assigned but has no strings attached, so those rows
        // test the built-in caption with a skin present.
        if (c.skinCaption) {
            strings->SetResStr("MSG_CAP_SHOWFLAG", "Nicht mehr anzeigen");
            strings->SetResStr("MSG_BTN_OK", "OK");
            skin->SetResourceStrData(strings);
        }
        // The check box caption is read through the controls' skin, so the strings must hang on
        // the store given here.
        msg->SetCtrlSkinData(skin);
        msg->SetSkinData(skin);
        msg->SetShowAgainFlag(true);
        msg->SetShowAgainFlagValue(c.valueBefore);
        Seen seen;
        // Captures the loop's c by reference, which is enough because the hook fires only inside
        // the MessageDlg2 call of the same pass.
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
    // The check box text falls back to the built-in one when the skin's strings lack it. The
    // dialog caption below does not, and comes back empty from the same strings.
    EXPECT_EQ(msg->GetShowFlagCaption(), "Do not display this message again");
    EXPECT_EQ(msg->GetDialogCaption(mtError), "");  // a skin with strings answers for the captions
    // With no controls' skin the built-in captions answer again, so the same mtError query now
    // gives a text.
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
    // The blend value has its own default, even though blending itself starts switched off.
    EXPECT_EQ(msg->AlphaBlendValue(), 200);
    EXPECT_EQ(msg->ButtonSkinDataName(), "button");
    EXPECT_EQ(msg->MessageLabelSkinDataName(), "stdlabel");
    EXPECT_EQ(msg->DefaultFont()->Name(), "Arial");
    EXPECT_EQ(msg->DefaultFont()->Height(), 14);
    EXPECT_TRUE(msg->UseSkinFont());
    // The component belongs to its owner, so the raw pointer needs no delete in these tests.
    EXPECT_EQ(msg->Owner(), &owner);
}

namespace {
// What a shown box looked like: its client size and place, its caption, its picture and the
// places of its buttons, the label and the check box.
struct Layout {
    int clientWidth = 0, clientHeight = 0, width = 0, left = 0, top = 0, maxWidth = 0;
    QString caption;
    // These defaults describe a box with no image component. An image component without a graphic
    // gives hasImage true with imageEmpty true, and the variant cases tell the two apart.
    bool hasImage = false, imageEmpty = true;
    // A rectangle left null means the control was absent; the tests ask check.isNull() for that.
    QRect image, label, check;
    // Keyed by component name, so iterating gives alphabetical order, not the order of the row.
    // Read the left edges to learn the order on screen.
    QMap<QString, QRect> buttons;
    int helpContext = 0;
    // buttonFont holds name and height of the first button's default font, for example "Courier
    // 19".
    QString helpFile, buttonFont;
};

// Shows the box through Show and records its layout; the first button of the row closes it.
Layout layoutOf(const std::function<int()>& Show)
{
    // The hook fills this local by reference while Show is still running, so it is complete once
    // Show returns.
    Layout l;
    TCustomForm::OnModalShownHook = [&l](TCustomForm* f) {
        auto* mf = dynamic_cast<TspMessageForm*>(f);
        ASSERT_NE(mf, nullptr);
        l.clientWidth = mf->ClientWidth();
        l.clientHeight = mf->ClientHeight();
        l.width = mf->Width();
        l.left = mf->Left();
        l.top = mf->Top();
        l.maxWidth = mf->SF->GetMaxWidth();
        l.caption = mf->Caption();
        l.helpContext = mf->HelpContext();
        l.helpFile = mf->HelpFile();
        auto rectOf = [](TControl* c) { return QRect(c->Left(), c->Top(), c->Width(), c->Height()); };
        l.label = rectOf(mf->Message);
        if (mf->DisplayCheckBox)
            l.check = rectOf(mf->DisplayCheckBox);
        if (auto* image = dynamic_cast<TImage*>(mf->FindComponent("Image"))) {
            l.hasImage = true;
            // A missing graphic counts as empty, and testing for it first keeps Empty() from being
            // called on null.
            l.imageEmpty = !image->Picture()->Graphic() || image->Picture()->Graphic()->Empty();
            l.image = rectOf(image);
        }
        TspSkinButton* first = nullptr;
        for (int i = 0; i < mf->ComponentCount(); ++i)
            if (auto* b = dynamic_cast<TspSkinButton*>(mf->Components(i))) {
                l.buttons[b->Name()] = rectOf(b);
                if (!first) {
                    first = b;
                    l.buttonFont = QStringLiteral("%1 %2").arg(b->DefaultFont()->Name()).arg(b->DefaultFont()->Height());
                }
            }
        // A box shown with an empty button set has nothing to click, so the modal result is set
        // directly. Otherwise Show would wait without end.
        if (first)
            first->Click();
        else
            mf->SetModalResult(mrCancel);
    };
    Show();
    // Cleared before returning because the hook still refers to l.
    TCustomForm::OnModalShownHook = nullptr;
    return l;
}

// A text that the message label shows exactly Width pixels wide in the box's default font.
QString textOfWidth(int Width)
{
    // The form is never shown; it only gives the label a parent so that it can size itself.
    TForm f(nullptr);
    auto* label = new TspSkinStdLabel(&f);
    label->SetParent(&f);
    TspSkinMessage probe;
    label->SetFont(probe.DefaultFont());
    label->SetDefaultFont(probe.DefaultFont());
    // Auto size makes the label's width follow its caption, which turns the label into the
    // measuring tool.
    label->SetAutoSize(true);
    // The wide letter gives coarse steps and the narrow one fine steps, up to 39 and 59 of them.
    // The first mix that hits the width is taken.
    for (int wide = 0; wide < 40; ++wide)
        for (int narrow = 0; narrow < 60; ++narrow) {
            const QString text = QString(wide, QLatin1Char('m')) + QString(narrow, QLatin1Char('i'));
            label->SetCaption(text);
            if (label->Width() == Width)
                return text;
        }
    // A null string tells the caller that no mix fits with the installed font; the caller asserts
    // on it.
    return QString();
}
}  // namespace

TEST_F(SkinMessage, ButtonRowAndClientSizeFollowTheMessage)
{
    // A fixed label width lets the checks below use plain numbers whatever font the machine has.
    const QString text200 = textOfWidth(200);
    ASSERT_FALSE(text200.isEmpty()) << "no text of 200 pixels in the default font";
    TComponent owner;
    auto* msg = new TspSkinMessage(&owner);

    const Layout yesNo = layoutOf([&] {
        return msg->MessageDlg2(text200, "App", mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), 0);
    });
    EXPECT_EQ(yesNo.label.width(), 200);
    EXPECT_EQ(yesNo.clientWidth, 290);  // max(2 x 70 + 10, 50 + 200) + 40
    // The row is centred: two buttons of 70 with a gap of 10 take 150, and (290 - 150) / 2 = 70.
    // The second starts at 70 + 70 + 10 = 150. The top leaves the height of 25 plus a margin of 10
    // below it.
    EXPECT_EQ(yesNo.buttons.value("Yes"), QRect(70, yesNo.clientHeight - 35, 70, 25));
    EXPECT_EQ(yesNo.buttons.value("No"), QRect(150, yesNo.clientHeight - 35, 70, 25));
    EXPECT_EQ(yesNo.clientHeight, 25 + yesNo.label.height() + 50);
    EXPECT_EQ(yesNo.caption, "App");
    EXPECT_TRUE(yesNo.hasImage && !yesNo.imageEmpty);
    // The picture is centred on the label, whose text starts at 15, but goes no higher than 10. A
    // label 14 high gives 15 + 7 - 16 = 6, so 10 is used; one 60 high gives 29.
    EXPECT_EQ(yesNo.image, QRect(5, std::max(10, 15 + yesNo.label.height() / 2 - 16), 32, 32));

    // A short message: the row of five buttons sets the width.
    const Layout five = layoutOf([&] {
        return msg->MessageDlg2("x", "App", mtWarning,
                                mbAbortRetryIgnore | MsgDlgBtn(mbAll) | MsgDlgBtn(mbHelp), 0);
    });
    // The row is 390 wide and wins over the short text, so the box is 430. Centring starts the row
    // at (430 - 390) / 2 = 20, and each button follows 80 further on.
    EXPECT_EQ(five.clientWidth, 5 * 70 + 4 * 10 + 40);
    QList<int> xs;
    for (const char* n : {"Abort", "Retry", "Ignore", "All", "Help"})
        xs << five.buttons.value(n).left();
    EXPECT_EQ(xs, QList<int>({20, 100, 180, 260, 340}));

    // No buttons at all: the label alone sets the width.
    const Layout none = layoutOf([&] { return msg->MessageDlg2(text200, "App", mtError, 0, 0); });
    // 50 + 200 + 40, the same as the Yes/No box, because the label was the wider part there too.
    EXPECT_EQ(none.clientWidth, 290);
    EXPECT_TRUE(none.buttons.isEmpty());
}

TEST_F(SkinMessage, ButtonHeightComesFromAButtonEntryOfTheControlsSkin)
{
    struct Case {
        const char* name;
        int recordHeight;    // 0: no store; -1: a store whose "button" is no button entry
        int buttonHeight;
    };
    for (const Case& c : std::vector<Case>{{"no skin", 0, 25}, {"a button entry of 21", 21, 21},
                                           {"an entry of another kind", -1, 25}}) {
        SCOPED_TRACE(c.name);
        TComponent owner;
        auto* msg = new TspSkinMessage(&owner);
        if (c.recordHeight != 0) {
            auto* store = new TspSkinData(&owner);
            // Both records carry the name "button"; only their type differs. This shows that the
            // box checks the kind of entry and not just its name.
            TspDataSkinCustomControl* rec =
                c.recordHeight > 0 ? new TspDataSkinButtonControl : new TspDataSkinCustomControl;
            rec->IDName = QStringLiteral("button");
            // The entry of the other kind is 24 high, not 25, so a box that wrongly used it would
            // differ from the default height expected.
            rec->SkinRect = Rect(0, 0, 60, c.recordHeight > 0 ? c.recordHeight : 24);
            store->CtrlList.append(rec);
            store->Empty = false;
            msg->SetCtrlSkinData(store);
        }
        const Layout l = layoutOf([&] { return msg->MessageDlg2("Text", "App", mtInformation, MsgDlgBtn(mbOK), 0); });
        // (A button with an entry of its skin takes that entry's height itself, whatever the box chose.)
        if (c.recordHeight >= 0) {
            EXPECT_EQ(l.buttons.value("OK").height(), c.buttonHeight);
        }
        // The box's chosen height shows in the layout as well: with 21 the button's top is 31
        // above the bottom edge, with 25 it is 35.
        EXPECT_EQ(l.buttons.value("OK").top(), l.clientHeight - c.buttonHeight - 10);
        EXPECT_EQ(l.clientHeight, c.buttonHeight + l.label.height() + 50);
    }
}

TEST_F(SkinMessage, CaptionAndPictureOfEachVariant)
{
    TComponent owner;
    auto* msg = new TspSkinMessage(&owner);
    auto* images = new TImageList(&owner);
    // A size other than 32 x 32 shows whether the picture came from the list or from the message
    // kind.
    images->SetWidth(24);
    images->SetHeight(20);
    for (QColor c : {QColor(Qt::red), QColor(Qt::blue)}) {
        QImage img(24, 20, QImage::Format_ARGB32);
        img.fill(c);
        images->AddImage(img);
    }
    // The title is global to the program, so it is put back at the end for the tests that follow.
    Application->SetTitle(QStringLiteral("Quillory title"));
    struct Case {
        const char* name;
        std::function<int()> show;
        const char* caption;
        bool hasImage, imageEmpty;
        QSize imageSize;
    };
    // The list holds two images, so index 1 is the last valid one and index 2 the first outside
    // it.
    const std::vector<Case> cases = {
        {"custom kind: the program's title and no picture",
         [&] { return msg->MessageDlg("m", mtCustom, MsgDlgBtn(mbOK), 0); }, "Quillory title", true, true, {32, 32}},
        {"error kind", [&] { return msg->MessageDlg("m", mtError, MsgDlgBtn(mbOK), 0); }, "Error", true, false, {32, 32}},
        {"own caption", [&] { return msg->MessageDlgHelp2("m", "Mine", mtInformation, MsgDlgBtn(mbOK), 3, "h.chm"); },
         "Mine", true, false, {32, 32}},
        {"image of the list", [&] { return msg->CustomMessageDlg("m", "Pic", images, 1, MsgDlgBtn(mbOK), 0); }, "Pic",
         true, false, {24, 20}},
        {"index outside the list: no picture",
         [&] { return msg->CustomMessageDlg("m", "Pic", images, 2, MsgDlgBtn(mbOK), 0); }, "Pic", false, true, {}},
        {"no list: no picture", [&] { return msg->CustomMessageDlg("m", "Pic", nullptr, 0, MsgDlgBtn(mbOK), 0); }, "Pic",
         false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Layout l = layoutOf(c.show);
        EXPECT_EQ(l.caption, QString::fromLatin1(c.caption));
        EXPECT_EQ(l.hasImage, c.hasImage);
        EXPECT_EQ(l.imageEmpty, c.imageEmpty);
        if (c.hasImage) {
            EXPECT_EQ(l.image.size(), c.imageSize);
        }
    }
    Application->SetTitle(QString());
}

TEST_F(SkinMessage, PlacedBoxesGoWhereTheCallerSays)
{
    TComponent owner;
    auto* msg = new TspSkinMessage(&owner);
    QList<int> asked;
    // x and y are references, and the box goes where the handler leaves them: 100 + 5 and 120 + 7.
    // The width passed in is that of the whole window, not of its client area.
    msg->OnSetShowPos = [&](int& x, int& y, int w, int h) {
        asked = {x, y, w, h};
        x += 5;
        y += 7;
    };
    const Layout placed = layoutOf([&] { return msg->MessageDlgPos("m", mtWarning, MsgDlgBtn(mbOK), 0, 100, 120); });
    EXPECT_EQ(asked.mid(0, 2), QList<int>({100, 120}));
    EXPECT_EQ(asked.value(2), placed.width);
    EXPECT_EQ(placed.left, 105);
    EXPECT_EQ(placed.top, 127);

    // The wide variant places the box without asking, and never shows the check box.
    asked.clear();
    msg->SetShowAgainFlag(true);
    // Starts at false so that the change to true made by the wide variant can be seen afterwards.
    msg->SetShowAgainFlagValue(false);
    const Layout wide = layoutOf([&] { return msg->WideMessageDlgPos("m", mtWarning, MsgDlgBtn(mbOK), 0, 30, 40); });
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(wide.left, 30);
    EXPECT_EQ(wide.top, 40);
    EXPECT_TRUE(wide.check.isNull());
    EXPECT_TRUE(msg->ShowAgainFlagValue()) << "no box to tick: keep showing";
}

// The custom variants with a place or a help file, the wide variant, and the buttons' own font.
TEST_F(SkinMessage, CustomAndWideVariantsAndTheButtonFont)
{
    TComponent owner;
    auto* msg = new TspSkinMessage(&owner);
    auto* images = new TImageList(&owner);
    images->SetWidth(24);
    images->SetHeight(20);
    QImage img(24, 20, QImage::Format_ARGB32);
    img.fill(Qt::red);
    images->AddImage(img);
    TFont font;
    font.SetName(QStringLiteral("Courier"));
    font.SetHeight(19);
    msg->SetDefaultButtonFont(&font);
    msg->SetShowAgainFlag(true);
    QList<int> asked;
    // Stays installed for all cases, so a variant without a place that called it would be caught
    // by the empty-list check.
    msg->OnSetShowPos = [&](int& x, int& y, int, int) {
        asked = {x, y};
        x += 5;
        y += 7;
    };
    struct Case {
        const char* name;
        std::function<int()> show;
        const char* caption;
        // hasImage here asks for a picture with content, stricter than the layout's field of that
        // name.
        bool placed, hasCheck, hasImage;
        int help;
        const char* helpFile;
    };
    const std::vector<Case> cases = {
        {"custom, placed", [&] { return msg->CustomMessageDlgPos("m", "Pic", images, 0, MsgDlgBtn(mbOK), 2, 60, 70); },
         "Pic", true, true, true, 2, ""},
        {"custom with help", [&] { return msg->CustomMessageDlgHelp("m", "Pic", images, 0, MsgDlgBtn(mbOK), 5, "x.chm"); },
         "Pic", false, true, true, 5, "x.chm"},
        {"wide", [&] { return msg->WideMessageDlg("m", mtError, MsgDlgBtn(mbOK), 4); }, "Error", false, false, true, 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is shared by the cases, so a place recorded by an earlier one must not count
        // for this one.
        asked.clear();
        const Layout l = layoutOf(c.show);
        EXPECT_EQ(l.caption, QString::fromLatin1(c.caption));
        EXPECT_EQ(l.helpContext, c.help);
        EXPECT_EQ(l.helpFile, QString::fromLatin1(c.helpFile));
        EXPECT_EQ(!l.check.isNull(), c.hasCheck);
        EXPECT_EQ(l.hasImage && !l.imageEmpty, c.hasImage);
        EXPECT_EQ(l.buttonFont, QStringLiteral("Courier 19"));
        if (c.placed) {
            EXPECT_EQ(asked, (QList<int>{60, 70}));
            EXPECT_EQ(QPoint(l.left, l.top), QPoint(65, 77));
        } else {
            EXPECT_TRUE(asked.isEmpty());
            // Halving drops the odd pixel, as 301 / 2 gives 150, so the centre may be off by one.
            EXPECT_NEAR(l.left + l.width / 2, Screen->Width() / 2, 1);
        }
    }
}

TEST_F(SkinMessage, CheckBoxCaptionWidensTheBoxWithinItsMaximum)
{
    enum Width { ByMessage, ByCaption, ByMaximum };
    struct Case {
        const char* name;
        int words;
        Width width;
    };
    for (const Case& c : std::vector<Case>{{"short caption: the message sets the width", 1, ByMessage},
                                           {"long caption: the caption sets the width", 12, ByCaption},
                                           {"caption wider than the screen: the maximum", 400, ByMaximum}}) {
        SCOPED_TRACE(c.name);
        TComponent owner;
        auto* msg = new TspSkinMessage(&owner);
        auto* skin = new TspSkinData(&owner);
        auto* strings = new TspResourceStrData(&owner);
        QStringList words;
        for (int i = 0; i < c.words; ++i)
            words << QStringLiteral("silence");
        const QString caption = words.join(QLatin1Char(' '));
        strings->SetResStr("MSG_CAP_SHOWFLAG", caption);
        skin->SetResourceStrData(strings);
        msg->SetCtrlSkinData(skin);
        msg->SetShowAgainFlag(true);
        msg->SetShowAgainFlagValue(true);
        // The bitmap is there only for its canvas, which measures the caption in the font the box
        // uses by default.
        TBitmap probe(1, 1);
        probe.Canvas()->SetFont(msg->DefaultFont());
        const int T = probe.Canvas()->TextWidth(caption);

        const Layout l = layoutOf([&] {
            return msg->MessageDlg2(QStringLiteral("A message of some length"), "App", mtWarning, MsgDlgBtn(mbOK), 0);
        });
        // The width without a check box: 50 to the left of the label's text, the label, and 40
        // more. The single button's row is narrower than this.
        const int plain = 50 + l.label.width() + 40;
        // The check box starts at 5 and is 55 wider than its text, so its right edge is T + 60,
        // the client width a long caption asks for. The rectangle keeps that width even when the
        // box stops at its maximum.
        EXPECT_EQ(l.check, QRect(5, l.label.height() + 40, T + 55, 30));
        // The check box adds 40 to the usual height. The button keeps its 35 from the bottom, so
        // its top is label + 115 - 35 = label + 80.
        EXPECT_EQ(l.clientHeight, 25 + l.label.height() + 50 + 40);
        EXPECT_EQ(l.buttons.value("OK").top(), l.label.height() + 80);
        switch (c.width) {
        case ByMessage:
            // The comparison of T in each branch confirms that the word count really produces the
            // intended case with the font in use.
            EXPECT_LT(T + 60, plain);
            EXPECT_EQ(l.clientWidth, plain);
            break;
        case ByCaption:
            EXPECT_GT(T + 60, plain);
            EXPECT_EQ(l.clientWidth, T + 60);
            EXPECT_LT(l.width, l.maxWidth);
            break;
        case ByMaximum:
            EXPECT_GT(T + 60, l.maxWidth);
            // The limit applies to the whole window, so Width is compared here and not
            // ClientWidth.
            EXPECT_EQ(l.width, l.maxWidth);
            break;
        }
    }
}

TEST_F(SkinMessage, FreeingTheStoreClearsEveryReference)
{
    // The engine points both stores at one; whichever field lets go of it first, freeing it must
    // leave neither pointing at it.
    enum Release { None, Frame, Controls };
    for (Release r : {None, Frame, Controls}) {
        SCOPED_TRACE(int(r));
        TComponent owner;
        auto* msg = new TspSkinMessage(&owner);
        auto* shared = new TspSkinData(&owner);
        auto* other = new TspSkinData(&owner);
        msg->SetSkinData(shared);
        msg->SetCtrlSkinData(shared);
        if (r == Frame)
            msg->SetSkinData(other);
        if (r == Controls)
            msg->SetCtrlSkinData(other);
        // Deleted while its owner is still alive; a component leaves its owner's list when
        // destroyed, so the owner does not free it again.
        delete shared;
        // A field already moved to the other store must keep it, while one that still held the
        // deleted store must become null. With None both become null.
        EXPECT_EQ(msg->SkinData(), r == Frame ? other : nullptr);
        EXPECT_EQ(msg->CtrlSkinData(), r == Controls ? other : nullptr);
        // A box shown afterwards uses only live stores.
        EXPECT_EQ(layoutOf([&] { return msg->MessageDlg("m", mtWarning, MsgDlgBtn(mbOK), 0); }).buttons.size(), 1);
    }
}

// The Help button asks the application for the help of the box's context (the HelpCtx of the
// call) and leaves the box open: it has no modal result; the box then ends by another button.
TEST_F(SkinMessage, TheHelpButtonAsksForTheContextsHelpAndKeepsTheBoxOpen)
{
    TComponent owner;
    auto* msg = new TspSkinMessage(&owner);
    QList<std::intptr_t> asked;
    // The handler refers to the local list and sits on the global Application, so it is removed
    // right after the call.
    Application->OnHelp = [&asked](int Command, std::intptr_t Data, bool&) {
        if (Command == HELP_CONTEXT)
            asked << Data;
        return true;
    };
    bool stillUp = false;
    Seen seen;
    installPresser([&](TspMessageForm* f) {
        button(f, "Help")->Click();
        // Taken between the two clicks, while the box is still modal; after the call returns this
        // state can no longer be seen.
        stillUp = f->Visible() && f->ModalResult() == mrNone;
        button(f, "OK")->Click();
    }, seen);
    const int r = msg->MessageDlgHelp("Text", mtInformation, MsgDlgBtn(mbOK) | MsgDlgBtn(mbHelp), 4711, "quillory.hlp");
    Application->OnHelp = nullptr;
    EXPECT_EQ(r, mrOk);
    EXPECT_TRUE(stillUp);
    // Exactly one entry: the click on Help asked once, with the context passed to the call, and
    // closing by OK asked for nothing more.
    EXPECT_EQ(asked, QList<std::intptr_t>{4711});
}
