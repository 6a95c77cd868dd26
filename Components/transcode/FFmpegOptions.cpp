// Option handlers of the transcoding engine.
#include "Components/transcode/FFmpeg.h"
#include "Components/transcode/FFmpegApi.h"
#include <QFile>

namespace {
// Turns textual options into the fields and codec option sets that a transcoding run reads later.
// SetExtOption is the dispatcher: it matches the option name, converts the text with the strict
// number helpers or ParseTime, and stores the result directly or through a setter; a name it does
// not know goes to SetCodecOption as a codec option. Several setters ignore an empty or
// out-of-range value, so the earlier setting stays, while malformed text raises an exception. A
// preset file sends its lines through the same codec setters.
bool BoolValue(const String& v) { return v != QStringLiteral("0"); }

// Blanks around the number are allowed, other characters are not: " 25 " gives 25, while "25fps",
// "0x19", an empty text or a number too large for an int raises EConvertError. The message quotes
// the text as it came, untrimmed.
int IntValue(const String& v)
{
    bool ok = false;
    int r = v.trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(v));
    return r;
}

float FloatValue(const String& v)
{
    bool ok = false;
    float r = v.trimmed().toFloat(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(v));
    return r;
}

// The 64-bit range matters for the file size limit: 5000000000 bytes fits here and would be
// refused by IntValue.
Int64 Int64Value(const String& v)
{
    bool ok = false;
    Int64 r = v.trimmed().toLongLong(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(v));
    return r;
}
} // namespace

void TCustomFFmpeg::SetFormatName(const String& v)
{
    if (!v.isEmpty())
        Flast_asked_format = v.toLocal8Bit();
}

// A false result means the option was refused. The callers here then take the reason from
// LastOptionError, and it is up to them whether to throw, log or go on.
bool TCustomFFmpeg::SetCodecOption(const String& AName, const String& AValue)
{
    return SetGenericOption(FOptions, AName.toLocal8Bit(), AValue.toLocal8Bit());
}

bool TCustomFFmpeg::SetCodecOptionInt(const String& AName, int AValue)
{
    bool ok = SetCodecOption(AName, String::number(AValue));
    if (!ok)
        Log(llError, LastOptionError());
    return ok;
}

// These five setters drop a value outside their range and keep the earlier setting. The muxdelay,
// muxpreload and vol branches of SetExtOption write the fields directly, without this filter.
void TCustomFFmpeg::SetMuxMaxDelay(float v) { if (v > 0) Fmux_max_delay = v; }
void TCustomFFmpeg::SetMuxPreload(float v) { if (v > 0) Fmux_preload = v; }
void TCustomFFmpeg::SetAudioVolume(int v) { if (v >= 0) Faudio_volume = v; }
void TCustomFFmpeg::SetAudioChannels(int v) { if (v > 0) Faudio_channels = v; }
void TCustomFFmpeg::SetAudioSampleRate(int v) { if (v > 0) Faudio_sample_rate = v; }

void TCustomFFmpeg::SetCodecTag(const String& AName, const String& AValue)
{
    unsigned* tag = AName == QStringLiteral("atag") ? &Faudio_codec_tag
                  : AName == QStringLiteral("vtag") ? &Fvideo_codec_tag
                  : AName == QStringLiteral("stag") ? &Fsubtitle_codec_tag : nullptr;
    if (!tag)
        throw FFmpegException(QStringLiteral("Invalid tag parmeter %1").arg(AName));
    if (AValue.isEmpty())
        return;
    bool ok = false;
    // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal. The number is tried first, so
    // "1234" becomes the number 1234 and not four characters.
    unsigned v = AValue.toUInt(&ok, 0);
    if (ok) {
        *tag = v;
        return;
    }
    // Four characters are packed with the first in the lowest byte: "DIVX" is 0x44, 0x49, 0x56,
    // 0x58 and gives 0x58564944. Going through uint8_t keeps a character above 127 from spreading
    // its sign into the higher bytes.
    QByteArray b = AValue.toLocal8Bit();
    if (b.size() != 4)
        throw FFmpegException("Assertion failed: tag parameter must be 4 chars or int value");
    *tag = unsigned(uint8_t(b[0])) | unsigned(uint8_t(b[1])) << 8 | unsigned(uint8_t(b[2])) << 16 |
           unsigned(uint8_t(b[3])) << 24;
}

void TCustomFFmpeg::SetFrameRate(const String& v)
{
    if (v.isEmpty())
        return;
    if (ff::av_parse_video_rate(&Fframe_rate, v.toLocal8Bit().constData()) < 0)
        throw FFmpegException("Incorrect frame rate");
}

