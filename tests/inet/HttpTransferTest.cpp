#include "platform/inet/HttpTransfer.h"
#include "platform/inet/WinInet.h"
#include "inet/LocalHttpServer.h"
#include "support/EndlessServer.h"

#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QStorageInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {
QByteArray pattern(int n)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 7) % 256);
    return b;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class HttpTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!LocalHttpServer::Instance().Running())
            GTEST_FAIL() << "the python3 test server did not start";
        ASSERT_TRUE(dir.isValid());
    }
    static QString url(const char* p) { return LocalHttpServer::Instance().Url(QString::fromLatin1(p)); }

    THttpTransferSettings fileSettings(const char* path, const QString& target)
    {
        THttpTransferSettings s;
        s.URL = url(path);
        s.Agent = QStringLiteral("MultiDownloader");
        s.AcceptTypes = QStringLiteral("*/*");
        s.ToFile = true;
        s.FileName = target;
        return s;
    }
    // Files of the target folder other than the target: a failed transfer must leave none behind.
    QStringList leftovers(const QString& folder, const QString& target) const
    {
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QFileInfo(target).fileName());
        return names;
    }

    QTemporaryDir dir;
};

TEST_F(HttpTransferTest, FileLandsWholeInNewFoldersWithProgressUpToTheLength)
{
    const QString target = dir.filePath("a/b/c/song.mtd");
    THttpTransfer t;
    std::vector<std::pair<Int64, Int64>> progress;
    t.OnProgress = [&](Int64 total, Int64 read) { progress.emplace_back(total, read); };
    const THttpTransferResult r = t.Execute(fileSettings("/bytes?n=100000", target));
    ASSERT_TRUE(r.Result) << r.Error.toStdString();
    EXPECT_EQ(r.FileSize, 100000);
    EXPECT_EQ(r.BytesReaded, 100000);
    EXPECT_EQ(readFile(target), pattern(100000));
    ASSERT_FALSE(progress.empty());
    Int64 last = 0;
    for (auto [total, read] : progress) {
        EXPECT_EQ(total, 100000);
        EXPECT_GT(read, last);
        EXPECT_LE(read - last, INTERNET_BLOCK_SIZE);
        last = read;
    }
    EXPECT_EQ(last, 100000);
    EXPECT_TRUE(leftovers(dir.filePath("a/b/c"), target).isEmpty());
}

struct FailCase {
    const char* path;
    bool binaryData;
    bool anyBytes;  // bytes were read before the failure was known
};

// Keeps the listed test names free of the case's bytes (addresses differ from build to build).
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.path << (c.binaryData ? "_binary" : "_text"); }

class HttpTransferFailure : public HttpTransferTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(HttpTransferFailure, LeavesTheTargetAsItWasAndNoTemporaryFile)
{
    const FailCase& c = GetParam();
    const QString target = dir.filePath("keep.bin");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old content");
    }
    THttpTransferSettings s = fileSettings(c.path, target);
    s.BinaryData = c.binaryData;
    THttpTransfer t;
    const THttpTransferResult r = t.Execute(s);
    EXPECT_FALSE(r.Result);
    EXPECT_FALSE(r.Error.isEmpty());
    EXPECT_EQ(r.BytesReaded > 0, c.anyBytes);
    EXPECT_EQ(readFile(target), QByteArray("old content"));
    EXPECT_TRUE(leftovers(dir.path(), target).isEmpty()) << leftovers(dir.path(), target).join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, HttpTransferFailure,
                         ::testing::Values(FailCase{"/e404", false, false}, FailCase{"/short?n=100000", false, true},
                                           FailCase{"/reset?n=300000", false, true},
                                           // A file needs an announced length, whether or not BinaryData
                                           // lets the body be read.
                                           FailCase{"/bytes?n=5000&nolen=1", false, true},
                                           FailCase{"/bytes?n=5000&nolen=1", true, false}));

// A chunked body carries no length; its terminating chunk says it is whole.
TEST_F(HttpTransferTest, ChunkedFileEndingWithItsTerminatingChunkIsComplete)
{
    for (bool binaryData : {false, true}) {
        const QString target = dir.filePath(binaryData ? "binary/song.mtd" : "song.mtd");
        THttpTransferSettings s = fileSettings("/chunked?n=25000", target);
        s.BinaryData = binaryData;
        THttpTransfer t;
        const THttpTransferResult r = t.Execute(s);
        ASSERT_TRUE(r.Result) << r.Error.toStdString();
        EXPECT_FALSE(r.LengthKnown);
        EXPECT_EQ(r.BytesReaded, 25000);
        EXPECT_EQ(r.FileSize, 25000);
        EXPECT_EQ(readFile(target), pattern(25000));
    }
    // Cut before the terminating chunk: a failure, and the target is not written.
    const QString cut = dir.filePath("cut/cut.mtd");
    THttpTransfer t;
    const THttpTransferResult r = t.Execute(fileSettings("/chunked?n=25000&end=0", cut));
    EXPECT_FALSE(r.Result);
    EXPECT_FALSE(r.Error.isEmpty());
    EXPECT_FALSE(QFile::exists(cut));
    EXPECT_TRUE(leftovers(dir.filePath("cut"), cut).isEmpty()) << leftovers(dir.filePath("cut"), cut).join(' ').toStdString();
}

