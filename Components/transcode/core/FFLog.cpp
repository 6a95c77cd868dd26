/*
 * Turns FFmpeg's log text and the components' own messages into single lines for the OnLog event.
 * AVLogCallback filters by level, joins each thread's fragments until a line ends, and passes
 * finished lines to Deliver, which Log calls directly. Deliver chooses between the calling
 * thread's sink, the main thread and a direct call. CurrentLogger holds the one logger,
 * CallbackLock guards the text state that all threads share, and the FFmpeg entries must be bound
 * before InstallAVLogCallback.
 */
#include "Components/transcode/core/FFLog.h"
#include "Components/transcode/core/FFUtils.h"
#include "Components/transcode/core/FFmpegApi.h"
#include "platform/rtl/SysUtils.h"
#include <QMutexLocker>
#include <mutex>
#include <QHash>
#include <QStringList>
#include <atomic>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
TFFLogger* CurrentLogger = nullptr;
// Read by the callback on whatever thread FFmpeg logs from, hence atomic. It outlives the logger,
// so a replacement starts at the level last stored here.
std::atomic<int> AVLevelThreshold{AV_LOG_INFO};
std::mutex& CallbackLock()
{
    static std::mutex m;
    return m;
}
// Unfinished lines by thread ID, so that fragments from two threads never mix in one line. Access
// needs CallbackLock.
QHash<Cardinal, String>& PendingText()
{
    static QHash<Cardinal, String> h;
    return h;
}
String PrevText;
int RepeatCount = 0;
thread_local TLogLineSink* ThreadSink = nullptr;

std::string VFormat(const char* fmt, va_list vl)
{
    // Over-long messages are never cut: measure first, then format into a buffer that fits.
    char small[2048];
    // vsnprintf uses up the list it is given, so each of the two passes gets its own copy.
    va_list copy;
    va_copy(copy, vl);
    int n = vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    // n leaves out the closing zero: 2047 characters still fit, 2048 need the larger buffer.
    if (n < int(sizeof small))
        return std::string(small, n);
    std::string big(size_t(n) + 1, '\0');
    va_copy(copy, vl);
    vsnprintf(big.data(), big.size(), fmt, copy);
    va_end(copy);
    big.resize(size_t(n));
    return big;
}
} // namespace

Cardinal CurrentThreadID() { return Cardinal(syscall(SYS_gettid)); }

int LogLevelToAV(TLogLevel l) { return (int(l) - 1) * 8; }

// Undoes LogLevelToAV and clamps the rest: 32 gives 32 / 8 + 1 = 5 (llInfo), 35 also gives 5, and
// 56 gives 8, cut to 7 (llDebug).
TLogLevel AVToLogLevel(int n)
{
    int v = n / 8 + 1;
    if (v < 0) v = 0;
    if (v > 7) v = 7;
    return TLogLevel(v);
}

TFFLogger* FFLogger()
{
    if (!CurrentLogger) {
        // The constructor stores itself in CurrentLogger; the flag set afterwards lets a logger
        // created explicitly later take its place.
        auto* l = new TFFLogger(nullptr);
        l->FAutoCreated = true;
    }
    return CurrentLogger;
}

TFFLogger::TFFLogger(TComponent* AOwner) : TFFBaseComponent(AOwner)
{
    // The destructor clears CurrentLogger, so the check below then passes. Pointers obtained from
    // FFLogger() earlier are no longer valid.
    if (CurrentLogger && CurrentLogger->FAutoCreated)
        delete CurrentLogger;
    if (CurrentLogger)
        throw Exception("Allow creating only one instance of TFFLogger.");
    FTriggerEventInMainThread = true;
    FLogLevel = AVToLogLevel(AVLevelThreshold.load());
    CurrentLogger = this;
}

TFFLogger::~TFFLogger()
{
    if (CurrentLogger == this)
        CurrentLogger = nullptr;
}

void TFFLogger::SetLogLevel(TLogLevel v)
{
    if (v == FLogLevel)
        return;
    FLogLevel = v;
    // Before the libraries are bound only FLogLevel changes; InstallAVLogCallback passes it on
    // later.
    if (ff::av_log_set_level) {
        AVLevelThreshold = LogLevelToAV(v);
        ff::av_log_set_level(AVLevelThreshold);
    }
}

void TFFLogger::InstallAVLogCallback()
{
    if (!ff::av_log_set_callback || !ff::av_log_set_level)
        throw Exception("Assertion failed: av_log_set_callback not bound");
    ff::av_log_set_callback(&TFFLogger::AVLogCallback);
    AVLevelThreshold = LogLevelToAV(FLogLevel);
    ff::av_log_set_level(AVLevelThreshold);
}

