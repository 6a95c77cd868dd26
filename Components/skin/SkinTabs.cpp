/*
 * Paints a page control's frame, tabs and pages from a skin entry, or in a flat look when FIndex
 * is -1. The platform's tab control still does the layout: WndProc lets it answer the rectangle
 * messages and then corrects the answers, which painting, hit testing and scrolling read through
 * GetTabRect and AdjustClientRect. GetSkinData refreshes the copied entry, while ChangeSkinData
 * also adapts the font, the tab size and the scroll arrows. DrawCloseButton leaves each button's
 * rectangle in its page and the mouse handlers test against it, so a button can be hit only where
 * it was last painted.
 */
#include "Components/skin/SkinTabs.h"

#include "Components/skin/spEffBmp.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/CommCtrl.h"
#include "platform/gui/core/WinApi.h"
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace {
// The right and bottom edges lie outside, so a point where two rectangles touch belongs to only
// one of them.
bool ptIn(const TRect& R, TPoint P) { return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom; }
TRect moved(TRect R, int dx, int dy)
{
    R.Left += dx;
    R.Right += dx;
    R.Top += dy;
    R.Bottom += dy;
    return R;
}
// Gives null without a store or for an index out of range, -1 included; callers take null as "no
// picture". The bitmap is borrowed from the store's list and is not freed here.
TBitmap* pictureOf(const TspSkinData* SD, int Index)
{
    return SD && Index >= 0 && Index < SD->FActivePictures.size() ? SD->FActivePictures[Index] : nullptr;
}
// A bitmap turned a quarter: anticlockwise (Clockwise false) or clockwise.
void turn(TBitmap* B, bool Clockwise)
{
    // A quarter turn swaps the sides, so the result is built in a bitmap of its own and B is
    // resized before receiving it: 90 x 20 becomes 20 x 90.
    TspEffectBmp src(B);
    TspEffectBmp dst(src.Height(), src.Width());
    if (Clockwise)
        src.Rotate90_2(&dst);
    else
        src.Rotate90_1(&dst);
    B->SetSize(dst.Width(), dst.Height());
    dst.Draw(B->Canvas()->Handle(), 0, 0);
}
void flipVertically(TBitmap* B)
{
    TspEffectBmp src(B);
    TspEffectBmp dst(src.Width(), src.Height());
    src.FlipVert(&dst);
    dst.Draw(B->Canvas()->Handle(), 0, 0);
}
}  // namespace

// ---- TspSkinCustomTabSheet ----

TspSkinCustomTabSheet::TspSkinCustomTabSheet(TComponent* AOwner) : TTabSheet(AOwner), FWallPaper(new TBitmap)
{
    FControlStyle |= csAcceptsControls | csNoDesignVisible;
    SetAlign(alClient);
    SetVisible(false);
}

TspSkinCustomTabSheet::~TspSkinCustomTabSheet()
{
    // The sheet leaves its page control before the wallpaper is freed, so whatever the leaving
    // sets off still finds FWallPaper alive.
    SetPageControl(nullptr);
    delete FWallPaper;
}

void TspSkinCustomTabSheet::SetWallPaper(TBitmap* v)
{
    // The bitmap is assigned into the sheet's own one, which the destructor frees; the pointer
    // passed in is not kept.
    FWallPaper->Assign(v);
    Invalidate();
}

// Null when the sheet has no page control or sits in one of another class, so callers test the
// result.
TspSkinPageControl* TspSkinCustomTabSheet::skinPageControl() const { return dynamic_cast<TspSkinPageControl*>(PageControl()); }

void TspSkinCustomTabSheet::PaintBG(HDC DC)
{
    TspSkinPageControl* pc = skinPageControl();
    if (Width() <= 0 || Height() <= 0 || !pc)
        return;
    // The sheet paints with the page control's copied skin fields, so these are refreshed first: a
    // sheet may be asked to erase before the control itself has painted. The sources are then
    // tried in order: the sheet's wallpaper, the skin's background picture, the flat colour, the
    // client part of the skin's picture.
    pc->GetSkinData();
    TCanvas C;
    C.SetHandle(DC);
    const TRect area = Rect(0, 0, Width(), Height());
    if (!FWallPaper->Empty()) {
        for (int y = 0; y < Height(); y += FWallPaper->Height())
            for (int x = 0; x < Width(); x += FWallPaper->Width())
                C.Draw(x, y, FWallPaper);
    } else if (pc->FIndex != -1 && pictureOf(pc->FSD, pc->BGPictureIndex)) {
        TBitmap* bg = pictureOf(pc->FSD, pc->BGPictureIndex);
        pc->FillByRule(&C, bg, Rect(0, 0, bg->Width(), bg->Height()), area);
    } else if (pc->FIndex == -1) {
        C.Brush()->SetStyle(bsSolid);
        C.Brush()->SetColor(clBtnFace);
        C.FillRect(area);
    } else if (pc->Picture) {
        // ClRect is relative to SkinRect and has to be moved into picture coordinates: a left of 4
        // in an entry starting at 100 reads from 104. When stretching, the target is the size of
        // the whole page control, so the sheet shows a part of the larger image.
        const TRect src = moved(pc->ClRect, pc->SkinRect.Left, pc->SkinRect.Top);
        pc->FillByRule(&C, pc->Picture, src, pc->StretchEffect ? Rect(0, 0, pc->Width(), pc->Height()) : area);
    }
    // The DC belongs to the sender of the message, so the local canvas lets go of it before it is
    // destroyed.
    C.SetHandle(nullptr);
}

void TspSkinCustomTabSheet::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_ERASEBKGND:
        PaintBG(HDC(m.WParam));
        // A result of 1 tells the platform that the background is done and needs no erasing of its
        // own.
        m.Result = 1;
        return;
    case CM_PAINTSKINCLIENT:
        m.Result = 12851;
        return;
    default:
        TTabSheet::WndProc(m);
    }
}

void TspSkinCustomTabSheet::BoundsChanged()
{
    TTabSheet::BoundsChanged();
    Invalidate();
    TspSkinPageControl* pc = skinPageControl();
    // A stretched background changes its scale with the size, so child windows that show a piece
    // of it are told to fetch it again.
    if (pc && pc->FIndex != -1 && pc->StretchEffect)
        for (int i = 0; i < ControlCount(); ++i)
            if (auto* w = dynamic_cast<TWinControl*>(Controls(i)))
                w->Perform(WM_PARENTBACKGROUNDCHANGED, 0, 0);
}

// ---- TspSkinPageControl ----

TspSkinPageControl::TspSkinPageControl(TComponent* AOwner)
    : TPageControl(AOwner), FTempImages(new TImageList(this)), FDefaultFont(new TFont)
{
    SetCtl3D(false);
    // The parent link makes the control free the font, which is why the destructor does not delete
    // it.
    FDefaultFont->setParent(this);
    FDefaultFont->SetName(QStringLiteral("Arial"));
    FDefaultFont->SetHeight(14);
    FDefaultFont->SetColor(clBtnText);
    Font()->SetName(QStringLiteral("Arial"));
    Font()->SetStyle(0);
    Font()->SetColor(clBtnText);
    Font()->SetHeight(14);
    // This list holds no pictures to draw. The platform leaves room in a tab for its image list,
    // so a one-pixel list serves as a spacer, and growTempImages enlarges it for the close button
    // and the user's images, which DrawTab paints itself.
    FTempImages->SetWidth(1);
    FTempImages->SetHeight(1);
    TCustomTabControl::SetImages(FTempImages);
}

TspSkinPageControl::~TspSkinPageControl()
{
    delete FSkinUpDown;
    FSkinUpDown = nullptr;
}

