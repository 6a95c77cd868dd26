#include "platform/rtl/Thread.h"
#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

// The event loop gets its turn at least this often while calls keep arriving.
constexpr auto kMainBudget = std::chrono::milliseconds(5);

struct SyncItem {
    TThread* owner = nullptr;
    TThreadMethod method;
    // A blocking call's method stays in its waiting caller; only a queued call keeps a copy.
    const TThreadMethod* callerMethod = nullptr;
    bool blocking = false;
    bool termination = false;  // the end of a worker: OnTerminate, then FreeOnTerminate
    std::exception_ptr error;  // written before done is set, read after it was seen
    // The caller of a blocking call waits on this word alone (futex): waking every waiting thread
    // for each served call would cost each of them a context switch per call of any other thread.
    std::atomic<int> done{0};
};

struct SyncQueue {
    std::mutex mutex;
    std::condition_variable arrived;  // main thread: an item arrived
    std::deque<std::shared_ptr<SyncItem>> items;
    std::atomic<int> count{0};  // items.size(), for looking without the lock
    // Set while a wake is on its way or the main thread is serving: posters then need not wake it.
    std::atomic<bool> wakePosted{false};
};

SyncQueue& syncQueue()
{
    static SyncQueue q;
    return q;
}

// The thread that started the program; used when no application object exists.
const std::thread::id gStartThread = std::this_thread::get_id();

// Set once the program's static objects are going: the main thread's calls no longer run.
std::atomic<bool> gProgramEnding{false};

// The workers that run. A worker that frees itself may still run when the program ends (a
// transfer its task detached as the last window closed): the program's end waits for them, since
// the call queue they post to goes with the other static objects. Built after the call queue, so
// it goes first.
struct RunningWorkers {
    RunningWorkers() { syncQueue(); }
    ~RunningWorkers();
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<TThread*> workers;
};

RunningWorkers& runningWorkers()
{
    static RunningWorkers r;
    return r;
}

}  // namespace

// The main thread's side of Synchronize and Queue.
class TSyncService {
public:
    // Runs the calls waiting for the main thread; true when one ran.
    static bool ServePending();
    static void ServeFromEventLoop();
};

