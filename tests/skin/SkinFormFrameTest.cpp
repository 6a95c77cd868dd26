// The form controller's frame geometry, client rectangle and hit testing, by messages on forms
// (no display needed).
#include "skin/fixture/FrameSkin.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/spUtils.h"
#include "Components/skin/SkinMenus.h"
#include "platform/gui/Menus.h"
#include <QRegion>
#include <QWidget>
#include <gtest/gtest.h>

using namespace frameskin;

namespace {
std::string str(TRect r) { return QStringLiteral("(%1,%2,%3,%4)").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom).toStdString(); }

TRect clientOf(TCustomForm& f, TRect window)
{
    NCCALCSIZE_PARAMS p;
    p.rgrc[0] = window;
    f.Perform(WM_NCCALCSIZE, 1, LPARAM(&p));
    return p.rgrc[0];
}

int hitAt(TCustomForm& f, int x, int y)
{
    return int(f.Perform(WM_NCHITTEST, 0, MakeLParam(f.Left() + x, f.Top() + y)));
}

struct Framed {
    TForm form;
    TspSkinForm* sf;
    explicit Framed(TspSkinData* (*store)(TComponent*, bool) = nullptr, bool mask = false)
    {
        form.SetBounds(40, 30, 300, 200);
        sf = new TspSkinForm(&form);
        if (store)
            sf->SetSkinData(store(&form, mask));
    }
    void size(int w, int h)
    {
        sf->FFormWidth = w;
        sf->FFormHeight = h;
        sf->CalcFrameRects();
    }
};
}  // namespace

TEST(SkinFormGeometry, PictureSizeGivesTheSkinsOwnRectangles)
{
    Framed f(FrameStore);
    f.size(PW, PH);
    const TspSkinData* sd = f.sf->SkinData();
    EXPECT_EQ(f.sf->NewLTPoint, sd->LTPoint);
    EXPECT_EQ(f.sf->NewRTPoint, sd->RTPoint);
    EXPECT_EQ(f.sf->NewLBPoint, sd->LBPoint);
    EXPECT_EQ(f.sf->NewRBPoint, sd->RBPoint);
    EXPECT_EQ(f.sf->NewClRect, sd->ClRect);
    EXPECT_EQ(f.sf->NewCaptionRect, sd->CaptionRect);
    EXPECT_EQ(f.sf->NewButtonsRect, sd->ButtonsRect);
    EXPECT_EQ(f.sf->NewMaskRectArea, sd->MaskRectArea);
}

TEST(SkinFormGeometry, GrowsBetweenTheCorners)
{
    Framed f(FrameStore);
    f.size(300, 160);  // 200 wider and 100 higher than the picture
    EXPECT_EQ(f.sf->NewRTPoint, Point(290, 20));
    EXPECT_EQ(f.sf->NewLBPoint, Point(10, 150));
    EXPECT_EQ(f.sf->NewRBPoint, Point(290, 150));
    EXPECT_EQ(str(f.sf->NewClRect), str(Rect(10, 20, 290, 150)));
    EXPECT_EQ(str(f.sf->NewCaptionRect), str(Rect(10, 2, 280, 18)));
    // Rectangles of the picture carried over: (rectangle, where it goes).
    const struct { TRect in, out; } cases[] = {
        {Rect(5, 2, 95, 15), Rect(5, 2, 295, 15)},        // caption bar across both top corners
        {Rect(1, 1, 8, 8), Rect(1, 1, 8, 8)},             // inside the top-left corner
        {Rect(92, 2, 98, 8), Rect(292, 2, 298, 8)},       // inside the top-right corner
        {Rect(2, 52, 8, 58), Rect(2, 152, 8, 158)},       // inside the bottom-left corner
        {Rect(92, 52, 98, 58), Rect(292, 152, 298, 158)}, // inside the bottom-right corner
        {Rect(2, 2, 95, 55), Rect(2, 2, 295, 155)},       // top-left to bottom-right
        {Rect(2, 52, 95, 58), Rect(2, 152, 295, 158)},    // along the bottom
        {Rect(2, 2, 8, 55), Rect(2, 2, 8, 155)},          // down the left side
        {Rect(92, 2, 98, 55), Rect(292, 2, 298, 155)},    // down the right side
        {Rect(30, 25, 40, 35), Rect(30, 25, 40, 35)},     // in the middle: stays
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(f.sf->MapSkinRect(c.in)), str(c.out)) << str(c.in);
}

TEST(SkinFormGeometry, ButtonsRectMovesOnlyPastTheMiddle)
{
    for (const auto& [left, moved] : {std::pair{50, false}, std::pair{51, true}}) {
        TForm form;
        auto* sd = FrameStore(&form, false);
        sd->ButtonsRect = Rect(left, 2, 95, 16);
        auto* sf = new TspSkinForm(&form);
        sf->SetSkinData(sd);
        sf->FFormWidth = 150;
        sf->FFormHeight = PH;
        sf->CalcFrameRects();
        EXPECT_EQ(sf->NewButtonsRect.Left, moved ? left + 50 : left) << "left " << left;
    }
}

