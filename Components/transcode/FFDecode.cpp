/*
 * Opens media files through FFmpeg and reports their container, stream and metadata facts. The
 * libraries must be loaded first, through LoadAVLib for instance, as LoadFile and a non-null
 * SetFileHandle throw without them. Both end with the context in FFileHandle, and FOwnHandle
 * records whether this object has to close it. UpdateFileInfo then caches counts and first-stream
 * indices, which the stream queries use for range checks and defaults. TFFDecoder adds the choice
 * of a seek stream and a start time to this cycle.
 */
#include "Components/transcode/FFDecode.h"
#include "Components/transcode/FFLog.h"
#include "Components/transcode/FFUtils.h"
#include "Components/transcode/FFmpegApi.h"
#include "Components/transcode/UnicodeProtocol.h"
#include "platform/rtl/SysUtils.h"

namespace {
// Throws for the first library that is missing, so callers run it before they touch the current
// file: a failure leaves that file open.
void RequireLibraries()
{
    TFFLoader& l = FFLoader();
    if (!l.Loaded(avCodec)) throw Exception("LibAVCodec not loaded.");
    if (!l.Loaded(avFormat)) throw Exception("LibAVFormat not loaded.");
    if (!l.Loaded(avUtil)) throw Exception("LibAVUtil not loaded.");
    if (!l.Loaded(swScale)) throw Exception("LibSwScale not loaded.");
}

// Converts a time in the stream's own units to microseconds, with -1 for an unset time. With a
// time base of 1/90000, 180000 becomes 2000000. The denominator must not be zero, hence
// FixTimeBase before it.
Int64 ToMicroseconds(Int64 v, AVStream* st)
{
    if (v == Int64(AV_NOPTS_VALUE))
        return -1;
    return ff::av_rescale_q(v, st->time_base, AVRational{1, AV_TIME_BASE});
}

// Repairs a zero denominator in the stream itself, so the change outlasts the call: 5/0 becomes
// 5/5, one second per unit, and 0/0 becomes 0/1.
void FixTimeBase(AVStream* st)
{
    if (st->time_base.den == 0)
        st->time_base.den = st->time_base.num ? st->time_base.num : 1;
}
} // namespace

TCustomDecoder::TCustomDecoder(TComponent* AOwner) : TFFBaseComponent(AOwner) {}

TCustomDecoder::~TCustomDecoder()
{
    // A derived CloseFile cannot run any more here; close what this level owns.
    if (FOwnHandle && FFileHandle && ff::avformat_close_input)
        CloseInputContext(&FFileHandle);
    // A context handed in through SetFileHandle is merely forgotten here; closing it stays with
    // its owner.
    FFileHandle = nullptr;
}

bool TCustomDecoder::AVLibLoaded() const { return FFLoader().Loaded(DecoderLibraries); }

bool TCustomDecoder::LoadAVLib(const TPathFileName& APath)
{
    // The path has to be set before Load, which searches with it.
    FFLoader().SetLibraryPath(APath);
    bool ok = FFLoader().Load(DecoderLibraries);
    if (!ok)
        FLastErrMsg = FFLoader().LastErrMsg();
    return ok;
}

void TCustomDecoder::UnloadAVLib() { FFLoader().Unload(DecoderLibraries); }

void TCustomDecoder::Error(int ALevel, const String& AMsg)
{
    FFLogger()->Log(this, AVToLogLevel(ALevel), AMsg);
    // FFmpeg levels grow as messages get less important, so debug and trace output reaches the log
    // without replacing the last error.
    if (ALevel < AV_LOG_DEBUG)
        FLastErrMsg = AMsg;
}

bool TCustomDecoder::CheckFile(bool ALog) const
{
    if (FFileHandle)
        return true;
    if (ALog)
        FFLogger()->Log(const_cast<TCustomDecoder*>(this), llWarning, QStringLiteral("file not loaded."));
    return false;
}

