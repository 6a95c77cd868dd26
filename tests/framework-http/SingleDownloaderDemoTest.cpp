// The single request against the loopback demo service: pages decoded by charset, media that it
// serves whole, form and multipart bodies as the service reads them back, the media ids whose
// transfer it breaks on purpose, abort and the one-request-at-a-time rule.
#include "framework/core/SingleDownloader.h"
#include "platform/rtl/Strings.h"
#include "support/DemoService.h"
#include "HttpTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include "support/Wait.h"

using testsupport::RunEventsFor;
using testsupport::WaitUntil;

namespace {
using httptest::readFile;
using httptest::writeFile;
// The limit only cuts off a request that hangs; the wait ends as soon as the component reports
// idle. The default of 60000 ms leaves room for a slow machine.
bool waitIdle(TSingleDownloader& d, int ms = 60000) { return httptest::waitIdle(d, ms); }
// Every event of one component, in arrival order.
struct Events {
    QStringList strings;
    QStringList files;
    QList<Int64> fileSizes;
    int errors = 0;
    int progress = 0;

    // The handlers hold the address of this object, so it must outlive the component's requests.
    // The tests declare Events before the downloader, which is then destroyed first.
    void attach(TSingleDownloader& d)
    {
        d.OnDoneString = [this](TObject*, const String& s) { strings << s; };
        d.OnDoneFile = [this](TObject*, const String& f, Int64 n) {
            files << f;
            fileSizes << n;
        };
        d.OnError = [this](TObject*) { ++errors; };
        d.OnProgress = [this](TObject*, Int64, Int64) { ++progress; };
    }
    // Counts outcomes only. Progress is left out because its number depends on how the body is cut
    // into blocks, so a request that ends properly gives exactly 1.
    int total() const { return int(strings.size() + files.size()) + errors; }
};

// Hidden files are listed too, so a leftover temporary file with a leading dot would show up.
// Sorting makes the result comparable with a fixed list whatever order the folder returns.
QStringList filesIn(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

class SingleDownloaderDemo : public DemoServiceTest {
protected:
    void SetUp() override
    {
        // A fatal failure in the base class only leaves that function, not this one. Without the
        // check after it, the lines below would go on with a service that may not exist.
        DemoServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(service && service->isRunning()) << (service ? service->error().toStdString() : "");
        ASSERT_TRUE(dir.isValid());
    }
    // The two strings are joined as they stand, so callers pass the path with its leading slash
    // and with the query already encoded.
    QString url(const QString& pathAndQuery) const { return service->baseUrl() + pathAndQuery; }

    // Each test gets a fixture object of its own and so an empty folder, which is deleted with its
    // contents afterwards. The exact folder listings below depend on that.
    QTemporaryDir dir;
};

// Runs one whole file request with a component of its own and returns what it raised. The wait is
// checked with EXPECT because the ASSERT macros return without a value, which a function returning
// Events cannot do.
Events fetchFile(const QString& url, const QString& target)
{
    Events e;
    TSingleDownloader d;
    e.attach(d);
    d.SetURL(url);
    d.SetFileName(target);
    d.GetFile();
    EXPECT_TRUE(waitIdle(d));
    return e;
}
}  // namespace

TEST_F(SingleDownloaderDemo, PagesAreDecodedAsTheCharsetSays)
{
    const QString page = QStringLiteral("/search?q=test+song&page=1");
    const QByteArray bytes = service->get(page);
    // Makes sure the page really holds text outside ASCII. With plain ASCII the charset cases
    // below would pass under nearly any decoding.
    ASSERT_TRUE(bytes.contains(QStringLiteral("月亮代表我的心").toUtf8()));
    // "queued ab": nine bytes, so UTF-16 drops the last one.
    const char16_t oddUtf16[] = {0x7571, 0x7565, 0x6465, 0x6120, 0};
    // Each unit packs two ASCII bytes, low byte first: "qu" is 71 75 and becomes 0x7571. The ten
    // bytes of "queued abc" give five units, the last being 0x6362 for "bc", so nothing is dropped
    // here. The closing 0 ends the string for fromUtf16.
    const char16_t evenUtf16[] = {0x7571, 0x7565, 0x6465, 0x6120, 0x6362, 0};  // "queued abc"
    struct Case {
        const char* path;
        THttpCharset charset;
        QString text;
    };
    const Case cases[] = {
        {"/search?q=test+song&page=1", KUTF8, QString::fromUtf8(bytes)},
        {"/search?q=test+song&page=1", KAnsi, QString::fromUtf8(bytes)},  // the ANSI code page is UTF-8 here
        {"/dl?v=ab", KUnicode, QString::fromUtf16(oddUtf16)},
        {"/dl?v=abc", KUnicode, QString::fromUtf16(evenUtf16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Events e;
        TSingleDownloader d;
        e.attach(d);
        d.SetURL(url(QString::fromLatin1(c.path)));
        d.SetHttpCharset(c.charset);
        // Makes GetString return only after the request has ended, which is why the result is
        // checked at once without waitIdle.
        d.SetWaitThread(true);
        d.GetString();
        EXPECT_FALSE(d.Busy());
        ASSERT_EQ(e.strings.size(), 1);
        EXPECT_EQ(e.strings[0], c.text);
        EXPECT_EQ(e.total(), 1);
    }
}

TEST_F(SingleDownloaderDemo, MediaLandsWholeInNewFolders)
{
    const QString path = QStringLiteral("/media/abc123.low.flv");
    const QByteArray expected = service->get(path);
    ASSERT_FALSE(expected.isEmpty());
    // The reference copy was fetched directly from the service. Resetting afterwards leaves the
    // log to the component's own requests, which are counted at the end of the test.
    ASSERT_TRUE(service->reset());
    const QString whole = dir.filePath("new/folder/abc123.flv");
    const Events ok = fetchFile(url(path), whole);
    EXPECT_EQ(ok.files, QStringList{whole});
    EXPECT_EQ(ok.fileSizes, QList<Int64>{expected.size()});
    EXPECT_EQ(ok.errors, 0);
    EXPECT_GT(ok.progress, 0);
    EXPECT_EQ(readFile(whole), expected);
    // The exact listing also proves that no temporary file stays beside the finished one.
    EXPECT_EQ(filesIn(dir.filePath("new/folder")), QStringList{"abc123.flv"});
    // A new file gets the permissions of any new file (umask 022 here), not those of the private
    // temporary file it was written as; a replaced file keeps its own.
    const mode_t old = ::umask(022);
    // The umask belongs to the whole process, so it is put back right after this call. That is
    // early enough because fetchFile returns only when the request is over and the file has its
    // final mode.
    const Events again = fetchFile(url(path), dir.filePath("fresh.flv"));
    ::umask(old);
    EXPECT_EQ(again.files.size(), 1);
    // 0666 less the umask 022 gives 0644: read and write for the owner, read for the rest. Qt
    // reports the owner's rights again as those of the current user, hence the User flags beside
    // the Owner ones.
    EXPECT_EQ(QFileInfo(dir.filePath("fresh.flv")).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
    // Closes the existing file to group and others, so that a replacement which reset the mode to
    // 0644 would be noticed below.
    ASSERT_TRUE(QFile::setPermissions(whole, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
    EXPECT_EQ(fetchFile(url(path), whole).files.size(), 1);
    EXPECT_EQ(QFileInfo(whole).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    // The requests went out as HTTP/1.0.
    const auto log = service->log(QStringLiteral("/media/"));
    // The three entries are the first fetch, the one to fresh.flv and the replacement. The size
    // must be asserted, since the loop below would pass on an empty log without checking anything.
    ASSERT_EQ(log.size(), 3);
    for (const auto& request : log)
        EXPECT_EQ(request.version, QStringLiteral("HTTP/1.0"));
}

TEST_F(SingleDownloaderDemo, WithoutLengthTextSucceedsAndFileFails)
{
    // Without a declared length, the end of the connection looks the same whether the body is
    // complete or cut off. Text is accepted on those terms, while a file request must fail rather
    // than replace its target.
    const QString path = QStringLiteral("/media/nolen.low.flv");
    const QByteArray expected = service->get(path);
    ASSERT_GT(expected.size(), 1000);
    String whole;
    StreamToText(expected, KUnicode, whole);  // every byte pair kept, so the text shows the whole body

    Events e;
    TSingleDownloader d;
    e.attach(d);
    d.SetURL(url(path));
    d.SetHttpCharset(KUnicode);
    d.GetString();
    ASSERT_TRUE(waitIdle(d));
    ASSERT_EQ(e.strings.size(), 1);
    // Two bytes make one character, and the integer division accounts for a dropped odd byte: 1001
    // bytes would give 500 characters.
    EXPECT_EQ(e.strings[0].size(), expected.size() / 2);
    // Compared inside EXPECT_TRUE so that a mismatch does not print both long texts.
    EXPECT_TRUE(e.strings[0] == whole);

    const QString target = dir.filePath("nolen.flv");
    writeFile(target, "old");
    // The same component goes on with the URL it already has; only the target is new. The recorder
    // is shared as well, so the single error expected below covers both requests.
    d.SetFileName(target);
    d.GetFile();
    ASSERT_TRUE(waitIdle(d));
    EXPECT_EQ(e.errors, 1);
    EXPECT_TRUE(e.files.isEmpty());
    EXPECT_EQ(readFile(target), QByteArray("old"));
    EXPECT_EQ(filesIn(dir.path()), QStringList{"nolen.flv"});
}

TEST_F(SingleDownloaderDemo, BrokenTransfersFailWithTheTargetUntouched)
{
    struct Case {
        const char* id;
        bool toFile;
    };
    // Every id runs both as a file and as text, because the two ways of receiving a body must fail
    // alike.
    const Case cases[] = {{"e404", true}, {"e404", false}, {"short", true}, {"short", false},
                          {"reset", true}, {"reset", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + (c.toFile ? " file" : " text"));
        const QString target = dir.filePath(QStringLiteral("%1.flv").arg(QLatin1String(c.id)));
        // The target is filled and named in the text cases too, so a text request that wrote to
        // the file name would be caught.
        writeFile(target, "old");
        Events e;
        TSingleDownloader d;
        e.attach(d);
        d.SetURL(url(QStringLiteral("/media/%1.low.flv").arg(QLatin1String(c.id))));
        d.SetFileName(target);
        c.toFile ? d.GetFile() : d.GetString();
        ASSERT_TRUE(waitIdle(d));
        // Serves events a little longer after the component is idle, so that a second or late
        // event would still be counted below.
        RunEventsFor(50);
        EXPECT_EQ(e.errors, 1);
        EXPECT_EQ(e.total(), 1);
        EXPECT_EQ(readFile(target), QByteArray("old"));
    }
    // The 404 came with a body, and no temporary file of a failed transfer is left beside the targets.
    EXPECT_EQ(service->log(QStringLiteral("/media/e404")).value(0).status, 404);
    // Six cases leave three files, since the file and the text run of an id use the same target
    // name.
    EXPECT_EQ(filesIn(dir.path()), (QStringList{"e404.flv", "reset.flv", "short.flv"}));
}

TEST_F(SingleDownloaderDemo, PostValuesGoOutFormEncodedWithTheFormContentType)
{
    TStringList values;
    values.Add(QStringLiteral("a=x y"));
    values.Add(QStringLiteral("b=ä"));
    Events e;
    TSingleDownloader d;
    e.attach(d);
    d.SetPostValues(&values);
    // The space becomes a plus sign, and "ä" is written as its UTF-8 bytes C3 A4 with lower-case
    // hex digits. The same string must arrive below as the raw body.
    EXPECT_EQ(d.PostQuery(), QStringLiteral("a=x+y&b=%c3%a4"));
    d.SetURL(url(QStringLiteral("/dl?v=form")));
    d.SetAgent(QStringLiteral("Quillory-Test"));
    d.GetString();
    ASSERT_TRUE(waitIdle(d));
    EXPECT_EQ(e.strings, QStringList{"queued form"});
    const auto log = service->log(QStringLiteral("/dl"));
    // Asserted before indexing, and also proof that the POST was sent once and not repeated.
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].method, QStringLiteral("POST"));
    EXPECT_EQ(log[0].version, QStringLiteral("HTTP/1.0"));
    EXPECT_EQ(log[0].userAgent, QStringLiteral("Quillory-Test"));
    EXPECT_EQ(log[0].contentType, QStringLiteral("application/x-www-form-urlencoded"));
    EXPECT_EQ(log[0].rawBody, QByteArray("a=x+y&b=%c3%a4"));
}

TEST_F(SingleDownloaderDemo, MultipartIsReadBackByteExactAndAlwaysClosed)
{
    // Every byte value, CR LF pairs, and the fixed boundary line inside the file.
    QByteArray binary;
    for (int i = 0; i < 256; ++i)
        binary += char(i);
    binary += "\r\n--" + QByteArray(TFilePostGen::Boundary) + "\r\n\r\n";
    // Makes the file much longer than the special bytes at its start. The values run through all
    // 256 bytes before repeating, because 7 and 256 share no factor.
    for (int i = 0; i < 40000; ++i)
        binary += char((i * 7) % 256);
    // The upper-case extension is deliberate: the part must still be labelled image/x-png below.
    const QString bin = dir.filePath("pic.PNG");
    writeFile(bin, binary);

    for (const bool withFile : {true, false}) {
        SCOPED_TRACE(withFile ? "with files" : "values only");
        ASSERT_TRUE(service->reset());
        TStringList values, files;
        values.Add(QStringLiteral("name=x y"));
        values.Add(QStringLiteral("lang=ä"));
        // Each line is the field name, an equals sign and the path of the file to send.
        files.Add(QStringLiteral("upload=") + bin);
        files.Add(QStringLiteral("none="));  // a file field left empty
        Events e;
        TSingleDownloader d;
        e.attach(d);
        // With a null file list the body is still multipart, made of the two value parts alone.
        d.SetUploadFiles(&values, withFile ? &files : nullptr);
        d.SetURL(url(QStringLiteral("/dl?v=up")));
        d.GetString();
        ASSERT_TRUE(waitIdle(d));
        EXPECT_EQ(e.strings, QStringList{"queued up"});

        const auto log = service->log(QStringLiteral("/dl"));
        ASSERT_EQ(log.size(), 1);
        const DemoService::Request& r = log[0];
        EXPECT_EQ(r.method, QStringLiteral("POST"));
        EXPECT_EQ(r.rawBody, d.PostData());
        // ContentType() holds the complete header line, name included, so the name is put before
        // the logged value to compare them.
        EXPECT_EQ(QStringLiteral("Content-Type: ") + r.contentType, d.ContentType());
        EXPECT_TRUE(r.multipart && r.multipartValid);
        EXPECT_TRUE(r.multipartClosed);
        // Two values plus two file fields, the empty one included. Asserted because the parts are
        // indexed below.
        ASSERT_EQ(r.parts.size(), withFile ? 4 : 2);
        EXPECT_EQ(r.parts[0].name, QStringLiteral("name"));
        // Values are form-encoded even inside a multipart body, so "x y" arrives as "x+y". File
        // contents are sent as raw bytes.
        EXPECT_EQ(r.parts[0].data, QByteArray("x+y"));
        EXPECT_FALSE(r.parts[0].hasFilename);
        EXPECT_EQ(r.parts[1].name, QStringLiteral("lang"));
        EXPECT_EQ(r.parts[1].data, QByteArray("%c3%a4"));
        if (withFile) {
            EXPECT_EQ(r.parts[2].name, QStringLiteral("upload"));
            EXPECT_EQ(r.parts[2].filename, bin);
            EXPECT_EQ(r.parts[2].contentType, QStringLiteral("image/x-png"));
            EXPECT_EQ(r.parts[2].data, binary);
            EXPECT_EQ(r.parts[3].name, QStringLiteral("none"));
            // The empty file field is still sent, with a filename that is present but empty, which
            // sets it apart from a plain value.
            EXPECT_TRUE(r.parts[3].hasFilename);
            EXPECT_EQ(r.parts[3].filename, QString());
            EXPECT_TRUE(r.parts[3].data.isEmpty());
        }
    }
}

// The scheme is recognised in any letter case: "HTTPS://" speaks TLS (which the plain service
// cannot answer, so no request reaches its log), "HTTP://" plain HTTP.
TEST_F(SingleDownloaderDemo, SchemeIsRecognisedInAnyCase)
{
    // Built by hand because each case needs its own spelling of the scheme in front of the host.
    const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(service->port());
    struct Case {
        QString url;
        bool answered;
    };
    const Case cases[] = {
        {QStringLiteral("HTTPS://") + hostPort + QStringLiteral("/dl?v=tls"), false},
        {QStringLiteral("Https://") + hostPort + QStringLiteral("/dl?v=tls"), false},
        {QStringLiteral("HTTP://") + hostPort + QStringLiteral("/dl?v=plain"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        ASSERT_TRUE(service->reset());
        Events e;
        TSingleDownloader d;
        e.attach(d);
        d.SetURL(c.url);
        d.GetString();
        ASSERT_TRUE(waitIdle(d));
        EXPECT_EQ(e.errors, c.answered ? 0 : 1);
        EXPECT_EQ(e.strings, c.answered ? QStringList{"queued plain"} : QStringList{});
        EXPECT_EQ(service->log(QStringLiteral("/dl")).size(), c.answered ? 1 : 0);
    }
}

TEST_F(SingleDownloaderDemo, AbortMidwayRaisesNothingKeepsTheTargetAndANewRequestStartsAtOnce)
{
    const QString target = dir.filePath("slow.flv");
    writeFile(target, "old");
    Events e;
    TSingleDownloader d;
    e.attach(d);
    d.SetURL(url(QStringLiteral("/media/slow.low.flv")));
    d.SetFileName(target);
    d.GetFile();
    // Waits for the first block so that the abort really hits a running transfer and not one that
    // has yet to start.
    ASSERT_TRUE(WaitUntil([&] { return e.progress > 0; }, 20000));
    EXPECT_TRUE(d.Busy());
    d.Abort();
    EXPECT_FALSE(d.Busy());
    // Taken right after the abort, with no events served in between, so later blocks of the old
    // transfer would push the count beyond this base.
    const int progressAtAbort = e.progress;

    d.SetURL(url(QStringLiteral("/dl?v=next")));
    d.GetString();
    EXPECT_TRUE(d.Busy());
    ASSERT_TRUE(waitIdle(d));
    RunEventsFor(500);  // the detached transfer has time to end; it must stay silent
    EXPECT_EQ(e.strings, QStringList{"queued next"});
    EXPECT_EQ(e.errors, 0);
    EXPECT_TRUE(e.files.isEmpty());
    EXPECT_EQ(e.progress, progressAtAbort + 1);  // the one block of the new request
    EXPECT_EQ(readFile(target), QByteArray("old"));
    // The unfinished temporary file of the aborted transfer must be gone as well, not just kept
    // out of the target.
    EXPECT_EQ(filesIn(dir.path()), QStringList{"slow.flv"});
}

TEST_F(SingleDownloaderDemo, SecondRequestWhileOneRunsIsIgnored)
{
    Events e;
    TSingleDownloader d;
    e.attach(d);
    d.SetURL(url(QStringLiteral("/search?q=test+song&page=1")));
    d.SetHttpCharset(KUTF8);
    d.GetString();
    // The setters are called while the first request is under way. The log below must still show
    // the /search path, so a running request keeps the URL it started with.
    d.SetURL(url(QStringLiteral("/dl?v=second")));
    d.GetString();
    d.SetFileName(dir.filePath("second.txt"));
    d.GetFile();
    ASSERT_TRUE(waitIdle(d));
    RunEventsFor(300);
    ASSERT_EQ(e.strings.size(), 1);
    EXPECT_TRUE(e.strings[0].contains(QStringLiteral("月亮代表我的心")));
    EXPECT_EQ(e.total(), 1);
    // Read without a path filter, so that a stray request to any address would be counted.
    const auto log = service->log();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].path.startsWith(QStringLiteral("/search?"))) << log[0].path.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("second.txt")));
}
