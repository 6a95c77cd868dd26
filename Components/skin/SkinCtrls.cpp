#include "Components/skin/SkinCtrls.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/Forms.h"
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>
#include <cmath>

namespace {
// Draws the bitmap blended over the background copied from the parent:
// channel = image * v/255 + background * (1 - v/255).
void blendOver(TBitmap* image, TBitmap* background, int value)
{
    QImage& a = image->Image();
    const QImage b = background->Image().convertToFormat(a.format());
    const double k = value / 255.0;
    for (int y = 0; y < a.height() && y < b.height(); ++y) {
        auto* ra = reinterpret_cast<QRgb*>(a.scanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        if (a.format() != QImage::Format_RGB32 && a.format() != QImage::Format_ARGB32)
            break;
        for (int x = 0; x < a.width() && x < b.width(); ++x) {
            auto mix = [k](int p, int q) { return int(std::lround(p * k + q * (1 - k))); };
            ra[x] = qRgba(mix(qRed(ra[x]), qRed(rb[x])), mix(qGreen(ra[x]), qGreen(rb[x])),
                          mix(qBlue(ra[x]), qBlue(rb[x])), qAlpha(ra[x]));
        }
    }
}

bool designing(const TComponent* c) { return c->ComponentState() & csDesigning; }

void drawCaption(TCanvas* C, const String& text, TRect r, Cardinal flags)
{
    C->Brush()->SetStyle(bsClear);
    DrawText(C->Handle(), text, r, flags);
}
}  // namespace

// ---- TspSkinControl ----

TspSkinControl::TspSkinControl(TComponent* AOwner) : TCustomControl(AOwner) {}

TspSkinControl::~TspSkinControl()
{
    if (FRgn)
        DeleteObject(FRgn);
}

void TspSkinControl::SetSkinData(TspSkinData* Value)
{
    if (FSD)
        FSD->RemoveFreeNotification(this);
    FSD = Value;
    if (FSD)
        FSD->FreeNotification(this);
    if (Value && !Value->Empty && !designing(this))
        ChangeSkinData();
}

void TspSkinControl::SetAlphaBlend(bool v)
{
    FAlphaBlend = v;
    Repaint();
}

void TspSkinControl::SetAlphaBlendValue(int v)
{
    FAlphaBlendValue = std::clamp(v, 0, 255);
    Repaint();
}

void TspSkinControl::SetHintImageList(TCustomImageList* v) { FHintImageList = v; }

void TspSkinControl::GetSkinData()
{
    FIndex = (!FSD || FSD->Empty) ? -1 : FSD->GetControlIndex(FSkinDataName);
}

void TspSkinControl::ChangeSkinData()
{
    GetSkinData();
    if (FUseSkinCursor)
        SetCursor(CursorIndex != -1 && FSD ? FSD->StartCursorIndex + CursorIndex : crDefault);
    Repaint();
}

void TspSkinControl::BeforeChangeSkinData() { FIndex = -1; }

void TspSkinControl::CheckParentBackground()
{
    if (FAlphaBlend) {
        Repaint();
        CheckControlsBackground();
    }
}

void TspSkinControl::CheckControlsBackground()
{
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (auto* w = dynamic_cast<TWinControl*>(c))
            SendMessage(w->Handle(), 0x504, 0, 0);
        else
            c->Perform(0x504, 0, 0);
    }
}

void TspSkinControl::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_PAINT:
        FromWMPaint = true;
        TCustomControl::WndProc(m);
        FromWMPaint = false;
        return;
    case WM_ERASEBKGND:
        m.Result = 1;
        return;
    case WM_MOVE:
        TCustomControl::WndProc(m);
        if (FAlphaBlend)
            Repaint();
        return;
    case CM_MOUSEENTER:
        TCustomControl::WndProc(m);
        if (OnMouseEnter && !designing(this))
            OnMouseEnter(this);
        return;
    case CM_MOUSELEAVE:
        TCustomControl::WndProc(m);
        if (OnMouseLeave && !designing(this))
            OnMouseLeave(this);
        return;
    case 0x504:  // WM_PARENTBACKGROUNDCHANGED
        CheckParentBackground();
        return;
    default:
        TCustomControl::WndProc(m);
    }
}

void TspSkinControl::PaintBitmapBlended(TBitmap* B)
{
    if (FAlphaBlend) {
        TBitmap back(Width(), Height());
        CopyParentImage(this, back.Canvas());
        blendOver(B, &back, FAlphaBlendValue);
    }
    Canvas()->Draw(0, 0, B);
}

void TspSkinControl::Paint()
{
    if (Width() <= 0 || Height() <= 0)
        return;
    GetSkinData();
    TBitmap B(Width(), Height());
    if (FIndex != -1)
        DrawSkinImage(&B);
    else if (FDrawDefault)
        DrawDefaultImage(&B);
    PaintBitmapBlended(&B);
}

