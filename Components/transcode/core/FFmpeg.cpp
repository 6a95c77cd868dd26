// Transcoding engine: events, option state and its reset, life cycle of a conversion.
#include "Components/transcode/core/FFmpeg.h"
#include "Components/transcode/core/FFLoad.h"
#include "Components/transcode/core/FFmpegApi.h"
#include "Components/transcode/core/FrameHook.h"
#include "Components/transcode/core/FormatConverter.h"
#include "Components/transcode/core/UnicodeProtocol.h"
#include "platform/rtl/Thread.h"
#include "Components/transcode/core/private/FFOwned.h"
#include "platform/rtl/ScopeGuard.h"
#include <QDateTime>
#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>

// ---------------------------------------------------------------- threads and events

void TManualEvent::Set()
{
    // The event stays signalled until Reset, so every waiter has to be woken here, and a WaitFor
    // that begins later returns at once.
    std::lock_guard l(FMutex);
    FSignalled = true;
    FCond.notify_all();
}

void TManualEvent::Reset()
{
    std::lock_guard l(FMutex);
    FSignalled = false;
}

bool TManualEvent::IsSet()
{
    std::lock_guard l(FMutex);
    return FSignalled;
}

// The predicate is tested before sleeping and after each wake-up, so a signal set earlier is not
// missed and a spurious wake-up does not end the wait. A time-out of 0 only polls the state.
bool TManualEvent::WaitFor(int ATimeoutMs)
{
    std::unique_lock l(FMutex);
    if (ATimeoutMs < 0) {
        FCond.wait(l, [this] { return FSignalled; });
        return true;
    }
    return FCond.wait_for(l, std::chrono::milliseconds(ATimeoutMs), [this] { return FSignalled; });
}

std::recursive_mutex& EngineListLock()
{
    // A function-local static is built on first call, under the language's own initialisation
    // guard, so code running before main can take the lock too. Being recursive, it lets its
    // holder lock it again.
    static std::recursive_mutex m;
    return m;
}

std::recursive_mutex& PostHookLock()
{
    static std::recursive_mutex m;
    return m;
}

namespace {
// Sets the calling thread's nice value (Linux keeps one per thread) the priority's step away from
// the main thread's: a worker started from another worker inherits that one's value.
void ApplyThreadPriority(TThreadPriority APriority)
{
    static constexpr int Steps[] = {19, 10, 5, 0, -5, -10, -20};   // tpIdle .. tpTimeCritical
    const int step = Steps[std::clamp(int(APriority), int(tpIdle), int(tpTimeCritical))];
    // -1 is a valid nice value as well as getpriority's error result; only errno, cleared
    // beforehand, tells them apart.
    errno = 0;
    // On Linux the process id is also the thread id of the main thread, so this reads the main
    // thread's nice value even when a worker calls it.
    const int base = getpriority(PRIO_PROCESS, id_t(getpid()));
    if (errno != 0)
        return;
    const auto self = id_t(syscall(SYS_gettid));
    // tpIdle goes to 19 whatever the base; the others are relative. With a base of 12, tpLowest
    // gives 12 + 10 = 22, clamped to 19, and tpHigher gives 12 - 5 = 7.
    const int wanted = APriority == tpIdle ? 19 : std::clamp(base + step, -20, 19);
    // Refused (a higher priority without the right to raise it): the thread keeps what it has.
    if (getpriority(PRIO_PROCESS, self) != wanted)
        setpriority(PRIO_PROCESS, self, wanted);
}
}  // namespace

// Runs one conversion on a worker; the stop event is signalled again however the run ends.

class TConvertThread : public TThread {
public:
    TConvertThread(TCustomFFmpeg* AOwner, TThreadPriority APriority) : FOwner(AOwner), FPriority(APriority) {}
    // Called here because FOwner and this class's Execute still exist at this point; in the base
    // destructor both would already be gone.
    ~TConvertThread() override { StopBeforeDestruction(); }
protected:
    void Execute() override
    {
        if (!FOwner)
            return;
        // Declared before the work, so it fires after DoConvert has returned, OnTerminate
        // included. A waiting Stop therefore comes back only when the worker has finished using
        // the engine's tables.
        const TScopeExit signalled([this] { FOwner->FStopEvent.Set(); });
        ApplyThreadPriority(FPriority);
        FOwner->DoConvert();
    }
private:
    TCustomFFmpeg* FOwner;
    TThreadPriority FPriority;
};

