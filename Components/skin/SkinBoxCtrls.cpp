/*
 * Implements a skinned combo box and the floating list it drops. The box keeps its text, an
 * optional editor for the editable style and the popup list, whose ItemIndex is the shared
 * selection; FOldItemIndex holds the entry to return to when the list closes without a pick.
 * DropDown sizes, places and shows the list, and CloseUp hides it and either commits or restores
 * the selection. Mouse, wheel and key input reaches these two through the box, the editor's
 * replaced window procedure or the list's own hooks. Event handlers may free the box, so several
 * paths hold a QPointer to it and test it before going on. Painting lays the rectangles out again
 * first, then picks plain or skinned drawing by FIndex, where -1 means no skin entry.
 */
#include "Components/skin/SkinBoxCtrls.h"

#include "Components/skin/SkinScrollBar.h"
#include "Components/skin/spLayer.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/ImgList.h"
#include "platform/gui/core/WinApi.h"
#include <QFontMetrics>
#include <QPointer>

namespace {
bool empty(const TRect& R) { return IsNullRect(R); }
void OffsetRect(TRect& R, int dx, int dy)
{
    R.Left += dx;
    R.Right += dx;
    R.Top += dy;
    R.Bottom += dy;
}
// Negative amounts shrink the rectangle: with -1, -1 the rectangle (4, 4, 20, 20) becomes (5, 5,
// 19, 19).
void InflateRect(TRect& R, int dx, int dy)
{
    R.Left -= dx;
    R.Right += dx;
    R.Top -= dy;
    R.Bottom += dy;
}
TPoint cursorPos()
{
    TPoint p;
    GetCursorPos(p);
    return p;
}
// The fade's tick: one step whenever more than 5 ms have passed.
constexpr Cardinal kFadeInterval = 6;
constexpr UINT kSaveBits = 0x0800;
// Left and top belong to the rectangle, right and bottom do not: in (0, 0, 10, 10) the point (9,
// 9) is inside and (10, 9) is outside.
bool PtInRect(const TRect& R, TPoint P) { return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom; }
// The box's WndProc compares WM_TIMER's WParam with this id, so a timer with another id does not
// scroll the list.
constexpr UINT_PTR kScrollTimer = 1;
constexpr int kScrollInterval = 25;
}  // namespace

// ---- TspPopupListBox ----

TspPopupListBox::TspPopupListBox(TComponent* AOwner) : TspSkinListBox(AOwner)
{
    FControlStyle |= csAcceptsControls | csNoDesignVisible | csReplicatable;
    SetVisible(false);
    // The inner list stays out of the Tab order; the keys are handled by the box or its editor,
    // which move the list's index from there.
    ListBox->SetTabStop(false);
    // A click on the check button counts as a pick: the list closes and the current entry is
    // committed.
    OnCheckButtonClick = [this](TObject*) {
        if (TspSkinCustomComboBox* cb = combo())
            cb->CloseUp(true);
    };
}

TspPopupListBox::~TspPopupListBox() { FFadeTimer.Stop(); }

// The combo box is found through the component owner. The result is null when the list belongs to
// something else, so callers test it before use.
TspSkinCustomComboBox* TspPopupListBox::combo() const { return dynamic_cast<TspSkinCustomComboBox*>(Owner()); }

// The list has the box as its parent but must reach beyond the box's edges, so the style is
// replaced with a popup's instead of being added to. The tool window style keeps it off the task
// bar.
void TspPopupListBox::CreateParams(TCreateParams& Params)
{
    TspSkinListBox::CreateParams(Params);
    Params.Style = WS_POPUP | WS_CLIPCHILDREN;
    Params.ExStyle = WS_EX_TOOLWINDOW;
    Params.WindowClassStyle |= kSaveBits;
    if (IsXPOrLater())
        Params.WindowClassStyle |= CS_DROPSHADOW;
}

// Refusing activation keeps the focus where it is when the list is clicked. If the popup took the
// focus, the box or its editor would get WM_KILLFOCUS and close the list before the click could
// pick anything.
void TspPopupListBox::WndProc(TMessage& Message)
{
    if (Message.Msg == WM_MOUSEACTIVATE) {
        Message.Result = MA_NOACTIVATE;
        return;
    }
    TspSkinListBox::WndProc(Message);
}

// FAlpha is recorded even without a window, since fadeStep computes the next value from it.
void TspPopupListBox::applyAlpha(int A)
{
    FAlpha = A;
    if (HandleAllocated())
        SetWindowAlpha(Handle(), A);
}

// Places the list at the screen point Origin and shows it without activating it. The alpha is
// settled before the window appears, so a list that fades in starts out transparent instead of
// flashing up first.
void TspPopupListBox::Show(TPoint Origin)
{
    TspSkinCustomComboBox* cb = combo();
    HWND h = Handle();
    FFadeTimer.Stop();
    bool fade = false;
    if (IsW2KOrLater() && cb) {
        const bool blend = cb->FListBoxAlphaBlend;
        const auto ex = GetWindowLong(h, GWL_EXSTYLE);
        // The layered style is changed only when blending was switched on or off since the last
        // call; FOldAlphaBlend remembers the state the window has.
        if (blend && !FOldAlphaBlend)
            SetWindowLong(h, GWL_EXSTYLE, ex | WS_EX_LAYERED);
        else if (!blend && FOldAlphaBlend) {
            SetWindowLong(h, GWL_EXSTYLE, ex & ~WS_EX_LAYERED);
            FAlpha = 255;
        }
        FOldAlphaBlend = blend;
        const int value = cb->FListBoxAlphaBlendValue;
        if (blend && FOldAlphaBlendValue != value) {
            if (cb->FListBoxAlphaBlendAnimation) {
                applyAlpha(0);
                FOldAlphaBlendValue = 0;
            } else {
                applyAlpha(value);
                FOldAlphaBlendValue = value;
            }
        }
        fade = blend && cb->FListBoxAlphaBlendAnimation;
        // The fade takes about 15 steps. A value of 200 gives a step of 13, so 15 ticks reach 195
        // and the 16th is cut to 200; a value of 10 would give 0, which the lower bound raises to
        // 1 so that the fade still ends.
        if (fade) {
            FFadeTarget = value;
            FFadeStep = std::max(1, value / 15);
            applyAlpha(0);
        }
    }
    SetBounds(Origin.X, Origin.Y, Width(), Height());
    // SWP_NOACTIVATE leaves the focus with the box or editor, and SWP_NOSIZE keeps the size that
    // DropDown has set.
    SetWindowPos(h, HWND_TOP, Origin.X, Origin.Y, 0, 0, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOSIZE);
    SetVisible(true);
    // The fade runs from a timer of the list's own: closing the list stops it and freeing the list
    // (or its combo box) takes it away, so no step ever reaches a list that is gone.
    if (fade)
        FFadeTimer.Start(kFadeInterval, [this] { fadeStep(); });
}

// Adds one step, capped at the target, and stops the timer on reaching it. FOldAlphaBlendValue
// follows the alpha really reached, so after a fade cut short by Hide the next Show sees a
// difference from the wanted value and sets the alpha anew.
void TspPopupListBox::fadeStep()
{
    const int a = std::min(FAlpha + FFadeStep, FFadeTarget);
    applyAlpha(a);
    FOldAlphaBlendValue = a;
    if (a >= FFadeTarget)
        FFadeTimer.Stop();
}

// The timer stops first, so no fade step falls on a hidden list. The window keeps its place, size
// and stacking order; only its visibility changes.
void TspPopupListBox::Hide()
{
    FFadeTimer.Stop();
    if (HandleAllocated())
        SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    SetVisible(false);
}

// Watches the inner list's messages for the box. A left press starts a drag in the box, and a left
// release ends it. Handled goes false for mouse activation and for the button messages listed
// here; it stays true for other messages and when there is no combo box.
void TspPopupListBox::ListBoxWProc(TMessage& Message, bool& Handled)
{
    Handled = true;
    TspSkinCustomComboBox* cb = combo();
    if (!cb)
        return;
    switch (Message.Msg) {
    case WM_MOUSEACTIVATE:
        Message.Result = MA_NOACTIVATE;
        Handled = false;
        return;
    case WM_LBUTTONDOWN:
        cb->ListBoxLeftDown();
        Handled = false;
        return;
    case WM_LBUTTONUP:
        // The window system may hand the release to the list that saw the press: it ends the
        // box's press all the same.
        if (cb->FLBDown) {
            // The point arrives in the inner list's coordinates and goes by way of the screen into
            // the box's, because MouseUp takes box coordinates and converts them back to test
            // whether the pointer is over the list.
            const TPoint p = cb->ScreenToClient(ListBox->ClientToScreen(Point(XFromLParam(Message.LParam), YFromLParam(Message.LParam))));
            cb->Perform(WM_LBUTTONUP, 0, MakeLParam(p.X, p.Y));
        }
        Handled = false;
        return;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        Handled = false;
        return;
    default:
        return;
    }
}

