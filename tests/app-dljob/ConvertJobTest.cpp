// The conversion and tagging job: the output record, the conversion of a delivered file into the
// chosen MP3 (judged by ffprobe), the tags (judged by python3-mutagen), and the verdict a failed
// conversion or an empty file gives the task.
#include "DlJobSupport.h"

#include "app/core/uMainDownload.h"
#include "downloads/ID3v1.h"
#include "downloads/ID3v2.h"
#include "downloads/MultiDownloader.h"
#include "downloads/OwnTempFiles.h"
#include "downloads/private/TagFile.h"
#include "framework/core/CLSettings.h"
#include "platform/rtl/Strings.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(MakeOutputOptionsTest, RecordOfTheTask)
{
    struct Case {
        const char* Name;
        QString Type;
        int Long, Bitrate;
        Int64 TimeLength;
        int AudioBitrate;
        QString Codec;
    };
    const Case cases[] = {
        {"listed length", "mp3", 215, 192, 215000000, 192000, "libmp3lame"},
        {"an hour, no 32-bit wrap", "mp3", 3600, 128, Int64(3600) * 1000000, 128000, "libmp3lame"},
        {"no length", "mp3", 0, 128, 0, 128000, "libmp3lame"},
        {"aac is FFmpeg's own encoder", "aac", 10, 64, 10000000, 64000, "aac"},
        {"other types keep the format's codec", "ogg", 10, 64, 10000000, 64000, ""},
    };
    for (const Case& c : cases) {
        const TOutputOptions o = MakeOutputOptions("/x/out." + c.Type, c.Type, c.Long, c.Bitrate);
        EXPECT_EQ(o.FileName, "/x/out." + c.Type) << c.Name;
        EXPECT_EQ(o.FileExt, "." + c.Type) << c.Name;
        EXPECT_TRUE(o.DisableVideo) << c.Name;
        EXPECT_EQ(o.AudioChannels, 2) << c.Name;
        EXPECT_EQ(o.AudioSampleRate, 44100) << c.Name;
        EXPECT_EQ(o.TimeStart, 0) << c.Name;
        EXPECT_EQ(o.TimeLength, c.TimeLength) << c.Name;
        EXPECT_EQ(o.AudioCodec, c.Codec) << c.Name;
        EXPECT_EQ(o.VideoBitrate, 200000) << c.Name;
        EXPECT_EQ(o.AudioBitrate, c.AudioBitrate) << c.Name;
    }
}

class ConvertJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dj::Home();
        ASSERT_TRUE(dir.isValid());
        TFreeTorvelThread::DelayMs = 200;
        queue.SetMaxTasks(0);  // the tasks stay queued; the test raises their finished events itself
        job = std::make_unique<TDownloadJob>(nullptr, &queue, &current);
        job->OnTagsWritten = [this](TObject*, const String& name) { tagged << name; };
        DownloadMessageBox() = [this](const String& name, int, TDownloadMessageKind, const QStringList&) {
            messages << name;
        };
    }
    void TearDown() override { DownloadMessageBox() = nullptr; }

    // A queued task with its value list; "Bitrate" left out when aBitrate is 0.
    TDownloadItem* queueTask(const QString& id, const QString& savePath, int aLong, int aBitrate,
                             const QString& title, const QString& artist, const QString& album)
    {
        const QString temp = dir.filePath(id + ".mtd");
        EXPECT_TRUE(queue.Append("http://127.0.0.1:1/v=" + id, temp, true, KYouTube, ""));
        TDownloadItem* item = queue.DownloadList()->GetItem(queue.DownloadList()->ItemCount() - 1);
        TUrlInfo info;
        info.Action = UA_DOWNLOAD;
        info.Id = id;
        info.Title = title;
        info.Artist = artist;
        info.Album = album;
        info.Long = aLong;
        info.SavePath = savePath;
        info.ConvertType = "mp3";
        info.TempPath = temp;
        info.Bitrate = aBitrate;
        SetTaskValues(info, item->Comment());
        if (aBitrate == 0)
            item->Comment()->Delete(item->Comment()->IndexOfName("Bitrate"));
        return item;
    }
    void finish(TDownloadItem* item, const QString& file)
    {
        const int index = queue.DownloadList()->IndexOf(item);
        job->qvDownloaderFinishedEvent(queue.DownloadList(), index, file, String(), QFileInfo(file).size());
    }
    // A conversion of ours is writing into aFolder: a file under our temporary name holds data.
    static bool partWithData(const QString& aFolder, qint64 aAtLeast)
    {
        for (const QFileInfo& fi : QDir(aFolder).entryInfoList(QDir::Files | QDir::Hidden))
            if (owntemp::IsOwnName(fi.fileName()) && fi.size() >= aAtLeast)
                return true;
        return false;
    }
    // The conversion runs beside the main thread: the task's verdict follows the finished event.
    static bool verdict(TDownloadItem* item) { return WaitUntil([item] { return !item->AwaitsResult(); }, 60000); }

    QTemporaryDir dir;
    TMultiDownloader queue;
    TCurrentInfo current;
    std::unique_ptr<TDownloadJob> job;
    QStringList tagged;
    QStringList messages;
};

