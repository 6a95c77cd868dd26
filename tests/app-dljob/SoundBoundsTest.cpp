// Sound that decodes much larger than it is, through the download job's queue: a 3 KB RIFF/WAVE of
// 8-bit PCM that declares 1 Hz (fifty minutes) is refused with its reason before it converts, and
// the song behind it converts; a song whose frames are each longer than its listed length (FLAC
// in Ogg, 8 s to a frame) becomes an MP3 cut at the listed length, not at its first frame's end.
#include "DlJobSupport.h"

#include "app/core/uMainDownload.h"
#include "downloads/MultiDownloader.h"
#include "platform/rtl/Strings.h"
#include "support/EndlessServer.h"
#include "support/Scoped.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {
using testsupport::TEndlessServer;

// A RIFF/WAVE file of unsigned 8-bit PCM: aSamples frames of aChannels at aRate, a soft wave.
QByteArray wave(int aRate, int aChannels, int aSamples)
{
    QByteArray data;
    for (int i = 0; i < aSamples * aChannels; ++i)
        data.append(char(128 + (i % 64) - 32));
    auto le32 = [](quint32 v) { QByteArray b(4, '\0'); qToLittleEndian(v, b.data()); return b; };
    auto le16 = [](quint16 v) { QByteArray b(2, '\0'); qToLittleEndian(v, b.data()); return b; };
    QByteArray fmt = le16(1) + le16(quint16(aChannels)) + le32(quint32(aRate)) + le32(quint32(aRate * aChannels))
        + le16(quint16(aChannels)) + le16(8);
    return "RIFF" + le32(quint32(4 + 8 + fmt.size() + 8 + data.size())) + "WAVE" + "fmt " + le32(quint32(fmt.size())) + fmt
        + "data" + le32(quint32(data.size())) + data;
}

QByteArray readFile(const QString& aPath)
{
    QFile f(aPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(SoundBoundsTest, SoundNoSongHasIsRefusedAndTheCutComesBeforeTheFrameEnds)
{
    dj::Home();
    TFreeTorvelThread::DelayMs = 200;
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString temp = work.filePath("Downloading"), music = work.filePath("Music");
    ASSERT_TRUE(QDir().mkpath(temp) && QDir().mkpath(music));
    // 20 s of a tone at 8 kHz, FLAC frames of 65535 samples (8.2 s each) in Ogg.
    const QString longFrames = work.filePath("frames.ogg");
    ASSERT_TRUE(dj::MakeMedia({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=20", "-c:a", "flac",
                               "-frame_size", "65535", "-f", "ogg", longFrames}));
    ASSERT_TRUE(dj::MakeDownloadedFile(work.filePath("behind.flv"), 3));
    TEndlessServer server;
    ASSERT_TRUE(server.Listening());

    struct Case {
        const char* Name;
        QByteArray Body;
        int Long;
        EDownloadState End;
        const char* Reason;
        double Seconds;  // the MP3's length
    } cases[] = {
        {"onehertz", wave(1, 1, 3000), 5, KFailed, "the sound's sample rate of 1 Hz is below the 8000 Hz a song has at least", 0},
        {"channels", wave(8000, 12, 8000), 1, KFailed, "the sound's 12 channels are not the 1 to 8 a song has", 0},
        {"frames", readFile(longFrames), 5, KFinished, "", 5.0},
        {"behind", readFile(work.filePath("behind.flv")), 3, KFinished, "", 3.0},
    };
    ASSERT_EQ(cases[0].Body.size(), 3044);

    TMultiDownloader queue;
    queue.SetMaxTasks(1);
    TCurrentInfo current;
    TDownloadJob job(nullptr, &queue, &current);
    testsupport::ScopedValue box(DownloadMessageBox(), [](const String&, int, TDownloadMessageKind, const QStringList&) {});
    queue.OnFinishedEvent = [&](TObject* s, int i, const String& f, const String& r, Int64 n) {
        job.qvDownloaderFinishedEvent(s, i, f, r, n);
    };
    queue.OnStateChanged = [&](TObject*, int, EDownloadState aState) {
        if (aState == KFailed || aState == KFinished)
            queue.Resume();
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.Body.isEmpty()) << c.Name;
        server.Fixed("/" + QByteArray(c.Name), c.Body, "application/octet-stream");
        const QString name = QString::fromLatin1(c.Name);
        ASSERT_TRUE(queue.Append(server.Url("/" + name), temp + "/" + name + ".mp3.mtd", false, KDirect, ""));
        TUrlInfo info;
        info.Title = name;
        info.SavePath = music + "/" + name + ".mp3";
        info.ConvertType = "mp3";
        info.TempPath = temp + "/" + name + ".mp3.mtd";
        info.Bitrate = 128;
        info.Long = c.Long;
        SetTaskValues(info, queue.DownloadList()->GetItem(queue.DownloadList()->ItemCount() - 1)->Comment());
    }
    queue.Resume();
    auto ended = [&] {
        for (int i = 0; i < queue.DownloadList()->ItemCount(); ++i) {
            TDownloadItem* item = queue.DownloadList()->GetItem(i);
            if ((item->DownloadState() != KFinished && item->DownloadState() != KFailed) || item->AwaitsResult())
                return false;
        }
        return true;
    };
    ASSERT_TRUE(WaitUntil(ended, 180000));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.Name);
        TDownloadItem* item = queue.DownloadList()->GetItem(i);
        EXPECT_EQ(item->DownloadState(), c.End);
        EXPECT_EQ(item->FailReason(), QString::fromLatin1(c.Reason));
        const QString mp3 = music + "/" + QString::fromLatin1(c.Name) + ".mp3";
        EXPECT_EQ(QFileInfo::exists(mp3), c.End == KFinished);
        if (c.End == KFinished) {
            // ffprobe judges the length of what was written.
            const double seconds = dj::ProbeFormat(mp3).value("duration").toString().toDouble();
            EXPECT_NEAR(seconds, c.Seconds, 0.15) << mp3.toStdString();
        }
    }
    queue.StopAll();
}

}  // namespace
