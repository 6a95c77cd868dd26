// The skinned menu engine on a fake work area, a fake cursor and the manual clock: placement,
// keys, the submenu delay, the order of the close notices, the window and item pixels, and the
// faults of the engine's first cut (openers and items used after they went, a shared skin record
// overwritten, hooks left behind).
#include "ControlFixture.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/StdCtrls.h"
#include "platform/rtl/Clock.h"
#include "support/QtPrint.h"
#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace ControlFixture;

namespace {
// Records the menu notices it gets.
class Opener : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    QStringList* log = nullptr;
    QString name;
    int closed = 0;
    void WndProc(TMessage& m) override
    {
        if (m.Msg == WM_SKINMENUCLOSED) {
            ++closed;
            if (log)
                *log << name + QStringLiteral(":closed");
        } else if (m.Msg == WM_SKINMENUCOMMAND && log) {
            *log << name + QStringLiteral(":command");
        }
        TCustomControl::WndProc(m);
    }
};

constexpr QRgb kInactive = qRgb(200, 40, 40), kActive = qRgb(40, 40, 200), kDivider = qRgb(40, 160, 40);
constexpr TColor kMarker = 0x00C0FF, kMarkerActive = 0xFF00C0;  // BGR

class SkinMenuTest : public ::testing::Test {
protected:
    TManualClock clock;
    TRect wa = Rect(0, 0, 800, 600);
    TForm* form = nullptr;
    TspSkinForm* sf = nullptr;
    TspSkinMenu* engine = nullptr;
    TspSkinPopupMenu* menu = nullptr;
    TspSkinData* skin = nullptr;

