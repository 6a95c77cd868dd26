#pragma once
// The transcoding engine, in the manner of FFmpeg's command-line transcoder: options are applied
// left to right into an option state that the next opened input, output or stream takes; a run
// maps streams, decodes, resamples, encodes and muxes, on the caller's thread or on a worker.
#include "Components/transcode/core/FFLog.h"
#include "Components/transcode/core/FFUtils.h"
#include "Components/transcode/core/private/AudioEncodeStage.h"
#include "Components/transcode/core/private/FFOwned.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include <QList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <vector>
#include <map>
#include <cstdio>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

struct AVFormatContext;
struct AVStream;
struct AVCodec;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct AVAudioFifo;
struct SwrContext;
struct AVDictionary;

class FFmpegException : public Exception { using Exception::Exception; };

constexpr Int64 NoTimestamp = Int64(0x8000000000000000ULL);
constexpr Int64 NoTimeLimit = Int64(0x7FFFFFFFFFFFFFFFLL);

enum TPostHook { phPreview = 1, phBitmap = 2, phHBITMAP = 4 };

// The priority of a conversion's worker thread. Threads of an ordinary Linux process share one
// scheduling priority, so a priority moves the worker's nice value away from its creator's
// (lower priorities always; higher ones only where the process may raise it, else it stays).
enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };
using TPostHooks = unsigned;

struct TAVInputStream;
class TThread;
class TBitmap;
class TFormatConverter;

// The preview window is in the GUI part of the component (Previewer.h): the engine sees it through
// this face and makes it with the factory that part hands in (InstallTranscodeWindows). Without
// one, a run with the preview on goes on as if the window had been closed.
class TPreviewSink {
public:
    virtual ~TPreviewSink() = default;
    // False once the window is closed: no later picture is shown.
    virtual bool PaintFrame(TBitmap* ABitmap, int AFrameNumber, Int64 APTS) = 0;
    // Takes the window off the screen now, from any thread (it waits for the main thread); no
    // later picture is shown, and a picture on its way to the window is not shown either.
    virtual void Close() = 0;
};
using TPreviewSinkFactory = TPreviewSink* (*)();
void SetPreviewSinkFactory(TPreviewSinkFactory AFactory);
// A new preview window from the factory; null without one.
TPreviewSink* NewPreviewSink();

// A manual-reset event: the engine's stop and termination events.
class TManualEvent {
public:
    explicit TManualEvent(bool ASignalled) : FSignalled(ASignalled) {}
    void Set();
    void Reset();
    bool IsSet();
    // True when signalled within ATimeoutMs (negative: no limit).
    bool WaitFor(int ATimeoutMs);
private:
    std::mutex FMutex;
    std::condition_variable FCond;
    bool FSignalled;
};

// Process-wide locks shared by every engine.
std::recursive_mutex& EngineListLock();
std::recursive_mutex& PostHookLock();

struct TAVStreamMap {
    int file_index = 0, stream_index = 0, sync_file_index = 0, sync_stream_index = 0;
};

// One side of a metadata map: 'g' global, 's' stream, 'c' chapter, 'p' program.
struct TAVMetaDataMap {
    int file_idx = 0;
    char type_ = 'g';
    int index = 0;
};

struct TAVChapterMap {
    int in_file = 0, out_file = 0;
};

// A bitstream filter asked for by "absf", "vbsf" or "sbsf": its name and the whole option text.
struct TBitstreamFilterSpec {
    QByteArray name;
    QByteArray text;
};

