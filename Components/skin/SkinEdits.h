#pragma once
// The edits and the controls built on them: the edit base with its context menu, read-only filter
// and dialog keys; the numeric inner edit; the skinned edit whose frame and edit button live in
// the non-client area; the up-down pair of repeat buttons and the spin edit.
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/spRepeatButtons.h"
#include "platform/gui/Menus.h"

class TspSkinPopupMenu;

// The context menu's Select All command (the number of the edit's select message).
constexpr UINT spEditSelectAll = 0x00B1;

// One line of an edit's context menu: a command, or a separator ("-"). Command is the message the
// line performs on the edit (WM_UNDO, WM_CUT, WM_COPY, WM_PASTE, WM_CLEAR), or spEditSelectAll;
// 0 for a separator.
struct TspEditMenuItem {
    String Key;      // interface-string key, empty for a separator
    String Caption;  // "-" for a separator
    bool Enabled = false;
    UINT Command = 0;
};

using TspOnEditCancelMode = std::function<void(TControl* C)>;

// Edit base: the platform's hosted line edit with a context menu built from the skin's interface
// strings, a read-only mode that filters messages (the field itself never turns read-only), and
// Enter and Esc handed to the form as dialog keys after OnKeyPress saw them.
class TspCustomEdit : public TCustomMaskEdit {
    Q_OBJECT
    Q_CLASSINFO("PropType:Text", "TCaption")
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
public:
    explicit TspCustomEdit(TComponent* AOwner = nullptr);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v) { FReadOnly = v; }
    bool EditTransparent() const { return FEditTransparent; }
    void SetEditTransparent(bool v);
    // The context menu's eight lines for the edit's state now; captions from the store's strings
    // (nullptr or a store without strings: the built-in texts).
    QList<TspEditMenuItem> SysMenuItems(TspSkinData* Strings) const;
    // The skinned menu shown last by WM_CONTEXTMENU; freed after one of its commands ran.
    TspSkinPopupMenu* SysPopupMenu() const { return FSysPopupMenu; }
    void WndProc(TMessage& Message) override;
    TspOnEditCancelMode OnEditCancelMode;
protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWnd() override;
    void FontChanged() override;
    // The store whose strings caption the menu: the skin of the parent form's form controller.
    TspSkinData* MenuStrings() const;
    void CreateSysPopupMenu(TPoint ScreenPos);
    bool FDown = false;
private:
    bool FReadOnly = false;
    bool FEditTransparent = false;
    TspSkinPopupMenu* FSysPopupMenu = nullptr;
};

// Inner edit of the spin edit: a character filter for integer or decimal numbers; Up, Down and the
// mouse wheel are reported as up and down clicks.
class TspSkinNumEdit : public TspCustomEdit {
    Q_OBJECT
public:
    explicit TspSkinNumEdit(TComponent* AOwner = nullptr) : TspCustomEdit(AOwner) {}
    bool EditorEnabled() const { return FEditorEnabled; }
    void SetEditorEnabled(bool v) { FEditorEnabled = v; }
    bool Float = false;
    // Whether the character may go into the text now.
    bool IsAllowedChar(QChar C) const;
    void WndProc(TMessage& Message) override;
    TNotifyEvent OnUpClick, OnDownClick, OnMouseEnter, OnMouseLeave;
protected:
    void KeyDown(int& Key, TShiftState Shift) override;
    void KeyPress(QChar& Key) override;
private:
    bool FEditorEnabled = true;
};

// The image buttons inside a skinned edit's text area.
struct TspCBButtonX {
    TRect R;
    bool MouseIn = false;
    bool Down = false;
};

// Non-client hit codes of the skinned edit: its edit button, the frame, the two image buttons.
enum : int { HTEDITBUTTON = 6, HTEDITFRAME = 7, HTLEFTIMAGEBUTTON = 104, HTRIGHTIMAGEBUTTON = 105 };