TspSkinCustomTabSheet* TspSkinPageControl::pageOfVisibleTab(int i) const
{
    // Tab numbers count only visible pages, page indexes count all of them. With pages A, hidden B
    // and C, tab 1 is C: A lowers i to 0, B is skipped without touching i, and C matches. A
    // negative or too large number gives null, and so does a page of another class.
    for (int k = 0; k < PageCount(); ++k)
        if (Pages(k)->TabVisible() && i-- == 0)
            return dynamic_cast<TspSkinCustomTabSheet*>(Pages(k));
    return nullptr;
}

void TspSkinPageControl::Notification(TComponent* AComponent, TOperation Operation)
{
    TPageControl::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove) {
        if (AComponent == FSD)
            FSD = nullptr;
        if (FImages && static_cast<QObject*>(AComponent) == static_cast<QObject*>(FImages)) {
            // The tabs lose the list's pictures and the room kept for them (the list being
            // freed is not asked for its width any more).
            FImages = nullptr;
            // While the control itself is being destroyed the room is simply forgotten, since
            // growTempImages would hand the spacer to a tab control that is going away.
            if (!(ComponentState() & csDestroying)) {
                growTempImages(-FImagesRoom);
                Invalidate();
            }
            FImagesRoom = 0;
        }
    }
}

void TspSkinPageControl::SetSkinData(TspSkinData* v)
{
    // The store may go before the control: its free notice clears FSD.
    if (FSD && FSD != v)
        FSD->RemoveFreeNotification(this);
    FSD = v;
    if (FSD)
        FSD->FreeNotification(this);
    if (FSD && !FSD->Empty && !(ComponentState() & csDesigning))
        ChangeSkinData();
}

void TspSkinPageControl::SetTabMargin(int v)
{
    // Values below -1 are ignored, not clamped.
    if (v < -1)
        return;
    FTabMargin = v;
    Invalidate();
}

void TspSkinPageControl::SetTabsInCenter(bool v)
{
    // Centring needs a fixed tab width, because CenterOffset multiplies TabWidth by the number of
    // tabs; with an automatic width (0) the request turns centring off. Turning it on also forces
    // top tabs on a single line and a transparent strip, and turning it off again leaves those
    // three settings as they are.
    FTabsInCenter = v && TabWidth() != 0;
    if (FTabsInCenter) {
        SetTabPosition(tpTop);
        SetMultiLine(false);
        FTabsBGTransparent = true;
    }
    Invalidate();
}

void TspSkinPageControl::growTempImages(int Delta)
{
    // The spacer grows in height for side tabs and in width for the others, and does not go below
    // one pixel. Handing the list over again after the change lets the platform measure the tabs
    // with the new size.
    if (vertical())
        FTempImages->SetHeight(std::max(1, FTempImages->Height() + Delta));
    else
        FTempImages->SetWidth(std::max(1, FTempImages->Width() + Delta));
    TCustomTabControl::SetImages(FTempImages);
}

void TspSkinPageControl::SetShowCloseButtons(bool v)
{
    if (v == FShowCloseButtons)
        return;
    FShowCloseButtons = v;
    // The amount added here is taken off later using the same field, so FCloseSize may change only
    // between a removal and an addition, as ChangeSkinData does it.
    growTempImages(v ? FCloseSize : -FCloseSize);
    Invalidate();
}

void TspSkinPageControl::SetImages(TCustomImageList* v)
{
    // A tab is composed lying flat, the image beside its caption, and a side tab is turned
    // afterwards: the image's width lies along the tab on every side.
    if (FImages) {
        FImages->RemoveFreeNotification(this);
        growTempImages(-FImagesRoom);
    }
    FImages = v;
    FImagesRoom = 0;
    if (FImages) {
        // The list may go before the control: its free notice gives the room back.
        FImages->FreeNotification(this);
        // The width is remembered as it was added so that the same amount comes off later. An
        // image list 16 wide takes the spacer from 1 to 17, and removing it gives 1 again even if
        // the list's own width has changed meanwhile.
        FImagesRoom = FImages->Width();
        growTempImages(FImagesRoom);
    }
    Invalidate();
}

void TspSkinPageControl::SetDefaultItemHeight(int v)
{
    FDefaultItemHeight = v;
    // With a skin entry the new value is only stored; applyTabHeight takes the tab's thickness
    // from the skin then. In the flat look it is applied at once, and a tab height that has been
    // set wins over it.
    if (FIndex == -1) {
        SetTabSize(TabWidth(), TabHeight() > 0 ? TabHeight() : v);
        if (FSkinUpDown)
            FSkinUpDown->SetPosition(scrolledOutLeft());
        Realign();
    }
}

void TspSkinPageControl::GetSkinData()
{
    // -1 stands for the flat look throughout the class. The fields copied below are meaningful
    // only while FIndex is not -1, so users test it first.
    FIndex = (!FSD || FSD->Empty) ? -1 : FSD->GetControlIndex(FSkinDataName);
    BGPictureIndex = -1;
    Picture = nullptr;
    if (FIndex == -1)
        return;
    auto* r = dynamic_cast<TspDataSkinTabControl*>(FSD->CtrlList.at(FIndex));
    // An entry of another kind counts as no entry, so everything after this falls back to the flat
    // look.
    if (!r) {
        FIndex = -1;
        return;
    }
    Picture = pictureOf(FSD, r->PictureIndex);
    SkinRect = r->SkinRect;
    ClRect = r->ClRect;
    TabRect_ = r->TabRect;
    // Rectangles the entry leaves empty fall back step by step: focus to active, active to plain.
    // An entry with only TabRect therefore uses it for all three. MouseInTabRect gets no
    // substitute here; DrawTab checks it for null and picks another state.
    ActiveTabRect = IsNullRect(r->ActiveTabRect) ? r->TabRect : r->ActiveTabRect;
    FocusTabRect = IsNullRect(r->FocusTabRect) ? r->ActiveTabRect : r->FocusTabRect;
    if (IsNullRect(FocusTabRect))
        FocusTabRect = ActiveTabRect;
    MouseInTabRect = r->MouseInTabRect;
    TabsBGRect = r->TabsBGRect;
    LTPoint = r->LTPoint;
    RTPoint = r->RTPoint;
    LBPoint = r->LBPoint;
    RBPoint = r->RBPoint;
    TabLeftOffset = r->TabLeftOffset;
    TabRightOffset = r->TabRightOffset;
    FontName = r->FontName;
    FontStyle = r->FontStyle;
    FontHeight = r->FontHeight;
    FontColor = r->FontColor;
    ActiveFontColor = r->ActiveFontColor;
    FocusFontColor = r->FocusFontColor;
    MouseInFontColor = r->MouseInFontColor;
    UpDown = r->UpDown;
    BGPictureIndex = r->BGPictureIndex;
    TabStretchEffect = r->TabStretchEffect;
    ShowFocus = r->ShowFocus;
    FocusOffsetX = r->FocusOffsetX;
    FocusOffsetY = r->FocusOffsetY;
    LeftStretch = r->LeftStretch;
    TopStretch = r->TopStretch;
    RightStretch = r->RightStretch;
    BottomStretch = r->BottomStretch;
    StretchEffect = r->StretchEffect;
    StretchType = r->StretchType;
    CloseButtonRect = r->CloseButtonRect;
    // The same chain holds for the close button: pressed falls back to hot and hot to normal, so
    // DrawCloseButton can pick a state without checking it again.
    ClosebuttonActiveRect = IsNullRect(r->CloseButtonActiveRect) ? r->CloseButtonRect : r->CloseButtonActiveRect;
    CloseButtonDownRect = IsNullRect(r->CloseButtonDownRect) ? ClosebuttonActiveRect : r->CloseButtonDownRect;
    ButtonTransparent = r->ButtonTransparent;
    ButtonTransparentColor = r->ButtonTransparentColor;
}