struct TAVOutputStream {
    int file_index = 0;
    int index = 0;
    int source_index = -1;
    AVStream* st = nullptr;
    CodecContextPtr enc;                    // the encoder context (a stream's codec in 2010 terms)
    bool stream_copy = false;
    int encoding_needed = 0;
    int frame_number = 0;
    TAVInputStream* sync_ist = nullptr;
    Int64 sync_opts = 0;
    Int64 last_copy_dts = NoTimestamp;      // copied streams: position in the stream's time base
    int audio_resample = 0;
    int resample_sample_fmt = -1;
    int resample_channels = 0;
    int resample_sample_rate = 0;
    Int64 samples_encoded = 0;
    bool encoder_flushed = false;
    int show_fps = 0;
    int codec_id = 0;
    // Video: what the encoder said of its last packet (quality in lambda units, the error of each
    // plane when PSNR is asked for), for the progress report.
    int quality = 0;
    Int64 picture_error[3] = {0, 0, 0};
    // Video: the filter chain the stream was created with; its graph is built on the first
    // picture from that picture's size and format.
    String avfilter;
    int filter_in_w = 0, filter_in_h = 0, filter_in_fmt = -1;
    bool filter_saw_picture = false;        // a picture went through the graph already
    // Bitstream filters run on every packet written for the stream, in order.
    std::vector<TBitstreamFilterSpec> bitstream_filters;
    // Forced key frames in the encoder's time base, and the next one to use.
    std::vector<Int64> forced_kf_pts;
    size_t forced_kf_index = 0;

    // What one run makes for the stream, as it needs it; the run's end drops it whole.
    struct TRunObjects {
        ResamplerPtr resample;
        AudioFifoPtr fifo;
        SampleBufferPtr conv_buf;           // resampler output, grown as needed
        int conv_buf_samples = 0;
        FramePtr enc_frame;
        FilterGraphPtr filter_graph;
        struct AVFilterContext* input_video_filter = nullptr;    // both owned by the graph
        struct AVFilterContext* output_video_filter = nullptr;
        FramePtr filt_frame;
        std::vector<BitstreamFilterPtr> bsfs;
        OwnedFilePtr logfile;               // pass-1 statistics
        // The audio encoder's own thread (AudioEncoderThread); it calls the stream's encoder only,
        // which outlives it.
        std::unique_ptr<TAudioEncodeStage> encode_stage;
    };
    TRunObjects run;
};

struct TAVInputStream {
    int file_index = 0;
    int index = 0;
    AVStream* st = nullptr;
    AVCodecContext* dec = nullptr;
    int discard = 1;
    int decoding_needed = 0;
    int frame_number = 0;
    Int64 start = 0;
    Int64 next_pts = NoTimestamp;
    Int64 pts = 0;
    TPtsCorrectionContext pts_ctx;
    int is_start = 1;
    int showed_multi_packet_warning = 0;
    int is_past_recording_time = 0;
    int decoder_flushed = 0;
    int errors_since_frame = 0;             // decode failures since the last decoded frame
    // Audio: the channel count an encoder of this stream wants; the decoder is asked for it
    // (its "downmix" option, where it has one) when it is opened. 0: nothing asked.
    int request_channels = 0;
    int quality = 0;                        // "sameq": the last picture's quantiser, in lambda units
    Int64 frames_decoded = 0;
    // "deinterlace": the decoded pictures go through a deinterlacer of their own before the
    // picture hooks and the outputs see them.
    FilterGraphPtr deint_graph;
    struct AVFilterContext* deint_src = nullptr;    // both owned by the graph
    struct AVFilterContext* deint_sink = nullptr;
    FramePtr deint_frame;
    int deint_w = 0, deint_h = 0, deint_fmt = -1;
    bool deint_failed = false;
};

struct TAVInputFile {
    int eof_reached = 0;
    int ist_index = 0;
    int buffer_size = 0;
    int nb_streams = 0;
    bool read_error = false;               // the reader failed with something other than end of file
};

class TCustomFFmpeg : public TObject {
public:
    using TProgressEvent = std::function<void(TObject* Sender, int AFileIndex, int AFrameNumber, int AFPS,
                                              float AQuality, float ABitRate, Int64 ACurrentSize,
                                              Int64 ACurrentDuration, Int64 ATotalDuration)>;
    using TAudioHookEvent = std::function<void(TObject* Sender, Int64 APTS, uint8_t* ASample, int ASize,
                                               int ASampleRate, int AChannels, int ASampleFormat)>;
    using TBeforeFindStreamInfoEvent = std::function<void(TObject* Sender, AVFormatContext* AFormatContext)>;
    using TPreviewBitmapEvent = std::function<void(TObject* Sender, TBitmap* ABitmap, int AFrameNumber, Int64 APTS)>;
    using TVideoHookEvent = std::function<void(TObject* Sender, TBitmap* ABitmap, int AFrameNumber, Int64 APTS,
                                               bool& AUpdate, bool& AStopHook)>;

