// The drop-down tool button: the face clicks, the drop-down part opens the menu and keeps the
// button down until the menu reports that it closed.
#include "ControlFixture.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/spUtils.h"
#include "platform/rtl/Clock.h"
#include "support/QtPrint.h"
#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {
class SkinMenuButtonTest : public ::testing::Test {
protected:
    TManualClock clock;
    TRect wa = Rect(0, 0, 800, 600);
    TForm* form = nullptr;
    TspSkinForm* sf = nullptr;
    TspSkinPopupMenu* menu = nullptr;
    TspSkinMenuSpeedButton* button = nullptr;
    int clicks = 0, shown = 0, hidden = 0;

    void SetUp() override
    {
        SetWorkAreaOverride(&wa);
        const TPoint off = Point(-50, -50);
        SetCursorPosOverride(&off);
        form = new TForm;
        form->SetBounds(20, 20, 300, 200);
        sf = new TspSkinForm(form);
        menu = new TspSkinPopupMenu(form);
        auto* item = new TMenuItem(menu);
        item->SetCaption(QStringLiteral("Entry"));
        menu->Items()->Add(item);
        button = new TspSkinMenuSpeedButton(form);
        button->SetParent(form);
        button->SetBounds(10, 10, 60, 22);
        button->SetSkinPopupMenu(menu);
        button->SetTrackButtonMode(true);
        button->OnClick = [this](TObject*) { ++clicks; };
        button->OnShowTrackMenu = [this](TObject*) { ++shown; };
        button->OnHideTrackMenu = [this](TObject*) { ++hidden; };
        ControlFixture::ShowForm(*form);
    }
    void TearDown() override
    {
        delete form;
        SetWorkAreaOverride(nullptr);
        SetCursorPosOverride(nullptr);
    }
    void click(int x, int y)
    {
        // At (x, y) of the button: the form's window holds its frame around the client area.
        const TPoint g = button->ClientToScreen(Point(x, y));
        const QPoint at = form->Handle()->mapFromGlobal(QPoint(g.X, g.Y));
        QTest::mousePress(form->Handle(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(form->Handle(), Qt::LeftButton, {}, at);
    }
    bool key(int vk)
    {
        TMessage m{WM_KEYDOWN, WPARAM(vk), 0, 0};
        return Application->FilterMessage(form->Handle(), m);
    }
};
}  // namespace

TEST_F(SkinMenuButtonTest, FaceClicksAndThePartOpensTheMenu)
{
    EXPECT_EQ(button->TrackArea(), Rect(45, 0, 60, 22));
    click(20, 10);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(sf->SkinMenu()->Visible());
    EXPECT_FALSE(button->Down());

    click(52, 10);
    EXPECT_EQ(clicks, 1);  // no click for the part
    ASSERT_TRUE(sf->SkinMenu()->Visible());
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(button->MenuTracked());
    EXPECT_TRUE(button->Down());  // still down after the release
    // The menu opens below the button.
    TspSkinPopupWindow* w = sf->SkinMenu()->Windows(0);
    const TPoint origin = button->ClientToScreen(Point(0, 0));
    EXPECT_EQ(w->ShowY, origin.Y + 22);
    EXPECT_EQ(w->ShowX, origin.X);

    key(VK_ESCAPE);
    EXPECT_FALSE(sf->SkinMenu()->Visible());
    EXPECT_FALSE(button->Down());
    EXPECT_FALSE(button->MenuTracked());
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(clicks, 1);
}

TEST_F(SkinMenuButtonTest, WithoutTrackModeAPressAnywhereOpensIt)
{
    button->SetTrackButtonMode(false);
    click(5, 5);
    EXPECT_TRUE(sf->SkinMenu()->Visible());
    EXPECT_EQ(clicks, 0);
    sf->SkinMenu()->Hide();
    EXPECT_EQ(hidden, 1);
    EXPECT_FALSE(button->Down());
}

TEST_F(SkinMenuButtonTest, AMenuThatOpensNothingReleasesTheButtonAtOnce)
{
    menu->Items()->Items(0)->SetVisible(false);
    click(52, 10);
    EXPECT_FALSE(sf->SkinMenu()->Visible());
    EXPECT_FALSE(sf->InMenu());
    EXPECT_FALSE(button->Down());
    EXPECT_FALSE(button->MenuTracked());
    EXPECT_EQ(hidden, 1);
    EXPECT_FALSE(key('X'));  // keys reach the window again
}

TEST_F(SkinMenuButtonTest, ButtonFreedWhileItsMenuIsOpen)
{
    click(52, 10);
    ASSERT_TRUE(sf->SkinMenu()->Visible());
    delete button;
    button = nullptr;
    sf->SkinMenu()->Hide();  // the opener is gone: no notice to it
    EXPECT_FALSE(sf->SkinMenu()->Visible());
    EXPECT_EQ(hidden, 0);
}
