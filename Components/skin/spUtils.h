#pragma once
// Drawing helpers of the skinned parts.
#include "platform/gui/Controls.h"

// Paints what lies behind Control (its parent's background and the windowless siblings below it)
// into Dest, whose (0,0) is the control's top-left: the parent is asked to paint into a device
// context moved to the control's position.
void CopyParentImage(TControl* Control, TCanvas* Dest);

// ---- Rectangle, colour, stream and picture routines of the skin engine (used by the skin
// store, the records and the drawing code). Rectangles exclude Right and Bottom in width and
// height.
class TStream;
int RectWidth(const TRect& R);
int RectHeight(const TRect& R);
// Width or height not positive.
bool IsNullRect(const TRect& R);
bool IsEqualRects(const TRect& R1, const TRect& R2);
void ClearRect(TRect& R);
// X or Y is 0 (not both).
bool IsNullPoint(const TPoint& P);
// Right and bottom edges count as inside.
bool PointInsideRect(const TRect& R, const TPoint& P);
// Both corners of R1 inside R2 by the system's point test, which leaves out R2's right column and
// bottom row: a rectangle is not inside itself.
bool RectInsideRect(const TRect& R1, const TRect& R2);
int IntMax(int A, int B);
int IntMin(int A, int B);
// Colour (a system colour resolved first) with each channel lowered by Percent of itself, rounded.
TColor DarkerColor(TColor Color, int Percent);
// int32 count of UTF-16 units, then the units.
void WriteStreamString(TStream* Stream, const String& S);
void ReadStreamString(TStream* Stream, String& S);
// Four integers separated by blanks, "(", ")", ",", ":", ";" or "="; (0,0,0,0) when the text does
// not give four.
void ParseRectText(const String& Text, TRect& R);
// ".jpg" or ".jpeg" anywhere in the name, exact case.
bool IsJpegFileName(const String& FileName);
// The JPEG file decoded into Bitmap at its own size (24-bit).
void LoadJpegToBitmap(TBitmap* Bitmap, const String& FileName);
