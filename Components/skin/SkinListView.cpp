/*
 * Draws a list view's column header from skin pictures and lets separate skin scroll bars stand in
 * for the native ones. The header child window is caught when it is created, its window procedure
 * is replaced, and its painting goes through PaintHeaderTo to DrawSection and DrawFreeArea.
 * UpDateScrollBars copies the list's native scroll ranges to the bars; the change handlers go the
 * other way and scroll the list by the distance from the last recorded position. FromSB and
 * FInCheckScrollBars keep these two directions, and the layout changes they cause, from
 * re-entering one another. Skin entries are looked up by name, and an index of -1 stands for the
 * built-in look.
 */
#include "Components/skin/SkinListView.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinScrollBar.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/CommCtrl.h"

namespace {
// Zero and negative sizes both count as empty. DrawSection uses this to skip collapsed columns,
// GetHeaderSkinData to find state pictures that a skin leaves out.
bool isEmptyRect(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }
// Paint the header into the DC in WParam (answered only while a header is hooked).
constexpr UINT kPaintHeader = 0xB1C8;
// The header window is kept this much wider than the list gives it.
constexpr int kHeaderWidening = 25;
}  // namespace

TspSkinCustomListView::TspSkinCustomListView(TComponent* AOwner)
    : TCustomListView(AOwner), FDefaultFont(new TFont)
{
    // The list becomes the font's parent, so the font is freed with it and the destructor does not
    // delete it.
    FDefaultFont->setParent(this);
    FDefaultFont->SetName(QStringLiteral("Arial"));
    FDefaultFont->SetHeight(14);
    FDefaultFont->SetStyle(0);
    Font()->Assign(FDefaultFont);
    SetColor(FDefaultColor);
}

// The replacement header procedure captures this, so it has to be taken out before the list is
// gone.
TspSkinCustomListView::~TspSkinCustomListView() { UnhookHeader(); }

void TspSkinCustomListView::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_PARENTNOTIFY:
        if (m.WParamLo() == WM_CREATE && ShowColumnHeaders()) {
            auto header = reinterpret_cast<HWND>(m.LParam);
            if (header && GetClassNameW(header).left(80) == QLatin1String("SysHeader32")) {
                // Read before UnhookHeader clears FHeaderControl. If the new window belongs to the
                // control that was hooked before, the header is not widened again; otherwise it
                // would gain another 25 pixels each time its window is recreated.
                const TWinControl* before = FHeaderControl.data();
                UnhookHeader();
                HookHeader(header, FindControl(header) != before);
            }
        }
        // The notification still goes on to the inherited handler; hooking is done in addition to
        // it.
        break;
    case CM_PAINTSKINCLIENT:
        m.Result = 12851;
        return;
    case kPaintHeader:
        if (FHeaderHandle && m.WParam)
            PaintHeaderTo(reinterpret_cast<HDC>(m.WParam));
        return;
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
        // No non-client area: the list's own scroll bars never show.
        return;
    default:
        break;
    }
    TCustomListView::WndProc(m);
}

// Puts HeaderWndProc in front of the header's own procedure and keeps the former one, both for
// forwarding messages and for UnhookHeader to restore. Callers unhook first, since these fields
// hold a single header.
void TspSkinCustomListView::HookHeader(HWND Header, bool Widen)
{
    FHeaderHandle = Header;
    FHeaderControl = FindControl(Header);
    FDefHeaderProc = SetWindowProcedure(Header, [this](TMessage& msg) { HeaderWndProc(msg); });
    // The width the list gave the header before it was hooked is widened now.
    if (TWinControl* h = Widen ? FindControl(Header) : nullptr) {
        WINDOWPOS wp;
        wp.hwnd = Header;
        wp.x = h->Left();
        wp.y = h->Top();
        wp.cx = h->Width();
        wp.cy = h->Height();
        // The message runs through the procedure just installed, which adds the widening to cx: a
        // header 200 wide comes back with cx 225, and that is the width passed to SetBounds.
        SendMessage(Header, WM_WINDOWPOSCHANGING, 0, LPARAM(&wp));
        h->SetBounds(wp.x, wp.y, wp.cx, wp.cy);
    }
}