void TspSkinControl::Notification(TComponent* AComponent, TOperation Operation)
{
    TCustomControl::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove) {
        if (AComponent == FSD)
            FSD = nullptr;
        if (static_cast<QObject*>(AComponent) == reinterpret_cast<QObject*>(FHintImageList))
            FHintImageList = nullptr;
    }
}

// ---- TspSkinCustomControl ----

TspSkinCustomControl::TspSkinCustomControl(TComponent* AOwner) : TspSkinControl(AOwner), FDefaultFont(new TFont)
{
    FDefaultFont->setParent(this);
    FDefaultFont->SetName(QStringLiteral("Arial"));
    FDefaultFont->SetHeight(14);
    FDefaultFont->SetStyle(0);
    FDefaultFont->OnChange = [this](TObject*) { DoDefaultFontChange(); };
}

TspSkinCustomControl::~TspSkinCustomControl() = default;

void TspSkinCustomControl::SetDefaultFont(TFont* v) { FDefaultFont->Assign(v); }

void TspSkinCustomControl::DoDefaultFontChange()
{
    DefaultFontChanged();
    if (FIndex == -1)
        Repaint();
}

void TspSkinCustomControl::SetDefaultWidth(int v)
{
    FDefaultWidth = v;
    if (FIndex == -1 && v > 0)
        SetWidth(v);
}

void TspSkinCustomControl::SetDefaultHeight(int v)
{
    FDefaultHeight = v;
    if (FIndex == -1 && v > 0)
        SetHeight(v);
}

int TspSkinCustomControl::CalcResizeMode() const
{
    if (SkinRect.Right - SkinRect.Left <= 0 || SkinRect.Bottom - SkinRect.Top <= 0)
        return -1;
    if (RBPt.X != 0 && RBPt.Y != 0)
        return 1;
    if (RTPt.X != 0 || RTPt.Y != 0)
        return 2;
    if (LBPt.X != 0 || LBPt.Y != 0)
        return 3;
    return 0;
}

void TspSkinCustomControl::GetSkinData()
{
    TspSkinControl::GetSkinData();
    if (FIndex == -1)
        return;
    auto* rec = dynamic_cast<TspDataSkinCustomControl*>(FSD->CtrlList.value(FIndex));
    if (!rec) {
        ResizeMode = 0;
        Picture = nullptr;
        MaskPicture = nullptr;
        return;
    }
    LTPt = rec->LTPoint;
    RTPt = rec->RTPoint;
    LBPt = rec->LBPoint;
    RBPt = rec->RBPoint;
    SkinRect = rec->SkinRect;
    ClRect = rec->ClRect;
    CursorIndex = rec->CursorIndex;
    StretchEffect = rec->StretchEffect;
    LeftStretch = rec->LeftStretch;
    TopStretch = rec->TopStretch;
    RightStretch = rec->RightStretch;
    BottomStretch = rec->BottomStretch;
    StretchType = rec->StretchType;
    const int n = int(FSD->FActivePictures.size());
    Picture = rec->PictureIndex >= 0 && rec->PictureIndex < n ? FSD->FActivePictures[rec->PictureIndex] : nullptr;
    MaskPicture = rec->MaskPictureIndex >= 0 && rec->MaskPictureIndex < n ? FSD->FActivePictures[rec->MaskPictureIndex] : nullptr;
    ResizeMode = CalcResizeMode();
}

void TspSkinCustomControl::CalcSkinSize(int& AWidth, int& AHeight)
{
    const int dx = AWidth - (SkinRect.Right - SkinRect.Left);
    const int dy = AHeight - (SkinRect.Bottom - SkinRect.Top);
    switch (ResizeMode) {
    case 0:
        if (FIndex != -1) {
            AWidth = SkinRect.Right - SkinRect.Left;
            AHeight = SkinRect.Bottom - SkinRect.Top;
        }
        NewClRect = ClRect;
        break;
    case 1:
        NewLTPoint = LTPt;
        NewRTPoint = Point(RTPt.X + dx, RTPt.Y);
        NewLBPoint = Point(LBPt.X, LBPt.Y + dy);
        NewRBPoint = Point(RBPt.X + dx, RBPt.Y + dy);
        NewClRect = Rect(ClRect.Left, ClRect.Top, ClRect.Right + dx, ClRect.Bottom + dy);
        break;
    case 2:
        AHeight = SkinRect.Bottom - SkinRect.Top;
        NewLTPoint = LTPt;
        NewRTPoint = Point(RTPt.X + dx, RTPt.Y);
        NewClRect = Rect(ClRect.Left, ClRect.Top, ClRect.Right + dx, ClRect.Bottom);
        break;
    case 3:
        AWidth = SkinRect.Right - SkinRect.Left;
        NewLTPoint = LTPt;
        NewLBPoint = Point(LBPt.X, LBPt.Y + dy);
        NewClRect = Rect(ClRect.Left, ClRect.Top, ClRect.Right, ClRect.Bottom + dy);
        break;
    default:
        break;
    }
}

