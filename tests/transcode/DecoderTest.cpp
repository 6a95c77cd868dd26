// The decoder's decoding: pictures one at a time with key-frame navigation, copies into bitmaps,
// audio read as 16-bit PCM at a wanted rate and channel count, seeking and the information text.
#include "TranscodeFixtures.h"
#include "Components/transcode/core/FFDecode.h"
#include "Components/transcode/core/FFEncode.h"
#include "Components/transcode/core/FFLog.h"
#include "Components/transcode/core/FFmpegApi.h"
#include "Components/transcode/core/FormatConverter.h"
#include "platform/gui/core/Graphics.h"
#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <cmath>
#include <vector>

namespace {

constexpr Int64 Second = 1000000;
constexpr Int64 FrameUs = 40000;   // 25 fps

class DecoderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(tc::LoadLibraries());
        dir = new QTemporaryDir;
        video = dir->filePath("clip.avi");
        // 10 s at 25 fps with a key frame every second.
        ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=10", "-c:v", "mpeg4", "-g",
                                   "25", "-bf", "0", "-q:v", "3", video}));
        both = dir->filePath("both.avi");
        ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=10", "-f", "lavfi", "-i",
                                   "sine=frequency=440:sample_rate=48000:duration=10", "-c:v", "mpeg4", "-c:a", "mp3",
                                   "-ac", "1", both}));
        audio = dir->filePath("song.flv");
        ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000:duration=7", "-ac", "1",
                                   "-c:a", "aac", audio}));
    }
    static void TearDownTestSuite() { delete dir; }
    static QTemporaryDir* dir;
    static QString video, audio, both;
};
QTemporaryDir* DecoderTest::dir = nullptr;
QString DecoderTest::video, DecoderTest::audio, DecoderTest::both;

TEST_F(DecoderTest, KeyFrameNavigation)
{
    TFFDecoder d;
    ASSERT_TRUE(d.LoadFile(video));
    ASSERT_TRUE(d.Decode());
    EXPECT_EQ(d.FrameInfo().PTS, 0);
    EXPECT_TRUE(d.FrameInfo().IsKeyFrame);
    EXPECT_EQ(d.FrameInfo().Width, 160);
    EXPECT_EQ(d.FrameInfo().Height, 120);
    ASSERT_TRUE(d.Decode());
    EXPECT_EQ(d.FrameInfo().PTS, FrameUs);
    EXPECT_FALSE(d.FrameInfo().IsKeyFrame);

    struct Step { const char* Name; std::function<bool()> Call; Int64 PTS; bool Key; };
    const Step steps[] = {
        {"next key frame", [&] { return d.DecodeNextKeyFrame(); }, 1 * Second, true},
        {"next key frame again", [&] { return d.DecodeNextKeyFrame(); }, 2 * Second, true},
        {"previous key frame", [&] { return d.DecodePreviousKeyFrame(); }, 1 * Second, true},
        // A seek backward lands on the key frame before the target, forward on the one after.
        {"seek 3.3 s backward", [&] { return d.Seek(3300000, sfBackward) && d.Decode(); }, 3 * Second, true},
        {"seek 3.3 s forward", [&] { return d.Seek(3300000) && d.Decode(); }, 4 * Second, true},
        {"decode on", [&] { return d.Decode() && d.Decode(); }, 4 * Second + 2 * FrameUs, false},
        {"previous frame", [&] { return d.DecodePreviousFrame(); }, 4 * Second + FrameUs, false},
        {"seek to the start", [&] { return d.Seek(0) && d.Decode(); }, 0, true},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(s.Call()) << s.Name << ": " << d.LastErrMsg().toStdString();
        EXPECT_EQ(d.FrameInfo().PTS, s.PTS) << s.Name;
        EXPECT_EQ(d.FrameInfo().IsKeyFrame, s.Key) << s.Name;
    }

    // To the end: 250 pictures in all, then the end of the stream.
    ASSERT_TRUE(d.Seek(0));
    int frames = 0;
    while (d.Decode())
        ++frames;
    EXPECT_EQ(frames, 250);
    EXPECT_TRUE(d.IsEOF());
    EXPECT_FALSE(d.Decode());
}

