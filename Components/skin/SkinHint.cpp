/*
 * Shows hint windows drawn from the skin, or a flat box in the system hint colours when there is
 * no usable skin picture. A hint component takes over the application's hint window class and
 * show-hint hook; the hook stores the title and picture of the hinted control in the active
 * component, and the window reads them from there when it is activated. An activation prepares
 * font and text, measures the size, places the window and shows it, in that order, because each
 * step uses the result of the one before. A program can also ask for a hint directly, at once or
 * after a pause. The hooks in force are shared by all hint components, and the last one to go
 * gives the application back what it had.
 */
#include "Components/skin/SkinHint.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/spEffBmp.h"
#include "Components/skin/spLayer.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/ImgList.h"
#include <QBitmap>
#include <QCursor>
#include <QGuiApplication>
#include <QWidget>

namespace {
// Gives nullptr for a missing skin or an index out of range, so one call both tests for an
// optional picture and fetches it. The picture still belongs to the skin data.
TBitmap* picture(TspSkinData* SD, int Index)
{
    if (!SD || Index < 0 || Index >= SD->FActivePictures.size())
        return nullptr;
    return SD->FActivePictures[Index];
}

// Measures without a window: DT_CALCRECT makes DrawWideText write the needed size into r instead
// of drawing, so a 1 x 1 scratch bitmap is enough to carry the font.
TPoint measure(TFont* Font, const String& S, bool Bold = false)
{
    TBitmap scratch(1, 1);
    scratch.Canvas()->Font()->Assign(Font);
    if (Bold)
        scratch.Canvas()->Font()->SetStyle(fsBold);
    TRect r = Rect(0, 0, 0, 0);
    DrawWideText(scratch.Canvas(), S, r, DT_CALCRECT);
    return Point(r.Right - r.Left, r.Bottom - r.Top);
}

// The hint components alive, in the order they were made, and the one whose hook the application
// calls; what the application had before the first of them took it over.
struct HintHooks {
    // Pointers are not owned: the constructor of a component adds itself here and its destructor
    // takes itself out.
    QList<TspSkinHint*> Live;
    // Null means the application's own class and hook are in force, and installHook() saves them
    // only in that state.
    TspSkinHint* Installed = nullptr;
    THintWindowClass OldClass;
    TShowHintEvent OldShowHint;
};
HintHooks& hooks()
{
    static HintHooks h;
    return h;
}

// The height of a cursor whose picture cannot be read.
constexpr int kStandardCursorHeight = 32;
}  // namespace

// Only components owned directly by the main form are searched, and the first active one wins. The
// window calls this anew at every activation, so a change of the active component takes effect
// with the next hint.
TspSkinHint* FindActiveSkinHint()
{
    TCustomForm* main = Application ? Application->MainForm() : nullptr;
    if (!main)
        return nullptr;
    for (int i = 0; i < main->ComponentCount(); ++i)
        if (auto* h = dynamic_cast<TspSkinHint*>(main->Components(i)); h && h->Active())
            return h;
    return nullptr;
}

// ---- the window ----
TspSkinHintWindow::TspSkinHintWindow(TComponent* AOwner) : THintWindow(AOwner), FHintFont(new TFont) {}

TspSkinHintWindow::~TspSkinHintWindow() { delete FHintFont; }

// The base fills in its defaults first, so the border can be taken out afterwards; the frame is
// part of the picture that Paint() draws.
void TspSkinHintWindow::CreateParams(TCreateParams& Params)
{
    THintWindow::CreateParams(Params);
    Params.Style &= ~WS_BORDER;
    Params.WindowClassStyle |= CS_DROPSHADOW;
}

// Paint() covers the whole window from a finished bitmap, so frame painting is dropped and erasing
// is answered with 1, "already done"; a background erased first would flicker.
void TspSkinHintWindow::WndProc(TMessage& Message)
{
    if (Message.Msg == WM_NCPAINT)
        return;
    if (Message.Msg == WM_ERASEBKGND) {
        Message.Result = 1;
        return;
    }
    THintWindow::WndProc(Message);
}

