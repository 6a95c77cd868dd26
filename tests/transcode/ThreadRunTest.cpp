// Threaded runs of the encoder: at most n tasks at once on worker threads, the final report last,
// pause, stop with wait from the main thread, and the task-list operations.
#include "TranscodeFixtures.h"
#include "Components/transcode/core/FFEncode.h"
#include "platform/rtl/Thread.h"
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonArray>
#include <QThread>
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Span {
    Clock::time_point First, Last;
    std::thread::id Thread;
    int Hooks = 0;
};

// Watches a run: when each task's audio passes the hook (on the engine's thread) and the end
// reports in the order they arrive.
struct RunWatch {
    std::mutex Lock;
    std::map<int, Span> Spans;
    QList<TTerminateInfo> Reports;
    std::atomic<int> HookCalls{0};
    std::atomic<int> ProgressOnMain{0}, ProgressElsewhere{0};
    int HookSleepMs = 2;

    void Attach(TFFEncoder& enc)
    {
        enc.OnAudioHook = [this](TObject*, int task, Int64, uint8_t*, int, int, int, int) {
            {
                std::lock_guard l(Lock);
                Span& s = Spans[task];
                auto now = Clock::now();
                if (s.Hooks++ == 0) {
                    s.First = now;
                    s.Thread = std::this_thread::get_id();
                }
                s.Last = now;
            }
            ++HookCalls;
            std::this_thread::sleep_for(std::chrono::milliseconds(HookSleepMs));
        };
        enc.OnTerminate = [this](TObject*, const TTerminateInfo& info) {
            std::lock_guard l(Lock);
            Reports.append(info);
        };
        enc.OnProgress = [this](TObject*, PProgressInfo) {
            if (TThread::IsMainThread())
                ++ProgressOnMain;
            else
                ++ProgressElsewhere;
        };
    }
    bool Ended()
    {
        std::lock_guard l(Lock);
        return !Reports.isEmpty() && Reports.last().TaskIndex == -1;
    }
    // Most tasks whose hooked spans overlap at one moment.
    int MaxOverlap()
    {
        std::lock_guard l(Lock);
        int best = 0;
        for (const auto& [i, a] : Spans) {
            int n = 0;
            for (const auto& [j, b] : Spans)
                if (b.First <= a.First && a.First <= b.Last)
                    ++n;
            best = std::max(best, n);
        }
        return best;
    }
};

// A WAV file whose trailer was written: the RIFF size and the size of its "data" chunk tell the
// bytes that follow them (the header alone says "unknown", 0xFFFFFFFF), and ffprobe reads a
// length from it.
void ExpectWavWithTrailer(const QString& path)
{
    SCOPED_TRACE(path.toStdString());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the output is gone";
    const QByteArray b = f.readAll();
    auto le32 = [&](qsizetype at) {
        return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8 | quint32(uchar(b[at + 2])) << 16 | quint32(uchar(b[at + 3])) << 24;
    };
    ASSERT_GT(b.size(), 44);
    ASSERT_EQ(b.left(4), "RIFF");
    EXPECT_EQ(le32(4), quint32(b.size() - 8));
    qsizetype at = 12;
    while (at + 8 <= b.size() && b.mid(at, 4) != "data")
        at += 8 + qsizetype(le32(at + 4)) + (le32(at + 4) & 1);
    ASSERT_LE(at + 8, b.size()) << "no data chunk";
    const quint32 data = le32(at + 4);
    EXPECT_GT(data, 0u);
    EXPECT_EQ(qsizetype(data), b.size() - at - 8);
    EXPECT_GT(tc::Probe(path)["format"].toObject()["duration"].toString().toDouble(), 0.0);
}

class ThreadRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tc::LoadLibraries());
        ASSERT_TRUE(dir.isValid());
    }
    QString MakeWav(const QString& name, int seconds)
    {
        QString path = dir.filePath(name);
        EXPECT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", QString("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds),
                                   "-ac", "2", "-c:a", "pcm_s16le", path}));
        return path;
    }
    // Five tasks, each a WAV to WAV conversion with the audio hook on.
    void AddTasks(TFFEncoder& enc, int count, int seconds)
    {
        QString in = MakeWav("in.wav", seconds);
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(enc.AddTask(in), i) << enc.LastErrMsg().toStdString();
            TOutputOptions o;
            o.AudioHook = true;
            o.DisableVideo = true;
            ASSERT_TRUE(enc.SetOutputFile(i, dir.filePath(QString("out%1.wav").arg(i)), &o)) << enc.LastErrMsg().toStdString();
        }
    }
    QTemporaryDir dir;
};

TEST_F(ThreadRunTest, StartTwoRunsAtMostTwoAtOnceAndReportsMinusOneLast)
{
    tc::Deadline deadline(120, "Start(2) on five tasks");
    TFFEncoder enc;
    RunWatch w;
    w.Attach(enc);
    AddTasks(enc, 5, 3);
    enc.Start(2);
    EXPECT_TRUE(enc.Working());
    ASSERT_TRUE(WaitUntil([&] { return w.Ended(); }, 100000));
    EXPECT_TRUE(enc.Terminated());

    ASSERT_EQ(w.Reports.size(), 6);
    EXPECT_EQ(w.Reports.last().TaskIndex, -1);
    EXPECT_TRUE(w.Reports.last().Finished);
    QList<int> seen;
    for (int i = 0; i < 5; ++i) {
        seen << w.Reports[i].TaskIndex;
        EXPECT_TRUE(w.Reports[i].Finished) << i << " " << w.Reports[i].ExceptionMsg.toStdString();
        EXPECT_FALSE(w.Reports[i].Exception);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (QList<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(w.MaxOverlap(), 2);
    for (const auto& [i, s] : w.Spans)
        EXPECT_NE(s.Thread, std::this_thread::get_id()) << "task " << i << " ran on the main thread";
    for (int i = 0; i < 5; ++i)
        EXPECT_GT(tc::Probe(dir.filePath(QString("out%1.wav").arg(i)))["format"].toObject()["duration"].toString().toDouble(), 2.9);
    enc.ClearTasks();
    EXPECT_FALSE(enc.Working());
}

// A worker's nice value is the priority's step from the main thread's, also for a task that the
// worker before it started (a thread inherits its creator's value). Lower priorities are always
// allowed, so the cases need no right to raise one.
TEST_F(ThreadRunTest, WorkersRunAtTheThreadPriority)
{
    tc::Deadline deadline(120, "threaded runs at lower priorities");
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, id_t(getpid()));
    ASSERT_EQ(errno, 0);
    struct Case {
        TThreadPriority Priority;
        int Nice;
    };
    const Case cases[] = {{tpNormal, base}, {tpLower, std::min(base + 5, 19)}, {tpLowest, std::min(base + 10, 19)},
                          {tpIdle, 19}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Priority));
        TFFEncoder enc;
        EXPECT_EQ(enc.ThreadPriority(), tpNormal);
        enc.SetThreadPriority(c.Priority);
        RunWatch w;
        w.HookSleepMs = 0;
        w.Attach(enc);
        std::mutex lock;
        QList<int> seen;   // the nice value of the thread of each audio hook call
        enc.OnAudioHook = [&](TObject*, int, Int64, uint8_t*, int, int, int, int) {
            const int nice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
            std::lock_guard l(lock);
            seen << nice;
        };
        AddTasks(enc, 2, 1);
        enc.Start(1);
        ASSERT_TRUE(WaitUntil([&] { return w.Ended(); }, 100000));
        ASSERT_FALSE(seen.isEmpty());
        for (int nice : seen)
            EXPECT_EQ(nice, c.Nice);
    }
    EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(getpid())), base);
}

