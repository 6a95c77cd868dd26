// The mouse as the window system drives it through the non-client protocol: hit testing on every
// move and press, activation, the cursor, and our own move and size loops.
#include "platform/gui/Forms.h"
#include "support/QtPrint.h"
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {
// Returns an empty string for a message outside this list. The form's log in the test below relies
// on that: it skips unnamed messages, so other traffic cannot disturb the exact comparison.
QString name(UINT msg)
{
    switch (msg) {
    case WM_NCHITTEST: return "nchittest";
    case WM_MOUSEACTIVATE: return "mouseactivate";
    case WM_SETCURSOR: return "setcursor";
    case WM_LBUTTONDOWN: return "lbuttondown";
    case WM_MOUSEMOVE: return "mousemove";
    case CM_MOUSEENTER: return "mouseenter";
    default: return {};
    }
}

// The child writes to the same list as its form, so the order between the two can be checked.
// `log` must be set before a message arrives, as it is dereferenced without a check.
class Windowless : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    QStringList* log = nullptr;
    void WndProc(TMessage& m) override
    {
        // A press arrives here in the child's own coordinates: (30,35) on the form is (10,15) in a
        // child placed at (20,20).
        if (m.Msg == CM_MOUSEENTER || m.Msg == WM_LBUTTONDOWN)
            *log << QStringLiteral("child %1 %2,%3").arg(name(m.Msg)).arg(XFromLParam(m.LParam)).arg(YFromLParam(m.LParam));
        TGraphicControl::WndProc(m);
    }
};

// Moves the mouse (button held or not) so that it is at a global point.
void moveTo(QWindow* w, QPoint global) { QTest::mouseMove(w, global - w->position()); }
}  // namespace

// Two forms are needed because activation is only asked of a window that is not active. `other`
// takes the activation first, then the press lands on `form`.
TEST(NonClientMouse, PressOnAWindowlessChildRunsTheProtocolInOrder)
{
    TForm other;
    other.SetBounds(400, 0, 100, 100);
    other.Show();
    TForm form;
    form.SetBounds(0, 0, 200, 150);
    auto* child = new Windowless(&form);
    child->SetParent(&form);
    child->SetBounds(20, 20, 40, 30);
    QStringList log;
    child->log = &log;
    const TWndMethod old = form.WindowProc();
    // Logging happens before `old` runs, because `old` is what hands the press on to the
    // windowless child. That puts "form lbuttondown" ahead of "child lbuttondown" in the list.
    form.SetWindowProc([&log, old](TMessage& m) {
        const QString n = name(m.Msg);
        // The low word of LParam is the hit test code and the high word is the mouse message,
        // printed in hex: WM_LBUTTONDOWN is 0x0201 and shows as "201".
        if (m.Msg == WM_MOUSEACTIVATE)
            log << QStringLiteral("form %1 hit %2 msg %3").arg(n).arg(m.LParam & 0xFFFF).arg((m.LParam >> 16) & 0xFFFF, 0, 16);
        else if (m.Msg == WM_LBUTTONDOWN || m.Msg == WM_NCHITTEST)
            log << QStringLiteral("form %1 %2,%3").arg(n).arg(XFromLParam(m.LParam)).arg(YFromLParam(m.LParam));
        else if (!n.isEmpty())
            log << QStringLiteral("form %1").arg(n);
        old(m);  // the replaced procedure sees each message first
    });
    form.Show();
    QWindow* win = form.Handle()->windowHandle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
    other.Handle()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(other.Handle()));
    // Hit test messages carry screen coordinates while the button messages carry client ones, so
    // the expected hit test points are offset by this origin.
    const QPoint origin = form.Handle()->mapToGlobal(QPoint(0, 0));

    // Moving onto the child first uses up its mouseenter. Once the log is cleared, the list for
    // the press can be compared as a whole.
    QTest::mouseMove(win, QPoint(30, 35));
    EXPECT_TRUE(log.contains("child mouseenter 0,0"));
    EXPECT_TRUE(log.contains(QStringLiteral("form nchittest %1,%2").arg(origin.x() + 30).arg(origin.y() + 35)));
    log.clear();
    QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, QPoint(30, 35));
    EXPECT_EQ(log, QStringList({QStringLiteral("form nchittest %1,%2").arg(origin.x() + 30).arg(origin.y() + 35),
                                QStringLiteral("form mouseactivate hit %1 msg 201").arg(HTCLIENT),
                                "form setcursor", "form lbuttondown 30,35", "child lbuttondown 10,15"}));
    QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, QPoint(30, 35));
    // Activation may arrive later than the click, so it is waited for; the next press depends on
    // it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.Active(); }));

    // Active now, the next press asks no activation.
    log.clear();
    QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, QPoint(30, 35));
    QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, QPoint(30, 35));
    EXPECT_TRUE(log.filter("mouseactivate").isEmpty());
    // Keeps the first two words only, dropping the coordinates.
    EXPECT_EQ(log.value(0).section(' ', 0, 1), "form nchittest");
}

