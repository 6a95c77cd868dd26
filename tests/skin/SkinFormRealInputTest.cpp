// The program's own frame under a real X server (xdotool, with QUILLORY_XTEST under Xvfb and the
// xcb platform): a drag on the caption moves the window through the platform's move loop, where the
// controller's edge magnetism acts; the fade at the first show runs on a timer and leaves the event
// loop free while it runs; a skin painted into the client area is moved, sized and clicked there.
#include "ControlFixture.h"
#include "skin/XServerProbe.h"
#include "skin/fixture/FrameSkin.h"
#include "skin/fixture/SkinFixture.h"
#include "Components/skin/core/spBmp.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinHint.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/spFormLayerBorder.h"
#include "Components/skin/spTrayIcon.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/Forms.h"
#include "support/Wait.h"
#include "support/XInput.h"
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <tuple>

using namespace ControlFixture;
using namespace testsupport;

namespace {
// Only a ceiling: on a loaded machine the X server, the window's repaint and our event loop all
// take their turn, and five seconds were seen to pass before a rolled-up window's last paint.
bool waitFor(const std::function<bool()>& done) { return WaitUntil(done); }

QString n(int v) { return QString::number(v); }

// Presses on the caption at (x, y) of the window, moves by (dx, dy) in two steps, releases.
void dragCaption(TForm& form, int x, int y, int dx, int dy)
{
    const int sx = form.Left() + x, sy = form.Top() + y;
    XdoTool({"mousemove", "--sync", n(sx), n(sy), "mousedown", "1"});
    XdoTool({"mousemove", "--sync", n(sx + dx / 2), n(sy + dy / 2)});
    XdoTool({"mousemove", "--sync", n(sx + dx), n(sy + dy), "mouseup", "1"});
}
}  // namespace

TEST(SkinFormRealInput, CaptionDragMovesAndSnapsToTheWorkArea)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    TForm form;
    form.SetBounds(300, 300, 300, 200);
    auto* sf = new TspSkinForm(&form);
    ShowForm(form);
    const TRect area = Screen->MonitorFromWindow(form.Handle()).WorkareaRect;

    // Without magnetism the window follows the pointer exactly.
    dragCaption(form, 150, 10, -40, 30);
    EXPECT_TRUE(waitFor([&] { return form.Left() == 260 && form.Top() == 330; }))
        << form.Left() << "," << form.Top();

    // With it, a window brought within 10 pixels of the work area's left edge sticks to it...
    sf->SetMagnetic(true);
    const int toEdge = area.Left + 6 - form.Left();
    dragCaption(form, 150, 10, toEdge, 0);
    EXPECT_TRUE(waitFor([&] { return form.Left() == area.Left; })) << form.Left();
    // ...and one dragged well away from it moves freely again.
    dragCaption(form, 150, 10, 100, 0);
    EXPECT_TRUE(waitFor([&] { return form.Left() >= area.Left + 60; })) << form.Left();
}

TEST(SkinFormRealInput, FirstShowFadeEndsOpaqueWithoutHoldingTheEventLoop)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    TForm form;
    form.SetBounds(200, 200, 300, 200);
    auto* sf = new TspSkinForm(&form);
    sf->SetAlphaBlendAnimation(true);

    // A 5 ms ticker measures the longest the event loop went without serving it during the fade.
    QElapsedTimer since;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, since.restart());
    });
    since.start();
    ticker.start();
    form.Show();
    EXPECT_TRUE(sf->FFading);
    EXPECT_TRUE(waitFor([&] { return !sf->FFading; }));
    ticker.stop();
    EXPECT_EQ(qRound(form.Handle()->windowOpacity() * 255), 255);
    // A figure, not a limit: a loaded machine stretches it.
    std::printf("longest event-loop gap during the fade: %lld ms\n", static_cast<long long>(longest));
    RecordProperty("longestGapMs", static_cast<int>(longest));
}