// Picks component, skin, font and text for one showing. False means there is no active hint
// component, and the callers then leave the window as it is.
bool TspSkinHintWindow::prepare(const String& AHint)
{
    FspHint = FindActiveSkinHint();
    if (!FspHint)
        return false;
    TspSkinData* sd = FspHint->SkinData();
    // FSD is set only when the window picture can really be fetched. The sizing and painting code
    // relies on this: it tests FSD alone and then uses the picture without another check.
    FSD = sd && !sd->Empty && sd->HintWindow->WindowPictureIndex != -1 && picture(sd, sd->HintWindow->WindowPictureIndex)
              ? sd
              : nullptr;
    if (FSD && FspHint->UseSkinFont) {
        FHintFont->SetHeight(FSD->HintWindow->FontHeight);
        FHintFont->SetName(FSD->HintWindow->FontName);
        FHintFont->SetStyle(FSD->HintWindow->FontStyle);
    } else {
        FHintFont->Assign(FspHint->DefaultFont());
    }
    // The character set comes from the skin data's string resources even when FSD is null, that
    // is, when the skin has no usable hint picture.
    TspSkinData* strings = FspHint->SkinData();
    FHintFont->SetCharset(strings && strings->ResourceStrData() ? strings->ResourceStrData()->CharSet()
                                                               : FspHint->DefaultFont()->Charset());
    FText = AHint;
    if (!FspHint->LineSeparator.isEmpty())
        FText.replace(FspHint->LineSeparator, QStringLiteral("\n"));
    SetCaption(FText);
    return true;
}

// Moves the skin's layout points from picture size to window size: left and top stay, right and
// bottom shift by the growth. With a picture 100 wide and W = 160, gw is 60, so a right corner
// point at 80 lands on 140. Paint() and the region in show() use the results, so this must run
// after every change of size.
void TspSkinHintWindow::moveGeometry(int W, int H, bool Extra)
{
    if (!FSD)
        return;
    TspDataSkinHintWindow* hw = FSD->HintWindow;
    TBitmap* pic = picture(FSD, hw->WindowPictureIndex);
    const int pw = pic->Width(), ph = pic->Height();
    (void)Extra;
    int gw = W - pw, gh = H - ph;
    NewClRect = hw->ClRect;
    NewClRect.Right += gw;
    NewClRect.Bottom += gh;
    NewLTPoint = hw->LTPoint;
    NewRTPoint = Point(hw->RTPoint.X + gw, hw->RTPoint.Y);
    NewLBPoint = Point(hw->LBPoint.X, hw->LBPoint.Y + gh);
    NewRBPoint = Point(hw->RBPoint.X + gw, hw->RBPoint.Y + gh);
}

// The text size plus the picture's margins around its client rectangle. Text 80 wide in a picture
// 100 wide with a client area from 5 to 95 gives 80 + 5 + 5 + 5 = 95.
TPoint TspSkinHintWindow::calcHintSize()
{
    const TPoint t = measure(FHintFont, FText);
    // Two pixels on each side, matching the inset of the text rectangle in Paint().
    if (!FSD)
        return Point(t.X + 4, t.Y + 4);
    TspDataSkinHintWindow* hw = FSD->HintWindow;
    TBitmap* pic = picture(FSD, hw->WindowPictureIndex);
    const int pw = pic->Width(), ph = pic->Height();
    int W = t.X + hw->ClRect.Left + (pw - hw->ClRect.Right) + 5;
    int H = t.Y + hw->ClRect.Top + (ph - hw->ClRect.Bottom);
    keepCornerOrder(hw, pw, ph, W, H);
    moveGeometry(W, H, false);
    return Point(W, H);
}

// Grows W x H where the corner points moved with the growth would pass each other.
void TspSkinHintWindow::keepCornerOrder(TspDataSkinHintWindow* hw, int pw, int ph, int& W, int& H)
{
    // The growth is negative when the hint is smaller than the picture. With pw = 100, W = 40, a
    // left point at 30 and a right one at 70, the right one would land on 10; W grows by 20 to 60,
    // and both meet at 30.
    int gw = W - pw, gh = H - ph;
    if (hw->RTPoint.X + gw < hw->LTPoint.X) {
        W += hw->LTPoint.X - (hw->RTPoint.X + gw);
        // The growth is worked out again after each correction, so the next test sees the widened
        // size and adds only what is still lacking.
        gw = W - pw;
    }
    if (hw->RBPoint.X + gw < hw->LBPoint.X) {
        W += hw->LBPoint.X - (hw->RBPoint.X + gw);
        gw = W - pw;
    }
    if (hw->LBPoint.Y + gh < hw->LTPoint.Y) {
        H += hw->LTPoint.Y - (hw->LBPoint.Y + gh);
        gh = H - ph;
    }
    if (hw->RBPoint.Y + gh < hw->RTPoint.Y) {
        H += hw->RTPoint.Y - (hw->RBPoint.Y + gh);
        gh = H - ph;
    }
}

