// The skinned main menu bar on an offscreen window with synthetic mouse messages: which items it
// makes, the merge of a child's menu, the overflow marker, submenus following the pointer and
// the keys, and the system buttons of a maximised MDI child.
#include "ControlFixture.h"
#include "skin/fixture/MDIForms.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMenuBar.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/rtl/Clock.h"
#include "support/QtPrint.h"
#include "support/Wait.h"
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

using namespace ControlFixture;

namespace {
std::string str(TRect r)
{
    return QStringLiteral("(%1,%2,%3,%4)").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom).toStdString();
}

TMenuItem* add(TMenuItem* parent, const QString& caption, const QString& name = QString(), int group = 0)
{
    auto* i = new TMenuItem(parent);
    i->SetCaption(caption);
    if (!name.isEmpty())
        i->SetName(name);
    i->SetGroupIndex(group);
    parent->Add(i);
    return i;
}

// The captions of the bar's items, in list order.
QStringList captions(TspSkinMainMenuBar* bar)
{
    QStringList out;
    for (TspMenuBarObject* o : bar->ObjectList)
        if (auto* it = dynamic_cast<TspSkinMainMenuBarItem*>(o))
            out << it->Caption();
    return out;
}

TPoint centre(const TRect& r) { return Point((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2); }

class MenuBarTest : public ::testing::Test {
protected:
    TRect wa = Rect(0, 0, 1000, 800);
    std::unique_ptr<TForm> form;
    TspSkinForm* sf = nullptr;
    TspSkinMainMenuBar* bar = nullptr;
    TMainMenu* menu = nullptr;
    TMenuItem *file = nullptr, *edit = nullptr, *tools = nullptr, *help = nullptr, *hidden = nullptr;
    int runs = 0;

    void SetUp() override
    {
        SetWorkAreaOverride(&wa);
        const TPoint off = Point(-50, -50);
        SetCursorPosOverride(&off);
        form = std::make_unique<TForm>();
        form->SetBounds(40, 40, 400, 200);
        sf = new TspSkinForm(form.get());
        menu = new TMainMenu(form.get());
        file = add(menu->Items(), "&File", "miFile");
        add(file, "&Open");
        add(file, "E&xit");
        edit = add(menu->Items(), "&Edit", "miEdit");
        add(edit, "&Copy");
        hidden = add(menu->Items(), "&Secret", "miSecret");
        hidden->SetVisible(false);
        tools = add(menu->Items(), "&Tools", "miTools");
        add(tools, "&Options");
        add(tools, "&Clear");
        help = add(menu->Items(), "&Help", "miHelp");  // a leaf: runs at once
        help->OnClick = [this](TObject*) { ++runs; };
        bar = new TspSkinMainMenuBar(form.get());
        bar->SetParent(form.get());
        bar->SetSkinForm(sf);
        bar->SetMainMenu(menu);
        sf->SetMainMenuBar(bar);
        form->Created();
    }
    void TearDown() override
    {
        if (sf && sf->SkinMenu()->Visible())
            sf->SkinMenu()->Hide();
        form.reset();
        SetWorkAreaOverride(nullptr);
        SetCursorPosOverride(nullptr);
    }
    void paint() { (void)Surface(bar); }
    TspSkinMainMenuBarItem* item(int i) { return bar->ItemAt(i); }
    void press(TPoint p) { bar->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(p.X, p.Y)); }
    void release(TPoint p) { bar->Perform(WM_LBUTTONUP, 0, MakeLParam(p.X, p.Y)); }
    void move(TPoint p) { bar->Perform(WM_MOUSEMOVE, 0, MakeLParam(p.X, p.Y)); }
    // The menu item whose sub-items the engine's first window shows.
    TMenuItem* openMenu()
    {
        TspSkinPopupWindow* w = sf->SkinMenu()->Windows(0);
        if (!sf->SkinMenu()->Visible() || !w || w->ItemList.isEmpty() || !w->ItemList[0]->MenuItem)
            return nullptr;
        return w->ItemList[0]->MenuItem->Parent();
    }
};
}  // namespace

