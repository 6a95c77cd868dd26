#pragma once
// Labels, buttons, check boxes, edits, list box and combo box. The windowed ones use Qt's own
// controls as their window; labels are windowless and drawn by their parent.
#include "platform/gui/Controls.h"
#include "platform/rtl/Strings.h"

class QComboBox;
class QLineEdit;

class TCustomLabel : public TGraphicControl {
    Q_OBJECT
public:
    explicit TCustomLabel(TComponent* AOwner = nullptr);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v) { FAutoSize = v; AdjustBounds(); }
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment v) { FAlignment = v; Invalidate(); }
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout v) { FLayout = v; Invalidate(); }
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool v) { FWordWrap = v; AdjustBounds(); Invalidate(); }
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool v) { FTransparent = v; Invalidate(); }
    bool ShowAccelChar() const { return FShowAccelChar; }
    void SetShowAccelChar(bool v) { FShowAccelChar = v; AdjustBounds(); Invalidate(); }
    TWinControl* FocusControl() const { return FFocusControl; }
    void SetFocusControl(TWinControl* v) { FFocusControl = v; }
    void WndProc(TMessage& Message) override;
    void Loaded() override;
protected:
    // Draws (or with DT_CALCRECT measures) the caption; skinned labels replace it.
    virtual void DoDrawText(TRect& Rect, Cardinal Flags);
    virtual String GetLabelText() const { return Caption(); }
    virtual void AdjustBounds();
    void Paint() override;
    void TextChanged() override { AdjustBounds(); Invalidate(); }
    void FontChanged() override;
private:
    bool FAutoSize = true, FWordWrap = false, FTransparent = false, FShowAccelChar = true;
    TAlignment FAlignment = taLeftJustify;
    TTextLayout FLayout = tlTop;
    QPointer<TWinControl> FFocusControl;
};

class TLabel : public TCustomLabel {
    Q_OBJECT
public:
    explicit TLabel(TComponent* AOwner = nullptr) : TCustomLabel(AOwner) {}
};

class TButtonControl : public TWinControl {
    Q_OBJECT
public:
    explicit TButtonControl(TComponent* AOwner = nullptr) : TWinControl(AOwner) {}
protected:
    bool NativePaint() const override { return true; }
    void TextChanged() override;
};

class TButton : public TButtonControl {
    Q_OBJECT
public:
    explicit TButton(TComponent* AOwner = nullptr);
    bool Default() const { return FDefault; }
    void SetDefault(bool v);
    bool Cancel() const { return FCancel; }
    void SetCancel(bool v) { FCancel = v; }
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult v) { FModalResult = v; }
    void Click() override;
    void WndProc(TMessage& Message) override;
protected:
    QWidget* CreateHandleWidget(QWidget* parentWidget) override;
private:
    bool FDefault = false, FCancel = false;
    TModalResult FModalResult = mrNone;
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TCheckBox : public TButtonControl {
    Q_OBJECT
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
public:
    explicit TCheckBox(TComponent* AOwner = nullptr);
    bool Checked() const { return FState == cbChecked; }
    void SetChecked(bool v) { SetState(v ? cbChecked : cbUnchecked); }
    TCheckBoxState State() const { return FState; }
    void SetState(TCheckBoxState v);
    bool AllowGrayed() const { return FAllowGrayed; }
    void SetAllowGrayed(bool v) { FAllowGrayed = v; }
protected:
    QWidget* CreateHandleWidget(QWidget* parentWidget) override;
private:
    TCheckBoxState FState = cbUnchecked;
    bool FAllowGrayed = false;
    bool FSyncing = false;
};

class TRadioButton : public TButtonControl {
    Q_OBJECT
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
public:
    explicit TRadioButton(TComponent* AOwner = nullptr);
    bool Checked() const { return FChecked; }
    void SetChecked(bool v);
protected:
    QWidget* CreateHandleWidget(QWidget* parentWidget) override;
private:
    bool FChecked = false;
    bool FSyncing = false;
};

// Upper or lower case for every character that enters an edit (typed, pasted or set).
enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };
// What an edit asks of the desktop's input method (docs/gui.md tells which modes Qt can carry).
enum TImeMode { imDisable, imClose, imOpen, imDontCare, imSAlpha, imAlpha, imHira, imSKata, imKata, imChinese,
                imSHanguel, imHanguel };

