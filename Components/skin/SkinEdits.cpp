/*
 * Implements the single-line text fields, the up-down arrows and the spin edit that take their
 * look from a loaded skin and fall back to plainly drawn frames when the store has no matching
 * record. In the skinned edit the client area is the text part; border and drop button are
 * non-client area, so painting, sizing and mouse handling pass through the WM_NC messages.
 * GetSkinData copies the skin record into fields and sets FIndex, and the rectangle and paint
 * methods build on that result, so it has to run before them. The spin edit hosts a numeric field,
 * receives its callbacks and keeps value and text in step, using StopCheck to tell its own text
 * changes from typed ones. Event handlers may destroy a control, which is why several methods
 * watch themselves through a QPointer.
 */
#include "Components/skin/SkinEdits.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/spEffBmp.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/BiDi.h"
#include "platform/gui/Forms.h"
#include "platform/gui/ImgList.h"
#include "platform/gui/Beep.h"
#include "platform/rtl/Convert.h"
#include "platform/rtl/FormatSettings.h"
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPalette>
#include <QWidget>
#include <cmath>

namespace {
// The text field's reading order and its alignment for the edit's right-to-left mode: aligned
// text swaps sides with right-to-left alignment (centred text stays), and the runs read from
// the right with right-to-left reading.
void applyReadingOrder(TCustomEdit* Edit, TAlignment Alignment)
{
    // The inner field exists only along with the window, so a call made before that does nothing;
    // CreateWnd applies the order again once the field is there.
    QLineEdit* e = Edit->LineEdit();
    if (!e)
        return;
    e->setLayoutDirection(UseRightToLeftReading(Edit) ? Qt::RightToLeft : Qt::LeftToRight);
    bool right = Alignment == taRightJustify;
    // Left-aligned text with right-to-left alignment starts with right = false and is flipped to
    // true, so it ends up at the right edge; right-aligned text goes to the left in the same way.
    if (Alignment != taCenter && UseRightToLeftAlignment(Edit))
        right = !right;
    // AlignAbsolute is needed because Qt mirrors AlignLeft and AlignRight in a right-to-left
    // layout. The sides were swapped just above, and without the flag they would be swapped a
    // second time.
    e->setAlignment(Qt::AlignAbsolute | (Alignment == taCenter ? Qt::AlignHCenter : right ? Qt::AlignRight : Qt::AlignLeft));
}
bool designing(const TComponent* c) { return c->ComponentState() & csDesigning; }

// Gives nullptr for a missing store and for an index outside the list, including the -1 of a
// record without a picture, so callers test the pointer and not the index.
TBitmap* activePicture(const TspSkinData* SD, int Index)
{
    return SD && Index >= 0 && Index < SD->FActivePictures.size() ? SD->FActivePictures[Index] : nullptr;
}

int rectW(const TRect& R) { return R.Right - R.Left; }
int rectH(const TRect& R) { return R.Bottom - R.Top; }
// A rectangle with swapped edges counts as empty too, since its width or height comes out
// negative.
bool hasArea(const TRect& R) { return rectW(R) > 0 && rectH(R) > 0; }

// The text height (ascent plus descent) of a font.
int textHeightOf(TFont* F)
{
    // The one-pixel bitmap is there just to supply a canvas to measure with, so the height can be
    // found before the control has a window.
    TBitmap b(1, 1);
    b.Canvas()->SetFont(F);
    return b.Canvas()->TextHeight(QStringLiteral("Wg"));
}

// B := B x Value/255 + Back's pixels from (X, Y) on x (1 - Value/255).
void blendOver(TBitmap* B, TBitmap* Back, int X, int Y, int Value)
{
    // Back covers a larger area than B, so it is drawn shifted by (-X, -Y) to bring the pixels
    // under B to the origin. A Value of 255 gives Morph a weight of 0 and leaves B as it is; 0
    // gives 1.0 and leaves just the background; 51 keeps a fifth of B.
    TBitmap back(B->Width(), B->Height());
    back.Canvas()->Draw(-X, -Y, Back);
    TspEffectBmp image(B), background(&back);
    image.Morph(&background, 1.0 - Value / 255.0);
    image.Draw(B->Canvas()->Handle(), 0, 0);
}

// The edit's ParentImage, captured for one paint with AlphaBlend and freed at the end of it.
class ParentImageForPaint {
public:
    // Lives on the stack of one paint method, so the picture is released on every return path. Two
    // of these must not overlap for the same edit: the inner one would replace the pointer of the
    // outer one and then clear it.
    explicit ParentImageForPaint(TspSkinCustomEdit* E) : FEdit(E)
    {
        if (!E->AlphaBlend())
            return;
        // The bitmap has to be in place before SetParentImage is called, because that method
        // returns at once while ParentImage is null.
        E->ParentImage = new TBitmap;
        E->SetParentImage();
    }
    ~ParentImageForPaint()
    {
        delete FEdit->ParentImage;
        // The pointer is cleared as well as freed, since the paint code tests it to decide whether
        // to blend. Without AlphaBlend it was null all along and the delete does nothing.
        FEdit->ParentImage = nullptr;
    }
    ParentImageForPaint(const ParentImageForPaint&) = delete;
    ParentImageForPaint& operator=(const ParentImageForPaint&) = delete;
private:
    TspSkinCustomEdit* FEdit;
};

// The push-button entry ("editbutton", else "resizebutton"; FirstName may be empty) composed to
// the size of R and drawn at R's top-left; returns the entry, nullptr when the skin has neither.
TspDataSkinButtonControl* drawPushButtonEntry(TspSkinData* SD, const String& FirstName, TCanvas* C, const TRect& R,
                                              bool Pressed, bool Hot)
{
    if (!SD || SD->Empty || !hasArea(R))
        return nullptr;
    TspDataSkinButtonControl* rec = nullptr;
    // A name that is not found gives index -1, for which QList::value returns a null pointer, and
    // a record of another type fails the cast. Both cases end in the second look-up for
    // "resizebutton".
    if (!FirstName.isEmpty())
        rec = dynamic_cast<TspDataSkinButtonControl*>(SD->CtrlList.value(SD->GetControlIndex(FirstName)));
    if (!rec)
        rec = dynamic_cast<TspDataSkinButtonControl*>(SD->CtrlList.value(SD->GetControlIndex(QStringLiteral("resizebutton"))));
    if (!rec)
        return nullptr;
    TBitmap* pic = activePicture(SD, rec->PictureIndex);
    TRect src = rec->SkinRect;
    // States missing from the skin borrow from the next calmer one: no active picture means the
    // normal one, and no pressed picture means the active one, which may itself be the normal one.
    const TRect active = IsNullRect(rec->ActiveSkinRect) ? rec->SkinRect : rec->ActiveSkinRect;
    const TRect down = IsNullRect(rec->DownSkinRect) ? active : rec->DownSkinRect;
    if (Pressed)
        src = down;
    else if (Hot)
        src = active;
    // The growth from the source picture to the target moves the right and bottom geometry while
    // the left and top stay. A 40 pixel wide source drawn 100 wide gives dw = 60, so a right
    // corner point at 35 moves to 95.
    const int dw = rectW(R) - rectW(src), dh = rectH(R) - rectH(src);
    TBitmap img;
    // Without a picture nothing is drawn, yet the record is still returned, so a caller can go on
    // to draw its arrow in the record's font colour.
    if (pic) {
        const TRect cl = Rect(rec->ClRect.Left, rec->ClRect.Top, rec->ClRect.Right + dw, rec->ClRect.Bottom + dh);
        CreateSkinImage(rec->LTPoint, rec->RTPoint, rec->LBPoint, rec->RBPoint, rec->ClRect, rec->LTPoint,
                        Point(rec->RTPoint.X + dw, rec->RTPoint.Y), Point(rec->LBPoint.X, rec->LBPoint.Y + dh),
                        Point(rec->RBPoint.X + dw, rec->RBPoint.Y + dh), cl, &img, pic, src, rectW(R), rectH(R), true,
                        rec->LeftStretch, rec->TopStretch, rec->RightStretch, rec->BottomStretch, rec->StretchEffect,
                        rec->StretchType);
        C->Draw(R.Left, R.Top, &img);
    }
    return rec;
}

// Which line of the built-in texts belongs to a key.
String builtInText(const String& Key)
{
    if (Key == QLatin1String("EDIT_UNDO")) return QStringLiteral("Undo");
    if (Key == QLatin1String("EDIT_CUT")) return QStringLiteral("Cut");
    if (Key == QLatin1String("EDIT_COPY")) return QStringLiteral("Copy");
    if (Key == QLatin1String("EDIT_PASTE")) return QStringLiteral("Paste");
    if (Key == QLatin1String("EDIT_DELETE")) return QStringLiteral("Delete");
    if (Key == QLatin1String("EDIT_SELECTALL")) return QStringLiteral("Select All");
    return Key;
}
}  // namespace

// ---- TspCustomEdit ----

TspCustomEdit::TspCustomEdit(TComponent* AOwner) : TCustomMaskEdit(AOwner) { FControlStyle |= csOpaque; }

// Both CreateParams and CreateWnd read the flag, the first for the window style and the second for
// the palette, so an existing window has to be built again for a change to show.
void TspCustomEdit::SetEditTransparent(bool v)
{
    FEditTransparent = v;
    if (HandleAllocated())
        RecreateWnd();
}

// The borders are removed after the base class has set its styles, since the skinned classes draw
// their own frame and a system border would take room from it.
void TspCustomEdit::CreateParams(TCreateParams& Params)
{
    TCustomMaskEdit::CreateParams(Params);
    Params.Style &= ~WS_BORDER;
    Params.ExStyle &= ~WS_EX_CLIENTEDGE;
    if (FEditTransparent)
        Params.ExStyle |= WS_EX_TRANSPARENT;
}

void TspCustomEdit::CreateWnd()
{
    TCustomMaskEdit::CreateWnd();
    QLineEdit* e = LineEdit();
    e->setFrame(false);
    e->setTextMargins(2, 0, 0, 0);
    // A transparent field shows the text over what the window painted below it.
    QPalette pal = e->palette();
    pal.setColor(QPalette::Base, FEditTransparent ? QColor(Qt::transparent) : ToQColor(Color()));
    pal.setColor(QPalette::Text, ToQColor(Font()->Color()));
    e->setPalette(pal);
    e->setAutoFillBackground(!FEditTransparent);
    // Left alignment is just the starting point here; TspSkinCustomEdit::CreateWnd runs this
    // method first and then applies its own Alignment.
    applyReadingOrder(this, taLeftJustify);
}

