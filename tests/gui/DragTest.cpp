// Dragging one control onto another: the press, moves and release go to the form's window as the
// window system sends them (QTest on the QWindow), so the drag has to find its targets from the
// pointer itself. The last case drives a real drag through the X server (QUILLORY_XTEST).
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/Forms.h"
#include "support/QtPrint.h"
#include "support/Wait.h"
#include "support/XInput.h"
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {
class Pad : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
};
// Has no window of its own, so a drag can find it only by asking the parent which control lies
// under the pointer.
class Box : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
};

// Hands the control back in its own type, so that it can be created, placed and stored in one
// expression.
template <class C>
C* place(C* c, TWinControl* parent, int l, int t, int w, int h)
{
    c->SetParent(parent);
    c->SetBounds(l, t, w, h);
    return c;
}

// Any state other than enter and leave is written as "move".
QString stateName(TDragState s)
{
    return s == dsDragEnter ? "enter" : s == dsDragLeave ? "leave" : "move";
}

// A real drag through the X server from (20, 20) of the form's client to (160, 40), over a target
// at (120, 10): waits for the Started line, for the last line to be over that target at (40, 30)
// (the window system may fold moves together), and after the release for a line beginning with
// Ended.
void realDrag(TForm& form, const QStringList& log, const QString& started, const QString& ended)
{
    // Turns a point of the form's client area into screen coordinates, which the X input helpers
    // work in.
    auto at = [&form](int x, int y) {
        const QPoint g = form.Handle()->mapToGlobal(QPoint(x, y));
        return Point(g.x(), g.y());
    };
    testsupport::MoveTo(at(20, 20));
    testsupport::LeftDown();
    // The log is filled by the scene's handlers while WaitUntil waits, so the reference shows new
    // lines each time. A failed ASSERT leaves only this helper; callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return log.contains(started); }, 10000));
    // Goes in steps of 20 from x = 30 to 150, like a hand moving the pointer, and not in one jump
    // to the target.
    for (int x = 30; x <= 150; x += 20)
        testsupport::MoveTo(at(x, 30));
    testsupport::MoveTo(at(160, 40));
    // The form's (160,40) less the target's corner (120,10) is (40,30). Enter and move lines both
    // end this way, so either will do. The release must wait for this, or the drop could be
    // reported at an earlier point.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return log.last().endsWith(" a 40,30"); }, 10000))
        << qPrintable(log.join(" | "));
    testsupport::LeftUp();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return log.last().startsWith(ended); }, 10000));
}

// form (460 x 200)
//   src (10,10 80x60, dmAutomatic)   a (120,10 100x60, accepts)   b (240,10 100x60, refuses)
//   box (windowless, 120,100 100x60, accepts)   mute (240,100 100x60, no OnDragOver)
struct Scene {
    TForm form;
    Pad* src;
    Pad *a, *b, *mute;
    Box* box;
    QStringList log;
    QWindow* win = nullptr;

    Scene()
    {
        form.SetBounds(60, 60, 460, 200);
        src = place(new Pad(&form), &form, 10, 10, 80, 60);
        a = place(new Pad(&form), &form, 120, 10, 100, 60);
        b = place(new Pad(&form), &form, 240, 10, 100, 60);
        box = place(new Box(&form), &form, 120, 100, 100, 60);
        mute = place(new Pad(&form), &form, 240, 100, 100, 60);
        src->SetDragMode(dmAutomatic);
        // Every drag event goes into one log, so the tests check the order across controls as well
        // as the events. A wrong sender shows up as "start?".
        src->OnStartDrag = [this](TObject* s, TDragObject*&) { log << QString(s == src ? "start" : "start?"); };
        src->OnEndDrag = [this](TObject*, TObject* t, int x, int y) {
            log << QString("end %1 %2,%3").arg(nameOf(t)).arg(x).arg(y);
        };
        src->OnClick = [this](TObject*) { log << "click"; };
        watch(a, true);
        watch(b, false);
        watch(box, true);
        // Has a drop handler but no OnDragOver. A control that never accepted must not be given
        // the drop, so this line should not appear in any log.
        mute->OnDragDrop = [this](TObject*, TObject*, int, int) { log << "drop mute"; };
    }
    // The cursor override is shared by the whole program; it is cleared here so that the next
    // scene does not see a position set by this one.
    ~Scene() { SetCursorPosOverride(nullptr); }
    // "none" is a null target, as at the end of a refused or cancelled drag; "?" is an object the
    // scene does not know.
    QString nameOf(TObject* t) const
    {
        return t == a ? "a" : t == b ? "b" : t == box ? "box" : t == mute ? "mute" : t ? "?" : "none";
    }
    void watch(TControl* c, bool accept)
    {
        c->OnDragOver = [this, c, accept](TObject* s, TObject* source, int x, int y, TDragState st, bool& ok) {
            log << QString("%1 %2 %3,%4").arg(stateName(st), nameOf(s)).arg(x).arg(y);
            // Accepts only when source and sender are the expected ones, so a wrong argument turns
            // into a refused drag and changes the log.
            ok = accept && source == src && s == c;
        };
        c->OnDragDrop = [this](TObject* s, TObject* source, int x, int y) {
            log << QString("drop %1 %2,%3%4").arg(nameOf(s)).arg(x).arg(y).arg(source == src ? "" : " ?");
        };
    }
    void show()
    {
        form.Show();
        // The native window exists only once the form is shown. Input is sent after it is exposed,
        // since a window not yet on screen may not take it.
        win = form.Handle()->windowHandle();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
    }
    QPoint global(QPoint p) { return form.Handle()->mapToGlobal(p); }
};

