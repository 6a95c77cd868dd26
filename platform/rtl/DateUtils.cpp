/*
 * Converts between day-count doubles, calendar fields, Qt date types and text. Decoding goes
 * through split, which separates the day number from the milliseconds of the day; encoding adds
 * the time fraction from the epoch on and subtracts it before, so that the two directions mirror
 * each other. Formatting builds a DateTimeFormatter, which decodes the value once and then walks
 * the format string, calling itself for the composite specifiers. Parsing looks for a year-first
 * date and otherwise falls back to a plain number. The raising forms wrap the Try forms, which
 * leave their output untouched on failure.
 */
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Convert.h"
#include "platform/rtl/SysUtils.h"
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cmath>
#include <ctime>

namespace {
// Day 0. 1900-01-01 is therefore day 2, and earlier dates have negative numbers.
const QDate kEpoch(1899, 12, 30);

const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
// Both day tables start with Sunday, to match Qt's day number modulo 7.
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The "/" is itself a specifier that append replaces with kDateSeparator, so the result looks like
// "2024-05-01".
const QString kShortDateFormat = QStringLiteral("yyyy/mm/dd");
const QString kLongDateFormat = QStringLiteral("dddd, mmmm d, yyyy");
const QString kShortTimeFormat = QStringLiteral("hh:nn");
const QString kLongTimeFormat = QStringLiteral("hh:nn:ss");
constexpr char16_t kDateSeparator = u'-';
constexpr char16_t kTimeSeparator = u':';

// Whole days and milliseconds of the day; the fraction counts forward from midnight also for
// days before the epoch.
void split(TDateTime v, qint64& days, qint64& msOfDay)
{
    // Truncation goes toward zero: -1.25 gives day -1 (1899-12-29) and a fraction of 0.25, which
    // is 06:00 on that day.
    const double whole = std::trunc(v);
    // Rounded, because most times of day have no exact binary fraction and cutting off could lose
    // a millisecond.
    qint64 ms = qint64(std::llround(std::fabs(v - whole) * MSecsPerDay));
    days = qint64(whole);
    // Rounding can reach a full day: 1.999999999999 gives 86400000 ms, which becomes day 2 with 0
    // ms. The callers rely on a result below one day, as QTime does not accept more.
    if (ms >= qint64(MSecsPerDay)) {
        ms -= qint64(MSecsPerDay);
        days += v < 0 ? -1 : 1;
    }
    msOfDay = ms;
}

// Milliseconds on a straight line, for differences.
qint64 toLinearMs(TDateTime v)
{
    qint64 days, ms;
    split(v, days, ms);
    return days * qint64(MSecsPerDay) + (days < 0 ? -ms : ms);
}

String pad(int v, int width) { return String::number(v).rightJustified(width, u'0'); }

// Holds the decoded fields of one moment and writes them as a format string asks. The fields are
// fixed by the constructor; lastWasHour_ is the one member that changes afterwards, and nested
// append calls share it.
class DateTimeFormatter {
public:
    explicit DateTimeFormatter(TDateTime dt)
    {
        split(dt, days_, ms_);
        date_ = kEpoch.addDays(days_);
        hour_ = int(ms_ / 3600000);
        minute_ = int(ms_ / 60000 % 60);
        second_ = int(ms_ / 1000 % 60);
        msec_ = int(ms_ % 1000);
    }