void TspSkinCustomControl::CalcResizedRect(const TRect& R, TRect& Result) const
{
    Result = R;
    const int dx = Width() - (SkinRect.Right - SkinRect.Left);
    const int dy = Height() - (SkinRect.Bottom - SkinRect.Top);
    if (ResizeMode == 2) {
        if (R.Left <= LTPt.X && R.Right >= RTPt.X)
            Result.Right += dx;
        else if (R.Left >= RTPt.X && R.Right > RTPt.X) {
            Result.Left += dx;
            Result.Right += dx;
        }
    } else if (ResizeMode == 3) {
        if (R.Top <= LTPt.Y && R.Bottom >= LBPt.Y)
            Result.Bottom += dy;
        else if (R.Top >= LBPt.Y && R.Bottom > LBPt.Y) {
            Result.Top += dy;
            Result.Bottom += dy;
        }
    } else if (ResizeMode == 1) {
        const bool right = R.Left >= RTPt.X, below = R.Top >= LBPt.Y;
        if (right) { Result.Left += dx; Result.Right += dx; }
        else if (R.Right > RTPt.X) Result.Right += dx;
        if (below) { Result.Top += dy; Result.Bottom += dy; }
        else if (R.Bottom > LBPt.Y) Result.Bottom += dy;
    }
}

void TspSkinCustomControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    GetSkinData();
    const bool changed = FIndex != -1 && (AWidth != Width() || AHeight != Height());
    if (changed) {
        CalcSkinSize(AWidth, AHeight);
        if (ResizeMode == 0)
            NewClRect = ClRect;
    }
    TspSkinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (changed) {
        UpdateSkinRegion();
        Repaint();
    }
    if (FIndex != -1 && StretchEffect)
        CheckControlsBackground();
}

void TspSkinCustomControl::UpdateSkinRegion()
{
    if (!Parent())
        return;
    if ((!MaskPicture || FIndex == -1) && FRgn) {
        SetWindowRgn(Handle(), nullptr, true);
        FRgn = nullptr;
    }
}

void TspSkinCustomControl::ChangeSkinData()
{
    GetSkinData();
    if (FUseSkinCursor)
        SetCursor(CursorIndex != -1 && FSD ? FSD->StartCursorIndex + CursorIndex : crDefault);
    bool sameSize = true;
    if (FIndex == -1) {
        if (FDefaultWidth > 0)
            SetWidth(FDefaultWidth);
        if (FDefaultHeight > 0)
            SetHeight(FDefaultHeight);
    } else {
        int w = Width(), h = Height();
        CalcSkinSize(w, h);
        sameSize = w == Width() && h == Height();
        if (w != Width())
            SetWidth(w);
        if (h != Height())
            SetHeight(h);
    }
    if (FIndex == -1 || sameSize) {
        UpdateSkinRegion();
        Repaint();
    }
}

void TspSkinCustomControl::DrawDefaultImage(TBitmap* B)
{
    B->Canvas()->Brush()->SetColor(clBtnFace);
    B->Canvas()->FillRect(Rect(0, 0, B->Width(), B->Height()));
}

void TspSkinCustomControl::DrawSkinImage(TBitmap* B) { CreateControlImage(B, Picture, SkinRect); }

void TspSkinCustomControl::CreateControlImage(TBitmap* Dest, TBitmap* P, const TRect& R)
{
    if (!P || ResizeMode < 0 || R.Right <= R.Left || R.Bottom <= R.Top)
        return;
    const QImage src = P->Image().copy(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top);
    if (ResizeMode == 0) {
        Dest->SetSize(src.width(), src.height());
        QPainter p(&Dest->Image());
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, src);
        return;
    }
    // Stretched slices between the corner points; the skin engine's tiling rules replace this
    // with their own composition.
    const int W = Width(), H = Height(), sw = src.width(), sh = src.height();
    const int lx = ResizeMode == 3 ? 0 : LTPt.X, rx = ResizeMode == 3 ? sw : (ResizeMode == 1 ? RBPt.X : RTPt.X);
    const int ty = ResizeMode == 2 ? 0 : LTPt.Y, by = ResizeMode == 2 ? sh : (ResizeMode == 1 ? RBPt.Y : LBPt.Y);
    const int xs[4] = {0, lx, rx, sw}, ys[4] = {0, ty, by, sh};
    const int xd[4] = {0, lx, W - (sw - rx), W}, yd[4] = {0, ty, H - (sh - by), H};
    Dest->SetSize(W, H);
    QPainter p(&Dest->Image());
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const QRect s(xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]);
            const QRect d(xd[i], yd[j], xd[i + 1] - xd[i], yd[j + 1] - yd[j]);
            if (s.width() > 0 && s.height() > 0 && d.width() > 0 && d.height() > 0)
                p.drawImage(d, src, s);
        }
}

