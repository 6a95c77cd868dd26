/*
 * Runs single requests against a local python3 server and checks which events come back, on which
 * thread and with what content. The fixture gives each test a component, a recorder attached to it
 * and an empty folder. A test sets the URL and options, starts GetString or GetFile, serves events
 * until the component is idle and then reads the recorder. That wait must come before the checks,
 * except where WaitThread makes the call itself wait. Tables of decodings and failures reuse the
 * fixture, and the last tests call the text and URL helpers directly, without a server.
 */
#include "framework/core/SingleDownloader.h"
#include "HttpTestSupport.h"
#include "inet/LocalHttpServer.h"
#include "platform/inet/WinInet.h"
#include "platform/rtl/Strings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include "support/Wait.h"

using testsupport::RunEventsFor;
using testsupport::WaitUntil;

namespace {
using httptest::readFile;
using httptest::writeFile;
bool waitIdle(TSingleDownloader& d, int ms = 20000) { return httptest::waitIdle(d, ms); }
// Byte i is i * 7 mod 256, so byte 37 is 259 - 256 = 3. The values repeat only after 256 bytes, so
// a block lost or shifted by less than that shows up in a comparison. The server's /bytes and
// /slow bodies follow the same formula, which is why tests can compare against it.
QByteArray pattern(int n)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 7) % 256);
    return b;
}

// Builds a list from "name=value" items, read as UTF-8 so that literals such as "ä" survive.
// Callers keep the owning pointer in a local and pass get() to the setters, so the list lives as
// long as the test needs it.
std::unique_ptr<TStringList> lines(std::initializer_list<const char*> items)
{
    auto l = std::make_unique<TStringList>();
    for (const char* s : items)
        l->Add(QString::fromUtf8(s));
    return l;
}

// Records every event of one component, checking that each runs on the main thread.
struct Recorder {
    QStringList strings;
    QStringList files;
    QList<Int64> fileSizes;
    int errors = 0;
    // Pairs of the total size and the bytes read so far, in that order.
    QList<QPair<Int64, Int64>> progress;
    // Once set it is never cleared, so one check at the end of a test covers every event before
    // it.
    bool offMainThread = false;

    void attach(TSingleDownloader& d)
    {
        // Compares with the thread the application object lives in. It only sets the flag, and the
        // tests decide where to check it.
        auto onMain = [this] {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                offMainThread = true;
        };
        // The sender is compared with the attached component's address, so an event raised for
        // another object would fail here.
        d.OnDoneString = [this, onMain, &d](TObject* s, const String& text) {
            onMain();
            EXPECT_EQ(s, &d);
            strings << text;
        };
        d.OnDoneFile = [this, onMain, &d](TObject* s, const String& name, Int64 size) {
            onMain();
            EXPECT_EQ(s, &d);
            files << name;
            fileSizes << size;
        };
        d.OnError = [this, onMain, &d](TObject* s) {
            onMain();
            EXPECT_EQ(s, &d);
            ++errors;
        };
        d.OnProgress = [this, onMain](TObject*, Int64 total, Int64 readed) {
            onMain();
            progress.append({total, readed});
        };
    }
    // Progress is not counted: exactly 1 means the request had one outcome, and 0 means it ended
    // in silence.
    int events() const { return int(strings.size() + files.size()) + errors; }
};


class SingleDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so without a server each test
        // reports this reason instead of a row of time-outs.
        if (!srv().Running())
            GTEST_FAIL() << "the python3 test server did not start";
        ASSERT_TRUE(dir.isValid());
        rec.attach(dl);
    }
    static LocalHttpServer& srv() { return LocalHttpServer::Instance(); }
    static QString url(const QString& p) { return srv().Url(p); }

    QTemporaryDir dir;
    // Made anew for each test, so charset, file name and upload data set by one test do not reach
    // the next.
    TSingleDownloader dl;
    Recorder rec;
};

