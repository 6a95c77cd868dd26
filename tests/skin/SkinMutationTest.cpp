// Damaged inputs through every loader of the skin: ".skn" files (damaged outside and inside the
// compression), BMPs, JPEGs, ".cur" files and "skin.ini" files. Seeded; no crash, no hang, no
// sanitizer report, and a load that fails leaves the skin loaded before whole.
#include "Components/skin/SkinData.h"
#include "Components/skin/core/spBmp.h"
#include "Components/skin/core/spSkinZip.h"
#include "skin/fixture/SkinFixture.h"
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {
// 10,000 damaged inputs under the address sanitizer, fewer in the everyday build.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kScale = 10;
#else
// The loop counts add up to 1,000 times this: 200 + 200 + 400 + 100 + 100, so 3 gives 3,000 inputs
// and 10 gives 10,000.
constexpr int kScale = 3;
#endif

// A file that cannot be opened reads as empty, just as an empty file does.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Stays void because ASSERT_TRUE returns from the function it stands in; a failed open ends this
// helper, not the calling test.
void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Takes the bytes by value, so the caller's base stays whole for the next round. Every edit lands
// at from or later: with from = 4 the first four bytes survive even a truncation.
QByteArray mutate(QByteArray b, QRandomGenerator& rng, int from = 0)
{
    if (b.size() <= from)
        return b;
    const int edits = 1 + rng.bounded(4);
    // The size is checked again before each edit, since a truncation or removal can leave nothing
    // past from, and bounded() needs a range above zero.
    for (int e = 0; e < edits && b.size() > from; ++e) {
        const int at = from + rng.bounded(b.size() - from);
        switch (rng.bounded(6)) {
        case 0: b[at] = char(rng.bounded(256)); break;
        case 1: b[at] = char(b[at] ^ (1 << rng.bounded(8))); break;
        case 2: b.truncate(at); break;
        case 3: b.insert(at, QByteArray(1 + rng.bounded(8), char(rng.bounded(256)))); break;
        case 4: {
            // A size field gone wild.
            const qint32 wild[] = {0, -1, 0x7FFFFFFF, int(0x80000000), 16385, 65535, 1 << 26};
            // With fewer than four bytes left the value would run past the end, so this edit then
            // changes nothing.
            if (b.size() - at >= 4)
                qToLittleEndian<qint32>(wild[rng.bounded(7)], b.data() + at);
            break;
        }
        // Cut off at the end of the data: a draw of 10 with 3 bytes left removes 3.
        default: b.remove(at, qMin<int>(1 + rng.bounded(16), b.size() - at)); break;
        }
    }
    return b;
}

QByteArray compress(const QByteArray& raw)
{
    TMemoryStream src, dst;
    src.WriteBuffer(raw.constData(), raw.size());
    CompressStream(&src, &dst);
    return dst.Bytes();
}

// Puts an eight-byte header before the data: the number 2 and the compressed length, both
// little-endian. The length is correct, so only the content is damaged.
QByteArray sknOf(const QByteArray& compressed)
{
    QByteArray out(8, '\0');
    qToLittleEndian<qint32>(2, out.data());
    qToLittleEndian<qint32>(qint32(compressed.size()), out.data() + 4);
    return out + compressed;
}
}  // namespace

