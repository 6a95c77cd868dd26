// The first skinned controls in the test skin beside the same controls without a skin, on one
// window. With QUILLORY_SCREENSHOT_CMD the X server's picture of the window is taken (docs/gui.md);
// with QUILLORY_XTEST under a real X server, clicks and keys go through the server (xdotool) to
// the skinned button, check box and tool button.
#include "ControlFixture.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinExCtrls.h"
#include "platform/gui/ExtCtrls.h"
#include "support/Wait.h"
#include "support/XInput.h"
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

using namespace ControlFixture;
using namespace testsupport;

namespace {
// The controls of one panel that the test body needs again after filling; the others are reached
// only while fill runs. The struct holds plain pointers and frees nothing.
struct Half {
    TspSkinButton* ok;
    TspSkinCheckRadioBox* check;
    TspSkinSpeedButton* tool;
};

// Puts the same set of controls at the same panel coordinates on each call, so the two halves can
// be compared row by row. A null sd skips SetSkinData altogether, and only the title caption
// differs otherwise.
Half fill(TForm& form, TWinControl* panel, TspSkinData* sd)
{
    // Bounds come last, after the parent and the skin data, so the size in the call is the last
    // one this helper asks for.
    auto own = [&](auto* c, int x, int y, int w, int h) {
        c->SetParent(panel);
        if (sd)
            c->SetSkinData(sd);
        c->SetBounds(x, y, w, h);
        return c;
    };
    auto* title = own(new TspSkinStdLabel(&form), 12, 10, 200, 16);
    title->SetCaption(sd ? "In the test skin" : "Without a skin");
    auto* shadow = own(new TspSkinShadowLabel(&form), 12, 30, 180, 24);
    shadow->SetCaption("Shadow label");
    auto* bevel = own(new TspSkinBevel(&form), 12, 56, 236, 12);
    bevel->SetShape(bsTopLine);
    bevel->SetDividerMode(true);
    Half h;
    h.check = own(new TspSkinCheckRadioBox(&form), 12, 72, 200, 22);
    h.check->SetCaption("Start tasks at once");
    h.check->SetChecked(true);
    auto* framed = own(new TspSkinCheckRadioBox(&form), 12, 98, 200, 22);
    framed->SetFlat(false);
    framed->SetCaption("Framed check box");
    // The two radio buttons share group index 1 and only the second is ticked, so the picture
    // shows one radio button in each state.
    auto* r1 = own(new TspSkinCheckRadioBox(&form), 12, 124, 200, 22);
    r1->SetRadio(true);
    r1->SetGroupIndex(1);
    r1->SetCaption("Keep the video");
    auto* r2 = own(new TspSkinCheckRadioBox(&form), 12, 148, 200, 22);
    r2->SetRadio(true);
    r2->SetGroupIndex(1);
    r2->SetCaption("Convert to MP3");
    r2->SetChecked(true);
    auto* text = own(new TspSkinTextLabel(&form), 12, 176, 230, 34);
    text->Lines()->Add("Songs are saved as MP3 files.");
    text->Lines()->Add("The list is kept between runs.");
    auto* link = own(new TspSkinLinkLabel(&form), 12, 214, 150, 16);
    link->SetCaption("Visit the home page");
    h.tool = own(new TspSkinSpeedButton(&form), 12, 240, 64, 24);
    // The ampersand makes T the accelerator that the test presses as alt+t. Both halves carry it,
    // but only the skinned tool button gets a click counter, so that step passes only when the
    // skinned one answers.
    h.tool->SetCaption("&Tool");
    auto* flat = own(new TspSkinSpeedButton(&form), 84, 240, 64, 24);
    flat->SetCaption("Flat");
    flat->SetFlat(true);
    h.ok = own(new TspSkinButton(&form), 12, 274, 75, 25);
    h.ok->SetCaption("OK");
    auto* cancel = own(new TspSkinButton(&form), 96, 274, 75, 25);
    cancel->SetCaption("Cancel");
    auto* off = own(new TspSkinButton(&form), 180, 274, 75, 25);
    off->SetCaption("Apply");
    off->SetEnabled(false);
    return h;
}

// The kit's records turned into records of the controls' own classes, with marks for the check
// and radio boxes, fonts and colours: what a skin file gives these controls.
void dress(TspSkinData* sd)
{
    for (const char* name : {"button", "toolbutton"}) {
        TspDataSkinButtonControl* r = AsButtonRecord(sd, name);
        r->FontName = "Arial";
        r->FontColor = TColor(0xFFFFFF);
        r->ActiveFontColor = TColor(0x00FFFF);
        r->DownFontColor = TColor(0x00FFFF);
        r->DisabledFontColor = TColor(0xC0C0C0);
    }
    const auto& elements = SkinKit::Elements();
    for (int i = 0; i < elements.size(); ++i) {
        const SkinKit::Element& e = elements[i];
        const QString name = QString::fromLatin1(e.IDName);
        if (name != "checkbox" && name != "radiobox")
            continue;
        // Copied by value before Replace puts a record of another class under the same name; the
        // copy supplies the base fields further down.
        const TspDataSkinCustomControl old = *SkinKit::Record(sd, name);
        // The element's picture with an unticked and a ticked mark to its right.
        QImage pic(e.Width + 26, e.Height, QImage::Format_RGB32);
        // Each mark takes 13 columns: 12 for the box and one as a gap. With an element 40 wide the
        // picture is 66 wide, and the marks start at x 40 and 53. The element itself stays at 0,0,
        // so rectangles copied from the old record still fit.
        pic.fill(Qt::white);
        QPainter p(&pic);
        p.drawImage(0, 0, SkinKit::ZonePicture(i, e));
        // Round 0 draws the empty box, round 1 the ticked one. The outline is shrunk by one
        // because drawRect with a one-pixel pen covers one pixel more than the rectangle's width
        // and height; the tick is a 6 by 6 square in the middle.
        for (int k = 0; k < 2; ++k) {
            const QRect box(e.Width + 13 * k, 0, 12, 12);
            p.fillRect(box, QColor(250, 250, 240));
            p.setPen(QColor(20, 30, 90));
            p.drawRect(box.adjusted(0, 0, -1, -1));
            if (k == 1)
                p.fillRect(box.adjusted(3, 3, -3, -3), QColor(20, 30, 90));
        }
        // Painting must end here, before pic is used as the source of another painter.
        p.end();
        // AddSolid serves to get a picture slot of the right size; its colour does not matter, as
        // the opaque pic covers it completely.
        const int index = AddSolid(sd, 0xFFFFFFFF, pic.width(), pic.height());
        QPainter(&sd->FActivePictures[index]->Image()).drawImage(0, 0, pic);
        auto* r = Replace<TspDataSkinCheckRadioControl>(sd, name);
        // Assigning through the base reference copies just the base fields. It has to come before
        // PictureIndex is set, so that the old index cannot overwrite the new one.
        static_cast<TspDataSkinCustomControl&>(*r) = old;
        r->PictureIndex = index;
        r->UnCheckImageRect = Rect(e.Width, 0, e.Width + 12, 12);
        r->CheckImageRect = Rect(e.Width + 13, 0, e.Width + 25, 12);
        // The mark is shown unscaled, 12 by 12 from 3 to 15, and the text starts at 18, three
        // pixels after it.
        r->CheckImageArea = Rect(3, 3, 15, 15);
        r->TextArea = Rect(18, 0, e.Width - 3, e.Height);
        r->FontName = "Arial";
        r->FontColor = TColor(0xFFFFFF);
        r->ActiveFontColor = TColor(0x00FFFF);
        r->FrameFontColor = TColor(0x401010);
        r->UnEnabledFontColor = TColor(0x808080);
    }
    auto* label = Replace<TspDataSkinStdLabelControl>(sd, "stdlabel");
    label->FontName = "Arial";
    label->FontColor = TColor(0x401010);
    label->ActiveFontColor = TColor(0x0000C0);
    auto* bevel = Replace<TspDataSkinBevel>(sd, "bevel");
    bevel->LightColor = TColor(0xF0E0E0);
    bevel->DarkColor = TColor(0x402020);
}

// The middle of a control in screen coordinates, as ClickAt is given them. A 75 by 25 button gives
// the client point 37,12.
TPoint centre(TControl* c) { return c->ClientToScreen(Point(c->Width() / 2, c->Height() / 2)); }
}  // namespace

