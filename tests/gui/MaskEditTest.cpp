// The edit whose window is ours: keys, mouse and clipboard operations are the control's messages
// first, and the hosted text field sees them only through the default handler.
#include "platform/gui/Forms.h"
#include "platform/gui/StdCtrls.h"
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <functional>

namespace {
// Swallows what its filters name, and logs what its window procedure saw.
class FilteringEdit : public TMaskEdit {
public:
    using TMaskEdit::TMaskEdit;
    QList<UINT> seen;
    QChar dropChar;
    QList<UINT> dropMessages;
    void WndProc(TMessage& m) override
    {
        if (m.Msg == WM_CHAR || m.Msg == WM_KEYDOWN || m.Msg == WM_LBUTTONDOWN || (m.Msg >= WM_CUT && m.Msg <= WM_UNDO))
            seen << m.Msg;
        if (m.Msg == WM_CHAR && QChar(char16_t(m.WParam)) == dropChar)
            return;
        if (dropMessages.contains(m.Msg))
            return;
        TMaskEdit::WndProc(m);
    }
};

void typeText(QWindow* win, const QString& text)
{
    for (QChar c : text)
        QTest::keyClick(win, c.toLatin1());
}

// A form with one filtering edit, shown.
struct EditForm {
    TForm form;
    FilteringEdit* edit;
    QWindow* win;
    EditForm()
    {
        form.SetBounds(0, 0, 200, 80);
        edit = new FilteringEdit(&form);
        edit->SetParent(&form);
        edit->SetBounds(10, 10, 150, 24);
        form.Show();
        win = form.Handle()->windowHandle();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(win));
    }
};
}  // namespace

TEST(MaskEdit, TypingPassesTheWindowProcedureFirst)
{
    EditForm f;
    FilteringEdit* edit = f.edit;
    QWindow* win = f.win;
    // A click on the field focuses it, and the control hears the click first.
    QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(40, 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->Focused(); }));
    EXPECT_TRUE(edit->seen.contains(WM_LBUTTONDOWN));
    EXPECT_TRUE(edit->LineEdit()->hasFocus());

    // A character that a WM_CHAR handler swallows never reaches the text.
    edit->dropChar = QLatin1Char('x');
    typeText(win, QStringLiteral("axbx"));
    EXPECT_EQ(edit->Text(), "ab");
    QTest::keyClick(win, Qt::Key_Backspace);
    EXPECT_EQ(edit->Text(), "a");
    edit->seen.clear();
    QTest::keyClick(win, Qt::Key_C);
    EXPECT_EQ(edit->seen, (QList<UINT>{WM_KEYDOWN, WM_CHAR}));
    EXPECT_EQ(edit->Text(), "ac");
    // Keys without a character (moving the cursor) reach the field through the default handler.
    QTest::keyClick(win, Qt::Key_Home);
    typeText(win, QStringLiteral("z"));
    EXPECT_EQ(edit->Text(), "zac");

    // A swallowed WM_KEYDOWN keeps its key from the field, Delete included.
    edit->dropMessages = {WM_KEYDOWN};
    QTest::keyClick(win, Qt::Key_Delete);
    typeText(win, QStringLiteral("q"));
    EXPECT_EQ(edit->Text(), "zac");
    edit->dropMessages.clear();
    QTest::keyClick(win, Qt::Key_Delete);
    EXPECT_EQ(edit->Text(), "zc");

    // Ctrl+A takes the whole text; Backspace then clears it.
    QTest::keyClick(win, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(edit->SelLength(), 2);
    QTest::keyClick(win, Qt::Key_Backspace);
    EXPECT_EQ(edit->Text(), "");
}