class TCustomEdit : public TWinControl {
    Q_OBJECT
public:
    explicit TCustomEdit(TComponent* AOwner = nullptr);
    virtual String Text() const;
    void SetText(const String& v);
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int v);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v);
    QChar PasswordChar() const { return FPasswordChar; }
    void SetPasswordChar(QChar v);
    // Every character that enters the text is turned to this case; setting it turns the text too.
    TEditCharCase CharCase() const { return FCharCase; }
    void SetCharCase(TEditCharCase v);
    // The selection outlives a focus change; while the edit has no focus it is drawn only
    // without HideSelection.
    bool HideSelection() const { return FHideSelection; }
    void SetHideSelection(bool v);
    // Whether taking the focus selects the whole text (in the edits that follow it).
    bool AutoSelect() const { return FAutoSelect; }
    void SetAutoSelect(bool v) { FAutoSelect = v; }
    // imDisable keeps the input method away from the field (keys arrive as they are typed);
    // imClose and the Latin modes ask it for Latin text; the others leave it to the user.
    TImeMode ImeMode() const { return FImeMode; }
    void SetImeMode(TImeMode v);
    // The input method the field asks for by name: kept, not applied (docs/gui.md).
    String ImeName() const { return FImeName; }
    void SetImeName(const String& v) { FImeName = v; }
    // bsNone draws the text field without its frame.
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle v);
    int SelStart() const;
    void SetSelStart(int v);
    int SelLength() const;
    void SetSelLength(int v);
    String SelText() const;
    void SelectAll();
    void Clear() { SetText(String()); }
    // The clipboard operations, as messages to the control (WM_CUT, WM_COPY, WM_PASTE, WM_CLEAR,
    // WM_UNDO), so that a control that filters them is asked first.
    void CutToClipboard() { Perform(WM_CUT, 0, 0); }
    void CopyToClipboard() { Perform(WM_COPY, 0, 0); }
    void PasteFromClipboard() { Perform(WM_PASTE, 0, 0); }
    void ClearSelection() { Perform(WM_CLEAR, 0, 0); }
    void Undo() { Perform(WM_UNDO, 0, 0); }
    bool CanUndo() const;
    TNotifyEvent OnChange;
    // The Qt text field that holds the text (the window, or the field a masked edit hosts).
    QLineEdit* LineEdit() const;
protected:
    QWidget* CreateHandleWidget(QWidget* parentWidget) override;
    bool NativePaint() const override { return true; }
    void DefaultHandler(TMessage& Message) override;
    virtual void Change();
    // A text field with the control's text, limits and change notice.
    QLineEdit* NewLineEdit(QWidget* parent);
    QLineEdit* FLineEdit = nullptr;
private:
    int FMaxLength = 0;
    bool FReadOnly = false;
    QChar FPasswordChar;
    String FPendingText;
    TBorderStyle FBorderStyle = bsSingle_;
    TEditCharCase FCharCase = ecNormal;
    TImeMode FImeMode = imDontCare;
    String FImeName;
    void applyImeMode(QLineEdit* e) const;
    bool FHideSelection = true;
    bool FAutoSelect = true;
};

// An edit whose window is ours: the text field sits on its client rectangle, and its keys, mouse
// and clipboard operations are the control's messages first (WM_KEYDOWN, WM_CHAR, the mouse,
// WM_CUT, WM_COPY, WM_PASTE, WM_CLEAR, WM_UNDO, WM_CONTEXTMENU). The field sees them only when they
// reach the default handler: a WM_CHAR handler that swallows a character keeps it out of the text.
// A window procedure that answers WM_NCCALCSIZE gives the field a smaller client rectangle, around
// which it may paint a frame of its own.
class TCustomMaskEdit : public TCustomEdit {
    Q_OBJECT
public:
    explicit TCustomMaskEdit(TComponent* AOwner = nullptr);
    // A mask of the form "characters;keep literals;blank" (the last two fields may be left out):
    // 0 a digit, 9 a digit or nothing, # a digit, sign or nothing, L a letter, l a letter or
    // nothing, A a letter or digit, a the same or nothing, C any character, c any or nothing,
    // > upper case from here, < lower case, <> neither, \ the next character literally, _ a
    // space; any other character stands as it is. Typing fills the places the mask leaves open
    // and skips the literals; unfilled places show the blank (default "_"). An empty mask edits
    // freely.
    String EditMask() const { return FEditMask; }
    void SetEditMask(const String& v);
    // The text with the mask's literals and blanks, as the field shows it.
    String EditText() const;
    // With a mask: the filled places, with the literals unless the second field is 0.
    String Text() const override;
    // Whether every place the mask requires is filled.
    bool IsMaskedTextComplete() const;
    void WndProc(TMessage& Message) override;
    void NonClientChanged() override;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
protected:
    QWidget* CreateHandleWidget(QWidget* parentWidget) override;
    bool NativePaint() const override { return false; }
    void CreateWnd() override;
    void DefaultHandler(TMessage& Message) override;
private:
    void placeField();
    String FEditMask;
    QList<bool> FLiteral;  // per place of the mask: a literal
    bool FSaveLiterals = true;
};

