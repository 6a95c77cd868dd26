/*
 * Builds an artificial skin in memory and checks painted pixels against it. One table of elements
 * drives everything: an element's position picks its colours, and its size and corner width give
 * both the nine-zone picture and the matching record geometry. A painted pixel's colour therefore
 * tells which record and which of its zones it came from, which the assertion helpers compare
 * without regard to alpha.
 */
#include "SkinKit.h"
#include <QPainter>

namespace SkinKit {
QRgb ZoneColour(int RecordIndex, Zone z)
{
    // Distinct for every record and zone, never grey, never pure black or white.
    const int r = 20 + (RecordIndex * 37) % 200;
    // Green depends on the zone alone, red and blue on the record alone: record 1, zone 4 gives
    // (57, 126, 229). Red repeats only after 200 records.
    const int g = 30 + int(z) * 24;
    const int b = 240 - (RecordIndex * 11) % 120;
    return qRgb(r, g, b);
}

const QList<Element>& Elements()
{
    // The order matters: an element's position is the record index that ZoneColour takes, so
    // inserting a row recolours those after it.
    static const QList<Element> list = {
        {"button", 60, 24, 4},        {"checkbox", 80, 18, 3},     {"radiobox", 80, 18, 3},
        {"toolbutton", 24, 24, 3},    {"stdlabel", 40, 16, 2},     {"bevel", 30, 30, 2},
        {"panel", 60, 40, 5},         {"statusbar", 100, 20, 4},   {"gripper", 16, 16, 2},
        {"gauge", 80, 16, 3},         {"splitter", 6, 40, 2},      {"listbox", 80, 80, 6},
        {"checklistbox", 80, 80, 6},  {"listview", 100, 80, 6},    {"resizebutton", 40, 20, 3},
        {"combobox", 90, 22, 4},      {"edit", 90, 22, 4},         {"scrollbar", 16, 80, 5},
        {"tab", 60, 22, 4},           {"menuitem", 100, 20, 3},    {"popupwindow", 80, 60, 5},
        {"caption", 120, 26, 8},      {"frame", 160, 120, 10, true}, {"menuheader", 60, 18, 3},
    };
    return list;
}

QImage ZonePicture(int RecordIndex, const Element& e)
{
    // The new image is uninitialised, so the nine rectangles must cover it; that needs a corner
    // smaller than half of each side. The button (60 x 24, corner 4) is cut at x = 0, 4, 56, 60
    // and y = 0, 4, 20, 24.
    QImage img(e.Width, e.Height, QImage::Format_RGB32);
    const int k = e.Corner;
    const int xs[4] = {0, k, e.Width - k, e.Width};
    const int ys[4] = {0, k, e.Height - k, e.Height};
    QPainter p(&img);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            p.fillRect(QRect(xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row]),
                       QColor(ZoneColour(RecordIndex, Zone(row * 3 + col))));
    return img;
}

QImage MaskPicture(const Element& e)
{
    QImage img(e.Width, e.Height, QImage::Format_RGB32);
    img.fill(Qt::black);
    for (QPoint c : {QPoint(0, 0), QPoint(e.Width - 1, 0), QPoint(0, e.Height - 1), QPoint(e.Width - 1, e.Height - 1)})
        img.setPixel(c, qRgb(255, 255, 255));
    return img;
}

namespace {
TBitmap* bitmapOf(const QImage& img)
{
    auto* b = new TBitmap;
    b->SetPixelFormat(pf24bit);
    b->SetSize(img.width(), img.height());
    QPainter p(&b->Image());
    p.drawImage(0, 0, img);
    return b;
}
}  // namespace

TspSkinData* MakeSkinStore(TComponent* Owner)
{
    auto* store = new TspSkinData(Owner);
    const QList<Element>& elements = Elements();
    for (int i = 0; i < elements.size(); ++i) {
        const Element& e = elements[i];
        auto* rec = new TspDataSkinCustomControl;
        rec->IDName = QString::fromLatin1(e.IDName);
        // The index is read before the append. Because the frame's mask takes a slot too, picture
        // and record indexes part there: menuheader is record 23 but picture 24.
        rec->PictureIndex = int(store->FActivePictures.size());
        store->FActivePictures.append(bitmapOf(ZonePicture(i, e)));
        if (e.Mask) {
            rec->MaskPictureIndex = int(store->FActivePictures.size());
            store->FActivePictures.append(bitmapOf(MaskPicture(e)));
        }
        const int k = e.Corner;
        rec->SkinRect = Rect(0, 0, e.Width, e.Height);
        // These points must fall on the cuts ZonePicture makes, or zones would mix colours.
        rec->LTPoint = Point(k, k);
        rec->RTPoint = Point(e.Width - k, k);
        rec->LBPoint = Point(k, e.Height - k);
        rec->RBPoint = Point(e.Width - k, e.Height - k);
        rec->ClRect = Rect(k, k, e.Width - k, e.Height - k);
        store->CtrlList.append(rec);
    }
    store->Empty = false;
    return store;
}

TspDataSkinCustomControl* Record(TspSkinData* Store, const String& IDName)
{
    const int i = Store->GetControlIndex(IDName);
    // Null for an unknown name and also for a record of another type.
    return i < 0 ? nullptr : dynamic_cast<TspDataSkinCustomControl*>(Store->CtrlList.value(i));
}

::testing::AssertionResult PixelIs(const QImage& Image, int X, int Y, QRgb Colour)
{
    if (X < 0 || Y < 0 || X >= Image.width() || Y >= Image.height())
        return ::testing::AssertionFailure() << "(" << X << ", " << Y << ") outside the image";
    // Alpha is dropped on both sides.
    const QRgb got = Image.pixel(X, Y) & 0xFFFFFF;
    if (got == (Colour & 0xFFFFFF))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << X << ", " << Y << ") is #" << std::hex << got << ", not #"
                                         << (Colour & 0xFFFFFF);
}

::testing::AssertionResult RectIs(const QImage& Image, const QRect& R, QRgb Colour)
{
    // QRect's right and bottom are inclusive, hence <=. An empty rectangle succeeds with nothing
    // compared.
    for (int y = R.top(); y <= R.bottom(); ++y)
        for (int x = R.left(); x <= R.right(); ++x)
            if (auto r = PixelIs(Image, x, y, Colour); !r)
                return r;
    return ::testing::AssertionSuccess();
}
}  // namespace SkinKit
