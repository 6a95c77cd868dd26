/*
 * Draws a row of tabs, one for each MDI child added to it, and turns mouse actions on them into
 * activating, reordering and closing the children. Painting drives the layout: a paint refreshes
 * the skin data, drops tabs whose form is gone, computes the tab rectangles and only then draws,
 * so hit tests and drag logic work with the rectangles of the last paint. Hover changes redraw
 * single tabs straight to the window, while a drag repaints the whole bar. Tabs that don't fit are
 * hidden and offered in a second menu button on the right. Without a usable skin entry the code
 * falls back to plain fills and the default font.
 */
#include "Components/skin/SkinMDITabs.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMenuBar.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/BiDi.h"
#include <QWidget>

namespace {
// Fills for a bar without a skin entry: kHotFill under the mouse, kDownFill for the active tab.
constexpr TColor kHotFill = TColor(0xD2BDB6);
constexpr TColor kDownFill = TColor(0xB59385);
// Suffixes added to a child's Name to form its menu item's name. chooseFromMenu cuts the suffix
// off by its length, so filling and choosing must use the same marker.
const QString kBarMarker = QStringLiteral("_SFCHILDITEMBAR");
const QString kHideMarker = QStringLiteral("_SFCHILDITEMBARHIDE");

// Inverted rectangles count as empty too. An empty skin rectangle is taken to mean that the skin
// gives no picture for that state.
bool rectEmpty(const TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }
bool ptIn(const TRect& R, int X, int Y) { return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom; }

// The caller owns the returned bitmap. Fuchsia fills the background first and is then declared
// transparent, so only the arrow shows.
TBitmap* arrowGlyph(int Kind)
{
    auto* b = new TBitmap(9, 9);
    b->Canvas()->Brush()->SetColor(clFuchsia);
    b->Canvas()->FillRect(Rect(0, 0, 9, 9));
    DrawArrowImage(b->Canvas(), Rect(0, 0, 9, 9), clBtnText, Kind);
    b->SetTransparentColor(clFuchsia);
    b->SetTransparent(true);
    return b;
}
}  // namespace

// ---- TspMDITab ----

void TspMDITab::drawText(TCanvas* C, const TRect& R)
{
    // A tab whose form is gone draws an empty caption. The callers set up the canvas font before
    // this, since the caption is shortened to the width of R.
    String s = Child ? Child->Caption() : String();
    FitWideTextToWidth(C, s, RectWidth(R));
    C->Brush()->SetStyle(bsClear);
    TRect r = R;
    DrawWideText(C, s, r, DrawTextBiDiModeFlags(TabsBar, DT_CENTER | DT_VCENTER | DT_SINGLELINE));
}

// Draws the button at the left edge of R, centred vertically, and records where it went in
// ButtonRect. R and ButtonRect are relative to the tab's own bitmap, which is why the mouse
// handlers subtract ObjectRect's corner before testing a point.
void TspMDITab::DrawCloseButton(TCanvas* Cnvs, TRect R)
{
    TspSkinMDITabsBar* bar = TabsBar;
    const int size = bar->FCloseSize;
    // Half heights are rounded separately: a tab 21 high with a button of 14 gives 10 - 7 = 3, so
    // the button covers 3..17.
    const int x = R.Left, y = R.Top + RectHeight(R) / 2 - size / 2;
    ButtonRect = Rect(x, y, x + size, y + size);
    if (!bar->HasEntry()) {
        const int y14 = R.Top + RectHeight(R) / 2 - 7;
        ButtonRect = Rect(x, y14, x + 14, y14 + 14);
        DrawCloseImage(Cnvs, x + 2, y14 + 2, ButtonMouseIn ? TColor(0xFFFFFF) : TColor(0));
        return;
    }
    if (!rectEmpty(bar->CloseButtonRect) && bar->Picture) {
        // The pressed picture shows only while the pointer is still on the button; pressed but
        // moved off, it falls back to the normal one.
        const TRect src = ButtonMouseDown && ButtonMouseIn ? bar->CloseButtonDownRect
                          : ButtonMouseIn                  ? bar->ClosebuttonActiveRect
                                                           : bar->CloseButtonRect;
        const int w = RectWidth(src), h = RectHeight(src);
        // ButtonRect is set again from the picture really drawn, as the states may have pictures
        // of different sizes and the click area has to match.
        const int top = R.Top + RectHeight(R) / 2 - h / 2;
        ButtonRect = Rect(x, top, x + w, top + h);
        TBitmap b(w, h);
        b.Canvas()->CopyRect(Rect(0, 0, w, h), bar->Picture->Canvas(), src);
        if (bar->ButtonTransparent) {
            b.SetTransparentColor(bar->ButtonTransparentColor);
            b.SetTransparent(true);
        }
        Cnvs->Draw(x, top, &b);
        return;
    }
    // No close picture: a square button of the skin's small tool button with the cross.
    TspSkinData* sd = bar->SkinData();
    const int i = sd ? sd->GetControlIndex(QStringLiteral("resizetoolbutton")) : -1;
    auto* rec = i >= 0 ? dynamic_cast<TspDataSkinButtonControl*>(sd->CtrlList[i]) : nullptr;
    // The picture index comes from the skin's data, so it is checked against the list before use.
    if (!rec || rec->PictureIndex < 0 || rec->PictureIndex >= sd->FActivePictures.size())
        return;
    TBitmap* pic = sd->FActivePictures[rec->PictureIndex];
    TRect src = rec->SkinRect;
    TColor fc = rec->FontColor;
    if (ButtonMouseDown && ButtonMouseIn) {
        // A missing state picture falls back step by step: pressed to hot, hot to normal. The font
        // colour still follows the state.
        src = !rectEmpty(rec->DownSkinRect) ? rec->DownSkinRect : !rectEmpty(rec->ActiveSkinRect) ? rec->ActiveSkinRect : src;
        fc = rec->DownFontColor;
    } else if (ButtonMouseIn) {
        src = !rectEmpty(rec->ActiveSkinRect) ? rec->ActiveSkinRect : src;
        fc = rec->ActiveFontColor;
    }
    TBitmap b(size, size);
    // The corner points and client area are moved so that the right and bottom margins keep their
    // size in the new square. With a skin 20 wide, RTPoint.X = 16 and size 14, the new X is 14 -
    // (20 - 16) = 10.
    CreateSkinImage(rec->LTPoint, rec->RTPoint, rec->LBPoint, rec->RBPoint, rec->ClRect, rec->LTPoint,
                    Point(size - (RectWidth(rec->SkinRect) - rec->RTPoint.X), rec->RTPoint.Y),
                    Point(rec->LBPoint.X, size - (RectHeight(rec->SkinRect) - rec->LBPoint.Y)),
                    Point(size - (RectWidth(rec->SkinRect) - rec->RBPoint.X), size - (RectHeight(rec->SkinRect) - rec->RBPoint.Y)),
                    Rect(rec->ClRect.Left, rec->ClRect.Top, size - (RectWidth(rec->SkinRect) - rec->ClRect.Right),
                         size - (RectHeight(rec->SkinRect) - rec->ClRect.Bottom)),
                    &b, pic, src, size, size, true, rec->LeftStretch, rec->TopStretch, rec->RightStretch,
                    rec->BottomStretch, rec->StretchEffect, rec->StretchType);
    DrawCloseImage(b.Canvas(), size / 2 - 5, size / 2 - 5, fc);
    Cnvs->Draw(x, y, &b);
}

