// What an add costs the main thread in the parts that looked at every task or row, with a long
// list against a short one. Two lists of restored finished tasks, `tasks` long and 10 long, each
// task holding the fourteen values the program writes. Per add, on each list:
//   panel: a task appended to the queue, the panel's RefreshAppended, then the reports a download
//          brings to its row (connecting, downloading, 50 %, finished: the widest status text
//          comes and goes), with the panel's command check after each;
//   path:  the queued-path check of the add (IndexOfSavePath) for a path no task has, twice, as
//          FixFileName asks it for the MP3 and the temporary file.
// The path check on the long list is also timed against the check as it was before (every line
// of every task copied out of its list), kept here for that comparison only. Sides alternate which
// goes first. Prints medians per add, the ratios (long / short, and before / now) and the load.
// Needs a display (or QT_QPA_PLATFORM=offscreen). Run: bench_addscan [rounds] [tasks]
#include "common/BenchCommon.h"
#include "common/ListPanelHost.h"
#include "common/SavedList.h"
#include "app/ListViewSP.h"
#include "app/core/uQVDef.h"
#include "app/uDownloadList.h"
#include "downloads/MultiDownloader.h"
#include "framework/CLEngine.h"
#include "framework/core/CLMultiLang.h"
#include "platform/gui/ComCtrls.h"
#include "platform/gui/Forms.h"
#include "platform/rtl/Strings.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace {

using Host = bench::ListPanelHost;

// The queued-path check as it was: each line copied out of its list.
int indexOfSavePathByCopies(const TDownloadList* list, const String& path)
{
    for (int i = 0; i < list->ItemCount(); ++i) {
        const TStrings* values = list->GetItem(i)->Comment();
        bool ends = false;
        for (int l = 0; !ends && l < values->Count(); ++l) {
            const String line = values->Strings(l);
            const qsizetype at = line.size() - path.size() - 1;
            ends = at >= 0 && line.at(at) == u'=' && QStringView(line).mid(at + 1) == path;
        }
        if (ends && values->Values(QStringLiteral("SavePath")) == path)
            return i;
    }
    return -1;
}

void fillValues(TDownloadItem* task, int i)
{
    TUrlInfo info = GetTaskValues(task->Comment());
    info.Action = UA_DOWNLOAD;
    info.Id = QStringLiteral("vid%1").arg(i);
    info.SC_Key = QStringLiteral("demo");
    info.ConvertType = QStringLiteral("mp3");
    info.PId = i % 10;
    info.TempPath = QStringLiteral("/home/user/.config/Quillory/Downloading/done%1.mp3.mtd").arg(i);
    info.Bitrate = 128;
    SetTaskValues(info, task->Comment());
}

struct Side {
    std::unique_ptr<Host> host;
    std::unique_ptr<TMultiDownloader> queue;
    int added = 0;
};

bool makeSide(Side& side, const QString& file, int tasks)
{
    if (!bench::WriteFinishedList(file, tasks))
        return false;
    side.host = std::make_unique<Host>();
    side.queue = std::make_unique<TMultiDownloader>();
    side.queue->DownloadList()->LoadFromFile(file);
    if (side.queue->DownloadList()->ItemCount() != tasks)
        return false;
    for (int i = 0; i < tasks; ++i)
        fillValues(side.queue->DownloadList()->GetItem(i), i);
    side.host->frame->SetDownloader(side.queue.get());
    side.host->Show();
    QApplication::processEvents();
    return true;
}

// One add's panel work; false when the panel shows something else than the queue.
double panelAdd(Side& side, bool& ok)
{
    TDownloadList* list = side.queue->DownloadList();
    const int n = side.added++;
    QElapsedTimer t;
    t.start();
    side.queue->Append(QStringLiteral("http://127.0.0.1:1/dl?v=new%1").arg(n),
                       QStringLiteral("/tmp/new%1.mtd").arg(n), false, KDirect, String());
    const int index = list->ItemCount() - 1;
    TUrlInfo info;
    info.Title = QStringLiteral("New song %1").arg(n);
    info.SavePath = QStringLiteral("/music/new%1.mp3").arg(n);
    info.Long = 215;
    SetTaskValues(info, list->GetItem(index)->Comment());
    TfrmDownloadList* frame = side.host->frame;
    frame->RefreshAppended();
    frame->qvDownloaderStateChanged(side.queue.get(), index, KBeforeConnecting);
    frame->qvDownloaderStateChanged(side.queue.get(), index, KDownloading);
    frame->qvDownloaderProgress(side.queue.get(), index, 1000, 500);
    frame->qvDownloaderStateChanged(side.queue.get(), index, KFinished);
    const double ms = t.nsecsElapsed() / 1e6;
    TListItems* rows = frame->lvDL->Items();
    ok = rows->Count() == list->ItemCount() && rows->Item(index)->Caption() == info.Title &&
         rows->Item(index)->SubItems()->Strings(2) == QStringLiteral("Finished");
    return ms;
}

