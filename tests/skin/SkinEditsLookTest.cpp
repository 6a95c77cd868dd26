// The edits, the spin edit and the up-downs in the test skin beside their default look, on one
// window. With QUILLORY_SCREENSHOT_CMD the X server's picture of the window is taken (docs/gui.md);
// with QUILLORY_XTEST under a real X server, clicks and keys go through the server (xdotool) to the
// edit, its edit button, the spin edit's arrow and its text.
#include "ControlFixture.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinEdits.h"
#include "support/Wait.h"
#include <QCoreApplication>
#include <QProcess>
#include <QWidget>
#include <gtest/gtest.h>

using namespace ControlFixture;
using testsupport::WaitUntil;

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

void xdotool(const QStringList& args) { EXPECT_EQ(QProcess::execute("xdotool", args), 0); }

// A point of the control's window (its non-client area included) on the screen.
QStringList screenPoint(TWinControl* c, int x, int y)
{
    TRect r;
    GetWindowRect(c->Handle(), r);
    return {QString::number(r.Left + x), QString::number(r.Top + y)};
}
}  // namespace

TEST(SkinEditsLook, TestSkinBesideTheDefaultLook)
{
    TForm form;
    form.SetCaption("Skinned edits");
    form.SetBounds(60, 60, 480, 220);
    TspSkinData* sd = Store(&form);
    dress(sd);
    auto* left = new TspSkinPanel(&form);
    left->SetParent(&form);
    left->SetBounds(0, 0, 240, 220);
    left->SetSkinData(sd);
    auto* right = new TspSkinPanel(&form);
    right->SetParent(&form);
    right->SetBounds(240, 0, 240, 220);
    right->SetBorderStyle(bvNone);
    Half skinned = fill(form, left, sd);
    Half plain = fill(form, right, nullptr);
    form.Created();
    ShowForm(form);
    EXPECT_EQ(skinned.edit->SkinIndex(), sd->GetControlIndex("edit"));
    EXPECT_EQ(skinned.edit->Height(), 22);  // the kit's edit height
    EXPECT_EQ(plain.edit->SkinIndex(), -1);

    if (qEnvironmentVariableIsSet("QUILLORY_XTEST")) {
        // Typing into the skinned edit after a click in its text.
        xdotool(QStringList{"mousemove"} + screenPoint(skinned.edit, 20, 8) + QStringList{"click", "1"});
        EXPECT_TRUE(WaitUntil([&] { return skinned.edit->Focused(); }, 10000));
        xdotool({"key", "ctrl+a"});
        xdotool({"type", "Nova"});
        EXPECT_TRUE(WaitUntil([&] { return skinned.edit->Text() == "Nova"; }, 10000));
        // The edit button of the plain edit in button mode.
        int clicks = 0;
        plain.buttonEdit->OnButtonClick = [&clicks](TObject*) { ++clicks; };
        const TRect b = plain.buttonEdit->ButtonRect();
        xdotool(QStringList{"mousemove"}
                + screenPoint(plain.buttonEdit, (b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2)
                + QStringList{"click", "1"});
        EXPECT_TRUE(WaitUntil([&] { return clicks == 1; }, 10000));
        // The spin edit's up arrow, then typing beyond its maximum.
        const TRect up = plain.spin->Button(0).R;
        xdotool(QStringList{"mousemove"} + screenPoint(plain.spin, (up.Left + up.Right) / 2, (up.Top + up.Bottom) / 2)
                + QStringList{"click", "1"});
        EXPECT_TRUE(WaitUntil([&] { return plain.spin->Value() == 4; }, 10000));
        xdotool(QStringList{"mousemove"} + screenPoint(plain.spin, 10, 10) + QStringList{"click", "1"});
        EXPECT_TRUE(WaitUntil([&] { return plain.spin->Edit()->Focused(); }, 10000));
        xdotool({"key", "ctrl+a"});
        xdotool({"type", "15"});
        EXPECT_TRUE(WaitUntil([&] { return plain.spin->Edit()->Text() == "10"; }, 10000));
        EXPECT_EQ(plain.spin->Value(), 10);
    }

    const QString cmd = qEnvironmentVariable("QUILLORY_SCREENSHOT_CMD");
    if (!cmd.isEmpty()) {
        testsupport::RunEventsFor(300);
        const QRect r = form.Handle()->geometry();
        const QString geometry = QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
        EXPECT_EQ(QProcess::execute("/bin/sh", {"-c", cmd.arg(geometry)}), 0);
    }
}
