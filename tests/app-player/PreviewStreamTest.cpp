// The preview converter: a demo FLV (AAC sound) becomes an MP3 that grows while it converts, read
// back through the same device the media scheme serves; streams that cannot be converted end as
// failed; a dropped preview leaves no file behind. Its temporaries live in a folder only the user
// can reach, which is refused when anything else stands there, and a link put in place of its file
// is never written through.
#include "Components/browser/MediaStream.h"
#include "app/PreviewStream.h"
#include "support/DemoService.h"
#include "support/Scoped.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads a growing file from its start to its end, as the media scheme hands it to the page; also
// counts how often bytes arrived before the writer had finished.
QByteArray readWhileItGrows(TGrowingFile* source, int* earlyReads = nullptr)
{
    TGrowingFileReader reader(source);
    QByteArray all;
    int early = 0;
    const bool ended = testsupport::WaitUntil(
        [&] {
            const QByteArray part = reader.read(1 << 20);
            if (!part.isEmpty() && !source->Finished())
                ++early;
            all += part;
            return reader.atEnd();
        },
        60000);
    EXPECT_TRUE(ended) << "the reading never ended";
    if (earlyReads)
        *earlyReads = early;
    return all;
}

struct Decoded {
    bool ok = false;
    double seconds = 0;
    QString codec;
    QString errors;
};

// Decodes the bytes with the FFmpeg command-line tools: the codec, and the length of the decoded
// sound (not a length the container claims).
Decoded decode(const QByteArray& bytes)
{
    Decoded d;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("served.mp3"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return d;
    f.close();
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name",
                                            "-of", "default=nw=1:nk=1", path});
    probe.waitForFinished(60000);
    d.codec = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-ar", "44100", "pipe:1"});
    ffmpeg.waitForFinished(60000);
    const QByteArray pcm = ffmpeg.readAllStandardOutput();
    d.errors = QString::fromUtf8(ffmpeg.readAllStandardError()).trimmed();
    d.seconds = double(pcm.size()) / 2.0 / 44100.0;
    d.ok = ffmpeg.exitCode() == 0 && probe.exitCode() == 0;
    return d;
}

TEST(PreviewStream, DemoFlvBecomesAnMp3OfTheSameLength)
{
    DemoService service;
    ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
    String path;
    {
        // What the resolver hands the frame for a demo result: FLV, Sorenson video, AAC 48 kHz mono.
        TPreviewStream stream(service.baseUrl() + QStringLiteral("/get_video?video_id=abc123&t=TKabc123"));
        bool finished = false, ok = false;
        stream.OnFinished = [&](bool aOk) {
            finished = true;
            ok = aOk;
        };
        const String url = stream.Start();
        ASSERT_TRUE(url.startsWith(QStringLiteral("qvmedia:"))) << url.toStdString() << " " << stream.LastError().toStdString();
        EXPECT_EQ(TMediaStreamRegistry::Find(url + QStringLiteral("?length=5")), stream.Output());
        path = stream.Output()->Path();
        EXPECT_TRUE(path.startsWith(TPreviewStream::TempFolder())) << path.toStdString();
        const QByteArray served = readWhileItGrows(stream.Output());
        ASSERT_TRUE(testsupport::WaitUntil([&] { return finished; }, 60000));
        EXPECT_TRUE(ok);
        EXPECT_FALSE(stream.Output()->Failed());
        EXPECT_EQ(served.size(), QFileInfo(stream.Output()->Path()).size());

        const Decoded d = decode(served);
        EXPECT_TRUE(d.ok) << d.errors.toStdString();
        EXPECT_EQ(d.codec, QStringLiteral("mp3"));
        EXPECT_TRUE(d.errors.isEmpty()) << d.errors.toStdString();
        EXPECT_NEAR(d.seconds, 5.0, 0.15);
        EXPECT_EQ(service.log(QStringLiteral("/get_video")).size(), 1);
    }
    // Dropped: the file goes (other test programs may have previews in the folder meanwhile).
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !QFile::exists(path); }, 30000)) << path.toStdString();
}

TEST(PreviewStream, StreamsThatCannotBeConvertedFail)
{
    DemoService service;
    ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
    struct Case {
        const char* what;
        QString url;
    };
    const Case cases[] = {
        {"the server answers 404", service.baseUrl() + QStringLiteral("/get_video?video_id=e404&t=TKe404")},
        {"the answer is a page, not media", service.baseUrl() + QStringLiteral("/watch?v=abc123")},
        {"nobody listens", QStringLiteral("http://127.0.0.1:1/none.flv")},
    };
    for (const Case& c : cases) {
        TPreviewStream stream(c.url);
        bool finished = false, ok = true;
        stream.OnFinished = [&](bool aOk) {
            finished = true;
            ok = aOk;
        };
        ASSERT_FALSE(stream.Start().isEmpty()) << c.what;
        ASSERT_TRUE(testsupport::WaitUntil([&] { return finished; }, 60000)) << c.what;
        EXPECT_FALSE(ok) << c.what;
        EXPECT_TRUE(stream.Output()->Failed()) << c.what;
    }
}

