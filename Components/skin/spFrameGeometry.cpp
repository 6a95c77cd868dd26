// The frame geometry of a skinned window: the skin's points carried over to the window's size,
// the layout of the frame objects and the caption buttons, and the window's shape from the mask.
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/spUtils.h"
#include <QImage>

namespace {
// Fits the skin's frame, drawn for one picture size, to the current size of the window.
// CalcFrameRects shifts the skin's points and rectangles by the difference in size, MapSkinRect
// applies the same shift to single rectangles, and ArrangeObjects places the frame objects and
// then lines up the caption buttons. UpdateFrameRegion cuts the window's outline from the mask.
// ApplyFrameGeometry runs these steps in that order, since each relies on the New fields set
// before it, and then asks for a repaint.
bool usableSkin(const TspSkinData* SD) { return SD && !SD->Empty && SD->FPicture && !SD->FPicture->Empty(); }

// Both corners of R inside A (right and bottom edges of A excluded).
bool inside(const TRect& R, const TRect& A)
{
    // A rectangle that ends exactly on the area's edge does not count as inside: for an area from
    // 0 to 30, a right edge of 29 passes and 30 fails.
    return FramePtIn(A, Point(R.Left, R.Top)) && FramePtIn(A, Point(R.Right, R.Bottom));
}

// X and Y are the strip's place in the window. A null result means there is nothing to add; any
// other region belongs to the caller, who must delete it.
HRGN stripRegion(TBitmap* Strip, int X, int Y)
{
    if (!Strip || Strip->Empty())
        return nullptr;
    std::vector<std::uint8_t> data;
    if (MaskToRgnData(Strip, X, Y, data) == 0)
        return nullptr;
    return RgnFromRgnData(data);
}
}  // namespace

// Tool windows get the lower caption; a missing form counts as an ordinary window. DefButtonSize
// makes the same choice, with values 2 smaller.
int TspSkinForm::DefCaptionHeight() const
{
    const TCustomForm* f = form();
    return f && (f->BorderStyle() == bsToolWindow || f->BorderStyle() == bsSizeToolWin) ? 15 : 19;
}

int TspSkinForm::DefButtonSize() const
{
    const TCustomForm* f = form();
    return f && (f->BorderStyle() == bsToolWindow || f->BorderStyle() == bsSizeToolWin) ? 13 : 17;
}

bool TspSkinForm::hasSkinFrame() const { return usableSkin(FSD); }

// Stricter than hasSkinFrame: the skin must also define a client rectangle, and the frame must be
// painted in the non-client area.
bool TspSkinForm::CanPaintSkinFrame() const
{
    return FSupportNCArea && usableSkin(FSD) && !IsNullRect(FSD->ClRect);
}

// With a non-client frame the roll-up objects are left out altogether. In the client area the two
// sets take turns, following the roll-up state.
bool TspSkinForm::ObjectMatchesRollUpState(bool ObjectRollUp) const
{
    return FSupportNCArea ? !ObjectRollUp : ObjectRollUp == FRollUpState;
}

