// The list box drawn by us: its LB_* messages, selection by mouse and keys through the window,
// the scroll state that a skinned scroll bar reads, the wheel, and the item painting through
// CN_DRAWITEM.
#include "platform/gui/Forms.h"
#include "platform/gui/StdCtrls.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <unistd.h>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <vector>

namespace {
QWindow* shown(TForm& form)
{
    // Clicks and keys are sent to the form's QWindow, so the form has to be shown first: this
    // makes the window exist, and the wait lets it reach the screen before a test sends input or
    // reads pixels. The form keeps the window; callers only borrow the pointer.
    form.Show();
    QWindow* win = form.Handle()->windowHandle();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(win));
    return win;
}

// The form is the list's owner and its parent. With the default height of 84 and a 2 pixel edge at
// top and bottom, the client is 80 high and shows four rows of 20; tests that count pages pass 104
// to get five.
TListBox* makeList(TForm& form, const QStringList& items, int l = 10, int t = 10, int w = 120, int h = 84)
{
    auto* lb = new TListBox(&form);
    lb->SetParent(&form);
    lb->SetBounds(l, t, w, h);
    lb->SetItemHeight(20);
    for (const QString& s : items)
        lb->Items()->Add(s);
    return lb;
}

// "item 0", "item 1", ...
QStringList numbered(int n)
{
    QStringList items;
    for (int i = 0; i < n; ++i)
        items << QStringLiteral("item %1").arg(i);
    return items;
}

// The form's window point of an item's middle (the list's client starts inside its edge).
QPoint itemPoint(TListBox* lb, int i)
{
    // ItemRect is in the list's client coordinates, while the window wants the form's, so the
    // point goes through the screen. Item 2 of an unscrolled list at (10, 10): the middle is (10,
    // 50) in the client, which starts at (12, 12), giving (22, 62).
    const TRect r = lb->ItemRect(i);
    const TPoint p = GetParentForm(lb)->ScreenToClient(lb->ClientToScreen(Point(r.Left + 10, (r.Top + r.Bottom) / 2)));
    return QPoint(p.X, p.Y);
}
}  // namespace

