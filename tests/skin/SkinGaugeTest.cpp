// The skinned gauge: value rules, text, the built-in bar, the bar built from an entry with its
// caps, the owner-draw event and the bar animation on the manual clock.
#include "ControlFixture.h"
#include "Components/skin/SkinGauge.h"
#include "Components/skin/SkinScrollBar.h"
#include "platform/rtl/Clock.h"
#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace ControlFixture;
using SkinKit::PixelIs;
using SkinKit::RectIs;

namespace {
constexpr QRgb cBar = 0xFF3060C0, cBegin = 0xFFC03030, cEnd = 0xFF30C030, cFrame = 0xFF202020,
               cAnim1 = 0xFF800080, cAnim2 = 0xFF008080;

// A 100 x 20 gauge entry that stretches sideways: frame band 0, bar part 40 px long (begin cap 3 px,
// end cap 2 px) in band 1, two animation frames side by side in band 2.
TspDataSkinGaugeControl* gaugeEntry(TspSkinData* sd)
{
    QImage img(300, 20, QImage::Format_RGB32);
    img.fill(cFrame);
    for (int x = 100; x < 140; ++x)
        for (int y = 0; y < 20; ++y)
            img.setPixel(x, y, x < 103 ? cBegin : x >= 138 ? cEnd : cBar);
    for (int x = 200; x < 300; ++x)
        for (int y = 0; y < 20; ++y)
            img.setPixel(x, y, x < 250 ? cAnim1 : cAnim2);
    auto* bmp = new TBitmap;
    bmp->SetImage(img);
    sd->FActivePictures.append(bmp);
    auto* r = Replace<TspDataSkinGaugeControl>(sd, "gauge");
    r->PictureIndex = sd->FActivePictures.size() - 1;
    r->SkinRect = Rect(0, 0, 100, 20);
    r->ClRect = Rect(4, 4, 96, 16);
    r->LTPoint = Point(4, 0);
    r->RTPoint = Point(96, 0);
    r->ProgressArea = Rect(4, 4, 96, 16);
    r->ProgressRect = Rect(100, 4, 140, 16);
    r->BeginOffset = 3;
    r->EndOffset = 2;
    r->ProgressAnimationSkinRect = Rect(200, 4, 300, 16);
    r->ProgressAnimationCountFrames = 2;
    r->ProgressAnimationTimerInterval = 100;
    return r;
}
}  // namespace

