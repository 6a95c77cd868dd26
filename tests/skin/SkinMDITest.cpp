// MDI on skinned forms, offscreen with synthetic mouse messages: the MDI form's controller
// arranging its children, the window menu, the MDI client's background and the tabs bar.
#include "ControlFixture.h"
#include "skin/fixture/FrameSkin.h"
#include "skin/fixture/MDIForms.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMDITabs.h"
#include "Components/skin/SkinMenuBar.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/spFrameObjects.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/ExtCtrls.h"
#include "support/QtPrint.h"
#include "support/Wait.h"
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace ControlFixture;

namespace {
std::string str(TRect r)
{
    return QStringLiteral("(%1,%2,%3,%4)").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom).toStdString();
}

class MDITest : public ::testing::Test {
protected:
    frameskin::MDIForms mdi{Rect(0, 0, 1200, 900), Rect(20, 20, 626, 445)};
    TForm* main = mdi.Main.get();
    TspSkinForm* msf = mdi.MSF;
    TMenuItem* window = nullptr;

    void SetUp() override
    {
        window = new TMenuItem(mdi.Menu);
        window->SetCaption("&Window");
        mdi.Menu->Items()->Add(window);
        main->SetWindowMenu(window);
        main->Created();
    }
    TForm* child(const QString& name, TFormBorderStyle style = bsSizeable)
    {
        return mdi.Child(name, name + " caption", Rect(5, 5, 185, 125), style);
    }
    TRect clientRect() const { return msf->GetMDIClientRect(); }
    QStringList windowEntries() const
    {
        QStringList out;
        for (int i = 0; i < window->Count(); ++i)
            out << window->Items(i)->Caption() + (window->Items(i)->Checked() ? "*" : "");
        return out;
    }
};
}  // namespace

TEST_F(MDITest, TileLaysTheChildrenInColumnsFromTheBottomRight)
{
    main->Show();
    const int W = RectWidth(clientRect()), H = RectHeight(clientRect());
    ASSERT_EQ(W, 600);
    ASSERT_EQ(H, 400);
    struct Case {
        int n;
        QList<TRect> rects;  // for children n-1 .. 0 (the last listed is placed first)
    };
    const QList<Case> cases = {
        // 5: two columns, three rows on the right and two on the left.
        {5, {Rect(300, 267, 600, 400), Rect(300, 134, 600, 267), Rect(300, 1, 600, 134), Rect(0, 200, 300, 400),
             Rect(0, 0, 300, 200)}},
        // 3: one column of three rows.
        {3, {Rect(0, 267, 600, 400), Rect(0, 134, 600, 267), Rect(0, 1, 600, 134)}},
    };
    for (const Case& c : cases) {
        mdi.FreeChildren();
        for (int i = 0; i < c.n; ++i)
            child(QStringLiteral("C%1").arg(i));
        ASSERT_EQ(main->MDIChildCount(), c.n);
        msf->Tile();
        for (int k = 0; k < c.n; ++k) {
            TCustomForm* f = main->MDIChildren(c.n - 1 - k);
            const TRect r = c.rects[k];
            EXPECT_EQ(str(f->BoundsRect()), str(Rect(r.Left, r.Top, r.Left + RectWidth(r), r.Top + RectHeight(r))))
                << c.n << " children, place " << k;
        }
    }
}

TEST_F(MDITest, CascadeStepsByTheCaptionAndStartsAgainPastTheMargin)
{
    main->Show();
    for (int i = 0; i < 7; ++i)
        child(QStringLiteral("C%1").arg(i));
    child("Fixed", bsSingle);
    // S = 19 + 3 = 22 (built-in frame); D = (600 - 480) div 22 = 5 steps: size 490 x 290.
    msf->Cascade();
    const int n = main->MDIChildCount();
    QList<int> offsets;
    for (int k = n - 1; k >= 0; --k) {
        TCustomForm* f = main->MDIChildren(k);
        EXPECT_EQ(f->Left(), f->Top());
        offsets << f->Left();
        if (f->Name() == "Fixed")
            EXPECT_EQ(f->Width(), 180);  // keeps its own size
        else
            EXPECT_EQ(str(Rect(0, 0, f->Width(), f->Height())), str(Rect(0, 0, 490, 290))) << f->Name().toStdString();
    }
    EXPECT_EQ(offsets, (QList<int>{0, 22, 44, 66, 88, 110, 0, 22}));
}

TEST_F(MDITest, CascadeWithASkinClientAtTheWindowTopUsesTheBuiltInStep)
{
    TspSkinData* sd = frameskin::FrameStore(main);
    sd->ClRect = Rect(10, 0, 90, 50);  // the client starts at the top: no caption step
    sd->LTPoint = Point(10, 0);
    sd->RTPoint = Point(90, 0);
    msf->SetSkinData(sd);
    main->Show();
    ASSERT_TRUE(msf->CanPaintSkinFrame());
    ASSERT_EQ(msf->NewClRect.Top, 0);
    for (int i = 0; i < 3; ++i)
        child(QStringLiteral("C%1").arg(i));
    msf->Cascade();
    EXPECT_EQ(main->MDIChildren(2)->Left(), 0);
    EXPECT_EQ(main->MDIChildren(1)->Left(), msf->DefCaptionHeight() + 3);
    EXPECT_EQ(main->MDIChildren(0)->Left(), 2 * (msf->DefCaptionHeight() + 3));
}