void TspSkinCustomListView::UnhookHeader()
{
    // The procedure goes back to the header control even when its window was made anew since:
    // a window procedure belongs to the control, and the new window would otherwise call the
    // replacement as its own previous procedure.
    HWND header = FHeaderHandle.data();
    // The recreated window is used only if it already exists, so that asking for Handle does not
    // create one merely to unhook it.
    if (!header && FHeaderControl && FHeaderControl->HandleAllocated())
        header = FHeaderControl->Handle();
    if (header && FDefHeaderProc)
        SetWindowProcedure(header, FDefHeaderProc);
    // With all three cleared, a second call finds nothing to restore and does nothing; the
    // destructor can therefore run after an earlier unhook.
    FHeaderHandle = nullptr;
    FHeaderControl = nullptr;
    FDefHeaderProc = nullptr;
}

// Position, paint and erase messages are answered here and do not reach the header's own
// procedure. The others go to that procedure first, and the mouse handling below then works on the
// state it leaves behind.
void TspSkinCustomListView::HeaderWndProc(TMessage& m)
{
    HWND header = FHeaderHandle.data();
    switch (m.Msg) {
    case WM_WINDOWPOSCHANGING:
        if (auto* wp = reinterpret_cast<WINDOWPOS*>(m.LParam))
            wp->cx += kHeaderWidening;
        return;
    case WM_PAINT:
        // A DC in WParam comes from a caller that wants the header painted into it. Without one
        // this is an ordinary paint, and BeginPaint is needed to validate the update region, or
        // Windows would keep sending WM_PAINT.
        if (m.WParam) {
            PaintHeaderTo(reinterpret_cast<HDC>(m.WParam));
        } else if (header) {
            PAINTSTRUCT ps;
            if (HDC dc = BeginPaint(header, ps)) {
                PaintHeaderTo(dc);
                EndPaint(header, ps);
            }
        }
        return;
    case WM_ERASEBKGND:
        // Reports the background as erased, since the sections and the free area cover it; a
        // separate erase would flicker.
        m.Result = 1;
        return;
    default:
        break;
    }
    // The former procedure can run code that destroys the list or unhooks the header. The guard is
    // tested before members are used again.
    QPointer<TspSkinCustomListView> self(this);
    if (FDefHeaderProc)
        FDefHeaderProc(m);
    if (!self || !FHeaderHandle)
        return;
    switch (m.Msg) {
    case WM_LBUTTONDOWN: {
        const TPoint p = Point(XFromLParam(m.LParam), YFromLParam(m.LParam));
        // Cleared first, so a press outside the columns leaves no section marked.
        FActiveSection = -1;
        for (int i = 0; i < Columns()->Count(); ++i)
            if (PointInsideRect(SectionRect(i), p)) {
                FActiveSection = i;
                break;
            }
        HDHITTESTINFO hit;
        hit.pt = p;
        SendMessage(header, HDM_HITTEST, 0, LPARAM(&hit));
        // A press sets these two flags to opposite values. On a divider FHeaderDown is false, so
        // the section found above is not drawn pressed even though FActiveSection holds its index.
        FHeaderDown = !(hit.flags & HHT_ONDIVIDER);
        FDevDown = (hit.flags & HHT_ONDIVIDER) != 0;
        RedrawWindow(header, nullptr, nullptr, RDW_INVALIDATE);
        break;
    }
    case WM_LBUTTONUP:
        FHeaderDown = false;
        FActiveSection = -1;
        RedrawWindow(header, nullptr, nullptr, RDW_INVALIDATE);
        break;
    case WM_MOUSEMOVE:
        if (FDevDown)
            RedrawWindow(header, nullptr, nullptr, RDW_INVALIDATE);
        break;
    default:
        break;
    }
}