// One body and the text it must become. The body is given as hex digits because it holds zero
// bytes and broken sequences that a URL or a C string could not carry. The default content type
// names no charset, so the component's own setting counts unless the body starts with a byte-order
// mark.
struct CharsetCase {
    const char* hex;
    THttpCharset charset;
    const char16_t* text;
    const char* contentType = "text/plain";
};

// Keeps the listed test names free of the case's bytes (addresses differ from build to build).
void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.hex << "_charset" << int(c.charset) << "_" << c.contentType; }

class SingleDownloaderCharset : public SingleDownloaderTest, public ::testing::WithParamInterface<CharsetCase> {};

TEST_P(SingleDownloaderCharset, TextIsDecodedAsTheCharsetSays)
{
    const CharsetCase& c = GetParam();
    // The content type is percent-encoded because it holds semicolons, equals signs and quotes,
    // which must reach the server as part of one query value.
    dl.SetURL(url(QStringLiteral("/hex?body=") + QString::fromLatin1(c.hex) + QStringLiteral("&ctype=")
                  + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(c.contentType)))));
    dl.SetHttpCharset(c.charset);
    dl.SetWaitThread(true);
    dl.GetString();
    EXPECT_FALSE(dl.Busy());  // WaitThread: the call returned after the request ended
    ASSERT_EQ(rec.strings.size(), 1);
    EXPECT_EQ(rec.strings[0], QString::fromUtf16(c.text));
    EXPECT_EQ(rec.errors, 0);
    // Holds although GetString blocks the main thread's caller until the end: the handlers still
    // run on that thread.
    EXPECT_FALSE(rec.offMainThread);
}

// In 61e480, E4 opens a three-byte UTF-8 sequence but only 80 follows, so the body is read as
// Windows-1252, where 80 is the euro sign. In 4100e400ac2042 the pairs 41 00, e4 00 and ac 20 give
// three characters and 42 is left over. "utf-16" without a mark is read high byte first, as 00 41
// shows. The last two rows name UTF-8, by header and by mark, so a bad byte is replaced there and
// does not switch the encoding.
INSTANTIATE_TEST_SUITE_P(
    Table, SingleDownloaderCharset,
    ::testing::Values(CharsetCase{"61c3a4", KAnsi, u"aä"},          // ANSI is UTF-8 here
                      CharsetCase{"61e480", KAnsi, u"aä€"},         // not UTF-8: Windows-1252
                      CharsetCase{"4100e400ac2042", KUnicode, u"Aä€"},  // odd last byte dropped
                      CharsetCase{"4100", KUnicode, u"A"},
                      CharsetCase{"e282acc3a4", KUTF8, u"€ä"},
                      // A byte-order mark, then the header's charset, say more than the component's
                      // default.
                      CharsetCase{"fffe4100e400ac20", KUTF8, u"Aä€"},
                      CharsetCase{"feff004100e4", KAnsi, u"Aä"},
                      CharsetCase{"efbbbf61c3a4", KAnsi, u"aä"},
                      CharsetCase{"4100e400", KUTF8, u"Aä", "text/html; charset=UTF-16LE"},
                      CharsetCase{"004100e4", KUTF8, u"Aä", "text/html; charset=\"utf-16\""},
                      CharsetCase{"e4", KUTF8, u"ä", "text/html; charset=ISO-8859-1"},
                      CharsetCase{"80e4", KUTF8, u"€ä", "text/html;charset=windows-1252"},
                      // A bad byte in the encoding the header names is one replacement character;
                      // the good text around it stays.
                      CharsetCase{"61ff62c3a4", KUTF8, u"a\uFFFDbä", "text/html; charset=utf-8"},
                      CharsetCase{"efbbbf61c362", KAnsi, u"a\uFFFDb"}));

// The same input as CharsetCase, but without an expected text, since none may be delivered.
struct UndecodableCase {
    const char* hex;
    THttpCharset charset;
    const char* contentType;
};

