// The push button: clicks from mouse sequences, auto-repeat on the manual clock, Enter and Esc,
// the modal result, the state images, glyph strips, the cross-fade, the hover animation and the
// glow layer.
#include "ControlFixture.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/spLayer.h"
#include "platform/gui/ActnList.h"
#include "platform/gui/ImgList.h"
#include "platform/gui/StdCtrls.h"
#include "platform/rtl/Clock.h"
#include <QCoreApplication>
#include <QSet>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using namespace ControlFixture;
using SkinKit::PixelIs;

namespace {
// Puts skinned buttons on a form, drives them with Qt mouse and key events or with messages sent
// straight to the control, and checks clicks, state and painted pixels. State images are bands of
// one solid colour each, so a single sampled pixel tells which image was painted. Timed tests
// declare the manual clock before the scene, so it outlives the controls whose timers run on it,
// and time moves only when they advance it. Small helpers find the columns or rows where a colour
// appears, which turns questions of layout into comparisons of numbers.
constexpr QRgb cNormal = 0xFF2040A0, cActive = 0xFF30A040, cDown = 0xFFA03020, cDisabled = 0xFF808020,
               cFocused = 0xFF7020A0;

// A fixed-size (60 x 24) button entry whose state images are solid bands.
TspDataSkinButtonControl* stateEntry(TspSkinData* sd, bool withDisabled = true, bool withFocused = true)
{
    // The order of the colours fixes the band numbers used below: 0 normal, 1 hot, 2 pressed, 3
    // disabled, 4 focused. Changing one without the other would make the tests expect the wrong
    // colour.
    const int pic = AddBands(sd, {cNormal, cActive, cDown, cDisabled, cFocused}, 60, 24);
    auto* r = Replace<TspDataSkinButtonControl>(sd, "button");
    r->PictureIndex = pic;
    r->SkinRect = BandRect(0, 60, 24);
    r->ActiveSkinRect = BandRect(1, 60, 24);
    r->DownSkinRect = BandRect(2, 60, 24);
    // Left out, the rectangle keeps its default, which lets a test see what the button paints when
    // the skin has no such image.
    if (withDisabled)
        r->DisabledSkinRect = BandRect(3, 60, 24);
    if (withFocused)
        r->FocusedSkinRect = BandRect(4, 60, 24);
    r->ClRect = Rect(0, 0, 60, 24);
    return r;
}

// A form with its skin store. The controls are created with the form as owner and go away with it,
// so tests keep plain pointers and delete none of them.
struct Scene {
    TForm form;
    TspSkinData* sd;
    Scene()
    {
        form.SetBounds(60, 60, 320, 200);
        sd = Store(&form);
    }
    TspSkinButton* button(int x, int y, int* clicks = nullptr)
    {
        auto* b = new TspSkinButton(&form);
        b->SetParent(&form);
        b->SetBounds(x, y, 75, 25);
        // The counter is captured by its address, so it has to be alive for as long as the button
        // can still be clicked.
        if (clicks)
            b->OnClick = [clicks](TObject*) { ++*clicks; };
        return b;
    }
};

// The cast selects the overload of Surface for window controls. A button snapped to the 60 x 24
// entry is sampled at (30, 12).
QRgb centre(TspSkinButton* b) { return Surface(static_cast<TWinControl*>(b)).pixel(b->Width() / 2, b->Height() / 2); }

// The event goes to the form's window, so the control's position is added to the point. This holds
// only for direct children of the form, whose Left and Top are form coordinates.
void press(QWindow* w, TControl* c, QPoint at = QPoint(5, 5))
{
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(c->Left(), c->Top()) + at);
}
void release(QWindow* w, TControl* c, QPoint at = QPoint(5, 5))
{
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(c->Left(), c->Top()) + at);
}
}  // namespace

TEST(SkinButton, MouseSequencesClick)
{
    struct Case {
        const char* name;
        int group;
        bool allowAllUp;
        // Press and release points relative to the button; outside = (-20, -20).
        QList<std::pair<QPoint, QPoint>> clicks;
        int afterFirstPress;  // clicks right after the first press
        int total;
        bool downAtEnd;
    };
    // With the button at (20, 20), the outside point lands on (0, 0) of the form: off the button
    // but still in the window.
    const QPoint in(5, 5), out(-20, -20);
    const Case cases[] = {
        {"ungrouped, released inside", 0, false, {{in, in}}, 0, 1, false},
        {"ungrouped, released outside", 0, false, {{in, out}}, 0, 0, false},
        {"grouped: clicks on press, a second click leaves it down", 1, false, {{in, in}, {in, in}}, 1, 1, true},
        {"grouped with AllowAllUp: a second click raises it", 1, true, {{in, in}, {in, in}}, 1, 2, false},
    };
    // A new scene per case, so that no pressed state or click count carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        int clicks = 0;
        TspSkinButton* b = s.button(20, 20, &clicks);
        b->SetGroupIndex(c.group);
        b->SetAllowAllUp(c.allowAllUp);
        QWindow* w = ShowForm(s.form);
        for (int i = 0; i < c.clicks.size(); ++i) {
            press(w, b, c.clicks[i].first);
            if (i == 0) {
                EXPECT_EQ(clicks, c.afterFirstPress);
            }
            release(w, b, c.clicks[i].second);
        }
        // An ungrouped button clicks on release, and only if that is inside. A grouped one clicks
        // on the press; pressing it again while it is down counts only with AllowAllUp, which
        // gives 2 clicks instead of 1.
        EXPECT_EQ(clicks, c.total);
        EXPECT_EQ(b->Down(), c.downAtEnd);
    }
}

