#pragma once
// Drawing helpers of the skinned parts.
#include "Components/skin/SkinData.h"
#include "platform/gui/Controls.h"
#include <cstdint>
#include <vector>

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


// Paints what lies behind Control (its parent's background and the windowless siblings below it)
// into Dest, whose (0,0) is the control's top-left: the parent is asked to paint into a device
// context moved to the control's position.
void CopyParentImage(TControl* Control, TCanvas* Dest);
