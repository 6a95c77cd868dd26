// The video path: pictures decoded, passed through the filter graph (the caller's chain, the
// scaler to the output size and pixel format), put on the output's frame clock and encoded.
#include "TranscodeFixtures.h"
#include "Components/transcode/core/FFEncode.h"
#include "Components/transcode/core/FFLog.h"
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <cmath>

namespace {

// Compares the encoder's output with ffprobe's and ffmpeg's view of the same files. The source
// clip is made once for the suite and only read afterwards; each test writes to names of its own
// inside the shared directory. Most tests go from Convert to a stream listing, or to FirstPicture
// and Psnr.
class VideoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The libraries are loaded before any test creates an encoder. FFV1 is lossless, so
        // pictures decoded from the source can serve as exact references, and 10 s at 25 fps fixes
        // the 250 frames expected below.
        ASSERT_TRUE(tc::LoadLibraries());
        dir = new QTemporaryDir;
        source = dir->filePath("src.mkv");
        ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=10", "-f", "lavfi", "-i",
                                   "sine=frequency=440:sample_rate=44100:duration=10", "-c:v", "ffv1", "-c:a", "flac",
                                   source}));
    }
    // Deleting the QTemporaryDir also removes the directory with every file the tests left in it.
    static void TearDownTestSuite() { delete dir; }

    // One task, one output described by option text; answers the end report of the task.
    static TTerminateInfo Convert(const QString& out, const QString& options)
    {
        TFFEncoder enc;
        TTerminateInfo first;
        int reports = 0;
        // The handler runs twice per run, and only the first report is kept, so the second cannot
        // overwrite the task's result. Tests that drive the encoder themselves pick the report by
        // TaskIndex >= 0 instead.
        enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) {
            if (reports++ == 0)
                first = i;
        };
        // EXPECT is used here because gtest's ASSERT macros return without a value and do not
        // compile in a function that returns one.
        EXPECT_EQ(enc.AddTask(source), 0) << enc.LastErrMsg().toStdString();
        EXPECT_TRUE(enc.SetOutputFile(0, out, options)) << enc.LastErrMsg().toStdString();
        enc.Start(0);
        EXPECT_EQ(reports, 2);
        return first;
    }

    // The first picture of a file as grey bytes at 80x60, decoded by the CLI.
    static QByteArray FirstPicture(const QString& file, const QString& filter = QString())
    {
        QByteArray out;
        QStringList args{"-nostdin", "-loglevel", "error", "-i", file, "-frames:v", "1"};
        if (!filter.isEmpty())
            args << "-vf" << filter;
        // Raw grey video has one byte per pixel and no header, so the array length is width times
        // height: 19200 bytes for 160x120, 4800 for 80x60. The size is that of the file unless the
        // filter scales it.
        args << "-f" << "rawvideo" << "-pix_fmt" << "gray" << "-";
        tc::Run("ffmpeg", args, &out);
        return out;
    }
    // Peak signal-to-noise ratio in dB, higher meaning more alike. If every byte differs by 10,
    // mse is 100 and the result is 10*log10(65025/100), about 28.1. Arrays of different or zero
    // length give -1, which lies below every minimum the tests set.
    static double Psnr(const QByteArray& a, const QByteArray& b)
    {
        if (a.size() != b.size() || a.isEmpty())
            return -1;
        double se = 0;
        for (qsizetype i = 0; i < a.size(); ++i) {
            // char may be signed, in which case a grey value of 200 would read as -56; the cast to
            // uchar keeps the range 0 to 255.
            double e = double(uchar(a[i])) - double(uchar(b[i]));
            se += e * e;
        }
        double mse = se / double(a.size());
        // Identical pictures would divide by zero, so they get the fixed value 99.
        return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    }

    static QTemporaryDir* dir;
    static QString source;
};
QTemporaryDir* VideoTest::dir = nullptr;
QString VideoTest::source;

TEST_F(VideoTest, TenSecondsAt25FpsGive250Mpeg4FramesInAvi)
{
    QString out = dir->filePath("out.avi");
    TTerminateInfo r = Convert(out, "vcodec=mpeg4<CRLF>an=1");
    ASSERT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    QByteArray json;
    // With -count_frames ffprobe decodes the stream to fill nb_read_frames, which it prints as a
    // string, hence the comparison with "250". The an=1 option leaves the video as the only
    // stream.
    ASSERT_EQ(tc::Run("ffprobe", {"-v", "error", "-count_frames", "-show_streams", "-show_format", "-of", "json", out}, &json), 0);
    QJsonObject o = QJsonDocument::fromJson(json).object();
    QJsonArray streams = o["streams"].toArray();
    ASSERT_EQ(streams.size(), 1);
    QJsonObject v = streams[0].toObject();
    EXPECT_EQ(o["format"].toObject()["format_name"].toString(), "avi");
    EXPECT_EQ(v["codec_name"].toString(), "mpeg4");
    EXPECT_EQ(v["nb_read_frames"].toString(), "250");
    EXPECT_EQ(v["avg_frame_rate"].toString(), "25/1");
    EXPECT_EQ(v["width"].toInt(), 160);
    EXPECT_EQ(v["height"].toInt(), 120);
}