// Chooses the look in this order: button kind, stretched to the bar's height, then either the
// plain or the fixed-height skinned tab. The tab is composed in a bitmap of its own and copied in
// one step, which avoids flicker. Hidden tabs have an empty ObjectRect and stop at the size test.
void TspMDITab::Draw(TCanvas* Cnvs)
{
    TspSkinMDITabsBar* bar = TabsBar;
    const int w = RectWidth(ObjectRect), h = RectHeight(ObjectRect);
    if (w <= 0 || h <= 0)
        return;
    // Both skinned variants need the bar's entry; without one even the button kind gets the plain
    // look below.
    if (bar->TabKind() == sptkButton && bar->HasEntry()) {
        ButtonDraw(Cnvs);
        return;
    }
    if (bar->HasEntry() && !bar->UseSkinSize) {
        ResizeDraw(Cnvs);
        return;
    }
    TBitmap b(w, h);
    TCanvas* c = b.Canvas();
    TRect textR;
    if (!bar->HasEntry()) {
        c->Brush()->SetColor(Active ? kDownFill : MouseIn ? kHotFill : clBtnFace);
        c->FillRect(Rect(0, 0, w, h));
        c->Font()->Assign(bar->DefaultFont());
        if (bar->ShowCloseButtons()) {
            // The close button starts where the text ends: for w = 100 and a button of 14 the text
            // gets 2..81 and the button 81..95, leaving 5 px at the right.
            textR = Rect(2, 0, w - bar->FCloseSize - 5, h);
            DrawCloseButton(c, Rect(textR.Right, 0, w, h));
        } else {
            textR = Rect(2, 0, w - 2, h);
        }
        // Runs after the font is set and before the caption is drawn, so a handler can still
        // change how the text looks.
        if (bar->OnTabGetDrawParamsEvent)
            bar->OnTabGetDrawParamsEvent(this, c);
    } else {
        // The active state wins over hover, for the picture here and for the font colour below.
        const TRect src = MouseIn && !Active ? bar->MouseInTabRect : Active ? bar->ActiveTabRect : bar->TabRect;
        if (bar->Picture)
            CreateHSkinStrip(bar->TabLeftOffset, bar->TabRightOffset, &b, bar->Picture, src, w, h, bar->TabStretchEffect);
        if (bar->UseSkinFont) {
            c->Font()->SetName(bar->FontName);
            c->Font()->SetStyle(bar->FontStyle);
            c->Font()->SetHeight(bar->FontHeight);
        } else {
            c->Font()->Assign(bar->DefaultFont());
        }
        // Set after the font, because Assign would replace the colour with the default font's. The
        // skin's colour thus applies even when its font is not used.
        c->Font()->SetColor(MouseIn && !Active ? bar->MouseInFontColor : Active ? bar->ActiveFontColor : bar->FontColor);
        if (bar->ShowCloseButtons()) {
            // With a close button, its width plus 5 px takes the place of the skin's right offset.
            textR = Rect(bar->TabLeftOffset, 0, w - bar->FCloseSize - 5, h);
            DrawCloseButton(c, Rect(textR.Right, 0, w, h));
        } else {
            textR = Rect(bar->TabLeftOffset, 0, w - bar->TabRightOffset, h);
        }
    }
    drawText(c, textR);
    Cnvs->Draw(ObjectRect.Left, ObjectRect.Top, &b);
}

// Draws a skinned tab stretched in both directions, for bars whose height is not taken from the
// skin. Draw has already made sure that the entry exists and the rectangle is not empty.
void TspMDITab::ResizeDraw(TCanvas* Cnvs)
{
    TspSkinMDITabsBar* bar = TabsBar;
    const int w = RectWidth(ObjectRect);
    // The active tab is taller by the difference between the active and normal pictures: with
    // pictures 22 and 20 high it reaches 2 px below its ObjectRect, over the strip under the tabs.
    const int h = RectHeight(ObjectRect) + (Active ? bar->FActiveTabOffset : 0);
    TBitmap b(w, h);
    TCanvas* c = b.Canvas();
    TRect src = Active ? bar->ActiveTabRect : bar->TabRect;
    if (MouseIn && !Active && !rectEmpty(bar->MouseInTabRect))
        src = bar->MouseInTabRect;
    // A quarter of the normal tab's height stays fixed at top and bottom. With TabRect 20 high M
    // is 5, and a 22 px active picture stretches only its rows 5..17.
    const int M = RectHeight(bar->TabRect) / 4;
    if (bar->Picture)
        CreateStretchSkinImage(&b, bar->Picture, src,
                               Rect(bar->TabLeftOffset, M, RectWidth(src) - bar->TabRightOffset, RectHeight(src) - M), true);
    if (bar->UseSkinFont) {
        c->Font()->SetName(bar->FontName);
        c->Font()->SetStyle(bar->FontStyle);
        c->Font()->SetHeight(bar->FontHeight);
    } else {
        c->Font()->Assign(bar->DefaultFont());
    }
    c->Font()->SetColor(MouseIn && !Active ? bar->MouseInFontColor : Active ? bar->ActiveFontColor : bar->FontColor);
    TRect textR;
    if (bar->ShowCloseButtons()) {
        textR = Rect(2, 0, w - bar->FCloseSize - 5, h);
        DrawCloseButton(c, Rect(textR.Right, 0, w, h));
    } else {
        textR = Rect(2, 0, w - 2, h);
    }
    if (bar->OnTabGetDrawParamsEvent)
        bar->OnTabGetDrawParamsEvent(this, c);
    drawText(c, textR);
    Cnvs->Draw(ObjectRect.Left, ObjectRect.Top, &b);
}