TEST(SkinFormGeometry, CaptionButtonLayout)
{
    TForm form;
    auto* sd = FrameStore(&form, false);
    AddButton(sd, "close", cmClose, Rect(80, 4, 88, 12));
    AddButton(sd, "min", cmMinimize, Rect(70, 4, 78, 12));
    AddButton(sd, "sys", cmSysMenu, Rect(12, 4, 22, 14));
    AddCaption(sd, Rect(20, 2, 70, 18));
    auto* sf = new TspSkinForm(&form);
    sf->SetSkinData(sd);
    sf->SetBorderIcons(biSystemMenu | biMinimize);
    sf->FFormWidth = 200;
    sf->FFormHeight = 100;
    sf->CalcFrameRects();
    sf->ArrangeObjects();
    ASSERT_EQ(sf->ObjectList.size(), 4);
    // From the buttons rectangle's right end (95 + 100) leftwards, close outermost, 1 apart.
    EXPECT_EQ(str(sf->ObjectList[0]->ObjectRect), str(Rect(187, 2, 195, 10)));
    EXPECT_EQ(str(sf->ObjectList[1]->ObjectRect), str(Rect(178, 2, 186, 10)));
    // The system-menu button at the caption's left, centred in it; the caption after it.
    EXPECT_EQ(str(sf->ObjectList[2]->ObjectRect), str(Rect(10, 5, 20, 15)));
    EXPECT_EQ(sf->ObjectList[3]->ObjectRect.Left, 20);
    // With the icon shown the system-menu button is a small icon's size.
    sf->SetShowIcon(true);
    sf->ArrangeObjects();
    EXPECT_EQ(str(sf->ObjectList[2]->ObjectRect), str(Rect(10, 2, 26, 18)));
    // A hidden button leaves its place to the next one.
    sf->SetBorderIcons(biSystemMenu);
    sf->ArrangeObjects();
    EXPECT_FALSE(sf->ObjectList[1]->Visible);
}

// Animations that stand for caption buttons (an animated close or system-menu button, a user
// animation) take their places in the row like the buttons, from the right or from the left; an
// animation not drawn from its own picture keeps its mapped skin rectangle.
TEST(SkinFormGeometry, AnimatedCaptionButtonsTakeTheirPlacesInTheRow)
{
    const struct {
        bool fromLeft;
        TRect close, min, user, sys;
        int captionLeft;
    } cases[] = {
        // The buttons rectangle moved by the growth (100): from its right end at 195 leftwards;
        // the system-menu animation at the caption's left, centred in it.
        {false, Rect(187, 2, 195, 10), Rect(178, 2, 186, 10), Rect(171, 2, 177, 8), Rect(10, 5, 20, 15), 20},
        // No buttons rectangle, from the left: the row starts at the caption's left and the
        // system-menu animation follows in it.
        {true, Rect(10, 2, 18, 10), Rect(19, 2, 27, 10), Rect(28, 2, 34, 8), Rect(35, 2, 45, 12), 47},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fromLeft ? "from the left" : "from the right");
        TForm form;
        auto* sd = FrameStore(&form, false);
        if (c.fromLeft) {
            sd->ButtonsRect = Rect(0, 0, 0, 0);
            sd->CapButtonsInLeft = true;
        }
        auto animation = [sd](const char* name, TStdCommand command, TRect r, bool inPicture) {
            auto* a = new TspDataSkinAnimate(QString::fromLatin1(name));
            a->SkinRect = r;
            a->Command = command;
            a->ButtonStyle = command != cmDefault;
            a->SkinRectInAPicture = inPicture;
            sd->ObjectList.append(a);
        };
        animation("close", cmClose, Rect(80, 4, 88, 12), true);
        AddButton(sd, "min", cmMinimize, Rect(70, 4, 78, 12));
        animation("sys", cmSysMenu, Rect(12, 4, 22, 14), true);
        animation("user", cmDefault, Rect(40, 4, 46, 10), true);
        animation("decor", cmDefault, Rect(30, 4, 36, 10), false);
        AddCaption(sd, Rect(20, 2, 70, 18));
        auto* sf = new TspSkinForm(&form);
        sf->SetSkinData(sd);
        sf->SetBorderIcons(biSystemMenu | biMinimize);
        sf->FFormWidth = 200;
        sf->FFormHeight = 100;
        sf->CalcFrameRects();
        sf->ArrangeObjects();
        auto rectOf = [sf](const char* name) {
            const int i = sf->GetIndex(QString::fromLatin1(name));
            return i < 0 ? std::string("none") : str(sf->ObjectList[i]->ObjectRect);
        };
        EXPECT_EQ(rectOf("close"), str(c.close));
        EXPECT_EQ(rectOf("min"), str(c.min));
        EXPECT_EQ(rectOf("user"), str(c.user));
        EXPECT_EQ(rectOf("sys"), str(c.sys));
        EXPECT_EQ(rectOf("decor"), str(Rect(30, 4, 36, 10)));
        EXPECT_EQ(sf->ObjectList[sf->GetIndex(QStringLiteral("caption"))]->ObjectRect.Left, c.captionLeft);
    }
}

