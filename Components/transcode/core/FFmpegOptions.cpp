// Option handlers of the transcoding engine.
#include "Components/transcode/core/FFmpeg.h"
#include "Components/transcode/core/FFmpegApi.h"
#include "Components/transcode/core/FrameHook.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTime>
#include <cstdlib>
#include <cstring>

namespace {
// Turns option names and their text values into the fields of TCustomFFmpeg from which output
// files and streams are later opened. SetExtOption is the dispatcher: it matches the name,
// converts the value with the small helpers here or passes it to a setter, and hands unknown names
// to the library through SetCodecOption. Presets and targets go back through the same setters.
// Settings accumulate, so order matters: a preset can depend on the codec named before it, and a
// target on the frame rate and inputs already present. Bad text is mostly reported by an
// exception. The post-hook methods stand apart and change their set under locks.
bool BoolValue(const String& v) { return v != QStringLiteral("0"); }

// Blanks around the number are dropped and the rest must be decimal: "0x10", empty text and values
// beyond the int range are refused with the same exception.
int IntValue(const String& v)
{
    bool ok = false;
    int r = v.trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(v));
    return r;
}

// Qt converts in the C locale here, so "1.5" works on every system and "1,5" is refused whatever
// the user's language.
float FloatValue(const String& v)
{
    bool ok = false;
    float r = v.trimmed().toFloat(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(v));
    return r;
}

// Serves values too large for int, such as a file size limit of 3000000000 bytes, which IntValue
// would refuse.
Int64 Int64Value(const String& v)
{
    bool ok = false;
    Int64 r = v.trimmed().toLongLong(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(v));
    return r;
}
} // namespace

// The name waits in Flast_asked_format until OpenOutputFile has found the format and clears it, so
// it holds for one output. Empty text keeps the name asked for earlier.
void TCustomFFmpeg::SetFormatName(const String& v)
{
    if (!v.isEmpty())
        Flast_asked_format = v.toLocal8Bit();
}

// Stores the option in FOptions, from where the stream methods apply it to their encoder contexts.
// False means it was refused; LastOptionError then has the reason, and the caller decides whether
// to throw, log or go on.
bool TCustomFFmpeg::SetCodecOption(const String& AName, const String& AValue)
{
    return SetGenericOption(FOptions, AName.toLocal8Bit(), AValue.toLocal8Bit());
}

// A refused option is logged and reported by the result, but does not throw, even with
// HaltOnInvalidOption set.
bool TCustomFFmpeg::SetCodecOptionInt(const String& AName, int AValue)
{
    bool ok = SetCodecOption(AName, String::number(AValue));
    if (!ok)
        Log(llError, LastOptionError());
    return ok;
}

// Zero, negative and NaN values fail the test and leave the earlier setting. The "muxdelay" option
// writes the field directly and does not pass through this filter.
void TCustomFFmpeg::SetMuxMaxDelay(float v) { if (v > 0) Fmux_max_delay = v; }
void TCustomFFmpeg::SetMuxPreload(float v) { if (v > 0) Fmux_preload = v; }
// Zero is a real value here, silence, so just negative numbers are ignored, unlike in the two
// setters below.
void TCustomFFmpeg::SetAudioVolume(int v) { if (v >= 0) Faudio_volume = v; }
void TCustomFFmpeg::SetAudioChannels(int v) { if (v > 0) Faudio_channels = v; }
void TCustomFFmpeg::SetAudioSampleRate(int v) { if (v > 0) Faudio_sample_rate = v; }

// Fills one of three tag fields from a number or from four characters. The first character goes to
// the lowest byte: "mp4v" is 6D 70 34 76 in bytes and becomes 0x7634706D.
void TCustomFFmpeg::SetCodecTag(const String& AName, const String& AValue)
{
    // The pointer stays null for an unknown name. That is tested before the value, so a wrong name
    // throws even when the value is empty.
    unsigned* tag = AName == QStringLiteral("atag") ? &Faudio_codec_tag
                  : AName == QStringLiteral("vtag") ? &Fvideo_codec_tag
                  : AName == QStringLiteral("stag") ? &Fsubtitle_codec_tag : nullptr;
    if (!tag)
        throw FFmpegException(QStringLiteral("Invalid tag parmeter %1").arg(AName));
    if (AValue.isEmpty())
        return;
    bool ok = false;
    // Base 0 takes "0x" as hexadecimal and a leading 0 as octal. Numbers win over characters:
    // "1234" is the value 1234, not four letters.
    unsigned v = AValue.toUInt(&ok, 0);
    if (ok) {
        *tag = v;
        return;
    }
    QByteArray b = AValue.toLocal8Bit();
    // Counted in bytes after the conversion to the local encoding, so a letter outside ASCII may
    // fill more than one of the four places.
    if (b.size() != 4)
        throw FFmpegException("Assertion failed: tag parameter must be 4 chars or int value");
    *tag = unsigned(uint8_t(b[0])) | unsigned(uint8_t(b[1])) << 8 | unsigned(uint8_t(b[2])) << 16 |
           unsigned(uint8_t(b[3])) << 24;
}

// The library reads a whole number, a fraction such as "30000/1001" or a known name such as
// "ntsc". Empty text keeps the present rate.
void TCustomFFmpeg::SetFrameRate(const String& v)
{
    if (v.isEmpty())
        return;
    if (ff::av_parse_video_rate(&Fframe_rate, v.toLocal8Bit().constData()) < 0)
        throw FFmpegException("Incorrect frame rate");
}