TEST(SkinGauge, ValueRulesAndText)
{
    struct Case {
        const char* name;
        int min, max, value;  // written in this order
        int expect;
        bool showText, showPercent;
        QString text;
    };
    const Case cases[] = {
        {"a value beyond the range stores the maximum", 0, 100, 150, 100, false, true, "100%"},
        {"raising the minimum raises the value", 60, 100, 50, 60, false, true, "0%"},
        {"an empty range shows 0%", 0, 0, 0, 0, false, true, "0%"},
        {"caption directly followed by the percentage", 0, 100, 33, 33, true, true, "Done33%"},
        {"caption alone", 0, 100, 33, 33, true, false, "Done"},
        {"the percentage is truncated", 0, 3, 2, 2, false, true, "66%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TspSkinGauge g;
        g.SetMaxValue(c.max);
        g.SetMinValue(c.min);
        g.SetValue(c.value);
        EXPECT_EQ(g.Value(), c.expect);
        g.SetProgressText("Done");
        g.SetShowProgressText(c.showText);
        g.SetShowPercent(c.showPercent);
        EXPECT_EQ(g.GaugeText(), c.text);
    }
    TspSkinGauge g;
    g.SetValue(50);
    g.SetMinValue(60);
    EXPECT_EQ(g.Value(), 60);
    g.SetMaxValue(40);
    EXPECT_EQ(g.Value(), 40);
}

TEST(SkinGauge, DefaultLookFillsTheValuesShare)
{
    TForm form;
    form.SetBounds(40, 40, 300, 200);
    auto* g = new TspSkinGauge(&form);
    g->SetParent(&form);
    g->SetBounds(10, 10, 102, 20);
    g->SetValue(50);
    ShowForm(form);
    const QImage img = Surface(static_cast<TWinControl*>(g));
    EXPECT_TRUE(RectIs(img, QRect(1, 1, 50, 18), Rgb(TColor(0xD2BDB6))));
    EXPECT_TRUE(RectIs(img, QRect(51, 1, 50, 18), Rgb(clWindow)));
    EXPECT_TRUE(PixelIs(img, 0, 0, Rgb(clBtnShadow)));
    // An empty range: no bar at all.
    g->SetMaxValue(0);
    g->SetMinValue(0);
    const QImage none = Surface(static_cast<TWinControl*>(g));
    EXPECT_TRUE(RectIs(none, QRect(1, 1, 100, 18), Rgb(clWindow)));
}

// The box holding every pixel of the text colour, empty when there is none.
QRect inkBox(const QImage& img, QRgb ink)
{
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) | 0xFF000000) == (ink | 0xFF000000))
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST(SkinGauge, VerticalTextStandsUpright)
{
    TForm form;
    form.SetBounds(40, 40, 300, 300);
    auto* g = new TspSkinGauge(&form);
    g->SetParent(&form);
    g->SetBounds(10, 10, 40, 160);
    g->SetValue(50);
    g->SetShowPercent(true);
    g->DefaultFont()->SetColor(TColor(0x0000C0));
    ShowForm(form);
    const QRgb ink = Rgb(TColor(0x0000C0));
    const QRect flat = inkBox(Surface(static_cast<TWinControl*>(g)), ink);
    ASSERT_FALSE(flat.isEmpty());
    g->SetVertical(true);
    const QImage img = Surface(static_cast<TWinControl*>(g));
    const QRect upright = inkBox(img, ink);
    ASSERT_FALSE(upright.isEmpty());
    // The same text turned a quarter: its ink runs along the gauge, centred on it.
    EXPECT_GT(upright.height(), upright.width());
    EXPECT_NEAR(upright.height(), flat.width(), 2);
    EXPECT_NEAR(upright.width(), flat.height(), 2);
    EXPECT_NEAR(upright.center().x(), 20, 3);
    EXPECT_NEAR(upright.center().y(), 80, 3);
    // Upward, not downward: read from the bottom up, the upright ink per row follows the flat ink
    // per column from the left.
    const QImage flatImg = [&] {
        g->SetVertical(false);
        return Surface(static_cast<TWinControl*>(g));
    }();
    const int n = std::min(flat.width(), upright.height());
    int upward = 0, downward = 0;
    for (int i = 0; i < n; ++i) {
        int column = 0, rowUp = 0, rowDown = 0;
        for (int y = flat.top(); y <= flat.bottom(); ++y)
            column += (flatImg.pixel(flat.left() + i, y) | 0xFF000000) == (ink | 0xFF000000);
        for (int x = upright.left(); x <= upright.right(); ++x) {
            rowUp += (img.pixel(x, upright.bottom() - i) | 0xFF000000) == (ink | 0xFF000000);
            rowDown += (img.pixel(x, upright.top() + i) | 0xFF000000) == (ink | 0xFF000000);
        }
        upward += std::abs(column - rowUp);
        downward += std::abs(column - rowDown);
    }
    EXPECT_LT(upward, downward);
}

