// The form controller's caption buttons, system and tray menus, minimised bars, maximise and
// roll-up, on forms offscreen with a fake work area and monitor.
#include "skin/fixture/FrameSkin.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/spTrayIcon.h"
#include "Components/skin/spBarPlace.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/ExtCtrls.h"
#include "support/QtPrint.h"
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

using namespace frameskin;

namespace {
std::string str(TRect r) { return QStringLiteral("(%1,%2,%3,%4)").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom).toStdString(); }

// A fake monitor: bounds and work area as the controller reads them, given back afterwards.
struct FakeMonitor {
    FakeMonitor(TRect Bounds, TRect Work)
    {
        SetMonitorBoundsOverride(&Bounds);
        SetWorkAreaOverride(&Work);
    }
    ~FakeMonitor()
    {
        SetMonitorBoundsOverride(nullptr);
        SetWorkAreaOverride(nullptr);
    }
};

struct Framed {
    TForm form;
    TspSkinForm* sf;
    explicit Framed(bool skin = false)
    {
        form.SetBounds(40, 30, 300, 200);
        sf = new TspSkinForm(&form);
        if (skin)
            sf->SetSkinData(FrameStore(&form, false));
    }
};

QStringList names(TMenuItem* Root)
{
    QStringList r;
    for (int i = 0; i < Root->Count(); ++i)
        r << (Root->Items(i)->IsLine() ? QStringLiteral("-") : Root->Items(i)->Name());
    return r;
}

TMenuItem* item(TMenuItem* Root, const char* Name)
{
    for (int i = 0; i < Root->Count(); ++i)
        if (Root->Items(i)->Name() == QLatin1String(Name))
            return Root->Items(i);
    return nullptr;
}
}  // namespace

// ---- caption buttons ----

