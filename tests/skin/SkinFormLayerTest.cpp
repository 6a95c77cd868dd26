// The layered border of a skinned window: its alpha, its four edge windows and sizing the window
// by them, on the offscreen platform with the cursor put where the test wants it.
#include "skin/fixture/FrameSkin.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/spFormLayerBorder.h"
#include "skin/SkinKit.h"
#include "support/Wait.h"
#include <QApplication>
#include <QWidget>
#include "Components/skin/spUtils.h"
#include <gtest/gtest.h>
#include <utility>

namespace {
// Colours of the zoned layer picture: its four corners, the middles of its top, bottom and right
// edges, and the left edge's two bands of 10 rows each (the top middle is half transparent, the
// picture's first pixel wholly).
constexpr QRgb cTL = 0xffc01010, cTR = 0xff10c010, cBL = 0xff1010c0, cBR = 0xffc0c010, cTop = 0xff2040c0,
               cBottom = 0xff40c0c0, cRight = 0xffc040c0, cLeftA = 0xff804000, cLeftB = 0xff004080;

QImage zonedPicture()
{
    QImage pic(40, 40, QImage::Format_RGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool left = x < 10, right = x >= 30, top = y < 10, bottom = y >= 30;
            QRgb c = 0xff000000;
            if (top)
                c = left ? cTL : right ? cTR : cTop;
            else if (bottom)
                c = left ? cBL : right ? cBR : cBottom;
            else if (left)
                c = y < 20 ? cLeftA : cLeftB;
            else if (right)
                c = cRight;
            pic.setPixel(x, y, c);
        }
    return pic;
}

QImage zonedMask()
{
    QImage mask(40, 40, QImage::Format_RGB32);
    mask.fill(0xffffffff);
    for (int y = 0; y < 10; ++y)
        for (int x = 10; x < 30; ++x)
            mask.setPixel(x, y, 0xff808080);
    mask.setPixel(0, 0, 0xff000000);
    return mask;
}

// A layer picture of 40 x 40 around a window rectangle (10, 10, 30, 30), its mouse-sensitive part
// 8 pixels deep outside the window; one colour at half alpha, or zoned as above.
TspSkinData* layerStore(TComponent* Owner, bool Mouse, bool Zoned = false)
{
    TspSkinData* sd = frameskin::FrameStore(Owner);
    QImage pic(40, 40, QImage::Format_RGB32);
    pic.fill(0xff204060);
    QImage mask(40, 40, QImage::Format_RGB32);
    mask.fill(0xff808080);
    if (Zoned) {
        pic = zonedPicture();
        mask = zonedMask();
    }
    const int p = int(sd->FActivePictures.size());
    for (const QImage& img : {pic, mask}) {
        auto* b = new TBitmap;
        b->SetImage(img);
        sd->FActivePictures.append(b);
    }
    TspDataSkinLayerFrame& L = *sd->LayerFrame;
    L.PictureIndex = p;
    L.MaskPictureIndex = p + 1;
    L.LTPoint = Point(10, 10);
    L.RTPoint = Point(30, 10);
    L.LBPoint = Point(10, 30);
    L.RBPoint = Point(30, 30);
    L.ClRect = Rect(10, 10, 30, 30);
    L.AlphaBlendValue = 200;
    L.InActiveAlphaBlendValue = 150;
    L.BorderRect = Mouse ? Rect(2, 2, 38, 38) : Rect(0, 0, 0, 0);
    L.HitTestEnable = Mouse;
    return sd;
}

struct Bordered {
    TForm form;
    TspSkinForm* sf;
    TspFormLayerBorder* b;
    Bordered(bool Mouse, int W = 200, int H = 150, bool Zoned = false)
    {
        form.SetBounds(100, 100, W, H);
        sf = new TspSkinForm(&form);
        sf->SetSkinData(layerStore(&form, Mouse, Zoned));
        b = sf->BorderLayer();
        form.Show();
    }
    // A press at P on an edge window, a move to Q and the release, with the cursor there.
    void drag(TspFormLayerWindow* w, TPoint P, TPoint Q)
    {
        TPoint cursor = P;
        SetCursorPosOverride(&cursor);
        w->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(P.X - w->Left(), P.Y - w->Top()));
        cursor = Q;
        SetCursorPosOverride(&cursor);
        w->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(Q.X - w->Left(), Q.Y - w->Top()));
        w->Perform(WM_LBUTTONUP, 0, MakeLParam(Q.X - w->Left(), Q.Y - w->Top()));
        SetCursorPosOverride(nullptr);
    }
};
}  // namespace