void TspCustomEdit::FontChanged()
{
    TCustomMaskEdit::FontChanged();
    // The field shows the text in the font's colour.
    if (HandleAllocated()) {
        QPalette pal = LineEdit()->palette();
        pal.setColor(QPalette::Text, ToQColor(Font()->Color()));
        LineEdit()->setPalette(pal);
    }
}

// Looks among the components of the parent form for the first skin form and hands out its store. A
// null result is fine for SysMenuItems, which then uses the built-in English captions.
TspSkinData* TspCustomEdit::MenuStrings() const
{
    TCustomForm* f = GetParentForm(const_cast<TspCustomEdit*>(this));
    if (!f)
        return nullptr;
    for (int i = 0; i < f->ComponentCount(); ++i)
        if (auto* sf = dynamic_cast<TspSkinForm*>(f->Components(i)))
            return sf->SkinData();
    return nullptr;
}

QList<TspEditMenuItem> TspCustomEdit::SysMenuItems(TspSkinData* Strings) const
{
    auto* self = const_cast<TspCustomEdit*>(this);
    const String text = Text();
    const int selStart = self->SelStart(), selEnd = selStart + self->SelLength();
    // With the text "Hello", start 0 and length 5 give a selection covering everything, so Cut and
    // Copy are enabled and Select All is not. An empty text also counts as wholly selected, which
    // disables Select All there.
    const bool selection = selStart < selEnd;
    const bool all = selStart == 0 && selEnd == text.size();
    // Paste depends on the clipboard holding text; a picture alone leaves the entry disabled.
    const bool clip = !QGuiApplication::clipboard()->text().isEmpty();
    TspResourceStrData* strs = Strings ? Strings->ResourceStrData() : nullptr;
    auto item = [&](const char* key, bool enabled, UINT command) {
        const String k = QLatin1String(key);
        String caption = strs ? strs->GetResStr(k) : String();
        // The caption comes from the skin's strings when they have the key, otherwise from
        // builtInText, which returns the key itself for one it does not know. An entry therefore
        // has a caption in each case.
        if (caption.isEmpty())
            caption = builtInText(k);
        return TspEditMenuItem{k, caption, enabled, command};
    };
    // Command 0 marks a separator; CreateSysPopupMenu gives an entry without a command no click
    // handler.
    const TspEditMenuItem line{String(), QStringLiteral("-"), true, 0};
    return {item("EDIT_UNDO", self->CanUndo(), WM_UNDO),
            line,
            item("EDIT_CUT", selection && !FReadOnly, WM_CUT),
            item("EDIT_COPY", selection, WM_COPY),
            item("EDIT_PASTE", clip && !FReadOnly, WM_PASTE),
            item("EDIT_DELETE", selection && !FReadOnly, WM_CLEAR),
            line,
            item("EDIT_SELECTALL", !all, spEditSelectAll)};
}

void TspCustomEdit::CreateSysPopupMenu(TPoint ScreenPos)
{
    // A menu left from an earlier request is freed before the new one is made. After a command has
    // run, WM_SKINMENUCOMMAND has already set the pointer to null and this does nothing.
    delete FSysPopupMenu;
    FSysPopupMenu = new TspSkinPopupMenu(this);
    // The menu shows through the parent form's controller (the main form's for an MDI child).
    TCustomForm* form = GetParentForm(this);
    if (form && form->FormStyle() == fsMDIChild && Application->MainForm())
        form = Application->MainForm();
    FSysPopupMenu->ComponentForm = dynamic_cast<TForm*>(form);
    // The click handlers hold a guarded pointer and not the bare this, so one that runs after the
    // edit is gone finds null and returns.
    QPointer<TspCustomEdit> self(this);
    for (const TspEditMenuItem& it : SysMenuItems(MenuStrings())) {
        auto* mi = new TMenuItem(FSysPopupMenu);
        mi->SetCaption(it.Caption);
        mi->SetEnabled(it.Enabled);
        const UINT cmd = it.Command;
        if (cmd)
            mi->OnClick = [self, cmd](TObject*) {
                if (!self)
                    return;
                if (cmd == spEditSelectAll)
                    self->SelectAll();
                else
                    self->Perform(cmd, 0, 0);
            };
        FSysPopupMenu->Items()->Add(mi);
    }
    // A menu asked for by keyboard comes with the position (-1, -1). A coordinate below zero opens
    // the menu at the middle of the edit: a field of 120 by 20 whose origin is at (300, 200) on
    // the screen gives (360, 210).
    if (ScreenPos.X < 0 || ScreenPos.Y < 0) {
        const TPoint o = ClientToScreen(Point(0, 0));
        ScreenPos = Point(o.X + Width() / 2, o.Y + Height() / 2);
    }
    FSysPopupMenu->SetPopupComponent(this);
    // The engine tells the edit (the opener) with WM_SKINMENUCOMMAND once a command ran.
    FSysPopupMenu->Popup2(this, ScreenPos.X, ScreenPos.Y);
}

// Cases that return have dealt with the message themselves or called the base class already; those
// that break fall through to the base call at the end. A new case has to choose one of the two, or
// the base class sees the message twice or not at all.
void TspCustomEdit::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case CM_BIDIMODECHANGED:
        if (HandleAllocated()) {
            auto* skinned = dynamic_cast<TspSkinCustomEdit*>(this);
            applyReadingOrder(this, skinned ? skinned->Alignment() : taLeftJustify);
            Invalidate();
        }
        return;
    case WM_GETDLGCODE:
        // Enter and Esc come as characters, so that OnKeyPress sees them before the form does.
        TCustomMaskEdit::WndProc(m);
        // The flag is added after the base call, since the base class writes its own answer into
        // Result and would overwrite one set earlier.
        m.Result |= DLGC_WANTALLKEYS;
        return;
    case WM_CHAR: {
        const QChar ch(char16_t(m.WParam));
        // Enter and Esc are handled before the read-only test, so they reach the form from a
        // read-only field too. The form receives the original character, even when OnKeyPress
        // changed its copy, and nothing is sent if the handler destroyed the edit.
        if (ch == QChar(13) || ch == QChar(27)) {
            QPointer<TspCustomEdit> self(this);
            QChar key = ch;
            if (OnKeyPress)
                OnKeyPress(this, key);
            if (!self)
                return;
            if (TCustomForm* f = GetParentForm(this))
                f->Perform(CM_DIALOGKEY, WPARAM(ch.unicode()), m.LParam);
            return;
        }
        // Read-only is enforced by message: characters stop here, the Delete key at WM_KEYDOWN,
        // and cut, paste, clear and undo at their own messages, which are also the ones the popup
        // menu sends.
        if (FReadOnly)
            return;
        break;
    }
    case WM_KEYDOWN:
        if (FReadOnly && m.WParam == VK_DELETE)
            return;
        break;
    case WM_CUT:
    case WM_PASTE:
    case WM_CLEAR:
    case WM_UNDO:
        if (FReadOnly)
            return;
        break;
    case CM_CANCELMODE:
        TCustomMaskEdit::WndProc(m);
        if (OnEditCancelMode)
            OnEditCancelMode(reinterpret_cast<TControl*>(m.LParam));
        return;
    case WM_SETFOCUS:
        TCustomMaskEdit::WndProc(m);
        // Selecting follows the base call, so that the field already has the focus when its text
        // is marked.
        if (AutoSelect())
            SelectAll();
        return;
    case WM_LBUTTONDOWN:
        FDown = true;
        break;
    case WM_LBUTTONUP:
        FDown = false;
        break;
    case WM_CONTEXTMENU:
        // A menu of the control's own was shown on the right button's release already.
        if (!PopupMenu())
            CreateSysPopupMenu(Point(XFromLParam(m.LParam), YFromLParam(m.LParam)));
        return;
    case WM_ERASEBKGND:
        // A transparent field shows what its parent painted under it (a combo box's or spin
        // edit's skinned field): the window holding the text field is erased with the parent's
        // picture, never with the edit's own colour.
        if (FEditTransparent && Parent() && m.WParam) {
            TCanvas c;
            c.SetHandle(reinterpret_cast<HDC>(m.WParam));
            CopyParentImage(this, &c);
            // The canvas merely borrows the device context of the message, so it is detached
            // before the canvas goes out of scope. Result 1 then tells the system that the
            // background is done.
            c.SetHandle(nullptr);
            m.Result = 1;
            return;
        }
        break;
    case WM_SKINMENUCOMMAND: {
        // The engine may still be on its way out of the menu: the component goes once it is done.
        TspSkinPopupMenu* menu = FSysPopupMenu;
        // The member is cleared before the deferred deletion, so a new popup request arriving in
        // between does not delete the same menu again.
        FSysPopupMenu = nullptr;
        if (menu)
            menu->deleteLater();
        return;
    }
    default:
        break;
    }
    TCustomMaskEdit::WndProc(m);
}

// ---- TspSkinNumEdit ----

bool TspSkinNumEdit::IsAllowedChar(QChar c) const
{
    const QChar sep = DecimalSeparator();
    const ushort u = c.unicode();
    bool ok;
    // Control characters below 32 are let through so that Backspace and shortcuts such as Ctrl+C,
    // which arrives as 3, keep working; Enter, 13, is not among them. The decimal separator is
    // accepted in Float mode alone.
    if (Float)
        ok = (u <= 255 && (c == u'-' || (c >= u'0' && c <= u'9') || c == sep)) || (u < 32 && u != 13);
    else
        ok = c == u'-' || (c >= u'0' && c <= u'9') || (u < 32 && u != 13);
    // With the editor disabled, printable characters and Backspace are refused, while the other
    // control characters still pass, so copying remains possible.
    if (ok && !FEditorEnabled && (u >= 32 || u == 8))
        ok = false;
    // The whole text is searched for an earlier separator or minus, wherever the caret is: in "-5"
    // a second minus is refused. Whether the minus stands in front is not tested here but in
    // TspSkinSpinEdit::IsNumText.
    const String t = Text();
    if (ok && c == sep && t.contains(sep))
        ok = false;
    if (ok && c == u'-' && t.contains(u'-'))
        ok = false;
    return ok;
}

void TspSkinNumEdit::KeyPress(QChar& Key)
{
    if (!IsAllowedChar(Key)) {
        // A null character marks the key as swallowed; the base class, which would insert it, is
        // then not called.
        Key = QChar();
        MessageBeep(0);
    }
    if (!Key.isNull())
        TspCustomEdit::KeyPress(Key);
}