// Takes "720x576" as well as the library's size names. Width and height are set together, and
// empty text keeps both.
void TCustomFFmpeg::SetFrameSize(const String& v)
{
    if (v.isEmpty())
        return;
    if (ff::av_parse_video_size(&Fframe_width, &Fframe_height, v.toLocal8Bit().constData()) < 0)
        throw FFmpegException("Incorrect frame size");
}

// Accepts "16:9", stored as about 1.778, or a plain decimal such as "1.85". The result is the
// shape of the whole picture; NewVideoStream derives the pixel shape from it and the frame size.
void TCustomFFmpeg::SetAspectRatio(const String& v)
{
    if (v.isEmpty())
        return;
    double ratio = 0;
    qsizetype p = v.indexOf(':');
    if (p >= 0) {
        int x = v.left(p).toInt(), y = v.mid(p + 1).toInt();
        // A zero or negative divisor yields 0 instead of a division, and the test below then
        // refuses it: "16:0" throws.
        ratio = y > 0 ? double(x) / y : 0;
    } else {
        ratio = v.toDouble();
    }
    // Qt's conversions return 0 for text they cannot read, so this one test catches unreadable
    // text as well as a ratio of zero.
    if (ratio == 0)
        throw FFmpegException("Incorrect aspect ratio specification.");
    Fframe_aspect_ratio = float(ratio);
}

// NoTimestamp is the mark for "no value given", so a caller may pass its setting on without
// checking it first. Zero is a valid start.
void TCustomFFmpeg::SetStartTime(Int64 t) { if (t != NoTimestamp) Fstart_time = t; }

// The limit also becomes the expected total length of the output. For a joined output PrepareJoin
// replaces that total later with the sum of the inputs.
void TCustomFFmpeg::SetRecordingTime(Int64 t)
{
    if (t == NoTimestamp)
        return;
    Frecording_time = t;
    FTotalOutputDuration = t;
}

// Program 0 is valid; a negative number stands for no choice and is ignored.
void TCustomFFmpeg::SetProgramId(int v) { if (v >= 0) Fopt_programid = v; }

// The library keeps tags as UTF-8, hence not the local encoding used for options. With flags 0 a
// repeated key replaces its earlier value. OpenOutputFile copies the collected tags to the next
// output and empties the dictionary.
void TCustomFFmpeg::SetMetadata(const String& AKey, const String& AValue)
{
    ff::av_dict_set(DictionaryOut(Fmetadata), AKey.toUtf8().constData(), AValue.toUtf8().constData(), 0);
}

// Empty text is ignored, so this call can replace a filter chain but cannot remove one.
void TCustomFFmpeg::SetVideoFilters(const String& v) { if (!v.isEmpty()) Fvfilters = v; }

// "copy" is no codec: it leaves the name empty and raises the flag instead. The method that makes
// the next stream of the kind reads both and resets them, so a choice serves one stream.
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

// Sets the rate and then checks it for the usual slip of giving kilobits: "200" is 200 bits/s and
// draws the warning, "200k" is read as 200000 and does not.
void TCustomFFmpeg::SetBitrate(const String& AName, const String& AValue)
{
    if (!SetCodecOption(AName, AValue)) {
        // With HaltOnInvalidOption off, a refused value leaves the earlier rate and the method
        // ends without a message.
        if (HaltOnInvalidOption)
            throw FFmpegException(LastOptionError());
        return;
    }
    // Slot 0 holds the video options and slot 1 the audio ones, so "ab" looks at slot 1 while "b"
    // and "vb" look at slot 0.
    AVCodecContext* c = FOptions.avcodec_opts[AName.startsWith('a') ? 1 : 0].get();
    int64_t b = 0;
    // The rate is read back from the context rather than parsed from the text, because the library
    // has already resolved suffixes there.
    if (c && ff::av_opt_get_int(c, "b", 0, &b) >= 0 && b < 1000)
        Log(llWarning, QStringLiteral("WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s"));
}

// Reads "file.stream" with an optional "file.stream" to synchronise with. "0.1:0.0" takes stream 1
// of file 0 and syncs it to stream 0 of the same file. Maps are kept in the order given.
void TCustomFFmpeg::AddStreamMap(const String& AText)
{
    QByteArray b = AText.toLocal8Bit();
    const char* p = b.constData();
    char* end = nullptr;
    TAVStreamMap m;
    m.file_index = int(strtol(p, &end, 0));
    // One character of any kind serves as separator. At the end of the text the pointer stays on
    // the terminator, so the next read yields 0: "1" means file 1, stream 0.
    p = *end ? end + 1 : end;
    m.stream_index = int(strtol(p, &end, 0));
    if (*end) {
        p = end + 1;
        m.sync_file_index = int(strtol(p, &end, 0));
        p = *end ? end + 1 : end;
        m.sync_stream_index = int(strtol(p, &end, 0));
    } else {
        // Without a second pair the stream is its own sync reference.
        m.sync_file_index = m.file_index;
        m.sync_stream_index = m.stream_index;
    }
    Fstream_maps.push_back(m);
}

// Returns microseconds. As a duration "00:01:30" and "90" both give 90000000; as a date the result
// counts from the Unix epoch. AOptionName is used for the error text.
Int64 TCustomFFmpeg::ParseTime(const String& AOptionName, const String& AText, bool AIsDuration)
{
    int64_t us = 0;
    if (ff::av_parse_time(&us, AText.toLocal8Bit().constData(), AIsDuration ? 1 : 0) < 0)
        throw FFmpegException(QStringLiteral("Invalid %1 specification for %2: %3")
                                  .arg(AIsDuration ? "duration" : "date", AOptionName, AText));
    return us;
}

