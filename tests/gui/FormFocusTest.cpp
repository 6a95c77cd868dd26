// Where a form puts the keyboard as it is activated: the first time on its ActiveControl, or without
// one on its first tab stop; when it comes back (shown again, activated again) on the field that had
// it when it went; a field the user clicked or the program focused meanwhile keeps it. With
// QUILLORY_XTEST under a real X server the same through clicks and keys sent to the X server.
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/Forms.h"
#include "platform/gui/StdCtrls.h"
#include "support/QtPrint.h"
#include "support/Wait.h"
#include "support/XInput.h"
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

using testsupport::WaitUntil;

namespace {
// Three edits, made in another order than they read: "first" reads first (top left), "second"
// right of it, "third" below them, made first.
struct ThreeEdits {
    TForm form;
    TEdit* third;
    TEdit* second;
    TEdit* first;
    ThreeEdits()
    {
        form.SetBounds(40, 40, 320, 200);
        third = edit("third", 10, 80);
        second = edit("second", 160, 20);
        first = edit("first", 10, 20);
    }
    TEdit* edit(const char* name, int x, int y)
    {
        auto* e = new TEdit(&form);
        e->SetName(QString::fromLatin1(name));
        e->SetParent(&form);
        e->SetBounds(x, y, 120, 24);
        return e;
    }
    TEdit* byName(const QString& n) { return n == "first" ? first : n == "second" ? second : third; }
    bool active() { return QApplication::activeWindow() == form.Handle(); }
    // A screen point inside the control.
    TPoint onScreen(TWinControl* c, int x = 6, int y = 6)
    {
        const QPoint p = c->Handle()->mapToGlobal(QPoint(x, y));
        return Point(p.x(), p.y());
    }
};

// The name of the form's edit that has the keyboard, "" for none (the form's own window counts as
// none: typing goes nowhere).
QString keyboardIn(ThreeEdits& t)
{
    QWidget* f = QApplication::focusWidget();
    for (TEdit* e : {t.first, t.second, t.third})
        if (e && f && (f == e->Handle() || e->Handle()->isAncestorOf(f)))
            return e->Name();
    return QString();
}

bool keyboardComesTo(ThreeEdits& t, const QString& name)
{
    return WaitUntil([&] { return keyboardIn(t) == name; }, 10000);
}

// Another top-level window of the program, which takes the activation from the form.
struct Other {
    QWidget w;
    Other()
    {
        w.setGeometry(600, 40, 160, 120);
        w.setWindowTitle(QStringLiteral("other"));
        w.show();
    }
    void activate()
    {
        w.activateWindow();
        ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &w; }));
    }
};
}  // namespace

TEST(FormFocus, TheFirstActivationGivesTheKeyboardToTheActiveControlElseTheFirstTabStop)
{
    struct Case {
        const char* activeControl;  // "" for none
        const char* expected;
    };
    const Case cases[] = {
        {"", "first"},
        {"second", "second"},
        {"third", "third"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.activeControl);
        ThreeEdits t;
        if (*c.activeControl)
            t.form.SetActiveControl(t.byName(c.activeControl));
        t.form.Show();
        t.form.Handle()->activateWindow();
        ASSERT_TRUE(WaitUntil([&] { return t.active(); }));
        EXPECT_TRUE(keyboardComesTo(t, c.expected)) << "it went to '" << keyboardIn(t).toStdString() << "'";
        // A key typed now lands in that control.
        QWidget* f = QApplication::focusWidget();
        ASSERT_NE(f, nullptr);
        QTest::keyClicks(f, QStringLiteral("ab"));
        EXPECT_EQ(t.byName(c.expected)->Text(), QStringLiteral("ab"));
    }
}

