// The skinned list box: a skinned frame with an optional caption row and caption buttons around an
// owner-drawn inner list, whose items it paints from the entry "listbox", and up to two skinned
// scroll bars that exist only while there is something to scroll.
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinScrollBar.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/core/WinApi.h"

namespace {
// A rectangle without a positive width and height counts as empty. This is how the code tells that
// a skin entry has no picture for a state, or that a caption button is not laid out.
bool empty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }
TRect moved(TRect r, int dx, int dy) { return Rect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy); }
constexpr UINT kImageRequest = 0xBC4A;
constexpr UINT kPaintSkinClient = 0xB1C9;

// A tab stop made only of digits is its number; anything else 0.
int tabStrToInt(const String& s)
{
    if (s.isEmpty())
        return 0;
    // One character that is not a digit spoils the whole entry, so "-5" and "4 0" both give 0.
    // drawTabbedItemText passes over a stop of 0.
    for (QChar c : s)
        if (!c.isDigit())
            return 0;
    return s.toInt();
}

// Draws the parts of S between tab characters, each starting at the next tab stop to the right.
// Stops are counted in pixels from the start of the text, which is R.Left + Offset + 2, and not
// from the edge of the item. Offset is the room taken by the item's picture.
void drawTabbedItemText(const String& S, TStrings* TabWidths, int Offset, const TRect& R, TCanvas* C)
{
    // Entries after the tenth are ignored.
    const int n = std::min(TabWidths->Count(), 10);
    QList<int> stops;
    for (int i = 0; i < n; ++i)
        stops << tabStrToInt(TabWidths->Strings(i));
    const int y = R.Top + RectHeight(R) / 2 - C->TextHeight(S) / 2;
    int x = R.Left + Offset + 2;
    const QStringList parts = S.split(QLatin1Char('\t'));
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            int next = x;
            // The first stop in list order that lies beyond the end of the previous part wins, so
            // the stops must be given in rising order. With R.Left and Offset 0 and stops 40 and
            // 80, a first part 30 wide ends at x = 32, and 40 > 30 puts the next part at 42. A
            // first part 45 wide sends it to 82. Past the last stop, x stays where it is and the
            // parts follow each other directly.
            for (int st : stops)
                if (st > x - R.Left - Offset - 2) {
                    next = R.Left + Offset + 2 + st;
                    break;
                }
            x = next;
        }
        C->TextOut(x, y, parts[i]);
        x += C->TextWidth(parts[i]);
    }
}
}  // namespace

// ---- TspListBox ----

TspListBox::TspListBox(TComponent* AOwner) : TListBox(AOwner)
{
    FControlStyle = csCaptureMouse | csOpaque | csDoubleClicks;
    SetCtl3D(false);
    SetBorderStyle(bsNone_);
    SetTabStop(true);
}

void TspListBox::CreateParams(TCreateParams& Params)
{
    TListBox::CreateParams(Params);
    // The outer control draws the frame, so the border styles are taken off again after the base
    // class has filled in Params.
    Params.Style &= ~WS_BORDER;
    Params.ExStyle &= ~WS_EX_CLIENTEDGE;
    Params.WindowClassStyle = CS_DBLCLKS;
}

void TspListBox::CreateWnd()
{
    TListBox::CreateWnd();
    // The back link is set by the outer control's constructor after SetParent, so the list can
    // exist for a while without it. The other methods test it for the same reason, and also
    // because the outer destructor clears it.
    if (SkinListBox)
        SkinListBox->ListBoxCreateWnd();
}

// Works out the state bits paintItem sends with an item. odFocused can go to the current item
// alone, while the list has the focus and the outer control shows it. Dropping the bit also
// changes the picture: DrawSkinItem then takes ActiveItemRect instead of FocusItemRect.
TOwnerDrawState TspListBox::GetItemDrawState(int Index)
{
    TOwnerDrawState st = 0;
    if (Index == ItemIndex()) {
        st = odSelected;
        if (Focused())
            st |= odFocused;
        if (SkinListBox && !SkinListBox->FShowFocus)
            st &= ~TOwnerDrawState(odFocused);
    } else if (SelCount() >= 1 && Selected(Index)) {
        st = odSelected;
    }
    return st;
}

// Draws one item by sending the list the same CN_DRAWITEM an owner-drawn list receives. WndProc
// catches it and hands it to the outer control's PaintItem, so there is a single path for item
// painting.
void TspListBox::paintItem(HDC DC, int Index)
{
    DRAWITEMSTRUCT dis;
    dis.itemID = UINT(Index);
    dis.hwndItem = Handle();
    dis.hDC = DC;
    dis.rcItem = ItemRect(Index);
    dis.itemState = GetItemDrawState(Index);
    // The clip to the item's rectangle is undone after each item. Without the save and restore the
    // clips would intersect, and the second item would already have nothing left to draw in.
    SaveDC(DC);
    IntersectClipRect(DC, dis.rcItem.Left, dis.rcItem.Top, dis.rcItem.Right, dis.rcItem.Bottom);
    Perform(CN_DRAWITEM, 0, LPARAM(&dis));
    RestoreDC(DC, -1);
}

void TspListBox::PaintWindow(HDC DC)
{
    if (!SkinListBox) {
        TListBox::PaintWindow(DC);
        return;
    }
    const int w = Width(), h = Height();
    if (!DC || w <= 0 || h <= 0)
        return;
    const int saved = SaveDC(DC);
    const int ih = std::max(1, ItemHeight());
    const int top = TopIndex();
    if (Columns() <= 0) {
        // One row more than fits whole is included, to cover a row cut off at the bottom. With h =
        // 100 and ih = 16, 100 / 16 = 6, so items top to top + 6 are drawn and the seventh starts
        // at 96. An empty list gives last = -1, the loop does not run, and the whole area is
        // filled below.
        const int last = std::min(Count() - 1, top + h / ih);
        int bottom = 0;
        for (int i = top; i <= last; ++i) {
            paintItem(DC, i);
            bottom = ItemRect(i).Bottom;
        }
        if (last < top)
            bottom = 0;
        if (bottom < h) {
            // The skin data is fetched again so that FIndex tells which look applies now, before
            // choosing between the plain fill and the skin's client texture.
            SkinListBox->GetSkinData();
            TCanvas c;
            c.SetHandle(DC);
            if (SkinListBox->FIndex == -1) {
                c.Brush()->SetStyle(bsSolid);
                c.Brush()->SetColor(clWindow);
                c.FillRect(Rect(0, bottom, w, h));
            } else {
                SkinListBox->PaintTiledClient(&c, 0, bottom, w, h - bottom);
            }
            // The DC belongs to the caller, so the canvas lets go of it before it is destroyed.
            c.SetHandle(nullptr);
        }
    } else {
        // With columns, the visible places are the full rows times the columns. For h = 100, ih =
        // 16 and 3 columns that is 6 * 3 = 18 places after the top item.
        const int last = std::min(Count() - 1, top + (h / ih) * Columns());
        for (int i = top; i <= last; ++i)
            paintItem(DC, i);
    }
    RestoreDC(DC, saved);
}

void TspListBox::PaintBackground(HDC DC)
{
    if (!SkinListBox || !DC)
        return;
    SkinListBox->GetSkinData();
    TCanvas c;
    c.SetHandle(DC);
    if (SkinListBox->FIndex == -1) {
        c.Brush()->SetStyle(bsSolid);
        c.Brush()->SetColor(clWindow);
        c.FillRect(Rect(0, 0, Width(), Height()));
    } else {
        SkinListBox->PaintTiledClient(&c, 0, 0, Width(), Height());
    }
    c.SetHandle(nullptr);
}

