/*
 * Checks TThread with real workers whose code is supplied as a lambda through TWorker. Synchronize
 * blocks the worker until its call has run on the main thread, while Queue leaves a call there
 * without waiting; the main thread runs them while it sits in WaitFor or its event loop. Locals
 * shared with a worker are mostly plain variables, read once WaitFor, a deletion or a returned
 * blocking call has ordered the accesses; flags that the main thread polls while a worker may
 * still run are atomic.
 */
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Thread.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <stdexcept>
#include <gtest/gtest.h>
#include <unistd.h>
#include "support/Wait.h"

using testsupport::RunEventsFor;
using testsupport::WaitUntil;

namespace {
// Runs body as the thread's code, so a test can state its worker in place. The flag behind
// destroyed, when set, must outlive the object, as the destructor writes it.
class TWorker : public TThread {
public:
    std::function<void(TWorker*)> body;
    std::atomic<bool>* destroyed = nullptr;
    ~TWorker() override
    {
        StopBeforeDestruction();  // Execute uses `body`, which dies with this part of the object
        // Set after the stop, so true also means that Execute has ended.
        if (destroyed)
            *destroyed = true;
    }

protected:
    void Execute() override
    {
        if (body)
            body(this);
    }
};

QThread* mainThread() { return QCoreApplication::instance()->thread(); }

}  // namespace

TEST(Thread, SynchronizeRunsOnTheMainThreadWhileItWaitsAndOnTerminateRunsThereAfterTheEnd)
{
    QThread* executeThread = nullptr;
    QList<QThread*> syncThreads;
    QThread* terminateThread = nullptr;
    std::atomic<bool> executeEnded = false;
    bool endedBeforeTerminate = false, finishedInTerminate = false;
    TObject* sender = nullptr;
    std::atomic<Cardinal> workerId = 0;

    TWorker w;
    w.body = [&](TWorker* self) {
        executeThread = QThread::currentThread();
        workerId = Cardinal(::gettid());
        // The list needs no lock: the calls run on the main thread one after another while the
        // worker is blocked.
        for (int i = 0; i < 3; ++i)
            self->Synchronize([&] { syncThreads << QThread::currentThread(); });
        self->SetReturnValue(7);
        executeEnded = true;
    };
    w.OnTerminate = [&](TObject* s) {
        terminateThread = QThread::currentThread();
        endedBeforeTerminate = executeEnded;
        finishedInTerminate = w.Finished();
        sender = s;
    };
    EXPECT_TRUE(w.Suspended());
    EXPECT_EQ(w.ThreadID(), 0u);
    w.Start();
    // Known as soon as Start returns, whether or not the worker has begun yet.
    const Cardinal id = w.ThreadID();
    EXPECT_NE(id, 0u);
    // WaitFor on the main thread serves the worker's Synchronize calls instead of deadlocking.
    EXPECT_EQ(w.WaitFor(), 7);
    EXPECT_EQ(id, workerId.load());
    EXPECT_NE(executeThread, mainThread());
    EXPECT_EQ(syncThreads, QList<QThread*>({mainThread(), mainThread(), mainThread()}));
    EXPECT_EQ(terminateThread, mainThread()) << "OnTerminate has run when WaitFor returns";
    EXPECT_TRUE(endedBeforeTerminate);
    EXPECT_TRUE(finishedInTerminate);
    EXPECT_EQ(sender, &w);
    EXPECT_EQ(w.FatalException(), nullptr);
    EXPECT_THROW(w.Start(), EThread);
}

TEST(Thread, FreeOnTerminateFreesAfterOnTerminateThroughTheEventLoop)
{
    std::atomic<bool> destroyed = false;
    // Starts true, so the later check for false also proves that OnTerminate ran.
    bool destroyedAtTerminate = true;
    QThread* terminateThread = nullptr;
    bool workerEnded = false;
    auto* w = new TWorker;
    w->destroyed = &destroyed;
    w->SetFreeOnTerminate(true);
    w->body = [](TWorker* self) { self->Synchronize([] {}); };
    w->OnTerminate = [&](TObject* s) {
        terminateThread = QThread::currentThread();
        destroyedAtTerminate = destroyed;
        workerEnded = static_cast<TWorker*>(s)->Finished();
    };
    w->Start();
    // The pointer is still good here: the worker cannot get past its Synchronize call until the
    // main thread handles events, which it first does in WaitUntil.
    EXPECT_THROW(w->WaitFor(), EThread) << "a thread that frees itself cannot be waited for";
    EXPECT_TRUE(WaitUntil([&] { return destroyed.load(); }));
    EXPECT_EQ(terminateThread, mainThread());
    EXPECT_FALSE(destroyedAtTerminate) << "OnTerminate runs before the object is freed";
    EXPECT_TRUE(workerEnded);
}

