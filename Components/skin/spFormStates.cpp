// The controller's own window states, roll-up, size limits, edge magnetism and caption buttons.
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinPanels.h"
#include "Components/skin/spBarPlace.h"
#include "Components/skin/spUtils.h"
#include <QWidget>

namespace {
bool usableSkin(const TspSkinData* SD) { return SD && !SD->Empty && SD->FPicture && !SD->FPicture->Empty(); }

// The work area (or, Whole, the bounds) of the form's monitor.
TRect workAreaOf(TCustomForm* f, bool Whole)
{
    TRect r = Rect(0, 0, 0, 0);
    GetMonitorWorkArea(f && f->HandleAllocated() ? f->Handle() : nullptr, !Whole, r);
    return r;
}

TRect screenRect()
{
    TRect r = Rect(0, 0, 0, 0);
    GetScreenWorkArea(false, r);
    return r;
}
}  // namespace

// ---- size limits ----

// A skin never sizes a window past the work area of its screen: a frame picture wider or taller
// than the screen gives a window of the work area's size with its frame cut, not a window the
// user can neither see whole nor make smaller.
int TspSkinForm::GetMinWidth() const
{
    const int w = skinMinWidth(), area = RectWidth(workAreaOf(form(), false));
    return area > 0 ? std::min(w, area) : w;
}

int TspSkinForm::GetMinHeight() const
{
    const int h = skinMinHeight(), area = RectHeight(workAreaOf(form(), false));
    return area > 0 ? std::min(h, area) : h;
}

int TspSkinForm::skinMinWidth() const
{
    if (FSupportNCArea) {
        if (!usableSkin(FSD))
            return FMinWidth > 0 ? FMinWidth : 130;
        const int pw = FSD->FPicture->Width();
        if (pw < FMinWidth && FWindowState != wsMinimized)
            return FMinWidth;
        if (FSD->FormMinWidth > 0)
            return FMinWidth > FSD->FormMinWidth && FWindowState != wsMinimized ? FMinWidth : FSD->FormMinWidth;
        return pw;
    }
    if (!usableSkin(FSD))
        return 0;
    const int pw = FSD->FPicture->Width();
    return FMinWidth == 0 ? pw : std::min(pw, FMinWidth);
}

int TspSkinForm::skinMinHeight() const
{
    const bool plain = !FRollUpState && FWindowState != wsMinimized;
    if (FSupportNCArea) {
        const int frame = usableSkin(FSD) ? FSD->FPicture->Height() - (FSD->ClRect.Bottom - FSD->ClRect.Top)
                                          : DefCaptionHeight() + 6;
        return FMinHeight > frame && plain ? FMinHeight : frame;
    }
    if (!usableSkin(FSD))
        return 0;
    const int ph = FSD->FPicture->Height();
    return FMinHeight == 0 ? ph : std::min(ph, FMinHeight);
}

int TspSkinForm::GetMaxWidth() const
{
    const int w = RectWidth(workAreaOf(form(), FMaximizeOnFullScreen));
    return FMaxWidth != 0 && FMaxWidth < w ? FMaxWidth : w;
}

int TspSkinForm::GetMaxHeight() const
{
    const int h = RectHeight(workAreaOf(form(), FMaximizeOnFullScreen));
    return FMaxHeight != 0 && FMaxHeight < h ? FMaxHeight : h;
}

void TspSkinForm::NudgeSize()
{
    TCustomForm* f = form();
    if (!f)
        return;
    const int w = f->Width();
    const int d = w - 1 < GetMinWidth() ? 1 : -1;
    f->SetWidth(w + d);
    f->SetWidth(w);
}

// ---- window states ----

void TspSkinForm::SetWindowState(TWindowState Value)
{
    if (Value == FWindowState)
        return;
    TCustomForm* f = form();
    const TWindowState old = FWindowState;
    const bool isMain = f && Application && Application->MainForm() == f;
    if (!(Value == wsMinimized && (isMain || FMinimizeDefault)))
        FWindowState = Value;
    switch (Value) {
    case wsNormal:
        if (old == wsMaximized && FRollUpState && !FRollUpBeforeMaximize)
            SetRollUpState(false);
        FRollUpBeforeMaximize = false;
        doRestore();
        break;
    case wsMinimized:
        doMinimize();
        break;
    case wsMaximized:
        FRollUpBeforeMaximize = FRollUpState;
        doMaximize();
        break;
    }
    syncOwnFrameSizing();
}