// The base class sees the move first; then the box lets the selection follow the pointer.
void TspPopupListBox::ListBoxMouseMove(TShiftState Shift, int X, int Y)
{
    TspSkinListBox::ListBoxMouseMove(Shift, X, Y);
    if (TspSkinCustomComboBox* cb = combo())
        cb->PopupMouseMove(X, Y);
}

// ---- TspSkinCustomComboBox ----

TspSkinCustomComboBox::TspSkinCustomComboBox(TComponent* AOwner)
    : TspSkinCustomControl(AOwner), FListBox(nullptr)
{
    // The style set is assigned whole, so flags the base class may have set do not carry over
    // unless they are named here.
    FControlStyle = csAcceptsControls | csCaptureMouse | csOpaque | csDoubleClicks;
    SetTabStop(true);
    Font()->SetName(QStringLiteral("Arial"));
    Font()->SetHeight(14);
    Font()->SetColor(clWindowText);
    Font()->SetStyle(0);
    FSkinDataName = QStringLiteral("combobox");
    // The size goes straight into the fields, without a bounds change, so the rectangles are laid
    // out by the CalcRects call at the end, once the list exists.
    FWidth = 120;
    FHeight = 20;
    FListBox = new TspPopupListBox(this);
    // A floating window parented by the box: a press in it reaches the form as a press on one of
    // the box's own parts, which leaves the list open.
    FListBox->SetParent(this);
    CalcRects();
}

TspSkinCustomComboBox::~TspSkinCustomComboBox()
{
    // The timer belongs to the box's window and is removed before the parts that its tick would
    // touch.
    StopScrollTimer();
    // Each part is forgotten before it goes: freeing it notifies this box (Notification), which
    // must not read a part that is half gone.
    TspCustomEdit* edit = FEdit;
    FEdit = nullptr;
    delete edit;
    TspPopupListBox* list = FListBox;
    FListBox = nullptr;
    delete list;
}

// Copies the skin entry's values into the box. Without an entry, or when the entry is of another
// type, the earlier values stay as they are.
void TspSkinCustomComboBox::GetSkinData()
{
    TspSkinCustomControl::GetSkinData();
    if (FIndex == -1)
        return;
    auto* r = dynamic_cast<TspDataSkinComboBox*>(FSD->CtrlList.at(FIndex));
    if (!r)
        return;
    ActiveSkinRect = r->ActiveSkinRect;
    ActiveFontColor = r->ActiveFontColor;
    FontName = r->FontName;
    FontStyle = r->FontStyle;
    FontHeight = r->FontHeight;
    SItemRect = r->SItemRect;
    // A skin without a picture for the focused item uses the plain item picture, so the drawing
    // code can take FocusItemRect without a test of its own.
    FocusItemRect = empty(r->FocusItemRect) ? r->SItemRect : r->FocusItemRect;
    ActiveItemRect = r->ActiveItemRect;
    ItemLeftOffset = r->ItemLeftOffset;
    ItemRightOffset = r->ItemRightOffset;
    ItemTextRect = r->ItemTextRect;
    FontColor = r->FontColor;
    FocusFontColor = r->FocusFontColor;
    SkButtonRect = r->ButtonRect;
    ActiveButtonRect = r->ActiveButtonRect;
    DownButtonRect = r->DownButtonRect;
    UnEnabledButtonRect = r->UnEnabledButtonRect;
    ListBoxName = r->ListBoxName;
    ItemStretchEffect = r->ItemStretchEffect;
    FocusItemStretchEffect = r->FocusItemStretchEffect;
    ShowFocus = r->ShowFocus;
}

// The skin's string data decides the charset when there is any, otherwise the default font does.
// EditWndProc also reads this to choose how a key release is treated.
int TspSkinCustomComboBox::ComboCharset() const
{
    if (FSD && FSD->ResourceStrData())
        return FSD->ResourceStrData()->CharSet();
    return FDefaultFont->Charset();
}

// The colour comes from the skin's "edit" entry. With no skin, no such entry or an entry of
// another type it is the system's grey text colour.
TColor TspSkinCustomComboBox::GetDisabledFontColor() const
{
    if (FIndex != -1 && FSD) {
        const int i = FSD->GetControlIndex(QStringLiteral("edit"));
        if (i >= 0)
            if (auto* e = dynamic_cast<TspDataSkinEditControl*>(FSD->CtrlList.at(i)))
                return e->DisabledFontColor;
    }
    return clGrayText;
}

// Lays out the button, the item area and the editor from the current size. Painting calls it
// before each image, so a change that only repaints still gets fresh rectangles.
void TspSkinCustomComboBox::CalcRects()
{
    const int W = Width(), H = Height();
    if (FIndex == -1 || FToolButtonStyle) {
        // Without a skin the button is 17 wide inside a 2 pixel border. A box of 120 by 20 gets
        // the button (101, 2, 118, 18) and the item area (2, 2, 100, 18).
        Button.R = Rect(W - 19, 2, W - 2, H - 2);
        CBItem.R = Rect(2, 2, Button.R.Left - 1, H - 2);
    } else {
        // How much wider the box is than its picture: a box of 150 on a picture of 100 gives 50.
        // The item area grows by that much, and a button that passes the test below moves right by
        // it.
        const int dw = W - RectWidth(SkinRect);
        Button.R = SkButtonRect;
        if (SkButtonRect.Left >= RectWidth(SkinRect) - RTPt.X)
            OffsetRect(Button.R, dw, 0);
        CBItem.R = ClRect;
        CBItem.R.Right += dw;
        if (!FUseSkinSize) {
            const int dh = H - RectHeight(SkinRect);
            CBItem.R.Bottom += dh;
            Button.R.Bottom += dh;
        }
    }
    if (FEdit) {
        // The editor is one text line high and centred in the item area. With an area from 2 to 18
        // and a line height of 14 its top is 2 + 8 - 7 = 3.
        const int eh = QFontMetrics(FEdit->Font()->ToQFont()).height();
        FEdit->SetBounds(CBItem.R.Left, CBItem.R.Top + RectHeight(CBItem.R) / 2 - eh / 2, RectWidth(CBItem.R), eh);
    }
}

void TspSkinCustomComboBox::BoundsChanged()
{
    TspSkinCustomControl::BoundsChanged();
    // FListBox is null before the constructor has made the list and again while the destructor
    // frees it; no layout is done then.
    if (FListBox)
        CalcRects();
}

// With FUseSkinSize off the base class still runs, but on copies, so the caller's width and height
// come back unchanged.
void TspSkinCustomComboBox::CalcSkinSize(int& AWidth, int& AHeight)
{
    if (FUseSkinSize) {
        TspSkinCustomControl::CalcSkinSize(AWidth, AHeight);
        return;
    }
    // Only the geometry follows the width; the requested size stays.
    int w = AWidth, h = AHeight;
    TspSkinCustomControl::CalcSkinSize(w, h);
}

void TspSkinCustomComboBox::UpdateSkinRegion()
{
    if (FUseSkinSize)
        TspSkinCustomControl::UpdateSkinRegion();
}

// Drops the list's reference to an image list that is being freed. FListBox is tested because this
// also runs while the destructor takes the parts down.
void TspSkinCustomComboBox::Notification(TComponent* AComponent, TOperation Operation)
{
    TspSkinCustomControl::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && FListBox && AComponent == FListBox->Images())
        FListBox->SetImages(nullptr);
}

void TspSkinCustomComboBox::DefaultFontChanged()
{
    Font()->Assign(FDefaultFont);
    if (FEdit && FIndex == -1)
        applyEditFont();
}

void TspSkinCustomComboBox::setEditColor(TColor C)
{
    if (FEdit)
        FEdit->Font()->SetColor(C);
}

void TspSkinCustomComboBox::applyItemFont(TCanvas* C) const
{
    if (FUseSkinFont) {
        C->Font()->SetName(FontName);
        C->Font()->SetStyle(FontStyle);
        C->Font()->SetHeight(FontHeight);
    } else {
        C->Font()->Assign(FDefaultFont);
    }
    C->Font()->SetCharset(ComboCharset());
}

// The hot look holds while the pointer is over the box or the focus is in the box or in its
// editor, since with an editor the box itself does not keep the focus.
bool TspSkinCustomComboBox::HotLook() const
{
    return FMouseIn || const_cast<TspSkinCustomComboBox*>(this)->Focused() || (FEdit && FEdit->Focused());
}

