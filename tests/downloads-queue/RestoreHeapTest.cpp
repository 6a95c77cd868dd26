// Restoring a long saved list leaves the C library's allocator as it found it: its threshold for
// mapping large blocks keeps following the program's frees, so a large block that was freed after
// the restore comes from the heap the next time instead of a fresh mapping (each of which the
// kernel fills page by page again).
#include "downloads/MultiDownloader.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace {

[[maybe_unused]] bool WriteList(const QString& aFile, int aTasks)
{
    QFile f(aFile);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "[Global]\nItemCount=" + QByteArray::number(aTasks) + "\n";
    for (int i = 0; i < aTasks; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += "[" + n + "]\nURL=http://127.0.0.1:1/dl?v=done" + n + "\nFileName=/tmp/done" + n +
                ".mtd\nCaption=Finished song " + n + "\nComment=\"Title=Finished song " + n +
                "\",SavePath=/music/done" + n + ".mp3,Long=215\nState=5\nINeedRedirect=1\nRedirectTheme=1\nRedirectURL=\n";
    }
    return f.write(text) == text.size();
}

// Keeps the compiler from dropping an allocation it could see is never used.
[[maybe_unused]] void Touch(void* p)
{
    std::memset(p, 1, 64);
    asm volatile("" : : "r"(p) : "memory");
}

TEST(RestoreHeapTest, TheAllocatorKeepsAdaptingAfterALongRestore)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator has no mapping threshold";
#else
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("downloadlist.sav");
    ASSERT_TRUE(WriteList(file, 4000));  // about 900 KB
    TMultiDownloader queue;
    queue.DownloadList()->LoadFromFile(file);
    ASSERT_EQ(queue.DownloadList()->ItemCount(), 4000);

    // A block larger than anything the restore freed is mapped; freeing it raises the threshold
    // to its size, so the same block again comes from the heap.
    constexpr std::size_t kBig = std::size_t(4) << 20;
    void* first = std::malloc(kBig);
    Touch(first);
    const std::size_t mappedWithFirst = mallinfo2().hblks;
    std::free(first);
    void* second = std::malloc(kBig);
    Touch(second);
    const std::size_t mappedWithSecond = mallinfo2().hblks;
    std::free(second);
    EXPECT_EQ(mappedWithSecond + 1, mappedWithFirst)
        << "the second large block was mapped again: the allocator no longer adapts its threshold";
#endif
}

}  // namespace