TEST_F(ConvertJobTest, DownloadsInARowBecomeTaggedMp3sOfTheirLength)
{
    struct Case {
        const char* Name;
        int Long, Bitrate;
        double Seconds;
        int Kbps;
        QString Title, Artist, Album;
    };
    const Case cases[] = {
        {"cut at the listed length", 4, 192, 4.0, 192, "First Song", "Artist A", "Album A"},
        {"no length keeps it all", 0, 192, 5.0, 192, "Second", "B", "Album B"},
        {"no bitrate is 128", 0, 0, 5.0, 128, QString::fromUtf8("\u4e2d\u6587\u6b4c"), "C & D", "Album C"},
    };
    QList<TDownloadItem*> items;
    QStringList outputs;
    // All delivered first, then converted one after the other like tasks that finish in a row:
    // each tag write has to find its own task by its output path.
    for (const Case& c : cases) {
        const QString id = QString::number(items.size());
        const QString source = dir.filePath(id + ".mtd");
        ASSERT_TRUE(dj::MakeDownloadedFile(source, 5)) << c.Name;
        const QString out = dir.filePath(c.Title + ".mp3");
        outputs << out;
        items << queueTask(id, out, c.Long, c.Bitrate, c.Title, c.Artist, c.Album);
    }
    for (int i = 0; i < items.size(); ++i)
        finish(items.at(i), dir.filePath(QString::number(i) + ".mtd"));
    for (TDownloadItem* item : items) {
        ASSERT_TRUE(verdict(item));
        EXPECT_FALSE(item->ResultRejected());
    }
    ASSERT_TRUE(WaitUntil([&] { return tagged.size() == 3; }));
    EXPECT_EQ(tagged, outputs);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(",").toStdString();

    for (int i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        const QString out = outputs.at(i);
        const QJsonObject format = dj::ProbeFormat(out);
        EXPECT_EQ(format.value("format_name").toString(), "mp3") << c.Name;
        EXPECT_NEAR(format.value("duration").toString().toDouble(), c.Seconds, 0.15) << c.Name;
        const QJsonObject tags = dj::MutagenTags(out);
        ASSERT_FALSE(tags.isEmpty()) << c.Name;
        EXPECT_NEAR(tags.value("bitrate").toInt() / 1000.0, c.Kbps, 2) << c.Name;
        EXPECT_EQ(tags.value("id3count").toInt(), 1) << c.Name;
        EXPECT_EQ(tags.value("v2").toArray(), (QJsonArray{2, 3})) << c.Name;
        EXPECT_EQ(tags.value("title").toString(), c.Title) << c.Name;
        EXPECT_EQ(tags.value("artist").toString(), c.Artist) << c.Name;
        EXPECT_EQ(tags.value("album").toString(), c.Album) << c.Name;
        EXPECT_TRUE(tags.value("v1").toBool()) << c.Name;
        EXPECT_EQ(tags.value("v1artist").toString(), c.Artist) << c.Name;
        EXPECT_EQ(tags.value("v1album").toString(), c.Album) << c.Name;
        EXPECT_EQ(tags.value("v1title").toString().length(), c.Title.length()) << c.Name;
    }
}

