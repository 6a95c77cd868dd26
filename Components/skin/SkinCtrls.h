#pragma once
// The skinned control bases and the first skinned controls. Each control names its skin entry
// (SkinDataName), looks it up in its skin store on every paint and skin change, and without an
// entry (no store, an Empty store, or no such name) draws its built-in default look.
#include "Components/skin/SkinData.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/StdCtrls.h"

class TCustomImageList;

class TspSkinControl : public TCustomControl {
    Q_OBJECT
    Q_PROPERTY(TspSkinData* SkinData READ SkinData WRITE SetSkinData)
    Q_PROPERTY(QString SkinDataName READ SkinDataName WRITE SetSkinDataName)
    Q_PROPERTY(QString AreaName READ AreaName WRITE SetAreaName)
public:
    explicit TspSkinControl(TComponent* AOwner = nullptr);
    ~TspSkinControl() override;

    TspSkinData* SkinData() const { return FSD; }
    virtual void SetSkinData(TspSkinData* Value);
    String SkinDataName() const { return FSkinDataName; }
    virtual void SetSkinDataName(const String& Value) { FSkinDataName = Value; }
    String AreaName() const { return FAreaName; }
    void SetAreaName(const String& v) { FAreaName = v; }
    bool DrawDefault() const { return FDrawDefault; }
    void SetDrawDefault(bool v) { FDrawDefault = v; }
    bool AlphaBlend() const { return FAlphaBlend; }
    virtual void SetAlphaBlend(bool v);
    int AlphaBlendValue() const { return FAlphaBlendValue; }
    virtual void SetAlphaBlendValue(int v);
    bool UseSkinCursor() const { return FUseSkinCursor; }
    void SetUseSkinCursor(bool v) { FUseSkinCursor = v; }
    String HintTitle() const { return FHintTitle; }
    void SetHintTitle(const String& v) { FHintTitle = v; }
    int HintImageIndex() const { return FHintImageIndex; }
    void SetHintImageIndex(int v) { FHintImageIndex = v; }
    TCustomImageList* HintImageList() const { return FHintImageList; }
    void SetHintImageList(TCustomImageList* v);

    virtual void ChangeSkinData();
    virtual void BeforeChangeSkinData();
    virtual void CheckParentBackground();
    void CheckControlsBackground();
    // Index of the entry in the store's CtrlList; -1 = no entry (default look).
    int SkinIndex() const { return FIndex; }
    void WndProc(TMessage& Message) override;

    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;

protected:
    virtual void GetSkinData();
    virtual void DrawDefaultImage(TBitmap* B) { (void)B; }
    virtual void DrawSkinImage(TBitmap* B) { (void)B; }
    void Paint() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void PaintBitmapBlended(TBitmap* B);

    bool FromWMPaint = false;
    TspSkinData* FSD = nullptr;
    String FAreaName;
    String FSkinDataName;
    HRGN FRgn = nullptr;
    bool FDrawDefault = true;
    int CursorIndex = -1;
    bool FAlphaBlend = false;
    int FAlphaBlendValue = 200;
    bool FUseSkinCursor = false;
    String FHintTitle;
    int FHintImageIndex = 0;
    TCustomImageList* FHintImageList = nullptr;
    int FIndex = -1;
};

class TspSkinCustomControl : public TspSkinControl {
    Q_OBJECT
public:
    explicit TspSkinCustomControl(TComponent* AOwner = nullptr);
    ~TspSkinCustomControl() override;

    TFont* DefaultFont() const { return FDefaultFont; }
    void SetDefaultFont(TFont* v);
    bool UseSkinFont() const { return FUseSkinFont; }
    void SetUseSkinFont(bool v) { FUseSkinFont = v; }
    int DefaultWidth() const { return FDefaultWidth; }
    void SetDefaultWidth(int v);
    int DefaultHeight() const { return FDefaultHeight; }
    void SetDefaultHeight(int v);
    TRect RealClientRect() const { return NewClRect; }
    int RealClientWidth() const { return NewClRect.Right - NewClRect.Left; }
    int RealClientHeight() const { return NewClRect.Bottom - NewClRect.Top; }
    int RealClientLeft() const { return NewClRect.Left; }
    int RealClientTop() const { return NewClRect.Top; }
    bool ForcebackGround() const { return FForceBackground; }
    void SetForcebackGround(bool v) { FForceBackground = v; }
    bool DrawbackGround() const { return FDrawbackground; }
    void SetDrawbackGround(bool v) { FDrawbackground = v; }

    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void ChangeSkinData() override;

protected:
    void GetSkinData() override;
    void DrawDefaultImage(TBitmap* B) override;
    void DrawSkinImage(TBitmap* B) override;
    virtual void DefaultFontChanged() {}
    virtual void CalcSkinSize(int& AWidth, int& AHeight);
    virtual void UpdateSkinRegion();
    int CalcResizeMode() const;
    void CalcResizedRect(const TRect& R, TRect& Result) const;
    void CreateControlImage(TBitmap* Dest, TBitmap* P, const TRect& R);

