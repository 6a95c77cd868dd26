/*
 * Draws and drives a family of skinned controls: push button, tool button, check or radio box,
 * labels and a bevel. ChangeSkinData looks up the entry named by FSkinDataName and keeps its index
 * in FIndex, where -1 selects the default look. GetSkinData copies the entry's record into the
 * control's fields, and CalcSkinSize then turns its points into NewClRect and the other New points
 * that the image builders read, so that order has to hold. Buttons add TspButtonSkinState, whose
 * flags are fed by mouse, key and focus messages and whose three timers run the cross-fade, the
 * frame animation and the repeated clicks.
 */
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/private/FocusField.h"
#include "Components/skin/spEffBmp.h"
#include "Components/skin/spLayer.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/ActnList.h"
#include "platform/gui/BiDi.h"
#include "platform/gui/Forms.h"
#include "platform/gui/ImgList.h"
#include <QPainter>
#include <QWidget>
#include <cmath>
#include <type_traits>

namespace {
bool designing(const TComponent* c) { return c->ComponentState() & csDesigning; }

// The right and bottom edges are outside: with Width 75, X 74 is still in and X 75 is not. A
// release is judged by this, so it decides between a click and a cancelled press.
bool inside(const TControl* c, int X, int Y) { return X >= 0 && Y >= 0 && X < c->Width() && Y < c->Height(); }

// B := B x Value/255 + background x (1 - Value/255), through the effect bitmap's cross-fade.
void blendOverBackground(TControl* Control, TBitmap* B, int Value)
{
    TBitmap back(B->Width(), B->Height());
    CopyParentImage(Control, back.Canvas());
    TspEffectBmp image(B), background(&back);
    // The factor is the background's share: Value 255 gives 0 and keeps the image as it is, Value
    // 51 gives 0.8 and leaves one fifth of it. The mix is drawn back into B, so the caller goes on
    // with the same bitmap.
    image.Morph(&background, 1.0 - Value / 255.0);
    image.Draw(B->Canvas()->Handle(), 0, 0);
}

// An entry that has no such picture carries an index out of range, such as -1. That becomes a null
// pointer here, so callers test the pointer and not the index.
TBitmap* activePicture(const TspSkinData* SD, int Index)
{
    return Index >= 0 && Index < SD->FActivePictures.size() ? SD->FActivePictures[Index] : nullptr;
}

// The callbacks passed in capture the control itself. A control therefore has to release its
// timers before it goes, which the destructors do through their Stop methods.
TTimer* newTimer(TComponent* Owner, Cardinal Interval, std::function<void()> OnTick)
{
    auto* t = new TTimer(Owner);
    t->SetInterval(Interval);
    t->SetOnTimer([f = std::move(OnTick)](TObject*) { f(); });
    return t;
}

// The other buttons of the group on the same parent that are down go up; a button without a
// parent has no group to raise.
template <class Button>
void raiseGroup(Button* Self, int GroupIndex)
{
    TWinControl* parent = Self->Parent();
    if (!parent)
        return;
    // The cast is to the caller's own class, so windowed and windowless buttons form separate
    // groups even with equal indices. SetDown(false) does not start another round, because
    // StoreDown returns true only for a button that goes down.
    for (int i = 0; i < parent->ControlCount(); ++i)
        if (auto* b = dynamic_cast<Button*>(parent->Controls(i)); b && b != Self && b->GroupIndex() == GroupIndex && b->Down())
            b->SetDown(false);
}

// One tick of a cross-fade toward the hot image (Hot) or the normal one; false once it arrived.
bool stepMorphFactor(double& Kf, bool Hot)
{
    // Five steps of 0.2 lead from 0 to 1. The target is passed in anew with each tick, so a fade
    // can turn round halfway and go on from the value it has reached.
    if (Hot && Kf < 1) {
        Kf += 0.2;
        return true;
    }
    if (!Hot && Kf > 0) {
        Kf -= 0.2;
        return true;
    }
    // Sums of 0.2 need not land exactly on 0 or 1, while the painters compare the factor with
    // those two values exactly. Setting it here ends the mixing for certain.
    Kf = Hot ? 1 : 0;
    return false;
}

// One tick of a hover animation; false once it ran past its last frame (forward) or reached 0.
bool stepAnimationFrame(int& Frame, int FrameCount, bool Forward)
{
    // With 4 frames, a forward run that starts at 1 shows 2, 3 and 4 and ends when the counter
    // reaches 5. A backward run from 4 shows 3, 2 and 1 and ends at 0.
    if (Forward)
        return ++Frame <= FrameCount;
    return --Frame > 0;
}

// The glyph of an action's image: the image list's size, filled with the key colour, the image
// at (0, 0).
void glyphFromAction(TBitmap* Glyph, TObject* Sender)
{
    auto* action = dynamic_cast<TCustomAction*>(Sender);
    // A glyph that is already there wins over the action's image, so an action change does not
    // replace a picture the button has been given.
    if (!action || !Glyph->Empty() || !action->ActionList())
        return;
    TCustomImageList* images = action->ActionList()->Images();
    if (!images || action->ImageIndex() < 0 || action->ImageIndex() >= images->Count())
        return;
    Glyph->SetSize(images->Width(), images->Height());
    Glyph->Canvas()->Brush()->SetColor(TColor(0xFF00FF));
    // The fill has to come before the image: wherever the list image leaves pixels untouched, the
    // key colour stays.
    Glyph->Canvas()->FillRect(Rect(0, 0, Glyph->Width(), Glyph->Height()));
    images->Draw(Glyph->Canvas(), 0, 0, action->ImageIndex());
}

// Goes after the font has been assigned, since it changes just the charset of what the canvas
// holds. Without resource strings the font keeps its own charset.
void applyStringsCharset(TCanvas* C, const TspSkinData* SD)
{
    if (SD && SD->ResourceStrData())
        C->Font()->SetCharset(SD->ResourceStrData()->CharSet());
}
}  // namespace

// Kf 0 stands for the normal image and 1 for the hot one. The result replaces the contents of
// Normal, so the caller paints that bitmap afterwards; callers build both bitmaps at the control's
// size.
void MorphButtonImages(TBitmap* Normal, TBitmap* Hot, double Kf, TMorphKind Kind)
{
    TspEffectBmp a(Normal), b(Hot);
    switch (Kind) {
    case mkGradient: a.MorphGrad(&b, Kf); break;
    case mkLeftGradient: a.MorphLeftGrad(&b, Kf); break;
    case mkRightGradient: a.MorphRightGrad(&b, Kf); break;
    case mkLeftSlide: a.MorphLeftSlide(&b, Kf); break;
    case mkRightSlide: a.MorphRightSlide(&b, Kf); break;
    case mkPush: a.MorphPush(&b, Kf); break;
    default: a.Morph(&b, Kf); break;
    }
    a.Draw(Normal->Canvas()->Handle(), 0, 0);
}

// ---- TspSkinGeometry ----

int TspSkinGeometry::resizeModeOf() const
{
    // Tells from the corner points how an entry may grow: 1 in both directions, 2 in width, 3 in
    // height, 0 not at all, and -1 for an entry with an empty skin rectangle.
    if (RectWidth(SkinRect) <= 0 || RectHeight(SkinRect) <= 0)
        return -1;
    // This test has to come first. An entry that grows both ways also has its right-top and
    // left-bottom points set and would otherwise be taken for mode 2.
    if (RBPt.X != 0 && RBPt.Y != 0)
        return 1;
    if (RTPt.X != 0 || RTPt.Y != 0)
        return 2;
    if (LBPt.X != 0 || LBPt.Y != 0)
        return 3;
    return 0;
}

// Copies the geometry of an entry out of its record. It overwrites SkinRect each time, which also
// removes an animation frame that applyAnimationFrame put there.
void TspSkinGeometry::readGeometry(const TspDataSkinCustomControl* Rec, const TspSkinData* SD, bool WithMask)
{
    LTPt = Rec->LTPoint;
    RTPt = Rec->RTPoint;
    LBPt = Rec->LBPoint;
    RBPt = Rec->RBPoint;
    SkinRect = Rec->SkinRect;
    ClRect = Rec->ClRect;
    StretchEffect = Rec->StretchEffect;
    LeftStretch = Rec->LeftStretch;
    TopStretch = Rec->TopStretch;
    RightStretch = Rec->RightStretch;
    BottomStretch = Rec->BottomStretch;
    StretchType = Rec->StretchType;
    Picture = activePicture(SD, Rec->PictureIndex);
    MaskPicture = WithMask ? activePicture(SD, Rec->MaskPictureIndex) : nullptr;
    // Has to stay last, because the mode is derived from the rectangle and the points copied
    // above.
    ResizeMode = resizeModeOf();
}

// Adjusts the wished size to what the entry allows and moves the inner points to match. Many
// callers run it on copies of the size, just to refresh the New points before drawing.
void TspSkinGeometry::snapSize(int& AWidth, int& AHeight, bool HasEntry)
{
    // Both differences come from the size asked for, before it is snapped. With a skin rectangle
    // 100 wide and a wished width of 150, dx is 50.
    const int dx = AWidth - RectWidth(SkinRect);
    const int dy = AHeight - RectHeight(SkinRect);
    switch (ResizeMode) {
    case 0:
        // Without an entry the mode may still be 0, and then the control keeps the size it was
        // given.
        if (HasEntry) {
            AWidth = RectWidth(SkinRect);
            AHeight = RectHeight(SkinRect);
        }
        NewClRect = ClRect;
        break;
    // Both directions are free, so the size stays and the points move. With dx 50, a right-top
    // point at X 90 goes to 140 and a client edge at 95 goes to 145, which keeps the corner pieces
    // at their original size.
    case 1:
        NewLTPoint = LTPt;
        NewRTPoint = Point(RTPt.X + dx, RTPt.Y);
        NewLBPoint = Point(LBPt.X, LBPt.Y + dy);
        NewRBPoint = Point(RBPt.X + dx, RBPt.Y + dy);
        NewClRect = Rect(ClRect.Left, ClRect.Top, ClRect.Right + dx, ClRect.Bottom + dy);
        break;
    case 2:
        // A horizontal entry has one fixed height, so a wish for 150 x 40 on a skin of 100 x 22
        // ends as 150 x 22. Mode 3 does the same with the width.
        AHeight = RectHeight(SkinRect);
        NewLTPoint = LTPt;
        NewRTPoint = Point(RTPt.X + dx, RTPt.Y);
        NewClRect = Rect(ClRect.Left, ClRect.Top, ClRect.Right + dx, ClRect.Bottom);
        break;
    case 3:
        AWidth = RectWidth(SkinRect);
        NewLTPoint = LTPt;
        NewLBPoint = Point(LBPt.X, LBPt.Y + dy);
        NewClRect = Rect(ClRect.Left, ClRect.Top, ClRect.Right, ClRect.Bottom + dy);
        break;
    // Mode -1 changes neither the size nor the New points; they keep their former values.
    default:
        break;
    }
}

// Maps a rectangle from the entry's own layout to the control's real size. A part that lies in a
// corner or at the far end moves with it, and a part that spans the middle grows.
void TspSkinGeometry::resizedRect(const TRect& R, TRect& Result, int AWidth, int AHeight) const
{
    Result = R;
    const int sw = RectWidth(SkinRect), sh = RectHeight(SkinRect);
    const int dx = AWidth - sw, dy = AHeight - sh;
    auto move = [&Result](int x, int y) {
        Result.Left += x;
        Result.Right += x;
        Result.Top += y;
        Result.Bottom += y;
    };
    switch (ResizeMode) {
    case 1: {
        // The four corner zones in skin coordinates. With a skin of 100 x 40, LTPt (10, 10) and
        // RTPt (90, 10), LT is (0, 0, 10, 10) and RT is (90, 0, 100, 10).
        const TRect LT = Rect(0, 0, LTPt.X, LTPt.Y), LB = Rect(0, LBPt.Y, LBPt.X, sh);
        const TRect RT = Rect(RTPt.X, 0, sw, RTPt.Y), RB = Rect(RBPt.X, RBPt.Y, sw, sh);
        if (RectInsideRect(R, LT))
            return;
        // Held by one corner, the rectangle keeps its size. For a control of 150 x 60 on a skin of
        // 100 x 40, (92, 2, 98, 8) in the right-top corner becomes (142, 2, 148, 8).
        if (RectInsideRect(R, RT))
            return move(dx, 0);
        if (RectInsideRect(R, LB))
            return move(0, dy);
        if (RectInsideRect(R, RB))
            return move(dx, dy);
        // Otherwise the zones that hold the two opposite corners of R decide which edges move.
        // With the same numbers, (5, 2, 95, 8) reaches from LT to RT, so its right edge grows by
        // 50 to 145.
        const TPoint tl = Point(R.Left, R.Top), br = Point(R.Right, R.Bottom);
        auto in = [](const TRect& Z, TPoint P) { return PointInsideRect(Z, P); };
        if (in(LT, tl) && in(RB, br)) {
            Result.Right += dx;
            Result.Bottom += dy;
        } else if (in(LT, tl) && in(RT, br)) {
            Result.Right += dx;
        } else if (in(LB, tl) && in(RB, br)) {
            Result.Right += dx;
            Result.Top += dy;
            Result.Bottom += dy;
        } else if (in(LT, tl) && in(LB, br)) {
            Result.Bottom += dy;
        } else if (in(RT, tl) && in(RB, br)) {
            Result.Left += dx;
            Result.Right += dx;
            Result.Bottom += dy;
        }
        // A rectangle that fits none of these pairs stays where it was.
        return;
    }
    case 2:
        // Spanning the stretchable middle means growing with it, and lying right of it means
        // moving. A rectangle in the left part is left alone.
        if (R.Left <= LTPt.X && R.Right >= RTPt.X)
            Result.Right += dx;
        else if (R.Left >= RTPt.X && R.Right > RTPt.X)
            move(dx, 0);
        return;
    case 3:
        if (R.Top <= LTPt.Y && R.Bottom >= LBPt.Y)
            Result.Bottom += dy;
        else if (R.Top >= LBPt.Y && R.Bottom > LBPt.Y)
            move(0, dy);
        return;
    default:
        return;
    }
}

// Builds the image of one state, where R is that state's rectangle in the picture P. Mode 1 reads
// the New points, so snapSize has to have run for the same size before.
void TspSkinGeometry::composeImage(TBitmap* Dest, TBitmap* P, const TRect& R, int AWidth, int AHeight) const
{
    if (!P || P->Empty())
        return;
    switch (ResizeMode) {
    case 0: {
        const int w = RectWidth(R), h = RectHeight(R);
        if (w <= 0 || h <= 0)
            return;
        // A fixed entry gives Dest the size of R and does not look at AWidth and AHeight.
        Dest->SetSize(w, h);
        QPainter p(&Dest->Image());
        // Source mode copies the pixels with their alpha instead of mixing them with what the new
        // bitmap holds.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPoint(0, 0), P->Image(), QRect(R.Left, R.Top, w, h));
        return;
    }
    case 1:
        CreateSkinImage(LTPt, RTPt, LBPt, RBPt, ClRect, NewLTPoint, NewRTPoint, NewLBPoint, NewRBPoint, NewClRect, Dest,
                        P, R, AWidth, AHeight, true, LeftStretch, TopStretch, RightStretch, BottomStretch,
                        StretchEffect, StretchType);
        return;
    case 2:
        // The ends are passed as widths, not as positions: a skin 100 wide with LTPt.X 10 and
        // RTPt.X 90 gives 10 and 10. They come from SkinRect, so the images of the different
        // states share one division.
        CreateHSkinStrip(LTPt.X, RectWidth(SkinRect) - RTPt.X, Dest, P, R, AWidth, AHeight, StretchEffect);
        return;
    case 3:
        CreateVSkinStrip(LTPt.Y, RectHeight(SkinRect) - LBPt.Y, Dest, P, R, AWidth, AHeight, StretchEffect);
        return;
    default:
        return;
    }
}

