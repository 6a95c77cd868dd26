/*
 * Expands "%" format strings with arguments held in QVariants. Format walks the text once, copies
 * ordinary characters and reads each specifier as index, "-", width, precision and type letter.
 * FormatState hands out the arguments, and kindOf sorts them into groups that must suit the
 * letter; nothing is converted between groups, so an integer given to "%f" raises EConvertError.
 * Padding to the width comes last, for all letters alike. Surplus arguments are ignored.
 */
#include "platform/rtl/Format.h"
#include "platform/rtl/Convert.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextEncoding.h"
#include <QMetaType>
#include <QObject>

namespace {
enum class ArgKind { Signed, Unsigned, Float, Text, Pointer, Other };

// Shared by the main loop and readNumber, so that "*" and the type letters draw on one sequence of
// arguments. It holds references and must not outlive Fmt and Args.
struct FormatState {
    const String& fmt;
    const QVariantList& args;
    qsizetype argIndex = 0;

    [[noreturn]] void fail(bool missing) const
    {
        const String shown = fmt.left(31);
        if (missing)
            throw EConvertError(QStringLiteral("No argument for format '%1'").arg(shown));
        throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(shown));
    }

    const QVariant& next()
    {
        // The index can come from the format text, so it is checked at each use.
        if (argIndex < 0 || argIndex >= args.size())
            fail(true);
        return args[argIndex++];
    }
};

ArgKind kindOf(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::SChar:
        return ArgKind::Signed;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
        return ArgKind::Unsigned;
    case QMetaType::Double:
    case QMetaType::Float:
        return ArgKind::Float;
    case QMetaType::QString:
    case QMetaType::QChar:
    case QMetaType::Char:
    case QMetaType::QByteArray:
        return ArgKind::Text;
    case QMetaType::VoidStar:
    case QMetaType::QObjectStar:
    case QMetaType::Nullptr:
        return ArgKind::Pointer;
    default:
        // Pointers to other types have no built-in id of their own and are recognised by this
        // flag.
        if (v.metaType().flags() & QMetaType::IsPointer)
            return ArgKind::Pointer;
        // A bool, for example, ends up here, and no type letter accepts it.
        return ArgKind::Other;
    }
}

// The integer value and the width of its type in bits.
struct IntValue {
    quint64 bits;
    bool negative;
    int width;
};

IntValue intValue(const QVariant& v)
{
    const int size = int(v.metaType().sizeOf());
    const int width = size >= 8 ? 64 : 32;  // shorter types widen to 32 bits, as in the class library
    if (kindOf(v) == ArgKind::Signed) {
        // Sign-extended to 64 bits; callers that want the unsigned view must cut it back to width.
        const qlonglong s = v.toLongLong();
        return {quint64(s), s < 0, width};
    }
    return {v.toULongLong(), false, width};
}

String digitsWithPrecision(String digits, int prec)
{
    // Precision adds leading zeros but does not cut digits; the -1 for "not given" changes
    // nothing.
    if (prec > digits.size())
        digits.prepend(String(prec - digits.size(), u'0'));
    return digits;
}

String textOf(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QByteArray:
        // QVariant's own toString would read the bytes as UTF-8.
        return DecodeAnsiText(v.toByteArray());
    case QMetaType::Char:
        return DecodeAnsiText(QByteArray(1, v.value<char>()));
    default:
        return v.toString();
    }
}
}  // namespace

