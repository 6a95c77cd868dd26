#pragma once
// THttpTransferThread: the one worker thread every HTTP transfer runs on (a download task, the single
// request, the resolver's page fetch). It runs the shared request procedure
// (platform/inet/HttpTransfer.h) once, from a copy of its settings taken when it is made, and frees
// itself when it ends. It never touches its owner: blocks are reported through calls on the main
// thread, the result through OnTerminate (main thread), read from the accessors below.
//
// Block reports: the worker does not wait for the main thread after each block. It adds the block's
// counts to a short queue of its own and reads on; the main thread runs OnProgress for every queued
// block, in order, in one turn (one wake-up for all the blocks that came meanwhile), and while
// blocks keep coming it comes back for them every kPullMs on its own (the worker wakes it again
// only once a visit found none, or when the queue is full). The worker
// waits only when kProgressQueued reports are still waiting, so it is never further ahead of the
// handlers than that. Every report runs before OnTerminate. A handler that raises ends the transfer
// as failed, with the exception's text as its error.
//
// The stop rule lives here: Detach() (main thread) silences the thread for good (no progress call,
// no OnTerminate), makes its result a failure and ends the transfer at its next check, a blocked
// read at once. The owner forgets the thread after detaching it; the thread frees itself.
#include "framework/core/DownloaderDef.h"
#include "platform/inet/HttpTransfer.h"
#include "platform/rtl/Thread.h"
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class THttpTransferThread : public TThread {
public:
    // How a text body becomes text: in the given charset, or first by the answer's own byte order
    // mark or Content-Type charset (a body that does not decode then fails the transfer).
    enum TTextDecoding { tdCharset, tdResponse };

    THttpTransferThread(const THttpTransferSettings& ASettings, THttpCharset ACharset = KAnsi,
                        TTextDecoding ADecoding = tdCharset);
    ~THttpTransferThread() override;

    const THttpTransferSettings& Settings() const { return FSettings; }

    // Main thread, for every block in order, until the thread is detached or terminated.
    std::function<void(Int64 TotalSize, Int64 Readed)> OnProgress;
    // Block reports that may wait for the main thread before the worker waits too.
    static constexpr int kProgressQueued = 64;
    // Diagnostic lines, on the worker thread; set before Start.
    TOnLog OnLog;

    // Main thread: see the stop rule above.
    void Detach();

    // The result, for OnTerminate. Succeeded: the transfer succeeded by the rules of its mode, its
    // text decoded, and it was not stopped.
    bool Succeeded() const { return FSucceeded; }
    const String& Text() const { return FText; }        // text mode: the decoded body
    // Why it failed ("" when it did not say); a progress handler's exception comes first.
    const String& Error() const { return FHandlerError.isEmpty() ? FError : FHandlerError; }
    int StatusCode() const { return FStatusCode; }      // 0 when no answer arrived
    Int64 FileSize() const { return FFileSize; }        // the announced (or counted) length
    bool DecodeFailed() const { return FDecodeFailed; } // the body arrived but did not decode
    bool TimedOut() const { return FTimedOut; }         // connecting or the body stalled past its limit
    bool EmptyBody() const { return FEmptyBody; }       // text mode: an answer without a body
    bool TooLarge() const { return FTooLarge; }         // text mode: a body over the settings' MaxTextBytes
    bool NoSpace() const { return FNoSpace; }           // file mode: the disk had no room above KeepFreeBytes

    // Transfer threads that exist (running, or ended and about to free themselves).
    static int LiveCount() { return FLive.load(); }

protected:
    void Execute() override;

private:
    // Worker: queues one block's counts (waits while the queue is full); main thread: runs the
    // handler for every block queued so far.
    void reportBlock(Int64 TotalSize, Int64 Readed);
    void runReports(bool aTimed);
    // The counts of the blocks not yet reported, and the state both sides share, under FReportLock.
    struct TBlock {
        Int64 Total, Readed;
    };
    std::mutex FReportLock;
    std::condition_variable FReportRoom;
    std::vector<TBlock> FReports;
    bool FReportsPosted = false;   // a call to runReports is on its way to the main thread
    bool FPullTimed = false;       // the main thread comes back for the blocks after kPullMs
    static constexpr int kPullMs = 10;
    std::unique_ptr<QObject> FPullContext = std::make_unique<QObject>();
    bool FWaitingForRoom = false;  // the worker waits for the main thread to take the queue
    int FReportsRunning = 0;       // runReports calls under way on the main thread
    String FHandlerError;          // main thread: what a raising handler said
    const THttpTransferSettings FSettings;
    const THttpCharset FCharset;
    const TTextDecoding FDecoding;
    THttpTransfer FTransfer;
    bool FSucceeded = false;
    String FText;
    String FError;
    int FStatusCode = 0;
    Int64 FFileSize = 0;
    bool FDecodeFailed = false;
    bool FTimedOut = false;
    bool FEmptyBody = false;
    bool FTooLarge = false;
    bool FNoSpace = false;
    static std::atomic<int> FLive;
};
