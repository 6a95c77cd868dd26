// Skinned controls: skin store rules, check/radio rules, the form controller's commands and tray
// behaviour, and the link label's hand-over to the desktop.
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinEdits.h"
#include "Components/skin/SkinExCtrls.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/spTrayIcon.h"
#include "platform/gui/core/TypInfo.h"
#include "platform/win/Shell.h"
#include <QCoreApplication>
#include <QWidget>
#include <QTemporaryDir>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <gtest/gtest.h>

namespace {
class CountingButton : public TspSkinButton {
public:
    using TspSkinButton::TspSkinButton;
    int defaultPaints = 0;
protected:
    // Counts each time the default look is drawn and then lets the base class draw, so the button
    // behaves as usual. The tests read the counter to tell a repaint from a mere change of state.
    void DrawDefaultImage(TBitmap* B) override
    {
        ++defaultPaints;
        TspSkinButton::DrawDefaultImage(B);
    }
};
}  // namespace

TEST(SkinControls, SkinDataRules)
{
    TForm form;
    form.SetBounds(0, 0, 200, 100);
    auto* btn = new CountingButton(&form);
    btn->SetParent(&form);
    btn->SetBounds(10, 10, 80, 25);
    btn->SetCaption("OK");
    form.Show();
    // Paints arrive through the event queue, so it has to run before the count is taken. How many
    // a platform sends is not fixed, so the later checks are relative to this number.
    QCoreApplication::processEvents();
    const int afterShow = btn->defaultPaints;
    EXPECT_GT(afterShow, 0);  // no store: default look

    TspSkinData empty;  // Empty: nothing repaints, still the default look
    btn->SetSkinData(&empty);
    EXPECT_EQ(btn->defaultPaints, afterShow);
    EXPECT_EQ(btn->SkinIndex(), -1);

    TspSkinData real;
    real.Empty = false;  // a store with a skin in place (without a "button" entry)
    // No events are processed between this call and the check, so the extra paint must happen
    // inside SetSkinData itself and not as a queued update.
    btn->SetSkinData(&real);
    EXPECT_EQ(btn->defaultPaints, afterShow + 1);  // repainted at once, default look
    EXPECT_EQ(btn->SkinIndex(), -1);

    // Detaching is expected to cause no paint, not even a delayed one, which is why the queue is
    // run before counting.
    btn->SetSkinData(nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(btn->defaultPaints, afterShow + 1);

    // A store whose entry is found: the control takes the entry's fixed size.
    auto* rec = new TspDataSkinCustomControl;
    rec->IDName = "button";
    rec->SkinRect = Rect(0, 0, 60, 21);
    // The entry has to be in the list before the store is assigned, since the button looks up its
    // index by name at that moment. It then shrinks from 80 x 25 to the entry's 60 x 21.
    real.CtrlList.append(rec);
    btn->SetSkinData(&real);
    EXPECT_EQ(btn->SkinIndex(), 0);
    EXPECT_EQ(btn->Width(), 60);
    EXPECT_EQ(btn->Height(), 21);
    // Also needed for the end of the test: real is declared after form and so is destroyed first,
    // and the button must no longer point to it.
    btn->SetSkinData(nullptr);
    btn->SetDefaultWidth(90);
    // Without a store the default width applies once ChangeSkinData runs, replacing the 60 left
    // over from the skin entry.
    btn->ChangeSkinData();
    EXPECT_EQ(btn->Width(), 90);
    const auto info = GetPropInfo(btn, "SkinData");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->TypeName, "TspSkinData");
}

