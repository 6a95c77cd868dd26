// A skinned window whose skin is painted into its client area (SupportNCArea off): the window has
// no non-client area; the whole frame picture, composed for the window's size, is its background,
// and the frame is hit-tested there. The caption moves the window by dragging it here (not
// through the platform's move loop); the borders size it through the platform's size loop (the
// hit test answers the sizing codes); the caption buttons take the client mouse messages.
#include "Components/skin/SkinForm.h"
#include "Components/skin/spUtils.h"

namespace {
bool usableSkin(const TspSkinData* SD) { return SD && !SD->Empty && SD->FPicture && !SD->FPicture->Empty(); }

// The skin's frame can grow: its corner points differ in both directions.
bool stretchableFrame(const TspSkinData& S) { return S.RBPoint.X != S.LTPoint.X && S.RBPoint.Y != S.LTPoint.Y; }

// Client points of the mouse messages: the low and high words, unsigned.
int clientX(LPARAM L) { return int(L & 0xFFFF); }
int clientY(LPARAM L) { return int((L >> 16) & 0xFFFF); }
}  // namespace

void TspSkinForm::SetSupportNCArea(bool v)
{
    if (v == FSupportNCArea)
        return;
    FSupportNCArea = v;
    FIsDragging = false;
    MouseIn = false;
    ActiveObject = OldActiveObject = MouseCaptureObject = -1;
    // The built-in caption buttons belong to the built-in frame; it makes them anew when it
    // paints again.
    if (!usableSkin(FSD))
        ClearObjects();
    refreshFrame();
}

bool TspSkinForm::clientAreaMessage(TMessage& m)
{
    TCustomForm* f = form();
    const bool skin = usableSkin(FSD);
    switch (m.Msg) {
    case WM_NCHITTEST: {
        if (!skin) {
            callOld(m);
            return true;
        }
        TPoint p = Point(XFromLParam(m.LParam), YFromLParam(m.LParam));
        ScreenToClient(f->Handle(), p);
        if (!MouseIn) {
            MouseIn = true;
            UpdateActiveObject(p.X, p.Y, true);
            SetTimer(f->Handle(), MouseTimerId, 50);
        }
        m.Result = ClientHitTest(p);
        return true;
    }
    case WM_TIMER:
        if (m.WParam != MouseTimerId)
            return false;
        clientMouseTimerTick();
        return true;
    case WM_ERASEBKGND: {
        auto* dc = reinterpret_cast<HDC>(m.WParam);
        if (!dc || f->FormStyle() == fsMDIForm)
            return false;
        Paint(dc);
        m.Result = 1;
        return true;
    }
    case WM_SHOWWINDOW:
        // Laid out for the size it shows at; the show itself goes on as in the other mode.
        if (m.WParam != 0 && skin) {
            FFormWidth = f->Width();
            FFormHeight = f->Height();
            ApplyFrameGeometry(true);
        }
        return false;
    case WM_SIZE:
        callOld(m);
        FFormWidth = f->Width();
        FFormHeight = f->Height();
        HMagnetized = VMagnetized = HMagnetized2 = VMagnetized2 = false;
        if (skin && !FRollUpState) {
            const bool stretch = stretchableFrame(*FSD);
            if (stretch || (f->ClientWidth() == FSD->FPicture->Width() && f->ClientHeight() == FSD->FPicture->Height())) {
                if (CanShowLayerBorder())
                    FBorderLayer->SetBoundsWithForm();
                ApplyFrameGeometry(stretch);
            }
            // Controls in named areas of the skin move and size with it (the window's new size is
            // known only here).
            if (!AreaList.isEmpty()) {
                CalcFrameRects();
                PlaceAreaControls();
            }
        }
        return true;
    case WM_MOUSEMOVE:
        callOld(m);
        FrameMouseMove(clientX(m.LParam), clientY(m.LParam));
        if (FIsDragging)
            dragStep();
        return true;
    case WM_LBUTTONDOWN:
        callOld(m);
        GetCursorPos(FOnMouseDownCoord);
        FrameMouseDown(mbLeft, clientX(m.LParam), clientY(m.LParam));
        return true;
    case WM_LBUTTONUP:
        callOld(m);
        FrameMouseUp(mbLeft, clientX(m.LParam), clientY(m.LParam));
        return true;
    case WM_LBUTTONDBLCLK:
        callOld(m);
        FrameMouseDown(mbLeft, clientX(m.LParam), clientY(m.LParam));
        FrameDblClick();
        CaptionDblClick();
        return true;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        callOld(m);
        FrameMouseDown(mbRight, clientX(m.LParam), clientY(m.LParam));
        return true;
    case WM_RBUTTONUP:
        callOld(m);
        FrameMouseUp(mbRight, clientX(m.LParam), clientY(m.LParam));
        return true;
    default:
        return false;
    }
}

void TspSkinForm::clientMouseTimerTick()
{
    TCustomForm* f = form();
    if (!f || !f->HandleAllocated())
        return;
    if (!usableSkin(FSD)) {
        KillTimer(f->Handle(), MouseTimerId);
        MouseIn = false;
        return;
    }
    if (!FIsDragging) {
        TPoint c;
        GetCursorPos(c);
        TPoint p = c;
        ScreenToClient(f->Handle(), p);
        if (WindowFromPoint(c) == f->Handle()) {
            UpdateActiveObject(p.X, p.Y, true);
        } else {
            UpdateActiveObject(-1, -1, false);
            MouseIn = false;
            KillTimer(f->Handle(), MouseTimerId);
        }
    }
    if (FUseSkinCursors)
        UpdateSkinCursor();
}

