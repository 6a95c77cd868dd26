// What an add costs the main thread in the parts that looked at every task or row, with a long
// list against a short one. Two lists of restored finished tasks, `tasks` long and 10 long, each
// task holding the fourteen values the program writes. Per add, on each list:
//   panel: a task appended to the queue, the panel's RefreshAppended, then the reports a download
//          brings to its row (connecting, downloading, 50 %, finished), with the panel's command
//          check after each;
//   names: FixFileName's checks of the two names of an add (the MP3 and the temporary file), each
//          a name no task has: the queued-path check (IndexOfSavePath) and the file-name check
//          (TDownloadList::IsSaveFileNameExists);
//   save:  the list's snapshot for the save after that add (TDownloadList::Snapshot).
// On the long list both are also timed against the same work done as it was before the list kept
// its indexes and change marks, kept here for that comparison only: the name checks as passes
// over every task (each task's value lines read in place, every file name compared), the snapshot
// as a comparison of every task with the run kept from the snapshot before. Sides alternate which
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
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Strings.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using Host = bench::ListPanelHost;

// The queued-path check as it was: a pass over every task, its value lines read in place and only
// a line of the path's length looked at.
int indexOfSavePathByPass(const TDownloadList* list, const String& path)
{
    const String name = QStringLiteral("SavePath");
    const qsizetype size = name.size() + 1 + path.size();
    for (int i = 0; i < list->ItemCount(); ++i) {
        const TStringList* values = list->GetItem(i)->Comment();
        bool may = path.isEmpty();
        for (int l = 0; !may && l < values->Count(); ++l) {
            const String& line = values->StringRef(l);
            may = line.size() == size && line.at(name.size()) == u'=' && QStringView(line).mid(name.size() + 1) == path;
        }
        if (may && values->Values(name) == path)
            return i;
    }
    return -1;
}

// The file-name check as it was: every task's file name compared.
bool fileNameExistsByPass(const TDownloadList* list, const String& name)
{
    for (int i = 0; i < list->ItemCount(); ++i)
        if (SameText(list->GetItem(i)->FileName(), name))
            return true;
    return false;
}

// The snapshot as it was: every task compared with the run kept from the snapshot before (the
// very same strings, state and options), a run copied when one of its tasks differs. It reads the
// tasks through their getters (a string copy is a reference count up and down), where the list
// read its own fields: a little more work per task than the pass it replaces.
bool sameString(const String& a, const String& b)
{
    return a.size() == b.size() && (a.isEmpty() || a.constData() == b.constData());
}

struct SnapshotByPass {
    std::vector<std::shared_ptr<const TListFileRun>> kept;

    std::shared_ptr<const TListFileRun> makeRun(const TDownloadList* list, int first, int end)
    {
        auto run = std::make_shared<TListFileRun>();
        for (int i = first; i < end; ++i) {
            const TDownloadItem* t = list->GetItem(i);
            TListFileEntry& e = run->Entries.emplace_back();
            e.Key = list->GetKey(i);
            e.FileName = t->FileName();
            e.Caption = t->Caption();
            e.CommentLines = t->Comment()->Count();
            for (int j = 0; j < e.CommentLines; ++j)
                run->CommentLines.append(t->Comment()->StringRef(j));
            e.State = int(t->DownloadState());
            e.Redirect = t->OrgRedirectOptions();
        }
        return run;
    }
    static bool holds(const TDownloadList* list, const TListFileRun& run, int first, int end)
    {
        if (int(run.Entries.size()) != end - first)
            return false;
        qsizetype line = 0;
        for (int i = first; i < end; ++i) {
            const TListFileEntry& e = run.Entries[size_t(i - first)];
            const TDownloadItem* t = list->GetItem(i);
            const TRedirOptions o = t->OrgRedirectOptions();
            if (!sameString(e.Key, list->GetKey(i)) || !sameString(e.FileName, t->FileName()) ||
                !sameString(e.Caption, t->Caption()) || e.State != int(t->DownloadState()) ||
                e.Redirect.YesINeedRedirect != o.YesINeedRedirect || e.Redirect.RedirectTheme != o.RedirectTheme ||
                !sameString(e.Redirect.RedirectURL, o.RedirectURL) || e.CommentLines != t->Comment()->Count())
                return false;
            for (int j = 0; j < e.CommentLines; ++j)
                if (!sameString(run.CommentLines[line + j], t->Comment()->StringRef(j)))
                    return false;
            line += e.CommentLines;
        }
        return true;
    }
    TListFileSnapshot take(const TDownloadList* list)
    {
        const int kRun = int(TListFileSnapshot::kListFileRun), n = list->ItemCount();
        const size_t runs = size_t((n + kRun - 1) / kRun);
        kept.resize(runs);
        TListFileSnapshot snapshot;
        for (size_t r = 0; r < runs; ++r) {
            const int first = int(r) * kRun, end = std::min(n, first + kRun);
            if (!kept[r] || !holds(list, *kept[r], first, end))
                kept[r] = makeRun(list, first, end);
            snapshot.Runs.push_back(kept[r]);
        }
        return snapshot;
    }
};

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
    SnapshotByPass before;  // the snapshot as it was, with runs of its own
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

