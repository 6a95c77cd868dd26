#pragma once
// The skinned panel (background and frame from the entry "panel", or a built-in look with four
// border styles), with a caption band, a check box that enables the children, a roll-up arrow,
// two transparent modes and a background picture; the paint panel whose owner paints the client;
// the status bar with its size grip.
#include "Components/skin/SkinCtrls.h"

// Where the caption image goes in the skinned caption.
enum TspImagePosition { spipDefault, spipLeft };
// Frames of the caption glyph: 1 normal, 2 with a disabled frame.
using TspSkinPanelNumGlyphs = int;
// Paints into an image of the panel: the canvas and the panel's client rectangle.
using TspPaintPanelEvent = std::function<void(TCanvas* Cnvs, TRect R)>;

class TspSkinPanel : public TspSkinCustomControl {
    Q_OBJECT
public:
    explicit TspSkinPanel(TComponent* AOwner = nullptr);
    ~TspSkinPanel() override;

    TspImagePosition ImagePosition() const { return FImagePosition; }
    void SetImagePosition(TspImagePosition v);
    bool TransparentMode() const { return FTransparentMode; }
    void SetTransparentMode(bool v);
    TCustomImageList* CaptionImageList() const { return FCaptionImageList; }
    void SetCaptionImageList(TCustomImageList* v);
    int CaptionImageIndex() const { return FCaptionImageIndex; }
    void SetCaptionImageIndex(int v);
    int RealHeight() const { return FRealHeight; }
    void SetRealHeight(int v) { FRealHeight = v; }
    bool AutoEnabledControls() const { return FAutoEnabledControls; }
    void SetAutoEnabledControls(bool v) { FAutoEnabledControls = v; }
    bool CheckedMode() const { return FCheckedMode; }
    void SetCheckedMode(bool v);
    bool Checked() const { return FChecked; }
    void SetChecked(bool v);
    TBitmap* Glyph() const { return FGlyph; }
    void SetGlyph(TBitmap* v);
    TspSkinPanelNumGlyphs NumGlyphs() const { return FNumGlyphs; }
    void SetNumGlyphs(TspSkinPanelNumGlyphs v);
    int Spacing() const { return FSpacing; }
    void SetSpacing(int v);
    TAlignment DefaultAlignment() const { return FDefaultAlignment; }
    void SetDefaultAlignment(TAlignment v);
    int DefaultCaptionHeight() const { return FDefaultCaptionHeight; }
    virtual void SetDefaultCaptionHeight(int v);
    TspSkinBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TspSkinBorderStyle Value);
    bool CaptionMode() const { return FCaptionMode; }
    virtual void SetCaptionMode(bool v);
    bool RollUpMode() const { return FRollUpMode; }
    void SetRollUpMode(bool v);
    bool RollUpState() const { return FRollUpState; }
    void SetRollUpState(bool v);
    void SetAlphaBlend(bool v) override;
    void SetAlphaBlendValue(int v) override;

    void DoRollUp(bool ARollUp);
    // The rectangle (0, 0, Width, Height) as alignment shares it out.
    TRect GetSkinClientRect();
    // The caption band of the current look (entry coordinates placed on the current size).
    TRect CaptionRectNow() const { return NewCaptionRect; }
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void ChangeSkinData() override;
    void WndProc(TMessage& Message) override;

    TNotifyEvent OnChecked;
    TNotifyEvent OnChangeRollUpState;

