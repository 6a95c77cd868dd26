// The progress report of a run, which the download list shows while a song converts: bytes
// written, time converted, the time expected and the last report's -1 index; for video also the
// frames written, their rate and quality, and the report's text with the frames dropped.
#include "TranscodeFixtures.h"
#include "Components/transcode/core/FFEncode.h"
#include "Components/transcode/core/FFLog.h"
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

struct RunResult {
    QList<TProgressInfo> Reports;
    QStringList Lines;          // what the engine logged
    TTerminateInfo End;
};

class ProgressReportTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tc::LoadLibraries()); }

    // One task converted on this thread; AProgress attaches OnProgress.
    static RunResult Convert(const QString& in, const QString& out, const QString& options, bool AProgress)
    {
        RunResult r;
        TFFLogger* logger = FFLogger();
        logger->OnLog = [&r](TObject*, Cardinal, TLogLevel, const QString& m) { r.Lines << m; };
        TFFEncoder enc;
        enc.SetProgressInterval(100);
        int ends = 0;
        enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) {
            if (ends++ == 0)
                r.End = i;
        };
        if (AProgress)
            enc.OnProgress = [&r](TObject*, PProgressInfo p) { r.Reports << *p; };
        EXPECT_EQ(enc.AddTask(in), 0) << enc.LastErrMsg().toStdString();
        EXPECT_TRUE(enc.SetOutputFile(0, out, options)) << enc.LastErrMsg().toStdString();
        enc.Start(0);
        EXPECT_EQ(ends, 2);
        logger->OnLog = nullptr;
        return r;
    }

    // Frames of a file's first video stream, counted by ffprobe.
    static int CountFrames(const QString& file)
    {
        QByteArray json;
        tc::Run("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_streams", "-of", "json", file}, &json);
        return QJsonDocument::fromJson(json).object()["streams"].toArray()[0].toObject()["nb_read_frames"].toString().toInt();
    }

    QTemporaryDir dir;
};

