// Page links: decoding "xqv:" links into records, the handler's routing, titles that travel doubly
// URL-encoded, the task value list and the service values.
#include "SearchTestEnv.h"
#include "app/core/CenterViewSearch.h"
#include "app/core/PageRender.h"
#include "app/core/uQVDef.h"
#include "framework/core/SingleDownloader.h"
#include "platform/rtl/Strings.h"

#include <gtest/gtest.h>

namespace {

// Follows an "xqv:" link from the page to the action it starts, with two value lists beside it.
// Table rows pair a url with the record DecodeLink must make of it, and MakeTitleURL is then
// tested in the opposite direction, its output put back into a link. HandlerFixture sends links to
// wbMainBeforeNavigate2 and collects what the view's callbacks receive, while current, which the
// view holds by pointer, shows the position, keyword and preview state left behind. The remaining
// tests pass a task record through a name=value list and load the service addresses from the
// settings.
struct LinkCase {
    const char* url;
    TLinkInfo::TKind kind;
    EURLACTION action;
    const char* title;
    const char* id;
    int length;
    int page;
    int pid;          // the record's PId
    int currentPid;   // -100: the link does not set the current preview position
    const char* keyword;  // nullptr: the link does not set the current keyword
    // A link without a usable category gives -1 here and page 1 below, not 0, because 0 is a real
    // category id.
    int categoryId;
    int categoryPage;
};

// Lies outside the positions the rows use, so it can stand for "not set"; 0 could not, since PID=0
// is the first entry.
constexpr int kNoPid = -100;

// Rows are filled by position, so a new field in LinkCase needs a value at the same place in each
// row. TITLE passes two decodings: "Rock%2520%2526%2520Roll" becomes "Rock%20%26%20Roll", then
// "Rock & Roll". KEYWORD carries one layer. A PID, LONG or PAGE that is no number gives 0.
const LinkCase kLinks[] = {
    {"XQV:ACTION=play&PID=3", TLinkInfo::lkAction, UA_PLAY, "", "", 0, 0, 3, 3, nullptr, -1, 1},
    {"xqv:ACTION=Play&PID=0&ID=abc123&TITLE=Rock%2520%2526%2520Roll&LONG=185", TLinkInfo::lkAction, UA_PLAY, "Rock & Roll",
     "abc123", 185, 0, 0, 0, nullptr, -1, 1},
    // The title is the text the page showed: a shown "&amp;" stays, it is not decoded again.
    {"xqv:ACTION=Download&ID=x&TITLE=%2526amp%253B", TLinkInfo::lkAction, UA_DOWNLOAD, "&amp;", "x", 0, 0, 0, kNoPid, nullptr,
     -1, 1},
    {"xqv:ACTION=DOWNLOAD&ID=x", TLinkInfo::lkAction, UA_DOWNLOAD, "", "x", 0, 0, 0, kNoPid, nullptr, -1, 1},
    {"xqv:ACTION=Download&PID=4&ID=utf8&TITLE=%25E6%259C%2588%25E4%25BA%25AE+%25F0%259F%258E%25B5&LONG=5", TLinkInfo::lkAction,
     UA_DOWNLOAD, "\u6708\u4eae \U0001F3B5", "utf8", 5, 0, 4, kNoPid, nullptr, -1, 1},
    {"xqv:ACTION=Download&ID=e&TITLE=caf%2526%2523233%253B", TLinkInfo::lkAction, UA_DOWNLOAD, "caf&#233;", "e", 0, 0, 0,
     kNoPid, nullptr, -1, 1},
    {"xqv:ACTION=Download&ID=h&TITLE=Live+at+the+%253CHall%253E+%25282009%2529", TLinkInfo::lkAction, UA_DOWNLOAD,
     "Live at the <Hall> (2009)", "h", 0, 0, 0, kNoPid, nullptr, -1, 1},
    // A second layer that does not decode is skipped.
    {"xqv:ACTION=Download&ID=p&TITLE=100%25", TLinkInfo::lkAction, UA_DOWNLOAD, "", "p", 0, 0, 0, kNoPid, nullptr, -1, 1},
    {"xqv:ACTION=Play&PID=zz&LONG=abc", TLinkInfo::lkAction, UA_PLAY, "", "", 0, 0, 0, 0, nullptr, -1, 1},
    {"xqv:ACTION=FlipPage&PAGE=2", TLinkInfo::lkAction, UA_FLIPPAGE, "", "", 0, 2, 0, kNoPid, nullptr, -1, 1},
    {"xqv:ACTION=flippage&PAGE=x", TLinkInfo::lkAction, UA_FLIPPAGE, "", "", 0, 0, 0, kNoPid, nullptr, -1, 1},
    {"xqv:ACTION=Search&KEYWORD=%E4%BD%A0", TLinkInfo::lkAction, UA_SEARCH, "", "", 0, 0, 0, kNoPid, "\u4f60", -1, 1},
    {"xqv:ACTION=Search&KEYWORD=test+song", TLinkInfo::lkAction, UA_SEARCH, "", "", 0, 0, 0, kNoPid, "test song", -1, 1},
    {"xqv:ACTION=Categories&CATEGORYID=x&CATEGORYPAGE=x", TLinkInfo::lkCategories, UA_NONE, "", "", 0, 0, 0, kNoPid, nullptr, -1, 1},
    {"xqv:ACTION=categories&CATEGORYID=2&CATEGORYPAGE=3", TLinkInfo::lkCategories, UA_NONE, "", "", 0, 0, 0, kNoPid, nullptr, 2, 3},
    {"xqv:ACTION=Category", TLinkInfo::lkCategory, UA_NONE, "", "", 0, 0, 0, kNoPid, nullptr, -1, 1},
    {"xqv:ACTION=Dance&ID=d", TLinkInfo::lkAction, UA_NONE, "", "d", 0, 0, 0, kNoPid, nullptr, -1, 1},
    {"xqv:", TLinkInfo::lkAction, UA_NONE, "", "", 0, 0, 0, kNoPid, nullptr, -1, 1},
    {"http://127.0.0.1:18475/hot?ACTION=Play&PID=1", TLinkInfo::lkNotOurs, UA_NONE, "", "", 0, 0, 0, kNoPid, nullptr, -1, 1},
    {"file:///opt/quillory/res/welcome.html?http://127.0.0.1/info", TLinkInfo::lkNotOurs, UA_NONE, "", "", 0, 0, 0, kNoPid,
     nullptr, -1, 1},
    {"about:blank", TLinkInfo::lkNotOurs, UA_NONE, "", "", 0, 0, 0, kNoPid, nullptr, -1, 1},
};

TEST(Links, DecodeLinkTable)
{
    for (const LinkCase& c : kLinks) {
        SCOPED_TRACE(c.url);
        const TLinkInfo l = DecodeLink(QString::fromUtf8(c.url));
        EXPECT_EQ(l.Kind, c.kind);
        EXPECT_EQ(l.Info.Action, c.action);
        EXPECT_EQ(l.Info.Title, QString::fromUtf8(c.title));
        EXPECT_EQ(l.Info.Id, QString::fromUtf8(c.id));
        EXPECT_EQ(l.Info.Long, c.length);
        EXPECT_EQ(l.Info.Page, c.page);
        EXPECT_EQ(l.Info.PId, c.pid);
        // Info.PId and PID are separate: the Download row with PID=4 has 4 in its record but
        // leaves HasPID false, so a download does not move the preview position. A Play link with
        // PID=zz still sets it, to 0.
        EXPECT_EQ(l.HasPID, c.currentPid != kNoPid);
        if (l.HasPID) {
            EXPECT_EQ(l.PID, c.currentPid);
        }
        // A missing keyword is told by the flag, not by an empty string, so that a link without
        // one can leave the current keyword alone.
        EXPECT_EQ(l.HasKeyword, c.keyword != nullptr);
        if (c.keyword) {
            EXPECT_EQ(l.Keyword, QString::fromUtf8(c.keyword));
            // The three bytes E4 BD A0 must join into one UTF-16 unit; taking each byte as a
            // character would give a size of 3.
            if (QString::fromUtf8(c.keyword) == QStringLiteral("\u4f60")) {
                EXPECT_EQ(l.Keyword.size(), 1);
            }
        }
        EXPECT_EQ(l.CategoryID, c.categoryId);
        EXPECT_EQ(l.CategoryPage, c.categoryPage);
    }
}

// Whatever MakeTitleURL writes into a link, the handler reads back: the text the page showed,
// tag-like text and character references included.
TEST(Links, TitlesSurviveTheRoundTrip)
{
    const struct {
        const char* title;
        const char* back;
    } cases[] = {
        {"Rock & Roll", "Rock & Roll"},
        {"AC+DC 100%", "AC+DC 100%"},
        {"\u6708\u4eae\u4ee3\u8868\u6211\u7684\u5fc3", "\u6708\u4eae\u4ee3\u8868\u6211\u7684\u5fc3"},
        {"Sunny Day \U0001F31E Song \U0001F3B5", "Sunny Day \U0001F31E Song \U0001F3B5"},
        {"It's \"quoted\" = a/b?c#d", "It's \"quoted\" = a/b?c#d"},
        {"XSS Test \"><script>alert(1)</script>", "XSS Test \"><script>alert(1)</script>"},
        {"Live at the <Hall> (2009)", "Live at the <Hall> (2009)"},
        {"Tom &amp; Jerry &lt;3", "Tom &amp; Jerry &lt;3"},
    };
    for (const auto& c : cases) {
        // The title is placed in the middle of the link with "&ID=i" behind it, so an "&" left
        // bare would cut it short and a bare "+" would come back as a space.
        const QString url = MakeTitleURL(QString::fromUtf8(c.title));
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(DecodeLink(QStringLiteral("xqv:ACTION=Play&TITLE=") + url + QStringLiteral("&ID=i")).Info.Title,
                  QString::fromUtf8(c.back));
    }
    // The percent sign is encoded twice: "50%" gives "50%25", then "50%2525". A space ends as a
    // plain "+", not "%2520", though the table above shows that DecodeLink reads both forms. A
    // letter outside ASCII goes through its UTF-8 bytes: C3 A4 gives "%C3%A4", then "%25C3%25A4".
    EXPECT_EQ(MakeTitleURL(QStringLiteral("50%")), QStringLiteral("50%2525"));
    EXPECT_EQ(MakeTitleURL(QStringLiteral("a b")), QStringLiteral("a+b"));
    EXPECT_EQ(MakeTitleURL(QStringLiteral("\u00e4")), QStringLiteral("%25C3%25A4"));
}

struct HandlerFixture : ::testing::Test {
    SearchTestEnv env;
    TCurrentInfo current;
    // Members are built in the order declared and destroyed in reverse, so current has to stand
    // before the view that keeps its address.
    TCenterViewSearch view{nullptr, &current};
    QList<TUrlInfo> played, downloaded;
    QStringList scripts, messages, navigations;

