// Moving report columns by dragging their header sections (FullDrag), and the header's order
// messages: which column ends where, what the list may refuse, what the rows and the header draw
// afterwards. The presses go to the form's window (QTest), the last case through the X server.
#include "platform/gui/ComCtrls.h"
#include "platform/gui/CommCtrl.h"
#include "platform/gui/Forms.h"
#include "platform/gui/ImgList.h"
#include "support/QtPrint.h"
#include "support/Wait.h"
#include "support/XInput.h"
#include <QImage>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {
// Columns A (100), B (80), C (60) at 0, 100, 180 of a 300 px report list at (10, 10) of the form;
// row i has the caption "a<i>" and the sub-items "b<i>", "c<i>".
struct Report {
    TForm form;
    // Nothing here deletes the list: it is created with form as its owner.
    TListView* lv;
    QStringList notes;
    // The hook hands these back as the answer to the two notifications: 0 lets the drag or the
    // drop go on, 1 refuses it.
    LRESULT refuseBegin = 0, refuseEnd = 0;
    int moveTo = -1;  // an HDN_ENDDRAG handler may name another place
    QStringList clicks;
    Report()
    {
        form.SetBounds(40, 40, 330, 200);
        lv = new TListView(&form);
        lv->SetParent(&form);
        lv->SetBounds(10, 10, 300, 170);
        lv->SetViewStyle(vsReport);
        lv->SetFullDrag(true);
        // The columns take 240 of the 300 px, so a release at 290 lies past all of them but still
        // on the header.
        for (auto [name, w] : {std::pair{"A", 100}, {"B", 80}, {"C", 60}}) {
            TListColumn* c = lv->Columns()->Add();
            c->SetCaption(name);
            c->SetWidth(w);
        }
        for (int i = 0; i < 3; ++i) {
            TListItem* it = lv->Items()->Add();
            it->SetCaption(QStringLiteral("a%1").arg(i));
            // Sub-item 0 belongs to column 1 and sub-item 1 to column 2, because the caption fills
            // column 0.
            it->SubItems()->Add(QStringLiteral("b%1").arg(i));
            it->SubItems()->Add(QStringLiteral("c%1").arg(i));
        }
        lv->OnColumnClick = [this](TObject*, TListColumn* c) { clicks << c->Caption(); };
    }
    // Puts a procedure in front of the list's own that notes the two drag notifications and
    // answers them itself; everything else goes on to the old procedure. The lambda keeps this, so
    // a hooked Report must stay where it is.
    void hookNotes()
    {
        // Taken before the replacement; read afterwards it would be the lambda, which would then
        // call itself.
        const TWndMethod old = lv->WindowProc();
        lv->SetWindowProc([this, old](TMessage& m) {
            if (m.Msg == WM_NOTIFY) {
                auto* nm = reinterpret_cast<NMHEADER*>(m.LParam);
                if (nm->hdr.code == HDN_BEGINDRAG) {
                    notes << QStringLiteral("begin %1").arg(nm->iItem);
                    m.Result = refuseBegin;
                    return;
                }
                if (nm->hdr.code == HDN_ENDDRAG) {
                    // Noted before moveTo is applied, so the note holds the place the header
                    // proposed. With moveTo 1 a drop of A at 290 is noted as "end 0 to 2" and
                    // still ends as BAC.
                    notes << QStringLiteral("end %1 to %2").arg(nm->iItem).arg(nm->pitem->iOrder);
                    // Place 0 is a valid answer, so only a negative moveTo leaves the proposal
                    // alone. The answer goes back through the same structure the header passed in.
                    if (moveTo >= 0)
                        nm->pitem->iOrder = moveTo;
                    m.Result = refuseEnd;
                    return;
                }
            }
            old(m);
        });
    }
    // Columns() is walked by index, and a move changes that index: the string reads as the columns
    // show, left to right. order() gives the header's view of the same state, where items keep
    // their numbers, so BAC goes with {1, 0, 2}.
    QString captions() const
    {
        QString s;
        for (int i = 0; i < lv->Columns()->Count(); ++i)
            s += lv->Columns()->Items(i)->Caption();
        return s;
    }
    QList<int> order() const
    {
        // Sized to the column count first, because the message writes that many numbers into the
        // array.
        QList<int> o(lv->Columns()->Count());
        SendMessage(lv->HeaderHandle(), HDM_GETORDERARRAY, WPARAM(o.size()), LPARAM(o.data()));
        return o;
    }
    QWindow* show()
    {
        form.Show();
        QWindow* w = form.Handle()->windowHandle();
        // A fatal assertion can't stand in a function that returns a value, so a window that isn't
        // exposed is reported and still returned.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        return w;
    }
    // A point of the header in the form's coordinates.
    QPoint header(int x) const { return QPoint(10 + x, 10 + lv->HeaderHeight() / 2); }
};

