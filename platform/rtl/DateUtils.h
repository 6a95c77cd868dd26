#pragma once
// TDateTime routines of the class library. A TDateTime is a double: whole days since 1899-12-30,
// the time of day as the fraction (for dates before 1899-12-30 the fraction still counts forward
// from midnight). Text forms use fixed settings, not the locale: date separator "-", time
// separator ":", short date "yyyy-mm-dd", long time "hh:nn:ss", English month and day names.
#include "platform/rtl/Types.h"
#include <cstdint>

class QDateTime;
using Word = std::uint16_t;

inline constexpr double MSecsPerDay = 86400000.0;

TDateTime Now();    // local date and time
TDateTime Date();   // local date, time 0
TDateTime Time();   // local time of day, date 0

bool IsLeapYear(Word Year);
// Raise EConvertError "Invalid argument to date encode" / "Invalid argument to time encode".
TDateTime EncodeDate(Word Year, Word Month, Word Day);
TDateTime EncodeTime(Word Hour, Word Min, Word Sec, Word MSec);
bool TryEncodeDate(Word Year, Word Month, Word Day, TDateTime& Value);
bool TryEncodeTime(Word Hour, Word Min, Word Sec, Word MSec, TDateTime& Value);
void DecodeDate(TDateTime Value, Word& Year, Word& Month, Word& Day);
void DecodeTime(TDateTime Value, Word& Hour, Word& Min, Word& Sec, Word& MSec);
int DayOfWeek(TDateTime Value);  // 1 = Sunday .. 7 = Saturday

// Whole days between two moments, counted in milliseconds so that 23:59:59.999 apart is 0 days
// and exactly 24 hours apart is 1.
int DaysBetween(TDateTime ANow, TDateTime AThen);
TDateTime IncDay(TDateTime AValue, int ANumberOfDays = 1);

// Specifiers: c, d, dd, ddd, dddd, ddddd (short date), dddddd, m, mm, mmm, mmmm (month; minutes
// when following h or hh), yy, yyyy, h, hh, n, nn, s, ss, z, zzz, t, tt, am/pm, a/p, ampm, "/" (date
// separator), ":" (time separator), text in '...' or "..." copied as it is. Other characters are copied.
String FormatDateTime(const String& Format, TDateTime DateTime);
// "yyyy-mm-dd hh:nn:ss"; the time part is left out when it is midnight.
String DateTimeToStr(TDateTime DateTime);
String DateToStr(TDateTime DateTime);
String TimeToStr(TDateTime DateTime);
// Reads what DateTimeToStr writes ("yyyy-mm-dd", optionally followed by "hh:nn[:ss[.zzz]]") and
// a plain number of days ("." or ","). Raises EConvertError "'<text>' is not a valid date and time".
TDateTime StrToDateTime(const String& S);
bool TryStrToDateTime(const String& S, TDateTime& Value);

TDateTime QDateTimeToDateTime(const QDateTime& Value);  // local time as it stands
QDateTime DateTimeToQDateTime(TDateTime Value);           // a local QDateTime

// Milliseconds since an arbitrary start, from the clock service (Clock.h; monotonic); the 32-bit
// form wraps after 49.7 days.
Cardinal GetTickCount();
std::uint64_t GetTickCount64();