    explicit TCustomFFmpeg(int AMaxFiles);
    ~TCustomFFmpeg() override;

    // Files.
    // Both raise FFmpegException with the reason when the file cannot be taken; the option state
    // for the next file is then as a failed open leaves it.
    void OpenInputFile(const String& AFileName);
    void OpenOutputFile(const String& AFileName, bool AJoin);
    void AddNewStream(const String& AName);
    void PrepareJoin();

    // Options (the single entry and the typed setters the encoder's records use).
    void SetExtOption(const String& AName, const String& AValue);
    void SetFormatName(const String& v);
    bool SetCodecOption(const String& AName, const String& AValue);
    bool SetCodecOptionInt(const String& AName, int AValue);
    void SetMuxMaxDelay(float v);
    void SetMuxPreload(float v);
    void SetAudioVolume(int v);
    void SetAudioChannels(int v);
    void SetAudioSampleRate(int v);
    void SetAudioSyncMethod(int v) { Faudio_sync_method = v; }
    void SetVideoSyncMethod(int v) { Fvideo_sync_method = v; }
    void SetCodecTag(const String& AName, const String& AValue);
    void SetFrameRate(const String& v);
    void SetFrameSize(const String& v);
    void SetAspectRatio(const String& v);
    void SetStartTime(Int64 t);
    void SetRecordingTime(Int64 t);
    void SetProgramId(int v);
    void SetMetadata(const String& AKey, const String& AValue);
    void SetVideoFilters(const String& v);
    void SetAudioCodec(const String& v);
    void SetVideoCodec(const String& v);
    void SetSubtitleCodec(const String& v);
    void SetAudioDisable(bool v) { Faudio_disable = v; }
    void SetVideoDisable(bool v) { Fvideo_disable = v; }
    void SetSubtitleDisable(bool v) { Fsubtitle_disable = v; }
    void SetAudioLanguage(const String& v) { Faudio_language = v; }
    void SetVideoLanguage(const String& v) { Fvideo_language = v; }
    void SetSubtitleLanguage(const String& v) { Fsubtitle_language = v; }
    void SetInputSync(bool v) { Finput_sync = v; }
    void SetCopyTimestamp(bool v) { Fcopy_ts = v; }
    void SetRecordingTimestamp(Int64 seconds) { Frecording_timestamp = seconds; }
    void SetVerbose(int v) { Fverbose = v; }
    // The post hooks of the run, changed at once from any thread, a handler of the run's own
    // reports included: the next outgoing picture sees the change, and dropping phPreview takes
    // the preview window off the screen before this returns.
    void SetPostHooks(TPostHooks AHooks);
    void ApplyPostHooks(TPostHooks AHooks);
    void ApplyPreset(const String& AName, const String& AValue);
    void ApplyTarget(const String& ATarget, const String& ANorm, const String& ADefaultNorm);
    Int64 ParseTime(const String& AOptionName, const String& AText, bool AIsDuration);

    // Life cycle. With AUseThread the answer is the suspended worker that runs the conversion
    // (the caller starts it); nullptr when the engine refuses to start or converts synchronously.
    TThread* StartConvert(bool AUseThread, TThreadPriority APriority = tpNormal);
    void Stop(bool AWaitForStop);
    void StopOrFinish(bool AWaitForStop);
    // A paused worker waits at the top of its packet loop, where it holds no lock.
    void Pause();
    void Resume();
    bool Paused() const { return FPaused; }

    int nb_input_files() const { return Fnb_input_files; }
    int nb_output_files() const { return Fnb_output_files; }
    bool Converting() const { return FConverting; }
    bool Finished() const { return FFinished; }
    bool FatalException() const { return FFatalException; }
    String FatalMessage() const { return FFatalMessage; }
    bool Terminated() const { return FTerminated; }
    Int64 TotalOutputDuration() const { return FTotalOutputDuration; }
    int ReadTimeout() const { return FReadTimeout; }
    void SetReadTimeout(int v) { FReadTimeout = v; }
    AVFormatContext* InputFile(int i) const { return i >= 0 && i < Fnb_input_files ? Finput_files[i].get() : nullptr; }
    Int64 RecordingTime() const { return Frecording_time; }
    int AudioChannels() const { return Faudio_channels; }
    int AudioSampleRate() const { return Faudio_sample_rate; }
    TPostHooks PostHooks() const { return FPostHooks; }
    TPreviewSink* Previewer() const;

