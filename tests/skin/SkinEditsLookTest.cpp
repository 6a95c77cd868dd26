// The edits, the spin edit and the up-downs in the test skin beside their default look, on one
// window. With QUILLORY_SCREENSHOT_CMD the X server's picture of the window is taken (docs/gui.md);
// with QUILLORY_XTEST under a real X server, clicks and keys go through the server (xdotool) to the
// edit, its edit button, the spin edit's arrow and its text.
#include "ControlFixture.h"
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinEdits.h"
#include "support/Wait.h"
#include "support/XInput.h"
#include <QWidget>
#include <gtest/gtest.h>

using namespace ControlFixture;
using namespace testsupport;

namespace {
struct Half {
    TspSkinEdit* edit;
    TspSkinEdit* buttonEdit;
    TspSkinSpinEdit* spin;
};

// The kit's edit entries as records of the edit's own class, with fonts and colours.
void dress(TspSkinData* sd)
{
    for (const char* name : {"edit", "buttonedit"}) {
        const TspDataSkinCustomControl old = *SkinKit::Record(sd, "edit");
        auto* r = Replace<TspDataSkinEditControl>(sd, name);
        static_cast<TspDataSkinCustomControl&>(*r) = old;
        r->IDName = QString::fromLatin1(name);
        r->ActiveSkinRect = old.SkinRect;
        r->FontName = "Arial";
        r->FontHeight = 14;
        r->FontColor = TColor(0x202020);
        r->ActiveFontColor = TColor(0x800000);
        r->DisabledFontColor = TColor(0x808080);
    }
    // The edit button of the stretched look.
    AsButtonRecord(sd, "resizebutton");
}

Half fill(TForm& form, TWinControl* panel, TspSkinData* sd)
{
    auto own = [&](auto* c, int x, int y, int w, int h) {
        c->SetParent(panel);
        if (sd)
            c->SetSkinData(sd);
        c->SetBounds(x, y, w, h);
        return c;
    };
    auto* title = own(new TspSkinStdLabel(&form), 12, 10, 200, 16);
    title->SetCaption(sd ? "In the test skin" : "Without a skin");
    Half h;
    h.edit = own(new TspSkinEdit(&form), 12, 36, 200, 22);
    h.edit->SetText("Song title");
    auto* ro = own(new TspSkinEdit(&form), 12, 66, 200, 22);
    ro->SetText("Read-only text");
    ro->SetReadOnly(true);
    h.buttonEdit = new TspSkinEdit(&form);
    h.buttonEdit->SetButtonMode(true);
    h.buttonEdit->SetSkinDataName("buttonedit");
    own(h.buttonEdit, 12, 96, 200, 22);
    h.buttonEdit->SetText("/music/saved");
    h.spin = own(new TspSkinSpinEdit(&form), 12, 130, 80, 22);
    h.spin->SetMinValue(1);
    h.spin->SetMaxValue(10);
    h.spin->SetValue(3);
    auto* dec = own(new TspSkinSpinEdit(&form), 110, 130, 100, 22);
    dec->SetValueType(vtFloat);
    dec->SetValue(1.5);
    auto* hud = own(new TspSkinUpDown(&form), 12, 164, 50, 20);
    (void)hud;
    auto* vud = own(new TspSkinUpDown(&form), 80, 160, 20, 40);
    vud->SetOrientation(udVertical);
    return h;
}

// A point of the control's window (its non-client area included) on the screen.
TPoint screenPoint(TWinControl* c, int x, int y)
{
    TRect r;
    GetWindowRect(c->Handle(), r);
    return Point(r.Left + x, r.Top + y);
}
}  // namespace