TEST(SkinFormCaptionButtons, StatesFollowTheBorderIcons)
{
    // (button drawn in the frame picture, border icons, hide all, no system menu) ->
    // (max enabled, max visible, sys enabled, sys visible)
    const struct {
        bool inPicture;
        TBorderIcons icons;
        bool hide, noSysMenu;
        bool maxEnabled, maxVisible, sysEnabled, sysVisible;
    } cases[] = {
        {false, biSystemMenu | biMaximize, false, false, true, true, true, true},
        // A button that is part of the frame picture stays, disabled.
        {false, biSystemMenu, false, false, false, true, true, true},
        // A separate button goes.
        {true, biSystemMenu, false, false, false, false, true, true},
        {true, biSystemMenu | biMaximize, false, true, true, true, false, false},
        {false, biSystemMenu | biMaximize, false, true, true, true, false, true},
        // Hidden caption buttons: all disabled, the separate ones gone.
        {false, biSystemMenu | biMaximize, true, false, false, true, false, true},
        {true, biSystemMenu | biMaximize, true, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        TForm form;
        TspSkinData* sd = FrameStore(&form);
        AddButton(sd, "max", cmMaximize, Rect(70, 4, 78, 12))->SkinRectInAPicture = c.inPicture;
        AddButton(sd, "sys", cmSysMenu, Rect(12, 4, 22, 14))->SkinRectInAPicture = c.inPicture;
        auto* sf = new TspSkinForm(&form);
        sf->SetSkinData(sd);
        sf->SetBorderIcons(c.icons);
        sf->SetHideCaptionButtons(c.hide);
        sf->SetDisableSystemMenu(c.noSysMenu);
        ASSERT_EQ(sf->ObjectList.size(), 2);
        const auto* max = sf->ObjectList[0];
        const auto* sys = sf->ObjectList[1];
        const std::string what = "case in picture " + std::to_string(c.inPicture) + " icons " + std::to_string(c.icons)
                                 + " hide " + std::to_string(c.hide) + " no menu " + std::to_string(c.noSysMenu);
        EXPECT_EQ(max->Enabled, c.maxEnabled) << what;
        EXPECT_EQ(max->Visible, c.maxVisible) << what;
        EXPECT_EQ(sys->Enabled, c.sysEnabled) << what;
        EXPECT_EQ(sys->Visible, c.sysVisible) << what;
    }
}

TEST(SkinFormCaptionButtons, UserButtonsAndHints)
{
    TForm form;
    TspSkinData* sd = FrameStore(&form);
    AddButton(sd, "close", cmClose, Rect(80, 4, 88, 12));
    AddButton(sd, "user", cmDefault, Rect(60, 4, 68, 12))->Hint = QStringLiteral("Mine");
    AddButton(sd, "min", cmMinimize, Rect(70, 4, 78, 12));
    auto* sf = new TspSkinForm(&form);
    QStringList asked;
    sf->OnActivateCustomObject = [&](const String& id, bool& visible) {
        asked << id;
        visible = id == QLatin1String("user");
    };
    sf->SetSkinData(sd);
    ASSERT_EQ(sf->ObjectList.size(), 3);
    // A user button shows only when the application says so.
    EXPECT_TRUE(sf->ObjectList[1]->Visible);
    EXPECT_TRUE(asked.contains(QStringLiteral("user")));
    // Without interface strings in the skin: the built-in hints; the user button keeps its own.
    EXPECT_EQ(sf->ObjectList[0]->Hint, QStringLiteral("Close"));
    EXPECT_EQ(sf->ObjectList[1]->Hint, QStringLiteral("Mine"));
    EXPECT_EQ(sf->ObjectList[2]->Hint, QStringLiteral("Minimize"));
    EXPECT_EQ(dynamic_cast<TspSkinStdButtonObject*>(sf->ObjectList[2])->RestoreHint, QStringLiteral("Restore"));
    // The skin's strings replace them when they change.
    auto* strs = new TspResourceStrData(&form);
    strs->SetResStr(QStringLiteral("MINBUTTON_HINT"), QStringLiteral("Shrink"));
    sd->SetResourceStrData(strs);
    form.Perform(WM_SKINRESSTRCHANGED, WPARAM(sd), 1000);
    EXPECT_EQ(sf->ObjectList[2]->Hint, QStringLiteral("Shrink"));
    // Without the default hints nothing is given.
    sf->SetUseDefaultObjectHint(false);
    sf->ObjectList[2]->Hint = QStringLiteral("x");
    sf->UpdateObjectHints();
    EXPECT_EQ(sf->ObjectList[2]->Hint, QStringLiteral("x"));
}

// An animation that acts as a caption button (ButtonStyle) follows the border icons and takes the
// hint of its command as a caption button does; one with the user command, or one that is no
// button, is left alone.
TEST(SkinFormCaptionButtons, AnimatedCaptionButtonsFollowTheIconsAndTakeHints)
{
    TForm form;
    TspSkinData* sd = FrameStore(&form);
    const struct {
        const char* name;
        bool buttonStyle;
        TStdCommand command;
    } anims[] = {{"animmax", true, cmMaximize}, {"animuser", true, cmDefault}, {"animplain", false, cmMaximize}};
    for (const auto& a : anims) {
        auto* r = new TspDataSkinAnimate(QString::fromLatin1(a.name));
        r->SkinRect = Rect(60, 4, 68, 12);
        r->ButtonStyle = a.buttonStyle;
        r->Command = a.command;
        r->Hint = QStringLiteral("Own");
        sd->ObjectList.append(r);
    }
    auto* sf = new TspSkinForm(&form);
    sf->SetBorderIcons(biSystemMenu | biMinimize);
    sf->SetSkinData(sd);
    auto obj = [&](const char* n) { return sf->ObjectList[sf->GetIndex(QString::fromLatin1(n))]; };
    EXPECT_FALSE(obj("animmax")->Enabled) << "no maximise icon";
    EXPECT_EQ(obj("animmax")->Hint, QStringLiteral("Maximize"));
    EXPECT_EQ(dynamic_cast<TspSkinAnimateObject*>(obj("animmax"))->RestoreHint, QStringLiteral("Restore"));
    EXPECT_TRUE(obj("animuser")->Enabled);
    EXPECT_EQ(obj("animuser")->Hint, QStringLiteral("Own"));
    EXPECT_TRUE(obj("animplain")->Enabled);
    sf->SetBorderIcons(biSystemMenu | biMinimize | biMaximize);
    EXPECT_TRUE(obj("animmax")->Enabled);
    EXPECT_TRUE(obj("animmax")->Visible);
}

// ---- system and tray menus ----

TEST(SkinFormSystemMenu, BuiltInItemsFollowTheWindowState)
{
    const QString trayOrNot = QStringLiteral("SF_MINTOTRAY");
    const struct {
        const char* what;
        TWindowState state;
        bool rolledUp, tray;
        QStringList items;
    } cases[] = {
        {"normal", wsNormal, false, false, {"SF_MINITEM", "SF_MAXITEM", "SF_ROLLUP", "-", "SF_CLOSE"}},
        {"normal with tray", wsNormal, false, true,
         {"SF_MINITEM", "SF_MAXITEM", "SF_ROLLUP", "SF_MINTOTRAY", "-", "SF_CLOSE"}},
        {"maximised", wsMaximized, false, true, {"SF_MINITEM", "SF_RESTORE", "SF_ROLLUP", "SF_MINTOTRAY", "-", "SF_CLOSE"}},
        {"minimised", wsMinimized, false, false, {"SF_MAXITEM", "SF_RESTORE", "-", "SF_CLOSE"}},
        {"rolled up", wsNormal, true, false, {"SF_MINITEM", "SF_MAXITEM", "SF_RESTORE", "-", "SF_CLOSE"}},
    };
    for (const auto& c : cases) {
        Framed f;
        f.form.Show();
        f.sf->SetBorderIcons(biSystemMenu | biMinimize | biMaximize | biRollUp | (c.tray ? biMinimizeToTray : 0));
        if (c.rolledUp)
            f.sf->SetRollUpState(true);
        f.sf->SetWindowState(c.state);
        ASSERT_EQ(f.sf->WindowState(), c.state) << c.what;
        TMenuItem* root = f.sf->GetSystemMenuItems();
        EXPECT_EQ(names(root), c.items) << c.what;
        // Built anew each time: no item twice.
        EXPECT_EQ(names(f.sf->GetSystemMenuItems()), c.items) << c.what;
        EXPECT_EQ(item(root, "SF_CLOSE")->ShortCut(), ShortCut(VK_F4, scAlt));
    }
    // Without any of the icons only close stands, without a separator.
    Framed f;
    f.sf->SetBorderIcons(biSystemMenu);
    EXPECT_EQ(names(f.sf->GetSystemMenuItems()), QStringList{QStringLiteral("SF_CLOSE")});
}

TEST(SkinFormSystemMenu, MaximisedMdiChildHasNoRollUp)
{
    TForm main;
    main.SetFormStyle(fsMDIForm);
    main.SetBounds(0, 0, 600, 500);
    new TspSkinForm(&main);
    main.Show();
    for (const bool maximised : {false, true}) {
        auto* child = new TForm(&main);
        child->SetFormStyle(fsMDIChild);
        ASSERT_EQ(child->FormStyle(), fsMDIChild);
        child->SetBounds(10, 10, 200, 150);
        auto* sf = new TspSkinForm(child);
        child->Show();
        if (maximised)
            sf->SetWindowState(wsMaximized);
        TMenuItem* root = sf->GetSystemMenuItems();
        EXPECT_EQ(item(root, "SF_ROLLUP") != nullptr, !maximised) << "maximised " << maximised;
        EXPECT_EQ(item(root, "SF_MAXITEM") != nullptr, !maximised);
        // An MDI child closes with Ctrl+F4.
        EXPECT_EQ(item(root, "SF_CLOSE")->ShortCut(), ShortCut(VK_F4, scCtrl));
        delete child;
    }
}

TEST(SkinFormSystemMenu, UserMenuTakesTheStandardItemsOnce)
{
    Framed f;
    auto* user = new TPopupMenu(&f.form);
    for (const char* c : {"About", "Options"}) {
        auto* it = new TMenuItem(user);
        it->SetName(QLatin1String(c));
        user->Items()->Add(it);
    }
    f.sf->SetSystemMenu(user);
    f.sf->SetBorderIcons(biSystemMenu | biMinimize | biMaximize | biRollUp | biMinimizeToTray);
    const QStringList merged = {"SF_MINITEM", "SF_MAXITEM", "SF_ROLLUP", "SF_MINTOTRAY", "About", "Options", "SF_CLOSE"};
    EXPECT_EQ(names(f.sf->GetSystemMenuItems()), merged);
    EXPECT_EQ(names(f.sf->GetSystemMenuItems()), merged);
    // The state is read anew each time.
    f.form.Show();
    f.sf->SetWindowState(wsMaximized);
    EXPECT_EQ(names(f.sf->GetSystemMenuItems()),
              (QStringList{"SF_MINITEM", "SF_RESTORE", "SF_ROLLUP", "SF_MINTOTRAY", "About", "Options", "SF_CLOSE"}));
    // Without the default items the user's menu is shown as it is.
    Framed g;
    auto* plain = new TPopupMenu(&g.form);
    auto* only = new TMenuItem(plain);
    only->SetName(QStringLiteral("Only"));
    plain->Items()->Add(only);
    g.sf->SetSystemMenu(plain);
    g.sf->SetUseDefaultSysMenu(false);
    EXPECT_EQ(names(g.sf->GetSystemMenuItems()), QStringList{QStringLiteral("Only")});
}

TEST(SkinFormSystemMenu, ItemsRunTheirCommandsWithSkinCaptions)
{
    Framed f(true);
    f.form.Show();
    auto* strs = new TspResourceStrData(&f.form);
    strs->SetResStr(QStringLiteral("MI_MAXCAPTION"), QStringLiteral("Grow"));
    f.sf->SkinData()->SetResourceStrData(strs);
    f.sf->SetBorderIcons(biSystemMenu | biMinimize | biMaximize | biRollUp);
    TMenuItem* max = item(f.sf->GetSystemMenuItems(), "SF_MAXITEM");
    ASSERT_TRUE(max);
    EXPECT_EQ(max->Caption(), QStringLiteral("Grow"));
    max->Click();
    EXPECT_EQ(f.sf->WindowState(), wsMaximized);
    item(f.sf->GetSystemMenuItems(), "SF_RESTORE")->Click();
    EXPECT_EQ(f.sf->WindowState(), wsNormal);
    item(f.sf->GetSystemMenuItems(), "SF_ROLLUP")->Click();
    EXPECT_TRUE(f.sf->RollUpState());
    // Restore of a rolled-up window rolls it down.
    item(f.sf->GetSystemMenuItems(), "SF_RESTORE")->Click();
    EXPECT_FALSE(f.sf->RollUpState());
    bool closed = false;
    f.form.OnClose = [&](TObject*, TCloseAction& a) {
        closed = true;
        a = caHide;
    };
    item(f.sf->GetSystemMenuItems(), "SF_CLOSE")->Click();
    EXPECT_TRUE(closed);
}

TEST(SkinFormTrayMenu, GivenToAnIconWithoutMenuAndTakenBack)
{
    auto f = std::make_unique<Framed>();
    TspSkinPopupMenu* tray = f->sf->SysTrayMenu();
    ASSERT_TRUE(tray);
    EXPECT_EQ(names(tray->Items()), (QStringList{"TRAY_SF_RESTORE", "-", "TRAY_SF_CLOSE"}));
    EXPECT_EQ(item(tray->Items(), "TRAY_SF_RESTORE")->Caption(), QStringLiteral("&Restore"));
    TspTrayIcon other;  // outlives the form
    f->sf->SetTrayIcon(&other);
    EXPECT_EQ(other.PopupMenu(), tray);
    EXPECT_TRUE(bool(other.OnDblClick));
    // An icon with a menu and a double click of its own keeps them.
    auto* own = new TspTrayIcon(&f->form);
    auto* ownMenu = new TPopupMenu(&f->form);
    own->SetPopupMenu(ownMenu);
    int dbl = 0;
    own->OnDblClick = [&](TObject*) { ++dbl; };
    f->sf->SetTrayIcon(own);
    EXPECT_EQ(own->PopupMenu(), ownMenu);
    own->OnDblClick(own);
    EXPECT_EQ(dbl, 1);
    // The icon let go gives back what the controller gave it.
    EXPECT_EQ(other.PopupMenu(), nullptr);
    EXPECT_FALSE(bool(other.OnDblClick));
    f->sf->SetTrayIcon(&other);
    f.reset();
    EXPECT_EQ(other.PopupMenu(), nullptr);
    EXPECT_FALSE(bool(other.OnDblClick));
}

// ---- minimise, maximise ----

TEST(SkinFormMinimise, BarsSideBySideThenARowAbove)
{
    FakeMonitor monitor(Rect(0, 0, 400, 300), Rect(0, 0, 400, 300));
    std::vector<std::unique_ptr<Framed>> forms;
    for (int i = 0; i < 4; ++i) {
        forms.push_back(std::make_unique<Framed>());
        forms.back()->form.Show();
    }
    // The built-in frame's bar: 130 wide, caption + 6 high.
    const int W = forms[0]->sf->GetMinWidth();
    for (auto& f : forms)
        f->sf->SetWindowState(wsMinimized);
    const int H = forms[0]->sf->GetMinHeight();
    ASSERT_EQ(W, 130);
    const TPoint expected[] = {Point(0, 300 - H), Point(W, 300 - H), Point(2 * W, 300 - H), Point(0, 300 - 2 * H)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Point(forms[i]->form.Left(), forms[i]->form.Top()), expected[i]) << "bar " << i;
        EXPECT_EQ(forms[i]->form.Width(), W);
        EXPECT_EQ(forms[i]->form.Height(), H);
    }
    // Restored, a bar's window takes its old bounds back.
    forms[1]->sf->SetWindowState(wsNormal);
    EXPECT_EQ(str(forms[1]->form.BoundsRect()), str(Rect(40, 30, 340, 230)));
}

