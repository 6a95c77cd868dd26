#include "app/PreviewStream.h"

#include "Components/browser/MediaStream.h"
#include "Components/transcode/core/FFEncode.h"
#include "app/core/uMainDownload.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryFile>
#include <QWaitCondition>
#include <thread>
#include <unistd.h>

// What the window and the worker share. The worker publishes its conversion here while it runs,
// so that a drop can break it off; whichever side lets go last removes the file.
struct TPreviewStream::TShared {
    QMutex Lock;
    // Only the engine's own stop is used from the window: it raises a flag that the engine's
    // packet loop and its interrupt callback read. The encoder's Stop waits for the encoder's lock,
    // which a conversion run on the worker holds until it ends.
    TCustomFFmpeg* Engine = nullptr;
    bool Dropped = false;
    bool WorkerDone = false;
    String Path;
};

namespace {

// Workers still running: the application waits for them when it ends (they stop at their next
// packet once dropped), so none runs on while the libraries and statics go away.
QMutex gWorkersLock;
QWaitCondition gWorkersIdle;
int gWorkers = 0;

void waitForWorkersAtExit()
{
    QMutexLocker lock(&gWorkersLock);
    // A worker still opening a stream gives up within the engine's read time-out.
    while (gWorkers > 0)
        if (!gWorkersIdle.wait(&gWorkersLock, 15000))
            break;
}

// Runs on the worker: opens the stream, converts it into aShared->Path, reports the growing size
// and the end to the main thread.
void convert(std::shared_ptr<TPreviewStream::TShared> aShared, String aSource, QPointer<TGrowingFile> aOutput)
{
    const String path = aShared->Path;
    auto post = [aOutput](std::function<void(TGrowingFile*)> call) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [aOutput, call] {
                if (aOutput)
                    call(aOutput);
            },
            Qt::QueuedConnection);
    };
    auto writtenSize = [&path] { return QFileInfo(path).size(); };

    bool finished = false;
    {
        TFFEncoder encoder;
        encoder.SetTriggerEventInMainThread(false);
        encoder.SetProgressInterval(100);
        encoder.OnProgress = [&](TObject*, PProgressInfo) {
            bool dropped = false;
            {
                QMutexLocker lock(&aShared->Lock);
                dropped = aShared->Dropped;
            }
            // A drop that came before the run began may have found nothing running to stop.
            if (dropped) {
                encoder.Stop(false);
                return;
            }
            const qint64 size = writtenSize();
            post([size](TGrowingFile* out) { out->Grow(size); });
        };
        encoder.OnTerminate = [&finished](TObject*, const TTerminateInfo& info) {
            if (info.TaskIndex >= 0 && info.Finished)
                finished = true;
        };
        bool go = false;
        {
            QMutexLocker lock(&aShared->Lock);
            go = !aShared->Dropped;
        }
        int task = -1;
        if (go) {
            TInputOptions io;
            InitInputOptions(io);
            io.FileName = aSource;
            task = encoder.AddTask(aSource, &io);
        }
        if (task >= 0) {
            TOutputOptions oo = MakeOutputOptions(path, QStringLiteral("mp3"), 0, TPreviewStream::kBitrate);
            if (encoder.SetOutputFile(task, path, &oo)) {
                QMutexLocker lock(&aShared->Lock);
                go = !aShared->Dropped;
                if (go)
                    aShared->Engine = encoder.Task(task);
            } else {
                go = false;
            }
        }
        if (task >= 0 && go) {
            encoder.Start(0);
            QMutexLocker lock(&aShared->Lock);
            aShared->Engine = nullptr;
        }
    }
    const qint64 size = writtenSize();
    const bool ok = finished && size > 0;
    post([ok, size](TGrowingFile* out) { out->Finish(ok, size); });

    {
        QMutexLocker lock(&aShared->Lock);
        aShared->WorkerDone = true;
        if (aShared->Dropped)
            QFile::remove(path);
    }
    QMutexLocker lock(&gWorkersLock);
    if (--gWorkers == 0)
        gWorkersIdle.wakeAll();
}

}  // namespace

TPreviewStream::TPreviewStream(const String& aSourceURL, QObject* aParent)
    : QObject(aParent), FSourceURL(aSourceURL), FShared(std::make_shared<TShared>())
{
}

TPreviewStream::~TPreviewStream()
{
    if (!FUrl.isEmpty())
        TMediaStreamRegistry::Withdraw(FUrl);
    QMutexLocker lock(&FShared->Lock);
    FShared->Dropped = true;
    // The worker stops at its next packet (or read); it removes the file itself when it still
    // holds it.
    if (FShared->Engine)
        FShared->Engine->Stop(false);
    if (FShared->WorkerDone && !FShared->Path.isEmpty())
        QFile::remove(FShared->Path);
}

String TPreviewStream::TempFolder()
{
    return QDir::temp().filePath(QStringLiteral("quillory-preview-%1").arg(getuid())) + u'/';
}

String TPreviewStream::Start()
{
    if (!FUrl.isEmpty())
        return FUrl;
    TFFEncoder probe;
    if (!probe.AVLibLoaded() && !probe.LoadAVLib(QCoreApplication::applicationDirPath())) {
        FLastError = probe.LastErrMsg();
        return {};
    }
    const String folder = TempFolder();
    QDir().mkpath(folder);
    // A name of our own in our own folder; the engine writes the file.
    QTemporaryFile name(folder + QStringLiteral("XXXXXX.mp3"));
    name.setAutoRemove(false);
    if (!name.open()) {
        FLastError = name.errorString();
        return {};
    }
    FShared->Path = name.fileName();
    name.close();

    FOutput = new TGrowingFile(FShared->Path, QStringLiteral("audio/mpeg"), this);
    connect(FOutput, &TGrowingFile::Changed, this, [this] {
        if (FOutput && FOutput->Finished() && OnFinished) {
            auto done = std::move(OnFinished);
            OnFinished = nullptr;
            done(!FOutput->Failed());
        }
    });
    FUrl = TMediaStreamRegistry::Publish(FOutput, QStringLiteral(".mp3"));
    {
        static bool hooked = false;
        if (!hooked) {
            hooked = true;
            qAddPostRoutine(waitForWorkersAtExit);
        }
        QMutexLocker lock(&gWorkersLock);
        ++gWorkers;
    }
    std::thread(convert, FShared, FSourceURL, QPointer<TGrowingFile>(FOutput)).detach();
    return FUrl;
}
