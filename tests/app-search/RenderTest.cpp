// The result, category and keyword-list pages: the shipped templates rendered from demo-service
// answers equal their golden files, and the values the renderers hand to a template, shown through
// a template that prints them all.
#include "SearchFixture.h"

#include "app/core/PageRender.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/SysUtils.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Goldens are kept with LF; the pages themselves end every line in CR LF.
void expectGolden(const QString& name, const QString& html)
{
    // After splitting at CR LF, a CR or LF still inside a piece is one that stood alone. This must
    // be looked for before the conversion below, which would hide a bare LF.
    const QStringList rawLines = html.split(QStringLiteral("\r\n"));
    EXPECT_TRUE(html.endsWith(QStringLiteral("\r\n")));
    for (const QString& l : rawLines)
        ASSERT_FALSE(l.contains(u'\n') || l.contains(u'\r')) << "a line break that is not CR LF in " << name.toStdString();
    QString lf = html;
    lf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A true result ends the check before any comparison, so such a run says nothing about whether
    // the page matches.
    if (updateGolden(name, lf))
        return;
    const QString golden = readGolden(name);
    // An empty golden counts as missing. The assertion leaves this helper only; the calling test
    // carries on with its own checks.
    ASSERT_FALSE(golden.isEmpty()) << "missing golden " << name.toStdString();
    EXPECT_EQ(lf.toStdString(), golden.toStdString()) << name.toStdString();
}

