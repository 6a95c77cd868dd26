/*
 * Draws a skin's outer frame around a form as up to four translucent windows, one per edge, and
 * lets the user size the form by dragging them. InitFrame binds the skin's frame record and builds
 * the source pictures. Show then cuts edge images for the wanted size, creates a window for each
 * edge that has pixels, pushes the images and places the windows. While FVisible is set, SetBounds
 * recuts the images for the same windows, and the move calls only place them again. Mouse messages
 * on an edge window go through GetHitMode, and mouseMoved resizes the form itself. FData belongs
 * to the skin data, so Notification drops the link when that data is destroyed.
 */
#include "Components/skin/spFormLayerBorder.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/spLayer.h"
#include "Components/skin/spUtils.h"
#include <QPainter>
#include <QWidget>
#include <cmath>

namespace {
// An index outside the list, such as the -1 that InitFrame treats as no picture, gives null.
// layerSource hands that null on when it is the mask that is absent.
TBitmap* pictureAt(TspSkinData* SD, int Index)
{
    if (!SD || Index < 0 || Index >= SD->FActivePictures.size())
        return nullptr;
    return SD->FActivePictures[Index];
}

// The picture with the alpha of its grey mask.
TspBitmap* layerSource(TspSkinData* SD, int Picture, int Mask)
{
    TBitmap* pic = pictureAt(SD, Picture);
    if (!pic || pic->Empty())
        return nullptr;
    // The caller owns this bitmap; the border deletes it in InitFrame or in its destructor.
    auto* b = new TspBitmap;
    MakeLayerImage(pic, pictureAt(SD, Mask), b);
    b->CheckingAlphaBlend();
    return b;
}

// Covers both an edge that was never made and one made with no area. Show creates windows only for
// edges that pass this test.
bool hasPixels(const std::unique_ptr<TspBitmap>& B) { return B && !B->Empty(); }
}  // namespace

// ---- TspFormLayerWindow ----

TspFormLayerWindow::TspFormLayerWindow(TComponent* AOwner) : TForm(AOwner)
{
    SetBorderStyle(bsNone);
}

// AOwner must not be null, since its FData is read here, while AForm may be. The TForm gets no
// owner, so the border has to delete the window itself, which freeWindows does.
TspFormLayerWindow::TspFormLayerWindow(TspFormLayerBorder* AOwner, TCustomForm* AForm, TspFormLayerBorderType AType)
    : TForm(nullptr), FForm(AForm), FLayerBorder(AOwner), BorderType(AType)
{
    SetBorderStyle(bsNone);
    // The edges of a stay-on-top form must be on top as well, or other windows could come between
    // them and the form.
    const bool onTop = AForm && AForm->FormStyle() == fsStayOnTop;
    SetFormStyle(onTop ? fsStayOnTop : fsNormal);
    QWidget* w = Handle();
    // With an empty BorderRect, InitFrame sets all four border sizes to 0 and there is nothing to
    // grab, so the mouse input goes to whatever lies below.
    const bool passThrough = !AOwner->FData || FrameRectEmpty(AOwner->FData->BorderRect);
    Qt::WindowFlags f = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
    if (onTop)
        f |= Qt::WindowStaysOnTopHint;
    if (passThrough)
        f |= Qt::WindowTransparentForInput;
    // Changing the flags of a Qt window hides it, so it needs a later show(), which place() makes.
    w->setWindowFlags(f);
    // Without this attribute, showing an edge could take the activation away from the form.
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->setAttribute(Qt::WA_TranslucentBackground);
    w->setAttribute(Qt::WA_TransparentForMouseEvents, passThrough);
    SetWindowLong(w, GWL_EXSTYLE, GetWindowLong(w, GWL_EXSTYLE) | WS_EX_LAYERED | (passThrough ? WS_EX_TRANSPARENT : 0u));
}

// Sizing needs a sizeable form in its normal state and not rolled up. Both the press and every
// mouse move ask, because the state can change between them.
bool TspFormLayerWindow::canSizeForm() const
{
    TspSkinForm* sf = FLayerBorder ? FLayerBorder->SF : nullptr;
    return sf && sf->IsSizeAble() && !sf->RollUpState() && sf->WindowState() == wsNormal;
}