TEST(SkinGauge, EraseBackgroundPaintsTheWholeControl)
{
    TForm form;
    form.SetBounds(40, 40, 300, 200);
    auto* g = new TspSkinGauge(&form);
    g->SetParent(&form);
    g->SetBounds(10, 10, 102, 20);
    g->SetValue(30);
    auto* bar = new TspSkinScrollBar(&form);
    bar->SetParent(&form);
    bar->SetBounds(10, 40, 150, 19);
    bar->SetRange(0, 100, 60, 0);
    ShowForm(form);
    const struct {
        const char* name;
        TWinControl* control;
    } cases[] = {{"gauge", g}, {"scroll bar", bar}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap b(c.control->Width(), c.control->Height());
        b.Canvas()->Brush()->SetColor(TColor(0x00FF00));
        b.Canvas()->FillRect(Rect(0, 0, b.Width(), b.Height()));
        EXPECT_EQ(SendMessage(c.control->Handle(), WM_ERASEBKGND, WPARAM(b.Canvas()->Handle()), 0), 1);
        EXPECT_EQ(b.ToImage().convertToFormat(QImage::Format_RGB32),
                  Surface(c.control).convertToFormat(QImage::Format_RGB32));
        // Without a DC there is nothing to paint, and the erase is still answered.
        EXPECT_EQ(SendMessage(c.control->Handle(), WM_ERASEBKGND, 0, 0), 1);
    }
}

TEST(SkinGauge, OwnerDrawReplacesBarAndText)
{
    TForm form;
    form.SetBounds(40, 40, 300, 200);
    auto* g = new TspSkinGauge(&form);
    g->SetParent(&form);
    g->SetBounds(10, 10, 102, 20);
    g->SetShowPercent(true);
    TRect area, bar;
    int calls = 0;
    g->OnGaugePaint = [&](TCanvas*, TRect a, TRect r) {
        area = a;
        bar = r;
        ++calls;
    };
    ShowForm(form);
    const QImage img = Surface(static_cast<TWinControl*>(g));
    EXPECT_GE(calls, 1);
    EXPECT_EQ(area, Rect(1, 1, 101, 19));
    EXPECT_EQ(bar, Rect(1, 1, 51, 19));
    EXPECT_TRUE(RectIs(img, QRect(1, 1, 100, 18), Rgb(clWindow)));  // neither bar nor text
}

TEST(SkinGauge, SkinBarHasCapsAndATiledMiddle)
{
    TForm form;
    form.SetBounds(40, 40, 400, 200);
    TspSkinData* sd = Store(&form);
    gaugeEntry(sd);
    auto* g = new TspSkinGauge(&form);
    g->SetParent(&form);
    g->SetSkinData(sd);
    g->SetBounds(10, 10, 200, 50);
    EXPECT_EQ(g->Height(), 20);  // a horizontal entry keeps its height
    g->SetValue(50);
    ShowForm(form);
    const QImage img = Surface(static_cast<TWinControl*>(g));
    // The bar area grows with the control to (4, 4, 196, 16); half of it is 96 px from x 4.
    EXPECT_TRUE(RectIs(img, QRect(4, 4, 3, 12), cBegin));
    EXPECT_TRUE(RectIs(img, QRect(7, 4, 91, 12), cBar));  // tiled middle, no cap colour inside
    EXPECT_TRUE(RectIs(img, QRect(98, 4, 2, 12), cEnd));
    EXPECT_TRUE(PixelIs(img, 101, 8, cFrame));
}