// Stores the new set and, if preview is no longer in it, takes the preview sink out and returns
// it. Closing is left to the caller, after the locks. SetPostHooks calls this with PostHookLock
// already held, so that lock must let one thread take it twice.
std::shared_ptr<TPreviewSink> TCustomFFmpeg::SwapPostHooks(TPostHooks AHooks)
{
    std::lock_guard lock(PostHookLock());
    FPostHooks = AHooks;
    std::shared_ptr<TPreviewSink> dropped;
    if (!(AHooks & phPreview)) {
        // Lock order is PostHookLock first, then FPreviewerLock, as in DropFailedPostHook.
        // Reversing it in one place could deadlock the two.
        std::lock_guard l(FPreviewerLock);
        // The move leaves FPreviewer empty, so Previewer returns null from here on.
        dropped = std::move(FPreviewer);
    }
    return dropped;
}

void TCustomFFmpeg::SetPostHooks(TPostHooks AHooks)
{
    std::shared_ptr<TPreviewSink> dropped;
    {
        // Held over both statements, so that whoever takes the same lock sees the new set and the
        // changed flag together.
        std::lock_guard lock(PostHookLock());
        dropped = SwapPostHooks(AHooks);
        FPostHooksChanged = true;
    }
    // Outside the lock: the window goes on the main thread, which may be waiting for it.
    if (dropped)
        dropped->Close();
}

// Same swap as SetPostHooks but without raising FPostHooksChanged. SwapPostHooks has released its
// own locks by the time the sink is closed.
void TCustomFFmpeg::ApplyPostHooks(TPostHooks AHooks)
{
    if (std::shared_ptr<TPreviewSink> dropped = SwapPostHooks(AHooks))
        dropped->Close();
}

// Takes a hook that failed out of the set. For preview this happens just while the failed sink is
// still the current one; otherwise the set belongs to a newer decision and stays as it is.
void TCustomFFmpeg::DropFailedPostHook(TPostHook AHook, const std::shared_ptr<TPreviewSink>& AFailed)
{
    // Declared outside the block, so that if this is the last reference the sink is destroyed
    // after both locks are released.
    std::shared_ptr<TPreviewSink> gone;
    {
        std::lock_guard lock(PostHookLock());
        if (AHook == phPreview) {
            // A change made meanwhile took the window away already and decided the set.
            std::lock_guard l(FPreviewerLock);
            if (FPreviewer != AFailed)
                return;
            gone = std::move(FPreviewer);
        }
        FPostHooks &= ~TPostHooks(AHook);
    }
}

// The lock covers the reading of the pointer. The caller gets no share in the ownership, so the
// sink lives only as long as FPreviewer or another holder keeps it.
TPreviewSink* TCustomFFmpeg::Previewer() const
{
    std::lock_guard l(FPreviewerLock);
    return FPreviewer.get();
}

namespace {
// Value holds the whole preset as text, in the same "key=value" lines as a preset file, since
// ApplyPreset parses both with one loop.
struct TOptionsPreset {
    const char* Name;
    const char* Value;
};
const TOptionsPreset BuiltinPresets[] = {
#include "private/BuiltinPresets.inc"
};

// Ignores case; with equal names the first entry wins. Null means there is none. The result points
// into the static table and must not be freed.
const char* FindBuiltinPreset(const String& AName)
{
    for (const TOptionsPreset& p : BuiltinPresets)
        if (AName.compare(QLatin1String(p.Name), Qt::CaseInsensitive) == 0)
            return p.Value;
    return nullptr;
}

// Frame rates by norm.
enum TNorm { nmPAL, nmNTSC, nmFILM };
// Indexed by TNorm, so the order here must follow the enum: nmNTSC is 1 and picks "30000/1001".
const char* const FrameRates[] = {"25", "30000/1001", "24000/1001"};

// strtol with base 0 over 8-bit text; AEnd is where reading stopped.
long ReadInt(const char* p, const char** AEnd)
{
    // strtol wants a pointer to non-const text, hence the local one. The start is passed by value,
    // so callers can write ReadInt(p, &p) to read and advance the same pointer.
    char* end = nullptr;
    long v = std::strtol(p, &end, 0);
    *AEnd = end;
    return v;
}
// Stays on the terminator, so a text that ends early is read as empty and not past its end.
const char* SkipOne(const char* p) { return *p ? p + 1 : p; }
} // namespace