// Paints the columns and then the space to their right. Where the header window is missing or does
// not answer, it falls back on the list's own values: the column count, SectionRect, the client
// width and HeaderHeight.
void TspSkinCustomListView::PaintHeaderTo(HDC DC)
{
    HWND header = FHeaderHandle.data();
    TCanvas canvas;
    canvas.SetHandle(DC);
    int right = 0;
    const int count = header ? int(SendMessage(header, HDM_GETITEMCOUNT)) : Columns()->Count();
    // With FullDrag the columns may have been moved: column i shows where the header's item at
    // position i is.
    QList<int> order;
    if (header && FullDrag() && count > 0) {
        order.resize(count);
        // If the order cannot be read, the list is emptied and the loop uses index order.
        if (!SendMessage(header, HDM_GETORDERARRAY, WPARAM(count), LPARAM(order.data())))
            order.clear();
    }
    // Bounded by both counts, as the header's items and the columns may differ in number for a
    // moment while columns are added or removed.
    for (int i = 0; i < count && i < Columns()->Count(); ++i) {
        TRect r;
        // With an order of {2, 0, 1}, column 0 is drawn in the rectangle of header item 2.
        const int item = order.isEmpty() ? i : order[i];
        if (!header || !SendMessage(header, HDM_GETITEMRECT, WPARAM(item), LPARAM(&r)))
            r = SectionRect(i);
        DrawSection(&canvas, Columns()->Items(i), i == FActiveSection && FHeaderDown, r);
        right = std::max(right, r.Right);
    }
    TWinControl* h = header ? FindControl(header) : nullptr;
    const int width = h ? h->Width() : ClientWidth();
    const int height = h ? h->Height() : HeaderHeight();
    // The area runs one pixel past the header. With a width of 225 and the last section ending at
    // 180 it spans 180 to 226, so the right line of the built-in frame falls at 225, just outside
    // the window.
    if (right < width + 1)
        DrawFreeArea(&canvas, Rect(right, 0, width + 1, height));
    // The DC belongs to the caller, so it is detached before the canvas is destroyed.
    canvas.SetHandle(nullptr);
}

void TspSkinCustomListView::SetSkinData(TspSkinData* Value)
{
    if (FSD)
        FSD->RemoveFreeNotification(this);
    FSD = Value;
    // The free notification lets Notification drop the pointer when the skin data is destroyed
    // first.
    if (FSD)
        FSD->FreeNotification(this);
    // An empty skin is not applied here, nor is one set in the designer. Loaded calls
    // ChangeSkinData itself once the properties have been read.
    if (FSD && !FSD->Empty && !(ComponentState() & csDesigning))
        ChangeSkinData();
}

void TspSkinCustomListView::SetDefaultFont(TFont* Value)
{
    FDefaultFont->Assign(Value);
    // While a skin entry is in use the new font is just stored; ChangeSkinData applies it when the
    // entry is gone or FUseSkinFont is off.
    if (FIndex == -1)
        Font()->Assign(Value);
}

void TspSkinCustomListView::SetDefaultColor(TColor Value)
{
    FDefaultColor = Value;
    if (FIndex == -1)
        SetColor(Value);
}

void TspSkinCustomListView::SetVScrollBar(TspSkinScrollBar* Value)
{
    if (FVScrollBar)
        FVScrollBar->RemoveFreeNotification(this);
    FVScrollBar = Value;
    if (FVScrollBar) {
        FVScrollBar->FreeNotification(this);
        FVScrollBar->SetEnabled(true);
        // The bar starts hidden, and the update at the end shows it if the content needs it.
        FVScrollBar->SetVisible(false);
        FVScrollBar->OnChange = [this](TObject* s) { VScrollBarChange(s); };
    }
    UpDateScrollBars();
}

void TspSkinCustomListView::SetHScrollBar(TspSkinScrollBar* Value)
{
    if (FHScrollBar)
        FHScrollBar->RemoveFreeNotification(this);
    // Same steps as for the vertical bar, with moves reported to HScrollBarChange.
    FHScrollBar = Value;
    if (FHScrollBar) {
        FHScrollBar->FreeNotification(this);
        FHScrollBar->SetEnabled(true);
        FHScrollBar->SetVisible(false);
        FHScrollBar->OnChange = [this](TObject* s) { HScrollBarChange(s); };
    }
    UpDateScrollBars();
}

void TspSkinCustomListView::Notification(TComponent* AComponent, TOperation Operation)
{
    TCustomListView::Notification(AComponent, Operation);
    if (Operation != TOperation::opRemove)
        return;
    if (AComponent == FSD) {
        FSD = nullptr;
        FIndex = -1;
        FHIndex = -1;
        // The picture comes from the skin data's list and must not be used after that data is
        // gone. The three tests here are independent, so each pointer is cleared for its own
        // component.
        HPicture = nullptr;
    }
    if (AComponent == FVScrollBar)
        FVScrollBar = nullptr;
    if (AComponent == FHScrollBar)
        FHScrollBar = nullptr;
}

void TspSkinCustomListView::Loaded()
{
    // Scroll bar updates are held back while the inherited part loads; ChangeSkinData then makes
    // one with the final settings.
    FInCheckScrollBars = true;
    TCustomListView::Loaded();
    FInCheckScrollBars = false;
    ChangeSkinData();
}