TEST(SkinMutation, DamagedInputsThroughEveryLoader)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/skin";
    const QString ini = skinfixture::BuildSkinFolder(folder);
    const QString skn = dir.path() + "/base.skn";
    skinfixture::BuildSkinFile(dir.path() + "/build", skn);
    const QByteArray baseSkn = readAll(skn);
    TspCompressedStoredSkin base;
    base.LoadFromCompressFile(skn);
    TMemoryStream inflatedStream;
    base.DeCompressToStream(&inflatedStream);
    const QByteArray inflated = inflatedStream.Bytes();
    const QByteArray baseIni = readAll(ini);
    const QByteArray pictures[] = {readAll(folder + "/frame.bmp"), readAll(folder + "/glow.bmp"), readAll(folder + "/mask.bmp"),
                                   readAll(QString(QUILLORY_TEST_SOURCE_DIR) + "/tests/skin/golden/bmp8_palette.bmp")};
    const QByteArray jpeg = readAll(folder + "/photo.jpg");
    const QByteArray cursor = readAll(folder + "/arrow.cur");
    const QByteArray animated = skinfixture::MakeAnimatedCursorFile({cursor, skinfixture::MakeCursorFile(8, 8, 1, 2)}, {1, 0});

    TspSkinData sd;
    sd.BuildMode = true;
    sd.LoadCompressedStoredSkin(&base);
    // Loaded like sd but never handed a damaged input, so it stays the reference for every refused
    // load.
    TspSkinData before;
    before.BuildMode = true;
    before.LoadCompressedStoredSkin(&base);
    ASSERT_EQ(skinfixture::DescribeDifference(sd, before, false), "");

    const QString beforeText = skinfixture::IniTextOf(before, false);
    // All loops draw from this one generator. Changing a loop count or adding a draw therefore
    // changes every later input, and a reported number only names the same input under the same
    // kScale.
    QRandomGenerator rng(0x5eed24);
    int loaded = 0, refused = 0;
    // ok only means that no exception came. The reset after a success matters: otherwise the next
    // refused load would be compared with a damaged skin that had been accepted.
    auto afterLoad = [&](bool ok, const char* what, int i) {
        if (ok) {
            ++loaded;
            sd.LoadCompressedStoredSkin(&base);  // back to the known skin
        } else {
            ++refused;
            // The whole skin as before: its text (records, colours, geometry, names) and pictures.
            ASSERT_FALSE(sd.Empty) << what << " #" << i;
            ASSERT_EQ(skinfixture::IniTextOf(sd, false), beforeText) << what << " #" << i;
            ASSERT_EQ(sd.FActivePictures.size(), before.FActivePictures.size()) << what << " #" << i;
            for (int p = 0; p < sd.FActivePictures.size(); ++p)
                ASSERT_EQ(sd.FActivePictures[p]->Image(), before.FActivePictures[p]->Image()) << what << " #" << i;
            ASSERT_EQ(sd.FPicture->Image(), before.FPicture->Image()) << what << " #" << i;
        }
    };
    const QString mutated = dir.path() + "/mutated.skn";
    // ".skn" files: damaged as files, and damaged inside the compression (reaching the BMP and
    // INI readers of the image).
    for (int i = 0; i < 200 * kScale; ++i) {
        // Odd rounds damage the file itself, header included. Even rounds damage the inflated
        // image after its fourth byte and compress it again, so the damage gets past the
        // decompression.
        const QByteArray bytes = i % 2 ? mutate(baseSkn, rng) : sknOf(compress(mutate(inflated, rng, 4)));
        writeAll(mutated, bytes);
        bool ok = true;
        try {
            sd.LoadFromCompressedFile(mutated);
        } catch (const Exception&) {
            ok = false;
        }
        afterLoad(ok, "skn", i);
    }
    // skin.ini files of the folder.
    for (int i = 0; i < 200 * kScale; ++i) {
        writeAll(ini, mutate(baseIni, rng));
        bool ok = true;
        try {
            sd.LoadFromFile(ini);  // loads, or ignores a folder without a required section
        } catch (const Exception&) {
            ok = false;
        }
        afterLoad(ok, "ini", i);
    }
    writeAll(ini, baseIni);
    // Pictures and cursors straight into their decoders.
    for (int i = 0; i < 400 * kScale; ++i) {
        TBitmap b;
        const QByteArray& src = pictures[i % 4];
        const QByteArray m = mutate(src, rng);
        qsizetype pos = 0;
        try {
            SpReadBmp(m, pos, &b);
            EXPECT_LE(pos, m.size());
            // Multiplied in 64 bits, because a product such as 65536 x 65536 would overflow an int
            // and could slip under the limit.
            EXPECT_LE(qint64(b.Width()) * b.Height(), kSpMaxPicturePixels);
        } catch (const EInvalidGraphic&) {
            // A refused picture must leave the read position where it was.
            EXPECT_EQ(pos, 0);
        }
    }
    for (int i = 0; i < 100 * kScale; ++i) {
        TBitmap b;
        try {
            // Either outcome is accepted here, but an exception of another type fails the test.
            SpDecodeJpeg(mutate(jpeg, rng), &b);
        } catch (const EInvalidGraphic&) {
        }
    }
    for (int i = 0; i < 100 * kScale; ++i) {
        try {
            const TSpCursorImage c = SpReadCursor(mutate(i % 2 ? cursor : animated, rng));
            EXPECT_FALSE(c.Image.isNull());
        } catch (const EInvalidGraphic&) {
        }
    }
    // Only the skn and ini loops are counted. At scale 3 more than 30 of their 1,200 loads must be
    // refused, so the run cannot pass without exercising the failure path.
    EXPECT_GT(refused, 10 * kScale);
    EXPECT_GT(loaded, 0);
}