// C is a screen point, compared with the form's bounds and the border sizes around them. Corners
// are tested before edges because the zones overlap: with the form at 100,100 and sizes of 5, the
// point 102,98 lies in both the top-left corner (95 to 103 each way) and the top edge, and the
// corner wins.
TspFormLayerBorderHit TspFormLayerWindow::GetHitMode(TPoint C) const
{
    if (!FForm || !FLayerBorder)
        return spflhNone;
    const TspFormLayerBorder& B = *FLayerBorder;
    const int L = FForm->Left(), T = FForm->Top(), W = FForm->Width(), H = FForm->Height();
    // The top and bottom windows can reach past the form's corner down or up its sides, so the
    // parts beside the form answer as left or right there.
    auto sides = [&]() {
        if (C.X < L && C.X >= L - B.LeftSize)
            return spflhLeft;
        if (C.X > L + W && C.X <= L + W + B.RightSize)
            return spflhRight;
        return spflhNone;
    };
    switch (BorderType) {
    // Only the outer limit is tested. If ClRect.Left is 10 and BorderRect.Left is 4, the window
    // starts 10 pixels left of the form but LeftSize is 6, so its outer 4 columns answer none.
    case spflLeft: return C.X >= L - B.LeftSize ? spflhLeft : spflhNone;
    case spflRight: return C.X <= L + W + B.RightSize ? spflhRight : spflhNone;
    case spflTop:
        if (FramePtIn(Rect(L - B.LeftSize, T - B.TopSize, L + 3, T + 3), C)) return spflhTopLeft;
        if (FramePtIn(Rect(L, T - B.TopSize, L + W, T), C)) return spflhTop;
        if (FramePtIn(Rect(L + W - 3, T - B.TopSize, L + W + B.RightSize, T + 3), C)) return spflhTopRight;
        return C.Y > T ? sides() : spflhNone;
    case spflBottom:
        if (FramePtIn(Rect(L - B.LeftSize, T + H - 3, L + 3, T + H + B.BottomSize), C)) return spflhBottomLeft;
        if (FramePtIn(Rect(L, T + H, L + W, T + H + B.BottomSize), C)) return spflhBottom;
        if (FramePtIn(Rect(L + W - 3, T + H - 3, L + W + B.RightSize, T + H + B.BottomSize), C)) return spflhBottomRight;
        return C.Y < T + H ? sides() : spflhNone;
    }
    return spflhNone;
}

void TspFormLayerWindow::WndProc(TMessage& Message)
{
    // Without HitTestEnable the presses and moves start no sizing and set no cursor, but the
    // activation is still refused.
    const bool hitTest = FLayerBorder && FLayerBorder->FData && FLayerBorder->FData->HitTestEnable;
    switch (Message.Msg) {
    case WM_MOUSEACTIVATE: {
        // The edge window itself never takes the activation; a press on a zone brings the form.
        Message.Result = MA_NOACTIVATE;
        if (hitTest && FForm) {
            TPoint c;
            GetCursorPos(c);
            FHitMode = GetHitMode(c);
            if (FHitMode != spflhNone && !FForm->Active()) {
                FForm->Show();
                FForm->BringToFront();
                if (FForm->HandleAllocated()) {
                    FForm->Handle()->raise();
                    FForm->Handle()->activateWindow();
                }
            }
        }
        return;
    }
    case WM_LBUTTONDOWN:
        TForm::WndProc(Message);
        if (hitTest && canSizeForm()) {
            TPoint c;
            GetCursorPos(c);
            // The zone is fixed at the press: while FDown is set, mouseMoved does not look up
            // FHitMode again, so the drag keeps its edge even when the cursor leaves it.
            FDown = GetHitMode(c) != spflhNone;
            FHitMode = GetHitMode(c);
            MousePos1 = MousePos2 = c;
        }
        return;
    case WM_LBUTTONUP:
        TForm::WndProc(Message);
        FDown = false;
        return;
    case WM_MOUSEMOVE:
        TForm::WndProc(Message);
        if (hitTest)
            mouseMoved();
        return;
    default:
        TForm::WndProc(Message);
    }
}