// A skin whose client spans its picture's height gives bars of no height: a full row of them
// still leads to the row above instead of searching the bottom row for ever.
TEST_F(MDITest, ChildBarsOfNoHeightFillTheBottomRowThenTheOneAbove)
{
    main->Show();
    QList<TspSkinForm*> bars;
    for (int i = 0; i < 7; ++i) {
        TForm* c = child(QStringLiteral("C%1").arg(i));
        TspSkinData* sd = frameskin::FrameStore(c);
        sd->ClRect = Rect(10, 0, 90, frameskin::PH);
        bars << TspSkinForm::GetSkinForm(c);
        bars.last()->SetSkinData(sd);
    }
    ASSERT_EQ(bars[0]->GetMinHeight(), 0);
    ASSERT_EQ(bars[0]->GetMinWidth(), frameskin::PW);
    const int W = RectWidth(clientRect()), H = RectHeight(clientRect());
    ASSERT_EQ(W, 6 * frameskin::PW);
    for (TspSkinForm* b : bars)
        b->SetWindowState(wsMinimized);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(mdi.Children[i]->BoundsRect(), Rect(i * frameskin::PW, H - 1, (i + 1) * frameskin::PW, H - 1))
            << "bar " << i;
    EXPECT_EQ(mdi.Children[6]->BoundsRect(), Rect(0, H - 2, frameskin::PW, H - 2));
}

TEST_F(MDITest, TheWindowMenuListsTheChildrenAndBringsThemBack)
{
    main->Show();
    TForm* a = child("A");
    TForm* b = child("B");
    EXPECT_EQ(windowEntries(), (QStringList{"A caption", "B caption*"}));
    EXPECT_EQ(window->Items(0)->Name(), "A_SFCHILDITEM");
    b->SetCaption("Renamed");
    EXPECT_EQ(windowEntries(), (QStringList{"A caption", "Renamed*"}));
    // A minimised child comes back through its entry.
    TspSkinForm* asf = TspSkinForm::GetSkinForm(a);
    asf->SetWindowState(wsMinimized);
    EXPECT_EQ(a->Top() + a->Height(), RectHeight(clientRect()));  // a bar at the client's bottom
    window->Items(0)->Click();
    EXPECT_EQ(asf->WindowState(), wsNormal);
    EXPECT_EQ(main->ActiveMDIChild(), a);
    EXPECT_EQ(windowEntries(), (QStringList{"A caption*", "Renamed"}));
    // Closing the children takes their entries away, the last one too.
    b->Close();
    EXPECT_EQ(windowEntries(), QStringList{"A caption*"});
    a->Close();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return main->MDIChildCount() == 0; }));
    EXPECT_TRUE(windowEntries().isEmpty());
}

TEST_F(MDITest, AMaximisedChildFollowsTheClientAndTheMainCaptionShowsIt)
{
    main->Show();
    TForm* a = child("A");
    TspSkinForm* asf = TspSkinForm::GetSkinForm(a);
    asf->SetWindowState(wsMaximized);
    EXPECT_EQ(str(a->BoundsRect()), str(Rect(0, 0, 600, 400)));
    EXPECT_EQ(msf->GetMaximizedMDIChild(), a);
    main->SetCaption("Main");
    EXPECT_EQ(msf->FormCaptionText(), "Main - [A caption]");
    main->SetBounds(20, 20, 506, 325);
    EXPECT_EQ(str(a->BoundsRect()), str(Rect(0, 0, 500, 300)));
    asf->SetWindowState(wsNormal);
    EXPECT_EQ(str(a->BoundsRect()), str(Rect(5, 5, 185, 125)));
    EXPECT_EQ(msf->GetMaximizedMDIChild(), nullptr);
    EXPECT_EQ(msf->FormCaptionText(), "Main");
}