// Size for a hint with title and picture. The title is measured in bold, as paintExtended() draws
// it, and sits above the text; the picture stands to the left of the text, so it widens the hint
// and sets a least height.
TPoint TspSkinHintWindow::calcHintSizeEx()
{
    const TPoint t = measure(FHintFont, FText);
    int W = t.X, H = t.Y;
    int th = 0;
    if (!FTitle.isEmpty()) {
        const TPoint tc = measure(FHintFont, FTitle, true);
        th = tc.Y;
        H += tc.Y + 10;
        W = std::max(W, tc.X);
    }
    // A null list or an index outside it means no picture; paintExtended() makes the same test, so
    // space is reserved exactly when something is drawn.
    if (FImageList && FImageIndex >= 0 && FImageIndex < FImageList->Count()) {
        W += FImageList->Width() + 10;
        H = std::max(H, FImageList->Height() + th + 5);
    }
    if (!FSD)
        return Point(W + 4, H + 4);
    TspDataSkinHintWindow* hw = FSD->HintWindow;
    TBitmap* pic = picture(FSD, hw->WindowPictureIndex);
    // The 10 covers the inset of 5 that paintExtended() keeps from the client edge when skinned.
    W += 10 + hw->ClRect.Left + (pic->Width() - hw->ClRect.Right);
    H += hw->ClRect.Top + (pic->Height() - hw->ClRect.Bottom);
    keepCornerOrder(hw, pic->Width(), pic->Height(), W, H);
    moveGeometry(W, H, true);
    return Point(W, H);
}

// Limits come from the monitor of the active form, else of the visible main form, else from the
// screen.
void TspSkinHintWindow::place(TRect R)
{
    TRect limits;
    TCustomForm* active = Screen ? Screen->ActiveForm() : nullptr;
    TCustomForm* main = Application->MainForm();
    if (active)
        GetMonitorWorkArea(active->Handle(), true, limits);
    else if (main && main->Visible())
        GetMonitorWorkArea(main->Handle(), true, limits);
    else
        GetScreenWorkArea(false, limits);
    const int W = R.Right - R.Left, H = R.Bottom - R.Top;
    // The hint flips to the other side of its spot instead of being pushed back to the edge, which
    // could put it under the pointer. With a limit of 1000, a hint 100 wide at 950 would end at
    // 1050; it moves by 102 to 848 and ends at 948, 2 short of the spot. The bottom edge works the
    // same way.
    if (R.Right > limits.Right) {
        R.Left -= W + 2;
        R.Right -= W + 2;
    }
    if (R.Bottom > limits.Bottom) {
        R.Top -= H + 2;
        R.Bottom -= H + 2;
    }
    SetBoundsRect(R);
}

