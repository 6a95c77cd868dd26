// The main window's menus are skinned ones: the system, tray and download-list menus open through
// the window's menu engine (no Qt menu), take keys and close on a press elsewhere. With
// QUILLORY_SCREENSHOT_CMD set (under Xvfb) the system menu with its "Skins" level open is captured
// in the test skin and in the built-in look (%1: the menus' screen rectangle, %2: "skin" or
// "default").
#include "MainFixture.h"

#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/spMessages.h"
#include "framework/CLEngine.h"
#include "app/uSearchFrame.h"
#include "app/uDownloadList.h"
#include "app/uMain.h"
#include "platform/gui/Menus.h"
#include "skin/SkinKit.h"

#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QWidget>

namespace {
bool qtMenuShown()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QMenu*>(top) && top->isVisible())
            return true;
    return false;
}

bool key(TCustomForm* form, int vk)
{
    TMessage m{WM_KEYDOWN, WPARAM(vk), 0, 0};
    return Application->FilterMessage(form->Handle(), m);
}
}  // namespace

using MainMenusTest = MainWindowFixture;

TEST_F(MainMenusTest, SystemTrayAndListMenusAreSkinned)
{
    makeWindow();
    win->Show();
    TspSkinMenu* engine = win->spSkinForm1->SkinMenu();
    const struct {
        TPopupMenu* menu;
        const char* name;
    } menus[] = {{win->pmSysIcon, "system"}, {win->spsknpmnTrayIcon, "tray"}, {frmDownloadList->pmDL, "list"}};
    for (const auto& m : menus) {
        ASSERT_NE(dynamic_cast<TspSkinPopupMenu*>(m.menu), nullptr) << m.name;
        if (m.menu == frmDownloadList->pmDL && m.menu->Items()->Count() == 0)
            continue;  // filled when it pops up for a row
        m.menu->Popup(300, 200);
        ASSERT_TRUE(engine->Visible()) << m.name;
        EXPECT_FALSE(qtMenuShown()) << m.name;
        TspSkinPopupWindow* w = engine->Windows(0);
        const int first = w->ActiveItem;
        EXPECT_TRUE(key(win, VK_DOWN)) << m.name;  // the key goes to the menu
        if (m.menu != frmDownloadList->pmDL) {  // without a row every entry of the list's menu is off
            EXPECT_NE(w->ActiveItem, first) << m.name;
        }
        // A press on the window closes the menu.
        TMessage press{WM_LBUTTONDOWN, 0, MakeLParam(5, 5), 0};
        Application->FilterMessage(win->Handle(), press);
        EXPECT_FALSE(engine->Visible()) << m.name;
        EXPECT_FALSE(win->spSkinForm1->InMenu()) << m.name;
    }
    // The list's menu fills itself as it pops up.
    frmDownloadList->pmDL->Popup(300, 200);
    EXPECT_FALSE(qtMenuShown());
    if (engine->Visible())
        key(win, VK_ESCAPE);
    EXPECT_FALSE(engine->Visible());
}

// The main store carries interface strings: the program's message boxes and the window's system
// menu show the texts the store holds, not the built-in English ones.
TEST_F(MainMenusTest, MessageBoxAndSystemMenuTakeTheStoresStrings)
{
    makeWindow();
    win->Show();
    TspResourceStrData* strings = win->sdMain->ResourceStrData();
    ASSERT_NE(strings, nullptr);
    strings->SetResStr(QStringLiteral("MSG_BTN_OK"), QStringLiteral("Fine"));
    strings->SetResStr(QStringLiteral("MSG_BTN_CANCEL"), QStringLiteral("Never mind"));
    strings->SetResStr(QStringLiteral("MI_CLOSECAPTION"), QStringLiteral("&Shut"));

    QStringList buttons;
    const auto answering = TCustomForm::OnModalShownHook;
    TCustomForm::OnModalShownHook = [&buttons](TCustomForm* f) {
        for (int i = 0; i < f->ComponentCount(); ++i)
            if (auto* b = dynamic_cast<TspSkinButton*>(f->Components(i)))
                buttons << b->Caption();
        f->SetModalResult(mrCancel);
    };
    win->CLEngine1->ShowMessageEx(QStringLiteral("AskSomething"), {}, 0, mtConfirmation,
                                  MsgDlgBtn(mbOK) | MsgDlgBtn(mbCancel), 0, false);
    TCustomForm::OnModalShownHook = answering;
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Fine"), QStringLiteral("Never mind")}));

    win->spSkinForm1->PopupSystemMenuAt(300, 200);
    TspSkinMenu* engine = win->spSkinForm1->SkinMenu();
    ASSERT_TRUE(engine->Visible());
    QStringList captions;
    for (TspSkinMenuItem* it : engine->Windows(0)->ItemList)
        if (it->MenuItem)
            captions << it->MenuItem->Caption();
    engine->Hide();
    EXPECT_TRUE(captions.contains(QStringLiteral("&Shut"))) << captions.join(u'|').toStdString();
    EXPECT_FALSE(captions.contains(QStringLiteral("&Close"))) << captions.join(u'|').toStdString();
}