void TspSkinNumEdit::KeyDown(int& Key, TShiftState Shift)
{
    // The arrow keys are turned into step callbacks and kept from the base class. In a spin edit
    // they end in UpClick and DownClick, as a click on the buttons does.
    if (Key == VK_UP) {
        if (OnUpClick)
            OnUpClick(this);
    } else if (Key == VK_DOWN) {
        if (OnDownClick)
            OnDownClick(this);
    } else {
        TspCustomEdit::KeyDown(Key, Shift);
    }
}

void TspSkinNumEdit::WndProc(TMessage& m)
{
    switch (m.Msg) {
    // The upper half of WParam holds the signed wheel distance and the lower half the key flags,
    // so the sign of the 32-bit number is the sign of the distance. A distance of 120 gives a
    // positive number, -120 a negative one.
    case WM_MOUSEWHEEL:
        // The wheel turned away from the user steps down.
        if (std::int32_t(std::uint32_t(m.WParam)) > 0) {
            if (OnDownClick)
                OnDownClick(this);
        } else if (OnUpClick) {
            OnUpClick(this);
        }
        return;
    case CM_MOUSEENTER:
        TspCustomEdit::WndProc(m);
        if (OnMouseEnter)
            OnMouseEnter(this);
        return;
    case CM_MOUSELEAVE:
        TspCustomEdit::WndProc(m);
        if (OnMouseLeave)
            OnMouseLeave(this);
        return;
    default:
        TspCustomEdit::WndProc(m);
    }
}

// ---- TspSkinCustomEdit ----

TspSkinCustomEdit::TspSkinCustomEdit(TComponent* AOwner) : TspCustomEdit(AOwner), FDefaultFont(new TFont)
{
    FControlStyle |= csOpaque;
    FHeight = 20;
    SetBorderStyle(bsNone_);
    SetEditTransparent(true);
    Font()->SetName(QStringLiteral("Arial"));
    Font()->SetStyle(0);
    Font()->SetHeight(14);
    Font()->SetColor(clBlack);
    FDefaultFont->Assign(Font());
    // The handler is attached after the first Assign, so the constructor's own copy does not run
    // DefaultFontChanged. Later changes to the default font reach the visible one while no skin
    // record is in use.
    FDefaultFont->OnChange = [this](TObject*) { DefaultFontChanged(); };
    ClearRect(LeftButton.R);
    ClearRect(RightButton.R);
}

TspSkinCustomEdit::~TspSkinCustomEdit() { delete FDefaultFont; }

void TspSkinCustomEdit::DefaultFontChanged()
{
    if (FIndex == -1)
        Font()->Assign(FDefaultFont);
}

// The edit does not own the store. It asks to be told of the store's destruction, and Notification
// then clears the pointer; the request at the old store is withdrawn first, so that one no longer
// reports here.
void TspSkinCustomEdit::SetSkinData(TspSkinData* v)
{
    if (FSD)
        FSD->RemoveFreeNotification(this);
    FSD = v;
    if (FSD)
        FSD->FreeNotification(this);
    // An empty store has no record to apply, and in the designer the edit keeps the size and font
    // set there, so neither case restyles the edit at this point.
    if (FSD && !FSD->Empty && !designing(this))
        ChangeSkinData();
}

void TspSkinCustomEdit::Notification(TComponent* AComponent, TOperation Operation)
{
    TspCustomEdit::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove) {
        if (AComponent == FSD)
            FSD = nullptr;
        if (AComponent == FImages)
            FImages = nullptr;
    }
}

void TspSkinCustomEdit::Loaded()
{
    TspCustomEdit::Loaded();
    if (FSD && FSD->ResourceStrData())
        Font()->SetCharset(FSD->ResourceStrData()->CharSet());
}

void TspSkinCustomEdit::SetButtonMode(bool v)
{
    FButtonMode = v;
    // In the designer the record name follows the mode. While a form is being loaded the name is
    // left alone, otherwise a stored custom name could be replaced, depending on the order in
    // which the properties are read.
    if (designing(this) && !(ComponentState() & csLoading))
        FSkinDataName = v ? QStringLiteral("buttonedit") : QStringLiteral("edit");
    // The width of the client area depends on the mode, since WM_NCCALCSIZE leaves room for the
    // button, so the window is created afresh.
    if (HandleAllocated())
        RecreateWnd();
}

void TspSkinCustomEdit::SetDefaultColor(TColor v)
{
    FDefaultColor = v;
    GetSkinData();
    if (FIndex == -1)
        Invalidate();
}

void TspSkinCustomEdit::SetDefaultWidth(int v)
{
    FDefaultWidth = v;
    GetSkinData();
    if (FIndex == -1 && v > 0)
        SetWidth(v);
}

void TspSkinCustomEdit::SetDefaultHeight(int v)
{
    FDefaultHeight = v;
    GetSkinData();
    // A fixed height applies without a skin record and with FUseSkinFont set. In the other cases
    // the height comes from the text or the skin, and the value is just stored until the default
    // look returns.
    if (FIndex == -1 && v > 0 && FUseSkinFont)
        SetHeight(v);
    else
        AdjustEditHeight();
}

void TspSkinCustomEdit::SetAlignment(TAlignment v)
{
    FAlignment = v;
    if (HandleAllocated()) {
        applyReadingOrder(this, v);
        RecreateWnd();
    }
}

void TspSkinCustomEdit::SetAlphaBlend(bool v)
{
    if (!spSetChanged(FAlphaBlend, v))
        return;
    RedrawFrame();
    Invalidate();
}

void TspSkinCustomEdit::SetAlphaBlendValue(int v)
{
    // The range 0 to 255 keeps the weight that blendOver computes between 0 and 1.
    FAlphaBlendValue = std::clamp(v, 0, 255);
    if (FAlphaBlend) {
        RedrawFrame();
        Invalidate();
    }
}

void TspSkinCustomEdit::SetImages(TCustomImageList* v)
{
    if (FImages == v)
        return;
    if (FImages)
        FImages->RemoveFreeNotification(this);
    FImages = v;
    if (FImages)
        FImages->FreeNotification(this);
    CalcImageButtons(true);
}

// The base class adds the transparent style because the constructor turns EditTransparent on. It
// is taken away again here: this class paints the background itself in WM_ERASEBKGND and needs
// transparency for the inner field's palette alone.
void TspSkinCustomEdit::CreateParams(TCreateParams& Params)
{
    TspCustomEdit::CreateParams(Params);
    Params.ExStyle &= ~WS_EX_TRANSPARENT;
    Params.Style &= ~WS_BORDER;
}

void TspSkinCustomEdit::CreateWnd()
{
    TspCustomEdit::CreateWnd();
    // Runs after the base CreateWnd, which sets left alignment and plain margins; the edit's own
    // alignment and the room for the image buttons replace them.
    applyReadingOrder(this, FAlignment);
    CalcImageButtons(true);
}

// Called afresh before layout, painting and hit testing, because the store can swap its content
// and then Picture would point at a bitmap that is gone. Without a record FIndex is -1 and the
// callers take the default look; the other fields then keep old values and must not be relied on.
void TspSkinCustomEdit::GetSkinData()
{
    FIndex = !FSD || FSD->Empty ? -1 : FSD->GetControlIndex(FSkinDataName);
    auto* rec = FIndex == -1 ? nullptr : dynamic_cast<TspDataSkinEditControl*>(FSD->CtrlList.value(FIndex));
    if (!rec)
        return;
    Picture = activePicture(FSD, rec->PictureIndex);
    SkinRect = rec->SkinRect;
    ActiveSkinRect = IsNullRect(rec->ActiveSkinRect) ? rec->SkinRect : rec->ActiveSkinRect;
    LOffset = rec->LTPoint.X;
    // LOffset and ROffset are the widths of the two end caps that stay unstretched. A skin
    // rectangle 100 wide with its right corner point at 90 gives an ROffset of 10.
    ROffset = rectW(rec->SkinRect) - rec->RTPoint.X;
    ClRect = rec->ClRect;
    FontName = rec->FontName;
    FontStyle = rec->FontStyle;
    FontHeight = rec->FontHeight;
    FontColor = rec->FontColor;
    DisabledFontColor = rec->DisabledFontColor;
    ActiveFontColor = rec->ActiveFontColor;
    SkButtonRect = rec->ButtonRect;
    ActiveButtonRect = rec->ActiveButtonRect;
    DownButtonRect = IsNullRect(rec->DownButtonRect) ? rec->ActiveButtonRect : rec->DownButtonRect;
    UnEnabledButtonRect = rec->UnEnabledButtonRect;
    StretchEffect = rec->StretchEffect;
}

// Results are in window coordinates and must agree with the client area computed in WM_NCCALCSIZE.
// Without a skin, a button edit of 120 by 20 has its button at 100 to 120 and its text part from
// (2, 2) to (98, 18).
void TspSkinCustomEdit::CalcEditRects()
{
    const int W = Width(), H = Height();
    if (FIndex == -1) {
        if (FButtonMode)
            FButtonRect = Rect(W - H, 0, W, H);
        else
            ClearRect(FButtonRect);
        const int B = FButtonMode ? FButtonRect.Left : W;
        FEditRect = Rect(2, 2, B - 2, H - 2);
        return;
    }
    const int SW = rectW(SkinRect), SH = rectH(SkinRect);
    FEditRect = ClRect;
    // The right edge keeps its distance from the skin's right end: with a skin 100 wide, a client
    // right of 80 and a control 150 wide, it lands at 130.
    FEditRect.Right = W + ClRect.Right - SW;
    FButtonRect = SkButtonRect;
    // A button lying in the right cap moves along with the right edge; one further left keeps its
    // place. With a skin width of 100 and an ROffset of 20, a button starting at 82 moves and one
    // starting at 5 does not.
    if (SkButtonRect.Left >= SW - ROffset) {
        FButtonRect.Left += W - SW;
        FButtonRect.Right += W - SW;
    }
    // With the skin font the height is the skin's own, so there is nothing to add. In the other
    // mode the height follows the text, and both rectangles grow or shrink by the difference.
    if (!FUseSkinFont) {
        FEditRect.Bottom += H - SH;
        FButtonRect.Bottom += H - SH;
    }
}

int TspSkinCustomEdit::CalcEditHeight()
{
    GetSkinData();
    const int th = textHeightOf(Font());
    if (FIndex == -1)
        return th + 4;
    // The frame's share of the height is added to the text: text of 16 in a skin 24 high whose
    // client part is 18 high gives 22. The default look adds 4 for its two-pixel border above and
    // below.
    return th + rectH(SkinRect) - rectH(ClRect);
}