TEST(SkinButton, GroupedButtonRaisesTheOthersOfItsGroup)
{
    Scene s;
    TspSkinButton* a = s.button(10, 10);
    TspSkinButton* b = s.button(100, 10);
    // Both buttons have the same parent and the same group number, which is what ties them
    // together; pressing one must raise the other without a call from the test.
    for (auto* x : {a, b})
        x->SetGroupIndex(3);
    QWindow* w = ShowForm(s.form);
    press(w, a);
    release(w, a);
    EXPECT_TRUE(a->Down());
    press(w, b);
    release(w, b);
    EXPECT_TRUE(b->Down());
    EXPECT_FALSE(a->Down());
}

TEST(SkinButton, RepeatClicksOnTheClock)
{
    TManualClock clock;
    Scene s;
    int clicks = 0;
    TspSkinButton* b = s.button(20, 20, &clicks);
    b->SetRepeatMode(true);
    b->SetRepeatInterval(100);
    QWindow* w = ShowForm(s.form);
    press(w, b);
    // One millisecond short of 500 + 100, to pin the first repeat to exactly 600.
    clock.Advance(599);
    EXPECT_EQ(clicks, 0);  // the first repeat comes at 500 + the interval
    clock.Advance(1);
    EXPECT_EQ(clicks, 1);
    clock.Advance(300);
    EXPECT_EQ(clicks, 4);  // then every interval

    // The message is sent directly and the mouse button stays held. The 1000 ms that follow would
    // bring ten more clicks if the repeat went on.
    b->Perform(CM_MOUSELEAVE, 0, 0);  // the cursor goes off the held button
    clock.Advance(1000);
    EXPECT_EQ(clicks, 4);
    b->Perform(CM_MOUSEENTER, 0, 0);  // and comes back: the 500 ms wait starts again
    clock.Advance(599);
    EXPECT_EQ(clicks, 4);
    clock.Advance(1);
    EXPECT_EQ(clicks, 5);
    // The release itself counts as a click, also after repeats, and it must stop the timer: the
    // next 1000 ms add nothing.
    release(w, b);
    EXPECT_EQ(clicks, 6);  // one more on release
    clock.Advance(1000);
    EXPECT_EQ(clicks, 6);
}

TEST(SkinButton, EnterAndEscapeClickTheRightButtonOnce)
{
    Scene s;
    auto* edit = new TEdit(&s.form);
    edit->SetParent(&s.form);
    edit->SetBounds(10, 10, 100, 22);
    int ok = 0, cancel = 0, other = 0;
    TspSkinButton* bOk = s.button(10, 50, &ok);
    TspSkinButton* bCancel = s.button(100, 50, &cancel);
    TspSkinButton* bOther = s.button(190, 50, &other);
    bOk->SetDefault(true);
    bOk->SetModalResult(mrOk);
    bCancel->SetCancel(true);
    QWindow* w = ShowForm(s.form);
    bOk->SetDefault(true);  // with the window made: the form tells every button the active control

    edit->SetFocus();
    // Lets the focus change settle before the key is sent, since the form chooses the button to
    // click by the active control.
    QCoreApplication::processEvents();
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_EQ(ok, 1);  // another kind of control has the focus: the default button
    EXPECT_EQ(other, 0);
    EXPECT_EQ(s.form.ModalResult(), mrOk);

    // Clears the mrOk left by the first click, so that the form starts the next step without a
    // result.
    s.form.SetModalResult(mrNone);
    bOther->SetFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_EQ(other, 1);  // the focused skinned button, not the default one
    EXPECT_EQ(ok, 1);

    // Escape with Shift, Ctrl or Alt held is not the cancel key, so the counter must still be 0
    // before the plain one is sent.
    for (auto mod : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier})
        QTest::keyClick(w, Qt::Key_Escape, mod);
    EXPECT_EQ(cancel, 0);
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_EQ(cancel, 1);
}