TEST(MaskEdit, ClipboardKeysAndCallsAreMessagesAFilterCanDrop)
{
    EditForm f;
    FilteringEdit* edit = f.edit;
    QWindow* win = f.win;
    edit->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->Focused(); }));
    edit->SetText(QStringLiteral("hello world"));

    struct Case { const char* what; std::function<void()> act; UINT msg; bool dropped; const char* text; };
    auto keys = [win](Qt::Key k, Qt::KeyboardModifiers m) { return [win, k, m] { QTest::keyClick(win, k, m); }; };
    auto selectWorld = [edit] { edit->SetSelStart(6); edit->SetSelLength(5); };
    const std::vector<Case> cases = {
        {"Ctrl+X dropped", [&] { selectWorld(); keys(Qt::Key_X, Qt::ControlModifier)(); }, WM_CUT, true, "hello world"},
        {"Ctrl+X", [&] { selectWorld(); keys(Qt::Key_X, Qt::ControlModifier)(); }, WM_CUT, false, "hello "},
        {"Ctrl+Z", keys(Qt::Key_Z, Qt::ControlModifier), WM_UNDO, false, "hello world"},
        {"Shift+Insert dropped", keys(Qt::Key_Insert, Qt::ShiftModifier), WM_PASTE, true, "hello world"},
        {"Ctrl+V", [&] {
             QGuiApplication::clipboard()->setText(QStringLiteral("CLIP"));  // the cut above took it
             selectWorld();
             keys(Qt::Key_V, Qt::ControlModifier)();
         }, WM_PASTE, false, "hello CLIP"},
        {"ClearSelection dropped", [&] { edit->SetSelStart(0); edit->SetSelLength(6); edit->ClearSelection(); }, WM_CLEAR, true, "hello CLIP"},
        {"ClearSelection", [&] { edit->SetSelStart(0); edit->SetSelLength(6); edit->ClearSelection(); }, WM_CLEAR, false, "CLIP"},
        {"Undo dropped", [&] { edit->Undo(); }, WM_UNDO, true, "CLIP"},
        {"CutToClipboard", [&] { edit->SelectAll(); edit->CutToClipboard(); }, WM_CUT, false, ""},
        {"PasteFromClipboard", [&] { edit->PasteFromClipboard(); edit->PasteFromClipboard(); }, WM_PASTE, false, "CLIPCLIP"},
    };
    for (const Case& c : cases) {
        edit->seen.clear();
        edit->dropMessages = c.dropped ? QList<UINT>{c.msg} : QList<UINT>{};
        c.act();
        EXPECT_TRUE(edit->seen.contains(c.msg)) << c.what;
        EXPECT_EQ(edit->Text(), QString::fromLatin1(c.text)) << c.what;
    }
}

TEST(MaskEdit, TheFieldSitsOnTheClientRectangle)
{
    // A window procedure that keeps a frame of its own: 3 pixels around, 20 at the right.
    class Framed : public TMaskEdit {
    public:
        using TMaskEdit::TMaskEdit;
        void WndProc(TMessage& m) override
        {
            if (m.Msg == WM_NCCALCSIZE && m.WParam) {
                auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(m.LParam);
                p->rgrc[0].Left += 3;
                p->rgrc[0].Top += 3;
                p->rgrc[0].Right -= 20;
                p->rgrc[0].Bottom -= 3;
                return;
            }
            TMaskEdit::WndProc(m);
        }
    };
    TForm form;
    auto* edit = new Framed(&form);
    edit->SetParent(&form);
    edit->SetBounds(0, 0, 120, 26);
    edit->SetBorderStyle(bsNone_);
    form.Show();
    EXPECT_EQ(edit->LineEdit()->geometry(), QRect(3, 3, 97, 20));
    EXPECT_FALSE(edit->LineEdit()->hasFrame());
    edit->SetWidth(150);
    EXPECT_EQ(edit->LineEdit()->geometry(), QRect(3, 3, 127, 20));
    EXPECT_EQ(edit->ClientWidth(), 127);
}

TEST(MaskEdit, CharCaseTurnsTypedPastedAndSetText)
{
    EditForm f;
    FilteringEdit* edit = f.edit;
    QWindow* win = f.win;
    edit->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->Focused(); }));
    struct Case { TEditCharCase charCase; const char* typed; const char* set; const char* pasted; };
    const Case cases[] = {
        {ecUpperCase, "aB", "Mixed \xc3\xa4", "MIXED \xc3\x84" "AB" "PASTE"},
        {ecLowerCase, "aB", "Mixed \xc3\xa4", "mixed \xc3\xa4" "ab" "paste"},
        {ecNormal, "aB", "Mixed \xc3\xa4", "Mixed \xc3\xa4" "aB" "PaStE"},
    };
    for (const Case& c : cases) {
        edit->SetCharCase(c.charCase);
        edit->SetText(QString::fromUtf8(c.set));
        edit->SetSelStart(int(edit->Text().size()));
        typeText(win, QString::fromLatin1(c.typed));
        QGuiApplication::clipboard()->setText(QStringLiteral("PaStE"));
        edit->SetSelStart(int(edit->Text().size()));
        edit->PasteFromClipboard();
        EXPECT_EQ(edit->Text(), QString::fromUtf8(c.pasted)) << c.charCase;
    }
    // Choosing a case turns the text that is there already.
    edit->SetText(QStringLiteral("Some Text"));
    edit->SetCharCase(ecUpperCase);
    EXPECT_EQ(edit->Text(), "SOME TEXT");
    edit->SetCharCase(ecLowerCase);
    EXPECT_EQ(edit->Text(), "some text");
}