TEST_F(ProgressReportTest, AudioRunReportsSizeTimeAndTotal)
{
    const QString in = dir.filePath("in.wav");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=6", "-ac", "2", in}));
    struct Case {
        const char* Name;
        const char* Options;
        Int64 Total;        // microseconds expected
    };
    const Case cases[] = {
        {"whole", "acodec=libmp3lame<CRLF>ab=128000", 6000000},
        {"cut", "acodec=libmp3lame<CRLF>ab=128000<CRLF>t=2.5", 2500000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString out = dir.filePath(QString("%1.mp3").arg(c.Name));
        RunResult r = Convert(in, out, c.Options, true);
        ASSERT_TRUE(r.End.Finished) << r.End.ExceptionMsg.toStdString();
        ASSERT_FALSE(r.Reports.isEmpty());
        const TProgressInfo last = r.Reports.last();
        EXPECT_EQ(last.FileIndex, -1);
        for (qsizetype i = 0; i + 1 < r.Reports.size(); ++i) {
            EXPECT_EQ(r.Reports[i].FileIndex, 0);
            EXPECT_LE(r.Reports[i].CurrentSize, r.Reports[i + 1].CurrentSize);
            EXPECT_LE(r.Reports[i].CurrentDuration, r.Reports[i + 1].CurrentDuration);
        }
        for (const TProgressInfo& p : r.Reports) {
            // No video: no frame count, rate or quality.
            EXPECT_EQ(p.FrameNumber, -1);
            EXPECT_EQ(p.FPS, -1);
            EXPECT_EQ(p.Quality, -1.0f);
            EXPECT_EQ(p.TotalDuration, c.Total);
            EXPECT_EQ(p.TaskIndex, 0);
        }
        // The last report holds the whole file and the time encoded: the cut, padded to whole MP3
        // frames of 1152 samples.
        EXPECT_EQ(last.CurrentSize, QFileInfo(out).size());
        EXPECT_GE(last.CurrentDuration, c.Total);
        EXPECT_LE(last.CurrentDuration, c.Total + 2 * 1152 * 1000000LL / 44100);
        EXPECT_NEAR(last.BitRate, double(last.CurrentSize) * 8 / (double(last.CurrentDuration) / 1e6) / 1000, 0.5);
    }
}

TEST_F(ProgressReportTest, VideoRunReportsFramesQualityAndDrops)
{
    const QString in = dir.filePath("in.mkv");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=4", "-c:v", "ffv1", in}));
    // 25 pictures a second written at 10: the rest are dropped, none duplicated.
    const QString options = "vcodec=mpeg4<CRLF>r=10<CRLF>an=1";

    const QString out = dir.filePath("values.avi");
    RunResult r = Convert(in, out, options, true);
    ASSERT_TRUE(r.End.Finished) << r.End.ExceptionMsg.toStdString();
    const int written = CountFrames(out);
    ASSERT_GT(written, 30);
    ASSERT_FALSE(r.Reports.isEmpty());
    const TProgressInfo last = r.Reports.last();
    EXPECT_EQ(last.FileIndex, -1);
    EXPECT_EQ(last.FrameNumber, written);
    EXPECT_GE(last.FPS, 0);
    EXPECT_GE(last.Quality, 1.0f);     // the MPEG-4 encoder's quantiser: 1 to 31
    EXPECT_LE(last.Quality, 31.0f);
    EXPECT_EQ(last.CurrentSize, QFileInfo(out).size());
    EXPECT_EQ(last.TotalDuration, 4000000);
    EXPECT_NEAR(double(last.CurrentDuration), double(written) * 100000, 100000);
    for (const TProgressInfo& p : r.Reports)
        EXPECT_GE(p.FrameNumber, 1);   // a report before the first picture is not made

    // Without a progress handler the report is logged as text; the last one is marked "L". With
    // "qphist" and "psnr" it shows the quantiser histogram (32 hex digits) and each plane's PSNR.
    const QString textOut = dir.filePath("text.avi");
    RunResult t = Convert(in, textOut, options + "<CRLF>qphist=1<CRLF>psnr=1", false);
    ASSERT_TRUE(t.End.Finished) << t.End.ExceptionMsg.toStdString();
    const QRegularExpression report(
        R"(^frame=\s*(\d+) fps=\s*\d+ q=\d+\.\d (L?)[0-9A-F]{32}PSNR=Y:([\d.]+) U:[\d.]+ V:[\d.]+ \*:([\d.]+) )"
        R"(size=\s*\d+kB time=\d+\.\d\d bitrate=\s*[\d.]+kbits/s dup=(\d+) drop=(\d+)$)");
    QList<QRegularExpressionMatch> matches;
    for (const QString& line : t.Lines)
        if (QRegularExpressionMatch m = report.match(line); m.hasMatch())
            matches << m;
    ASSERT_FALSE(matches.isEmpty()) << t.Lines.join('\n').toStdString();
    const QRegularExpressionMatch& final = matches.last();
    EXPECT_EQ(final.captured(2), "L");
    EXPECT_EQ(final.captured(1).toInt(), CountFrames(textOut));
    // A test pattern at the MPEG-4 encoder's default quality: well above 20 dB, not lossless.
    for (int k : {3, 4}) {
        EXPECT_GT(final.captured(k).toDouble(), 20.0) << final.captured(0).toStdString();
        EXPECT_LT(final.captured(k).toDouble(), 99.0) << final.captured(0).toStdString();
    }
    EXPECT_EQ(final.captured(5).toInt(), 0);
    EXPECT_EQ(final.captured(6).toInt(), 100 - CountFrames(textOut));
    for (qsizetype i = 0; i + 1 < matches.size(); ++i)
        EXPECT_EQ(matches[i].captured(2), "");
}

} // namespace