TEST(SkinFormLayer, AlphaFollowsTheWindow)
{
    Bordered f(true);
    const struct { int form, active, inactive; } cases[] = {{128, 100, 75}, {255, 200, 150}, {0, 0, 0}, {51, 40, 30}};
    for (const auto& c : cases) {
        f.b->CheckFormAlpha(c.form, false);
        EXPECT_EQ(f.b->FCurrentAlphaBlendValue, c.active) << c.form;
        EXPECT_EQ(f.b->FCurrentInActiveAlphaBlendValue, c.inactive) << c.form;
    }
}

TEST(SkinFormLayer, FourWindowsAroundTheForm)
{
    Bordered f(true);
    ASSERT_TRUE(f.sf->CanShowLayerBorder());
    ASSERT_TRUE(f.b->FVisible);
    ASSERT_NE(f.b->TopBorder, nullptr);
    ASSERT_NE(f.b->LeftBorder, nullptr);
    // The border rectangle: 10 out on every side.
    EXPECT_EQ(f.b->TopBorder->BoundsRect(), Rect(90, 90, 310, 100));
    EXPECT_EQ(f.b->BottomBorder->BoundsRect(), Rect(90, 250, 310, 260));
    EXPECT_EQ(f.b->LeftBorder->BoundsRect(), Rect(90, 100, 100, 250));
    EXPECT_EQ(f.b->RightBorder->BoundsRect(), Rect(300, 100, 310, 250));
    // They follow a move of the form.
    f.form.SetBounds(150, 120, 200, 150);
    EXPECT_EQ(f.b->TopBorder->BoundsRect(), Rect(140, 110, 360, 120));
    EXPECT_EQ(f.b->RightBorder->BoundsRect(), Rect(350, 120, 360, 270));
    // Hidden with the form.
    f.form.Hide();
    EXPECT_EQ(f.b->TopBorder, nullptr);
    EXPECT_FALSE(f.b->FVisible);
}

TEST(SkinFormLayer, SmallFormHasNoSideWindows)
{
    Bordered f(true, 200, 0);
    f.form.SetHeight(0);
    f.b->ShowWithForm();
    EXPECT_NE(f.b->TopBorder, nullptr);
    EXPECT_EQ(f.b->LeftBorder, nullptr);
    EXPECT_EQ(f.b->RightBorder, nullptr);
}

TEST(SkinFormLayer, EmptyBorderRectPassesTheMouse)
{
    Bordered f(false);
    ASSERT_NE(f.b->LeftBorder, nullptr);
    for (TspFormLayerWindow* w : {f.b->LeftBorder, f.b->TopBorder, f.b->RightBorder, f.b->BottomBorder}) {
        EXPECT_TRUE(w->Handle()->windowFlags() & Qt::WindowTransparentForInput);
        EXPECT_TRUE(GetWindowLong(w->Handle(), GWL_EXSTYLE) & WS_EX_TRANSPARENT);
    }
    EXPECT_EQ(f.b->LeftSize + f.b->TopSize + f.b->RightSize + f.b->BottomSize, 0);
    EXPECT_EQ(f.b->LeftBorder->GetHitMode(Point(95, 150)), spflhNone);
    EXPECT_EQ(f.b->TopBorder->GetHitMode(Point(150, 95)), spflhNone);
}

