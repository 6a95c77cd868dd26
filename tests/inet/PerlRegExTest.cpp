/*
 * Exercises TPerlRegEx through its working cycle: options, pattern and subject are set, Match()
 * finds the first hit, MatchAgain() the following ones, and the getters describe the current hit.
 * A table covers the matching rules, and separate tests cover compile errors, groups, reuse of one
 * object, replacing and a large subject. Match positions are expected in UTF-16 units, so that
 * they index the QString subject directly, although the literals here are UTF-8.
 */
#include "platform/rtl/PerlRegEx.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {
struct MatchCase {
    const char* name;
    const char* pattern;
    TPerlRegExOptions options;
    const char* subject;
    // Every match in order: group 1 when the pattern has one, else the whole match; "|" separated.
    const char* matches;
    // It also tells no match from one empty match, since both give an empty text in matches.
    int firstOffset;   // UTF-16 offset of the first match, -1 when none
    int firstLength;
};

// Keeps the listed test names free of the case's bytes (addresses differ from build to build).
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class PerlRegExTable : public ::testing::TestWithParam<MatchCase> {};

TEST_P(PerlRegExTable, FindsEveryMatchWithUtf16Positions)
{
    const MatchCase& c = GetParam();
    TPerlRegEx re;
    re.SetRegEx(QString::fromUtf8(c.pattern));
    re.SetOptions(c.options);
    re.SetSubject(QString::fromUtf8(c.subject));
    QStringList found;
    if (re.Match()) {
        EXPECT_EQ(re.MatchedOffset(), c.firstOffset);
        EXPECT_EQ(re.MatchedLength(), c.firstLength);
        // Offset and length must cut the matched text out of the subject, which fails if they
        // count UTF-8 bytes and a wider character comes earlier.
        EXPECT_EQ(re.Subject().mid(re.MatchedOffset(), re.MatchedLength()), re.MatchedText());
        do {
            // The limit of 100 ends the loop if a pattern that matches the empty text never moves
            // on, so such a fault shows as a failed comparison instead of a hang.
            found << (re.GroupCount() >= 1 ? re.Groups(1) : re.MatchedText());
        } while (re.MatchAgain() && found.size() < 100);
    } else {
        EXPECT_EQ(c.firstOffset, -1);
    }
    EXPECT_EQ(found.join(u'|'), QString::fromUtf8(c.matches));
}

// In the first row the units are ä 0, a 1, 😀 2 and 3, b 4, ü 5, so the first match starts at 4 and
// has length 2. In empty_matches_progress x* matches the empty text at 0, 1 and 2, and three empty
// strings joined by "|" give "||".
INSTANTIATE_TEST_SUITE_P(
    Table, PerlRegExTable,
    ::testing::Values(
        // Offsets count UTF-16 units: "ä" is 2 UTF-8 bytes but 1 unit, "😀" 4 bytes but 2 units.
        MatchCase{"utf8_offsets", "b(.)", 0, "äa😀bü b€", "ü|€", 4, 2},
        MatchCase{"greedy_default", "<b>(.*)</b>", 0, "<b>1</b><b>2</b>", "1</b><b>2", 0, 16},
        MatchCase{"ungreedy", "<b>(.*)</b>", preUnGreedy, "<b>1</b><b>2</b>", "1|2", 0, 8},
        MatchCase{"ungreedy_inverts_lazy", "<b>(.*?)</b>", preUnGreedy, "<b>1</b><b>2</b>", "1</b><b>2", 0, 16},
        MatchCase{"dot_stops_at_newline", "a(.*)z", 0, "a1\n2z", "", -1, 0},
        MatchCase{"single_line_dot_all", "a(.*)z", preSingleLine, "a1\n2z", "1\n2", 0, 5},
        MatchCase{"entries", "<li>(.*)</li>", preSingleLine | preUnGreedy, "<li>a\nb</li> <li>ç</li>", "a\nb|ç", 0, 12},
        MatchCase{"case_sensitive", "ÄB", 0, "äb ÄB", "ÄB", 3, 2},
        MatchCase{"caseless_unicode", "äb", preCaseLess, "ÄB äb", "ÄB|äb", 0, 2},
        MatchCase{"multi_line", "^(\\w+)$", preMultiLine, "one\ntwo", "one|two", 0, 3},
        MatchCase{"extended", "a b # comment", preExtended, "xab", "ab", 1, 2},
        MatchCase{"empty_matches_progress", "x*", 0, "aé", "||", 0, 0},
        MatchCase{"no_match", "zzz", 0, "abc", "", -1, 0}));

TEST(PerlRegEx, CompileErrorsCarryTheFixedPrefix)
{
    struct Case {
        const char* pattern;
        const char* start;
    };
    // Unlike match positions, the offset in the message counts UTF-8 bytes: in "ä[" the ä takes
    // two and the bracket one, which gives 3, where UTF-16 units would give 2.
    for (const Case& c : {Case{"", "TPerlRegEx.Compile() - Please specify a regular expression in RegEx first"},
                          Case{"a(b", "TPerlRegEx.Compile() - Error in regex at offset 3: "},
                          Case{"ä[", "TPerlRegEx.Compile() - Error in regex at offset 3: "}}) {
        TPerlRegEx re;
        re.SetRegEx(QString::fromUtf8(c.pattern));
        re.SetSubject(QStringLiteral("abc"));
        try {
            // The setters stand outside the try block because the pattern is expected to be
            // compiled, and its error thrown, only by Match().
            re.Match();
            ADD_FAILURE() << "no error for " << c.pattern;
        } catch (const ERegularExpressionError& e) {
            EXPECT_TRUE(e.Message().startsWith(QString::fromUtf8(c.start))) << e.Message().toStdString();
            EXPECT_GT(e.Message().size(), QString::fromUtf8(c.start).size() - 2);
        }
        EXPECT_FALSE(re.Compiled());
    }
}

