// A button's glow layer on the X server's screen, the pointer moved by xdotool, and a caption
// button's glow on the X server's window list (QUILLORY_XTEST under Xvfb, xcb platform). Plain
// Xvfb runs no compositor: a layer window there would show its transparent pixels black over
// whatever lies around the button, so no layer is shown and the screen keeps what it had; with
// the stand-in for a compositor the glow picture shows.
#include "ControlFixture.h"
#include "skin/XServerProbe.h"
#include "skin/fixture/FrameObjects.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/spLayer.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/spFrameObjects.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/core/WinApi.h"
#include "support/Wait.h"
#include "support/XInput.h"
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <memory>
#include <gtest/gtest.h>

using namespace ControlFixture;
using namespace testsupport;

namespace {
constexpr QRgb cNormal = 0xFF2040A0, cActive = 0xFF30A040;
constexpr int kOffset = 10;                       // the glow reaches this far around the button
constexpr int kButtonW = 60, kButtonH = 24;       // the fixed-size button entry
const SkinKit::Element kGlow{"glow", kButtonW + 2 * kOffset, kButtonH + 2 * kOffset, kOffset};

QImage screenAt(const QRect& R)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, R.x(), R.y(), R.width(), R.height()).toImage().convertToFormat(
        QImage::Format_RGB32);
}

// The pixels of the glow's rectangle that lie around the button (the button itself changes its
// look when the pointer comes) that differ between the two pictures.
int ringDifferences(const QImage& A, const QImage& B)
{
    if (A.size() != B.size())
        return -1;
    const QRect button(kOffset, kOffset, kButtonW, kButtonH);
    int n = 0;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x)
            if (!button.contains(x, y) && (A.pixel(x, y) & 0xFFFFFF) != (B.pixel(x, y) & 0xFFFFFF))
                ++n;
    return n;
}

struct GlowScene {
    TForm form;
    TspSkinData* sd;
    TspSkinButton* button;
    GlowScene()
    {
        form.SetBounds(120, 120, 320, 200);
        form.SetColor(TColor(0x00B000));  // green
        sd = Store(&form);
        auto* r = Replace<TspDataSkinButtonControl>(sd, "button");
        r->PictureIndex = AddBands(sd, {cNormal, cActive}, kButtonW, kButtonH);
        r->SkinRect = BandRect(0, kButtonW, kButtonH);
        r->ActiveSkinRect = BandRect(1, kButtonW, kButtonH);
        r->ClRect = Rect(0, 0, kButtonW, kButtonH);
        // The kit's nine-zone picture as the glow, wholly opaque.
        auto* pic = new TBitmap;
        pic->SetPixelFormat(pf24bit);
        pic->SetSize(kGlow.Width, kGlow.Height);
        QPainter(&pic->Image()).drawImage(0, 0, SkinKit::ZonePicture(3, kGlow));
        sd->FActivePictures.append(pic);
        r->GlowLayerPictureIndex = int(sd->FActivePictures.size()) - 1;
        r->GlowLayerMaskPictureIndex = AddSolid(sd, 0xFFFFFFFF, kGlow.Width, kGlow.Height);
        r->GlowLayerShowOffsetX = kOffset;
        r->GlowLayerShowOffsetY = kOffset;
        r->GlowLayerAlphaBlendValue = 255;
        sd->SetShowButtonGlowFrames(true);
        button = new TspSkinButton(&form);
        button->SetParent(&form);
        button->SetBounds(60, 50, kButtonW, kButtonH);
        button->SetSkinData(sd);
    }
};
}  // namespace