bool TCustomDecoder::LoadFile(const String& AFileName, const String& AFormatName)
{
    RequireLibraries();
    // The previous file is closed before the new one is tried, so after any failure below no file
    // is open.
    CloseFile();
    const AVInputFormat* fmt = nullptr;
    if (!AFormatName.isEmpty()) {
        fmt = ff::av_find_input_format(AFormatName.toLocal8Bit().constData());
        if (!fmt) {
            FLastErrMsg = QStringLiteral("Unknown input format: %1").arg(AFormatName);
            return false;
        }
    }
    AVFormatContext* ic = ff::avformat_alloc_context();
    if (!ic)
        throw Exception("avformat_alloc_context failed");
    ic->flags |= AVFMT_FLAG_NONBLOCK;
    // Set before opening, so that the callback already applies while the input is being opened.
    ic->interrupt_callback.callback = InterruptCallback;
    int r = OpenInputContext(&ic, FileNameToFFmpeg(AFileName), fmt);
    if (r < 0) {
        Error(AV_LOG_ERROR, ErrorText(AFileName, r));
        // FFileHandle does not hold ic yet, so this resets the cached state and closes no context.
        CloseFile();
        return false;
    }
    // Stored with ownership before the streams are probed, so that CloseFile releases the context
    // if probing fails.
    FFileHandle = ic;
    FOwnHandle = true;
    if (ff::avformat_find_stream_info(ic, nullptr) < 0) {
        CloseFile();
        FLastErrMsg = QStringLiteral("%1: could not find codec parameters").arg(AFileName);
        return false;
    }
    UpdateFileInfo();
    // Assigned last because CloseFile clears it.
    FForceFormat = AFormatName;
    return true;
}

void TCustomDecoder::CloseFile()
{
    FForceFormat.clear();
    if (FOwnHandle && FFileHandle)
        CloseInputContext(&FFileHandle);
    // Cleared for borrowed contexts as well; the update that follows then finds no file and resets
    // the cached values to -1.
    FFileHandle = nullptr;
    FOwnHandle = false;
    UpdateFileInfo();
}

// Attaches a context that stays the caller's: it is not closed here and must outlive its use. Null
// detaches the current one and needs no libraries.
void TCustomDecoder::SetFileHandle(AVFormatContext* AContext)
{
    // Without this test, passing back a context that LoadFile opened would close it and then store
    // the dangling pointer.
    if (AContext == FFileHandle)
        return;
    if (AContext)
        RequireLibraries();
    CloseFile();
    FFileHandle = AContext;
    FOwnHandle = false;
    UpdateFileInfo();
}

// Rebuilds the cached facts. A count of -1 means no file, while 0 means an open file without
// streams of that kind; a first index of -1 covers both.
void TCustomDecoder::UpdateFileInfo()
{
    FFileSize = -1;
    FStreamCount = FProgramCount = -1;
    FAudioStreamCount = FVideoStreamCount = FSubtitleStreamCount = -1;
    FFirstAudioStreamIndex = FFirstVideoStreamIndex = FFirstSubtitleStreamIndex = -1;
    if (!FFileHandle)
        return;
    AVFormatContext* ic = FFileHandle;
    // A context without an I/O layer, or one that reports no positive size, falls back to the size
    // on disk. If that fails too, the I/O layer's own answer is kept.
    Int64 ctxSize = ic->pb ? ff::avio_size(ic->pb) : -1;
    if (ctxSize > 0)
        FFileSize = ctxSize;
    else {
        Int64 disk = GetFileSize64(FFmpegToFileName(ic->url));
        FFileSize = disk >= 0 ? disk : ctxSize;
    }
    FStreamCount = int(ic->nb_streams);
    FProgramCount = int(ic->nb_programs);
    FAudioStreamCount = FVideoStreamCount = FSubtitleStreamCount = 0;
    // The old count is tested before it grows, so the first stream of each kind sets the index.
    // Streams audio, video, audio give two audio streams with first index 0 and one video stream
    // with first index 1.
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        switch (ic->streams[i]->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            if (FVideoStreamCount++ == 0) FFirstVideoStreamIndex = int(i);
            break;
        case AVMEDIA_TYPE_AUDIO:
            if (FAudioStreamCount++ == 0) FFirstAudioStreamIndex = int(i);
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            if (FSubtitleStreamCount++ == 0) FFirstSubtitleStreamIndex = int(i);
            break;
        default: break;
        }
    }
}

String TCustomDecoder::FileName() const
{
    if (!CheckFile())
        return String();
    return FFmpegToFileName(FFileHandle->url);
}

String TCustomDecoder::FormatName() const
{
    if (!CheckFile())
        return String();
    return String::fromLatin1(FFileHandle->iformat->name);
}

