// What each field of the input and output records does to a real conversion, judged by ffprobe on
// the file written (or, where the libraries give a field no visible effect, by the encoder context
// the field reaches).
#include "TranscodeFixtures.h"
#include "Components/transcode/core/FFEncode.h"
#include "Components/transcode/core/FFLog.h"
#include "Components/transcode/core/FFUtils.h"
#include "Components/transcode/core/FFmpegApi.h"
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <functional>

namespace {

// What one run of Convert yields. Error stays empty when both AddTask and SetOutputFile accept
// their records, so an empty Error means the task was started; Finished and Fatal hold their
// defaults until a termination report for the task arrives. A refused call therefore leaves
// Finished false, which the refusal tests rely on.
struct Outcome {
    QString Error;          // LastErrMsg of a refused call
    bool Finished = false;  // the task's report
    QString Fatal;
    QStringList Log;
};

// One task: the input with its record, one output with its record, Start(0).
Outcome Convert(const QString& AIn, TInputOptions AIo, const QString& AOut, TOutputOptions AOo)
{
    Outcome r;
    TFFEncoder enc;
    TFFLogger* logger = FFLogger();
    // Log events are asked for without the detour over the main thread, which is busy inside this
    // very function until the conversion ends.
    logger->SetTriggerEventInMainThread(false);
    // The handler writes into the local result by reference, so it may stay attached only as long
    // as this call lasts.
    logger->OnLog = [&](TObject*, Cardinal, TLogLevel, const QString& m) { r.Log << m; };
    enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) {
        // A report with a negative index does not speak for a task; without this test it would
        // overwrite the result of the one task started here.
        if (i.TaskIndex >= 0) {
            r.Finished = i.Finished;
            r.Fatal = i.ExceptionMsg;
        }
    };
    // The first task of a new encoder gets index 0, so any other value is a refusal, and the calls
    // below can use 0 as the task index. The three steps form a chain: each runs only if the one
    // before was accepted, and LastErrMsg is read straight after the call that failed.
    if (enc.AddTask(AIn, &AIo) != 0)
        r.Error = enc.LastErrMsg();
    else if (!enc.SetOutputFile(0, AOut, &AOo))
        r.Error = enc.LastErrMsg();
    else
        enc.Start(0);
    // The logger outlives this call while the handler refers to the local result, so it must be
    // detached before returning; a later message would otherwise write to a dead object. The
    // result is read right after Start(0), so Convert counts on the run being over by then.
    logger->OnLog = nullptr;
    return r;
}

QJsonObject StreamOf(const QJsonObject& AProbe, const char* AType)
{
    // The first stream of the wanted type wins. If there is none, the empty object returned makes
    // later lookups yield an empty string or 0, so a check for a concrete value fails normally
    // instead of crashing.
    for (const QJsonValue& s : AProbe["streams"].toArray())
        if (s.toObject()["codec_type"].toString() == AType)
            return s.toObject();
    return {};
}

int StreamCount(const QJsonObject& AProbe, const char* AType)
{
    int n = 0;
    // The comparison counts as 1 or 0, so the sum is the number of matching streams; a probe
    // without a streams array gives 0.
    for (const QJsonValue& s : AProbe["streams"].toArray())
        n += s.toObject()["codec_type"].toString() == AType;
    return n;
}

