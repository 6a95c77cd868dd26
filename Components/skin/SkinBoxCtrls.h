#pragma once
// Skinned list box and combo box: a skinned frame around an inner list of the class library.
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/spRepeatButtons.h"
#include <algorithm>

class TspSkinCustomListBox;
class TspSkinScrollBar;

// The list inside the skinned list box: the platform's owner-drawn list without frame or visible
// bars; the skinned list box paints it and mirrors its scroll state on skinned bars.
class TspListBox : public TListBox {
    Q_OBJECT
public:
    explicit TspListBox(TComponent* AOwner = nullptr);
    // Pixels by which item images and text are drawn to the left (the horizontal bar's position).
    int FHorizontalExtentValue = 0;
    TspSkinCustomListBox* SkinListBox = nullptr;
    void WndProc(TMessage& Message) override;
    // The whole list's background into a device context.
    void PaintBackground(HDC DC);
    void Click() override;
    // Typed letters select the first item that starts with them: with AutoComplete the letters
    // typed less than 500 ms apart make one prefix, looked up from the top (a single letter after
    // the current item); without it every letter is looked up alone after the current item.
    bool AutoComplete() const { return FAutoComplete; }
    void SetAutoComplete(bool v) { FAutoComplete = v; }

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWnd() override;
    void PaintWindow(HDC DC) override;
    void BoundsChanged() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void KeyDown(int& Key, TShiftState Shift) override;
    void KeyUp(int& Key, TShiftState Shift) override;
    void KeyPress(QChar& Key) override;
    void DoEnter() override;
    void DoExit() override;

private:
    TOwnerDrawState GetItemDrawState(int Index);
    void paintItem(HDC DC, int Index);
    int FOldWidth = -1;
    bool FAutoComplete = true;
    String FFilter;
    Cardinal FLastTime = 0;
};

using TspGetItemImageIndexEvent = std::function<void(TObject* Sender, int ItemIndex, int& ImageIndex)>;
using TspDrawSkinItemEvent =
    std::function<void(TCanvas* Cnvs, int Index, int ItemWidth, int ItemHeight, TRect TxtRect, TOwnerDrawState State)>;

class TspSkinCustomListBox : public TspSkinCustomControl {
    Q_OBJECT
    Q_PROPERTY(TStrings* Items READ Items WRITE SetItems)
    friend class TspListBox;
public:
    explicit TspSkinCustomListBox(TComponent* AOwner = nullptr);
    ~TspSkinCustomListBox() override;

