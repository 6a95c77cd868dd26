#pragma once
// Skinned list box and combo box: a skinned frame around an inner list of the class library.
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinEdits.h"
#include "platform/rtl/Clock.h"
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
    // With MultiSelect: True (the default) makes a plain click select one item and Shift and Ctrl
    // extend; False makes every click toggle its item.
    bool ExtandedSelect() const { return ListBox->ExtendedSelect(); }
    void SetExtandedSelect(bool v) { ListBox->SetExtendedSelect(v); }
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
    // Dragging from and onto the inner list: its DragMode, DragKind and DragCursor, and its drag
    // events, stored in the inner list itself (they fire with the inner list as Sender; coordinates
    // are the inner list's).
    TDragMode ListBoxDragMode() const { return ListBox->DragMode(); }
    void SetListBoxDragMode(TDragMode v) { ListBox->SetDragMode(v); }
    TDragKind ListBoxDragKind() const { return ListBox->DragKind(); }
    void SetListBoxDragKind(TDragKind v) { ListBox->SetDragKind(v); }
    TCursor ListBoxDragCursor() const { return ListBox->DragCursor(); }
    void SetListBoxDragCursor(TCursor v) { ListBox->SetDragCursor(v); }
    TDragDropEvent OnListBoxDragDrop() const { return ListBox->OnDragDrop; }
    void SetOnListBoxDragDrop(TDragDropEvent v) { ListBox->OnDragDrop = std::move(v); }
    TDragOverEvent OnListBoxDragOver() const { return ListBox->OnDragOver; }
    void SetOnListBoxDragOver(TDragOverEvent v) { ListBox->OnDragOver = std::move(v); }
    TStartDragEvent OnListBoxStartDrag() const { return ListBox->OnStartDrag; }
    void SetOnListBoxStartDrag(TStartDragEvent v) { ListBox->OnStartDrag = std::move(v); }
    TEndDragEvent OnListBoxEndDrag() const { return ListBox->OnEndDrag; }
    void SetOnListBoxEndDrag(TEndDragEvent v) { ListBox->OnEndDrag = std::move(v); }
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
    TComponent* FListBoxComponent = nullptr;  // the inner list as the component its free notice names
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

class TspSkinCustomComboBox;

// The combo box's drop-down list: a floating window that is never activated (the combo box keeps
// the focus), placed, shown and faded in by its combo box.
class TspPopupListBox : public TspSkinListBox {
    Q_OBJECT
public:
    explicit TspPopupListBox(TComponent* AOwner = nullptr);
    ~TspPopupListBox() override;
    // Shows the list with its top-left corner at Origin (screen coordinates); with the combo box's
    // alpha blending and its animation the alpha then rises on a timer.
    void Show(TPoint Origin);
    void Hide();
    // The window alpha applied last (255 without blending).
    int Alpha() const { return FAlpha; }
    bool Fading() const { return FFadeTimer.Active(); }
    void WndProc(TMessage& Message) override;

protected:
    void CreateParams(TCreateParams& Params) override;
    void ListBoxWProc(TMessage& Message, bool& Handled) override;
    void ListBoxMouseMove(TShiftState Shift, int X, int Y) override;

private:
    TspSkinCustomComboBox* combo() const;
    void fadeStep();
    void applyAlpha(int A);
    bool FOldAlphaBlend = false;
    int FOldAlphaBlendValue = 0;
    int FAlpha = 255;
    int FFadeStep = 1, FFadeTarget = 255;
    TClockTimer FFadeTimer;
};

enum TspSkinCustomComboBoxStyle { spcbFixedStyle, spcbEditStyle };

struct TspCBItem {
    TRect R;
    TOwnerDrawState State = 0;
};

// The skinned combo box: the chosen item (fixed style) or an inner editor (edit style) beside a
// drop button; the items live in the drop-down list it owns, sizes, places and fades in.
class TspSkinCustomComboBox : public TspSkinCustomControl {
    Q_OBJECT
    Q_PROPERTY(TStrings* Items READ Items WRITE SetItems)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    friend class TspPopupListBox;
public:
    explicit TspSkinCustomComboBox(TComponent* AOwner = nullptr);
    ~TspSkinCustomComboBox() override;

