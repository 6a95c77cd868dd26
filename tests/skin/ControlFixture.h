#pragma once
// What the skinned-control tests share: a shown form, the test skin kit's store with records of
// the controls' own classes put in, and the controls' pixels read from their window surfaces.
#include "SkinKit.h"
#include "Components/skin/SkinCtrls.h"
#include "platform/gui/Forms.h"
#include <QImage>

namespace ControlFixture {
// A skin store from the kit; the caller owns it through Owner.
TspSkinData* Store(TComponent* Owner);
// Puts a record in place of the store's record of the same name (or adds it) and returns it.
template <class R>
R* Replace(TspSkinData* SD, const String& Name)
{
    auto* rec = new R;
    rec->IDName = Name;
    const int i = SD->GetControlIndex(Name);
    if (i >= 0) {
        delete SD->CtrlList[i];
        SD->CtrlList[i] = rec;
    } else {
        SD->CtrlList.append(rec);
    }
    return rec;
}
// The kit's record of that name as a button record with the same geometry and picture (the kit's
// records are of the plain nine-slice class).
TspDataSkinButtonControl* AsButtonRecord(TspSkinData* SD, const String& Name);
// A picture of solid bands, one per colour, each W x H, laid out side by side; added to the
// store's active pictures. Band K's rectangle is BandRect(K, W, H).
int AddBands(TspSkinData* SD, const QList<QRgb>& Colours, int W, int H);
TRect BandRect(int K, int W, int H);
// A solid picture added to the store's active pictures; its index.
int AddSolid(TspSkinData* SD, QRgb Colour, int W, int H);
// The window surface of a windowed control after a repaint; of a windowless one, its part of its
// parent's surface.
QImage Surface(TWinControl* C);
QImage Surface(TControl* C);
// The form's window, shown and exposed.
QWindow* ShowForm(TForm& Form);
// The two halves of a look test's form: a panel in the skin of SD on the left and one without a
// skin and without a frame on the right, each half the form's width and its whole height.
struct Halves {
    TWinControl* Skinned;
    TWinControl* Plain;
};
Halves SplitForm(TForm& Form, TspSkinData* SD);
// A colour of the platform as a pixel.
QRgb Rgb(TColor C);
}  // namespace ControlFixture
