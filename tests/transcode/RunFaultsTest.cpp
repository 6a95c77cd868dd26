// Behaviour that was wrong and is mended: what the audio event sees of planar sound, the volume
// of every sample format, recording times in summer, and stopping a run on the calling thread
// from another thread.
#include "TranscodeFixtures.h"
#include "Components/transcode/core/FFEncode.h"
#include "Components/transcode/core/FFLog.h"
#include "Components/transcode/core/FFUtils.h"
#include "Components/transcode/core/FFmpegApi.h"
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QPointer>
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

class RunFaultsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(tc::LoadLibraries());
        dir = new QTemporaryDir;
    }
    static void TearDownTestSuite() { delete dir; }

    static TTerminateInfo Convert(TFFEncoder& enc, const QString& in, const QString& out, const QString& options)
    {
        TTerminateInfo r;
        r.ExceptionMsg = "no report";
        enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) {
            if (i.TaskIndex >= 0)
                r = i;
        };
        EXPECT_EQ(enc.AddTask(in), 0) << enc.LastErrMsg().toStdString();
        EXPECT_TRUE(enc.SetOutputFile(0, out, options)) << enc.LastErrMsg().toStdString();
        enc.Start(0);
        return r;
    }

    static QTemporaryDir* dir;
};
QTemporaryDir* RunFaultsTest::dir = nullptr;

// A stereo song whose left channel sounds and whose right one is silent: AAC decodes to planes.
TEST_F(RunFaultsTest, TheAudioEventGetsEveryChannelInterleaved)
{
    const QString src = dir->filePath("left.m4a");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t)|0:s=44100:d=1", "-c:a", "aac", src}));
    TFFEncoder enc;
    double left = 0, right = 0;
    Int64 count = 0;
    int calls = 0, badShape = 0;
    enc.OnAudioHook = [&](TObject*, int, Int64, uint8_t* samples, int size, int rate, int channels, int format) {
        ++calls;
        // Interleaved floats, as the size and the channel count say.
        if (channels != 2 || rate != 44100 || format != AV_SAMPLE_FMT_FLT || size % (2 * int(sizeof(float))) != 0) {
            ++badShape;
            return;
        }
        const auto* s = reinterpret_cast<const float*>(samples);
        for (int i = 0; i + 1 < size / int(sizeof(float)); i += 2) {
            left += double(s[i]) * s[i];
            right += double(s[i + 1]) * s[i + 1];
            ++count;
        }
    };
    TTerminateInfo r = Convert(enc, src, dir->filePath("left.wav"), "AudioHook=1");
    ASSERT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    ASSERT_GT(calls, 0);
    EXPECT_EQ(badShape, 0);
    // About a second of sound per channel.
    EXPECT_NEAR(double(count), 44100.0, 2048.0);
    ASSERT_GT(count, 0);
    EXPECT_NEAR(std::sqrt(left / double(count)), 0.5 / std::sqrt(2.0), 0.05);
    EXPECT_LT(std::sqrt(right / double(count)), 0.01);
}

TEST_F(RunFaultsTest, VolumeChangesEverySampleFormat)
{
    struct Case { const char* Name; QStringList Codec; const char* File; };
    const Case cases[] = {
        {"unsigned 8-bit", {"-c:a", "pcm_u8"}, "u8.wav"},
        {"16-bit", {"-c:a", "pcm_s16le"}, "s16.wav"},
        {"24-bit in 32", {"-c:a", "pcm_s24le"}, "s24.wav"},
        {"32-bit", {"-c:a", "pcm_s32le"}, "s32.wav"},
        {"24-bit FLAC", {"-c:a", "flac", "-sample_fmt", "s32"}, "s24.flac"},
        {"float", {"-c:a", "pcm_f32le"}, "flt.wav"},
        {"double", {"-c:a", "pcm_f64le"}, "dbl.wav"},
        {"planar float (MP3)", {"-c:a", "libmp3lame", "-b:a", "192k"}, "fltp.mp3"},
    };
    for (const Case& c : cases) {
        const QString src = dir->filePath(c.File);
        ASSERT_TRUE(tc::MakeMedia(QStringList{"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-ac", "2"}
                                  << c.Codec << src)) << c.Name;
        TFFEncoder enc;
        const QString out = dir->filePath(QString("half_%1.wav").arg(c.File));
        // 128 is half the amplitude: 6 dB less.
        TTerminateInfo r = Convert(enc, src, out, "acodec=pcm_s16le<CRLF>vol=128");
        ASSERT_TRUE(r.Finished) << c.Name << ": " << r.ExceptionMsg.toStdString();
        EXPECT_NEAR(tc::RmsDb(out) - tc::RmsDb(src), -6.02, 0.3) << c.Name;
    }
}

