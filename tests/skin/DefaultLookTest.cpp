// The default look of the skinned controls on one window. With QUILLORY_SCREENSHOT set to a file
// name the window's image is also written there; QUILLORY_SCREENSHOT_CMD captures it from the X
// server instead (the documentation's screenshot is made so under Xvfb, see docs/gui.md).
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinEdits.h"
#include "Components/skin/SkinExCtrls.h"
#include "platform/gui/Forms.h"
#include <QCoreApplication>
#include <QProcess>
#include <QWidget>
#include <gtest/gtest.h>

TEST(DefaultLook, SkinnedControlsWithoutASkin)
{
    TForm form;
    form.SetCaption("Skinned controls - default look");
    form.SetBounds(100, 100, 460, 300);
    auto* panel = new TspSkinPanel(&form);
    panel->SetParent(&form);
    panel->SetAlign(alClient);
    panel->SetBorderStyle(bvNone);

    auto* title = new TspSkinStdLabel(&form);
    title->SetParent(panel);
    title->SetBounds(16, 12, 200, 16);
    title->SetCaption("Download settings");

    auto* box = new TspSkinPanel(&form);
    box->SetParent(panel);
    box->SetBounds(16, 36, 200, 120);
    box->SetBorderStyle(bvFrame);
    auto* check = new TspSkinCheckRadioBox(&form);
    check->SetParent(box);
    check->SetBounds(8, 8, 180, 25);
    check->SetCaption("Start tasks at once");
    check->SetChecked(true);
    auto* radio1 = new TspSkinCheckRadioBox(&form);
    radio1->SetParent(box);
    radio1->SetBounds(8, 36, 180, 25);
    radio1->SetRadio(true);
    radio1->SetGroupIndex(1);
    radio1->SetCaption("Keep the video");
    auto* radio2 = new TspSkinCheckRadioBox(&form);
    radio2->SetParent(box);
    radio2->SetBounds(8, 62, 180, 25);
    radio2->SetRadio(true);
    radio2->SetGroupIndex(1);
    radio2->SetCaption("Convert to MP3");
    radio2->SetChecked(true);
    auto* spin = new TspSkinSpinEdit(&form);
    spin->SetParent(box);
    spin->SetBounds(8, 92, 60, 20);
    spin->SetMinValue(1);
    spin->SetMaxValue(10);
    spin->SetValue(3);

    auto* combo = new TspSkinCustomComboBox(&form);
    combo->SetParent(panel);
    combo->SetStyle(spcbFixedStyle);
    combo->SetBounds(232, 36, 200, 20);
    combo->Items()->Add("English");
    combo->Items()->Add("Deutsch");
    combo->SetItemIndex(0);
    auto* list = new TspSkinListBox(&form);
    list->SetParent(panel);
    list->SetBounds(232, 66, 200, 90);
    for (const char* s : {"Welcome", "Search", "Downloads", "Options"})
        list->Items()->Add(s);
    list->SetItemIndex(2);

    auto* text = new TspSkinTextLabel(&form);
    text->SetParent(panel);
    text->SetBounds(16, 168, 300, 40);
    text->Lines()->Add("Songs are saved as MP3 files with their tags.");
    text->Lines()->Add("The list is kept between runs.");
    auto* link = new TspSkinLinkLabel(&form);
    link->SetParent(panel);
    link->SetBounds(16, 212, 150, 16);
    link->SetCaption("Visit the home page");
    link->SetURL("https://example.org/");

    auto* ok = new TspSkinButton(&form);
    ok->SetParent(panel);
    ok->SetBounds(268, 256, 75, 25);
    ok->SetCaption("OK");
    ok->SetDefault(true);
    auto* cancel = new TspSkinButton(&form);
    cancel->SetParent(panel);
    cancel->SetBounds(356, 256, 75, 25);
    cancel->SetCaption("Cancel");
    auto* disabled = new TspSkinButton(&form);
    disabled->SetParent(panel);
    disabled->SetBounds(180, 256, 75, 25);
    disabled->SetCaption("Apply");
    disabled->SetEnabled(false);

    form.Created();
    form.Show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const QImage img = form.Handle()->grab().toImage();
    ASSERT_EQ(img.width(), 460);

    auto at = [&](TControl* c, int x, int y) {
        const TPoint p = c->ClientToScreen(Point(x, y));
        const TPoint o = form.ClientToScreen(Point(0, 0));
        return QColor(img.pixel(p.X - o.X, p.Y - o.Y));
    };
    // Button: one-pixel shadow frame, face inside.
    EXPECT_EQ(at(cancel, 0, 0), ToQColor(clBtnShadow));
    EXPECT_EQ(at(cancel, 74, 24), ToQColor(clBtnShadow));
    EXPECT_EQ(at(cancel, 3, 3), ToQColor(clBtnFace));
    // Framed panel border, the check box's mark square frame.
    EXPECT_EQ(at(box, 0, 50), ToQColor(clBtnShadow));
    EXPECT_EQ(at(check, 3, 12 - 7 + 2), ToQColor(clBtnShadow));
    // The list box's frame and its window-coloured inside.
    EXPECT_EQ(at(combo, 0, 10), ToQColor(clBtnShadow));

    const QByteArray out = qgetenv("QUILLORY_SCREENSHOT");
    if (!out.isEmpty()) {
        ASSERT_TRUE(img.save(QString::fromLocal8Bit(out), "PNG"));
    }
    // Under Xvfb: a capture command (with %1 for the window's screen rectangle, WxH+X+Y) runs
    // while the window is up, so the picture is what the X server shows.
    const QString cmd = qEnvironmentVariable("QUILLORY_SCREENSHOT_CMD");
    if (!cmd.isEmpty()) {
        const QRect r = form.Handle()->geometry();
        const QString geometry = QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
        EXPECT_EQ(QProcess::execute("/bin/sh", {"-c", cmd.arg(geometry)}), 0);
    }
}
