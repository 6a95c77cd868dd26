#pragma once
// The skinned control bases and the first skinned controls. Each control names its skin entry
// (SkinDataName), looks it up in its skin store on every paint and skin change, and without an
// entry (no store, an Empty store, or no such name) draws its built-in default look.
#include "Components/skin/SkinData.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/StdCtrls.h"
#include <functional>

class TCustomImageList;

// Messages of the skinned controls: the background behind a control changed (sent down through
// alpha-blended controls), and the push button's own requests to show and hide its glow layer.
enum : UINT {
    WM_PARENTBACKGROUNDCHANGED = 0x504,
    WM_SHOWBUTTONLAYER = 0x590,
    WM_HIDEBUTTONLAYER = 0x591,
    // The menu engine tells the control that opened a menu that the whole menu closed, and then
    // that the chosen command has run.
    WM_SKINMENUCLOSED = 0x4CC,
    WM_SKINMENUCOMMAND = 0x4CD,
    // Paint your image (CM_PAINTSKINCLIENT, answer 12851) or your frame (CN_PAINTSKINFRAME with
    // LParam 16802, answer 16802) into the DC in WParam.
    CM_PAINTSKINCLIENT = 0xB1C9,
    CN_PAINTSKINFRAME = 0xBC4B,
};

class TspLayerManager;
class TTimer;

// Field := Value unless it already is; answers whether it changed. The setters of a control's
// look repaint, invalidate or refit only on a change.
template <class T>
bool spSetChanged(T& Field, const T& Value)
{
    if (Field == Value)
        return false;
    Field = Value;
    return true;
}

// The setter of a property of a control's look: Field := Value and the control repaints, unless
// the value is the one it has.
template <class T>
void spSetAndRepaint(TControl* Control, T& Field, const T& Value)
{
    if (spSetChanged(Field, Value))
        Control->Repaint();
}

// The nine-slice geometry a custom base copies from its entry, and the sizing and composition
// rules on it; shared by the windowed and the windowless custom base.
class TspSkinGeometry {
protected:
    // -1 no image, 0 fixed size, 1 both directions, 2 horizontal only, 3 vertical only.
    int resizeModeOf() const;
    // Copies the record's geometry and pictures (the mask only when WithMask).
    void readGeometry(const TspDataSkinCustomControl* Rec, const TspSkinData* SD, bool WithMask);
    // Snaps a proposed size to the entry and moves the New geometry to it.
    void snapSize(int& AWidth, int& AHeight, bool HasEntry);
    void resizedRect(const TRect& R, TRect& Result, int AWidth, int AHeight) const;
    // Rectangle R of picture P for AWidth x AHeight by the resize mode; nothing for mode -1 or no
    // picture.
    void composeImage(TBitmap* Dest, TBitmap* P, const TRect& R, int AWidth, int AHeight) const;

public:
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
};

// What the windowed and the windowless skinned control have in common: the store and the entry's
// name and index, the skin cursor, the blend over what lies behind, the hint's title and picture,
// and the paint of the entry's image or the default look. TBase is TCustomControl or
// TGraphicControl; the two instantiations are made in SkinCtrls.cpp.
template <class TBase>
class TspSkinControlBase : public TBase {
public:
    explicit TspSkinControlBase(TComponent* AOwner) : TBase(AOwner) {}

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
    virtual void BeforeChangeSkinData() { FIndex = -1; }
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
    // Draws B at (0, 0), blended over what lies behind the control when AlphaBlend is set.
    void PaintBitmapBlended(TBitmap* B);
    // Skin effects (morph, frame animation) are allowed by the store.
    bool SkinEffectsOn() const { return FSD && !FSD->Empty && FSD->EnableSkinEffects(); }
    void ApplySkinCursor();
    TspSkinData* FSD = nullptr;
    String FAreaName;
    String FSkinDataName;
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

extern template class TspSkinControlBase<TCustomControl>;
extern template class TspSkinControlBase<TGraphicControl>;

class TspSkinControl : public TspSkinControlBase<TCustomControl> {
    Q_OBJECT
    Q_PROPERTY(TspSkinData* SkinData READ SkinData WRITE SetSkinData)
    Q_PROPERTY(QString SkinDataName READ SkinDataName WRITE SetSkinDataName)
    Q_PROPERTY(QString AreaName READ AreaName WRITE SetAreaName)
    Q_PROPERTY(QString HintTitle READ HintTitle WRITE SetHintTitle)
    Q_PROPERTY(int HintImageIndex READ HintImageIndex WRITE SetHintImageIndex)
public:
    explicit TspSkinControl(TComponent* AOwner = nullptr);
    ~TspSkinControl() override;