// ---- the shared part of the windowed and the windowless base ----

template <class TBase>
void TspSkinControlBase<TBase>::SetSkinData(TspSkinData* Value)
{
    if (FSD)
        FSD->RemoveFreeNotification(this);
    // The old data object is told to forget this control before the pointer is replaced, since
    // afterwards nothing here knows it any more.
    FSD = Value;
    if (FSD)
        FSD->FreeNotification(this);
    // At design time, and with empty data, the control does not refit itself here. Paint looks the
    // entry up again in any case.
    if (Value && !Value->Empty && !designing(this))
        ChangeSkinData();
}

template <class TBase>
void TspSkinControlBase<TBase>::SetAlphaBlend(bool v)
{
    FAlphaBlend = v;
    this->Repaint();
}

template <class TBase>
void TspSkinControlBase<TBase>::SetAlphaBlendValue(int v)
{
    // The value is divided by 255 when the image is blended, so this range keeps the background's
    // share between 0 and 1.
    FAlphaBlendValue = std::clamp(v, 0, 255);
    this->Repaint();
}

template <class TBase>
void TspSkinControlBase<TBase>::SetHintImageList(TCustomImageList* v)
{
    // Asked to be told when the list goes, so that a hint never draws from a freed one.
    if (FHintImageList)
        FHintImageList->RemoveFreeNotification(this);
    FHintImageList = v;
    if (v)
        v->FreeNotification(this);
}

// Sets FIndex, which the rest of the code tests to choose between the entry and the default look.
// Overrides call this first and read their record only when the index is not -1.
template <class TBase>
void TspSkinControlBase<TBase>::GetSkinData()
{
    FIndex = (!FSD || FSD->Empty) ? -1 : FSD->GetControlIndex(FSkinDataName);
}

template <class TBase>
void TspSkinControlBase<TBase>::ApplySkinCursor()
{
    // The entry's cursor index counts from StartCursorIndex: 2 with a start of 10 selects cursor
    // 12. An entry with -1 gives the default cursor, and with FUseSkinCursor off the present
    // cursor stays.
    if (FUseSkinCursor)
        this->SetCursor(CursorIndex != -1 && FSD ? FSD->StartCursorIndex + CursorIndex : crDefault);
}

template <class TBase>
void TspSkinControlBase<TBase>::ChangeSkinData()
{
    GetSkinData();
    ApplySkinCursor();
    this->Repaint();
}

template <class TBase>
void TspSkinControlBase<TBase>::WndProc(TMessage& m)
{
    switch (m.Msg) {
    // A result of 1 reports the background as erased. Paint covers the whole control, so an erase
    // before it would just flicker.
    case WM_ERASEBKGND:
        m.Result = 1;
        return;
    // A blended image contains the pixels that lay behind the control at its old place, so a move
    // makes it stale.
    case WM_MOVE:
        TBase::WndProc(m);
        if (FAlphaBlend)
            this->Repaint();
        return;
    case CM_MOUSEENTER:
        TBase::WndProc(m);
        if (OnMouseEnter && !designing(this))
            OnMouseEnter(this);
        return;
    case CM_MOUSELEAVE:
        TBase::WndProc(m);
        if (OnMouseLeave && !designing(this))
            OnMouseLeave(this);
        return;
    // CheckControlsBackground of a skinned parent sends this. An opaque control does not depend on
    // what lies behind it and can ignore it.
    case WM_PARENTBACKGROUNDCHANGED:
        if (FAlphaBlend)
            this->Repaint();
        return;
    default:
        TBase::WndProc(m);
    }
}

// Works on B itself: after the call the bitmap holds the blended image and no longer the plain
// one.
template <class TBase>
void TspSkinControlBase<TBase>::PaintBitmapBlended(TBitmap* B)
{
    if (FAlphaBlend)
        blendOverBackground(this, B, FAlphaBlendValue);
    this->Canvas()->Draw(0, 0, B);
}

// Looks the entry up anew, then composes the whole control in one bitmap and lays it on the canvas
// in a single step, so no half-drawn state shows.
template <class TBase>
void TspSkinControlBase<TBase>::Paint()
{
    if (this->Width() <= 0 || this->Height() <= 0)
        return;
    GetSkinData();
    TBitmap B(this->Width(), this->Height());
    if (FIndex != -1)
        DrawSkinImage(&B);
    else if (FDrawDefault)
        DrawDefaultImage(&B);
    PaintBitmapBlended(&B);
}

template <class TBase>
void TspSkinControlBase<TBase>::Notification(TComponent* AComponent, TOperation Operation)
{
    TBase::Notification(AComponent, Operation);
    // Sent while the other component is going away. Clearing the pointers here keeps later paints
    // and setters from touching a freed object.
    if (Operation == TOperation::opRemove) {
        if (AComponent == FSD)
            FSD = nullptr;
        if (AComponent == FHintImageList)
            FHintImageList = nullptr;
    }
}

// The member functions are defined in this source, so both bases have to be instantiated here. A
// further base class needs its own line, or its users will not link.
template class TspSkinControlBase<TCustomControl>;
template class TspSkinControlBase<TGraphicControl>;

// ---- TspSkinControl ----

TspSkinControl::TspSkinControl(TComponent* AOwner) : TspSkinControlBase(AOwner) {}

TspSkinControl::~TspSkinControl()
{
    if (FRgn)
        DeleteObject(FRgn);
}

void TspSkinControl::CheckParentBackground()
{
    // A blended control shows its parent, and its children may in turn show it, so the change is
    // passed down. An opaque control ends the chain, as nothing behind it shows through.
    if (FAlphaBlend) {
        Repaint();
        CheckControlsBackground();
    }
}

void TspSkinControl::CheckControlsBackground()
{
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        // A window gets the message through its handle. A windowless child has no handle and is
        // called directly.
        if (auto* w = dynamic_cast<TWinControl*>(c))
            SendMessage(w->Handle(), WM_PARENTBACKGROUNDCHANGED, 0, 0);
        else
            c->Perform(WM_PARENTBACKGROUNDCHANGED, 0, 0);
    }
}

void TspSkinControl::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_PAINT:
        // The flag stands for the duration of the paint, so that an erase request can be told
        // apart: one that comes within WM_PAINT must not paint the control a second time.
        FromWMPaint = true;
        TCustomControl::WndProc(m);
        FromWMPaint = false;
        return;
    case WM_PARENTBACKGROUNDCHANGED:
        CheckParentBackground();
        return;
    default:
        TspSkinControlBase::WndProc(m);
    }
}

// ---- the shared part of the windowed and the windowless custom base ----

template <class TBase>
TspSkinCustomBase<TBase>::TspSkinCustomBase(TComponent* AOwner) : TBase(AOwner), FDefaultFont(new TFont)
{
    // The control is the font's parent object, which frees it; there is no delete in the
    // destructor.
    FDefaultFont->setParent(this);
    FDefaultFont->SetName(QStringLiteral("Arial"));
    FDefaultFont->SetHeight(14);
    FDefaultFont->SetStyle(0);
    // Set after the font has its first values, so that those assignments do not call back into a
    // control still under construction.
    FDefaultFont->OnChange = [this](TObject*) {
        DefaultFontChanged();
        if (this->FIndex == -1)
            this->Repaint();
    };
}

template <class TBase>
TspSkinCustomBase<TBase>::~TspSkinCustomBase()
{
    // The font is freed later than this body runs, as a child object. Without this line a change
    // on the way down could call into a control that is partly destroyed.
    FDefaultFont->OnChange = nullptr;
}

template <class TBase>
void TspSkinCustomBase<TBase>::ApplyDefaultFont(TCanvas* C) const
{
    // The whole font is assigned first and the charset put over it; the other way round the
    // charset would be lost.
    C->SetFont(FDefaultFont);
    applyStringsCharset(C, this->FSD);
}

template <class TBase>
void TspSkinCustomBase<TBase>::SetDefaultWidth(int v)
{
    FDefaultWidth = v;
    // Applied at once only while the default look is in use. With an entry the value waits for
    // ChangeSkinData, and 0 or less means that there is no default size to apply.
    if (this->FIndex == -1 && v > 0)
        this->SetWidth(v);
}

template <class TBase>
void TspSkinCustomBase<TBase>::SetDefaultHeight(int v)
{
    FDefaultHeight = v;
    if (this->FIndex == -1 && v > 0)
        this->SetHeight(v);
}

template <class TBase>
void TspSkinCustomBase<TBase>::GetSkinData()
{
    TBase::GetSkinData();
    if (this->FIndex == -1)
        return;
    auto* rec = dynamic_cast<TspDataSkinCustomControl*>(this->FSD->CtrlList.value(this->FIndex));
    // The name may belong to an entry of another kind. FIndex then stays valid, but without
    // pictures composeImage draws nothing, and mode 0 needs no corner points.
    if (!rec) {
        ResizeMode = 0;
        Picture = nullptr;
        MaskPicture = nullptr;
        return;
    }
    // Only a window has a region to cut from the mask.
    readGeometry(rec, this->FSD, std::is_base_of_v<TWinControl, TBase>);
    this->CursorIndex = rec->CursorIndex;
}

template <class TBase>
void TspSkinCustomBase<TBase>::CalcSkinSize(int& AWidth, int& AHeight)
{
    // Without an entry the size passes through unchanged in mode 0. Button and check box override
    // this to leave the size free in some of their settings.
    snapSize(AWidth, AHeight, this->FIndex != -1);
}

template <class TBase>
void TspSkinCustomBase<TBase>::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // The geometry has to be current before the wished size is compared and snapped.
    GetSkinData();
    const bool changed = this->FIndex != -1 && (AWidth != this->Width() || AHeight != this->Height());
    if (changed) {
        // Changes the two arguments in place, so the base class below receives the size the entry
        // allows and not the one asked for.
        CalcSkinSize(AWidth, AHeight);
        if (ResizeMode == 0)
            NewClRect = ClRect;
    }
    TBase::SetBounds(ALeft, ATop, AWidth, AHeight);
    // Done after the base call, because the region is built from Width() and Height(), which have
    // to hold the new size by now.
    if (changed) {
        UpdateSkinRegion();
        this->Repaint();
    }
}

// Refits the control to a new skin: the default size without an entry, otherwise the present size
// snapped to what the entry allows.
template <class TBase>
void TspSkinCustomBase<TBase>::ChangeSkinData()
{
    GetSkinData();
    this->ApplySkinCursor();
    bool sameSize = true;
    if (this->FIndex == -1) {
        if (FDefaultWidth > 0)
            this->SetWidth(FDefaultWidth);
        if (FDefaultHeight > 0)
            this->SetHeight(FDefaultHeight);
    } else {
        // Snapped on copies, so that the result can be limited and compared with the present size
        // before anything is set.
        int w = this->Width(), h = this->Height();
        CalcSkinSize(w, h);
        // A size the skin gives is never larger than its picture (a skin rectangle may reach far
        // past it, and the control's paint is as large as the control).
        if (Picture && w != this->Width())
            w = std::min(w, Picture->Width());
        if (Picture && h != this->Height())
            h = std::min(h, Picture->Height());
        sameSize = w == this->Width() && h == this->Height();
        if (w != this->Width())
            this->SetWidth(w);
        if (h != this->Height())
            this->SetHeight(h);
    }
    // A size that really changes goes through SetBounds, which renews the region and repaints.
    // These two steps are needed here when the size stayed the same or there is no entry.
    if (this->FIndex == -1 || sameSize) {
        UpdateSkinRegion();
        this->Repaint();
    }
}

template <class TBase>
void TspSkinCustomBase<TBase>::DrawDefaultImage(TBitmap* B)
{
    B->Canvas()->Brush()->SetColor(clBtnFace);
    B->Canvas()->FillRect(Rect(0, 0, B->Width(), B->Height()));
}

template class TspSkinCustomBase<TspSkinControl>;
template class TspSkinCustomBase<TspGraphicSkinControl>;

// ---- TspSkinCustomControl ----

TspSkinCustomControl::TspSkinCustomControl(TComponent* AOwner) : TspSkinCustomBase(AOwner) {}

void TspSkinCustomControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    TspSkinCustomBase::SetBounds(ALeft, ATop, AWidth, AHeight);
    // A stretched background changes all over with the size, so children that show it have to
    // repaint. A tiled one keeps its pixels in place.
    if (FIndex != -1 && StretchEffect)
        CheckControlsBackground();
}

void TspSkinCustomControl::UpdateSkinRegion()
{
    // A control without a parent cannot create its window, and asking for Handle() here would try
    // to.
    if (!Parent())
        return;
    if (!MaskPicture || FIndex == -1) {
        // No mask or no entry: the null region gives the window its plain rectangle back, in place
        // of the shape of an earlier skin.
        SetKeptWindowRegion(Handle(), FRgn, nullptr);
        return;
    }
    SetControlRegion();
}

void TspSkinCustomControl::SetControlRegion()
{
    int w = Width(), h = Height();
    // Run for its effect on the New points; the snapped copies in w and h are not used further.
    CalcSkinSize(w, h);
    const int dw = Width() - RectWidth(SkinRect), dh = Height() - RectHeight(SkinRect);
    HRGN rgn = nullptr;
    switch (ResizeMode) {
    case 0:
        MaskToRegion(rgn, MaskPicture);
        break;
    case 1:
        CreateSkinRegion(rgn, LTPt, RTPt, LBPt, RBPt, ClRect, NewLTPoint, NewRTPoint, NewLBPoint, NewRBPoint,
                         NewClRect, MaskPicture, Width(), Height());
        break;
    case 2: {
        // A horizontal entry has no bottom points, so the top points are passed twice and the
        // region builder finds no separate bottom row. With RTPt.X 90, a skin 100 wide and a
        // control of 150, the right part begins at 140.
        const TPoint right = Point(RTPt.X + dw, RTPt.Y);
        CreateSkinRegion(rgn, LTPt, RTPt, LTPt, RTPt, ClRect, LTPt, right, LTPt, right, NewClRect, MaskPicture,
                         Width(), Height());
        break;
    }
    case 3: {
        // The same for a vertical entry, with the left points passed twice and the lower ones
        // moved by the extra height.
        const TPoint bottom = Point(LBPt.X, LBPt.Y + dh);
        CreateSkinRegion(rgn, LTPt, LTPt, LBPt, LBPt, ClRect, LTPt, LTPt, bottom, bottom, NewClRect, MaskPicture,
                         Width(), Height());
        break;
    }
    // Mode -1 has no layout to shape a region from, so the window keeps the one it has.
    default:
        return;
    }
    SetKeptWindowRegion(Handle(), FRgn, rgn);
}