TEST_F(MenuBarTest, ItemsFollowTheVisibleTopLevelItemsOfTheMenu)
{
    EXPECT_EQ(captions(bar), (QStringList{"&File", "&Edit", "&Tools", "&Help"}));
    EXPECT_EQ(item(0)->IDName, "miFile");
    EXPECT_EQ(bar->Height(), 22);
    EXPECT_EQ(bar->Align(), alTop);
    // Showing the item again gives it back its place; no menu, no items.
    hidden->SetVisible(true);
    bar->UpDateItems();
    EXPECT_EQ(captions(bar), (QStringList{"&File", "&Edit", "&Secret", "&Tools", "&Help"}));
    bar->SetMainMenu(nullptr);
    EXPECT_TRUE(bar->ObjectList.isEmpty());
}

TEST_F(MenuBarTest, ItemsStandInARowInTheItemArea)
{
    form->Show();
    paint();
    const TRect area = bar->NewItemsRect;
    EXPECT_EQ(str(area), str(Rect(2, 2, bar->Width() - 2, 20)));
    EXPECT_EQ(item(0)->ObjectRect.Left, 2);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(item(i)->ObjectRect.Left, item(i - 1)->ObjectRect.Right) << i;
        EXPECT_GT(RectWidth(item(i)->ObjectRect), 12) << i;  // the text plus 12
    }
    // The built-in look: face when idle, the hot fill inside a navy frame when hot.
    item(1)->MouseEnter();
    const QImage img = Surface(bar);
    const TRect r0 = item(0)->ObjectRect, r1 = item(1)->ObjectRect;
    EXPECT_TRUE(SkinKit::PixelIs(img, r0.Left + 1, r0.Top + 1, Rgb(clBtnFace)));
    EXPECT_TRUE(SkinKit::PixelIs(img, r1.Left, r1.Top, Rgb(TColor(0x800000))));
    EXPECT_TRUE(SkinKit::PixelIs(img, r1.Left + 1, r1.Top + 1, Rgb(TColor(0xD2BDB6))));
}

TEST_F(MenuBarTest, ItemsThatDoNotFitAreNeitherDrawnNorHitAndTheMarkerDropsThem)
{
    form->Show();
    const int full = [&] {
        paint();
        return item(3)->ObjectRect.Right;
    }();
    // Room for the first two items only (the marker takes 5 pixels at the right).
    bar->SetAlign(alNone);
    bar->SetWidth(item(2)->ObjectRect.Left + 2 + 5 + 1);
    paint();
    EXPECT_TRUE(bar->Scroll);
    EXPECT_TRUE(item(0)->Visible && item(1)->Visible);
    EXPECT_FALSE(item(2)->Visible || item(3)->Visible);
    EXPECT_FALSE(item(2)->Enabled);
    EXPECT_EQ(bar->ShownItemCount(), 2);
    // A press where a hidden item would be hits nothing of it.
    bar->TestActive(item(2)->ObjectRect.Left + 1, 10);
    EXPECT_EQ(bar->ActiveObject, -1);
    // The marker drops the rest: the engine starts at the third item.
    const TRect marker = bar->MarkerRect();
    press(centre(marker));
    ASSERT_TRUE(sf->SkinMenu()->Visible());
    TspSkinPopupWindow* w = sf->SkinMenu()->Windows(0);
    ASSERT_EQ(w->ItemList.size(), 2);
    EXPECT_EQ(w->ItemList[0]->MenuItem.data(), tools);
    EXPECT_EQ(w->ItemList[1]->MenuItem.data(), help);
    sf->SkinMenu()->Hide();
    // Wide enough again: the items come back with their own Enabled.
    bar->SetWidth(full + 40);
    paint();
    EXPECT_FALSE(bar->Scroll);
    EXPECT_TRUE(item(2)->Visible && item(2)->Enabled && item(3)->Visible);
}