void TspSkinForm::CalcFrameRects()
{
    if (TCustomForm* f = form()) {
        // Zero means the size has not been set yet, so it is taken from the form; a size already
        // set is kept.
        if (FFormWidth == 0) FFormWidth = f->Width();
        if (FFormHeight == 0) FFormHeight = f->Height();
    }
    if (!usableSkin(FSD))
        return;
    const TspSkinData& S = *FSD;
    const int PW = S.FPicture->Width(), PH = S.FPicture->Height();
    // Everything tied to the right or bottom edge moves by these. With a picture 200 wide and a
    // window 500 wide, DW is 300 and a right point at 180 goes to 480. They are negative for a
    // window smaller than the picture.
    const int DW = FFormWidth - PW, DH = FFormHeight - PH;
    NewLTPoint = S.LTPoint;
    NewRTPoint = Point(S.RTPoint.X + DW, S.RTPoint.Y);
    NewLBPoint = Point(S.LBPoint.X, S.LBPoint.Y + DH);
    NewRBPoint = Point(S.RBPoint.X + DW, S.RBPoint.Y + DH);
    NewClRect = Rect(S.ClRect.Left, S.ClRect.Top, S.ClRect.Right + DW, S.ClRect.Bottom + DH);
    NewCaptionRect = S.CaptionRect;
    // An empty rectangle means the skin has no caption area. Widening it could make it look like a
    // real one.
    if (!FrameRectEmpty(NewCaptionRect))
        NewCaptionRect.Right += DW;
    NewButtonsRect = S.ButtonsRect;
    NewButtonsInLeft = S.CapButtonsInLeft;
    // Buttons that start in the right half of the picture follow the right edge, the others stay
    // put. In a picture 200 wide, a left edge of 150 moves and one of 100 does not.
    if (!FrameRectEmpty(S.ButtonsRect) && S.ButtonsRect.Left > PW / 2)
        NewButtonsRect = FrameOffset(NewButtonsRect, DW, 0);
    NewButtonsOffset = S.ButtonsOffset;
    NewHitTestLTPoint = S.HitTestLTPoint;
    NewHitTestRTPoint = Point(S.HitTestRTPoint.X + DW, S.HitTestRTPoint.Y);
    NewHitTestLBPoint = Point(S.HitTestLBPoint.X, S.HitTestLBPoint.Y + DH);
    NewHitTestRBPoint = Point(S.HitTestRBPoint.X + DW, S.HitTestRBPoint.Y + DH);
    NewMaskRectArea = Rect(S.MaskRectArea.Left, S.MaskRectArea.Top, S.MaskRectArea.Right + DW,
                           S.MaskRectArea.Bottom + DH);
    // MapSkinRect works out its shift from NewRBPoint, so this must come after that point is set.
    NewIconRect = MapSkinRect(S.IconRect);
    NewMainMenuRect = S.MainMenuRect;
    if (S.RBPoint.X != S.LTPoint.X && S.RBPoint.Y != S.LTPoint.Y) {
        NewMainMenuRect.Right = S.MainMenuRect.Right + DW;
        // A menu bar that starts in the lower left corner area belongs to the bottom border and
        // goes down with it.
        if (FramePtIn(Rect(0, S.LBPoint.Y, S.LBPoint.X, PH), Point(S.MainMenuRect.Left, S.MainMenuRect.Top)))
            NewMainMenuRect = FrameOffset(NewMainMenuRect, 0, DH);
    }
}

// Moves or stretches R according to the corner areas its two corners lie in. Within one corner
// area it keeps its size and moves along; between two it stretches. A rectangle that fits no case
// comes back unchanged.
TRect TspSkinForm::MapSkinRect(TRect R) const
{
    if (!usableSkin(FSD))
        return R;
    const TspSkinData& S = *FSD;
    const int PW = S.FPicture->Width(), PH = S.FPicture->Height();
    // Equal to the size difference once CalcFrameRects has run; before that, NewRBPoint does not
    // match the window.
    const int DX = NewRBPoint.X - S.RBPoint.X, DY = NewRBPoint.Y - S.RBPoint.Y;
    const TRect LT = Rect(0, 0, S.LTPoint.X, S.LTPoint.Y);
    const TRect RT = Rect(S.RTPoint.X, 0, PW, S.RTPoint.Y);
    const TRect LB = Rect(0, S.LBPoint.Y, S.LBPoint.X, PH);
    const TRect RB = Rect(S.RBPoint.X, S.RBPoint.Y, PW, PH);
    if (FrameRectEmpty(LT) && FrameRectEmpty(RT) && FrameRectEmpty(LB) && FrameRectEmpty(RB))
        return R;
    if (inside(R, LT))
        return R;
    if (inside(R, RT))
        return FrameOffset(R, DX, 0);
    if (inside(R, LB))
        return FrameOffset(R, 0, DY);
    if (inside(R, RB))
        return FrameOffset(R, DX, DY);
    const TPoint TL = Point(R.Left, R.Top), BR = Point(R.Right, R.Bottom);
    // From upper left to lower right corner area the rectangle grows both ways. In the cases below
    // it grows along one border and, on the bottom or right one, also moves with it. A top
    // rectangle from 10 to 190 with DX 300 becomes 10 to 490.
    if (FramePtIn(LT, TL) && FramePtIn(RB, BR)) {
        R.Right += DX;
        R.Bottom += DY;
    } else if (FramePtIn(LT, TL) && FramePtIn(RT, BR)) {
        R.Right += DX;
    } else if (FramePtIn(LB, TL) && FramePtIn(RB, BR)) {
        R.Right += DX;
        R = FrameOffset(R, 0, DY);
    } else if (FramePtIn(LT, TL) && FramePtIn(LB, BR)) {
        R.Bottom += DY;
    } else if (FramePtIn(RT, TL) && FramePtIn(RB, BR)) {
        R = FrameOffset(R, DX, 0);
        R.Bottom += DY;
    }
    return R;
}