QStringList captures(const QString& html, const QString& pattern)
{
    // Collects the first group of each match in page order. A group that matched nothing gives an
    // empty string, which keeps its place in the list, and the page-number checks below rely on
    // that.
    QStringList out;
    QRegularExpression re(pattern);
    for (auto it = re.globalMatch(html); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

using RenderTest = SearchFixture;

TEST_F(RenderTest, ResultPageEqualsItsGolden)
{
    view->SearchKeyword("test song", 1);
    ASSERT_TRUE(waitPages(1));
    const QString html = pages[0].html;
    expectGolden("result_test_song.html", html);

    // What the golden holds, stated on its own.
    QStringList expectedClasses;
    // Ten entries, beginning with white: even positions are white and odd ones gray.
    for (int i = 0; i < 10; ++i)
        expectedClasses << (i % 2 ? "downloadtab_gray" : "downloadtab_white");
    EXPECT_EQ(captures(html, "<li class=\"row (\\w+)\""), expectedClasses);
    // The pattern accepts an empty number on purpose: each page entry has this span, but it is
    // filled for the current page alone.
    EXPECT_EQ(captures(html, "<span class=\"current\">(\\d*)</span>"), (QStringList{"1", "", ""}));
    // The demo title is cleaned of its script tags first and escaped afterwards, so the text
    // between the tags stays and the quote and ">" become entities.
    EXPECT_TRUE(html.contains("<span class=\"title\" title=\"XSS Test &quot;&gt;alert(1)\">XSS Test &quot;&gt;alert(1)</span>"));
    EXPECT_FALSE(html.contains("<script>alert"));
    EXPECT_FALSE(html.contains("\">alert"));
    // The link carries the cleaned title, doubly encoded: a quote gives %22, then %2522. The "&"
    // between parameters is written as an entity because the link stands in an attribute.
    EXPECT_TRUE(html.contains("ID=xss&amp;TITLE=XSS+Test+%2522%253Ealert(1)&amp;LONG=5"));
    // The view runs ShowIcon(n) on the result page when a Play link is followed, so the template
    // must keep a function of that name.
    EXPECT_TRUE(html.contains("function ShowIcon(n)"));
    EXPECT_TRUE(html.contains("function ShowDIcon(n)"));
    EXPECT_TRUE(html.contains("<title>test song - Search results</title>"));
}

TEST_F(RenderTest, LaterResultPageMarksItsPage)
{
    view->SearchKeyword("<b>night</b> & day", 2);
    ASSERT_TRUE(waitPages(1));
    const QString html = pages[0].html;
    expectGolden("result_generated_page2.html", html);
    EXPECT_EQ(captures(html, "<span class=\"current\">(\\d*)</span>"), (QStringList{"", "2", ""}));
    // The mirror image of the line above: the current page has an empty PAGE in its link, and its
    // neighbours have their numbers.
    EXPECT_EQ(captures(html, "ACTION=FlipPage&amp;PAGE=(\\d*)\""), (QStringList{"1", "", "3"}));
    // The searched keyword is escaped whole, with its tags still visible, unlike the result title
    // above, whose tags were removed.
    EXPECT_TRUE(html.contains("<span class=\"kw\">&lt;b&gt;night&lt;/b&gt; &amp; day</span>"));
    EXPECT_EQ(html.count("class=\"row "), 10);
}

TEST_F(RenderTest, CategoryAndKeywordPagesEqualTheirGoldens)
{
    view->ShowCategory();
    // No wait is needed here: the category page is there when ShowCategory returns.
    ASSERT_EQ(pages.size(), 1);
    expectGolden("categories.html", pages[0].html);
    // Category 2 is "More & Other"; it is moved to the end but keeps its id, so its link still
    // asks for the right category.
    EXPECT_EQ(captures(pages[0].html, "CATEGORYID=(\\d+)&amp;CATEGORYPAGE=1\">"), (QStringList{"0", "1", "3", "4", "2"}));
    EXPECT_EQ(captures(pages[0].html, "</svg>([^<]*)</a>"),
              (QStringList{"Pop", "Rock &amp; Metal", "Hip Hop", "R&amp;B", "More &amp; Other"}));

    view->wbMainBeforeNavigate2("xqv:ACTION=Categories&CATEGORYID=0&CATEGORYPAGE=2");
    // Waiting before the next link fixes the order of arrival, so that pages[2] is surely the
    // answer for page 1.
    ASSERT_TRUE(waitPages(2));
    view->wbMainBeforeNavigate2("xqv:ACTION=Categories&CATEGORYID=0&CATEGORYPAGE=1");
    ASSERT_TRUE(waitPages(3));
    const QString html = pages[2].html;
    expectGolden("keywordlist_pop_1.html", html);
    // Keywords are encoded once, not twice like titles: "&" gives %26 and a space gives "+".
    EXPECT_EQ(captures(html, "KEYWORD=([^\"]*)\""),
              (QStringList{"Yesterday+-+The+Beatles", "Rock+%26+Roll+-+Led+Zeppelin", "Instrumental+Mix",
                           "%E6%9C%88%E4%BA%AE%E4%BB%A3%E8%A1%A8%E6%88%91%E7%9A%84%E5%BF%83+-+%E9%82%93%E4%B8%BD%E5%90%9B",
                           "test+song+-+Demo+Band"}));
    EXPECT_TRUE(html.contains(">Rock &amp; Roll - Led Zeppelin</a>"));
    // The dot does not match a line break, so the greedy pattern works as long as each span stands
    // on a line of its own.
    EXPECT_EQ(captures(html, "<span>(.*)</span>"),
              (QStringList{"<b>1</b>", "<a href=\"xqv:ACTION=Categories&CATEGORYID=0&CATEGORYPAGE=2\">2</a>",
                           "<a href=\"xqv:ACTION=Categories&CATEGORYID=0&CATEGORYPAGE=3\">3</a>"}));
}

// ---- the values handed to templates, through a template that prints them ----

class RenderValues : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString tpl(const char* text)
    {
        // The counter gives each template its own file, so a test can use several without
        // overwriting one.
        const QString path = dir.filePath(QStringLiteral("t%1.html").arg(++m_count));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        // The file is closed, and its text written out, when f goes out of scope here, before the
        // caller can hand the path to a renderer.
        return path;
    }
    // Appends to the caller's list without clearing it; the caller keeps ownership of what the
    // returned pointer refers to.
    static TStringList* list(std::initializer_list<const char*> lines, TStringList& l)
    {
        for (const char* s : lines)
            l.Add(QString::fromUtf8(s));
        return &l;
    }

private:
    int m_count = 0;
};

const char* const kResultVars =
    "{SC_KEY}|{APP_PATH}\n"
    "<!-- begin block youtube -->{ID} {YT_ID} {YT_TITLE} {YT_TITLE_URL} {RUN_TIME} {YT_LONG} {POPULARITY} {DOWNLOADTAB_CLASS} "
    "{APP_PATH}\n<!-- end block youtube -->"
    "<!-- begin block pages -->[{PAGE}/{PAGE_ID}/{CURRENTPAGE}]<!-- end block pages -->";

TEST_F(RenderValues, ResultEntriesListedSkippedAndCounted)
{
    TStringList l;
    // Entry 1 has no duration and is left out, entry 3 has no popularity and is listed with an
    // empty one, and entry 4 does not exist.
    list({"SearchKey=a \"b\"", "ID0=i0", "TITLE0=T0", "DURATION0=1:00", "POPULARITY0=60", "ID1=i1", "TITLE1=T1",
          "POPULARITY1=4.5", "ID2=i 2\"", "TITLE2=50% <b>off</b> & \"more\"", "DURATION2=<b>3:05</b>", "POPULARITY2=4.0",
          "ID3=i3", "TITLE3=T3", "DURATION3=5", "ID5=never", "TITLE5=T5", "DURATION5=1:00", "PAGE0=1", "PAGE1=2",
          "PAGE2=3", "PAGE3=x\"y"},
         l);
    const QString html = RenderResultPage(tpl(kResultVars), &l, "/opt/My Songs/", 2);
    // Run times become seconds: "3:05" gives 3 * 60 + 5 = 185, and a bare "5" counts as minutes,
    // 300. Popularity "4.0" gives 40 while "60" stays. Colours alternate over the listed entries,
    // so entry 2, the second one shown, is gray. For page 2, the current one, the link fields are
    // empty and CURRENTPAGE is filled.
    EXPECT_EQ(html.toStdString(),
              "a &quot;b&quot;|/opt/My%20Songs/\r\n"
              "0 i0 T0 T0 1:00 60 60 downloadtab_white /opt/My%20Songs/\r\n"
              "2 i+2%22 50% &lt;b&gt;off&lt;/b&gt; &amp; &quot;more&quot; "
              "50%2525+%253Cb%253Eoff%253C%252Fb%253E+%2526+%2522more%2522 3:05 185 40 "
              "downloadtab_gray /opt/My%20Songs/\r\n"
              "3 i3 T3 T3 5 300  downloadtab_white /opt/My%20Songs/\r\n"
              "5 never T5 T5 1:00 60  downloadtab_gray /opt/My%20Songs/\r\n"
              "[1/1/][//2][3/3/][x%22y/x&quot;y/]\r\n");
    // Rendering adds this line to the caller's list. The value is the last position plus one, 5 +
    // 1 = 6, with the skipped and missing entries included.
    EXPECT_EQ(l.Strings(l.Count() - 1), QStringLiteral("VCOUNT=6"));
}

// An entry whose id did not match leaves its position empty: the walk goes on past it, every later
// entry keeps its own position as "ID", and the count runs to the last position with an id.
TEST_F(RenderValues, ResultWalkSkipsPositionsWithoutId)
{
    // In "3d white;" 3 is the position, d the id, and white comes from being the third entry
    // shown. A position is plain digits without sign, space or leading zero. Nine digits are
    // accepted, ten are not, and the largest count, 1000000000, still fits a 32-bit int.
    const struct {
        const char* name;
        std::initializer_list<const char*> lines;
        const char* html;
        const char* count;
    } cases[] = {
        {"gap in the middle", {"ID0=a", "TITLE0=A", "DURATION0=0:01", "ID1=b", "TITLE1=B", "DURATION1=0:02", "ID3=d",
                               "TITLE3=D", "DURATION3=0:04"},
         "0a white;1b gray;3d white;", "4"},
        {"gap first, two in a row", {"ID2=c", "TITLE2=C", "DURATION2=0:03", "ID5=f", "TITLE5=F", "DURATION5=0:06"},
         "2c white;5f gray;", "6"},
        {"lines in any order", {"ID4=e", "TITLE4=E", "DURATION4=0:05", "ID0=a", "TITLE0=A", "DURATION0=0:01"},
         "0a white;4e gray;", "5"},
        {"an empty id is no id", {"ID0=", "TITLE0=A", "DURATION0=0:01", "ID1=b", "TITLE1=B", "DURATION1=0:02"},
         "1b white;", "2"},
        {"a listed-out entry still counts", {"ID0=a", "TITLE0=A", "ID2=c", "TITLE2=C", "DURATION2=0:03"},
         "2c white;", "3"},
        {"keys that are no position", {"ID01=x", "ID+2=y", "IDx=z", "ID-1=w", "ID 3=v", "ID9999999999=u", "ID=t",
                                       "TITLE01=X", "DURATION01=0:01"},
         "", "0"},
        {"nothing", {"SearchKey=k"}, "", "0"},
        {"the largest position", {"ID999999999=z", "TITLE999999999=Z", "DURATION999999999=0:09"},
         "999999999z white;", "1000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh list for each row, because rendering writes VCOUNT into it.
        TStringList l;
        list(c.lines, l);
        const QString html = RenderResultPage(
            tpl("<!-- begin block youtube -->{ID}{YT_ID} {DOWNLOADTAB_CLASS};<!-- end block youtube -->"), &l, "/", 0);
        QString shown = html;
        shown.replace(QStringLiteral("downloadtab_"), QString());
        EXPECT_EQ(shown, QString::fromLatin1(c.html) + QStringLiteral("\r\n"));
        EXPECT_EQ(l.Values("VCOUNT"), QString::fromLatin1(c.count));
    }
}

TEST_F(RenderValues, CategoriesWithMoreAndOtherLast)
{
    const char* t = "<!-- begin block categories -->{ID}={CATEGORY_NAME}@{APP_PATH};<!-- end block categories -->";
    TStringList l;
    // A "/" in a stored name is shown as " & ", "+" as a space and %26 as "&"; escaping for HTML
    // comes last, so "R%26B<i>" gives "R&amp;B&lt;i&gt;".
    list({"categories_count=5", "0_name=Pop", "1_name=Rock/Metal", "2_name=More/Other", "3_name=Hip+Hop", "4_name=R%26B<i>"}, l);
    EXPECT_EQ(RenderCategoryPage(tpl(t), &l, "/p/"),
              QStringLiteral("0=Pop@/p/;1=Rock &amp; Metal@/p/;3=Hip Hop@/p/;4=R&amp;B&lt;i&gt;@/p/;2=More &amp; Other@/p/;\r\n"));
    TStringList none;
    // A count that is no number is taken as 0: Pop is not listed, but the closing "More & Other"
    // entry still appears.
    list({"categories_count=x", "0_name=Pop"}, none);
    EXPECT_EQ(RenderCategoryPage(tpl(t), &none, "/p/"), QStringLiteral("0=More &amp; Other@/p/;\r\n"));
    TStringList plain;
    list({"categories_count=2", "0_name=Pop", "1_name=Jazz"}, plain);
    EXPECT_EQ(RenderCategoryPage(tpl(t), &plain, "/p/"),
              QStringLiteral("0=Pop@/p/;1=Jazz@/p/;0=More &amp; Other@/p/;\r\n"));
}

TEST_F(RenderValues, KeywordListPagesAndTitle)
{
    const char* t = "{TITLE}\n<!-- begin block keywords -->{KEYWORD}|{KEYWORDTITLE};<!-- end block keywords -->\n"
                    "<!-- begin block pages -->{PAGE}<!-- end block pages -->";
    TStringList l;
    // KEYWORD_COUNT limits the walk, so the third keyword is not shown although its line exists.
    list({"2_name=Rock/Metal", "KEYWORD_0=a <b>&", "KEYWORD_1=\u00e4 b", "KEYWORD_2=not counted", "KEYWORD_COUNT=2"}, l);
    // The numbers are category 2, current page 2 and 3 pages in total. The title joins the name
    // from "2_name" with the suffix, both escaped, and the current page is bold instead of a link.
    EXPECT_EQ(RenderKeywordListPage(tpl(t), &l, 2, 2, 3, ": Top <Keywords>").toStdString(),
              "Rock &amp; Metal: Top &lt;Keywords&gt;\r\n"
              "a+%3Cb%3E%26|a &lt;b&gt;&amp;;%C3%A4+b|\u00e4 b;\r\n"
              "<a href=\"xqv:ACTION=Categories&CATEGORYID=2&CATEGORYPAGE=1\">1</a><b>2</b>"
              "<a href=\"xqv:ACTION=Categories&CATEGORYID=2&CATEGORYPAGE=3\">3</a>\r\n");
    // With a single page there is nothing to turn to, so the pages block stays empty and leaves a
    // blank last line.
    EXPECT_EQ(RenderKeywordListPage(tpl(t), &l, 2, 1, 1, "").toStdString(),
              "Rock &amp; Metal\r\na+%3Cb%3E%26|a &lt;b&gt;&amp;;%C3%A4+b|\u00e4 b;\r\n\r\n");
}

TEST_F(RenderValues, MissingTemplateRaises)
{
    TStringList l;
    // tpl names its files t1.html and so on, so none.html cannot exist; the renderer must raise
    // instead of returning an empty page.
    EXPECT_THROW(RenderResultPage(dir.filePath("none.html"), &l, "/", 1), EFOpenError);
}

}  // namespace