TEST(SkinFormLayer, ZonesAndSizingByTheEdges)
{
    Bordered f(true);
    const struct { TspFormLayerWindow* TspFormLayerBorder::*w; TPoint at; TspFormLayerBorderHit hit; } zones[] = {
        {&TspFormLayerBorder::LeftBorder, Point(93, 150), spflhLeft},
        {&TspFormLayerBorder::LeftBorder, Point(91, 150), spflhNone},
        {&TspFormLayerBorder::TopBorder, Point(150, 95), spflhTop},
        {&TspFormLayerBorder::TopBorder, Point(95, 95), spflhTopLeft},
        {&TspFormLayerBorder::TopBorder, Point(305, 95), spflhTopRight},
        {&TspFormLayerBorder::BottomBorder, Point(150, 255), spflhBottom},
        {&TspFormLayerBorder::BottomBorder, Point(305, 255), spflhBottomRight},
        {&TspFormLayerBorder::RightBorder, Point(305, 150), spflhRight},
        {&TspFormLayerBorder::RightBorder, Point(309, 150), spflhNone},
    };
    for (const auto& z : zones) {
        ASSERT_NE(f.b->*z.w, nullptr) << "no border window (no compositor?)";
        EXPECT_EQ((f.b->*z.w)->GetHitMode(z.at), z.hit) << z.at.X << "," << z.at.Y;
    }
    // Sizing: (window, press, release, max width, bounds after).
    const struct { TspFormLayerWindow* TspFormLayerBorder::*w; TPoint from, to; int maxW; TRect after; } drags[] = {
        {&TspFormLayerBorder::LeftBorder, Point(95, 150), Point(85, 150), 0, Rect(90, 100, 300, 250)},
        {&TspFormLayerBorder::LeftBorder, Point(95, 150), Point(85, 150), 200, Rect(100, 100, 300, 250)},
        {&TspFormLayerBorder::RightBorder, Point(305, 150), Point(325, 150), 0, Rect(100, 100, 320, 250)},
        {&TspFormLayerBorder::BottomBorder, Point(150, 255), Point(150, 275), 0, Rect(100, 100, 300, 270)},
        {&TspFormLayerBorder::TopBorder, Point(150, 95), Point(150, 85), 0, Rect(100, 90, 300, 250)},
    };
    for (const auto& d : drags) {
        f.form.SetBounds(100, 100, 200, 150);
        f.sf->SetMaxWidth(d.maxW);
        f.drag(f.b->*d.w, d.from, d.to);
        EXPECT_EQ(f.form.BoundsRect(), d.after) << d.from.X << "," << d.from.Y << " max " << d.maxW;
    }
}

// A dragged window with a layered border snaps by the border's outer edge: its border reaches 7
// pixels out on the left, 5 at the top, 8 on the right and 6 at the bottom. The edges are looked
// for 7 to the left and 5 above where the window is; the right and bottom edges are looked for
// with the window's width and height grown by the right and bottom depths only, and snapped there
// the border's outer edge lies on the work area's.
TEST(SkinFormLayer, ADraggedWindowSnapsByItsBordersOuterEdge)
{
    TRect work = Rect(0, 0, 1000, 800);
    SetWorkAreaOverride(&work);
    TPoint cursor = Point(500, 400);
    SetCursorPosOverride(&cursor);
    // (border shown, proposed left, top) -> (left, top); the window 200 x 150.
    const struct {
        bool border;
        int l, t, el, et;
    } cases[] = {
        {true, 12, 300, 7, 300},    {true, 300, 9, 300, 5},     {true, 795, 300, 792, 300},
        {true, 300, 645, 300, 644}, {true, 300, 300, 300, 300}, {true, 18, 300, 18, 300},
        {false, 12, 300, 12, 300},  {false, 795, 300, 800, 300}, {false, 300, 645, 300, 650},
    };
    for (const auto& c : cases) {
        TForm form;
        form.SetBounds(100, 100, 200, 150);
        auto* sf = new TspSkinForm(&form);
        TspSkinData* sd = layerStore(&form, true);
        sd->LayerFrame->BorderRect = Rect(3, 5, 38, 36);
        sf->SetSkinData(sd);
        form.Show();
        TspFormLayerBorder* b = sf->BorderLayer();
        ASSERT_EQ(b->LeftSize, 7);
        ASSERT_EQ(b->TopSize, 5);
        ASSERT_EQ(b->RightSize, 8);
        ASSERT_EQ(b->BottomSize, 6);
        if (!c.border)
            b->Hide();
        ASSERT_EQ(b->FVisible, c.border);
        sf->SetMagnetic(true);
        form.Perform(WM_ENTERSIZEMOVE, 0, 0);
        TRect r = Rect(c.l, c.t, c.l + 200, c.t + 150);
        form.Perform(WM_MOVING, 0, LPARAM(&r));
        form.Perform(WM_EXITSIZEMOVE, 0, 0);
        EXPECT_EQ(std::make_pair(r.Left, r.Top), std::make_pair(c.el, c.et)) << "border " << c.border << " at " << c.l << "," << c.t;
        EXPECT_EQ(std::make_pair(r.Width(), r.Height()), std::make_pair(200, 150));
    }
    SetCursorPosOverride(nullptr);
    SetWorkAreaOverride(nullptr);
}