void TspListBox::BoundsChanged()
{
    TListBox::BoundsChanged();
    // FHorizontalExtentValue is the number of pixels the items are scrolled to the left. When the
    // list grows wider, the offset shrinks by the same amount, down to 0, so that no gap opens to
    // the right of the text. With an offset of 50 and a width going from 100 to 130, it becomes 50
    // + 100 - 130 = 20. A negative FOldWidth means there is no earlier width to compare with.
    if (FOldWidth >= 0 && Width() > FOldWidth && FHorizontalExtentValue >= 1) {
        FHorizontalExtentValue = std::max(0, FHorizontalExtentValue + FOldWidth - Width());
        Invalidate();
    }
    FOldWidth = Width();
}

void TspListBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    // The outer control's event runs before the base class acts on the press. The other input
    // methods below keep the same order.
    if (SkinListBox)
        SkinListBox->ListBoxMouseDown(Button, Shift, X, Y);
    TListBox::MouseDown(Button, Shift, X, Y);
}

void TspListBox::MouseMove(TShiftState Shift, int X, int Y)
{
    if (SkinListBox)
        SkinListBox->ListBoxMouseMove(Shift, X, Y);
    TListBox::MouseMove(Shift, X, Y);
}

void TspListBox::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (SkinListBox)
        SkinListBox->ListBoxMouseUp(Button, Shift, X, Y);
    TListBox::MouseUp(Button, Shift, X, Y);
}

void TspListBox::KeyDown(int& Key, TShiftState Shift)
{
    if (SkinListBox) {
        // Key is passed by reference, so an OnListBoxKeyDown handler can change or clear it before
        // the arrow keys are tested here.
        SkinListBox->ListBoxKeyDown(Key, Shift);
        if (SkinListBox->HScrollBar && (Key == VK_LEFT || Key == VK_RIGHT)) {
            TspSkinScrollBar* bar = SkinListBox->HScrollBar;
            bar->SetPosition(bar->Position() + (Key == VK_LEFT ? -bar->SmallChange() : bar->SmallChange()));
            // The key has been used for scrolling sideways. Clearing it keeps the base list from
            // also treating it as a move of the selection.
            Key = 0;
        }
    }
    TListBox::KeyDown(Key, Shift);
}

void TspListBox::KeyUp(int& Key, TShiftState Shift)
{
    if (SkinListBox)
        SkinListBox->ListBoxKeyUp(Key, Shift);
    TListBox::KeyUp(Key, Shift);
}

// Adds type-ahead search to the list: printable keys typed in quick succession build up FFilter,
// and the first item starting with it is selected and clicked. A space does not take part and goes
// on to the base class, as does a key that the event handler has cleared.
void TspListBox::KeyPress(QChar& Key)
{
    if (SkinListBox)
        SkinListBox->ListBoxKeyPress(Key);
    if (FAutoComplete && !Key.isNull() && Key.isPrint() && Key != QLatin1Char(' ')) {
        const Cardinal now = GetTickCount();
        // A pause of 500 ms or more starts a new search word. The subtraction is unsigned, so it
        // stays right when the tick count wraps around to 0.
        if (now - FLastTime > 499)
            FFilter.clear();
        FLastTime = now;
        FFilter += Key;
        // LB_FINDSTRING begins after the given item and wraps around. A first letter searches on
        // from the current item, so repeating it after a pause steps through the matches; a longer
        // filter searches from the top. With "Ada" and "Alan" and Ada current, "a" finds Alan, and
        // a quick "d" then makes "ad" and finds Ada again.
        const int start = FFilter.size() == 1 ? ItemIndex() : -1;
        const int hit = int(SendMessage(Handle(), LB_FINDSTRING, WPARAM(start), LPARAM(&FFilter)));
        if (hit >= 0 && hit != ItemIndex()) {
            SetItemIndex(hit);
            Click();
        }
        // The key is taken here, so the base class gets a null character and does not start a
        // search of its own.
        Key = QChar();
    }
    TListBox::KeyPress(Key);
}

void TspListBox::Click()
{
    if (SkinListBox)
        SkinListBox->ListBoxClick();
    TListBox::Click();
}

void TspListBox::DoEnter()
{
    if (SkinListBox)
        SkinListBox->ListBoxEnter();
    TListBox::DoEnter();
}

void TspListBox::DoExit()
{
    if (SkinListBox)
        SkinListBox->ListBoxExit();
    TListBox::DoExit();
}