void TCustomFFmpeg::SetFrameSize(const String& v)
{
    if (v.isEmpty())
        return;
    if (ff::av_parse_video_size(&Fframe_width, &Fframe_height, v.toLocal8Bit().constData()) < 0)
        throw FFmpegException("Incorrect frame size");
}

// Takes width:height or a plain decimal number: "16:9" gives 16 / 9 = 1.778 and "1.5" gives 1.5.
// Unreadable text and a height of zero or less both end as ratio 0, which is refused below.
void TCustomFFmpeg::SetAspectRatio(const String& v)
{
    if (v.isEmpty())
        return;
    double ratio = 0;
    qsizetype p = v.indexOf(':');
    if (p >= 0) {
        int x = v.left(p).toInt(), y = v.mid(p + 1).toInt();
        ratio = y > 0 ? double(x) / y : 0;
    } else {
        ratio = v.toDouble();
    }
    if (ratio == 0)
        throw FFmpegException("Incorrect aspect ratio specification.");
    Fframe_aspect_ratio = float(ratio);
}

void TCustomFFmpeg::SetStartTime(Int64 t) { if (t != NoTimestamp) Fstart_time = t; }

// The duration is stored twice: Frecording_time cuts the run, and FTotalOutputDuration is what
// PrintReport hands to OnProgress as the expected length.
void TCustomFFmpeg::SetRecordingTime(Int64 t)
{
    if (t == NoTimestamp)
        return;
    Frecording_time = t;
    FTotalOutputDuration = t;
}

// Id 0 is accepted and means no restriction: MapOutputStreams looks at programs only when the id
// is nonzero.
void TCustomFFmpeg::SetProgramId(int v) { if (v >= 0) Fopt_programid = v; }

void TCustomFFmpeg::SetMetadata(const String& AKey, const String& AValue)
{
    ff::av_dict_set(&Fmetadata, AKey.toUtf8().constData(), AValue.toUtf8().constData(), 0);
}

void TCustomFFmpeg::SetVideoFilters(const String& v) { if (!v.isEmpty()) Fvfilters = v; }

// "copy", in exactly this spelling, is not an encoder name: it raises the flag and leaves the name
// empty. Other text becomes the name in the local 8-bit encoding.
void TCustomFFmpeg::SetCodecName(QByteArray& AName, int& ACopyFlag, const String& AValue)
{
    AName.clear();
    if (AValue == QStringLiteral("copy"))
        ACopyFlag = 1;
    else
        AName = AValue.toLocal8Bit();
}

void TCustomFFmpeg::SetAudioCodec(const String& v) { if (!v.isEmpty()) SetCodecName(Faudio_codec_name, Faudio_stream_copy, v); }
void TCustomFFmpeg::SetVideoCodec(const String& v) { if (!v.isEmpty()) SetCodecName(Fvideo_codec_name, Fvideo_stream_copy, v); }
void TCustomFFmpeg::SetSubtitleCodec(const String& v) { if (!v.isEmpty()) SetCodecName(Fsubtitle_codec_name, Fsubtitle_stream_copy, v); }

void TCustomFFmpeg::SetBitrate(const String& AName, const String& AValue)
{
    if (!SetCodecOption(AName, AValue)) {
        if (HaltOnInvalidOption)
            throw FFmpegException(LastOptionError());
        return;
    }
    // The value is read back after parsing, so the check sees the number the codec context really
    // holds. Names starting with 'a' use entry 1, the others entry 0. A stored 128, meant as
    // kbits/s, brings the warning; 128000 does not.
    AVCodecContext* c = FOptions.avcodec_opts[AName.startsWith('a') ? 1 : 0];
    int64_t b = 0;
    if (c && ff::av_opt_get_int(c, "b", 0, &b) >= 0 && b < 1000)
        Log(llWarning, QStringLiteral("WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s"));
}

// The text holds file and stream, then optionally a sync file and sync stream, with one separator
// character between the numbers. "0:1" gives stream 1 of input 0 and the same pair for sync;
// "0:1,1:0" takes its timing from stream 0 of input 1. Ranges are not tested here but in
// CheckStreamMaps.
void TCustomFFmpeg::AddStreamMap(const String& AText)
{
    QByteArray b = AText.toLocal8Bit();
    const char* p = b.constData();
    char* end = nullptr;
    TAVStreamMap m;
    m.file_index = int(strtol(p, &end, 0));
    // The separator is stepped over only when there is one. At the end of the text strtol reads an
    // empty string and gives 0, so "2" maps stream 0 of input 2.
    p = *end ? end + 1 : end;
    m.stream_index = int(strtol(p, &end, 0));
    if (*end) {
        p = end + 1;
        m.sync_file_index = int(strtol(p, &end, 0));
        p = *end ? end + 1 : end;
        m.sync_stream_index = int(strtol(p, &end, 0));
    } else {
        m.sync_file_index = m.file_index;
        m.sync_stream_index = m.stream_index;
    }
    Fstream_maps.push_back(m);
}

