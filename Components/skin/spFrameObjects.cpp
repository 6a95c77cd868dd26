#include "Components/skin/spFrameObjects.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/spUtils.h"

namespace {
// The built-in look's hot and pressed fills and their frame.
constexpr TColor kHotFill = TColor(0xD2BDB6);
constexpr TColor kDownFill = TColor(0xB59385);
constexpr TColor kHotFrame = TColor(0x800000);

TBitmap* pictureAt(TspSkinData* SD, int Index)
{
    if (!SD || Index < 0 || Index >= SD->FActivePictures.size())
        return nullptr;
    return SD->FActivePictures[Index];
}
}  // namespace

// ---- TspActiveSkinObject ----

TspActiveSkinObject::TspActiveSkinObject(TspSkinForm* AParent, TspDataSkinObject* AData)
    : Parent(AParent), SD(AParent ? AParent->SkinData() : nullptr)
{
    if (!AData)
        return;
    IDName = AData->IDName;
    Hint = AData->Hint;
    SkinRectInAPicture = AData->SkinRectInAPicture;
    SkinRect = AData->SkinRect;
    ActiveSkinRect = AData->ActiveSkinRect;
    InActiveSkinRect = AData->InActiveSkinRect;
    CursorIndex = AData->CursorIndex;
    RollUp = AData->RollUp;
    ActivePicture = pictureAt(SD, AData->ActivePictureIndex);
    if (!ActivePicture) {
        ActiveSkinRect = Rect(0, 0, 0, 0);
        AData->ActiveSkinRect = ActiveSkinRect;
    }
    ActiveMaskPicture = pictureAt(SD, AData->ActiveMaskPictureIndex);
    ObjectRect = SkinRect;
    if (SD)
        Picture = RollUp ? SD->FRollUpPicture : SD->FPicture;
}

bool TspActiveSkinObject::PointInMask(int X, int Y)
{
    if (!SD || SD->Empty || !ActiveMaskPicture || ActiveMaskPicture->Empty())
        return true;
    // Points outside the mask picture are not on the object.
    if (X < 0 || Y < 0 || X >= ActiveMaskPicture->Width() || Y >= ActiveMaskPicture->Height())
        return false;
    return (ActiveMaskPicture->Image().pixel(X, Y) & 0xFFFFFF) == 0;
}

void TspActiveSkinObject::copyInto(TCanvas* Cnvs, TBitmap* Pic, const TRect& Src)
{
    if (!Pic || Pic->Empty() || FrameRectEmpty(Src))
        return;
    Cnvs->CopyRect(ObjectRect, Pic->Canvas(), Src);
}

void TspActiveSkinObject::Draw(TCanvas* Cnvs, bool UpDate)
{
    if (!SD || SD->Empty)
        return;
    const bool formActive = Parent && Parent->GetFormActive();
    if (Enabled && !formActive && !FrameRectEmpty(InActiveSkinRect)) {
        copyInto(Cnvs, ActivePicture, InActiveSkinRect);
        return;
    }
    if (Active && !FrameRectEmpty(ActiveSkinRect)) {
        copyInto(Cnvs, ActivePicture, ActiveSkinRect);
        return;
    }
    if (!UpDate && !SkinRectInAPicture)
        return;  // the frame picture already shows it
    copyInto(Cnvs, SkinRectInAPicture ? ActivePicture : Picture, SkinRect);
}

void TspActiveSkinObject::ReDraw()
{
    if (Parent)
        Parent->DrawSkinObject(this);
}

void TspActiveSkinObject::MouseDown(int, int, TMouseButton) {}
void TspActiveSkinObject::MouseUp(int, int, TMouseButton) {}
void TspActiveSkinObject::MouseMove(int, int) {}

void TspActiveSkinObject::MouseEnter()
{
    FMouseIn = true;
    Active = true;
    if (!FrameRectEmpty(ActiveSkinRect))
        ReDraw();
}

void TspActiveSkinObject::MouseLeave()
{
    FMouseIn = false;
    Active = false;
    if (!FrameRectEmpty(ActiveSkinRect))
        ReDraw();
}

// ---- TspSkinButtonObject ----

TspSkinButtonObject::TspSkinButtonObject(TspSkinForm* AParent, TspDataSkinButton* AData)
    : TspActiveSkinObject(AParent, AData)
{
    if (!AData)
        return;
    DownRect = AData->DownRect;
    DisableSkinRect = AData->DisableSkinRect;
    GroupIndex = AData->GroupIndex;
}