// Lets the outer control see each message first, then handles painting, sizing, wheel and item
// changes in a way that keeps the skinned scroll bars in step with the native list. What is not
// answered here goes to TListBox. Without an outer control the list behaves as a plain one.
void TspListBox::WndProc(TMessage& m)
{
    if (!SkinListBox) {
        TListBox::WndProc(m);
        return;
    }
    bool handled = false;
    SkinListBox->ListBoxWProc(m, handled);
    // The flag reads the other way round from its name: true means carry on with the message,
    // false means stop here with m.Result as it stands.
    if (!handled)
        return;
    switch (m.Msg) {
    case WM_ERASEBKGND:
        if (Width() > 0 && Height() > 0)
            PaintBackground(HDC(m.WParam));
        // A result of 1 reports the background as erased, so it is not filled a second time in the
        // plain brush.
        m.Result = 1;
        SkinListBox->UpDateScrollBar();
        return;
    case WM_NCCALCSIZE:
        // Returning without the base class leaves the proposed rectangle unchanged, so the client
        // area covers the whole window and no room is set aside for a native border or scroll
        // bars.
        return;
    case CN_DRAWITEM: {
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(m.LParam);
        TOwnerDrawState st = dis->itemState & 0xFFFF;
        if (!SkinListBox->FShowFocus)
            st &= ~TOwnerDrawState(odFocused);
        TCanvas* c = Canvas();
        // The list's own canvas borrows the DC from the message for the length of one item and
        // gives it up right after.
        c->SetHandle(dis->hDC);
        c->SetFont(Font());
        c->Brush()->Assign(Brush());
        SkinListBox->PaintItem(c, int(dis->itemID), dis->rcItem, st);
        c->SetHandle(nullptr);
        m.Result = 1;
        return;
    }
    case kPaintSkinClient:
        m.Result = 12851;
        return;
    case kImageRequest:
        if (m.LParam == 16802 && Count() == 0) {
            if (m.WParam)
                PaintBackground(HDC(m.WParam));
            m.Result = 16802;
            return;
        }
        break;
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    case LB_DELETESTRING:
        // The base class must change the items first, because UpDateScrollBar reads the new count
        // and the native scroll range.
        TListBox::WndProc(m);
        SkinListBox->UpDateScrollBar();
        return;
    case WM_LBUTTONDBLCLK:
        TListBox::WndProc(m);
        SkinListBox->ListBoxDblClick();
        return;
    case WM_MOUSEWHEEL: {
        // The wheel turn is the signed high word of WParam, so 0xFF88 has to be read as -120 and
        // not as 65416. Its sign alone is used: each message scrolls by one line, or by one small
        // step of the horizontal bar when there is no other bar.
        const int delta = std::int16_t((m.WParam >> 16) & 0xFFFF);
        if (SkinListBox->ScrollBar) {
            Perform(WM_VSCROLL, delta > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
            SkinListBox->UpDateScrollBar();
        } else if (SkinListBox->HScrollBar) {
            TspSkinScrollBar* bar = SkinListBox->HScrollBar;
            bar->SetPosition(bar->Position() + (delta > 0 ? -bar->SmallChange() : bar->SmallChange()));
        }
        m.Result = 0;
        return;
    }
    default:
        break;
    }
    TListBox::WndProc(m);
}

// ---- TspSkinCustomListBox ----

TspSkinCustomListBox::TspSkinCustomListBox(TComponent* AOwner)
    : TspSkinCustomControl(AOwner), ListBox(nullptr), FTabWidths(new TStringList), FGlyph(new TBitmap),
      FDefaultCaptionFont(new TFont)
{
    FControlStyle = csAcceptsControls | csCaptureMouse | csClickEvents | csOpaque | csDoubleClicks | csReplicatable;
    FForceBackground = true;
    FDefaultCaptionFont->SetName(QStringLiteral("Arial"));
    FDefaultCaptionFont->SetHeight(14);
    Font()->SetName(QStringLiteral("Arial"));
    Font()->SetHeight(14);
    Font()->SetColor(clWindowText);
    Font()->SetStyle(0);
    FSkinDataName = QStringLiteral("listbox");
    FWidth = 120;
    FHeight = 120;
    ListBox = new TspListBox(this);
    // Kept as a plain component address for Notification, which has to recognise the list while it
    // is being destroyed and must not touch it then.
    FListBoxComponent = ListBox;
    ListBox->SetParent(this);
    ListBox->SkinListBox = this;
    // The owner-drawn style is what brings the items to PaintItem. The item height is fixed, and
    // ChangeSkinData replaces it when a skin entry supplies its own.
    ListBox->SetStyle(lbOwnerDrawFixed);
    ListBox->SetItemHeight(FDefaultItemHeight);
    ListBox->SetFont(FDefaultFont);
    ListBox->SetVisible(true);
    CalcRects();
}

TspSkinCustomListBox::~TspSkinCustomListBox()
{
    if (HandleAllocated())
        KillTimer(Handle(), 1);
    delete FTabWidths;
    delete ScrollBar;
    ScrollBar = nullptr;
    delete HScrollBar;
    HScrollBar = nullptr;
    // The inner list is ours unless a dock site it was docked into has freed it already (its
    // free notice then cleared ListBox).
    if (ListBox) {
        // Cutting the back link first makes the list fall back to plain TListBox behaviour, so
        // messages sent while it is being destroyed do not reach this half-destroyed control.
        ListBox->SkinListBox = nullptr;
        delete ListBox;
        ListBox = nullptr;
    }
    delete FDefaultCaptionFont;
    delete FGlyph;
}

void TspSkinCustomListBox::SetItems(TStrings* v)
{
    ListBox->SetItems(v);
    UpDateScrollBar();
}

void TspSkinCustomListBox::SetShowCaptionButtons(bool v) { spSetAndRepaint(this, FShowCaptionButtons, v); }

void TspSkinCustomListBox::SetTabWidths(TStrings* v)
{
    FTabWidths->Assign(v);
    if (FTabWidths->Count() > 0)
        ListBox->Invalidate();
}

void TspSkinCustomListBox::SetHorizontalExtent(bool v)
{
    FHorizontalExtent = v;
    UpDateScrollBar();
}

void TspSkinCustomListBox::SetColumns(int v)
{
    ListBox->SetColumns(v);
    UpDateScrollBar();
}

void TspSkinCustomListBox::SetRowCount(int v)
{
    FRowCount = v;
    // A row count other than 0 fits the height to that many items. With 0 the height is left as it
    // is, and ChangeSkinData stops refitting it too.
    if (v != 0)
        SetHeight(CalcHeight(v));
    UpDateScrollBar();
}

void TspSkinCustomListBox::SetImages(TCustomImageList* v)
{
    // The image list is not owned. The free notice lets Notification clear FImages when the list
    // is deleted elsewhere, so the notice has to move along with the pointer.
    if (FImages)
        FImages->RemoveFreeNotification(this);
    FImages = v;
    if (v)
        v->FreeNotification(this);
    ListBox->Invalidate();
}

void TspSkinCustomListBox::SetImageIndex(int v)
{
    FImageIndex = v;
    ListBox->Invalidate();
}

void TspSkinCustomListBox::SetGlyph(TBitmap* v)
{
    FGlyph->Assign(v);
    Repaint();
}

void TspSkinCustomListBox::SetNumGlyphs(int v)
{
    FNumGlyphs = v;
    Repaint();
}

void TspSkinCustomListBox::SetSpacing(int v)
{
    FSpacing = v;
    Repaint();
}

void TspSkinCustomListBox::SetCaptionMode(bool v)
{
    FCaptionMode = v;
    if (FIndex == -1) {
        CalcRects();
        Repaint();
    }
}

void TspSkinCustomListBox::SetDefaultCaptionHeight(int v)
{
    FDefaultCaptionHeight = v;
    // The value matters in the plain look with the caption on. With a skin entry the client area
    // comes from the entry's ClRect.
    if (FIndex == -1 && FCaptionMode) {
        CalcRects();
        Repaint();
    }
}

void TspSkinCustomListBox::SetAlignment(TAlignment v)
{
    if (FAlignment == v)
        return;
    FAlignment = v;
    if (FCaptionMode)
        Repaint();
}

void TspSkinCustomListBox::SetDefaultItemHeight(int v)
{
    FDefaultItemHeight = v;
    // While a skin entry sets the item height, the value is just stored, and ChangeSkinData
    // applies it once the entry is gone.
    if (FIndex == -1 || !FUseSkinItemHeight)
        ListBox->SetItemHeight(v);
}

void TspSkinCustomListBox::SetSorted(bool v)
{
    if (ScrollBar)
        HideScrollBar();
    ListBox->SetSorted(v);
}

void TspSkinCustomListBox::SetShowFocus(bool v)
{
    FShowFocus = v;
    ListBox->Invalidate();
}

int TspSkinCustomListBox::ItemAtPos(TPoint Pos, bool Existing) const
{
    return ListBox->ItemAtPos(Pos, Existing);
}

void TspSkinCustomListBox::Clear()
{
    ListBox->Clear();
    UpDateScrollBar();
}

void TspSkinCustomListBox::Notification(TComponent* AComponent, TOperation Operation)
{
    TspSkinCustomControl::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FImages)
        FImages = nullptr;
    // The inner list docked into another site goes with that site's window: it is ours no more.
    // (It is told from the list's last destructor: only the address it had as a component is
    // compared, nothing of it is touched.)
    if (Operation == TOperation::opRemove && ListBox && AComponent == FListBoxComponent) {
        ListBox = nullptr;
        FListBoxComponent = nullptr;
    }
}

void TspSkinCustomListBox::DefaultFontChanged()
{
    if (FIndex == -1)
        Font()->Assign(FDefaultFont);
}

// Copies the skin entry into this control's members. It is called again before layout and
// painting, so those work with the current entry. When no entry is found, or it is of another
// kind, the members keep their earlier values, and for that reason FIndex has to be tested before
// using them.
void TspSkinCustomListBox::GetSkinData()
{
    TspSkinCustomControl::GetSkinData();
    if (FIndex == -1)
        return;
    auto* r = dynamic_cast<TspDataSkinListBox*>(FSD->CtrlList.at(FIndex));
    if (!r)
        return;
    FontName = r->FontName;
    FontStyle = r->FontStyle;
    FontHeight = r->FontHeight;
    SItemRect = r->SItemRect;
    // A state without a picture of its own borrows another one: active and focused items use the
    // normal item, and pressed buttons use the active button.
    ActiveItemRect = empty(r->ActiveItemRect) ? r->SItemRect : r->ActiveItemRect;
    FocusItemRect = empty(r->FocusItemRect) ? r->SItemRect : r->FocusItemRect;
    ItemLeftOffset = r->ItemLeftOffset;
    ItemRightOffset = r->ItemRightOffset;
    ItemTextRect = r->ItemTextRect;
    FontColor = r->FontColor;
    ActiveFontColor = r->ActiveFontColor;
    FocusFontColor = r->FocusFontColor;
    CaptionRect = r->CaptionRect;
    CaptionFontName = r->CaptionFontName;
    CaptionFontStyle = r->CaptionFontStyle;
    CaptionFontHeight = r->CaptionFontHeight;
    CaptionFontColor = r->CaptionFontColor;
    UpButtonRect = r->UpButtonRect;
    ActiveUpButtonRect = r->ActiveUpButtonRect;
    DownUpButtonRect = empty(r->DownUpButtonRect) ? r->ActiveUpButtonRect : r->DownUpButtonRect;
    DownButtonRect = r->DownButtonRect;
    ActiveDownButtonRect = r->ActiveDownButtonRect;
    DownDownButtonRect = empty(r->DownDownButtonRect) ? r->ActiveDownButtonRect : r->DownDownButtonRect;
    CheckButtonRect = r->CheckButtonRect;
    ActiveCheckButtonRect = r->ActiveCheckButtonRect;
    DownCheckButtonRect = empty(r->DownCheckButtonRect) ? r->ActiveCheckButtonRect : r->DownCheckButtonRect;
    VScrollBarName = r->VScrollBarName;
    HScrollBarName = r->HScrollBarName;
    BothScrollBarName = r->BothScrollBarName;
    // While an entry is found, its setting replaces the one given through SetShowFocus on each
    // call.
    FShowFocus = r->ShowFocus;
    DisabledButtonsRect = r->DisabledButtonsRect;
    ButtonsArea = r->ButtonsArea;
}