void TspSkinCustomControl::Paint()
{
    if (Width() < 1 || Height() < 1)
        return;
    GetSkinData();
    int w = Width(), h = Height();
    // Needed before both ways of painting: it refreshes the New points that the image builders
    // read.
    CalcSkinSize(w, h);
    // The direct path needs an entry that grows both ways and no blending, since blending mixes a
    // complete image with the background. Everything else takes the base class's way through one
    // full bitmap.
    if (!(FIndex != -1 && FForceBackground && ResizeMode == 1 && !FAlphaBlend)) {
        TspSkinControl::Paint();
        return;
    }
    // The direct path: only the four border strips are composed; the client part is laid straight
    // onto the canvas under a clip, so a large panel never needs a full-size bitmap.
    TBitmap top, left, right, bottom;
    CreateSkinBorderImages(LTPt, RTPt, LBPt, RBPt, ClRect, NewLTPoint, NewRTPoint, NewLBPoint, NewRBPoint, NewClRect,
                           &top, &left, &right, &bottom, Picture, SkinRect, Width(), Height(), LeftStretch, TopStretch,
                           RightStretch, BottomStretch);
    // The version in this class adds nothing here, because CreateControlImage returns early for a
    // control on this path. An override gets the top strip to draw on.
    DrawSkinImage(&top);
    TCanvas* C = Canvas();
    // ClRect counts from the corner of SkinRect, so it is shifted into picture coordinates:
    // SkinRect.Left 200 and ClRect.Left 5 give 205.
    const TRect part = SpPicturePart(Rect(SkinRect.Left + ClRect.Left, SkinRect.Top + ClRect.Top,
                                          SkinRect.Left + ClRect.Right, SkinRect.Top + ClRect.Bottom),
                                     Picture);
    const int tw = RectWidth(part), th = RectHeight(part);
    if (FDrawbackground && tw > 0 && th > 0) {
        TBitmap tile(tw, th);
        tile.Canvas()->CopyRect(Rect(0, 0, tw, th), Picture->Canvas(), part);
        const TRect& n = NewClRect;
        const int nw = RectWidth(n), nh = RectHeight(n);
        HDC dc = C->Handle();
        // The clip set below must be gone before the border strips are drawn, as they lie outside
        // the client area. RestoreDC takes it back.
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, n.Left, n.Top, n.Right, n.Bottom);
        if (!StretchEffect) {
            // The division rounds down and one more tile is drawn, so the area is covered to its
            // end. A client 100 wide with tiles of 30 gets four of them, 120 in all, and the clip
            // cuts off the last 20.
            for (int i = 0; i <= nw / tw; ++i)
                for (int j = 0; j <= nh / th; ++j)
                    C->Draw(n.Left + i * tw, n.Top + j * th, &tile);
        } else if (nw > 0 && nh > 0) {
            // Full stretching uses one image for the whole area. The horizontal kind repeats the
            // tile from left to right at full height, and the remaining kind repeats it downwards
            // at full width.
            if (StretchType == spstFull) {
                C->StretchDraw(n, &tile);
            } else if (StretchType == spstHorz) {
                for (int i = 0; i <= nw / tw; ++i)
                    C->StretchDraw(Rect(n.Left + i * tw, n.Top, n.Left + (i + 1) * tw, n.Bottom), &tile);
            } else {
                for (int j = 0; j <= nh / th; ++j)
                    C->StretchDraw(Rect(n.Left, n.Top + j * th, n.Right, n.Top + (j + 1) * th), &tile);
            }
        }
        RestoreDC(dc, saved);
    }
    // The left and right strips start below the top one, and the right and bottom ones are placed
    // from the far edges by their own size.
    C->Draw(0, 0, &top);
    C->Draw(0, top.Height(), &left);
    C->Draw(Width() - right.Width(), top.Height(), &right);
    C->Draw(0, Height() - bottom.Height(), &bottom);
}

void TspSkinCustomControl::DrawSkinImage(TBitmap* B) { CreateControlImage(B, Picture, SkinRect); }

void TspSkinCustomControl::CreateControlImage(TBitmap* Dest, TBitmap* P, const TRect& R)
{
    // A control on the direct path draws its client straight on the canvas.
    if (ResizeMode == 1 && FForceBackground)
        return;
    composeImage(Dest, P, R, Width(), Height());
}

// ---- windowless bases ----

TspGraphicSkinControl::TspGraphicSkinControl(TComponent* AOwner) : TspSkinControlBase(AOwner) {}

TspGraphicSkinCustomControl::TspGraphicSkinCustomControl(TComponent* AOwner) : TspSkinCustomBase(AOwner) {}

void TspGraphicSkinCustomControl::DrawSkinImage(TBitmap* B) { CreateControlImage(B, Picture, SkinRect); }

void TspGraphicSkinCustomControl::CreateControlImage(TBitmap* Dest, TBitmap* P, const TRect& R)
{
    int w = Width(), h = Height();
    // Refreshes the New points for the present size; the copies themselves are dropped.
    // composeImage would otherwise use points of an earlier size.
    CalcSkinSize(w, h);
    composeImage(Dest, P, R, Width(), Height());
}

// ---- the state images shared by the push and the tool button ----

void TspButtonSkinState::readButtonRecord(const TspDataSkinButtonControl* Rec)
{
    FontName = Rec->FontName;
    FontStyle = Rec->FontStyle;
    FontHeight = Rec->FontHeight;
    FontColor = Rec->FontColor;
    ActiveFontColor = Rec->ActiveFontColor;
    DownFontColor = Rec->DownFontColor;
    // Missing states fall back in a chain: active to normal, then down to active. The order
    // matters, because the second line uses the result of the first. The disabled and focused
    // rectangles stay null, and DrawStateImage tests for that.
    ActiveSkinRect = IsNullRect(Rec->ActiveSkinRect) ? Rec->SkinRect : Rec->ActiveSkinRect;
    DownSkinRect = IsNullRect(Rec->DownSkinRect) ? ActiveSkinRect : Rec->DownSkinRect;
    Morphing = Rec->Morphing;
    MorphKind = Rec->MorphKind;
    DisabledSkinRect = Rec->DisabledSkinRect;
    FocusedSkinRect = Rec->FocusedSkinRect;
    // A disabled colour equal to the normal one would give no sign of the state, so it is taken as
    // not set and replaced by a middle grey.
    DisabledFontColor = Rec->DisabledFontColor == Rec->FontColor ? TColor(0x808080) : Rec->DisabledFontColor;
    AnimateSkinRect = Rec->AnimateSkinRect;
    FrameCount = Rec->FrameCount;
    AnimateInterval = Rec->AnimateInterval;
    ShowFocus = Rec->ShowFocus;
}

// Gives the rectangle of frame K, counted from 1, within the animation strip.
TRect TspButtonSkinState::animationFrame(int K, const TRect& SkinRect) const
{
    const TRect& a = AnimateSkinRect;
    // A record may hold 0 frames, and the divisions below need at least 1.
    const int n = std::max(1, FrameCount);
    // A strip wider than the button holds its frames side by side, otherwise they are stacked. For
    // a strip (0, 100, 400, 125), a button image 100 wide and 4 frames, frame 2 is (100, 100, 200,
    // 125).
    if (RectWidth(a) > RectWidth(SkinRect)) {
        const int w = RectWidth(a) / n;
        return Rect(a.Left + w * (K - 1), a.Top, a.Left + w * K, a.Bottom);
    }
    const int h = RectHeight(a) / n;
    return Rect(a.Left, a.Top + h * (K - 1), a.Right, a.Top + h * K);
}


TspButtonSkinState::~TspButtonSkinState() = default;

// Swaps the current frame in for one of the state rectangles, so the usual drawing shows it
// without knowing about animations.
void TspButtonSkinState::applyAnimationFrame(TRect& SkinRect)
{
    // Frame 0 means that no animation runs. The range check also holds off a frame number that the
    // present entry does not have.
    if (!AnimateTimer || CurrentFrame < 1 || CurrentFrame > FrameCount)
        return;
    const TRect frame = animationFrame(CurrentFrame, SkinRect);
    // On the way in the button is drawn with the active rectangle, on the way out with the normal
    // one, so the frame goes where the drawing will look for it.
    if (FAnimateForward)
        ActiveSkinRect = frame;
    else
        SkinRect = frame;
}

// Stores the state and repaints. The result tells the caller whether the others of the group have
// to go up: only when this one went down in a group that must keep one button down.
bool TspButtonSkinState::StoreDown(bool Value)
{
    FDown = Value;
    if (morphingOn()) {
        // A press shows its image at once, so the fade is stopped at its hot end. A release starts
        // from there and runs back if the pointer has gone.
        FMorphKf = 1;
        if (Value)
            StopMorph();
        else
            StartMorph();
    }
    repaintButton();
    return FGroupIndex != 0 && Value && !FAllowAllUp;
}

// A left press. A button without a group goes down and clicks on release; a grouped one clicks
// now, as it locks into its state.
void TspButtonSkinState::LeftPressed()
{
    StopAnimation();
    FMouseDown = true;
    if (!FDown) {
        // Set before the state changes, because a button without a group needs the pointer flag,
        // or the focus, to look pressed.
        FMouseIn = true;
        SetDownState(true);
        if (FRepeatMode && FGroupIndex == 0)
            StartRepeat();
        else if (FGroupIndex != 0)
            repeatClick();
        // The press that brought a grouped button down must not let its own release raise it
        // again. A second press, on a button already down, sets the flag below and makes that
        // possible.
        FAllowAllUpCheck = false;
    } else if (FGroupIndex != 0) {
        FAllowAllUpCheck = true;
    }
}

void TspButtonSkinState::LeftReleased(bool Inside)
{
    FMouseDown = false;
    if (FGroupIndex == 0) {
        // Read before SetDownState clears it. A button that has lost its down state in the
        // meantime, for example with the focus, goes up without a click.
        const bool was = FDown;
        if (Inside) {
            // The button is up and its repeat timer stopped before the click goes out, so the
            // handler already finds it at rest.
            SetDownState(false);
            StopRepeat();
            if (was)
                repeatClick();
        } else {
            // Released outside: the press is cancelled without a click.
            FDown = false;
            StopRepeat();
        }
    } else if (FDown && FAllowAllUp && FAllowAllUpCheck && Inside) {
        // In a group this takes three things: all buttons may be up, the press began on a button
        // that was already down, and the release is inside.
        SetDownState(false);
        repeatClick();
    }
}

void TspButtonSkinState::StartMorph()
{
    // One timer serves both directions. If it is already running it goes on, and the next tick
    // picks up the new target from morphTarget().
    if (!MorphTimer)
        MorphTimer = newTimer(timerOwner(), 20, [this] { MorphTick(); });
}

// Also called from MorphTick, that is, from inside the timer's own handler. A plain delete there
// would destroy the callback while it runs.
void TspButtonSkinState::StopMorph() { SpReleaseTimer(MorphTimer); }

void TspButtonSkinState::MorphTick()
{
    // Asked again with each tick, so a pointer that comes back in the middle of a fade reverses
    // it.
    const bool hot = morphTarget();
    // The skin or the settings may have changed since the timer started. The fade then jumps to
    // its end, because there is no pair of images left to mix.
    if (!hasEntry() || !morphingOn()) {
        FMorphKf = hot ? 1 : 0;
        StopMorph();
    } else if (!stepMorphFactor(FMorphKf, hot)) {
        StopMorph();
    }
    repaintButton();
}

void TspButtonSkinState::HoverRedraw()
{
    if (morphingOn() && hasEntry())
        StartMorph();
    else
        repaintButton();
}

void TspButtonSkinState::StartAnimation(bool Forward)
{
    if (!hasEntry() || IsNullRect(AnimateSkinRect) || !effectsOn())
        return;
    // Comes before the new values are set, since StopAnimation resets CurrentFrame to 0.
    StopAnimation();
    FAnimateForward = Forward;
    // Frames run from 1 to FrameCount on the way in and back from FrameCount on the way out. The
    // interval is at least 1, whatever the record says.
    CurrentFrame = Forward ? 1 : FrameCount;
    AnimateTimer = newTimer(timerOwner(), Cardinal(std::max(1, AnimateInterval)), [this] { AnimateTick(); });
}

void TspButtonSkinState::StopAnimation()
{
    // Frame 0 lies outside the valid range, so applyAnimationFrame leaves the rectangles alone
    // from here on.
    CurrentFrame = 0;
    SpReleaseTimer(AnimateTimer);
}

void TspButtonSkinState::AnimateTick()
{
    // The timer is released before the repaint, so the last paint already shows the plain state
    // image.
    if (!stepAnimationFrame(CurrentFrame, FrameCount, FAnimateForward))
        StopAnimation();
    repaintButton();
}

void TspButtonSkinState::StartRepeat()
{
    // A timer still running is dropped, so the wait starts afresh. With an interval of 100, the
    // first tick comes after 500 and only switches the speed, and the first repeated click follows
    // at 600.
    SpReleaseTimer(RepeatTimer);
    FRepeatWaiting = true;
    RepeatTimer = newTimer(timerOwner(), 500, [this] { RepeatTick(); });
}

void TspButtonSkinState::StopRepeat() { SpReleaseTimer(RepeatTimer); }

void TspButtonSkinState::RepeatTick()
{
    // The first tick only ends the wait before repeating.
    if (FRepeatWaiting) {
        FRepeatWaiting = false;
        RepeatTimer->SetInterval(Cardinal(std::max(1, FRepeatInterval)));
        return;
    }
    repeatClick();
}

// LookChanges is worked out by the caller: false where hovering makes no visible difference, for
// example on a grouped button that is down. The pointer flag and the repeat are handled in either
// case.
void TspButtonSkinState::PointerEntered(bool LookChanges, bool Animate)
{
    FMouseIn = true;
    if (LookChanges) {
        if (FDown) {
            // A button that is down shows its pressed image without fading, so the factor goes
            // straight to the hot end.
            if (morphingOn())
                FMorphKf = 1;
            repaintButton();
        } else {
            if (Animate)
                StartAnimation(true);
            HoverRedraw();
        }
    }
    // Coming back while the mouse button is still held resumes the repeated clicks, again after
    // the first wait.
    if (FRepeatMode && FGroupIndex == 0 && FDown && FMouseDown)
        StartRepeat();
}

// The caller has to settle FMouseIn before this call, because it alone knows the cases in which
// the hot look stays; this method does not clear it.
void TspButtonSkinState::PointerLeft(bool LookChanges, bool Animate)
{
    if (LookChanges) {
        if (Animate)
            StartAnimation(false);
        HoverRedraw();
    }
    // Outside the button the repeat pauses, but FDown and FMouseDown stay, so that a return can
    // resume it.
    if (FRepeatMode && FGroupIndex == 0 && FDown && FMouseDown)
        StopRepeat();
}