TEST(SkinFormLayer, EdgeWindowsAreNeverActivated)
{
    Bordered f(true);
    TForm other;
    other.SetBounds(400, 400, 100, 100);
    other.Show();
    other.Handle()->activateWindow();
    QApplication::processEvents();
    TPoint cursor = Point(93, 150);
    SetCursorPosOverride(&cursor);
    const LRESULT r = f.b->LeftBorder->Perform(WM_MOUSEACTIVATE, 0, MakeLParam(HTCLIENT, WM_LBUTTONDOWN));
    SetCursorPosOverride(nullptr);
    EXPECT_EQ(r, MA_NOACTIVATE);
    QApplication::processEvents();
    // The form whose border was pressed on a zone comes to the front and takes the activation.
    EXPECT_EQ(QApplication::activeWindow(), f.form.Handle());
}

TEST(SkinFormLayer, PictureWithoutSideRowsGivesNoSideWindows)
{
    // Top and bottom parts of 20 rows each fill the 40-row picture: nothing between them to
    // repeat down the sides (and no division by a strip of no height).
    for (int bottomY : {20, 15}) {  // no rows, and a negative number of rows
        TForm form;
        form.SetBounds(100, 100, 200, 150);
        auto* sf = new TspSkinForm(&form);
        TspSkinData* sd = layerStore(&form, true);
        sd->LayerFrame->LTPoint = Point(10, 20);
        sd->LayerFrame->RTPoint = Point(30, 20);
        sd->LayerFrame->LBPoint = Point(10, bottomY);
        sd->LayerFrame->RBPoint = Point(30, bottomY);
        sf->SetSkinData(sd);
        form.Show();
        TspFormLayerBorder* b = sf->BorderLayer();
        ASSERT_TRUE(b->FVisible);
        EXPECT_NE(b->TopBorder, nullptr);
        EXPECT_NE(b->BottomBorder, nullptr);
        EXPECT_EQ(b->LeftBorder, nullptr) << bottomY;
        EXPECT_EQ(b->RightBorder, nullptr) << bottomY;
    }
}

namespace {
// Every top-level window of the application that is a layered border's edge and is shown.
int shownEdgeWindows()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && dynamic_cast<TspFormLayerWindow*>(FindControl(w)))
            ++n;
    return n;
}

bool anyEdgeWindow(const TspFormLayerBorder* B) { return B->LeftBorder || B->TopBorder || B->RightBorder || B->BottomBorder; }
}  // namespace

// A change to a skin without a layered border, in the same store or to another store, takes the
// border's windows away; a change back brings them again around the form.
TEST(SkinFormLayer, ASkinWithoutABorderLeavesNoBorderWindow)
{
    for (const bool sameStore : {true, false}) {
        Bordered f(true);
        ASSERT_EQ(shownEdgeWindows(), 4) << sameStore;
        TspSkinData* sd = f.sf->SkinData();
        if (sameStore) {
            sd->SendSkinDataMessage(WM_SKINCHANGING);
            sd->LayerFrame->PictureIndex = -1;
            sd->SendSkinDataMessage(WM_SKINCHANGED);
            sd->SendSkinDataMessage(WM_SKINCHANGEEND);
        } else {
            f.sf->SetSkinData(frameskin::FrameStore(&f.form));
        }
        EXPECT_FALSE(anyEdgeWindow(f.b)) << sameStore;
        EXPECT_EQ(shownEdgeWindows(), 0) << sameStore;
        EXPECT_FALSE(f.b->FVisible) << sameStore;
        // Moving the form moves nothing that was left behind.
        f.form.SetBounds(160, 140, 200, 150);
        EXPECT_EQ(shownEdgeWindows(), 0) << sameStore;
        if (sameStore) {
            sd->SendSkinDataMessage(WM_SKINCHANGING);
            sd->LayerFrame->PictureIndex = int(sd->FActivePictures.size()) - 2;
            sd->SendSkinDataMessage(WM_SKINCHANGED);
            sd->SendSkinDataMessage(WM_SKINCHANGEEND);
        } else {
            f.sf->SetSkinData(sd);
        }
        ASSERT_NE(f.b->TopBorder, nullptr) << sameStore;
        EXPECT_EQ(f.b->TopBorder->BoundsRect(), Rect(150, 130, 370, 140)) << sameStore;
        EXPECT_EQ(shownEdgeWindows(), 4) << sameStore;
    }
}

