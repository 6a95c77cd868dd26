// The image menu: its grid, its keys, closing with and without a choice, and the faults of its
// first cut (reading outside its items, a hook that put back a stale handler).
#include "ControlFixture.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinHint.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/ImgList.h"
#include "platform/rtl/Clock.h"
#include "support/QtPrint.h"
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <cmath>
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

// An item's click that frees the menu (a picker whose choice closes what it belongs to): the
// menu's later events are not raised from the freed menu, and its window, whose press or key
// is still being handled, goes only once that handling is over.
TEST_F(SkinImagesMenuTest, AnItemsClickThatFreesTheMenu)
{
    const int hooks = Application->MessageHookCount();
    for (bool byKey : {false, true}) {
        auto* picker = new TspSkinImagesMenu(form);
        QPointer<TspSkinImagesMenu> guard(picker);
        picker->SetImages(images);
        picker->SetColumnsCount(3);
        for (int i = 0; i < 3; ++i)
            picker->ImagesItems()->Add()->SetImageIndex(i);
        picker->ItemIndex = 0;
        QStringList heard;
        picker->ImagesItems()->Items(1)->OnClick = [&heard, picker](TObject*) {
            heard << QStringLiteral("click");
            delete picker;
        };
        picker->OnItemClick = [&heard](TObject*) { heard << QStringLiteral("item click"); };
        picker->OnChange = [&heard](TObject*) { heard << QStringLiteral("change"); };
        picker->Popup(100, 100);
        QPointer<TspSkinImagesMenuPopupWindow> window = picker->PopupWindow();
        ASSERT_FALSE(window.isNull());
        if (byKey) {
            key(VK_RIGHT);  // onto the first cell
            key(VK_RIGHT);  // and the second
            key(VK_RETURN);
        } else {
            SendMessage(window->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(40, 10));
            SendMessage(window->Handle(), WM_LBUTTONUP, 0, MakeLParam(40, 10));
        }
        EXPECT_TRUE(guard.isNull()) << byKey;
        EXPECT_EQ(heard, QStringList({"click"})) << byKey;
        EXPECT_FALSE(window.isNull()) << "the window went while its own " << (byKey ? "key" : "release")
                                      << " was being handled";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull()) << byKey;
        EXPECT_EQ(Application->MessageHookCount(), hooks) << byKey;
    }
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