// A dragged MDI child snaps to the edges of the MDI client (600 x 400 here, on a work area of
// 1200 x 900), counted in the child's own coordinates: a tool bar at the main form's top leaves
// the client smaller but its top still at the children's 0.
TEST_F(MDITest, ADraggedChildSnapsToTheClientsEdges)
{
    main->Show();
    TForm* a = child("A");
    TspSkinForm* asf = TspSkinForm::GetSkinForm(a);
    asf->SetMagnetic(true);
    auto moved = [&](int Left, int Top) {
        a->Perform(WM_ENTERSIZEMOVE, 0, 0);
        TRect r = Rect(Left, Top, Left + 180, Top + 120);
        a->Perform(WM_MOVING, 0, LPARAM(&r));
        a->Perform(WM_EXITSIZEMOVE, 0, 0);
        return r;
    };
    // (proposed left, top) -> (left, top), the child 180 x 120.
    const struct { int l, t, el, et; } cases[] = {
        {6, 50, 0, 50}, {50, -7, 50, 0}, {424, 50, 420, 50}, {50, 274, 50, 280}, {200, 150, 200, 150}, {430, 50, 430, 50},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(moved(c.l, c.t)), str(Rect(c.el, c.et, c.el + 180, c.et + 120))) << c.l << "," << c.t;

    auto* bar = new TPanel(main);
    bar->SetParent(main);
    bar->SetHeight(30);
    bar->SetAlign(alTop);
    ASSERT_EQ(str(clientRect()), str(Rect(0, 30, 600, 400)));
    EXPECT_EQ(str(moved(50, 5)), str(Rect(50, 0, 230, 120)));
    EXPECT_EQ(str(moved(50, 245)), str(Rect(50, 250, 230, 370)));
}

// An MDI form freed with skinned children it owns: each child leaves the main form's lists while
// the main form is going, without treating the half-freed main form as a form (the sanitizer
// build sees such a call), and a maximised child leaves nothing behind.
TEST_F(MDITest, AnMDIFormFreedWithTheChildrenItOwnsLetsThemGoQuietly)
{
    main->Show();
    std::vector<QPointer<TForm>> owned;
    for (const char* name : {"A", "B"}) {
        auto* c = new TForm(main);
        c->SetName(name);
        c->SetCaption(name);
        c->SetFormStyle(fsMDIChild);
        c->SetBounds(5, 5, 180, 120);
        new TspSkinForm(c);
        c->Created();
        c->Show();
        owned.push_back(c);
    }
    TspSkinForm::GetSkinForm(owned.back())->SetWindowState(wsMaximized);
    ASSERT_EQ(windowEntries().size(), 2);
    ASSERT_EQ(msf->GetMaximizedMDIChild(), owned.back().data());
    mdi.Main.reset();  // still the application's main form while it goes
    for (const QPointer<TForm>& c : owned)
        EXPECT_TRUE(c.isNull());
}

// The frame of an MDI form changes hands only while no child stands in its client.
TEST_F(MDITest, AnMDIFormsFrameChangesHandsOnlyWithoutChildren)
{
    main->Show();
    msf->SetSkinnableForm(false);
    EXPECT_FALSE(msf->GetSkinnableForm());
    EXPECT_FALSE(main->OwnFrame());
    msf->SetSkinnableForm(true);
    EXPECT_TRUE(msf->GetSkinnableForm());
    EXPECT_TRUE(main->OwnFrame());
    TForm* a = child("A");
    msf->SetSkinnableForm(false);
    EXPECT_TRUE(msf->GetSkinnableForm());
    a->Close();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return main->MDIChildCount() == 0; }));
    msf->SetSkinnableForm(false);
    EXPECT_FALSE(msf->GetSkinnableForm());
}

// A maximised child has no frame: a caption that changes state is not drawn over its client, on
// activation or when the caption repaints itself.
TEST_F(MDITest, AMaximisedChildDrawsNoCaptionOverItsClient)
{
    main->Show();
    TForm* a = child("A");
    TspSkinForm* asf = TspSkinForm::GetSkinForm(a);
    TspSkinData* sd = frameskin::FrameStore(a);
    frameskin::AddCaption(sd, Rect(10, 0, 90, 20));
    asf->SetSkinData(sd);
    asf->SetWindowState(wsMaximized);
    ASSERT_EQ(str(a->BoundsRect()), str(Rect(0, 0, 600, 400)));
    TspSkinCaptionObject* caption = nullptr;
    for (TspActiveSkinObject* o : asf->ObjectList)
        if (auto* c = dynamic_cast<TspSkinCaptionObject*>(o))
            caption = c;
    ASSERT_NE(caption, nullptr);
    const QImage before = frameskin::WindowImage(*a);
    a->Perform(WM_NCACTIVATE, 0, 0);
    a->Perform(WM_NCACTIVATE, 1, 0);
    asf->DrawSkinObject(caption);
    const QImage after = frameskin::WindowImage(*a);
    EXPECT_EQ(before, after);
    EXPECT_FALSE(SkinKit::PixelIs(after, 20, 5, frameskin::kTop));
}

// The active child of an MDI form whose window was inactive takes the press as its activation:
// its captions show it active. Another child stays as it is until the MDI form activates it.
TEST_F(MDITest, APressOnTheActiveChildOfAnInactiveWindowMakesItActive)
{
    main->Show();
    TForm* a = child("A");
    TForm* b = child("B");
    ASSERT_EQ(main->ActiveMDIChild(), b);
    TspSkinForm* asf = TspSkinForm::GetSkinForm(a);
    TspSkinForm* bsf = TspSkinForm::GetSkinForm(b);
    b->Perform(WM_NCACTIVATE, 0, 0);  // the MDI form's window lost the activation
    ASSERT_FALSE(bsf->GetFormActive());
    bool activated = false;
    bsf->OnActivate = [&](TObject*) { activated = true; };
    const LPARAM press = MakeLParam(HTCLIENT, WM_LBUTTONDOWN);
    a->Perform(WM_MOUSEACTIVATE, WPARAM(main->Handle()), press);
    EXPECT_FALSE(asf->GetFormActive());
    b->Perform(WM_MOUSEACTIVATE, WPARAM(main->Handle()), press);
    EXPECT_TRUE(bsf->GetFormActive());
    EXPECT_TRUE(activated);
}

