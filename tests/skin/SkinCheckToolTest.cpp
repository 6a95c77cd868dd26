// Check and radio boxes (groups, the grayed state, a flat box over a skinned panel) and tool
// buttons (the flat look, the two widths, accelerators, the paint event, the cross-fade).
#include "ControlFixture.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/core/spCoreUtils.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/ImgList.h"
#include "platform/rtl/Clock.h"
#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using namespace ControlFixture;
using SkinKit::PixelIs;
using SkinKit::ZoneColour;

namespace {
// Index of a kit element in the kit's records.
int kitIndex(const char* name)
{
    const auto& e = SkinKit::Elements();
    for (int i = 0; i < e.size(); ++i)
        if (QLatin1String(e[i].IDName) == QLatin1String(name))
            return i;
    // No kit element has that name. The callers hand the index to ZoneColour without testing it,
    // so the name they pass must be one of the kit's.
    return -1;
}

// A click on the control's point through its form's window.
void clickAt(QWindow* w, TControl* c, QPoint at)
{
    // Going through screen coordinates takes in the offsets of the parents between control and
    // form. A box at (10, 40) in a panel at (0, 0), clicked at (8, 12), is hit at (18, 52) of the
    // form's client area.
    const TPoint s = c->ClientToScreen(Point(at.x(), at.y()));
    const QPoint p = w->mapFromGlobal(QPoint(s.X, s.Y));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, p);
}
}  // namespace

// Three radio boxes with the same parent and group index: ticking one by mouse unticks its
// neighbour, and the neighbour's OnClick stays silent about it.
TEST(SkinCheckBox, RadioGroupByMouse)
{
    TForm form;
    form.SetBounds(50, 50, 300, 200);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(0, 0, 300, 200);
    QList<TspSkinCheckRadioBox*> radios;
    QStringList clicks;
    for (int i = 0; i < 3; ++i) {
        auto* r = new TspSkinCheckRadioBox(&form);
        r->SetName(QStringLiteral("r%1").arg(i));
        r->SetParent(panel);
        r->SetBounds(10, 10 + 30 * i, 150, 25);
        r->SetRadio(true);
        r->SetGroupIndex(1);
        r->SetCaption(r->Name());
        // The sender arrives as a plain TObject, so it is cast to TComponent to read the name. The
        // list then records which box fired and in what order.
        r->OnClick = [&clicks](TObject* s) { clicks << static_cast<TComponent*>(s)->Name(); };
        radios << r;
    }
    radios[0]->SetChecked(true);
    QWindow* w = ShowForm(form);
    // Drops whatever the setup and the first tick above reported, so the list holds just the
    // events of the click that follows.
    clicks.clear();
    clickAt(w, radios[1], QPoint(8, 12));
    EXPECT_FALSE(radios[0]->Checked());
    EXPECT_TRUE(radios[1]->Checked());
    EXPECT_EQ(clicks, QStringList({"r1"}));  // once, for the newly ticked one only
    clicks.clear();
    clickAt(w, radios[1], QPoint(8, 12));  // a ticked radio box: nothing
    EXPECT_TRUE(radios[1]->Checked());
    EXPECT_TRUE(clicks.isEmpty());
}

// Follows the state of a three-state box through real clicks, then through a write to Checked.
TEST(SkinCheckBox, GrayedCycleAndUnchecking)
{
    TForm form;
    form.SetBounds(50, 50, 300, 200);
    auto* g = new TspSkinCheckRadioBox(&form);
    g->SetParent(&form);
    g->SetBounds(10, 10, 150, 25);
    g->SetAllowGrayed(true);
    QWindow* w = ShowForm(form);
    // The box starts unchecked, so the first click must give cbGrayed. The fourth click repeats
    // the first and proves that the cycle closes after three steps.
    const TCheckBoxState cycle[] = {cbGrayed, cbChecked, cbUnchecked, cbGrayed};
    for (TCheckBoxState e : cycle) {
        clickAt(w, g, QPoint(8, 12));
        EXPECT_EQ(g->State(), e);
        // Checked is true for cbChecked alone, so a grayed box reads as not checked.
        EXPECT_EQ(g->Checked(), e == cbChecked);
    }
    // The loop ended on cbGrayed, where Checked already reads false, so this writes the value the
    // property already has.
    g->SetChecked(false);  // unchecking a grayed box leaves it grayed
    EXPECT_EQ(g->State(), cbGrayed);
}

