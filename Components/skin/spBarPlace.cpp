/*
 * Steps through the area in bar-sized cells from its bottom-left corner and asks the caller's
 * Taken about each, so the bars line up in a grid.
 */
#include "Components/skin/spBarPlace.h"
#include <algorithm>

TPoint MinimizedBarPlace(const TRect& Area, int BarWidth, int BarHeight, const std::function<bool(int X, int Y)>& Taken)
{
    const int W = std::max(1, BarWidth), H = std::max(1, BarHeight);
    int X = Area.Left, Y = Area.Bottom - H;
    while (Taken(X, Y)) {
        X += W;
        // A bar that ends exactly at Right still fits.
        if (X + W > Area.Right) {
            X = Area.Left;
            Y -= H;
            if (Y < Area.Top)
                return Point(Area.Left, Area.Bottom - H);
        }
    }
    return Point(X, Y);
}
