/*
 * Runs the HTTP client against a local test server, which the tests reach through one accessor,
 * and checks what a downloader relies on: a broken transfer must never pass for a whole one. The
 * URL-splitting tests come first and need no server. The request tests share a fixture holding the
 * session: each builds a request, calls Send, then takes the body through Read or ReadAll. Bodies
 * are compared with a computed byte pattern, so lost, repeated or reordered data shows up as well
 * as a wrong length.
 */
#include "platform/inet/WinInet.h"
#include "inet/LocalHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <chrono>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {
// The fields after ok count only when ok is true; refused rows leave them blank and zero.
struct CrackCase {
    const char* url;
    bool ok;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
};

// Keeps the listed test names free of the case's bytes (addresses differ from build to build).
void PrintTo(const CrackCase& c, std::ostream* os) { *os << c.url; }

class CrackUrl : public ::testing::TestWithParam<CrackCase> {};

TEST_P(CrackUrl, KeepsSchemeHostPortAndPath)
{
    const CrackCase& c = GetParam();
    TUrlComponents parts;
    ASSERT_EQ(InternetCrackUrl(QString::fromUtf8(c.url), parts), c.ok) << c.url;
    // A refused address ends the test here, so nothing is demanded of the contents of parts after
    // a failure.
    if (!c.ok)
        return;
    EXPECT_EQ(parts.Scheme, QString::fromLatin1(c.scheme));
    EXPECT_EQ(parts.Host, QString::fromUtf8(c.host));
    EXPECT_EQ(parts.Port, c.port);
    EXPECT_EQ(parts.Path, QString::fromUtf8(c.path));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CrackUrl,
    ::testing::Values(
        CrackCase{"http://example.com/a/b?x=1", true, "http", "example.com", 80, "/a/b?x=1"},
        CrackCase{"HTTPS://Example.com/x", true, "https", "Example.com", 443, "/x"},
        CrackCase{"hTTp://host:8080/p", true, "http", "host", 8080, "/p"},
        CrackCase{"https://host:8443", true, "https", "host", 8443, "/"},
        CrackCase{"http://host", true, "http", "host", 80, "/"},
        CrackCase{"http://host?q=1", true, "http", "host", 80, "/?q=1"},
        CrackCase{"http://host/p#frag", true, "http", "host", 80, "/p"},
        CrackCase{"http://[::1]:81/v6", true, "http", "::1", 81, "/v6"},
        CrackCase{"http://u:p@host/", true, "http", "host", 80, "/"},
        CrackCase{"host.example/p", true, "http", "host.example", 80, "/p"},
        CrackCase{"  http://host/trimmed  ", true, "http", "host", 80, "/trimmed"},
        CrackCase{"http://host/ümlaut path", true, "http", "host", 80, "/ümlaut path"},
        CrackCase{"ftp://host/file", false, "", "", 0, ""},
        CrackCase{"file:///etc/passwd", false, "", "", 0, ""},
        CrackCase{"javascript:alert(1)", false, "", "", 0, ""},
        CrackCase{"http:///nohost", false, "", "", 0, ""},
        CrackCase{"http://host:0/", false, "", "", 0, ""},
        CrackCase{"http://host:65536/", false, "", "", 0, ""},
        CrackCase{"http://host:8x/", false, "", "", 0, ""},
        CrackCase{"", false, "", "", 0, ""}));

TEST(CrackUrlEncoding, EscapesWhatARequestLineCannotCarry)
{
    TUrlComponents parts;
    ASSERT_TRUE(InternetCrackUrl(QStringLiteral("http://h:1/a b/ä?x=%41"), parts));
    // The space becomes %20 and ä its two UTF-8 bytes, while the existing %41 stays as it is:
    // escaping its percent sign again would ask for a different resource.
    EXPECT_EQ(parts.Encoded(), QByteArray("http://h:1/a%20b/%C3%A4?x=%41"));
}

class InternetRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_FAIL is fatal and returns from SetUp, so the test body is skipped instead of
        // failing later at each request.
        if (!srv().Running())
            GTEST_FAIL() << "the python3 test server did not start";
        session.SetAgent(QStringLiteral("MultiDownloader"));
    }
    static LocalHttpServer& srv() { return LocalHttpServer::Instance(); }

    // Reads the whole body in blocks; returns -1 when a read failed.
    static qint64 drain(TInternetRequest& r, QByteArray* into = nullptr, Int64 block = INTERNET_BLOCK_SIZE)
    {
        QByteArray buf(block, '\0');
        qint64 total = 0;
        for (;;) {
            // Read has three outcomes: a negative value is a failure, zero the end of a whole
            // body, and a positive count is data that may be less than the block. Merging the
            // first two would hide a cut-off transfer.
            const Int64 n = r.Read(buf.data(), block);
            if (n < 0)
                return -1;
            if (n == 0)
                return total;
            EXPECT_LE(n, block);
            if (into)
                into->append(buf.constData(), n);
            total += n;
        }
    }

    static QByteArray pattern(int n)
    {
        QByteArray b(n, '\0');
        // Byte i is i * 7 modulo 256, so index 1 gives 7 and index 37 gives 259 - 256 = 3. As 7 is
        // odd, the values repeat only after 256 bytes, which makes smaller shifts visible. The
        // server's bodies have to follow the same formula.
        for (int i = 0; i < n; ++i)
            b[i] = char((i * 7) % 256);
        return b;
    }

    TInternetSession session;
};

TEST_F(InternetRequestTest, StatusAndLengthAreKnownBeforeTheBodyIsRead)
{
    TInternetRequest r(session);
    // 40 KiB sent in 1 KiB pieces 20 ms apart: the headers arrive long before the body.
    ASSERT_TRUE(r.Send(srv().Url("/slow?n=40960&delay=20"))) << r.LastError().toStdString();
    EXPECT_EQ(r.StatusCode(), 200);
    Int64 len = 0;
    ASSERT_TRUE(r.QueryContentLength(len));
    EXPECT_EQ(len, 40960);
    // The pieces take about 0.8 seconds in all (40 times 20 ms), so a count still below the full
    // length shows that Send returned without waiting for the body.
    EXPECT_LT(r.BytesReceived(), 40960);
    QByteArray body;
    EXPECT_EQ(drain(r, &body), 40960);
    EXPECT_EQ(body, pattern(40960));
}

TEST_F(InternetRequestTest, LargeBodyArrivesWholeInBlocksOfAtMost16K)
{
    TInternetRequest r(session);
    // The length is odd, so no power-of-two block size divides it and the final read has to return
    // a partial block.
    ASSERT_TRUE(r.Send(srv().Url("/bytes?n=1000003")));
    QByteArray body;
    EXPECT_EQ(drain(r, &body), 1000003);
    EXPECT_EQ(body, pattern(1000003));
}

TEST_F(InternetRequestTest, LengthAbove4GiBIsKeptWhole)
{
    TInternetRequest r(session);
    ASSERT_TRUE(r.Send(srv().Url("/hugelen")));
    Int64 len = 0;
    ASSERT_TRUE(r.QueryContentLength(len));
    // Cut to 32 bits, this length would read as 5000000000 - 4294967296 = 705032704.
    EXPECT_EQ(len, Int64(5000000000));
    EXPECT_EQ(drain(r), -1);  // ten bytes of five gigabytes: a short body
}

TEST_F(InternetRequestTest, NoLengthIsReportedAsUnknownAndTheBodyStillArrives)
{
    TInternetRequest r(session);
    ASSERT_TRUE(r.Send(srv().Url("/bytes?n=5000&nolen=1")));
    // Without a length only the return value matters, so len starts at an arbitrary number. The
    // drain must still end with zero and not -1: an unknown length is no error.
    Int64 len = -5;
    EXPECT_FALSE(r.QueryContentLength(len));
    EXPECT_EQ(drain(r), 5000);
}

struct FailCase {
    const char* path;
    bool sendFails;   // the failure shows at Send, else at Read
    // Zero means that no final answer was accepted, as with an endless or refused redirect; the
    // redirect's own 3xx code is not reported.
    int status;
};

// Keeps the listed test names free of the case's bytes (addresses differ from build to build).
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.path << (c.sendFails ? "_atSend" : "_atRead"); }

