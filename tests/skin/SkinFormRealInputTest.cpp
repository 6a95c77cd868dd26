// The program's own frame under a real X server (xdotool, with QUILLORY_XTEST under Xvfb and the
// xcb platform): a drag on the caption moves the window through the platform's move loop, where the
// controller's edge magnetism acts; the fade at the first show runs on a timer and leaves the event
// loop free while it runs; a skin painted into the client area is moved, sized and clicked there.
#include "ControlFixture.h"
#include "skin/fixture/FrameSkin.h"
#include "Components/skin/SkinForm.h"
#include "platform/gui/Forms.h"
#include "support/Wait.h"
#include "support/XInput.h"
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <gtest/gtest.h>

using namespace ControlFixture;
using namespace testsupport;

namespace {
bool waitFor(const std::function<bool()>& done) { return WaitUntil(done, 5000); }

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
    // go of the cursor at the poll's next tick; until then the window is all client.
    const int cx = form.Left() + 297, cy = form.Top() + 197;
    XdoTool({"mousemove", "--sync", n(cx), n(cy)});
    EXPECT_TRUE(waitFor([&] { return sf->ActiveObject == -1; }));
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