// The main window minimised by its button (the application minimises) and brought back by the
// window manager (a task bar, Alt+Tab): the window's state changes under the application, which
// must follow, or its next minimise finds it minimised still and does nothing.
TEST(SkinFormMinimise, TheMainWindowMinimisesAgainAfterTheWindowManagerRestoredIt)
{
    Framed f;
    Application->SetMainForm(&f.form);
    f.form.Show();
    int restored = 0;
    Application->OnRestore = [&](TObject*) { ++restored; };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        f.sf->DoObjectCommand(cmMinimize);
        EXPECT_TRUE(f.form.Handle()->isMinimized());
        EXPECT_TRUE(Application->Minimized());
        // What the window system reports when the window manager un-minimises the window.
        f.form.Handle()->setWindowState(Qt::WindowNoState);
        EXPECT_FALSE(Application->Minimized());
        EXPECT_EQ(restored, round + 1);
    }
    // Restored by the window manager into the maximised state, the window keeps it.
    f.sf->DoObjectCommand(cmMinimize);
    f.form.Handle()->setWindowState(Qt::WindowMaximized);
    EXPECT_FALSE(Application->Minimized());
    EXPECT_TRUE(f.form.Handle()->isMaximized());
    Application->OnRestore = nullptr;
    Application->SetMainForm(nullptr);
}

