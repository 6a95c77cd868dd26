/*
 * Searches a subject held in two forms, the caller's UTF-16 string and the UTF-8 copy that PCRE2
 * reads. Changing the pattern, options or limits drops the compiled code, and the next search
 * compiles again on demand. A successful search records the byte offsets of its groups; the group
 * accessors slice the UTF-8 copy by them or convert them to UTF-16 positions. Replacing splices
 * both forms alike and rewrites the recorded offsets, so the next search starts behind the new
 * text. Continuing a search needs a successful match before it.
 */
#include "platform/rtl/PerlRegEx.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>

// Owns the PCRE2 objects built for one pattern. A non-null code is what counts as compiled, so
// reset() is enough to make the next Match or MatchAgain compile again.
struct TPerlRegEx::Pcre {
    pcre2_code* code = nullptr;
    pcre2_match_data* matchData = nullptr;
    pcre2_match_context* matchContext = nullptr;
    pcre2_jit_stack* jitStack = nullptr;

    void reset()
    {
        if (matchData)
            pcre2_match_data_free(matchData);
        if (matchContext)
            pcre2_match_context_free(matchContext);
        if (jitStack)
            pcre2_jit_stack_free(jitStack);
        if (code)
            pcre2_code_free(code);
        // The pointers must go back to null: reset() runs again from Compile and the destructor,
        // and would otherwise free them twice.
        code = nullptr;
        matchData = nullptr;
        matchContext = nullptr;
        jitStack = nullptr;
    }
    ~Pcre() { reset(); }
};

namespace {
const char* const kCompilePrefix = "TPerlRegEx.Compile() - ";

String pcreMessage(int errorCode)
{
    PCRE2_UCHAR buffer[256];
    int n = pcre2_get_error_message(errorCode, buffer, sizeof buffer);
    return n < 0 ? String::number(errorCode) : String::fromUtf8(reinterpret_cast<const char*>(buffer), n);
}

uint32_t compileFlags(TPerlRegExOptions o)
{
    uint32_t f = PCRE2_UTF;
    if (o & preCaseLess) f |= PCRE2_CASELESS;
    if (o & preMultiLine) f |= PCRE2_MULTILINE;
    if (o & preSingleLine) f |= PCRE2_DOTALL;
    if (o & preExtended) f |= PCRE2_EXTENDED;
    if (o & preAnchored) f |= PCRE2_ANCHORED;
    if (o & preUnGreedy) f |= PCRE2_UNGREEDY;
    if (o & preNoAutoCapture) f |= PCRE2_NO_AUTO_CAPTURE;
    return f;
}

uint32_t stateFlags(TPerlRegExStates s)
{
    uint32_t f = 0;
    if (s & preNotBOL) f |= PCRE2_NOTBOL;
    if (s & preNotEOL) f |= PCRE2_NOTEOL;
    if (s & preNotEmpty) f |= PCRE2_NOTEMPTY;
    return f;
}
}  // namespace

TPerlRegEx::TPerlRegEx() : FPcre(std::make_unique<Pcre>()) {}

TPerlRegEx::~TPerlRegEx() = default;

bool TPerlRegEx::Compiled() const { return FPcre->code != nullptr; }

void TPerlRegEx::SetRegEx(const String& value)
{
    if (value == FRegEx && Compiled())
        return;
    FRegEx = value;
    FPcre->reset();
    FFoundMatch = false;
}

void TPerlRegEx::SetMatchLimits(uint32_t aMatchLimit, uint32_t aDepthLimit)
{
    if (aMatchLimit == FMatchLimit && aDepthLimit == FDepthLimit)
        return;
    FMatchLimit = aMatchLimit;
    FDepthLimit = aDepthLimit;
    FPcre->reset();
    FFoundMatch = false;
}

void TPerlRegEx::SetOptions(TPerlRegExOptions value)
{
    if (value == FOptions)
        return;
    FOptions = value;
    FPcre->reset();
    FFoundMatch = false;
}

void TPerlRegEx::SetSubject(const String& value)
{
    FSubject = value;
    // QString::toUtf8 always yields valid UTF-8 (lone surrogates become U+FFFD), which is why the
    // matcher may skip PCRE2's per-call validity scan of the whole subject.
    FSubjectUtf8 = value.toUtf8();
    // These values describe the old text, and its byte offsets would point into the wrong string.
    // The compiled pattern stays, so one pattern can run over many subjects.
    FFoundMatch = false;
    FGroupCount = 0;
    FByteOffsets.clear();
    FCacheByte = FCacheUtf16 = 0;
}