void TspSkinCustomEdit::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    GetSkinData();
    const bool changed = AWidth != Width() || AHeight != Height();
    // A pure move keeps the height it is given. On a size change the height is overruled: by the
    // skin rectangle when the skin font is used with a record, by the text when it is not. The
    // default look with FUseSkinFont set accepts the requested height.
    if (changed && !(FIndex == -1 && FUseSkinFont)) {
        if (FUseSkinFont && FIndex != -1)
            AHeight = rectH(SkinRect);
        else if (!FUseSkinFont)
            AHeight = CalcEditHeight();
    }
    TspCustomEdit::SetBounds(ALeft, ATop, AWidth, AHeight);
    Invalidate();
    RedrawFrame();
}

void TspSkinCustomEdit::Invalidate()
{
    if (!Parent() || !HandleAllocated())
        return;
    FStopDraw = false;
    // The erase flag matters, because background and images are painted in answer to
    // WM_ERASEBKGND. Border and button are not covered by this call; they need RedrawFrame, which
    // brings WM_NCPAINT.
    RedrawWindow(Handle(), nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE);
}

void TspSkinCustomEdit::RedrawFrame()
{
    if (Parent() && HandleAllocated())
        RedrawWindow(Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

bool TspSkinCustomEdit::isFocusedNow() const { return const_cast<TspSkinCustomEdit*>(this)->Focused(); }

// Places the image buttons in client coordinates, 2 pixels from the text. In a client area 100
// wide with 16 pixel images, they take 0 to 16 and 84 to 100, and the margins become 20 and 18.
// Painting and hit testing pass false for Apply: they need the rectangles but must leave the
// field's margins alone.
void TspSkinCustomEdit::CalcImageButtons(bool Apply)
{
    if (!FImages)
        return;
    ClearRect(LeftButton.R);
    ClearRect(RightButton.R);
    const TRect client = ClientRect();
    TRect R = client;
    const int iw = FImages->Width();
    if (FLeftImageIndex >= 0) {
        LeftButton.R = Rect(R.Left, R.Top, R.Left + iw, R.Bottom);
        R.Left += iw + 2;
    }
    if (FRightImageIndex >= 0) {
        RightButton.R = Rect(R.Right - iw, R.Top, R.Right, R.Bottom);
        R.Right -= iw + 2;
    }
    // The text keeps out of the buttons: the field's margins are the formatting rectangle.
    if (Apply && HandleAllocated())
        LineEdit()->setTextMargins(2 + R.Left - client.Left, 0, client.Right - R.Right, 0);
}

void TspSkinCustomEdit::DrawImages(TCanvas* C)
{
    if (!FImages)
        return;
    CalcImageButtons(false);
    auto draw = [&](const TspCBButtonX& b, int normal, int hot, int down) {
        // The normal index decides whether a button is drawn at all. Hot and down indexes outside
        // the list fall back: a pressed button without a down picture shows the hot one, and
        // failing that the normal one.
        if (normal < 0 || normal >= FImages->Count())
            return;
        int index = normal;
        if (b.Down && b.MouseIn && down >= 0 && down < FImages->Count())
            index = down;
        else if (b.MouseIn && hot >= 0 && hot < FImages->Count())
            index = hot;
        // An image higher than the button starts at its top edge and does not move above it: a
        // height of 16 with an image of 24 would give -4 and becomes 0.
        const int y = std::max(b.R.Top, b.R.Top + rectH(b.R) / 2 - FImages->Height() / 2);
        FImages->Draw(C, b.R.Left, y, index, Enabled());
    };
    draw(LeftButton, FLeftImageIndex, LeftImageHotIndex, LeftImageDownIndex);
    draw(RightButton, FRightImageIndex, RightImageHotIndex, RightImageDownIndex);
}

void TspSkinCustomEdit::DrawEditBackground(TCanvas* C)
{
    CalcEditRects();
    if (!hasArea(FEditRect))
        return;
    const ParentImageForPaint parentImage(this);
    GetSkinData();
    // Never larger than the control: a skin's client rectangle may reach far past it.
    const int editW = std::min(rectW(FEditRect), Width()), editH = std::min(rectH(FEditRect), Height());
    TBitmap B(editW, editH);
    if (FIndex == -1 || !Picture) {
        B.Canvas()->Brush()->SetColor(FDefaultColor);
        B.Canvas()->FillRect(Rect(0, 0, B.Width(), B.Height()));
    } else {
        const TRect base = FMouseIn || isFocusedNow() ? ActiveSkinRect : SkinRect;
        // ClRect is relative to the skin rectangle, so the origin of the chosen state is added to
        // get a place in the skin picture.
        const TRect src = Rect(base.Left + ClRect.Left, base.Top + ClRect.Top, base.Left + ClRect.Right,
                               base.Top + ClRect.Bottom);
        const int SW = rectW(SkinRect);
        TBitmap strip;
        // The caps are cut down to what lies inside the client part. With LOffset 10 and a client
        // left of 4, 6 pixels remain on the left; a cap entirely outside gives a negative number
        // and becomes 0.
        CreateHSkinStrip(std::max(0, LOffset - ClRect.Left), std::max(0, ClRect.Right + ROffset - SW), &strip, Picture,
                         src, editW, rectH(src), StretchEffect);
        if (FUseSkinFont)
            B.Canvas()->Draw(0, 0, &strip);
        else
            B.Canvas()->StretchDraw(Rect(0, 0, B.Width(), B.Height()), &strip);
    }
    // The captured parent picture covers the whole control while B starts at the text part, hence
    // the offset. PaintFrame blends its full-size bitmap from (0, 0), so both areas join without a
    // seam.
    if (FAlphaBlend && ParentImage)
        blendOver(&B, ParentImage, FEditRect.Left, FEditRect.Top, FAlphaBlendValue);
    C->Draw(0, 0, &B);
}

void TspSkinCustomEdit::PaintStripFrame(TBitmap* B)
{
    TCanvas* C = B->Canvas();
    const int W = Width(), H = Height();
    if (FIndex == -1) {
        // The two one-pixel frames fill the two-pixel border that WM_NCCALCSIZE reserves, and they
        // stop where the button begins.
        const int b = FButtonMode ? W - FButtonRect.Left : 0;
        const TRect r = Rect(0, 0, W - b, H);
        C->Brush()->SetColor(clBtnShadow);
        C->FrameRect(r);
        C->Brush()->SetColor(clBtnFace);
        C->FrameRect(Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1));
        if (FButtonMode)
            DrawDefaultButtonFace(C, FButtonRect, FButtonDown && FButtonActive, FButtonActive, true);
        return;
    }
    if (!Picture)
        return;
    const TRect src = FMouseIn || isFocusedNow() ? ActiveSkinRect : SkinRect;
    TBitmap strip;
    CreateHSkinStrip(LOffset, ROffset, &strip, Picture, src, W, rectH(src), StretchEffect);
    C->Draw(0, 0, &strip);
    if (FButtonMode) {
        // The order of the tests gives disabled precedence over pressed and pressed over hot. In
        // the normal state the rectangle stays empty and nothing is copied, so the button looks as
        // the strip already shows it.
        TRect bsrc;
        if (!Enabled() && !IsNullRect(UnEnabledButtonRect))
            bsrc = UnEnabledButtonRect;
        else if (FButtonDown && FButtonActive)
            bsrc = DownButtonRect;
        else if (FButtonActive)
            bsrc = ActiveButtonRect;
        // The state pictures are places in the skin picture, as the other controls' are.
        if (!IsNullRect(bsrc))
            C->CopyRect(FButtonRect, Picture->Canvas(), bsrc);
    }
}

// Used when the skin font is off and the control's height can differ from the skin's. The picture
// is stretched both ways, so the button is composed on top from a push-button record and not
// copied from the edit's picture.
void TspSkinCustomEdit::PaintStretchedFrame(TBitmap* B)
{
    if (Picture) {
        const TRect src = FMouseIn || isFocusedNow() ? ActiveSkinRect : SkinRect;
        CreateStretchSkinImage(B, Picture, src, ClRect, false);
    }
    if (FButtonMode)
        DrawEditButton(B->Canvas());
}

void TspSkinCustomEdit::DrawEditButton(TCanvas* C)
{
    drawPushButtonEntry(FSD, QStringLiteral("editbutton"), C, FButtonRect, FButtonDown && FButtonActive, FButtonActive);
}

void TspSkinCustomEdit::SetParentImage()
{
    if (!ParentImage)
        return;
    ParentImage->SetSize(Width(), Height());
    CopyParentImage(this, ParentImage->Canvas());
}

// Composes the full control in a bitmap and puts it on the device context in one go, which avoids
// flicker. The callers that paint the frame alone clip out the text part beforehand, since this
// method itself would cover it.
void TspSkinCustomEdit::PaintFrame(HDC DC)
{
    const int W = Width(), H = Height();
    if (W <= 0 || H <= 0)
        return;
    const ParentImageForPaint parentImage(this);
    GetSkinData();
    CalcEditRects();
    TBitmap B(W, H);
    if (FIndex == -1 || FUseSkinFont)
        PaintStripFrame(&B);
    else
        PaintStretchedFrame(&B);
    if (FAlphaBlend && ParentImage)
        blendOver(&B, ParentImage, 0, 0, FAlphaBlendValue);
    TCanvas c;
    c.SetHandle(DC);
    c.Draw(0, 0, &B);
    c.SetHandle(nullptr);
}

void TspSkinCustomEdit::becomeHot()
{
    FMouseIn = true;
    showPointerLook();
}

// Expects FMouseIn to hold the new state already, since applyStateFont and the paint code choose
// colour and picture by it. Without a skin record the pointer changes nothing in the look.
void TspSkinCustomEdit::showPointerLook()
{
    GetSkinData();
    // A field with the focus keeps its focused look whatever the pointer does.
    if (!Focused() && FIndex != -1) {
        applyStateFont();
        CalcImageButtons(true);
        RedrawFrame();
        Invalidate();
    }
}

void TspSkinCustomEdit::applyStateFont()
{
    // Disabled comes first, then focus or pointer, then the normal colour. The colour goes into
    // the palette as well as the font, because the inner field draws its text with the palette.
    if (FIndex == -1)
        Font()->SetColor(Enabled() ? FDefaultFont->Color() : clGrayText);
    else
        Font()->SetColor(!Enabled() ? DisabledFontColor : (isFocusedNow() || FMouseIn) ? ActiveFontColor : FontColor);
    if (HandleAllocated()) {
        QPalette pal = LineEdit()->palette();
        pal.setColor(QPalette::Text, ToQColor(Font()->Color()));
        LineEdit()->setPalette(pal);
    }
}

// Puts a new skin, or the loss of one, into effect. Record, font and height are settled first,
// then the non-client area is measured again, and painting comes last; an earlier repaint would
// use the old client area.
void TspSkinCustomEdit::ChangeSkinData()
{
    GetSkinData();
    if (FIndex == -1) {
        Font()->Assign(FDefaultFont);
        // A default width or height of 0 means that the present size is kept.
        if (FDefaultWidth > 0)
            SetWidth(FDefaultWidth);
        if (FDefaultHeight > 0)
            SetHeight(FDefaultHeight);
    } else if (FUseSkinFont) {
        Font()->SetName(FontName);
        Font()->SetStyle(FontStyle);
        // Never higher than the picture (a skin rectangle may reach far past it).
        SetHeight(std::min(rectH(SkinRect), Picture ? Picture->Height() : rectH(SkinRect)));
        Font()->SetHeight(FontHeight);
    } else {
        Font()->Assign(FDefaultFont);
    }
    // The character set follows the font assignments above, since Assign copies the character set
    // of the default font over the one from the resource strings.
    if (FSD && FSD->ResourceStrData())
        Font()->SetCharset(FSD->ResourceStrData()->CharSet());
    else
        Font()->SetCharset(FDefaultFont->Charset());
    if (HandleAllocated()) {
        // The client area is cut out by the skin's ClRect, so the system has to ask for it again
        // with WM_NCCALCSIZE, even when the outer size did not change.
        RecalcNonClient(Handle());
        NonClientChanged();
    }
    applyStateFont();
    if (!FUseSkinFont)
        AdjustEditHeight();
    if (FImages) {
        CalcImageButtons(true);
        Invalidate();
    }
    RedrawFrame();
    Invalidate();
}

void TspSkinCustomEdit::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_NCCALCSIZE: {
        if (!m.WParam)
            break;
        GetSkinData();
        auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(m.LParam);
        // The first rectangle comes in as the window and goes out as the client area. In the
        // default look with a button, 120 by 20 turns into 96 by 16: 2 pixels go on the left and
        // 22 on the right. These numbers have to match CalcEditRects.
        TRect& r = p->rgrc[0];
        const int H = r.Bottom - r.Top;
        if (FIndex == -1) {
            r.Left += 2;
            r.Top += 2;
            r.Bottom -= 2;
            r.Right -= FButtonMode ? H + 2 : 2;
        } else {
            const int SW = rectW(SkinRect), SH = rectH(SkinRect);
            r.Left += ClRect.Left;
            r.Top += ClRect.Top;
            r.Right += ClRect.Right - SW;
            r.Bottom += ClRect.Bottom - SH;
        }
        m.Result = 0;
        return;
    }
    case WM_NCPAINT: {
        if (!HandleAllocated())
            return;
        HDC dc = GetWindowDC(Handle());
        CalcEditRects();
        // The text part is removed from the clip region, because the frame picture covers the
        // whole control and would wipe out the text.
        ExcludeClipRect(dc, FEditRect.Left, FEditRect.Top, FEditRect.Right, FEditRect.Bottom);
        PaintFrame(dc);
        ReleaseDC(Handle(), dc);
        return;
    }
    case CM_PAINTSKINCLIENT:
        if (m.WParam) {
            PaintFrame(reinterpret_cast<HDC>(m.WParam));
            m.Result = 12851;
        }
        return;
    case CN_PAINTSKINFRAME:
        if (m.LParam != 16802)
            break;
        // The answer is given even without a device context; a request with another LParam is left
        // to the base class.
        if (m.WParam) {
            auto* dc = reinterpret_cast<HDC>(m.WParam);
            CalcEditRects();
            ExcludeClipRect(dc, FEditRect.Left, FEditRect.Top, FEditRect.Right, FEditRect.Bottom);
            PaintFrame(dc);
        }
        m.Result = 16802;
        return;
    // Background first, then the images over it; the inner field later adds its text on a
    // transparent base. The result is 1 in each case, so the system does not fill the area with a
    // colour of its own.
    case WM_ERASEBKGND: {
        auto* dc = reinterpret_cast<HDC>(m.WParam);
        if (dc) {
            TCanvas c;
            c.SetHandle(dc);
            DrawEditBackground(&c);
            DrawImages(&c);
            c.SetHandle(nullptr);
        }
        m.Result = 1;
        return;
    }
    case WM_NCHITTEST: {
        if (!HandleAllocated())
            break;
        TPoint w = Point(XFromLParam(m.LParam), YFromLParam(m.LParam));
        TRect wr;
        GetWindowRect(Handle(), wr);
        // The position arrives in screen coordinates and is made relative to the window. For the
        // image buttons it is then made relative to the text part: (30, 8) in a window whose text
        // part starts at (2, 2) becomes (28, 6).
        w = Point(w.X - wr.Left, w.Y - wr.Top);
        GetSkinData();
        CalcEditRects();
        if (FImages && !designing(this)) {
            const TPoint c = Point(w.X - FEditRect.Left, w.Y - FEditRect.Top);
            CalcImageButtons(false);
            if (FLeftImageIndex >= 0 && PointInsideRect(LeftButton.R, c) && c.X < LeftButton.R.Right) {
                if (!LeftButton.MouseIn) {
                    LeftButton.MouseIn = true;
                    Invalidate();
                }
                // Answering with a code of its own makes the system treat the image button as
                // non-client area, so its clicks arrive as WM_NCLBUTTONDOWN and WM_NCLBUTTONUP
                // with that code and do not move the caret.
                m.Result = HTLEFTIMAGEBUTTON;
                return;
            }
            if (FRightImageIndex >= 0 && PointInsideRect(RightButton.R, c) && c.X < RightButton.R.Right) {
                if (!RightButton.MouseIn) {
                    RightButton.MouseIn = true;
                    Invalidate();
                }
                m.Result = HTRIGHTIMAGEBUTTON;
                return;
            }
            if (LeftButton.MouseIn || RightButton.MouseIn) {
                LeftButton.MouseIn = RightButton.MouseIn = false;
                Invalidate();
            }
        }
        if (FButtonMode && !designing(this)) {
            // Right and bottom edges are outside, so a point on the border between button and text
            // belongs to one of them alone. Outside both it is frame.
            auto in = [](const TRect& r, TPoint p) { return p.X >= r.Left && p.Y >= r.Top && p.X < r.Right && p.Y < r.Bottom; };
            if (in(FButtonRect, w))
                m.Result = HTEDITBUTTON;
            else if (!in(FEditRect, w))
                m.Result = HTEDITFRAME;
            else
                m.Result = HTCLIENT;
            return;
        }
        break;
    }
    case WM_NCLBUTTONDOWN:
    // The second press of a quick double click comes as a double-click message; treating it as a
    // press keeps fast clicking on a button from losing every other click.
    case WM_NCLBUTTONDBLCLK:
        if (m.WParam == WPARAM(HTLEFTIMAGEBUTTON) || m.WParam == WPARAM(HTRIGHTIMAGEBUTTON)) {
            (m.WParam == WPARAM(HTLEFTIMAGEBUTTON) ? LeftButton : RightButton).Down = true;
            if (!Focused() && CanFocus())
                SetFocus();
            Invalidate();
            return;
        }
        if (m.WParam == WPARAM(HTEDITBUTTON) && FButtonMode) {
            FButtonDown = true;
            RedrawFrame();
            return;
        }
        break;
    case WM_NCLBUTTONUP: {
        QPointer<TspSkinCustomEdit> self(this);
        if (m.WParam == WPARAM(HTLEFTIMAGEBUTTON) && LeftButton.Down) {
            // The pressed state is cleared and the repaint requested before the handler runs, so
            // nothing of the edit is touched after a handler that may have destroyed it.
            LeftButton.Down = false;
            Invalidate();
            if (OnLeftButtonClick)
                OnLeftButtonClick(this);
            return;
        }
        if (m.WParam == WPARAM(HTRIGHTIMAGEBUTTON) && RightButton.Down) {
            RightButton.Down = false;
            Invalidate();
            if (OnRightButtonClick)
                OnRightButtonClick(this);
            return;
        }
        if (m.WParam == WPARAM(HTEDITBUTTON) && FButtonMode) {
            FButtonDown = false;
            RedrawFrame();
            if (!Focused() && CanFocus())
                SetFocus();
            // SetFocus can run enter and exit handlers of the application, which may destroy this
            // edit, so the guard is asked before OnButtonClick is read.
            if (self && OnButtonClick)
                OnButtonClick(this);
            return;
        }
        break;
    }
    // The button is non-client area, so its hot state is kept here. It ends when the pointer
    // reaches another part of the frame here, the text at WM_MOUSEMOVE, or the outside at
    // CM_MOUSELEAVE.
    case WM_NCMOUSEMOVE:
        if (FButtonMode) {
            if (m.WParam == WPARAM(HTEDITBUTTON)) {
                if (!FButtonActive) {
                    FButtonActive = true;
                    RedrawFrame();
                }
                return;
            }
            if (FButtonActive) {
                FButtonActive = false;
                RedrawFrame();
            }
        }
        break;
    case WM_MOUSEMOVE:
        if (FButtonActive) {
            FButtonActive = false;
            RedrawFrame();
        }
        // The pointer moves again over a field the focus left under it: it is hot once more.
        if (!FMouseIn && PointInsideRect(ClientRect(), Point(XFromLParam(m.LParam), YFromLParam(m.LParam))))
            becomeHot();
        break;
    case WM_LBUTTONUP:
        // A release anywhere but over the pressed button clicks nothing.
        LeftButton.Down = RightButton.Down = false;
        if (FButtonDown) {
            FButtonDown = false;
            RedrawFrame();
        }
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The hot look is the focused one: a field left by Tab under the resting pointer kept it,
        // and looked focused beside the field being typed in. It comes back when the pointer moves.
        if (m.Msg == WM_KILLFOCUS)
            FMouseIn = false;
        // The base class goes first, so that the focus query used for colour and frame sees the
        // new state.
        TspCustomEdit::WndProc(m);
        GetSkinData();
        // A field under the pointer already has the active colour, which is the focused one too,
        // so nothing has to change there.
        if (FIndex != -1 && !FMouseIn)
            applyStateFont();
        RedrawFrame();
        Invalidate();
        if (FImages)
            CalcImageButtons(true);
        return;
    case CM_MOUSEENTER:
        TspCustomEdit::WndProc(m);
        becomeHot();
        if (OnMouseEnter)
            OnMouseEnter(this);
        return;
    case CM_MOUSELEAVE:
        TspCustomEdit::WndProc(m);
        // Cleared ahead of showPointerLook, which would otherwise pick the active colour again.
        // The button states below are reset too, so a button pressed while the pointer left does
        // not stay down.
        FMouseIn = false;
        showPointerLook();
        if (FButtonDown || FButtonActive) {
            FButtonDown = FButtonActive = false;
            RedrawFrame();
        }
        if (LeftButton.MouseIn || RightButton.MouseIn) {
            LeftButton.MouseIn = RightButton.MouseIn = false;
            Invalidate();
        }
        if (OnMouseLeave)
            OnMouseLeave(this);
        return;
    case CM_ENABLEDCHANGED:
        TspCustomEdit::WndProc(m);
        GetSkinData();
        applyStateFont();
        Invalidate();
        return;
    case CM_FONTCHANGED:
        TspCustomEdit::WndProc(m);
        // Without the skin font the height follows the text. The flag stops a font change raised
        // while the height is being adjusted from starting another adjustment, and while loading
        // the font is not final yet.
        if (!FUseSkinFont && !(ComponentState() & csLoading) && !FApplyingFont) {
            FApplyingFont = true;
            AdjustEditHeight();
            FApplyingFont = false;
        }
        return;
    case WM_SIZE:
        TspCustomEdit::WndProc(m);
        // The right image button hangs on the client's right edge, so its place and the text
        // margin are computed again for the new width.
        CalcImageButtons(true);
        RedrawFrame();
        return;
    default:
        break;
    }
    TspCustomEdit::WndProc(m);
}

