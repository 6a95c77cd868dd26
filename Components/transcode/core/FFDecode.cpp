/*
 * Opens a media file through FFmpeg, reports what is in it and decodes one of its video or audio
 * streams on request. TCustomDecoder holds the format context, either opened by LoadFile and owned
 * or lent through SetFileHandle, and gathers counts and details from it. TFFDecoder adds the
 * codecs: Decode and DecodeAudio pull packets through ReadPacket and keep the latest picture or
 * wave. Both share one reader and its two end flags, so reading for one stream drops the other's
 * packets. Seek clears those flags; decoding and seeking need an owned file.
 */
#include "Components/transcode/core/FFDecode.h"
#include "Components/transcode/core/FFLog.h"
#include "Components/transcode/core/FFUtils.h"
#include "Components/transcode/core/FFmpegApi.h"
#include "Components/transcode/core/UnicodeProtocol.h"
#include "Components/transcode/core/FormatConverter.h"
#include "platform/gui/core/Graphics.h"
#include "platform/rtl/SysUtils.h"
#include "Components/transcode/core/private/FFOwned.h"
#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// The decoder's name of a stream's codec, through a context made for the question alone.
String StreamCodecName(const AVCodecParameters* APar)
{
    const CodecContextPtr c(ff::avcodec_alloc_context3(nullptr));
    if (!c)
        return String();
    ff::avcodec_parameters_to_context(c.get(), APar);
    return CodecNameText(c.get(), false);
}
// The smallest 64-bit value, the same as FFmpeg's AV_NOPTS_VALUE. It marks a picture time as
// unknown, since 0 and small negative times can be real.
constexpr Int64 NoTimestampValue() { return Int64(0x8000000000000000ULL); }

// Throws for the first of the four libraries that is not loaded. LoadFile and SetFileHandle call
// it before they close the current file, so that file stays open when it throws.
void RequireLibraries()
{
    TFFLoader& l = FFLoader();
    if (!l.Loaded(avCodec)) throw Exception("LibAVCodec not loaded.");
    if (!l.Loaded(avFormat)) throw Exception("LibAVFormat not loaded.");
    if (!l.Loaded(avUtil)) throw Exception("LibAVUtil not loaded.");
    if (!l.Loaded(swScale)) throw Exception("LibSwScale not loaded.");
}

// Rescales a time in the stream's units to microseconds: 180000 at 1/90000 gives 2000000. An
// unknown time becomes -1.
Int64 ToMicroseconds(Int64 v, AVStream* st)
{
    if (v == Int64(AV_NOPTS_VALUE))
        return -1;
    return ff::av_rescale_q(v, st->time_base, AVRational{1, AV_TIME_BASE});
}

// Replaces a zero denominator in the stream itself, because av_rescale_q divides by it: 25/0
// becomes 25/25 and 0/0 becomes 0/1. Has to run before ToMicroseconds.
void FixTimeBase(AVStream* st)
{
    if (st->time_base.den == 0)
        st->time_base.den = st->time_base.num ? st->time_base.num : 1;
}
} // namespace

TCustomDecoder::TCustomDecoder(TComponent* AOwner) : TFFBaseComponent(AOwner) {}

// A derived CloseFile cannot run any more here: the opened input goes with its owner.
TCustomDecoder::~TCustomDecoder() = default;

bool TCustomDecoder::AVLibLoaded() const { return FFLoader().Loaded(DecoderLibraries); }

bool TCustomDecoder::LoadAVLib(const TPathFileName& APath)
{
    FFLoader().SetLibraryPath(APath);
    bool ok = FFLoader().Load(DecoderLibraries);
    if (!ok)
        FLastErrMsg = FFLoader().LastErrMsg();
    return ok;
}

void TCustomDecoder::UnloadAVLib() { FFLoader().Unload(DecoderLibraries); }

