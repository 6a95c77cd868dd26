// The menu model the self-drawn menus read: shortcut texts, command numbers, line reduction,
// actions updated before showing, pictures, and main menus merged by group.
#include "platform/gui/core/Graphics.h"
#include "platform/gui/Menus.h"
#include "support/QtPrint.h"
#include <QMenu>
#include <QTest>
#include <QWidgetAction>
#include <gtest/gtest.h>

namespace {
// Builds small menu trees in memory and reads them back through captions, visibility and command
// numbers; only the last test puts a real QMenu on screen. Trees grow through the add helper,
// which passes the parent to the new item's constructor and also appends the item to it, so call
// order is menu order. The shown helper reads one level only and skips hidden items, which is how
// line reduction becomes visible to a test. Each test makes its own menus, so no items pass from
// one test to another.
TMenuItem* add(TMenuItem* parent, const char* caption, int group = 0)
{
    auto* i = new TMenuItem(parent);
    i->SetCaption(QString::fromLatin1(caption));
    i->SetGroupIndex(group);
    parent->Add(i);
    return i;
}

// The captions of the visible sub-items.
QStringList shown(TMenuItem* parent)
{
    QStringList s;
    for (int i = 0; i < parent->Count(); ++i)
        if (parent->Items(i)->Visible())
            s << parent->Items(i)->Caption();
    return s;
}
}  // namespace

TEST(MenuModel, ShortCutText)
{
    // Modifiers come out in a fixed order, whatever order the value was built in: scCtrl | scShift
    // with 0x74 reads "Shift+Ctrl+F5". A key without a name drops its modifiers too, so no lone
    // "Ctrl+" is left.
    const struct {
        TShortCut value;
        const char* text;
    } cases[] = {
        {0, ""},
        {ShortCut('A', 0), "A"},
        {ShortCut('S', scCtrl), "Ctrl+S"},
        {ShortCut(0x74, scCtrl | scShift), "Shift+Ctrl+F5"},
        {ShortCut(0x73, scAlt), "Alt+F4"},
        {ShortCut(0x2E, 0), "Del"},
        {ShortCut(0x0D, scAlt), "Alt+Enter"},
        {ShortCut(0x62, 0), "Num 2"},
        {ShortCut(0x07, scCtrl), ""},  // a key without a name
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortCutToText(c.value), QString::fromLatin1(c.text)) << std::hex << c.value;
}

TEST(MenuModel, CommandNumbersFindTheirItemAndDispatchClicksIt)
{
    TPopupMenu menu;
    TMenuItem* a = add(menu.Items(), "A");
    TMenuItem* sub = add(menu.Items(), "Sub");
    TMenuItem* deep = add(sub, "Deep");
    TPopupMenu other;
    TMenuItem* foreign = add(other.Items(), "Foreign");
    EXPECT_NE(a->Command(), deep->Command());
    // Numbers differ across menus as well as within one; otherwise a lookup in one menu could hit
    // an item of another.
    EXPECT_NE(a->Command(), foreign->Command());

    // The search goes down into submenus, deep being one level below the top, but stays within its
    // own tree, so the foreign number gives null.
    EXPECT_EQ(menu.FindItem(deep->Command()), deep);
    EXPECT_EQ(menu.FindItem(foreign->Command()), nullptr);
    EXPECT_EQ(deep->GetParentMenu(), &menu);
    EXPECT_EQ(foreign->GetParentMenu(), &other);
    TMenuItem loose;
    EXPECT_EQ(loose.GetParentMenu(), nullptr);

    int clicks = 0;
    deep->OnClick = [&](TObject* s) {
        EXPECT_EQ(s, deep);
        ++clicks;
    };
    EXPECT_TRUE(menu.DispatchCommand(deep->Command()));
    EXPECT_EQ(clicks, 1);
    // The result tells whether the number belonged to this menu. For a foreign number it is false
    // and no handler runs, so the count stays at 1.
    EXPECT_FALSE(menu.DispatchCommand(foreign->Command()));
    EXPECT_EQ(clicks, 1);
    // An item that frees itself in its click is not touched afterwards.
    a->OnClick = [&](TObject*) { delete a; };
    // Deleting the item also takes it out of its parent: the top level held A and Sub, and one is
    // left. The dispatch still has to report true, so its result cannot depend on reading the item
    // after the handler returns.
    EXPECT_TRUE(menu.DispatchCommand(a->Command()));
    EXPECT_EQ(menu.Items()->Count(), 1);
}