    bool HaltOnInvalidOption = true;
    // Audio is encoded on a thread of its own beside the decoding, on a machine of more than one
    // core, unless a frame or size limit needs the written output counted as it goes.
    bool AudioEncoderThread = true;
    Int64 ReportInterval = 500000;
    Int64 PreviewInterval = 100000;

    TNotifyEvent OnTerminate;
    TProgressEvent OnProgress;
    TAudioHookEvent OnAudioHook;
    TBeforeFindStreamInfoEvent OnBeforeFindStreamInfo;
    TPreviewBitmapEvent OnPreviewBitmap;
    // Picture events: decoded input pictures and outgoing pictures as bitmaps; a changed bitmap
    // (AUpdate) goes back into the picture, AStopHook detaches the event for the rest of the run.
    TVideoHookEvent OnInputVideoHook;
    TVideoHookEvent OnOutputVideoHook;
    void SetHookBitsPixel(int ABits);

    static bool ReadTimeoutInterrupt(void* ASender);
    static bool BrokenInterrupt(void* ASender);

protected:
    // Called before the engine releases its inputs, so that whoever looks at them lets go first.
    virtual void BeforeReleaseInputs() {}

private:
    friend class TConvertThread;
    friend class TEngineTerminateThread;
    void ResetOptions();
    void DoConvert();
    void FinishConvert();
    void WaitWhilePaused();
    // Waits for AEvent; on the main thread it keeps running queued main-thread calls meanwhile.
    static void WaitServing(TManualEvent& AEvent);
    void ReleaseAll();
    void Transcode();
    void CleanupTranscode();
    void PrintReport(bool AIsLast, int AFileIndex);
    void Log(TLogLevel ALevel, const String& AMsg);

    // Set-up of a run.
    void BuildStreamTables();
    void CheckStreamMaps();
    void MapOutputStreams();
    void SetupOutputStreams();
    void SetupStreamCopy(TAVOutputStream* ost, TAVInputStream* ist);
    void SetupEncoding(TAVOutputStream* ost, TAVInputStream* ist);
    void OpenEncoders();
    void OpenDecoders();
    void InitInputTimestamps();
    void ApplyMetadataMaps();
    void WriteHeaders();
    void DumpStreamMapping();

