// Hit testing of a skinned window's frame (skin frame, built-in frame, skin drawn in the client)
// and the mouse on the frame's objects.
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinHint.h"
#include "platform/gui/core/WinApi.h"
#include <QImage>

namespace {
// A pixel of a mask strip is inside the shape when it is black; a point off the strip's bitmap
// is outside it.
bool stripPixelIs(TBitmap* Strip, int X, int Y, TColor Black)
{
    // The bounds are tested before the read because QImage::pixel needs a coordinate inside the
    // image. A null strip answers false like a point off the bitmap, so callers need no test of
    // their own.
    if (!Strip || X < 0 || Y < 0 || X >= Strip->Width() || Y >= Strip->Height())
        return false;
    const QRgb p = Strip->Image().pixel(X, Y);
    // QRgb keeps red in its high colour byte and RGB() puts it in the low one, so the channels are
    // repacked before the comparison. Alpha takes no part.
    return RGB(qRed(p), qGreen(p), qBlue(p)) == Black;
}
}  // namespace

// The scan can't stop at the first caption, since an object later in the list may still lie over
// it and turn the answer to false. A disabled or hidden object, or one whose mask misses the
// point, leaves the point to the caption.
bool TspSkinForm::isCaptionObjectAt(TPoint P) const
{
    // A caption may lie under the frame's buttons and menu items (a skin's caption spans the
    // whole band so that every free part of it moves the window): what lies over it takes the
    // point.
    bool caption = false;
    for (TspActiveSkinObject* o : ObjectList) {
        if (!ObjectMatchesRollUpState(o->RollUp) || !FramePtIn(o->ObjectRect, P))
            continue;
        if (dynamic_cast<TspSkinCaptionObject*>(o))
            caption = true;
        else if (o->Enabled && o->Visible && o->PointInMask(P.X - o->ObjectRect.Left, P.Y - o->ObjectRect.Top))
            return false;
    }
    return caption;
}

bool TspSkinForm::PointInFrameMask(TPoint P) const
{
    // The frame's shape is kept as four strips around this solid rectangle. Top and bottom strips
    // are read with the window's X, side strips with Y counted from M.Top. With M = (10, 20, 190,
    // 180), the point (195, 50) reads RMRight at (5, 30).
    const TRect& M = NewMaskRectArea;
    if (FramePtIn(M, P))
        return true;
    if (P.Y <= M.Top)
        return stripPixelIs(RMTop, P.X, P.Y, BlackColor);
    if (P.Y < M.Bottom) {
        // Points inside M have already returned, so at this height an X beyond M.Left can only be
        // on the right-hand side.
        if (P.X > M.Left)
            return stripPixelIs(RMRight, P.X - M.Right, P.Y - M.Top, BlackColor);
        return stripPixelIs(RMLeft, P.X, P.Y - M.Top, BlackColor);
    }
    return stripPixelIs(RMBottom, P.X, P.Y - M.Bottom, BlackColor);
}

