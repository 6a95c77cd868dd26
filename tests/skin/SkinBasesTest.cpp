// The skinned control bases: entry lookup, size snapping by resize mode, composition from the
// skin's pictures, blending over the parent, the mask region and the background-changed news.
#include "ControlFixture.h"
#include "Components/skin/SkinCtrls.h"
#include "platform/gui/ExtCtrls.h"
#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

using namespace ControlFixture;
using SkinKit::PixelIs;
using SkinKit::ZoneColour;

namespace {
// The kit's "button" element: 60 x 24, corner zones of 4, record index 0.
constexpr int kButton = 0;

// A windowed custom control that counts the background news it receives.
class Probe : public TspSkinCustomControl {
public:
    explicit Probe(TComponent* Owner, const char* Name = "button") : TspSkinCustomControl(Owner)
    {
        FSkinDataName = QString::fromLatin1(Name);
    }
    int news = 0;
    int paints = 0;
    void Paint() override
    {
        ++paints;
        TspSkinCustomControl::Paint();
    }
    using TspSkinCustomControl::CalcResizedRect;
    using TspSkinCustomControl::ResizeMode;
    using TspSkinCustomControl::Picture;
    void WndProc(TMessage& m) override
    {
        if (m.Msg == WM_PARENTBACKGROUNDCHANGED)
            ++news;
        TspSkinCustomControl::WndProc(m);
    }
};

class GraphicProbe : public TspGraphicSkinCustomControl {
public:
    explicit GraphicProbe(TComponent* Owner) : TspGraphicSkinCustomControl(Owner) { FSkinDataName = "button"; }
    int news = 0;
    void WndProc(TMessage& m) override
    {
        if (m.Msg == WM_PARENTBACKGROUNDCHANGED)
            ++news;
        TspGraphicSkinCustomControl::WndProc(m);
    }
};

struct Scene {
    TForm form;
    TspSkinData* sd;
    Scene()
    {
        form.SetBounds(40, 40, 320, 240);
        sd = Store(&form);
    }
};

// Corner points of the kit's button record for a resize mode (60 x 24, corners of 4).
void setMode(TspDataSkinCustomControl* r, int mode)
{
    r->LTPoint = Point(4, 4);
    r->RTPoint = mode == 1 || mode == 2 ? Point(56, 4) : Point(0, 0);
    r->LBPoint = mode == 1 || mode == 3 ? Point(4, 20) : Point(0, 0);
    r->RBPoint = mode == 1 ? Point(56, 20) : Point(0, 0);
    if (mode == 0)
        r->LTPoint = Point(0, 0);
}
}  // namespace