// Later settings override earlier ones: first the skin's or the default font, then the active
// colour for a focused or hovered editor, and last the disabled colour, which wins over both.
void TspSkinCustomComboBox::applyEditFont()
{
    if (!FEdit)
        return;
    TFont* f = FEdit->Font();
    if (FIndex != -1 && FUseSkinFont) {
        f->SetStyle(FontStyle);
        f->SetHeight(FontHeight);
        f->SetName(FontName);
        f->SetColor(FontColor);
    } else {
        f->SetName(FDefaultFont->Name());
        f->SetStyle(FDefaultFont->Style());
        f->SetHeight(FDefaultFont->Height());
        f->SetColor(FIndex != -1 ? FontColor : FDefaultFont->Color());
    }
    if (FIndex != -1 && !IsNullRect(ActiveSkinRect) && (FEdit->Focused() || FMouseIn))
        f->SetColor(ActiveFontColor);
    f->SetCharset(ComboCharset());
    if (!Enabled())
        f->SetColor(GetDisabledFontColor());
}

// Applies a changed skin to the box, the editor and the list. FIndex decides which fonts and names
// are used, so the base class runs first.
void TspSkinCustomComboBox::ChangeSkinData()
{
    TspSkinCustomControl::ChangeSkinData();
    CalcRects();
    if (FEdit) {
        applyEditFont();
        FEdit->SetEditTransparent(FIndex != -1);
    }
    Repaint();
    // Without a skin entry for the box the list gets an empty skin name too, so box and list
    // change between the plain and the skinned look together.
    FListBox->SetSkinDataName(FIndex != -1 ? ListBoxName : String());
    FListBox->SetSkinData(FSD);
    FListBox->UpDateScrollBar();
    CalcRects();
    // A box with an editor takes the size the skin asks for. With FUseSkinSize off CalcSkinSize
    // returns the size it was given, so nothing is resized.
    if (FEdit && FIndex != -1) {
        int w = Width(), h = Height();
        CalcSkinSize(w, h);
        if (w != Width() || h != Height())
            SetBounds(Left(), Top(), w, h);
    }
}

// With a skin the editor is transparent and shows the box's picture behind it, so it has to be
// redrawn whenever the box is.
void TspSkinCustomComboBox::Invalidate()
{
    TspSkinCustomControl::Invalidate();
    if (FEdit && FIndex != -1)
        FEdit->Invalidate();
}

// Switching this on removes the editor through SetStyle and leaves the skin's fixed size.
// Switching it off changes neither of them back.
void TspSkinCustomComboBox::SetToolButtonStyle(bool v)
{
    if (v == FToolButtonStyle)
        return;
    FToolButtonStyle = v;
    if (v) {
        SetStyle(spcbFixedStyle);
        FUseSkinSize = false;
    }
    Repaint();
}

void TspSkinCustomComboBox::SetCharCase(TEditCharCase v)
{
    FCharCase = v;
    if (FEdit)
        FEdit->SetCharCase(v);
}

void TspSkinCustomComboBox::SetHideSelection(bool v)
{
    FHideSelection = v;
    if (FEdit)
        FEdit->SetHideSelection(v);
}

// The colour shows only without a skin, so with one it is stored and nothing is repainted.
void TspSkinCustomComboBox::SetDefaultColor(TColor v)
{
    FDefaultColor = v;
    if (FIndex == -1) {
        Invalidate();
        if (FEdit)
            FEdit->SetColor(v);
    }
}

void TspSkinCustomComboBox::SetImages(TCustomImageList* v)
{
    FListBox->SetImages(v);
    Repaint();
}

void TspSkinCustomComboBox::SetImageIndex(int v)
{
    FListBox->SetImageIndex(v);
    Repaint();
}

int TspSkinCustomComboBox::SelStart() const { return FEdit ? FEdit->SelStart() : 0; }
void TspSkinCustomComboBox::SetSelStart(int v)
{
    if (FEdit)
        FEdit->SetSelStart(v);
}
int TspSkinCustomComboBox::SelLength() const { return FEdit ? FEdit->SelLength() : 0; }
void TspSkinCustomComboBox::SetSelLength(int v)
{
    if (FEdit)
        FEdit->SetSelLength(v);
}

// ---- style and editor ----

void TspSkinCustomComboBox::SetStyle(TspSkinCustomComboBoxStyle v)
{
    // Creates the editor for the editable style and removes it for the others. Asking for the
    // editable style again keeps the existing editor with its text and selection.
    FStyle = v;
    if (v == spcbEditStyle) {
        if (!FEdit) {
            CreateEditor();
            // Box and editor share one stop in the Tab order: the editor takes it over from the
            // box, or has none if the box had none.
            if (TabStop()) {
                SetTabStop(false);
                FEdit->SetTabStop(true);
            } else {
                FEdit->SetTabStop(false);
            }
            // The new editor starts with the box's text, and if the box had the focus it passes to
            // the editor, which handles the typing from now on.
            FEdit->SetText(Text());
            if (Focused())
                FEdit->SetFocus();
        }
    } else if (FEdit) {
        FEdit->SetVisible(false);
        // The tab stop goes back to the box with its editor.
        if (FEdit->TabStop())
            SetTabStop(true);
        // FEdit is cleared before the delete, so the tests of FEdit in this class answer no while
        // the editor is going away.
        TspCustomEdit* e = FEdit;
        FEdit = nullptr;
        delete e;
    }
    CalcRects();
    Repaint();
}

void TspSkinCustomComboBox::CreateEditor()
{
    // The editor is owned and parented by the box. The handlers below capture the box, which holds
    // because the destructor deletes the editor first.
    auto* e = new TspCustomEdit(this);
    e->SetParent(this);
    e->SetColor(FDefaultColor);
    e->SetAutoSize(false);
    e->SetHideSelection(FHideSelection);
    e->SetVisible(true);
    FEdit = e;
    // The original window procedure is saved before it is replaced. EditWndProc sees each message
    // first and hands on what it does not use through the saved one; saved afterwards, it would be
    // calling itself.
    FEditWindowProc = e->WindowProc();
    e->SetWindowProc([this](TMessage& m) { EditWndProc(m); });
    e->OnEditCancelMode = [this](TControl* C) { EditCancelMode(C); };
    e->OnChange = [this](TObject*) { EditChange(); };
    // The editor's key events are passed on as the box's own, with the box as sender. Key goes by
    // reference, so a handler can change it or clear it.
    e->OnKeyDown = [this](TObject*, int& Key, TShiftState Shift) {
        if (OnKeyDown)
            OnKeyDown(this, Key, Shift);
    };
    e->OnKeyPress = [this](TObject*, QChar& Key) {
        if (OnKeyPress)
            OnKeyPress(this, Key);
    };
    e->OnKeyUp = [this](TObject*, int& Key, TShiftState Shift) {
        if (OnKeyUp)
            OnKeyUp(this, Key, Shift);
    };
    e->SetCharCase(FCharCase);
    // Focus lives on the editor: the box's enter and exit events follow it.
    e->OnEnter = [this](TObject*) {
        if (OnEnter)
            OnEnter(this);
    };
    e->OnExit = [this](TObject*) {
        if (OnExit)
            OnExit(this);
    };
    if (FIndex == -1) {
        e->Font()->SetName(Font()->Name());
        e->Font()->SetStyle(Font()->Style());
        e->Font()->SetColor(Font()->Color());
        e->Font()->SetHeight(Font()->Height());
    } else {
        e->Font()->SetStyle(FontStyle);
        e->Font()->SetColor(FontColor);
        e->Font()->SetHeight(FontHeight);
        e->Font()->SetName(FontName);
    }
    e->SetEditTransparent(FIndex != -1);
    CalcRects();
}

// Tells whether a control is the box, the list or a part of the list. C is compared and not
// followed, so a pointer to any control will do, but FListBox must exist.
bool TspSkinCustomComboBox::IsOwnPart(TControl* C) const
{
    // A list without scroll bars has null parts; a null control is none of them.
    return C && (C == this || C == FListBox || C == FListBox->ListBox || C == FListBox->VBar() || C == FListBox->HBar());
}

// A press outside the box and its list closes the list without a pick; a null control counts as
// outside.
void TspSkinCustomComboBox::EditCancelMode(TControl* C)
{
    if (!IsOwnPart(C))
        CloseUp(false);
}