    virtual void CheckParentBackground();
    void CheckControlsBackground();
    void WndProc(TMessage& Message) override;

protected:
    bool FromWMPaint = false;
    HRGN FRgn = nullptr;
};

class TspGraphicSkinControl : public TspSkinControlBase<TGraphicControl> {
    Q_OBJECT
    Q_PROPERTY(TspSkinData* SkinData READ SkinData WRITE SetSkinData)
    Q_PROPERTY(QString SkinDataName READ SkinDataName WRITE SetSkinDataName)
    Q_PROPERTY(QString AreaName READ AreaName WRITE SetAreaName)
    Q_PROPERTY(QString HintTitle READ HintTitle WRITE SetHintTitle)
    Q_PROPERTY(int HintImageIndex READ HintImageIndex WRITE SetHintImageIndex)
public:
    explicit TspGraphicSkinControl(TComponent* AOwner = nullptr);
};

// What the windowed and the windowless custom base share: the entry's nine-slice geometry, the
// size it snaps the control to, and the default look's font and size. TBase is TspSkinControl or
// TspGraphicSkinControl; the windowed one also takes the mask of its entry for its region.
template <class TBase>
class TspSkinCustomBase : public TBase, public TspSkinGeometry {
public:
    explicit TspSkinCustomBase(TComponent* AOwner);
    ~TspSkinCustomBase() override;

    TFont* DefaultFont() const { return FDefaultFont; }
    void SetDefaultFont(TFont* v) { FDefaultFont->Assign(v); }
    bool UseSkinFont() const { return FUseSkinFont; }
    void SetUseSkinFont(bool v) { FUseSkinFont = v; }
    int DefaultWidth() const { return FDefaultWidth; }
    void SetDefaultWidth(int v);
    int DefaultHeight() const { return FDefaultHeight; }
    void SetDefaultHeight(int v);
    TRect RealClientRect() const { return NewClRect; }

    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void ChangeSkinData() override;
    int CalcResizeMode() const { return resizeModeOf(); }

protected:
    void GetSkinData() override;
    void DrawDefaultImage(TBitmap* B) override;
    virtual void DefaultFontChanged() {}
    virtual void CalcSkinSize(int& AWidth, int& AHeight);
    // Fits the window's region to the entry's mask; a windowless control has none.
    virtual void UpdateSkinRegion() {}
    // The font of the default look: DefaultFont with the skin strings' character set.
    void ApplyDefaultFont(TCanvas* C) const;

    bool FUseSkinFont = true;
    int FDefaultWidth = 0, FDefaultHeight = 0;
    TFont* FDefaultFont;
};

extern template class TspSkinCustomBase<TspSkinControl>;
extern template class TspSkinCustomBase<TspGraphicSkinControl>;

class TspSkinCustomControl : public TspSkinCustomBase<TspSkinControl> {
    Q_OBJECT
public:
    explicit TspSkinCustomControl(TComponent* AOwner = nullptr);

    int RealClientWidth() const { return NewClRect.Right - NewClRect.Left; }
    int RealClientHeight() const { return NewClRect.Bottom - NewClRect.Top; }
    int RealClientLeft() const { return NewClRect.Left; }
    int RealClientTop() const { return NewClRect.Top; }
    bool ForcebackGround() const { return FForceBackground; }
    void SetForcebackGround(bool v) { FForceBackground = v; }
    bool DrawbackGround() const { return FDrawbackground; }
    void SetDrawbackGround(bool v) { FDrawbackground = v; }

    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void CalcResizedRect(const TRect& R, TRect& Result) const { resizedRect(R, Result, Width(), Height()); }

protected:
    void Paint() override;
    void DrawSkinImage(TBitmap* B) override;
    void UpdateSkinRegion() override;
    void SetControlRegion();
    void CreateControlImage(TBitmap* Dest, TBitmap* P, const TRect& R);