// Seek flags: sfByte takes the target as a byte position of the file (a transport stream here),
// sfAny lands on the picture at the target itself, key picture or not (without it a seek forward
// lands on the next key picture, 4 s).
TEST_F(DecoderTest, SeekByBytesOrToAnyPicture)
{
    const QString ts = dir->filePath("seek.ts");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=10", "-c:v", "mpeg2video", "-g", "25",
                               "-bf", "0", ts}));
    TFFDecoder d;
    ASSERT_TRUE(d.LoadFile(ts));
    const Int64 half = d.FileSize() / 2;
    ASSERT_GT(half, 0);
    ASSERT_TRUE(d.Seek(half, sfByte)) << d.LastErrMsg().toStdString();
    ASSERT_TRUE(d.Decode());
    EXPECT_GE(d.FrameInfo().Position, half);
    EXPECT_GT(d.FrameInfo().PTS, 3 * Second);
    EXPECT_LT(d.FrameInfo().PTS, 7 * Second);

    TFFDecoder v;
    ASSERT_TRUE(v.LoadFile(video));
    ASSERT_TRUE(v.Seek(3300000, sfAny)) << v.LastErrMsg().toStdString();
    ASSERT_TRUE(v.Decode());
    EXPECT_GE(v.FrameInfo().PTS, 3 * Second + 7 * FrameUs);
    EXPECT_LE(v.FrameInfo().PTS, 3 * Second + 9 * FrameUs);
    EXPECT_FALSE(v.FrameInfo().IsKeyFrame);
}

// sfFrame takes the target as an event number where the demuxer counts events: a subtitle file
// of five cues, sought to 2000, lands on the first cue by time (2 ms is before all of them) and on
// the third cue (number 2) by event number.
TEST_F(DecoderTest, SeekByEventNumberInASubtitleFile)
{
    const QString srt = dir->filePath("five.srt");
    QFile f(srt);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (int i = 0; i < 5; ++i)
        f.write(QStringLiteral("%1\n00:00:%2,000 --> 00:00:%3,500\ncue %1\n\n").arg(i + 1).arg(1 + 2 * i, 2, 10, QLatin1Char('0'))
                    .arg(1 + 2 * i, 2, 10, QLatin1Char('0')).toUtf8());
    f.close();
    struct Case { TSeekFlags Flags; Int64 Pts; const char* Text; };
    for (const Case& c : {Case{0, 1000, "cue 1"}, Case{sfFrame, 5000, "cue 3"}}) {
        SCOPED_TRACE(c.Flags);
        TFFDecoder d;
        ASSERT_TRUE(d.LoadFile(srt)) << d.LastErrMsg().toStdString();
        ASSERT_EQ(d.SubtitleStreamCount(), 1);
        ASSERT_TRUE(d.Seek(2000, c.Flags)) << d.LastErrMsg().toStdString();
        AVPacket* pkt = ff::av_packet_alloc();
        ASSERT_GE(ff::av_read_frame(d.FileHandle(), pkt), 0);
        EXPECT_EQ(pkt->pts, c.Pts);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(pkt->data), pkt->size).trimmed(), QByteArray(c.Text));
        ff::av_packet_free(&pkt);
    }
}