// A message that ends the MDI form's menus (a mouse activation here) also closes the drop-down
// lists of the skinned combo boxes the MDI form owns.
TEST_F(MDITest, AnMDIFormClosesItsCombosDropDownsWithItsMenus)
{
    main->Show();
    auto* combo = new TspSkinComboBox(main);
    combo->SetParent(main);
    combo->SetBounds(10, 10, 120, 20);
    combo->Items()->Add(QStringLiteral("one"));
    combo->Items()->Add(QStringLiteral("two"));
    combo->DropDown();
    ASSERT_TRUE(combo->IsPopupVisible());
    main->Perform(WM_MOUSEACTIVATE, WPARAM(main->Handle()), MakeLParam(HTCAPTION, WM_LBUTTONDOWN));
    EXPECT_FALSE(combo->IsPopupVisible());
}

TEST_F(MDITest, TheClientIsPaintedFromTheSkinsMDIBackground)
{
    TspSkinData* sd = frameskin::FrameStore(main);
    const int pic = AddSolid(sd, 0xff2080c0, 16, 16);
    sd->MDIBGPictureIndex = pic;
    msf->SetSkinData(sd);
    main->Show();
    ASSERT_TRUE(msf->MDIClientTakenOver());
    TWinControl* client = FindControl(main->ClientHandle());
    ASSERT_NE(client, nullptr);
    const QImage img = Surface(client);
    EXPECT_TRUE(SkinKit::PixelIs(img, 5, 5, 0xff2080c0));
    EXPECT_TRUE(SkinKit::PixelIs(img, img.width() - 3, img.height() - 3, 0xff2080c0));
}

// ---- the tabs bar ----

namespace {
class TabsTest : public MDITest {
protected:
    TspSkinMDITabsBar* tabs = nullptr;
    void SetUp() override
    {
        MDITest::SetUp();
        tabs = new TspSkinMDITabsBar(main);
        tabs->SetParent(main);
        tabs->SetAlign(alTop);
        tabs->SetSkinForm(msf);
        msf->SetMDITabsBar(tabs);
        main->Show();
    }
    QStringList order() const
    {
        QStringList out;
        for (TspMDITab* t : tabs->ObjectList)
            out << (t->Child ? t->Child->Name() : QStringLiteral("-"));
        return out;
    }
    void paint() { (void)Surface(tabs); }
    TPoint centreOf(int i) const
    {
        const TRect r = tabs->ObjectList[i]->ObjectRect;
        return Point((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }
    void mouse(UINT msg, TPoint p) { tabs->Perform(msg, msg == WM_LBUTTONDOWN ? WPARAM(MK_LBUTTON) : WPARAM(0), MakeLParam(p.X, p.Y)); }
};
}  // namespace

TEST_F(TabsTest, TabsFollowTheChildrenWithTheListButton)
{
    EXPECT_EQ(tabs->ListButton(), nullptr);
    child("A");
    child("B");
    child("C");
    EXPECT_EQ(order(), (QStringList{"A", "B", "C"}));
    ASSERT_NE(tabs->ListButton(), nullptr);
    EXPECT_EQ(tabs->ListButton()->Align(), alLeft);
    EXPECT_EQ(tabs->ListButton()->Width(), 15);
    paint();
    // 600 - 15 over three tabs is more than the widest tab: 100 each after the list button.
    EXPECT_EQ(str(tabs->ObjectList[0]->ObjectRect), str(Rect(15, 0, 115, 21)));
    EXPECT_EQ(str(tabs->ObjectList[2]->ObjectRect), str(Rect(215, 0, 315, 21)));
    EXPECT_TRUE(tabs->ObjectList[2]->Active);  // the last shown child is the active one
    // The list menu has one checked radio item per tab.
    tabs->FillListMenu();
    TMenuItem* items = tabs->ListMenu()->Items();
    ASSERT_EQ(items->Count(), 3);
    EXPECT_EQ(items->Items(1)->Name(), "B_SFCHILDITEMBAR");
    EXPECT_TRUE(items->Items(2)->Checked() && items->Items(2)->RadioItem());
    items->Items(0)->Click();
    EXPECT_EQ(main->ActiveMDIChild(), mdi.Children[0].data());
}

// A right click on a tab opens that child's system menu, built as its system-menu button builds
// it, through the main form's menu engine.
TEST_F(TabsTest, ARightClickOnATabOpensTheChildsSystemMenu)
{
    child("A");
    child("B");
    paint();
    tabs->Perform(WM_RBUTTONDOWN, MK_RBUTTON, MakeLParam(centreOf(0).X, centreOf(0).Y));
    tabs->Perform(WM_RBUTTONUP, 0, MakeLParam(centreOf(0).X, centreOf(0).Y));
    TspSkinMenu* engine = msf->SkinMenu();
    ASSERT_TRUE(engine->Visible());
    QStringList names;
    for (TspSkinMenuItem* i : engine->Windows(0)->ItemList)
        names << (i->MenuItem->IsLine() ? QStringLiteral("-") : i->MenuItem->Name());
    EXPECT_EQ(names.last(), QStringLiteral("SF_CLOSE"));
    EXPECT_TRUE(names.contains(QStringLiteral("SF_MINITEM"))) << names.join(u',').toStdString();
    // Its close item closes that child, not the active one.
    TMenuItem* close = engine->Windows(0)->ItemList.last()->MenuItem;
    engine->Hide();
    close->Click();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return order() == QStringList{QStringLiteral("B")}; }))
        << order().join(u',').toStdString();
}

