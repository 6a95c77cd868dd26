// Behaviour that was wrong and is mended: what the audio event sees of planar sound, the volume
// of every sample format, recording times in summer, and stopping a run on the calling thread
// from another thread.
#include "TranscodeFixtures.h"
#include "Components/transcode/core/FFEncode.h"
#include "Components/transcode/core/FFLog.h"
#include "Components/transcode/core/FFUtils.h"
#include "Components/transcode/core/FFmpegApi.h"
#include "platform/rtl/ScopeGuard.h"
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>
#include <memory>
#include <mutex>
#include <set>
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
    std::atomic<bool> stopReturned{false};
    std::thread stopper([&] {
        std::unique_lock l(m);
        cv.wait(l, [&] { return running; });
        l.unlock();
        enc.Stop(false);
        stopReturned = true;
    });
    const QString out = dir->filePath("long.mp3");
    TTerminateInfo r = Convert(enc, src, out, "re=1<CRLF>acodec=libmp3lame");
    stopper.join();
    EXPECT_TRUE(stopReturned);
    EXPECT_FALSE(r.Finished);
    EXPECT_FALSE(r.Exception) << r.ExceptionMsg.toStdString();
    // The input is read at its own speed, so what the output holds is how long the run went on:
    // stopped after its first report, it keeps a few seconds at most (not the minute a stop that
    // waited for the run's end let it write), with its trailer.
    ASSERT_TRUE(QFileInfo::exists(out));
    const double kept = tc::DecodedSeconds(out);
    EXPECT_GT(kept, 0.0);
    EXPECT_LT(kept, 30.0);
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

// Every member that takes a file of a task (by its index, or as the task's next input or output)
// keeps to the task's own slots when the limit was raised after the task was made: the file index
// of GetOutputOptions used to index past them and write there.
TEST_F(RunFaultsTest, EveryMemberWithAFileIndexKeepsToTheTasksSlots)
{
    const QString wav = dir->filePath("oneslot.wav");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "sine=duration=0.2:sample_rate=8000", wav}));
    TFFEncoder enc;
    enc.SetCustomMaxFiles(1);
    ASSERT_EQ(enc.AddTask(wav), 0) << enc.LastErrMsg().toStdString();
    enc.SetCustomMaxFiles(512);
    const QString out = dir->filePath("oneslot_out.wav");
    TOutputOptions record;
    record.FileName = out;
    ASSERT_TRUE(enc.SetOutputFile(0, out, &record)) << enc.LastErrMsg().toStdString();
    ASSERT_EQ(enc.Task(0)->FileSlots(), 1);

    // Members that answer a record: the task's one slot holds the output; no other index reaches
    // a slot, and none is made for it.
    struct RecordCase { const char* Name; int FileIndex; const char* FileName; };
    const RecordCase records[] = {
        {"the task's slot", 0, "oneslot_out.wav"},
        {"the next index", 1, ""},
        {"below the raised limit", 200, ""},
        {"the raised limit's last", 511, ""},
        {"past the limit", 512, ""},
        {"negative", -1, ""},
    };
    for (const RecordCase& c : records) {
        const TOutputOptions o = enc.GetOutputOptions(0, c.FileIndex);
        EXPECT_EQ(QFileInfo(o.FileName).fileName().toStdString(), std::string(c.FileName)) << c.Name;
        EXPECT_EQ(o.AudioBitrate, TOutputOptions().AudioBitrate) << c.Name;
        EXPECT_EQ(enc.Task(0)->FOutputOptions.size(), 1u) << c.Name;
    }

    // Members that take the next file: refused with the task's own count.
    struct AddCase { const char* Name; std::function<bool()> Call; const char* Message; };
    TInputOptions in;
    TOutputOptions more;
    const AddCase adds[] = {
        {"AddInputFile", [&] { return enc.AddInputFile(0, wav); }, "max input files 1 reached"},
        {"AddInputFile with a record", [&] { return enc.AddInputFile(0, wav, &in); }, "max input files 1 reached"},
        {"AddInputFile with text", [&] { return enc.AddInputFile(0, wav, QStringLiteral("TimeStart=0")); }, "max input files 1 reached"},
        {"SetOutputFile", [&] { return enc.SetOutputFile(0, dir->filePath("more.wav")); }, "max output files 1 reached"},
        {"SetOutputFile with a record", [&] { return enc.SetOutputFile(0, dir->filePath("more.wav"), &more); }, "max output files 1 reached"},
        {"SetOutputFile with text", [&] { return enc.SetOutputFile(0, dir->filePath("more.wav"), QStringLiteral("ar=8000")); },
         "max output files 1 reached"},
        {"SetOutputStream", [&] { return enc.SetOutputStream(0, nullptr, QStringLiteral("x"), &more); }, "max output files 1 reached"},
    };
    for (const AddCase& c : adds) {
        EXPECT_FALSE(c.Call()) << c.Name;
        EXPECT_EQ(enc.LastErrMsg().toStdString(), std::string(c.Message)) << c.Name;
        EXPECT_EQ(enc.Task(0)->nb_input_files(), 1) << c.Name;
        EXPECT_EQ(enc.Task(0)->nb_output_files(), 1) << c.Name;
    }
    EXPECT_TRUE(in.FileName.isEmpty());
    EXPECT_TRUE(more.FileName.isEmpty());

    // The task still converts into its one output, whose record is read back afterwards.
    TTerminateInfo r;
    enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) {
        if (i.TaskIndex >= 0)
            r = i;
    };
    enc.Start(0);
    EXPECT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    EXPECT_EQ(enc.GetOutputOptions(0, 0).FileName.toStdString(), out.toStdString());
    EXPECT_TRUE(enc.GetOutputOptions(0, 3).FileName.isEmpty());
}

