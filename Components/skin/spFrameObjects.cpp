// The frame objects' common base, the user object, the push and caption buttons and the
// main-menu items drawn in the frame.
#include "Components/skin/spFrameObjects.h"
#include "Components/skin/SkinMenuBar.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/spLayer.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/BiDi.h"
#include "platform/gui/Menus.h"

namespace {
// The built-in look's hot and pressed fills and their frame.
constexpr TColor kHotFill = TColor(0xD2BDB6);
constexpr TColor kDownFill = TColor(0xB59385);
constexpr TColor kHotFrame = TColor(0x800000);

TBitmap* pictureAt(TspSkinData* SD, int Index)
{
    // No skin, a negative index and an index past the end all give null, so callers test just the
    // pointer.
    if (!SD || Index < 0 || Index >= SD->FActivePictures.size())
        return nullptr;
    return SD->FActivePictures[Index];
}


void drawFormIcon(TspSkinForm* F, TCanvas* C, int X, int Y)
{
    if (F)
        F->DrawFormIcon(C, X, Y);
}
}  // namespace

// ---- TspActiveSkinObject ----

TspActiveSkinObject::TspActiveSkinObject(TspSkinForm* AParent, TspDataSkinObject* AData)
    : Parent(AParent), SD(AParent ? AParent->SkinData() : nullptr)
{
    // Without a data record the members keep their defaults. The standard buttons use this case
    // for the built-in look.
    if (!AData)
        return;
    // The values are copied, so that this object can change its own hint or rectangles while the
    // shared record stays untouched.
    IDName = AData->IDName;
    Hint = AData->Hint;
    SkinRectInAPicture = AData->SkinRectInAPicture;
    SkinRect = AData->SkinRect;
    ActiveSkinRect = AData->ActiveSkinRect;
    InActiveSkinRect = AData->InActiveSkinRect;
    Morphing = AData->Morphing;
    MorphKind = AData->MorphKind;
    CursorIndex = AData->CursorIndex;
    RollUp = AData->RollUp;
    GlowLayerPictureIndex = AData->GlowLayerPictureIndex;
    GlowLayerMaskPictureIndex = AData->GlowLayerMaskPictureIndex;
    GlowLayerOffsetX = AData->GlowLayerOffsetX;
    GlowLayerOffsetY = AData->GlowLayerOffsetY;
    GlowLayerAlphaBlendValue = AData->GlowLayerAlphaBlendValue;
    // A picture index outside the list gives no active look; the record is the skin's and other
    // forms build from it too, so it stays as loaded.
    ActivePicture = pictureAt(SD, AData->ActivePictureIndex);
    // With the rectangle emptied, the tests of ActiveSkinRect in Draw, MouseEnter and MouseLeave
    // also cover the missing picture.
    if (!ActivePicture)
        ActiveSkinRect = Rect(0, 0, 0, 0);
    ActiveMaskPicture = pictureAt(SD, AData->ActiveMaskPictureIndex);
    ObjectRect = SkinRect;
    if (SD)
        Picture = RollUp ? SD->FRollUpPicture : SD->FPicture;
}

bool TspActiveSkinObject::PointInMask(int X, int Y)
{
    // X and Y count from the object's top left corner. Without a mask picture the whole rectangle
    // belongs to the object.
    if (!haveSkin() || !ActiveMaskPicture || ActiveMaskPicture->Empty())
        return true;
    // Points outside the mask picture are not on the object.
    if (X < 0 || Y < 0 || X >= ActiveMaskPicture->Width() || Y >= ActiveMaskPicture->Height())
        return false;
    // The alpha byte is cut off before the test, as an opaque black pixel is 0xFF000000 and would
    // otherwise not compare equal to 0.
    return (ActiveMaskPicture->Image().pixel(X, Y) & 0xFFFFFF) == 0;
}

bool TspActiveSkinObject::formActive() const { return Parent && Parent->GetFormActive(); }

void TspActiveSkinObject::copyInto(TCanvas* Cnvs, TBitmap* Pic, const TRect& Src)
{
    if (!Pic || Pic->Empty() || FrameRectEmpty(Src))
        return;
    Cnvs->CopyRect(ObjectRect, Pic->Canvas(), Src);
}

bool TspActiveSkinObject::inTransition() const
{
    // FMorphKf runs from 0, the normal look, to 1, the hot look. A blend is due until it reaches
    // the end that Active points to; the exact comparison works because DoMorphing sets the ends
    // exactly.
    return EnableMorphing() && ((Active && FMorphKf != 1) || (!Active && FMorphKf != 0));
}

void TspActiveSkinObject::drawBlend(TCanvas* Cnvs, TBitmap* NormalPic, const TRect& Normal, const TRect& Hot)
{
    const int w = ObjectRect.Width(), h = ObjectRect.Height();
    if (w <= 0 || h <= 0 || !NormalPic || !ActivePicture)
        return;
    // Both looks are first copied to bitmaps of the object's size, so the blend works on equal
    // sizes wherever the skin keeps them. The mix ends up in a, which is then drawn.
    TBitmap a(w, h), b(w, h);
    a.Canvas()->CopyRect(Rect(0, 0, w, h), NormalPic->Canvas(), Normal);
    b.Canvas()->CopyRect(Rect(0, 0, w, h), ActivePicture->Canvas(), Hot);
    MorphButtonImages(&a, &b, FMorphKf, MorphKind);
    Cnvs->Draw(ObjectRect.Left, ObjectRect.Top, &a);
}