TEST(SkinCheckBox, FlatBoxShowsThePanelBehindIt)
{
    TForm form;
    form.SetBounds(50, 50, 320, 240);
    TspSkinData* sd = Store(&form);
    auto* panel = new TspSkinPanel(&form);
    panel->SetParent(&form);
    panel->SetSkinData(sd);
    panel->SetBounds(0, 0, 300, 200);
    auto* box = new TspSkinCheckRadioBox(&form);
    box->SetParent(panel);
    // The probe at (110, 2) of the box is the panel's point (170, 62), well inside its 300 x 200
    // area. The box gets no skin data of its own here, so the colour found there has to come from
    // the panel.
    box->SetBounds(60, 60, 120, 25);
    ShowForm(form);
    const int p = kitIndex("panel");
    // Right of mark and caption the box shows the panel's middle zone.
    EXPECT_TRUE(PixelIs(Surface(static_cast<TWinControl*>(box)), 110, 2, ZoneColour(p, SkinKit::zMiddle)));

    box->SetBounds(0, 0, 120, 25);  // moved onto the panel's left-top corner
    // Lets the events queued by the move run before the window's surface is read. Box and panel
    // now share their origin, so the box's pixel (0, 0) must carry the panel's corner colour and
    // no longer the middle one.
    QCoreApplication::processEvents();
    EXPECT_TRUE(PixelIs(GrabWindowSurface(box->Handle()), 0, 0, ZoneColour(p, SkinKit::zLeftTop)));

    // The panel takes another image; its news makes the box show it.
    panel->SetSkinDataName("statusbar");
    panel->Repaint();
    // The order matters: the panel is repainted from its new entry first, and then its controls
    // are told to look at their background again.
    panel->CheckControlsBackground();
    EXPECT_TRUE(PixelIs(GrabWindowSurface(box->Handle()), 0, 0, ZoneColour(kitIndex("statusbar"), SkinKit::zLeftTop)));
}

TEST(SkinToolButton, FlatButtonLeavesTheParentUntilHot)
{
    TForm form;
    form.SetBounds(50, 50, 300, 200);
    TspSkinData* sd = Store(&form);
    AsButtonRecord(sd, "toolbutton");
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(0, 0, 300, 200);
    panel->SetBevelOuter(bvNone);
    // TColor keeps its bytes as blue, green, red from the top, while QRgb has red, green, blue. A
    // pure green has the same digits in both, so it can be compared with the qRgb value below.
    panel->SetColor(TColor(0x00A000));
    auto* t = new TspSkinSpeedButton(&form);
    t->SetParent(panel);
    t->SetFlat(true);
    t->SetSkinData(sd);
    t->SetBounds(20, 20, 24, 24);
    ShowForm(form);
    const QRgb green = qRgb(0, 0xA0, 0);
    // At rest the flat button's whole 24 x 24 area has the parent's colour, with no frame or face
    // of its own.
    EXPECT_TRUE(SkinKit::RectIs(Surface(static_cast<TControl*>(t)), QRect(0, 0, 24, 24), green));
    // The hover message goes straight to the control, so the test does not depend on where the
    // real pointer is. CM_MOUSELEAVE below undoes it.
    t->Perform(CM_MOUSEENTER, 0, 0);
    // One snapshot serves both probes, the corner and the centre, so they describe the same
    // painted state.
    const QImage hot = Surface(static_cast<TControl*>(t));
    const int k = kitIndex("toolbutton");
    EXPECT_TRUE(PixelIs(hot, 0, 0, ZoneColour(k, SkinKit::zLeftTop)));
    EXPECT_TRUE(PixelIs(hot, 12, 12, ZoneColour(k, SkinKit::zMiddle)));
    t->Perform(CM_MOUSELEAVE, 0, 0);
    EXPECT_TRUE(SkinKit::RectIs(Surface(static_cast<TControl*>(t)), QRect(0, 0, 24, 24), green));
}