namespace {
QStringList entriesOf(TMenuItem* parent, bool checkedOnly = false)
{
    QStringList out;
    for (int i = 0; i < parent->Count(); ++i)
        if (!checkedOnly || parent->Items(i)->Checked())
            out << String(parent->Items(i)->Caption()).remove(u'&');
    return out;
}
}  // namespace

// The system menu's "Skins" is the engine's skin menu: the entries of View > Change Skin, ticked
// on the current skin; choosing one there switches the skin and both menus tick it.
TEST_F(MainMenusTest, SystemMenuSkinsAreTheSkinMenu)
{
    makeWindow();
    win->Show();
    TMenuItem* sys = win->pmSysIcon->Items()->Items(0);
    EXPECT_EQ(sys->Caption(), QStringLiteral("Skins"));
    TMenuItem* view = nullptr;
    for (int i = 0; i < win->spSkinMainMenu->Items()->Count() && !view; ++i)
        for (int j = 0; j < win->spSkinMainMenu->Items()->Items(i)->Count(); ++j)
            if (win->spSkinMainMenu->Items()->Items(i)->Items(j)->Action() == win->actSkin)
                view = win->spSkinMainMenu->Items()->Items(i)->Items(j);
    ASSERT_NE(view, nullptr);
    const QStringList shipped = {"Default", "Midnight", "Paper"};
    EXPECT_EQ(entriesOf(view), shipped);
    ASSERT_EQ(entriesOf(sys), shipped);
    EXPECT_TRUE(sys->Visible());
    EXPECT_EQ(entriesOf(sys, true), QStringList{win->CLEngine1->Skin()});
    for (const char* skin : {"Midnight", "Default"}) {
        SCOPED_TRACE(skin);
        sys->Items(int(shipped.indexOf(QLatin1String(skin))))->Click();
        EXPECT_EQ(win->CLEngine1->Skin(), QLatin1String(skin));
        EXPECT_EQ(entriesOf(sys, true), QStringList{skin});
        EXPECT_EQ(entriesOf(view, true), QStringList{skin});
    }
    // The language list is not the engine's to build here: View > Change Language keeps only its
    // own entries.
    EXPECT_EQ(win->CLEngine1->LanguageMenuItem(), nullptr);
}

TEST_F(MainMenusTest, SystemMenuScreenshots)
{
    const QString cmd = qEnvironmentVariable("QUILLORY_SCREENSHOT_CMD");
    if (cmd.isEmpty())
        GTEST_SKIP() << "QUILLORY_SCREENSHOT_CMD not set";
    makeWindow();
    win->Show();
    RunEventsFor(300);
    // The system menu's "Skins" level as the program has it: the shipped skins, the current one
    // ticked.
    TMenuItem* skins = win->pmSysIcon->Items()->Items(0);
    ASSERT_EQ(skins->Count(), 3);
    ASSERT_TRUE(skins->Items(0)->Checked());
    TspSkinData* kit = SkinKit::MakeSkinStore(win);
    kit->PopupWindow->WindowPictureIndex = SkinKit::Record(kit, QStringLiteral("popupwindow"))->PictureIndex;
    kit->PopupWindow->LTPoint = Point(5, 5);
    kit->PopupWindow->RTPoint = Point(75, 5);
    kit->PopupWindow->LBPoint = Point(5, 55);
    kit->PopupWindow->RBPoint = Point(75, 55);
    kit->PopupWindow->ItemsRect = Rect(5, 5, 75, 55);
    auto* item = new TspDataSkinMenuItem(QStringLiteral("menuitem"));
    TspDataSkinCustomControl* kitItem = SkinKit::Record(kit, QStringLiteral("menuitem"));
    item->ActivePictureIndex = kitItem->PictureIndex;
    item->SkinRect = Rect(0, 0, 100, 20);
    item->ActiveSkinRect = Rect(0, 0, 100, 20);
    item->DividerRect = Rect(0, 8, 100, 12);
    item->TextRct = Rect(20, 0, 94, 20);
    item->ItemLO = item->ItemRO = 3;
    item->FontColor = clBlack;
    item->ActiveFontColor = clWhite;
    item->UnEnabledFontColor = clGray;
    kit->ObjectList.append(item);

    auto* sys = dynamic_cast<TspSkinPopupMenu*>(win->pmSysIcon);
    ASSERT_NE(sys, nullptr);
    TspSkinMenu* engine = win->spSkinForm1->SkinMenu();
    auto* empty = new TspSkinData(win);  // no skin loaded: the built-in look
    for (const char* look : {"skin", "default"}) {
        sys->SetSkinData(QLatin1String(look) == QLatin1String("skin") ? kit : empty);
        const TPoint at = win->ClientToScreen(Point(8, 8));
        sys->Popup(at.X, at.Y);
        ASSERT_TRUE(engine->Visible());
        key(win, VK_RIGHT);  // "Skins" is selected at show: Right opens its level
        ASSERT_EQ(engine->WindowCount(), 2);
        RunEventsFor(500);
        QRect all;
        for (int i = 0; i < engine->WindowCount(); ++i)
            all |= engine->Windows(i)->Handle()->geometry();
        all.adjust(-4, -4, 4, 4);
        const QString geometry = QStringLiteral("%1x%2+%3+%4").arg(all.width()).arg(all.height()).arg(all.x()).arg(all.y());
        EXPECT_EQ(QProcess::execute("/bin/sh", {"-c", cmd.arg(geometry, QString::fromLatin1(look))}), 0);
        engine->Hide();
    }
}

