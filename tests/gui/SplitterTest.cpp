// The splitter dragged through the window as the window system delivers the mouse: it resizes the
// control aligned against it, within its limits, live or at the release.
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/Forms.h"
#include "support/QtPrint.h"
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {
struct Scene {
    TForm form;
    TPanel* target;
    TSplitter* splitter;
    int moved = 0;
    explicit Scene(TAlign align)
    {
        form.SetBounds(0, 0, 300, 200);
        form.SetColor(clWhite);
        target = new TPanel(&form);
        target->SetParent(&form);
        target->SetAlign(align);
        target->SetBounds(0, 0, 80, 80);
        splitter = new TSplitter(&form);
        splitter->SetParent(&form);
        splitter->SetAlign(align);
        // After the control in the alignment order: at its inner edge, 3 pixels thick.
        switch (align) {
        case alLeft: splitter->SetBounds(200, 0, 3, 200); break;
        case alTop: splitter->SetBounds(0, 150, 300, 3); break;
        case alRight: splitter->SetBounds(0, 0, 3, 200); break;
        case alBottom: splitter->SetBounds(0, 0, 300, 3); break;
        default: break;
        }
        splitter->SetColor(clGray);
        splitter->OnMoved = [this](TObject*) { ++moved; };
        form.Show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.Handle()->windowHandle()));
    }
    int size() const
    {
        return splitter->Align() == alLeft || splitter->Align() == alRight ? target->Width() : target->Height();
    }
    QPoint middle() const
    {
        return QPoint(splitter->Left() + splitter->Width() / 2, splitter->Top() + splitter->Height() / 2);
    }
    // Presses on the splitter, moves by `delta` along its axis in two steps, the first well off
    // the bar; `between` runs before the release.
    void drag(int delta, const std::function<void()>& between = {})
    {
        QWindow* win = form.Handle()->windowHandle();
        const bool v = splitter->Align() == alLeft || splitter->Align() == alRight;
        const QPoint from = middle();
        const QPoint step = v ? QPoint(delta, 0) : QPoint(0, delta);
        QTest::mousePress(win, Qt::LeftButton, {}, from);
        QTest::mouseMove(win, from + step * 2 / 3);
        QTest::mouseMove(win, from + step);
        if (between)
            between();
        QTest::mouseRelease(win, Qt::LeftButton, {}, from + step);
    }
};
}  // namespace

TEST(Splitter, ADragResizesTheControlAgainstIt)
{
    struct Case {
        const char* name;
        TAlign align;
        TResizeStyle style;
        int delta;
        int size;  // the control's size after the drag (80 before)
        int moves;  // OnMoved: each step when live, else once at the release
    };
    const Case cases[] = {
        {"left, live", alLeft, rsUpdate, 50, 130, 2},
        {"right, live", alRight, rsUpdate, -50, 130, 2},
        {"top, at the release", alTop, rsPattern, 30, 110, 1},
        {"bottom, at the release", alBottom, rsLine, -40, 120, 1},
        {"bottom, no feedback", alBottom, rsNone, -40, 120, 1},
        // 300 less MinSize less the splitter (3): the rest of the parent keeps MinSize.
        {"no further than the parent allows", alLeft, rsPattern, 400, 300 - 30 - 3, 1},
        {"below MinSize snaps closed", alTop, rsLine, -65, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Scene s(k.align);
        s.splitter->SetResizeStyle(k.style);
        ASSERT_EQ(s.size(), 80);
        s.drag(k.delta);
        EXPECT_EQ(s.size(), k.size);
        EXPECT_EQ(s.moved, k.moves);
        EXPECT_EQ(GetCapture(), nullptr);
        // The splitter went along with the edge.
        switch (k.align) {
        case alLeft: EXPECT_EQ(s.splitter->Left(), k.size); break;
        case alTop: EXPECT_EQ(s.splitter->Top(), k.size); break;
        case alRight: EXPECT_EQ(s.splitter->Left(), 300 - k.size - 3); break;
        case alBottom: EXPECT_EQ(s.splitter->Top(), 200 - k.size - 3); break;
        default: break;
        }
    }
}

TEST(Splitter, LimitsAndTheHandlerHaveTheirSay)
{
    {
        SCOPED_TRACE("without AutoSnap a small size stops at MinSize");
        Scene s(alLeft);
        s.splitter->SetResizeStyle(rsUpdate);
        s.splitter->SetAutoSnap(false);
        s.drag(-70);
        EXPECT_EQ(s.size(), 30);
    }
    {
        SCOPED_TRACE("OnCanResize rewrites the size and refuses some");
        Scene s(alLeft);
        s.splitter->SetResizeStyle(rsUpdate);
        s.splitter->OnCanResize = [](TObject*, int& size, bool& accept) {
            accept = size <= 150;
            size = size / 10 * 10;
        };
        s.drag(47);  // 127, rounded down
        EXPECT_EQ(s.size(), 120);
        s.drag(100);  // 220: refused, nothing moves
        EXPECT_EQ(s.size(), 120);
    }
    {
        SCOPED_TRACE("a click without a move changes nothing");
        Scene s(alBottom);
        s.drag(0);
        EXPECT_EQ(s.size(), 80);
        EXPECT_EQ(s.moved, 0);
    }
}

TEST(Splitter, TheLineShowsWhereTheEdgeGoesUntilTheRelease)
{
    Scene s(alTop);
    s.splitter->SetResizeStyle(rsLine);
    const QImage before = GrabWindowSurface(s.form.Handle());
    const QRgb white = before.pixel(150, 120) | 0xFF000000u;
    s.drag(40, [&] {
        const QImage during = GrabWindowSurface(s.form.Handle());
        // Inverted on the white form where the edge will be; the control not resized yet.
        EXPECT_EQ(during.pixel(150, 121) | 0xFF000000u, qRgb(0, 0, 0));
        EXPECT_EQ(during.pixel(150, 125) | 0xFF000000u, white);
        EXPECT_EQ(s.size(), 80);
    });
    EXPECT_EQ(s.size(), 120);
    const QImage after = GrabWindowSurface(s.form.Handle());
    // The form's white below the splitter at its new place, no line left behind.
    EXPECT_EQ(after.pixel(150, 130) | 0xFF000000u, white);
    EXPECT_EQ(after.pixel(150, 121) | 0xFF000000u, qRgb(128, 128, 128));
}

TEST(Splitter, TheCursorFollowsTheDirection)
{
    TSplitter sp;
    EXPECT_EQ(sp.Cursor(), crHSplit);
    sp.SetAlign(alBottom);
    EXPECT_EQ(sp.Cursor(), crVSplit);
    sp.SetCursor(crHandPoint);
    sp.SetAlign(alLeft);
    EXPECT_EQ(sp.Cursor(), crHandPoint);
}
