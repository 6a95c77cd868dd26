// Scraping with the patterns of the shipped settings: entries, popularity, durations, page links,
// keyword entries, and patterns that are broken.
#include "SearchTestEnv.h"
#include "app/core/ResultScraper.h"
#include "platform/rtl/PerlRegEx.h"
#include "platform/rtl/Strings.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Keeps the list's order, so comparing the result also checks the order in which the lines were
// written.
QStringList lines(const TStrings& l)
{
    QStringList out;
    for (int i = 0; i < l.Count(); ++i)
        out << l.Strings(i);
    return out;
}

// Stands in for the random source, so the popularity of an entry without a view count can be
// predicted: digit 7 gives "4.7".
TRandomDigit fixedDigit(int d)
{
    return [d] { return d; };
}

TEST(Scrape, PopularityFromViews)
{
    // Commas and spaces only group digits. Zero, negative, empty and unreadable counts give 10,
    // and so does a count past the 32-bit signed maximum: 2147483647 gives 92, one more gives 10.
    const struct {
        const char* views;
        int popularity;
    } cases[] = {
        {"1,234,567", 60}, {"12 345", 40}, {"0", 10},          {"20,000,000", 72}, {"3,000,000,000", 10}, {"2147483647", 92},
        {"2,147,483,648", 10}, {"", 10}, {"many", 10},      {"-5", 10},         {"1", 10},             {"1000", 29},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PopularityFromViews(QString::fromLatin1(c.views)), c.popularity) << c.views;
}