    bool FForceBackground = false;
    bool FDrawbackground = true;
    bool FUseSkinFont = true;
    int FDefaultWidth = 0, FDefaultHeight = 0;
    TFont* FDefaultFont;
    TPoint LTPt, RTPt, LBPt, RBPt;
    TRect SkinRect, ClRect;
    TPoint NewLTPoint, NewRTPoint, NewLBPoint, NewRBPoint;
    TRect NewClRect;
    TBitmap* Picture = nullptr;
    TBitmap* MaskPicture = nullptr;
    int ResizeMode = -1;
    bool StretchEffect = false;
    bool LeftStretch = false, TopStretch = false, RightStretch = false, BottomStretch = false;
    TspStretchType StretchType = spstFull;

private:
    void DoDefaultFontChange();
};

class TspGraphicSkinControl : public TGraphicControl {
    Q_OBJECT
    Q_PROPERTY(TspSkinData* SkinData READ SkinData WRITE SetSkinData)
    Q_PROPERTY(QString SkinDataName READ SkinDataName WRITE SetSkinDataName)
public:
    explicit TspGraphicSkinControl(TComponent* AOwner = nullptr);
    TspSkinData* SkinData() const { return FSD; }
    virtual void SetSkinData(TspSkinData* Value);
    String SkinDataName() const { return FSkinDataName; }
    void SetSkinDataName(const String& v) { FSkinDataName = v; }
    bool DrawDefault() const { return FDrawDefault; }
    void SetDrawDefault(bool v) { FDrawDefault = v; }
    bool AlphaBlend() const { return FAlphaBlend; }
    virtual void SetAlphaBlend(bool v) { FAlphaBlend = v; Repaint(); }
    int AlphaBlendValue() const { return FAlphaBlendValue; }
    virtual void SetAlphaBlendValue(int v) { FAlphaBlendValue = std::clamp(v, 0, 255); Repaint(); }
    bool UseSkinCursor() const { return FUseSkinCursor; }
    void SetUseSkinCursor(bool v) { FUseSkinCursor = v; }
    virtual void ChangeSkinData();
    virtual void BeforeChangeSkinData() { FIndex = -1; }
    int SkinIndex() const { return FIndex; }
    void WndProc(TMessage& Message) override;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
protected:
    virtual void GetSkinData();
    virtual void DrawDefaultImage(TBitmap* B) { (void)B; }
    virtual void DrawSkinImage(TBitmap* B) { (void)B; }
    void Paint() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    TspSkinData* FSD = nullptr;
    String FSkinDataName;
    bool FDrawDefault = true;
    int CursorIndex = -1;
    bool FAlphaBlend = false;
    int FAlphaBlendValue = 200;
    bool FUseSkinCursor = false;
    int FIndex = -1;
};

class TspGraphicSkinCustomControl : public TspGraphicSkinControl {
    Q_OBJECT
public:
    explicit TspGraphicSkinCustomControl(TComponent* AOwner = nullptr);
    TFont* DefaultFont() const { return FDefaultFont; }
    void SetDefaultFont(TFont* v) { FDefaultFont->Assign(v); }
    bool UseSkinFont() const { return FUseSkinFont; }
    void SetUseSkinFont(bool v) { FUseSkinFont = v; }
    int DefaultWidth() const { return FDefaultWidth; }
    void SetDefaultWidth(int v);
    int DefaultHeight() const { return FDefaultHeight; }
    void SetDefaultHeight(int v);
    void ChangeSkinData() override;
protected:
    void DrawDefaultImage(TBitmap* B) override;
    virtual void DefaultFontChanged() {}
    TFont* FDefaultFont;
    bool FUseSkinFont = true;
    int FDefaultWidth = 0, FDefaultHeight = 0;
};

