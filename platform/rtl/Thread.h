#pragma once
// TThread: a worker thread in the class library's manner, over QThread.
//
// - A thread runs only after Start(): C++ cannot run a derived Execute from the base constructor,
//   so every thread is created suspended whatever CreateSuspended says; the owner attaches
//   OnTerminate and the other handlers, then calls Start().
// - Execute runs on the worker. An exception that leaves it ends the thread and is kept as
//   FatalException.
// - When Execute has returned and the worker has ended, OnTerminate runs on the main thread
//   (through the event loop, or inside WaitFor); afterwards the object deletes itself when
//   FreeOnTerminate is set.
// - Synchronize(method) runs the method on the main thread while the caller waits (directly when
//   called on the main thread); an exception it raises is raised again in the caller. Queue(method)
//   runs it there later without waiting (directly on the main thread). Both are served by the Qt
//   event loop of the application and by CheckSynchronize, which WaitFor calls while it waits, so a
//   main thread waiting for a worker never deadlocks with that worker's Synchronize.
// - Deleting a TThread (on the main thread) that still runs sets Terminated and waits for it; its
//   queued calls and its OnTerminate are dropped, and a Synchronize it makes meanwhile is not run
//   but raises EThread in the worker. C++ destroys the derived parts before ~TThread runs, so a
//   derived class whose Execute uses its own fields calls StopBeforeDestruction() first in its
//   own destructor.
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Types.h"
#include <atomic>
#include <exception>
#include <functional>
#include <memory>

using TThreadMethod = std::function<void()>;

class TThread : public TObject {
public:
    explicit TThread(bool CreateSuspended = true);
    ~TThread() override;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Raises EThread "Cannot call Start on a running or terminated thread" when started before.
    void Start();
    void Resume() { Start(); }
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }
    // Waits until the thread has ended and answers ReturnValue. On the main thread it serves
    // Synchronize/Queue calls meanwhile and has run OnTerminate when it returns. Raises EThread for
    // a thread never started, for a thread that frees itself, and when called by the thread itself.
    int WaitFor();

    bool Suspended() const { return !FStarted; }
    bool Finished() const { return FFinished; }
    bool FreeOnTerminate() const { return FFreeOnTerminate; }
    void SetFreeOnTerminate(bool Value) { FFreeOnTerminate = Value; }
    int ReturnValue() const { return FReturnValue; }
    void SetReturnValue(int Value) { FReturnValue = Value; }
    // The system's id of the worker (0 before Start); right after Start it waits for the worker to
    // begin, so that Start itself does not (a transfer starts several threads per download).
    Cardinal ThreadID() const;
    // The exception that ended Execute (an exception other than Exception is kept as an Exception
    // with its text); nullptr when Execute returned normally.
    Exception* FatalException() const { return FFatalException; }

    TNotifyEvent OnTerminate;

    void Synchronize(const TThreadMethod& Method) { Synchronize(this, Method); }
    static void Synchronize(TThread* AThread, const TThreadMethod& Method);
    void Queue(const TThreadMethod& Method) { Queue(this, Method); }
    static void Queue(TThread* AThread, const TThreadMethod& Method);
    // Drops the calls that AThread queued and that have not run yet.
    static void RemoveQueuedEvents(TThread* AThread);
    static bool IsMainThread();

protected:
    virtual void Execute() = 0;
    // Runs OnTerminate; called on the main thread after the worker ended.
    virtual void DoTerminate();
    // What the destructor does before freeing anything: sets Terminated, drops the queued calls and
    // the OnTerminate of this thread, waits until the worker has ended (serving other threads'
    // Synchronize calls when on the main thread). Safe to call more than once.
    void StopBeforeDestruction();

private:
    class Worker;
    friend class Worker;
    friend bool CheckSynchronize(int Timeout);
    friend class TSyncService;  // the main thread's side of Synchronize and Queue
    void threadProc();
    void finishOnMainThread();
    void waitServingMainThread();

    std::unique_ptr<Worker> FThread;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FStarted{false};
    std::atomic<bool> FFinished{false};
    std::atomic<bool> FFreeOnTerminate{false};
    std::atomic<bool> FDestroying{false};
    std::atomic<int> FReturnValue{0};
    std::atomic<Cardinal> FThreadID{0};
    std::exception_ptr FFatalHolder;
    Exception* FFatalException = nullptr;
};

// Runs the Synchronize and Queue calls waiting for the main thread; waits up to Timeout ms for
// one to arrive when none is there. True when at least one ran. Raises EThread when called on
// another thread.
bool CheckSynchronize(int Timeout = 0);