// The caption's icon is the form's, else the application's, else the desktop's generic one,
// always at the small-icon size, and the system-menu button of a skin shows it there.
TEST(SkinFormGeometry, TheCaptionIconFallsBackToTheApplicationsAtTheSmallIconSize)
{
    enum Source { FormIcon, ApplicationIcon, Neither };
    const struct {
        Source source;
        QRgb expected;
    } cases[] = {{FormIcon, 0xffc02020}, {ApplicationIcon, 0xff20c020}, {Neither, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.source));
        QImage formIcon(40, 40, QImage::Format_ARGB32), appIcon(24, 24, QImage::Format_ARGB32);
        formIcon.fill(0xffc02020);
        appIcon.fill(0xff20c020);
        TForm form;
        form.SetBounds(30, 30, 200, 100);
        if (c.source == FormIcon)
            form.Icon()->SetImage(formIcon);
        if (c.source != Neither)
            Application->Icon()->SetImage(appIcon);
        auto* sd = FrameStore(&form, false);
        AddButton(sd, "sys", cmSysMenu, Rect(12, 4, 22, 14));
        auto* sf = new TspSkinForm(&form);
        sf->SetShowIcon(true);
        sf->SetSkinData(sd);
        form.Show();
        const QImage img = WindowImage(form);
        Application->Icon()->SetImage(QImage());
        const TPoint size = sf->GetSmallIconSize();
        ASSERT_GT(size.X, 0);
        TspActiveSkinObject* sys = sf->ObjectList.isEmpty() ? nullptr : sf->ObjectList[0];
        ASSERT_NE(sys, nullptr);
        EXPECT_EQ(RectWidth(sys->ObjectRect), size.X);
        EXPECT_EQ(RectHeight(sys->ObjectRect), size.Y);
        ASSERT_NE(sf->FormIcon(), nullptr);
        ASSERT_FALSE(sf->FormIcon()->Empty());
        EXPECT_EQ(sf->FormIcon()->Width(), size.X);
        EXPECT_EQ(sf->FormIcon()->Height(), size.Y);
        if (c.source != Neither) {
            for (const QPoint p : {QPoint(sys->ObjectRect.Left, sys->ObjectRect.Top),
                                   QPoint(sys->ObjectRect.Right - 1, sys->ObjectRect.Bottom - 1)})
                EXPECT_EQ(img.pixel(p), c.expected) << p.x() << "," << p.y();
        }
    }
}

TEST(SkinFormGeometry, NoButtonAreaNoLayout)
{
    TForm form;
    auto* sd = FrameStore(&form, false);
    sd->ButtonsRect = Rect(0, 0, 0, 0);
    sd->CaptionRect = Rect(0, 0, 0, 0);
    AddButton(sd, "close", cmClose, Rect(80, 4, 88, 12));
    auto* sf = new TspSkinForm(&form);
    sf->SetSkinData(sd);
    sf->FFormWidth = 200;
    sf->FFormHeight = 100;
    sf->CalcFrameRects();
    sf->ArrangeObjects();
    // Only carried over as a rectangle of the picture (in the top band between the corners).
    EXPECT_EQ(str(sf->ObjectList[0]->ObjectRect), str(Rect(80, 4, 88, 12)));
}

TEST(SkinFormGeometry, MaskStripWithoutBlackGivesNoRegion)
{
    Framed f(FrameStore, true);
    f.form.Handle();
    f.sf->FFormWidth = 200;
    f.sf->FFormHeight = 100;
    f.sf->CalcFrameRects();
    f.sf->UpdateFrameRegion(true);
    const QRegion shape = f.form.Handle()->mask();
    ASSERT_FALSE(shape.isEmpty());
    EXPECT_FALSE(shape.contains(QPoint(100, 2)));   // the white top rows are cut off
    EXPECT_TRUE(shape.contains(QPoint(100, 8)));    // the black rest of the top strip stays
    EXPECT_TRUE(shape.contains(QPoint(100, 60)));   // the inner rectangle
    EXPECT_TRUE(shape.contains(QPoint(2, 60)));     // the left strip
    EXPECT_TRUE(shape.contains(QPoint(100, 95)));   // the bottom strip
}

TEST(SkinFormGeometry, MaximisedMdiChildGetsAPlainRectangle)
{
    // An MDI child needs an MDI form to live in.
    TForm parent;
    parent.SetFormStyle(fsMDIForm);
    parent.SetBounds(0, 0, 640, 480);
    TCustomForm* const oldMain = Application->MainForm();
    Application->SetMainForm(&parent);
    struct Restore {
        TCustomForm* f;
        ~Restore() { Application->SetMainForm(f); }
    } restore{oldMain};
    Framed f(FrameStore, true);
    f.form.SetFormStyle(fsMDIChild);
    f.form.Handle();
    f.sf->SetWindowState(wsMaximized);
    f.sf->FFormWidth = 200;
    f.sf->FFormHeight = 100;
    f.sf->UpdateFrameRegion(true);
    EXPECT_EQ(f.form.Handle()->mask(), QRegion(0, 0, 200, 100));
}

TEST(SkinFormClientRect, BuiltInFrameInsets)
{
    const struct { TFormBorderStyle bs; TRect window, client; } cases[] = {
        {bsSizeable, Rect(10, 10, 310, 210), Rect(13, 32, 307, 207)},
        {bsSizeToolWin, Rect(10, 10, 310, 210), Rect(13, 28, 307, 207)},
        {bsToolWindow, Rect(0, 0, 100, 100), Rect(3, 18, 97, 97)},
        {bsSizeable, Rect(0, 0, 4, 4), Rect(3, 22, 3, 22)},  // never inverted
    };
    for (const auto& c : cases) {
        TForm form;
        form.SetBorderStyle(c.bs);
        new TspSkinForm(&form);
        EXPECT_EQ(str(clientOf(form, c.window)), str(c.client)) << int(c.bs);
    }
}

TEST(SkinFormClientRect, SkinFrameAndClientMode)
{
    Framed f(FrameStore);
    // The picture's border sizes: 10 left and right, 20 at the top, 10 at the bottom.
    EXPECT_EQ(str(clientOf(f.form, Rect(0, 0, 300, 200))), str(Rect(10, 20, 290, 190)));
    f.sf->SetSupportNCArea(false);
    EXPECT_EQ(str(clientOf(f.form, Rect(0, 0, 300, 200))), str(Rect(0, 0, 300, 200)));
}

