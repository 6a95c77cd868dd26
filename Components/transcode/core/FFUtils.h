#pragma once
// Shared routines of the transcoding components: result-code texts, the generic option set,
// time/size/codec texts, timestamp correction and small system helpers.
#include "Components/transcode/core/private/FFOwned.h"
#include "platform/rtl/Types.h"
#include <QByteArray>
#include <QList>
#include <QPair>
#include <functional>

struct AVClass;

struct AVCodecContext;
struct AVFormatContext;
struct AVDictionary;
struct AVRational;
struct SwsContext;
struct AVFilterContext;
struct AVFilterGraph;
struct AVFrame;
struct AVCodec;

// Sound that no song has: a sample rate below the lowest the encoder takes (AEncoder's list, else
// kSongMinSampleRate), above kSongMaxSampleRate, or no channel or more than kSongMaxChannels. Such
// a stream (a 3 KB file that declares 1 Hz is fifty minutes long) is refused with this reason;
// "" when the sound is fit to convert.
inline constexpr int kSongMinSampleRate = 8000;
inline constexpr int kSongMaxSampleRate = 384000;
inline constexpr int kSongMaxChannels = 8;
String SongAudioProblem(int ASampleRate, int AChannels, const AVCodec* AEncoder = nullptr);

// Texts.
String ErrorText(const String& AName, int ACode);
String ErrorCodeText(int ACode);
String FormatDuration(Int64 AMicroseconds);
Int64 FrameDuration(int ANum, int ADen);
String MediaTypeName(int AType);
String CodecNameText(const AVCodecContext* ACodec, bool AEncoder);
String GetMetadataValue(const AVDictionary* AMetadata, const char* AKey, const String& ADefault);
String FormatFileSize(Int64 ASize);

// The generic option set: name/value pairs collected in the manner of FFmpeg's command-line tools,
// kept in default contexts per media type (video, audio, data, subtitle, attachment), a default
// format context and a default scaler context.
struct TFFOptions {
    QList<QByteArray> opt_names;
    QList<QByteArray> opt_values;   // empty for options found on a context; kept for private ones
    int opt_name_count = 0;
    CodecContextPtr avcodec_opts[5];
    FormatContextPtr avformat_opts;
    ScalerPtr sws_opts;
};

void InitOptions(TFFOptions& ASet, int ASwsFlags);
void FreeOptions(TFFOptions& ASet);
bool SetGenericOption(TFFOptions& ASet, const QByteArray& AName, const QByteArray& AValue);
// Copies every stored option that ADefault holds with all of AFlags onto ATarget; names only a
// private option class knows go to APrivate (an object whose first field is its AVClass).
void ApplyContextOptions(TFFOptions& ASet, void* ATarget, void* ADefault, void* APrivate, int AFlags);
// The stored options, in the order given, that the private option class AClass (a muxer's) knows
// and the default format context does not: a muxer's own options, handed to it with its header.
QList<QPair<QByteArray, QByteArray>> PrivateClassOptions(const TFFOptions& ASet, const AVClass* AClass);
// The option parser's last error text (process-wide).
String LastOptionError();

// The whole file and a zero byte after it: 0, -1 when it cannot be opened, AVERROR(ENOMEM)
// when memory runs out.
int ReadWholeFile(const QByteArray& AFileName, QByteArray& ABuffer);

// The sink "ffsink" of a video filter graph: a buffersink that offers exactly one pixel format
// (5.1 has no public way to register a filter of our own). -22 without a pixel format.
int CreateSinkFilter(AVFilterGraph* AGraph, int APixFmt, AVFilterContext** ASink);
// The next filtered picture of the sink: 1 with the picture (its interlace flags included) and
// its time stamp, -2 while the graph holds none, a negative FFmpeg code (end of file) otherwise.
int GetFilteredVideoFrame(AVFilterContext* ASink, AVFrame* AFrame, Int64& APTS);

struct TPtsCorrectionContext {
    Int64 num_faulty_pts = 0;
    Int64 num_faulty_dts = 0;
    Int64 last_pts = 0;
    Int64 last_dts = 0;
};
void InitPtsCorrection(TPtsCorrectionContext& ctx);
Int64 GuessCorrectPTS(TPtsCorrectionContext& ctx, Int64 reordered_pts, Int64 dts);

// System helpers.
Int64 GetFileSize64(const String& AFileName);
void SplitHead(String& AText, const String& ASeparator, bool ARemove, String& AHead);
// The local offset from UTC in days (daylight saving included): now, or at a moment given in
// seconds since 1970-01-01 00:00 UTC.
double UTCOffsetDays();
double UTCOffsetDays(Int64 AUnixSeconds);
TDateTime UnixToLocalDateTime(Int64 ASeconds);
// A local date-time as seconds since 1970-01-01 00:00 UTC, with the offset in force at that time.
Int64 LocalDateTimeToUnix(TDateTime ALocal);
String DateTimeText(const String& AFormat, TDateTime ADateTime);
void ProcessMessages();
// Runs ACall on the main thread: directly when already there, else waits until it has run.
void CallInMainThread(const std::function<void()>& ACall);
bool IsMainThread();
