// The POSIX stand-ins of the named kernel objects: lock-file mutex, shared memory, named events.
#include "TraceReader.h"
#include "platform/win/KernelObject.h"
#include "platform/win/NamedEvent.h"
#include "platform/win/NamedMutex.h"
#include "platform/win/SharedMemory.h"

#include <gtest/gtest.h>
#include <QFile>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString MutexName = QStringLiteral("Global\\QuilloryTestMutex");
const QString MapName = QStringLiteral("Global\\QuilloryTestMap");
const QString EventName = QStringLiteral("Global\\QuilloryTestEvent");

// TearDown runs before Env is destroyed, while the runtime folder that the object names derive
// from is still in force. Unlinking after Env had restored the environment would aim at other
// names and leave this test's objects behind.
class KernelObjectTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        TNamedMutex::Unlink(MutexName);
        TSharedMemory::Unlink(MapName);
        TNamedEvent::Unlink(EventName);
    }
    TTraceTestEnvironment Env;
};

TEST_F(KernelObjectTest, NamesFollowTheRuntimeFolder)
{
    EXPECT_EQ(KernelObject::BaseName(QStringLiteral("Global\\DbTraceMap")), QStringLiteral("DbTraceMap"));
    // The namespace prefix up to the first backslash is dropped and every separator left after it
    // becomes an underscore, so "Local\a\b/c" yields one flat file name, "a_b_c", with no folder
    // parts.
    EXPECT_EQ(KernelObject::BaseName(QStringLiteral("Local\\a\\b/c")), QStringLiteral("a_b_c"));
    EXPECT_EQ(KernelObject::LockFilePath(MutexName), Env.RuntimeFolder() + QStringLiteral("/QuilloryTestMutex.lock"));
    const std::string here = KernelObject::PosixName(MapName);
    EXPECT_EQ(here.rfind("/QuilloryTestMap-", 0), 0u);
    // The fixed part has 17 characters and the suffix adds 8, so the whole name is 25 long
    // whatever the length of the runtime folder's path.
    EXPECT_EQ(here.size(), std::string("/QuilloryTestMap-").size() + 8);
    // Another runtime folder (another user or session) gives other names.
    TTraceTestEnvironment other;
    // Constructing the second environment has already redirected XDG_RUNTIME_DIR, so the same call
    // now yields a different suffix. Its destructor puts this fixture's folder back before
    // TearDown unlinks the names.
    EXPECT_NE(KernelObject::PosixName(MapName), here);
}

TEST_F(KernelObjectTest, MutexHandlesExcludeEachOtherAndTimeOut)
{
    auto a = TNamedMutex::Create(MutexName);
    ASSERT_TRUE(a);
    // Both handles live in one process and one thread, so exclusion has to work per handle, not
    // per process or per thread.
    auto b = TNamedMutex::Open(MutexName);
    ASSERT_TRUE(b);
    EXPECT_FALSE(TNamedMutex::Open(QStringLiteral("Global\\NoSuchMutex")));
    EXPECT_EQ(a->WaitFor(0), TKernelWaitResult::Signaled);
    EXPECT_FALSE(b->TryLock());
    EXPECT_EQ(b->WaitFor(50), TKernelWaitResult::Timeout);
    a->Release();
    EXPECT_EQ(b->WaitFor(50), TKernelWaitResult::Signaled);
    b.reset();  // closing the handle releases it
    EXPECT_TRUE(a->TryLock());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(a->FileName()).constData(), &st), 0);
    // The mask removes the file type bits from st_mode and leaves the permissions: read and write
    // for the owner, nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(KernelObjectTest, MutexOfADeadHolderIsFree)
{
    // The mutex is created before the fork so that the lock file exists when the child opens it by
    // path.
    auto mine = TNamedMutex::Create(MutexName);
    ASSERT_TRUE(mine);
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const QByteArray path = QFile::encodeName(mine->FileName());
    const pid_t child = ::fork();
    if (child == 0) {
        // A fresh open gives the child an open file description of its own. A flock lock belongs
        // to that description, so the child's lock conflicts with the parent's handle although
        // both name the same file.
        const int fd = ::open(path.constData(), O_RDWR);
        ::flock(fd, LOCK_EX);
        // The child reports through one pipe and then blocks on the other. It first closes its own
        // copy of the release pipe's write end, since otherwise its read would never see end of
        // file if the parent died.
        char c = 1;
        (void)!::write(ready[1], &c, 1);
        ::close(release[1]);
        (void)!::read(release[0], &c, 1);  // holds the lock until the parent has tried it (or is gone)
        ::_exit(0);  // dies holding the lock
    }
    char c;
    // The byte arrives only after the child's flock call has returned, so the TryLock below cannot
    // run too early.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_FALSE(mine->TryLock());
    (void)!::write(release[1], &c, 1);
    // The kernel drops the lock when the child's descriptor closes at exit. The long limit leaves
    // time for that exit; a stale lock file alone must not block the wait.
    EXPECT_EQ(mine->WaitFor(5000), TKernelWaitResult::Signaled);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
}

