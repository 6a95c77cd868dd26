// The preview converter: a demo FLV (AAC sound) becomes an MP3 that grows while it converts, read
// back through the same device the media scheme serves; streams that cannot be converted end as
// failed; a dropped preview leaves no file behind.
#include "Components/browser/MediaStream.h"
#include "app/PreviewStream.h"
#include "support/DemoService.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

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