// A window made anew (a skin change rewrites a flag that only a new window takes) gives the
// keyboard back to the field that had it, with the text typed so far and its caret, whether the new
// window is the field's own, its container's or the form's: the next letter lands at the caret. (The
// toolkit handed the keyboard on to the next control as the old field went: letters were lost and
// Tab started from another place.)
TEST(FormFocus, AWindowMadeAnewGivesTheKeyboardBackToTheFieldThatHadIt)
{
    struct Case {
        const char* what;
        bool masked;  // a field the control hosts in its window, as the skinned edits do
        int remade;   // 0 the field's window, 1 its panel's, 2 the form's
    };
    const Case cases[] = {
        {"the field's own window", false, 0},  {"a hosted field's own window", true, 0},
        {"the panel holding the field", false, 1}, {"the panel holding a hosted field", true, 1},
        {"the form's window", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TForm form;
        form.SetBounds(40, 40, 320, 200);
        auto* before = new TEdit(&form);
        before->SetParent(&form);
        before->SetBounds(10, 10, 120, 24);
        auto* panel = new TPanel(&form);
        panel->SetParent(&form);
        panel->SetBounds(10, 50, 280, 60);
        TCustomEdit* field = c.masked ? static_cast<TCustomEdit*>(new TMaskEdit(&form)) : new TEdit(&form);
        field->SetParent(panel);
        field->SetBounds(10, 10, 120, 24);
        auto* after = new TEdit(&form);
        after->SetParent(&form);
        after->SetBounds(10, 130, 120, 24);
        form.Show();
        form.Handle()->activateWindow();
        ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == form.Handle(); }));
        field->SetFocus();
        ASSERT_TRUE(WaitUntil([&] { return field->Focused(); }));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("dawn"));
        ASSERT_EQ(field->Text(), QStringLiteral("dawn"));
        // The caret two letters back: the next letter goes there, not to the end.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        TWinControl* remade = c.remade == 0 ? static_cast<TWinControl*>(field) : c.remade == 1 ? static_cast<TWinControl*>(panel) : &form;
        const QWidget* old = field->Handle();
        remade->RecreateWnd();
        ASSERT_NE(field->Handle(), old) << "the field's window was not made anew";
        if (c.remade == 2)
            form.Handle()->activateWindow();
        ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == form.Handle(); }));
        EXPECT_TRUE(WaitUntil([&] { return field->Focused(); }))
            << "the keyboard is on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        EXPECT_EQ(form.ActiveControl(), field);
        EXPECT_EQ(field->Text(), QStringLiteral("dawn"));
        if (QWidget* f = QApplication::focusWidget())
            QTest::keyClicks(f, QStringLiteral("s"));
        EXPECT_EQ(field->Text(), QStringLiteral("daswn"));
        EXPECT_EQ(before->Text(), QString());
        EXPECT_EQ(after->Text(), QString());
    }
}