    // Packets.
    int OutputPacket(TAVInputStream* ist, int AIndex, AVPacket* APacket);
    void HandleDecodedAudio(TAVInputStream* ist, AVFrame* AFrame);
    // The "vol" gain on decoded samples of any format: (s x AVolume + 128) >> 8 within the format's range.
    static void ApplyVolume(AVFrame* AFrame, int AVolume);
    // "re": waits until the wall clock since the run began reaches the stream's position.
    void EmulateRate(TAVInputStream* ist);
    void HandleDecodedVideo(TAVInputStream* ist, AVFrame* AFrame);
    // A decoded picture, deinterlaced if asked, to the picture hooks and the outputs.
    void DeliverDecodedVideo(TAVInputStream* ist, AVFrame* AFrame);
    // Sends the picture (nullptr: the end of the input) through the stream's deinterlacer and
    // delivers what comes out; false when no deinterlacer could be made for it.
    bool DeinterlaceVideo(TAVInputStream* ist, AVFrame* AFrame);
    void PreProcessVideoFrame(TAVInputStream* ist, AVFrame* AFrame);
    void RunPostHooks(AVFrame* AFrame, int AFrameNumber, Int64 APTS);
    // Stores the set (under PostHookLock) and answers the preview window it dropped, if any.
    std::shared_ptr<TPreviewSink> SwapPostHooks(TPostHooks AHooks);
    // Drops a hook that failed; the preview only while AFailed is still the engine's window.
    void DropFailedPostHook(TPostHook AHook, const std::shared_ptr<TPreviewSink>& AFailed = nullptr);
    void DoVideoStats(TAVOutputStream* ost, AVPacket* APacket);
    bool CallVideoHook(TVideoHookEvent& AEvent, TFormatConverter& AConverter, AVFrame* AFrame, Int64 APTS, int AFrameNumber);
    // Builds the stream's filter graph for pictures of this size and format; a negative FFmpeg
    // code with the reason in AError when it cannot be built.
    int ConfigureVideoFilters(TAVOutputStream* ost, TAVInputStream* ist, int AWidth, int AHeight, int AFormat,
                              AVRational ASampleAspect, String& AError);
    void FilterVideo(AVFormatContext* os, TAVOutputStream* ost, TAVInputStream* ist, AVFrame* AFrame);
    void DoVideoOut(AVFormatContext* os, TAVOutputStream* ost, TAVInputStream* ist, AVFrame* AFrame);
    void ReceiveVideoPackets(AVFormatContext* os, TAVOutputStream* ost);
    void FlushVideo(AVFormatContext* os, TAVOutputStream* ost, TAVInputStream* ist);
    void ChoosePixelFormat(AVCodecContext* enc, const AVCodec* codec);
    void DoAudioOut(AVFormatContext* os, TAVOutputStream* ost, TAVInputStream* ist, AVFrame* AFrame);
    void EncodeAudioFrame(AVFormatContext* os, TAVOutputStream* ost, int ASamples, int APadTo);
    void ReceiveAudioPackets(AVFormatContext* os, TAVOutputStream* ost);
    void FlushAudioEncoder(AVFormatContext* os, TAVOutputStream* ost);
    void CopyPacket(AVFormatContext* os, TAVOutputStream* ost, TAVInputStream* ist, AVPacket* APacket);
    void WriteFrame(AVFormatContext* os, TAVOutputStream* ost, AVPacket* APacket);
    void WritePacket(AVFormatContext* os, AVPacket* APacket);

    // Streams of a new output.
    void NewAudioStream(AVFormatContext* oc, int AFileIndex);
    void NewVideoStream(AVFormatContext* oc, int AFileIndex);
    void NewSubtitleStream(AVFormatContext* oc, int AFileIndex);
    TAVOutputStream* NewOutputStream(AVFormatContext* oc, int AFileIndex, AVStream* st);
    AVStream* NewStream(AVFormatContext* oc);
    // The codec id for a codec name (AV_CODEC_ID_NONE for none); raises FFmpegException for a name
    // that is unknown, of another type, or experimental while the strictness forbids it.
    int FindCodecByName(const QByteArray& AName, int AType, bool AEncoder, int AStrict);
    void ChooseSampleFormat(AVCodecContext* enc, const AVCodec* codec);
    void ChooseSampleRate(AVCodecContext* enc, const AVCodec* codec);
    void CheckInputStreamTypes(bool AFirstOnly, bool& AHasVideo, bool& AHasAudio, bool& AHasSubtitle);
    void CleanupFailedInput();
    void LogCodecFrameRate(AVStream* st);
    void SetFormatParameters(DictionaryPtr& AOptions) const;
    // Closes the output and removes its file when it is empty or ADelete asks for it.
    void CloseOutputContext(OutputContextPtr oc, bool ADelete);

    void SetBitrate(const String& AName, const String& AValue);
    void SetCodecName(QByteArray& AName, int& ACopyFlag, const String& AValue);
    void AddStreamMap(const String& AText);
    void AddMetadataMap(const String& AText);
    void AddChapterMap(const String& AText);
    void SetInputTsScale(const String& AText);
    void SetMetadataOption(const String& AText);
    void SetStreamId(const String& AName, const String& AText);
    void AddBitstreamFilter(const String& AName, const String& AValue);
    void ParseMatrix(std::vector<uint16_t>& AMatrix, const String& AText);
    void SetVstats(bool AOn);
    void AddVideoHook(const String& AText);
    void SetPass(int APass);
    void SetPixelFormat(const String& AName);
    void SetSampleFormat(const String& AName);
    void SetVideoQscale(float AValue);
    void SetTarget(const String& AText);
    void ParseForcedKeyFrames(const String& AText, TAVOutputStream* ost, AVCodecContext* enc);
    void ParseRcOverride(AVCodecContext* enc);
    // The pass log of output stream ANumber (numbered over all output files).
    void OpenPassLog(TAVOutputStream* ost, int ANumber);
    void OpenBitstreamFilters(TAVOutputStream* ost);
    void CopyChapters(int AInFile, int AOutFile);
    void CopyDefaultChapters();
    void DoSubtitleOut(AVFormatContext* os, TAVOutputStream* ost, TAVInputStream* ist, struct AVSubtitle* ASub, Int64 APts);
    void JoinTransition(int ASlot, bool& AEnd);
    [[noreturn]] void ReadFeedStreams(AVFormatContext* oc, const QByteArray& AUrl);