// The keyword box opens its own drop-down list (a floating skinned list, no Qt menu); a row
// picked in it becomes the keyword. With QUILLORY_SCREENSHOT_CMD (under Xvfb) the open list is
// captured in the test skin (%1: the box and list's screen rectangle, %2: "keyword-drop-down").
TEST_F(MainMenusTest, KeywordDropDownIsTheSkinnedList)
{
    makeWindow();
    win->Show();
    RunEventsFor(300);
    for (const char* k : {"test song", "harbour lights", "night drive", "nova"})
        frmSearchFrame->SaveKeyword(QString::fromLatin1(k));
    frmSearchFrame->LoadKeywords();
    TspSkinComboBox* box = frmSearchFrame->cbKeyword;
    const QString cmd = qEnvironmentVariable("QUILLORY_SCREENSHOT_CMD");
    if (!cmd.isEmpty()) {
        // The test skin: the kit's pictures with records of the combo box's and list's classes.
        TspSkinData* kit = SkinKit::MakeSkinStore(win);
        TspDataSkinCustomControl* kc = SkinKit::Record(kit, QStringLiteral("combobox"));
        auto* cb = new TspDataSkinComboBox(QStringLiteral("combobox"));
        cb->PictureIndex = kc->PictureIndex;
        cb->SkinRect = kc->SkinRect;
        cb->LTPoint = kc->LTPoint;
        cb->RTPoint = kc->RTPoint;
        cb->LBPoint = kc->LBPoint;
        cb->RBPoint = kc->RBPoint;
        cb->ClRect = Rect(4, 4, 68, 18);
        cb->ButtonRect = Rect(70, 2, 88, 20);
        cb->ActiveButtonRect = Rect(70, 2, 88, 20);
        cb->FontColor = clWhite;
        cb->ListBoxName = QStringLiteral("listbox");
        const int ci = kit->GetControlIndex(QStringLiteral("combobox"));
        delete kit->CtrlList[ci];
        kit->CtrlList[ci] = cb;
        TspDataSkinCustomControl* kl = SkinKit::Record(kit, QStringLiteral("listbox"));
        auto* lb = new TspDataSkinListBox(QStringLiteral("listbox"));
        lb->PictureIndex = kl->PictureIndex;
        lb->SkinRect = kl->SkinRect;
        lb->LTPoint = kl->LTPoint;
        lb->RTPoint = kl->RTPoint;
        lb->LBPoint = kl->LBPoint;
        lb->RBPoint = kl->RBPoint;
        lb->ClRect = Rect(6, 6, 74, 74);
        lb->SItemRect = Rect(6, 6, 74, 26);
        lb->ActiveItemRect = Rect(0, 0, 80, 20);
        lb->FocusItemRect = Rect(0, 0, 80, 20);
        lb->ItemTextRect = Rect(4, 2, 64, 18);
        lb->FontColor = clBlack;
        lb->ActiveFontColor = clWhite;
        lb->FocusFontColor = clWhite;
        const int li = kit->GetControlIndex(QStringLiteral("listbox"));
        delete kit->CtrlList[li];
        kit->CtrlList[li] = lb;
        box->SetSkinData(kit);
    }
    box->DropDown();
    ASSERT_TRUE(box->IsPopupVisible());
    EXPECT_FALSE(qtMenuShown());
    TspPopupListBox* list = box->ListBox();
    EXPECT_EQ(list->Items()->Count(), 5) << "four keywords and the clear entry";
    EXPECT_EQ(list->Top(), box->ClientToScreen(Point(0, box->Height())).Y);
    list->SetItemIndex(2);
    if (!cmd.isEmpty()) {
        RunEventsFor(500);
        const QRect all = box->Handle()->geometry().translated(box->Handle()->mapToGlobal(QPoint(0, 0)) - box->Handle()->pos())
                              .united(list->Handle()->geometry())
                              .adjusted(-6, -6, 6, 6);
        const QString geometry = QStringLiteral("%1x%2+%3+%4").arg(all.width()).arg(all.height()).arg(all.x()).arg(all.y());
        EXPECT_EQ(QProcess::execute("/bin/sh", {"-c", cmd.arg(geometry, QStringLiteral("keyword-drop-down"))}), 0);
    }
    box->CloseUp(true);
    EXPECT_FALSE(box->IsPopupVisible());
    EXPECT_EQ(frmSearchFrame->Keyword(), list->Items()->Strings(2));
}