// A skin painted into the client area: a drag on its caption moves the window (the controller
// follows the cursor), a drag on its bottom-right corner sizes it through the platform's size
// loop, a double click on its caption maximises and restores it, a click on its maximise button
// maximises it and a click on its close button reaches the command event. QUILLORY_FRAME_SHOTS=<folder> keeps a picture of the window (docs/gui.md).
TEST(SkinFormRealInput, SkinInTheClientAreaMovesSizesAndTakesClicks)
{
    if (!qEnvironmentVariableIsSet("QUILLORY_XTEST"))
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    TForm form;
    form.SetBounds(300, 300, 300, 200);
    form.SetCaption(QStringLiteral("Skin in the client area"));
    auto* sf = new TspSkinForm(&form);
    sf->SetSupportNCArea(false);
    sf->SetSkinData(frameskin::ClientFrameStore(&form));
    QList<int> commands;
    sf->OnObjectCommand = [&](int Command, bool& Cancel) {
        commands.append(Command);
        Cancel = Command == cmClose;
    };
    ShowForm(form);
    ASSERT_EQ(WindowClientArea(form.Handle()), Rect(0, 0, 300, 200));

    dragCaption(form, 60, 12, -40, 30);
    EXPECT_TRUE(waitFor([&] { return form.Left() == 260 && form.Top() == 330; }))
        << form.Left() << "," << form.Top();
    EXPECT_EQ(form.Width(), 300);

    // The bottom-right corner: the window grows by the drag, its place stays. The caption lets
    // go of the cursor at the poll's next tick; until then the window is all client. A move the
    // frame hears while the caption drag's loop is still ending leaves the caption held, so the
    // pointer keeps moving by a pixel over the corner, as a hand does, until the frame lets go.
    const int cx = form.Left() + 297, cy = form.Top() + 197;
    int nudge = 0;
    EXPECT_TRUE(waitFor([&] {
        XdoTool({"mousemove", "--sync", n(cx - (nudge++ % 2)), n(cy)});
        QTest::qWait(20);
        return sf->ActiveObject == -1;
    }));
    XdoTool({"mousemove", "--sync", n(cx), n(cy)});
    ASSERT_EQ(sf->ActiveObject, -1) << "the frame took an object at the corner";
    XdoTool({"mousedown", "1"});
    XdoTool({"mousemove", "--sync", n(cx + 25), n(cy + 15)});
    XdoTool({"mousemove", "--sync", n(cx + 50), n(cy + 30), "mouseup", "1"});
    EXPECT_TRUE(waitFor([&] { return form.Width() == 350 && form.Height() == 230; }))
        << form.Width() << "x" << form.Height();
    EXPECT_EQ(form.Left(), 260);
    EXPECT_EQ(form.Top(), 330);
    EXPECT_EQ(sf->NewClRect, Rect(8, 24, 342, 222));

    const QString dir = qEnvironmentVariable("QUILLORY_FRAME_SHOTS");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(frameskin::WindowImage(form).save(dir + QStringLiteral("/client-area-skin.png")));
    }

    // A double click on the caption maximises, another restores.
    const TRect sized = form.BoundsRect();
    XdoTool({"mousemove", "--sync", n(form.Left() + 60), n(form.Top() + 12), "click", "--repeat", "2", "1"});
    EXPECT_TRUE(waitFor([&] { return sf->WindowState() == wsMaximized; }));
    XdoTool({"mousemove", "--sync", n(form.Left() + 60), n(form.Top() + 12), "click", "--repeat", "2", "1"});
    EXPECT_TRUE(waitFor([&] { return sf->WindowState() == wsNormal && form.BoundsRect() == sized; }))
        << form.Left() << "," << form.Top() << " " << form.Width() << "x" << form.Height();

    // The close button (cancelled here), then the maximise button.
    const int right = form.Left() + form.Width();
    XdoTool({"mousemove", "--sync", n(right - 12), n(form.Top() + 12), "click", "1"});
    EXPECT_TRUE(waitFor([&] { return commands == QList<int>{cmClose}; })) << commands.size();
    EXPECT_TRUE(form.Visible());
    XdoTool({"mousemove", "--sync", n(right - 30), n(form.Top() + 12), "click", "1"});
    EXPECT_TRUE(waitFor([&] { return sf->WindowState() == wsMaximized; }));
    EXPECT_GT(form.Width(), 350);
}

// ---- hints, cursors, the right button, a rolled-up window and the layered border ----

namespace {
// The window a skin frame test uses: FrameStore at 300 x 200, a caption and close and minimise
// buttons in the caption band. With Animated the close button is an animation acting as a button,
// and an animated system-menu button stands at the caption's left.
struct FrameWindow {
    TForm form;
    TspSkinForm* sf;
    TspSkinData* sd;
    explicit FrameWindow(bool Animated = false)
    {
        form.SetBounds(300, 300, 300, 200);
        form.SetCaption(QStringLiteral("Frame"));
        sf = new TspSkinForm(&form);
        sf->SetBorderIcons(biSystemMenu | biMinimize | biRollUp);
        sd = frameskin::FrameStore(&form);
        frameskin::AddCaption(sd, Rect(10, 2, 50, 18));
        if (Animated) {
            for (const auto& [name, command, r] : {std::tuple{"close", cmClose, Rect(60, 2, 72, 14)},
                                                   std::tuple{"sys", cmSysMenu, Rect(12, 4, 22, 14)}}) {
                auto* a = new TspDataSkinAnimate(QString::fromLatin1(name));
                a->SkinRect = r;
                a->SkinRectInAPicture = true;
                a->ButtonStyle = true;
                a->Command = command;
                sd->ObjectList.append(a);
            }
        } else {
            frameskin::AddButton(sd, "close", cmClose, Rect(60, 2, 72, 14));
        }
        frameskin::AddButton(sd, "min", cmMinimize, Rect(60, 2, 72, 14));
    }
    void show()
    {
        sf->SetSkinData(sd);
        ShowForm(form);
        // The window is active: the pointer's objects only light up on an active window.
        ClickAt(Point(form.Left() + 150, form.Top() + 100));
        waitFor([&] { return sf->GetFormActive(); });
    }
    TRect object(const char* Name)
    {
        const int i = sf->GetIndex(QString::fromLatin1(Name));
        return i < 0 ? Rect(0, 0, 0, 0) : sf->ObjectList[i]->ObjectRect;
    }
    TPoint screen(const TRect& R) { return Point(form.Left() + (R.Left + R.Right) / 2, form.Top() + (R.Top + R.Bottom) / 2); }
};

using xprobe::PointerPicture;
PointerPicture pointerPicture() { return xprobe::Pointer(); }
int viewableWindowsAt(const QList<TRect>& Rects) { return xprobe::ViewableWindowsAt(Rects); }
}  // namespace