String TCustomDecoder::FormatLongName() const
{
    if (!CheckFile() || !FFileHandle->iformat->long_name)
        return String();
    return String::fromUtf8(FFileHandle->iformat->long_name);
}

bool TCustomDecoder::IsAudioStream(int i) const
{
    // The file and range tests come first, as they guard the access to the streams array.
    return CheckFile() && i >= 0 && i < FStreamCount && FFileHandle->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
}
bool TCustomDecoder::IsVideoStream(int i) const
{
    return CheckFile() && i >= 0 && i < FStreamCount && FFileHandle->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
}
bool TCustomDecoder::IsSubtitleStream(int i) const
{
    return CheckFile() && i >= 0 && i < FStreamCount && FFileHandle->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE;
}

TFileStreamInfo TCustomDecoder::FileStreamInfo()
{
    TFileStreamInfo info;
    if (!CheckFile())
        return info;
    AVFormatContext* ic = FFileHandle;
    // Container times are in microseconds, unlike the stream times below; -1 stands for unknown.
    info.StartTime = ic->start_time == AV_NOPTS_VALUE ? -1 : ic->start_time;
    info.Duration = ic->duration == AV_NOPTS_VALUE ? -1 : ic->duration;
    info.BitRate = int(ic->bit_rate);
    info.Year = GetMetadataValue(ic->metadata, "year", "-1").toInt();
    info.Track = GetMetadataValue(ic->metadata, "track", "-1").toInt();
    info.Title = GetMetadataValue(ic->metadata, "title", String());
    // The artist tag is the fallback when there is no author tag.
    info.Author = GetMetadataValue(ic->metadata, "author", GetMetadataValue(ic->metadata, "artist", String()));
    info.Copyright = GetMetadataValue(ic->metadata, "copyright", String());
    info.Comment = GetMetadataValue(ic->metadata, "comment", String());
    info.Album = GetMetadataValue(ic->metadata, "album", String());
    info.Genre = GetMetadataValue(ic->metadata, "genre", String());
    return info;
}

// Resolves a requested index to a usable one, or -1 on failure. A request of -1 means the first
// stream of the type; other values must be in range and match the type. AKind serves the messages
// alone.
int TCustomDecoder::CheckStream(int AStreamIndex, int AType, const char* AKind)
{
    if (!CheckFile())
        return -1;
    if (AStreamIndex == -1) {
        int first = AType == AVMEDIA_TYPE_AUDIO ? FFirstAudioStreamIndex
                  : AType == AVMEDIA_TYPE_VIDEO ? FFirstVideoStreamIndex : FFirstSubtitleStreamIndex;
        if (first < 0)
            Error(AV_LOG_ERROR, QStringLiteral("no %1 stream.").arg(String::fromLatin1(AKind)));
        return first;
    }
    if (AStreamIndex < 0 || AStreamIndex >= FStreamCount) {
        Error(AV_LOG_ERROR, QStringLiteral("stream index #%1 is invalid.").arg(AStreamIndex));
        return -1;
    }
    if (FFileHandle->streams[AStreamIndex]->codecpar->codec_type != AType) {
        Error(AV_LOG_ERROR, QStringLiteral("stream #%1 is not %2 stream.").arg(AStreamIndex).arg(String::fromLatin1(AKind)));
        return -1;
    }
    return AStreamIndex;
}

// Fills AInfo for one audio stream; when CheckStream refuses the index, AInfo is left untouched.
bool TCustomDecoder::GetAudioStreamInfo(int AStreamIndex, TAudioStreamInfo& AInfo)
{
    int i = CheckStream(AStreamIndex, AVMEDIA_TYPE_AUDIO, "audio");
    if (i < 0)
        return false;
    AVStream* st = FFileHandle->streams[i];
    FixTimeBase(st);
    AVCodecParameters* p = st->codecpar;
    AInfo.Language = GetMetadataValue(st->metadata, "language", String());
    // A temporary context, needed just to name the codec. If it cannot be allocated, CodecName
    // keeps its former value and the rest is still filled.
    AVCodecContext* c = ff::avcodec_alloc_context3(nullptr);
    if (c) {
        ff::avcodec_parameters_to_context(c, p);
        AInfo.CodecName = CodecNameText(c, false);
        ff::avcodec_free_context(&c);
    }
    // These two stay in the stream's time base; the Scaled pair below holds the same values in
    // microseconds.
    AInfo.StartTime = st->start_time == AV_NOPTS_VALUE ? -1 : st->start_time;
    AInfo.Duration = st->duration == AV_NOPTS_VALUE ? -1 : st->duration;
    AInfo.StartTimeScaled = ToMicroseconds(st->start_time, st);
    AInfo.DurationScaled = ToMicroseconds(st->duration, st);
    AInfo.BitRate = int(p->bit_rate);
    AInfo.Channels = p->ch_layout.nb_channels;
    AInfo.SampleRate = p->sample_rate;
    AInfo.SampleFormat = p->format;
    return true;
}