TEST(PreviewStream, PlaysBeforeTheConversionEndsAndADropRemovesTheFile)
{
    // The "slow" stream trickles 30 s of media at 16 KiB/s: the converted file is served while it
    // grows, and dropping the preview half-way stops the worker and removes the file.
    DemoService service({"--slow-rate", "16384"});
    ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
    String path;
    {
        TPreviewStream stream(service.baseUrl() + QStringLiteral("/get_video?video_id=slow&t=TKslow"));
        ASSERT_FALSE(stream.Start().isEmpty());
        path = stream.Output()->Path();
        TGrowingFileReader reader(stream.Output());
        QByteArray first;
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                first += reader.read(1 << 20);
                return first.size() > 8192;
            },
            60000));
        EXPECT_FALSE(stream.Output()->Finished());
        EXPECT_FALSE(reader.atEnd());
        // What arrived so far is MP3 already (an ID3 tag or a frame sync).
        EXPECT_TRUE(first.startsWith("ID3") || (uchar(first[0]) == 0xff && (uchar(first[1]) & 0xe0) == 0xe0));
    }
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !QFile::exists(path); }, 30000)) << path.toStdString();
}

// A loopback listener that takes connections into its backlog and answers one only when told:
// until then whoever connected waits for the answer.
class HeldServer {
public:
    HeldServer()
    {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (FListen >= 0 && ::bind(FListen, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(FListen, 4) == 0
            && ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            FPort = ntohs(a.sin_port);
    }
    ~HeldServer()
    {
        if (FListen >= 0)
            ::close(FListen);
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/held.flv").arg(FPort); }
    // Takes the waiting connection, reads its request and answers it with aBody.
    bool Answer(const QByteArray& aBody)
    {
        const int c = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return false;
        QByteArray request;
        char buf[4096];
        while (!request.contains("\r\n\r\n")) {
            const ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0)
                break;
            request.append(buf, n);
        }
        const QByteArray answer = "HTTP/1.0 200 OK\r\nContent-Type: video/x-flv\r\nContent-Length: "
            + QByteArray::number(aBody.size()) + "\r\nConnection: close\r\n\r\n" + aBody;
        bool ok = true;
        for (qsizetype done = 0; ok && done < answer.size();) {
            const ssize_t n = ::write(c, answer.constData() + done, size_t(answer.size() - done));
            ok = n > 0;
            done += ok ? n : 0;
        }
        ::close(c);
        return ok;
    }

private:
    int FListen = -1;
    quint16 FPort = 0;
};

// Two seconds of a tone in FLV with AAC sound, made by the ffmpeg CLI.
QByteArray toneFlv()
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                                            "-c:a", "aac", "-f", "flv", "pipe:1"});
    ffmpeg.waitForFinished(60000);
    return ffmpeg.readAllStandardOutput();
}

QByteArray readAllOf(const QString& aPath)
{
    QFile f(aPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each case runs with a runtime folder of its own, so that what it plants there meets no other
// program's preview.
class PreviewFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FRoot.isValid());
        FRuntime = FRoot.filePath(QStringLiteral("run"));
        ASSERT_EQ(::mkdir(QFile::encodeName(FRuntime).constData(), 0700), 0);
        FEnv.Set("XDG_RUNTIME_DIR", FRuntime);
    }
    QTemporaryDir FRoot;
    QString FRuntime;
    testsupport::ScopedEnv FEnv;
};