    friend struct TEngineOptionProbe;   // the option-handler tests read the option state

    // Option state (defaults by ResetOptions).
    int FMaxFiles;
    std::vector<InputContextPtr> Finput_files;
    std::vector<Int64> Finput_files_ts_offset;
    std::vector<std::vector<double>> Finput_files_ts_scale;
    std::vector<std::vector<CodecContextPtr>> Finput_codec_ctx;  // per input file and stream
    std::vector<const AVCodec*> Finput_codecs;
    int Fnb_input_files = 0;
    std::vector<OutputContextPtr> Foutput_files;
    std::vector<const AVCodec*> Foutput_codecs;
    int Fnb_output_files = 0;
    std::vector<TAVStreamMap> Fstream_maps;
    int Fmetadata_global_autocopy = 1, Fmetadata_streams_autocopy = 1, Fmetadata_chapters_autocopy = 1;
    std::vector<int> Fstreamid_map;
    std::vector<std::pair<TAVMetaDataMap, TAVMetaDataMap>> Fmeta_data_maps;   // (output side, input side)
    std::vector<TAVChapterMap> Fchapter_maps;
    std::vector<uint16_t> Fintra_matrix, Finter_matrix;   // empty: the codec's own
    QByteArray Fvideo_rc_override_string;
    int Fme_threshold = 0;
    int Fintra_dc_precision = 8;
    bool Fqp_hist = false, Fforce_fps = false, Fdo_psnr = false;
    int Fdo_pass = 0;
    QByteArray Fpass_logfilename_prefix;
    QByteArray Fvstats_filename;
    OwnedFilePtr Fvstats_file;
    String Fforced_key_frames;
    int Fvideo_channel = 0;
    QByteArray Fvideo_standard;
    bool Fusing_vhook = false;
    struct TFrameHookEntry* FFirstHook = nullptr;   // the frame-hook chain
    std::unique_ptr<TFormatConverter> FOutputConverter;   // output pictures for the post hooks
    std::unique_ptr<TFormatConverter> FInputConverter;    // input pictures for the input hook
    int FHookBitsPixel = 24;
    // The preview window, made on first use. Its lock is never held while the window is asked to
    // do something: that waits for the main thread, which may be changing the post hooks.
    std::shared_ptr<TPreviewSink> FPreviewer;
    mutable std::mutex FPreviewerLock;
    Int64 FLastPreview = 0;                          // wall clock of the last preview, microseconds
    std::vector<TBitstreamFilterSpec> Fvideo_bitstream_filters, Faudio_bitstream_filters, Fsubtitle_bitstream_filters;
    int FJoinSlot = 0;
    bool FJoinDraining = false;          // a join drains a decoder without ending the encoders
    QByteArray FSubtitleBuffer;
    std::map<int, Int64> FMuxPreload;   // per output file: the muxer's preload in microseconds
    std::map<int, int> FMuxLoop;        // per output file: its loop count
    // Per output file: the muxer's own options ("muxrate" of the MPEG muxers, for one) from the
    // option set, which 5.1 takes only with the header.
    std::map<int, QList<QPair<QByteArray, QByteArray>>> FMuxOptions;
    QByteArray Flast_asked_format;
    int Fframe_width = 0, Fframe_height = 0;
    float Fframe_aspect_ratio = 0;
    int Fframe_pix_fmt = -1;
    int Faudio_sample_fmt = -1;
    int Fmax_frames[4] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    AVRational Fframe_rate = {25, 1};
    float Fvideo_qscale = 0;
    bool Fvideo_disable = false;
    int Fvideo_discard = 0;
    QByteArray Fvideo_codec_name;
    unsigned Fvideo_codec_tag = 0;
    String Fvideo_language;
    bool Fsame_quality = false, Fdo_deinterlace = false;
    int Ftop_field_first = -1;
    bool Floop_input = false;
    int Floop_output = -1;
    String Fvfilters;
    bool FEnableFilter = false;
    bool Fintra_only = false;
    int Faudio_sample_rate = 44100;
    AVChannelLayout Fchannel_layout = {};
    float Faudio_qscale = -99999.0f;
    bool Faudio_disable = false;
    int Faudio_channels = 2;
    QByteArray Faudio_codec_name;
    unsigned Faudio_codec_tag = 0;
    String Faudio_language;
    bool Fsubtitle_disable = false;
    QByteArray Fsubtitle_codec_name;
    String Fsubtitle_language;
    unsigned Fsubtitle_codec_tag = 0;
    float Fmux_preload = 0.5f;
    float Fmux_max_delay = 0.7f;
    Int64 Frecording_time = NoTimeLimit;
    Int64 Fstart_time = 0;
    Int64 Frecording_timestamp = 0;
    Int64 Finput_ts_offset = 0;
    DictionaryPtr Fmetadata;
    bool Fdo_hex_dump = false, Fdo_pkt_dump = false;
    int Faudio_stream_copy = 0, Fvideo_stream_copy = 0, Fsubtitle_stream_copy = 0;
    int Fvideo_sync_method = -1;
    int Faudio_sync_method = 0;
    float Faudio_drift_threshold = 0.1f;
    bool Fcopy_ts = false, Fcopy_tb = false, Fopt_shortest = false;
    int Fvideo_global_header = 0;
    int Fopt_programid = 0;
    int Fcopy_initial_nonkeyframes = 0;
    bool Frate_emu = false;
    int Faudio_volume = 256;
    bool Fexit_on_error = false;
    int Fverbose = 1;
    int Fthread_count = 1;
    Int64 Fvideo_size = 0, Faudio_size = 0, Fextra_size = 0;
    int Fnb_frames_dup = 0, Fnb_frames_drop = 0;
    bool FShowDupOrDrop = false;
    bool Finput_sync = false;
    Int64 Flimit_filesize = 0;
    float Fdts_delta_threshold = 10.0f;
    int Fsws_flags = 4;
    Int64 Ftimer_start = 0;
    std::vector<std::vector<std::unique_ptr<TAVOutputStream>>> Foutput_streams_for_file;
    TFFOptions FOptions;