    bool FForceBackground = false;
    bool FDrawbackground = true;
};

class TspGraphicSkinCustomControl : public TspSkinCustomBase<TspGraphicSkinControl> {
    Q_OBJECT
public:
    explicit TspGraphicSkinCustomControl(TComponent* AOwner = nullptr);

protected:
    void DrawSkinImage(TBitmap* B) override;
    void CreateControlImage(TBitmap* Dest, TBitmap* P, const TRect& R);
};

enum TspButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
// 1 normal, 2 disabled, 3 pressed, 4 hot.
using TspNumGlyphs = int;
// Called after a button's state image and before its glyph and caption; clearing DrawDefault
// leaves glyph and caption out.
using TspButtonPaintEvent =
    std::function<void(TObject* Sender, TCanvas* Cnvs, TRect R, bool ADown, bool AMouseIn, bool& DrawDefault)>;

// What the push button and the tool button share: the state images of a button entry, the
// cross-fade between normal and hot, the hover frame animation and auto-repeat, each on a timer
// that exists only while it runs.
class TspButtonSkinState {
public:
    virtual ~TspButtonSkinState();
    String FontName;
    TFontStyles FontStyle = 0;
    int FontHeight = 14;
    TColor FontColor = 0, ActiveFontColor = 0, DownFontColor = 0, DisabledFontColor = 0;
    TRect ActiveSkinRect, DownSkinRect, DisabledSkinRect, FocusedSkinRect, AnimateSkinRect;
    bool Morphing = false;
    TMorphKind MorphKind = mkDefault;
    int FrameCount = 0, AnimateInterval = 25;
    bool ShowFocus = false;

    // 0 normal image .. 1 hot image.
    double MorphKf() const { return FMorphKf; }
    int AnimationFrame() const { return CurrentFrame; }
    bool RepeatMode() const { return FRepeatMode; }
    void SetRepeatMode(bool v) { FRepeatMode = v; }
    int RepeatInterval() const { return FRepeatInterval; }
    void SetRepeatInterval(int v) { FRepeatInterval = v; }
    bool Down() const { return FDown; }
    bool AllowAllUp() const { return FAllowAllUp; }
    void SetAllowAllUp(bool v) { FAllowAllUp = v; }
    int GroupIndex() const { return FGroupIndex; }

protected:
    // The left mouse button pressed on the button, and released inside it or not.
    void LeftPressed();
    void LeftReleased(bool Inside);
    // Down's writer without the group: the state, the morph and a repaint; true when the others
    // of the group are to go up.
    bool StoreDown(bool Value);
    virtual void SetDownState(bool Value) = 0;
    // Copies the state part of a button record with the fallbacks of empty rectangles.
    void readButtonRecord(const TspDataSkinButtonControl* Rec);
    // Frame K (1-based) of the hover animation strip.
    TRect animationFrame(int K, const TRect& SkinRect) const;
    // The running frame in place of the hot (forward) or the normal (backward) image.
    void applyAnimationFrame(TRect& SkinRect);

    // What the timers ask of the button.
    virtual TComponent* timerOwner() = 0;
    virtual bool hasEntry() const = 0;
    virtual bool effectsOn() const = 0;
    virtual bool morphTarget() const = 0;  // true: fade toward the hot image
    virtual void repaintButton() = 0;
    virtual void repeatClick() = 0;
    bool morphingOn() const { return Morphing && effectsOn(); }

    void StartMorph();
    void StopMorph();
    // The morph when it is allowed, else a plain repaint.
    void HoverRedraw();
    void StartAnimation(bool Forward);
    void StopAnimation();
    void StartRepeat();
    void StopRepeat();
    // The pointer came over the button (it is in) or left it (the caller has updated FMouseIn):
    // when LookChanges, the down look repaints (hot at once when morphing) or the hover look
    // starts, with the frame animation when Animate; a held repeat button restarts or stops.
    void PointerEntered(bool LookChanges, bool Animate);
    void PointerLeft(bool LookChanges, bool Animate);