// A tag of the container or of a stream, whatever case the container keeps its name in.
QString TagOf(const QJsonObject& AOwner, const char* AName)
{
    const QJsonObject tags = AOwner["tags"].toObject();
    // Key lookup in a QJsonObject is case-sensitive, hence the walk over the tags. A missing tag
    // gives a null string, which compares equal to "", and the checks that nothing was written use
    // that.
    for (auto it = tags.begin(); it != tags.end(); ++it)
        if (it.key().compare(AName, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    return {};
}

// Flags of the video packets ("K" marks a key frame), one line each.
QStringList VideoPacketFlags(const QString& AFile)
{
    QByteArray out;
    // With p=0 the csv writer leaves out the section name, so each line starts directly with the
    // flags and startsWith('K') can be used on it. Skipping empty parts drops the piece after the
    // last newline, which makes the size of the list the number of packets.
    tc::Run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags", "-of", "csv=p=0", AFile}, &out);
    return QString::fromLatin1(out).split('\n', Qt::SkipEmptyParts);
}

// The side data of the first video stream, e.g. the coded picture buffer's figures.
QJsonObject VideoSideData(const QJsonObject& AProbe)
{
    // The loop returns in its first round; it only serves to take the first entry without indexing
    // into a list that may be empty.
    for (const QJsonValue& d : StreamOf(AProbe, "video")["side_data_list"].toArray())
        return d.toObject();
    return {};
}

// Distance between the second and third MPEG pack headers: the muxer's packet size.
qsizetype SecondPackDistance(const QString& AFile)
{
    // Gives -1 for a file that cannot be opened or holds fewer than three pack headers, a value no
    // expected packet size can equal. Packs at 0, 1024 and 2048 give 2048 - 1024 = 1024.
    QFile f(AFile);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray data = f.readAll();
    // The length has to be given because the pattern begins with zero bytes; built from the bare
    // literal, the array would end at the first of them and be empty.
    const QByteArray pack("\x00\x00\x01\xba", 4);
    qsizetype a = data.indexOf(pack);
    // Each search starts behind the four bytes already found. The test for -1 must come first,
    // since -1 + 4 would be a valid position and the search would go on from there as if a header
    // had been found.
    qsizetype b = a < 0 ? -1 : data.indexOf(pack, a + 4);
    qsizetype c = b < 0 ? -1 : data.indexOf(pack, b + 4);
    return c < 0 ? -1 : c - b;
}

using Setter = std::function<void(TInputOptions&, TOutputOptions&)>;
using Judge = std::function<void(const QString& AOut, const Outcome& ARun)>;

// One row of a table for RunCases: Set changes the fields under test in two default records, then
// the conversion runs from Source to Out, then Expect judges the file written. Field is only text,
// shown in failure messages to tell which row went wrong.
struct FieldCase {
    const char* Field;
    const char* Source;   // a file of the suite's folder
    const char* Out;      // the output's name
    // Gets both records, so the same type serves the input and the output cases; a setter leaves
    // the record it does not care about unnamed.
    Setter Set;
    // Also receives the run's Outcome, for cases that the file alone cannot decide.
    Judge Expect;
    // Rows leave this out and get true; the two that read jump.ts pass false and are judged by
    // their file alone.
    bool MustFinish = true;   // a run whose input announces more than it holds is reported unfinished
};

// Owns the source files that the tests share. They are made once for the suite and only read
// afterwards, so a test must write its results under other names in the same folder.
class OptionRecordFieldsTest : public ::testing::Test {
protected:
    // Runs once before the first test. The lengths chosen here are the basis of the expected
    // numbers further down, so a change of duration, rate or size has to be carried into the
    // cases.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(tc::LoadLibraries());
        dir = new QTemporaryDir;
        QFile srt(dir->filePath("subs.srt"));
        ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
        srt.write("1\n00:00:00,200 --> 00:00:01,000\nhello\n\n2\n00:00:01,100 --> 00:00:01,800\nworld\n\n");
        // Closing flushes the text to disk; ffmpeg opens this file by name a few lines below and
        // needs it complete.
        srt.close();
        // 2 s at 10 pictures per second make 20 pictures, the count from which the packet and key
        // frame checks derive their numbers.
        const QStringList video = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2"};
        const QStringList sine = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2"};
        // Video, stereo sound and subtitles, 2 s each.
        ASSERT_TRUE(tc::MakeMedia(video + sine + QStringList{"-i", srt.fileName(), "-map", "0", "-map", "1", "-map", "2",
                                  "-c:v", "mpeg4", "-q:v", "3", "-c:a", "pcm_s16le", "-ac", "2", "-c:s", "srt", dir->filePath("av.mkv")}));
        ASSERT_TRUE(tc::MakeMedia(sine + QStringList{dir->filePath("sine.wav")}));
        // Has no sound on purpose: with video disabled nothing is left to write, which is what the
        // refusal test for an output without streams needs.
        ASSERT_TRUE(tc::MakeMedia(video + QStringList{"-c:v", "mpeg4", dir->filePath("video.mkv")}));
        // Sound that begins half a second after the picture.
        ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2.5", "-itsoffset", "0.5",
                                   "-f", "lavfi", "-i", "sine=sample_rate=44100:duration=2", "-map", "0", "-map", "1",
                                   "-c:v", "mpeg4", "-c:a", "pcm_s16le", dir->filePath("late.mkv")}));
        // A transport stream (its times begin at 1.4 s) of two programs: 2 s of sound in the first, 1 s in the second.
        ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2",
                                   "-f", "lavfi", "-i", "sine=frequency=880:sample_rate=44100:duration=1",
                                   "-map", "0", "-map", "1", "-c:a", "mp2", "-program", "program_num=1:st=0",
                                   "-program", "program_num=2:st=1", dir->filePath("two.ts")}));
        ASSERT_TRUE(tc::MakeJumpingTransportStream(dir->filePath("jump.ts")));
    }
    // Deleting the QTemporaryDir removes the folder with all sources and outputs in it. If setup
    // stopped before creating it, the pointer is still null and the delete does nothing.
    static void TearDownTestSuite() { delete dir; }

    static void RunCases(const std::vector<FieldCase>& ACases)
    {
        // Both records are made anew for each row, so a row differs from the defaults only in what
        // its own setter assigns and no field leaks into the next one.
        for (const FieldCase& c : ACases) {
            TInputOptions io;
            TOutputOptions oo;
            c.Set(io, oo);
            const QString out = dir->filePath(c.Out);
            // A file left under this name could be judged in place of the new one if the run wrote
            // nothing. The result is ignored because usually there is nothing to remove.
            QFile::remove(out);
            const Outcome r = Convert(dir->filePath(c.Source), io, out, oo);
            // A refused call ends the whole table, since there is no file to judge; the rows after
            // it do not run. An unfinished run is only an EXPECT, so its file is still judged and
            // the next rows go on.
            ASSERT_EQ(r.Error.toStdString(), "") << c.Field;
            if (c.MustFinish) {
                EXPECT_TRUE(r.Finished) << c.Field << ": " << r.Fatal.toStdString();
            }
            // The judges do not know the name of their row, so the trace adds it to whatever fails
            // inside them. An ASSERT inside a judge leaves only that lambda, not the loop.
            SCOPED_TRACE(c.Field);
            c.Expect(out, r);
        }
    }

    // Static because the suite-wide setup fills it before any test object exists. It also lets the
    // setters and judges of the tables use it without capturing anything.
    static QTemporaryDir* dir;
};
QTemporaryDir* OptionRecordFieldsTest::dir = nullptr;

QJsonObject P(const QString& f) { return tc::Probe(f); }
double Num(const QJsonValue& v) { return v.toString().toDouble(); }