TEST_F(HttpTransferTest, TextWithoutLengthSucceedsUnlessBinaryDataAsksForIt)
{
    THttpTransferSettings s;
    s.URL = url("/hex?body=616263&nolen=1");
    THttpTransfer t;
    THttpTransferResult r = t.Execute(s);
    EXPECT_TRUE(r.Result);
    EXPECT_EQ(r.Body, QByteArray("abc"));
    EXPECT_EQ(r.FileSize, 0);

    s.BinaryData = true;
    THttpTransfer t2;
    r = t2.Execute(s);
    EXPECT_FALSE(r.Result);
    EXPECT_EQ(r.BytesReaded, 0);
    EXPECT_TRUE(r.Body.isEmpty());
}

TEST_F(HttpTransferTest, EmptyTextBodyIsAFailure)
{
    THttpTransferSettings s;
    s.URL = url("/hex?body=");
    THttpTransfer t;
    EXPECT_FALSE(t.Execute(s).Result);
}

TEST_F(HttpTransferTest, StopDuringTheBodyFailsAtOnceAndKeepsTheTarget)
{
    const QString target = dir.filePath("slow.bin");
    THttpTransfer t;
    // Stopped from another thread once the body has begun to arrive.
    std::atomic<bool> bodyBegun = false;
    t.OnProgress = [&](Int64, Int64 readed) {
        if (readed > 0 && !bodyBegun.exchange(true))
            bodyBegun.notify_all();
    };
    std::thread stopper([&] {
        bodyBegun.wait(false);
        t.Stop();
    });
    const THttpTransferResult r = t.Execute(fileSettings("/slow?n=204800&delay=50", target));
    if (!bodyBegun.exchange(true))
        bodyBegun.notify_all();  // no body at all: the stopper ends anyway and the checks below fail
    stopper.join();
    EXPECT_FALSE(r.Result);
    EXPECT_TRUE(r.Stopped);
    EXPECT_LT(r.BytesReaded, 204800);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(HttpTransferTest, LogFollowsTheRequestSteps)
{
    THttpTransferSettings s;
    s.URL = url("/hex?body=41");
    s.Referer = QStringLiteral("http://r/");
    s.AcceptTypes = QStringLiteral("*/*");
    QStringList lines;
    THttpTransfer t;
    t.OnLog = [&](const QString& line) { lines << line; };
    ASSERT_TRUE(t.Execute(s).Result);
    const QStringList expected{QStringLiteral("ParseURL: ") + s.URL,
                               QStringLiteral("127.0.0.1"),
                               QStringLiteral("/hex?body=41"),
                               QStringLiteral("GET"),
                               QStringLiteral("*/*"),
                               QStringLiteral("==============HttpOpenRequest begin==============="),
                               QStringLiteral("filename=/hex?body=41"),
                               QStringLiteral("Referer=http://r/"),
                               QStringLiteral("==============HttpOpenRequest end==============="),
                               QStringLiteral("HttpOpenRequest ok!"),
                               QStringLiteral("=======HttpQueryInfo begin========"),
                               QStringLiteral("ok!"),
                               QStringLiteral("=======HttpQueryInfo end========")};
    EXPECT_EQ(lines, expected);
}

// Answers that never end, served as fast as the loopback takes them, end the transfer with their
// reason instead of growing without bound: a text body at the size no page reaches (also when its
// length announces more, before a byte of it is read), a file body where the disk would keep less
// free than asked (also when the announced length does not fit, before a byte is written), or where
// it outgrows the most a file may take (whatever the disk holds). What the server sent bounds what
// the transfer can have held.
TEST(HttpTransferBounds, EndlessAnswersEndWithTheirReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::TEndlessServer server(qint64(256) << 20);
    ASSERT_TRUE(server.Listening());
    server.Endless("/plain");
    server.EndlessChunked("/chunked");
    server.EndlessAnnounced("/announced", qint64(1) << 40);
    // The room the file cases leave on the disk of the temporary folder: the transfer may write
    // about kRoom before it reaches what must stay free.
    constexpr qint64 kRoom = qint64(24) << 20;
    const qint64 free = QStorageInfo(dir.path()).bytesAvailable();
    ASSERT_GT(free, kRoom * 4);

    struct Case {
        const char* Path;
        bool ToFile;
        const char* Reason;
        qint64 MostSent;  // the body bytes the server may have sent before the client hung up
        qint64 MaxFile = 0;  // the most the file may take (below the disk's room)
    };
    constexpr qint64 kSlack = qint64(16) << 20;  // socket buffers of both sides, libcurl's own
    constexpr qint64 kMaxFile = qint64(8) << 20;
    const Case cases[] = {
        {"/plain", false, "the answer is larger than 32 MB", KMaxTextBodyBytes + kSlack},
        {"/chunked", false, "the answer is larger than 32 MB", KMaxTextBodyBytes + kSlack},
        {"/announced", false, "the answer is larger than 32 MB", kSlack},
        {"/plain", true, "no space left on the disk of the folder ", kRoom + kSlack},
        {"/chunked", true, "no space left on the disk of the folder ", kRoom + kSlack},
        {"/announced", true, "not enough space on the disk of the folder ", kSlack},
        {"/plain", true, "the stream grew past 8 MB, more than its song can need", kMaxFile + kSlack, kMaxFile},
        {"/chunked", true, "the stream grew past 8 MB, more than its song can need", kMaxFile + kSlack, kMaxFile},
        {"/announced", true, "the stream announces 1048576 MB, more than the 8 MB its song can need", kSlack, kMaxFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Path) + (c.ToFile ? " to a file" : " as text") + (c.MaxFile ? " of a bounded size" : ""));
        const qint64 before = server.EndlessBytes();
        THttpTransferSettings s;
        s.URL = server.Url(QString::fromLatin1(c.Path));
        s.ToFile = c.ToFile;
        const QString target = dir.filePath(QStringLiteral("song.mtd"));
        s.FileName = target;
        if (c.ToFile)
            s.KeepFreeBytes = QStorageInfo(dir.path()).bytesAvailable() - kRoom;
        s.MaxFileBytes = c.MaxFile;
        const THttpTransferResult r = THttpTransfer().Execute(s);
        EXPECT_FALSE(r.Result);
        EXPECT_TRUE(r.Error.startsWith(QLatin1String(c.Reason))) << r.Error.toStdString();
        EXPECT_EQ(r.TooLarge, !c.ToFile || c.MaxFile > 0);
        EXPECT_EQ(r.NoSpace, c.ToFile && c.MaxFile == 0);
        EXPECT_TRUE(r.Body.isEmpty());
        EXPECT_LE(server.EndlessBytes() - before, c.MostSent);
        EXPECT_FALSE(server.SafetyHit());
        if (c.ToFile) {
            if (c.MaxFile == 0) {
                EXPECT_TRUE(r.Error.contains(dir.path())) << r.Error.toStdString();
            }
            // Nothing is left on the disk: no target, no temporary part.
            EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        }
    }
}

