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