// Without a press this only picks the cursor for the zone. During a drag it applies the distance
// since the last move to the form's bounds.
void TspFormLayerWindow::mouseMoved()
{
    if (!canSizeForm()) {
        SetCursor(crDefault);
        return;
    }
    GetCursorPos(MousePos2);
    if (!FDown) {
        FHitMode = GetHitMode(MousePos2);
        // Indexed by the hit value, so the order must follow the hit enum: none, left, top, right,
        // bottom, then the four corners. A new enum value needs an entry here.
        static const TCursor cursors[] = {crDefault, crSizeWE, crSizeNS, crSizeWE, crSizeNS,
                                          crSizeNWSE, crSizeNESW, crSizeNESW, crSizeNWSE};
        SetCursor(cursors[FHitMode]);
        MousePos1 = MousePos2;
        return;
    }
    TspSkinForm* sf = FLayerBorder->SF;
    const int DX = MousePos2.X - MousePos1.X, DY = MousePos2.Y - MousePos1.Y;
    const int L = FForm->Left(), T = FForm->Top(), W = FForm->Width(), H = FForm->Height();
    // The maximum is applied last, so it wins if the two limits ever cross.
    auto clampW = [sf](int v) { return std::min(std::max(v, sf->GetMinWidth()), sf->GetMaxWidth()); };
    auto clampH = [sf](int v) { return std::min(std::max(v, sf->GetMinHeight()), sf->GetMaxHeight()); };
    int NW = W, NH = H, NL = L, NT = T;
    bool resize = false;
    switch (FHitMode) {
    case spflhLeft:
        NW = clampW(W - DX);
        // The left edge may move only if the right one stays put, which holds when the width was
        // not clamped. At width 200 with a move of 10 and a minimum of 195, NW is 195 and 10 + 195
        // is not 200, so the step is dropped instead of pushing the form along.
        resize = L + DX + NW == L + W && DX != 0 && NW != W;
        NL = L + DX;
        break;
    case spflhTop:
        NH = clampH(H - DY);
        resize = T + DY + NH == T + H && DY != 0 && NH != H;
        NT = T + DY;
        break;
    case spflhRight:
        NW = clampW(W + DX);
        // The origin does not move here, so a clamped width is still usable: 200 plus 30 with a
        // maximum of 220 gives 220.
        resize = DX != 0 && NW != W;
        break;
    case spflhBottom:
        NH = clampH(H + DY);
        resize = DY != 0 && NH != H;
        break;
    case spflhTopLeft:
        NW = clampW(W - DX);
        NH = clampH(H - DY);
        // Both the left and the top edge move, so neither size may have been clamped. The two
        // mixed corners below check only the direction whose origin moves.
        resize = L + DX + NW == L + W && T + DY + NH == T + H;
        NL = L + DX;
        NT = T + DY;
        break;
    case spflhTopRight:
        NW = clampW(W + DX);
        NH = clampH(H - DY);
        resize = T + DY + NH == T + H;
        NT = T + DY;
        break;
    case spflhBottomLeft:
        NW = clampW(W - DX);
        NH = clampH(H + DY);
        resize = L + DX + NW == L + W;
        NL = L + DX;
        break;
    case spflhBottomRight:
        NW = clampW(W + DX);
        NH = clampH(H + DY);
        resize = true;
        break;
    case spflhNone: break;
    }
    // The corner cases do not test for a real change themselves, so it is done here for all of
    // them. This relies on the corners coming after the plain edges in the enum.
    if (FHitMode >= spflhTopLeft && ((NW == W && NH == H) || (DX == 0 && DY == 0)))
        resize = false;
    if (resize)
        FForm->SetBounds(NL, NT, NW, NH);
    // The reference point advances even when the step was refused, so the next distance counts
    // from this move and not from the press.
    MousePos1 = MousePos2;
}

// ---- TspFormLayerBorder ----

TspFormLayerBorder::TspFormLayerBorder(TspSkinForm* AOwner) : TComponent(AOwner), SF(AOwner) {}

