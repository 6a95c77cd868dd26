// The finished event's verdict through real transfers: the queue downloads from a local HTTP
// server (python3's http.server, a peer nobody here wrote); a delivered file that is empty or not
// convertible ends the task Failed, a good one ends Finished and becomes a tagged MP3.
#include "DlJobSupport.h"

#include "app/core/uMainDownload.h"
#include "downloads/MultiDownloader.h"
#include "downloads/OwnTempFiles.h"
#include "platform/rtl/Strings.h"
#include "support/Scoped.h"
#include "support/ScopedTmpfs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>
#include <map>

namespace {
using testsupport::ScopedTmpfs;

class LocalServer {
public:
    explicit LocalServer(const QString& root)
    {
        p.setWorkingDirectory(root);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("/usr/bin/python3", {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1"});
        WaitUntil(
            [&] {
                p.waitForReadyRead(50);
                out += p.readAll();
                const auto m = QRegularExpression("port (\\d+)").match(QString::fromUtf8(out));
                if (m.hasMatch())
                    port = m.captured(1).toInt();
                return port > 0 || p.state() == QProcess::NotRunning;
            },
            15000);
    }
    ~LocalServer()
    {
        p.kill();
        p.waitForFinished();
    }
    QString Url(const QString& name) const { return QString("http://127.0.0.1:%1/%2").arg(port).arg(name); }
    int port = 0;

private:
    QProcess p;
    QByteArray out;
};

TEST(QueueVerdictTest, EmptyOrUnconvertibleDownloadsFailAndGoodOnesFinishTagged)
{
    dj::Home();
    TFreeTorvelThread::DelayMs = 200;
    QTemporaryDir served, work;
    ASSERT_TRUE(served.isValid() && work.isValid());
    ASSERT_TRUE(dj::MakeDownloadedFile(served.filePath("song.flv"), 3));
    QFile(served.filePath("empty.bin")).open(QIODevice::WriteOnly);
    {
        QFile junk(served.filePath("junk.bin"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(8192, 'z'));
    }
    LocalServer server(served.path());
    ASSERT_GT(server.port, 0);

    TMultiDownloader queue;
    queue.SetMaxTasks(1);  // one at a time: a rejected task must hand its slot on
    TCurrentInfo current;
    TDownloadJob job(nullptr, &queue, &current);
    QStringList messages;
    testsupport::ScopedValue box(DownloadMessageBox(), [&](const String& name, int, TDownloadMessageKind, const QStringList&) {
        messages << name;
    });
    QStringList tagged;
    job.OnTagsWritten = [&](TObject*, const String& name) { tagged << name; };
    std::map<int, Int64> reported;  // position -> ResultLength of its finished event
    queue.OnFinishedEvent = [&](TObject* s, int i, const String& f, const String& r, Int64 n) {
        reported[i] = n;
        job.qvDownloaderFinishedEvent(s, i, f, r, n);
    };
    std::map<QString, EDownloadState> last;
    queue.OnStateChanged = [&](TObject* s, int i, EDownloadState st) {
        last[static_cast<TDownloadList*>(s)->GetItem(i)->FileName()] = st;
    };

    struct Case {
        const char* Name;
        QString Served;
        EDownloadState End;
        const char* Reason;  // what the task keeps of why it failed
    };
    // The rejected task comes first: with one slot, the song behind it only starts when the rejected
    // task gives its slot on. (A failed transfer does not resume the queue, so the empty file, which
    // the transfer itself fails, comes last.)
    const Case cases[] = {
        {"not media", "junk.bin", KFailed, "the server sent unrecognised data, not a song"},
        {"a song", "song.flv", KFinished, ""},
        {"empty file", "empty.bin", KFailed, "empty body"},
    };
    for (const Case& c : cases) {
        const QString temp = work.filePath(c.Served + ".mtd");
        ASSERT_TRUE(queue.Append(server.Url(c.Served), temp, false, KDirect, ""));
        TUrlInfo info;
        info.Title = c.Name;
        info.Artist = "Artist";
        info.Album = "Album";
        info.SavePath = work.filePath(c.Served + ".mp3");
        info.ConvertType = "mp3";
        info.TempPath = temp;
        info.Bitrate = 128;
        SetTaskValues(info, queue.DownloadList()->GetItem(queue.DownloadList()->ItemCount() - 1)->Comment());
    }
    queue.Resume();
    auto ended = [&] {
        for (int i = 0; i < queue.DownloadList()->ItemCount(); ++i) {
            const EDownloadState s = queue.DownloadList()->GetItem(i)->DownloadState();
            if (s != KFinished && s != KFailed)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(WaitUntil(ended, 60000));
    // The transfer itself fails an empty body (no finished event); the other two were delivered.
    ASSERT_EQ(reported.count(0), 1u);
    EXPECT_EQ(reported[0], 8192);
    EXPECT_EQ(reported.count(1), 1u);
    EXPECT_EQ(reported.count(2), 0u);
    for (int i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        TDownloadItem* item = queue.DownloadList()->GetItem(i);
        EXPECT_EQ(item->DownloadState(), c.End) << c.Name;
        EXPECT_EQ(item->FailReason(), QString(c.Reason)) << c.Name;
        EXPECT_EQ(last[item->FileName()], c.End) << c.Name << ": the list heard the end state";
        EXPECT_EQ(QFileInfo::exists(work.filePath(c.Served + ".mp3")), c.End == KFinished) << c.Name;
        // A failed task leaves no temporary file behind either.
        EXPECT_EQ(QFileInfo::exists(item->FileName()), c.End == KFinished) << c.Name;
    }
    ASSERT_TRUE(WaitUntil([&] { return tagged.size() == 1; }));
    EXPECT_EQ(tagged, QStringList{work.filePath("song.flv.mp3")});
    const QJsonObject tags = dj::MutagenTags(work.filePath("song.flv.mp3"));
    EXPECT_EQ(tags.value("title").toString(), "a song");
    EXPECT_EQ(tags.value("artist").toString(), "Artist");
    EXPECT_TRUE(messages.isEmpty());
}

// Answers that are no song, served in place of the stream through the real download road: a
// sign-in page, a gzip answer that inflates to 64 MiB of zeros and random bytes. Each is refused
// inside its finished event, before any decoder reads it and without waiting for a conversion that
// runs (FFmpeg read the page as raw audio and made an MP3 of noise of it, and probed the gzip answer
// as a game-music file, inflating it for minutes). The songs before and behind them finish as
// tagged MP3s. The seconds each task took are printed.
TEST(QueueVerdictTest, AnswersThatAreNoSongFailWithTheirReasonAndHoldNoSong)
{
    dj::Home();
    TFreeTorvelThread::DelayMs = 200;
    QTemporaryDir served, work;
    ASSERT_TRUE(served.isValid() && work.isValid());
    ASSERT_TRUE(dj::MakeDownloadedFile(served.filePath("first.flv"), 30));
    ASSERT_TRUE(dj::MakeDownloadedFile(served.filePath("behind.flv"), 5));
    {
        QFile page(served.filePath("signin.html"));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write(dj::SignInPage());
        QFile gzip(served.filePath("answer.gz"));
        ASSERT_TRUE(gzip.open(QIODevice::WriteOnly));
        const QByteArray packed = dj::GzipOfZeros(64);
        ASSERT_FALSE(packed.isEmpty());
        gzip.write(packed);
        QFile noise(served.filePath("noise.bin"));
        ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
        QRandomGenerator random(79);
        QByteArray bytes(512 * 1024, '\0');
        for (char& c : bytes)
            c = char(random.bounded(256));
        noise.write(bytes);
    }
    LocalServer server(served.path());
    ASSERT_GT(server.port, 0);

    TMultiDownloader queue;
    queue.SetMaxTasks(5);
    TCurrentInfo current;
    TDownloadJob job(nullptr, &queue, &current);
    testsupport::ScopedValue box(DownloadMessageBox(), [](const String&, int, TDownloadMessageKind, const QStringList&) {});
    QStringList tagged;
    job.OnTagsWritten = [&](TObject*, const String& name) { tagged << name; };
    QElapsedTimer clock;
    std::map<QString, bool> judgedInTheEvent;  // by served file: the verdict came inside the event
    std::map<QString, qint64> endedAt;           // by served file: ms from the start to its end
    queue.OnFinishedEvent = [&](TObject* s, int i, const String& f, const String& r, Int64 n) {
        job.qvDownloaderFinishedEvent(s, i, f, r, n);
        TDownloadItem* item = queue.DownloadList()->GetItem(i);
        judgedInTheEvent[QFileInfo(item->URL()).fileName()] = item->ResultRejected() && !item->AwaitsResult();
    };
    queue.OnStateChanged = [&](TObject* s, int i, EDownloadState st) {
        if (st == KFinished || st == KFailed)
            endedAt[QFileInfo(static_cast<TDownloadList*>(s)->GetItem(i)->URL()).fileName()] = clock.elapsed();
    };

    struct Case {
        const char* Served;
        EDownloadState End;
        const char* Reason;
    };
    const Case cases[] = {
        {"first.flv", KFinished, ""},
        {"signin.html", KFailed, "the server sent a web page, not a song"},
        {"answer.gz", KFailed, "the server sent compressed data, not a song"},
        {"noise.bin", KFailed, "the server sent unrecognised data, not a song"},
        {"behind.flv", KFinished, ""},
    };
    for (const Case& c : cases) {
        const QString temp = work.filePath(QString(c.Served) + ".mtd");
        ASSERT_TRUE(queue.Append(server.Url(c.Served), temp, false, KDirect, ""));
        TUrlInfo info;
        info.Title = c.Served;
        info.Artist = "Artist";
        info.Album = "Album";
        info.SavePath = work.filePath(QString(c.Served) + ".mp3");
        info.ConvertType = "mp3";
        info.TempPath = temp;
        info.Bitrate = 128;
        SetTaskValues(info, queue.DownloadList()->GetItem(queue.DownloadList()->ItemCount() - 1)->Comment());
    }
    clock.start();
    queue.Resume();
    auto ended = [&] {
        for (int i = 0; i < queue.DownloadList()->ItemCount(); ++i) {
            TDownloadItem* item = queue.DownloadList()->GetItem(i);
            if ((item->DownloadState() != KFinished && item->DownloadState() != KFailed) || item->AwaitsResult())
                return false;
        }
        return true;
    };
    ASSERT_TRUE(WaitUntil(ended, 300000));
    ASSERT_TRUE(WaitUntil([&] { return tagged.size() == 2; }, 10000));
    for (int i = 0; i < 5; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.Served);
        TDownloadItem* item = queue.DownloadList()->GetItem(i);
        EXPECT_EQ(item->DownloadState(), c.End);
        EXPECT_EQ(item->FailReason(), QString(c.Reason));
        const QString mp3 = work.filePath(QString(c.Served) + ".mp3");
        EXPECT_EQ(QFileInfo::exists(mp3), c.End == KFinished);
        EXPECT_EQ(QFileInfo::exists(item->FileName()), c.End == KFinished);
        if (c.End == KFailed)
            EXPECT_TRUE(judgedInTheEvent[c.Served]) << "the answer waited for a conversion";
        else
            EXPECT_EQ(dj::MutagenTags(mp3).value("title").toString(), QString(c.Served));
        std::cout << "[ time ] " << c.Served << " ended after " << endedAt[c.Served] << " ms\n";
    }
    // No temporary MP3 of a refused answer is left in the folder either.
    EXPECT_EQ(QDir(work.path()).entryList({"*.mp3"}, QDir::Files | QDir::Hidden),
              (QStringList{"behind.flv.mp3", "first.flv.mp3"}));
}

// The task lets its delivered file go while the file converts. "Download again": the conversion of
// the old file stops (its unfinished MP3 goes), the task downloads anew, and the MP3 comes from the
// new file (the served song changes between the two downloads, so the MP3's length tells which one
// it came from). "Remove Task": the conversion stops and no MP3 appears later.
TEST(QueueVerdictTest, ATaskThatLetsItsFileGoStopsItsConversion)
{
    struct Case {
        const char* Name;
        bool Again;          // download again; otherwise the task is removed
        QStringList Left;    // what the music folder holds in the end
    };
    const Case cases[] = {
        {"download again", true, {"Song.mp3"}},
        {"remove task", false, {}},
    };
    dj::Home();
    TFreeTorvelThread::DelayMs = 200;
    QTemporaryDir served;
    ASSERT_TRUE(served.isValid());
    LocalServer server(served.path());
    ASSERT_GT(server.port, 0);
    for (const Case& c : cases) {
        QTemporaryDir work;
        ASSERT_TRUE(work.isValid());
        QFile::remove(served.filePath("song.flv"));
        ASSERT_TRUE(dj::MakeDownloadedFile(served.filePath("song.flv"), 60));
        ASSERT_TRUE(dj::MakeDownloadedFile(work.filePath("short.flv"), 3));

        TMultiDownloader queue;
        queue.SetMaxTasks(1);
        TCurrentInfo current;
        TDownloadJob job(nullptr, &queue, &current);
        QStringList tagged;
        job.OnTagsWritten = [&](TObject*, const String& name) { tagged << name; };
        queue.OnFinishedEvent = [&](TObject* s, int i, const String& f, const String& r, Int64 n) {
            job.qvDownloaderFinishedEvent(s, i, f, r, n);
        };
        const QString music = work.filePath("music");
        QDir().mkpath(music);
        const QString mp3 = music + "/Song.mp3";
        ASSERT_TRUE(queue.Append(server.Url("song.flv"), work.filePath("song.mtd"), false, KDirect, ""));
        TDownloadItem* item = queue.DownloadList()->GetItem(0);
        TUrlInfo info;
        info.Title = "Song";
        info.Artist = "Artist";
        info.Album = "Album";
        info.SavePath = mp3;
        info.ConvertType = "mp3";
        info.TempPath = item->FileName();
        info.Bitrate = 128;
        SetTaskValues(info, item->Comment());
        queue.Resume();

        // The first file converts while a temporary MP3 of ours holds data.
        auto converting = [&] {
            for (const QFileInfo& fi : QDir(music).entryInfoList(QDir::Files | QDir::Hidden))
                if (owntemp::IsOwnName(fi.fileName()) && fi.size() > 0)
                    return true;
            return false;
        };
        ASSERT_TRUE(WaitUntil(converting, 60000)) << c.Name << ": the first file was never seen converting";
        if (c.Again) {
            ASSERT_TRUE(QFile::remove(served.filePath("song.flv")));
            ASSERT_TRUE(QFile::rename(work.filePath("short.flv"), served.filePath("song.flv")));
            item->ReDownload();
            queue.Resume();
            ASSERT_TRUE(WaitUntil([&] { return item->DownloadState() == KFinished || item->DownloadState() == KFailed; }, 60000));
            ASSERT_TRUE(WaitUntil([&] { return !tagged.isEmpty(); }, 10000));
            EXPECT_EQ(item->DownloadState(), KFinished);
            EXPECT_NEAR(dj::ProbeFormat(mp3).value("duration").toString().toDouble(), 3.0, 0.15)
                << "the MP3 is not the new download's";
            EXPECT_EQ(dj::MutagenTags(mp3).value("title").toString(), "Song");
        } else {
            queue.DownloadList()->RemoveByIndex(0);
            queue.Resume();
            // No conversion of ours writes any more: its temporary file is gone, not renamed.
            ASSERT_TRUE(WaitUntil([&] { return !converting(); }, 60000));
        }
        RunEventsFor(600);  // a report of the stopped conversion would come by now
        EXPECT_EQ(tagged, c.Again ? QStringList{mp3} : QStringList{}) << c.Name;
        EXPECT_EQ(QDir(music).entryList(QDir::Files | QDir::Hidden), c.Left) << c.Name;
    }
}


// A file that takes the song's name after the task was queued (copied into the folder while the
// song downloads, or made before a task continued after a restart finishes) is never replaced:
// the song takes the next free name by the "(n)" rule, skipping a name another task holds, and the
// task's "SavePath", its look-up and the saved list file follow the name written.
TEST(QueueVerdictTest, AFileThatTakesTheSongsNameMeanwhileStaysAndTheSongTakesTheNextName)
{
    struct Case {
        const char* Name;
        bool Restored;           // the task comes back from the list file of an earlier run
        QStringList Taken;       // files that appear in the music folder meanwhile
        QString OtherTaskPath;   // a second task's "SavePath" ("" for none)
        QString Written;         // the song's name in the end
    };
    const Case cases[] = {
        {"a file copied in while the song downloads", false, {"Song.mp3"}, "", "(1)Song.mp3"},
        {"two names taken while it downloads", false, {"Song.mp3", "(1)Song.mp3"}, "", "(2)Song.mp3"},
        {"a name another task holds is skipped", false, {"Song.mp3"}, "(1)Song.mp3", "(2)Song.mp3"},
        {"a file made before a continued task finishes", true, {"Song.mp3"}, "", "(1)Song.mp3"},
        {"nothing in the way", false, {}, "", "Song.mp3"},
    };
    dj::Home();
    TFreeTorvelThread::DelayMs = 200;
    QTemporaryDir served;
    ASSERT_TRUE(served.isValid());
    ASSERT_TRUE(dj::MakeDownloadedFile(served.filePath("song.flv"), 2));
    LocalServer server(served.path());
    ASSERT_GT(server.port, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir work;
        ASSERT_TRUE(work.isValid());
        const QString music = work.filePath("music"), listFile = work.filePath("downloadlist.sav");
        QDir().mkpath(music);
        auto userBytes = [](const QString& name) { return QByteArray("the user's own file ") + name.toUtf8(); };
        auto putTakenFiles = [&] {
            for (const QString& name : c.Taken) {
                QFile f(music + '/' + name);
                ASSERT_TRUE(f.open(QIODevice::NewOnly)) << name.toStdString();
                f.write(userBytes(name));
            }
        };
        auto appendTask = [&](TMultiDownloader& q, const QString& file, const QString& savePath) {
            ASSERT_TRUE(q.Append(server.Url(file), work.filePath(QFileInfo(savePath).fileName() + ".mtd"), false,
                                 KDirect, ""));
            TUrlInfo info;
            info.Title = "Song";
            info.Artist = "Artist";
            info.Album = "Album";
            info.SavePath = savePath;
            info.ConvertType = "mp3";
            info.TempPath = q.DownloadList()->GetItem(q.DownloadList()->ItemCount() - 1)->FileName();
            info.Bitrate = 128;
            SetTaskValues(info, q.DownloadList()->GetItem(q.DownloadList()->ItemCount() - 1)->Comment());
        };
        if (c.Restored) {
            // The earlier run queued the task and ended before it finished.
            TMultiDownloader earlier;
            appendTask(earlier, "song.flv", music + "/Song.mp3");
            earlier.DownloadList()->SaveToFile(listFile);
            putTakenFiles();
        }

        TMultiDownloader queue;
        queue.SetMaxTasks(1);
        TCurrentInfo current;
        TDownloadJob job(nullptr, &queue, &current);
        QStringList tagged;
        job.OnTagsWritten = [&](TObject*, const String& name) { tagged << name; };
        queue.OnFinishedEvent = [&](TObject* s, int i, const String& f, const String& r, Int64 n) {
            job.qvDownloaderFinishedEvent(s, i, f, r, n);
        };
        bool put = c.Restored;
        queue.OnStateChanged = [&](TObject*, int i, EDownloadState st) {
            if (i == 0 && !put && (st == KBeforeConnecting || st == KDownloading)) {
                put = true;
                putTakenFiles();
            }
        };
        if (c.Restored)
            queue.DownloadList()->LoadFromFile(listFile);
        else
            appendTask(queue, "song.flv", music + "/Song.mp3");
        if (!c.OtherTaskPath.isEmpty())
            appendTask(queue, "missing.flv", music + '/' + c.OtherTaskPath);
        queue.SetListFileName(listFile);
        queue.Resume();
        TDownloadItem* item = queue.DownloadList()->GetItem(0);
        ASSERT_TRUE(WaitUntil([&] { return item->DownloadState() == KFinished || item->DownloadState() == KFailed; }, 60000));
        EXPECT_EQ(item->DownloadState(), KFinished) << item->FailReason().toStdString();
        EXPECT_TRUE(put);

        const QString written = music + '/' + c.Written;
        for (const QString& name : c.Taken) {
            QFile f(music + '/' + name);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
            EXPECT_EQ(f.readAll(), userBytes(name)) << name.toStdString() << ": the user's file was replaced";
        }
        EXPECT_EQ(dj::ProbeFormat(written).value("format_name").toString(), "mp3");
        EXPECT_EQ(dj::MutagenTags(written).value("title").toString(), "Song");
        QStringList inFolder = c.Taken;
        inFolder << c.Written;
        inFolder.sort();
        EXPECT_EQ(QDir(music).entryList(QDir::Files | QDir::Hidden, QDir::Name), inFolder);
        EXPECT_EQ(item->Comment()->Values("SavePath"), written);
        EXPECT_EQ(job.GetIdxBySavePath(written), 0);
        ASSERT_TRUE(WaitUntil([&] { return tagged.size() == 1; }, 10000));
        EXPECT_EQ(tagged, QStringList{written});
        ASSERT_TRUE(WaitUntil([&] { return !queue.ListSavePending(); }, 30000));
        queue.SaveListNow();
        TMultiDownloader next;
        next.DownloadList()->LoadFromFile(listFile);
        ASSERT_GE(next.DownloadList()->ItemCount(), 1);
        EXPECT_EQ(next.DownloadList()->GetItem(0)->Comment()->Values("SavePath"), written) << "the saved list";
        EXPECT_EQ(next.DownloadList()->GetItem(0)->DownloadState(), KFinished) << "the saved list";
    }
}

// A music folder the MP3 cannot be written to fails the task with what is wrong with the folder
// (not "conversion failed"); the task stays in the list, and once the folder is mended Download
// again finishes it. The task's values come as a service gives them: a title with a NUL and
// other control characters, which reach neither tag.
TEST(QueueVerdictTest, AnUnwritableMusicFolderSaysWhatIsWrongAndDownloadAgainWorksOnceMended)
{
    dj::Home();
    TFreeTorvelThread::DelayMs = 200;
    QTemporaryDir served, work;
    ASSERT_TRUE(served.isValid() && work.isValid());
    ASSERT_TRUE(dj::MakeDownloadedFile(served.filePath("song.flv"), 10));
    LocalServer server(served.path());
    ASSERT_GT(server.port, 0);

    struct Case {
        const char* Name;
        bool ReadOnly;
        const char* Size;     // of the music folder's disk
        const char* Reason;   // what Status says after "Failed: "
    };
    const Case cases[] = {
        {"read-only folder", true, "1m", "is read-only"},
        {"full disk", false, "64k", "no space left on the disk of the folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString music = work.filePath(QString::fromLatin1(c.Name).replace(u' ', u'-'));
        ASSERT_TRUE(QDir().mkpath(music));
        ScopedTmpfs mount(music, c.ReadOnly, c.Size);
        if (!mount.Mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here (errno " << mount.Error() << "): needs root";

        TMultiDownloader queue;
        queue.SetMaxTasks(1);
        TCurrentInfo current;
        TDownloadJob job(nullptr, &queue, &current);
        testsupport::ScopedValue box(DownloadMessageBox(), [](const String&, int, TDownloadMessageKind, const QStringList&) {});
        queue.OnFinishedEvent = [&](TObject* s, int i, const String& f, const String& r, Int64 n) {
            job.qvDownloaderFinishedEvent(s, i, f, r, n);
        };
        const QString temp = work.filePath(QString::fromLatin1(c.Name) + ".mtd");
        ASSERT_TRUE(queue.Append(server.Url("song.flv"), temp, false, KDirect, ""));
        TUrlInfo info;
        info.Title = QString::fromUtf8("Nul\0Song\x01\tTwo", 16);
        info.Artist = "Artist";
        info.Album = "Album";
        info.SavePath = music + "/song.mp3";
        info.ConvertType = "mp3";
        info.TempPath = temp;
        info.Bitrate = 128;
        TDownloadItem* item = queue.DownloadList()->GetItem(0);
        SetTaskValues(info, item->Comment());
        queue.Resume();
        auto ended = [&] { return (item->DownloadState() == KFinished || item->DownloadState() == KFailed) && !item->Busy(); };
        ASSERT_TRUE(WaitUntil(ended, 60000));
        EXPECT_EQ(item->DownloadState(), KFailed);
        EXPECT_TRUE(item->FailReason().contains(QLatin1String(c.Reason))) << item->FailReason().toStdString();
        EXPECT_TRUE(item->FailReason().contains(music)) << item->FailReason().toStdString();
        EXPECT_EQ(queue.DownloadList()->ItemCount(), 1);
        EXPECT_TRUE(QDir(music).entryList(QDir::Files | QDir::Hidden).isEmpty());

        ASSERT_TRUE(mount.Mend());
        item->ReDownload();
        queue.Resume();
        ASSERT_TRUE(WaitUntil([&] { return item->DownloadState() == KFailed || (item->DownloadState() == KFinished && QFileInfo::exists(info.SavePath)); }, 60000));
        ASSERT_EQ(item->DownloadState(), KFinished) << item->FailReason().toStdString();
        ASSERT_TRUE(WaitUntil([&] { return dj::MutagenTags(info.SavePath).value("title").toString() == "NulSong Two"; }, 10000))
            << dj::MutagenTags(info.SavePath).value("title").toString().toStdString();
        EXPECT_EQ(dj::MutagenTags(info.SavePath).value("v1title").toString(), "NulSong Two");
    }
}
} // namespace