// Ends an engine that never started: its end report comes from this thread.
class TEngineTerminateThread : public TThread {
public:
    explicit TEngineTerminateThread(TCustomFFmpeg* AOwner) : FOwner(AOwner) {}
    ~TEngineTerminateThread() override { StopBeforeDestruction(); }
protected:
    void Execute() override
    {
        const TScopeExit signalled([this] { FOwner->FTermEvent.Set(); });
        FOwner->FinishConvert();
    }
private:
    TCustomFFmpeg* FOwner;
};

// Waits in slices of 20 ms, so that the main thread can run queued calls between them. On another
// thread the loop merely waits again until the event is set.
void TCustomFFmpeg::WaitServing(TManualEvent& AEvent)
{
    // A worker may be waiting for the main thread (progress, end reports): keep serving it.
    while (!AEvent.WaitFor(20))
        if (IsMainThread()) {
            CheckSynchronize(0);
            ProcessMessages();
        }
}

namespace {
TPreviewSinkFactory gPreviewSinkFactory = nullptr;
}

void SetPreviewSinkFactory(TPreviewSinkFactory AFactory) { gPreviewSinkFactory = AFactory; }

TPreviewSink* NewPreviewSink() { return gPreviewSinkFactory ? gPreviewSinkFactory() : nullptr; }

TCustomFFmpeg::TCustomFFmpeg(int AMaxFiles) : FMaxFiles(AMaxFiles)
{
    // The per-file tables below are sized once from this number, so it is checked before any of
    // them is allocated.
    if (AMaxFiles < 1 || AMaxFiles > 512)
        throw Exception("Assertion failed: AMaxFiles must lie in 1..512");
    Finput_files.resize(size_t(AMaxFiles));
    Finput_files_ts_offset.assign(size_t(AMaxFiles), 0);
    Finput_files_ts_scale.resize(size_t(AMaxFiles));
    Finput_codec_ctx.resize(size_t(AMaxFiles));
    Foutput_files.resize(size_t(AMaxFiles));
    Foutput_streams_for_file.resize(size_t(AMaxFiles));
    // Does nothing while the encoder libraries are not loaded; the initialisers in the class then
    // stand as the option defaults.
    ResetOptions();
}

TCustomFFmpeg::~TCustomFFmpeg()
{
    // Both events start out signalled, so an engine that never ran passes the two waits at once.
    // Otherwise the worker and the terminate thread must be done before their objects and then the
    // tables go.
    Stop(true);
    WaitServing(FTermEvent);
    FThreadHolder.reset();
    FTermThreadHolder.reset();
    // Virtual calls made from a destructor do not reach derived classes, so BeforeReleaseInputs
    // runs here in this class's empty form.
    ReleaseAll();
    if (ff::av_channel_layout_uninit)
        ff::av_channel_layout_uninit(&Fchannel_layout);
}

void TCustomFFmpeg::Log(TLogLevel ALevel, const String& AMsg) { FFLogger()->Log(this, ALevel, AMsg); }

