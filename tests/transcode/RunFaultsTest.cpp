// Behaviour that was wrong and is mended: what the audio event sees of planar sound, the volume
// of every sample format, recording times in summer, and stopping a run on the calling thread
// from another thread.
#include "TranscodeFixtures.h"
#include "Components/transcode/core/FFEncode.h"
#include "Components/transcode/core/FFUtils.h"
#include "Components/transcode/core/FFmpegApi.h"
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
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