TEST_F(MenuBarTest, APressOpensTheSubmenuAndMovingAlongTheBarSwitchesIt)
{
    form->Show();
    paint();
    const TPoint p0 = centre(item(0)->ObjectRect), p2 = centre(item(2)->ObjectRect);
    QStringList clicked;
    bar->OnMainMenuItemClick = [&clicked](const String& id) { clicked << id; };
    move(p0);
    press(p0);
    release(p0);
    EXPECT_EQ(clicked, QStringList{"miFile"});
    EXPECT_TRUE(item(0)->FDown);
    EXPECT_TRUE(bar->MenuActive);
    EXPECT_TRUE(sf->InMainMenu());
    EXPECT_EQ(openMenu(), file);
    // Over the Tools item with the File menu open: Tools' menu replaces it.
    move(p2);
    EXPECT_FALSE(item(0)->FDown);
    EXPECT_TRUE(item(2)->FDown);
    EXPECT_EQ(openMenu(), tools);
    // Off the bar in menu mode the selection stays.
    move(Point(bar->Width() - 3, 10));
    EXPECT_TRUE(item(2)->FDown);
    // The menu closes (a press elsewhere hides the engine): the bar leaves its menu mode.
    sf->SkinMenu()->Hide();
    EXPECT_FALSE(sf->InMainMenu());
    EXPECT_FALSE(bar->MenuActive);
    EXPECT_FALSE(item(2)->FDown || item(2)->Active);
}