    int CurrentFrame = 0;
    int AnimateInc = 0;
    TTimer* MorphTimer = nullptr;
    TTimer* AnimateTimer = nullptr;
    TTimer* RepeatTimer = nullptr;
    double FMorphKf = 0;
    bool FRepeatMode = false;
    int FRepeatInterval = 100;
    bool FDown = false, FMouseIn = false, FMouseDown = false;
    bool FAllowAllUp = false, FAllowAllUpCheck = false;
    int FGroupIndex = 0;

private:
    void MorphTick();
    void AnimateTick();
    void RepeatTick();
    bool FAnimateForward = true;
    bool FRepeatWaiting = false;
};

// Blends Normal toward Hot by Kf with the transition the skin names; the result is in Normal.
void MorphButtonImages(TBitmap* Normal, TBitmap* Hot, double Kf, TMorphKind Kind);

// What the push button and the tool button share on their own base (TspSkinCustomControl or
// TspGraphicSkinCustomControl): glyph or image-list image with the caption, the state images and
// their cross-fade, the entry's sizing rules, grouping and the mouse. The two instantiations are
// made in SkinCtrls.cpp.
template <class TBase>
class TspSkinButtonBase : public TBase, public TspButtonSkinState {
public:
    explicit TspSkinButtonBase(TComponent* AOwner);
    ~TspSkinButtonBase() override;
    TBitmap* Glyph() const { return FGlyph; }
    void SetGlyph(TBitmap* v);
    TspNumGlyphs NumGlyphs() const { return FNumGlyphs; }
    void SetNumGlyphs(TspNumGlyphs v);
    TCustomImageList* ImageList() const { return FImageList; }
    void SetImageList(TCustomImageList* v);
    int ImageIndex() const { return FImageIndex; }
    TspButtonLayout Layout() const { return FLayout; }
    void SetLayout(TspButtonLayout v) { spSetAndRepaint(this, FLayout, v); }
    int Margin() const { return FMargin; }
    void SetMargin(int v);
    int Spacing() const { return FSpacing; }
    void SetSpacing(int v) { spSetAndRepaint(this, FSpacing, v); }
    void SetDown(bool v);
    bool UseSkinSize() const { return FUseSkinSize; }
    void SetUseSkinSize(bool v) { FUseSkinSize = v; }
    bool UseSkinFontColor() const { return FUseSkinFontColor; }
    void SetUseSkinFontColor(bool v) { FUseSkinFontColor = v; }

    virtual void ButtonClick() = 0;
    void RefreshButton();
    void ChangeSkinData() override;

    TspButtonPaintEvent OnPaint;

protected:
    void GetSkinData() override;
    // The button record of the entry in use, or none.
    const TspDataSkinButtonControl* ButtonRecord() const;
    void DrawSkinImage(TBitmap* B) override { (void)B; }
    virtual void DrawButtonImage(TBitmap* B, const TRect& R, bool ADown, bool AMouseIn);
    // Between the state image and the content of DrawButtonImage, in the text area.
    virtual void DrawFocusMark(TCanvas* C, const TRect& TextArea) { (void)C, (void)TextArea; }
    // The entry's image of the current state at the control's size, cross-faded while the morph
    // runs, blended and drawn.
    void PaintEntryImage();
    // The state image when no cross-fade runs.
    virtual void DrawStateImage(TBitmap* B) = 0;
    void CalcSkinSize(int& AWidth, int& AHeight) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void ActionChange(TObject* Sender, bool CheckDefaults) override;
    void TextChanged() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    TComponent* timerOwner() override { return this; }
    bool hasEntry() const override { return this->FIndex != -1; }
    bool effectsOn() const override { return this->SkinEffectsOn(); }
    void repaintButton() override { this->Repaint(); }
    void repeatClick() override { ButtonClick(); }
    void SetDownState(bool Value) override { SetDown(Value); }
    bool MorphingOn() const { return morphingOn(); }
    // The glyph of the strip for a state: 3 pressed, 4 hot, 2 disabled, else 1.
    int GlyphNumber(bool Pressed, bool Hot) const;
    // Glyph or image-list image and caption in R.
    virtual void DrawContent(TCanvas* C, const TRect& R, bool Pressed, bool Hot);
    // The image-list image (pressed by ImagePressed) when DrawsListImage, else glyph number
    // GlyphNum (pressed by GlyphPressed), with ContentCaption, in R.
    void DrawGlyphOrImage(TCanvas* C, const TRect& R, bool ImagePressed, int GlyphNum, bool GlyphPressed);
    virtual bool DrawsListImage() const = 0;
    virtual String ContentCaption() const { return this->Caption(); }

