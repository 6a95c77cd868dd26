#pragma once
// Text routines of the class library: trimming, case, comparison, quoting, replacing.
// "Ansi" routines work on every character; the plain ones (UpperCase, SameText, CompareText...)
// change or fold only the ASCII letters, as the class library's do.
#include "platform/rtl/Types.h"

// Characters up to and including the blank (control characters too) are removed.
String Trim(const String& S);
String TrimLeft(const String& S);
String TrimRight(const String& S);

String UpperCase(const String& S);   // ASCII letters only
String LowerCase(const String& S);   // ASCII letters only
String AnsiUpperCase(const String& S);
String AnsiLowerCase(const String& S);

// < 0, 0, > 0 like the class library; ordinal comparison of UTF-16 code units.
int CompareStr(const String& S1, const String& S2);
int CompareText(const String& S1, const String& S2);   // ASCII letters folded
bool SameText(const String& S1, const String& S2);     // ASCII letters folded
// A hash that agrees with SameText (texts SameText calls equal hash alike), for hashed sets of
// names compared that way.
size_t SameTextHash(const String& S, size_t Seed = 0);
int AnsiCompareStr(const String& S1, const String& S2);
int AnsiCompareText(const String& S1, const String& S2);  // every letter folded
bool AnsiSameText(const String& S1, const String& S2);
// A key that two texts share exactly when AnsiSameText holds for them (each character folded as
// the comparison folds it): for hashing names that compare without regard to case.
String AnsiTextKey(QStringView S);
bool AnsiSameStr(const String& S1, const String& S2);

// 'It''s' style: the quote doubled inside, one quote on each side.
String QuotedStr(const String& S);
String AnsiQuotedStr(const String& S, QChar Quote);
// Reads a quoted text starting at S[Pos] (which must be the quote): doubled quotes become one,
// the text ends at the next single quote (or at the end of S when none follows). Pos is left
// after the closing quote. Returns the empty string when S[Pos] is not the quote.
String AnsiExtractQuotedStr(const String& S, qsizetype& Pos, QChar Quote);
// The unquoted text when S starts with a quoted text; S unchanged when it does not start with the
// quote, or when its quote is not closed and S does not end with the quote.
String AnsiDequotedStr(const String& S, QChar Quote);

enum TReplaceFlag : unsigned { rfReplaceAll = 1u << 0, rfIgnoreCase = 1u << 1 };
using TReplaceFlags = unsigned;
// Replaces the first occurrence (or every one with rfReplaceAll); an empty OldPattern changes nothing.
String StringReplace(const String& S, const String& OldPattern, const String& NewPattern, TReplaceFlags Flags);
