// The first skinned controls in the test skin beside the same controls without a skin, on one
// window. With QUILLORY_SCREENSHOT_CMD the X server's picture of the window is taken (docs/gui.md);
// with QUILLORY_XTEST under a real X server, clicks and keys go through the server (xdotool) to
// the skinned button, check box and tool button.
#include "ControlFixture.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinExCtrls.h"
#include "platform/gui/ExtCtrls.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPainter>
#include <QProcess>
#include <QWidget>
#include <gtest/gtest.h>

using namespace ControlFixture;

namespace {
struct Half {
    TspSkinButton* ok;
    TspSkinCheckRadioBox* check;
    TspSkinSpeedButton* tool;
};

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
        const TspDataSkinCustomControl old = *SkinKit::Record(sd, name);
        // The element's picture with an unticked and a ticked mark to its right.
        QImage pic(e.Width + 26, e.Height, QImage::Format_RGB32);
        pic.fill(Qt::white);
        QPainter p(&pic);
        p.drawImage(0, 0, SkinKit::ZonePicture(i, e));
        for (int k = 0; k < 2; ++k) {
            const QRect box(e.Width + 13 * k, 0, 12, 12);
            p.fillRect(box, QColor(250, 250, 240));
            p.setPen(QColor(20, 30, 90));
            p.drawRect(box.adjusted(0, 0, -1, -1));
            if (k == 1)
                p.fillRect(box.adjusted(3, 3, -3, -3), QColor(20, 30, 90));
        }
        p.end();
        const int index = AddSolid(sd, 0xFFFFFFFF, pic.width(), pic.height());
        QPainter(&sd->FActivePictures[index]->Image()).drawImage(0, 0, pic);
        auto* r = Replace<TspDataSkinCheckRadioControl>(sd, name);
        static_cast<TspDataSkinCustomControl&>(*r) = old;
        r->PictureIndex = index;
        r->UnCheckImageRect = Rect(e.Width, 0, e.Width + 12, 12);
        r->CheckImageRect = Rect(e.Width + 13, 0, e.Width + 25, 12);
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

bool waitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void xdotool(const QStringList& args) { EXPECT_EQ(QProcess::execute("xdotool", args), 0); }
}  // namespace

TEST(SkinnedLook, TestSkinBesideTheDefaultLook)
{
    TForm form;
    form.SetCaption("Skinned controls");
    form.SetBounds(60, 60, 540, 312);
    TspSkinData* sd = Store(&form);
    dress(sd);
    auto* left = new TspSkinPanel(&form);
    left->SetParent(&form);
    left->SetBounds(0, 0, 270, 312);
    left->SetSkinData(sd);
    auto* right = new TspSkinPanel(&form);
    right->SetParent(&form);
    right->SetBounds(270, 0, 270, 312);
    right->SetBorderStyle(bvNone);
    Half skinned = fill(form, left, sd);
    Half plain = fill(form, right, nullptr);
    form.Created();
    ShowForm(form);
    EXPECT_EQ(skinned.ok->SkinIndex(), 0);
    EXPECT_EQ(skinned.ok->Width(), 75);  // the kit's button stretches both ways
    EXPECT_EQ(plain.ok->SkinIndex(), -1);

    if (qEnvironmentVariableIsSet("QUILLORY_XTEST")) {
        int clicks = 0, tools = 0;
        skinned.ok->OnClick = [&clicks](TObject*) { ++clicks; };
        skinned.tool->OnClick = [&tools](TObject*) { ++tools; };
        auto centre = [](TControl* c) {
            const TPoint p = c->ClientToScreen(Point(c->Width() / 2, c->Height() / 2));
            return QStringList{QString::number(p.X), QString::number(p.Y)};
        };
        xdotool(QStringList{"mousemove"} + centre(skinned.ok) + QStringList{"click", "1"});
        EXPECT_TRUE(waitFor([&] { return clicks == 1; }));
        xdotool(QStringList{"mousemove"} + centre(skinned.check) + QStringList{"click", "1"});
        EXPECT_TRUE(waitFor([&] { return !skinned.check->Checked(); }));
        xdotool({"key", "alt+t"});
        EXPECT_TRUE(waitFor([&] { return tools == 1; }));
        skinned.ok->SetDefault(true);
        xdotool({"key", "Return"});  // the check box has the focus: the default button answers
        EXPECT_TRUE(waitFor([&] { return clicks == 2; }));
    }

    const QString cmd = qEnvironmentVariable("QUILLORY_SCREENSHOT_CMD");
    if (!cmd.isEmpty()) {
        const QRect r = form.Handle()->geometry();
        const QString geometry = QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
        EXPECT_EQ(QProcess::execute("/bin/sh", {"-c", cmd.arg(geometry)}), 0);
    }
}
