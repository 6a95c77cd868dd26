// Right-to-left reading, read from pixels: a Hebrew caption of a skinned label and a Hebrew text
// in a skinned edit sit on the side their form's (or their own) mode gives them; the same form in
// the shipped skin under the X server.
#include "ControlFixture.h"
#include "Components/skin/SkinEdits.h"
#include "Components/skin/SkinExCtrls.h"
#include "Components/skin/SkinMDITabs.h"
#include "Components/skin/SkinMenuBar.h"
#include "Components/skin/spUtils.h"
#include "skin/fixture/FrameObjects.h"
#include "platform/gui/BiDi.h"
#include "platform/gui/ExtCtrls.h"
#include "Components/skin/SkinPanels.h"
#include "support/Wait.h"
#include "support/XInput.h"
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <functional>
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
        form.SetBounds(40, 40, 320, 220);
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
        auto* text = new TspSkinTextLabel(&form);
        text->SetParent(&form);
        text->SetAutoSize(false);
        text->SetBounds(10, 90, 240, 24);
        text->Lines()->Add(kHebrew);
        auto* link = new TspSkinLinkLabel(&form);
        link->SetParent(&form);
        link->SetAutoSize(false);
        link->SetBounds(10, 130, 240, 24);
        link->SetCaption(kHebrew);
        auto* shadow = new TspSkinShadowLabel(&form);
        shadow->SetParent(&form);
        shadow->SetAutoSize(false);
        shadow->SetBounds(10, 170, 240, 28);
        shadow->SetCaption(kHebrew);
        shadow->SetShadowColor(clSilver);  // light: only the text is ink
        const QList<std::pair<const char*, TControl*>> controls = {
            {"label", label}, {"edit", edit}, {"text label", text}, {"link label", link}, {"shadow label", shadow}};
        for (const auto& [name, control] : controls)
            if (c.own >= 0)
                SetBiDiMode(control, TBiDiMode(c.own));
        EXPECT_EQ(ParentBiDiMode(label), c.own < 0);
        ShowForm(form);
        for (const auto& [name, control] : controls) {
            SCOPED_TRACE(name);
            const QImage img = control == edit ? Surface(static_cast<TWinControl*>(edit)) : Surface(control);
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

namespace {
// A Latin word, a wide gap and a Hebrew word: read left to right the gap lies near the left end of
// the ink, read from the right (the Latin word taking the right end) near the right end.
const QString kMixed = QStringLiteral("ab   \u05E9\u05DC\u05D5\u05DD\u05E2\u05D5\u05DC\u05DD");

// Whether the text in Img (ink: pixels that IsInk) reads from the right, by the place of its
// widest gap of blank columns; false without any gap.
bool readsFromTheRight(const QImage& Img, const std::function<bool(QRgb)>& IsInk)
{
    QList<bool> inked;
    for (int x = 0; x < Img.width(); ++x) {
        bool any = false;
        for (int y = 0; y < Img.height() && !any; ++y)
            any = IsInk(Img.pixel(x, y));
        inked << any;
    }
    const int lo = int(inked.indexOf(true)), hi = int(inked.lastIndexOf(true));
    int best = 0, bestMid = -1;
    for (int x = lo, run = 0; x >= 0 && x <= hi; ++x) {
        run = inked[x] ? 0 : run + 1;
        if (run > best) {
            best = run;
            bestMid = x - run / 2;
        }
    }
    return bestMid >= 0 && bestMid > (lo + hi) / 2;
}

bool dark(QRgb c) { return qGray(c) < 100; }

// What the X server shows of R (in C's coordinates): pixels of the root window.
QImage onScreen(TControl* C, const TRect& R)
{
    const TPoint p = C->ClientToScreen(Point(R.Left, R.Top));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, p.X, p.Y, RectWidth(R), RectHeight(R))
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}
bool light(QRgb c) { return qGray(c) > 230; }

TMenuItem* topItem(TMainMenu* Menu, const QString& Caption, const QString& Name)
{
    auto* i = new TMenuItem(Menu);
    i->SetCaption(Caption);
    i->SetName(Name);
    Menu->Items()->Add(i);
    auto* sub = new TMenuItem(Menu);
    sub->SetCaption(QStringLiteral("x"));
    i->Add(sub);
    return i;
}
}  // namespace

