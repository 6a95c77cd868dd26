// How long the main thread stops while tasks are added one by one to a long download list that is
// kept saved in "downloadlist.sav". A list of `tasks` restored finished tasks; `adds` tasks are
// appended, each one in its own turn of the event loop once the previous one is in the file. A
// timer beats every millisecond on the main thread; the longest gap between two beats is the
// longest stall a window would have shown. On a loaded machine that gap also holds the time the
// thread waited for a core, so the main thread's own CPU time between two beats is printed too (the
// longest turn of work). Two sides, alternating which goes first:
//   queue:       the queue saves by itself (TMultiDownloader::SetListFileName), as the program runs;
//   synchronous: the save as it was before the queue wrote in the background: after the turn of
//                each change, the whole file built through the INI writer and written on the main
//                thread (the writer is kept here, for this comparison only).
// After each side the file is read back and checked (task count, the last task's caption).
// Run: bench_listsave [adds] [tasks] [rounds]
#include "common/BenchCommon.h"
#include "common/SavedList.h"
#include "downloads/MultiDownloader.h"
#include "downloads/OwnTempFiles.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TextEncoding.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

// The synchronous save as it was: the INI writer, filled value by value, on the calling thread.
String escapeLineBreaks(const String& value)
{
    String out;
    out.reserve(value.size());
    for (QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else
            out += c;
    }
    return out;
}

bool SaveAsBefore(TDownloadList* list, const String& aFileName)
{
    TMemIniFile ini(aFileName);
    ini.Clear();
    ini.WriteInteger(QStringLiteral("Global"), QStringLiteral("ItemCount"), list->ItemCount());
    for (int i = 0; i < list->ItemCount(); ++i) {
        const TDownloadItem* t = list->GetItem(i);
        const String section = String::number(i);
        const TRedirOptions org = t->OrgRedirectOptions();
        ini.WriteString(section, QStringLiteral("URL"), escapeLineBreaks(list->GetKey(i)));
        ini.WriteString(section, QStringLiteral("FileName"), escapeLineBreaks(t->FileName()));
        ini.WriteString(section, QStringLiteral("Caption"), escapeLineBreaks(t->Caption()));
        ini.WriteString(section, QStringLiteral("Comment"), escapeLineBreaks(t->Comment()->CommaText()));
        ini.WriteInteger(section, QStringLiteral("State"), int(t->DownloadState()));
        ini.WriteBool(section, QStringLiteral("INeedRedirect"), org.YesINeedRedirect);
        ini.WriteInteger(section, QStringLiteral("RedirectTheme"), int(org.RedirectTheme));
        ini.WriteString(section, QStringLiteral("RedirectURL"), escapeLineBreaks(org.RedirectURL));
    }
    TStringList lines;
    ini.GetStrings(&lines);
    return owntemp::ReplaceFile(aFileName, EncodeAnsiText(lines.Text()), owntemp::KindList);
}

// Resident memory of the process, in MB.
double ResidentMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

// CPU time of the calling thread, in nanoseconds.
qint64 ThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Result {
    double maxStallMs = 0;        // the longest gap between two beats
    double medianAddStallMs = 0;  // per add: the longest gap from the add until it was in the file
    double seconds = 0;
    bool ok = false;
    double snapshotMs = 0, writeMs = 0;  // the queue's two parts of a save, timed alone afterwards
    double idleStallMs = 0;              // the longest gap in a second before the first add
    double maxWorkMs = 0;                // the most CPU time of the main thread between two beats
    double preparedMb = 0;               // resident memory the queue took to prepare the restored list
};

