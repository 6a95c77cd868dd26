// Keys of a skinned form and its menus, pressed as key events on the windows (offscreen): the
// form's shortcuts before its controls, Alt+F4, Alt+Space, the lone Alt and F10, and what an open
// menu takes from the window (the wheel, the arrows).
#include "skin/fixture/FrameSkin.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMenuBar.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/StdCtrls.h"
#include "support/QtPrint.h"
#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <gtest/gtest.h>

using namespace frameskin;

namespace {
// A control that counts the wheel and key messages that reach it.
class Counter : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    int wheels = 0, keys = 0;
    void WndProc(TMessage& m) override
    {
        if (m.Msg == WM_MOUSEWHEEL)
            ++wheels;
        // The shift keys pressed on their own are not counted.
        if (m.Msg == WM_KEYDOWN && m.WParam != VK_SHIFT && m.WParam != VK_CONTROL && m.WParam != VK_MENU)
            ++keys;
        TCustomControl::WndProc(m);
    }
};

struct KeyForm {
    TForm form;
    TspSkinForm* sf;
    QList<WPARAM> sysCommands;
    int closes = 0;
    TRect wa = Rect(0, 0, 800, 600);
    KeyForm()
    {
        SetWorkAreaOverride(&wa);
        const TPoint off = Point(-50, -50);
        SetCursorPosOverride(&off);
        form.SetBounds(40, 30, 300, 200);
        sf = new TspSkinForm(&form);
        form.OnClose = [this](TObject*, TCloseAction& a) {
            ++closes;
            a = caNone;
        };
        // Sees the commands before the controller does.
        form.SetWindowProc([this, old = form.WindowProc()](TMessage& m) {
            if (m.Msg == WM_SYSCOMMAND)
                sysCommands << (m.WParam & 0xFFF0);
            old(m);
        });
    }
    ~KeyForm()
    {
        SetWorkAreaOverride(nullptr);
        SetCursorPosOverride(nullptr);
    }
    QWidget* w() { return form.Handle(); }
};

TMenuItem* add(TMenuItem* Parent, const char* Caption, TShortCut Key = 0)
{
    auto* i = new TMenuItem(Parent);
    i->SetCaption(QString::fromUtf8(Caption));
    i->SetShortCut(Key);
    Parent->Add(i);
    return i;
}
}  // namespace