// The two stored widths take effect when ShowCaption changes, and the form need not be shown for
// it.
TEST(SkinToolButton, ShowCaptionSwitchesWidth)
{
    TForm form;
    auto* t = new TspSkinSpeedButton(&form);
    t->SetParent(&form);
    t->SetCaption("Search");
    t->SetWidth(80);
    t->SetWidthWithCaption(80);
    t->SetWidthWithoutCaption(25);
    t->SetShowCaption(false);
    EXPECT_EQ(t->Width(), 25);
    t->SetShowCaption(true);
    EXPECT_EQ(t->Width(), 80);
    // Without both widths the width stays.
    t->SetWidthWithoutCaption(0);
    // With one stored width at 0, hiding the caption must leave the button at 80 and not shrink it
    // to nothing.
    t->SetShowCaption(false);
    EXPECT_EQ(t->Width(), 80);
}

// Alt with the letter after the ampersand in the caption clicks the button while another control
// has the focus. A disabled or a hidden button must ignore the same key.
TEST(SkinToolButton, AcceleratorClicksOnlyAnEnabledVisibleButton)
{
    struct Case {
        const char* name;
        bool enabled, visible;
        int clicks;
    };
    for (const Case& c : {Case{"enabled", true, true, 1}, Case{"disabled", false, true, 0},
                          Case{"hidden", true, false, 0}}) {
        SCOPED_TRACE(c.name);
        TForm form;
        form.SetBounds(50, 50, 300, 200);
        auto* edit = new TEdit(&form);
        edit->SetParent(&form);
        edit->SetBounds(10, 60, 100, 22);
        auto* t = new TspSkinSpeedButton(&form);
        t->SetParent(&form);
        t->SetBounds(10, 10, 60, 25);
        t->SetCaption("&Go");
        t->SetEnabled(c.enabled);
        t->SetVisible(c.visible);
        int clicks = 0;
        t->OnClick = [&clicks](TObject*) { ++clicks; };
        QWindow* w = ShowForm(form);
        // The edit holds the focus when the key arrives, so the button has to be found through its
        // caption. The events are processed next so that the focus change is complete before the
        // key is sent.
        edit->SetFocus();
        QCoreApplication::processEvents();
        QTest::keyClick(w, Qt::Key_G, Qt::AltModifier);
        EXPECT_EQ(clicks, c.clicks);
    }
}

TEST(SkinToolButton, PaintEventCanLeaveGlyphAndCaptionOut)
{
    TForm form;
    form.SetBounds(50, 50, 300, 200);
    auto* t = new TspSkinSpeedButton(&form);
    t->SetParent(&form);
    t->SetBounds(10, 10, 40, 30);
    TBitmap glyph(10, 10);
    glyph.Image().fill(0xFFC00000);
    // The bottom-left pixel of a glyph gives its transparent colour. Without this odd pixel the
    // red itself would count as transparent and the glyph would vanish.
    glyph.Image().setPixel(0, 9, 0xFFFF00FF);
    t->SetGlyph(&glyph);
    ShowForm(form);
    // With no caption the 10 x 10 glyph sits in the middle of the 40 x 30 button, so the button's
    // centre (20, 15) falls on its red.
    EXPECT_TRUE(PixelIs(Surface(static_cast<TControl*>(t)), 20, 15, 0xFFC00000));
    int calls = 0;
    t->OnPaint = [&calls](TObject*, TCanvas*, TRect, bool, bool, bool& DrawDefault) {
        ++calls;
        // DrawDefault is passed by reference. Clearing it makes the button skip glyph and caption,
        // while its face is still painted, as the clBtnFace pixel below shows.
        DrawDefault = false;
    };
    t->Repaint();
    EXPECT_TRUE(PixelIs(Surface(static_cast<TControl*>(t)), 20, 15, Rgb(clBtnFace)));
    // The exact number of calls is left open, since both the repaint and the taking of the surface
    // may paint the button.
    EXPECT_GT(calls, 0);
}