// Applies a changed skin in an order that matters: the item height first, then the entries of the
// scroll bars, then the height for FRowCount, which needs both, and last the layout and the scroll
// bar update.
void TspSkinCustomListBox::ChangeSkinData()
{
    TspSkinCustomControl::ChangeSkinData();
    if (!ListBox)
        return;
    // While this is set, UpDateScrollBar drops the horizontal bar instead of measuring the items
    // in the middle of the change. The call at the end, with the flag cleared, brings the bar back
    // if the items still need it.
    FStopUpDateHScrollBar = true;
    if (FIndex == -1) {
        ListBox->SetItemHeight(FDefaultItemHeight);
        Font()->Assign(FDefaultFont);
    } else if (FUseSkinItemHeight) {
        // An entry without an item picture gives no height; the list keeps the one it has.
        if (RectHeight(SItemRect) >= 1)
            ListBox->SetItemHeight(RectHeight(SItemRect));
    } else {
        ListBox->SetItemHeight(FDefaultItemHeight);
    }
    if (ScrollBar) {
        ScrollBar->SetSkinDataName(FIndex == -1 ? String() : Columns() < 1 ? VScrollBarName : HScrollBarName);
        ScrollBar->SetSkinData(FSD);
    }
    if (HScrollBar) {
        if (FIndex == -1) {
            HScrollBar->SetSkinDataName(String());
            if (ScrollBar)
                HScrollBar->SetBothMarkerWidth(19);
        } else {
            // Next to another bar the horizontal one uses a separate skin entry, and alone it uses
            // the ordinary one.
            HScrollBar->SetSkinDataName(ScrollBar ? BothScrollBarName : HScrollBarName);
        }
        HScrollBar->SetSkinData(FSD);
    }
    if (FRowCount != 0)
        SetHeight(CalcHeight(FRowCount));
    CalcRects();
    FStopUpDateHScrollBar = false;
    UpDateScrollBar();
    ListBox->Invalidate();
}

void TspSkinCustomListBox::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    TspSkinCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (FIndex == -1)
        Repaint();
}

// Gives the control height that shows AItemsCount whole items. In the plain look 5 items of 16
// need 5 * 16 + 4 = 84, the 4 being the two pixels CalcRects leaves above and below the list. With
// a skin 100 tall whose client area is 70 tall, the frame takes 30 and the result is 100 + 80 - 70
// = 110.
int TspSkinCustomListBox::CalcHeight(int AItemsCount)
{
    GetSkinData();
    int h;
    if (FIndex == -1) {
        h = AItemsCount * ListBox->ItemHeight() + 4;
        if (FCaptionMode)
            h += FDefaultCaptionHeight;
    } else {
        h = RectHeight(SkinRect) + AItemsCount * ListBox->ItemHeight() - RectHeight(ClRect);
    }
    if (HScrollBar)
        h += HScrollBar->Height();
    return h;
}

// Lays out the scroll bars and gives the inner list what remains. Bars that are not visible get no
// room, so the methods that show or hide a bar change its state first and call this afterwards.
void TspSkinCustomListBox::CalcRects()
{
    if (!ListBox)
        return;
    GetSkinData();
    const int W = Width(), H = Height();
    int T = 1;
    if (FIndex == -1) {
        T = FCaptionMode ? FDefaultCaptionHeight : 1;
    } else {
        NewClRect = ClRect;
        // The right and bottom edges of the client area keep their distance from the control's
        // edges. With a skin 100 wide, ClRect.Right 95 and a control 150 wide, the new right edge
        // is 145.
        NewClRect.Right += W - RectWidth(SkinRect);
        NewClRect.Bottom += H - RectHeight(SkinRect);
    }
    int Hh = 0;
    if (Columns() == 0 && HScrollBar && HScrollBar->Visible()) {
        if (FIndex == -1) {
            HScrollBar->SetBounds(1, H - 20, W - 2, 19);
            // One pixel less than the bar's height, so that the list ends exactly where the bar
            // begins. With H = 120 the bar covers 100 to 119, Hh is 18, and the list's bottom is
            // 120 - 18 - 2 = 100.
            Hh = HScrollBar->Height() - 1;
        } else {
            HScrollBar->SetBounds(NewClRect.Left, NewClRect.Bottom - HScrollBar->Height(), RectWidth(NewClRect),
                                  HScrollBar->Height());
            Hh = HScrollBar->Height();
        }
    }
    if (ScrollBar && ScrollBar->Visible()) {
        if (FIndex == -1) {
            if (Columns() <= 0) {
                ScrollBar->SetBounds(W - 20, T, 19, H - T - Hh - 1);
                ListRect = Rect(2, T + 1, ScrollBar->Left(), H - Hh - 2);
            } else {
                ScrollBar->SetBounds(1, H - 20, W - 2, 19);
                ListRect = Rect(2, T + 1, W - 2, ScrollBar->Top());
            }
        } else if (Columns() <= 0) {
            ScrollBar->SetBounds(NewClRect.Right - ScrollBar->Width(), NewClRect.Top, ScrollBar->Width(),
                                 RectHeight(NewClRect) - Hh);
            ListRect = NewClRect;
            ListRect.Right -= ScrollBar->Width();
            ListRect.Bottom -= Hh;
        } else {
            ScrollBar->SetBounds(NewClRect.Left, NewClRect.Bottom - ScrollBar->Height(), RectWidth(NewClRect),
                                 ScrollBar->Height());
            ListRect = NewClRect;
            ListRect.Bottom -= ScrollBar->Height();
        }
    } else {
        ListRect = FIndex == -1 ? Rect(2, T + 1, W - 2, H - 2) : NewClRect;
        ListRect.Bottom -= Hh;
    }
    // A control smaller than its frame and bars would give negative sizes, which are cut to 0.
    ListBox->SetBounds(ListRect.Left, ListRect.Top, std::max(0, RectWidth(ListRect)),
                       std::max(0, RectHeight(ListRect)));
}

int TspSkinCustomListBox::GetItemWidth(int Index, TCanvas* Canvas)
{
    // Measures the text alone. The room for a picture is taken off the page width in
    // UpDateScrollBar instead.
    return Canvas->TextWidth(Items()->Strings(Index));
}