// The skin records are finished before fill hands sd to a control, and the form is shown once both
// halves are filled. The input part runs only when XTestWanted says so; the index and width checks
// and the screenshot call run either way.
TEST(SkinnedLook, TestSkinBesideTheDefaultLook)
{
    TForm form;
    form.SetCaption("Skinned controls");
    form.SetBounds(60, 60, 540, 312);
    TspSkinData* sd = Store(&form);
    dress(sd);
    const Halves halves = SplitForm(form, sd);
    Half skinned = fill(form, halves.Skinned, sd);
    Half plain = fill(form, halves.Plain, nullptr);
    form.Created();
    ShowForm(form);
    EXPECT_EQ(skinned.ok->SkinIndex(), 0);
    EXPECT_EQ(skinned.ok->Width(), 75);  // the kit's button stretches both ways
    EXPECT_EQ(plain.ok->SkinIndex(), -1);

    if (XTestWanted()) {
        int clicks = 0, tools = 0;
        skinned.ok->OnClick = [&clicks](TObject*) { ++clicks; };
        skinned.tool->OnClick = [&tools](TObject*) { ++tools; };
        ClickAt(centre(skinned.ok));
        // Input travels through the X server and arrives later, so each step waits for its effect
        // before the next one is sent.
        EXPECT_TRUE(WaitUntil([&] { return clicks == 1; }, 10000));
        // fill left this box ticked, so one click has to clear it.
        ClickAt(centre(skinned.check));
        EXPECT_TRUE(WaitUntil([&] { return !skinned.check->Checked(); }, 10000));
        PressKeys("alt+t");
        EXPECT_TRUE(WaitUntil([&] { return tools == 1; }, 10000));
        // The mouse click has already brought the counter to 1; Return must raise it to exactly 2.
        skinned.ok->SetDefault(true);
        PressKeys("Return");  // the check box has the focus: the default button answers
        EXPECT_TRUE(WaitUntil([&] { return clicks == 2; }, 10000));
    }
    EXPECT_TRUE(TakeScreenshot(form.Handle()->geometry()));
}