// The pointer entering and leaving the bar and its items is told; the items are written in
// DefItemFont without a skin; with PopupToUp the submenus open above the bar.
TEST_F(MenuBarTest, HoverEventsTheDefaultFontAndUpwardMenus)
{
    form->SetBounds(40, 400, 400, 200);
    form->Show();
    TFont font;
    font.SetName(QStringLiteral("Arial"));
    font.SetHeight(14);
    font.SetColor(clRed);
    bar->SetDefItemFont(&font);
    const QImage img = Surface(bar);
    const TRect r0 = item(0)->ObjectRect;
    bool red = false;
    for (int y = r0.Top; y < r0.Bottom; ++y)
        for (int x = r0.Left; x < r0.Right; ++x)
            red = red || SkinKit::PixelIs(img, x, y, 0xffff0000);
    EXPECT_TRUE(red) << "the item's text in the default item font";

    QStringList events;
    bar->OnMouseEnter = [&](TObject* S) { events << QStringLiteral("bar enter %1").arg(S == bar); };
    bar->OnMouseLeave = [&](TObject* S) { events << QStringLiteral("bar leave %1").arg(S == bar); };
    bar->OnItemMouseEnter = [&](TMenuItem* I) { events << QStringLiteral("enter ") + I->Name(); };
    bar->OnItemMouseLeave = [&](TMenuItem* I) { events << QStringLiteral("leave ") + I->Name(); };
    bar->Perform(CM_MOUSEENTER, 0, 0);
    move(centre(item(0)->ObjectRect));
    move(centre(item(1)->ObjectRect));
    bar->Perform(CM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(events, (QStringList{"bar enter 1", "enter miFile", "leave miFile", "enter miEdit", "bar leave 1", "leave miEdit"}));

    for (bool up : {false, true}) {
        bar->SetPopupToUp(up);
        const TPoint p = centre(item(0)->ObjectRect);
        move(p);
        press(p);
        release(p);
        ASSERT_EQ(openMenu(), file) << up;
        TspSkinPopupWindow* w = sf->SkinMenu()->Windows(0);
        TPoint top = Point(r0.Left, r0.Top), bottom = Point(r0.Left, r0.Bottom);
        ClientToScreen(bar->Handle(), top);
        ClientToScreen(bar->Handle(), bottom);
        if (up)
            EXPECT_LE(w->Top() + w->Height(), top.Y);
        else
            EXPECT_GE(w->Top(), bottom.Y);
        sf->SkinMenu()->Hide();
    }
}

TEST_F(MenuBarTest, KeysWalkTheItemsWithWrapAndAcceleratorsOpenOrRun)
{
    form->Show();
    paint();
    bar->ActivateMenu();
    EXPECT_TRUE(item(0)->Active);
    EXPECT_TRUE(sf->InMainMenu());
    struct Step {
        bool next;
        int expected;
    };
    // Right three times reaches Help, once more wraps to File; Left from File wraps to Help.
    for (const Step s : {Step{true, 1}, Step{true, 2}, Step{true, 3}, Step{true, 0}, Step{false, 3}, Step{false, 2}}) {
        s.next ? bar->NextItem() : bar->PriorItem();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(item(i)->Active, i == s.expected) << "step to " << s.expected << ", item " << i;
    }
    // With a submenu open the walk moves the submenu.
    ASSERT_TRUE(bar->OpenSelectedItem());
    EXPECT_EQ(openMenu(), tools);
    bar->PriorItem();
    EXPECT_EQ(openMenu(), edit);
    sf->SkinMenu()->Hide();
    // Alt+T opens Tools; Alt+H runs Help's command at once.
    EXPECT_TRUE(bar->FindAccelItem('T'));
    EXPECT_EQ(openMenu(), tools);
    sf->SkinMenu()->Hide();
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(bar->FindAccelItem('H'));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(sf->SkinMenu()->Visible());
    EXPECT_FALSE(bar->FindAccelItem('Q'));
}

TEST_F(MenuBarTest, AChildMenuReplacesTheGroupsItUsesAndEqualGroupsKeepTheirOrder)
{
    // Enough items of equal group that an unstable sort mixes them.
    auto* own = new TMainMenu(form.get());
    auto* child = new TMainMenu(form.get());
    QStringList expected;
    for (int i = 0; i < 18; ++i)
        add(own->Items(), QStringLiteral("A%1").arg(i), QString(), 1);
    add(own->Items(), "Window", QString(), 3);
    for (int i = 0; i < 18; ++i)
        add(child->Items(), QStringLiteral("C%1").arg(i), QString(), 2);
    add(child->Items(), "ChildWindow", QString(), 3);
    add(child->Items(), "Z", QString(), 0);
    expected << "Z";
    for (int i = 0; i < 18; ++i)
        expected << QStringLiteral("A%1").arg(i);
    for (int i = 0; i < 18; ++i)
        expected << QStringLiteral("C%1").arg(i);
    expected << "ChildWindow";
    bar->SetMainMenu(own);
    bar->Merge(child);
    EXPECT_EQ(captions(bar), expected);
    EXPECT_TRUE(bar->ChildMenuIn());
    EXPECT_FALSE(bar->ScrollMenu());  // off for good
    bar->UnMerge();
    EXPECT_EQ(captions(bar).size(), 19);
    EXPECT_FALSE(bar->ScrollMenu());
}

// ---- the system buttons of a maximised MDI child ----

namespace {
class MDIBarTest : public ::testing::Test {
protected:
    frameskin::MDIForms mdi{Rect(0, 0, 1000, 800), Rect(20, 20, 620, 420)};
    TForm* main = mdi.Main.get();
    TspSkinForm* msf = mdi.MSF;
    TspSkinMainMenuBar* bar = nullptr;

    void SetUp() override
    {
        add(add(mdi.Menu->Items(), "&File"), "&New");
        bar = new TspSkinMainMenuBar(main);
        bar->SetParent(main);
        bar->SetSkinForm(msf);
        bar->SetMainMenu(mdi.Menu);
        msf->SetMainMenuBar(bar);
        main->Created();
        main->Show();
    }
    TspSkinForm* child(const QString& name, TBorderIcons icons = biSystemMenu | biMinimize | biMaximize)
    {
        return TspSkinForm::GetSkinForm(mdi.Child(name, name, Rect(10, 10, 210, 160), bsSizeable, icons));
    }
    QList<TStdCommand> commands()
    {
        QList<TStdCommand> out;
        for (int i = 0; i < bar->ButtonsCount; ++i)
            out << static_cast<TspSkinMainMenuBarButton*>(bar->ObjectList[i])->Command;
        return out;
    }
};
}  // namespace

TEST_F(MDIBarTest, MaximisingAChildShowsItsButtonsAtTheEndsAndRestoringRemovesThem)
{
    TspSkinForm* a = child("A", biSystemMenu | biMaximize);
    a->SetWindowState(wsMaximized);
    EXPECT_TRUE(msf->MDIChildMaximized());
    ASSERT_TRUE(bar->MDIChildMax());
    EXPECT_EQ(commands(), (QList<TStdCommand>{cmSysMenu, cmClose, cmMaximize, cmMinimize}));
    (void)Surface(bar);
    const TRect area = Rect(2, 2, bar->Width() - 2, bar->Height() - 2);
    const int s = RectHeight(area);
    EXPECT_EQ(str(bar->ButtonByCommand(cmSysMenu)->ObjectRect), str(Rect(2, 2, 2 + s, 2 + s)));
    EXPECT_EQ(str(bar->ButtonByCommand(cmClose)->ObjectRect), str(Rect(area.Right - s, 2, area.Right, 2 + s)));
    EXPECT_EQ(bar->ButtonByCommand(cmMaximize)->ObjectRect.Right, area.Right - s - 2);
    EXPECT_EQ(bar->ButtonByCommand(cmMinimize)->ObjectRect.Right, area.Right - 2 * (s + 2));
    EXPECT_EQ(bar->NewItemsRect.Left, 2 + s + 2);  // the items start after the system button
    // The child has no minimise icon: its button is disabled.
    EXPECT_FALSE(bar->ButtonByCommand(cmMinimize)->Enabled);
    EXPECT_TRUE(bar->ButtonByCommand(cmSysMenu)->Enabled);
    // The maximised child covers the MDI client and has no frame.
    TCustomForm* af = mdi.Children.last();
    EXPECT_EQ(str(af->BoundsRect()), str(Rect(0, 0, main->ClientWidth(), main->ClientHeight() - bar->Height())));
    EXPECT_EQ(af->ClientWidth(), af->Width());
    a->SetWindowState(wsNormal);
    EXPECT_FALSE(bar->MDIChildMax());
    EXPECT_EQ(bar->ButtonsCount, 0);
    EXPECT_FALSE(msf->MDIChildMaximized());
    EXPECT_LT(af->ClientWidth(), af->Width());  // the frame is back
}

TEST_F(MDIBarTest, ButtonsWhoseSkinObjectsAreMissingCarryTheCommandOfTheirPlace)
{
    TspSkinData* sd = Store(main);
    auto* rec = Replace<TspDataSkinMainMenuBar>(sd, "mainmenubar");
    rec->SkinRect = Rect(0, 0, 40, 22);
    rec->ItemsRect = Rect(2, 2, 38, 20);
    rec->MinButton = "nomin";
    rec->MaxButton = "nomax";
    rec->CloseButton = "noclose";
    rec->SysMenuButton = "nosys";
    bar->SetSkinData(sd);
    ASSERT_TRUE(bar->SkinSupport());
    TspSkinForm* a = child("A");
    a->SetWindowState(wsMaximized);
    ASSERT_EQ(commands(), (QList<TStdCommand>{cmSysMenu, cmClose, cmMaximize, cmMinimize}));
    // A click on the minimise button minimises the child; it does not close it.
    (void)Surface(bar);
    const TPoint p = centre(bar->ButtonByCommand(cmMinimize)->ObjectRect);
    bar->Perform(WM_MOUSEMOVE, 0, MakeLParam(p.X, p.Y));
    bar->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(p.X, p.Y));
    bar->Perform(WM_LBUTTONUP, 0, MakeLParam(p.X, p.Y));
    ASSERT_FALSE(mdi.Children.last().isNull());
    EXPECT_EQ(a->WindowState(), wsMinimized);
    EXPECT_TRUE(mdi.Children.last()->Visible());
    EXPECT_FALSE(bar->MDIChildMax());
}

