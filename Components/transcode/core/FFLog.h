#pragma once
// Capture of FFmpeg's log output and of the components' own messages, delivered line by line to one
// OnLog event (on the main thread by default).
#include "Components/transcode/core/FFBaseComponent.h"
#include <cstdarg>
#include <functional>

enum TLogLevel { llQuiet, llPanic, llFatal, llError, llWarning, llInfo, llVerbose, llDebug };

int LogLevelToAV(TLogLevel l);
TLogLevel AVToLogLevel(int n);

struct TLogInfo {
    TObject* Sender = nullptr;
    Cardinal ThreadID = 0;
    TLogLevel LogLevel = llQuiet;
    String LogMsg;
};

using TLogEvent = std::function<void(TObject* Sender, Cardinal AThreadID, TLogLevel ALogLevel, const String& ALogMsg)>;

class TFFLogger : public TFFBaseComponent {
    Q_OBJECT
public:
    explicit TFFLogger(TComponent* AOwner = nullptr);
    ~TFFLogger() override;

    TLogLevel LogLevel() const { return FLogLevel; }
    void SetLogLevel(TLogLevel v);
    bool TriggerEventInMainThread() const { return FTriggerEventInMainThread; }
    void SetTriggerEventInMainThread(bool v) { FTriggerEventInMainThread = v; }

    void InstallAVLogCallback();
    // The "loglevel" option: a level name or a number; raises EConvertError on anything else.
    void OptLogLevel(const String& arg);

    void Log(TObject* Sender, TLogLevel ALogLevel, const String& ALogMsg);
    // The same with the message formatted first, as printf formats AFormat with the arguments.
    template <class... TArgs>
        requires(sizeof...(TArgs) > 0)
    void Log(TObject* Sender, TLogLevel ALogLevel, const char* AFormat, TArgs... AArgs)
    {
        Log(Sender, ALogLevel, String::asprintf(AFormat, AArgs...));
    }

    TLogEvent OnLog;

    // The callback handed to FFmpeg; public so that tests can drive it directly.
    static void AVLogCallback(void* ptr, int level, const char* fmt, va_list vl);
    void Deliver(TObject* Sender, Cardinal AThreadID, TLogLevel ALogLevel, const String& ALogMsg);

private:
    friend TFFLogger* FFLogger();
    bool FAutoCreated = false;
    bool FTriggerEventInMainThread = true;
    TLogLevel FLogLevel = llInfo;
};

// The current logger; creates one on first use.
TFFLogger* FFLogger();

// A thread that another thread waits for without serving calls (an audio encoder's own thread,
// which the run's thread waits for) must never wait for the main thread itself: its lines go to
// the sink it installs instead of OnLog, and the thread it works for hands them on later with
// DeliverLogLine. nullptr removes the calling thread's sink.
using TLogLineSink = std::function<void(const TLogInfo& ALine)>;
void SetThreadLogSink(TLogLineSink* ASink);
void DeliverLogLine(const TLogInfo& ALine);

Cardinal CurrentThreadID();