// Decides which scroll bars are needed, creates or deletes them, and copies the native list's
// range and position into the skinned one. It has to run after any change to the items, the size,
// the columns or the skin.
void TspSkinCustomListBox::UpDateScrollBar()
{
    if (!ListBox || (ComponentState() & csDestroying))
        return;
    if (Columns() < 1) {
        if (!FHorizontalExtent || FStopUpDateHScrollBar) {
            if (HScrollBar)
                HideHScrollBar();
        } else {
            TCanvas* c = ListBox->Canvas();
            // The text is measured on a separate small bitmap, so that setting the skin font does
            // not disturb the font of the list's own canvas.
            TBitmap measure(1, 1);
            TCanvas* mc = measure.Canvas();
            if (FIndex != -1 && FUseSkinFont) {
                mc->Font()->SetName(FontName);
                mc->Font()->SetStyle(FontStyle);
                mc->Font()->SetHeight(FontHeight);
            } else {
                mc->Font()->Assign(ListBox->Font());
            }
            (void)c;
            int amax = 0;
            for (int i = 0; i < Items()->Count(); ++i)
                amax = std::max(amax, GetItemWidth(i, mc));
            // The page is the width left for text. With a skin, the parts of the item picture
            // outside its text area are taken off: a list 200 wide with an item picture of 100 and
            // a text area of 80 gives 200 + 80 - 100 = 180. If the widest item is 250, the bar is
            // shown.
            int page = FIndex == -1 ? ListBox->Width() - 4
                                    : ListBox->Width() + RectWidth(ItemTextRect) - RectWidth(SItemRect);
            if (FImages)
                page -= FImages->Width() + 4;
            if (page < amax) {
                if (!HScrollBar)
                    ShowHScrollBar();
                const int step = mc->TextWidth(QStringLiteral("0"));
                HScrollBar->SetRange(0, amax, HScrollBar->Position(), page);
                HScrollBar->SetSmallChange(step);
                HScrollBar->SetLargeChange(step);
            } else if (HScrollBar) {
                HideHScrollBar();
            }
        }
        // With as many rows as items everything fits, so there is no vertical bar whatever range
        // the native list reports.
        if (FRowCount > 0 && FRowCount == Items()->Count()) {
            if (ScrollBar)
                HideScrollBar();
            return;
        }
        int mn = 0, mx = 0;
        GetScrollRange(ListBox->Handle(), SB_VERT, &mn, &mx);
        const int pos = GetScrollPos(ListBox->Handle(), SB_VERT);
        const int page = ListBox->Height() / std::max(1, ListBox->ItemHeight());
        if (mn < mx && pos <= mx && page < Items()->Count()) {
            if (!ScrollBar)
                ShowScrollBar();
            ScrollBar->SetRange(mn, mx, pos, page);
            ScrollBar->SetLargeChange(page);
        } else if (ScrollBar) {
            HideScrollBar();
        }
        return;
    }
    int mn = 0, mx = 0;
    GetScrollRange(ListBox->Handle(), SB_HORZ, &mn, &mx);
    const int pos = GetScrollPos(ListBox->Handle(), SB_HORZ);
    const int rows = ListBox->Height() / std::max(1, ListBox->ItemHeight());
    // A list with columns scrolls sideways by whole columns, so the page is the number of columns.
    // With 6 rows and 3 columns there are 18 places, and the bar appears from the 19th item on.
    if (mn < mx && pos <= mx && Columns() <= mx && rows * Columns() < Items()->Count()) {
        if (!ScrollBar)
            ShowScrollBar();
        ScrollBar->SetRange(mn, mx, pos, Columns());
    } else if (ScrollBar) {
        HideScrollBar();
    }
}

void TspSkinCustomListBox::ShowScrollBar()
{
    // The member is set at once, so an update that arrives during the set-up finds a bar and does
    // not create another. The bar stays hidden until it is fully set up.
    ScrollBar = new TspSkinScrollBar(this);
    ScrollBar->SetVisible(false);
    ScrollBar->SetKind(Columns() <= 0 ? sbVertical : sbHorizontal);
    if (Columns() <= 0) {
        // Without an entry a vertical bar keeps its width, not its height.
        ScrollBar->SetDefaultHeight(0);
        ScrollBar->SetDefaultWidth(19);
    }
    ScrollBar->SetBounds(0, 0, 20, 100);
    ScrollBar->SetPageSize(0);
    ScrollBar->SetMin(0);
    ScrollBar->SetPosition(0);
    // Connected after the starting position is set, so that this first value is not sent to the
    // list as a scroll by SBChange.
    ScrollBar->OnChange = [this](TObject*) { SBChange(); };
    ScrollBar->SetSkinDataName(FIndex == -1 ? String() : Columns() <= 0 ? VScrollBarName : HScrollBarName);
    ScrollBar->SetSkinData(FSD);
    ScrollBar->SetParent(this);
    // A horizontal bar that was alone until now has to change to the look for two bars.
    if (HScrollBar) {
        if (FIndex == -1) {
            HScrollBar->SetSkinDataName(String());
            HScrollBar->SetBoth(true);
            HScrollBar->SetBothMarkerWidth(19);
        } else {
            HScrollBar->SetBothSkinDataName(BothScrollBarName);
            HScrollBar->SetSkinDataName(BothScrollBarName);
            HScrollBar->SetBoth(true);
        }
        HScrollBar->SetSkinData(FSD);
    }
    ScrollBar->SetVisible(true);
    // This must follow SetVisible, since CalcRects gives no room to a hidden bar.
    CalcRects();
    Repaint();
}

void TspSkinCustomListBox::ShowHScrollBar()
{
    HScrollBar = new TspSkinScrollBar(this);
    HScrollBar->SetVisible(false);
    HScrollBar->SetKind(sbHorizontal);
    HScrollBar->SetBounds(0, 0, 100, 20);
    HScrollBar->SetPageSize(0);
    HScrollBar->SetMin(0);
    HScrollBar->SetPosition(0);
    // As with the other bar, the handler is connected after the starting position is set.
    HScrollBar->OnChange = [this](TObject*) { HSBChange(); };
    if (FIndex == -1) {
        HScrollBar->SetSkinDataName(String());
        if (ScrollBar) {
            HScrollBar->SetBoth(true);
            HScrollBar->SetBothMarkerWidth(19);
        }
    } else if (ScrollBar) {
        HScrollBar->SetBothSkinDataName(BothScrollBarName);
        HScrollBar->SetSkinDataName(BothScrollBarName);
        HScrollBar->SetBoth(true);
    } else {
        HScrollBar->SetBothSkinDataName(HScrollBarName);
        HScrollBar->SetSkinDataName(HScrollBarName);
        HScrollBar->SetBoth(false);
    }
    HScrollBar->SetSkinData(FSD);
    HScrollBar->SetParent(this);
    HScrollBar->SetVisible(true);
    CalcRects();
    Repaint();
}

void TspSkinCustomListBox::HideScrollBar()
{
    if (!ScrollBar)
        return;
    ScrollBar->SetVisible(false);
    delete ScrollBar;
    // Cleared before CalcRects, which then hands the bar's room back to the list.
    ScrollBar = nullptr;
    CalcRects();
}

void TspSkinCustomListBox::HideHScrollBar()
{
    if (!HScrollBar)
        return;
    // The offset goes with the bar. Otherwise the items would stay shifted to the left with
    // nothing to scroll them back.
    ListBox->FHorizontalExtentValue = 0;
    HScrollBar->SetVisible(false);
    delete HScrollBar;
    HScrollBar = nullptr;
    CalcRects();
    ListBox->Invalidate();
}

void TspSkinCustomListBox::SBChange()
{
    if (!ScrollBar)
        return;
    // The native list does the actual scrolling. It receives the position as if its own thumb had
    // been dropped there: the code in the low word, the position in the high word.
    ListBox->Perform(Columns() <= 0 ? WM_VSCROLL : WM_HSCROLL, MakeWParam(SB_THUMBPOSITION, ScrollBar->Position()), 0);
}

void TspSkinCustomListBox::HSBChange()
{
    if (!HScrollBar)
        return;
    // Scrolling sideways is not passed to the native list. The position is stored as an offset,
    // and DrawItemContent shifts the items by it when they are repainted.
    ListBox->FHorizontalExtentValue = HScrollBar->Position();
    ListBox->Invalidate();
}

// ---- item painting ----

