// Searches against the demo service: the request URL, the scraped lines, a search overtaken by
// the next one, failed transfers and broken settings, category pages, and links from the pages.
#include "SearchFixture.h"

#include "framework/core/CLSettings.h"
#include "framework/core/SingleDownloader.h"
#include "platform/rtl/Strings.h"
#include "support/EndlessServer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using SearchTest = SearchFixture;

TEST_F(SearchTest, RequestUrlEncodesTheKeywordAsUtf8)
{
    const struct {
        const char* keyword;
        int page;
        const char* path;
    } cases[] = {
        {"a b", 1, "/search?q=a+b&page=1"},
        {"\u00e4", 1, "/search?q=%C3%A4&page=1"},
        {"AC/DC & 100%", 2, "/search?q=AC%2FDC+%26+100%25&page=2"},
        {"zero", 0, "/search?q=zero&page=1"},
        {"minus", -3, "/search?q=minus&page=1"},
    };
    int rendered = 0;
    for (const auto& c : cases) {
        service->reset();
        view->SearchKeyword(QString::fromUtf8(c.keyword), c.page);
        ASSERT_TRUE(waitPages(++rendered)) << c.keyword;
        EXPECT_EQ(requested("/search"), QStringList{QString::fromLatin1(c.path)});
        // The current page stays as asked, even when 0 or less is requested as page 1.
        EXPECT_EQ(current->Page, c.page);
        EXPECT_EQ(current->PID, -1);
    }
    // The loading page comes first, every time.
    ASSERT_EQ(navigations.size(), 5);
    EXPECT_TRUE(navigations[0].endsWith("/res/loading.html")) << navigations[0].toStdString();
    EXPECT_EQ(keywordBox.size(), 5);
    EXPECT_EQ(history.last(), QStringLiteral("minus"));
    EXPECT_EQ(shownPages.last(), QStringLiteral("Result"));
}

TEST_F(SearchTest, ScrapesTheExactResultLines)
{
    view->SearchKeyword("test song", 1);
    ASSERT_TRUE(waitPages(1));
    const QString base = service->baseUrl();
    const QStringList expected = {
        "SearchKeyURL=" + base + "/search?q=test+song",
        "DownloadURL=" + base + "/dl?v=",
        "Page=1",
        "SearchKey=test song",
        "ID0=abc123", "TITLE0=Band & Co - Song \"Live\"", "DURATION0=0:05", "POPULARITY0=60",
        "ID1=cut3", "TITLE1=Cut Three - Listed Short", "DURATION1=0:03", "POPULARITY1=40",
        "ID2=plus", "TITLE2=AC+DC 100%", "DURATION2=0:05", "POPULARITY2=72",
        "ID3=xss", "TITLE3=XSS Test \">alert(1)", "DURATION3=0:05", "POPULARITY3=10",
        "ID4=utf8", QStringLiteral("TITLE4=\u6708\u4eae\u4ee3\u8868\u6211\u7684\u5fc3"), "DURATION4=0:05", "POPULARITY4=10",
        "ID5=emoji", QStringLiteral("TITLE5=Sunny Day \U0001F31E Song \U0001F3B5"), "DURATION5=0:05", "POPULARITY5=29",
        "ID6=pvmp3", "TITLE6=Preview Tune (MP3)", "DURATION6=0:05", "POPULARITY6=36",
        "ID7=pvwav", "TITLE7=Preview Tune (WAV)", "DURATION7=0:05", "POPULARITY7=16",
        "ID8=g7long", "TITLE8=It's a Long Mix", "DURATION8=10:05", "POPULARITY8=47",
        "ID9=g8noviews", "TITLE9=Fresh Upload", "DURATION9=3:45", "POPULARITY9=4.3",
        "PAGE0=1", "PAGE1=2", "PAGE2=3",
        "VCOUNT=10",
    };
    EXPECT_EQ(searchResultLines(), expected);
    EXPECT_EQ(pages[0].view, TCenterViewSearch::svResult);
}