TEST_F(DecoderTest, CopyToBitmapMatchesTheCliPicture)
{
    TFFDecoder d;
    ASSERT_TRUE(d.LoadFile(video));
    TBitmap bmp;
    EXPECT_FALSE(d.CopyToBitmap(&bmp));
    EXPECT_EQ(d.LastErrMsg(), "picture not ready, please decode first");
    ASSERT_TRUE(d.Seek(2 * Second, sfBackward));
    ASSERT_TRUE(d.Decode());
    ASSERT_TRUE(d.CopyToBitmap(&bmp));
    ASSERT_EQ(bmp.Width(), 160);
    ASSERT_EQ(bmp.Height(), 120);

    QByteArray ref;
    ASSERT_EQ(tc::Run("ffmpeg", {"-nostdin", "-loglevel", "error", "-ss", "2", "-i", video, "-frames:v", "1", "-f", "rawvideo",
                                 "-pix_fmt", "bgr24", "-"}, &ref), 0);
    ASSERT_EQ(ref.size(), 160 * 120 * 3);
    double se = 0;
    for (int y = 0; y < 120; ++y) {
        const unsigned char* row = bmp.ScanLine(y);
        for (int x = 0; x < 160 * 3; ++x) {
            double e = double(row[x]) - double(uchar(ref[y * 160 * 3 + x]));
            se += e * e;
        }
    }
    double mse = se / (160.0 * 120 * 3);
    double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    EXPECT_GT(psnr, 30) << "PSNR " << psnr;

    const TDIBInfo* dib = d.GetBitmapPtr();
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib->Width, 160);
    EXPECT_EQ(dib->Height, 120);
    EXPECT_EQ(dib->BitsPixel, 24);
    EXPECT_EQ(dib->WidthBytes, 480);
    EXPECT_EQ(std::memcmp(dib->Bits, bmp.ScanLine(0), 480), 0);

    // Other depths of the converter.
    d.SetBitmapBitsPixel(32);
    ASSERT_TRUE(d.CopyToBitmap(&bmp));
    EXPECT_EQ(d.GetBitmapPtr()->WidthBytes, 640);
    EXPECT_THROW(d.SetBitmapBitsPixel(12), Exception);
}

// Two fields far apart (even lines dark, odd lines light): deinterlaced, every line sits between
// them; a picture the deinterlacer cannot take is shown as it is, once with the message.
TEST_F(DecoderTest, DeinterlaceBlendsTheFieldsAndRefusesWhatItCannotTake)
{
    const QString comb = dir->filePath("comb.mkv");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "color=c=black:size=64x48:rate=25:duration=1", "-vf",
                               "format=yuv420p,geq=lum='if(mod(Y\\,2)\\,235\\,16)':cb=128:cr=128", "-c:v", "ffv1", comb}));
    // The largest difference between neighbouring lines of the luma plane, and the mean level.
    auto measure = [](const AVFrame* f, int& AMaxStep, double& AMean) {
        AMaxStep = 0;
        double sum = 0;
        for (int y = 0; y < f->height; ++y)
            for (int x = 0; x < f->width; ++x) {
                const int v = f->data[0][ptrdiff_t(y) * f->linesize[0] + x];
                sum += v;
                if (y > 0)
                    AMaxStep = std::max(AMaxStep, std::abs(v - f->data[0][ptrdiff_t(y - 1) * f->linesize[0] + x]));
            }
        AMean = sum / (double(f->width) * f->height);
    };
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        TFFDecoder d;
        d.SetDeinterlace(on);
        ASSERT_TRUE(d.LoadFile(comb));
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(d.Decode());
            ASSERT_TRUE(d.FrameInfo().Picture);
            int step = 0;
            double mean = 0;
            measure(d.FrameInfo().Picture, step, mean);
            EXPECT_NEAR(mean, (16 + 235) / 2.0, 2.0);
            if (on)
                EXPECT_LE(step, 60);    // the edge lines keep a little of their field
            else
                EXPECT_EQ(step, 235 - 16);
        }
        EXPECT_EQ(d.Deinterlace(), on);
    }

    const QString rgb = dir->filePath("rgb.mkv");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-c:v", "png", rgb}));
    TFFDecoder d;
    d.SetDeinterlace(true);
    QStringList errors;
    FFLogger()->SetTriggerEventInMainThread(false);
    FFLogger()->OnLog = [&errors](TObject*, Cardinal, TLogLevel ALevel, const QString& m) {
        if (ALevel == llError)
            errors << m;
    };
    ASSERT_TRUE(d.LoadFile(rgb));
    EXPECT_TRUE(d.Decode());
    EXPECT_TRUE(d.Decode());
    FFLogger()->OnLog = nullptr;
    EXPECT_EQ(errors, QStringList{"deinterlacing failed."});
    EXPECT_EQ(d.LastErrMsg(), "deinterlacing failed.");
    EXPECT_FALSE(d.Deinterlace());
    EXPECT_EQ(d.FrameInfo().PixFmt, int(AV_PIX_FMT_RGB24));
}