// ---- windowless bases ----

TspGraphicSkinControl::TspGraphicSkinControl(TComponent* AOwner) : TGraphicControl(AOwner) {}

void TspGraphicSkinControl::SetSkinData(TspSkinData* Value)
{
    if (FSD)
        FSD->RemoveFreeNotification(this);
    FSD = Value;
    if (FSD)
        FSD->FreeNotification(this);
    if (Value && !Value->Empty && !designing(this))
        ChangeSkinData();
}

void TspGraphicSkinControl::GetSkinData()
{
    FIndex = (!FSD || FSD->Empty) ? -1 : FSD->GetControlIndex(FSkinDataName);
}

void TspGraphicSkinControl::ChangeSkinData()
{
    GetSkinData();
    if (FUseSkinCursor)
        SetCursor(CursorIndex != -1 && FSD ? FSD->StartCursorIndex + CursorIndex : crDefault);
    Repaint();
}

void TspGraphicSkinControl::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_ERASEBKGND:
        m.Result = 1;
        return;
    case CM_MOUSEENTER:
        TGraphicControl::WndProc(m);
        if (OnMouseEnter && !designing(this))
            OnMouseEnter(this);
        return;
    case CM_MOUSELEAVE:
        TGraphicControl::WndProc(m);
        if (OnMouseLeave && !designing(this))
            OnMouseLeave(this);
        return;
    case 0x504:
        if (FAlphaBlend)
            Repaint();
        return;
    default:
        TGraphicControl::WndProc(m);
    }
}

void TspGraphicSkinControl::Paint()
{
    if (Width() <= 0 || Height() <= 0)
        return;
    GetSkinData();
    TBitmap B(Width(), Height());
    if (FIndex != -1)
        DrawSkinImage(&B);
    else if (FDrawDefault)
        DrawDefaultImage(&B);
    if (FAlphaBlend) {
        TBitmap back(Width(), Height());
        CopyParentImage(this, back.Canvas());
        blendOver(&B, &back, FAlphaBlendValue);
    }
    Canvas()->Draw(0, 0, &B);
}

void TspGraphicSkinControl::Notification(TComponent* AComponent, TOperation Operation)
{
    TGraphicControl::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FSD)
        FSD = nullptr;
}

TspGraphicSkinCustomControl::TspGraphicSkinCustomControl(TComponent* AOwner)
    : TspGraphicSkinControl(AOwner), FDefaultFont(new TFont)
{
    FDefaultFont->setParent(this);
    FDefaultFont->SetName(QStringLiteral("Arial"));
    FDefaultFont->SetHeight(14);
    FDefaultFont->OnChange = [this](TObject*) {
        DefaultFontChanged();
        if (FIndex == -1)
            Repaint();
    };
}

void TspGraphicSkinCustomControl::SetDefaultWidth(int v)
{
    FDefaultWidth = v;
    if (FIndex == -1 && v > 0)
        SetWidth(v);
}

void TspGraphicSkinCustomControl::SetDefaultHeight(int v)
{
    FDefaultHeight = v;
    if (FIndex == -1 && v > 0)
        SetHeight(v);
}

void TspGraphicSkinCustomControl::ChangeSkinData()
{
    GetSkinData();
    if (FIndex == -1) {
        if (FDefaultWidth > 0)
            SetWidth(FDefaultWidth);
        if (FDefaultHeight > 0)
            SetHeight(FDefaultHeight);
    }
    Repaint();
}

void TspGraphicSkinCustomControl::DrawDefaultImage(TBitmap* B)
{
    B->Canvas()->Brush()->SetColor(clBtnFace);
    B->Canvas()->FillRect(Rect(0, 0, B->Width(), B->Height()));
}

// ---- TspSkinButton ----

TspSkinButton::TspSkinButton(TComponent* AOwner) : TspSkinCustomControl(AOwner)
{
    FSkinDataName = QStringLiteral("button");
    FControlStyle &= ~csClickEvents;
    FWidth = 75;
    FHeight = 25;
}

void TspSkinButton::SetCanFocused(bool v)
{
    FCanFocused = v;
    SetTabStop(v);
    if (HandleAllocated())
        Handle()->setFocusPolicy(v ? Qt::StrongFocus : Qt::NoFocus);
}

void TspSkinButton::SetGroupIndex(int v)
{
    FGroupIndex = v;
    if (v != 0)
        SetCanFocused(false);
}

void TspSkinButton::SetDown(bool v)
{
    FDown = v;
    Repaint();
    if (FGroupIndex != 0 && v && !FAllowAllUp && Parent())
        for (int i = 0; i < Parent()->ControlCount(); ++i)
            if (auto* b = dynamic_cast<TspSkinButton*>(Parent()->Controls(i)); b && b != this && b->FGroupIndex == FGroupIndex && b->FDown)
                b->SetDown(false);
}