// ---- the arrow buttons shared by the up-down and the spin edit ----

namespace {
// Copies the rectangle Src of the skin picture onto Dest (nothing for an empty source).
void copySkinPart(TCanvas* C, TBitmap* Picture, const TRect& Src, const TRect& Dest)
{
    if (Picture && !IsNullRect(Src))
        C->CopyRect(Dest, Picture->Canvas(), Src);
}
}  // namespace

// ---- TspSkinUpDown ----

TspSkinUpDown::TspSkinUpDown(TComponent* AOwner) : TspSkinCustomControl(AOwner)
{
    FWidth = 25;
    FHeight = 50;
    FSkinDataName = QStringLiteral("hupdown");
}

void TspSkinUpDown::SetOrientation(TUDOrientation v)
{
    FOrientation = v;
    if (designing(this) && !(ComponentState() & csLoading))
        FSkinDataName = v == udVertical ? QStringLiteral("vupdown") : QStringLiteral("hupdown");
    CalcButtonRects();
    Repaint();
}

// A value outside the range is dropped, not clamped: at position 9 with a maximum of 10, a step of
// 5 leaves 9 and raises no event. Setting the current value again does raise OnChange.
void TspSkinUpDown::SetPosition(int v)
{
    if (v > FMax || v < FMin)
        return;
    FPosition = v;
    if (!designing(this) && OnChange)
        OnChange(this);
}