void TspSkinForm::ArrangeObjects()
{
    // Main-menu items lay themselves out along NewMainMenuRect when they are drawn.
    for (TspActiveSkinObject* o : ObjectList)
        if (!dynamic_cast<TspSkinMainMenuItem*>(o))
            o->ObjectRect = MapSkinRect(o->SkinRect);
    // A rolled-up window of a skin in the client area keeps its roll-up objects on the strip.
    if (!FSupportNCArea && FRollUpState)
        if (const TCustomForm* f = form())
            placeRollUpObjects(f->Width());
    FSizeGripArea = usableSkin(FSD) && !FrameRectEmpty(FSD->SizeGripArea) ? MapSkinRect(FSD->SizeGripArea)
                                                                         : Rect(0, 0, 0, 0);
    // A skin in the client area keeps the mapped places; the button row below is for the
    // non-client frame.
    if (!FSupportNCArea)
        return;
    // Without a button area of their own the buttons share the caption's rectangle, and the
    // caption object is then cut back to make room.
    TRect B = !FrameRectEmpty(NewButtonsRect) ? NewButtonsRect : NewCaptionRect;
    if (FrameRectEmpty(B))
        return;
    // Caption buttons and the animations that stand for them (an animated close button, ...) are
    // laid out alike: the first of each command that is visible and drawn from its own picture.
    auto buttonOf = [this](TStdCommand C) -> TspActiveSkinObject* {
        for (TspActiveSkinObject* o : ObjectList)
            if (ObjectCommand(o) == C && o->Visible && o->SkinRectInAPicture)
                return o;
        return nullptr;
    };
    // A system menu button that shows the window's icon takes the size of the small icon, not that
    // of its skin picture.
    auto sizeOf = [this](TspActiveSkinObject* o) {
        auto* b = dynamic_cast<TspSkinStdButtonObject*>(o);
        if (b && b->Command == cmSysMenu && FShowIcon && b->SkinRectInAPicture)
            return GetSmallIconSize();
        return Point(o->SkinRect.Right - o->SkinRect.Left, o->SkinRect.Bottom - o->SkinRect.Top);
    };
    TspSkinCaptionObject* caption = nullptr;
    // The cast is stored on each pass, so a list without a caption object ends with null here,
    // which the later checks rely on.
    for (TspActiveSkinObject* o : ObjectList)
        if ((caption = dynamic_cast<TspSkinCaptionObject*>(o)))
            break;
    QList<TspActiveSkinObject*> row;
    // The row starts at the outer end, so close gets the place nearest the window's edge. A
    // command without a matching object leaves no gap.
    for (TStdCommand c : {cmClose, cmMaximize, cmMinimize, cmRollUp, cmMinimizeToTray})
        if (TspActiveSkinObject* b = buttonOf(c))
            row.append(b);
    // Objects with the default command come after the standard buttons, and here every match is
    // taken, not just the first.
    for (TspActiveSkinObject* o : ObjectList)
        if (ObjectCommand(o) == cmDefault && o->Visible && o->SkinRectInAPicture)
            row.append(o);
    int X = NewButtonsInLeft ? B.Left : B.Right;
    const int Y = B.Top;
    if (!NewButtonsInLeft) {
        // X is the right edge for the next button. With X at 490, an offset of 2 and a button 20
        // wide, the button covers 470 to 490 and X becomes 468.
        for (TspActiveSkinObject* b : row) {
            const TPoint s = sizeOf(b);
            b->ObjectRect = Rect(X - s.X, Y, X, Y + s.Y);
            X -= NewButtonsOffset + s.X;
        }
        // Adding the offset takes back the gap after the last button, so the caption ends where
        // that button begins: 468 becomes 470.
        if (FrameRectEmpty(NewButtonsRect) && caption)
            caption->ObjectRect.Right = X + NewButtonsOffset;
        X = NewCaptionRect.Left;
        // The system menu button sits at the caption's left end, centred on its height, apart from
        // the row on the right.
        if (TspActiveSkinObject* sys = buttonOf(cmSysMenu)) {
            const TPoint s = sizeOf(sys);
            const int top = NewCaptionRect.Top + (NewCaptionRect.Bottom - NewCaptionRect.Top) / 2 - s.Y / 2;
            sys->ObjectRect = Rect(X, top, X + s.X, top + s.Y);
            X += NewButtonsOffset + s.X;
        }
        if (caption)
            caption->ObjectRect.Left = X - NewButtonsOffset;
    } else {
        // With the buttons on the left the system menu button joins the end of the row, but only
        // when the row lies in the caption's rectangle.
        if (FrameRectEmpty(NewButtonsRect))
            if (TspActiveSkinObject* sys = buttonOf(cmSysMenu))
                row.append(sys);
        for (TspActiveSkinObject* b : row) {
            const TPoint s = sizeOf(b);
            b->ObjectRect = Rect(X, Y, X + s.X, Y + s.Y);
            X += NewButtonsOffset + s.X;
        }
        if (FrameRectEmpty(NewButtonsRect) && caption)
            caption->ObjectRect.Left = X + NewButtonsOffset;
    }
}