void TspSkinCustomComboBox::EditChange()
{
    // While FromEdit is set, TextChanged does not write the text back into the editor, which would
    // disturb the typing, and it calls Change instead.
    FromEdit = true;
    const String t = FEdit->Text();
    if (!t.isEmpty()) {
        String s = t;
        // Looks for the first entry that begins with the typed text. With completion on the entry
        // is selected, otherwise it is only scrolled to the top; without a match the list stays as
        // it was.
        const int i = int(FListBox->ListBox->Perform(LB_FINDSTRING, WPARAM(-1), LPARAM(&s)));
        if (i >= 0) {
            if (FAutoComplete)
                FListBox->ListBox->Perform(LB_SETCURSEL, WPARAM(i), 0);
            else
                FListBox->ListBox->Perform(LB_SETTOPINDEX, WPARAM(i), 0);
        }
    }
    SetText(t);
    FromEdit = false;
}

// Fills the rest of the first matching entry into the editor and selects the added part, so that
// the next typed character replaces it.
void TspSkinCustomComboBox::AutoCompleteEdit()
{
    const Cardinal now = GetTickCount();
    // Less than 200 ms after the last completion or search nothing is done, and the time is not
    // renewed, so quick typing does not push the next completion further off. The difference of
    // unsigned tick counts also holds when the counter wraps.
    if (now - FLastTime < 200)
        return;
    FLastTime = now;
    String s = Text();
    if (s.isEmpty())
        return;
    // A single character searches on from the current entry, a longer text searches from the start
    // of the list.
    const int start = s.size() == 1 ? ItemIndex() : -1;
    const int hit = int(FListBox->ListBox->Perform(LB_FINDSTRING, WPARAM(start), LPARAM(&s)));
    if (hit < 0)
        return;
    const int L = s.size();
    // SetItemIndex runs event handlers that may free the box or change the style and so remove the
    // editor; both are tested before the selection is set.
    QPointer<TspSkinCustomComboBox> self(this);
    SetItemIndex(hit);
    if (!self || !FEdit)
        return;
    // With "bl" typed and "blue" found, the text is now "blue", the selection starts at 2 and is 4
    // - 2 = 2 long.
    FEdit->SetSelStart(L);
    FEdit->SetSelLength(Text().size() - L);
}

