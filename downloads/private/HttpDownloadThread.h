#pragma once
// THttpDownloadThread: the transfer thread of one download task. It runs the shared request
// procedure (platform/inet/HttpTransfer.h) once and frees itself when it ends. It never touches its
// task: it reads only the values copied into it, reports every block through a blocking call on the
// main thread, and its result through the termination handler (main thread).
#include "downloads/MultiDownloader.h"
#include "platform/inet/HttpTransfer.h"
#include "platform/rtl/Thread.h"
#include <atomic>

class THttpDownloadThread : public TThread {
public:
    THttpDownloadThread(const String& aAcceptTypes, const String& aAgent, const String& aURL,
                        const String& aFileName, const String& aUserName, const String& aPassword,
                        const String& aPostQuery, const String& aReferer, bool aBinaryData,
                        bool aUseCache, const TOnItemProgressEvent& aProgress,
                        const TOnItemStateChangedEvent& aStateChange, bool aToFile,
                        const TOnLog& aOnLog, THttpCharset aCharset);
    ~THttpDownloadThread() override;

    // Any thread: the transfer ends at its next check and a blocked read returns at once; no
    // progress or state call runs for it any more.
    void Stop();

    String FTAcceptTypes, FTAgent, FTURL, FTFileName, FTStringResult, FTUserName, FTPassword,
        FTPostQuery, FTReferer;
    bool FTBinaryData = false;
    bool FTUseCache = false;
    bool FTResult = false;
    Int64 FTFileSize = 0;  // the announced length, 0 when none
    bool FTToFile = false;
    Int64 BytesToRead = 0;  // bytes of the last block
    Int64 BytesReaded = 0;  // bytes so far
    TOnItemProgressEvent FTProgress;
    TOnItemStateChangedEvent FTStateChange;
    TOnLog FOnLog;
    THttpCharset FHttpCharset = KAnsi;
    String FTError;  // why the transfer failed (empty on success)

    // Threads of this kind that exist (running or waiting to free themselves).
    static int LiveCount() { return FLive.load(); }

protected:
    void Execute() override;

private:
    void SyncProgress(Int64 total, Int64 readed);
    void NotifyState(EDownloadState aState);
    void WriteLog(const String& line);

    THttpTransfer FTransfer;
    static std::atomic<int> FLive;
};
