// The template engine: placeholders, blocks, paths, the caseless marker pattern, CR LF output, and
// templates whose markers do not pair up.
#include "app/core/HtmlTpl.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/SysUtils.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

struct TplCase {
    const char* name;
    const char* tpl;
    // May be empty: a case without a description passes nullptr and is rendered with no variables
    // at all.
    std::function<void(THtmlTpl&)> describe;
    const char* expected;
};

// CTest and --gtest_list_tests name each case by its name, not by the bytes of the struct.
void PrintTo(const TplCase& c, std::ostream* os) { *os << c.name; }

// Describes one iteration of the block per value, each setting only V. The block name goes to
// EndBlock as well, and a call made inside an open outer block nests its iterations there.
void rows(THtmlTpl& t, const char* block, std::initializer_list<const char*> values)
{
    for (const char* v : values) {
        t.BeginBlock(QString::fromLatin1(block));
        t.SetVar(QStringLiteral("V"), QString::fromUtf8(v));
        t.EndBlock(QString::fromLatin1(block));
    }
}

class TemplateTable : public ::testing::TestWithParam<TplCase> {};

// Each case loads the template, describes its data and renders twice. The second render must give
// the same text, which also shows that rendering does not use up the variables.
TEST_P(TemplateTable, RendersAsExpected)
{
    const TplCase& c = GetParam();
    THtmlTpl t;
    t.TplString()->SetText(QString::fromUtf8(c.tpl));
    if (c.describe)
        c.describe(t);
    t.MakeHtml();
    EXPECT_EQ(t.Html().toStdString(), std::string(c.expected));
    // The output is reset at the start of every render.
    t.MakeHtml();
    EXPECT_EQ(t.Html().toStdString(), std::string(c.expected));
}