TEST(SkinEditsLook, TestSkinBesideTheDefaultLook)
{
    TForm form;
    form.SetCaption("Skinned edits");
    form.SetBounds(60, 60, 480, 220);
    TspSkinData* sd = Store(&form);
    dress(sd);
    const Halves halves = SplitForm(form, sd);
    Half skinned = fill(form, halves.Skinned, sd);
    Half plain = fill(form, halves.Plain, nullptr);
    form.Created();
    ShowForm(form);
    EXPECT_EQ(skinned.edit->SkinIndex(), sd->GetControlIndex("edit"));
    EXPECT_EQ(skinned.edit->Height(), 22);  // the kit's edit height
    EXPECT_EQ(plain.edit->SkinIndex(), -1);

    if (XTestWanted()) {
        // Typing into the skinned edit after a click in its text.
        ClickAt(screenPoint(skinned.edit, 20, 8));
        EXPECT_TRUE(WaitUntil([&] { return skinned.edit->Focused(); }, 10000));
        PressKeys("ctrl+a");
        TypeText("Nova");
        EXPECT_TRUE(WaitUntil([&] { return skinned.edit->Text() == "Nova"; }, 10000));
        // The edit button of the plain edit in button mode.
        int clicks = 0;
        plain.buttonEdit->OnButtonClick = [&clicks](TObject*) { ++clicks; };
        const TRect b = plain.buttonEdit->ButtonRect();
        ClickAt(screenPoint(plain.buttonEdit, (b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2));
        EXPECT_TRUE(WaitUntil([&] { return clicks == 1; }, 10000));
        // The spin edit's up arrow, then typing beyond its maximum.
        const TRect up = plain.spin->Button(0).R;
        ClickAt(screenPoint(plain.spin, (up.Left + up.Right) / 2, (up.Top + up.Bottom) / 2));
        EXPECT_TRUE(WaitUntil([&] { return plain.spin->Value() == 4; }, 10000));
        ClickAt(screenPoint(plain.spin, 10, 10));
        EXPECT_TRUE(WaitUntil([&] { return plain.spin->Edit()->Focused(); }, 10000));
        PressKeys("ctrl+a");
        TypeText("15");
        EXPECT_TRUE(WaitUntil([&] { return plain.spin->Edit()->Text() == "10"; }, 10000));
        EXPECT_EQ(plain.spin->Value(), 10);
    }

    if (qEnvironmentVariableIsSet("QUILLORY_SCREENSHOT_CMD")) {
        RunEventsFor(300);
        EXPECT_TRUE(TakeScreenshot(form.Handle()->geometry()));
    }
}

TEST(SkinEditsLook, CharCaseAndTheKeptSelectionUnderRealInput)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    TForm form;
    form.SetCaption("Edits: case and selection");
    form.SetBounds(60, 60, 300, 150);
    auto own = [&](auto* c, int y) {
        c->SetParent(&form);
        c->SetBounds(12, y, 260, 22);
        return c;
    };
    // Upper case, its selection shown after it lost the focus; lower case, selection hidden.
    auto* upper = own(new TspSkinEdit(&form), 12);
    upper->SetCharCase(ecUpperCase);
    upper->SetHideSelection(false);
    auto* lower = own(new TspSkinEdit(&form), 44);
    lower->SetCharCase(ecLowerCase);
    auto* combo = own(new TspSkinComboBox(&form), 76);
    combo->SetStyle(spcbEditStyle);
    combo->SetCharCase(ecUpperCase);
    ShowForm(form);

    ClickAt(screenPoint(upper, 20, 8));
    ASSERT_TRUE(WaitUntil([&] { return upper->Focused(); }, 10000));
    TypeText("Nova Tide");
    EXPECT_TRUE(WaitUntil([&] { return upper->Text() == "NOVA TIDE"; }, 10000)) << upper->Text().toStdString();
    for (int i = 0; i < 4; ++i)
        PressKeys("shift+Left");
    EXPECT_TRUE(WaitUntil([&] { return upper->SelText() == "TIDE"; }, 10000));

    ClickAt(screenPoint(lower, 20, 8));
    ASSERT_TRUE(WaitUntil([&] { return lower->Focused(); }, 10000));
    TypeText("Shore Line");
    EXPECT_TRUE(WaitUntil([&] { return lower->Text() == "shore line"; }, 10000)) << lower->Text().toStdString();
    PressKeys("shift+Home");
    EXPECT_TRUE(WaitUntil([&] { return lower->SelLength() == 10; }, 10000));
    // The first edit kept its selection through the focus change.
    EXPECT_EQ(upper->SelText(), "TIDE");

    ClickAt(screenPoint(combo, 20, 8));
    TypeText("Echo");
    EXPECT_TRUE(WaitUntil([&] { return combo->Text() == "ECHO"; }, 10000)) << combo->Text().toStdString();
    // Both edits keep their selections; only the first one shows it.
    EXPECT_EQ(upper->SelText(), "TIDE");
    EXPECT_EQ(lower->SelLength(), 10);

    if (qEnvironmentVariableIsSet("QUILLORY_SCREENSHOT_CMD")) {
        RunEventsFor(300);
        EXPECT_TRUE(TakeScreenshot(form.Handle()->geometry()));
    }
}