// Joins the request fixture with the parameter interface, so the table tests have the session and
// server as well as GetParam.
class InternetRequestFailure : public InternetRequestTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(InternetRequestFailure, IsReportedAndNeverLooksLikeAWholeBody)
{
    const FailCase& c = GetParam();
    TInternetRequest r(session);
    const bool sent = r.Send(srv().Url(QString::fromLatin1(c.path)));
    // Checked before the branch because it holds for both kinds: a body that breaks off later
    // still keeps the 200 that came with its headers.
    EXPECT_EQ(r.StatusCode(), c.status);
    if (c.sendFails) {
        EXPECT_FALSE(sent);
        EXPECT_FALSE(r.LastError().isEmpty());
        return;
    }
    ASSERT_TRUE(sent) << r.LastError().toStdString();
    EXPECT_EQ(drain(r), -1);
    EXPECT_FALSE(r.LastError().isEmpty());
}

// Redirects to ftp and file must already fail at Send, so a server cannot steer the client to
// another protocol or to a local file. The last two rows get past Send and break during the body.
INSTANTIATE_TEST_SUITE_P(Table, InternetRequestFailure,
                         ::testing::Values(FailCase{"/e404", true, 404}, FailCase{"/e500", true, 500},
                                           FailCase{"/loop", true, 0},
                                           FailCase{"/redirect?to=ftp://127.0.0.1/x", true, 0},
                                           FailCase{"/redirect?to=file:///etc/passwd", true, 0},
                                           FailCase{"/short?n=100000", false, 200},
                                           FailCase{"/reset?n=300000", false, 200}));

TEST_F(InternetRequestTest, RedirectsAreFollowedToTheFinalAnswer)
{
    TInternetRequest r(session);
    // The target is escaped so that its own "?" and "=" travel as data inside the to parameter:
    // "/bytes?n=10" becomes "%2Fbytes%3Fn%3D10".
    const QString to = QString::fromLatin1(QUrl::toPercentEncoding(srv().Url("/bytes?n=10")));
    ASSERT_TRUE(r.Send(srv().Url("/redirect?code=301&to=" + to)));
    EXPECT_EQ(r.StatusCode(), 200);
    Int64 len = 0;
    ASSERT_TRUE(r.QueryContentLength(len));
    // This is the length of the final answer, not of the redirect that led to it.
    EXPECT_EQ(len, 10);
    EXPECT_EQ(drain(r), 10);
}

TEST_F(InternetRequestTest, SendsVersionAgentRefererAcceptHeadersAndBody)
{
    TInternetRequest r(session);
    r.SetVerb("POST");
    r.SetHttp10(true);
    r.SetReferer(QStringLiteral("http://ref.example/"));
    r.SetAccept(QStringLiteral("text/html"));
    r.AddHeaders(QStringLiteral("Content-Type: application/x-www-form-urlencoded\r\nX-One: 1"));
    // The size is given because the body holds a NUL after 14 bytes; without it QByteArray would
    // stop there and lose the last four. The answer carries the body in base64, so the NUL
    // survives the JSON.
    const QByteArray body("a=x+y&b=%C3%A4\0bin", 18);
    r.SetBody(body);
    ASSERT_TRUE(r.Send(srv().Url("/echo")));
    QByteArray json;
    ASSERT_GE(drain(r, &json), 0);
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    const QJsonObject h = o["headers"].toObject();
    EXPECT_EQ(o["method"].toString(), "POST");
    EXPECT_EQ(o["version"].toString(), "HTTP/1.0");
    EXPECT_EQ(h["user-agent"].toString(), "MultiDownloader");
    EXPECT_EQ(h["referer"].toString(), "http://ref.example/");
    EXPECT_EQ(h["accept"].toString(), "text/html");
    EXPECT_EQ(h["content-type"].toString(), "application/x-www-form-urlencoded");
    EXPECT_EQ(h["x-one"].toString(), "1");
    EXPECT_EQ(QByteArray::fromBase64(o["body"].toString().toLatin1()), body);
}

TEST_F(InternetRequestTest, TlsIsVerifiedAndAnUpperCaseSchemeIsSecure)
{
    // Port 0 in the secure address marks a server without a TLS listener, in which case the test
    // is skipped, not failed.
    if (srv().SecureUrl("/").endsWith(":0/"))
        GTEST_SKIP() << "no TLS listener";
    {
        // Our self-signed certificate is not trusted by the system: the request must fail.
        TInternetRequest r(session);
        EXPECT_FALSE(r.Send(srv().SecureUrl("/bytes?n=3", "HTTPS")));
    }
    TInternetSession trusting(QStringLiteral("x"));
    trusting.SetCAFile(srv().CertFile());
    TInternetRequest r(trusting);
    ASSERT_TRUE(r.Send(srv().SecureUrl("/bytes?n=3", "HTTPS"))) << r.LastError().toStdString();
    EXPECT_EQ(drain(r), 3);
    // The same port spoken to in plain HTTP is not a TLS answer: the scheme decides the protocol.
    TInternetRequest plain(trusting);
    // Send may fail or may deliver some error answer; both are accepted. Only the real three-byte
    // body would be wrong, and drain runs only if Send succeeded.
    EXPECT_FALSE(plain.Send(srv().SecureUrl("/bytes?n=3", "http")) && drain(plain) == 3);
}