void TspSkinForm::StartDragging(int X, int Y)
{
    TCustomForm* f = form();
    if (!f || !f->HandleAllocated())
        return;
    TPoint p = Point(X, Y);
    ClientToScreen(f->Handle(), p);
    FIsDragging = true;
    FOldX = p.X;
    FOldY = p.Y;
}

void TspSkinForm::dragStep()
{
    TCustomForm* f = form();
    if (!f)
        return;
    TPoint c;
    GetCursorPos(c);
    if (c.X == FOldX && c.Y == FOldY)
        return;
    int left = f->Left() + c.X - FOldX, top = f->Top() + c.Y - FOldY;
    if (FMagnetic)
        ApplyMagnetism(left, top, f->Width(), f->Height());
    f->SetBounds(left, top, f->Width(), f->Height());
    FOldX = c.X;
    FOldY = c.Y;
}

void TspSkinForm::CaptionDblClick()
{
    if (ActiveObject < 0 || ActiveObject >= ObjectList.size()
        || !dynamic_cast<TspSkinCaptionObject*>(ObjectList[ActiveObject]))
        return;
    // The press of the double click began a drag on the caption: a window that has just changed
    // its state does not follow the cursor until the release.
    StopDragging();
    if (FRollUpState)
        SetRollUpState(false);
    else if (FSizeable)
        SetWindowState(FWindowState == wsNormal ? wsMaximized : wsNormal);
    else
        SetRollUpState(true);
}

void TspSkinForm::Paint(HDC DC)
{
    TCustomForm* f = form();
    if (!f || !DC)
        return;
    if (FFormWidth == 0) FFormWidth = f->Width();
    if (FFormHeight == 0) FFormHeight = f->Height();
    TCanvas c;
    c.SetHandle(DC);
    if (!usableSkin(FSD)) {
        c.Brush()->SetColor(clBtnFace);
        c.Pen()->SetColor(clBlack);
        c.Rectangle(0, 0, f->ClientWidth(), f->ClientHeight());
        c.SetHandle(nullptr);
        return;
    }
    const TspSkinData& S = *FSD;
    TBitmap image;
    TBitmap* rollUp = S.FRollUpPicture;
    if (FRollUpState && rollUp && !rollUp->Empty()) {
        if (S.RollUpLeftPoint.X < S.RollUpRightPoint.X)
            CreateHSkinStrip(S.RollUpLeftPoint.X, rollUp->Width() - S.RollUpRightPoint.X, &image, rollUp,
                             Rect(0, 0, rollUp->Width(), rollUp->Height()), FFormWidth, rollUp->Height(), false);
        else
            image.Assign(rollUp);
    } else if (S.LTPoint != Point(0, 0) || S.RBPoint != Point(0, 0)) {
        CalcFrameRects();
        CreateSkinImage(S.LTPoint, S.RTPoint, S.LBPoint, S.RBPoint, S.ClRect, NewLTPoint, NewRTPoint, NewLBPoint,
                        NewRBPoint, NewClRect, &image, S.FPicture, Rect(0, 0, S.FPicture->Width(), S.FPicture->Height()),
                        FFormWidth, FFormHeight, true, S.LeftStretch, S.TopStretch, S.RightStretch, S.BottomStretch,
                        S.StretchEffect, S.StretchType);
    } else {
        image.Assign(S.FPicture);
    }
    for (TspActiveSkinObject* o : ObjectList)
        if (o->RollUp == FRollUpState && o->Visible)
            o->Draw(image.Canvas(), false);
    if (FWindowState == wsNormal)
        drawSizeGrip(image.Canvas());
    c.Draw(0, 0, &image);
    c.SetHandle(nullptr);
}

void TspSkinForm::drawSizeGrip(TCanvas* C)
{
    // A skin without a size-grip area has no place for the gripper.
    if (FrameRectEmpty(FSizeGripArea))
        return;
    const int index = FSD->GetControlIndex(FSD->StatusBarName);
    auto* rec = index >= 0 ? dynamic_cast<TspDataSkinPanelControl*>(FSD->CtrlList[index]) : nullptr;
    if (!rec || FrameRectEmpty(rec->GripperRect) || rec->PictureIndex < 0
        || rec->PictureIndex >= FSD->FActivePictures.size())
        return;
    const TRect g = rec->GripperRect;
    TBitmap piece(RectWidth(g), RectHeight(g));
    piece.Canvas()->CopyRect(Rect(0, 0, piece.Width(), piece.Height()), FSD->FActivePictures[rec->PictureIndex]->Canvas(), g);
    if (rec->GripperTransparent) {
        piece.SetTransparentMode(tmFixed);
        piece.SetTransparentColor(rec->GripperTransparentColor);
        piece.SetTransparent(true);
    }
    C->Draw(FSizeGripArea.Left, FSizeGripArea.Top, &piece);
}