// The store freed while the border shows (before a change, or during one at each of its steps):
// the border lets go of the store's record and its windows, and the mouse over where they were
// reads nothing of the freed store (asan watches the last part).
TEST(SkinFormLayer, FreeingTheStoreAtAnyStepLeavesTheBorderNothingOfIt)
{
    const UINT steps[] = {0, WM_SKINCHANGING, WM_SKINCHANGED};
    for (const UINT step : steps) {
        Bordered f(true);
        TspSkinData* sd = f.sf->SkinData();
        ASSERT_NE(f.b->LeftBorder, nullptr);
        QPointer<TspFormLayerWindow> left = f.b->LeftBorder;
        if (step != 0) {
            sd->SendSkinDataMessage(WM_SKINCHANGING);
            if (step == WM_SKINCHANGED)
                sd->SendSkinDataMessage(WM_SKINCHANGED);
        }
        delete sd;
        EXPECT_EQ(f.sf->SkinData(), nullptr) << step;
        EXPECT_EQ(f.b->FData, nullptr) << step;
        EXPECT_EQ(f.b->FSD, nullptr) << step;
        EXPECT_FALSE(anyEdgeWindow(f.b)) << step;
        EXPECT_TRUE(left.isNull()) << step;
        // The form goes on without a skin: shown, moved, the frame hit-tested and painted.
        f.form.SetBounds(120, 110, 220, 160);
        f.form.Perform(WM_NCHITTEST, 0, MakeLParam(125, 112));
        f.form.Hide();
        f.form.Show();
        EXPECT_EQ(shownEdgeWindows(), 0) << step;
    }
}

namespace {
// Channel by channel within Tolerance.
bool near(QRgb A, QRgb B, int Tolerance = 2)
{
    return std::abs(qRed(A) - qRed(B)) <= Tolerance && std::abs(qGreen(A) - qGreen(B)) <= Tolerance &&
           std::abs(qBlue(A) - qBlue(B)) <= Tolerance;
}

QRgb blend(QRgb Over, QRgb Under, int Alpha)
{
    auto ch = [&](int o, int u) { return (o * Alpha + u * (255 - Alpha) + 127) / 255; };
    return qRgb(ch(qRed(Over), qRed(Under)), ch(qGreen(Over), qGreen(Under)), ch(qBlue(Over), qBlue(Under)));
}

constexpr QRgb kPaper = 0xffffffff;

// What the zoned border of a W x H border rectangle at (X, Y) shows at (x, y) over white paper:
// corners as they are, the top and bottom middles stretched, the side bands repeated downward.
QRgb drawnAt(int X, int Y, int W, int H, int x, int y)
{
    const int lx = x - X, ly = y - Y;
    if (lx < 0 || ly < 0 || lx >= W || ly >= H)
        return kPaper;
    const bool left = lx < 10, right = lx >= W - 10;
    if (ly < 10) {
        if (lx == 0 && ly == 0)
            return kPaper;
        return left ? cTL : right ? cTR : blend(cTop, kPaper, 128);
    }
    if (ly >= H - 10)
        return left ? cBL : right ? cBR : cBottom;
    if (left)
        return ((ly - 10) / 10) % 2 == 0 ? cLeftA : cLeftB;
    return right ? cRight : kPaper;
}
}  // namespace