TEST_F(TabsTest, AMinimumWidthHidesTheTabsThatDoNotFitBehindTheHiddenTabsButton)
{
    tabs->MinTabWidth = 100;
    tabs->SetAlign(alNone);
    tabs->SetBounds(0, 0, 250, 21);
    for (const char* n : {"A", "B", "C", "D"})
        child(n);
    paint();
    EXPECT_EQ(tabs->InVisibleCount, 2);
    EXPECT_TRUE(tabs->ObjectList[0]->Visible && tabs->ObjectList[1]->Visible);
    EXPECT_FALSE(tabs->ObjectList[2]->Visible || tabs->ObjectList[3]->Visible);
    EXPECT_EQ(str(tabs->ObjectList[1]->ObjectRect), str(Rect(115, 0, 215, 21)));
    ASSERT_NE(tabs->HideListButton(), nullptr);
    EXPECT_EQ(tabs->HideListButton()->Align(), alRight);
    tabs->FillHideListMenu();
    TMenuItem* items = tabs->HideListMenu()->Items();
    ASSERT_EQ(items->Count(), 2);
    EXPECT_EQ(items->Items(0)->Caption(), "C caption");
    EXPECT_EQ(items->Items(1)->Name(), "D_SFCHILDITEMBARHIDE");
    // Wide enough for all: the button goes.
    tabs->SetWidth(600);
    paint();
    EXPECT_EQ(tabs->InVisibleCount, 0);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return tabs->HideListButton() == nullptr; }));
}

TEST_F(TabsTest, DraggingATabPastHalfItsNeighbourMovesItThere)
{
    for (const char* n : {"A", "B", "C"})
        child(n);
    paint();
    struct Case {
        int from, dx;
        QStringList expected;
    };
    // Tabs are 100 wide. Right by 51: past the centre of B (its centre 165 < 115 + 51 + 100).
    const QList<Case> cases = {
        {0, 51, {"B", "A", "C"}},  // after its neighbour
        {0, 49, {"B", "A", "C"}},  // not past half: stays (the order of the row above)
        {2, -51, {"B", "C", "A"}}, // left past half of A
        {0, 160, {"C", "A", "B"}}, // past both
    };
    for (const Case& c : cases) {
        const TPoint p = centreOf(c.from);
        mouse(WM_LBUTTONDOWN, p);
        mouse(WM_MOUSEMOVE, Point(p.X + c.dx, p.Y));
        EXPECT_TRUE(tabs->IsDrag);
        mouse(WM_LBUTTONUP, Point(p.X + c.dx, p.Y));
        EXPECT_EQ(order(), c.expected) << c.from << " by " << c.dx;
        EXPECT_FALSE(tabs->IsDrag);
        paint();
    }
}

TEST_F(TabsTest, ReleasingOnACloseButtonClosesThatChildAndTheLastTakesTheListButton)
{
    tabs->SetShowCloseButtons(true);
    child("A");
    child("B");
    paint();
    QStringList closed;
    for (const QPointer<TForm>& c : mdi.Children)
        c->OnClose = [&closed, name = c->Name()](TObject*, TCloseAction& a) {
            closed << name;
            a = caFree;
        };
    auto closeCentre = [&](int i) {
        const TspMDITab* t = tabs->ObjectList[i];
        return Point(t->ObjectRect.Left + (t->ButtonRect.Left + t->ButtonRect.Right) / 2,
                     t->ObjectRect.Top + (t->ButtonRect.Top + t->ButtonRect.Bottom) / 2);
    };
    // The close button is the 14-pixel cross at the right of the tab.
    EXPECT_EQ(RectWidth(tabs->ObjectList[0]->ButtonRect), 14);
    EXPECT_EQ(tabs->ObjectList[0]->ButtonRect.Left, 100 - 14 - 5);
    // Pressed on the tab's text, released on its close button: the child closes.
    mouse(WM_LBUTTONDOWN, centreOf(0));
    mouse(WM_LBUTTONUP, closeCentre(0));
    EXPECT_EQ(closed, QStringList{"A"});
    EXPECT_EQ(order(), QStringList{"B"});
    paint();
    // Pressed and released on B's close button: the last child goes with the list button.
    mouse(WM_LBUTTONDOWN, closeCentre(0));
    EXPECT_FALSE(tabs->FDown);  // no drag from a close button
    mouse(WM_LBUTTONUP, closeCentre(0));
    EXPECT_EQ(closed, (QStringList{"A", "B"}));
    EXPECT_TRUE(order().isEmpty());
    EXPECT_EQ(tabs->ListButton(), nullptr);
    EXPECT_TRUE(windowEntries().isEmpty());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return main->MDIChildCount() == 0; }));
}