void TspSkinCustomListBox::PaintTiledClient(TCanvas* C, int X, int Y, int W, int H)
{
    if (W <= 0 || H <= 0)
        return;
    // ClRect is relative to the skin entry's own corner, so SkinRect's corner is added to find the
    // area in the picture: 10 + 5 = 15 for a SkinRect.Left of 10 and a ClRect.Left of 5.
    const TRect part = Rect(SkinRect.Left + ClRect.Left, SkinRect.Top + ClRect.Top, SkinRect.Left + ClRect.Right,
                            SkinRect.Top + ClRect.Bottom);
    TBitmap b(W, H);
    // The test for an empty part also protects the loops, which would not advance with a tile
    // width or height of 0.
    if (Picture && !empty(part)) {
        const int tw = RectWidth(part), th = RectHeight(part);
        for (int x = 0; x < W; x += tw)
            for (int y = 0; y < H; y += th) {
                // The last tile in a row or column is cut to fit. For W = 250 and tiles 100 wide,
                // they start at 0, 100 and 200, and the last is 50 wide.
                const int cw = std::min(tw, W - x), ch = std::min(th, H - y);
                b.Canvas()->CopyRect(Rect(x, y, x + cw, y + ch), Picture->Canvas(),
                                     Rect(part.Left, part.Top, part.Left + cw, part.Top + ch));
            }
    }
    C->Draw(X, Y, &b);
}

// Chooses one of three painters: plain without a skin entry, the skin picture at its own height,
// or the skin picture stretched to the list's item height when FUseSkinItemHeight is off.
void TspSkinCustomListBox::PaintItem(TCanvas* C, int Index, TRect R, TOwnerDrawState State)
{
    GetSkinData();
    if (FIndex == -1)
        DrawDefaultItem(C, Index, R, State);
    else if (FUseSkinItemHeight)
        DrawSkinItem(C, Index, R, State);
    else
        DrawStretchItem(C, Index, R, State);
}

// Sets the name, style, height and character set. The colour depends on the item's state and is
// left to the caller, which has to set it after this call because Assign may replace it.
void TspSkinCustomListBox::applyItemFont(TCanvas* C, bool SkinFont)
{
    if (SkinFont) {
        if (FUseSkinFont) {
            C->Font()->SetName(FontName);
            C->Font()->SetStyle(FontStyle);
            C->Font()->SetHeight(FontHeight);
        } else {
            C->Font()->Assign(FDefaultFont);
        }
    } else {
        C->Font()->SetName(Font()->Name());
        C->Font()->SetStyle(Font()->Style());
        C->Font()->SetHeight(Font()->Height());
    }
    if (FSD && FSD->ResourceStrData())
        C->Font()->SetCharset(FSD->ResourceStrData()->CharSet());
    else
        C->Font()->SetCharset(FDefaultFont->Charset());
}

// Draws what lies on top of an item's background: the focus rectangle, the picture and the text.
// An OnDrawItem handler replaces all of it. SkinPainter is false for DrawDefaultItem, which draws
// the focus rectangle itself afterwards, so there it appears with a handler too.
void TspSkinCustomListBox::DrawItemContent(TCanvas* C, int Index, int ItemWidth, int ItemHeight, TRect TxtRect,
                                           TOwnerDrawState State, bool SkinPainter)
{
    // Text is drawn without a background of its own, so the item picture shows through.
    C->Brush()->SetStyle(bsClear);
    if (OnDrawItem) {
        OnDrawItem(C, Index, ItemWidth, ItemHeight, TxtRect, State);
        return;
    }
    if (SkinPainter && (State & odFocused) && FShowFocus)
        DrawDottedFocusRect(C, Rect(0, 0, ItemWidth, ItemHeight));
    int offset = 0;
    const int hx = ListBox->FHorizontalExtentValue;
    if (FImages) {
        // An index of 0 or more gives all items the same picture. A negative one numbers them by
        // item: -1 gives Index itself, and -3 gives item 4 the picture 4 + 3 - 1 = 6. The event
        // may then replace the result.
        int image = FImageIndex >= 0 ? FImageIndex : Index - FImageIndex - 1;
        if (OnGetItemImageIndex)
            OnGetItemImageIndex(this, Index, image);
        if (image >= 0 && image < FImages->Count())
            FImages->Draw(C, TxtRect.Left - hx, TxtRect.Top + RectHeight(TxtRect) / 2 - FImages->Height() / 2, image,
                          true);
        // The room is reserved even when the item has no valid picture, so the texts of all items
        // line up.
        offset = FImages->Width() + 2;
    }
    const String text = Items()->Strings(Index);
    if (FTabWidths->Count() > 0 && Columns() == 0)
        drawTabbedItemText(text, FTabWidths, offset, TxtRect, C);
    else
        DrawTextInRectOffset(C, text, TxtRect, offset - hx);
}

void TspSkinCustomListBox::DrawDefaultItem(TCanvas* C, int Index, TRect R, TOwnerDrawState State)
{
    if (Index < 0 || Index >= Items()->Count())
        return;
    const int w = RectWidth(R), h = RectHeight(R);
    if (w <= 0 || h <= 0)
        return;
    // The item is put together in a bitmap and copied over in one go, so its background is not
    // seen without its text. The skin painters do the same.
    TBitmap b(w, h);
    TCanvas* B = b.Canvas();
    B->Font()->SetName(Font()->Name());
    B->Font()->SetStyle(Font()->Style());
    B->Font()->SetHeight(Font()->Height());
    B->Brush()->SetStyle(bsSolid);
    if (State & odSelected) {
        B->Brush()->SetColor(clHighlight);
        B->Font()->SetColor(clHighlightText);
    } else {
        B->Brush()->SetColor(clWindow);
        B->Font()->SetColor(Font()->Color());
    }
    B->FillRect(Rect(0, 0, w, h));
    DrawItemContent(B, Index, w, h, Rect(2, 0, w - 2, h), State, false);
    if (State & odFocused)
        DrawDottedFocusRect(B, Rect(0, 0, w, h));
    C->Draw(R.Left, R.Top, &b);
}

void TspSkinCustomListBox::DrawSkinItem(TCanvas* C, int Index, TRect R, TOwnerDrawState State)
{
    if (Index < 0 || Index >= Items()->Count() || !Picture)
        return;
    // The height comes from the item picture and not from R. The two agree because ChangeSkinData
    // has given the list the picture's height.
    const int w = RectWidth(R), h = RectHeight(SItemRect);
    if (w <= 0 || h <= 0)
        return;
    TBitmap b;
    const bool focused = State & odFocused, selected = State & odSelected;
    TRect part = SItemRect;
    // StretchEffect is kept for items that are selected or focused. A normal item turns it off
    // below.
    bool stretch = StretchEffect;
    if (focused && selected)
        part = FocusItemRect;
    else if (selected)
        part = ActiveItemRect;
    else if (!focused)
        stretch = false;
    CreateHSkinStrip(ItemLeftOffset, ItemRightOffset, &b, Picture, part, w, h, stretch);
    TCanvas* B = b.Canvas();
    if (FUseSkinFont) {
        B->Font()->SetName(FontName);
        B->Font()->SetStyle(FontStyle);
        B->Font()->SetHeight(FontHeight);
        if (FSD && FSD->ResourceStrData())
            B->Font()->SetCharset(FSD->ResourceStrData()->CharSet());
        else
            B->Font()->SetCharset(FDefaultFont->Charset());
    } else {
        B->Font()->Assign(FDefaultFont);
    }
    B->Font()->SetColor(focused && selected ? FocusFontColor : selected ? ActiveFontColor : FontColor);
    TRect txt = ItemTextRect;
    // The text area grows with the item. With an item picture 100 wide, a text area ending at 95
    // and an item 180 wide, the text may run to 175.
    txt.Right += w - RectWidth(SItemRect);
    DrawItemContent(B, Index, b.Width(), b.Height(), txt, State, true);
    C->Draw(R.Left, R.Top, &b);
}

