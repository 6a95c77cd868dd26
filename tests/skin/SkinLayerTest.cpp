// The layer manager's fade on the manual clock, the layer window's behaviour, layer images and the
// monitor and system tests.
#include "Components/skin/spLayer.h"
#include "Components/skin/spUtils.h"
#include "platform/rtl/Clock.h"
#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

namespace {
// Gives the tests a red 8 x 6 image with a mid-grey mask of the same size. The managers are locals
// of the tests, so they are gone before the clock and the bitmaps.
class SkinLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        image.SetSize(8, 6);
        image.Canvas()->Brush()->SetColor(clRed);
        image.Canvas()->FillRect(TRect{0, 0, 8, 6});
        mask.SetSize(8, 6);
        mask.Canvas()->Brush()->SetColor(RGB(128, 128, 128));
        mask.Canvas()->FillRect(TRect{0, 0, 8, 6});
    }
    // The alpha after each 25 ms of the clock until the fade stops (at most 20 ticks).
    std::vector<int> fade(TspLayerManager& m)
    {
        std::vector<int> seen;
        // The timer switches itself off at the target. The limit of 20 keeps a fade that never
        // ends from hanging the test; a full one takes 11 ticks.
        for (int i = 0; i < 20 && m.Timer()->Enabled(); ++i) {
            clock.Advance(25);
            seen.push_back(m.LayerWindow()->LayerAlpha());
        }
        return seen;
    }
    // The fades run on the platform's timer; the test moves its clock.
    TManualClock clock;
    TBitmap image, mask;
};
} // namespace