class TMaskEdit : public TCustomMaskEdit {
    Q_OBJECT
public:
    explicit TMaskEdit(TComponent* AOwner = nullptr) : TCustomMaskEdit(AOwner) {}
};

class TEdit : public TCustomEdit {
    Q_OBJECT
    Q_CLASSINFO("PropType:Text", "TCaption")
    Q_PROPERTY(QString Text READ Text WRITE SetText)
public:
    explicit TEdit(TComponent* AOwner = nullptr) : TCustomEdit(AOwner) {}
};

enum TListBoxStyle { lbStandard, lbOwnerDrawFixed };
// The item state of CN_DRAWITEM and OnDrawItem: the same bits as the platform's ODS_ values.
enum TOwnerDrawStateFlag : unsigned { odSelected = 0x1, odGrayed = 0x2, odDisabled = 0x4, odChecked = 0x8,
                                      odFocused = 0x10 };
using TOwnerDrawState = unsigned;
using TDrawItemEvent = std::function<void(TWinControl* Control, int Index, TRect Rect, TOwnerDrawState State)>;

// A list of strings drawn by us. The items, the selection, the caret and the scroll position live
// in the control and are reached through the LB_* messages, which Items and the properties send,
// so a control that takes over the window procedure sees every change. String parameters travel
// as pointers: LB_ADDSTRING, LB_INSERTSTRING, LB_FINDSTRING(EXACT) and LB_SELECTSTRING take a
// const String* in LParam, LB_GETTEXT a String* to fill; LB_DIR and LB_ADDFILE take the pattern or
// the file name the same way. Items are painted through CN_DRAWITEM
// (a DRAWITEMSTRUCT with odSelected and odFocused in itemState); the window keeps its scroll range
// and position (GetScrollRange/GetScrollPos, SB_VERT for one column, SB_HORZ for several) without
// showing a bar, and WM_VSCROLL/WM_HSCROLL scroll it.
class TCustomListBox : public TWinControl {
    Q_OBJECT
    Q_PROPERTY(TStrings* Items READ Items WRITE SetItems)
public:
    explicit TCustomListBox(TComponent* AOwner = nullptr);
    ~TCustomListBox() override;
    TStrings* Items() const;
    void SetItems(TStrings* v);
    // The selected item (single selection) or the caret (multi-selection); -1 for none.
    int ItemIndex() const;
    void SetItemIndex(int v);
    // Row height; a height below 1 is not taken.
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int v);
    int TopIndex() const;
    void SetTopIndex(int v);
    int Count() const { return FList.size(); }
    bool Selected(int i) const;
    void SetSelected(int i, bool v);
    int SelCount() const;
    bool MultiSelect() const { return FMultiSelect; }
    void SetMultiSelect(bool v);
    // With MultiSelect: Shift and Ctrl extend the selection (true) or every click toggles (false).
    bool ExtendedSelect() const { return FExtendedSelect; }
    void SetExtendedSelect(bool v);
    bool Sorted() const { return FSorted; }
    void SetSorted(bool v);
    // 0: one column scrolled up and down; n: n columns side by side scrolled sideways.
    int Columns() const { return FColumns; }
    void SetColumns(int v);
    TListBoxStyle Style() const { return FStyle; }
    void SetStyle(TListBoxStyle v);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle v);
    TCanvas* Canvas() const { return FCanvas; }
    // The item under a client point; with Existing, -1 where there is none, else the count.
    int ItemAtPos(TPoint Pos, bool Existing) const;
    TRect ItemRect(int Index) const;
    void Clear();
    void ClearSelection();
    void SelectAll();
    void WndProc(TMessage& Message) override;
    // Draws an owner-drawn item (lbOwnerDrawFixed) instead of the default text.
    TDrawItemEvent OnDrawItem;
protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWnd() override;
    void PaintWindow(HDC DC) override;
    void BoundsChanged() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void KeyDown(int& Key, TShiftState Shift) override;
    void KeyPress(QChar& Key) override;
    // Paints one item on Canvas (bound to the item's DC, brush and font set for its state).
    virtual void DrawItem(int Index, TRect Rect, TOwnerDrawState State);
private:
    struct Entry {
        String S;
        std::uintptr_t Data = 0;
        bool Sel = false;
    };
    int rowsPerPage() const;
    int fullRowsPerPage() const;
    int columnWidth() const;
    // Columns that fit side by side: Columns, or as many of the LB_SETCOLUMNWIDTH width as fit.
    int visibleColumns() const;
    int maxTopIndex() const;
    void setTop(int v);
    void setCaret(int v, bool scrollIntoView = true);
    void selectOnly(int i);
    void selectRange(int from, int to, bool keepOthers);
    void moveCaretByKey(int target, TShiftState Shift);
    void updateScroll();
    void changed();
    int insertString(int index, const String& s);
    int findString(int start, const String& s, bool exact) const;
    int itemFromPoint(TPoint p) const;
    void scrollRequest(UINT msg, int code, int pos);
    QList<Entry> FList;
    TStrings* FItems;
    TCanvas* FCanvas;
    int FItemIndex = -1;   // the caret; in single selection also the selected item
    int FAnchor = -1;
    int FTopIndex = 0;
    int FItemHeight = 16;
    int FColumns = 0;
    // Set by LB_SETCOLUMNWIDTH until the columns or the width change; 0: the width shared out.
    int FColumnWidth = 0;
    int FHorizontalExtent = 0, FScrollX = 0;
    bool FMultiSelect = false, FExtendedSelect = true, FSorted = false;
    TListBoxStyle FStyle = lbStandard;
    TBorderStyle FBorderStyle = bsSingle_;
    int FRedrawOff = 0;
    int FWheelDelta = 0;     // wheel turns not yet a whole step
    bool FTracking = false;  // the left button went down on an item
};

class TListBox : public TCustomListBox {
    Q_OBJECT
public:
    explicit TListBox(TComponent* AOwner = nullptr) : TCustomListBox(AOwner) {}
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

class TCustomComboBox : public TWinControl {
    Q_OBJECT
    Q_PROPERTY(TStrings* Items READ Items WRITE SetItems)
public:
    explicit TCustomComboBox(TComponent* AOwner = nullptr);
    ~TCustomComboBox() override;
    TStrings* Items() const;
    void SetItems(TStrings* v);
    int ItemIndex() const;
    void SetItemIndex(int v);
    String Text() const;
    void SetText(const String& v);
    TComboBoxStyle Style() const { return FStyle; }
    void SetStyle(TComboBoxStyle v);
    int DropDownCount() const { return FDropDownCount; }
    void SetDropDownCount(int v) { FDropDownCount = v; }
    bool DroppedDown() const;
    void SetDroppedDown(bool v);
    TNotifyEvent OnChange;
    TNotifyEvent OnSelect;
    TNotifyEvent OnDropDown;
protected:
    QWidget* CreateHandleWidget(QWidget* parentWidget) override;
    bool NativePaint() const override { return true; }
    QComboBox* Combo() const;
    virtual void Change();
    virtual void Select();
private:
    void syncItems();
    TStringList* FItems;
    TComboBoxStyle FStyle = csDropDown;
    int FDropDownCount = 8;
    bool FSyncing = false;
};

class TComboBox : public TCustomComboBox {
    Q_OBJECT
public:
    explicit TComboBox(TComponent* AOwner = nullptr) : TCustomComboBox(AOwner) {}
};
