// Repaints of the download list panel's visible rows, over a list of restored finished tasks whose
// titles are of the kinds a user's list holds (plain, with colour emoji, CJK, too long for the
// column), with DrawText's store of shaped texts (as the program runs) against the same repaints
// with the store switched off (every text shaped from scratch, as before the store). Two cases:
//   same:   the same rows repainted, as when a change elsewhere repaints the list;
//   scroll: the list scrolled by one row before each repaint, as an add at the end scrolls to the
//           new row: one row in view is new, the others were painted before.
// Both sides paint the same rows in a round and take turns going first; the store starts empty
// each time its side starts. Each round's last picture of both sides is compared pixel for pixel,
// and the store's side must have served texts from the store. Prints per round and the medians of
// the time per repaint, their ratio (off / on), the store's hits and misses per repaint and the
// machine's load. Needs a display (or QT_QPA_PLATFORM=offscreen).
// Run: bench_listpaint [rounds] [paints] [tasks]
#include "common/BenchCommon.h"
#include "common/ListPanelHost.h"
#include "common/SavedList.h"
#include "app/ListViewSP.h"
#include "downloads/MultiDownloader.h"
#include "platform/gui/ComCtrls.h"
#include "platform/gui/core/WinApi.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <cstring>

namespace {

QString title(int i)
{
    switch (i % 4) {
    case 0: return QStringLiteral("Finished song %1").arg(i);
    case 1: return QStringLiteral("Sunny Day \U0001F31E Song \U0001F3B5 %1").arg(i);
    case 2: return QStringLiteral("晴れた日の歌 中文歌曲 %1").arg(i);
    default: return QStringLiteral("A title far too long for the column it is shown in, cut with an ellipsis %1").arg(i);
    }
}

struct Side {
    double msPerPaint = 0;
    double hitsPerPaint = 0, missesPerPaint = 0;
    QImage last;
};

QImage grabList(TspSkinListViewSP* list)
{
    list->Invalidate();
    return list->Handle()->grab().toImage();
}

// Paints `paints` times from the row `top` on (scrolling one row further before each paint when
// asked), with the store on or off.
Side run(TspSkinListViewSP* list, bool store, bool scroll, int top, int paints)
{
    SetDrawTextCache(store);
    const int rowHeight = list->GetItemRect(1, drBounds).Top - list->GetItemRect(0, drBounds).Top;
    list->Scroll(0, (top - list->TopItem()->Index()) * rowHeight);
    QApplication::processEvents();
    const TDrawTextCacheStats before = DrawTextCacheStats();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < paints; ++i) {
        if (scroll)
            list->Scroll(0, rowHeight);
        list->Repaint();
        QApplication::processEvents();
    }
    Side s;
    s.msPerPaint = t.nsecsElapsed() / 1e6 / paints;
    const TDrawTextCacheStats after = DrawTextCacheStats();
    s.hitsPerPaint = double(after.Hits - before.Hits) / paints;
    s.missesPerPaint = double(after.Misses - before.Misses) / paints;
    s.last = grabList(list);
    SetDrawTextCache(true);
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int paints = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    const int tasks = argc > 3 ? std::max(100, std::atoi(argv[3])) : 10000;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("downloadlist.sav"));
    if (!dir.isValid() || !bench::WriteFinishedList(file, tasks, title)) {
        std::fprintf(stderr, "cannot write the list\n");
        return 1;
    }
    bench::ListPanelHost host;
    TMultiDownloader queue;
    queue.DownloadList()->LoadFromFile(file);
    if (queue.DownloadList()->ItemCount() != tasks) {
        std::fprintf(stderr, "the list was not restored\n");
        return 1;
    }
    host.frame->SetDownloader(&queue);
    host.Show();
    host.frame->RefreshList();
    QApplication::processEvents();
    TspSkinListViewSP* list = host.frame->lvDL;
    const int visible = list->VisibleRowCount();
    if (list->Items()->Count() != tasks || visible < 2 || tasks < visible + paints + 1) {
        std::fprintf(stderr, "the list shows %d rows of %d, %d in view\n", list->Items()->Count(), tasks, visible);
        return 1;
    }

    std::printf("repaints of the download list panel (%d rows in view of %d tasks), %d rounds of %d repaints\n", visible,
                tasks, rounds, paints);
    bench::PrintLoad("before");
    bool allOk = true;
    for (const char* mode : {"same", "scroll"}) {
        const bool scroll = std::strcmp(mode, "scroll") == 0;
        std::vector<double> on, off;
        for (int r = 0; r < rounds; ++r) {
            // Each round on rows of its own, both sides on the same ones.
            const int top = (r * (paints + visible)) % (tasks - visible - paints);
            Side a, b;
            if (r % 2 == 0) {
                a = run(list, true, scroll, top, paints);
                b = run(list, false, scroll, top, paints);
            } else {
                b = run(list, false, scroll, top, paints);
                a = run(list, true, scroll, top, paints);
            }
            const bool same = a.last == b.last && !a.last.isNull();
            const bool served = a.hitsPerPaint > 0;
            on.push_back(a.msPerPaint);
            off.push_back(b.msPerPaint);
            std::printf("%s round %d: store on %.3f ms, off %.3f ms per repaint, off/on %.2f; hits %.1f, misses %.1f per "
                        "repaint%s%s\n",
                        mode, r + 1, a.msPerPaint, b.msPerPaint, b.msPerPaint / a.msPerPaint, a.hitsPerPaint,
                        a.missesPerPaint, same ? "" : " (the pictures differ)", served ? "" : " (nothing from the store)");
            allOk = allOk && same && served;
        }
        const double mOn = bench::Median(on), mOff = bench::Median(off);
        std::printf("%s median: store on %.3f ms, off %.3f ms per repaint, ratio (off / on) %.2f\n", mode, mOn, mOff,
                    mOff / mOn);
    }
    bench::PrintLoad("after");
    host.frame->SetDownloader(nullptr);
    return allOk ? 0 : 1;
}
