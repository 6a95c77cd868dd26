/*
 * Builds the pictures and skin records that control tests need and reads back the pixels the
 * controls paint. Pictures are drawn in a QImage, copied into a 24-bit bitmap and appended to the
 * store, which yields their index. Reading a surface repaints the windowed control first, so the
 * grab shows its current state.
 */
#include "ControlFixture.h"
#include "Components/skin/SkinPanels.h"
#include "Components/skin/spUtils.h"
#include <QCoreApplication>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace ControlFixture {
namespace {
int addPicture(TspSkinData* SD, const QImage& img)
{
    auto* b = new TBitmap;
    b->SetPixelFormat(pf24bit);
    b->SetSize(img.width(), img.height());
    QPainter p(&b->Image());
    p.drawImage(0, 0, img);
    p.end();
    SD->FActivePictures.append(b);
    return int(SD->FActivePictures.size()) - 1;
}
}  // namespace

TspSkinData* Store(TComponent* Owner) { return SkinKit::MakeSkinStore(Owner); }

TspDataSkinButtonControl* AsButtonRecord(TspSkinData* SD, const String& Name)
{
    // Copied by value because Replace deletes the stored record; the name must be one that Record
    // finds.
    const TspDataSkinCustomControl old = *SkinKit::Record(SD, Name);
    auto* rec = Replace<TspDataSkinButtonControl>(SD, Name);
    // Assigns the base part only, so the button's own fields keep what its constructor gave them.
    static_cast<TspDataSkinCustomControl&>(*rec) = old;
    return rec;
}

// With W 10 and H 5, band 2 is Rect(20, 0, 30, 5).
TRect BandRect(int K, int W, int H) { return Rect(K * W, 0, (K + 1) * W, H); }

int AddBands(TspSkinData* SD, const QList<QRgb>& Colours, int W, int H)
{
    QImage img(W * Colours.size(), H, QImage::Format_RGB32);
    for (int k = 0; k < Colours.size(); ++k)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                img.setPixel(k * W + x, y, Colours[k]);
    return addPicture(SD, img);
}

int AddSolid(TspSkinData* SD, QRgb Colour, int W, int H)
{
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(Colour);
    return addPicture(SD, img);
}

QImage Surface(TWinControl* C)
{
    C->Repaint();
    return GrabWindowSurface(C->Handle());
}

QImage Surface(TControl* C)
{
    if (auto* w = dynamic_cast<TWinControl*>(C))
        return Surface(w);
    // Left and Top count from the parent's corner, so they serve as offsets into its surface.
    return Surface(C->Parent()).copy(C->Left(), C->Top(), C->Width(), C->Height());
}

Halves SplitForm(TForm& Form, TspSkinData* SD)
{
    const int half = Form.Width() / 2;
    auto* left = new TspSkinPanel(&Form);
    left->SetParent(&Form);
    left->SetBounds(0, 0, half, Form.Height());
    left->SetSkinData(SD);
    auto* right = new TspSkinPanel(&Form);
    right->SetParent(&Form);
    right->SetBounds(half, 0, half, Form.Height());
    right->SetBorderStyle(bvNone);
    return {left, right};
}

QWindow* ShowForm(TForm& Form)
{
    Form.Show();
    QWindow* win = Form.Handle()->windowHandle();
    // A timeout fails the test but does not stop it, so the window is returned even then.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(win));
    QCoreApplication::processEvents();
    return win;
}

// Full alpha is set to match what QImage::pixel gives for an opaque image.
QRgb Rgb(TColor C) { return ColorToPixel(C) | 0xFF000000u; }
}  // namespace ControlFixture