TEST(SkinControls, CheckedRules)
{
    TForm form;
    auto* panel = new TspSkinPanel(&form);
    panel->SetParent(&form);
    QList<TspSkinCheckRadioBox*> radios;
    QStringList clicks;
    for (int i = 0; i < 3; ++i) {
        auto* r = new TspSkinCheckRadioBox(&form);
        r->SetName(QStringLiteral("r%1").arg(i));
        // The boxes share a parent and a group index. The sets of boxes below use other index
        // values, so the groups on the same panel do not disturb each other.
        r->SetParent(panel);
        r->SetRadio(true);
        r->SetGroupIndex(1);
        r->OnClick = [&clicks](TObject* s) { clicks << static_cast<TComponent*>(s)->Name(); };
        radios << r;
    }
    radios[0]->SetChecked(true);
    // Drops whatever the first tick reported, so the list shows just the change from r0 to r1.
    clicks.clear();
    radios[1]->SetChecked(true);
    EXPECT_FALSE(radios[0]->Checked());
    EXPECT_TRUE(radios[1]->Checked());
    EXPECT_EQ(clicks, QStringList({"r1"}));  // the unticked radio box fires nothing

    // Check boxes of one group exclude each other too, and the unticked one fires as well.
    auto* a = new TspSkinCheckRadioBox(&form);
    auto* b = new TspSkinCheckRadioBox(&form);
    a->SetName("a");
    b->SetName("b");
    for (auto* c : {a, b}) {
        c->SetParent(panel);
        c->SetGroupIndex(2);
        c->OnClick = [&clicks](TObject* s) { clicks << static_cast<TComponent*>(s)->Name(); };
    }
    a->SetChecked(true);
    clicks.clear();
    b->SetChecked(true);
    EXPECT_FALSE(a->Checked());
    // The order matters as well: the box that loses its tick reports before the one that gains it.
    EXPECT_EQ(clicks, QStringList({"a", "b"}));

    // A grayed state survives Checked := false; State := cbChecked leaves the group alone.
    auto* g = new TspSkinCheckRadioBox(&form);
    g->SetParent(&form);
    g->SetState(cbGrayed);
    g->SetChecked(false);
    EXPECT_EQ(g->State(), cbGrayed);
    g->SetChecked(true);
    EXPECT_EQ(g->State(), cbChecked);
    // Ticks a through State although b of the same group is ticked. Both stay ticked, because the
    // exclusion belongs to Checked and not to State.
    a->SetState(cbChecked);
    EXPECT_TRUE(b->Checked());

    // Clicks through the mouse: AllowGrayed cycles unchecked, grayed, checked.
    g->SetChecked(false);
    // SetChecked(false) would leave a grayed box as it is, so the starting state of the cycle is
    // set directly.
    g->SetState(cbUnchecked);
    g->SetAllowGrayed(true);
    g->SetBounds(0, 0, 100, 20);
    const TCheckBoxState expected[] = {cbGrayed, cbChecked, cbUnchecked};
    for (TCheckBoxState e : expected) {
        // Press and release together make one click, and (5, 5) lies inside the bounds set above.
        // Perform delivers the messages directly, so the state can be read straight afterwards.
        g->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(5, 5));
        g->Perform(WM_LBUTTONUP, 0, MakeLParam(5, 5));
        EXPECT_EQ(g->State(), e);
    }
}

TEST(SkinControls, ObjectCommandCancelStopsTheControllersHandling)
{
    TForm form;
    auto* sf = new TspSkinForm(&form);
    form.Show();
    ASSERT_TRUE(form.Visible());
    QList<int> commands;
    bool cancel = true;
    // The handler captures cancel by reference, so the test changes its answer later without
    // installing a new handler. Command 0 hides the form only when the handler leaves bCancel
    // false; the handler is asked both times.
    sf->OnObjectCommand = [&](int cmd, bool& bCancel) {
        commands << cmd;
        bCancel = cancel;
    };
    sf->DoObjectCommand(0);
    EXPECT_TRUE(form.Visible());
    cancel = false;
    sf->DoObjectCommand(0);
    EXPECT_FALSE(form.Visible());
    EXPECT_EQ(commands, QList<int>({0, 0}));
}

