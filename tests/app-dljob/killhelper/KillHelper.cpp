// The child process of the kill tests (KillTest.cpp): it does one kind of the program's work in a
// loop, reporting on standard output each step that is complete, until the test kills it.
//
//   killhelper list <folder> <seed> <service base URL>
//       the download list of a queue whose tasks are added (each finishes or fails) and removed
//       at random; it starts from the list file the previous run left, as the program does.
//       After each step, when every task has ended and the list is saved: "ack <n> <tasks>",
//       tasks as caption:state pairs (F finished, X failed, U other) joined by ",".
//   killhelper convert <folder> <source file> [count]
//       converts and tags the source into <folder>/music/song<i>.mp3 as the download job does;
//       "done <i>" once song<i>.mp3 is in place. Stops after count conversions when given.
//   killhelper tag <mp3 file> <generation>
//       rewrites the file's tags with generation g = generation + 1, + 2, ... (title "Gen g",
//       artist "Artist g", album "Album g"); "tagged <g>" once generation g is written.
// Every mode first prints "ready" once it is set up.
#include "app/core/uMainDownload.h"
#include "app/core/uQVDef.h"
#include "downloads/MultiDownloader.h"
#include "platform/rtl/Strings.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

// Unbuffered, one write per line: what the test reads is exactly what was done before the kill.
void report(const QString& line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    [[maybe_unused]] const ssize_t n = ::write(1, bytes.constData(), size_t(bytes.size()));
}

QChar stateLetter(EDownloadState s)
{
    return s == KFinished ? u'F' : s == KFailed ? u'X' : u'U';
}

int runList(const QString& folder, quint32 seed, const QString& base)
{
    QRandomGenerator rng(seed);
    TMultiDownloader q;
    q.SetMaxTasks(3);
    const QString listFile = folder + "/downloadlist.sav";
    TDownloadList* list = q.DownloadList();
    list->LoadFromFile(listFile);
    q.SetListFileName(listFile);
    QDir().mkpath(folder + "/tmp");
    auto ended = [list] {
        for (int i = 0; i < list->ItemCount(); ++i)
            if (list->GetItem(i)->DownloadState() != KFinished && list->GetItem(i)->DownloadState() != KFailed)
                return false;
        return true;
    };
    auto summary = [list] {
        QStringList parts;
        for (int i = 0; i < list->ItemCount(); ++i)
            parts << list->GetItem(i)->Caption() + u':' + stateLetter(list->GetItem(i)->DownloadState());
        return parts.join(u',');
    };
    report(QStringLiteral("ready"));
    report(QStringLiteral("ack 0 ") + summary());
    for (int step = 1;; ++step) {
        const int n = list->ItemCount();
        if (n > 0 && rng.bounded(4) == 0) {
            list->RemoveByIndex(int(rng.bounded(n)));
        } else {
            const QString name = QStringLiteral("s%1-%2").arg(seed).arg(step);
            const bool fails = rng.bounded(3) == 0;
            const QString url = fails ? base + "/missing/" + name : base + "/dl?v=" + name;
            if (!q.Append(url, folder + "/tmp/" + name + ".mtd", false, KDirect, QString()))
                return 3;
            list->GetItem(list->ItemCount() - 1)->SetCaption(name);
        }
        // A failed transfer gives its slot back without starting the next task: resume as the
        // list panel does.
        if (!testsupport::WaitUntil([&] { q.Resume(); return ended() && !q.ListSavePending(); }))
            return 4;
        report(QStringLiteral("ack %1 ").arg(step) + summary());
    }
}

int runConvert(const QString& folder, const QString& source, int count)
{
    DownloadMessageBox() = [](const String&, int, TDownloadMessageKind, const QStringList&) {};
    TFreeTorvelThread::DelayMs = 0;
    TMultiDownloader q;
    q.SetMaxTasks(0);  // the tasks stay queued; their finished events are raised here
    const QString music = folder + "/music";
    QDir().mkpath(music);
    q.DownloadList()->LoadFromFile(folder + "/downloadlist.sav");
    q.SetListFileName(folder + "/downloadlist.sav");
    TCurrentInfo current;
    TDownloadJob job(nullptr, &q, &current);
    const int first = q.DownloadList()->ItemCount();
    report(QStringLiteral("ready"));
    for (int i = first; count <= 0 || i < first + count; ++i) {
        const QString id = QStringLiteral("song%1").arg(i);
        if (!q.Append("http://127.0.0.1:9/v=" + id, folder + "/" + id + ".mtd", true, KYouTube, QString()))
            return 3;
        TDownloadList* list = q.DownloadList();
        TDownloadItem* item = list->GetItem(list->ItemCount() - 1);
        TUrlInfo info;
        info.Action = UA_DOWNLOAD;
        info.Id = id;
        info.Title = QStringLiteral("Song %1").arg(i);
        info.Artist = QStringLiteral("Artist %1").arg(i);
        info.Album = QStringLiteral("Album");
        info.SavePath = music + "/" + id + ".mp3";
        info.ConvertType = QStringLiteral("mp3");
        info.Bitrate = 128;
        SetTaskValues(info, item->Comment());
        q.SaveListNow();
        job.qvDownloaderFinishedEvent(list, list->IndexOf(item), source, String(), QFileInfo(source).size());
        // The conversion runs beside this thread; the task's verdict follows it.
        while (item->AwaitsResult())
            testsupport::RunEventsFor(5);
        if (item->ResultRejected())
            return 5;
        report(QStringLiteral("done %1").arg(i));
        QCoreApplication::processEvents();
    }
    // Let the clean-up threads free their encoders before the end.
    testsupport::RunEventsFor(300);
    return 0;
}

int runTag(const QString& file, int generation)
{
    report(QStringLiteral("ready"));
    for (int g = generation + 1;; ++g) {
        if (!WriteMp3Tags(file, QStringLiteral("Gen %1").arg(g), QStringLiteral("Artist %1").arg(g),
                          QStringLiteral("Album %1").arg(g)))
            return 3;
        report(QStringLiteral("tagged %1").arg(g));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == "list" && args.size() == 5)
        return runList(args[2], args[3].toUInt(), args[4]);
    if (mode == "convert" && args.size() >= 4)
        return runConvert(args[2], args[3], args.value(4).toInt());
    if (mode == "tag" && args.size() == 4)
        return runTag(args[2], args[3].toInt());
    std::fprintf(stderr, "usage: killhelper list|convert|tag ...\n");
    return 2;
}