TEST_F(KernelObjectTest, MutexRefusesAPlantedLockFile)
{
    const QByteArray path = QFile::encodeName(KernelObject::LockFilePath(MutexName));
    // Readable by others: not a file only we control.
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0600);
    // The wider mode is set with fchmod afterwards because the umask could strip those bits from
    // the mode passed to open.
    ASSERT_GE(fd, 0);
    ::fchmod(fd, 0644);
    ::close(fd);
    EXPECT_FALSE(TNamedMutex::Open(MutexName));
    // Create must not adopt an unsuitable file that already exists, so it is refused just as Open
    // is.
    EXPECT_FALSE(TNamedMutex::Create(MutexName));
    ::unlink(path.constData());
    // A symbolic link is not followed.
    QFile target(Env.WorkFolder() + QStringLiteral("/target"));
    // The link's target really exists, so the refusal below cannot come from a dangling link.
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.close();
    ASSERT_EQ(::symlink(QFile::encodeName(target.fileName()).constData(), path.constData()), 0);
    EXPECT_FALSE(TNamedMutex::Open(MutexName));
}

TEST_F(KernelObjectTest, SharedMemoryIsPrivateAndSizedByTheObject)
{
    auto created = TSharedMemory::Create(MapName, 5000);
    ASSERT_TRUE(created);
    // Creation is exclusive: a second Create under a live name fails even for a smaller size. The
    // named event behaves differently and hands out the existing object.
    EXPECT_FALSE(TSharedMemory::Create(MapName, 10));
    ASSERT_TRUE(created->Map());
    created->Data()[4999] = 0x5A;
    auto opened = TSharedMemory::Open(MapName);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(opened->Map());
    // 5000 is not a multiple of a memory page, so the opener must report the object's own length
    // and not one rounded up to whole pages. Index 4999 is the last valid byte.
    EXPECT_EQ(opened->Size(), 5000u);
    EXPECT_EQ(opened->Data()[4999], 0x5A);
    EXPECT_TRUE(TSharedMemory::Exists(MapName));
    EXPECT_TRUE(TSharedMemory::Unlink(MapName));
    EXPECT_FALSE(TSharedMemory::Exists(MapName));
    EXPECT_FALSE(TSharedMemory::Open(MapName));
    EXPECT_EQ(opened->Data()[4999], 0x5A);  // a mapping outlives the name

    // An object others may open is refused.
    const int fd = ::shm_open(KernelObject::PosixName(MapName).c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ::fchmod(fd, 0666);
    // The object gets a real size so that its permissions, not an empty length, are the reason for
    // the refusal.
    ASSERT_EQ(::ftruncate(fd, 4096), 0);
    ::close(fd);
    EXPECT_FALSE(TSharedMemory::Open(MapName));
}

TEST_F(KernelObjectTest, EventIsAutoResetAndDoesNotCount)
{
    auto ev = TNamedEvent::Create(EventName);
    ASSERT_TRUE(ev);
    EXPECT_TRUE(ev->Created());
    auto other = TNamedEvent::Open(EventName);
    ASSERT_TRUE(other);
    // Create on an existing name succeeds and returns a handle to the same event; Created() tells
    // the maker from a later opener.
    EXPECT_FALSE(TNamedEvent::Create(EventName)->Created());
    EXPECT_EQ(ev->WaitFor(20), TKernelWaitResult::Timeout);
    other->SetEvent();
    other->SetEvent();
    // Two SetEvent calls leave one pending signal. The first wait consumes it and the second times
    // out, where a plain counting semaphore would let both through.
    EXPECT_EQ(ev->WaitFor(20), TKernelWaitResult::Signaled);
    EXPECT_EQ(ev->WaitFor(20), TKernelWaitResult::Timeout);
    other->SetEvent();
    // The reset discards a signal nobody has waited for yet, so even a zero wait finds nothing.
    ev->ResetEvent();
    EXPECT_EQ(ev->WaitFor(0), TKernelWaitResult::Timeout);
    EXPECT_FALSE(TNamedEvent::Open(QStringLiteral("Global\\NoSuchEvent")));
}

TEST_F(KernelObjectTest, EventOpenToOthersIsRefused)
{
    sem_t* sem = ::sem_open(KernelObject::PosixName(EventName).c_str(), O_CREAT, 0600, 0u);
    ASSERT_NE(sem, SEM_FAILED);
    ::sem_close(sem);
    // On Linux a named semaphore is a file under /dev/shm with "sem." before its name; substr(1)
    // removes the leading slash of the POSIX name. The mode is changed through that path because
    // sem_open returns no descriptor.
    const std::string file = "/dev/shm/sem." + KernelObject::PosixName(EventName).substr(1);
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    EXPECT_FALSE(TNamedEvent::Open(EventName));
    EXPECT_FALSE(TNamedEvent::Create(EventName));
}

}  // namespace