// The system button of a maximised child drops that child's system menu: the items its own
// system-menu button shows, for a child without a menu of its own too.
TEST_F(MDIBarTest, TheSystemButtonDropsTheChildsSystemMenu)
{
    TspSkinForm* a = child("A");
    a->SetWindowState(wsMaximized);
    (void)Surface(bar);
    const TPoint p = centre(bar->ButtonByCommand(cmSysMenu)->ObjectRect);
    bar->Perform(WM_MOUSEMOVE, 0, MakeLParam(p.X, p.Y));
    bar->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(p.X, p.Y));
    TspSkinMenu* engine = msf->SkinMenu();
    ASSERT_TRUE(engine->Visible());
    QStringList names;
    for (TspSkinMenuItem* i : engine->Windows(0)->ItemList)
        names << (i->MenuItem->IsLine() ? QStringLiteral("-") : i->MenuItem->Name());
    // Maximised: restore instead of maximise, and no roll-up for an MDI child.
    EXPECT_EQ(names, (QStringList{"SF_MINITEM", "SF_RESTORE", "-", "SF_CLOSE"}));
    bar->Perform(WM_LBUTTONUP, 0, MakeLParam(p.X, p.Y));
    engine->Hide();
}

TEST_F(MDIBarTest, ADoubleClickOnTheSystemButtonClosesTheChildAfterTheHandler)
{
    TspSkinForm* a = child("A");
    child("B");
    a->SetWindowState(wsMaximized);
    (void)Surface(bar);
    const TPoint p = centre(bar->ButtonByCommand(cmSysMenu)->ObjectRect);
    bar->Perform(WM_MOUSEMOVE, 0, MakeLParam(p.X, p.Y));
    bar->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(p.X, p.Y));
    bar->Perform(WM_LBUTTONUP, 0, MakeLParam(p.X, p.Y));
    bar->Perform(WM_LBUTTONDBLCLK, MK_LBUTTON, MakeLParam(p.X, p.Y));
    bar->Perform(WM_LBUTTONUP, 0, MakeLParam(p.X, p.Y));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return mdi.Children.first().isNull(); }));  // freed by its close
    EXPECT_FALSE(bar->MDIChildMax());
    EXPECT_EQ(bar->ButtonsCount, 0);
    EXPECT_EQ(main->MDIChildCount(), 1);
}