// Draws the tab as a push button from the skin's "resizebutton" entry instead of the bar's own
// entry. If the skin lacks that entry or its picture, nothing is drawn and the bar's background
// stays visible.
void TspMDITab::ButtonDraw(TCanvas* Cnvs)
{
    TspSkinMDITabsBar* bar = TabsBar;
    TspSkinData* sd = bar->SkinData();
    const int i = sd ? sd->GetControlIndex(QStringLiteral("resizebutton")) : -1;
    auto* rec = i >= 0 ? dynamic_cast<TspDataSkinButtonControl*>(sd->CtrlList[i]) : nullptr;
    if (!rec || rec->PictureIndex < 0 || rec->PictureIndex >= sd->FActivePictures.size())
        return;
    const int w = RectWidth(ObjectRect), h = RectHeight(ObjectRect);
    TRect src = rec->SkinRect;
    TColor fc = rec->FontColor;
    // The hot picture is worked out first because the active state uses it too: pressed falls back
    // to hot, and hot to normal.
    const TRect hot = rectEmpty(rec->ActiveSkinRect) ? rec->SkinRect : rec->ActiveSkinRect;
    if (Active) {
        src = rectEmpty(rec->DownSkinRect) ? hot : rec->DownSkinRect;
        fc = rec->DownFontColor;
    } else if (MouseIn) {
        src = hot;
        fc = rec->ActiveFontColor;
    }
    // The distances to the right and bottom edges are kept while the middle grows. With sw = 30,
    // RTPoint.X = 25 and w = 120 the new X is 120 - 5 = 115.
    const int sw = RectWidth(rec->SkinRect), sh = RectHeight(rec->SkinRect);
    const TPoint nrt = Point(w - (sw - rec->RTPoint.X), rec->RTPoint.Y);
    const TPoint nlb = Point(rec->LBPoint.X, h - (sh - rec->LBPoint.Y));
    const TPoint nrb = Point(w - (sw - rec->RBPoint.X), h - (sh - rec->RBPoint.Y));
    const TRect ncl = Rect(rec->ClRect.Left, rec->ClRect.Top, w - (sw - rec->ClRect.Right), h - (sh - rec->ClRect.Bottom));
    TBitmap b(w, h);
    TCanvas* c = b.Canvas();
    CreateSkinImage(rec->LTPoint, rec->RTPoint, rec->LBPoint, rec->RBPoint, rec->ClRect, rec->LTPoint, nrt, nlb, nrb,
                    ncl, &b, sd->FActivePictures[rec->PictureIndex], src, w, h, true, rec->LeftStretch,
                    rec->TopStretch, rec->RightStretch, rec->BottomStretch, rec->StretchEffect, rec->StretchType);
    // The default font is the base; the skin then replaces only name, style and height, and the
    // colour comes last so that Assign can't undo it.
    c->Font()->Assign(bar->DefaultFont());
    if (bar->UseSkinFont) {
        c->Font()->SetName(rec->FontName);
        c->Font()->SetStyle(rec->FontStyle);
        c->Font()->SetHeight(rec->FontHeight);
    }
    c->Font()->SetColor(fc);
    TRect textR = ncl;
    if (bar->ShowCloseButtons()) {
        // The text gives up the button's width plus 3 px inside the client area, and the button is
        // drawn from that new right edge.
        textR.Right -= bar->FCloseSize + 3;
        DrawCloseButton(c, Rect(textR.Right, 0, w, h));
    }
    // A caption taller than the client area is centred on the whole tab instead: h = 21 and th =
    // 16 give 2..18.
    const int th = GetWideTextHeight(c, Child ? Child->Caption() : String());
    if (th > RectHeight(textR)) {
        textR.Top = h / 2 - th / 2;
        textR.Bottom = textR.Top + th;
    }
    if (bar->OnTabGetDrawParamsEvent)
        bar->OnTabGetDrawParamsEvent(this, c);
    drawText(c, textR);
    Cnvs->Draw(ObjectRect.Left, ObjectRect.Top, &b);
}

// ---- TspSkinMDITabsBar ----

TspSkinMDITabsBar::TspSkinMDITabsBar(TComponent* AOwner) : TspSkinControl(AOwner), FDefaultFont(new TFont)
{
    FSkinDataName = QStringLiteral("tab");
    FDefaultFont->SetName(QStringLiteral("Arial"));
    FDefaultFont->SetHeight(14);
    FDefaultFont->SetStyle(0);
    SetWidth(150);
    SetHeight(21);
}

TspSkinMDITabsBar::~TspSkinMDITabsBar()
{
    // The tab objects belong to the bar and are deleted with it; the child forms they point to are
    // not deleted here.
    qDeleteAll(ObjectList);
    ObjectList.clear();
    delete FDefaultFont;
}

void TspSkinMDITabsBar::SetShowCloseButtons(bool v)
{
    FShowCloseButtons = v;
    Invalidate();
}

void TspSkinMDITabsBar::SetTabKind(TspSkinMDITabKind v)
{
    FTabKind = v;
    // The height depends on the kind, as only sptkTab adds the strip below the tabs, so it has to
    // be computed again.
    if (HasEntry())
        ChangeSkinData();
}