TEST_F(ThreadRunTest, StartOneRunsTasksOneAfterAnotherOnAWorker)
{
    tc::Deadline deadline(120, "Start(1) on five tasks");
    TFFEncoder enc;
    RunWatch w;
    w.Attach(enc);
    enc.SetProgressInterval(100);
    AddTasks(enc, 5, 2);
    enc.Start(1);
    ASSERT_TRUE(WaitUntil([&] { return w.Ended(); }, 100000));
    ASSERT_EQ(w.Reports.size(), 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(w.Reports[i].TaskIndex, i);
    EXPECT_EQ(w.Reports[5].TaskIndex, -1);
    EXPECT_EQ(w.MaxOverlap(), 1);
    ASSERT_EQ(w.Spans.size(), 5u);
    for (int i = 1; i < 5; ++i)
        EXPECT_LT(w.Spans[i - 1].Last, w.Spans[i].First) << "task " << i << " began before task " << i - 1 << " ended";
    for (const auto& [i, s] : w.Spans)
        EXPECT_NE(s.Thread, std::this_thread::get_id());
    // Progress comes from the workers and is delivered on the main thread.
    EXPECT_GT(w.ProgressOnMain.load(), 0);
    EXPECT_EQ(w.ProgressElsewhere.load(), 0);
}

TEST_F(ThreadRunTest, StopWithWaitFromTheMainThreadReturnsAndReportsEveryTask)
{
    TFFEncoder enc;
    RunWatch w;
    w.Attach(enc);
    enc.SetProgressInterval(100);   // workers keep waiting for the main thread with progress
    AddTasks(enc, 5, 30);
    enc.Start(2);
    ASSERT_TRUE(WaitUntil([&] { return w.HookCalls > 20; }, 30000));
    {
        // Stop(True) from the main thread comes back (about 50 ms here); a deadlock ends the
        // program after the guard's time instead of hanging. The guard is generous: a loaded
        // machine or a sanitizer build is many times slower, and this is not a timing test.
        tc::Deadline deadline(30, "Stop(True) during a threaded run");
        enc.Stop(true);
    }
    {
        tc::Deadline deadline(30, "final report after Stop(True)");
        ASSERT_TRUE(WaitUntil([&] { return w.Ended(); }, 25000));
    }
    ASSERT_EQ(w.Reports.size(), 6);
    EXPECT_EQ(w.Reports.last().TaskIndex, -1);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(w.Reports[i].Finished) << "task " << w.Reports[i].TaskIndex;
        // A stop is no failure.
        EXPECT_FALSE(w.Reports[i].Exception) << "task " << w.Reports[i].TaskIndex << ": " << w.Reports[i].ExceptionMsg.toStdString();
    }
    // Only the two running tasks wrote anything, and they keep it with its trailer; the tasks
    // that never started leave no file.
    EXPECT_LE(w.Spans.size(), 2u);
    EXPECT_GE(w.Spans.size(), 1u);
    enc.ClearTasks();
    for (int i = 0; i < 5; ++i)
        if (w.Spans.count(i))
            ExpectWavWithTrailer(dir.filePath(QString("out%1.wav").arg(i)));
        else
            EXPECT_FALSE(QFileInfo::exists(dir.filePath(QString("out%1.wav").arg(i)))) << i;
}

TEST_F(ThreadRunTest, PauseHoldsTheWorkerAndResumeLetsItFinish)
{
    tc::Deadline deadline(120, "pause and resume");
    TFFEncoder enc;
    RunWatch w;
    w.Attach(enc);
    AddTasks(enc, 1, 4);
    enc.Start(1);
    ASSERT_TRUE(WaitUntil([&] { return w.HookCalls > 5; }, 30000));
    enc.Pause();
    EXPECT_TRUE(enc.Paused());
    RunEventsFor(100);   // a frame under way may still pass
    int held = w.HookCalls;
    RunEventsFor(400);
    EXPECT_EQ(w.HookCalls.load(), held);
    EXPECT_FALSE(w.Ended());
    enc.Resume();
    EXPECT_FALSE(enc.Paused());
    ASSERT_TRUE(WaitUntil([&] { return w.Ended(); }, 60000));
    ASSERT_EQ(w.Reports.size(), 2);
    EXPECT_TRUE(w.Reports[0].Finished);
    EXPECT_GT(w.HookCalls.load(), held);
}