TEST(Thread, QueuedCallsRunOnTheMainThreadInOrder)
{
    QList<int> seen;
    QList<QThread*> threads;
    TWorker w;
    w.body = [&](TWorker* self) {
        // The queued call copies i, as it may run after the loop has moved on or ended.
        for (int i = 0; i < 100; ++i)
            self->Queue([&, i] {
                seen << i;
                threads << QThread::currentThread();
            });
    };
    w.Start();
    w.WaitFor();
    QList<int> expected;
    for (int i = 0; i < 100; ++i)
        expected << i;
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(threads.count(mainThread()), 100);

    // On the main thread both run at once.
    int direct = 0;
    TThread::Synchronize(nullptr, [&] { ++direct; });
    TThread::Queue(nullptr, [&] { ++direct; });
    EXPECT_EQ(direct, 2);
}

TEST(Thread, ExceptionsEndExecuteAsFatalExceptionAndCrossSynchronize)
{
    struct Case {
        const char* name;
        std::function<void()> raise;
        QString message;
        bool isConvertError;
    };
    // A class-library exception keeps its type across the thread, which the dynamic_cast below
    // checks; a standard one arrives as a library exception holding its what text.
    const std::vector<Case> cases = {
        {"class-library exception", [] { throw EConvertError("bad value"); }, "bad value", true},
        {"standard exception", [] { throw std::runtime_error("broken"); }, "broken", false},
    };
    for (const auto& c : cases) {
        TWorker w;
        w.body = [&](TWorker*) { c.raise(); };
        w.Start();
        w.WaitFor();
        ASSERT_NE(w.FatalException(), nullptr) << c.name;
        EXPECT_EQ(w.FatalException()->Message(), c.message) << c.name;
        EXPECT_EQ(dynamic_cast<EConvertError*>(w.FatalException()) != nullptr, c.isConvertError) << c.name;
    }

    QString caught;
    QString checkOnWorker;
    TWorker w;
    w.body = [&](TWorker* self) {
        try {
            // The throw happens on the main thread and comes out of Synchronize on the worker,
            // where it is caught; so no fatal exception remains at the end.
            self->Synchronize([] { throw EAbort("stopped on the main thread"); });
        } catch (const EAbort& e) {
            caught = e.Message();
        }
        try {
            CheckSynchronize();
        } catch (const EThread& e) {
            checkOnWorker = e.Message();
        }
    };
    w.Start();
    w.WaitFor();
    EXPECT_EQ(caught, "stopped on the main thread");
    EXPECT_FALSE(checkOnWorker.isEmpty()) << "CheckSynchronize belongs to the main thread";
    EXPECT_EQ(w.FatalException(), nullptr);
}

TEST(Thread, DeletingARunningThreadStopsItAndDropsItsQueuedCalls)
{
    std::atomic<bool> queued = false, destroyed = false;
    bool queuedCallRan = false, terminateRan = false, syncRan = false, syncRefused = false;
    int loops = 0;
    auto* w = new TWorker;
    w->destroyed = &destroyed;
    w->body = [&](TWorker* self) {
        self->Queue([&] { queuedCallRan = true; });
        queued = true;
        while (!self->Terminated()) {
            ++loops;
            QThread::msleep(1);
        }
        try {
            self->Synchronize([&] { syncRan = true; });
        } catch (const EThread&) {
            syncRefused = true;
        }
    };
    w->OnTerminate = [&](TObject*) { terminateRan = true; };
    w->Start();
    // Yields without handling events, as an event round here could run the queued call before the
    // delete.
    while (!queued)
        QThread::yieldCurrentThread();
    // The destructor asks the worker to stop and waits: Terminated turns true, the loop ends, and
    // the worker's Synchronize is refused with EThread instead of waiting for a main thread that
    // is itself waiting.
    delete w;
    EXPECT_TRUE(destroyed);
    // Gives a leftover queued call its chance to run, so the flag staying false means it was
    // dropped.
    QCoreApplication::processEvents();
    EXPECT_FALSE(queuedCallRan);
    EXPECT_FALSE(terminateRan);
    EXPECT_FALSE(syncRan) << "the object's derived parts are gone";
    EXPECT_TRUE(syncRefused) << "the worker is answered instead of left waiting";

    TWorker never;
    EXPECT_THROW(never.WaitFor(), EThread) << "never started";
}

