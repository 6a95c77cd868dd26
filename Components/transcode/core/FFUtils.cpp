/*
 * Gives the transcoding components their common routines: texts for codes, codecs, times and
 * sizes, the generic option set, time stamp repair, file and date helpers, and calls into the main
 * thread. The option routines work in sequence: InitOptions builds default contexts,
 * SetGenericOption tries a name and value on them and records what was accepted, and
 * ApplyContextOptions and PrivateClassOptions later carry the records to the real objects. Time
 * stamp repair likewise needs InitPtsCorrection before the first GuessCorrectPTS.
 */
#include "Components/transcode/core/FFUtils.h"
#include "platform/rtl/Thread.h"
#include "Components/transcode/core/FFLog.h"
#include "Components/transcode/core/FFmpegApi.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThread>
#include <algorithm>
#include <new>
#include <QTimeZone>
#include <cmath>

namespace {

struct TErrorEntry {
    int Code;
    const char* Text;
};

// FFmpeg's tagged codes keep their texts; the end-of-file and invalid-data codes are today's
// constants (they were plain errno values in 2010); the rest are negated system error numbers.
const TErrorEntry ErrorTable[] = {
    {AVERROR_EOF, "End of file"},
    {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
#include "Components/transcode/core/private/ErrorTable.inc"
};

String LastOptionErrorText;

} // namespace

String ErrorCodeText(int ACode)
{
    // The first match wins, so the entries written out ahead of the included table take precedence
    // over it.
    for (const TErrorEntry& e : ErrorTable)
        if (e.Code == ACode)
            return String::fromLatin1(e.Text);
    return QStringLiteral("Error number %1 occurred").arg(ACode);
}

String ErrorText(const String& AName, int ACode) { return AName + QStringLiteral(": ") + ErrorCodeText(ACode); }

String FormatDuration(Int64 us)
{
    if (us == Int64(AV_NOPTS_VALUE))
        return QStringLiteral("N/A");
    // Cuts to whole milliseconds and lets the hours run past 24: 3723456000 gives s = 3723 and ms
    // = 456, so "01:02:03.456".
    Int64 s = us / 1000000;
    int ms = int((us % 1000000) / 1000);
    return QString::asprintf("%.2d:%.2d:%.2d.%.3d", int(s / 3600), int(s / 60 % 60), int(s % 60), ms);
}

// Microseconds per frame at a rate of ANum / ADen, cut to a whole number: 30000 / 1001 gives
// 33366. A rate with a zero in it counts as 25 frames per second, which also avoids dividing by
// zero.
Int64 FrameDuration(int ANum, int ADen)
{
    if (ANum == 0 || ADen == 0)
        return 40000;
    return Int64(1000000) * ADen / ANum;
}

// The numbers are those of AVMediaType and also the indexes of TFFOptions::avcodec_opts.
String MediaTypeName(int AType)
{
    switch (AType) {
    case 0: return QStringLiteral("Video");
    case 1: return QStringLiteral("Audio");
    case 2: return QStringLiteral("Data");
    case 3: return QStringLiteral("Subtitle");
    case 4: return QStringLiteral("Attachment");
    default: return QStringLiteral("Unknown");
    }
}

String CodecNameText(const AVCodecContext* c, bool AEncoder)
{
    // The name comes from the first source that has one: the encoder or decoder itself, then the
    // codec's descriptor, then the stream's tag.
    const AVCodec* codec = AEncoder ? ff::avcodec_find_encoder(c->codec_id) : ff::avcodec_find_decoder(c->codec_id);
    if (codec) {
        String name = String::fromLatin1(codec->name);
        String longName = codec->long_name ? String::fromUtf8(codec->long_name).trimmed() : String();
        return longName.isEmpty() ? name : QStringLiteral("%1(%2)").arg(name, longName);
    }
    if (c->codec_id == 0x20000)
        return QStringLiteral("mpeg2ts");
    if (const AVCodecDescriptor* d = ff::avcodec_descriptor_get(c->codec_id))
        if (d->name && *d->name)
            return String::fromLatin1(d->name);
    // The tag holds its first character in the lowest byte: 0x31637661 reads "avc1 / 0x31637661".
    // One byte outside 32 to 126 makes the whole tag print as a number only.
    unsigned tag = c->codec_tag;
    bool printable = true;
    for (int i = 0; i < 4; ++i) {
        unsigned ch = (tag >> (8 * i)) & 0xFF;
        if (ch < 32 || ch > 126)
            printable = false;
    }
    if (printable)
        return QString::asprintf("%c%c%c%c / 0x%04X", tag & 0xFF, (tag >> 8) & 0xFF, (tag >> 16) & 0xFF,
                                 (tag >> 24) & 0xFF, tag);
    return QString::asprintf("0x%04x", tag);
}

String GetMetadataValue(const AVDictionary* m, const char* AKey, const String& ADefault)
{
    if (!m)
        return ADefault;
    // The key must match in case; a missing dictionary and a missing key both give the default.
    const AVDictionaryEntry* e = ff::av_dict_get(m, AKey, nullptr, AV_DICT_MATCH_CASE);
    return e ? String::fromUtf8(e->value) : ADefault;
}

String SongAudioProblem(int ASampleRate, int AChannels, const AVCodec* AEncoder)
{
    int lowest = kSongMinSampleRate;
    // The encoder's list replaces the general minimum, upwards or downwards: with 32000 as its
    // lowest rate, 22050 Hz is refused. The list ends with a zero and is searched whole, so its
    // order does not matter. The upper limit stays the general one.
    if (AEncoder && AEncoder->supported_samplerates) {
        lowest = INT32_MAX;
        for (const int* p = AEncoder->supported_samplerates; *p; ++p)
            lowest = std::min(lowest, *p);
    }
    if (ASampleRate < lowest)
        return QStringLiteral("the sound's sample rate of %1 Hz is below the %2 Hz a song has at least")
            .arg(ASampleRate).arg(lowest);
    if (ASampleRate > kSongMaxSampleRate)
        return QStringLiteral("the sound's sample rate of %1 Hz is above the %2 Hz a song has at most")
            .arg(ASampleRate).arg(kSongMaxSampleRate);
    if (AChannels < 1 || AChannels > kSongMaxChannels)
        return QStringLiteral("the sound's %1 channels are not the 1 to %2 a song has").arg(AChannels).arg(kSongMaxChannels);
    return String();
}

String FormatFileSize(Int64 n)
{
    QLocale loc = QLocale::system();
    // The limits themselves still take the smaller unit: 1024 gives "1024 Byte", while 1536 gives
    // 1.50 KB with the system's decimal sign.
    if (n > 1073741824)
        return loc.toString(double(n) / 1073741824, 'f', 2) + QStringLiteral(" GB");
    if (n > 1048576)
        return loc.toString(double(n) / 1048576, 'f', 2) + QStringLiteral(" MB");
    if (n > 1024)
        return loc.toString(double(n) / 1024, 'f', 2) + QStringLiteral(" KB");
    return QStringLiteral("%1 Byte").arg(n);
}

// ---- generic option set ----

namespace {
// FFmpeg's option flags of video, audio and subtitle parameters; data and attachment take all.
const int OptTypeFlags[5] = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0, AV_OPT_FLAG_SUBTITLE_PARAM, 0};

// Tells whether some encoder, decoder or muxer has a private option of this name. The address of
// the class pointer stands in for an object, as AV_OPT_SEARCH_FAKE_OBJ allows, so no context has
// to be opened for the search.
bool PrivateOptionKnown(const char* name)
{
    void* it = nullptr;
    while (const AVCodec* c = ff::av_codec_iterate(&it))
        if (c->priv_class && ff::av_opt_find(const_cast<AVClass**>(&c->priv_class), name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
            return true;
    // The muxer walk keeps its own position and must start from null again.
    it = nullptr;
    while (const AVOutputFormat* f = ff::av_muxer_iterate(&it))
        if (f->priv_class && ff::av_opt_find(const_cast<AVClass**>(&f->priv_class), name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
            return true;
    return false;
}
} // namespace

String LastOptionError() { return LastOptionErrorText; }

void InitOptions(TFFOptions& s, int ASwsFlags)
{
    // Clearing first makes a second call start from defaults, with no names left over from the
    // earlier set.
    FreeOptions(s);
    for (int t = 0; t < 5; ++t) {
        s.avcodec_opts[t].reset(ff::avcodec_alloc_context3(nullptr));
        if (s.avcodec_opts[t])
            s.avcodec_opts[t]->codec_type = AVMediaType(t);
    }
    s.avformat_opts.reset(ff::avformat_alloc_context());
    // The 16 x 16 picture size only serves to obtain a context that can hold scaler options.
    s.sws_opts.reset(ff::sws_getContext(16, 16, AVPixelFormat(0), 16, 16, AVPixelFormat(0), ASwsFlags, nullptr, nullptr, nullptr));
}

void FreeOptions(TFFOptions& s)
{
    for (auto& c : s.avcodec_opts)
        c.reset();
    s.avformat_opts.reset();
    s.sws_opts.reset();
    s.opt_names.clear();
    s.opt_values.clear();
    s.opt_name_count = 0;
}

// Looks for the name in the codec contexts, then the format context, the scaler, a media type
// prefix and finally the private classes. The name is recorded only on success, and both lists
// grow together so that their indexes keep matching.
bool SetGenericOption(TFFOptions& s, const QByteArray& AName, const QByteArray& AValue)
{
    if (AName.trimmed().isEmpty())
        return false;
    const char* opt = AName.constData();
    const char* arg = AValue.constData();
    const AVOption* found = nullptr;
    int ret = 0;
    for (int t = 0; t < 5 && ret >= 0; ++t) {
        // All five contexts have the same option table, so the first serves for every search; the
        // flags decide whether type t takes the option. Flags of 0 match any option. One option
        // can therefore be set on several contexts, and the first rejected value ends the loop.
        const AVOption* o = ff::av_opt_find(s.avcodec_opts[0].get(), opt, nullptr, OptTypeFlags[t], 0);
        if (o) {
            found = o;
            ret = ff::av_opt_set(s.avcodec_opts[t].get(), opt, arg, 0);
        }
    }
    if (!found && s.avformat_opts && (found = ff::av_opt_find(s.avformat_opts.get(), opt, nullptr, 0, 0)))
        ret = ff::av_opt_set(s.avformat_opts.get(), opt, arg, 0);
    if (!found && s.sws_opts && (found = ff::av_opt_find(s.sws_opts.get(), opt, nullptr, 0, 0)))
        ret = ff::av_opt_set(s.sws_opts.get(), opt, arg, 0);
    // A prefix names the media type whose context takes the rest of the name, whatever types that
    // option is meant for: it is kept, and reaches later only the encoders whose type it carries.
    if (!found && (opt[0] == 'a' || opt[0] == 'v' || opt[0] == 's')) {
        // For "vb", when no context knows that name itself, "b" is set on the video context, and
        // "b" is also the name recorded below.
        int type = opt[0] == 'a' ? 1 : opt[0] == 'v' ? 0 : 3;
        if ((found = ff::av_opt_find(s.avcodec_opts[type].get(), opt + 1, nullptr, 0, 0)))
            ret = ff::av_opt_set(s.avcodec_opts[type].get(), opt + 1, arg, 0);
    }
    if (found && ret < 0) {
        ff::av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n", arg, opt);
        LastOptionErrorText = QStringLiteral("Invalid value \"%1\" for option \"%2\"")
                                  .arg(String::fromLocal8Bit(AValue), String::fromLocal8Bit(AName));
        return false;
    }
    if (!found) {
        if (!PrivateOptionKnown(opt)) {
            ff::av_log(nullptr, AV_LOG_ERROR, "Unrecognized option \"%s\"\n", opt);
            LastOptionErrorText = QStringLiteral("Unrecognized option \"%1\"").arg(String::fromLocal8Bit(AName));
            return false;
        }
        // No default context can hold a private option, so its value is kept as text until an
        // object of the right class exists.
        s.opt_names.append(AName);
        s.opt_values.append(AValue);
    } else {
        // The value now sits in the default context, from which ApplyContextOptions reads it back;
        // the empty entry keeps the lists aligned.
        s.opt_names.append(QByteArray(found->name));
        s.opt_values.append(QByteArray());
    }
    ++s.opt_name_count;
    // A debug option set to non-zero also raises the logger's level, so that the output it asks
    // for is let through.
    int64_t dbg = 0;
    if ((ff::av_opt_get_int(s.avcodec_opts[0].get(), "debug", 0, &dbg) >= 0 && dbg) ||
        (s.avformat_opts && ff::av_opt_get_int(s.avformat_opts.get(), "fdebug", 0, &dbg) >= 0 && dbg))
        FFLogger()->SetLogLevel(llDebug);
    return true;
}

void ApplyContextOptions(TFFOptions& s, void* ATarget, void* ADefault, void* APrivate, int AFlags)
{
    for (int i = 0; i < s.opt_names.size(); ++i) {
        const char* name = s.opt_names[i].constData();
        const AVOption* o = ADefault ? ff::av_opt_find(ADefault, name, nullptr, 0, 0) : nullptr;
        // All bits of AFlags must be present, so an option meant only for video does not reach an
        // audio encoder. An option that ADefault holds without them is skipped, not passed to
        // APrivate. Constants are named values of other options and cannot be set.
        if (o && (o->flags & AFlags) == AFlags && o->type != AV_OPT_TYPE_CONST) {
            uint8_t* buf = nullptr;
            // The value travels as text in a buffer that av_opt_get allocates and that has to be
            // released here.
            if (ff::av_opt_get(ADefault, name, 0, &buf) >= 0 && buf) {
                ff::av_opt_set(ATarget, name, reinterpret_cast<const char*>(buf), 0);
                ff::av_free(buf);
            }
        } else if (!o && APrivate && ff::av_opt_find(APrivate, name, nullptr, 0, 0)) {
            ff::av_opt_set(APrivate, name, s.opt_values[i].constData(), 0);
        }
    }
}

QList<QPair<QByteArray, QByteArray>> PrivateClassOptions(const TFFOptions& s, const AVClass* AClass)
{
    QList<QPair<QByteArray, QByteArray>> found;
    if (!AClass)
        return found;
    for (int i = 0; i < s.opt_names.size(); ++i) {
        const char* name = s.opt_names[i].constData();
        // Names the format context knows have their value there and an empty one in the list, so
        // they are left to ApplyContextOptions.
        if (s.avformat_opts && ff::av_opt_find(s.avformat_opts.get(), name, nullptr, 0, 0))
            continue;
        if (ff::av_opt_find(const_cast<AVClass**>(&AClass), name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
            found.append({s.opt_names[i], s.opt_values[i]});
    }
    return found;
}

int ReadWholeFile(const QByteArray& AFileName, QByteArray& ABuffer)
{
    QFile f(QFile::decodeName(AFileName));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    try {
        ABuffer = f.readAll();
        // The zero lets the content be read as a C string; the buffer's size is therefore one more
        // than the file's.
        ABuffer.append('\0');
    } catch (const std::bad_alloc&) {
        return AVERROR(ENOMEM);
    }
    return 0;
}

int CreateSinkFilter(AVFilterGraph* AGraph, int APixFmt, AVFilterContext** ASink)
{
    *ASink = nullptr;
    // ASink is already null here, so it stays null on every failure and is set only once the
    // filter is initialised.
    if (APixFmt == AV_PIX_FMT_NONE)
        return AVERROR(EINVAL);
    AVFilterContext* sink = ff::avfilter_graph_alloc_filter(AGraph, ff::avfilter_get_by_name("buffersink"), "ffsink");
    if (!sink)
        return AVERROR(ENOMEM);
    const AVPixelFormat fmt = AVPixelFormat(APixFmt);
    // The format must be set before the filter is initialised. The option belongs to the filter's
    // private part, hence the search through children, and the size in bytes makes an end marker
    // unnecessary.
    int r = ff::av_opt_set_bin(sink, "pix_fmts", reinterpret_cast<const uint8_t*>(&fmt), int(sizeof(fmt)),
                               AV_OPT_SEARCH_CHILDREN);
    if (r >= 0)
        r = ff::avfilter_init_str(sink, nullptr);
    if (r < 0)
        return r;   // the graph frees the filter with itself
    *ASink = sink;
    return 0;
}

int GetFilteredVideoFrame(AVFilterContext* ASink, AVFrame* AFrame, Int64& APTS)
{
    int r = ff::av_buffersink_get_frame_flags(ASink, AFrame, 0);
    // Not an error: the graph needs more input before it can give a picture, so the caller gets
    // its own code for this case.
    if (r == AVERROR(EAGAIN))
        return -2;
    if (r < 0)
        return r;
    APTS = AFrame->pts;
    return 1;
}

void InitPtsCorrection(TPtsCorrectionContext& c)
{
    c.num_faulty_pts = c.num_faulty_dts = 0;
    // INT64_MIN lies below every real time stamp, so the first one is never counted as faulty.
    // With the structure's initial 0, a first stamp of 0 would be.
    c.last_pts = c.last_dts = INT64_MIN;
}

// Counts for each source how often a stamp fails to increase and takes the source with fewer
// faults, the reordered one on a tie. With stamps 10, 10 and dts 5, 6 the second call has one
// fault against none and returns 6. A missing stamp counts as no fault and gives way to the other;
// with both missing the result is AV_NOPTS_VALUE.
Int64 GuessCorrectPTS(TPtsCorrectionContext& c, Int64 reordered_pts, Int64 dts)
{
    Int64 pts = AV_NOPTS_VALUE;
    if (dts != Int64(AV_NOPTS_VALUE)) {
        c.num_faulty_dts += dts <= c.last_dts;
        c.last_dts = dts;
    }
    if (reordered_pts != Int64(AV_NOPTS_VALUE)) {
        c.num_faulty_pts += reordered_pts <= c.last_pts;
        c.last_pts = reordered_pts;
    }
    if ((c.num_faulty_pts <= c.num_faulty_dts || dts == Int64(AV_NOPTS_VALUE)) && reordered_pts != Int64(AV_NOPTS_VALUE))
        pts = reordered_pts;
    else
        pts = dts;
    return pts;
}

Int64 GetFileSize64(const String& AFileName)
{
    QFileInfo fi(AFileName);
    // A folder is answered like a missing file, so -1 stays distinct from the 0 of an empty file.
    if (!fi.exists() || !fi.isFile())
        return -1;
    return fi.size();
}

// Cuts at the first separator: "a;b;c" with ARemove gives the head "a" and leaves "b;c". Without a
// separator the whole text is the head and AText ends empty, which can end a loop over the parts.
// AHead must not be the same string as AText, since it is written first.
void SplitHead(String& AText, const String& ASeparator, bool ARemove, String& AHead)
{
    qsizetype p = AText.indexOf(ASeparator);
    if (p >= 0) {
        AHead = AText.left(p);
        if (ARemove)
            AText = AText.mid(p + ASeparator.size());
    } else {
        AHead = AText;
        if (ARemove)
            AText.clear();
    }
}

double UTCOffsetDays(Int64 AUnixSeconds)
{
    // The offset in force at that moment, daylight saving included.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(AUnixSeconds, Qt::UTC);
    return QTimeZone::systemTimeZone().offsetFromUtc(at) / 86400.0;
}

double UTCOffsetDays() { return UTCOffsetDays(QDateTime::currentSecsSinceEpoch()); }

// 25569 is the number of days from 1899-12-30, day 0 of TDateTime, to 1970-01-01. In a zone one
// hour ahead of UTC, 0 gives about 25569.0417.
TDateTime UnixToLocalDateTime(Int64 s) { return 25569.0 + double(s) / 86400.0 + UTCOffsetDays(s); }

Int64 LocalDateTimeToUnix(TDateTime ALocal)
{
    // The wall-clock time read in the system's zone, which knows the offset in force then.
    const QDateTime wall = QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).addMSecs(std::llround(ALocal * 86400000.0));
    // The sum above is done in UTC, where no day is shorter or longer; only its date and time are
    // then taken over into the local zone.
    const QDateTime local(wall.date(), wall.time(), QTimeZone::systemTimeZone());
    // Rounds to the nearest second, halves upwards, also for times before 1970: -1.5 gives -1.
    return Int64(std::floor(double(local.toMSecsSinceEpoch()) / 1000.0 + 0.5));
}

String DateTimeText(const String& AFormat, TDateTime d)
{
    QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    // Rounding to milliseconds keeps a day fraction that binary cannot hold exactly from showing
    // one millisecond too little.
    QDateTime t = base.addMSecs(qint64(std::llround(d * 86400000.0)));
    return t.toString(AFormat);
}

void ProcessMessages()
{
    // Does nothing on other threads. On the main thread, handlers may run before this returns, so
    // callers must expect their state to change.
    if (QCoreApplication::instance() && IsMainThread())
        QCoreApplication::processEvents();
}

bool IsMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object any thread counts as the main one, so CallInMainThread then
    // runs the call directly.
    return !app || QThread::currentThread() == app->thread();
}

// The caller waits here, so it must not hold a lock that the main thread may want; AVLogCallback
// releases its lock before delivering for this reason.
void CallInMainThread(const std::function<void()>& ACall)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || IsMainThread()) {
        ACall();
        return;
    }
    // Through the thread class's queue, which a main thread that waits for a worker (a stop
    // with wait) keeps serving, so the two never wait for each other.
    TThread::Synchronize(nullptr, ACall);
}
