// Every endpoint and fault id of the demo service, requested with libcurl the way the program's
// transfers do (HTTP/1.0 and 1.1, with the program's user agents): status, length, body, the
// request log, and media that ffprobe can decode.
#include "DemoClient.h"
#include "support/DemoService.h"

#include <QHash>

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace {

// How the announced Content-Length relates to the bytes received: equal to them, not sent at all,
// or larger because the body was cut off.
enum class Length { Exact, None, Short };

// One GET request and the answer expected for it. The strings are never null, since the test
// dereferences some of them to see whether they are empty.
struct EndpointCase
{
    const char* name;
    const char* path;
    long status;
    // Separate from the HTTP status: a cut stream has already answered 200 when the transfer
    // fails, with CURLE_PARTIAL_FILE after an early close and CURLE_RECV_ERROR after a reset.
    int curlCode;
    Length length;
    const char* contains; // the body holds this ("" = no check)
    const char* lacks;    // the body does not hold this ("" = no check)
    // Takes the place of the substring check, so a row that sets it needs a non-empty `contains`;
    // an empty one would demand an empty body, which the test rejects.
    bool exact;           // the body is exactly `contains`
    // Doubles as the file extension given to ffprobe; with "" the body is not probed.
    const char* media;    // "flv", "mp3", "wav": ffprobe must decode the body
};

// Matched as one run of bytes, line breaks and entities included, so a changed attribute order or
// an unescaped & or quote in the title fails the row.
const char* const kFirstBlock =
    "<div class=\"r\" data-id=\"abc123\">\n"
    "<a class=\"t\" href=\"/watch?v=abc123\">Band &amp; Co - Song &quot;Live&quot;</a>\n"
    "<span class=\"d\">0:05</span> <span class=\"v\">1,234,567 views</span>\n"
    "</div>\n";

// Rows may share a path to check different parts of one page. A stream's token is "TK" plus its
// id, so abc123 needs TKabc123, and TKcut3 for abc123 gives 403. The flashvars text stops right
// before the port number, which belongs to the running service. TITLE in the play link is
// percent-encoded twice: %2520 becomes %20 and then a space.
const EndpointCase kCases[] = {
    {"search", "/search?q=test+song&page=1", 200, CURLE_OK, Length::Exact, kFirstBlock, "", false, ""},
    {"search xss raw", "/search?q=test+song&page=1", 200, CURLE_OK, Length::Exact,
     "XSS Test &quot;><script>alert(1)</script></a>", "", false, ""},
    {"search page 3", "/search?q=test+song&page=3", 200, CURLE_OK, Length::Exact,
     "<a class=\"pg\" href=\"/search?q=test+song&amp;page=3\">3</a>", "data-id=\"abc123\"", false, ""},
    {"search faults", "/search?q=faults&page=1", 200, CURLE_OK, Length::Exact,
     "<div class=\"r\" data-id=\"nomatch\">", "data-id=\"abc123\"", false, ""},
    {"search empty", "/search?q=empty&page=1", 200, CURLE_OK, Length::Exact, "No videos found.",
     "class=\"r\"", false, ""},
    {"search gap", "/search?q=gap&page=1", 200, CURLE_OK, Length::Exact,
     "<div class=\"r\">\n<a class=\"t\" href=\"/watch?v=\">Gap Without Id</a>", "", false, ""},
    {"category artist blank", "/category?c=0&p=1", 200, CURLE_OK, Length::Exact,
     "<span class=\"title\">Instrumental Mix</span>\n<span class=\"artist\"> </span>", "", false, ""},
    {"category __title__", "/category?c=3&p=2", 200, CURLE_OK, Length::Exact,
     "<span class=\"title\">__title__</span>", "", false, ""},
    {"hot search link", "/hot", 200, CURLE_OK, Length::Exact,
     "<a href=\"xqv:ACTION=Search&KEYWORD=test+song\">", "", false, ""},
    {"hot play link", "/hot", 200, CURLE_OK, Length::Exact,
     "<a href=\"xqv:ACTION=Play&PID=0&ID=pvmp3&TITLE=Preview%2520%2526%2520Play%2520%25E6%259C%2588"
     "&LONG=5\">",
     "", false, ""},
    {"info", "/info", 200, CURLE_OK, Length::Exact, "Welcome to the Quillory demo service", "", false, ""},
    {"redirect", "/redirect?ACTION=help&1234&PID=QVDEMO", 200, CURLE_OK, Length::Exact,
     "Quillory demo page: help", "", false, ""},
    {"dl", "/dl?v=abc123", 200, CURLE_OK, Length::Exact, "queued abc123", "", true, ""},
    {"info reply", "/get_video_info?&video_id=abc123", 200, CURLE_OK, Length::Exact,
     "status=ok&token=TKabc123&length_seconds=5", "", true, ""},
    {"info reply slow", "/get_video_info?&video_id=slow", 200, CURLE_OK, Length::Exact,
     "status=ok&token=TKslow&length_seconds=30", "", true, ""},
    {"info notoken", "/get_video_info?&video_id=notoken", 200, CURLE_OK, Length::Exact, "status=fail",
     "token=", false, ""},
    {"watch swfArgs", "/watch?v=abc123", 200, CURLE_OK, Length::Exact,
     "var swfArgs = {\"video_id\": \"abc123\", \"t\": \"TKabc123\", \"length_seconds\": \"5\"};\n", "",
     false, ""},
    {"watch flashvars", "/watch?v=abc123", 200, CURLE_OK, Length::Exact,
     "<embed src=\"/player.swf\" flashvars=\"video_id=abc123&fmt_stream_map=5%7Chttp%3A%2F%2F127.0.0.1%3A",
     "", false, ""},
    {"watch nomatch", "/watch?v=nomatch", 200, CURLE_OK, Length::Exact, "unavailable", "flashvars", false, ""},
    {"watch nomatch no args", "/watch?v=nomatch", 200, CURLE_OK, Length::Exact, "", "swfArgs", false, ""},
    {"get_video", "/get_video?video_id=abc123&t=TKabc123", 200, CURLE_OK, Length::Exact, "", "", false, "flv"},
    {"get_video extra keys", "/get_video?asv=3&video_id=cut3&t=TKcut3&fmt=5", 200, CURLE_OK, Length::Exact,
     "", "", false, "flv"},
    {"get_video bad token", "/get_video?video_id=abc123&t=TKcut3", 403, CURLE_OK, Length::Exact,
     "Bad token for abc123", "", false, ""},
    {"get_video no token", "/get_video?video_id=abc123", 403, CURLE_OK, Length::Exact, "403", "", false, ""},
    {"get_video notoken streams", "/get_video?video_id=notoken&t=TKnotoken", 200, CURLE_OK, Length::Exact,
     "", "", false, "flv"},
    {"get_video nomatch streams", "/get_video?video_id=nomatch&t=TKnomatch", 200, CURLE_OK, Length::Exact,
     "", "", false, "flv"},
    {"get_video utf8", "/get_video?video_id=utf8&t=TKutf8", 200, CURLE_OK, Length::Exact, "", "", false, "flv"},
    {"get_video generic id", "/get_video?video_id=g0123abcd&t=TKg0123abcd", 200, CURLE_OK, Length::Exact,
     "", "", false, "flv"},
    {"get_video pvmp3", "/get_video?video_id=pvmp3&t=TKpvmp3", 200, CURLE_OK, Length::Exact, "", "", false, "mp3"},
    {"get_video pvwav", "/get_video?video_id=pvwav&t=TKpvwav", 200, CURLE_OK, Length::Exact, "", "", false, "wav"},
    {"get_video e404", "/get_video?video_id=e404&t=TKe404", 404, CURLE_OK, Length::Exact,
     "No stream for e404", "", false, ""},
    {"get_video nolen", "/get_video?video_id=nolen&t=TKnolen", 200, CURLE_OK, Length::None, "", "", false, "flv"},
    {"get_video short", "/get_video?video_id=short&t=TKshort", 200, CURLE_PARTIAL_FILE, Length::Short, "", "",
     false, ""},
    {"get_video reset", "/get_video?video_id=reset&t=TKreset", 200, CURLE_RECV_ERROR, Length::Short, "", "",
     false, ""},
    {"media low", "/media/abc123.low.flv", 200, CURLE_OK, Length::Exact, "", "", false, "flv"},
    {"media high", "/media/abc123.high.flv", 200, CURLE_OK, Length::Exact, "", "", false, "flv"},
    {"media mp3", "/media/pvmp3.high.mp3", 200, CURLE_OK, Length::Exact, "", "", false, "mp3"},
    {"media wav", "/media/pvwav.low.wav", 200, CURLE_OK, Length::Exact, "", "", false, "wav"},
    {"media nolen", "/media/nolen.high.flv", 200, CURLE_OK, Length::None, "", "", false, "flv"},
    {"media short", "/media/short.low.flv", 200, CURLE_PARTIAL_FILE, Length::Short, "", "", false, ""},
    {"media e404", "/media/e404.high.flv", 404, CURLE_OK, Length::Exact, "No stream for e404", "", false, ""},
    {"media bad quality", "/media/abc123.mid.flv", 404, CURLE_OK, Length::Exact, "", "", false, ""},
    {"unknown path", "/nothing/here", 404, CURLE_OK, Length::Exact, "404", "", false, ""},
};

// How a request is sent and how the log must show it; http10 and version have to agree, because
// version is only compared and never sent.
struct Variant
{
    bool http10;
    const char* agent;
    const char* version;
};

// The program's two user agents: the download queue's over HTTP/1.0, the page fetch's over 1.1.
const Variant kVariants[] = {
    {true, "MultiDownloader", "HTTP/1.0"},
    {false, "Mozilla/4.0", "HTTP/1.1"},
};

// Probes a body as the given kind; a kind other than flv or mp3 is checked as wav. A failed ASSERT
// leaves only this helper, so the calling test goes on with its remaining checks.
void expectMedia(const QByteArray& body, const QString& kind, const char* name)
{
    const ProbeResult probe = probeMedia(body, kind);
    ASSERT_TRUE(probe.ok) << name << ": " << probe.error.toStdString();
    if (kind == QLatin1String("flv")) {
        // An flv holds a sound and a picture stream whose order does not matter, hence contains()
        // here, while the list comparisons for mp3 and wav allow exactly one stream.
        EXPECT_TRUE(probe.codecs.contains(QLatin1String("aac"))) << name;
        EXPECT_TRUE(probe.codecs.contains(QLatin1String("flv1"))) << name;
        EXPECT_EQ(probe.sampleRate, 48000) << name;
        EXPECT_EQ(probe.channels, 1) << name;
    } else if (kind == QLatin1String("mp3")) {
        EXPECT_EQ(probe.codecs, QStringList{QStringLiteral("mp3")}) << name;
    } else {
        EXPECT_EQ(probe.codecs, QStringList{QStringLiteral("pcm_s16le")}) << name;
    }
    // Accepts 4.7 to 5.3 seconds for each kind, so the 30-second slow stream cannot go through
    // this helper.
    EXPECT_NEAR(probe.duration, 5.0, 0.3) << name;
}

} // namespace