double pathCheck(const TDownloadList* list, bool before, bool& ok)
{
    const String mp3 = QStringLiteral("/music/not queued.mp3");
    const String mtd = QStringLiteral("/home/user/.config/Quillory/Downloading/not queued.mp3.mtd");
    QElapsedTimer t;
    t.start();
    const int a = before ? indexOfSavePathByCopies(list, mp3) : IndexOfSavePath(list, mp3);
    const int b = before ? indexOfSavePathByCopies(list, mtd) : IndexOfSavePath(list, mtd);
    const double ms = t.nsecsElapsed() / 1e6;
    const String last = list->GetItem(list->ItemCount() - 1)->Comment()->Values(QStringLiteral("SavePath"));
    ok = ok && a < 0 && b < 0 &&
         (before ? indexOfSavePathByCopies(list, last) : IndexOfSavePath(list, last)) >= 0;
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 41;
    const int tasks = argc > 2 ? std::max(11, std::atoi(argv[2])) : 10000;
    QTemporaryDir dir;
    Side big, small;
    if (!dir.isValid() || !makeSide(big, dir.filePath(QStringLiteral("big.sav")), tasks) ||
        !makeSide(small, dir.filePath(QStringLiteral("small.sav")), 10)) {
        std::fprintf(stderr, "cannot restore the lists\n");
        return 1;
    }
    std::printf("per add, a list of %d tasks against one of 10, %d rounds\n", tasks, rounds);
    bench::PrintLoad("before");
    std::vector<double> panelBig, panelSmall, pathBig, pathSmall, pathBefore;
    bool allOk = true;
    for (int r = 0; r < rounds; ++r) {
        bool ok1 = false, ok2 = false, ok3 = true;
        if (r % 2 == 0) {
            panelBig.push_back(panelAdd(big, ok1));
            panelSmall.push_back(panelAdd(small, ok2));
            pathBig.push_back(pathCheck(big.queue->DownloadList(), false, ok3));
            pathBefore.push_back(pathCheck(big.queue->DownloadList(), true, ok3));
            pathSmall.push_back(pathCheck(small.queue->DownloadList(), false, ok3));
        } else {
            panelSmall.push_back(panelAdd(small, ok2));
            panelBig.push_back(panelAdd(big, ok1));
            pathSmall.push_back(pathCheck(small.queue->DownloadList(), false, ok3));
            pathBefore.push_back(pathCheck(big.queue->DownloadList(), true, ok3));
            pathBig.push_back(pathCheck(big.queue->DownloadList(), false, ok3));
        }
        allOk = allOk && ok1 && ok2 && ok3;
        QApplication::processEvents();
    }
    bench::PrintLoad("after");
    const double pb = bench::Median(panelBig), ps = bench::Median(panelSmall);
    const double qb = bench::Median(pathBig), qs = bench::Median(pathSmall), qo = bench::Median(pathBefore);
    std::printf("panel per add: %.3f ms with %d tasks, %.3f ms with 10, ratio (long / short) %.1f\n", pb, tasks, ps,
                pb / ps);
    std::printf("path check per add: %.3f ms with %d tasks, %.4f ms with 10, ratio (long / short) %.0f\n", qb, tasks,
                qs, qb / qs);
    std::printf("path check per add with %d tasks: %.3f ms as before (lines copied), %.3f ms now, ratio (before / "
                "now) %.2f\n",
                tasks, qo, qb, qo / qb);
    if (!allOk)
        std::printf("a result was wrong\n");
    big.host->frame->SetDownloader(nullptr);
    small.host->frame->SetDownloader(nullptr);
    return allOk ? 0 : 1;
}