// The first letter of the option name gives the kind: a, v, s or f. The text comes from the
// built-in table or, failing that, from a file, and each line is applied as an option.
void TCustomFFmpeg::ApplyPreset(const String& AName, const String& AValue)
{
    if (AValue.isEmpty())
        return;
    // The '?' stands in for an empty name, which the next test then refuses like any other wrong
    // letter.
    QChar kind = AName.isEmpty() ? QChar('?') : AName[0];
    if (kind != 'a' && kind != 'f' && kind != 's' && kind != 'v')
        throw FFmpegException("Assertion failed: preset type must be a, f, s or v");
    QByteArray data;
    bool found = false;
    // Kind f skips the built-in table: its value goes straight to the file branch.
    if (kind != 'f') {
        const char* builtin = FindBuiltinPreset(AValue);
        // The codec must have been named before the preset for the second lookup to work. With
        // video codec "libx264" and value "slow", "slow" is tried first and then "libx264-slow".
        const QByteArray& codec = kind == 'v' ? Fvideo_codec_name : kind == 'a' ? Faudio_codec_name : Fsubtitle_codec_name;
        if (!builtin && !codec.isEmpty())
            builtin = FindBuiltinPreset(String::fromLocal8Bit(codec) + '-' + AValue);
        if (builtin) {
            data = builtin;
            found = true;
        }
    }
    if (!found) {
        // The value is opened as a path just as given; no folder or extension is added.
        QFile f(AValue);
        if (!f.open(QIODevice::ReadOnly))
            throw FFmpegException(QStringLiteral("Preset \"%1\" not found").arg(AValue));
        data = f.readAll();
    }
    String text = String::fromLocal8Bit(data).trimmed();
    // Brings all three styles of line end down to one. CRLF goes first, so that it does not turn
    // into two breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
    for (String line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Splits at the first '=', so a value may contain more of them: "x264opts=ref=3" has the
        // key "x264opts" and the value "ref=3". Blanks next to the sign stay part of key and
        // value.
        qsizetype p = line.indexOf('=');
        String key = p >= 0 ? line.left(p) : line;
        String value = p >= 0 ? line.mid(p + 1) : String();
        // Bad syntax throws whatever HaltOnInvalidOption says. Lines applied before it stay in
        // force.
        if (p < 0 || key.isEmpty() || value.isEmpty())
            throw FFmpegException(QStringLiteral("%1: Invalid syntax: \"%2\"").arg(AValue, line));
        // The codec keys set fields of the engine and so need their setters. Other keys are
        // library options; a refused one is passed over when HaltOnInvalidOption is off.
        if (key.compare("acodec", Qt::CaseInsensitive) == 0) SetAudioCodec(value);
        else if (key.compare("vcodec", Qt::CaseInsensitive) == 0) SetVideoCodec(value);
        else if (key.compare("scodec", Qt::CaseInsensitive) == 0) SetSubtitleCodec(value);
        else if (!SetCodecOption(key, value) && HaltOnInvalidOption)
            throw FFmpegException(QStringLiteral("%1\r\n%2: Invalid option or argument: \"%3\", parsed as \"%4\" = \"%5\"")
                                      .arg(LastOptionError(), AValue, line, key, value));
    }
}

// Splits an optional norm from the target: "pal-dvd" becomes norm "pal" and target "dvd". Plain
// "dvd" leaves the norm to detection, with NTSC as the fallback. Prefixes are matched with their
// case.
void TCustomFFmpeg::SetTarget(const String& AText)
{
    String t = AText.trimmed();
    String norm = QStringLiteral("auto");
    for (const char* n : {"pal", "ntsc", "film"}) {
        String prefix = String::fromLatin1(n) + '-';
        if (t.startsWith(prefix)) {
            norm = String::fromLatin1(n);
            t = t.mid(prefix.size());
            break;
        }
    }
    ApplyTarget(t, norm, QStringLiteral("ntsc"));
}