// The windows go first because they hold a pointer back to this object.
TspFormLayerBorder::~TspFormLayerBorder()
{
    freeWindows();
    delete FSourceBitmap;
    delete FSourceInActiveBitMap;
}

void TspFormLayerBorder::InitFrame(TspSkinData* ASkinData, TCustomForm* AForm)
{
    // Windows drawn from the old skin go with it, whatever the new one has: a skin without a
    // border would otherwise leave them on screen, no longer following the window.
    dropWindows();
    // The notification is what lets Notification clear FSD and FData before they dangle, so it has
    // to follow each change of skin data.
    if (FSD != ASkinData) {
        if (FSD)
            FSD->RemoveFreeNotification(this);
        if (ASkinData)
            ASkinData->FreeNotification(this);
    }
    FForm = AForm;
    FSD = ASkinData;
    FData = ASkinData && !ASkinData->Empty && ASkinData->LayerFrame && ASkinData->LayerFrame->PictureIndex != -1
                ? ASkinData->LayerFrame
                : nullptr;
    // A null FData switches the border off: showing, placing by form and drawing all return early
    // on it.
    if (!FData)
        return;
    // Both pointers are set again below, to null where there is no picture, so neither is left
    // pointing at a deleted bitmap.
    delete FSourceBitmap;
    delete FSourceInActiveBitMap;
    FCurrentAlphaBlendValue = FData->AlphaBlendValue;
    FCurrentInActiveAlphaBlendValue = FData->InActiveAlphaBlendValue;
    FSourceBitmap = layerSource(ASkinData, FData->PictureIndex, FData->MaskPictureIndex);
    FSourceInActiveBitMap = FData->InActivePictureIndex == -1
                                ? nullptr
                                : layerSource(ASkinData, FData->InActivePictureIndex, FData->InActiveMaskPictureIndex);
    const TRect& CL = FData->ClRect;
    const TRect& BR = FData->BorderRect;
    if (FrameRectEmpty(BR)) {
        LeftSize = TopSize = RightSize = BottomSize = 0;
    } else {
        // The grab width of a side is the distance between the two rectangles: ClRect from 10 to
        // 90 inside BorderRect from 4 to 96 gives 6 on the left and on the right.
        LeftSize = CL.Left - BR.Left;
        TopSize = CL.Top - BR.Top;
        RightSize = BR.Right - CL.Right;
        BottomSize = BR.Bottom - CL.Bottom;
    }
}

// Turns form bounds into the bounds of the whole frame; ClRect is the place of the form in the
// picture. With a picture 100 wide, ClRect from 10 to 90 and a form at 300 that is 400 wide, the
// frame runs from 290 to 710. The active picture's size is used in either state.
TRect TspFormLayerBorder::BorderRectOf(int ALeft, int ATop, int AWidth, int AHeight) const
{
    if (!FData || !FSourceBitmap)
        return Rect(0, 0, 0, 0);
    const TRect& CL = FData->ClRect;
    const int x = ALeft - CL.Left, y = ATop - CL.Top;
    return Rect(x, y, x + AWidth + FSourceBitmap->Width() - RectWidth(CL),
                y + AHeight + FSourceBitmap->Height() - RectHeight(CL));
}

// The deeper of the two corners decides, so that both fit into the top strip.
int TspFormLayerBorder::topHeight() const { return FData ? std::max(FData->LTPoint.Y, FData->RTPoint.Y) : 0; }

// Counted from the bottom of the picture in use: a height of 60 with corner points at 48 and 50
// gives 12. The choice of picture must match the one in makeEdgeImages, which cuts with this
// height.
int TspFormLayerBorder::bottomHeight() const
{
    const TspBitmap* S = (!FActive && FSourceInActiveBitMap) ? FSourceInActiveBitMap : FSourceBitmap;
    return FData && S ? S->Height() - std::min(FData->LBPoint.Y, FData->RBPoint.Y) : 0;
}

void TspFormLayerBorder::createBorderImages(int AWidth, int AHeight)
{
    makeEdgeImages(AWidth, AHeight, LeftImage, TopImage, RightImage, BottomImage);
}