void TspSkinCustomListBox::DrawStretchItem(TCanvas* C, int Index, TRect R, TOwnerDrawState State)
{
    if (Index < 0 || Index >= Items()->Count() || !Picture)
        return;
    const int w = RectWidth(R), h = RectHeight(R);
    if (w <= 0 || h <= 0)
        return;
    TBitmap b(w, h);
    const bool focused = State & odFocused, selected = State & odSelected;
    // Here the focus alone is enough for the focused picture, whereas DrawSkinItem also asks for
    // the item to be selected.
    const TRect part = focused ? FocusItemRect : selected ? ActiveItemRect : SItemRect;
    const TRect corners = Rect(ItemTextRect.Left + 1, ItemTextRect.Top + 1, ItemTextRect.Right - 1,
                               ItemTextRect.Bottom - 1);
    CreateStretchSkinImage(&b, Picture, part, corners, true);
    TCanvas* B = b.Canvas();
    applyItemFont(B, true);
    B->Font()->SetColor(focused ? FocusFontColor : selected ? ActiveFontColor : FontColor);
    TRect txt = ItemTextRect;
    txt.Right += w - RectWidth(SItemRect);
    // The picture is stretched in both directions, so the text area grows in height as well as in
    // width.
    txt.Bottom += h - RectHeight(SItemRect);
    DrawItemContent(B, Index, w, RectHeight(SItemRect), txt, State, true);
    C->Draw(R.Left, R.Top, &b);
}

// ---- the frame, the caption and its buttons ----

TRect TspSkinCustomListBox::CorrectRect(TRect R) const
{
    // Moves a rectangle from its place in the skin to its place in the resized control, by the
    // corner it belongs to. With a skin of 100 by 100, a control of 150 by 130, LTPt.Y 20 and
    // RTPt.X 80, a button at 85 to 95 near the top moves to 135 to 145. A rectangle starting below
    // LTPt.Y counts as part of the bottom and also moves down by 30.
    const int dw = Width() - RectWidth(SkinRect), dh = Height() - RectHeight(SkinRect);
    if (R.Top <= LTPt.Y) {
        if (R.Left > RTPt.X)
            R = moved(R, dw, 0);
    } else {
        R = moved(R, 0, dh);
        if (R.Left > RBPt.X)
            R = moved(R, dw, 0);
    }
    return R;
}

void TspSkinCustomListBox::drawCaptionText(TCanvas* C, const TRect& R, bool Skin)
{
    if (Skin) {
        C->Font()->SetName(CaptionFontName);
        C->Font()->SetHeight(CaptionFontHeight);
        C->Font()->SetColor(CaptionFontColor);
        C->Font()->SetStyle(CaptionFontStyle);
    } else {
        C->Font()->Assign(FDefaultCaptionFont);
    }
    if (FSD && FSD->ResourceStrData())
        C->Font()->SetCharset(FSD->ResourceStrData()->CharSet());
    // The glyph's width is divided by this number just below, so 0 is replaced.
    if (FNumGlyphs == 0)
        FNumGlyphs = 1;
    const String text = Caption();
    // The glyph bitmap holds its frames side by side, so 32 pixels with 2 frames make a glyph 16
    // wide. Glyph, spacing and text are then aligned together as one block of width Wc.
    const int gw = FGlyph->Empty() ? 0 : FGlyph->Width() / FNumGlyphs;
    const int Wc = C->TextWidth(text) + (gw > 0 ? gw + FSpacing : 0);
    const int pad = Skin ? 2 : 0;
    int x = R.Left + pad;
    if (FAlignment == taRightJustify)
        x = R.Right - Wc - pad;
    else if (FAlignment == taCenter)
        x = R.Left + pad + RectWidth(R) / 2 - Wc / 2;
    const int y = Skin ? R.Top + RectHeight(R) / 2 - C->TextHeight(text) / 2
                       : (FDefaultCaptionHeight - 2) / 2 - C->TextHeight(text) / 2;
    int tx = x;
    if (gw > 0)
        tx += gw + FSpacing;
    C->Brush()->SetStyle(bsClear);
    C->TextRect(R, tx, y, text);
    // The second frame is used for a disabled control if there are exactly two. In other cases the
    // first frame is drawn.
    if (gw > 0)
        DrawGlyphFrame(C, x, R.Top + RectHeight(R) / 2 - FGlyph->Height() / 2 - 1, FGlyph, FNumGlyphs,
                       !Enabled() && FNumGlyphs == 2 ? 2 : 1);
}

void TspSkinCustomListBox::DrawButton(TCanvas* C, int i)
{
    // An empty rectangle marks a button that is not shown. A button held down while the pointer
    // has moved off it is drawn in its normal state, because both pictures for other states ask
    // for MouseIn.
    const TspRepeatButton& b = Buttons[i];
    if (empty(b.R))
        return;
    if (FIndex == -1) {
        DrawDefaultButtonFace(C, b.R, b.Down && b.MouseIn, b.MouseIn, false);
        if (i == 2)
            DrawCheckMark(C, b.R.Left + 4, b.R.Top + 4, clBlack);
        else
            DrawArrowImage(C, b.R, clBlack, i == 0 ? 3 : 4);
        return;
    }
    const TRect normal[3] = {UpButtonRect, DownButtonRect, CheckButtonRect};
    const TRect hot[3] = {ActiveUpButtonRect, ActiveDownButtonRect, ActiveCheckButtonRect};
    const TRect down[3] = {DownUpButtonRect, DownDownButtonRect, DownCheckButtonRect};
    TRect src;
    if (b.Down && b.MouseIn)
        src = down[i];
    else if (b.MouseIn)
        src = hot[i];
    // A state without a picture falls back to the normal button. The normal rectangle is relative
    // to the skin entry and needs SkinRect's corner added, while those for the other states are
    // used as picture coordinates directly.
    if (empty(src))
        src = moved(normal[i], SkinRect.Left, SkinRect.Top);
    if (Picture)
        C->CopyRect(b.R, Picture->Canvas(), src);
}

void TspSkinCustomListBox::DrawDefaultImage(TBitmap* B)
{
    TspSkinCustomControl::DrawDefaultImage(B);
    TCanvas* C = B->Canvas();
    const int W = Width();
    const bool buttons = FCaptionMode && FShowCaptionButtons;
    if (buttons) {
        // The buttons are squares of at most 17 pixels, laid out from the right. With a caption
        // height of 20 and W = 120 they cover 101 to 118, 84 to 101 and 67 to 84, and the caption
        // text ends at 120 - 3 * 17 - 3 = 66.
        const int a = std::min(17, FDefaultCaptionHeight - 3);
        Buttons[0].R = Rect(W - a - 2, 2, W - 2, a + 1);
        Buttons[1].R = Rect(Buttons[0].R.Left - a, 2, Buttons[0].R.Left, a + 1);
        Buttons[2].R = Rect(Buttons[1].R.Left - a, 2, Buttons[1].R.Left, a + 1);
    } else {
        // Painting also sets the button rectangles, so they are emptied here when the buttons are
        // off and DrawButton skips them.
        for (TspRepeatButton& b : Buttons)
            b.R = TRect();
    }
    C->Brush()->SetColor(clBtnShadow);
    C->FrameRect(Rect(0, 0, W, Height()));
    if (!FCaptionMode)
        return;
    const int a = std::min(17, FDefaultCaptionHeight - 3);
    const TRect cr = buttons ? Rect(3, 2, W - 3 * a - 3, FDefaultCaptionHeight - 2)
                             : Rect(3, 2, W - 2, FDefaultCaptionHeight - 2);
    drawCaptionText(C, cr, false);
    C->Pen()->SetColor(clBtnShadow);
    C->MoveTo(1, FDefaultCaptionHeight - 1);
    C->LineTo(W - 1, FDefaultCaptionHeight - 1);
    if (buttons)
        for (int i = 0; i < 3; ++i)
            DrawButton(C, i);
}

