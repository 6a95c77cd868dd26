// How a menu item paints itself, read from its pixels: header items, separators, checked items
// with pictures, window-command glyphs and the blend between the inactive and the active look.
#include "ControlFixture.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/spUtils.h"
#include "platform/rtl/Clock.h"
#include "support/QtPrint.h"
#include <gtest/gtest.h>

using namespace ControlFixture;

namespace {
constexpr QRgb kInactive = qRgb(200, 40, 40), kActive = qRgb(40, 40, 200);

int elementIndex(const char* name)
{
    for (int i = 0; i < SkinKit::Elements().size(); ++i)
        if (QLatin1String(SkinKit::Elements()[i].IDName) == QLatin1String(name))
            return i;
    return -1;
}

class SkinMenuItemTest : public ::testing::Test {
protected:
    TManualClock clock;
    TRect wa = Rect(0, 0, 800, 600);
    TForm* form = nullptr;
    TspSkinForm* sf = nullptr;
    TspSkinPopupMenu* menu = nullptr;
    TspSkinData* skin = nullptr;
    TspDataSkinMenuItem* rec = nullptr;

    void SetUp() override
    {
        SetWorkAreaOverride(&wa);
        const TPoint off = Point(-50, -50);
        SetCursorPosOverride(&off);
        form = new TForm;
        sf = new TspSkinForm(form);
        menu = new TspSkinPopupMenu(form);
    }
    void TearDown() override
    {
        delete form;
        SetWorkAreaOverride(nullptr);
        SetCursorPosOverride(nullptr);
    }
    void useSkin()
    {
        skin = Store(form);
        TspDataSkinPopupWindow* pw = skin->PopupWindow;
        pw->WindowPictureIndex = SkinKit::Record(skin, QStringLiteral("popupwindow"))->PictureIndex;
        pw->LTPoint = Point(5, 5);
        pw->RTPoint = Point(75, 5);
        pw->LBPoint = Point(5, 55);
        pw->RBPoint = Point(75, 55);
        pw->ItemsRect = Rect(5, 5, 75, 55);
        rec = new TspDataSkinMenuItem(QStringLiteral("menuitem"));
        rec->ActivePictureIndex = AddBands(skin, {kInactive, kActive}, 100, 20);
        rec->SkinRect = BandRect(0, 100, 20);
        rec->ActiveSkinRect = BandRect(1, 100, 20);
        rec->DividerRect = Rect(0, 0, 100, 4);
        rec->TextRct = Rect(20, 0, 96, 20);
        rec->FontColor = clBlack;
        rec->UnEnabledFontColor = clBlack;
        skin->ObjectList.append(rec);
        sf->SetSkinData(skin);
    }
    TMenuItem* add(const QString& caption)
    {
        auto* i = new TMenuItem(menu);
        i->SetCaption(caption);
        menu->Items()->Add(i);
        return i;
    }
    TspSkinPopupWindow* open()
    {
        menu->Popup(100, 100);
        return sf->SkinMenu()->Windows(0);
    }
    // The item drawn alone, cut to its rectangle.
    static QImage drawn(TspSkinPopupWindow* w, int i)
    {
        TBitmap b;
        b.SetSize(w->Width(), w->Height());
        TspSkinMenuItem* it = w->ItemList[i];
        it->Draw(b.Canvas());
        const TRect r = it->ObjectRect;
        return b.Image().copy(r.Left, r.Top, RectWidth(r), RectHeight(r));
    }
    // Leftmost and rightmost column of row range [y0, y1) holding a pixel of the colour.
    static std::pair<int, int> inkColumns(const QImage& img, int y0, int y1, QRgb ink)
    {
        int lo = img.width(), hi = -1;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < img.width(); ++x)
                if ((img.pixel(x, y) & 0xFFFFFF) == (ink & 0xFFFFFF)) {
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
        return {lo, hi};
    }
    static int textWidth(const String& s)
    {
        TBitmap b(1, 1);
        b.Canvas()->Font()->SetName(QStringLiteral("Arial"));
        b.Canvas()->Font()->SetHeight(14);
        return b.Canvas()->TextWidth(s);
    }
};
}  // namespace