void TCustomFFmpeg::ResetOptions()
{
    if (!FFLoader().Loaded(EncoderLibraries))
        return;
    Fmetadata_global_autocopy = Fmetadata_streams_autocopy = Fmetadata_chapters_autocopy = 1;
    Fstream_maps.clear();
    Fstreamid_map.clear();
    Fmeta_data_maps.clear();
    Fchapter_maps.clear();
    Fintra_matrix.clear();
    Finter_matrix.clear();
    Fvideo_rc_override_string.clear();
    Fme_threshold = 0;
    Fintra_dc_precision = 8;
    Fqp_hist = Fforce_fps = Fdo_psnr = false;
    Fdo_pass = 0;
    Fpass_logfilename_prefix.clear();
    Fvstats_filename.clear();
    Fforced_key_frames.clear();
    Fvideo_channel = 0;
    Fvideo_standard.clear();
    Fusing_vhook = false;
    ReleaseFrameHooks(FFirstHook);
    Fvideo_bitstream_filters.clear();
    Faudio_bitstream_filters.clear();
    Fsubtitle_bitstream_filters.clear();
    FJoinSlot = 0;
    Flast_asked_format.clear();
    Fframe_width = Fframe_height = 0;
    Fframe_aspect_ratio = 0;
    // -1 is FFmpeg's "none" value for pixel formats and, on the next line, for sample formats.
    Fframe_pix_fmt = -1;
    Faudio_sample_fmt = -1;
    for (int& m : Fmax_frames)
        m = INT32_MAX;
    Fframe_rate = {25, 1};
    Fvideo_qscale = 0;
    Fvideo_disable = false;
    Fvideo_discard = 0;
    Fvideo_codec_name.clear();
    Fvideo_codec_tag = 0;
    Fvideo_language.clear();
    Ftop_field_first = -1;
    Fvfilters.clear();
    Faudio_sample_rate = 44100;
    ff::av_channel_layout_uninit(&Fchannel_layout);
    Faudio_qscale = -99999.0f;
    Faudio_disable = false;
    Faudio_channels = 2;
    Faudio_codec_name.clear();
    Faudio_codec_tag = 0;
    Faudio_language.clear();
    Fsubtitle_disable = false;
    Fsubtitle_codec_name.clear();
    Fsubtitle_language.clear();
    Fsubtitle_codec_tag = 0;
    Fmux_preload = 0.5f;
    Fmux_max_delay = 0.7f;
    Frecording_time = NoTimeLimit;
    Fstart_time = 0;
    Frecording_timestamp = 0;
    Finput_ts_offset = 0;
    Fmetadata.reset();
    Faudio_stream_copy = Fvideo_stream_copy = Fsubtitle_stream_copy = 0;
    Fvideo_sync_method = -1;
    Faudio_sync_method = 0;
    Faudio_drift_threshold = 0.1f;
    Fcopy_ts = Fcopy_tb = Fopt_shortest = false;
    Fopt_programid = 0;
    // Unity gain for ApplyVolume: a sample of 1000 gives (1000 x 256 + 128) >> 8 = 1000, while a
    // volume of 128 would give 500.
    Faudio_volume = 256;
    Fexit_on_error = false;
    Fnb_frames_dup = Fnb_frames_drop = 0;
    FShowDupOrDrop = false;
    Fverbose = 1;
    Fthread_count = 1;
    Fsws_flags = 4;
    // Takes Fsws_flags as an argument, so the assignment above has to come first.
    InitOptions(FOptions, Fsws_flags);
    FPostHooks = 0;
    FPostHooksChanged = FJoinMode = FConverting = FFinished = FTerminated = FFatalException = false;
    FBroken = false;
    FTotalOutputDuration = -1;
}

bool TCustomFFmpeg::ReadTimeoutInterrupt(void* ASender)
{
    auto* self = static_cast<TCustomFFmpeg*>(ASender);
    // A time-out of zero or less switches the check off.
    if (!self || self->FReadTimeout <= 0)
        return false;
    // Read once, since another thread may change it, so the test and the message agree. The
    // initial NoTimeLimit makes the difference negative and never times out; the 0 stored by Stop
    // exceeds any time-out at once. The default of 10000 ms is compared as 10,000,000
    // microseconds.
    Int64 last = self->FLastRead;
    // 64-bit: a time-out of more than 35 minutes must not wrap.
    if (ff::av_gettime() - last > Int64(self->FReadTimeout) * 1000) {
        self->Log(llInfo, last == 0 ? QStringLiteral("connecting/reading/writing canceled")
                                    : QStringLiteral("connecting/reading/writing timeout"));
        return true;
    }
    return false;
}