void TspSkinForm::syncOwnFrameSizing()
{
    TCustomForm* f = form();
    if (!f || f->Parent())
        return;
    // A maximised window stays where its maximise put it; a dialog, or a window that is not
    // sizeable, keeps its one size, and so does a rolled-up window or a minimised bar (their
    // frames have no sizing edges).
    const bool held = FWindowState == wsMaximized;
    const bool fixed = f->BorderStyle() == bsDialog || !IsSizeAble() || FRollUpState || FWindowState == wsMinimized;
    f->SetOwnFrameSizing(!fixed && !held, !held, Point(GetMinWidth(), GetMinHeight()),
                         Point(GetMaxWidth(), GetMaxHeight()));
}

void TspSkinForm::doMinimize()
{
    TCustomForm* f = form();
    if (!f)
        return;
    if ((Application && Application->MainForm() == f) || !FSupportNCArea) {
        Application->Minimize();
    } else if (FMinimizeDefault) {
        f->SetWindowState(wsMinimized);
    } else if (mdiChildMinimize()) {
        // An MDI child's bar stands at the bottom of the MDI client.
    } else {
        if (IsNullRect(OldBoundsRect))
            OldBoundsRect = f->BoundsRect();
        const TPoint p = MinimizedBarPlace(workAreaOf(f, false), GetMinWidth(), GetMinHeight(), [&](int x, int y) {
            for (int i = 0; i < Screen->FormCount(); ++i) {
                TCustomForm* o = Screen->Forms(i);
                if (o == f || o == Application->MainForm() || !o->Visible())
                    continue;
                for (int k = 0; k < o->ComponentCount(); ++k)
                    if (auto* sf = dynamic_cast<TspSkinForm*>(o->Components(k)))
                        if (sf->WindowState() == wsMinimized && o->Left() == x && o->Top() == y)
                            return true;
            }
            return false;
        });
        f->SetBounds(p.X, p.Y, GetMinWidth(), GetMinHeight());
    }
    if (OnMinimize)
        OnMinimize(this);
}

TspSkinStatusBar* TspSkinForm::StatusBar() const { return FStatusBar.data(); }

void TspSkinForm::SetStatusBar(TspSkinStatusBar* v)
{
    FStatusBar = v;
    if (v && v->SizeGrip())
        v->SetShowGrip(FWindowState != wsMaximized);
}

void TspSkinForm::doMaximize()
{
    TCustomForm* f = form();
    if (!f)
        return;
    if (IsNullRect(OldBoundsRect))
        OldBoundsRect = f->BoundsRect();
    if (isMDIChild()) {
        mdiChildMaximize();
        if (OnMaximize)
            OnMaximize(this);
        return;
    }
    const TRect mon = workAreaOf(f, true);
    TRect r = FMaximizeOnFullScreen ? mon : workAreaOf(f, false);
    if (!FMaximizeOnFullScreen && r == mon && mon == screenRect())
        r = Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
    f->SetBounds(r.Left, r.Top, RectWidth(r), RectHeight(r));
    if (FStatusBar && FStatusBar->SizeGrip())
        FStatusBar->SetShowGrip(false);
    if (OnMaximize)
        OnMaximize(this);
}

void TspSkinForm::doRestore()
{
    TCustomForm* f = form();
    if (!f)
        return;
    MaxRollUpState = false;
    if (!IsNullRect(OldBoundsRect)) {
        TRect r = OldBoundsRect;
        if (FStartShow && FSupportNCArea) {
            // The first restore of a window first shown minimised or maximised: its place on the
            // monitor, as a first show in the normal state would have given it.
            const TPoint p = GetPositionInMonitor(r.Left, r.Top, RectWidth(r), RectHeight(r));
            r = Rect(p.X, p.Y, p.X + RectWidth(r), p.Y + RectHeight(r));
        }
        const bool sameSize = RectWidth(r) == f->Width() && RectHeight(r) == f->Height();
        f->SetBounds(r.Left, r.Top, RectWidth(r), RectHeight(r));
        if (FSupportNCArea && sameSize)
            NudgeSize();
        OldBoundsRect = Rect(0, 0, 0, 0);
    }
    FStartShow = false;
    if (f->WindowState() == wsMinimized)
        f->SetWindowState(wsNormal);
    f->Invalidate();
    mdiChildRestored();
    if (FStatusBar && FStatusBar->SizeGrip())
        FStatusBar->SetShowGrip(true);
    if (OnRestore)
        OnRestore(this);
}