TEST_F(DecoderTest, ReadAudioMatchesTheCliByteCount)
{
    struct Case { const char* Name; QString* File; int Rate; };
    const Case cases[] = {{"aac 48k mono in flv", &audio, 48000}, {"mp3 48k mono in avi", &both, 48000}};
    for (const Case& c : cases) {
        QByteArray cli;
        ASSERT_EQ(tc::Run("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", *c.File, "-vn", "-f", "s16le", "-ac", "2", "-ar",
                                     "44100", "-"}, &cli), 0);
        TFFDecoder d;
        ASSERT_TRUE(d.LoadFile(*c.File)) << c.Name;
        std::vector<uint8_t> buf(4096);
        Int64 total = 0;
        // A nil buffer answers what a read would copy and leaves it unread.
        int peek = d.ReadAudio(nullptr, 4096);
        ASSERT_GT(peek, 0);
        int first = d.ReadAudio(buf.data(), 4096);
        EXPECT_EQ(first, peek);
        total += first;
        for (;;) {
            int n = d.ReadAudio(buf.data(), int(buf.size()));
            if (n < 0)
                break;
            total += n;
        }
        EXPECT_EQ(d.WaveInfo().Channels, 2);
        EXPECT_EQ(d.WaveInfo().SampleRate, 44100);
        const Int64 frameBytes = Int64(std::ceil(1152.0 * 44100 / c.Rate)) * 4;
        EXPECT_NEAR(double(total), double(cli.size()), double(frameBytes)) << c.Name;
        EXPECT_EQ(total % 4, 0);
    }
}

// The wanted channel count and rate decide what ReadAudio hands out: 1 s of 48 kHz mono sound
// read as 22050 Hz mono is 44100 bytes, as 44100 Hz stereo 176400 bytes.
TEST_F(DecoderTest, TheWantedChannelsAndRateDecideTheAudioReadOut)
{
    struct Case { int Channels; int Rate; };
    for (const Case c : {Case{1, 22050}, Case{2, 44100}, Case{2, 8000}}) {
        TFFDecoder d;
        d.SetDesireAudioChannels(c.Channels);
        d.SetDesireAudioSampleRate(c.Rate);
        ASSERT_TRUE(d.LoadFile(audio));
        std::vector<uint8_t> buf(4096);
        Int64 total = 0;
        for (int n; (n = d.ReadAudio(buf.data(), int(buf.size()))) >= 0;)
            total += n;
        EXPECT_EQ(d.WaveInfo().Channels, c.Channels);
        EXPECT_EQ(d.WaveInfo().SampleRate, c.Rate);
        const double bytesPerSecond = 2.0 * c.Channels * c.Rate;
        EXPECT_NEAR(double(total) / bytesPerSecond, 7.0, 0.05) << c.Channels << " " << c.Rate;
    }
}

// Stream information by index and by kind: each kind's own fields; an index of another kind or
// past the streams is refused with its message.
TEST_F(DecoderTest, StreamInformationByIndexAndKind)
{
    TFFDecoder d;
    ASSERT_TRUE(d.LoadFile(both));
    ASSERT_EQ(d.StreamCount(), 2);
    const int v = d.FirstVideoStreamIndex(), a = d.FirstAudioStreamIndex();
    EXPECT_TRUE(d.IsVideoStream(v));
    EXPECT_FALSE(d.IsAudioStream(v));
    EXPECT_TRUE(d.IsAudioStream(a));
    EXPECT_FALSE(d.IsSubtitleStream(a));
    EXPECT_EQ(d.SubtitleStreamCount(), 0);
    TVideoStreamInfo vi;
    ASSERT_TRUE(d.GetVideoStreamInfo(v, vi));
    EXPECT_EQ(vi.Width, 160);
    EXPECT_EQ(vi.Height, 120);
    EXPECT_EQ(vi.FrameRateNum * 1.0 / vi.FrameRateDen, 25.0);
    EXPECT_NEAR(vi.DurationScaled, 10 * Second, Second / 10);
    TAudioStreamInfo ai;
    ASSERT_TRUE(d.GetAudioStreamInfo(-1, ai));
    EXPECT_EQ(ai.Channels, 1);
    EXPECT_EQ(ai.SampleRate, 48000);
    EXPECT_EQ(d.FirstAudioStreamInfo().SampleRate, 48000);
    EXPECT_EQ(d.FirstVideoStreamInfo().Width, 160);
    struct Refusal { std::function<bool()> Call; const char* Message; };
    const Refusal refusals[] = {
        {[&] { TAudioStreamInfo i; return d.GetAudioStreamInfo(v, i); }, "stream #%1 is not audio stream."},
        {[&] { TVideoStreamInfo i; return d.GetVideoStreamInfo(a, i); }, "stream #%1 is not video stream."},
        {[&] { TSubtitleStreamInfo i; return d.GetSubtitleStreamInfo(-1, i); }, "no subtitle stream."},
        {[&] { TAudioStreamInfo i; return d.GetAudioStreamInfo(7, i); }, "stream index #7 is invalid."},
    };
    for (const Refusal& r : refusals) {
        EXPECT_FALSE(r.Call());
        const QString expected = QString(r.Message).contains("%1") ? QString(r.Message).arg(QString(r.Message).contains("audio") ? v : a)
                                                                   : QString(r.Message);
        EXPECT_EQ(d.LastErrMsg().toStdString(), expected.toStdString());
    }
}

