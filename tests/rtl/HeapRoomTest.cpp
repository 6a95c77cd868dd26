#include "platform/rtl/HeapRoom.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
constexpr std::size_t KMiB = std::size_t(1) << 20;

const char* programBreak()
{
    return static_cast<const char*>(sbrk(0));
}

// The "VmFlags" line of the mapping that holds an address, from /proc/self/smaps.
std::string flagsOfMappingAt(const void* address)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= a && a < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return std::string();
}

bool advisedForHugePages(const void* address)
{
    return flagsOfMappingAt(address).find(" hg") != std::string::npos;
}

// A short-lived block of the size a parse frees on the way; a free that large may trim the heap.
// (Written out so that the compiler cannot drop the pair.)
void freeLargeBlock()
{
    void* volatile p = std::malloc(100 * 1024);
    std::free(p);
}

// A load like a restored list: many small blocks that stay, written to, and on the way the larger
// short-lived blocks a parse frees (each such free may trim the heap's top).
std::vector<void*> smallBlocks(std::size_t total)
{
    std::vector<void*> kept;
    kept.reserve(total / 200 + 1);
    for (std::size_t n = 0; n < total; n += 200) {
        void* p = std::malloc(200);
        std::memset(p, 1, 200);
        kept.push_back(p);
        if (kept.size() % 64 == 0)
            freeLargeBlock();
    }
    return kept;
}

void freeAll(std::vector<void*>& blocks)
{
    for (void* p : blocks)
        std::free(p);
    blocks.clear();
}
}  // namespace

TEST(HeapRoom, ALoadFillsTheAdvisedRoomAndWhatItLeftGoesBackAfterwards)
{
    if (!THeapRoom::KPrepares)
        GTEST_SKIP() << "this build's allocator is not the C library's heap";
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    std::vector<void*> load;
    const char* roomEnd = nullptr;
    {
        THeapRoom room(16 * KMiB);
        ASSERT_NE(room.AdvisedBegin(), nullptr) << "no room was made";
        roomEnd = room.AdvisedEnd();
        EXPECT_GE(std::size_t(roomEnd - room.AdvisedBegin()), 15 * KMiB);
        EXPECT_TRUE(advisedForHugePages(room.AdvisedBegin())) << flagsOfMappingAt(room.AdvisedBegin());

        load = smallBlocks(12 * KMiB);
        // Every block of the load lies in the room: none of it was given back and taken again in
        // small pages while the load ran. (Its first blocks may come from the free room the heap
        // had below the growth.)
        EXPECT_LT(static_cast<const char*>(load.front()), roomEnd);
        for (const void* p : {load[load.size() / 2], load.back()}) {
            EXPECT_GE(static_cast<const char*>(p), room.AdvisedBegin());
            EXPECT_LT(static_cast<const char*>(p), roomEnd);
            EXPECT_TRUE(advisedForHugePages(p)) << flagsOfMappingAt(p);
        }
    }
    // After the scope the next trim gives the unused part of the room back to the system.
    freeLargeBlock();
    EXPECT_LT(programBreak(), static_cast<const char*>(load.back()) + KMiB);
    EXPECT_LT(programBreak(), roomEnd - 2 * KMiB);
    freeAll(load);
}

TEST(HeapRoom, NothingIsTakenForASmallLoadOrWhenTheHeapHasTheRoomAlready)
{
    if (!THeapRoom::KPrepares)
        GTEST_SKIP() << "this build's allocator is not the C library's heap";
    {
        const char* before = programBreak();
        THeapRoom room(THeapRoom::KMinBytes - 1);
        EXPECT_EQ(room.AdvisedBegin(), nullptr);
        EXPECT_EQ(programBreak(), before);
    }
    // 24 MiB freed below a block that stays: free room the heap cannot trim.
    std::vector<void*> freed = smallBlocks(24 * KMiB);
    const auto top = std::max_element(freed.begin(), freed.end());
    void* pin = *top;
    freed.erase(top);
    freeAll(freed);
    {
        const char* before = programBreak();
        THeapRoom room(16 * KMiB);
        EXPECT_EQ(room.AdvisedBegin(), nullptr);
        EXPECT_EQ(programBreak(), before) << "the heap grew although it had the room";
    }
    std::free(pin);
}
