// Transcoding engine: option state, opening inputs and outputs, life cycle.
#include "Components/transcode/FFmpeg.h"
#include "Components/transcode/FFLoad.h"
#include "Components/transcode/FFmpegApi.h"
#include "Components/transcode/FrameHook.h"
#include "Components/transcode/FormatConverter.h"
#include "Components/transcode/UnicodeProtocol.h"
#include "platform/rtl/Thread.h"
#include "Components/transcode/private/FFOwned.h"
#include "platform/rtl/ScopeGuard.h"
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

// ---------------------------------------------------------------- threads and events

void TManualEvent::Set()
{
    // The flag changes under the mutex, so a waiter cannot test it, miss the notification and then
    // sleep. The event stays signalled until Reset, which is why every waiter is woken rather than
    // one.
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
    // The answer is a snapshot: another thread may set or reset the event as soon as the lock is
    // released.
    std::lock_guard l(FMutex);
    return FSignalled;
}

// A negative time-out waits without limit and returns true; 0 merely polls. Otherwise the result
// is the flag's state when the wait ends, so false means the time ran out. The predicate makes
// spurious wake-ups harmless.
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
    // A function-local static is built on first use, so the lock is usable even from another
    // unit's static initialisation. Being recursive, it may be taken again by the thread that
    // already holds it.
    static std::recursive_mutex m;
    return m;
}

std::recursive_mutex& PostHookLock()
{
    static std::recursive_mutex m;
    return m;
}

// Runs one conversion on a worker; the stop event is signalled again however the run ends.
class TConvertThread : public TThread {
public:
    explicit TConvertThread(TCustomFFmpeg* AOwner) : FOwner(AOwner) {}
    // The stop belongs in this destructor and not in the base one: once the base destructor runs,
    // this class's Execute and FOwner no longer exist, and a thread still running would use them.
    ~TConvertThread() override { StopBeforeDestruction(); }
protected:
    void Execute() override
    {
        if (!FOwner)
            return;
        // The signal comes after DoConvert has returned, hence after OnTerminate too. A Stop(true)
        // from another thread therefore also waits for the end report, not just for the last
        // frame.
        const TScopeExit signalled([this] { FOwner->FStopEvent.Set(); });
        FOwner->DoConvert();
    }
private:
    TCustomFFmpeg* FOwner;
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
        // FinishConvert calls OnTerminate on this thread, so the handler must not assume that it
        // runs on the main one.
        FOwner->FinishConvert();
    }
private:
    TCustomFFmpeg* FOwner;
};

// Waits in slices of 20 ms. On the main thread each unsuccessful slice is followed by queued
// synchronised calls and messages; without that, a worker waiting for the main thread and the main
// thread waiting for the worker would block each other. Handlers can therefore run inside this
// call. On other threads it is a plain wait.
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
// Null until a factory is registered, and NewPreviewSink then returns null, so its callers have to
// cope with having no preview.
TPreviewSinkFactory gPreviewSinkFactory = nullptr;
}

void SetPreviewSinkFactory(TPreviewSinkFactory AFactory) { gPreviewSinkFactory = AFactory; }

TPreviewSink* NewPreviewSink() { return gPreviewSinkFactory ? gPreviewSinkFactory() : nullptr; }

TCustomFFmpeg::TCustomFFmpeg(int AMaxFiles) : FMaxFiles(AMaxFiles)
{
    if (AMaxFiles < 1 || AMaxFiles > 512)
        throw Exception("Assertion failed: AMaxFiles must lie in 1..512");
    // The per-file tables get their full size once and are then indexed by the running file
    // counts. OpenInputFile and OpenOutputFile refuse a file once its count reaches FMaxFiles,
    // which keeps the indexes within these vectors.
    Finput_files.assign(size_t(AMaxFiles), nullptr);
    Finput_files_ts_offset.assign(size_t(AMaxFiles), 0);
    Finput_files_ts_scale.resize(size_t(AMaxFiles));
    Finput_codec_ctx.resize(size_t(AMaxFiles));
    Foutput_files.assign(size_t(AMaxFiles), nullptr);
    Foutput_streams_for_file.resize(size_t(AMaxFiles));
    // Returns at once when the encoder libraries are not loaded yet; the members then keep the
    // values they were declared with.
    ResetOptions();
}

TCustomFFmpeg::~TCustomFFmpeg()
{
    // The order matters: first the worker is stopped and waited for, then a pending end report,
    // then both thread objects go, and only then are the files and contexts released that those
    // threads use through their owner pointer.
    Stop(true);
    WaitServing(FTermEvent);
    FThreadHolder.reset();
    FTermThreadHolder.reset();
    ReleaseAll();
    // The entry point is tested because the engine can be destroyed without FFmpeg ever having
    // been loaded.
    if (ff::av_channel_layout_uninit)
        ff::av_channel_layout_uninit(&Fchannel_layout);
}

void TCustomFFmpeg::Log(TLogLevel ALevel, const String& AMsg) { FFLogger()->Log(this, ALevel, AMsg); }

// Brings the options back to their defaults and clears the run flags. FTerminated is among them,
// and StartConvert refuses to run while it is set, so an engine that has finished needs this call
// before another run. Opened files are not closed here; that is the job of ReleaseAll.
void TCustomFFmpeg::ResetOptions()
{
    // The steps below call into FFmpeg through loaded entry points, so nothing can be reset
    // without the libraries.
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
    Fframe_pix_fmt = -1;
    Faudio_sample_fmt = -1;
    // The largest 32-bit value stands for no limit on the number of frames.
    for (int& m : Fmax_frames)
        m = INT32_MAX;
    Fframe_rate = {25, 1};
    Fvideo_qscale = 0;
    Fvideo_disable = false;
    Fvideo_discard = 0;
    Fvideo_codec_name.clear();
    Fvideo_codec_tag = 0;
    Fvideo_language.clear();
    // -1 leaves the field order undecided, as 0 and 1 are both real choices.
    Ftop_field_first = -1;
    Fvfilters.clear();
    Faudio_sample_rate = 44100;
    ff::av_channel_layout_uninit(&Fchannel_layout);
    // A value far outside any real quality serves as "not given", because 0 and negative qualities
    // are usable; NewAudioStream compares against the same number.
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
    ff::av_dict_free(&Fmetadata);
    Faudio_stream_copy = Fvideo_stream_copy = Fsubtitle_stream_copy = 0;
    Fvideo_sync_method = -1;
    Faudio_sync_method = 0;
    Faudio_drift_threshold = 0.1f;
    Fcopy_ts = Fcopy_tb = Fopt_shortest = false;
    Fopt_programid = 0;
    Faudio_volume = 256;
    Fexit_on_error = false;
    Fverbose = 1;
    Fthread_count = 1;
    Fsws_flags = 4;
    // Has to follow the assignment of Fsws_flags, which is passed in here.
    InitOptions(FOptions, Fsws_flags);
    FPostHooks = 0;
    FPostHooksChanged = FJoinMode = FConverting = FFinished = FTerminated = FFatalException = false;
    // Clears the stop request that Stop leaves behind; BrokenInterrupt would otherwise keep
    // reporting a stop.
    FBroken = false;
    FTotalOutputDuration = -1;
}