TEST_F(DecoderTest, RefusalsAndMessages)
{
    TFFDecoder d;
    ASSERT_TRUE(d.LoadFile(audio));
    EXPECT_EQ(d.VideoStreamCount(), 0);
    EXPECT_EQ(d.SeekIndex(), d.FirstAudioStreamIndex());
    EXPECT_FALSE(d.Decode());
    EXPECT_EQ(d.LastErrMsg(), "no video stream.");
    EXPECT_FALSE(d.Decode(5));
    EXPECT_EQ(d.LastErrMsg(), "stream index #5 is invalid.");
    EXPECT_FALSE(d.DecodeAudio(-2));

    // A decoder attached to an engine's input only reads: decoding or seeking raises.
    TFFEncoder enc;
    ASSERT_EQ(enc.AddTask(video), 0);
    TFFDecoder* attached = enc.Task(0)->FDecoders[0];
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(attached->VideoStreamCount(), 1);
    for (auto call : {std::function<void()>([&] { attached->Seek(0); }), std::function<void()>([&] { attached->Decode(); })}) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "file cannot be seeked, handle is readonly.");
        }
    }
}

TEST_F(DecoderTest, FileInfoText)
{
    TFFDecoder d;
    ASSERT_TRUE(d.LoadFile(both));
    QStringList lines = d.FileInfoText().split("\r\n");
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[0], "File Name: " + both);
    EXPECT_EQ(lines[1], "Format Name: avi");
    EXPECT_EQ(lines[2], "Format Long Name: AVI (Audio Video Interleaved)");
    EXPECT_TRUE(lines.filter("Duration: 00:00:10.0").size() >= 1) << d.FileInfoText().toStdString();
    QString v = lines.filter("Stream #0").value(0);
    EXPECT_TRUE(v.startsWith("Stream #0, 1/25: Video: mpeg4")) << v.toStdString();
    EXPECT_TRUE(v.contains(", 25 fps, 25 tbr, 25 tbn, 25 tbc")) << v.toStdString();
    // "tbc" is the codec's time base as the probe found it: H.264 counts two ticks a picture.
    struct TbcCase { const char* Name; QStringList Make; const char* Rates; };
    const TbcCase tbcCases[] = {
        {"H.264 in Matroska", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, ", 25 fps, 25 tbr, 1k tbn, 50 tbc"},
        {"MPEG-4 in MP4", {"-c:v", "mpeg4"}, ", 25 fps, 25 tbr, 12800 tbn, 25 tbc"},
    };
    for (const TbcCase& c : tbcCases) {
        const QString file = dir->filePath(QStringLiteral("tbc_%1.%2").arg(&c - tbcCases).arg(c.Make[1] == "libx264" ? "mkv" : "mp4"));
        ASSERT_TRUE(tc::MakeMedia(QStringList{"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1"} + c.Make + QStringList{file}));
        TFFDecoder e;
        ASSERT_TRUE(e.LoadFile(file)) << c.Name;
        const QString line = e.FileInfoText().split("\r\n").filter("Stream #0").value(0);
        EXPECT_TRUE(line.contains(c.Rates)) << c.Name << ": " << line.toStdString();
    }
    EXPECT_TRUE(lines.filter("Stream #1").value(0).contains("Audio: mp3")) << d.FileInfoText().toStdString();
    EXPECT_TRUE(lines.contains("Metadata:"));

    struct Key { const char* In; const char* Out; };
    const Key keys[] = {{"TIT2", "title"}, {"Author", "artist"}, {"WM/TrackNumber", "track"}, {"ISFT", "encoder"},
                        {"tit2", "tit2"}, {"TRK", "track"}, {"unknown_key", "unknown_key"}};
    for (const Key& k : keys)
        EXPECT_EQ(TranslateMetadataKey(k.In), k.Out) << k.In;
}

