/*
 * Builds an auto-reset event on a named semaphore whose count stands for the event's state: above
 * 0 is set, 0 is not set. Create and Open both go through OpenSem, which hands out an object only
 * after the ownership check. SetEvent then posts, and a successful WaitFor takes that post back.
 * Closing a handle leaves the name in place until Unlink.
 */
#include "platform/win/NamedEvent.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// glibc keeps named semaphores as /dev/shm/sem.<name without the slash>.
std::string SemaphoreFile(const std::string& posixName)
{
    return "/dev/shm/sem." + posixName.substr(1);
}

bool SemaphoreIsPrivate(const std::string& posixName)
{
    struct stat st {};
    if (::stat(SemaphoreFile(posixName).c_str(), &st) != 0)
        return false;
    return st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

TNamedEvent::~TNamedEvent()
{
    if (FSem)
        ::sem_close(FSem);
}

std::unique_ptr<TNamedEvent> TNamedEvent::OpenSem(const String& name, bool create)
{
    const std::string posix = KernelObject::PosixName(name);
    sem_t* sem = SEM_FAILED;
    bool created = false;
    if (create) {
        // O_EXCL makes this call succeed only for the real creator, which is how Created() knows.
        // The initial count 0 means not set.
        sem = ::sem_open(posix.c_str(), O_CREAT | O_EXCL, 0600, 0u);
        created = sem != SEM_FAILED;
        if (!created && errno != EEXIST)
            return nullptr;
    }
    // Reached for a plain open and when the name already existed; if it was unlinked in between,
    // this open fails too.
    if (sem == SEM_FAILED)
        sem = ::sem_open(posix.c_str(), 0);
    if (sem == SEM_FAILED)
        return nullptr;
    // sem_open gives no descriptor to fstat, so the check goes by the semaphore's file path.
    if (!SemaphoreIsPrivate(posix)) {
        ::sem_close(sem);
        return nullptr;
    }
    return std::unique_ptr<TNamedEvent>(new TNamedEvent(sem, created));
}

std::unique_ptr<TNamedEvent> TNamedEvent::Create(const String& name)
{
    return OpenSem(name, true);
}

std::unique_ptr<TNamedEvent> TNamedEvent::Open(const String& name)
{
    return OpenSem(name, false);
}

bool TNamedEvent::Unlink(const String& name)
{
    return ::sem_unlink(KernelObject::PosixName(name).c_str()) == 0;
}

bool TNamedEvent::Exists(const String& name)
{
    struct stat st {};
    return ::stat(SemaphoreFile(KernelObject::PosixName(name)).c_str(), &st) == 0;
}

bool TNamedEvent::SetEvent()
{
    int value = 0;
    // A count above 0 means the event is already set; another post would let a second wait
    // through.
    if (::sem_getvalue(FSem, &value) == 0 && value > 0)
        return true;
    return ::sem_post(FSem) == 0;
}

TKernelWaitResult TNamedEvent::WaitFor(int TimeoutMs)
{
    int rc;
    if (TimeoutMs < 0) {
        do
            rc = ::sem_wait(FSem);
        while (rc != 0 && errno == EINTR);
    } else {
        timespec deadline {};
        ::clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += TimeoutMs / 1000;
        deadline.tv_nsec += long(TimeoutMs % 1000) * 1000000L;
        // tv_nsec must stay below one second or the wait fails with EINVAL. For 1500 ms from 10 s
        // + 700000000 ns, the sum 11 s + 1200000000 ns becomes 12 s + 200000000 ns.
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        // The deadline is absolute, so restarting after a signal does not lengthen the wait.
        do
            rc = ::sem_clockwait(FSem, CLOCK_MONOTONIC, &deadline);
        while (rc != 0 && errno == EINTR);
    }
    if (rc == 0)
        return TKernelWaitResult::Signaled;
    return errno == ETIMEDOUT ? TKernelWaitResult::Timeout : TKernelWaitResult::Error;
}

void TNamedEvent::ResetEvent()
{
    // Takes posts until none is left; it never blocks.
    while (::sem_trywait(FSem) == 0) {
    }
}