void TspSkinMDITabsBar::SetSkinForm(TspSkinForm* v)
{
    // The bar does not own the form. The free notification moves from the old form to the new one,
    // so that Notification can clear the pointer when the form is destroyed.
    if (FSkinForm)
        FSkinForm->RemoveFreeNotification(this);
    FSkinForm = v;
    if (v)
        v->FreeNotification(this);
}

void TspSkinMDITabsBar::SetDefaultHeight(int v)
{
    FDefaultHeight = v;
    // With a skin entry the value is only stored; ChangeSkinData applies it when the skin's size
    // is not used. Zero or less leaves the height alone.
    if (!HasEntry() && v > 0)
        SetHeight(v);
}

void TspSkinMDITabsBar::Notification(TComponent* AComponent, TOperation Operation)
{
    TspSkinControl::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FSkinForm)
        FSkinForm = nullptr;
}

// Width of the close button, kept in FCloseSize and used to reserve space beside the caption. 14
// covers both the plain cross and the square tool button drawn when the entry has no close
// picture.
int TspSkinMDITabsBar::GetCloseSize() const
{
    if (!HasEntry() || rectEmpty(CloseButtonRect))
        return 14;
    return RectWidth(CloseButtonRect);
}

// Copies the bar's skin entry into the fields that the tabs read while drawing, filling in missing
// state rectangles so that most drawing code needs no fallbacks. It also runs at the start of each
// paint.
void TspSkinMDITabsBar::GetSkinData()
{
    TspSkinControl::GetSkinData();
    auto* rec = FIndex != -1 ? dynamic_cast<TspDataSkinTabControl*>(FSD->CtrlList[FIndex]) : nullptr;
    if (!rec) {
        // An entry of another type is treated like a missing one. The offsets go back to zero, or
        // the layout would keep room for the previous skin's strip.
        FIndex = -1;
        Picture = nullptr;
        FBottomOffset = FActiveTabOffset = 0;
        return;
    }
    Picture = rec->PictureIndex >= 0 && rec->PictureIndex < FSD->FActivePictures.size()
                  ? FSD->FActivePictures[rec->PictureIndex]
                  : nullptr;
    TabRect = rec->TabRect;
    ActiveTabRect = rectEmpty(rec->ActiveTabRect) ? rec->TabRect : rec->ActiveTabRect;
    MouseInTabRect = rectEmpty(rec->MouseInTabRect) ? rec->TabRect : rec->MouseInTabRect;
    TabsBGRect = rec->TabsBGRect;
    TabLeftOffset = rec->TabLeftOffset;
    TabRightOffset = rec->TabRightOffset;
    FontName = rec->FontName;
    FontStyle = rec->FontStyle;
    FontHeight = rec->FontHeight;
    FontColor = rec->FontColor;
    ActiveFontColor = rec->FocusFontColor;
    MouseInFontColor = rec->MouseInFontColor;
    TabStretchEffect = rec->TabStretchEffect;
    CloseButtonRect = rec->CloseButtonRect;
    // Order matters here: the pressed rectangle falls back to the active one, which must already
    // have its own fallback to the normal rectangle.
    ClosebuttonActiveRect = rectEmpty(rec->CloseButtonActiveRect) ? rec->CloseButtonRect : rec->CloseButtonActiveRect;
    CloseButtonDownRect = rectEmpty(rec->CloseButtonDownRect) ? ClosebuttonActiveRect : rec->CloseButtonDownRect;
    ButtonTransparent = rec->ButtonTransparent;
    ButtonTransparentColor = rec->ButtonTransparentColor;
    LTPoint = rec->LTPoint;
    RTPoint = rec->RTPoint;
    LBPoint = rec->LBPoint;
    RBPoint = rec->RBPoint;
    ClRect = rec->ClRect;
    SkinRect = rec->SkinRect;
    // The top margin of the skin picture doubles as the height of the strip under the tabs;
    // paintBar copies exactly those rows to the bottom of the bar.
    FBottomOffset = ClRect.Top;
    // How much taller the active picture is than the normal one; ResizeDraw adds it to the active
    // tab's height.
    FActiveTabOffset = RectHeight(ActiveTabRect) - RectHeight(TabRect);
}

// Applies a new skin or tab kind: reads the entry, sets the height, hands the skin to the list
// buttons and lays out again.
void TspSkinMDITabsBar::ChangeSkinData()
{
    GetSkinData();
    FCloseSize = GetCloseSize();
    // For a TabRect 21 high and a strip of 3 the bar becomes 24 high as tabs and 21 as buttons.
    // With neither a skin size nor a default height the current height stays.
    if (HasEntry() && UseSkinSize)
        SetHeight(RectHeight(TabRect) + (FTabKind == sptkTab ? FBottomOffset : 0));
    else if (FDefaultHeight > 0)
        SetHeight(FDefaultHeight);
    if (FListButton)
        FListButton->SetSkinData(FSD);
    if (FHideListButton)
        FHideListButton->SetSkinData(FSD);
    // The client area depends on FBottomOffset, so the aligned list buttons have to be placed
    // again.
    Realign();
    Invalidate();
}

void TspSkinMDITabsBar::AdjustClientRect(TRect& R)
{
    TspSkinControl::AdjustClientRect(R);
    // Keeps the aligned list buttons out of the strip along the bottom edge.
    if (FTabKind == sptkTab && HasEntry())
        R.Bottom -= FBottomOffset;
}

// Removes tabs whose form no longer exists. LayoutTabs calls it first, so such tabs disappear at
// the next paint even if DeleteTab was not called.
void TspSkinMDITabsBar::purge()
{
    // Runs backwards so that removing an element doesn't shift those still to be checked.
    for (int i = ObjectList.size() - 1; i >= 0; --i)
        if (!ObjectList[i]->Child) {
            if (ActiveTabIndex == i)
                ActiveTabIndex = OldTabIndex = -1;
            delete ObjectList.takeAt(i);
        }
    if (ObjectList.isEmpty())
        removeListButton();
}

// The menu button appears with the first tab and goes with the last. There is no test for an
// existing tab, so a child added twice gets two.
void TspSkinMDITabsBar::AddTab(TCustomForm* Child)
{
    if (!Child)
        return;
    auto* tab = new TspMDITab(this, Child);
    ObjectList.append(tab);
    if (TCustomForm* main = Application ? Application->MainForm() : nullptr)
        tab->Active = main->ActiveMDIChild() == Child;
    if (!FListButton)
        createListButton();
    Invalidate();
}