namespace {
// The font of a button's state image: the entry's (UseSkinFont) or the default font, in the
// colour of the state.
void applyButtonFont(TCanvas* C, const TspButtonSkinState& S, bool UseSkinFont, TFont* DefaultFont,
                     const TspSkinData* SD, bool Enabled, bool UseSkinFontColor, bool ADown, bool AMouseIn)
{
    // The order counts: first the whole default font, then the entry's name, height and style,
    // then the charset, and the colour last, because an earlier colour would be overwritten.
    C->SetFont(DefaultFont);
    if (UseSkinFont) {
        C->Font()->SetName(S.FontName);
        C->Font()->SetHeight(S.FontHeight);
        C->Font()->SetStyle(S.FontStyle);
    }
    applyStringsCharset(C, SD);
    // The default font's own colour applies to an enabled button only. A disabled one takes the
    // entry's disabled colour even with skin colours turned off.
    if (Enabled && !UseSkinFontColor)
        C->Font()->SetColor(DefaultFont->Color());
    else if (!Enabled)
        C->Font()->SetColor(S.DisabledFontColor);
    else if (ADown && AMouseIn)
        C->Font()->SetColor(S.DownFontColor);
    else if (AMouseIn)
        C->Font()->SetColor(S.ActiveFontColor);
    else
        C->Font()->SetColor(S.FontColor);
}

// The free-size image of a state: R stretched over the bitmap (fixed entries) or a nine-slice on
// ClRect's corners with everything stretched; the text area grows with the bitmap.
TRect freeSizeImage(TBitmap* B, TBitmap* Picture, const TRect& R, const TRect& ClRect, int ResizeMode)
{
    // Modes other than 0, 2 and 3 draw nothing here; mode 1 is built by CreateControlImage before
    // it comes to this.
    if (Picture && !Picture->Empty()) {
        if (ResizeMode == 0) {
            QPainter p(&B->Image());
            p.drawImage(QRect(0, 0, B->Width(), B->Height()), Picture->Image(),
                        QRect(R.Left, R.Top, RectWidth(R), RectHeight(R)));
        } else if (ResizeMode == 2 || ResizeMode == 3) {
            CreateStretchSkinImage(B, Picture, R, ClRect, true);
        }
    }
    // The margins around the text stay as in the skin: with R 100 wide, a client edge at 95 and a
    // bitmap 130 wide, the edge goes to 125.
    return Rect(ClRect.Left, ClRect.Top, ClRect.Right + B->Width() - RectWidth(R),
                ClRect.Bottom + B->Height() - RectHeight(R));
}

// Numbers the glyphs within the strip: 1 normal, 2 disabled, 3 pressed, 4 hot. A strip too short
// for a state falls through to the next fitting one, so a pressed, enabled button with 2 glyphs
// shows glyph 1.
int glyphNumber(int NumGlyphs, bool Pressed, bool Hot, bool Enabled)
{
    if (Pressed && NumGlyphs > 2)
        return 3;
    if (Hot && NumGlyphs > 3)
        return 4;
    if (!Enabled && NumGlyphs >= 2)
        return 2;
    return 1;
}

}  // namespace

namespace {
// A tab stop that the form's Tab reaches (and a click focuses), but that the window system does not
// focus by itself when its window comes up: the button or box shows its normal look until chosen.
void keyboardFocusByTabOnly(TWinControl* c, bool canFocus)
{
    if (canFocus && c->HandleAllocated())
        c->Handle()->setFocusPolicy(Qt::ClickFocus);
}
}  // namespace

// ---- the shared part of the push and the tool button ----

template <class TBase>
TspSkinButtonBase<TBase>::TspSkinButtonBase(TComponent* AOwner) : TBase(AOwner), FGlyph(new TBitmap)
{
    // The glyph belongs to the button as a child object and is freed with it.
    FGlyph->setParent(this);
}

template <class TBase>
TspSkinButtonBase<TBase>::~TspSkinButtonBase()
{
    // The timer callbacks hold a pointer to this button, so none of them may be left running once
    // it goes.
    StopMorph();
    StopRepeat();
    StopAnimation();
}

template <class TBase>
void TspSkinButtonBase<TBase>::SetGlyph(TBitmap* v)
{
    FGlyph->Assign(v);
    this->Repaint();
}

template <class TBase>
void TspSkinButtonBase<TBase>::SetNumGlyphs(TspNumGlyphs v)
{
    // glyphNumber knows four images, and a strip is made of at least one.
    FNumGlyphs = std::clamp(v, 1, 4);
    this->Repaint();
}

template <class TBase>
void TspSkinButtonBase<TBase>::SetImageList(TCustomImageList* v)
{
    if (FImageList)
        FImageList->RemoveFreeNotification(this);
    FImageList = v;
    if (v)
        v->FreeNotification(this);
    this->Repaint();
}

template <class TBase>
void TspSkinButtonBase<TBase>::SetMargin(int v)
{
    // -1 is let through as the lowest value; anything below it is ignored and the old margin
    // stays.
    if (v >= -1)
        spSetAndRepaint(this, FMargin, v);
}

template <class TBase>
void TspSkinButtonBase<TBase>::Notification(TComponent* AComponent, TOperation Operation)
{
    TBase::Notification(AComponent, Operation);
    // Both pointers are taken to QObject before comparing, since their static types differ and
    // only the common base gives addresses that can be compared.
    if (Operation == TOperation::opRemove && static_cast<QObject*>(AComponent) == static_cast<QObject*>(FImageList))
        FImageList = nullptr;
}

template <class TBase>
void TspSkinButtonBase<TBase>::SetDown(bool v)
{
    // The state is stored before the others are raised. Their SetDown(false) ends at once, as
    // StoreDown returns false for it.
    if (StoreDown(v))
        raiseGroup(this, FGroupIndex);
}

template <class TBase>
void TspSkinButtonBase<TBase>::RefreshButton()
{
    FMouseIn = false;
    FDown = false;
    FMorphKf = 0;
    StopAnimation();
    this->Repaint();
}

template <class TBase>
void TspSkinButtonBase<TBase>::TextChanged()
{
    if (this->FIndex != -1 || this->FDrawDefault)
        this->Repaint();
}

template <class TBase>
void TspSkinButtonBase<TBase>::ActionChange(TObject* Sender, bool CheckDefaults)
{
    TBase::ActionChange(Sender, CheckDefaults);
    // Remembered so that a repaint happens only when this action has just supplied the glyph.
    const bool hadGlyph = !FGlyph->Empty();
    glyphFromAction(FGlyph, Sender);
    if (!hadGlyph && !FGlyph->Empty())
        this->Repaint();
}

// Gives null without an entry and also for an entry of another kind, so callers have to test the
// result even when FIndex is valid.
template <class TBase>
const TspDataSkinButtonControl* TspSkinButtonBase<TBase>::ButtonRecord() const
{
    if (this->FIndex == -1)
        return nullptr;
    return dynamic_cast<const TspDataSkinButtonControl*>(this->FSD->CtrlList.value(this->FIndex));
}

template <class TBase>
void TspSkinButtonBase<TBase>::GetSkinData()
{
    TBase::GetSkinData();
    if (this->FIndex == -1) {
        // Without an entry there are no two images to fade between.
        Morphing = false;
        return;
    }
    if (const TspDataSkinButtonControl* rec = ButtonRecord())
        readButtonRecord(rec);
    // Comes last: the calls above have just restored the rectangles from the record, and the frame
    // replaces one of them for this paint. Run earlier, it would be overwritten.
    if (this->SkinEffectsOn())
        applyAnimationFrame(this->SkinRect);
}

// With FUseSkinSize off the button keeps whatever size it has, and only the text area is adapted.
// Mode 1 leaves the size free anyway and needs its corner points, so it goes to the base class.
template <class TBase>
void TspSkinButtonBase<TBase>::CalcSkinSize(int& AWidth, int& AHeight)
{
    if (FUseSkinSize || this->ResizeMode == 1) {
        TBase::CalcSkinSize(AWidth, AHeight);
        return;
    }
    const TRect& cl = this->ClRect;
    this->NewClRect = Rect(cl.Left, cl.Top, cl.Right + AWidth - RectWidth(this->SkinRect),
                           cl.Bottom + AHeight - RectHeight(this->SkinRect));
}

// Paints a button that has an entry. In the middle of a fade, the normal and the active image are
// both built and mixed; otherwise one state image is enough.
template <class TBase>
void TspSkinButtonBase<TBase>::PaintEntryImage()
{
    int w = this->Width(), h = this->Height();
    CalcSkinSize(w, h);
    TBitmap B(this->Width(), this->Height());
    // At exactly 0 or 1 there is nothing to mix. A disabled button is left out too, because its
    // own state image has to show.
    if (MorphingOn() && this->Enabled() && FMorphKf != 0 && FMorphKf != 1) {
        DrawButtonImage(&B, this->SkinRect, false, false);
        TBitmap hot(this->Width(), this->Height());
        DrawButtonImage(&hot, ActiveSkinRect, false, true);
        MorphButtonImages(&B, &hot, FMorphKf, MorphKind);
    } else {
        DrawStateImage(&B);
    }
    this->PaintBitmapBlended(&B);
}

template <class TBase>
int TspSkinButtonBase<TBase>::GlyphNumber(bool Pressed, bool Hot) const
{
    return glyphNumber(FNumGlyphs, Pressed, Hot, this->Enabled());
}

template <class TBase>
void TspSkinButtonBase<TBase>::DrawGlyphOrImage(TCanvas* C, const TRect& R, bool ImagePressed, int GlyphNum,
                                                bool GlyphPressed)
{
    // A clear brush lets the text stand on the button's image without a filled box behind it.
    C->Brush()->SetStyle(bsClear);
    if (DrawsListImage())
        DrawImageAndText(C, R, FMargin, FSpacing, FLayout, ContentCaption(), FImageIndex, FImageList, ImagePressed,
                         this->Enabled(), false, 0);
    else
        DrawGlyphAndText(C, R, FMargin, FSpacing, FLayout, ContentCaption(), FGlyph, FNumGlyphs, GlyphNum,
                         GlyphPressed, false, 0);
}

template <class TBase>
void TspSkinButtonBase<TBase>::DrawContent(TCanvas* C, const TRect& R, bool Pressed, bool Hot)
{
    DrawGlyphOrImage(C, R, Pressed, GlyphNumber(Pressed, Hot), Pressed);
}

// Draws one state in full: background from R, font, focus mark, then the content. R picks the
// picture, while the two flags pick the font colour and the glyph.
template <class TBase>
void TspSkinButtonBase<TBase>::DrawButtonImage(TBitmap* B, const TRect& R, bool ADown, bool AMouseIn)
{
    TRect textArea;
    // NewClRect is valid here only if CalcSkinSize has run for the present size, which
    // PaintEntryImage sees to. The free-size branch works the text area out by itself.
    if (FUseSkinSize || this->ResizeMode == 1) {
        this->CreateControlImage(B, this->Picture, R);
        textArea = this->NewClRect;
    } else {
        textArea = freeSizeImage(B, this->Picture, R, this->ClRect, this->ResizeMode);
    }
    TCanvas* C = B->Canvas();
    // Set before OnPaint, so that a handler finds the state's font on the canvas.
    applyButtonFont(C, *this, this->FUseSkinFont, this->FDefaultFont, this->FSD, this->Enabled(), FUseSkinFontColor,
                    ADown, AMouseIn);
    DrawFocusMark(C, textArea);
    // The handler may clear this to draw the content itself; background and focus mark are on the
    // bitmap by then.
    bool drawDefault = true;
    if (OnPaint)
        OnPaint(this, C, textArea, ADown, AMouseIn, drawDefault);
    if (drawDefault)
        DrawContent(C, textArea, ADown && AMouseIn, AMouseIn);
}

template <class TBase>
void TspSkinButtonBase<TBase>::ChangeSkinData()
{
    // Fade and animation belong to the old entry's images and have to end before the new geometry
    // is read.
    StopMorph();
    StopAnimation();
    TBase::ChangeSkinData();
    // A button that is hot during the change starts with the hot image instead of fading up to it.
    if (MorphingOn() && this->FIndex != -1 && morphTarget())
        FMorphKf = 1;
}

template <class TBase>
void TspSkinButtonBase<TBase>::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TBase::MouseDown(Button, Shift, X, Y);
    // The base call comes first, so the OnMouseDown side is served before the button changes its
    // state or clicks.
    if (Button == mbLeft)
        LeftPressed();
}

template class TspSkinButtonBase<TspSkinCustomControl>;
template class TspSkinButtonBase<TspGraphicSkinCustomControl>;

// ---- TspSkinButton ----

TspSkinButton::TspSkinButton(TComponent* AOwner)
    : TspSkinButtonBase(AOwner), FLayerManager(new TspLayerManager(this))
{
    FSkinDataName = QStringLiteral("button");
    // The button decides on its clicks itself, in LeftPressed and LeftReleased. With this flag
    // left on, the class library would add a click of its own on release.
    FControlStyle &= ~csClickEvents;
    // Written straight to the fields, so no skin lookup or repaint runs during construction.
    FWidth = 75;
    FHeight = 25;
    // No tab stop until CanFocused or TabStop is written: the button takes the focus by a click.
}

TspSkinButton::~TspSkinButton()
{
    delete FLayerManager;
    FLayerManager = nullptr;
}

void TspSkinButton::SetCanFocused(bool v)
{
    FCanFocused = v;
    SetTabStop(v);
    // The policy can be given to an existing window only. One that is created later gets its
    // policy in CreateWnd.
    if (HandleAllocated())
        Handle()->setFocusPolicy(v ? Qt::StrongFocus : Qt::NoFocus);
}

void TspSkinButton::SetGroupIndex(int v)
{
    FGroupIndex = v;
    // A grouped button gives up the keyboard focus, and setting the index back to 0 does not
    // return it.
    if (v != 0)
        SetCanFocused(false);
}

void TspSkinButton::SetDefault(bool v)
{
    FDefault = v;
    // FActive matters only to a button that exists as a window and can have the focus; until then
    // CreateWnd takes FActive from FDefault.
    if (!HandleAllocated() || !FCanFocused || designing(this))
        return;
    // A button not yet on a form has nobody to ask which control is active; it keeps its state
    // until it gets one.
    if (TCustomForm* form = GetParentForm(this))
        form->Perform(CM_FOCUSCHANGED, 0, LPARAM(form->ActiveControl()));
}

bool TspSkinButton::DrawsListImage() const
{
    return FImageList && FImageIndex >= 0 && FImageIndex < FImageList->Count();
}

bool TspSkinButton::PressedLook() const
{
    // A grouped button looks pressed as long as it is down. Any other needs the pointer over it,
    // so dragging off shows it released, or the focus without a mouse press, which is the case
    // while the space bar is held.
    return FDown && (FGroupIndex != 0 || FMouseIn || (FocusedLook() && !FMouseDown));
}

void TspSkinButton::ButtonClick()
{
    // Only a button on a form can close it with its modal result.
    if (FCanFocused)
        if (TCustomForm* f = GetParentForm(this))
            f->SetModalResult(FModalResult);
    // The modal result is set before the handler runs, so a handler can still change it, for
    // example to keep a dialog open.
    TControl::Click();
}

void TspSkinButton::Click() { ButtonClick(); }

