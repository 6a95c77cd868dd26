#pragma once
// Named mutex stand-in: an flock()ed file in the user's runtime folder.
// The kernel drops the lock when the holder closes the file or dies, so a crashed holder never
// leaves the mutex taken. The lock file itself may outlive its creator: whether "another process
// has the mutex" is answered by TryLock, not by the file's existence. Waiting polls LOCK_NB until
// the time-out, because flock has no timed form.
// One TNamedMutex is one handle; two handles of the same name exclude each other even inside one
// process (each holds its own open file description).
#include "platform/win/KernelObject.h"
#include <memory>

class TNamedMutex {
public:
    ~TNamedMutex();
    TNamedMutex(const TNamedMutex&) = delete;
    TNamedMutex& operator=(const TNamedMutex&) = delete;

    // Creates the lock file (mode 0600) or opens the existing one.
    static std::unique_ptr<TNamedMutex> Create(const String& name);
    // Opens an existing lock file only (the creator is someone else); fails when it is missing,
    // not a regular file or not the current user's.
    static std::unique_ptr<TNamedMutex> Open(const String& name);
    static bool Unlink(const String& name);

    bool TryLock();
    // Takes the lock, trying for at most TimeoutMs milliseconds (0 = one try, <0 = no limit).
    TKernelWaitResult WaitFor(int TimeoutMs);
    void Release();
    bool Locked() const { return FLocked; }
    String FileName() const { return FPath; }

private:
    TNamedMutex(int fd, const String& path) : FFd(fd), FPath(path) {}
    static std::unique_ptr<TNamedMutex> OpenFile(const String& name, bool create);
    int FFd = -1;
    String FPath;
    bool FLocked = false;
};