// Runs the whole table once per variant. Each round resets the service, makes one request, checks
// the answer against its row, and then checks that the log describes exactly that request.
TEST_F(DemoServiceTest, EveryEndpointAnswersAndIsLogged)
{
    // Bodies already given to ffprobe, by request path. It lives outside both loops so that the
    // second variant finds the bodies of the first.
    QHash<QString, QByteArray> probed;
    for (const Variant& variant : kVariants) {
        for (const EndpointCase& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + " over " + variant.version);
            // The log must hold exactly one request further down, so each round has to start from
            // an empty one.
            ASSERT_TRUE(service->reset());
            FetchOptions options;
            options.http10 = variant.http10;
            options.userAgent = QString::fromLatin1(variant.agent);
            const FetchResult r = fetchUrl(service->baseUrl() + QString::fromLatin1(c.path), options);

            EXPECT_EQ(r.curlCode, c.curlCode);
            EXPECT_EQ(r.status, c.status);
            EXPECT_FALSE(r.body.isEmpty()) << "every answer carries a body";
            // contentLength is -1 when no header came, so hasContentLength is checked on its own
            // to tell a missing header from a wrong number.
            switch (c.length) {
            case Length::Exact:
                EXPECT_TRUE(r.hasContentLength);
                EXPECT_EQ(r.contentLength, r.body.size());
                break;
            case Length::None:
                EXPECT_FALSE(r.hasContentLength);
                break;
            case Length::Short:
                EXPECT_TRUE(r.hasContentLength);
                EXPECT_LT(r.body.size(), r.contentLength);
                break;
            }
            const QByteArray contains(c.contains);
            // Compared as std::string so that a mismatch prints readable text.
            if (c.exact) {
                EXPECT_EQ(r.body.toStdString(), contains.toStdString());
            } else if (!contains.isEmpty()) {
                EXPECT_TRUE(r.body.contains(contains)) << r.body.toStdString();
            }
            // An empty text is contained in any body, so a row without this check must be skipped
            // or it would fail.
            if (*c.lacks) {
                EXPECT_FALSE(r.body.contains(c.lacks)) << r.body.toStdString();
            }
            // ffprobe judges the bytes once; the other protocol version must bring the same bytes.
            if (*c.media) {
                const QString key = QString::fromLatin1(c.path);
                if (!probed.contains(key)) {
                    expectMedia(r.body, QString::fromLatin1(c.media), c.name);
                    probed.insert(key, r.body);
                } else {
                    // Compares the complete body with the one fetched over the other protocol
                    // version, which also spares a second ffprobe run.
                    EXPECT_EQ(r.body, probed.value(key));
                }
            }

            const QVector<DemoService::Request> log = service->log();
            // Must be an ASSERT: the lines below index log[0], which does not exist in an empty
            // log.
            ASSERT_EQ(log.size(), 1);
            EXPECT_EQ(log[0].method, QStringLiteral("GET"));
            // The logged path includes the query, character for character as requested: "+" and a
            // bare "?&" are neither decoded nor tidied.
            EXPECT_EQ(log[0].path, QString::fromLatin1(c.path));
            EXPECT_EQ(log[0].userAgent, QString::fromLatin1(variant.agent));
            EXPECT_EQ(log[0].version, QString::fromLatin1(variant.version));
            EXPECT_EQ(log[0].status, c.status);
            EXPECT_TRUE(log[0].body.isEmpty());
        }
    }
}

