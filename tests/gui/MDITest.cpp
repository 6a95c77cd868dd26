// MDI in the platform: the MDI form's client window, its children, the active child and the
// messages that tell the children and a replaced client procedure about them.
#include "platform/gui/Forms.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/Menus.h"
#include "platform/gui/StdCtrls.h"
#include "support/QtPrint.h"
#include "support/Wait.h"
#include "support/XInput.h"
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>
#include <memory>

namespace {
// An MDI child that writes down its activation messages: "<name> ncactivate 1",
// "<name> mdiactivate <left> -> <activated>" with the children's names (or "-").
class LoggingChild : public TForm {
public:
    // The log belongs to the caller and must outlive the child. Each line is written before the
    // message goes on to the form's own procedure, so the log keeps the order in which messages
    // arrive, even when handling one sends another.
    LoggingChild(const String& n, QStringList* log) : TForm(nullptr), FLog(log)
    {
        SetName(n);
        SetCaption(n);
        const TWndMethod old = WindowProc();
        SetWindowProc([this, old](TMessage& m) {
            if (m.Msg == WM_NCACTIVATE)
                *FLog << QStringLiteral("%1 ncactivate %2").arg(Name()).arg(m.WParam);
            else if (m.Msg == WM_MDIACTIVATE)
                *FLog << QStringLiteral("%1 mdiactivate %2 -> %3").arg(Name(), who(m.WParam), who(m.LParam));
            // The form's own procedure must still get each message, the logged ones included, or
            // the child would stop working as a form.
            old(m);
        });
    }
    // Turns the window handle carried in a message parameter back into its control's name. A
    // handle that belongs to no control gives "-", as when the first child comes up and none is
    // left. It is static so that a replaced client procedure can use it too.
    static String who(std::intptr_t wnd)
    {
        TWinControl* c = FindControl(reinterpret_cast<HWND>(wnd));
        return c ? c->Name() : QStringLiteral("-");
    }

private:
    QStringList* FLog;
};

class MDIFixture : public ::testing::Test {
protected:
    // The main form must have the MDI style and be known to Application before child() runs,
    // because the child style is refused while there is no MDI form.
    void SetUp() override
    {
        main = std::make_unique<TForm>();
        main->SetName("Main");
        main->SetFormStyle(fsMDIForm);
        main->SetBounds(50, 50, 500, 400);
        Application->SetMainForm(main.get());
    }
    // The children go first, while the client window they sit in and the log they write to still
    // exist. The main form is taken out of Application before it is freed.
    void TearDown() override
    {
        children.clear();
        Application->SetMainForm(nullptr);
        main.reset();
    }
    // Makes a child that is not shown yet; it joins the client with its style, and the tests
    // choose when to show it. The vector owns it, and the returned pointer stays good as the
    // vector grows, since only the unique_ptr moves.
    LoggingChild* child(const String& n, int x, int y)
    {
        auto c = std::make_unique<LoggingChild>(n, &log);
        c->SetFormStyle(fsMDIChild);
        c->SetBounds(x, y, 160, 120);
        children.push_back(std::move(c));
        return children.back().get();
    }
    // The names in MDIChildren order, front to back: the active child comes first, and activating
    // one moves it to the front.
    QStringList names()
    {
        QStringList out;
        for (int i = 0; i < main->MDIChildCount(); ++i)
            out << main->MDIChildren(i)->Name();
        return out;
    }
    std::unique_ptr<TForm> main;
    std::vector<std::unique_ptr<LoggingChild>> children;
    QStringList log;
};
}  // namespace

