// SIGKILL in the middle of the work: a child process (killhelper/KillHelper.cpp) adds, finishes,
// fails and removes download tasks, or converts and tags MP3s, or rewrites tags, and is killed at
// a random moment, 20 times each (seeded). Afterwards, as the next start finds it: the list file
// parses and holds every task with its last state, and the folder holds only whole, tagged MP3s
// and no temporary file of ours.
#include "DlJobSupport.h"

#include "app/core/uMainDownload.h"
#include "downloads/ID3v1.h"
#include "downloads/ID3v2.h"
#include "downloads/MultiDownloader.h"
#include "downloads/OwnTempFiles.h"
#include "framework/core/CLSettings.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Strings.h"
#include "support/DemoService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRuns = 20;

// Every fourth run is killed only after the helper has acknowledged its first piece of work, so a
// slow machine (a sanitizer build under load) cannot leave all kills before the work began.
const char* everyFourth(int run, const char* firstWork) { return run % 4 == 3 ? firstWork : nullptr; }

// Starts the helper, waits for its "ready" (and, given firstWork, for a line that starts with it),
// lets it work for delayMs and kills it with SIGKILL. Answers its complete output lines.
QStringList runAndKill(const QStringList& args, int delayMs, const char* firstWork = nullptr)
{
    QProcess p;
    p.setProgram(QStringLiteral(QUILLORY_KILL_HELPER));
    p.setArguments(args);
    p.start();
    EXPECT_TRUE(p.waitForStarted(20000));
    QByteArray out;
    QElapsedTimer t;
    // Reads the output until it holds `text`, the helper ended, or limitMs passed.
    const auto readUntil = [&](const QByteArray& text, int limitMs) {
        t.restart();
        while (!out.contains(text) && p.state() == QProcess::Running && t.elapsed() < limitMs) {
            p.waitForReadyRead(100);
            out += p.readAllStandardOutput();
        }
        return out.contains(text);
    };
    EXPECT_TRUE(readUntil("ready\n", 60000)) << p.readAllStandardError().toStdString();
    if (firstWork) {
        EXPECT_TRUE(readUntil(QByteArray("\n") + firstWork, 120000))
            << "no " << firstWork << ": " << p.readAllStandardError().toStdString();
    }
    t.restart();
    while (t.elapsed() < delayMs && p.state() == QProcess::Running)
        p.waitForFinished(int(std::max<qint64>(1, delayMs - t.elapsed())));
    const bool wasRunning = p.state() == QProcess::Running;
    p.kill();  // SIGKILL
    p.waitForFinished(20000);
    out += p.readAllStandardOutput();
    EXPECT_TRUE(wasRunning) << "the helper ended by itself: " << p.readAllStandardError().toStdString();
    QStringList lines = QString::fromUtf8(out).split(u'\n');
    lines.removeLast();  // the part after the last line break is no complete report
    return lines;
}

// The bytes between a file's ID3v2 tag and its ID3v1 record: the audio.
QByteArray AudioOf(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray all = f.readAll();
    const qint64 head = TID3v2::TagSizeInFile(file);
    const qint64 tail = all.size() >= head + 128 && all.mid(all.size() - 128, 3) == "TAG" ? 128 : 0;
    return all.mid(head, all.size() - head - tail);
}

QStringList FolderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

struct Task {
    QString caption;
    QChar state;  // F finished, X failed, U other
};

QList<Task> ParseAck(const QString& line)
{
    QList<Task> tasks;
    const QString list = line.section(u' ', 2);
    for (const QString& part : list.split(u',', Qt::SkipEmptyParts))
        tasks << Task{part.section(u':', 0, 0), part.section(u':', 1).at(0)};
    return tasks;
}

// The file's tasks as the next start reads them: "State" 5 finished, 7 failed, others unfinished.
QList<Task> TasksInFile(const QString& file)
{
    TMemIniFile ini(file);
    QList<Task> tasks;
    const int n = ini.ReadInteger("Global", "ItemCount", -1);
    for (int i = 0; i < n; ++i) {
        const QString section = QString::number(i);
        const int state = ini.ReadInteger(section, "State", -1);
        tasks << Task{ini.ReadString(section, "Caption", QString()), state == 5 ? u'F' : state == 7 ? u'X' : u'U'};
    }
    return tasks;
}

// A task acknowledged finished or failed keeps that state; one acknowledged unfinished may have
// ended in the step the kill cut short.
bool SameTask(const Task& acked, const Task& saved)
{
    return acked.caption == saved.caption && (acked.state == saved.state || acked.state == u'U');
}