// Item hints: moving onto an item with a hint starts the hint component's delayed hint; moving to
// an item without one, off the items, leaving the window, a press and closing hide it. Leaving
// the window also forgets the hovered item.
TEST_F(SkinImagesMenuTest, ItemHintsFollowTheHover)
{
    Application->SetMainForm(form);
    auto* hint = new TspSkinHint(form);
    menu->SetSkinHint(hint);
    const TPoint cursor = Point(300, 300);
    SetCursorPosOverride(&cursor);
    Application->SetHintPause(500);
    for (int i = 0; i < 4; ++i)
        add(i)->Hint = i == 2 ? QString() : QStringLiteral("picture %1").arg(i);
    menu->Popup(100, 100);
    auto move = [&](int x, int y) { SendMessage(win()->Handle(), WM_MOUSEMOVE, 0, MakeLParam(x, y)); };
    auto shownAfterPause = [&] {
        clock.Advance(500);
        return hint->IsVisible() ? hint->HintWindow()->HintText() : QString();
    };
    move(10, 10);
    EXPECT_EQ(shownAfterPause(), QStringLiteral("picture 0"));
    move(12, 12);  // the same item: the hint stays
    EXPECT_TRUE(hint->IsVisible());
    move(36, 10);
    EXPECT_FALSE(hint->IsVisible());
    EXPECT_EQ(shownAfterPause(), QStringLiteral("picture 1"));
    move(62, 10);  // an item without a hint
    EXPECT_EQ(shownAfterPause(), QString());
    move(10, 36);
    EXPECT_EQ(shownAfterPause(), QStringLiteral("picture 3"));
    move(80, 50);  // off the items
    EXPECT_EQ(shownAfterPause(), QString());

    move(10, 10);
    EXPECT_EQ(shownAfterPause(), QStringLiteral("picture 0"));
    win()->Perform(CM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(hint->IsVisible());
    EXPECT_EQ(win()->MouseInItem, -1);
    EXPECT_EQ(win()->OldMouseInItem, -1);
    move(10, 10);  // the same item again counts as a new one
    EXPECT_EQ(shownAfterPause(), QStringLiteral("picture 0"));
    SendMessage(win()->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(10, 10));
    EXPECT_FALSE(hint->IsVisible());

    move(36, 10);
    EXPECT_EQ(shownAfterPause(), QStringLiteral("picture 1"));
    key(VK_ESCAPE);
    EXPECT_FALSE(hint->IsVisible());

    // With ShowHints off no hint starts.
    menu->ShowHints = false;
    menu->Popup(100, 100);
    move(10, 10);
    EXPECT_EQ(shownAfterPause(), QString());
    key(VK_ESCAPE);
    SetCursorPosOverride(nullptr);
    Application->SetMainForm(nullptr);
}

// The fade-in of the grid window: from 0 in steps of a fifteenth of the value, one each 6 ms.
TEST_F(SkinImagesMenuTest, FadeInStepsToTheValue)
{
    add(0);
    menu->AlphaBlend = true;
    menu->AlphaBlendAnimation = true;
    menu->AlphaBlendValue = 150;
    menu->Popup(100, 100);
    std::vector<int> seen;
    for (int i = 0; i < 17; ++i) {
        seen.push_back(int(std::lround(win()->Handle()->windowOpacity() * 255)));
        clock.Advance(6);
    }
    std::vector<int> want;
    for (int a = 0; a <= 150; a += 10)
        want.push_back(a);
    want.push_back(150);
    EXPECT_EQ(seen, want);
    key(VK_ESCAPE);
}

// In a skin with a menu item object and a "menuitembutton" control, a button row's caption takes
// the control's font and its colours: the item object's colour at rest, ActiveFontColor under
// the pointer, DownFontColor when chosen; a header wears the "label" strip.
TEST_F(SkinImagesMenuTest, SkinnedCaptionsAndHeader)
{
    ControlFixture::ShowForm(*form);
    TspSkinData* sd = ControlFixture::Store(form);
    TspDataSkinPopupWindow* pw = sd->PopupWindow;
    pw->WindowPictureIndex = ControlFixture::AddSolid(sd, qRgb(235, 235, 235), 80, 60);
    pw->LTPoint = Point(5, 5);
    pw->RTPoint = Point(75, 5);
    pw->LBPoint = Point(5, 55);
    pw->RBPoint = Point(75, 55);
    pw->ItemsRect = Rect(5, 5, 75, 55);
    auto* item = dynamic_cast<TspDataSkinMenuItem*>(sd->ObjectList.value(sd->GetIndex(QStringLiteral("menuitem"))));
    if (!item) {
        item = new TspDataSkinMenuItem;
        item->IDName = QStringLiteral("menuitem");
        sd->ObjectList.append(item);
    }
    item->FontColor = TColor(0x0000C0);          // red
    auto* button = ControlFixture::Replace<TspDataSkinButtonControl>(sd, QStringLiteral("menuitembutton"));
    button->ActiveFontColor = TColor(0x00C000);  // green
    button->DownFontColor = TColor(0xC00000);    // blue
    button->FontHeight = 16;
    auto* label = ControlFixture::Replace<TspDataSkinLabelControl>(sd, QStringLiteral("label"));
    label->PictureIndex = ControlFixture::AddSolid(sd, qRgb(250, 200, 0), 30, 18);
    label->SkinRect = Rect(0, 0, 30, 18);
    label->LTPoint = Point(4, 0);
    label->RTPoint = Point(26, 0);
    label->ClRect = Rect(4, 0, 26, 18);
    menu->SetSkinData(sd);
    menu->ShowSelectedItem = true;
    add(-1, true)->SetCaption(QStringLiteral("Colours"));
    add(-1, false, true)->SetCaption(QStringLiteral("WWWW"));
    auto colourIn = [&](const QRect& r, QRgb c) {
        const QImage img = ControlFixture::Surface(static_cast<TWinControl*>(win()));
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if ((img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF))
                    return true;
        return false;
    };
    menu->ItemIndex = -1;
    menu->Popup(100, 100);
    const TRect h = menu->ImagesItems()->Items(0)->ItemRect, b = menu->ImagesItems()->Items(1)->ItemRect;
    EXPECT_EQ(RectHeight(h), 18);
    EXPECT_TRUE(SkinKit::PixelIs(ControlFixture::Surface(static_cast<TWinControl*>(win())), h.Left + 1, h.Top + 1, qRgb(250, 200, 0)));
    const QRect text(b.Left, b.Top, RectWidth(b), RectHeight(b));
    EXPECT_TRUE(colourIn(text, qRgb(0xC0, 0, 0)));
    SendMessage(win()->Handle(), WM_MOUSEMOVE, 0, MakeLParam(b.Left + 5, b.Top + 5));
    EXPECT_TRUE(colourIn(text, qRgb(0, 0xC0, 0)));
    EXPECT_FALSE(colourIn(text, qRgb(0xC0, 0, 0)));
    key(VK_ESCAPE);
    menu->ItemIndex = 1;
    menu->Popup(100, 100);
    EXPECT_TRUE(colourIn(text, qRgb(0, 0, 0xC0)));
    key(VK_ESCAPE);
}

// OnMenuPopup at every opening (also when there is nothing to open), the item at ItemIndex as
// SelectedItem, and the tool button's own notices at the moments of OnChange and OnMenuClose
// (and of a menu that opens nothing).
TEST_F(SkinImagesMenuTest, PopupNoticeSelectedItemAndTheButtonsOwnNotices)
{
    for (int i = 0; i < 4; ++i)
        add(i);
    menu->OnMenuPopup = [this](TObject* s) { log << (s == menu ? "popup" : "popup from another"); };
    menu->OnInternalChange = [this](TObject*) { log << "button: change"; };
    menu->OnInternalMenuClose = [this](TObject*) { log << "button: close"; };
    for (int i : {-1, 0, 3, 4}) {
        SCOPED_TRACE(i);
        menu->ItemIndex = i;
        EXPECT_EQ(menu->SelectedItem(), i >= 0 && i < 4 ? menu->ImagesItems()->Items(i) : nullptr);
    }
    menu->ItemIndex = 0;
    menu->Popup(100, 100);
    ASSERT_NE(win(), nullptr);
    SendMessage(win()->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(40, 10));
    SendMessage(win()->Handle(), WM_LBUTTONUP, 0, MakeLParam(40, 10));
    EXPECT_EQ(menu->ItemIndex, 1);
    EXPECT_EQ(menu->SelectedItem(), menu->ImagesItems()->Items(1));
    EXPECT_EQ(log, QStringList({"popup", "button: close", "close", "item 1", "button: change", "change"}));

    log.clear();
    TImageList empty;
    menu->SetImages(&empty);
    menu->Popup(100, 100);
    EXPECT_EQ(win(), nullptr);
    EXPECT_EQ(log, QStringList({"popup", "button: close"})) << "the button is told at once";
    menu->SetImages(nullptr);
}