// The expected text ends in CR LF even for a template of one line, because every line of the
// output gets a line end. Blocks that follow each other on one template line stay on one output
// line, as in "x[1][2][3]y".
const TplCase kCases[] = {
    {"PlaceholderSet", "A{X}B", [](THtmlTpl& t) { t.SetVar("X", "1"); }, "A1B\r\n"},
    {"PlaceholderUnset", "A{X}B", nullptr, "AB\r\n"},
    {"EveryLineEndsInCrLf", "one\ntwo{X}\nthree", [](THtmlTpl& t) { t.SetVar("X", "2"); }, "one\r\ntwo2\r\nthree\r\n"},
    {"BlockThreeTimes", "x<!-- begin block r -->[{V}]<!-- end block r -->y", [](THtmlTpl& t) { rows(t, "r", {"1", "2", "3"}); },
     "x[1][2][3]y\r\n"},
    {"BlockNoIteration", "x<!-- begin block r -->[{V}]<!-- end block r -->y", nullptr, "xy\r\n"},
    {"TextBeforeBlockOnce", "head\n<!-- begin block r -->({V})<!-- end block r -->\ntail",
     [](THtmlTpl& t) { rows(t, "r", {"a", "b"}); }, "head\r\n(a)(b)\r\ntail\r\n"},
    {"TopLevelSeenInBlock", "<!-- begin block r -->{T}{V};<!-- end block r -->",
     [](THtmlTpl& t) {
         // T is set outside the block, so the first iteration inherits "top". The second sets its
         // own T, which hides the outer one, and its unset V comes out empty: "top1;" and then
         // "own;".
         t.SetVar("T", "top");
         t.BeginBlock("r");
         t.SetVar("V", "1");
         t.EndBlock("r");
         t.BeginBlock("r");
         t.SetVar("T", "own");
         t.EndBlock("r");
     },
     "top1;own;\r\n"},
    {"NestedRestartsInnerCount",
     "<!-- begin block o -->(<!-- begin block i -->{V}<!-- end block i -->)<!-- end block o -->",
     [](THtmlTpl& t) {
         // The count of "i" starts again at 0 under each iteration of "o". The values lie at
         // o[0]i[0], o[0]i[1] and o[1]i[0]. If the count ran on, "c" would lie at o[1]i[2] and the
         // second pair of brackets would stay empty.
         t.BeginBlock("o");
         rows(t, "i", {"a", "b"});
         t.EndBlock("o");
         t.BeginBlock("o");
         rows(t, "i", {"c"});
         t.EndBlock("o");
     },
     "(ab)(c)\r\n"},
    {"NameIgnoresCase", "{Name}|{NAME}|{name}", [](THtmlTpl& t) { t.SetVar("nAmE", "v"); }, "v|v|v\r\n"},
    {"MarkersInCapitals", "<!-- BEGIN BLOCK R -->{V}<!-- End Block r -->", [](THtmlTpl& t) { rows(t, "r", {"1", "2"}); },
     "12\r\n"},
    {"NotPlaceholders", "{_x}{1}{a-b}{ X}{}{X", [](THtmlTpl& t) { t.SetVar("X", "no"); }, "{_x}{1}{a-b}{ X}{}{X\r\n"},
    {"MarkerNeedsSingleBlanks", "<!--  begin block r -->{V}<!-- end block r-->", [](THtmlTpl& t) { t.SetVar("V", "v"); },
     "<!--  begin block r -->v<!-- end block r-->\r\n"},
    {"BackslashApostrophe", "{V}", [](THtmlTpl& t) { t.SetVar("V", "it\\'s \\\\"); }, "it's \\\\\r\n"},
    {"ValueWithEqualsAndBreak", "[{V}]", [](THtmlTpl& t) { t.SetVar("V", "a=b\r\nc"); }, "[a=b\r\nc]\r\n"},
    {"FirstSetWins", "{V}", [](THtmlTpl& t) { t.SetVar("V", "first"); t.SetVar("V", "second"); }, "first\r\n"},
    {"SiblingWithLongerNameDoesNotContinue",
     "<!-- begin block ab -->{V}<!-- end block ab -->|<!-- begin block a -->{V}<!-- end block a -->",
     [](THtmlTpl& t) {
         rows(t, "ab", {"x1", "x2"});
         rows(t, "a", {"y"});
     },
     // Continuing "ab"'s count would make this "a[2]", which the template never reaches.
     "x1x2|y\r\n"},
    {"StrayEndStaysText", "<!-- end block r -->A{X}", [](THtmlTpl& t) { t.SetVar("X", "1"); }, "<!-- end block r -->A1\r\n"},
    {"UnclosedBlockWritesToEnd", "<!-- begin block r -->[{V}]", [](THtmlTpl& t) { rows(t, "r", {"1"}); }, "[1]\r\n"},
    {"TooDeepBeginStaysText",
     "<!-- begin block a --><!-- begin block a --><!-- begin block a --><!-- begin block a --><!-- begin block a -->"
     "<!-- begin block a --><!-- begin block a --><!-- begin block a --><!-- begin block a -->"
     "<!-- begin block a -->{V}"
     "<!-- end block a --><!-- end block a --><!-- end block a --><!-- end block a --><!-- end block a -->"
     "<!-- end block a --><!-- end block a --><!-- end block a --><!-- end block a -->",
     [](THtmlTpl& t) {
         // Twelve levels are more than the nine the engine opens, so the description goes past the
         // limit as well as the template. The nine end markers close the nine open levels. {V}
         // comes out empty because a value set this deep does not reach level nine.
         for (int i = 0; i < 12; ++i)
             t.BeginBlock("a");
         t.SetVar("V", "deep");
         for (int i = 0; i < 12; ++i)
             t.EndBlock("a");
     },
     // Nine levels open; the tenth begin marker is text and its end marker closes level nine.
     "<!-- begin block a -->\r\n"},
};

// The case name becomes part of the test's name, so it must be unique within the table and use
// only characters that GoogleTest allows there.
INSTANTIATE_TEST_SUITE_P(Tpl, TemplateTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TplCase>& i) { return std::string(i.param.name); });

