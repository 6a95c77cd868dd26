#pragma once
// The objects that live on a skinned window's frame: the common base, the user object, the push
// button, the caption button (with its built-in look for the frame that has no skin), the
// main-menu item drawn in the frame, the caption text, and the small instruments a skin may put
// there (track bar, switch, gauges, knob, animation, labels). The form controller keeps them in
// its ObjectList, lays them out, hit-tests them, hands them the mouse and runs their timers; each
// draws itself at its ObjectRect in frame coordinates. Implementations: spFrameObjects.cpp (base,
// buttons, main-menu items), spFrameValues.cpp (instruments, animation, labels), spFrameCaption.cpp.
#include "Components/skin/SkinData.h"
#include "Components/skin/core/spSkinRecords.h"
#include "platform/gui/Controls.h"
#include <QPointer>

class TspSkinForm;
class TMenuItem;
class TspEffectBmp;

// The skin's effect for inactive frames, applied to an image.
void ApplyInActiveEffect(TspEffectBmp& E, TspInActiveEffect Effect);

// Frame rectangles exclude their right and bottom edges.
inline bool FrameRectEmpty(const TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }
inline bool FramePtIn(const TRect& R, TPoint P) { return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom; }
inline TRect FrameOffset(TRect R, int DX, int DY) { return Rect(R.Left + DX, R.Top + DY, R.Right + DX, R.Bottom + DY); }

enum TSwitchState { swsOn, swsOff };
enum TTrackKind { tkHorizontal, tkVertical };

class TspActiveSkinObject {
public:
    // AData may be nil (objects the form makes and places itself).
    TspActiveSkinObject(TspSkinForm* AParent, TspDataSkinObject* AData);
    virtual ~TspActiveSkinObject() = default;
    TspActiveSkinObject(const TspActiveSkinObject&) = delete;
    TspActiveSkinObject& operator=(const TspActiveSkinObject&) = delete;

    // X, Y relative to ObjectRect.
    virtual bool PointInMask(int X, int Y);
    virtual void ShowLayer();
    virtual void HideLayer();
    virtual void Draw(TCanvas* Cnvs, bool UpDate);
    virtual void DblClick() {}
    // X, Y in frame coordinates.
    virtual void MouseDown(int X, int Y, TMouseButton Button);
    virtual void MouseUp(int X, int Y, TMouseButton Button);
    virtual void MouseMove(int X, int Y);
    virtual void MouseEnter();
    virtual void MouseLeave();
    virtual bool CanMorphing();
    // Morphing and the skin's effects are on.
    bool EnableMorphing() const;
    // One step of the form's morph timer: 0.2 towards the state, then a repaint.
    void DoMorphing();
    // After a change of look: the morph timer when morphing, else a repaint at once.
    void ReDraw();
    void SetMorphKf(double Value);
    double MorphKf() const { return FMorphKf; }
    // ObjectRect on the screen (for menus and glow windows).
    TRect ScreenRect() const;

    TspSkinForm* Parent;
    TspSkinData* SD;
    String IDName, Hint;
    bool SkinRectInAPicture = false;
    TRect SkinRect, ActiveSkinRect, InActiveSkinRect;
    bool Morphing = false;
    TMorphKind MorphKind = mkDefault;
    TRect ObjectRect;
    bool Enabled = true, Visible = true, RollUp = false, Active = false, FMouseIn = false;
    int CursorIndex = -1;
    TBitmap* Picture = nullptr;           // the frame picture (or the roll-up picture)
    TBitmap* ActivePicture = nullptr;     // the record's own picture; nil for a bad index
    TBitmap* ActiveMaskPicture = nullptr;
    int GlowLayerPictureIndex = -1, GlowLayerMaskPictureIndex = -1;
    int GlowLayerOffsetX = 0, GlowLayerOffsetY = 0, GlowLayerAlphaBlendValue = 255;

protected:
    double FMorphKf = 0;
    // Stretches rectangle Src of Pic into ObjectRect.
    void copyInto(TCanvas* Cnvs, TBitmap* Pic, const TRect& Src);
    // A transition between the normal and the active look is under way.
    bool inTransition() const;
    // Draws at ObjectRect the blend of Normal (of NormalPic) towards Hot (of ActivePicture).
    void drawBlend(TCanvas* Cnvs, TBitmap* NormalPic, const TRect& Normal, const TRect& Hot);
    bool haveSkin() const { return SD && !SD->Empty; }
    bool formActive() const;
    // The glow picture and its mask, both inside the active-picture list, else nil.
    TBitmap* glowPicture() const;
    TBitmap* glowMask() const;
    void showLayerOn(bool MenuManager);
    void hideLayerOn(bool MenuManager);
};