struct DragCase {
    const char* name;
    bool fullDrag;
    int from, to;  // header x of the press and of the release
    LRESULT refuseBegin, refuseEnd;
    int moveTo;
    QString captions;
    QList<int> order;
    QStringList notes;
    QStringList clicks;
};

// Keeps the listed test names free of the case's bytes (addresses differ from build to build).
void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }

// The middles of A, B and C are at 50, 140 and 210. A released at 150 has passed only B's and
// takes place 1; at 290 it has passed C's too and takes place 2. A refused begin leaves no end
// note, while a refused drop has both notes but the old order. A move of 3 px stays a click and
// notes nothing.
const DragCase kCases[] = {
    {"A past the middle of B", true, 50, 150, 0, 0, -1, "BAC", {1, 0, 2}, {"begin 0", "end 0 to 1"}, {}},
    {"A past every middle", true, 50, 290, 0, 0, -1, "BCA", {1, 2, 0}, {"begin 0", "end 0 to 2"}, {}},
    {"C to the front", true, 200, 20, 0, 0, -1, "CAB", {2, 0, 1}, {"begin 2", "end 2 to 0"}, {}},
    {"B not past a middle stays", true, 140, 130, 0, 0, -1, "ABC", {0, 1, 2}, {"begin 1", "end 1 to 1"}, {}},
    {"the list refuses the drag", true, 50, 290, 1, 0, -1, "ABC", {0, 1, 2}, {"begin 0"}, {}},
    {"the list refuses the drop", true, 50, 290, 0, 1, -1, "ABC", {0, 1, 2}, {"begin 0", "end 0 to 2"}, {}},
    {"the list names another place", true, 50, 290, 0, 0, 1, "BAC", {1, 0, 2}, {"begin 0", "end 0 to 2"}, {}},
    {"within the threshold it is a click", true, 50, 53, 0, 0, -1, "ABC", {0, 1, 2}, {}, {"A"}},
    {"without FullDrag a press is a click", false, 50, 290, 0, 0, -1, "ABC", {0, 1, 2}, {}, {}},
};

class ColumnDrag : public ::testing::TestWithParam<DragCase> {};

TEST_P(ColumnDrag, MovesTheColumnWhereTheListLetsIt)
{
    const DragCase& c = GetParam();
    Report r;
    r.lv->SetFullDrag(c.fullDrag);
    r.refuseBegin = c.refuseBegin;
    r.refuseEnd = c.refuseEnd;
    r.moveTo = c.moveTo;
    // Hooked before the window shows and the mouse is pressed, so no notification of the drag is
    // missed.
    r.hookNotes();
    QWindow* w = r.show();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, r.header(c.from));
    // A stop halfway, so the drag is followed in two steps: from 50 to 290 the mouse passes 170.
    QTest::mouseMove(w, r.header((c.from + c.to) / 2));
    QTest::mouseMove(w, r.header(c.to));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, r.header(c.to));
    EXPECT_EQ(r.captions(), c.captions);
    EXPECT_EQ(r.order(), c.order);
    EXPECT_EQ(r.notes, c.notes);
    EXPECT_EQ(r.clicks, c.clicks);
}

INSTANTIATE_TEST_SUITE_P(Header, ColumnDrag, ::testing::ValuesIn(kCases));