// Removes the child's tab, along with any tab whose form is already gone, and clears the hover and
// drag state that refers to a removed tab.
void TspSkinMDITabsBar::DeleteTab(TCustomForm* Child)
{
    for (int i = 0; i < ObjectList.size(); ++i) {
        TspMDITab* tab = ObjectList[i];
        if (tab->Child != Child && tab->Child)
            continue;
        // The leave event is sent while the tab object still exists, so the handler can use it.
        if (ActiveTabIndex == i) {
            if (OnTabMouseLeave)
                OnTabMouseLeave(tab);
            ActiveTabIndex = OldTabIndex = -1;
        }
        // The drag is cancelled, as the index would otherwise name the tab that moves into this
        // place.
        if (DragIndex == i) {
            DragIndex = -1;
            IsDrag = FDown = false;
            TabDX = 0;
        }
        delete ObjectList.takeAt(i);
        // The next tab has moved into position i and must be looked at as well.
        --i;
    }
    if (ObjectList.isEmpty())
        removeListButton();
    Invalidate();
}

void TspSkinMDITabsBar::RefreshTab(TCustomForm* Child)
{
    for (TspMDITab* tab : ObjectList)
        if (tab->Child == Child && tab->Visible)
            DrawTab(tab);
}

// Marks the tab of the main form's active MDI child. The test for a null Child matters when no
// child is active: a tab without a form would otherwise equal the null pointer and count as
// active.
void TspSkinMDITabsBar::UpdateActiveTab()
{
    TCustomForm* main = Application ? Application->MainForm() : nullptr;
    TCustomForm* active = main ? main->ActiveMDIChild() : nullptr;
    for (TspMDITab* tab : ObjectList)
        tab->Active = tab->Child && tab->Child == active;
    Invalidate();
}

void TspSkinMDITabsBar::createListButton()
{
    FListMenu = new TspSkinPopupMenu(this);
    // The menu is filled when it opens, so captions and the check mark are current without updates
    // in between.
    FListMenu->OnPopup = [this](TObject*) { FillListMenu(); };
    FListButton = new TspSkinMenuSpeedButton(this);
    FListButton->SetSkinDataName(QStringLiteral("resizetoolbutton"));
    FListButton->SetSkinData(FSD);
    // LayoutTabs starts the tabs at X = 15 to leave room for this button; the two numbers have to
    // change together.
    FListButton->SetWidth(15);
    FListButton->SetAlign(alLeft);
    TBitmap* g = arrowGlyph(4);
    FListButton->SetGlyph(g);
    delete g;
    FListButton->SetSkinPopupMenu(FListMenu);
    FListButton->SetParent(this);
}

// Each button is deleted before the menu it refers to. Deleting null is harmless, so this also
// works when the hidden-tabs button was never made.
void TspSkinMDITabsBar::removeListButton()
{
    delete FListButton;
    FListButton = nullptr;
    delete FListMenu;
    FListMenu = nullptr;
    delete FHideListButton;
    FHideListButton = nullptr;
    delete FHideListMenu;
    FHideListMenu = nullptr;
}

// Creates or removes the right-hand button according to InVisibleCount, so paintBar calls it after
// LayoutTabs has counted the hidden tabs.
void TspSkinMDITabsBar::updateHideListButton()
{
    if (InVisibleCount > 0 && !FHideListButton) {
        FHideListMenu = new TspSkinPopupMenu(this);
        FHideListMenu->OnPopup = [this](TObject*) { FillHideListMenu(); };
        FHideListButton = new TspSkinMenuSpeedButton(this);
        FHideListButton->SetSkinDataName(QStringLiteral("resizetoolbutton"));
        FHideListButton->SetSkinData(FSD);
        FHideListButton->SetWidth(15);
        FHideListButton->SetAlign(alRight);
        TBitmap* g = arrowGlyph(2);
        FHideListButton->SetGlyph(g);
        delete g;
        FHideListButton->SetSkinPopupMenu(FHideListMenu);
        FHideListButton->SetParent(this);
    } else if (InVisibleCount == 0 && FHideListButton) {
        // Removed from the event loop: the button may be the one whose click got us here.
        FHideListButton->deleteLater();
        // The pointers are cleared at once, so a later paint can create a new button even if the
        // old one is still waiting to be deleted.
        FHideListButton = nullptr;
        FHideListMenu->deleteLater();
        FHideListMenu = nullptr;
    }
}

void TspSkinMDITabsBar::fillMenu(TspSkinPopupMenu* Menu, bool HiddenOnly)
{
    if (!Menu)
        return;
    const QString marker = HiddenOnly ? kHideMarker : kBarMarker;
    Menu->Items()->Clear();
    for (TspMDITab* tab : ObjectList) {
        if (!tab->Child || (HiddenOnly && tab->Visible))
            continue;
        auto* it = new TMenuItem(Menu);
        // The name, not the caption, identifies the child: "Doc1" becomes "Doc1_SFCHILDITEMBAR",
        // and chooseFromMenu recovers "Doc1" from it.
        it->SetName(tab->Child->Name() + marker);
        it->SetCaption(tab->Child->Caption());
        it->SetRadioItem(true);
        it->SetChecked(tab->Active);
        // The marker is captured by value because the click comes after this function has
        // returned.
        it->OnClick = [this, marker](TObject* s) { chooseFromMenu(s, marker); };
        Menu->Items()->Add(it);
    }
}

void TspSkinMDITabsBar::FillListMenu() { fillMenu(FListMenu, false); }

void TspSkinMDITabsBar::FillHideListMenu() { fillMenu(FHideListMenu, true); }

// Brings a child to the front, restoring it first if it is minimized. Each step can run handlers
// that destroy the form, so the guarded pointer is tested before the next one.
void TspSkinMDITabsBar::showChild(TCustomForm* Child)
{
    if (!Child)
        return;
    QPointer<TCustomForm> c = Child;
    if (TspSkinForm* sf = TspSkinForm::GetSkinForm(Child); sf && sf->WindowState() == wsMinimized)
        sf->SetWindowState(wsNormal);
    if (c)
        c->Show();
    if (c)
        c->BringToFront();
}