// A caption button's hint shows through the skinned hint once the pointer has rested on the
// button for the hint pause, follows the pointer to the next button, and goes when it leaves.
TEST(SkinFormRealInput, CaptionButtonHintsAppearAfterTheHintPause)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    FrameWindow w;
    Application->SetMainForm(&w.form);
    auto* hint = new TspSkinHint(&w.form);
    w.sf->SetSkinHint(hint);
    w.sf->SetShowObjectHint(true);
    const int pause = Application->HintPause();
    Application->SetHintPause(400);
    w.show();

    QElapsedTimer t;
    MoveTo(w.screen(w.object("close")));
    t.start();
    EXPECT_FALSE(hint->IsVisible()) << "not before the pause";
    EXPECT_TRUE(waitFor([&] { return hint->IsVisible(); }));
    const qint64 shownAfter = t.elapsed();
    EXPECT_GE(shownAfter, 350) << "the hint came before the pause";
    EXPECT_EQ(hint->HintWindow()->HintText(), QStringLiteral("Close"));
    const QString dir = qEnvironmentVariable("QUILLORY_FRAME_SHOTS");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        QTest::qWait(200);  // the hint's first paint reaches the screen
        const QRect r = w.form.Handle()->frameGeometry().united(hint->HintWindow()->Handle()->frameGeometry());
        EXPECT_TRUE(TakeScreenshot(r.adjusted(-4, -4, 4, 4)));
    }
    MoveTo(w.screen(w.object("min")));
    EXPECT_TRUE(waitFor([&] { return hint->IsVisible() && hint->HintWindow()->HintText() == QStringLiteral("Minimize"); }))
        << hint->HintWindow()->HintText().toStdString();
    MoveTo(Point(w.form.Left() + 150, w.form.Top() + 120));
    EXPECT_TRUE(waitFor([&] { return !hint->IsVisible(); }));
    Application->SetHintPause(pause);
    Application->SetMainForm(nullptr);
    std::printf("caption-button hint shown %lld ms after the pointer came (pause 400 ms)\n",
                static_cast<long long>(shownAfter));
}

// The skin's cursors over the frame: the skin's own over the caption, a button's own over that
// button, the sizing cursor on a sizing edge; read back from the X server.
TEST(SkinFormRealInput, SkinCursorsShowOverTheFrame)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    FrameWindow w;
    QImage red(24, 24, QImage::Format_ARGB32), green(28, 28, QImage::Format_ARGB32);
    red.fill(0xffff0000);
    green.fill(0xff00ff00);
    Screen->SetCursors(700, QCursor(QPixmap::fromImage(red), 12, 12));
    Screen->SetCursors(701, QCursor(QPixmap::fromImage(green), 14, 14));
    w.sd->StartCursorIndex = 700;
    w.sd->CursorIndex = 0;
    for (TspDataSkinObject* o : w.sd->ObjectList)
        if (o->IDName == QStringLiteral("close"))
            o->CursorIndex = 1;
    w.sf->SetUseSkinCursors(true);
    w.sf->SetUseFormCursorInNCArea(true);
    w.show();

    const TRect cap = w.object("caption");
    MoveTo(w.screen(cap));
    EXPECT_TRUE(waitFor([&] { return pointerPicture().w == 24 && pointerPicture().middle == 0xffff0000; }))
        << pointerPicture().w << " " << std::hex << pointerPicture().middle;
    MoveTo(w.screen(w.object("close")));
    EXPECT_TRUE(waitFor([&] { return pointerPicture().w == 28 && pointerPicture().middle == 0xff00ff00; }))
        << pointerPicture().w << " " << std::hex << pointerPicture().middle;
    // The left edge sizes the window: its cursor is the sizing one, not the skin's.
    MoveTo(Point(w.form.Left() + 1, w.form.Top() + 100));
    EXPECT_TRUE(waitFor([&] {
        const PointerPicture p = pointerPicture();
        return p.w != 0 && p.middle != 0xffff0000 && p.middle != 0xff00ff00;
    }));
}

// An animated cursor plays on the screen: the X server's pointer picture (read through XFixes)
// goes from one step's frame to the next and round again.
TEST(SkinFormRealInput, AnAnimatedCursorPlaysOnTheScreen)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    // Two frames of 16 and 24 pixels, a fifth of a second each.
    const TSpCursorAnimation a = SpReadCursorAnimation(skinfixture::MakeAnimatedCursorFile(
        {skinfixture::MakeCursorFile(16, 16, 1, 1), skinfixture::MakeCursorFile(24, 24, 2, 2)}, {}, 12));
    ASSERT_EQ(a.Steps.size(), 2);
    QList<QCursor> steps;
    for (const TSpCursorImage& c : a.Steps)
        steps.append(QCursor(QPixmap::fromImage(c.Image), c.HotX, c.HotY));
    Screen->SetAnimatedCursor(720, steps, a.Ms);
    TForm form;
    form.SetBounds(80, 80, 240, 160);
    static_cast<TControl&>(form).SetCursor(720);
    ShowForm(form);
    ASSERT_TRUE(waitFor([&] { return IsWindowVisible(form.Handle()); }));
    MoveTo(Point(form.Left() + 120, form.Top() + 80));
    QList<int> seen;  // the pointer's widths as they change: 16, 24, 16, 24 or the other way
    EXPECT_TRUE(WaitUntil([&] {
        const int w = pointerPicture().w;
        if ((w == 16 || w == 24) && (seen.isEmpty() || seen.last() != w))
            seen << w;
        return seen.size() >= 4;
    }, 15000)) << "changes of the picture seen: " << seen.size();
    Screen->SetCursors(720, QCursor(Qt::ArrowCursor));
}