// Logs the message and keeps it as the last error. FFmpeg's levels fall with gravity, so
// everything graver than debug is kept, even notices such as the end of the stream; a text in
// FLastErrMsg alone does not prove a failure.
void TCustomDecoder::Error(int ALevel, const String& AMsg)
{
    FFLogger()->Log(this, AVToLogLevel(ALevel), AMsg);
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

// Closes the current file first, so a failed load leaves none open, except that missing libraries
// throw before the close. An empty format name leaves fmt null and the choice of demuxer to
// FFmpeg; a name forces that demuxer.
bool TCustomDecoder::LoadFile(const String& AFileName, const String& AFormatName)
{
    RequireLibraries();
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
    // Lets a read return EAGAIN instead of waiting, where the input supports it; ReadPacket
    // reports that as a failed read that can be repeated.
    ic->flags |= AVFMT_FLAG_NONBLOCK;
    ic->interrupt_callback.callback = InterruptCallback;
    int r = OpenInputContext(&ic, FileNameToFFmpeg(AFileName), fmt);
    if (r < 0) {
        Error(AV_LOG_ERROR, ErrorText(AFileName, r));
        CloseFile();
        return false;
    }
    FOwnedHandle.reset(ic);
    FFileHandle = ic;
    FOwnHandle = true;
    // The context already belongs to the decoder here, so CloseFile frees it when the probe fails.
    // The message is set after the close so that nothing done there can replace it.
    if (ff::avformat_find_stream_info(ic, nullptr) < 0) {
        CloseFile();
        FLastErrMsg = QStringLiteral("%1: could not find codec parameters").arg(AFileName);
        return false;
    }
    UpdateFileInfo();
    // CloseFile clears this field, so it is set at the end, when the load can no longer fail.
    FForceFormat = AFormatName;
    return true;
}

// Frees an owned context and merely forgets a lent one, for which FOwnedHandle is empty. The
// pointer is cleared before UpdateFileInfo, which would otherwise read the freed context; without
// a file it puts the counts back to -1.
void TCustomDecoder::CloseFile()
{
    FForceFormat.clear();
    FOwnedHandle.reset();
    FFileHandle = nullptr;
    FOwnHandle = false;
    UpdateFileInfo();
}

// Attaches a context that stays the caller's property and must outlive its use here. Null just
// closes; passing the same pointer again changes nothing and does not refresh the counts. A lent
// context can be queried, but ChooseStream and Seek throw for it.
void TCustomDecoder::SetFileHandle(AVFormatContext* AContext)
{
    if (AContext == FFileHandle)
        return;
    if (AContext)
        RequireLibraries();
    CloseFile();
    FFileHandle = AContext;
    FOwnHandle = false;
    UpdateFileInfo();
}

// Takes size, counts and first indices from the context when the file changes, so later queries
// need not walk the streams. A count of -1 means no file, while 0 means an open file without that
// kind of stream.
void TCustomDecoder::UpdateFileInfo()
{
    FFileSize = -1;
    FStreamCount = FProgramCount = -1;
    FAudioStreamCount = FVideoStreamCount = FSubtitleStreamCount = -1;
    FFirstAudioStreamIndex = FFirstVideoStreamIndex = FFirstSubtitleStreamIndex = -1;
    if (!FFileHandle)
        return;
    AVFormatContext* ic = FFileHandle;
    // The open input is asked first. If it gives no positive size, the file on disk is tried, and
    // if that fails too the input's own answer is kept, which is 0 or negative.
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
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        switch (ic->streams[i]->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            // The count before the increment is 0 just for the first stream of its kind. With
            // streams video, audio, audio the audio count ends at 2 and the first audio index is
            // 1.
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

// An index out of range gives False without an error being recorded; CheckStream is the variant
// that reports.
bool TCustomDecoder::IsAudioStream(int i) const
{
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

// Collects the container's own times and tags. Start and duration are in microseconds, with -1 for
// unknown. Without a file the structure comes back with its defaults.
TFileStreamInfo TCustomDecoder::FileStreamInfo()
{
    TFileStreamInfo info;
    if (!CheckFile())
        return info;
    AVFormatContext* ic = FFileHandle;
    info.StartTime = ic->start_time == AV_NOPTS_VALUE ? -1 : ic->start_time;
    info.Duration = ic->duration == AV_NOPTS_VALUE ? -1 : ic->duration;
    info.BitRate = int(ic->bit_rate);
    // The container's recording time: its "creation_time" (ISO 8601, UTC) in seconds since 1970.
    const QByteArray created = GetMetadataValue(ic->metadata, "creation_time", String()).toUtf8();
    Int64 us = 0;
    // The last argument asks for a date rather than a duration. The result is in microseconds and
    // cut to whole seconds; a missing or unreadable date leaves TimeStamp at its default.
    if (!created.isEmpty() && ff::av_parse_time(&us, created.constData(), 0) >= 0)
        info.TimeStamp = us / 1000000;
    // A missing tag gives -1. One that is not a plain number, such as a track of 3/12, gives 0,
    // because toInt yields 0 for text it cannot convert.
    info.Year = GetMetadataValue(ic->metadata, "year", "-1").toInt();
    info.Track = GetMetadataValue(ic->metadata, "track", "-1").toInt();
    info.Title = GetMetadataValue(ic->metadata, "title", String());
    info.Author = GetMetadataValue(ic->metadata, "author", GetMetadataValue(ic->metadata, "artist", String()));
    info.Copyright = GetMetadataValue(ic->metadata, "copyright", String());
    info.Comment = GetMetadataValue(ic->metadata, "comment", String());
    info.Album = GetMetadataValue(ic->metadata, "album", String());
    info.Genre = GetMetadataValue(ic->metadata, "genre", String());
    return info;
}

// Turns a requested index into a usable one, or -1. A request of -1 means the first stream of the
// type, as stored by UpdateFileInfo; other values are checked for range and type. AType has to be
// audio, video or subtitle, since anything else would fall to the subtitle index.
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

// A result of False leaves AInfo untouched. StartTime and Duration stay in the stream's time base
// while the Scaled pair is in microseconds; -1 stands for unknown in all four.
bool TCustomDecoder::GetAudioStreamInfo(int AStreamIndex, TAudioStreamInfo& AInfo)
{
    int i = CheckStream(AStreamIndex, AVMEDIA_TYPE_AUDIO, "audio");
    if (i < 0)
        return false;
    AVStream* st = FFileHandle->streams[i];
    FixTimeBase(st);
    AVCodecParameters* p = st->codecpar;
    AInfo.Language = GetMetadataValue(st->metadata, "language", String());
    AInfo.CodecName = StreamCodecName(p);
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
    AInfo.CodecName = StreamCodecName(p);
    AInfo.StartTime = st->start_time == AV_NOPTS_VALUE ? -1 : st->start_time;
    AInfo.Duration = st->duration == AV_NOPTS_VALUE ? -1 : st->duration;
    AInfo.StartTimeScaled = ToMicroseconds(st->start_time, st);
    AInfo.DurationScaled = ToMicroseconds(st->duration, st);
    AInfo.BitRate = int(p->bit_rate);
    AInfo.Height = p->height;
    AInfo.Width = p->width;
    AVRational sar = p->sample_aspect_ratio;
    // Display aspect is width times pixel aspect over height: 720x576 with 16:15 pixels gives 720
    // * 1.0667 / 576, about 1.33. An unset pixel aspect counts as square, and a height of 0 gives
    // 0 instead of a division by zero.
    AInfo.AspectRatio = p->height ? float(p->width) * (sar.num && sar.den ? float(sar.num) / float(sar.den) : 1.0f) / float(p->height) : 0;
    AInfo.PixFmt = p->format;
    // The average rate is preferred and r_frame_rate replaces it when either part is 0. That one
    // can be unset too, so check FrameRateDen before dividing by it.
    AVRational r = (st->avg_frame_rate.num && st->avg_frame_rate.den) ? st->avg_frame_rate : st->r_frame_rate;
    AInfo.FrameRateNum = r.num;
    AInfo.FrameRateDen = r.den;
    return true;
}

// Without an audio stream the structure's defaults come back, and only the log and FLastErrMsg
// tell why.
TAudioStreamInfo TCustomDecoder::FirstAudioStreamInfo()
{
    TAudioStreamInfo i;
    GetAudioStreamInfo(-1, i);
    return i;
}

TVideoStreamInfo TCustomDecoder::FirstVideoStreamInfo()
{
    TVideoStreamInfo i;
    GetVideoStreamInfo(-1, i);
    return i;
}

bool TCustomDecoder::GetSubtitleStreamInfo(int AStreamIndex, TSubtitleStreamInfo& AInfo)
{
    int i = CheckStream(AStreamIndex, AVMEDIA_TYPE_SUBTITLE, "subtitle");
    if (i < 0)
        return false;
    AVStream* st = FFileHandle->streams[i];
    AInfo.Language = GetMetadataValue(st->metadata, "language", String());
    AInfo.CodecName = StreamCodecName(st->codecpar);
    return true;
}

TSubtitleStreamInfo TCustomDecoder::FirstSubtitleStreamInfo()
{
    TSubtitleStreamInfo i;
    GetSubtitleStreamInfo(-1, i);
    return i;
}

// ---------------------------------------------------------------- FileInfoText

String TranslateMetadataKey(const String& AKey)
{
    // Pairs of a format's own tag name and the common name shown instead. The comparison is exact
    // and case-sensitive, and the first match wins: TRCK becomes track, while trck finds no pair
    // and comes back unchanged.
    static const char* const Pairs[][2] = {
        {"LEAD_PERFORMER", "performer"}, {"PART_NUMBER", "track"}, {"ALBUMARTIST", "album_artist"},
        {"TRACKNUMBER", "track"}, {"DISCNUMBER", "disc"}, {"Author", "artist"}, {"X-CreationTime", "date"},
        {"CreationTime", "date"}, {"SourceFilename", "filename"}, {"X-Language", "language"},
        {"X-Disposition", "disposition"}, {"X-Replaces", "replaces"}, {"X-Depends", "depends"}, {"X-Uses", "uses"},
        {"X-UsesFont", "usesfont"}, {"WM/AlbumArtist", "album_artist"}, {"WM/AlbumTitle", "album"},
        {"Author", "artist"}, {"Description", "comment"}, {"WM/Composer", "composer"}, {"WM/EncodedBy", "encoded_by"},
        {"WM/EncodingSettings", "encoder"}, {"WM/Genre", "genre"}, {"WM/Language", "language"},
        {"WM/OriginalFilename", "filename"}, {"WM/PartOfSet", "disc"}, {"WM/Publisher", "publisher"},
        {"WM/Tool", "encoder"}, {"WM/TrackNumber", "track"}, {"WM/Track", "track"},
        {"WM/MediaStationCallSign", "service_provider"}, {"WM/MediaStationName", "service_name"}, {"IART", "artist"},
        {"ICMT", "comment"}, {"ICOP", "copyright"}, {"ICRD", "date"}, {"IGNR", "genre"}, {"ILNG", "language"},
        {"INAM", "title"}, {"IPRD", "album"}, {"IPRT", "track"}, {"ISFT", "encoder"}, {"ITCH", "encoded_by"},
        {"strn", "title"}, {"TALB", "album"}, {"TCOM", "composer"}, {"TCON", "genre"}, {"TCOP", "copyright"},
        {"TENC", "encoded_by"}, {"TIT2", "title"}, {"TLAN", "language"}, {"TPE1", "artist"}, {"TPE2", "album_artist"},
        {"TPE3", "performer"}, {"TPOS", "disc"}, {"TPUB", "publisher"}, {"TRCK", "track"}, {"TSSE", "encoder"},
        {"TDRL", "date"}, {"TDRC", "date"}, {"TDEN", "creation_time"}, {"TSOA", "album-sort"}, {"TSOP", "artist-sort"},
        {"TSOT", "title-sort"}, {"TAL", "album"}, {"TCO", "genre"}, {"TT2", "title"}, {"TEN", "encoded_by"},
        {"TP1", "artist"}, {"TP2", "album_artist"}, {"TP3", "performer"}, {"TRK", "track"},
    };
    const QByteArray k = AKey.toUtf8();
    for (const auto& p : Pairs)
        if (k == p[0])
            return String::fromLatin1(p[1]);
    return AKey;
}

namespace {
// Appends a heading and one line per tag, with keys translated and padded to 16 characters. The
// language tag is left out because StreamLine prints it, and a dictionary holding nothing else
// gets no heading.
void MetadataBlock(QStringList& AOut, const AVDictionary* m, const String& AIndent)
{
    if (!m)
        return;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry; passing the previous entry back
    // in continues the walk.
    const AVDictionaryEntry* first = ff::av_dict_get(m, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    if (!first || (ff::av_dict_count(m) == 1 && std::strcmp(first->key, "language") == 0))
        return;
    AOut << AIndent + QStringLiteral("Metadata:");
    for (const AVDictionaryEntry* e = first; e; e = ff::av_dict_get(m, "", e, AV_DICT_IGNORE_SUFFIX))
        if (std::strcmp(e->key, "language") != 0)
            AOut << QString::asprintf("%s  %-16s: %s", AIndent.toUtf8().constData(),
                                      TranslateMetadataKey(String::fromUtf8(e->key)).toUtf8().constData(), e->value);
}

// Prints a rate in one of three forms, chosen by its value in hundredths. 29.97 gives 2997 and
// keeps its decimals, 25 gives 2500 and prints as 25, and 90000 gives 9000000, a multiple of
// 100000, and prints as 90k.
String RateText(double d, const char* AName)
{
    Int64 v = std::llround(d * 100);
    if (v % 100)
        return QString::asprintf(", %3.2f %s", d, AName);
    if (v % (1000 * 100))
        return QString::asprintf(", %1.0f %s", d, AName);
    return QString::asprintf(", %1.0fk %s", d / 1000, AName);
}

// Builds the one-line description of a stream. The index is not checked here; FileInfoText passes
// only valid ones.
String StreamLine(AVFormatContext* ic, int i)
{
    AVStream* st = ic->streams[i];
    String line = QStringLiteral("Stream #%1").arg(i);
    if (ic->iformat->flags & AVFMT_SHOW_IDS)
        line += QString::asprintf("[0x%x]", st->id);
    String lang = GetMetadataValue(st->metadata, "language", String());
    if (!lang.isEmpty())
        line += QStringLiteral("(%1)").arg(lang);
    // The time base is shown reduced. A gcd of 0 means that both parts are 0; skipping it also
    // avoids a division by zero.
    int g = ff::av_gcd(st->time_base.num, st->time_base.den);
    if (g)
        line += QStringLiteral(", %1/%2").arg(st->time_base.num / g).arg(st->time_base.den / g);
    const CodecContextPtr owned(ff::avcodec_alloc_context3(nullptr));
    AVCodecContext* c = owned.get();
    // Stays an empty string when no context can be made, so the line is still built, only without
    // the codec text.
    char buf[256] = {};
    if (c) {
        ff::avcodec_parameters_to_context(c, st->codecpar);
        ff::avcodec_string(buf, sizeof buf, c, 0);
    }
    line += QStringLiteral(": ") + String::fromUtf8(buf);
    AVCodecParameters* par = st->codecpar;
    // The codec text comes from the codec parameters, so the container's pixel aspect is added
    // when it differs from theirs. For 720x576 and 16:15 the display aspect is 11520:8640, reduced
    // to 4:3.
    if (st->sample_aspect_ratio.num && av_cmp_q(st->sample_aspect_ratio, par->sample_aspect_ratio)) {
        int dn = 0, dd = 0;
        ff::av_reduce(&dn, &dd, Int64(par->width) * st->sample_aspect_ratio.num, Int64(par->height) * st->sample_aspect_ratio.den,
                      1024 * 1024);
        line = QStringLiteral("%1, PAR %2:%3 DAR %4:%5").arg(line).arg(st->sample_aspect_ratio.num).arg(st->sample_aspect_ratio.den).arg(dn).arg(dd);
    }
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (st->avg_frame_rate.den && st->avg_frame_rate.num)
            line += RateText(av_q2d(st->avg_frame_rate), "fps");
        if (st->r_frame_rate.den && st->r_frame_rate.num)
            line += RateText(av_q2d(st->r_frame_rate), "tbr");
        // A time base is seconds per tick, so its inverse is printed: 1/90000 appears as 90k tbn.
        if (st->time_base.den && st->time_base.num)
            line += RateText(1 / av_q2d(st->time_base), "tbn");
        // The codec's time base as the probe found it (a context made from the parameters has none).
        const AVRational tbc = ff::av_stream_get_codec_timebase(st);
        if (tbc.den && tbc.num)
            line += RateText(1 / av_q2d(tbc), "tbc");
    }
    if (st->start_time != AV_NOPTS_VALUE) {
        Int64 us = ff::av_rescale_q(st->start_time, st->time_base, AVRational{1, AV_TIME_BASE});
        // The remainder loses its sign because the whole seconds carry it: -1500000 prints as
        // -1.500000, without a second minus sign after the point.
        line += QString::asprintf(", StartTime: %d.%.6d", int(us / 1000000), int(std::llabs(us % 1000000)));
    }
    if (st->duration != AV_NOPTS_VALUE)
        line += QStringLiteral(", Duration: ") + FormatDuration(ff::av_rescale_q(st->duration, st->time_base, AVRational{1, AV_TIME_BASE}));
    else
        line += QStringLiteral(", Duration: N/A");
    return line;
}
} // namespace

// Builds the report in a fixed order: general data, tags, chapters, programs, then streams. Lines
// are joined by CRLF with none at the end, and no file gives an empty text.
String TCustomDecoder::FileInfoText()
{
    if (!CheckFile())
        return String();
    AVFormatContext* ic = FFileHandle;
    QStringList out;
    out << QStringLiteral("File Name: %1").arg(FFmpegToFileName(ic->url));
    out << QStringLiteral("Format Name: %1").arg(String::fromLatin1(ic->iformat->name));
    if (ic->iformat->long_name)
        out << QStringLiteral("Format Long Name: %1").arg(String::fromUtf8(ic->iformat->long_name));
    out << QStringLiteral("File Size: %1").arg(FormatFileSize(FFileSize));
    if (ic->duration == AV_NOPTS_VALUE || ic->duration < 0)
        out << QStringLiteral("Duration: N/A");
    else
        out << QStringLiteral("Duration: %1").arg(FormatDuration(ic->duration));
    if (ic->start_time != AV_NOPTS_VALUE && ic->start_time >= 0)
        out << QString::asprintf("StartTime: %d.%.6d", int(ic->start_time / 1000000), int(ic->start_time % 1000000));
    if (ic->bit_rate < 1)
        out << QStringLiteral("Bit Rate: N/A");
    else
        out << QStringLiteral("Bit Rate: %1 kb/s").arg(ic->bit_rate / 1000);
    TFileStreamInfo fi = FileStreamInfo();
    // fromSecsSinceEpoch yields local time, so the hour shown can differ from the UTC time in the
    // file.
    if (fi.TimeStamp > 0)
        out << QStringLiteral("Time Stamp: %1").arg(QDateTime::fromSecsSinceEpoch(fi.TimeStamp).toString("yyyy-MM-dd hh:mm:ss"));
    MetadataBlock(out, ic->metadata, String());
    for (unsigned i = 0; i < ic->nb_chapters; ++i) {
        AVChapter* ch = ic->chapters[i];
        out << QString::asprintf("Chapter #%u: start %f, end %f", i, double(ch->start) * av_q2d(ch->time_base),
                                 double(ch->end) * av_q2d(ch->time_base));
        MetadataBlock(out, ch->metadata, QStringLiteral("  "));
    }
    // Marks the streams listed under a program so that the last loop prints only the rest. A
    // stream belonging to two programs appears under both.
    std::vector<bool> inProgram(ic->nb_streams, false);
    for (unsigned j = 0; j < ic->nb_programs; ++j) {
        AVProgram* p = ic->programs[j];
        const AVDictionaryEntry* prov = ff::av_dict_get(p->metadata, "service_provider", nullptr, 0);
        const AVDictionaryEntry* name = ff::av_dict_get(p->metadata, "service_name", nullptr, 0);
        out << QStringLiteral("Program %1 %2@%3").arg(p->id).arg(prov ? String::fromUtf8(prov->value) : "N/A")
                   .arg(name ? String::fromUtf8(name->value) : "N/A");
        MetadataBlock(out, p->metadata, QStringLiteral("  "));
        for (unsigned k = 0; k < p->nb_stream_indexes; ++k) {
            unsigned si = p->stream_index[k];
            if (si < ic->nb_streams) {
                inProgram[si] = true;
                out << StreamLine(ic, int(si));
                MetadataBlock(out, ic->streams[si]->metadata, QStringLiteral("  "));
            }
        }
    }
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        if (!inProgram[i]) {
            out << StreamLine(ic, int(i));
            MetadataBlock(out, ic->streams[i]->metadata, QStringLiteral("  "));
        }
    return out.join(QStringLiteral("\r\n"));
}

// ---------------------------------------------------------------- TFFDecoder

TFFDecoder::TFFDecoder(TComponent* AOwner) : TCustomDecoder(AOwner), FFormatConv(new TFormatConverter()) {}

// CloseFile has to run here, while the object is still a TFFDecoder. The converter is a plain
// pointer owned by this class, so it is deleted by hand.
TFFDecoder::~TFFDecoder()
{
    CloseFile();
    delete FFormatConv;
}

// Forgets the current picture but keeps its time and position in FLastPTS and FLastPos, which
// DecodePreviousKeyFrame falls back on after a seek. The frame object survives the reset and only
// its data is released, so FillPicture can use it again.
void TFFDecoder::ResetPicture()
{
    if (FPicture.Ready || FPicture.PTS != NoTimestampValue()) {
        FLastPTS = FPicture.PTS;
        FLastPos = FPicture.Position;
    }
    AVFrame* pic = FPicture.Picture;
    FPicture = TFrameInfo();
    FPicture.Picture = pic;
    if (pic)
        ff::av_frame_unref(pic);
}

// Drops the unread rest of the wave too, so the next ReadAudio decodes anew. The bytes in
// FResampledAudio stay until the next decode clears them.
void TFFDecoder::ResetWave()
{
    FWaveInfo = TWaveInfo();
    FRemainsAudioSize = 0;
    FAudioReadOffset = 0;
}

void TFFDecoder::CloseFile()
{
    FCodec.reset();
    FAudioCodec.reset();
    FAudioResampler.reset();
    FPictureFrame.reset();
    // FPictureFrame has just freed this frame, so the pointer must be cleared before ResetPicture,
    // which would unreference it.
    FPicture.Picture = nullptr;
    FCodecIndex = FAudioCodecIndex = -1;
    FSeekIndex = -1;
    FStartTime = 0;
    FDecodeIndex = -1;
    FEOF = FEOFpkt = false;
    ResetPicture();
    // ResetPicture may just have stored the old picture's time and position here, so both are
    // cleared after it.
    FLastPTS = NoTimestampValue();
    FLastPos = -1;
    FDesireAudioIndex = -1;
    ResetWave();
    TCustomDecoder::CloseFile();
}

void TFFDecoder::UpdateFileInfo()
{
    TCustomDecoder::UpdateFileInfo();
    FSeekIndex = -1;
    FStartTime = 0;
    if (!FFileHandle)
        return;
    // Seeks follow the first video stream, or the first audio stream in a file without video. With
    // neither, the index stays -1 and FFmpeg picks the stream itself.
    FSeekIndex = FFirstVideoStreamIndex >= 0 ? FFirstVideoStreamIndex : FFirstAudioStreamIndex;
    Int64 start = AV_NOPTS_VALUE;
    if (FSeekIndex >= 0)
        start = FFileHandle->streams[FSeekIndex]->start_time;
    if (start == Int64(AV_NOPTS_VALUE))
        start = FFileHandle->start_time;
    FStartTime = start == Int64(AV_NOPTS_VALUE) ? 0 : start;
}

int TFFDecoder::BitmapBitsPixel() const { return FFormatConv->BitsPixel(); }
void TFFDecoder::SetBitmapBitsPixel(int v) { FFormatConv->SetBitsPixel(v); }

// A relative seek by 0 returns the current byte offset without moving. The result is -1 without a
// file or when the demuxer has no I/O context of its own.
Int64 TFFDecoder::Position() const
{
    if (!FFileHandle || !FFileHandle->pb)
        return -1;
    return ff::avio_seek(FFileHandle->pb, 0, SEEK_CUR);
}

// A resampler is built for one output layout, so a change drops it and the next ConvertAudio makes
// another. Setting the same value again keeps it, along with the samples it holds.
void TFFDecoder::SetDesireAudioChannels(int v)
{
    if (v != FDesireAudioChannels)
        FAudioResampler.reset();
    FDesireAudioChannels = v;
}

void TFFDecoder::SetDesireAudioSampleRate(int v)
{
    if (v != FDesireAudioSampleRate)
        FAudioResampler.reset();
    FDesireAudioSampleRate = v;
}

// Resolves the stream for a decode. Here -1 means the stream in use, ACurrent, and only then the
// first of its type, so repeated calls without an index stay on one stream. A lent context raises
// an exception instead of returning -1.
int TFFDecoder::ChooseStream(int AStreamIndex, int AType, int ACurrent)
{
    if (!CheckFile())
        return -1;
    if (!FOwnHandle) {
        const String msg = QStringLiteral("file cannot be seeked, handle is readonly.");
        Error(AV_LOG_WARNING, msg);
        throw Exception(msg);
    }
    const char* kind = AType == AVMEDIA_TYPE_VIDEO ? "video" : "audio";
    if (AStreamIndex == -1) {
        if (ACurrent >= 0)
            return ACurrent;
        int first = AType == AVMEDIA_TYPE_VIDEO ? FFirstVideoStreamIndex : FFirstAudioStreamIndex;
        if (first < 0)
            Error(AV_LOG_ERROR, QStringLiteral("no %1 stream.").arg(String::fromLatin1(kind)));
        return first;
    }
    return CheckStream(AStreamIndex, AType, kind);
}

// Makes sure that ACodec is open for the stream and reuses it if it already is. ACodec has to be
// the member FCodec or FAudioCodec itself: its address decides which index field is updated, so
// any other pointer would be recorded as audio.
bool TFFDecoder::OpenCodec(CodecContextPtr& ACodec, int AStreamIndex)
{
    AVStream* st = FFileHandle->streams[AStreamIndex];
    AVCodecParameters* par = st->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && (par->width == 0 || par->height == 0)) {
        Error(AV_LOG_ERROR, QStringLiteral("frame size of codec is invalid."));
        return false;
    }
    int& openIndex = &ACodec == &FCodec ? FCodecIndex : FAudioCodecIndex;
    if (ACodec && openIndex == AStreamIndex)
        return true;
    ACodec.reset();
    openIndex = -1;
    const AVCodec* codec = ff::avcodec_find_decoder(par->codec_id);
    if (!codec) {
        Error(AV_LOG_ERROR, QStringLiteral("Unsupported codec (id=%1) for input file stream #%2").arg(par->codec_id).arg(AStreamIndex));
        return false;
    }
    ACodec.reset(ff::avcodec_alloc_context3(codec));
    ff::avcodec_parameters_to_context(ACodec.get(), par);
    ACodec->pkt_timebase = st->time_base;
    if (ff::avcodec_open2(ACodec.get(), codec, nullptr) < 0) {
        ACodec.reset();
        Error(AV_LOG_ERROR, QStringLiteral("Error while opening codec for input file stream #%1").arg(AStreamIndex));
        return false;
    }
    // Recorded only after a successful open, so a failed attempt is repeated on the next call
    // instead of being taken for an open codec.
    openIndex = AStreamIndex;
    return true;
}

// Returns 1 with a packet of the stream in FPacket, 0 once when the reader first ends so that the
// caller drains the codec, and -1 when there is nothing to deliver. After a 1 the caller has to
// unreference the packet.
int TFFDecoder::ReadPacket(int AStreamIndex)
{
    if (!FPacket)
        FPacket.reset(ff::av_packet_alloc());
    for (;;) {
        int r = ff::av_read_frame(FFileHandle, FPacket.get());
        // No data yet is not an end: the flags stay as they are and a later call can go on.
        if (r == AVERROR(EAGAIN)) {
            Error(AV_LOG_INFO, QStringLiteral("no data, please try again."));
            return -1;
        }
        if (r < 0) {
            // The first end of the reader: drain what the codec still holds.
            if (!FEOFpkt) {
                FEOFpkt = true;
                return 0;
            }
            // Reached only when a read fails after draining has begun. A true end of file sets
            // FEOF, while another error leaves it clear.
            if (r != AVERROR_EOF && !(FFileHandle->pb && ff::avio_feof(FFileHandle->pb))) {
                Error(AV_LOG_INFO, QStringLiteral("unknown error #%1.").arg(r));
                return -1;
            }
            Error(AV_LOG_INFO, QStringLiteral("stream eof reached."));
            FEOF = true;
            return -1;
        }
        if (FPacket->stream_index == AStreamIndex)
            return 1;
        // Packets of other streams are released and lost to later calls; getting them back takes a
        // Seek.
        ff::av_packet_unref(FPacket.get());
    }
}

// Length of one frame in microseconds, used as the step for seeking by picture. 25/1 gives 40000
// and 30000/1001 gives 33366, cut to a whole number. Without a known rate, 25 frames a second are
// assumed.
Int64 TFFDecoder::FrameDuration(int AStreamIndex) const
{
    AVStream* st = FFileHandle->streams[AStreamIndex];
    AVRational r = st->avg_frame_rate.num && st->avg_frame_rate.den ? st->avg_frame_rate : st->r_frame_rate;
    if (!r.num || !r.den)
        return 40000;
    return Int64(1000000) * r.den / r.num;
}

// Makes FPicture describe f and hold its own reference to the data, so Decode can release its work
// frame afterwards. The previous time and position move on to FLastPTS and FLastPos. FDecodeIndex
// must already name the stream, as its time base is used here.
void TFFDecoder::FillPicture(AVFrame* f, Int64 APosition)
{
    AVStream* st = FFileHandle->streams[FDecodeIndex];
    Int64 prevPTS = FPicture.PTS;
    Int64 prevPos = FPicture.Position;
    if (!FPicture.Picture) {
        FPictureFrame.reset(ff::av_frame_alloc());
        FPicture.Picture = FPictureFrame.get();
    }
    else
        ff::av_frame_unref(FPicture.Picture);
    ff::av_frame_ref(FPicture.Picture, f);
    FPicture.PixFmt = f->format;
    FPicture.Width = f->width;
    FPicture.Height = f->height;
    FPicture.IsKeyFrame = f->key_frame != 0;
    FPicture.PictureType = f->pict_type >= 0 && f->pict_type <= 7 ? f->pict_type : 0;
    FPicture.Size = ff::av_image_get_buffer_size(AVPixelFormat(f->format), f->width, f->height, 1);
    Int64 ts = f->pkt_dts != AV_NOPTS_VALUE ? f->pkt_dts : f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
    Int64 pts = NoTimestampValue();
    if (ts != AV_NOPTS_VALUE) {
        // Times count from the stream's start: with a start of 9000 at 1/90000, a stamp of 189000
        // becomes 180000 and so 2000000 microseconds.
        if (st->start_time != AV_NOPTS_VALUE)
            ts -= st->start_time;
        pts = ff::av_rescale_q(ts, st->time_base, AVRational{1, AV_TIME_BASE});
        Error(AV_LOG_DEBUG, QString::asprintf("decode PTS: %0.3f", double(pts) / 1000000.0));
    } else if (FEOFpkt && prevPTS != NoTimestampValue() && FLastPTS != NoTimestampValue()) {
        // While draining, a frame without a stamp is placed one step further on: after 360000 and
        // 400000 it gets 440000. This needs FLastPTS as it was before the update below.
        pts = prevPTS + (prevPTS - FLastPTS);
    }
    if (prevPTS != NoTimestampValue() || FPicture.Ready) {
        FLastPTS = prevPTS;
        FLastPos = prevPos;
    }
    FPicture.PTS = pts;
    FPicture.OriginalDTS = f->pkt_dts;
    FPicture.OriginalPTS = f->pts;
    FPicture.StreamIndex = FDecodeIndex;
    FPicture.Position = APosition;
    FPicture.Ready = true;
}

// Returns FDeintFrame with a blended copy of f, or f itself when that cannot be done. A failure
// also switches FDeinterlace off, so later pictures pass unchanged and the error is not logged for
// each of them.
AVFrame* TFFDecoder::DeinterlacePicture(AVFrame* f)
{
    const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(AVPixelFormat(f->format));
    // The blending below treats a plane as rows of single bytes, so only 8-bit components with a
    // step of 1 pass. yuv420p qualifies; nv12 fails with its chroma step of 2 and yuv420p10 with
    // its depth of 10.
    bool supported = desc && !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                                              AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_FLOAT)) &&
                     ((desc->flags & AV_PIX_FMT_FLAG_PLANAR) || desc->nb_components == 1);
    for (int c = 0; supported && c < desc->nb_components; ++c)
        supported = desc->comp[c].depth == 8 && desc->comp[c].step == 1;
    if (!supported) {
        Error(AV_LOG_ERROR, QStringLiteral("deinterlacing failed."));
        FDeinterlace = false;
        return f;
    }
    // A fresh buffer each time: the picture handed out last still holds the one before.
    if (!FDeintFrame)
        FDeintFrame.reset(ff::av_frame_alloc());
    AVFrame* d = FDeintFrame.get();
    if (d) {
        ff::av_frame_unref(d);
        d->format = f->format;
        d->width = f->width;
        d->height = f->height;
    }
    if (!d || ff::av_frame_get_buffer(d, 0) < 0) {
        Error(AV_LOG_ERROR, QStringLiteral("deinterlace buffer malloc error."));
        FDeinterlace = false;
        return f;
    }
    ff::av_frame_copy_props(d, f);
    // The copied properties bring the source's interlaced mark along, so it is cleared after the
    // copy.
    d->interlaced_frame = 0;
    int planes = 0;
    for (int c = 0; c < desc->nb_components; ++c)
        planes = std::max(planes, desc->comp[c].plane + 1);
    for (int p = 0; p < planes; ++p) {
        const bool chroma = p == 1 || p == 2;
        // Chroma sizes are rounded up, so a width of 5 halves to 3 and the last column is covered.
        // A fourth plane, the alpha, has full size.
        const int w = chroma ? AV_CEIL_RSHIFT(f->width, desc->log2_chroma_w) : f->width;
        const int h = chroma ? AV_CEIL_RSHIFT(f->height, desc->log2_chroma_h) : f->height;
        // Each line blended with the lines of the other field around it, 1:2:1; the edges repeat.
        for (int y = 0; y < h; ++y) {
            const uint8_t* above = f->data[p] + ptrdiff_t(std::max(y - 1, 0)) * f->linesize[p];
            const uint8_t* line = f->data[p] + ptrdiff_t(y) * f->linesize[p];
            const uint8_t* below = f->data[p] + ptrdiff_t(std::min(y + 1, h - 1)) * f->linesize[p];
            uint8_t* out = d->data[p] + ptrdiff_t(y) * d->linesize[p];
            // Adding 2 before the shift rounds to the nearest value: 10, 21 and 50 give 104 >> 2,
            // which is 26. Three values of 255 give 255, so the byte cannot overflow.
            for (int x = 0; x < w; ++x)
                out[x] = uint8_t((above[x] + 2 * line[x] + below[x] + 2) >> 2);
        }
    }
    return d;
}

// Advances to the next picture of the stream and stores it in FPicture. The codec is asked for a
// frame first and a packet is read only when it wants input, since one packet may yield several
// frames and some frames come out only after later packets.
bool TFFDecoder::Decode(int AStreamIndex)
{
    int idx = ChooseStream(AStreamIndex, AVMEDIA_TYPE_VIDEO, FDecodeIndex);
    if (idx < 0)
        return false;
    if (idx != FDecodeIndex) {
        FDecodeIndex = idx;
        ResetPicture();
    }
    // For this format a ready picture is kept: further calls succeed without reading on.
    if (FPicture.Ready && std::strcmp(FFileHandle->iformat->name, "image2") == 0)
        return true;
    // Both flags together mean that the codec is drained as well, while FEOFpkt alone still lets
    // the remaining frames out. Only a seek or closing the file clears them.
    if (FEOF && FEOFpkt) {
        Error(AV_LOG_INFO, QStringLiteral("stream eof reached."));
        return false;
    }
    if (!OpenCodec(FCodec, idx))
        return false;
    if (!FFrame)
        FFrame.reset(ff::av_frame_alloc());
    Int64 pos = Position();
    for (;;) {
        int r = ff::avcodec_receive_frame(FCodec.get(), FFrame.get());
        if (r >= 0) {
            Error(AV_LOG_DEBUG, QString::asprintf("pkt.st_idx=%d, dts=%lld, pts=%lld, flags=%d, pict_type=%d", idx,
                                                 (long long)FFrame->pkt_dts, (long long)FFrame->pts, FFrame->key_frame,
                                                 int(FFrame->pict_type)));
            FillPicture(FDeinterlace ? DeinterlacePicture(FFrame.get()) : FFrame.get(), pos);
            ff::av_frame_unref(FFrame.get());
            return true;
        }
        if (r == AVERROR_EOF || (r != AVERROR(EAGAIN))) {
            // Failures while draining end the stream rather than report an error.
            Error(AV_LOG_INFO, QStringLiteral("stream eof reached."));
            FEOF = FEOFpkt = true;
            return false;
        }
        // The codec asks for input although the reader has ended, so nothing more can come.
        if (FEOFpkt) {
            FEOF = true;
            Error(AV_LOG_INFO, QStringLiteral("stream eof reached."));
            return false;
        }
        // Taken before the read, so the picture gets the offset at which reading for its last
        // packet began.
        pos = Position();
        int got = ReadPacket(idx);
        if (got < 0)
            return false;
        if (got == 0) {
            // A null packet switches the codec to draining; the next rounds fetch the frames it
            // holds until it reports the end.
            ff::avcodec_send_packet(FCodec.get(), nullptr);
            continue;
        }
        ff::avcodec_send_packet(FCodec.get(), FPacket.get());   // a damaged packet is skipped, as the CLI does
        ff::av_packet_unref(FPacket.get());
    }
}

// Moves the reader to APTS, in microseconds from the start, or to a byte offset with sfByte.
// Negative values count as 0. Picture and wave are dropped before the seek is tried, so they are
// gone even if it fails and callers must read their times beforehand.
bool TFFDecoder::Seek(Int64 APTS, TSeekFlags ASeekFlags)
{
    if (!CheckFile())
        return false;
    if (!FOwnHandle) {
        const String msg = QStringLiteral("file cannot be seeked, handle is readonly.");
        Error(AV_LOG_WARNING, msg);
        throw Exception(msg);
    }
    if (std::strcmp(FFileHandle->iformat->name, "image2") == 0) {
        Error(AV_LOG_INFO, QStringLiteral("\"image2\" format cannot to be seeked."));
        return false;
    }
    Error(AV_LOG_DEBUG, QStringLiteral("current position %1 bytes").arg(Position()));
    if (APTS < 0)
        APTS = 0;
    Int64 target = APTS;
    // Converts to the seek stream's units and adds its start: 2000000 at 1/90000 with a start of
    // 9000 gives 189000. Without a seek stream the value stays in microseconds, the unit
    // av_seek_frame expects for index -1.
    if (!(ASeekFlags & sfByte) && FSeekIndex >= 0) {
        target = ff::av_rescale_q(APTS, AVRational{1, AV_TIME_BASE}, FFileHandle->streams[FSeekIndex]->time_base);
        if (FStartTime > 0)
            target += FStartTime;
    }
    // The codecs may still hold frames from before the jump, which would come out first after it.
    // Flushing also ends draining, so packets are accepted again.
    if (FCodec)
        ff::avcodec_flush_buffers(FCodec.get());
    if (FAudioCodec)
        ff::avcodec_flush_buffers(FAudioCodec.get());
    FEOF = FEOFpkt = false;
    ResetPicture();
    ResetWave();
    int r;
    if (APTS > 0)
        r = ff::av_seek_frame(FFileHandle, FSeekIndex, target, ASeekFlags);
    else {
        // For the beginning, timestamp 0 is tried backwards first, without the stream's start. If
        // that fails, the computed target is tried without the backward flag.
        r = ff::av_seek_frame(FFileHandle, FSeekIndex, 0, ASeekFlags | AVSEEK_FLAG_BACKWARD);
        if (r < 0)
            r = ff::av_seek_frame(FFileHandle, FSeekIndex, target, ASeekFlags & ~AVSEEK_FLAG_BACKWARD);
    }
    Error(AV_LOG_DEBUG, QStringLiteral("seek to position %1 bytes").arg(Position()));
    if (r < 0) {
        if (ASeekFlags & sfByte)
            Error(AV_LOG_ERROR, QStringLiteral("could not seek to position %1 bytes").arg(APTS));
        else
            Error(AV_LOG_ERROR, QString::asprintf("could not seek to position %0.3f seconds", double(APTS) / 1000000.0));
        return false;
    }
    return true;
}

// Seeks to one frame past the current picture without the backward flag, so the search goes
// forward: from 400000 at 25 frames a second the target is 440000. An unknown or negative time
// counts as 0.
bool TFFDecoder::DecodeNextKeyFrame(int AStreamIndex)
{
    int idx = ChooseStream(AStreamIndex, AVMEDIA_TYPE_VIDEO, FDecodeIndex);
    if (idx < 0)
        return false;
    Int64 cur = FPicture.PTS != NoTimestampValue() && FPicture.PTS > 0 ? FPicture.PTS : 0;
    if (!Seek(cur + FrameDuration(idx), 0))
        return false;
    return Decode(idx);
}

// Moves the seek target back one frame at a time until a picture earlier than the current one is
// decoded. The reference time and position are copied first because each Seek resets FPicture.
// Without a current time, the last known one or else the file's duration is used.
bool TFFDecoder::DecodePreviousKeyFrame(int AStreamIndex)
{
    int idx = ChooseStream(AStreamIndex, AVMEDIA_TYPE_VIDEO, FDecodeIndex);
    if (idx < 0)
        return false;
    Int64 ref = FPicture.PTS;
    if (ref == NoTimestampValue())
        ref = FLastPTS;
    if (ref == NoTimestampValue())
        ref = FFileHandle->duration != AV_NOPTS_VALUE ? FFileHandle->duration : 0;
    Int64 refPos = FPicture.Ready ? FPicture.Position : FLastPos;
    const Int64 dur = FrameDuration(idx);
    // With a reference of 100000 and frames of 40000 the targets are 60000, 20000 and -20000, the
    // last of which Seek takes as 0. Once n * dur exceeds ref the beginning is being tried, so the
    // loop ends with that attempt.
    for (Int64 n = 1;; ++n) {
        if (!Seek(ref - n * dur, sfBackward))
            break;
        Int64 pos = Position();
        // The reader did not land before the reference picture's bytes, so decoding would not
        // reach an earlier one. Go further back, unless this was already the attempt at the
        // beginning.
        if (refPos > 0 && pos >= refPos && ref >= n * dur)
            continue;
        if (Decode(idx)) {
            if (FPicture.PTS < ref || FPicture.PTS <= 0)
                return true;
        } else if (ref < n * dur) {
            break;
        }
        if (ref < n * dur)
            break;
    }
    FLastErrMsg = QStringLiteral("Could not seek to the previous key-frame. ") + FLastErrMsg;
    return false;
}

// Goes to the previous key frame and decodes forward until a picture lies beyond the target, which
// is two frames back. From 400000 at 25 frames a second the target is 320000, so the picture at
// 320000 is passed over and the one at 360000 ends the loop.
bool TFFDecoder::DecodePreviousFrame(int AStreamIndex)
{
    int idx = ChooseStream(AStreamIndex, AVMEDIA_TYPE_VIDEO, FDecodeIndex);
    if (idx < 0)
        return false;
    Int64 cur = FPicture.PTS != NoTimestampValue() ? FPicture.PTS : FLastPTS != NoTimestampValue() ? FLastPTS : 0;
    Int64 target = cur - 2 * FrameDuration(idx);
    if (!DecodePreviousKeyFrame(idx))
        return false;
    while (FPicture.PTS <= target)
        if (!Decode(idx))
            return false;
    return true;
}

// Converts the current picture and assigns the result to ABitmap. A failed conversion leaves a
// black bitmap of the picture's size, while without a decoded picture ABitmap is not touched. The
// converter takes the height before the width.
bool TFFDecoder::CopyToBitmap(TBitmap* ABitmap)
{
    if (!FPicture.Ready || !FPicture.Picture) {
        Error(AV_LOG_ERROR, QStringLiteral("picture not ready, please decode first"));
        return false;
    }
    AVFrame* f = FPicture.Picture;
    if (!FFormatConv->PictureToRGB(f->data, f->linesize, f->format, true, f->height, f->width)) {
        ABitmap->SetSize(f->width, f->height);
        ABitmap->Canvas()->Brush()->SetColor(clBlack);
        ABitmap->Canvas()->FillRect(Rect(0, 0, f->width, f->height));
        Error(AV_LOG_ERROR, FFormatConv->LastErrMsg());
        return false;
    }
    ABitmap->Assign(FFormatConv->Bitmap());
    return true;
}

// Converts the current picture too, but returns the converter's own image data. The pointer must
// not be freed or used after the decoder is gone; null means failure.
const TDIBInfo* TFFDecoder::GetBitmapPtr()
{
    if (!FPicture.Ready || !FPicture.Picture) {
        Error(AV_LOG_ERROR, QStringLiteral("picture not ready, please decode first"));
        return nullptr;
    }
    AVFrame* f = FPicture.Picture;
    if (!FFormatConv->PictureToRGB(f->data, f->linesize, f->format, false, f->height, f->width)) {
        Error(AV_LOG_ERROR, FFormatConv->LastErrMsg());
        return nullptr;
    }
    return &FFormatConv->DIB();
}

// Resizes the wave buffer and turns a lack of memory into a logged False. Growing can move the
// bytes, so pointers into the buffer have to be taken after the call.
bool TFFDecoder::GrowWave(size_t ASize)
{
    try {
        FResampledAudio.resize(ASize);
    } catch (const std::bad_alloc&) {
        Error(AV_LOG_ERROR, QStringLiteral("Out of memory in DecodeAudio"));
        return false;
    }
    return true;
}

// Appends the samples of f to FResampledAudio, so the frames of one packet line up behind each
// other. Null asks for what the resampler still holds and requires that there is one, which
// DecodeAudio checks.
bool TFFDecoder::ConvertAudio(AVFrame* f)
{
    const AVSampleFormat outFmt = AVSampleFormat(FDesireAudioSampleFormat);
    const int outBps = ff::av_get_bytes_per_sample(outFmt);
    if (!FAudioResampler && f && f->ch_layout.nb_channels == FDesireAudioChannels &&
        f->sample_rate == FDesireAudioSampleRate && f->format == outFmt) {
        // Nothing to convert: the decoded samples are the wave.
        const size_t used = FResampledAudio.size();
        // For example, 1024 samples of 16-bit stereo take 1024 * 2 * 2 = 4096 bytes.
        const size_t bytes = size_t(f->nb_samples) * size_t(outBps) * size_t(FDesireAudioChannels);
        if (!GrowWave(used + bytes))
            return false;
        std::memcpy(FResampledAudio.data() + used, f->data[0], bytes);
        return true;
    }
    if (!FAudioResampler) {
        // Only the sample format differs: a conversion, which the resampler does as well.
        const bool formatOnly = f->ch_layout.nb_channels == FDesireAudioChannels && f->sample_rate == FDesireAudioSampleRate;
        const String inName = String::fromLatin1(ff::av_get_sample_fmt_name(AVSampleFormat(f->format)));
        const String outName = String::fromLatin1(ff::av_get_sample_fmt_name(outFmt));
        AVChannelLayout outLayout = {}, inLayout = {};
        ff::av_channel_layout_default(&outLayout, FDesireAudioChannels);
        // Only a native channel layout is taken as it is; otherwise the default layout for the
        // same number of channels stands in.
        if (f->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
            ff::av_channel_layout_copy(&inLayout, &f->ch_layout);
        else
            ff::av_channel_layout_default(&inLayout, f->ch_layout.nb_channels);
        // The components' resampling filter: length 16, phase shift 10, not linear, cut-off 0.8.
        SwrContext* made = nullptr;
        int r = ff::swr_alloc_set_opts2(&made, &outLayout, outFmt, FDesireAudioSampleRate, &inLayout,
                                        AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
        FAudioResampler.reset(made);
        ff::av_channel_layout_uninit(&outLayout);
        ff::av_channel_layout_uninit(&inLayout);
        if (r >= 0) {
            // The options take effect in swr_init, so they have to be set before it.
            ff::av_opt_set_int(FAudioResampler.get(), "filter_size", 16, 0);
            ff::av_opt_set_int(FAudioResampler.get(), "phase_shift", 10, 0);
            ff::av_opt_set_int(FAudioResampler.get(), "linear_interp", 0, 0);
            ff::av_opt_set(FAudioResampler.get(), "cutoff", "0.8", 0);
            r = ff::swr_init(FAudioResampler.get());
        }
        if (r < 0) {
            FAudioResampler.reset();
            if (formatOnly)
                Error(AV_LOG_ERROR, QStringLiteral("Cannot convert %1 sample format to %2 sample format").arg(inName, outName));
            else
                Error(AV_LOG_ERROR, QStringLiteral("Can not resample %1 channels @ %2 Hz to %3 channels @ %4 Hz")
                                        .arg(f->ch_layout.nb_channels).arg(f->sample_rate).arg(FDesireAudioChannels).arg(FDesireAudioSampleRate));
            return false;
        }
        if (formatOnly)
            Error(AV_LOG_INFO, QStringLiteral("need convert %1 sample format to %2 sample format").arg(inName, outName));
        else
            Error(AV_LOG_INFO, QStringLiteral("need resample %1 channels @ %2 Hz to %3 channels @ %4 Hz")
                                   .arg(f->ch_layout.nb_channels).arg(f->sample_rate).arg(FDesireAudioChannels).arg(FDesireAudioSampleRate));
    }
    const int inSamples = f ? f->nb_samples : 0;
    // An upper limit that includes samples held from earlier frames. The buffer is sized for it
    // and cut to the real count after the conversion.
    const int out = ff::swr_get_out_samples(FAudioResampler.get(), inSamples);
    if (out < 0)
        return false;
    // Computed in 64 bits, so a large product is caught by the next test instead of wrapping.
    const Int64 bytes = Int64(out) * outBps * FDesireAudioChannels;
    if (bytes > INT32_MAX) {
        Error(AV_LOG_ERROR, QStringLiteral("Buffer sizes too large in DecodeAudio"));
        return false;
    }
    const size_t used = FResampledAudio.size();
    if (!GrowWave(used + size_t(bytes)))
        return false;
    uint8_t* dst = FResampledAudio.data() + used;
    int n = ff::swr_convert(FAudioResampler.get(), &dst, out, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr, inSamples);
    if (n < 0) {
        // Takes back the space just added, so the buffer ends with the earlier frames' bytes
        // again.
        FResampledAudio.resize(used);
        Error(AV_LOG_ERROR, QStringLiteral("av_audio_convert() failed"));
        return false;
    }
    FResampledAudio.resize(used + size_t(n) * size_t(outBps) * size_t(FDesireAudioChannels));
    return true;
}

// Reads packets until one yields samples and presents them as one wave in FWaveInfo. Its Buffer
// points into FResampledAudio, so the caller must use or copy the bytes before the next decode.
bool TFFDecoder::DecodeAudio(int AStreamIndex)
{
    int idx = ChooseStream(AStreamIndex, AVMEDIA_TYPE_AUDIO, FDesireAudioIndex);
    if (idx < 0)
        return false;
    // The resampler holds samples and settings of the old stream, so it goes together with the
    // unread wave.
    if (idx != FDesireAudioIndex) {
        FDesireAudioIndex = idx;
        ResetWave();
        FAudioResampler.reset();
    }
    if (FEOF && FEOFpkt) {
        Error(AV_LOG_INFO, QStringLiteral("stream eof reached."));
        return false;
    }
    if (!OpenCodec(FAudioCodec, idx))
        return false;
    FLastPTS = NoTimestampValue();
    FLastPos = -1;
    if (!FFrame)
        FFrame.reset(ff::av_frame_alloc());
    AVStream* st = FFileHandle->streams[idx];
    for (;;) {
        FResampledAudio.clear();
        Int64 dts = AV_NOPTS_VALUE, pts = AV_NOPTS_VALUE;
        int got = ReadPacket(idx);
        if (got < 0)
            return false;
        if (got == 0) {
            ff::avcodec_send_packet(FAudioCodec.get(), nullptr);
        } else {
            dts = FPacket->dts;
            pts = FPacket->pts;
            Error(AV_LOG_DEBUG, QString::asprintf("pkt.st_idx=%d, dts=%lld, pts=%lld, flags=%d, samples data size=%d", idx,
                                                 (long long)dts, (long long)pts, FPacket->flags, FPacket->size));
            ff::avcodec_send_packet(FAudioCodec.get(), FPacket.get());
            ff::av_packet_unref(FPacket.get());
        }
        // One packet can hold several frames; they are collected until the codec wants more input
        // or ends.
        for (;;) {
            int r = ff::avcodec_receive_frame(FAudioCodec.get(), FFrame.get());
            if (r < 0)
                break;
            bool ok = ConvertAudio(FFrame.get());
            ff::av_frame_unref(FFrame.get());
            if (!ok)
                return false;
        }
        if (got == 0) {
            // The reader ended: what the resampler still holds comes last.
            if (FAudioResampler && !ConvertAudio(nullptr))
                return false;
            // Set even though samples may be ready: the tail is still returned by this call, and
            // the next one reports the end.
            FEOF = true;
        }
        // A packet may yield nothing while the codec or the resampler is still filling up; then
        // the next one is read.
        if (FResampledAudio.empty()) {
            if (got == 0) {
                Error(AV_LOG_INFO, QStringLiteral("stream eof reached."));
                return false;
            }
            continue;
        }
        ResetWave();
        const int bps = ff::av_get_bytes_per_sample(AVSampleFormat(FDesireAudioSampleFormat));
        FWaveInfo.Channels = FDesireAudioChannels;
        FWaveInfo.SampleRate = FDesireAudioSampleRate;
        FWaveInfo.SampleFormat = FDesireAudioSampleFormat;
        FWaveInfo.BytesPerSample = bps;
        FWaveInfo.BytesPerSecond = bps * FDesireAudioChannels * FDesireAudioSampleRate;
        // The wave takes the time of its packet, the decoding time first. The last wave, which
        // comes from draining, has no packet and keeps the PTS that ResetWave left.
        Int64 ts = dts != AV_NOPTS_VALUE ? dts : pts;
        if (ts != AV_NOPTS_VALUE) {
            if (st->start_time != AV_NOPTS_VALUE)
                ts -= st->start_time;
            FWaveInfo.PTS = ff::av_rescale_q(ts, st->time_base, AVRational{1, AV_TIME_BASE});
            Error(AV_LOG_DEBUG, QString::asprintf("decode PTS: %0.3f", double(FWaveInfo.PTS) / 1000000.0));
        }
        FWaveInfo.OriginalDTS = dts;
        FWaveInfo.OriginalPTS = pts;
        FWaveInfo.StreamIndex = idx;
        FWaveInfo.Ready = true;
        FWaveInfo.Buffer = FResampledAudio.data();
        FWaveInfo.Size = int(FResampledAudio.size());
        // Microseconds from the byte count: 4096 bytes of 16-bit stereo at 44100 Hz give 500000 *
        // 4096 / 88200 = 23219. The first division is exact for samples of 1, 2, 4 or 8 bytes.
        FWaveInfo.Duration = Int64(1000000 / bps) * FWaveInfo.Size / (Int64(FWaveInfo.SampleRate) * FWaveInfo.Channels);
        return true;
    }
}

// Hands out the wave in pieces and decodes the next one only when the last is used up. A call does
// not cross waves: from 4096 bytes, two requests for 3000 get 3000 and then 1096. A result of -1
// means that the decode failed or the stream ended. AStreamIndex matters only when a decode is
// due.
int TFFDecoder::ReadAudio(uint8_t* ABuffer, int ACount, int AStreamIndex)
{
    if (FRemainsAudioSize <= 0) {
        if (!DecodeAudio(AStreamIndex))
            return -1;
        if (FWaveInfo.Size <= 0)
            throw Exception("Assertion failed: a decode yielded no bytes");
        FRemainsAudioSize = FWaveInfo.Size;
        FAudioReadOffset = 0;
    }
    int n = std::min(ACount, FRemainsAudioSize);
    // Without a buffer nothing is consumed: the call only tells how many bytes a real read of
    // ACount would give.
    if (ABuffer) {
        std::memcpy(ABuffer, FWaveInfo.Buffer + FAudioReadOffset, size_t(n));
        FAudioReadOffset += n;
        FRemainsAudioSize -= n;
    }
    return n;
}