TEST_F(DemoServiceTest, PagesAreUtf8AndDeterministic)
{
    // Each page is fetched twice with default options, that is over HTTP/1.1 and without a user
    // agent. A time, a counter or a random value in a page would make the two bodies differ.
    for (const char* path : {"/search?q=test+song&page=1", "/search?q=some+band&page=2",
                             "/category?c=0&p=1", "/category?c=4&p=3", "/hot", "/watch?v=utf8"}) {
        SCOPED_TRACE(path);
        const FetchResult first = fetchUrl(service->baseUrl() + QString::fromLatin1(path));
        const FetchResult second = fetchUrl(service->baseUrl() + QString::fromLatin1(path));
        EXPECT_EQ(first.body, second.body);
        // Also backs up the comparison above: two failed fetches would have equal, empty bodies,
        // but no content type.
        EXPECT_EQ(first.contentType, QStringLiteral("text/html; charset=utf-8"));
    }
    const FetchResult page = fetchUrl(service->baseUrl() + QStringLiteral("/search?q=test+song&page=1"));
    EXPECT_TRUE(page.body.contains(QStringLiteral(">月亮代表我的心</a>").toUtf8()));
    // The emoji lie outside the basic plane: a surrogate pair each in the QString, four bytes each
    // in UTF-8. Encoding the surrogates one by one would break this match.
    EXPECT_TRUE(page.body.contains(QStringLiteral(">Sunny Day 🌞 Song 🎵</a>").toUtf8()));
    // A generic keyword still gives a full page, and a page size can be asked for.
    const FetchResult fifty = fetchUrl(service->baseUrl() + QStringLiteral("/search?q=x&page=1&n=50"));
    // Counts only entries whose id starts with "g", so the 50 asked for by n=50 must all be
    // generated ones.
    EXPECT_EQ(fifty.body.count("<div class=\"r\" data-id=\"g"), 50);
}