// Keeps the listed test names free of the case's bytes (addresses differ from build to build).
void PrintTo(const UndecodableCase& c, std::ostream* os) { *os << c.hex << "_charset" << int(c.charset) << "_" << c.contentType; }

class SingleDownloaderUndecodable : public SingleDownloaderTest,
                                    public ::testing::WithParamInterface<UndecodableCase> {};

// A body that arrived but cannot be read as text is a failure that says so, not an empty text.
TEST_P(SingleDownloaderUndecodable, FailsWithTheReason)
{
    const UndecodableCase& c = GetParam();
    dl.SetURL(url(QStringLiteral("/hex?body=") + QString::fromLatin1(c.hex) + QStringLiteral("&ctype=")
                  + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(c.contentType)))));
    dl.SetHttpCharset(c.charset);
    dl.GetString();
    ASSERT_TRUE(waitIdle(dl));
    // Gives a second error or a late text the time to arrive before the counts are checked.
    RunEventsFor(50);
    EXPECT_EQ(rec.errors, 1);
    EXPECT_TRUE(rec.strings.isEmpty());
    // Tells a body that came but could not be read from a transfer that failed; the 404 test below
    // expects false here.
    EXPECT_TRUE(dl.LastDecodeFailed());
    EXPECT_FALSE(dl.LastError().isEmpty());
}

// The first body is plain "abc", but its header names an unknown charset, and the component's
// UTF-8 default must not stand in for it. The second starts with the little-endian UTF-16 mark and
// then has three bytes, 41 00 42, so the last character is incomplete. An odd byte is dropped when
// the component's own KUnicode setting is used, but is an error when a mark names the encoding.
INSTANTIATE_TEST_SUITE_P(Table, SingleDownloaderUndecodable,
                         ::testing::Values(UndecodableCase{"616263", KUTF8, "text/html; charset=x-nobody-knows"},
                                           UndecodableCase{"fffe410042", KAnsi, "text/plain"}));

TEST_F(SingleDownloaderTest, AFailedRequestKeepsItsReason)
{
    dl.SetURL(url("/e404"));
    dl.GetString();
    ASSERT_TRUE(waitIdle(dl));
    RunEventsFor(50);
    EXPECT_EQ(rec.errors, 1);
    EXPECT_EQ(dl.LastError(), QStringLiteral("HTTP status 404"));
    EXPECT_FALSE(dl.LastDecodeFailed());
    // 6f6b is "ok" in hex. The same component is used again, to show that a success clears the
    // reason the failed request left behind.
    dl.SetURL(url("/hex?body=6f6b"));
    dl.GetString();
    ASSERT_TRUE(waitIdle(dl));
    RunEventsFor(50);
    EXPECT_EQ(rec.strings, QStringList{"ok"});
    EXPECT_TRUE(dl.LastError().isEmpty());
}

TEST_F(SingleDownloaderTest, FileLandsWholeInNewFoldersWithProgressOnTheMainThread)
{
    // Neither folder exists yet; the component has to create both before the file can land.
    const QString target = dir.filePath("one/two/song.bin");
    dl.SetURL(url("/bytes?n=70000"));
    dl.SetFileName(target);
    dl.GetFile();
    ASSERT_TRUE(waitIdle(dl));
    ASSERT_EQ(rec.files, QStringList{target});
    EXPECT_EQ(rec.fileSizes, QList<Int64>{70000});
    EXPECT_EQ(readFile(target), pattern(70000));
    ASSERT_FALSE(rec.progress.isEmpty());
    // The last report must say that everything has arrived: 70000 in total and 70000 read.
    EXPECT_EQ(rec.progress.last(), qMakePair(Int64(70000), Int64(70000)));
    EXPECT_FALSE(rec.offMainThread);
    // Hidden files are included, so a temporary file left beside the target would break this
    // comparison.
    EXPECT_EQ(QDir(dir.filePath("one/two")).entryList(QDir::Files | QDir::Hidden), QStringList{"song.bin"});
}