// Sets codecs, format, size, rate and stream limits for a standard medium in one go, overwriting
// what was set before; options given afterwards can still change them. A norm that is not named is
// sought first in the chosen frame rate, then in the inputs' video streams, and last taken from
// ADefaultNorm.
void TCustomFFmpeg::ApplyTarget(const String& ATarget, const String& ANorm, const String& ADefaultNorm)
{
    if (ATarget.isEmpty())
        return;
    TNorm norm = nmPAL;
    if (ANorm == "pal") norm = nmPAL;
    else if (ANorm == "ntsc") norm = nmNTSC;
    else if (ANorm == "film") norm = nmFILM;
    else {
        // Guards the division in the search below.
        if (Fframe_rate.den == 0)
            throw FFmpegException("frame_rate is invalid.");
        // Compares in thousandths of a frame per second: 25/1 gives 25000 and 30000/1001 rounds to
        // 29970. 23976 counts as NTSC as well, so film is reached by its name or as the default,
        // not by detection.
        auto byRate = [](long long r, TNorm& n) {
            if (r == 25000) { n = nmPAL; return true; }
            if (r == 29970 || r == 23976) { n = nmNTSC; return true; }
            return false;
        };
        bool found = byRate(std::llrint(double(Fframe_rate.num) * 1000.0 / Fframe_rate.den), norm);
        // The first video stream with a known rate decides. A stream with some other rate, say 50,
        // is passed over and the search goes on.
        for (int f = 0; f < Fnb_input_files && !found; ++f) {
            AVFormatContext* ic = Finput_files[size_t(f)].get();
            for (unsigned i = 0; i < ic->nb_streams && !found; ++i) {
                AVStream* st = ic->streams[i];
                if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
                    continue;
                // The stream's frame rate stands in for the 2010 codec time base (its inverse).
                AVRational r = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
                // A zero denominator means the rate is unknown and must not be divided by.
                if (r.den)
                    found = byRate(std::llrint(double(r.num) * 1000.0 / r.den), norm);
            }
        }
        if (!found)
            norm = ADefaultNorm == "film" ? nmFILM : ADefaultNorm == "ntsc" ? nmNTSC : nmPAL;
        if (Fverbose > 0)
            Log(llVerbose, QStringLiteral("Assuming %1 for target.").arg(norm == nmPAL ? "PAL" : "NTSC"));
    }
    // Film takes the non-PAL side of each choice below and differs from NTSC just in its
    // FrameRates entry.
    const bool pal = norm == nmPAL;
    // A refused option stops the target only with HaltOnInvalidOption on; otherwise the remaining
    // settings are still applied.
    auto opt = [this](const char* n, const char* v) {
        if (!SetCodecOption(n, v) && HaltOnInvalidOption)
            throw FFmpegException(LastOptionError());
    };
    // Zero means no ratio was chosen, so one set earlier by the user is kept and the target's
    // default serves as fallback.
    auto assumeAspect = [this](const char* ratio) {
        if (Fframe_aspect_ratio == 0) {
            Log(llInfo, QStringLiteral("Assuming %1 for aspect ratio").arg(ratio));
            SetAspectRatio(ratio);
        }
    };
    if (ATarget == "vcd") {
        SetVideoCodec("mpeg1video");
        SetAudioCodec("mp2");
        SetFormatName("vcd");
        SetFrameSize(pal ? "352x288" : "352x240");
        SetFrameRate(FrameRates[norm]);
        // The key frame distance is about the same time in both norms: 15 frames at 25 per second
        // are 0.6 s, and so are 18 at 29.97.
        opt("g", pal ? "15" : "18");
        // Target, maximum and minimum are equal here, which asks the encoder for a constant rate.
        opt("b", "1150000");
        opt("maxrate", "1150000");
        opt("minrate", "1150000");
        // Given in bits: 327680 is 40 KiB.
        opt("bufsize", "327680");
        opt("ab", "224000");
        SetAudioSampleRate(44100);
        SetAudioChannels(2);
        opt("packetsize", "2324");
        opt("muxrate", "1411200");
        // The VCD muxer wants the first packets 0.44 s ahead of the system clock.
        Fmux_preload = 0.44f;
        assumeAspect("4:3");
    } else if (ATarget == "svcd") {
        SetVideoCodec("mpeg2video");
        SetAudioCodec("mp2");
        SetFormatName("svcd");
        SetFrameSize(pal ? "480x576" : "480x480");
        SetFrameRate(FrameRates[norm]);
        opt("g", pal ? "15" : "18");
        opt("b", "2040000");
        opt("maxrate", "2516000");
        // With no lower bound and a maximum above the target rate, the rate may vary, unlike for
        // "vcd".
        opt("minrate", "0");
        opt("bufsize", "1835008");
        // The scan-offset flag of the MPEG-2 encoder is an option of its own today.
        opt("scan_offset", "1");
        opt("ab", "224000");
        SetAudioSampleRate(44100);
        // Just mono is raised to stereo; other channel counts stay as set.
        if (Faudio_channels == 1)
            SetAudioChannels(2);
        opt("packetsize", "2324");
        assumeAspect("4:3");
    } else if (ATarget == "dvd") {
        SetVideoCodec("mpeg2video");
        SetAudioCodec("ac3");
        SetFormatName("dvd");
        SetFrameSize(pal ? "720x576" : "720x480");
        SetFrameRate(FrameRates[norm]);
        opt("g", pal ? "15" : "18");
        opt("b", "6000000");
        opt("maxrate", "9000000");
        opt("minrate", "0");
        // 1835008 bits are 224 KiB, the same buffer as for "svcd".
        opt("bufsize", "1835008");
        opt("ab", "448000");
        SetAudioSampleRate(48000);
        if (Faudio_channels == 1)
            SetAudioChannels(2);
        opt("packetsize", "2048");
        opt("muxrate", "10080000");
        assumeAspect("16:9");
    } else if (ATarget == "dv" || ATarget == "dv50") {
        // No codec is named here, so unless the user chose one, the stream methods take what the
        // library guesses for the "dv" container.
        SetFormatName("dv");
        SetFrameSize(pal ? "720x576" : "720x480");
        SetFrameRate(FrameRates[norm]);
        // "dv50" uses yuv422p in each norm; plain "dv" uses yuv420p for PAL and yuv411p otherwise.
        SetPixelFormat(ATarget == "dv50" ? "yuv422p" : pal ? "yuv420p" : "yuv411p");
        SetAudioSampleRate(48000);
        SetAudioChannels(2);
    } else {
        throw FFmpegException("Unknown target type");
    }
}

// Reads two sides of the form "file" or "file,type index". "0,s1:1,s0" gives file 0, stream 1 for
// the first and file 1, stream 0 for the second. A side without a type means the file's global
// metadata.
void TCustomFFmpeg::AddMetadataMap(const String& AText)
{
    QByteArray b = AText.toLocal8Bit();
    const char* p = b.constData();
    auto side = [&](TAVMetaDataMap& m) {
        m.file_idx = int(ReadInt(p, &p));
        m.type_ = 'g';
        m.index = 0;
        if (*p == ',') {
            char t = p[1];
            // The terminator fails this test too, so a text that ends after the comma is refused
            // before p moves on.
            if (t != 'g' && t != 's' && t != 'c' && t != 'p')
                throw FFmpegException(QStringLiteral("Invalid metadata type %1.").arg(QChar::fromLatin1(t)));
            m.type_ = t;
            p += t ? 2 : 1;
            if (t != 'g')
                m.index = int(ReadInt(p, &p));
        }
        // Naming a kind on either side turns off the automatic copying of that kind. Type p has no
        // such switch.
        if (m.type_ == 'g') Fmetadata_global_autocopy = 0;
        else if (m.type_ == 's') Fmetadata_streams_autocopy = 0;
        else if (m.type_ == 'c') Fmetadata_chapters_autocopy = 0;
    };
    std::pair<TAVMetaDataMap, TAVMetaDataMap> m;
    // The lambda moves p forward, so the two sides and the separator between them must be read in
    // this order.
    side(m.first);
    p = SkipOne(p);
    side(m.second);
    Fmeta_data_maps.push_back(m);
}