TEST(SkinButton, StateImageChoice)
{
    struct Case {
        const char* name;
        bool withDisabled, withFocused;
        // Runs after the form is shown, because taking the focus needs a window. The missing
        // images fall back differently: a disabled button without its image shows the normal one,
        // a focused button the hot one.
        std::function<void(TspSkinButton*)> put;
        QRgb expect;
    };
    const Case cases[] = {
        {"normal", true, true, [](TspSkinButton*) {}, cNormal},
        {"hot", true, true, [](TspSkinButton* b) { b->Perform(CM_MOUSEENTER, 0, 0); }, cActive},
        {"grouped and down", true, true, [](TspSkinButton* b) { b->SetGroupIndex(1); b->SetDown(true); }, cDown},
        {"down while hot", true, true,
         [](TspSkinButton* b) { b->Perform(CM_MOUSEENTER, 0, 0); b->SetDown(true); }, cDown},
        {"disabled", true, true, [](TspSkinButton* b) { b->SetEnabled(false); }, cDisabled},
        {"disabled without its image", false, true, [](TspSkinButton* b) { b->SetEnabled(false); }, cNormal},
        {"focused", true, true, [](TspSkinButton* b) { b->SetFocus(); }, cFocused},
        {"focused without its image", true, false, [](TspSkinButton* b) { b->SetFocus(); }, cActive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        stateEntry(s.sd, c.withDisabled, c.withFocused);
        TspSkinButton* b = s.button(10, 10);
        b->SetSkinData(s.sd);
        // The scene made the button 75 wide; taking the fixed-size entry snaps it to the 60 of the
        // image.
        EXPECT_EQ(b->Width(), 60);
        ShowForm(s.form);
        c.put(b);
        QCoreApplication::processEvents();
        EXPECT_TRUE(PixelIs(Surface(static_cast<TWinControl*>(b)), 30, 12, c.expect));
    }

    // Empty hot and pressed rectangles fall back: hot to the normal image, pressed to the hot one.
    Scene s;
    TspDataSkinButtonControl* r = stateEntry(s.sd);
    r->ActiveSkinRect = TRect();
    TspSkinButton* b = s.button(10, 10);
    b->SetSkinData(s.sd);
    ShowForm(s.form);
    b->Perform(CM_MOUSEENTER, 0, 0);
    EXPECT_TRUE(PixelIs(Surface(static_cast<TWinControl*>(b)), 30, 12, cNormal));
    // The entry is changed while the button is already using it, and the new rectangles must show
    // without another SetSkinData.
    r->ActiveSkinRect = BandRect(1, 60, 24);
    r->DownSkinRect = TRect();
    b->SetGroupIndex(1);
    b->SetDown(true);
    EXPECT_TRUE(PixelIs(Surface(static_cast<TWinControl*>(b)), 30, 12, cActive));
}

TEST(SkinButton, GlyphStripPicksTheStatesGlyph)
{
    // The strip's order is normal, disabled, pressed, hot. A state whose frame is not in the strip
    // uses the first one: with 3 glyphs hot gives frame 1, with 4 it gives frame 4.
    const QRgb frames[] = {0xFFE00000, 0xFF00E000, 0xFF0000E0, 0xFFE0E000};
    enum State { Normal, Hot, Pressed, Disabled };
    struct Case {
        int num;
        State state;
        int glyph;  // 1-based
    };
    const Case cases[] = {
        {1, Hot, 1}, {1, Disabled, 1}, {2, Disabled, 2}, {2, Hot, 1}, {3, Pressed, 3}, {3, Hot, 1},
        {3, Disabled, 2}, {4, Hot, 4}, {4, Pressed, 3}, {4, Disabled, 2}, {4, Normal, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.num << " glyphs, state " << c.state);
        Scene s;
        TspSkinButton* b = s.button(10, 10);
        TBitmap glyph(8 * c.num, 8);
        QImage& img = glyph.Image();
        for (int k = 0; k < c.num; ++k) {
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    img.setPixel(k * 8 + x, y, frames[k]);
            // Without this pixel the frame's own colour would be its transparent colour and
            // nothing of the frame would be painted.
            img.setPixel(k * 8, 7, 0xFFFF00FF);  // each frame's transparent colour: its bottom-left pixel
        }
        b->SetGlyph(&glyph);
        b->SetNumGlyphs(c.num);
        ShowForm(s.form);
        if (c.state == Hot)
            b->Perform(CM_MOUSEENTER, 0, 0);
        // Grouping the button lets SetDown hold it down with no mouse button pressed.
        if (c.state == Pressed) {
            b->Perform(CM_MOUSEENTER, 0, 0);
            b->SetGroupIndex(1);
            b->SetDown(true);
        }
        if (c.state == Disabled)
            b->SetEnabled(false);
        // The button is 75 x 25 with no skin entry, so a centred 8 x 8 glyph lies around (37, 12),
        // well away from its transparent corner. The glyph numbers count from 1, the array from 0.
        EXPECT_TRUE(PixelIs(Surface(static_cast<TWinControl*>(b)), 37, 12, frames[c.glyph - 1]));
    }
}

TEST(SkinButton, MorphFadesToHotInFiveTicks)
{
    TManualClock clock;
    Scene s;
    TspDataSkinButtonControl* r = stateEntry(s.sd);
    r->Morphing = true;
    TspSkinButton* b = s.button(10, 10);
    b->SetSkinData(s.sd);
    ShowForm(s.form);
    // A straight blend of the two state colours per channel. At 0.2 red is 32 + 16 * 0.2 = 35.2,
    // green 64 + 96 * 0.2 = 83.2 and blue 160 - 96 * 0.2 = 140.8; the tolerance of 1 below covers
    // rounding to whole values.
    auto mix = [](double kf) {
        auto ch = [kf](int a, int z) { return a + (z - a) * kf; };
        return std::array<double, 3>{ch(qRed(cNormal), qRed(cActive)), ch(qGreen(cNormal), qGreen(cActive)),
                                     ch(qBlue(cNormal), qBlue(cActive))};
    };
    auto expectPixel = [&](double kf) {
        const QRgb got = centre(b);
        const auto want = mix(kf);
        EXPECT_NEAR(qRed(got), want[0], 1.0);
        EXPECT_NEAR(qGreen(got), want[1], 1.0);
        EXPECT_NEAR(qBlue(got), want[2], 1.0);
    };
    b->Perform(CM_MOUSEENTER, 0, 0);
    // A tick lasts 20 ms and moves the fade by 0.2, so hot is reached after 100 ms.
    for (int tick = 1; tick <= 5; ++tick) {
        clock.Advance(20);
        EXPECT_NEAR(b->MorphKf(), 0.2 * tick, 1e-9);
        if (tick < 5) {
            expectPixel(0.2 * tick);
        }
    }
    // One tick more than the fade needs: by now the value must be exactly 1.0, not merely close to
    // it, and the timer must be gone.
    clock.Advance(20);
    EXPECT_EQ(b->MorphKf(), 1.0);
    EXPECT_TRUE(PixelIs(Surface(static_cast<TWinControl*>(b)), 30, 12, cActive));
    EXPECT_EQ(clock.TimerCount(), 0);  // no timer while idle

    // Leave after two ticks back: the fade turns round from where it is.
    b->Perform(CM_MOUSELEAVE, 0, 0);
    // Two ticks back from 1.0 give 0.6. Entering again goes up from there to 0.8 rather than
    // starting at 0, and four ticks after the next leave bring it down to 0.
    clock.Advance(40);
    EXPECT_NEAR(b->MorphKf(), 0.6, 1e-9);
    b->Perform(CM_MOUSEENTER, 0, 0);
    clock.Advance(20);
    EXPECT_NEAR(b->MorphKf(), 0.8, 1e-9);
    b->Perform(CM_MOUSELEAVE, 0, 0);
    clock.Advance(4 * 20);
    EXPECT_NEAR(b->MorphKf(), 0.0, 1e-9);
    clock.Advance(40);  // a reversal may take one more tick before it snaps to 0
    EXPECT_EQ(b->MorphKf(), 0.0);
    EXPECT_EQ(clock.TimerCount(), 0);

    // Without skin effects the hot image comes at once.
    s.sd->SetEnableSkinEffects(false);
    b->Perform(CM_MOUSEENTER, 0, 0);
    EXPECT_EQ(clock.TimerCount(), 0);
    EXPECT_TRUE(PixelIs(Surface(static_cast<TWinControl*>(b)), 30, 12, cActive));
}

TEST(SkinButton, HoverAnimationPlaysForwardAndBack)
{
    TManualClock clock;
    Scene s;
    const QRgb f[] = {0xFF101080, 0xFF108010, 0xFF801010};
    // Band 0 is the resting image and bands 1 to 3 are the frames, which is why the animation
    // rectangle below starts at x = 60. It is 180 wide, and 3 frames make 60 for each, the width
    // of the button.
    const int strip = AddBands(s.sd, {cNormal, f[0], f[1], f[2]}, 60, 24);
    TspDataSkinButtonControl* r = stateEntry(s.sd);
    // The frames live in a picture of their own: the entry's picture has the state images.
    r->PictureIndex = strip;
    r->SkinRect = Rect(0, 0, 60, 24);
    // The hot image is the same as the normal one, so any other colour seen on the button has to
    // come from a frame.
    r->ActiveSkinRect = Rect(0, 0, 60, 24);
    r->AnimateSkinRect = Rect(60, 0, 240, 24);  // wider than the image: frames side by side
    r->FrameCount = 3;
    r->AnimateInterval = 50;
    // These rectangles were set for the picture with the state images. In this strip the band for
    // disabled would hold the last frame, so both are emptied.
    r->DisabledSkinRect = TRect();
    r->FocusedSkinRect = TRect();
    TspSkinButton* b = s.button(10, 10);
    b->SetSkinData(s.sd);
    ShowForm(s.form);
    auto at = [&] { return Surface(static_cast<TWinControl*>(b)); };
    // The first frame shows at once, without waiting for the interval. With 3 frames of 50 ms the
    // run ends after 150 ms.
    b->Perform(CM_MOUSEENTER, 0, 0);
    EXPECT_TRUE(PixelIs(at(), 30, 12, f[0]));
    clock.Advance(50);
    EXPECT_TRUE(PixelIs(at(), 30, 12, f[1]));
    clock.Advance(50);
    EXPECT_TRUE(PixelIs(at(), 30, 12, f[2]));
    clock.Advance(50);
    // Frame numbers count from 1 while the animation runs, and 0 means that none is shown.
    EXPECT_EQ(b->AnimationFrame(), 0);
    EXPECT_EQ(clock.TimerCount(), 0);
    EXPECT_TRUE(PixelIs(at(), 30, 12, cNormal));  // past the last frame: the hot image again

    b->Perform(CM_MOUSELEAVE, 0, 0);
    // Leaving starts at the last frame and counts 3, 2, 1, 0, so the colours come in the reverse
    // order of entering.
    EXPECT_EQ(b->AnimationFrame(), 3);
    EXPECT_TRUE(PixelIs(at(), 30, 12, f[2]));
    clock.Advance(50);
    EXPECT_TRUE(PixelIs(at(), 30, 12, f[1]));
    clock.Advance(50);
    EXPECT_TRUE(PixelIs(at(), 30, 12, f[0]));
    clock.Advance(50);
    EXPECT_EQ(b->AnimationFrame(), 0);
    EXPECT_EQ(clock.TimerCount(), 0);
    EXPECT_TRUE(PixelIs(at(), 30, 12, cNormal));
}

TEST(SkinButton, GlowLayerShowsOnEnterAndGoesOnLeave)
{
    TManualClock clock;
    struct Case {
        const char* name;
        bool storeGlows, alwaysShow, withMask, shows;
    };
    const Case cases[] = {
        {"store shows glow frames", true, false, true, true},
        {"the button always shows its frame", false, true, true, true},
        {"neither", false, false, true, false},
        {"no glow mask", true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        TspDataSkinButtonControl* r = stateEntry(s.sd);
        // The layer is larger than the 60 x 24 button by 5 pixels on each side: 5 + 60 + 5 = 70
        // and 5 + 24 + 5 = 34. The show offsets below move it up and left by the same 5.
        r->GlowLayerPictureIndex = AddSolid(s.sd, 0xFFFFFF00, 70, 34);
        // An index of -1 stands for no mask, and without a mask the layer must not appear even
        // though the store asks for glow frames.
        r->GlowLayerMaskPictureIndex = c.withMask ? AddSolid(s.sd, 0xFFFFFFFF, 70, 34) : -1;
        r->GlowLayerShowOffsetX = 5;
        r->GlowLayerShowOffsetY = 5;
        s.sd->SetShowButtonGlowFrames(c.storeGlows);
        TspSkinButton* b = s.button(30, 20);
        b->SetAlwaysShowLayeredFrame(c.alwaysShow);
        b->SetSkinData(s.sd);
        ShowForm(s.form);
        b->Perform(CM_MOUSEENTER, 0, 0);
        EXPECT_FALSE(b->LayerManager()->IsVisible());  // posted: it shows after the enter handling
        // Runs the posted request. Showing the layer therefore needs the event loop, and a test
        // that skipped this line would find it hidden in all cases.
        QCoreApplication::processEvents();
        EXPECT_EQ(b->LayerManager()->IsVisible(), c.shows);
        if (!c.shows)
            continue;
        // The layer is a window of its own in screen coordinates, so the button's corner is
        // converted before the two are compared.
        const TPoint corner = b->ClientToScreen(Point(0, 0));
        TspLayerWindow* layer = b->LayerManager()->LayerWindow();
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->Left(), corner.X - 5);
        EXPECT_EQ(layer->Top(), corner.Y - 5);
        EXPECT_EQ(layer->Width(), 70);

        b->Perform(CM_MOUSELEAVE, 0, 0);
        QCoreApplication::processEvents();
        EXPECT_FALSE(b->LayerManager()->IsVisible());

        // The layer is brought back first so that the next step has something to hide. No events
        // are processed after BeforeChangeSkinData, which proves that it hides the layer itself.
        b->Perform(CM_MOUSEENTER, 0, 0);
        QCoreApplication::processEvents();
        ASSERT_TRUE(b->LayerManager()->IsVisible());
        b->BeforeChangeSkinData();  // at once, nothing posted
        EXPECT_FALSE(b->LayerManager()->IsVisible());
    }
}

TEST(SkinButton, WritersWithoutParentOrFormSkipThatStep)
{
    // A button on nothing: the default writer, a click with a modal result and a grouped press
    // have no form or siblings to reach.
    TspSkinButton loose;
    // Makes the window even though there is no parent, so the calls below run on a button with a
    // handle but no form.
    loose.HandleNeeded();
    loose.SetDefault(true);
    loose.SetModalResult(mrOk);
    int clicks = 0;
    loose.OnClick = [&clicks](TObject*) { ++clicks; };
    loose.ButtonClick();
    EXPECT_EQ(clicks, 1);
    loose.SetGroupIndex(2);
    loose.SetDown(true);
    EXPECT_TRUE(loose.Down());

    // On a panel that is not on a form yet.
    TPanel panel;
    auto* b = new TspSkinButton(&panel);
    b->SetParent(&panel);
    b->HandleNeeded();
    b->SetDefault(true);
    b->SetModalResult(mrCancel);
    b->ButtonClick();
    // This box has an owner but no parent, and the one after it has neither; checking a grouped
    // box must work although there are no siblings to uncheck.
    auto* box = new TspSkinCheckRadioBox(&panel);
    box->SetGroupIndex(1);
    box->SetChecked(true);
    EXPECT_TRUE(box->Checked());
    TspSkinCheckRadioBox lonely;
    lonely.SetGroupIndex(1);
    lonely.SetChecked(true);
    EXPECT_TRUE(lonely.Checked());
}

namespace {
// The leftmost and rightmost columns of the image holding a pixel of that colour (-1 for none).
std::pair<int, int> columnsOf(const QImage& img, QRgb colour)
{
    // Columns are visited from left to right, so the first hit stays and the last one is
    // overwritten until the end. One match is enough for a column. Alpha is ignored, and the
    // colour must match exactly, so blended glyph edges do not count.
    int first = -1, last = -1;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if ((img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}
}  // namespace

TEST(SkinButton, MarginSpacingAndTheImageListPlaceTheImage)
{
    const QRgb glyphColour = 0xFFE00000, listColour = 0xFF0000E0, textColour = 0xFF00A000;
    struct Case {
        const char* name;
        int margin, spacing, imageIndex;
        QRgb image;       // the colour that must show: the glyph's or the list's
        int imageLeft;    // -1: centred with the caption
        int textGap;      // columns between the image's right edge and the caption, -1: not checked
    };
    const Case cases[] = {
        {"margin 6", 6, 1, -1, glyphColour, 6, -1},
        {"margin 20", 20, 1, -1, glyphColour, 20, -1},
        {"margin -2 is refused", -2, 1, -1, glyphColour, -1, -1},
        {"spacing 12", 6, 12, -1, glyphColour, 6, 12},
        {"the list's image", 6, 1, 0, listColour, 6, -1},
        {"an index past the list shows the glyph", 6, 1, 5, glyphColour, 6, -1},
    };
    // The list has no owner and is shared by all the cases. It is deleted after the loop, when the
    // buttons that used it are already gone.
    auto* images = new TImageList(nullptr);
    images->SetWidth(8);
    images->SetHeight(8);
    QImage li(8, 8, QImage::Format_ARGB32);
    li.fill(listColour);
    images->AddImage(li);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        TspSkinButton* b = s.button(10, 10);
        b->SetBounds(10, 10, 120, 25);
        TBitmap glyph(8, 8);
        glyph.Image().fill(glyphColour);
        // The bottom-left pixel names the transparent colour. Left in the fill colour it would
        // make the whole glyph transparent and the search for its columns would find nothing.
        glyph.Image().setPixel(0, 7, 0xFFFF00FF);
        b->SetGlyph(&glyph);
        b->DefaultFont()->SetColor(TColor(0x00A000));
        b->SetCaption(QStringLiteral("WW"));
        b->SetSpacing(c.spacing);
        b->SetMargin(c.margin);
        b->SetImageList(images);
        b->SetImageIndex(c.imageIndex);
        ShowForm(s.form);
        const QImage img = Surface(static_cast<TWinControl*>(b));
        const auto [left, right] = columnsOf(img, c.image);
        ASSERT_GE(left, 0);
        // Only one of the two sources may be painted: the list's image replaces the glyph, and the
        // glyph returns when the index is past the end of the list.
        EXPECT_EQ(columnsOf(img, c.image == glyphColour ? listColour : glyphColour).first, -1);
        const auto [textLeft, textRight] = columnsOf(img, textColour);
        ASSERT_GE(textLeft, 0);
        if (c.imageLeft >= 0) {
            EXPECT_EQ(left, c.imageLeft);
        } else {
            // Centred: the glyph and caption block sits in the middle of the button.
            EXPECT_NEAR(left + textRight, img.width() - 1, 6);
        }
        if (c.textGap >= 0) {
            // The image covers columns 6 to 13, so with a spacing of 12 the caption may start at
            // 26 at the earliest and 29 at the latest.
            EXPECT_GE(textLeft - right - 1, c.textGap);
            EXPECT_LE(textLeft - right - 1, c.textGap + 3);  // the first letter's own side bearing
        }
    }
    delete images;
}

// The rows of the image holding a pixel of that colour (-1 for none).
static std::pair<int, int> rowsOf(const QImage& img, QRgb colour)
{
    // The matrix swaps x and y, so (2, 5) moves to (5, 2) and the rows of the image become the
    // columns that columnsOf can search.
    return columnsOf(img.transformed(QTransform(0, 1, 1, 0, 0, 0)), colour);
}

TEST(SkinButton, LayoutPutsTheGlyphOnItsSideOfTheCaption)
{
    const QRgb glyphColour = 0xFFE00000, textColour = 0xFF00A000;
    struct Case {
        const char* name;
        TspButtonLayout layout;
    };
    const Case cases[] = {
        {"left", blGlyphLeft}, {"right", blGlyphRight}, {"top", blGlyphTop}, {"bottom", blGlyphBottom}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        TspSkinButton* b = s.button(10, 10);
        b->SetBounds(10, 10, 120, 70);
        TBitmap glyph(8, 8);
        glyph.Image().fill(glyphColour);
        glyph.Image().setPixel(0, 7, 0xFFFF00FF);
        b->SetGlyph(&glyph);
        b->DefaultFont()->SetColor(TColor(0x00A000));
        b->SetCaption(QStringLiteral("WW"));
        // The margin is measured from the edge on the glyph's side. In a 120 x 70 button a glyph
        // on the right ends at column 120 - 1 - 6 = 113 and one at the bottom at row 70 - 1 - 6 =
        // 63.
        b->SetMargin(6);
        b->SetSpacing(4);
        b->SetLayout(c.layout);
        ShowForm(s.form);
        const QImage img = Surface(static_cast<TWinControl*>(b));
        const auto [gl, gr] = columnsOf(img, glyphColour);
        const auto [gt, gb] = rowsOf(img, glyphColour);
        const auto [tl, tr] = columnsOf(img, textColour);
        const auto [tt, tb] = rowsOf(img, textColour);
        ASSERT_GE(gl, 0);
        ASSERT_GE(tl, 0);
        switch (c.layout) {
        case blGlyphLeft:
            EXPECT_EQ(gl, 6);
            // At least three free columns between glyph and caption, one less than the spacing of
            // 4. The other three sides use the same allowance.
            EXPECT_GT(tl, gr + 3);
            break;
        case blGlyphRight:
            EXPECT_EQ(gr, img.width() - 1 - 6);
            EXPECT_LT(tr, gl - 3);
            break;
        case blGlyphTop:
            EXPECT_EQ(gt, 6);
            EXPECT_GT(tt, gb + 3);
            break;
        case blGlyphBottom:
            EXPECT_EQ(gb, img.height() - 1 - 6);
            EXPECT_LT(tb, gt - 3);
            break;
        }
        // The margin rules only one axis; on the other the 8-pixel glyph is centred. In 120
        // columns it covers 56 to 63, which add up to 119, the width less one.
        if (c.layout == blGlyphTop || c.layout == blGlyphBottom)
            EXPECT_NEAR(gl + gr, img.width() - 1, 2);  // centred across the axis
        else
            EXPECT_NEAR(gt + gb, img.height() - 1, 2);
    }
}

TEST(SkinButton, FocusMovesRunTheEnterAndExitEvents)
{
    Scene s;
    TspSkinButton* a = s.button(10, 10);
    TspSkinButton* b = s.button(100, 10);
    a->SetCanFocused(true);
    b->SetCanFocused(true);
    // The handlers write to one shared list, so it records the order across both buttons: the one
    // that loses the focus must report its exit before the other reports its enter.
    QStringList seen;
    a->OnEnter = [&](TObject*) { seen << "enter a"; };
    a->OnExit = [&](TObject*) { seen << "exit a"; };
    b->OnEnter = [&](TObject*) { seen << "enter b"; };
    b->OnExit = [&](TObject*) { seen << "exit b"; };
    ShowForm(s.form);
    a->SetFocus();
    ASSERT_TRUE(a->Focused());
    b->SetFocus();
    ASSERT_TRUE(b->Focused());
    a->SetFocus();
    EXPECT_EQ(seen, QStringList({"enter a", "exit a", "enter b", "exit b", "enter a"}));
}

TEST(SkinButton, FreeSizeAndTheDefaultFontsColour)
{
    // UseSkinSize off: the fixed entry no longer snaps the size and its state image is stretched.
    {
        Scene s;
        stateEntry(s.sd);
        TspSkinButton* b = s.button(10, 10);
        // Switched off before the entry is set, so the button is not snapped to 60 x 24 when it
        // takes the skin.
        b->SetUseSkinSize(false);
        b->SetSkinData(s.sd);
        b->SetBounds(10, 10, 90, 30);
        EXPECT_EQ(b->Width(), 90);
        EXPECT_EQ(b->Height(), 30);
        ShowForm(s.form);
        const QImage img = Surface(static_cast<TWinControl*>(b));
        // The last pixel of the 90 x 30 button lies outside 60 x 24, so it has the band's colour
        // only if the image is stretched.
        EXPECT_TRUE(PixelIs(img, 89, 29, cNormal));
        EXPECT_TRUE(PixelIs(img, 45, 15, cNormal));
        b->SetUseSkinSize(true);
        // Asking for 100 x 40 with the option on again must give the size of the image, not the
        // size asked for.
        b->SetBounds(10, 10, 100, 40);
        EXPECT_EQ(b->Width(), 60);
        EXPECT_EQ(b->Height(), 24);
    }
    // UseSkinFontColor off: an enabled button writes in the default font's colour, not the entry's.
    for (bool skinColour : {true, false}) {
        SCOPED_TRACE(skinColour);
        Scene s;
        TspDataSkinButtonControl* r = stateEntry(s.sd);
        r->FontColor = TColor(0x00C000);         // green
        r->FontName = QStringLiteral("Arial");
        r->FontHeight = 16;
        TspSkinButton* b = s.button(10, 10);
        b->SetUseSkinFontColor(skinColour);
        b->DefaultFont()->SetColor(TColor(0xC0C0C0));
        b->SetCaption(QStringLiteral("WWW"));
        b->SetSkinData(s.sd);
        ShowForm(s.form);
        const QImage img = Surface(static_cast<TWinControl*>(b));
        // Exactly one of the two colours may appear. The search needs at least one fully covered
        // pixel, which the wide letters provide.
        EXPECT_EQ(columnsOf(img, 0xFF00C000).first >= 0, skinColour);
        EXPECT_EQ(columnsOf(img, 0xFFC0C0C0).first >= 0, !skinColour);
    }
}

// A skin whose disabled text colour is its normal one: a disabled button writes in grey; a colour
// of its own is kept.
TEST(SkinButton, ADisabledColourLikeTheNormalOneIsGrey)
{
    for (bool same : {true, false}) {
        SCOPED_TRACE(same);
        Scene s;
        TspDataSkinButtonControl* r = stateEntry(s.sd);
        r->FontColor = TColor(0x00C000);  // green
        // A TColor has blue in its high byte, so 0xC00000 is found in the image as 0xFF0000C0.
        r->DisabledFontColor = same ? r->FontColor : TColor(0xC00000);  // or navy
        r->FontName = QStringLiteral("Arial");
        r->FontHeight = 16;
        TspSkinButton* b = s.button(10, 10);
        b->SetCaption(QStringLiteral("WWW"));
        b->SetSkinData(s.sd);
        b->SetEnabled(false);
        ShowForm(s.form);
        const QImage img = Surface(static_cast<TWinControl*>(b));
        // The normal colour must not show in either case: it is replaced by grey when the two are
        // equal and by the entry's own disabled colour otherwise.
        EXPECT_LT(columnsOf(img, 0xFF00C000).first, 0);
        EXPECT_EQ(columnsOf(img, 0xFF808080).first >= 0, same);
        EXPECT_EQ(columnsOf(img, 0xFF0000C0).first >= 0, !same);
    }
}

// The entry's MorphKind picks the fade's effect: the plain blend is one colour all over the button
// half way, every other effect (gradients, slides, push) is not.
TEST(SkinButton, TheMorphKindPicksTheEffectOfTheFade)
{
    const TMorphKind kinds[] = {mkDefault, mkGradient, mkLeftGradient, mkRightGradient,
                                mkLeftSlide, mkRightSlide, mkPush};
    for (TMorphKind kind : kinds) {
        SCOPED_TRACE(int(kind));
        TManualClock clock;
        Scene s;
        TspDataSkinButtonControl* r = stateEntry(s.sd);
        r->Morphing = true;
        r->MorphKind = kind;
        TspSkinButton* b = s.button(10, 10);
        b->SetSkinData(s.sd);
        ShowForm(s.form);
        b->Perform(CM_MOUSEENTER, 0, 0);
        // Two ticks of 20 ms stop the fade at 0.4, where both images still take part; at either
        // end all the kinds would show one solid colour.
        clock.Advance(40);
        ASSERT_NEAR(b->MorphKf(), 0.4, 1e-9);
        const QImage img = Surface(static_cast<TWinControl*>(b));
        QSet<QRgb> row;
        // Collects the different colours of the middle row, leaving out the first and last
        // columns. Both state images are plain bands, so more than one colour can come only from
        // the effect.
        for (int x = 1; x < 59; ++x)
            row.insert(img.pixel(x, 12));
        EXPECT_EQ(row.size() == 1, kind == mkDefault) << row.size() << " colours along the middle row";
    }
}

TEST(SkinButton, RefreshForgetsHoverAndPress)
{
    Scene s;
    stateEntry(s.sd);
    TspSkinButton* b = s.button(10, 10);
    b->SetSkinData(s.sd);
    ShowForm(s.form);
    b->Perform(CM_MOUSEENTER, 0, 0);
    b->SetDown(true);
    // Makes sure that the button really was pressed, since otherwise the checks after the refresh
    // would pass without it doing anything.
    ASSERT_TRUE(PixelIs(Surface(static_cast<TWinControl*>(b)), 30, 12, cDown));
    b->RefreshButton();
    EXPECT_FALSE(b->Down());
    EXPECT_TRUE(PixelIs(Surface(static_cast<TWinControl*>(b)), 30, 12, cNormal));
}

// A button linked to an action with a picture in its list's images takes that picture as its
// glyph (over the 0xFF00FF of the glyph's transparent colour) when it has none of its own; a
// click with no OnClick runs the action. The push and the tool button share this.
TEST(SkinButton, AnActionGivesAnEmptyGlyphItsPicture)
{
    Scene s;
    auto* images = new TImageList(&s.form);
    images->SetWidth(16);
    images->SetHeight(16);
    QImage half(16, 16, QImage::Format_ARGB32);  // green on the left, clear on the right
    half.fill(Qt::transparent);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            half.setPixel(x, y, qRgb(20, 200, 40));
    QImage other(16, 16, QImage::Format_ARGB32);
    other.fill(qRgb(200, 0, 0));
    // The red picture takes index 0 and the wanted one index 1, so an action whose index was
    // ignored would show up as red.
    images->AddImage(other);
    images->AddImage(half);
    auto* list = new TActionList(&s.form);
    list->SetImages(images);
    auto* act = new TAction(&s.form);
    act->SetActionList(list);
    act->SetImageIndex(1);
    int executed = 0;
    act->OnExecute = [&executed](TObject*) { ++executed; };

    TspSkinButton* push = s.button(10, 10);
    auto* tool = new TspSkinSpeedButton(&s.form);
    tool->SetParent(&s.form);
    tool->SetBounds(10, 50, 25, 25);
    TspSkinButton* own = s.button(10, 90);
    TBitmap mine(8, 8);
    mine.Canvas()->Brush()->SetColor(clBlue);
    mine.Canvas()->FillRect(Rect(0, 0, 8, 8));
    // Set before the action is linked, so that the link finds a glyph already there and has to
    // leave it alone.
    own->SetGlyph(&mine);
    for (TControl* c : std::initializer_list<TControl*>{push, tool, own})
        c->SetAction(act);

    for (TBitmap* g : {push->Glyph(), tool->Glyph()}) {
        ASSERT_EQ(g->Width(), 16);
        ASSERT_EQ(g->Height(), 16);
        // One point in the painted left half and one in the clear right half, to check both the
        // copied picture and the colour put in place of transparency.
        EXPECT_EQ(g->Image().pixel(2, 2) & 0xFFFFFF, qRgb(20, 200, 40) & 0xFFFFFF);
        EXPECT_EQ(g->Image().pixel(12, 12) & 0xFFFFFF, 0xFF00FFu);  // where the picture is clear
    }
    EXPECT_EQ(own->Glyph()->Width(), 8);  // a glyph of its own stays
    EXPECT_EQ(own->Glyph()->Image().pixel(2, 2) & 0xFFFFFF, qRgb(0, 0, 255) & 0xFFFFFF);

    // Neither button has an OnClick, so both clicks reach the shared action and the count is 2.
    push->Click();
    tool->Click();
    EXPECT_EQ(executed, 2);
}

// An image list freed under the controls that show it: each forgets it and paints on without it.
TEST(SkinButton, AnImageListFreedUnderTheButtonsIsForgotten)
{
    Scene s;
    // Without an owner, so the test can delete the list itself while the form and its controls
    // live on.
    auto* images = new TImageList(nullptr);
    images->SetWidth(8);
    images->SetHeight(8);
    QImage blue(8, 8, QImage::Format_ARGB32);
    blue.fill(0xFF0000E0);
    images->AddImage(blue);
    TspSkinButton* push = s.button(10, 10);
    auto* tool = new TspSkinSpeedButton(&s.form);
    tool->SetParent(&s.form);
    tool->SetBounds(10, 50, 40, 25);
    auto* box = new TspSkinCheckRadioBox(&s.form);
    box->SetParent(&s.form);
    box->SetBounds(10, 90, 120, 25);
    push->SetImageList(images);
    push->SetImageIndex(0);
    tool->SetImageList(images);
    tool->SetImageIndex(0);
    box->SetImages(images);
    box->SetImageIndex(0);
    ShowForm(s.form);
    // Proves that the picture was painted before the list goes; without this the searches below
    // could find nothing for some other reason.
    ASSERT_GE(columnsOf(Surface(static_cast<TWinControl*>(push)), 0xFF0000E0).first, 0);
    delete images;
    EXPECT_EQ(push->ImageList(), nullptr);
    EXPECT_EQ(tool->ImageList(), nullptr);
    EXPECT_EQ(box->Images(), nullptr);
    // Painting again after the deletion is the real check: a control that still held the old
    // pointer would read freed memory here. The index is still 0, so only the cleared list keeps
    // the image away.
    EXPECT_EQ(columnsOf(Surface(static_cast<TWinControl*>(push)), 0xFF0000E0).first, -1);
    EXPECT_EQ(columnsOf(Surface(static_cast<TWinControl*>(box)), 0xFF0000E0).first, -1);
    EXPECT_EQ(columnsOf(Surface(static_cast<TControl*>(tool)), 0xFF0000E0).first, -1);
}