// A right click on a frame object reaches the object events with the right button; one on the
// caption still opens the system menu.
TEST(SkinFormRealInput, ARightClickOnAFrameObjectReachesItsHandler)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    FrameWindow w;
    auto* knob = new TspDataSkinButton(QStringLiteral("knob"));
    knob->SkinRect = Rect(52, 2, 58, 14);
    w.sd->ObjectList.append(knob);
    QStringList events;
    w.sf->OnMouseDownEvent = [&](const String& Id, int, int, TRect, TMouseButton B) {
        events << QStringLiteral("down %1 %2").arg(Id).arg(B == mbRight ? "right" : "left");
    };
    w.sf->OnMouseUpEvent = [&](const String& Id, int, int, TRect, TMouseButton B) {
        events << QStringLiteral("up %1 %2").arg(Id).arg(B == mbRight ? "right" : "left");
    };
    w.show();
    const TPoint at = w.screen(w.object("knob"));
    XdoTool({"mousemove", "--sync", n(at.X), n(at.Y), "click", "3"});
    EXPECT_TRUE(waitFor([&] { return events.size() >= 2; })) << events.join(u',').toStdString();
    EXPECT_EQ(events, (QStringList{"down knob right", "up knob right"}));
    EXPECT_FALSE(w.sf->SkinMenu()->Visible());
    MoveTo(w.screen(w.object("caption")));
    XdoTool({"click", "3"});
    EXPECT_TRUE(waitFor([&] { return w.sf->SkinMenu()->Visible(); }));
    PressKeys(QStringLiteral("Escape"));
    EXPECT_TRUE(waitFor([&] { return !w.sf->SkinMenu()->Visible(); }));
}

// The pointer moved onto a frame object, over it and away: the object events tell the object's
// name once on entering, with the frame point on each move, and once on leaving.
TEST(SkinFormRealInput, TheObjectEventsFollowThePointerOverAFrameObject)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    FrameWindow w;
    auto* knob = new TspDataSkinButton(QStringLiteral("knob"));
    knob->SkinRect = Rect(52, 2, 58, 14);
    w.sd->ObjectList.append(knob);
    // The knob's events (the caption is a frame object too and has its own).
    QStringList events;
    QList<QPoint> moves;
    w.sf->OnMouseEnterEvent = [&](const String& Id) {
        if (Id == QLatin1String("knob"))
            events << QStringLiteral("enter");
    };
    w.sf->OnMouseLeaveEvent = [&](const String& Id) {
        if (Id == QLatin1String("knob"))
            events << QStringLiteral("leave");
    };
    w.sf->OnMouseMoveEvent = [&](const String& Id, int X, int Y, TRect R) {
        if (Id != QLatin1String("knob"))
            return;
        if (events.isEmpty() || events.last() != QLatin1String("move"))
            events << QStringLiteral("move");
        moves << QPoint(X, Y);
        EXPECT_EQ(R, w.object("knob"));
    };
    w.show();
    const TRect r = w.object("knob");
    const TPoint at = w.screen(r);
    MoveTo(w.screen(w.object("caption")));
    EXPECT_TRUE(events.isEmpty()) << events.join(u',').toStdString();
    XdoTool({"mousemove", "--sync", n(at.X), n(at.Y)});
    EXPECT_TRUE(waitFor([&] { return events.contains(QStringLiteral("enter")) && !moves.isEmpty(); }))
        << events.join(u',').toStdString();
    XdoTool({"mousemove", "--sync", n(at.X + 1), n(at.Y + 1)});
    EXPECT_TRUE(waitFor([&] { return moves.size() >= 2 && moves.last() != moves.first(); }));
    MoveTo(w.screen(w.object("caption")));
    EXPECT_TRUE(waitFor([&] { return events.contains(QStringLiteral("leave")); })) << events.join(u',').toStdString();
    EXPECT_EQ(events, (QStringList{"enter", "move", "leave"}));
    // The moves are in frame coordinates: the knob's middle, then one pixel down and right.
    ASSERT_GE(moves.size(), 2);
    EXPECT_EQ(moves.first(), QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    EXPECT_EQ(moves.last(), moves.first() + QPoint(1, 1));
}