void TspSkinButton::GetSkinData()
{
    TspSkinButtonBase::GetSkinData();
    if (FIndex == -1) {
        // StartAnimation refuses a null rectangle, so a button without an entry does not run the
        // frames of its former skin.
        AnimateSkinRect = TRect();
        return;
    }
    if (const TspDataSkinButtonControl* rec = ButtonRecord()) {
        // The mask is cut for the skin's own size. A button of free size would get a region that
        // does not fit, so it stays rectangular.
        if (!FUseSkinSize)
            MaskPicture = nullptr;
        GlowLayerPictureIndex = rec->GlowLayerPictureIndex;
        GlowLayerMaskPictureIndex = rec->GlowLayerMaskPictureIndex;
        GlowLayerOffsetLeft = rec->GlowLayerOffsetLeft;
        GlowLayerOffsetRight = rec->GlowLayerOffsetRight;
        GlowLayerOffsetTop = rec->GlowLayerOffsetTop;
        GlowLayerOffsetBottom = rec->GlowLayerOffsetBottom;
        GlowLayerShowOffsetX = rec->GlowLayerShowOffsetX;
        GlowLayerShowOffsetY = rec->GlowLayerShowOffsetY;
        GlowLayerAlphaBlendValue = rec->GlowLayerAlphaBlendValue;
    }
}

void TspSkinButton::Paint()
{
    GetSkinData();
    // The default look goes through the base class, which comes back to DrawDefaultImage.
    if (FIndex == -1) {
        TspSkinCustomControl::Paint();
        return;
    }
    if (Width() <= 0 || Height() <= 0)
        return;
    PaintEntryImage();
}

// Picks the image by rank: disabled, pressed, focused, hot, normal. A disabled button without an
// image of its own goes on through the other tests.
void TspSkinButton::DrawStateImage(TBitmap* B)
{
    // The focused image steps aside while an animation runs, since the frame sits in
    // ActiveSkinRect. A fade factor still at 1 keeps the hot image until the first step back, so
    // leaving the button does not flash the normal one.
    const bool focused = FocusedLook();
    if (!Enabled() && !IsNullRect(DisabledSkinRect))
        DrawButtonImage(B, DisabledSkinRect, false, false);
    else if (PressedLook())
        DrawButtonImage(B, DownSkinRect, true, true);
    else if (focused && !IsNullRect(FocusedSkinRect) && !AnimateTimer)
        DrawButtonImage(B, FocusedSkinRect, false, true);
    else if (focused || FMouseIn || (MorphingOn() && FMorphKf == 1))
        DrawButtonImage(B, ActiveSkinRect, false, true);
    else
        DrawButtonImage(B, SkinRect, false, false);
}

void TspSkinButton::DrawFocusMark(TCanvas* C, const TRect& TextArea)
{
    if (!ShowFocus || !Focused())
        return;
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(FSD->SkinColors()->cBtnFace());
    DrawDottedFocusRect(C, TextArea);
    // The text that follows expects a clear brush; a solid one would paint a box behind it.
    C->Brush()->SetStyle(bsClear);
}

void TspSkinButton::DrawDefaultImage(TBitmap* B)
{
    TCanvas* C = B->Canvas();
    const TRect r = Rect(0, 0, Width(), Height());
    C->Brush()->SetColor(clBtnFace);
    C->FillRect(r);
    ApplyDefaultFont(C);
    if (!Enabled())
        C->Font()->SetColor(clBtnShadow);
    // Taken once, so the face and the content agree on the pressed look. It can differ from FDown
    // when the pointer has been dragged off.
    const bool pressed = PressedLook();
    DrawDefaultButtonFace(C, r, pressed, FMouseIn || Focused());
    bool drawDefault = true;
    if (OnPaint)
        OnPaint(this, C, r, FDown, FMouseIn, drawDefault);
    if (!drawDefault)
        return;
    DrawGlyphOrImage(C, r, FDown && FMouseIn, GlyphNumber(FDown, FMouseIn), pressed);
    // The frame sits 3 pixels inside the edges, so a button of 8 pixels or less has no sensible
    // room for it.
    if (FocusedLook() && Width() > 8 && Height() > 8) {
        C->Brush()->SetStyle(bsSolid);
        C->Brush()->SetColor(clBtnFace);
        DrawDottedFocusRect(C, Rect(3, 3, Width() - 3, Height() - 3));
    }
}

// -- glow layer

bool TspSkinButton::GlowAllowed() const
{
    // A glow needs loaded data, an entry, the data's own switch or this button's override of it,
    // and both pictures. The first test also protects the later ones, which use FSD.
    if (!FSD || FSD->Empty || !IsW2KOrLater() || FIndex == -1)
        return false;
    if (!FSD->ShowButtonGlowFrames() && !FAlwaysShowLayeredFrame)
        return false;
    return activePicture(FSD, GlowLayerPictureIndex) && activePicture(FSD, GlowLayerMaskPictureIndex);
}

// Builds the glow and its mask at the size that suits the button. False means that this kind of
// entry has no glow.
bool TspSkinButton::GlowImages(TBitmap* Image, TBitmap* Mask, bool& Resized)
{
    TBitmap* pic = activePicture(FSD, GlowLayerPictureIndex);
    TBitmap* mask = activePicture(FSD, GlowLayerMaskPictureIndex);
    // The glow grows by as much as the button has grown beyond its skin: a glow picture 120 wide
    // on a skin of 100 and a button of 150 becomes 170.
    const int dw = Width() - RectWidth(SkinRect), dh = Height() - RectHeight(SkinRect);
    Resized = ResizeMode != 0;
    if (ResizeMode == 0) {
        Image->Assign(pic);
        Mask->Assign(mask);
        return true;
    }
    if (ResizeMode == 2 && FUseSkinSize) {
        // Image and mask go through the same steps with the same numbers, or the mask would no
        // longer cover the glow.
        for (auto [src, dst] : {std::pair{pic, Image}, std::pair{mask, Mask}})
            CreateHSkinStrip(GlowLayerOffsetLeft, GlowLayerOffsetRight, dst, src,
                             Rect(0, 0, src->Width(), src->Height()), src->Width() + dw, src->Height(), true);
        return true;
    }
    if (ResizeMode == 1) {
        for (auto [src, dst] : {std::pair{pic, Image}, std::pair{mask, Mask}}) {
            dst->SetSize(src->Width() + dw, src->Height() + dh);
            CreateStretchSkinImage(dst, src, Rect(0, 0, src->Width(), src->Height()),
                                   Rect(GlowLayerOffsetLeft, GlowLayerOffsetTop, src->Width() - GlowLayerOffsetRight,
                                        src->Height() - GlowLayerOffsetBottom),
                                   true);
        }
        return true;
    }
    return false;
}

void TspSkinButton::ShowLayer()
{
    // The message that leads here was posted, and the skin may have changed since, so the entry is
    // read again before the glow is judged.
    GetSkinData();
    // The glow is not built where it could not be seen (asked last: it asks the X server).
    if (!GlowAllowed() || !LayersShown())
        return;
    auto* form = dynamic_cast<TForm*>(GetParentForm(this));
    // The layer is topmost when the form itself stays on top or when there is no such form; over
    // an ordinary form it is not.
    FLayerManager->SetTopMostMode(!(form && form->FormStyle() != fsStayOnTop));
    TBitmap image, mask;
    bool resized = false;
    if (!GlowImages(&image, &mask, resized))
        return;
    // The glow reaches beyond the button, so it starts up and left of it by the show offsets: a
    // button at screen X 300 with an offset of 10 puts the glow at 290.
    const TPoint p = ClientToScreen(Point(0, 0));
    FLayerManager->Show(p.X - GlowLayerShowOffsetX, p.Y - GlowLayerShowOffsetY, &image, &mask,
                        GlowLayerAlphaBlendValue);
}

void TspSkinButton::HideLayer()
{
    if (!GlowAllowed())
        return;
    // These are the same cases in which GlowImages builds something, so there is no layer to hide
    // in the others.
    if (ResizeMode == 0 || ResizeMode == 1 || (ResizeMode == 2 && FUseSkinSize))
        FLayerManager->Hide();
}

// -- skin changes

void TspSkinButton::ChangeSkinData()
{
    // Reset before the base call, because that one sets the factor to 1 again for a button that is
    // hot.
    FMorphKf = 0;
    TspSkinButtonBase::ChangeSkinData();
    // The glow was hidden before the change. If the pointer is still here it is asked for again,
    // through the queue, so it is built after the new skin is in place.
    if (FMouseIn && HandleAllocated())
        PostMessage(Handle(), WM_SHOWBUTTONLAYER, 0, 0);
}

void TspSkinButton::BeforeChangeSkinData()
{
    TspSkinCustomControl::BeforeChangeSkinData();
    // Hidden without asking GlowAllowed, as the layer on screen is made from the pictures of the
    // skin that is about to go.
    if (FLayerManager->IsVisible())
        FLayerManager->Hide();
}

void TspSkinButton::CreateWnd()
{
    TspSkinCustomControl::CreateWnd();
    // Until a focus change says otherwise, the default button is the one that answers the Return
    // key.
    FActive = FDefault;
    keyboardFocusByTabOnly(this, FCanFocused);
}

// -- mouse and keys

void TspSkinButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (Button == mbLeft)
        LeftReleased(inside(this, X, Y));
    // The click has already run at this point, and its handler may have hidden the button or taken
    // its window away, so both are checked before the message goes on.
    if (HandleAllocated() && Visible())
        TspSkinCustomControl::MouseUp(Button, Shift, X, Y);
}

// Turns messages into the state machine's events. Cases that return have dealt with the message;
// those that break still pass it to the base class.
void TspSkinButton::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case CM_MOUSEENTER: {
        TspSkinCustomControl::WndProc(m);
        if (designing(this))
            return;
        // Hovering changes nothing on a grouped button that is down, nor on a focused one that is
        // up, because focus already gives the hot look.
        PointerEntered(FGroupIndex != 0 ? !FDown : (!FocusedLook() || FDown), true);
        // Posted and not called, so the glow is built after the present message has been finished.
        // The hiding below goes the same way, which keeps the two in order.
        PostMessage(Handle(), WM_SHOWBUTTONLAYER, 0, 0);
        return;
    }
    case CM_MOUSELEAVE: {
        TspSkinCustomControl::WndProc(m);
        if (designing(this))
            return;
        // A default button that is active but not focused keeps its hot look.
        if (!(FCanFocused && FDefault && FActive && !Focused()))
            FMouseIn = false;
        PointerLeft(FGroupIndex != 0 ? !FDown : (!FocusedLook() || FDown), true);
        PostMessage(Handle(), WM_HIDEBUTTONLAYER, 0, 0);
        return;
    }
    case WM_SHOWBUTTONLAYER:
        ShowLayer();
        return;
    case WM_HIDEBUTTONLAYER:
        HideLayer();
        return;
    case CM_DIALOGKEY:
        // The active button takes Return, whether it has the focus or is the default one. The
        // result 1 tells the sender that the key is used up.
        if (m.WParam == VK_RETURN && FActive && Enabled()) {
            ButtonClick();
            m.Result = 1;
            return;
        }
        // Escape counts only without Shift, Ctrl and Alt, so that key combinations with it stay
        // free for others.
        if (m.WParam == VK_ESCAPE && FCancel && FCanFocused && CanFocus()
            && !(KeyDataToShiftState(m.LParam) & (ssShift | ssCtrl | ssAlt))) {
            ButtonClick();
            m.Result = 1;
            return;
        }
        break;
    case CM_DIALOGCHAR:
        if (IsAccel(m.WParam, Caption()) && CanFocus() && FCanFocused) {
            // The focus moves before the click, so the control that had it is left before the
            // handler runs.
            SetFocus();
            ButtonClick();
            m.Result = 1;
            return;
        }
        break;
    case CM_FOCUSCHANGED: {
        // LParam carries the control that now has the focus. It can be null, which the tests below
        // allow for.
        auto* focused = reinterpret_cast<TControl*>(m.LParam);
        auto* button = dynamic_cast<TspSkinButton*>(focused);
        // If a button of this class has the focus, just that one is active. Otherwise the role
        // goes back to the default button.
        FActive = button ? button == this : FDefault;
        if (FCanFocused && FDefault) {
            // With the focus on something that is not such a button, the default one shows itself
            // by its hot look; FMouseIn stands for that look here, not for the pointer. When
            // another button takes the focus, it cools down again.
            if (focused && !button) {
                FMouseIn = true;
                if (MorphingOn())
                    FMorphKf = 1;
                Invalidate();
            } else if (button && button != this && FMouseIn) {
                FMouseIn = false;
                HoverRedraw();
            }
        }
        break;
    }
    case WM_KEYDOWN:
        if (FCanFocused && m.WParam == VK_SPACE) {
            // The space bar acts like a mouse press: down with the key, click on its release. In
            // repeat mode the key's own repetition also delivers a click with each key message.
            SetDown(true);
            if (FRepeatMode)
                ButtonClick();
            return;
        }
        if (FCanFocused && m.WParam == VK_RETURN) {
            ButtonClick();
            return;
        }
        break;
    case WM_KEYUP:
        if (FCanFocused && m.WParam == VK_SPACE) {
            // Up before the click, the same order as with the mouse.
            SetDown(false);
            ButtonClick();
            return;
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (FCanFocused && !Focused() && !designing(this)) {
            // The focus is fetched before the press is handled. While it moves, the flag makes
            // CN_COMMAND return without effect, so the change of focus cannot set off a click.
            FClicksDisabled = true;
            SetFocus();
            FClicksDisabled = false;
            // Another control may refuse to give the focus up. The press is then dropped, so no
            // click happens behind its back.
            if (!IsFocusFieldOfItsWindow(this))
                return;
        }
        break;
    case CN_COMMAND:
        if (FClicksDisabled)
            return;
        break;
    case WM_SETFOCUS:
        TspSkinCustomControl::WndProc(m);
        // Gaining the focus is shown like the pointer entering, losing it like the pointer
        // leaving.
        StartAnimation(true);
        HoverRedraw();
        return;
    case WM_KILLFOCUS:
        TspSkinCustomControl::WndProc(m);
        StopRepeat();
        // A press that is under way ends without a click, and LeftReleased later finds the button
        // up. A grouped button keeps its state, because there down is a lasting choice.
        if (FGroupIndex == 0)
            FDown = false;
        StartAnimation(false);
        if (MorphingOn() && FIndex != -1)
            StartMorph();
        else
            Invalidate();
        return;
    case CM_ENABLEDCHANGED:
        TspSkinCustomControl::WndProc(m);
        // A fade begun before the change would go on toward a look the button no longer has, so it
        // ends and the hover state is cleared with it.
        StopMorph();
        FMorphKf = 0;
        FMouseIn = false;
        Repaint();
        return;
    case WM_ERASEBKGND:
        // A device context that arrives outside WM_PAINT belongs to someone who wants the button's
        // picture in it, so the button paints itself there.
        if (!FromWMPaint && m.WParam)
            PaintWindow(reinterpret_cast<HDC>(m.WParam));
        m.Result = 1;
        return;
    default:
        break;
    }
    TspSkinCustomControl::WndProc(m);
}

// ---- TspSkinCheckRadioBox ----

TspSkinCheckRadioBox::TspSkinCheckRadioBox(TComponent* AOwner) : TspSkinCustomControl(AOwner)
{
    FSkinDataName = QStringLiteral("checkbox");
    // The box clicks itself in SetChecked, SetState and MouseUp, so the class library must not add
    // a click on release.
    FControlStyle &= ~csClickEvents;
    FWidth = 150;
    FHeight = 25;
    // No tab stop until CanFocused or TabStop is written: the box takes the focus by a click.
}