// Several workers hammer the main thread through the event loop, the way transfers report every
// block: each blocking call has run (and its queued calls before it) when it returns, calls of one
// worker keep their order, and an exception still comes back through the fast path.
TEST(Thread, ManyWorkersCallingAtOnceKeepOrderAndResults)
{
    constexpr int kWorkers = 4;
    constexpr int kCalls = 3000;
    struct Seen {
        QList<int> order;  // written on the main thread only, read by its worker after a call returned
        int wrongThread = 0;
        int notRunOnReturn = 0;
        int exceptionsBack = 0;
    };
    // Sized once and not grown, so the references taken into it stay valid.
    std::vector<Seen> seen(kWorkers);
    std::vector<std::unique_ptr<TWorker>> workers;
    std::atomic<int> ended = 0;
    for (int w = 0; w < kWorkers; ++w) {
        auto worker = std::make_unique<TWorker>();
        Seen& s = seen[w];
        worker->body = [&s](TWorker* self) {
            int expected = 0;
            for (int i = 0; i < kCalls; ++i) {
                // Round i queues 2i and then synchronizes 2i + 1, so the finished list must read 0
                // to 5999 without gaps.
                const int n = 2 * i;
                self->Queue([&s, n] { s.order << n; });
                try {
                    self->Synchronize([&s, n, i] {
                        if (QThread::currentThread() != mainThread())
                            ++s.wrongThread;
                        s.order << n + 1;
                        if (i % 97 == 0)
                            throw std::runtime_error(std::to_string(i));
                    });
                } catch (const std::runtime_error& e) {
                    if (i % 97 == 0 && e.what() == std::to_string(i))
                        ++s.exceptionsBack;
                }
                expected += 2;
                // After round 0 the size must be 2, after round 1 it must be 4; a smaller size
                // means the queued or the blocking call had not run.
                if (s.order.size() != expected)
                    ++s.notRunOnReturn;
            }
        };
        worker->OnTerminate = [&ended](TObject*) { ++ended; };
        workers.push_back(std::move(worker));
    }
    for (auto& w : workers)
        w->Start();
    // Only the event loop serves them here: no WaitFor, no CheckSynchronize.
    EXPECT_TRUE(WaitUntil([&] { return ended.load() == kWorkers; }));
    for (auto& w : workers)
        w->WaitFor();

    QList<int> expected;
    for (int i = 0; i < 2 * kCalls; ++i)
        expected << i;
    for (int w = 0; w < kWorkers; ++w) {
        EXPECT_EQ(seen[w].order, expected) << "worker " << w;
        EXPECT_EQ(seen[w].wrongThread, 0) << "worker " << w;
        EXPECT_EQ(seen[w].notRunOnReturn, 0) << "worker " << w;
        // Rounds 0, 97, 194 and so on up to 2910 throw: 3096 / 97 rounds down to 31.
        EXPECT_EQ(seen[w].exceptionsBack, (kCalls + 96) / 97) << "worker " << w;
        EXPECT_EQ(workers[w]->FatalException(), nullptr) << "worker " << w;
    }
}

// A worker that frees itself may still be running when the program ends (a transfer detached by
// its task as the last window closed): the end waits for it, and its last calls find nothing gone.
namespace {
// At namespace scope because the exit handler is a plain function pointer, so its lambda can
// capture nothing. Exit handlers run in reverse order of registration, so the one that sets this
// flag releases the worker before anything registered earlier is torn down.
std::atomic<bool> gEnding{false};
}

TEST(Thread, ProgramEndsCleanlyWhileAFreeingWorkerStillRuns)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process, so its exit leaves the test program alive; a crash or
    // another exit code fails the check.
    EXPECT_EXIT(
        {
            CheckSynchronize(0);  // the main thread's call queue exists before the end starts
            auto* w = new TWorker;
            w->SetFreeOnTerminate(true);
            w->body = [](TWorker* self) {
                // Holds the worker until the exit has begun, so that its 20000 queued calls can
                // overlap the program's teardown.
                while (!gEnding)
                    QThread::yieldCurrentThread();
                for (int i = 0; i < 20000; ++i)
                    self->Queue([] {});
            };
            w->Start();
            std::atexit([] { gEnding = true; });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