TEST(Scrape, GetRuntimeLong)
{
    // A listed length becomes the conversion's time limit, so a misread one cuts the song short.
    const struct {
        // Markup around the time is ignored and text after it is not read. A bare number is
        // minutes ("5" is 300 s), and an empty side of the colon counts as zero. 1:02:03 is 3600 +
        // 120 + 3 = 3723.
        const char* text;
        // Seconds of 60 or more, minutes of 60 or more after an hour, and a fourth part are
        // refused. Minutes without an hour may exceed 59, and 99999999:00 gives a result beyond 32
        // bits.
        const char* seconds;  // "": cannot be read, nothing is cut
    } cases[] = {
        {"10:05", "605"},
        {"<b>3:05</b>", "185"},
        {"<span class=\"d\">0:05</span>", "5"},
        {"0:03:00", "180"},
        {"1:02:03", "3723"},
        {"12:00:00", "43200"},
        {"1:02:03</span> <span class=\"v\">1,234 views</span>", "3723"},
        {"<td><span>4:20</span></td><td>99</td>", "260"},
        {"Length: 2:30", "150"},
        {" 3:05 ", "185"},
        {"5", "300"},
        {"", ""},
        {"x:y", ""},
        {"live", ""},
        {"<span>n/a</span>", ""},
        {"1:2:3:4", ""},
        {"3:75", ""},
        {"1:75:00", ""},
        {"1:02:60", ""},
        {"1234567890123456:00", ""},
        {":30", "30"},
        {"3:", "180"},
        {"99999999:00", "5999999940"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetRuntimeLong(QString::fromLatin1(c.text)), QString::fromLatin1(c.seconds)) << c.text;
}

class ScrapeWithSettings : public ::testing::Test {
protected:
    SearchTestEnv env;
    // Members are initialised in the order they are declared, so env must stay above this one for
    // its settings to be in place when the patterns are read.
    TResultPatterns patterns = TResultPatterns::FromSettings();
};

TEST_F(ScrapeWithSettings, EntryPatternIsLazyAcrossLines)
{
    // The second entry has no view count. A greedy entry pattern would run from the first div to
    // the last closing one and yield a single entry.
    const QString page = QStringLiteral(
        "<div class=\"r\" data-id=\"a1\">\n<a class=\"t\" href=\"/w\">First</a>\n<span class=\"d\">1:00</span> "
        "<span class=\"v\">1,000 views</span>\n</div>\n"
        "<div class=\"r\" data-id=\"b2\">\n<a class=\"t\" href=\"/w\">Second</a>\n<span class=\"d\">2:00</span>\n</div>\n"
        "<a class=\"pg\" href=\"/s?page=1\">1</a>\n<a class=\"pg\" href=\"/s?page=2\">2</a>\n");
    TStringList list;
    ScrapeResultPage(page, patterns, &list, fixedDigit(7));
    EXPECT_EQ(lines(list), (QStringList{"ID0=a1", "TITLE0=First", "DURATION0=1:00", "POPULARITY0=29", "ID1=b2", "TITLE1=Second",
                                        "DURATION1=2:00", "POPULARITY1=4.7", "PAGE0=1", "PAGE1=2"}));
}

TEST_F(ScrapeWithSettings, EntryStopsAtTheFirstMissingPart)
{
    // The entry "only" has a duration but no title. Parts are read in the order id, title,
    // duration, so reading ends after ID1 and the 1:00 is not reported.
    const QString page = QStringLiteral(
        "<div class=\"r\">\n<a class=\"t\" href=\"/w\">No id</a>\n</div>\n"
        "<div class=\"r\" data-id=\"only\">\n<span class=\"d\">1:00</span>\n</div>\n"
        "<div class=\"r\" data-id=\"nodur\">\n<a class=\"t\" href=\"/w\">&lt;Tagged&gt; <b>caf&eacute;</b> &#233;</a>\n</div>\n");
    TStringList list;
    ScrapeResultPage(page, patterns, &list, fixedDigit(0));
    // Entry 0 gives nothing but still counts; the title is the text the page showed.
    EXPECT_EQ(lines(list), (QStringList{"ID1=only", "ID2=nodur", QStringLiteral("TITLE2=<Tagged> caf\u00e9 \u00e9")}));
}

TEST_F(ScrapeWithSettings, RandomFallbackIsAFourAndADigit)
{
    const QString page = QStringLiteral("<div class=\"r\" data-id=\"x\"><a class=\"t\" href=\"\">T</a><span class=\"d\">1:00</span></div>");
    std::set<QString> seen;
    // With nine equally likely digits, 300 draws make it practically impossible that one of them
    // fails to turn up.
    for (int i = 0; i < 300; ++i) {
        TStringList list;
        ScrapeResultPage(page, patterns, &list, DefaultRandomDigit());
        const QString pop = list.Values("POPULARITY0");
        // Must be a fatal assertion, because the next line indexes pop[2].
        ASSERT_EQ(pop.size(), 3) << pop.toStdString();
        ASSERT_TRUE(pop.startsWith("4.") && pop[2] >= u'0' && pop[2] <= u'8') << pop.toStdString();
        seen.insert(pop);
    }
    // The digits run from 0 to 8, so 4.9 does not occur.
    EXPECT_EQ(seen.size(), 9u);
}

TEST_F(ScrapeWithSettings, BrokenPatternsRaiseAndKeepEarlierLines)
{
    TStringList list;
    TResultPatterns bad = patterns;
    bad.Entry = "(";
    // The entry pattern fails before an entry is found, so the list is still empty and can be
    // reused below.
    EXPECT_THROW(ScrapeResultPage("<div class=\"r\" data-id=\"x\"></div>", bad, &list, fixedDigit(0)), ERegularExpressionError);
    EXPECT_EQ(list.Count(), 0);

    bad = patterns;
    bad.Title = "[";
    // The id is written before the title pattern is applied, so ID0 stays in the list when the
    // exception leaves the function.
    EXPECT_THROW(ScrapeResultPage("<div class=\"r\" data-id=\"x\"></div>", bad, &list, fixedDigit(0)), ERegularExpressionError);
    EXPECT_EQ(lines(list), QStringList{"ID0=x"});

    TStringList empty;
    bad = patterns;
    // An empty pattern raises too. The page has no entries, yet the page link pattern is still
    // applied.
    bad.Pages = "";
    EXPECT_THROW(ScrapeResultPage("no entries", bad, &empty, fixedDigit(0)), ERegularExpressionError);
}

TEST_F(ScrapeWithSettings, CategoryEntries)
{
    // Of the seven blocks four count. A blank artist leaves the title alone, while the "__title__"
    // row, the empty title and the block without an artist element are skipped.
    const QString page = QStringLiteral(
        "<li class=\"k\">\n<span class=\"title\">Yesterday</span>\n<span class=\"artist\">The Beatles</span>\n</li>\n"
        "<li class=\"k\">\n<span class=\"title\">Rock &amp; Roll</span>\n<span class=\"artist\">Led Zeppelin</span>\n</li>\n"
        "<li class=\"k\">\n<span class=\"title\">Instrumental Mix</span>\n<span class=\"artist\"> </span>\n</li>\n"
        "<li class=\"k\">\n<span class=\"title\">__title__</span>\n<span class=\"artist\">Header Row</span>\n</li>\n"
        "<li class=\"k\">\n<span class=\"title\"></span>\n<span class=\"artist\">Nobody</span>\n</li>\n"
        "<li class=\"k\">\n<span class=\"title\">No Artist</span>\n</li>\n"
        "<li class=\"k\">\n<span class=\"title\">Last</span>\n<span class=\"artist\">One</span>\n</li>\n");
    TStringList list;
    // Leftover names are overwritten where they stand, which is why KEYWORD_3 comes before
    // KEYWORD_0 in the expected lines.
    list.Add("KEYWORD_3=from the page before");
    list.Add("KEYWORD_0=stale");
    // Numbers are given to accepted keywords only, so the seventh block becomes KEYWORD_3.
    EXPECT_EQ(ScrapeCategoryPage(page, TCategoryPatterns::FromSettings(), &list), 4);
    EXPECT_EQ(lines(list), (QStringList{"KEYWORD_3=Last - One", "KEYWORD_0=Yesterday - The Beatles",
                                        "KEYWORD_1=Rock & Roll - Led Zeppelin", "KEYWORD_2=Instrumental Mix"}));

    TCategoryPatterns bad = TCategoryPatterns::FromSettings();
    bad.Artist = "(?<";
    TStringList none;
    EXPECT_THROW(ScrapeCategoryPage(page, bad, &none), ERegularExpressionError);
}

}  // namespace
