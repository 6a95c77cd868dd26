/*
 * Draws a main menu as a skinned or plain bar and turns mouse and keyboard input into menu popups
 * and commands. CreateMenu fills ObjectList from the main menu and a merged MDI child menu, and a
 * maximised child adds four buttons at the front of that list. Painting lays the objects out
 * first, because layout decides which items fit, then draws each visible one off-screen.
 * TestActive tracks the object under the pointer, and timers step its fades and frame animations.
 * ActiveObject, OldActiveObject and MouseCaptureObject are positions in ObjectList, so whatever
 * rebuilds the list must reset them.
 */
#include "Components/skin/SkinMenuBar.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/BiDi.h"
#include <algorithm>

namespace {
constexpr TColor kHotFill = TColor(0xD2BDB6);
constexpr TColor kDownFill = TColor(0xB59385);
constexpr TColor kHotFrame = TColor(0x800000);

// Returns null for a missing or empty store, an index out of range or an empty bitmap, so callers
// test one pointer before choosing the plain look. The bitmap still belongs to the store and must
// not be kept longer than it.
TBitmap* activePicture(TspSkinData* SD, int Index)
{
    if (!SD || SD->Empty || Index < 0 || Index >= SD->FActivePictures.size())
        return nullptr;
    TBitmap* b = SD->FActivePictures[Index];
    return b && !b->Empty() ? b : nullptr;
}

// An inverted rectangle counts as empty too, which lets an unset skin rectangle mean "no such
// picture".
bool rectEmpty(const TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }
// The right and bottom edges are outside, so of two items that share an edge, say 2 to 50 and 50
// to 90, only the second is hit at X = 50.
bool ptIn(const TRect& R, int X, int Y) { return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom; }

TspSkinData* storeOf(const TspSkinMainMenuBar* Bar) { return Bar ? Bar->SkinData() : nullptr; }
}  // namespace

// ---- TspSkinMainMenu ----

void TspSkinMainMenu::SetSkinData(TspSkinData* v)
{
    // The old store must stop notifying this menu before the pointer changes. Notification relies
    // on the registration to clear FSD when the store is destroyed.
    if (FSD)
        FSD->RemoveFreeNotification(this);
    FSD = v;
    if (v)
        v->FreeNotification(this);
}

void TspSkinMainMenu::Notification(TComponent* AComponent, TOperation Operation)
{
    TMainMenu::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FSD)
        FSD = nullptr;
}

// ---- TspMenuBarObject ----

TspMenuBarObject::TspMenuBarObject(TspSkinMainMenuBar* AParent, TspDataSkinObject* AData) : Parent(AParent)
{
    // Without a skin record the object keeps a null Picture and default rectangles, and the
    // derived classes then draw the plain look.
    if (!AData)
        return;
    IDName = AData->IDName;
    SkinRect = AData->SkinRect;
    ActiveSkinRect = AData->ActiveSkinRect;
    // A first value only: both derived constructors replace it with the DownRect of their own
    // record.
    DownRect = AData->ActiveSkinRect;
    Morphing = AData->Morphing;
    MorphKind = AData->MorphKind;
    // A placeholder taken from the skin picture; the real position on the bar comes from
    // CalcItemsRect for buttons and from Layout for items.
    ObjectRect = SkinRect;
    Picture = activePicture(storeOf(AParent), AData->ActivePictureIndex);
}

// The clamp makes a fade end at exactly 0 or 1. CanMorphing compares with those two values, so
// without it rounding could leave a fade short of its end or carry it past.
void TspMenuBarObject::SetMorphKf(double v) { FMorphKf = std::clamp(v, 0.0, 1.0); }

bool TspMenuBarObject::EnableMorphing() const
{
    TspSkinData* sd = storeOf(Parent);
    return Morphing && sd && !sd->Empty && sd->EnableSkinEffects();
}

// With morphing on, nothing is drawn here: the timer is started and its ticks do the drawing.
// Otherwise the object is drawn at once in its final state.
void TspMenuBarObject::ReDraw()
{
    if (EnableMorphing())
        Parent->MorphTimer->SetEnabled(true);
    else
        Parent->DrawObject(this);
}

void TspMenuBarObject::MouseEnter()
{
    FMouseIn = true;
    Active = true;
    ReDraw();
}

void TspMenuBarObject::MouseLeave()
{
    FMouseIn = false;
    Active = false;
    ReDraw();
}

// A pressed object that has a down picture holds still, since that picture is shown unblended.
// Otherwise there is work left while an active object is below 1 or an inactive one is above 0.
bool TspMenuBarObject::CanMorphing()
{
    return (!FDown || rectEmpty(DownRect)) && ((Active && FMorphKf < 1) || (!Active && FMorphKf > 0));
}

// One step of the fade towards the state given by Active. At 0.2 a step and 25 ms a tick a full
// fade takes about five ticks, or 125 ms.
void TspMenuBarObject::DoMorphing()
{
    SetMorphKf(FMorphKf + (Active ? 0.2 : -0.2));
    Parent->DrawObject(this);
}

// ---- TspSkinMainMenuBarButton ----

TspSkinMainMenuBarButton::TspSkinMainMenuBarButton(TspSkinMainMenuBar* AParent, TspDataSkinMainMenuBarButton* AData)
    : TspMenuBarObject(AParent, AData)
{
    if (!AData)
        return;
    FSkinSupport = true;
    Command = AData->Command;
    // May be empty, unlike an item's DownRect; Draw then shows a pressed button with its active or
    // normal picture.
    DownRect = AData->DownRect;
}

void TspSkinMainMenuBarButton::Draw(TCanvas* Cnvs)
{
    const int w = RectWidth(ObjectRect), h = RectHeight(ObjectRect);
    if (w <= 0 || h <= 0)
        return;
    // A button held down with the pointer dragged off it looks released, although FDown is still
    // set and the bar still has it captured.
    const bool pressed = FDown && FMouseIn;
    if (!FSkinSupport || !Picture) {
        TBitmap b(w, h);
        TCanvas* c = b.Canvas();
        if (pressed || Active) {
            // The frame is the outer fill left showing: the whole area is painted in the frame
            // colour, then the inside, one pixel smaller on each side, is painted over it.
            c->Brush()->SetColor(kHotFrame);
            c->FillRect(Rect(0, 0, w, h));
            c->Brush()->SetColor(pressed ? kDownFill : kHotFill);
            c->FillRect(Rect(1, 1, w - 1, h - 1));
        } else {
            c->Brush()->SetColor(clBtnFace);
            c->FillRect(Rect(0, 0, w, h));
        }
        // Places the glyph around the centre and moves it one pixel right and down while pressed.
        // With a 20 by 18 button it starts at 5, 5, or at 6, 6 when pressed.
        const int x = w / 2 - 5 + (pressed ? 1 : 0), y = h / 2 - 4 + (pressed ? 1 : 0);
        const TColor glyph = Enabled ? clBtnText : clBtnShadow;
        switch (Command) {
        case cmClose: DrawCloseImage(c, x, y, glyph); break;
        case cmMaximize: DrawRestoreImage(c, x, y, glyph); break;
        case cmMinimize: DrawMinimizeImage(c, x, y, glyph); break;
        case cmSysMenu: DrawSysMenuImage(c, x, y, glyph); break;
        default: break;
        }
        Cnvs->Draw(ObjectRect.Left, ObjectRect.Top, &b);
        return;
    }
    // The down picture comes before any blending, so a press shows at once even in the middle of a
    // fade.
    if (pressed && !rectEmpty(DownRect)) {
        Cnvs->CopyRect(ObjectRect, Picture->Canvas(), DownRect);
        return;
    }
    const bool transition = EnableMorphing() && ((Active && FMorphKf < 1) || (!Active && FMorphKf > 0));
    if (transition && !rectEmpty(ActiveSkinRect)) {
        // Both looks are stretched to the button's size first, so that they can be mixed pixel for
        // pixel; the result is left in normal, which is then drawn.
        TBitmap normal(w, h), hot(w, h);
        normal.Canvas()->CopyRect(Rect(0, 0, w, h), Picture->Canvas(), SkinRect);
        hot.Canvas()->CopyRect(Rect(0, 0, w, h), Picture->Canvas(), ActiveSkinRect);
        MorphButtonImages(&normal, &hot, FMorphKf, MorphKind);
        Cnvs->Draw(ObjectRect.Left, ObjectRect.Top, &normal);
        return;
    }
    Cnvs->CopyRect(ObjectRect, Picture->Canvas(), Active && !rectEmpty(ActiveSkinRect) ? ActiveSkinRect : SkinRect);
}