// ARebuild false leaves the objects where they are and takes the shape from the mask at its own
// size. The client rectangle is reported after the geometry has been worked out, so the handler
// gets the new value.
void TspSkinForm::ApplyFrameGeometry(bool ARebuild)
{
    if (!usableSkin(FSD))
        return;
    if (FSkinnableForm) {
        CalcFrameRects();
        if (ARebuild)
            ArrangeObjects();
    }
    UpdateFrameRegion(ARebuild);
    if (OnChangeClientRect)
        OnChangeClientRect(NewClRect);
    TCustomForm* f = form();
    // The geometry is complete without a window handle; only the repaint needs one.
    if (!f || !f->HandleAllocated())
        return;
    if (FSupportNCArea) {
        // RDW_FRAME is needed for the non-client area, which invalidating the client area alone
        // would not repaint.
        if (FSkinnableForm)
            RedrawWindow(f->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
        if (FSD->StretchEffect) {
            f->Invalidate();
            // A stretched background moved under the controls that show it through.
            BroadcastBackgroundChanged();
        }
    } else {
        f->Invalidate();
    }
}

void TspSkinForm::UpdateFrameRegion(bool ARebuild)
{
    TCustomForm* f = form();
    HWND wnd = f && f->HandleAllocated() ? f->Handle() : nullptr;
    // SetWindowRgn takes over the region, so it must not be deleted or used afterwards. Without a
    // window nobody takes it and it is deleted here. Passing null removes the window's shape.
    auto setRegion = [wnd](HRGN r) {
        if (wnd)
            SetWindowRgn(wnd, r, true);
        else if (r)
            DeleteObject(r);
    };
    if (!FSkinnableForm || (FSupportNCArea && f && f->BorderStyle() == bsNone)) {
        setRegion(nullptr);
        return;
    }
    const bool maxChild = f && f->FormStyle() == fsMDIChild && FWindowState == wsMaximized;
    // Without a usable mask, or as a maximised MDI child, the window gets a plain rectangle of its
    // full size.
    if (!usableSkin(FSD) || !FSD->FMask || FSD->FMask->Empty() || maxChild) {
        // The border masks are emptied too, so that those of an earlier skin do not linger.
        if (!usableSkin(FSD))
            for (TBitmap* b : {RMTop, RMBottom, RMLeft, RMRight})
                b->SetSize(0, 0);
        setRegion(CreateRectRgn(0, 0, FFormWidth, FFormHeight));
        return;
    }
    if (!ARebuild) {
        HRGN r = nullptr;
        MaskToRegion(r, FSD->FMask);
        setRegion(r);
        return;
    }
    TPoint lt, rt, lb, rb;
    TRect area;
    const TspSkinData& S = *FSD;
    CreateSkinBorderMasks(S.LTPoint, S.RTPoint, S.LBPoint, S.RBPoint, S.MaskRectArea, lt, rt, lb, rb, area,
                          S.FMask, RMTop, RMLeft, RMRight, RMBottom, FFormWidth, FFormHeight);
    // The outline starts as the solid middle, and the four border strips are then added around it.
    // Empty strips are passed over.
    HRGN rgn = CreateRectRgn(NewMaskRectArea.Left, NewMaskRectArea.Top, NewMaskRectArea.Right, NewMaskRectArea.Bottom);
    const HRGN parts[4] = {
        RMTop->Height() > 0 ? stripRegion(RMTop, 0, 0) : nullptr,
        RMBottom->Height() > 0 ? stripRegion(RMBottom, 0, NewMaskRectArea.Bottom) : nullptr,
        RMLeft->Width() > 0 ? stripRegion(RMLeft, 0, NewMaskRectArea.Top) : nullptr,
        RMRight->Width() > 0 ? stripRegion(RMRight, NewMaskRectArea.Right, NewMaskRectArea.Top) : nullptr,
    };
    for (HRGN p : parts)
        if (p) {
            // CombineRgn copies the shape into rgn, so the strip's region can be deleted at once.
            CombineRgn(rgn, rgn, p, RGN_OR);
            DeleteObject(p);
        }
    setRegion(rgn);
}

void TspSkinForm::BroadcastBackgroundChanged()
{
    TCustomForm* f = form();
    if (!f)
        return;
    // Reaches direct children that already have a window handle; other controls have no window to
    // send the message to.
    for (int i = 0; i < f->ControlCount(); ++i)
        if (auto* w = dynamic_cast<TWinControl*>(f->Controls(i)); w && w->HandleAllocated())
            SendMessage(w->Handle(), WM_PARENTBACKGROUNDCHANGED, 0, 0);
}

// The rectangle is in skin measures and not mapped to the window. An unknown name gives an empty
// one, and if a name occurs twice the last entry wins.
TRect TspSkinForm::GetAreaRect(const String& AIDName) const
{
    TRect r = Rect(0, 0, 0, 0);
    if (FSD && !FSD->Empty)
        for (const TspDataSkinArea* a : FSD->AreaList)
            if (a->IDName == AIDName)
                r = a->AreaRect;
    return r;
}

// An unknown name is ignored. Only the flag is set here, without asking for a repaint.
void TspSkinForm::SetEnabled(const String& AIDName, bool Value)
{
    const int i = GetIndex(AIDName);
    if (i >= 0)
        ObjectList[i]->Enabled = Value;
}
