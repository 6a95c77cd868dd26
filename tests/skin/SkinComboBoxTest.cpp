// The combo box and its drop-down list: placement against the work area, the rows shown, the
// incremental search and page keys, the drag that scrolls the open list, the fade on the manual
// clock (also when the box closes or goes away while it runs), the clicks that close the list and
// the edit style's completion.
#include "ControlFixture.h"
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinScrollBar.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/core/WinApi.h"
#include "platform/rtl/Clock.h"
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace ControlFixture;

namespace {
struct Scene {
    TForm form;
    Scene() { form.SetBounds(100, 100, 400, 300); }
    TspSkinComboBox* combo(int count, int l = 10, int t = 10)
    {
        auto* c = new TspSkinComboBox(&form);
        c->SetParent(&form);
        c->SetBounds(l, t, 150, 20);
        for (int i = 0; i < count; ++i)
            c->Items()->Add(QStringLiteral("item %1").arg(i));
        return c;
    }
};

// The work area override lives as long as the test needs it.
struct WorkArea {
    explicit WorkArea(const TRect& R) { SetWorkAreaOverride(&R); }
    ~WorkArea() { SetWorkAreaOverride(nullptr); }
};

struct CursorAt {
    explicit CursorAt(TPoint P) { SetCursorPosOverride(&P); }
    void move(TPoint P) { SetCursorPosOverride(&P); }
    ~CursorAt() { SetCursorPosOverride(nullptr); }
};

TPoint screenOf(TControl* c, int x, int y) { return c->ClientToScreen(Point(x, y)); }
}  // namespace