bool SameTasks(const QList<Task>& acked, const QList<Task>& saved)
{
    if (acked.size() != saved.size())
        return false;
    for (qsizetype i = 0; i < acked.size(); ++i)
        if (!SameTask(acked[i], saved[i]))
            return false;
    return true;
}

QString Describe(const QList<Task>& tasks)
{
    QStringList out;
    for (const Task& t : tasks)
        out << t.caption + u':' + t.state;
    return out.join(u',');
}

class KillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dj::Home();
        ASSERT_TRUE(dir.isValid());
    }
    QTemporaryDir dir;
    QRandomGenerator rng{2112};
};

TEST_F(KillTest, TheListHoldsEveryTaskWithItsLastState)
{
    DemoService service;
    ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
    const QString folder = dir.filePath("list");
    const QString listFile = folder + "/downloadlist.sav";
    QDir().mkpath(folder);
    int steps = 0;
    int cutShort = 0;
    int leftovers = 0;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const QStringList lines = runAndKill({"list", folder, QString::number(run + 1), service.baseUrl()},
                                             int(rng.bounded(600)), everyFourth(run, "ack 1 "));
        QString lastAck;
        for (const QString& line : lines)
            if (line.startsWith("ack "))
                lastAck = line;
        ASSERT_FALSE(lastAck.isEmpty()) << lines.join('|').toStdString();
        steps += lastAck.section(u' ', 1, 1).toInt();
        // The next start: the list is loaded and what a save cut short left beside it is removed.
        // Then only the list file and the transfers' folder are there.
        {
            TMultiDownloader next;
            next.DownloadList()->LoadFromFile(listFile);
            next.SetListFileName(listFile);
            leftovers += RemoveLeftoverTemporaries(next.DownloadList());
        }
        EXPECT_EQ(FolderEntries(folder), (QStringList{"downloadlist.sav", "tmp"}));

        const QList<Task> acked = ParseAck(lastAck);
        const QList<Task> saved = TasksInFile(listFile);
        // The step the kill cut short may have added or removed one task, and no more.
        bool ok = SameTasks(acked, saved);
        if (!ok && saved.size() == acked.size() + 1)
            ok = SameTasks(acked, saved.mid(0, acked.size()));
        for (qsizetype gone = 0; !ok && saved.size() + 1 == acked.size() && gone < acked.size(); ++gone) {
            QList<Task> rest = acked;
            rest.removeAt(gone);
            ok = SameTasks(rest, saved);
        }
        EXPECT_TRUE(ok) << "acknowledged: " << Describe(acked).toStdString()
                        << "\nin the file:  " << Describe(saved).toStdString();
        if (!SameTasks(acked, saved))
            ++cutShort;

        // And the queue reads it back: every task, finished ones finished.
        TMultiDownloader q;
        q.DownloadList()->LoadFromFile(listFile);
        ASSERT_EQ(q.DownloadList()->ItemCount(), saved.size());
        for (int i = 0; i < saved.size(); ++i)
            EXPECT_EQ(q.DownloadList()->GetItem(i)->DownloadState() == KFinished, saved[i].state == u'F');
    }
    std::printf("%d steps acknowledged in %d runs; %d kills cut a step short; %d leftovers removed\n", steps, kRuns,
                cutShort, leftovers);
    EXPECT_GE(steps, kRuns / 4) << "the runs did too little work to show anything";
}