TEST(SkinToolButton, CrossFadeShowsEachStepAndEndsOnTheNormalImage)
{
    // Declared before the form and therefore destroyed after it, so the clock outlives the
    // controls that are timed by it. Time in this test moves through Advance.
    TManualClock clock;
    TForm form;
    form.SetBounds(50, 50, 300, 200);
    TspSkinData* sd = Store(&form);
    constexpr QRgb normal = 0xFF2040A0, hot = 0xFF30A040;
    // The picture holds two 40 x 24 bands, the normal colour first and the hot one second. The two
    // BandRect calls below pick them out by index.
    const int pic = AddBands(sd, {normal, hot}, 40, 24);
    auto* r = Replace<TspDataSkinButtonControl>(sd, "toolbutton");
    r->PictureIndex = pic;
    r->SkinRect = BandRect(0, 40, 24);
    r->ActiveSkinRect = BandRect(1, 40, 24);
    r->ClRect = Rect(0, 0, 40, 24);
    r->Morphing = true;
    auto* t = new TspSkinSpeedButton(&form);
    t->SetParent(&form);
    t->SetSkinData(sd);
    t->SetBounds(10, 10, 40, 24);
    ShowForm(form);
    // The centre pixel shows Normal blended toward Hot by Kf.
    auto expectMix = [&](double kf) {
        // At 0.4 red is 32 + 16 * 0.4 = 38.4, green 64 + 96 * 0.4 = 102.4 and blue 160 - 96 * 0.4
        // = 121.6. The tolerance of 1 covers the rounding to whole channel values.
        const QRgb got = Surface(static_cast<TControl*>(t)).pixel(20, 12);
        auto ch = [kf](int a, int z) { return a + (z - a) * kf; };
        EXPECT_NEAR(qRed(got), ch(qRed(normal), qRed(hot)), 1.0);
        EXPECT_NEAR(qGreen(got), ch(qGreen(normal), qGreen(hot)), 1.0);
        EXPECT_NEAR(qBlue(got), ch(qBlue(normal), qBlue(hot)), 1.0);
    };

    t->Perform(CM_MOUSEENTER, 0, 0);
    // An advance of 40 brings the factor to 0.4, so a full fade takes 100.
    clock.Advance(40);
    ASSERT_NEAR(t->MorphKf(), 0.4, 1e-9);
    expectMix(0.4);
    // Another 100 would carry the factor from 0.4 to 1.4, so this also shows that it stops at 1.
    clock.Advance(5 * 20);
    expectMix(1.0);
    t->Perform(CM_MOUSELEAVE, 0, 0);
    // Leaving runs the same fade backwards at the same rate: 1.0 less 0.4 gives 0.6. The next 100
    // is again more than is needed and must stop at 0.
    clock.Advance(40);
    expectMix(0.6);
    clock.Advance(5 * 20);
    expectMix(0.0);

    // A skin change under the pointer starts on the hot image; leaving fades back to the normal one.
    t->Perform(CM_MOUSEENTER, 0, 0);
    t->ChangeSkinData();
    t->Perform(CM_MOUSELEAVE, 0, 0);
    // Twice the length of a full fade, so the way back from the hot image is certainly over.
    clock.Advance(10 * 20);
    // Compared exactly, not within a tolerance: the fade must land on 0 itself and not on a
    // rounding remainder of its steps.
    EXPECT_EQ(t->MorphKf(), 0.0);
    expectMix(0.0);
    // A finished fade must also give up its timer, or an idle button would go on being woken.
    EXPECT_EQ(clock.TimerCount(), 0);
}