// Applies colours and font from the named list entry, or the defaults if there is none, then
// refreshes the bars. It has to run again after a change in the skin data, because the values are
// copied.
void TspSkinCustomListView::ChangeSkinData()
{
    FIndex = (FSD && !FSD->Empty) ? FSD->GetControlIndex(FSkinDataName) : -1;
    auto* entry = FIndex >= 0 && FIndex < FSD->CtrlList.size()
                      ? dynamic_cast<TspDataSkinListView*>(FSD->CtrlList.at(FIndex))
                      : nullptr;
    if (!entry) {
        // An entry of another class has a valid index but cannot be used. Resetting to -1 makes
        // SetDefaultFont and SetDefaultColor treat the list as unskinned.
        FIndex = -1;
        SetColor(FDefaultColor);
        Font()->Assign(FDefaultFont);
    } else {
        if (FUseSkinFont) {
            Font()->SetName(entry->FontName);
            Font()->SetStyle(entry->FontStyle);
            Font()->SetHeight(entry->FontHeight);
        } else {
            Font()->Assign(FDefaultFont);
        }
        // Set after the font choice above, because Assign copies the colour along with the rest of
        // the font.
        Font()->SetColor(entry->FontColor);
        SetColor(entry->BGColor);
    }
    if (FSD && FSD->ResourceStrData())
        Font()->SetCharset(FSD->ResourceStrData()->Charset());
    else
        Font()->SetCharset(FDefaultFont->Charset());
    UpDateScrollBars();
    // Writing the alignment again makes the parent lay the bars out anew.
    if (FVScrollBar)
        FVScrollBar->SetAlign(FVScrollBar->Align());
    if (FHScrollBar)
        FHScrollBar->SetAlign(FHScrollBar->Align());
    Invalidate();
}

// Reloads the header entry for each section or free area drawn, so a changed skin shows at the
// next paint. HPicture is the signal to the drawing code: it is cleared first, and an early return
// therefore leaves the built-in look.
void TspSkinCustomListView::GetHeaderSkinData()
{
    HPicture = nullptr;
    FHIndex = (FSD && !FSD->Empty) ? FSD->GetControlIndex(FHeaderSkinDataName) : -1;
    if (FHIndex < 0 || FHIndex >= FSD->CtrlList.size())
        return;
    // An entry of another class counts as none: the built-in sections and free area.
    auto* b = dynamic_cast<TspDataSkinButtonControl*>(FSD->CtrlList.at(FHIndex));
    if (!b)
        return;
    HLTPt = b->LTPoint;
    HRTPt = b->RTPoint;
    HLBPt = b->LBPoint;
    HRBPt = b->RBPoint;
    HSkinRect = b->SkinRect;
    HClRect = b->ClRect;
    HStretchEffect = b->StretchEffect;
    HLeftStretch = b->LeftStretch;
    HTopStretch = b->TopStretch;
    HRightStretch = b->RightStretch;
    HBottomStretch = b->BottomStretch;
    HStretchType = b->StretchType;
    // Missing state pictures fall back in a chain: down uses active, and active uses normal. The
    // active rectangle must be settled first, as the next line reads it.
    HActiveSkinRect = isEmptyRect(b->ActiveSkinRect) ? b->SkinRect : b->ActiveSkinRect;
    HDownSkinRect = isEmptyRect(b->DownSkinRect) ? HActiveSkinRect : b->DownSkinRect;
    HFontColor = b->FontColor;
    HActiveFontColor = b->ActiveFontColor;
    HDownFontColor = b->DownFontColor;
    // An index outside the picture list leaves HPicture null, so the header is drawn in the
    // built-in way although the entry was found.
    if (b->PictureIndex >= 0 && b->PictureIndex < FSD->FActivePictures.size())
        HPicture = FSD->FActivePictures.at(b->PictureIndex);
}