    TBitmap* FGlyph;
    TspNumGlyphs FNumGlyphs = 1;
    TCustomImageList* FImageList = nullptr;
    int FImageIndex = -1;
    TspButtonLayout FLayout = blGlyphLeft;
    int FMargin = -1, FSpacing = 1;
    bool FUseSkinSize = true, FUseSkinFontColor = true;
};

extern template class TspSkinButtonBase<TspSkinCustomControl>;
extern template class TspSkinButtonBase<TspGraphicSkinCustomControl>;

class TspSkinButton : public TspSkinButtonBase<TspSkinCustomControl> {
    Q_OBJECT
public:
    explicit TspSkinButton(TComponent* AOwner = nullptr);
    ~TspSkinButton() override;
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult v) { FModalResult = v; }
    bool Default() const { return FDefault; }
    void SetDefault(bool v);
    bool Cancel() const { return FCancel; }
    void SetCancel(bool v) { FCancel = v; }
    bool CanFocused() const { return FCanFocused; }
    void SetCanFocused(bool v);
    void SetGroupIndex(int v);
    void SetImageIndex(int v) { spSetAndRepaint(this, FImageIndex, v); }
    bool AlwaysShowLayeredFrame() const { return FAlwaysShowLayeredFrame; }
    void SetAlwaysShowLayeredFrame(bool v) { FAlwaysShowLayeredFrame = v; }
    TspLayerManager* LayerManager() const { return FLayerManager; }

    void Click() override;
    void ButtonClick() override;
    void ShowLayer();
    void HideLayer();
    void ChangeSkinData() override;
    void BeforeChangeSkinData() override;
    void WndProc(TMessage& Message) override;

protected:
    void GetSkinData() override;
    void Paint() override;
    void DrawDefaultImage(TBitmap* B) override;
    void DrawFocusMark(TCanvas* C, const TRect& TextArea) override;
    void DrawStateImage(TBitmap* B) override;
    void CreateWnd() override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    bool DrawsListImage() const override;
    bool PressedLook() const;
    bool morphTarget() const override { return FMouseIn || FocusedLook(); }
    bool FocusedLook() const { return Focused() && FCanFocused; }

    int GlowLayerPictureIndex = -1, GlowLayerMaskPictureIndex = -1;
    int GlowLayerOffsetLeft = 0, GlowLayerOffsetRight = 0, GlowLayerOffsetTop = 0, GlowLayerOffsetBottom = 0;
    int GlowLayerShowOffsetX = 0, GlowLayerShowOffsetY = 0;
    int GlowLayerAlphaBlendValue = 255;

private:
    // The glow picture and mask for the current size, or false when this size shows no glow.
    bool GlowImages(TBitmap* Image, TBitmap* Mask, bool& Resized);
    bool GlowAllowed() const;

    TModalResult FModalResult = mrNone;
    bool FDefault = false, FCancel = false, FCanFocused = true, FActive = false;
    bool FClicksDisabled = false;
    bool FAlwaysShowLayeredFrame = false;
    TspLayerManager* FLayerManager;
};

class TspSkinCheckRadioBox : public TspSkinCustomControl {
    Q_OBJECT
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
public:
    explicit TspSkinCheckRadioBox(TComponent* AOwner = nullptr);
    ~TspSkinCheckRadioBox() override;
    void CreateWnd() override;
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
    void SetWordWrap(bool v);
    bool CanFocused() const { return FCanFocused; }
    void SetCanFocused(bool v) { FCanFocused = v; SetTabStop(v); }
    bool UseSkinFontColor() const { return FUseSkinFontColor; }
    void SetUseSkinFontColor(bool v) { FUseSkinFontColor = v; }
    TCustomImageList* Images() const { return FImages; }
    void SetImages(TCustomImageList* v);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int v) { FImageIndex = v; RePaint(); }
    double MorphKf() const { return FMorphKf; }
    void ChangeSkinData() override;
    void CheckParentBackground() override;
    void WndProc(TMessage& Message) override;