void TspFormLayerBorder::makeEdgeImages(int AWidth, int AHeight, EdgeImage& ELeft, EdgeImage& ETop,
                                        EdgeImage& ERight, EdgeImage& EBottom) const
{
    // Cleared before the checks, so an early return leaves no edge from an earlier size.
    ELeft.reset();
    ETop.reset();
    ERight.reset();
    EBottom.reset();
    TspBitmap* S = (!FActive && FSourceInActiveBitMap) ? FSourceInActiveBitMap : FSourceBitmap;
    if (!FData || !S || S->Empty() || AWidth <= 0)
        return;
    const QImage src = S->Image();
    const int SW = S->Width(), SH = S->Height();
    const TspDataSkinLayerFrame& D = *FData;
    const int TH = topHeight(), BH = bottomHeight();
    auto make = [](int w, int h) {
        auto b = std::make_unique<TspBitmap>();
        b->SetSize(w, h);
        return b;
    };
    auto copy = [&](TspBitmap* dst, QRect to, QRect from) {
        if (to.isEmpty() || from.isEmpty())
            return;
        QImage img = dst->Image();
        QPainter p(&img);
        // Source mode replaces the pixels together with their alpha instead of blending them over
        // what is there. Where the two rectangles differ in size, drawImage scales.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(to, src, from);
    };
    auto r = [](int l, int t, int rr, int b) { return QRect(l, t, rr - l, b - t); };
    if (TH > 0) {
        ETop = make(AWidth, TH);
        // The corners keep their size and only the middle is stretched. With a picture 100 wide,
        // corner points at 20 and 80 and a target of 300, the right corner lands at 280 and
        // columns 20 to 80 fill 20 to 280. A target narrower than both corners leaves no middle,
        // and the right corner overlaps the left.
        copy(ETop.get(), r(0, 0, D.LTPoint.X, TH), r(0, 0, D.LTPoint.X, TH));
        copy(ETop.get(), r(AWidth - (SW - D.RTPoint.X), 0, AWidth, TH), r(D.RTPoint.X, 0, SW, TH));
        copy(ETop.get(), r(D.LTPoint.X, 0, AWidth - (SW - D.RTPoint.X), TH), r(D.LTPoint.X, 0, D.RTPoint.X, TH));
    }
    if (BH > 0) {
        EBottom = make(AWidth, BH);
        copy(EBottom.get(), r(0, 0, D.LBPoint.X, BH), r(0, SH - BH, D.LBPoint.X, SH));
        copy(EBottom.get(), r(AWidth - (SW - D.RBPoint.X), 0, AWidth, BH), r(D.RBPoint.X, SH - BH, SW, SH));
        copy(EBottom.get(), r(D.LBPoint.X, 0, AWidth - (SW - D.RBPoint.X), BH),
             r(D.LBPoint.X, SH - BH, D.RBPoint.X, SH));
    }
    const int SH2 = AHeight - TH - BH;
    // The side strips lie between the top and bottom parts of the picture; a picture without
    // rows there has nothing to repeat, and its sides stay empty.
    const int strip = SH - BH - TH;
    if (SH2 > 0 && strip > 0) {
        const int lw = D.ClRect.Left, rw = SW - D.ClRect.Right;
        auto side = [&](int w, int sx) {
            auto b = make(w, SH2);
            // The sides are tiled, not stretched, and the last tile is cut: a strip of 30 rows
            // over a height of 70 gives 30, 30 and 10.
            for (int y = 0; y < SH2; y += strip) {
                const int h = std::min(strip, SH2 - y);
                copy(b.get(), QRect(0, y, w, h), QRect(sx, TH, w, h));
            }
            return b;
        };
        if (lw > 0)
            ELeft = side(lw, 0);
        if (rw > 0)
            ERight = side(rw, SW - rw);
    }
    for (auto* b : {ELeft.get(), ETop.get(), ERight.get(), EBottom.get()})
        if (b && !b->Empty())
            b->CheckingAlphaBlend();
}