TEST(SkinControls, MinimizeToTrayWithoutNotificationAreaMinimisesNormally)
{
    TForm* main = nullptr;
    // CreateForm hands the form back through the reference. The test makes it the main form and
    // has to take it out again before deleting it at the end.
    Application->CreateForm(main);
    Application->SetMainForm(main);
    auto* sf = new TspSkinForm(main);
    auto* tray = new TspTrayIcon(main);
    int minimized = 0, restored = 0;
    sf->OnMinimizeToTray = [&](TObject*) { ++minimized; };
    sf->OnRestoreFromTray = [&](TObject*) { ++restored; };
    main->Show();

    sf->MinimizeToTray();  // without an icon: nothing happens
    EXPECT_TRUE(main->Visible());
    EXPECT_EQ(minimized, 0);
    sf->SetTrayIcon(tray);

    // The hook replaces the system's answer, so both branches can be tested on a machine with or
    // without a notification area. It is static and outlives the test, so it is reset to nullptr
    // below.
    TspTrayIcon::SystemTrayAvailableHook = [] { return false; };
    sf->MinimizeToTray();
    EXPECT_TRUE(main->Visible());           // still reachable from the task bar
    EXPECT_TRUE(Application->Minimized());
    EXPECT_FALSE(tray->MinimizeToTray());
    EXPECT_EQ(minimized, 0);
    // Ends the minimised state so that the next stage starts from a normal window.
    Application->Restore();

    TspTrayIcon::SystemTrayAvailableHook = [] { return true; };
    sf->MinimizeToTray();
    EXPECT_FALSE(main->Visible());
    EXPECT_TRUE(tray->MinimizeToTray());
    EXPECT_TRUE(tray->IconVisible());
    EXPECT_EQ(minimized, 1);
    sf->RestoreFromTray();
    EXPECT_TRUE(main->Visible());
    EXPECT_FALSE(tray->IconVisible());      // AlwaysShowInTray is off
    EXPECT_EQ(restored, 1);
    // With this setting the icon stays after the window returns; in the round before, it was
    // removed.
    sf->SetAlwaysShowInTray(true);
    sf->MinimizeToTray();
    sf->RestoreFromTray();
    EXPECT_TRUE(tray->IconVisible());
    TspTrayIcon::SystemTrayAvailableHook = nullptr;
    // The application must let go of the form before it is deleted, or it would keep a pointer to
    // a dead main form.
    Application->SetMainForm(nullptr);
    delete main;
}

TEST(SkinControls, LinkLabelOpensItsUrlThroughTheShell)
{
    QStringList opened;
    // Collects what would be handed to the desktop, so no browser starts during the test. The
    // lambda refers to the local list, so the hook must be removed before the test returns.
    Shell::SetOpenHook([&](const String& t) { opened << t; return true; });
    struct Case { const char* url; bool opens; };
    const std::vector<Case> cases = {
        {"https://example.org/about", true}, {"http://example.org", true}, {"", false},
        {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
    };
    TForm form;
    auto* label = new TspSkinLinkLabel(&form);
    label->SetParent(&form);
    label->SetCaption("Home page");
    auto* image = new TspSkinLinkImage(&form);
    image->SetParent(&form);
    int clicks = 0;
    label->OnClick = [&](TObject*) { ++clicks; };
    for (const Case& c : cases) {
        opened.clear();
        label->SetURL(c.url);
        // The label is driven by mouse messages and the image by a direct Click(), so both ways in
        // have to apply the same URL rule: http and https pass, while an empty text and other
        // schemes are dropped.
        label->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(2, 2));
        label->Perform(WM_LBUTTONUP, 0, MakeLParam(2, 2));
        EXPECT_EQ(opened, c.opens ? QStringList({c.url}) : QStringList()) << c.url;
        opened.clear();
        image->SetURL(c.url);
        image->Click();
        EXPECT_EQ(opened, c.opens ? QStringList({c.url}) : QStringList()) << c.url;
    }
    // OnClick still fires when the URL is refused; the rule holds back only the opening.
    EXPECT_EQ(clicks, int(cases.size()));
    EXPECT_EQ(label->Cursor(), crHandPoint);

    // Once the program folder is named, a link opens the program's own pages inside it, and no
    // other local file.
    QTemporaryDir program;
    ASSERT_TRUE(program.isValid());
    // The temporary path may contain symbolic links. Resolving them here keeps the folder
    // comparable with link targets that are resolved as well.
    const QString folder = QFileInfo(program.path()).canonicalFilePath();
    ASSERT_TRUE(QDir().mkpath(folder + "/res"));
    {
        QFile page(folder + "/res/eula.html");
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    }
    SetLinkProgramFolder(folder);
    // Pairs of a link and the text expected at the shell, empty when nothing may be opened. The
    // third link starts with the folder's name, but its two parent steps lead out of it, so
    // comparing the beginning of the raw text would not be enough. The #top part is handed on
    // unchanged.
    const std::vector<std::pair<QString, QString>> local = {
        {folder + "/res/eula.html", folder + "/res/eula.html"},
        {"file://" + folder + "/res/eula.html#top", "file://" + folder + "/res/eula.html#top"},
        {folder + "/res/../../etc/passwd", ""},
        {"file:///etc/passwd", ""},
    };
    for (const auto& [url, handed] : local) {
        opened.clear();
        label->SetURL(url);
        label->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(2, 2));
        label->Perform(WM_LBUTTONUP, 0, MakeLParam(2, 2));
        EXPECT_EQ(opened, handed.isEmpty() ? QStringList() : QStringList{handed}) << url.toStdString();
        opened.clear();
        image->SetURL(url);
        image->Click();
        EXPECT_EQ(opened, handed.isEmpty() ? QStringList() : QStringList{handed}) << url.toStdString();
    }
    // Clears the folder again, since it is not tied to the form and the directory goes away with
    // program.
    SetLinkProgramFolder(QString());
    Shell::SetOpenHook(nullptr);
}