// A fixed zone with daylight saving: Berlin is one hour ahead of UTC in winter and two in summer.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* AZone)
    {
        if (const char* old = std::getenv("TZ"))
            FOld = old;
        FHadOld = std::getenv("TZ") != nullptr;
        setenv("TZ", AZone, 1);
        tzset();
    }
    ~ZoneGuard()
    {
        if (FHadOld)
            setenv("TZ", FOld.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
private:
    std::string FOld;
    bool FHadOld = false;
};

TEST_F(RunFaultsTest, RecordingTimesUseTheOffsetInForceThen)
{
    const ZoneGuard zone("Europe/Berlin");
    const QString src = dir->filePath("stamp.wav");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "sine=duration=0.2", src}));
    auto localNoon = [](int y, int m, int d) {
        return TDateTime(QDate(1899, 12, 30).daysTo(QDate(y, m, d))) + 0.5;
    };
    struct Case { const char* Name; TDateTime Local; const char* Utc; Int64 Seconds; };
    const Case cases[] = {
        {"winter", localNoon(2021, 1, 15), "2021-01-15T11:00:00", QDateTime(QDate(2021, 1, 15), QTime(11, 0), Qt::UTC).toSecsSinceEpoch()},
        {"summer", localNoon(2021, 7, 1), "2021-07-01T10:00:00", QDateTime(QDate(2021, 7, 1), QTime(10, 0), Qt::UTC).toSecsSinceEpoch()},
    };
    for (const Case& c : cases) {
        // Both ways between local date-times and seconds since 1970.
        EXPECT_EQ(LocalDateTimeToUnix(c.Local), c.Seconds) << c.Name;
        EXPECT_NEAR(UnixToLocalDateTime(c.Seconds), c.Local, 1e-6) << c.Name;
        // The output's creation time is the moment the record names.
        TFFEncoder enc;
        TTerminateInfo r;
        enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) {
            if (i.TaskIndex >= 0)
                r = i;
        };
        TOutputOptions o;
        InitOutputOptions(o);
        o.AudioCodec = "aac";
        o.Info.TimeStamp = c.Local;
        const QString out = dir->filePath(QString("stamp_%1.m4a").arg(c.Name));
        ASSERT_EQ(enc.AddTask(src), 0);
        ASSERT_TRUE(enc.SetOutputFile(0, out, &o)) << enc.LastErrMsg().toStdString();
        enc.Start(0);
        ASSERT_TRUE(r.Finished) << c.Name << ": " << r.ExceptionMsg.toStdString();
        const QString stamp = tc::Probe(out)["format"].toObject()["tags"].toObject()["creation_time"].toString();
        EXPECT_TRUE(stamp.startsWith(c.Utc)) << c.Name << ": " << stamp.toStdString();
    }
}

TEST_F(RunFaultsTest, StopFromAnotherThreadEndsARunOnTheCallingThreadAtOnce)
{
    const tc::Deadline deadline(180, "stopping a run on the calling thread from another thread");
    // Read at its own speed, this input takes a minute.
    const QString src = dir->filePath("long.wav");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "sine=duration=60", src}));
    TFFEncoder enc;
    enc.SetProgressInterval(50);
    std::mutex m;
    std::condition_variable cv;
    bool running = false;
    enc.OnProgress = [&](TObject*, PProgressInfo) {
        {
            std::lock_guard l(m);
            running = true;
        }
        cv.notify_all();
    };
    std::atomic<qint64> stopMs{-1};
    std::thread stopper([&] {
        std::unique_lock l(m);
        cv.wait(l, [&] { return running; });
        l.unlock();
        QElapsedTimer t;
        t.start();
        enc.Stop(false);
        stopMs = t.elapsed();
    });
    QElapsedTimer run;
    run.start();
    TTerminateInfo r = Convert(enc, src, dir->filePath("long.mp3"), "re=1<CRLF>acodec=libmp3lame");
    const qint64 runMs = run.elapsed();
    stopper.join();
    // A stop waits for nothing of the run: it returns, and the run ends, long before the minute.
    EXPECT_GE(stopMs, 0);
    EXPECT_LT(stopMs, 10000) << "Stop returned after " << stopMs << " ms";
    EXPECT_LT(runMs, 30000) << "the run ended after " << runMs << " ms";
    EXPECT_FALSE(r.Finished);
    EXPECT_FALSE(r.Exception) << r.ExceptionMsg.toStdString();
}