// Returning true makes FFmpeg give up a blocking call. FReadTimeout is in milliseconds and the
// clock in microseconds: with 5000, the call is cancelled once more than 5,000,000 microseconds
// have passed since FLastRead. A time-out of 0 or less switches the check off. FLastRead doubles
// as a control: Stop sets it to 0, which makes the elapsed time huge and cancels at the next
// check.
bool TCustomFFmpeg::ReadTimeoutInterrupt(void* ASender)
{
    auto* self = static_cast<TCustomFFmpeg*>(ASender);
    if (!self || self->FReadTimeout <= 0)
        return false;
    Int64 last = self->FLastRead;
    // 64-bit: a time-out of more than 35 minutes must not wrap.
    if (ff::av_gettime() - last > Int64(self->FReadTimeout) * 1000) {
        // 0 can only be a cancel request, as a real start time comes from av_gettime; the log text
        // tells the two cases apart.
        self->Log(llInfo, last == 0 ? QStringLiteral("connecting/reading/writing canceled")
                                    : QStringLiteral("connecting/reading/writing timeout"));
        return true;
    }
    return false;
}

// Takes the same untyped sender as ReadTimeoutInterrupt but looks at the stop request alone,
// without any clock. A null sender reports no stop.
bool TCustomFFmpeg::BrokenInterrupt(void* ASender)
{
    auto* self = static_cast<TCustomFFmpeg*>(ASender);
    return self && self->FBroken;
}