bool TspSkinButton::PressedLook() const
{
    return FDown && (FGroupIndex != 0 || FMouseIn || (Focused() && !FMouseDown));
}

void TspSkinButton::ButtonClick()
{
    if (FCanFocused)
        if (TCustomForm* f = GetParentForm(this))
            f->SetModalResult(FModalResult);
    TspSkinCustomControl::Click();
}

void TspSkinButton::Click() { ButtonClick(); }

void TspSkinButton::RefreshButton()
{
    FMouseIn = false;
    FDown = false;
    Repaint();
}

void TspSkinButton::TextChanged()
{
    if (FIndex != -1 || FDrawDefault)
        Repaint();
}

void TspSkinButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TspSkinCustomControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft)
        return;
    FMouseDown = true;
    if (!FDown) {
        FMouseIn = true;
        SetDown(true);
        if (FGroupIndex != 0)
            ButtonClick();
        FAllowAllUpCheck = false;
    } else if (FGroupIndex != 0) {
        FAllowAllUpCheck = true;
    }
}

void TspSkinButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (Button == mbLeft) {
        FMouseDown = false;
        const bool inside = X >= 0 && Y >= 0 && X < Width() && Y < Height();
        if (FGroupIndex == 0) {
            if (inside) {
                const bool was = FDown;
                SetDown(false);
                if (was)
                    ButtonClick();
            } else {
                FDown = false;
            }
        } else if (FDown && FAllowAllUp && FAllowAllUpCheck && inside) {
            SetDown(false);
            ButtonClick();
        }
    }
    TspSkinCustomControl::MouseUp(Button, Shift, X, Y);
}

void TspSkinButton::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case CM_MOUSEENTER:
        FMouseIn = true;
        Invalidate();
        break;
    case CM_MOUSELEAVE:
        if (!(FCanFocused && FDefault && FActive && !Focused()))
            FMouseIn = false;
        Invalidate();
        break;
    case CM_DIALOGKEY:
        if (m.WParam == VK_RETURN && FActive && Enabled()) {
            ButtonClick();
            m.Result = 1;
            return;
        }
        if (m.WParam == VK_ESCAPE && FCancel && FCanFocused && Enabled() && Visible()
            && !(QGuiApplication::queryKeyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
            ButtonClick();
            m.Result = 1;
            return;
        }
        break;
    case WM_KEYDOWN:
        if (FCanFocused && m.WParam == VK_SPACE) {
            SetDown(true);
            return;
        }
        if (FCanFocused && m.WParam == VK_RETURN) {
            ButtonClick();
            return;
        }
        break;
    case WM_KEYUP:
        if (FCanFocused && m.WParam == VK_SPACE) {
            SetDown(false);
            ButtonClick();
            return;
        }
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        if (m.Msg == WM_KILLFOCUS && FGroupIndex == 0)
            FDown = false;
        Invalidate();
        break;
    case CM_ENABLEDCHANGED:
        FMouseIn = false;
        Repaint();
        break;
    default:
        break;
    }
    TspSkinCustomControl::WndProc(m);
}

void TspSkinButton::DrawDefaultImage(TBitmap* B)
{
    TCanvas* C = B->Canvas();
    const TRect r = Rect(0, 0, Width(), Height());
    C->Brush()->SetColor(clBtnFace);
    C->FillRect(r);
    C->SetFont(FDefaultFont);
    if (!Enabled())
        C->Font()->SetColor(clBtnShadow);
    const bool pressed = PressedLook();
    TColor frame = clBtnShadow, fill = clBtnFace;
    if (pressed) {
        frame = RGB(0, 0, 128);
        fill = RGB(133, 147, 181);
    } else if (FMouseIn || Focused()) {
        frame = RGB(0, 0, 128);
        fill = RGB(182, 189, 210);
    }
    C->Pen()->SetColor(frame);
    C->Brush()->SetColor(fill);
    C->Rectangle(r);
    TRect tr = r;
    if (pressed) {
        tr.Left += 1; tr.Top += 1; tr.Right += 1; tr.Bottom += 1;
    }
    drawCaption(C, Caption(), tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// ---- TspSkinCheckRadioBox ----

TspSkinCheckRadioBox::TspSkinCheckRadioBox(TComponent* AOwner) : TspSkinCustomControl(AOwner)
{
    FSkinDataName = QStringLiteral("checkbox");
    FControlStyle &= ~csClickEvents;
    FWidth = 150;
    FHeight = 25;
}

void TspSkinCheckRadioBox::SetChecked(bool Value)
{
    FChecked = Value;
    if (Value || FState == cbChecked)
        FState = Value ? cbChecked : cbUnchecked;
    RePaint();
    if (FChecked && FGroupIndex != 0 && Parent())
        for (int i = 0; i < Parent()->ControlCount(); ++i) {
            auto* b = dynamic_cast<TspSkinCheckRadioBox*>(Parent()->Controls(i));
            if (b && b != this && b->FGroupIndex == FGroupIndex && b->FChecked)
                b->SetChecked(false);
        }
    if (!(FRadio && !Value))
        TControl::Click();
}

void TspSkinCheckRadioBox::SetState(TCheckBoxState v)
{
    FState = v;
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

void TspSkinCheckRadioBox::Toggle()
{
    if (!FRadio)
        SetChecked(!FChecked);
    else if (!FChecked)
        SetChecked(true);
}

void TspSkinCheckRadioBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (!FMouseIn) {
        FMouseIn = true;
        Invalidate();
    }
    TspSkinCustomControl::MouseDown(Button, Shift, X, Y);
}

void TspSkinCheckRadioBox::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TspSkinCustomControl::MouseUp(Button, Shift, X, Y);
    if (Button == mbLeft && X >= 0 && Y >= 0 && X < Width() && Y < Height()) {
        if (!FRadio && FAllowGrayed && FState == cbUnchecked) {
            FState = cbGrayed;
            RePaint();
            TControl::Click();
        } else {
            Toggle();
        }
    }
}

void TspSkinCheckRadioBox::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case CM_MOUSEENTER:
        FMouseIn = true;
        Invalidate();
        break;
    case CM_MOUSELEAVE:
        FMouseIn = false;
        Invalidate();
        break;
    case WM_KEYUP:
        if (FCanFocused && m.WParam == VK_SPACE) {
            Toggle();
            return;
        }
        break;
    default:
        break;
    }
    TspSkinCustomControl::WndProc(m);
}