    TStrings* Items() const { return FListBox->Items(); }
    void SetItems(TStrings* v) { FListBox->Items()->Assign(v); }
    int ItemIndex() const { return FListBox->ItemIndex(); }
    void SetItemIndex(int Value);
    TspSkinCustomComboBoxStyle Style() const { return FStyle; }
    void SetStyle(TspSkinCustomComboBoxStyle v);
    String Text() const { return Caption(); }
    void SetText(const String& v) { SetCaption(v); }
    int DropDownCount() const { return FDropDownCount; }
    void SetDropDownCount(int v)
    {
        if (v > 0)
            FDropDownCount = v;
    }
    bool UseSkinSize() const { return FUseSkinSize; }
    void SetUseSkinSize(bool v) { FUseSkinSize = v; }
    bool ToolButtonStyle() const { return FToolButtonStyle; }
    void SetToolButtonStyle(bool v);
    bool HideSelection() const { return FHideSelection; }
    void SetHideSelection(bool v);
    bool AutoComplete() const { return FAutoComplete; }
    void SetAutoComplete(bool v) { FAutoComplete = v; }
    bool ListBoxAlphaBlend() const { return FListBoxAlphaBlend; }
    void SetListBoxAlphaBlend(bool v) { FListBoxAlphaBlend = v; }
    bool ListBoxAlphaBlendAnimation() const { return FListBoxAlphaBlendAnimation; }
    void SetListBoxAlphaBlendAnimation(bool v) { FListBoxAlphaBlendAnimation = v; }
    int ListBoxAlphaBlendValue() const { return FListBoxAlphaBlendValue; }
    void SetListBoxAlphaBlendValue(int v) { FListBoxAlphaBlendValue = std::clamp(v, 0, 255); }
    int ListBoxWidth() const { return FListBoxWidth; }
    void SetListBoxWidth(int v) { FListBoxWidth = v; }
    TEditCharCase CharCase() const { return FCharCase; }
    void SetCharCase(TEditCharCase v);
    TColor DefaultColor() const { return FDefaultColor; }
    void SetDefaultColor(TColor v);
    TCustomImageList* Images() const { return FListBox->Images(); }
    void SetImages(TCustomImageList* v);
    int ImageIndex() const { return FListBox->ImageIndex(); }
    void SetImageIndex(int v);
    bool Sorted() const { return FListBox->Sorted(); }
    void SetSorted(bool v) { FListBox->SetSorted(v); }
    TStrings* TabWidths() const { return FListBox->TabWidths(); }
    void SetTabWidths(TStrings* v) { FListBox->SetTabWidths(v); }
    int ListBoxDefaultItemHeight() const { return FListBox->DefaultItemHeight(); }
    void SetListBoxDefaultItemHeight(int v) { FListBox->SetDefaultItemHeight(v); }
    bool ListBoxCaptionMode() const { return FListBox->CaptionMode(); }
    void SetListBoxCaptionMode(bool v) { FListBox->SetCaptionMode(v); }
    String ListBoxCaption() const { return FListBox->Caption(); }
    void SetListBoxCaption(const String& v) { FListBox->SetCaption(v); }
    TAlignment ListBoxCaptionAlignment() const { return FListBox->Alignment(); }
    void SetListBoxCaptionAlignment(TAlignment v) { FListBox->SetAlignment(v); }
    // The list's own fonts: writing copies the given font into them.
    TFont* ListBoxDefaultFont() const { return FListBox->DefaultFont(); }
    void SetListBoxDefaultFont(TFont* v) { FListBox->SetDefaultFont(v); }
    TFont* ListBoxDefaultCaptionFont() const { return FListBox->DefaultCaptionFont(); }
    void SetListBoxDefaultCaptionFont(TFont* v) { FListBox->SetDefaultCaptionFont(v); }
    bool ListBoxUseSkinItemHeight() const { return FListBox->UseSkinItemHeight(); }
    void SetListBoxUseSkinItemHeight(bool v) { FListBox->SetUseSkinItemHeight(v); }
    bool ListBoxUseSkinFont() const { return FListBox->UseSkinFont(); }
    void SetListBoxUseSkinFont(bool v) { FListBox->SetUseSkinFont(v); }
    int SelStart() const;
    void SetSelStart(int v);
    int SelLength() const;
    void SetSelLength(int v);

    // The drop-down list, never nullptr.
    TspPopupListBox* ListBox() const { return FListBox; }
    TRect ButtonRect() const { return Button.R; }
    TRect ItemRect() const { return CBItem.R; }
    bool ButtonDown() const { return Button.Down; }

    void ChangeSkinData() override;
    void CloseUp(bool Value);
    void DropDown();
    bool IsPopupVisible() const { return FListBox->Visible(); }
    bool CanCancelDropDown() const { return FListBox->Visible() && !FMouseIn; }
    void Invalidate() override;
    void WndProc(TMessage& Message) override;