// A program that ends while its transfers are still setting up ends cleanly: the network set-up
// of the first transfer must not race the end of the process (it crashed about one end in eight
// under load). The test runs itself again as that program, many times over.
TEST(HttpTransferEnd, AProgramEndingWhileTransfersStartEndsCleanly)
{
    if (qEnvironmentVariableIsSet("QUILLORY_END_DURING_TRANSFERS")) {
        for (int i = 0; i < 4; ++i)
            std::thread([] {
                THttpTransferSettings s;
                s.URL = QStringLiteral("http://127.0.0.1:1/");
                THttpTransfer().Execute(s);
            }).detach();
        std::exit(0);
    }
    constexpr int kRuns = 48, kAtOnce = 8;
    int ended = 0;
    for (int started = 0; started < kRuns; started += kAtOnce) {
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int i = 0; i < kAtOnce; ++i) {
            auto p = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QUILLORY_END_DURING_TRANSFERS"), QStringLiteral("1"));
            p->setProcessEnvironment(env);
            p->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=HttpTransferEnd.AProgramEndingWhileTransfersStartEndsCleanly")});
            runs.push_back(std::move(p));
        }
        for (auto& p : runs) {
            ASSERT_TRUE(p->waitForFinished(60000));
            EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << "the program crashed at its end";
            EXPECT_EQ(p->exitCode(), 0);
            ended += p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
        }
    }
    EXPECT_EQ(ended, kRuns);
}
}  // namespace