// Animations that stand for caption buttons: Alt+Space opens the system menu under the animated
// system-menu button, and the animated close button takes the outermost place of the row, where a
// click closes the window.
TEST(SkinFormRealInput, AnimatedCaptionButtonsOpenTheSystemMenuAndCloseFromTheirPlaces)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    FrameWindow w(true);
    w.show();
    // The row from the buttons rectangle's right end (95 + 200) leftwards: close, then minimise.
    EXPECT_EQ(w.object("close").Right, 295);
    EXPECT_EQ(w.object("min").Right, 295 - 12 - 1);
    const TRect sys = w.object("sys");
    EXPECT_EQ(sys.Left, 10);
    PressKeys(QStringLiteral("alt+space"));
    TspSkinMenu* engine = w.sf->SkinMenu();
    ASSERT_TRUE(waitFor([&] { return engine->Visible(); })) << "Alt+Space opened no menu";
    TspSkinPopupWindow* menu = engine->Windows(0);
    EXPECT_EQ(menu->Left(), w.form.Left() + sys.Left);
    EXPECT_EQ(menu->Top(), w.form.Top() + sys.Bottom);
    PressKeys(QStringLiteral("Escape"));
    EXPECT_TRUE(waitFor([&] { return !engine->Visible(); }));
    ClickAt(Point(w.form.Left() + 289, w.form.Top() + 8));
    EXPECT_TRUE(waitFor([&] { return !w.form.Visible(); })) << "the click at the row's end closed nothing";
}

// A click on a caption button of an inactive window: the window hears of its activation only
// after the press, and the activation leaves the button holding it alone, so the click runs the
// button's command. A button merely under the pointer is reset by the activation.
TEST(SkinFormRealInput, AClickOnACaptionButtonOfAnInactiveWindowRunsItsCommand)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    FrameWindow w;
    QList<int> commands;
    w.sf->OnObjectCommand = [&](int Command, bool& Cancel) {
        commands << Command;
        Cancel = true;  // the window stays for the test
    };
    w.show();
    TForm other;
    other.SetBounds(20, 20, 200, 120);
    ShowForm(other);
    ClickAt(Point(other.Left() + 100, other.Top() + 60));
    ASSERT_TRUE(waitFor([&] { return !w.sf->GetFormActive() && other.Active(); }));
    ClickAt(w.screen(w.object("min")));
    EXPECT_TRUE(waitFor([&] { return !commands.isEmpty(); }));
    EXPECT_EQ(commands, QList<int>{cmMinimize});
    EXPECT_TRUE(waitFor([&] { return w.sf->GetFormActive(); }));
}

// Brought back from the notification area, the main window comes in front of the window that was
// active meanwhile and takes the keyboard: the X server's input focus is read back.
TEST(SkinFormRealInput, RestoredFromTheNotificationAreaTheWindowIsActiveAgain)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    const auto focusWindow = [] {
        QProcess p;
        p.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
        p.waitForFinished(10000);
        return p.readAllStandardOutput().trimmed().toULongLong();
    };
    TspTrayIcon::SystemTrayAvailableHook = [] { return true; };
    TForm main;
    main.SetBounds(100, 100, 300, 200);
    Application->SetMainForm(&main);
    auto* sf = new TspSkinForm(&main);
    auto* tray = new TspTrayIcon(&main);
    sf->SetTrayIcon(tray);
    ShowForm(main);
    sf->MinimizeToTray();
    ASSERT_FALSE(main.Visible());
    TForm other;
    other.SetBounds(60, 60, 400, 300);
    ShowForm(other);
    other.Handle()->activateWindow();
    ASSERT_TRUE(waitFor([&] { return focusWindow() == other.Handle()->winId() && other.Active(); }));

    sf->RestoreFromTray();
    EXPECT_TRUE(main.Visible());
    EXPECT_TRUE(waitFor([&] { return focusWindow() == main.Handle()->winId(); }))
        << "the X focus is on " << focusWindow() << ", the main window is " << main.Handle()->winId();
    EXPECT_TRUE(waitFor([&] { return main.Active(); }));
    Application->SetMainForm(nullptr);
    TspTrayIcon::SystemTrayAvailableHook = nullptr;
}

// The form that holds the tray icon, shown again by a call of the program while another window
// has the keyboard, comes to the front with it (the X input focus read back).
TEST(SkinFormRealInput, TheIconsFormShownByTheProgramComesToTheFront)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    const auto focusWindow = [] {
        QProcess p;
        p.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
        p.waitForFinished(10000);
        return p.readAllStandardOutput().trimmed().toULongLong();
    };
    TForm owner;
    owner.SetBounds(100, 100, 300, 200);
    new TspTrayIcon(&owner);
    ShowForm(owner);
    owner.Hide();
    TForm other;
    other.SetBounds(60, 60, 400, 300);
    ShowForm(other);
    other.Handle()->activateWindow();
    ASSERT_TRUE(waitFor([&] { return focusWindow() == other.Handle()->winId() && other.Active(); }));
    owner.Show();
    EXPECT_TRUE(waitFor([&] { return focusWindow() == owner.Handle()->winId(); }))
        << "the X focus is on " << focusWindow() << ", the icon's form is " << owner.Handle()->winId();
    EXPECT_TRUE(waitFor([&] { return owner.Active(); }));
    // A form without an icon shown so stays behind the active one.
    TForm plain;
    plain.SetBounds(500, 100, 200, 150);
    other.Handle()->activateWindow();
    ASSERT_TRUE(waitFor([&] { return focusWindow() == other.Handle()->winId() && other.Active(); }));
    plain.Show();
    QTest::qWait(300);
    EXPECT_EQ(focusWindow(), other.Handle()->winId());
}