void TspSkinMainMenuBarButton::MouseDown(int X, int Y, TMouseButton Button)
{
    (void)X, (void)Y;
    // The FDown test ignores a second press while the button is still down, which for the
    // system-menu button lasts until its menu closes.
    if (!Enabled || Button != mbLeft || FDown)
        return;
    FDown = true;
    // Sets the fade to its hot end, so that after the release the button fades out from the full
    // active look and not from wherever the press caught it.
    if (EnableMorphing() && !rectEmpty(DownRect))
        SetMorphKf(1);
    Parent->DrawObject(this);
    // The system menu opens on the press; the other commands wait for MouseUp, where they can
    // still be cancelled by moving off the button.
    if (Command == cmSysMenu)
        DoCommand();
}

void TspSkinMainMenuBarButton::MouseUp(int X, int Y, TMouseButton Button)
{
    (void)X, (void)Y;
    if (!Enabled || Button != mbLeft)
        return;
    // The system-menu button stays down after the release, because its menu is still open;
    // menuClosed on the bar lets it up.
    if (Command != cmSysMenu) {
        FDown = false;
        Parent->DrawObject(this);
        if (EnableMorphing())
            ReDraw();
    }
    // Active was cleared by MouseLeave if the pointer was dragged off, so a release outside the
    // button runs nothing.
    if (Active && Command != cmSysMenu)
        DoCommand();  // last: the command may free this button
}

void TspSkinMainMenuBarButton::MouseEnter()
{
    // While the system menu is open only the flags follow the pointer; the pressed look does not
    // change and needs no drawing.
    if (FDown && Command == cmSysMenu) {
        FMouseIn = Active = true;
        return;
    }
    // Drawn directly and not through ReDraw: CanMorphing refuses a pressed object with a down
    // picture, so the timer would stop without showing the change.
    if (FDown && EnableMorphing()) {
        FMouseIn = Active = true;
        Parent->DrawObject(this);
        return;
    }
    TspMenuBarObject::MouseEnter();
}

void TspSkinMainMenuBarButton::MouseLeave()
{
    if (FDown && Command == cmSysMenu) {
        // Prepares the fade-out that starts when the menu closes: menuClosed calls ReDraw, which
        // then runs from 1 down to 0.
        if (EnableMorphing())
            SetMorphKf(1);
        FMouseIn = Active = false;
        return;
    }
    if (FDown && EnableMorphing()) {
        FMouseIn = Active = false;
        Parent->DrawObject(this);
        return;
    }
    TspMenuBarObject::MouseLeave();
}

void TspSkinMainMenuBarButton::DblClick()
{
    // The close waits for the end of the bar's mouse handler: it frees these buttons.
    if (Command == cmSysMenu && TspSkinForm::FindMaximizedMDIChildSkinForm())
        Parent->FCloseChildPending = true;
}

// The target is looked up at the time of the call and not stored in the button, so the command
// goes to the child that is maximised now; with none it does nothing.
void TspSkinMainMenuBarButton::DoCommand()
{
    TspSkinForm* child = TspSkinForm::FindMaximizedMDIChildSkinForm();
    if (!child)
        return;
    TCustomForm* childForm = dynamic_cast<TCustomForm*>(child->Owner());
    switch (Command) {
    case cmClose:
        if (childForm)
            childForm->Close();
        break;
    // The buttons stand for a child that is already maximised, so this command takes it back to
    // normal size, matching the restore glyph that Draw uses for it.
    case cmMaximize:
        child->SetWindowState(wsNormal);
        break;
    case cmMinimize:
        child->SetWindowState(wsMinimized);
        break;
    case cmSysMenu: {
        TspSkinForm* host = Parent->HostForm();
        TMenuItem* items = ChildSystemMenuItems(child);
        // With no host form or no menu items nothing will open, and no closing message will come
        // to release the button, so it is let up here.
        if (!host || !items) {
            FDown = false;
            Parent->DrawObject(this);
            break;
        }
        // Painting goes through LayoutObjects, which renews the button's ObjectRect before it is
        // turned into the screen rectangle the menu drops from.
        Parent->Repaint();
        TPoint tl = Parent->ClientToScreen(Point(ObjectRect.Left, ObjectRect.Top));
        const TRect r = Rect(tl.X, tl.Y, tl.X + RectWidth(ObjectRect), tl.Y + RectHeight(ObjectRect));
        host->SkinMenuOpen();
        // The skin meant for menus has priority; the host form's own skin is used only when there
        // is none.
        TspSkinData* sd = host->MenusSkinData() ? host->MenusSkinData() : host->SkinData();
        // When the popup fails, the opening is undone and the bar sends itself the closing
        // message, so the button is released along the same path as after a real menu.
        if (!host->SkinMenu()->Popup(Parent, sd, 0, r, items, Parent->PopupToUp())) {
            host->SkinMenuClose();
            Parent->Perform(WM_SKINMENUCLOSED, 0, 0);
        }
        break;
    }
    default:
        break;
    }
}

// ---- TspSkinMainMenuBarItem ----

TspSkinMainMenuBarItem::TspSkinMainMenuBarItem(TspSkinMainMenuBar* AParent, TspDataSkinMainMenuItem* AData)
    : TspMenuBarObject(AParent, AData)
{
    if (AData) {
        FSkinSupport = true;
        FontName = AData->FontName;
        FontHeight = AData->FontHeight;
        FontStyle = AData->FontStyle;
        UnEnabledFontColor = AData->UnEnabledFontColor;
        FontColor = AData->FontColor;
        ActiveFontColor = AData->ActiveFontColor;
        DownFontColor = AData->DownFontColor;
        TextRct = AData->TextRct;
        DownRect = AData->DownRect;
        LO = AData->ItemLO;
        RO = AData->ItemRO;
        StretchEffect = AData->StretchEffect;
        AnimateSkinRect = AData->AnimateSkinRect;
        FrameCount = AData->FrameCount;
        AnimateInterval = AData->AnimateInterval;
        InActiveAnimation = AData->InActiveAnimation;
        // Falls back from the down picture to the active one and then to the normal one, so Draw
        // can use DownRect without checking it.
        if (rectEmpty(DownRect))
            DownRect = rectEmpty(ActiveSkinRect) ? SkinRect : ActiveSkinRect;
        // Without an active picture there is nothing to fade to, so the item switches straight
        // between its looks.
        if (rectEmpty(ActiveSkinRect))
            Morphing = false;
    }
    // Layout turns Enabled off while an item does not fit; OldEnabled holds the value to bring
    // back when it does.
    OldEnabled = Enabled;
    Visible = true;
    CurrentFrame = 0;
}

// Needs a picture strip with at least one frame, which also keeps the division by FrameCount in
// Draw away from zero, and a filled store with effects switched on.
bool TspSkinMainMenuBarItem::EnableAnimation() const
{
    TspSkinData* sd = storeOf(Parent);
    return !rectEmpty(AnimateSkinRect) && FrameCount > 0 && sd && !sd->Empty && sd->EnableSkinEffects();
}

void TspSkinMainMenuBarItem::ReDraw()
{
    if (EnableAnimation()) {
        // All items share the one AnimateTimer, so its speed is that of the item redrawn last. An
        // interval below 1 is raised to 1.
        if (int(Parent->AnimateTimer->Interval()) != AnimateInterval)
            Parent->AnimateTimer->SetInterval(Cardinal(std::max(1, AnimateInterval)));
        Parent->AnimateTimer->SetEnabled(true);
        // Frame animation takes precedence over morphing: an item that has both does not start the
        // morph timer from here.
        return;
    }
    TspMenuBarObject::ReDraw();
}

void TspSkinMainMenuBarItem::setFont(TCanvas* C) const
{
    // With skin fonts off, a skinned item takes the bar's default font but still gets its colours
    // from the skin, since drawCaption sets those separately.
    if (FSkinSupport && Parent->UseSkinFont()) {
        C->Font()->SetName(FontName);
        C->Font()->SetStyle(FontStyle);
        C->Font()->SetHeight(FontHeight);
    } else {
        C->Font()->Assign(Parent->DefItemFont());
    }
}