void TspSkinCustomListBox::DrawSkinImage(TBitmap* B)
{
    TspSkinCustomControl::DrawSkinImage(B);
    const int dw = Width() - RectWidth(SkinRect), dh = Height() - RectHeight(SkinRect);
    TCanvas* C = B->Canvas();
    // The skin's frame picture contains the buttons, so when they are turned off they have to be
    // covered: with the entry's own picture for this if it has one, otherwise with a piece of the
    // caption bar stretched over them.
    if (!FShowCaptionButtons && !empty(UpButtonRect)) {
        if (!empty(DisabledButtonsRect) && Picture) {
            C->CopyRect(moved(ButtonsArea, dw, 0), Picture->Canvas(), DisabledButtonsRect);
        } else {
            const TRect from = SpPicturePart(Rect(NewLTPoint.X, 0, NewRTPoint.X, NewClRect.Top - 1), B);
            // The cover reaches to the right edge of the up button in the resized control. With a
            // skin 100 wide, the button ending at 95 and a control 150 wide, that is 150 - 5 =
            // 145.
            const TRect to = Rect(NewLTPoint.X, 0, Width() - (RectWidth(SkinRect) - UpButtonRect.Right),
                                  NewClRect.Top - 1);
            if (!empty(from) && !empty(to)) {
                // The strip is copied out first because source and target overlap on the same
                // canvas.
                TBitmap strip(RectWidth(from), RectHeight(from));
                strip.Canvas()->CopyRect(Rect(0, 0, strip.Width(), strip.Height()), C, from);
                C->StretchDraw(to, &strip);
            }
        }
    }
    NewClRect = ClRect;
    NewClRect.Right += dw;
    NewClRect.Bottom += dh;
    if (FCaptionMode) {
        NewCaptionRect = CaptionRect;
        if (FShowCaptionButtons) {
            // The caption grows with the control if it reaches the right corner part of the skin.
            // One that ends before it keeps its width.
            if (CaptionRect.Right >= RTPt.X)
                NewCaptionRect.Right += dw;
            Buttons[0].R = CorrectRect(UpButtonRect);
            Buttons[1].R = CorrectRect(DownButtonRect);
            Buttons[2].R = CorrectRect(CheckButtonRect);
        } else {
            // Without buttons the caption may use their room, with the same margin on the right as
            // on the left.
            NewCaptionRect.Right = Width() - CaptionRect.Left;
            for (TspRepeatButton& b : Buttons)
                b.R = TRect();
        }
    }
    if (!empty(CaptionRect))
        drawCaptionText(C, NewCaptionRect, true);
    if (FShowCaptionButtons)
        for (int i = 0; i < 3; ++i)
            DrawButton(C, i);
}

void TspSkinCustomListBox::TestActive(int X, int Y)
{
    // A skin entry with neither an up nor a down button has nothing to track.
    if (FIndex != -1 && empty(UpButtonRect) && empty(DownButtonRect))
        return;
    FTracker.Track(X, Y);
}

void TspSkinCustomListBox::ButtonUp(int i)
{
    const TNotifyEvent& handler = i == 0 ? OnUpButtonClick : i == 1 ? OnDownButtonClick : OnCheckButtonClick;
    // An assigned handler takes the place of the button's built-in action.
    if (Buttons[i].MouseIn && handler) {
        handler(this);
        return;
    }
    if (i == 0) {
        if (ItemIndex() > 0)
            SetItemIndex(ItemIndex() - 1);
    } else if (i == 1) {
        // The steps stop at the first and last item. With 5 items the down button does nothing at
        // index 4, and with nothing selected it goes from -1 to 0.
        if (ItemIndex() < Items()->Count() - 1)
            SetItemIndex(ItemIndex() + 1);
    } else {
        ListBoxClick();
        // The base method is called directly, because TspListBox::Click would report
        // OnListBoxClick a second time.
        ListBox->TListBox::Click();
    }
}

void TspSkinCustomListBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (FCaptionMode && FShowCaptionButtons) {
        // The tracker is brought up to the point of the press first, so that ActiveButton is the
        // button under the pointer now and not at the last move.
        TestActive(X, Y);
        if (const int i = FTracker.ActiveButton; i != -1) {
            // With its handler assigned a button does not repeat; the check button never does.
            const TNotifyEvent& handler = i == 0 ? OnUpButtonClick : i == 1 ? OnDownButtonClick : OnCheckButtonClick;
            FTracker.Press(i, !handler && i != 2);
        }
    }
    TspSkinCustomControl::MouseDown(Button, Shift, X, Y);
}

void TspSkinCustomListBox::MouseMove(TShiftState Shift, int X, int Y)
{
    TspSkinCustomControl::MouseMove(Shift, X, Y);
    if (FCaptionMode && FShowCaptionButtons)
        TestActive(X, Y);
}

void TspSkinCustomListBox::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (FTracker.CaptureButton != -1) {
        // Tracking the release point first lets ButtonUp see whether the pointer is still on the
        // button.
        TestActive(X, Y);
        if (const int i = FTracker.Release(); i != -1)
            ButtonUp(i);
    }
    TspSkinCustomControl::MouseUp(Button, Shift, X, Y);
}

void TspSkinCustomListBox::TextChanged()
{
    if (FCaptionMode)
        Repaint();
}

void TspSkinCustomListBox::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_SIZE:
        TspSkinCustomControl::WndProc(m);
        // The layout gives the list its new size first, since UpDateScrollBar works out the page
        // from the list's height and width.
        CalcRects();
        UpDateScrollBar();
        if (ScrollBar)
            ScrollBar->Repaint();
        return;
    case WM_TIMER:
        TspSkinCustomControl::WndProc(m);
        // Other timers end here. Timer 1 repeats a held up or down button, one item for each tick
        // that names the button, and stops at the ends of the list.
        if (m.WParam != 1)
            return;
        if (const int i = FTracker.Tick(); i == 0 && ItemIndex() >= 1)
            SetItemIndex(ItemIndex() - 1);
        else if (i == 1 && ItemIndex() < Items()->Count() - 1)
            SetItemIndex(ItemIndex() + 1);
        return;
    case CM_MOUSEENTER:
        TspSkinCustomControl::WndProc(m);
        if (FCaptionMode && FShowCaptionButtons)
            TestActive(-1, -1);
        return;
    case CM_MOUSELEAVE:
        TspSkinCustomControl::WndProc(m);
        FTracker.MouseLeft();
        return;
    default:
        TspSkinCustomControl::WndProc(m);
    }
}

// ---- the inner list's input, reported as this control's ----

void TspSkinCustomListBox::ListBoxMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    // The events in this section give this control as the sender and not the inner list. The
    // coordinates are passed on unchanged, so they are relative to the inner list.
    if (OnListBoxMouseDown)
        OnListBoxMouseDown(this, Button, Shift, X, Y);
}

void TspSkinCustomListBox::ListBoxMouseMove(TShiftState Shift, int X, int Y)
{
    if (OnListBoxMouseMove)
        OnListBoxMouseMove(this, Shift, X, Y);
}

void TspSkinCustomListBox::ListBoxMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (OnListBoxMouseUp)
        OnListBoxMouseUp(this, Button, Shift, X, Y);
}

void TspSkinCustomListBox::ListBoxClick()
{
    if (OnListBoxClick)
        OnListBoxClick(this);
}

void TspSkinCustomListBox::ListBoxDblClick()
{
    if (OnListBoxDblClick)
        OnListBoxDblClick(this);
}

void TspSkinCustomListBox::ListBoxKeyDown(int& Key, TShiftState Shift)
{
    if (OnListBoxKeyDown)
        OnListBoxKeyDown(this, Key, Shift);
}

void TspSkinCustomListBox::ListBoxKeyUp(int& Key, TShiftState Shift)
{
    if (OnListBoxKeyUp)
        OnListBoxKeyUp(this, Key, Shift);
}

void TspSkinCustomListBox::ListBoxKeyPress(QChar& Key)
{
    // A handler that sets Key to a null character also keeps the key out of the type-ahead search
    // in TspListBox::KeyPress.
    if (OnListBoxKeyPress)
        OnListBoxKeyPress(this, Key);
}

void TspSkinCustomListBox::ListBoxWProc(TMessage& Message, bool& Handled)
{
    (void)Message;
    // True tells TspListBox::WndProc to go on with the message. Left at false, the list would
    // neither paint nor react to input.
    Handled = true;
}
