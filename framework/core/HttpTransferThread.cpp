#include "framework/core/HttpTransferThread.h"

#include <QScopeGuard>
#include <chrono>
#include <utility>

std::atomic<int> THttpTransferThread::FLive{0};

THttpTransferThread::THttpTransferThread(const THttpTransferSettings& ASettings, THttpCharset ACharset,
                                         TTextDecoding ADecoding)
    : TThread(true), FSettings(ASettings), FCharset(ACharset), FDecoding(ADecoding)
{
    ++FLive;
    SetFreeOnTerminate(true);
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
            FWaitingForRoom = true;
            FReportRoom.wait(lock, [this] {
                return int(FReports.size()) < kProgressQueued || Terminated() || FTransfer.Stopped();
            });
            FWaitingForRoom = false;
        }
        if (Terminated() || FTransfer.Stopped())
            return;
        FReports.push_back({TotalSize, Readed});
        // One call serves every block queued until it runs: only the first block after it posts.
        post = !std::exchange(FReportsPosted, true);
    }
    if (post)
        Queue([this] { runReports(); });
}

void THttpTransferThread::runReports()
{
    std::vector<TBlock> blocks;
    {
        const std::lock_guard lock(FReportLock);
        blocks.swap(FReports);
        FReportsPosted = false;  // a block queued from now on posts the next call
        ++FReportsRunning;
        if (FWaitingForRoom)
            FReportRoom.notify_all();
    }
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
    while (FReportsRunning > 0 || (FReportsPosted && !Terminated() && !FTransfer.Stopped()))
        FReportRoom.wait_for(lock, std::chrono::milliseconds(50));
}