// The timer's callback points to this box, so it has to be gone first.
TspSkinCheckRadioBox::~TspSkinCheckRadioBox() { StopMorph(); }

void TspSkinCheckRadioBox::CreateWnd()
{
    TspSkinCustomControl::CreateWnd();
    keyboardFocusByTabOnly(this, FCanFocused);
}

// Also sends the click, so a change from code reaches the handler just as a change by the user
// does.
void TspSkinCheckRadioBox::SetChecked(bool Value)
{
    FChecked = Value;
    // Unticking leaves a greyed box grey: false changes the state only if it was cbChecked.
    if (Value || FState == cbChecked)
        FState = Value ? cbChecked : cbUnchecked;
    RePaint();
    // The group lives on the parent: a box without one has nobody to untick.
    if (FChecked && FGroupIndex != 0 && Parent())
        for (int i = 0; i < Parent()->ControlCount(); ++i) {
            auto* b = dynamic_cast<TspSkinCheckRadioBox*>(Parent()->Controls(i));
            // The inner call passes false and so does not walk through the group again.
            if (b && b != this && b->FGroupIndex == FGroupIndex && b->FChecked)
                b->SetChecked(false);
        }
    // A radio button that is unticked by its group stays silent, so choosing another one gives a
    // single click, from the one chosen.
    if (!(FRadio && !Value))
        TControl::Click();
}

void TspSkinCheckRadioBox::SetState(TCheckBoxState v)
{
    FState = v;
    // Grey counts as not checked. Unlike SetChecked, this does not touch the other boxes of the
    // group.
    FChecked = v == cbChecked;
    RePaint();
    TControl::Click();
}

void TspSkinCheckRadioBox::SetRadio(bool v)
{
    FRadio = v;
    if ((FIndex == -1 && FDrawDefault) || designing(this))
        RePaint();
}

void TspSkinCheckRadioBox::SetWordWrap(bool v)
{
    if (v == FWordWrap)
        return;
    FWordWrap = v;
    // A box that is not flat draws its caption on a single line, so wrapping shows on a flat one
    // only.
    if (FFlat)
        RePaint();
}

void TspSkinCheckRadioBox::SetImages(TCustomImageList* v)
{
    if (FImages)
        FImages->RemoveFreeNotification(this);
    FImages = v;
    if (v)
        v->FreeNotification(this);
    RePaint();
}

void TspSkinCheckRadioBox::Notification(TComponent* AComponent, TOperation Operation)
{
    TspSkinCustomControl::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && static_cast<QObject*>(AComponent) == static_cast<QObject*>(FImages)) {
        FImages = nullptr;
        RePaint();
    }
}

void TspSkinCheckRadioBox::TextChanged()
{
    if (FIndex != -1 || FDrawDefault)
        RePaint();
}

void TspSkinCheckRadioBox::ActionChange(TObject* Sender, bool CheckDefaults)
{
    TspSkinCustomControl::ActionChange(Sender, CheckDefaults);
    // With CheckDefaults set, a box that is already ticked keeps its tick, and the action's value
    // is taken only by an unticked one.
    if (auto* a = dynamic_cast<TCustomAction*>(Sender); a && (!CheckDefaults || !FChecked))
        SetChecked(a->Checked());
}

void TspSkinCheckRadioBox::Toggle()
{
    // A radio button can be switched on here but not off; it goes off when another of its group is
    // chosen.
    if (!FRadio)
        SetChecked(!FChecked);
    else if (!FChecked)
        SetChecked(true);
}

void TspSkinCheckRadioBox::GetSkinData()
{
    TspSkinCustomControl::GetSkinData();
    if (FIndex == -1) {
        Morphing = false;
        // With no entry a half-finished fade has no images, and a later skin must not start from a
        // factor left over.
        FMorphKf = 0;
        return;
    }
    auto* rec = dynamic_cast<TspDataSkinCheckRadioControl*>(FSD->CtrlList.value(FIndex));
    if (!rec)
        return;
    FontName = rec->FontName;
    FontStyle = rec->FontStyle;
    FontHeight = rec->FontHeight;
    FontColor = rec->FontColor;
    ActiveFontColor = rec->ActiveFontColor;
    FrameFontColor = rec->FrameFontColor;
    UnEnabledFontColor = rec->UnEnabledFontColor;
    ActiveSkinRect = IsNullRect(rec->ActiveSkinRect) ? rec->SkinRect : rec->ActiveSkinRect;
    Morphing = rec->Morphing;
    MorphKind = rec->MorphKind;
    CheckImageArea = rec->CheckImageArea;
    TextArea = rec->TextArea;
    CheckImageRect = rec->CheckImageRect;
    UnCheckImageRect = rec->UnCheckImageRect;
    // Missing state images fall back to the plain checked or unchecked one. The two grey
    // rectangles are left null on purpose of the later test: DrawMark has its own way to make a
    // grey mark.
    auto orElse = [](const TRect& r, const TRect& other) { return IsNullRect(r) ? other : r; };
    ActiveCheckImageRect = orElse(rec->ActiveCheckImageRect, CheckImageRect);
    UnEnabledCheckImageRect = orElse(rec->UnEnabledCheckImageRect, CheckImageRect);
    ActiveUnCheckImageRect = orElse(rec->ActiveUnCheckImageRect, UnCheckImageRect);
    UnEnabledUnCheckImageRect = orElse(rec->UnEnabledUnCheckImageRect, UnCheckImageRect);
    GrayedCheckImageRect = rec->GrayedCheckImageRect;
    ActiveGrayedCheckImageRect = rec->ActiveGrayedCheckImageRect;
    if (FFlat) {
        // A flat box draws just mark and caption over its parent. It has no background to fade and
        // no outline to cut from a mask.
        Morphing = false;
        MaskPicture = nullptr;
    }
}

// Besides the size, this places the caption area and the mark (CIRect), so it has to run before
// DrawCheckImage. A flat box works out its places while painting and keeps a free size.
void TspSkinCheckRadioBox::CalcSkinSize(int& AWidth, int& AHeight)
{
    if (FFlat)
        return;
    TspSkinCustomControl::CalcSkinSize(AWidth, AHeight);
    const int dw = AWidth - RectWidth(SkinRect);
    NewTextArea = TextArea;
    NewTextArea.Right += dw;
    TRect area = CheckImageArea;
    // A mark area that ends right of the text belongs to the right edge and moves with it: text to
    // 80, mark to 100 and 30 extra pixels shift the mark by 30.
    if (TextArea.Right < CheckImageArea.Right) {
        area.Left += dw;
        area.Right += dw;
    }
    const int iw = RectWidth(CheckImageRect), ih = RectHeight(CheckImageRect);
    // Centres the mark in its area. An area from 0 to 20 and a mark 13 wide give a left edge of 10
    // - 6 = 4.
    const int l = area.Left + RectWidth(area) / 2 - iw / 2, t = area.Top + RectHeight(area) / 2 - ih / 2;
    CIRect = Rect(l, t, l + iw, t + ih);
}

// Chooses the mark's picture by enabled, hot and checked state. For a grey box the checked picture
// comes out of this first choice, as grey is not cbUnchecked.
void TspSkinCheckRadioBox::DrawMark(TCanvas* C, int X, int Y, bool AHot)
{
    if (!Picture)
        return;
    TRect r;
    bool makeGray = false;
    if (!Enabled())
        r = FState == cbUnchecked ? UnEnabledUnCheckImageRect : UnEnabledCheckImageRect;
    else if (AHot)
        r = FState == cbUnchecked ? ActiveUnCheckImageRect : ActiveCheckImageRect;
    else
        r = FState == cbUnchecked ? UnCheckImageRect : CheckImageRect;
    if (FState == cbGrayed) {
        // Without a grey picture the checked one is used with its brightness changed below, so the
        // third state still looks different.
        if (IsNullRect(GrayedCheckImageRect))
            makeGray = true;
        else
            r = AHot && Enabled() && !IsNullRect(ActiveGrayedCheckImageRect) ? ActiveGrayedCheckImageRect
                                                                             : GrayedCheckImageRect;
    }
    r = SpPicturePart(r, Picture, Width(), Height());
    // Nothing of the rectangle lies within the picture, so there is no mark to draw.
    if (IsNullRect(r))
        return;
    TBitmap mark(RectWidth(r), RectHeight(r));
    mark.Canvas()->CopyRect(Rect(0, 0, mark.Width(), mark.Height()), Picture->Canvas(), r);
    if (makeGray) {
        TspEffectBmp e(&mark);
        e.ChangeBrightness(0.5);
        e.Draw(mark.Canvas()->Handle(), 0, 0);
    }
    // Only the mark itself is laid over the box; its surrounding colour is left out.
    mark.SetTransparent(true);
    C->Draw(X, Y, &mark);
}

// Leaves the colour to the caller, since it depends on the state and on the kind of box. The font
// has to be set before the caption is measured.
void TspSkinCheckRadioBox::ApplyEntryFont(TCanvas* C) const
{
    C->SetFont(FDefaultFont);
    if (FUseSkinFont) {
        C->Font()->SetName(FontName);
        C->Font()->SetHeight(FontHeight);
        C->Font()->SetStyle(FontStyle);
    }
    applyStringsCharset(C, FSD);
}

void TspSkinCheckRadioBox::DrawCheckImage(TBitmap* B, const TRect& R, bool AHot)
{
    CreateControlImage(B, Picture, R);
    TCanvas* C = B->Canvas();
    // The mark follows the pointer and not AHot. Both images of a fade thus carry the same mark,
    // and only background and text colour are mixed.
    DrawMark(C, CIRect.Left, CIRect.Top, FMouseIn);
    ApplyEntryFont(C);
    C->Font()->SetColor(!Enabled() ? UnEnabledFontColor : AHot ? ActiveFontColor : FontColor);
    C->Brush()->SetStyle(bsClear);
    DrawSingleLineText(C, Caption(), NewTextArea);
}

// Measures the caption with the canvas's current font and returns the box for it, centred in
// height. X0 is where the image or, without one, the text begins.
TRect TspSkinCheckRadioBox::FlatCaptionBox(TCanvas* C, int X0, int ImageShift) const
{
    const bool image = FImages && FImageIndex >= 0 && FImageIndex < FImages->Count();
    TRect r;
    if (!FWordWrap) {
        r = Rect(0, 0, 0, 0);
        // DT_CALCRECT draws nothing and just sets r to the size of the text.
        DrawWideText(C, Caption(), r, DT_CALCRECT);
        const int tw = RectWidth(r), th = RectHeight(r);
        r.Left = X0 + (image ? FImages->Width() + ImageShift : 0);
        r.Right = r.Left + tw;
        // With a height of 25 and text 14 high the top is 12 - 7 = 5 and the bottom 19.
        r.Top = Height() / 2 - th / 2;
        r.Bottom = r.Top + th;
    } else {
        // Wrapping needs the width fixed first, so the box runs to the client edge and only its
        // height is measured.
        r = Rect(X0 + (image ? FImages->Width() : 0), 0, ClientWidth(), 0);
        DrawWideText(C, Caption(), r, DT_CALCRECT | DT_EXPANDTABS | DT_WORDBREAK);
        const int th = RectHeight(r);
        // Wrapped text higher than the box starts at the top edge, so that its first line stays
        // visible.
        r.Top = std::max(0, Height() / 2 - th / 2);
        r.Bottom = r.Top + th;
    }
    // Text that is too long is cut two pixels before the right edge.
    r.Right = std::min(r.Right, Width() - 2);
    return r;
}