TEST(SkinControls, ComboBoxItemIndexAndSpinEditValue)
{
    TForm form;
    auto* combo = new TspSkinCustomComboBox(&form);
    combo->SetParent(&form);
    int clicks = 0, changes = 0;
    combo->OnClick = [&](TObject*) { ++clicks; };
    combo->Items()->Add("alpha");
    combo->Items()->Add("beta");
    // Attached after the entries are added, so filling the list is not counted as a change.
    combo->OnChange = [&](TObject*) { ++changes; };
    combo->SetItemIndex(1);
    EXPECT_EQ(combo->ItemIndex(), 1);
    EXPECT_EQ(combo->Text(), "beta");
    EXPECT_EQ(clicks, 1);
    EXPECT_GE(changes, 1);
    // With two entries index 7 is out of range; it becomes -1 instead of being limited to the last
    // entry.
    combo->SetItemIndex(7);
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(combo->Text(), "beta");  // no entry selected: the text stays

    auto* spin = new TspSkinSpinEdit(&form);
    spin->SetParent(&form);
    int spinChanges = 0;
    spin->OnChange = [&](TObject*) { ++spinChanges; };
    spin->SetMinValue(1);
    spin->SetMaxValue(10);
    struct Case { double in, out; const char* text; };
    // 15 and 0 are limited to the range 1 to 10. 4.6 keeps its exact value while the edit shows it
    // rounded, so the text cannot be used to read the value back.
    for (const Case& c : std::vector<Case>{{15, 10, "10"}, {0, 1, "1"}, {4.6, 4.6, "5"}}) {
        spin->SetValue(c.in);
        EXPECT_DOUBLE_EQ(spin->Value(), c.out);
        EXPECT_EQ(spin->Edit()->Text(), QString::fromLatin1(c.text));
    }
    EXPECT_GE(spinChanges, 3);

    auto* list = new TspSkinListBox(&form);
    list->SetParent(&form);
    list->Items()->Add("x");
    list->SetItemIndex(0);
    EXPECT_EQ(list->ItemIndex(), 0);
    // A point far below the single entry must give -1, not the index of the nearest entry.
    EXPECT_EQ(list->ItemAtPos(Point(5, 110), true), -1);
}

namespace {
// Counts the paints that reach the panel's window.
class PaintCountingPanel : public TspSkinPanel {
public:
    using TspSkinPanel::TspSkinPanel;
    int paints = 0;
    // Counts at the window procedure, before the base class handles the message, so a paint is
    // seen however the panel then draws itself.
    void WndProc(TMessage& m) override
    {
        if (m.Msg == WM_PAINT)
            ++paints;
        TspSkinPanel::WndProc(m);
    }
};
}  // namespace