// Finds the child by name among the MDI children of the form that owns FSkinForm, instead of
// keeping a pointer in the menu item. If the child has been closed meanwhile, or no skin form is
// set, nothing happens.
void TspSkinMDITabsBar::chooseFromMenu(TObject* Sender, const QString& Marker)
{
    auto* it = dynamic_cast<TMenuItem*>(Sender);
    auto* f = FSkinForm ? dynamic_cast<TCustomForm*>(FSkinForm->Owner()) : nullptr;
    if (!it || !f)
        return;
    // Cutting the 15 characters of "_SFCHILDITEMBAR" from a name of 19 leaves the 4 of "Doc1".
    const String name = it->Name().left(it->Name().size() - Marker.size());
    for (int i = 0; i < f->MDIChildCount(); ++i)
        if (f->MDIChildren(i)->Name() == name) {
            showChild(f->MDIChildren(i));
            return;
        }
}

// ---- layout and painting ----

void TspSkinMDITabsBar::LayoutTabs()
{
    purge();
    if (ObjectList.isEmpty())
        return;
    InVisibleCount = 0;
    const int n = ObjectList.size();
    const int h = FTabKind == sptkButton ? Height() : Height() - FBottomOffset;
    const int W = Width();
    // The tabs share the width right of the list button, up to DefaultTabWidth. With W = 600, four
    // tabs and a default of 150, (600 - 15) / 4 gives 146.
    int w = std::min((W - 15) / n, DefaultTabWidth);
    int limit = W;
    if (MinTabWidth > 0 && w < MinTabWidth) {
        // Tabs below the minimum width are not shrunk further; those that don't fit are hidden.
        // The 30 px are for a button at either end: W = 600 and a minimum of 100 give K = 5, so
        // tabs 0 to 4 fill 15..515.
        const int K = (W - 30) / MinTabWidth;
        for (int i = 0; i < n; ++i) {
            TspMDITab* t = ObjectList[i];
            if (i < K) {
                t->ObjectRect = Rect(15 + i * MinTabWidth, 0, 15 + (i + 1) * MinTabWidth, h);
                t->Visible = true;
            } else {
                t->ObjectRect = Rect(0, 0, 0, 0);
                t->Visible = false;
                ++InVisibleCount;
            }
        }
        // A dragged tab must not cover the hidden-tabs button at the right.
        limit = W - 15;
    } else {
        for (int i = 0; i < n; ++i) {
            TspMDITab* t = ObjectList[i];
            t->ObjectRect = Rect(15 + i * w, 0, 15 + (i + 1) * w, h);
            t->Visible = true;
        }
        // The last tab takes the pixels lost in the division: four tabs of 146 end at 599 and the
        // last is widened to 600.
        if (w < DefaultTabWidth)
            ObjectList.last()->ObjectRect.Right = W;
    }
    if (IsDrag && DragIndex >= 0 && DragIndex < n) {
        TRect& r = ObjectList[DragIndex]->ObjectRect;
        const int tw = RectWidth(r);
        // The inner max keeps the upper bound from falling below 0 when the tab is wider than the
        // bar, as std::clamp requires ordered bounds.
        int left = std::clamp(r.Left + TabDX, 0, std::max(0, limit - tw));
        r = Rect(left, r.Top, left + tw, r.Bottom);
    }
}

// Tells where the dragged tab would land, or -1 if it stays. It relies on LayoutTabs having
// already moved the dragged rectangle by TabDX.
int TspSkinMDITabsBar::DropIndex() const
{
    if (!IsDrag || TabDX == 0 || DragIndex < 0 || DragIndex >= ObjectList.size())
        return -1;
    const TRect d = ObjectList[DragIndex]->ObjectRect;
    // Moving right, the last visible tab whose middle lies left of the dragged right edge wins.
    // With 100 px tabs from 15, tab 0 dragged by 60 ends at 175: tab 1 has its middle at 165 and
    // is passed, tab 2 at 265 is not, so the result is 1.
    if (TabDX > 0) {
        int found = -1;
        for (int i = DragIndex + 1; i < ObjectList.size(); ++i) {
            const TspMDITab* t = ObjectList[i];
            if (t->Visible && (t->ObjectRect.Left + t->ObjectRect.Right) / 2 < d.Right)
                found = i;
        }
        return found;
    }
    // Moving left, the first tab whose middle lies right of the dragged left edge is the farthest
    // one passed, so the search can stop there.
    for (int i = 0; i < DragIndex; ++i) {
        const TspMDITab* t = ObjectList[i];
        if (t->Visible && (t->ObjectRect.Left + t->ObjectRect.Right) / 2 > d.Left)
            return i;
    }
    return -1;
}

void TspSkinMDITabsBar::drawDropMarker(TCanvas* C, int X)
{
    const int h = Height();
    C->Pen()->SetColor(clWhite);
    // pmNot inverts the pixels underneath, so the marker shows on light and dark tabs alike. The
    // mode is put back to pmCopy at the end for later drawing.
    C->Pen()->SetMode(pmNot);
    for (int x = X - 1; x <= X + 1; ++x) {
        C->MoveTo(x, 0);
        C->LineTo(x, h);
    }
    const int m = h / 2;
    // Two small triangles, one on each side, with their tips 2 px from the line.
    for (int s : {-1, 1}) {
        C->MoveTo(X + s * 2, m);
        C->LineTo(X + s * 5, m - 3);
        C->LineTo(X + s * 5, m + 3);
        C->LineTo(X + s * 2, m);
    }
    C->Pen()->SetMode(pmCopy);
}