namespace {
void postWake(QCoreApplication* app)
{
    QMetaObject::invokeMethod(app, [] { TSyncService::ServeFromEventLoop(); }, Qt::QueuedConnection);
}

// Whether workers may still reach the application object: from its construction until the first
// step of its destructor. After that the main thread may be past the object at any moment, so a
// worker that had read the application's address just before could post to freed memory.
std::mutex gApplicationMutex;
bool gApplicationLive = false;

void applicationEnding()
{
    const std::lock_guard lock(gApplicationMutex);
    gApplicationLive = false;
}

void applicationStarting()
{
    {
        const std::lock_guard lock(gApplicationMutex);
        gApplicationLive = true;
    }
    qAddPostRoutine(applicationEnding);
}

void wakeMainThread()
{
    SyncQueue& q = syncQueue();
    q.arrived.notify_all();
    if (q.wakePosted.load(std::memory_order_acquire))
        return;  // a wake is on its way
    const std::lock_guard lock(gApplicationMutex);
    QCoreApplication* app = gApplicationLive ? QCoreApplication::instance() : nullptr;
    if (app && !q.wakePosted.exchange(true))
        postWake(app);
}

void post(const std::shared_ptr<SyncItem>& item)
{
    {
        std::lock_guard lock(syncQueue().mutex);
        syncQueue().items.push_back(item);
        syncQueue().count.fetch_add(1);
    }
    wakeMainThread();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(applicationStarting)

// Run by the event loop after a wake: serve what is there, and what arrives while serving, up to
// a budget after which the event loop gets its turn. Nothing waits here for calls to come: a call
// that arrives later posts its own wake.
void TSyncService::ServeFromEventLoop()
{
    SyncQueue& q = syncQueue();
    const Clock::time_point start = Clock::now();
    for (;;) {
        q.wakePosted = true;  // serving: posters need not wake us (a nested call may have cleared it)
        ServePending();
        if (q.count.load(std::memory_order_acquire) == 0)
            break;
        if (Clock::now() - start >= kMainBudget) {
            // More is waiting: come back after the event loop handled what else is there.
            if (QCoreApplication* app = QCoreApplication::instance())
                postWake(app);
            return;
        }
    }
    q.wakePosted = false;
    // An item posted after the last look found the flag still set and posted no wake.
    if (q.count.load() > 0 && !q.wakePosted.exchange(true)) {
        if (QCoreApplication* app = QCoreApplication::instance())
            postWake(app);
    }
}

namespace {
RunningWorkers::~RunningWorkers()
{
    gProgramEnding = true;
    {
        std::lock_guard lock(mutex);
        for (TThread* t : workers)
            t->Terminate();
    }
    // Blocking calls are answered (refused) and the ends served while the workers finish; a worker
    // that does not stop within the bound is left to the end of the process.
    const Clock::time_point until = Clock::now() + std::chrono::seconds(5);
    for (;;) {
        TSyncService::ServePending();
        std::unique_lock lock(mutex);
        if (workers.empty() || Clock::now() >= until)
            break;
        ended.wait_for(lock, std::chrono::milliseconds(10));
    }
    TSyncService::ServePending();
}
}  // namespace

class TThread::Worker : public QThread {
public:
    explicit Worker(TThread* owner) : FOwner(owner) {}
    std::mutex startedMutex;
    std::condition_variable startedCv;
    bool started = false;

protected:
    void run() override { FOwner->threadProc(); }

private:
    TThread* FOwner;
};

TThread::TThread(bool /*CreateSuspended*/) : FThread(std::make_unique<Worker>(this)) {}

TThread::~TThread() { StopBeforeDestruction(); }

void TThread::StopBeforeDestruction()
{
    FDestroying = true;
    RemoveQueuedEvents(this);
    if (FStarted && !FThread->isFinished()) {
        Terminate();
        if (IsMainThread() && QThread::currentThread() != FThread.get())
            waitServingMainThread();
        else if (QThread::currentThread() != FThread.get())
            FThread->wait();
    }
    RemoveQueuedEvents(this);
    if (QThread::currentThread() != FThread.get())
        FThread->wait();
}

void TThread::Start()
{
    if (FStarted.exchange(true))
        throw EThread(QStringLiteral("Cannot call Start on a running or terminated thread"));
    {
        RunningWorkers& r = runningWorkers();
        std::lock_guard lock(r.mutex);
        r.workers.push_back(this);
    }
    FThread->start();
}

Cardinal TThread::ThreadID() const
{
    // Known from the moment Start returns, as in the class library: asked before the worker has
    // begun, the caller waits for it.
    if (FStarted && FThreadID == 0) {
        std::unique_lock lock(FThread->startedMutex);
        FThread->startedCv.wait(lock, [this] { return FThread->started; });
    }
    return FThreadID;
}

void TThread::threadProc()
{
    FThreadID = Cardinal(::gettid());
    {
        std::lock_guard lock(FThread->startedMutex);
        FThread->started = true;
    }
    FThread->startedCv.notify_all();
    if (!FTerminated) {
        try {
            Execute();
        } catch (Exception& e) {
            FFatalHolder = std::current_exception();
            FFatalException = &e;
        } catch (const std::exception& e) {
            FFatalHolder = std::make_exception_ptr(Exception(String::fromLocal8Bit(e.what())));
        } catch (...) {
            FFatalHolder = std::make_exception_ptr(Exception(QStringLiteral("Unknown exception in thread")));
        }
        if (FFatalHolder && !FFatalException) {
            try {
                std::rethrow_exception(FFatalHolder);
            } catch (Exception& e) {
                FFatalException = &e;
            }
        }
    }
    FFinished = true;
    auto item = std::make_shared<SyncItem>();
    item->owner = this;
    item->termination = true;
    post(item);
    // The last touch of the program's objects: the end of the program may go on from here.
    RunningWorkers& r = runningWorkers();
    std::lock_guard lock(r.mutex);
    std::erase(r.workers, this);
    r.ended.notify_all();
}

void TThread::finishOnMainThread()
{
    // The worker posted this as its last act; let it end completely first.
    FThread->wait();
    try {
        DoTerminate();
    } catch (const std::exception& e) {
        qWarning("Exception in OnTerminate: %s", e.what());
    }
    if (FFreeOnTerminate)
        delete this;
}

void TThread::DoTerminate()
{
    if (OnTerminate)
        OnTerminate(this);
}

void TThread::waitServingMainThread()
{
    SyncQueue& q = syncQueue();
    while (!FThread->isFinished()) {
        {
            std::unique_lock lock(q.mutex);
            q.arrived.wait_for(lock, std::chrono::milliseconds(20),
                               [&] { return !q.items.empty() || FFinished.load(); });
        }
        CheckSynchronize(0);
    }
    FThread->wait();
}

int TThread::WaitFor()
{
    if (!FStarted)
        throw EThread(QStringLiteral("Cannot wait for a thread that was never started"));
    if (QThread::currentThread() == FThread.get())
        throw EThread(QStringLiteral("A thread cannot wait for itself"));
    if (FFreeOnTerminate)
        throw EThread(QStringLiteral("Cannot wait for a thread that frees itself"));
    if (IsMainThread()) {
        waitServingMainThread();
        // Its end (OnTerminate) is queued by now: run it before answering.
        CheckSynchronize(0);
    } else {
        FThread->wait();
    }
    return FReturnValue;
}

bool TThread::IsMainThread()
{
    {
        const std::lock_guard lock(gApplicationMutex);
        if (QCoreApplication* app = gApplicationLive ? QCoreApplication::instance() : nullptr)
            return QThread::currentThread() == app->thread();
    }
    return std::this_thread::get_id() == gStartThread;
}

void TThread::Synchronize(TThread* AThread, const TThreadMethod& Method)
{
    if (!Method)
        return;
    if (IsMainThread()) {
        Method();
        return;
    }
    auto item = std::make_shared<SyncItem>();
    item->owner = AThread;
    item->callerMethod = &Method;  // lives until we return, and we return only once it ran
    item->blocking = true;
    post(item);
    // Asleep until the main thread has run it.
    while (item->done.load(std::memory_order_acquire) == 0)
        item->done.wait(0, std::memory_order_acquire);
    if (item->error)
        std::rethrow_exception(item->error);
}

void TThread::Queue(TThread* AThread, const TThreadMethod& Method)
{
    if (!Method)
        return;
    if (IsMainThread()) {
        Method();
        return;
    }
    auto item = std::make_shared<SyncItem>();
    item->owner = AThread;
    item->method = Method;
    post(item);
}

void TThread::RemoveQueuedEvents(TThread* AThread)
{
    SyncQueue& q = syncQueue();
    std::lock_guard lock(q.mutex);
    // Blocking calls stay: their caller waits for them.
    std::erase_if(q.items, [&](const std::shared_ptr<SyncItem>& i) { return i->owner == AThread && !i->blocking; });
    q.count.store(int(q.items.size()));
}

bool CheckSynchronize(int Timeout)
{
    if (!TThread::IsMainThread())
        throw EThread(QStringLiteral("CheckSynchronize called from a thread that is not the main thread"));
    SyncQueue& q = syncQueue();
    q.wakePosted = false;
    {
        std::unique_lock lock(q.mutex);
        if (q.items.empty() && Timeout > 0)
            q.arrived.wait_for(lock, std::chrono::milliseconds(Timeout), [&] { return !q.items.empty(); });
    }
    return TSyncService::ServePending();
}

bool TSyncService::ServePending()
{
    SyncQueue& q = syncQueue();
    bool ran = false;
    for (;;) {
        std::shared_ptr<SyncItem> item;
        {
            std::lock_guard lock(q.mutex);
            if (q.items.empty())
                break;
            item = std::move(q.items.front());
            q.items.pop_front();
            q.count.fetch_sub(1, std::memory_order_relaxed);
        }
        ran = true;
        const bool ownerGoing = (item->owner && item->owner->FDestroying) || gProgramEnding;
        if (item->termination) {
            // At the program's end no handler runs any more (what they would reach is going).
            if (!ownerGoing)
                item->owner->finishOnMainThread();
            continue;
        }
        try {
            if (ownerGoing) {
                if (item->blocking)
                    throw EThread(QStringLiteral("Synchronize of a thread that is being destroyed"));
                continue;
            }
            if (item->callerMethod)
                (*item->callerMethod)();
            else
                item->method();
        } catch (...) {
            if (item->blocking)
                item->error = std::current_exception();
            else
                qWarning("Exception in a queued thread call was dropped");
        }
        if (item->blocking) {
            item->done.store(1, std::memory_order_release);
            item->done.notify_one();
        }
    }
    return ran;
}