// Pulls the position into the range without raising OnChange, unlike SetPosition; SetMax does the
// same at the other end.
void TspSkinUpDown::SetMin(int v)
{
    FMin = v;
    if (FPosition < FMin)
        FPosition = FMin;
}

void TspSkinUpDown::SetMax(int v)
{
    FMax = v;
    if (FPosition > FMax)
        FPosition = FMax;
}

void TspSkinUpDown::GetSkinData()
{
    TspSkinCustomControl::GetSkinData();
    if (FIndex != -1)
        if (auto* rec = dynamic_cast<TspDataSkinUpDownControl*>(FSD->CtrlList.value(FIndex))) {
            UpButtonRect = rec->UpButtonRect;
            ActiveUpButtonRect = rec->ActiveUpButtonRect;
            DownUpButtonRect = IsNullRect(rec->DownUpButtonRect) ? rec->ActiveUpButtonRect : rec->DownUpButtonRect;
            DownButtonRect = rec->DownButtonRect;
            ActiveDownButtonRect = rec->ActiveDownButtonRect;
            DownDownButtonRect = IsNullRect(rec->DownDownButtonRect) ? rec->ActiveDownButtonRect : rec->DownDownButtonRect;
            LTPt = RTPt = LBPt = RBPt = Point(0, 0);
            ClRect = Rect(0, 0, 0, 0);
        }
    CalcButtonRects();
}

// Button 0 counts up and button 1 counts down. Stacked, the up button is on top; side by side, it
// is on the right. At 25 by 50 the horizontal halves are 0 to 12 for down and 12 to 25 for up, so
// the odd pixel goes to the right one.
void TspSkinUpDown::CalcButtonRects()
{
    const int W = Width(), H = Height();
    if (FIndex != -1 && FUseSkinSize) {
        Buttons[0].R = UpButtonRect;
        Buttons[1].R = DownButtonRect;
    } else if (FOrientation == udVertical) {
        Buttons[0].R = Rect(0, 0, W, H / 2);
        Buttons[1].R = Rect(0, H / 2, W, H);
    } else {
        Buttons[1].R = Rect(0, 0, W / 2, H);
        Buttons[0].R = Rect(W / 2, 0, W, H);
    }
}

void TspSkinUpDown::BoundsChanged()
{
    TspSkinCustomControl::BoundsChanged();
    CalcButtonRects();
}

void TspSkinUpDown::CalcSkinSize(int& AWidth, int& AHeight)
{
    // Without the skin's size the requested width and height are left untouched, and DrawSkinImage
    // composes the buttons to fit whatever room there is.
    if (FUseSkinSize)
        TspSkinCustomControl::CalcSkinSize(AWidth, AHeight);
}

void TspSkinUpDown::UpdateSkinRegion()
{
    if (FUseSkinSize)
        TspSkinCustomControl::UpdateSkinRegion();
}

void TspSkinUpDown::DrawButton(TCanvas* C, int i)
{
    const TspSpinButton& b = Buttons[i];
    // Pressed needs the pointer over the button as well, so dragging off a held button shows it
    // released, and coming back shows it pressed again.
    const bool pressed = b.Down && b.MouseIn, hot = b.MouseIn;
    if (FIndex == -1) {
        DrawDefaultButtonFace(C, b.R, pressed, hot, true);
        const int kind = i == 0 ? (FOrientation == udVertical ? 3 : 2) : (FOrientation == udVertical ? 4 : 1);
        DrawArrowImage(C, b.R, clBlack, kind);
        return;
    }
    TRect src;
    if (pressed)
        src = i == 0 ? DownUpButtonRect : DownDownButtonRect;
    else if (hot)
        src = i == 0 ? ActiveUpButtonRect : ActiveDownButtonRect;
    copySkinPart(C, Picture, src, b.R);
}

void TspSkinUpDown::DrawDefaultImage(TBitmap* B)
{
    CalcButtonRects();
    DrawButton(B->Canvas(), 0);
    DrawButton(B->Canvas(), 1);
}

void TspSkinUpDown::DrawSkinImage(TBitmap* B)
{
    if (FUseSkinSize) {
        TspSkinCustomControl::DrawSkinImage(B);
        DrawButton(B->Canvas(), 0);
        DrawButton(B->Canvas(), 1);
        return;
    }
    for (int i = 0; i < 2; ++i) {
        const TspSpinButton& b = Buttons[i];
        const bool pressed = b.Down && b.MouseIn, hot = b.MouseIn;
        // The empty first name goes straight to the "resizebutton" record. If the skin lacks that
        // one too, neither face nor arrow is drawn for the button.
        if (auto* rec = drawPushButtonEntry(FSD, String(), B->Canvas(), b.R, pressed, hot)) {
            const TColor c = pressed ? rec->DownFontColor : hot ? rec->ActiveFontColor : rec->FontColor;
            TRect r = b.R;
            if (pressed)
                r = Rect(r.Left + 2, r.Top + 2, r.Right + 2, r.Bottom + 2);
            const int kind = i == 0 ? (FOrientation == udVertical ? 3 : 2) : (FOrientation == udVertical ? 4 : 1);
            DrawArrowImage(B->Canvas(), r, c, kind);
        }
    }
}

void TspSkinUpDown::Step(int Sign) { SetPosition(FPosition + Sign * FIncrement); }

void TspSkinUpDown::ButtonUp(int i)
{
    // The up-down steps on every release, over the button or not.
    QPointer<TspSkinUpDown> self(this);
    // An increment of 0 turns the control into a plain pair of buttons: the position stays and
    // just the click event is raised. Otherwise the step comes first, and its OnChange may destroy
    // the control, hence the guard before the event.
    if (FIncrement != 0)
        Step(i == 0 ? 1 : -1);
    if (!self)
        return;
    const TNotifyEvent& ev = i == 0 ? OnUpButtonClick : OnDownButtonClick;
    if (ev)
        ev(this);
}

void TspSkinUpDown::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TspSkinCustomControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft)
        return;
    FTracker.Track(X, Y);
    const int active = FTracker.ActiveButton;
    // Two buttons make 1 - active the other one: 0 gives 1 and 1 gives 0. Its hover mark is
    // removed, so that a press does not leave both buttons lit.
    const int other = active == -1 ? 0 : 1 - active;
    if (Buttons[other].MouseIn) {
        Buttons[other].MouseIn = false;
        Repaint();
    }
    if (active != -1)
        FTracker.Press(active, FIncrement != 0);
}

void TspSkinUpDown::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    QPointer<TspSkinUpDown> self(this);
    TspSkinCustomControl::MouseUp(Button, Shift, X, Y);
    if (!self || Button != mbLeft)
        return;
    if (const int i = FTracker.Release(); i != -1)
        ButtonUp(i);
}

void TspSkinUpDown::MouseMove(TShiftState Shift, int X, int Y)
{
    TspSkinCustomControl::MouseMove(Shift, X, Y);
    FTracker.Track(X, Y);
}

void TspSkinUpDown::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_TIMER:
        TspSkinCustomControl::WndProc(m);
        if (m.WParam != 1)
            return;
        // While a button is held, the timer steps the position directly and raises no click event;
        // that comes once, from ButtonUp on release.
        if (const int i = FTracker.Tick(); i != -1)
            Step(i == 0 ? 1 : -1);
        return;
    case WM_ERASEBKGND:
        m.Result = 1;
        return;
    case CM_MOUSEENTER:
        TspSkinCustomControl::WndProc(m);
        FTracker.ForgetActive();
        return;
    case CM_MOUSELEAVE:
        TspSkinCustomControl::WndProc(m);
        FTracker.MouseLeft();
        return;
    default:
        TspSkinCustomControl::WndProc(m);
    }
}

// ---- TspSkinSpinEdit ----