TEST_F(SkinMenuItemTest, HeaderItemInTheSkinAndInTheBuiltInLook)
{
    useSkin();
    add(QStringLiteral("Plain"));
    TMenuItem* h = add(QStringLiteral("-Word-"));
    h->SetEnabled(false);
    TspSkinPopupWindow* w = open();
    QImage img = drawn(w, 1);
    const int header = elementIndex("menuheader");
    ASSERT_GE(header, 0);
    // The "menuheader" strip (18 high) centred in the 20-pixel item: its left cap at the left.
    EXPECT_TRUE(SkinKit::PixelIs(img, 1, 1 + 9, SkinKit::ZoneColour(header, SkinKit::zLeft)));
    EXPECT_TRUE(SkinKit::PixelIs(img, img.width() - 2, 1 + 9, SkinKit::ZoneColour(header, SkinKit::zRight)));
    // "Word" alone, centred (the ink of the black text).
    auto [lo, hi] = inkColumns(img, 1, 19, qRgb(0, 0, 0));
    ASSERT_LE(lo, hi);
    EXPECT_NEAR((lo + hi) / 2.0, img.width() / 2.0, 3.0);
    EXPECT_NEAR(hi - lo + 1, textWidth(QStringLiteral("Word")), 3);
    sf->SkinMenu()->Hide();

    // The built-in look keeps the dashes, as disabled text after the glyph column.
    sf->SetSkinData(nullptr);
    menu->SetSkinData(nullptr);
    w = open();
    ASSERT_EQ(w->PW, nullptr);
    img = drawn(w, 1);
    std::tie(lo, hi) = inkColumns(img, 0, img.height(), Rgb(clBtnShadow));
    ASSERT_LE(lo, hi);
    EXPECT_GE(lo, 2 + 19);
    EXPECT_LE(lo, 2 + 19 + 3);
    EXPECT_NEAR(hi - lo + 1, textWidth(QStringLiteral("-Word-")), 3);
}

TEST_F(SkinMenuItemTest, ASeparatorNeverHighlights)
{
    add(QStringLiteral("A"));
    add(QStringLiteral("-"));
    add(QStringLiteral("B"));
    TspSkinPopupWindow* w = open();
    ASSERT_EQ(w->ItemList.size(), 3);
    const TRect r = w->ItemList[1]->ObjectRect;
    EXPECT_EQ(RectHeight(r), 4);
    // The cursor on the separator: it becomes the active index but is not entered.
    const TPoint p = Point(w->Left() + (r.Left + r.Right) / 2, w->Top() + r.Top + 2);
    SetCursorPosOverride(&p);
    clock.Advance(50);
    EXPECT_EQ(w->ActiveItem, 1);
    EXPECT_FALSE(w->ItemList[1]->Active);
    const QImage img = drawn(w, 1);
    EXPECT_TRUE(SkinKit::RectIs(img, QRect(0, 0, 19, 4), Rgb(clBtnFace)));
    EXPECT_TRUE(SkinKit::RectIs(img, QRect(19, 2, img.width() - 19, 1), Rgb(clBtnShadow)));
    EXPECT_TRUE(SkinKit::RectIs(img, QRect(19, 0, img.width() - 19, 2), Rgb(clWindow)));
}

TEST_F(SkinMenuItemTest, CheckedItemWithAPictureShowsAFrameAndNoMark)
{
    const struct {
        bool checked;
        bool framed;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        TMenuItem* it = add(QStringLiteral("Pictured"));
        TBitmap pic(12, 12);
        pic.Canvas()->Brush()->SetColor(clRed);
        pic.Canvas()->FillRect(Rect(0, 0, 12, 12));
        it->SetBitmap(&pic);
        it->SetChecked(c.checked);
        add(QStringLiteral("Other"));
        TspSkinPopupWindow* w = open();
        w->ItemList[0]->Active = false;  // the inactive look
        const QImage img = drawn(w, 0);
        // I = (2, 2, W - 2, 18): the picture at (4, 4).
        EXPECT_TRUE(SkinKit::RectIs(img, QRect(4, 4, 12, 12), Rgb(clRed))) << c.checked;
        const QRgb frame = c.framed ? Rgb(clWindowText) : Rgb(clBtnFace);
        EXPECT_TRUE(SkinKit::RectIs(img, QRect(3, 3, 14, 1), frame)) << c.checked;
        EXPECT_TRUE(SkinKit::RectIs(img, QRect(3, 3, 1, 14), frame)) << c.checked;
        EXPECT_TRUE(SkinKit::RectIs(img, QRect(16, 3, 1, 14), frame)) << c.checked;
        sf->SkinMenu()->Hide();
        menu->Items()->Clear();
    }
}

// A skin with a check picture and no radio picture: a checked plain item shows the skin's check,
// a checked radio item its drawn dot, never the check picture.
TEST_F(SkinMenuItemTest, ASkinCheckPictureServesOnlyPlainItems)
{
    constexpr QRgb kMark = qRgb(30, 170, 60);
    useSkin();
    rec->ActivePictureIndex = AddBands(skin, {kInactive, kActive, kMark}, 100, 20);
    // The check straddles two bands: its left half (the colour of its bottom-left pixel) is
    // transparent, its right half is the mark's ink.
    rec->CheckImageRect = Rect(195, 0, 205, 10);
    rec->ActiveCheckImageRect = rec->CheckImageRect;
    ASSERT_TRUE(IsNullRect(rec->RadioImageRect));
    for (bool radio : {false, true}) {
        TMenuItem* it = add(QStringLiteral("Choice"));
        it->SetRadioItem(radio);
        it->SetChecked(true);
        TspSkinPopupWindow* w = open();
        ASSERT_NE(w->PW, nullptr);
        w->ItemList[0]->Active = false;
        const QImage img = drawn(w, 0);
        int markInk = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                markInk += (img.pixel(x, y) & 0xFFFFFF) == (kMark & 0xFFFFFF);
        if (radio)
            EXPECT_EQ(markInk, 0) << "the check picture drawn on a radio item";
        else
            EXPECT_EQ(markInk, 5 * 10) << "the check picture's ink on a plain item";
        sf->SkinMenu()->Hide();
        menu->Items()->Clear();
    }
}

