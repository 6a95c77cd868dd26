// The resolver against the loopback demo service: each method, the fall-back from the watch page to
// the info page, failed requests, and resolutions that overtake each other. Every run must end in
// exactly one report.
#include "ResolverProbe.h"
#include "downloads/FLVGetSettings.h"
#include "support/DemoService.h"
#include <QHash>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace {
// Runs whole resolutions over HTTP against a demo service and checks two things: the text the
// resolver reports and, in most tests, the pages it asked for on the way. A test makes a resolver
// with a report collector attached, sets the method and the id, calls Get and serves events until
// a report arrives. The service's address, read once in SetUp, goes into both the resolver's
// settings and the expected URLs. Tests that compare request lists case by case reset the service
// before each case.
class ResolverDemo : public DemoServiceTest {
protected:
    void SetUp() override
    {
        DemoServiceTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the tests may use the
        // service pointer without checking it. The message guards against a null service itself,
        // as it is built exactly when this check fails.
        ASSERT_TRUE(service && service->isRunning()) << (service ? service->error().toStdString() : "");
        base = service->baseUrl();
    }

    // A resolver set up from the shipped settings, moved to this service's port.
    std::unique_ptr<TYoutubeFLVGet> makeResolver(ResolverReports& reports)
    {
        // Callers declare the collector before the resolver, so the resolver is destroyed first
        // and its reports have somewhere to go for as long as it lives.
        auto flv = std::make_unique<TYoutubeFLVGet>();
        applyDemoSettings(*flv, base);
        reports.attach(*flv);
        return flv;
    }

    // Runs one resolution and waits for its report, then a little longer for a second one that must
    // not come.
    void resolve(TYoutubeFLVGet& flv, ResolverReports& reports, const QString& id)
    {
        // The id must be set before Get starts the run. A timeout here leaves only this helper,
        // not the calling test, so callers still check the reports themselves.
        flv.SetYoutubeID(id);
        flv.Get();
        ASSERT_TRUE(WaitUntil([&] { return reports.count() > 0; })) << id.toStdString();
        RunEventsFor(300);
    }

    // Path (without query) of every logged request, in order.
    QStringList requestPaths() const
    {
        QStringList out;
        // Cuts at the first question mark: "/watch?v=abc123" is listed as "/watch". This keeps the
        // expected lists free of ids and parameters.
        for (const DemoService::Request& r : service->log())
            out << r.path.section(u'?', 0, 0);
        return out;
    }

    QString base;
};

// One resolution and everything it should leave behind. The method before and after differ only in
// the row where the watch page misses: it starts as KFromWatch and ends as KFromGetInfo, because
// the fall-back changes the resolver's own property.
struct MethodCase {
    const char* name;
    TYoutubeFLVGetMethod method;
    const char* id;
    const char* urlPath;              // the resolved URL after the service's base
    QStringList requests;             // the request paths, in order
    const char* agent;                // the user agent of the page requests
    TYoutubeFLVGetMethod methodAfter;
};

TEST_F(ResolverDemo, EachMethodResolvesAStreamTheServiceServes)
{
    const MethodCase cases[] = {
        {"info page", KFromGetInfo, "abc123", "/get_video?asv=3&video_id=abc123&t=TKabc123", {"/get_video_info"}, "",
         KFromGetInfo},
        {"watch page", KFromWatch, "abc123", "/get_video?asv=3&video_id=abc123&t=TKabc123", {"/watch"}, "", KFromWatch},
        {"watch page misses, info page answers", KFromWatch, "nomatch",
         "/get_video?asv=3&video_id=nomatch&t=TKnomatch", {"/watch", "/get_video_info"}, "", KFromGetInfo},
        {"watch page stream map", KFromWatch2, "abc123", "/media/abc123.high.flv", {"/watch"}, "Mozilla/4.0",
         KFromWatch2},
        {"stream map of an MP3 id", KFromWatch2, "pvmp3", "/media/pvmp3.high.mp3", {"/watch"}, "Mozilla/4.0",
         KFromWatch2},
    };
    for (const MethodCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The request list is compared exactly, so requests of the previous case must not be in
        // the log.
        ASSERT_TRUE(service->reset());
        ResolverReports reports;
        auto flv = makeResolver(reports);
        flv->SetMethod(c.method);
        resolve(*flv, reports, QString::fromLatin1(c.id));
        // Comparing the whole list checks the text and the count together: a second report fails
        // even if it is identical. For the first row the one entry is "URI ", the base,
        // "/get_video?asv=3&video_id=abc123&t=TKabc123" and " -1".
        EXPECT_EQ(reports.all, QStringList{QStringLiteral("URI %1%2 -1").arg(base, QLatin1String(c.urlPath))});
        // The log is checked before the test fetches the media itself, so it holds the resolver's
        // requests alone.
        EXPECT_EQ(requestPaths(), c.requests);
        for (const DemoService::Request& r : service->log())
            EXPECT_EQ(r.userAgent, QLatin1String(c.agent)) << r.path.toStdString();
        EXPECT_EQ(flv->Method(), c.methodAfter);

        // The URL really is the stream: the service answers it with the media of the id.
        int status = 0;
        const QByteArray media = service->get(QString::fromLatin1(c.urlPath), &status);
        EXPECT_EQ(status, 200);
        // The size check tells real media from a short text sent with status 200.
        EXPECT_GT(media.size(), 1000);
    }
}