TEST(SkinBases, SizeSnapsToTheEntryByResizeMode)
{
    struct Case {
        int mode, w, h;
    };
    // Asked for 100 x 40: fixed keeps 60 x 24, horizontal keeps the height, vertical the width.
    const Case cases[] = {{0, 60, 24}, {1, 100, 40}, {2, 100, 24}, {3, 60, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Scene s;
        setMode(SkinKit::Record(s.sd, "button"), c.mode);
        auto* p = new Probe(&s.form);
        p->SetParent(&s.form);
        p->SetBounds(10, 10, 100, 40);  // no store yet: any size
        EXPECT_EQ(p->Width(), 100);
        p->SetSkinData(s.sd);  // ChangeSkinData snaps
        EXPECT_EQ(p->CalcResizeMode(), c.mode);
        EXPECT_EQ(p->Width(), c.w);
        EXPECT_EQ(p->Height(), c.h);
        p->SetBounds(10, 10, 100, 40);  // and so does every later size request
        EXPECT_EQ(p->Width(), c.w);
        EXPECT_EQ(p->Height(), c.h);

        ShowForm(s.form);
        const QImage img = Surface(static_cast<TWinControl*>(p));
        // The corners keep the skin's corner zones at every size; the middle is the middle zone.
        EXPECT_TRUE(PixelIs(img, c.w - 1, c.h - 1, ZoneColour(kButton, SkinKit::zRightBottom)));
        EXPECT_TRUE(PixelIs(img, c.w / 2, c.h / 2, ZoneColour(kButton, SkinKit::zMiddle)));
        if (c.mode == 1) {
            EXPECT_TRUE(PixelIs(img, 0, 0, ZoneColour(kButton, SkinKit::zLeftTop)));
        }
    }
}

TEST(SkinBases, MissingEntryGivesTheDefaultLookAndSize)
{
    Scene s;
    auto* p = new Probe(&s.form, "nosuchentry");
    p->SetParent(&s.form);
    p->SetBounds(10, 10, 50, 20);
    p->SetDefaultWidth(70);
    p->SetDefaultHeight(30);
    p->SetSkinData(s.sd);
    EXPECT_EQ(p->SkinIndex(), -1);
    EXPECT_EQ(p->Width(), 70);
    EXPECT_EQ(p->Height(), 30);
    ShowForm(s.form);
    EXPECT_TRUE(PixelIs(Surface(static_cast<TWinControl*>(p)), 35, 15, Rgb(clBtnFace)));

    // An entry of a class without nine-slice geometry: fixed size mode, no picture.
    auto* plain = new TspDataSkinControl("plain");
    plain->PictureIndex = 0;
    plain->SkinRect = Rect(0, 0, 10, 10);
    s.sd->CtrlList.append(plain);
    auto* q = new Probe(&s.form, "plain");
    q->SetParent(&s.form);
    q->SetSkinData(s.sd);
    EXPECT_NE(q->SkinIndex(), -1);
    EXPECT_EQ(q->ResizeMode, 0);
    EXPECT_EQ(q->Picture, nullptr);
}

TEST(SkinBases, AlphaBlendShowsOwnImageOrBackground)
{
    Scene s;
    auto* back = new TPanel(&s.form);
    back->SetParent(&s.form);
    back->SetBounds(0, 0, 200, 100);
    back->SetBevelOuter(bvNone);
    back->SetColor(TColor(0x0000FF));  // red
    auto* p = new Probe(&s.form);
    p->SetParent(back);
    p->SetSkinData(s.sd);
    p->SetBounds(10, 10, 100, 40);
    p->SetAlphaBlend(true);
    ShowForm(s.form);
    const QRgb own = ZoneColour(kButton, SkinKit::zMiddle);
    struct Case {
        int value;
        QRgb expect;
    };
    const QRgb half = qRgb((qRed(own) * 128 + 255 * 127 + 127) / 255, (qGreen(own) * 128 + 127) / 255,
                           (qBlue(own) * 128 + 127) / 255);
    for (const Case& c : {Case{255, own}, Case{0, qRgb(255, 0, 0)}, Case{128, half}}) {
        SCOPED_TRACE(c.value);
        p->SetAlphaBlendValue(c.value);
        const QRgb got = Surface(static_cast<TWinControl*>(p)).pixel(50, 20);
        EXPECT_NEAR(qRed(got), qRed(c.expect), 1);
        EXPECT_NEAR(qGreen(got), qGreen(c.expect), 1);
        EXPECT_NEAR(qBlue(got), qBlue(c.expect), 1);
    }
}

// What lies behind a blended control changes when it moves: it paints itself again at once. An
// opaque one leaves the move to the window system.
TEST(SkinBases, ABlendedControlRepaintsWhenItMoves)
{
    Scene s;
    auto* blended = new Probe(&s.form);
    blended->SetParent(&s.form);
    blended->SetSkinData(s.sd);
    blended->SetBounds(10, 10, 60, 24);
    blended->SetAlphaBlend(true);
    auto* opaque = new Probe(&s.form);
    opaque->SetParent(&s.form);
    opaque->SetSkinData(s.sd);
    opaque->SetBounds(10, 60, 60, 24);
    ShowForm(s.form);
    QCoreApplication::processEvents();
    blended->paints = opaque->paints = 0;
    blended->SetLeft(80);
    opaque->SetLeft(80);
    EXPECT_EQ(blended->paints, 1);
    EXPECT_EQ(opaque->paints, 0);
}

TEST(SkinBases, MaskRegionFollowsTheSkin)
{
    Scene s;
    auto* p = new Probe(&s.form, "frame");  // the kit's frame has a mask: white outer corner pixels
    p->SetParent(&s.form);
    p->SetBounds(0, 0, 200, 150);
    ShowForm(s.form);
    p->SetSkinData(s.sd);
    const QRegion mask = p->Handle()->mask();
    ASSERT_FALSE(mask.isEmpty());
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(199, 149)));
    EXPECT_TRUE(mask.contains(QPoint(1, 0)));
    EXPECT_TRUE(mask.contains(QPoint(100, 75)));

    // A skin without the entry takes the region away.
    TspSkinData other;
    other.Empty = false;
    p->SetSkinData(&other);
    EXPECT_TRUE(p->Handle()->mask().isEmpty());
}