// Opens Item's sub-items beside O (a skinned popup menu's own way, else the form's menu engine).
void OpenObjectMenu(TspActiveSkinObject* O, TMenuItem* Item, bool PopupUp);

// The application draws it (the form's OnPaintEvent).
class TspUserObject : public TspActiveSkinObject {
public:
    using TspActiveSkinObject::TspActiveSkinObject;
    void Draw(TCanvas* Cnvs, bool UpDate) override;
};

class TspSkinButtonObject : public TspActiveSkinObject {
public:
    TspSkinButtonObject(TspSkinForm* AParent, TspDataSkinButton* AData);
    void ShowLayer() override;
    void HideLayer() override;
    void Draw(TCanvas* Cnvs, bool UpDate) override;
    void MouseDown(int X, int Y, TMouseButton Button) override;
    void MouseUp(int X, int Y, TMouseButton Button) override;
    void MouseEnter() override;
    void MouseLeave() override;
    bool CanMorphing() override;
    void SetDown(bool Value);
    // Opens the linked menu beside the button.
    void TrackMenu();
    bool FDown = false, FPopupUp = false;
    TRect DownRect, DisableSkinRect;
    int GroupIndex = -1;
    QPointer<TMenuItem> MenuItem;  // not owned

protected:
    void releaseGroup();
};

class TspSkinStdButtonObject : public TspSkinButtonObject {
public:
    TspSkinStdButtonObject(TspSkinForm* AParent, TspDataSkinStdButton* AData);
    bool PointInMask(int X, int Y) override;
    void ShowLayer() override;
    void HideLayer() override;
    void Draw(TCanvas* Cnvs, bool UpDate) override;
    void MouseDown(int X, int Y, TMouseButton Button) override;
    void MouseUp(int X, int Y, TMouseButton Button) override;
    void MouseEnter() override;
    void DblClick() override;
    bool CanMorphing() override;
    // The click: drops the active object where the command asks it, then the form runs the
    // command after its OnObjectCommand.
    void DoCommand();
    // The button shows its "restore" look (maximised, minimised or rolled-up form).
    bool IsRestoreMode() const;
    // A system-menu button that shows the form's icon.
    bool IsIconButton() const;

    bool FSkinSupport = false;
    TStdCommand Command = cmDefault;
    TRect RestoreRect, RestoreActiveRect, RestoreDownRect, RestoreInActiveRect;
    String RestoreHint, FTempHint;

private:
    void drawDefault(TCanvas* Cnvs);
};

// One top-level item of the form's main menu, drawn in the frame's NewMainMenuRect.
class TspSkinMainMenuItem : public TspActiveSkinObject {
public:
    TspSkinMainMenuItem(TspSkinForm* AParent, TspDataSkinMainMenuItem* AData);
    void Draw(TCanvas* Cnvs, bool UpDate) override;
    void MouseDown(int X, int Y, TMouseButton Button) override;
    void MouseEnter() override;
    void MouseLeave() override;
    void SetDown(bool Value);
    void TrackMenu();
    // Places the item after the one before it; hides it (and takes its Enabled) when it passes
    // the right edge of NewMainMenuRect, gives both back when it fits again. False when hidden.
    bool CalcLayout(TCanvas* Cnvs);
    // One look from R of ActivePicture: fixed ends, tiled middle, the caption on top.
    void ComposeLook(TBitmap* B, const TRect& R, TColor TextColor);

    TRect TempObjectRect;
    // ItemVisible is the item's own flag: the base's Visible stays on so that the frame paint
    // keeps laying the item out and it can come back when the frame grows.
    bool FDown = false, OldEnabled = true, ItemVisible = true;
    QPointer<TMenuItem> MenuItem;
    String FontName;
    int FontHeight = 14;
    TFontStyles FontStyle = 0;
    TColor UnEnabledFontColor = 0, FontColor = 0, ActiveFontColor = 0, DownFontColor = 0;
    TRect TextRct, DownRect;
    int LO = 0, RO = 0;

private:
    void applyFont(TCanvas* C);
    // The DrawText flags with the right-to-left ones of the frame's form.
    Cardinal textFlags(Cardinal Flags) const;
};

// The window's caption text (spFrameCaption.cpp).
class TspSkinCaptionObject : public TspActiveSkinObject {
public:
    TspSkinCaptionObject(TspSkinForm* AParent, TspDataSkinCaption* AData);
    void Draw(TCanvas* Cnvs, bool UpDate) override;
    void MouseDown(int X, int Y, TMouseButton Button) override;
    void MouseUp(int X, int Y, TMouseButton Button) override;
    void MouseEnter() override;
    void MouseLeave() override;
    void SetTextValue(const String& Value);
    void SimpleSetTextValue(const String& Value) { FTextValue = Value; }
    bool EnableAnimation() const;
    // The text the caption shows: the form's caption, with a maximised MDI child's in brackets.
    String CaptionText() const;
    // The rectangle of animation frame N (1-based) in ActivePicture.
    TRect AnimationFrameRect(int N) const;
    // 0 unchanged size, 1 top, 2 bottom, 3 left, 4 right border.
    int StretchKind() const;