// Places the item after its predecessor and returns whether it fits. Items must be laid out in
// list order, because each one reads the right edge of the one before it.
bool TspSkinMainMenuBarItem::Layout(TCanvas* Measure)
{
    setFont(Measure);
    TRect tr = Rect(0, 0, 0, 0);
    DrawWideText(Measure, Caption(), tr, DT_CALCRECT | DT_CENTER);
    const int w = RectWidth(tr);
    // After the nearest item before this one in the list.
    int left = Parent->NewItemsRect.Left;
    const int self = Parent->ObjectList.indexOf(this);
    for (int i = self - 1; i >= 0; --i)
        if (auto* prev = dynamic_cast<TspSkinMainMenuBarItem*>(Parent->ObjectList[i])) {
            // A right edge of 0 means the predecessor has no place yet, and the item then starts
            // at the left end of the item area.
            if (prev->ObjectRect.Right != 0)
                left = prev->ObjectRect.Right;
            break;
        }
    // The skin part around the text keeps its width and only the text part grows. With a SkinRect
    // 40 wide, a TextRct 20 wide and a caption of 50 the item is 40 - 20 + 50 + 2 = 72 wide; the
    // plain look gives 50 + 12 = 62.
    if (FSkinSupport)
        ObjectRect = Rect(left, Parent->NewItemsRect.Top, left + RectWidth(SkinRect) - RectWidth(TextRct) + w + 2,
                          Parent->NewItemsRect.Top + RectHeight(SkinRect));
    else
        ObjectRect = Rect(left, Parent->NewItemsRect.Top, left + w + 12, Parent->NewItemsRect.Bottom);
    // Keeps 5 pixels free at the right for the overflow marker, the same width that MarkerRect
    // uses.
    const int limit = Parent->NewItemsRect.Right - (Parent->ScrollMenu() ? 5 : 0);
    // A hidden item keeps its rectangle beyond the limit, so the items after it start there too
    // and are hidden as well; a short one cannot slip into the gap.
    if (ObjectRect.Right > limit) {
        Parent->Scroll = true;
        // Enabled is saved only when the item goes from shown to hidden. Saving it on every layout
        // would overwrite OldEnabled with the false set here, and the item would come back
        // disabled.
        if (Visible) {
            OldEnabled = Enabled;
            Enabled = false;
            Visible = false;
        }
        return false;
    }
    if (!Visible) {
        Visible = true;
        Enabled = OldEnabled;
    }
    return true;
}

void TspSkinMainMenuBarItem::drawCaption(TCanvas* C, const TRect& Area, bool ActiveLook)
{
    setFont(C);
    // Asks the menu item and not the bar item's own Enabled, which Layout also clears for lack of
    // room.
    const bool enabled = MenuItem && MenuItem->Enabled();
    if (FSkinSupport) {
        // Pressed wins over active, and active over enabled, so a disabled item shown with the
        // active look takes the active colour. The unskinned branch changes the font's own colour
        // only for a disabled item.
        C->Font()->SetColor(FDown ? DownFontColor : ActiveLook ? ActiveFontColor : enabled ? FontColor : UnEnabledFontColor);
    } else if (!enabled) {
        C->Font()->SetColor(clBtnShadow);
    }
    C->Brush()->SetStyle(bsClear);
    // An owner-drawn item draws itself, with this bar item as the sender.
    if (MenuItem && MenuItem->OnDrawItem) {
        MenuItem->OnDrawItem(this, C, Area, ActiveLook);
        return;
    }
    TRect r = Area;
    DrawWideText(C, Caption(), r, DrawTextBiDiModeFlags(Parent, DT_CENTER | DT_VCENTER | DT_SINGLELINE));
}

void TspSkinMainMenuBarItem::drawDefault(TCanvas* Cnvs)
{
    const int w = RectWidth(ObjectRect), h = RectHeight(ObjectRect);
    TBitmap b(w, h);
    TCanvas* c = b.Canvas();
    if (FDown || Active) {
        c->Brush()->SetColor(kHotFrame);
        c->FillRect(Rect(0, 0, w, h));
        c->Brush()->SetColor(FDown ? kDownFill : kHotFill);
        c->FillRect(Rect(1, 1, w - 1, h - 1));
    } else {
        c->Brush()->SetColor(clBtnFace);
        c->FillRect(Rect(0, 0, w, h));
    }
    setFont(c);
    TRect tr = Rect(0, 0, 0, 0);
    DrawWideText(c, Caption(), tr, DT_CALCRECT | DT_CENTER);
    // Centres the text vertically and shifts it by one pixel both ways when pressed. With a height
    // of 18 and text 14 high it runs from 2 to 16, or from 3 to 17 when down.
    const int th = RectHeight(tr), d = FDown ? 1 : 0;
    drawCaption(c, Rect(d, h / 2 - th / 2 + d, w + d, h / 2 - th / 2 + th + d), Active);
    Cnvs->Draw(ObjectRect.Left, ObjectRect.Top, &b);
}

// Builds one complete look, background strip and caption, in a bitmap of the item's size. Draw
// uses it for each state except the transparent normal one, and makes two of them for a blend.
void TspSkinMainMenuBarItem::composeLook(TBitmap* B, const TRect& R, bool ActiveLook)
{
    const int w = B->Width(), h = B->Height();
    // The strip is drawn with LO and RO as its left and right offsets. Without a picture only the
    // caption is drawn.
    if (Picture)
        CreateHSkinStrip(LO, RO, B, Picture, R, w, h, ActiveLook ? StretchEffect : false);
    TRect tr = Rect(0, 0, 0, 0);
    setFont(B->Canvas());
    DrawWideText(B->Canvas(), Caption(), tr, DT_CALCRECT | DT_CENTER);
    // The area is as wide as the measured text plus 2, not as wide as TextRct, which matches the
    // width Layout gave the item: with TextRct starting at 10 and text 50 wide it runs from 10 to
    // 62.
    const TRect area = Rect(TextRct.Left, TextRct.Top, TextRct.Left + RectWidth(tr) + 2, TextRct.Top + RectHeight(tr));
    drawCaption(B->Canvas(), area, ActiveLook);
}

void TspSkinMainMenuBarItem::Draw(TCanvas* Cnvs)
{
    // An item can be redrawn alone, outside a full paint, so it lays itself out again and may find
    // that it no longer fits. The one-pixel bitmap only supplies a canvas to measure text on.
    TBitmap measure(1, 1);
    Layout(measure.Canvas());
    if (!Visible)
        return;
    if (!FSkinSupport) {
        drawDefault(Cnvs);
        return;
    }
    if (rectEmpty(SkinRect) || rectEmpty(TextRct))
        return;
    const int w = RectWidth(ObjectRect), h = RectHeight(ObjectRect);
    TBitmap b(w, h);
    const bool transparentNormal = Parent->ItemTransparent && Parent->SkinSupport();
    auto normal = [&](TBitmap* B) {
        if (transparentNormal) {
            // A transparent item starts from what is already on the target canvas, so the bar's
            // background must be there and no earlier caption; that is why DrawObject repaints the
            // whole bar for such items.
            B->Canvas()->CopyRect(Rect(0, 0, w, h), Cnvs, ObjectRect);
            TRect tr = Rect(0, 0, 0, 0);
            setFont(B->Canvas());
            DrawWideText(B->Canvas(), Caption(), tr, DT_CALCRECT | DT_CENTER);
            drawCaption(B->Canvas(),
                        Rect(TextRct.Left, TextRct.Top, TextRct.Left + RectWidth(tr) + 2, TextRct.Top + RectHeight(tr)),
                        false);
        } else {
            composeLook(B, SkinRect, false);
        }
    };
    const TRect activeRect = rectEmpty(ActiveSkinRect) ? SkinRect : ActiveSkinRect;
    // The order of the branches is the priority of the states: pressed, then a running animation,
    // then a fade, then the plain active and normal looks.
    if (FDown) {
        composeLook(&b, DownRect, true);
    } else if (EnableAnimation() && CurrentFrame >= 1 && CurrentFrame <= FrameCount) {
        TRect f = AnimateSkinRect;
        // A strip taller than the normal picture holds its frames one below the other, otherwise
        // they lie side by side. With 4 frames in a strip 80 high that starts at 10, each is 20
        // high and frame 3 runs from 50 to 70.
        if (RectHeight(AnimateSkinRect) > RectHeight(SkinRect)) {
            const int fh = RectHeight(AnimateSkinRect) / FrameCount;
            f = Rect(f.Left, f.Top + (CurrentFrame - 1) * fh, f.Right, f.Top + CurrentFrame * fh);
        } else {
            const int fw = RectWidth(AnimateSkinRect) / FrameCount;
            f = Rect(f.Left + (CurrentFrame - 1) * fw, f.Top, f.Left + CurrentFrame * fw, f.Bottom);
        }
        composeLook(&b, f, true);
    } else if (EnableMorphing() && ((Active && FMorphKf < 1) || (!Active && FMorphKf > 0))) {
        TBitmap hot(w, h);
        normal(&b);
        composeLook(&hot, activeRect, true);
        MorphButtonImages(&b, &hot, FMorphKf, MorphKind);
    } else if (Active) {
        composeLook(&b, activeRect, true);
    } else {
        normal(&b);
    }
    Cnvs->Draw(ObjectRect.Left, ObjectRect.Top, &b);
}