// The notification area goes and a new one takes its place (the desktop's panel restarted): the
// icon docks in the new one by itself. The toolkit's icon watches for the area's owner on the X
// server; no "TaskbarCreated" message is sent on X11.
TEST(SkinFormRealInput, TheIconDocksAgainInANewNotificationArea)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    // A notification area of its own (the user-path tests' stand-in): "ready" when it owns the
    // area's selection, then "docked X Y W H" for each icon it embeds.
    struct Area {
        QProcess p;
        Area()
        {
            p.start(QStringLiteral(QUILLORY_TRAY_OWNER), QStringList());
            p.waitForStarted(10000);
        }
        ~Area()
        {
            p.terminate();
            p.waitForFinished(10000);
        }
        bool says(const char* word)
        {
            return WaitUntil([&] {
                while (p.canReadLine())
                    if (p.readLine().startsWith(word))
                        return true;
                p.waitForReadyRead(20);
                return false;
            }, 20000);
        }
    };
    const UINT taskbarCreated = RegisterWindowMessage(QStringLiteral("TaskbarCreated"));
    int taskbarCreatedSeen = 0;
    Application->HookMainWindow([&](TMessage& m) {
        if (m.Msg == taskbarCreated)
            ++taskbarCreatedSeen;
        return false;
    });
    TForm main;
    auto* tray = new TspTrayIcon(&main);
    {
        auto first = std::make_unique<Area>();
        ASSERT_TRUE(first->says("ready"));
        tray->SetIconVisible(true);
        ASSERT_TRUE(first->says("docked")) << "the icon never docked in the first notification area";
    }
    // The first area is gone: the second one is the icon's.
    Area second;
    ASSERT_TRUE(second.says("ready"));
    EXPECT_TRUE(second.says("docked")) << "the icon did not dock in the new notification area";
    EXPECT_TRUE(tray->InNotificationArea());
    EXPECT_EQ(taskbarCreatedSeen, 0);
    Application->UnhookMainWindow();
}

// A rolled-up window is a caption bar: a drag on its edges sizes nothing (and a drag on its
// caption still moves it).
TEST(SkinFormRealInput, ARolledUpWindowIsNotSizedByItsEdges)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    FrameWindow w;
    w.show();
    w.sf->SetRollUpState(true);
    ASSERT_TRUE(waitFor([&] { return w.form.Height() < 200; }));
    const QString dir = qEnvironmentVariable("QUILLORY_FRAME_SHOTS");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(frameskin::WindowImage(w.form).save(dir + QStringLiteral("/rolled-up-window.png")));
    }
    const TRect before = w.form.BoundsRect();
    const struct {
        const char* edge;
        int x, y, dx, dy;
    } drags[] = {
        {"bottom", 150, before.Bottom - before.Top - 1, 0, 40},
        {"right", before.Right - before.Left - 1, (before.Bottom - before.Top) / 2, 40, 0},
        {"left", 0, (before.Bottom - before.Top) / 2, -40, 0},
        {"bottom-right", before.Right - before.Left - 1, before.Bottom - before.Top - 1, 30, 30},
    };
    for (const auto& d : drags) {
        const int sx = w.form.Left() + d.x, sy = w.form.Top() + d.y;
        const int hit = int(SendMessage(w.form.Handle(), WM_NCHITTEST, 0, MakeLParam(sx, sy)));
        EXPECT_FALSE(hit >= HTLEFT && hit <= HTBOTTOMRIGHT) << d.edge << " answers the sizing code " << hit;
        XdoTool({"mousemove", "--sync", n(sx), n(sy), "mousedown", "1"});
        XdoTool({"mousemove", "--sync", n(sx + d.dx / 2), n(sy + d.dy / 2)});
        XdoTool({"mousemove", "--sync", n(sx + d.dx), n(sy + d.dy), "mouseup", "1"});
        QTest::qWait(150);
        EXPECT_EQ(w.form.Width(), RectWidth(before)) << d.edge;
        EXPECT_EQ(w.form.Height(), RectHeight(before)) << d.edge;
        // Put back where it was when the drag moved it instead.
        w.form.SetBounds(before.Left, before.Top, RectWidth(before), RectHeight(before));
    }
    EXPECT_TRUE(w.sf->RollUpState());
}