TEST_F(MDIFixture, TheClientWindowFillsWhatAlignedControlsLeave)
{
    auto* bar = new TPanel(main.get());
    bar->SetParent(main.get());
    bar->SetAlign(alTop);
    bar->SetHeight(30);
    main->Show();
    HWND client = main->ClientHandle();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(GetClassName(client), "MDICLIENT");
    TWinControl* c = FindControl(client);
    ASSERT_NE(c, nullptr);
    // The panel takes the top 30 pixels, so the client starts at y = 30 and fills the rest of the
    // form.
    EXPECT_EQ(c->BoundsRect(), Rect(0, 30, main->ClientWidth(), main->ClientHeight()));
    // On screen: the client in the workspace colour, a child on it in its own.
    LoggingChild* a = child("A", 20, 20);
    a->SetColor(clTeal);
    a->Show();
    QApplication::processEvents();
    const QImage shot = main->Handle()->grab().toImage();
    if (const QString out = qEnvironmentVariable("QUILLORY_SCREENSHOT_DIR"); !out.isEmpty())
        shot.save(out + "/mdi-form.png");
    // The child covers x 20 to 180 and y 50 to 170 of the form (30 for the panel plus 20), so
    // (300, 300) lies on the bare client.
    EXPECT_EQ(QColor(shot.pixel(300, 300)), ToQColor(clAppWorkSpace));
    // The middle of the child, half of its 160 by 120 in from its corner.
    EXPECT_EQ(QColor(shot.pixel(20 + 80, 30 + 20 + 60)), ToQColor(clTeal));
    // One pixel left of the child's edge at x = 20: the client must show right up to it.
    EXPECT_EQ(QColor(shot.pixel(19, 30 + 20 + 60)), ToQColor(clAppWorkSpace));
    // A normal form has none.
    TForm plain;
    EXPECT_EQ(plain.ClientHandle(), nullptr);
    EXPECT_EQ(plain.MDIChildCount(), 0);
}

TEST_F(MDIFixture, ChildrenLiveInTheClientAndTheShownOneIsActive)
{
    main->Show();
    LoggingChild* a = child("A", 10, 10);
    LoggingChild* b = child("B", 40, 40);
    EXPECT_EQ(a->Parent(), FindControl(main->ClientHandle()));
    EXPECT_EQ(main->MDIChildCount(), 2);
    EXPECT_EQ(main->ActiveMDIChild(), nullptr);  // none shown yet
    EXPECT_EQ(a->MDIForm(), main.get());
    EXPECT_TRUE(GetWindowLong(a->Handle(), GWL_EXSTYLE) & WS_EX_MDICHILD);

    a->Show();
    EXPECT_EQ(main->ActiveMDIChild(), a);
    // No child was active before, so nobody is told to deactivate and the left side is "-".
    EXPECT_EQ(log, QStringList({"A ncactivate 1", "A mdiactivate - -> A"}));
    log.clear();
    b->Show();
    EXPECT_EQ(main->ActiveMDIChild(), b);
    // The child that loses activation hears both messages before the new one hears any, and both
    // get the same pair of handles.
    EXPECT_EQ(log, QStringList({"A ncactivate 0", "A mdiactivate A -> B", "B ncactivate 1", "B mdiactivate A -> B"}));
    EXPECT_EQ(names(), QStringList({"B", "A"}));
    EXPECT_EQ(SendMessage(main->ClientHandle(), WM_MDIGETACTIVE), LRESULT(b->Handle()));

    // A control on a child belongs to the child's form, not to the MDI form.
    auto* edit = new TEdit(a);
    edit->SetParent(a);
    // The search for the form must stop at the child, although the child itself has a parent
    // inside the MDI form.
    EXPECT_EQ(GetParentForm(edit), a);
    EXPECT_EQ(MDIChildFormOf(edit), a);
    EXPECT_EQ(MDIChildFormOf(main.get()), nullptr);
}

