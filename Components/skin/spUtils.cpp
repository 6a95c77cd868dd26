#include "Components/skin/spUtils.h"
#include <QPainter>

void CopyParentImage(TControl* Control, TCanvas* Dest)
{
    if (!Control || !Dest || !Control->Parent())
        return;
    HDC dc = Dest->Handle();
    if (!dc)
        return;
    TWinControl* parent = Control->Parent();
    const TControlState keep = Control->ControlState();
    Control->SetControlState(keep | csPaintCopy);
    const int saved = SaveDC(dc);
    MoveWindowOrg(dc, -Control->Left(), -Control->Top());
    IntersectClipRect(dc, Control->Left(), Control->Top(), Control->Left() + Control->Width(),
                      Control->Top() + Control->Height());
    parent->Perform(WM_ERASEBKGND, WPARAM(dc), 0);
    parent->Perform(WM_PAINT, WPARAM(dc), 0);
    RestoreDC(dc, saved);
    Control->SetControlState(keep);
}