TspSkinSpinEdit::TspSkinSpinEdit(TComponent* AOwner) : TspSkinCustomControl(AOwner), FEdit(new TspSkinNumEdit(this))
{
    FSkinDataName = QStringLiteral("spinedit");
    FControlStyle = csAcceptsControls | csCaptureMouse | csOpaque | csDoubleClicks;
    FWidth = 120;
    FHeight = 20;
    FEdit->SetParent(this);
    FEdit->SetColor(FDefaultColor);
    FEdit->SetFont(FDefaultFont);
    FEdit->SetEditTransparent(false);
    // The inner field reports everything through callbacks: text changes go to TextTyped by way of
    // EditChange, arrow keys and wheel to UpClick and DownClick, and the key events are passed on
    // with the spin edit as sender.
    FEdit->OnChange = [this](TObject*) { EditChange(); };
    FEdit->OnUpClick = [this](TObject*) { UpClick(); };
    FEdit->OnDownClick = [this](TObject*) { DownClick(); };
    FEdit->OnKeyDown = [this](TObject*, int& Key, TShiftState Shift) {
        if (OnEditKeyDown)
            OnEditKeyDown(this, Key, Shift);
    };
    FEdit->OnKeyUp = [this](TObject*, int& Key, TShiftState Shift) {
        if (OnEditKeyUp)
            OnEditKeyUp(this, Key, Shift);
    };
    FEdit->OnKeyPress = [this](TObject*, QChar& Key) {
        if (OnEditKeyPress)
            OnEditKeyPress(this, Key);
    };
    FEdit->OnEnter = [this](TObject*) { EditEnter(); };
    FEdit->OnExit = [this](TObject*) { EditExit(); };
    // The field covers most of the control, so the pointer over it counts as being over the spin
    // edit. With the focus inside, the active picture is showing already and no repaint is needed.
    FEdit->OnMouseEnter = [this](TObject*) {
        FMouseIn = true;
        if (FIndex != -1 && !IsNullRect(ActiveSkinRect) && !FEdit->Focused())
            Repaint();
        applyEditFont();
    };
    FEdit->OnMouseLeave = [this](TObject*) {
        FMouseIn = false;
        if (FIndex != -1 && !IsNullRect(ActiveSkinRect) && !FEdit->Focused())
            Repaint();
        applyEditFont();
    };
    setEditText(QStringLiteral("0"));
    CalcLayout();
}

// Two limits of 0 mean no limits. With 0 and 10, a value of -3 becomes 0 and 12 becomes 10.
double TspSkinSpinEdit::CheckValue(double X) const
{
    if (FMinValue != 0 || FMaxValue != 0) {
        if (X < FMinValue)
            return FMinValue;
        if (X > FMaxValue)
            return FMaxValue;
    }
    return X;
}

String TspSkinSpinEdit::ValueText(double V) const
{
    if (FValueType == vtFloat) {
        // Floats carry FDecimal places, so 3.5 with two places reads "3.50", or "3,50" where the
        // separator is a comma; IsNumText expects that same separator. In integer mode 2.5 gives
        // "2" and 3.5 gives "4".
        String s = FloatToStrF(V, ffFixed, 15, FDecimal);
        return s.replace(u'.', DecimalSeparator());
    }
    // Halves go to the even neighbour (the default rounding mode).
    return QString::number(std::nearbyint(V), 'f', 0);
}

// Setting the text fires the field's OnChange, which would parse it as if typed and could raise a
// change event. StopCheck suppresses that, and restoring the earlier value instead of false keeps
// an outer suppression in force.
void TspSkinSpinEdit::setEditText(const String& S)
{
    const bool was = StopCheck;
    StopCheck = true;
    FEdit->SetText(S);
    StopCheck = was;
}

void TspSkinSpinEdit::SetValue(double AValue)
{
    FValue = CheckValue(AValue);
    // Inside an OnChange handler StopCheck is set, so assigning the value there updates number and
    // text without raising OnChange again and cannot recurse. Elsewhere the event is raised even
    // for an unchanged value; SimpleSetValue is the silent form.
    const bool was = StopCheck;
    setEditText(ValueText(FValue));
    if (!was)
        Change();
}

void TspSkinSpinEdit::SimpleSetValue(double AValue)
{
    FValue = CheckValue(AValue);
    setEditText(ValueText(FValue));
}

void TspSkinSpinEdit::SetMinValue(double v)
{
    FMinValue = v;
    if (FValue < v)
        SetValue(v);
}

void TspSkinSpinEdit::SetMaxValue(double v)
{
    FMaxValue = v;
    if (FValue > v)
        SetValue(v);
}

void TspSkinSpinEdit::SetValueType(TspValueType v)
{
    if (FValueType != v) {
        FValueType = v;
        if (v == vtInteger) {
            // An increment that rounds to 0 would leave the buttons without effect, so it becomes
            // 1: 0.4 gives 0 and then 1, while 2.5 gives 2.
            FIncrement = std::nearbyint(FIncrement);
            if (FIncrement == 0)
                FIncrement = 1;
        }
    }
    FEdit->Float = v == vtFloat;
}

void TspSkinSpinEdit::SetDefaultColor(TColor v)
{
    FDefaultColor = v;
    GetSkinData();
    if (FIndex == -1)
        FEdit->SetColor(v);
}

void TspSkinSpinEdit::Change()
{
    const bool was = StopCheck;
    StopCheck = true;
    if (OnChange)
        OnChange(this);
    StopCheck = was;
}