TEST(SkinComboBox, TheListOpensBelowOrAboveAndIsNeverMovedSideways)
{
    struct Case {
        const char* name;
        int workBottomBelowCombo;  // the work area's bottom, measured from the combo box's bottom
        bool above;
    };
    const Case cases[] = {
        {"room below", 500, false},
        {"exactly enough room below", 3 * 20 + 4, false},
        {"one pixel short: above", 3 * 20 + 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        // Near the right edge of the screen: the list still starts at the box's left edge.
        TspSkinComboBox* cb = s.combo(3, 240);
        ShowForm(s.form);
        const TPoint bottomLeft = screenOf(cb, 0, cb->Height());
        WorkArea wa(Rect(0, 0, bottomLeft.X + 100, bottomLeft.Y + c.workBottomBelowCombo));
        cb->DropDown();
        ASSERT_TRUE(cb->IsPopupVisible());
        TspPopupListBox* list = cb->ListBox();
        EXPECT_EQ(list->Left(), bottomLeft.X);
        EXPECT_EQ(list->Height(), 3 * 20 + 4);
        if (c.above)
            EXPECT_EQ(list->Top() + list->Height(), screenOf(cb, 0, 0).Y);
        else
            EXPECT_EQ(list->Top(), bottomLeft.Y);
        cb->CloseUp(false);
    }
}

TEST(SkinComboBox, DropDownCountLimitsTheRows)
{
    struct Case {
        int items, count, rows;
    };
    for (const Case& c : {Case{11, 8, 8}, Case{3, 8, 3}, Case{11, 4, 4}}) {
        SCOPED_TRACE(testing::Message() << c.items << " items, DropDownCount " << c.count);
        Scene s;
        TspSkinComboBox* cb = s.combo(c.items);
        cb->SetDropDownCount(c.count);
        ShowForm(s.form);
        cb->DropDown();
        TspPopupListBox* list = cb->ListBox();
        EXPECT_EQ(list->Height(), list->CalcHeight(c.rows));
        EXPECT_EQ(list->ListBox->Height() / list->ListBox->ItemHeight(), c.rows);
        EXPECT_EQ(list->Width(), cb->Width());
        EXPECT_EQ(list->VBar() != nullptr, c.items > c.rows);
    }
}

TEST(SkinComboBox, NoItemsNoList)
{
    Scene s;
    TspSkinComboBox* cb = s.combo(0);
    int dropDowns = 0;
    cb->OnDropDown = [&](TObject*) { ++dropDowns; };
    ShowForm(s.form);
    cb->DropDown();
    EXPECT_FALSE(cb->IsPopupVisible());
    EXPECT_EQ(dropDowns, 0);
}

TEST(SkinComboBox, IncrementalSearchTiming)
{
    struct Key {
        int afterMs;  // time since the previous key
        char ch;
        int expected;  // ItemIndex after the key
    };
    struct Case {
        const char* name;
        bool autoComplete;
        QList<Key> keys;
    };
    // apple, banana, blueberry, cherry, bob
    const Case cases[] = {
        {"two letters within 500 ms search the pair from the top", true, {{0, 'b', 1}, {100, 'l', 2}}},
        {"499 ms still extend the filter", true, {{0, 'b', 1}, {499, 'o', 4}}},
        {"after 500 ms the filter restarts, searched after the current item", true, {{0, 'b', 1}, {100, 'l', 2}, {500, 'b', 4}}},
        {"a lone letter wraps around", true, {{0, 'c', 3}, {600, 'a', 0}}},
        {"without completion every letter alone, after the current item", false, {{0, 'b', 1}, {10, 'b', 2}, {10, 'b', 4}, {10, 'a', 0}}},
        {"no hit keeps the item", true, {{0, 'b', 1}, {10, 'x', 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TManualClock clock;
        Scene s;
        TspSkinComboBox* cb = s.combo(0);
        for (const char* t : {"apple", "banana", "blueberry", "cherry", "bob"})
            cb->Items()->Add(QString::fromLatin1(t));
        cb->SetAutoComplete(c.autoComplete);
        QWindow* w = ShowForm(s.form);
        cb->SetFocus();
        QCoreApplication::processEvents();
        int k = 0;
        for (const Key& key : c.keys) {
            clock.Advance(key.afterMs);
            QTest::keyClick(w, key.ch);
            EXPECT_EQ(cb->ItemIndex(), key.expected) << "key " << k++;
        }
        EXPECT_EQ(cb->Text(), cb->Items()->Strings(c.keys.last().expected));
    }
}

TEST(SkinComboBox, PageKeysAndArrowsCommit)
{
    struct Case {
        const char* name;
        int from;
        Qt::Key key;
        int to;
    };
    const Case cases[] = {
        {"Page Down from 0 moves DropDownCount - 1", 0, Qt::Key_PageDown, 7},
        {"Page Up from 10 moves DropDownCount + 1", 10, Qt::Key_PageUp, 1},
        {"Page Up stops at the first", 3, Qt::Key_PageUp, 0},
        {"Page Down stops at the last", 15, Qt::Key_PageDown, 19},
        {"Down", 4, Qt::Key_Down, 5},
        {"Up at the first stays", 0, Qt::Key_Up, 0},
        {"Right at the last stays", 19, Qt::Key_Right, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        TspSkinComboBox* cb = s.combo(20);
        cb->SetItemIndex(c.from);
        int clicks = 0;
        cb->OnClick = [&](TObject*) { ++clicks; };
        QWindow* w = ShowForm(s.form);
        cb->SetFocus();
        QCoreApplication::processEvents();
        QTest::keyClick(w, c.key);
        EXPECT_EQ(cb->ItemIndex(), c.to);
        EXPECT_EQ(cb->Text(), QStringLiteral("item %1").arg(c.to));
        EXPECT_EQ(clicks, c.from == c.to && c.key != Qt::Key_PageUp && c.key != Qt::Key_PageDown ? 0 : 1);
    }
}

// The edit style's one-item steps (Up and Down, the wheel) as messages to its editor: the ends,
// a box with nothing selected, an empty list, and the wheel over an open list (moves the list
// only).
TEST(SkinComboBox, EditStyleStepsStopAtTheEndsAndCommitOnlyWhileClosed)
{
    enum Input { Up, Down, WheelUp, WheelDown };
    struct Case {
        const char* name;
        int count, from;
        Input input;
        bool open;
        int to;          // the list's ItemIndex afterwards
        const char* text;
        int clicks;
    };
    const Case cases[] = {
        {"Down from the middle", 5, 2, Down, false, 3, "item 3", 1},
        {"Up from the middle", 5, 2, Up, false, 1, "item 1", 1},
        {"Up at the first stays", 5, 0, Up, false, 0, "item 0", 0},
        {"Down at the last stays", 5, 4, Down, false, 4, "item 4", 0},
        {"Down with none selected takes the first", 5, -1, Down, false, 0, "item 0", 1},
        {"Up with none selected takes the first", 5, -1, Up, false, 0, "item 0", 1},
        {"Up on an empty list does nothing", 0, -1, Up, false, -1, "typed", 0},
        {"Down on an empty list does nothing", 0, -1, Down, false, -1, "typed", 0},
        {"Wheel up on a closed box commits", 5, 2, WheelUp, false, 1, "item 1", 1},
        {"Wheel down on a closed box commits", 5, 2, WheelDown, false, 3, "item 3", 1},
        {"Wheel down on the open list moves the list only", 5, 2, WheelDown, true, 3, "item 2", 0},
        {"Wheel up at the first on the open list stays", 5, 0, WheelUp, true, 0, "item 0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        TspSkinComboBox* cb = s.combo(c.count);
        cb->SetStyle(spcbEditStyle);
        ShowForm(s.form);
        if (c.from >= 0)
            cb->SetItemIndex(c.from);
        else
            cb->SetText(QStringLiteral("typed"));
        if (c.open) {
            cb->DropDown();
            ASSERT_TRUE(cb->IsPopupVisible());
        }
        int clicks = 0;
        cb->OnClick = [&](TObject*) { ++clicks; };
        ASSERT_NE(cb->FEdit, nullptr);
        switch (c.input) {
        case Up: cb->FEdit->Perform(WM_KEYDOWN, VK_UP, 0); break;
        case Down: cb->FEdit->Perform(WM_KEYDOWN, VK_DOWN, 0); break;
        case WheelUp: cb->FEdit->Perform(WM_MOUSEWHEEL, WPARAM(120 << 16), 0); break;
        case WheelDown: cb->FEdit->Perform(WM_MOUSEWHEEL, WPARAM(std::uint32_t(-120) << 16), 0); break;
        }
        EXPECT_EQ(cb->ItemIndex(), c.to);
        EXPECT_EQ(cb->Text(), QString::fromLatin1(c.text));
        EXPECT_EQ(clicks, c.clicks);
    }
}

TEST(SkinComboBox, ItemIndexMinusOneKeepsTheText)
{
    Scene s;
    TspSkinComboBox* cb = s.combo(3);
    cb->SetItemIndex(1);
    ASSERT_EQ(cb->Text(), "item 1");
    cb->SetItemIndex(-1);
    EXPECT_EQ(cb->ItemIndex(), -1);
    EXPECT_EQ(cb->Text(), "item 1");
}

TEST(SkinComboBox, ADragBelowTheListScrollsToTheLastItemAndAReleaseOutsideRestores)
{
    TManualClock clock;
    Scene s;
    TspSkinComboBox* cb = s.combo(12);
    cb->SetItemIndex(2);
    ShowForm(s.form);
    const TRect b = cb->ButtonRect();
    const int bx = (b.Left + b.Right) / 2, by = (b.Top + b.Bottom) / 2;
    CursorAt cursor(screenOf(cb, bx, by));
    cb->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(bx, by));
    ASSERT_TRUE(cb->IsPopupVisible());
    TspListBox* inner = cb->ListBox()->ListBox;
    ASSERT_NE(cb->ListBox()->VBar(), nullptr);
    // Into the list: the row under the pointer is selected, the box still shows the committed one.
    const TPoint row4 = screenOf(inner, 5, 4 * inner->ItemHeight() + 5);
    cursor.move(row4);
    const TPoint inCombo = cb->ScreenToClient(row4);
    cb->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(inCombo.X, inCombo.Y));
    // The list opened with the committed item at its top.
    ASSERT_EQ(inner->TopIndex(), 2);
    EXPECT_EQ(cb->ListBox()->ItemIndex(), 6);
    // Below it: one item every 25 ms, up to the last.
    const TPoint below = screenOf(inner, 5, inner->Height() + 10);
    cursor.move(below);
    const TPoint belowInCombo = cb->ScreenToClient(below);
    cb->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(belowInCombo.X, belowInCombo.Y));
    EXPECT_EQ(cb->ListBox()->ItemIndex(), 6);
    clock.Advance(24);
    EXPECT_EQ(cb->ListBox()->ItemIndex(), 6);
    clock.Advance(1);
    EXPECT_EQ(cb->ListBox()->ItemIndex(), 7);
    clock.Advance(3 * 25);
    EXPECT_EQ(cb->ListBox()->ItemIndex(), 10);
    clock.Advance(20 * 25);
    EXPECT_EQ(cb->ListBox()->ItemIndex(), 11);
    EXPECT_EQ(cb->ItemIndex(), 11);
    EXPECT_EQ(cb->Text(), "item 2");
    // Released outside the list: the committed item comes back and the list closes.
    cb->Perform(WM_LBUTTONUP, 0, MakeLParam(belowInCombo.X, belowInCombo.Y));
    EXPECT_FALSE(cb->IsPopupVisible());
    EXPECT_EQ(cb->ItemIndex(), 2);
    EXPECT_EQ(cb->Text(), "item 2");
}

TEST(SkinComboBox, AReleaseOverTheListCommitsTheRow)
{
    Scene s;
    TspSkinComboBox* cb = s.combo(5);
    int clicks = 0, closeUps = 0;
    cb->OnClick = [&](TObject*) { ++clicks; };
    cb->OnCloseUp = [&](TObject*) { ++closeUps; };
    ShowForm(s.form);
    cb->DropDown();
    TspListBox* inner = cb->ListBox()->ListBox;
    const TPoint row3 = screenOf(inner, 5, 3 * inner->ItemHeight() + 5);
    CursorAt cursor(row3);
    inner->Perform(WM_MOUSEMOVE, 0, MakeLParam(5, 3 * inner->ItemHeight() + 5));
    inner->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(5, 3 * inner->ItemHeight() + 5));
    const TPoint inCombo = cb->ScreenToClient(row3);
    cb->Perform(WM_LBUTTONUP, 0, MakeLParam(inCombo.X, inCombo.Y));
    EXPECT_FALSE(cb->IsPopupVisible());
    EXPECT_EQ(cb->ItemIndex(), 3);
    EXPECT_EQ(cb->Text(), "item 3");
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(closeUps, 1);
}

TEST(SkinComboBox, TheFadeRisesInStepsOfAFifteenth)
{
    struct Case {
        int value;
        QList<int> alphas;  // after each 6 ms tick
    };
    QList<int> of200, of10;
    for (int a = 13; a < 200; a += 13)
        of200 << a;
    of200 << 200;
    for (int a = 1; a <= 10; ++a)
        of10 << a;
    for (const Case& c : {Case{200, of200}, Case{10, of10}}) {
        SCOPED_TRACE(c.value);
        TManualClock clock;
        Scene s;
        TspSkinComboBox* cb = s.combo(3);
        cb->SetListBoxAlphaBlend(true);
        cb->SetListBoxAlphaBlendAnimation(true);
        cb->SetListBoxAlphaBlendValue(c.value);
        ShowForm(s.form);
        cb->DropDown();
        EXPECT_EQ(cb->ListBox()->Alpha(), 0);
        QList<int> seen;
        for (int i = 0; i < c.alphas.size() + 2; ++i) {
            clock.Advance(6);
            if (seen.isEmpty() || seen.last() != cb->ListBox()->Alpha())
                seen << cb->ListBox()->Alpha();
        }
        EXPECT_EQ(seen, c.alphas);
        EXPECT_FALSE(cb->ListBox()->Fading());
    }
}

TEST(SkinComboBox, ClosingOrFreeingDuringTheFadeIsSafe)
{
    struct Case {
        const char* name;
        bool free;
    };
    for (const Case& c : {Case{"closed", false}, Case{"freed", true}}) {
        SCOPED_TRACE(c.name);
        TManualClock clock;
        Scene s;
        QPointer<TspSkinComboBox> cb = s.combo(3);
        cb->SetListBoxAlphaBlend(true);
        cb->SetListBoxAlphaBlendAnimation(true);
        ShowForm(s.form);
        cb->DropDown();
        clock.Advance(3 * 6);
        ASSERT_EQ(cb->ListBox()->Alpha(), 39);
        if (c.free) {
            delete cb.data();
            EXPECT_EQ(clock.TimerCount(), 0);
            clock.Advance(200);
            EXPECT_TRUE(cb.isNull());
        } else {
            cb->CloseUp(false);
            EXPECT_FALSE(cb->ListBox()->Fading());
            clock.Advance(200);
            EXPECT_EQ(cb->ListBox()->Alpha(), 39);
            // Opening again starts a fresh fade from 0.
            cb->DropDown();
            EXPECT_EQ(cb->ListBox()->Alpha(), 0);
            clock.Advance(6);
            EXPECT_EQ(cb->ListBox()->Alpha(), 13);
        }
    }
}

TEST(SkinComboBox, ClicksElsewhereCloseTheListItsOwnScrollBarDoesNot)
{
    // Presses as the window system hands them to each control, without running the event loop in
    // between: the offscreen platform activates every window it shows (also one that never takes
    // the focus), which the X server does not; the real clicks are SkinRealInputTest's.
    struct Case {
        const char* name;
        bool editStyle;
    };
    for (const Case& c : {Case{"fixed style", false}, Case{"edit style", true}}) {
        SCOPED_TRACE(c.name);
        Scene s;
        TspSkinComboBox* cb = s.combo(12);
        if (c.editStyle)
            cb->SetStyle(spcbEditStyle);
        auto* label = new TLabel(&s.form);
        label->SetParent(&s.form);
        label->SetBounds(200, 150, 80, 16);
        label->SetCaption(QStringLiteral("A label"));
        ShowForm(s.form);
        cb->SetFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(s.form.Active());
        ASSERT_TRUE(s.form.ActiveControl() == cb || s.form.ActiveControl() == cb->FEdit);
        auto press = [](TControl* target, int x, int y) {
            target->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(x, y));
            target->Perform(WM_LBUTTONUP, 0, MakeLParam(x, y));
        };

        cb->DropDown();
        TspSkinScrollBar* bar = cb->ListBox()->VBar();
        ASSERT_NE(bar, nullptr);
        press(bar, bar->Width() / 2, bar->Height() - 5);
        EXPECT_TRUE(cb->IsPopupVisible()) << "the list's own bar";
        press(cb->ListBox(), 2, 2);
        EXPECT_TRUE(cb->IsPopupVisible()) << "the list's frame";
        press(label, 5, 5);
        EXPECT_FALSE(cb->IsPopupVisible()) << "the label";

        cb->DropDown();
        ASSERT_TRUE(cb->IsPopupVisible());
        press(&s.form, 300, 250);
        EXPECT_FALSE(cb->IsPopupVisible()) << "the empty form";
    }
}

TEST(SkinComboBox, EditStyleCompletesAPrefixOncePer200Ms)
{
    TManualClock clock;
    Scene s;
    TspSkinComboBox* cb = s.combo(0);
    cb->SetStyle(spcbEditStyle);
    for (const char* t : {"nova", "northern lights", "tide"})
        cb->Items()->Add(QString::fromLatin1(t));
    int clicks = 0;
    cb->OnClick = [&](TObject*) { ++clicks; };
    QWindow* w = ShowForm(s.form);
    cb->SetFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(cb->FEdit->Focused());
    QLineEdit* field = cb->FEdit->LineEdit();
    ASSERT_NE(field, nullptr);

    clock.Advance(1000);
    QTest::keyClick(w, 't');
    EXPECT_EQ(cb->Text(), "tide");
    EXPECT_EQ(field->selectedText(), "ide");
    EXPECT_EQ(cb->ItemIndex(), 2);
    EXPECT_EQ(clicks, 1);

    // A second completion within 200 ms does not run: the typed text stays as it is.
    cb->SetText(String());
    clock.Advance(100);
    QTest::keyClick(w, 'n');
    EXPECT_EQ(cb->Text(), "n");
    clock.Advance(200);
    QTest::keyClick(w, 'o');
    EXPECT_EQ(cb->Text(), "nova");
    EXPECT_EQ(field->selectedText(), "va");

    // Up and Down commit the neighbour and raise OnClick.
    const int before = clicks;
    QTest::keyClick(w, Qt::Key_Down);
    EXPECT_EQ(cb->Text(), "northern lights");
    EXPECT_EQ(cb->ItemIndex(), 1);
    QTest::keyClick(w, Qt::Key_Up);
    EXPECT_EQ(cb->Text(), "nova");
    EXPECT_EQ(clicks, before + 2);

    // A shortcut is no typing: Ctrl+A selects the whole text, which Backspace then clears.
    cb->SetText(QStringLiteral("nor"));
    clock.Advance(1000);
    QTest::keyClick(w, 'a', Qt::ControlModifier);
    EXPECT_EQ(cb->Text(), "nor");
    EXPECT_EQ(field->selectedText(), "nor");
    QTest::keyClick(w, Qt::Key_Backspace);
    EXPECT_EQ(cb->Text(), "");
    // The same when the text is a whole entry and Ctrl goes up before A (as a real keyboard may
    // send it): A's release is no typing either.
    cb->SetText(QStringLiteral("nova"));
    clock.Advance(1000);
    QTest::keyPress(w, Qt::Key_Control);
    QTest::keyPress(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyRelease(w, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyRelease(w, Qt::Key_A);
    EXPECT_EQ(field->selectedText(), "nova");
    QTest::keyClick(w, Qt::Key_Backspace);
    EXPECT_EQ(cb->Text(), "");
}

TEST(SkinComboBox, DefaultLookLayoutAndPressedButton)
{
    Scene s;
    TspSkinComboBox* cb = s.combo(3);
    cb->SetItemIndex(1);
    ShowForm(s.form);
    EXPECT_EQ(cb->ButtonRect(), Rect(150 - 19, 2, 150 - 2, 18));
    EXPECT_EQ(cb->ItemRect(), Rect(2, 2, 150 - 20, 18));
    QImage idle = Surface(cb);
    // The button's frame and face in the built-in look.
    EXPECT_TRUE(SkinKit::PixelIs(idle, 150 - 19, 2, Rgb(clBtnShadow)));
    EXPECT_TRUE(SkinKit::PixelIs(idle, 150 - 17, 4, Rgb(clBtnFace)));
    // Pressed on the button: the list opens and the button shows the pressed fill in a navy frame.
    cb->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(150 - 10, 10));
    ASSERT_TRUE(cb->IsPopupVisible());
    QImage pressed = Surface(cb);
    EXPECT_TRUE(SkinKit::PixelIs(pressed, 150 - 19, 2, Rgb(clNavy)));
    EXPECT_TRUE(SkinKit::PixelIs(pressed, 150 - 17, 4, Rgb(TColor(11899781))));
    // The shown item is drawn in the item area.
    EXPECT_FALSE(SkinKit::RectIs(pressed, QRect(4, 4, 60, 12), Rgb(clWindow)));
    cb->Perform(WM_LBUTTONUP, 0, MakeLParam(150 - 10, 10));
    EXPECT_TRUE(cb->IsPopupVisible()) << "a click on the button leaves the list open";
    EXPECT_FALSE(cb->ButtonDown());
    cb->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(150 - 10, 10));
    EXPECT_FALSE(cb->IsPopupVisible()) << "a second press closes it";
    cb->Perform(WM_LBUTTONUP, 0, MakeLParam(150 - 10, 10));
}

// The combo box hands its list's caption, caption alignment, fonts and skin switches on to the
// drop-down list: the open list shows the caption in the caption font, on the side asked for,
// and its rows in the list font.
TEST(SkinComboBox, ListSettingsReachTheDropDownList)
{
    const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 160, 0);
    auto count = [](const QImage& img, const QRect& r, QRgb c) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += (img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF);
        return n;
    };
    for (const TAlignment a : {taLeftJustify, taRightJustify}) {
        SCOPED_TRACE(a == taLeftJustify ? "left" : "right");
        Scene s;
        TspSkinComboBox* cb = s.combo(3);
        cb->SetListBoxCaptionMode(true);
        cb->SetListBoxCaption(QStringLiteral("Pick"));
        cb->SetListBoxCaptionAlignment(a);
        TFont captionFont;
        captionFont.SetColor(TColor(0x0000FF));
        captionFont.SetStyle(fsBold);
        cb->SetListBoxDefaultCaptionFont(&captionFont);
        TFont rowFont;
        rowFont.SetColor(TColor(0x00A000));
        cb->SetListBoxDefaultFont(&rowFont);
        cb->SetListBoxUseSkinItemHeight(false);
        cb->SetListBoxUseSkinFont(false);
        TspPopupListBox* list = cb->ListBox();
        EXPECT_EQ(list->Caption(), QStringLiteral("Pick"));
        EXPECT_EQ(list->Alignment(), a);
        EXPECT_FALSE(list->UseSkinItemHeight());
        EXPECT_FALSE(list->UseSkinFont());
        EXPECT_NE(cb->ListBoxDefaultFont(), &rowFont);  // copied, not kept
        ShowForm(s.form);
        cb->DropDown();
        const QImage img = Surface(static_cast<TWinControl*>(list));
        const int W = img.width();
        const int captionH = list->ListBox->Top();
        ASSERT_GT(captionH, 4);
        // The caption's text: its middle in the left third, or right of the list's middle.
        long sumX = 0;
        const int n = count(img, QRect(0, 0, W, captionH), red);
        for (int y = 0; y < captionH; ++y)
            for (int x = 0; x < W; ++x)
                if ((img.pixel(x, y) & 0xFFFFFF) == (red & 0xFFFFFF))
                    sumX += x;
        ASSERT_GT(n, 0);
        if (a == taLeftJustify)
            EXPECT_LT(sumX / n, W / 3);
        else
            EXPECT_GT(sumX / n, W / 2);
        EXPECT_GT(count(Surface(static_cast<TWinControl*>(list->ListBox)),
                        QRect(0, 0, list->ListBox->Width(), list->ListBox->Height()), green), 0);
        cb->CloseUp(false);
    }
}

