// The drop-down tool button: the face clicks, the drop-down part opens the menu and keeps the
// button down until the menu reports that it closed.
#include "ControlFixture.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/ImgList.h"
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
    enum class Look { Idle, Hot, Pressed, MenuOpen };
    static const char* lookName(Look l)
    {
        switch (l) {
        case Look::Idle: return "idle";
        case Look::Hot: return "hot";
        case Look::Pressed: return "pressed";
        case Look::MenuOpen: return "menu open";
        }
        return "";
    }
    void Enter(Look l)
    {
        if (l == Look::Hot || l == Look::Pressed)
            button->Perform(CM_MOUSEENTER, 0, 0);
        if (l == Look::Pressed)
            button->SetDown(true);
        if (l == Look::MenuOpen) {
            click(52, 10);
            ASSERT_TRUE(button->MenuTracked());
        }
    }
    void Leave()
    {
        sf->SkinMenu()->Hide();
        button->SetDown(false);
        button->Perform(CM_MOUSELEAVE, 0, 0);
    }
    // The button's pixels in its form's window (which holds the skinned frame around the client).
    QImage shot()
    {
        const QImage whole = ControlFixture::Surface(static_cast<TWinControl*>(form));
        const TPoint g = button->ClientToScreen(Point(0, 0));
        const QPoint at = form->Handle()->mapFromGlobal(QPoint(g.X, g.Y));
        return whole.copy(at.x(), at.y(), button->Width(), button->Height());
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

// A button with both a popup menu and an image menu: a press on the part opens both and tells
// of each.
TEST_F(SkinMenuButtonTest, WithBothMenusAPressOpensBoth)
{
    auto* images = new TImageList(form);
    images->SetWidth(16);
    images->SetHeight(16);
    QImage cell(16, 16, QImage::Format_ARGB32);
    cell.fill(qRgb(90, 90, 200));
    images->AddImage(cell);
    auto* picker = new TspSkinImagesMenu(form);
    picker->SetImages(images);
    picker->ImagesItems()->Add()->SetImageIndex(0);
    button->SetSkinImagesMenu(picker);
    click(52, 10);
    EXPECT_EQ(shown, 2);
    EXPECT_NE(picker->PopupWindow(), nullptr);
    EXPECT_TRUE(button->Down());
    picker->Hide();
    sf->SkinMenu()->Hide();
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

// ---- the looks of face and drop-down part ----
namespace {
using ControlFixture::AddBands;
using ControlFixture::BandRect;
using SkinKit::PixelIs;

// Band colours of the state pictures and the marker images.
constexpr QRgb kNormal = 0xFF204060, kHot = 0xFF40A040, kPressed = 0xFFA04040, kMarker = 0xFFE0E000,
               kMarkerDown = 0xFF00E0E0;

struct LookScene : SkinMenuButtonTest {
    TspSkinData* sd = nullptr;
    TspDataSkinMenuButtonControl* rec = nullptr;
    // A button record over a picture of solid bands: normal, hot, pressed, then the markers.
    void UseRecord(const char* Name, bool Markers)
    {
        sd = ControlFixture::Store(form);
        const int pic = AddBands(sd, {kNormal, kHot, kPressed, kMarker, kMarkerDown}, 60, 22);
        rec = ControlFixture::Replace<TspDataSkinMenuButtonControl>(sd, QLatin1String(Name));
        rec->PictureIndex = pic;
        rec->SkinRect = BandRect(0, 60, 22);
        rec->ActiveSkinRect = BandRect(1, 60, 22);
        rec->DownSkinRect = BandRect(2, 60, 22);
        rec->ClRect = Rect(3, 3, 57, 19);
        rec->LTPoint = Point(3, 3);
        rec->RTPoint = Point(57, 3);
        rec->LBPoint = Point(3, 19);
        rec->RBPoint = Point(57, 19);
        if (Markers) {
            rec->MenuMarkerRect = Rect(3 * 60, 0, 3 * 60 + 7, 5);
            rec->MenuMarkerDownRect = Rect(4 * 60, 0, 4 * 60 + 7, 5);
        }
    }
    void Attach(const char* Word)
    {
        button->SetSkinDataName(QLatin1String(Word));
        button->SetSkinData(sd);
        ASSERT_NE(button->SkinIndex(), -1);
        ASSERT_EQ(button->Width(), 60);
    }
    QImage Shot() { return shot(); }
};

}  // namespace

// The stretched ("toolbutton") and nine-slice ("resizebutton") drawings give face and part
// their own state images; the part's marker follows the state and moves in when pressed.
TEST_F(LookScene, TwoPartDrawingsPickAnImagePerPart)
{
    struct Case {
        Look look;
        QRgb face, part, marker;
        int shift;  // the arrow area moves in by this much
    };
    const Case cases[] = {
        {Look::Idle, kNormal, kNormal, kMarker, 0},
        {Look::Hot, kHot, kHot, kMarker, 0},
        {Look::Pressed, kPressed, kPressed, kMarkerDown, 2},
        {Look::MenuOpen, kHot, kPressed, kMarkerDown, 2},
    };
    for (const char* word : {"toolbutton", "resizebutton"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << word << ", " << lookName(c.look));
            UseRecord(word, true);
            Attach(word);
            Enter(c.look);
            const QImage img = Shot();
            EXPECT_TRUE(PixelIs(img, 2, 2, c.face));
            EXPECT_TRUE(PixelIs(img, 40, 19, c.face));
            EXPECT_TRUE(PixelIs(img, 46, 1, c.part));  // the part's first column
            EXPECT_TRUE(PixelIs(img, 59, 21, c.part));
            // The 7 x 5 marker sits in the middle of the arrow area (45 + s, s, 60, 22).
            const int cx = 45 + c.shift + (15 - c.shift - 7) / 2, cy = c.shift + (22 - c.shift - 5) / 2;
            EXPECT_TRUE(PixelIs(img, cx, cy, c.marker));
            EXPECT_TRUE(PixelIs(img, cx + 6, cy + 4, c.marker));
            EXPECT_TRUE(PixelIs(img, cx + 3, cy + 5, c.part));
            Leave();
        }
    }
}

// A menu-button entry of its own draws the tool button's image; with the menu open the hot
// image with the drop-down part copied from the pressed one.
TEST_F(LookScene, OwnEntryTakesThePartFromThePressedImageWhileOpen)
{
    UseRecord("toolmenubutton", false);
    rec->TrackButtonRect = Rect(45, 0, 60, 22);
    Attach("toolmenubutton");
    EXPECT_TRUE(PixelIs(Shot(), 50, 2, kNormal));
    Enter(Look::MenuOpen);
    const QImage img = Shot();
    EXPECT_TRUE(PixelIs(img, 2, 2, kHot));
    EXPECT_TRUE(PixelIs(img, 44, 10, kHot));
    EXPECT_TRUE(PixelIs(img, 45, 0, kPressed));
    EXPECT_TRUE(PixelIs(img, 59, 21, kPressed));
}

// The built-in look splits face and part in track-button mode.
TEST_F(SkinMenuButtonTest, BuiltInLookSplitsFaceAndPart)
{
    const QRgb navy = qRgb(0, 0, 128), hotFill = qRgb(182, 189, 210), pressedFill = qRgb(133, 147, 181);
    const QRgb face = ControlFixture::Rgb(clBtnFace), shadow = ControlFixture::Rgb(clBtnShadow);
    struct Case {
        Look look;
        QRgb faceFrame, faceFill, partFrame, partFill;
    };
    const Case cases[] = {
        {Look::Idle, shadow, face, shadow, face},
        {Look::Hot, navy, hotFill, navy, hotFill},
        {Look::Pressed, navy, pressedFill, navy, pressedFill},
        {Look::MenuOpen, navy, hotFill, navy, pressedFill},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(lookName(c.look));
        Enter(c.look);
        const QImage img = shot();
        EXPECT_TRUE(PixelIs(img, 0, 5, c.faceFrame));
        EXPECT_TRUE(PixelIs(img, 44, 5, c.faceFrame));
        EXPECT_TRUE(PixelIs(img, 3, 3, c.faceFill));
        EXPECT_TRUE(PixelIs(img, 42, 18, c.faceFill));
        EXPECT_TRUE(PixelIs(img, 45, 5, c.partFrame));
        EXPECT_TRUE(PixelIs(img, 59, 5, c.partFrame));
        EXPECT_TRUE(PixelIs(img, 47, 2, c.partFill));
        Leave();
    }
}

// With UseImagesMenuImage the button shows the image menu's selected item, and a new choice in
// that menu redraws it.
TEST_F(SkinMenuButtonTest, ShowsTheImageMenusSelectedItem)
{
    auto* images = new TImageList(form);
    images->SetWidth(16);
    images->SetHeight(16);
    const QRgb red = qRgb(220, 20, 20), blue = qRgb(20, 20, 220);
    for (QRgb c : {red, blue}) {
        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(c);
        images->AddImage(img);
    }
    auto* grid = new TspSkinImagesMenu(form);
    grid->SetImages(images);
    grid->SetColumnsCount(2);
    for (int i = 0; i < 2; ++i)
        grid->ImagesItems()->Add()->SetImageIndex(i);
    grid->ItemIndex = 0;
    button->SetSkinPopupMenu(nullptr);
    button->SetSkinImagesMenu(grid);
    auto count = [this](QRgb c) {
        const QImage img = shot();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += (img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF);
        return n;
    };
    EXPECT_EQ(count(red), 0) << "only with UseImagesMenuImage";
    button->UseImagesMenuImage = true;
    EXPECT_EQ(count(red), 16 * 16);
    EXPECT_EQ(count(blue), 0);

    click(52, 10);  // the grid opens; Right twice (the first, then the second) and Enter choose
    ASSERT_NE(grid->PopupWindow(), nullptr);
    key(VK_RIGHT);
    key(VK_RIGHT);
    key(VK_RETURN);
    EXPECT_EQ(grid->ItemIndex, 1);
    EXPECT_FALSE(button->Down());
    EXPECT_EQ(count(blue), 16 * 16);
    EXPECT_EQ(count(red), 0);
}

// The new style: split into face and part only while hot in track-button mode; the part from
// "vtracktoolbutton" when the skin has it, else from the face's own record.
TEST_F(LookScene, NewStyleSplitsOnlyWhileHot)
{
    struct Case {
        Look look;
        bool trackEntry;
        QRgb face, part;
    };
    const Case cases[] = {
        {Look::Idle, false, kNormal, kNormal},
        {Look::Hot, false, kHot, kHot},
        {Look::MenuOpen, false, kHot, kPressed},
        {Look::Hot, true, kHot, kMarker},            // the track entry's hot image
        {Look::MenuOpen, true, kHot, kMarkerDown},  // and its pressed one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << lookName(c.look) << (c.trackEntry ? ", track entry" : ""));
        UseRecord("resizetoolbutton", false);
        if (c.trackEntry) {
            auto* t = ControlFixture::Replace<TspDataSkinButtonControl>(sd, QStringLiteral("vtracktoolbutton"));
            static_cast<TspDataSkinCustomControl&>(*t) = *rec;
            t->IDName = QStringLiteral("vtracktoolbutton");
            t->SkinRect = BandRect(0, 60, 22);
            t->ActiveSkinRect = BandRect(3, 60, 22);
            t->DownSkinRect = BandRect(4, 60, 22);
        }
        button->SetNewStyle(true);
        Attach("resizetoolbutton");
        Enter(c.look);
        const QImage img = Shot();
        EXPECT_TRUE(PixelIs(img, 2, 2, c.face));
        EXPECT_TRUE(PixelIs(img, 44, 20, c.face));
        EXPECT_TRUE(PixelIs(img, 46, 1, c.part));
        EXPECT_TRUE(PixelIs(img, 59, 21, c.part));
        Leave();
        // Leaving the new style keeps the word it gave.
        button->SetNewStyle(false);
        EXPECT_EQ(button->SkinDataName(), QStringLiteral("resizetoolbutton"));
    }
}

// TrackPosition at the bottom: in the new style the drop-down part is the bottom 15 rows (the
// face keeps the rows above and the whole width), where a press opens the menu.
TEST_F(LookScene, NewStyleWithTheDropDownPartAtTheBottom)
{
    for (TspTrackPosition pos : {sptpRight, sptpBottom}) {
        SCOPED_TRACE(pos == sptpRight ? "right" : "bottom");
        UseRecord("resizetoolbutton", false);
        button->SetNewStyle(true);
        button->SetTrackPosition(pos);
        Attach("resizetoolbutton");
        Enter(Look::MenuOpen);
        const QImage img = Shot();
        EXPECT_TRUE(PixelIs(img, 2, 2, kHot));
        EXPECT_TRUE(PixelIs(img, 58, 3, pos == sptpRight ? kPressed : kHot));
        EXPECT_TRUE(PixelIs(img, 20, 18, pos == sptpRight ? kHot : kPressed));
        Leave();
    }
}

// With UseImagesMenuCaption the button showing the image menu's chosen item shows its caption too.
TEST_F(SkinMenuButtonTest, ShowsTheImageMenusCaptionWhenAsked)
{
    auto* grid = new TspSkinImagesMenu(form);
    auto* images = new TImageList(form);
    images->SetWidth(4);
    images->SetHeight(4);
    QImage img(4, 4, QImage::Format_ARGB32);
    img.fill(0);
    images->AddImage(img);
    grid->SetImages(images);
    TspImagesMenuItem* item = grid->ImagesItems()->Add();
    item->SetCaption(QStringLiteral("WWWWW"));
    grid->ItemIndex = 0;
    button->SetSkinPopupMenu(nullptr);
    button->SetSkinImagesMenu(grid);
    button->SetCaption(QStringLiteral("i"));
    button->UseImagesMenuImage = true;
    auto ink = [this] {
        const QImage s = shot();
        int n = 0;
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width() - 15; ++x)  // the text area, left of the drop-down part
                n += qGray(s.pixel(x, y)) < 80;
        return n;
    };
    const int own = ink();
    button->UseImagesMenuCaption = true;
    const int grids = ink();
    EXPECT_GT(own, 0);
    EXPECT_GT(grids, 4 * own) << "five wide letters in place of one narrow one";
}