// Needs prepare(), the size calculation and place() to have run: it uses FspHint, the moved corner
// points and the final bounds.
void TspSkinHintWindow::show()
{
    TspSkinHint* h = FspHint;
    HWND wnd = Handle();
    // A fade left from the previous hint would go on changing the opacity of this one.
    FFade.Stop();
    // Layered windows only where their alpha shows: without a compositor the hint is blended with
    // the screen under it instead, as the menus are.
    const bool support = h->AlphaBlendSupport && (!h->AlphaBlend || LayersShown());
    const bool layered = support && h->AlphaBlend;
    const bool fade = layered && h->AlphaBlendAnimation;
    if (h->AlphaBlend && !support && OldAlphaBlend) {
        // Layered at an earlier showing (a compositor ran then): opaque now, the blend is drawn.
        const Cardinal ex = GetWindowLong(wnd, GWL_EXSTYLE);
        SetWindowLong(wnd, GWL_EXSTYLE, ex & ~Cardinal(WS_EX_LAYERED));
        setAlpha(255);
        OldAlphaBlend = false;
        OldAlphaBlendValue = 0;
    }
    // OldAlphaBlend records what the window style was last set to, so the layered bit is touched
    // only when the setting has changed.
    if (h->AlphaBlend != OldAlphaBlend && support) {
        const Cardinal ex = GetWindowLong(wnd, GWL_EXSTYLE);
        SetWindowLong(wnd, GWL_EXSTYLE, h->AlphaBlend ? ex | WS_EX_LAYERED : ex & ~Cardinal(WS_EX_LAYERED));
        if (h->AlphaBlend && !fade)
            setAlpha(h->AlphaBlendValue);
        else if (!h->AlphaBlend)
            setAlpha(255);
        OldAlphaBlend = h->AlphaBlend;
    }
    // Set before the window appears, so the fade starts from nothing and the full hint does not
    // flash first.
    if (fade)
        setAlpha(0);
    if (h->AlphaBlendValue != OldAlphaBlendValue && layered) {
        if (!fade)
            setAlpha(h->AlphaBlendValue);
        OldAlphaBlendValue = h->AlphaBlendValue;
    }
    // The picture of the screen has to be taken while the window is not yet shown at its new
    // place, or the hint itself would be in it. A leftover from an earlier showing is dropped in
    // any case.
    SI.reset();
    FBlendWithScreen = h->AlphaBlend && !support;
    if (FBlendWithScreen) {
        SI = std::make_unique<TBitmap>(Width(), Height());
        GetScreenImage(Left(), Top(), SI.get());
    }
    HRGN old = FRgn;
    FRgn = nullptr;
    if (FSD && picture(FSD, FSD->HintWindow->MaskPictureIndex)) {
        TspDataSkinHintWindow* hw = FSD->HintWindow;
        CreateSkinRegion(FRgn, hw->LTPoint, hw->RTPoint, hw->LBPoint, hw->RBPoint, hw->ClRect, NewLTPoint, NewRTPoint,
                         NewLBPoint, NewRBPoint, NewClRect, picture(FSD, hw->MaskPictureIndex), Width(), Height());
    }
    // Also called with a null region when the previous hint had one, which makes the window
    // rectangular again.
    if (FRgn || old)
        SetWindowRgn(wnd, FRgn, false);
    // Shown without activation, so the keyboard focus stays where the user is working.
    SetWindowPos(wnd, HWND_TOPMOST, Left(), Top(), 0, 0, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOSIZE);
    FVisible = true;
    Invalidate();
    if (fade) {
        // The steps run on the clock rather than in a loop that handles nothing: the X server
        // takes a window's opacity only when the connection is flushed, so a loop that never
        // returns to the event loop would show the last step alone.
        FFadeTarget = h->AlphaBlendValue;
        FFade.Start(4, [this] { fadeStep(); });
    }
}

void TspSkinHintWindow::setAlpha(int Alpha)
{
    FAlpha = Alpha;
    SetWindowAlpha(Handle(), Alpha);
}

// One step of the fade, a fifteenth of the target. For a target of 200 the step is 13, and the
// sixteenth step reaches 200, cut off by the minimum. The lower bound of 1 matters for targets
// under 15, where the division gives 0 and the fade would never end.
void TspSkinHintWindow::fadeStep()
{
    // More than 3 ms after the last step (the timer's interval is 4 ms).
    const int step = std::max(1, FFadeTarget / 15);
    const int a = std::min(FAlpha + step, FFadeTarget);
    Repaint();
    setAlpha(a);
    if (a >= FFadeTarget)
        FFade.Stop();
}

// Only the left and top of the rectangle count; the size is worked out here. A title or picture
// list waiting in the active component turns the call into an extended hint.
void TspSkinHintWindow::ActivateHint(TRect Rect, const String& AHint)
{
    AExtendedStyle = false;
    FspHint = FindActiveSkinHint();
    if (!FspHint)
        return;
    if (!FspHint->FHintTitle.isEmpty() || FspHint->FHintImageList) {
        ActivateHintEx(Rect, FspHint->FHintTitle, AHint, FspHint->FHintImageIndex, FspHint->FHintImageList);
        return;
    }
    if (!prepare(AHint))
        return;
    FTitle.clear();
    FImageList = nullptr;
    const TPoint s = calcHintSize();
    // The parameter hides the function of the same name, hence the leading colons.
    place(::Rect(Rect.Left, Rect.Top, Rect.Left + s.X, Rect.Top + s.Y));
    show();
}