// Checks the raw lines the calls leave behind. BeginBlock records a line for the iteration itself,
// "@o[0]=", so an iteration without variables still counts, and SetVar adds "&V=x" to the current
// path. The inner count goes 0, 1 under o[0] and back to 0 under o[1]. "a" gets index 0 although
// "ab" came just before it.
TEST(HtmlTpl, PathsOfIterations)
{
    THtmlTpl t;
    t.BeginBlock("o");
    t.BeginBlock("i");
    t.EndBlock("i");
    t.BeginBlock("i");
    t.SetVar("V", "x");
    t.EndBlock("i");
    t.EndBlock("o");
    t.BeginBlock("o");
    t.BeginBlock("i");
    t.EndBlock("i");
    t.EndBlock("o");
    t.BeginBlock("ab");
    t.EndBlock("ab");
    t.BeginBlock("a");
    t.EndBlock("a");
    const QStringList expected = {"@o[0]=", "@o[0]@i[0]=", "@o[0]@i[1]=", "@o[0]@i[1]&V=x", "@o[1]=", "@o[1]@i[0]=", "@ab[0]=",
                                  "@a[0]="};
    QStringList lines;
    for (int i = 0; i < t.Variables()->Count(); ++i)
        lines << t.Variables()->Strings(i);
    EXPECT_EQ(lines, expected);
}

// A name is looked up at the given path first and then at each enclosing one, ignoring case. From
// "@o[0]@i[0]", T is found at once as "inner", while "o" is found one level up as "outer". The
// search never goes down: from the top level, O is not seen. A name found nowhere gives an empty
// string.
TEST(HtmlTpl, GetVarWalksUpThePath)
{
    THtmlTpl t;
    t.SetVar("T", "top");
    t.BeginBlock("o");
    t.SetVar("O", "outer");
    t.BeginBlock("i");
    t.SetVar("T", "inner");
    t.EndBlock("i");
    t.EndBlock("o");
    EXPECT_EQ(t.GetVar("@o[0]@i[0]", "T"), "inner");
    EXPECT_EQ(t.GetVar("@o[0]@i[0]", "o"), "outer");
    EXPECT_EQ(t.GetVar("@O[0]", "t"), "top");
    EXPECT_EQ(t.GetVar("", "O"), "");
    EXPECT_EQ(t.GetVar("@o[5]", "missing"), "");
}

TEST(HtmlTpl, InStrRev)
{
    // The result is the zero-based index of the last match: "@a[0]" takes indexes 0 to 4, so the
    // second "@" is at 5. No match, or an empty text, gives -1.
    EXPECT_EQ(THtmlTpl::InStrRev("@a[0]@b[1]", "@"), 5);
    EXPECT_EQ(THtmlTpl::InStrRev("abc", "@"), -1);
    EXPECT_EQ(THtmlTpl::InStrRev("", "@"), -1);
}

TEST(HtmlTpl, LoadTplReadsEncodingsAndRaisesForMissingFile)
{
    QTemporaryDir dir;
    const QString utf16 = dir.filePath("utf16.html");
    QFile f(utf16);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QString text = QStringLiteral("<p>caf\u00e9 {X}</p>\n<p>\u6708</p>");
    // The byte order mark of little-endian UTF-16. The length is given explicitly because these
    // are raw bytes, not a C string.
    f.write("\xFF\xFE", 2);
    // utf16() yields units in the machine's own byte order, so this agrees with the mark on a
    // little-endian host. size() counts 16-bit units, hence two bytes for each.
    f.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    f.close();
    THtmlTpl t;
    t.LoadTpl(utf16);
    t.SetVar("X", "1");
    t.MakeHtml();
    EXPECT_EQ(t.Html(), QStringLiteral("<p>caf\u00e9 1</p>\r\n<p>\u6708</p>\r\n"));

    THtmlTpl missing;
    EXPECT_THROW(missing.LoadTpl(dir.filePath("none.html")), EFOpenError);
}

TEST(HtmlTpl, StrayAndUnbalancedDescriptionsDoNotBreakTheLevels)
{
    THtmlTpl t;
    // An EndBlock with no block open must be harmless: the next SetVar still lands at the top
    // level.
    t.EndBlock("nothing open");
    t.SetVar("T", "top");
    for (int i = 0; i < 15; ++i)
        t.BeginBlock("d");
    // Set while fifteen levels deep, past the nesting limit, so it must not turn up at the top
    // level, where {lost} renders as nothing.
    t.SetVar("lost", "x");
    for (int i = 0; i < 15; ++i)
        t.EndBlock("d");
    // Lands at the top level only if the fifteen EndBlock calls undid everything the fifteen
    // BeginBlock calls opened.
    t.SetVar("U", "still top");
    t.TplString()->SetText("{T}|{U}|{lost}");
    t.MakeHtml();
    EXPECT_EQ(t.Html(), QStringLiteral("top|still top|\r\n"));
}

}  // namespace
