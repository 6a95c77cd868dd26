#include "framework/core/HttpTransferThread.h"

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
    StopBeforeDestruction();
    --FLive;
}

void THttpTransferThread::Detach()
{
    // OnProgress stays: it may be the very call that detaches; Terminated keeps it from running again.
    OnTerminate = nullptr;
    Terminate();
    FTransfer.Stop();
}

void THttpTransferThread::Execute()
{
    FTransfer.OnLog = OnLog;
    // Without a handler the worker hands nothing to the main thread per block.
    if (OnProgress) {
        FTransfer.OnProgress = [this](Int64 total, Int64 readed) {
            if (Terminated())
                return;
            // Two words of capture fit std::function's own buffer: no allocation per block.
            const Int64 counts[2] = {total, readed};
            Synchronize([this, &counts] {
                // Detach runs on the main thread too: a detached thread never reaches its owner.
                if (!Terminated() && OnProgress)
                    OnProgress(counts[0], counts[1]);
            });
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
}