TEST_F(PreviewFolder, TheTemporaryIsMadeInAFolderOnlyTheUserCanReach)
{
    const QString folder = TPreviewStream::TempFolder();
    EXPECT_EQ(folder, FRuntime + QStringLiteral("/quillory-preview/"));
    HeldServer server;
    TPreviewStream stream(server.Url());
    ASSERT_FALSE(stream.Start().isEmpty()) << stream.LastError().toStdString();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    const QString path = stream.Output()->Path();
    EXPECT_TRUE(path.startsWith(folder)) << path.toStdString();
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(PreviewFolder, AFolderSomeoneElseCouldChangeIsRefusedAndNothingIsWrittenThere)
{
    const QString folder = TPreviewStream::TempFolder().chopped(1);
    const QByteArray name = QFile::encodeName(folder);
    const QString elsewhere = FRoot.filePath(QStringLiteral("elsewhere"));
    struct Case {
        const char* What;
        std::function<bool()> Plant;
        const char* Reason;
    };
    const Case cases[] = {
        {"a link to a folder", [&] { return ::mkdir(QFile::encodeName(elsewhere).constData(), 0700) == 0
                                         && ::symlink(QFile::encodeName(elsewhere).constData(), name.constData()) == 0; },
         "is a link"},
        {"a folder open to everyone", [&] { return ::mkdir(name.constData(), 0700) == 0 && ::chmod(name.constData(), 0777) == 0; },
         "is open to other users (mode 0777)"},
        {"a folder the group may write to", [&] { return ::mkdir(name.constData(), 0700) == 0 && ::chmod(name.constData(), 0770) == 0; },
         "is open to other users (mode 0770)"},
        {"another user's folder", [&] { return ::geteuid() == 0 && ::mkdir(name.constData(), 0700) == 0
                                             && ::chown(name.constData(), 65534, 65534) == 0; },
         "belongs to another user (uid 65534)"},
        {"a file", [&] { QFile f(folder); return f.open(QIODevice::WriteOnly); }, "is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        if (!c.Plant()) {
            ADD_FAILURE() << "could not plant " << c.What << " (another user's folder needs root)";
            continue;
        }
        {
            TPreviewStream stream(QStringLiteral("http://127.0.0.1:1/none.flv"));
            EXPECT_TRUE(stream.Start().isEmpty());
            EXPECT_TRUE(stream.LastError().contains(QLatin1String(c.Reason))) << stream.LastError().toStdString();
        }
        // Nothing of the preview went into what was planted.
        QFileInfo planted(folder);
        if (planted.isSymLink()) {
            EXPECT_TRUE(QDir(elsewhere).isEmpty());
        } else if (planted.isDir()) {
            EXPECT_TRUE(QDir(folder).isEmpty());
        }
        // Cleared for the next case.
        if (planted.isDir() && !planted.isSymLink())
            QDir(folder).removeRecursively();
        ::unlink(name.constData());
        QDir(elsewhere).removeRecursively();
    }
}

TEST_F(PreviewFolder, ALinkPutInPlaceOfTheTemporaryIsNeverWrittenThrough)
{
    // The engine opens its output after the stream's first bytes arrived: the file is swapped for a
    // link to a file of the user's while the stream is held back.
    const QByteArray flv = toneFlv();
    ASSERT_FALSE(flv.isEmpty());
    const QString victim = FRoot.filePath(QStringLiteral("letter.txt"));
    const QByteArray words = "a file of the user's that no preview may touch\n";
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(words);
    }
    HeldServer server;
    bool finished = false;
    {
        TPreviewStream stream(server.Url());
        stream.OnFinished = [&](bool) { finished = true; };
        ASSERT_FALSE(stream.Start().isEmpty()) << stream.LastError().toStdString();
        const QByteArray path = QFile::encodeName(stream.Output()->Path());
        ASSERT_EQ(::unlink(path.constData()), 0);
        ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), path.constData()), 0);
        ASSERT_TRUE(server.Answer(flv));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return finished; }, 60000));
    }
    EXPECT_EQ(readAllOf(victim), words);
}

TEST(GrowingFile, AReaderGetsWhatWasWrittenAndEndsOnlyWhenTheWriterHas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("g.bin"));
    QFile writer(path);
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    TGrowingFile source(path, QStringLiteral("audio/mpeg"));
    TGrowingFileReader reader(&source);
    int readyReads = 0, finishedSignals = 0;
    QObject::connect(&reader, &QIODevice::readyRead, [&] { ++readyReads; });
    QObject::connect(&reader, &QIODevice::readChannelFinished, [&] { ++finishedSignals; });

    EXPECT_EQ(reader.bytesAvailable(), 0);
    EXPECT_FALSE(reader.atEnd());
    EXPECT_TRUE(reader.read(10).isEmpty());

    // Bytes on disk that the writer has not reported yet are not handed out.
    writer.write("abcdef");
    writer.flush();
    source.Grow(4);
    EXPECT_EQ(readyReads, 1);
    EXPECT_EQ(reader.bytesAvailable(), 4);
    EXPECT_EQ(reader.read(10), QByteArray("abcd"));
    EXPECT_FALSE(reader.atEnd());
    source.Grow(3);  // never shrinks
    EXPECT_EQ(source.Size(), 4);

    writer.write("gh");
    writer.flush();
    source.Finish(true, 8);
    EXPECT_EQ(finishedSignals, 1);
    EXPECT_FALSE(reader.atEnd());
    EXPECT_EQ(reader.readAll(), QByteArray("efgh"));
    EXPECT_TRUE(reader.atEnd());
    // Nothing changes after the end.
    source.Grow(20);
    EXPECT_EQ(source.Size(), 8);
    EXPECT_FALSE(source.Failed());
}

TEST(GrowingFile, AReaderOfASourceThatGoesAwayEnds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("g.bin"));
    QFile writer(path);
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    auto* source = new TGrowingFile(path, QStringLiteral("audio/mpeg"));
    TGrowingFileReader reader(source);
    writer.write("abc");
    writer.flush();
    source->Grow(3);
    EXPECT_EQ(reader.read(2), QByteArray("ab"));
    const String url = TMediaStreamRegistry::Publish(source, QStringLiteral(".mp3"));
    EXPECT_EQ(TMediaStreamRegistry::Find(url), source);
    delete source;
    EXPECT_EQ(TMediaStreamRegistry::Find(url), nullptr);
    // What the reader had taken already still comes; then it ends instead of waiting for ever.
    EXPECT_TRUE(QByteArray("c").startsWith(reader.readAll()));
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.read(10), QByteArray());
}

}  // namespace