String Format(const String& Fmt, const QVariantList& Args)
{
    FormatState st{Fmt, Args};
    String out;
    out.reserve(Fmt.size() + 16);
    const qsizetype n = Fmt.size();
    qsizetype i = 0;

    // A number or "*" (the next argument, which must be an integer); -1 when neither is there.
    auto readNumber = [&]() -> int {
        if (i < n && Fmt[i] == u'*') {
            ++i;
            const QVariant& a = st.next();
            const ArgKind k = kindOf(a);
            if (k != ArgKind::Signed && k != ArgKind::Unsigned)
                st.fail(false);
            // "%*d" with 5 and 42 gives "   42". A negative width or precision counts as 0.
            return std::max(0, int(a.toLongLong()));
        }
        if (i >= n || Fmt[i] < u'0' || Fmt[i] > u'9')
            return -1;
        qint64 v = 0;
        while (i < n && Fmt[i] >= u'0' && Fmt[i] <= u'9') {
            // Capped at the largest int, so a long row of digits cannot overflow.
            v = std::min<qint64>(v * 10 + (Fmt[i].unicode() - u'0'), 0x7FFFFFFF);
            ++i;
        }
        return int(v);
    };

    while (i < n) {
        const QChar c = Fmt[i];
        if (c != u'%') {
            out += c;
            ++i;
            continue;
        }
        ++i;
        if (i < n && Fmt[i] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        // May be an index or a width; the ":" decides. In "%5d" it is the width, in "%1:5d" the
        // index, and the width is then read separately.
        int number = readNumber();
        if (i < n && Fmt[i] == u':') {
            // Indexes count from 0, and a missing number means 0. Later specifiers go on from
            // here: after "%1:s" a plain "%s" takes argument 2.
            st.argIndex = number < 0 ? 0 : number;
            ++i;
            number = -1;
        }
        bool left = false;
        if (i < n && Fmt[i] == u'-') {
            left = true;
            ++i;
        }
        int width = number >= 0 ? number : readNumber();
        int prec = -1;
        if (i < n && Fmt[i] == u'.') {
            ++i;
            prec = readNumber();
            // A bare "." is precision 0, unlike no precision at all: "%.f" asks for no decimals,
            // "%f" for two.
            if (prec < 0)
                prec = 0;
        }
        if (i >= n)
            st.fail(false);
        const char16_t type = Fmt[i].toUpper().unicode();
        ++i;

        String text;
        switch (type) {
        case u'D':
        case u'U':
        case u'X': {
            const QVariant& a = st.next();
            const ArgKind k = kindOf(a);
            if (k != ArgKind::Signed && k != ArgKind::Unsigned)
                st.fail(false);
            IntValue iv = intValue(a);
            if (type == u'D') {
                // Unsigned negation also works for the smallest 64-bit value, whose magnitude has
                // no signed form. The sign is added after the zeros, so -7 with "%.4d" gives
                // "-0007".
                const quint64 mag = iv.negative ? 0 - iv.bits : iv.bits;
                text = digitsWithPrecision(String::number(mag), prec);
                if (iv.negative)
                    text.prepend(u'-');
            } else {
                // Without the mask an int of -1 would show 16 hexadecimal digits instead of
                // "FFFFFFFF".
                const quint64 u = iv.width == 32 ? (iv.bits & 0xFFFFFFFFull) : iv.bits;
                text = digitsWithPrecision(type == u'U' ? String::number(u) : String::number(u, 16).toUpper(), prec);
            }
            break;
        }
        case u'E':
        case u'F':
        case u'G':
        case u'N':
        case u'M': {
            const QVariant& a = st.next();
            if (kindOf(a) != ArgKind::Float)
                st.fail(false);
            const double v = a.toDouble();
            switch (type) {
            case u'E':
                text = FloatToStrF(v, ffExponent, prec < 0 ? 15 : std::clamp(prec, 1, 18), 3);
                break;
            case u'F':
                text = FloatToStrF(v, ffFixed, 18, prec < 0 ? 2 : std::min(prec, 18));
                break;
            case u'G':
                text = FloatToStrF(v, ffGeneral, prec < 0 ? 15 : std::clamp(prec, 1, 18), 0);
                break;
            // N and M share this branch.
            default:
                text = FloatToStrF(v, ffNumber, 18, prec < 0 ? 2 : std::min(prec, 18));
                break;
            }
            break;
        }
        case u'P': {
            const QVariant& a = st.next();
            if (kindOf(a) != ArgKind::Pointer)
                st.fail(false);
            // Stays 0 for a nullptr argument, which then prints as zeros in full pointer width, 16
            // digits on a 64-bit system.
            quintptr p = 0;
            if (a.typeId() == QMetaType::QObjectStar)
                p = reinterpret_cast<quintptr>(a.value<QObject*>());
            else if (a.typeId() != QMetaType::Nullptr)
                p = reinterpret_cast<quintptr>(*static_cast<void* const*>(a.constData()));
            text = digitsWithPrecision(String::number(qulonglong(p), 16).toUpper(), int(sizeof(void*) * 2));
            break;
        }
        case u'S': {
            const QVariant& a = st.next();
            if (kindOf(a) != ArgKind::Text)
                st.fail(false);
            text = textOf(a);
            // For text the precision is a maximum length: "%.3s" of "abcdef" gives "abc".
            if (prec >= 0 && prec < text.size())
                text.truncate(prec);
            break;
        }
        default:
            st.fail(false);
        }
        // The width is a minimum; longer text is kept whole.
        if (width > text.size()) {
            const String pad(width - text.size(), u' ');
            text = left ? text + pad : pad + text;
        }
        out += text;
    }
    return out;
}