TEST(ColumnDragging, EscCancelsAndTheDragPictureFollowsTheMouse)
{
    Report r;
    r.hookNotes();
    QWindow* w = r.show();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, r.header(50));
    QTest::mouseMove(w, r.header(150));
    // A picture of section A moved by 100 px, and the mark after B (at 180).
    HWND header = r.lv->HeaderHandle();
    QStringList children;
    for (QObject* o : header->children())
        if (auto* cw = qobject_cast<QWidget*>(o); cw && cw->isVisible())
            children << QStringLiteral("%1,%2,%3,%4").arg(cw->x()).arg(cw->y()).arg(cw->width()).arg(cw->height());
    const int hh = r.lv->HeaderHeight();
    EXPECT_TRUE(children.contains(QStringLiteral("100,0,100,%1").arg(hh))) << qPrintable(children.join(" "));
    // The mark is 2 px wide and straddles B's right edge at 180, so it starts at 179.
    EXPECT_TRUE(children.contains(QStringLiteral("179,0,2,%1").arg(hh))) << qPrintable(children.join(" "));
    // Sent while the button is still down. The release that follows must neither drop the column
    // nor count as a click.
    QTest::keyClick(w, Qt::Key_Escape);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, r.header(150));
    EXPECT_EQ(r.captions(), "ABC");
    // A cancelled drag sends the list no HDN_ENDDRAG.
    EXPECT_EQ(r.notes, QStringList({"begin 0"}));
    EXPECT_TRUE(r.clicks.isEmpty());
    // Counts hidden children too, unlike the list above, so a picture that was only hidden fails
    // the test.
    int left = 0;
    for (QObject* o : header->children())
        left += qobject_cast<QWidget*>(o) != nullptr;
    EXPECT_EQ(left, 0) << "the drag pictures are gone";
}

TEST(ColumnDragging, TheOrderMessages)
{
    Report r;
    // The form is never shown here, so the handle is created explicitly before the header is asked
    // for.
    r.lv->HandleNeeded();
    HWND header = r.lv->HeaderHandle();
    struct Case { QList<int> order; WPARAM count; bool taken; QString captions; };
    const std::vector<Case> cases = {
        {{2, 0, 1}, 3, true, "CAB"},
        {{0, 1, 2}, 3, true, "ABC"},
        {{1, 1, 2}, 3, false, "ABC"},   // an item twice
        {{0, 1, 3}, 3, false, "ABC"},   // no such item
        {{1, 0}, 2, false, "ABC"},      // too few
        {{1, 2, 0}, 3, true, "BCA"},
    };
    // The rows share one list and depend on their order: the refused ones must leave the ABC of
    // the second row, and the last one leaves the B C A that the checks below use. The arrays name
    // items by number, not by present place, so {0, 1, 2} brings CAB back to ABC.
    for (const Case& c : cases) {
        EXPECT_EQ(SendMessage(header, HDM_SETORDERARRAY, c.count, LPARAM(c.order.data())) != 0, c.taken) << c.order.size();
        EXPECT_EQ(r.captions(), c.captions) << c.order.size();
    }
    // Now B C A: items keep their numbers, their rectangles are where they show.
    EXPECT_EQ(r.order(), QList<int>({1, 2, 0}));
    // Place to item number: B, item 1, shows first and A, item 0, shows last.
    EXPECT_EQ(SendMessage(header, HDM_ORDERTOINDEX, 0), 1);
    EXPECT_EQ(SendMessage(header, HDM_ORDERTOINDEX, 2), 0);
    const int hh = r.lv->HeaderHeight();
    // The widths add up in display order: B takes 0 to 80, C the next 60 up to 140, A the next 100
    // up to 240.
    for (auto [item, rect] : {std::pair{0, Rect(140, 0, 240, hh)}, {1, Rect(0, 0, 80, hh)}, {2, Rect(80, 0, 140, hh)}}) {
        TRect got{};
        EXPECT_TRUE(SendMessage(header, HDM_GETITEMRECT, WPARAM(item), LPARAM(&got)));
        EXPECT_EQ(got, rect) << item;
    }
    HDHITTESTINFO hit;
    hit.pt = Point(20, 5);
    EXPECT_EQ(SendMessage(header, HDM_HITTEST, 0, LPARAM(&hit)), 1) << "B is item 1 at the front";
    // Deleting B renumbers the items after it; the order stays.
    r.lv->Columns()->Delete(0);
    EXPECT_EQ(r.captions(), "CA");
    // Delete(0) took B, the first column shown. C drops from item 2 to 1 and A stays 0, so C A
    // reads {1, 0}.
    EXPECT_EQ(r.order(), QList<int>({1, 0}));
}