    // Walks fmt once and adds to out. depth is 0 for the caller's format and 1 for the fixed
    // formats behind c, t, ddddd and dddddd; these expand at depth 0 alone, which ends the
    // recursion after one level.
    void append(String& out, const String& fmt, int depth = 0)
    {
        const qsizetype n = fmt.size();
        qsizetype i = 0;
        // Settled before the walk, because the am/pm mark can come after the hour it affects. A
        // nested format is scanned by itself, so the time written by t or tt stays in 24-hour
        // form.
        bool useTwelveHour = false;
        // Whether any am/pm specifier appears decides 12-hour display of h/hh.
        {
            const String lower = fmt.toLower();
            useTwelveHour = lower.contains(QLatin1String("am/pm")) || lower.contains(QLatin1String("a/p")) ||
                            lower.contains(QLatin1String("ampm"));
        }
        // Counts equal letters from i on, ignoring case, without moving i; each caller decides how
        // many of them it consumes.
        auto runOf = [&](QChar c) {
            qsizetype j = i;
            while (j < n && fmt[j].toLower() == c.toLower())
                ++j;
            return int(j - i);
        };
        while (i < n) {
            const QChar c = fmt[i];
            const char16_t lc = c.toLower().unicode();
            switch (lc) {
            case u'\'':
            case u'"': {
                // Copies up to the next quote of the same kind, or to the end of the format when
                // there is none. lastWasHour_ is left as it is, so in "h'h'mm" the mm still means
                // minutes.
                const qsizetype end = fmt.indexOf(c, i + 1);
                const qsizetype stop = end < 0 ? n : end;
                out += fmt.mid(i + 1, stop - i - 1);
                i = end < 0 ? n : end + 1;
                break;
            }
            case u'y': {
                const int len = runOf(c);
                // For 2024, one or two letters give "24" and longer runs give "2024".
                out += len <= 2 ? pad(date_.year() % 100, 2) : pad(date_.year(), 4);
                i += len;
                lastWasHour_ = false;
                break;
            }
            case u'm': {
                // The longer name is tried first, since "mmm" also matches the start of "mmmm".
                // Right after an hour both tests fail and the letters are read as minutes.
                if (fmt.mid(i, 4).compare(QLatin1String("mmmm"), Qt::CaseInsensitive) == 0 && !lastWasHour_) {
                    out += QLatin1String(kLongMonths[date_.month() - 1]);
                    i += runOf(c);
                } else if (fmt.mid(i, 3).compare(QLatin1String("mmm"), Qt::CaseInsensitive) == 0 && !lastWasHour_) {
                    out += QLatin1String(kShortMonths[date_.month() - 1]);
                    i += 3;
                } else {
                    const int len = std::min(runOf(c), 2);
                    // For 14:05 in March, "hh:mm" gives "14:05", while "mm" alone gives "03".
                    const int v = lastWasHour_ ? minute_ : date_.month();
                    out += len == 2 ? pad(v, 2) : String::number(v);
                    i += len;
                }
                lastWasHour_ = false;
                break;
            }
            case u'd': {
                const int len = runOf(c);
                const int dow = date_.dayOfWeek() % 7;  // Qt: Monday 1 .. Sunday 7
                // Six or more letters expand to the long date, such as "Wednesday, May 1, 2024",
                // and five to the short one.
                if (len >= 6 && depth == 0)
                    append(out, kLongDateFormat, depth + 1);
                else if (len == 5 && depth == 0)
                    append(out, kShortDateFormat, depth + 1);
                else if (len == 4)
                    out += QLatin1String(kLongDays[dow]);
                else if (len == 3)
                    out += QLatin1String(kShortDays[dow]);
                else
                    out += len == 2 ? pad(date_.day(), 2) : String::number(date_.day());
                i += len;
                lastWasHour_ = false;
                break;
            }
            case u'h': {
                const int len = std::min(runOf(c), 2);
                int h = hour_;
                if (useTwelveHour) {
                    // Hours 0 and 12 both show as 12, and 13 shows as 1.
                    h %= 12;
                    if (h == 0)
                        h = 12;
                }
                out += len == 2 ? pad(h, 2) : String::number(h);
                i += len;
                // Stays set across separators, quoted text and other copied characters until
                // another date or time specifier clears it; this is how a following m is known to
                // mean minutes.
                lastWasHour_ = true;
                break;
            }
            case u'n': {
                const int len = std::min(runOf(c), 2);
                out += len == 2 ? pad(minute_, 2) : String::number(minute_);
                i += len;
                lastWasHour_ = false;
                break;
            }
            case u's': {
                const int len = std::min(runOf(c), 2);
                out += len == 2 ? pad(second_, 2) : String::number(second_);
                i += len;
                lastWasHour_ = false;
                break;
            }
            case u'z': {
                const int len = runOf(c);
                // 7 ms is "007" with three letters but "7" with one or two.
                out += len >= 3 ? pad(msec_, 3) : String::number(msec_);
                i += std::min(len, 3);
                lastWasHour_ = false;
                break;
            }
            case u't': {
                const int len = std::min(runOf(c), 2);
                if (depth == 0)
                    append(out, len == 2 ? kLongTimeFormat : kShortTimeFormat, depth + 1);
                i += len;
                lastWasHour_ = false;
                break;
            }
            case u'c': {
                if (depth == 0) {
                    append(out, kShortDateFormat, depth + 1);
                    // Tested on the rounded milliseconds, so a value less than half a millisecond
                    // past midnight is written as a date alone.
                    if (ms_ != 0) {
                        out += u' ';
                        append(out, kLongTimeFormat, depth + 1);
                    }
                }
                ++i;
                lastWasHour_ = false;
                break;
            }
            case u'a': {
                const bool pm = hour_ >= 12;
                if (fmt.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
                    const String s = fmt.mid(i, 5);
                    // The mark is cut out of the format itself and keeps its case: at 14:00
                    // "am/pm" gives "pm" and "AM/PM" gives "PM".
                    out += pm ? s.mid(3, 2) : s.left(2);
                    i += 5;
                } else if (fmt.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
                    const String s = fmt.mid(i, 3);
                    out += pm ? s.mid(2, 1) : s.left(1);
                    i += 3;
                } else if (fmt.mid(i, 4).compare(QLatin1String("ampm"), Qt::CaseInsensitive) == 0) {
                    out += pm ? QLatin1String("PM") : QLatin1String("AM");
                    i += 4;
                } else {
                    // An "a" that starts no am/pm mark is ordinary text.
                    out += c;
                    ++i;
                }
                break;
            }
            case u'/':
                out += QChar(kDateSeparator);
                ++i;
                break;
            case u':':
                out += QChar(kTimeSeparator);
                ++i;
                break;
            default:
                out += c;
                ++i;
                break;
            }
        }
    }

private:
    qint64 days_ = 0, ms_ = 0;
    QDate date_;
    int hour_ = 0, minute_ = 0, second_ = 0, msec_ = 0;
    bool lastWasHour_ = false;
};
}  // namespace