TEST(SkinCheckBox, WrappedCaptionAndTheImageBesideIt)
{
    const QRgb ink = 0xFF00A000, picture = 0xFF0000E0;
    // The list has no owner, so the test deletes it itself at the end, after the form of each case
    // is gone.
    auto* images = new TImageList(nullptr);
    images->SetWidth(10);
    images->SetHeight(10);
    QImage li(10, 10, QImage::Format_ARGB32);
    li.fill(picture);
    images->AddImage(li);
    struct Case {
        const char* name;
        bool wrap;
        int imageIndex;
        bool multiLine, imageShown;
    };
    // The list holds a single image, so index 0 is its one valid index, -1 stands for no image,
    // and 3 must draw nothing and do no harm.
    const Case cases[] = {
        {"one line", false, -1, false, false},
        {"wrapped", true, -1, true, false},
        {"with the list's image", false, 0, false, true},
        {"an index past the list", false, 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm form;
        form.SetBounds(50, 50, 320, 240);
        auto* box = new TspSkinCheckRadioBox(&form);
        box->SetParent(&form);
        box->SetBounds(10, 10, 110, 80);
        box->DefaultFont()->SetColor(TColor(0x00A000));
        box->SetCaption(QStringLiteral("word word word word word word"));
        box->SetWordWrap(c.wrap);
        box->SetImages(images);
        box->SetImageIndex(c.imageIndex);
        ShowForm(form);
        const QImage img = Surface(static_cast<TWinControl*>(box));
        // Starting values turned inside out: the first ink pixel sets both ends. If no ink is
        // found, bottom stays at -1 and the assertion after the loops stops the test before the
        // height is judged.
        int top = img.height(), bottom = -1;
        bool pictureSeen = false;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                // The mask drops the alpha byte, so pixels are matched by colour alone. Blended
                // edge pixels of the letters differ from the pure ink and are not counted.
                const QRgb p = img.pixel(x, y) & 0xFFFFFF;
                if (p == (ink & 0xFFFFFF)) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
                pictureSeen |= p == (picture & 0xFFFFFF);
            }
        ASSERT_GE(bottom, 0);
        // A font's Height may be negative, which means character height without the leading, so
        // its absolute value is used.
        const int lineHeight = box->DefaultFont()->Height() < 0 ? -box->DefaultFont()->Height() : box->DefaultFont()->Height();
        // Ink spanning more than one line height plus 2 pixels of slack must come from at least
        // two lines.
        EXPECT_EQ(bottom - top + 1 > lineHeight + 2, c.multiLine) << top << ".." << bottom;
        EXPECT_EQ(pictureSeen, c.imageShown);
    }
    delete images;
}