void TspActiveSkinObject::Draw(TCanvas* Cnvs, bool UpDate)
{
    if (!haveSkin())
        return;
    // The looks are tried in a fixed order: inactive window, blend, hot, normal. An inactive look
    // therefore hides a hot one, and a blend still running goes before the finished hot look.
    if (Enabled && !formActive() && !FrameRectEmpty(InActiveSkinRect)) {
        copyInto(Cnvs, ActivePicture, InActiveSkinRect);
        return;
    }
    if (inTransition() && !FrameRectEmpty(ActiveSkinRect)) {
        drawBlend(Cnvs, SkinRectInAPicture ? ActivePicture : Picture, SkinRect, ActiveSkinRect);
        return;
    }
    if (Active && !FrameRectEmpty(ActiveSkinRect)) {
        copyInto(Cnvs, ActivePicture, ActiveSkinRect);
        return;
    }
    // UpDate false means that the frame has just been painted from its picture, normal looks
    // included. An object whose normal look lies in the active picture isn't part of that and must
    // still be copied.
    if (!UpDate && !SkinRectInAPicture)
        return;  // the frame picture already shows it
    copyInto(Cnvs, SkinRectInAPicture ? ActivePicture : Picture, SkinRect);
}

bool TspActiveSkinObject::EnableMorphing() const { return Morphing && SD && SD->EnableSkinEffects(); }

// Tells whether a step is left towards the end that Active asks for. TspSkinButtonObject and
// TspSkinStdButtonObject narrow it further.
bool TspActiveSkinObject::CanMorphing() { return (Active && FMorphKf < 1) || (!Active && FMorphKf > 0); }

void TspActiveSkinObject::SetMorphKf(double Value) { FMorphKf = Value < 0 ? 0 : Value > 1 ? 1 : Value; }

void TspActiveSkinObject::DoMorphing()
{
    // Five calls lead from one look to the other. Going down from 1, five subtractions of 0.2
    // leave a tiny remainder above 0; without the snap below, CanMorphing would ask for one more
    // step and inTransition would still see a blend.
    SetMorphKf(Active ? FMorphKf + 0.2 : FMorphKf - 0.2);
    // Steps of 0.2 in floating point land a hair off the ends; the ends themselves are exact.
    if (FMorphKf > 0.999)
        FMorphKf = 1;
    else if (FMorphKf < 0.001)
        FMorphKf = 0;
    if (Parent)
        Parent->DrawSkinObject(this);
}

void TspActiveSkinObject::ReDraw()
{
    if (!Parent)
        return;
    // With morphing the timer draws the change step by step, so nothing is painted here at once.
    // Callers that need the new look immediately call DrawSkinObject themselves.
    if (EnableMorphing())
        Parent->StartMorphTimer();
    else
        Parent->DrawSkinObject(this);
}

TRect TspActiveSkinObject::ScreenRect() const
{
    TCustomForm* f = Parent ? Parent->Form() : nullptr;
    if (!f)
        return ObjectRect;
    // An MDI child's Left and Top count from its parent, so the frame's origin is found from the
    // client area instead. With NewClRect starting at (4, 30) and the client origin at (504, 330)
    // on the screen, p becomes (500, 300).
    if (f->FormStyle() == fsMDIChild && f->HandleAllocated()) {
        TPoint p = Parent->CanPaintSkinFrame() ? Point(-Parent->NewClRect.Left, -Parent->NewClRect.Top)
                                               : Point(-3, -Parent->DefCaptionHeight() - 3);
        ClientToScreen(f->Handle(), p);
        return FrameOffset(ObjectRect, p.X, p.Y);
    }
    return FrameOffset(ObjectRect, f->Left(), f->Top());
}

TBitmap* TspActiveSkinObject::glowPicture() const { return pictureAt(SD, GlowLayerPictureIndex); }
TBitmap* TspActiveSkinObject::glowMask() const { return pictureAt(SD, GlowLayerMaskPictureIndex); }

void TspActiveSkinObject::showLayerOn(bool MenuManager)
{
    // Both indexes must name pictures of the list; a bad one shows no glow.
    TBitmap* pic = glowPicture();
    TBitmap* mask = glowMask();
    if (!Parent || !haveSkin() || !pic || !mask || !SD->ShowCaptionButtonGlowFrames() || !LayersShown())
        return;
    const TRect r = ScreenRect();
    TspLayerManager* m = MenuManager ? Parent->MenuLayerManager() : Parent->LayerManager();
    // The offsets move the glow left and up from the object's corner, so that its picture can
    // reach out around the object.
    m->Show(r.Left - GlowLayerOffsetX, r.Top - GlowLayerOffsetY, pic, mask, GlowLayerAlphaBlendValue);
}