int TspSkinPageControl::GetCloseSize() const
{
    return FIndex == -1 || IsNullRect(CloseButtonRect) ? 14 : RectWidth(CloseButtonRect);
}

void TspSkinPageControl::SetTabSize(int W, int H)
{
    // TCM_SETITEMSIZE carries the width in the low word and the height in the high word.
    Perform(TCM_SETITEMSIZE, 0, MakeLParam(W, H));
}

void TspSkinPageControl::applyTabHeight()
{
    // A skin's tab is as thick as the part of its rectangle on the skin's picture.
    const int h = TabHeight() > 0 && FOldTabHeight == -1 ? TabHeight()
                : FIndex != -1                           ? RectHeight(SpPicturePart(TabRect_, Picture))
                                                         : FDefaultItemHeight;
    // Hidden tabs keep the one-pixel height given by HideTabs; the height chosen above would bring
    // them back into view.
    if (!FHideTabs)
        SetTabSize(TabWidth(), h);
}

void TspSkinPageControl::ChangeSkinData()
{
    GetSkinData();
    // The room for the old button comes off before FCloseSize changes. With sizes 14 and then 18,
    // the spacer goes from 15 to 1 and then to 19; changing the size first would leave the spacer
    // wrong by the difference.
    if (FShowCloseButtons) {
        growTempImages(-FCloseSize);
        FCloseSize = GetCloseSize();
        growTempImages(FCloseSize);
    } else {
        FCloseSize = GetCloseSize();
    }
    const int cs = FSD && FSD->ResourceStrData() ? FSD->ResourceStrData()->CharSet() : FDefaultFont->Charset();
    if (FIndex == -1 || !FUseSkinFont) {
        Font()->Assign(FDefaultFont);
    } else {
        Font()->SetName(FontName);
        Font()->SetHeight(FontHeight);
        Font()->SetStyle(FontStyle);
    }
    Font()->SetCharset(cs);
    // The skin's colour is set last and also applies when the skin's font is switched off, because
    // assigning the default font has just replaced the colour.
    if (FIndex != -1)
        Font()->SetColor(FontColor);
    applyTabHeight();
    if (FSkinUpDown)
        FSkinUpDown->SetPosition(scrolledOutLeft());
    Invalidate();
    Realign();
    // The arrows take the entry name UpDown when they are created, so after a skin change they are
    // thrown away and CheckScroll builds them anew if tabs are still out of view.
    delete FSkinUpDown;
    FSkinUpDown = nullptr;
    CheckScroll();
    if (ActivePage())
        ActivePage()->Invalidate();
}

void TspSkinPageControl::Loaded()
{
    TPageControl::Loaded();
    GetSkinData();
    if (FIndex == -1)
        applyTabHeight();
}

void TspSkinPageControl::UpDateTabs()
{
    GetSkinData();
    applyTabHeight();
    Realign();
    // Tabs on several lines do not scroll, so the arrows are not kept.
    if (MultiLine()) {
        delete FSkinUpDown;
        FSkinUpDown = nullptr;
    }
}

int TspSkinPageControl::CenterOffset() const
{
    if (TabWidth() == 0)
        return 0;
    int n = 0;
    for (int i = 0; i < PageCount(); ++i)
        n += Pages(i)->TabVisible();
    // A control 400 wide with three visible tabs of 100 gives 200 - 150 = 50. A row wider than the
    // control gives 0 and starts at the left edge.
    return std::max(0, Width() / 2 - (TabWidth() * n) / 2);
}

TRect TspSkinPageControl::GetTabRect(int i)
{
    TRect r;
    // The message goes through this class's own WndProc, so the answer already carries the
    // corrections made there, the centre offset included. Painting, hit testing and scrolling all
    // ask here, which keeps what is seen and what is clicked in the same place.
    Perform(TCM_GETITEMRECT, WPARAM(i), LPARAM(&r));
    if (i == 0 && !MultiLine())
        r.Left += 1;
    return r;
}

void TspSkinPageControl::AdjustClientRect(TRect& R)
{
    R = Rect(0, 0, ClientWidth(), ClientHeight());
    // A zero WParam asks for the page area inside a given window rectangle; it is the only form
    // WndProc corrects.
    Perform(TCM_ADJUSTRECT, 0, LPARAM(&R));
}