// Nearly every row disables video and subtitles, so that size, start time and packet distance
// depend on the sound and the muxer field alone. The two CopyTimestamp rows belong together: the
// same jumping input must last over 25 s with the field and under 2.5 s without it, which shows
// that the field makes the difference.
TEST_F(OptionRecordFieldsTest, OutputContainerAndMuxerFields)
{
    RunCases({
        {"ForceFormat names the muxer whatever the extension", "av.mkv", "forced.bin",
         [](auto&, auto& o) { o.ForceFormat = "matroska"; o.DisableVideo = true; o.DisableSubtitle = true; },
         [](const QString& f, auto&) { EXPECT_TRUE(P(f)["format"].toObject()["format_name"].toString().startsWith("matroska")); }},
        {"PacketSize is the program stream's packet", "av.mkv", "packets.mpg",
         [](auto&, auto& o) { o.PacketSize = 1024; o.DisableVideo = true; o.DisableSubtitle = true; o.AudioCodec = "mp2"; },
         [](const QString& f, auto&) { EXPECT_EQ(SecondPackDistance(f), 1024); }},
        {"MuxRate pads a transport stream to its rate", "av.mkv", "rate.ts",
         [](auto&, auto& o) { o.MuxRate = 1000000; o.DisableVideo = true; o.DisableSubtitle = true; o.AudioCodec = "mp2"; },
         // 2 s at 1 Mbit/s is 250000 bytes; without the rate the same sound takes some 110000.
         [](const QString& f, auto&) { EXPECT_GT(QFileInfo(f).size(), 200000); }},
        {"MuxDelay moves a transport stream's start (twice the delay)", "av.mkv", "delay.ts",
         [](auto&, auto& o) { o.MuxDelay = 0.25f; o.DisableVideo = true; o.DisableSubtitle = true; o.AudioCodec = "mp2"; },
         [](const QString& f, auto&) { EXPECT_NEAR(Num(P(f)["format"].toObject()["start_time"]), 0.5, 0.01); }},
        {"MuxPreload is a program stream's first time", "av.mkv", "preload.mpg",
         [](auto&, auto& o) { o.MuxPreload = 1.0f; o.DisableVideo = true; o.DisableSubtitle = true; o.AudioCodec = "mp2"; },
         [](const QString& f, auto&) { EXPECT_NEAR(Num(P(f)["format"].toObject()["start_time"]), 1.0, 0.01); }},
        // The input's offset is fixed when it opens, before the output record is applied: what
        // CopyTimestamp changes then is the mending of a jump in a transport stream's times.
        {"CopyTimestamp keeps a jump in the input's times", "jump.ts", "copyts.mkv",
         [](auto&, auto& o) { o.CopyTimestamp = true; o.AudioCodec = "mp2"; },
         [](const QString& f, auto&) { EXPECT_GT(Num(P(f)["format"].toObject()["duration"]), 25.0); }, false},
        {"without CopyTimestamp the jump is mended", "jump.ts", "nocopyts.mkv",
         [](auto&, auto& o) { o.AudioCodec = "mp2"; },
         [](const QString& f, auto&) { EXPECT_LT(Num(P(f)["format"].toObject()["duration"]), 2.5); }, false},
        {"Info becomes the container's tags", "av.mkv", "info.mkv",
         [](auto&, auto& o) {
             o.DisableVideo = true; o.DisableSubtitle = true; o.AudioCodec = "mp2";
             // Each field gets a different value, so two fields written to each other's tags would
             // be noticed.
             o.Info.Year = 1999; o.Info.Track = 7; o.Info.Title = "T"; o.Info.Author = "Au";
             o.Info.Copyright = "C"; o.Info.Comment = "Co"; o.Info.Album = "Al"; o.Info.Genre = "G";
         },
         [](const QString& f, auto&) {
             const QJsonObject format = P(f)["format"].toObject();
             // The numbers Year and Track are expected as text, because tags are strings in the
             // probe's output.
             const std::pair<const char*, const char*> tags[] = {{"year", "1999"}, {"track", "7"}, {"title", "T"}, {"author", "Au"},
                                                                 {"copyright", "C"}, {"comment", "Co"}, {"album", "Al"}, {"genre", "G"}};
             for (const auto& [name, value] : tags)
                 EXPECT_EQ(TagOf(format, name).toStdString(), value) << name;
         }},
        {"Info's Year and Track of 0 write nothing", "av.mkv", "noinfo.mkv",
         [](auto&, auto& o) { o.DisableVideo = true; o.DisableSubtitle = true; o.AudioCodec = "mp2"; o.Info.Year = 0; o.Info.Track = 0; },
         [](const QString& f, auto&) {
             // A 0 written out would show up here as the text "0".
             const QJsonObject format = P(f)["format"].toObject();
             EXPECT_EQ(TagOf(format, "year"), "");
             EXPECT_EQ(TagOf(format, "track"), "");
         }},
    });
}