TEST_F(ThreadRunTest, StopOfAPausedRunReturns)
{
    TFFEncoder enc;
    RunWatch w;
    w.Attach(enc);
    AddTasks(enc, 2, 20);
    enc.Start(1);
    ASSERT_TRUE(WaitUntil([&] { return w.HookCalls > 5; }, 30000));
    enc.Pause();
    {
        tc::Deadline deadline(30, "Stop(True) of a paused run");
        enc.Stop(true);
    }
    ASSERT_TRUE(WaitUntil([&] { return w.Ended(); }, 20000));
    ASSERT_EQ(w.Reports.size(), 3);
    EXPECT_FALSE(w.Reports[0].Finished);
    EXPECT_FALSE(w.Reports[1].Finished);
    EXPECT_FALSE(w.Reports[0].Exception) << w.Reports[0].ExceptionMsg.toStdString();
    EXPECT_FALSE(w.Reports[1].Exception) << w.Reports[1].ExceptionMsg.toStdString();
    enc.ClearTasks();
    ExpectWavWithTrailer(dir.filePath("out0.wav"));
}

// A threaded run that is stopped keeps what it wrote with its trailer, as a run on the calling
// thread does: the worker's reads and writes give up at a stop, its flush and trailers do not.
// Each way of stopping a worker: without waiting, waiting, freeing the encoder while the run is
// paused, and a run that joins two inputs into its output.
TEST_F(ThreadRunTest, AStoppedWorkerKeepsItsOutputWithItsTrailer)
{
    enum How { StopNoWait, StopWait, FreeWhilePaused, JoinedStopWait };
    const std::pair<How, const char*> cases[] = {
        {StopNoWait, "Stop(False)"}, {StopWait, "Stop(True)"}, {FreeWhilePaused, "freed while paused"},
        {JoinedStopWait, "joined, Stop(True)"}};
    const QString in = MakeWav("long.wav", 20);
    for (const auto& [how, name] : cases) {
        SCOPED_TRACE(name);
        tc::Deadline deadline(90, name);
        const QString out = dir.filePath(QString("stopped%1.wav").arg(int(how)));
        auto enc = std::make_unique<TFFEncoder>();
        RunWatch w;
        w.Attach(*enc);
        ASSERT_EQ(enc->AddTask(in), 0) << enc->LastErrMsg().toStdString();
        TOutputOptions o;
        o.AudioHook = true;
        o.DisableVideo = true;
        if (how == JoinedStopWait) {
            ASSERT_TRUE(enc->AddInputFile(0, in)) << enc->LastErrMsg().toStdString();
            o.Join = true;
        }
        ASSERT_TRUE(enc->SetOutputFile(0, out, &o)) << enc->LastErrMsg().toStdString();
        enc->Start(1);
        ASSERT_TRUE(WaitUntil([&] { return w.HookCalls > 5; }, 30000));
        switch (how) {
        case StopNoWait: enc->Stop(false); break;
        case StopWait:
        case JoinedStopWait: enc->Stop(true); break;
        case FreeWhilePaused:
            enc->Pause();
            enc.reset();   // frees the task, which stops its worker and waits for it
            break;
        }
        if (enc) {
            ASSERT_TRUE(WaitUntil([&] { return w.Ended(); }, 30000));
            std::lock_guard l(w.Lock);
            ASSERT_EQ(w.Reports.size(), 2);
            EXPECT_FALSE(w.Reports[0].Finished);
            EXPECT_FALSE(w.Reports[0].Exception) << w.Reports[0].ExceptionMsg.toStdString();
        }
        enc.reset();
        ExpectWavWithTrailer(out);
    }
}