TEST_F(MDIFixture, ActivationByMessageOrderAndEvents)
{
    main->Show();
    LoggingChild* a = child("A", 10, 10);
    LoggingChild* b = child("B", 40, 40);
    LoggingChild* c = child("C", 70, 70);
    int activated = 0, deactivated = 0;
    a->OnActivate = [&](TObject*) { ++activated; };
    a->OnDeactivate = [&](TObject*) { ++deactivated; };
    a->Show();
    b->Show();
    c->Show();
    EXPECT_EQ(names(), QStringList({"C", "B", "A"}));
    // A came up with its own Show and went down when B was shown; showing C concerns only B and C.
    EXPECT_EQ(activated, 1);
    EXPECT_EQ(deactivated, 1);

    struct Step { const char* what; std::function<void()> run; QStringList order; const char* active; };
    // The steps build on each other: each starts from the order the one before it left, so they
    // can't be reordered or run alone. From C, B, A the first brings A up for A, C, B; the second
    // sends A to the back for C, B, A.
    const std::vector<Step> steps = {
        {"WM_MDIACTIVATE to the client", [&] { SendMessage(main->ClientHandle(), WM_MDIACTIVATE, WPARAM(a->Handle())); },
         {"A", "C", "B"}, "A"},
        {"WM_MDINEXT sends the active child back", [&] { SendMessage(main->ClientHandle(), WM_MDINEXT, 0, 0); },
         {"C", "B", "A"}, "C"},
        {"WM_MDINEXT with LParam brings up the last", [&] { SendMessage(main->ClientHandle(), WM_MDINEXT, 0, 1); },
         {"A", "C", "B"}, "A"},
        {"BringToFront", [&] { b->BringToFront(); }, {"B", "A", "C"}, "B"},
        {"hiding the active child brings up the next", [&] { b->Hide(); }, {"A", "B", "C"}, "A"},
        {"WM_MDIACTIVATE leaves a hidden child alone",
         [&] { SendMessage(main->ClientHandle(), WM_MDIACTIVATE, WPARAM(b->Handle())); }, {"A", "B", "C"}, "A"},
    };
    for (const Step& s : steps) {
        s.run();
        EXPECT_EQ(names(), s.order) << s.what;
        ASSERT_NE(main->ActiveMDIChild(), nullptr) << s.what;
        EXPECT_EQ(main->ActiveMDIChild()->Name(), s.active) << s.what;
        // The hidden child is checked too: it stays in the list but must not count as active.
        for (TCustomForm* other : {static_cast<TCustomForm*>(a), static_cast<TCustomForm*>(b), static_cast<TCustomForm*>(c)}) {
            if (other != main->ActiveMDIChild()) {
                EXPECT_FALSE(other->Active()) << s.what << " " << qPrintable(other->Name());
            }
        }
    }
    EXPECT_EQ(activated, 4);  // shown, by message, by LParam of WM_MDINEXT, after B was hidden
    // A went down when B was shown, when WM_MDINEXT sent it back and when B was brought to the
    // front.
    EXPECT_EQ(deactivated, 3);
}

TEST_F(MDIFixture, FreeingTheActiveChildActivatesTheNextAndTheListForgetsIt)
{
    main->Show();
    LoggingChild* a = child("A", 10, 10);
    LoggingChild* b = child("B", 40, 40);
    a->Show();
    b->Show();
    // Only the messages caused by freeing B should be compared below.
    log.clear();
    children.pop_back();  // frees B, the active one
    EXPECT_EQ(main->ActiveMDIChild(), a);
    EXPECT_EQ(names(), QStringList({"A"}));
    // B is gone: it hears nothing; A hears that it came up.
    EXPECT_EQ(log, QStringList({"A ncactivate 1", "A mdiactivate - -> A"}));
    children.clear();
    EXPECT_EQ(main->ActiveMDIChild(), nullptr);
    EXPECT_EQ(main->MDIChildCount(), 0);
}