// A character outside the basic plane is two UTF-16 units: where the maximum length falls between
// them, the whole character stays out, whether it is set, pasted, or typed (an input method's
// commit, as an emoji picker sends it). Half of it would reach the file name and the tags.
TEST(MaskEdit, TheMaximumLengthNeverCutsACharacterInTwo)
{
    EditForm f;
    FilteringEdit* edit = f.edit;
    edit->SetMaxLength(5);
    edit->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->Focused(); }));
    const QString fire = QString::fromUtf8("\U0001F525");
    struct Case { const char* name; QString before; std::function<void()> enter; QString after; };
    const Case cases[] = {
        {"set", {}, [&] { edit->SetText("abcd" + fire + "e"); }, "abcd"},
        {"set, fits", {}, [&] { edit->SetText("abc" + fire); }, "abc" + fire},
        {"pasted", "abcd", [&] {
             QGuiApplication::clipboard()->setText(fire + "x");
             edit->PasteFromClipboard();
         }, "abcd"},
        {"typed", "abcd", [&] {
             QInputMethodEvent commit;
             commit.setCommitString(fire);
             QApplication::sendEvent(edit->LineEdit(), &commit);
         }, "abcd"},
        {"typed, fits", "abc", [&] {
             QInputMethodEvent commit;
             commit.setCommitString(fire);
             QApplication::sendEvent(edit->LineEdit(), &commit);
         }, "abc" + fire},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit->SetText(c.before);
        edit->SetSelStart(int(c.before.size()));
        c.enter();
        EXPECT_EQ(edit->Text(), c.after);
    }
    // The case still turns what enters.
    edit->SetCharCase(ecUpperCase);
    edit->SetText("ab" + fire + "c");
    EXPECT_EQ(edit->Text(), "AB" + fire + "C");
}

// An edit the focus left draws no caret, also when it kept a selection (a field that selects
// all of its text as it gets the focus): it looks like a twin that never had the focus. The kept
// selection was once put back after the focus had gone, and that brought the caret back for good.
TEST(MaskEdit, AnEditTheFocusLeftDrawsNoCaret)
{
    EditForm f;
    f.form.SetBounds(0, 0, 200, 140);
    FilteringEdit* edit = f.edit;
    auto* twin = new TMaskEdit(&f.form);
    twin->SetParent(&f.form);
    twin->SetBounds(edit->Left(), 80, edit->Width(), edit->Height());
    auto* other = new TMaskEdit(&f.form);
    other->SetParent(&f.form);
    other->SetBounds(10, 40, 150, 24);
    const QString text = QStringLiteral("hello world");
    edit->SetText(text);
    twin->SetText(text);
    twin->SetSelStart(int(text.size()));
    for (int selLength : {0, int(text.size())}) {
        SCOPED_TRACE(selLength);
        edit->SetFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return edit->Focused(); }));
        edit->SetSelStart(int(text.size()) - selLength);
        edit->SetSelLength(selLength);
        other->SetFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return other->Focused(); }));
        EXPECT_EQ(edit->SelLength(), selLength);
        const QImage left = edit->LineEdit()->grab().toImage(), never = twin->LineEdit()->grab().toImage();
        ASSERT_EQ(left.size(), never.size());
        int differing = 0;
        for (int y = 0; y < left.height(); ++y)
            for (int x = 0; x < left.width(); ++x)
                differing += left.pixel(x, y) != never.pixel(x, y);
        EXPECT_EQ(differing, 0) << "the edit the focus left looks different from one that never had it";
    }
}