// The end report of a threaded run may clear the tasks or free the encoder, whether it comes on
// the main thread or on a thread of its own: the report ends, and the encoder is idle and takes a
// new run, or is gone.
TEST_F(ThreadRunTest, TheFinalReportMayClearTheTasksOrFreeTheEncoder)
{
    const QString in = MakeWav("short.wav", 1);
    for (const bool onMain : {true, false})
        for (const bool freeIt : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(onMain ? "on the main thread" : "on its own thread",
                                                      freeIt ? "freeing the encoder" : "ClearTasks").toStdString());
            tc::Deadline deadline(60, "ClearTasks or freeing the encoder in the final report");
            auto* enc = new TFFEncoder;
            enc->SetTriggerEventInMainThread(onMain);
            // What the handler saw of the encoder after ClearTasks.
            struct Seen {
                std::atomic<bool> Handled{false}, Working{true}, Terminated{true};
                std::atomic<int> Tasks{-1};
            };
            const auto seen = std::make_shared<Seen>();
            enc->OnTerminate = [seen, freeIt](TObject* sender, const TTerminateInfo& info) {
                auto* e = dynamic_cast<TFFEncoder*>(sender);
                if (!e || info.TaskIndex != -1 || seen->Handled)
                    return;
                if (freeIt) {
                    delete e;
                } else {
                    e->ClearTasks();
                    seen->Working = e->Working();
                    seen->Terminated = e->Terminated();
                    seen->Tasks = e->TasksCount();
                }
                seen->Handled = true;
            };
            ASSERT_EQ(enc->AddTask(in), 0) << enc->LastErrMsg().toStdString();
            ASSERT_TRUE(enc->SetOutputFile(0, dir.filePath("cleared.wav"))) << enc->LastErrMsg().toStdString();
            enc->Start(1);
            ASSERT_TRUE(WaitUntil([&] { return seen->Handled.load(); }, 50000));
            if (freeIt)
                continue;
            EXPECT_FALSE(seen->Working);
            EXPECT_FALSE(seen->Terminated);
            EXPECT_EQ(seen->Tasks, 0);
            // Idle again: a new list of tasks runs to its end.
            std::atomic<int> reports{0};
            enc->OnTerminate = [&](TObject*, const TTerminateInfo&) { ++reports; };
            ASSERT_EQ(enc->AddTask(in), 0) << enc->LastErrMsg().toStdString();
            ASSERT_TRUE(enc->SetOutputFile(0, dir.filePath("again.wav"))) << enc->LastErrMsg().toStdString();
            enc->Start(1);
            ASSERT_TRUE(WaitUntil([&] { return reports == 2; }, 50000));
            EXPECT_TRUE(enc->Terminated());
            delete enc;
        }
}