TEST_F(VideoTest, FrameSizeAndFilterChainAreApplied)
{
    QString out = dir->filePath("small.mkv");
    TTerminateInfo r = Convert(out, "vcodec=mpeg4<CRLF>vb=800000<CRLF>s=80x60<CRLF>vf=hflip<CRLF>acodec=libvorbis");
    ASSERT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    QJsonObject o = tc::Probe(out);
    QJsonArray streams = o["streams"].toArray();
    ASSERT_EQ(streams.size(), 2);
    QJsonObject v = streams[0].toObject();
    EXPECT_EQ(v["codec_name"].toString(), "mpeg4");
    EXPECT_EQ(v["width"].toInt(), 80);
    EXPECT_EQ(v["height"].toInt(), 60);
    EXPECT_EQ(streams[1].toObject()["codec_name"].toString(), "vorbis");
    EXPECT_NEAR(o["format"].toObject()["duration"].toString().toDouble(), 10.0, 0.1);

    // The picture is the mirrored one: it matches the CLI's mirror, not the original.
    QByteArray ours = FirstPicture(out);
    // Our output is already 80x60, so only the references are scaled; Psnr needs equal sizes.
    double mirrored = Psnr(ours, FirstPicture(source, "hflip,scale=80:60"));
    double plain = Psnr(ours, FirstPicture(source, "scale=80:60"));
    EXPECT_GT(mirrored, 25) << mirrored;
    // The margin over the unmirrored picture shows that the flip took place, which a good score
    // alone would not prove.
    EXPECT_GT(mirrored, plain + 5) << mirrored << " vs " << plain;
}

// Options hold for what is made after them: the chain given with the first output serves the
// second output too, which gives none of its own.
TEST_F(VideoTest, TheFilterChainServesTheOutputsMadeAfterIt)
{
    TFFEncoder enc;
    TTerminateInfo r;
    enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) {
        if (i.TaskIndex >= 0)
            r = i;
    };
    const QString first = dir->filePath("flip1.avi"), second = dir->filePath("flip2.avi");
    // Only first pictures are compared, so one second of input is enough.
    ASSERT_EQ(enc.AddTask(source, "t=1"), 0) << enc.LastErrMsg().toStdString();
    // The order of these two calls is what is tested: the chain must come with the first. The low
    // qscale keeps compression loss small, so the score mainly reflects the mirroring.
    ASSERT_TRUE(enc.SetOutputFile(0, first, "vcodec=mpeg4<CRLF>qscale=2<CRLF>an=1<CRLF>vf=hflip")) << enc.LastErrMsg().toStdString();
    ASSERT_TRUE(enc.SetOutputFile(0, second, "vcodec=mpeg4<CRLF>qscale=2<CRLF>an=1")) << enc.LastErrMsg().toStdString();
    enc.Start(0);
    ASSERT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    const QByteArray mirror = FirstPicture(source, "hflip"), original = FirstPicture(source);
    for (const QString& out : {first, second}) {
        const QByteArray ours = FirstPicture(out);
        const double mirrored = Psnr(ours, mirror), plain = Psnr(ours, original);
        EXPECT_GT(mirrored, 25) << out.toStdString() << ": " << mirrored;
        EXPECT_GT(mirrored, plain + 5) << out.toStdString() << ": " << mirrored << " vs " << plain;
    }
}

TEST_F(VideoTest, CutAndFrameRateOptions)
{
    // A lower output rate drops pictures on the output's clock, which may run one picture ahead.
    struct Case { const char* Name; const char* Options; int Frames; int Slack; const char* Rate; };
    // Expected counts are 2 s * 25 = 50, 10 s * 10 = 100, and 30 as given. Slack is the tolerance
    // of EXPECT_NEAR: 0 demands the exact count, 1 accepts 99 to 101.
    const Case cases[] = {
        {"cut at 2 s", "vcodec=mpeg4<CRLF>an=1<CRLF>t=2", 50, 0, "25/1"},
        {"10 fps", "vcodec=mpeg4<CRLF>an=1<CRLF>r=10", 100, 1, "10/1"},
        {"30 frames", "vcodec=mpeg4<CRLF>an=1<CRLF>vframes=30", 30, 0, "25/1"},
    };
    for (const Case& c : cases) {
        // The file name comes from the frame count, so a new case needs a count of its own or it
        // will reuse another case's file.
        QString out = dir->filePath(QString("cut_%1.avi").arg(c.Frames));
        TTerminateInfo r = Convert(out, c.Options);
        ASSERT_TRUE(r.Finished) << c.Name << ": " << r.ExceptionMsg.toStdString();
        QByteArray json;
        tc::Run("ffprobe", {"-v", "error", "-count_frames", "-show_streams", "-of", "json", out}, &json);
        QJsonObject v = QJsonDocument::fromJson(json).object()["streams"].toArray()[0].toObject();
        EXPECT_NEAR(v["nb_read_frames"].toString().toInt(), c.Frames, c.Slack) << c.Name;
        EXPECT_EQ(v["avg_frame_rate"].toString(), c.Rate) << c.Name;
    }
}

