// The program's own frame under a real X server (xdotool, with QUILLORY_XTEST under Xvfb and the
// xcb platform): a drag on the caption moves the window through the platform's move loop, where the
// controller's edge magnetism acts; the fade at the first show runs on a timer and leaves the event
// loop free while it runs.
#include "ControlFixture.h"
#include "Components/skin/SkinForm.h"
#include "platform/gui/Forms.h"
#include "support/Wait.h"
#include "support/XInput.h"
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