// "0:1" gives output file 0 and input file 1. A missing second number reads as 0.
void TCustomFFmpeg::AddChapterMap(const String& AText)
{
    QByteArray b = AText.toLocal8Bit();
    const char* p = b.constData();
    TAVChapterMap m;
    m.out_file = int(ReadInt(p, &p));
    p = SkipOne(p);
    m.in_file = int(ReadInt(p, &p));
    Fchapter_maps.push_back(m);
}

// Applies to the input that comes next, since Fnb_input_files is the slot after the last one
// opened; the option must therefore precede its file. "1:0.5" sets stream 1 to 0.5 and fills an
// absent stream 0 with 0.0.
void TCustomFFmpeg::SetInputTsScale(const String& AText)
{
    QByteArray b = AText.toLocal8Bit();
    const char* p = b.constData();
    long stream = ReadInt(p, &p);
    p = SkipOne(p);
    double scale = std::strtod(p, nullptr);
    if (stream < 0 || stream >= 20)
        throw FFmpegException(QStringLiteral("stream index over MAX_STREAMS(%1)").arg(20));
    // Checked before the count is used as an index: with all slots taken there is no entry to
    // write to.
    if (Fnb_input_files >= FMaxFiles)
        throw FFmpegException(QStringLiteral("max input files %1 reached").arg(FMaxFiles));
    auto& scales = Finput_files_ts_scale[size_t(Fnb_input_files)];
    if (scales.size() < size_t(stream) + 1)
        scales.resize(size_t(stream) + 1, 0.0);
    scales[size_t(stream)] = scale;
}

// Cuts at the first '=': "title=a=b" stores "a=b" under "title". An empty value is passed on, an
// empty key is refused.
void TCustomFFmpeg::SetMetadataOption(const String& AText)
{
    qsizetype p = AText.indexOf('=');
    if (p < 0)
        throw FFmpegException("Missing =");
    if (p == 0)
        throw FFmpegException("wrong parameter of metadata");
    SetMetadata(AText.left(p), AText.mid(p + 1));
}

// "0:33" gives the first stream of the next output the id 33. NewStream reads the map by stream
// index, and OpenOutputFile clears it once the output is open.
void TCustomFFmpeg::SetStreamId(const String& AName, const String& AText)
{
    qsizetype p = AText.indexOf(':');
    bool ok1 = false, ok2 = false;
    // Without a colon both flags stay false, so the test below refuses that case along with
    // unreadable numbers.
    int index = p >= 0 ? AText.left(p).toInt(&ok1) : 0;
    int value = p >= 0 ? AText.mid(p + 1).toInt(&ok2) : 0;
    // -2147483648 is the conversion's own failure mark: refused like text that does not convert.
    if (!ok1 || !ok2 || index < 0 || index == INT32_MIN || value == INT32_MIN)
        throw FFmpegException(QStringLiteral("Invalid value \"%1\" for option \"%2\", required syntax is \"index:value\"")
                                  .arg(AText, AName));
    // Grows the map but does not shrink it; skipped indexes get 0.
    if (Fstreamid_map.size() < size_t(index) + 1)
        Fstreamid_map.resize(size_t(index) + 1, 0);
    Fstreamid_map[size_t(index)] = value;
}

// Checks that the filter exists and queues it for the next stream of its kind, in the order given.
// In "noise=amount=3" the name is "noise"; the whole text is kept beside it for the arguments.
void TCustomFFmpeg::AddBitstreamFilter(const String& AName, const String& AValue)
{
    if (AValue.isEmpty() || AValue.startsWith('='))
        return;
    QByteArray text = AValue.trimmed().toLocal8Bit();
    qsizetype eq = text.indexOf('=', 1);
    QByteArray name = eq >= 1 ? text.left(eq) : text;
    // Asking now makes a misspelt name fail at its option instead of when the stream is made.
    if (!ff::av_bsf_get_by_name(name.constData()))
        throw FFmpegException(QStringLiteral("Unknown bitstream filter %1").arg(AValue.trimmed()));
    TBitstreamFilterSpec f{name, text};
    if (AName.startsWith('v'))
        Fvideo_bitstream_filters.push_back(f);
    else if (AName.startsWith('a'))
        Faudio_bitstream_filters.push_back(f);
    else
        Fsubtitle_bitstream_filters.push_back(f);
}

// Needs 64 numbers separated by commas; further ones are ignored. With "8,16,19" no comma follows
// the third, the loop stops at index 2 and the error names coeff 2.
void TCustomFFmpeg::ParseMatrix(std::vector<uint16_t>& AMatrix, const String& AText)
{
    AMatrix.assign(64, 0);
    QByteArray b = AText.toLocal8Bit();
    const char* p = b.constData();
    int i = 0;
    for (; i < 64; ++i) {
        AMatrix[size_t(i)] = uint16_t(std::atoi(p));
        const char* comma = std::strchr(p, ',');
        if (!comma)
            break;
        p = comma + 1;
    }
    // The last coefficient has index 63, so stopping there is a complete matrix.
    if (i < 63)
        throw FFmpegException(QStringLiteral("Syntax error in matrix \"%1\" at coeff %2").arg(AText).arg(i));
}