// Composes background, strip and tabs in one bitmap and copies it to C at the end, so no
// half-drawn state is seen.
void TspSkinMDITabsBar::paintBar(TCanvas* C)
{
    GetSkinData();
    FCloseSize = GetCloseSize();
    const int W = Width(), H = Height();
    if (W <= 0 || H <= 0)
        return;
    TBitmap b(W, H);
    TCanvas* c = b.Canvas();
    if (!HasEntry()) {
        c->Brush()->SetColor(clBtnFace);
        c->FillRect(Rect(0, 0, W, H));
    } else {
        // The background ends above the strip, which is drawn separately along the bottom.
        const int bgH = FTabKind == sptkTab ? H - FBottomOffset : H;
        if (FSD->MDITabsTransparent) {
            CopyParentImage(this, c);
        } else if (const TRect bgPart = SpPicturePart(TabsBGRect, Picture); !rectEmpty(bgPart) && bgH > 0) {
            TBitmap tile(RectWidth(bgPart), bgH);
            tile.Canvas()->CopyRect(Rect(0, 0, tile.Width(), bgH), Picture->Canvas(),
                                    Rect(bgPart.Left, bgPart.Top, bgPart.Right, bgPart.Top + bgH));
            // The width of the tile can't be 0 here, since the empty test above has ruled it out;
            // a zero step would never end the loop.
            for (int x = 0; x < W; x += tile.Width())
                c->Draw(x, 0, &tile);
        } else {
            c->Brush()->SetColor(clBtnFace);
            c->FillRect(Rect(0, 0, W, H));
        }
        if (FTabKind == sptkTab && !rectEmpty(SkinRect) && Picture && FBottomOffset > 0) {
            TBitmap strip;
            const TRect src = Rect(SkinRect.Left, SkinRect.Top, SkinRect.Right, SkinRect.Top + ClRect.Top);
            CreateHSkinStrip(LTPoint.X, RectWidth(SkinRect) - RTPoint.X, &strip, Picture, src, W, FBottomOffset, TabStretchEffect);
            c->Draw(0, H - FBottomOffset, &strip);
        }
    }
    // The layout comes first: it drops dead tabs, sets the rectangles that Draw uses and counts
    // the hidden tabs for the button update.
    LayoutTabs();
    updateHideListButton();
    for (int i = 0; i < ObjectList.size(); ++i)
        if (ObjectList[i]->Visible && !(IsDrag && FDown && i == DragIndex))
            ObjectList[i]->Draw(c);
    // The dragged tab is drawn after the others so that it lies on top of them, with the drop
    // marker above it. The marker stands on the far edge of the target, right or left according to
    // the drag's direction.
    if (IsDrag && FDown && DragIndex >= 0 && DragIndex < ObjectList.size()) {
        ObjectList[DragIndex]->Draw(c);
        const int drop = DropIndex();
        if (drop != -1)
            drawDropMarker(c, TabDX > 0 ? ObjectList[drop]->ObjectRect.Right : ObjectList[drop]->ObjectRect.Left);
    }
    C->Draw(0, 0, &b);
}

void TspSkinMDITabsBar::Paint() { paintBar(Canvas()); }

// Redraws one tab at once, outside a paint and with the rectangle of the last layout. Before the
// window exists, or for a hidden tab, it does nothing.
void TspSkinMDITabsBar::DrawTab(TspMDITab* Tab)
{
    if (!HandleAllocated() || !Tab || !Tab->Visible)
        return;
    // On a transparent bar the background comes from the parent, so the whole bar is painted again
    // instead of a single tab.
    if (HasEntry() && FSD && FSD->MDITabsTransparent) {
        Repaint();
        return;
    }
    HWND wnd = Handle();
    HDC dc = GetDC(wnd);
    TCanvas c;
    c.SetHandle(dc);
    Tab->Draw(&c);
    // The canvas lets go of the DC before it is released, so it can't use a handle that is no
    // longer valid.
    c.SetHandle(nullptr);
    ReleaseDC(wnd, dc);
}

void TspSkinMDITabsBar::WndProc(TMessage& m)
{
    switch (m.Msg) {
    // Handled completely here and not passed to the base class; only a transparent bar shows the
    // parent's picture and needs a repaint.
    case WM_PARENTBACKGROUNDCHANGED:
        if (HasEntry() && FSD && FSD->MDITabsTransparent)
            Invalidate();
        return;
    case WM_MOVE:
        TspSkinControl::WndProc(m);
        // A transparent bar that has moved lies over another part of the parent, so its copied
        // background is out of date.
        if (HasEntry() && FSD && FSD->MDITabsTransparent && Align() == alNone)
            Invalidate();
        return;
    case CM_MOUSELEAVE:
        TspSkinControl::WndProc(m);
        // Tab rectangles have no negative coordinates, so (-1, -1) hits none and clears the hover
        // state.
        trackHover(-1, -1);
        return;
    default:
        TspSkinControl::WndProc(m);
    }
}

// ---- the mouse ----

int TspSkinMDITabsBar::GetTabIndex(int X, int Y) const
{
    for (int i = 0; i < ObjectList.size(); ++i)
        if (ObjectList[i]->Visible && ptIn(ObjectList[i]->ObjectRect, X, Y))
            return i;
    return -1;
}

TspMDITab* TspSkinMDITabsBar::GetTab(int X, int Y) const
{
    const int i = GetTabIndex(X, Y);
    return i == -1 ? nullptr : ObjectList[i];
}

// Moves the hover state to the tab under the point and reports leaving before entering.
// ActiveTabIndex is the hovered tab here, not the tab of the active child, which is marked by its
// Active flag.
void TspSkinMDITabsBar::trackHover(int X, int Y)
{
    const int i = GetTabIndex(X, Y);
    if (i != ActiveTabIndex) {
        OldTabIndex = ActiveTabIndex;
        ActiveTabIndex = i;
        // The list may have become shorter since the index was stored, so the range is checked
        // before use.
        if (OldTabIndex >= 0 && OldTabIndex < ObjectList.size() && ObjectList[OldTabIndex]->Visible) {
            TspMDITab* old = ObjectList[OldTabIndex];
            old->MouseIn = false;
            DrawTab(old);
            if (OnTabMouseLeave)
                OnTabMouseLeave(old);
        }
        if (i != -1) {
            TspMDITab* now = ObjectList[i];
            now->MouseIn = true;
            DrawTab(now);
            if (OnTabMouseEnter)
                OnTabMouseEnter(now);
        }
        // Close buttons of the other tabs lose their hot and pressed state when the pointer
        // changes tabs.
        if (FShowCloseButtons) {
            bool any = false;
            for (int k = 0; k < ObjectList.size(); ++k)
                if (k != i && (ObjectList[k]->ButtonMouseIn || ObjectList[k]->ButtonMouseDown)) {
                    ObjectList[k]->ButtonMouseIn = ObjectList[k]->ButtonMouseDown = false;
                    any = true;
                }
            if (any)
                Invalidate();
        }
    }
    if (FShowCloseButtons && i != -1) {
        TspMDITab* t = ObjectList[i];
        // ButtonRect is relative to the tab: for a tab starting at 115, X = 200 becomes 85, which
        // lies in a button at 81..95.
        const bool in = ptIn(t->ButtonRect, X - t->ObjectRect.Left, Y - t->ObjectRect.Top);
        if (in != t->ButtonMouseIn) {
            t->ButtonMouseIn = in;
            DrawTab(t);
        }
    }
}