TEST(SkinFormMinimise, BarOfNoHeightFindsItsPlace)
{
    FakeMonitor monitor(Rect(0, 0, 400, 300), Rect(0, 0, 400, 300));
    std::vector<std::unique_ptr<Framed>> forms;
    for (int i = 0; i < 3; ++i) {
        auto f = std::make_unique<Framed>();
        TspSkinData* sd = FrameStore(&f->form);
        sd->ClRect = Rect(10, 0, 90, PH);  // the client spans the picture's height: no frame height
        f->sf->SetSkinData(sd);
        f->form.Show();
        forms.push_back(std::move(f));
    }
    ASSERT_EQ(forms[0]->sf->GetMinHeight(), 0);
    for (auto& f : forms)
        f->sf->SetWindowState(wsMinimized);
    EXPECT_EQ(forms[0]->form.Left(), 0);
    EXPECT_EQ(forms[1]->form.Left(), PW);
    EXPECT_EQ(forms[2]->form.Left(), 2 * PW);
}

// The place search shared by the minimised windows and the minimised MDI children, on an area
// away from (0, 0) with 30 x 10 bars: 3 to a row, 2 rows.
TEST(SkinFormMinimise, BarPlaceSearchWalksTheRowsUpwardsAndEnds)
{
    const TRect area = Rect(10, 20, 110, 40);
    struct Case {
        const char* what;
        int w, h;
        QList<TPoint> taken;
        TPoint place;
    };
    const QList<Case> cases = {
        {"the bottom-left when free", 30, 10, {}, Point(10, 30)},
        {"beside the taken ones", 30, 10, {Point(10, 30), Point(40, 30)}, Point(70, 30)},
        {"a gap in the row first", 30, 10, {Point(10, 30), Point(70, 30)}, Point(40, 30)},
        {"a full row starts the row above", 30, 10, {Point(10, 30), Point(40, 30), Point(70, 30)}, Point(10, 20)},
        {"every place taken gives the bottom-left",
         30, 10, {Point(10, 30), Point(40, 30), Point(70, 30), Point(10, 20), Point(40, 20), Point(70, 20)}, Point(10, 30)},
        {"a bar wider than the area stays on the left", 150, 10, {Point(10, 30)}, Point(10, 20)},
        {"a bar of no height counts as 1 pixel high", 30, 0, {Point(10, 39), Point(40, 39), Point(70, 39)}, Point(10, 38)},
        {"a bar of no width counts as 1 pixel wide", 0, 10, {Point(10, 30)}, Point(11, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TPoint p = MinimizedBarPlace(area, c.w, c.h, [&](int x, int y) { return c.taken.contains(Point(x, y)); });
        EXPECT_EQ(p, c.place);
    }
    // No height and every place taken: the search still ends, at the bottom-left.
    int asked = 0;
    const TPoint p = MinimizedBarPlace(area, 50, 0, [&](int, int) { return ++asked < 1000; });
    EXPECT_EQ(p, Point(10, 39));
    EXPECT_EQ(asked, 2 * 20);  // two places per row, twenty rows of 1 pixel
}

TEST(SkinFormMaximise, WorkAreaTaskBarAndFullScreen)
{
    const struct {
        const char* what;
        TRect bounds, work;
        bool fullScreen;
        TRect expected;
    } cases[] = {
        {"no task bar: a 1-pixel margin", Rect(0, 0, 800, 600), Rect(0, 0, 800, 600), false, Rect(1, 1, 799, 599)},
        {"task bar at the bottom", Rect(0, 0, 800, 600), Rect(0, 0, 800, 560), false, Rect(0, 0, 800, 560)},
        {"full screen", Rect(0, 0, 800, 600), Rect(0, 0, 800, 560), true, Rect(0, 0, 800, 600)},
        {"full screen without task bar", Rect(0, 0, 800, 600), Rect(0, 0, 800, 600), true, Rect(0, 0, 800, 600)},
    };
    for (const auto& c : cases) {
        FakeMonitor monitor(c.bounds, c.work);
        Framed f;
        f.form.Show();
        f.sf->SetMaximizeOnFullScreen(c.fullScreen);
        f.sf->SetWindowState(wsMaximized);
        EXPECT_EQ(str(f.form.BoundsRect()), str(c.expected)) << c.what;
        // The size limits follow the same area.
        EXPECT_EQ(f.sf->GetMaxWidth(), RectWidth(c.fullScreen ? c.bounds : c.work)) << c.what;
        f.sf->SetWindowState(wsNormal);
        EXPECT_EQ(str(f.form.BoundsRect()), str(Rect(40, 30, 340, 230))) << c.what;
    }
}

// ---- the place on the monitor ----

// PositionInMonitor places a window at its first show in the normal state: where it was put, or
// centred on its monitor's screen or work area; a window first shown maximised takes that place
// at its first restore. Later shows leave a moved window where it is.
TEST(SkinFormPlacement, FirstShowAndFirstRestoreCentreOnTheMonitor)
{
    const struct {
        const char* what;
        TspPositionInMonitor pos;
        bool maximisedFirst;
        TRect expected;
    } cases[] = {
        {"default: where it was put", sppDefault, false, Rect(40, 30, 340, 230)},
        {"centred on the screen", sppScreenCenter, false, Rect(250, 200, 550, 400)},
        {"centred on the work area", sppDesktopCenter, false, Rect(250, 180, 550, 380)},
        {"first shown maximised: at the first restore", sppDesktopCenter, true, Rect(250, 180, 550, 380)},
        {"default, first shown maximised", sppDefault, true, Rect(40, 30, 340, 230)},
    };
    for (const auto& c : cases) {
        FakeMonitor monitor(Rect(0, 0, 800, 600), Rect(0, 0, 800, 560));
        Framed f;
        f.sf->SetPositionInMonitor(c.pos);
        EXPECT_EQ(f.sf->GetPositionInMonitor(7, 9, 300, 200),
                  c.pos == sppDefault ? Point(7, 9) : Point(250, c.pos == sppScreenCenter ? 200 : 180))
            << c.what;
        if (c.maximisedFirst)
            f.sf->SetWindowState(wsMaximized);
        f.form.Show();
        if (c.maximisedFirst) {
            ASSERT_EQ(f.sf->WindowState(), wsMaximized) << c.what;
            f.sf->SetWindowState(wsNormal);
        }
        EXPECT_EQ(str(f.form.BoundsRect()), str(c.expected)) << c.what;
        // Placed once: a window moved afterwards stays where it was moved at its next show.
        f.form.SetBounds(10, 20, 300, 200);
        f.form.Hide();
        f.form.Show();
        EXPECT_EQ(str(f.form.BoundsRect()), str(Rect(10, 20, 310, 220))) << c.what;
    }
}

// ---- who draws the frame ----

// A maximised window stays maximised when the frame changes hands: our maximised state becomes the
// window manager's and comes back as ours, and the window still restores to where it was.
TEST(SkinFormSkinnable, AMaximisedWindowStaysMaximisedWhenTheFrameChangesHands)
{
    FakeMonitor monitor(Rect(0, 0, 800, 600), Rect(0, 0, 800, 560));
    Framed f(true);
    f.form.Show();
    f.sf->SetWindowState(wsMaximized);
    ASSERT_EQ(str(f.form.BoundsRect()), str(Rect(0, 0, 800, 560)));
    f.sf->SetSkinnableForm(false);
    EXPECT_FALSE(f.form.OwnFrame());
    EXPECT_EQ(f.sf->WindowState(), wsNormal);
    EXPECT_EQ(f.form.WindowState(), wsMaximized);
    EXPECT_TRUE(f.form.Visible());
    f.sf->SetSkinnableForm(true);
    EXPECT_TRUE(f.form.OwnFrame());
    EXPECT_EQ(f.form.WindowState(), wsNormal);
    EXPECT_EQ(f.sf->WindowState(), wsMaximized);
    EXPECT_EQ(str(f.form.BoundsRect()), str(Rect(0, 0, 800, 560)));
    EXPECT_TRUE(f.form.Visible());
    f.sf->SetWindowState(wsNormal);
    EXPECT_EQ(str(f.form.BoundsRect()), str(Rect(40, 30, 340, 230)));
    // A window in the normal state stays so.
    f.sf->SetSkinnableForm(false);
    EXPECT_EQ(f.form.WindowState(), wsNormal);
    EXPECT_EQ(str(f.form.BoundsRect()), str(Rect(40, 30, 340, 230)));
}

// ---- roll-up ----

TEST(SkinFormRollUp, HandlerRollsInsteadAndClientSkinNeedsARollUpPicture)
{
    {
        Framed f;
        f.form.Show();
        QList<bool> told;
        int changed = 0;
        f.sf->OnSetRollUpState = [&](bool v) { told << v; };
        f.sf->OnChangeRollUpState = [&](TObject*) { ++changed; };
        f.sf->SetRollUpState(true);
        EXPECT_TRUE(f.sf->RollUpState());
        EXPECT_EQ(f.form.Height(), 200);  // the handler's business
        EXPECT_EQ(told, QList<bool>{true});
        EXPECT_EQ(changed, 0);
    }
    // A skin in the client area: without a roll-up picture nothing rolls.
    Framed f;
    f.sf->SetSupportNCArea(false);
    TspSkinData* sd = FrameStore(&f.form);
    f.sf->SetSkinData(sd);
    auto* child = new TPanel(&f.form);
    child->SetParent(&f.form);
    f.form.Show();
    const int h = f.form.Height();
    f.sf->SetRollUpState(true);
    EXPECT_FALSE(f.sf->RollUpState());
    EXPECT_EQ(f.form.Height(), h);
    EXPECT_TRUE(child->Visible());
    // With one it rolls to the picture's height and hides the controls until it rolls down.
    QImage roll(PW, 12, QImage::Format_RGB32);
    roll.fill(kTop);
    sd->FRollUpPicture->SetImage(roll);
    f.sf->SetRollUpState(true);
    EXPECT_TRUE(f.sf->RollUpState());
    EXPECT_EQ(f.form.Height(), 12);
    EXPECT_FALSE(child->Visible());
    f.sf->SetRollUpState(false);
    EXPECT_FALSE(f.sf->RollUpState());
    EXPECT_TRUE(child->Visible());
    EXPECT_EQ(f.form.Height(), h);
}

// RealHeight is the height the window has unrolled: its height, and while rolled up the height it
// had before; written while rolled up it is the height the roll-down returns to.
TEST(SkinFormRollUp, RealHeightIsTheUnrolledHeight)
{
    Framed f;
    f.form.Show();
    EXPECT_EQ(f.sf->RealHeight(), 200);
    f.form.SetHeight(230);
    EXPECT_EQ(f.sf->RealHeight(), 230);
    f.sf->SetRollUpState(true);
    ASSERT_TRUE(f.sf->RollUpState());
    EXPECT_EQ(f.form.Height(), f.sf->GetMinHeight());
    EXPECT_EQ(f.sf->RealHeight(), 230);
    f.sf->SetRealHeight(260);
    EXPECT_EQ(f.sf->RealHeight(), 260);
    EXPECT_EQ(f.form.Height(), f.sf->GetMinHeight());
    f.sf->SetRollUpState(false);
    EXPECT_EQ(f.form.Height(), 260);
    EXPECT_EQ(f.sf->RealHeight(), 260);
}

// ---- the window-state events and where a minimise goes ----

// Each state event fires once the window stands in its new state, with the controller as sender.
TEST(SkinFormStateEvents, FireOnceTheWindowIsInItsNewState)
{
    FakeMonitor monitor(Rect(0, 0, 800, 600), Rect(0, 0, 800, 560));
    Framed f;
    f.form.Show();
    QStringList fired;
    auto seen = [&](const char* Name) {
        return [&fired, &f, Name](TObject* Sender) {
            fired << QStringLiteral("%1 %2 %3x%4 %5")
                         .arg(QLatin1String(Name))
                         .arg(int(f.sf->WindowState()))
                         .arg(f.form.Width())
                         .arg(f.form.Height())
                         .arg(Sender == f.sf ? "sender ok" : "other sender");
        };
    };
    f.sf->OnMinimize = seen("minimize");
    f.sf->OnMaximize = seen("maximize");
    f.sf->OnRestore = seen("restore");
    const int barW = f.sf->GetMinWidth();
    const struct {
        TWindowState to;
        QString expected;
    } steps[] = {
        {wsMaximized, QStringLiteral("maximize %1 800x560 sender ok").arg(int(wsMaximized))},
        {wsNormal, QStringLiteral("restore %1 300x200 sender ok").arg(int(wsNormal))},
        {wsMinimized, QStringLiteral("minimize %1 %2x").arg(int(wsMinimized)).arg(barW)},
        {wsNormal, QStringLiteral("restore %1 300x200 sender ok").arg(int(wsNormal))},
    };
    for (const auto& s : steps) {
        fired.clear();
        f.sf->SetWindowState(s.to);
        ASSERT_EQ(fired.size(), 1) << qPrintable(s.expected);
        EXPECT_TRUE(fired[0].startsWith(s.expected)) << qPrintable(fired[0]) << " / " << qPrintable(s.expected);
        EXPECT_TRUE(fired[0].endsWith(QLatin1String("sender ok")));
    }
}

// The minimise button and the system menu's Minimize: the controller's bar, or the form's own
// minimised state under MinimizeDefault, or the notification area under AlwaysMinimizeToTray.
TEST(SkinFormStateEvents, MinimiseGoesWhereTheOptionsSay)
{
    FakeMonitor monitor(Rect(0, 0, 800, 600), Rect(0, 0, 800, 600));
    TspTrayIcon::SystemTrayAvailableHook = [] { return true; };
    enum Where { Bar, OwnState, Tray };
    const struct {
        const char* what;
        bool minimizeDefault, toTray, bySystemMenu;
        Where expected;
    } cases[] = {
        {"button, no option", false, false, false, Bar},
        {"button, MinimizeDefault", true, false, false, OwnState},
        {"button, AlwaysMinimizeToTray", false, true, false, Tray},
        {"system menu, no option", false, false, true, Bar},
        {"system menu, AlwaysMinimizeToTray", false, true, true, Tray},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Framed f;
        TForm owner;  // the icon's owner; the tray hides the application's main form
        Application->SetMainForm(&owner);
        auto* tray = new TspTrayIcon(&owner);
        owner.Show();
        f.sf->SetTrayIcon(tray);
        f.sf->SetMinimizeDefault(c.minimizeDefault);
        f.sf->SetAlwaysMinimizeToTray(c.toTray);
        int toTray = 0;
        f.sf->OnMinimizeToTray = [&](TObject*) { ++toTray; };
        f.form.Show();
        if (c.bySystemMenu) {
            TMenuItem* mi = item(f.sf->GetSystemMenuItems(), "SF_MINITEM");
            ASSERT_TRUE(mi);
            mi->Click();
        } else {
            f.sf->DoObjectCommand(cmMinimize);
        }
        EXPECT_EQ(f.form.Width() == f.sf->GetMinWidth() && f.sf->WindowState() == wsMinimized, c.expected == Bar);
        EXPECT_EQ(f.form.WindowState() == wsMinimized, c.expected == OwnState);
        EXPECT_EQ(toTray, c.expected == Tray ? 1 : 0);
        EXPECT_EQ(tray->IconVisible(), c.expected == Tray);
        EXPECT_EQ(owner.Visible(), c.expected != Tray);
        if (Application->Minimized())
            Application->Restore();
        Application->SetMainForm(nullptr);
    }
    TspTrayIcon::SystemTrayAvailableHook = nullptr;
}