// The bar's options and events: DefaultTabWidth is the widest tab; the pointer over the tabs
// and a click on one are told with the tab; every tab drawn is offered for its font; without
// MoveTabs a drag leaves the order, without SupportChildMenus a right click opens no menu; and the
// MDI form's controller may keep a child off the bar.
TEST_F(TabsTest, TheBarsOptionsAndEvents)
{
    tabs->DefaultTabWidth = 70;
    QStringList events;
    auto name = [](TspMDITab* T) { return T && T->Child ? T->Child->Name() : QStringLiteral("?"); };
    tabs->OnTabMouseEnter = [&](TspMDITab* T) { events << QStringLiteral("enter ") + name(T); };
    tabs->OnTabMouseLeave = [&](TspMDITab* T) { events << QStringLiteral("leave ") + name(T); };
    tabs->OnTabMouseDown = [&](TMouseButton B, TShiftState, TspMDITab* T) {
        events << QStringLiteral("down%1 ").arg(B == mbRight ? "R" : "") + name(T);
    };
    tabs->OnTabMouseUp = [&](TMouseButton B, TShiftState, TspMDITab* T) {
        events << QStringLiteral("up%1 ").arg(B == mbRight ? "R" : "") + name(T);
    };
    QStringList drawn;
    tabs->OnTabGetDrawParamsEvent = [&](TspMDITab* T, TCanvas* C) {
        drawn << name(T);
        C->Font()->SetColor(clRed);
    };
    child("A");
    child("B");
    paint();
    EXPECT_EQ(str(tabs->ObjectList[0]->ObjectRect), str(Rect(15, 0, 85, 21)));
    EXPECT_EQ(str(tabs->ObjectList[1]->ObjectRect), str(Rect(85, 0, 155, 21)));
    EXPECT_EQ(drawn, (QStringList{"A", "B"}));
    // The font the event set is the one the text is written in.
    const QImage img = Surface(tabs);
    bool red = false;
    for (int y = 0; y < 21; ++y)
        for (int x = 15; x < 85; ++x)
            red = red || SkinKit::PixelIs(img, x, y, 0xffff0000);
    EXPECT_TRUE(red);

    mouse(WM_MOUSEMOVE, centreOf(0));
    mouse(WM_MOUSEMOVE, centreOf(1));
    mouse(WM_LBUTTONDOWN, centreOf(1));
    mouse(WM_LBUTTONUP, centreOf(1));
    EXPECT_EQ(events, (QStringList{"enter A", "leave A", "enter B", "down B", "up B"}));

    tabs->MoveTabs = false;
    mouse(WM_LBUTTONDOWN, centreOf(0));
    mouse(WM_MOUSEMOVE, Point(centreOf(0).X + 60, centreOf(0).Y));
    mouse(WM_LBUTTONUP, Point(centreOf(0).X + 60, centreOf(0).Y));
    EXPECT_EQ(order(), (QStringList{"A", "B"}));
    paint();

    tabs->SupportChildMenus = false;
    tabs->Perform(WM_RBUTTONDOWN, MK_RBUTTON, MakeLParam(centreOf(0).X, centreOf(0).Y));
    tabs->Perform(WM_RBUTTONUP, 0, MakeLParam(centreOf(0).X, centreOf(0).Y));
    EXPECT_FALSE(msf->SkinMenu()->Visible());
    EXPECT_EQ(events.last(), QStringLiteral("upR A"));

    // Hidden and shown again, a child refused by the controller gets no tab back.
    TForm* b = mdi.Children[1].data();
    b->Hide();
    EXPECT_EQ(order(), (QStringList{"A"}));
    int asked = 0;
    msf->OnAcceptToMDITabsBar = [&](bool& Accept) {
        ++asked;
        Accept = false;
    };
    b->Show();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(order(), (QStringList{"A"}));
    msf->OnAcceptToMDITabsBar = nullptr;
    b->Hide();
    b->Show();
    EXPECT_EQ(order(), (QStringList{"A", "B"}));
}