// The border drawn onto a canvas: every pixel of the paper is where the border windows would put
// it, blended by the picture's alpha; the windows on screen keep their own images.
TEST(SkinFormLayer, DrawPaintsTheBorderWhereTheWindowsWouldShowIt)
{
    Bordered f(true, 200, 150, true);
    ASSERT_NE(f.b->TopBorder, nullptr);
    const TRect topWindow = f.b->TopBorder->BoundsRect();
    const struct { int X, Y, W, H; const char* what; } cases[] = {
        {5, 7, 100, 70, "five side bands"},
        {0, 0, 100, 20, "no room for the sides"},
        {3, 2, 20, 50, "corners only across"},
        {30, 40, 90, 45, "a band cut short"},
    };
    for (const auto& c : cases) {
        TBitmap paper;
        paper.SetSize(130, 100);
        paper.Image().fill(kPaper);
        f.b->Draw(paper.Canvas(), c.X, c.Y, c.W, c.H);
        const QImage img = paper.Image().convertToFormat(QImage::Format_RGB32);
        int wrong = 0;
        QString first;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (const QRgb want = drawnAt(c.X, c.Y, c.W, c.H, x, y); !near(img.pixel(x, y), want)) {
                    if (!wrong++)
                        first = QStringLiteral("(%1,%2) %3 for %4").arg(x).arg(y).arg(img.pixel(x, y), 8, 16).arg(want, 8, 16);
                }
        EXPECT_EQ(wrong, 0) << c.what << ": first " << first.toStdString();
    }
    // The windows were left as they were: an alpha change pushes their own images again.
    f.b->CheckFormAlpha(128, true);
    EXPECT_EQ(f.b->TopBorder->BoundsRect(), topWindow);
    // Without a layer frame nothing is drawn.
    f.sf->SetSkinData(frameskin::FrameStore(&f.form));
    TBitmap paper;
    paper.SetSize(50, 50);
    paper.Image().fill(kPaper);
    f.b->Draw(paper.Canvas(), 0, 0, 50, 50);
    EXPECT_TRUE(SkinKit::RectIs(paper.Image(), QRect(0, 0, 50, 50), kPaper));
}

// The border laid out for a size the form is given next, at the form's place; nothing while the
// border is hidden.
TEST(SkinFormLayer, SetBoundsWithForm2LaysTheBorderOutForAGivenSize)
{
    Bordered f(true);
    f.b->SetBoundsWithForm2(260, 180);
    EXPECT_EQ(f.form.BoundsRect(), Rect(100, 100, 300, 250));
    const struct { TspFormLayerWindow* TspFormLayerBorder::*w; TRect at; } windows[] = {
        {&TspFormLayerBorder::TopBorder, Rect(90, 90, 370, 100)},
        {&TspFormLayerBorder::BottomBorder, Rect(90, 280, 370, 290)},
        {&TspFormLayerBorder::LeftBorder, Rect(90, 100, 100, 280)},
        {&TspFormLayerBorder::RightBorder, Rect(360, 100, 370, 280)},
    };
    for (const auto& w : windows) {
        ASSERT_NE(f.b->*w.w, nullptr);
        EXPECT_EQ((f.b->*w.w)->BoundsRect(), w.at) << w.at.Left << "," << w.at.Top;
    }
    EXPECT_EQ(f.b->FWidth, 280);
    EXPECT_EQ(f.b->FHeight, 200);
    f.b->Hide();
    f.b->SetBoundsWithForm2(300, 200);
    EXPECT_FALSE(anyEdgeWindow(f.b));
    EXPECT_FALSE(f.b->FVisible);
}

