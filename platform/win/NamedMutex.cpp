/*
 * Implements a mutex between processes as an exclusive flock on a file in the runtime folder.
 * Create and Open both pass through OpenFile, which checks the file before a handle exists.
 * WaitFor repeats TryLock with growing pauses, and FLocked records whether this handle holds the
 * lock.
 */
#include "platform/win/NamedMutex.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

TNamedMutex::~TNamedMutex()
{
    Release();
    if (FFd >= 0)
        ::close(FFd);
}

std::unique_ptr<TNamedMutex> TNamedMutex::OpenFile(const String& name, bool create)
{
    const String path = KernelObject::LockFilePath(name);
    if (path.isEmpty())
        return nullptr;
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW makes the open fail on a symbolic link. O_CLOEXEC keeps the descriptor out of
    // programs started from here, which would otherwise hold the lock on after this process died.
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
    if (create)
        flags |= O_CREAT;
    const int fd = ::open(native.constData(), flags, 0600);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    // A lock file planted by someone else (or a device, fifo, ...) is not ours to trust.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !KernelObject::IsPrivateToUser(fd)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<TNamedMutex>(new TNamedMutex(fd, path));
}

std::unique_ptr<TNamedMutex> TNamedMutex::Create(const String& name)
{
    return OpenFile(name, true);
}

std::unique_ptr<TNamedMutex> TNamedMutex::Open(const String& name)
{
    return OpenFile(name, false);
}

bool TNamedMutex::Unlink(const String& name)
{
    const String path = KernelObject::LockFilePath(name);
    return !path.isEmpty() && ::unlink(QFile::encodeName(path).constData()) == 0;
}

bool TNamedMutex::TryLock()
{
    // Locking is not counted: a second TryLock on the holding handle succeeds, and one Release
    // frees it.
    if (FLocked)
        return true;
    int rc;
    do
        rc = ::flock(FFd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    FLocked = rc == 0;
    return FLocked;
}

TKernelWaitResult TNamedMutex::WaitFor(int TimeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // A negative TimeoutMs is clamped only to keep the deadline valid; the tests below then ignore
    // it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(TimeoutMs, 0));
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        if (TryLock())
            return TKernelWaitResult::Signaled;
        // This reads the errno left by flock inside TryLock, so no other call may come between
        // them.
        if (errno != EWOULDBLOCK)
            return TKernelWaitResult::Error;
        const auto now = Clock::now();
        if (TimeoutMs >= 0 && now >= deadline)
            return TKernelWaitResult::Timeout;
        // Pauses run 200, 400, 800, 1600, 3200, 6400, then 10000 microseconds, each cut to the
        // time left so the last sleep does not overshoot the deadline.
        auto step = pause;
        if (TimeoutMs >= 0)
            step = std::min(step, std::chrono::duration_cast<std::chrono::microseconds>(deadline - now));
        std::this_thread::sleep_for(step);
        // Back off to 10 ms so a long wait does not spin, while a short hold is noticed quickly.
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
}

void TNamedMutex::Release()
{
    if (FLocked)
        ::flock(FFd, LOCK_UN);
    FLocked = false;
}
