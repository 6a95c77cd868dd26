// Painting of a skinned window's frame: the built-in frame (caption stripes, caption text, the
// caption buttons) and the skin frame (four border images around the client area).
#include "Components/skin/SkinForm.h"
#include "Components/skin/spEffBmp.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/BiDi.h"
#include <QPainter>

namespace {
// A DC of the window for the whole non-client paint, given back at the end when taken here.
struct FrameDC {
    HWND Wnd = nullptr;
    HDC DC = nullptr;
    bool Own = false;
    // A DC passed from outside stays the caller's: Own remains false, so the destructor won't
    // release it. With no window and no external DC, DC stays null, and the painters check for
    // that before drawing.
    FrameDC(HWND w, HDC external, bool useExternal) : Wnd(w)
    {
        if (useExternal) {
            DC = external;
        } else if (w) {
            DC = GetWindowDC(w);
            Own = true;
        }
    }
    ~FrameDC()
    {
        if (Own && DC)
            ReleaseDC(Wnd, DC);
    }
    FrameDC(const FrameDC&) = delete;
    FrameDC& operator=(const FrameDC&) = delete;
};

// Draws a one-pixel frame just inside R. LineTo leaves out its end pixel, so the last line runs on
// to R.Left - 1; otherwise the bottom left corner would keep the TopLeft colour.
void edge3D(TCanvas* C, TRect R, TColor TopLeft, TColor BottomRight)
{
    C->Pen()->SetColor(TopLeft);
    C->MoveTo(R.Left, R.Bottom - 1);
    C->LineTo(R.Left, R.Top);
    C->LineTo(R.Right - 1, R.Top);
    C->Pen()->SetColor(BottomRight);
    C->LineTo(R.Right - 1, R.Bottom - 1);
    C->LineTo(R.Left - 1, R.Bottom - 1);
}

// Hidden buttons are passed over, so they take no place in the caption layout. The first match in
// list order wins.
TspSkinStdButtonObject* findDefButton(const QList<TspActiveSkinObject*>& L, TStdCommand C)
{
    for (TspActiveSkinObject* o : L)
        if (auto* b = dynamic_cast<TspSkinStdButtonObject*>(o); b && b->Command == C && b->Visible && b->SkinRectInAPicture)
            return b;
    return nullptr;
}
}  // namespace

// Lays out the built-in caption in frame coordinates, inside the three-pixel border. An empty
// ObjectList leaves NewDefCaptionRect untouched, which is why GetDefCaptionRect fills it in
// beforehand.
void TspSkinForm::CalcDefRects()
{
    if (ObjectList.isEmpty())
        return;
    const int size = DefButtonSize();
    NewDefCaptionRect = Rect(3, 3, FFormWidth - 3, DefCaptionHeight());
    int X = FFormWidth - 3;
    // Buttons are packed from the right edge in this order, and one that isn't found leaves no
    // gap. With a form width of 300 and a size of 18, the close button gets 279..297, the next one
    // found gets 261..279, and the caption then ends at 261.
    for (TStdCommand c : {cmClose, cmMaximize, cmMinimize, cmRollUp, cmMinimizeToTray})
        if (TspSkinStdButtonObject* b = findDefButton(ObjectList, c)) {
            b->ObjectRect = Rect(X - size, 4, X, 4 + size);
            X -= size;
        }
    NewDefCaptionRect.Right = X;
    if (TspSkinStdButtonObject* sys = findDefButton(ObjectList, cmSysMenu)) {
        const TPoint icon = GetSmallIconSize();
        const int w = FShowIcon ? icon.X : size, h = FShowIcon ? icon.Y : size;
        sys->ObjectRect = Rect(3, 4, 3 + w, 4 + h);
        NewDefCaptionRect.Left = 3 + w;
    }
}

void TspSkinForm::GetDefCaptionRect(TRect& R)
{
    if (TCustomForm* f = form()) {
        if (FFormWidth == 0) FFormWidth = f->Width();
        if (FFormHeight == 0) FFormHeight = f->Height();
    }
    if (ObjectList.isEmpty())
        NewDefCaptionRect = Rect(3, 3, FFormWidth - 3, DefCaptionHeight());
    CalcDefRects();
    R = NewDefCaptionRect;
}

