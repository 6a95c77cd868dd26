/*
 * Turns scraped markup into plain text, and plain text into forms that fit HTML or a URL. On the
 * way in, HtmlToText strips tags, decodes references and then cleans out characters that cannot be
 * shown. On the way out, EscapeHtml covers markup, while the two URL functions share one percent
 * encoder and differ in the bytes they keep and in how a blank is written. Nothing is remembered
 * between calls; the shared data are constant tables.
 */
#include "app/core/HtmlText.h"

#include <algorithm>
#include <cstring>

namespace {

struct HtmlEntity {
    const char* name;
    const char* utf8;
};

// The entries must be in ascending strcmp order, because findEntity does a binary search. Names
// carry no leading "&", and a closing ";" counts as part of the name.
const HtmlEntity kHtmlEntities[] = {
#include "app/core/HtmlEntityTable.inc"
};

const HtmlEntity* findEntity(const QByteArray& name)
{
    const auto* end = std::end(kHtmlEntities);
    const auto* it = std::lower_bound(std::begin(kHtmlEntities), end, name,
                                      [](const HtmlEntity& e, const QByteArray& n) { return std::strcmp(e.name, n.constData()) < 0; });
    // lower_bound gives the first entry not less than the name, which may be a different one, so
    // equality is still checked.
    if (it != end && name == it->name)
        return it;
    return nullptr;
}

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isHexDigit(QChar c) { return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
int hexValue(QChar c)
{
    if (isAsciiDigit(c))
        return c.unicode() - u'0';
    // Setting bit 0x20 folds upper case to lower: "F" (0x46) becomes "f" (0x66) and gives 15.
    // Valid only for characters that passed isHexDigit.
    return (c.unicode() | 0x20) - u'a' + 10;
}

// Characters 0x80-0x9F of a numeric reference mean the Windows-1252 character of that byte.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool isDroppedCodePoint(quint32 cp)
{
    if ((cp >= 0x1 && cp <= 0x8) || cp == 0xB || (cp >= 0xE && cp <= 0x1F) || (cp >= 0x7F && cp <= 0x9F))
        return true;
    if (cp >= 0xFDD0 && cp <= 0xFDEF)
        return true;
    // True for the last two code points of every plane, such as 0x1FFFE and 0x1FFFF.
    return (cp & 0xFFFE) == 0xFFFE;
}

void appendCodePoint(String& out, quint32 cp)
{
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        out += QChar(0xFFFD);
    } else if (cp == 0x0D) {
        out += QChar(0x0D);
    } else if (cp >= 0x80 && cp <= 0x9F) {
        // This range has to be handled before isDroppedCodePoint, which also covers it and would
        // swallow the character. "&#150;" is 0x96, so index 22 gives U+2013.
        out += QChar(kCp1252High[cp - 0x80]);
    } else if (isDroppedCodePoint(cp)) {
        // A control character or non-character shows as nothing.
    } else {
        const char32_t c = cp;
        out += String::fromUcs4(&c, 1);
    }
}

// A named reference candidate ends at a blank, tab, LF, FF, "<", "&", "#" or ";" (which it keeps),
// at most 32 characters long.
bool isNameChar(QChar c)
{
    return c != u'\t' && c != u'\n' && c != u'\f' && c != u' ' && c != u'<' && c != u'&' && c != u'#' && c != u';';
}

}  // namespace

