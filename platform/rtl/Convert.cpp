/*
 * Converts between text and numbers. Integers of both widths are read by parseInteger; around each
 * Try function, the plain form raises EConvertError and the Def form returns the default.
 * TryStrToFloat rewrites its input as plain text for std::from_chars. In the other direction,
 * FloatToStrF splits the value into a Decimal, rounds that with roundTo and lays it out with
 * fixedText or exponentText, so rounding works on decimal digits rather than on the binary value.
 */
#include "platform/rtl/Convert.h"
#include "platform/rtl/SysUtils.h"
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {
// Reads an integer the way the class library's Val does; `bits` is 32 or 64.
bool parseInteger(const String& S, int bits, Int64& out)
{
    qsizetype i = 0;
    const qsizetype n = S.size();
    while (i < n && S[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (S[i] == u'-' || S[i] == u'+')) {
        negative = S[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < n && S[i] == u'$') {
        hex = true;
        ++i;
    } else if (i < n && (S[i] == u'x' || S[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && S[i] == u'0' && (S[i + 1] == u'x' || S[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // Nothing left after the sign and prefix, as in "", "-" or "$", is no number.
    if (i >= n)
        return false;
    const quint64 limitHex = bits == 32 ? 0xFFFFFFFFull : ~0ull;
    // The negative range reaches one further: in 32 bits "-2147483648" is accepted and
    // "2147483648" is not.
    const quint64 limitDec = negative ? (bits == 32 ? 0x80000000ull : 0x8000000000000000ull)
                                      : (bits == 32 ? 0x7FFFFFFFull : 0x7FFFFFFFFFFFFFFFull);
    quint64 v = 0;
    for (; i < n; ++i) {
        const char16_t c = S[i].unicode();
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return false;
        const quint64 base = hex ? 16 : 10;
        const quint64 limit = hex ? limitHex : limitDec;
        // Tested before multiplying, so v never exceeds the limit. For 2147483647 and v =
        // 214748364, a 7 still fits, but for an 8 the quotient is 214748363 and the text is
        // rejected.
        if (v > (limit - d) / base)
            return false;
        v = v * base + d;
    }
    if (hex && bits == 32)
        v = quint64(Int64(qint32(quint32(v))));  // "$FFFFFFFF" is -1 in 32 bits
    Int64 r = Int64(v);
    // Negated as unsigned, because the lowest Int64 has no positive counterpart and signed
    // negation would overflow.
    out = negative ? Int64(0ull - quint64(r)) : r;
    return true;
}

// The decimal point stands before the first digit: 1234.5 is "12345" with exponent 4, 0.05 is "5"
// with exponent -1.
struct Decimal {
    std::string digits;  // significant digits, no leading zero; empty for zero
    int exponent = 0;    // value = 0.digits * 10^exponent
    bool negative = false;
};

Decimal toDecimal(double v)
{
    Decimal d;
    d.negative = std::signbit(v);
    v = std::fabs(v);
    if (v == 0)
        return d;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.16e", v);  // 17 significant digits hold every double
    std::string s(buf);
    const auto e = s.find('e');
    const int exp10 = std::stoi(s.substr(e + 1));
    for (size_t i = 0; i < e; ++i)
        if (s[i] >= '0' && s[i] <= '9')
            d.digits += s[i];
    // "%e" prints one digit before the point and Decimal has none there: 1234.5 prints as
    // 1.2345e+03 and gets exponent 4.
    d.exponent = exp10 + 1;
    return d;
}

// Keeps `count` significant digits (count may be 0 or negative: rounding at a position left of
// the first digit), rounding half away from zero as the class library does.
void roundTo(Decimal& d, int count)
{
    if (d.digits.empty())
        return;
    // The value is then less than a tenth of the rounding unit, so it becomes zero.
    if (count < 0) {
        d.digits.clear();
        return;
    }
    if (size_t(count) >= d.digits.size())
        return;
    const bool up = d.digits[count] >= '5';
    d.digits.resize(count);
    if (up) {
        int i = count - 1;
        while (i >= 0 && d.digits[i] == '9') {
            d.digits[i] = '0';
            --i;
        }
        // The carry ran past the first digit: 0.996 kept to two digits goes from "99" to "10" with
        // the exponent one higher, which is 1. With count 0 nothing is left to carry into, so 0.5
        // becomes "1" with exponent 1.
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            d.digits.pop_back();
            if (d.digits.empty())
                d.digits = "1";
            ++d.exponent;
        } else {
            ++d.digits[i];
        }
    }
    // Trailing zeros go, so a value rounded down to nothing ends with empty digits, the mark for
    // zero.
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
}

std::string exponentText(int e, int minDigits, bool forceSign)
{
    std::string s = std::to_string(std::abs(e));
    while (int(s.size()) < minDigits)
        s.insert(s.begin(), '0');
    if (e < 0)
        s.insert(s.begin(), '-');
    else if (forceSign)
        s.insert(s.begin(), '+');
    return "E" + s;
}

// Cuts without rounding, so callers round first. Positions outside the stored digits read as 0:
// "5" with exponent -1 and two decimals gives "0.05".
std::string fixedText(const Decimal& d, int decimals, bool thousands)
{
    std::string intPart, frac;
    if (d.exponent > 0) {
        for (int i = 0; i < d.exponent; ++i)
            intPart += size_t(i) < d.digits.size() ? d.digits[i] : '0';
    }
    if (intPart.empty())
        intPart = "0";
    for (int i = 0; i < decimals; ++i) {
        const int pos = d.exponent + i;  // index into digits
        frac += (pos >= 0 && size_t(pos) < d.digits.size()) ? d.digits[pos] : '0';
    }
    if (thousands) {
        std::string grouped;
        const size_t len = intPart.size();
        for (size_t i = 0; i < len; ++i) {
            // A comma goes in where the digits still to come are a multiple of three: 1234567 gets
            // one before the 2 and one before the 5.
            if (i > 0 && (len - i) % 3 == 0)
                grouped += ',';
            grouped += intPart[i];
        }
        intPart = grouped;
    }
    return decimals > 0 ? intPart + "." + frac : intPart;
}
}  // namespace

bool TryStrToInt(const String& S, int& Value)
{
    Int64 v = 0;
    if (!parseInteger(S, 32, v))
        return false;
    Value = int(v);
    return true;
}

int StrToInt(const String& S)
{
    int v = 0;
    if (!TryStrToInt(S, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(S));
    return v;
}

int StrToIntDef(const String& S, int Default)
{
    int v = 0;
    return TryStrToInt(S, v) ? v : Default;
}

bool TryStrToInt64(const String& S, Int64& Value) { return parseInteger(S, 64, Value); }

Int64 StrToInt64(const String& S)
{
    Int64 v = 0;
    if (!TryStrToInt64(S, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(S));
    return v;
}

Int64 StrToInt64Def(const String& S, Int64 Default)
{
    Int64 v = 0;
    return TryStrToInt64(S, v) ? v : Default;
}

bool TryStrToFloat(const String& S, double& Value)
{
    qsizetype i = 0, n = S.size();
    while (i < n && S[i] == u' ')
        ++i;
    while (n > i && S[n - 1] == u' ')
        --n;
    std::string text;
    if (i < n && (S[i] == u'+' || S[i] == u'-')) {
        // A leading plus is dropped, since std::from_chars does not accept one.
        if (S[i] == u'-')
            text += '-';
        ++i;
    }
    int digits = 0;
    bool separator = false;
    for (; i < n; ++i) {
        const char16_t c = S[i].unicode();
        if (c >= u'0' && c <= u'9') {
            text += char(c);
            ++digits;
        } else if ((c == u'.' || c == u',') && !separator) {
            separator = true;
            text += '.';
        } else {
            break;
        }
    }
    if (digits == 0)
        return false;
    if (i < n && (S[i] == u'e' || S[i] == u'E')) {
        text += 'e';
        ++i;
        if (i < n && (S[i] == u'+' || S[i] == u'-')) {
            text += char(S[i].unicode());
            ++i;
        }
        int expDigits = 0;
        for (; i < n && S[i] >= u'0' && S[i] <= u'9'; ++i, ++expDigits)
            text += char(S[i].unicode());
        if (expDigits == 0)
            return false;
    }
    if (i != n)
        return false;
    double v = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    // Out-of-range text such as "1e999" fails here and leaves Value untouched.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v))
        return false;
    Value = v;
    return true;
}

double StrToFloat(const String& S)
{
    double v = 0;
    if (!TryStrToFloat(S, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(S));
    return v;
}

double StrToFloatDef(const String& S, double Default)
{
    double v = 0;
    return TryStrToFloat(S, v) ? v : Default;
}

String FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits)
{
    if (std::isnan(Value))
        return QStringLiteral("NAN");
    if (std::isinf(Value))
        return Value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    Precision = std::clamp(Precision, 1, 18);
    Decimal d = toDecimal(Value);
    std::string body;
    switch (Format) {
    case ffGeneral: {
        roundTo(d, Precision);
        if (d.digits.empty()) {
            body = "0";
        } else if (d.exponent > Precision || d.exponent < -3) {
            body = d.digits.substr(0, 1);
            if (d.digits.size() > 1)
                body += "." + d.digits.substr(1);
            body += exponentText(d.exponent - 1, std::clamp(Digits, 0, 4), false);
        } else {
            body = fixedText(d, std::max(0, int(d.digits.size()) - d.exponent), false);
        }
        break;
    }
    case ffExponent: {
        roundTo(d, Precision);
        std::string digits = d.digits.empty() ? std::string("0") : d.digits;
        digits.resize(Precision, '0');
        body = digits.substr(0, 1);
        if (Precision > 1)
            body += "." + digits.substr(1);
        // Zero has no leading digit to count from, so its exponent is given as 0.
        body += exponentText(d.digits.empty() ? 0 : d.exponent - 1, std::clamp(Digits, 0, 4), true);
        break;
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
        Digits = std::clamp(Digits, 0, 18);
        // Turns decimals into significant digits: 1234.567 with two decimals keeps 4 + 2 = 6 and
        // gives 1234.57.
        roundTo(d, d.exponent + Digits);
        body = fixedText(d, Digits, Format != ffFixed);
        break;
    }
    }
    // A value rounded to zero loses its sign: -0.001 with two decimals is "0.00".
    if (d.negative && !d.digits.empty())
        body.insert(body.begin(), '-');
    return String::fromLatin1(body.data(), qsizetype(body.size()));
}

// Fifteen digits hide the binary remainder: 0.1 + 0.2 reads "0.3".
String FloatToStr(double Value) { return FloatToStrF(Value, ffGeneral, 15, 0); }