bool TCustomDecoder::GetVideoStreamInfo(int AStreamIndex, TVideoStreamInfo& AInfo)
{
    int i = CheckStream(AStreamIndex, AVMEDIA_TYPE_VIDEO, "video");
    if (i < 0)
        return false;
    AVStream* st = FFileHandle->streams[i];
    FixTimeBase(st);
    AVCodecParameters* p = st->codecpar;
    AInfo.Language = GetMetadataValue(st->metadata, "language", String());
    AVCodecContext* c = ff::avcodec_alloc_context3(nullptr);
    if (c) {
        ff::avcodec_parameters_to_context(c, p);
        AInfo.CodecName = CodecNameText(c, false);
        ff::avcodec_free_context(&c);
    }
    AInfo.StartTime = st->start_time == AV_NOPTS_VALUE ? -1 : st->start_time;
    AInfo.Duration = st->duration == AV_NOPTS_VALUE ? -1 : st->duration;
    AInfo.StartTimeScaled = ToMicroseconds(st->start_time, st);
    AInfo.DurationScaled = ToMicroseconds(st->duration, st);
    AInfo.BitRate = int(p->bit_rate);
    AInfo.Height = p->height;
    AInfo.Width = p->width;
    AVRational sar = p->sample_aspect_ratio;
    // Display ratio: 720 x 576 with a pixel ratio of 16/15 gives 768 / 576, about 1.33. An unset
    // pixel ratio counts as square, and a height of 0 gives 0.
    AInfo.AspectRatio = p->height ? float(p->width) * (sar.num && sar.den ? float(sar.num) / float(sar.den) : 1.0f) / float(p->height) : 0;
    AInfo.PixFmt = p->format;
    // The average rate is preferred; r_frame_rate steps in when either part of the average is
    // zero.
    AVRational r = (st->avg_frame_rate.num && st->avg_frame_rate.den) ? st->avg_frame_rate : st->r_frame_rate;
    AInfo.FrameRateNum = r.num;
    AInfo.FrameRateDen = r.den;
    return true;
}

TAudioStreamInfo TCustomDecoder::FirstAudioStreamInfo()
{
    TAudioStreamInfo i;
    // The result is ignored: without a matching stream the caller receives the record as it was
    // constructed.
    GetAudioStreamInfo(-1, i);
    return i;
}

TVideoStreamInfo TCustomDecoder::FirstVideoStreamInfo()
{
    TVideoStreamInfo i;
    GetVideoStreamInfo(-1, i);
    return i;
}

TFFDecoder::TFFDecoder(TComponent* AOwner) : TCustomDecoder(AOwner) {}

void TFFDecoder::CloseFile()
{
    FSeekIndex = -1;
    FStartTime = 0;
    TCustomDecoder::CloseFile();
}

void TFFDecoder::UpdateFileInfo()
{
    // Has to run first, since the seek stream is picked from the indices it fills.
    TCustomDecoder::UpdateFileInfo();
    FSeekIndex = -1;
    FStartTime = 0;
    if (!FFileHandle)
        return;
    // Video takes precedence over audio; a file with neither leaves -1.
    FSeekIndex = FFirstVideoStreamIndex >= 0 ? FFirstVideoStreamIndex : FFirstAudioStreamIndex;
    Int64 start = AV_NOPTS_VALUE;
    if (FSeekIndex >= 0)
        start = FFileHandle->streams[FSeekIndex]->start_time;
    if (start == Int64(AV_NOPTS_VALUE))
        start = FFileHandle->start_time;
    FStartTime = start == Int64(AV_NOPTS_VALUE) ? 0 : start;
}