void TspSkinPageControl::WndProc(TMessage& m)
{
    const bool design = ComponentState() & csDesigning;
    switch (m.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        // The platform keeps its tabs at the left while they are drawn moved by the centre offset,
        // so a click is moved back before the platform sees it. With an offset of 50 and tabs 100
        // wide, a click at 170 becomes 120 and selects the second tab, drawn from about 150. Mouse
        // moves are not shifted, which is why MouseDown and MouseUp add the offset again for their
        // own tests.
        if (FTabsInCenter && !design) {
            const int off = CenterOffset();
            m.LParam = MakeLParam(XFromLParam(m.LParam) - off, YFromLParam(m.LParam));
        }
        break;
    case WM_ERASEBKGND: {
        int visible = 0;
        for (int i = 0; i < PageCount(); ++i)
            visible += Pages(i)->TabVisible();
        // With tabs present nothing is erased, since Paint covers the surface and erasing first
        // would flicker. Without tabs the skin's background is painted right here, and without a
        // skin as well the platform erases.
        if (visible == 0) {
            GetSkinData();
            if (FIndex != -1) {
                TCanvas C;
                C.SetHandle(HDC(m.WParam));
                PaintSkinBackground(&C);
                C.SetHandle(nullptr);
                m.Result = 1;
                return;
            }
            break;
        }
        m.Result = 1;
        return;
    }
    case CM_PAINTSKINCLIENT:
        m.Result = 12851;
        return;
    case WM_PARENTBACKGROUNDCHANGED:
        if (FTabsBGTransparent)
            Invalidate();
        return;
    default:
        break;
    }
    // The platform has handled the message after this call; the second switch corrects its answer
    // or reacts to the new state.
    TPageControl::WndProc(m);
    switch (m.Msg) {
    case WM_PARENTNOTIFY:
        // The platform creates its own arrows when the tabs overflow. This notice comes at their
        // creation, and CheckScroll then removes them and puts the skinned ones in their place.
        if (m.WParamLo() == WM_CREATE && GetClassName(reinterpret_cast<HWND>(m.LParam)) == QLatin1String("msctls_updown32")
            && !design)
            CheckScroll();
        return;
    case TCM_ADJUSTRECT: {
        auto* r = reinterpret_cast<TRect*>(m.LParam);
        // A nonzero WParam asks for the opposite conversion, from page area to window, and is left
        // as the platform answered it.
        if (!r || m.WParam)
            return;
        GetSkinData();
        if (FHideBorder) {
            *r = Rect(0, -2, Width(), Height());
            return;
        }
        const int CW = ClientWidth(), CH = ClientHeight();
        if (FIndex != -1) {
            // ClRect is relative to the entry, so the right and bottom margins are what remains of
            // the entry beyond it: an entry 100 wide with ClRect.Right at 95 leaves 5.
            const int L = ClRect.Left, T = ClRect.Top, RM = RectWidth(SkinRect) - ClRect.Right,
                      BM = RectHeight(SkinRect) - ClRect.Bottom;
            // The side next to the tabs builds on the platform's answer, while the far sides come
            // from the client size and the skin's margins. With top tabs, a platform top of 30 and
            // a skin top of 4 the page starts at 30 - 6 + 4 = 28, or at 27 with hidden tabs; a
            // client width of 300 and a margin of 5 end it at 295.
            switch (TabPosition()) {
            case tpTop:
                *r = Rect(L, r->Top - 6 + T - (FHideTabs ? 1 : 0), CW - RM, CH - BM);
                break;
            case tpBottom:
                *r = Rect(L, r->Top - 4 + T, CW - RM, r->Bottom + 4 - BM + (FHideTabs ? 1 : 0));
                break;
            case tpLeft:
                *r = Rect(r->Left + L - 4 - (FHideTabs ? 1 : 0), r->Top - 4 + T, CW - RM, CH - BM);
                break;
            case tpRight:
                *r = Rect(L, r->Top - 4 + T, r->Right - RM + 4 + (FHideTabs ? 1 : 0), CH - BM);
                break;
            }
        } else {
            // In the flat look the outer sides keep one pixel free for the line that Paint draws
            // just outside this rectangle.
            switch (TabPosition()) {
            case tpTop:
                *r = Rect(1, r->Top - 5 - (FHideTabs ? 1 : 0), CW - 1, CH - 1);
                break;
            case tpBottom:
                *r = Rect(1, 1, CW - 1, r->Bottom + 3);
                break;
            case tpLeft:
                *r = Rect(r->Left - 3 - (FHideTabs ? 1 : 0), r->Top - 5, CW - 1, CH - 1);
                break;
            case tpRight:
                *r = Rect(r->Left - 3, r->Top - 5, r->Right + 3 + (FHideTabs ? 1 : 0), CH - 1);
                break;
            }
        }
        return;
    }
    case TCM_GETITEMRECT: {
        auto* r = reinterpret_cast<TRect*>(m.LParam);
        // A zero result means the platform did not fill in the rectangle, so there is nothing to
        // correct.
        if (!r || !m.Result)
            return;
        switch (TabPosition()) {
        case tpTop:
            if (!MultiLine()) {
                r->Left -= 2;
                r->Right -= 2;
            }
            r->Top -= 2;
            r->Bottom -= 2;
            if (FTabsInCenter && !design) {
                const int off = CenterOffset();
                r->Left += off;
                r->Right += off;
            }
            break;
        case tpBottom:
            if (!MultiLine()) {
                r->Left -= 2;
                r->Right -= 2;
            }
            r->Top += 2;
            r->Bottom += 2;
            break;
        case tpLeft:
            r->Left -= 2;
            r->Right -= 2;
            break;
        case tpRight:
            r->Left += 2;
            r->Right += 2;
            break;
        }
        return;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        if (FTabsInCenter && !design)
            Invalidate();
        return;
    case WM_SIZE:
        if (!MultiLine() && !design)
            CheckScroll();
        return;
    case WM_HSCROLL:
        Invalidate();
        return;
    case CM_MOUSELEAVE:
        // A point above and to the left of the control hits no tab, which clears the hot tab and
        // its button.
        if (!FHideTabs)
            TestActive(-1, -1);
        return;
    default:
        return;
    }
}

// ---- scrolling ----

int TspSkinPageControl::scrolledOutLeft()
{
    // Counts the tabs that end at or before x = 0. Right edges at -40, 0 and 60 give 2, so the
    // third tab is the first one in view; this count is also the position of the up-down.
    int n = 0;
    const int tabs = TabCount();
    for (int i = 0; i < tabs; ++i)
        n += GetTabRect(i).Right <= 0;
    return n;
}

void TspSkinPageControl::CheckScroll()
{
    // The platform's own arrows are destroyed whenever found: the skinned up-down scrolls here.
    if (HandleAllocated())
        for (QObject* o : Handle()->children())
            if (auto* w = qobject_cast<QWidget*>(o); w && GetClassName(w) == QLatin1String("msctls_updown32"))
                delete FindControl(w);
    // A tab counts as hidden when it ends within the last three pixels or beyond, or when it has
    // scrolled out to the left. In a control 200 wide a right edge at 197 is still in view and 198
    // is not. UpDownChange uses the same test, and both must agree because the count becomes the
    // up-down's maximum.
    int hidden = 0;
    const int tabs = TabCount();
    for (int i = 0; i < tabs; ++i) {
        const TRect r = GetTabRect(i);
        hidden += r.Right > Width() - 3 || r.Right <= 0;
    }
    if (FSkinUpDown && (hidden == 0 || MultiLine())) {
        delete FSkinUpDown;
        FSkinUpDown = nullptr;
    } else if (hidden > 0 && !FSkinUpDown && !FHideTabs && !MultiLine()) {
        FSkinUpDown = new TspSkinUpDown(this);
        FSkinUpDown->SetParent(this);
        FSkinUpDown->SetBounds(0, 0, 2 * FDefaultItemHeight, FDefaultItemHeight);
        FSkinUpDown->SetMin(0);
        FSkinUpDown->SetMax(hidden);
        FSkinUpDown->SetPosition(scrolledOutLeft());
        FSkinUpDown->SetIncrement(1);
        FSkinUpDown->SetSkinDataName(UpDown);
        FSkinUpDown->SetSkinData(FSD);
        // The handler is attached only after the range and the position are set, so setting them
        // cannot send a scroll back to the tabs.
        FSkinUpDown->OnChange = [this](TObject*) { UpDownChange(); };
        FSkinUpDown->SetVisible(true);
    }
    if (FSkinUpDown) {
        FSkinUpDown->SetMax(hidden);
        // The arrows stay at the right end, at the top for top tabs and at the bottom otherwise.
        // This runs for new and existing arrows alike, because WM_SIZE arrives here too.
        FSkinUpDown->SetBounds(Width() - FSkinUpDown->Width(),
                               TabPosition() == tpTop ? 0 : Height() - FSkinUpDown->Height(), FSkinUpDown->Width(),
                               FSkinUpDown->Height());
    }
}

void TspSkinPageControl::UpDownChange()
{
    if (!FSkinUpDown)
        return;
    int hidden = 0;
    for (int i = 0; i < TabCount(); ++i) {
        const TRect r = GetTabRect(i);
        hidden += r.Right > Width() - 3 || r.Right <= 0;
    }
    FSkinUpDown->SetMax(hidden);
    // The position travels in the high word and names the tab that should come first, the same
    // number scrolledOutLeft counts. WndProc repaints after the platform has scrolled.
    Perform(WM_HSCROLL, MakeWParam(SB_THUMBPOSITION, FSkinUpDown->Position()), 0);
}

void TspSkinPageControl::Change()
{
    TPageControl::Change();
    // Selecting a tab can make the platform scroll it into view, so the arrows are brought back in
    // step with the row.
    if (FSkinUpDown)
        FSkinUpDown->SetPosition(scrolledOutLeft());
    Invalidate();
    if (ActivePage())
        ActivePage()->Invalidate();
}

void TspSkinPageControl::TabSelected()
{
    TPageControl::TabSelected();
    // The pages changed under the mouse: the hot tab is read again at the next move.
    FActiveTab = FActiveTabIndex = -1;
}

// ---- hiding ----

void TspSkinPageControl::HideTabs()
{
    if (FHideTabs || TabCount() == 0)
        return;
    // The flag and the old settings are stored first, because the calls below overwrite what
    // ShowTabs has to bring back.
    FHideTabs = true;
    FOldTabPosition = TabPosition();
    FOldMultiLine = MultiLine();
    if (vertical())
        SetTabPosition(tpTop);
    SetMultiLine(false);
    FOldTabHeight = TabHeight();
    // The tabs are not removed but shrunk to one pixel. The pages stay in the platform's control,
    // and for top tabs TCM_ADJUSTRECT moves the page area up by one more pixel while the flag is
    // set.
    SetTabSize(TabWidth(), 1);
    delete FSkinUpDown;
    FSkinUpDown = nullptr;
    Realign();
}

void TspSkinPageControl::ShowTabs()
{
    if (!FHideTabs)
        return;
    SetTabPosition(FOldTabPosition);
    SetMultiLine(FOldMultiLine);
    // The stored height is used first; if it was automatic (0), the skin's tab height follows, and
    // then the default height.
    int h = FOldTabHeight;
    // The flag has to fall before CheckScroll below, which creates no arrows while the tabs are
    // hidden.
    FHideTabs = false;
    GetSkinData();
    if (h <= 0 && FIndex != -1)
        h = RectHeight(TabRect_);
    if (h <= 0)
        h = FDefaultItemHeight;
    SetTabSize(TabWidth(), h);
    // -1 marks that no height is stored, and lets applyTabHeight respect a set tab height again.
    FOldTabHeight = -1;
    if (!MultiLine())
        CheckScroll();
    Realign();
}

void TspSkinPageControl::HideBorderAndTabs()
{
    SetTabPosition(tpTop);
    HideTabs();
    // With this flag TCM_ADJUSTRECT gives the pages the full size of the control. HideTabs returns
    // early when there are no tabs, but the border still goes.
    FHideBorder = true;
    delete FSkinUpDown;
    FSkinUpDown = nullptr;
    Realign();
}

void TspSkinPageControl::ShowBorderAndTabs()
{
    FHideBorder = false;
    ShowTabs();
    Realign();
}

// ---- mouse ----

void TspSkinPageControl::TestActive(int X, int Y)
{
    if (FHideTabs)
        return;
    // The hot tab is kept under two numbers: FActiveTabIndex counts visible tabs and is used for
    // rectangles, FActiveTab is the page index. With a hidden page before it, tab 1 can be page 2.
    FOldActiveTab = FActiveTab;
    FOldActiveTabIndex = FActiveTabIndex;
    FActiveTab = FActiveTabIndex = -1;
    const int tabs = TabCount();
    for (int i = 0; i < tabs; ++i)
        if (ptIn(GetTabRect(i), Point(X, Y))) {
            FActiveTabIndex = i;
            if (TspSkinCustomTabSheet* p = pageOfVisibleTab(i))
                FActiveTab = p->PageIndex();
            break;
        }
    // Indexes taken before the pages changed are checked against the pages there are now.
    TspSkinCustomTabSheet* oldPage = FOldActiveTabIndex >= 0 && FOldActiveTabIndex < tabs ? pageOfVisibleTab(FOldActiveTabIndex) : nullptr;
    if (FActiveTabIndex != FOldActiveTabIndex) {
        if (oldPage && FOldActiveTabIndex != TabIndex()) {
            oldPage->ButtonMouseIn = false;
            oldPage->ButtonMouseDown = false;
        }
        Invalidate();
    }
    if (FShowCloseButtons && FActiveTabIndex >= 0) {
        TspSkinCustomTabSheet* p = pageOfVisibleTab(FActiveTabIndex);
        if (!p)
            return;
        const TRect tr = GetTabRect(FActiveTabIndex);
        // ButtonRect is relative to the tab's corner, so it is moved to where the tab is now; it
        // stays usable after scrolling without a new paint.
        const bool in = ptIn(moved(p->ButtonRect, tr.Left, tr.Top), Point(X, Y));
        if (in && !p->ButtonMouseIn) {
            p->ButtonMouseIn = true;
            Invalidate();
        } else if (!in && p->ButtonMouseIn) {
            // Leaving the button also drops the press, so releasing the mouse elsewhere, or after
            // coming back, does not close the page.
            p->ButtonMouseIn = false;
            p->ButtonMouseDown = false;
            Invalidate();
        }
    }
}

void TspSkinPageControl::MouseMove(TShiftState Shift, int X, int Y)
{
    TPageControl::MouseMove(Shift, X, Y);
    if (!(ComponentState() & csDesigning) && !FHideTabs)
        TestActive(X, Y);
}

void TspSkinPageControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    // With centred tabs X arrives reduced by the centre offset; the tabs are drawn moved by it.
    const int cx = FTabsInCenter ? X + CenterOffset() : X;
    // With centred tabs X is already shifted here and would hit the wrong tab, so the hot tab
    // found by the last mouse move is used instead.
    if (Button == mbLeft && !FTabsInCenter)
        TestActive(X, Y);
    TspSkinCustomTabSheet* hotPage = FShowCloseButtons && FActiveTabIndex >= 0 ? pageOfVisibleTab(FActiveTabIndex) : nullptr;
    bool onButton = false;
    if (Button == mbLeft && hotPage) {
        const TRect tr = GetTabRect(FActiveTabIndex);
        onButton = ptIn(moved(hotPage->ButtonRect, tr.Left, tr.Top), Point(cx, Y));
        hotPage->ButtonMouseIn = onButton;
        hotPage->ButtonMouseDown = onButton;
        if (onButton)
            Invalidate();
    }
    TPageControl::MouseDown(Button, Shift, X, Y);
}

void TspSkinPageControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TPageControl::MouseUp(Button, Shift, X, Y);
    const int cx = FTabsInCenter ? X + CenterOffset() : X;
    if (Button != mbLeft)
        return;
    if (!FTabsInCenter)
        TestActive(X, Y);
    if (!FShowCloseButtons || FActiveTabIndex < 0)
        return;
    TspSkinCustomTabSheet* hotPage = pageOfVisibleTab(FActiveTabIndex);
    if (!hotPage)
        return;
    const TRect tr = GetTabRect(FActiveTabIndex);
    const bool inside = ptIn(moved(hotPage->ButtonRect, tr.Left, tr.Top), Point(cx, Y));
    // The press is read before the states are reset below. They are reset before ClosePage runs,
    // since that call may free the page.
    const bool wasDown = hotPage->ButtonMouseDown;
    if (inside) {
        hotPage->ButtonMouseIn = true;
        hotPage->ButtonMouseDown = false;
        Invalidate();
        // The page whose button was pressed closes: with a vetoed selection change it is not the
        // active page.
        if (wasDown)
            ClosePage(hotPage);
    } else {
        hotPage->ButtonMouseIn = false;
        hotPage->ButtonMouseDown = false;
    }
}

void TspSkinPageControl::ClosePage(TspSkinCustomTabSheet* Page)
{
    // The handlers called below may free the page or this control. The guarded pointers turn null
    // in that case and are checked after each step that can do so.
    QPointer<TspSkinPageControl> self(this);
    QPointer<TspSkinCustomTabSheet> page(Page);
    // Without an OnClose handler the page closes.
    bool canClose = true;
    if (OnClose)
        OnClose(Page, canClose);
    if (!self || !page)
        return;
    if (canClose) {
        page->SetTabVisible(false);
        // The hot tab pointed at the closed page's tab: forget it before any move reads it.
        FActiveTab = FActiveTabIndex = FOldActiveTab = FOldActiveTabIndex = -1;
        // Unless freeing is switched on, the page is only hidden and can be shown again by making
        // its tab visible.
        if (FFreeOnClose)
            delete page.data();
        if (self && OnAfterClose)
            OnAfterClose(this);
    } else {
        // A handler that refuses may have shown a dialog and left the cursor somewhere else. If it
        // is now outside the control, the button's hot and pressed look is cleared here without
        // waiting for another mouse message.
        TPoint p;
        GetCursorPos(p);
        const TPoint c = ScreenToClient(p);
        if (!ptIn(Rect(0, 0, Width(), Height()), c)) {
            page->ButtonMouseIn = false;
            page->ButtonMouseDown = false;
            Invalidate();
        }
    }
}

