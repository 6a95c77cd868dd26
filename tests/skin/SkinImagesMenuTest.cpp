// The image menu: its grid, its keys, closing with and without a choice, and the faults of its
// first cut (reading outside its items, a hook that put back a stale handler).
#include "ControlFixture.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/ImgList.h"
#include "platform/rtl/Clock.h"
#include "support/QtPrint.h"
#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {
class SkinImagesMenuTest : public ::testing::Test {
protected:
    TManualClock clock;
    TRect wa = Rect(0, 0, 800, 600);
    TForm* form = nullptr;
    TImageList* images = nullptr;
    TspSkinImagesMenu* menu = nullptr;
    QStringList log;

    void SetUp() override
    {
        SetWorkAreaOverride(&wa);
        form = new TForm;
        images = new TImageList(form);
        images->SetWidth(16);
        images->SetHeight(16);
        for (int i = 0; i < 7; ++i) {
            QImage img(16, 16, QImage::Format_ARGB32);
            img.fill(qRgb(20 * i, 100, 200));
            images->AddImage(img);
        }
        menu = new TspSkinImagesMenu(form);
        menu->SetImages(images);
        menu->SetColumnsCount(3);
        menu->OnItemClick = [this](TObject*) { log << QStringLiteral("item %1").arg(menu->ItemIndex); };
        menu->OnChange = [this](TObject*) { log << QStringLiteral("change"); };
        menu->OnMenuClose = [this](TObject*) { log << QStringLiteral("close"); };
    }
    void TearDown() override
    {
        delete form;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetWorkAreaOverride(nullptr);
    }
    TspImagesMenuItem* add(int image, bool header = false, bool button = false)
    {
        TspImagesMenuItem* it = menu->ImagesItems()->Add();
        it->SetImageIndex(image);
        it->Header = header;
        it->Button = button;
        return it;
    }
    bool key(int vk)
    {
        TMessage m{WM_KEYDOWN, WPARAM(vk), 0, 0};
        return Application->FilterMessage(form->Handle(), m);
    }
    TspSkinImagesMenuPopupWindow* win() const { return menu->PopupWindow(); }
};
}  // namespace

TEST_F(SkinImagesMenuTest, GridOfCellsRowsAndWindowSize)
{
    for (int i = 0; i < 7; ++i)
        add(i);
    menu->Popup(100, 100);
    ASSERT_NE(win(), nullptr);
    const int ys[] = {5, 5, 5, 32, 32, 32, 59};
    const int xs[] = {5, 31, 57, 5, 31, 57, 5};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(menu->ImagesItems()->Items(i)->ItemRect, Rect(xs[i], ys[i], xs[i] + 26, ys[i] + 26)) << i;
    EXPECT_EQ(win()->Width(), 88);
    EXPECT_EQ(win()->Height(), 90);
    EXPECT_EQ(win()->Left(), 100);
    EXPECT_EQ(win()->Top(), 100);
}

TEST_F(SkinImagesMenuTest, HeaderSpansTheRowAndAButtonStartsANewOne)
{
    add(-1, true);
    add(0);
    add(1);
    add(2, false, true);
    menu->Popup(0, 0);
    TspImagesMenuItems* items = menu->ImagesItems();
    EXPECT_EQ(items->Items(0)->ItemRect, Rect(5, 5, 83, 31));
    EXPECT_EQ(items->Items(1)->ItemRect, Rect(5, 32, 31, 58));
    EXPECT_EQ(items->Items(2)->ItemRect, Rect(31, 32, 57, 58));
    EXPECT_EQ(items->Items(3)->ItemRect, Rect(5, 59, 83, 85));
}