// Title, index and list may be empty or null; the size calculation and the drawing then leave
// those parts out.
void TspSkinHintWindow::ActivateHintEx(TRect Rect, const String& AHintTitle, const String& AHint, int AImageIndex,
                                       TCustomImageList* AImageList)
{
    AExtendedStyle = true;
    if (!prepare(AHint))
        return;
    FTitle = AHintTitle;
    FImageIndex = AImageIndex;
    FImageList = AImageList;
    const TPoint s = calcHintSizeEx();
    place(::Rect(Rect.Left, Rect.Top, Rect.Left + s.X, Rect.Top + s.Y));
    show();
}

void TspSkinHintWindow::ActivateHintFromRect(TRect ARect, const String& AHint, bool ATop)
{
    AExtendedStyle = false;
    FspHint = FindActiveSkinHint();
    if (!FspHint)
        return;
    // The size must be known before the hint can be centred, so text and size are prepared here
    // once and again inside ActivateHintEx(), with the same result.
    if (!FspHint->FHintTitle.isEmpty() || FspHint->FHintImageList) {
        // Titled hints take the same spot as plain ones: centred below (or above) the rectangle.
        prepare(AHint);
        FTitle = FspHint->FHintTitle;
        FImageIndex = FspHint->FHintImageIndex;
        FImageList = FspHint->FHintImageList;
        const TPoint s = calcHintSizeEx();
        const int left = ARect.Left + (ARect.Right - ARect.Left) / 2 - s.X / 2;
        ActivateHintEx(::Rect(left, ATop ? ARect.Top - s.Y : ARect.Bottom, 0, 0), FTitle, AHint, FImageIndex, FImageList);
        return;
    }
    if (!prepare(AHint))
        return;
    FTitle.clear();
    FImageList = nullptr;
    const TPoint s = calcHintSize();
    // Centred on the rectangle: from 100 to 200 with a hint 60 wide, left is 100 + 50 - 30 = 120.
    const int left = ARect.Left + (ARect.Right - ARect.Left) / 2 - s.X / 2;
    const int top = ATop ? ARect.Top - s.Y : ARect.Bottom;
    place(::Rect(left, top, left + s.X, top + s.Y));
    show();
}

// Builds the whole hint in a bitmap and copies it to the window in one go. Until an activation has
// found a component there is nothing to draw.
void TspSkinHintWindow::Paint()
{
    const int W = Width(), H = Height();
    if (W <= 0 || H <= 0 || !FspHint)
        return;
    TBitmap B;
    if (FSD) {
        TspDataSkinHintWindow* hw = FSD->HintWindow;
        TBitmap* pic = picture(FSD, hw->WindowPictureIndex);
        CreateSkinImage2(hw->LTPoint, hw->RTPoint, hw->LBPoint, hw->RBPoint, hw->ClRect, NewLTPoint, NewRTPoint,
                         NewLBPoint, NewRBPoint, NewClRect, &B, pic, Rect(0, 0, pic->Width(), pic->Height()), W, H,
                         true, hw->LeftStretch, hw->TopStretch, hw->RightStretch, hw->BottomStretch, hw->StretchEffect,
                         hw->StretchType);
    } else {
        B.SetSize(W, H);
        B.Canvas()->Brush()->SetColor(clInfoBk);
        B.Canvas()->FillRect(Rect(0, 0, W, H));
        TRect r = Rect(0, 0, W, H);
        Frame3D(B.Canvas(), r, clBtnShadow, clBtnShadow, 1);
    }
    TCanvas* C = B.Canvas();
    C->Brush()->SetStyle(bsClear);
    C->Font()->Assign(FHintFont);
    if (AExtendedStyle) {
        paintExtended(C);
    } else if (FSD) {
        C->Font()->SetColor(FSD->HintWindow->FontColor);
        // The text is measured again to centre it in the moved client rectangle, which can be
        // larger than the text when the corner points forced the hint to grow.
        const TPoint t = measure(FHintFont, FText);
        const int left = NewClRect.Left + (NewClRect.Right - NewClRect.Left) / 2 - t.X / 2;
        const int top = NewClRect.Top + (NewClRect.Bottom - NewClRect.Top) / 2 - t.Y / 2;
        TRect r = Rect(left, top, left + t.X, top + t.Y);
        DrawWideText(C, FText, r, 0);
    } else {
        C->Font()->SetColor(clInfoText);
        TRect r = Rect(2, 2, W - 2, H - 2);
        DrawWideText(C, FText, r, 0);
    }
    // The screen picture is used only if it still has the window's size. An AlphaBlendValue of 204
    // gives a factor of 1 - 204 / 255 = 0.2, and 255 gives 0, a hint with nothing of the screen in
    // it.
    if (SI && FBlendWithScreen && SI->Width() == W && SI->Height() == H) {
        TspEffectBmp image(&B), screen(SI.get());
        image.Morph(&screen, 1.0 - FspHint->AlphaBlendValue / 255.0);
        image.Draw(B.Canvas()->Handle(), 0, 0);
    }
    Canvas()->Draw(0, 0, &B);
}