// Switching on builds a file name from the time of day in the program's folder: at 14:05:09 it
// ends in "vstats_140509.log". Switching off leaves the name empty. "vstats_file" writes the same
// field, so the later option wins.
void TCustomFFmpeg::SetVstats(bool AOn)
{
    Fvstats_filename.clear();
    if (AOn) {
        String dir = QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QDir::separator();
        Fvstats_filename = QStringLiteral("%1vstats_%2.log").arg(dir, QTime::currentTime().toString("hhmmss")).toLocal8Bit();
    }
}

// NewVideoStream turns 1 and 2 into the encoder's first-pass and second-pass flags.
void TCustomFFmpeg::SetPass(int APass)
{
    if (APass != 1 && APass != 2)
        throw FFmpegException("pass number can be only 1 or 2");
    Fdo_pass = APass;
}

// "list" logs the known names and leaves the chosen format alone. A real name is kept for the next
// video stream; NewVideoStream then puts the field back to -1.
void TCustomFFmpeg::SetPixelFormat(const String& AName)
{
    if (AName == "list") {
        // Index -1 prints the heading. Numbers without a name are skipped.
        for (int f = -1; f <= 66; ++f) {
            const char* n = f >= 0 ? ff::av_get_pix_fmt_name(AVPixelFormat(f)) : "name";
            if (n)
                Log(llInfo, String::fromLatin1(n).trimmed());
        }
        return;
    }
    AVPixelFormat f = ff::av_get_pix_fmt(AName.toLocal8Bit().constData());
    if (f == AV_PIX_FMT_NONE)
        throw FFmpegException(QStringLiteral("Unknown pixel format requested: %1").arg(AName));
    Fframe_pix_fmt = f;
}

void TCustomFFmpeg::SetSampleFormat(const String& AName)
{
    if (AName == "list") {
        // Covers the library's five packed formats. Planar ones, from 5 on, are not listed but can
        // be asked for by name.
        for (int f = -1; f <= 4; ++f) {
            const char* n = f >= 0 ? ff::av_get_sample_fmt_name(AVSampleFormat(f)) : "name";
            if (n)
                Log(llInfo, String::fromLatin1(n).trimmed());
        }
        return;
    }
    AVSampleFormat f = ff::av_get_sample_fmt(AName.toLocal8Bit().constData());
    if (f == AV_SAMPLE_FMT_NONE)
        throw FFmpegException(QStringLiteral("Invalid sample format \"%1\"").arg(AName));
    Faudio_sample_fmt = f;
}

void TCustomFFmpeg::SetVideoQscale(float v)
{
    // Written as a negated comparison so that NaN is refused too.
    if (!(v > 0.0f) || v > 255.0f)
        throw FFmpegException("qscale must be > 0.0 and <= 255");
    Fvideo_qscale = v;
}