TEST(SkinFormKeys, AltF4ClosesEvenWithAFileMenu)
{
    KeyForm k;
    auto* menu = new TMainMenu(&k.form);
    TMenuItem* file = add(menu->Items(), "&File");
    int opened = 0;
    add(file, "&Open", ShortCut('O', scCtrl))->OnClick = [&](TObject*) { ++opened; };
    add(file, "&Quit", ShortCut(VK_F4, scCtrl));
    k.sf->SetMainMenu(menu);
    auto* edit = new Counter(&k.form);
    edit->SetParent(&k.form);
    edit->SetTabStop(true);
    k.form.Show();
    edit->SetFocus();
    // A menu's shortcut is the form's before the control sees the key.
    QTest::keyClick(edit->Handle(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(edit->keys, 0);
    EXPECT_TRUE(k.sf->InShortCut());
    QTest::keyClick(edit->Handle(), Qt::Key_X);
    EXPECT_EQ(edit->keys, 1);
    EXPECT_FALSE(k.sf->InShortCut());
    // Alt+F4 is never the menu's: the window closes.
    QTest::keyClick(edit->Handle(), Qt::Key_F4, Qt::AltModifier);
    EXPECT_EQ(k.sysCommands, QList<WPARAM>{SC_CLOSE});
    EXPECT_EQ(k.closes, 1);
    // Ctrl+F4 is this menu's item here, not a close.
    QTest::keyClick(edit->Handle(), Qt::Key_F4, Qt::ControlModifier);
    EXPECT_EQ(k.closes, 1);
    // The application's own shortcut handler comes first.
    k.sf->OnShortCut = [](TMessage& m, bool& handled) { handled = m.WParam == 'O'; };
    QTest::keyClick(edit->Handle(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(opened, 1);
}

TEST(SkinFormKeys, LoneAltAndF10OpenTheKeyboardMenu)
{
    KeyForm k;
    k.form.Show();
    QTest::keyPress(k.w(), Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(k.w(), Qt::Key_Alt, Qt::NoModifier);
    EXPECT_EQ(k.sysCommands, QList<WPARAM>{SC_KEYMENU});
    // Alt with a letter between is no lone Alt.
    k.sysCommands.clear();
    QTest::keyPress(k.w(), Qt::Key_Alt, Qt::AltModifier);
    QTest::keyClick(k.w(), Qt::Key_Z, Qt::AltModifier);
    QTest::keyRelease(k.w(), Qt::Key_Alt, Qt::NoModifier);
    EXPECT_TRUE(k.sysCommands.isEmpty());
    QTest::keyClick(k.w(), Qt::Key_F10);
    EXPECT_EQ(k.sysCommands, QList<WPARAM>{SC_KEYMENU});
    // The controller keeps the system's keyboard menu shut: nothing else happens.
    EXPECT_EQ(k.closes, 0);
}

// Alt+Space opens the system menu under the system-menu button, or under the animation that
// stands for it.
TEST(SkinFormKeys, AltSpaceOpensTheSystemMenuUnderItsButton)
{
    for (const bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "an animated button" : "a caption button");
        KeyForm k;
        TspSkinData* sd = FrameStore(&k.form);
        if (animated) {
            auto* a = new TspDataSkinAnimate(QStringLiteral("sys"));
            a->SkinRect = Rect(12, 4, 22, 14);
            a->SkinRectInAPicture = true;
            a->ButtonStyle = true;
            a->Command = cmSysMenu;
            sd->ObjectList.append(a);
        } else {
            AddButton(sd, "sys", cmSysMenu, Rect(12, 4, 22, 14));
        }
        k.sf->SetSkinData(sd);
        k.form.Show();
        k.form.Perform(WM_NCACTIVATE, 1, 0);
        TspSkinMenu* engine = k.sf->SkinMenu();
        QTest::keyClick(k.w(), Qt::Key_Space, Qt::AltModifier);
        ASSERT_TRUE(engine->Visible());
        EXPECT_TRUE(k.sf->InMenu());
        const TRect button = k.sf->ObjectList[0]->ObjectRect;
        TspSkinPopupWindow* w = engine->Windows(0);
        // Below the button, at its left edge (screen coordinates).
        EXPECT_EQ(w->Left(), k.form.Left() + button.Left);
        EXPECT_EQ(w->Top(), k.form.Top() + button.Bottom);
        // Its items are the system menu's.
        ASSERT_FALSE(w->ItemList.isEmpty());
        EXPECT_EQ(w->ItemList.last()->MenuItem->Name(), QStringLiteral("SF_CLOSE"));
        // Esc closes it; with the system menu disabled nothing opens.
        QTest::keyClick(k.w(), Qt::Key_Escape);
        EXPECT_FALSE(engine->Visible());
        EXPECT_FALSE(k.sf->InMenu());
        k.sf->SetDisableSystemMenu(true);
        QTest::keyClick(k.w(), Qt::Key_Space, Qt::AltModifier);
        EXPECT_FALSE(engine->Visible());
        EXPECT_FALSE(k.sf->InMenu());
    }
}

TEST(SkinFormKeys, AnOpenMenuTakesTheWheelAndTheArrows)
{
    KeyForm k;
    auto* list = new Counter(&k.form);
    list->SetParent(&k.form);
    list->SetBounds(10, 10, 100, 100);
    list->SetTabStop(true);
    k.form.Show();
    list->SetFocus();
    auto wheel = [&] {
        const QPointF at(20, 20);
        QWheelEvent e(at, list->Handle()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->Handle(), &e);
    };
    wheel();
    QTest::keyClick(list->Handle(), Qt::Key_Down);
    ASSERT_EQ(list->wheels, 1);
    ASSERT_EQ(list->keys, 1);
    auto* menu = new TPopupMenu(&k.form);
    for (const char* c : {"One", "Two", "Three"})
        add(menu->Items(), c);
    k.sf->PopupSkinMenu(menu, Point(400, 300));
    TspSkinMenu* engine = k.sf->SkinMenu();
    ASSERT_TRUE(engine->Visible());
    TspSkinPopupWindow* w = engine->Windows(0);
    const int first = w->ActiveItem;
    wheel();
    QTest::keyClick(list->Handle(), Qt::Key_Down);
    EXPECT_EQ(list->wheels, 1);
    EXPECT_EQ(list->keys, 1);
    EXPECT_EQ(w->ActiveItem, first + 1);
    // A move of the window ends the menu; the control has the keys again.
    k.form.SetBounds(60, 30, 300, 200);
    EXPECT_FALSE(engine->Visible());
    EXPECT_FALSE(k.sf->InMenu());
    QTest::keyClick(list->Handle(), Qt::Key_Down);
    EXPECT_EQ(list->keys, 2);
}

namespace {
// The bar's item that is highlighted or open, by caption; empty when none.
QString selectedBarItem(TspSkinMainMenuBar* Bar)
{
    for (TspMenuBarObject* o : Bar->ObjectList)
        if (auto* it = dynamic_cast<TspSkinMainMenuBarItem*>(o); it && (it->Active || it->FDown))
            return it->Caption();
    return QString();
}
}  // namespace

// The main window's route: its menu bar is hidden, and the keys reach the menu through it.
TEST(SkinFormKeys, KeysWalkTheMainMenuThroughAHiddenBar)
{
    KeyForm k;
    auto* menu = new TMainMenu(&k.form);
    TMenuItem* file = add(menu->Items(), "&File");
    TMenuItem* recent = add(file, "&Recent");
    add(recent, "One");
    add(recent, "Two");
    int quits = 0;
    add(file, "&Quit")->OnClick = [&](TObject*) { ++quits; };
    TMenuItem* skins = add(menu->Items(), "&Skins");
    add(skins, "Default");
    add(menu->Items(), "&Help");
    k.sf->SetMainMenu(menu);
    auto* bar = new TspSkinMainMenuBar(&k.form);
    bar->SetVisible(false);
    bar->SetParent(&k.form);
    // As the main window has it: hidden, at the client's width.
    bar->SetBounds(0, 0, 300, 22);
    bar->SetSkinForm(k.sf);
    bar->SetMainMenu(menu);
    k.sf->SetMainMenuBar(bar);
    int enters = 0, exits = 0;
    k.sf->OnMainMenuEnter = [&](TObject*) { ++enters; };
    k.sf->OnMainMenuExit = [&](TObject*) { ++exits; };
    auto* edit = new Counter(&k.form);
    edit->SetParent(&k.form);
    edit->SetTabStop(true);
    k.form.Show();
    edit->SetFocus();
    TspSkinMenu* engine = k.sf->SkinMenu();

    // A bar that never painted drops each menu under its item's place in the row, not from
    // where the item was made.
    QTest::keyClick(edit->Handle(), Qt::Key_S, Qt::AltModifier);
    ASSERT_TRUE(engine->Visible());
    TspSkinMainMenuBarItem* skinsItem = bar->ItemAt(1);
    ASSERT_EQ(skinsItem->Caption(), QStringLiteral("&Skins"));
    // Where a paint of the bar puts the item: after File.
    bar->LayoutObjects();
    EXPECT_GT(skinsItem->ObjectRect.Left, bar->ItemAt(0)->ObjectRect.Right - 1);
    const TPoint under = bar->ClientToScreen(Point(skinsItem->ObjectRect.Left, skinsItem->ObjectRect.Bottom));
    EXPECT_EQ(engine->Windows(0)->Left(), under.X);
    EXPECT_EQ(engine->Windows(0)->Top(), under.Y);
    QTest::keyClick(edit->Handle(), Qt::Key_Escape);
    QTest::keyClick(edit->Handle(), Qt::Key_Escape);
    EXPECT_FALSE(k.sf->InMainMenu());

    // Alt+letter opens that item's menu; the control does not see the letter.
    QTest::keyClick(edit->Handle(), Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(engine->Visible());
    EXPECT_EQ(engine->WindowCount(), 1);
    EXPECT_TRUE(k.sf->InMainMenu());
    EXPECT_EQ(selectedBarItem(bar), QStringLiteral("&File"));
    EXPECT_EQ(edit->keys, 0);
    // A menu opened from the keyboard has its first item selected: Right opens its submenu;
    // then Esc closes one level at a time and at last leaves the bar.
    EXPECT_EQ(engine->Windows(0)->ActiveItem, 0);
    QTest::keyClick(edit->Handle(), Qt::Key_Right);
    ASSERT_EQ(engine->WindowCount(), 2);
    QTest::keyClick(edit->Handle(), Qt::Key_Escape);
    EXPECT_EQ(engine->WindowCount(), 1);
    EXPECT_TRUE(engine->Visible());
    QTest::keyClick(edit->Handle(), Qt::Key_Escape);
    EXPECT_FALSE(engine->Visible());
    EXPECT_FALSE(k.sf->InMenu());
    EXPECT_TRUE(k.sf->InMainMenu()) << "the bar item stays selected";
    EXPECT_EQ(selectedBarItem(bar), QStringLiteral("&File"));
    // Right and Left walk the items with wrap, with no menu open.
    QTest::keyClick(edit->Handle(), Qt::Key_Right);
    EXPECT_EQ(selectedBarItem(bar), QStringLiteral("&Skins"));
    QTest::keyClick(edit->Handle(), Qt::Key_Left);
    QTest::keyClick(edit->Handle(), Qt::Key_Left);
    EXPECT_EQ(selectedBarItem(bar), QStringLiteral("&Help"));
    EXPECT_FALSE(engine->Visible());
    QTest::keyClick(edit->Handle(), Qt::Key_Escape);
    EXPECT_FALSE(k.sf->InMainMenu());
    EXPECT_EQ(selectedBarItem(bar), QString());
    EXPECT_EQ(edit->keys, 0) << "every key was the menu's";
    // The control has its keys again.
    QTest::keyClick(edit->Handle(), Qt::Key_Down);
    EXPECT_EQ(edit->keys, 1);

    // With no menu in sight the hidden bar is the only way in: F10 selects its first item, Down
    // opens that item's menu, and Escape twice gives the keys back to the control.
    QTest::keyClick(edit->Handle(), Qt::Key_F10);
    EXPECT_TRUE(k.sf->InMainMenu());
    EXPECT_EQ(selectedBarItem(bar), QStringLiteral("&File"));
    EXPECT_FALSE(engine->Visible());
    QTest::keyClick(edit->Handle(), Qt::Key_Down);
    ASSERT_TRUE(engine->Visible());
    EXPECT_EQ(engine->Windows(0)->ItemList[0]->MenuItem, recent);
    QTest::keyClick(edit->Handle(), Qt::Key_Escape);
    QTest::keyClick(edit->Handle(), Qt::Key_Escape);
    EXPECT_FALSE(k.sf->InMainMenu());
    EXPECT_EQ(edit->keys, 1) << "the walk had the keys";
    QTest::keyClick(edit->Handle(), Qt::Key_Down);
    EXPECT_EQ(edit->keys, 2);
    EXPECT_EQ(selectedBarItem(bar), QString());

    // On a bar in sight a lone Alt enters it without opening a menu; Down opens the selected
    // item's menu and Enter runs its command.
    bar->SetVisible(true);
    QTest::keyPress(edit->Handle(), Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(edit->Handle(), Qt::Key_Alt, Qt::NoModifier);
    EXPECT_TRUE(k.sf->InMainMenu());
    EXPECT_FALSE(engine->Visible());
    EXPECT_EQ(selectedBarItem(bar), QStringLiteral("&File"));
    QTest::keyClick(edit->Handle(), Qt::Key_Down);
    ASSERT_TRUE(engine->Visible());
    EXPECT_EQ(engine->Windows(0)->ActiveItem, 0);
    QTest::keyClick(edit->Handle(), Qt::Key_Down);
    QTest::keyClick(edit->Handle(), Qt::Key_Return);
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(engine->Visible());
    EXPECT_FALSE(k.sf->InMainMenu());
    // F10 twice: in, then out.
    QTest::keyClick(edit->Handle(), Qt::Key_F10);
    EXPECT_TRUE(k.sf->InMainMenu());
    QTest::keyClick(edit->Handle(), Qt::Key_F10);
    EXPECT_FALSE(k.sf->InMainMenu());
    EXPECT_EQ(enters, exits);
    EXPECT_GE(enters, 3);
    // Alt+F4 is still the window's close, not the "&File" accelerator.
    QTest::keyClick(edit->Handle(), Qt::Key_F4, Qt::AltModifier);
    EXPECT_EQ(k.closes, 1);
    EXPECT_FALSE(engine->Visible());
}

// The main window in a skin whose frame draws the menu: the bar is hidden, and the keys open the
// frame's items, under which the user reads the menu, never the bar's.
TEST(SkinFormKeys, FrameItemsTakeTheKeysOverAHiddenBar)
{
    KeyForm k;
    auto* menu = new TMainMenu(&k.form);
    TMenuItem* file = add(menu->Items(), "&File");
    file->SetName(QStringLiteral("File"));
    add(file, "&Open");
    TMenuItem* view = add(menu->Items(), "&View");
    view->SetName(QStringLiteral("View"));
    TMenuItem* top = add(view, "&Always On Top");
    k.sf->SetSkinData(MenuFrameStore(&k.form));
    k.sf->SetMainMenu(menu);
    auto* bar = new TspSkinMainMenuBar(&k.form);
    bar->SetVisible(false);
    bar->SetParent(&k.form);
    bar->SetBounds(0, 0, 300, 22);
    bar->SetSkinForm(k.sf);
    bar->SetMainMenu(menu);
    k.sf->SetMainMenuBar(bar);
    auto* edit = new Counter(&k.form);
    edit->SetParent(&k.form);
    edit->SetBounds(10, 40, 100, 20);
    edit->SetTabStop(true);
    k.form.Show();
    k.form.Perform(WM_NCACTIVATE, 1, 0);
    edit->SetFocus();
    TspSkinMenu* engine = k.sf->SkinMenu();
    auto frameItem = [&](TMenuItem* m) -> TspSkinMainMenuItem* {
        for (TspActiveSkinObject* o : k.sf->ObjectList)
            if (auto* mi = dynamic_cast<TspSkinMainMenuItem*>(o); mi && mi->MenuItem == m)
                return mi;
        return nullptr;
    };
    ASSERT_TRUE(frameItem(view));
    // Under the frame's item, in screen coordinates (the frame's origin is the window's corner).
    auto expectUnder = [&](TMenuItem* m, const char* how) {
        ASSERT_TRUE(engine->Visible()) << how;
        const TRect r = frameItem(m)->ObjectRect;
        EXPECT_EQ(engine->Windows(0)->Left(), k.form.Left() + r.Left) << how;
        EXPECT_EQ(engine->Windows(0)->Top(), k.form.Top() + r.Bottom) << how;
        EXPECT_TRUE(frameItem(m)->FDown) << how << ": the frame's item shows its menu open";
        EXPECT_EQ(selectedBarItem(bar), QString()) << how << ": the hidden bar stays out of it";
    };

    QTest::keyClick(edit->Handle(), Qt::Key_V, Qt::AltModifier);
    expectUnder(view, "Alt+V");
    EXPECT_EQ(engine->Windows(0)->ItemList[0]->MenuItem, top);
    QTest::keyClick(edit->Handle(), Qt::Key_Escape);
    EXPECT_FALSE(engine->Visible());
    QTest::keyClick(edit->Handle(), Qt::Key_Escape);
    EXPECT_FALSE(k.sf->InMainMenu());

    // F10 highlights the frame's first item; Down opens it there, Right moves it to View.
    QTest::keyClick(edit->Handle(), Qt::Key_F10);
    EXPECT_TRUE(k.sf->InMainMenu());
    EXPECT_TRUE(frameItem(file)->Active);
    QTest::keyClick(edit->Handle(), Qt::Key_Down);
    expectUnder(file, "F10, Down");
    QTest::keyClick(edit->Handle(), Qt::Key_Right);
    expectUnder(view, "F10, Down, Right");
    QTest::keyClick(edit->Handle(), Qt::Key_Escape);
    QTest::keyClick(edit->Handle(), Qt::Key_Escape);
    EXPECT_FALSE(k.sf->InMainMenu());
    EXPECT_EQ(edit->keys, 0) << "every key was the menu's";
}

// A lone Alt starts the keyboard walk over a main menu in sight (a visible bar, or the frame's
// own menu items); a click anywhere in the window or another control taking the focus ends it,
// and the keys typed next reach the control.
TEST(SkinFormKeys, AClickOrAFocusChangeEndsTheKeyboardWalk)
{
    enum Menu { VisibleBar, FrameItems };
    enum Way { ClickIntoControl, FocusToOther };
    const struct {
        const char* what;
        Menu menu;
        Way way;
    } cases[] = {
        {"bar, click", VisibleBar, ClickIntoControl},
        {"bar, focus", VisibleBar, FocusToOther},
        {"frame items, click", FrameItems, ClickIntoControl},
        {"frame items, focus", FrameItems, FocusToOther},
    };
    for (const auto& c : cases) {
        KeyForm k;
        auto* menu = new TMainMenu(&k.form);
        TMenuItem* file = add(menu->Items(), "&File");
        file->SetName(QStringLiteral("File"));
        add(file, "&Open");
        if (c.menu == FrameItems) {
            k.sf->SetSkinData(MenuFrameStore(&k.form));
            k.sf->SetMainMenu(menu);
        } else {
            k.sf->SetMainMenu(menu);
            auto* bar = new TspSkinMainMenuBar(&k.form);
            bar->SetParent(&k.form);
            bar->SetBounds(0, 0, 300, 22);
            bar->SetSkinForm(k.sf);
            bar->SetMainMenu(menu);
            k.sf->SetMainMenuBar(bar);
        }
        auto* edit = new Counter(&k.form);
        edit->SetParent(&k.form);
        edit->SetBounds(10, 40, 100, 20);
        edit->SetTabStop(true);
        auto* other = new Counter(&k.form);
        other->SetParent(&k.form);
        other->SetBounds(10, 80, 100, 20);
        other->SetTabStop(true);
        k.form.Show();
        k.form.Perform(WM_NCACTIVATE, 1, 0);
        edit->SetFocus();
        QTest::keyPress(edit->Handle(), Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(edit->Handle(), Qt::Key_Alt, Qt::NoModifier);
        ASSERT_TRUE(k.sf->InMainMenu()) << c.what;
        QTest::keyClick(edit->Handle(), Qt::Key_X);
        EXPECT_EQ(edit->keys, 0) << c.what << ": the walk has the keys";
        Counter* target = edit;
        if (c.way == ClickIntoControl) {
            QTest::mouseClick(edit->Handle(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        } else {
            other->SetFocus();
            target = other;
        }
        EXPECT_FALSE(k.sf->InMainMenu()) << c.what;
        EXPECT_FALSE(k.sf->SkinMenu()->Visible()) << c.what;
        if (c.menu == FrameItems) {
            for (TspActiveSkinObject* o : k.sf->ObjectList) {
                if (dynamic_cast<TspSkinMainMenuItem*>(o)) {
                    EXPECT_FALSE(o->Active) << c.what << ": no item stays highlighted";
                }
            }
        }
        QTest::keyClick(target->Handle(), Qt::Key_X);
        EXPECT_EQ(target->keys, 1) << c.what;
    }
}