// ---- the skinned look ----

namespace {
constexpr QRgb kBarBg = 0xff203050, kNormal = 0xff5a7ab8, kHot = 0xffe8eef8, kDown = 0xfff0c040;
constexpr QRgb kFrame1 = 0xff10a010, kFrame2 = 0xffa01010;

class SkinnedBarTest : public MenuBarTest {
protected:
    TManualClock clock;
    TspSkinData* sd = nullptr;
    TspDataSkinMainMenuBarItem* rec = nullptr;
    void SetUp() override
    {
        MenuBarTest::SetUp();
        sd = Store(form.get());
        const int pic = AddBands(sd, {kBarBg, kNormal, kHot, kDown, kFrame1, kFrame2}, 40, 22);
        auto* entry = Replace<TspDataSkinMainMenuBar>(sd, "mainmenubar");
        entry->PictureIndex = pic;
        entry->SkinRect = BandRect(0, 40, 22);
        entry->ItemsRect = Rect(0, 0, 40, 22);
        entry->MenuBarItem = "baritem";
        rec = new TspDataSkinMainMenuBarItem(QStringLiteral("baritem"));
        rec->ActivePictureIndex = pic;
        rec->SkinRect = BandRect(1, 40, 22);
        rec->ActiveSkinRect = BandRect(2, 40, 22);
        rec->DownRect = BandRect(3, 40, 22);
        rec->TextRct = Rect(4, 3, 36, 19);
        sd->ObjectList.append(rec);
    }
    void link()
    {
        bar->SetSkinData(sd);
        form->Show();
        paint();
    }
    // The colour in the item's top-left corner (no text there).
    QRgb look(int i)
    {
        const TRect r = item(i)->ObjectRect;
        return Surface(bar).pixel(r.Left + 1, r.Top + 1) | 0xff000000u;
    }
};
}  // namespace

TEST_F(SkinnedBarTest, ItemsTakeTheirLooksFromTheirRecord)
{
    link();
    ASSERT_TRUE(bar->SkinSupport());
    ASSERT_TRUE(item(0)->FSkinSupport);
    EXPECT_EQ(bar->Height(), 22);
    // Width: the record's picture less its text rectangle plus the caption.
    EXPECT_GT(RectWidth(item(0)->ObjectRect), 40 - 32);
    EXPECT_EQ(Surface(bar).pixel(bar->Width() - 2, 2) | 0xff000000u, kBarBg);
    EXPECT_EQ(look(0), kNormal);
    item(1)->MouseEnter();
    EXPECT_EQ(look(1), kHot);
    EXPECT_EQ(look(0), kNormal);
    const TRect r2 = item(2)->ObjectRect;
    bar->Perform(WM_MOUSEMOVE, 0, MakeLParam(r2.Left + 2, 10));
    bar->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(r2.Left + 2, 10));
    EXPECT_EQ(look(2), kDown);
    EXPECT_EQ(look(1), kNormal);
}

