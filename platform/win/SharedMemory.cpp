/*
 * Wraps a POSIX shared memory object: Create or Open yields a descriptor, and Map turns it into a
 * pointer for the whole object. The destructor unmaps and closes but leaves the name, which goes
 * only through Unlink.
 */
#include "platform/win/SharedMemory.h"
#include "platform/win/KernelObject.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

TSharedMemory::~TSharedMemory()
{
    Unmap();
    if (FFd >= 0)
        ::close(FFd);
}

std::unique_ptr<TSharedMemory> TSharedMemory::Create(const String& name, std::size_t size)
{
    const std::string posix = KernelObject::PosixName(name);
    const int fd = ::shm_open(posix.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    // A new object has size 0. If it cannot be sized, its name is removed again, since a leftover
    // would make the next Create fail.
    if (::ftruncate(fd, off_t(size)) != 0) {
        ::close(fd);
        ::shm_unlink(posix.c_str());
        return nullptr;
    }
    return std::unique_ptr<TSharedMemory>(new TSharedMemory(fd));
}

std::unique_ptr<TSharedMemory> TSharedMemory::Open(const String& name)
{
    const std::string posix = KernelObject::PosixName(name);
    const int fd = ::shm_open(posix.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    if (!KernelObject::IsPrivateToUser(fd)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<TSharedMemory>(new TSharedMemory(fd));
}

bool TSharedMemory::Unlink(const String& name)
{
    return ::shm_unlink(KernelObject::PosixName(name).c_str()) == 0;
}

bool TSharedMemory::Exists(const String& name)
{
    const int fd = ::shm_open(KernelObject::PosixName(name).c_str(), O_RDONLY | O_CLOEXEC, 0);
    // Only ENOENT means absent; an object that exists but may not be opened (EACCES) still counts
    // as existing.
    if (fd < 0)
        return errno != ENOENT;
    ::close(fd);
    return true;
}

std::size_t TSharedMemory::ObjectSize() const
{
    struct stat st {};
    if (FFd < 0 || ::fstat(FFd, &st) != 0 || st.st_size < 0)
        return 0;
    return std::size_t(st.st_size);
}

bool TSharedMemory::Unlinked() const
{
    struct stat st {};
    // A missing descriptor or failed fstat also counts as unlinked.
    return FFd < 0 || ::fstat(FFd, &st) != 0 || st.st_nlink == 0;
}

bool TSharedMemory::Map()
{
    // A repeated Map keeps the first mapping and its size; Unmap must come first to pick up a new
    // size.
    if (FData)
        return true;
    const std::size_t size = ObjectSize();
    // mmap rejects a length of 0, which is also what ObjectSize returns on failure.
    if (size == 0)
        return false;
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, FFd, 0);
    if (p == MAP_FAILED)
        return false;
    FData = static_cast<std::uint8_t*>(p);
    FSize = size;
    return true;
}

void TSharedMemory::Unmap()
{
    if (FData)
        ::munmap(FData, FSize);
    // Clearing both fields makes a second Unmap harmless and lets Map run again.
    FData = nullptr;
    FSize = 0;
}