void TspSkinCheckRadioBox::drawDefaultMark(TCanvas* C, bool hot)
{
    const int h = Height();
    C->Brush()->SetStyle(bsClear);
    C->Pen()->SetColor(hot ? RGB(0, 0, 128) : clBtnShadow);
    C->Brush()->SetColor(clWindow);
    C->Rectangle(3, h / 2 - 7, 17, h / 2 + 7);
    const bool grayedCheck = !FRadio && FState == cbGrayed;
    if (!FChecked && !grayedCheck)
        return;
    const TColor mark = grayedCheck ? clGrayText : (Enabled() ? clBlack : clBtnShadow);
    if (FRadio) {
        C->Pen()->SetColor(mark);
        C->Brush()->SetColor(mark);
        C->Ellipse(7, h / 2 - 3, 13, h / 2 + 3);
    } else {
        C->Pen()->SetColor(mark);
        const int x = 7, y = h / 2 - 4;
        for (int i = 0; i < 3; ++i) {
            C->MoveTo(x, y + 2 + i);
            C->LineTo(x + 2, y + 4 + i);
            C->LineTo(x + 7, y - 1 + i);
        }
    }
}

void TspSkinCheckRadioBox::drawFlatDefault(TCanvas* C)
{
    C->SetFont(FDefaultFont);
    if (!Enabled())
        C->Font()->SetColor(clBtnShadow);
    drawDefaultMark(C, FMouseIn);
    TRect r = Rect(22, 0, Width() - 2, Height());
    drawCaption(C, Caption(), r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

void TspSkinCheckRadioBox::Paint()
{
    GetSkinData();
    if (FFlat && FIndex == -1) {
        TBitmap B(Width(), Height());
        CopyParentImage(this, B.Canvas());
        drawFlatDefault(B.Canvas());
        Canvas()->Draw(0, 0, &B);
        return;
    }
    TspSkinCustomControl::Paint();
}

void TspSkinCheckRadioBox::DrawDefaultImage(TBitmap* B)
{
    TCanvas* C = B->Canvas();
    C->Brush()->SetColor(clBtnFace);
    C->FillRect(Rect(0, 0, Width(), Height()));
    if (Focused() || FMouseIn) {
        C->Brush()->SetColor(clBtnShadow);
        C->FrameRect(Rect(0, 0, Width(), Height()));
    }
    C->SetFont(FDefaultFont);
    if (!Enabled())
        C->Font()->SetColor(clBtnShadow);
    TRect r = Rect(19, 0, Width(), Height());
    drawCaption(C, Caption(), r, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    drawDefaultMark(C, FMouseIn);
}

// ---- TspSkinPanel ----

TspSkinPanel::TspSkinPanel(TComponent* AOwner) : TspSkinCustomControl(AOwner)
{
    FSkinDataName = QStringLiteral("panel");
    FWidth = 150;
    FHeight = 150;
}

void TspSkinPanel::SetBorderStyle(TspBorderStyle Value)
{
    FBorderStyle = Value;
    GetSkinData();
    if (FIndex == -1) {
        Realign();
        Repaint();
    }
}

TRect TspSkinPanel::ClientRect() const
{
    if (FIndex != -1)
        return NewClRect;
    const int b = FBorderStyle == bvNone ? 0 : 1;
    return Rect(b, b, std::max(b, Width() - b), std::max(b, Height() - b));
}

void TspSkinPanel::DrawDefaultImage(TBitmap* B)
{
    TCanvas* C = B->Canvas();
    TRect r = Rect(0, 0, Width(), Height());
    C->Brush()->SetColor(clBtnFace);
    C->FillRect(r);
    switch (FBorderStyle) {
    case bvFrame:
        C->Brush()->SetColor(clBtnShadow);
        C->FrameRect(r);
        break;
    case bvRaised:
        Frame3D(C, r, clBtnHighlight, clBtnShadow, 1);
        break;
    case bvLowered:
        Frame3D(C, r, clBtnShadow, clBtnHighlight, 1);
        break;
    default:
        break;
    }
    if (!Caption().isEmpty()) {
        C->SetFont(FDefaultFont);
        const Cardinal a = FAlignment == taCenter ? Cardinal(DT_CENTER) : FAlignment == taRightJustify ? Cardinal(DT_RIGHT) : 0u;
        TRect tr = Rect(2, 0, Width() - 2, Height());
        drawCaption(C, Caption(), tr, a | DT_VCENTER | DT_SINGLELINE);
    }
}

// ---- TspSkinSpinEdit ----

TspSkinSpinEdit::TspSkinSpinEdit(TComponent* AOwner) : TspSkinCustomControl(AOwner), FEdit(new TEdit(this))
{
    FSkinDataName = QStringLiteral("spinedit");
    FControlStyle = csAcceptsControls | csCaptureMouse | csOpaque | csDoubleClicks;
    FWidth = 120;
    FHeight = 20;
    FEdit->SetParent(this);
    FEdit->SetFont(FDefaultFont);
    FEdit->SetText(QStringLiteral("0"));
    FEdit->OnChange = [this](TObject*) {
        if (FInChange)
            return;
        bool ok = false;
        const double n = FValueType == vtFloat ? FEdit->Text().toDouble(&ok) : double(FEdit->Text().toInt(&ok));
        if (!ok)
            return;
        double v = n;
        if (FMinValue != 0 || FMaxValue != 0)
            v = std::clamp(n, FMinValue, std::max(FMinValue, FMaxValue));
        if (v != FValue) {
            FValue = v;
            Change();
        }
    };
    BoundsChanged();
}

String TspSkinSpinEdit::ValueText() const
{
    return FValueType == vtFloat ? QString::number(FValue, 'f', FDecimal) : QString::number(qRound64(FValue));
}

void TspSkinSpinEdit::SetValue(double AValue)
{
    double v = AValue;
    if (FMinValue != 0 || FMaxValue != 0) {
        if (v < FMinValue) v = FMinValue;
        else if (v > FMaxValue) v = FMaxValue;
    }
    FValue = v;
    const bool wasInChange = FInChange;
    FInChange = true;
    FEdit->SetText(ValueText());
    FInChange = wasInChange;
    if (!wasInChange)
        Change();
}

void TspSkinSpinEdit::Change()
{
    const bool was = FInChange;
    FInChange = true;
    if (OnChange)
        OnChange(this);
    FInChange = was;
}

void TspSkinSpinEdit::BoundsChanged()
{
    TspSkinCustomControl::BoundsChanged();
    if (FEdit)
        FEdit->SetBounds(2, 2, std::max(0, Width() - 19), std::max(0, Height() - 4));
}

void TspSkinSpinEdit::DefaultFontChanged()
{
    if (FEdit)
        FEdit->SetFont(FDefaultFont);
}

void TspSkinSpinEdit::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TspSkinCustomControl::MouseDown(Button, Shift, X, Y);
    if (Button == mbLeft && X >= Width() - 16)
        SetValue(FValue + (Y < Height() / 2 ? FIncrement : -FIncrement));
}

void TspSkinSpinEdit::DrawDefaultImage(TBitmap* B)
{
    TCanvas* C = B->Canvas();
    const int w = Width(), h = Height();
    C->Brush()->SetColor(clWindow);
    C->FillRect(Rect(0, 0, w, h));
    C->Brush()->SetColor(clBtnShadow);
    C->FrameRect(Rect(0, 0, w, h));
    const TRect up = Rect(w - 16, 1, w - 1, h / 2), down = Rect(w - 16, h / 2, w - 1, h - 1);
    for (const TRect& r : {up, down}) {
        C->Brush()->SetColor(clBtnFace);
        C->FillRect(r);
        C->Brush()->SetColor(clBtnShadow);
        C->FrameRect(r);
    }
    C->Pen()->SetColor(clBlack);
    C->Brush()->SetColor(clBlack);
    const int cx = w - 9;
    C->Polygon({Point(cx - 3, up.Bottom - 3), Point(cx + 3, up.Bottom - 3), Point(cx, up.Top + 2)});
    C->Polygon({Point(cx - 3, down.Top + 2), Point(cx + 3, down.Top + 2), Point(cx, down.Bottom - 3)});
}

// ---- TspSkinStdLabel ----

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

void TspSkinStdLabel::GetSkinData()
{
    FIndex = (!FSD || FSD->Empty) ? -1 : FSD->GetControlIndex(FSkinDataName);
}

void TspSkinStdLabel::ChangeSkinData()
{
    GetSkinData();
    AdjustBounds();
    Repaint();
}

void TspSkinStdLabel::DoDrawText(TRect& Rect, Cardinal Flags)
{
    GetSkinData();
    String text = GetLabelText();
    if ((Flags & DT_CALCRECT) && (text.isEmpty() || (ShowAccelChar() && text == QLatin1String("&"))))
        text += QLatin1Char(' ');
    if (!ShowAccelChar())
        Flags |= DT_NOPREFIX;
    if (FEllipsType == spetEndEllips) Flags |= DT_END_ELLIPSIS;
    if (FEllipsType == spetPathEllips) Flags |= DT_PATH_ELLIPSIS;
    TCanvas* C = Canvas();
    C->SetFont(FUseSkinFont ? FDefaultFont : Font());
    if (!Enabled()) {
        TRect r = Rect;
        r.Left += 1; r.Top += 1; r.Right += 1; r.Bottom += 1;
        C->Font()->SetColor(clBtnHighlight);
        DrawText(C->Handle(), text, r, Flags);
        C->Font()->SetColor(clBtnShadow);
    }
    DrawText(C->Handle(), text, Rect, Flags);
}

void TspSkinStdLabel::Notification(TComponent* AComponent, TOperation Operation)
{
    TCustomLabel::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FSD)
        FSD = nullptr;
}

// ---- TspSkinTextLabel ----

TspSkinTextLabel::TspSkinTextLabel(TComponent* AOwner) : TGraphicControl(AOwner), FDefaultFont(new TFont), FLines(new TStringList)
{
    FDefaultFont->setParent(this);
    FSkinDataName = QStringLiteral("stdlabel");
    FControlStyle = (FControlStyle & ~csOpaque) | csReplicatable;
    FWidth = 65;
    FHeight = 65;
    FLines->OnChange = [this](TObject*) {
        FitBoundsToText();
        Repaint();
    };
}

TspSkinTextLabel::~TspSkinTextLabel()
{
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

void TspSkinTextLabel::GetSkinData()
{
    FIndex = (!FSD || FSD->Empty) ? -1 : FSD->GetControlIndex(FSkinDataName);
}

void TspSkinTextLabel::ChangeSkinData()
{
    GetSkinData();
    FitBoundsToText();
    Repaint();
}

void TspSkinTextLabel::Loaded()
{
    TGraphicControl::Loaded();
    FitBoundsToText();
}

String TspSkinTextLabel::GetLabelText() const
{
    String s;
    for (int i = 0; i < FLines->Count(); ++i)
        s += FLines->Strings(i) + QLatin1Char('\n');
    return s;
}

void TspSkinTextLabel::DrawLabelText(TCanvas* C, TRect& R, Cardinal Flags)
{
    GetSkinData();
    C->SetFont(FUseSkinFont ? FDefaultFont : Font());
    DrawText(C->Handle(), GetLabelText(), R, Flags);
}

void TspSkinTextLabel::FitBoundsToText()
{
    if (!FAutoSize || (ComponentState() & csLoading))
        return;
    QImage img(1, 1, QImage::Format_RGB32);
    QPainter p(&img);
    TDeviceContext dc{&p, &img, 0};
    TCanvas c;
    c.SetHandle(&dc);
    TRect r = Rect(0, 0, Width(), Height());
    DrawLabelText(&c, r, (FWordWrap ? Cardinal(DT_WORDBREAK) : 0u) | DT_CALCRECT | DT_EXPANDTABS);
    c.SetHandle(nullptr);
    const int lineH = c.TextHeight(QStringLiteral("A"));
    int x = Left();
    if (FAlignment == taRightJustify)
        x += Width() - (r.Right - r.Left);
    SetBounds(x, Top(), r.Right - r.Left, std::max(0, (r.Bottom - r.Top) - lineH));
}

void TspSkinTextLabel::Paint()
{
    TCanvas* C = Canvas();
    C->Brush()->SetStyle(bsClear);
    const Cardinal align = FAlignment == taCenter ? Cardinal(DT_CENTER) : FAlignment == taRightJustify ? Cardinal(DT_RIGHT) : 0u;
    const Cardinal flags = (FWordWrap ? Cardinal(DT_WORDBREAK) : 0u) | align;
    TRect r = ClientRect();
    if (FLayout != tlTop) {
        TRect m = r;
        DrawLabelText(C, m, flags | DT_CALCRECT | DT_EXPANDTABS);
        const int h = (m.Bottom - m.Top) - C->TextHeight(QStringLiteral("A"));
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