TEST(SkinFormClientRect, KeyMenuNeverReachesTheSystem)
{
    TForm form;
    QList<WPARAM> seen;
    TWndMethod old = form.WindowProc();
    form.SetWindowProc([&](TMessage& m) {
        if (m.Msg == WM_SYSCOMMAND)
            seen.append(m.WParam);
        old(m);
    });
    new TspSkinForm(&form);
    form.Perform(WM_SYSCOMMAND, 0xF100, 0);
    form.Perform(WM_SYSCOMMAND, 0xF100 + 2, 0);
    form.Perform(WM_SYSCOMMAND, SC_MOVE, 0);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0], WPARAM(SC_MOVE));
}

TEST(SkinFormHitTest, BuiltInFrame)
{
    Framed f;
    const struct { int x, y, hit; } cases[] = {
        {2, 2, HTTOPLEFT},      {2, 100, HTLEFT},    {150, 2, HTTOP},      {298, 100, HTRIGHT},
        {150, 198, HTBOTTOM},   {297, 100, 19},      {298, 2, HTTOPRIGHT}, {2, 198, HTBOTTOMLEFT},
        {298, 198, HTBOTTOMRIGHT}, {150, 10, HTCAPTION}, {150, 100, HTCLIENT}, {3, 100, HTCLIENT},
        {150, 197, 19},  // the client's bottom edge is excluded
    };
    for (const auto& c : cases)
        EXPECT_EQ(hitAt(f.form, c.x, c.y), c.hit) << c.x << "," << c.y;
}

TEST(SkinFormHitTest, MaximisedOrFixedGivesNoSizingCodes)
{
    for (int variant = 0; variant < 3; ++variant) {
        Framed f(variant == 2 ? FrameStore : nullptr);
        if (variant == 0)
            f.sf->SetWindowState(wsMaximized);
        else
            f.sf->SetSizeable(false);
        const int w = f.form.Width(), h = f.form.Height();
        f.sf->FFormWidth = w;
        f.sf->FFormHeight = h;
        f.sf->CalcFrameRects();
        for (int y = 0; y < h; y += 3)
            for (int x = 0; x < w; x += 3) {
                const int hit = hitAt(f.form, x, y);
                ASSERT_TRUE(hit == HTCLIENT || hit == HTCAPTION || hit == 19)
                    << "variant " << variant << " at " << x << "," << y << " hit " << hit;
            }
    }
}