// Without a progress handler the worker has nothing to hand to the main thread until it ends: a
// main thread that is busy elsewhere does not hold the transfer up.
TEST_F(SingleDownloaderTest, WithoutAProgressHandlerTheTransferDoesNotWaitForTheMainThread)
{
    // SetUp has already attached the recorder, so its progress handler is taken off again here,
    // before the request starts.
    dl.OnProgress = nullptr;
    const QString target = dir.filePath("quiet.bin");
    dl.SetURL(url("/bytes?n=70000"));
    dl.SetFileName(target);
    dl.GetFile();
    // The main thread serves no event meanwhile: the file must land all the same.
    QElapsedTimer t;
    t.start();
    // Compares the whole content, not just the existence of the file. Until the file is there,
    // readFile returns "<missing>", which does not match either, so the loop goes on until the
    // body is complete or 10 seconds have passed.
    while (readFile(target) != pattern(70000) && t.elapsed() < 10000)
        QThread::msleep(5);
    EXPECT_EQ(readFile(target), pattern(70000)) << "the transfer waited for the main thread";
    // Only now are events served, so OnDoneFile can be delivered and the component becomes idle.
    ASSERT_TRUE(waitIdle(dl));
    EXPECT_EQ(rec.files, QStringList{target});
    EXPECT_TRUE(rec.progress.isEmpty());
}

TEST_F(SingleDownloaderTest, WithoutLengthTextSucceedsFileFailsAndBinaryDataReadsNothing)
{
    dl.SetURL(url("/bytes?n=3000&nolen=1"));
    dl.SetHttpCharset(KUTF8);
    dl.GetString();
    ASSERT_TRUE(waitIdle(dl));
    ASSERT_EQ(rec.strings.size(), 1);
    // Many bytes of the pattern are not valid UTF-8; byte 19 is 133, a continuation byte on its
    // own. The expected text goes through the same lenient decoding, so the replacement characters
    // have to match as well.
    EXPECT_EQ(rec.strings[0], QString::fromUtf8(pattern(3000)));

    const QString target = dir.filePath("nolen.bin");
    dl.SetFileName(target);
    dl.GetFile();
    ASSERT_TRUE(waitIdle(dl));
    EXPECT_EQ(rec.errors, 1);
    EXPECT_TRUE(rec.files.isEmpty());
    // There was no target before, and the failed request must not leave an empty or partial one.
    EXPECT_FALSE(QFile::exists(target));

    // The two requests before this one may have reported blocks; clearing the list makes the check
    // below speak for the next request alone.
    rec.progress.clear();
    // With this set, even a text request fails when the length is missing. It does so before the
    // first block, as the empty progress list shows. The error count goes from 1 to 2, and the one
    // string is still that of the first request.
    dl.SetBinaryData(true);
    dl.GetString();
    ASSERT_TRUE(waitIdle(dl));
    EXPECT_EQ(rec.errors, 2);
    EXPECT_TRUE(rec.progress.isEmpty());
    EXPECT_EQ(rec.strings.size(), 1);
}