TEST_F(ConvertJobTest, UnusableFilesFailTheTaskAndLeaveNoMp3)
{
    struct Case {
        const char* Name;
        QByteArray Content;  // the delivered file
        bool ReportEmpty;    // the queue reports ResultLength 0
    };
    const Case cases[] = {
        {"not media", QByteArray(4096, 'z'), false},
        {"truncated header", QByteArray("FLV\x01\x05\0\0\0\x09", 9), false},
        {"empty result", QByteArray(), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString id = "bad" + QString::number(n++);
        const QString source = dir.filePath(id + ".mtd");
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.Content);
        f.close();
        const QString out = dir.filePath(id + ".mp3");
        TDownloadItem* item = queueTask(id, out, 0, 128, "T", "A", "B");
        const int index = queue.DownloadList()->IndexOf(item);
        job->qvDownloaderFinishedEvent(queue.DownloadList(), index, source, String(), c.ReportEmpty ? 0 : c.Content.size());
        ASSERT_TRUE(verdict(item)) << c.Name;
        EXPECT_TRUE(item->ResultRejected()) << c.Name;
        EXPECT_FALSE(QFileInfo::exists(out)) << c.Name;
    }
    RunEventsFor(600);
    EXPECT_TRUE(tagged.isEmpty()) << "no clean-up thread, no tags";
}

