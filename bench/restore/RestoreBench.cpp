// Times the download list's restore (`TDownloadList::LoadFromFile`) of a saved list of finished
// tasks against a well-kept INI reader doing the least the same job needs: QSettings in INI format
// reading every value of every task section of the same file. Both sides read the file from the
// page cache and alternate which goes first; both results are checked (task count, and every value
// of a sample of tasks against what was written). Prints each round with its page faults and what a
// fresh page costs at that moment, the medians, the ratio (peer / ours) and the machine's load.
// Run: bench_restore [rounds] [tasks]
#include "common/BenchCommon.h"
#include "common/SavedList.h"
#include "downloads/FLVGetResolver.h"
#include "downloads/MultiDownloader.h"
#include "platform/rtl/Strings.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/mman.h>
#include <sys/resource.h>

namespace {

// Page faults of this process so far (each one a fresh page the kernel had to hand over).
long PageFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt + u.ru_majflt;
}

// What a fresh page costs this machine right now, in microseconds: 8 MiB of new memory touched
// once, page by page. A first restore in a fresh process pays this for every page its tasks take,
// and a virtual machine's price for it changes from one second to the next.
double FreshPageMicros()
{
    constexpr size_t kBytes = 8u << 20, kPage = 4096;
    void* p = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return -1;
    QElapsedTimer t;
    t.start();
    for (size_t i = 0; i < kBytes; i += kPage)
        static_cast<volatile char*>(p)[i] = 1;
    const double us = t.nsecsElapsed() / 1e3 / (kBytes / kPage);
    munmap(p, kBytes);
    return us;
}

// Ours: the restore as the program runs it (the resolver installed), into an empty queue.
double ours(const QString& file, int tasks, bool& ok, long& faults)
{
    TMultiDownloader q;
    const long f0 = PageFaults();
    QElapsedTimer t;
    t.start();
    q.DownloadList()->LoadFromFile(file);
    const double ms = t.nsecsElapsed() / 1e6;
    faults = PageFaults() - f0;
    TDownloadList* list = q.DownloadList();
    ok = list->ItemCount() == tasks;
    for (int i = 0; ok && i < tasks; i += 997) {
        TDownloadItem* it = list->GetItem(i);
        ok = it->URL() == bench::FinishedUrl(i) && it->FileName() == bench::FinishedFileName(i) && it->DownloadState() == KFinished &&
             it->Comment()->Values(QStringLiteral("SavePath")) == bench::FinishedSavePath(i);
    }
    return ms;
}

// The peer: every value of every task section read through QSettings.
double peer(const QString& file, int tasks, bool& ok, long& faults)
{
    const long f0 = PageFaults();
    QElapsedTimer t;
    t.start();
    QSettings s(file, QSettings::IniFormat);
    const int n = s.value(QStringLiteral("Global/ItemCount")).toInt();
    QStringList urls;
    urls.reserve(n);
    int finished = 0;
    for (int i = 0; i < n; ++i) {
        s.beginGroup(QString::number(i));
        urls.append(s.value(QStringLiteral("URL")).toString());
        (void)s.value(QStringLiteral("FileName")).toString();
        (void)s.value(QStringLiteral("Caption")).toString();
        (void)s.value(QStringLiteral("Comment")).toString();
        finished += s.value(QStringLiteral("State")).toInt() == 5;
        (void)s.value(QStringLiteral("INeedRedirect")).toInt();
        (void)s.value(QStringLiteral("RedirectTheme")).toInt();
        (void)s.value(QStringLiteral("RedirectURL")).toString();
        s.endGroup();
    }
    const double ms = t.nsecsElapsed() / 1e6;
    faults = PageFaults() - f0;
    ok = n == tasks && finished == tasks && urls.size() == tasks && urls.back() == bench::FinishedUrl(tasks - 1);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Every task gets its stream resolver, as in the program.
    InstallFLVGetResolver();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int tasks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("downloadlist.sav"));
    if (!dir.isValid() || !bench::WriteFinishedList(file, tasks)) {
        std::fprintf(stderr, "cannot write the list\n");
        return 1;
    }
    std::printf("restore of %d finished tasks, %d rounds\n", tasks, rounds);
    bench::PrintLoad("before");
    std::vector<double> o, p;
    bool allOk = true;
    for (int r = 0; r < rounds; ++r) {
        bool ok1 = false, ok2 = false;
        long f1 = 0, f2 = 0;
        const double pageUs = FreshPageMicros();
        if (r % 2 == 0) {
            o.push_back(ours(file, tasks, ok1, f1));
            p.push_back(peer(file, tasks, ok2, f2));
        } else {
            p.push_back(peer(file, tasks, ok2, f2));
            o.push_back(ours(file, tasks, ok1, f1));
        }
        std::printf("round %d: ours %.1f ms (%ld page faults), QSettings %.1f ms (%ld page faults); a fresh page "
                    "%.1f us%s\n",
                    r + 1, o.back(), f1, p.back(), f2, pageUs, ok1 && ok2 ? "" : " (a result is wrong)");
        allOk = allOk && ok1 && ok2;
    }
    bench::PrintLoad("after");
    const double mo = bench::Median(o), mp = bench::Median(p);
    std::printf("median: ours %.1f ms, QSettings %.1f ms, ratio (QSettings / ours) %.2f\n", mo, mp, mp / mo);
    return allOk ? 0 : 1;
}