// The result is in microseconds. As a duration, "90" and "00:01:30" both give 90000000; otherwise
// the text is read as a date and gives the time since the Unix epoch.
Int64 TCustomFFmpeg::ParseTime(const String& AOptionName, const String& AText, bool AIsDuration)
{
    int64_t us = 0;
    if (ff::av_parse_time(&us, AText.toLocal8Bit().constData(), AIsDuration ? 1 : 0) < 0)
        throw FFmpegException(QStringLiteral("Invalid %1 specification for %2: %3")
                                  .arg(AIsDuration ? "duration" : "date", AOptionName, AText));
    return us;
}

// Marks the hooks as changed, which ApplyPostHooks alone does not do. RunPostHooks uses the plain
// setter to store a set from which it removed a failed hook.
void TCustomFFmpeg::SetPostHooks(TPostHooks AHooks)
{
    ApplyPostHooks(AHooks);
    FPostHooksChanged = true;
}

void TCustomFFmpeg::ApplyPostHooks(TPostHooks AHooks) { FPostHooks = AHooks; }

// Reads key=value lines from the file named by AValue. The first letter of AName only has to be a,
// f, s or v; it does not limit the keys the file may hold. Lines before a bad one have already
// taken effect when the exception is thrown.
void TCustomFFmpeg::ApplyPreset(const String& AName, const String& AValue)
{
    if (AValue.isEmpty())
        return;
    // The built-in libx264 table and preset files are part of the video path (next step); a preset
    // file given by name already works.
    QChar kind = AName.isEmpty() ? QChar('?') : AName[0];
    if (kind != 'a' && kind != 'f' && kind != 's' && kind != 'v')
        throw FFmpegException("Assertion failed: preset type");
    QFile f(AValue);
    if (!f.open(QIODevice::ReadOnly))
        throw FFmpegException(QStringLiteral("Preset \"%1\" not found").arg(AValue));
    String text = String::fromLocal8Bit(f.readAll()).trimmed();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
    for (String line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // The first '=' splits, so a value may hold more of them: "opts=ref=3" gives key "opts"
        // and value "ref=3". A line without '=', or with nothing on one side of it, is refused.
        qsizetype p = line.indexOf('=');
        String key = p >= 0 ? line.left(p) : line;
        String value = p >= 0 ? line.mid(p + 1) : String();
        if (key.isEmpty() || value.isEmpty())
            throw FFmpegException(QStringLiteral("%1: Invalid syntax: \"%2\"").arg(AValue, line));
        if (key.compare("acodec", Qt::CaseInsensitive) == 0) SetAudioCodec(value);
        else if (key.compare("vcodec", Qt::CaseInsensitive) == 0) SetVideoCodec(value);
        else if (key.compare("scodec", Qt::CaseInsensitive) == 0) SetSubtitleCodec(value);
        else if (!SetCodecOption(key, value) && HaltOnInvalidOption)
            throw FFmpegException(QStringLiteral("%1\r\n%2: Invalid option or argument: \"%3\", parsed as \"%4\" = \"%5\"")
                                      .arg(LastOptionError(), AValue, line, key, value));
    }
}

void TCustomFFmpeg::ApplyTarget(const String&, const String&, const String&)
{
    // Targets configure the video encoders (VCD, SVCD, DVD): the video path comes in the next step.
    throw FFmpegException("Unknown target type");
}

