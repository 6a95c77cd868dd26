#pragma once
// Format: the class library's printf-like formatting.
//
//   "%" [index ":"] ["-"] [width] ["." precision] type        ("%%" is one percent sign)
//
// Types (upper or lower case): d (decimal; precision = minimum digits, zero-padded), u (unsigned:
// a negative value shows its two's complement in its width), x (upper-case hexadecimal; precision =
// minimum digits), e (scientific, precision = significant digits, default 15: "1.50000000000000E+000"),
// f (fixed, precision = decimals, default 2), g (general, precision = significant digits, default
// 15), n (f with thousands separators), m (as n: there is no currency symbol here), p (pointer as
// 16 hexadecimal digits), s (text; precision = maximum characters). "." is the decimal and ","
// the thousands separator whatever the locale.
// Index, width and precision may be "*": the value is taken from the next argument (an integer).
// An index selects the argument; later specifiers without index continue from it + 1 ("%1:s %s"
// takes arguments 1 and 2).
//
// Arguments are QVariants: integers (int, uint, qlonglong, qulonglong and the short types) for
// d/u/x and "*"; double or float for e/f/g/n/m; QString, QChar, char, QByteArray (ANSI text) or a
// C string for s; a pointer (void*, QObject*, nullptr) for p. Anything else raises
// EConvertError "Format '<format>' invalid or incompatible with argument", as does a malformed
// specifier; a specifier without its argument raises EConvertError "No argument for format
// '<format>'" and never reads past the list (<format> is cut to its first 31 characters).
#include "platform/rtl/Types.h"
#include <QVariant>
#include <QVariantList>
#include <type_traits>

String Format(const String& Fmt, const QVariantList& Args);

namespace rtl_detail {
template <class T>
QVariant formatArg(const T& v)
{
    using U = std::decay_t<T>;
    if constexpr (std::is_same_v<U, QVariant>)
        return v;
    else if constexpr (std::is_same_v<U, long> || std::is_same_v<U, long long>)
        return QVariant(qlonglong(v));
    else if constexpr (std::is_same_v<U, unsigned long> || std::is_same_v<U, unsigned long long>)
        return QVariant(qulonglong(v));
    else if constexpr (std::is_same_v<U, char*> || std::is_same_v<U, const char*>)
        return QVariant(QString::fromUtf8(v));
    else if constexpr (std::is_pointer_v<U>)
        return QVariant::fromValue(const_cast<void*>(static_cast<const void*>(v)));
    else if constexpr (std::is_same_v<U, std::nullptr_t>)
        return QVariant::fromValue(static_cast<void*>(nullptr));
    else
        return QVariant(v);
}
}  // namespace rtl_detail

// Format(fmt, a, b, c): the arguments converted as above (long/Int64 as qlonglong, C strings as
// text, other pointers as void*).
template <class... A>
String Format(const String& Fmt, const A&... Args)
{
    return Format(Fmt, QVariantList{rtl_detail::formatArg(Args)...});
}

// An exception of class E with the message Format builds: CreateFmt<EConvertError>("'%s' is no
// number", {text}). A format that does not fit its arguments raises EConvertError instead.
template <class E>
E CreateFmt(const String& Fmt, const QVariantList& Args)
{
    return E(Format(Fmt, Args));
}
