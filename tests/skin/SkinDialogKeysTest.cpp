// Keys in a dialog of skinned controls, typed through the window as the window system delivers
// them: which control a letter presses, whatever has the focus (buttons answer Alt+letter only;
// a plain letter is the focused control's), and the drop-down box's own keys (F4, Alt+Down,
// Alt+Up; Escape and Enter while its list is open) against the dialog's OK and Cancel.
#include "ControlFixture.h"
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinEdits.h"
#include "support/QtPrint.h"
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using namespace ControlFixture;

namespace {
// The form shown and active: the window system's late activation would move the focus (and close
// an open list) in the middle of a case.
QWindow* ShowActive(TForm& Form)
{
    QWindow* w = ShowForm(Form);
    Form.Handle()->activateWindow();
    for (int i = 0; i < 100 && !Form.Active(); ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_TRUE(Form.Active());
    return w;
}

// A key as the window system hands it to the focused widget, without running the event loop: the
// offscreen platform activates every window it shows (the drop-down list too, which the X server
// does not), and that activation would close the list.
void key(Qt::Key K, Qt::KeyboardModifiers M = Qt::NoModifier, const QString& Text = QString())
{
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    QKeyEvent down(QEvent::KeyPress, K, M, Text);
    QCoreApplication::sendEvent(to, &down);
    QKeyEvent up(QEvent::KeyRelease, K, M, Text);
    if (QApplication::focusWidget())
        QCoreApplication::sendEvent(QApplication::focusWidget(), &up);
}

// A focusable control that takes no characters, as the page view and other hosted views are to
// the dialog keys.
class Page : public TCustomControl {
public:
    explicit Page(TComponent* o) : TCustomControl(o) { SetTabStop(true); }
    QString typed;
    void KeyPress(QChar& Key) override { typed += Key; }
};

struct Dialog {
    TForm form;
    TspSkinButton* ok;
    TspSkinSpeedButton* clear;
    TspSkinCheckRadioBox* check;
    TspSkinEdit* edit;
    TspSkinListBox* list;
    Page* page;
    int oks = 0, clears = 0;
    Dialog()
    {
        form.SetBounds(80, 80, 420, 260);
        ok = new TspSkinButton(&form);
        ok->SetParent(&form);
        ok->SetBounds(10, 10, 75, 25);
        ok->SetCaption("&OK");
        ok->OnClick = [this](TObject*) { ++oks; };
        clear = new TspSkinSpeedButton(&form);
        clear->SetParent(&form);
        clear->SetBounds(100, 10, 100, 25);
        clear->SetCaption("Clear &Completed");
        clear->OnClick = [this](TObject*) { ++clears; };
        check = new TspSkinCheckRadioBox(&form);
        check->SetParent(&form);
        check->SetBounds(210, 10, 120, 20);
        check->SetCaption("&Auto rename");
        edit = new TspSkinEdit(&form);
        edit->SetParent(&form);
        edit->SetBounds(10, 50, 150, 22);
        list = new TspSkinListBox(&form);
        list->SetParent(&form);
        list->SetBounds(10, 80, 150, 100);
        for (const char* t : {"apple", "cherry", "orange"})
            list->Items()->Add(QString::fromLatin1(t));
        page = new Page(&form);
        page->SetParent(&form);
        page->SetBounds(200, 80, 150, 100);
    }
};
}  // namespace

TEST(DialogKeys, PlainLettersAreTheFocusedControlsAndAltLettersPressTheButtons)
{
    Dialog d;
    ShowActive(d.form);
    enum Target { None, Ok, Clear, Check };
    struct Key {
        Qt::Key key;
        bool alt;
        const char* text;
        Target presses;
    };
    const Key keys[] = {
        {Qt::Key_O, false, "o", None}, {Qt::Key_C, false, "c", None}, {Qt::Key_A, false, "a", None},
        {Qt::Key_O, false, "O", None},  // Shift+O is still a plain letter
        {Qt::Key_O, true, "o", Ok},     {Qt::Key_C, true, "c", Clear}, {Qt::Key_A, true, "a", Check},
    };
    struct Focus {
        const char* name;
        TWinControl* control;
    };
    const Focus focuses[] = {
        {"the OK button", d.ok}, {"the check box", d.check}, {"an edit", d.edit},
        {"a list", d.list->ListBox}, {"a page", d.page},
    };
    for (const Focus& f : focuses) {
        for (const Key& k : keys) {
            SCOPED_TRACE(std::string(f.name) + (k.alt ? " Alt+" : " ") + k.text);
            d.oks = d.clears = 0;
            d.check->SetChecked(false);
            d.edit->SetText(QString());
            d.page->typed.clear();
            f.control->SetFocus();
            QCoreApplication::processEvents();
            ASSERT_TRUE(f.control->Focused());
            key(k.key, k.alt ? Qt::AltModifier : Qt::NoModifier, QString::fromLatin1(k.text));
            EXPECT_EQ(d.oks, k.presses == Ok ? 1 : 0);
            EXPECT_EQ(d.clears, k.presses == Clear ? 1 : 0);
            EXPECT_EQ(d.check->Checked(), k.presses == Check);
            // A plain letter reaches the focused control as a character.
            if (!k.alt && f.control == d.edit) {
                EXPECT_EQ(d.edit->Text().toLower(), QString::fromLatin1(k.text).toLower());
            }
            if (!k.alt && f.control == d.page) {
                EXPECT_EQ(d.page->typed.toLower(), QString::fromLatin1(k.text).toLower());
            }
        }
    }
}

// A shown, active dialog with a drop-down box of five entries (entry 1 chosen) that has the
// focus, a default OK and a Cancel, counting their clicks.
struct BoxDialog {
    explicit BoxDialog(TspSkinCustomComboBoxStyle style)
    {
        form.SetBounds(80, 80, 400, 200);
        cb = new TspSkinComboBox(&form);
        cb->SetParent(&form);
        cb->SetStyle(style);
        cb->SetBounds(10, 10, 150, 22);
        for (int i = 0; i < 5; ++i)
            cb->Items()->Add(QStringLiteral("item %1").arg(i));
        cb->SetItemIndex(1);
        auto* ok = new TspSkinButton(&form);
        ok->SetParent(&form);
        ok->SetBounds(10, 150, 75, 25);
        ok->OnClick = [this](TObject*) { ++oks; };
        auto* cancel = new TspSkinButton(&form);
        cancel->SetParent(&form);
        cancel->SetBounds(100, 150, 75, 25);
        cancel->SetCancel(true);
        cancel->OnClick = [this](TObject*) { ++cancels; };
        ShowActive(form);
        ok->SetDefault(true);
        cb->SetFocus();
        QCoreApplication::processEvents();
    }
    TForm form;
    TspSkinComboBox* cb = nullptr;
    int oks = 0, cancels = 0;
};

TEST(DialogKeys, TheDropDownKeysOpenAndCloseTheListAndStayOffTheDialogsButtons)
{
    enum Open { Closed, Opened };
    struct Case {
        const char* name;
        Open before;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool openAfter;
        int oks, cancels;
        int itemAfter;  // the box's entry afterwards (it starts at 1; an open list highlights 2)
    };
    const Case cases[] = {
        {"F4 opens", Closed, Qt::Key_F4, Qt::NoModifier, true, 0, 0, 1},
        {"Alt+Down opens", Closed, Qt::Key_Down, Qt::AltModifier, true, 0, 0, 1},
        {"Alt+Up leaves a closed box closed", Closed, Qt::Key_Up, Qt::AltModifier, false, 0, 0, 1},
        {"F4 closes, keeping the entry", Opened, Qt::Key_F4, Qt::NoModifier, false, 0, 0, 1},
        {"Alt+Up closes, keeping the entry", Opened, Qt::Key_Up, Qt::AltModifier, false, 0, 0, 1},
        {"Alt+Down closes an open one", Opened, Qt::Key_Down, Qt::AltModifier, false, 0, 0, 1},
        {"Escape closes the list, not the dialog", Opened, Qt::Key_Escape, Qt::NoModifier, false, 0, 0, 1},
        {"Escape on a closed box is the dialog's Cancel", Closed, Qt::Key_Escape, Qt::NoModifier, false, 0, 1, 1},
        {"Enter on a closed box is the dialog's OK", Closed, Qt::Key_Return, Qt::NoModifier, false, 1, 0, 1},
    };
    for (TspSkinCustomComboBoxStyle style : {spcbFixedStyle, spcbEditStyle}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (style == spcbEditStyle ? " (edit style)" : " (fixed)"));
            BoxDialog d(style);
            TspSkinComboBox* cb = d.cb;
            if (c.before == Opened) {
                cb->DropDown();
                ASSERT_TRUE(cb->IsPopupVisible());
                cb->ListBox()->SetItemIndex(2);
            }
            key(c.key, c.mods, c.key == Qt::Key_Escape ? QStringLiteral("\x1b") : c.key == Qt::Key_Return ? QStringLiteral("\r") : QString());
            EXPECT_EQ(cb->IsPopupVisible(), c.openAfter);
            EXPECT_EQ(d.oks, c.oks);
            EXPECT_EQ(d.cancels, c.cancels);
            EXPECT_EQ(cb->ItemIndex(), c.itemAfter);
            EXPECT_EQ(cb->Text(), QStringLiteral("item %1").arg(c.itemAfter));
            cb->CloseUp(false);
        }
    }
}