TEST(SkinFormHitTest, SkinFrameWithMaskProbesTheShape)
{
    Framed f(FrameStore, true);
    AddCaption(f.sf->SkinData(), Rect(20, 6, 60, 18));
    f.sf->SetSkinData(f.sf->SkinData());
    f.form.Handle();
    f.sf->FFormWidth = 300;
    f.sf->FFormHeight = 200;
    f.sf->ApplyFrameGeometry(true);
    const struct { int x, y, hit; } cases[] = {
        {150, 5, HTTOP},         // a probe 4 up falls on the white rows
        {150, 12, 19},           // all probes on black: the frame itself
        {30, 12, HTCAPTION},     // the caption object
        {150, 100, HTCLIENT},
        {2, 100, HTLEFT},        // only the probe left of the window is outside the shape
        {150, 197, HTBOTTOM},    // only the probe below the window
        {297, 100, HTRIGHT},     // only the probe right of the window
        {2, 2, HTTOPLEFT},
        {298, 198, HTBOTTOMRIGHT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hitAt(f.form, c.x, c.y), c.hit) << c.x << "," << c.y;
    // Points just outside the strips' bitmaps are outside the shape, never read from them.
    EXPECT_FALSE(f.sf->PointInFrameMask(Point(-1, 5)));
    EXPECT_FALSE(f.sf->PointInFrameMask(Point(150, -3)));
    EXPECT_FALSE(f.sf->PointInFrameMask(Point(150, 205)));
    EXPECT_FALSE(f.sf->PointInFrameMask(Point(305, 100)));
    EXPECT_TRUE(f.sf->PointInFrameMask(Point(150, 8)));
}

TEST(SkinFormHitTest, CaptionDoubleClick)
{
    {
        Framed f;
        f.form.Handle();
        f.sf->SetBorderIcons(biSystemMenu | biMaximize);
        f.form.Perform(WM_NCLBUTTONDBLCLK, HTCAPTION, MakeLParam(f.form.Left() + 150, f.form.Top() + 10));
        EXPECT_EQ(f.sf->WindowState(), wsMaximized);
    }
    {
        Framed f;
        f.form.Handle();
        f.sf->SetSizeable(false);
        f.form.Perform(WM_NCLBUTTONDBLCLK, HTCAPTION, MakeLParam(f.form.Left() + 150, f.form.Top() + 10));
        EXPECT_TRUE(f.sf->RollUpState());
        EXPECT_EQ(f.form.Height(), 19 + 6);
        f.form.Perform(WM_NCLBUTTONDBLCLK, HTCAPTION, MakeLParam(f.form.Left() + 150, f.form.Top() + 10));
        EXPECT_FALSE(f.sf->RollUpState());
        EXPECT_EQ(f.form.Height(), 200);
    }
}

TEST(SkinFormLimits, SizeLimitsAndNudge)
{
    Framed f;
    f.form.Show();
    f.sf->SetMinWidth(300);
    f.sf->SetMaxWidth(300);
    f.sf->SetMinHeight(150);
    MINMAXINFO mmi;
    f.form.Perform(WM_GETMINMAXINFO, 0, LPARAM(&mmi));
    EXPECT_EQ(mmi.ptMinTrackSize, Point(300, 150));
    EXPECT_EQ(mmi.ptMaxTrackSize.X, 300);
    // The window's limits (those the window manager learns) do not bind the program: the
    // controller may size the window outside them, the window follows.
    f.form.SetWidth(100);
    EXPECT_EQ(f.form.Handle()->width(), 100);
    f.form.SetWidth(300);
    EXPECT_EQ(f.form.Handle()->width(), 300);
    QList<int> widths;
    f.form.SetWindowProc([&, old = f.form.WindowProc()](TMessage& m) {
        if (m.Msg == WM_SIZE)
            widths.append(f.form.Width());
        old(m);
    });
    f.sf->NudgeSize();
    EXPECT_EQ(f.form.Width(), 300);
    // Held at its minimum, the width goes one up and back.
    EXPECT_EQ(widths, (QList<int>{301, 300}));
    // Without limits: one down and back.
    f.sf->SetMinWidth(0);
    widths.clear();
    f.sf->NudgeSize();
    EXPECT_EQ(f.form.Width(), 300);
    EXPECT_EQ(widths, (QList<int>{299, 300}));
}

// MaxHeight limits the height the frame may be sized to; 0, or more than the work area, leaves
// the work area's height as the limit.
TEST(SkinFormLimits, MaxHeightLimitsTheTrackSize)
{
    Framed f;
    f.form.Show();
    const int areaH = RectHeight(Screen->MonitorFromWindow(f.form.Handle()).WorkareaRect);
    const struct { int maxHeight, expected; } cases[] = {{250, 250}, {0, areaH}, {areaH + 100, areaH}};
    for (const auto& c : cases) {
        f.sf->SetMaxHeight(c.maxHeight);
        MINMAXINFO mmi;
        f.form.Perform(WM_GETMINMAXINFO, 0, LPARAM(&mmi));
        EXPECT_EQ(mmi.ptMaxTrackSize.Y, c.expected) << c.maxHeight;
        EXPECT_EQ(f.sf->GetMaxHeight(), c.expected) << c.maxHeight;
    }
}

// MagneticSize is the snapping distance: an edge nearer than it to the work area's edge snaps.
TEST(SkinFormLimits, MagneticSizeIsTheSnappingDistance)
{
    Framed f;
    f.form.Show();
    const TRect area = Screen->MonitorFromWindow(f.form.Handle()).WorkareaRect;
    f.sf->SetMagnetic(true);
    const struct { int size, gap; bool snaps; } cases[] = {
        {3, 2, true}, {3, 5, false}, {20, 15, true}, {20, 19, true}, {20, 21, false},
    };
    for (const auto& c : cases) {
        f.sf->SetMagneticSize(c.size);
        f.form.Perform(WM_ENTERSIZEMOVE, 0, 0);
        TRect r = Rect(area.Left + c.gap, area.Top + 100, area.Left + c.gap + 300, area.Top + 300);
        f.form.Perform(WM_MOVING, 0, LPARAM(&r));
        EXPECT_EQ(r.Left, c.snaps ? area.Left : area.Left + c.gap) << c.size << " " << c.gap;
        f.form.Perform(WM_EXITSIZEMOVE, 0, 0);
    }
}

// A window is sizeable when Sizeable is on or its border style is a sizeable one; that is what
// the window manager learns. The frame's own edges size it only with Sizeable.
TEST(SkinFormLimits, SizeableByTheOptionOrTheBorderStyle)
{
    const struct { bool sizeable; TFormBorderStyle bs; bool expected; } cases[] = {
        {true, bsSingle, true}, {false, bsSingle, false}, {false, bsDialog, false},
        {false, bsSizeable, true}, {false, bsSizeToolWin, true}, {false, bsToolWindow, false},
    };
    for (const auto& c : cases) {
        Framed f;
        f.form.SetBorderStyle(c.bs);
        f.sf->SetSizeable(c.sizeable);
        f.form.Show();
        f.sf->SetWindowState(wsMaximized);  // the sizing rules are given again at a state change
        f.sf->SetWindowState(wsNormal);
        EXPECT_EQ(f.sf->IsSizeAble(), c.expected) << c.sizeable << " " << int(c.bs);
        EXPECT_EQ(f.form.OwnFrameSizeable(), c.expected && c.bs != bsDialog) << c.sizeable << " " << int(c.bs);
        EXPECT_EQ(hitAt(f.form, 2, 100), c.sizeable ? HTLEFT : 19) << c.sizeable << " " << int(c.bs);
    }
}

TEST(SkinFormLimits, MovingSnapsToTheWorkAreaAndMaximisedStays)
{
    Framed f;
    f.form.Show();
    const TRect area = Screen->MonitorFromWindow(f.form.Handle()).WorkareaRect;
    f.sf->SetMagnetic(true);
    // (proposed left, top) -> (left, top) after the snap, within 10 pixels of the edges only.
    const struct { int l, t, el, et; } cases[] = {
        {area.Left + 5, area.Top + 100, area.Left, area.Top + 100},
        {area.Left + 100, area.Top + 9, area.Left + 100, area.Top},
        {area.Right - 300 - 4, area.Top + 100, area.Right - 300, area.Top + 100},
        {area.Left + 100, area.Bottom - 200 + 7, area.Left + 100, area.Bottom - 200},
        {area.Left + 100, area.Top + 100, area.Left + 100, area.Top + 100},
    };
    for (const auto& c : cases) {
        f.form.Perform(WM_ENTERSIZEMOVE, 0, 0);
        TRect r = Rect(c.l, c.t, c.l + 300, c.t + 200);
        f.form.Perform(WM_MOVING, 0, LPARAM(&r));
        EXPECT_EQ(str(r), str(Rect(c.el, c.et, c.el + 300, c.et + 200))) << c.l << "," << c.t;
        f.form.Perform(WM_EXITSIZEMOVE, 0, 0);
    }
    // Snapped, the window stays at the edge until the cursor has moved more than 10 pixels.
    TPoint cursor = Point(400, 400);
    SetCursorPosOverride(&cursor);
    f.form.Perform(WM_ENTERSIZEMOVE, 0, 0);
    TRect r = Rect(area.Left + 5, area.Top + 100, area.Left + 305, area.Top + 300);
    f.form.Perform(WM_MOVING, 0, LPARAM(&r));
    EXPECT_EQ(r.Left, area.Left);
    cursor = Point(408, 400);
    SetCursorPosOverride(&cursor);
    r = Rect(area.Left + 13, area.Top + 100, area.Left + 313, area.Top + 300);
    f.form.Perform(WM_MOVING, 0, LPARAM(&r));
    EXPECT_EQ(r.Left, area.Left);
    cursor = Point(415, 400);
    SetCursorPosOverride(&cursor);
    r = Rect(area.Left + 20, area.Top + 100, area.Left + 320, area.Top + 300);
    f.form.Perform(WM_MOVING, 0, LPARAM(&r));
    EXPECT_EQ(r.Left, area.Left + 20);  // free: the window follows the drag again
    f.form.Perform(WM_EXITSIZEMOVE, 0, 0);
    SetCursorPosOverride(nullptr);
    // Without magnetism the proposal stands; maximised the window stays where it is.
    f.sf->SetMagnetic(false);
    r = Rect(area.Left + 5, area.Top + 5, area.Left + 305, area.Top + 205);
    f.form.Perform(WM_MOVING, 0, LPARAM(&r));
    EXPECT_EQ(r.Left, area.Left + 5);
    f.sf->SetWindowState(wsMaximized);
    const TRect bounds = f.form.BoundsRect();
    r = Rect(7, 7, 107, 107);
    f.form.Perform(WM_MOVING, 0, LPARAM(&r));
    EXPECT_EQ(str(r), str(bounds));
    f.sf->SetWindowState(wsNormal);
    EXPECT_EQ(f.form.Width(), 300);
}

TEST(SkinFormButtons, BuiltInButtonsRunTheirCommands)
{
    Framed f;
    f.form.Show();
    f.form.Perform(WM_NCACTIVATE, 1, 0);
    QList<int> asked;
    bool cancel = false;
    f.sf->OnObjectCommand = [&](int c, bool& b) {
        asked << c;
        b = cancel;
    };
    f.form.Perform(WM_NCPAINT, 1, 0);  // the built-in buttons come with the first paint
    ASSERT_EQ(f.sf->ObjectList.size(), 6);
    auto press = [&](int index) {
        const TRect r = f.sf->ObjectList[index]->ObjectRect;
        const LPARAM at = MakeLParam(f.form.Left() + (r.Left + r.Right) / 2, f.form.Top() + (r.Top + r.Bottom) / 2);
        EXPECT_EQ(f.form.Perform(WM_NCHITTEST, 0, at), 19);
        f.form.Perform(WM_NCLBUTTONDOWN, 19, at);
        f.form.Perform(WM_LBUTTONUP, 0, 0);
    };
    // Maximise: asked first, then the controller's own state; again restores.
    press(1);
    EXPECT_EQ(f.sf->WindowState(), wsMaximized);
    press(1);
    EXPECT_EQ(f.sf->WindowState(), wsNormal);
    EXPECT_EQ(f.form.BoundsRect(), Rect(40, 30, 340, 230));
    // Roll-up and back.
    press(3);
    EXPECT_TRUE(f.sf->RollUpState());
    press(3);
    EXPECT_FALSE(f.sf->RollUpState());
    // A cancelled command does nothing; the system-menu button asks nothing.
    cancel = true;
    press(1);
    EXPECT_EQ(f.sf->WindowState(), wsNormal);
    press(4);
    EXPECT_EQ(asked, (QList<int>{cmMaximize, cmMaximize, cmRollUp, cmRollUp, cmMaximize}));
    // A release away from the button runs nothing.
    cancel = false;
    const TRect r = f.sf->ObjectList[1]->ObjectRect;
    f.form.Perform(WM_NCLBUTTONDOWN, 19, MakeLParam(f.form.Left() + r.Left + 2, f.form.Top() + r.Top + 2));
    f.sf->UpdateActiveObject(150, 100, true);  // the cursor went into the client
    f.form.Perform(WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(f.sf->WindowState(), wsNormal);
    EXPECT_EQ(asked.size(), 5);
}

TEST(SkinFormClientRect, FixedWindowsKeepTheirClientSize)
{
    // (border style, client kept) for a window designed with a 373 x 325 client.
    for (const auto& [bs, kept] : {std::pair{bsDialog, true}, std::pair{bsSingle, true}, std::pair{bsSizeable, false}}) {
        TForm form;
        form.SetBorderStyle(bs);
        form.SetClientWidth(373);
        form.SetClientHeight(325);
        ASSERT_EQ(form.Width(), 373);
        auto* sf = new TspSkinForm(&form);
        if (kept) {
            EXPECT_EQ(form.ClientWidth(), 373) << int(bs);
            EXPECT_EQ(form.ClientHeight(), 325) << int(bs);
            EXPECT_EQ(form.Width(), 373 + 6) << int(bs);
            EXPECT_EQ(form.Height(), 325 + 25) << int(bs);
            // A skin with other borders: the client stays, the window changes.
            sf->SetSkinData(FrameStore(&form));
            EXPECT_EQ(form.ClientWidth(), 373) << int(bs);
            EXPECT_EQ(form.ClientHeight(), 325) << int(bs);
            EXPECT_EQ(form.Width(), 373 + 20) << int(bs);
            EXPECT_EQ(form.Height(), 325 + 30) << int(bs);
        } else {
            EXPECT_EQ(form.Width(), 373) << int(bs);
            EXPECT_EQ(form.ClientWidth(), 373 - 6) << int(bs);
        }
    }
}

// The skin engine sets the store's frame switch while the window is read in, when the store
// tells no window: the controller takes the switch once it is loaded itself.
TEST(SkinFormFrameSwitch, ASwitchChangedWhileLoadingReachesTheControllerWhenItIsLoaded)
{
    for (bool skinnable : {false, true}) {
        SCOPED_TRACE(skinnable);
        TForm form;
        auto* sd = FrameStore(&form, false);
        auto* sf = new TspSkinForm(&form);
        sf->SetSkinData(sd);
        ASSERT_TRUE(sf->GetSkinnableForm());
        form.Include(csLoading);
        sd->Include(csLoading);
        sf->Include(csLoading);
        sd->SetSkinnableForm(skinnable);  // quiet while loading: no window hears it
        EXPECT_TRUE(sf->GetSkinnableForm());
        form.LoadedTree();  // the store first, then the controller, as they were created
        EXPECT_EQ(sf->GetSkinnableForm(), skinnable);
    }
}

// A rolled-up or minimised window answers no sizing code anywhere, with the skin's frame or the
// built-in one: its caption moves it, its objects take their presses.
TEST(SkinFormHitTest, RolledUpOrMinimisedGivesNoSizingCodes)
{
    const struct {
        const char* what;
        bool skin, rolledUp;
    } cases[] = {
        {"skin, rolled up", true, true},
        {"skin, minimised", true, false},
        {"built-in, rolled up", false, true},
        {"built-in, minimised", false, false},
    };
    for (const auto& c : cases) {
        Framed f(c.skin ? FrameStore : nullptr);
        if (c.skin)
            AddCaption(f.sf->SkinData(), Rect(12, 2, 60, 18));
        f.sf->SetSkinData(f.sf->SkinData());
        f.form.Show();
        if (c.rolledUp)
            f.sf->SetRollUpState(true);
        else
            f.sf->SetWindowState(wsMinimized);
        ASSERT_TRUE(c.rolledUp ? f.sf->RollUpState() : f.sf->WindowState() == wsMinimized) << c.what;
        const int w = f.form.Width(), h = f.form.Height();
        int captions = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int hit = hitAt(f.form, x, y);
                ASSERT_FALSE(hit >= HTLEFT && hit <= HTBOTTOMRIGHT) << c.what << " at " << x << "," << y << " hit " << hit;
                captions += hit == HTCAPTION;
            }
        EXPECT_GT(captions, 0) << c.what << ": the caption still moves it";
    }
}

// The small helpers on named skin areas and objects, and the word to the controls that their
// background moved.
TEST(SkinFormHelpers, AreasObjectsAndTheBackgroundWord)
{
    Framed f(FrameStore);
    TspSkinData* sd = f.sf->SkinData();
    sd->AreaList.append(new TspDataSkinArea(QStringLiteral("list"), Rect(1, 2, 3, 4)));
    sd->AreaList.append(new TspDataSkinArea(QStringLiteral("List"), Rect(5, 6, 7, 8)));
    sd->AreaList.append(new TspDataSkinArea(QStringLiteral("list"), Rect(10, 20, 30, 40)));
    EXPECT_EQ(str(f.sf->GetAreaRect(QStringLiteral("list"))), str(Rect(10, 20, 30, 40))) << "the last of the name";
    EXPECT_EQ(str(f.sf->GetAreaRect(QStringLiteral("List"))), str(Rect(5, 6, 7, 8)));
    EXPECT_EQ(str(f.sf->GetAreaRect(QStringLiteral("none"))), str(Rect(0, 0, 0, 0)));
    sd->Empty = true;
    EXPECT_EQ(str(f.sf->GetAreaRect(QStringLiteral("list"))), str(Rect(0, 0, 0, 0))) << "an empty skin";
    sd->Empty = false;

    AddButton(sd, "close", cmClose, Rect(80, 2, 92, 14));
    f.sf->SetSkinData(sd);
    const int i = f.sf->GetIndex(QStringLiteral("close"));
    ASSERT_GE(i, 0);
    f.sf->SetEnabled(QStringLiteral("close"), false);
    EXPECT_FALSE(f.sf->ObjectList[i]->Enabled);
    f.sf->SetEnabled(QStringLiteral("Close"), true);
    EXPECT_FALSE(f.sf->ObjectList[i]->Enabled) << "names are exact";
    f.sf->SetEnabled(QStringLiteral("close"), true);
    EXPECT_TRUE(f.sf->ObjectList[i]->Enabled);

    // A skin that stretches its frame tells the controls on the form when the frame is laid out.
    struct Listener : TCustomControl {
        using TCustomControl::TCustomControl;
        int words = 0;
        void WndProc(TMessage& m) override
        {
            words += m.Msg == 0x504;
            TCustomControl::WndProc(m);
        }
    };
    auto* panel = new Listener(&f.form);
    panel->SetParent(&f.form);
    f.form.Show();
    sd->StretchEffect = false;
    f.sf->ApplyFrameGeometry(true);
    EXPECT_EQ(panel->words, 0);
    sd->StretchEffect = true;
    f.sf->ApplyFrameGeometry(true);
    EXPECT_EQ(panel->words, 1);

    // A restore from the system's command is reported.
    int restores = 0;
    f.sf->OnRestore = [&](TObject*) { ++restores; };
    f.form.Perform(WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_GE(restores, 1);
}

// The window's activation resets the frame objects' looks (a button left hot while the window
// was inactive), but not the object that holds the press that activated the window: under X11
// the activation comes after that press, and the click still runs its command.
TEST(SkinFormButtons, ActivationResetsTheObjectsButNotThePressThatCausedIt)
{
    Framed f;
    f.form.Show();
    f.form.Perform(WM_NCPAINT, 1, 0);  // the built-in buttons come with the first paint
    ASSERT_GE(f.sf->ObjectList.size(), 2);
    TspActiveSkinObject* maxButton = f.sf->ObjectList[1];
    const TRect r = maxButton->ObjectRect;
    const LPARAM at = MakeLParam(f.form.Left() + (r.Left + r.Right) / 2, f.form.Top() + (r.Top + r.Bottom) / 2);
    // Hot under the cursor, then activated: reset.
    f.form.Perform(WM_NCACTIVATE, 1, 0);
    f.sf->UpdateActiveObject((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2, true);
    ASSERT_TRUE(maxButton->Active);
    f.form.Perform(WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_FALSE(maxButton->Active);
    EXPECT_EQ(f.sf->ActiveObject, -1);
    // Pressed, then activated, then released: the command runs.
    f.form.Perform(WM_NCLBUTTONDOWN, 19, at);
    f.form.Perform(WM_NCACTIVATE, 1, 0);
    f.form.Perform(WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_TRUE(maxButton->Active);
    f.form.Perform(WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(f.sf->WindowState(), wsMaximized);
}

// A preview only shows the frame: the cursor over a caption button (the frame's hit test) lights
// nothing there, whether or not the window is active; in a window that is no preview the same
// hit test lights the button.
TEST(SkinFormButtons, APreviewLightsNoButtonUnderTheCursor)
{
    const struct Case {
        const char* what;
        bool preview, active, lit;
    } cases[] = {
        {"an active window", false, true, true},
        {"an active preview", true, true, false},
        {"an inactive preview", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Framed f;
        f.sf->PreviewMode = c.preview;
        f.form.Show();
        f.form.Perform(WM_NCACTIVATE, c.active ? 1 : 0, 0);
        f.form.Perform(WM_NCPAINT, 1, 0);  // the built-in buttons come with the first paint
        ASSERT_EQ(f.sf->ObjectList.size(), 6);
        TspActiveSkinObject* close = f.sf->ObjectList[0];
        const TRect r = close->ObjectRect;
        const LPARAM at = MakeLParam(f.form.Left() + (r.Left + r.Right) / 2, f.form.Top() + (r.Top + r.Bottom) / 2);
        EXPECT_EQ(f.form.Perform(WM_NCHITTEST, 0, at), 19);
        EXPECT_EQ(close->Active, c.lit);
        EXPECT_EQ(f.sf->ActiveObject, c.lit ? 0 : -1);
    }
}

// DoPopupMenu runs the menu's OnPopup first (which may change the items), closes a skinned menu
// already open and pops the items through the form's engine at the point.
TEST(SkinFormHelpers, DoPopupMenuRunsOnPopupThenShowsTheItems)
{
    Framed f(FrameStore);
    f.form.Show();
    auto* menu = new TPopupMenu(&f.form);
    TObject* sender = nullptr;
    menu->OnPopup = [&](TObject* s) {
        sender = s;
        auto* it = new TMenuItem(menu);
        it->SetCaption(QStringLiteral("Added by OnPopup"));
        menu->Items()->Add(it);
    };
    TspSkinMenu* engine = f.sf->SkinMenu();
    f.sf->PopupSystemMenuAt(50, 60);
    ASSERT_TRUE(engine->Visible());
    int opened = 0;
    f.sf->OnSkinMenuOpen = [&](TObject*) { ++opened; };
    f.sf->DoPopupMenu(menu, 120, 90);
    EXPECT_EQ(sender, f.sf);
    EXPECT_EQ(opened, 1);
    ASSERT_TRUE(engine->Visible());
    TspSkinPopupWindow* w = engine->Windows(0);
    ASSERT_EQ(w->ItemList.size(), 1);
    EXPECT_EQ(w->ItemList[0]->MenuItem->Caption(), QStringLiteral("Added by OnPopup"));
    EXPECT_EQ(w->Left(), 120);
    EXPECT_EQ(w->Top(), 90);
    EXPECT_TRUE(f.sf->InMenu());
}

// EnableShadow sets or clears the drop-shadow class style once per change, and with
// AHideFormBefore the form is shown again afterwards.
TEST(SkinFormHelpers, EnableShadowChangesTheClassStyleOncePerChange)
{
    Framed f;
    f.form.Show();
    HWND w = f.form.Handle();
    const Cardinal base = GetClassLong(w, GCL_STYLE) & ~Cardinal(CS_DROPSHADOW);
    SetClassLong(w, GCL_STYLE, base);
    f.sf->EnableShadow(true, false);
    EXPECT_EQ(GetClassLong(w, GCL_STYLE), base | CS_DROPSHADOW);
    // Unchanged request: the style is left alone even when someone else cleared it.
    SetClassLong(w, GCL_STYLE, base);
    f.sf->EnableShadow(true, false);
    EXPECT_EQ(GetClassLong(w, GCL_STYLE), base);
    f.sf->EnableShadow(false, true);
    EXPECT_EQ(GetClassLong(w, GCL_STYLE), base);
    EXPECT_TRUE(f.form.Visible());
    f.sf->EnableShadow(true, true);
    EXPECT_EQ(GetClassLong(w, GCL_STYLE), base | CS_DROPSHADOW);
    EXPECT_TRUE(f.form.Visible());
}

// The controller tells the version of the skinned-forms library, not the program's.
TEST(SkinFormHelpers, TheProductVersionIsTheLibrarysOwn)
{
    EXPECT_EQ(TspSkinForm::GetProductVersion(), QStringLiteral("10.47"));
}