// Runs ahead of the editor's own window procedure. A return without passOn swallows the message; a
// break lets it go on to the editor at the end, provided the box still lives.
void TspSkinCustomComboBox::EditWndProc(TMessage& m)
{
    QPointer<TspSkinCustomComboBox> self(this);
    auto passOn = [&] {
        if (FEditWindowProc)
            FEditWindowProc(m);
    };
    const bool hot = FIndex != -1 && !IsNullRect(ActiveSkinRect);
    switch (m.Msg) {
    case WM_SETFOCUS:
        if (hot) {
            setEditColor(ActiveFontColor);
            Invalidate();
        }
        break;
    // The focus leaving the editor closes the list without a pick. Clicks in the list do not come
    // here, since the list refuses activation.
    case WM_KILLFOCUS:
        if (FListBox->Visible())
            CloseUp(false);
        if (hot) {
            setEditColor(FontColor);
            Invalidate();
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        if (FListBox->Visible())
            CloseUp(false);
        break;
    case WM_SYSKEYDOWN:
        if (DropDownKey(int(m.WParam), ssAlt))
            return;
        break;
    case WM_KEYDOWN:
        // The text before the key takes effect is kept, so that the release can tell whether the
        // key typed something.
        FKeyDownText = Text();
        if (DropDownKey(int(m.WParam), KeyDataToShiftState(m.LParam)))
            return;
        switch (int(m.WParam)) {
        case VK_RETURN:
            // Enter in the open list picks the entry and closes the list, nothing more: the key
            // ends here, before the box's key event (a search) or the form's OK sees it.
            if (FListBox->Visible()) {
                CloseUp(true);
                return;
            }
            break;
        case VK_ESCAPE:
            // Escape meant for the open list closes the list only: the key ends here, before the
            // editor hands it to the form as its Cancel.
            if (FListBox->Visible()) {
                CloseUp(false);
                return;
            }
            break;
        case VK_PRIOR:
            // Paging acts on an open list and moves its highlight within the first and last
            // entries; the text waits for CloseUp.
            if (FListBox->Visible())
                FListBox->SetItemIndex(std::max(0, FListBox->ItemIndex() - FDropDownCount - 1));
            break;
        case VK_NEXT:
            if (FListBox->Visible())
                FListBox->SetItemIndex(std::min(Items()->Count() - 1, FListBox->ItemIndex() + FDropDownCount - 1));
            break;
        // Up and Down step through the entries and end here, because the editor would move its
        // caret with them.
        case VK_UP:
            EditPriorItem(true);
            return;
        case VK_DOWN:
            EditNextItem(true);
            return;
        default:
            break;
        }
        break;
    case WM_MOUSEWHEEL: {
        // The wheel's turn is the signed high word of WParam: 0xFF88 reads as 65416 and becomes
        // -120 as a 16-bit number, a turn towards the next entry.
        const int delta = std::int16_t((m.WParam >> 16) & 0xFFFF);
        // With the list closed a turn changes the text at once. With it open only the highlight
        // moves, and CloseUp decides later whether it counts.
        const bool commit = !FListBox->Visible();
        if (delta > 0)
            EditPriorItem(commit);
        else
            EditNextItem(commit);
        return;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        const int cs = ComboCharset();
        const bool cjk = cs == 128 || cs == 134 || cs == 136;
        const int key = int(m.WParam);
        if (cjk) {
            // Delete and Backspace go on without completion, otherwise the part just removed would
            // be filled in again.
            if (key == VK_DELETE || key == VK_BACK) {
                passOn();
                return;
            }
            FEdit->SetSelLength(0);
            passOn();
            // The editor's key-up may run a handler that frees the box, so the guard is tested
            // before any member is read.
            if (self && FAutoComplete)
                AutoCompleteEdit();
            return;
        }
        passOn();
        // Only a key that typed something completes: after a shortcut (Ctrl+A, whose A may be
        // let go after Ctrl) the text is as it was, and the edit's own selection stays.
        if (self && m.Msg == WM_KEYUP && key >= 0x30 && Text() != FKeyDownText && FAutoComplete)
            AutoCompleteEdit();
        return;
    }
    default:
        break;
    }
    if (self)
        passOn();
}

// ---- selection ----

void TspSkinCustomComboBox::SetItemIndex(int Value)
{
    // The list may settle on another index than the one asked for, so the index is read back. With
    // -1 the selection is cleared but the text stays.
    FListBox->SetItemIndex(Value);
    const int idx = FListBox->ItemIndex();
    if (Items()->Count() > 0 && idx != -1)
        SetText(Items()->Strings(idx));
    // The chosen entry becomes the one that CloseUp(false) goes back to.
    FOldItemIndex = idx;
    if (!FEdit)
        Repaint();
    // Loading a form or working in the designer sets the index without firing events. At run time
    // OnClick may free the box, hence the test before Change.
    if (!(ComponentState() & (csLoading | csDesigning))) {
        QPointer<TspSkinCustomComboBox> self(this);
        if (OnClick)
            OnClick(this);
        if (self)
            Change();
    }
}

// Keeps editor, handlers and picture in step with the text. Change is called here only for text
// that came from the editor; SetItemIndex and CloseUp call it themselves.
void TspSkinCustomComboBox::TextChanged()
{
    TspSkinCustomControl::TextChanged();
    if (FEdit && !FromEdit)
        FEdit->SetText(Text());
    QPointer<TspSkinCustomComboBox> self(this);
    if (OnChange)
        OnChange(this);
    if (self && FromEdit)
        Change();
    if (self && !FEdit)
        Repaint();
}

void TspSkinCustomComboBox::Change() {}

// With Commit the step goes through SetItemIndex, which sets the text and fires the events;
// without it only the list's highlight moves. No step is made from the first entry or from no
// selection, while NextItem goes from -1 to entry 0 if there is one.
void TspSkinCustomComboBox::PriorItem(bool Commit)
{
    const int i = ItemIndex();
    if (i <= 0)
        return;
    if (Commit)
        SetItemIndex(i - 1);
    else
        FListBox->SetItemIndex(i - 1);
}

void TspSkinCustomComboBox::NextItem(bool Commit)
{
    const int i = ItemIndex();
    if (i >= Items()->Count() - 1)
        return;
    if (Commit)
        SetItemIndex(i + 1);
    else
        FListBox->SetItemIndex(i + 1);
}

void TspSkinCustomComboBox::PageUpItem(bool Commit)
{
    const int i = std::max(0, ItemIndex() - FDropDownCount - 1);
    if (Commit)
        SetItemIndex(i);
    else
        FListBox->SetItemIndex(i);
}

// The target is capped at the last entry; with no items the cap is -1, which selects nothing.
void TspSkinCustomComboBox::PageDownItem(bool Commit)
{
    const int i = std::min(Items()->Count() - 1, ItemIndex() + FDropDownCount - 1);
    if (Commit)
        SetItemIndex(i);
    else
        FListBox->SetItemIndex(i);
}

void TspSkinCustomComboBox::EditPriorItem(bool Commit) { EditStepItem(-1, Commit); }

void TspSkinCustomComboBox::EditNextItem(bool Commit) { EditStepItem(1, Commit); }

// One step of the list's ItemIndex within the items (from none, either way selects the first);
// nothing at either end or without items.
void TspSkinCustomComboBox::EditStepItem(int Step, bool Commit)
{
    const int count = Items()->Count();
    if (count == 0)
        return;
    const int i = FListBox->ItemIndex();
    const int n = std::clamp(i + Step, 0, count - 1);
    if (n == i)
        return;
    // The list's index is set directly, so Change is not called on this path; with Commit the text
    // reaches the editor through TextChanged and is then selected, ready to be typed over.
    FListBox->SetItemIndex(n);
    if (!Commit)
        return;
    SetText(Items()->Strings(n));
    if (FEdit)
        FEdit->SelectAll();
    if (OnClick)
        OnClick(this);
}

// Finds an entry by its first letters for a box without an editor. With completion on, keys less
// than half a second apart add up: "b" and then "l" search for "bl", while after a longer pause
// "l" starts afresh.
void TspSkinCustomComboBox::FindItem(const String& S)
{
    String search = S;
    if (FAutoComplete) {
        const Cardinal now = GetTickCount();
        if (now - FLastTime > 499)
            FFilter.clear();
        FLastTime = now;
        FFilter += S;
        search = FFilter;
    }
    // A single letter searches on from the current entry, so repeating it after a pause walks
    // through the entries that begin with it.
    const int start = search.size() == 1 ? ItemIndex() : -1;
    const int hit = int(FListBox->ListBox->Perform(LB_FINDSTRING, WPARAM(start), LPARAM(&search)));
    if (hit >= 0)
        SetItemIndex(hit);
}

// ---- opening and closing ----

void TspSkinCustomComboBox::DropDown()
{
    if (Items()->Count() == 0)
        return;
    WasInLB = false;
    StopScrollTimer();
    QPointer<TspSkinCustomComboBox> self(this);
    if (OnDropDown)
        OnDropDown(this);
    // The handler may have freed the box or removed the items, so both are tested again.
    if (!self || Items()->Count() == 0)
        return;
    const int w = FListBoxWidth > 0 ? FListBoxWidth : Width();
    // The list is as high as its entries need, up to FDropDownCount rows: with a count of 8 and 3
    // entries it has 3 rows.
    const int h = FListBox->CalcHeight(std::min(FDropDownCount, Items()->Count()));
    FListBox->SetBounds(FListBox->Left(), FListBox->Top(), w, h);
    TPoint origin = ClientToScreen(Point(0, Height()));
    TRect wa;
    // If the list would pass the bottom of the work area it opens above the box. For a box at 1000
    // with height 20, a list of 160 and a bottom at 1080, the start of 1020 becomes 1020 - 20 -
    // 160 = 840, so the list ends at the box's top edge.
    GetMonitorWorkArea(HandleAllocated() ? Handle() : nullptr, true, wa);
    if (origin.Y + h > wa.Bottom)
        origin.Y = origin.Y - Height() - h;
    if (FEdit && FEdit->CanFocus())
        FEdit->SetFocus();
    // From here on the list's index follows the pointer; this copy is what the box goes on showing
    // and what closing without a pick restores.
    FOldItemIndex = FListBox->ItemIndex();
    if (FOldItemIndex == 0 && Items()->Count() > 1) {
        FListBox->SetItemIndex(1);
        FListBox->SetItemIndex(0);
    }
    // The tool button look reads this flag for its pressed state, so it is set before the repaint;
    // CloseUp clears it.
    FDropDown = true;
    if (FToolButtonStyle)
        Repaint();
    FListBox->SetTopIndex(FListBox->ItemIndex());
    FListBox->Show(origin);
    FListBox->UpDateScrollBar();
}

void TspSkinCustomComboBox::CloseUp(bool Value)
{
    // The list is hidden before any handler runs, so a nested call, for instance from a loss of
    // focus, returns here at once.
    if (!FListBox->Visible())
        return;
    FListBox->Hide();
    StopScrollTimer();
    QPointer<TspSkinCustomComboBox> self(this);
    const int idx = FListBox->ItemIndex();
    // Without a highlighted entry the old index returns whatever Value says. A pick commits the
    // highlighted entry, and a cancel restores the one held since the list opened.
    if (idx < 0) {
        FListBox->SetItemIndex(FOldItemIndex);
    } else if (Value && idx < Items()->Count()) {
        const String item = Items()->Strings(idx);
        FOldItemIndex = idx;
        if (FEdit) {
            // FromEdit keeps TextChanged from writing into the editor while the editor itself is
            // taking the entry; the box's own text is set after that.
            FromEdit = true;
            FEdit->SetText(item);
            FromEdit = false;
            SetText(item);
            FEdit->SelectAll();
        } else {
            SetText(item);
            Repaint();
        }
        if (!self)
            return;
        if (OnClick)
            OnClick(this);
        // The click handler may have freed the box; Change and the repaint must not run on it
        // then.
        if (!self)
            return;
        Change();
        if (!self)
            return;
    } else if (!Value) {
        FListBox->SetItemIndex(FOldItemIndex);
    }
    FDropDown = false;
    Repaint();
    // OnCloseUp reports a close that was meant as a pick, so a cancelled list fires nothing here.
    if (Value && OnCloseUp)
        OnCloseUp(this);
}

// ---- mouse ----

void TspSkinCustomComboBox::MouseDown(TMouseButton Btn, TShiftState Shift, int X, int Y)
{
    TspSkinCustomControl::MouseDown(Btn, Shift, X, Y);
    // With an editor the box does not take the focus on a press; opening the list gives it to the
    // editor.
    if (!FEdit && !Focused() && CanFocus())
        SetFocus();
    if (Btn != mbLeft)
        return;
    const TPoint p = Point(X, Y);
    Button.MouseIn = PtInRect(Button.R, p);
    // With an editor a press opens the list only on the button, because the item area belongs to
    // typing. Without one the item area works too, and in the tool button style the whole surface
    // does.
    if (Button.MouseIn || (!FEdit && PtInRect(CBItem.R, p)) || FToolButtonStyle) {
        Button.Down = true;
        Repaint();
        if (!FListBox->Visible()) {
            // The press starts a drag that has not been in the list yet. Let go over the box it
            // leaves the list open; moved into the list and let go there it picks the entry.
            WasInLB = false;
            FLBDown = true;
            DropDown();
        } else {
            CloseUp(false);
        }
    } else if (FListBox->Visible()) {
        CloseUp(false);
    }
}

void TspSkinCustomComboBox::MouseMove(TShiftState Shift, int X, int Y)
{
    TspSkinCustomControl::MouseMove(Shift, X, Y);
    // During a drag the moves steer the list, and the button's hover state is left alone.
    if (FLBDown) {
        TrackListDrag();
        return;
    }
    const bool in = PtInRect(Button.R, Point(X, Y));
    if (in != Button.MouseIn) {
        Button.MouseIn = in;
        Repaint();
    }
}

void TspSkinCustomComboBox::MouseUp(TMouseButton Btn, TShiftState Shift, int X, int Y)
{
    QPointer<TspSkinCustomComboBox> self(this);
    // A release ends the drag with a pick if it lies over the list and with a cancel if it does
    // not. A drag that was never in the list only clears its flag, so a plain click leaves the
    // list open.
    if (FLBDown && WasInLB) {
        SetMouseCapture(false);
        FLBDown = false;
        const TPoint p = ClientToScreen(Point(X, Y));
        const TRect lr = Rect(0, 0, FListBox->ListBox->Width(), FListBox->ListBox->Height());
        const bool overList = FListBox->Visible() && PtInRect(lr, FListBox->ListBox->ScreenToClient(p));
        CloseUp(overList);
        if (!self)
            return;
    } else {
        FLBDown = false;
    }
    TspSkinCustomControl::MouseUp(Btn, Shift, X, Y);
    if (self && Button.Down) {
        Button.Down = false;
        Repaint();
    }
}

// A press in the list counts as having been there already, and the box captures the mouse so that
// further moves arrive in its MouseMove even outside the list.
void TspSkinCustomComboBox::ListBoxLeftDown()
{
    FLBDown = true;
    WasInLB = true;
    SetMouseCapture(true);
}

// Moves the highlight to the entry under the pointer and fires no event of the box. An unchanged
// entry is not set again, which saves work on each small move.
void TspSkinCustomComboBox::PopupMouseMove(int X, int Y)
{
    const int i = FListBox->ListBox->ItemAtPos(Point(X, Y), true);
    if (i >= 0 && i != FListBox->ItemIndex())
        FListBox->SetItemIndex(i);
}

// Steers the highlight from the pointer's height during a drag. Above or below the list a timer
// scrolls, if the list has a scroll bar and the drag has been inside; this keeps a press on the
// box, which lies outside the list, from scrolling at once.
void TspSkinCustomComboBox::TrackListDrag()
{
    if (!FListBox->Visible())
        return;
    TspListBox* inner = FListBox->ListBox;
    const TPoint p = inner->ScreenToClient(cursorPos());
    const bool bar = FListBox->VBar() != nullptr;
    if (p.Y < 0) {
        // Testing TimerMode keeps further moves on the same side from restarting the timer, which
        // would delay its tick for as long as the mouse moves.
        if (bar && WasInLB && TimerMode != 1) {
            TimerMode = 1;
            StartScrollTimer();
        }
    } else if (p.Y > inner->Height()) {
        if (bar && WasInLB && TimerMode != 2) {
            TimerMode = 2;
            StartScrollTimer();
        }
    } else {
        StopScrollTimer();
        // The move is replayed in the list with a fixed x of 1, so the entry depends on the height
        // alone and a pointer beside the list still selects.
        inner->Perform(WM_MOUSEMOVE, 0, MakeLParam(1, p.Y));
        WasInLB = true;
    }
}

void TspSkinCustomComboBox::StartScrollTimer()
{
    if (!HandleAllocated())
        return;
    KillTimer(Handle(), kScrollTimer);
    SetTimer(Handle(), kScrollTimer, kScrollInterval, nullptr);
}

void TspSkinCustomComboBox::StopScrollTimer()
{
    if (HandleAllocated())
        KillTimer(Handle(), kScrollTimer);
    // The mode is reset even without a window, so that the next drag out of the list can start the
    // timer again.
    TimerMode = 0;
}

// Moves the highlight one entry up in mode 1 or down in mode 2, and stays put at the first or last
// entry.
void TspSkinCustomComboBox::ScrollTick()
{
    const int i = FListBox->ItemIndex();
    if (TimerMode == 1 && i >= 1)
        FListBox->SetItemIndex(i - 1);
    else if (TimerMode == 2 && i < Items()->Count() - 1)
        FListBox->SetItemIndex(i + 1);
    FListBox->UpDateScrollBar();
}

// ---- keys and messages ----

bool TspSkinCustomComboBox::DropDownKey(int Key, TShiftState Shift)
{
    // The keys that open and close the list on the desktop: F4 either way, Alt+Down opens it,
    // Alt+Up closes it. Closing so keeps the entry chosen before.
    const bool alt = Shift & ssAlt;
    // F4 toggles only without Alt, Ctrl and Shift, so Alt+F4 keeps its usual meaning of closing
    // the window.
    const bool toggle = Key == VK_F4 && !(Shift & (ssAlt | ssCtrl | ssShift));
    if (!toggle && !(alt && (Key == VK_DOWN || Key == VK_UP)))
        return false;
    if (FListBox->Visible())
        CloseUp(false);
    else if (toggle || Key == VK_DOWN)
        DropDown();
    // A recognised key counts as used even if it changed nothing: Alt+Up on a closed list does not
    // fall through to a step to the previous entry.
    return true;
}

void TspSkinCustomComboBox::KeyDown(int& Key, TShiftState Shift)
{
    TspSkinCustomControl::KeyDown(Key, Shift);
    if (DropDownKey(Key, Shift)) {
        // A zero key tells the caller that the key has been used up.
        Key = 0;
        return;
    }
    switch (Key) {
    case VK_RETURN:
        if (FListBox->Visible())
            CloseUp(true);
        break;
    case VK_ESCAPE:
        if (FListBox->Visible())
            CloseUp(false);
        break;
    case VK_PRIOR:
        // These steps commit with the list open as well, so FOldItemIndex moves along and Escape
        // afterwards keeps the entry last stepped to.
        PageUpItem(true);
        break;
    case VK_NEXT:
        PageDownItem(true);
        break;
    case VK_LEFT:
    case VK_UP:
        PriorItem(true);
        break;
    case VK_RIGHT:
    case VK_DOWN:
        NextItem(true);
        break;
    default:
        break;
    }
}

void TspSkinCustomComboBox::KeyPress(QChar& Key)
{
    TspSkinCustomControl::KeyPress(Key);
    // Characters below 32 are control codes, such as Backspace (8), Enter (13) and Escape (27),
    // and must not enter the search text.
    if (Key.unicode() >= 32)
        FindItem(String(Key));
}

void TspSkinCustomComboBox::WndProc(TMessage& m)
{
    QPointer<TspSkinCustomComboBox> self(this);
    const bool hot = FIndex != -1 && !IsNullRect(ActiveSkinRect);
    switch (m.Msg) {
    case WM_SETFOCUS:
        // With an editor the box hands the focus on and ends the message here, so the base class
        // does not treat the box as focused.
        if (FEdit) {
            if (FEdit->CanFocus())
                FEdit->SetFocus();
            if (hot) {
                setEditColor(ActiveFontColor);
                Invalidate();
            }
            return;
        }
        TspSkinCustomControl::WndProc(m);
        Repaint();
        return;
    case WM_KILLFOCUS:
        TspSkinCustomControl::WndProc(m);
        if (!self)
            return;
        // With an editor the box loses the focus by passing it on, which must not close the list;
        // EditWndProc watches the editor's own loss of focus.
        if (!FEdit && FListBox->Visible())
            CloseUp(false);
        Repaint();
        if (hot && FEdit) {
            setEditColor(FontColor);
            Invalidate();
        }
        return;
    case WM_GETDLGCODE:
        TspSkinCustomControl::WndProc(m);
        // Claims the arrow keys, which a dialog would otherwise use to move between its controls.
        m.Result |= DLGC_WANTARROWS;
        return;
    case CM_WANTSPECIALKEY:
        TspSkinCustomControl::WndProc(m);
        // Enter and Escape while the list is open are the list's (pick, or close), not the
        // dialog's OK and Cancel.
        if (m.WParam == VK_LEFT || m.WParam == VK_UP || m.WParam == VK_RIGHT || m.WParam == VK_DOWN
            || ((m.WParam == VK_RETURN || m.WParam == VK_ESCAPE) && FListBox->Visible()))
            m.Result = 1;
        return;
    case WM_SYSKEYDOWN:
        // Alt+Down and Alt+Up come as system keys.
        if (DropDownKey(int(m.WParam), ssAlt | KeyDataToShiftState(m.LParam)))
            return;
        break;
    case WM_MOUSEWHEEL:
        if (!FEdit) {
            // Same reading of the signed high word as in EditWndProc. With an editor the box does
            // nothing itself, since the editor's procedure steps through the entries.
            const int delta = std::int16_t((m.WParam >> 16) & 0xFFFF);
            const bool commit = !FListBox->Visible();
            if (delta <= 0)
                NextItem(commit);
            else
                PriorItem(commit);
        }
        m.Result = 0;
        return;
    case WM_TIMER:
        TspSkinCustomControl::WndProc(m);
        if (self && m.WParam == kScrollTimer)
            ScrollTick();
        return;
    case CM_MOUSEENTER:
    case CM_MOUSELEAVE: {
        TspSkinCustomControl::WndProc(m);
        if (!self)
            return;
        FMouseIn = m.Msg == CM_MOUSEENTER;
        if (!FMouseIn && Button.MouseIn) {
            Button.MouseIn = false;
            Repaint();
        }
        // A focused editor keeps the active colour when the pointer leaves.
        if (hot && FEdit && !FEdit->Focused())
            setEditColor(FMouseIn ? ActiveFontColor : FontColor);
        if (hot || FToolButtonStyle)
            Invalidate();
        return;
    }
    case CM_ENABLEDCHANGED:
        TspSkinCustomControl::WndProc(m);
        if (FEdit)
            setEditColor(!Enabled() ? GetDisabledFontColor() : FIndex == -1 ? TColor(FDefaultFont->Color()) : TColor(FontColor));
        Repaint();
        return;
    case CM_CANCELMODE:
        TspSkinCustomControl::WndProc(m);
        // LParam carries the pressed control. It is only compared with the box's parts, and a
        // press elsewhere closes the list without a pick.
        if (self && !IsOwnPart(reinterpret_cast<TControl*>(m.LParam)))
            CloseUp(false);
        return;
    default:
        break;
    }
    TspSkinCustomControl::WndProc(m);
}

// ---- painting ----

int TspSkinCustomComboBox::ShownIndex() const { return FListBox->Visible() ? FOldItemIndex : FListBox->ItemIndex(); }

void TspSkinCustomComboBox::DrawItemContent(TCanvas* C, int Index, int W, int H, TRect TxtRect, bool Skin)
{
    C->Brush()->SetStyle(bsClear);
    // A handler takes over the whole item, image and text included.
    if (OnComboBoxDrawItem) {
        OnComboBoxDrawItem(C, Index, W, H, TxtRect, CBItem.State);
        return;
    }
    TCustomImageList* images = FListBox->Images();
    if (images) {
        // An ImageIndex of 0 or more gives every entry that same image. A negative one counts from
        // the entry: with -1 entry 3 gets 3 + 1 - 1 = 3, with -2 it gets image 4.
        const int ii = FListBox->ImageIndex() >= 0 ? FListBox->ImageIndex() : Index - FListBox->ImageIndex() - 1;
        if (ii >= 0 && ii < images->Count()) {
            images->Draw(C, TxtRect.Left, TxtRect.Top + RectHeight(TxtRect) / 2 - images->Height() / 2, ii, true);
            // The text starts 2 pixels after the image, so an image 16 wide moves it right by 18.
            // TxtRect is a copy, and the caller's rectangle stays as it was.
            TxtRect.Left += images->Width() + 2;
        }
    }
    (void)Skin;
    DrawTextInRect(C, Items()->Strings(Index), TxtRect);
}

void TspSkinCustomComboBox::DrawComboButton(TCanvas* C)
{
    // The pressed look needs the pointer over the button; dragged off it the button no longer
    // looks pressed although Button.Down still holds.
    const bool pressedHot = Button.Down && Button.MouseIn;
    if (FIndex == -1) {
        C->Brush()->SetStyle(bsSolid);
        if (pressedHot) {
            C->Brush()->SetColor(TColor(11899781));
            C->FillRect(Button.R);
            C->Brush()->SetColor(clNavy);
        } else if (Button.MouseIn) {
            C->Brush()->SetColor(TColor(13811126));
            C->FillRect(Button.R);
            C->Brush()->SetColor(clNavy);
        } else {
            C->Brush()->SetColor(clBtnFace);
            C->FillRect(Button.R);
            C->Brush()->SetColor(clBtnShadow);
        }
        C->FrameRect(Button.R);
        DrawArrowImage(C, Button.R, Enabled() ? clBlack : clBtnShadow, 4);
        return;
    }
    // In the plain state src stays empty and nothing is copied, so what the box's picture has
    // painted there shows.
    TRect src;
    if (!Enabled() && !IsNullRect(UnEnabledButtonRect))
        src = UnEnabledButtonRect;
    else if (pressedHot)
        src = DownButtonRect;
    else if (Button.MouseIn)
        src = ActiveButtonRect;
    if (!IsNullRect(src) && Picture)
        C->CopyRect(Button.R, Picture->Canvas(), src);
}

// Draws the button of a stretched box from a button entry of the skin. The names are tried in
// order and the first entry of the right type wins; without one, or without its picture, no button
// is drawn.
void TspSkinCustomComboBox::DrawResizeButton(TCanvas* C)
{
    TspDataSkinButtonControl* r = nullptr;
    for (const char* name : {"combobutton", "editbutton", "resizebutton"}) {
        const int i = FSD ? FSD->GetControlIndex(QLatin1String(name)) : -1;
        if (i >= 0 && (r = dynamic_cast<TspDataSkinButtonControl*>(FSD->CtrlList.at(i))))
            break;
    }
    if (!r)
        return;
    const int w = RectWidth(Button.R), h = RectHeight(Button.R);
    if (w <= 0 || h <= 0)
        return;
    TBitmap* pic = r->PictureIndex >= 0 && r->PictureIndex < FSD->FActivePictures.size() ? FSD->FActivePictures.at(r->PictureIndex) : nullptr;
    if (!pic)
        return;
    const bool pressedHot = Button.Down && Button.MouseIn;
    TRect src = r->SkinRect;
    TColor fc = r->FontColor;
    if (pressedHot) {
        // A missing pressed picture falls back to the hover picture and then to the plain one, so
        // the button does not vanish while it is held.
        src = !IsNullRect(r->DownSkinRect) ? r->DownSkinRect : !IsNullRect(r->ActiveSkinRect) ? r->ActiveSkinRect : r->SkinRect;
        fc = r->DownFontColor;
    } else if (Button.MouseIn) {
        src = !IsNullRect(r->ActiveSkinRect) ? r->ActiveSkinRect : r->SkinRect;
        fc = r->ActiveFontColor;
    }
    TBitmap b(w, h);
    CreateRecordImage(r, pic, src, w, h, &b);
    if (Enabled()) {
        TRect a = Rect(0, pressedHot ? 2 : 0, w, h);
        DrawArrowImage(b.Canvas(), a, fc, 4);
    }
    C->Draw(Button.R.Left, Button.R.Top, &b);
}

void TspSkinCustomComboBox::DrawDefaultComboItem(TCanvas* C)
{
    const int w = RectWidth(CBItem.R), h = RectHeight(CBItem.R);
    if (w <= 0 || h <= 0)
        return;
    // The item is drawn in a bitmap of its own, so long text or a handler's drawing is cut off at
    // the item area and cannot run into the button.
    TBitmap b(w, h);
    TCanvas* B = b.Canvas();
    B->Font()->SetName(Font()->Name());
    B->Font()->SetStyle(Font()->Style());
    B->Font()->SetHeight(Font()->Height());
    B->Font()->SetCharset(ComboCharset());
    const bool focused = CBItem.State & odFocused;
    B->Brush()->SetStyle(bsSolid);
    if (focused) {
        B->Brush()->SetColor(clHighlight);
        B->Font()->SetColor(clHighlightText);
    } else {
        B->Brush()->SetColor(FDefaultColor);
        B->Font()->SetColor(FDefaultFont->Color());
    }
    B->FillRect(Rect(0, 0, w, h));
    const int idx = ShownIndex();
    if (idx >= 0 && idx < Items()->Count())
        DrawItemContent(B, idx, w, h, Rect(2, 0, w - 2, h), false);
    if (focused)
        DrawDottedFocusRect(B, Rect(0, 0, w, h));
    C->Draw(CBItem.R.Left, CBItem.R.Top, &b);
}

void TspSkinCustomComboBox::DrawDefaultToolButton(TCanvas* C)
{
    const int W = Width(), H = Height();
    C->Brush()->SetStyle(bsSolid);
    // An open list takes precedence over the hover look, so the button stays pressed for as long
    // as the list is open.
    if (FDropDown) {
        C->Brush()->SetColor(TColor(11899781));
        C->FillRect(Rect(0, 0, W, H));
        C->Brush()->SetColor(clNavy);
    } else if (HotLook()) {
        C->Brush()->SetColor(TColor(13811126));
        C->FillRect(Rect(0, 0, W, H));
        C->Brush()->SetColor(clNavy);
    } else {
        C->Brush()->SetColor(clBtnFace);
        C->FillRect(Rect(0, 0, W, H));
        C->Brush()->SetColor(clBtnShadow);
    }
    C->FrameRect(Rect(0, 0, W, H));
    // The arrow gets the last 15 pixels and the text ends 2 before them: at a width of 120 the
    // text runs from 2 to 103 and the arrow from 105 to 120. Both shift by 2 while the list is
    // open, as if pushed in.
    TRect txt = Rect(2, 2, W - 17, H - 2), arrow = Rect(W - 15, 0, W, H);
    if (FDropDown) {
        OffsetRect(txt, 2, 2);
        OffsetRect(arrow, 2, 2);
    }
    C->Font()->Assign(FDefaultFont);
    const int idx = ShownIndex();
    if (idx >= 0 && idx < Items()->Count())
        DrawItemContent(C, idx, W, H, txt, false);
    DrawSmallDownArrow(C, arrow, C->Font()->Color());
}

void TspSkinCustomComboBox::DrawSkinToolButton(TCanvas* C)
{
    TspDataSkinButtonControl* r = nullptr;
    for (const char* name : {"resizetoolbutton", "resizebutton"}) {
        const int i = FSD ? FSD->GetControlIndex(QLatin1String(name)) : -1;
        if (i >= 0 && (r = dynamic_cast<TspDataSkinButtonControl*>(FSD->CtrlList.at(i))))
            break;
    }
    if (!r)
        return;
    TBitmap* pic = r->PictureIndex >= 0 && r->PictureIndex < FSD->FActivePictures.size() ? FSD->FActivePictures.at(r->PictureIndex) : nullptr;
    if (!pic)
        return;
    const int W = Width(), H = Height();
    TRect src = FDropDown ? r->DownSkinRect : HotLook() ? r->ActiveSkinRect : r->SkinRect;
    // A skin without a picture for the pressed or hover state uses the plain one.
    if (IsNullRect(src))
        src = r->SkinRect;
    TBitmap b(W, H);
    CreateRecordImage(r, pic, src, W, H, &b);
    TCanvas* B = b.Canvas();
    if (FUseSkinFont) {
        B->Font()->SetName(r->FontName);
        B->Font()->SetStyle(r->FontStyle);
        B->Font()->SetHeight(r->FontHeight);
    } else {
        B->Font()->Assign(FDefaultFont);
    }
    B->Font()->SetCharset(ComboCharset());
    B->Font()->SetColor(FDropDown ? TColor(r->DownFontColor) : HotLook() ? TColor(r->ActiveFontColor)
                                                     : Enabled() ? TColor(r->FontColor)
                                                                 : TColor(r->DisabledFontColor));
    TRect txt = Rect(2, 2, W - 17, H - 2), arrow = Rect(W - 15, 0, W, H);
    if (FDropDown) {
        OffsetRect(txt, 2, 2);
        OffsetRect(arrow, 2, 2);
    }
    const int idx = ShownIndex();
    if (idx >= 0 && idx < Items()->Count())
        DrawItemContent(B, idx, W, H, txt, true);
    DrawSmallDownArrow(B, arrow, B->Font()->Color());
    C->Draw(0, 0, &b);
}

void TspSkinCustomComboBox::DrawDefaultImage(TBitmap* B)
{
    // The layout and the focus state are taken afresh for each image, as the item drawing below
    // relies on both.
    CalcRects();
    CBItem.State = (Focused() || (FEdit && FEdit->Focused())) ? TOwnerDrawState(odFocused) : TOwnerDrawState(0);
    TCanvas* C = B->Canvas();
    if (FToolButtonStyle) {
        DrawDefaultToolButton(C);
        return;
    }
    const int W = Width(), H = Height();
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(clBtnFace);
    C->FillRect(Rect(0, 0, W, H));
    C->Brush()->SetColor(clBtnShadow);
    C->FrameRect(Rect(0, 0, W, H));
    C->Brush()->SetColor(FDefaultColor);
    C->FillRect(Rect(1, 1, W - 1, H - 1));
    DrawComboButton(C);
    if (!FEdit)
        DrawDefaultComboItem(C);
}

void TspSkinCustomComboBox::DrawSkinComboItem(TCanvas* C)
{
    const int w = RectWidth(CBItem.R);
    // The height comes from the skin's item picture, then the focused one, and only then from the
    // box's item area, so the picture is not stretched upwards.
    int h = RectHeight(SItemRect);
    if (h <= 0)
        h = RectHeight(FocusItemRect);
    if (h <= 0)
        h = RectHeight(CBItem.R);
    if (w <= 0 || h <= 0)
        return;
    TBitmap b(w, h);
    const bool focused = CBItem.State & odFocused;
    const bool hotItem = FMouseIn && !IsNullRect(ActiveItemRect) && !IsNullRect(ActiveSkinRect);
    TRect src = focused ? FocusItemRect : hotItem ? ActiveItemRect : SItemRect;
    if (!IsNullRect(src) && Picture)
        CreateHSkinStrip(ItemLeftOffset, ItemRightOffset, &b, Picture, src, w, h,
                         focused ? FocusItemStretchEffect : ItemStretchEffect);
    else
        b.Canvas()->CopyRect(Rect(0, 0, w, h), C, CBItem.R);
    TCanvas* B = b.Canvas();
    applyItemFont(B);
    B->Font()->SetColor(!Enabled() ? GetDisabledFontColor() : focused ? TColor(FocusFontColor)
                                                         : (FMouseIn && !IsNullRect(ActiveSkinRect)) ? TColor(ActiveFontColor)
                                                                                                      : TColor(FontColor));
    TRect txt = ItemTextRect;
    // ItemTextRect is measured on the skin's item picture and its right edge moves with the extra
    // width: a picture of 80 shown at 130 moves it by 50. Without an item picture the client
    // rectangle is the measure.
    txt.Right += w - RectWidth(IsNullRect(SItemRect) ? ClRect : SItemRect);
    const int idx = ShownIndex();
    if (idx >= 0 && idx < Items()->Count())
        DrawItemContent(B, idx, w, h, txt, true);
    if (focused && ShowFocus)
        DrawDottedFocusRect(B, Rect(0, 0, w, h));
    C->Draw(CBItem.R.Left, CBItem.R.Top, &b);
}

// The item of a stretched box: its picture fills the item area in both directions, where
// DrawSkinComboItem keeps the picture's height.
void TspSkinCustomComboBox::DrawStretchComboItem(TCanvas* C)
{
    const int w = RectWidth(CBItem.R), h = RectHeight(CBItem.R);
    if (w <= 0 || h <= 0 || !Picture)
        return;
    TBitmap b(w, h);
    const bool focused = CBItem.State & odFocused;
    const bool hotItem = FMouseIn && !IsNullRect(ActiveItemRect) && !IsNullRect(ActiveSkinRect);
    TRect src = focused ? FocusItemRect : hotItem ? ActiveItemRect : SItemRect;
    TRect corners = ItemTextRect;
    if (focused)
        InflateRect(corners, -1, -1);
    if (!IsNullRect(src))
        CreateStretchSkinImage(&b, Picture, src, corners, true);
    else
        b.Canvas()->CopyRect(Rect(0, 0, w, h), C, CBItem.R);
    TCanvas* B = b.Canvas();
    applyItemFont(B);
    B->Font()->SetColor(focused ? TColor(FocusFontColor) : (FMouseIn && !IsNullRect(ActiveSkinRect)) ? TColor(ActiveFontColor) : TColor(FontColor));
    TRect txt = ItemTextRect;
    txt.Right += w - RectWidth(IsNullRect(SItemRect) ? ClRect : SItemRect);
    // The text area grows downwards by as much as the box is higher than its skin picture, so the
    // text keeps its place in a taller box.
    txt.Bottom += Height() - RectHeight(SkinRect);
    const int idx = ShownIndex();
    if (idx >= 0 && idx < Items()->Count())
        DrawItemContent(B, idx, w, h, txt, true);
    if (focused && ShowFocus)
        DrawDottedFocusRect(B, Rect(0, 0, w, h));
    C->Draw(CBItem.R.Left, CBItem.R.Top, &b);
}

// Paints the box's background first, then the button, then the item, since the later parts copy
// from or draw over what is there. With an editor the item is left out, because the editor stands
// in its place.
void TspSkinCustomComboBox::DrawSkinImage(TBitmap* B)
{
    CalcRects();
    CBItem.State = (Focused() || (FEdit && FEdit->Focused())) ? TOwnerDrawState(odFocused) : TOwnerDrawState(0);
    TCanvas* C = B->Canvas();
    if (FToolButtonStyle) {
        DrawSkinToolButton(C);
        return;
    }
    const bool hot = !IsNullRect(ActiveSkinRect) && HotLook();
    if (!FUseSkinSize) {
        TBitmap s(Width(), Height());
        CreateStretchSkinImage(&s, Picture, hot ? ActiveSkinRect : SkinRect, ClRect, true);
        C->Draw(0, 0, &s);
    } else if (hot && Picture && Height() != RectHeight(ActiveSkinRect)) {
        // Laid out taller or lower than the picture (an aligned box): the focused look fills the
        // whole box as the plain look does; a strip of the picture's rows would leave rows unpainted.
        CreateControlImage(B, Picture, ActiveSkinRect);
    } else if (hot && Picture) {
        // At the picture's own height the focused look is a horizontal strip: the left and right
        // ends keep their widths and the middle is fitted to the box.
        TBitmap s;
        CreateHSkinStrip(LTPt.X, RectWidth(SkinRect) - RTPt.X, &s, Picture, ActiveSkinRect, Width(), Height(),
                         StretchEffect);
        C->Draw(0, 0, &s);
    } else {
        TspSkinCustomControl::DrawSkinImage(B);
    }
    // A box at the skin's size takes its button from its own picture; a stretched one needs the
    // separate button entry.
    if (FUseSkinSize)
        DrawComboButton(C);
    else
        DrawResizeButton(C);
    if (!FEdit) {
        if (FUseSkinSize)
            DrawSkinComboItem(C);
        else
            DrawStretchComboItem(C);
    }
}