// The title goes on top; o is its height plus a gap of 5 and becomes the top of picture and text.
// Without a title o is not used, and both are centred vertically in the area.
void TspSkinHintWindow::paintExtended(TCanvas* C)
{
    const bool hasImage = FImageList && FImageIndex >= 0 && FImageIndex < FImageList->Count();
    const TRect area = FSD ? NewClRect : Rect(2, 2, Width() - 2, Height() - 2);
    const int inset = FSD ? 5 : 0;
    C->Font()->SetColor(FSD ? TColor(FSD->HintWindow->FontColor) : clInfoText);
    int o = 0;
    if (!FTitle.isEmpty()) {
        C->Font()->SetStyle(fsBold);
        C->TextOut(area.Left + inset, area.Top, FTitle);
        o = C->TextHeight(FTitle) + 5;
        C->Font()->SetStyle(0);
    }
    const TPoint t = measure(FHintFont, FText);
    int x = area.Left + inset;
    if (hasImage) {
        const int iy = !FTitle.isEmpty() ? area.Top + o : area.Top + (area.Bottom - area.Top) / 2 - FImageList->Height() / 2;
        FImageList->Draw(C, x, iy, FImageIndex, true);
        x += FImageList->Width() + 5;
    }
    const int y = !FTitle.isEmpty() ? area.Top + o : area.Top + (area.Bottom - area.Top) / 2 - t.Y / 2;
    TRect r = Rect(x, y, area.Right, area.Bottom);
    DrawWideText(C, FText, r, 0);
}

// ---- the component ----
TspSkinHint::TspSkinHint(TComponent* AOwner) : TComponent(AOwner), HW(new TspSkinHintWindow(this)), FDefaultFont(new TFont)
{
    hooks().Live.append(this);
    // The application's hint windows become ours while a hint component exists.
    installHook();
    Application->SetHintShortPause(100);
}

TspSkinHint::~TspSkinHint()
{
    // First of all, so that no tick can reach the component while it is being taken apart.
    dropTimer();
    HintHooks& h = hooks();
    h.Live.removeAll(this);
    // Nothing may call into a freed component: the hook passes to another live one (the active
    // one on the main form first, else the one made last), or the application gets back the hint
    // class and the hook it had before the first.
    if (h.Installed == this) {
        // While its destructor runs, this component can still be in the main form's list, so the
        // search has to leave it out.
        TspSkinHint* next = nullptr;
        if (TCustomForm* main = Application ? Application->MainForm() : nullptr)
            for (int i = 0; i < main->ComponentCount() && !next; ++i)
                if (auto* c = dynamic_cast<TspSkinHint*>(main->Components(i)); c && c != this && c->Active())
                    next = c;
        if (!next && !h.Live.isEmpty())
            next = h.Live.last();
        if (next) {
            // Installed is still set at this point, so installHook() keeps the application's saved
            // class and hook instead of saving this component's in their place.
            next->installHook();
        } else {
            h.Installed = nullptr;
            HintWindowClass = h.OldClass;
            if (Application) {
                Application->OnShowHint = h.OldShowHint;
                Application->CancelHint();
            }
            h.OldClass = nullptr;
            h.OldShowHint = nullptr;
        }
    }
    delete FDefaultFont;
}

// Can be called repeatedly: the application's own class and hook are saved only when no component
// is installed. The hook holds a bare pointer to this component, so the destructor has to replace
// it.
void TspSkinHint::installHook()
{
    HintHooks& h = hooks();
    if (!h.Installed) {
        h.OldClass = HintWindowClass;
        h.OldShowHint = Application->OnShowHint;
    }
    h.Installed = this;
    HintWindowClass = [](TComponent* Owner) -> THintWindow* { return new TspSkinHintWindow(Owner); };
    Application->OnShowHint = [this](String& s, bool& can, THintInfo& info) { appShowHint(s, can, info); };
    // The application makes its hint window anew, of this class.
    Application->SetShowHint(false);
    Application->SetShowHint(true);
}