TEST_F(SearchTest, AnEntryWithoutIdIsSkippedAndTheLaterOnesShown)
{
    // The page: Gap One, an entry without id, one without title, one without duration, Gap Five.
    view->SearchKeyword("gap", 1);
    ASSERT_TRUE(waitPages(1));
    const QStringList lines = searchResultLines();
    const QStringList expected = {"ID0=gap1", "TITLE0=Gap One", "DURATION0=0:05", "POPULARITY0=19", "ID2=gapnotitle",
                                  "ID3=gapnodur", "TITLE3=Gap Without Duration", "ID4=gap5", "TITLE4=Gap Five",
                                  "DURATION4=0:05", "POPULARITY4=26", "PAGE0=1", "PAGE1=2", "PAGE2=3", "VCOUNT=5"};
    EXPECT_EQ(lines.mid(4), expected);
    const QString& html = pages[0].html;
    EXPECT_EQ(html.count("class=\"row "), 2);
    EXPECT_TRUE(html.contains("Gap One"));
    EXPECT_TRUE(html.contains("Gap Five"));
    // Gap Five keeps its place on the service's page as its preview position.
    EXPECT_TRUE(html.contains("id=\"r4\" data-id=\"gap5\""));
    EXPECT_TRUE(html.contains("xqv:ACTION=Play&amp;PID=4&amp;ID=gap5&amp;"));
}

TEST_F(SearchTest, ASecondSearchDropsTheFirst)
{
    view->SearchKeyword("test song", 1);
    view->SearchKeyword("faults", 1);
    ASSERT_TRUE(waitPages(1));
    // Time for a late answer of the first request to arrive, if it were still attached.
    RunEventsFor(800);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].html.contains("Fault - No Length"));
    EXPECT_FALSE(pages[0].html.contains("Band &amp; Co"));
    EXPECT_TRUE(searchResultLines().contains("SearchKey=faults"));
    EXPECT_TRUE(searchResultLines().contains("ID0=nolen"));
    EXPECT_FALSE(searchResultLines().contains("ID0=abc123"));
}

TEST_F(SearchTest, RefusesEmptyKeywordsAndThePlaceholder)
{
    view->SearchKeyword("", 1);
    view->SearchKeyword("Title/Artist/Album", 1);
    EXPECT_EQ(messages, (QStringList{"MsgBox.NoEnterKeyword", "MsgBox.NoEnterKeyword"}));
    EXPECT_FALSE(view->AdvancedSearch("", "", "", 0, "search all editions"));
    EXPECT_EQ(messages.last(), QStringLiteral("MsgBox.NoEnterAdvKeywords"));
    EXPECT_TRUE(navigations.isEmpty());
    EXPECT_TRUE(requested("/search").isEmpty());
}

TEST_F(SearchTest, AdvancedSearchShowsThePrefixAndQueriesWithoutIt)
{
    EXPECT_EQ(TCenterViewSearch::AdvancedSearchText("Artist", "", "Album", 0, "search all editions"), "Artist Album ");
    EXPECT_EQ(TCenterViewSearch::AdvancedSearchText("", "Song", "", 2, "unplugged edition"), "Song unplugged edition ");
    EXPECT_EQ(TCenterViewSearch::AdvancedSearchText("", "", "", 0, "x"), "");

    EXPECT_TRUE(view->AdvancedSearch("Band", "Song", "", 1, "live edition"));
    ASSERT_TRUE(waitPages(1));
    EXPECT_EQ(keywordBox.first(), QStringLiteral("Advance Search:Band Song live edition "));
    EXPECT_EQ(current->Keyword, QStringLiteral("Band Song live edition "));
    EXPECT_EQ(requested("/search"), QStringList{"/search?q=Band+Song+live+edition+&page=1"});
}

TEST_F(SearchTest, PageLinksFlipAndSearchThroughTheService)
{
    view->SearchKeyword("test song", 1);
    ASSERT_TRUE(waitPages(1));
    // The page links of the rendered page, as the browser hands them over (references decoded).
    QRegularExpression flip("href=\"(xqv:ACTION=FlipPage[^\"]*)\"");
    QStringList links;
    for (auto it = flip.globalMatch(pages[0].html); it.hasNext();)
        links << it.next().captured(1).replace("&amp;", "&");
    EXPECT_EQ(links, (QStringList{"xqv:ACTION=FlipPage&PAGE=", "xqv:ACTION=FlipPage&PAGE=2", "xqv:ACTION=FlipPage&PAGE=3"}));
    service->reset();
    EXPECT_TRUE(view->wbMainBeforeNavigate2(links[2]));
    ASSERT_TRUE(waitPages(2));
    EXPECT_EQ(requested("/search"), QStringList{"/search?q=test+song&page=3"});
    EXPECT_EQ(current->Page, 3);

    // A keyword link of the hot-songs page, percent-encoded UTF-8.
    service->reset();
    EXPECT_TRUE(view->wbMainBeforeNavigate2("xqv:ACTION=Search&KEYWORD=%E6%9C%88%E4%BA%AE+x"));
    ASSERT_TRUE(waitPages(3));
    EXPECT_EQ(requested("/search"), QStringList{"/search?q=%E6%9C%88%E4%BA%AE+x&page=1"});
    EXPECT_EQ(current->Keyword, QStringLiteral("\u6708\u4eae x"));
    EXPECT_EQ(keywordBox.last(), QStringLiteral("\u6708\u4eae x"));
}

