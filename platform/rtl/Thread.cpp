#include "platform/rtl/Thread.h"
#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {
struct SyncItem {
    TThread* owner = nullptr;
    TThreadMethod method;
    bool blocking = false;
    bool termination = false;  // the end of a worker: OnTerminate, then FreeOnTerminate
    bool done = false;
    std::exception_ptr error;
    // Its own caller waits on it: waking every waiting thread for each served call costs each of
    // them a context switch per call of any other thread.
    std::condition_variable served;
};

struct SyncQueue {
    std::mutex mutex;
    std::condition_variable arrived;  // main thread: an item arrived
    std::deque<std::shared_ptr<SyncItem>> items;
    std::atomic<bool> wakePosted{false};
};

SyncQueue& syncQueue()
{
    static SyncQueue q;
    return q;
}

// The thread that started the program; used when no application object exists.
const std::thread::id gStartThread = std::this_thread::get_id();

void wakeMainThread()
{
    SyncQueue& q = syncQueue();
    q.arrived.notify_all();
    QCoreApplication* app = QCoreApplication::instance();
    if (app && !q.wakePosted.exchange(true))
        QMetaObject::invokeMethod(app, [] { CheckSynchronize(0); }, Qt::QueuedConnection);
}

void post(const std::shared_ptr<SyncItem>& item)
{
    {
        std::lock_guard lock(syncQueue().mutex);
        syncQueue().items.push_back(item);
    }
    wakeMainThread();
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
    FThread->start();
    // ThreadID is known once Start returns, as it is in the class library.
    std::unique_lock lock(FThread->startedMutex);
    FThread->startedCv.wait(lock, [this] { return FThread->started; });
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
    if (QCoreApplication* app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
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
    item->method = Method;
    item->blocking = true;
    post(item);
    SyncQueue& q = syncQueue();
    {
        std::unique_lock lock(q.mutex);
        item->served.wait(lock, [&] { return item->done; });
    }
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
}

bool CheckSynchronize(int Timeout)
{
    if (!TThread::IsMainThread())
        throw EThread(QStringLiteral("CheckSynchronize called from a thread that is not the main thread"));
    SyncQueue& q = syncQueue();
    q.wakePosted = false;
    bool ran = false;
    {
        std::unique_lock lock(q.mutex);
        if (q.items.empty() && Timeout > 0)
            q.arrived.wait_for(lock, std::chrono::milliseconds(Timeout), [&] { return !q.items.empty(); });
    }
    for (;;) {
        std::shared_ptr<SyncItem> item;
        {
            std::lock_guard lock(q.mutex);
            if (q.items.empty())
                break;
            item = q.items.front();
            q.items.pop_front();
        }
        ran = true;
        const bool ownerGoing = item->owner && item->owner->FDestroying;
        if (item->termination) {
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
            item->method();
        } catch (...) {
            if (item->blocking)
                item->error = std::current_exception();
            else
                qWarning("Exception in a queued thread call was dropped");
        }
        if (item->blocking) {
            {
                std::lock_guard lock(q.mutex);
                item->done = true;
                item->served.notify_one();
            }
        }
    }
    return ran;
}
