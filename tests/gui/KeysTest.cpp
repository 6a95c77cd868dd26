// Keys as the class library dispatches them: dialog keys before the focused control's WM_KEYDOWN,
// dialog characters to the form, and CM_FOCUSCHANGED on every focus change.
#include "platform/gui/Forms.h"
#include "platform/gui/StdCtrls.h"
#include "support/QtPrint.h"
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {
void press(TWinControl* c, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(c->Handle(), &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(c->Handle(), &up);
}

// A focusable button that, like the skinned push button, clicks on Enter both as a dialog key
// (while focused) and in its own WM_KEYDOWN: reached once, it clicks once.
class ButtonLike : public TCustomControl {
public:
    explicit ButtonLike(TComponent* o) : TCustomControl(o) { SetTabStop(true); }
    int clicks = 0;
    QStringList* log = nullptr;
    UINT dlgCode = 0;
    bool wantSpecial = false;
    void WndProc(TMessage& m) override
    {
        switch (m.Msg) {
        case CM_DIALOGKEY:
            if (m.WParam == VK_RETURN && Focused()) {
                ++clicks;
                m.Result = 1;
                return;
            }
            break;
        case WM_KEYDOWN:
            if (log) *log << QStringLiteral("keydown %1").arg(m.WParam);
            if (m.WParam == VK_RETURN) {
                ++clicks;
                return;
            }
            break;
        case WM_CHAR:
            if (log) *log << QStringLiteral("char %1").arg(QChar(char16_t(m.WParam)));
            break;
        case WM_GETDLGCODE:
            m.Result = LRESULT(dlgCode);
            return;
        case CM_WANTSPECIALKEY:
            m.Result = wantSpecial ? 1 : 0;
            return;
        case CM_FOCUSCHANGED:
            if (log) *log << QStringLiteral("focus %1").arg(reinterpret_cast<TControl*>(m.LParam)->Name());
            break;
        default:
            break;
        }
        TCustomControl::WndProc(m);
    }
};

// Logs what reaches the form.
class LogForm : public TForm {
public:
    using TForm::TForm;
    QStringList log;
    LRESULT dialogCharAnswer = 0;
    void WndProc(TMessage& m) override
    {
        if (m.Msg == CM_DIALOGKEY)
            log << QStringLiteral("dialogkey %1 shift %2").arg(m.WParam).arg(KeyDataToShiftState(m.LParam));
        if (m.Msg == CM_DIALOGCHAR) {
            log << QStringLiteral("dialogchar %1 shift %2").arg(QChar(char16_t(m.WParam))).arg(KeyDataToShiftState(m.LParam));
            if (dialogCharAnswer) {
                m.Result = dialogCharAnswer;
                return;
            }
        }
        if (m.Msg == CM_FOCUSCHANGED)
            log << QStringLiteral("form focus %1").arg(reinterpret_cast<TControl*>(m.LParam)->Name());
        TForm::WndProc(m);
    }
};

struct KeyFixture : ::testing::Test {
    LogForm form;
    ButtonLike* a = nullptr;
    ButtonLike* b = nullptr;
    void SetUp() override
    {
        form.SetBounds(10, 10, 300, 200);
        a = new ButtonLike(&form);
        a->SetName("a");
        a->SetBounds(10, 10, 80, 30);
        a->SetParent(&form);
        b = new ButtonLike(&form);
        b->SetName("b");
        b->SetBounds(10, 60, 80, 30);
        b->SetParent(&form);
        form.Show();
        form.Handle()->activateWindow();
        for (int i = 0; i < 100 && !form.Active(); ++i)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
};
}  // namespace

TEST_F(KeyFixture, EnterOnAFocusedButtonReachesItOnceAsADialogKey)
{
    a->SetFocus();
    QStringList log;
    a->log = &log;
    form.log.clear();
    press(a, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(a->clicks, 1);
    EXPECT_EQ(form.log, QStringList({"dialogkey 13 shift 0"}));
    EXPECT_TRUE(log.isEmpty()) << log.join(", ").toStdString();

    // A control that wants the key (either way of saying so) gets it as WM_KEYDOWN instead.
    struct Case { UINT dlgCode; bool special; Qt::Key key; const char* keydown; };
    const Case cases[] = {
        {DLGC_WANTALLKEYS, false, Qt::Key_Return, "keydown 13"},
        {0, true, Qt::Key_Return, "keydown 13"},
        {DLGC_WANTARROWS, false, Qt::Key_Down, "keydown 40"},
        {DLGC_WANTTAB, false, Qt::Key_Tab, "keydown 9"},
    };
    for (const Case& c : cases) {
        a->dlgCode = c.dlgCode;
        a->wantSpecial = c.special;
        a->clicks = 0;
        log.clear();
        form.log.clear();
        press(a, c.key);
        EXPECT_TRUE(form.log.filter("dialogkey").isEmpty()) << c.keydown;
        EXPECT_EQ(log.value(0), QString::fromLatin1(c.keydown));
    }

    // Shift travels in the key data.
    a->dlgCode = 0;
    a->wantSpecial = false;
    form.log.clear();
    press(a, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(form.log.value(0), QStringLiteral("dialogkey 40 shift %1").arg(ssShift));
}

TEST_F(KeyFixture, AltLettersGoToTheFormAsDialogCharsPlainLettersToTheControl)
{
    a->SetFocus();
    QStringList log;
    a->log = &log;
    form.log.clear();
    press(a, Qt::Key_S, Qt::AltModifier, QStringLiteral("s"));
    EXPECT_EQ(form.log.filter("dialogchar"), QStringList({QStringLiteral("dialogchar S shift %1").arg(ssAlt)}));
    EXPECT_TRUE(log.filter("keydown").isEmpty());

    // A plain letter (or Shift+letter, or a digit) is the focused control's alone, whether it
    // wants characters or not: the form, where the buttons' accelerators are, never sees it, even
    // when something there would answer it.
    form.dialogCharAnswer = 1;
    struct Case { UINT dlgCode; Qt::Key key; Qt::KeyboardModifiers mods; const char* text; const char* chr; };
    const Case cases[] = {
        {0, Qt::Key_X, Qt::NoModifier, "x", "char x"},
        {0, Qt::Key_Y, Qt::ShiftModifier, "Y", "char Y"},
        {0, Qt::Key_7, Qt::NoModifier, "7", "char 7"},
        {DLGC_WANTCHARS, Qt::Key_Z, Qt::NoModifier, "z", "char z"},
    };
    for (const Case& c : cases) {
        a->dlgCode = c.dlgCode;
        log.clear();
        form.log.clear();
        press(a, c.key, c.mods, QString::fromLatin1(c.text));
        EXPECT_TRUE(form.log.filter("dialogchar").isEmpty()) << c.text << ": " << form.log.join(", ").toStdString();
        EXPECT_EQ(log.filter("char"), QStringList({QString::fromLatin1(c.chr)})) << c.text;
    }
    form.dialogCharAnswer = 0;
    a->dlgCode = 0;

    // A label's accelerator answers the dialog char: Alt+N focuses the label's control.
    auto* label = new TLabel(&form);
    label->SetParent(&form);
    label->SetCaption("&Next");
    label->SetFocusControl(b);
    press(a, Qt::Key_N, Qt::AltModifier, QStringLiteral("n"));
    EXPECT_TRUE(b->Focused());
}

TEST_F(KeyFixture, EveryFocusChangeBroadcastsFocusChanged)
{
    ASSERT_TRUE(form.Active());
    a->SetFocus();
    QStringList log;
    a->log = &log;  // a hears the broadcast for every control that gets the focus
    form.log.clear();
    b->SetFocus();
    EXPECT_EQ(form.log, QStringList({"form focus b"}));
    EXPECT_EQ(log, QStringList({"focus b"}));

    // By mouse.
    log.clear();
    form.log.clear();
    QTest::mouseClick(a->Handle(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(form.log, QStringList({"form focus a"}));
    EXPECT_EQ(log, QStringList({"focus a"}));
    EXPECT_TRUE(a->Focused());

    // By Tab (nobody answers the dialog key, so the window system moves the focus on).
    form.log.clear();
    QTest::keyClick(a->Handle(), Qt::Key_Tab);
    EXPECT_EQ(form.log.filter("form focus"), QStringList({"form focus b"}));
    EXPECT_TRUE(b->Focused());
}

namespace {
// A window inside a control that is no control of ours and keeps a focus of its own (as a hosted
// page does): it records why it got the keyboard, and can hand the keyboard on by the toolkit's
// own walk (as the page does past its last element).
class InnerWindow : public QWidget {
public:
    explicit InnerWindow(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    QList<Qt::FocusReason> reasons;
    bool PassOn(bool next) { return focusNextPrevChild(next); }

protected:
    void focusInEvent(QFocusEvent* e) override
    {
        reasons << e->reason();
        QWidget::focusInEvent(e);
    }
};
}  // namespace

TEST_F(KeyFixture, TabGivesTheFocusWithTheTabReasonAndAHostedWindowPassesItRoundTheFormsStops)
{
    ASSERT_TRUE(form.Active());
    // Reading order: a, host (between a and b), b.
    auto* host = new ButtonLike(&form);
    host->SetName("host");
    host->SetBounds(10, 35, 80, 20);
    host->SetParent(&form);
    b->SetTop(100);
    auto* inner = new InnerWindow(host->Handle());
    inner->setGeometry(0, 0, 80, 20);
    inner->show();
    host->Handle()->setFocusProxy(inner);
    ASSERT_EQ(form.TabStops(), QList<TWinControl*>({a, host, b}));

    a->SetFocus();
    inner->reasons.clear();
    QTest::keyClick(a->Handle(), Qt::Key_Tab);
    ASSERT_TRUE(inner->hasFocus());
    EXPECT_EQ(inner->reasons, QList<Qt::FocusReason>({Qt::TabFocusReason}));
    // The window hands the keyboard on forward: the form's next stop, not the toolkit's next
    // widget in the order of creation (b, then a fresh edit made after it).
    auto* made = new TEdit(&form);
    made->SetBounds(200, 10, 80, 20);
    made->SetParent(&form);
    made->SetTabStop(false);
    EXPECT_TRUE(inner->PassOn(true));
    EXPECT_TRUE(b->Focused());

    inner->reasons.clear();
    QTest::keyClick(b->Handle(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(inner->hasFocus());
    EXPECT_EQ(inner->reasons, QList<Qt::FocusReason>({Qt::BacktabFocusReason}));
    // And backward: the stop before it.
    EXPECT_TRUE(inner->PassOn(false));
    EXPECT_TRUE(a->Focused());
    EXPECT_FALSE(made->Focused());
}

TEST_F(KeyFixture, AKeyReachesAControlRightAfterItsChildHadOne)
{
    // Keys typed through the window, the way the window system delivers them. A key the edit
    // leaves to Qt climbs to its parents without being dispatched again; but a new key for the
    // parent, once the parent has the focus, is the parent's.
    auto* edit = new TEdit(&form);
    edit->SetParent(a);
    edit->SetBounds(2, 2, 60, 20);
    QStringList log;
    a->log = &log;
    edit->SetFocus();
    QWindow* win = form.Handle()->windowHandle();
    QTest::keyClick(win, Qt::Key_Q);
    EXPECT_EQ(edit->Text(), "q");
    QTest::keyClick(win, Qt::Key_F5);  // the edit does not take it: it climbs to a
    EXPECT_TRUE(log.filter("key").isEmpty()) << log.join(", ").toStdString();
    a->SetFocus();
    ASSERT_TRUE(a->Focused());
    QTest::keyClick(win, Qt::Key_W);
    EXPECT_EQ(log.filter("keydown"), QStringList({"keydown 87"}));
}

TEST_F(KeyFixture, AKeyHandledWhileAnotherIsDispatchedDoesNotMakeThatOneNewForTheParents)
{
    // The edit's handler takes another key before it returns (a message box it opened, closed by
    // a key of its own); the edit then leaves its key to Qt, which hands it up to the edit's
    // parent. That is still the edit's key, not a new one for the parent.
    auto* edit = new TEdit(&form);
    edit->SetParent(a);
    edit->SetBounds(2, 2, 60, 20);
    QStringList log, nested;
    a->log = &log;
    b->log = &nested;
    edit->OnKeyDown = [this](TObject*, int& Key, TShiftState) {
        if (Key == VK_F1 + 4)  // F5
            QTest::keyClick(b->Handle(), Qt::Key_Escape);
    };
    edit->SetFocus();
    QTest::keyClick(form.Handle()->windowHandle(), Qt::Key_F5);
    EXPECT_EQ(nested.filter("keydown"), QStringList({"keydown 27"}));
    EXPECT_TRUE(log.filter("key").isEmpty()) << log.join(", ").toStdString();
}