TEST_F(SingleDownloaderTest, PostValuesAreFormEncodedAndSentWithTheFormContentType)
{
    auto values = lines({"a=x y", "b=ä", "c=A-z_0.9~/&="});
    dl.SetPostValues(values.get());
    // Letters, digits, "-", "_" and "." stay as they are, while "~", "/", "&" and "=" turn into
    // %7e, %2f, %26 and %3d. Only the first equals sign of a line separates the name from the
    // value.
    EXPECT_EQ(dl.PostQuery(), QStringLiteral("a=x+y&b=%c3%a4&c=A-z_0.9%7e%2f%26%3d"));
    dl.SetURL(url("/echo"));
    dl.SetAgent(QStringLiteral("Quillory-Test"));
    dl.SetReferer(QStringLiteral("http://from.example/"));
    dl.GetString();
    ASSERT_TRUE(waitIdle(dl));
    ASSERT_EQ(rec.strings.size(), 1);
    // The server answers with a JSON description of the request it received, with header names in
    // lower case.
    const QJsonObject o = QJsonDocument::fromJson(rec.strings[0].toUtf8()).object();
    const QJsonObject h = o["headers"].toObject();
    EXPECT_EQ(o["method"].toString(), "POST");
    EXPECT_EQ(o["version"].toString(), "HTTP/1.0");
    EXPECT_EQ(h["content-type"].toString(), "application/x-www-form-urlencoded");
    EXPECT_EQ(h["user-agent"].toString(), "Quillory-Test");
    EXPECT_EQ(h["referer"].toString(), "http://from.example/");
    EXPECT_EQ(h["accept"].toString(), "*/*");
    // The server returns the body in base64, so that arbitrary bytes survive the trip through
    // JSON.
    EXPECT_EQ(QByteArray::fromBase64(o["body"].toString().toLatin1()),
              QByteArray("a=x+y&b=%c3%a4&c=A-z_0.9%7e%2f%26%3d"));
}

TEST_F(SingleDownloaderTest, CredentialsTheAcceptedTypeAndTheLogGoWithTheRequest)
{
    struct Case {
        const char* user;
        const char* password;
        const char* accept;
        const char* authorization;  // empty: none sent
        const char* acceptSent;
    };
    const Case cases[] = {
        {"ann", "s3cret", "text/plain", "Basic YW5uOnMzY3JldA==", "text/plain"},  // base64 of ann:s3cret
        {"", "", "", "", "*"},  // no credentials; no type given means any
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        // A new recorder and component for each case, so the credentials of the first row cannot
        // leak into the second.
        Recorder r;
        TSingleDownloader d;
        r.attach(d);
        d.SetURL(url("/echo"));
        d.SetUserName(QString::fromLatin1(c.user));
        d.SetPassword(QString::fromLatin1(c.password));
        d.SetAcceptTypes(QString::fromLatin1(c.accept));
        // OnLog is called on the worker thread, unlike the other events, so both the writer and
        // the check below take this lock.
        QMutex logLock;
        QStringList log;  // written on the worker thread
        d.OnLog = [&](const String& line) {
            QMutexLocker hold(&logLock);
            log << line;
        };
        d.GetString();
        ASSERT_TRUE(waitIdle(d));
        {
            QMutexLocker hold(&logLock);
            EXPECT_TRUE(log.contains(QStringLiteral("ParseURL: ") + url("/echo"))) << log.join(" | ").toStdString();
        }
        ASSERT_EQ(r.strings.size(), 1);
        const QJsonObject h = QJsonDocument::fromJson(r.strings[0].toUtf8()).object()["headers"].toObject();
        // A header that was not sent reads as an empty string, so this line also checks that the
        // second case sends no authorization at all.
        EXPECT_EQ(h["authorization"].toString(), QString::fromLatin1(c.authorization));
        EXPECT_EQ(h["accept"].toString(), QString::fromLatin1(c.acceptSent));
    }
}