void TFFLogger::OptLogLevel(const String& arg)
{
    static const struct { const char* name; int level; } names[] = {
        {"quiet", -8}, {"panic", 0}, {"fatal", 8}, {"error", 16},
        {"warning", 24}, {"info", 32}, {"verbose", 40}, {"debug", 48}};
    for (const auto& n : names)
        if (arg.compare(String::fromLatin1(n.name), Qt::CaseInsensitive) == 0) {
            SetLogLevel(AVToLogLevel(n.level));
            return;
        }
    bool ok = false;
    int v = arg.trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(arg));
    // A number between two levels takes the lower one: 30 becomes 30 / 8 + 1 = 4 (llWarning),
    // which sets the threshold to 24.
    SetLogLevel(AVToLogLevel(v));
}

void SetThreadLogSink(TLogLineSink* ASink) { ThreadSink = ASink; }

void DeliverLogLine(const TLogInfo& ALine)
{
    if (TFFLogger* logger = CurrentLogger)
        logger->Deliver(ALine.Sender, ALine.ThreadID, ALine.LogLevel, ALine.LogMsg);
}

void TFFLogger::Deliver(TObject* Sender, Cardinal AThreadID, TLogLevel ALogLevel, const String& ALogMsg)
{
    if (!OnLog)
        return;
    if (ThreadSink) {
        (*ThreadSink)(TLogInfo{Sender, AThreadID, ALogLevel, ALogMsg});
        return;
    }
    TLogEvent handler = OnLog;
    auto call = [=] { handler(Sender, AThreadID, ALogLevel, ALogMsg); };
    if (FTriggerEventInMainThread)
        CallInMainThread(call);
    else
        call();
}

void TFFLogger::Log(TObject* Sender, TLogLevel ALogLevel, const String& ALogMsg)
{
    if (!OnLog)
        return;
    // llVerbose messages pass at every setting but llQuiet: at llError an llInfo message is held
    // back while an llVerbose one goes out.
    if (ALogLevel <= FLogLevel || (ALogLevel == llVerbose && FLogLevel != llQuiet))
        Deliver(Sender, CurrentThreadID(), ALogLevel, ALogMsg);
}

void TFFLogger::AVLogCallback(void* ptr, int level, const char* fmt, va_list vl)
{
    if (level > AVLevelThreshold.load())
        return;
    // The lines are cut under the lock and delivered after it: a delivery may wait for the main
    // thread, and the main thread may log meanwhile (its handler, or a decoder it runs), which
    // must not wait for the lock of a thread that waits for it.
    QStringList lines;
    const Cardinal tid = CurrentThreadID();
    {
        QMutexLocker lock(&CallbackLock());
        String& pending = PendingText()[tid];
        std::string text;
        // Only the start of a line gets the prefix; a fragment that continues a pending line must
        // not.
        if (ptr && pending.isEmpty()) {
            // Prefix naming the context (and its parent) that logs, as FFmpeg's own printer does.
            const AVClass* avc = *static_cast<AVClass**>(ptr);
            char buf[256];
            if (avc) {
                if (avc->version >= (50 << 16 | 15 << 8 | 3) && avc->parent_log_context_offset) {
                    void* parent = *reinterpret_cast<void**>(static_cast<char*>(ptr) + avc->parent_log_context_offset);
                    if (parent && *static_cast<AVClass**>(parent)) {
                        const AVClass* pc = *static_cast<AVClass**>(parent);
                        snprintf(buf, sizeof buf, "[%s @ %p] ", pc->item_name(parent), parent);
                        text += buf;
                    }
                }
                snprintf(buf, sizeof buf, "[%s @ %p]", avc->item_name(ptr), ptr);
                text += buf;
            }
        }
        text += VFormat(fmt, vl);
        // Each byte becomes the character of the same number, as the 8-bit text arrives.
        String line = String::fromLatin1(text.data(), qsizetype(text.size()));
        if (line.endsWith('\n') && line == PrevText) {
            ++RepeatCount;
            return;
        }
        // The count goes out ahead of the next different text: three equal lines give one line,
        // then "repeated 2 times" under the new message's thread and level.
        if (RepeatCount > 0) {
            lines << QStringLiteral("    Last message repeated %1 times").arg(RepeatCount);
            RepeatCount = 0;
        }
        PrevText = line;
        pending += line;
        qsizetype p;
        // One message may hold several lines or none; what follows the last newline waits for this
        // thread's next message.
        while ((p = pending.indexOf('\n')) >= 0) {
            lines << pending.left(p);
            pending.remove(0, p + 1);
        }
    }
    if (TFFLogger* logger = CurrentLogger)
        for (const String& one : lines)
            logger->Deliver(logger, tid, AVToLogLevel(level), one);
}
