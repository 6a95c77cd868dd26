// SIGKILL of a queue that keeps a list of 10,000 tasks saved while it adds, finishes and fails
// more (listkill/ListKillHelper.cpp), at seeded random moments. Afterwards, as the next start
// finds it: the file parses and holds every earlier task; a task that was shown before a save
// began that ended before the kill is in it, and one that had finished or failed then is in it
// with that state. Whether that is so does not depend on the machine's speed; how long a task
// waited for its save (the program aims at 200 ms) is printed, as a figure.
// QUILLORY_LIST_KILL_RUNS=<n> runs more than the few the suite runs.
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

namespace {

constexpr int kTasks = 10000;

// The program's aim: a change is in the file 200 ms after it shows (a figure, not a check).
constexpr qint64 kShownFor = 200;  // ms
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kKillFrom = 4500, kKillTo = 7000;  // sanitizer builds run every step many times slower
#else
constexpr int kKillFrom = 300, kKillTo = 1500;
#endif
// The kill waits for this many saves after the start as well, so every run has tasks to check.
constexpr int kSavesBeforeKill = 3;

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

// What the helper reported ("shown", "finished", "failed", "writing", "saved", the caption or
// count, and for a task the saves that had ended then), with when the test read it (ms after the
// helper's "ready").
struct Report {
    QString kind, caption;
    qint64 at;
    int saves;
};

struct KilledRun {
    QList<Report> reports;
    qint64 killedAt = -1;  // ms after "ready"
};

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
    int savedSeen = 0;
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
                const QString saves = line.section(u' ', 2, 2);
                run.reports << Report{line.section(u' ', 0, 0), line.section(u' ', 1, 1), since.elapsed(),
                                      saves.isEmpty() ? -1 : saves.toInt()};
                savedSeen += run.reports.last().kind == "saved";
            }
        }
    };
    QElapsedTimer startup;
    startup.start();
    while (!ready && p.state() == QProcess::Running && startup.elapsed() < 60000) {
        p.waitForReadyRead(50);
        readLines();
    }
    EXPECT_TRUE(ready) << p.readAllStandardError().toStdString();
    while (ready && (since.elapsed() < delayMs || savedSeen < kSavesBeforeKill) && since.elapsed() < 60000 &&
           p.state() == QProcess::Running) {
        p.waitForReadyRead(int(std::max<qint64>(1, std::min<qint64>(5, delayMs - since.elapsed()))));
        readLines();
    }
    EXPECT_GE(savedSeen, kSavesBeforeKill) << "the list was not saved again within a minute";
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
    int checkedShown = 0, checkedEnded = 0, youngInFile = 0;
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

        // The saves that had ended by the kill, as far as the helper said. Saves run one after
        // another, and each one's tasks are taken from the list when the one before it ends; so
        // two saves ending after a task showed (or ended) mean the later one holds it as it was.
        int savesAtKill = -1;
        for (const Report& rep : run.reports)
            if (rep.kind == "saved")
                savesAtKill = std::max(savesAtKill, rep.caption.toInt());
        qint64 writingAt = -1;
        for (const Report& rep : run.reports) {
            // How long the saves took, from the start of the writing to the main thread's news.
            if (rep.kind == "writing")
                writingAt = rep.at;
            if (rep.kind == "saved" && writingAt >= 0)
                longestSave = std::max(longestSave, rep.at - writingAt);
            if (rep.kind != "shown" && rep.kind != "finished" && rep.kind != "failed")
                continue;
            const qint64 age = run.killedAt - rep.at;
            if (rep.kind == "shown")
                everShown.insert(rep.caption);
            const bool inFile = stateOf.contains(rep.caption);
            if (rep.kind == "shown" && !inFile && (oldestMissing < 0 || age > oldestMissing))
                oldestMissing = age;
            if (rep.kind == "shown" && inFile && age <= kShownFor)
                ++youngInFile;
            if (rep.saves < 0 || rep.saves + 2 > savesAtKill)
                continue;
            SCOPED_TRACE((rep.kind + ' ' + rep.caption).toStdString() + ", " + std::to_string(age) +
                         " ms before the kill, after " + std::to_string(rep.saves) + " of " +
                         std::to_string(savesAtKill) + " saves");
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
                timeline += std::to_string(rep.at) + ' ' + (rep.kind + ' ' + rep.caption).toStdString() +
                            (rep.saves >= 0 ? ' ' + std::to_string(rep.saves) : std::string()) + '\n';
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
    std::printf("%d runs: %d tasks shown, %d shown and %d ended before two saves ended were checked; "
                "of those shown less than %lld ms before the kill, %d were in the file; %s; the longest save took %lld ms\n",
                runs, int(everShown.size()), checkedShown, checkedEnded, static_cast<long long>(kShownFor), youngInFile,
                missing.c_str(), static_cast<long long>(longestSave));
    EXPECT_GE(checkedShown, runs) << "the runs did too little to show anything";
    EXPECT_GE(checkedEnded, 1) << "no task ended two saves before a kill";
}

}  // namespace