    String FTextValue;
    String FontName;
    TFontStyles FontStyle = 0;
    int FontHeight = 14;
    TColor FontColor = 0, ActiveFontColor = 0, ShadowColor = 0, ActiveShadowColor = 0;
    bool Shadow = false;
    TAlignment Alignment = taCenter;
    TRect TextRct;
    bool DefaultCaption = false;
    TRect FrameRect, ActiveFrameRect;
    int FrameLeftOffset = 0, FrameRightOffset = 0;
    TRect FrameTextRect;
    TColor LightColor = 0, ActiveLightColor = 0;
    bool Light = false, StretchEffect = false;
    int FIncTime = 25;
    TRect AnimateSkinRect;
    int FrameCount = 0, AnimateInterval = 25, CurrentFrame = 0;
    bool InActiveAnimation = false, FullFrame = false, VistaGlowEffect = false, VistaGlowInActiveEffect = false;
    bool GlowEffect = false, GlowInActiveEffect = false;
    int GlowSize = 3;
    TColor GlowColor = 0, GlowActiveColor = 0;
    int GlowOffset = 0;
    bool ReflectionEffect = false;
    TColor ReflectionColor = 0, ReflectionActiveColor = 0;
    int ReflectionOffset = 0;

private:
    void stretchImage(TBitmap* Dest, TBitmap* Pic, const TRect& R, bool AlwaysHorizontal);
    void writeText(TCanvas* C, int DX, int DY, TColor Color, bool A);
    void inactiveEffect(TBitmap* B);
};

// ---- instruments, animation and labels (spFrameValues.cpp)

class TspSkinTrackBarObject : public TspActiveSkinObject {
public:
    TspSkinTrackBarObject(TspSkinForm* AParent, TspDataSkinTrackBar* AData);
    void Draw(TCanvas* Cnvs, bool UpDate) override;
    void MouseDown(int X, int Y, TMouseButton Button) override;
    void MouseUp(int X, int Y, TMouseButton Button) override;
    void MouseMove(int X, int Y) override;
    void SimplySetValue(int AValue);
    void SetValue(int Value);
    int Value() const { return FValue; }
    TPoint CalcButtonPos() const;
    int CalcValue() const;
    TRect CalcButtonRect(TPoint P) const;
    void SetButtonPos(TPoint P);

    TPoint FButtonPos, FOldButtonPos, FOldMPoint;
    int FValue = 0;
    bool MoveActive = false;
    TTrackKind TrackKind = tkHorizontal;
    TRect ButtonRect, ActiveButtonRect;
    TPoint BeginPoint, EndPoint;
    int MinValue = 0, MaxValue = 0;
    bool MouseDownChangeValue = false, ButtonTransparent = false;
    TColor ButtonTransparentColor = 0;
};

class TspSkinSwitchObject : public TspActiveSkinObject {
public:
    TspSkinSwitchObject(TspSkinForm* AParent, TspDataSkinObject* AData) : TspActiveSkinObject(AParent, AData) {}
    void MouseDown(int X, int Y, TMouseButton Button) override;
    void MouseEnter() override;
    void MouseLeave() override;
    void SimpleSetState(TSwitchState Value);
    void SetState(TSwitchState Value);
    TSwitchState FState = swsOff;
};

class TspSkinGaugeObject : public TspActiveSkinObject {
public:
    TspSkinGaugeObject(TspSkinForm* AParent, TspDataSkinGauge* AData);
    void Draw(TCanvas* Cnvs, bool UpDate) override;
    void MouseEnter() override;
    void MouseLeave() override;
    void SimplySetValue(int AValue);
    void SetValue(int Value);
    TPoint CalcProgressPos() const;
    TPoint FProgressPos, FOldProgressPos;
    int FValue = 0, MinValue = 0, MaxValue = 0;
    TGaugeKind Kind = gkHorizontal;
};

