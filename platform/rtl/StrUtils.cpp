/*
 * Trims, folds, compares, quotes and replaces text, returning new strings and leaving the input as
 * it was. The plain routines share one ASCII folding helper, which keeps comparison and hash in
 * agreement, while the Ansi ones leave case to Qt. Quoting and unquoting mirror each other, and
 * the extracting routine moves the caller's position so that several values can be read in turn.
 */
#include "platform/rtl/StrUtils.h"

#include <cstdint>

namespace {
// Wider blanks such as the no-break space U+00A0 lie above this bound and are not trimmed.
inline bool isBlankOrControl(QChar c) { return c.unicode() <= 0x20; }

inline char16_t asciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }
inline char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

inline int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }
}  // namespace

String Trim(const String& S)
{
    qsizetype b = 0, e = S.size();
    while (b < e && isBlankOrControl(S[b]))
        ++b;
    while (e > b && isBlankOrControl(S[e - 1]))
        --e;
    return S.mid(b, e - b);
}

String TrimLeft(const String& S)
{
    qsizetype b = 0;
    while (b < S.size() && isBlankOrControl(S[b]))
        ++b;
    return S.mid(b);
}

String TrimRight(const String& S)
{
    qsizetype e = S.size();
    while (e > 0 && isBlankOrControl(S[e - 1]))
        --e;
    return S.left(e);
}

String UpperCase(const String& S)
{
    String r = S;
    for (QChar& c : r)
        c = QChar(asciiUpper(c.unicode()));
    return r;
}

String LowerCase(const String& S)
{
    String r = S;
    for (QChar& c : r)
        c = QChar(asciiLower(c.unicode()));
    return r;
}

String AnsiUpperCase(const String& S) { return S.toUpper(); }
String AnsiLowerCase(const String& S) { return S.toLower(); }

int CompareStr(const String& S1, const String& S2) { return sign(S1.compare(S2, Qt::CaseSensitive)); }

// Folding goes to upper case, which decides the order against the signs between "Z" and "a": "a"
// counts as 0x41 and sorts before "_" (0x5F). When one text begins with the other, the shorter
// sorts first.
int CompareText(const String& S1, const String& S2)
{
    const qsizetype n = std::min(S1.size(), S2.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t a = asciiUpper(S1[i].unicode()), b = asciiUpper(S2[i].unicode());
        if (a != b)
            return a < b ? -1 : 1;
    }
    return S1.size() == S2.size() ? 0 : (S1.size() < S2.size() ? -1 : 1);
}

// Folding keeps the length, so texts of unequal length can be rejected without a scan.
bool SameText(const String& S1, const String& S2) { return S1.size() == S2.size() && CompareText(S1, S2) == 0; }

size_t SameTextHash(const String& S, size_t Seed)
{
    // FNV-1a over the folded units, then mixed so that the low bits a table uses depend on all of
    // them.
    std::uint64_t h = 0xcbf29ce484222325ull ^ Seed;
    // The fold must stay the one CompareText uses, or equal names would land in different places
    // of a hashed set.
    for (const QChar c : S)
        h = (h ^ asciiUpper(c.unicode())) * 0x100000001b3ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return size_t(h);
}
int AnsiCompareStr(const String& S1, const String& S2) { return sign(S1.compare(S2, Qt::CaseSensitive)); }
int AnsiCompareText(const String& S1, const String& S2) { return sign(S1.compare(S2, Qt::CaseInsensitive)); }
bool AnsiSameText(const String& S1, const String& S2) { return S1.compare(S2, Qt::CaseInsensitive) == 0; }
bool AnsiSameStr(const String& S1, const String& S2) { return S1 == S2; }

String AnsiTextKey(QStringView S)
{
    String key;
    key.reserve(S.size());
    for (qsizetype i = 0; i < S.size(); ++i) {
        char32_t c = S[i].unicode();
        // A surrogate pair is one character; a lone surrogate stays itself.
        if (QChar::isHighSurrogate(c) && i + 1 < S.size() && S[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(S[i].unicode(), S[i + 1].unicode());
            ++i;
        }
        key.append(QChar::fromUcs4(QChar::toCaseFolded(c)));
    }
    return key;
}

String QuotedStr(const String& S) { return AnsiQuotedStr(S, u'\''); }

String AnsiQuotedStr(const String& S, QChar Quote)
{
    String r;
    r.reserve(S.size() + 2);
    r += Quote;
    for (QChar c : S) {
        r += c;
        if (c == Quote)
            r += c;
    }
    r += Quote;
    return r;
}

// For 'It''s'x with Pos 0, the run "It" ends at the doubled quote at 3, one quote is added, and
// the run "s" ends at 6; the result is It's and Pos becomes 7.
String AnsiExtractQuotedStr(const String& S, qsizetype& Pos, QChar Quote)
{
    if (Pos >= S.size() || S[Pos] != Quote)
        return String();
    // The runs between quotes are taken whole: one copy for a value without doubled quotes.
    const QStringView all(S);
    String r;
    qsizetype i = Pos + 1;
    while (i < all.size()) {
        const qsizetype q = all.indexOf(Quote, i);
        if (q < 0)
            break;
        r += all.mid(i, q - i);
        if (q + 1 < all.size() && all[q + 1] == Quote) {
            r += Quote;
            i = q + 2;
            continue;
        }
        Pos = q + 1;  // past the closing quote
        return r;
    }
    // No closing quote: the rest of the text is the value.
    r += all.mid(i);
    Pos = all.size();
    return r;
}

String AnsiDequotedStr(const String& S, QChar Quote)
{
    qsizetype pos = 0;
    const String r = AnsiExtractQuotedStr(S, pos, Quote);
    // Reaching the end may mean that the closing quote is absent, so both ends are checked: 'a
    // comes back unchanged, while 'a' gives a. In 'a'b the reading stops before the end and gives
    // a.
    if ((r.isEmpty() || pos >= S.size()) && !S.isEmpty() && (S.front() != Quote || S.back() != Quote))
        return S;
    return r;
}

String StringReplace(const String& S, const String& OldPattern, const String& NewPattern, TReplaceFlags Flags)
{
    if (OldPattern.isEmpty())
        return S;
    const Qt::CaseSensitivity cs = (Flags & rfIgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    String r;
    qsizetype from = 0;
    for (;;) {
        // The search runs over S, not over the result, so inserted text is not matched again and
        // matches do not overlap: "aa" to "b" in "aaa" gives "ba".
        const qsizetype at = S.indexOf(OldPattern, from, cs);
        if (at < 0)
            break;
        r += QStringView(S).mid(from, at - from);
        r += NewPattern;
        from = at + OldPattern.size();
        if (!(Flags & rfReplaceAll))
            break;
    }
    r += QStringView(S).mid(from);
    return r;
}
