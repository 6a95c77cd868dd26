#pragma once
// TPerlRegEx: the object wrapper over PCRE2 that the scrapers and the stream resolver use.
// Patterns and subjects are QStrings handed to PCRE2 as UTF-8 (8-bit library, UTF mode); offsets and
// lengths reported back are 0-based QString (UTF-16) positions, so they index the String given as
// Subject. A pattern is compiled once (JIT when the library has it) and its match data is reused by
// every Match/MatchAgain.
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Types.h"
#include <QByteArray>
#include <cstdint>
#include <memory>
#include <vector>

// Raised by Compile (and by Match, which compiles on demand) for an empty or broken pattern.
class ERegularExpressionError : public Exception { using Exception::Exception; };

enum TPerlRegExOption : unsigned {
    preCaseLess = 1u << 0,       // letters match without regard to case
    preMultiLine = 1u << 1,      // ^ and $ also match at line breaks
    preSingleLine = 1u << 2,     // the dot also matches line breaks
    preExtended = 1u << 3,       // blanks and # comments in the pattern are ignored
    preAnchored = 1u << 4,       // a match must start at the search position
    preUnGreedy = 1u << 5,       // quantifiers are lazy unless followed by "?"
    preNoAutoCapture = 1u << 6,  // plain ( ) do not capture; named groups still do
};
using TPerlRegExOptions = unsigned;

enum TPerlRegExState : unsigned {
    preNotBOL = 1u << 0,    // the subject's start is not the start of a line
    preNotEOL = 1u << 1,    // the subject's end is not the end of a line
    preNotEmpty = 1u << 2,  // an empty string is not a match
};
using TPerlRegExStates = unsigned;

class TPerlRegEx {
public:
    // Highest group number that Groups() and friends accept.
    static constexpr int MAX_SUBEXPRESSIONS = 99;

    TPerlRegEx();
    ~TPerlRegEx();
    TPerlRegEx(const TPerlRegEx&) = delete;
    TPerlRegEx& operator=(const TPerlRegEx&) = delete;

    String RegEx() const { return FRegEx; }
    void SetRegEx(const String& value);          // forgets the compiled pattern
    TPerlRegExOptions Options() const { return FOptions; }
    void SetOptions(TPerlRegExOptions value);    // forgets the compiled pattern
    TPerlRegExStates State() const { return FState; }
    void SetState(TPerlRegExStates value) { FState = value; }

    String Subject() const { return FSubject; }
    void SetSubject(const String& value);        // matching restarts at the beginning
    String Replacement() const { return FReplacement; }
    void SetReplacement(const String& value) { FReplacement = value; }

    // PCRE2's limits for one match (0: the library's defaults); a match past them raises
    // ERegularExpressionError. The depth limit binds the interpreter only, the match limit both it
    // and the JIT code. Forgets the compiled pattern.
    void SetMatchLimits(uint32_t aMatchLimit, uint32_t aDepthLimit);

    bool Compiled() const;
    // Compiles RegEx with Options. Errors: "TPerlRegEx.Compile() - Please specify a regular expression
    // in RegEx first" for an empty pattern, "TPerlRegEx.Compile() - Error in regex at offset %d: %s"
    // (byte offset in the UTF-8 pattern, PCRE2's message) for a broken one.
    void Compile();
    // JIT compilation happens in Compile already; kept for callers that ask for it explicitly.
    void Study() {}

    // First match in Subject from its beginning (compiles when needed).
    bool Match();
    // Next match after the previous one; an empty match never repeats at the same position.
    bool MatchAgain();

    bool FoundMatch() const { return FFoundMatch; }
    String MatchedText() const { return Groups(0); }
    int MatchedOffset() const { return GroupOffsets(0); }
    int MatchedLength() const { return GroupLengths(0); }

    // Number of the highest group that took part in the last match (0: only the whole match).
    int GroupCount() const { return FGroupCount; }
    // Text of group Index of the last match; empty for a group that did not take part.
    String Groups(int Index) const;
    // UTF-16 offset (0-based, in Subject) and length of group Index; -1 and 0 when it did not take part.
    int GroupOffsets(int Index) const;
    int GroupLengths(int Index) const;
    // Group number of a named group, -1 when there is none of that name.
    int NamedGroup(const String& Name) const;

    // Replacement with its group references filled in from the last match: "\0".."\9", "$0".."$9" and
    // "${n}" stand for group n; "\\" and "$$" for a single backslash / dollar sign.
    String ComputeReplacement() const;
    // Replaces the last match in Subject by ComputeReplacement(); MatchAgain continues after the
    // inserted text. Returns the inserted text.
    String Replace();
    // Replaces every match from the beginning of Subject; true when at least one was replaced.
    bool ReplaceAll();

private:
    bool matchAt(qsizetype byteOffset, unsigned extraFlags);
    qsizetype utf16At(qsizetype byteOffset) const;
    bool groupValid(int Index) const;

    String FRegEx;
    String FSubject;
    String FReplacement;
    QByteArray FSubjectUtf8;
    TPerlRegExOptions FOptions = 0;
    TPerlRegExStates FState = 0;
    uint32_t FMatchLimit = 0;
    uint32_t FDepthLimit = 0;
    bool FFoundMatch = false;
    bool FLastEmpty = false;  // the last match (before any Replace) was empty
    int FGroupCount = 0;
    struct Pcre;  // compiled code, reusable match data, match context and JIT stack
    std::unique_ptr<Pcre> FPcre;
    // Byte offsets of the last match's groups (start, end pairs; -1 when unset).
    std::vector<qsizetype> FByteOffsets;
    // The last byte-to-UTF-16 conversion, so walking forward through the subject stays linear.
    mutable qsizetype FCacheByte = 0;
    mutable qsizetype FCacheUtf16 = 0;
};