void TspSkinForm::PaintNCDefault(HDC DC, bool AUseExternalDC)
{
    if (FSD && FSD->ChangeSkinDataProcess)
        return;
    TCustomForm* f = form();
    if (!f)
        return;
    // Zero means the size hasn't been recorded yet, so it is taken from the form.
    if (FFormWidth == 0) FFormWidth = f->Width();
    if (FFormHeight == 0) FFormHeight = f->Height();
    // The buttons are made on the first paint that needs them, and before CalcDefRects, which does
    // nothing for an empty list.
    if (ObjectList.isEmpty() && !CanPaintSkinFrame())
        CreateDefaultCaptionButtons();
    CalcDefRects();
    const int capH = DefCaptionHeight();
    const int bw = FFormWidth - 6;
    if (bw <= 0 || capH <= 0)
        return;
    // The caption is composed off screen and copied in one go. Pixel (0, 0) of this bitmap is
    // frame point (3, 3), so frame coordinates need 3 subtracted on both axes.
    TBitmap bmp(bw, capH);
    TCanvas* c = bmp.Canvas();
    c->Brush()->SetColor(clBtnFace);
    c->FillRect(Rect(0, 0, bw, capH));
    const int L = NewDefCaptionRect.Left - 3;
    // G is 3 less than the space right of the caption, because Right is still in frame
    // coordinates. With a width of 300 and Right at 243, bw is 294 and G is 51; bw - G - 3 gives
    // 240, the caption's right edge in the bitmap.
    const int G = bw - NewDefCaptionRect.Right;
    for (int y = 2; y <= capH - 4; ++y) {
        c->Pen()->SetColor((y - 2) % 2 == 0 ? clBtnHighlight : clBtnShadow);
        c->MoveTo(L + 2, y);
        c->LineTo(bw - G - 6, y);
    }
    const bool active = GetFormActive();
    c->Font()->Assign(active ? FDefCaptionFont : FDefInActiveCaptionFont);
    String text = FormCaptionText();
    // A handler replaces only the text: the stripes are already drawn, and the buttons still go on
    // top afterwards.
    if (OnCaptionPaint) {
        OnCaptionPaint(c, Rect(L, 0, bw - G - 3, capH), active);
    } else if (!text.isEmpty()) {
        FitWideTextToWidth(c, text, bw - L - G);
        const int tw = GetWideTextWidth(c, text), th = GetWideTextHeight(c, text);
        const int x = L + (bw - L - G) / 2 - (tw + 5) / 2;
        const int y = capH / 2 - th / 2;
        TRect r = Rect(x, y, x, y);
        DrawWideText(c, text, r, DT_CALCRECT);
        // Clears a two-pixel margin around the measured text so that the stripes stop short of it.
        // The clear brush then keeps the text from painting its own background.
        c->Brush()->SetColor(clBtnFace);
        c->FillRect(Rect(r.Left - 2, r.Top - 2, r.Right + 2, r.Bottom + 2));
        c->Brush()->SetStyle(bsClear);
        // The caption reads in the order of the form.
        DrawWideText(c, text, r, DrawTextBiDiModeFlags(form(), DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX));
        c->Brush()->SetStyle(bsSolid);
    }
    for (TspActiveSkinObject* o : ObjectList) {
        if (!o->Visible)
            continue;
        // Objects draw at ObjectRect, so it is moved into bitmap coordinates for the call and
        // moved back, since hit-testing needs frame coordinates.
        o->ObjectRect = FrameOffset(o->ObjectRect, -3, -3);
        o->Draw(c, false);
        o->ObjectRect = FrameOffset(o->ObjectRect, 3, 3);
    }
    FrameDC fdc(f->HandleAllocated() ? f->Handle() : nullptr, DC, AUseExternalDC);
    if (!fdc.DC)
        return;
    // The DC may belong to the caller, so the clipping set here has to be undone by the RestoreDC
    // at the end.
    SaveDC(fdc.DC);
    ExcludeClipRect(fdc.DC, 3, capH + 3, FFormWidth - 3, FFormHeight - 3);
    TCanvas wc;
    wc.SetHandle(fdc.DC);
    wc.Draw(3, 3, &bmp);
    TRect R = Rect(0, 0, FFormWidth, FFormHeight);
    // Three nested one-pixel frames, from the outside in, fill the border of 3 that the rest of
    // the layout assumes.
    const TColor frames[3][2] = {{cl3DLight, cl3DDkShadow}, {clBtnHighlight, clBtnShadow}, {clBtnFace, clBtnFace}};
    for (const auto& fr : frames) {
        edge3D(&wc, R, fr[0], fr[1]);
        R = Rect(R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1);
    }
    wc.SetHandle(nullptr);
    RestoreDC(fdc.DC, -1);
}