TEST_F(SingleDownloaderTest, MultipartCarriesBinaryFilesByteExactAndIsAlwaysClosed)
{
    // Every byte value, CR LF pairs and something that looks like a boundary inside the file.
    QByteArray binary;
    for (int i = 0; i < 256; ++i)
        binary += char(i);
    binary += "\r\n--" + QByteArray(TFilePostGen::Boundary) + "\r\n\r\n";
    // Adds a longer run of ordinary bytes after the boundary look-alike, so a body cut at that
    // point would come back too short.
    binary += pattern(5000);
    const QString bin = dir.filePath("pic.PNG");
    writeFile(bin, binary);

    struct Case {
        bool withFile;
    };
    // The second pass has values only. Its body must be closed properly too, although no file part
    // follows the values.
    for (const Case c : {Case{true}, Case{false}}) {
        Recorder r;
        TSingleDownloader d;
        r.attach(d);
        auto values = lines({"name=x y", "lang=ä"});
        auto files = lines({});
        if (c.withFile) {
            files->Add(QStringLiteral("upload=") + bin);
            files->Add(QStringLiteral("none="));  // a file field left empty
        }
        // The files argument is null in the second pass, not an empty list.
        d.SetUploadFiles(values.get(), c.withFile ? files.get() : nullptr);
        // The file holds the fixed boundary line, so that one must not be used for it.
        EXPECT_EQ(d.ContentType() ==
                      QStringLiteral("Content-Type: multipart/form-data; boundary=---------------------------989989989"),
                  !c.withFile);
        d.SetURL(url("/multipart"));
        d.SetHttpCharset(KUTF8);
        d.GetString();
        ASSERT_TRUE(waitIdle(d));
        ASSERT_EQ(r.strings.size(), 1) << c.withFile;
        const QJsonObject o = QJsonDocument::fromJson(r.strings[0].toUtf8()).object();
        const QJsonObject fields = o["fields"].toObject();
        EXPECT_TRUE(o["closed"].toBool()) << c.withFile;
        EXPECT_EQ(QByteArray::fromBase64(fields["name"].toObject()["value"].toString().toLatin1()), "x+y");
        EXPECT_EQ(QByteArray::fromBase64(fields["lang"].toObject()["value"].toString().toLatin1()), "%c3%a4");
        // Checked in both passes: the file fields must be there with files and must be absent
        // without them.
        EXPECT_EQ(fields.contains("upload"), c.withFile);
        EXPECT_EQ(fields.contains("none"), c.withFile);
        if (c.withFile) {
            EXPECT_EQ(QByteArray::fromBase64(fields["upload"].toObject()["value"].toString().toLatin1()), binary);
            // The name sent is the full path as given in the list, not just the last part of it.
            EXPECT_EQ(fields["upload"].toObject()["filename"].toString(), bin);
            EXPECT_EQ(fields["none"].toObject()["value"].toString(), QString());
        }
    }
    // The PNG part names its content type; the body around the file is exactly as laid out.
    binary = pattern(3000);
    // The new content cannot contain the boundary, since neighbouring bytes of the pattern always
    // differ and the boundary has a run of dashes. The generator therefore uses the fixed one, and
    // the whole body can be written out below.
    writeFile(bin, binary);
    TFilePostGen gen;
    auto files = lines({});
    files->Add(QStringLiteral("f=") + bin);
    gen.Make(nullptr, files.get());
    EXPECT_EQ(gen.Headers(),
              QStringLiteral("Content-Type: multipart/form-data; boundary=---------------------------989989989"));
    // A separator line in the body is the boundary from the header with two more dashes in front;
    // the closing line has another two at the end.
    const QByteArray b = "-----------------------------989989989";
    EXPECT_EQ(gen.PostData(), b + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" + bin.toUtf8() +
                                  "\"\r\nContent-Type: image/x-png\r\n\r\n" + binary + "\r\n" + b + "--\r\n");
}

TEST_F(SingleDownloaderTest, UpperCaseSecureSchemeIsSpokenOverVerifiedTls)
{
    // A secure URL with port 0 means that no TLS listener is running, so the test is skipped and
    // not counted as a failure.
    if (srv().SecureUrl("/").endsWith(":0/"))
        GTEST_SKIP() << "no TLS listener";
    dl.SetURL(srv().SecureUrl("/hex?body=6f6b", "HTTPS"));
    // Untrusted self-signed certificate: refused.
    dl.GetString();
    ASSERT_TRUE(waitIdle(dl));
    EXPECT_EQ(rec.errors, 1);
    EXPECT_TRUE(rec.strings.isEmpty());
    // Trusted: the same URL now succeeds, so the scheme was recognised and TLS spoken.
    TInternetSession::SetDefaultCAFile(srv().CertFile());
    dl.GetString();
    ASSERT_TRUE(waitIdle(dl));
    TInternetSession::SetDefaultCAFile(QString());
    EXPECT_EQ(rec.strings, QStringList{"ok"});
}

