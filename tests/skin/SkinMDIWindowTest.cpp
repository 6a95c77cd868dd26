// A test MDI window (not shipped): an MDI form in the test frame skin with a visible main menu bar
// and a tabs bar drawn from records of the test skin, and three children. With
// QUILLORY_SCREENSHOT_CMD the X server's picture of the window is taken (docs/gui.md); with
// QUILLORY_XTEST under a real X server, clicks go through the server (xdotool): a bar item opens
// its submenu, and a tab's close button closes its child.
#include "ControlFixture.h"
#include "skin/fixture/FrameSkin.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMDITabs.h"
#include "Components/skin/SkinMenuBar.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/spUtils.h"
#include "support/Wait.h"
#include <QApplication>
#include <QPainter>
#include <QProcess>
#include <QWidget>
#include <gtest/gtest.h>

using namespace ControlFixture;

namespace {
TMenuItem* add(TMenuItem* parent, const QString& caption)
{
    auto* i = new TMenuItem(parent);
    i->SetCaption(caption);
    parent->Add(i);
    return i;
}

// The bar's entry and item object, and the tabs' entry, made of coloured bands.
void dress(TspSkinData* sd)
{
    const QList<QRgb> bands = {0xff304878, 0xff5a7ab8, 0xffe8eef8, 0xffc8d4ec, 0xff203050, 0xfff0c040};
    const int pic = AddBands(sd, bands, 40, 22);
    auto* bar = Replace<TspDataSkinMainMenuBar>(sd, "mainmenubar");
    bar->PictureIndex = pic;
    bar->SkinRect = BandRect(0, 40, 22);
    bar->ItemsRect = Rect(4, 0, 36, 22);
    bar->MenuBarItem = "menubaritem";
    bar->TrackMarkColor = TColor(0xE0E0E0);
    bar->TrackMarkActiveColor = TColor(0x40C0F0);
    auto* item = new TspDataSkinMainMenuBarItem(QStringLiteral("menubaritem"));
    item->ActivePictureIndex = pic;
    item->SkinRect = Rect(40, 2, 80, 20);
    item->ActiveSkinRect = Rect(80, 2, 120, 20);
    item->DownRect = Rect(120, 2, 160, 20);
    item->TextRct = Rect(6, 2, 34, 16);
    item->FontName = "Arial";
    item->FontHeight = 14;
    item->FontColor = TColor(0xFFFFFF);
    item->ActiveFontColor = TColor(0x000000);
    item->DownFontColor = TColor(0x000000);
    item->UnEnabledFontColor = TColor(0xA0A0A0);
    sd->ObjectList.append(item);
    auto* tab = Replace<TspDataSkinTabControl>(sd, "tab");
    tab->PictureIndex = pic;
    tab->TabRect = Rect(80, 0, 120, 20);
    tab->ActiveTabRect = Rect(120, 0, 160, 20);
    tab->MouseInTabRect = Rect(80, 0, 120, 20);
    tab->TabsBGRect = BandRect(4, 40, 20);
    tab->TabLeftOffset = 3;
    tab->TabRightOffset = 3;
    tab->FontName = "Arial";
    tab->FontHeight = 13;
    tab->FontColor = TColor(0x502010);
    tab->FocusFontColor = TColor(0x000000);
    tab->MouseInFontColor = TColor(0x902020);
    // A close button: a dark cross on the last band.
    QImage& img = sd->FActivePictures[pic]->Image();
    QPainter p(&img);
    p.setPen(QColor(0x20, 0x20, 0x20));
    p.drawLine(203, 3, 212, 12);
    p.drawLine(212, 3, 203, 12);
    p.end();
    tab->CloseButtonRect = Rect(200, 0, 216, 16);
}

bool under(const TControl* c, TPoint p) { return p.X >= 0 && p.Y >= 0 && p.X < c->Width() && p.Y < c->Height(); }

void xclick(TControl* c, TPoint local)
{
    const TPoint p = c->ClientToScreen(local);
    EXPECT_TRUE(under(c, local));
    EXPECT_EQ(QProcess::execute("xdotool", {"mousemove", QString::number(p.X), QString::number(p.Y), "click", "1"}), 0);
}
}  // namespace

