// Times the download list panel's fill (`TfrmDownloadList::RefreshList`: one row per task with its
// title, save location, length, status text and state picture) against a well-kept peer doing the
// same: a QTreeWidget of four columns getting one item per task with the same four texts and the
// state icon, in a window of the same size. The tasks are a saved list of finished tasks restored
// into the queue, as the program restores them. Both sides run in the same process on the same
// tasks, alternating which goes first; both results are checked (row count and the texts of a
// sample of rows). Each side's time is the fill and the paint that follows it. Prints the
// medians, the ratio (peer / ours) and the machine's load. Needs a display (or
// QT_QPA_PLATFORM=offscreen). Run: bench_listfill [rounds] [tasks]
#include "common/BenchCommon.h"
#include "common/ListPanelHost.h"
#include "common/SavedList.h"
#include "app/ListViewSP.h"
#include "app/uDownloadList.h"
#include "downloads/MultiDownloader.h"
#include "framework/CLEngine.h"
#include "framework/core/CLMultiLang.h"
#include "platform/gui/ComCtrls.h"
#include "platform/gui/Forms.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>

namespace {

QString lengthText(int i)
{
    const int s = bench::FinishedLength(i);
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

using Host = bench::ListPanelHost;

double ours(Host& host, int tasks, bool& ok)
{
    QElapsedTimer t;
    t.start();
    host.frame->RefreshList();
    host.frame->lvDL->Repaint();
    QApplication::processEvents();
    const double ms = t.nsecsElapsed() / 1e6;
    TListItems* rows = host.frame->lvDL->Items();
    ok = rows->Count() == tasks;
    for (int i = 0; ok && i < tasks; i += 997) {
        TListItem* row = rows->Item(i);
        ok = row->Caption() == bench::FinishedTitle(i) && row->SubItems()->Strings(0) == bench::FinishedSavePath(i) &&
             row->SubItems()->Strings(1) == lengthText(i) && row->SubItems()->Strings(2) == QStringLiteral("Finished") &&
             row->ImageIndex() == 2;
    }
    return ms;
}

double peer(QTreeWidget& tree, const QIcon& icon, TDownloadList* list, int tasks, bool& ok)
{
    QElapsedTimer t;
    t.start();
    tree.setUpdatesEnabled(false);
    tree.clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(list->ItemCount());
    for (int i = 0; i < list->ItemCount(); ++i) {
        TDownloadItem* task = list->GetItem(i);
        TStrings* c = task->Comment();
        const int s = c->Values(QStringLiteral("Long")).trimmed().toInt();
        auto* item = new QTreeWidgetItem(QStringList{
            c->Values(QStringLiteral("Title")), c->Values(QStringLiteral("SavePath")),
            QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0')),
            QStringLiteral("Finished")});
        item->setIcon(0, icon);
        items.append(item);
    }
    tree.addTopLevelItems(items);
    tree.setUpdatesEnabled(true);
    tree.repaint();
    QApplication::processEvents();
    const double ms = t.nsecsElapsed() / 1e6;
    ok = tree.topLevelItemCount() == tasks;
    for (int i = 0; ok && i < tasks; i += 997) {
        QTreeWidgetItem* item = tree.topLevelItem(i);
        ok = item->text(0) == bench::FinishedTitle(i) && item->text(1) == bench::FinishedSavePath(i) && item->text(2) == lengthText(i) &&
             item->text(3) == QStringLiteral("Finished");
    }
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int tasks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("downloadlist.sav"));
    if (!dir.isValid() || !bench::WriteFinishedList(file, tasks)) {
        std::fprintf(stderr, "cannot write the list\n");
        return 1;
    }
    Host host;
    TMultiDownloader queue;
    queue.DownloadList()->LoadFromFile(file);
    if (queue.DownloadList()->ItemCount() != tasks) {
        std::fprintf(stderr, "the list was not restored\n");
        return 1;
    }
    host.frame->SetDownloader(&queue);
    host.Show();
    QTreeWidget tree;
    tree.setColumnCount(4);
    tree.setHeaderLabels({QStringLiteral("Title"), QStringLiteral("Save Location"), QStringLiteral("Length"),
                          QStringLiteral("Status")});
    tree.setRootIsDecorated(false);
    tree.setUniformRowHeights(true);
    tree.resize(700, 400);
    tree.show();
    QPixmap picture(16, 16);
    picture.fill(Qt::darkGreen);
    const QIcon icon(picture);
    QApplication::processEvents();

    std::printf("fill of %d rows from restored tasks, %d rounds\n", tasks, rounds);
    bench::PrintLoad("before");
    std::vector<double> o, p;
    bool allOk = true;
    for (int r = 0; r < rounds; ++r) {
        bool ok1 = false, ok2 = false;
        if (r % 2 == 0) {
            o.push_back(ours(host, tasks, ok1));
            p.push_back(peer(tree, icon, queue.DownloadList(), tasks, ok2));
        } else {
            p.push_back(peer(tree, icon, queue.DownloadList(), tasks, ok2));
            o.push_back(ours(host, tasks, ok1));
        }
        std::printf("round %d: ours %.1f ms, QTreeWidget %.1f ms%s\n", r + 1, o.back(), p.back(),
                    ok1 && ok2 ? "" : " (a result is wrong)");
        allOk = allOk && ok1 && ok2;
    }
    bench::PrintLoad("after");
    const double mo = bench::Median(o), mp = bench::Median(p);
    std::printf("median: ours %.1f ms, QTreeWidget %.1f ms, ratio (QTreeWidget / ours) %.2f\n", mo, mp, mp / mo);
    host.frame->SetDownloader(nullptr);
    return allOk ? 0 : 1;
}