TEST(ListBox, AnswersItsMessages)
{
    TForm form;
    TListBox* lb = makeList(form, {"pear", "apple", "Plum"});
    // The messages carry the address of a String in LParam, so the search texts need to be named
    // variables that outlive the table.
    const String plu = QStringLiteral("PLU"), apple = QStringLiteral("APPLE"), fig = QStringLiteral("fig");
    String text;
    TRect rect{};
    struct Case { const char* what; UINT msg; WPARAM w; LPARAM l; LRESULT result; };
    // The rows run in order on one list and build on each other: LB_SETCURSEL 1 sets what the next
    // rows read, and the delete comes last. A search starts after the index in WParam, so -1
    // begins at item 0, and 2 runs off the end and finds "apple" at 1.
    const std::vector<Case> cases = {
        {"count", LB_GETCOUNT, 0, 0, 3},
        {"text of item 2", LB_GETTEXT, 2, LPARAM(&text), 4},
        {"text past the end", LB_GETTEXT, 3, LPARAM(&text), LB_ERR},
        {"text length", LB_GETTEXTLEN, 1, 0, 5},
        {"prefix search from the top, any case", LB_FINDSTRING, WPARAM(-1), LPARAM(&plu), 2},
        {"exact search, any case", LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(&apple), 1},
        {"a search that finds nothing", LB_FINDSTRING, WPARAM(-1), LPARAM(&fig), LB_ERR},
        {"prefix search wraps around", LB_FINDSTRING, 2, LPARAM(&apple), 1},
        {"select item 1", LB_SETCURSEL, 1, 0, 1},
        {"selected item", LB_GETCURSEL, 0, 0, 1},
        {"item 1 selected", LB_GETSEL, 1, 0, 1},
        {"item 0 not selected", LB_GETSEL, 0, 0, 0},
        {"LB_SETSEL needs multi-selection", LB_SETSEL, 1, 0, LB_ERR},
        {"LB_GETSELCOUNT needs multi-selection", LB_GETSELCOUNT, 0, 0, LB_ERR},
        {"insert past the end", LB_INSERTSTRING, 9, LPARAM(&fig), LB_ERR},
        {"item height", LB_GETITEMHEIGHT, 0, 0, 20},
        {"a height of 0 is refused", LB_SETITEMHEIGHT, 0, 0, LB_ERR},
        {"height unchanged", LB_GETITEMHEIGHT, 0, 0, 20},
        {"rectangle of item 2", LB_GETITEMRECT, 2, LPARAM(&rect), 0},
        {"top index", LB_GETTOPINDEX, 0, 0, 0},
        {"clearing the selection answers LB_ERR", LB_SETCURSEL, WPARAM(-1), 0, LB_ERR},
        {"nothing selected", LB_GETCURSEL, 0, 0, LB_ERR},
        {"delete past the end", LB_DELETESTRING, 3, 0, LB_ERR},
        {"delete item 0, two remain", LB_DELETESTRING, 0, 0, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lb->Perform(c.msg, c.w, c.l), c.result) << c.what;
    // The failed LB_GETTEXT for item 3 was given the same String and must leave "Plum" in it. Item
    // 2 covers 40 to 60 at 20 pixels a row, over the whole client width, and the refused insert
    // has left no "fig" behind.
    EXPECT_EQ(text, "Plum");
    EXPECT_EQ(rect, Rect(0, 40, lb->ClientWidth(), 60));
    EXPECT_EQ(lb->Items()->Text(), "apple\r\nPlum\r\n");

    // A height below 1 is not taken through the property either.
    lb->SetItemHeight(0);
    lb->SetItemHeight(-3);
    EXPECT_EQ(lb->ItemHeight(), 20);

    // Items are messages: a taken-over window procedure sees every change.
    QList<UINT> seen;
    TWndMethod old = lb->WindowProc();
    // The procedure refers to seen and old, which are destroyed before the form because they are
    // declared after it. It must therefore be taken out again before the test ends, or messages
    // sent while the list is destroyed would reach dead variables.
    lb->SetWindowProc([&](TMessage& m) {
        if (m.Msg >= LB_ADDSTRING && m.Msg <= LB_ITEMFROMPOINT)
            seen << m.Msg;
        old(m);
    });
    lb->Items()->Add("cherry");
    lb->Items()->Insert(0, "kiwi");
    lb->Items()->Delete(1);
    lb->Items()->Clear();
    lb->SetWindowProc(old);
    EXPECT_EQ(seen, (QList<UINT>{LB_ADDSTRING, LB_INSERTSTRING, LB_DELETESTRING, LB_RESETCONTENT}));
}

TEST(ListBox, KeepsItsItemsSortedAndTheSelectionOnItsItem)
{
    TForm form;
    TListBox* lb = makeList(form, {});
    lb->SetSorted(true);
    struct Case { const char* add; int at; };
    // Each Add answers the place the item was sorted into, not the end: "Apple" goes before
    // "melon", "zucchini" after both, "banana" between them at 1, and "apple" right behind "Apple"
    // at 1.
    for (const Case& c : {Case{"melon", 0}, Case{"Apple", 0}, Case{"zucchini", 2}, Case{"banana", 1}, Case{"apple", 1}})
        EXPECT_EQ(lb->Items()->Add(QString::fromLatin1(c.add)), c.at) << c.add;
    EXPECT_EQ(lb->Items()->CommaText(), "Apple,apple,banana,melon,zucchini");
    lb->SetItemIndex(3);
    lb->Items()->Add("cherry");  // lands before the selected item, which moves along
    EXPECT_EQ(lb->ItemIndex(), 4);
    EXPECT_EQ(lb->Items()->Strings(lb->ItemIndex()), "melon");
    // Item 4 is the selected "melon". Deleting it leaves nothing selected; the selection does not
    // pass to the item that takes its place.
    lb->Items()->Delete(4);
    EXPECT_EQ(lb->ItemIndex(), -1);
}

TEST(ListBox, SelectsByClickAndKeyThroughTheWindow)
{
    TForm form;
    form.SetBounds(0, 0, 200, 200);
    // Height 104 leaves a client of 100, so five of the seven items show and the top index can be
    // at most 7 - 5 = 2.
    TListBox* lb = makeList(form, {"one", "two", "three", "four", "five", "six", "seven"}, 10, 10, 120, 104);
    int clicks = 0;
    lb->OnClick = [&](TObject*) { ++clicks; };
    QWindow* win = shown(form);

    // Single selection: a click selects, takes the focus and clicks once.
    QTest::mouseClick(win, Qt::LeftButton, {}, itemPoint(lb, 2));
    EXPECT_EQ(lb->ItemIndex(), 2);
    EXPECT_TRUE(lb->Focused());
    EXPECT_EQ(clicks, 1);

    struct Key { Qt::Key key; int index; int top; };
    // Each key starts from the state the one before it left, beginning at index 2 after the click.
    // Page Down moves 5 - 1 = 4 items, from 2 to 6, and Up to 5 keeps the top at 2 because item 5
    // is already in view.
    const std::vector<Key> keys = {
        {Qt::Key_Down, 3, 0},
        {Qt::Key_End, 6, 2},       // five whole rows show: the last item scrolls in
        {Qt::Key_Home, 0, 0},
        {Qt::Key_T, 1, 0},         // the next item that starts with "t"
        {Qt::Key_T, 2, 0},
        {Qt::Key_PageDown, 6, 2},  // a page is the whole rows less one
        {Qt::Key_Up, 5, 2},
    };
    for (const Key& k : keys) {
        QTest::keyClick(win, k.key);
        EXPECT_EQ(lb->ItemIndex(), k.index) << QTest::toString(k.key);
        EXPECT_EQ(lb->TopIndex(), k.top) << QTest::toString(k.key);
    }
    // Every key that moves the selection also fires OnClick once: one mouse click and seven keys
    // make eight.
    EXPECT_EQ(clicks, 1 + int(keys.size()));
    EXPECT_EQ(lb->SelCount(), -1) << "SelCount is for multi-selection";

    // Extended multi-selection: Shift extends from the anchor, Ctrl adds one item.
    lb->SetMultiSelect(true);
    // The keys left the top at 2, so item 0 has to be scrolled back into view before it can be
    // clicked.
    lb->SetTopIndex(0);
    QTest::mouseClick(win, Qt::LeftButton, {}, itemPoint(lb, 0));
    QTest::mouseClick(win, Qt::LeftButton, Qt::ShiftModifier, itemPoint(lb, 2));
    EXPECT_EQ(lb->SelCount(), 3);
    // Ctrl adds item 4 to 0..2 and also moves the anchor there. That is why the Shift+Down below
    // selects 4..5 and drops the earlier items, leaving two.
    QTest::mouseClick(win, Qt::LeftButton, Qt::ControlModifier, itemPoint(lb, 4));
    EXPECT_EQ(lb->SelCount(), 4);
    EXPECT_TRUE(lb->Selected(4));
    EXPECT_FALSE(lb->Selected(3));
    QTest::keyClick(win, Qt::Key_Down, Qt::ShiftModifier);  // from the anchor (4) to 5
    EXPECT_EQ(lb->SelCount(), 2);
    EXPECT_EQ(lb->ItemIndex(), 5);
    QTest::mouseClick(win, Qt::LeftButton, {}, itemPoint(lb, 1));
    EXPECT_EQ(lb->SelCount(), 1);

    // Without extension every click toggles its item.
    lb->SetExtendedSelect(false);
    // Item 1 is still selected from the last click. Clicking 3 makes the set 1 and 3, and clicking
    // 1 takes it out again, so only 3 remains.
    QTest::mouseClick(win, Qt::LeftButton, {}, itemPoint(lb, 3));
    QTest::mouseClick(win, Qt::LeftButton, {}, itemPoint(lb, 1));
    EXPECT_EQ(lb->SelCount(), 1);
    EXPECT_TRUE(lb->Selected(3));
    // The list must not hold on to the mouse once the button is up, or later clicks would go to it
    // instead of the widget under the pointer.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST(ListBox, KeepsTheScrollStateABarReads)
{
    TForm form;
    TListBox* lb = makeList(form, numbered(12), 0, 0, 124, 104);  // client 120 x 100: five rows
    HWND h = lb->Handle();
    int mn = -1, mx = -1;

    struct Step { const char* what; UINT msg; int code; int pos; int top; };
    // Each step starts where the last one ended. The position counts for the thumb codes only and
    // travels in the high word of WParam. Twelve items in five rows give a last top index of 12 -
    // 5 = 7, so a thumb at 11 stops there.
    const std::vector<Step> steps = {
        {"line down", WM_VSCROLL, SB_LINEDOWN, 0, 1},
        {"line up", WM_VSCROLL, SB_LINEUP, 0, 0},
        {"line up at the top", WM_VSCROLL, SB_LINEUP, 0, 0},
        {"thumb", WM_VSCROLL, SB_THUMBPOSITION, 4, 4},
        {"thumb past the last page", WM_VSCROLL, SB_THUMBPOSITION, 11, 7},
        {"line down at the last page", WM_VSCROLL, SB_LINEDOWN, 0, 7},
    };
    for (const Step& s : steps) {
        lb->Perform(s.msg, MakeWParam(s.code, s.pos), 0);
        EXPECT_EQ(lb->TopIndex(), s.top) << s.what;
        EXPECT_EQ(GetScrollPos(h, SB_VERT), s.top) << s.what;
    }
    GetScrollRange(h, SB_VERT, &mn, &mx);
    EXPECT_EQ(mn, 0);
    // The range runs to the last item's index, not to the last top index. A bar works out its end
    // from the page: 11 - 5 + 1 = 7.
    EXPECT_EQ(mx, 11);
    SCROLLINFO si;
    GetScrollInfo(h, SB_VERT, si);
    EXPECT_EQ(si.nPage, 5u);

    // Three columns of five rows: the items scroll sideways a column at a time.
    lb->SetColumns(3);
    GetScrollRange(h, SB_HORZ, &mn, &mx);
    EXPECT_EQ(mx, 2);  // columns 0..2 hold the twelve items
    EXPECT_EQ(GetScrollPos(h, SB_HORZ), 0);
    EXPECT_EQ(lb->ItemRect(7), Rect(40, 40, 80, 60));
    lb->Perform(WM_HSCROLL, MakeWParam(SB_LINEDOWN, 0), 0);
    EXPECT_EQ(lb->TopIndex(), 0) << "three columns fit: nothing to scroll";
    // Sixteen items need a fourth column, which leaves exactly one column to scroll. The bar's
    // position counts columns while TopIndex counts items, so position 1 is top index 5.
    lb->Items()->Add("more");
    lb->Items()->Add("and more");
    lb->Items()->Add("last one");
    lb->Items()->Add("really");
    GetScrollRange(h, SB_HORZ, &mn, &mx);
    EXPECT_EQ(mx, 3);
    lb->Perform(WM_HSCROLL, MakeWParam(SB_LINERIGHT, 0), 0);
    EXPECT_EQ(lb->TopIndex(), 5);
    EXPECT_EQ(GetScrollPos(h, SB_HORZ), 1);
    lb->Perform(WM_HSCROLL, MakeWParam(SB_LINELEFT, 0), 0);
    lb->Perform(WM_HSCROLL, MakeWParam(SB_THUMBPOSITION, 1), 0);
    EXPECT_EQ(lb->TopIndex(), 5);
    // With column 1 at the left edge, x 45 falls in the second column shown, which is column 2;
    // its first row is item 2 * 5 = 10.
    EXPECT_EQ(lb->ItemAtPos(Point(45, 5), true), 10);
}

TEST(ListBox, PartsOfAWheelNotchAddUpToAStep)
{
    // A notch is 120; a finer wheel or a touchpad sends parts of it (15, 40). One column scrolls
    // three lines a notch, several columns one column a notch; a turn back starts the count anew.
    struct Case {
        const char* what;
        int columns;
        int startTop;
        std::vector<int> deltas;  // the wheel's turns, negative towards the user
        int top;                  // the top index after them
    };
    // The parentheses matter: this is eight turns of -15, while braces would make a vector of the
    // two numbers 8 and -15.
    const std::vector<int> eight15(8, -15);
    // In one column a line takes 120 / 3 = 40. Going up from 6, the 40 gives 5 and the two 20s
    // together give 4. In the turn back, -30, 20 and -30 would sum to a full line of -40, but each
    // change of direction drops the remainder, so nothing scrolls.
    const Case cases[] = {
        {"a notch", 0, 0, {-120}, 3},
        {"a third of a notch is a line", 0, 0, {-40}, 1},
        {"two eighths are not yet a line", 0, 0, {-15, -15}, 0},
        {"three eighths are", 0, 0, {-15, -15, -15}, 1},
        {"eight eighths are a notch", 0, 0, eight15, 3},
        {"back up by parts", 0, 6, {40, 20, 20}, 4},
        {"the turn back starts anew", 0, 0, {-30, 20, -30}, 0},
        {"columns: a notch is a column", 3, 0, {-120}, 5},
        {"columns: two notches at once", 3, 0, {-240}, 10},
        {"columns: parts add up to a column", 3, 0, {-40, -40, -40}, 5},
        {"columns: two parts are not yet one", 3, 0, {-40, -40}, 0},
        {"columns: eighths scroll one column, not eight", 3, 0, eight15, 5},
        {"columns: back by parts", 3, 10, {60, 60}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a new form and list, so no part of a notch left over from one case can
        // count towards the next.
        TForm form;
        form.SetBounds(0, 0, 300, 200);
        TListBox* lb = makeList(form, numbered(40), 10, 10, 124, 104);  // client 120 x 100: five rows
        lb->SetColumns(c.columns);
        lb->SetTopIndex(c.startTop);
        shown(form);
        ASSERT_EQ(lb->TopIndex(), c.startTop);
        // The turns as the window system hands them to the widget under the pointer.
        for (int d : c.deltas) {
            const QPoint local(20, 20);
            // The turn is given as an angle only, with an empty pixel delta. sendEvent delivers it
            // before returning, so the top index can be read straight after the loop.
            QWheelEvent we(local, lb->Handle()->mapToGlobal(local), QPoint(), QPoint(0, d), Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(lb->Handle(), &we);
        }
        EXPECT_EQ(lb->TopIndex(), c.top);
    }
}

TEST(ListBox, AGivenColumnWidthSetsHowManyColumnsShow)
{
    TForm form;
    TListBox* lb = makeList(form, numbered(16), 0, 0, 124, 104);  // client 120 x 100: five rows
    HWND h = lb->Handle();
    lb->SetColumns(3);  // 40 px columns, four of them hold the items, three show
    SCROLLINFO si;
    GetScrollInfo(h, SB_HORZ, si);
    EXPECT_EQ(si.nPage, 3u);

    // 30 px columns: four show, the items fit, an item sits in its column of that width.
    lb->Perform(LB_SETCOLUMNWIDTH, 30, 0);
    GetScrollInfo(h, SB_HORZ, si);
    EXPECT_EQ(si.nPage, 4u);
    EXPECT_EQ(lb->ItemRect(7), Rect(30, 40, 60, 60));
    EXPECT_EQ(lb->ItemAtPos(Point(95, 5), true), 15);
    lb->Perform(WM_HSCROLL, MakeWParam(SB_LINERIGHT, 0), 0);
    EXPECT_EQ(lb->TopIndex(), 0) << "four columns fit: nothing to scroll";
    // 50 px: two show; a page right moves two columns, up to the last page.
    lb->Perform(LB_SETCOLUMNWIDTH, 50, 0);
    EXPECT_EQ(lb->ItemAtPos(Point(55, 5), true), 5);
    lb->Perform(WM_HSCROLL, MakeWParam(SB_PAGERIGHT, 0), 0);
    EXPECT_EQ(lb->TopIndex(), 10);
    // A new column count shares the width out again.
    lb->SetColumns(2);
    EXPECT_EQ(lb->ItemRect(5), Rect(60, 0, 120, 20));
}

TEST(ListBox, ListsAFolderAndAddsFileNames)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir d(tmp.path());
    auto touch = [&](const char* name) {
        QFile f(d.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    };
    // The names cover what the attributes tell apart: mixed case for the order, a leading dot for
    // hidden, a file without write permission for read-only, and a folder.
    touch("b.mp3");
    touch("A.mp3");
    touch("notes.txt");
    touch(".hidden.mp3");
    touch("locked.mp3");
    QFile(d.filePath("locked.mp3")).setPermissions(QFile::ReadOwner);
    ASSERT_TRUE(d.mkdir("Songs"));
    const bool root = geteuid() == 0;  // root writes every file: nothing is read-only for it

    TForm form;
    const String all = d.filePath("*.*"), mp3 = d.filePath("*.mp3"), missing = d.filePath("gone/*.*");
    struct Case { const char* what; unsigned attrs; const String* pattern; QStringList names; };
    // Without DDL_EXCLUSIVE the flags add to the plain files; with it only the named kind is
    // listed. The names come in order whatever their case, though the list is not sorted, and a
    // folder is placed by the name inside its brackets: "[Songs]" follows "notes.txt".
    const std::vector<Case> cases = {
        {"plain files", DDL_READWRITE, &mp3, root ? QStringList{"A.mp3", "b.mp3", "locked.mp3"} : QStringList{"A.mp3", "b.mp3"}},
        {"read-only too", DDL_READONLY, &mp3, {"A.mp3", "b.mp3", "locked.mp3"}},
        {"hidden too", DDL_HIDDEN, &mp3, root ? QStringList{".hidden.mp3", "A.mp3", "b.mp3", "locked.mp3"}
                                              : QStringList{".hidden.mp3", "A.mp3", "b.mp3"}},
        {"only hidden", DDL_HIDDEN | DDL_EXCLUSIVE, &mp3, {".hidden.mp3"}},
        {"only folders", DDL_DIRECTORY | DDL_EXCLUSIVE, &all, {"[..]", "[Songs]"}},
        {"folders and files", DDL_DIRECTORY, &all,
         root ? QStringList{"[..]", "A.mp3", "b.mp3", "locked.mp3", "notes.txt", "[Songs]"}
              : QStringList{"[..]", "A.mp3", "b.mp3", "notes.txt", "[Songs]"}},
        {"a folder that is not there", DDL_DIRECTORY, &missing, {}},
    };
    for (const Case& c : cases) {
        // The item already there takes index 0, so the names found start at 1 and the index of the
        // last one equals their number: three names answer 3.
        TListBox* lb = makeList(form, {"first"});
        const LRESULT r = lb->Perform(LB_DIR, c.attrs, LPARAM(c.pattern));
        QStringList got;
        for (int i = 1; i < lb->Items()->Count(); ++i)
            got << lb->Items()->Strings(i);
        EXPECT_EQ(got, c.names) << c.what;
        EXPECT_EQ(r, c.names.isEmpty() ? LB_ERR : c.names.size()) << c.what << ": the index of the last name added";
        // All rounds share one form, so each list is removed before the next is made.
        delete lb;
    }

    TListBox* lb = makeList(form, {"[Songs]"});
    const String name = QStringLiteral("c.mp3");
    // Only the name is added, after the item already there; the test makes no file called c.mp3.
    EXPECT_EQ(lb->Perform(LB_ADDFILE, 0, LPARAM(&name)), 1);
    EXPECT_EQ(lb->Items()->Strings(1), "c.mp3");
}

TEST(ListBox, PaintsItemsThroughCnDrawItemWithTheirState)
{
    TForm form;
    form.SetBounds(0, 0, 200, 200);
    TListBox* lb = makeList(form, {"red", "green", "blue"});
    // OnDrawItem is called for an owner-drawn list, so the style has to be set before the first
    // paint.
    lb->SetStyle(lbOwnerDrawFixed);
    QMap<int, UINT> states;
    TWndMethod old = lb->WindowProc();
    // The state is noted before the message is passed on, and passing it on is what leads to
    // OnDrawItem. An item painted again overwrites its entry, so the map holds the state of its
    // latest paint.
    lb->SetWindowProc([&](TMessage& m) {
        if (m.Msg == CN_DRAWITEM) {
            auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(m.LParam);
            states[int(dis->itemID)] = dis->itemState;
        }
        old(m);
    });
    lb->OnDrawItem = [lb](TWinControl*, int index, TRect r, TOwnerDrawState state) {
        const TColor colours[] = {clRed, clLime, clBlue};
        lb->Canvas()->Brush()->SetColor((state & odSelected) ? clBlack : colours[index]);
        lb->Canvas()->FillRect(r);
    };
    lb->SetItemIndex(1);
    QWindow* win = shown(form);
    lb->SetFocus();
    // Item 1 carries odFocused only while the list has the focus, which may arrive after SetFocus
    // returns. Grabbing earlier could record it as merely selected.
    EXPECT_TRUE(QTest::qWaitFor([&] { return lb->Focused(); }));
    const QImage img = GrabWindowSurface(lb->Handle());
    EXPECT_EQ(states.value(0), 0u);
    EXPECT_EQ(states.value(1), UINT(odSelected | odFocused));
    EXPECT_EQ(states.value(2), 0u);
    // The image includes the list's edge, so the sample points are shifted by it. The y offsets
    // 10, 30 and 50 are the middles of the three rows of 20; the selected middle one is black
    // instead of lime.
    const TPoint o = Point(2, 2);  // the client edge
    EXPECT_EQ(img.pixelColor(o.X + 60, o.Y + 10), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(o.X + 60, o.Y + 30), QColor(0, 0, 0));
    EXPECT_EQ(img.pixelColor(o.X + 60, o.Y + 50), QColor(0, 0, 255));
    (void)win;
    // The replacement refers to states and old, which go before the form does, so the list gets
    // its own procedure back first.
    lb->SetWindowProc(old);
}
