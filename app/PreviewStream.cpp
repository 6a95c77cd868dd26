#include "app/PreviewStream.h"

#include "Components/browser/MediaStream.h"
#include "Components/transcode/core/FFEncode.h"
#include "app/core/uMainDownload.h"
#include "downloads/PrivateFolder.h"
#include "framework/core/DebugTrace.h"
#include "platform/win/KernelObject.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>
#include <fcntl.h>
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
    // The file's folder and the file, both open: the engine writes through the descriptor, so a
    // link put in the file's place is never followed.
    privatefolder::TFolder Folder;
    String Name;
    int Fd = -1;

    void RemoveFile()
    {
        if (Folder.IsOpen() && !Name.isEmpty())
            ::unlinkat(Folder.Fd(), QFile::encodeName(Name).constData(), 0);
    }
    ~TShared()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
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
            // The engine opens its output by name: it gets the name of the descriptor made with the
            // file, which cannot lead anywhere else.
            const String output = privatefolder::ReopenPath(aShared->Fd);
            TOutputOptions oo = MakeOutputOptions(output, QStringLiteral("mp3"), 0, TPreviewStream::kBitrate);
            oo.ForceFormat = QStringLiteral("mp3");
            if (encoder.SetOutputFile(task, output, &oo)) {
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
            aShared->RemoveFile();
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
    if (FShared->WorkerDone)
        FShared->RemoveFile();
}

String TPreviewStream::TempFolder()
{
    const String runtime = KernelObject::RuntimeFolder();
    return runtime.isEmpty() ? String() : runtime + QStringLiteral("/quillory-preview/");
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
    // A folder of the user's alone, checked before each use; a file made new in it.
    FShared->Folder = privatefolder::TFolder::Open(TempFolder());
    if (!FShared->Folder.IsOpen()) {
        FLastError = FShared->Folder.Problem();
        GetDebugTracer()->LogMsgWithTypeTag(QStringLiteral("Preview not converted: ") + FLastError, cmtError,
                                            QStringLiteral("Preview"));
        return {};
    }
    FShared->Fd = FShared->Folder.CreateFile(QStringLiteral(".mp3"), &FShared->Name);
    if (FShared->Fd < 0) {
        FLastError = QStringLiteral("cannot make a file in %1").arg(FShared->Folder.Path());
        return {};
    }
    FShared->Path = FShared->Folder.Path() + FShared->Name;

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