int TspSkinForm::SkinHitTest(TPoint P)
{
    TCustomForm* f = form();
    const int W = f ? f->Width() : FFormWidth, H = f ? f->Height() : FFormHeight;
    // The answer for a point that sizes nothing. The client area wins over a caption lying under
    // it, and 19 is left for frame points that belong to neither.
    const auto inner = [&] { return FramePtIn(NewClRect, P) ? HTCLIENT : isCaptionObjectAt(P) ? HTCAPTION : 19; };
    // A rolled-up or minimised window is a caption bar: it moves, it is never sized.
    if (FRollUpState || FWindowState == wsMinimized)
        return isCaptionObjectAt(P) ? HTCAPTION : 19;
    // A hot button or menu item near the border keeps the point, so pressing it doesn't start
    // sizing. The test is dropped while FSizeMove is set.
    if (ActiveObject != -1 && !isCaptionObjectAt(P) && !FramePtIn(NewClRect, P) && !FSizeMove)
        return 19;
    if (FWindowState == wsMaximized || !FSizeable)
        return inner();
    const int BW = FSD ? FSD->BorderW : 0;
    // If a point BW away in one of the four directions falls outside the window's shape, P is near
    // the edge. With BW = 4 and an unmasked width of 300, X = 297 probes 301 and is near; X = 290
    // probes 294 and is not.
    const TPoint probes[4] = {Point(P.X - BW, P.Y), Point(P.X, P.Y - BW), Point(P.X + BW, P.Y), Point(P.X, P.Y + BW)};
    bool nearEdge = false;
    const bool masked = FSD && FSD->FMask && !FSD->FMask->Empty();
    if (!masked) {
        for (const TPoint& q : probes)
            nearEdge = nearEdge || !FramePtIn(Rect(0, 0, W, H), q);
    } else if (!FramePtIn(NewMaskRectArea, P)) {
        for (const TPoint& q : probes)
            nearEdge = nearEdge || !PointInFrameMask(q);
    }
    if (!nearEdge)
        return inner();
    const int X = P.X, Y = P.Y;
    // Corners are tested before the sides, each reaching outwards from its hit-test point: with
    // NewHitTestLTPoint at (12, 12), an edge point (5, 8) gives HTTOPLEFT. The sides below then
    // cover just the stretch between two corner points, and a point in none of these bands is
    // answered by inner().
    if (NewHitTestLTPoint.X >= X && NewHitTestLTPoint.Y >= Y) return HTTOPLEFT;
    if (X >= NewHitTestRTPoint.X && NewHitTestRTPoint.Y >= Y) return HTTOPRIGHT;
    if (NewHitTestLBPoint.X >= X && Y >= NewHitTestLBPoint.Y) return HTBOTTOMLEFT;
    if (X >= NewHitTestRBPoint.X && Y >= NewHitTestRBPoint.Y) return HTBOTTOMRIGHT;
    if (FramePtIn(Rect(NewHitTestLTPoint.X, 0, NewHitTestRTPoint.X, NewClRect.Top), P)) return HTTOP;
    if (FramePtIn(Rect(NewHitTestLBPoint.X, NewClRect.Bottom, NewHitTestRBPoint.X, H), P)) return HTBOTTOM;
    if (FramePtIn(Rect(0, NewHitTestLTPoint.Y, NewClRect.Left, NewHitTestLBPoint.Y), P)) return HTLEFT;
    if (FramePtIn(Rect(NewClRect.Right, NewHitTestRTPoint.Y, W, NewHitTestRBPoint.Y), P)) return HTRIGHT;
    return inner();
}

int TspSkinForm::DefaultHitTest(TPoint P)
{
    TCustomForm* f = form();
    const int W = f ? f->Width() : FFormWidth, H = f ? f->Height() : FFormHeight;
    const int X = P.X, Y = P.Y;
    // Sizing edges exist for a normal, unrolled, sizeable window; in other states even the
    // outermost pixels go on to the caption and client tests. Corners come before sides, because a
    // corner point also meets both side conditions.
    if (FWindowState == wsNormal && !FRollUpState && FSizeable) {
        if (ActiveObject != -1) return 19;
        if (X <= 2 && Y <= 2) return HTTOPLEFT;
        if (X >= W - 2 && Y <= 2) return HTTOPRIGHT;
        if (X <= 2 && Y >= H - 2) return HTBOTTOMLEFT;
        if (X >= W - 2 && Y >= H - 2) return HTBOTTOMRIGHT;
        if (X <= 2) return HTLEFT;
        if (Y <= 2) return HTTOP;
        if (X >= W - 2) return HTRIGHT;
        if (Y >= H - 2) return HTBOTTOM;
    }
    TRect cap;
    GetDefCaptionRect(cap);
    if (FramePtIn(cap, P))
        return HTCAPTION;
    // The client area of the built-in frame starts below the caption, inside a border of 3 pixels.
    // ScreenRect in the frame objects uses the same 3 and caption height, so they have to change
    // together.
    if (FramePtIn(Rect(3, DefCaptionHeight() + 3, W - 3, H - 3), P))
        return HTCLIENT;
    return 19;
}