TEST_F(DecoderTest, TheTimeStampIsTheContainersCreationTime)
{
    struct Case { const char* Name; const char* File; QStringList Metadata; Int64 Stamp; };
    const Case cases[] = {
        {"mp4 with a creation time", "made.mp4", {"-metadata", "creation_time=2021-06-15T12:34:56Z"}, 1623760496},
        {"mkv with a creation time", "made.mkv", {"-metadata", "creation_time=1999-12-31T23:59:59.500000Z"}, 946684799},
        {"mkv without one", "plain.mkv", {}, -1},
    };
    for (const Case& c : cases) {
        const QString file = dir->filePath(c.File);
        ASSERT_TRUE(tc::MakeMedia(QStringList{"-f", "lavfi", "-i", "sine=duration=0.2"} + c.Metadata + QStringList{file}));
        TFFDecoder d;
        ASSERT_TRUE(d.LoadFile(file)) << c.Name;
        EXPECT_EQ(d.FileStreamInfo().TimeStamp, c.Stamp) << c.Name;
        // Shown in local time.
        const QStringList stamp = d.FileInfoText().split("\r\n").filter("Time Stamp:");
        if (c.Stamp < 0) {
            EXPECT_TRUE(stamp.isEmpty()) << c.Name;
            continue;
        }
        EXPECT_EQ(stamp, QStringList{"Time Stamp: " + QDateTime::fromSecsSinceEpoch(c.Stamp).toString("yyyy-MM-dd hh:mm:ss")})
            << c.Name;
    }
}

TEST_F(DecoderTest, AudioIsConvertedOnlyWhereItDiffersFromTheWantedOne)
{
    // The wanted audio is 16-bit stereo at 44100 Hz.
    struct Case { const char* Name; QStringList Make; const char* Line; };
    const Case cases[] = {
        {"the wanted audio", {"-ac", "2", "-ar", "44100", "-c:a", "pcm_s16le"}, nullptr},
        {"floats", {"-ac", "2", "-ar", "44100", "-c:a", "pcm_f32le"}, "need convert flt sample format to s16 sample format"},
        {"mono at 22050 Hz", {"-ac", "1", "-ar", "22050", "-c:a", "pcm_s16le"},
         "need resample 1 channels @ 22050 Hz to 2 channels @ 44100 Hz"},
    };
    for (const Case& c : cases) {
        const QString file = dir->filePath(QString("conv_%1.wav").arg(&c - cases));
        ASSERT_TRUE(tc::MakeMedia(QStringList{"-f", "lavfi", "-i", "sine=frequency=500:duration=0.5"} + c.Make + QStringList{file}));
        QStringList lines;
        FFLogger()->SetTriggerEventInMainThread(false);
        FFLogger()->OnLog = [&](TObject*, Cardinal, TLogLevel, const QString& m) { lines << m; };
        TFFDecoder d;
        ASSERT_TRUE(d.LoadFile(file)) << c.Name;
        QByteArray pcm;
        std::vector<uint8_t> buf(4096);
        for (int n; (n = d.ReadAudio(buf.data(), int(buf.size()))) > 0;)
            pcm.append(reinterpret_cast<const char*>(buf.data()), n);
        FFLogger()->OnLog = nullptr;
        const QStringList conversions = lines.filter("need ");
        if (c.Line)
            EXPECT_EQ(conversions, QStringList{c.Line}) << c.Name;
        else
            EXPECT_TRUE(conversions.isEmpty()) << c.Name << ": " << conversions.join(" | ").toStdString();
        if (!c.Line) {
            // The samples come as they are in the file.
            QByteArray cli;
            ASSERT_EQ(tc::Run("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", file, "-f", "s16le", "-c:a", "copy", "-"}, &cli), 0);
            EXPECT_TRUE(pcm == cli) << pcm.size() << " bytes against " << cli.size();
        }
    }
}