void TspSkinCustomListView::composeHeader(TBitmap* Dest, const TRect& R, int W, int H, bool OpenRight)
{
    // The growth over the skin's normal size moves the right and bottom corner points. For a 60 by
    // 20 skin drawn at 100 by 24, dw is 40 and dh is 4: a top right point at x 50 moves to 90, and
    // a bottom left point at y 15 moves to 19.
    const int dw = W - RectWidth(HSkinRect), dh = H - RectHeight(HSkinRect);
    if (HLBPt.X != 0 || HLBPt.Y != 0) {
        const TPoint nrt = Point(HRTPt.X + dw, HRTPt.Y), nlb = Point(HLBPt.X, HLBPt.Y + dh),
                     nrb = Point(HRBPt.X + dw, HRBPt.Y + dh);
        const TRect ncl = Rect(HClRect.Left, HClRect.Top, HClRect.Right + dw, HClRect.Bottom + dh);
        if (OpenRight)
            CreateSkinImage3(HLTPt, HRTPt, HLBPt, HRBPt, HClRect, HLTPt, nrt, nlb, nrb, ncl, Dest, HPicture, R, W, H,
                             true, HLeftStretch, HTopStretch, HRightStretch, HBottomStretch, HStretchEffect,
                             HStretchType);
        else
            CreateSkinImage(HLTPt, HRTPt, HLBPt, HRBPt, HClRect, HLTPt, nrt, nlb, nrb, ncl, Dest, HPicture, R, W, H,
                            true, HLeftStretch, HTopStretch, HRightStretch, HBottomStretch, HStretchEffect,
                            HStretchType);
        return;
    }
    // Without a lower left corner point the picture stretches sideways only. The strip is made W
    // wide at the picture's own height, then stretched to H. The right cap is what lies beyond
    // HRTPt.X: 10 pixels for a picture 60 wide with that point at 50.
    TBitmap strip;
    if (OpenRight)
        CreateHSkinStripLeft(HLTPt.X, RectWidth(R) - HRTPt.X, &strip, HPicture, R, W, RectHeight(R), HStretchEffect);
    else
        CreateHSkinStrip(HLTPt.X, RectWidth(R) - HRTPt.X, &strip, HPicture, R, W, RectHeight(R), HStretchEffect);
    Dest->SetSize(W, H);
    Dest->Canvas()->StretchDraw(Rect(0, 0, W, H), &strip);
}

// Composes the section in a bitmap whose origin is 0,0 and copies it to the canvas in one step,
// which avoids flicker. OnDrawHeaderSection gets that bitmap's canvas with background, font and
// text colour already set, and replaces the default image and caption.
void TspSkinCustomListView::DrawSection(TCanvas* C, TListColumn* Column, bool Pressed, const TRect& R)
{
    if (isEmptyRect(R))
        return;
    GetHeaderSkinData();
    const int w = R.Right - R.Left, h = R.Bottom - R.Top;
    TBitmap buffer(w, h);
    TCanvas* B = buffer.Canvas();
    // The list's font goes in first; its colour is then overridden for the section's state.
    B->Font()->Assign(Font());
    if (!HPicture) {
        DrawDefaultButtonFace(B, Rect(0, 0, w, h), Pressed, false);
        B->Font()->SetColor(clBtnText);
    } else {
        composeHeader(&buffer, Pressed ? HDownSkinRect : HSkinRect, w, h, false);
        B->Font()->SetColor(Pressed ? HDownFontColor : HFontColor);
    }
    if (OnDrawHeaderSection) {
        OnDrawHeaderSection(B, Column, Pressed, Rect(0, 0, w, h));
    } else {
        // A clear brush keeps the text output from filling over the background drawn above.
        B->Brush()->SetStyle(bsClear);
        TRect tr = Rect(5, 0, w - 5, h);
        const String caption = Column->Caption();
        // An empty caption is measured by a sample text, so there is still a sensible line height
        // to centre with.
        const int textH = B->TextHeight(caption.isEmpty() ? QStringLiteral("Wq") : caption);
        const int y = h / 2 - textH / 2;
        TCustomImageList* images = SmallImages();
        if (images && Column->ImageIndex() >= 0 && Column->ImageIndex() < images->Count()) {
            const int iw = images->Width();
            String text = caption;
            // The image and a 10 pixel gap come off the room for the text. In a section 100 wide,
            // tr runs from 5 to 95, and a 16 pixel image leaves 64 for the caption.
            FitTextToWidth(B, text, RectWidth(tr) - iw - 10);
            const int textW = B->TextWidth(text);
            int x = tr.Left;
            // A shortened caption already takes up the room, so it stays at the left. For an uncut
            // caption 30 wide in the 100 pixel section, x is 39 when right aligned and 22 when
            // centred.
            if (text == caption) {
                if (Column->Alignment() == taRightJustify)
                    x = tr.Right - textW - iw - 10;
                else if (Column->Alignment() == taCenter)
                    x = (tr.Left + tr.Right) / 2 - (textW + iw + 10) / 2;
            }
            images->Draw(B, x, h / 2 - images->Height() / 2, Column->ImageIndex(), true);
            B->TextRect(tr, x + iw + 10, y, text);
        } else {
            String text = caption;
            FitTextToWidth(B, text, RectWidth(tr));
            const int textW = B->TextWidth(text);
            int x = tr.Left;
            // In the same 100 pixel section without an image, a caption 30 wide starts at 65 when
            // right aligned and at 35 when centred.
            if (Column->Alignment() == taRightJustify)
                x = tr.Right - textW;
            else if (Column->Alignment() == taCenter)
                x = tr.Left + RectWidth(tr) / 2 - textW / 2;
            B->TextRect(tr, x, y, text);
        }
    }
    C->Draw(R.Left, R.Top, &buffer);
}