TEST(SkinControls, PanelBorderStyleRealignsAndRepaintsOnlyWithoutASkinEntry)
{
    // childLeft is the left edge expected for a child aligned to the top, which shows how much
    // room the border or the skin's client rectangle takes.
    struct Case { bool withEntry; TspSkinBorderStyle from, to; int childLeft; bool repainted; };
    const std::vector<Case> cases = {
        {false, bvNone, bvFrame, 1, true},   // the frame takes one pixel at once
        {false, bvFrame, bvNone, 0, true},
        {false, bvRaised, bvLowered, 1, true},
        {true, bvNone, bvFrame, 5, false},   // the skin's client rectangle rules, nothing moves
    };
    for (const Case& c : cases) {
        TForm form;
        form.SetBounds(0, 0, 200, 150);
        TspSkinData store;
        // The store counts as filled in all cases. Only the "panel" entry decides whether the
        // border style or the skin governs the layout.
        store.Empty = false;
        if (c.withEntry) {
            auto* rec = new TspDataSkinCustomControl;
            rec->IDName = "panel";
            rec->SkinRect = Rect(0, 0, 100, 80);
            rec->ClRect = Rect(5, 5, 95, 75);
            store.CtrlList.append(rec);
        }
        auto* panel = new PaintCountingPanel(&form);
        panel->SetParent(&form);
        panel->SetBounds(10, 10, 100, 80);
        panel->SetSkinData(&store);
        panel->SetBorderStyle(c.from);
        auto* child = new TPanel(&form);  // leaves most of the panel to be seen
        child->SetParent(panel);
        child->SetHeight(20);
        child->SetAlign(alTop);
        form.Show();
        QCoreApplication::processEvents();
        // Checks the starting layout first: 5 from the entry's ClRect, 0 without a border and 1
        // for the other styles. Otherwise a child that was misplaced from the start could look as
        // if it had not moved.
        ASSERT_EQ(child->Left(), c.withEntry ? 5 : (c.from == bvNone ? 0 : 1));
        const int before = panel->paints;

        // No events are processed before the checks, so both the new alignment and the repaint
        // must happen within this call. Going from bvRaised to bvLowered moves nothing but still
        // has to repaint.
        panel->SetBorderStyle(c.to);
        EXPECT_EQ(panel->BorderStyle(), c.to);
        EXPECT_EQ(child->Left(), c.childLeft) << c.withEntry << " " << c.to;
        EXPECT_EQ(panel->paints > before, c.repainted) << c.withEntry << " " << c.to;
        // store is declared after form and is destroyed before it, so the panel must release it
        // first.
        panel->SetSkinData(nullptr);
    }
}

TEST(SkinControls, LayerWindowIsABorderlessFormKnownByItsClassName)
{
    TForm owner;
    auto* layer = new TspFormLayerWindow(&owner);
    // Going through a TObject pointer shows that the class name comes from the real type of the
    // object, not from the declared type of the variable.
    TObject* asObject = layer;
    EXPECT_EQ(asObject->ClassName(), "TspFormLayerWindow");
    EXPECT_NE(dynamic_cast<TCustomForm*>(asObject), nullptr);
    EXPECT_EQ(layer->BorderStyle(), bsNone);
    EXPECT_EQ(layer->Owner(), &owner);
}

TEST(SkinControls, ObjectCommandCancelFlagForEachCaptionCommand)
{
    struct Case {
        int command;
        // true once the controller has done its part (the window states are the controller's own)
        std::function<bool(TForm&, TspSkinForm&)> handled;
    };
    const std::vector<Case> cases = {
        {0, [](TForm& f, TspSkinForm&) { return !f.Visible(); }},
        {1, [](TForm&, TspSkinForm& sf) { return sf.WindowState() == wsMaximized; }},
        {2, [](TForm&, TspSkinForm& sf) { return sf.WindowState() == wsMinimized; }},
    };
    for (const Case& c : cases) {
        for (bool cancel : {true, false}) {
            // A new form for each pass, because a command that is carried out leaves the form
            // hidden or its window state changed, which would spoil the next check.
            TForm form;
            auto* sf = new TspSkinForm(&form);
            form.Show();
            QList<int> seen;
            sf->OnObjectCommand = [&](int cmd, bool& bCancel) {
                seen << cmd;
                bCancel = cancel;
            };
            sf->DoObjectCommand(c.command);
            EXPECT_EQ(seen, QList<int>({c.command}));
            // Tests both directions at once: a cancelled command must have no effect, and one that
            // is not cancelled must have been carried out by the time DoObjectCommand returns.
            EXPECT_EQ(c.handled(form, *sf), !cancel) << "command " << c.command << " cancel " << cancel;
        }
    }
}