bool TCustomFFmpeg::BrokenInterrupt(void* ASender)
{
    auto* self = static_cast<TCustomFFmpeg*>(ASender);
    return self && self->FBroken;
}

TThread* TCustomFFmpeg::StartConvert(bool AUseThread, TThreadPriority APriority)
{
    auto failStart = [&](const String& msg) {
        // Runs before FFatalException is set, because ReleaseAll hands that flag to
        // CloseOutputContext as the request to delete the output. The message is stored before
        // FinishConvert, so that OnTerminate can read it.
        ReleaseAll();
        Log(llQuiet, msg);
        FFatalException = true;
        FFatalMessage = msg;
        FinishConvert();
    };
    {
        // Taken together with the check of StopOrFinish, which may run on another thread: the
        // task either converts (and a stop breaks it off) or has ended (and is refused here).
        std::lock_guard claim(FStartMutex);
        // FinishConvert leaves FTerminated set, so an engine that has ended refuses a further
        // start, as does one that is running or being terminated.
        if (FConverting || FTerminated || FTerminating)
            return nullptr;
        if (Fnb_output_files > 0 && Fnb_input_files > 0) {
            FConverting = true;
            FBroken = false;
            FFinished = false;
            FTerminated = false;
            // The stop event is reset here, before the worker runs, so that a Stop(True) made
            // right after the start waits for the whole conversion.
            if (AUseThread)
                FStopEvent.Reset();
        }
    }
    if (Fnb_output_files <= 0) {
        failStart(QStringLiteral("At least one output file must be specified"));
        return nullptr;
    }
    if (Fnb_input_files <= 0) {
        failStart(QStringLiteral("At least one input file must be specified"));
        return nullptr;
    }
    if (AUseThread) {
        // The engine keeps ownership; the caller gets a plain pointer and must start the thread.
        // FStopEvent stays reset until Execute ends, so a waiting Stop, the destructor's included,
        // depends on that start.
        FThreadHolder = std::make_unique<TConvertThread>(this, APriority);
        FThread = FThreadHolder.get();
        return FThread;
    }
    // FStopEvent stays signalled during a synchronous run, so Pause has no effect on it and Stop
    // only sets FBroken and FLastRead without waiting.
    DoConvert();
    return nullptr;
}

void TCustomFFmpeg::DoConvert()
{
    FFinished = false;
    // Each step is guarded separately, so a failed Transcode still releases its files and reports
    // its end. A later failure overwrites the message of an earlier one.
    auto guarded = [this](const std::function<void()>& step) {
        try {
            step();
        } catch (const Exception& e) {
            Log(llQuiet, e.Message());
            FFatalException = true;
            FFatalMessage = e.Message();
        } catch (const std::exception& e) {
            Log(llQuiet, String::fromLocal8Bit(e.what()));
            FFatalException = true;
            FFatalMessage = String::fromLocal8Bit(e.what());
        }
    };
    guarded([this] { Transcode(); });
    guarded([this] { ReleaseAll(); });
    guarded([this] { FinishConvert(); });
}

void TCustomFFmpeg::FinishConvert()
{
    // The flags change before the event, so an OnTerminate handler already sees the engine as
    // ended, and they hold even if it throws. The handler runs on whichever thread got here:
    // worker, terminate thread or caller.
    FConverting = false;
    FTerminated = true;
    FThread = nullptr;
    if (OnTerminate)
        OnTerminate(this);
}

// Must not be asked to wait from the worker itself, for example in one of its event handlers: the
// event is set only once that worker's DoConvert has returned.
void TCustomFFmpeg::Stop(bool AWaitForStop)
{
    FBroken = true;
    if (!FStopEvent.IsSet()) {
        // A worker runs: a paused one goes on first, so that it sees the stop.
        Resume();
        if (AWaitForStop)
            WaitServing(FStopEvent);
        return;
    }
    // Without a worker: a blocking opening guarded by the read time-out gives up at its next check.
    FLastRead = 0;
}