// The skinned edit placed on forms: its frame ("edit", or "buttonedit" in button mode) is painted in
// the non-client area, the text area is the client area, and it may show an edit button at the
// right and two image buttons inside the text area.
class TspSkinCustomEdit : public TspCustomEdit {
    Q_OBJECT
    Q_PROPERTY(TspSkinData* SkinData READ SkinData WRITE SetSkinData)
    Q_PROPERTY(QString SkinDataName READ SkinDataName WRITE SetSkinDataName)
public:
    explicit TspSkinCustomEdit(TComponent* AOwner = nullptr);
    ~TspSkinCustomEdit() override;

    TspSkinData* SkinData() const { return FSD; }
    void SetSkinData(TspSkinData* v);
    String SkinDataName() const { return FSkinDataName; }
    void SetSkinDataName(const String& v) { FSkinDataName = v; }
    bool ButtonMode() const { return FButtonMode; }
    void SetButtonMode(bool v);
    TColor DefaultColor() const { return FDefaultColor; }
    void SetDefaultColor(TColor v);
    TFont* DefaultFont() const { return FDefaultFont; }
    void SetDefaultFont(TFont* v) { FDefaultFont->Assign(v); }
    bool UseSkinFont() const { return FUseSkinFont; }
    void SetUseSkinFont(bool v) { FUseSkinFont = v; }
    int DefaultWidth() const { return FDefaultWidth; }
    void SetDefaultWidth(int v);
    int DefaultHeight() const { return FDefaultHeight; }
    void SetDefaultHeight(int v);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment v);
    bool AlphaBlend() const { return FAlphaBlend; }
    void SetAlphaBlend(bool v);
    int AlphaBlendValue() const { return FAlphaBlendValue; }
    void SetAlphaBlendValue(int v);
    TCustomImageList* Images() const { return FImages; }
    void SetImages(TCustomImageList* v);
    int LeftImageIndex() const { return FLeftImageIndex; }
    void SetLeftImageIndex(int v) { FLeftImageIndex = v; CalcImageButtons(true); }
    int RightImageIndex() const { return FRightImageIndex; }
    void SetRightImageIndex(int v) { FRightImageIndex = v; CalcImageButtons(true); }
    int LeftImageHotIndex = -1, LeftImageDownIndex = -1, RightImageHotIndex = -1, RightImageDownIndex = -1;

    // Re-reads the skin entry and applies font, size and colours (the form's skin-change walk).
    void ChangeSkinData();
    // Sizes ParentImage to the control and paints what the parent shows under it there; nothing
    // while there is no ParentImage (it lives through one paint with AlphaBlend).
    void SetParentImage();
    TBitmap* ParentImage = nullptr;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void Invalidate() override;
    void WndProc(TMessage& Message) override;
    int SkinIndex() const { return FIndex; }
    // The text area and the edit button, in window coordinates, for the current size and entry.
    TRect EditRect() { CalcEditRects(); return FEditRect; }
    TRect ButtonRect() { CalcEditRects(); return FButtonRect; }
    bool ButtonDown() const { return FButtonDown; }
    bool ButtonActive() const { return FButtonActive; }
    TspCBButtonX LeftButton, RightButton;
    // The height the font asks for: its text height plus the vertical margins.
    int CalcEditHeight();

    TNotifyEvent OnButtonClick, OnLeftButtonClick, OnRightButtonClick, OnMouseEnter, OnMouseLeave;

protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWnd() override;
    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void GetSkinData();
    void CalcEditRects();
    void CalcImageButtons(bool Apply);
    void DrawImages(TCanvas* C);
    void AdjustEditHeight() { SetHeight(CalcEditHeight()); }
    void RedrawFrame();
    void DrawEditBackground(TCanvas* C);
    // The frame into a DC at window coordinates, the text area left out.
    void PaintFrame(HDC DC);
    void PaintStripFrame(TBitmap* B);
    void PaintStretchedFrame(TBitmap* B);
    void DrawEditButton(TCanvas* C);
    void applyStateFont();
    // The pointer is over the field: it takes its hot look unless it has the focus.
    void becomeHot();
    // The hot or plain look after the pointer came or went: drawn anew unless the field has the focus.
    void showPointerLook();
    bool isFocusedNow() const;

    TspSkinData* FSD = nullptr;
    String FSkinDataName = QStringLiteral("edit");
    int FIndex = -1;
    bool FStopDraw = false;
    TColor FDefaultColor = clWindow;
    TRect FButtonRect, FEditRect;
    bool FButtonMode = false, FButtonDown = false, FButtonActive = false;
    bool FMouseIn = false;
    bool FAlphaBlend = false;
    int FAlphaBlendValue = 0;
    TBitmap* Picture = nullptr;
    TFont* FDefaultFont;
    bool FUseSkinFont = true;
    int FDefaultWidth = 0, FDefaultHeight = 0;
    TAlignment FAlignment = taLeftJustify;
    TCustomImageList* FImages = nullptr;
    int FLeftImageIndex = -1, FRightImageIndex = -1;
    int LOffset = 0, ROffset = 0;
    TRect ClRect, SkinRect, ActiveSkinRect;
    String FontName;
    TFontStyles FontStyle = 0;
    int FontHeight = 14;
    TColor FontColor = 0, DisabledFontColor = 0, ActiveFontColor = 0;
    TRect SkButtonRect, ActiveButtonRect, DownButtonRect, UnEnabledButtonRect;
    bool StretchEffect = false;
private:
    void DefaultFontChanged();
    bool FApplyingFont = false;
};

class TspSkinEdit : public TspSkinCustomEdit {
    Q_OBJECT
public:
    explicit TspSkinEdit(TComponent* AOwner = nullptr) : TspSkinCustomEdit(AOwner) {}
};

// The arrow buttons the up-down and the spin edit share: button 0 steps up, button 1 down. A press
// steps nothing at once; the held button repeats (the first step after 500 + 100 ms, then every
// 100 ms, every 50 ms once the cursor came back onto it) and the release steps once more.
using TspSpinButton = TspRepeatButton;

enum TUDOrientation { udHorizontal, udVertical };

class TspSkinUpDown : public TspSkinCustomControl {
    Q_OBJECT
public:
    explicit TspSkinUpDown(TComponent* AOwner = nullptr);
    bool UseSkinSize() const { return FUseSkinSize; }
    void SetUseSkinSize(bool v) { FUseSkinSize = v; }
    TUDOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TUDOrientation v);
    int Increment() const { return FIncrement; }
    void SetIncrement(int v) { FIncrement = v; }
    int Position() const { return FPosition; }
    void SetPosition(int v);
    int Min() const { return FMin; }
    void SetMin(int v);
    int Max() const { return FMax; }
    void SetMax(int v);
    const TspSpinButton& Button(int i) const { return Buttons[i]; }
    void WndProc(TMessage& Message) override;
    TNotifyEvent OnChange, OnUpButtonClick, OnDownButtonClick;
protected:
    void GetSkinData() override;
    void DrawDefaultImage(TBitmap* B) override;
    void DrawSkinImage(TBitmap* B) override;
    void CalcSkinSize(int& AWidth, int& AHeight) override;
    void UpdateSkinRegion() override;
    void BoundsChanged() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
private:
    void CalcButtonRects();
    void ButtonUp(int i);
    void DrawButton(TCanvas* C, int i);
    void Step(int Sign);
    bool FUseSkinSize = true;
    TUDOrientation FOrientation = udHorizontal;
    TspSpinButton Buttons[2];
    // A release away from the button steps too.
    TspRepeatButtonTracker FTracker{this, Buttons, 2, TspReleaseOutside::Steps, TspButtonEdges::Included, 100};
    int FIncrement = 1, FPosition = 0, FMin = 0, FMax = 100;
    TRect UpButtonRect, ActiveUpButtonRect, DownUpButtonRect, DownButtonRect, ActiveDownButtonRect,
        DownDownButtonRect;
};

enum TspValueType { vtInteger, vtFloat };