TEST(SkinCheckBox, FlatCaptionColourFromTheEntryOrTheDefaultFont)
{
    // In each of the three colours red and blue are equal, so the TColor values written below have
    // the same digits as these QRgb values.
    const QRgb frameInk = 0xFF00C000, disabledInk = 0xFFA000A0, defaultInk = 0xFF303030;
    struct Case {
        const char* name;
        bool useSkinFontColor, enabled;
        QRgb ink;
    };
    const Case cases[] = {
        {"skin colour, enabled", true, true, frameInk},
        {"skin colour, disabled", true, false, disabledInk},
        {"default colour, enabled", false, true, defaultInk},
        {"default colour, disabled", false, false, defaultInk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm form;
        form.SetBounds(50, 50, 320, 240);
        TspSkinData* sd = Store(&form);
        auto* r = Replace<TspDataSkinCheckRadioControl>(sd, "checkbox");
        // The picture is solid white, and the four mark rectangles are cut from it, so neither
        // face nor marks can be mistaken for one of the inks.
        r->PictureIndex = AddSolid(sd, 0xFFFFFFFF, 40, 20);
        r->SkinRect = Rect(0, 0, 40, 20);
        r->ClRect = Rect(0, 0, 40, 20);
        r->CheckImageRect = Rect(0, 0, 12, 12);
        r->UnCheckImageRect = Rect(0, 0, 12, 12);
        r->UnEnabledCheckImageRect = Rect(0, 0, 12, 12);
        r->UnEnabledUnCheckImageRect = Rect(0, 0, 12, 12);
        r->FontName = QStringLiteral("Arial");
        r->FontHeight = 16;
        r->FrameFontColor = TColor(0x00C000);
        r->UnEnabledFontColor = TColor(0xA000A0);
        auto* box = new TspSkinCheckRadioBox(&form);
        box->SetParent(&form);
        box->SetFlat(true);
        box->SetSkinData(sd);
        box->SetBounds(10, 10, 140, 25);
        box->DefaultFont()->SetColor(TColor(0x303030));
        box->SetUseSkinFontColor(c.useSkinFontColor);
        box->SetEnabled(c.enabled);
        box->SetCaption(QStringLiteral("WWW"));
        ShowForm(form);
        const QImage img = Surface(static_cast<TWinControl*>(box));
        // Looks for each of the three inks, not just the expected one, so a caption drawn in the
        // wrong colour fails twice: once for the missing ink and once for the extra one.
        for (QRgb ink : {frameInk, disabledInk, defaultInk}) {
            bool seen = false;
            // The search starts at column 20, to the right of the 12-pixel mark, and ends at the
            // first hit.
            for (int y = 0; y < img.height() && !seen; ++y)
                for (int x = 20; x < img.width() && !seen; ++x)
                    seen = (img.pixel(x, y) & 0xFFFFFF) == (ink & 0xFFFFFF);
            EXPECT_EQ(seen, ink == c.ink) << std::hex << ink;
        }
    }
}

// An entry without disabled mark images: a disabled box shows the normal checked and unchecked
// marks.
TEST(SkinCheckBox, WithoutDisabledMarksADisabledBoxShowsTheNormalOnes)
{
    constexpr QRgb checkedInk = 0xFF20C040, uncheckedInk = 0xFFC02040;
    for (bool checked : {true, false}) {
        SCOPED_TRACE(checked);
        TForm form;
        form.SetBounds(50, 50, 320, 240);
        TspSkinData* sd = Store(&form);
        auto* r = Replace<TspDataSkinCheckRadioControl>(sd, "checkbox");
        // Each mark straddles two bands: its left half (its bottom-left pixel's colour) is
        // transparent, its right half (6 x 12) is its ink.
        r->PictureIndex = AddBands(sd, {0xFF404040, checkedInk, 0xFF404040, uncheckedInk}, 12, 12);
        r->SkinRect = BandRect(0, 12, 12);
        r->ClRect = BandRect(0, 12, 12);
        // Bands are 12 wide, so columns 6 to 11 come from the gray band and 12 to 17 from the
        // checked ink. The other mark takes 30 to 35 from gray and 36 to 41 from the unchecked
        // ink.
        r->CheckImageRect = Rect(6, 0, 18, 12);
        r->UnCheckImageRect = Rect(30, 0, 42, 12);
        // The premise of the test: a new entry has both disabled mark rectangles empty. If they
        // were filled, the fallback to the normal marks would not be exercised.
        ASSERT_TRUE(IsNullRect(r->UnEnabledCheckImageRect));
        ASSERT_TRUE(IsNullRect(r->UnEnabledUnCheckImageRect));
        auto* box = new TspSkinCheckRadioBox(&form);
        box->SetParent(&form);
        box->SetFlat(true);
        box->SetSkinData(sd);
        box->SetBounds(10, 10, 140, 25);
        box->SetChecked(checked);
        box->SetEnabled(false);
        ShowForm(form);
        const QImage img = Surface(static_cast<TWinControl*>(box));
        int seenChecked = 0, seenUnchecked = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                // The comparison adds 1 for each hit. It includes the alpha byte, so the pixel
                // must be fully opaque as well.
                seenChecked += img.pixel(x, y) == checkedInk;
                seenUnchecked += img.pixel(x, y) == uncheckedInk;
            }
        // 72 is the 6 x 12 inked half, so the mark must appear once, whole and unscaled, with no
        // pixel of the other mark.
        EXPECT_EQ(seenChecked, checked ? 72 : 0);
        EXPECT_EQ(seenUnchecked, checked ? 0 : 72);
    }
}