void TspSkinButtonObject::Draw(TCanvas* Cnvs, bool UpDate)
{
    if (!SD || SD->Empty)
        return;
    if (!Enabled && !FrameRectEmpty(DisableSkinRect))
        copyInto(Cnvs, ActivePicture, DisableSkinRect);
    else if (FDown && !FrameRectEmpty(DownRect) && (GroupIndex != -1 || FMouseIn))
        copyInto(Cnvs, ActivePicture, DownRect);
    else
        TspActiveSkinObject::Draw(Cnvs, UpDate);
}

void TspSkinButtonObject::SetDown(bool Value)
{
    FDown = Value;
    if (Value && GroupIndex != -1 && Parent) {
        for (TspActiveSkinObject* o : Parent->ObjectList) {
            auto* b = dynamic_cast<TspSkinButtonObject*>(o);
            if (b && b != this && b->IDName != IDName && b->GroupIndex == GroupIndex && b->FDown) {
                b->SetDown(false);
                break;
            }
        }
    }
    if (!Value && GroupIndex != -1)
        Active = false;
    ReDraw();
}

void TspSkinButtonObject::MouseDown(int X, int Y, TMouseButton Button)
{
    if (!Enabled)
        return;
    if (Button == mbLeft && !FDown)
        SetDown(true);
    TspActiveSkinObject::MouseDown(X, Y, Button);
}

void TspSkinButtonObject::MouseUp(int X, int Y, TMouseButton Button)
{
    if (!Enabled)
        return;
    if (Button == mbLeft && FDown && GroupIndex == -1)
        SetDown(false);
    TspActiveSkinObject::MouseUp(X, Y, Button);
}

void TspSkinButtonObject::MouseEnter()
{
    FMouseIn = true;
    Active = true;
    if (FDown && !FrameRectEmpty(DownRect) && GroupIndex == -1)
        ReDraw();
    else if (!FrameRectEmpty(ActiveSkinRect) || !FrameRectEmpty(DownRect) || FDown)
        ReDraw();
}

void TspSkinButtonObject::MouseLeave()
{
    FMouseIn = false;
    Active = false;
    ReDraw();
}

// ---- TspSkinStdButtonObject ----

TspSkinStdButtonObject::TspSkinStdButtonObject(TspSkinForm* AParent, TspDataSkinStdButton* AData)
    : TspSkinButtonObject(AParent, AData)
{
    if (!AData)
        return;
    FSkinSupport = true;
    Command = AData->Command;
    RestoreRect = AData->RestoreRect;
    RestoreActiveRect = AData->RestoreActiveRect;
    RestoreDownRect = AData->RestoreDownRect;
    RestoreInActiveRect = AData->RestoreInActiveRect;
    RestoreHint = AData->RestoreHint;
    FTempHint = AData->Hint;
}

bool TspSkinStdButtonObject::IsRestoreMode() const
{
    if (!Parent)
        return false;
    return (Command == cmMaximize && Parent->WindowState() == wsMaximized)
           || (Command == cmMinimize && Parent->WindowState() == wsMinimized)
           || (Command == cmRollUp && Parent->RollUpState());
}

void TspSkinStdButtonObject::drawDefault(TCanvas* Cnvs)
{
    const int w = ObjectRect.Right - ObjectRect.Left, h = ObjectRect.Bottom - ObjectRect.Top;
    if (w <= 0 || h <= 0)
        return;
    TBitmap b(w, h);
    TCanvas* c = b.Canvas();
    const bool pressed = FDown && FMouseIn;
    if (pressed || Active) {
        c->Brush()->SetColor(kHotFrame);
        c->FillRect(Rect(0, 0, w, h));
        c->Brush()->SetColor(pressed ? kDownFill : kHotFill);
        c->FillRect(Rect(1, 1, w - 1, h - 1));
    } else {
        c->Brush()->SetColor(clBtnFace);
        c->FillRect(Rect(0, 0, w, h));
    }
    const int x = w / 2 - 5 + (pressed ? 1 : 0), y = h / 2 - 4 + (pressed ? 1 : 0);
    const TColor glyph = Enabled ? clBtnText : clBtnShadow;
    switch (Command) {
    case cmClose: DrawCloseImage(c, x, y, glyph); break;
    case cmMaximize:
        if (Parent && Parent->WindowState() == wsMaximized)
            DrawRestoreImage(c, x, y, glyph);
        else
            DrawMaximizeImage(c, x, y, glyph);
        break;
    case cmMinimize:
        if (Parent && Parent->WindowState() == wsMinimized)
            DrawRestoreImage(c, x, y, glyph);
        else
            DrawMinimizeImage(c, x, y, glyph);
        break;
    case cmSysMenu: DrawSysMenuImage(c, x, y, glyph); break;
    case cmRollUp:
        if (Parent && Parent->RollUpState())
            DrawRollDownImage(c, x, y, glyph);
        else
            DrawRollUpImage(c, x, y, glyph);
        break;
    case cmMinimizeToTray: DrawTrayImage(c, x, y, glyph); break;
    default: break;
    }
    Cnvs->Draw(ObjectRect.Left, ObjectRect.Top, &b);
}