TEST(SkinMDIWindow, ThreeChildrenWithTheMenuBarAndTheTabsBar)
{
    TForm main;
    main.SetName("MDIMain");
    main.SetCaption("MDI test window");
    main.SetFormStyle(fsMDIForm);
    main.SetBounds(40, 40, 640, 440);
    Application->SetMainForm(&main);
    TspSkinData* frame = frameskin::FrameStore(&main);
    frameskin::AddButton(frame, "maxbutton", cmMaximize, Rect(80, 2, 94, 16));
    auto* sf = new TspSkinForm(&main);
    sf->SetSkinData(frame);
    TspSkinData* sd = Store(&main);
    dress(sd);
    auto* menu = new TMainMenu(&main);
    TMenuItem* file = add(menu->Items(), "&File");
    add(file, "&New");
    add(file, "&Close all");
    TMenuItem* window = add(menu->Items(), "&Window");
    add(window, "&Tile");
    add(window, "&Cascade");
    add(add(menu->Items(), "&Help"), "&About");
    main.SetWindowMenu(window);
    auto* bar = new TspSkinMainMenuBar(&main);
    bar->SetParent(&main);
    bar->SetSkinData(sd);
    bar->SetSkinForm(sf);
    bar->SetMainMenu(menu);
    sf->SetMainMenuBar(bar);
    sf->SetMenusSkinData(sd);
    auto* tabs = new TspSkinMDITabsBar(&main);
    tabs->SetParent(&main);
    tabs->SetAlign(alTop);
    tabs->SetTop(40);
    tabs->SetSkinData(sd);
    tabs->SetSkinForm(sf);
    tabs->SetShowCloseButtons(true);
    sf->SetMDITabsBar(tabs);
    main.Created();
    ShowForm(main);
    QList<QPointer<TForm>> children;
    for (int i = 0; i < 3; ++i) {
        auto* c = new TForm;
        c->SetName(QStringLiteral("Doc%1").arg(i + 1));
        c->SetCaption(QStringLiteral("Document %1").arg(i + 1));
        c->SetFormStyle(fsMDIChild);
        c->SetBounds(10, 10, 220, 150);
        c->SetColor(i == 0 ? TColor(0xF0F8F0) : i == 1 ? TColor(0xF0F0FF) : TColor(0xFFF0F0));
        auto* csf = new TspSkinForm(c);
        csf->SetSkinData(frame);
        c->OnClose = [](TObject*, TCloseAction& a) { a = caFree; };
        c->Created();
        c->Show();
        children << c;
    }
    sf->Cascade();
    EXPECT_EQ(tabs->ObjectList.size(), 3);
    EXPECT_EQ(window->Count(), 5);  // Tile, Cascade and the three children
    EXPECT_TRUE(bar->SkinSupport());
    EXPECT_EQ(bar->ObjectList.size(), 3);

    const QString cmd = qEnvironmentVariable("QUILLORY_SCREENSHOT_CMD");
    if (!cmd.isEmpty()) {
        testsupport::RunEventsFor(300);
        const QRect r = main.Handle()->geometry();
        const QString geometry = QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
        EXPECT_EQ(QProcess::execute("/bin/sh", {"-c", cmd.arg(geometry)}), 0);
    }
    if (qEnvironmentVariableIsSet("QUILLORY_XTEST")) {
        // The window is the active one before the clicks (without a window manager nothing
        // activates it on a press before the press is handled).
        main.Handle()->activateWindow();
        EXPECT_TRUE(testsupport::WaitUntil([&] { return QApplication::activeWindow() == main.Handle(); }, 5000));
        // A press on the bar's Window item drops its menu through the form's engine.
        (void)Surface(bar);
        TspSkinMainMenuBarItem* w = bar->ItemAt(1);
        ASSERT_NE(w, nullptr);
        xclick(bar, Point((w->ObjectRect.Left + w->ObjectRect.Right) / 2, 10));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return sf->SkinMenu()->Visible(); }, 5000));
        EXPECT_TRUE(w->FDown);
        sf->SkinMenu()->Hide();
        // The close button of the first tab closes its child.
        (void)Surface(tabs);
        TspMDITab* t = tabs->ObjectList[0];
        QPointer<TForm> first = static_cast<TForm*>(t->Child.data());
        const TRect b = t->ButtonRect;
        xclick(tabs, Point(t->ObjectRect.Left + (b.Left + b.Right) / 2, t->ObjectRect.Top + (b.Top + b.Bottom) / 2));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return first.isNull(); }, 5000));
        EXPECT_EQ(tabs->ObjectList.size(), 2);
        EXPECT_EQ(main.MDIChildCount(), 2);
        // The maximise button on the active child's own frame: the child covers the MDI client
        // and the bar shows its buttons.
        TCustomForm* active = main.ActiveMDIChild();
        ASSERT_NE(active, nullptr);
        TspSkinForm* asf = TspSkinForm::GetSkinForm(active);
        TspActiveSkinObject* max = nullptr;
        for (TspActiveSkinObject* o : asf->ObjectList)
            if (auto* sb = dynamic_cast<TspSkinStdButtonObject*>(o); sb && sb->Command == cmMaximize)
                max = sb;
        ASSERT_NE(max, nullptr);
        TRect wr;
        GetWindowRect(active->Handle(), wr);
        const TPoint p = Point(wr.Left + (max->ObjectRect.Left + max->ObjectRect.Right) / 2,
                               wr.Top + (max->ObjectRect.Top + max->ObjectRect.Bottom) / 2);
        EXPECT_EQ(QProcess::execute("xdotool", {"mousemove", QString::number(p.X), QString::number(p.Y)}), 0);
        testsupport::RunEventsFor(200);
        EXPECT_EQ(QProcess::execute("xdotool", {"click", "1"}), 0);
        EXPECT_TRUE(testsupport::WaitUntil([&] { return asf->WindowState() == wsMaximized; }, 5000));
        EXPECT_TRUE(bar->MDIChildMax());
        EXPECT_EQ(active->Width(), RectWidth(sf->GetMDIClientRect()));
    }

    for (const QPointer<TForm>& c : children)
        delete c.data();
    Application->SetMainForm(nullptr);
}