// The first four kinds are input. Cursor sends nothing; it logs the cursor shape in force at that
// moment of the drag.
enum StepKind { Press, Move, Release, Esc, Cursor };
struct Step {
    StepKind kind;
    // In the form's client coordinates; Esc and Cursor do not use it.
    QPoint at;
};

struct DragCase {
    const char* name;
    TDragMode mode;
    std::vector<Step> steps;
    QStringList expected;
};

// Keeps the listed test names free of the case's bytes (addresses differ from build to build).
void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }

// Lies at (10,10) inside src, whose corner is (10,10).
const QPoint onSrc(20, 20);

// Events are in the coordinates of the control they go to: the form's (130,30) is (10,20) on a.
// "leave a 130,20" is the new pointer place (250,30) seen from a, so it lies outside a. "start"
// comes with the press, before the threshold; crossing that brings targets and cursors. After Esc,
// further moves and the release log nothing, not even a click.
const DragCase kCases[] = {
    {"dropped on an accepting control, in its coordinates", dmAutomatic,
     {{Press, onSrc}, {Move, {22, 22}}, {Move, {130, 30}}, {Cursor, {}}, {Move, {140, 35}}, {Release, {140, 35}}},
     {"start", "enter a 10,20", "cursor drag", "move a 20,25", "drop a 20,25", "end a 20,25"}},
    {"a refusing control gets no drop", dmAutomatic,
     {{Press, onSrc}, {Move, {250, 30}}, {Cursor, {}}, {Release, {250, 30}}},
     {"start", "enter b 10,20", "cursor nodrop", "leave b 10,20", "end none 0,0"}},
    {"leaving one target for another", dmAutomatic,
     {{Press, onSrc}, {Move, {130, 30}}, {Move, {250, 30}}, {Release, {250, 30}}},
     {"start", "enter a 10,20", "leave a 130,20", "enter b 10,20", "leave b 10,20", "end none 0,0"}},
    {"Esc cancels over an accepting control", dmAutomatic,
     {{Press, onSrc}, {Move, {130, 30}}, {Esc, {}}, {Cursor, {}}, {Move, {140, 30}}, {Release, {140, 30}}},
     {"start", "enter a 10,20", "leave a 10,20", "end none 0,0", "cursor none"}},
    {"a release within the threshold is a click", dmAutomatic,
     {{Press, onSrc}, {Move, {24, 24}}, {Cursor, {}}, {Release, {24, 24}}},
     {"start", "cursor none", "end none 0,0", "click"}},
    {"a windowless control takes a drop", dmAutomatic,
     {{Press, onSrc}, {Move, {130, 120}}, {Release, {130, 120}}},
     {"start", "enter box 10,20", "drop box 10,20", "end box 10,20"}},
    {"a control without OnDragOver refuses", dmAutomatic,
     {{Press, onSrc}, {Move, {250, 120}}, {Release, {250, 120}}},
     {"start", "end none 0,0"}},
    {"a manual control does not drag by itself", dmManual,
     {{Press, onSrc}, {Move, {130, 30}}, {Release, {130, 30}}},
     {}},
};

class DragSequence : public ::testing::TestWithParam<DragCase> {};