TEST_F(TabsTest, SkinnedTabsStandOnThePageEdgeInTheirStateLooks)
{
    constexpr QRgb kBg = 0xff203050, kTab = 0xffe8eef8, kActive = 0xffc8d4ec, kHover = 0xff90a0c0, kEdge = 0xff405060;
    TspSkinData* sd = Store(main);
    const int pic = AddBands(sd, {kBg, kTab, kActive, kHover, kEdge}, 40, 24);
    auto* rec = Replace<TspDataSkinTabControl>(sd, "tab");
    rec->PictureIndex = pic;
    rec->TabRect = Rect(40, 0, 80, 20);
    rec->ActiveTabRect = Rect(80, 0, 120, 20);
    rec->MouseInTabRect = Rect(120, 0, 160, 20);
    rec->TabsBGRect = Rect(0, 0, 40, 20);
    rec->SkinRect = Rect(160, 0, 200, 24);
    rec->ClRect = Rect(2, 4, 38, 22);  // the page edge is 4 rows high
    rec->LTPoint = Point(2, 2);
    rec->RTPoint = Point(38, 2);
    tabs->SetSkinData(sd);
    ASSERT_TRUE(tabs->HasEntry());
    EXPECT_EQ(tabs->Height(), 20 + 4);  // the tab picture and the edge below it
    child("A");
    child("B");
    const QImage img = Surface(tabs);
    const TRect a = tabs->ObjectList[0]->ObjectRect, b = tabs->ObjectList[1]->ObjectRect;
    EXPECT_EQ(a.Bottom, 20);
    EXPECT_TRUE(SkinKit::PixelIs(img, a.Left + 1, 1, kTab));
    EXPECT_TRUE(SkinKit::PixelIs(img, b.Left + 1, 1, kActive));  // B was shown last
    EXPECT_TRUE(SkinKit::PixelIs(img, tabs->Width() - 2, 1, kBg));
    EXPECT_TRUE(SkinKit::PixelIs(img, a.Left + 1, 21, kEdge));
    // Hovering A: its own look.
    mouse(WM_MOUSEMOVE, centreOf(0));
    EXPECT_TRUE(tabs->ObjectList[0]->MouseIn);
    EXPECT_TRUE(SkinKit::PixelIs(Surface(tabs), a.Left + 1, 1, kHover));
}

// With a skin entry the bar's height is the tab picture's, with the page edge below for tabs and
// without it for buttons; without UseSkinSize it is DefaultHeight.
TEST_F(TabsTest, TheBarsHeightFollowsTheKindAndTheSkinSize)
{
    TspSkinData* sd = Store(main);
    auto* rec = Replace<TspDataSkinTabControl>(sd, "tab");
    rec->PictureIndex = AddBands(sd, {0xff203050, 0xffe8eef8, 0xffc8d4ec}, 40, 24);
    rec->TabRect = Rect(40, 0, 80, 20);
    rec->ActiveTabRect = Rect(80, 0, 120, 20);
    rec->SkinRect = Rect(0, 0, 40, 24);
    rec->ClRect = Rect(2, 4, 38, 22);
    tabs->SetDefaultHeight(30);
    const struct { TspSkinMDITabKind kind; bool useSkinSize; int height; } cases[] = {
        {sptkTab, true, 24}, {sptkButton, true, 20}, {sptkTab, false, 30}, {sptkButton, false, 30},
    };
    for (const auto& c : cases) {
        tabs->SetTabKind(c.kind);
        tabs->UseSkinSize = c.useSkinSize;
        tabs->SetSkinData(sd);
        tabs->ChangeSkinData();
        EXPECT_EQ(tabs->Height(), c.height) << int(c.kind) << " " << c.useSkinSize;
    }
}

TEST_F(MDITest, TheClientsTileAndCascadeMessagesAreTheControllersArrangement)
{
    // The MDI form's Tile and Cascade go to the client as messages; the controller that took the
    // client over arranges the children as its own Tile and Cascade do.
    main->Show();
    for (int i = 0; i < 5; ++i)
        child(QStringLiteral("C%1").arg(i));
    const int n = main->MDIChildCount();
    const auto bounds = [&] {
        QList<TRect> out;
        for (int k = 0; k < n; ++k)
            out << main->MDIChildren(k)->BoundsRect();
        return out;
    };
    msf->Tile();
    const QList<TRect> tiled = bounds();
    msf->Cascade();
    const QList<TRect> cascaded = bounds();
    ASSERT_NE(tiled, cascaded);
    main->Tile();
    EXPECT_EQ(bounds(), tiled);
    main->Cascade();
    EXPECT_EQ(bounds(), cascaded);
    EXPECT_EQ(SendMessage(main->ClientHandle(), WM_MDITILE, MDITILE_VERTICAL, 0), 1);
    EXPECT_EQ(bounds(), tiled);
}