// Output is never scanned again, so each call undoes one level of escaping: "&amp;lt;" becomes
// "&lt;", not "<".
String DecodeHtmlEntities(const String& aText)
{
    if (!aText.contains(u'&'))
        return aText;
    const qsizetype n = aText.size();
    String out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        const QChar c = aText[i];
        if (c != u'&' || i + 1 >= n) {
            out += c;
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        if (aText[j] == u'#') {
            ++j;
            const bool hex = j < n && (aText[j] == u'x' || aText[j] == u'X');
            if (hex)
                ++j;
            const qsizetype digitsStart = j;
            quint64 value = 0;
            while (j < n && (hex ? isHexDigit(aText[j]) : isAsciiDigit(aText[j]))) {
                value = value * (hex ? 16 : 10) + quint64(hex ? hexValue(aText[j]) : aText[j].unicode() - u'0');
                // Any value past U+10FFFF means the same; stop growing before the type overflows.
                value = std::min<quint64>(value, 0x110000);
                ++j;
            }
            // Without digits this is no reference: only the "&" is written, and the scan resumes
            // at the "#", so "&#x;" comes out unchanged.
            if (j == digitsStart) {
                out += c;
                ++i;
                continue;
            }
            if (j < n && aText[j] == u';')
                ++j;
            // The cap at 0x110000 keeps the narrowing to 32 bits lossless and still lands in the
            // U+FFFD branch.
            appendCodePoint(out, quint32(value));
            i = j;
            continue;
        }
        while (j < n && j - (i + 1) < 32 && isNameChar(aText[j]))
            ++j;
        if (j < n && aText[j] == u';')
            ++j;
        const String candidate = aText.mid(i + 1, j - (i + 1));
        if (candidate.isEmpty()) {
            out += c;
            ++i;
            continue;
        }
        // Names are ASCII: a candidate with anything else cannot match whole, and a shorter legacy
        // name can only be its ASCII prefix.
        const QByteArray name = candidate.toUtf8();
        if (const HtmlEntity* e = findEntity(name)) {
            out += String::fromUtf8(e->utf8);
            i = j;
            continue;
        }
        bool replaced = false;
        // Tries ever shorter beginnings, longest first, down to two characters. For "&notit;" the
        // lookups "notit" and "noti" fail, "not" matches, and the result is the not sign followed
        // by "it;".
        for (qsizetype len = candidate.size() - 1; len > 1; --len) {
            if (const HtmlEntity* e = findEntity(candidate.left(len).toUtf8())) {
                out += String::fromUtf8(e->utf8);
                out += candidate.mid(len);
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out += c;
            out += candidate;
        }
        // Skipping the whole candidate loses no reference, since a candidate cannot contain "&".
        i = j;
    }
    return out;
}

// Escaping twice shows: "&" becomes "&amp;" and then "&amp;amp;", so apply it once, last.
String EscapeHtml(const String& aText)
{
    String out;
    out.reserve(aText.size() + aText.size() / 8);
    for (const QChar c : aText) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        case u'\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

String StripHtmlTags(const String& aText)
{
    // The same matches as the pattern "<(\S*?)[^>]*>": a "<" and everything up to the next ">".
    const qsizetype open = aText.indexOf(u'<');
    if (open < 0)
        return aText;
    String out = aText.left(open);
    qsizetype i = open;
    while (i < aText.size()) {
        if (aText[i] == u'<') {
            // A second "<" before the ">" belongs to the same tag: "a<b<c>d" gives "ad".
            const qsizetype close = aText.indexOf(u'>', i + 1);
            if (close < 0) {
                out += aText.mid(i);
                break;
            }
            i = close + 1;
        } else {
            out += aText[i];
            ++i;
        }
    }
    return out;
}

// Tags go first so that an escaped "&lt;b&gt;" survives as the text "<b>". ShownText goes last so
// that it also sees characters produced by decoding, such as the line feed of "&#10;".
String HtmlToText(const String& aText) { return ShownText(DecodeHtmlEntities(StripHtmlTags(aText))); }

String ShownText(const String& aText)
{
    String out;
    out.reserve(aText.size());
    const qsizetype n = aText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = aText[i];
        if (c.isHighSurrogate() && i + 1 < n && aText[i + 1].isLowSurrogate()) {
            // Both halves are copied together; the increment keeps the low one from being met
            // alone and dropped.
            out += c;
            out += aText[++i];
        } else if (c.isSurrogate()) {
            continue;
        } else if (c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v') {
            // These are control characters too, so they are caught before the category test would
            // drop them. CR LF yields two blanks.
            out += u' ';
        } else if (c.category() != QChar::Other_Control) {
            out += c;
        }
    }
    return out;
}

namespace {
String percentEncode(const String& aText, bool (*keep)(char), bool blankAsPlus)
{
    static const char kHex[] = "0123456789ABCDEF";
    const QByteArray bytes = aText.toUtf8();
    QByteArray out;
    // A byte grows to three characters at most, so the buffer never has to be enlarged.
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // Unsigned, because a negative char would make the shift below index outside kHex.
        const auto b = static_cast<unsigned char>(ch);
        if (b == ' ' && blankAsPlus) {
            out += '+';
        } else if (b < 0x80 && keep(ch)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return String::fromLatin1(out);
}

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
// strchr finds the terminating zero too, so a zero byte is tested first.
bool keepQuery(char c) { return isAlnum(c) || (c != 0 && std::strchr("!$'()*-._@", c) != nullptr); }
bool keepPath(char c) { return isAlnum(c) || (c != 0 && std::strchr("/-._~", c) != nullptr); }
}  // namespace

// A literal "+" is encoded, so it stays distinct from a blank: "a b+c" becomes "a+b%2Bc".
String URLEncodeUtf8(const String& aText) { return percentEncode(aText, keepQuery, true); }

// Blanks become "%20" here. "%" is encoded as well, so a path that is already encoded would change
// again.
String URLEncodePath(const String& aPath) { return percentEncode(aPath, keepPath, false); }
