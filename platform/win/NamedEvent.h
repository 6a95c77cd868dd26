#pragma once
// Named auto-reset event stand-in over a POSIX named semaphore (sem_open).
// Set posts the semaphore only while it is 0, so repeated Sets before a wait count as one, as an
// event's would; WaitFor takes the post, which resets the event. Semaphores are created with mode
// 0600 and one that belongs to another user or is open to others is refused.
// Unlike a Windows event, the name outlives its handles until Unlink: the creator decides.
#include "platform/win/KernelObject.h"
#include <memory>
#include <semaphore.h>

class TNamedEvent {
public:
    ~TNamedEvent();
    TNamedEvent(const TNamedEvent&) = delete;
    TNamedEvent& operator=(const TNamedEvent&) = delete;

    // Creates the event, not set, or opens the existing one (Created() tells which).
    static std::unique_ptr<TNamedEvent> Create(const String& name);
    // Opens an existing event only.
    static std::unique_ptr<TNamedEvent> Open(const String& name);
    static bool Unlink(const String& name);
    static bool Exists(const String& name);

    bool Created() const { return FCreated; }
    bool SetEvent();
    // Waits at most TimeoutMs milliseconds (<0 = no limit) for the event and resets it.
    TKernelWaitResult WaitFor(int TimeoutMs);
    void ResetEvent();

private:
    TNamedEvent(sem_t* sem, bool created) : FSem(sem), FCreated(created) {}
    static std::unique_ptr<TNamedEvent> OpenSem(const String& name, bool create);
    sem_t* FSem = nullptr;
    bool FCreated = false;
};