void TPerlRegEx::Compile()
{
    // Dropping the old code first means that a pattern that fails to compile leaves the object
    // uncompiled, not matching with its predecessor.
    FPcre->reset();
    FFoundMatch = false;
    if (FRegEx.isEmpty())
        throw ERegularExpressionError(String::fromLatin1(kCompilePrefix) +
                                      "Please specify a regular expression in RegEx first");
    const QByteArray pattern = FRegEx.toUtf8();
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.constData()), pattern.size(),
                                     compileFlags(FOptions), &errorCode, &errorOffset, nullptr);
    if (!code)
        throw ERegularExpressionError(String::fromLatin1(kCompilePrefix) +
                                      QStringLiteral("Error in regex at offset %1: %2")
                                          .arg(qulonglong(errorOffset))
                                          .arg(pcreMessage(errorCode)));
    FPcre->code = code;
    // Without JIT support (or when it fails for this pattern) PCRE2 falls back to its interpreter.
    if (pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0) {
        FPcre->matchContext = pcre2_match_context_create(nullptr);
        // Scraped pages can be large; the default 32 KiB JIT stack is too small for patterns such as
        // "(.*)" over them.
        FPcre->jitStack = pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, nullptr);
        if (FPcre->matchContext && FPcre->jitStack)
            pcre2_jit_stack_assign(FPcre->matchContext, nullptr, FPcre->jitStack);
    }
    // Limits travel in the match context, which so far exists only if JIT compilation succeeded.
    // They are set once here, which is why changing them drops the compiled code.
    if ((FMatchLimit || FDepthLimit) && !FPcre->matchContext)
        FPcre->matchContext = pcre2_match_context_create(nullptr);
    if (FPcre->matchContext) {
        if (FMatchLimit)
            pcre2_set_match_limit(FPcre->matchContext, FMatchLimit);
        if (FDepthLimit)
            pcre2_set_depth_limit(FPcre->matchContext, FDepthLimit);
    }
    FPcre->matchData = pcre2_match_data_create_from_pattern(code, nullptr);
}

// Searches from a byte offset but passes the whole subject, so lookbehind and "^" still see the
// text before it. The offset must lie on a character boundary, because PCRE2's UTF check is
// switched off. No match returns false; other errors, such as an exceeded limit, raise.
bool TPerlRegEx::matchAt(qsizetype byteOffset, unsigned extraFlags)
{
    int rc = pcre2_match(FPcre->code, reinterpret_cast<PCRE2_SPTR>(FSubjectUtf8.constData()),
                         FSubjectUtf8.size(), PCRE2_SIZE(byteOffset),
                         extraFlags | stateFlags(FState) | PCRE2_NO_UTF_CHECK, FPcre->matchData,
                         FPcre->matchContext);
    if (rc == PCRE2_ERROR_NOMATCH) {
        FFoundMatch = false;
        FGroupCount = 0;
        return false;
    }
    if (rc < 0) {
        FFoundMatch = false;
        FGroupCount = 0;
        throw ERegularExpressionError(QStringLiteral("TPerlRegEx.Match() - ") + pcreMessage(rc));
    }
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(FPcre->matchData);
    const uint32_t pairs = pcre2_get_ovector_count(FPcre->matchData);
    // All pairs start at -1 because PCRE2 reports only up to the highest group that took part. For
    // "(a)|(b)" on "a", rc is 2 and group 2 keeps -1; on "b", rc is 3, group 1 is unset and the
    // group count becomes 2.
    FByteOffsets.assign(size_t(pairs) * 2, -1);
    for (int i = 0; i < rc && uint32_t(i) < pairs; ++i) {
        if (ov[2 * i] == PCRE2_UNSET)
            continue;
        FByteOffsets[2 * i] = qsizetype(ov[2 * i]);
        FByteOffsets[2 * i + 1] = qsizetype(ov[2 * i + 1]);
    }
    FGroupCount = rc - 1;
    FFoundMatch = true;
    FLastEmpty = FByteOffsets[0] == FByteOffsets[1];
    return true;
}

bool TPerlRegEx::Match()
{
    if (!Compiled())
        Compile();
    return matchAt(0, 0);
}

// Continues from the end of the recorded match. With "x*" on "ab", the empty match at 0 is
// followed by an anchored non-empty try at 0, which fails, then by a search from 1; after the
// empty match at 2 the end is reached and the result is false.
bool TPerlRegEx::MatchAgain()
{
    if (!Compiled())
        Compile();
    if (!FFoundMatch)
        return false;
    const qsizetype start = FByteOffsets[0];
    qsizetype end = FByteOffsets[1];
    const qsizetype length = FSubjectUtf8.size();
    // "\K" can end a match before it starts; never search backwards.
    if (end < start)
        end = start;
    if (FLastEmpty) {
        // After an empty match, first look for a non-empty one at the same place, then move on by one
        // whole UTF-8 character, so the loop always progresses.
        if (end >= length) {
            FFoundMatch = false;
            FGroupCount = 0;
            return false;
        }
        if (matchAt(end, PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED))
            return true;
        ++end;
        while (end < length && (uchar(FSubjectUtf8.at(end)) & 0xC0) == 0x80)
            ++end;
    }
    return matchAt(end, 0);
}

bool TPerlRegEx::groupValid(int Index) const
{
    // The range tests come first, so the vector is indexed only within its bounds; a start of -1
    // marks a group that did not take part.
    return FFoundMatch && Index >= 0 && Index <= MAX_SUBEXPRESSIONS &&
           size_t(2 * Index + 1) < FByteOffsets.size() && FByteOffsets[2 * Index] >= 0;
}