int TspSkinForm::ClientHitTest(TPoint P)
{
    if (!FSizeable || FWindowState == wsMaximized || FRollUpState || ActiveObject != -1 || !hasSkinFrame())
        return HTCLIENT;
    // The size grip is tested first because it may lie well inside the client area, where
    // SkinHitTest would answer HTCLIENT.
    if (!FrameRectEmpty(FSizeGripArea) && FramePtIn(FSizeGripArea, P))
        return HTBOTTOMRIGHT;
    const int hit = SkinHitTest(P);
    // Sizing codes pass through, but caption and frame points become HTCLIENT. The mouse then
    // arrives as client messages, and FrameMouseDown does the dragging and the objects itself.
    return hit == HTCAPTION || hit == 19 ? HTCLIENT : hit;
}

// Turns a screen point into one counted from the window's top left corner, changing P in place.
// Without a form P stays as it was.
void TspSkinForm::PointToFrame(TPoint& P)
{
    TCustomForm* f = form();
    if (!f)
        return;
    // A window inside another (an MDI child) is placed by its parent: its frame's screen origin.
    TRect r;
    if (f->Parent() && f->HandleAllocated() && GetWindowRect(f->Handle(), r)) {
        P.X -= r.Left;
        P.Y -= r.Top;
        return;
    }
    P.X -= f->Left();
    P.Y -= f->Top();
}

void TspSkinForm::UpdateActiveObject(int X, int Y, bool CanActivate)
{
    TCustomForm* f = form();
    // A preview only shows the frame: nothing on it lights up.
    if (ObjectList.isEmpty() || !(GetFormActive() || !FSupportNCArea) || FSizeMove || PreviewMode
        || (f && f->BorderStyle() == bsNone && FSupportNCArea) || isMaximizedMDIChild())
        return;
    // The hot object is held as an index, so the old one is kept here to send it a leave once the
    // new one is known.
    OldActiveObject = ActiveObject;
    // The first object under the point; a caption only where no other object lies over it (as
    // in the hit test).
    int found = -1, caption = -1;
    for (int i = 0; i < ObjectList.size(); ++i) {
        TspActiveSkinObject* o = ObjectList[i];
        if (ObjectMatchesRollUpState(o->RollUp) && o->Enabled && o->Visible && FramePtIn(o->ObjectRect, Point(X, Y))
            && o->PointInMask(X - o->ObjectRect.Left, Y - o->ObjectRect.Top)) {
            if (!dynamic_cast<TspSkinCaptionObject*>(o)) {
                found = i;
                break;
            }
            if (caption == -1)
                caption = i;
        }
    }
    if (found == -1)
        found = caption;
    ActiveObject = found != -1 && CanActivate ? found : -1;
    // While a pressed object holds the mouse, no other object lights up. With object 2 captured,
    // moving over object 5 gives -1, and moving back over 2 makes it active again.
    if (MouseCaptureObject != -1 && MouseCaptureObject != found && found != -1)
        ActiveObject = -1;
    // The indexes may outlive the list they were taken from, as a skin change rebuilds the
    // objects. They are checked before they reach into ObjectList.
    if (ActiveObject >= ObjectList.size()) ActiveObject = -1;
    if (MouseCaptureObject >= ObjectList.size()) MouseCaptureObject = -1;
    if (OldActiveObject >= ObjectList.size()) OldActiveObject = -1;
    if (ActiveObject == OldActiveObject)
        return;
    const bool hints = FShowObjectHint && FSkinHint;
    // The leave must come before the enter: both objects may put their glow on the same layer
    // manager, and a late hide would take away the new object's glow.
    if (OldActiveObject != -1) {
        TspActiveSkinObject* o = ObjectList[OldActiveObject];
        if (o->Enabled && o->Visible)
            o->MouseLeave();
        if (hints && o->Enabled && o->Visible && !o->Hint.isEmpty())
            FSkinHint->HideHint();
    }
    if (ActiveObject != -1) {
        TspActiveSkinObject* o = ObjectList[ActiveObject];
        if (o->Enabled && o->Visible) {
            // The enter may choose the hint (a caption button's restore hint).
            o->MouseEnter();
            if (hints && GetFormActive() && !o->Hint.isEmpty())
                FSkinHint->ActivateHint2(o->Hint);
        }
    }
    if (FUseSkinCursors)
        UpdateSkinCursor();
}