void TspFormLayerBorder::freeWindows()
{
    // The pointers are cleared as well because push and place use them as the sign that an edge
    // exists.
    for (TspFormLayerWindow** w : {&LeftBorder, &TopBorder, &RightBorder, &BottomBorder}) {
        delete *w;
        *w = nullptr;
    }
}

// X and Y are the top left of the whole frame. FWidth and FHeight must already hold its size: at Y
// 100 with a height of 300 and a bottom strip of 12, the bottom window goes to 388. The sides
// start below the top strip.
void TspFormLayerBorder::place(int X, int Y)
{
    const int TH = TopImage ? TopImage->Height() : 0;
    const int BH = BottomImage ? BottomImage->Height() : 0;
    const int RW = RightImage ? RightImage->Width() : 0;
    auto at = [](TspFormLayerWindow* w, int x, int y) {
        if (!w)
            return;
        w->SetBounds(x, y, w->Width(), w->Height());
        w->Handle()->show();
    };
    at(TopBorder, X, Y);
    at(BottomBorder, X, Y + FHeight - BH);
    at(LeftBorder, X, Y + TH);
    at(RightBorder, X + FWidth - RW, Y + TH);
}

// Gives each window the size of its image and then the image itself with the alpha of the current
// state. The images are not cut again, so this is enough for an alpha change.
void TspFormLayerBorder::push()
{
    const int A = FActive ? FCurrentAlphaBlendValue : FCurrentInActiveAlphaBlendValue;
    const std::pair<TspFormLayerWindow*, TspBitmap*> pairs[] = {
        {LeftBorder, LeftImage.get()}, {TopBorder, TopImage.get()}, {RightBorder, RightImage.get()},
        {BottomBorder, BottomImage.get()}};
    for (const auto& [w, b] : pairs)
        if (w && b && !b->Empty()) {
            w->SetBounds(w->Left(), w->Top(), b->Width(), b->Height());
            UpdateLayerImage(b, A, w);
        }
}

void TspFormLayerBorder::Show(int X, int Y, int AWidth, int AHeight)
{
    if (!FData)
        return;
    FWidth = AWidth;
    FHeight = AHeight;
    FVisible = true;
    createBorderImages(AWidth, AHeight);
    freeWindows();
    if (hasPixels(LeftImage)) LeftBorder = new TspFormLayerWindow(this, FForm, spflLeft);
    if (hasPixels(TopImage)) TopBorder = new TspFormLayerWindow(this, FForm, spflTop);
    if (hasPixels(RightImage)) RightBorder = new TspFormLayerWindow(this, FForm, spflRight);
    if (hasPixels(BottomImage)) BottomBorder = new TspFormLayerWindow(this, FForm, spflBottom);
    // The push comes before the placing because place keeps each window's current size and shows
    // it; by then the size and the image must be set.
    push();
    place(X, Y);
}

// Unlike Show, this keeps the windows, so an edge being dragged does not lose its FDown and
// MousePos1 when the form's new size comes back here.
void TspFormLayerBorder::SetBounds(int X, int Y, int AWidth, int AHeight)
{
    if (!FData || !FVisible)
        return;
    FWidth = AWidth;
    FHeight = AHeight;
    createBorderImages(AWidth, AHeight);
    push();
    place(X, Y);
}

void TspFormLayerBorder::Hide() { dropWindows(); }

// With FVisible off, later bounds, move and alpha calls do nothing until the next Show.
void TspFormLayerBorder::dropWindows()
{
    FVisible = false;
    LeftImage.reset();
    TopImage.reset();
    RightImage.reset();
    BottomImage.reset();
    freeWindows();
}

void TspFormLayerBorder::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation != TOperation::opRemove || AComponent != FSD)
        return;
    // The record lives in the store: the windows that read it go, and so does the link.
    dropWindows();
    FSD = nullptr;
    FData = nullptr;
}

void TspFormLayerBorder::ShowWithForm()
{
    if (!FData || !FForm)
        return;
    const TRect r = BorderRectOf(FForm->Left(), FForm->Top(), FForm->Width(), FForm->Height());
    Show(r.Left, r.Top, RectWidth(r), RectHeight(r));
}