class TspSkinButton : public TspSkinCustomControl {
    Q_OBJECT
public:
    explicit TspSkinButton(TComponent* AOwner = nullptr);
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult v) { FModalResult = v; }
    bool Default() const { return FDefault; }
    void SetDefault(bool v) { FDefault = v; FActive = v; }
    bool Cancel() const { return FCancel; }
    void SetCancel(bool v) { FCancel = v; }
    bool CanFocused() const { return FCanFocused; }
    void SetCanFocused(bool v);
    bool Down() const { return FDown; }
    void SetDown(bool v);
    int GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int v);
    bool AllowAllUp() const { return FAllowAllUp; }
    void SetAllowAllUp(bool v) { FAllowAllUp = v; }
    void Click() override;
    virtual void ButtonClick();
    void RefreshButton();
    void WndProc(TMessage& Message) override;
protected:
    void DrawDefaultImage(TBitmap* B) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void TextChanged() override;
    bool PressedLook() const;
private:
    TModalResult FModalResult = mrNone;
    bool FDefault = false, FCancel = false, FCanFocused = true, FDown = false, FMouseIn = false;
    bool FMouseDown = false, FActive = false, FAllowAllUp = false, FAllowAllUpCheck = false;
    int FGroupIndex = 0;
};

class TspSkinCheckRadioBox : public TspSkinCustomControl {
    Q_OBJECT
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
public:
    explicit TspSkinCheckRadioBox(TComponent* AOwner = nullptr);
    bool Checked() const { return FChecked; }
    void SetChecked(bool Value);
    TCheckBoxState State() const { return FState; }
    void SetState(TCheckBoxState v);
    bool AllowGrayed() const { return FAllowGrayed; }
    void SetAllowGrayed(bool v) { FAllowGrayed = v; RePaint(); }
    bool Radio() const { return FRadio; }
    void SetRadio(bool v);
    int GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int v) { FGroupIndex = v; }
    bool Flat() const { return FFlat; }
    void SetFlat(bool v) { FFlat = v; RePaint(); }
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool v) { FWordWrap = v; RePaint(); }
    bool CanFocused() const { return FCanFocused; }
    void SetCanFocused(bool v) { FCanFocused = v; SetTabStop(v); }
    bool UseSkinFontColor() const { return FUseSkinFontColor; }
    void SetUseSkinFontColor(bool v) { FUseSkinFontColor = v; }
    void WndProc(TMessage& Message) override;
protected:
    void Paint() override;
    void DrawDefaultImage(TBitmap* B) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void TextChanged() override { RePaint(); }
    void Toggle();
    void RePaint() { Repaint(); }
    void drawDefaultMark(TCanvas* C, bool hot);
    void drawFlatDefault(TCanvas* C);
private:
    TCheckBoxState FState = cbUnchecked;
    bool FChecked = false, FAllowGrayed = false, FRadio = false, FFlat = true, FWordWrap = false;
    bool FCanFocused = true, FUseSkinFontColor = true, FMouseIn = false;
    int FGroupIndex = 0;
};

// Panel border styles: the bevel cuts plus a one-pixel frame.
using TspBorderStyle = int;
constexpr TspBorderStyle bvFrame = 4;

class TspSkinPanel : public TspSkinCustomControl {
    Q_OBJECT
public:
    explicit TspSkinPanel(TComponent* AOwner = nullptr);
    TspBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TspBorderStyle Value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment v) { FAlignment = v; Repaint(); }
    TRect ClientRect() const override;
protected:
    void DrawDefaultImage(TBitmap* B) override;
    void TextChanged() override { Repaint(); }
private:
    TspBorderStyle FBorderStyle = bvFrame;
    TAlignment FAlignment = taCenter;
};

enum TspValueType { vtInteger, vtFloat };

class TspSkinSpinEdit : public TspSkinCustomControl {
    Q_OBJECT
public:
    explicit TspSkinSpinEdit(TComponent* AOwner = nullptr);
    double Value() const { return FValue; }
    void SetValue(double AValue);
    double MinValue() const { return FMinValue; }
    void SetMinValue(double v) { FMinValue = v; SetValue(FValue); }
    double MaxValue() const { return FMaxValue; }
    void SetMaxValue(double v) { FMaxValue = v; SetValue(FValue); }
    double Increment() const { return FIncrement; }
    void SetIncrement(double v) { FIncrement = v; }
    TspValueType ValueType() const { return FValueType; }
    void SetValueType(TspValueType v) { FValueType = v; SetValue(FValue); }
    int Decimal() const { return FDecimal; }
    void SetDecimal(int v) { FDecimal = v; SetValue(FValue); }
    TCustomEdit* Edit() const { return FEdit; }
    TNotifyEvent OnChange;
protected:
    void DrawDefaultImage(TBitmap* B) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void BoundsChanged() override;
    void DefaultFontChanged() override;
    String ValueText() const;
private:
    void Change();
    TEdit* FEdit;
    double FValue = 0, FMinValue = 0, FMaxValue = 0, FIncrement = 1;
    TspValueType FValueType = vtInteger;
    int FDecimal = 2;
    bool FInChange = false;
    bool FFromEdit = false;
};