TEST_F(SkinMenuItemTest, WindowCommandItemsShowTheirGlyphWithoutAPicture)
{
    const struct {
        const char* name;
        bool glyph;
    } cases[] = {{"SF_CLOSE", true}, {"TRAY_SF_CLOSE", true}, {"SF_MINITEM", true}, {"miOther", false}};
    for (const auto& c : cases) {
        add(QStringLiteral("First"));
        TMenuItem* it = add(QStringLiteral("Command"));
        it->SetName(QString::fromLatin1(c.name));
        TspSkinPopupWindow* w = open();
        const QImage img = drawn(w, 1);
        // The glyph box at (I.Left + 2, I.Top + 4), 9 x 9, in the glyph column.
        auto [lo, hi] = inkColumns(img.copy(4, 6, 10, 10), 0, 10, Rgb(clWindowText));
        EXPECT_EQ(lo <= hi, c.glyph) << c.name;
        if (c.glyph) {
            TBitmap ref(10, 10);
            ref.Canvas()->Brush()->SetColor(clBtnFace);
            ref.Canvas()->FillRect(Rect(0, 0, 10, 10));
            if (QLatin1String(c.name).endsWith(QLatin1String("CLOSE")))
                DrawCloseImage(ref.Canvas(), 0, 0, clWindowText);
            else
                DrawMinimizeImage(ref.Canvas(), 0, 0, clWindowText);
            EXPECT_EQ(img.copy(4, 6, 10, 10).convertToFormat(QImage::Format_RGB32),
                      ref.Image().convertToFormat(QImage::Format_RGB32))
                << c.name;
        }
        sf->SkinMenu()->Hide();
        menu->Items()->Clear();
    }
}

TEST_F(SkinMenuItemTest, MorphFactorBlendsTheTwoLooks)
{
    useSkin();
    rec->Morphing = true;
    rec->MorphKind = mkDefault;
    add(QStringLiteral("A"));
    TspSkinPopupWindow* w = open();
    TspSkinMenuItem* it = w->ItemList[0];
    ASSERT_TRUE(it->EnableMorphing());
    it->Active = true;
    it->SetMorphKf(0.4);
    const QImage img = drawn(w, 0);
    const QRgb got = img.pixel(1, 1);
    EXPECT_NEAR(qRed(got), 0.6 * qRed(kInactive) + 0.4 * qRed(kActive), 1.0);
    EXPECT_NEAR(qBlue(got), 0.6 * qBlue(kInactive) + 0.4 * qBlue(kActive), 1.0);
    EXPECT_NEAR(qGreen(got), qGreen(kInactive), 1.0);
    // The morph timer moves it on by 0.2 per tick towards the active look.
    it->SetMorphKf(0);
    it->ReDraw();
    clock.Advance(20 * 5);
    EXPECT_DOUBLE_EQ(it->MorphKf(), 1.0);
}

// An owner-drawn item shows the skin's item background and what its handler paints in the text
// area (told whether the item is hot), no caption; the built-in look never asks the handler.
TEST_F(SkinMenuItemTest, OwnerDrawnItemPaintsOnlyTheTextArea)
{
    useSkin();
    TMenuItem* drawnItem = add(QStringLiteral("Caption never shown"));
    add(QStringLiteral("Plain"));
    QList<std::pair<TRect, bool>> calls;
    TObject* sender = nullptr;
    drawnItem->OnDrawItem = [&](TObject* Sender, TCanvas* C, TRect R, bool Selected) {
        sender = Sender;
        calls << std::make_pair(R, Selected);
        C->Brush()->SetColor(Selected ? TColor(0x00FF00) : TColor(0x00FFFF));
        C->FillRect(Rect(R.Left + 2, R.Top + 4, R.Left + 12, R.Top + 14));
    };
    TspSkinPopupWindow* w = open();
    QImage img = drawn(w, 0);
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(sender, w->ItemList[0]);
    const TRect T = calls.last().first;
    EXPECT_EQ(T.Left, 20);  // the record's text area
    const QRgb mark = calls.last().second ? qRgb(0, 255, 0) : qRgb(255, 255, 0);
    EXPECT_TRUE(SkinKit::RectIs(img, QRect(T.Left + 2, 4, 10, 10), mark));
    // No caption ink: apart from the handler's square, the item is its background band.
    const QRgb band = calls.last().second ? kActive : kInactive;
    int other = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (!QRect(T.Left + 2, 4, 10, 10).contains(x, y) && (img.pixel(x, y) & 0xFFFFFF) != (band & 0xFFFFFF))
                ++other;
    EXPECT_EQ(other, 0);
    sf->SkinMenu()->Hide();

    sf->SetSkinData(nullptr);
    menu->SetSkinData(nullptr);
    calls.clear();
    w = open();
    ASSERT_EQ(w->PW, nullptr);
    drawn(w, 0);
    EXPECT_TRUE(calls.isEmpty());
}