// A fault id breaks only the stage its name says; every other stage answers normally.
TEST_F(DemoServiceTest, FaultIdsAffectOnlyTheirStage)
{
    // What each stage answers for one id: whether the info reply carries a token, whether the
    // watch page carries the player's arguments, and the HTTP status of the stream.
    struct FaultCase
    {
        const char* id;
        bool infoHasToken;
        bool watchMatches;
        long streamStatus;
    };
    // nolen and short look normal in these columns because their fault lies in the length of the
    // stream, which the endpoint table checks. The status given for slow is not read, as the loop
    // skips its stream.
    const FaultCase faults[] = {
        {"nolen", true, true, 200},   {"short", true, true, 200},  {"e404", true, true, 404},
        {"slow", true, true, 200},    {"notoken", false, true, 200}, {"nomatch", true, false, 200},
    };
    const QString base = service->baseUrl();
    for (const FaultCase& f : faults) {
        SCOPED_TRACE(f.id);
        const QString id = QString::fromLatin1(f.id);
        EXPECT_EQ(fetchUrl(base + QStringLiteral("/dl?v=") + id).body, "queued " + id.toUtf8());
        const QByteArray info = fetchUrl(base + QStringLiteral("/get_video_info?&video_id=") + id).body;
        // The ampersands on both sides tie the match to the whole field:
        // "status=ok&token=TKslow&length_seconds=30" holds "&token=TKslow&", while a token with
        // anything appended would not match.
        EXPECT_EQ(info.contains("&token=TK" + id.toUtf8() + "&"), f.infoHasToken) << info.toStdString();
        // The reply is bare key=value pairs; an address in it would bring a colon and fail here.
        EXPECT_FALSE(info.contains('?') || info.contains(':')) << info.toStdString();
        const QByteArray watch = fetchUrl(base + QStringLiteral("/watch?v=") + id).body;
        // The page carries the arguments in two places, script and embed tag, and both must be
        // there or both be missing. For notoken they are there, although its info reply has no
        // token.
        EXPECT_EQ(watch.contains("var swfArgs = {"), f.watchMatches);
        EXPECT_EQ(watch.contains("flashvars=\"video_id=" + id.toUtf8()), f.watchMatches);
        if (id == QLatin1String("slow"))
            continue; // its stream is checked on its own below
        // Refusing the first block ends the transfer with CURLE_WRITE_ERROR, which is not compared
        // here. The status line has arrived by then, so the status is still valid.
        FetchOptions headOnly;
        headOnly.onProgress = [](qint64) { return false; }; // the status is enough here
        // One arg() fills both places of %1: for short the request is video_id=short&t=TKshort, so
        // the token fits the id and a 403 cannot hide the status looked for.
        EXPECT_EQ(fetchUrl(base + QStringLiteral("/get_video?video_id=%1&t=TK%1").arg(id), headOnly).status,
                  f.streamStatus);
    }
}