// The event before the streams of an input are probed is relayed to the handler assigned when
// the input opens: one assigned after AddTask is called for the next input, one cleared is not,
// one replaced gives way; the sender is the task, the context the input's own.
TEST_F(RunFaultsTest, TheEventBeforeTheProbeReachesTheHandlerAssignedAtTheTime)
{
    const QString wav = dir->filePath("probe.wav");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "sine=duration=0.2:sample_rate=8000", wav}));
    struct Call { int Handler; TObject* Sender; AVFormatContext* Context; };
    std::vector<Call> calls;
    auto handler = [&calls](int AHandler) {
        return [&calls, AHandler](TObject* ASender, AVFormatContext* AContext) { calls.push_back({AHandler, ASender, AContext}); };
    };
    // Per step: the handler in place when the input opens (0: none).
    struct Step { const char* Name; int Handler; };
    const Step steps[] = {
        {"assigned before AddTask", 1},
        {"kept", 1},
        {"replaced after AddTask", 2},
        {"cleared", 0},
        {"assigned again", 3},
    };
    TFFEncoder enc;
    for (size_t k = 0; k < std::size(steps); ++k) {
        const Step& st = steps[k];
        enc.OnBeforeFindStreamInfo = st.Handler ? TBeforeFindStreamInfoEvent(handler(st.Handler)) : nullptr;
        calls.clear();
        if (k == 0)
            ASSERT_EQ(enc.AddTask(wav), 0) << enc.LastErrMsg().toStdString();
        else
            ASSERT_TRUE(enc.AddInputFile(0, wav)) << st.Name << ": " << enc.LastErrMsg().toStdString();
        if (!st.Handler) {
            EXPECT_TRUE(calls.empty()) << st.Name << ": handler " << calls.front().Handler;
            continue;
        }
        ASSERT_EQ(calls.size(), 1u) << st.Name;
        EXPECT_EQ(calls[0].Handler, st.Handler) << st.Name;
        EXPECT_EQ(calls[0].Sender, static_cast<TObject*>(enc.Task(0))) << st.Name;
        EXPECT_EQ(calls[0].Context, enc.Task(0)->InputFile(int(k))) << st.Name;
    }
}