// The two AudioSyncMethod rows share late.mkv, whose 2 s of sound start at 0.5 s: filling the gap
// gives 0.5 + 2 = 2.5 s, and the row without it, which leaves the field at its default, gives 2 s.
// Rows that measure level or length write pcm_s16le, so no lossy encoder disturbs the figure.
TEST_F(OptionRecordFieldsTest, OutputAudioFields)
{
    // Measured once, before the table, and captured by value. Volume 64 against a full level of
    // 256 is a factor of 0.25, and 20 * log10(0.25) is -12.04 dB, the difference the row expects.
    const double sourceDb = tc::RmsDb(dir->filePath("av.mkv"));
    RunCases({
        {"DisableAudio drops the sound", "av.mkv", "noaudio.mkv",
         [](auto&, auto& o) { o.DisableAudio = true; },
         [](const QString& f, auto&) {
             // The video count shows that only the sound was dropped, not the output as a whole.
             const QJsonObject p = P(f);
             EXPECT_EQ(StreamCount(p, "audio"), 0);
             EXPECT_EQ(StreamCount(p, "video"), 1);
         }},
        {"AudioVolume 64 is a quarter of the level", "av.mkv", "quiet.mkv",
         [](auto&, auto& o) { o.AudioVolume = 64; o.DisableVideo = true; o.DisableSubtitle = true; o.AudioCodec = "pcm_s16le"; },
         [sourceDb](const QString& f, auto&) { EXPECT_NEAR(tc::RmsDb(f), sourceDb - 12.04, 0.3); }},
        {"AudioChannels and AudioSampleRate", "av.mkv", "mono.mkv",
         [](auto&, auto& o) { o.AudioChannels = 1; o.AudioSampleRate = 22050; o.DisableVideo = true; o.DisableSubtitle = true; o.AudioCodec = "pcm_s16le"; },
         [](const QString& f, auto&) {
             const QJsonObject a = StreamOf(P(f), "audio");
             // In the probe's JSON the channel count is a number but the sample rate a string,
             // hence the two ways of reading them.
             EXPECT_EQ(a["channels"].toInt(), 1);
             EXPECT_EQ(a["sample_rate"].toString(), "22050");
         }},
        {"AudioBitrate wins over an \"ab\" line", "av.mkv", "ab.mp3",
         [](auto&, auto& o) { o.AudioBitrate = 64000; o.ExtOptions = "ab=128000"; o.DisableVideo = true; o.DisableSubtitle = true; o.AudioCodec = "libmp3lame"; },
         [](const QString& f, auto&) { EXPECT_EQ(StreamOf(P(f), "audio")["bit_rate"].toString(), "64000"); }},
        {"AudioLanguage", "av.mkv", "alang.mkv",
         [](auto&, auto& o) { o.AudioLanguage = "fre"; o.DisableVideo = true; o.DisableSubtitle = true; o.AudioCodec = "mp2"; },
         [](const QString& f, auto&) { EXPECT_EQ(TagOf(StreamOf(P(f), "audio"), "language"), "fre"); }},
        {"AudioTag", "av.mkv", "atag.avi",
         [](auto&, auto& o) { o.AudioTag = "0x706d"; o.DisableVideo = true; o.AudioCodec = "aac"; },
         // AAC's tag in AVI is 0x00ff unless another one is asked for.
         [](const QString& f, auto&) { EXPECT_EQ(StreamOf(P(f), "audio")["codec_tag"].toString(), "0x706d"); }},
        {"AudioSyncMethod 1 fills a late start with silence", "late.mkv", "async.wav",
         [](auto&, auto& o) { o.AudioSyncMethod = 1; o.DisableVideo = true; o.AudioCodec = "pcm_s16le"; },
         [](const QString& f, auto&) { EXPECT_NEAR(tc::DecodedSeconds(f), 2.5, 0.05); }},
        {"AudioSyncMethod 0 keeps the sound as it is", "late.mkv", "noasync.wav",
         [](auto&, auto& o) { o.DisableVideo = true; o.AudioCodec = "pcm_s16le"; },
         [](const QString& f, auto&) { EXPECT_NEAR(tc::DecodedSeconds(f), 2.0, 0.05); }},
        {"AudioPreset names a preset file", "av.mkv", "apre.mp3",
         [](auto&, auto& o) {
             // The setter runs before Convert, and the QFile closes when the lambda ends, so the
             // preset is complete on disk by the time the record's path is used. The expected
             // 32000 comes only from this file, as AudioBitrate is not set.
             const QString preset = dir->filePath("low.ffpreset");
             QFile f(preset);
             if (f.open(QIODevice::WriteOnly))
                 f.write("ab=32000\n");
             o.AudioPreset = preset; o.DisableVideo = true; o.DisableSubtitle = true; o.AudioCodec = "libmp3lame";
         },
         [](const QString& f, auto&) { EXPECT_EQ(StreamOf(P(f), "audio")["bit_rate"].toString(), "32000"); }},
    });
}