TEST_P(DragSequence, GivesTheRecordedEvents)
{
    const DragCase& c = GetParam();
    Scene s;
    // Replaces the dmAutomatic set by the scene, which the dmManual case needs.
    s.src->SetDragMode(c.mode);
    s.show();
    for (const Step& st : c.steps) {
        switch (st.kind) {
        // Events go to the form's window and never to a child directly, so finding the control at
        // the point is part of what is tested.
        case Press: QTest::mousePress(s.win, Qt::LeftButton, Qt::NoModifier, st.at); break;
        case Move: QTest::mouseMove(s.win, st.at); break;
        case Release: QTest::mouseRelease(s.win, Qt::LeftButton, Qt::NoModifier, st.at); break;
        case Esc: QTest::keyClick(s.win, Qt::Key_Escape); break;
        case Cursor: {
            // Null while no drag has set a cursor, as before the threshold and after the end; the
            // copy cursor means the target accepts, the forbidden one that it refuses.
            const QCursor* cur = QApplication::overrideCursor();
            s.log << QString("cursor %1").arg(!cur ? "none"
                                              : cur->shape() == Qt::DragCopyCursor ? "drag"
                                              : cur->shape() == Qt::ForbiddenCursor ? "nodrop"
                                                                                      : "other");
            break;
        }
        }
    }
    EXPECT_EQ(s.log, c.expected);
    // However a sequence ends, nothing may be left over. The drag control, the cursor and the
    // capture are shared by the program and would disturb the case that follows.
    EXPECT_FALSE(s.src->Dragging());
    EXPECT_EQ(DragControl(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(GetCaptureControl(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Drag, DragSequence, ::testing::ValuesIn(kCases));

TEST(Drag, ImmediateBeginDragFromCodeAndEndDragDrops)
{
    Scene s;
    s.show();
    // Over a, whose corner is (120,10), so the events give (30,30).
    const QPoint g = s.global(QPoint(150, 40));
    const TPoint cursor = Point(g.x(), g.y());
    // A drag begun from code has no mouse event to take its place from, so the pointer position is
    // supplied here.
    SetCursorPosOverride(&cursor);
    // True starts the drag at once, without a press and without waiting for the pointer to pass
    // the threshold.
    s.src->BeginDrag(true);
    EXPECT_TRUE(s.src->Dragging());
    EXPECT_FALSE(s.a->Dragging());
    EXPECT_EQ(DragControl(), s.src);
    // A second drag does not start while one runs.
    s.a->OnStartDrag = [&s](TObject*, TDragObject*&) { s.log << "second start"; };
    s.a->BeginDrag(true);
    // True drops on the target under the pointer; a drag ended with false, as in the next test, is
    // cancelled.
    s.src->EndDrag(true);
    EXPECT_EQ(s.log, QStringList({"start", "enter a 30,30", "drop a 30,30", "end a 30,30"}));
    EXPECT_FALSE(s.src->Dragging());
}

TEST(Drag, ADragObjectFromOnStartDragIsTheSource)
{
    Scene s;
    TDragObject object;
    TObject* seen = nullptr;
    // Replaces the scene's handler, so no "start" is logged. The object put into the reference
    // stands for the drag from here on; left null, the source would be src itself.
    s.src->OnStartDrag = [&object](TObject*, TDragObject*& o) { o = &object; };
    s.a->OnDragOver = [&seen](TObject*, TObject* source, int, int, TDragState, bool& ok) {
        seen = source;
        ok = true;
    };
    s.show();
    QTest::mousePress(s.win, Qt::LeftButton, Qt::NoModifier, onSrc);
    QTest::mouseMove(s.win, QPoint(130, 30));
    EXPECT_EQ(seen, &object);
    s.src->EndDrag(false);
    // Only the end is logged, as the handlers for start and over were both replaced. With
    // EndDrag(false) there is no target, hence "none" and 0,0.
    EXPECT_EQ(s.log, QStringList({"end none 0,0"}));
    // Lets the button go again after the drag has already ended, so that the press is not left
    // open for later tests.
    QTest::mouseRelease(s.win, Qt::LeftButton, Qt::NoModifier, QPoint(130, 30));
}

TEST(Drag, ARealDragThroughTheXServerDrops)
{
    if (!testsupport::XTestWanted())
        GTEST_SKIP() << "needs QUILLORY_XTEST under an X server";
    Scene s;
    s.show();
    ASSERT_NO_FATAL_FAILURE(realDrag(s.form, s.log, "start", "end"));
    EXPECT_TRUE(s.log.contains("drop a 40,30")) << qPrintable(s.log.join(" | "));
    EXPECT_EQ(s.log.last(), "end a 40,30");
    // A drag that passed the threshold must not also count as a click on src when the button is
    // released.
    EXPECT_FALSE(s.log.contains("click"));
}

// form (460 x 260): tool (10,10 80x60, dkDock, dmAutomatic), site a (120,10 150x150, docks),
// site b (290,10 150x150, refuses drags), empty form area below.
struct DockScene {
    TForm form;
    Pad* tool;
    Pad *a, *b;
    QStringList log;
    QWindow* win = nullptr;
    DockScene()
    {
        form.SetBounds(60, 60, 460, 260);
        tool = place(new Pad(&form), &form, 10, 10, 80, 60);
        a = place(new Pad(&form), &form, 120, 10, 150, 150);
        b = place(new Pad(&form), &form, 290, 10, 150, 150);
        tool->SetDragKind(dkDock);
        tool->SetDragMode(dmAutomatic);
        // Both sites get the same handlers and differ only in the answer to OnDockOver; each
        // lambda keeps its own copy of the site pointer.
        for (Pad* site : {a, b}) {
            site->SetDockSite(true);
            site->OnDockOver = [this, site](TObject*, TDragDockObject* src, int x, int y, TDragState st, bool& ok) {
                log << QString("%1 %2 %3,%4").arg(stateName(st), name(site)).arg(x).arg(y);
                // The source of a dock drag is a dock object and not the control; the control is
                // found in its Control field.
                EXPECT_EQ(src->Control, tool);
                ok = site == a;
            };
            site->OnDockDrop = [this, site](TObject*, TDragDockObject* src, int x, int y) {
                log << QString("dockdrop %1 %2,%3%4").arg(name(site)).arg(x).arg(y).arg(src->Control == tool ? "" : " ?");
            };
            site->OnUnDock = [this, site](TObject*, TControl* client, TWinControl* to, bool& allow) {
                log << QString("undock %1 to %2%3").arg(name(site), to ? name(to) : "none", client == tool ? "" : " ?");
                // Reads the flag at the time of the question, so a test can change the answer
                // between two calls.
                allow = allowUndock;
            };
        }
        tool->OnStartDock = [this](TObject*, TDragDockObject*&) { log << "startdock"; };
        tool->OnEndDock = [this](TObject*, TObject* t, int x, int y) {
            log << QString("enddock %1 %2,%3").arg(t ? name(t) : "none").arg(x).arg(y);
        };
        // A control of kind dkDock must raise the dock events instead of the drag ones, so this
        // line belongs in no expected log.
        tool->OnStartDrag = [this](TObject*, TDragObject*&) { log << "startdrag"; };
    }
    // Gives "?" for null too, so callers that may have no target test for that first.
    QString name(TObject* t) const { return t == a ? "a" : t == b ? "b" : "?"; }
    void show()
    {
        form.Show();
        win = form.Handle()->windowHandle();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
    }
    // Drags the tool from the point (in the form's client) to the other, through the form's window.
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, from);
        // A small first move near the press, then the jump to the target, so the drag sees the
        // pointer travel and not just arrive.
        QTest::mouseMove(win, from + QPoint(3, 3));
        QTest::mouseMove(win, to);
        QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, to);
    }
    bool allowUndock = true;
};

TEST(Dock, ADockDragDocksOnASiteAndManualDockAsksTheSiteItLeaves)
{
    DockScene s;
    s.show();
    // Dropped on a at (30, 30) of its client, taken at (10, 10) of the tool: docked at (20, 20).
    s.drag(QPoint(20, 20), QPoint(150, 40));
    EXPECT_EQ(s.log, QStringList({"startdock", "enter a 30,30", "dockdrop a 30,30", "enddock a 30,30"}));
    // Docking makes the site the parent as well as the host, and the bounds are from then on in
    // the site's coordinates.
    EXPECT_EQ(s.tool->Parent(), s.a);
    EXPECT_EQ(s.tool->HostDockSite(), s.a);
    EXPECT_EQ(s.tool->BoundsRect(), Rect(20, 20, 100, 80));
    ASSERT_EQ(s.a->DockClientCount(), 1);
    EXPECT_EQ(s.a->DockClients(0), s.tool);
    EXPECT_FALSE(s.tool->Floating());

    // b refuses the drag: the tool stays on a.
    s.log.clear();
    // The tool now starts at (140,30) of the form, so (150,40) grips it at (10,10) again. Site b's
    // corner is (290,10), which makes (320,40) its (30,30). Since b refuses, a is not asked to let
    // go and there is no undock line.
    s.drag(QPoint(150, 40), QPoint(320, 40));
    EXPECT_EQ(s.log, QStringList({"startdock", "enter b 30,30", "leave b 30,30", "enddock none 0,0"}));
    EXPECT_EQ(s.tool->HostDockSite(), s.a);

    // ManualDock: a may refuse to let it go; then it goes, aligned as asked.
    s.log.clear();
    s.allowUndock = false;
    // Only the question to a is logged; its refusal stops everything else, and the call returns
    // false.
    EXPECT_FALSE(s.tool->ManualDock(s.b, nullptr, alTop));
    EXPECT_EQ(s.tool->HostDockSite(), s.a);
    s.allowUndock = true;
    EXPECT_TRUE(s.tool->ManualDock(s.b, nullptr, alTop));
    // The first line is the refused try and the second the allowed one. ManualDock has no pointer
    // position, so the drop and the end report 0,0.
    EXPECT_EQ(s.log, QStringList({"undock a to b", "undock a to b", "dockdrop b 0,0", "enddock b 0,0"}));
    EXPECT_EQ(s.tool->Parent(), s.b);
    EXPECT_EQ(s.tool->Align(), alTop);
    // The tool must leave the old site's list when it joins the new one, or it would be counted on
    // both.
    EXPECT_EQ(s.a->DockClientCount(), 0);
    EXPECT_EQ(s.b->DockClientCount(), 1);
    EXPECT_EQ(DragControl(), nullptr);
    EXPECT_EQ(GetCaptureControl(), nullptr);
}

TEST(Dock, ADockDragReleasedOverNoSiteFloatsTheControl)
{
    DockScene s;
    s.show();
    // Both sites end at y = 160, so (200,220) is over the bare form.
    s.drag(QPoint(20, 20), QPoint(200, 220));
    EXPECT_EQ(s.log, QStringList({"startdock", "enddock none 0,0"}));
    ASSERT_TRUE(s.tool->Floating());
    // A floating control still has a host: the floating window itself, which is its parent too.
    TWinControl* host = s.tool->HostDockSite();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(s.tool->Parent(), host);
    EXPECT_TRUE(host->Visible());
    // The floating window holds the control where it was let go, at its size.
    const TPoint origin = s.tool->ClientToScreen(Point(0, 0));
    // The tool was gripped at (10,10), so its corner belongs that far up and left of the release
    // point.
    const QPoint expected = s.form.Handle()->mapToGlobal(QPoint(200 - 10, 220 - 10));
    EXPECT_EQ(origin, Point(expected.x(), expected.y()));
    EXPECT_EQ(s.tool->Width(), 80);
    EXPECT_EQ(s.tool->Height(), 60);
    // Docked back, the floating window goes.
    QPointer<TWinControl> gone(host);
    EXPECT_TRUE(s.tool->ManualDock(s.a));
    // The window need not be gone when ManualDock returns, so events are allowed to run until the
    // guarded pointer turns null. The plain host pointer must not be used after this.
    EXPECT_TRUE(testsupport::WaitUntil([&gone] { return gone.isNull(); }, 5000));
    EXPECT_FALSE(s.tool->Floating());
    EXPECT_EQ(s.tool->Parent(), s.a);
}

TEST(Dock, ARealDockDragThroughTheXServerDocks)
{
    if (!testsupport::XTestWanted())
        GTEST_SKIP() << "needs QUILLORY_XTEST under an X server";
    DockScene s;
    s.show();
    ASSERT_NO_FATAL_FAILURE(realDrag(s.form, s.log, "startdock", "enddock"));
    EXPECT_EQ(s.log.last(), "enddock a 40,30") << qPrintable(s.log.join(" | "));
    EXPECT_EQ(s.tool->HostDockSite(), s.a);
    // Let go at (40,30) of a and gripped at (10,10), the tool's corner lands at (30,20); with its
    // 80 x 60 the far corner is (110,80).
    EXPECT_EQ(s.tool->BoundsRect(), Rect(30, 20, 110, 80));
}
}  // namespace