protected:
    void Paint() override;
    void GetSkinData() override;
    void DrawDefaultImage(TBitmap* B) override;
    void DrawSkinImage(TBitmap* B) override;
    void AdjustClientRect(TRect& Rect) override;
    bool CanAutoSize(int& NewWidth, int& NewHeight) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void TextChanged() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;
    virtual void PaintClient(TCanvas* Canvas) { (void)Canvas; }
    // The caption's text height in the skin font (or DefaultFont without UseSkinFont).
    int SkinCaptionTextHeight();
    void setSkinFont(TCanvas* C);
    void paintTransparent();
    void drawGroupBox(TCanvas* C, int W, int H);
    void drawSkinCaption(TCanvas* C);
    // Where the caption's content starts in Area by Alignment; left-justified content starts Inset px in.
    int captionX(TAlignment Alignment, const TRect& Area, int Inset, int TextWidth) const;
    // A property of the built-in look changed: without an entry (and, with CaptionOnly, only in
    // caption mode) the panel repaints and, with AndRealign, realigns its children.
    void defaultLookChanged(bool CaptionOnly, bool AndRealign);
    // The caption image: the list's image or the glyph; its size, zero without one.
    TPoint captionImageSize() const;
    void drawCaptionImage(TCanvas* C, int X, int Y);
    TRect clientPartOfPicture() const;
    // Fills R of C with the tile by the entry's stretch rules (tiled from (0, 0) without them).
    void fillWithTile(TCanvas* C, TBitmap* Tile, const TRect& R, const TRect& StretchInto);

    // Copied from a panel entry.
    TRect CaptionRect, NewCaptionRect;
    TAlignment SkinAlignment = taCenter;
    String FontName;
    TColor FontColor = 0;
    TFontStyles FontStyle = 0;
    int FontHeight = 14;
    int BGPictureIndex = -1;
    TRect CheckImageRect, UnCheckImageRect, MarkFrameRect, FrameRect, FrameTextRect;
    int FrameLeftOffset = 0, FrameRightOffset = 0;

private:
    bool FInChangingRollUp = false;
    TspImagePosition FImagePosition = spipDefault;
    bool FTransparentMode = false;
    int FCMaxWidth = 0, FCMinWidth = 0, FCMaxHeight = 0, FCMinHeight = 0;
    bool FCheckedMode = false, FChecked = false, FAutoEnabledControls = true;
    TBitmap* FGlyph;
    TspSkinPanelNumGlyphs FNumGlyphs = 1;
    int FSpacing = 2;
    int FRealHeight = -1;
    bool FRollUpState = false, FRollUpMode = false;
    bool FCaptionMode = false;
    TspSkinBorderStyle FBorderStyle = bvFrame;
    int FDefaultCaptionHeight = 22;
    TAlignment FDefaultAlignment = taLeftJustify;
    TCustomImageList* FCaptionImageList = nullptr;
    int FCaptionImageIndex = -1;
};

class TspSkinPaintPanel : public TspSkinPanel {
    Q_OBJECT
public:
    explicit TspSkinPaintPanel(TComponent* AOwner = nullptr);
    void WndProc(TMessage& Message) override;
    TspPaintPanelEvent OnPanelPaint;

protected:
    void DrawDefaultImage(TBitmap* B) override;
    void DrawSkinImage(TBitmap* B) override;
    void PaintClient(TCanvas* Canvas) override;
};

class TspSkinStatusBar : public TspSkinPanel {
    Q_OBJECT
public:
    explicit TspSkinStatusBar(TComponent* AOwner = nullptr);
    bool SizeGrip() const { return FSizeGrip; }
    void SetSizeGrip(bool v);
    bool ShowGrip() const { return FShowGrip; }
    void SetShowGrip(bool Value);
    void SetSkinData(TspSkinData* Value) override;
    // The grip's rectangle in control coordinates.
    TRect GripRect();
    void WndProc(TMessage& Message) override;

protected:
    void GetSkinData() override;
    void AdjustClientRect(TRect& Rect) override;
    void DrawDefaultImage(TBitmap* B) override;
    void DrawSkinImage(TBitmap* B) override;
    void drawGrip(TCanvas* C);

    TRect GripperRect;
    bool GripperTransparent = false;
    TColor GripperTransparentColor = 0;

private:
    bool FSizeGrip = false, FShowGrip = true;
};