TEST_F(MDIFixture, StyleRulesAndTheWindowMenu)
{
    // No MDI form: the child style is refused and nothing changes.
    Application->SetMainForm(nullptr);
    // The main form can become normal here only because it has no children yet.
    main->SetFormStyle(fsNormal);
    TForm lone;
    EXPECT_THROW(lone.SetFormStyle(fsMDIChild), EInvalidOperation);
    EXPECT_EQ(lone.FormStyle(), fsNormal);
    EXPECT_EQ(lone.Parent(), nullptr);
    main->SetFormStyle(fsMDIForm);
    Application->SetMainForm(main.get());

    // An MDI form with children keeps its style.
    LoggingChild* a = child("A", 0, 0);
    // The child has not been shown; being in the client is enough to hold the form to its style.
    EXPECT_THROW(main->SetFormStyle(fsNormal), EInvalidOperation);
    // A child that becomes a normal form leaves the client.
    a->Show();
    a->SetFormStyle(fsNormal);
    EXPECT_EQ(a->Parent(), nullptr);
    EXPECT_EQ(a->MDIForm(), nullptr);
    EXPECT_EQ(main->MDIChildCount(), 0);
    EXPECT_EQ(main->ActiveMDIChild(), nullptr);
    a->Hide();

    auto* menu = new TMainMenu(main.get());
    auto* window = new TMenuItem(menu);
    main->SetWindowMenu(window);
    EXPECT_EQ(main->WindowMenu(), window);
    // The form must drop its pointer when the menu item is freed, or WindowMenu would return a
    // dead object.
    delete window;
    EXPECT_EQ(main->WindowMenu(), nullptr);
}

TEST_F(MDIFixture, APressOnAnInactiveChildActivatesItThroughAReplacedClientProcedure)
{
    main->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main->Handle()->windowHandle()));
    LoggingChild* a = child("A", 10, 10);
    // Placed clear of A, which ends at (170, 130), so that A can be pressed while B is in front.
    LoggingChild* b = child("B", 200, 150);
    auto* edit = new TEdit(a);
    edit->SetParent(a);
    edit->SetBounds(10, 10, 100, 22);
    a->Show();
    b->Show();
    ASSERT_EQ(main->ActiveMDIChild(), b);
    QStringList clientLog;
    // The lambda holds clientLog and old by reference, and old gets its value from this very call.
    // Both must live until the procedure is put back at the end of the test.
    const TWndMethod old = SetWindowProcedure(main->ClientHandle(), [&clientLog, &old](TMessage& m) {
        if (m.Msg == WM_MDIACTIVATE)
            clientLog << LoggingChild::who(m.WParam);
        old(m);
    });
    log.clear();
    QWindow* win = main->Handle()->windowHandle();
    // Under a real X server with QUILLORY_XTEST the click goes through the server (xdotool).
    const bool xtest = testsupport::XTestWanted();
    int releases = 0;
    // Counts the button releases that reach the application, which tells click() when a click sent
    // through the X server has arrived.
    const int hook = Application->AddMessageHook([&releases](HWND, TMessage& m, bool&) {
        if (m.Msg == WM_LBUTTONUP)
            ++releases;
    });
    auto click = [&](QPoint local) {
        if (xtest) {
            const QPoint g = main->Handle()->mapToGlobal(local);
            // The count is taken before the click. The server delivers it later, so the checks may
            // run only once a further release has been seen; QTest's events below need no such
            // wait.
            const int before = releases;
            testsupport::ClickAt(Point(g.x(), g.y()));
            EXPECT_TRUE(testsupport::WaitUntil([&] { return releases > before; }, 10000));
        } else {
            QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, local);
            QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, local);
        }
    };
    // A point of A to the right of its edit, which ends at x = 110, so the press lands on the form
    // itself. It goes through screen coordinates into those of the main window, where the clicks
    // are sent.
    const QPoint onA = main->Handle()->mapFromGlobal(a->Handle()->mapToGlobal(QPoint(130, 80)));
    click(onA);
    EXPECT_EQ(main->ActiveMDIChild(), a);
    // The press reaches the client as WM_MDIACTIVATE naming A, so a replaced procedure sees the
    // change before it is carried out.
    EXPECT_EQ(clientLog, QStringList({"A"}));
    EXPECT_EQ(log, QStringList({"B ncactivate 0", "B mdiactivate B -> A", "A ncactivate 1", "A mdiactivate B -> A"}));
    // The active child's next press asks nothing.
    clientLog.clear();
    click(onA);
    EXPECT_TRUE(clientLog.isEmpty());
    // A press on the edit of B's sibling goes to the edit and activates its child.
    b->BringToFront();
    ASSERT_EQ(main->ActiveMDIChild(), b);
    const QPoint onEdit = main->Handle()->mapFromGlobal(edit->Handle()->mapToGlobal(QPoint(5, 5)));
    click(onEdit);
    EXPECT_EQ(main->ActiveMDIChild(), a);
    EXPECT_TRUE(edit->Focused());
    // The procedure and the hook refer to locals of this test, so both must go before it returns;
    // TearDown still frees the children afterwards.
    SetWindowProcedure(main->ClientHandle(), old);
    Application->RemoveMessageHook(hook);
}

