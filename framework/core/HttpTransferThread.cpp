#include "framework/core/HttpTransferThread.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTimer>
#include <chrono>
#include <utility>

std::atomic<int> THttpTransferThread::FLive{0};

THttpTransferThread::THttpTransferThread(const THttpTransferSettings& ASettings, THttpCharset ACharset,
                                         TTextDecoding ADecoding)
    : TThread(true), FSettings(ASettings), FCharset(ACharset), FDecoding(ADecoding)
{
    ++FLive;
    SetFreeOnTerminate(true);
    // The main thread's visits for the blocks are timed there: their timer dies with this object.
    if (QCoreApplication* app = QCoreApplication::instance())
        FPullContext->moveToThread(app->thread());
}

THttpTransferThread::~THttpTransferThread()
{
    // Execute uses this object's fields: the worker ends (a blocked read at once) before they go.
    FTransfer.Stop();
    {
        const std::lock_guard lock(FReportLock);
        FReportRoom.notify_all();
    }
    StopBeforeDestruction();
    --FLive;
}

void THttpTransferThread::Detach()
{
    // OnProgress stays: it may be the very call that detaches; Terminated keeps it from running again.
    OnTerminate = nullptr;
    Terminate();
    FTransfer.Stop();
    // A worker waiting for room in the report queue stops waiting.
    const std::lock_guard lock(FReportLock);
    FReportRoom.notify_all();
}

void THttpTransferThread::reportBlock(Int64 TotalSize, Int64 Readed)
{
    bool post = false;
    {
        std::unique_lock lock(FReportLock);
        if (int(FReports.size()) >= kProgressQueued) {
            // A full queue does not wait for the next timed visit.
            if (!std::exchange(FReportsPosted, true)) {
                lock.unlock();
                Queue([this] { runReports(false); });
                lock.lock();
            }
            FWaitingForRoom = true;
            FReportRoom.wait(lock, [this] {
                return int(FReports.size()) < kProgressQueued || Terminated() || FTransfer.Stopped();
            });
            FWaitingForRoom = false;
        }
        if (Terminated() || FTransfer.Stopped())
            return;
        FReports.push_back({TotalSize, Readed});
        // One call serves every block queued until it runs: only the first block after it posts,
        // and none while a timed visit is to come.
        post = !FPullTimed && !std::exchange(FReportsPosted, true);
    }
    if (post)
        Queue([this] { runReports(false); });
}

void THttpTransferThread::runReports(bool aTimed)
{
    std::vector<TBlock> blocks;
    bool pullAgain = false;
    {
        const std::lock_guard lock(FReportLock);
        blocks.swap(FReports);
        // While blocks keep coming, the main thread comes back for them after kPullMs instead of
        // the worker waking it for each one (a wake-up per 16 KiB block cost a fast download a
        // tenth of its speed and a third more processor time). A visit that finds none ends it:
        // a block queued from then on posts the next call.
        if (aTimed)
            FPullTimed = false;
        else
            FReportsPosted = false;
        pullAgain = !blocks.empty() && !FPullTimed && !Terminated() && !FTransfer.Stopped();
        FPullTimed = FPullTimed || pullAgain;
        ++FReportsRunning;
        if (FWaitingForRoom)
            FReportRoom.notify_all();
    }
    if (pullAgain)
        QTimer::singleShot(kPullMs, FPullContext.get(), [this] { runReports(true); });
    // The worker's end waits for this: the thread is not freed under a handler that runs a nested
    // event loop.
    const auto done = qScopeGuard([this] {
        const std::lock_guard lock(FReportLock);
        --FReportsRunning;
        FReportRoom.notify_all();
    });
    for (const TBlock& b : blocks) {
        // Detach runs on the main thread too: a detached thread never reaches its owner, also not
        // with the blocks it had queued before.
        if (Terminated() || !OnProgress)
            return;
        try {
            OnProgress(b.Total, b.Readed);
        } catch (const std::exception& e) {
            FHandlerError = String::fromUtf8(e.what());
            FTransfer.Stop();
            Terminate();
        } catch (...) {
            FHandlerError = QStringLiteral("the progress handler failed");
            FTransfer.Stop();
            Terminate();
        }
    }
}

void THttpTransferThread::Execute()
{
    FTransfer.OnLog = OnLog;
    // Without a handler the worker hands nothing to the main thread per block.
    if (OnProgress) {
        FTransfer.OnProgress = [this](Int64 total, Int64 readed) {
            if (!Terminated())
                reportBlock(total, readed);
        };
    }
    if (Terminated())
        return;
    const THttpTransferResult r = FTransfer.Execute(FSettings);
    FFileSize = r.FileSize;
    FError = r.Error;
    FStatusCode = r.StatusCode;
    FTimedOut = r.TimedOut;
    FEmptyBody = r.EmptyBody;
    FTooLarge = r.TooLarge;
    FNoSpace = r.NoSpace;
    bool decoded = true;
    if (!FSettings.ToFile && r.Result) {
        if (FDecoding == tdResponse) {
            decoded = DecodeHttpText(r.Body, r.ContentType, FCharset, FText, FError);
            FDecodeFailed = !decoded;
        } else {
            StreamToText(r.Body, FCharset, FText);
        }
    }
    FSucceeded = r.Result && decoded && !Terminated();
    // The end comes after the last report: wait for the reports still on their way (unless the
    // thread is stopped: its calls may have been dropped) and for one that runs.
    std::unique_lock lock(FReportLock);
    while (FReportsRunning > 0 || ((FReportsPosted || FPullTimed) && !Terminated() && !FTransfer.Stopped()))
        FReportRoom.wait_for(lock, std::chrono::milliseconds(50));
}