struct FailCase {
    const char* path;
    bool toFile;
};

// Keeps the listed test names free of the case's bytes (addresses differ from build to build).
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.path << (c.toFile ? "_toFile" : "_toText"); }

class SingleDownloaderFailure : public SingleDownloaderTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(SingleDownloaderFailure, EndsInOneErrorEventAndLeavesTheTargetAlone)
{
    const FailCase& c = GetParam();
    const QString target = dir.filePath("target.bin");
    // The target exists beforehand in the text cases as well, so any write to the configured file
    // name would be seen.
    writeFile(target, "previous");
    dl.SetURL(url(QString::fromLatin1(c.path)));
    dl.SetFileName(target);
    c.toFile ? dl.GetFile() : dl.GetString();
    ASSERT_TRUE(waitIdle(dl));
    // Leaves time for a second event, which would turn the single expected error into two
    // outcomes.
    RunEventsFor(100);
    EXPECT_EQ(rec.errors, 1);
    EXPECT_TRUE(rec.strings.isEmpty());
    EXPECT_TRUE(rec.files.isEmpty());
    EXPECT_EQ(readFile(target), QByteArray("previous"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"target.bin"});
}

// The last row is a complete answer with an empty body: a text request reports that as an error,
// not as an empty string.
INSTANTIATE_TEST_SUITE_P(Table, SingleDownloaderFailure,
                         ::testing::Values(FailCase{"/e404", false}, FailCase{"/e404", true},
                                           FailCase{"/reset?n=300000", true}, FailCase{"/reset?n=300000", false},
                                           FailCase{"/short?n=100000", true}, FailCase{"/short?n=100000", false},
                                           FailCase{"/hex?body=", false}));

TEST_F(SingleDownloaderTest, BadUrlsFailWithoutAConnection)
{
    // Two schemes that are not HTTP, an address without a host and an empty one. Each must still
    // end the usual way, in one error event after which the component is idle.
    for (const char* u : {"ftp://127.0.0.1/x", "file:///etc/passwd", "http://", ""}) {
        Recorder r;
        TSingleDownloader d;
        r.attach(d);
        d.SetURL(QString::fromLatin1(u));
        d.GetString();
        ASSERT_TRUE(waitIdle(d));
        EXPECT_EQ(r.errors, 1) << u;
        EXPECT_EQ(r.events(), 1) << u;
    }
}

TEST_F(SingleDownloaderTest, AbortMidwayRaisesNothingKeepsTheTargetAndANewRequestStartsAtOnce)
{
    const QString target = dir.filePath("slow.bin");
    writeFile(target, "previous");
    dl.SetURL(url("/slow?n=204800&delay=30"));
    dl.SetFileName(target);
    dl.GetFile();
    // The abort has to come while the body is still arriving, so the test waits for the first
    // block to be reported.
    ASSERT_TRUE(WaitUntil([&] { return !rec.progress.isEmpty(); }, 10000));
    dl.Abort();
    EXPECT_FALSE(dl.Busy());
    // Counted before events are served again, so anything the detached transfer still reported
    // would show as an extra block.
    const int progressAtAbort = int(rec.progress.size());

    dl.SetURL(url("/hex?body=6e6577"));
    dl.GetString();
    // The new request is accepted at once, without waiting for the old transfer to end.
    EXPECT_TRUE(dl.Busy());
    ASSERT_TRUE(waitIdle(dl));
    RunEventsFor(500);  // the detached transfer has time to end; it must stay silent
    EXPECT_EQ(rec.strings, QStringList{"new"});
    EXPECT_EQ(rec.errors, 0);
    EXPECT_TRUE(rec.files.isEmpty());
    EXPECT_EQ(rec.progress.size(), progressAtAbort + 1);  // the one block of the new request
    EXPECT_EQ(readFile(target), QByteArray("previous"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"slow.bin"});
}