// Counts UTF-16 units up to a byte offset by looking at lead bytes only. In "aé😀" (1, 2 and 4
// bytes) offset 3 gives 2 and offset 7 gives 4. The count resumes from the cached position; an
// earlier offset restarts it at 0.
qsizetype TPerlRegEx::utf16At(qsizetype byteOffset) const
{
    if (byteOffset < FCacheByte)
        FCacheByte = FCacheUtf16 = 0;
    const auto* data = reinterpret_cast<const uchar*>(FSubjectUtf8.constData());
    qsizetype units = FCacheUtf16;
    for (qsizetype i = FCacheByte; i < byteOffset; ++i) {
        const uchar b = data[i];
        if ((b & 0xC0) != 0x80)
            units += b >= 0xF0 ? 2 : 1;  // a four-byte sequence is a surrogate pair in UTF-16
    }
    FCacheByte = byteOffset;
    FCacheUtf16 = units;
    return units;
}

String TPerlRegEx::Groups(int Index) const
{
    if (!groupValid(Index))
        return String();
    const qsizetype s = FByteOffsets[2 * Index];
    const qsizetype e = FByteOffsets[2 * Index + 1];
    return e > s ? String::fromUtf8(FSubjectUtf8.constData() + s, e - s) : String();
}

int TPerlRegEx::GroupOffsets(int Index) const
{
    if (!groupValid(Index))
        return -1;
    return int(utf16At(FByteOffsets[2 * Index]));
}

int TPerlRegEx::GroupLengths(int Index) const
{
    if (!groupValid(Index))
        return 0;
    const qsizetype s = FByteOffsets[2 * Index];
    const qsizetype e = FByteOffsets[2 * Index + 1];
    if (e <= s)
        return 0;
    const qsizetype start = utf16At(s);
    return int(utf16At(e) - start);
}

int TPerlRegEx::NamedGroup(const String& Name) const
{
    if (!Compiled())
        return -1;
    const QByteArray name = Name.toUtf8();
    int n = pcre2_substring_number_from_name(FPcre->code, reinterpret_cast<PCRE2_SPTR>(name.constData()));
    return n < 0 ? -1 : n;
}

// Scans left to right and takes a single digit after "\" or "$": "$12" is group 1 followed by "2",
// while "${12}" is group 12. An escape that fits no form, such as "${x}" or a final "$", is copied
// as it stands.
String TPerlRegEx::ComputeReplacement() const
{
    String out;
    const String& r = FReplacement;
    out.reserve(r.size());
    for (qsizetype i = 0; i < r.size(); ++i) {
        const QChar c = r.at(i);
        const bool escape = c == u'\\' || c == u'$';
        if (escape && i + 1 < r.size()) {
            const QChar n = r.at(i + 1);
            if (n == c) {
                out += c;
                ++i;
                continue;
            }
            if (n.isDigit() && n.unicode() < 128) {
                out += Groups(n.unicode() - '0');
                ++i;
                continue;
            }
            if (c == u'$' && n == u'{') {
                const qsizetype close = r.indexOf(u'}', i + 2);
                bool ok = false;
                const int group = close > 0 ? r.mid(i + 2, close - i - 2).toInt(&ok) : -1;
                if (ok) {
                    out += Groups(group);
                    i = close;
                    continue;
                }
            }
        }
        out += c;
    }
    return out;
}

String TPerlRegEx::Replace()
{
    if (!FFoundMatch)
        return String();
    // The text and both UTF-16 positions must be worked out before the splice, since they read the
    // old UTF-8 bytes and group offsets. Replacing "X" in "aXb" by "yy" turns the recorded pair 1,
    // 2 into 1, 3, where the next search begins.
    const String text = ComputeReplacement();
    const qsizetype byteStart = FByteOffsets[0];
    const qsizetype byteEnd = std::max(FByteOffsets[1], byteStart);
    const qsizetype utf16Start = utf16At(byteStart);
    const qsizetype utf16End = utf16At(byteEnd);
    const QByteArray bytes = text.toUtf8();
    FSubjectUtf8.replace(byteStart, byteEnd - byteStart, bytes);
    FSubject.replace(utf16Start, utf16End - utf16Start, text);
    FCacheByte = FCacheUtf16 = 0;
    // Continue behind the inserted text; the groups of the replaced match are gone.
    FByteOffsets.assign(2, -1);
    FByteOffsets[0] = byteStart;
    FByteOffsets[1] = byteStart + bytes.size();
    FGroupCount = 0;
    return text;
}

// Each replacement is built from its own match. Inserted text is not searched again, so replacing
// "a" by "aa" ends. An exception from a later match leaves the earlier replacements in Subject.
bool TPerlRegEx::ReplaceAll()
{
    if (!Match())
        return false;
    do {
        Replace();
    } while (MatchAgain());
    return true;
}