// The row counts follow from the 20 source pictures. Raising 10 to 25 pictures per second gives
// about 50 packets when pictures are repeated, checked as more than 40, and stays at 20 when they
// are passed through. The filter keeps pictures with an even number, 10 of 20; its comma is
// escaped because a bare one separates filters.
TEST_F(OptionRecordFieldsTest, OutputVideoFields)
{
    RunCases({
        {"VideoCodec, FrameSize, FrameRate, FrameAspectRatio", "av.mkv", "video.mkv",
         [](auto&, auto& o) {
             // All four values differ from the source (64x48 at 10 per second, which is 4:3), so
             // none of the checks could pass by the input's properties being carried over.
             o.VideoCodec = "mpeg4"; o.FrameSize = "32x24"; o.FrameRate = "5"; o.FrameAspectRatio = "16:9";
             o.DisableAudio = true; o.DisableSubtitle = true;
         },
         [](const QString& f, auto&) {
             const QJsonObject v = StreamOf(P(f), "video");
             EXPECT_EQ(v["codec_name"].toString(), "mpeg4");
             EXPECT_EQ(v["width"].toInt(), 32);
             EXPECT_EQ(v["height"].toInt(), 24);
             // ffprobe prints this rate as a fraction, so 5 pictures per second read "5/1".
             EXPECT_EQ(v["r_frame_rate"].toString(), "5/1");
             EXPECT_EQ(v["display_aspect_ratio"].toString(), "16:9");
         }},
        {"GroupPictureSize puts a key frame every n pictures", "av.mkv", "gop.mkv",
         [](auto&, auto& o) { o.VideoCodec = "mpeg4"; o.GroupPictureSize = 5; o.DisableAudio = true; o.DisableSubtitle = true; },
         [](const QString& f, auto&) {
             const QStringList flags = VideoPacketFlags(f);
             // An ASSERT, because the loop below would pass without checking anything on an empty
             // list.
             ASSERT_EQ(flags.size(), 20);
             for (int i = 0; i < flags.size(); ++i)
                 EXPECT_EQ(flags[i].startsWith('K'), i % 5 == 0) << i;
         }},
        {"VideoMaxRate and VideoBufSize are the coded picture buffer's", "av.mkv", "vbv.m2v",
         [](auto&, auto& o) {
             // MPEG-2 picks its frame rate from a short table that has 25 but not the source's 10,
             // so the rate is set here although the row is about the buffer.
             o.VideoCodec = "mpeg2video"; o.FrameRate = "25"; o.VideoBitrate = 1000000; o.VideoMaxRate = 3000000;
             o.VideoBufSize = 1000000; o.DisableAudio = true; o.DisableSubtitle = true;
         },
         [](const QString& f, auto&) {
             const QJsonObject cpb = VideoSideData(P(f));
             EXPECT_EQ(cpb["max_bitrate"].toInt(), 3000000);
             // 1000000 / 16384 is about 61.04, so the stored size can only be a neighbouring
             // multiple: 61 units are 999424 and 62 are 1015808. Both lie within one unit of the
             // requested value.
             EXPECT_NEAR(cpb["buffer_size"].toInt(), 1000000, 16384);   // in units of 16 kbit
         }},
        {"VideoMinRate at the bit rate makes it constant (stuffed)", "av.mkv", "cbr.m2v",
         [](auto&, auto& o) {
             // Minimum, maximum and average are the same, which leaves the encoder no room to go
             // below the rate. 1000000 bit/s over 2 s are 250000 bytes, and the limit of 150000
             // lies well between that and the variable-rate size.
             o.VideoCodec = "mpeg2video"; o.FrameRate = "25"; o.VideoBitrate = 1000000; o.VideoMaxRate = 1000000;
             o.VideoMinRate = 1000000; o.VideoBufSize = 1000000; o.DisableAudio = true; o.DisableSubtitle = true;
         },
         // 2 s at 1 Mbit/s; the same pictures at a variable rate take some 18000 bytes.
         [](const QString& f, auto&) { EXPECT_GT(QFileInfo(f).size(), 150000); }},
        {"VideoBitRateTolerance: a small one holds a low rate", "av.mkv", "bt.avi",
         [](auto&, auto& o) {
             // 50000 bit/s over 2 s are 12500 bytes. The limit of 25000 allows twice that for the
             // container and the encoder's drift, yet stays clearly below the size reached with
             // the default tolerance.
             o.VideoCodec = "mpeg4"; o.FrameSize = "160x120"; o.FrameRate = "25"; o.VideoBitrate = 50000;
             o.VideoBitRateTolerance = 1000; o.DisableAudio = true;
         },
         // With the default tolerance the same run writes some 45000 bytes.
         [](const QString& f, auto&) { EXPECT_LT(QFileInfo(f).size(), 25000); }},
        {"VideoSyncMethod 0 passes the pictures through", "av.mkv", "vsync0.mkv",
         [](auto&, auto& o) { o.VideoCodec = "mpeg4"; o.FrameRate = "25"; o.VideoSyncMethod = 0; o.DisableAudio = true; o.DisableSubtitle = true; },
         [](const QString& f, auto&) { EXPECT_EQ(VideoPacketFlags(f).size(), 20); }},
        {"VideoSyncMethod 1 repeats pictures up to the rate", "av.mkv", "vsync1.mkv",
         [](auto&, auto& o) { o.VideoCodec = "mpeg4"; o.FrameRate = "25"; o.VideoSyncMethod = 1; o.DisableAudio = true; o.DisableSubtitle = true; },
         [](const QString& f, auto&) { EXPECT_GT(VideoPacketFlags(f).size(), 40); }},
        {"VideoTag", "av.mkv", "vtag.avi",
         [](auto&, auto& o) { o.VideoCodec = "mpeg4"; o.VideoTag = "XVID"; o.DisableAudio = true; },
         [](const QString& f, auto&) { EXPECT_EQ(StreamOf(P(f), "video")["codec_tag_string"].toString(), "XVID"); }},
        {"VideoFilters is the output's chain", "av.mkv", "vf.mkv",
         [](auto&, auto& o) { o.VideoCodec = "mpeg4"; o.VideoFilters = "select=not(mod(n\\,2))"; o.DisableAudio = true; o.DisableSubtitle = true; },
         [](const QString& f, auto&) { EXPECT_EQ(VideoPacketFlags(f).size(), 10); }},
        {"VideoLanguage", "av.mkv", "vlang.mkv",
         [](auto&, auto& o) { o.VideoCodec = "mpeg4"; o.VideoLanguage = "ger"; o.DisableAudio = true; o.DisableSubtitle = true; },
         [](const QString& f, auto&) { EXPECT_EQ(TagOf(StreamOf(P(f), "video"), "language"), "ger"); }},
        {"VideoPreset names a preset file", "av.mkv", "vpre.mkv",
         [](auto&, auto& o) {
             // Same way as the sound preset: the file is closed at the end of the setter, before
             // the run reads it. The group size of 4 stands only in the file, so the key frames
             // prove that it was read.
             const QString preset = dir->filePath("gop.ffpreset");
             QFile f(preset);
             if (f.open(QIODevice::WriteOnly))
                 f.write("g=4\n");
             o.VideoCodec = "mpeg4"; o.VideoPreset = preset; o.DisableAudio = true; o.DisableSubtitle = true;
         },
         [](const QString& f, auto&) {
             const QStringList flags = VideoPacketFlags(f);
             ASSERT_EQ(flags.size(), 20);
             // 20 pictures in groups of 4 have key frames at 0, 4, 8, 12 and 16, five in all.
             EXPECT_EQ(flags.filter(QRegularExpression("^K")).size(), 5);
         }},
    });
}

