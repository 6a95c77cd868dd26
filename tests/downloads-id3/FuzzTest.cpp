// Seeded random mutations of valid tag files through both readers: no crash, no hang, and what
// the readers report stays within what the file can hold.
#include "downloads/ID3v1.h"
#include "downloads/ID3v2.h"
#include "TagTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

using namespace tagtest;

namespace {

constexpr int kIterations = 100000;

QByteArray V1Record(bool track)
{
    QByteArray r(128, '\0');
    r.replace(0, 3, "TAG");
    r.replace(3, 5, "Title");
    r.replace(33, 6, "Artist");
    r.replace(63, 5, "Album");
    r.replace(93, 4, "2001");
    r.replace(97, 7, "Comment");
    if (track)
        r[126] = 4;
    r[127] = 17;
    return r;
}

QByteArray Text(const char* id, unsigned char encoding, const QByteArray& bytes)
{
    return Frame(id, QByteArray(1, char(encoding)) + bytes);
}

std::vector<QByteArray> Seeds()
{
    const QByteArray audio = FakeAudio(600);
    const QByteArray le = QByteArray::fromHex("fffe086708670000");  // BOM, two CJK units, end
    const QByteArray all = Text("TIT2", 0, "Title") + Text("TPE1", 1, le)
        + Text("TALB", 2, QByteArray::fromHex("6708")) + Text("TRCK", 0, "3/12")
        + Text("TYER", 3, "2001") + Text("TCON", 0, "(17)Rock")
        + Frame("COMM", QByteArray::fromHex("01") + "eng" + QByteArray::fromHex("fffe0000") + le)
        + Frame("TXXX", QByteArray(40, 'x')) + QByteArray(64, '\0');
    return {
        Tag(all) + audio + V1Record(true),
        Tag(all) + audio,
        Tag(Text("TIT2", 0, QByteArray(700, 'a')) + Text("COMM", 0, "engd\0c"), 3) + audio
            + V1Record(false),
        Tag(Text("TIT2", 3, "four"), 4) + audio,
        audio + V1Record(true),
        Tag(Text("TIT2", 0, "t")),
        V1Record(false),
    };
}

// One to eight edits: bytes overwritten with random or boundary values, ranges inserted,
// deleted or duplicated, the file cut short.
QByteArray Mutate(QByteArray b, std::mt19937& rng)
{
    auto pick = [&](int n) { return n <= 0 ? 0 : int(rng() % unsigned(n)); };
    const int edits = 1 + pick(8);
    for (int e = 0; e < edits; ++e) {
        const int at = pick(b.size() + 1);
        switch (pick(7)) {
        case 0:
            if (at < b.size())
                b[at] = char(rng());
            break;
        case 1: {
            static const unsigned char edge[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x20, 0x7F,
                                                 0x80, 0xFE, 0xFF};
            if (at < b.size())
                b[at] = char(edge[pick(sizeof edge)]);
            break;
        }
        case 2:
            if (at < b.size())
                b[at] = char(b[at] ^ char(1 << pick(8)));
            break;
        case 3:
            b.insert(at, QByteArray(1 + pick(16), char(rng())));
            break;
        case 4:
            b.remove(at, 1 + pick(32));
            break;
        case 5:
            b.truncate(pick(b.size() + 1));
            break;
        case 6: {
            // A size field of the header or of a frame set to a large value.
            const int field = pick(2) == 0 ? 6 : 14 + pick(6) * 10;
            for (int i = 0; i < 4 && field + i < b.size(); ++i)
                b[field + i] = char(pick(2) ? 0xFF : rng());
            break;
        }
        }
    }
    return b;
}

TEST(ID3Fuzz, MutatedTagFilesThroughBothReaders)
{
    QTemporaryDir dir(FastScratchBase() + "/id3-fuzz-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    const QString f = dir.filePath("fuzz.mp3");
    const std::vector<QByteArray> seeds = Seeds();
    std::mt19937 rng(20240611u);
    int v1Found = 0;
    int v2Read = 0;
    for (int i = 0; i < kIterations; ++i) {
        const QByteArray bytes = Mutate(seeds[rng() % seeds.size()], rng);
        {
            QFile out(f);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(out.write(bytes), bytes.size());
        }
        TID3v1 v1;
        EXPECT_EQ(v1.ReadFromFile(f), bytes.size() >= 128);
        EXPECT_LE(v1.Title().size(), 30);
        EXPECT_LE(v1.Comment().size(), 30);
        EXPECT_LE(v1.Year().size(), 4);
        v1Found += v1.Exists();

        TID3v2 v2;
        EXPECT_EQ(v2.ReadFromFile(f), bytes.size() >= 10);
        EXPECT_GE(v2.Size(), 0);
        EXPECT_LE(v2.Size(), bytes.size());
        // A frame holds at most 500 bytes: 499 single-byte characters after its encoding byte.
        EXPECT_LE(v2.Title().size(), 499);
        EXPECT_LE(v2.Comment().size(), 499);
        v2Read += v2.Title().isEmpty() ? 0 : 1;
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "iteration " << i << ", input " << bytes.toHex().toStdString();
            return;
        }
    }
    // The mutations must leave enough intact tags for the walk to be exercised.
    EXPECT_GT(v1Found, kIterations / 8);
    EXPECT_GT(v2Read, kIterations / 10);
}

// Saving over mutated input always gives a tag that reads back as written, and the bytes behind
// the old tag survive.
TEST(ID3Fuzz, SavingOverMutatedTagsReadsBack)
{
    QTemporaryDir dir(FastScratchBase() + "/id3-fuzz-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    const QString f = dir.filePath("save.mp3");
    const std::vector<QByteArray> seeds = Seeds();
    std::mt19937 rng(77u);
    for (int i = 0; i < 2000; ++i) {
        const QByteArray bytes = Mutate(seeds[rng() % seeds.size()], rng);
        WriteBytes(f, bytes);
        TID3v2 v2;
        if (!v2.ReadFromFile(f))
            continue;
        v2.SetTitle(QString::fromUtf8("标题 %1").arg(i));
        v2.SetArtist("Artist");
        ASSERT_TRUE(v2.SaveToFile(f));
        TID3v2 back;
        ASSERT_TRUE(back.ReadFromFile(f));
        ASSERT_EQ(back.Title(), QString::fromUtf8("标题 %1").arg(i)) << bytes.toHex().toStdString();
        ASSERT_EQ(back.Artist(), "Artist");
        const QByteArray after = ReadBytes(f);
        const int oldTagSize = v2.Exists() ? v2.Size() : 0;
        ASSERT_EQ(after.mid(back.Size()), bytes.mid(oldTagSize));
    }
}

}  // namespace