// A numeric editor: the inner numeric edit and two buttons at the right; Value is shown as an
// integer or with Decimal decimals and, unless both bounds are 0, kept between MinValue and MaxValue.
class TspSkinSpinEdit : public TspSkinCustomControl {
    Q_OBJECT
public:
    explicit TspSkinSpinEdit(TComponent* AOwner = nullptr);
    double Value() const { return FValue; }
    void SetValue(double AValue);
    // Sets the value and its text without OnChange.
    void SimpleSetValue(double AValue);
    double MinValue() const { return FMinValue; }
    void SetMinValue(double v);
    double MaxValue() const { return FMaxValue; }
    void SetMaxValue(double v);
    double Increment() const { return FIncrement; }
    void SetIncrement(double v) { FIncrement = v; }
    TspValueType ValueType() const { return FValueType; }
    void SetValueType(TspValueType v);
    int Decimal() const { return FDecimal; }
    void SetDecimal(int v) { FDecimal = std::clamp(v, 0, 255); }
    bool UseSkinSize() const { return FUseSkinSize; }
    void SetUseSkinSize(bool v) { FUseSkinSize = v; }
    TColor DefaultColor() const { return FDefaultColor; }
    void SetDefaultColor(TColor v);
    bool EditorEnabled() const { return FEdit->EditorEnabled(); }
    void SetEditorEnabled(bool v) { FEdit->SetEditorEnabled(v); }
    int MaxLength() const { return FEdit->MaxLength(); }
    void SetMaxLength(int v) { FEdit->SetMaxLength(v); }
    // A text the value parser takes: digits with at most one leading "-" (and for decimals at most
    // one separator, not first); not empty, not "-" alone.
    bool IsNumText(const String& AText) const;
    TspSkinNumEdit* Edit() const { return FEdit; }
    const TspSpinButton& Button(int i) const { return Buttons[i]; }
    void ChangeSkinData() override;
    void WndProc(TMessage& Message) override;

    TNotifyEvent OnChange, OnUpButtonClick, OnDownButtonClick, OnEditEnter, OnEditExit;
    TKeyEvent OnEditKeyDown, OnEditKeyUp;
    TKeyPressEvent OnEditKeyPress;

protected:
    void GetSkinData() override;
    void DrawDefaultImage(TBitmap* B) override;
    void DrawSkinImage(TBitmap* B) override;
    void DefaultFontChanged() override;
    void CalcSkinSize(int& AWidth, int& AHeight) override;
    void UpdateSkinRegion() override;
    void BoundsChanged() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    virtual void Change();
    String ValueText(double V) const;
private:
    void CalcLayout();
    void DrawButton(TCanvas* C, int i);
    void EditChange();
    void TextTyped();
    void EditEnter();
    void EditExit();
    void UpClick();
    void DownClick();
    void applyEditFont();
    double CheckValue(double X) const;
    void setEditText(const String& S);
    TspSkinNumEdit* FEdit;
    TColor FDefaultColor = clWindow;
    bool FUseSkinSize = true;
    bool FMouseIn = false, FEditFocused = false;
    bool StopCheck = false;
    int FDecimal = 2;
    double FMinValue = 0, FMaxValue = 0, FIncrement = 1, FValue = 0;
    bool FromEdit = false;
    TspValueType FValueType = vtInteger;
    TspSpinButton Buttons[2];
    // Only a release over the button steps.
    TspRepeatButtonTracker FTracker{this, Buttons, 2, TspReleaseOutside::DoesNothing, TspButtonEdges::Included, 100};
    TRect ActiveSkinRect;
    String FontName;
    TFontStyles FontStyle = 0;
    int FontHeight = 14;
    TColor FontColor = 0, DisabledFontColor = 0, ActiveFontColor = 0;
    TRect UpButtonRect, ActiveUpButtonRect, DownUpButtonRect, DownButtonRect, ActiveDownButtonRect,
        DownDownButtonRect;
    int LOffset = 0, ROffset = 0;
};
