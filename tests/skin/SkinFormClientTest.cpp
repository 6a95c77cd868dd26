// A skin painted into the client area (SupportNCArea off): the whole window image, the hit test
// in the client, dragging by the caption or the client, the caption buttons and the caption's
// double click; by messages on shown forms of the offscreen platform, with the manual clock
// driving the mouse poll.
#include "ControlFixture.h"
#include "skin/fixture/FrameSkin.h"
#include "Components/skin/SkinForm.h"
#include "platform/rtl/Clock.h"
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

using namespace frameskin;

namespace {
std::string str(TRect r) { return QStringLiteral("(%1,%2,%3,%4)").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom).toStdString(); }

struct ClientForm {
    TManualClock Clock;
    TForm Form;
    TspSkinForm* SF;
    // Adjust changes the store before the controller takes it.
    explicit ClientForm(bool Skin = true, const std::function<void(TspSkinData*)>& Adjust = {})
    {
        Form.SetBounds(100, 80, 300, 200);
        Form.SetCaption(String());
        SF = new TspSkinForm(&Form);
        SF->SetSupportNCArea(false);
        if (Skin) {
            TspSkinData* sd = ClientFrameStore(&Form);
            if (Adjust)
                Adjust(sd);
            SF->SetSkinData(sd);
        }
        ControlFixture::ShowForm(Form);
    }
    ~ClientForm() { SetCursorPosOverride(nullptr); }
    void cursorAt(int X, int Y)
    {
        TPoint c = Point(Form.Left() + X, Form.Top() + Y);
        SetCursorPosOverride(&c);
    }
    // The cursor comes to the window point (X, Y) and rests there for a tick of the poll; the hit
    // code the window system would then get.
    int hover(int X, int Y)
    {
        cursorAt(X, Y);
        const LPARAM screen = MakeLParam(Form.Left() + X, Form.Top() + Y);
        Form.Perform(WM_NCHITTEST, 0, screen);
        Clock.Advance(50);
        return int(Form.Perform(WM_NCHITTEST, 0, screen));
    }
    void press(int X, int Y)
    {
        hover(X, Y);
        Form.Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(X, Y));
    }
    // With the button held the cursor moves by (DX, DY) on the screen, and the poll ticks.
    void drag(int DX, int DY)
    {
        TPoint c;
        GetCursorPos(c);
        c = Point(c.X + DX, c.Y + DY);
        SetCursorPosOverride(&c);
        Form.Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(c.X - Form.Left(), c.Y - Form.Top()));
        Clock.Advance(50);
    }
    void release()
    {
        TPoint c;
        GetCursorPos(c);
        Form.Perform(WM_LBUTTONUP, 0, MakeLParam(c.X - Form.Left(), c.Y - Form.Top()));
    }
    QImage image() { return WindowImage(Form); }
};

QRgb px(const QImage& img, int X, int Y) { return img.pixel(X, Y) | 0xff000000; }
}  // namespace