TEST(MenuModel, RethinkLinesHidesSeparatorsFirstLastAndDoubled)
{
    // A separator stays only between two visible items, and a run of them shrinks to one. Hidden
    // items count as absent: in A - ~B - C the two lines become neighbours and one goes, while in
    // A - ~B the line becomes the last entry and goes too.
    const struct {
        QStringList items;  // "~X" is an item that is not visible
        QStringList shownAfter;
    } cases[] = {
        {{"-", "A", "-", "-", "B", "-"}, {"A", "-", "B"}},
        {{"A", "-", "~B", "-", "C"}, {"A", "-", "C"}},
        {{"A", "-", "~B"}, {"A"}},
        {{"-", "-"}, {}},
        {{"A", "B"}, {"A", "B"}},
    };
    for (const auto& c : cases) {
        TPopupMenu menu;
        for (const QString& s : c.items) {
            // The tilde is only this table's mark; it is cut off before the caption is set and
            // then decides the visibility.
            TMenuItem* i = add(menu.Items(), s.startsWith(QLatin1Char('~')) ? s.mid(1).toLatin1().constData()
                                                                               : s.toLatin1().constData());
            i->SetVisible(!s.startsWith(QLatin1Char('~')));
        }
        menu.Items()->RethinkLines();
        EXPECT_EQ(shown(menu.Items()), c.shownAfter) << c.items.join(QLatin1Char(' ')).toStdString();
    }

    // A separator hidden earlier comes back when an item between shows again.
    TPopupMenu menu;
    add(menu.Items(), "A");
    TMenuItem* line = add(menu.Items(), "-");
    TMenuItem* b = add(menu.Items(), "B");
    b->SetVisible(false);
    // The result says whether any visibility changed. With B hidden the line is last and gets
    // hidden (true), with B back it is shown again (true), and a further call finds nothing to do
    // (false).
    EXPECT_TRUE(menu.Items()->RethinkLines());
    EXPECT_FALSE(line->Visible());
    b->SetVisible(true);
    EXPECT_TRUE(menu.Items()->RethinkLines());
    EXPECT_TRUE(line->Visible());
    EXPECT_FALSE(menu.Items()->RethinkLines());
    EXPECT_EQ(menu.AutoLineReduction(), maAutomatic);
}

TEST(MenuModel, InitiateActionRunsTheActionsUpdateWhichTheItemFollows)
{
    // Declared ahead of the menu, so at the end of the test the menu is destroyed before the list
    // the action was created with.
    TActionList list;
    auto* act = new TAction(&list);
    act->SetCaption(QStringLiteral("Before"));
    act->OnUpdate = [&](TObject*) {
        act->SetCaption(QStringLiteral("After"));
        act->SetEnabled(false);
    };
    TPopupMenu menu;
    TMenuItem* item = add(menu.Items(), "");
    // Linking alone already brings the action's caption into the item, which was added with an
    // empty one.
    item->SetAction(act);
    EXPECT_EQ(item->Caption(), QStringLiteral("Before"));
    // The handler changes only the action, so the new caption and the disabled state can reach the
    // item only through the link between them.
    item->InitiateAction();
    EXPECT_EQ(item->Caption(), QStringLiteral("After"));
    EXPECT_FALSE(item->Enabled());
}

TEST(MenuModel, BitmapIsOwnedAndEmptyUntilGiven)
{
    TMenuItem item;
    EXPECT_FALSE(item.HasBitmap());
    TBitmap pic(16, 12);
    item.SetBitmap(&pic);
    EXPECT_TRUE(item.HasBitmap());
    EXPECT_EQ(item.Bitmap()->Width(), 16);
    // The item keeps a picture of its own rather than the caller's pointer. That matters here,
    // since pic is a local that is destroyed before item.
    EXPECT_NE(item.Bitmap(), &pic);
    item.SetBitmap(nullptr);
    EXPECT_FALSE(item.HasBitmap());
}

