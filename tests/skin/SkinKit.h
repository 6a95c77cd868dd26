#pragma once
// The test skin kit: an in-memory skin store whose pictures are generated, with one record per
// skinned element and a known colour in each of the nine zones of every picture, plus pixel
// assertions. Not shipped; tests build their skins from it.
#include "Components/skin/SkinData.h"
#include <QImage>
#include <gtest/gtest.h>

namespace SkinKit {
// Zones of a nine-slice picture, row by row.
enum Zone { zLeftTop, zTop, zRightTop, zLeft, zMiddle, zRight, zLeftBottom, zBottom, zRightBottom };
// The colour of a zone in the pictures of the record with index RecordIndex (every record has
// its own colours, so a picture taken from the wrong record shows).
QRgb ZoneColour(int RecordIndex, Zone z);

struct Element {
    const char* IDName;
    int Width, Height;  // of its picture (the skin size)
    int Corner;         // size of the corner zones
    bool Mask = false;  // a mask picture as well (frames)
};
// Every element the kit has: push button, check and radio box, tool button, label, bevel, panel,
// status bar and its gripper, gauge, splitter, list box, check list box, list view and its header
// button, combo box, edit, scroll bar, tab, menu item, popup window, caption, frame and the
// header of a menu.
const QList<Element>& Elements();

// The nine-zone picture of an element; its mask is black (opaque) but for the outermost corner
// pixel of each corner zone, which is white.
QImage ZonePicture(int RecordIndex, const Element& e);
QImage MaskPicture(const Element& e);

// A store holding the kit's pictures and records (TspDataSkinCustomControl: SkinRect the whole
// picture, the four corner points at the corner size, ClRect inside the corners); not Empty.
TspSkinData* MakeSkinStore(TComponent* Owner);
// The record of an element in such a store.
TspDataSkinCustomControl* Record(TspSkinData* Store, const String& IDName);

// Pixel assertions: one pixel, or every pixel of a rectangle, of the given colour (alpha ignored).
::testing::AssertionResult PixelIs(const QImage& Image, int X, int Y, QRgb Colour);
::testing::AssertionResult RectIs(const QImage& Image, const QRect& R, QRgb Colour);
}  // namespace SkinKit