TEST_F(ConvertJobTest, TagsNeedTheirTaskAndTheirFile)
{
    // No task has this output path: nothing is written.
    const QString source = dir.filePath("free.mp3");
    ASSERT_TRUE(dj::MakeMedia({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libmp3lame", "-id3v2_version", "0", source}));
    const QByteArray before = [&] {
        QFile f(source);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    job->ConvertFinished(source);
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // A task whose file is gone: nothing is created.
    const QString gone = dir.filePath("gone.mp3");
    queueTask("g", gone, 0, 128, "T", "A", "B");
    job->ConvertFinished(gone);
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_FALSE(WriteMp3Tags(gone, "T", "A", "B"));
}

// The MP3 takes its own name only when it is converted and tagged: the moment the task has its
// verdict it is there whole, with both tags, and nothing else of ours is left beside it.
TEST_F(ConvertJobTest, TheMp3AppearsOnlyConvertedAndTagged)
{
    const QString music = dir.filePath("music");
    QDir().mkpath(music);
    const QString source = dir.filePath("t.mtd");
    ASSERT_TRUE(dj::MakeDownloadedFile(source, 2));
    const QString out = music + "/Whole Song.mp3";
    TDownloadItem* item = queueTask("t", out, 0, 128, "Whole Song", "Band", "Album");
    finish(item, source);
    ASSERT_TRUE(verdict(item));
    EXPECT_FALSE(item->ResultRejected());
    EXPECT_EQ(item->DownloadState(), KFinished);
    // No waiting after the verdict: the tags are part of making the file, not something that
    // follows it.
    TID3v2 v2;
    ASSERT_TRUE(v2.ReadFromFile(out));
    EXPECT_EQ(v2.VersionID(), 3);
    EXPECT_EQ(v2.Title(), "Whole Song");
    EXPECT_EQ(v2.Artist(), "Band");
    TID3v1 v1;
    ASSERT_TRUE(v1.ReadFromFile(out));
    EXPECT_TRUE(v1.Exists());
    EXPECT_EQ(v1.Title(), "Whole Song");
    EXPECT_EQ(QDir(music).entryList(QDir::Files | QDir::Hidden), QStringList{"Whole Song.mp3"});
    ASSERT_TRUE(WaitUntil([&] { return tagged.size() == 1; }));
    EXPECT_EQ(tagged, QStringList{out});

    // A conversion that fails leaves nothing in the folder, not even a temporary file. (The file
    // starts as an FLV does, so it gets as far as the conversion.)
    const QString bad = dir.filePath("bad.mtd");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("FLV\x01\x05\0\0\0\x09", 9) + QByteArray(4096, 'z'));
    f.close();
    TDownloadItem* failing = queueTask("bad", music + "/Bad.mp3", 0, 128, "Bad", "A", "B");
    finish(failing, bad);
    ASSERT_TRUE(verdict(failing));
    EXPECT_TRUE(failing->ResultRejected());
    EXPECT_EQ(failing->DownloadState(), KFailed);
    EXPECT_EQ(QDir(music).entryList(QDir::Files | QDir::Hidden), QStringList{"Whole Song.mp3"});
}

// The conversion runs beside the main thread, which keeps handling its events: a timer on it
// fires while a download converts. The reports still come to the main thread and in their order:
// the task's end, the run's end, both before the routine returns with the MP3 written; then the
// clean-up thread's report with the output name.
TEST_F(ConvertJobTest, TheMainThreadAnswersWhileADownloadConverts)
{
    const QString source = dir.filePath("long.mtd");
    ASSERT_TRUE(dj::MakeDownloadedFile(source, 60));
    const QString out = dir.filePath("long.mp3");
    QStringList reports;
    bool elsewhere = false;
    auto note = [&](const QString& what) {
        reports << what;
        elsewhere = elsewhere || !TThread::IsMainThread();
    };
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (reports.isEmpty())
            ++ticks;  // before the task's end report: the conversion was running
    });
    timer.start(1);
    const bool written = StartConversion(source, out, "mp3", 128, 0, [&](TObject* sender, const TTerminateInfo& info) {
        note(QString("end %1 %2").arg(info.TaskIndex).arg(info.Finished ? "finished" : "not finished"));
        if (info.TaskIndex >= 0 && info.Finished)
            (new TFreeTorvelThread(sender, info.TaskIndex, [&](const String& name) { note("freed " + name); }))->Start();
    });
    note("returned");
    timer.stop();
    EXPECT_TRUE(written);
    EXPECT_GT(ticks, 0) << "the main thread handled no event while the download converted";
    ASSERT_TRUE(WaitUntil([&] { return reports.size() == 4; }));
    EXPECT_EQ(reports, (QStringList{"end 0 finished", "end -1 finished", "returned", "freed " + out}));
    EXPECT_FALSE(elsewhere) << "a report came on another thread";
    EXPECT_NEAR(dj::ProbeFormat(out).value("duration").toString().toDouble(), 60.0, 0.15);
}

// The clean-up thread may come while the encoder's worker still closes the run (the task's report
// comes first; on a busy machine the worker may not have ended the run yet): it waits for the run's
// end, then reads the output name back, frees the encoder and reports.
TEST_F(ConvertJobTest, TheCleanUpThreadWaitsForTheRunsEnd)
{
    TFreeTorvelThread::DelayMs = 0;
    const QString source = dir.filePath("closing.mtd");
    ASSERT_TRUE(dj::MakeDownloadedFile(source, 30));
    const QString out = dir.filePath("closing.mp3");
    auto* encoder = new TFFEncoder(nullptr);
    ASSERT_TRUE(encoder->AVLibLoaded() || encoder->LoadAVLib(QCoreApplication::applicationDirPath()));
    encoder->Decoder()->LoadFile(source, String());
    TInputOptions io;
    InitInputOptions(io);
    io.FileName = encoder->Decoder()->FileName();
    io.ForceFormat = encoder->Decoder()->ForceFormat();
    const int task = encoder->AddTask(source, &io);
    ASSERT_GE(task, 0);
    TOutputOptions oo = MakeOutputOptions(out, "mp3", 0, 128);
    ASSERT_TRUE(encoder->SetOutputFile(task, out, &oo));
    bool ended = false;
    encoder->OnTerminate = [&](TObject*, const TTerminateInfo& info) {
        if (info.TaskIndex < 0)
            ended = true;
    };
    encoder->Start(1);
    // Handed over while the run is still going: the widest form of that window.
    QString reported;
    bool endedFirst = false;
    (new TFreeTorvelThread(encoder, task, [&](const String& name) {
        reported = name;
        endedFirst = ended;
    }))->Start();
    ASSERT_TRUE(WaitUntil([&] { return !reported.isEmpty(); }, 60000)) << "the clean-up thread never reported";
    EXPECT_EQ(reported, out);
    EXPECT_TRUE(endedFirst) << "the encoder was freed before its run ended";
    EXPECT_NEAR(dj::ProbeFormat(out).value("duration").toString().toDouble(), 30.0, 0.15);
}

// A download that finishes while another converts waits for its turn: its finished event returns
// at once, and the first conversion ends whole (converted, tagged, named) before the second
// begins. Each clean-up report finds its MP3 in place, with its tags.
TEST_F(ConvertJobTest, ADownloadThatFinishesDuringAConversionWaitsItsTurn)
{
    const QString music = dir.filePath("turns");
    QDir().mkpath(music);
    const QString longSource = dir.filePath("first.mtd"), shortSource = dir.filePath("second.mtd");
    ASSERT_TRUE(dj::MakeDownloadedFile(longSource, 60));
    ASSERT_TRUE(dj::MakeDownloadedFile(shortSource, 2));
    const QString first = music + "/First.mp3", second = music + "/Second.mp3";
    TDownloadItem* a = queueTask("first", first, 0, 128, "First", "A", "X");
    TDownloadItem* b = queueTask("second", second, 0, 128, "Second", "B", "Y");
    QStringList named;   // the MP3s in the order they took their names
    QStringList whole;   // what each clean-up report found under its name
    job->OnTagsWritten = [&](TObject*, const String& name) {
        TID3v2 v2;
        whole << name + (v2.ReadFromFile(name) ? " " + v2.Title() : QString(" missing"));
    };
    bool secondFinished = false, secondReturnedAtOnce = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (const QString& f : {first, second})
            if (QFileInfo::exists(f) && !named.contains(f))
                named << f;
        // The first one converts: the second download finishes meanwhile.
        if (!secondFinished && named.isEmpty() && partWithData(music, 1)) {
            secondFinished = true;
            finish(b, shortSource);
            secondReturnedAtOnce = !QFileInfo::exists(first) && !QFileInfo::exists(second);
        }
    });
    poll.start(2);
    finish(a, longSource);
    ASSERT_TRUE(WaitUntil([&] { return whole.size() == 2 && named.size() == 2; }, 60000));
    poll.stop();
    ASSERT_TRUE(secondFinished) << "the first conversion was never seen writing";
    EXPECT_TRUE(secondReturnedAtOnce) << "the second download converted inside the finished event";
    EXPECT_EQ(named, (QStringList{first, second}));
    EXPECT_EQ(whole, (QStringList{first + " First", second + " Second"}));
    EXPECT_FALSE(a->ResultRejected());
    EXPECT_FALSE(b->ResultRejected());
    EXPECT_NEAR(dj::ProbeFormat(first).value("duration").toString().toDouble(), 60.0, 0.15);
    EXPECT_NEAR(dj::ProbeFormat(second).value("duration").toString().toDouble(), 2.0, 0.15);
    EXPECT_EQ(QDir(music).entryList(QDir::Files | QDir::Hidden), (QStringList{"First.mp3", "Second.mp3"}));
}