TEST(MenuModel, MainMenuMergeByGroupIndex)
{
    TMainMenu main;
    add(main.Items(), "File", 0);
    add(main.Items(), "Edit", 1);
    add(main.Items(), "Window", 5);
    add(main.Items(), "Help", 9);
    TMainMenu child;
    add(child.Items(), "ChildEdit", 1);   // replaces Edit
    add(child.Items(), "ChildView", 3);   // new group, between Edit and Window
    add(child.Items(), "ChildTools", 3);  // the same group, after the one before
    add(child.Items(), "ChildLast", 12);  // after everything

    auto captions = [&] {
        QStringList s;
        // The list is asked for afresh on each call, so the same lambda shows the state before,
        // during and after a merge.
        for (TMenuItem* i : main.VisibleTopItems())
            s << i->Caption();
        return s;
    };
    EXPECT_EQ(captions(), QStringList({"File", "Edit", "Window", "Help"}));
    main.Merge(&child);
    EXPECT_EQ(main.Merged(), &child);
    // Groups 0, 1, 5, 9 meet 1, 3, 3, 12. The shared group 1 takes the child's item in place of
    // Edit, both items of group 3 go in before 5 in their own order, and 12 ends up after 9.
    EXPECT_EQ(captions(), QStringList({"File", "ChildEdit", "ChildView", "ChildTools", "Window", "Help", "ChildLast"}));
    TMainMenu third;
    main.Unmerge(&third);  // not the merged one: nothing changes
    EXPECT_EQ(main.Merged(), &child);
    main.Unmerge(&child);
    EXPECT_EQ(captions(), QStringList({"File", "Edit", "Window", "Help"}));
    main.Merge(&child);
    { TMainMenu gone; main.Merge(&gone); }
    EXPECT_EQ(main.Merged(), nullptr);  // a merged menu that is freed goes
    // The main menu's own four items are back. Merging the second menu replaced child, and child
    // does not return when that menu is freed.
    EXPECT_EQ(captions().size(), 4);
}

// A platform menu shows an owner-drawn item through its OnDrawItem (the item's whole row, hot
// while the pointer is on it) and a click on that row chooses it and closes the menu.
TEST(MenuModel, OwnerDrawnItemInAPlatformMenu)
{
    TMenuItem root;
    TMenuItem* plain = add(&root, "Plain");
    TMenuItem* drawn = add(&root, "Drawn");
    (void)plain;
    int clicks = 0;
    drawn->OnClick = [&](TObject*) { ++clicks; };
    QList<bool> selected;
    drawn->OnDrawItem = [&](TObject* Sender, TCanvas* C, TRect R, bool Selected) {
        EXPECT_EQ(Sender, drawn);
        selected << Selected;
        // TColor holds red in its low byte, so this is red, while the QImage pixel read below has
        // red in the high byte of its RGB part: 0x0000FF here is 0xFF0000 there.
        C->Brush()->SetColor(TColor(0x0000FF));
        C->FillRect(Rect(R.Left + 4, R.Top + 2, R.Left + 14, R.Bottom - 2));
    };
    QMenu menu;
    FillQMenu(&menu, &root);
    ASSERT_EQ(menu.actions().size(), 2);
    // Only the item with an OnDrawItem becomes a widget action; the plain one stays an ordinary
    // QAction.
    auto* row = qobject_cast<QWidgetAction*>(menu.actions().at(1));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(qobject_cast<QWidgetAction*>(menu.actions().at(0)), nullptr);
    // popup returns at once, unlike exec, so the test can go on and inspect the open menu.
    menu.popup(QPoint(50, 50));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QWidget* w = row->defaultWidget();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible());
    const QImage img = w->grab().toImage();
    ASSERT_FALSE(selected.isEmpty());
    // The handler fills from 4 to 14 pixels right of the row's left edge, so column 8 at half
    // height lies inside the red block. The mask drops the alpha byte.
    EXPECT_EQ(img.pixel(8, img.height() / 2) & 0xFFFFFF, 0xFF0000u);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(menu.isVisible());
}