void TCustomFFmpeg::StopOrFinish(bool AWaitForStop)
{
    bool converting = false;
    {
        std::lock_guard claim(FStartMutex);
        converting = FConverting;
        if (converting)
            FBroken = true;
        else if (!FTerminated && !FTerminating.exchange(true)) {
            // Reset before the thread exists, so the wait below cannot pass on the old signalled
            // state. The exchange above lets one call create the thread; later calls just wait for
            // the same event.
            FTermEvent.Reset();
            FTermThreadHolder = std::make_unique<TEngineTerminateThread>(this);
            FTermThreadHolder->Start();
        }
    }
    // Done after FStartMutex is released: waiting under it would block an OnTerminate handler that
    // calls StartConvert or StopOrFinish.
    if (converting) {
        Stop(AWaitForStop);
        return;
    }
    if (AWaitForStop)
        WaitServing(FTermEvent);
}

void TCustomFFmpeg::Pause()
{
    if (FStopEvent.IsSet())
        return;   // no worker: nothing to suspend
    FPaused = true;
}

void TCustomFFmpeg::Resume()
{
    {
        // Changing the flag under the mutex keeps the notification from falling between a waiter's
        // test and its sleep. Stop relies on this too, as it sets FBroken without the lock and
        // then calls here.
        std::lock_guard l(FPauseMutex);
        FPaused = false;
    }
    FPauseCond.notify_all();
}

void TCustomFFmpeg::WaitWhilePaused()
{
    // Spares a running conversion the mutex on each pass.
    if (!FPaused)
        return;
    std::unique_lock l(FPauseMutex);
    // FBroken ends the wait as well, so a Pause that arrives after a stop cannot hold the worker.
    FPauseCond.wait(l, [this] { return !FPaused || FBroken; });
}

void TCustomFFmpeg::ReleaseAll()
{
    if (!FFLoader().Loaded(EncoderLibraries))
        return;
    CleanupTranscode();
    // In join mode at most one output is closed: with three counted, min(1, 3) gives 1. The loop
    // after this one clears the stream lists of the other slots.
    int nOut = FJoinMode ? std::min(1, Fnb_output_files) : Fnb_output_files;
    for (int i = 0; i < nOut; ++i) {
        Foutput_streams_for_file[size_t(i)].clear();   // the streams' encoders with them
        CloseOutputContext(std::move(Foutput_files[size_t(i)]), FFatalException);
    }
    for (auto& l : Foutput_streams_for_file)
        l.clear();
    // With both counts at zero, a repeated call, such as the destructor's after a finished run,
    // has no files left to close.
    Fnb_output_files = 0;
    // Fnb_input_files is still unchanged here, so an override can reach the inputs through
    // InputFile before they are closed.
    BeforeReleaseInputs();
    for (int i = 0; i < Fnb_input_files; ++i) {
        // The decoder contexts go before the input file whose streams they belong to.
        Finput_codec_ctx[size_t(i)].clear();
        Finput_files[size_t(i)].reset();
        Finput_files_ts_scale[size_t(i)].clear();
    }
    Fnb_input_files = 0;
    Fstreamid_map.clear();
    Finput_codecs.clear();
    Foutput_codecs.clear();
    Fstream_maps.clear();
    Fmeta_data_maps.clear();
    Fchapter_maps.clear();
    Fintra_matrix.clear();
    Finter_matrix.clear();
    Fvideo_rc_override_string.clear();
    Fvideo_standard.clear();
    Fvideo_codec_name.clear();
    Faudio_codec_name.clear();
    Fsubtitle_codec_name.clear();
    ReleaseFrameHooks(FFirstHook);
    Fusing_vhook = false;
    Fvstats_file.reset();
    {
        // The preview window goes with the run (its bitmap is the converter's), closed outside
        // the lock: that waits for the main thread.
        std::shared_ptr<TPreviewSink> gone;
        {
            std::lock_guard lock(FPreviewerLock);
            gone = std::move(FPreviewer);
        }
    }
    FreeOptions(FOptions);
    Fmetadata.reset();
}