void TspActiveSkinObject::hideLayerOn(bool MenuManager)
{
    // The hide isn't tied to the object whose glow is showing, so a leave has to run before the
    // next object's enter.
    if (!Parent || !haveSkin() || !glowPicture() || !glowMask() || !IsW2KOrLater() || !SD->ShowCaptionButtonGlowFrames())
        return;
    (MenuManager ? Parent->MenuLayerManager() : Parent->LayerManager())->Hide();
}

void TspActiveSkinObject::ShowLayer() { showLayerOn(false); }
void TspActiveSkinObject::HideLayer() { hideLayerOn(false); }

void TspActiveSkinObject::MouseDown(int X, int Y, TMouseButton Button)
{
    if (Parent && Parent->OnMouseDownEvent)
        Parent->OnMouseDownEvent(IDName, X, Y, ObjectRect, Button);
}

void TspActiveSkinObject::MouseUp(int X, int Y, TMouseButton Button)
{
    // A release outside the object reports nothing.
    if (FMouseIn && Parent && Parent->OnMouseUpEvent)
        Parent->OnMouseUpEvent(IDName, X, Y, ObjectRect, Button);
}

void TspActiveSkinObject::MouseMove(int X, int Y)
{
    if (Parent && Parent->OnMouseMoveEvent)
        Parent->OnMouseMoveEvent(IDName, X, Y, ObjectRect);
}

void TspActiveSkinObject::MouseEnter()
{
    // The state is set before ReDraw, because both the timer's steps and a direct draw choose the
    // look from Active.
    FMouseIn = true;
    Active = true;
    if (!FrameRectEmpty(ActiveSkinRect))
        ReDraw();
    if (Parent && Parent->OnMouseEnterEvent)
        Parent->OnMouseEnterEvent(IDName);
    ShowLayer();
}

void TspActiveSkinObject::MouseLeave()
{
    FMouseIn = false;
    Active = false;
    if (!FrameRectEmpty(ActiveSkinRect))
        ReDraw();
    if (Parent && Parent->OnMouseLeaveEvent)
        Parent->OnMouseLeaveEvent(IDName);
    HideLayer();
}

// ---- TspUserObject ----

void TspUserObject::Draw(TCanvas* Cnvs, bool)
{
    // A user object has no look of its own: the form's paint event draws it in both kinds of
    // paint, and without a handler nothing appears.
    if (Parent && Parent->OnPaintEvent)
        Parent->OnPaintEvent(IDName, Cnvs, ObjectRect);
}

// ---- TspSkinButtonObject ----

TspSkinButtonObject::TspSkinButtonObject(TspSkinForm* AParent, TspDataSkinButton* AData)
    : TspActiveSkinObject(AParent, AData)
{
    if (!AData)
        return;
    DownRect = AData->DownRect;
    DisableSkinRect = AData->DisableSkinRect;
    // -1 means no group. Such a button comes up when the mouse is released, while a grouped one
    // stays down until another button of its group goes down.
    GroupIndex = AData->GroupIndex;
}

void TspSkinButtonObject::Draw(TCanvas* Cnvs, bool UpDate)
{
    if (!haveSkin())
        return;
    // A button outside a group shows the pressed look just while the pointer is on it, so dragging
    // off a held button shows that the release will do nothing. A grouped button shows it wherever
    // the pointer is.
    if (!Enabled && !FrameRectEmpty(DisableSkinRect))
        copyInto(Cnvs, ActivePicture, DisableSkinRect);
    else if (FDown && !FrameRectEmpty(DownRect) && (GroupIndex != -1 || FMouseIn))
        copyInto(Cnvs, ActivePicture, DownRect);
    else
        TspActiveSkinObject::Draw(Cnvs, UpDate);
}

void TspSkinButtonObject::releaseGroup()
{
    if (GroupIndex == -1 || !Parent)
        return;
    for (TspActiveSkinObject* o : Parent->ObjectList) {
        auto* b = dynamic_cast<TspSkinButtonObject*>(o);
        // The button leaves itself out by IDName, so the buttons of a group need different names.
        // The search ends at the first one found down, since a group keeps at most one other down,
        // and SetDown(false) doesn't come back here.
        if (b && b->IDName != IDName && b->GroupIndex == GroupIndex && b->FDown) {
            b->SetDown(false);
            return;
        }
    }
}

