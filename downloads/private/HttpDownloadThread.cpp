/*
 * Performs one HTTP transfer on a worker thread and passes its progress to the main thread.
 * Execute copies the FT fields into a settings record, hooks the callbacks of FTransfer, runs it
 * and leaves the outcome in the fields again. The fields have no lock, so they are to be read
 * after the run or from a progress call, during which the worker waits. Stop sets the terminated
 * flag, which silences progress and state calls and turns the result into a failure.
 */
#include "downloads/private/HttpDownloadThread.h"

#include "platform/rtl/TextEncoding.h"

std::atomic<int> THttpDownloadThread::FLive{0};

THttpDownloadThread::THttpDownloadThread(const String& aAcceptTypes, const String& aAgent,
                                         const String& aURL, const String& aFileName,
                                         const String& aUserName, const String& aPassword,
                                         const String& aPostQuery, const String& aReferer,
                                         bool aBinaryData, bool aUseCache,
                                         const TOnItemProgressEvent& aProgress,
                                         const TOnItemStateChangedEvent& aStateChange, bool aToFile,
                                         const TOnLog& aOnLog, THttpCharset aCharset)
    : TThread(true),
      FTAcceptTypes(aAcceptTypes),
      FTAgent(aAgent),
      FTURL(aURL),
      FTFileName(aFileName),
      FTUserName(aUserName),
      FTPassword(aPassword),
      FTPostQuery(aPostQuery),
      FTReferer(aReferer),
      FTBinaryData(aBinaryData),
      FTUseCache(aUseCache),
      FTToFile(aToFile),
      FTProgress(aProgress),
      FTStateChange(aStateChange),
      FOnLog(aOnLog),
      FHttpCharset(aCharset)
{
    ++FLive;
    SetFreeOnTerminate(true);
}

THttpDownloadThread::~THttpDownloadThread()
{
    // Must come first: FTransfer and the copied fields, which Execute uses, are destroyed as soon
    // as this body ends.
    StopBeforeDestruction();
    --FLive;
}

void THttpDownloadThread::Stop()
{
    // The flag is raised before the transfer is broken off, so Execute already sees it when the
    // transfer returns.
    Terminate();
    FTransfer.Stop();
}

void THttpDownloadThread::WriteLog(const String& line)
{
    // Unlike progress, a log line is not handed to the main thread; the handler runs on the thread
    // that logs.
    if (FOnLog)
        FOnLog(line);
}

// Runs on the main thread while the worker waits. Stop() is called on the main thread too, so a
// stopped thread can never reach a task that has been detached (or freed) in the meantime.
void THttpDownloadThread::SyncProgress(Int64 total, Int64 readed)
{
    if (Terminated())
        return;
    if (FTProgress)
        FTProgress(this, FTURL, total, readed);
    // The progress handler may itself call Stop; NotifyState checks the flag again, so no state
    // call follows then.
    NotifyState(KDownloading);
}

void THttpDownloadThread::NotifyState(EDownloadState aState)
{
    if (!Terminated() && FTStateChange)
        FTStateChange(this, FTURL, aState);
}

void THttpDownloadThread::Execute()
{
    THttpTransferSettings s;
    s.URL = FTURL;
    s.Agent = FTAgent;
    s.AcceptTypes = FTAcceptTypes;
    s.UserName = FTUserName;
    s.Password = FTPassword;
    s.Referer = FTReferer;
    s.PostData = EncodeAnsiText(FTPostQuery);
    s.BinaryData = FTBinaryData;
    s.UseCache = FTUseCache;
    s.ToFile = FTToFile;
    s.FileName = FTFileName;

    FTransfer.OnLog = [this](const String& line) { WriteLog(line); };
    FTransfer.OnProgress = [this](Int64 total, Int64 readed) {
        // Must precede the next line, which overwrites the old count: with 4096 bytes so far and
        // readed at 10240, the block is 6144.
        BytesToRead = readed - BytesReaded;
        BytesReaded = readed;
        if (Terminated())
            return;
        // Two words of capture fit std::function's own buffer: no allocation per block.
        const Int64 counts[2] = {total, readed};
        // Capturing the local array by reference works because Synchronize returns only after the
        // call has run.
        Synchronize([this, &counts] { SyncProgress(counts[0], counts[1]); });
    };
    // A thread stopped before it got here sends no request and ends with FTResult still false.
    if (Terminated())
        return;
    const THttpTransferResult r = FTransfer.Execute(s);
    FTFileSize = r.FileSize;
    BytesReaded = r.BytesReaded;
    FTError = r.Error;
    // Only a successful transfer into memory is turned into text; with a file as target
    // FTStringResult stays empty.
    if (!FTToFile && r.Result)
        StreamToText(r.Body, FHttpCharset, FTStringResult);
    // A stop that arrives after the last byte still makes the result false.
    FTResult = r.Result && !Terminated();
}