// PreviewBitmap switched off during a run holds from the next picture on, whichever thread
// switches it: the handler itself (on the calling thread, on the main thread while a worker waits
// for it, on the worker), the main thread while the handler runs on the worker, or the main thread
// after the run took a picture for a preview and before the preview reached it. It used to be
// undone by the run writing back the set it had read before the handler.
TEST_F(RunFaultsTest, PreviewBitmapsStopAtOnceWhenSwitchedOff)
{
    const QString src = dir->filePath("previews.mkv");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-c:v", "ffv1", src}));
    enum TWho { kHandler, kMainWhileHandlerWaits, kMainBeforeDelivery };
    struct Case { const char* Name; int Threads; bool OnMain; TWho Who; };
    const Case cases[] = {
        {"handler, run on the calling thread", 0, true, kHandler},
        {"handler on the main thread, worker run", 1, true, kHandler},
        {"handler on the worker", 1, false, kHandler},
        {"main thread while the handler waits on the worker", 1, false, kMainWhileHandlerWaits},
        {"main thread before the second preview reaches it", 1, true, kMainBeforeDelivery},
    };
    for (const Case& c : cases) {
        tc::Deadline deadline(120, c.Name);
        TFFEncoder enc;
        enc.SetPreviewBitmap(true);
        enc.SetTriggerEventInMainThread(c.OnMain);
        std::atomic<int> previews{0};
        std::mutex m;
        std::condition_variable cv;
        bool asked = false, switched = false;
        enc.OnPreviewBitmap = [&](TObject*, const TPreviewInfo&) {
            if (++previews != 1 || c.Who == kMainBeforeDelivery)
                return;
            if (c.Who == kHandler) {
                enc.SetPreviewBitmap(false);
                return;
            }
            std::unique_lock l(m);
            asked = true;
            cv.wait_for(l, std::chrono::seconds(60), [&] { return switched; });
        };
        TTerminateInfo r;
        std::atomic<bool> ended{false};
        enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) {
            if (i.TaskIndex >= 0)
                r = i;
            else
                ended = true;
        };
        ASSERT_EQ(enc.AddTask(src), 0) << enc.LastErrMsg().toStdString();
        ASSERT_TRUE(enc.SetOutputFile(0, dir->filePath("previews.avi"), QStringLiteral("vcodec=mpeg4<CRLF>s=80x60")));
        enc.Task(0)->PreviewInterval = 0;   // every picture
        if (c.Who == kMainBeforeDelivery) {
            // Between the run's reading of the set and the preview's delivery to the main thread.
            auto relay = enc.Task(0)->OnPreviewBitmap;
            enc.Task(0)->OnPreviewBitmap = [&enc, relay, taken = std::make_shared<std::atomic<int>>(0)](TObject* ASender, TBitmap* ABitmap,
                                                                                                       int AFrame, Int64 APTS) {
                if (++*taken == 2)
                    CallInMainThread([&enc] { enc.SetPreviewBitmap(false); });
                relay(ASender, ABitmap, AFrame, APTS);
            };
        }
        enc.Start(c.Threads);
        if (c.Who == kMainWhileHandlerWaits) {
            ASSERT_TRUE(WaitUntil([&] { std::lock_guard l(m); return asked; }, 60000)) << c.Name;
            enc.SetPreviewBitmap(false);
            {
                std::lock_guard l(m);
                switched = true;
            }
            cv.notify_all();
        }
        ASSERT_TRUE(WaitUntil([&] { return ended.load(); }, 60000)) << c.Name;
        EXPECT_TRUE(r.Finished) << c.Name << ": " << r.ExceptionMsg.toStdString();
        EXPECT_EQ(previews.load(), 1) << c.Name;
        EXPECT_FALSE(enc.Task(0)->PostHooks() & phBitmap) << c.Name;
    }
}