void TspSkinButtonObject::SetDown(bool Value)
{
    FDown = Value;
    const bool menu = !MenuItem.isNull();
    const bool noDownRect = FrameRectEmpty(DownRect);
    // A menu button without a pressed picture borrows the hot look for as long as its menu is
    // open. FMorphKf goes straight to 1 so that the look is complete at once instead of fading in.
    if (menu && noDownRect) {
        if (Value) {
            FMouseIn = Active = true;
            if (EnableMorphing())
                FMorphKf = 1;
            Parent->DrawSkinObject(this);
        } else {
            Parent->DrawSkinObject(this);
            if (EnableMorphing())
                ReDraw();
        }
    }
    // With no pressed picture there is nothing more to draw, but the group must still be released.
    if (noDownRect) {
        if (Value)
            releaseGroup();
        return;
    }
    if (Value) {
        // The blend value is put at the hot end while the button is down, so a later release fades
        // out from the hot look.
        if (EnableMorphing())
            FMorphKf = 1;
        Parent->DrawSkinObject(this);
        releaseGroup();
    } else {
        // A plain button keeps Active, because the pointer may still be on it and MouseUp of the
        // standard buttons reads Active afterwards. Group and menu buttons drop to the normal
        // look.
        if (GroupIndex != -1 || menu)
            Active = false;
        // With morphing, ReDraw just starts the timer. This direct draw removes the pressed look
        // at once.
        if (EnableMorphing())
            Parent->DrawSkinObject(this);
        ReDraw();
    }
}

bool TspSkinButtonObject::CanMorphing()
{
    // The hot look stays while the button's menu is open.
    return TspActiveSkinObject::CanMorphing() && !(MenuItem && FDown);
}

// A menu button's glow lives on the menu's layer manager. Show and hide must choose by the same
// test, or the hide would go to the other manager.
void TspSkinButtonObject::ShowLayer() { showLayerOn(!MenuItem.isNull()); }
void TspSkinButtonObject::HideLayer() { hideLayerOn(!MenuItem.isNull()); }

void TspSkinButtonObject::MouseDown(int X, int Y, TMouseButton Button)
{
    if (!Enabled)
        return;
    // A button already down isn't pressed again, so its menu doesn't open twice. The mouse event
    // below is still raised for it and for the other mouse buttons.
    if (Button == mbLeft && !FDown) {
        SetDown(true);
        TrackMenu();
    }
    TspActiveSkinObject::MouseDown(X, Y, Button);
}

void TspSkinButtonObject::MouseUp(int X, int Y, TMouseButton Button)
{
    if (!Enabled)
        return;
    // Menu and grouped buttons stay down here: their release comes through a later SetDown(false),
    // not from letting go of the mouse.
    if (Button == mbLeft && !MenuItem && FDown && GroupIndex == -1)
        SetDown(false);
    TspActiveSkinObject::MouseUp(X, Y, Button);
}

void TspSkinButtonObject::MouseEnter()
{
    FMouseIn = true;
    Active = true;
    // A button held down with its own pressed picture must not start a hot blend when the pointer
    // returns; it is just drawn again if it has no group.
    if (FrameRectEmpty(DownRect) || !FDown) {
        if (!FrameRectEmpty(ActiveSkinRect))
            ReDraw();
        if (MenuItem)
            ShowLayer();
    } else if (GroupIndex == -1) {
        Parent->DrawSkinObject(this);  // the pressed look returns
    }
    if (Parent->OnMouseEnterEvent)
        Parent->OnMouseEnterEvent(IDName);
    if (!MenuItem)
        ShowLayer();
}

void TspSkinButtonObject::MouseLeave()
{
    FMouseIn = false;
    const bool noDownRect = FrameRectEmpty(DownRect);
    // An open menu button without a pressed picture drops Active but isn't redrawn, so the hot
    // look stays on the screen. One with a pressed picture, like a grouped button that is down,
    // matches neither branch and keeps Active and its look.
    if (MenuItem && FDown && noDownRect) {
        Active = false;
    } else if (!FDown || noDownRect || (!MenuItem && GroupIndex == -1)) {
        Active = false;
        // The button was showing its pressed look, so the fade back starts from the hot end.
        if (EnableMorphing() && FDown)
            FMorphKf = 1;
        if (!FrameRectEmpty(ActiveSkinRect) || (!noDownRect && GroupIndex == -1))
            ReDraw();
        if (MenuItem)
            HideLayer();
    }
    if (Parent->OnMouseLeaveEvent)
        Parent->OnMouseLeaveEvent(IDName);
    if (!MenuItem)
        HideLayer();
}

void OpenObjectMenu(TspActiveSkinObject* O, TMenuItem* Item, bool PopupUp)
{
    TspSkinForm* F = O->Parent;
    // The ordinary glow goes; the opener's own comes back on the menu's manager.
    for (TspLayerManager* m : {F->LayerManager(), F->MenuLayerManager()})
        if (m->IsVisible())
            m->Hide();
    // ShowLayer picks the manager by the opener's menu, so this has to follow the loop that hides
    // both.
    if (O->FMouseIn)
        O->ShowLayer();
    const TRect r = O->ScreenRect();
    // An item that belongs to a skinned popup menu is opened by that menu itself. Others go
    // through the form's own skin menu below.
    if (auto* pm = dynamic_cast<TspSkinPopupMenu*>(Item->GetParentMenu())) {
        pm->PopupFromRect(r, PopupUp);
        return;
    }
    // The form is put into its menu state before the popup. If Popup returns false, SkinMenuClose
    // takes that state back.
    F->SkinMenuOpen();
    TspSkinData* sd = F->MenusSkinData() ? F->MenusSkinData() : F->SkinData();
    if (!F->SkinMenu()->Popup(nullptr, sd, 0, r, Item, PopupUp))
        F->SkinMenuClose();
}