// The result page carries the script the main window makes from its list (the download states of
// its songs) at its end, after the page's own; a "<" in it (an id of the service) cannot end the
// script element. No script, nothing added.
TEST_F(SearchTest, TheResultPageCarriesTheScriptMadeFromItsList)
{
    QStringList ids;
    view->OnResultPageScript = [&ids](const TStrings* r) {
        ids << r->Values("ID0");
        return ids.size() == 1 ? String("mark(\"</script><b id=x>\");") : String();
    };
    view->SearchKeyword("test song", 1);
    ASSERT_TRUE(waitPages(1));
    EXPECT_EQ(ids, QStringList{"abc123"});
    EXPECT_TRUE(pages[0].html.endsWith("\n<script>mark(\"\\u003c/script>\\u003cb id=x>\");</script>\n"))
        << pages[0].html.right(120).toStdString();
    view->SearchKeyword("test song", 2);
    ASSERT_TRUE(waitPages(2));
    EXPECT_FALSE(pages[1].html.contains("mark("));
    EXPECT_EQ(ids.size(), 2);
}

TEST_F(SearchTest, DownloadLinksOfTheRenderedPageCarryTitlesAndIds)
{
    view->SearchKeyword("test song", 1);
    ASSERT_TRUE(waitPages(1));
    QRegularExpression dl("href=\"(xqv:ACTION=Download[^\"]*)\"");
    QStringList links;
    for (auto it = dl.globalMatch(pages[0].html); it.hasNext();)
        links << it.next().captured(1).replace("&amp;", "&");
    ASSERT_EQ(links.size(), 10);
    for (const QString& l : links)
        EXPECT_TRUE(view->wbMainBeforeNavigate2(l)) << l.toStdString();
    ASSERT_EQ(downloads.size(), 10);
    const struct {
        int pid;
        const char* id;
        const char* title;
        int length;
    } expected[] = {
        {0, "abc123", "Band & Co - Song \"Live\"", 5},
        {2, "plus", "AC+DC 100%", 5},
        {3, "xss", "XSS Test \">alert(1)", 5},
        {4, "utf8", "\u6708\u4eae\u4ee3\u8868\u6211\u7684\u5fc3", 5},
        {5, "emoji", "Sunny Day \U0001F31E Song \U0001F3B5", 5},
        {8, "g7long", "It's a Long Mix", 605},
    };
    for (const auto& e : expected) {
        const TUrlInfo& d = downloads[e.pid];
        EXPECT_EQ(d.Action, UA_DOWNLOAD);
        EXPECT_EQ(d.PId, e.pid);
        EXPECT_EQ(d.Id, QString::fromLatin1(e.id));
        EXPECT_EQ(d.Title, QString::fromUtf8(e.title));
        EXPECT_EQ(d.Long, e.length);
        EXPECT_EQ(d.SC_Key, QStringLiteral("test song"));
    }
}

class FailingSearchTest : public SearchFixture {
protected:
    QList<QPair<QString, QString>> extraSettings() const override
    {
        return {{"SearchKeyURL", service->baseUrl() + "/nothing-here?q="}};
    }
};

TEST_F(FailingSearchTest, AFailedTransferReplacesTheLoadingPageWithTheFailure)
{
    view->SearchKeyword("test song", 1);
    ASSERT_TRUE(waitPages(1));
    EXPECT_EQ(navigations.size(), 1);
    // The service answered 404: the search failed (it is not an empty result).
    EXPECT_TRUE(pages[0].html.contains("The search failed"));
    EXPECT_FALSE(pages[0].html.contains("No songs found"));
    EXPECT_FALSE(pages[0].html.contains("class=\"row "));
    EXPECT_EQ(requested("/nothing-here").size(), 1);
}