enum TspEllipsType { spetNone, spetEndEllips, spetPathEllips };

class TspSkinStdLabel : public TCustomLabel {
    Q_OBJECT
    Q_PROPERTY(TspSkinData* SkinData READ SkinData WRITE SetSkinData)
    Q_PROPERTY(QString SkinDataName READ SkinDataName WRITE SetSkinDataName)
public:
    explicit TspSkinStdLabel(TComponent* AOwner = nullptr);
    TspSkinData* SkinData() const { return FSD; }
    void SetSkinData(TspSkinData* v);
    String SkinDataName() const { return FSkinDataName; }
    void SetSkinDataName(const String& v) { FSkinDataName = v; }
    TFont* DefaultFont() const { return FDefaultFont; }
    void SetDefaultFont(TFont* v) { FDefaultFont->Assign(v); }
    bool UseSkinFont() const { return FUseSkinFont; }
    void SetUseSkinFont(bool v) { FUseSkinFont = v; }
    bool UseSkinColor() const { return FUseSkinColor; }
    void SetUseSkinColor(bool v) { FUseSkinColor = v; }
    TspEllipsType EllipsType() const { return FEllipsType; }
    void SetEllipsType(TspEllipsType v) { if (v != FEllipsType) { FEllipsType = v; Invalidate(); } }
    virtual void GetSkinData();
    virtual void ChangeSkinData();
protected:
    void DoDrawText(TRect& Rect, Cardinal Flags) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    TspSkinData* FSD = nullptr;
    String FSkinDataName;
    int FIndex = -1;
    TFont* FDefaultFont;
    bool FUseSkinFont = true, FUseSkinColor = true;
    TspEllipsType FEllipsType = spetNone;
};

class TspSkinTextLabel : public TGraphicControl {
    Q_OBJECT
    Q_PROPERTY(TspSkinData* SkinData READ SkinData WRITE SetSkinData)
    Q_PROPERTY(QString SkinDataName READ SkinDataName WRITE SetSkinDataName)
    Q_PROPERTY(TStrings* Lines READ Lines WRITE SetLines)
public:
    explicit TspSkinTextLabel(TComponent* AOwner = nullptr);
    ~TspSkinTextLabel() override;
    TspSkinData* SkinData() const { return FSD; }
    void SetSkinData(TspSkinData* v);
    String SkinDataName() const { return FSkinDataName; }
    void SetSkinDataName(const String& v) { FSkinDataName = v; }
    TStrings* Lines() const { return FLines; }
    void SetLines(TStrings* v);
    TFont* DefaultFont() const { return FDefaultFont; }
    void SetDefaultFont(TFont* v) { FDefaultFont->Assign(v); }
    bool UseSkinFont() const { return FUseSkinFont; }
    void SetUseSkinFont(bool v) { FUseSkinFont = v; }
    bool UseSkinColor() const { return FUseSkinColor; }
    void SetUseSkinColor(bool v) { FUseSkinColor = v; }
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment v) { if (v != FAlignment) { FAlignment = v; Invalidate(); } }
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v) { if (v != FAutoSize) { FAutoSize = v; FitBoundsToText(); } }
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout v) { if (v != FLayout) { FLayout = v; Invalidate(); } }
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool v) { if (v != FWordWrap) { FWordWrap = v; FitBoundsToText(); Invalidate(); } }
    virtual void GetSkinData();
    virtual void ChangeSkinData();
    void Loaded() override;
protected:
    virtual String GetLabelText() const;
    virtual void FitBoundsToText();
    virtual void DrawLabelText(TCanvas* C, TRect& R, Cardinal Flags);
    void Paint() override;
    void FontChanged() override { TGraphicControl::FontChanged(); FitBoundsToText(); }
    void Notification(TComponent* AComponent, TOperation Operation) override;
private:
    TspSkinData* FSD = nullptr;
    String FSkinDataName;
    int FIndex = -1;
    TFont* FDefaultFont;
    bool FUseSkinFont = true, FUseSkinColor = true, FAutoSize = true, FWordWrap = false;
    TStringList* FLines;
    TAlignment FAlignment = taLeftJustify;
    TTextLayout FLayout = tlTop;
};