// The program ends while a download converts: its main loop returns (a quit from the tray, the
// window's close, SIGTERM) and the window takes the job with it. The end does not wait for the
// conversion, which stops; no MP3 and no temporary file of ours stays, no report follows, and the
// task is not finished for the list that is saved.
TEST_F(ConvertJobTest, TheProgramsEndStopsAConversion)
{
    const QString music = dir.filePath("ending");
    QDir().mkpath(music);
    const QString source = dir.filePath("mix.mtd");
    ASSERT_TRUE(dj::MakeDownloadedFile(source, 90));
    const QString out = music + "/Mix.mp3";
    TDownloadItem* item = queueTask("mix", out, 0, 128, "Mix", "DJ", "Set");
    QEventLoop mainLoop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Some seconds of the mix are written: the quit comes in the middle of the conversion.
        if (partWithData(music, 32 * 1024))
            mainLoop.quit();
    });
    poll.start(2);
    QTimer::singleShot(0, [&] { finish(item, source); });
    QTimer::singleShot(120000, &mainLoop, &QEventLoop::quit);
    mainLoop.exec();
    poll.stop();
    const bool wholeBeforeTheEnd = QFileInfo::exists(out);
    job.reset();
    EXPECT_FALSE(wholeBeforeTheEnd) << "the end waited for the whole conversion";
    EXPECT_TRUE(QDir(music).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_NE(item->DownloadState(), KFinished);
    EXPECT_FALSE(item->ResultRejected());
    RunEventsFor(400);
    EXPECT_TRUE(tagged.isEmpty());
    EXPECT_TRUE(QDir(music).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "written after the end";
}

// Rewriting the tags of an MP3 changes ID3v1 and ID3v2 in one replacement: when that replacement
// fails the file keeps both old tags, byte for byte, and no temporary file stays behind.
TEST_F(ConvertJobTest, ATagRewriteIsOneReplacement)
{
    const QString music = dir.filePath("tags");
    QDir().mkpath(music);
    const QString mp3 = music + "/song.mp3";
    ASSERT_TRUE(dj::MakeMedia({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libmp3lame", "-id3v2_version", "0", mp3}));
    WriteMp3Tags(mp3, "Old", "Old Band", "Old Album");
    {
        TID3v1 v1;
        TID3v2 v2;
        ASSERT_TRUE(v1.ReadFromFile(mp3) && v2.ReadFromFile(mp3));
        ASSERT_EQ(v1.Title(), "Old");
        ASSERT_EQ(v2.Title(), "Old");
    }
    auto bytes = [&] {
        QFile f(mp3);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    const QByteArray before = bytes();

    static int renames = 0;
    renames = 0;
    tagfile::SetRenameFunc([](const char*, const char*) {
        ++renames;
        errno = EIO;
        return -1;
    });
    EXPECT_FALSE(WriteMp3Tags(mp3, "New", "New Band", "New Album"));
    tagfile::SetRenameFunc(nullptr);
    EXPECT_EQ(renames, 1);
    EXPECT_TRUE(bytes() == before) << "a failed rewrite changed the file";
    EXPECT_EQ(QDir(music).entryList(QDir::Files | QDir::Hidden), QStringList{"song.mp3"});

    renames = 0;
    tagfile::SetRenameFunc([](const char* from, const char* to) {
        ++renames;
        return ::rename(from, to);
    });
    EXPECT_TRUE(WriteMp3Tags(mp3, "New", "New Band", "New Album"));
    tagfile::SetRenameFunc(nullptr);
    EXPECT_EQ(renames, 1) << "both tags in one replacement";
    TID3v1 v1;
    TID3v2 v2;
    ASSERT_TRUE(v1.ReadFromFile(mp3));
    ASSERT_TRUE(v2.ReadFromFile(mp3));
    EXPECT_EQ(v1.Title(), "New");
    EXPECT_EQ(v1.Artist(), "New Band");
    EXPECT_EQ(v2.Title(), "New");
    EXPECT_EQ(v2.Album(), "New Album");
    EXPECT_EQ(QDir(music).entryList(QDir::Files | QDir::Hidden), QStringList{"song.mp3"});
    EXPECT_EQ(bytes().size(), before.size()) << "one tag each (texts of the same lengths), the old ones replaced";
}

// The move of a finished MP3 to its name refuses a taken name on each road a file system leaves:
// the refusing rename, a hard link where that rename is missing, and an exclusively made stand-in
// where hard links are missing too. The taken file stays byte for byte; a free name gets the file.
TEST(OwnTempFilesTest, TheMoveToTheSongsNameNeverReplacesAFile)
{
    struct Case {
        const char* Name;
        owntemp::MoveCall Rename;  // nullptr: the real call
        owntemp::MoveCall Link;
    };
    static const auto noRefusingRename = [](const char*, const char*) {
        errno = EINVAL;
        return -1;
    };
    static const auto noHardLinks = [](const char*, const char*) {
        errno = EPERM;
        return -1;
    };
    const Case cases[] = {
        {"refusing rename", nullptr, nullptr},
        {"hard link", noRefusingRename, nullptr},
        {"exclusive stand-in", noRefusingRename, noHardLinks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        auto write = [](const QString& path, const QByteArray& data) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(data);
        };
        auto read = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
        };
        const QString part = dir.filePath(".part"), taken = dir.filePath("taken.mp3"), free = dir.filePath("free.mp3");
        write(part, "the song");
        write(taken, "the user's file");
        owntemp::SetMoveCalls(c.Rename, c.Link);
        errno = 0;
        const bool movedOverTaken = owntemp::MoveNoReplace(part, taken);
        const int error = errno;
        const bool movedToFree = owntemp::MoveNoReplace(part, free);
        owntemp::SetMoveCalls(nullptr, nullptr);
        EXPECT_FALSE(movedOverTaken);
        EXPECT_EQ(error, EEXIST);
        EXPECT_EQ(read(taken), QByteArray("the user's file"));
        EXPECT_TRUE(movedToFree);
        EXPECT_EQ(read(free), QByteArray("the song"));
        EXPECT_FALSE(QFileInfo::exists(part));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), QStringList({"free.mp3", "taken.mp3"}));
    }
}

// What a killed run left beside the MP3s goes at the next start: our own temporary names in the
// folders of the list's tasks and of the save location, nothing else.
TEST_F(ConvertJobTest, LeftoverTemporariesGoAtTheNextStart)
{
    const QString a = dir.filePath("a"), b = dir.filePath("b"), c = dir.filePath("c"), elsewhere = dir.filePath("e");
    for (const QString& d : {a, b, c, elsewhere})
        QDir().mkpath(d);
    auto touch = [](const QString& path) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("x");
    };
    const QStringList ours = {".quillory-convert'Ab12Cd.mp3", ".quillory-tags'Zz9900", ".quillory-convert'000000.aac", ".quillory-list'q1W2e3"};
    // The names with "-" where ours have the apostrophe are songs' names too (a title can be
    // anything the cleaning leaves, and earlier versions let a name start with a dot); so are the
    // "<name>.mp3~XXXXXX" of the tag rewrites of earlier versions: a user's backups are named so.
    const QStringList notOurs = {"quillory-convert'Ab12Cd.mp3", ".quillory-convert'Ab1.mp3", ".quillory-tags'Zz99001",
                                 ".quillory-other'Ab12Cd", "song.mp3~", "song.mp3~abc", "song.txt~a1B2c3",
                                 "song.mp3~a1B2c3", "Old Song.MP3~XyZ789", "My Song.mp3~backup", "Mixtape.MP3~v2copy",
                                 "song.mp3", ".hidden", "notes.txt", ".quillory-convert-Ab12Cd.mp3",
                                 ".quillory-tags-Zz9900", ".quillory-list-q1W2e3", ".quillory-list-q1W2e3.mp3"};
    for (const QString& name : ours)
        EXPECT_TRUE(owntemp::IsOwnName(name)) << name.toStdString();
    for (const QString& name : notOurs)
        EXPECT_FALSE(owntemp::IsOwnName(name)) << name.toStdString();
    for (const QString& d : {a, b, c})
        for (const QString& name : ours + notOurs)
            touch(d + '/' + name);
    // A link and a folder with our names are not files of ours.
    touch(elsewhere + "/target.mp3");
    ASSERT_TRUE(QFile::link(elsewhere + "/target.mp3", a + "/.quillory-tags'Link01"));
    QDir().mkpath(a + "/.quillory-tags'Dir001");

    queueTask("1", a + "/one.mp3", 0, 128, "T", "A", "B");
    queueTask("2", a + "/two.mp3", 0, 128, "T", "A", "B");
    GetCLSettings()->SetSettingString("MusicSaveTo", b);
    EXPECT_EQ(RemoveLeftoverTemporaries(queue.DownloadList()), 2 * ours.size());
    QStringList kept = notOurs;
    kept << ".quillory-tags'Dir001" << ".quillory-tags'Link01";
    kept.sort();
    QStringList left = QDir(a).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(left, kept);
    EXPECT_TRUE(QFileInfo::exists(elsewhere + "/target.mp3"));
    QStringList inB = notOurs;
    inB.sort();
    EXPECT_EQ(QDir(b).entryList(QDir::Files | QDir::Hidden, QDir::Name), inB);
    // A folder no task and no setting names is not looked into.
    EXPECT_EQ(QDir(c).entryList(QDir::Files | QDir::Hidden).size(), ours.size() + notOurs.size());
    GetCLSettings()->SetSettingString("MusicSaveTo", "");
}

// A song whose name has the shape the temporary files of ours once had (a title such as
// ".quillory-convert-abc123", saved by an earlier version that kept the leading dot) is converted,
// tagged, and still there after the next start's clean-up; so is what this version makes of such
// titles. The temporary files of the conversions are gone all the same.
TEST_F(ConvertJobTest, ASongNamedLikeATemporaryFileOutlivesTheNextStart)
{
    const QString music = dir.filePath("songs");
    QDir().mkpath(music);
    GetCLSettings()->SetSettingString("MusicSaveTo", music);
    const QStringList names = {".quillory-convert-abc123.mp3", ".quillory-tags-Zz9900.mp3", ".quillory-list-q1W2e3.mp3",
                               "quillory-convert-abc123.mp3"};
    QList<TDownloadItem*> items;
    for (const QString& name : names) {
        const QString id = "t" + QString::number(items.size());
        const QString source = dir.filePath(id + ".mtd");
        ASSERT_TRUE(dj::MakeDownloadedFile(source, 1)) << name.toStdString();
        items << queueTask(id, music + '/' + name, 0, 128, name, "A", "B");
        finish(items.last(), source);
    }
    for (TDownloadItem* item : items) {
        ASSERT_TRUE(verdict(item));
        EXPECT_EQ(item->DownloadState(), KFinished);
    }
    // The next start.
    RemoveLeftoverTemporaries(queue.DownloadList());
    QStringList expected = names;
    expected.sort();
    EXPECT_EQ(QDir(music).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    for (const QString& name : names)
        EXPECT_EQ(dj::ProbeFormat(music + '/' + name).value("format_name").toString(), "mp3") << name.toStdString();
    GetCLSettings()->SetSettingString("MusicSaveTo", "");
}

} // namespace
