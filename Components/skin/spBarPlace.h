#pragma once
// Where a minimised window's bar goes: the one search shared by the top-level windows (along the
// bottom of the monitor's work area) and the MDI children (along the bottom of the MDI client).
#include "platform/rtl/Types.h"
#include <functional>

// The first place in Area that Taken does not claim, walking the bottom row from the left and
// then the rows above it; the bottom-left when every place is taken. Bars of no width or height
// count as 1 pixel, so the search always ends.
TPoint MinimizedBarPlace(const TRect& Area, int BarWidth, int BarHeight, const std::function<bool(int X, int Y)>& Taken);
