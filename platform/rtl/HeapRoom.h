#pragma once
// Room in the heap for a bulk of allocations that stay (a restored list of many thousands of small
// objects). Each fresh page the process touches costs a fault of its own, and on virtual machines
// that price can be most of such a load: while a THeapRoom lives, the heap has at least Bytes of
// free room at its top, taken from the system in one step and advised for huge pages, so the load
// touches a handful of 2 MiB pages instead of thousands of small ones. The room the load did not
// use goes back to the system at the heap's next trim after the scope ends.
//
// Only the C library's main heap (the main thread's) is prepared; with another C library or a
// sanitizer's allocator the object does nothing, and on a kernel without huge pages the room is
// taken without the advice.
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QUILLORY_HEAP_SANITIZED 1
#endif
#endif
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(QUILLORY_HEAP_SANITIZED)
#define QUILLORY_HEAP_ROOM 1
#else
#define QUILLORY_HEAP_ROOM 0
#endif

class THeapRoom {
public:
    // Below this a load's page faults do not matter and the heap is left as it is.
    static constexpr std::size_t KMinBytes = std::size_t(4) << 20;
    // A load larger than this is the system's business (swap, overcommit), not ours.
    static constexpr std::size_t KMaxBytes = std::size_t(1) << 30;

    // Whether this build prepares anything at all.
    static constexpr bool KPrepares = QUILLORY_HEAP_ROOM;

    explicit THeapRoom(std::size_t Bytes);
    ~THeapRoom();
    THeapRoom(const THeapRoom&) = delete;
    THeapRoom& operator=(const THeapRoom&) = delete;

    // The fresh part of the heap advised for huge pages, or empty when nothing was prepared.
    const char* AdvisedBegin() const { return FBegin; }
    const char* AdvisedEnd() const { return FEnd; }

private:
    bool FPadSet = false;
    char* FBegin = nullptr;
    char* FEnd = nullptr;
};