void TspSkinButtonObject::TrackMenu()
{
    // A missing or empty menu opens nothing.
    if (!MenuItem || MenuItem->Count() == 0 || !Parent)
        return;
    OpenObjectMenu(this, MenuItem, FPopupUp);
}

// ---- TspSkinStdButtonObject ----

TspSkinStdButtonObject::TspSkinStdButtonObject(TspSkinForm* AParent, TspDataSkinStdButton* AData)
    : TspSkinButtonObject(AParent, AData)
{
    if (!AData)
        return;
    // Set just when there is a data record. Without it the button draws itself with the built-in
    // look.
    FSkinSupport = true;
    Command = AData->Command;
    RestoreRect = AData->RestoreRect;
    RestoreActiveRect = AData->RestoreActiveRect;
    RestoreDownRect = AData->RestoreDownRect;
    RestoreInActiveRect = AData->RestoreInActiveRect;
    RestoreHint = AData->RestoreHint;
    // Keeps the normal hint, because MouseEnter overwrites Hint with the restore hint while the
    // window is in the state this button undoes.
    FTempHint = AData->Hint;
}

bool TspSkinStdButtonObject::IsIconButton() const
{
    return Command == cmSysMenu && SkinRectInAPicture && Parent && Parent->ShowIcon();
}

bool TspSkinStdButtonObject::IsRestoreMode() const
{
    if (!Parent)
        return false;
    // True when the window is already in the state that the button leads to, so that pressing it
    // leads back.
    return (Command == cmMaximize && Parent->WindowState() == wsMaximized)
           || (Command == cmMinimize && Parent->WindowState() == wsMinimized)
           || (Command == cmRollUp && Parent->RollUpState());
}

bool TspSkinStdButtonObject::PointInMask(int X, int Y)
{
    // The form's icon is drawn in place of the skin's picture, so that picture's mask doesn't
    // apply and the whole rectangle takes the mouse.
    if (FSkinSupport && IsIconButton())
        return true;
    return TspSkinButtonObject::PointInMask(X, Y);
}

void TspSkinStdButtonObject::ShowLayer()
{
    if (!(FSkinSupport && IsIconButton()))
        TspSkinButtonObject::ShowLayer();
}

void TspSkinStdButtonObject::HideLayer()
{
    if (!(FSkinSupport && IsIconButton()))
        TspSkinButtonObject::HideLayer();
}

// The icon has no hot look to blend to, so it asks for no morph steps.
bool TspSkinStdButtonObject::CanMorphing() { return !IsIconButton() && TspSkinButtonObject::CanMorphing(); }