// ---- painting ----

TRect TspSkinPageControl::FrameRect()
{
    TRect d;
    AdjustClientRect(d);
    if (FIndex == -1)
        return d;
    // Goes back from the page area to the outer edge of the frame by adding the skin's margins.
    // For an entry of 100 x 100 with ClRect (5, 4, 95, 90), the page area (5, 28, 295, 195) gives
    // the frame (0, 24, 300, 205).
    return Rect(d.Left - ClRect.Left, d.Top - ClRect.Top, d.Right + RectWidth(SkinRect) - ClRect.Right,
                d.Bottom + RectHeight(SkinRect) - ClRect.Bottom);
}

TRect TspSkinPageControl::ActiveTabArea()
{
    const int sel = TabIndex();
    if (sel < 0 || PageCount() == 0 || TabCount() == 0 || !ActivePage())
        return TRect{};
    TRect r = GetTabRect(sel);
    // The active tab may be thicker than the others and then reaches into the frame. With heights
    // of 24 and 22 the area grows by 2 on the side facing the pages; PaintSkinFrame and DrawTabs
    // leave this area out when they draw.
    const int d = FIndex != -1 ? RectHeight(ActiveTabRect) - RectHeight(TabRect_) : 0;
    switch (TabPosition()) {
    case tpTop: r.Bottom += d; break;
    case tpBottom: r.Top -= d; break;
    case tpLeft: r.Right += d; break;
    case tpRight: r.Left -= d; break;
    }
    return r;
}

void TspSkinPageControl::FillByRule(TCanvas* C, TBitmap* Src, const TRect& WholeSrcR, const TRect& Area)
{
    const TRect SrcR = SpPicturePart(WholeSrcR, Src);
    const int sw = RectWidth(SrcR), sh = RectHeight(SrcR);
    // Besides saving work, this keeps the loops below finite: they advance by sw and sh and would
    // not end with a step of 0.
    if (sw <= 0 || sh <= 0 || RectWidth(Area) <= 0 || RectHeight(Area) <= 0)
        return;
    TBitmap piece(sw, sh);
    piece.Canvas()->CopyRect(Rect(0, 0, sw, sh), Src->Canvas(), SrcR);
    if (!StretchEffect) {
        // Tiles start at the area's corner and the last ones may reach past its edge: an area 250
        // wide and a piece 100 wide give tiles at 0, 100 and 200.
        for (int y = Area.Top; y < Area.Bottom; y += sh)
            for (int x = Area.Left; x < Area.Right; x += sw)
                C->Draw(x, y, &piece);
        return;
    }
    // Full stretches one piece over the whole area. Horz repeats pieces of the original width,
    // each stretched to the area's height, and Vert does the same downwards.
    switch (StretchType) {
    case spstFull:
        C->StretchDraw(Area, &piece);
        break;
    case spstHorz:
        for (int x = Area.Left; x < Area.Right; x += sw)
            C->StretchDraw(Rect(x, Area.Top, x + sw, Area.Bottom), &piece);
        break;
    case spstVert:
        for (int y = Area.Top; y < Area.Bottom; y += sh)
            C->StretchDraw(Rect(Area.Left, y, Area.Right, y + sh), &piece);
        break;
    }
}

void TspSkinPageControl::PaintSkinBackground(TCanvas* C)
{
    const TRect area = Rect(0, 0, Width(), Height());
    if (TBitmap* bg = pictureOf(FSD, BGPictureIndex))
        FillByRule(C, bg, Rect(0, 0, bg->Width(), bg->Height()), area);
    else if (Picture)
        FillByRule(C, Picture, moved(ClRect, SkinRect.Left, SkinRect.Top), area);
}

void TspSkinPageControl::PaintSkinFrame(TCanvas* C)
{
    if (FHideBorder || !Picture)
        return;
    const TRect F = FrameRect();
    // The amount by which the frame is larger than the entry. The right points move by dw and the
    // bottom ones by dh, while the left top corner stays, so the corners keep their size: an entry
    // 100 wide in a frame 300 wide moves RTPoint.X from 90 to 290.
    const int dw = RectWidth(F) - RectWidth(SkinRect), dh = RectHeight(F) - RectHeight(SkinRect);
    TRect ncl = ClRect;
    ncl.Right += dw;
    ncl.Bottom += dh;
    TBitmap top, left, right, bottom;
    CreateSkinBorderImages(LTPoint, RTPoint, LBPoint, RBPoint, ClRect, LTPoint, Point(RTPoint.X + dw, RTPoint.Y),
                           Point(LBPoint.X, LBPoint.Y + dh), Point(RBPoint.X + dw, RBPoint.Y + dh), ncl, &top, &left,
                           &right, &bottom, Picture, SkinRect, RectWidth(F), RectHeight(F), LeftStretch, TopStretch,
                           RightStretch, BottomStretch);
    // The active tab reaches into the frame, so its area is cut out of the clip region and left
    // for DrawTabs. With hidden tabs there is nothing to spare.
    const TRect keep = FHideTabs ? TRect{} : ActiveTabArea();
    QPainter* p = C->Painter();
    if (p && !IsNullRect(keep)) {
        p->save();
        QRegion clip(0, 0, Width(), Height());
        clip -= QRegion(keep.Left, keep.Top, RectWidth(keep), RectHeight(keep));
        p->setClipRegion(clip);
    }
    C->Draw(F.Left, F.Top, &top);
    C->Draw(F.Left, F.Top + top.Height(), &left);
    C->Draw(F.Right - right.Width(), F.Top + top.Height(), &right);
    C->Draw(F.Left, F.Bottom - bottom.Height(), &bottom);
    if (p && !IsNullRect(keep))
        p->restore();
    // The pages' own area: painted by the sheets; without pages it shows the skin's client.
    if (!ActivePage())
        FillByRule(C, Picture, moved(ClRect, SkinRect.Left, SkinRect.Top),
                   Rect(F.Left + ClRect.Left, F.Top + ClRect.Top, F.Right - (RectWidth(SkinRect) - ClRect.Right),
                        F.Bottom - (RectHeight(SkinRect) - ClRect.Bottom)));
}

void TspSkinPageControl::Paint()
{
    if (Width() <= 0 || Height() <= 0)
        return;
    GetSkinData();
    TCanvas* C = Canvas();
    if (FIndex == -1) {
        C->Brush()->SetStyle(bsSolid);
        C->Brush()->SetColor(clBtnFace);
        C->FillRect(Rect(0, 0, Width(), Height()));
        if (!FHideBorder) {
            TRect d;
            AdjustClientRect(d);
            C->Brush()->SetColor(clBtnShadow);
            C->FrameRect(Rect(d.Left - 1, d.Top - 1, d.Right + 1, d.Bottom + 1));
        }
    } else {
        int visible = TabCount();
        if (visible == 0)
            PaintSkinBackground(C);
        PaintSkinFrame(C);
    }
    // The tabs come last, because the active one has to lie over the frame's edge.
    DrawTabs(C);
}