TEST(ColumnDragging, RowsDrawEachSubItemInItsMovedColumn)
{
    Report r;
    // A solid 8 x 8 picture for sub-item 1 ("c") of every row.
    TImageList images;
    images.SetWidth(8);
    images.SetHeight(8);
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    images.AddImage(red);
    r.lv->SetSmallImages(&images);
    for (int i = 0; i < r.lv->Items()->Count(); ++i)
        r.lv->Items()->Item(i)->SetSubItemImages(1, 0);
    r.lv->HandleNeeded();
    const int c[] = {2, 0, 1};
    ASSERT_TRUE(SendMessage(r.lv->HeaderHandle(), HDM_SETORDERARRAY, 3, LPARAM(c)));
    // C shows first (0..60), A next (60..160), B last (160..240).
    EXPECT_EQ(r.lv->SubItemRect(0, 2, drBounds).Left, 0);
    EXPECT_EQ(r.lv->SubItemRect(0, 1, drBounds).Left, 160);
    const TRect label = r.lv->GetItemRect(0, drLabel);
    // Bounds rather than exact values: the label may be inset, but must stay within A's column.
    EXPECT_GE(label.Left, 60);
    EXPECT_LE(label.Right, 160);
    // SubItemRect counts the caption as 0, so its 2 is the sub-item that SetSubItemImages calls 1.
    const TRect icon = r.lv->SubItemRect(0, 2, drIcon);
    const QImage img = GrabWindowSurface(r.lv->Handle());
    // Four pixels in and half way down is the middle of the picture, away from its edges.
    EXPECT_EQ(img.pixel(icon.Left + 4, icon.Top + (icon.Bottom - icon.Top) / 2), QColor(Qt::red).rgb());
    EXPECT_LT(icon.Right, 60);
    // images is declared after r and so is destroyed first; the list has to let go of it before
    // that.
    r.lv->SetSmallImages(nullptr);
}

TEST(ColumnDragging, ARealDragThroughTheXServerMovesTheColumn)
{
    if (!testsupport::XTestWanted())
        GTEST_SKIP() << "needs QUILLORY_XTEST under an X server";
    Report r;
    r.show();
    auto at = [&r](int x) {
        // The X server takes screen positions, so the form's coordinates are mapped to global
        // ones.
        const QPoint g = r.form.Handle()->mapToGlobal(r.header(x));
        return Point(g.x(), g.y());
    };
    testsupport::MoveTo(at(50));
    testsupport::LeftDown();
    for (int x = 60; x <= 150; x += 15)
        testsupport::MoveTo(at(x));
    testsupport::MoveTo(at(160));
    // These events arrive in their own time, so the button stays down until the drag is seen to
    // have followed: pressed at 50 and moved to 160, A's picture stands at 110.
    ASSERT_TRUE(testsupport::WaitUntil([&r] {
        for (QObject* o : r.lv->HeaderHandle()->children())
            if (auto* cw = qobject_cast<QWidget*>(o); cw && cw->x() == 110)
                return true;
        return false;
    }, 10000));
    // Taken before the release, while the drag picture still shows; without the variable nothing
    // is saved.
    if (const char* dir = std::getenv("QUILLORY_HEADER_SHOTS"))
        GrabWindowSurface(r.form.Handle()).save(QString::fromLocal8Bit(dir) + "/header-column-drag.png");
    testsupport::LeftUp();
    ASSERT_TRUE(testsupport::WaitUntil([&r] { return r.captions() == "BAC"; }, 10000)) << qPrintable(r.captions());
    if (const char* dir = std::getenv("QUILLORY_HEADER_SHOTS")) {
        r.lv->Repaint();
        GrabWindowSurface(r.form.Handle()).save(QString::fromLocal8Bit(dir) + "/header-column-moved.png");
    }
}
}  // namespace
