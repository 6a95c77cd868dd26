#pragma once
// THttpTransfer: the request procedure that every transfer thread runs (the single request and the
// download task): split the URL, open a session with the agent, send the request (HTTP/1.0), ask for
// the announced length before the body is read, read the body in INTERNET_BLOCK_SIZE blocks into
// memory or into a file, report progress after every block.
//
// A file body is written to a temporary file in the target's folder (folders are created) and renamed
// over the target only when the transfer succeeded, so a failed or stopped transfer leaves the target
// as it was. Runs on the calling (worker) thread; Stop() may be called from any thread.
#include "platform/rtl/Types.h"
#include <QByteArray>
#include <atomic>
#include <functional>
#include <mutex>

class TInternetRequest;

// The largest text body a transfer keeps in memory: far above any page, reply or list a service
// sends, far below what would hurt the program. A body that grows past it (an answer that never
// ends, or announces more) fails the transfer at once.
constexpr Int64 KMaxTextBodyBytes = Int64(32) << 20;

struct THttpTransferSettings {
    String URL;
    String Agent;            // empty: no User-Agent header
    String AcceptTypes;      // the one accepted media type; empty sends no Accept header
    String UserName, Password;
    String Referer;
    String ContentType;      // header line(s) sent with a body; empty: the form content type
    QByteArray PostData;     // non-empty makes the request a POST
    bool BinaryData = false; // the body is only read when its length was announced
    bool UseCache = false;   // there is no local cache: every request goes to the network
    bool ToFile = false;     // file mode (FileName) or text mode (Body)
    String FileName;
    String CAFile;           // trusted certificate authorities instead of the system's (tests)
    // Seconds to connect, and seconds the body may come slower than MinBytesPerSecond, before the
    // transfer fails; 0: the session's defaults (60 s to connect, 120 s below 1 byte per second).
    int StallSeconds = 0;
    int MinBytesPerSecond = 0;
    // Text mode: the body may hold at most this many bytes (0: no limit).
    Int64 MaxTextBytes = KMaxTextBodyBytes;
    // File mode: bytes that must stay free on the disk of FileName's folder. A body whose announced
    // length does not fit fails before it is read; one that would take the disk below it (an
    // answer without a length that never ends) fails when it gets there. 0: no such check.
    Int64 KeepFreeBytes = 0;
    // File mode: the body may hold at most this many bytes (0: no limit). A body announced larger
    // fails before it is read, one that grows past it (a stream that never ends) when it gets there.
    Int64 MaxFileBytes = 0;
};

struct THttpTransferResult {
    bool Result = false;     // the transfer succeeded by the rules of its mode
    bool Stopped = false;    // it was told to stop
    int StatusCode = 0;
    bool LengthKnown = false;
    Int64 FileSize = 0;      // the announced length, 0 when none
    Int64 BytesReaded = 0;
    QByteArray Body;         // text mode: the body bytes
    String ContentType;      // the response's Content-Type header
    String Error;            // why it failed
    bool TimedOut = false;   // it failed because connecting or the body stalled past its limit
    bool EmptyBody = false;  // text mode: the response came, without a body
    bool TooLarge = false;   // the body was (or announced to be) over MaxTextBytes or MaxFileBytes
    bool NoSpace = false;    // file mode: the body did not fit above KeepFreeBytes
};

// "32 MB": a size as the failure reasons give it (whole MiB, rounded).
String MegabytesText(Int64 aBytes);

class THttpTransfer {
public:
    using TProgress = std::function<void(Int64 TotalSize, Int64 Readed)>;
    using TLog = std::function<void(const String& Line)>;

    // Runs on the worker thread after every block (the caller hands it to the main thread).
    TProgress OnProgress;
    // One diagnostic line, on the worker thread.
    TLog OnLog;

    // Runs the request procedure once. Never throws.
    THttpTransferResult Execute(const THttpTransferSettings& Settings);

    // Any thread: the transfer ends at its next check, a blocked read returns at once.
    void Stop();
    bool Stopped() const { return FStopped.load(); }

private:
    void log(const String& line) const;
    bool run(const THttpTransferSettings& s, THttpTransferResult& r);

    std::atomic<bool> FStopped{false};
    std::mutex FLock;                       // guards FRequest against Stop()
    TInternetRequest* FRequest = nullptr;
};