// Turns a codec name into its id, or throws with a reason fit for the user. An empty name is no
// error: it gives AV_CODEC_ID_NONE, which callers take as "choose one yourself". The id alone does
// not say which implementation was named, so callers look the name up again when they need the
// codec itself.
int TCustomFFmpeg::FindCodecByName(const QByteArray& AName, int AType, bool AEncoder, int AStrict)
{
    if (AName.isEmpty())
        return AV_CODEC_ID_NONE;
    const char* word = AEncoder ? "encoder" : "decoder";
    const AVCodec* c = AEncoder ? ff::avcodec_find_encoder_by_name(AName.constData())
                                : ff::avcodec_find_decoder_by_name(AName.constData());
    if (!c)
        throw FFmpegException(QStringLiteral("Unknown %1 '%2'").arg(word, String::fromLocal8Bit(AName)));
    if (c->type != AType)
        throw FFmpegException(QStringLiteral("Invalid %1 type '%2'").arg(word, String::fromLocal8Bit(AName)));
    // Compliance levels fall as they get more permissive, and experimental is -2. At the normal
    // level 0 the test 0 > -2 holds and the codec is refused; at -2 it is accepted.
    if ((c->capabilities & AV_CODEC_CAP_EXPERIMENTAL) && AStrict > FF_COMPLIANCE_EXPERIMENTAL) {
        String msg = QStringLiteral("%1 '%2' is experimental and might produce bad results.\r\nAdd '-strict experimental' if you want to use it.")
                         .arg(word, String::fromLatin1(c->name));
        // The default codec for the same id is suggested only when it is not experimental itself,
        // otherwise the hint would lead to the same refusal.
        const AVCodec* alt = AEncoder ? ff::avcodec_find_encoder(c->id) : ff::avcodec_find_decoder(c->id);
        if (alt && !(alt->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
            msg += QStringLiteral("\r\nOr use the non experimental %1 '%2'.").arg(word, String::fromLatin1(alt->name));
        throw FFmpegException(msg);
    }
    return c->id;
}

// Codec names apply to one input only. If they outlived a failed opening, they would be forced on
// the next file opened. The registry entry is removed for the calling thread, so this must run on
// the thread that added it.
void TCustomFFmpeg::CleanupFailedInput()
{
    FLastRead = NoTimeLimit;
    InterruptRegistry().Remove(std::this_thread::get_id(), this, &ReadTimeoutInterrupt);
    Fvideo_codec_name.clear();
    Faudio_codec_name.clear();
    Fsubtitle_codec_name.clear();
}

// Opens one input, probes it, seeks to the requested start and builds a decoder context per
// stream. Options given beforehand, such as format, codec names, program id and start time, are
// used up by this input. In return the properties of its streams are written to the frame and
// audio fields, from which the next output takes its defaults. On failure an exception is thrown
// and the file count stays as it was.
void TCustomFFmpeg::OpenInputFile(const String& AFileName)
{
    // Fnb_input_files is also the index of the slot filled below, so it must still be less than
    // FMaxFiles.
    if (Fnb_input_files >= FMaxFiles)
        throw FFmpegException(QStringLiteral("max input files %1 reached").arg(FMaxFiles));
    const AVInputFormat* fmt = nullptr;
    if (!Flast_asked_format.isEmpty()) {
        fmt = ff::av_find_input_format(Flast_asked_format.constData());
        if (!fmt)
            throw FFmpegException(QStringLiteral("Unknown input format: \"%1\"").arg(String::fromLocal8Bit(Flast_asked_format)));
        Flast_asked_format.clear();
    }
    // Owned here until the open call takes it (which frees it itself when it fails).
    FormatContextPtr owned(ff::avformat_alloc_context());
    if (!owned)
        throw FFmpegException("avformat_alloc_context failed");
    ApplyContextOptions(FOptions, owned.get(), FOptions.avformat_opts, nullptr, AV_OPT_FLAG_DECODING_PARAM);
    // From here a failure forgets the codec names given for this input and its read guard, and
    // closes what was opened.
    AVFormatContext* ic = nullptr;
    bool stored = false;
    // Declared after the context's owner, so on a throw it runs first. Before the opening succeeds
    // ic is null and just the names and the guard are undone; afterwards the opened input is
    // closed as well.
    const TScopeExit undo([&] {
        if (stored)
            return;
        if (ic)
            CloseInputContext(&ic);
        CleanupFailedInput();
    });
    // The option contexts are indexed by FFmpeg's media type: 0 is video, 1 is audio and 3 is
    // subtitle. An id of NONE leaves the choice to the demuxer, while a named decoder is forced
    // for probing too.
    owned->video_codec_id = AVCodecID(FindCodecByName(Fvideo_codec_name, AVMEDIA_TYPE_VIDEO, false, FOptions.avcodec_opts[0]->strict_std_compliance));
    owned->audio_codec_id = AVCodecID(FindCodecByName(Faudio_codec_name, AVMEDIA_TYPE_AUDIO, false, FOptions.avcodec_opts[1]->strict_std_compliance));
    owned->subtitle_codec_id = AVCodecID(FindCodecByName(Fsubtitle_codec_name, AVMEDIA_TYPE_SUBTITLE, false, FOptions.avcodec_opts[3]->strict_std_compliance));
    owned->flags |= AVFMT_FLAG_NONBLOCK;
    // Set before the opening, because the opening itself can block on a slow source.
    owned->interrupt_callback.callback = InterruptCallback;

    InterruptRegistry().Add(std::this_thread::get_id(), this, &ReadTimeoutInterrupt);
    // The clock starts right before the blocking call. It is restarted before the probing and the
    // seek, so the time-out applies to each of these steps and not to their sum.
    FLastRead = ff::av_gettime();
    // The open call takes the context, and frees it itself when it fails.
    AVFormatContext* opening = owned.release();
    int r = OpenInputContext(&opening, FileNameToFFmpeg(AFileName), fmt);
    if (r < 0)
        throw FFmpegException(ErrorText(AFileName, r));
    ic = opening;
    // An id of 0 means no program was chosen. Otherwise every stream is first discarded and those
    // of the matching program are then switched back on, so streams belonging to no program stay
    // off.
    if (Fopt_programid) {
        bool found = false;
        for (unsigned i = 0; i < ic->nb_streams; ++i)
            ic->streams[i]->discard = AVDISCARD_ALL;
        for (unsigned i = 0; i < ic->nb_programs; ++i) {
            AVProgram* p = ic->programs[i];
            if (p->id != Fopt_programid)
                p->discard = AVDISCARD_ALL;
            else {
                found = true;
                for (unsigned j = 0; j < p->nb_stream_indexes; ++j)
                    ic->streams[p->stream_index[j]]->discard = AVDISCARD_DEFAULT;
            }
        }
        if (!found)
            throw FFmpegException("Specified program id not found");
        // Cleared once used, so the next input is not searched for the same id.
        Fopt_programid = 0;
    }
    // The handler gets the live context and may adjust it before probing, but must not close it:
    // the undo guard still closes it on failure.
    if (OnBeforeFindStreamInfo)
        OnBeforeFindStreamInfo(this, ic);
    FLastRead = ff::av_gettime();
    if (ff::avformat_find_stream_info(ic, nullptr) < 0 && Fverbose >= 0) {
        const String msg = QStringLiteral("%1: could not find codec parameters").arg(AFileName);
        Log(llVerbose, msg);
        throw FFmpegException(msg);
    }
    // The requested position counts from the start of the content, so the container's own start is
    // added. A request of 10 s in a file starting at 1.4 s gives 10,000,000 + 1,400,000 =
    // 11,400,000 microseconds.
    Int64 timestamp = Fstart_time;
    if (ic->start_time != AV_NOPTS_VALUE)
        timestamp += ic->start_time;
    if (Fstart_time != 0) {
        FLastRead = ff::av_gettime();
        // A failed seek is not fatal: it is logged at most, and reading goes on from where the
        // file stands. The backward flag picks a point at or before the target, so nothing wanted
        // is skipped.
        if (ff::av_seek_frame(ic, -1, timestamp, AVSEEK_FLAG_BACKWARD) < 0 && Fverbose > 0)
            Log(llVerbose, QStringLiteral("%1: could not seek to position %2").arg(AFileName).arg(double(timestamp) / 1000000.0, 0, 'f', 3));
        Fstart_time = 0;
    }
    // The blocking part is over. The clock is parked and the guard removed, so that later calls on
    // this thread are not measured against an old start time.
    FLastRead = NoTimeLimit;
    InterruptRegistry().Remove(std::this_thread::get_id(), this, &ReadTimeoutInterrupt);

    std::vector<CodecContextPtr>& ctxs = Finput_codec_ctx[size_t(Fnb_input_files)];
    ctxs.clear();
    // One entry per stream, with the same index as ic->streams, including data and attachment
    // streams that are not decoded.
    ctxs.resize(ic->nb_streams);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        AVStream* st = ic->streams[i];
        AVCodecParameters* par = st->codecpar;
        if (par->codec_type < 0 || par->codec_type > 4) {
            ctxs.clear();
            throw FFmpegException("invalid codec_type");
        }
        // The decoder context that 2010's streams carried as st->codec.
        ctxs[i].reset(ff::avcodec_alloc_context3(nullptr));
        AVCodecContext* dec = ctxs[i].get();
        ff::avcodec_parameters_to_context(dec, par);
        // The decoder needs the unit in which packet timestamps are counted; the copied parameters
        // do not contain it.
        dec->pkt_timebase = st->time_base;
        dec->thread_count = Fthread_count;
        // Finput_codecs is one flat list across the inputs, so each stream adds an entry whatever
        // its type. Null means that no decoder was named for it.
        Finput_codecs.push_back(nullptr);
        switch (par->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            if (!Fvideo_codec_name.isEmpty())
                Finput_codecs.back() = ff::avcodec_find_decoder_by_name(Fvideo_codec_name.constData());
            ApplyContextOptions(FOptions, dec, FOptions.avcodec_opts[0], nullptr, AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
            // From here the input's picture properties replace the current frame settings. Output
            // settings given before the input was opened are lost, and with several video streams
            // the last one decides.
            Fframe_height = dec->height;
            Fframe_width = dec->width;
            {
                // The stream's pixel aspect ratio takes precedence over the decoder's. Multiplied
                // by width over height it becomes the display ratio: 64/45 at 720x576 gives about
                // 1.778, or 16:9. Without a pixel ratio the pixels count as square, and with no
                // size and no ratio 4:3 is assumed.
                AVRational sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : dec->sample_aspect_ratio;
                double ratio = sar.num && sar.den ? double(sar.num) / sar.den : 0;
                if (dec->width * dec->height != 0)
                    ratio = ratio ? ratio * dec->width / dec->height : double(dec->width) / dec->height;
                else if (ratio == 0)
                    ratio = 4.0 / 3.0;
                Fframe_aspect_ratio = float(ratio);
            }
            Fframe_pix_fmt = dec->pix_fmt < 0 ? 0 : dec->pix_fmt;
            // When the container gives no rate, the previous Fframe_rate stays, which is 25/1
            // after a reset.
            if (st->r_frame_rate.num)
                Fframe_rate = st->r_frame_rate;
            if (Fvideo_disable)
                st->discard = AVDISCARD_ALL;
            else if (Fvideo_discard)
                st->discard = AVDiscard(Fvideo_discard);
            break;
        case AVMEDIA_TYPE_AUDIO:
            if (!Faudio_codec_name.isEmpty())
                Finput_codecs.back() = ff::avcodec_find_decoder_by_name(Faudio_codec_name.constData());
            ApplyContextOptions(FOptions, dec, FOptions.avcodec_opts[1], nullptr, AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
            // A channel layout can own memory, so the old one is released before the copy replaces
            // it.
            ff::av_channel_layout_uninit(&Fchannel_layout);
            ff::av_channel_layout_copy(&Fchannel_layout, &dec->ch_layout);
            Faudio_channels = dec->ch_layout.nb_channels;
            Faudio_sample_rate = dec->sample_rate;
            Faudio_sample_fmt = dec->sample_fmt;
            if (Faudio_disable)
                st->discard = AVDISCARD_ALL;
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            if (!Fsubtitle_codec_name.isEmpty())
                Finput_codecs.back() = ff::avcodec_find_decoder_by_name(Fsubtitle_codec_name.constData());
            if (Fsubtitle_disable)
                st->discard = AVDISCARD_ALL;
            break;
        default:
            break;
        }
    }
    // Keeps the longest input, since inputs converted side by side end with the longest.
    // PrepareJoin replaces this with the sum when they are joined.
    if (ic->duration != AV_NOPTS_VALUE && ic->duration > FTotalOutputDuration)
        FTotalOutputDuration = ic->duration;
    Finput_files[size_t(Fnb_input_files)] = ic;
    // From here the input belongs to the table and is closed by ReleaseAll; the undo guard must
    // leave it alone.
    stored = true;
    // The offset shifts the input so that its start position becomes 0. With a timestamp of
    // 11,400,000 and no extra offset the entry is -11,400,000. When timestamps are to be copied,
    // only the offset given by the user remains.
    Finput_files_ts_offset[size_t(Fnb_input_files)] = Fcopy_ts ? Finput_ts_offset : Finput_ts_offset - timestamp;
    if (Fverbose >= 0)
        ff::av_dump_format(ic, Fnb_input_files, ic->url, 0);
    ++Fnb_input_files;
    Fvideo_codec_name.clear();
    Faudio_codec_name.clear();
    Fsubtitle_codec_name.clear();
}

// Reports which kinds of stream the opened inputs contain; OpenOutputFile uses this to avoid
// creating output streams that nothing would feed. For a joined output only the first input is
// asked. Without inputs all three answers are false.
void TCustomFFmpeg::CheckInputStreamTypes(bool AFirstOnly, bool& AHasVideo, bool& AHasAudio, bool& AHasSubtitle)
{
    AHasVideo = AHasAudio = AHasSubtitle = false;
    int n = AFirstOnly ? std::min(1, Fnb_input_files) : Fnb_input_files;
    for (int f = 0; f < n; ++f) {
        AVFormatContext* ic = Finput_files[size_t(f)];
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            int t = ic->streams[i]->codecpar->codec_type;
            // FFmpeg's types run from 0 for video to 4 for attachments; an unknown type is -1 and
            // is refused here.
            if (t < 0 || t > 4)
                throw FFmpegException("invalid codec_type of input file");
            if (t == AVMEDIA_TYPE_VIDEO) AHasVideo = true;
            if (t == AVMEDIA_TYPE_AUDIO) AHasAudio = true;
            if (t == AVMEDIA_TYPE_SUBTITLE) AHasSubtitle = true;
        }
    }
}

// The map is read by the stream's position in the output; positions beyond its end get id 0.
// Returns null when FFmpeg cannot create the stream, which callers turn into an exception.
AVStream* TCustomFFmpeg::NewStream(AVFormatContext* oc)
{
    AVStream* st = ff::avformat_new_stream(oc, nullptr);
    if (!st)
        return nullptr;
    size_t k = size_t(st->index);
    st->id = k < Fstreamid_map.size() ? Fstreamid_map[k] : 0;
    return st;
}

// Creates the engine's record for an FFmpeg stream and stores it at the stream's own index. The
// list owns the record, and the returned pointer stays valid when the list grows, because the list
// holds pointers. The stream itself belongs to the output context.
TAVOutputStream* TCustomFFmpeg::NewOutputStream(AVFormatContext*, int AFileIndex, AVStream* st)
{
    auto& list = Foutput_streams_for_file[size_t(AFileIndex)];
    auto ost = std::make_unique<TAVOutputStream>();
    ost->file_index = AFileIndex;
    ost->index = st->index;
    ost->st = st;
    TAVOutputStream* p = ost.get();
    if (list.size() <= size_t(st->index))
        list.resize(size_t(st->index) + 1);
    list[size_t(st->index)] = std::move(ost);
    // A placeholder for the codec. The stream makers write to Foutput_codecs.back(), so no other
    // stream may be added between this call and that write.
    Foutput_codecs.push_back(nullptr);
    return p;
}

// Keeps the requested format if the encoder lists it, otherwise takes the encoder's first. Without
// a list there is nothing to check against and the request stands.
void TCustomFFmpeg::ChooseSampleFormat(AVCodecContext* enc, const AVCodec* codec)
{
    if (!codec || !codec->sample_fmts)
        return;
    for (const AVSampleFormat* p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
        if (*p == enc->sample_fmt)
            return;
    enc->sample_fmt = codec->sample_fmts[0];
}

// Picks the listed rate nearest to the request. For 44100 against a list of 48000 and 32000 the
// distances are 3900 and 12100, so 48000 wins. With equal distances the earlier entry stays, as
// only a smaller one replaces it. The list ends with a 0.
void TCustomFFmpeg::ChooseSampleRate(AVCodecContext* enc, const AVCodec* codec)
{
    if (!codec || !codec->supported_samplerates)
        return;
    int best = 0, bestDiff = INT32_MAX;
    for (const int* p = codec->supported_samplerates; *p; ++p) {
        int d = std::abs(enc->sample_rate - *p);
        if (d < bestDiff) {
            bestDiff = d;
            best = *p;
        }
    }
    if (best != enc->sample_rate)
        Log(llWarning, QStringLiteral("Requested sampling rate unsupported using closest supported (%1)").arg(best));
    enc->sample_rate = best;
}

// Adds an audio stream to an output, either copied or encoded, using the current audio fields.
// Most of these settings are good for one stream: codec name, language, filters and copy mode are
// reset at the end, while channels and sample rate remain for the next one.
void TCustomFFmpeg::NewAudioStream(AVFormatContext* oc, int AFileIndex)
{
    AVStream* st = NewStream(oc);
    if (!st) {
        Faudio_codec_name.clear();
        Faudio_language.clear();
        throw FFmpegException("Could not alloc stream");
    }
    TAVOutputStream* ost = NewOutputStream(oc, AFileIndex, st);
    const AVCodec* codec = nullptr;
    int codecId = AV_CODEC_ID_NONE;
    if (Faudio_stream_copy != 1) {
        // A named encoder is also recorded in Foutput_codecs. One guessed from the container and
        // file name is not, and its entry stays null.
        if (!Faudio_codec_name.isEmpty()) {
            {
                // A refused name is forgotten with the stream's language, as the stream is.
                bool named = false;
                const TScopeExit forget([&] {
                    if (!named) {
                        Faudio_codec_name.clear();
                        Faudio_language.clear();
                    }
                });
                codecId = FindCodecByName(Faudio_codec_name, AVMEDIA_TYPE_AUDIO, true, FOptions.avcodec_opts[1]->strict_std_compliance);
                named = true;
            }
            codec = ff::avcodec_find_encoder_by_name(Faudio_codec_name.constData());
            Foutput_codecs.back() = codec;
        } else {
            codecId = ff::av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, AVMEDIA_TYPE_AUDIO);
            codec = ff::avcodec_find_encoder(AVCodecID(codecId));
        }
    }
    // avcodec_get_context_defaults3 on the stream's codec is now a context of our own.
    ost->enc.reset(ff::avcodec_alloc_context3(codec));
    AVCodecContext* enc = ost->enc.get();
    ost->bitstream_filters = std::move(Faudio_bitstream_filters);
    Faudio_bitstream_filters.clear();
    enc->thread_count = Fthread_count;
    enc->codec_type = AVMEDIA_TYPE_AUDIO;
    if (Faudio_codec_tag)
        enc->codec_tag = Faudio_codec_tag;
    // Some containers keep codec headers once in the file header and not in the stream. The flag
    // also goes into the shared options, which are applied to this encoder further down.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) {
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        FOptions.avcodec_opts[1]->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (Faudio_stream_copy == 1) {
        ost->stream_copy = true;
        // A copied stream needs no encoder settings, just the shape of the sound, which comes from
        // the audio fields last filled in by OpenInputFile.
        ff::av_channel_layout_default(&enc->ch_layout, Faudio_channels);
        enc->sample_rate = Faudio_sample_rate;
    } else {
        enc->codec_id = AVCodecID(codecId);
        ost->codec_id = codecId;
        ApplyContextOptions(FOptions, enc, FOptions.avcodec_opts[1],
                            codec && codec->priv_class ? enc->priv_data : nullptr,
                            AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
        if (Faudio_qscale > -99999.0f) {
            enc->flags |= AV_CODEC_FLAG_QSCALE;
            // FFmpeg counts quality in lambda units of 118 per step, so a quality of 5 becomes
            // 590.
            enc->global_quality = int(FF_QP2LAMBDA * Faudio_qscale);
        }
        ff::av_channel_layout_uninit(&enc->ch_layout);
        // The input's exact layout is kept only while the channel count still fits. If a 5.1 input
        // is to become stereo, the counts 6 and 2 differ and the default layout for 2 channels is
        // used.
        if (Fchannel_layout.nb_channels == Faudio_channels && Fchannel_layout.order == AV_CHANNEL_ORDER_NATIVE)
            ff::av_channel_layout_copy(&enc->ch_layout, &Fchannel_layout);
        else
            ff::av_channel_layout_default(&enc->ch_layout, Faudio_channels);
        enc->sample_fmt = AVSampleFormat(Faudio_sample_fmt);
        enc->sample_rate = Faudio_sample_rate;
        // Both choices correct the values just assigned, so they have to come after them. The time
        // base below then uses the corrected rate.
        ChooseSampleFormat(enc, codec);
        ChooseSampleRate(enc, codec);
    }
    enc->time_base = AVRational{1, enc->sample_rate > 0 ? enc->sample_rate : Faudio_sample_rate};
    if (!Faudio_language.isEmpty()) {
        ff::av_dict_set(&st->metadata, "language", Faudio_language.toUtf8().constData(), 0);
        Faudio_language.clear();
    }
    Faudio_disable = false;
    Faudio_codec_name.clear();
    Faudio_stream_copy = 0;
}

// The video counterpart of NewAudioStream. In copy mode only headers, tags and the pixel aspect
// ratio are set; size, rate, quality, matrices, rate control and filters are for encoding alone.
void TCustomFFmpeg::NewVideoStream(AVFormatContext* oc, int AFileIndex)
{
    AVStream* st = NewStream(oc);
    if (!st) {
        Fvideo_codec_name.clear();
        Fvideo_language.clear();
        throw FFmpegException("Could not alloc stream");
    }
    TAVOutputStream* ost = NewOutputStream(oc, AFileIndex, st);
    const AVCodec* codec = nullptr;
    int codecId = AV_CODEC_ID_NONE;
    if (Fvideo_stream_copy != 1) {
        if (!Fvideo_codec_name.isEmpty()) {
            {
                // A refused name is forgotten with the stream's language, as the stream is.
                bool named = false;
                const TScopeExit forget([&] {
                    if (!named) {
                        Fvideo_codec_name.clear();
                        Fvideo_language.clear();
                    }
                });
                codecId = FindCodecByName(Fvideo_codec_name, AVMEDIA_TYPE_VIDEO, true, FOptions.avcodec_opts[0]->strict_std_compliance);
                named = true;
            }
            codec = ff::avcodec_find_encoder_by_name(Fvideo_codec_name.constData());
            Foutput_codecs.back() = codec;
        } else {
            codecId = ff::av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, AVMEDIA_TYPE_VIDEO);
            codec = ff::avcodec_find_encoder(AVCodecID(codecId));
        }
    }
    ost->enc.reset(ff::avcodec_alloc_context3(codec));
    AVCodecContext* enc = ost->enc.get();
    ost->bitstream_filters = std::move(Fvideo_bitstream_filters);
    Fvideo_bitstream_filters.clear();
    enc->thread_count = Fthread_count;
    enc->codec_type = AVMEDIA_TYPE_VIDEO;
    enc->codec_id = AVCodecID(codecId);
    ost->codec_id = codecId;
    if (Fvideo_codec_tag)
        enc->codec_tag = Fvideo_codec_tag;
    // Bit 1 demands global headers and bit 2 local ones, so 3 asks for both. With 0 the container
    // decides; with 2 alone the container's wish is not considered.
    if ((Fvideo_global_header & 1) || (Fvideo_global_header == 0 && (oc->oformat->flags & AVFMT_GLOBALHEADER))) {
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        FOptions.avcodec_opts[0]->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (Fvideo_global_header & 2) {
        enc->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
        FOptions.avcodec_opts[0]->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    }
    if (Fframe_aspect_ratio > 0) {
        // Converts the display ratio back to a pixel ratio: 16:9 at 720x576 gives 1.778 * 576 /
        // 720 = 1.422, stored as 64/45. Without a size a 4:3 picture with square pixels is
        // assumed. The stream and the encoder must carry the same value, as the container writes
        // the stream's.
        double sar = Fframe_width > 0 && Fframe_height > 0 ? double(Fframe_aspect_ratio) * Fframe_height / Fframe_width
                                                           : double(Fframe_aspect_ratio) * 3 / 4;
        enc->sample_aspect_ratio = ff::av_d2q(sar, 255);
        st->sample_aspect_ratio = enc->sample_aspect_ratio;
    }
    if (Fvideo_stream_copy == 1)
        ost->stream_copy = true;
    else {
        AVRational rate = Fframe_rate.num ? Fframe_rate : AVRational{25, 1};
        ApplyContextOptions(FOptions, enc, FOptions.avcodec_opts[0], codec && codec->priv_class ? enc->priv_data : nullptr,
                            AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
        // An encoder with a fixed list of rates gets the nearest one, unless the rate is forced.
        // This precedes the time base, which is derived from the final rate.
        if (codec && codec->supported_framerates && !Fforce_fps)
            rate = codec->supported_framerates[ff::av_find_nearest_q_idx(rate, codec->supported_framerates)];
        // One tick lasts one frame, so the time base is the rate inverted: 30000/1001 frames per
        // second gives 1001/30000.
        enc->time_base = AVRational{rate.den, rate.num};
        enc->framerate = rate;
        enc->width = Fframe_width;
        enc->height = Fframe_height;
        enc->pix_fmt = AVPixelFormat(Fframe_pix_fmt);
        // Follows the assignment of pix_fmt because it checks that value. A pixel format of -1
        // matches no entry, so the encoder's first format is taken if it has a list.
        ChoosePixelFormat(enc, codec);
        if (Fintra_only)
            enc->gop_size = 0;
        if (Fvideo_qscale > 0 || Fsame_quality) {
            enc->flags |= AV_CODEC_FLAG_QSCALE;
            // With same quality and no scale given this is 0; the flag is set all the same.
            enc->global_quality = int(FF_QP2LAMBDA * Fvideo_qscale);
        }
        // The encoder frees its matrices with its context: they are its own copies.
        auto matrix = [this](const std::vector<uint16_t>& m) -> uint16_t* {
            if (m.size() != 64)
                return nullptr;
            auto* p = static_cast<uint16_t*>(ff::av_malloc(64 * sizeof(uint16_t)));
            if (p)
                std::copy(m.begin(), m.end(), p);
            return p;
        };
        enc->intra_matrix = matrix(Fintra_matrix);
        enc->inter_matrix = matrix(Finter_matrix);
        ParseRcOverride(enc);
        // Unless given, the rate buffer starts three quarters full: a size of 1,835,008 gives
        // 1,376,256.
        if (!enc->rc_initial_buffer_occupancy)
            enc->rc_initial_buffer_occupancy = enc->rc_buffer_size * 3 / 4;
        // The option is given in bits from 8 upwards, while the encoder counts from 0, so the
        // default 8 becomes 0.
        enc->intra_dc_precision = Fintra_dc_precision - 8;
        if (Fdo_psnr)
            enc->flags |= AV_CODEC_FLAG_PSNR;
        if (Fdo_pass == 1)
            enc->flags |= AV_CODEC_FLAG_PASS1;
        else if (Fdo_pass == 2)
            enc->flags |= AV_CODEC_FLAG_PASS2;
        // Must come after the time base is set, since the key frame times are converted to it.
        if (!Fforced_key_frames.isEmpty())
            ParseForcedKeyFrames(Fforced_key_frames, ost, enc);
        ost->avfilter = Fvfilters;
        Fvfilters.clear();
    }
    if (!Fvideo_language.isEmpty()) {
        ff::av_dict_set(&st->metadata, "language", Fvideo_language.toUtf8().constData(), 0);
        Fvideo_language.clear();
    }
    Fvideo_disable = false;
    Fvideo_codec_name.clear();
    Fforced_key_frames.clear();
    Fvideo_stream_copy = 0;
    // The format taken from the input applies to one stream; a further video stream starts with
    // none and lets its encoder decide.
    Fframe_pix_fmt = -1;
}

// Parses entries of the form start,end,q separated by slashes. A positive q fixes the quantiser
// for that range of frames; a negative one is a percentage of the normal quality.
// "0,99,4/100,199,-50" gives scale 4 for the first range and factor 0.5 for the second.
void TCustomFFmpeg::ParseRcOverride(AVCodecContext* enc)
{
    if (Fvideo_rc_override_string.isEmpty())
        return;
    QList<QByteArray> items = Fvideo_rc_override_string.split('/');
    auto* ov = static_cast<RcOverride*>(ff::av_mallocz(sizeof(RcOverride) * size_t(items.size())));
    if (!ov)
        throw FFmpegException("Out of memory");
    int n = 0;
    for (const QByteArray& item : items) {
        int start = 0, end = 0, q = 0;
        int got = std::sscanf(item.constData(), "%d,%d,%d", &start, &end, &q);
        // The third number may be missing, in which case q stays 0. The array is freed here
        // because the encoder does not own it yet.
        if (got < 2) {
            ff::av_free(ov);
            throw FFmpegException("error parsing rc_override");
        }
        ov[n].start_frame = start;
        ov[n].end_frame = end;
        if (q > 0) {
            ov[n].qscale = q;
            ov[n].quality_factor = 1.0f;
        } else {
            ov[n].qscale = 0;
            ov[n].quality_factor = float(-q) / 100.0f;
        }
        ++n;
    }
    // Handed over only once every entry has been read; from then on the encoder context frees it.
    enc->rc_override = ov;
    enc->rc_override_count = n;
}

// Turns a comma-separated list of times into ticks of the encoder's time base. ParseTime's result
// is taken as microseconds: 2 s is 2,000,000, which is tick 50 at 1/25. Entries keep the order in
// which they were written, and the index starts at the first.
void TCustomFFmpeg::ParseForcedKeyFrames(const String& AText, TAVOutputStream* ost, AVCodecContext* enc)
{
    const QStringList items = AText.split(',');
    ost->forced_kf_pts.clear();
    ost->forced_kf_pts.reserve(size_t(items.size()));
    for (const String& t : items)
        ost->forced_kf_pts.push_back(ff::av_rescale_q(ParseTime("force_key_frames", t, true), AVRational{1, AV_TIME_BASE},
                                                      enc->time_base));
    ost->forced_kf_index = 0;
}

// Throws in every case, so the caller never continues past it.
void TCustomFFmpeg::ReadFeedStreams(AVFormatContext*, const QByteArray& AUrl)
{
    // The feed format and its server are gone from today's FFmpeg: no feed can be read.
    throw FFmpegException(QStringLiteral("%1: feed streams are not available").arg(String::fromLocal8Bit(AUrl)));
}

void TCustomFFmpeg::ChoosePixelFormat(AVCodecContext* enc, const AVCodec* codec)
{
    if (!codec || !codec->pix_fmts)
        return;
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == enc->pix_fmt)
            return;
    // The encoder cannot take the input's format: its first one (the filter graph converts).
    enc->pix_fmt = codec->pix_fmts[0];
}

// Works like the other two stream makers, but without a format or rate to choose.
void TCustomFFmpeg::NewSubtitleStream(AVFormatContext* oc, int AFileIndex)
{
    AVStream* st = NewStream(oc);
    if (!st) {
        Fsubtitle_codec_name.clear();
        Fsubtitle_language.clear();
        throw FFmpegException("Could not alloc stream");
    }
    TAVOutputStream* ost = NewOutputStream(oc, AFileIndex, st);
    int codecId = AV_CODEC_ID_NONE;
    const AVCodec* codec = nullptr;
    if (Fsubtitle_stream_copy != 1) {
        {
            bool named = false;
            const TScopeExit forget([&] {
                if (!named)
                    Fsubtitle_codec_name.clear();
            });
            // Called even with an empty name, which gives NONE without throwing; the guess from
            // the container below then replaces that id.
            codecId = FindCodecByName(Fsubtitle_codec_name, AVMEDIA_TYPE_SUBTITLE, true, FOptions.avcodec_opts[3]->strict_std_compliance);
            named = true;
        }
        if (!Fsubtitle_codec_name.isEmpty())
            codec = ff::avcodec_find_encoder_by_name(Fsubtitle_codec_name.constData());
        else
            codecId = ff::av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, AVMEDIA_TYPE_SUBTITLE);
    }
    ost->enc.reset(ff::avcodec_alloc_context3(codec));
    AVCodecContext* enc = ost->enc.get();
    ost->bitstream_filters = std::move(Fsubtitle_bitstream_filters);
    Fsubtitle_bitstream_filters.clear();
    enc->codec_type = AVMEDIA_TYPE_SUBTITLE;
    if (Fsubtitle_codec_tag)
        enc->codec_tag = Fsubtitle_codec_tag;
    ost->stream_copy = Fsubtitle_stream_copy == 1;
    if (!ost->stream_copy) {
        if (!Fsubtitle_codec_name.isEmpty())
            Foutput_codecs.back() = codec;
        else
            codec = ff::avcodec_find_encoder(AVCodecID(codecId));
        enc->codec_id = AVCodecID(codecId);
        ost->codec_id = codecId;
        ApplyContextOptions(FOptions, enc, FOptions.avcodec_opts[3], codec && codec->priv_class ? enc->priv_data : nullptr,
                            AV_OPT_FLAG_SUBTITLE_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    }
    if (!Fsubtitle_language.isEmpty()) {
        ff::av_dict_set(&st->metadata, "language", Fsubtitle_language.toUtf8().constData(), 0);
        Fsubtitle_language.clear();
    }
    Fsubtitle_disable = false;
    Fsubtitle_codec_name.clear();
    Fsubtitle_stream_copy = 0;
}

// Adds a stream to the output opened last, so an output must exist already. Any name other than
// the video and audio ones is taken as a subtitle stream.
void TCustomFFmpeg::AddNewStream(const String& AName)
{
    if (Fnb_output_files <= 0)
        throw FFmpegException("At least one output file must be specified");
    AVFormatContext* oc = Foutput_files[size_t(Fnb_output_files - 1)];
    if (AName == "newvideo")
        NewVideoStream(oc, Fnb_output_files - 1);
    else if (AName == "newaudio")
        NewAudioStream(oc, Fnb_output_files - 1);
    else
        NewSubtitleStream(oc, Fnb_output_files - 1);
}

// Closes an output and decides whether its file stays. ADelete asks for removal whatever the size;
// without it only an empty file is removed. A null context is ignored.
void TCustomFFmpeg::CloseOutputContext(AVFormatContext* oc, bool ADelete)
{
    if (!oc)
        return;
    // Copied before the context is freed, because the url belongs to it and the name is still
    // needed for the removal.
    String name = FFmpegToFileName(oc->url);
    bool hasFile = !(oc->oformat->flags & AVFMT_NOFILE);
    // The file must be closed before its size is read, since buffered data is written out on
    // closing. The way of closing has to match the way OpenOutputFile opened it.
    if (hasFile && oc->pb) {
        if (IsUnicodeURL(oc->url))
            UnicodeClose(&oc->pb);
        else
            ff::avio_closep(&oc->pb);
    }
    ff::avformat_free_context(oc);
    // An output that received nothing is no file at all; a failed run's partial output neither.
    // Only regular files: an output may be a device or a pipe, which is never removed.
    if (hasFile && !name.isEmpty() && QFileInfo(name).isFile() && (ADelete || GetFileSize64(name) == 0))
        QFile::remove(name);
}

// Creates an output context, picks its format, adds the streams the inputs can feed and opens the
// file. The context is first owned locally, then by Foutput_files; until the file is open, any
// failure takes back both the entry and the streams. AJoin with more than one input makes this the
// only output.
void TCustomFFmpeg::OpenOutputFile(const String& AFileName, bool AJoin)
{
    if (FJoinMode)
        throw FFmpegException("Cannot join more than one output file.");
    if (Fnb_output_files >= FMaxFiles)
        throw FFmpegException(QStringLiteral("max output files %1 reached").arg(FMaxFiles));
    // Read here because NewVideoStream moves the filter text to its stream and then clears it.
    FEnableFilter = !Fvfilters.isEmpty();
    // Owned here until it is stored in Foutput_files.
    FormatContextPtr owned(ff::avformat_alloc_context());
    if (!owned)
        throw FFmpegException("avformat_alloc_context failed");
    AVFormatContext* oc = owned.get();
    QByteArray name = FileNameToFFmpeg(AFileName);
    const AVOutputFormat* fmt = nullptr;
    // Tested before the general format lookup, which would otherwise raise its own, less telling
    // error.
    if (Flast_asked_format == "ffm" && name.startsWith("http:")) {
        // A feed on a streaming server: the format is gone from today's libraries, so the feed
        // says so itself rather than the generic "not a suitable output format".
        ReadFeedStreams(oc, name);
    }
    if (!Flast_asked_format.isEmpty()) {
        fmt = ff::av_guess_format(Flast_asked_format.constData(), nullptr, nullptr);
        if (!fmt)
            throw FFmpegException(QStringLiteral("Requested output format '%1' is not a suitable output format").arg(String::fromLocal8Bit(Flast_asked_format)));
        Flast_asked_format.clear();
    } else {
        fmt = ff::av_guess_format(nullptr, name.constData(), nullptr);
        if (!fmt)
            throw FFmpegException(QStringLiteral("Unable to find a suitable output format for '%1'").arg(AFileName));
    }
    oc->oformat = fmt;
    oc->url = ff::av_strdup(name.constData());
    oc->interrupt_callback.callback = InterruptCallback;
    const int fileIndex = Fnb_output_files;
    Foutput_streams_for_file[size_t(fileIndex)].clear();

    // A kind of stream is wanted if it is to be copied, if the container has a default codec for
    // it or if a codec was named. It must then also exist in the inputs, when there are any, and
    // not be disabled.
    bool useVideo = Fvideo_stream_copy || fmt->video_codec != AV_CODEC_ID_NONE || !Fvideo_codec_name.isEmpty();
    bool useAudio = Faudio_stream_copy || fmt->audio_codec != AV_CODEC_ID_NONE || !Faudio_codec_name.isEmpty();
    bool useSub = Fsubtitle_stream_copy || fmt->subtitle_codec != AV_CODEC_ID_NONE || !Fsubtitle_codec_name.isEmpty();
    if (Fnb_input_files > 0) {
        bool hv, ha, hs;
        try {
            CheckInputStreamTypes(AJoin, hv, ha, hs);
        } catch (const Exception& e) {
            throw FFmpegException(QStringLiteral("check_audio_video_sub_inputs fail: %1").arg(e.Message()));
        }
        useVideo = useVideo && hv;
        useAudio = useAudio && ha;
        useSub = useSub && hs;
    }
    if (Faudio_disable) useAudio = false;
    if (Fvideo_disable) useVideo = false;
    if (Fsubtitle_disable) useSub = false;
    // Until the output is taken, a failure drops the streams made for it (and the context).
    bool taken = false;
    const TScopeExit dropStreams([&] {
        if (taken)
            return;
        // Finding the context in the table means ownership had already passed there. It is taken
        // back and the count lowered; before that point, the local owner still has it. Either way
        // the context is freed after the stream records that point into it are gone.
        if (Foutput_files[size_t(fileIndex)] == oc) {
            --Fnb_output_files;
            Foutput_files[size_t(fileIndex)] = nullptr;
            owned.reset(oc);
        }
        Foutput_streams_for_file[size_t(fileIndex)].clear();
    });
    // A stream that cannot be made names its kind in the reason.
    auto newStream = [&](bool AUse, void (TCustomFFmpeg::*AMake)(AVFormatContext*, int), const char* AKind) {
        if (!AUse)
            return;
        try {
            (this->*AMake)(oc, fileIndex);
        } catch (const Exception& e) {
            throw FFmpegException(QStringLiteral("%1 fail: %2").arg(QLatin1String(AKind), e.Message()));
        }
    };
    // The order fixes the stream indexes: video comes first, then audio, then subtitles. The ids
    // from Fstreamid_map are assigned by these same positions.
    newStream(useVideo, &TCustomFFmpeg::NewVideoStream, "new_video_stream");
    newStream(useAudio, &TCustomFFmpeg::NewAudioStream, "new_audio_stream");
    newStream(useSub, &TCustomFFmpeg::NewSubtitleStream, "new_subtitle_stream");

    if (Frecording_timestamp)
        ff::av_dict_set(&oc->metadata, "creation_time",
                        QDateTime::fromSecsSinceEpoch(Frecording_timestamp, Qt::UTC).toString(Qt::ISODate).toLatin1().constData(), 0);
    // Copied after the creation time, so a creation_time given by the user replaces it. The
    // entries are duplicated and the source freed, so they do not reach the next output.
    ff::av_dict_copy(&oc->metadata, Fmetadata, 0);
    ff::av_dict_free(&Fmetadata);

    Foutput_files[size_t(fileIndex)] = owned.release();
    ++Fnb_output_files;
    // Formats that write one file per picture need a number pattern such as %d in the name, or
    // each picture would overwrite the last.
    if ((fmt->flags & AVFMT_NEEDNUMBER) && !ff::av_filename_number_test(oc->url))
        throw FFmpegException(ErrorText(AFileName, -33));
    if (!(fmt->flags & AVFMT_NOFILE)) {
        // Opening can block, for instance on a network address, so the read guard covers just this
        // call and is removed before the result is checked.
        InterruptRegistry().Add(std::this_thread::get_id(), this, &ReadTimeoutInterrupt);
        FLastRead = ff::av_gettime();
        int r = IsUnicodeURL(name.constData()) ? UnicodeOpen(&oc->pb, name.constData(), 1)
                                               : ff::avio_open2(&oc->pb, name.constData(), AVIO_FLAG_WRITE, &oc->interrupt_callback, nullptr);
        FLastRead = NoTimeLimit;
        InterruptRegistry().Remove(std::this_thread::get_id(), this, &ReadTimeoutInterrupt);
        if (r < 0)
            throw FFmpegException(ErrorText(AFileName, r));
    }
    taken = true;
    // Mux delay and preload are given in seconds and stored in microseconds: 0.7 becomes about
    // 700,000.
    oc->max_delay = int(1000000 * Fmux_max_delay);
    oc->flags |= AVFMT_FLAG_NONBLOCK;
    FMuxPreload[fileIndex] = Int64(1000000.0 * double(Fmux_preload));
    ApplyContextOptions(FOptions, oc, FOptions.avformat_opts, nullptr, AV_OPT_FLAG_ENCODING_PARAM);
    Fstreamid_map.clear();
    Fforced_key_frames.clear();
    // With a single input there is nothing to join, and further outputs stay possible.
    if (AJoin && Fnb_input_files > 1)
        FJoinMode = true;
}

// Inputs of 10 s and 20 s give 30,000,000 microseconds. Inputs of unknown length add nothing, and
// if none is known the total is -1.
void TCustomFFmpeg::PrepareJoin()
{
    if (!FJoinMode)
        return;
    // The output's length is the sum of the inputs'. The one output context takes the inputs one
    // after another: its streams are fed from input j while input j is read (the join slot), so
    // no output entry needs repeating.
    Int64 total = 0;
    for (int i = 0; i < Fnb_input_files; ++i)
        if (Finput_files[size_t(i)]->duration > 0 && Finput_files[size_t(i)]->duration != AV_NOPTS_VALUE)
            total += Finput_files[size_t(i)]->duration;
    FTotalOutputDuration = total != 0 ? total : -1;
}

// Starts a conversion on a worker, whose thread object is returned, or runs it to the end in this
// call and returns null. Null also means that the start was refused or failed. The engine keeps
// ownership of the thread object.
TThread* TCustomFFmpeg::StartConvert(bool AUseThread, int)
{
    if (FConverting || FTerminated || FTerminating)
        return nullptr;
    auto failStart = [&](const String& msg) {
        // Files are released before the failure flag is set: CloseOutputContext gets that flag,
        // and a true value would delete outputs that have content. FinishConvert comes last so
        // that OnTerminate sees the failure and its message.
        ReleaseAll();
        Log(llQuiet, msg);
        FFatalException = true;
        FFatalMessage = msg;
        FinishConvert();
    };
    if (Fnb_output_files <= 0) {
        failStart(QStringLiteral("At least one output file must be specified"));
        return nullptr;
    }
    if (Fnb_input_files <= 0) {
        failStart(QStringLiteral("At least one input file must be specified"));
        return nullptr;
    }
    // Set before any worker exists, so that a second StartConvert is refused and StopOrFinish
    // takes the path for a running conversion.
    FConverting = true;
    FBroken = false;
    FFinished = false;
    FTerminated = false;
    if (AUseThread) {
        // The stop event is reset here, before the worker runs, so that a Stop(True) made right
        // after the start waits for the whole conversion.
        FStopEvent.Reset();
        FThreadHolder = std::make_unique<TConvertThread>(this);
        FThread = FThreadHolder.get();
        return FThread;
    }
    // The stop event is left untouched here, so for Stop and Pause there is no worker: Stop only
    // raises its flags and Pause does nothing.
    DoConvert();
    return nullptr;
}

void TCustomFFmpeg::DoConvert()
{
    FFinished = false;
    // Each step is guarded on its own, so a failed conversion still releases its files and still
    // reports its end. A later failure replaces the message of an earlier one.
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
    // Runs after a failure has been recorded, so partial outputs are deleted, and before the end
    // report, so the files are closed when OnTerminate is called.
    guarded([this] { ReleaseAll(); });
    guarded([this] { FinishConvert(); });
}

void TCustomFFmpeg::FinishConvert()
{
    // The flags change before the handler is called, so that it already finds the engine at rest.
    // FThread is only a borrowed pointer; the thread object stays in its holder.
    FConverting = false;
    FTerminated = true;
    FThread = nullptr;
    if (OnTerminate)
        OnTerminate(this);
}

void TCustomFFmpeg::Stop(bool AWaitForStop)
{
    // Raised before the resume: a worker leaving WaitWhilePaused must find the request already
    // there, or it would carry on converting.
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

// Makes sure an end report is delivered even if no conversion was ever started. A running one is
// simply stopped and reports by itself; otherwise a helper thread makes the report.
void TCustomFFmpeg::StopOrFinish(bool AWaitForStop)
{
    if (FConverting) {
        Stop(AWaitForStop);
        return;
    }
    // The exchange lets a single caller through, so two simultaneous calls cannot start two helper
    // threads and report the end twice.
    if (!FTerminated && !FTerminating.exchange(true)) {
        // Reset before the start, otherwise the wait below could return on the old signal.
        FTermEvent.Reset();
        FTermThreadHolder = std::make_unique<TEngineTerminateThread>(this);
        FTermThreadHolder->Start();
    }
    if (AWaitForStop)
        WaitServing(FTermEvent);
}

void TCustomFFmpeg::Pause()
{
    if (FStopEvent.IsSet())
        return;   // no worker: nothing to suspend
    // This only asks for the pause; the worker halts when it next reaches WaitWhilePaused.
    FPaused = true;
}

void TCustomFFmpeg::Resume()
{
    {
        // Cleared under the mutex so that the change cannot fall between a waiter's test and its
        // sleep, which would lose the wake-up below.
        std::lock_guard l(FPauseMutex);
        FPaused = false;
    }
    FPauseCond.notify_all();
}

void TCustomFFmpeg::WaitWhilePaused()
{
    // A quick test without the lock keeps the usual unpaused case cheap.
    if (!FPaused)
        return;
    std::unique_lock l(FPauseMutex);
    // A stop request ends the wait too, so the caller has to check FBroken afterwards.
    FPauseCond.wait(l, [this] { return !FPaused || FBroken; });
}

// Gives back what the files and the run hold and empties the tables, so it can be called again
// without harm. It is used after a run, after a refused start and by the destructor. The order
// goes from users to used: conversion state, outputs, then inputs.
void TCustomFFmpeg::ReleaseAll()
{
    if (!FFLoader().Loaded(EncoderLibraries))
        return;
    CleanupTranscode();
    // A joined run has one output context, so no more than one is closed.
    int nOut = FJoinMode ? std::min(1, Fnb_output_files) : Fnb_output_files;
    for (int i = 0; i < nOut; ++i) {
        // The records point to streams of the output context, so they go before it. After a fatal
        // error the flag passed on makes the partial file disappear.
        Foutput_streams_for_file[size_t(i)].clear();   // the streams' encoders with them
        CloseOutputContext(Foutput_files[size_t(i)], FFatalException);
        Foutput_files[size_t(i)] = nullptr;
    }
    for (auto& l : Foutput_streams_for_file)
        l.clear();
    Fnb_output_files = 0;
    // Called while the inputs are still open, after the outputs have gone.
    BeforeReleaseInputs();
    for (int i = 0; i < Fnb_input_files; ++i) {
        Finput_codec_ctx[size_t(i)].clear();
        CloseInputContext(&Finput_files[size_t(i)]);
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
    if (Fvstats_file) {
        std::fclose(Fvstats_file);
        Fvstats_file = nullptr;
    }
    {
        // The preview window goes with the run (its bitmap is the converter's).
        std::lock_guard lock(PostHookLock());
        FPreviewer.reset();
    }
    // Comes after the contexts are closed. ResetOptions builds the options anew through
    // InitOptions.
    FreeOptions(FOptions);
    ff::av_dict_free(&Fmetadata);
}