protected:
    void GetSkinData() override;
    void Paint() override;
    void DrawDefaultImage(TBitmap* B) override;
    void CalcSkinSize(int& AWidth, int& AHeight) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void ActionChange(TObject* Sender, bool CheckDefaults) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void TextChanged() override;
    void Toggle();
    void RePaint() { Repaint(); }
    void drawDefaultMark(TCanvas* C, bool hot);
    void drawFlatDefault(TCanvas* C);
    void drawFlatSkin(TCanvas* C);
    void DrawCheckImage(TBitmap* B, const TRect& R, bool AHot);
    // The mark image of the current state, copied out of the picture.
    void DrawMark(TCanvas* C, int X, int Y, bool AHot);
    // The caption's box beside a mark ending at X0, as the flat style places it.
    TRect FlatCaptionBox(TCanvas* C, int X0, int ImageShift) const;
    void ApplyEntryFont(TCanvas* C) const;
    bool FocusedLook() const { return Focused() && FCanFocused; }
    bool MorphingOn() const { return Morphing && SkinEffectsOn(); }

    // Copied from a check/radio entry.
    String FontName;
    TFontStyles FontStyle = 0;
    int FontHeight = 14;
    TColor FontColor = 0, ActiveFontColor = 0, FrameFontColor = 0, UnEnabledFontColor = 0;
    TRect ActiveSkinRect;
    bool Morphing = false;
    TMorphKind MorphKind = mkDefault;
    TRect CheckImageArea, TextArea, CheckImageRect, UnCheckImageRect, ActiveCheckImageRect,
        ActiveUnCheckImageRect, UnEnabledCheckImageRect, UnEnabledUnCheckImageRect, GrayedCheckImageRect,
        ActiveGrayedCheckImageRect;
    TRect CIRect, NewTextArea;
    TTimer* MorphTimer = nullptr;

private:
    void HoverRedraw();
    void MorphTick();
    void StopMorph();
    TCheckBoxState FState = cbUnchecked;
    bool FChecked = false, FAllowGrayed = false, FRadio = false, FFlat = true, FWordWrap = false;
    bool FCanFocused = true, FUseSkinFontColor = true, FMouseIn = false, FClicksDisabled = false;
    int FGroupIndex = 0;
    TCustomImageList* FImages = nullptr;
    int FImageIndex = 0;
    double FMorphKf = 0;
};

// The skinned tool button: windowless, no focus; flat, it shows only glyph and caption until the
// pointer is over it.
class TspSkinSpeedButton : public TspSkinButtonBase<TspGraphicSkinCustomControl> {
    Q_OBJECT
public:
    explicit TspSkinSpeedButton(TComponent* AOwner = nullptr);
    bool ShowCaption() const { return FShowCaption; }
    void SetShowCaption(bool v);
    int WidthWithCaption() const { return FWidthWithCaption; }
    void SetWidthWithCaption(int v) { FWidthWithCaption = v; }
    int WidthWithoutCaption() const { return FWidthWithoutCaption; }
    void SetWidthWithoutCaption(int v) { FWidthWithoutCaption = v; }
    void SetImageIndex(int v);
    bool Flat() const { return FFlat; }
    void SetFlat(bool v);
    void SetGroupIndex(int v) { FGroupIndex = v; }

    void ButtonClick() override;
    void WndProc(TMessage& Message) override;

protected:
    void GetSkinData() override;
    void Paint() override;
    void DrawDefaultImage(TBitmap* B) override;
    void DrawStateImage(TBitmap* B) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    bool PressedLook() const { return FDown && (FGroupIndex != 0 || FMouseIn); }
    bool morphTarget() const override { return FMouseIn; }
    bool DrawsListImage() const override { return FGlyph->Empty() && FImageList; }
    String ContentCaption() const override { return ShownCaption(); }
    String ShownCaption() const { return FShowCaption ? Caption() : String(); }
    // The flat idle look: glyph and caption straight on the control's canvas.
    virtual void PaintFlatIdle();
    // The flat idle font on C; answers the text area (the entry's client area, or the client).
    TRect ApplyFlatIdleFont(TCanvas* C);
    // The font of a state image: the entry's or DefaultFont, coloured by state.
    void ApplyButtonFont(TCanvas* C, bool ADown, bool AMouseIn);

