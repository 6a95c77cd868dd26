// Where a form puts the keyboard: at its first show on its ActiveControl, or without one on its first
// tab stop; when it comes back (shown again, activated again) on the field that had it when it went.
#include "platform/gui/Forms.h"
#include "platform/gui/StdCtrls.h"
#include "support/QtPrint.h"
#include "support/Wait.h"
#include <QApplication>
#include <QTest>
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
};

// The name of the form's control that has the keyboard, "" for none (the form's own window
// counts as none: typing goes nowhere).
QString keyboardIn(ThreeEdits& t)
{
    QWidget* f = QApplication::focusWidget();
    for (TEdit* e : {t.first, t.second, t.third})
        if (f && (f == e->Handle() || e->Handle()->isAncestorOf(f)))
            return e->Name();
    return QString();
}

bool keyboardComesTo(ThreeEdits& t, const QString& name)
{
    return WaitUntil([&] { return keyboardIn(t) == name; }, 5000);
}
}  // namespace

TEST(FormFocus, TheFirstShowGivesTheKeyboardToTheActiveControlElseTheFirstTabStop)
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
        ASSERT_TRUE(WaitUntil([&] { return t.active(); }));
        EXPECT_TRUE(keyboardComesTo(t, c.expected)) << "it went to '" << keyboardIn(t).toStdString() << "'";
        // A key typed now lands in that control.
        QWidget* f = QApplication::focusWidget();
        ASSERT_NE(f, nullptr);
        QTest::keyClicks(f, QStringLiteral("ab"));
        EXPECT_EQ(t.byName(c.expected)->Text(), QStringLiteral("ab"));
    }
}

TEST(FormFocus, AFormThatComesBackGivesTheKeyboardToTheControlThatHadIt)
{
    QWidget other;
    other.setGeometry(500, 40, 100, 100);
    other.show();
    // How the form leaves and comes back.
    const std::pair<const char*, std::function<void(ThreeEdits&)>> ways[] = {
        {"hidden and shown again",
         [&other](ThreeEdits& t) {
             t.form.Hide();
             ASSERT_TRUE(WaitUntil([&] { return !t.active(); }));
             // Another window takes the activation meanwhile, as the desktop gives it on.
             other.activateWindow();
             ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &other; }));
             t.form.Show();
             t.form.Handle()->activateWindow();
         }},
        {"deactivated and activated again",
         [&other](ThreeEdits& t) {
             other.activateWindow();
             ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &other; }));
             t.form.Handle()->activateWindow();
         }},
        {"deactivated, hidden, shown and activated",
         [&other](ThreeEdits& t) {
             other.activateWindow();
             ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &other; }));
             t.form.Hide();
             t.form.Show();
             t.form.Handle()->activateWindow();
         }},
    };
    for (const auto& [way, leaveAndComeBack] : ways) {
        SCOPED_TRACE(way);
        ThreeEdits t;
        t.form.SetActiveControl(t.first);
        t.form.Show();
        ASSERT_TRUE(WaitUntil([&] { return t.active(); }));
        ASSERT_TRUE(keyboardComesTo(t, "first"));
        // The user moves on to another control than the active one, by the mouse.
        QTest::mouseClick(t.third->Handle(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        ASSERT_TRUE(keyboardComesTo(t, "third"));
        leaveAndComeBack(t);
        ASSERT_TRUE(WaitUntil([&] { return t.active(); }));
        EXPECT_TRUE(keyboardComesTo(t, "third")) << "it went to '" << keyboardIn(t).toStdString() << "'";
        // Twice: coming back does not forget it.
        leaveAndComeBack(t);
        ASSERT_TRUE(WaitUntil([&] { return t.active(); }));
        EXPECT_TRUE(keyboardComesTo(t, "third")) << "the second time it went to '" << keyboardIn(t).toStdString() << "'";
    }
}

TEST(FormFocus, AFieldThatIsGoneLeavesTheKeyboardToTheActiveControlOrTheFirstStop)
{
    QWidget other;
    other.setGeometry(500, 40, 100, 100);
    other.show();
    struct Case {
        bool activeControl;  // the form has one ("second")
        const char* expected;
    };
    const Case cases[] = {{true, "second"}, {false, "first"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.activeControl ? "with an active control" : "without one");
        ThreeEdits t;
        if (c.activeControl)
            t.form.SetActiveControl(t.second);
        t.form.Show();
        ASSERT_TRUE(WaitUntil([&] { return t.active(); }));
        QTest::mouseClick(t.third->Handle(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        ASSERT_TRUE(keyboardComesTo(t, "third"));
        other.activateWindow();
        ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &other; }));
        delete t.third;
        t.third = t.first;  // keyboardIn looks at the two left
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
    ASSERT_TRUE(WaitUntil([&] { return t.active(); }));
    QTest::mouseClick(t.second->Handle(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(keyboardComesTo(t, "second"));
    QTest::mouseClick(t.form.Handle(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 180));
    testsupport::RunEventsFor(100);
    EXPECT_EQ(keyboardIn(t), QStringLiteral("second"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
    EXPECT_EQ(t.second->Text(), QStringLiteral("x"));
}