// The MDI form's commands on all its children: each minimised, each maximised, each back in the
// normal state (a rolled-up one rolled down as well), and each asked to close, from the back.
// On a form that is no MDI form they do nothing.
TEST_F(MDITest, TheCommandsOnAllChildrenReachEachOfThem)
{
    main->Show();
    QList<TForm*> kids{child("A"), child("B"), child("C")};
    QList<TspSkinForm*> sfs;
    for (TForm* k : kids)
        sfs << TspSkinForm::GetSkinForm(k);
    const auto states = [&] {
        QList<int> s;
        for (TspSkinForm* f : sfs)
            s << int(f->WindowState());
        return s;
    };
    msf->MinimizeAll();
    EXPECT_EQ(states(), (QList<int>{wsMinimized, wsMinimized, wsMinimized}));
    msf->MaximizeAll();
    EXPECT_EQ(states(), (QList<int>{wsMaximized, wsMaximized, wsMaximized}));
    msf->RestoreAll();
    EXPECT_EQ(states(), (QList<int>{wsNormal, wsNormal, wsNormal}));
    sfs[1]->SetRollUpState(true);
    ASSERT_TRUE(sfs[1]->RollUpState());
    sfs[2]->SetWindowState(wsMinimized);
    msf->RestoreAll();
    EXPECT_EQ(states(), (QList<int>{wsNormal, wsNormal, wsNormal}));
    EXPECT_FALSE(sfs[1]->RollUpState()) << "rolled down";
    // A form that is no MDI form: nothing.
    TForm plain;
    auto* psf = new TspSkinForm(&plain);
    sfs[0]->SetWindowState(wsMinimized);
    psf->RestoreAll();
    psf->MaximizeAll();
    EXPECT_EQ(sfs[0]->WindowState(), wsMinimized);
    sfs[0]->SetWindowState(wsNormal);
    // Each child is asked to close, the last one first.
    QStringList asked;
    for (TForm* k : kids)
        k->OnCloseQuery = [&asked, k](TObject*, bool& Can) {
            asked << k->Name();
            Can = false;
        };
    psf->CloseAll();
    EXPECT_TRUE(asked.isEmpty());
    // MDIChildren lists the children front to back (the active one first): the one at the back
    // is asked first.
    QStringList backToFront;
    for (int i = main->MDIChildCount() - 1; i >= 0; --i)
        backToFront << main->MDIChildren(i)->Name();
    ASSERT_EQ(backToFront.size(), 3);
    msf->CloseAll();
    EXPECT_EQ(asked, backToFront);
}

// The keys of a maximised child's own menu, which the main form's bar shows merged: its shortcut
// runs its item when the main form's menu has none for the key, and Alt with its accelerator
// opens it on the bar. The main form's own shortcut comes first.
TEST_F(MDITest, AMaximisedChildsMenuOnTheBarTakesItsKeys)
{
    auto* bar = new TspSkinMainMenuBar(main);
    bar->SetParent(main);
    bar->SetSkinForm(msf);
    bar->SetMainMenu(mdi.Menu);
    msf->SetMainMenuBar(bar);
    int mainRuns = 0, childRuns = 0;
    auto* file = new TMenuItem(mdi.Menu);
    file->SetCaption("&File");
    mdi.Menu->Items()->Insert(0, file);
    auto* open = new TMenuItem(mdi.Menu);
    open->SetCaption("&Open");
    open->SetShortCut(ShortCut('O', scCtrl));
    open->OnClick = [&](TObject*) { ++mainRuns; };
    file->Add(open);
    main->Show();
    TForm* a = child("A");
    auto* childMenu = new TMainMenu(a);
    auto* tools = new TMenuItem(childMenu);
    tools->SetCaption("&Tools");
    tools->SetName("miTools");
    tools->SetGroupIndex(5);
    childMenu->Items()->Add(tools);
    auto* kick = new TMenuItem(childMenu);
    kick->SetCaption("&Kick");
    kick->SetShortCut(ShortCut('K', scCtrl));
    kick->OnClick = [&](TObject*) { ++childRuns; };
    tools->Add(kick);
    auto* other = new TMenuItem(childMenu);
    other->SetCaption("&Open too");
    other->SetShortCut(ShortCut('O', scCtrl));
    other->OnClick = [&](TObject*) { ++childRuns; };
    tools->Add(other);
    TspSkinForm::GetSkinForm(a)->SetWindowState(wsMaximized);
    bar->UpDateItems();
    ASSERT_EQ(bar->GetChildMainMenu(), childMenu);
    QTest::keyClick(main->Handle(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(childRuns, 1) << "the child's shortcut";
    QTest::keyClick(main->Handle(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(mainRuns, 1) << "the main form's own first";
    EXPECT_EQ(childRuns, 1);
    // Alt+T: the child's Tools item opens on the bar.
    TspSkinMainMenuBarItem* toolsItem = nullptr;
    for (int i = 0; bar->ItemAt(i); ++i)
        if (bar->ItemAt(i)->MenuItem == tools)
            toolsItem = bar->ItemAt(i);
    ASSERT_NE(toolsItem, nullptr) << "the child's menu is on the bar";
    QTest::keyClick(main->Handle(), Qt::Key_T, Qt::AltModifier);
    EXPECT_TRUE(toolsItem->FDown);
    if (msf->SkinMenu()->Visible())
        msf->SkinMenu()->Hide();
}