TEST(FormFocus, AFormThatComesBackGivesTheKeyboardToTheFieldThatHadIt)
{
    Other other;
    // How the form leaves and comes back.
    const std::pair<const char*, std::function<void(ThreeEdits&)>> ways[] = {
        {"hidden and shown again",
         [&other](ThreeEdits& t) {
             t.form.Hide();
             ASSERT_TRUE(WaitUntil([&] { return !t.active(); }));
             other.activate();
             t.form.Show();
             t.form.Handle()->activateWindow();
         }},
        {"deactivated and activated again",
         [&other](ThreeEdits& t) {
             other.activate();
             t.form.Handle()->activateWindow();
         }},
        {"deactivated, hidden, shown and activated",
         [&other](ThreeEdits& t) {
             other.activate();
             t.form.Hide();
             t.form.Show();
             t.form.Handle()->activateWindow();
         }},
    };
    for (const auto& [way, leaveAndComeBack] : ways) {
        SCOPED_TRACE(way);
        // The press on the form's own window before it leaves: a press on its empty area or on the
        // frame the program draws (its close button) is one.
        for (const bool pressOnTheForm : {false, true}) {
            SCOPED_TRACE(pressOnTheForm ? "the form's own window pressed first" : "nothing pressed");
            ThreeEdits t;
            t.form.SetActiveControl(t.first);
            t.form.Show();
            t.form.Handle()->activateWindow();
            ASSERT_TRUE(WaitUntil([&] { return t.active(); }));
            ASSERT_TRUE(keyboardComesTo(t, "first"));
            // The user moves on to another control than the active one, by the mouse.
            QTest::mouseClick(t.third->Handle(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
            ASSERT_TRUE(keyboardComesTo(t, "third"));
            if (pressOnTheForm)
                QTest::mouseClick(t.form.Handle(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 180));
            leaveAndComeBack(t);
            ASSERT_TRUE(WaitUntil([&] { return t.active(); }));
            EXPECT_TRUE(keyboardComesTo(t, "third")) << "it went to '" << keyboardIn(t).toStdString() << "'";
            // Twice: coming back does not forget it.
            leaveAndComeBack(t);
            ASSERT_TRUE(WaitUntil([&] { return t.active(); }));
            EXPECT_TRUE(keyboardComesTo(t, "third"))
                << "the second time it went to '" << keyboardIn(t).toStdString() << "'";
        }
    }
}

// What happened while the form was away: the program's SetFocus wins over the field the form
// remembers, a focus the toolkit moved unasked does not, and a field gone leaves the keyboard to the
// active control or the first tab stop.
TEST(FormFocus, AFieldFocusedOrGoneMeanwhileDecidesWhereTheKeyboardComesBack)
{
    Other other;
    struct Case {
        const char* what;
        std::function<void(ThreeEdits&)> meanwhile;
        const char* expected;
    };
    const Case cases[] = {
        {"the program's SetFocus", [](ThreeEdits& t) { t.second->SetFocus(); }, "second"},
        // What a page view does as its page loads, unasked by the user or the program.
        {"the toolkit's focus given to another field",
         [](ThreeEdits& t) { t.second->Handle()->setFocus(Qt::OtherFocusReason); }, "third"},
        {"the field deleted, with an active control",
         [](ThreeEdits& t) {
             t.form.SetActiveControl(t.second);
             delete t.third;
             t.third = nullptr;
         },
         "second"},
        {"the field hidden, no active control",
         [](ThreeEdits& t) {
             t.form.SetActiveControl(nullptr);
             t.third->SetVisible(false);
         },
         "first"},
        {"the field disabled, no active control",
         [](ThreeEdits& t) {
             t.form.SetActiveControl(nullptr);
             t.third->SetEnabled(false);
         },
         "first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ThreeEdits t;
        t.form.Show();
        t.form.Handle()->activateWindow();
        ASSERT_TRUE(WaitUntil([&] { return t.active(); }));
        QTest::mouseClick(t.third->Handle(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        ASSERT_TRUE(keyboardComesTo(t, "third"));
        other.activate();
        c.meanwhile(t);
        t.form.Handle()->activateWindow();
        ASSERT_TRUE(WaitUntil([&] { return t.active(); }));
        EXPECT_TRUE(keyboardComesTo(t, c.expected)) << "it went to '" << keyboardIn(t).toStdString() << "'";
    }
}

// A press on the form's own window (its empty client area, a frame the program draws) leaves the
// keyboard in the control that has it.
TEST(FormFocus, APressOnTheFormItselfLeavesTheKeyboardWhereItIs)
{
    ThreeEdits t;
    t.form.Show();
    t.form.Handle()->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return t.active(); }));
    QTest::mouseClick(t.second->Handle(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(keyboardComesTo(t, "second"));
    QTest::mouseClick(t.form.Handle(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 180));
    testsupport::RunEventsFor(100);
    EXPECT_EQ(keyboardIn(t), QStringLiteral("second"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
    EXPECT_EQ(t.second->Text(), QStringLiteral("x"));
}

// The same by real input through the X server: keys typed after the first activation (a click on
// the form's empty area) land in the active control; a field clicked before the form is active keeps the keyboard; the form left for another
// window and brought back by a click on its empty area gives the keyboard back to the field that had
// it; keys typed then land there.
TEST(FormFocus, KeysLandInTheFieldThatHadTheKeyboardThroughTheXServer)
{
    if (!testsupport::XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    Other other;
    ThreeEdits t;
    t.form.SetActiveControl(t.second);
    t.form.Show();
    // Without a window manager nothing activates a window shown after another one: the user's
    // click on the form's empty area does.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(t.form.Handle()->windowHandle()));
    testsupport::ClickAt(t.onScreen(&t.form, 300, 180));
    ASSERT_TRUE(WaitUntil([&] { return t.active(); }));
    testsupport::TypeText(QStringLiteral("ab"));
    EXPECT_TRUE(WaitUntil([&] { return t.second->Text() == QStringLiteral("ab"); }))
        << "'" << t.second->Text().toStdString() << "', the keyboard in '" << keyboardIn(t).toStdString() << "'";

    testsupport::ClickAt(t.onScreen(t.third));
    ASSERT_TRUE(keyboardComesTo(t, "third"));
    const QPoint o = other.w.mapToGlobal(QPoint(20, 20));
    testsupport::ClickAt(Point(o.x(), o.y()));
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &other.w; }));
    testsupport::ClickAt(t.onScreen(&t.form, 300, 180));
    ASSERT_TRUE(WaitUntil([&] { return t.active(); }));
    testsupport::TypeText(QStringLiteral("cd"));
    EXPECT_TRUE(WaitUntil([&] { return t.third->Text() == QStringLiteral("cd"); }))
        << "'" << t.third->Text().toStdString() << "', the keyboard in '" << keyboardIn(t).toStdString() << "'";

    // Hidden while another window is active, shown again; a click on "first" before the form is
    // active again wins over the field it remembers.
    other.activate();
    t.form.Hide();
    t.form.Show();
    testsupport::ClickAt(t.onScreen(t.first));
    ASSERT_TRUE(WaitUntil([&] { return t.active(); }));
    testsupport::TypeText(QStringLiteral("ef"));
    EXPECT_TRUE(WaitUntil([&] { return t.first->Text() == QStringLiteral("ef"); }))
        << "'" << t.first->Text().toStdString() << "', the keyboard in '" << keyboardIn(t).toStdString() << "'";
}

// Keys typed into a window while the program is busy, before the modal window it opens then has
// the keyboard: the window system sent them to the window the user typed in, and they land in the
// field that has the keyboard there once the modal window is closed and the window active again;
// keys typed after the modal window took the keyboard are its own. Nothing handles events between
// the typing and the modal window's show, as on a start busy building its question.
TEST(FormFocus, KeysTypedBeforeAModalWindowHasTheKeyboardLandInTheirFieldThroughTheXServer)
{
    if (!testsupport::XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    ThreeEdits t;
    t.form.SetActiveControl(t.second);
    t.form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(t.form.Handle()->windowHandle()));
    testsupport::ClickAt(t.onScreen(&t.form, 300, 180));
    ASSERT_TRUE(WaitUntil([&] { return t.active(); }));
    ASSERT_EQ(keyboardIn(t), QStringLiteral("second"));

    TForm box;
    box.SetBounds(500, 300, 240, 120);
    auto* field = new TEdit(&box);
    field->SetParent(&box);
    field->SetBounds(10, 10, 200, 24);
    box.SetActiveControl(field);
    bool boxHadTheKeyboard = false;
    QTimer::singleShot(0, &box, [&] {
        // Without a window manager the user's click gives the modal window the keyboard.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box.Handle()->windowHandle()));
        const QPoint p = box.Handle()->mapToGlobal(QPoint(230, 110));
        testsupport::ClickAt(Point(p.x(), p.y()));
        boxHadTheKeyboard = WaitUntil([&] { return QApplication::activeWindow() == box.Handle(); });
        testsupport::TypeText(QStringLiteral("cd"));
        EXPECT_TRUE(WaitUntil([&] { return field->Text() == QStringLiteral("cd"); }))
            << "'" << field->Text().toStdString() << "' in the modal window's field";
        box.SetModalResult(mrOk);
    });
    testsupport::TypeText(QStringLiteral("ab"));
    box.ShowModal();
    ASSERT_TRUE(boxHadTheKeyboard);

    testsupport::ClickAt(t.onScreen(&t.form, 300, 180));
    ASSERT_TRUE(WaitUntil([&] { return t.active(); }));
    EXPECT_TRUE(WaitUntil([&] { return t.second->Text() == QStringLiteral("ab"); }))
        << "'" << t.second->Text().toStdString() << "', the keyboard in '" << keyboardIn(t).toStdString() << "'";
    EXPECT_EQ(field->Text(), QStringLiteral("cd"));
    EXPECT_EQ(t.first->Text() + t.third->Text(), QString());
}