class BrokenSettingsTest : public SearchFixture {
protected:
    QList<QPair<QString, QString>> extraSettings() const override
    {
        return {{"Pattern.entry", "(unclosed"}, {"c_1_name", "50%/Bad%zz"}, {"c_3_name", "A%"}};
    }
};

TEST_F(BrokenSettingsTest, ABadPatternOrCategoryNameStillRenders)
{
    view->SearchKeyword("test song", 1);
    ASSERT_TRUE(waitPages(1));
    EXPECT_TRUE(pages[0].html.contains("The search failed"));
    // The cure is in the setting, and the page names it.
    EXPECT_TRUE(pages[0].html.contains("the setting &quot;Pattern.entry&quot; holds a pattern")) << pages[0].html.toStdString();
    EXPECT_FALSE(pages[0].html.contains("No songs found"));

    view->ShowCategory();
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages[1].view, TCenterViewSearch::svCategory);
    EXPECT_TRUE(pages[1].html.contains(">50% &amp; Bad%zz</a>"));
    EXPECT_TRUE(pages[1].html.contains(">A%</a>"));
    EXPECT_TRUE(pages[1].html.contains(">R&amp;B</a>"));
}

class MissingServiceValuesTest : public SearchFixture {
protected:
    QList<QPair<QString, QString>> extraSettings() const override { return {{"SearchKeyURL", ""}}; }
};

TEST_F(MissingServiceValuesTest, NoSearchKeyUrlTellsTheUser)
{
    view->SearchKeyword("test song", 1);
    EXPECT_EQ(messages, QStringList{"MsgBox.InfoGetting"});
    EXPECT_TRUE(navigations.isEmpty());
    RunEventsFor(200);
    EXPECT_TRUE(pages.isEmpty());
}

TEST_F(SearchTest, CategoryListAndKeywordPages)
{
    view->ShowCategory();
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages[0].view, TCenterViewSearch::svCategory);
    EXPECT_EQ(shownPages, QStringList{"Categories"});

    EXPECT_TRUE(view->wbMainBeforeNavigate2("xqv:ACTION=Categories&CATEGORYID=0&CATEGORYPAGE=1"));
    ASSERT_TRUE(waitPages(2));
    EXPECT_EQ(requested("/category"), QStringList{"/category?c=0&p=1"});
    EXPECT_EQ(view->CategoryID(), 0);
    EXPECT_EQ(view->CategoryPage(), 1);
    TStrings* r = view->CategoryResult();
    EXPECT_EQ(r->Values("KEYWORD_COUNT"), "5");
    EXPECT_EQ(r->Values("KEYWORD_0"), "Yesterday - The Beatles");
    EXPECT_EQ(r->Values("KEYWORD_1"), "Rock & Roll - Led Zeppelin");
    EXPECT_EQ(r->Values("KEYWORD_2"), "Instrumental Mix");
    EXPECT_EQ(r->Values("KEYWORD_3"), QStringLiteral("\u6708\u4eae\u4ee3\u8868\u6211\u7684\u5fc3 - \u9093\u4e3d\u541b"));
    EXPECT_EQ(r->Values("KEYWORD_4"), "test song - Demo Band");
    EXPECT_TRUE(navigations.last().endsWith("/res/loading.html"));

    // Two fetches in a row: the second overtakes the first and its keywords show.
    service->reset();
    view->wbMainBeforeNavigate2("xqv:ACTION=Categories&CATEGORYID=1&CATEGORYPAGE=1");
    view->wbMainBeforeNavigate2("xqv:ACTION=Categories&CATEGORYID=3&CATEGORYPAGE=2");
    ASSERT_TRUE(waitPages(3));
    RunEventsFor(500);
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(r->Values("KEYWORD_0"), "Hip Hop Hit 2.1 - Artist 31");
    EXPECT_EQ(r->Values("KEYWORD_COUNT"), "5");
    EXPECT_TRUE(pages[2].html.contains("<h1>Hip Hop: Top Keywords</h1>"));
    EXPECT_EQ(view->CategoryID(), 3);

    // The "Category" link shows the list again.
    EXPECT_TRUE(view->wbMainBeforeNavigate2("xqv:ACTION=Category"));
    ASSERT_EQ(pages.size(), 4);
    EXPECT_TRUE(pages[3].html.contains("More &amp; Other"));
}