TEST(MaskEdit, SelectionOutlivesTheFocusAndShowsOnlyWithoutHideSelection)
{
    EditForm f;
    FilteringEdit* edit = f.edit;
    auto* other = new TMaskEdit(&f.form);
    other->SetParent(&f.form);
    other->SetBounds(10, 40, 150, 24);
    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    // The pixels of the selection's colour in the edit's picture.
    auto highlighted = [&] {
        const QImage img = edit->LineEdit()->grab().toImage();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixelColor(x, y) == highlight;
        return n;
    };
    edit->SetText(QStringLiteral("hello world"));
    for (bool hide : {true, false}) {
        edit->SetHideSelection(hide);
        edit->SetFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return edit->Focused(); }));
        edit->SetSelStart(6);
        edit->SetSelLength(5);
        EXPECT_GT(highlighted(), 20) << hide;
        other->SetFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return other->Focused(); }));
        EXPECT_EQ(edit->SelStart(), 6) << hide;
        EXPECT_EQ(edit->SelLength(), 5) << hide;
        EXPECT_EQ(edit->SelText(), "world") << hide;
        if (hide)
            EXPECT_EQ(highlighted(), 0);
        else
            EXPECT_GT(highlighted(), 20);
    }
    // Switching it while the focus is elsewhere shows or hides the kept selection at once.
    edit->SetHideSelection(true);
    EXPECT_EQ(highlighted(), 0);
}

TEST(MaskEdit, EditMaskTakesOnlyWhatItsPlacesAllow)
{
    struct Case {
        const char* mask;
        const char* typed;
        const char* editText;  // as the field shows it
        const char* text;      // Text
        bool complete;
    };
    const Case cases[] = {
        {"!99/99/0000;1;_", "12252024", "12/25/2024", "12/25/2024", true},
        {"!99/99/0000;0;_", "1225x2024", "12/25/2024", "12252024", true},
        {"00-00;1;_", "1a2", "12-__", "12-", false},
        {">LL-00;0;*", "ab1", "AB-1*", "AB1", false},
        {">LL-00;0;*", "ab12", "AB-12", "AB12", true},
        {"<>l\\L0;1;_", "Q7", "QL7", "QL7", true},
        {"(000) 000", "5551234", "(555) 123", "(555) 123", true},
        {"", "a-1", "a-1", "a-1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        EditForm f;
        f.edit->SetEditMask(QString::fromUtf8(c.mask));
        EXPECT_EQ(f.edit->EditMask(), QString::fromUtf8(c.mask));
        QTest::mouseClick(f.win, Qt::LeftButton, {}, QPoint(20, 20));
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.edit->Focused(); }));
        QTest::keyClick(f.win, Qt::Key_Home);
        typeText(f.win, QString::fromUtf8(c.typed));
        EXPECT_EQ(f.edit->EditText(), QString::fromUtf8(c.editText));
        EXPECT_EQ(f.edit->Text(), QString::fromUtf8(c.text));
        EXPECT_EQ(f.edit->IsMaskedTextComplete(), c.complete);
        EXPECT_TRUE(f.edit->seen.contains(WM_CHAR)) << "the characters came through the window procedure";
    }
}

TEST(MaskEdit, ImeModeIsWhatTheInputMethodIsTold)
{
    // The desktop's input method asks the focused field with an input-method query: whether it
    // takes composed text at all, and which text it prefers.
    EditForm f;
    QTest::mouseClick(f.win, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.edit->Focused(); }));
    const auto ask = [&] {
        QInputMethodQueryEvent q(Qt::ImEnabled | Qt::ImHints);
        QCoreApplication::sendEvent(QGuiApplication::focusObject(), &q);
        return std::pair(q.value(Qt::ImEnabled).toBool(), Qt::InputMethodHints(q.value(Qt::ImHints).toInt()));
    };
    EXPECT_EQ(QGuiApplication::focusObject(), f.edit->LineEdit());
    struct Case { TImeMode mode; bool enabled; Qt::InputMethodHints hint; };
    const Case cases[] = {
        {imDontCare, true, Qt::ImhNone},
        {imDisable, false, Qt::ImhNone},
        {imClose, true, Qt::ImhLatinOnly},
        {imSAlpha, true, Qt::ImhPreferLatin},
        {imAlpha, true, Qt::ImhPreferLatin},
        {imHira, true, Qt::ImhNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        f.edit->SetImeMode(c.mode);
        EXPECT_EQ(f.edit->ImeMode(), c.mode);
        const auto [enabled, hints] = ask();
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(hints & (Qt::ImhLatinOnly | Qt::ImhPreferLatin), c.hint);
    }
    // A field made after the mode was chosen gets it too.
    auto* later = new TMaskEdit(&f.form);
    later->SetImeMode(imDisable);
    later->SetParent(&f.form);
    EXPECT_FALSE(later->LineEdit()->testAttribute(Qt::WA_InputMethodEnabled));
    later->SetImeName(QStringLiteral("Japanese"));
    EXPECT_EQ(later->ImeName(), "Japanese");
}