TEST_F(RunFaultsTest, AHookBitDepthTheConverterRefusesFailsTheOutputAtOnce)
{
    const QString src = dir->filePath("depth.mkv");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "ffv1", src}));
    for (int bits : {0, 12, 48}) {
        TFFEncoder enc;
        int calls = 0;
        enc.OnVideoOutputHook = [&](TObject*, PHookInfo) { ++calls; };
        TTerminateInfo r;
        enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) {
            if (i.TaskIndex >= 0)
                r = i;
        };
        ASSERT_EQ(enc.AddTask(src), 0);
        const QString out = dir->filePath(QString("depth_%1.avi").arg(bits));
        // Refused by the output's set-up, not half-way through the run; the slot keeps no record.
        EXPECT_FALSE(enc.SetOutputFile(0, out, QString("vcodec=mpeg4<CRLF>VideoOutputHook=1<CRLF>VideoHookBitsPixel=%1").arg(bits)))
            << bits;
        EXPECT_EQ(enc.LastErrMsg(), QString("Invalid BitsPixel %1").arg(bits));
        EXPECT_TRUE(enc.GetOutputOptions(0, 0).FileName.isEmpty()) << bits;
        // The task takes a depth the converter knows, and runs.
        ASSERT_TRUE(enc.SetOutputFile(0, out, "vcodec=mpeg4<CRLF>VideoOutputHook=1<CRLF>VideoHookBitsPixel=16"))
            << enc.LastErrMsg().toStdString();
        enc.Start(0);
        ASSERT_TRUE(r.Finished) << bits << ": " << r.ExceptionMsg.toStdString();
        EXPECT_EQ(calls, 10) << bits;
    }
}

// A 5 fps input written at 10 fps: every picture is written twice.
TEST_F(RunFaultsTest, TheOutputPictureHookSeesEveryWrittenPictureNumberedFromOne)
{
    const QString src = dir->filePath("slow.mkv");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=2", "-c:v", "ffv1", src}));
    TFFEncoder enc;
    std::vector<int> numbers;
    std::vector<Int64> times;
    enc.OnVideoOutputHook = [&](TObject*, PHookInfo info) {
        numbers.push_back(info->FrameNumber);
        times.push_back(info->PTS);
        info->Update = false;
    };
    const QString out = dir->filePath("twice.avi");
    TTerminateInfo r = Convert(enc, src, out, "vcodec=mpeg4<CRLF>r=10<CRLF>vsync=1<CRLF>VideoOutputHook=1");
    ASSERT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    QByteArray json;
    tc::Run("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v", "-show_entries", "stream=nb_read_frames", "-of",
                        "csv=p=0", out}, &json);
    const int written = json.trimmed().toInt();
    EXPECT_GT(written, 15);   // more than the 10 pictures
    ASSERT_EQ(int(numbers.size()), written);
    for (size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(numbers[i], int(i) + 1) << "call " << i;
        EXPECT_EQ(times[i], Int64(i) * 100000) << "call " << i;
    }
}

// Without memory for the hook's own copy of a picture, the hook is skipped with a message and the
// run goes on.
TEST_F(RunFaultsTest, APictureCopyThatCannotBeMadeSkipsTheHookAndTheRunGoesOn)
{
    const QString src = dir->filePath("copy.mkv");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "ffv1", src}));
    struct Case { const char* Name; const char* Option; };
    const Case cases[] = {{"input hook", "VideoInputHook=1"}, {"output hook", "VideoOutputHook=1"}};
    for (const Case& c : cases) {
        TFFEncoder enc;
        int calls = 0;
        enc.OnVideoInputHook = [&](TObject*, PHookInfo) { ++calls; };
        enc.OnVideoOutputHook = [&](TObject*, PHookInfo) { ++calls; };
        QStringList errors;
        std::mutex m;
        FFLogger()->SetTriggerEventInMainThread(false);
        FFLogger()->OnLog = [&](TObject*, Cardinal, TLogLevel l, const QString& text) {
            std::lock_guard lock(m);
            if (l == llError)
                errors << text;
        };
        const auto writable = ff::av_frame_make_writable;
        ff::av_frame_make_writable = [](AVFrame*) { return AVERROR(ENOMEM); };
        TTerminateInfo r = Convert(enc, src, dir->filePath(QString("copy_%1.avi").arg(&c - cases)),
                                   QString("vcodec=mpeg4<CRLF>") + c.Option);
        ff::av_frame_make_writable = writable;
        FFLogger()->OnLog = nullptr;
        ASSERT_TRUE(r.Finished) << c.Name << ": " << r.ExceptionMsg.toStdString();
        EXPECT_EQ(calls, 0) << c.Name;
        EXPECT_EQ(errors.filter("hook buf malloc error.").size(), 10) << c.Name << ": " << errors.join(" | ").toStdString();
    }
}