// The counts, first indices and names of a file with every kind of stream, in an order where no
// kind comes first by chance; a stream's information by index; the picture and sound records of
// a decode; and CloseFile taking all of it back to "no file".
TEST_F(DecoderTest, CountsNamesAndRecordsOfAFileWithEveryKindOfStream)
{
    const QString srt = dir->filePath("kinds.srt");
    {
        QFile f(srt);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1\n00:00:00,000 --> 00:00:01,000\nfirst\n\n2\n00:00:01,000 --> 00:00:02,000\nsecond\n");
    }
    // Streams: audio (stereo MP2 at 44100 Hz), video, subtitles, audio (mono FLAC at 22050 Hz).
    const QString mkv = dir->filePath("kinds.mkv");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-f", "lavfi", "-i",
                               "sine=frequency=440:sample_rate=44100:duration=2", "-f", "lavfi", "-i",
                               "sine=frequency=660:sample_rate=22050:duration=2", "-i", srt, "-map", "1:a", "-map", "0:v",
                               "-map", "3:s", "-map", "2:a", "-c:v", "mpeg4", "-g", "25", "-bf", "0", "-c:a:0", "mp2",
                               "-ac:a:0", "2", "-c:a:1", "flac", "-ac:a:1", "1", "-c:s", "srt", "-metadata:s:a:0",
                               "language=eng", "-metadata:s:a:1", "language=ger", "-metadata:s:s:0", "language=fre", mkv}));
    const QString ts = dir->filePath("kinds.ts");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-c:v", "mpeg2video", ts}));

    // Per file: what the decoder counts and names.
    struct Case {
        const char* Name;
        QString File;
        int Streams, Programs, Audio, Video, Subtitles, FirstAudio, FirstVideo, FirstSubtitle;
        const char* Format;
        const char* LongName;
    };
    const Case cases[] = {
        {"every kind in Matroska", mkv, 4, 0, 2, 1, 1, 0, 1, 2, "matroska,webm", "Matroska / WebM"},
        {"one program in a transport stream", ts, 1, 1, 0, 1, 0, -1, 0, -1, "mpegts", "MPEG-TS (MPEG-2 Transport Stream)"},
    };
    for (const Case& c : cases) {
        TFFDecoder d;
        ASSERT_TRUE(d.LoadFile(c.File)) << c.Name;
        EXPECT_EQ(d.StreamCount(), c.Streams) << c.Name;
        EXPECT_EQ(d.ProgramCount(), c.Programs) << c.Name;
        EXPECT_EQ(d.AudioStreamCount(), c.Audio) << c.Name;
        EXPECT_EQ(d.VideoStreamCount(), c.Video) << c.Name;
        EXPECT_EQ(d.SubtitleStreamCount(), c.Subtitles) << c.Name;
        EXPECT_EQ(d.FirstAudioStreamIndex(), c.FirstAudio) << c.Name;
        EXPECT_EQ(d.FirstVideoStreamIndex(), c.FirstVideo) << c.Name;
        EXPECT_EQ(d.FirstSubtitleStreamIndex(), c.FirstSubtitle) << c.Name;
        EXPECT_EQ(d.FormatName().toStdString(), c.Format) << c.Name;
        EXPECT_EQ(d.FormatLongName().toStdString(), c.LongName) << c.Name;
        EXPECT_NE(d.FileHandle(), nullptr) << c.Name;
        // Closed: no file, every count and index -1.
        d.CloseFile();
        EXPECT_EQ(d.FileHandle(), nullptr) << c.Name;
        for (int v : {d.StreamCount(), d.ProgramCount(), d.AudioStreamCount(), d.VideoStreamCount(), d.SubtitleStreamCount(),
                      d.FirstAudioStreamIndex(), d.FirstVideoStreamIndex(), d.FirstSubtitleStreamIndex(), int(d.FileSize())})
            EXPECT_EQ(v, -1) << c.Name;
    }

    TFFDecoder d;
    ASSERT_TRUE(d.LoadFile(mkv));
    // The subtitle stream: its language and codec description.
    const TSubtitleStreamInfo s = d.FirstSubtitleStreamInfo();
    EXPECT_EQ(s.Language.toStdString(), "fre");
    EXPECT_EQ(s.CodecName.toStdString(), "srt(SubRip subtitle)");   // the first coder of SubRip
    // The audio streams by index: each its own language, codec and format.
    struct AudioCase { int Index; const char* Language; const char* Codec; int Channels, Rate; AVSampleFormat Format; };
    const AudioCase audios[] = {
        {0, "eng", "mp2(MP2 (MPEG audio layer 2))", 2, 44100, AV_SAMPLE_FMT_S16P},
        {3, "ger", "flac(FLAC (Free Lossless Audio Codec))", 1, 22050, AV_SAMPLE_FMT_S16},
    };
    for (const AudioCase& a : audios) {
        TAudioStreamInfo i;
        ASSERT_TRUE(d.GetAudioStreamInfo(a.Index, i)) << a.Index;
        EXPECT_EQ(i.Language.toStdString(), a.Language) << a.Index;
        EXPECT_EQ(i.CodecName.toStdString(), a.Codec) << a.Index;
        EXPECT_EQ(i.Channels, a.Channels) << a.Index;
        EXPECT_EQ(i.SampleRate, a.Rate) << a.Index;
        EXPECT_EQ(i.SampleFormat, int(a.Format)) << a.Index;
        // Matroska counts in milliseconds: the start rescaled to microseconds.
        EXPECT_GE(i.StartTime, 0) << a.Index;
        EXPECT_EQ(i.StartTimeScaled, i.StartTime * 1000) << a.Index;
    }
    TVideoStreamInfo v;
    ASSERT_TRUE(d.GetVideoStreamInfo(1, v));
    EXPECT_EQ(v.CodecName.toStdString(), "mpeg4(MPEG-4 part 2)");
    EXPECT_EQ(v.PixFmt, int(AV_PIX_FMT_YUV420P));
    EXPECT_FLOAT_EQ(v.AspectRatio, 64.0f / 48.0f);
    EXPECT_EQ(v.StartTimeScaled, v.StartTime * 1000);

    // Pictures: the key picture every 25, the stream's own stamps (1/1000 s in Matroska, from the
    // stream's start) and index.
    for (int k = 0; k < 27; ++k) {
        ASSERT_TRUE(d.Decode()) << k;
        const TFrameInfo& f = d.FrameInfo();
        EXPECT_EQ(f.PictureType, k % 25 == 0 ? int(AV_PICTURE_TYPE_I) : int(AV_PICTURE_TYPE_P)) << k;
        EXPECT_EQ(f.IsKeyFrame, k % 25 == 0) << k;
        EXPECT_EQ(f.OriginalDTS, v.StartTime + k * 40) << k;
        EXPECT_EQ(f.OriginalPTS, v.StartTime + k * 40) << k;
        EXPECT_EQ(f.StreamIndex, 1) << k;
    }
    // Sound of the second audio stream from the start, read out as wanted (16-bit stereo at
    // 44100 Hz): two bytes a sample, four a frame; its first packet's own stamps, and the time from
    // the stream's start.
    TAudioStreamInfo second;
    ASSERT_TRUE(d.GetAudioStreamInfo(3, second));
    ASSERT_TRUE(d.Seek(0));
    ASSERT_TRUE(d.DecodeAudio(3));
    const TWaveInfo& w = d.WaveInfo();
    EXPECT_EQ(w.StreamIndex, 3);
    EXPECT_EQ(w.Channels, 2);
    EXPECT_EQ(w.SampleRate, 44100);
    EXPECT_EQ(w.SampleFormat, int(AV_SAMPLE_FMT_S16));
    EXPECT_EQ(w.BytesPerSample, 2);
    EXPECT_EQ(w.BytesPerSecond, 2 * 2 * 44100);
    EXPECT_EQ(w.OriginalDTS, second.StartTime);
    EXPECT_EQ(w.OriginalPTS, second.StartTime);
    EXPECT_EQ(w.PTS, 0);
    EXPECT_GT(w.Size, 0);
    EXPECT_EQ(w.Duration, 500000 * Int64(w.Size) / (44100 * 2));
}

} // namespace