// A left press activates the child and prepares a drag or a press of the close button; a right
// press can open the child's system menu. Handlers called on the way may free the bar or the tab,
// so both are checked again before further use.
void TspSkinMDITabsBar::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    QPointer<TspSkinMDITabsBar> self(this);
    TspSkinControl::MouseDown(Button, Shift, X, Y);
    if (!self)
        return;
    const int i = GetTabIndex(X, Y);
    if (i == -1)
        return;
    TspMDITab* tab = ObjectList[i];
    QPointer<TCustomForm> child = tab->Child;
    if (Button == mbLeft) {
        showChild(child);
        // The contains test only compares pointers, so it works even if the tab has been deleted.
        if (!self || !ObjectList.contains(tab))
            return;
        FDown = true;
        // With MoveTabs off the index stays -1, and MouseMove then never starts a drag.
        DragIndex = MoveTabs ? i : -1;
        DX = X;
        TabDX = 0;
        if (OnTabMouseDown)
            OnTabMouseDown(Button, Shift, tab);
        if (!self || !ObjectList.contains(tab))
            return;
        if (FShowCloseButtons) {
            if (ptIn(tab->ButtonRect, X - tab->ObjectRect.Left, Y - tab->ObjectRect.Top)) {
                // A press on the close button must not begin a drag, so the drag state just set is
                // taken back.
                tab->ButtonMouseIn = tab->ButtonMouseDown = true;
                FDown = false;
                DragIndex = -1;
                DrawTab(tab);
            } else {
                tab->ButtonMouseIn = tab->ButtonMouseDown = false;
            }
        }
        return;
    }
    if (Button == mbRight) {
        TspSkinForm* childForm = TspSkinForm::GetSkinForm(child);
        if (SupportChildMenus && childForm && FSkinForm)
            if (TMenuItem* items = ChildSystemMenuItems(childForm)) {
                // The cursor position is in screen coordinates, and the menu gets it as an empty
                // rectangle to open at.
                TPoint p;
                GetCursorPos(p);
                FSkinForm->SkinMenuOpen();
                TspSkinData* sd = FSkinForm->MenusSkinData() ? FSkinForm->MenusSkinData() : FSkinForm->SkinData();
                // SkinMenuOpen has already been called, so a popup that fails is balanced with
                // SkinMenuClose.
                if (!FSkinForm->SkinMenu()->Popup(nullptr, sd, 0, Rect(p.X, p.Y, p.X, p.Y), items, false))
                    FSkinForm->SkinMenuClose();
            }
        if (self && ObjectList.contains(tab) && OnTabMouseDown)
            OnTabMouseDown(Button, Shift, tab);
    }
}

void TspSkinMDITabsBar::MouseMove(TShiftState Shift, int X, int Y)
{
    TspSkinControl::MouseMove(Shift, X, Y);
    // The first horizontal movement after the press starts the drag; there is no minimum distance.
    if (FDown && DragIndex != -1 && X != DX)
        IsDrag = true;
    if (IsDrag) {
        TabDX = X - DX;
        // Painting at once updates the rectangles, so DropIndex is right for this mouse position
        // when the button is released. Hover is not tracked during a drag.
        Repaint();
        return;
    }
    trackHover(X, Y);
}

void TspSkinMDITabsBar::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    QPointer<TspSkinMDITabsBar> self(this);
    FDown = false;
    // A child to close is closed when the handler is done with the tabs: the close frees its tab.
    QPointer<TCustomForm> toClose;
    if (IsDrag) {
        // Asked before IsDrag is cleared, because DropIndex returns -1 when no drag is going on.
        const int drop = DropIndex();
        // The move shifts the tabs in between: with A, B, C, dropping index 0 on 2 gives B, C, A.
        if (drop != -1 && drop != DragIndex)
            ObjectList.move(DragIndex, drop);
        IsDrag = false;
        DragIndex = -1;
        TabDX = 0;
        // The stored hover indices refer to the old order, so they are forgotten and the next
        // mouse movement finds the tab again.
        ActiveTabIndex = OldTabIndex = -1;
        Invalidate();
    } else if (TspMDITab* tab = GetTab(X, Y); tab && OnTabMouseUp) {
        OnTabMouseUp(Button, Shift, tab);
        if (!self)
            return;
    }
    DragIndex = -1;
    if (Button == mbLeft && FShowCloseButtons) {
        const int i = GetTabIndex(X, Y);
        for (int k = 0; k < ObjectList.size(); ++k) {
            TspMDITab* t = ObjectList[k];
            if (k == i && ptIn(t->ButtonRect, X - t->ObjectRect.Left, Y - t->ObjectRect.Top)) {
                t->ButtonMouseIn = true;
                t->ButtonMouseDown = false;
                DrawTab(t);
                // Only remembered here, since closing now could change the list while the loop is
                // still walking it.
                toClose = t->Child;
            } else if (t->ButtonMouseIn || t->ButtonMouseDown) {
                t->ButtonMouseIn = t->ButtonMouseDown = false;
                DrawTab(t);
            }
        }
    }
    // The base handler can free the bar; after it only the local guarded pointer is used, no
    // member.
    TspSkinControl::MouseUp(Button, Shift, X, Y);
    if (toClose)
        toClose->Close();
}