TEST_F(ResolverDemo, MissingTokenReportsTheParsedLinesOnce)
{
    struct Case {
        const char* name;
        TYoutubeFLVGetMethod method;
        QString watchPattern;  // empty keeps the shipped one
        QStringList requests;
    } cases[] = {
        {"info page", KFromGetInfo, {}, {"/get_video_info"}},
        // The watch page gives nothing; only the info page's verdict is reported.
        {"watch page misses, info page has no token", KFromWatch, QStringLiteral("no such script (.*)"),
         {"/watch", "/get_video_info"}},
        {"broken watch pattern, info page has no token", KFromWatch, QStringLiteral("swfArgs = \\{(.*"),
         {"/watch", "/get_video_info"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->reset());
        ResolverReports reports;
        auto flv = makeResolver(reports);
        flv->SetMethod(c.method);
        // An empty pattern in this table means "leave the setting alone", so an empty pattern as
        // such can't be tested here; the next test does that.
        if (!c.watchPattern.isEmpty())
            flv->SetYoutubeWatchPattern(c.watchPattern);
        resolve(*flv, reports, QStringLiteral("notoken"));
        // The fields of the info page come back one to a line, parted by CR LF. The text is the
        // same in all three cases, which shows that a watch page that misses, or a pattern that
        // doesn't compile, adds nothing of its own.
        EXPECT_EQ(reports.all, QStringList{QStringLiteral(
                                   "BAD status=fail\r\nerrorcode=150\r\nreason=Embedding disabled by request.")});
        EXPECT_EQ(requestPaths(), c.requests);
        // The first case starts with this method; the other two reach it by falling back.
        EXPECT_EQ(flv->Method(), KFromGetInfo);
    }
}

TEST_F(ResolverDemo, BrokenWatchPatternFallsBackAndBrokenMapPatternIsReported)
{
    // The same kind of bad pattern ends differently by method. KFromWatch treats it as a miss and
    // goes on to the info page, so a URL is still found. KFromWatch2 has no second page to try, so
    // the error of the regular expression becomes the report.
    struct Case {
        const char* name;
        TYoutubeFLVGetMethod method;
        QString pattern;
        QString report;  // the start of the one report
    } cases[] = {
        {"empty map pattern", KFromWatch2, QString(),
         QStringLiteral("BAD TPerlRegEx.Compile() - Please specify a regular expression in RegEx first")},
        {"broken map pattern", KFromWatch2, QStringLiteral("flashvars=\"(["),
         QStringLiteral("BAD TPerlRegEx.Compile() - Error in regex at offset ")},
        {"empty watch pattern", KFromWatch, QString(),
         QStringLiteral("URI %1/get_video?asv=3&video_id=abc123&t=TKabc123").arg(base)},
        {"broken watch pattern", KFromWatch, QStringLiteral("(?<"),
         QStringLiteral("URI %1/get_video?asv=3&video_id=abc123&t=TKabc123").arg(base)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResolverReports reports;
        auto flv = makeResolver(reports);
        flv->SetMethod(c.method);
        // The pattern is set even when it is empty, since that is one of the cases. Each method
        // reads a pattern of its own, and setting the other one would test nothing.
        if (c.method == KFromWatch)
            flv->SetYoutubeWatchPattern(c.pattern);
        else
            flv->SetYoutubeWatchPattern2(c.pattern);
        resolve(*flv, reports, QStringLiteral("abc123"));
        // Stops the test before the index below could reach into an empty list.
        ASSERT_EQ(reports.count(), 1);
        EXPECT_TRUE(reports.all[0].startsWith(c.report)) << reports.all[0].toStdString();
    }
}

TEST_F(ResolverDemo, WatchPageWithoutMapIsABadResponse)
{
    // This id makes KFromWatch fall back to the info page; KFromWatch2 reports the miss instead of
    // asking for another page.
    ResolverReports reports;
    auto flv = makeResolver(reports);
    flv->SetMethod(KFromWatch2);
    resolve(*flv, reports, QStringLiteral("nomatch"));
    EXPECT_EQ(reports.all, QStringList{QStringLiteral("BAD No stream map in the watch page")});
}

TEST_F(ResolverDemo, FailedRequestsEndInOneReportAndTheInfoPageIsTriedOnce)
{
    // Nothing listens on port 1 of the loopback address: the connection is refused at once.
    const QString down = QStringLiteral("http://127.0.0.1:1");
    // An empty address keeps the shipped one. When both pages fail, the report names the info
    // page, the last one tried. In the cases with the host down the request list is empty, because
    // those addresses don't lead to the demo service and its log sees nothing.
    struct Case {
        const char* name;
        TYoutubeFLVGetMethod method;
        QString watchURL, infoURL;
        QStringList requests;
        QString report;  // the start of the one report
    } cases[] = {
        {"info page 404", KFromGetInfo, {}, base + QStringLiteral("/nowhere/info?&video_id="), {"/nowhere/info"},
         QStringLiteral("BAD Request failed: %1/nowhere/info?&video_id=abc123").arg(base)},
        {"watch page 404, then info page 404", KFromWatch, base + QStringLiteral("/nowhere/watch?v="),
         base + QStringLiteral("/nowhere/info?&video_id="), {"/nowhere/watch", "/nowhere/info"},
         QStringLiteral("BAD Request failed: %1/nowhere/info?&video_id=abc123").arg(base)},
        {"watch page 404, info page answers", KFromWatch, base + QStringLiteral("/nowhere/watch?v="), {},
         {"/nowhere/watch", "/get_video_info"},
         QStringLiteral("URI %1/get_video?asv=3&video_id=abc123&t=TKabc123 -1").arg(base)},
        {"host down for both pages", KFromWatch, down + QStringLiteral("/watch?v="),
         down + QStringLiteral("/get_video_info?&video_id="), {},
         QStringLiteral("BAD Request failed: %1/get_video_info?&video_id=abc123").arg(down)},
        {"page fetch 404", KFromWatch2, base + QStringLiteral("/nowhere/watch?v="), {}, {"/nowhere/watch"},
         QStringLiteral("BAD Request failed: %1/nowhere/watch?v=abc123 (").arg(base)},
        {"page fetch, host down", KFromWatch2, down + QStringLiteral("/watch?v="), {}, {},
         QStringLiteral("BAD Request failed: %1/watch?v=abc123 (").arg(down)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->reset());
        ResolverReports reports;
        auto flv = makeResolver(reports);
        flv->SetMethod(c.method);
        if (!c.watchURL.isEmpty())
            flv->SetYoutubeWatchURI(c.watchURL);
        if (!c.infoURL.isEmpty())
            flv->SetYoutubeGetInfoURI(c.infoURL);
        resolve(*flv, reports, QStringLiteral("abc123"));
        ASSERT_EQ(reports.count(), 1);
        // Only the start is compared, as the reason for the failure follows the address and its
        // wording is not fixed here.
        EXPECT_TRUE(reports.all[0].startsWith(c.report)) << reports.all[0].toStdString();
        EXPECT_EQ(requestPaths(), c.requests);
    }
}

TEST_F(ResolverDemo, NoIdOrUnknownMethodIsReportedWithoutARequest)
{
    // The method is a plain int so that the table can hold 7, which the resolver must refuse; it
    // is cast to the enumeration when set.
    struct Case {
        const char* name;
        int method;
        const char* id;
        const char* report;
    } cases[] = {
        {"empty id", KFromWatch, "", "BAD No video id to resolve"},
        {"unknown method", 7, "abc123", "BAD Unknown GetMethod 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResolverReports reports;
        auto flv = makeResolver(reports);
        int before = 0;
        // The handler is called even for a run that is then refused. It has to come before the
        // checks of id and method, because it may be what sets them, as a settings loader does.
        flv->OnBeforeGet = [&](TObject* Sender) {
            EXPECT_EQ(Sender, flv.get());
            ++before;
        };
        flv->SetMethod(static_cast<TYoutubeFLVGetMethod>(c.method));
        resolve(*flv, reports, QString::fromLatin1(c.id));
        EXPECT_EQ(reports.all, QStringList{QString::fromLatin1(c.report)});
        EXPECT_EQ(before, 1);
    }
    // The log is never reset in this test, so one check at the end covers both cases.
    EXPECT_TRUE(service->log().isEmpty());
}

TEST_F(ResolverDemo, SecondGetBeforeTheFirstAnswerParsesOnlyTheSecond)
{
    // All three methods are tried, since each must drop an overtaken answer, whichever page it
    // fetches.
    for (TYoutubeFLVGetMethod method : {KFromGetInfo, KFromWatch, KFromWatch2}) {
        SCOPED_TRACE(int(method));
        ASSERT_TRUE(service->reset());
        ResolverReports reports;
        auto flv = makeResolver(reports);
        flv->SetMethod(method);
        flv->SetYoutubeID(QStringLiteral("abc123"));
        flv->Get();
        // No event is served in between: the first answer cannot have reached the resolver.
        flv->SetYoutubeID(QStringLiteral("second"));
        flv->Get();
        ASSERT_TRUE(WaitUntil([&] { return reports.count() > 0; }));
        // Give a stray first answer time to show up: the first fetch may well have completed.
        RunEventsFor(500);
        ASSERT_EQ(reports.count(), 1) << reports.all.join(u'|').toStdString();
        // value(0) gives an empty string when there is no URL, so a bad response fails this check
        // instead of reading past the end of the list. The id inside the URL tells which of the
        // two answers was parsed.
        EXPECT_TRUE(reports.uris.value(0).contains(QLatin1String("second"))) << reports.all[0].toStdString();
        EXPECT_FALSE(reports.uris.value(0).contains(QLatin1String("abc123")));
    }
}

TEST_F(ResolverDemo, FreeingTheResolverDuringAFetchReportsNothing)
{
    for (TYoutubeFLVGetMethod method : {KFromGetInfo, KFromWatch, KFromWatch2}) {
        SCOPED_TRACE(int(method));
        ResolverReports reports;
        auto flv = makeResolver(reports);
        flv->SetMethod(method);
        flv->SetYoutubeID(QStringLiteral("abc123"));
        flv->Get();
        // No events are served between Get and this line, so the resolver goes away before any
        // answer could be handed to it. The collector lives on, and the wait below gives a late
        // answer time to show up in it.
        flv.reset();
        RunEventsFor(500);
        EXPECT_EQ(reports.count(), 0);
    }
}

// The settings are loaded right before every fetch: the method the watch page fell back from comes
// back with the next resolution.
TEST_F(ResolverDemo, OnBeforeGetLoadsTheSettingsBeforeEveryFetch)
{
    QHash<QString, QString> values;
    // The shipped addresses name a fixed port; the replacement moves them to the port of the
    // running service. Settings without that address pass through unchanged.
    for (const auto& kv : DemoService::shippedSettings())
        values.insert(kv.first, QString(kv.second).replace(QStringLiteral("http://127.0.0.1:18475"), base));
    TYoutubeFLVGet flv;  // built-in defaults: the video site itself, which is never reached here
    ResolverReports reports;
    reports.attach(flv);
    // The handler refers to the hash and does not copy it, so the hash must stay alive while runs
    // are started. The cast needs no check because this handler is set on one resolver only.
    flv.OnBeforeGet = [&](TObject* Sender) {
        LoadFLVGetSettings(static_cast<TYoutubeFLVGet*>(Sender), [&](const String& name) { return values.value(name); });
    };
    resolve(flv, reports, QStringLiteral("nomatch"));
    // The first run missed on the watch page and left the method switched. Without a reload the
    // next run would start from the info page.
    EXPECT_EQ(flv.Method(), KFromGetInfo);
    resolve(flv, reports, QStringLiteral("abc123"));
    EXPECT_EQ(reports.all,
              (QStringList{QStringLiteral("URI %1/get_video?asv=3&video_id=nomatch&t=TKnomatch -1").arg(base),
                           QStringLiteral("URI %1/get_video?asv=3&video_id=abc123&t=TKabc123 -1").arg(base)}));
    // The third path is the proof of the reload: the second run asks for "/watch" again, where a
    // method left over from the first run would have asked for "/get_video_info".
    EXPECT_EQ(requestPaths(), (QStringList{"/watch", "/get_video_info", "/watch"}));
}
}  // namespace