TEST_F(SearchTest, ACategoryLinkBeforeTheCategoryListWasShownFetchesItsPage)
{
    // The hot-songs page (the service's) links to a category while the category list has never
    // been shown: the list comes from the settings, and the category's page is fetched and shown.
    ASSERT_EQ(view->CategoryResult(), nullptr);
    EXPECT_TRUE(view->wbMainBeforeNavigate2("xqv:ACTION=Categories&CATEGORYID=0&CATEGORYPAGE=1"));
    // The category page comes to the front at once, with its loading page.
    EXPECT_EQ(shownPages, QStringList{"Categories"});
    ASSERT_FALSE(navigations.isEmpty());
    EXPECT_TRUE(navigations.last().endsWith("/res/loading.html"));
    ASSERT_TRUE(waitPages(1));
    EXPECT_EQ(requested("/category"), QStringList{"/category?c=0&p=1"});
    EXPECT_EQ(pages.last().view, TCenterViewSearch::svCategory);
    EXPECT_EQ(view->CategoryResult()->Values("KEYWORD_0"), "Yesterday - The Beatles");
}

class FailingCategoryTest : public SearchFixture {
protected:
    QList<QPair<QString, QString>> extraSettings() const override
    {
        return {{"c_0_url", service->baseUrl() + "/nothing-here?c=0"}};
    }
};

TEST_F(FailingCategoryTest, AFailedCategoryTransferSaysSo)
{
    view->ShowCategory();
    EXPECT_TRUE(view->wbMainBeforeNavigate2("xqv:ACTION=Categories&CATEGORYID=0&CATEGORYPAGE=2"));
    ASSERT_TRUE(waitPages(2));
    EXPECT_EQ(pages[1].view, TCenterViewSearch::svCategory);
    EXPECT_TRUE(pages[1].html.contains("The keywords of this category could not be loaded."));
    EXPECT_FALSE(pages[1].html.contains("ACTION=Search"));
}

}  // namespace

namespace {
// A search service that misbehaves in one way: it never answers, answers one byte every 100 ms,
// answers 200 without a body, or sends a page with bytes that are not UTF-8 among good entries.
class OddService : public QObject {
public:
    enum Mode { Silent, Trickle, EmptyAnswer, BadBytes };
    OddService(Mode mode, QByteArray page = {}) : FMode(mode), FPage(std::move(page))
    {
        FServer.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = FServer.nextPendingConnection()) {
                FSockets << s;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { answer(s); });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/search?q=").arg(FServer.serverPort()); }

private:
    void answer(QTcpSocket* s)
    {
        if (!s->readAll().contains("\r\n\r\n") || FMode == Silent)
            return;
        if (FMode == EmptyAnswer) {
            s->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\n");
            s->disconnectFromHost();
        } else if (FMode == BadBytes) {
            s->write("HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                     + QByteArray::number(FPage.size()) + "\r\n\r\n" + FPage);
            s->disconnectFromHost();
        } else {
            s->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n");
            auto* timer = new QTimer(s);
            QObject::connect(timer, &QTimer::timeout, s, [s] { s->write("<"); });
            timer->start(100);
        }
    }
    Mode FMode;
    QByteArray FPage;
    QTcpServer FServer;
    QList<QPointer<QTcpSocket>> FSockets;
};
}  // namespace

// A service that never answers, or one that creeps, is reported as stalled once the stall limit
// passed (shortened here to 1 s), and the user can stop a search before that.
TEST_F(SearchTest, AStalledServiceIsReportedAndASearchCanBeStopped)
{
    view->SetStallLimit(1, 512);
    for (const OddService::Mode mode : {OddService::Silent, OddService::Trickle}) {
        OddService odd(mode);
        GetCLSettings()->SetSettingstring("SearchKeyURL", odd.url());
        pages.clear();
        QElapsedTimer clock;
        clock.start();
        view->SearchKeyword("test song", 1);
        ASSERT_TRUE(waitPages(1)) << mode;
        EXPECT_TRUE(pages[0].html.contains("The search service stopped answering")) << pages[0].html.toStdString();
        EXPECT_LT(clock.elapsed(), 10000) << mode;  // the connection's own limit is 120 s
    }

    view->SetStallLimit(60, 512);
    OddService silent(OddService::Silent);
    GetCLSettings()->SetSettingstring("SearchKeyURL", silent.url());
    pages.clear();
    navigations.clear();
    view->SearchKeyword("test song", 1);
    ASSERT_EQ(navigations.size(), 1);  // the loading page, whose Stop link is this one
    EXPECT_TRUE(view->wbMainBeforeNavigate2("xqv:ACTION=Stop"));
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].html.contains("The search was stopped.")) << pages[0].html.toStdString();
    EXPECT_FALSE(view->sdYoutube()->Busy());
    // A Stop with nothing under way shows nothing.
    EXPECT_TRUE(view->wbMainBeforeNavigate2("xqv:ACTION=Stop"));
    RunEventsFor(100);
    EXPECT_EQ(pages.size(), 1);
}