TEST_F(SkinImagesMenuTest, KeysMoveInsideTheItems)
{
    for (int i = 0; i < 7; ++i)
        add(i);
    menu->Popup(100, 100);
    key(VK_RIGHT);  // no item hovered: the first
    EXPECT_EQ(win()->MouseInItem, 0);
    key(VK_LEFT);  // from the first: the last
    EXPECT_EQ(win()->MouseInItem, 6);
    key(VK_RIGHT);  // from the last: wraps to the first
    EXPECT_EQ(win()->MouseInItem, 0);
    key(VK_DOWN);
    EXPECT_EQ(win()->MouseInItem, 3);
    key(VK_DOWN);
    EXPECT_EQ(win()->MouseInItem, 6);
    key(VK_DOWN);  // the bottom row: nothing below
    EXPECT_EQ(win()->MouseInItem, 6);
    key(VK_UP);
    EXPECT_EQ(win()->MouseInItem, 3);
    key(VK_RETURN);
    EXPECT_EQ(win(), nullptr);
    EXPECT_EQ(menu->ItemIndex, 3);
    EXPECT_EQ(log, QStringList({"close", "item 3", "change"}));
}

TEST_F(SkinImagesMenuTest, ClosingWithAndWithoutAChoice)
{
    for (int i = 0; i < 4; ++i)
        add(i);
    menu->ItemIndex = 1;
    int clicks = 0;
    menu->ImagesItems()->Items(1)->OnClick = [&](TObject*) { ++clicks; };

    // A press outside the grid closes it: no choice.
    menu->Popup(100, 100);
    SendMessage(win()->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(-20, 5));
    EXPECT_EQ(win(), nullptr);
    EXPECT_EQ(log, QStringList({"close"}));
    EXPECT_EQ(menu->ItemIndex, 1);

    // Enter with no hovered item: the unchanged selection is chosen again, no change.
    log.clear();
    menu->Popup(100, 100);
    key(VK_RETURN);
    EXPECT_EQ(log, QStringList({"close", "item 1"}));
    EXPECT_EQ(clicks, 1);

    // A click on an item chooses it.
    log.clear();
    menu->Popup(100, 100);
    SendMessage(win()->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(40, 10));
    SendMessage(win()->Handle(), WM_LBUTTONUP, 0, MakeLParam(40, 10));
    EXPECT_EQ(menu->ItemIndex, 1 + 0);  // (40, 10) is the second cell
    EXPECT_EQ(log, QStringList({"close", "item 1"}));

    // Esc: no choice.
    log.clear();
    menu->Popup(100, 100);
    key(VK_ESCAPE);
    EXPECT_EQ(log, QStringList({"close"}));
}

TEST_F(SkinImagesMenuTest, NothingOutsideTheItemsIsRead)
{
    int released = 0;
    menu->OnInternalMenuClose = [&](TObject*) { ++released; };
    // Images but no items: no window, and the opener is released.
    menu->Popup(100, 100);
    EXPECT_EQ(win(), nullptr);
    EXPECT_EQ(released, 1);

    // Only a header: the keys find nothing to move to.
    add(-1, true);
    menu->Popup(100, 100);
    ASSERT_NE(win(), nullptr);
    for (int k : {VK_RIGHT, VK_LEFT, VK_DOWN, VK_UP})
        key(k);
    EXPECT_EQ(win()->MouseInItem, -1);
    key(VK_ESCAPE);

    // A selection outside the items on close: no item's OnClick.
    add(0);
    menu->ItemIndex = 9;
    menu->Popup(100, 100);
    key(VK_RETURN);
    EXPECT_EQ(win(), nullptr);
    EXPECT_EQ(log.last(), QStringLiteral("item 9"));
}

TEST_F(SkinImagesMenuTest, HooksClosedOutOfOrderLeaveNoneBehind)
{
    auto* sf = new TspSkinForm(form);
    auto* popup = new TspSkinPopupMenu(form);
    auto* it = new TMenuItem(popup);
    it->SetCaption(QStringLiteral("A"));
    popup->Items()->Add(it);
    add(0);
    const int before = Application->MessageHookCount();
    popup->Popup(10, 10);  // the form's menu hook
    menu->Popup(200, 200);  // the image menu's hook
    EXPECT_EQ(Application->MessageHookCount(), before + 2);
    sf->SkinMenu()->Hide();  // the first one installed goes first
    EXPECT_FALSE(sf->InMenu());
    EXPECT_EQ(Application->MessageHookCount(), before + 1);
    key(VK_ESCAPE);
    EXPECT_EQ(win(), nullptr);
    EXPECT_EQ(Application->MessageHookCount(), before);
    EXPECT_FALSE(key('A'));  // keys are no longer swallowed
}