TEST(SkinBases, ResizedRectMovesWithItsZones)
{
    Scene s;
    auto* p = new Probe(&s.form);
    p->SetParent(&s.form);
    p->SetSkinData(s.sd);
    p->SetBounds(0, 0, 100, 40);  // 60 x 24 grown by (40, 16)
    struct Case {
        TRect r, expect;
    };
    const Case cases[] = {
        {Rect(1, 1, 3, 3), Rect(1, 1, 3, 3)},            // inside the left-top corner
        {Rect(57, 1, 59, 3), Rect(97, 1, 99, 3)},        // right-top
        {Rect(1, 21, 3, 23), Rect(1, 37, 3, 39)},        // left-bottom
        {Rect(57, 21, 59, 23), Rect(97, 37, 99, 39)},    // right-bottom
        {Rect(2, 2, 58, 22), Rect(2, 2, 98, 38)},        // left-top to right-bottom
        {Rect(2, 1, 58, 3), Rect(2, 1, 98, 3)},          // along the top
        {Rect(2, 21, 58, 23), Rect(2, 37, 98, 39)},      // along the bottom
        {Rect(1, 2, 3, 22), Rect(1, 2, 3, 38)},          // down the left
        {Rect(57, 2, 59, 22), Rect(97, 2, 99, 38)},      // down the right
        {Rect(10, 10, 20, 15), Rect(10, 10, 20, 15)},    // the middle stays
    };
    for (const Case& c : cases) {
        TRect got;
        p->CalcResizedRect(c.r, got);
        EXPECT_TRUE(got == c.expect) << c.r.Left << "," << c.r.Top << "," << c.r.Right << "," << c.r.Bottom << " -> "
                                     << got.Left << "," << got.Top << "," << got.Right << "," << got.Bottom;
    }

    // Horizontal strip: spanning the middle widens, right of it moves.
    setMode(SkinKit::Record(s.sd, "button"), 2);
    p->ChangeSkinData();
    p->SetBounds(0, 0, 100, 24);
    TRect got;
    p->CalcResizedRect(Rect(2, 2, 58, 10), got);
    EXPECT_TRUE(got == Rect(2, 2, 98, 10));
    p->CalcResizedRect(Rect(57, 2, 59, 10), got);
    EXPECT_TRUE(got == Rect(97, 2, 99, 10));
}

TEST(SkinBases, BackgroundNewsTravelsOnlyThroughBlendedControls)
{
    Scene s;
    // top -> a (blended) -> b (blended) -> c (not) -> d (blended), b -> g (windowless, blended),
    // top -> x (not blended) -> y (blended)
    auto make = [&](TWinControl* parent, bool blend) {
        auto* p = new Probe(&s.form);
        p->SetParent(parent);
        p->SetBounds(2, 2, 80, 60);
        p->SetAlphaBlend(blend);
        return p;
    };
    Probe* top = make(&s.form, false);
    top->SetBounds(0, 0, 300, 200);
    Probe* a = make(top, true);
    Probe* b = make(a, true);
    Probe* c = make(b, false);
    Probe* d = make(c, true);
    auto* g = new GraphicProbe(&s.form);
    g->SetParent(b);
    g->SetBounds(40, 40, 20, 10);
    g->SetAlphaBlend(true);
    Probe* x = make(top, false);
    x->SetLeft(150);
    Probe* y = make(x, true);
    ShowForm(s.form);
    for (Probe* p : {a, b, c, d, x, y})
        p->news = 0;

    top->CheckControlsBackground();
    EXPECT_EQ(a->news, 1);
    EXPECT_EQ(b->news, 1);
    EXPECT_EQ(g->news, 1);
    EXPECT_EQ(c->news, 1);  // told, but not blended: it passes nothing on
    EXPECT_EQ(d->news, 0);
    EXPECT_EQ(x->news, 1);
    EXPECT_EQ(y->news, 0);
}

TEST(SkinBases, BeforeChangeForgetsTheEntryUntilTheChange)
{
    Scene s;
    auto* p = new Probe(&s.form);
    p->SetParent(&s.form);
    p->SetSkinData(s.sd);
    EXPECT_EQ(p->SkinIndex(), 0);
    p->BeforeChangeSkinData();
    EXPECT_EQ(p->SkinIndex(), -1);
    p->ChangeSkinData();
    EXPECT_EQ(p->SkinIndex(), 0);
}