    TStrings* Items() const { return ListBox->Items(); }
    void SetItems(TStrings* v);
    int ItemIndex() const { return ListBox->ItemIndex(); }
    void SetItemIndex(int v) { ListBox->SetItemIndex(v); }
    bool ShowCaptionButtons() const { return FShowCaptionButtons; }
    void SetShowCaptionButtons(bool v);
    TStrings* TabWidths() const { return FTabWidths; }
    void SetTabWidths(TStrings* v);
    bool UseSkinItemHeight() const { return FUseSkinItemHeight; }
    void SetUseSkinItemHeight(bool v) { FUseSkinItemHeight = v; }
    bool HorizontalExtent() const { return FHorizontalExtent; }
    void SetHorizontalExtent(bool v);
    int Columns() const { return ListBox->Columns(); }
    void SetColumns(int v);
    int RowCount() const { return FRowCount; }
    void SetRowCount(int v);
    TCustomImageList* Images() const { return FImages; }
    void SetImages(TCustomImageList* v);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int v);
    TBitmap* Glyph() const { return FGlyph; }
    void SetGlyph(TBitmap* v);
    int NumGlyphs() const { return FNumGlyphs; }
    void SetNumGlyphs(int v);
    int Spacing() const { return FSpacing; }
    void SetSpacing(int v);
    bool CaptionMode() const { return FCaptionMode; }
    void SetCaptionMode(bool v);
    int DefaultCaptionHeight() const { return FDefaultCaptionHeight; }
    void SetDefaultCaptionHeight(int v);
    TFont* DefaultCaptionFont() const { return FDefaultCaptionFont; }
    void SetDefaultCaptionFont(TFont* v) { FDefaultCaptionFont->Assign(v); }
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment v);
    int DefaultItemHeight() const { return FDefaultItemHeight; }
    void SetDefaultItemHeight(int v);
    bool MultiSelect() const { return ListBox->MultiSelect(); }
    void SetMultiSelect(bool v) { ListBox->SetMultiSelect(v); }
    bool Sorted() const { return ListBox->Sorted(); }
    void SetSorted(bool v);
    // The focused item shows its focus (the entry's switch; also set from the program).
    bool ShowFocus() const { return FShowFocus; }
    void SetShowFocus(bool v);
    TCanvas* ListBoxCanvas() const { return ListBox->Canvas(); }
    // The inner list's own font (it measures long items without a skin font), its place in the
    // tab order, whether Tab stops on it, and its popup menu.
    TFont* ListBoxFont() const { return ListBox->Font(); }
    void SetListBoxFont(TFont* v) { ListBox->SetFont(v); }
    int ListBoxTabOrder() const { return ListBox->TabOrder(); }
    void SetListBoxTabOrder(int v) { ListBox->SetTabOrder(v); }
    bool ListBoxTabStop() const { return ListBox->TabStop(); }
    void SetListBoxTabStop(bool v) { ListBox->SetTabStop(v); }
    TPopupMenu* ListBoxPopupMenu() const { return ListBox->PopupMenu(); }
    void SetListBoxPopupMenu(TPopupMenu* v) { ListBox->SetPopupMenu(v); }
    int SelCount() const { return ListBox->SelCount(); }
    int TopIndex() const { return ListBox->TopIndex(); }
    void SetTopIndex(int v) { ListBox->SetTopIndex(v); }

    // The inner list's item under a point of this control's client area.
    int ItemAtPos(TPoint Pos, bool Existing) const;
    TRect ItemRect(int Item) const { return ListBox->ItemRect(Item); }
    bool AutoComplete() const { return ListBox->AutoComplete(); }
    void SetAutoComplete(bool v) { ListBox->SetAutoComplete(v); }
    void Clear();
    void UpDateScrollBar();
    int CalcHeight(int AItemsCount);
    void CalcRects();
    void ChangeSkinData() override;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void WndProc(TMessage& Message) override;
    // The owned bars: the main one (vertical, or horizontal with several columns) and the one for
    // long items; nullptr while there is nothing to scroll.
    TspSkinScrollBar* VBar() const { return ScrollBar; }
    TspSkinScrollBar* HBar() const { return HScrollBar; }
    TRect ListRectNow() const { return ListRect; }
    // Caption button i (0 up, 1 down, 2 check) for the current size.
    TRect CaptionButtonRect(int i) const { return Buttons[i].R; }

    TspListBox* ListBox;
    TspGetItemImageIndexEvent OnGetItemImageIndex;
    TNotifyEvent OnUpButtonClick, OnDownButtonClick, OnCheckButtonClick;
    TNotifyEvent OnListBoxClick, OnListBoxDblClick;
    TMouseEvent OnListBoxMouseDown, OnListBoxMouseUp;
    TMouseMoveEvent OnListBoxMouseMove;
    TKeyEvent OnListBoxKeyDown, OnListBoxKeyUp;
    TKeyPressEvent OnListBoxKeyPress;
    TspDrawSkinItemEvent OnDrawItem;

protected:
    void GetSkinData() override;
    void DrawDefaultImage(TBitmap* B) override;
    void DrawSkinImage(TBitmap* B) override;
    void DefaultFontChanged() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void TextChanged() override;
    virtual int GetItemWidth(int Index, TCanvas* Canvas);
    virtual void ListBoxMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void ListBoxMouseMove(TShiftState Shift, int X, int Y);
    virtual void ListBoxMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
    virtual void ListBoxClick();
    virtual void ListBoxDblClick();
    virtual void ListBoxKeyDown(int& Key, TShiftState Shift);
    virtual void ListBoxKeyUp(int& Key, TShiftState Shift);
    virtual void ListBoxKeyPress(QChar& Key);
    virtual void ListBoxEnter() {}
    virtual void ListBoxExit() {}
    virtual void ListBoxWProc(TMessage& Message, bool& Handled);
    virtual void ListBoxCreateWnd() {}

    // Painting the inner list's items.
    void PaintItem(TCanvas* C, int Index, TRect R, TOwnerDrawState State);
    void DrawDefaultItem(TCanvas* C, int Index, TRect R, TOwnerDrawState State);
    void DrawSkinItem(TCanvas* C, int Index, TRect R, TOwnerDrawState State);
    void DrawStretchItem(TCanvas* C, int Index, TRect R, TOwnerDrawState State);
    void PaintTiledClient(TCanvas* C, int X, int Y, int W, int H);
    void DrawItemContent(TCanvas* C, int Index, int ItemWidth, int ItemHeight, TRect TxtRect,
                         TOwnerDrawState State, bool SkinPainter);
    void applyItemFont(TCanvas* C, bool SkinFont);

    // Copied from a list-box entry.
    String FontName;
    TFontStyles FontStyle = 0;
    int FontHeight = 14;
    TRect SItemRect, ActiveItemRect, FocusItemRect, ItemTextRect;
    int ItemLeftOffset = 0, ItemRightOffset = 0;
    TColor FontColor = 0, ActiveFontColor = 0, FocusFontColor = 0;
    TRect CaptionRect;
    String CaptionFontName;
    TFontStyles CaptionFontStyle = 0;
    int CaptionFontHeight = 14;
    TColor CaptionFontColor = 0;
    TRect UpButtonRect, ActiveUpButtonRect, DownUpButtonRect, DownButtonRect, ActiveDownButtonRect,
        DownDownButtonRect, CheckButtonRect, ActiveCheckButtonRect, DownCheckButtonRect;
    String VScrollBarName, HScrollBarName, BothScrollBarName;
    TRect DisabledButtonsRect, ButtonsArea;

