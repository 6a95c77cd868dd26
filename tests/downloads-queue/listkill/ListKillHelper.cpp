// The child process of ListKillTest: a queue with a long saved list (the list file in <folder>,
// as the previous run left it) that keeps adding tasks at random moments, which download from the
// demo service and finish or fail, until the test kills it. Reports on standard output, one
// write per line, at the moment the list shows it:
//   "ready" once the list is loaded and kept saved (its text prepared on the saving thread);
//   "shown <caption>" once a task is in the list;
//   "finished <caption>" / "failed <caption>" once a task has ended so;
//   "writing <tasks>" when a save starts to write (on the saving thread), "saved <count>" once the
//   main thread knows that <count> saves since "ready" are written.
// Run: listkillhelper <folder> <seed> <service base URL>
#include "downloads/MultiDownloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

void report(const QString& line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    [[maybe_unused]] const ssize_t n = ::write(1, bytes.constData(), size_t(bytes.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: listkillhelper <folder> <seed> <service base URL>\n");
        return 2;
    }
    const QString folder = args[1];
    const quint32 seed = args[2].toUInt();
    const QString base = args[3];
    QRandomGenerator rng(seed);
    QDir().mkpath(folder + "/tmp");

    TMultiDownloader q;
    q.SetMaxTasks(3);
    TDownloadList* list = q.DownloadList();
    q.OnStateChanged = [list](TObject*, int index, EDownloadState s) {
        if (s == KFinished || s == KFailed)
            report((s == KFinished ? QStringLiteral("finished ") : QStringLiteral("failed ")) + list->GetItem(index)->Caption());
    };
    const QString listFile = folder + "/downloadlist.sav";
    list->LoadFromFile(listFile);
    q.OnListWriting = [](int tasks) { report(QStringLiteral("writing %1").arg(tasks)); };
    q.SetListFileName(listFile);
    // The saving thread prepares the restored tasks' text first, as after the program's start.
    while (q.ListSavePending())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    report(QStringLiteral("ready"));
    const int savesBefore = q.ListSaveCount();
    int saves = 0;
    QTimer saved;
    QObject::connect(&saved, &QTimer::timeout, [&] {
        if (q.ListSaveCount() - savesBefore != saves)
            report(QStringLiteral("saved %1").arg(saves = q.ListSaveCount() - savesBefore));
    });
    saved.start(2);

    int added = 0;
    QTimer tick;
    tick.setSingleShot(true);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const QString name = QStringLiteral("s%1-%2").arg(seed).arg(++added);
        // One in four fails (the service has no such file).
        const QString url = rng.bounded(4) == 0 ? base + "/missing/" + name : base + "/dl?v=" + name;
        if (!q.Append(url, folder + "/tmp/" + name + ".mtd", false, KDirect, QString())) {
            app.exit(3);
            return;
        }
        list->GetItem(list->ItemCount() - 1)->SetCaption(name);
        report("shown " + name);
        // A failed transfer gives its slot back without starting the next task: resume as the
        // list panel does.
        q.Resume();
        tick.start(int(rng.bounded(20, 120)));
    });
    tick.start(0);
    return app.exec();
}