// Fetches the same stream twice, first walking away early and then to the end, to show that an
// abandoned client does not disturb the next one.
TEST_F(DemoServiceTest, SlowStreamArrivesInManyBlocksAndCanBeAborted)
{
    const QString url = service->baseUrl() + QStringLiteral("/get_video?video_id=slow&t=TKslow");
    FetchOptions abortEarly;
    // Gets the total so far, not the size of the block: at 8191 bytes the transfer goes on, at
    // 8192 or more it stops.
    abortEarly.onProgress = [](qint64 bytes) { return bytes < 8192; };
    const FetchResult aborted = fetchUrl(url, abortEarly);
    EXPECT_EQ(aborted.curlCode, CURLE_WRITE_ERROR);
    EXPECT_EQ(aborted.status, 200);
    // Fails as well when no length was announced, since contentLength is then -1.
    EXPECT_LT(aborted.body.size(), aborted.contentLength);

    // The service keeps serving after a client walked away mid-stream.
    const FetchResult whole = fetchUrl(url);
    // fetchUrl gives a transfer 60 seconds in all, so the service must deliver the whole slow
    // stream within that time for this to hold.
    EXPECT_EQ(whole.curlCode, CURLE_OK);
    EXPECT_EQ(whole.contentLength, whole.body.size());
    // progressCalls counts blocks even without an onProgress callback. How the stream is split
    // depends on timing, so this is a lower bound and not an exact number.
    EXPECT_GE(whole.progressCalls, 20) << "the stream should trickle in small blocks";
    const ProbeResult probe = probeMedia(whole.body, QStringLiteral("flv"));
    ASSERT_TRUE(probe.ok) << probe.error.toStdString();
    EXPECT_NEAR(probe.duration, 30.0, 0.3);
    // The aborted request is logged like the complete one, and nothing resets the log between the
    // two.
    EXPECT_EQ(service->log(QStringLiteral("/get_video")).size(), 2);
}