TEST_F(SkinnedBarTest, AHoveredItemFadesInFiveTicksAndPlaysItsFramesOnTheBarsTimers)
{
    rec->Morphing = true;
    sd->SetEnableSkinEffects(true);
    link();
    item(0)->MouseEnter();
    EXPECT_DOUBLE_EQ(item(0)->MorphKf(), 0.0);
    for (int tick = 1; tick <= 5; ++tick) {
        clock.Advance(25);
        EXPECT_NEAR(item(0)->MorphKf(), 0.2 * tick, 1e-9) << tick;
    }
    EXPECT_EQ(look(0), kHot);
    clock.Advance(25);  // a tick with nothing to fade stops the timer
    EXPECT_FALSE(bar->MorphTimer->Enabled());
    item(0)->MouseLeave();
    clock.Advance(50);
    EXPECT_NEAR(item(0)->MorphKf(), 0.6, 1e-9);
    // Without the store's effects the look changes at once.
    sd->SetEnableSkinEffects(false);
    item(1)->MouseEnter();
    EXPECT_EQ(look(1), kHot);

    // Frames: two side by side, 30 ms apart; hovering plays them and ends on the hot look.
    sd->SetEnableSkinEffects(true);
    rec->Morphing = false;
    rec->AnimateSkinRect = Rect(160, 0, 240, 22);
    rec->FrameCount = 2;
    rec->AnimateInterval = 30;
    bar->UpDateItems();
    paint();
    item(2)->MouseEnter();
    EXPECT_EQ(bar->AnimateTimer->Interval(), 30u);
    clock.Advance(30);
    EXPECT_EQ(item(2)->CurrentFrame, 1);
    EXPECT_EQ(look(2), kFrame1);
    clock.Advance(30);
    EXPECT_EQ(look(2), kFrame2);
    clock.Advance(30);
    EXPECT_EQ(item(2)->CurrentFrame, 3);
    EXPECT_EQ(look(2), kHot);
    clock.Advance(30);
    EXPECT_FALSE(bar->AnimateTimer->Enabled());
    // Leaving without InActiveAnimation: back to the normal look at once.
    item(2)->MouseLeave();
    EXPECT_EQ(item(2)->CurrentFrame, 0);
    EXPECT_EQ(look(2), kNormal);
}

// ---- owner drawing ----

namespace {
// What an OnDrawItem handler was called with; it fills the rectangle it gets with lime.
struct DrawCall {
    TObject* sender;
    TRect rect;
    bool selected;
};
void ownerDraw(TMenuItem* Item, QList<DrawCall>& Calls)
{
    Item->OnDrawItem = [&Calls](TObject* Sender, TCanvas* C, TRect R, bool Selected) {
        Calls.append({Sender, R, Selected});
        C->Brush()->SetStyle(bsSolid);
        C->Brush()->SetColor(clLime);
        C->FillRect(R);
    };
}
// Dark pixels (a caption's ink) inside R of the bar's surface.
int darkPixels(const QImage& Img, const TRect& R)
{
    int n = 0;
    for (int y = R.Top; y < R.Bottom; ++y)
        for (int x = R.Left; x < R.Right; ++x)
            n += qGray(Img.pixel(x, y)) < 80;
    return n;
}
}  // namespace