// Centred captions keep their place whatever the mode and read in its order: an MDI tab, the
// frame's main-menu item and the menu bar's item, each with a caption of a Latin and a Hebrew
// word, on a form of each mode.
TEST(SkinRightToLeft, CentredCaptionsReadInTheOrderOfTheMode)
{
    const struct {
        const char* name;
        TBiDiMode mode;
        bool fromTheRight;
    } cases[] = {
        {"left to right", bdLeftToRight, false},
        {"right to left", bdRightToLeft, true},
        {"right-to-left reading only", bdRightToLeftReadingOnly, true},
        {"right to left, no alignment", bdRightToLeftNoAlign, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            SCOPED_TRACE("MDI tab");
            TForm form;
            SetBiDiMode(&form, c.mode);
            auto* bar = new TspSkinMDITabsBar(&form);
            bar->SetParent(&form);
            TForm child;
            child.SetCaption(kMixed);
            TspMDITab tab(bar, &child);
            tab.ObjectRect = Rect(0, 0, 200, 21);
            TBitmap b(200, 21);
            tab.Draw(b.Canvas());
            EXPECT_EQ(readsFromTheRight(b.Image(), dark), c.fromTheRight);
        }
        {
            SCOPED_TRACE("menu bar item");
            TForm form;
            form.SetBounds(40, 40, 400, 100);
            SetBiDiMode(&form, c.mode);
            auto* sf = new TspSkinForm(&form);
            auto* menu = new TMainMenu(&form);
            topItem(menu, kMixed, QStringLiteral("miMixed"));
            auto* bar = new TspSkinMainMenuBar(&form);
            bar->SetParent(&form);
            bar->SetSkinForm(sf);
            bar->SetMainMenu(menu);
            ShowForm(form);
            const QImage img = Surface(bar);
            TspSkinMainMenuBarItem* item = bar->ItemAt(0);
            ASSERT_NE(item, nullptr);
            const TRect r = item->ObjectRect;
            EXPECT_EQ(readsFromTheRight(img.copy(r.Left, r.Top, RectWidth(r), RectHeight(r)), dark), c.fromTheRight);
        }
        {
            SCOPED_TRACE("frame main-menu item");
            frameskin::ObjectForm f(frameskin::MenuFrameStore);
            f.Form.SetBounds(0, 0, 400, 200);
            SetBiDiMode(&f.Form, c.mode);
            auto* menu = new TMainMenu(&f.Form);
            topItem(menu, kMixed, QStringLiteral("miMixed"));
            f.SF->SetMainMenu(menu);
            f.Build();
            auto* item = f.Object<TspSkinMainMenuItem>("miMixed");
            ASSERT_NE(item, nullptr);
            const QImage img = f.Drawn(item);
            const TRect r = item->ObjectRect;
            ASSERT_GT(RectWidth(r), 0);
            // The item's normal caption is white on its picture.
            EXPECT_EQ(readsFromTheRight(img.copy(r.Left, r.Top, RectWidth(r), RectHeight(r)), light), c.fromTheRight);
        }
        {
            SCOPED_TRACE("window caption in the skin's frame");
            frameskin::ObjectForm f(frameskin::MenuFrameStore);
            f.Form.SetBounds(0, 0, 400, 200);
            SetBiDiMode(&f.Form, c.mode);
            f.Form.SetCaption(kMixed);
            f.Build();
            auto* caption = f.Object<TspSkinCaptionObject>("caption");
            ASSERT_NE(caption, nullptr);
            const TRect r = caption->ObjectRect;
            // Alone (as on a change of its text) and in the frame's whole paint.
            for (const bool alone : {true, false}) {
                const QImage img = f.Drawn(caption, alone);
                EXPECT_EQ(readsFromTheRight(img.copy(r.Left, r.Top, RectWidth(r), RectHeight(r)), light), c.fromTheRight)
                    << (alone ? "drawn alone" : "in the frame's paint");
            }
        }
        {
            SCOPED_TRACE("window caption in the built-in frame");
            TForm form;
            form.SetBounds(0, 0, 400, 200);
            SetBiDiMode(&form, c.mode);
            form.SetCaption(kMixed);
            auto* sf = new TspSkinForm(&form);
            // Black text whether the form counts as active or not; the stripes stay grey.
            sf->DefCaptionFont()->SetColor(clBlack);
            sf->DefInActiveCaptionFont()->SetColor(clBlack);
            TBitmap b(400, 200);
            b.Image().fill(0xffd4d0c8);
            sf->PaintNCDefault(b.Canvas()->Handle(), true);
            TRect r;
            sf->GetDefCaptionRect(r);
            ASSERT_GT(RectWidth(r), 0);
            EXPECT_EQ(readsFromTheRight(b.Image().copy(r.Left, r.Top, RectWidth(r), RectHeight(r)), dark), c.fromTheRight);
        }
    }
}