// Turning one component on turns off the others on the main form, writing their field directly so
// that they do not run this method in turn. Turning one off leaves the hook installed; if no other
// is active, the window finds no component and shows nothing.
void TspSkinHint::SetActive(bool v)
{
    FActive = v;
    if (!v)
        return;
    if (TCustomForm* main = Application->MainForm())
        for (int i = 0; i < main->ComponentCount(); ++i)
            if (auto* h = dynamic_cast<TspSkinHint*>(main->Components(i)); h && h != this)
                h->FActive = false;
    if (!(ComponentState() & csDesigning))
        installHook();
}

// The free notification is moved from the old skin data to the new, so that Notification() can
// clear the pointer when the data is freed first.
void TspSkinHint::SetSkinData(TspSkinData* v)
{
    if (FSD)
        FSD->RemoveFreeNotification(this);
    FSD = v;
    if (v)
        v->FreeNotification(this);
}

void TspSkinHint::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FSD)
        FSD = nullptr;
}

void TspSkinHint::appShowHint(String& HintStr, bool& CanShow, THintInfo& HintInfo)
{
    // The title and picture go to the component the hint window will ask (the active one on the
    // main form), whichever component's hook the application calls.
    TspSkinHint* target = FindActiveSkinHint();
    if (!target)
        target = this;
    // Cleared first, so that a control without title or picture does not inherit those of the
    // control hinted before. A null HintControl fails both casts and leaves them empty.
    target->FHintTitle.clear();
    target->FHintImageIndex = 0;
    target->FHintImageList = nullptr;
    if (auto* s = dynamic_cast<TspSkinControl*>(HintInfo.HintControl)) {
        target->FHintTitle = s->HintTitle();
        target->FHintImageIndex = s->HintImageIndex();
        target->FHintImageList = s->HintImageList();
    } else if (auto* g = dynamic_cast<TspGraphicSkinControl*>(HintInfo.HintControl)) {
        target->FHintTitle = g->HintTitle();
        target->FHintImageIndex = g->HintImageIndex();
        target->FHintImageList = g->HintImageList();
    }
    // The handler is the one of the component whose hook the application calls.
    if (OnShowHint)
        OnShowHint(HintStr, CanShow, HintInfo);
}

void TspSkinHint::dropTimer()
{
    if (!HintTimer)
        return;
    HintTimer->SetEnabled(false);
    // The timer may be the one whose tick is running: it goes once that tick has returned.
    HintTimer->deleteLater();
    HintTimer = nullptr;
}

// Only one delayed hint can wait: a new request drops the timer of the one before. The timer is
// set up while disabled, and the pause is at least 1 ms.
void TspSkinHint::startTimer(TTick Kind)
{
    dropTimer();
    FTick = Kind;
    HintTimer = new TTimer(this);
    HintTimer->SetEnabled(false);
    HintTimer->SetInterval(Cardinal(std::max(1, Application->HintPause())));
    HintTimer->SetOnTimer([this](TObject*) { hintTick(); });
    HintTimer->SetEnabled(true);
}

// The pointer is read when the pause is over, not when the hint was asked for, so the hint appears
// where the mouse is now, moved down by the cursor's height. A hint tied to a rectangle ignores
// the pointer.
void TspSkinHint::hintTick()
{
    if (!HintTimer)
        return;
    TPoint P;
    GetCursorPos(P);
    P.Y += GetCursorHeightMargin();
    switch (FTick) {
    case TTick::Plain:
        HW->ActivateHint(Rect(P.X, P.Y, P.X, P.Y), HintText);
        break;
    case TTick::Extended:
        HW->ActivateHintEx(Rect(P.X, P.Y, P.X, P.Y), FHintTitle, HintText, FHintImageIndex, FHintImageList);
        break;
    case TTick::FromRect:
        HW->ActivateHintFromRect(FromRect, HintText, Top);
        break;
    }
    // The same timer now counts the time the hint stays.
    HintTimer->SetInterval(Cardinal(std::max(1, Application->HintHidePause())));
    HintTimer->SetOnTimer([this](TObject*) { HideHint(); });
}