void TspSkinPageControl::DrawTabs(TCanvas* C)
{
    if (FHideTabs || PageCount() == 0)
        return;
    const int tabs = TabCount(), sel = TabIndex();
    if (FIndex == -1) {
        for (int i = 0; i < tabs; ++i)
            if (TspSkinCustomTabSheet* p = pageOfVisibleTab(i))
                DrawTab(p, i, GetTabRect(i), C, i == FActiveTabIndex, i == sel);
        return;
    }
    const TRect F = FrameRect();
    TRect area;
    // The strip lies between the control's edge and the frame, on the side where the tabs are.
    switch (TabPosition()) {
    case tpTop: area = Rect(0, 0, Width(), F.Top); break;
    case tpBottom: area = Rect(0, F.Bottom, Width(), Height()); break;
    case tpLeft: area = Rect(0, 0, F.Left, Height()); break;
    case tpRight: area = Rect(F.Right, 0, Width(), Height()); break;
    }
    if (RectWidth(area) > 0 && RectHeight(area) > 0) {
        // Background and unselected tabs are put together off screen and copied in one go. The
        // selected tab is drawn afterwards straight onto the control, because it can extend beyond
        // the strip.
        TBitmap S(RectWidth(area), RectHeight(area));
        TRect bg = TabsBGRect;
        if (IsNullRect(bg))
            bg = moved(ClRect, SkinRect.Left, SkinRect.Top);
        bg = SpPicturePart(bg, Picture);
        if (FTabsBGTransparent) {
            TRect pr = area;
            if (TabPosition() == tpLeft)
                pr.Bottom = F.Bottom;
            CopyParentImageRect(this, pr, S.Canvas());
        } else if (Picture && RectWidth(bg) > 0 && RectHeight(bg) > 0) {
            TBitmap piece(RectWidth(bg), RectHeight(bg));
            piece.Canvas()->CopyRect(Rect(0, 0, RectWidth(bg), RectHeight(bg)), Picture->Canvas(), bg);
            for (int y = 0; y < S.Height(); y += piece.Height())
                for (int x = 0; x < S.Width(); x += piece.Width())
                    S.Canvas()->Draw(x, y, &piece);
        }
        for (int i = 0; i < tabs; ++i) {
            if (i == sel)
                continue;
            // GetTabRect answers in control coordinates, and the strip's bitmap starts at the
            // area's corner, hence the move.
            if (TspSkinCustomTabSheet* p = pageOfVisibleTab(i))
                DrawTab(p, i, moved(GetTabRect(i), -area.Left, -area.Top), S.Canvas(), i == FActiveTabIndex, false);
        }
        const TRect keep = ActiveTabArea();
        QPainter* qp = C->Painter();
        if (qp && !IsNullRect(keep)) {
            qp->save();
            QRegion clip(0, 0, Width(), Height());
            clip -= QRegion(keep.Left, keep.Top, RectWidth(keep), RectHeight(keep));
            qp->setClipRegion(clip);
        }
        C->Draw(area.Left, area.Top, &S);
        if (qp && !IsNullRect(keep))
            qp->restore();
    }
    if (sel >= 0)
        if (TspSkinCustomTabSheet* p = pageOfVisibleTab(sel)) {
            TRect r = GetTabRect(sel);
            // A thicker active tab must grow towards the pages. Top and left tabs do so from the
            // same corner, but bottom and right ones have to start earlier: heights of 22 and 24
            // give -2, which moves a bottom tab up by 2.
            const int dh = RectHeight(TabRect_) - RectHeight(ActiveTabRect);
            if (dh != 0) {
                if (TabPosition() == tpBottom)
                    r = moved(r, 0, dh);
                else if (TabPosition() == tpRight)
                    r = moved(r, dh, 0);
            }
            DrawTab(p, sel, r, C, sel == FActiveTabIndex, true);
        }
}

