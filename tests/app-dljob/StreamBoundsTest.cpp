// A song's stream that never ends, or announces more than the disk holds, through the download
// job's queue on a small disk of its own (a tmpfs holding both the temporary folder and the music
// folder): the stream stops where the disk would no longer hold the MP3 made of it, the task fails
// with the reason its row shows, nothing of it stays on the disk, and the next song takes the slot
// and finishes as a tagged MP3. On any disk, a stream stops where it outgrows what a song of its
// listed length can need.
#include "DlJobSupport.h"

#include "app/core/uMainDownload.h"
#include "downloads/MultiDownloader.h"
#include "platform/rtl/Strings.h"
#include "support/EndlessServer.h"
#include "support/Scoped.h"
#include "support/ScopedTmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
using testsupport::ScopedTmpfs;
using testsupport::TEndlessServer;

constexpr qint64 kMiB = qint64(1) << 20;

TEST(StreamBoundsTest, AStreamStopsWhereTheMp3WouldNoLongerFitAndTheNextSongRuns)
{
    dj::Home();
    TFreeTorvelThread::DelayMs = 200;
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString disk = work.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    ScopedTmpfs mount(disk, false, "96m");
    if (!mount.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (errno " << mount.Error() << "): needs root";
    const QString temp = disk + "/Downloading";
    const QString music = disk + "/Music";
    ASSERT_TRUE(QDir().mkpath(temp) && QDir().mkpath(music));

    ASSERT_TRUE(dj::MakeDownloadedFile(work.filePath("song.flv"), 3));
    QFile song(work.filePath("song.flv"));
    ASSERT_TRUE(song.open(QIODevice::ReadOnly));
    TEndlessServer server(qint64(512) << 20);
    ASSERT_TRUE(server.Listening());
    server.Endless("/endless", "video/x-flv");
    // A gigabyte: more than the disk holds, less than a song of 2000 s can need.
    server.EndlessAnnounced("/huge", qint64(1) << 30);
    server.Fixed("/song.flv", song.readAll(), "video/x-flv");

    // The MP3 of a song listed at 2000 s and 128 kbit/s takes 32 MB (and a megabyte for its tags).
    constexpr int kLong = 2000, kBitrate = 128;
    const qint64 mp3 = qint64(kBitrate) * 1000 / 8 * kLong + KSaveFolderMinFreeBytes;
    struct Case {
        const char* Name;
        const char* Path;
        const char* Reason;
        bool Written;  // bytes were written before the stream stopped
    } cases[] = {
        {"endless stream", "/endless", "no space left on the disk of the folder ", true},
        {"stream announcing a gigabyte", "/huge", "not enough space on the disk of the folder ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const qint64 sentBefore = server.EndlessBytes();
        const qint64 free = QStorageInfo(disk).bytesAvailable();
        TMultiDownloader queue;
        queue.SetMaxTasks(1);
        TCurrentInfo current;
        TDownloadJob job(nullptr, &queue, &current);
        testsupport::ScopedValue box(DownloadMessageBox(), [](const String&, int, TDownloadMessageKind, const QStringList&) {});
        queue.OnFinishedEvent = [&](TObject* s, int i, const String& f, const String& r, Int64 n) {
            job.qvDownloaderFinishedEvent(s, i, f, r, n);
        };
        // As the list panel does: a failed task gives its slot to the next.
        queue.OnStateChanged = [&](TObject*, int, EDownloadState aState) {
            if (aState == KFailed)
                queue.Resume();
        };
        auto add = [&](const char* aPath, const QString& aName) {
            EXPECT_TRUE(queue.Append(server.Url(QString::fromLatin1(aPath)), temp + "/" + aName + ".mp3.mtd", false,
                                     KDirect, ""));
            TUrlInfo info;
            info.Title = aName;
            info.Artist = "Artist";
            info.SavePath = music + "/" + aName + ".mp3";
            info.ConvertType = "mp3";
            info.TempPath = temp + "/" + aName + ".mp3.mtd";
            info.Bitrate = kBitrate;
            info.Long = kLong;
            SetTaskValues(info, queue.DownloadList()->GetItem(queue.DownloadList()->ItemCount() - 1)->Comment());
            return info;
        };
        add(c.Path, "Endless");
        const TUrlInfo next = add("/song.flv", "Next");
        TDownloadItem* first = queue.DownloadList()->GetItem(0);
        TDownloadItem* second = queue.DownloadList()->GetItem(1);
        queue.Resume();

        ASSERT_TRUE(WaitUntil([&] { return first->DownloadState() == KFailed && !first->Busy(); }, 60000))
            << "state " << first->DownloadState();
        const QString reason = first->FailReason();
        EXPECT_TRUE(reason.startsWith(QLatin1String(c.Reason) + temp)) << reason.toStdString();
        // What had to stay free: the task's own floor and the MP3.
        EXPECT_TRUE(reason.endsWith(QStringLiteral("(%1 MB must stay free)")
                                        .arg((TDownloadItem::KMinFreeBytes + mp3 + kMiB / 2) / kMiB)))
            << reason.toStdString();
        if (c.Written) {
            // It stopped within a check's step (a megabyte) of the room the disk had above that.
            const auto m = QRegularExpression(" after (\\d+) MB ").match(reason);
            ASSERT_TRUE(m.hasMatch()) << reason.toStdString();
            const qint64 room = (free - TDownloadItem::KMinFreeBytes - mp3) / kMiB;
            EXPECT_LE(m.captured(1).toLongLong(), room + 1);
            EXPECT_GE(m.captured(1).toLongLong(), room - 2);
        }
        // The server could send no more than the room and the sockets' buffers.
        EXPECT_LE(server.EndlessBytes() - sentBefore, (c.Written ? free - TDownloadItem::KMinFreeBytes - mp3 : 0) + 16 * kMiB);
        EXPECT_FALSE(server.SafetyHit());
        // Nothing of the stream stays: the temporary folder holds only the next song's download.
        ASSERT_TRUE(WaitUntil([&] { return second->DownloadState() == KFinished || second->DownloadState() == KFailed; }, 120000))
            << "state " << second->DownloadState();
        EXPECT_EQ(second->DownloadState(), KFinished) << second->FailReason().toStdString();
        EXPECT_TRUE(QFileInfo(next.SavePath).isFile());
        EXPECT_FALSE(QFileInfo::exists(music + "/Endless.mp3"));
        const QStringList left = QDir(temp).entryList(QDir::Files | QDir::Hidden);
        EXPECT_TRUE(left.filter("Endless").isEmpty()) << left.join(", ").toStdString();
        queue.StopAll();
        queue.DownloadList()->ClearAll();
        ASSERT_TRUE(QFile::remove(next.SavePath));
    }
}
TEST(StreamBoundsTest, AStreamLargerThanItsSongCanNeedFailsAndTheNextSongRuns)
{
    dj::Home();
    TFreeTorvelThread::DelayMs = 200;
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString temp = work.filePath("Downloading");
    const QString music = work.filePath("Music");
    ASSERT_TRUE(QDir().mkpath(temp) && QDir().mkpath(music));
    ASSERT_TRUE(dj::MakeDownloadedFile(work.filePath("song.flv"), 3));
    QFile song(work.filePath("song.flv"));
    ASSERT_TRUE(song.open(QIODevice::ReadOnly));
    // The safety net lies far below the disk's room: only the song's own bound can stop the stream
    // in time.
    TEndlessServer server(qint64(256) << 20);
    ASSERT_TRUE(server.Listening());
    server.Endless("/endless", "video/x-flv");
    server.EndlessAnnounced("/announced", qint64(1) << 30);
    server.Fixed("/song.flv", song.readAll(), "video/x-flv");

    struct Case {
        const char* Name;
        const char* Path;
        int Long;        // the listed length, seconds
        qint64 Bound;    // what a song of that length can need
        const char* Reason;
        bool Written;    // bytes were written before the stream stopped
    } cases[] = {
        // 5 s at 8 Mbit/s is 5 MB: the floor holds.
        {"endless stream of a 5 s song", "/endless", 5, KStreamFloorBytes, "the stream grew past 32 MB, more than its song can need", true},
        {"a 60 s song announcing a gigabyte", "/announced", 60, 60 * KStreamBitsPerSecond / 8,
         "the stream announces 1024 MB, more than the 57 MB its song can need", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const qint64 sentBefore = server.EndlessBytes();
        TMultiDownloader queue;
        queue.SetMaxTasks(1);
        TCurrentInfo current;
        TDownloadJob job(nullptr, &queue, &current);
        testsupport::ScopedValue box(DownloadMessageBox(), [](const String&, int, TDownloadMessageKind, const QStringList&) {});
        queue.OnFinishedEvent = [&](TObject* s, int i, const String& f, const String& r, Int64 n) {
            job.qvDownloaderFinishedEvent(s, i, f, r, n);
        };
        queue.OnStateChanged = [&](TObject*, int, EDownloadState aState) {
            if (aState == KFailed)
                queue.Resume();
        };
        auto add = [&](const char* aPath, const QString& aName, int aLong) {
            EXPECT_TRUE(queue.Append(server.Url(QString::fromLatin1(aPath)), temp + "/" + aName + ".mp3.mtd", false,
                                     KDirect, ""));
            TUrlInfo info;
            info.Title = aName;
            info.SavePath = music + "/" + aName + ".mp3";
            info.ConvertType = "mp3";
            info.TempPath = temp + "/" + aName + ".mp3.mtd";
            info.Bitrate = 128;
            info.Long = aLong;
            SetTaskValues(info, queue.DownloadList()->GetItem(queue.DownloadList()->ItemCount() - 1)->Comment());
            return info;
        };
        add(c.Path, "Stream", c.Long);
        const TUrlInfo next = add("/song.flv", "Next", 3);
        TDownloadItem* first = queue.DownloadList()->GetItem(0);
        TDownloadItem* second = queue.DownloadList()->GetItem(1);
        queue.Resume();

        ASSERT_TRUE(WaitUntil([&] { return first->DownloadState() == KFailed && !first->Busy(); }, 60000))
            << "state " << first->DownloadState();
        EXPECT_EQ(first->FailReason(), QString::fromLatin1(c.Reason));
        EXPECT_EQ(SongStreamBound(GetTaskValues(first->Comment())), c.Bound);
        // The server could send no more than the bound and the sockets' buffers.
        EXPECT_LE(server.EndlessBytes() - sentBefore, (c.Written ? c.Bound : 0) + 16 * kMiB);
        EXPECT_FALSE(server.SafetyHit());
        ASSERT_TRUE(WaitUntil([&] { return second->DownloadState() == KFinished || second->DownloadState() == KFailed; }, 120000))
            << "state " << second->DownloadState();
        EXPECT_EQ(second->DownloadState(), KFinished) << second->FailReason().toStdString();
        EXPECT_TRUE(QFileInfo(next.SavePath).isFile());
        EXPECT_FALSE(QFileInfo::exists(music + "/Stream.mp3"));
        const QStringList left = QDir(temp).entryList(QDir::Files | QDir::Hidden);
        EXPECT_TRUE(left.filter("Stream").isEmpty()) << left.join(", ").toStdString();
        queue.StopAll();
        queue.DownloadList()->ClearAll();
        ASSERT_TRUE(QFile::remove(next.SavePath));
    }
}
}  // namespace