// A form shown with its layered border while it is itself still hidden carries the Tag -10000;
// WM_LAYEREDFORMSHOWN then brings the main form to the front, and a stay-on-top form in front of
// it, and puts the Tag back to 0. Any other Tag leaves the message alone; without a layered border
// only the Tag is put back.
TEST(SkinFormLayer, ALayeredFormShownBringsTheApplicationsWindowsToTheFront)
{
    enum Front { toMain, toStayOnTop, unchanged };
    struct Case {
        const char* name;
        int tag;
        bool onTop, border;
        Front front;
        int tagAfter;
    };
    const Case cases[] = {
        {"the main form comes to the front", -10000, false, true, toMain, 0},
        {"a stay-on-top form comes in front of it", -10000, true, true, toStayOnTop, 0},
        {"another Tag", 5, false, true, unchanged, 5},
        {"no layered border", -10000, false, false, unchanged, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm main;
        main.SetBounds(20, 20, 200, 150);
        main.Show();
        Application->SetMainForm(&main);
        TForm onTop;
        if (c.onTop) {
            onTop.SetFormStyle(fsStayOnTop);
            onTop.SetBounds(300, 20, 150, 100);
            onTop.Show();
        }
        Bordered f(true);
        if (!c.border)
            f.sf->SkinData()->LayerFrame->PictureIndex = -1;
        TForm other;
        other.SetBounds(500, 300, 150, 100);
        other.Show();
        other.Handle()->activateWindow();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return GetForegroundWindow() == other.Handle(); }, 5000));
        f.form.SetTag(c.tag);
        f.form.Perform(WM_LAYEREDFORMSHOWN, 0, 0);
        EXPECT_EQ(f.form.Tag(), c.tagAfter);
        if (c.front == unchanged) {
            testsupport::RunEventsFor(100);
            EXPECT_EQ(GetForegroundWindow(), other.Handle());
        } else {
            HWND want = c.front == toMain ? main.Handle() : onTop.Handle();
            EXPECT_TRUE(testsupport::WaitUntil([&] { return GetForegroundWindow() == want; }, 5000));
        }
        Application->SetMainForm(nullptr);
    }
}

// While a form with the Tag -10000 is hidden, losing the activation keeps its layered border;
// any other hidden form's border goes.
TEST(SkinFormLayer, AHiddenFormWithTheShownTagKeepsItsBorder)
{
    for (int tag : {-10000, 0}) {
        SCOPED_TRACE(tag);
        Bordered f(true);
        f.form.Hide();
        f.form.SetTag(tag);
        f.b->ShowWithForm();
        ASSERT_TRUE(f.b->FVisible);
        f.form.Perform(WM_NCACTIVATE, 0, 0);
        EXPECT_EQ(f.b->FVisible, tag == -10000);
    }
}

// A window that always refuses layered borders, and a window showing a skin as a preview, get no
// border windows from a skin that has them; a preview also counts as active while it is not.
TEST(SkinFormLayer, NoBorderWhenRefusedOrInAPreview)
{
    enum Kind { Plain, Refused, Preview };
    for (const Kind k : {Plain, Refused, Preview}) {
        SCOPED_TRACE(int(k));
        TForm form;
        form.SetBounds(100, 100, 200, 150);
        auto* sf = new TspSkinForm(&form);
        sf->AlwaysDisableLayeredFrames = k == Refused;
        sf->PreviewMode = k == Preview;
        sf->SetSkinData(layerStore(&form, true));
        form.Show();
        EXPECT_EQ(sf->CanShowLayerBorder(), k == Plain);
        EXPECT_EQ(shownEdgeWindows(), k == Plain ? 4 : 0);
        EXPECT_EQ(sf->BorderLayer()->FVisible, k == Plain);
        form.Perform(WM_NCACTIVATE, 0, 0);
        EXPECT_EQ(sf->GetFormActive(), k == Preview);
        // A change of the skin's border switch brings no border either.
        sf->SkinData()->SendSkinDataMessage(WM_LAYEREDBORDERSCHANGED);
        EXPECT_EQ(shownEdgeWindows(), k == Plain ? 4 : 0);
    }
}

// The border of a stay-on-top form stays on top with it; a normal form's border does not.
TEST(SkinFormLayer, AStayOnTopFormsBorderIsStayOnTop)
{
    for (const bool onTop : {true, false}) {
        SCOPED_TRACE(onTop ? "stay on top" : "normal");
        TForm form;
        form.SetBounds(100, 100, 200, 150);
        if (onTop)
            form.SetFormStyle(fsStayOnTop);
        auto* sf = new TspSkinForm(&form);
        sf->SetSkinData(layerStore(&form, true, false));
        form.Show();
        TspFormLayerBorder* b = sf->BorderLayer();
        ASSERT_NE(b->TopBorder, nullptr);
        for (TspFormLayerWindow* w : {b->LeftBorder, b->TopBorder, b->RightBorder, b->BottomBorder}) {
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->FormStyle(), onTop ? fsStayOnTop : fsNormal);
            EXPECT_EQ(bool(w->Handle()->windowFlags() & Qt::WindowStaysOnTopHint), onTop);
        }
    }
}