// Names in the list below are accepted and logged without effect. An EConvertError from a number
// helper passes on to the caller. An unknown name that SetCodecOption refuses as well throws only
// with HaltOnInvalidOption; otherwise it is dropped.
void TCustomFFmpeg::SetExtOption(const String& n, const String& v)
{
    static const QStringList nothing = {"L", "h", "version", "formats", "codecs", "bsfs", "protocols",
                                        "filters", "i", "y", "benchmark"};
    if (nothing.contains(n)) {
        Log(llInfo, QStringLiteral("Do nothing: option - ") + n);
        return;
    }
    if (n == "loglevel") FFLogger()->OptLogLevel(v);
    else if (n == "f") SetFormatName(v);
    else if (n == "map") AddStreamMap(v);
    else if (n == "t") SetRecordingTime(ParseTime("t", v, true));
    else if (n == "fs") Flimit_filesize = Int64Value(v);
    else if (n == "ss") Fstart_time = ParseTime("ss", v, true);
    else if (n == "itsoffset") Finput_ts_offset = ParseTime("itsoffset", v, true);
    else if (n == "timestamp") Frecording_timestamp = std::llround(double(ParseTime("timestamp", v, false)) / 1000000.0);
    else if (n == "metadata") {
        // Only the first '=' splits, so the value may contain others and may be empty; an empty
        // key is refused.
        qsizetype p = v.indexOf('=');
        if (p < 0)
            throw FFmpegException("Missing =");
        if (p == 0)
            throw FFmpegException("wrong parameter of metadata");
        SetMetadata(v.left(p), v.mid(p + 1));
    }
    else if (n == "dframes") Fmax_frames[AVMEDIA_TYPE_DATA] = IntValue(v);
    else if (n == "timelimit") Log(llWarning, QStringLiteral("Warning: -timelimit not implemented on Windows"));
    else if (n == "dump") Fdo_pkt_dump = BoolValue(v);
    else if (n == "hex") Fdo_hex_dump = BoolValue(v);
    else if (n == "re") Frate_emu = BoolValue(v);
    else if (n == "loop_input") Floop_input = BoolValue(v);
    else if (n == "loop_output") Floop_output = IntValue(v);
    else if (n == "v") Fverbose = IntValue(v);
    else if (n == "threads") Fthread_count = IntValue(v);
    else if (n == "vsync") Fvideo_sync_method = IntValue(v);
    else if (n == "async") Faudio_sync_method = IntValue(v);
    else if (n == "adrift_threshold") Faudio_drift_threshold = FloatValue(v);
    else if (n == "vglobal") Fvideo_global_header = IntValue(v);
    else if (n == "copyts") Fcopy_ts = BoolValue(v);
    else if (n == "copytb") Fcopy_tb = BoolValue(v);
    else if (n == "shortest") Fopt_shortest = BoolValue(v);
    else if (n == "dts_delta_threshold") Fdts_delta_threshold = FloatValue(v);
    else if (n == "programid") Fopt_programid = IntValue(v);
    else if (n == "xerror") Fexit_on_error = BoolValue(v);
    else if (n == "copyinkf") Fcopy_initial_nonkeyframes = IntValue(v);
    else if (n == "b" || n == "vb" || n == "ab") SetBitrate(n, v);
    else if (n == "vframes") Fmax_frames[AVMEDIA_TYPE_VIDEO] = IntValue(v);
    else if (n == "aframes") Fmax_frames[AVMEDIA_TYPE_AUDIO] = IntValue(v);
    else if (n == "r") SetFrameRate(v);
    else if (n == "s") SetFrameSize(v);
    else if (n == "aspect") SetAspectRatio(v);
    else if (n == "intra") Fintra_only = BoolValue(v);
    else if (n == "vn") Fvideo_disable = BoolValue(v);
    else if (n == "vdt") Fvideo_discard = IntValue(v);
    else if (n == "vcodec") SetVideoCodec(v);
    else if (n == "sameq") Fsame_quality = BoolValue(v);
    else if (n == "deinterlace") Fdo_deinterlace = BoolValue(v);
    else if (n == "vfilters" || n == "vf") SetVideoFilters(v);
    else if (n == "top") Ftop_field_first = IntValue(v);
    else if (n == "vtag" || n == "atag" || n == "stag") SetCodecTag(n, v);
    else if (n == "newvideo" || n == "newaudio" || n == "newsubtitle") AddNewStream(n);
    else if (n == "vlang") Fvideo_language = v;
    else if (n == "alang") Faudio_language = v;
    else if (n == "slang") Fsubtitle_language = v;
    else if (n == "aq") Faudio_qscale = FloatValue(v);
    else if (n == "ar") SetAudioSampleRate(IntValue(v));
    else if (n == "ac") SetAudioChannels(IntValue(v));
    else if (n == "an") Faudio_disable = BoolValue(v);
    else if (n == "acodec") SetAudioCodec(v);
    else if (n == "vol") Faudio_volume = IntValue(v);
    else if (n == "sample_fmt") {
        AVSampleFormat f = ff::av_get_sample_fmt(v.toLocal8Bit().constData());
        if (f == AV_SAMPLE_FMT_NONE)
            throw FFmpegException(QStringLiteral("Invalid sample format \"%1\"").arg(v));
        Faudio_sample_fmt = f;
    }
    else if (n == "sn") Fsubtitle_disable = BoolValue(v);
    else if (n == "scodec") SetSubtitleCodec(v);
    else if (n == "isync") Finput_sync = BoolValue(v);
    else if (n == "muxdelay") Fmux_max_delay = FloatValue(v);
    else if (n == "muxpreload") Fmux_preload = FloatValue(v);
    else if (n == "apre" || n == "vpre" || n == "spre" || n == "fpre") ApplyPreset(n, v);
    else if (n == "target") ApplyTarget(v, "auto", "ntsc");
    else if (!SetCodecOption(n, v) && HaltOnInvalidOption)
        throw FFmpegException(LastOptionError());
}