TEST(DialogKeys, EnterInTheOpenListPicksTheEntryAndPressesNothing)
{
    for (TspSkinCustomComboBoxStyle style : {spcbFixedStyle, spcbEditStyle}) {
        SCOPED_TRACE(style == spcbEditStyle ? "edit style" : "fixed");
        BoxDialog d(style);
        TspSkinComboBox* cb = d.cb;
        key(Qt::Key_F4);
        ASSERT_TRUE(cb->IsPopupVisible());
        key(Qt::Key_Down);
        key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        EXPECT_FALSE(cb->IsPopupVisible());
        EXPECT_EQ(cb->ItemIndex(), 2);
        EXPECT_EQ(cb->Text(), QStringLiteral("item 2"));
        EXPECT_EQ(d.oks, 0);
        // With the list closed, Enter is the dialog's OK again.
        key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        EXPECT_EQ(d.oks, 1);
    }
}

// A push button and a check box are no tab stops when made: they take the focus by a click, and
// Tab passes them by until CanFocused or TabStop is written (the dialogs of the program write
// TabStop for theirs).
TEST(DialogKeys, ButtonsAndCheckBoxesAreTabStopsOnlyOnceAsked)
{
    enum Write { Nothing, CanFocused, TabStop, CanFocusedOff };
    for (const Write w : {Nothing, CanFocused, TabStop, CanFocusedOff}) {
        SCOPED_TRACE(int(w));
        Dialog d;
        for (TspSkinButton* b : {d.ok})
            switch (w) {
            case Nothing: break;
            case CanFocused: b->SetCanFocused(true); break;
            case TabStop: b->SetTabStop(true); break;
            case CanFocusedOff: b->SetCanFocused(false); break;
            }
        switch (w) {
        case Nothing: break;
        case CanFocused: d.check->SetCanFocused(true); break;
        case TabStop: d.check->SetTabStop(true); break;
        case CanFocusedOff: d.check->SetCanFocused(false); break;
        }
        const bool stop = w == CanFocused || w == TabStop;
        EXPECT_EQ(d.ok->TabStop(), stop);
        EXPECT_EQ(d.check->TabStop(), stop);
        ShowActive(d.form);
        const QList<TWinControl*> stops = d.form.TabStops();
        EXPECT_EQ(stops.contains(d.ok), stop);
        EXPECT_EQ(stops.contains(d.check), stop);
        // Tab from the edit goes round the stops; it meets the button and the box only as stops.
        d.edit->SetFocus();
        QCoreApplication::processEvents();
        QList<TWinControl*> met;
        for (int i = 0; i < 8; ++i) {
            key(Qt::Key_Tab);
            for (TWinControl* c : {static_cast<TWinControl*>(d.ok), static_cast<TWinControl*>(d.check)})
                if (c->Focused() && !met.contains(c))
                    met << c;
        }
        EXPECT_EQ(met.size(), stop ? 2 : 0);
        // A click focuses either way, unless CanFocused is off.
        for (TWinControl* c : {static_cast<TWinControl*>(d.ok), static_cast<TWinControl*>(d.check)}) {
            d.edit->SetFocus();
            QCoreApplication::processEvents();
            c->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(5, 5));
            c->Perform(WM_LBUTTONUP, 0, MakeLParam(5, 5));
            EXPECT_EQ(c->Focused(), w != CanFocusedOff);
        }
    }
}