// FixFileName's checks of both names of an add, none of them in use.
double nameChecks(const TDownloadList* list, bool before, bool& ok)
{
    const String mp3 = QStringLiteral("/music/not queued.mp3");
    const String mtd = QStringLiteral("/home/user/.config/Quillory/Downloading/not queued.mp3.mtd");
    const auto used = [&](const String& p) {
        return before ? indexOfSavePathByPass(list, p) >= 0 || fileNameExistsByPass(list, p)
                      : IndexOfSavePath(list, p) >= 0 || list->IsSaveFileNameExists(p);
    };
    QElapsedTimer t;
    t.start();
    const bool a = used(mp3);
    const bool b = used(mtd);
    const double ms = t.nsecsElapsed() / 1e6;
    // And the answers for names the last task has, as both ways give them.
    const TDownloadItem* last = list->GetItem(list->ItemCount() - 1);
    const String path = last->Comment()->Values(QStringLiteral("SavePath"));
    const String file = last->FileName().toUpper();
    ok = ok && !a && !b && IndexOfSavePath(list, path) == indexOfSavePathByPass(list, path) &&
         IndexOfSavePath(list, path) == list->ItemCount() - 1 && list->IsSaveFileNameExists(file) &&
         fileNameExistsByPass(list, file);
    return ms;
}

// The list's snapshot after an add, now or as it was; both must hold the list.
double snapshotAfterAdd(Side& side, bool before, bool& ok)
{
    const TDownloadList* list = side.queue->DownloadList();
    QElapsedTimer t;
    t.start();
    const TListFileSnapshot snapshot = before ? side.before.take(list) : list->Snapshot();
    const double ms = t.nsecsElapsed() / 1e6;
    const int n = list->ItemCount();
    const TListFileRun& lastRun = *snapshot.Runs.back();
    const TListFileEntry& e = lastRun.Entries.back();
    ok = ok && snapshot.Count() == size_t(n) && e.FileName == list->GetItem(n - 1)->FileName() &&
         e.State == int(list->GetItem(n - 1)->DownloadState()) &&
         lastRun.CommentLines.back() == list->GetItem(n - 1)->Comment()->Strings(e.CommentLines - 1);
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
    // The snapshots before the first add, as the save of the restored list took them.
    for (Side* side : {&big, &small}) {
        side->queue->DownloadList()->Snapshot();
        side->before.take(side->queue->DownloadList());
    }
    // The first queued-path check of a list whose paths are not indexed yet builds the index (the
    // program has it built as the list is restored, see TDownloadJob).
    QElapsedTimer first;
    first.start();
    const bool firstOk = IndexOfSavePath(big.queue->DownloadList(), QStringLiteral("/music/none.mp3")) < 0;
    const double firstMs = first.nsecsElapsed() / 1e6;
    std::vector<double> panelBig, panelSmall, namesBig, namesSmall, namesBefore, saveBig, saveSmall, saveBefore;
    bool allOk = true;
    for (int r = 0; r < rounds; ++r) {
        bool ok1 = false, ok2 = false, ok3 = true;
        const bool bigFirst = r % 2 == 0;
        Side* const order[2] = {bigFirst ? &big : &small, bigFirst ? &small : &big};
        for (Side* side : order) {
            const bool isBig = side == &big;
            TDownloadList* list = side->queue->DownloadList();
            (isBig ? panelBig : panelSmall).push_back(panelAdd(*side, isBig ? ok1 : ok2));
            if (isBig) {
                // Now and before, in turns.
                for (const bool before : {!bigFirst, bigFirst}) {
                    (before ? namesBefore : namesBig).push_back(nameChecks(list, before, ok3));
                    (before ? saveBefore : saveBig).push_back(snapshotAfterAdd(*side, before, ok3));
                }
            } else {
                namesSmall.push_back(nameChecks(list, false, ok3));
                saveSmall.push_back(snapshotAfterAdd(*side, false, ok3));
            }
        }
        allOk = allOk && ok1 && ok2 && ok3 && firstOk;
        QApplication::processEvents();
    }
    bench::PrintLoad("after");
    const double pb = bench::Median(panelBig), ps = bench::Median(panelSmall);
    const double nb = bench::Median(namesBig), ns = bench::Median(namesSmall), no = bench::Median(namesBefore);
    const double sb = bench::Median(saveBig), ss = bench::Median(saveSmall), so = bench::Median(saveBefore);
    std::printf("panel per add: %.3f ms with %d tasks, %.3f ms with 10, ratio (long / short) %.1f\n", pb, tasks, ps,
                pb / ps);
    std::printf("name checks per add: %.4f ms with %d tasks, %.4f ms with 10, ratio (long / short) %.1f\n", nb, tasks,
                ns, nb / ns);
    std::printf("name checks per add with %d tasks: %.3f ms as before (passes), %.4f ms now, ratio (before / now) "
                "%.0f\n",
                tasks, no, nb, no / nb);
    std::printf("the index of the paths built over %d restored tasks: %.3f ms\n", tasks, firstMs);
    std::printf("snapshot after an add: %.4f ms with %d tasks, %.4f ms with 10, ratio (long / short) %.1f\n", sb,
                tasks, ss, sb / ss);
    std::printf("snapshot after an add with %d tasks: %.3f ms as before (every task compared), %.4f ms now, ratio "
                "(before / now) %.0f\n",
                tasks, so, sb, so / sb);
    if (!allOk)
        std::printf("a result was wrong\n");
    big.host->frame->SetDownloader(nullptr);
    small.host->frame->SetDownloader(nullptr);
    return allOk ? 0 : 1;
}