    // In edit style the inner editor, else nullptr.
    TspCustomEdit* FEdit = nullptr;
    TNotifyEvent OnChange, OnCloseUp, OnDropDown;
    TspDrawSkinItemEvent OnComboBoxDrawItem;
    void SetOnListBoxDrawItem(TspDrawSkinItemEvent v) { FListBox->OnDrawItem = std::move(v); }

protected:
    void GetSkinData() override;
    void DrawDefaultImage(TBitmap* B) override;
    void DrawSkinImage(TBitmap* B) override;
    void DefaultFontChanged() override;
    void CalcSkinSize(int& AWidth, int& AHeight) override;
    void UpdateSkinRegion() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void TextChanged() override;
    void BoundsChanged() override;
    // F4, Alt+Down and Alt+Up open or close the list; true when Key was one of them.
    bool DropDownKey(int Key, TShiftState Shift);
    void KeyDown(int& Key, TShiftState Shift) override;
    void KeyPress(QChar& Key) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    virtual void Change();

    void CalcRects();
    void PriorItem(bool Commit);
    void NextItem(bool Commit);
    void PageUpItem(bool Commit);
    void PageDownItem(bool Commit);
    void EditPriorItem(bool Commit);
    void EditNextItem(bool Commit);
    void EditStepItem(int Step, bool Commit);
    void FindItem(const String& S);
    void AutoCompleteEdit();

    // Copied from a combo-box entry.
    TRect ActiveSkinRect;
    TColor ActiveFontColor = 0, FontColor = 0, FocusFontColor = 0;
    String FontName;
    TFontStyles FontStyle = 0;
    int FontHeight = 14;
    TRect SItemRect, FocusItemRect, ActiveItemRect, ItemTextRect;
    int ItemLeftOffset = 0, ItemRightOffset = 0;
    TRect SkButtonRect, ActiveButtonRect, DownButtonRect, UnEnabledButtonRect;
    String ListBoxName;
    bool ItemStretchEffect = false, FocusItemStretchEffect = false, ShowFocus = false;

private:
    void CreateEditor();
    void EditWndProc(TMessage& Message);
    void EditChange();
    void EditCancelMode(TControl* C);
    bool IsOwnPart(TControl* C) const;
    void PopupMouseMove(int X, int Y);
    void TrackListDrag();
    void StartScrollTimer();
    void StopScrollTimer();
    void ScrollTick();
    void ListBoxLeftDown();
    TColor GetDisabledFontColor() const;
    int ComboCharset() const;
    int ShownIndex() const;
    void applyEditFont();
    // The entry's font (UseSkinFont) or the default font, in the box's character set.
    void applyItemFont(TCanvas* C) const;
    void setEditColor(TColor C);
    void DrawComboButton(TCanvas* C);
    void DrawResizeButton(TCanvas* C);
    void DrawItemContent(TCanvas* C, int Index, int W, int H, TRect TxtRect, bool Skin);
    void DrawDefaultComboItem(TCanvas* C);
    void DrawSkinComboItem(TCanvas* C);
    void DrawStretchComboItem(TCanvas* C);
    void DrawDefaultToolButton(TCanvas* C);
    void DrawSkinToolButton(TCanvas* C);
    bool HotLook() const;

    bool FToolButtonStyle = false;
    bool FDropDown = false;
    TEditCharCase FCharCase = ecNormal;
    TColor FDefaultColor = clWindow;
    bool FUseSkinSize = true;
    bool WasInLB = false;
    int TimerMode = 0;
    bool FHideSelection = true;
    Cardinal FLastTime = 0;
    String FFilter;
    bool FAutoComplete = true;
    bool FListBoxAlphaBlend = false, FListBoxAlphaBlendAnimation = false;
    int FListBoxAlphaBlendValue = 200;
    int FListBoxWidth = 0;
    TspSkinCustomComboBoxStyle FStyle = spcbFixedStyle;
    bool FMouseIn = false;
    int FOldItemIndex = -1;
    int FDropDownCount = 8;
    bool FLBDown = false;
    TWndMethod FEditWindowProc;
    String FKeyDownText;  // the edit's text when the last key went down
    TspPopupListBox* FListBox;
    TspCBItem CBItem;
    TspCBButtonX Button;
    bool FromEdit = false;
};

// The published combo box the windows place.
class TspSkinComboBox : public TspSkinCustomComboBox {
    Q_OBJECT
public:
    explicit TspSkinComboBox(TComponent* AOwner = nullptr) : TspSkinCustomComboBox(AOwner) {}
};