// The source picture is 64x48, so the sizes expected in the target rows can only come from the
// target and its norm. The two VCD rows differ in NormDefault alone: 240 lines with NTSC, 288 when
// it is left at its default.
TEST_F(OptionRecordFieldsTest, OutputSubtitleAndTargetFields)
{
    RunCases({
        {"SubtitleCodec and SubtitleLanguage", "av.mkv", "subs.mkv",
         [](auto&, auto& o) { o.SubtitleCodec = "ass"; o.SubtitleLanguage = "spa"; o.DisableAudio = true; o.DisableVideo = true; },
         [](const QString& f, auto&) {
             const QJsonObject s = StreamOf(P(f), "subtitle");
             EXPECT_EQ(s["codec_name"].toString(), "ass");
             EXPECT_EQ(TagOf(s, "language"), "spa");
         }},
        {"SubtitlePreset names a preset file", "av.mkv", "spre.mkv",
         [](auto&, auto& o) {
             // The source's subtitles are SubRip, so "subrip" in the output means that the copy
             // line of this file was obeyed.
             const QString preset = dir->filePath("subs.ffpreset");
             QFile f(preset);
             if (f.open(QIODevice::WriteOnly))
                 f.write("scodec=copy\n");
             o.SubtitlePreset = preset; o.DisableAudio = true; o.DisableVideo = true;
         },
         [](const QString& f, auto&) { EXPECT_EQ(StreamOf(P(f), "subtitle")["codec_name"].toString(), "subrip"); }},   // ASS when encoded
        {"DisableSubtitle", "av.mkv", "nosubs.mkv",
         [](auto&, auto& o) { o.DisableSubtitle = true; o.VideoCodec = "mpeg4"; o.AudioCodec = "mp2"; },
         [](const QString& f, auto&) {
             const QJsonObject p = P(f);
             // The sound is counted too, so that an output that lost more than its subtitles
             // fails.
             EXPECT_EQ(StreamCount(p, "subtitle"), 0);
             EXPECT_EQ(StreamCount(p, "audio"), 1);
         }},
        {"TargetType DVD with NormType NTSC", "av.mkv", "dvd.mpg",
         [](auto&, auto& o) { o.TargetType = ttDVD; o.NormType = ntNTSC; o.DisableSubtitle = true; },
         [](const QString& f, auto&) {
             const QJsonObject v = StreamOf(P(f), "video");
             EXPECT_EQ(v["codec_name"].toString(), "mpeg2video");
             EXPECT_EQ(v["width"].toInt(), 720);
             EXPECT_EQ(v["height"].toInt(), 480);
         }},
        {"TargetType VCD: the norm cannot be guessed from 10 fps, NormDefault NTSC decides", "av.mkv", "vcd.mpg",
         [](auto&, auto& o) { o.TargetType = ttVCD; o.NormDefault = ntNTSC; o.DisableSubtitle = true; },
         [](const QString& f, auto&) {
             const QJsonObject v = StreamOf(P(f), "video");
             EXPECT_EQ(v["codec_name"].toString(), "mpeg1video");
             EXPECT_EQ(v["width"].toInt(), 352);
             EXPECT_EQ(v["height"].toInt(), 240);
         }},
        {"TargetType VCD with the default norm (PAL)", "av.mkv", "vcdpal.mpg",
         [](auto&, auto& o) { o.TargetType = ttVCD; o.DisableSubtitle = true; },
         [](const QString& f, auto&) { EXPECT_EQ(StreamOf(P(f), "video")["height"].toInt(), 288); }},
    });
}

// The record's times are in microseconds. Of the 2 s of sound, a start of 500000 leaves 2 - 0.5 =
// 1.5 s, and a length of 700000 leaves 0.7 s.
TEST_F(OptionRecordFieldsTest, OutputTimeFields)
{
    RunCases({
        {"TimeStart skips the beginning", "av.mkv", "ss.wav",
         [](auto&, auto& o) { o.TimeStart = 500000; o.DisableVideo = true; o.AudioCodec = "pcm_s16le"; },
         [](const QString& f, auto&) { EXPECT_NEAR(tc::DecodedSeconds(f), 1.5, 0.05); }},
        {"TimeLength cuts", "av.mkv", "t.wav",
         [](auto&, auto& o) { o.TimeLength = 700000; o.DisableVideo = true; o.AudioCodec = "pcm_s16le"; },
         [](const QString& f, auto&) { EXPECT_NEAR(tc::DecodedSeconds(f), 0.7, 0.05); }},
    });
}

// The two programs of two.ts hold sounds of different length, so the duration tells which was
// read: 1 s for program 2, 2 s when no program is asked for. The seek by 1000000 microseconds
// leaves 1 of the 2 s in sine.wav.
TEST_F(OptionRecordFieldsTest, InputRecordFields)
{
    RunCases({
        {"ProgramID reads one program of a transport stream", "two.ts", "program2.wav",
         [](auto& i, auto& o) { i.ProgramID = 2; o.AudioCodec = "pcm_s16le"; },
         [](const QString& f, auto&) { EXPECT_NEAR(tc::DecodedSeconds(f), 1.0, 0.1); }},
        {"without ProgramID the first sound is taken", "two.ts", "program1.wav",
         [](auto&, auto& o) { o.AudioCodec = "pcm_s16le"; },
         [](const QString& f, auto&) { EXPECT_NEAR(tc::DecodedSeconds(f), 2.0, 0.1); }},
        {"TimeStart seeks the input", "sine.wav", "inss.wav",
         [](auto& i, auto& o) { i.TimeStart = 1000000; o.AudioCodec = "pcm_s16le"; },
         [](const QString& f, auto&) { EXPECT_NEAR(tc::DecodedSeconds(f), 1.0, 0.1); }},
        {"ExtOptions with a codec name chooses the input's decoder", "sine.wav", "dec.wav",
         // Little-endian samples read as big-endian ones are loud noise.
         [](auto& i, auto& o) { i.ExtOptions = "acodec=pcm_s16be"; o.AudioCodec = "pcm_s16le"; },
         [](const QString& f, auto&) { EXPECT_GT(tc::RmsDb(f), tc::RmsDb(dir->filePath("sine.wav")) + 10); }},
    });
}