void TspSkinStdButtonObject::Draw(TCanvas* Cnvs, bool UpDate)
{
    if (!FSkinSupport) {
        drawDefault(Cnvs);
        return;
    }
    if (!SD || SD->Empty)
        return;
    if (Enabled && IsRestoreMode() && !FrameRectEmpty(RestoreRect)) {
        const bool formActive = Parent && Parent->GetFormActive();
        if (!formActive && !FrameRectEmpty(RestoreInActiveRect))
            copyInto(Cnvs, ActivePicture, RestoreInActiveRect);
        else if (FDown && FMouseIn && !FrameRectEmpty(RestoreDownRect))
            copyInto(Cnvs, ActivePicture, RestoreDownRect);
        else if (Active && !FrameRectEmpty(RestoreActiveRect))
            copyInto(Cnvs, ActivePicture, RestoreActiveRect);
        else
            copyInto(Cnvs, ActivePicture, RestoreRect);
        return;
    }
    TspSkinButtonObject::Draw(Cnvs, UpDate);
}

void TspSkinStdButtonObject::MouseEnter()
{
    if (Command != cmDefault) {
        const bool restore = IsRestoreMode();
        Hint = (!RestoreHint.isEmpty() && restore) ? RestoreHint : FTempHint;
    }
    TspSkinButtonObject::MouseEnter();
}

void TspSkinStdButtonObject::MouseDown(int X, int Y, TMouseButton Button)
{
    if (!Enabled || Button != mbLeft || FDown)
        return;
    SetDown(true);
    (void)X;
    (void)Y;
}

void TspSkinStdButtonObject::MouseUp(int X, int Y, TMouseButton Button)
{
    if (Command == cmClose) {
        const bool wasActive = Active;
        TspSkinButtonObject::MouseUp(X, Y, Button);
        if (wasActive && Active && Button == mbLeft)
            DoCommand();
        return;
    }
    if (Active && Button == mbLeft && Enabled && FDown)
        DoCommand();
    TspSkinButtonObject::MouseUp(X, Y, Button);
}

void TspSkinStdButtonObject::DblClick()
{
    if (Command == cmSysMenu && Parent && Parent->form())
        Parent->form()->Close();
}

void TspSkinStdButtonObject::DoCommand()
{
    if (!Parent || Command == cmSysMenu || Command == cmDefault)
        return;
    TspSkinForm* F = Parent;
    const TStdCommand cmd = Command;
    if (cmd != cmRollUp)
        F->UpdateActiveObject(-1, -1, false);
    // The form's handler may free this object (a skin change): nothing of it is used below.
    bool cancel = false;
    if (F->OnObjectCommand)
        F->OnObjectCommand(int(cmd), cancel);
    if (cancel)
        return;
    switch (cmd) {
    case cmClose:
        if (TCustomForm* f = F->form())
            f->Close();
        break;
    case cmMaximize:
        F->SetWindowState(F->WindowState() == wsMaximized ? wsNormal : wsMaximized);
        break;
    case cmMinimize:
        if (F->AlwaysMinimizeToTray())
            F->MinimizeToTray();
        else if (F->SupportNCArea() && F->WindowState() == wsMinimized)
            F->SetWindowState(wsNormal);
        else
            F->SetWindowState(wsMinimized);
        break;
    case cmRollUp:
        F->SetRollUpState(!F->RollUpState());
        break;
    case cmMinimizeToTray:
        F->MinimizeToTray();
        break;
    default:
        break;
    }
}

// ---- TspSkinCaptionObject ----

TspSkinCaptionObject::TspSkinCaptionObject(TspSkinForm* AParent, TspDataSkinCaption* AData)
    : TspActiveSkinObject(AParent, AData)
{
    if (AData)
        DefaultCaption = AData->DefaultCaption;
}