namespace {
void drawFlatCaption(TCanvas* C, const String& Text, TRect Box, bool WordWrap)
{
    C->Brush()->SetStyle(bsClear);
    if (WordWrap)
        DrawWideText(C, Text, Box, DT_EXPANDTABS | DT_WORDBREAK);
    else
        DrawWideText(C, Text, Box, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
}

void drawCaptionFocus(TCanvas* C, TRect Box, bool OneLine, TColor Face)
{
    // The frame is drawn around the text and not on it. The box is a copy, so the caller's
    // rectangle does not change.
    Box.Left -= 2;
    Box.Right += OneLine ? 3 : 2;
    Box.Top -= 1;
    Box.Bottom += 1;
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(Face);
    DrawDottedFocusRect(C, Box);
}
}  // namespace

void TspSkinCheckRadioBox::drawFlatSkin(TCanvas* C)
{
    DrawMark(C, 3, Height() / 2 - RectHeight(CheckImageRect) / 2, FMouseIn);
    // The mark starts at 3, so a mark 13 wide ends at 16 and the caption or image begins at 20,
    // four pixels further on.
    const int x0 = RectWidth(CheckImageRect) + 7;
    ApplyEntryFont(C);
    const TRect box = FlatCaptionBox(C, x0, 8);
    const bool image = FImages && FImageIndex >= 0 && FImageIndex < FImages->Count();
    if (image)
        FImages->Draw(C, x0, Height() / 2 - FImages->Height() / 2, FImageIndex, Enabled());
    // Set after ApplyEntryFont, which assigns the font as a whole and would replace the colour.
    C->Font()->SetColor(!FUseSkinFontColor ? FDefaultFont->Color() : Enabled() ? FrameFontColor : UnEnabledFontColor);
    drawFlatCaption(C, Caption(), box, FWordWrap);
    if (!FocusedLook())
        return;
    const TColor face = FSD->SkinColors()->cBtnFace();
    // The focus frame goes around the caption; a box without one but with an image gets it around
    // the image.
    if (!Caption().isEmpty())
        drawCaptionFocus(C, box, !FWordWrap, face);
    else if (image) {
        C->Brush()->SetStyle(bsSolid);
        C->Brush()->SetColor(face);
        const int y = Height() / 2 - FImages->Height() / 2;
        DrawDottedFocusRect(C, Rect(x0 - 1, y - 1, x0 + FImages->Width() + 1, y + FImages->Height() + 1));
    }
}

// Draws the 14-pixel frame and, inside it, the mark for the default look. At a height of 25 the
// frame reaches from 5 to 19.
void TspSkinCheckRadioBox::drawDefaultMark(TCanvas* C, bool hot)
{
    const int h = Height();
    C->Brush()->SetStyle(bsClear);
    C->Pen()->SetColor(hot ? RGB(0, 0, 128) : clBtnShadow);
    C->Rectangle(3, h / 2 - 7, 17, h / 2 + 7);
    // The grey state exists for check boxes only. FChecked is false in it, so it has to be handled
    // before the test below.
    if (!FRadio && FState == cbGrayed) {
        DrawCheckMark(C, 7, h / 2 - 4, clGrayText);
        return;
    }
    if (!FChecked)
        return;
    const TColor mark = Enabled() ? clBlack : clBtnShadow;
    if (FRadio)
        DrawRadioMark(C, 7, h / 2 - 3, mark);
    else
        DrawCheckMark(C, 7, h / 2 - 4, mark);
}

void TspSkinCheckRadioBox::drawFlatDefault(TCanvas* C)
{
    ApplyDefaultFont(C);
    C->Brush()->SetStyle(bsClear);
    // The frame of the default mark ends at 17; image or caption start five pixels after it.
    const TRect box = FlatCaptionBox(C, 22, 5);
    const bool image = FImages && FImageIndex >= 0 && FImageIndex < FImages->Count();
    if (image)
        FImages->Draw(C, 22, Height() / 2 - FImages->Height() / 2, FImageIndex, Enabled());
    if (!Enabled())
        C->Font()->SetColor(clBtnShadow);
    drawFlatCaption(C, Caption(), box, FWordWrap);
    drawDefaultMark(C, FMouseIn);
    if (FocusedLook() && !Caption().isEmpty())
        drawCaptionFocus(C, box, !FWordWrap, clBtnFace);
}

void TspSkinCheckRadioBox::Paint()
{
    GetSkinData();
    if (Width() <= 0 || Height() <= 0)
        return;
    if (FFlat) {
        // A flat box has no background of its own: it shows what lies behind it.
        TBitmap B(Width(), Height());
        // The copy of the parent has to come first, as mark and caption are drawn over it without
        // filling.
        CopyParentImage(this, B.Canvas());
        if (FIndex != -1)
            drawFlatSkin(B.Canvas());
        else
            drawFlatDefault(B.Canvas());
        Canvas()->Draw(0, 0, &B);
        return;
    }
    if (FIndex == -1) {
        TspSkinCustomControl::Paint();
        return;
    }
    int w = Width(), h = Height();
    // Sets NewTextArea, CIRect and the New points for the images below.
    CalcSkinSize(w, h);
    TBitmap B(Width(), Height());
    if (MorphingOn() && FMorphKf != 0 && FMorphKf != 1) {
        // The mix is built as for a button: the normal image first, which then receives the blend
        // with the active one.
        DrawCheckImage(&B, SkinRect, false);
        TBitmap hot(Width(), Height());
        DrawCheckImage(&hot, ActiveSkinRect, true);
        MorphButtonImages(&B, &hot, FMorphKf, MorphKind);
    } else {
        const bool hot = FMouseIn || FocusedLook();
        DrawCheckImage(&B, hot ? ActiveSkinRect : SkinRect, hot);
    }
    PaintBitmapBlended(&B);
}

void TspSkinCheckRadioBox::DrawDefaultImage(TBitmap* B)
{
    TCanvas* C = B->Canvas();
    C->Brush()->SetColor(clBtnFace);
    C->FillRect(Rect(0, 0, Width(), Height()));
    if (FocusedLook() || FMouseIn) {
        C->Brush()->SetColor(clBtnShadow);
        C->FrameRect(Rect(0, 0, Width(), Height()));
    }
    ApplyDefaultFont(C);
    if (!Enabled())
        C->Font()->SetColor(clBtnShadow);
    // The text begins two pixels after the mark's frame, which ends at 17.
    TRect r = Rect(19, 0, Width(), Height());
    C->Brush()->SetStyle(bsClear);
    DrawWideText(C, Caption(), r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    drawDefaultMark(C, FMouseIn);
}

void TspSkinCheckRadioBox::HoverRedraw()
{
    // A timer that is already running is left alone and simply turns to the new target, as
    // MorphTick asks for it again.
    if (MorphingOn() && FIndex != -1) {
        if (!MorphTimer)
            MorphTimer = newTimer(this, 20, [this] { MorphTick(); });
    } else {
        Invalidate();
    }
}

void TspSkinCheckRadioBox::MorphTick()
{
    const bool hot = FMouseIn || FocusedLook();
    // If the skin or the setting has gone in the middle of a fade, the factor jumps to its end
    // value, as there is nothing left to mix.
    if (FIndex == -1 || !MorphingOn()) {
        FMorphKf = hot ? 1 : 0;
        StopMorph();
    } else if (!stepMorphFactor(FMorphKf, hot)) {
        StopMorph();
    }
    Repaint();
}

void TspSkinCheckRadioBox::StopMorph() { SpReleaseTimer(MorphTimer); }

void TspSkinCheckRadioBox::ChangeSkinData()
{
    // A flat box is not resized or shaped by a skin, so reading the entry and repainting is
    // enough.
    if (FFlat) {
        GetSkinData();
        Repaint();
        return;
    }
    StopMorph();
    TspSkinCustomControl::ChangeSkinData();
    // A box that is hot already starts with the hot image instead of fading up to it.
    if (MorphingOn() && FIndex != -1 && (FocusedLook() || FMouseIn))
        FMorphKf = 1;
}

void TspSkinCheckRadioBox::CheckParentBackground()
{
    // A flat box contains a copy of its parent's picture, which is out of date now.
    if (FFlat)
        Repaint();
}

void TspSkinCheckRadioBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    // A press can come without the pointer having been seen to enter; the hover look is then made
    // up for here.
    if (!FMouseIn) {
        FMouseIn = true;
        HoverRedraw();
    }
    TspSkinCustomControl::MouseDown(Button, Shift, X, Y);
}

void TspSkinCheckRadioBox::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TspSkinCustomControl::MouseUp(Button, Shift, X, Y);
    // The box changes on release and only inside its edges, so dragging off cancels.
    if (Button != mbLeft || !inside(this, X, Y))
        return;
    // With grey allowed the round is unchecked, grey, checked, unchecked. This is the first step;
    // from grey FChecked is false, so Toggle ticks the box, and the next release unticks it.
    if (!FRadio && FAllowGrayed && FState == cbUnchecked) {
        FState = cbGrayed;
        RePaint();
        TControl::Click();
    } else {
        Toggle();
    }
}

void TspSkinCheckRadioBox::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case CM_MOUSEENTER:
        TspSkinCustomControl::WndProc(m);
        if (!designing(this)) {
            FMouseIn = true;
            HoverRedraw();
        }
        return;
    case CM_MOUSELEAVE:
        TspSkinCustomControl::WndProc(m);
        if (!designing(this)) {
            FMouseIn = false;
            HoverRedraw();
        }
        return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        TspSkinCustomControl::WndProc(m);
        if (FCanFocused)
            HoverRedraw();
        return;
    case WM_KEYUP:
        // The box reacts to the key's release, so holding the space bar down does not switch it
        // back and forth.
        if (FCanFocused && m.WParam == VK_SPACE && Focused()) {
            Toggle();
            return;
        }
        break;
    case CM_DIALOGCHAR:
        if (IsAccel(m.WParam, Caption()) && CanFocus() && FCanFocused) {
            SetFocus();
            // Changes the box like a mouse click would; on a radio button that is already chosen,
            // the accelerator just moves the focus.
            Toggle();
            m.Result = 1;
            return;
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (FCanFocused && !Focused() && !designing(this)) {
            FClicksDisabled = true;
            SetFocus();
            FClicksDisabled = false;
            // If the focus could not be taken, the message ends here and does not reach the base
            // class as a press.
            if (!IsFocusFieldOfItsWindow(this))
                return;
        }
        break;
    case CN_COMMAND:
        if (FClicksDisabled)
            return;
        break;
    case CM_ENABLEDCHANGED:
        TspSkinCustomControl::WndProc(m);
        if (MorphingOn()) {
            // The fade ends together with the hover state, so the box is redrawn at rest in its
            // new condition.
            StopMorph();
            FMorphKf = 0;
        }
        FMouseIn = false;
        RePaint();
        return;
    case WM_MOVE:
        TspSkinCustomControl::WndProc(m);
        // A flat box shows what lies behind it, and after a move that is something else.
        Invalidate();
        return;
    case WM_ERASEBKGND:
        // A flat box is left out, as it builds its picture from its parent's and has no background
        // to supply.
        if (!FFlat && !FromWMPaint && m.WParam)
            PaintWindow(reinterpret_cast<HDC>(m.WParam));
        m.Result = 1;
        return;
    default:
        break;
    }
    TspSkinCustomControl::WndProc(m);
}

// ---- TspSkinSpeedButton ----

TspSkinSpeedButton::TspSkinSpeedButton(TComponent* AOwner) : TspSkinButtonBase(AOwner)
{
    FSkinDataName = QStringLiteral("toolbutton");
    // The button clicks itself (ButtonClick); the class library never does.
    FControlStyle = csCaptureMouse | csOpaque | csDoubleClicks;
    FWidth = 25;
    FHeight = 25;
    FImageIndex = 0;
}

void TspSkinSpeedButton::SetShowCaption(bool v)
{
    if (v == FShowCaption)
        return;
    FShowCaption = v;
    // The two stored widths are used only if both are set; otherwise the button keeps its width
    // and just redraws.
    if (FWidthWithCaption > 0 && FWidthWithoutCaption > 0)
        SetWidth(v ? FWidthWithCaption : FWidthWithoutCaption);
    else
        Repaint();
}

void TspSkinSpeedButton::SetImageIndex(int v)
{
    FImageIndex = v;
    if (FImageList)
        Repaint();
}

void TspSkinSpeedButton::SetFlat(bool v)
{
    FFlat = v;
    // Without csOpaque the parent is painted behind the button, which an idle flat button needs
    // because it draws no background of its own.
    if (v)
        FControlStyle &= ~csOpaque;
    else
        FControlStyle |= csOpaque;
    Repaint();
}

void TspSkinSpeedButton::ButtonClick() { TControl::Click(); }

void TspSkinSpeedButton::GetSkinData()
{
    TspSkinButtonBase::GetSkinData();
    if (const TspDataSkinButtonControl* rec = ButtonRecord()) {
        // An idle flat button shows no image, so there is nothing to fade from.
        if (FFlat)
            Morphing = false;
        MenuMarkerRect = rec->MenuMarkerRect;
        // Missing marker images fall back step by step: active to normal, down to active, flat to
        // normal. The active one has to be settled before the down one uses it.
        MenuMarkerActiveRect = IsNullRect(rec->MenuMarkerActiveRect) ? MenuMarkerRect : rec->MenuMarkerActiveRect;
        MenuMarkerDownRect = IsNullRect(rec->MenuMarkerDownRect) ? MenuMarkerActiveRect : rec->MenuMarkerDownRect;
        MenuMarkerFlatRect = IsNullRect(rec->MenuMarkerFlatRect) ? MenuMarkerRect : rec->MenuMarkerFlatRect;
        MenuMarkerTransparentColor = rec->MenuMarkerTransparentColor;
    }
}

void TspSkinSpeedButton::ApplyButtonFont(TCanvas* C, bool ADown, bool AMouseIn)
{
    applyButtonFont(C, *this, FUseSkinFont, FDefaultFont, FSD, Enabled(), FUseSkinFontColor, ADown, AMouseIn);
}

// Draws text and image straight onto the canvas, over what the parent has painted there.
void TspSkinSpeedButton::PaintFlatIdle()
{
    TCanvas* C = Canvas();
    const TRect r = ApplyFlatIdleFont(C);
    bool drawDefault = true;
    if (OnPaint)
        OnPaint(this, C, r, FDown, FMouseIn, drawDefault);
    if (drawDefault)
        DrawContent(C, r, false, false);
}

// Sets the font for an idle flat button and returns the area for its content: the whole client
// without an entry, otherwise the entry's text area at the present size.
TRect TspSkinSpeedButton::ApplyFlatIdleFont(TCanvas* C)
{
    TRect r = ClientRect();
    if (FIndex == -1) {
        ApplyDefaultFont(C);
        if (!Enabled())
            C->Font()->SetColor(clBtnShadow);
    } else {
        int w = Width(), h = Height();
        CalcSkinSize(w, h);
        r = NewClRect;
        C->SetFont(FDefaultFont);
        if (FUseSkinFont) {
            C->Font()->SetName(FontName);
            C->Font()->SetStyle(FontStyle);
            C->Font()->SetHeight(FontHeight);
        }
        applyStringsCharset(C, FSD);
        // The colours come from the skin's general set and not from the entry's states, because
        // the text stands on the parent's background and not on the button's image.
        if (!Enabled())
            C->Font()->SetColor(FSD->SkinColors()->cBtnShadow());
        else if (FUseSkinFontColor)
            C->Font()->SetColor(FSD->SkinColors()->cBtnText());
    }
    return r;
}

void TspSkinSpeedButton::Paint()
{
    GetSkinData();
    if (Width() <= 0 || Height() <= 0)
        return;
    if (FIndex == -1) {
        // Without an entry a flat button gets its default face only while it is pressed or under
        // the pointer.
        if (PressedLook() || FMouseIn || !FFlat)
            TspGraphicSkinControl::Paint();
        else
            PaintFlatIdle();
        return;
    }
    // A grouped button that is down keeps its image even when flat and without the pointer, so the
    // choice in the group stays visible.
    if (FFlat && !FMouseIn && !(FDown && FGroupIndex != 0)) {
        PaintFlatIdle();
        return;
    }
    PaintEntryImage();
}

void TspSkinSpeedButton::DrawStateImage(TBitmap* B)
{
    // Ranked like the push button but without the focus states, as this control has no window to
    // take the focus. A missing disabled image again falls back to the other states.
    if (Enabled() || IsNullRect(DisabledSkinRect)) {
        if (PressedLook())
            DrawButtonImage(B, DownSkinRect, true, true);
        else if (FMouseIn || (MorphingOn() && FMorphKf == 1))
            DrawButtonImage(B, ActiveSkinRect, false, true);
        else
            DrawButtonImage(B, SkinRect, false, false);
    } else {
        DrawButtonImage(B, DisabledSkinRect, false, false);
    }
}

void TspSkinSpeedButton::DrawDefaultImage(TBitmap* B)
{
    TCanvas* C = B->Canvas();
    const TRect r = Rect(0, 0, Width(), Height());
    C->Brush()->SetColor(clBtnFace);
    C->FillRect(r);
    const bool pressed = PressedLook();
    DrawDefaultButtonFace(C, r, pressed, FMouseIn);
    ApplyDefaultFont(C);
    bool drawDefault = true;
    if (OnPaint)
        OnPaint(this, C, r, FDown, FMouseIn, drawDefault);
    if (!drawDefault)
        return;
    // Set after OnPaint, so a handler gets the default font's own colour even for a disabled
    // button.
    if (!Enabled())
        C->Font()->SetColor(clBtnShadow);
    DrawGlyphOrImage(C, r, FDown && FMouseIn, GlyphNumber(FDown, FMouseIn), pressed);
}

void TspSkinSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (Button == mbLeft)
        LeftReleased(inside(this, X, Y));
    TspGraphicSkinCustomControl::MouseUp(Button, Shift, X, Y);
}

void TspSkinSpeedButton::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case CM_MOUSEENTER:
        TspGraphicSkinCustomControl::WndProc(m);
        if (designing(this))
            return;
        // A disabled button does not react visibly to the pointer, and a flat one changes without
        // the frame animation, since it has no idle image to run from.
        PointerEntered((FGroupIndex == 0 || !FDown) && Enabled(), !FFlat);
        return;
    case CM_MOUSELEAVE:
        TspGraphicSkinCustomControl::WndProc(m);
        if (designing(this))
            return;
        // Cleared before PointerLeft, which draws the button according to this flag.
        FMouseIn = false;
        PointerLeft((FGroupIndex == 0 || !FDown) && Enabled(), !FFlat);
        return;
    case CM_DIALOGCHAR:
        // A windowless control cannot take the focus, so its own flags and a showing parent stand
        // in for the CanFocus test of the windowed controls.
        if (IsAccel(m.WParam, Caption()) && Enabled() && Visible() && Parent() && Parent()->Showing()) {
            ButtonClick();
            m.Result = 1;
            return;
        }
        break;
    case CM_ENABLEDCHANGED:
        TspGraphicSkinCustomControl::WndProc(m);
        if (MorphingOn()) {
            StopMorph();
            FMorphKf = 0;
        }
        FMouseIn = false;
        Repaint();
        return;
    default:
        break;
    }
    TspGraphicSkinCustomControl::WndProc(m);
}