TEST(SkinFormClient, TheWholeWindowIsTheFramePicture)
{
    ClientForm f;
    EXPECT_EQ(WindowClientArea(f.Form.Handle()), Rect(0, 0, 300, 200));
    EXPECT_EQ(str(f.SF->NewClRect), str(Rect(8, 24, 292, 192)));
    const QImage img = f.image();
    ASSERT_EQ(img.size(), QSize(300, 200));
    // The picture is 140 narrower and 100 lower than the window: corners kept, the rest grows.
    const struct { int x, y; QRgb colour; const char* what; } cases[] = {
        {30, 1, kTop, "caption row, left corner"},      {200, 1, kTop, "caption row, grown middle"},
        {288, 12, kBtnNormal, "close button"},          {270, 12, kBtnNormal, "maximise button"},
        {130, 12, kTop, "no button left of them"},      {4, 100, kSide, "left band"},
        {296, 100, kSide, "right band"},                {150, 196, kBottom, "bottom band"},
        {150, 100, kClient, "client"},                  {12, 30, kClient, "client's corner"},
        {285, 185, kGrip, "size grip"},                 {278, 185, kClient, "left of the grip"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(px(img, c.x, c.y), c.colour) << c.what << " at " << c.x << "," << c.y;

    // Maximised: the picture fills the new size, and no grip is drawn.
    f.SF->SetWindowState(wsMaximized);
    const QImage big = f.image();
    ASSERT_EQ(big.size(), QSize(f.Form.Width(), f.Form.Height()));
    const TRect g = f.SF->FSizeGripArea;
    EXPECT_EQ(g.Bottom, f.Form.Height() - 8);
    EXPECT_EQ(px(big, g.Left + 5, g.Top + 5), kClient);
    EXPECT_EQ(px(big, big.width() / 2, big.height() - 3), kBottom);
    EXPECT_EQ(px(big, big.width() - 12, 12), kBtnNormal);
}

TEST(SkinFormClient, WithoutASkinAPlainFramedClient)
{
    ClientForm f(false);
    EXPECT_EQ(WindowClientArea(f.Form.Handle()), Rect(0, 0, 300, 200));
    const QImage img = f.image();
    for (TPoint p : {Point(0, 0), Point(299, 0), Point(0, 199), Point(299, 199), Point(150, 0)})
        EXPECT_EQ(px(img, p.X, p.Y), ControlFixture::Rgb(clBlack)) << p.X << "," << p.Y;
    EXPECT_EQ(px(img, 150, 100), ControlFixture::Rgb(clBtnFace));
    // The window's own hit test answers: all client.
    EXPECT_EQ(f.hover(1, 1), HTCLIENT);
    EXPECT_EQ(f.hover(150, 198), HTCLIENT);
}

TEST(SkinFormClient, HitTestInTheClient)
{
    ClientForm f;
    // Window 300 x 200; border width 4; sizing points (10, 10), (290, 10), (10, 190), (290, 190).
    const struct { int x, y, hit; const char* what; } cases[] = {
        {150, 100, HTCLIENT, "client"},
        {60, 12, HTCLIENT, "on the caption (it moves the window itself)"},
        {150, 1, HTTOP, "above the caption, at the top edge"},
        {2, 2, HTTOPLEFT, "top-left corner"},
        {1, 100, HTLEFT, "left edge"},
        {298, 100, HTRIGHT, "right edge"},
        {150, 198, HTBOTTOM, "bottom edge"},
        {2, 197, HTBOTTOMLEFT, "bottom-left corner"},
        {297, 197, HTBOTTOMRIGHT, "bottom-right corner"},
        {285, 185, HTBOTTOMRIGHT, "size grip, away from the edges"},
        {278, 185, HTCLIENT, "beside the grip"},
        {297, 5, HTTOPRIGHT, "right edge above the right sizing point"},
        {288, 12, HTCLIENT, "close button"},
        {10, 100, HTCLIENT, "left band, away from the edge"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.hover(c.x, c.y), c.hit) << c.what << " at " << c.x << "," << c.y;
    // The object under the cursor keeps the edge from sizing: the close button reaching the
    // window's right edge.
    f.SF->ObjectList[f.SF->GetIndex(QStringLiteral("closebutton"))]->ObjectRect = Rect(280, 4, 300, 20);
    EXPECT_EQ(f.hover(298, 12), HTCLIENT);
    EXPECT_EQ(f.hover(298, 30), HTRIGHT);
}

TEST(SkinFormClient, FixedOrMaximisedWindowHasNoSizingCodes)
{
    for (int variant = 0; variant < 2; ++variant) {
        ClientForm f;
        if (variant == 0)
            f.SF->SetSizeable(false);
        else
            f.SF->SetWindowState(wsMaximized);
        const int w = f.Form.Width(), h = f.Form.Height();
        for (int y = 0; y < h; y += std::max(1, h / 40))
            for (int x = 0; x < w; x += std::max(1, w / 40))
                ASSERT_EQ(f.hover(x, y), HTCLIENT) << "variant " << variant << " at " << x << "," << y;
    }
}

TEST(SkinFormClient, HotButtonAndTheCursorLeaving)
{
    ClientForm f;
    f.hover(288, 12);
    EXPECT_EQ(f.SF->ActiveObject, f.SF->GetIndex(QStringLiteral("closebutton")));
    EXPECT_EQ(px(f.image(), 288, 12), kBtnActive);
    f.hover(150, 100);
    EXPECT_EQ(f.SF->ActiveObject, -1);
    EXPECT_EQ(px(f.image(), 288, 12), kBtnNormal);
    // Back on the button, then off the window: the poll lets the button go and stops.
    f.hover(288, 12);
    EXPECT_TRUE(f.SF->MouseIn);
    TPoint away = Point(f.Form.Left() + 400, f.Form.Top() + 400);
    SetCursorPosOverride(&away);
    f.Clock.Advance(50);
    EXPECT_EQ(f.SF->ActiveObject, -1);
    EXPECT_FALSE(f.SF->MouseIn);
    EXPECT_EQ(px(f.image(), 288, 12), kBtnNormal);
    // Stopped: the cursor back on the button is not seen until the window hears of it again.
    f.cursorAt(288, 12);
    f.Clock.Advance(200);
    EXPECT_EQ(f.SF->ActiveObject, -1);
    f.Form.Perform(WM_NCHITTEST, 0, MakeLParam(f.Form.Left() + 288, f.Form.Top() + 12));
    EXPECT_EQ(f.SF->ActiveObject, f.SF->GetIndex(QStringLiteral("closebutton")));
}

TEST(SkinFormClient, AfterASkinChangeTheButtonsTurnHotAgain)
{
    ClientForm f;
    f.hover(288, 12);
    ASSERT_TRUE(f.SF->MouseIn);
    // The change stops the poll while the cursor is in the window: the next look must start it again.
    f.Form.Perform(WM_SKINCHANGING, WPARAM(f.SF->SkinData()), 0);
    f.Form.Perform(WM_SKINCHANGED, WPARAM(f.SF->SkinData()), 0);
    f.hover(150, 100);
    f.hover(288, 12);
    EXPECT_EQ(f.SF->ActiveObject, f.SF->GetIndex(QStringLiteral("closebutton")));
    EXPECT_EQ(px(f.image(), 288, 12), kBtnActive);
}

TEST(SkinFormClient, DraggingMovesTheWindow)
{
    // (where the press is, draggable, maximised first, magnetic, expected move)
    const struct { int x, y; bool draggable, maximised; const char* what; bool moves; } cases[] = {
        {60, 12, false, false, "caption", true},
        {150, 100, false, false, "client of a window that is not draggable", false},
        {150, 100, true, false, "client of a draggable window", true},
        {288, 12, true, false, "caption button", false},
        {60, 12, false, true, "caption of a maximised window", false},
    };
    for (const auto& c : cases) {
        ClientForm f;
        f.SF->SetDraggAble(c.draggable);
        if (c.maximised)
            f.SF->SetWindowState(wsMaximized);
        const TRect start = f.Form.BoundsRect();
        f.press(c.x, c.y);
        f.drag(30, 20);
        f.drag(-10, 5);
        const TRect moved = c.moves ? Rect(start.Left + 20, start.Top + 25, start.Right + 20, start.Bottom + 25) : start;
        EXPECT_EQ(str(f.Form.BoundsRect()), str(moved)) << c.what;
        f.release();
        EXPECT_FALSE(f.SF->IsDragging()) << c.what;
        // After the release the window stays where it is.
        f.drag(15, 15);
        EXPECT_EQ(str(f.Form.BoundsRect()), str(moved)) << c.what;
    }
}

TEST(SkinFormClient, DraggedNearTheWorkAreaEdgeItSnaps)
{
    ClientForm f;
    f.SF->SetMagnetic(true);
    const TRect area = Screen->MonitorFromWindow(f.Form.Handle()).WorkareaRect;
    f.Form.SetBounds(area.Left + 50, area.Top + 60, 300, 200);
    f.press(60, 12);
    f.drag(-44, 0);  // left edge 6 pixels from the work area's
    EXPECT_EQ(f.Form.Left(), area.Left);
    f.drag(-3, 0);  // held at the edge while the cursor stays close
    EXPECT_EQ(f.Form.Left(), area.Left);
    f.drag(40, 0);  // pulled well away: free again
    EXPECT_GT(f.Form.Left(), area.Left + 20);
    f.release();
}

TEST(SkinFormClient, CaptionButtonsRunTheirCommands)
{
    ClientForm f;
    QList<int> commands;
    f.SF->OnObjectCommand = [&](int Command, bool& Cancel) {
        commands.append(Command);
        Cancel = Command == cmClose;
    };
    // A click on the close button: the command, cancelled here, so the window stays.
    f.press(288, 12);
    EXPECT_EQ(px(f.image(), 288, 12), kBtnDown);
    f.release();
    EXPECT_EQ(commands, QList<int>{cmClose});
    EXPECT_TRUE(f.Form.Visible());
    // Pressed on the button, released after the cursor left it: nothing.
    f.press(288, 12);
    f.hover(150, 100);
    f.release();
    EXPECT_EQ(commands, QList<int>{cmClose});
    // The maximise button maximises, and restores again.
    const TRect start = f.Form.BoundsRect();
    f.press(270, 12);
    f.release();
    EXPECT_EQ(f.SF->WindowState(), wsMaximized);
    const int right = f.Form.Width() - 300;
    f.press(270 + right, 12);
    f.release();
    EXPECT_EQ(f.SF->WindowState(), wsNormal);
    EXPECT_EQ(str(f.Form.BoundsRect()), str(start));
    EXPECT_EQ(commands, (QList<int>{cmClose, cmMaximize, cmMaximize}));
}

TEST(SkinFormClient, CaptionDoubleClickMaximisesAndRestores)
{
    ClientForm f;
    const TRect start = f.Form.BoundsRect();
    auto doubleClick = [&](int X, int Y) {
        f.press(X, Y);
        f.release();
        f.Form.Perform(WM_LBUTTONDBLCLK, MK_LBUTTON, MakeLParam(X, Y));
    };
    doubleClick(60, 12);
    EXPECT_EQ(f.SF->WindowState(), wsMaximized);
    // The cursor moving before the release does not drag the maximised window.
    const TRect max = f.Form.BoundsRect();
    f.drag(25, 25);
    EXPECT_EQ(str(f.Form.BoundsRect()), str(max));
    f.release();
    doubleClick(60, 12);
    EXPECT_EQ(f.SF->WindowState(), wsNormal);
    EXPECT_EQ(str(f.Form.BoundsRect()), str(start));
    f.release();
    // Off the caption a double click changes nothing.
    doubleClick(150, 100);
    f.release();
    EXPECT_EQ(f.SF->WindowState(), wsNormal);
}

TEST(SkinFormClient, SwitchingTheModeAtRunTime)
{
    TForm form;
    form.SetBounds(100, 80, 300, 200);
    auto* sf = new TspSkinForm(&form);
    sf->SetSkinData(ClientFrameStore(&form));
    ControlFixture::ShowForm(form);
    // The frame's borders: 8 at the sides, 24 at the top, 8 at the bottom.
    EXPECT_EQ(WindowClientArea(form.Handle()), Rect(8, 24, 292, 192));
    sf->SetSupportNCArea(false);
    EXPECT_EQ(WindowClientArea(form.Handle()), Rect(0, 0, 300, 200));
    EXPECT_EQ(px(WindowImage(form), 150, 10), kTop);
    sf->SetSupportNCArea(true);
    EXPECT_EQ(WindowClientArea(form.Handle()), Rect(8, 24, 292, 192));
}

// ---- roll-up ----

namespace {
// The roll-up strip composed for a window W wide: the caps kept, the middle tiled (a 40-pixel
// tile with its mark 20 pixels in). Without stretching W is the picture's width.
QRgb stripColour(int X, int W)
{
    if (X < kRollLeft || X >= W - (RW - kRollRight))
        return kRollCap;
    return (X - kRollLeft) % (kRollRight - kRollLeft) == kRollMarkX - kRollLeft ? kRollMark : kRollMid;
}

// The shape the roll-up mask gives that strip: all but the 2 x 2 top corners and the top 4 rows
// of each mark column.
QRegion stripShape(int W)
{
    QRegion r(0, 0, W, RH);
    r -= QRegion(0, 0, 2, 2);
    r -= QRegion(W - 2, 0, 2, 2);
    for (int x = 0; x < W; ++x)
        if (stripColour(x, W) == kRollMark)
            r -= QRegion(x, 0, 1, 4);
    return r;
}

TRect objectRect(TspSkinForm* SF, const char* Name)
{
    for (TspActiveSkinObject* o : SF->ObjectList)
        if (o->IDName == QLatin1String(Name))
            return o->ObjectRect;
    return Rect(-1, -1, -1, -1);
}
}  // namespace

TEST(SkinFormClient, RolledUpTheWindowIsTheRollUpStripWithItsObjectsInPlace)
{
    // A 300-pixel window rolls up to the 80 x 20 strip: stretched, the middle grows by 220 and so
    // do the objects that span it, those right of it move with the right edge; unstretched the
    // window takes the strip's own width. The strip grows by its own points also in a skin
    // whose frame picture has none (the window then keeps the picture's width, 160).
    const struct {
        bool stretch, mask, framePoints;
        int width;
    } cases[] = {{true, true, true, 300}, {false, true, true, RW}, {true, false, true, 300}, {true, true, false, CW}};
    for (const auto& c : cases) {
        const std::string what = std::string("stretch ") + (c.stretch ? "on" : "off") + ", mask " + (c.mask ? "on" : "off")
                                 + (c.framePoints ? "" : ", no frame points");
        ClientForm f(true, [&](TspSkinData* SD) {
            AddRollUp(SD, c.stretch, c.mask);
            if (!c.framePoints)
                SD->LTPoint = SD->RTPoint = SD->LBPoint = SD->RBPoint = Point(0, 0);
        });
        const int height = f.Form.Height();
        f.SF->SetRollUpState(true);
        ASSERT_TRUE(f.SF->RollUpState()) << what;
        EXPECT_EQ(f.Form.Width(), c.width) << what;
        EXPECT_EQ(f.Form.Height(), RH) << what;
        const int dX = c.width - RW;
        const struct { const char* name; TRect r; } places[] = {
            {"rollcaption", Rect(16, 2, 62 + dX, 9)}, {"rollclose", Rect(2, 4, 14, 16)},
            {"rollmin", Rect(30, 10, 42, 19)},        {"rolldown", Rect(64 + dX, 4, 76 + dX, 16)}};
        for (const auto& p : places)
            EXPECT_EQ(str(objectRect(f.SF, p.name)), str(p.r)) << what << ": " << p.name;

        // Around the buttons the whole strip shows, under the caption too: when the window is
        // painted, and after an activation change has repainted the caption on its own.
        const QRegion buttons = QRegion(2, 4, 12, 12) + QRegion(30, 10, 12, 9) + QRegion(64 + dX, 4, 12, 12);
        auto offStrip = [&](const QImage& img) {
            int wrong = 0;
            for (int y = 0; y < RH; ++y)
                for (int x = 0; x < c.width; ++x)
                    wrong += !buttons.contains(QPoint(x, y)) && px(img, x, y) != stripColour(x, c.width);
            return wrong;
        };
        const QImage img = f.image();
        ASSERT_EQ(img.size(), QSize(c.width, RH)) << what;
        EXPECT_EQ(offStrip(img), 0) << what << ": pixels off the strip";
        const struct { int x, y; QRgb colour; } looks[] = {
            {8, 10, kRollClose}, {36, 14, kRollMin}, {70 + dX, 10, kRollDown}};
        for (const auto& l : looks)
            EXPECT_EQ(px(img, l.x, l.y), l.colour) << what << " at " << l.x << "," << l.y;
        for (WPARAM state : {WPARAM(WA_INACTIVE), WPARAM(WA_ACTIVE)}) {
            f.Form.Perform(WM_ACTIVATE, state, 0);
            EXPECT_EQ(offStrip(f.image()), 0) << what << ": pixels off the strip after the activation " << state;
        }

        const QRegion shape = f.Form.Handle()->mask();
        if (c.mask)
            EXPECT_EQ(shape, stripShape(c.width)) << what;
        else
            EXPECT_EQ(shape.intersected(QRect(0, 0, c.width, RH)), QRegion(0, 0, c.width, RH)) << what;

        // The roll-down button where the strip shows it rolls the window down again.
        f.press(70 + dX, 10);
        f.release();
        EXPECT_FALSE(f.SF->RollUpState()) << what;
        EXPECT_EQ(f.Form.Height(), height) << what;
        EXPECT_EQ(f.Form.Handle()->mask(), QRegion(0, 0, f.Form.Width(), height)) << what;
    }
}

TEST(SkinFormClient, ARolledUpWindowKeepsItsStripAcrossASkinChange)
{
    TspSkinData* store = nullptr;
    ClientForm f(true, [&](TspSkinData* SD) {
        AddRollUp(SD, true, true);
        store = SD;
    });
    f.SF->SetRollUpState(true);
    auto change = [&](const std::function<void()>& Change) {
        store->SendSkinDataMessage(WM_SKINCHANGING);
        Change();
        store->SendSkinDataMessage(WM_SKINCHANGED);
        store->SendSkinDataMessage(WM_SKINCHANGEEND);
    };
    change([] {});
    ASSERT_TRUE(f.SF->RollUpState());
    EXPECT_EQ(f.Form.Height(), RH);
    EXPECT_EQ(str(objectRect(f.SF, "rolldown")), str(Rect(284, 4, 296, 16)));
    EXPECT_EQ(f.Form.Handle()->mask(), stripShape(300));
    // A skin whose roll-up strip has no mask leaves the window unshaped.
    change([&] { store->FRollUpMask->SetSize(0, 0); });
    ASSERT_TRUE(f.SF->RollUpState());
    EXPECT_TRUE(f.Form.Handle()->mask().isEmpty());
}

TEST(SkinFormClient, RollUpPointsAndMasksThatDoNotFitThePictureRollUpAllTheSame)
{
    // Roll-up points outside the picture, a mask smaller or larger than it (skin input): the
    // window rolls up to the picture's height, paints and takes a shape within the mask's rows.
    const struct {
        const char* what;
        TPoint left, right;
        QSize mask;
    } cases[] = {
        {"points far outside", Point(-40, 0), Point(500, 0), QSize(RW, RH)},
        {"mask smaller than the points", Point(10, 0), Point(70, 0), QSize(5, 3)},
        {"points crossed", Point(70, 0), Point(10, 0), QSize(RW, RH)},
        {"mask larger than the window", Point(0, 0), Point(0, 0), QSize(400, 50)},
    };
    for (const auto& c : cases) {
        ClientForm f(true, [&](TspSkinData* SD) {
            AddRollUp(SD, true, false);
            SD->RollUpLeftPoint = c.left;
            SD->RollUpRightPoint = c.right;
            QImage m(c.mask, QImage::Format_RGB32);
            m.fill(0xff000000);
            SD->FRollUpMask->SetImage(m);
        });
        f.SF->SetRollUpState(true);
        ASSERT_TRUE(f.SF->RollUpState()) << c.what;
        EXPECT_EQ(f.Form.Height(), RH) << c.what;
        EXPECT_EQ(f.image().size(), QSize(f.Form.Width(), RH)) << c.what;
        const QRegion shape = f.Form.Handle()->mask();
        EXPECT_FALSE(shape.isEmpty()) << c.what;
        EXPECT_TRUE(QRegion(0, 0, std::max(f.Form.Width(), c.mask.width()), c.mask.height()).contains(shape.boundingRect()))
            << c.what;
        f.hover(f.Form.Width() - 5, 10);
        f.SF->SetRollUpState(false);
        EXPECT_EQ(f.Form.Height(), 200) << c.what;
    }
}