void TspSkinCustomListView::DrawFreeArea(TCanvas* C, const TRect& R)
{
    GetHeaderSkinData();
    if (!HPicture) {
        C->Brush()->SetStyle(bsSolid);
        C->Brush()->SetColor(clBtnFace);
        C->FillRect(R);
        C->Brush()->SetColor(clBtnShadow);
        C->FrameRect(R);
        return;
    }
    TBitmap area;
    // Uses the normal rectangle, as the free area has no pressed state, and the variant that is
    // open on the right.
    composeHeader(&area, HSkinRect, RectWidth(R), RectHeight(R), true);
    C->Draw(R.Left, R.Top, &area);
}

void TspSkinCustomListView::ListChanged()
{
    if (!FInCheckScrollBars)
        UpDateScrollBars();
}

void TspSkinCustomListView::VisibleChanged()
{
    TCustomListView::VisibleChanged();
    // A list that becomes visible works out which bars it needs; a hidden one takes both bars with
    // it, without a realign.
    if (Visible()) {
        UpDateScrollBars();
        return;
    }
    bool changed = false;
    setBarVisible(FVScrollBar, false, changed);
    setBarVisible(FHScrollBar, false, changed);
}

// Does nothing for a missing bar or one already in the wanted state. It sets changed to true but
// never resets it, so one flag can gather the result of both bars.
void TspSkinCustomListView::setBarVisible(TspSkinScrollBar* bar, bool visible, bool& changed)
{
    if (!bar || bar->Visible() == visible)
        return;
    // Showing or hiding a bar can resize the list, which would start another update in the middle
    // of the current one.
    FInCheckScrollBars = true;
    bar->SetVisible(visible);
    FInCheckScrollBars = false;
    changed = true;
}