// Names are matched with their case, first against those that are accepted and ignored, then
// against the engine's own, and what is left goes to the library as a generic option. Conversion
// errors pass to the caller as EConvertError.
void TCustomFFmpeg::SetExtOption(const String& n, const String& v)
{
    static const QStringList nothing = {"L", "h", "version", "formats", "codecs", "bsfs", "protocols", "filters"};
    if (nothing.contains(n) || n == "i" || n == "y" || n == "benchmark") {
        Log(llInfo, QStringLiteral("Do nothing: option - ") + n);
        return;
    }
    // For on/off options any text but "0" means on, empty text included. Some branches write their
    // field without the range checks of the setters above. "ss" is read as a duration, while
    // "timestamp" is read as a date and rounded from microseconds to whole seconds.
    if (n == "loglevel") FFLogger()->OptLogLevel(v);
    else if (n == "f") SetFormatName(v);
    else if (n == "map") AddStreamMap(v);
    else if (n == "map_meta_data") AddMetadataMap(v);
    else if (n == "map_chapters") AddChapterMap(v);
    else if (n == "t") SetRecordingTime(ParseTime("t", v, true));
    else if (n == "fs") Flimit_filesize = Int64Value(v);
    else if (n == "ss") Fstart_time = ParseTime("ss", v, true);
    else if (n == "itsoffset") Finput_ts_offset = ParseTime("itsoffset", v, true);
    else if (n == "itsscale") SetInputTsScale(v);
    else if (n == "timestamp") Frecording_timestamp = std::llrint(double(ParseTime("timestamp", v, false)) / 1000000.0);
    else if (n == "metadata") SetMetadataOption(v);
    else if (n == "dframes") Fmax_frames[AVMEDIA_TYPE_DATA] = IntValue(v);
    else if (n == "timelimit") Log(llWarning, QStringLiteral("Warning: -timelimit not implemented on Windows"));
    else if (n == "dump") Fdo_pkt_dump = BoolValue(v);
    else if (n == "hex") Fdo_hex_dump = BoolValue(v);
    else if (n == "re") Frate_emu = BoolValue(v);
    else if (n == "loop_input") Floop_input = BoolValue(v);
    else if (n == "loop_output") Floop_output = IntValue(v);
    else if (n == "v") Fverbose = IntValue(v);
    else if (n == "target") SetTarget(v);
    else if (n == "threads") {
        // Copied into each audio and video encoder context made afterwards.
        Fthread_count = IntValue(v);
        if (Fverbose >= 0)
            Log(llVerbose, QStringLiteral("Warning: if the ffmpeg libraries were not compiled with thread support, it would be using thread emulation."));
    }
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
    else if (n == "b" || n == "vb") SetBitrate(n, v);
    else if (n == "vframes") Fmax_frames[AVMEDIA_TYPE_VIDEO] = IntValue(v);
    else if (n == "r") SetFrameRate(v);
    else if (n == "s") SetFrameSize(v);
    else if (n == "aspect") SetAspectRatio(v);
    else if (n == "pix_fmt") SetPixelFormat(v);
    else if (n == "croptop" || n == "cropbottom" || n == "cropleft" || n == "cropright")
        throw FFmpegException("Removed, use the crop filter instead");
    else if (n == "padtop" || n == "padbottom" || n == "padleft" || n == "padright" || n == "padcolor")
        throw FFmpegException("Removed, use the pad filter instead");
    else if (n == "intra") Fintra_only = BoolValue(v);
    else if (n == "vn") Fvideo_disable = BoolValue(v);
    else if (n == "vdt") Fvideo_discard = IntValue(v);
    else if (n == "qscale") SetVideoQscale(FloatValue(v));
    else if (n == "rc_override") Fvideo_rc_override_string = v.toLocal8Bit();
    else if (n == "vcodec") SetVideoCodec(v);
    else if (n == "me_threshold") Fme_threshold = IntValue(v);
    else if (n == "sameq") Fsame_quality = BoolValue(v);
    else if (n == "pass") SetPass(IntValue(v));
    else if (n == "passlogfile") Fpass_logfilename_prefix = v.toLocal8Bit();
    else if (n == "deinterlace") Fdo_deinterlace = BoolValue(v);
    else if (n == "psnr") Fdo_psnr = BoolValue(v);
    else if (n == "vstats") SetVstats(BoolValue(v));
    else if (n == "vstats_file") Fvstats_filename = v.toLocal8Bit();
    else if (n == "vhook") AddVideoHook(v);
    else if (n == "vfilters" || n == "vf") SetVideoFilters(v);
    else if (n == "intra_matrix") ParseMatrix(Fintra_matrix, v);
    else if (n == "inter_matrix") ParseMatrix(Finter_matrix, v);
    else if (n == "top") Ftop_field_first = IntValue(v);
    else if (n == "dc") Fintra_dc_precision = IntValue(v);
    else if (n == "vtag" || n == "atag" || n == "stag") SetCodecTag(n, v);
    else if (n == "newvideo" || n == "newaudio" || n == "newsubtitle") AddNewStream(n);
    else if (n == "vlang") Fvideo_language = v;
    else if (n == "alang") Faudio_language = v;
    else if (n == "slang") Fsubtitle_language = v;
    else if (n == "qphist") Fqp_hist = BoolValue(v);
    else if (n == "force_fps") Fforce_fps = BoolValue(v);
    else if (n == "streamid") SetStreamId(n, v);
    else if (n == "force_key_frames") Fforced_key_frames = v;
    else if (n == "ab") SetBitrate(n, v);
    else if (n == "aframes") Fmax_frames[AVMEDIA_TYPE_AUDIO] = IntValue(v);
    else if (n == "aq") Faudio_qscale = FloatValue(v);
    else if (n == "ar") SetAudioSampleRate(IntValue(v));
    else if (n == "ac") SetAudioChannels(IntValue(v));
    else if (n == "an") Faudio_disable = BoolValue(v);
    else if (n == "acodec") SetAudioCodec(v);
    else if (n == "vol") Faudio_volume = IntValue(v);
    else if (n == "sample_fmt") SetSampleFormat(v);
    else if (n == "sn") Fsubtitle_disable = BoolValue(v);
    else if (n == "scodec") SetSubtitleCodec(v);
    else if (n == "vc") Fvideo_channel = IntValue(v);
    else if (n == "tvstd") Fvideo_standard = v.toLocal8Bit();
    else if (n == "isync") Finput_sync = BoolValue(v);
    else if (n == "muxdelay") Fmux_max_delay = FloatValue(v);
    else if (n == "muxpreload") Fmux_preload = FloatValue(v);
    else if (n == "absf" || n == "vbsf" || n == "sbsf") AddBitstreamFilter(n, v);
    else if (n == "apre" || n == "vpre" || n == "spre" || n == "fpre") ApplyPreset(n, v);
    else if (!SetCodecOption(n, v) && HaltOnInvalidOption)
        throw FFmpegException(LastOptionError());
}

// Splits the text into the words of a command, with the hook first and its arguments after it.
// Failure to load throws and leaves Fusing_vhook as it was.
void TCustomFFmpeg::AddVideoHook(const String& AText)
{
    // One '|' anywhere makes it the separator, so that words may contain blanks: "hook|-f|my
    // file.txt" has three words. Empty parts are dropped in both forms.
    const QStringList words = AText.contains('|') ? AText.split('|', Qt::SkipEmptyParts)
                                                  : AText.split(' ', Qt::SkipEmptyParts);
    // The plug-in's vector has 64 slots: a longer command is refused rather than cut.
    if (words.isEmpty() || words.size() > 64)
        throw FFmpegException(QStringLiteral("Failed to add video hook function: ") + AText);
    // Owns the bytes that argv points to, so it must be filled before the pointers are taken and
    // must live until AddFrameHook returns.
    QList<QByteArray> texts;
    for (const String& w : words)
        texts.append(w.toLocal8Bit());
    // Unused slots are null, but 64 words leave no null at the end, so the count passed along is
    // the real bound.
    char* argv[64] = {};
    for (int i = 0; i < texts.size(); ++i)
        argv[i] = texts[i].data();
    if (AddFrameHook(FFirstHook, int(texts.size()), argv) != 0)
        throw FFmpegException(QStringLiteral("Failed to add video hook function: ") + AText);
    Fusing_vhook = true;
}