TEST(SkinBases, EnterAndLeaveEventsOfBothTwins)
{
    Scene s;
    auto* windowed = new Probe(&s.form);
    windowed->SetParent(&s.form);
    windowed->SetBounds(10, 10, 60, 24);
    auto* windowless = new GraphicProbe(&s.form);
    windowless->SetParent(&s.form);
    windowless->SetBounds(10, 60, 60, 24);
    ShowForm(s.form);
    QStringList seen;
    auto hook = [&seen](auto* c, const QString& name) {
        c->OnMouseEnter = [&seen, name](TObject*) { seen << name + " enter"; };
        c->OnMouseLeave = [&seen, name](TObject*) { seen << name + " leave"; };
    };
    hook(windowed, "windowed");
    hook(windowless, "windowless");
    windowed->Perform(CM_MOUSEENTER, 0, 0);
    windowed->Perform(CM_MOUSELEAVE, 0, 0);
    windowless->Perform(CM_MOUSEENTER, 0, 0);
    windowless->Perform(CM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(seen, QStringList({"windowed enter", "windowed leave", "windowless enter", "windowless leave"}));
}

TEST(SkinBases, RealClientIsTheEntrysClientAtTheCurrentSize)
{
    // The kit's button: 60 x 24 with a client part of (4, 4, 56, 20).
    struct Case {
        int mode, w, h;
        TRect client;
    };
    const Case cases[] = {
        {1, 100, 40, Rect(4, 4, 96, 36)},  // both ways: the client grows with the control
        {2, 100, 24, Rect(4, 4, 96, 20)},  // across only
        {3, 60, 40, Rect(4, 4, 56, 36)},   // down only
        {0, 60, 24, Rect(4, 4, 56, 20)},   // fixed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Scene s;
        setMode(SkinKit::Record(s.sd, "button"), c.mode);
        auto* p = new Probe(&s.form);
        p->SetParent(&s.form);
        p->SetSkinData(s.sd);
        p->SetBounds(0, 0, 100, 40);
        EXPECT_TRUE(p->RealClientRect() == c.client);
        EXPECT_EQ(p->RealClientLeft(), c.client.Left);
        EXPECT_EQ(p->RealClientTop(), c.client.Top);
        EXPECT_EQ(p->RealClientWidth(), c.client.Right - c.client.Left);
        EXPECT_EQ(p->RealClientHeight(), c.client.Bottom - c.client.Top);
    }
}

TEST(SkinBases, TheDirectPathFillsTheClientOnlyWhenAsked)
{
    // Only the direct path (ForcebackGround with an entry sized both ways) reads DrawbackGround;
    // the composed path always draws the whole image. The form behind is a colour the kit's
    // zones never have.
    struct Case {
        bool force, drawBack, middleIsSkin;
    };
    const Case cases[] = {{false, true, true}, {false, false, true}, {true, true, true}, {true, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.force << c.drawBack);
        Scene s;
        auto* p = new Probe(&s.form);
        p->SetParent(&s.form);
        p->SetSkinData(s.sd);
        p->SetBounds(10, 10, 100, 40);
        p->SetForcebackGround(c.force);
        p->SetDrawbackGround(c.drawBack);
        ShowForm(s.form);
        const QImage img = Surface(static_cast<TWinControl*>(p));
        EXPECT_EQ(PixelIs(img, 50, 20, ZoneColour(kButton, SkinKit::zMiddle)), c.middleIsSkin);
        // The border strips come from the skin on either path.
        EXPECT_TRUE(PixelIs(img, 99, 39, ZoneColour(kButton, SkinKit::zRightBottom)));
        EXPECT_TRUE(PixelIs(img, 0, 0, ZoneColour(kButton, SkinKit::zLeftTop)));
    }
}

namespace {
class FontProbe : public TspSkinCustomControl {
public:
    explicit FontProbe(TComponent* Owner) : TspSkinCustomControl(Owner) { FSkinDataName = "button"; }
    int fontChanges = 0;

protected:
    void DefaultFontChanged() override { ++fontChanges; }
};
}  // namespace

TEST(SkinBases, ADefaultFontChangeReachesTheControl)
{
    Scene s;
    auto* p = new FontProbe(&s.form);
    p->SetParent(&s.form);
    p->SetBounds(10, 10, 100, 40);
    ShowForm(s.form);
    // A change made to the font object itself and one written through the property.
    p->DefaultFont()->SetHeight(20);
    EXPECT_EQ(p->fontChanges, 1);
    TFont other;
    other.SetName(QStringLiteral("Courier New"));
    p->SetDefaultFont(&other);
    EXPECT_GE(p->fontChanges, 2);
    EXPECT_EQ(p->DefaultFont()->Name(), "Courier New");
    EXPECT_NE(p->DefaultFont(), &other);  // copied into the control's own font
}
