#pragma once
// Named file-mapping stand-in over POSIX shared memory (shm_open + mmap).
// Objects are created with mode 0600; Open refuses an object that belongs to another user or is
// open to others, so nobody else can feed us a header or read what we write. The size of a mapping
// is the object's real size (fstat), never a size someone wrote into the area.
#include "platform/rtl/Types.h"
#include <cstddef>
#include <cstdint>
#include <memory>

class TSharedMemory {
public:
    ~TSharedMemory();
    TSharedMemory(const TSharedMemory&) = delete;
    TSharedMemory& operator=(const TSharedMemory&) = delete;

    // Creates a new object of Size bytes (zero-filled); fails when one of that name exists.
    static std::unique_ptr<TSharedMemory> Create(const String& name, std::size_t size);
    // Opens an existing object for reading and writing; fails when it is missing or not private.
    static std::unique_ptr<TSharedMemory> Open(const String& name);
    // Removes the name (mappings already made stay valid). True when it existed.
    static bool Unlink(const String& name);
    static bool Exists(const String& name);

    // Maps the whole object; its size is taken from fstat at this moment.
    bool Map();
    void Unmap();
    bool Mapped() const { return FData != nullptr; }
    std::uint8_t* Data() const { return FData; }
    std::size_t Size() const { return FSize; }
    // The object's size now (fstat); 0 on failure.
    std::size_t ObjectSize() const;
    // The object's name was removed since it was opened (its last link gone): whoever made it has
    // given it up, and a new object may stand under the name.
    bool Unlinked() const;

private:
    explicit TSharedMemory(int fd) : FFd(fd) {}
    int FFd = -1;
    std::uint8_t* FData = nullptr;
    std::size_t FSize = 0;
};