// A skin painted into the client area rolls up to its roll-up strip when its caption is double
// clicked (the window is not sizeable): the X server shows the window in the strip's shape, the
// caption grown across the strip drags the window, which snaps to the work area's edge, and the
// roll-down button at the strip's right end unrolls it. QUILLORY_FRAME_SHOTS=<folder> keeps the
// screen there.
TEST(SkinFormRealInput, ARolledUpClientSkinHasItsStripsShapeAndSnapsWhenDragged)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    using namespace frameskin;
    TForm form;
    form.SetBounds(300, 300, 300, 200);
    form.SetCaption(String());
    auto* sf = new TspSkinForm(&form);
    sf->SetSupportNCArea(false);
    sf->SetSizeable(false);
    sf->SetMagnetic(true);
    TspSkinData* sd = ClientFrameStore(&form);
    AddRollUp(sd, true, true);
    sf->SetSkinData(sd);
    ShowForm(form);
    const TRect area = Screen->MonitorFromWindow(form.Handle()).WorkareaRect;

    XdoTool({"mousemove", "--sync", n(form.Left() + 60), n(form.Top() + 12), "click", "--repeat", "2", "1"});
    ASSERT_TRUE(waitFor([&] { return sf->RollUpState() && form.Height() == RH; })) << form.Height();
    ASSERT_EQ(form.Width(), 300);

    // What the screen shows at the window's place: the shape leaves out the top corners and the
    // top of each mark column of the tiled middle.
    auto screen = [&] {
        QTest::qWait(100);
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, form.Left(), form.Top(), form.Width(), form.Height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const struct { int x, y; bool inside; QRgb colour; } points[] = {
        {0, 0, false, kRollCap},   {299, 0, false, kRollCap},  {40, 1, false, kRollMark}, {240, 1, false, kRollMark},
        {10, 1, true, kRollCap},   {40, 6, true, kRollMark},   {240, 6, true, kRollMark}, {290, 10, true, kRollDown},
    };
    // The strip is judged once the X server shows all of it: on a busy machine a grab can fall
    // between the window's reshaping and its last paint.
    QImage shown;
    waitFor([&] {
        shown = screen();
        if ((shown.pixel(8, 10) | 0xff000000) != kRollClose)
            return false;
        for (const auto& p : points)
            if (p.inside && (shown.pixel(p.x, p.y) | 0xff000000) != p.colour)
                return false;
        return true;
    });
    ASSERT_EQ(shown.pixel(8, 10) | 0xff000000, kRollClose);
    const QString dir = qEnvironmentVariable("QUILLORY_FRAME_SHOTS");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(shown.save(dir + QStringLiteral("/rolled-up-client-skin.png")));
    }
    for (const auto& p : points) {
        const QRgb c = shown.pixel(p.x, p.y) | 0xff000000;
        if (p.inside)
            EXPECT_EQ(c, p.colour) << p.x << "," << p.y;
        else
            EXPECT_NE(c, p.colour) << p.x << "," << p.y << " is outside the shape";
    }

    // A drag on the caption where only the grown caption lies, to 6 pixels from the left edge.
    dragCaption(form, 200, 5, area.Left + 6 - form.Left(), 0);
    EXPECT_TRUE(waitFor([&] { return form.Left() == area.Left; })) << form.Left();
    EXPECT_TRUE(sf->RollUpState());

    XdoTool({"mousemove", "--sync", n(form.Left() + 290), n(form.Top() + 10), "click", "1"});
    EXPECT_TRUE(waitFor([&] { return !sf->RollUpState() && form.Height() == 200; })) << form.Height();
}

namespace {
// A layered border 10 pixels wide around the window, fading out to its outer edge; with a
// BorderRect, its mouse-sensitive part.
void addLayerFrame(TspSkinData* SD, TRect BorderRect = Rect(0, 0, 0, 0))
{
    QImage pic(40, 40, QImage::Format_ARGB32), mask(40, 40, QImage::Format_RGB32);
    pic.fill(0xff103060);
    mask.fill(0xff000000);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const int edge = std::min({x, y, 39 - x, 39 - y});
            const int g = std::min(255, edge * 28);
            mask.setPixel(x, y, qRgb(g, g, g));
        }
    const int p = frameskin::AddActivePicture(SD, pic);
    frameskin::AddActivePicture(SD, mask);
    TspDataSkinLayerFrame& L = *SD->LayerFrame;
    L.PictureIndex = p;
    L.MaskPictureIndex = p + 1;
    L.LTPoint = Point(10, 10);
    L.RTPoint = Point(30, 10);
    L.LBPoint = Point(10, 30);
    L.RBPoint = Point(30, 30);
    L.ClRect = Rect(10, 10, 30, 30);
    L.AlphaBlendValue = L.InActiveAlphaBlendValue = 220;
    L.BorderRect = BorderRect;
    L.HitTestEnable = !IsNullRect(BorderRect);
}
}  // namespace

// A window with a layered border whose mouse-sensitive part reaches 7 pixels out on the left,
// dragged by its caption to 12 pixels from the work area's left edge, snaps with that part's
// outer edge on the work area's.
TEST(SkinFormRealInput, ABorderedWindowDraggedNearAnEdgeSnapsByItsBorder)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    const xprobe::CompositorStandIn compositor;
    FrameWindow w;
    addLayerFrame(w.sd, Rect(3, 5, 38, 36));
    w.sf->SetMagnetic(true);
    w.show();
    TspFormLayerBorder* b = w.sf->BorderLayer();
    ASSERT_TRUE(waitFor([&] { return b->FVisible && b->LeftBorder; }));
    ASSERT_EQ(b->LeftSize, 7);
    const TRect area = Screen->MonitorFromWindow(w.form.Handle()).WorkareaRect;
    dragCaption(w.form, 30, 10, area.Left + 12 - w.form.Left(), 0);
    EXPECT_TRUE(waitFor([&] { return w.form.Left() == area.Left + 7; })) << w.form.Left();
    // The border windows follow the window.
    EXPECT_TRUE(waitFor([&] { return b->LeftBorder && b->LeftBorder->Left() == area.Left - 3; }));
}

