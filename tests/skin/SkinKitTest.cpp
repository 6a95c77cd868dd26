// The test skin kit: its records and pictures load into the skin store, and a skinned button
// composes the kit's picture at twice the skin size with unscaled corners.
#include "Components/skin/SkinCtrls.h"
#include "SkinKit.h"
#include "platform/gui/Forms.h"
#include <gtest/gtest.h>

using namespace SkinKit;

// Walks Elements() and the store side by side: an element's place in the list must be its record's
// index, and ZoneColour takes the same number, so a picture loaded under the wrong record fails on
// its colours.
TEST(SkinKit, RecordsAndPicturesLoadIntoTheStore)
{
    TComponent owner;
    TspSkinData* store = MakeSkinStore(&owner);
    EXPECT_FALSE(store->Empty);
    const QList<Element>& elements = Elements();
    for (int i = 0; i < elements.size(); ++i) {
        const Element& e = elements[i];
        SCOPED_TRACE(e.IDName);
        TspDataSkinCustomControl* rec = Record(store, QString::fromLatin1(e.IDName));
        // Fatal, because rec is dereferenced in the checks that follow.
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(store->GetControlIndex(QString::fromLatin1(e.IDName)), i);
        ASSERT_GE(rec->PictureIndex, 0);
        const QImage pic = store->FActivePictures.value(rec->PictureIndex)->ToImage();
        ASSERT_EQ(pic.size(), QSize(e.Width, e.Height));
        const int k = e.Corner;
        EXPECT_TRUE(RectIs(pic, QRect(0, 0, k, k), ZoneColour(i, zLeftTop)));
        // The middle zone loses a corner on both sides: an element 20 wide with corner 4 has its
        // middle in columns 4 to 15, 12 wide.
        EXPECT_TRUE(RectIs(pic, QRect(k, k, e.Width - 2 * k, e.Height - 2 * k), ZoneColour(i, zMiddle)));
        EXPECT_TRUE(PixelIs(pic, e.Width - 1, e.Height - 1, ZoneColour(i, zRightBottom)));
        EXPECT_TRUE(PixelIs(pic, e.Width / 2, 0, ZoneColour(i, zTop)));
        // Rect takes right and bottom edges where QRect takes a width and height, so this is the
        // same area as the middle zone.
        EXPECT_EQ(rec->ClRect, Rect(k, k, e.Width - k, e.Height - k));
        // A negative index stands for no mask picture.
        EXPECT_EQ(rec->MaskPictureIndex >= 0, e.Mask);
    }
    // The frame's mask leaves its outermost corner pixels out.
    TspDataSkinCustomControl* frame = Record(store, "frame");
    const QImage mask = store->FActivePictures.value(frame->MaskPictureIndex)->ToImage();
    EXPECT_TRUE(PixelIs(mask, 0, 0, qRgb(255, 255, 255)));
    EXPECT_TRUE(PixelIs(mask, 1, 1, qRgb(0, 0, 0)));
    // Names are exact and case-sensitive.
    EXPECT_EQ(store->GetControlIndex("Button"), -1);
}

TEST(SkinKit, SkinnedButtonComposesTheKitPictureWithUnscaledCorners)
{
    TForm form;
    form.SetBounds(0, 0, 300, 200);
    TspSkinData* store = MakeSkinStore(&form);
    auto* b = new TspSkinButton(&form);
    b->SetParent(&form);
    b->SetSkinData(store);
    // The colours and sizes below are those of element 0, so they mean something only if the
    // button found that record.
    ASSERT_EQ(b->SkinIndex(), 0);
    const Element& e = Elements().at(0);
    // Doubling the size stretches the edges and the middle only: 20 x 20 with corner 4 becomes 40
    // x 40 with a top edge 32 wide and corners still 4.
    const int W = 2 * e.Width, H = 2 * e.Height, k = e.Corner;
    b->SetBounds(10, 10, W, H);
    // Text would cover part of the middle zone, which is compared pixel by pixel.
    b->SetCaption("");
    form.Show();
    const QImage img = GrabWindowSurface(b->Handle());
    ASSERT_EQ(img.size(), QSize(W, H));
    EXPECT_TRUE(RectIs(img, QRect(0, 0, k, k), ZoneColour(0, zLeftTop)));
    EXPECT_TRUE(RectIs(img, QRect(W - k, 0, k, k), ZoneColour(0, zRightTop)));
    EXPECT_TRUE(RectIs(img, QRect(0, H - k, k, k), ZoneColour(0, zLeftBottom)));
    EXPECT_TRUE(RectIs(img, QRect(W - k, H - k, k, k), ZoneColour(0, zRightBottom)));
    EXPECT_TRUE(RectIs(img, QRect(k, 0, W - 2 * k, k), ZoneColour(0, zTop)));
    EXPECT_TRUE(RectIs(img, QRect(0, k, k, H - 2 * k), ZoneColour(0, zLeft)));
    EXPECT_TRUE(RectIs(img, QRect(k, k, W - 2 * k, H - 2 * k), ZoneColour(0, zMiddle)));
}