int TspSkinForm::RealHeight() const
{
    if (FRollUpState)
        return OldHeight;
    const TCustomForm* f = form();
    return f ? f->Height() : 0;
}

void TspSkinForm::SetRollUpState(bool Value)
{
    TCustomForm* f = form();
    if (!f || !(FSupportNCArea || usableSkin(FSD)) || !(FBorderIcons & biRollUp) || FWindowState == wsMinimized
        || (FRollUpState && FWindowState == wsMaximized && !MaxRollUpState))
        return;
    if (FWindowState == wsMaximized)
        MaxRollUpState = Value;
    if (OnSetRollUpState) {
        // The handler rolls the window itself.
        OnSetRollUpState(Value);
        FRollUpState = Value;
        syncOwnFrameSizing();
        return;
    }
    if (Value == FRollUpState)
        return;
    FRollUpState = Value;
    if (FSupportNCArea) {
        if (Value) {
            OldHeight = f->Height();
            f->SetHeight(GetMinHeight());
        } else if (FClientHeight != 0) {
            f->SetClientHeight(FClientHeight);
        } else {
            f->SetHeight(OldHeight);
        }
    } else if (!usableSkin(FSD) || FSD->FRollUpPicture->Empty()) {
        // A skin in the client area rolls up only to its roll-up picture.
        FRollUpState = false;
    } else if (Value) {
        OldHeight = f->Height();
        clientRollUp();
    } else {
        clientRollDown();
    }
    syncOwnFrameSizing();
    RedrawWindow(f->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
    if (OnChangeRollUpState)
        OnChangeRollUpState(this);
}

// ---- edge magnetism ----

TRect TspSkinForm::MagnetArea() const
{
    TCustomForm* f = form();
    if (!f || f->FormStyle() != fsMDIChild)
        return workAreaOf(f, false);
    TCustomForm* main = Application ? Application->MainForm() : nullptr;
    if (!main || !main->HandleAllocated() || !f->HandleAllocated())
        return Rect(0, 0, 0, 0);
    // The client rectangle on the screen, then where the child's bounds are counted from.
    const TRect r = GetMDIClientRect();
    TPoint tl = Point(r.Left, r.Top);
    ClientToScreen(main->Handle(), tl);
    QPoint o(tl.X, tl.Y);
    if (const QWidget* parent = f->Handle()->parentWidget())
        o = parent->mapFromGlobal(o);
    return Rect(o.x(), o.y(), o.x() + RectWidth(r), o.y() + RectHeight(r));
}

void TspSkinForm::ApplyMagnetism(int& ALeft, int& ATop, int AWidth, int AHeight)
{
    const int M = FMagneticSize;
    const TRect R = MagnetArea();
    // A window with a layered border snaps by the border's outer edge.
    const TspFormLayerBorder* B = FBorderLayer;
    const bool layered = B && B->FVisible && B->FData && !IsNullRect(B->FData->BorderRect) && CanShowLayerBorder();
    int Left = ALeft, Top = ATop, Width = AWidth, Height = AHeight;
    if (layered) {
        Left -= B->LeftSize;
        Top -= B->TopSize;
        Width += B->RightSize;
        Height += B->BottomSize;
    }
    TPoint cur;
    GetCursorPos(cur);
    // One edge: Pos + Extent within M of Edge snaps there, the cursor's place saved; a snapped
    // edge holds until the cursor has moved more than M from that place, and then follows it.
    auto edge = [M](int& Pos, int Extent, int Edge, int Cursor, int& Saved, bool& Snapped) {
        const bool near = Edge - M < Pos + Extent && Pos + Extent < Edge + M;
        if (near && !Snapped) {
            Pos = Edge - Extent;
            Saved = Cursor;
        } else if (Snapped) {
            Pos = std::abs(Cursor - Saved) > M ? Cursor + Edge - Extent - Saved : Edge - Extent;
        }
        Snapped = near;
        return near;
    };
    edge(Left, 0, R.Left, cur.X, FOnMouseDownCoord.X, HMagnetized);
    edge(Top, 0, R.Top, cur.Y, FOnMouseDownCoord.Y, VMagnetized);
    const bool nearR = edge(Left, Width, R.Right, cur.X, FOnMouseDownCoord.X, HMagnetized2);
    const bool nearB = edge(Top, Height, R.Bottom, cur.Y, FOnMouseDownCoord.Y, VMagnetized2);
    // The window's own place within its border. Snapped to the right or bottom edge, the tested
    // width and height already end at the border's outer edge.
    if (layered) {
        if (!nearR)
            Left += B->LeftSize;
        if (!nearB)
            Top += B->TopSize;
    }
    ALeft = Left;
    ATop = Top;
}

// ---- caption buttons ----

void TspSkinForm::ClearObjects()
{
    StopObjectTimers();
    ActiveObject = OldActiveObject = MouseCaptureObject = -1;
    qDeleteAll(ObjectList);
    ObjectList.clear();
    ClearAreaLinks();
}

// ---- roll-up of a skin painted into the client ----

void TspSkinForm::clientRollUp()
{
    TCustomForm* f = form();
    if (!f || !usableSkin(FSD) || FSD->FRollUpPicture->Empty())
        return;
    const TspSkinData& S = *FSD;
    const int H = S.FRollUpPicture->Height();
    const bool stretch = S.RollUpLeftPoint.X < S.RollUpRightPoint.X;
    const int W = stretch ? f->Width() : S.FRollUpPicture->Width();
    placeRollUpObjects(W);
    UpdateActiveObject(-1, -1, false);
    stopMouseTimer();
    FMorphTimer.Stop();
    // The window shows only the roll-up picture: its controls are hidden until it rolls down.
    if (VisibleControls.isEmpty())
        for (int i = 0; i < f->ControlCount(); ++i)
            if (TControl* c = f->Controls(i); c->Visible()) {
                VisibleControls.append(c);
                c->SetVisible(false);
            }
    if (stretch)
        f->SetHeight(H);
    else
        f->SetBounds(f->Left(), f->Top(), W, H);
    applyRollUpRegion(W);
    f->Invalidate();
    restartRollTimers();
}

void TspSkinForm::placeRollUpObjects(int Width)
{
    if (!usableSkin(FSD))
        return;
    const TspSkinData& S = *FSD;
    const int L = S.RollUpLeftPoint.X, R = S.RollUpRightPoint.X;
    // The strip grows between its two points: what starts right of the right point moves with the
    // window's right edge, what spans both points grows with it.
    const int dX = L < R ? Width - S.FRollUpPicture->Width() : 0;
    for (TspActiveSkinObject* o : ObjectList) {
        if (!o->RollUp)
            continue;
        TRect r = o->SkinRect;
        if (r.Left >= R) {
            r.Left += dX;
            r.Right += dX;
        } else if (r.Left <= L && r.Right >= R) {
            r.Right += dX;
        }
        o->ObjectRect = r;
    }
}

void TspSkinForm::applyRollUpRegion(int Width)
{
    TCustomForm* f = form();
    HWND wnd = f && f->HandleAllocated() ? f->Handle() : nullptr;
    TBitmap* mask = usableSkin(FSD) ? FSD->FRollUpMask : nullptr;
    if (!mask || mask->Empty()) {
        SetKeptWindowRegion(wnd, FRgn, nullptr);
        return;
    }
    const TspSkinData& S = *FSD;
    TBitmap strip;
    if (S.RollUpLeftPoint.X < S.RollUpRightPoint.X) {
        CreateHSkinStrip(S.RollUpLeftPoint.X, mask->Width() - S.RollUpRightPoint.X, &strip, mask,
                         Rect(0, 0, mask->Width(), mask->Height()), Width, mask->Height(), false);
        mask = &strip;
    }
    std::vector<std::uint8_t> data;
    SetKeptWindowRegion(wnd, FRgn, MaskToRgnData(mask, 0, 0, data) > 0 ? RgnFromRgnData(data) : nullptr);
}

void TspSkinForm::restartRollTimers()
{
    // The poll looks where the cursor is now (and stops itself when it is outside); the morph
    // tick stops itself when nothing morphs.
    if (TCustomForm* f = form(); f && f->HandleAllocated() && f->Visible()) {
        MouseIn = true;
        SetTimer(f->Handle(), MouseTimerId, 50);
    }
    StartMorphTimer();
}

void TspSkinForm::clientRollDown()
{
    TCustomForm* f = form();
    if (!f)
        return;
    UpdateActiveObject(-1, -1, false);
    stopMouseTimer();
    FMorphTimer.Stop();
    for (const QPointer<TControl>& c : VisibleControls)
        if (c)
            c->SetVisible(true);
    VisibleControls.clear();
    if (usableSkin(FSD) && FSD->RBPoint.X != FSD->LTPoint.X && FSD->RBPoint.Y != FSD->LTPoint.Y && OldHeight > 0)
        f->SetHeight(OldHeight);
    fitClientToPicture();
    f->Invalidate();
    restartRollTimers();
}

void TspSkinForm::CreateDefaultCaptionButtons()
{
    ClearObjects();
    const struct {
        const char* Name;
        TStdCommand Command;
    } buttons[] = {{"closebutton", cmClose},     {"maxbutton", cmMaximize},  {"minbutton", cmMinimize},
                   {"rollupbutton", cmRollUp}, {"sysmenubutton", cmSysMenu}, {"traybutton", cmMinimizeToTray}};
    for (const auto& d : buttons) {
        auto* b = new TspSkinStdButtonObject(this, nullptr);
        b->IDName = QString::fromLatin1(d.Name);
        b->Command = d.Command;
        b->SkinRectInAPicture = true;
        b->SkinRect = Rect(0, 0, 1, 1);
        b->ObjectRect = b->SkinRect;
        ObjectList.append(b);
    }
    UpdateButtonStates();
}

void TspSkinForm::UpdateButtonStates()
{
    for (TspActiveSkinObject* b : ObjectList) {
        // Caption buttons, and animations that act as caption buttons (their user command left
        // alone).
        TStdCommand command = cmDefault;
        if (auto* sb = dynamic_cast<TspSkinStdButtonObject*>(b))
            command = sb->Command;
        else if (auto* a = dynamic_cast<TspSkinAnimateObject*>(b); a && a->ButtonStyle && a->Command != cmDefault)
            command = a->Command;
        else
            continue;
        if (FHideCaptionButtons) {
            b->Enabled = false;
            b->Visible = !b->SkinRectInAPicture;
            continue;
        }
        TBorderIcons bit = 0;
        switch (command) {
        case cmMaximize: bit = biMaximize; break;
        case cmMinimize: bit = biMinimize; break;
        case cmSysMenu: bit = biSystemMenu; break;
        case cmRollUp: bit = biRollUp; break;
        case cmMinimizeToTray: bit = biMinimizeToTray; break;
        case cmDefault: {
            // User objects of the skin stay hidden unless the application shows them.
            bool visible = false;
            if (OnActivateCustomObject)
                OnActivateCustomObject(b->IDName, visible);
            b->Visible = visible;
            continue;
        }
        default: continue;  // close is left alone
        }
        b->Enabled = (FBorderIcons & bit) != 0 && !(command == cmSysMenu && FDisableSystemMenu);
        b->Visible = b->SkinRectInAPicture ? b->Enabled : true;
    }
    UpdateObjectHints();
}

void TspSkinForm::SetBorderIcons(TBorderIcons v)
{
    FBorderIcons = v;
    // The window (and its window manager) learns them at once, not only at the next skin rebuild.
    ApplyFormBorderIcons();
    if (!FSupportNCArea && !CanPaintSkinFrame()) {
        if (FHideCaptionButtons)
            UpdateButtonStates();
        return;
    }
    UpdateButtonStates();
    if (TCustomForm* f = form(); f && f->HandleAllocated())
        RedrawWindow(f->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

// ---- the place on the monitor ----

TPoint TspSkinForm::GetPositionInMonitor(int AX, int AY, int AW, int AH) const
{
    TCustomForm* f = form();
    if (FPositionInMonitor == sppDefault || !f)
        return Point(AX, AY);
    TRect area;
    GetMonitorWorkArea(f->Handle(), FPositionInMonitor == sppDesktopCenter, area);
    return Point(area.Left + RectWidth(area) / 2 - AW / 2, area.Top + RectHeight(area) / 2 - AH / 2);
}

void TspSkinForm::ApplyPositionInMonitor()
{
    TCustomForm* f = form();
    if (FPositionInMonitor == sppDefault || !f)
        return;
    const TPoint p = GetPositionInMonitor(f->Left(), f->Top(), f->Width(), f->Height());
    f->SetBounds(p.X, p.Y, f->Width(), f->Height());
}
