#pragma once
// Basic types shared by every folder: text is QString (UTF-16), dates are TDateTime doubles.
#include <QString>
#include <QByteArray>
#include <cstdint>
#include <functional>

using String = QString;
using AnsiString = QByteArray;   // bytes in the locale's character set (UTF-8 here)
using TDateTime = double;        // days since 1899-12-30, time of day as the fraction
using Cardinal = std::uint32_t;
using Int64 = std::int64_t;

class TObject;
using TNotifyEvent = std::function<void(TObject* Sender)>;

// TColor: 0x00BBGGRR, red in the low byte.
using TColor = std::int32_t;

// Windows-style rectangle: covers Left..Right-1 and Top..Bottom-1 (Right and Bottom exclusive).
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    constexpr int Width() const { return Right - Left; }
    constexpr int Height() const { return Bottom - Top; }
    friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

struct TPoint {
    int X = 0, Y = 0;
    friend constexpr bool operator==(const TPoint&, const TPoint&) = default;
};

constexpr TRect Rect(int l, int t, int r, int b) { return TRect{l, t, r, b}; }
constexpr TPoint Point(int x, int y) { return TPoint{x, y}; }