void TspSkinForm::UpdateSkinCursor()
{
    TCustomForm* f = form();
    if (!f || !FSD)
        return;
    // The active object's own cursor goes before the skin's general one, and -1 means none is set.
    // Index 2 with a StartCursorIndex of 10 gives cursor 12.
    int index = FSD->CursorIndex;
    if (ActiveObject >= 0 && ActiveObject < ObjectList.size() && ObjectList[ActiveObject]->CursorIndex != -1)
        index = ObjectList[ActiveObject]->CursorIndex;
    const TCursor c = index == -1 ? crDefault : TCursor(index + FSD->StartCursorIndex);
    if (f->Cursor() != c)
        static_cast<TControl*>(f)->SetCursor(c);
}

void TspSkinForm::ResetObjectStates()
{
    // States are set directly, with no redraw and no leave events, so the caller has to repaint.
    // Caption objects keep their state.
    for (TspActiveSkinObject* o : ObjectList) {
        if (auto* a = dynamic_cast<TspSkinAnimateObject*>(o)) {
            a->FMouseIn = false;
            a->Active = false;
            a->FFrame = 1;
        } else if (!dynamic_cast<TspSkinCaptionObject*>(o)) {
            o->Active = false;
            o->FMouseIn = false;
            o->SetMorphKf(0);
        }
    }
}

void TspSkinForm::FrameMouseDown(TMouseButton Button, int X, int Y)
{
    if (!FSupportNCArea) {
        FIsDragging = false;
        UpdateActiveObject(X, Y, true);
        if (ActiveObject != -1) {
            // The pressed object is remembered by index, so FrameMouseMove and FrameMouseUp reach
            // it even when the pointer has moved off it.
            MouseCaptureObject = ActiveObject;
            ObjectList[ActiveObject]->MouseDown(X, Y, Button);
        } else if (Button == mbLeft && FWindowState != wsMaximized && FDraggAble) {
            StartDragging(X, Y);
        }
        return;
    }
    UpdateActiveObject(X, Y, true);
    if (ActiveObject == -1)
        return;
    TspActiveSkinObject* o = ObjectList[ActiveObject];
    // A caption takes no mouse capture. FrameMouseUp makes the same test before ReleaseCapture, so
    // the two conditions must stay alike.
    if (!dynamic_cast<TspSkinCaptionObject*>(o))
        if (TCustomForm* f = form())
            SetCapture(f->Handle());
    MouseCaptureObject = ActiveObject;
    o->MouseDown(X, Y, Button);
}

void TspSkinForm::FrameMouseUp(TMouseButton Button, int X, int Y)
{
    if (!FSupportNCArea)
        StopDragging();
    if (MouseCaptureObject >= ObjectList.size())
        MouseCaptureObject = -1;
    if (MouseCaptureObject != -1) {
        TspActiveSkinObject* o = ObjectList[MouseCaptureObject];
        if (FSupportNCArea && !dynamic_cast<TspSkinCaptionObject*>(o))
            ReleaseCapture();
        // Cleared before the call, because the object's MouseUp may run a command that calls
        // UpdateActiveObject or rebuilds ObjectList. For the same reason o isn't touched after it.
        MouseCaptureObject = -1;
        o->MouseUp(X, Y, Button);
    }
    MouseCaptureObject = -1;
}

void TspSkinForm::FrameMouseMove(int X, int Y)
{
    if (!FSupportNCArea && FIsDragging)
        return;
    // A pressed object gets the moves before the one under the pointer.
    const int i = MouseCaptureObject != -1 ? MouseCaptureObject : ActiveObject;
    if (i >= 0 && i < ObjectList.size())
        ObjectList[i]->MouseMove(X, Y);
}

void TspSkinForm::FrameDblClick()
{
    if (ActiveObject >= 0 && ActiveObject < ObjectList.size())
        ObjectList[ActiveObject]->DblClick();
}
