// SIGKILL of a queue that keeps a list of 10,000 tasks saved while it adds, finishes and fails
// more (listkill/ListKillHelper.cpp), at seeded random moments. Afterwards, as the next start
// finds it: the file parses and holds every earlier task; a task that was shown for more than
// 200 ms before the kill is in it, and one that had finished or failed that long before is in it
// with that state. QUILLORY_LIST_KILL_RUNS=<n> runs more than the few the suite runs.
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

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer build runs every step many times slower: 200 ms is the claim of the program as it
// ships, and here the rest (and the helper's threads) is checked with more room.
constexpr qint64 kShownFor = 4000;  // ms
constexpr int kKillFrom = 4500, kKillTo = 7000;
#else
constexpr qint64 kShownFor = 200;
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
// line), with when the test read it (ms after the helper's "ready").
struct Report {
    QString kind, caption;
    qint64 at;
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
                run.reports << Report{line.section(u' ', 0, 0), line.section(u' ', 1), since.elapsed()};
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
    while (ready && since.elapsed() < delayMs && p.state() == QProcess::Running) {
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
            if (age <= kShownFor)
                continue;
            SCOPED_TRACE((rep.kind + ' ' + rep.caption).toStdString() + ", " + std::to_string(age) + " ms before the kill");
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
    std::printf("%d runs: %d tasks shown, %d shown and %d ended more than %lld ms before the kill were checked; "
                "%d younger ones were in the file too; %s; the longest save took %lld ms\n",
                runs, int(everShown.size()), checkedShown, checkedEnded, static_cast<long long>(kShownFor), youngInFile,
                missing.c_str(), static_cast<long long>(longestSave));
    EXPECT_GE(checkedShown, runs) << "the runs did too little to show anything";
    EXPECT_GE(checkedEnded, 1) << "no task ended long enough before a kill";
}

}  // namespace