// The handlers go before the tasks and the decoder: a report still under way never reaches one
// that its owner is freeing.
TEST_F(RunFaultsTest, FreeingTheEncoderDropsEveryHandlerFirst)
{
    auto* enc = new TFFEncoder;
    const QPointer<TFFDecoder> decoder(enc->Decoder());
    QStringList freedLate;
    // Each handler holds a token; the token notes its handler's name when it goes after the decoder.
    auto token = [&](const char* AName) {
        return std::shared_ptr<void>(nullptr, [&freedLate, &decoder, AName](void*) {
            if (decoder.isNull())
                freedLate << AName;
        });
    };
    enc->OnAudioHook = [t = token("OnAudioHook")](TObject*, int, Int64, uint8_t*, int, int, int, int) {};
    enc->OnPreviewBitmap = [t = token("OnPreviewBitmap")](TObject*, const TPreviewInfo&) {};
    enc->OnProgress = [t = token("OnProgress")](TObject*, PProgressInfo) {};
    enc->OnTerminate = [t = token("OnTerminate")](TObject*, const TTerminateInfo&) {};
    enc->OnVideoInputHook = [t = token("OnVideoInputHook")](TObject*, PHookInfo) {};
    enc->OnVideoOutputHook = [t = token("OnVideoOutputHook")](TObject*, PHookInfo) {};
    delete enc;
    EXPECT_TRUE(decoder.isNull());
    EXPECT_TRUE(freedLate.isEmpty()) << freedLate.join(", ").toStdString();
}

// A task has the file slots of the limit in force when it was made; a limit changed afterwards
// neither lets it index past them nor refuses files it has room for.
TEST_F(RunFaultsTest, ATaskKeepsTheFileSlotsItWasMadeWith)
{
    const QString wav = dir->filePath("slots.wav");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "sine=duration=0.2:sample_rate=8000", wav}));
    struct Case { const char* Name; int AtAddTask; int Afterwards; };
    const Case cases[] = {
        {"raised", 2, 5},
        {"lowered", 3, 1},
    };
    for (const Case& c : cases) {
        TFFEncoder enc;
        enc.SetCustomMaxFiles(c.AtAddTask);
        ASSERT_EQ(enc.AddTask(wav), 0) << c.Name << ": " << enc.LastErrMsg().toStdString();
        enc.SetCustomMaxFiles(c.Afterwards);
        // The option-text forms store a record in the slot.
        for (int i = 1; i < c.AtAddTask; ++i)
            EXPECT_TRUE(enc.AddInputFile(0, wav, QStringLiteral("TimeStart=0"))) << c.Name << ": " << enc.LastErrMsg().toStdString();
        EXPECT_FALSE(enc.AddInputFile(0, wav, QStringLiteral("TimeStart=0"))) << c.Name;
        EXPECT_EQ(enc.LastErrMsg().toStdString(), QString("max input files %1 reached").arg(c.AtAddTask).toStdString()) << c.Name;
        QString last;
        for (int i = 0; i < c.AtAddTask; ++i) {
            last = dir->filePath(QString("slots_%1_%2.wav").arg(c.Name).arg(i));
            EXPECT_TRUE(enc.SetOutputFile(0, last, QStringLiteral("ar=8000"))) << c.Name << ": " << enc.LastErrMsg().toStdString();
        }
        EXPECT_FALSE(enc.SetOutputFile(0, dir->filePath("slots_more.wav"), QStringLiteral("ar=8000"))) << c.Name;
        EXPECT_EQ(enc.LastErrMsg().toStdString(), QString("max output files %1 reached").arg(c.AtAddTask).toStdString()) << c.Name;
        EXPECT_EQ(enc.GetOutputOptions(0, c.AtAddTask - 1).FileName.toStdString(), last.toStdString()) << c.Name;
    }
}

} // namespace