// The input record's names are used as given: a forced demuxer or a decoder that does not fit is
// the call's failure, with the reason.
TEST_F(OptionRecordFieldsTest, InputRecordNamesThatDoNotFitAreRefused)
{
    struct Case {
        const char* Name;
        Setter Set;
        // Compared with the end of LastErrMsg only, so text put before the reason does not matter.
        const char* Error;
    };
    // Each setter touches the input record alone; the output record stays at its defaults, so the
    // reason expected is one about the input.
    const Case cases[] = {
        {"ForceFormat of another container", [](auto& i, auto&) { i.ForceFormat = "wav"; }, "Invalid data found when processing input"},
        {"ForceFormat no demuxer has", [](auto& i, auto&) { i.ForceFormat = "nosuchformat"; }, "Unknown input format: \"nosuchformat\""},
        {"an encoder's name as the decoder", [](auto& i, auto&) { i.ExtOptions = "acodec=libmp3lame"; }, "Unknown decoder 'libmp3lame'"},
        {"a video decoder for the sound", [](auto& i, auto&) { i.ExtOptions = "acodec=mpeg4"; }, "Invalid decoder type 'mpeg4'"},
        {"a program the input does not have", [](auto& i, auto&) { i.ProgramID = 9; }, "Specified program id not found"},
    };
    for (const Case& c : cases) {
        TInputOptions io;
        TOutputOptions oo;
        c.Set(io, oo);
        // Only the program row needs the transport stream, which has programs 1 and 2 but no 9.
        // Name is turned into a std::string comparison because == on two char pointers would
        // compare addresses; whoever renames that row must change the text here as well.
        const Outcome r = Convert(dir->filePath(c.Name == std::string("a program the input does not have") ? "two.ts" : "av.mkv"),
                                  io, dir->filePath("refused.wav"), oo);
        // An input that was accepted leaves Error empty, and an empty string does not end with any
        // of the reasons, so acceptance fails the test too.
        EXPECT_TRUE(r.Error.endsWith(c.Error)) << c.Name << ": " << r.Error.toStdString();
    }
}

// Names of the output record that no muxer or encoder answers to are the call's failure, with the
// engine's reason; an output without any stream fails the run.
TEST_F(OptionRecordFieldsTest, OutputRecordNamesThatDoNotFitAreRefused)
{
    // Has a Source of its own, unlike the input table, because the last row needs a file without
    // sound.
    struct Case {
        const char* Name;
        const char* Source;
        Setter Set;
        const char* Error;   // LastErrMsg of SetOutputFile, or else the run's message
    };
    const Case cases[] = {
        {"a muxer nobody has", "av.mkv", [](auto&, auto& o) { o.ForceFormat = "nosuchformat"; },
         "Requested output format 'nosuchformat' is not a suitable output format"},
        {"an encoder nobody has", "av.mkv", [](auto&, auto& o) { o.AudioCodec = "nosuchcodec"; },
         "new_audio_stream fail: Unknown encoder 'nosuchcodec'"},
        {"a video encoder for the sound", "av.mkv", [](auto&, auto& o) { o.AudioCodec = "mpeg4"; },
         "new_audio_stream fail: Invalid encoder type 'mpeg4'"},
        {"an experimental encoder", "av.mkv", [](auto&, auto& o) { o.AudioCodec = "vorbis"; },
         "new_audio_stream fail: encoder 'vorbis' is experimental and might produce bad results.\r\n"
         "Add '-strict experimental' if you want to use it.\r\nOr use the non experimental encoder 'libvorbis'."},
        {"sound only from an input without sound", "video.mkv", [](auto&, auto& o) { o.DisableVideo = true; },
         "Output file #0 does not contain any stream"},
    };
    for (const Case& c : cases) {
        TInputOptions io;
        TOutputOptions oo;
        c.Set(io, oo);
        const Outcome r = Convert(dir->filePath(c.Source), io, dir->filePath("refused.mka"), oo);
        // A non-empty Error means the call was refused; otherwise the run was started and its
        // message is taken. The whole text must match here, so a changed wording or line break in
        // a message fails the row.
        EXPECT_EQ((r.Error.isEmpty() ? r.Fatal : r.Error).toStdString(), c.Error) << c.Name;
        // Holds for both kinds of failure: a refused task is not started at all, and a run without
        // streams must not report success.
        EXPECT_FALSE(r.Finished) << c.Name;
    }
    // A folder that does not exist.
    const QString missing = dir->filePath("no/such/folder/out.mp3");
    const Outcome r = Convert(dir->filePath("sine.wav"), {}, missing, {});
    // The message starts with the path exactly as it was passed in, so the expected text is built
    // from the same string.
    EXPECT_EQ(r.Error.toStdString(), (missing + ": No such file or directory").toStdString());
}