// The title and picture are cleared because the window looks at them in the active component and
// would otherwise switch to an extended hint.
void TspSkinHint::ActivateHint2(const String& AHint)
{
    HintText = AHint;
    FHintTitle.clear();
    FHintImageList = nullptr;
    FHintImageIndex = 0;
    startTimer(TTick::Plain);
}

void TspSkinHint::ActivateHintEx2(const String& AHintTitle, const String& AHint, int AImageIndex,
                                  TCustomImageList* AImageList)
{
    HintText = AHint;
    FHintTitle = AHintTitle;
    FHintImageIndex = AImageIndex;
    FHintImageList = AImageList;
    startTimer(TTick::Extended);
}

// Shows the hint after the pause below the given rectangle, or above it when ATop is true; the
// rectangle is kept until the tick.
void TspSkinHint::ActivateHint3(TRect AFromRect, const String& AHint, bool ATop)
{
    HintText = AHint;
    FromRect = AFromRect;
    Top = ATop;
    FHintTitle.clear();
    FHintImageList = nullptr;
    FHintImageIndex = 0;
    startTimer(TTick::FromRect);
}

// Shows at once at P, with no pause and no timer to hide it again; it stays until HideHint() or
// another hint takes over the window.
void TspSkinHint::ActivateHint(TPoint P, const String& AHint)
{
    FHintTitle.clear();
    FHintImageList = nullptr;
    FHintImageIndex = 0;
    HW->ActivateHint(Rect(P.X, P.Y, P.X, P.Y), AHint);
}

void TspSkinHint::ActivateHintEx(TPoint P, const String& AHintTitle, const String& AHint, int AImageIndex,
                                 TCustomImageList* AImageList)
{
    HW->ActivateHintEx(Rect(P.X, P.Y, P.X, P.Y), AHintTitle, AHint, AImageIndex, AImageList);
}

// Also cancels a hint that is still waiting for its pause, since the timer is dropped whether or
// not the window is showing. The fade is stopped before hiding, so no step repaints a hidden
// window.
void TspSkinHint::HideHint()
{
    dropTimer();
    HW->StopFade();
    if (HW->Visible()) {
        SetWindowPos(HW->Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOSIZE);
        HW->SetVisible(false);
        FHintTitle.clear();
        FHintImageList = nullptr;
        FHintImageIndex = 0;
    }
}

bool TspSkinHint::IsVisible() const { return HW->Visible(); }

// The distance from the pointer's spot down to the lower end of the cursor, which hintTick() adds
// so the cursor does not cover the hint.
int TspSkinHint::GetCursorHeightMargin() const
{
    // The cursor showing: the application's override, else the one of the window under the
    // pointer (a control's own, or the form's over a spot of its own such as its frame).
    QCursor c;
    if (const QCursor* o = QGuiApplication::overrideCursor()) {
        c = *o;
    } else {
        TPoint P;
        GetCursorPos(P);
        HWND w = WindowFromPoint(P);
        if (!w)
            return kStandardCursorHeight;
        c = w->cursor();
    }
    // A cursor drawn by the program has a picture to measure: the lines from its hot spot to its
    // last inked line. The standard shapes have none here, and take the standard cursor height.
    if (c.shape() != Qt::BitmapCursor)
        return kStandardCursorHeight;
    QImage ink;
    bool byAlpha = true;
    if (!c.pixmap().isNull()) {
        ink = c.pixmap().toImage();
    } else {
        // A cursor without a colour picture is measured by its mask, or by its bitmap if it has no
        // mask. Converted to one bit per pixel, a set pixel can be found by its index.
        const QBitmap mask = c.mask().isNull() ? c.bitmap() : c.mask();
        if (mask.isNull())
            return kStandardCursorHeight;
        ink = mask.toImage().convertToFormat(QImage::Format_Mono);
        byAlpha = false;
    }
    // Rows are searched from the bottom, so the first hit is the lowest drawn one. A hot spot at
    // row 2 and a last drawn row of 23 give 21. A picture with nothing drawn falls through to the
    // standard height.
    for (int y = ink.height() - 1; y >= 0; --y)
        for (int x = 0; x < ink.width(); ++x)
            if (byAlpha ? qAlpha(ink.pixel(x, y)) > 0 : ink.pixelIndex(x, y) == int(Qt::color1))
                return y - c.hotSpot().y();
    return kStandardCursorHeight;
}