// An item whose menu item has an OnDrawItem handler shows what the handler draws instead of its
// caption, in the default look and in the record's; the handler gets the bar's item as Sender
// and whether the item shows its active look.
TEST_F(MenuBarTest, AnOwnerDrawnItemShowsWhatItsHandlerDraws)
{
    QList<DrawCall> calls;
    ownerDraw(file, calls);
    form->Show();
    paint();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last().sender, static_cast<TObject*>(item(0)));
    EXPECT_FALSE(calls.last().selected);
    const TRect r = item(0)->ObjectRect;
    QImage img = Surface(bar);
    EXPECT_EQ(img.pixel((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2) | 0xff000000u, Rgb(clLime));
    EXPECT_EQ(darkPixels(img, r), 0) << "no caption under the handler's drawing";
    EXPECT_GT(darkPixels(img, item(1)->ObjectRect), 0) << "the next item writes its caption";
    item(0)->MouseEnter();
    (void)Surface(bar);
    EXPECT_TRUE(calls.last().selected);
}

TEST_F(SkinnedBarTest, AnOwnerDrawnItemShowsWhatItsHandlerDraws)
{
    QList<DrawCall> calls;
    ownerDraw(file, calls);
    link();
    ASSERT_TRUE(item(0)->FSkinSupport);
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last().sender, static_cast<TObject*>(item(0)));
    EXPECT_FALSE(calls.last().selected);
    // The rectangle starts at the record's text rectangle.
    EXPECT_EQ(calls.last().rect.Left, 4);
    EXPECT_EQ(calls.last().rect.Top, 3);
    const TRect r = item(0)->ObjectRect;
    EXPECT_EQ(Surface(bar).pixel(r.Left + 5, r.Top + 4) | 0xff000000u, Rgb(clLime));
    EXPECT_EQ(look(0), kNormal);  // the item's own picture around it
    item(0)->MouseEnter();
    EXPECT_EQ(look(0), kHot);
    EXPECT_TRUE(calls.last().selected);
    EXPECT_EQ(Surface(bar).pixel(r.Left + 5, r.Top + 4) | 0xff000000u, Rgb(clLime));
}

// A skin whose bar is transparent shows the bar's parent under it, and items of a transparent
// bar entry show the bar under their normal look; a skinned bar keeps its entry's height whatever
// it is given. Without an entry the default sizes hold; a menu item disabled after the bar was
// built is disabled on the bar once the bar is told.
TEST_F(SkinnedBarTest, TransparencyTheSizesAndTheEnabledItems)
{
    constexpr QRgb kParent = 0xff30c0c0;
    auto* panel = new TPanel(form.get());
    panel->SetParent(form.get());
    panel->SetBounds(0, 0, 400, 60);
    panel->SetColor(TColor(qRed(kParent) | qGreen(kParent) << 8 | qBlue(kParent) << 16));
    bar->SetParent(panel);
    sd->MainMenuBarTransparent = true;
    auto* entry = dynamic_cast<TspDataSkinMainMenuBar*>(sd->CtrlList[sd->GetControlIndex("mainmenubar")]);
    ASSERT_NE(entry, nullptr);
    entry->ItemTransparent = true;
    link();
    ASSERT_TRUE(bar->SkinSupport());
    EXPECT_EQ(Surface(bar).pixel(bar->Width() - 2, 2) | 0xff000000u, kParent) << "the bar shows its parent";
    EXPECT_EQ(look(0), kParent) << "an item's normal look shows the bar";
    item(1)->MouseEnter();
    EXPECT_EQ(look(1), kHot) << "its hot look is its own";
    // The entry's height holds whatever the bar is given.
    bar->SetBounds(0, 0, 300, 40);
    EXPECT_EQ(bar->Height(), 22);
    // An item disabled in the menu: disabled on the bar once told, not before.
    file->SetEnabled(false);
    EXPECT_TRUE(item(0)->Enabled);
    bar->UpDateEnabledItems();
    EXPECT_FALSE(item(0)->Enabled);
    // A bar without an entry takes the default sizes.
    auto* plain = new TspSkinMainMenuBar(form.get());
    plain->SetParent(form.get());
    plain->SetAlign(alNone);
    plain->SetDefaultHeight(30);
    plain->SetDefaultWidth(250);
    EXPECT_EQ(plain->Height(), 30);
    EXPECT_EQ(plain->Width(), 250);
    plain->SetBounds(0, 0, 250, 40);
    EXPECT_EQ(plain->Height(), 40) << "without an entry any height holds";
}
