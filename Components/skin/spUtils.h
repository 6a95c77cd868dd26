#pragma once
// Drawing helpers of the skinned parts, over the skin core's routines (rectangles, colours, streams,
// pictures: core/spCoreUtils.h).
#include "Components/skin/SkinData.h"
#include "Components/skin/core/spCoreUtils.h"
#include "Components/skin/core/spBitmap.h"
#include "platform/gui/core/WinApi.h"
#include <climits>
#include <cstdint>
#include <vector>

class TControl;
class TCustomImageList;

// ---- Picture composition and window regions ----
// Source coordinates (points, ClRect) are relative to SkinRect's top-left corner; the New* values
// are the same geometry at NewWidth x NewHeight (dW = NewWidth - SkinRect width, dH likewise:
// NewRTPoint = RTPoint + (dW, 0), NewLBPoint = LBPoint + (0, dH), NewRBPoint = RBPoint + (dW, dH),
// NewClRect = ClRect with Right + dW and Bottom + dH). Every source rectangle is clipped to its
// picture; a middle or client piece of no length that would be tiled draws nothing.

// Nine-slice image of SkinRect of Picture into Dest, which becomes NewWidth x NewHeight.
void CreateSkinImage(TPoint LTPoint, TPoint RTPoint, TPoint LBPoint, TPoint RBPoint, TRect ClRect,
                     TPoint NewLTPoint, TPoint NewRTPoint, TPoint NewLBPoint, TPoint NewRBPoint, TRect NewClRect,
                     TBitmap* Dest, TBitmap* Picture, TRect SkinRect, int NewWidth, int NewHeight, bool DrawClient,
                     bool LeftStretch, bool TopStretch, bool RightStretch, bool BottomStretch, bool StretchEffect,
                     TspStretchType StretchType);
void CreateSkinImage2(TPoint LTPoint, TPoint RTPoint, TPoint LBPoint, TPoint RBPoint, TRect ClRect,
                      TPoint NewLTPoint, TPoint NewRTPoint, TPoint NewLBPoint, TPoint NewRBPoint, TRect NewClRect,
                      TBitmap* Dest, TBitmap* Picture, TRect SkinRect, int NewWidth, int NewHeight, bool DrawClient,
                      bool LeftStretch, bool TopStretch, bool RightStretch, bool BottomStretch, bool StretchEffect,
                      TspStretchType StretchType);
// Open to the right: no right band; the top and bottom middles and the centre reach NewWidth.
void CreateSkinImage3(TPoint LTPoint, TPoint RTPoint, TPoint LBPoint, TPoint RBPoint, TRect ClRect,
                      TPoint NewLTPoint, TPoint NewRTPoint, TPoint NewLBPoint, TPoint NewRBPoint, TRect NewClRect,
                      TBitmap* Dest, TBitmap* Picture, TRect SkinRect, int NewWidth, int NewHeight, bool DrawClient,
                      bool LeftStretch, bool TopStretch, bool RightStretch, bool BottomStretch, bool StretchEffect,
                      TspStretchType StretchType);
// The picture rectangle Src of a control record composed into Dest at W x H: the record's corner
// points and client rectangle follow the size difference to its SkinRect (right side and bottom).
void CreateRecordImage(const TspDataSkinCustomControl* Rec, TBitmap* Picture, const TRect& Src, int W, int H,
                       TBitmap* Dest);
// At Dest's current size: the corners of ClRect are the four points, sides and centre stretched.
void CreateStretchSkinImage(TBitmap* Dest, TBitmap* Picture, TRect SkinRect, TRect ClRect, bool DrawClient);
// Dest becomes NewWidth x SrcRect height (NewHeight is not used); a middle of width 0 counts as 1.
void CreateHSkinStrip(int LeftOffset, int RightOffset, TBitmap* Dest, TBitmap* Picture, TRect SrcRect, int NewWidth,
                      int NewHeight, bool Stretch);
void CreateHSkinStripLeft(int LeftOffset, int RightOffset, TBitmap* Dest, TBitmap* Picture, TRect SrcRect,
                          int NewWidth, int NewHeight, bool Stretch);
// Dest becomes SrcRect width x NewHeight (NewWidth is not used); a middle of height 0 draws nothing.
void CreateVSkinStrip(int TopOffset, int BottomOffset, TBitmap* Dest, TBitmap* Picture, TRect SrcRect, int NewWidth,
                      int NewHeight, bool Stretch);
// The four border images of a window frame, in the callers' order Top, Left, Right, Bottom; each
// is made only when its size and its middle are positive, otherwise left as it was.
void CreateSkinBorderImages(TPoint LTPoint, TPoint RTPoint, TPoint LBPoint, TPoint RBPoint, TRect ClRect,
                            TPoint NewLTPoint, TPoint NewRTPoint, TPoint NewLBPoint, TPoint NewRBPoint,
                            TRect NewClRect, TBitmap* TopImage, TBitmap* LeftImage, TBitmap* RightImage,
                            TBitmap* BottomImage, TBitmap* Picture, TRect SkinRect, int NewWidth, int NewHeight,
                            bool LeftStretch, bool TopStretch, bool RightStretch, bool BottomStretch);