TEST_F(VideoTest, AFilterChainThatDoesNotParseEndsTheRunWithItsMessage)
{
    QString out = dir->filePath("bad.avi");
    // Convert also expects SetOutputFile to accept this text: the unknown filter shows up only
    // once the run starts, as an exception in the task's report.
    TTerminateInfo r = Convert(out, "vcodec=mpeg4<CRLF>an=1<CRLF>vf=nosuchfilter");
    EXPECT_FALSE(r.Finished);
    EXPECT_TRUE(r.Exception);
    EXPECT_TRUE(r.ExceptionMsg.contains("nosuchfilter")) << r.ExceptionMsg.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST_F(VideoTest, DeinterlaceOptionMatchesTheCliDeinterlacer)
{
    // Lines alternating black and white: the comb a deinterlacer removes.
    QString combed = dir->filePath("combed.mkv");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "color=gray:size=160x120:rate=25:duration=1", "-vf",
                               "format=yuv420p,geq=lum='if(mod(Y\\,2)\\,255\\,0)':cb=128:cr=128", "-c:v", "ffv1", combed}));
    QString out = dir->filePath("deint.mkv");
    TFFEncoder enc;
    TTerminateInfo r;
    enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) {
        if (i.TaskIndex >= 0)
            r = i;
    };
    ASSERT_EQ(enc.AddTask(combed), 0);
    // A lossless output codec keeps coding loss out of the comparison with yadif.
    ASSERT_TRUE(enc.SetOutputFile(0, out, "vcodec=ffv1<CRLF>deinterlace=1"));
    enc.Start(0);
    ASSERT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    QByteArray ours = FirstPicture(out, "scale=80:60");
    double deint = Psnr(ours, FirstPicture(combed, "yadif,scale=80:60"));
    double plain = Psnr(ours, FirstPicture(combed, "scale=80:60"));
    EXPECT_GT(deint, 40) << deint;
    // An output left combed would equal this reference and score 99, so the upper limit shows that
    // the pictures were changed.
    EXPECT_LT(plain, 25) << plain;
}

// A stream whose pictures change size half-way (two elementary streams one after the other): the
// change is logged once, and the output keeps the size it started with.
TEST_F(VideoTest, APictureSizeChangeIsLoggedOnceAndScaledAway)
{
    const QString first = dir->filePath("first.m2v"), second = dir->filePath("second.m2v");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-c:v", "mpeg2video", first}));
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=96x72:rate=25:duration=1", "-c:v", "mpeg2video", second}));
    QFile a(first), b(second), joined(dir->filePath("joined.m2v"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && joined.open(QIODevice::WriteOnly));
    // An MPEG-2 elementary stream has no container around it and carries its picture size in its
    // own sequence headers, so plain concatenation gives a readable stream.
    joined.write(a.readAll() + b.readAll());
    // Closing flushes the buffered bytes before the encoder opens the file by name.
    joined.close();

    QStringList changes;
    FFLogger()->SetTriggerEventInMainThread(false);
    FFLogger()->OnLog = [&changes](TObject*, Cardinal, TLogLevel ALevel, const QString& m) {
        // The level is put in front of the text, so the single list comparison below checks level,
        // wording and number of messages together.
        if (m.contains("frame size changed"))
            changes << QString("%1 %2").arg(int(ALevel)).arg(m);
    };
    TFFEncoder enc;
    TTerminateInfo r;
    enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) {
        if (i.TaskIndex >= 0)
            r = i;
    };
    ASSERT_EQ(enc.AddTask(joined.fileName()), 0) << enc.LastErrMsg().toStdString();
    const QString out = dir->filePath("joined.avi");
    ASSERT_TRUE(enc.SetOutputFile(0, out, "vcodec=mpeg4"));
    enc.Start(0);
    // The handler refers to the local list and the logger outlives this test, so it is detached
    // before an ASSERT can return early.
    FFLogger()->OnLog = nullptr;
    ASSERT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    EXPECT_EQ(changes, QStringList{QString("%1 Input Stream #0.0 frame size changed to 96x72, yuv420p").arg(int(llQuiet))});
    QByteArray json;
    ASSERT_EQ(tc::Run("ffprobe", {"-v", "error", "-count_frames", "-show_streams", "-of", "json", out}, &json), 0);
    QJsonObject v = QJsonDocument::fromJson(json).object()["streams"].toArray()[0].toObject();
    EXPECT_EQ(v["width"].toInt(), 160);
    EXPECT_EQ(v["height"].toInt(), 120);
    // Both parts must be encoded: 25 pictures before the size change and 25 after it.
    EXPECT_EQ(v["nb_read_frames"].toString(), "50");
}

} // namespace