void TspFormLayerBorder::SetBoundsWithForm()
{
    if (!FData || !FVisible || !FForm)
        return;
    const TRect r = BorderRectOf(FForm->Left(), FForm->Top(), FForm->Width(), FForm->Height());
    SetBounds(r.Left, r.Top, RectWidth(r), RectHeight(r));
}

// For a size the form does not have yet; the position still comes from the form.
void TspFormLayerBorder::SetBoundsWithForm2(int AWidth, int AHeight)
{
    if (!FData || !FVisible || !FForm)
        return;
    const TRect r = BorderRectOf(FForm->Left(), FForm->Top(), AWidth, AHeight);
    SetBounds(r.Left, r.Top, RectWidth(r), RectHeight(r));
}

// Takes all bounds from the caller, so it is the one variant that does not need FForm.
void TspFormLayerBorder::SetBoundsWithForm3(int ALeft, int ATop, int AWidth, int AHeight)
{
    if (!FData || !FVisible)
        return;
    const TRect r = BorderRectOf(ALeft, ATop, AWidth, AHeight);
    SetBounds(r.Left, r.Top, RectWidth(r), RectHeight(r));
}

// The zeros only avoid reading a null form; MoveWithForm2 returns without one.
void TspFormLayerBorder::MoveWithForm() { MoveWithForm2(FForm ? FForm->Left() : 0, FForm ? FForm->Top() : 0); }

void TspFormLayerBorder::MoveWithForm2(int ALeft, int ATop)
{
    if (!FData || !FVisible || !FForm)
        return;
    const TRect r = BorderRectOf(ALeft, ATop, FForm->Width(), FForm->Height());
    // Only the corner of the rectangle is used. The windows keep the size from the last Show or
    // SetBounds, so a changed form size needs SetBoundsWithForm instead.
    place(r.Left, r.Top);
}

// Works without Show, as it needs only FData, and lays the edges out as place does.
void TspFormLayerBorder::Draw(TCanvas* Canvas, int X, int Y, int AWidth, int AHeight)
{
    if (!FData || !Canvas)
        return;
    // The edges are made for this picture alone: the windows keep the images they show, which
    // an alpha change pushes to them again at their own size.
    EdgeImage left, top, right, bottom;
    makeEdgeImages(AWidth, AHeight, left, top, right, bottom);
    const int TH = top ? top->Height() : 0;
    const int BH = bottom ? bottom->Height() : 0;
    const int RW = right ? right->Width() : 0;
    const std::pair<TspBitmap*, TPoint> edges[] = {{top.get(), Point(X, Y)},
                                                   {bottom.get(), Point(X, Y + AHeight - BH)},
                                                   {left.get(), Point(X, Y + TH)},
                                                   {right.get(), Point(X + AWidth - RW, Y + TH)}};
    for (const auto& [b, at] : edges)
        if (b && !b->Empty()) {
            b->SetAlphaBlend(true);
            b->Draw(Canvas, at.X, at.Y);
        }
}

void TspFormLayerBorder::SetAlphaBlend()
{
    if (FData && FVisible)
        push();
}

// Scales from the record's own values each time, so repeated calls do not add up: 200 at a form
// alpha of 128 gives 100.39, stored as 100. Without AUpdate the new values wait for the next push.
void TspFormLayerBorder::CheckFormAlpha(int AFormAlpha, bool AUpdate)
{
    if (!FData)
        return;
    const double F = AFormAlpha / 255.0;
    // Halves round to even.
    FCurrentAlphaBlendValue = int(std::nearbyint(FData->AlphaBlendValue * F));
    FCurrentInActiveAlphaBlendValue = int(std::nearbyint(FData->InActiveAlphaBlendValue * F));
    if (AUpdate)
        SetAlphaBlend();
}

// Sends the present edge images again with the alpha of the new state. The picture that belongs to
// that state is chosen when Show or SetBounds next cuts the edges.
void TspFormLayerBorder::SetActive(bool AValue, bool AUpdate)
{
    FActive = AValue;
    if (FVisible && AUpdate) {
        SetAlphaBlend();
        MoveWithForm();
    }
}