// Radio written at run time changes the default look's mark, and nothing of the box's skin word
// or group.
TEST(SkinCheckBox, RadioAtRunTimeChangesOnlyTheMark)
{
    TForm form;
    form.SetBounds(50, 50, 320, 240);
    auto* box = new TspSkinCheckRadioBox(&form);
    box->SetParent(&form);
    box->SetFlat(false);
    box->SetBounds(10, 10, 140, 25);
    box->SetGroupIndex(3);
    box->SetChecked(true);
    ShowForm(form);
    // The word is saved before Radio changes and compared afterwards, so the test needs no
    // knowledge of which word a box starts with.
    const String word = box->SkinDataName();
    // The left 19 columns at full height hold the mark, so the comparisons are confined to it.
    const QImage check = Surface(static_cast<TWinControl*>(box)).copy(0, 0, 19, 25);
    box->SetRadio(true);
    const QImage radio = Surface(static_cast<TWinControl*>(box)).copy(0, 0, 19, 25);
    EXPECT_TRUE(check != radio) << "the radio box still shows the check mark";
    EXPECT_EQ(box->SkinDataName(), word);
    EXPECT_EQ(box->GroupIndex(), 3);
    box->SetRadio(false);
    // An identical image also requires that the box is still ticked after both switches.
    EXPECT_TRUE(Surface(static_cast<TWinControl*>(box)).copy(0, 0, 19, 25) == check) << "the check mark did not come back";
}

TEST(SkinToolButton, LayoutPutsTheGlyphOnItsSideOfTheCaption)
{
    const QRgb glyphColour = 0xFFC00000, ink = 0xFF00A000;
    // The bounding box of the pixels of one colour.
    auto boxOf = [](const QImage& img, QRgb colour) {
        // A null QRect united with another gives that other one, so the first hit sets the box.
        // With no hit it stays null, which the isEmpty assertions catch.
        QRect r;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if ((img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                    r |= QRect(x, y, 1, 1);
        return r;
    };
    for (TspButtonLayout layout : {blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom}) {
        SCOPED_TRACE(int(layout));
        TForm form;
        form.SetBounds(50, 50, 300, 200);
        auto* t = new TspSkinSpeedButton(&form);
        t->SetParent(&form);
        t->SetBounds(10, 10, 110, 70);
        TBitmap glyph(10, 10);
        glyph.Image().fill(glyphColour);
        // The transparent corner pixel does not shrink the measured box, because the rest of
        // column 0 and row 9 is still red.
        glyph.Image().setPixel(0, 9, 0xFFFF00FF);
        t->SetGlyph(&glyph);
        t->DefaultFont()->SetColor(TColor(0x00A000));
        t->SetCaption(QStringLiteral("WW"));
        t->SetMargin(5);
        t->SetSpacing(4);
        t->SetLayout(layout);
        ShowForm(form);
        const QImage img = Surface(static_cast<TControl*>(t));
        const QRect g = boxOf(img, glyphColour), text = boxOf(img, ink);
        ASSERT_FALSE(g.isEmpty());
        ASSERT_FALSE(text.isEmpty());
        switch (layout) {
        case blGlyphLeft:
            // The margin of 5 is measured from the button's edge on the glyph's side, so here the
            // glyph covers columns 5 to 14.
            EXPECT_EQ(g.left(), 5);
            // With a spacing of 4 the text area begins at column 19, and the check accepts ink
            // from 18 on. It is a bound and not an exact value, since letters may start a little
            // inside their cell.
            EXPECT_GT(text.left(), g.right() + 3);
            break;
        case blGlyphRight:
            // QRect's right() is the last column inside the rectangle, hence the extra 1: 110 - 1
            // - 5 = 104.
            EXPECT_EQ(g.right(), img.width() - 1 - 5);
            EXPECT_LT(text.right(), g.left() - 3);
            break;
        case blGlyphTop:
            EXPECT_EQ(g.top(), 5);
            EXPECT_GT(text.top(), g.bottom() + 3);
            break;
        case blGlyphBottom:
            // The same reckoning downwards, as bottom() is the last row inside: 70 - 1 - 5 = 64.
            EXPECT_EQ(g.bottom(), img.height() - 1 - 5);
            EXPECT_LT(text.bottom(), g.top() - 3);
            break;
        }
    }
}