void TspSkinCustomListView::UpDateScrollBars()
{
    // No update without a window, at sizes too small to be useful, while a bar is itself scrolling
    // the list, or during a layout change made here.
    if (!HandleAllocated() || FromSB || Width() < 6 || Height() < 6 || FInCheckScrollBars)
        return;
    if (!FVScrollBar && !FHScrollBar)
        return;
    bool changed = false;
    int vmin = 0, vmax = 0, hmin = 0, hmax = 0;
    GetScrollRange(sbVertical, vmin, vmax);
    GetScrollRange(sbHorizontal, hmin, hmax);
    const int vpos = GetScrollPos(sbVertical), hpos = GetScrollPos(sbHorizontal);
    if (ViewStyle() == vsIcon || ViewStyle() == vsSmallIcon) {
        // Both bars count pixels of the laid-out items; a step is half an item's height.
        const int step = std::max(1, (GetItemRect(0, drBounds).Bottom - GetItemRect(0, drBounds).Top) / 2);
        // A list 300 high with a vmax of 500 gets a bar with a page of 300; with a vmax of 300 it
        // gets none.
        const bool vVisible = Height() < vmax && Visible();
        setBarVisible(FVScrollBar, vVisible, changed);
        if (FVScrollBar && vVisible) {
            FVScrollBar->SetSmallChange(step);
            FVScrollBar->SetLargeChange(step);
            FVScrollBar->SetRange(vmin, vmax, vpos, Height());
        }
        const bool hVisible = Width() < hmax && Visible();
        setBarVisible(FHScrollBar, hVisible, changed);
        if (FHScrollBar && hVisible) {
            FHScrollBar->SetSmallChange(step);
            FHScrollBar->SetLargeChange(step);
            FHScrollBar->SetRange(hmin, hmax, hpos, Width());
        }
    } else if (ViewStyle() == vsList) {
        // The items run down the columns and the list scrolls sideways by whole columns: no
        // vertical bar; a horizontal one while not every item is in view, a position a column and
        // a page the columns that the width holds (as wide as the first item).
        setBarVisible(FVScrollBar, false, changed);
        const bool hVisible = CountPerPage() < Items()->Count() && Visible();
        setBarVisible(FHScrollBar, hVisible, changed);
        if (FHScrollBar && hVisible) {
            const int w = RectWidth(GetItemRect(0, drBounds));
            // An item without width would divide by zero, so 1 is used. A list 400 wide with items
            // 120 wide has a page of 3 columns.
            FHScrollBar->SetRange(hmin, hmax, hpos, Width() / (w > 0 ? w : 1));
            FHScrollBar->SetSmallChange(1);
            FHScrollBar->SetLargeChange(1);
        }
    } else {
        // Report view.
        const int page = VisibleRowCount();
        // Here vmax is compared as the index of the last row. With 10 rows in view, a vmax of 9
        // hides the bar and 10 shows it. The item count is tested as well, since an empty list
        // with page 0 and vmax 0 would pass the first test.
        const bool vVisible = page < vmax + 1 && Items()->Count() > 0 && Visible();
        setBarVisible(FVScrollBar, vVisible, changed);
        if (FVScrollBar && vVisible) {
            FVScrollBar->SetRange(vmin, vmax, vpos, page);
            FVScrollBar->SetSmallChange(1);
            FVScrollBar->SetLargeChange(std::max(1, page));
        }
        // This branch also takes styles other than report, which get no horizontal bar.
        const bool hVisible = ViewStyle() == vsReport && Width() < hmax && Visible();
        setBarVisible(FHScrollBar, hVisible, changed);
        if (FHScrollBar && hVisible)
            FHScrollBar->SetRange(hmin, hmax, hpos, Width());
    }
    // These are the positions from which the change handlers measure the next move, so they must
    // match what the list shows now.
    FOldVScrollBarPos = vpos;
    FOldHScrollBarPos = hpos;
    // Done after both visibilities are settled, so the horizontal bar learns the final state of
    // the vertical one.
    if (FVScrollBar && FHScrollBar)
        FHScrollBar->SetBoth(FVScrollBar->Visible());
    // An unaligned list has no space to be shared out anew, so the parent is realigned only for an
    // aligned one whose bars have changed.
    if (changed && Align() != alNone && Parent()) {
        FInCheckScrollBars = true;
        Parent()->Realign();
        FInCheckScrollBars = false;
        // The realigned list has another size, and so other ranges (in the icon views the cells
        // wrap anew): the bars are brought in step once more, the realign's own updates having
        // been held back. Twice at most, so that two bars that push each other cannot loop.
        if (FRealignPasses < 2) {
            ++FRealignPasses;
            UpDateScrollBars();
            --FRealignPasses;
        }
    }
}

// Scrolls the list by the bar's move since the last recorded position. Icon views already count in
// pixels; otherwise rows are turned into pixels, so a move from 3 to 7 with rows 18 high scrolls
// by 72.
void TspSkinCustomListView::VScrollBarChange(TObject*)
{
    if (!FVScrollBar)
        return;
    // Makes UpDateScrollBars return at once, so the scrolling below does not write back to the bar
    // being read.
    FromSB = true;
    const int d = FVScrollBar->Position() - FOldVScrollBarPos;
    if (ViewStyle() == vsIcon || ViewStyle() == vsSmallIcon)
        Scroll(0, d);
    else
        Scroll(0, d * RowHeight());
    // Recorded here because the update that would otherwise do it is held back; without it the
    // next move would include this one again.
    FOldVScrollBarPos = FVScrollBar->Position();
    FromSB = false;
}

void TspSkinCustomListView::HScrollBarChange(TObject*)
{
    if (!FHScrollBar)
        return;
    FromSB = true;
    const int d = FHScrollBar->Position() - FOldHScrollBarPos;
    if (ViewStyle() == vsList) {
        // The list steps a column per line scroll.
        for (int i = 0; i < std::abs(d); ++i)
            Perform(WM_HSCROLL, d < 0 ? SB_LINELEFT : SB_LINERIGHT, 0);
    } else {
        // The other views count horizontally in pixels, so the difference is passed on as it is.
        Scroll(d, 0);
    }
    FOldHScrollBarPos = FHScrollBar->Position();
    FromSB = false;
}