// On "xb" the second alternative matches "b" at offset 1. Group 1 was passed over and reports
// offset -1, and GroupCount() is 2 although the pattern has three groups, because it ends at the
// last group that took part. Asking for group 3 or for the nonexistent group 42 gives an empty
// string, not an error.
TEST(PerlRegEx, GroupsThatDidNotTakePartAreEmpty)
{
    TPerlRegEx re;
    re.SetRegEx(QStringLiteral("(a)|(b)(c)?"));
    re.SetSubject(QStringLiteral("xb"));
    ASSERT_TRUE(re.Match());
    EXPECT_EQ(re.GroupCount(), 2);
    EXPECT_EQ(re.Groups(1), QString());
    EXPECT_EQ(re.GroupOffsets(1), -1);
    EXPECT_EQ(re.Groups(2), QStringLiteral("b"));
    EXPECT_EQ(re.GroupOffsets(2), 1);
    EXPECT_EQ(re.Groups(3), QString());
    EXPECT_EQ(re.Groups(42), QString());
}

TEST(PerlRegEx, NewPatternOnTheSameObjectRestartsAtTheBeginning)
{
    TPerlRegEx re;
    re.SetOptions(preSingleLine | preUnGreedy);
    re.SetSubject(QStringLiteral("<e>1</e><e>2</e><p>7</p><p>8</p>"));
    re.SetRegEx(QStringLiteral("<e>(.*)</e>"));
    ASSERT_TRUE(re.Match());
    ASSERT_TRUE(re.MatchAgain());
    EXPECT_FALSE(re.MatchAgain());
    // Subject and options stay as they were set. Ungreedy matching must still hold here, or the
    // group would run from 7 to the last closing tag instead of ending at "7".
    re.SetRegEx(QStringLiteral("<p>(.*)</p>"));
    ASSERT_TRUE(re.Match());
    EXPECT_EQ(re.Groups(1), QStringLiteral("7"));
    ASSERT_TRUE(re.MatchAgain());
    EXPECT_EQ(re.Groups(1), QStringLiteral("8"));
}

TEST(PerlRegEx, ReplaceAllRemovesTagsAndFillsGroupReferences)
{
    struct Case {
        const char* pattern;
        const char* replacement;
        const char* subject;
        const char* result;
        bool any;
    };
    // In the second row $2, \1 and ${1} all name groups, while $$ and a doubled backslash stand
    // for the single character, so "me@home" becomes "home at me me$\". In the third, x* matches
    // the empty text before a, before b and at the end, and each place gets a dash.
    for (const Case& c : {Case{"<(\\S*?)[^>]*>", "", "<b class=\"x\">Tïtle</b> <i>now</i>", "Tïtle now", true},
                          Case{"(\\w+)@(\\w+)", "$2 at \\1 ${1}$$\\\\", "me@home", "home at me me$\\", true},
                          Case{"x*", "-", "ab", "-a-b-", true},
                          Case{"q", "z", "abc", "abc", false}}) {
        TPerlRegEx re;
        re.SetRegEx(QString::fromUtf8(c.pattern));
        re.SetReplacement(QString::fromUtf8(c.replacement));
        re.SetSubject(QString::fromUtf8(c.subject));
        EXPECT_EQ(re.ReplaceAll(), c.any) << c.pattern;
        // The result replaces the subject itself; with no match the subject is unchanged and
        // ReplaceAll() returns false.
        EXPECT_EQ(re.Subject(), QString::fromUtf8(c.result)) << c.pattern;
    }
}

TEST(PerlRegEx, LongSubjectIsWalkedToTheEnd)
{
    // A page of many entries: every one must be found, and "(.*)" over a large single-line subject
    // must not run out of stack.
    QString page;
    for (int i = 0; i < 20000; ++i)
        page += QStringLiteral("<div class=\"e\">ä%1</div>\n").arg(i);
    TPerlRegEx re;
    re.SetOptions(preSingleLine | preUnGreedy);
    re.SetRegEx(QStringLiteral("<div class=\"e\">(.*)</div>"));
    re.SetSubject(page);
    int n = 0;
    int lastOffset = -1;
    for (bool ok = re.Match(); ok; ok = re.MatchAgain()) {
        EXPECT_EQ(re.Groups(1), QStringLiteral("ä%1").arg(n));
        // Starting from -1 lets the first match lie at offset 0; after that each match must begin
        // further on than the one before.
        EXPECT_GT(re.MatchedOffset(), lastOffset);
        lastOffset = re.MatchedOffset();
        ++n;
    }
    EXPECT_EQ(n, 20000);
    // Each of the 19999 earlier entries holds one ä, so an offset counted in UTF-8 bytes would be
    // 19999 too large here.
    EXPECT_EQ(page.mid(lastOffset), QStringLiteral("<div class=\"e\">ä19999</div>\n"));

    // Without preUnGreedy the group takes the final newline too. A lazy one would stop before it,
    // where $ also matches, and come out one unit shorter than the page.
    re.SetOptions(preSingleLine);
    re.SetRegEx(QStringLiteral("^(.*)$"));
    ASSERT_TRUE(re.Match());
    EXPECT_EQ(re.MatchedLength(), page.size());
}
}  // namespace
