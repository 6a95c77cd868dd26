#include "platform/rtl/TextEncoding.h"
#include <cstdint>
#include <cstring>

namespace {
// Windows-1252 0x80..0x9F; the undefined positions keep their C1 code point, as the system's own
// conversion does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QChar cp1252Char(unsigned char b)
{
    if (b >= 0x80 && b < 0xA0)
        return QChar(kCp1252High[b - 0x80]);
    return QChar(b);
}

// Length of the well-formed UTF-8 sequence at p (1..4), or 0 when the bytes there are not one.
int utf8SequenceLength(const unsigned char* p, qsizetype left, char32_t* cp)
{
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    int len;
    char32_t value;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        value = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        value = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        value = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (left < len)
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (p[i] & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *cp = value;
    return len;
}

String decodeUtf16(const QByteArray& bytes, qsizetype from, bool bigEndian)
{
    const qsizetype units = (bytes.size() - from) / 2;
    String out;
    out.resize(units);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + from;
    for (qsizetype i = 0; i < units; ++i) {
        const unsigned a = p[2 * i], b = p[2 * i + 1];
        out[i] = QChar(char16_t(bigEndian ? (a << 8 | b) : (b << 8 | a)));
    }
    return out;
}
}  // namespace

String DecodeAnsiText(const QByteArray& bytes)
{
    // Every byte gives at most one UTF-16 unit (a 4-byte sequence gives two), so the result is
    // written into a buffer of the input's length and cut to what was written.
    const qsizetype n = bytes.size();
    String out(n, Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    char16_t* const begin = o;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    qsizetype i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            // A run of ASCII, found eight bytes at a time and widened by a loop the compiler
            // turns into vector code.
            qsizetype end = i + 1;
            std::uint64_t word = 0;
            while (end + 8 <= n && (std::memcpy(&word, p + end, 8), (word & 0x8080808080808080ull) == 0))
                end += 8;
            while (end < n && p[end] < 0x80)
                ++end;
            for (qsizetype k = i; k < end; ++k)
                *o++ = p[k];
            i = end;
            continue;
        }
        char32_t cp = 0;
        const int len = utf8SequenceLength(p + i, n - i, &cp);
        if (len == 0) {
            *o++ = cp1252Char(p[i]).unicode();
            ++i;
            continue;
        }
        if (cp < 0x10000) {
            *o++ = char16_t(cp);
        } else {
            const char32_t v = cp - 0x10000;
            *o++ = char16_t(0xD800 + (v >> 10));
            *o++ = char16_t(0xDC00 + (v & 0x3FF));
        }
        i += len;
    }
    out.truncate(o - begin);
    return out;
}

String DecodeTextFile(const QByteArray& bytes, TTextEncoding* found)
{
    TTextEncoding enc = TTextEncoding::Ansi;
    String text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        enc = TTextEncoding::Utf8;
        // A file marked UTF-8 may still hold a stray single byte; it is read the same tolerant way.
        text = DecodeAnsiText(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE")) {
        enc = TTextEncoding::Utf16LE;
        text = decodeUtf16(bytes, 2, false);
    } else if (bytes.startsWith("\xFE\xFF")) {
        enc = TTextEncoding::Utf16BE;
        text = decodeUtf16(bytes, 2, true);
    } else {
        text = DecodeAnsiText(bytes);
    }
    if (found)
        *found = enc;
    return text;
}

QByteArray EncodeAnsiText(const String& text) { return text.toUtf8(); }

String DecodeWindows1252(const QByteArray& bytes)
{
    String out;
    out.resize(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = cp1252Char(static_cast<unsigned char>(bytes[i]));
    return out;
}

bool IsValidUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        char32_t cp = 0;
        const int len = utf8SequenceLength(p + i, n - i, &cp);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}