void TspSkinPageControl::DrawTab(TspSkinCustomTabSheet* Page, int TabIdx, TRect R, TCanvas* C, bool Hot, bool Selected)
{
    if (FHideTabs || !Page)
        return;
    const bool left = TabPosition() == tpLeft, right = TabPosition() == tpRight;
    const bool focused = Focused();
    const bool hasImage = FImages && Page->ImageIndex() >= 0 && Page->ImageIndex() < FImages->Count();
    int length = RectWidth(R), thickness = RectHeight(R);
    // A side tab is composed lying flat: a rectangle 22 wide and 90 high gives a bitmap of 90 x 22
    // that is turned later.
    if (left || right)
        std::swap(length, thickness);
    int shift = 0;
    TBitmap B(std::max(1, length), std::max(1, thickness));
    TCanvas* BC = B.Canvas();
    if (FIndex == -1) {
        BC->Brush()->SetStyle(bsSolid);
        const TRect br = Rect(0, 0, B.Width(), B.Height());
        if (Hot && !Selected) {
            BC->Brush()->SetColor(TColor(0xD2BDB6));
            BC->FillRect(br);
        } else if (Selected) {
            BC->Brush()->SetColor(focused ? TColor(0xB59385) : TColor(0xD2BDB6));
            BC->FillRect(br);
            BC->Brush()->SetColor(TColor(0x800000));
            BC->FrameRect(br);
        } else {
            BC->Brush()->SetColor(clBtnFace);
            BC->FillRect(br);
        }
        BC->Font()->Assign(Font());
        if (FSD && FSD->ResourceStrData())
            BC->Font()->SetCharset(FSD->ResourceStrData()->CharSet());
    } else {
        // The order of the tests matters: a focused tab is also a selected one, so focus is asked
        // before the plain active state. The mouse-over look is used only for an unselected tab
        // whose entry has such a rectangle.
        TRect src = (Hot && !Selected && !IsNullRect(MouseInTabRect)) ? MouseInTabRect
                  : (Selected && focused)                          ? FocusTabRect
                  : !Selected                                      ? TabRect_
                                                                   : ActiveTabRect;
        // A fixed tab height means the skin's tab has to be stretched across as well as along. The
        // selected tab keeps its extra thickness on top: 30 with skin heights of 24 and 22 gives
        // 32.
        if (TabHeight() > 0) {
            int th = thickness;
            if (Selected && RectHeight(ActiveTabRect) > RectHeight(TabRect_))
                th += RectHeight(ActiveTabRect) - RectHeight(TabRect_);
            else if (Selected && focused && RectHeight(FocusTabRect) > RectHeight(TabRect_))
                th += RectHeight(FocusTabRect) - RectHeight(TabRect_);
            B.SetSize(std::max(1, length), std::max(1, th));
            const int q = RectHeight(TabRect_) / 4;
            CreateStretchSkinImage(&B, Picture, src,
                                   Rect(TabLeftOffset, q, RectWidth(src) - TabRightOffset, RectHeight(src) - q), true);
        } else if (Picture) {
            CreateHSkinStrip(TabLeftOffset, TabRightOffset, &B, Picture, src, std::max(1, length), 0, TabStretchEffect);
        }
        // The entry's tab picture is used as it is for top tabs and upside down for bottom ones.
        // The flip comes before any text is drawn, so the caption stays upright.
        if (TabPosition() == tpBottom)
            flipVertically(&B);
        BC = B.Canvas();
        if (FUseSkinFont) {
            BC->Font()->SetName(FontName);
            BC->Font()->SetStyle(FontStyle);
            BC->Font()->SetHeight(FontHeight);
        } else {
            BC->Font()->Assign(Font());
        }
        BC->Font()->SetCharset(FSD && FSD->ResourceStrData() ? FSD->ResourceStrData()->CharSet() : Font()->Charset());
        BC->Font()->SetColor((Hot && !Selected) ? TColor(MouseInFontColor)
                             : (Selected && focused) ? TColor(FocusFontColor)
                             : !Selected           ? TColor(FontColor)
                                                   : TColor(ActiveFontColor));
        // When the active tab has another height, the content of the other tabs is moved by two
        // pixels, down for top and left tabs and up for the rest.
        if (RectHeight(TabRect_) != RectHeight(ActiveTabRect) && !Selected)
            shift = (TabPosition() == tpTop || left) ? 2 : -2;
    }
    BC->Brush()->SetStyle(bsClear);
    // Turning the bare background now lets the caption be drawn level on the standing tab.
    // Otherwise the turn waits until the end and takes the caption and button with it.
    if ((left || right) && FTextInHorizontal) {
        turn(&B, right);
        BC = B.Canvas();
        BC->Brush()->SetStyle(bsClear);
    }
    TRect BR = Rect(0, 0, B.Width(), B.Height());
    if (FIndex != -1 && ShowFocus && focused && Selected) {
        TRect f = BR;
        f.Left += FocusOffsetX;
        f.Right -= FocusOffsetX;
        f.Top += FocusOffsetY;
        f.Bottom -= FocusOffsetY;
        BC->Brush()->SetStyle(bsSolid);
        BC->Brush()->SetColor(FSD->SkinColors() ? FSD->SkinColors()->cBtnFace() : clBtnFace);
        DrawDottedFocusRect(BC, f);
        BC->Brush()->SetStyle(bsClear);
    }
    BR.Top += shift;
    BR.Bottom += shift;
    // Room for the close button and a gap of 2: a button of 14 takes 16 off the text area. With a
    // skin the plain caption gives up 3 more, 19 in all.
    const int Cw = FShowCloseButtons ? FCloseSize + 2 : 0;
    const int trim = FIndex != -1 && FShowCloseButtons ? Cw + 3 : Cw;
    // A handler takes the place of the image and caption drawing; the tab's background is already
    // in the bitmap it gets.
    if (OnDrawSkinTab) {
        OnDrawSkinTab(Page->PageIndex(), Rect(0, 0, B.Width(), B.Height()), Selected, Hot, BC);
    } else if (hasImage || FTabExtendedDraw) {
        TRect TR = BR;
        TR.Right -= Cw;
        if (FTabExtendedDraw) {
            DrawImageAndText(BC, TR, FTabMargin, FTabSpacing, int(FTabLayout), Page->Caption(), Page->ImageIndex(),
                             FImages, false, Page->Enabled(), false, 0);
        } else {
            TRect cr = Rect(0, 0, 0, 0);
            DrawWideText(BC, Page->Caption(), cr, DT_CALCRECT | DT_SINGLELINE);
            const int tw = Page->Caption().isEmpty() ? 0 : RectWidth(cr) + 2;
            const int W = B.Width() - Cw, H = B.Height();
            // Centres image, gap and caption as one block. With W = 120, an image 16 wide and tw =
            // 40 the image starts at 60 - 58 / 2 = 31 and the caption runs from 49 to 89, leaving
            // 31 on both sides.
            const int ix = W / 2 - (tw + FImages->Width() + 2) / 2;
            const int iy = H / 2 + shift - FImages->Height() / 2;
            TRect tr = Rect(ix + FImages->Width() + 2, H / 2 + shift - RectHeight(cr) / 2, 0, 0);
            tr.Right = tr.Left + tw;
            tr.Bottom = tr.Top + RectHeight(cr);
            DrawWideText(BC, Page->Caption(), tr, DT_CENTER | DT_SINGLELINE);
            FImages->Draw(BC, ix, iy, Page->ImageIndex(), Page->Enabled());
        }
        BR.Right -= trim;
    } else {
        BR.Right -= trim;
        TRect tr = BR;
        DrawWideText(BC, Page->Caption(), tr, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
    if (FShowCloseButtons) {
        // A tab the mouse is not on cannot have a hot button, so painting clears a state left over
        // from before.
        if (!Hot)
            Page->ButtonMouseIn = false;
        DrawCloseButton(BC, Rect(BR.Right, BR.Top + shift, B.Width(), BR.Bottom), Page, B.Width(), B.Height(), Hot);
    }
    if ((left || right) && !FTextInHorizontal)
        turn(&B, right);
    C->Draw(R.Left, R.Top, &B);
    (void)TabIdx;
}

void TspSkinPageControl::DrawCloseButton(TCanvas* C, const TRect& R, TspSkinCustomTabSheet* Page, int TabW, int TabH, bool Hot)
{
    const int size = FIndex == -1 ? 14 : FCloseSize;
    // The button sits at the left edge of R and is centred in height: a height of 22 and a size of
    // 14 give 11 - 7 = 4 to 18.
    const TRect b = Rect(R.Left, R.Top + RectHeight(R) / 2 - size / 2, R.Left + size, R.Top + RectHeight(R) / 2 - size / 2 + size);
    const bool pressed = Page->ButtonMouseDown && Page->ButtonMouseIn;
    const bool hotButton = Page->ButtonMouseIn;
    (void)Hot;
    if (FIndex == -1) {
        DrawCloseImage(C, b.Left + 2, b.Top + 2, (hotButton || pressed) ? clWhite : clBlack);
    } else if (!IsNullRect(CloseButtonRect) && Picture) {
        const TRect src = pressed ? CloseButtonDownRect : hotButton ? ClosebuttonActiveRect : CloseButtonRect;
        TBitmap img(RectWidth(src), RectHeight(src));
        img.Canvas()->CopyRect(Rect(0, 0, RectWidth(src), RectHeight(src)), Picture->Canvas(), src);
        if (ButtonTransparent) {
            img.SetTransparentColor(ButtonTransparentColor);
            img.SetTransparent(true);
        }
        C->Draw(b.Left, b.Top, &img);
    } else if (FSD) {
        // A skin without a close button picture borrows the face of its "resizetoolbutton" entry,
        // and the cross is drawn over it in that entry's font colour for the state.
        const int i = FSD->GetControlIndex(QStringLiteral("resizetoolbutton"));
        auto* r = i >= 0 ? dynamic_cast<TspDataSkinButtonControl*>(FSD->CtrlList.at(i)) : nullptr;
        TBitmap* pic = r ? pictureOf(FSD, r->PictureIndex) : nullptr;
        if (r && pic) {
            TRect src = pressed ? r->DownSkinRect : hotButton ? r->ActiveSkinRect : r->SkinRect;
            // An empty rectangle for the state falls back to the hot one and then to the normal
            // one. A pressed button is also hot, so it takes the same way.
            if (IsNullRect(src))
                src = hotButton && !IsNullRect(r->ActiveSkinRect) ? r->ActiveSkinRect : r->SkinRect;
            TBitmap img(size, size);
            CreateRecordImage(r, pic, src, size, size, &img);
            DrawCloseImage(img.Canvas(), size / 2 - 5, size / 2 - 5,
                           pressed ? TColor(r->DownFontColor) : hotButton ? TColor(r->ActiveFontColor) : TColor(r->FontColor));
            C->Draw(b.Left, b.Top, &img);
        }
    }
    TRect br = b;
    const bool left = TabPosition() == tpLeft, right = TabPosition() == tpRight;
    // A side tab is turned after this, so the stored rectangle has to be turned with it. In a flat
    // tab of 90 x 22 the button (70, 4, 84, 18) becomes (4, 6, 18, 20) on a left tab and (4, 70,
    // 18, 84) on a right one. With level text the bitmap has been turned already and the rectangle
    // fits as it is.
    if (left && !FTextInHorizontal)
        br = Rect(b.Top, TabW - b.Right, b.Bottom, TabW - b.Left);
    else if (right && !FTextInHorizontal)
        br = Rect(TabH - b.Bottom, b.Left, TabH - b.Top, b.Right);
    // Kept relative to the tab's corner for TestActive, MouseDown and MouseUp, which add the tab's
    // position at the time of the test.
    Page->ButtonRect = br;
}