void TspSkinMainMenuBarItem::MouseEnter()
{
    TspSkinMainMenuBarItem* down = nullptr;
    // Looks for another item whose menu is open. If there is one, entering this item means
    // switching menus and not just highlighting.
    for (TspMenuBarObject* o : Parent->ObjectList)
        if (auto* it = dynamic_cast<TspSkinMainMenuBarItem*>(o); it && it != this && it->FDown) {
            down = it;
            break;
        }
    if (down) {
        // A submenu is open: it moves to this item.
        down->SetDown(false);
        FMouseIn = Active = true;
        // Skips the fade, so the item already stands at the active end when its menu opens.
        if (EnableMorphing())
            SetMorphKf(1);
        SetDown(true);
        // This path ends before the enter event and the hint, so neither is raised while the
        // pointer moves from one open menu to the next.
        return;
    }
    // The highlight may have been set from the keyboard, where TestActive knows nothing of it; it
    // is taken back here so that two items are not lit together.
    for (TspMenuBarObject* o : Parent->ObjectList)
        if (auto* it = dynamic_cast<TspSkinMainMenuBarItem*>(o); it && it != this && it->Active) {
            it->MouseLeave();
            break;
        }
    FMouseIn = Active = true;
    ReDraw();
    if (Parent->OnItemMouseEnter)
        Parent->OnItemMouseEnter(MenuItem);
    if (MenuItem && Parent->Hint() != MenuItem->Hint())
        Parent->SetHint(MenuItem->Hint());
}

void TspSkinMainMenuBarItem::MouseLeave()
{
    Active = FMouseIn = false;
    // An item that does not animate backwards jumps to frame 0 at once. For one that does, ReDraw
    // starts the timer and animateTick counts the frames down.
    if (EnableAnimation() && !InActiveAnimation) {
        CurrentFrame = 0;
        Parent->DrawObject(this);
    }
    if (EnableMorphing() && FDown)
        SetMorphKf(0);
    ReDraw();
    if (Parent->OnItemMouseLeave)
        Parent->OnItemMouseLeave(MenuItem);
}

void TspSkinMainMenuBarItem::MouseDown(int X, int Y, TMouseButton Button)
{
    (void)X, (void)Y;
    TspSkinForm* host = Parent->HostForm();
    if (!Enabled || !host || Button != mbLeft)
        return;
    // Raised for an item with a submenu too, before the menu opens.
    if (Parent->OnMainMenuItemClick)
        Parent->OnMainMenuItemClick(IDName);
    // An item with a submenu only opens it. Everything below is for an item that is a command
    // itself.
    if (HasSubItems()) {
        Parent->MenuActive = true;
        SetDown(true);
        return;
    }
    // Menu mode ends before the command runs, so that a command which opens a window of its own
    // does not find the form still in its menu.
    if (host->InMainMenu())
        host->LeaveMainMenu();
    if (EnableMorphing())
        ReDraw();
    else
        Parent->DrawObject(this);
    // Last: the command may rebuild the bar or close its window.
    QPointer<TMenuItem> item = MenuItem;
    if (item)
        if (TMenu* menu = item->GetParentMenu())
            menu->DispatchCommand(item->Command());
}

// True presses the item and opens its menu; false releases it and lets its highlight run out.
// Closing the popup itself is not done here.
void TspSkinMainMenuBarItem::SetDown(bool Value)
{
    TspSkinForm* host = Parent->HostForm();
    if (Value) {
        FDown = true;
        Parent->DrawObject(this);
        // Has to come before trackMenu, which sets InMainMenu; after it the test would fail and
        // the enter event would not be raised.
        if (host && !host->InMainMenu() && host->OnMainMenuEnter)
            host->OnMainMenuEnter(Parent);
        trackMenu();
        return;
    }
    FDown = false;
    Active = false;
    if (EnableAnimation()) {
        if (InActiveAnimation) {
            // One past the last frame is the fully lit end, so with Active cleared the timer plays
            // all the frames backwards down to 0.
            CurrentFrame = FrameCount + 1;
            ReDraw();
        } else {
            CurrentFrame = 0;
            Parent->DrawObject(this);
        }
    } else if (EnableMorphing()) {
        // Starts the fade-out from the fully lit look, whatever point the fade had reached when
        // the item was pressed.
        SetMorphKf(1);
        ReDraw();
    } else {
        Parent->DrawObject(this);
    }
}

void TspSkinMainMenuBarItem::trackMenu()
{
    TspSkinForm* host = Parent->HostForm();
    if (!host || !MenuItem)
        return;
    // The items take their places when the bar paints; a bar that never painted (a hidden one)
    // still has them at their places in the skin picture, and its menu would drop from there.
    Parent->LayoutObjects();
    const TPoint tl = Parent->ClientToScreen(Point(ObjectRect.Left, ObjectRect.Top));
    const TRect r = Rect(tl.X, tl.Y, tl.X + RectWidth(ObjectRect), tl.Y + RectHeight(ObjectRect));
    host->SkinMenuOpen();
    host->SetInMainMenu(true);
    host->SkinMenu()->Popup(nullptr, Parent->SkinData(), 0, r, MenuItem, Parent->PopupToUp());
}

// ---- TspSkinMainMenuBar ----

TspSkinMainMenuBar::TspSkinMainMenuBar(TComponent* AOwner)
    : TspSkinControl(AOwner), MorphTimer(new TTimer(this)), MouseTimer(new TTimer(this)),
      AnimateTimer(new TTimer(this)), FDefItemFont(new TFont)
{
    FSkinDataName = QStringLiteral("mainmenubar");
    FDefItemFont->SetName(QStringLiteral("Arial"));
    FDefItemFont->SetHeight(14);
    FDefItemFont->SetColor(clBtnText);
    FDefItemFont->SetStyle(0);
    // The timers stay off while nothing moves: ReDraw and the mouse handlers start them, and each
    // tick handler stops its own once it has nothing left to do.
    for (TTimer* t : {MorphTimer, MouseTimer, AnimateTimer})
        t->SetEnabled(false);
    MouseTimer->SetInterval(50);
    MorphTimer->SetInterval(25);
    AnimateTimer->SetInterval(25);
    MouseTimer->SetOnTimer([this](TObject*) { mouseTick(); });
    MorphTimer->SetOnTimer([this](TObject*) { morphTick(); });
    AnimateTimer->SetOnTimer([this](TObject*) { animateTick(); });
    SetAlign(alTop);
    SetHeight(22);
}

TspSkinMainMenuBar::~TspSkinMainMenuBar()
{
    clearObjects();
    delete FDefItemFont;
}

// Deletes the buttons and items and resets the positions that pointed at them. A pointer to one of
// these objects kept across a call is dangling afterwards, so callers that may get here through a
// command have to check.
void TspSkinMainMenuBar::clearObjects()
{
    qDeleteAll(ObjectList);
    ObjectList.clear();
    ButtonsCount = 0;
    ActiveObject = OldActiveObject = MouseCaptureObject = -1;
}

void TspSkinMainMenuBar::SetUseSkinFont(bool v)
{
    FUseSkinFont = v;
    Invalidate();
}

void TspSkinMainMenuBar::SetScrollMenu(bool v)
{
    FScrollMenu = v;
    Invalidate();
}

void TspSkinMainMenuBar::SetDefItemFont(TFont* v)
{
    FDefItemFont->Assign(v);
    if (!FSkinSupport)
        Invalidate();
}

void TspSkinMainMenuBar::SetDefaultWidth(int v)
{
    // Only remembered while the bar is skinned; it takes effect at once on a plain bar, and a
    // value of 0 or less leaves the size alone.
    FDefaultWidth = v;
    if (!FSkinSupport && v > 0)
        SetWidth(v);
}

void TspSkinMainMenuBar::SetDefaultHeight(int v)
{
    FDefaultHeight = v;
    if (!FSkinSupport && v > 0)
        SetHeight(v);
}