// Counterpart of split. Before the epoch the time is subtracted from the negative day number, so
// 1899-12-29 06:00 becomes -1.25; adding it would give -0.75, which reads back as a time on day 0.
TDateTime QDateTimeToDateTime(const QDateTime& Value)
{
    const qint64 days = kEpoch.daysTo(Value.date());
    const double frac = Value.time().msecsSinceStartOfDay() / MSecsPerDay;
    return days >= 0 ? double(days) + frac : double(days) - frac;
}

QDateTime DateTimeToQDateTime(TDateTime Value)
{
    qint64 days, ms;
    split(Value, days, ms);
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

TDateTime Now() { return QDateTimeToDateTime(QDateTime::currentDateTime()); }
TDateTime Date() { return double(kEpoch.daysTo(QDate::currentDate())); }
TDateTime Time() { return QTime::currentTime().msecsSinceStartOfDay() / MSecsPerDay; }

bool IsLeapYear(Word Year) { return QDate::isLeapYear(Year); }

// Accepts years 1 to 9999 and days that exist in the calendar, so 2023-02-29 is refused. Value is
// written on success only.
bool TryEncodeDate(Word Year, Word Month, Word Day, TDateTime& Value)
{
    if (Year < 1 || Year > 9999 || !QDate::isValid(Year, Month, Day))
        return false;
    Value = double(kEpoch.daysTo(QDate(Year, Month, Day)));
    return true;
}

TDateTime EncodeDate(Word Year, Word Month, Word Day)
{
    TDateTime v = 0;
    if (!TryEncodeDate(Year, Month, Day, v))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return v;
}

bool TryEncodeTime(Word Hour, Word Min, Word Sec, Word MSec, TDateTime& Value)
{
    if (Hour >= 24 || Min >= 60 || Sec >= 60 || MSec >= 1000)
        return false;
    // The checks above keep the result below 1, so it can be combined with a day number: 06:00 is
    // 21600000 / 86400000 = 0.25.
    Value = (((Hour * 60 + Min) * 60 + Sec) * 1000.0 + MSec) / MSecsPerDay;
    return true;
}

TDateTime EncodeTime(Word Hour, Word Min, Word Sec, Word MSec)
{
    TDateTime v = 0;
    if (!TryEncodeTime(Hour, Min, Sec, MSec, v))
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return v;
}

void DecodeDate(TDateTime Value, Word& Year, Word& Month, Word& Day)
{
    qint64 days, ms;
    split(Value, days, ms);
    const QDate d = kEpoch.addDays(days);
    Year = Word(d.year());
    Month = Word(d.month());
    Day = Word(d.day());
}

void DecodeTime(TDateTime Value, Word& Hour, Word& Min, Word& Sec, Word& MSec)
{
    qint64 days, ms;
    split(Value, days, ms);
    Hour = Word(ms / 3600000);
    Min = Word(ms / 60000 % 60);
    Sec = Word(ms / 1000 % 60);
    MSec = Word(ms % 1000);
}

int DayOfWeek(TDateTime Value)
{
    qint64 days, ms;
    split(Value, days, ms);
    // Qt numbers Monday 1 to Sunday 7. The modulo turns Sunday into 0, and adding 1 makes it the
    // first day; day 0, a Saturday, goes from 6 to 7.
    return kEpoch.addDays(days).dayOfWeek() % 7 + 1;
}

int DaysBetween(TDateTime ANow, TDateTime AThen)
{
    // The absolute value makes the order of the arguments irrelevant. The division drops a started
    // day, so 36 hours count as 1.
    const qint64 span = std::llabs(toLinearMs(ANow) - toLinearMs(AThen));
    return int(span / qint64(MSecsPerDay));
}

TDateTime IncDay(TDateTime AValue, int ANumberOfDays) { return AValue + ANumberOfDays; }

String FormatDateTime(const String& Format, TDateTime DateTime)
{
    String out;
    DateTimeFormatter f(DateTime);
    // An empty format means the same as "c".
    f.append(out, Format.isEmpty() ? QStringLiteral("c") : Format);
    return out;
}

String DateTimeToStr(TDateTime DateTime) { return FormatDateTime(QStringLiteral("c"), DateTime); }
String DateToStr(TDateTime DateTime) { return FormatDateTime(QStringLiteral("ddddd"), DateTime); }
String TimeToStr(TDateTime DateTime) { return FormatDateTime(QStringLiteral("tt"), DateTime); }

bool TryStrToDateTime(const String& S, TDateTime& Value)
{
    const String t = S.trimmed();
    if (t.isEmpty())
        return false;
    // "yyyy-mm-dd[ hh:nn[:ss[.zzz]]]"
    static const auto parseNumber = [](const String& s, qsizetype& i, int maxDigits, int& out) {
        int digits = 0;
        int v = 0;
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && digits < maxDigits) {
            v = v * 10 + (s[i].unicode() - u'0');
            ++i;
            ++digits;
        }
        out = v;
        return digits > 0;
    };
    qsizetype i = 0;
    int y = 0, mo = 0, d = 0;
    // The order of the conditions matters: each ++i steps over the separator just tested.
    // Single-digit months and days are accepted. Text without this shape, such as "45000.5", where
    // a fifth digit follows the first four, goes on to the number branch below.
    if (parseNumber(t, i, 4, y) && i < t.size() && (t[i] == u'-' || t[i] == u'/') && parseNumber(t, ++i, 2, mo) &&
        i < t.size() && (t[i] == u'-' || t[i] == u'/') && parseNumber(t, ++i, 2, d)) {
        TDateTime date = 0;
        // From here on the text counts as a date, so a bad day or time fails at once and is not
        // tried as a number.
        if (!TryEncodeDate(Word(y), Word(mo), Word(d), date))
            return false;
        while (i < t.size() && (t[i] == u' ' || t[i] == u'T'))
            ++i;
        if (i == t.size()) {
            Value = date;
            return true;
        }
        int h = 0, n = 0, s = 0, z = 0;
        // An hour needs its minutes; seconds and milliseconds may be left out.
        if (!parseNumber(t, i, 2, h) || i >= t.size() || t[i] != u':' || !parseNumber(t, ++i, 2, n))
            return false;
        if (i < t.size() && t[i] == u':' && !parseNumber(t, ++i, 2, s))
            return false;
        if (i < t.size() && t[i] == u'.' && !parseNumber(t, ++i, 3, z))
            return false;
        if (i != t.size())
            return false;
        TDateTime time = 0;
        if (!TryEncodeTime(Word(h), Word(n), Word(s), Word(z), time))
            return false;
        // Same sign rule as in QDateTimeToDateTime.
        Value = date >= 0 ? date + time : date - time;
        return true;
    }
    double v = 0;
    // "2024" ends up here, as no separator follows it, and means day 2024 rather than a year.
    if (TryStrToFloat(t, v)) {
        Value = v;
        return true;
    }
    return false;
}

TDateTime StrToDateTime(const String& S)
{
    TDateTime v = 0;
    if (!TryStrToDateTime(S, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(S));
    return v;
}

std::uint64_t GetTickCount64() { return ClockService().Now(); }

// The cast keeps the low 32 bits, hence the wrap.
Cardinal GetTickCount() { return Cardinal(GetTickCount64()); }