// The four border strips of a mask picture (the element's design size, read from its own corner)
// around MaskRectArea for NewWidth x NewHeight; gives the new corner points and NewMaskRectArea.
void CreateSkinBorderMasks(TPoint LTPoint, TPoint RTPoint, TPoint LBPoint, TPoint RBPoint, TRect MaskRectArea,
                           TPoint& NewLTPoint, TPoint& NewRTPoint, TPoint& NewLBPoint, TPoint& NewRBPoint,
                           TRect& NewMaskRectArea, TBitmap* Mask, TBitmap* TopMask, TBitmap* LeftMask,
                           TBitmap* RightMask, TBitmap* BottomMask, int NewWidth, int NewHeight);
// Region data of the mask's black pixels (blue + green + red = 0), one rectangle per run of each
// row, moved by the offset: a 32-byte header (size 32, type 1, count, 0, the mask's bounds at the
// offset) and 16 bytes per rectangle, little-endian. Returns its size; 0 for an empty mask (Data
// is then left alone). There is no limit on the number of runs.
int MaskToRgnData(TBitmap* Mask, int OffsetX, int OffsetY, std::vector<std::uint8_t>& Data);
// The region described by such data (nullptr for data without a header).
HRGN RgnFromRgnData(const std::vector<std::uint8_t>& Data);
// Region of the whole mask at (0, 0); none for an empty mask.
void MaskToRegion(HRGN& Rgn, TBitmap* Mask);
// Window region of a masked element at a new size: none when the size is below the fixed parts
// or NewClRect is empty; ClRect is the mask rectangle.
void CreateSkinRegion(HRGN& Rgn, TPoint LTPoint, TPoint RTPoint, TPoint LBPoint, TPoint RBPoint, TRect ClRect,
                      TPoint NewLTPoint, TPoint NewRTPoint, TPoint NewLBPoint, TPoint NewRBPoint, TRect NewClRect,
                      TBitmap* Mask, int NewWidth, int NewHeight);
// A region kept by its owner and shown by its window: Kept takes Rgn and the window (when there is
// one) a copy of it, since a window frees the region it is given; the region kept before is freed.
// With no region before and none now the window's region is left as it is.
void SetKeptWindowRegion(HWND Wnd, HRGN& Kept, HRGN Rgn);


// ---- Text and glyph drawing ----
// Dotted focus rectangle in the font colour; the alternation runs on round the corners and the
// first pixel is skipped when the width and height of Rect less one are both even.
void DrawDottedFocusRect(TCanvas* Canvas, TRect R);
// Glyph and caption positions; Layout 0 glyph left, 1 right, 2 above, 3 below; Margin -1 centres
// the block. Any other Layout leaves the outputs unset.
void CalcGlyphTextLayout(int Layout, TRect R, int GlyphWidth, int GlyphHeight, int TextWidth, int TextHeight,
                         int Spacing, int Margin, int& TextX, int& TextY, int& GlyphX, int& GlyphY);
void DrawImageAndText(TCanvas* Canvas, TRect R, int Margin, int Spacing, int Layout, const String& Caption,
                      int ImageIndex, TCustomImageList* ImageList, bool Down, bool Enabled, bool DrawMarker,
                      TColor MarkerColor);
void DrawGlyphAndText(TCanvas* Canvas, TRect R, int Margin, int Spacing, int Layout, const String& Caption,
                      TBitmap* Glyph, int NumGlyphs, int GlyphIndex, bool Down, bool DrawMarker, TColor MarkerColor);
// Frame FrameIndex (1-based) of FrameCount equal frames, its bottom-left colour transparent;
// nothing for an empty glyph, no frames or an index outside 1..FrameCount.
void DrawGlyphFrame(TCanvas* Canvas, int X, int Y, TBitmap* Glyph, int FrameCount, int FrameIndex);
void FitTextToWidth(TCanvas* Canvas, String& S, int MaxWidth);
void FitWideTextToWidth(TCanvas* Canvas, String& S, int MaxWidth);
int GetWideTextWidth(TCanvas* Canvas, const String& S);
int GetWideTextHeight(TCanvas* Canvas, const String& S);
// The platform's text drawing with the DT_* flags (DT_CALCRECT measures into R); the text height.
int DrawWideText(TCanvas* Canvas, const String& S, TRect& R, Cardinal Format);
void DrawSingleLineText(TCanvas* Canvas, const String& S, TRect R);
void DrawTextInRect(TCanvas* Canvas, const String& S, TRect R);
void DrawTextInRectOffset(TCanvas* Canvas, const String& S, TRect R, int Offset);
// As CopyParentImage, with Canvas (0, 0) showing the control's point R.TopLeft.
void CopyParentImageRect(TControl* Control, TRect R, TCanvas* Dest);
void DrawSmallDownArrow(TCanvas* Canvas, TRect R, TColor Color);
// Kind 1 left, 2 right, 3 up, 4 down; any other draws nothing.
void DrawArrowImage(TCanvas* Canvas, TRect R, TColor Color, int Kind);
// The built-in face of a button-like part on R: pressed a $B59385 fill, hot a $D2BDB6 fill, both in
// a one-pixel navy frame; otherwise a clBtnFace fill, in a one-pixel clBtnShadow frame when
// NormalFrame. Pen and brush are left in the frame's colour (the brush in the fill's without a frame).
void DrawDefaultButtonFace(TCanvas* Canvas, const TRect& R, bool Pressed, bool Hot, bool NormalFrame = true);
void DrawRadioMark(TCanvas* Canvas, int X, int Y, TColor Color);
void DrawCheckMark(TCanvas* Canvas, int X, int Y, TColor Color);
void DrawCloseImage(TCanvas* Canvas, int X, int Y, TColor Color);
void DrawSysMenuImage(TCanvas* Canvas, int X, int Y, TColor Color);
void DrawMinimizeImage(TCanvas* Canvas, int X, int Y, TColor Color);
void DrawMaximizeImage(TCanvas* Canvas, int X, int Y, TColor Color);
void DrawRestoreImage(TCanvas* Canvas, int X, int Y, TColor Color);
void DrawRollDownImage(TCanvas* Canvas, int X, int Y, TColor Color);
void DrawRollUpImage(TCanvas* Canvas, int X, int Y, TColor Color);
void DrawTrayImage(TCanvas* Canvas, int X, int Y, TColor Color);

