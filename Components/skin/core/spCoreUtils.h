#pragma once
// Rectangle, colour, stream and picture routines of the skin engine, without a window: the skin
// store and its records use them, and so does the drawing code (through spUtils.h).
#include "platform/gui/core/Graphics.h"
#include "platform/rtl/Strings.h"
#include <climits>

// Rectangles exclude Right and Bottom in width and height.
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
// The part of R that lies on Picture, its size cut to at most MaxW x MaxH from its top-left (empty
// when there is no picture or nothing of R is on it). A skin's rectangles are input and may reach
// far past their picture; a painter copies only this part, so no allocation grows with them.
TRect SpPicturePart(const TRect& R, const TBitmap* Picture, int MaxW = INT_MAX, int MaxH = INT_MAX);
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