TEST_F(ThreadRunTest, TaskListOperations)
{
    TFFEncoder enc;
    QString a = MakeWav("a.wav", 1), b = MakeWav("b.wav", 1);
    ASSERT_EQ(enc.AddTask(a), 0);
    ASSERT_EQ(enc.AddTask(b, QStringLiteral("TimeStart=0")), 1);
    TFFmpeg* t0 = enc.Task(0);
    TFFmpeg* t1 = enc.Task(1);
    EXPECT_EQ(enc.GetTaskIndex(t1), 1);
    enc.Exchange(0, 1);
    EXPECT_EQ(enc.GetTaskIndex(t1), 0);
    EXPECT_EQ(enc.GetTaskIndex(t0), 1);
    enc.RemoveTask(0);
    EXPECT_EQ(enc.TasksCount(), 1);
    EXPECT_EQ(enc.GetTaskIndex(t0), 0);
    EXPECT_EQ(enc.GetTaskIndex(nullptr), -1);

    // More inputs: the text form and the record form, then the slot limit.
    enc.SetCustomMaxFiles(2);
    ASSERT_EQ(enc.AddTask(a), 1);
    EXPECT_TRUE(enc.AddInputFile(1, b, QStringLiteral("TimeStart=0")));
    EXPECT_FALSE(enc.AddInputFile(1, b));
    EXPECT_EQ(enc.LastErrMsg(), "max input files 2 reached");
    EXPECT_FALSE(enc.AddInputFile(0, dir.filePath("missing.wav")));
    EXPECT_TRUE(enc.LastErrMsg().contains("missing.wav")) << enc.LastErrMsg().toStdString();

    // Streams carry a name that no protocol opens.
    TOutputOptions o;
    EXPECT_EQ(enc.AddTask(nullptr, QStringLiteral("x")), -1);
    EXPECT_TRUE(enc.LastErrMsg().contains("stream:0:x")) << enc.LastErrMsg().toStdString();
    EXPECT_FALSE(enc.SetOutputStream(0, nullptr, QStringLiteral("y"), &o));
    EXPECT_FALSE(enc.LastErrMsg().isEmpty());

    // The option-text form of an output.
    EXPECT_TRUE(enc.SetOutputFile(0, dir.filePath("o.wav"), QStringLiteral("vn=1<CRLF>ar=22050")));
    EXPECT_TRUE(enc.SetOutputFile(1, dir.filePath("p.wav"), QStringLiteral("ar=8000")));
    std::atomic<int> reports{0};
    enc.OnTerminate = [&](TObject*, const TTerminateInfo&) { ++reports; };
    {
        tc::Deadline deadline(60, "task list run");
        enc.Start(2);
        // Building calls refuse while working, each with its own name.
        struct Refusal { const char* Name; std::function<void()> Call; };
        const Refusal refusals[] = {
            {"AddTask", [&] { enc.AddTask(a); }},
            {"AddInputFile", [&] { enc.AddInputFile(0, a); }},
            {"SetOutputFile", [&] { enc.SetOutputFile(0, dir.filePath("q.wav")); }},
            {"RemoveTask", [&] { enc.RemoveTask(0); }},
            {"Exchange", [&] { enc.Exchange(0, 1); }},
            {"StartTask", [&] { enc.Start(1); }},
        };
        for (const Refusal& r : refusals) {
            try {
                r.Call();
                ADD_FAILURE() << r.Name << " did not refuse";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), QString("Cannot %1 while working.").arg(r.Name));
            }
        }
        ASSERT_TRUE(WaitUntil([&] { return reports == 3; }, 50000));
    }
    EXPECT_EQ(tc::Probe(dir.filePath("o.wav"))["streams"].toArray()[0].toObject()["sample_rate"].toString(), "22050");
    // Two inputs into one output: the first input's audio.
    EXPECT_EQ(tc::Probe(dir.filePath("p.wav"))["streams"].toArray()[0].toObject()["sample_rate"].toString(), "8000");
    enc.ClearTasks();
    EXPECT_EQ(enc.TasksCount(), 0);
}

// Two encoders share one end handler; the pointer each was given as its user data tells the
// handler which one's task ended.
TEST_F(ThreadRunTest, TheUserDataTellsASharedHandlerWhichEncoderCalled)
{
    QString in = MakeWav("in.wav", 1);
    std::mutex lock;
    QStringList ended;
    auto handler = [&](TObject* sender, const TTerminateInfo& info) {
        auto* enc = dynamic_cast<TFFEncoder*>(sender);
        const char* owner = enc && enc->UserData() ? static_cast<const char*>(enc->UserData()) : "none";
        std::lock_guard l(lock);
        ended << QString("%1 %2").arg(owner).arg(info.TaskIndex);
    };
    const char* names[] = {"first", "second"};
    TFFEncoder encoders[2];
    for (int i = 0; i < 2; ++i) {
        TFFEncoder& enc = encoders[i];
        EXPECT_EQ(enc.UserData(), nullptr);
        enc.SetUserData(const_cast<char*>(names[i]));
        ASSERT_EQ(enc.AddTask(in), 0) << enc.LastErrMsg().toStdString();
        ASSERT_TRUE(enc.SetOutputFile(0, dir.filePath(QString("user%1.wav").arg(i)))) << enc.LastErrMsg().toStdString();
        enc.OnTerminate = handler;
    }
    tc::Deadline deadline(60, "two encoders' runs");
    for (TFFEncoder& enc : encoders)
        enc.Start(1);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard l(lock);
        return ended.size() == 4;
    }, 50000));
    std::lock_guard l(lock);
    ended.sort();
    EXPECT_EQ(ended.join(" | ").toStdString(), "first -1 | first 0 | second -1 | second 0");
}

} // namespace