// ---- Blur, glow and shadow ----
// Stack blur of the colour channels in place, every alpha 255; nothing for Radius <= 0. The cost
// per pixel does not depend on the radius, and no table grows with it.
void StackBlur(TspBitmap* Bmp, long long Radius);
// Text in Rect over a blurred copy of itself in Color, Size pixels wider on every side, moved by
// Offset. An effect whose picture would pass the picture limit draws the text alone.
void DrawShadowText(TCanvas* Canvas, TRect R, const String& Text, Cardinal Format, int Offset, TColor Color, int Size);
// As DrawShadowText with the text drawn five times (in place and one pixel to each side).
void DrawGlowText(TCanvas* Canvas, TRect R, const String& Text, Cardinal Format, int Offset, TColor Color, int Size);
int DrawShadowTextW(TCanvas* Canvas, TRect R, const String& Text, Cardinal Format, int Offset, TColor Color, int Size);
// Caption glow with a fixed 12-pixel margin and two blurs of radius 6; the result of the final text drawing.
int DrawVistaGlowText(TCanvas* Canvas, TRect R, const String& Text, Cardinal Format, TColor Color);
// Text with a fading mirror image of it in Color, Offset pixels below.
void DrawReflectionText(TCanvas* Canvas, TRect R, const String& Text, Cardinal Format, int Offset, TColor Color);
// Alpha of every pixel of Bmp := (red + green + blue of Mask's pixel) div 3; 0 where Mask is smaller.
void AlphaFromGrayMask(TspBitmap* Bmp, TspBitmap* Mask);
// The pixel (0xAARRGGBB) of a class-library colour, alpha 255.
std::uint32_t ColorToPixel(TColor Color);
// Largest side and pixel count of a picture an effect makes; beyond, the effect is left out.
constexpr int EffectPictureMaxSide = 16384;
constexpr long long EffectPictureMaxPixels = 64ll * 1024 * 1024;

// ---- Monitors and system tests ----
bool HasSeveralMonitors();
// The primary screen's work area, or (0, 0, screen width, screen height).
void GetScreenWorkArea(bool WorkArea, TRect& R);
// The work area or bounds of the monitor nearest to the window.
void GetMonitorWorkArea(HWND Handle, bool WorkArea, TRect& R);
// A work area that both routines answer instead of the screen's (tests; nullptr gives the real
// one back). The bounds stay the screen's.
void SetWorkAreaOverride(const TRect* R);
// Monitor bounds that both routines answer instead of the screen's (tests; nullptr gives the real
// ones back). The screen's size is then the bounds' size.
void SetMonitorBoundsOverride(const TRect* R);
// This platform answers as a system with layered windows and drop shadows (version 6.1).
void ReadWindowsVersion(int& Major, int& Minor);
bool IsVistaOrLater();
bool IsXPOrLater();
bool IsW2KOrLater();
// The same tests on given version numbers.
bool IsVistaOrLater(int Major, int Minor);
bool IsXPOrLater(int Major, int Minor);
bool IsW2KOrLater(int Major, int Minor);
// The processor tests answer "no MMX": the kernel table keeps the plain blend.
bool CpuIdAvailable();
Cardinal CpuSignature();
Cardinal CpuFeatureFlags();
bool CpuHasMMX();
void EndMMXUse();
// No separate image library here: nothing is bound and the transparent blit is not available.
void BindImageLibrary();
bool TransparentBltAvailable();

// Paints what lies behind Control (its parent's background and the windowless siblings below it)
// into Dest, whose (0,0) is the control's top-left: the parent is asked to paint into a device
// context moved to the control's position.
void CopyParentImage(TControl* Control, TCanvas* Dest);
// A timer that may be released from inside its own tick: it stops at once, goes once the tick is
// over (a deferred delete), and Timer is none.
class TTimer;
void SpReleaseTimer(TTimer*& Timer);