TEST_F(OptionRecordFieldsTest, StreamsTheOutputGetsAndTheSampleRateItTakes)
{
    // A format without a video codec of its own writes no video, though the input has some.
    const QString wav = dir->filePath("novideo.wav");
    // Finishing is asserted, since the counts below are only meaningful for a complete file.
    ASSERT_TRUE(Convert(dir->filePath("av.mkv"), {}, wav, {}).Finished);
    EXPECT_EQ(StreamCount(P(wav), "video"), 0);
    EXPECT_EQ(StreamCount(P(wav), "audio"), 1);

    // A rate the encoder does not list is replaced by the nearest one it does, and said so; an
    // exact one is taken without a word.
    struct Case { int Rate; const char* Expected; bool Warned; };
    // 44000 is 100 away from 44100 but 4000 from 48000. 23000 lies almost in the middle, 950 from
    // 22050 and 1000 from 24000, so it shows that the nearest rate is taken and not simply the
    // next higher one.
    for (const Case& c : {Case{44000, "44100", true}, Case{44100, "44100", false}, Case{23000, "22050", true}}) {
        TOutputOptions o;
        o.AudioCodec = "libmp3lame";
        o.AudioSampleRate = c.Rate;
        const QString out = dir->filePath(QString("rate%1.mp3").arg(c.Rate));
        // The source is at 44100 itself; only the requested rate varies between the rounds.
        const Outcome r = Convert(dir->filePath("sine.wav"), {}, out, o);
        EXPECT_TRUE(r.Finished) << c.Rate;
        EXPECT_EQ(StreamOf(P(out), "audio")["sample_rate"].toString().toStdString(), c.Expected) << c.Rate;
        const QString warning = QString("Requested sampling rate unsupported using closest supported (%1)").arg(c.Expected);
        // On a string list contains looks for an entry equal to the whole text, not for a part of
        // one. Comparing with Warned also demands that the line is absent for the exact rate.
        EXPECT_EQ(r.Log.contains(warning), c.Warned) << c.Rate;
    }
}

// Join mode is one output for every input of the task: a second output is refused; with a single
// input there is no join mode, and a second output is made.
TEST_F(OptionRecordFieldsTest, OnlyOneOutputJoinsTheInputs)
{
    // SecondOutput is the expected answer to the second SetOutputFile call. Nothing is started in
    // this test; the rule is enforced while outputs are being added.
    struct Case { int Inputs; bool SecondOutput; };
    for (const Case& c : {Case{2, false}, Case{1, true}}) {
        TFFEncoder enc;
        ASSERT_EQ(enc.AddTask(dir->filePath("sine.wav")), 0);
        if (c.Inputs == 2) {
            ASSERT_TRUE(enc.AddInputFile(0, dir->filePath("sine.wav"), QString()));
        }
        TOutputOptions join;
        // Set in both rounds, so the number of inputs is the only difference and the flag alone is
        // shown not to block a second output.
        join.Join = true;
        ASSERT_TRUE(enc.SetOutputFile(0, dir->filePath("joined.wav"), &join)) << enc.LastErrMsg().toStdString();
        EXPECT_EQ(enc.SetOutputFile(0, dir->filePath("second.wav"), QString()), c.SecondOutput) << c.Inputs;
        // Checked in the accepting round as well: the message must be empty after a call that
        // succeeded.
        EXPECT_EQ(enc.LastErrMsg().toStdString(), c.SecondOutput ? "" : "Cannot join more than one output file.") << c.Inputs;
    }
}

// The encoder hands its HaltOnInvalidOption and Verbose to every task it makes: an unknown line
// fails the call only while halting, and the engine describes an input it opens only while its
// verbosity is 0 or more.
TEST_F(OptionRecordFieldsTest, TheEncodersHaltAndVerbosityReachItsTasks)
{
    // Both settings change together, which works because they are judged apart: Halt by the
    // results of the calls, Verbose by the log lines.
    struct Case { bool Halt; int Verbose; };
    for (const Case c : {Case{true, 1}, Case{false, -1}}) {
        TFFEncoder enc;
        // Both settings come before AddTask because a task gets them when it is made.
        enc.SetHaltOnInvalidOption(c.Halt);
        enc.SetVerbose(c.Verbose);
        TFFLogger* logger = FFLogger();
        logger->SetTriggerEventInMainThread(false);
        QStringList lines;
        logger->OnLog = [&](TObject*, Cardinal, TLogLevel, const QString& m) { lines << m; };
        // With halting on, the unknown line costs the whole task and the call gives -1; otherwise
        // the line is passed over and the task gets index 0.
        const int task = enc.AddTask(dir->filePath("sine.wav"), "nosuchoption=1");
        EXPECT_EQ(task, c.Halt ? -1 : 0) << c.Halt;
        if (c.Halt) {
            EXPECT_EQ(enc.LastErrMsg().toStdString(), "Unrecognized option \"nosuchoption\"");
            // Index 0 again: the refused attempt left no task behind. This second task is needed
            // to try the same line on an output, and it opens the input, which produces the log
            // line expected for verbosity 1.
            ASSERT_EQ(enc.AddTask(dir->filePath("sine.wav")), 0);
            EXPECT_FALSE(enc.SetOutputFile(0, dir->filePath("halt.wav"), "nosuchoption=1"));
            EXPECT_EQ(enc.LastErrMsg().toStdString(), "Unrecognized option \"nosuchoption\"");
        } else {
            EXPECT_TRUE(enc.SetOutputFile(0, dir->filePath("nohalt.wav"), "nosuchoption=1")) << enc.LastErrMsg().toStdString();
        }
        // The handler refers to the list of this round, which ends with the loop body, so it is
        // detached before that.
        logger->OnLog = nullptr;
        // Tested as an equivalence: the describing line must appear at verbosity 1 and must be
        // missing at -1. On failure all collected lines are printed.
        EXPECT_EQ(!lines.filter(QRegularExpression("^Input #0, wav, from ")).isEmpty(), c.Verbose >= 0) << lines.join("\n").toStdString();
    }
}

} // namespace
