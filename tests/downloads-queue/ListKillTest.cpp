// SIGKILL of a queue that keeps a list of 10,000 tasks saved while it adds, finishes and fails
// more (listkill/ListKillHelper.cpp), at seeded random moments. Afterwards, as the next start
// finds it: the file parses and holds every earlier task; a task that was shown before a save
// began, and a later save was written before the kill, is in it, and one that had finished or
// failed then is in it with that state. Saves are written one after another, each from the list
// as it is when it begins, so the save after the one that was writing when a task showed holds
// it: the rule does not hang on the machine's speed. How long that took (the oldest task missing
// at the kill, the longest save) is printed. QUILLORY_LIST_KILL_RUNS=<n> runs more than the few
// the suite runs.
#include "QueueTestSupport.h"
#include "support/DemoService.h"

#include "downloads/MultiDownloader.h"
#include "downloads/OwnTempFiles.h"
#include "platform/rtl/IniFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

constexpr int kTasks = 10000;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer build runs every step many times slower: the kills come later.
constexpr int kKillFrom = 4500, kKillTo = 7000;
#else
constexpr int kKillFrom = 300, kKillTo = 1500;
#endif

QString InitialCaption(int i) { return QStringLiteral("old%1").arg(i); }

// The list a long use left: finished tasks, as the program writes them.
bool WriteLongList(const QString& file)
{
    QByteArray text = "[Global]\r\nItemCount=" + QByteArray::number(kTasks) + "\r\n\r\n";
    for (int i = 0; i < kTasks; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += "[" + n + "]\r\nURL=http://127.0.0.1:1/dl?v=old" + n + "\r\nFileName=/tmp/old" + n +
                ".mtd\r\nCaption=" + InitialCaption(i).toUtf8() + "\r\nComment=\"Title=Old song " + n +
                "\",SavePath=/music/old" + n + ".mp3,Long=200\r\nState=5\r\nINeedRedirect=0\r\nRedirectTheme=0\r\n"
                "RedirectURL=\r\n\r\n";
    }
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// What the helper reported ("shown", "finished", "failed", "writing", "saved" and the rest of the
// line), with when the test read it (ms after the helper's "ready") and how many saves had begun
// to write before it.
struct Report {
    QString kind, caption;
    qint64 at;
    int writingsBefore;
};

// A shown, finished or failed report is surely in the file once the second save begun after it
// was written: the save that was writing then may have taken its list before the change.
bool SurelySaved(const Report& rep, int saved) { return saved >= rep.writingsBefore + 2; }
bool IsTaskReport(const Report& rep) { return rep.kind == "shown" || rep.kind == "finished" || rep.kind == "failed"; }

struct KilledRun {
    QList<Report> reports;
    int saved = 0;         // saves written before the kill
    qint64 killedAt = -1;  // ms after "ready"
};

// Kills the helper `delayMs` after it was ready, but not before a shown task and an ended one are
// surely in the file (a loaded machine saves slower), nor later than a minute after.
KilledRun RunAndKill(const QStringList& args, int delayMs)
{
    KilledRun run;
    QProcess p;
    p.setProgram(QStringLiteral(QUILLORY_LIST_KILL_HELPER));
    p.setArguments(args);
    p.start();
    EXPECT_TRUE(p.waitForStarted(20000));
    QByteArray pending;
    QElapsedTimer since;
    bool ready = false;
    int writings = 0;
    bool shownSaved = false, endedSaved = false;
    // Lines are stamped when they are read, never before the helper wrote them: a task looks
    // younger to the test than it was.
    const auto readLines = [&] {
        pending += p.readAllStandardOutput();
        for (qsizetype nl; (nl = pending.indexOf('\n')) >= 0; pending.remove(0, nl + 1)) {
            const QString line = QString::fromUtf8(pending.left(nl));
            if (line == "ready") {
                ready = true;
                since.start();
            } else if (ready) {
                const Report rep{line.section(u' ', 0, 0), line.section(u' ', 1), since.elapsed(), writings};
                run.reports << rep;
                if (rep.kind == "writing")
                    ++writings;
                if (rep.kind == "saved")
                    run.saved = rep.caption.toInt();
            }
        }
        for (const Report& rep : std::as_const(run.reports)) {
            if (IsTaskReport(rep) && SurelySaved(rep, run.saved))
                (rep.kind == "shown" ? shownSaved : endedSaved) = true;
        }
    };
    QElapsedTimer startup;
    startup.start();
    while (!ready && p.state() == QProcess::Running && startup.elapsed() < 60000) {
        p.waitForReadyRead(50);
        readLines();
    }
    EXPECT_TRUE(ready) << p.readAllStandardError().toStdString();
    while (ready && (since.elapsed() < delayMs || !shownSaved || !endedSaved) && since.elapsed() < 60000
           && p.state() == QProcess::Running) {
        p.waitForReadyRead(int(std::max<qint64>(1, std::min<qint64>(5, delayMs - since.elapsed()))));
        readLines();
    }
    const bool wasRunning = p.state() == QProcess::Running;
    run.killedAt = ready ? since.elapsed() : -1;
    p.kill();  // SIGKILL
    p.waitForFinished(20000);
    EXPECT_TRUE(wasRunning) << "the helper ended by itself: " << p.readAllStandardError().toStdString();
    return run;
}

TEST(ListKillTest, WhatWasShownAndEndedBeforeTheKillIsInTheFile)
{
    const int runs = qEnvironmentVariableIsSet("QUILLORY_LIST_KILL_RUNS") ? qEnvironmentVariableIntValue("QUILLORY_LIST_KILL_RUNS") : 4;
    DemoService service;
    ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("list");
    const QString listFile = folder + "/downloadlist.sav";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(WriteLongList(listFile));

    QRandomGenerator rng(54);
    QSet<QString> everShown;  // over all runs: nothing else may appear in the file
    int checkedShown = 0, checkedEnded = 0;
    qint64 oldestMissing = -1;  // the age at the kill of the oldest task missing from the file
    qint64 longestSave = 0;
    for (int r = 0; r < runs; ++r) {
        SCOPED_TRACE("run " + std::to_string(r));
        const KilledRun run = RunAndKill({folder, QString::number(r + 1), service.baseUrl()}, int(rng.bounded(kKillFrom, kKillTo)));
        ASSERT_GE(run.killedAt, 0);

        // The next start: what a cut-short save left beside the list is removed.
        owntemp::RemoveLeftovers(folder);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"downloadlist.sav"});

        TMemIniFile ini(listFile);
        const int n = ini.ReadInteger("Global", "ItemCount", -1);
        ASSERT_GE(n, kTasks);
        QHash<QString, int> stateOf;
        for (int i = 0; i < n; ++i) {
            const QString section = QString::number(i);
            const QString caption = ini.ReadString(section, "Caption", QString());
            stateOf.insert(caption, ini.ReadInteger(section, "State", -1));
            if (i < kTasks) {
                ASSERT_EQ(caption, InitialCaption(i)) << "an earlier task is gone";
            }
        }
        ASSERT_EQ(stateOf.size(), n) << "a task is in the file twice";

        qint64 writingAt = -1;
        for (const Report& rep : run.reports) {
            // How long the saves took, from the start of the writing to the main thread's news.
            if (rep.kind == "writing")
                writingAt = rep.at;
            if (rep.kind == "saved" && writingAt >= 0)
                longestSave = std::max(longestSave, rep.at - writingAt);
            if (!IsTaskReport(rep))
                continue;
            const qint64 age = run.killedAt - rep.at;
            if (rep.kind == "shown")
                everShown.insert(rep.caption);
            const bool inFile = stateOf.contains(rep.caption);
            if (rep.kind == "shown" && !inFile && (oldestMissing < 0 || age > oldestMissing))
                oldestMissing = age;
            if (!SurelySaved(rep, run.saved))
                continue;
            SCOPED_TRACE((rep.kind + ' ' + rep.caption).toStdString() + ", " + std::to_string(age) +
                         " ms before the kill, " + std::to_string(rep.writingsBefore) + " saves had begun then, " +
                         std::to_string(run.saved) + " were written before the kill");
            EXPECT_TRUE(inFile);
            if (rep.kind == "shown") {
                ++checkedShown;
            } else {
                ++checkedEnded;
                EXPECT_EQ(stateOf.value(rep.caption), rep.kind == "finished" ? KFinished : KFailed);
            }
        }
        for (auto it = stateOf.cbegin(); it != stateOf.cend(); ++it) {
            if (!it.key().startsWith("old")) {
                EXPECT_TRUE(everShown.contains(it.key())) << it.key().toStdString() << " was never shown";
            }
        }

        if (::testing::Test::HasFailure()) {
            // What the helper said, for the failure's reader.
            std::string timeline;
            for (const Report& rep : run.reports)
                timeline += std::to_string(rep.at) + ' ' + (rep.kind + ' ' + rep.caption).toStdString() + '\n';
            ADD_FAILURE() << "killed at " << run.killedAt << " ms; the helper's reports:\n" << timeline;
        }

        // And the queue reads every task back.
        TMultiDownloader next;
        next.DownloadList()->LoadFromFile(listFile);
        EXPECT_EQ(next.DownloadList()->ItemCount(), n);
    }
    const std::string missing = oldestMissing < 0 ? std::string("no task shown was missing")
                                                  : "the oldest task missing was shown " + std::to_string(oldestMissing) +
                                                        " ms before the kill";
    std::printf("%d runs: %d tasks shown, %d shown and %d ended before two saves ended were checked; %s; "
                "the longest save took %lld ms\n",
                runs, int(everShown.size()), checkedShown, checkedEnded, missing.c_str(),
                static_cast<long long>(longestSave));
    EXPECT_GE(checkedShown, runs) << "the runs did too little to show anything";
    EXPECT_GE(checkedEnded, runs) << "no task ended long enough before a kill";
}

}  // namespace