namespace {
// A frameless form that runs its own frame: 20 pixels of caption, a 10 pixel sizing corner,
// the left edge snapped to multiples of 50 while moving, sizes kept within 150x100..400x300.
class SkinnedFrameForm : public TForm {
public:
    explicit SkinnedFrameForm(TComponent* o = nullptr) : TForm(o)
    {
        // The old procedure must be saved before the new one is set; otherwise `proc` would pass
        // messages to itself without end.
        FOld = WindowProc();
        SetWindowProc([this](TMessage& m) { proc(m); });
    }
    QStringList log;
private:
    void proc(TMessage& m)
    {
        switch (m.Msg) {
        case WM_NCHITTEST: {
            const QPoint l = Handle()->mapFromGlobal(QPoint(XFromLParam(m.LParam), YFromLParam(m.LParam)));
            // The caption is tested first. At 200x150, y below 20 is caption, and x from 190 with
            // y from 140 is the corner.
            m.Result = l.y() < 20 ? HTCAPTION : (l.x() >= Width() - 10 && l.y() >= Height() - 10) ? HTBOTTOMRIGHT : HTCLIENT;
            return;
        }
        case WM_MOVING: {
            auto* r = reinterpret_cast<TRect*>(m.LParam);
            // Integer division rounds to the nearest 50: a left edge of 137 gives 162 / 50 * 50 =
            // 150. Right is shifted by the same 13 before Left is overwritten, so the width stays
            // the same.
            const int snapped = (r->Left + 25) / 50 * 50;
            r->Right += snapped - r->Left;
            r->Left = snapped;
            log << "moving";
            return;
        }
        case WM_GETMINMAXINFO: {
            auto* mmi = reinterpret_cast<MINMAXINFO*>(m.LParam);
            mmi->ptMinTrackSize = Point(150, 100);
            mmi->ptMaxTrackSize = Point(400, 300);
            return;
        }
        // These cases only log, then break so that the old procedure still handles the message.
        case WM_ENTERSIZEMOVE: log << "enter"; break;
        case WM_EXITSIZEMOVE: log << "exit"; break;
        case WM_SIZING: log << QStringLiteral("sizing %1").arg(m.WParam); break;
        default: break;
        }
        FOld(m);
    }
    TWndMethod FOld;
};

// A size grip: a child control that answers HTBOTTOMRIGHT everywhere.
class Grip : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    void WndProc(TMessage& m) override
    {
        if (m.Msg == WM_NCHITTEST) {
            m.Result = HTBOTTOMRIGHT;
            return;
        }
        TCustomControl::WndProc(m);
    }
};
}  // namespace

TEST(NonClientMouse, OwnMoveAndSizeLoopsOnAFramelessForm)
{
    SkinnedFrameForm form;
    form.SetBounds(100, 100, 200, 150);
    form.Show();
    QWidget* w = form.Handle();
    SetWindowLong(w, GWL_STYLE, GetWindowLong(w, GWL_STYLE) & ~(WS_CAPTION | WS_THICKFRAME));
    ASSERT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    QWindow* win = w->windowHandle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
    // The window system may apply a new geometry late, so this polls for up to two seconds.
    const auto settle = [&](QRect want) { return QTest::qWaitFor([&] { return w->geometry() == want; }, 2000); };
    ASSERT_TRUE(settle(QRect(100, 100, 200, 150)));

    // Caption drag: 37 to the right and 20 down, the left edge snapped to 150.
    const QPoint start = QPoint(100 + 50, 100 + 10);
    // QTest takes window coordinates, so the window's position is subtracted. It is read afresh
    // for each event because the drag moves the window.
    QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, start - win->position());
    EXPECT_TRUE(InSizeMoveLoop());
    moveTo(win, start + QPoint(20, 10));
    // The left edge would be 137 and snaps to 150. The top is not snapped: 100 + 20 = 120.
    moveTo(win, start + QPoint(37, 20));
    QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, start + QPoint(37, 20) - win->position());
    EXPECT_FALSE(InSizeMoveLoop());
    EXPECT_EQ(form.Left(), 150);
    EXPECT_EQ(form.Top(), 120);
    EXPECT_EQ(form.Width(), 200);
    EXPECT_TRUE(settle(QRect(150, 120, 200, 150)));
    EXPECT_EQ(form.log.value(0), "enter");
    EXPECT_EQ(form.log.last(), "exit");
    EXPECT_TRUE(form.log.contains("moving"));

    // Bottom-right corner drag, far beyond the largest size: held at 400x300.
    form.log.clear();
    const QPoint corner = QPoint(150 + 195, 120 + 145);
    QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, corner - win->position());
    moveTo(win, corner + QPoint(500, 500));
    QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, corner + QPoint(500, 500) - win->position());
    // The drag asks for 700x650. The top-left corner stays put and the size stops at 400x300.
    EXPECT_EQ(form.BoundsRect(), Rect(150, 120, 550, 420));
    EXPECT_TRUE(form.log.contains(QStringLiteral("sizing %1").arg(WMSZ_BOTTOMRIGHT)));
    // And down to the smallest.
    const QPoint corner2 = QPoint(150 + 395, 120 + 295);
    QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, corner2 - win->position());
    moveTo(win, corner2 - QPoint(600, 600));
    QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, corner2 - QPoint(600, 600) - win->position());
    // Shrinking by 600 each way stops at 150x100.
    EXPECT_EQ(form.BoundsRect(), Rect(150, 120, 300, 220));

    // A child answering HTBOTTOMRIGHT sizes its form.
    auto* grip = new Grip(&form);
    grip->SetParent(&form);
    // The grip sits well inside the 150x100 form, away from the form's own corner at (140,90), so
    // only the grip's answer can start the sizing.
    grip->SetBounds(100, 50, 20, 20);
    QApplication::processEvents();
    const QPoint onGrip = w->mapToGlobal(QPoint(110, 60));
    QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, onGrip - win->position());
    moveTo(win, onGrip + QPoint(30, 40));
    QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, onGrip + QPoint(30, 40) - win->position());
    // The drag of (30,40) grows 150x100 to 180x140, within the limits.
    EXPECT_EQ(form.BoundsRect(), Rect(150, 120, 330, 260));
}