TEST(SkinGauge, AnimationPlaysFramesThenRests)
{
    TManualClock clock;
    TForm form;
    form.SetBounds(40, 40, 400, 200);
    TspSkinData* sd = Store(&form);
    gaugeEntry(sd);
    auto* g = new TspSkinGauge(&form);
    g->SetParent(&form);
    g->SetSkinData(sd);
    g->SetBounds(10, 10, 100, 20);
    g->SetValue(100);
    g->SetProgressAnimationPause(1000);
    ShowForm(form);
    g->StartProgressAnimation();
    ASSERT_TRUE(g->AnimationRunning());
    QList<int> frames;
    for (int i = 0; i < 4; ++i) {
        clock.Advance(100);
        frames << g->AnimationFrame();
    }
    EXPECT_EQ(frames, QList<int>({1, 2, 0, 0}));  // two frames, then the rest with the plain bar
    clock.Advance(100);
    const QImage resting = Surface(static_cast<TWinControl*>(g));
    EXPECT_TRUE(PixelIs(resting, 50, 8, cBar));
    clock.Advance(799);  // the rest lasts 1000 ms from the end of the frames
    EXPECT_EQ(g->AnimationFrame(), 0);
    clock.Advance(1 + 100);
    EXPECT_EQ(g->AnimationFrame(), 1);
    const QImage playing = Surface(static_cast<TWinControl*>(g));
    EXPECT_TRUE(PixelIs(playing, 50, 8, cAnim1));  // frame 1 stretched over the middle
    g->StopProgressAnimation();
    EXPECT_FALSE(g->AnimationRunning());

    // Without an entry nothing starts.
    TspSkinGauge plain;
    plain.StartProgressAnimation();
    EXPECT_FALSE(plain.AnimationRunning());
}

// A bar part no longer than its two caps leaves nothing to tile: the gauge shows its frame alone,
// without caps, bar or text, whether the text is drawn plainly or blended.
TEST(SkinGauge, BarSourceOfNoLengthDrawsNothing)
{
    for (const bool blended : {false, true}) {
        SCOPED_TRACE(blended ? "text blended" : "plain text");
        TForm form;
        form.SetBounds(40, 40, 400, 200);
        TspSkinData* sd = Store(&form);
        TspDataSkinGaugeControl* e = gaugeEntry(sd);
        e->FontColor = clWhite;
        auto* g = new TspSkinGauge(&form);
        g->SetParent(&form);
        g->SetSkinData(sd);
        g->SetBounds(10, 10, 200, 20);
        g->SetValue(50);
        g->SetShowPercent(true);
        g->SetTextAlphaBlend(blended);
        ShowForm(form);
        const QImage full = Surface(static_cast<TWinControl*>(g));
        EXPECT_FALSE(RectIs(full, QRect(0, 0, 200, 20), cFrame));  // the fixture draws caps and text
        e->ProgressRect = Rect(100, 4, 105, 16);                   // 3 + 2 px of caps, no middle
        g->Repaint();
        EXPECT_TRUE(RectIs(Surface(static_cast<TWinControl*>(g)), QRect(0, 0, 200, 20), cFrame));
    }
}

// A paint handler that stops the animation runs inside the timer's own tick: the timers go after
// the tick, not during it (the sanitizer build saw the tick's handler freed under it).
TEST(SkinGauge, AnimationStoppedFromInsideItsOwnTick)
{
    TManualClock clock;
    TForm form;
    form.SetBounds(40, 40, 400, 200);
    TspSkinData* sd = Store(&form);
    gaugeEntry(sd);
    auto* g = new TspSkinGauge(&form);
    g->SetParent(&form);
    g->SetSkinData(sd);
    g->SetBounds(10, 10, 100, 20);
    g->SetValue(100);
    ShowForm(form);
    int stops = 0;
    g->OnGaugePaint = [&](TCanvas*, TRect, TRect) {
        if (g->AnimationFrame() == 1 && g->AnimationRunning()) {
            ++stops;
            g->StopProgressAnimation();
        }
    };
    g->StartProgressAnimation();
    ASSERT_TRUE(g->AnimationRunning());
    clock.Advance(100);  // the first frame's tick repaints, and the handler stops the animation
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(g->AnimationRunning());
    EXPECT_EQ(g->AnimationFrame(), 0);
    clock.Advance(2000);
    EXPECT_EQ(g->AnimationFrame(), 0) << "no timer of the stopped animation ticks on";
    // And it starts again.
    g->OnGaugePaint = nullptr;
    g->StartProgressAnimation();
    clock.Advance(100);
    EXPECT_EQ(g->AnimationFrame(), 1);
    g->StopProgressAnimation();
}
