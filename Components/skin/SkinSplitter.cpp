/*
 * Draws a splitter bar from a skin entry and takes its thickness from that entry. GetSkinData
 * copies the entry's geometry and finds its picture; ChangeSkinData does the same and then resizes
 * the bar, while Paint reads the entry again before drawing. An index of -1 or a null picture
 * sends painting back to the platform's splitter. The skin store is not owned, so a free notice
 * clears the pointer when the store goes first.
 */
#include "Components/skin/SkinSplitter.h"
#include "Components/skin/spUtils.h"

TspSkinSplitter::TspSkinSplitter(TComponent* AOwner) : TSplitter(AOwner)
{
    FControlStyle |= csOpaque;
}

void TspSkinSplitter::SetSkinData(TspSkinData* Value)
{
    if (FSD)
        FSD->RemoveFreeNotification(this);
    FSD = Value;
    if (FSD)
        FSD->FreeNotification(this);
    ChangeSkinData();
}

void TspSkinSplitter::Notification(TComponent* AComponent, TOperation Operation)
{
    TSplitter::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FSD) {
        FSD = nullptr;
        FIndex = -1;
        FSkinPicture = nullptr;
    }
}

void TspSkinSplitter::SetTransparent(bool Value)
{
    FTransparent = Value;
    if (Value)
        FControlStyle &= ~TControlStyle(csOpaque);
    else
        FControlStyle |= csOpaque;
    Invalidate();
}

void TspSkinSplitter::GetSkinData()
{
    FIndex = FSD && !FSD->Empty ? FSD->GetControlIndex(FSkinDataName) : -1;
    FSkinPicture = nullptr;
    if (FIndex == -1)
        return;
    // An entry of another kind under this name leaves the picture null, which Paint treats like
    // having no entry.
    auto* r = dynamic_cast<TspDataSkinSplitterControl*>(FSD->CtrlList.at(FIndex));
    if (!r)
        return;
    LTPt = r->LTPoint;
    RTPt = r->RTPoint;
    LBPt = r->LBPoint;
    SkinRect = r->SkinRect;
    StretchEffect = r->StretchEffect;
    GripperRect = r->GripperRect;
    GripperTransparent = r->GripperTransparent;
    GripperTransparentColor = r->GripperTransparentColor;
    if (r->PictureIndex >= 0 && r->PictureIndex < FSD->FActivePictures.size())
        FSkinPicture = FSD->FActivePictures.at(r->PictureIndex);
}

void TspSkinSplitter::ChangeSkinData()
{
    GetSkinData();
    // Under top or bottom alignment the thickness is the height, otherwise the width. A
    // transparent splitter takes the default size even when an entry was found.
    const bool across = Align() == alTop || Align() == alBottom;
    const bool skinSize = FIndex != -1 && !FTransparent;
    if (across)
        SetHeight(skinSize ? RectHeight(SkinRect) : FDefaultSize);
    else
        SetWidth(skinSize ? RectWidth(SkinRect) : FDefaultSize);
    Invalidate();
}

void TspSkinSplitter::Paint()
{
    if (FTransparent || Width() < 1 || Height() < 1)
        return;
    GetSkinData();
    if (FIndex == -1 || !FSkinPicture || Align() == alNone || Align() == alClient) {
        TSplitter::Paint();
        return;
    }
    TBitmap strip;
    // The second argument turns the right or bottom point into the length of the end piece: an
    // entry 100 wide with RTPt.X at 90 gives 10.
    if (Align() == alTop || Align() == alBottom)
        CreateHSkinStrip(LTPt.X, RectWidth(SkinRect) - RTPt.X, &strip, FSkinPicture, SkinRect, Width(),
                         RectHeight(SkinRect), StretchEffect);
    else
        CreateVSkinStrip(LTPt.Y, RectHeight(SkinRect) - LBPt.Y, &strip, FSkinPicture, SkinRect, RectWidth(SkinRect),
                         Height(), StretchEffect);
    const TRect gripPart = SpPicturePart(GripperRect, FSkinPicture, Width(), Height());
    if (RectWidth(gripPart) > 0 && RectHeight(gripPart) > 0) {
        TBitmap grip(RectWidth(gripPart), RectHeight(gripPart));
        grip.Canvas()->CopyRect(Rect(0, 0, grip.Width(), grip.Height()), FSkinPicture->Canvas(), gripPart);
        if (GripperTransparent) {
            grip.SetTransparentMode(tmFixed);
            grip.SetTransparentColor(GripperTransparentColor);
        }
        // Centres the gripper: a strip 100 wide and a gripper 20 wide give 50 - 10 = 40.
        strip.Canvas()->Draw(strip.Width() / 2 - grip.Width() / 2, strip.Height() / 2 - grip.Height() / 2, &grip);
    }
    Canvas()->Draw(0, 0, &strip);
}