TEST_F(MDIFixture, TileAndCascadeMessagesArrangeTheVisibleChildren)
{
    main->Show();
    LoggingChild* a = child("A", 10, 10);
    LoggingChild* b = child("B", 40, 40);
    LoggingChild* hidden = child("Hidden", 70, 70);
    LoggingChild* c = child("C", 90, 90);
    a->Show();
    b->Show();
    c->Show();  // MDIChildren: C, B, A, Hidden
    TWinControl* client = FindControl(main->ClientHandle());
    ASSERT_NE(client, nullptr);
    const int W = client->ClientWidth(), H = client->ClientHeight();
    // Reads the bounds anew on each call, front to back, the active C first.
    const auto bounds = [&] { return QList<TRect>{c->BoundsRect(), b->BoundsRect(), a->BoundsRect()}; };

    main->SetTileMode(tbHorizontal);
    main->Tile();
    // Each edge is worked out from the whole height, so rounding leaves no gap and the last child
    // ends at H. With H = 100 the edges are 0, 33, 66 and 100.
    EXPECT_EQ(bounds(), (QList<TRect>{Rect(0, 0, W, H / 3), Rect(0, H / 3, W, 2 * H / 3), Rect(0, 2 * H / 3, W, H)}));
    main->SetTileMode(tbVertical);
    main->Tile();
    EXPECT_EQ(bounds(), (QList<TRect>{Rect(0, 0, W / 3, H), Rect(W / 3, 0, 2 * W / 3, H), Rect(2 * W / 3, 0, W, H)}));
    // From the last to the active one, a step down and right each, at four fifths of the client.
    main->Cascade();
    const int w = W * 4 / 5, h = H * 4 / 5;
    // A, the last, sits in the corner and the active C two steps of 24 further on. The hidden
    // child takes up no step.
    EXPECT_EQ(bounds(), (QList<TRect>{Rect(48, 48, 48 + w, 48 + h), Rect(24, 24, 24 + w, 24 + h), Rect(0, 0, w, h)}));
    EXPECT_EQ(hidden->BoundsRect(), Rect(70, 70, 230, 190)) << "a hidden child stays where it was";
    EXPECT_EQ(SendMessage(main->ClientHandle(), WM_MDICASCADE, 0, 0), 1);
    // A form that is not an MDI form has nothing to arrange.
    TForm plain;
    plain.Tile();
    plain.Cascade();
    for (LoggingChild* x : {a, b, c})
        x->Hide();
    // The children are still in the client, but with none visible there is nothing to tile and the
    // message answers 0, where the cascade above answered 1.
    EXPECT_EQ(SendMessage(main->ClientHandle(), WM_MDITILE, MDITILE_HORIZONTAL, 0), 0);
}