// Accepts digits with an optional minus in front and, for floats, one separator that is not the
// first character: "-12" and "3." with a point as separator pass, ".5" does not. An empty text and
// a lone minus count as typing still in progress.
bool TspSkinSpinEdit::IsNumText(const String& AText) const
{
    if (AText.isEmpty() || AText == QLatin1String("-"))
        return false;
    const QChar sep = DecimalSeparator();
    int minus = 0, seps = 0;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText[i];
        if (c == u'-') {
            if (i != 0 || ++minus > 1)
                return false;
        } else if (FValueType == vtFloat && c == sep) {
            if (i == 0 || ++seps > 1)
                return false;
        } else if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

void TspSkinSpinEdit::EditChange()
{
    FromEdit = true;
    TextTyped();
    FromEdit = false;
}

// Turns typed text into the value: parse, limit, store, tell the application, and then correct the
// text where needed. Text that is no number leaves the value as it is, and EditExit later replaces
// it.
void TspSkinSpinEdit::TextTyped()
{
    const String text = FEdit->Text();
    if (StopCheck || !IsNumText(text))
        return;
    // A text the number type cannot hold (too many digits) counts as no number: the value stays
    // and the text is kept until the field is left.
    double N = 0;
    if (FValueType == vtFloat) {
        if (!TryStrToFloat(text, N) || !std::isfinite(N))
            return;
    } else {
        int i = 0;
        if (!TryStrToInt(text, i))
            return;
        N = i;
    }
    const double V = CheckValue(N);
    if (V != FValue) {
        FValue = V;
        QPointer<TspSkinSpinEdit> self(this);
        Change();
        if (!self)
            return;
    }
    // Text is corrected when more digits could not bring it into range. With limits 10 and 100, a
    // typed 150 turns into "100", but 5 stays although the value is already 10, because the user
    // may be on the way to 50. With a minimum of -20, -30 becomes "-20"; with a positive minimum a
    // negative number is replaced at once.
    const bool beyond = (V < 0 && N < 0) ? V > N : V < N;
    if (beyond || (FMinValue > 0 && N < 0) || (FMaxValue < 0 && N > 0))
        setEditText(ValueText(V));
}

void TspSkinSpinEdit::UpClick()
{
    // SetValue raises OnChange, whose handler may destroy the control, so the button event is
    // raised after a check of the guard.
    QPointer<TspSkinSpinEdit> self(this);
    SetValue(FValue + FIncrement);
    if (self && OnUpButtonClick)
        OnUpButtonClick(this);
}

void TspSkinSpinEdit::DownClick()
{
    QPointer<TspSkinSpinEdit> self(this);
    SetValue(FValue - FIncrement);
    if (self && OnDownButtonClick)
        OnDownButtonClick(this);
}

void TspSkinSpinEdit::EditEnter()
{
    if (OnEditEnter)
        OnEditEnter(this);
    FEditFocused = true;
    if (FIndex != -1 && !IsNullRect(ActiveSkinRect))
        Repaint();
    applyEditFont();
}

void TspSkinSpinEdit::EditExit()
{
    if (OnEditExit)
        OnEditExit(this);
    FEditFocused = false;
    if (FIndex != -1 && !IsNullRect(ActiveSkinRect))
        Repaint();
    applyEditFont();
    // A half-typed number gives way to the value.
    setEditText(ValueText(FValue));
}

void TspSkinSpinEdit::applyEditFont()
{
    // The same order as in the plain edit, with one difference: the focus is taken from
    // FEditFocused, which EditEnter and EditExit keep, because the focus sits in the inner field
    // and not in this control.
    TColor c;
    if (!Enabled())
        c = FIndex == -1 ? clGrayText : DisabledFontColor;
    else if (FIndex == -1)
        c = FDefaultFont->Color();
    else
        c = (FMouseIn || FEditFocused) ? ActiveFontColor : FontColor;
    FEdit->Font()->SetColor(c);
}

void TspSkinSpinEdit::GetSkinData()
{
    TspSkinCustomControl::GetSkinData();
    if (FIndex == -1)
        return;
    auto* rec = dynamic_cast<TspDataSkinSpinEditControl*>(FSD->CtrlList.value(FIndex));
    if (!rec)
        return;
    ActiveSkinRect = rec->ActiveSkinRect;
    FontName = rec->FontName;
    FontStyle = rec->FontStyle;
    FontHeight = rec->FontHeight;
    FontColor = rec->FontColor;
    DisabledFontColor = rec->DisabledFontColor;
    ActiveFontColor = rec->ActiveFontColor;
    UpButtonRect = rec->UpButtonRect;
    ActiveUpButtonRect = rec->ActiveUpButtonRect;
    DownUpButtonRect = IsNullRect(rec->DownUpButtonRect) ? rec->ActiveUpButtonRect : rec->DownUpButtonRect;
    DownButtonRect = rec->DownButtonRect;
    ActiveDownButtonRect = rec->ActiveDownButtonRect;
    DownDownButtonRect = IsNullRect(rec->DownDownButtonRect) ? rec->ActiveDownButtonRect : rec->DownDownButtonRect;
    LOffset = rec->LTPoint.X;
    ROffset = rectW(rec->SkinRect) - rec->RTPoint.X;
}

// Places the two buttons and centres the field vertically by its text height, so it has to run
// again after a change of size, font or skin.
void TspSkinSpinEdit::CalcLayout()
{
    if (!FEdit)
        return;
    const int W = Width(), H = Height();
    GetSkinData();
    const int eh = textHeightOf(FEdit->Font());
    if (FIndex == -1) {
        // At 120 by 20 both buttons span 103 to 118, the upper from 2 to 10 and the lower from 10
        // to 18. The field gets a width of 101, kept from going negative in a very narrow control.
        Buttons[0].R = Rect(W - 17, 2, W - 2, H / 2);
        Buttons[1].R = Rect(W - 17, H / 2, W - 2, H - 2);
        FEdit->SetBounds(2, H / 2 - eh / 2, std::max(0, W - 19), eh);
        return;
    }
    const int SW = rectW(SkinRect), SH = rectH(SkinRect);
    Buttons[0].R = UpButtonRect;
    Buttons[1].R = DownButtonRect;
    for (TspSpinButton& b : Buttons)
        if (b.R.Left > RTPt.X) {
            b.R.Left += W - SW;
            b.R.Right += W - SW;
        }
    TRect T = Rect(ClRect.Left, ClRect.Top, ClRect.Right + W - SW, ClRect.Bottom);
    if (!FUseSkinSize) {
        T.Bottom += H - SH;
        // A second button reaching lower than the first means that they are stacked. The column is
        // stretched and halved again: from 2 to 18 in a skin 20 high, a control 40 high gives 2 to
        // 38 with the split at 20. Side by side, both just grow in height.
        if (Buttons[1].R.Bottom > Buttons[0].R.Bottom) {
            const int top = Buttons[0].R.Top, bottom = Buttons[1].R.Bottom + H - SH;
            const int left = Buttons[0].R.Left, right = Buttons[1].R.Right;
            const int mid = top + (bottom - top) / 2;
            Buttons[0].R = Rect(left, top, right, mid);
            Buttons[1].R = Rect(left, mid, right, bottom);
        } else {
            Buttons[0].R.Bottom += H - SH;
            Buttons[1].R.Bottom += H - SH;
        }
    }
    FEdit->SetBounds(T.Left, T.Top + rectH(T) / 2 - eh / 2, rectW(T), eh);
}

void TspSkinSpinEdit::BoundsChanged()
{
    TspSkinCustomControl::BoundsChanged();
    CalcLayout();
}

void TspSkinSpinEdit::CalcSkinSize(int& AWidth, int& AHeight)
{
    if (FUseSkinSize) {
        TspSkinCustomControl::CalcSkinSize(AWidth, AHeight);
        return;
    }
    // In this mode the width alone moves the geometry: with a skin 100 wide and a right corner
    // point at 90, a width of 150 puts the point at 140. The requested height is accepted as it
    // is.
    const int SW = rectW(SkinRect);
    NewLTPoint = LTPt;
    NewRTPoint = Point(AWidth + RTPt.X - SW, RTPt.Y);
    NewClRect = ClRect;
    NewClRect.Right = AWidth + ClRect.Right - SW;
}

void TspSkinSpinEdit::UpdateSkinRegion()
{
    if (FUseSkinSize)
        TspSkinCustomControl::UpdateSkinRegion();
}

void TspSkinSpinEdit::DrawButton(TCanvas* C, int i)
{
    const TspSpinButton& b = Buttons[i];
    const bool pressed = b.Down && b.MouseIn, hot = b.MouseIn;
    if (FIndex == -1) {
        DrawDefaultButtonFace(C, b.R, pressed, hot, false);
        DrawArrowImage(C, b.R, clBlack, i == 0 ? 3 : 4);
        return;
    }
    if (!FUseSkinSize) {
        // A record for "editbutton" is preferred and "resizebutton" stands in for it. The arrow
        // takes the record's colour for the state and moves 2 pixels right and down while pressed,
        // along with the face.
        if (auto* rec = drawPushButtonEntry(FSD, QStringLiteral("editbutton"), C, b.R, pressed, hot)) {
            const TColor c = pressed ? rec->DownFontColor : hot ? rec->ActiveFontColor : rec->FontColor;
            TRect r = b.R;
            if (pressed)
                r = Rect(r.Left + 2, r.Top + 2, r.Right + 2, r.Bottom + 2);
            DrawArrowImage(C, r, c, i == 0 ? 3 : 4);
        }
        return;
    }
    TRect src;
    if (pressed)
        src = i == 0 ? DownUpButtonRect : DownDownButtonRect;
    else if (hot)
        src = i == 0 ? ActiveUpButtonRect : ActiveDownButtonRect;
    copySkinPart(C, Picture, src, b.R);
}

void TspSkinSpinEdit::DrawDefaultImage(TBitmap* B)
{
    TCanvas* C = B->Canvas();
    const TRect r = Rect(0, 0, Width(), Height());
    C->Brush()->SetColor(FDefaultColor);
    C->FillRect(r);
    C->Brush()->SetColor(clBtnShadow);
    C->FrameRect(r);
    C->Brush()->SetColor(clBtnFace);
    C->FrameRect(Rect(1, 1, r.Right - 1, r.Bottom - 1));
    DrawButton(C, 0);
    DrawButton(C, 1);
}

void TspSkinSpinEdit::DrawSkinImage(TBitmap* B)
{
    // A skin without an active picture keeps the normal one, and for that reason the focus and
    // pointer handlers skip their repaint when ActiveSkinRect is null.
    const bool active = (FEditFocused || FMouseIn) && !IsNullRect(ActiveSkinRect);
    if (!FUseSkinSize) {
        if (Picture)
            CreateStretchSkinImage(B, Picture, active ? ActiveSkinRect : SkinRect, ClRect, true);
    } else if (!active) {
        TspSkinCustomControl::DrawSkinImage(B);
    } else if (Picture) {
        CreateHSkinStrip(LOffset, ROffset, B, Picture, ActiveSkinRect, Width(), Height(), StretchEffect);
    }
    // The buttons go on last, because each of the branches above fills the whole bitmap, including
    // the area under them.
    DrawButton(B->Canvas(), 0);
    DrawButton(B->Canvas(), 1);
}

void TspSkinSpinEdit::DefaultFontChanged()
{
    GetSkinData();
    // A font taken from the skin outranks the default one, so a change of the default has no
    // visible effect until that skin is gone.
    if (FIndex != -1 && FUseSkinFont)
        return;
    FEdit->SetFont(FDefaultFont);
    CalcLayout();
}

void TspSkinSpinEdit::ChangeSkinData()
{
    TspSkinCustomControl::ChangeSkinData();
    TFont* f = FEdit->Font();
    if (FIndex == -1) {
        f->Assign(FDefaultFont);
    } else if (FUseSkinFont) {
        f->SetStyle(FontStyle);
        f->SetColor(FontColor);
        f->SetHeight(FontHeight);
        f->SetName(FontName);
    } else {
        f->Assign(FDefaultFont);
        f->SetColor(FontColor);
    }
    // Comes after the assignments for the same reason as in the plain edit: Assign would bring
    // back the default font's character set.
    if (FSD && FSD->ResourceStrData())
        f->SetCharset(FSD->ResourceStrData()->CharSet());
    else
        f->SetCharset(FDefaultFont->Charset());
    if (FIndex == -1) {
        FEdit->SetEditTransparent(false);
        FEdit->SetColor(FDefaultColor);
    } else {
        // Over a skin the field is transparent and shows the picture painted by this control; in
        // the default look it fills itself with FDefaultColor.
        FEdit->SetEditTransparent(true);
        if (FUseSkinSize)
            SetHeight(std::min(rectH(SkinRect), Picture ? Picture->Height() : rectH(SkinRect)));
    }
    // Layout needs the final font and height, since the field is centred by its text height. The
    // state colour comes after it, because the font steps above put in the normal colour whatever
    // the state.
    CalcLayout();
    applyEditFont();
    Repaint();
}

void TspSkinSpinEdit::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TspSkinCustomControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft)
        return;
    FTracker.Track(X, Y);
    if (FTracker.ActiveButton != -1)
        FTracker.Press(FTracker.ActiveButton, true);
}

void TspSkinSpinEdit::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    QPointer<TspSkinSpinEdit> self(this);
    TspSkinCustomControl::MouseUp(Button, Shift, X, Y);
    if (!self || Button != mbLeft)
        return;
    // Only a release over the button steps.
    const int i = FTracker.Release();
    if (i == 0)
        UpClick();
    else if (i == 1)
        DownClick();
}

void TspSkinSpinEdit::MouseMove(TShiftState Shift, int X, int Y)
{
    TspSkinCustomControl::MouseMove(Shift, X, Y);
    FTracker.Track(X, Y);
}

void TspSkinSpinEdit::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_TIMER:
        TspSkinCustomControl::WndProc(m);
        if (m.WParam != 1)
            return;
        // Repeated steps go through SetValue, which raises OnChange for each of them but not the
        // button click events; those come from UpClick and DownClick.
        if (const int i = FTracker.Tick(); i == 0)
            SetValue(FValue + FIncrement);
        else if (i == 1)
            SetValue(FValue - FIncrement);
        return;
    case CM_MOUSEENTER:
        TspSkinCustomControl::WndProc(m);
        // A point outside the control clears the hover marks, so a button is not lit before the
        // first real mouse move gives a position.
        FTracker.Track(-1, -1);
        if (!FEdit->Focused() && FIndex != -1 && !IsNullRect(ActiveSkinRect)) {
            FMouseIn = true;
            Repaint();
        }
        applyEditFont();
        return;
    case CM_MOUSELEAVE: {
        TspSkinCustomControl::WndProc(m);
        FTracker.MouseLeft();
        TPoint p;
        GetCursorPos(p);
        // Moving onto the inner field also counts as leaving this control, since the field is a
        // window of its own. The window under the pointer is therefore checked, or the active look
        // would flicker off at the field's edge.
        const bool ontoEdit = FEdit->HandleAllocated() && WindowFromPoint(p) == FEdit->Handle();
        if (!ontoEdit && !FEdit->Focused()) {
            FMouseIn = false;
            if (FIndex != -1 && !IsNullRect(ActiveSkinRect))
                Repaint();
            applyEditFont();
        }
        return;
    }
    case WM_SETFOCUS:
        TspSkinCustomControl::WndProc(m);
        // The spin edit has no input of its own, so the focus is handed on to the field, provided
        // that its window exists and can take it.
        if (FEdit->HandleAllocated() && FEdit->CanFocus())
            FEdit->SetFocus();
        return;
    case CM_ENABLEDCHANGED:
        TspSkinCustomControl::WndProc(m);
        applyEditFont();
        return;
    default:
        TspSkinCustomControl::WndProc(m);
    }
}
