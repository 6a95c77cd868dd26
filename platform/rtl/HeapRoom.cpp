#include "platform/rtl/HeapRoom.h"

#if QUILLORY_HEAP_ROOM
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {
// The C library's own pad of each heap growth (what a first small allocation of a process shows:
// the heap grows by 128 KiB plus the page it needs).
constexpr int KDefaultTopPad = 128 * 1024;
// Always served from the heap itself, never from a mapping of its own (the library's lowest
// threshold for that is 128 KiB).
constexpr std::size_t KProbeBlock = 64 * 1024;
constexpr std::uintptr_t KPageMask = 4096 - 1;

char* programBreak()
{
    return static_cast<char*>(sbrk(0));
}
}  // namespace

THeapRoom::THeapRoom(std::size_t Bytes)
{
    if (Bytes < KMinBytes)
        return;
    Bytes = std::min(Bytes, KMaxBytes);
    // Every growth of the heap takes what it needs plus this pad, and a trim leaves this much: the
    // room is neither taken in small steps nor given back while the load still needs it.
    if (mallopt(M_TOP_PAD, int(Bytes)) != 1)
        return;
    FPadSet = true;
    char* const before = programBreak();
    // The heap grows only when its free room runs out: blocks are taken until it does, or until it
    // turns out to hold that much free room already (pages it has touched before, which then serve
    // the load), and given back at once.
    std::vector<void*> taken;
    taken.reserve(Bytes / KProbeBlock + 1);
    for (std::size_t got = 0; got < Bytes && programBreak() == before; got += KProbeBlock) {
        void* p = std::malloc(KProbeBlock);
        if (!p)
            break;
        taken.push_back(p);
    }
    for (void* p : taken)
        std::free(p);
    char* const after = programBreak();
    if (after <= before)
        return;
    // Only the growth is advised: what lay below it may already be in small pages.
    char* const begin = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(before) & ~KPageMask);
    if (madvise(begin, std::size_t(after - begin), MADV_HUGEPAGE) == 0) {
        FBegin = begin;
        FEnd = after;
    }
}

THeapRoom::~THeapRoom()
{
    if (FPadSet)
        mallopt(M_TOP_PAD, KDefaultTopPad);
}

#else

THeapRoom::THeapRoom(std::size_t) {}
THeapRoom::~THeapRoom() = default;

#endif