// A text label that fits itself to its text keeps the edge its text stands at: the right one for
// text aligned right, and for text aligned left on a right-to-left form.
TEST(SkinRightToLeft, AFittingTextLabelKeepsTheEdgeItsTextStandsAt)
{
    const struct {
        TBiDiMode mode;
        TAlignment alignment;
        bool rightEdge;
    } cases[] = {
        {bdLeftToRight, taLeftJustify, false},  {bdLeftToRight, taRightJustify, true},
        {bdRightToLeft, taLeftJustify, true},   {bdRightToLeft, taRightJustify, false},
        {bdRightToLeftReadingOnly, taLeftJustify, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", alignment " << c.alignment);
        TForm form;
        SetBiDiMode(&form, c.mode);
        auto* text = new TspSkinTextLabel(&form);
        text->SetParent(&form);
        text->SetAlignment(c.alignment);
        text->SetBounds(10, 10, 240, 24);
        text->Lines()->Add(kHebrew);
        EXPECT_LT(text->Width(), 200);
        if (c.rightEdge)
            EXPECT_EQ(text->Left() + text->Width(), 250);
        else
            EXPECT_EQ(text->Left(), 10);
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

// A right-to-left form in the shipped "Default" skin under the X server: the Hebrew label, edit
// text and link stand on the right, and the menu bar's item "MP3" + Hebrew reads from the right
// (with QUILLORY_SCREENSHOT_CMD set, its picture is taken).
TEST(SkinRightToLeft, ARightToLeftFormInTheShippedSkin)
{
    if (!testsupport::XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    const QString skn = QStringLiteral(QUILLORY_TEST_PROGRAM_DIR "/skins/Default.skn");
    if (!QFileInfo::exists(skn))
        GTEST_SKIP() << "the shipped skins are not built (target skins)";
    TForm form;
    form.SetBounds(60, 60, 320, 200);
    auto* skin = new TspSkinData(&form);
    skin->LoadFromCompressedFile(skn);
    ASSERT_FALSE(skin->Empty);
    SetBiDiMode(&form, bdRightToLeft);
    auto* menu = new TMainMenu(&form);
    topItem(menu, QStringLiteral("\u05E7\u05D5\u05D1\u05E5"), QStringLiteral("miFile"));  // "file"
    topItem(menu, QStringLiteral("MP3 \u05E9\u05D9\u05E8\u05D9\u05DD"), QStringLiteral("miSongs"));  // "MP3 songs"
    auto* bar = new TspSkinMainMenuBar(&form);
    bar->SetParent(&form);
    bar->SetSkinData(skin);
    bar->SetMainMenu(menu);
    auto* panel = new TspSkinPanel(&form);
    panel->SetParent(&form);
    panel->SetSkinData(skin);
    panel->SetAlign(alClient);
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
    auto* link = new TspSkinLinkLabel(&form);
    link->SetParent(panel);
    link->SetSkinData(skin);
    link->SetAutoSize(false);
    link->SetBounds(20, 140, 280, 20);
    link->SetCaption(QStringLiteral("\u05D0\u05EA\u05E8 \u05D4\u05D1\u05D9\u05EA"));  // "home page"
    ShowForm(form);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return IsWindowVisible(form.Handle()); }, 10000));
    for (TControl* control : {static_cast<TControl*>(label), static_cast<TControl*>(link)}) {
        const auto [lo, hi] = ink(Surface(control));
        ASSERT_GE(lo, 0);
        EXPECT_GT(lo, 280 / 2);
    }
    const TRect r = bar->ItemAt(1)->ObjectRect;
    EXPECT_TRUE(readsFromTheRight(Surface(bar).copy(r.Left, r.Top, RectWidth(r), RectHeight(r)), dark));
    // The same on the screen, as the X server shows it (and as the picture takes it).
    auto shownOnTheRight = [&](TControl* C) {
        const auto [lo, hi] = ink(onScreen(C, Rect(0, 0, C->Width(), C->Height())));
        return lo > C->Width() / 2;
    };
    EXPECT_TRUE(testsupport::WaitUntil([&] { return shownOnTheRight(label) && shownOnTheRight(link); }, 10000));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return readsFromTheRight(onScreen(bar, r), dark); }, 10000));
    EXPECT_TRUE(testsupport::TakeScreenshot(form.Handle()->geometry()));
}