private:
    void ShowScrollBar();
    void HideScrollBar();
    void ShowHScrollBar();
    void HideHScrollBar();
    void SBChange();
    void HSBChange();
    void TestActive(int X, int Y);
    void ButtonUp(int i);
    void DrawButton(TCanvas* C, int i);
    TRect CorrectRect(TRect R) const;
    void drawCaptionText(TCanvas* C, const TRect& R, bool Skin);

    bool FShowCaptionButtons = true;
    TStringList* FTabWidths;
    bool FUseSkinItemHeight = true;
    bool FHorizontalExtent = false;
    bool FStopUpDateHScrollBar = false;
    int FRowCount = 0;
    TBitmap* FGlyph;
    int FNumGlyphs = 1;
    int FSpacing = 2;
    TCustomImageList* FImages = nullptr;
    int FImageIndex = -1;
    int FDefaultItemHeight = 20, FDefaultCaptionHeight = 20;
    TFont* FDefaultCaptionFont;
    TRect ListRect;
    bool FCaptionMode = false;
    TAlignment FAlignment = taLeftJustify;
    TspRepeatButton Buttons[3];
    // A release away from the button steps too (the up and down buttons).
    TspRepeatButtonTracker FTracker{this, Buttons, 3, TspReleaseOutside::Steps, TspButtonEdges::Excluded, 100};
    TRect NewCaptionRect;
    bool FShowFocus = true;
    TspSkinScrollBar* ScrollBar = nullptr;
    TspSkinScrollBar* HScrollBar = nullptr;
};

class TspSkinListBox : public TspSkinCustomListBox {
    Q_OBJECT
public:
    explicit TspSkinListBox(TComponent* AOwner = nullptr) : TspSkinCustomListBox(AOwner) {}
};

class TspSkinCustomComboBox : public TspSkinCustomControl {
    Q_OBJECT
    Q_PROPERTY(TStrings* Items READ Items WRITE SetItems)
public:
    explicit TspSkinCustomComboBox(TComponent* AOwner = nullptr);
    // The drop-down list's entries.
    TStrings* Items() const { return FListBox->Items(); }
    void SetItems(TStrings* v) { FListBox->SetItems(v); }
    int ItemIndex() const { return FListBox->ItemIndex(); }
    void SetItemIndex(int Value);
    TComboBoxStyle Style() const { return FStyle; }
    void SetStyle(TComboBoxStyle v);
    String Text() const;
    void SetText(const String& v);
    TCustomEdit* FEdit = nullptr;     // the edit part (csDropDown), else nullptr
    // Rows of the open list the window asks for. Kept as a property only: the drop-down menu shows
    // every entry.
    int DropDownCount() const { return FDropDownCount; }
    void SetDropDownCount(int v) { FDropDownCount = std::max(1, v); }
    // Opens the drop-down list (a menu of the entries); choosing one selects it. OnDropDown runs
    // first, so a handler can still change the entries.
    void DropDown();
    TNotifyEvent OnChange;
    TNotifyEvent OnDropDown;
    static std::function<void(TspSkinCustomComboBox*)> DropDownHook;
protected:
    void DrawDefaultImage(TBitmap* B) override;
    // The edit part shows the default font's colour (a placeholder is drawn grey this way).
    void DefaultFontChanged() override;
    void CreateWnd() override;
    void WndProc(TMessage& Message) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void BoundsChanged() override;
    virtual void Change();
private:
    TListBox* FListBox;
    void wireEdit();
    void applyEditColor();
    TComboBoxStyle FStyle = csDropDown;
    int FOldItemIndex = -1;
    int FDropDownCount = 8;
    int FForwardedKey = 0;  // the key the edit part just handed over
};

// The published combo box the windows place.
class TspSkinComboBox : public TspSkinCustomComboBox {
    Q_OBJECT
public:
    explicit TspSkinComboBox(TComponent* AOwner = nullptr) : TspSkinCustomComboBox(AOwner) {}
};
