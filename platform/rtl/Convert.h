#pragma once
// Number <-> text conversions of the class library. Numbers are written with "." as decimal
// separator whatever the locale, and both "." and "," are read (files move between machines).
#include "platform/rtl/Types.h"
#include <concepts>
#include <type_traits>

template <std::integral T>
    requires(!std::same_as<T, bool>)
String IntToStr(T Value)
{
    if constexpr (std::is_signed_v<T>)
        return String::number(static_cast<qlonglong>(Value));
    else
        return String::number(static_cast<qulonglong>(Value));
}

// Upper-case hexadecimal, at least Digits digits; a negative value shows its two's complement in
// the width of its type (IntToHex(-1, 2) of an int is "FFFFFFFF").
template <std::integral T>
    requires(!std::same_as<T, bool>)
String IntToHex(T Value, int Digits)
{
    const auto u = static_cast<qulonglong>(static_cast<std::make_unsigned_t<T>>(Value));
    String s = String::number(u, 16).toUpper();
    if (s.size() < Digits)
        s.prepend(String(Digits - s.size(), u'0'));
    return s;
}

// Integers: optional leading blanks, a sign, then decimal digits or hexadecimal digits after "$",
// "x" or "0x". Hexadecimal fills the type's width ("$FFFFFFFF" is -1 for StrToInt). Anything else
// (trailing text, overflow, empty) fails: the Try forms answer false, StrToInt raises
// EConvertError "'<text>' is not a valid integer value", the Def forms give the default.
bool TryStrToInt(const String& S, int& Value);
int StrToInt(const String& S);
int StrToIntDef(const String& S, int Default);
bool TryStrToInt64(const String& S, Int64& Value);
Int64 StrToInt64(const String& S);
Int64 StrToInt64Def(const String& S, Int64 Default);

// Floats: blanks around, a sign, digits with "." or "," as decimal separator, an optional
// exponent ("1.5E3"). StrToFloat raises EConvertError "'<text>' is not a valid floating point value".
bool TryStrToFloat(const String& S, double& Value);
double StrToFloat(const String& S);
double StrToFloatDef(const String& S, double Default);

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// The class library's float formatting with "." as decimal and "," as thousands separator:
// ffGeneral: shortest text with Precision significant digits, scientific ("1.5E-10") when the
//            exponent is above Precision or the value below 0.0001; Digits = minimum exponent digits.
// ffExponent: "-d.dddE+ddd", Precision significant digits, Digits minimum exponent digits.
// ffFixed / ffNumber: Digits decimals (ffNumber with thousands separators). ffCurrency is ffNumber
//            (there is no currency symbol on this system). NaN and infinities give "NAN", "INF", "-INF".
String FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits);
// ffGeneral with 15 significant digits: 0.1 -> "0.1", 1e20 -> "1E20".
String FloatToStr(double Value);