void TspSkinMainMenuBar::SetSkinForm(TspSkinForm* v)
{
    if (SF)
        SF->RemoveFreeNotification(this);
    SF = v;
    if (v)
        v->FreeNotification(this);
}

void TspSkinMainMenuBar::SetMainMenu(TMainMenu* v)
{
    if (FMainMenu)
        FMainMenu->RemoveFreeNotification(this);
    FMainMenu = v;
    if (v)
        v->FreeNotification(this);
    // The items hold pointers into the old menu, so they are rebuilt at once, before the next
    // paint.
    CreateMenu();
    Invalidate();
}

void TspSkinMainMenuBar::Notification(TComponent* AComponent, TOperation Operation)
{
    // Tested before the inherited call, since that call may clear FSD and the comparison would
    // then miss the store.
    const bool store = Operation == TOperation::opRemove && AComponent && AComponent == FSD;
    TspSkinControl::Notification(AComponent, Operation);
    if (Operation != TOperation::opRemove)
        return;
    if (store) {
        // The bar and its items point into the store's pictures: they go with it.
        Picture = nullptr;
        FSkinSupport = false;
        clearObjects();
        // Rebuilds the bar with plain items so that the menu stays usable without its skin, unless
        // the bar itself is being destroyed.
        if (!(ComponentState() & csDestroying))
            CreateMenu();
    }
    if (AComponent == FMainMenu) {
        FMainMenu = nullptr;
        // The items go with the menu they were made from, and the bar stays empty until another
        // menu is set.
        clearObjects();
    }
    if (AComponent == SF)
        SF = nullptr;
}

TspSkinForm* TspSkinMainMenuBar::HostForm() const { return SF; }

void TspSkinMainMenuBar::CreateParams(TCreateParams& Params)
{
    TspSkinControl::CreateParams(Params);
    // The system-menu button of a maximised child closes it on a double click.
    Params.WindowClassStyle |= CS_DBLCLKS;
}

void TspSkinMainMenuBar::GetSkinData()
{
    TspSkinControl::GetSkinData();
    auto* rec = FIndex != -1 ? dynamic_cast<TspDataSkinMainMenuBar*>(FSD->CtrlList[FIndex]) : nullptr;
    // The bar counts as skinned only if the store's entry is of the right type; an entry of
    // another type gives the plain look, just like a missing one.
    FSkinSupport = rec != nullptr;
    if (!rec) {
        Picture = nullptr;
        // The names are cleared with the record, so no later lookup uses an object name that came
        // from the previous skin.
        MenuBarItem = MaxButton = MinButton = SysMenuButton = CloseButton = String();
        return;
    }
    SkinRect = rec->SkinRect;
    ItemsRect = rec->ItemsRect;
    MenuBarItem = rec->MenuBarItem;
    MaxButton = rec->MaxButton;
    MinButton = rec->MinButton;
    SysMenuButton = rec->SysMenuButton;
    CloseButton = rec->CloseButton;
    TrackMarkColor = rec->TrackMarkColor;
    TrackMarkActiveColor = rec->TrackMarkActiveColor;
    Picture = activePicture(FSD, rec->PictureIndex);
    StretchEffect = rec->StretchEffect;
    ItemTransparent = rec->ItemTransparent;
}

// The objects hold pointers to pictures of the store, so they are removed before its contents
// change. ChangeSkinData builds them again.
void TspSkinMainMenuBar::BeforeChangeSkinData()
{
    TspSkinControl::BeforeChangeSkinData();
    FSkinSupport = false;
    Picture = nullptr;
    clearObjects();
}

void TspSkinMainMenuBar::ChangeSkinData()
{
    // Must come before CreateMenu, which reads FSkinSupport and the object names filled in here to
    // find the records for its items and buttons.
    GetSkinData();
    CreateMenu();
    // The bar is as high as its picture part (a skin rectangle may reach far past the picture).
    if (FSkinSupport && !rectEmpty(SpPicturePart(SkinRect, Picture)))
        SetHeight(RectHeight(SpPicturePart(SkinRect, Picture)));
    else if (FDefaultHeight > 0)
        SetHeight(FDefaultHeight);
    Invalidate();
}

void TspSkinMainMenuBar::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // The height of a skinned bar is fixed by its picture, so a different height asked for by the
    // caller or by alignment is replaced.
    if (FSkinSupport && !rectEmpty(SpPicturePart(SkinRect, Picture)))
        AHeight = RectHeight(SpPicturePart(SkinRect, Picture));
    TspSkinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    CalcItemsRect();
    Invalidate();
}

// A menu given to Merge takes precedence. Otherwise the first main menu among the components of
// the active MDI child is used, and null means there is nothing to merge.
TMainMenu* TspSkinMainMenuBar::GetChildMainMenu() const
{
    if (FMergeMenu)
        return FMergeMenu;
    TCustomForm* main = Application ? Application->MainForm() : nullptr;
    TCustomForm* child = main ? main->ActiveMDIChild() : nullptr;
    if (!child)
        return nullptr;
    for (int i = 0; i < child->ComponentCount(); ++i)
        if (auto* m = dynamic_cast<TMainMenu*>(child->Components(i)))
            return m;
    return nullptr;
}

void TspSkinMainMenuBar::Merge(TMainMenu* Menu)
{
    FMergeMenu = Menu;
    UpDateItems();
}

void TspSkinMainMenuBar::UnMerge()
{
    FMergeMenu = nullptr;
    UpDateItems();
}

void TspSkinMainMenuBar::CreateMenu()
{
    clearObjects();
    TMainMenu* child = nullptr;
    // A child menu is looked for only when the bar belongs to an MDI main form, or when one was
    // merged explicitly.
    if (SF) {
        auto* f = dynamic_cast<TCustomForm*>(SF->Owner());
        if ((f && f->FormStyle() == fsMDIForm) || FMergeMenu)
            child = GetChildMainMenu();
    }
    // The old objects are already gone here, so without a main menu the bar is left empty.
    if (!FMainMenu)
        return;
    TspDataSkinMainMenuItem* rec = nullptr;
    if (FSD && !FSD->Empty && FSkinSupport && !MenuBarItem.isEmpty()) {
        const int i = FSD->GetIndex(MenuBarItem);
        if (i >= 0 && i < FSD->ObjectList.size())
            rec = dynamic_cast<TspDataSkinMainMenuItem*>(FSD->ObjectList[i]);
    }
    FChildMenuIn = child != nullptr;
    QList<TMenuItem*> items;
    if (child) {
        FScrollMenu = false;
        TMenuItem* own = FMainMenu->Items();
        TMenuItem* theirs = child->Items();
        // A child group replaces the main menu's items of the same GroupIndex. With own groups 0,
        // 1 and 9 and child groups 1 and 2, the bar shows own 0, child 1, child 2 and own 9.
        auto childHasGroup = [theirs](int g) {
            for (int k = 0; k < theirs->Count(); ++k)
                if (theirs->Items(k)->GroupIndex() == g)
                    return true;
            return false;
        };
        for (int k = 0; k < own->Count(); ++k)
            if (!childHasGroup(own->Items(k)->GroupIndex()))
                items.append(own->Items(k));
        for (int k = 0; k < theirs->Count(); ++k)
            items.append(theirs->Items(k));
        // Items of equal GroupIndex keep their menu order.
        std::stable_sort(items.begin(), items.end(),
                         [](TMenuItem* a, TMenuItem* b) { return a->GroupIndex() < b->GroupIndex(); });
    } else {
        for (int k = 0; k < FMainMenu->Items()->Count(); ++k)
            items.append(FMainMenu->Items()->Items(k));
    }
    for (TMenuItem* mi : items) {
        // Invisible menu items get no bar object at all, so a change of visibility shows only
        // after the bar is rebuilt.
        if (!mi->Visible())
            continue;
        auto* it = new TspSkinMainMenuBarItem(this, rec);
        it->IDName = mi->Name();
        it->Enabled = it->OldEnabled = mi->Enabled();
        it->MenuItem = mi;
        ObjectList.append(it);
    }
    // clearObjects removed the child's buttons together with the items, so they are made again as
    // long as a child is maximised.
    if (FMDIChildMax) {
        createChildButtons();
        applyChildBorderIcons();
    }
    CalcItemsRect();
}

void TspSkinMainMenuBar::UpDateItems()
{
    CreateMenu();
    Invalidate();
    ActiveObject = OldActiveObject = -1;
    // The highlight was lost with the old objects. The next tick tests the pointer again, so the
    // item under a mouse that has not moved lights up by itself.
    MouseTimer->SetEnabled(true);
}