// The list's width and row height, the owner drawing of the shown item and of the list's rows,
// the tool-button style and whether a press elsewhere may cancel the open list.
TEST(SkinComboBox, ListSizeOwnerDrawingToolButtonStyleAndCancelling)
{
    Scene s;
    TspSkinComboBox* cb = s.combo(3);
    cb->SetItemIndex(1);
    ShowForm(s.form);
    for (int width : {0, 230}) {
        SCOPED_TRACE(width);
        cb->SetListBoxWidth(width);
        cb->DropDown();
        EXPECT_EQ(cb->ListBox()->Width(), width ? width : cb->Width());
        cb->CloseUp(false);
    }
    for (int h : {20, 31}) {
        SCOPED_TRACE(h);
        cb->SetListBoxDefaultItemHeight(h);
        cb->DropDown();
        EXPECT_EQ(cb->ListBox()->ListBox->ItemHeight(), h);
        cb->CloseUp(false);
    }

    // Owner drawing: the handler is asked for the shown item and for every row, and draws them.
    QList<int> shown, rows;
    auto green = [](TCanvas* c, const TRect& r) {
        c->Brush()->SetColor(TColor(0x0000FF00));
        c->FillRect(r);
    };
    cb->OnComboBoxDrawItem = [&](TCanvas* c, int index, int w, int h, const TRect&, TOwnerDrawState) {
        shown << index;
        green(c, Rect(0, 0, w, h));
    };
    cb->SetOnListBoxDrawItem([&](TCanvas* c, int index, int w, int h, const TRect&, TOwnerDrawState) {
        rows << index;
        green(c, Rect(0, 0, w, h));
    });
    cb->Repaint();
    const QImage face = Surface(static_cast<TWinControl*>(cb));
    EXPECT_TRUE(shown.contains(1));
    EXPECT_TRUE(SkinKit::PixelIs(face, 20, 10, 0xFF00FF00));
    cb->DropDown();
    const QImage list = Surface(static_cast<TWinControl*>(cb->ListBox()->ListBox));
    EXPECT_TRUE(rows.contains(0) && rows.contains(2));
    EXPECT_TRUE(SkinKit::PixelIs(list, 20, 5, 0xFF00FF00));

    // Open, with the pointer away from the combo box: a press elsewhere may cancel it.
    EXPECT_TRUE(cb->CanCancelDropDown());
    cb->CloseUp(false);
    EXPECT_FALSE(cb->CanCancelDropDown());

    cb->SetStyle(spcbEditStyle);
    cb->SetToolButtonStyle(true);
    EXPECT_EQ(cb->Style(), spcbFixedStyle);
    EXPECT_FALSE(cb->UseSkinSize());
}