void TspSkinForm::PaintNCSkin(HDC DC, bool AUseExternalDC)
{
    if (!CanPaintSkinFrame())
        return;
    TCustomForm* f = form();
    if (!f)
        return;
    if (FFormWidth == 0) FFormWidth = f->Width();
    if (FFormHeight == 0) FFormHeight = f->Height();
    if (FFormWidth < GetMinWidth() || FFormHeight < GetMinHeight())
        return;
    // The strip sizes below come from NewClRect and the objects draw at their ObjectRect, so both
    // must be up to date before anything is composed.
    CalcFrameRects();
    ArrangeObjects();
    const TspSkinData& S = *FSD;
    const bool active = GetFormActive();
    TBitmap* src = (!active && S.FInActivePicture && !S.FInActivePicture->Empty()) ? S.FInActivePicture : S.FPicture;
    TBitmap top, left, right, bottom;
    // Equals NewClRect.Bottom - NewClRect.Top. The top and bottom strips span the full width and
    // own the corners; the side strips only fill the height between them.
    const int sideH = FFormHeight - NewClRect.Top - (FFormHeight - NewClRect.Bottom);
    top.SetSize(FFormWidth, NewClRect.Top);
    bottom.SetSize(FFormWidth, FFormHeight - NewClRect.Bottom);
    left.SetSize(NewClRect.Left, sideH);
    right.SetSize(FFormWidth - NewClRect.Right, sideH);
    // A picture's cache key changes with any change of its pixels.
    const qint64 pictureKey = src->ToImage().cacheKey();
    // Together with the picture key, this holds the inputs the strips are built from. A new
    // argument to CreateSkinBorderImages that affects the result must be added here too, or a
    // stale strip would be reused.
    const std::array<int, 30> geometry{S.LTPoint.X, S.LTPoint.Y, S.RTPoint.X, S.RTPoint.Y, S.LBPoint.X, S.LBPoint.Y,
                                       S.RBPoint.X, S.RBPoint.Y, S.ClRect.Left, S.ClRect.Top, S.ClRect.Right,
                                       S.ClRect.Bottom, NewLTPoint.X, NewLTPoint.Y, NewRTPoint.X, NewRTPoint.Y,
                                       NewLBPoint.X, NewLBPoint.Y, NewRBPoint.X, NewRBPoint.Y, NewClRect.Left,
                                       NewClRect.Top, NewClRect.Right, NewClRect.Bottom, FFormWidth, FFormHeight,
                                       S.LeftStretch, S.TopStretch, S.RightStretch, S.BottomStretch};
    if (FBorderStrips.PictureKey == pictureKey && FBorderStrips.Geometry == geometry) {
        top.Image() = FBorderStrips.Top;
        left.Image() = FBorderStrips.Left;
        right.Image() = FBorderStrips.Right;
        bottom.Image() = FBorderStrips.Bottom;
    } else {
        CreateSkinBorderImages(S.LTPoint, S.RTPoint, S.LBPoint, S.RBPoint, S.ClRect, NewLTPoint, NewRTPoint, NewLBPoint,
                               NewRBPoint, NewClRect, &top, &left, &right, &bottom, src,
                               Rect(0, 0, src->Width(), src->Height()), FFormWidth, FFormHeight, S.LeftStretch,
                               S.TopStretch, S.RightStretch, S.BottomStretch);
        // Stored before any object draws, because the cache must hold bare borders; the objects
        // are drawn again on each paint.
        FBorderStrips = {pictureKey, geometry, top.Image(), left.Image(), right.Image(), bottom.Image()};
    }
    // Main-menu items first, into the border their rectangle lies in; in the bottom border they
    // shift themselves.
    for (TspActiveSkinObject* o : ObjectList)
        if (dynamic_cast<TspSkinMainMenuItem*>(o) && o->Visible) {
            TBitmap* into = NewMainMenuRect.Top <= NewClRect.Top ? &top : &bottom;
            if (!into->Empty())
                o->Draw(into->Canvas(), false);
        }
    for (TspActiveSkinObject* o : ObjectList) {
        if (!ObjectMatchesRollUpState(o->RollUp) || !o->Visible || dynamic_cast<TspSkinMainMenuItem*>(o))
            continue;
        // The top strip shares the frame's origin, so no shift is needed. Any other object is
        // treated as lying in the bottom strip: with NewClRect.Bottom at 392, a top of 394 becomes
        // 2.
        if (o->ObjectRect.Bottom <= NewClRect.Top) {
            if (!top.Empty())
                o->Draw(top.Canvas(), false);
        } else if (!bottom.Empty()) {
            const TRect keep = o->ObjectRect;
            o->ObjectRect = FrameOffset(o->ObjectRect, 0, -NewClRect.Bottom);
            o->Draw(bottom.Canvas(), false);
            o->ObjectRect = keep;
        }
    }
    FrameDC fdc(f->HandleAllocated() ? f->Handle() : nullptr, DC, AUseExternalDC);
    if (!fdc.DC)
        return;
    SaveDC(fdc.DC);
    if (NewClRect.Bottom > NewClRect.Top)
        ExcludeClipRect(fdc.DC, NewClRect.Left, NewClRect.Top, NewClRect.Right, NewClRect.Bottom);
    TCanvas wc;
    wc.SetHandle(fdc.DC);
    const TPoint places[4] = {Point(0, 0), Point(0, top.Height()), Point(FFormWidth - right.Width(), top.Height()),
                              Point(0, FFormHeight - bottom.Height())};
    TBitmap* images[4] = {&top, &left, &right, &bottom};
    // The effect is applied after the objects are drawn, so it covers them as well as the border.
    // It isn't part of the cached strips, so activating the form needs no rebuild on its account.
    const bool effect = !active && S.AutoRenderingInActiveImage;
    for (int i = 0; i < 4; ++i) {
        TBitmap* b = images[i];
        if (b->Empty())
            continue;
        if (!effect) {
            wc.Draw(places[i].X, places[i].Y, b);
            continue;
        }
        TspEffectBmp e(b);
        ApplyInActiveEffect(e, S.InActiveEffect);
        e.Draw(fdc.DC, places[i].X, places[i].Y);
    }
    wc.SetHandle(nullptr);
    RestoreDC(fdc.DC, -1);
}

// Repaints a single object straight onto the window, without composing the border strips. It
// passes UpDate as true, where the full frame paints pass false.
void TspSkinForm::DrawSkinObject(TspActiveSkinObject* AObject)
{
    if (!AObject || !ObjectMatchesRollUpState(AObject->RollUp))
        return;
    TCustomForm* f = form();
    if (!f || !f->HandleAllocated() || !FSkinnableForm)
        return;
    // In these two cases the window has no frame of its own to draw on.
    if (FSupportNCArea && (f->BorderStyle() == bsNone || isMaximizedMDIChild()))
        return;
    // On the window's frame, or on the client's surface when the frame lies in the client area.
    HDC dc = FSupportNCArea ? GetWindowDC(f->Handle()) : GetDC(f->Handle());
    TCanvas c;
    c.SetHandle(dc);
    AObject->Draw(&c, true);
    c.SetHandle(nullptr);
    ReleaseDC(f->Handle(), dc);
}