void TspSkinMainMenuBar::UpDateEnabledItems()
{
    for (TspMenuBarObject* o : ObjectList)
        if (auto* it = dynamic_cast<TspSkinMainMenuBarItem*>(o); it && it->MenuItem) {
            it->Enabled = it->MenuItem->Enabled();
            // Kept in step so that Layout does not bring back the earlier state when a hidden item
            // fits again.
            it->OldEnabled = it->Enabled;
        }
    Invalidate();
}

void TspSkinMainMenuBar::createChildButtons()
{
    struct Place {
        String Name;
        TStdCommand Command;
    };
    // Created in this order, each put in front: the list starts system menu, close, maximise,
    // minimise. A button whose skin object is missing keeps the command of its place.
    const Place places[4] = {
        {FSkinSupport ? MinButton : QStringLiteral("MinButton"), cmMinimize},
        {FSkinSupport ? MaxButton : QStringLiteral("MaxButton"), cmMaximize},
        {FSkinSupport ? CloseButton : QStringLiteral("CloseButton"), cmClose},
        {FSkinSupport ? SysMenuButton : QStringLiteral("SysMenuButton"), cmSysMenu},
    };
    for (const Place& p : places) {
        TspDataSkinMainMenuBarButton* rec = nullptr;
        if (FSD && !FSD->Empty && !p.Name.isEmpty()) {
            const int i = FSD->GetIndex(p.Name);
            if (i >= 0 && i < FSD->ObjectList.size())
                rec = dynamic_cast<TspDataSkinMainMenuBarButton*>(FSD->ObjectList[i]);
        }
        // With a record the command comes from the skin, so the skin may put another command at
        // this place.
        auto* b = new TspSkinMainMenuBarButton(this, rec);
        if (!rec) {
            b->IDName = p.Name;
            b->Command = p.Command;
        }
        ObjectList.prepend(b);
    }
    // The first ButtonsCount entries of ObjectList are buttons and the rest are items; the static
    // casts elsewhere depend on this.
    ButtonsCount = 4;
}

void TspSkinMainMenuBar::applyChildBorderIcons()
{
    TspSkinForm* child = TspSkinForm::FindMaximizedMDIChildSkinForm();
    if (!child)
        return;
    auto* f = dynamic_cast<TCustomForm*>(child->Owner());
    // The form's own icons can only restrict the three lowest bits, and higher bits pass as the
    // skin form has them. With 11 from the skin form and 1 from the form the result is 9: bits 0
    // and 3 stay and bit 1 goes.
    const TBorderIcons icons = child->BorderIcons() & (f ? f->BorderIcons() | ~TBorderIcons(7) : ~TBorderIcons(0));
    for (int i = 0; i < ButtonsCount && i < ObjectList.size(); ++i) {
        auto* b = static_cast<TspSkinMainMenuBarButton*>(ObjectList[i]);
        // Starts from enabled each time, so a button switched off for one child comes back for the
        // next. Only minimise and the system menu depend on the icons.
        b->Enabled = true;
        if (b->Command == cmMinimize && !(icons & biMinimize))
            b->Enabled = false;
        if (b->Command == cmSysMenu && !(icons & biSystemMenu))
            b->Enabled = false;
    }
}

void TspSkinMainMenuBar::MDIChildMaximize()
{
    // A second call for another child must not put a second set of buttons in front of the list.
    if (FMDIChildMax)
        return;
    FMDIChildMax = true;
    // Four objects are about to be put in front, which moves each item to a new position, so the
    // remembered positions no longer hold.
    ActiveObject = OldActiveObject = -1;
    createChildButtons();
    applyChildBorderIcons();
    CalcItemsRect();
    Invalidate();
}

void TspSkinMainMenuBar::MDIChildRestore()
{
    // One child may be restored while another is maximised. The buttons go only when none is left;
    // otherwise they stay and are adjusted to the icons of the child found.
    if (!TspSkinForm::FindMaximizedMDIChildSkinForm()) {
        if (!FMDIChildMax)
            return;
        FMDIChildMax = false;
        for (int i = 0; i < ButtonsCount && !ObjectList.isEmpty(); ++i)
            delete ObjectList.takeFirst();
        ButtonsCount = 0;
        ActiveObject = OldActiveObject = MouseCaptureObject = -1;
        CalcItemsRect();
        Invalidate();
        return;
    }
    applyChildBorderIcons();
    Invalidate();
}

// Index counts menu items only, so with four buttons present item 0 is ObjectList[4]. An index
// that is negative or too large gives null.
TspSkinMainMenuBarItem* TspSkinMainMenuBar::ItemAt(int Index) const
{
    const int i = ButtonsCount + Index;
    return i >= ButtonsCount && i < ObjectList.size() ? dynamic_cast<TspSkinMainMenuBarItem*>(ObjectList[i]) : nullptr;
}

TspSkinMainMenuBarButton* TspSkinMainMenuBar::ButtonByCommand(TStdCommand C) const
{
    for (int i = 0; i < ButtonsCount && i < ObjectList.size(); ++i)
        if (auto* b = static_cast<TspSkinMainMenuBarButton*>(ObjectList[i]); b->Command == C)
            return b;
    return nullptr;
}

// Buttons are not counted. MouseDown passes this number along when it opens the menu of the
// overflow marker.
int TspSkinMainMenuBar::ShownItemCount() const
{
    int n = 0;
    for (TspMenuBarObject* o : ObjectList)
        if (auto* it = dynamic_cast<TspSkinMainMenuBarItem*>(o); it && it->Visible)
            ++n;
    return n;
}

// ---- geometry and painting ----

void TspSkinMainMenuBar::CalcItemsRect()
{
    // Starts again from the full area on each call, because the loop below narrows it and repeated
    // calls would otherwise shrink it further. The skin's margins are kept: a skin 200 wide with
    // items from 10 to 190 gives 10 to 590 on a bar 600 wide.
    if (FSkinSupport)
        NewItemsRect = Rect(ItemsRect.Left, ItemsRect.Top, Width() + ItemsRect.Right - RectWidth(SkinRect), ItemsRect.Bottom);
    else
        NewItemsRect = Rect(2, 2, Width() - 2, Height() - 2);
    if (!FMDIChildMax || ButtonsCount != 4 || ObjectList.size() < 4)
        return;
    const int areaH = RectHeight(NewItemsRect);
    // A skinned button has the size of its picture and is centred vertically; a plain one is a
    // square as high as the item area.
    auto sizeOf = [areaH](TspSkinMainMenuBarButton* b) {
        return b->FSkinSupport ? Point(RectWidth(b->SkinRect), RectHeight(b->SkinRect)) : Point(areaH, areaH);
    };
    auto topOf = [this, areaH](TspSkinMainMenuBarButton* b, int h) {
        return b->FSkinSupport ? NewItemsRect.Top + areaH / 2 - h / 2 : NewItemsRect.Top;
    };
    // Relies on the list order set by createChildButtons. On a plain bar of 400 by 22 the area is
    // 2 to 398 and a button is 18 wide: system menu 2 to 20, close 380 to 398, maximise 360 to
    // 378, minimise 340 to 358. The items are left with 22 to 338.
    for (int i = 0; i < 4; ++i) {
        auto* b = static_cast<TspSkinMainMenuBarButton*>(ObjectList[i]);
        const TPoint s = sizeOf(b);
        const int top = topOf(b, s.Y);
        if (i == 0) {  // the system-menu button: left end
            b->ObjectRect = Rect(NewItemsRect.Left, top, NewItemsRect.Left + s.X, top + s.Y);
            NewItemsRect.Left += s.X + 2;
        } else {  // close, maximise, minimise from the right
            b->ObjectRect = Rect(NewItemsRect.Right - s.X, top, NewItemsRect.Right, top + s.Y);
            NewItemsRect.Right -= s.X + 2;
        }
    }
}

void TspSkinMainMenuBar::LayoutObjects()
{
    CalcItemsRect();
    // Cleared for each pass; Layout sets it again as soon as one item does not fit.
    Scroll = false;
    TBitmap measure(1, 1);
    for (TspMenuBarObject* o : ObjectList)
        if (auto* it = dynamic_cast<TspSkinMainMenuBarItem*>(o))
            it->Layout(measure.Canvas());
}

TRect TspSkinMainMenuBar::MarkerRect() const
{
    return Rect(NewItemsRect.Right - 5, NewItemsRect.Top, NewItemsRect.Right, NewItemsRect.Bottom);
}