// ---- labels ----

int TspLabelSkin::readEntry(TspSkinData* SD, const String& Name, TspLabelSkin& Into)
{
    if (!SD || SD->Empty)
        return -1;
    const int index = SD->GetControlIndex(Name);
    // An entry of another kind leaves the fields of Into as they were, yet its index is returned,
    // so the label is treated as having an entry.
    if (auto* rec = dynamic_cast<TspDataSkinStdLabelControl*>(SD->CtrlList.value(index))) {
        Into.FontName = rec->FontName;
        Into.FontStyle = rec->FontStyle;
        Into.FontHeight = rec->FontHeight;
        Into.FontColor = rec->FontColor;
        Into.ActiveFontColor = rec->ActiveFontColor;
    }
    return index;
}

// Without an entry the choice is between the default and the label's own font. With one, the own
// font is the base, and UseSkinFont puts the entry's name, style and height over it. The entry's
// colour is left to the caller.
void ApplyLabelFont(TCanvas* C, const TspLabelSkin& Skin, bool HasEntry, bool UseSkinFont, TFont* DefaultFont,
                    TFont* OwnFont, TspSkinData* SD)
{
    if (!HasEntry) {
        C->SetFont(UseSkinFont ? DefaultFont : OwnFont);
    } else if (UseSkinFont) {
        C->SetFont(OwnFont);
        C->Font()->SetName(Skin.FontName);
        C->Font()->SetStyle(Skin.FontStyle);
        C->Font()->SetHeight(Skin.FontHeight);
    } else {
        C->SetFont(OwnFont);
    }
    // The charset is written in both branches, so it does not come from the label's own font.
    if (SD && SD->ResourceStrData())
        C->Font()->SetCharset(SD->ResourceStrData()->CharSet());
    else
        C->Font()->SetCharset(DefaultFont->Charset());
}

// Lends a canvas for measuring text without a window, backed by an image of one pixel. It is valid
// only inside the callback.
void MeasureOnScreenCanvas(const std::function<void(TCanvas*)>& Measure)
{
    QImage img(1, 1, QImage::Format_RGB32);
    QPainter p(&img);
    TDeviceContext dc{&p, &img, 0};
    TCanvas c;
    c.SetHandle(&dc);
    Measure(&c);
    // The handle points to local objects, so the canvas has to let go of it before they are
    // destroyed.
    c.SetHandle(nullptr);
}

void DrawEmbossedText(TCanvas* C, const String& Text, TRect R, Cardinal Flags, TspSkinData* SD, bool HasEntry)
{
    TRect moved = R;
    moved.Left += 1;
    moved.Top += 1;
    moved.Right += 1;
    moved.Bottom += 1;
    C->Brush()->SetStyle(bsClear);
    // The light copy goes first, one pixel down and right, and the dark text over it; in the
    // reverse order the highlight would cover the text. With HasEntry set, SD must not be null.
    C->Font()->SetColor(HasEntry ? SD->SkinColors()->cBtnHighLight() : clBtnHighlight);
    DrawWideText(C, Text, moved, Flags);
    C->Font()->SetColor(HasEntry ? SD->SkinColors()->cBtnShadow() : clBtnShadow);
    DrawWideText(C, Text, R, Flags);
}

TspSkinStdLabel::TspSkinStdLabel(TComponent* AOwner) : TCustomLabel(AOwner), FDefaultFont(new TFont)
{
    FDefaultFont->setParent(this);
    SetTransparent(true);
    FSkinDataName = QStringLiteral("stdlabel");
}

void TspSkinStdLabel::SetSkinData(TspSkinData* v)
{
    if (FSD)
        FSD->RemoveFreeNotification(this);
    FSD = v;
    if (v) {
        v->FreeNotification(this);
        ChangeSkinData();
    }
}

void TspSkinStdLabel::GetSkinData() { FIndex = readEntry(FSD, FSkinDataName, *this); }

void TspSkinStdLabel::ChangeSkinData()
{
    GetSkinData();
    // The entry has to be read before this, because the label is measured with the entry's font.
    AdjustBounds();
    Repaint();
}

// Serves both measuring (DT_CALCRECT) and drawing, so the two use the same font and flags and the
// label's size fits what is drawn.
void TspSkinStdLabel::DoDrawText(TRect& Rect, Cardinal Flags)
{
    GetSkinData();
    String text = GetLabelText();
    // An empty text, or a lone accelerator sign, would measure as nothing. The space gives the
    // label the height of one line.
    if ((Flags & DT_CALCRECT) && (text.isEmpty() || (ShowAccelChar() && text == QLatin1String("&"))))
        text += QLatin1Char(' ');
    if (!ShowAccelChar())
        Flags |= DT_NOPREFIX;
    if (FEllipsType == spetEndEllips)
        Flags |= DT_END_ELLIPSIS;
    if (FEllipsType == spetPathEllips)
        Flags |= DT_PATH_ELLIPSIS;
    Flags = DrawTextBiDiModeFlags(this, Flags);
    TCanvas* C = Canvas();
    const bool entry = FIndex != -1;
    ApplyLabelFont(C, *this, entry, FUseSkinFont, FDefaultFont, Font(), FSD);
    if (entry)
        C->Font()->SetColor(FUseSkinColor ? FontColor : Font()->Color());
    // Embossing is for drawing only; a measuring call has to go on to DrawWideText so that Rect
    // gets its size.
    if (!Enabled() && !(Flags & DT_CALCRECT)) {
        DrawEmbossedText(C, text, Rect, Flags, FSD, entry);
        return;
    }
    DrawWideText(C, text, Rect, Flags);
}

void TspSkinStdLabel::Notification(TComponent* AComponent, TOperation Operation)
{
    TCustomLabel::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FSD)
        FSD = nullptr;
}

TspSkinTextLabel::TspSkinTextLabel(TComponent* AOwner)
    : TGraphicControl(AOwner), FDefaultFont(new TFont), FLines(new TStringList)
{
    FDefaultFont->setParent(this);
    FSkinDataName = QStringLiteral("stdlabel");
    FControlStyle = (FControlStyle & ~csOpaque) | csReplicatable;
    FWidth = 65;
    FHeight = 65;
    // A change in the text can change the size as well, so the bounds are fitted before the
    // repaint.
    FLines->OnChange = [this](TObject*) {
        FitBoundsToText();
        Repaint();
    };
}

TspSkinTextLabel::~TspSkinTextLabel()
{
    // Deleting the list must not call back into a label that is being destroyed.
    FLines->OnChange = nullptr;
    delete FLines;
}

void TspSkinTextLabel::SetLines(TStrings* v)
{
    FLines->Assign(v);
    Repaint();
}

void TspSkinTextLabel::SetSkinData(TspSkinData* v)
{
    if (FSD)
        FSD->RemoveFreeNotification(this);
    FSD = v;
    if (v) {
        v->FreeNotification(this);
        ChangeSkinData();
    }
}

void TspSkinTextLabel::GetSkinData() { FIndex = readEntry(FSD, FSkinDataName, *this); }

void TspSkinTextLabel::ChangeSkinData()
{
    GetSkinData();
    FitBoundsToText();
    Repaint();
}

void TspSkinTextLabel::Loaded()
{
    TGraphicControl::Loaded();
    // FitBoundsToText does nothing while the label is being loaded, so the fitting is made up for
    // once the properties are complete.
    FitBoundsToText();
}

String TspSkinTextLabel::GetLabelText() const
{
    String s;
    // The last line gets a break too: lines "a" and "b" become "a\nb\n". The measuring code takes
    // one line off again for that, so the two have to change together.
    for (int i = 0; i < FLines->Count(); ++i)
        s += FLines->Strings(i) + QLatin1Char('\n');
    return s;
}

// With DT_CALCRECT in the flags nothing is drawn and R receives the size of the text, in the same
// font as for drawing.
void TspSkinTextLabel::DrawLabelText(TCanvas* C, TRect& R, Cardinal Flags)
{
    GetSkinData();
    Flags = DrawTextBiDiModeFlags(this, Flags);
    const bool entry = FIndex != -1;
    ApplyLabelFont(C, *this, entry, FUseSkinFont, FDefaultFont, Font(), FSD);
    if (entry)
        C->Font()->SetColor(FUseSkinColor ? FontColor : Font()->Color());
    if (!Enabled() && !(Flags & DT_CALCRECT)) {
        DrawEmbossedText(C, GetLabelText(), R, Flags, FSD, entry);
        return;
    }
    DrawWideText(C, GetLabelText(), R, Flags);
}

void TspSkinTextLabel::FitBoundsToText()
{
    if (!FAutoSize || (ComponentState() & csLoading))
        return;
    // The present width goes in, because wrapped text is measured within it.
    TRect r = Rect(0, 0, Width(), Height());
    int lineH = 0;
    MeasureOnScreenCanvas([&](TCanvas* c) {
        DrawLabelText(c, r, (FWordWrap ? Cardinal(DT_WORDBREAK) : 0u) | DT_CALCRECT | DT_EXPANDTABS);
        // Taken in the callback, while the label's font is still on the canvas.
        lineH = c->TextHeight(QStringLiteral("A"));
    });
    // A right-to-left form draws left-aligned text on the right: that side stays where it is.
    TAlignment align = FAlignment;
    if (UseRightToLeftAlignment(this) && align != taCenter)
        align = align == taLeftJustify ? taRightJustify : taLeftJustify;
    int x = Left();
    // Keeps the right edge in place: a label at 100 with a width of 80 and text 50 wide moves to
    // 130.
    if (align == taRightJustify)
        x += Width() - RectWidth(r);
    // Removes the extra line of the final break. Three lines of 14 measure 56, which gives a
    // height of 42; the lower bound of 0 covers an empty text.
    SetBounds(x, Top(), RectWidth(r), std::max(0, RectHeight(r) - lineH));
}

void TspSkinTextLabel::Paint()
{
    TCanvas* C = Canvas();
    C->Brush()->SetStyle(bsClear);
    const Cardinal align = FAlignment == taCenter ? Cardinal(DT_CENTER) : FAlignment == taRightJustify ? Cardinal(DT_RIGHT) : 0u;
    const Cardinal flags = (FWordWrap ? Cardinal(DT_WORDBREAK) : 0u) | align;
    TRect r = ClientRect();
    if (FLayout != tlTop) {
        // The joined text ends with a line break, which measures one line more than it shows.
        TRect m = r;
        DrawLabelText(C, m, flags | DT_CALCRECT | DT_EXPANDTABS);
        const int h = RectHeight(m) - C->TextHeight(QStringLiteral("A"));
        // With a height of 100 and text 42 high, centring moves the text down by 29 and bottom
        // alignment by 58.
        const int off = FLayout == tlCenter ? (Height() - h) / 2 : Height() - h;
        r.Top += off;
        r.Bottom += off;
    }
    DrawLabelText(C, r, flags | DT_EXPANDTABS);
}

void TspSkinTextLabel::Notification(TComponent* AComponent, TOperation Operation)
{
    TGraphicControl::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FSD)
        FSD = nullptr;
}

// ---- TspSkinBevel ----

TspSkinBevel::TspSkinBevel(TComponent* AOwner) : TBevel(AOwner) { FSkinDataName = QStringLiteral("bevel"); }

void TspSkinBevel::SetSkinData(TspSkinData* v)
{
    if (FSD)
        FSD->RemoveFreeNotification(this);
    FSD = v;
    if (v)
        v->FreeNotification(this);
    // Runs for null as well, so that taking the skin away brings the system colours back.
    ChangeSkinData();
}

void TspSkinBevel::ChangeSkinData()
{
    FIndex = (!FSD || FSD->Empty) ? -1 : FSD->GetControlIndex(FSkinDataName);
    if (FIndex == -1) {
        LightColor = clBtnHighlight;
        // These stand in when there is no entry. An entry of another kind leaves both colours as
        // they were.
        DarkColor = clBtnShadow;
    } else if (auto* rec = dynamic_cast<TspDataSkinBevel*>(FSD->CtrlList.value(FIndex))) {
        LightColor = rec->LightColor;
        DarkColor = rec->DarkColor;
    }
    Repaint();
}

void TspSkinBevel::Paint()
{
    TCanvas* C = Canvas();
    C->Pen()->SetWidth(1);
    // c1 is for the top and left side and c2 for the bottom and right. With the dark colour on top
    // the shape looks sunken, with the light one raised.
    const TColor c1 = Style() == bsLowered ? DarkColor : LightColor;
    const TColor c2 = Style() == bsLowered ? LightColor : DarkColor;
    // Goes from the bottom left up and to the right in the first colour, then down and back in the
    // second, so the pen does not have to be moved between the two.
    auto bevelRect = [C](int l, int t, int r, int b, TColor a, TColor z) {
        C->Pen()->SetColor(a);
        C->MoveTo(l, b);
        C->LineTo(l, t);
        C->LineTo(r, t);
        C->Pen()->SetColor(z);
        C->LineTo(r, b);
        C->LineTo(l, b);
    };
    auto line = [C](int x1, int y1, int x2, int y2, TColor c) {
        C->Pen()->SetColor(c);
        C->MoveTo(x1, y1);
        C->LineTo(x2, y2);
    };
    const int w = Width(), h = Height();
    // A divider is a two-pixel line through the middle with two pixels free at its ends: at height
    // 20 it lies on 9 and 10. Top and bottom shapes give a horizontal one, and the rest except the
    // spacer a vertical one.
    if (FDividerMode) {
        switch (Shape()) {
        case bsTopLine:
        case bsBottomLine:
            bevelRect(2, h / 2 - 1, w - 2, h / 2, c1, c2);
            break;
        case bsSpacer:
            break;
        default:
            bevelRect(w / 2 - 1, 2, w / 2, h - 2, c1, c2);
            break;
        }
        return;
    }
    switch (Shape()) {
    case bsBox:
        bevelRect(0, 0, w - 1, h - 1, c1, c2);
        break;
    case bsFrame:
        // Two one-coloured rectangles, shifted by one pixel, look like a groove or a ridge. The
        // second is drawn over the first, so the order decides which colour shows where they
        // cross.
        bevelRect(1, 1, w - 1, h - 1, c2, c2);
        bevelRect(0, 0, w - 2, h - 2, c1, c1);
        break;
    case bsTopLine:
        // The line shapes are two lines side by side, c1 first and c2 next to it on the inner or
        // outer side, drawn along the edge they are named after.
        line(0, 0, w, 0, c1);
        line(0, 1, w, 1, c2);
        break;
    case bsBottomLine:
        line(0, h - 2, w, h - 2, c1);
        line(0, h - 1, w, h - 1, c2);
        break;
    case bsLeftLine:
        line(0, 0, 0, h, c1);
        line(1, 0, 1, h, c2);
        break;
    case bsRightLine:
        line(w - 2, 0, w - 2, h, c1);
        line(w - 1, 0, w - 1, h, c2);
        break;
    case bsSpacer:
        break;
    }
}

void TspSkinBevel::Notification(TComponent* AComponent, TOperation Operation)
{
    TBevel::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FSD)
        FSD = nullptr;
}