TEST_F(SingleDownloaderTest, SecondRequestWhileOneRunsIsIgnored)
{
    dl.SetURL(url("/slow?n=3000&delay=50"));
    dl.SetHttpCharset(KUTF8);
    dl.GetString();
    // 7365636f6e64 is "second" in hex; that text must never arrive. The 3000 bytes expected below
    // belong to the first request, although the URL was changed while it ran.
    dl.SetURL(url("/hex?body=7365636f6e64"));
    dl.GetString();
    dl.GetFile();
    ASSERT_TRUE(waitIdle(dl));
    RunEventsFor(300);
    ASSERT_EQ(rec.strings.size(), 1);
    EXPECT_EQ(rec.strings[0], QString::fromUtf8(pattern(3000)));
    EXPECT_EQ(rec.events(), 1);
}

TEST_F(SingleDownloaderTest, DestroyingTheComponentMidwayRaisesNothing)
{
    Recorder r;
    // Held by pointer so that the component can be destroyed in the middle of its transfer, while
    // the recorder lives on to count late events.
    auto d = std::make_unique<TSingleDownloader>();
    r.attach(*d);
    d->SetURL(url("/slow?n=102400&delay=20"));
    d->GetString();
    // Long enough for the request to get going. Progress may be reported in this time, which
    // events() does not count.
    RunEventsFor(200);
    d.reset();
    RunEventsFor(300);
    EXPECT_EQ(r.events(), 0);
}

// ---------------------------------------------------------------------------------------------

TEST(DownloaderDef, StreamToTextDropsAnOddLastByteOfUtf16)
{
    // The length is given because the bytes contain zeros, at which a plain C string would end. 41
    // 00 and 42 00 make "AB", and the fifth byte has no partner.
    String text;
    StreamToText(QByteArray("A\0B\0C", 5), KUnicode, text);
    EXPECT_EQ(text, QStringLiteral("AB"));
    // The variable still holds "AB" from the call above, so an empty input has to clear the result
    // and not leave it alone.
    StreamToText(QByteArray(), KUnicode, text);
    EXPECT_EQ(text, QString());
}

TEST(DownloaderDef, ParseURLParamsTable)
{
    struct Case {
        const char* text;
        bool decode;
        const char* result;  // the list's lines joined by "|"
    };
    // Decoding turns "+" into a space and %21 into "!". It also drops entries whose value ends up
    // empty, such as "b=" and the cut-off "%4", and lets a later name replace an earlier one in
    // any letter case. Without decoding both "a" lines stay. %C3%A4 and the single byte %E4 both
    // become "ä", as UTF-8 is not the only encoding accepted.
    for (const Case& c : {Case{"x?Title=A+B%21&Id=7", true, "Title=A B!|Id=7"},
                          Case{"x?a=%4&b=2", true, "b=2"},
                          Case{"x?a=1&A=2", true, "A=2"},
                          Case{"x?a=1&a=2", false, "a=1|a=2"},
                          Case{"x?a=1&b=&c=%%", true, "a=1|c=%"},
                          Case{"xqv:ACTION=Play&Id=5", true, "ACTION=Play|Id=5"},
                          Case{"http://h/p?u=http://x&v=1", true, "v=1"},
                          Case{"t=%C3%A4&u=%E4", true, "t=ä|u=ä"},
                          Case{"", true, ""}}) {
        // A new list for each row, so entries of one row cannot replace or add to those of the
        // next.
        TStringList list;
        ParseURLParams(QString::fromUtf8(c.text), &list, c.decode);
        QStringList got;
        for (int i = 0; i < list.Count(); ++i)
            got << list.Strings(i);
        EXPECT_EQ(got.join(u'|'), QString::fromUtf8(c.result)) << c.text;
    }
}
}  // namespace