Result run(bool queueSaves, const QString& folder, int tasks, int adds)
{
    const QString file = folder + (queueSaves ? "/queue.sav" : "/synchronous.sav");
    if (!bench::WriteFinishedList(file, tasks))
        return {};
    TMultiDownloader q;
    q.SetMaxTasks(0);  // nothing starts: the list only grows
    TDownloadList* list = q.DownloadList();
    list->LoadFromFile(file);
    double preparedMb = 0;
    if (queueSaves) {
        const double before = ResidentMb();
        q.SetListFileName(file);
        while (q.ListSavePending())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        preparedMb = ResidentMb() - before;
    }

    QElapsedTimer clock;
    clock.start();
    qint64 lastBeat = clock.nsecsElapsed();
    qint64 lastCpu = ThreadCpuNs();
    double maxGap = 0, addGap = 0, maxWork = 0;
    std::vector<double> perAdd;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double gap = double(now - lastBeat) / 1e6;
        lastBeat = now;
        const qint64 cpu = ThreadCpuNs();
        maxWork = std::max(maxWork, double(cpu - lastCpu) / 1e6);
        lastCpu = cpu;
        maxGap = std::max(maxGap, gap);
        addGap = std::max(addGap, gap);
    });

    QEventLoop loop;
    int added = 0;
    bool savePending = false;
    // One add per turn; the next one after the previous one is in the file and a few beats passed.
    QTimer next;
    next.setSingleShot(true);
    next.setInterval(5);
    QObject::connect(&next, &QTimer::timeout, [&] {
        if (queueSaves ? q.ListSavePending() : savePending) {
            next.start();
            return;
        }
        if (added > 0)
            perAdd.push_back(addGap);
        if (added == adds) {
            loop.quit();
            return;
        }
        addGap = 0;
        const QString name = QStringLiteral("new%1").arg(added);
        q.Append("http://127.0.0.1:1/dl?v=" + name, folder + "/" + name + ".mtd", true, KYouTube, QString());
        list->GetItem(list->ItemCount() - 1)->SetCaption(name);
        ++added;
        if (!queueSaves) {
            savePending = true;
            QTimer::singleShot(0, [&] {
                SaveAsBefore(list, file);
                savePending = false;
            });
        }
        next.start();
    });
    // First a second of beats with nothing to do: what the machine alone makes of them.
    lastBeat = clock.nsecsElapsed();
    beat.start();
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double idleGap = maxGap;
    maxGap = 0;
    maxWork = 0;
    const QElapsedTimer wall = [] { QElapsedTimer t; t.start(); return t; }();
    next.start();
    loop.exec();
    beat.stop();

    Result r;
    r.idleStallMs = idleGap;
    r.maxWorkMs = maxWork;
    r.preparedMb = preparedMb;
    r.seconds = double(wall.nsecsElapsed()) / 1e9;
    if (queueSaves) {
        // The main thread's part of a save and the saving thread's part, five times each. As after
        // an add, one task changed since the last snapshot: its run is copied, the others checked.
        std::vector<double> snap, write;
        for (int i = 0; i < 5; ++i) {
            list->GetItem(list->ItemCount() / 2)->SetCaption(QStringLiteral("changed %1").arg(i));
            QElapsedTimer t;
            t.start();
            const TListFileSnapshot entries = list->Snapshot();
            snap.push_back(double(t.nsecsElapsed()) / 1e6);
            t.restart();
            WriteListFile(file, entries);
            write.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        r.snapshotMs = bench::Median(snap);
        r.writeMs = bench::Median(write);
    }
    r.maxStallMs = maxGap;
    r.medianAddStallMs = bench::Median(perAdd);
    TMemIniFile ini(file);
    const int n = ini.ReadInteger("Global", "ItemCount", -1);
    r.ok = n == tasks + adds &&
           ini.ReadString(QString::number(n - 1), "Caption", QString()) == QStringLiteral("new%1").arg(adds - 1) &&
           ini.ReadString("0", "URL", QString()) == bench::FinishedUrl(0);
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int adds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const int tasks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::printf("%d tasks added one by one to a saved list of %d, %d round(s)\n", adds, tasks, rounds);
    bench::PrintLoad("before");
    std::vector<double> queueStall, syncStall, queueWork, syncWork;
    bool allOk = true;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const bool queueSaves = (side + round) % 2 == 0;
            const Result r = run(queueSaves, dir.path(), tasks, adds);
            allOk = allOk && r.ok;
            std::printf("round %d %-11s longest stall %7.1f ms, median per add %7.1f ms (idle before: %.1f ms), "
                        "longest turn of work %6.1f ms CPU, %5.1f s, file %s\n",
                        round + 1, queueSaves ? "queue" : "synchronous", r.maxStallMs, r.medianAddStallMs,
                        r.idleStallMs, r.maxWorkMs, r.seconds, r.ok ? "ok" : "WRONG");
            std::fflush(stdout);
            if (queueSaves)
                std::printf("        the queue's save of %d tasks alone: snapshot on the main thread with one task changed %.1f ms, text and "
                            "file of a first save (nothing prepared) on the saving thread %.1f ms (medians of 5); "
                            "the restored list's prepared text took %.1f MB resident\n",
                            tasks + adds, r.snapshotMs, r.writeMs, r.preparedMb);
            (queueSaves ? queueStall : syncStall).push_back(r.maxStallMs);
            (queueSaves ? queueWork : syncWork).push_back(r.maxWorkMs);
        }
    }
    const double ours = bench::Median(queueStall), before = bench::Median(syncStall);
    std::printf("longest main-thread stall, median of rounds: queue %.1f ms, synchronous %.1f ms, ratio "
                "(synchronous / queue) %.1f\n",
                ours, before, ours > 0 ? before / ours : 0.0);
    const double oursWork = bench::Median(queueWork), beforeWork = bench::Median(syncWork);
    std::printf("longest turn of work, median of rounds: queue %.1f ms, synchronous %.1f ms CPU, ratio %.1f\n", oursWork,
                beforeWork, oursWork > 0 ? beforeWork / oursWork : 0.0);
    bench::PrintLoad("after");
    return allOk ? 0 : 1;
}