// A service that answers nothing says so (not "No songs found"); a page with a few bytes that are
// not UTF-8 keeps its good entries.
TEST_F(SearchTest, AnEmptyAnswerSaysSoAndBadBytesKeepTheGoodEntries)
{
    {
        OddService empty(OddService::EmptyAnswer);
        GetCLSettings()->SetSettingstring("SearchKeyURL", empty.url());
        view->SearchKeyword("test song", 1);
        ASSERT_TRUE(waitPages(1));
        EXPECT_TRUE(pages[0].html.contains("The search service answered nothing.")) << pages[0].html.toStdString();
        EXPECT_FALSE(pages[0].html.contains("No songs found"));
    }
    // The demo service's page for the keyword, with two bad bytes in the middle.
    GetCLSettings()->SetSettingstring("SearchKeyURL", url("/search?q="));
    view->SearchKeyword("test song", 1);
    ASSERT_TRUE(waitPages(2));
    // The scraped lines (the request's own lines name the service's address).
    auto scraped = [this] { return searchResultLines().filter(QRegularExpression("^(ID|TITLE|DURATION|POPULARITY|PAGE)")); };
    const QStringList good = scraped();
    ASSERT_TRUE(good.contains("ID0=abc123")) << good.join("\n").toStdString();
    QByteArray page = service->get("/search?q=test+song&page=1");
    ASSERT_FALSE(page.isEmpty());
    page.insert(page.indexOf("</head>") >= 0 ? page.indexOf("</head>") : 0, "\xFF\xC3(");
    OddService bad(OddService::BadBytes, page);
    GetCLSettings()->SetSettingstring("SearchKeyURL", bad.url());
    view->SearchKeyword("test song", 1);
    ASSERT_TRUE(waitPages(3));
    EXPECT_EQ(scraped().join("\n").toStdString(), good.join("\n").toStdString());
}

// A search page that never ends, served fast (without a length, or as chunks that never stop),
// is cut off at the size no page reaches: the loading page gives way to the failure saying so,
// the request is over, and what the server could send bounds what the view can have held. A
// search after it works as before.
TEST_F(SearchTest, AnAnswerThatNeverEndsIsCutOffAtThePageSize)
{
    testsupport::TEndlessServer endless(qint64(256) << 20);
    ASSERT_TRUE(endless.Listening());
    endless.Endless("/plain");
    endless.EndlessChunked("/chunked");
    int shown = 0;
    for (const char* path : {"/plain?q=", "/chunked?q="}) {
        SCOPED_TRACE(path);
        const qint64 before = endless.EndlessBytes();
        GetCLSettings()->SetSettingstring("SearchKeyURL", endless.Url(QString::fromLatin1(path)));
        view->SearchKeyword("test song", 1);
        ASSERT_TRUE(waitPages(++shown));
        EXPECT_TRUE(pages.last().html.contains("grew past 32 MB, more than any search page"))
            << pages.last().html.toStdString();
        EXPECT_FALSE(view->sdYoutube()->Busy());
        EXPECT_TRUE(view->sdYoutube()->LastTooLarge());
        EXPECT_LE(endless.EndlessBytes() - before, KMaxTextBodyBytes + (qint64(16) << 20));
        EXPECT_FALSE(endless.SafetyHit());
    }
    GetCLSettings()->SetSettingstring("SearchKeyURL", url("/search?q="));
    view->SearchKeyword("test song", 1);
    ASSERT_TRUE(waitPages(++shown));
    EXPECT_TRUE(searchResultLines().contains("ID0=abc123")) << searchResultLines().join("\n").toStdString();
}
