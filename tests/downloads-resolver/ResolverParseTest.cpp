// The resolver's parsing steps on answers made here: the stream-map choice, the encoded map and its
// URL format, the token pages, and the errors that must become reports.
#include "ResolverProbe.h"
#include "platform/rtl/SysUtils.h"
#include <QUrl>
#include <gtest/gtest.h>

namespace {
QString enc(const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }

const QString kVideo = QStringLiteral("http://v.example/get_video?asv=3&video_id=");

// --------------------------------------------------------------------------------------------
// The "format|url" maps: the first usable entry, replaced by every later one of format 6 or more.
struct FmtMapCase {
    const char* map;
    const char* chosen;
};

TEST(ResolverFmtMap, ChoosesTheEntryByFormatNumber)
{
    const FmtMapCase cases[] = {
        {"5|A,34|B,18|C", "C"},
        {"34|B,5|A", "B"},
        {"5|A,5|B", "A"},
        {"5|A,6|B", "B"},           // 6 is the first format that replaces
        {"x|A,7|B", "B"},           // a non-number reads as 0 only for the later ones
        {"abc|A,def|B", "A"},       // ... so it never replaces
        {"junk,5|A,|", "A"},        // pieces without "|" are skipped; "|" alone has an empty URL
        {"7|A|extra,3|B", "A"},     // the URL is the second part, whatever follows it
        {"", ""},
        {"5", ""},
    };
    TResolverProbe probe;
    for (const FmtMapCase& c : cases)
        EXPECT_EQ(probe.ParseFmtMap(QString::fromLatin1(c.map)), QString::fromLatin1(c.chosen)) << c.map;
}

// The same choice, reached through a watch page and the fmt_stream_map of its flash variables.
TEST(ResolverFmtMap, WatchPageMapsResolveTheChosenEntry)
{
    const FmtMapCase cases[] = {
        {"5|http://m/A,34|http://m/B,18|http://m/C", "http://m/C"},
        {"34|http://m/B,5|http://m/A", "http://m/B"},
        {"5|http://m/A,5|http://m/B", "http://m/A"},
    };
    for (const FmtMapCase& c : cases) {
        TResolverProbe probe;
        ResolverReports reports;
        reports.attach(probe);
        probe.SetMethod(KFromWatch2);
        probe.SetYoutubeWatchPattern2(QStringLiteral("flashvars=\"([^\"]*)\""));
        probe.ParseResponse(nullptr, QStringLiteral("<embed flashvars=\"video_id=x&fmt_stream_map=%1\">")
                                         .arg(enc(QString::fromLatin1(c.map))));
        ASSERT_TRUE(WaitUntil([&] { return reports.count() > 0; }));
        RunEventsFor(50);
        EXPECT_EQ(reports.all, QStringList{QStringLiteral("URI %1 -1").arg(QLatin1String(c.chosen))}) << c.map;
    }
}

// --------------------------------------------------------------------------------------------
// The encoded stream map and FLVURLFormat.

// One entry as the watch page carries it once its variable was decoded: the stream URL and its
// query encoded again, the type and format beside it.
QString encodedEntry(const QString& streamUrl, const QString& type, const QString& itag)
{
    return QStringLiteral("url=%1&quality=small&type=%2&itag=%3").arg(enc(streamUrl), enc(type), itag);
}

TEST(ResolverEncodedMap, IndexedFormatPicksTheLastFlvEntryOfFormat5)
{
    const QString first = encodedEntry(QStringLiteral("http://h/vp1?sparams=id%2Cexpire&sig=S1"),
                                       QStringLiteral("video/x-flv"), QStringLiteral("5"));
    const QString second = encodedEntry(QStringLiteral("http://h/vp2?sig=S2&expire=99"), QStringLiteral("video/x-flv"),
                                        QStringLiteral("5"));
    const QString mp4 = encodedEntry(QStringLiteral("http://h/vp3?sig=S3"), QStringLiteral("video/mp4"),
                                     QStringLiteral("5"));
    const QString hd = encodedEntry(QStringLiteral("http://h/vp4?sig=S4"), QStringLiteral("video/x-flv"),
                                    QStringLiteral("34"));
    struct Case {
        QString map;
        QString url;
    } cases[] = {
        {first + u',' + second, QStringLiteral("http://h/vp2&sig=S2")},
        {second + u',' + first + u',' + mp4 + u',' + hd, QStringLiteral("http://h/vp1&sig=S1")},
        {first, QStringLiteral("http://h/vp1&sig=S1")},
        {mp4 + u',' + hd, QString()},  // neither is an x-flv of format 5
        {QString(), QString()},
    };
    TResolverProbe probe;
    probe.SetFLVURLFormat(QStringLiteral("%0:s&sig=%16:s"));
    for (const Case& c : cases)
        EXPECT_EQ(probe.ParseEncodedFmtMap(c.map), c.url) << c.map.toStdString();
}

TEST(ResolverEncodedMap, ArgumentsComeInTheirFixedOrderAndFexpSparamsAreEncodedAgain)
{
    // Every one of the twenty values named by its own indexed specifier.
    const QString query = QStringLiteral(
        "algorithm=al&burst=bu&cp=cp1&expire=ex&factor=fa&fexp=9 1,2&gcr=gc&id=i1&ip=1.2.3.4&ipbits=8&itag=5&"
        "key=ke&ms=m1&mt=m2&mv=m3&sig=SG&sparams=id,expire&sver=3&upn=up");
    const QString map = QStringLiteral("url=") + enc(QStringLiteral("http://h/vp?") + query) +
                        QStringLiteral("&type=video%2Fx-flv&itag=5");
    TResolverProbe probe;
    QStringList specifiers;
    for (int i = 0; i < 20; ++i)
        specifiers << QStringLiteral("%%1:s").arg(i);
    probe.SetFLVURLFormat(specifiers.join(u'|'));
    EXPECT_EQ(probe.ParseEncodedFmtMap(map),
              QStringLiteral("http://h/vp|al|bu|cp1|ex|fa|9+1%2C2|gc|i1|1.2.3.4|8|5|ke|m1|m2|m3|SG|id%2Cexpire|3|up"));

    // The built-in format: its twelve plain "%s" take the first twelve values in turn.
    TResolverProbe plain;
    EXPECT_EQ(plain.ParseEncodedFmtMap(map),
              QStringLiteral("http://h/vp?sparams=al&fexp=bu&algorithm=throttle-factor&itag=cp1&ip=ex&burst=40&sver=3&"
                             "signature=fa&expire=9+1%2C2&key=pq4&ipbits=8&factor=gc&id=i1&cp=1.2.3.4&upn=8"));

    // The URL may also stand after the other values, in front of the query of the stream.
    const QString late = QStringLiteral("type=video/x-flv&itag=5&url=") + enc(QStringLiteral("http://h/vp5?sig=S5"));
    TResolverProbe indexed;
    indexed.SetFLVURLFormat(QStringLiteral("%0:s&sig=%16:s"));
    EXPECT_EQ(indexed.ParseEncodedFmtMap(late), QStringLiteral("http://h/vp5&sig=S5"));
}

TEST(ResolverEncodedMap, OnlyTextSpecifiersAreAccepted)
{
    const QString map = QStringLiteral("url=") + enc(QStringLiteral("http://h/vp?sig=SG&sparams=id")) +
                        QStringLiteral("&type=video%2Fx-flv&itag=5");
    struct Case {
        const char* format;
        const char* result;  // nullptr: refused
    } cases[] = {
        {"%s", "http://h/vp"},
        {"%S|%19:s|100%%", "http://h/vp||100%"},
        {"%16:s%s", "SGid"},  // after an index, plain "%s" goes on with the next argument (sparams)
        {"%d", nullptr},
        {"%x", nullptr},
        {"%p", nullptr},
        {"%5s", nullptr},
        {"%-0:s", nullptr},
        {"%*:s", nullptr},
        {"%.3s", nullptr},
        {"%20:s", nullptr},  // there are twenty arguments, 0 to 19
        {"%n", nullptr},
        {"tail%", nullptr},
    };
    for (const Case& c : cases) {
        TResolverProbe probe;
        probe.SetFLVURLFormat(QString::fromLatin1(c.format));
        if (c.result) {
            EXPECT_EQ(probe.ParseEncodedFmtMap(map), QString::fromLatin1(c.result)) << c.format;
        } else {
            EXPECT_THROW(probe.ParseEncodedFmtMap(map), EConvertError) << c.format;
        }
    }
}

// --------------------------------------------------------------------------------------------
// ParseResponse: one answer in, exactly one report out.
struct ResponseCase {
    const char* name;
    TYoutubeFLVGetMethod method;
    QString pattern;  // the pattern of the method (WatchPattern or WatchPattern2)
    QString format;   // FLVURLFormat; empty keeps the built-in one
    QString text;
    QString report;   // "URI ..." or "BAD ..."; with prefixOnly only the report's start
    bool prefixOnly = false;
};

TEST(ResolverParseResponse, EveryAnswerEndsInOneReport)
{
    const QString flashvars = QStringLiteral("flashvars=\"([^\"]*)\"");
    const QString encMap = enc(encodedEntry(QStringLiteral("http://h/vp?sig=S9"), QStringLiteral("video/x-flv"),
                                            QStringLiteral("5")));
    const ResponseCase cases[] = {
        {"info page with token", KFromGetInfo, {}, {}, QStringLiteral("status=ok&token=TKx&length_seconds=5"),
         QStringLiteral("URI ") + kVideo + QStringLiteral("x&t=TKx -1")},
        {"info page token decoded", KFromGetInfo, {}, {}, QStringLiteral("token=a%2Bb+c"),
         QStringLiteral("URI ") + kVideo + QStringLiteral("x&t=a+b c -1")},
        {"info page without token", KFromGetInfo, {}, {},
         QStringLiteral("status=fail&errorcode=150&reason=Embedding+disabled+by+request."),
         QStringLiteral("BAD status=fail\r\nerrorcode=150\r\nreason=Embedding disabled by request.")},
        {"info token with a bad escape is dropped", KFromGetInfo, {}, {}, QStringLiteral("status=ok&token=%zz"),
         QStringLiteral("BAD status=ok")},
        {"watch page token", KFromWatch, QStringLiteral("var a = \\{(.*)\\};"), {},
         QStringLiteral("var a = {\"video_id\": \"x\", \"T\": \"TK%2Bx\"};"),
         QStringLiteral("URI ") + kVideo + QStringLiteral("x&t=TK+x -1")},
        {"stream map", KFromWatch2, flashvars, {},
         QStringLiteral("<embed flashvars=\"video_id=x&fmt_stream_map=%1\">").arg(enc("5|http://m/lo,34|http://m/hi")),
         QStringLiteral("URI http://m/hi -1")},
        {"url map when the stream map is empty", KFromWatch2, flashvars, {},
         QStringLiteral("<embed flashvars=\"fmt_stream_map=&fmt_url_map=%1\">").arg(enc("18|http://m/u")),
         QStringLiteral("URI http://m/u -1")},
        {"the stream map wins over the url map", KFromWatch2, flashvars, {},
         QStringLiteral("<embed flashvars=\"fmt_url_map=%1&fmt_stream_map=%2\">").arg(enc("18|http://m/u"), enc("5|http://m/s")),
         QStringLiteral("URI http://m/s -1")},
        {"encoded map", KFromWatch2, flashvars, QStringLiteral("%0:s&sig=%16:s"),
         QStringLiteral("<embed flashvars=\"url_encoded_fmt_stream_map=%1\">").arg(encMap),
         QStringLiteral("URI http://h/vp&sig=S9 -1")},
        {"unmatched page is read whole", KFromWatch2, flashvars, {},
         QStringLiteral("a=1&fmt_stream_map=%1&b=2").arg(enc("5|http://m/whole")), QStringLiteral("URI http://m/whole -1")},
        {"page without a map", KFromWatch2, flashvars, {}, QStringLiteral("<p>This video is unavailable.</p>"),
         QStringLiteral("BAD No stream map in the watch page")},
        {"map without a usable entry", KFromWatch2, flashvars, {},
         QStringLiteral("<embed flashvars=\"fmt_stream_map=5\">"), QStringLiteral("BAD No usable entry in the stream map")},
        {"encoded map without an flv of format 5", KFromWatch2, flashvars, {},
         QStringLiteral("<embed flashvars=\"url_encoded_fmt_stream_map=%1\">")
             .arg(enc(encodedEntry("http://h/vp", "video/mp4", "18"))),
         QStringLiteral("BAD No usable entry in the stream map")},
        {"bad escape in the map", KFromWatch2, flashvars, {},
         QStringLiteral("<embed flashvars=\"fmt_stream_map=5%7Chttp%ZZ\">"), QStringLiteral("BAD Bad URL escape"), true},
        {"bad format specifier", KFromWatch2, flashvars, QStringLiteral("%0:s&sig=%16:d"),
         QStringLiteral("<embed flashvars=\"url_encoded_fmt_stream_map=%1\">").arg(encMap),
         QStringLiteral("BAD Bad specifier \"%16:d\" in FLVURLFormat")},
        {"format asks for a missing argument", KFromWatch2, flashvars, QStringLiteral("%0:s%25:s"),
         QStringLiteral("<embed flashvars=\"url_encoded_fmt_stream_map=%1\">").arg(encMap),
         QStringLiteral("BAD No argument for format"), true},
        {"empty pattern", KFromWatch2, QString(), {}, QStringLiteral("fmt_stream_map=5|http://m/x"),
         QStringLiteral("BAD TPerlRegEx.Compile() - Please specify a regular expression in RegEx first")},
        {"broken pattern", KFromWatch2, QStringLiteral("flashvars=\"(["), {}, QStringLiteral("fmt_stream_map=5|http://m/x"),
         QStringLiteral("BAD TPerlRegEx.Compile() - Error in regex at offset "), true},
    };
    for (const ResponseCase& c : cases) {
        TResolverProbe probe;
        ResolverReports reports;
        reports.attach(probe);
        probe.SetYoutubeID(QStringLiteral("x"));
        probe.SetYoutubeGetVideoURI(kVideo);
        probe.SetMethod(c.method);
        probe.SetSplitStr(QStringLiteral(","));
        if (c.method == KFromWatch)
            probe.SetYoutubeWatchPattern(c.pattern);
        else
            probe.SetYoutubeWatchPattern2(c.pattern);
        if (!c.format.isEmpty())
            probe.SetFLVURLFormat(c.format);
        probe.ParseResponse(nullptr, c.text);
        // The report never comes from inside the parse: a handler may free the resolver.
        EXPECT_EQ(reports.count(), 0) << c.name;
        ASSERT_TRUE(WaitUntil([&] { return reports.count() > 0; })) << c.name;
        RunEventsFor(30);
        ASSERT_EQ(reports.count(), 1) << c.name;
        if (c.prefixOnly)
            EXPECT_TRUE(reports.all[0].startsWith(c.report)) << c.name << ": " << reports.all[0].toStdString();
        else
            EXPECT_EQ(reports.all[0], c.report) << c.name;
    }
}

// A handler that frees the resolver from inside its report is served safely.
TEST(ResolverParseResponse, HandlerMayFreeTheResolver)
{
    auto* probe = new TResolverProbe;
    int reports = 0;
    probe->OnBadResponse = [&](const String&) {
        ++reports;
        delete probe;
        probe = nullptr;
    };
    probe->SetMethod(KFromGetInfo);
    probe->ParseResponse(nullptr, QStringLiteral("status=fail"));
    ASSERT_TRUE(WaitUntil([&] { return reports > 0; }));
    EXPECT_EQ(probe, nullptr);
    EXPECT_EQ(reports, 1);
}
}  // namespace