    TRect MenuMarkerRect, MenuMarkerActiveRect, MenuMarkerDownRect, MenuMarkerFlatRect;
    TColor MenuMarkerTransparentColor = 0;

private:
    bool FShowCaption = true;
    int FWidthWithCaption = 0, FWidthWithoutCaption = 0;
    bool FFlat = false, FClicksDisabled = false;
};

// Panel border styles: the bevel cuts plus a one-pixel frame.
using TspSkinBorderStyle = int;
constexpr TspSkinBorderStyle bvFrame = 4;

enum TspEllipsType { spetNone, spetEndEllips, spetPathEllips };

// The font and colours the labels read from a "stdlabel" entry, with the store they come from.
struct TspLabelSkin {
    String FontName;
    TFontStyles FontStyle = 0;
    int FontHeight = 14;
    TColor FontColor = 0, ActiveFontColor = 0;
    // FIndex of the entry in SD (-1 without store, an Empty store or the name); the fields are
    // copied only from a std label entry.
    static int readEntry(TspSkinData* SD, const String& Name, TspLabelSkin& Into);
};
// The font a label draws with: the entry's name, style and height (UseSkinFont) or the label's
// own font, and the character set of the store's strings when it has them.
void ApplyLabelFont(TCanvas* C, const TspLabelSkin& Skin, bool HasEntry, bool UseSkinFont, TFont* DefaultFont,
                    TFont* OwnFont, TspSkinData* SD);
// Disabled text: the highlight copy one pixel right and down, then the shadow copy in place; the
// skin's colours with an entry, the system's without.
void DrawEmbossedText(TCanvas* C, const String& Text, TRect R, Cardinal Flags, TspSkinData* SD, bool HasEntry);

// Runs Measure with a canvas on a screen-like device context, for labels that size themselves to
// their text.
void MeasureOnScreenCanvas(const std::function<void(TCanvas*)>& Measure);

class TspSkinStdLabel : public TCustomLabel, public TspLabelSkin {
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
    void SetEllipsType(TspEllipsType v) { if (spSetChanged(FEllipsType, v)) Invalidate(); }
    int SkinIndex() const { return FIndex; }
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

class TspSkinTextLabel : public TGraphicControl, public TspLabelSkin {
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
    void SetAlignment(TAlignment v) { if (spSetChanged(FAlignment, v)) Invalidate(); }
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v) { if (spSetChanged(FAutoSize, v)) FitBoundsToText(); }
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout v) { if (spSetChanged(FLayout, v)) Invalidate(); }
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool v)
    {
        if (!spSetChanged(FWordWrap, v))
            return;
        FitBoundsToText();
        Invalidate();
    }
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

// A bevel or divider line in the skin's light and dark colours.
class TspSkinBevel : public TBevel {
    Q_OBJECT
    Q_PROPERTY(TspSkinData* SkinData READ SkinData WRITE SetSkinData)
    Q_PROPERTY(QString SkinDataName READ SkinDataName WRITE SetSkinDataName)
public:
    explicit TspSkinBevel(TComponent* AOwner = nullptr);
    TspSkinData* SkinData() const { return FSD; }
    void SetSkinData(TspSkinData* v);
    String SkinDataName() const { return FSkinDataName; }
    void SetSkinDataName(const String& v) { FSkinDataName = v; }
    bool DividerMode() const { return FDividerMode; }
    void SetDividerMode(bool v) { FDividerMode = v; Repaint(); }
    virtual void ChangeSkinData();
    TColor LightColor = clBtnHighlight;
    TColor DarkColor = clBtnShadow;
protected:
    void Paint() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
private:
    TspSkinData* FSD = nullptr;
    String FSkinDataName;
    int FIndex = -1;
    bool FDividerMode = false;
};

// The panels are declared with their status bar and paint panel.
#include "Components/skin/SkinPanels.h"