// The preview window (here a stand-in that counts) goes the moment the preview is switched off,
// also while the run's thread waits in the middle of painting: no picture is painted after that.
TEST_F(RunFaultsTest, ThePreviewWindowGoesAtOnceWhenSwitchedOff)
{
    // What the stand-in saw; one window a run.
    static std::atomic<bool> gone{false};
    static std::atomic<int> windows{0}, paints{0}, paintsAfterGone{0};
    static std::function<void()> onFirstPaint;
    struct Window : TPreviewSink {
        ~Window() override { gone = true; }
        bool PaintFrame(TBitmap*, int, Int64) override
        {
            if (gone)
                ++paintsAfterGone;
            if (++paints == 1)
                onFirstPaint();
            return !gone;
        }
        void Close() override { gone = true; }
    };
    SetPreviewSinkFactory([]() -> TPreviewSink* {
        ++windows;
        return new Window;
    });
    const TScopeExit restore([] {
        SetPreviewSinkFactory(nullptr);
        onFirstPaint = nullptr;
    });
    const QString src = dir->filePath("window.mkv");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-c:v", "ffv1", src}));
    struct Case { const char* Name; int Threads; bool FromMain; };
    const Case cases[] = {
        {"from the painting, run on the calling thread", 0, false},
        {"from the painting, worker run", 1, false},
        {"from the main thread while the worker paints", 1, true},
    };
    for (const Case& c : cases) {
        tc::Deadline deadline(120, c.Name);
        gone = false;
        windows = paints = paintsAfterGone = 0;
        TFFEncoder enc;
        enc.SetPreview(true);
        std::atomic<bool> ended{false}, goneAtOnce{false};
        enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) {
            if (i.TaskIndex < 0)
                ended = true;
        };
        std::mutex m;
        std::condition_variable cv;
        bool painting = false, switched = false;
        // The first paint switches the preview off itself, or waits until the main thread has.
        onFirstPaint = [&] {
            if (!c.FromMain) {
                enc.SetPreview(false);
                goneAtOnce = gone.load();
                return;
            }
            std::unique_lock l(m);
            painting = true;
            cv.wait_for(l, std::chrono::seconds(60), [&] { return switched; });
        };
        ASSERT_EQ(enc.AddTask(src), 0) << enc.LastErrMsg().toStdString();
        ASSERT_TRUE(enc.SetOutputFile(0, dir->filePath("window.avi"), QStringLiteral("vcodec=mpeg4<CRLF>s=80x60")));
        enc.Task(0)->PreviewInterval = 0;   // every picture
        enc.Start(c.Threads);
        if (c.FromMain) {
            ASSERT_TRUE(WaitUntil([&] { std::lock_guard l(m); return painting; }, 60000)) << c.Name;
            enc.SetPreview(false);
            goneAtOnce = gone.load();
            {
                std::lock_guard l(m);
                switched = true;
            }
            cv.notify_all();
        }
        ASSERT_TRUE(WaitUntil([&] { return ended.load(); }, 60000)) << c.Name;
        EXPECT_TRUE(goneAtOnce) << c.Name;
        EXPECT_EQ(windows.load(), 1) << c.Name;
        EXPECT_EQ(paints.load(), 1) << c.Name;
        EXPECT_EQ(paintsAfterGone.load(), 0) << c.Name;
        EXPECT_FALSE(enc.Task(0)->PostHooks() & phPreview) << c.Name;
        EXPECT_EQ(enc.Task(0)->Previewer(), nullptr) << c.Name;
    }
}

// The decoder is asked for the channel count of the encoder it feeds: a decoder that can mix down
// (AC-3) hands out that many channels itself, as the audio event shows; one that cannot (FLAC)
// keeps its own and the resampler mixes. The output has the encoder's count either way.
TEST_F(RunFaultsTest, TheDecoderIsAskedForTheEncodersChannelCount)
{
    const QString ac3 = dir->filePath("six.ac3"), flac = dir->filePath("six.flac");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "sine=duration=1:sample_rate=48000", "-ac", "6", "-c:a", "ac3", ac3}));
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "sine=duration=1:sample_rate=48000", "-ac", "6", "-c:a", "flac", flac}));
    struct Case { const char* Name; QString Source; int Channels; int Decoded; };
    const Case cases[] = {
        {"AC-3 to stereo", ac3, 2, 2},
        {"AC-3 to mono", ac3, 1, 1},
        {"AC-3 kept at six", ac3, 6, 6},
        {"FLAC to stereo", flac, 2, 6},
    };
    for (const Case& c : cases) {
        TFFEncoder enc;
        std::set<int> decoded;
        enc.OnAudioHook = [&](TObject*, int, Int64, uint8_t*, int, int, int AChannels, int) { decoded.insert(AChannels); };
        const QString out = dir->filePath(QStringLiteral("channels_%1.wav").arg(&c - cases));
        TTerminateInfo r = Convert(enc, c.Source, out, QStringLiteral("AudioHook=1<CRLF>ac=%1").arg(c.Channels));
        ASSERT_TRUE(r.Finished) << c.Name << ": " << r.ExceptionMsg.toStdString();
        EXPECT_EQ(decoded, std::set<int>{c.Decoded}) << c.Name;
        const QJsonObject probe = tc::Probe(out);
        EXPECT_EQ(probe["streams"].toArray()[0].toObject()["channels"].toInt(), c.Channels) << c.Name;
        EXPECT_NEAR(tc::DecodedSeconds(out), 1.0, 0.05) << c.Name;
    }
}

} // namespace