TEST_F(SkinLayer, FadeToFullInTenStepsAndAnEleventh)
{
    TspLayerManager m;
    EXPECT_TRUE(m.TopMostMode());
    EXPECT_FALSE(m.IsVisible());
    m.Show(100, 50, &image, &mask, 255);
    ASSERT_TRUE(m.IsVisible());
    ASSERT_NE(m.LayerWindow(), nullptr);
    EXPECT_EQ(m.LayerWindow()->LayerAlpha(), 0) << "shown at alpha 0 first";
    clock.Advance(24);
    EXPECT_EQ(m.LayerWindow()->LayerAlpha(), 0) << "the first step comes after 25 ms";
    // The clock stands at 24 ms, so the readings fall at 49, 74 and so on, each just past one more
    // tick. A tenth of 255, rounded down, is 25; ten steps reach 250 and the eleventh stops at 255
    // instead of 275.
    EXPECT_EQ(fade(m), (std::vector<int>{25, 50, 75, 100, 125, 150, 175, 200, 225, 250, 255}));
    EXPECT_FALSE(m.Timer()->Enabled());
    // The image keeps the mask's grey as alpha, premultiplied for the window.
    const QImage& shown = m.LayerWindow()->LayerImage();
    EXPECT_EQ(shown.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(qAlpha(shown.pixel(3, 3)), 128);
    // The manager's own bitmap keeps full red beside alpha 0x80; only the window's copy is
    // premultiplied.
    EXPECT_EQ(m.Bmp()->PixelAt(3, 3), 0x80FF0000u);
    EXPECT_EQ(m.LayerWindow()->Left(), 100);
    EXPECT_EQ(m.LayerWindow()->Width(), 8);

    TspLayerManager two;
    two.Show(0, 0, &image, &mask, 200);
    EXPECT_EQ(fade(two).size(), 10u) << "200 is reached on the tenth tick";
}

TEST_F(SkinLayer, SmallTargetsStepByOneAndStop)
{
    TspLayerManager m;
    m.Show(0, 0, &image, &mask, 5);
    // A tenth of 5 rounds down to 0, which would never reach the target, so the step is at least
    // 1.
    EXPECT_EQ(m.StepAlphaBlendValue(), 1);
    EXPECT_EQ(fade(m), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(m.Timer()->Enabled());
}

TEST_F(SkinLayer, HideAndShowAgainReplaceTheLayer)
{
    TspLayerManager m;
    m.Show(0, 0, &image, &mask, 100);
    clock.Advance(25);
    // Shown again in mid-fade: the fade starts over from 0 at the new place instead of going on
    // from the first step's alpha.
    m.Show(10, 10, &image, &mask, 100);
    ASSERT_NE(m.LayerWindow(), nullptr) << "no layer window (no compositor?)";
    EXPECT_EQ(m.LayerWindow()->LayerAlpha(), 0);
    EXPECT_EQ(m.LayerWindow()->Left(), 10);
    m.Hide();
    EXPECT_FALSE(m.IsVisible());
    EXPECT_EQ(m.LayerWindow(), nullptr);
    EXPECT_EQ(m.Bmp(), nullptr);
    EXPECT_FALSE(m.Timer()->Enabled());
    clock.Advance(100);  // time going on after Hide changes nothing
}

TEST_F(SkinLayer, LayerWindowNeverBecomesActive)
{
    QWidget other;
    other.resize(50, 50);
    other.show();
    // Another window is made active first, so the layer would have to take activation away from it
    // to fail the checks.
    other.activateWindow();
    QApplication::processEvents();
    TspLayerManager m;
    m.Show(5, 5, &image, &mask, 255);
    QWidget* w = m.LayerWindow()->Handle();
    QApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(w->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_NE(QApplication::activeWindow(), w);
    EXPECT_FALSE(w->isActiveWindow());
    EXPECT_EQ(m.LayerWindow()->Perform(WM_MOUSEACTIVATE, 0, 0), 3) << "MA_NOACTIVATE";

    m.SetTopMostMode(false);
    // The mode is read when a layer is shown, so it takes a new Show. That replaces the window,
    // and the handle is fetched again rather than taken from w.
    m.Show(5, 5, &image, &mask, 255);
    EXPECT_FALSE(m.LayerWindow()->Handle()->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(SkinLayer, LayerImageFromASmallerMask)
{
    // Half as wide as the image: columns 0 to 3 get the white mask's alpha 255, columns 4 to 7
    // have no mask pixel.
    TBitmap small;
    small.SetSize(4, 6);
    small.Canvas()->Brush()->SetColor(clWhite);
    small.Canvas()->FillRect(TRect{0, 0, 4, 6});
    TspBitmap dest;
    MakeLayerImage(&image, &small, &dest);
    EXPECT_EQ(dest.PixelAt(3, 0), 0xFFFF0000u);
    EXPECT_EQ(dest.PixelAt(4, 0), 0x00FF0000u) << "no mask pixel: transparent";
    EXPECT_TRUE(dest.AlphaBlend());
}

TEST(SkinSystem, VersionAndProcessorTests)
{
    EXPECT_TRUE(IsW2KOrLater());
    EXPECT_TRUE(IsXPOrLater());
    EXPECT_TRUE(IsVistaOrLater());
    // A version passed in is judged instead of the running system: 5.2 fails here but passes the
    // W2K test below.
    EXPECT_FALSE(IsXPOrLater(5, 2));
    EXPECT_TRUE(IsW2KOrLater(5, 2));
    EXPECT_TRUE(IsXPOrLater(6, 0));
    EXPECT_TRUE(IsW2KOrLater(6, 0));
    EXPECT_FALSE(IsW2KOrLater(4, 10));
    EXPECT_FALSE(IsVistaOrLater(5, 1));
    EXPECT_FALSE(CpuHasMMX());
    EXPECT_FALSE(TransparentBltAvailable());
}

TEST(SkinSystem, OneMonitorWorkAreas)
{
    // The expected rectangles describe the primary screen alone.
    ASSERT_FALSE(HasSeveralMonitors());
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    TRect r;
    GetMonitorWorkArea(nullptr, false, r);
    EXPECT_EQ(r, (TRect{0, 0, g.width(), g.height()}));
    GetScreenWorkArea(true, r);
    const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() is the last column inside, TRect's right edge the first one outside: a screen
    // 800 wide gives 799 + 1 = 800.
    EXPECT_EQ(r, (TRect{a.left(), a.top(), a.right() + 1, a.bottom() + 1}));
}