TEST(SkinGlowScreen, AButtonsGlowShowsOnlyWhereAWindowsAlphaIsSeen)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    ASSERT_FALSE(LayeredWindowsShown()) << "the case needs an X server without a compositor";
    GlowScene s;
    ShowForm(s.form);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(s.form.Handle()); }, 10000));
    const TPoint corner = s.button->ClientToScreen(Point(0, 0));
    const QRect glow(corner.X - kOffset, corner.Y - kOffset, kGlow.Width, kGlow.Height);
    const TPoint centre = Point(corner.X + kButtonW / 2, corner.Y + kButtonH / 2);
    const TPoint away = s.form.ClientToScreen(Point(280, 170));
    // The button's own look (a layer over it would hide it on the screen).
    auto looks = [&](QRgb c) {
        return (Surface(static_cast<TWinControl*>(s.button)).pixel(kButtonW / 2, kButtonH / 2) | 0xFF000000) == c;
    };
    MoveTo(away);
    ASSERT_TRUE(WaitUntil([&] { return looks(cNormal); }, 10000));
    QImage before;
    ASSERT_TRUE(WaitUntil([&] {
        const QImage a = screenAt(glow);
        RunEventsFor(50);
        before = screenAt(glow);
        return a == before;  // painted and settled
    }, 10000));
    ASSERT_EQ(before.pixel(0, 0) & 0xFFFFFF, 0x00B000u) << "the form's green lies around the button";

    // No compositor: the button turns hot, and around it the screen stays as it was.
    MoveTo(centre);
    ASSERT_TRUE(WaitUntil([&] { return looks(cActive); }, 10000));
    // Nothing to wait for: a layer, were one shown, is mapped and painted well within this time
    // (the case with the stand-in below sees it at once).
    RunEventsFor(300);
    EXPECT_FALSE(s.button->LayerManager()->IsVisible());
    EXPECT_EQ(s.button->LayerManager()->LayerWindow(), nullptr);
    EXPECT_EQ(ringDifferences(screenAt(glow), before), 0) << "a layer covered the screen around the button";
    MoveTo(away);
    ASSERT_TRUE(WaitUntil([&] { return looks(cNormal); }, 10000));

    // With a compositor (its stand-in): the glow picture is shown around the button.
    {
        const xprobe::CompositorStandIn compositor;
        ASSERT_TRUE(LayeredWindowsShown());
        MoveTo(centre);
        ASSERT_TRUE(WaitUntil([&] { return s.button->LayerManager()->IsVisible(); }, 10000));
        const QImage picture = SkinKit::ZonePicture(3, kGlow).convertToFormat(QImage::Format_RGB32);
        QImage shown;
        EXPECT_TRUE(WaitUntil([&] {
            shown = screenAt(glow);
            return ringDifferences(shown, picture) == 0;
        }, 10000)) << ringDifferences(shown, picture) << " pixels around the button are not the glow's";
        EXPECT_TRUE(SkinKit::PixelIs(shown, 1, 1, SkinKit::ZoneColour(3, SkinKit::zLeftTop)));
        // The layer under the pointer takes no mouse: the button keeps the pointer, the glow stays.
        int hidden = 0;
        for (int i = 0; i < 20; ++i) {
            RunEventsFor(25);
            hidden += !s.button->LayerManager()->IsVisible();
        }
        EXPECT_EQ(hidden, 0) << "the glow went while the pointer rested on the button";
        EXPECT_TRUE(SkinKit::PixelIs(shown, kGlow.Width / 2, 2, SkinKit::ZoneColour(3, SkinKit::zTop)));
        MoveTo(away);
        EXPECT_TRUE(WaitUntil([&] { return !s.button->LayerManager()->IsVisible(); }, 10000));
        EXPECT_TRUE(WaitUntil([&] { return ringDifferences(screenAt(glow), before) == 0; }, 10000))
            << "the glow left the screen as it was";
    }
}

// A caption button of the frame with a glow, hovered through the frame's messages: without a
// compositor no layer window is made; with the stand-in the layer's window is mapped on the X
// server around the button.
TEST(SkinGlowScreen, ACaptionButtonsGlowShowsOnlyWhereAWindowsAlphaIsSeen)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    ASSERT_FALSE(LayeredWindowsShown()) << "the case needs an X server without a compositor";
    for (const bool withCompositor : {false, true}) {
        SCOPED_TRACE(withCompositor ? "with the stand-in" : "without a compositor");
        std::unique_ptr<xprobe::CompositorStandIn> compositor;
        if (withCompositor)
            compositor = std::make_unique<xprobe::CompositorStandIn>();
        frameskin::ObjectForm f;
        TspDataSkinButton* rec = frameskin::AddPlainButton(f.SD, "b", Rect(20, 4, 36, 20),
                                                           frameskin::AddActivePicture(f.SD, frameskin::ButtonLooks()));
        const SkinKit::Element glow{"glow", 36, 36, 10};
        rec->GlowLayerPictureIndex = frameskin::AddActivePicture(f.SD, SkinKit::ZonePicture(3, glow));
        QImage white(glow.Width, glow.Height, QImage::Format_RGB32);
        white.fill(0xFFFFFFFF);
        rec->GlowLayerMaskPictureIndex = frameskin::AddActivePicture(f.SD, white);
        rec->GlowLayerOffsetX = rec->GlowLayerOffsetY = 10;
        f.Build();
        f.Hover(25, 10);
        auto* b = f.Object<TspSkinButtonObject>("b");
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->Active);
        TspLayerManager* m = f.SF->LayerManager();
        EXPECT_EQ(m->IsVisible(), withCompositor);
        if (withCompositor) {
            ASSERT_NE(m->LayerWindow(), nullptr);
            const TRect r = m->LayerWindow()->BoundsRect();
            EXPECT_EQ(RectWidth(r), glow.Width);
            EXPECT_TRUE(WaitUntil([&] { return xprobe::ViewableWindowsAt({r}) == 1; }, 10000))
                << "the layer's window is not mapped";
        } else {
            EXPECT_EQ(m->LayerWindow(), nullptr);
        }
        f.Hover(150, 100);
        EXPECT_FALSE(m->IsVisible());
    }
}