    // Run tables.
    std::vector<TAVInputFile> FFileTable;
    std::vector<std::unique_ptr<TAVInputStream>> FInputStreams;
    std::vector<TAVOutputStream*> FOutputStreams;
    int FStreamsPerSlot = 0;
    std::vector<bool> FNoPacket;
    int FNoPacketCount = 0;
    PacketPtr FCopyPacket;
    PacketPtr FEncPacket;
    FramePtr FDecFrame;
    std::vector<uint8_t> FHookSamples;     // planar audio interleaved for the audio event

    // Control.
    TThread* FThread = nullptr;                    // the worker while a threaded conversion runs
    std::unique_ptr<TThread> FThreadHolder;        // owns the worker until the engine goes
    std::unique_ptr<TThread> FTermThreadHolder;    // the terminate thread of StopOrFinish
    TManualEvent FStopEvent{true};
    TManualEvent FTermEvent{true};
    std::mutex FPauseMutex;
    std::mutex FStartMutex;                        // a start against a stop from another thread
    std::condition_variable FPauseCond;
    std::atomic<bool> FPaused{false};
    std::atomic<TPostHooks> FPostHooks{0};
    std::atomic<bool> FPostHooksChanged{false};
    bool FJoinMode = false;
    std::atomic<bool> FConverting{false};
    std::atomic<bool> FBroken{false};
    bool FFinished = false;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FTerminating{false};
    int FReadTimeout = 10000;
    std::atomic<Int64> FLastRead{NoTimeLimit};
    bool FFatalException = false;
    String FFatalMessage;
    Int64 FTotalOutputDuration = -1;
    bool FHeadersWritten = false;
};