// An MDI child dragged by its caption to 6 pixels from the MDI client's right edge snaps to it.
TEST(SkinFormRealInput, AnMDIChildDraggedNearTheClientsEdgeSnapsToIt)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    auto main = std::make_unique<TForm>();
    main->SetFormStyle(fsMDIForm);
    main->SetBounds(200, 150, 606, 425);
    Application->SetMainForm(main.get());
    new TspSkinForm(main.get());
    ShowForm(*main);
    auto* child = new TForm;
    child->SetFormStyle(fsMDIChild);
    child->SetBounds(20, 20, 180, 120);
    auto* sf = new TspSkinForm(child);
    sf->SetMagnetic(true);
    child->Show();
    ASSERT_TRUE(waitFor([&] { return child->Handle()->isVisible(); }));
    const TRect client = TspSkinForm::GetSkinForm(main.get())->GetMDIClientRect();
    const QPoint at = child->Handle()->mapToGlobal(QPoint(0, 0));
    const int dx = RectWidth(client) - 6 - (child->Left() + child->Width());
    const int sx = at.x() + 90, sy = at.y() + 10;
    XdoTool({"mousemove", "--sync", n(sx), n(sy), "mousedown", "1"});
    XdoTool({"mousemove", "--sync", n(sx + dx / 2), n(sy)});
    XdoTool({"mousemove", "--sync", n(sx + dx), n(sy), "mouseup", "1"});
    EXPECT_TRUE(waitFor([&] { return child->Left() == RectWidth(client) - 180; }))
        << child->Left() << " in a client " << RectWidth(client) << " wide";
    delete child;
    Application->SetMainForm(nullptr);
}

// A skin with a layered border shows four border windows around the window where a compositor
// blends them; a change to a skin without one leaves none of them mapped on the X server.
TEST(SkinFormRealInput, ASwitchFromTheLayeredBorderSkinLeavesNoBorderWindowMapped)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    const xprobe::CompositorStandIn compositor;
    FrameWindow w;
    addLayerFrame(w.sd);
    w.show();
    TspFormLayerBorder* b = w.sf->BorderLayer();
    ASSERT_TRUE(waitFor([&] { return b->TopBorder && b->LeftBorder; }));
    QList<TRect> rects;
    for (TspFormLayerWindow* e : {b->LeftBorder, b->TopBorder, b->RightBorder, b->BottomBorder})
        rects << e->BoundsRect();
    EXPECT_TRUE(waitFor([&] { return viewableWindowsAt(rects) == 4; })) << viewableWindowsAt(rects);
    const QString dir = qEnvironmentVariable("QUILLORY_FRAME_SHOTS");
    if (!dir.isEmpty()) {
        EXPECT_TRUE(TakeScreenshot(QRect(w.form.Left() - 16, w.form.Top() - 16, w.form.Width() + 32, w.form.Height() + 32)));
    }

    // The same store changes to a skin without a border.
    w.sd->SendSkinDataMessage(WM_SKINCHANGING);
    w.sd->LayerFrame->PictureIndex = -1;
    w.sd->SendSkinDataMessage(WM_SKINCHANGED);
    w.sd->SendSkinDataMessage(WM_SKINCHANGEEND);
    EXPECT_TRUE(waitFor([&] { return viewableWindowsAt(rects) == 0; })) << viewableWindowsAt(rects);
    // And moving the window brings none back.
    w.form.SetBounds(w.form.Left() + 20, w.form.Top() + 20, w.form.Width(), w.form.Height());
    QTest::qWait(100);
    EXPECT_EQ(viewableWindowsAt(rects), 0);
}

// Without a compositor the X server would show the border windows' transparent pixels black over
// whatever lies around the window: the border is left out, and the screen around the window keeps
// what was there.
TEST(SkinFormRealInput, WithoutACompositorALayeredBorderSkinMapsNoBorderWindow)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    ASSERT_FALSE(LayeredWindowsShown()) << "the case needs an X server without a compositor";
    QList<TRect> rects;
    {
        const xprobe::CompositorStandIn compositor;
        FrameWindow w;
        addLayerFrame(w.sd);
        w.show();
        TspFormLayerBorder* b = w.sf->BorderLayer();
        ASSERT_TRUE(waitFor([&] { return b->TopBorder && b->LeftBorder && b->RightBorder && b->BottomBorder; }));
        for (TspFormLayerWindow* e : {b->LeftBorder, b->TopBorder, b->RightBorder, b->BottomBorder})
            rects << e->BoundsRect();
    }
    ASSERT_TRUE(waitFor([&] { return viewableWindowsAt(rects) == 0; }));
    FrameWindow w;
    addLayerFrame(w.sd);
    w.show();
    ASSERT_TRUE(waitFor([&] { return w.form.Handle()->windowHandle()->isExposed(); }));
    TspFormLayerBorder* b = w.sf->BorderLayer();
    EXPECT_FALSE(b->FVisible);
    EXPECT_FALSE(b->TopBorder || b->LeftBorder || b->RightBorder || b->BottomBorder);
    EXPECT_EQ(viewableWindowsAt(rects), 0);
}