TEST_F(DemoServiceTest, ListedLengthsMatchTheMediaButCut3)
{
    // cut3 is listed as 0:03 while its media lasts 5 s, so a conversion cut at the listed length
    // shows; every other id lasts what its page lists.
    const QByteArray page = fetchUrl(service->baseUrl() + QStringLiteral("/search?q=test+song&page=1")).body;
    // The match runs from the id through the title to the time, so that the 0:03 is certain to
    // belong to cut3 and not to another entry.
    EXPECT_TRUE(page.contains("data-id=\"cut3\">\n<a class=\"t\" href=\"/watch?v=cut3\">Cut Three - Listed "
                              "Short</a>\n<span class=\"d\">0:03</span>"));
    const FetchResult media = fetchUrl(service->baseUrl() + QStringLiteral("/get_video?video_id=cut3&t=TKcut3"));
    const ProbeResult probe = probeMedia(media.body, QStringLiteral("flv"));
    ASSERT_TRUE(probe.ok) << probe.error.toStdString();
    // At least 4.7 seconds, clearly more than the 3 listed; media shortened to the listed length
    // would fail here.
    EXPECT_NEAR(probe.duration, 5.0, 0.3);
}

// Posts hand-built bodies and compares the logged raw bytes and the parsed parts with what was
// sent. The bodies are written out by hand, so their line breaks and boundaries are exactly those
// shown.
TEST_F(DemoServiceTest, PostBodiesAreLoggedByteExact)
{
    // Holds each byte value from 0 to 255, so zero bytes, CR and LF inside a file must survive
    // both sending and parsing.
    QByteArray binary = "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\r\n\r\n";
    for (int i = 0; i < 256; ++i)
        binary.append(static_cast<char>(i));
    // The line break before "--b--" belongs to the delimiter, not to the file: the part's expected
    // data is the 256 bytes alone.
    binary.append("\r\n--b--\r\n");
    QByteArray fileBytes;
    for (int i = 0; i < 256; ++i)
        fileBytes.append(static_cast<char>(i));
    // File bytes that hold the boundary text without a line break before it are no delimiter.
    const QByteArray tricky = "x--b\r\n--bz" + fileBytes;
    // The tricky data holds two near misses: "x--b" does not begin a line, and "--bz" does but
    // goes on with a z. Both stay in the second part, 10 + 256 = 266 bytes. The "+" in "x+y" stays
    // too, as multipart values are not URL-decoded.
    const QByteArray twoParts = "--b\r\nContent-Disposition: form-data; name=\"v\"\r\n\r\nx+y\r\n"
                                "--b\r\nContent-Disposition: form-data; name=\"g\"; filename=\"/p/g.png\"\r\n"
                                "Content-Type: image/x-png\r\n\r\n" + tricky + "\r\n--b--\r\n";
    const QByteArray unclosed = "--b\r\nContent-Disposition: form-data; name=\"v\"\r\n\r\nx\r\n";
    // A body to post and what the log must make of it.
    struct PostCase
    {
        QByteArray body;
        QString contentType;
        // Differs from contentType only in the form row, which names no type and so gets libcurl's
        // default for POST.
        QString loggedType;
        // Whether the body ends with the closing "--b--" line; read only for rows with parts.
        bool closed;
        QList<DemoService::FormPart> parts; // empty for a form body
    };
    const PostCase cases[] = {
        {"a=x+y&b=%C3%A4", {}, QStringLiteral("application/x-www-form-urlencoded"), false, {}},
        {binary, QStringLiteral("multipart/form-data; boundary=b"), QStringLiteral("multipart/form-data; boundary=b"),
         true, {{QStringLiteral("f"), QStringLiteral("x.bin"), true, {}, fileBytes}}},
        {twoParts, QStringLiteral("multipart/form-data; boundary=b"), QStringLiteral("multipart/form-data; boundary=b"),
         true,
         {{QStringLiteral("v"), {}, false, {}, "x+y"},
          {QStringLiteral("g"), QStringLiteral("/p/g.png"), true, QStringLiteral("image/x-png"), tricky}}},
        {unclosed, QStringLiteral("multipart/form-data; boundary=b"), QStringLiteral("multipart/form-data; boundary=b"),
         // Without a closing line the last part runs to the end of the body.
         false, {{QStringLiteral("v"), {}, false, {}, "x\r\n"}}},
    };
    for (const PostCase& c : cases) {
        // Reset at the start of a round, not at its end, so the last case is still in the log
        // after the loop.
        ASSERT_TRUE(service->reset());
        FetchOptions options;
        options.http10 = true;
        options.postBody = c.body;
        options.contentType = c.contentType;
        const FetchResult r = fetchUrl(service->baseUrl() + QStringLiteral("/dl?v=abc123"), options);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "queued abc123");
        const QVector<DemoService::Request> log = service->log();
        ASSERT_EQ(log.size(), 1);
        EXPECT_EQ(log[0].method, QStringLiteral("POST"));
        // Compares the complete body as bytes, before any parsing; a body cut at its first zero
        // byte would show here.
        EXPECT_EQ(log[0].rawBody, c.body);
        EXPECT_EQ(log[0].version, QStringLiteral("HTTP/1.0"));
        EXPECT_EQ(log[0].contentType, c.loggedType);
        EXPECT_EQ(log[0].multipart, !c.parts.isEmpty());
        if (c.parts.isEmpty())
            continue;
        // Expected for the unclosed body too: a missing closing line clears multipartClosed but
        // does not make the body invalid.
        EXPECT_TRUE(log[0].multipartValid);
        EXPECT_EQ(log[0].multipartClosed, c.closed);
        // Stops the test on a different count, because the loop indexes both lists by the same i.
        ASSERT_EQ(log[0].parts.size(), c.parts.size());
        for (qsizetype i = 0; i < c.parts.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(log[0].parts[i].name, c.parts[i].name);
            // Checked apart from the name itself, so that a plain field differs from a file whose
            // name is empty.
            EXPECT_EQ(log[0].parts[i].hasFilename, c.parts[i].hasFilename);
            EXPECT_EQ(log[0].parts[i].filename, c.parts[i].filename);
            EXPECT_EQ(log[0].parts[i].contentType, c.parts[i].contentType);
            EXPECT_EQ(log[0].parts[i].data, c.parts[i].data);
        }
    }
    // Looks at the last case, the unclosed body, in its text form: the carriage return after the
    // boundary must not be dropped or turned into a plain line feed.
    EXPECT_EQ(service->log()[0].body.left(4), QStringLiteral("--b\r"));
}