void TspSkinStdButtonObject::drawDefault(TCanvas* Cnvs)
{
    if (Command == cmSysMenu && Parent && Parent->ShowIcon()) {
        drawFormIcon(Parent, Cnvs, ObjectRect.Left, ObjectRect.Top);
        return;
    }
    const int w = ObjectRect.Width(), h = ObjectRect.Height();
    if (w <= 0 || h <= 0)
        return;
    // The button is built in a bitmap and put on the canvas in one step, so the fills don't show
    // one after another.
    TBitmap b(w, h);
    TCanvas* c = b.Canvas();
    const bool pressed = FDown && FMouseIn;
    if (pressed || Active) {
        // The whole area is filled with the frame colour and then covered one pixel further in,
        // which leaves a frame one pixel wide.
        c->Brush()->SetColor(kHotFrame);
        c->FillRect(Rect(0, 0, w, h));
        c->Brush()->SetColor(pressed ? kDownFill : kHotFill);
        c->FillRect(Rect(1, 1, w - 1, h - 1));
    } else {
        c->Brush()->SetColor(clBtnFace);
        c->FillRect(Rect(0, 0, w, h));
    }
    // The glyph is centred by fixed offsets and moves one pixel right and down when pressed. A
    // button of 20 by 18 puts it at (5, 5), or at (6, 6) while pressed.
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
    if (!haveSkin())
        return;
    if (IsIconButton()) {
        drawFormIcon(Parent, Cnvs, ObjectRect.Left, ObjectRect.Top);
        // No blend may be left over, since nothing here draws one.
        FMorphKf = 0;
        return;
    }
    bool restore = IsRestoreMode();
    if (Parent && Parent->OnGetObjectRestoreMode)
        Parent->OnGetObjectRestoreMode(int(Command), restore);
    // The restore looks follow the ordinary order, but pressed comes before blend and hot. A
    // disabled button, or a skin without RestoreRect, falls through to the ordinary look, where
    // the disabled picture is chosen.
    if (Enabled && restore && !FrameRectEmpty(RestoreRect)) {
        if (!formActive() && !FrameRectEmpty(RestoreInActiveRect))
            copyInto(Cnvs, ActivePicture, RestoreInActiveRect);
        else if (FDown && FMouseIn && !FrameRectEmpty(RestoreDownRect))
            copyInto(Cnvs, ActivePicture, RestoreDownRect);
        else if (inTransition() && !FrameRectEmpty(RestoreActiveRect))
            drawBlend(Cnvs, ActivePicture, RestoreRect, RestoreActiveRect);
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
    // Chosen anew on each enter, as the window's state may have changed since the last one. A
    // cmDefault button keeps the hint it has.
    if (Command != cmDefault)
        Hint = (!RestoreHint.isEmpty() && IsRestoreMode()) ? RestoreHint : FTempHint;
    TspSkinButtonObject::MouseEnter();
}

void TspSkinStdButtonObject::MouseDown(int, int, TMouseButton Button)
{
    if (!Enabled || Button != mbLeft || FDown)
        return;
    // The system menu is fetched at each press, before SetDown, because SetDown draws differently
    // for a button with a menu.
    if (Command == cmSysMenu && Parent)
        MenuItem = Parent->GetSystemMenuItems();
    SetDown(true);
    if (Command == cmSysMenu)
        TrackMenu();
}

void TspSkinStdButtonObject::MouseUp(int X, int Y, TMouseButton Button)
{
    // The form is kept in a local, since this object may be gone after DoCommand and its Parent
    // could then not be read.
    TspSkinForm* F = Parent;
    if (Command == cmClose) {
        // Set up before the form closes.
        TspSkinButtonObject::MouseUp(X, Y, Button);
        if (Active && Button == mbLeft && Enabled)
            DoCommand();
        return;
    }
    // Active tells that the pointer is still on the button and FDown that the press began there,
    // so dragging off before the release cancels the command. The check after it compares
    // addresses and doesn't reach into this object.
    if (Active && Button == mbLeft && Enabled && FDown) {
        DoCommand();
        // The command's handler may have rebuilt the objects (a skin change).
        if (!F || !F->ObjectList.contains(this))
            return;
    }
    TspSkinButtonObject::MouseUp(X, Y, Button);
}

void TspSkinStdButtonObject::DblClick()
{
    // A double click on the system menu button closes the window, as on a standard Windows
    // caption.
    if (Command == cmSysMenu && Parent && Parent->Form())
        Parent->Form()->Close();
}

void TspSkinStdButtonObject::DoCommand()
{
    if (!Parent || Command == cmSysMenu || Command == cmDefault)
        return;
    TspSkinForm* F = Parent;
    const TStdCommand cmd = Command;
    // The point (-1, -1) with CanActivate false finds no object, so the hot one gets its leave
    // before the window changes. The button then isn't left lit or glowing.
    if (cmd != cmRollUp)
        F->UpdateActiveObject(-1, -1, false);
    // Nothing of this object is used from here on: the form's handler may free it.
    F->DoObjectCommand(int(cmd));
}

// ---- TspSkinMainMenuItem ----

TspSkinMainMenuItem::TspSkinMainMenuItem(TspSkinForm* AParent, TspDataSkinMainMenuItem* AData)
    : TspActiveSkinObject(AParent, AData)
{
    if (AData) {
        FontName = AData->FontName;
        FontHeight = AData->FontHeight;
        FontStyle = AData->FontStyle;
        FontColor = AData->FontColor;
        ActiveFontColor = AData->ActiveFontColor;
        DownFontColor = AData->DownFontColor;
        UnEnabledFontColor = AData->UnEnabledFontColor;
        TextRct = AData->TextRct;
        DownRect = AData->DownRect;
        LO = AData->ItemLO;
        RO = AData->ItemRO;
    }
    // An item without a pressed picture uses its hot one, and without that its normal one, so Draw
    // can use DownRect without a test.
    if (FrameRectEmpty(DownRect))
        DownRect = !FrameRectEmpty(ActiveSkinRect) ? ActiveSkinRect : SkinRect;
    // Without a hot picture there is nothing to blend to.
    if (FrameRectEmpty(ActiveSkinRect))
        Morphing = false;
    OldEnabled = Enabled;
    ItemVisible = true;
    // SkinRect names the item's picture, not a place in the frame: the item has no place until
    // the first paint lays it out.
    ObjectRect = Rect(0, 0, 0, 0);
}

Cardinal TspSkinMainMenuItem::textFlags(Cardinal Flags) const
{
    // The caption reads in the order of the form the frame belongs to.
    return DrawTextBiDiModeFlags(Parent ? dynamic_cast<TControl*>(Parent->Owner()) : nullptr, Flags);
}

void TspSkinMainMenuItem::applyFont(TCanvas* C)
{
    C->Font()->SetName(FontName);
    C->Font()->SetHeight(FontHeight);
    C->Font()->SetStyle(FontStyle);
    if (SD && SD->ResourceStrData())
        C->Font()->SetCharset(SD->ResourceStrData()->CharSet());
}

bool TspSkinMainMenuItem::CalcLayout(TCanvas*)
{
    if (!Parent)
        return false;
    // The text is measured on a scratch canvas, so the font of the canvas being painted stays as
    // it is.
    TBitmap scratch(1, 1);
    TCanvas* c = scratch.Canvas();
    applyFont(c);
    const String caption = MenuItem ? MenuItem->Caption() : String();
    TRect tr = Rect(0, 0, 0, 0);
    DrawWideText(c, caption, tr, textFlags(DT_CALCRECT | DT_CENTER));
    const int w = tr.Width();
    int left = Parent->NewMainMenuRect.Left;
    const int me = Parent->ObjectList.indexOf(this);
    // The item starts where the nearest menu item before it in ObjectList ends, so items must be
    // laid out in list order. A right edge of 0 means that item has no place yet, and the menu
    // area's left edge is used.
    for (int i = me - 1; i >= 0; --i)
        if (auto* prev = dynamic_cast<TspSkinMainMenuItem*>(Parent->ObjectList[i])) {
            if (prev->ObjectRect.Right != 0)
                left = prev->ObjectRect.Right;
            break;
        }
    const int top = Parent->NewMainMenuRect.Top;
    // The picture's text area is swapped for the caption's width plus 2 spare pixels. A picture 40
    // wide with a text area of 20 and a caption of 50 gives 40 - 20 + 50 + 2 = 72.
    ObjectRect = Rect(left, top, left + SkinRect.Width() - TextRct.Width() + w + 2, top + SkinRect.Height());
    if (ObjectRect.Right > Parent->NewMainMenuRect.Right) {
        // Enabled is saved just on the change from visible to hidden. On a repeated layout it
        // would already be false, and the real value would be lost. ObjectRect keeps its place
        // beyond the edge, so the items after this one don't fit either.
        if (ItemVisible) {
            OldEnabled = Enabled;
            Enabled = false;
            ItemVisible = false;
        }
        return false;
    }
    if (!ItemVisible) {
        ItemVisible = true;
        Enabled = OldEnabled;
    }
    return true;
}

void TspSkinMainMenuItem::ComposeLook(TBitmap* B, const TRect& R, TColor TextColor)
{
    const int w = B->Width(), h = B->Height();
    TCanvas* c = B->Canvas();
    if (ActivePicture && !FrameRectEmpty(R)) {
        TCanvas* src = ActivePicture->Canvas();
        // The two ends are copied once at their own width, and the middle between them is repeated
        // to fill the item.
        c->CopyRect(Rect(0, 0, LO, h), src, Rect(R.Left, R.Top, R.Left + LO, R.Bottom));
        c->CopyRect(Rect(w - RO, 0, w, h), src, Rect(R.Right - RO, R.Top, R.Right, R.Bottom));
        // A picture no wider than its two ends has no middle to repeat.
        const int mid = R.Width() - LO - RO;
        if (mid > 0)
            for (int x = LO; x < w - RO; x += mid) {
                const int cw = std::min(mid, w - RO - x);
                c->CopyRect(Rect(x, 0, x + cw, h), src, Rect(R.Left + LO, R.Top, R.Left + LO + cw, R.Bottom));
            }
    }
    if (!MenuItem)
        return;
    applyFont(c);
    c->Font()->SetColor(TextColor);
    // A clear brush keeps the text from painting a box over the picture.
    c->Brush()->SetStyle(bsClear);
    const String caption = MenuItem->Caption();
    TRect tr = Rect(TextRct.Left, TextRct.Top, TextRct.Left, TextRct.Top);
    DrawWideText(c, caption, tr, DT_CALCRECT | DT_CENTER);
    // The same 2 spare pixels that CalcLayout adds to the item's width.
    tr.Right += 2;
    DrawWideText(c, caption, tr, textFlags(DT_CENTER | DT_VCENTER | DT_SINGLELINE));
}

void TspSkinMainMenuItem::Draw(TCanvas* Cnvs, bool UpDate)
{
    if (FrameRectEmpty(SkinRect) || FrameRectEmpty(TextRct) || !Parent)
        return;
    // The layout is worked out anew at each paint, as captions and the items before this one may
    // have changed. An item that no longer fits isn't drawn.
    if (!CalcLayout(Cnvs))
        return;
    const int w = ObjectRect.Width(), h = ObjectRect.Height();
    if (w <= 0 || h <= 0)
        return;
    // In the bottom border the paint's image starts at the client area's bottom.
    const bool shifted = !UpDate && Parent->CanPaintSkinFrame() && Parent->NewClRect.Bottom < ObjectRect.Top;
    if (shifted) {
        // ObjectRect is moved just for this draw and put back at the end, because hit testing and
        // the next item's layout need its place in the window. With the client bottom at 400, an
        // item at 405 is drawn at 5.
        TempObjectRect = ObjectRect;
        ObjectRect = FrameOffset(ObjectRect, 0, -Parent->NewClRect.Bottom);
    }
    // The text colour follows the menu item's own Enabled. The object's Enabled also goes false
    // when the item doesn't fit.
    const TColor normal = MenuItem && MenuItem->Enabled() ? FontColor : UnEnabledFontColor;
    TBitmap b(w, h);
    // Pressed goes before blend and hot, so an item whose submenu is open keeps its look while the
    // pointer is elsewhere.
    if (FDown) {
        ComposeLook(&b, DownRect, DownFontColor);
    } else if (inTransition()) {
        TBitmap hot(w, h);
        ComposeLook(&b, SkinRect, normal);
        ComposeLook(&hot, ActiveSkinRect, ActiveFontColor);
        MorphButtonImages(&b, &hot, FMorphKf, MorphKind);
    } else if (Active) {
        ComposeLook(&b, !FrameRectEmpty(ActiveSkinRect) ? ActiveSkinRect : SkinRect, ActiveFontColor);
    } else {
        ComposeLook(&b, SkinRect, normal);
    }
    Cnvs->Draw(ObjectRect.Left, ObjectRect.Top, &b);
    if (shifted)
        ObjectRect = TempObjectRect;
}

void TspSkinMainMenuItem::SetDown(bool Value)
{
    FDown = Value;
    if (!Parent)
        return;
    if (Value) {
        // Drawn before the menu opens, so the item already looks pressed when its submenu appears.
        Parent->DrawSkinObject(this);
        TrackMenu();
        // The enter event is raised once. Moving on to another item while the form is still in its
        // main menu doesn't raise it again.
        if (!Parent->InMainMenu()) {
            Parent->SetInMainMenu(true);
            if (Parent->OnMainMenuEnter)
                Parent->OnMainMenuEnter(Parent);
        }
    } else {
        Active = false;
        // A released item fades out from the hot look. Active was cleared above, so the blend runs
        // down to 0.
        if (EnableMorphing())
            FMorphKf = 1;
        ReDraw();
    }
}

void TspSkinMainMenuItem::TrackMenu()
{
    if (!Parent || !MenuItem)
        return;
    TspSkinForm* F = Parent;
    // Entered before the popup and taken back below if Popup returns false, as in OpenObjectMenu.
    F->SkinMenuOpen();
    // The menu's own skin when it is a skinned main menu with one, else the form's menus' skin.
    auto* own = dynamic_cast<TspSkinMainMenu*>(MenuItem->GetParentMenu());
    TspSkinData* sd = own && own->SkinData() ? own->SkinData()
                      : F->MenusSkinData()   ? F->MenusSkinData()
                                             : F->SkinData();
    const bool up = F->SkinData() && F->SkinData()->MainMenuPopupUp;
    if (!F->SkinMenu()->Popup(nullptr, sd, 0, ScreenRect(), MenuItem, up))
        F->SkinMenuClose();
}

void TspSkinMainMenuItem::MouseEnter()
{
    if (!Parent)
        return;
    for (TspActiveSkinObject* o : Parent->ObjectList) {
        auto* other = dynamic_cast<TspSkinMainMenuItem*>(o);
        // If another item is down, its submenu is open. That item is released first, and this one
        // then goes down with its blend already complete, so the change shows at once.
        if (other && other != this && other->FDown) {
            // The open submenu follows the pointer to this item.
            other->SetDown(false);
            Active = true;
            FMouseIn = true;
            if (EnableMorphing())
                FMorphKf = 1;
            SetDown(true);
            return;
        }
    }
    for (TspActiveSkinObject* o : Parent->ObjectList) {
        auto* other = dynamic_cast<TspSkinMainMenuItem*>(o);
        // An item may still be hot though the pointer has left it. It gets its leave here, so that
        // two items aren't lit together.
        if (other && other != this && other->Active) {
            other->MouseLeave();
            break;
        }
    }
    FMouseIn = true;
    Active = true;
    ReDraw();
}

void TspSkinMainMenuItem::MouseLeave()
{
    Active = false;
    FMouseIn = false;
    // While the submenu is open, the blend value goes straight to 0, so no fade is left to run
    // behind the pressed look.
    if (EnableMorphing() && FDown)
        FMorphKf = 0;
    ReDraw();
    if (Parent && Parent->OnMouseLeaveEvent)
        Parent->OnMouseLeaveEvent(IDName);
}

void TspSkinMainMenuItem::MouseDown(int X, int Y, TMouseButton Button)
{
    if (!Enabled || !Parent)
        return;
    TspSkinForm* F = Parent;
    const String name = IDName;
    const TRect r = ObjectRect;
    if (Button == mbLeft) {
        // An item with a submenu opens it on the press. One without runs its command on the press
        // too, not on the release.
        if (MenuItem && MenuItem->Count() > 0) {
            SetDown(true);
        } else {
            SetDown(false);
            // An open menu is closed before the command runs, so the command doesn't start with
            // the form still in its menu state.
            if (F->InMenu())
                F->SkinMenuClose();
            // The command may rebuild the menu items, this one with them: only copies are used
            // after it.
            QPointer<TMenuItem> item = MenuItem;
            if (item)
                if (TMenu* m = item->GetParentMenu())
                    m->DispatchCommand(item->Command());
        }
    }
    if (F->OnMouseDownEvent)
        F->OnMouseDownEvent(name, X, Y, r, Button);
}

int ObjectCommand(const TspActiveSkinObject* O)
{
    // The command comes back as a plain number, so standard buttons and animated objects can be
    // compared alike. -1 means that the object carries no command.
    if (auto* b = dynamic_cast<const TspSkinStdButtonObject*>(O))
        return b->Command;
    if (auto* a = dynamic_cast<const TspSkinAnimateObject*>(O))
        return a->Command;
    return -1;
}
