// Right-to-left reading, read from pixels: a Hebrew caption of a skinned label and a Hebrew text
// in a skinned edit sit on the side their form's (or their own) mode gives them; the same form in
// the shipped skin under the X server.
#include "ControlFixture.h"
#include "Components/skin/SkinEdits.h"
#include "platform/gui/BiDi.h"
#include "platform/gui/ExtCtrls.h"
#include "Components/skin/SkinPanels.h"
#include "support/Wait.h"
#include "support/XInput.h"
#include <QFileInfo>
#include <QWidget>
#include <gtest/gtest.h>

using namespace ControlFixture;

namespace {
const QString kHebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD");  // "hello world"

// Leftmost and rightmost column with dark ink (the text), or (-1, -1).
std::pair<int, int> ink(const QImage& img)
{
    int lo = -1, hi = -1;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (qGray(img.pixel(x, y)) < 100) {
                if (lo < 0)
                    lo = x;
                hi = x;
                break;
            }
    return {lo, hi};
}
}  // namespace

TEST(SkinRightToLeft, HebrewTextSitsOnTheSideOfTheMode)
{
    enum Side { left, right };
    struct Case {
        const char* name;
        TBiDiMode form;
        int own;  // -1: the controls follow the form
        Side side;
    };
    const Case cases[] = {
        {"left to right", bdLeftToRight, -1, left},
        {"right to left", bdRightToLeft, -1, right},
        {"right-to-left reading only", bdRightToLeftReadingOnly, -1, left},
        {"right to left, no alignment", bdRightToLeftNoAlign, -1, left},
        {"a left-to-right form, the controls right to left", bdLeftToRight, bdRightToLeft, right},
        {"a right-to-left form, the controls left to right", bdRightToLeft, bdLeftToRight, left},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm form;
        form.SetBounds(40, 40, 320, 160);
        form.SetColor(clWhite);
        SetBiDiMode(&form, c.form);
        auto* label = new TspSkinStdLabel(&form);
        label->SetParent(&form);
        label->SetAutoSize(false);
        label->SetBounds(10, 10, 240, 24);
        label->SetCaption(kHebrew);
        label->Font()->SetColor(clBlack);
        auto* edit = new TspSkinEdit(&form);
        edit->SetParent(&form);
        edit->SetBounds(10, 50, 240, 24);
        edit->SetText(kHebrew);
        edit->SetAutoSelect(false);  // no selection over the text when it takes the focus
        if (c.own >= 0) {
            SetBiDiMode(label, TBiDiMode(c.own));
            SetBiDiMode(edit, TBiDiMode(c.own));
        }
        EXPECT_EQ(ParentBiDiMode(label), c.own < 0);
        ShowForm(form);
        for (TControl* control : {static_cast<TControl*>(label), static_cast<TControl*>(edit)}) {
            SCOPED_TRACE(control == label ? "label" : "edit");
            const QImage img = control == label ? Surface(control) : Surface(static_cast<TWinControl*>(edit));
            const auto [lo, hi] = ink(img);
            ASSERT_GE(lo, 0) << "no text drawn";
            if (c.side == left) {
                EXPECT_LT(lo, 12);
                EXPECT_LT(hi, img.width() / 2);
            } else {
                EXPECT_GT(lo, img.width() / 2);
                EXPECT_GT(hi, img.width() - 14);
            }
        }
    }
}

// The flags for a mode: DT_LEFT and DT_RIGHT swap sides with right-to-left alignment (centred
// text stays), and any right-to-left mode reads from the right.
TEST(SkinRightToLeft, DrawTextFlagsOfAMode)
{
    struct Case {
        TBiDiMode mode;
        Cardinal in, out;
    };
    const Case cases[] = {
        {bdLeftToRight, DT_LEFT | DT_SINGLELINE, DT_LEFT | DT_SINGLELINE},
        {bdRightToLeft, DT_LEFT | DT_SINGLELINE, DT_RIGHT | DT_SINGLELINE | DT_RTLREADING},
        {bdRightToLeft, DT_RIGHT, DT_LEFT | DT_RTLREADING},
        {bdRightToLeft, DT_CENTER, DT_CENTER | DT_RTLREADING},
        {bdRightToLeftNoAlign, DT_LEFT, DT_LEFT | DT_RTLREADING},
        {bdRightToLeftReadingOnly, DT_RIGHT, DT_RIGHT | DT_RTLREADING},
    };
    TForm form;
    for (const Case& c : cases) {
        SetBiDiMode(&form, c.mode);
        EXPECT_EQ(DrawTextBiDiModeFlags(&form, c.in), c.out) << int(c.mode) << " " << c.in;
    }
    // A control made later follows its form; given its own mode it keeps it; made to follow
    // again it takes the form's.
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    SetBiDiMode(&form, bdRightToLeft);
    EXPECT_EQ(BiDiMode(panel), bdRightToLeft);
    SetBiDiMode(panel, bdLeftToRight);
    SetBiDiMode(&form, bdRightToLeftReadingOnly);
    EXPECT_EQ(BiDiMode(panel), bdLeftToRight);
    SetParentBiDiMode(panel, true);
    EXPECT_EQ(BiDiMode(panel), bdRightToLeftReadingOnly);
}

// A right-to-left form in the shipped "Default" skin under the X server: the Hebrew label and
// edit text stand on the right (with QUILLORY_SCREENSHOT_CMD set, its picture is taken).
TEST(SkinRightToLeft, ARightToLeftFormInTheShippedSkin)
{
    if (!testsupport::XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    const QString skn = QStringLiteral(QUILLORY_TEST_PROGRAM_DIR "/skins/Default.skn");
    if (!QFileInfo::exists(skn))
        GTEST_SKIP() << "the shipped skins are not built (target skins)";
    TForm form;
    form.SetBounds(60, 60, 320, 150);
    auto* skin = new TspSkinData(&form);
    skin->LoadFromCompressedFile(skn);
    ASSERT_FALSE(skin->Empty);
    SetBiDiMode(&form, bdRightToLeft);
    auto* panel = new TspSkinPanel(&form);
    panel->SetParent(&form);
    panel->SetSkinData(skin);
    panel->SetBounds(0, 0, 320, 150);
    auto* label = new TspSkinStdLabel(&form);
    label->SetParent(panel);
    label->SetSkinData(skin);
    label->SetAutoSize(false);
    label->SetBounds(20, 20, 280, 24);
    label->SetCaption(QStringLiteral("\u05E9\u05DD \u05D4\u05E9\u05D9\u05E8:"));  // "song name:"
    auto* edit = new TspSkinEdit(&form);
    edit->SetParent(panel);
    edit->SetSkinData(skin);
    edit->SetBounds(20, 50, 280, 24);
    edit->SetAutoSelect(false);
    edit->SetText(kHebrew);
    auto* button = new TspSkinButton(&form);
    button->SetParent(panel);
    button->SetSkinData(skin);
    button->SetBounds(20, 95, 100, 28);
    button->SetCaption(QStringLiteral("\u05D7\u05E4\u05E9"));  // "search"
    ShowForm(form);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return IsWindowVisible(form.Handle()); }, 10000));
    testsupport::RunEventsFor(200);
    const auto [lo, hi] = ink(Surface(static_cast<TControl*>(label)));
    ASSERT_GE(lo, 0);
    EXPECT_GT(lo, 280 / 2);
    EXPECT_TRUE(testsupport::TakeScreenshot(form.Handle()->geometry()));
}