// Switches the running service through its update modes and checks each reply line by line, then
// checks that an unknown mode is refused.
TEST_F(DemoServiceTest, UpdateRepliesFollowTheMode)
{
    const QString base = service->baseUrl();
    struct UpdateCase
    {
        const char* mode;
        long status;
        QStringList lines; // the reply holds each of these as a whole line
        // Searched for anywhere in the reply, unlike lines, so a fragment such as "info=" rules
        // out that key with any value.
        QStringList absent;
    };
    // Expected addresses are built from base because the service points to itself. In badmagic the
    // reply announces a new version, Result=1, but under a wrong magicword; e404 has no lines to
    // check, just the status and the missing magicword.
    const UpdateCase cases[] = {
        {"latest", 200, {"magicword=QVDEMO", "Result=0"}, {"info=", "page=", "__MODIFY__."}},
        {"new", 200, {"magicword=QVDEMO", "Result=1", "info=Quillory 2.0 is available.",
                      "page=" + base + "/redirect?ACTION=newversion"}, {"__MODIFY__."}},
        {"badmagic", 200, {"magicword=NOTTHEWORD", "Result=1"}, {"magicword=QVDEMO"}},
        {"modify", 200, {"magicword=QVDEMO", "Result=0", "__MODIFY__.URL.help=" + base + "/redirect?ACTION=help2",
                         "__MODIFY__.TemporaryDir=/tmp/quillory-modified"}, {}},
        {"e404", 404, {}, {"magicword="}},
    };
    // The query the program's service-page address carries.
    const QString query = QStringLiteral("/update?ACTION=Update&12345&PID=QVDEMO&LANG=English&DAY=0&RUNTIME=1"
                                         "&VER=01000000&SVER=0&WVER=6_1_&WLANG=1033&CHL=756E6B6E6F77");
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(service->setUpdateMode(QString::fromLatin1(c.mode)));
        // Comes after the mode is chosen, so the test relies on reset emptying the log while
        // leaving the mode alone.
        ASSERT_TRUE(service->reset());
        const FetchResult r = fetchUrl(base + query);
        EXPECT_EQ(r.status, c.status);
        // Splitting at CRLF makes the match below one of whole lines: "Result=1" is not found in
        // "Result=10", and a reply with bare line feeds would fail as one long line.
        const QStringList lines = QString::fromUtf8(r.body).split(QStringLiteral("\r\n"));
        for (const QString& line : c.lines)
            EXPECT_TRUE(lines.contains(line)) << line.toStdString() << " in " << r.body.toStdString();
        for (const QString& part : c.absent)
            EXPECT_FALSE(r.body.contains(part.toUtf8())) << part.toStdString();
        const QVector<DemoService::Request> log = service->log();
        ASSERT_EQ(log.size(), 1);
        EXPECT_EQ(log[0].path, query);
    }
    // A name the service does not know must be reported as a failure and not quietly accepted.
    EXPECT_FALSE(service->setUpdateMode(QStringLiteral("sometimes")));
}

// Same fixture, but the service is started with the update mode "new" on its command line, so the
// mode can be tested without switching it at run time.
class DemoServiceNewVersionTest : public DemoServiceTest
{
protected:
    QStringList serviceArgs() const override { return {QStringLiteral("--update-mode"), QStringLiteral("new")}; }
};

TEST_F(DemoServiceNewVersionTest, StartOptionChoosesTheUpdateReply)
{
    const FetchResult r = fetchUrl(service->baseUrl() + QStringLiteral("/update?ACTION=Update"));
    // No setUpdateMode call comes first, so Result=1 has to stem from the start option. startsWith
    // also fixes the order: magicword first, then Result, each ended by CRLF.
    EXPECT_TRUE(r.body.startsWith("magicword=QVDEMO\r\nResult=1\r\n")) << r.body.toStdString();
}