void TspSkinMainMenuBar::drawMarker(TCanvas* C)
{
    TColor col;
    if (FSkinSupport)
        col = TColor(MarkerActive ? TrackMarkActiveColor : TrackMarkColor);
    else
        col = MarkerActive ? clBtnText : clBtnShadow;
    DrawArrowImage(C, MarkerRect(), col, 2);
}

void TspSkinMainMenuBar::paintBar(TCanvas* C)
{
    // The skin entry is read afresh for each paint, so a change in the record shows without a
    // rebuild.
    GetSkinData();
    const int w = Width(), h = Height();
    if (w <= 0 || h <= 0)
        return;
    // Everything is composed in a bitmap and copied in one go, so the bar does not flicker between
    // its background and its items.
    TBitmap b(w, h);
    if (!FSkinSupport || !Picture) {
        b.Canvas()->Brush()->SetColor(clBtnFace);
        b.Canvas()->FillRect(Rect(0, 0, w, h));
    } else if (FSD->MainMenuBarTransparent) {
        CopyParentImage(this, b.Canvas());
    } else {
        // The two offsets are the widths left and right of the item area in the skin picture: with
        // a skin 200 wide and items from 10 to 190, both are 10.
        CreateHSkinStrip(ItemsRect.Left, RectWidth(SkinRect) - ItemsRect.Right, &b, Picture, SkinRect, w, h,
                         StretchEffect);
    }
    // Has to run before the loop, which tests Visible, and before the marker, which depends on
    // Scroll.
    LayoutObjects();
    for (TspMenuBarObject* o : ObjectList)
        if (o->Visible)
            o->Draw(b.Canvas());
    if (Scroll && FScrollMenu)
        drawMarker(b.Canvas());
    C->Draw(0, 0, &b);
}

void TspSkinMainMenuBar::Paint() { paintBar(Canvas()); }

void TspSkinMainMenuBar::DrawObject(TspMenuBarObject* O)
{
    if (!HandleAllocated() || !O)
        return;
    // Such an item copies its background from the canvas, and on the window that would still hold
    // its last look, so the whole bar is painted instead.
    if (dynamic_cast<TspSkinMainMenuBarItem*>(O) && ItemTransparent && FSkinSupport) {
        Repaint();
        return;
    }
    if (!O->Visible)
        return;
    HWND wnd = Handle();
    // Draws straight to the window, outside a paint message, so that a fade or a press shows at
    // once.
    HDC dc = GetDC(wnd);
    TCanvas c;
    c.SetHandle(dc);
    O->Draw(&c);
    // The canvas must let go of the device context before it is released, or it would be left
    // holding a handle that is no longer valid.
    c.SetHandle(nullptr);
    ReleaseDC(wnd, dc);
}

// ---- timers ----

void TspSkinMainMenuBar::morphTick()
{
    bool any = false;
    for (int i = 0; i < ObjectList.size(); ++i) {
        TspMenuBarObject* o = ObjectList[i];
        if (o->EnableMorphing() && o->CanMorphing()) {
            o->DoMorphing();
            any = true;
        }
    }
    // The timer stops on the first tick that finds nothing to move; ReDraw starts it again when it
    // is needed.
    if (!any)
        MorphTimer->SetEnabled(false);
}

void TspSkinMainMenuBar::animateTick()
{
    bool moved = false;
    for (int i = 0; i < ObjectList.size(); ++i) {
        auto* it = dynamic_cast<TspSkinMainMenuBarItem*>(ObjectList[i]);
        if (!it || !it->EnableAnimation())
            continue;
        // The counter goes one past the last frame, so with 4 frames it runs from 0 up to 5 and
        // rests there, which Draw shows as the steady active look. After the pointer leaves it
        // counts back to 0.
        if (it->Active && it->CurrentFrame <= it->FrameCount) {
            ++it->CurrentFrame;
            DrawObject(it);
            moved = true;
        } else if (!it->Active && it->CurrentFrame > 0) {
            --it->CurrentFrame;
            DrawObject(it);
            moved = true;
        }
    }
    if (!moved)
        AnimateTimer->SetEnabled(false);
}

void TspSkinMainMenuBar::mouseTick()
{
    TPoint p;
    GetCursorPos(p);
    p = ScreenToClient(p);
    // Outside the bar the poll ends itself, and testing the point -1, -1 takes the highlight off.
    if (!HandleAllocated() || p.X < 0 || p.Y < 0 || p.X >= Width() || p.Y >= Height()) {
        MouseTimer->SetEnabled(false);
        TestActive(-1, -1);
        return;
    }
    TestActive(p.X, p.Y);
}

// ---- the mouse ----

void TspSkinMainMenuBar::TestActive(int X, int Y)
{
    if (ObjectList.isEmpty())
        return;
    OldActiveObject = ActiveObject;
    int found = -1;
    // Disabled objects are passed over, and that includes items that do not fit, because Layout
    // disables them.
    for (int i = 0; i < ObjectList.size(); ++i)
        if (ObjectList[i]->Enabled && ptIn(ObjectList[i]->ObjectRect, X, Y)) {
            found = i;
            break;
        }
    const bool oldIsItem = OldActiveObject >= 0 && OldActiveObject < ObjectList.size()
                           && dynamic_cast<TspSkinMainMenuBarItem*>(ObjectList[OldActiveObject]);
    if (found == -1 && MenuActive && oldIsItem)
        found = OldActiveObject;  // the selection stays while the pointer wanders off in menu mode
    // While a mouse button is held, only the object it was pressed on can be active. Moving onto
    // another one counts as being over nothing, and coming back activates the first again.
    if (MouseCaptureObject != -1 && found != MouseCaptureObject)
        found = -1;
    if (found >= ObjectList.size())
        found = -1;
    // The list may have become shorter since the last test, so an old position past its end is
    // dropped before it is used.
    if (OldActiveObject >= ObjectList.size())
        OldActiveObject = -1;
    ActiveObject = found;
    if (ActiveObject != OldActiveObject) {
        // The old object is left before the new one is entered, so its fade-out is already under
        // way and its leave event comes first.
        if (OldActiveObject != -1 && ObjectList[OldActiveObject]->Enabled)
            ObjectList[OldActiveObject]->MouseLeave();
        // The leave may have rebuilt nothing, but be safe with the indexes.
        if (ActiveObject != -1 && ActiveObject < ObjectList.size() && ObjectList[ActiveObject]->Enabled)
            ObjectList[ActiveObject]->MouseEnter();
    }
    if (Scroll && FScrollMenu) {
        const bool in = ptIn(MarkerRect(), X, Y);
        if (in != MarkerActive) {
            MarkerActive = in;
            Invalidate();  // the marker sits on the bar's background
        }
    }
}

void TspSkinMainMenuBar::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    // A handler called from here may destroy the bar; the guarded pointer turns null then and the
    // rest is skipped.
    QPointer<TspSkinMainMenuBar> self(this);
    TspSkinControl::MouseDown(Button, Shift, X, Y);
    if (!self)
        return;
    // The press may arrive without a mouse move before it, so the object under the pointer is
    // looked up again first.
    TestActive(X, Y);
    if (ActiveObject != -1) {
        MouseCaptureObject = ActiveObject;
        TspMenuBarObject* o = ObjectList[ActiveObject];
        const bool dbl = Shift & ssDouble;
        o->MouseDown(X, Y, Button);
        if (!self)
            return;
        // The first handler may have rebuilt the list. contains only compares the pointer and does
        // not read the object, so an object already freed is simply not found.
        if (dbl && ObjectList.contains(o))
            o->DblClick();
    } else if (Scroll && FScrollMenu && ptIn(MarkerRect(), X, Y) && SF && FMainMenu) {
        const TPoint tl = ClientToScreen(Point(MarkerRect().Left, MarkerRect().Top));
        const TRect r = Rect(tl.X, tl.Y, tl.X + RectWidth(MarkerRect()), tl.Y + RectHeight(MarkerRect()));
        SF->SkinMenuOpen();
        bool shown;
        // With a merged bar the popup gets both item lists, the child's and the main menu's;
        // otherwise only the main menu's.
        if (TMainMenu* child = FChildMenuIn ? GetChildMainMenu() : nullptr)
            shown = SF->SkinMenu()->Popup2(nullptr, FSD, ShownItemCount(), r, child->Items(), FMainMenu->Items(), false);
        else
            shown = SF->SkinMenu()->Popup(nullptr, FSD, ShownItemCount(), r, FMainMenu->Items(), false);
        if (!shown)
            SF->SkinMenuClose();
    }
    // A close asked for by a double click on the system-menu button runs now, when nothing of the
    // bar's objects is used any more.
    if (FCloseChildPending) {
        // Cleared before the close, so that a nested call of this handler does not close a second
        // child.
        FCloseChildPending = false;
        MouseCaptureObject = -1;
        if (TspSkinForm* child = TspSkinForm::FindMaximizedMDIChildSkinForm()) {
            // The first press of the double click may have opened the system menu, which belongs
            // to the child about to close, so it is taken down first.
            if (SF && SF->SkinMenu()->Visible())
                SF->SkinMenu()->Hide();
            if (SF)
                SF->SkinMenuClose();
            if (auto* f = dynamic_cast<TCustomForm*>(child->Owner()))
                f->Close();
        }
    }
}