// A picture out of a strip of frames in ActiveSkinRect.
class TspSkinFrameObject : public TspActiveSkinObject {
public:
    TspSkinFrameObject(TspSkinForm* AParent, TspDataSkinObject* AData, int ACountFrames, TFramesPlacement APlacement,
                       int AMinValue, int AMaxValue);
    void Draw(TCanvas* Cnvs, bool UpDate) override;
    // The frame FValue shows, 1..CountFrames.
    int CalcFrame() const;
    TRect FrameSource(int Frame) const;
    int FFrame = 1, FrameW = 0, FrameH = 0, CountFrames = 0;
    TFramesPlacement FramesPlacement = fpHorizontal;
    int FValue = 0, MinValue = 0, MaxValue = 0;

protected:
    // Values in range and different from the current one are taken.
    bool acceptValue(int AValue) const { return AValue != FValue && AValue >= MinValue && AValue <= MaxValue; }
};

class TspSkinFrameGaugeObject : public TspSkinFrameObject {
public:
    TspSkinFrameGaugeObject(TspSkinForm* AParent, TspDataSkinFrameGaugeObject* AData);
    void MouseEnter() override;
    void MouseLeave() override;
    void SimplySetValue(int AValue);
    void SetValue(int Value);
};

class TspSkinFrameRegulatorObject : public TspSkinFrameObject {
public:
    TspSkinFrameRegulatorObject(TspSkinForm* AParent, TspDataSkinFrameRegulatorObject* AData);
    void MouseDown(int X, int Y, TMouseButton Button) override;
    void MouseUp(int X, int Y, TMouseButton Button) override;
    void MouseMove(int X, int Y) override;
    void SimplySetValue(int AValue);
    void SetValue(int Value);
    // Degrees, 0 at the bottom, growing clockwise on the screen; X, Y relative to the object.
    int CalcAngle(int X, int Y) const;
    void CalcRoundValue();
    void CalcLinearValue();
    int FPixInc = 1, FValInc = 1;
    bool FDown = false;
    int StartV = 0, CurV = 0, OldCurV = 0, TempValue = 0;
    TRegulatorKind Kind = rkRound;

private:
    int measure(int X, int Y) const;
    void step(bool Up);
};

class TspSkinAnimateObject : public TspActiveSkinObject {
public:
    TspSkinAnimateObject(TspSkinForm* AParent, TspDataSkinAnimate* AData);
    void ShowLayer() override;
    void HideLayer() override;
    void Draw(TCanvas* Cnvs, bool UpDate) override;
    void DblClick() override;
    void MouseDown(int X, int Y, TMouseButton Button) override;
    void MouseUp(int X, int Y, TMouseButton Button) override;
    void MouseEnter() override;
    void MouseLeave() override;
    void SetFrame(int Value);
    // One tick (25 ms) of the form's animation timer.
    void ChangeFrame();
    void Start();
    void Stop();
    void DoCommand();
    void TrackMenu();
    bool IsRestoreMode() const;

    bool FMenuTracking = false, FDown = false, FPopupUp = false, Cycle = false, ButtonStyle = false, Increment = true;
    int FFrame = 1, FInc = 25, TimerInterval = 50, CountFrames = 1;
    QPointer<TMenuItem> MenuItem;
    TStdCommand Command = cmDefault;
    TRect DownSkinRect, RestoreRect, RestoreActiveRect, RestoreInActiveRect, RestoreDownRect;
    String RestoreHint, FTempHint;

private:
    TRect frameRect(int N, const TRect& First) const;
    void updateHint();
    void playTowards(bool Forwards);
};

class TspSkinLabelObject : public TspActiveSkinObject {
public:
    TspSkinLabelObject(TspSkinForm* AParent, TspDataSkinLabel* AData);
    void Draw(TCanvas* Cnvs, bool UpDate) override;
    void MouseEnter() override;
    void MouseLeave() override;
    void SetTextValue(const String& AValue, bool AUpDate);
    String FTextValue, FontName;
    TFontStyles FontStyle = 0;
    int FontHeight = 14;
    TColor FontColor = 0, ActiveFontColor = 0;
    TAlignment Alignment = taCenter;

private:
    void composeLook(TBitmap* B, TBitmap* Pic, const TRect& R, TColor Color);
};

class TspSkinBitLabelObject : public TspActiveSkinObject {
public:
    TspSkinBitLabelObject(TspSkinForm* AParent, TspDataSkinBitLabel* AData);
    void Draw(TCanvas* Cnvs, bool UpDate) override;
    void SetTextValue(const String& AValue, bool AUpDate);
    // Row and column of C in Symbols; false when it is nowhere.
    bool FindSymbol(QChar C, int& Row, int& Col) const;
    String FTextValue;
    int SymbolWidth = 0, SymbolHeight = 0;
    TStrings* Symbols = nullptr;  // the record's, shared
    bool Transparent = false;
    TColor TransparentColor = 0;
};

// The command of a caption button or of an animation (which may stand for one), -1 for any other
// object.
int ObjectCommand(const TspActiveSkinObject* O);