// ReadAll hands the body on in order, in pieces no larger than one socket read, also the part that
// came with the headers; the failures Read reports fail it too; a Sink that says stop ends it.
TEST_F(InternetRequestTest, ReadAllHandsOnTheWholeBodyInOrderedPieces)
{
    struct Case {
        const char* path;
        bool ok;
        int bytes;  // the body's full length
    };
    // The rows with false still pass Send, since their fault lies in the body. For them bytes is
    // the full length that the pattern is built for, not the amount expected to arrive.
    const Case cases[] = {
        {"/bytes?n=1000003", true, 1000003},
        {"/slow?n=40960&delay=5", true, 40960},
        {"/chunked?n=70000", true, 70000},
        {"/chunked?n=70000&end=0", false, 70000},
        {"/short?n=100000", false, 100000},
        {"/reset?n=300000", false, 300000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TInternetRequest r(session);
        ASSERT_TRUE(r.Send(srv().Url(c.path))) << r.LastError().toStdString();
        QByteArray body;
        int pieces = 0;
        const bool ok = r.ReadAll([&](const char* data, Int64 n) {
            EXPECT_GT(n, 0);
            EXPECT_LE(n, INTERNET_RECEIVE_SIZE);
            body.append(data, qsizetype(n));
            ++pieces;
            return true;
        });
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(r.LastError().isEmpty(), c.ok) << r.LastError().toStdString();
        if (c.ok)
            EXPECT_EQ(body, pattern(c.bytes));
        else
            EXPECT_EQ(body, pattern(c.bytes).left(body.size())) << "what arrived is the body's start";
    }

    TInternetRequest r(session);
    ASSERT_TRUE(r.Send(srv().Url("/bytes?n=1000003")));
    Int64 taken = 0;
    // The sink refuses once it has taken 100000 bytes. ReadAll must then return false and set an
    // error, so a stopped transfer cannot be mistaken for a finished one.
    EXPECT_FALSE(r.ReadAll([&](const char*, Int64 n) {
        taken += n;
        return taken < 100000;
    }));
    EXPECT_FALSE(r.LastError().isEmpty());
    EXPECT_LT(taken, 1000003);
}

TEST_F(InternetRequestTest, AbortFromAnotherThreadEndsABlockedRead)
{
    TInternetRequest r(session);
    // 200 KiB at 1 KiB per 50 ms would take ten seconds.
    ASSERT_TRUE(r.Send(srv().Url("/slow?n=204800&delay=50")));
    // Aborted from another thread once the first block has been read: the next read is blocked.
    std::atomic<bool> reading = false;
    std::thread stopper([&] {
        // Waits only while the flag is false, so a flag set before this thread gets here is not
        // missed.
        reading.wait(false);
        r.Abort();
    });
    QByteArray buf(INTERNET_BLOCK_SIZE, '\0');
    Int64 got = 0;
    for (;;) {
        got = r.Read(buf.data(), INTERNET_BLOCK_SIZE);
        // The exchange yields the old value, so only the first pass notifies. It happens before
        // got is tested: even if the first read fails, the stopper is released and join cannot
        // hang.
        if (!reading.exchange(true))
            reading.notify_all();
        if (got <= 0)
            break;
    }
    stopper.join();
    EXPECT_EQ(got, -1);
    EXPECT_TRUE(r.Aborted());
    EXPECT_LT(r.BytesReceived(), 204800);
}

TEST_F(InternetRequestTest, RequestToAClosedPortFails)
{
    TInternetRequest r(session);
    EXPECT_FALSE(r.Send(QStringLiteral("http://127.0.0.1:1/")));
    EXPECT_FALSE(r.LastError().isEmpty());
    char b[4];
    // After a failed Send, Read must report failure too; zero would look like an empty but
    // complete body.
    EXPECT_EQ(r.Read(b, 4), -1);
}
}  // namespace