    HandlerFixture()
    {
        view.SetProgramPath(env.programDir());
        // The record is copied into the list, so a later link cannot change what an earlier one
        // delivered.
        view.OnPlay = [this](TObject*, const TUrlInfo& i) { played << i; };
        view.OnDownload = [this](TObject*, const TUrlInfo& i) { downloaded << i; };
        view.OnExecResultScript = [this](TObject*, const QString& s) { scripts << s; };
        view.OnShowMessage = [this](TObject*, const QString& key, const QString&) { messages << key; };
        view.OnNavigate = [this](TObject*, TCenterViewSearch::TSearchView, const QString& url) { navigations << url; };
    }
};

TEST_F(HandlerFixture, RoutesLinksAndCancelsOnlyActions)
{
    // Set before the link is sent: the link has no KEYWORD, and the played record takes its SC_Key
    // from here.
    current.Keyword = QStringLiteral("test song");
    // True means the view has dealt with the link and the browser must not navigate; false lets
    // the browser go on. Scheme and action are given in unusual case to show that case does not
    // matter.
    EXPECT_TRUE(view.wbMainBeforeNavigate2(
        QStringLiteral("XQV:ACTION=play&PID=3&ID=abc123&TITLE=Band%2520%2526%2520Co&LONG=5")));
    ASSERT_EQ(played.size(), 1);
    EXPECT_EQ(played[0].Id, QStringLiteral("abc123"));
    EXPECT_EQ(played[0].Title, QStringLiteral("Band & Co"));
    EXPECT_EQ(played[0].SC_Key, QStringLiteral("test song"));
    EXPECT_EQ(played[0].PId, 3);
    EXPECT_EQ(current.PID, 3);
    EXPECT_EQ(current.URLInfo.Id, QStringLiteral("abc123"));
    EXPECT_EQ(scripts, QStringList{QStringLiteral("ShowIcon(3);")});

    EXPECT_TRUE(view.wbMainBeforeNavigate2(QStringLiteral("xqv:ACTION=Download&PID=1&ID=utf8&TITLE=%25E6%259C%2588&LONG=5")));
    ASSERT_EQ(downloaded.size(), 1);
    EXPECT_EQ(downloaded[0].Title, QStringLiteral("\u6708"));
    EXPECT_EQ(downloaded[0].Long, 5);

    // Unknown actions, other schemes: the browser goes on.
    EXPECT_FALSE(view.wbMainBeforeNavigate2(QStringLiteral("xqv:ACTION=Dance&ID=zz")));
    // Although the browser goes on, the unknown action has still replaced the current record: its
    // Id is now "zz" and the one from the download is gone.
    EXPECT_EQ(current.URLInfo.Action, UA_NONE);
    EXPECT_EQ(current.URLInfo.Id, QStringLiteral("zz"));
    EXPECT_FALSE(view.wbMainBeforeNavigate2(QStringLiteral("http://127.0.0.1/x?ACTION=Play")));
    EXPECT_FALSE(view.wbMainBeforeNavigate2(QStringLiteral("file:///tmp/loading.html")));
    // The counts are those from before the three refused links, so none of them reached a
    // callback.
    EXPECT_EQ(played.size(), 1);
    EXPECT_EQ(downloaded.size(), 1);
    EXPECT_TRUE(messages.isEmpty());
}

// A preview started on another page (Hot Songs) stands alone: it marks no entry of the result
// page and leaves the player no list to go on into; a preview of a result, or a search, gives the
// player the result list again.
TEST_F(HandlerFixture, APreviewFromAnotherPageStandsAlone)
{
    // The same link serves for each row; what differs is the second argument, which says whether
    // it came from the result page.
    const QString hot = QStringLiteral("xqv:ACTION=Play&PID=0&ID=pvmp3&TITLE=Preview&LONG=5");
    // The last row repeats the first, to show that a preview from the results does not leave the
    // flag stuck at false.
    const struct {
        const char* name;
        bool fromResults;
        bool alone;
        const char* script;
    } cases[] = {
        {"the hot-songs page", false, true, "ShowIcon(-1);"},
        {"the result page", true, false, "ShowIcon(0);"},
        {"the hot-songs page again", false, true, "ShowIcon(-1);"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scripts.clear();
        EXPECT_TRUE(view.wbMainBeforeNavigate2(hot, c.fromResults));
        EXPECT_EQ(current.PreviewAlone, c.alone);
        // The position is taken from the link in both cases. What keeps entry 0 of the result page
        // unmarked is the -1 in the script, not a changed PID.
        EXPECT_EQ(current.PID, 0);
        EXPECT_EQ(scripts, QStringList{QString::fromLatin1(c.script)});
    }
    EXPECT_EQ(played.size(), 3);
    // Other links of another page leave the preview as it is.
    EXPECT_TRUE(view.wbMainBeforeNavigate2(QStringLiteral("xqv:ACTION=Download&PID=1&ID=x&TITLE=x"), false));
    // The last row left the flag true, so this shows that the download link did not clear it.
    EXPECT_TRUE(current.PreviewAlone);
}

TEST_F(HandlerFixture, CategoriesLinkToACategoryTheSettingsDoNotHaveRequestsNothing)
{
    // Until ShowCategory has run there is no category list at all, so the first link tests the
    // null case and the loop below tests a list that lacks the id.
    ASSERT_EQ(view.CategoryResult(), nullptr);
    // The link is still reported as handled, otherwise the browser would try to open the "xqv:"
    // address itself.
    EXPECT_TRUE(view.wbMainBeforeNavigate2(QStringLiteral("xqv:ACTION=Categories&CATEGORYID=99&CATEGORYPAGE=1")));
    EXPECT_FALSE(view.sdYouTubeCategory()->Busy());
    EXPECT_TRUE(navigations.isEmpty());

    view.ShowCategory();
    ASSERT_NE(view.CategoryResult(), nullptr);
    // The second url has an id that is no number; it decodes to -1 and must find no category
    // either.
    for (const char* url : {"xqv:ACTION=Categories&CATEGORYID=99&CATEGORYPAGE=1", "xqv:ACTION=Categories&CATEGORYID=x"}) {
        EXPECT_TRUE(view.wbMainBeforeNavigate2(QString::fromLatin1(url)));
        EXPECT_FALSE(view.sdYouTubeCategory()->Busy()) << url;
    }
    EXPECT_TRUE(navigations.isEmpty());
}

TEST(TaskValues, WrittenInOrderAndReadBack)
{
    TUrlInfo info;
    info.Action = UA_DOWNLOAD;
    info.Id = "abc123";
    info.SC_Key = "test song";
    // Spaces, quotes and "=" are what the name=value lines and the comma text could break on, so
    // the title holds them all.
    info.Title = "Band & Co = \"Live\"";
    info.Long = 185;
    info.SavePath = "/music/Band.mp3";
    info.Page = 2;
    info.ConvertType = "mp3";
    info.Popularity = "60";
    info.PId = 3;
    info.TempPath = "/tmp/Band.mp3.mtd";
    info.Artist = "Band";
    info.Album = "";
    info.Bitrate = 192;
    TStringList list;
    SetTaskValues(info, &list);
    // Users' download list files hold these names in this order: spelled out here, so that a
    // change of the production table shows.
    const QStringList stored = {"Action",     "Id",  "SC_Key",   "Title",  "Long",  "SavePath", "Page",
                                "ConvertType", "Popularity", "PId", "TempPath", "Artist", "Album", "Bitrate"};
    // Stops the test on a different count, since the loop reads both lists by index.
    ASSERT_EQ(list.Count(), stored.size());
    for (int i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(list.Names(i), stored[i]) << i;
        EXPECT_EQ(QString::fromLatin1(TaskValueKeys[i]), stored[i]) << i;
    }
    // The action is stored as its number, so renumbering EURLACTION would change the meaning of
    // lists already saved.
    EXPECT_EQ(list.Strings(0), QStringLiteral("Action=2"));
    // An empty value keeps its line, so the positions of the names after it do not move.
    EXPECT_EQ(list.Strings(12), QStringLiteral("Album="));

    // The list travels through the download list file as comma text.
    TStringList restored;
    restored.SetCommaText(list.CommaText());
    const TUrlInfo back = GetTaskValues(&restored);
    EXPECT_EQ(back.Action, UA_DOWNLOAD);
    EXPECT_EQ(back.Title, info.Title);
    EXPECT_EQ(back.Long, 185);
    EXPECT_EQ(back.SavePath, info.SavePath);
    EXPECT_EQ(back.PId, 3);
    EXPECT_EQ(back.Bitrate, 192);
    EXPECT_EQ(back.Album, QString());

    // The empty string stands for no Bitrate line at all, "abc" for one that is no number. Both
    // fall back to 128 rather than 0.
    for (const char* bitrate : {"", "abc"}) {
        TStringList l;
        if (*bitrate)
            l.Add(QStringLiteral("Bitrate=") + bitrate);
        EXPECT_EQ(GetTaskValues(&l).Bitrate, 128) << bitrate;
        EXPECT_EQ(GetTaskValues(&l).Title, QString());
    }
}

TEST(CurrentInfo, GetQVInfoFromSettings)
{
    {
        SearchTestEnv env;
        TCurrentInfo info;
        ASSERT_TRUE(info.GetQVInfo());
        ASSERT_EQ(info.QVInfo->Count(), 2);
        EXPECT_EQ(info.QVInfo->Strings(0), QStringLiteral("SearchKeyURL=http://127.0.0.1:18475/search?q="));
        EXPECT_EQ(info.QVInfo->Strings(1), QStringLiteral("DownloadURL=http://127.0.0.1:18475/dl?v="));
    }
    {
        // Overrides one setting with an empty value; without a search address the call must report
        // failure.
        SearchTestEnv env(nullptr, {{"SearchKeyURL", ""}});
        TCurrentInfo info;
        // Put in beforehand so that the count of 0 proves the failed call empties the list instead
        // of leaving old values.
        info.QVInfo->Add("stale=1");
        EXPECT_FALSE(info.GetQVInfo());
        EXPECT_EQ(info.QVInfo->Count(), 0);
    }
}

}  // namespace