void TspSkinMainMenuBar::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    QPointer<TspSkinMainMenuBar> self(this);
    const int cap = MouseCaptureObject;
    // The capture is released before the object is told, because its command may rebuild the list
    // and the stored position would then point at something else.
    MouseCaptureObject = -1;
    if (cap >= 0 && cap < ObjectList.size())
        ObjectList[cap]->MouseUp(X, Y, Button);  // may free the object: nothing of it is used after
    if (self)
        TspSkinControl::MouseUp(Button, Shift, X, Y);
}

void TspSkinMainMenuBar::MouseMove(TShiftState Shift, int X, int Y)
{
    TspSkinControl::MouseMove(Shift, X, Y);
    MouseTimer->SetEnabled(true);
    TestActive(X, Y);
}

void TspSkinMainMenuBar::menuClosed()
{
    // A system menu dropped from the child's button has closed.
    for (int i = 0; i < ButtonsCount && i < ObjectList.size(); ++i) {
        auto* b = static_cast<TspSkinMainMenuBarButton*>(ObjectList[i]);
        if (b->Command != cmSysMenu || !b->FDown)
            continue;
        b->FDown = false;
        // With the pointer elsewhere the button also loses its highlight; under the pointer it is
        // only let up and stays lit.
        if (i != ActiveObject) {
            b->Active = false;
            b->FMouseIn = false;
        }
        b->ReDraw();
    }
}

void TspSkinMainMenuBar::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_ERASEBKGND:
        // Reports the background as erased, since paintBar covers the whole area; letting Windows
        // clear it first would only cause flicker.
        m.Result = 1;
        return;
    case WM_SIZE:
        TspSkinControl::WndProc(m);
        CalcItemsRect();
        return;
    case WM_MOVE:
        TspSkinControl::WndProc(m);
        // A transparent bar shows a copy of its parent's image, which no longer matches once the
        // bar has moved.
        if (FSkinSupport && FSD && FSD->MainMenuBarTransparent && Align() == alNone)
            Invalidate();
        return;
    case WM_PARENTBACKGROUNDCHANGED:
        if (FSkinSupport && FSD && FSD->MainMenuBarTransparent)
            Invalidate();
        return;
    case WM_SKINMENUCLOSED:
        menuClosed();
        return;
    case CM_MOUSEENTER:
        TspSkinControl::WndProc(m);
        FMouseInBar = true;
        MouseTimer->SetEnabled(true);
        return;
    case CM_MOUSELEAVE:
        TspSkinControl::WndProc(m);
        FMouseInBar = false;
        // The pointer is known to have gone, so polling stops and the highlight is taken off here
        // without waiting for a tick.
        MouseTimer->SetEnabled(false);
        TestActive(-1, -1);
        return;
    default:
        TspSkinControl::WndProc(m);
    }
}

// ---- keyboard and menu mode (called by the form controller) ----

void TspSkinMainMenuBar::ActivateMenu()
{
    MenuActive = true;
    TspSkinMainMenuBarItem* first = nullptr;
    for (TspMenuBarObject* o : ObjectList)
        if (auto* it = dynamic_cast<TspSkinMainMenuBarItem*>(o)) {
            // An item that is already lit is preferred to the first one, so entering menu mode
            // from the keyboard does not move the selection.
            if (it->Active) {
                first = it;
                break;
            }
            if (!first)
                first = it;
        }
    if (first)
        first->MouseEnter();
    if (SF) {
        // The enter event is raised only on the change into menu mode, not when the form was
        // already in it.
        const bool was = SF->InMainMenu();
        SF->SetInMainMenu(true);
        if (!was && SF->OnMainMenuEnter)
            SF->OnMainMenuEnter(this);
    }
}

void TspSkinMainMenuBar::moveSelection(int Step)
{
    QList<TspSkinMainMenuBarItem*> items;
    for (TspMenuBarObject* o : ObjectList)
        if (auto* it = dynamic_cast<TspSkinMainMenuBarItem*>(o); it && it->Enabled && it->Visible)
            items.append(it);
    if (items.isEmpty())
        return;
    const int n = int(items.size());
    // The selected item is searched from the end the walk goes away from.
    for (int k = 0; k < n; ++k) {
        const int i = Step > 0 ? k : n - 1 - k;
        if (items[i]->Active || items[i]->FDown) {
            // Wraps around at both ends, and adding n keeps the value from going negative. With 3
            // items a step of 1 from 2 gives 6 % 3 = 0, and a step of -1 from 0 gives 2 % 3 = 2.
            TspSkinMainMenuBarItem* next = items[(i + Step + n) % n];
            // MouseLeave does not clear FDown. If the menu of this item is open, the MouseEnter of
            // the next one still finds it down, releases it and opens its own menu instead.
            items[i]->MouseLeave();
            next->MouseEnter();
            return;
        }
    }
    (Step > 0 ? items.first() : items.last())->MouseEnter();
}

void TspSkinMainMenuBar::NextItem() { moveSelection(1); }

void TspSkinMainMenuBar::PriorItem() { moveSelection(-1); }

// Acts on a pressed item without a submenu, or on a lit one while the form has no menu open. It
// returns straight after the press, as the command may have rebuilt the list being walked.
bool TspSkinMainMenuBar::OpenSelectedItem()
{
    const bool formMenuOpen = SF && SF->InMenu();
    for (TspMenuBarObject* o : ObjectList)
        if (auto* it = dynamic_cast<TspSkinMainMenuBarItem*>(o);
            it && ((it->FDown && !it->HasSubItems()) || (it->Active && !formMenuOpen))) {
            it->Active = false;
            it->MouseDown(0, 0, mbLeft);
            return true;
        }
    return false;
}

bool TspSkinMainMenuBar::FindAccelItem(WPARAM Key)
{
    if (!SF)
        return false;
    auto* f = dynamic_cast<TCustomForm*>(SF->Owner());
    if (!f || !f->Visible())
        return false;
    for (TspMenuBarObject* o : ObjectList) {
        auto* it = dynamic_cast<TspSkinMainMenuBarItem*>(o);
        if (!it || !it->Enabled || !it->Visible || !IsAccel(Key, it->Caption()))
            continue;
        it->MouseEnter();
        // If a menu was already open, MouseEnter has moved it to this item, and a press would open
        // it a second time.
        if (!(SF->InMenu() && it->HasSubItems()) && ObjectList.contains(it))
            it->MouseDown(0, 0, mbLeft);
        return true;
    }
    return false;
}

// Lets the pressed item up but leaves it lit, so after its menu closes the selection stays on it
// and the arrow keys go on from there.
void TspSkinMainMenuBar::ReleaseDownItem()
{
    for (TspMenuBarObject* o : ObjectList)
        if (auto* it = dynamic_cast<TspSkinMainMenuBarItem*>(o); it && it->FDown) {
            it->FDown = false;
            it->Active = true;
            if (it->EnableMorphing())
                it->SetMorphKf(1);
            DrawObject(it);
            return;
        }
}

void TspSkinMainMenuBar::LeaveMenuMode()
{
    MenuActive = false;
    for (TspMenuBarObject* o : ObjectList)
        if (auto* it = dynamic_cast<TspSkinMainMenuBarItem*>(o); it && (it->FDown || it->Active)) {
            it->Active = it->FMouseIn = it->FDown = false;
            if (it->EnableMorphing())
                it->SetMorphKf(1);
            // Items that fade or animate backwards go out gradually through ReDraw. One with a
            // forward animation only is put back to frame 0 and drawn at once.
            if (!it->EnableAnimation() || it->InActiveAnimation) {
                it->ReDraw();
            } else {
                it->CurrentFrame = 0;
                DrawObject(it);
            }
            break;
        }
    ActiveObject = OldActiveObject = -1;
}