    void SetUp() override
    {
        SetWorkAreaOverride(&wa);
        park();
        form = new TForm;
        form->SetBounds(10, 10, 300, 200);
        sf = new TspSkinForm(form);
        engine = sf->SkinMenu();
        menu = new TspSkinPopupMenu(form);
    }
    void TearDown() override
    {
        delete form;
        SetWorkAreaOverride(nullptr);
        SetCursorPosOverride(nullptr);
    }
    void park()
    {
        const TPoint off = Point(-50, -50);
        SetCursorPosOverride(&off);
    }
    static TMenuItem* add(TMenuItem* parent, const QString& caption)
    {
        auto* i = new TMenuItem(parent);
        i->SetCaption(caption);
        parent->Add(i);
        return i;
    }
    void fill(int n, TMenuItem* parent = nullptr)
    {
        for (int i = 0; i < n; ++i)
            add(parent ? parent : menu->Items(), QStringLiteral("Item %1").arg(i));
    }
    TspSkinPopupWindow* win(int i) const { return engine->Windows(i); }
    // Rests the cursor on a point of a window (client coordinates) for one poll.
    void cursorOn(TspSkinPopupWindow* w, TPoint p, int ms = 50)
    {
        const TPoint s = Point(w->Left() + p.X, w->Top() + p.Y);
        SetCursorPosOverride(&s);
        clock.Advance(ms);
    }
    void cursorOnItem(TspSkinPopupWindow* w, int item, int ms = 50)
    {
        const TRect r = w->ItemList[item]->ObjectRect;
        cursorOn(w, Point((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2), ms);
    }
    // A key as the platform hands queued input to the application's hooks.
    bool key(int vk)
    {
        TMessage m{WM_KEYDOWN, WPARAM(vk), 0, 0};
        return Application->FilterMessage(form->Handle(), m);
    }
    void clickItem(TspSkinPopupWindow* w, int item)
    {
        const TRect r = w->ItemList[item]->ObjectRect;
        const QPoint p((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
        QTest::mouseClick(w->Handle(), Qt::LeftButton, {}, p);
    }
    // The test skin with a popup window record (the kit's picture, a mask) and an item record over
    // solid bands: inactive, active, divider.
    void useSkin()
    {
        skin = Store(form);
        const int popupIndex = SkinKit::Record(skin, QStringLiteral("popupwindow"))->PictureIndex;
        TspDataSkinPopupWindow* pw = skin->PopupWindow;
        pw->WindowPictureIndex = popupIndex;
        // The kit's mask: black, with the outermost corner pixels white.
        pw->MaskPictureIndex = AddSolid(skin, qRgb(0, 0, 0), 80, 60);
        QImage& mask = skin->FActivePictures[pw->MaskPictureIndex]->Image();
        for (QPoint c : {QPoint(0, 0), QPoint(79, 0), QPoint(0, 59), QPoint(79, 59)})
            mask.setPixel(c, qRgb(255, 255, 255));
        pw->LTPoint = Point(5, 5);
        pw->RTPoint = Point(75, 5);
        pw->LBPoint = Point(5, 55);
        pw->RBPoint = Point(75, 55);
        pw->ItemsRect = Rect(5, 5, 75, 55);
        pw->ScrollMarkerColor = int(kMarker);
        pw->ScrollMarkerActiveColor = int(kMarkerActive);
        auto* mi = new TspDataSkinMenuItem(QStringLiteral("menuitem"));
        mi->ActivePictureIndex = AddBands(skin, {kInactive, kActive, kDivider}, 100, 20);
        mi->SkinRect = BandRect(0, 100, 20);
        mi->ActiveSkinRect = BandRect(1, 100, 20);
        mi->DividerRect = Rect(200, 0, 300, 4);
        mi->TextRct = Rect(20, 0, 96, 20);
        mi->ItemLO = mi->ItemRO = 3;
        mi->FontColor = clBlack;
        mi->ActiveFontColor = clWhite;
        mi->UnEnabledFontColor = clGray;
        skin->ObjectList.append(mi);
        sf->SetSkinData(skin);
    }
    TspDataSkinMenuItem* itemRecord() const
    {
        return dynamic_cast<TspDataSkinMenuItem*>(skin->ObjectList.value(skin->GetIndex(QStringLiteral("menuitem"))));
    }
};
}  // namespace

TEST_F(SkinMenuTest, PlacementAgainstTheWorkArea)
{
    // Taller than the work area: exactly as high, at its top, beside the anchor.
    fill(40);
    menu->Popup(100, 100);
    ASSERT_EQ(engine->WindowCount(), 1);
    TspSkinPopupWindow* w = win(0);
    EXPECT_EQ(w->Height(), 600);
    EXPECT_EQ(w->ShowY, 0);
    EXPECT_EQ(w->ShowX, 101);
    EXPECT_TRUE(w->Scroll);
    EXPECT_FALSE(w->Scroll2);
    EXPECT_EQ(w->Left(), w->ShowX);
    engine->Hide();

    // Near the bottom: above the point.
    menu->Items()->Clear();
    fill(5);
    menu->Popup(100, 550);
    w = win(0);
    EXPECT_EQ(w->Height(), 5 * 20 + 6);
    EXPECT_EQ(w->ShowY, 550 - w->Height());
    EXPECT_EQ(w->ShowX, 100);
    engine->Hide();

    // Near the top-left corner: below and to the right of the point.
    menu->Popup(2, 3);
    EXPECT_EQ(win(0)->ShowX, 2);
    EXPECT_EQ(win(0)->ShowY, 3);
    engine->Hide();

    // A submenu near the right edge opens to the left of its item, one pixel away.
    TMenuItem* parent = menu->Items()->Items(2);
    fill(3, parent);
    menu->Popup(790, 100);
    w = win(0);
    EXPECT_EQ(w->ShowX + w->Width(), 800);
    w->ItemList[2]->MouseDown(0, 0);
    ASSERT_EQ(engine->WindowCount(), 2);
    TspSkinPopupWindow* sub = win(1);
    EXPECT_EQ(sub->ShowX + sub->Width() + 1, w->Left() + w->ItemList[2]->ObjectRect.Left);
    // The first item of the submenu is level with its parent item.
    EXPECT_EQ(sub->ShowY + sub->NewItemsRect.Top, w->Top() + w->ItemList[2]->ObjectRect.Top);
}

// Opened at a point on a panel outside the work area (the notification area's menu), the menu lies
// inside the work area: the panel, at the bottom or the top edge, covers none of its rows.
TEST_F(SkinMenuTest, OpenedFromAPanelOutsideTheWorkAreaTheMenuLiesInsideIt)
{
    fill(5);
    const struct {
        const char* panel;
        TRect area;
        TPoint at;
    } cases[] = {
        {"bottom right", Rect(0, 0, 800, 576), Point(790, 590)},
        {"bottom left", Rect(0, 0, 800, 576), Point(4, 599)},
        {"top right", Rect(0, 24, 800, 600), Point(795, 10)},
        {"right edge", Rect(0, 0, 776, 600), Point(790, 300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.panel);
        SetWorkAreaOverride(&c.area);
        menu->Popup(c.at.X, c.at.Y);
        ASSERT_EQ(engine->WindowCount(), 1);
        const TRect r = win(0)->BoundsRect();
        EXPECT_GE(r.Left, c.area.Left);
        EXPECT_GE(r.Top, c.area.Top);
        EXPECT_LE(r.Right, c.area.Right);
        EXPECT_LE(r.Bottom, c.area.Bottom);
        // As near the point as the work area lets it be.
        EXPECT_TRUE(r.Bottom == c.area.Bottom || r.Top == c.area.Top || r.Right == c.area.Right);
        engine->Hide();
    }
}

TEST_F(SkinMenuTest, MaxItemsInWindowGivesSlotsAndTwoScrollBands)
{
    sf->SetMaxMenuItemsInWindow(5);
    sf->SetMaxMenuItemsInWindow(-3);  // ignored
    EXPECT_EQ(sf->MaxMenuItemsInWindow(), 5);
    fill(8);
    menu->Popup(100, 100);
    TspSkinPopupWindow* w = win(0);
    EXPECT_EQ(w->Height(), 5 * 20 + 6 + 20);
    EXPECT_TRUE(w->Scroll);
    EXPECT_TRUE(w->Scroll2);
    EXPECT_EQ(w->VisibleCount, 5);
    EXPECT_EQ(w->ItemList[0]->ObjectRect.Top, 3 + 10);
    EXPECT_EQ(w->ItemList[4]->ObjectRect.Bottom, w->Height() - 3 - 10);
    EXPECT_FALSE(w->ItemList[5]->FVisible);
    EXPECT_EQ(w->ShowY, 100);  // placed like a normal menu

    // Resting on the lower band scrolls one item per 100 ms until the last shows, then stops.
    cursorOn(w, Point(w->Width() / 2, w->Height() - 6));
    EXPECT_EQ(w->ScrollCode, 2);
    clock.Advance(100);
    EXPECT_EQ(w->VisibleStartIndex, 1);
    clock.Advance(500);
    EXPECT_EQ(w->VisibleStartIndex, 3);
    EXPECT_TRUE(w->ItemList[7]->FVisible);
    EXPECT_EQ(w->ScrollCode, 0);
}

// The form's menu settings shape the menus its engine shows: without an item record the items
// are DefMenuItemHeight high in DefMenuItemFont; with one the record's font is used while
// UseSkinFontInMenu is on, and DefMenuItemFont when it is off.
TEST_F(SkinMenuTest, TheFormsMenuSettingsShapeItsMenus)
{
    TFont font;
    font.SetName(QStringLiteral("Courier"));
    font.SetHeight(19);
    sf->SetDefMenuItemHeight(26);
    sf->SetDefMenuItemFont(&font);
    fill(3);
    menu->Popup(100, 100);
    TspSkinPopupWindow* w = win(0);
    ASSERT_TRUE(w);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(w->ItemList[i]->ObjectRect.Bottom - w->ItemList[i]->ObjectRect.Top, 26) << i;
    EXPECT_EQ(w->Font()->Name(), QStringLiteral("Courier"));
    EXPECT_EQ(w->Font()->Height(), 19);
    engine->Hide();

    useSkin();
    itemRecord()->FontName = QStringLiteral("Times");
    itemRecord()->FontHeight = 17;
    for (bool useSkinFont : {true, false}) {
        sf->SetUseSkinFontInMenu(useSkinFont);
        EXPECT_EQ(sf->UseSkinFontInMenu(), useSkinFont);
        menu->Popup(100, 100);
        w = win(0);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->ItemList[0]->ObjectRect.Bottom - w->ItemList[0]->ObjectRect.Top, 20) << "the record's height";
        EXPECT_EQ(w->Font()->Name(), useSkinFont ? QStringLiteral("Times") : QStringLiteral("Courier"));
        EXPECT_EQ(w->Font()->Height(), useSkinFont ? 17 : 19);
        engine->Hide();
    }
}

TEST_F(SkinMenuTest, Keys)
{
    fill(3);
    TMenuItem* withSub = add(menu->Items(), QStringLiteral("More"));
    fill(2, withSub);
    menu->Popup(100, 100);
    ASSERT_TRUE(sf->InMenu());
    TspSkinPopupWindow* w = win(0);
    EXPECT_EQ(w->ActiveItem, 0);  // the first selectable item is selected at show

    // Left at the root does nothing; keys do not reach the window's controls.
    EXPECT_TRUE(key(VK_LEFT));
    EXPECT_EQ(engine->WindowCount(), 1);
    EXPECT_TRUE(engine->Visible());

    // Down to the item with a submenu; Right opens it; Esc closes that level alone.
    for (int i = 0; i < 3; ++i)
        key(VK_DOWN);
    EXPECT_EQ(w->ActiveItem, 3);
    key(VK_RIGHT);
    ASSERT_EQ(engine->WindowCount(), 2);
    EXPECT_TRUE(w->ItemList[3]->Down);
    key(VK_ESCAPE);
    EXPECT_EQ(engine->WindowCount(), 1);
    EXPECT_FALSE(w->ItemList[3]->Down);
    EXPECT_TRUE(sf->InMenu());

    // Down from the last wraps to the first.
    key(VK_DOWN);
    EXPECT_EQ(w->ActiveItem, 0);

    // Esc at the root ends the menu and the form's menu mode (its hook goes).
    const int hooks = Application->MessageHookCount();
    key(VK_ESCAPE);
    EXPECT_FALSE(engine->Visible());
    EXPECT_EQ(engine->WindowCount(), 0);
    EXPECT_FALSE(sf->InMenu());
    EXPECT_EQ(Application->MessageHookCount(), hooks - 1);
    EXPECT_FALSE(key(VK_DOWN));
}

TEST_F(SkinMenuTest, UpFromTheFirstWrapsAndScrollsToTheLastPage)
{
    sf->SetMaxMenuItemsInWindow(5);
    fill(8);
    add(menu->Items(), QStringLiteral("Disabled"))->SetEnabled(false);
    menu->Popup(100, 100);
    TspSkinPopupWindow* w = win(0);
    ASSERT_EQ(w->ActiveItem, 0);
    key(VK_UP);
    EXPECT_EQ(w->ActiveItem, 7);  // the disabled item after it is skipped
    EXPECT_TRUE(w->ItemList[7]->FVisible);
    EXPECT_EQ(w->VisibleStartIndex + w->VisibleCount, 9);
    key(VK_DOWN);
    EXPECT_EQ(w->ActiveItem, 0);
    EXPECT_EQ(w->VisibleStartIndex, 0);
}

// A menu cut to the work area, wrapped to its end with Up: the last page starts right below the
// upper band, shows the last item whole above the lower band, and holds as many items as fit.
// The tails are chosen so that a page counted to y 10 instead of to the band's bottom would take
// one item too many and push the last item out.
TEST_F(SkinMenuTest, TheLastPageFillsTheRoomBetweenTheBandsAndShowsTheLastItem)
{
    struct Case {
        const char* name;
        bool skin;
        int plain, separators;  // the tail: one plain item, then these, the last one plain
    };
    const Case cases[] = {
        {"built-in look (items 20, separators 4, bands from 3)", false, 28, 4},
        {"test skin (items 20, dividers 4, bands from 5)", true, 27, 8},
        {"built-in look, plain items only", false, 29, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        menu->Items()->Clear();
        if (c.skin)
            useSkin();
        fill(10);
        int seps = c.separators;
        for (int i = 0; i < c.plain; ++i) {
            add(menu->Items(), QStringLiteral("Tail %1").arg(i));
            if (seps > 0 && i > 0 && i + 1 < c.plain) {
                add(menu->Items(), QStringLiteral("-"));
                --seps;
            }
        }
        menu->Popup(100, 100);
        TspSkinPopupWindow* w = win(0);
        ASSERT_TRUE(w->Scroll);
        ASSERT_FALSE(w->Scroll2);
        const int n = w->ItemList.size();
        auto expectLastPage = [&] {
            const int first = w->VisibleStartIndex;
            ASSERT_GT(first, 0);
            EXPECT_EQ(first + w->VisibleCount, n);
            const TRect items = w->NewItemsRect;
            EXPECT_EQ(w->ItemList[first]->ObjectRect.Top, items.Top + 10);
            EXPECT_TRUE(w->ItemList[n - 1]->FVisible);
            EXPECT_LE(w->ItemList[n - 1]->ObjectRect.Bottom, items.Bottom - 10);
            for (int i = first; i < n - 1; ++i)
                EXPECT_EQ(w->ItemList[i]->ObjectRect.Bottom, w->ItemList[i + 1]->ObjectRect.Top) << i;
            // Full: the item before the page would not fit any more.
            const TRect prev = w->ItemList[first - 1]->ObjectRect;
            const int room = (items.Bottom - 10) - w->ItemList[n - 1]->ObjectRect.Bottom;
            EXPECT_GT(RectHeight(prev), room);
            EXPECT_FALSE(w->ItemList[first - 1]->FVisible);
        };
        // Up from the first item.
        ASSERT_EQ(w->ActiveItem, 0);
        key(VK_UP);
        EXPECT_EQ(w->ActiveItem, n - 1);
        expectLastPage();
        // Back at the top, the shown part turned round from its start (as the selection does
        // before it looks for the item).
        key(VK_DOWN);
        ASSERT_EQ(w->VisibleStartIndex, 0);
        EXPECT_TRUE(w->ScrollUp(true));
        expectLastPage();
        engine->Hide();
    }
}

TEST_F(SkinMenuTest, OnlyDisabledItemsAndSeparators)
{
    int clicks = 0;
    for (const char* c : {"A", "-", "B"}) {
        TMenuItem* i = add(menu->Items(), QString::fromLatin1(c));
        i->SetEnabled(false);
        i->OnClick = [&](TObject*) { ++clicks; };
    }
    menu->Popup(100, 100);
    TspSkinPopupWindow* w = win(0);
    EXPECT_EQ(w->ActiveItem, -1);
    key(VK_RETURN);
    key(VK_DOWN);
    EXPECT_EQ(w->ActiveItem, -1);
    key(VK_RETURN);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(engine->Visible());
}

TEST_F(SkinMenuTest, SubmenuDelay)
{
    add(menu->Items(), QStringLiteral("Plain"));
    TMenuItem* sub = add(menu->Items(), QStringLiteral("Sub"));
    fill(2, sub);
    QStringList log;
    sub->OnClick = [&](TObject*) { log << QStringLiteral("click with %1 windows").arg(engine->WindowCount()); };
    menu->Popup(100, 100);
    TspSkinPopupWindow* w = win(0);

    // Resting 500 ms on the item opens its submenu.
    cursorOnItem(w, 1);
    clock.Advance(450);
    EXPECT_EQ(engine->WindowCount(), 1);
    clock.Advance(50);
    EXPECT_EQ(engine->WindowCount(), 2);
    EXPECT_EQ(log, QStringList({"click with 1 windows"}));  // the delay clicks it: OnClick may fill it

    // Moving to a plain item before the delay ends cancels it.
    cursorOnItem(w, 0);
    EXPECT_EQ(engine->WindowCount(), 1);
    cursorOnItem(w, 1, 300);
    cursorOnItem(w, 0, 300);
    clock.Advance(1000);
    EXPECT_EQ(engine->WindowCount(), 1);

    // A click opens it at once, after its OnClick.
    log.clear();
    clickItem(w, 1);
    EXPECT_EQ(log, QStringList({"click with 1 windows"}));
    EXPECT_EQ(engine->WindowCount(), 2);
}

TEST_F(SkinMenuTest, NoticesOnAPlainClickInOrder)
{
    QStringList log;
    auto* opener = new Opener(form);
    opener->SetParent(form);
    opener->log = &log;
    opener->name = QStringLiteral("opener");
    TMenuItem* a = add(menu->Items(), QStringLiteral("A"));
    a->OnClick = [&](TObject*) { log << QStringLiteral("command"); };
    menu->OnMenuClose = [&](TObject*) { log << QStringLiteral("OnMenuClose"); };
    sf->OnSkinMenuClose = [&](TObject*) { log << QStringLiteral("form:closed"); };
    menu->PopupFromRect2(opener, Rect(50, 50, 80, 70), false);
    ASSERT_EQ(engine->WindowCount(), 1);
    clickItem(win(0), 0);
    EXPECT_EQ(log, QStringList({"opener:closed", "OnMenuClose", "form:closed", "command", "opener:command"}));
    EXPECT_FALSE(sf->InMenu());
}

TEST_F(SkinMenuTest, PopupOverAnOpenMenuNotifiesTheOldOpenerOnly)
{
    QStringList log;
    auto* a = new Opener(form);
    a->log = &log;
    a->name = QStringLiteral("A");
    auto* b = new Opener(form);
    b->log = &log;
    b->name = QStringLiteral("B");
    fill(3);
    sf->SetMenusAlphaBlend(true);
    sf->SetMenusAlphaBlendAnimation(true);
    int aCloses = 0;
    menu->OnMenuClose = [&](TObject*) { ++aCloses; };
    menu->PopupFromRect2(a, Rect(10, 10, 20, 20), false);
    EXPECT_EQ(win(0)->FadeAlpha(), 0);  // a new menu fades in
    clock.Advance(200);
    EXPECT_EQ(win(0)->FadeAlpha(), 200);

    auto* other = new TspSkinPopupMenu(form);
    fill(2, other->Items());
    other->PopupFromRect2(b, Rect(30, 30, 40, 40), false);
    EXPECT_EQ(log, QStringList({"A:closed"}));
    EXPECT_EQ(aCloses, 1);
    ASSERT_EQ(engine->WindowCount(), 1);
    EXPECT_EQ(engine->PopupCtrl(), b);
    EXPECT_EQ(win(0)->FadeAlpha(), 200);  // shown over an open chain: no fade
    engine->Hide();
    EXPECT_EQ(log, QStringList({"A:closed", "B:closed"}));
    EXPECT_EQ(aCloses, 1);
}

TEST_F(SkinMenuTest, APopupThatOpensNothingLeavesMenuModeAndReleasesTheOpener)
{
    auto* opener = new Opener(form);
    TMenuItem* hidden = add(menu->Items(), QStringLiteral("Hidden"));
    hidden->SetVisible(false);
    const int hooks = Application->MessageHookCount();
    menu->PopupFromRect2(opener, Rect(10, 10, 20, 20), false);
    EXPECT_FALSE(engine->Visible());
    EXPECT_FALSE(sf->InMenu());
    EXPECT_EQ(Application->MessageHookCount(), hooks);
    EXPECT_EQ(opener->closed, 1);
    EXPECT_FALSE(engine->Popup(opener, nullptr, 5, Rect(0, 0, 0, 0), menu->Items(), false));
}

TEST_F(SkinMenuTest, ClickAndEnterOnAPlainItemWhoseCommandFreesTheOpenerAndTheItem)
{
    for (bool byKey : {false, true}) {
        auto* opener = new Opener(form);
        QPointer<Opener> guard(opener);
        TMenuItem* a = add(menu->Items(), QStringLiteral("A"));
        int ran = 0;
        a->OnClick = [&ran, opener, a](TObject*) {
            ++ran;
            delete opener;
            a->deleteLater();
        };
        menu->PopupFromRect2(opener, Rect(10, 10, 20, 20), false);
        ASSERT_EQ(engine->WindowCount(), 1);
        if (byKey)
            key(VK_RETURN);
        else
            clickItem(win(0), 0);
        EXPECT_EQ(ran, 1) << byKey;
        EXPECT_FALSE(engine->Visible());
        EXPECT_TRUE(guard.isNull());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(menu->Items()->Count(), 0);
    }
}

// A command that frees the whole window (its controller and the engine with it): the menu
// level whose click or key is still being handled goes only once that handling is over, and
// the menu's application hook goes with the menu.
TEST_F(SkinMenuTest, ACommandThatFreesTheFormWithItsMenu)
{
    const int hooks = Application->MessageHookCount();
    for (bool byKey : {false, true}) {
        auto* other = new TForm;
        other->SetBounds(40, 40, 300, 200);
        QPointer<TForm> guard(other);
        new TspSkinForm(other);
        auto* popup = new TspSkinPopupMenu(other);
        TMenuItem* a = add(popup->Items(), QStringLiteral("Close"));
        int ran = 0;
        a->OnClick = [&ran, other](TObject*) {
            ++ran;
            delete other;
        };
        popup->Popup(100, 100);
        TspSkinMenu* otherEngine = TspSkinForm::GetSkinForm(other)->SkinMenu();
        ASSERT_EQ(otherEngine->WindowCount(), 1);
        QPointer<TspSkinPopupWindow> level = otherEngine->Windows(0);
        if (byKey) {
            key(VK_RETURN);
        } else {
            const TRect r = level->ItemList[0]->ObjectRect;
            SendMessage(level->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
            SendMessage(level->Handle(), WM_LBUTTONUP, 0, MakeLParam((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
        }
        EXPECT_EQ(ran, 1) << byKey;
        EXPECT_TRUE(guard.isNull()) << byKey;
        EXPECT_FALSE(level.isNull()) << "the menu level went while its own " << (byKey ? "key" : "release")
                                     << " was being handled";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(level.isNull()) << byKey;
        EXPECT_EQ(Application->MessageHookCount(), hooks) << byKey;
    }
}

// The menu's own close event frees the form: by a chosen item, by Esc, by a press elsewhere.
TEST_F(SkinMenuTest, AMenuCloseEventThatFreesTheForm)
{
    enum How { Click, Escape, PressElsewhere };
    const int hooks = Application->MessageHookCount();
    for (How how : {Click, Escape, PressElsewhere}) {
        SCOPED_TRACE(int(how));
        auto* other = new TForm;
        other->SetBounds(40, 40, 300, 200);
        QPointer<TForm> guard(other);
        new TspSkinForm(other);
        auto* edit = new TEdit(other);
        edit->SetParent(other);
        auto* popup = new TspSkinPopupMenu(other);
        TMenuItem* a = add(popup->Items(), QStringLiteral("Plain"));
        int ran = 0;
        a->OnClick = [&ran](TObject*) { ++ran; };
        popup->OnMenuClose = [other](TObject*) { delete other; };
        popup->Popup(100, 100);
        QPointer<TspSkinPopupWindow> level = TspSkinForm::GetSkinForm(other)->SkinMenu()->Windows(0);
        ASSERT_FALSE(level.isNull());
        if (how == Click) {
            const TRect r = level->ItemList[0]->ObjectRect;
            const LPARAM at = MakeLParam((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
            SendMessage(level->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
            SendMessage(level->Handle(), WM_LBUTTONUP, 0, at);
        } else if (how == Escape) {
            key(VK_ESCAPE);
        } else {
            TMessage m{WM_LBUTTONDOWN, 0, MakeLParam(2, 2), 0};
            Application->FilterMessage(edit->Handle(), m);
        }
        EXPECT_TRUE(guard.isNull());
        EXPECT_EQ(ran, 0);  // the item went with the form before its command
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(level.isNull());
        EXPECT_EQ(Application->MessageHookCount(), hooks);
    }
}

TEST_F(SkinMenuTest, ClosingALevelWhileItsItemWaitsForItsSubmenu)
{
    TMenuItem* sub = add(menu->Items(), QStringLiteral("Sub"));
    TMenuItem* deeper = add(sub, QStringLiteral("Deeper"));
    fill(2, deeper);
    menu->Popup(100, 100);
    key(VK_RIGHT);
    ASSERT_EQ(engine->WindowCount(), 2);
    cursorOnItem(win(1), 0);  // the delay starts for "Deeper"
    ASSERT_NE(engine->WItem, nullptr);
    key(VK_LEFT);
    EXPECT_EQ(engine->WindowCount(), 1);
    EXPECT_EQ(engine->WItem, nullptr);
    park();
    clock.Advance(1000);
    EXPECT_EQ(engine->WindowCount(), 1);
}

TEST_F(SkinMenuTest, APressOutsideTheMenuClosesIt)
{
    auto* edit = new TEdit(form);
    edit->SetParent(form);
    fill(2);
    menu->Popup(400, 300);
    ASSERT_TRUE(engine->Visible());
    TMessage m{WM_LBUTTONDOWN, 0, MakeLParam(2, 2), 0};
    Application->FilterMessage(edit->Handle(), m);
    EXPECT_FALSE(engine->Visible());
    EXPECT_FALSE(sf->InMenu());
    // The form's own closing filter does the same for a move.
    menu->Popup(400, 300);
    ASSERT_TRUE(engine->Visible());
    form->Perform(WM_MOVE, 0, 0);
    EXPECT_FALSE(engine->Visible());
}

TEST_F(SkinMenuTest, MenuWindowInTheTestSkin)
{
    useSkin();
    sf->SetMaxMenuItemsInWindow(3);
    fill(5);
    menu->Popup(100, 100);
    TspSkinPopupWindow* w = win(0);
    ASSERT_NE(w->PW, nullptr);
    ASSERT_NE(w->DSMI, nullptr);
    const int W = w->Width(), H = w->Height();
    EXPECT_EQ(H, 3 * 20 + (60 - 50) + 20);
    EXPECT_EQ(w->NewItemsRect, Rect(5, 5, W - 5, H - 5));
    EXPECT_EQ(w->ItemList[0]->ObjectRect, Rect(5, 15, W - 5, 35));
    const QImage img = GrabWindowSurface(w->Handle());
    int popup = 0;
    while (QLatin1String(SkinKit::Elements()[popup].IDName) != QLatin1String("popupwindow"))
        ++popup;
    // The corners of the picture, unscaled, at the window's size.
    EXPECT_TRUE(SkinKit::RectIs(img, QRect(0, 0, 5, 5), SkinKit::ZoneColour(popup, SkinKit::zLeftTop)));
    EXPECT_TRUE(SkinKit::RectIs(img, QRect(W - 5, 0, 5, 5), SkinKit::ZoneColour(popup, SkinKit::zRightTop)));
    EXPECT_TRUE(SkinKit::RectIs(img, QRect(0, H - 5, 5, 5), SkinKit::ZoneColour(popup, SkinKit::zLeftBottom)));
    EXPECT_TRUE(SkinKit::RectIs(img, QRect(W - 5, H - 5, 5, 5), SkinKit::ZoneColour(popup, SkinKit::zRightBottom)));
    // The first item is selected at show: its active band; the second its inactive one.
    EXPECT_TRUE(SkinKit::PixelIs(img, 8, 17, kActive));
    EXPECT_TRUE(SkinKit::PixelIs(img, 8, 37, kInactive));
    // The region comes from the mask: its white corner pixels are left out.
    const QRegion region = w->Handle()->mask();
    EXPECT_FALSE(region.contains(QPoint(0, 0)));
    EXPECT_FALSE(region.contains(QPoint(W - 1, H - 1)));
    EXPECT_TRUE(region.contains(QPoint(1, 1)));
    // The bands: the item background with the marker arrows.
    auto count = [](const QImage& i, QRect r, QRgb c) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += (i.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF);
        return n;
    };
    const QRect up(5, 5, W - 10, 10), down(5, H - 15, W - 10, 10);
    EXPECT_GT(count(img, up, Rgb(kMarker)), 0);
    EXPECT_GT(count(img, down, Rgb(kMarker)), 0);
    EXPECT_GT(count(img, down, kInactive), 0);
    cursorOn(w, Point(W / 2, H - 8));
    const QImage hot = GrabWindowSurface(w->Handle());
    EXPECT_GT(count(hot, down, Rgb(kMarkerActive)), 0);
    EXPECT_EQ(count(hot, down, Rgb(kMarker)), 0);
}

TEST_F(SkinMenuTest, AnItemRecordWithoutAUsablePictureCountsAsNone)
{
    useSkin();
    for (int index : {-1, 999}) {
        TspDataSkinMenuItem* rec = itemRecord();
        rec->ActivePictureIndex = index;
        rec->SkinRect = Rect(0, 0, 100, 30);
        fill(2);
        menu->Popup(100, 100);
        TspSkinPopupWindow* w = win(0);
        EXPECT_EQ(w->DSMI, nullptr) << index;
        EXPECT_EQ(RectHeight(w->ItemList[0]->ObjectRect), 20) << index;
        EXPECT_EQ(rec->SkinRect, Rect(0, 0, 100, 30)) << index;  // the store's record is left alone
        engine->Hide();
        // A later menu is no different.
        menu->Popup(100, 100);
        EXPECT_EQ(RectHeight(win(0)->ItemList[1]->ObjectRect), 20);
        engine->Hide();
        menu->Items()->Clear();
    }
}

// A form that becomes active keeps the menu it holds open (the click that opened it may have
// activated the window, and the X server tells of that after the click); one that loses the
// activation closes it.
TEST_F(SkinMenuTest, OnlyLosingTheActivationClosesTheFormsMenu)
{
    fill(3);
    menu->Popup(100, 100);
    ASSERT_TRUE(engine->Visible());
    form->Perform(WM_ACTIVATE, WA_ACTIVE, 0);
    form->Perform(WM_ACTIVATE, WA_CLICKACTIVE, 0);
    EXPECT_TRUE(engine->Visible());
    EXPECT_TRUE(sf->InMenu());
    form->Perform(WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_FALSE(engine->Visible());
    EXPECT_FALSE(sf->InMenu());
}

TEST_F(SkinMenuTest, MessagesThatCloseAMenu)
{
    const struct {
        UINT msg;
        bool closes;
    } cases[] = {
        {WM_MOVE, true}, {WM_SIZE, true}, {WM_ACTIVATE, true}, {WM_KILLFOCUS, true}, {WM_CANCELMODE, true},
        {WM_MOUSEACTIVATE, true}, {WM_NCLBUTTONDOWN, true}, {WM_NCRBUTTONDOWN, true}, {WM_NCMBUTTONDOWN, true},
        {WM_LBUTTONDOWN, true}, {WM_RBUTTONDOWN, true}, {WM_MBUTTONDOWN, true}, {WM_PARENTNOTIFY, true},
        {WM_MOUSEMOVE, false}, {WM_KEYDOWN, false}, {WM_LBUTTONUP, false}, {WM_PAINT, false}, {WM_TIMER, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsMenuCloseMessage(c.msg), c.closes) << std::hex << c.msg;
}

// Which form controller shows a skinned popup menu: the skin component when set, else the first
// controller of ComponentForm, of the owner form, or of the owner's owner form (an MDI child's
// menu shows through the main form's); with none nothing opens, but OnPopup has fired. Popup2
// opens nothing without a skin.
TEST(SkinPopupMenuHost, ControllerFoundByTheRules)
{
    TRect wa = Rect(0, 0, 800, 600);
    SetWorkAreaOverride(&wa);
    TManualClock clock;
    TForm main, other;
    main.SetFormStyle(fsMDIForm);
    main.SetBounds(0, 0, 500, 400);
    other.SetBounds(0, 0, 300, 200);
    auto* mainSf = new TspSkinForm(&main);
    auto* otherSf = new TspSkinForm(&other);
    Application->SetMainForm(&main);
    main.Show();
    auto* child = new TForm(&main);
    child->SetFormStyle(fsMDIChild);
    child->SetBounds(10, 10, 200, 150);
    auto* childSf = new TspSkinForm(child);
    child->Show();
    auto* panelOnOther = new TPanel(&other);
    auto* panelOnChild = new TPanel(child);
    TComponent loose;
    enum Op { popup, popup2, fromRect };
    struct Case {
        const char* name;
        TComponent* owner;
        TspSkinForm* skinComponent;
        TForm* componentForm;
        Op op;
        TspSkinForm* expected;  // nullptr: nothing shown
    };
    const Case cases[] = {
        {"skin component wins", &main, otherSf, child, popup, otherSf},
        {"component form", &loose, nullptr, &other, popup, otherSf},
        {"owner form", &other, nullptr, nullptr, fromRect, otherSf},
        {"owner's owner form", panelOnOther, nullptr, nullptr, popup, otherSf},
        {"owner is an MDI child", child, nullptr, nullptr, popup, mainSf},
        {"owner's owner is an MDI child", panelOnChild, nullptr, nullptr, popup, mainSf},
        {"component form of an MDI child: no redirect", &loose, nullptr, child, popup, childSf},
        {"no host", &loose, nullptr, nullptr, popup, nullptr},
        {"Popup2 without a skin", &other, nullptr, nullptr, popup2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* menu = new TspSkinPopupMenu(c.owner);
        auto* item = new TMenuItem(menu->Items());
        item->SetCaption(QStringLiteral("Only"));
        menu->Items()->Add(item);
        menu->SkinComponent = c.skinComponent;
        menu->ComponentForm = c.componentForm;
        int popups = 0;
        menu->OnPopup = [&](TObject*) { ++popups; };
        switch (c.op) {
        case popup: menu->Popup(50, 50); break;
        case popup2: menu->Popup2(nullptr, 50, 50); break;
        case fromRect: menu->PopupFromRect(Rect(50, 50, 80, 70), false); break;
        }
        EXPECT_EQ(popups, 1);
        for (TspSkinForm* sf : {mainSf, otherSf, childSf}) {
            EXPECT_EQ(sf->SkinMenu()->Visible(), sf == c.expected) << sf->Owner()->objectName().toStdString();
            sf->SkinMenu()->Hide();
        }
        delete menu;
    }
    // The child goes before its MDI form: a child's controller freed inside the MDI form's own
    // destruction reads that half-destroyed form (a fault of the MDI code, reported apart).
    delete child;
    Application->SetMainForm(nullptr);
    SetWorkAreaOverride(nullptr);
}

// The store changes its skin while a menu of a form that uses it is open (a command that comes in
// from outside, a timer): the menu's windows read their looks from the store's records, which the
// change frees. The menu ends cleanly: it is gone once the change begins, the form knows it,
// and nothing reads the records of the skin that went.
TEST_F(SkinMenuTest, AnotherSkinLoadedUnderAnOpenMenuEndsIt)
{
    useSkin();
    fill(3);
    add(menu->Items()->Items(1), QStringLiteral("Inner"));
    menu->Popup(100, 100);
    ASSERT_TRUE(engine->Visible());
    cursorOnItem(win(0), 1, 600);  // the submenu opens
    ASSERT_EQ(engine->WindowCount(), 2);
    skin->ClearSkin();  // the records go, and the windows hear of the change
    EXPECT_FALSE(engine->Visible());
    EXPECT_EQ(engine->WindowCount(), 0);
    EXPECT_FALSE(sf->InMenu());
    // The pointer and the clock go on: nothing of the old menu is touched.
    const TPoint p = Point(130, 120);
    SetCursorPosOverride(&p);
    clock.Advance(1000);
    // The form opens its menu again, in the store's new (here built-in) look.
    menu->Popup(100, 100);
    ASSERT_TRUE(engine->Visible());
    (void)Surface(win(0));
    engine->Hide();
}