TEST_F(KillTest, ConversionsLeaveOnlyWholeTaggedMp3s)
{
    const QString source = dir.filePath("source.flv");
    ASSERT_TRUE(dj::MakeDownloadedFile(source, 2));
    // A conversion that nobody kills gives the audio every MP3 must have.
    const QString reference = dir.filePath("reference");
    QDir().mkpath(reference);
    // It also tells how long a conversion takes on this machine now, so that the kills fall
    // before, in and after conversions whatever the load.
    qint64 perConversion = 0;
    {
        QProcess p;
        p.start(QStringLiteral(QUILLORY_KILL_HELPER), {"convert", reference, source, "2"});
        ASSERT_TRUE(p.waitForReadyRead(60000));
        QElapsedTimer t;
        t.start();
        ASSERT_TRUE(p.waitForFinished(120000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        perConversion = std::max<qint64>(20, t.elapsed() / 2);
    }
    const QByteArray audio = AudioOf(reference + "/music/song0.mp3");
    ASSERT_GT(audio.size(), 10000);

    const QString folder = dir.filePath("convert");
    const QString music = folder + "/music";
    QDir().mkpath(music);
    QList<int> done;  // every conversion the helper reported complete
    int leftovers = 0;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const QStringList lines = runAndKill({"convert", folder, source},
                                             int(rng.bounded(int(2 * perConversion))), everyFourth(run, "done "));
        for (const QString& line : lines)
            if (line.startsWith("done "))
                done << line.section(u' ', 1).toInt();
        // The next start: the list is loaded and the leftovers of its tasks' folders removed.
        TMultiDownloader q;
        q.DownloadList()->LoadFromFile(folder + "/downloadlist.sav");
        leftovers += RemoveLeftoverTemporaries(q.DownloadList());

        for (const QString& name : FolderEntries(music)) {
            SCOPED_TRACE(name.toStdString());
            const QString file = music + '/' + name;
            ASSERT_TRUE(name.startsWith("song") && name.endsWith(".mp3")) << "not an MP3 of ours";
            const QString n = name.mid(4, name.size() - 8);
            TID3v2 v2;
            ASSERT_TRUE(v2.ReadFromFile(file));
            EXPECT_EQ(v2.Title(), "Song " + n);
            EXPECT_EQ(v2.Artist(), "Artist " + n);
            TID3v1 v1;
            ASSERT_TRUE(v1.ReadFromFile(file));
            EXPECT_TRUE(v1.Exists());
            EXPECT_EQ(v1.Title(), "Song " + n);
            EXPECT_TRUE(AudioOf(file) == audio) << "the audio is not whole";
        }
        // (A conversion the kill cut short has no MP3: its number is skipped.)
        for (int i : std::as_const(done))
            EXPECT_TRUE(QFileInfo::exists(music + QStringLiteral("/song%1.mp3").arg(i))) << i;
    }
    std::printf("%d conversions of about %lld ms acknowledged in %d runs; %d leftovers removed at the next start\n",
                int(done.size()), static_cast<long long>(perConversion), kRuns, leftovers);
    EXPECT_GE(done.size(), kRuns / 4) << "the runs did too little work to show anything";
}

TEST_F(KillTest, TagRewritesLeaveBothTagsOfOneGeneration)
{
    const QString music = dir.filePath("music");
    QDir().mkpath(music);
    const QString file = music + "/tagme.mp3";
    // Four megabytes: a rewrite takes long enough to be killed in the middle now and then.
    ASSERT_TRUE(dj::MakeMedia({"-f", "lavfi", "-i", "sine=frequency=330:duration=250", "-ac", "1", "-c:a", "libmp3lame",
                               "-b:a", "128k", file}));
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(WriteMp3Tags(file, "Gen 0", "Artist 0", "Album 0"));
    // The kills fall within the first few rewrites, whatever the load.
    const qint64 perRewrite = std::max<qint64>(5, timer.elapsed());
    const QByteArray audio = AudioOf(file);
    ASSERT_GT(audio.size(), 3000000);
    // The next start looks into the folders of the list's tasks.
    TMultiDownloader q;
    ASSERT_TRUE(q.Append("http://127.0.0.1:9/v=tagme", dir.filePath("tagme.mtd"), true, KYouTube, QString()));
    q.DownloadList()->GetItem(0)->Comment()->Add("SavePath=" + file);

    int generation = 0;
    int mixed = 0;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const QStringList lines =
            runAndKill({"tag", file, QString::number(generation)}, int(rng.bounded(int(8 * perRewrite))),
                       everyFourth(run, "tagged "));
        int acked = generation;
        for (const QString& line : lines)
            if (line.startsWith("tagged "))
                acked = line.section(u' ', 1).toInt();
        RemoveLeftoverTemporaries(q.DownloadList());
        EXPECT_EQ(FolderEntries(music), QStringList{"tagme.mp3"});
        TID3v1 v1;
        TID3v2 v2;
        ASSERT_TRUE(v1.ReadFromFile(file));
        ASSERT_TRUE(v2.ReadFromFile(file));
        const int g = v2.Title().mid(4).toInt();
        EXPECT_TRUE(g == acked || g == acked + 1) << "generation " << g << " after " << acked;
        EXPECT_EQ(v2.Title(), QStringLiteral("Gen %1").arg(g));
        EXPECT_EQ(v2.Artist(), QStringLiteral("Artist %1").arg(g));
        EXPECT_EQ(v2.Album(), QStringLiteral("Album %1").arg(g));
        if (v1.Title() != v2.Title() || v1.Artist() != v2.Artist())
            ++mixed;
        EXPECT_EQ(v1.Title(), v2.Title()) << "the ID3v1 record belongs to another generation";
        EXPECT_EQ(v1.Artist(), v2.Artist());
        EXPECT_TRUE(AudioOf(file) == audio) << "the audio changed";
        generation = g;
    }
    std::printf("%d generations written in %d runs; %d files with tags of two generations\n", generation, kRuns, mixed);
    EXPECT_GE(generation, kRuns / 4) << "the runs did too little work to show anything";
}

}  // namespace
