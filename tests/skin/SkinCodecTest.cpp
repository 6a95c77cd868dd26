// The skin's value codecs, the rectangle/colour/stream routines, the zlib streams and our BMP,
// JPEG and ".cur" readers against goldens made by an independent tool.
#include "Components/skin/core/spBmp.h"
#include "Components/skin/core/spSkinRecords.h"
#include "Components/skin/core/spSkinZip.h"
#include "Components/skin/spUtils.h"
#include "skin/fixture/SkinFixture.h"
#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {
// A missing golden is recorded as a failure but does not stop the test: EXPECT_TRUE carries on,
// readAll() gives an empty array, and the caller then fails on its own checks as well.
QByteArray golden(const char* name)
{
    QFile f(QString(QUILLORY_TEST_SOURCE_DIR) + "/tests/skin/golden/" + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// Replaces the contents of ini with the given text, one list entry per line. The list is gone on
// return, so the tests rely on SetStrings having taken the lines in. The result points at the
// caller's own object.
TMemIniFile* iniOf(TMemIniFile& ini, const QString& text)
{
    TStringList lines;
    for (const QString& l : text.split('\n'))
        lines.Add(l);
    ini.SetStrings(&lines);
    return &ini;
}
}  // namespace

TEST(SkinCodec, RectanglesPointsAndFlags)
{
    TMemIniFile ini{QString()};
    iniOf(ini, "[s]\nr1=-5,10,20,30\nr2=10, 20 ,30,40\nr3=1,2,3,4,5\np=7,-8\nempty=\nletters=a,b,c,d\n"
               "f1=1\nf2=01\nf3=0x1\nf4=$1\nf5=2\nf6=-1\nf7=true\nf8=0\n");
    // The minus is skipped here, so "-5" reads as 5. ParseRectText, tested further down, keeps it.
    EXPECT_EQ(GetIniRect(&ini, "s", "r1"), (TRect{5, 10, 20, 30}));
    EXPECT_EQ(GetIniRect(&ini, "s", "r2"), (TRect{10, 20, 30, 40}));
    // A fifth field is ignored, while three fields throw (see ParseSkinRect below).
    EXPECT_EQ(GetIniRect(&ini, "s", "r3"), (TRect{1, 2, 3, 4}));
    // A missing key and an empty value differ: the first gives the zero rectangle, the second
    // throws.
    EXPECT_EQ(GetIniRect(&ini, "s", "missing"), (TRect{0, 0, 0, 0}));
    EXPECT_EQ(GetIniPoint(&ini, "s", "p"), (TPoint{7, 8}));
    EXPECT_EQ(GetIniPoint(&ini, "s", "missing"), (TPoint{0, 0}));
    // A rectangle or point without a digit in a field fails the conversion (and so the load).
    EXPECT_THROW(GetIniRect(&ini, "s", "empty"), EConvertError);
    EXPECT_THROW(GetIniRect(&ini, "s", "letters"), EConvertError);
    EXPECT_THROW(GetIniPoint(&ini, "s", "empty"), EConvertError);
    EXPECT_THROW(ParseSkinRect("1,2,3"), EConvertError);
    struct Flag { const char* key; bool value; };
    // A flag is true when its value reads as the integer 1, in decimal or hex. Other non-zero
    // numbers such as 2 and -1 are false, and so is the word "true".
    for (const Flag& f : {Flag{"f1", true}, {"f2", true}, {"f3", true}, {"f4", true}, {"f5", false}, {"f6", false},
                          {"f7", false}, {"f8", false}, {"missing", false}})
        EXPECT_EQ(GetIniFlag(&ini, "s", f.key), f.value) << f.key;
    EXPECT_EQ(FormatSkinRect(TRect{1, 22, 333, 4444}), "1,22,333,4444");
}

TEST(SkinCodec, IntegersAndWordsWithTheirFallbacks)
{
    TMemIniFile ini{QString()};
    iniOf(ini, "[s]\nh1=0x1F\nh2=$1F\nh3=31\n"
               "fs1=fsBold\nfs2=fsboldfsitalic\nfs3=fsunderline,fsstrikeout\n"
               "a1=tacenter\na2=taleftjustify\na3=center\na4=tarightjustify\n"
               "st1=stfull\nst2=stvert\nst3=stfullx\nst4=sthorz\n"
               "mk1=mkpush\nmk2=mkPush\nmk3=mkleftslide\n"
               "ie1=iegrayscale\nie2=none\nie3=ieinvert\n");
    // The fallback is 0, so a prefix that was not understood would show up as 0 instead of 31.
    for (const char* k : {"h1", "h2", "h3"})
        EXPECT_EQ(ini.ReadInteger("s", k, 0), 31) << k;
    // Style names are matched by case: "fsBold" with a capital B sets nothing.
    EXPECT_EQ(GetIniFontStyles(&ini, "s", "fs1"), 0u);
    // The names need no separator between them; "fsboldfsitalic" sets both bits.
    EXPECT_EQ(GetIniFontStyles(&ini, "s", "fs2"), unsigned(fsBold | fsItalic));
    EXPECT_EQ(GetIniFontStyles(&ini, "s", "fs3"), unsigned(fsUnderline | fsStrikeOut));
    EXPECT_EQ(GetIniFontStyles(&ini, "s", "missing"), 0u);
    struct A { const char* key; TAlignment v; };
    // An unknown word and a missing key fall back differently: "center" gives taRightJustify, a
    // missing key taCenter.
    for (const A& a : {A{"a1", taCenter}, {"a2", taLeftJustify}, {"a3", taRightJustify}, {"a4", taRightJustify}, {"missing", taCenter}})
        EXPECT_EQ(GetIniAlignment(&ini, "s", a.key), a.v) << a.key;
    struct S { const char* key; TspStretchType v; };
    // The same split as for alignment: the unknown "stfullx" ends as spstHorz, a missing key as
    // spstFull.
    for (const S& s : {S{"st1", spstFull}, {"st2", spstVert}, {"st3", spstHorz}, {"st4", spstHorz}, {"missing", spstFull}})
        EXPECT_EQ(GetIniStretchType(&ini, "s", s.key), s.v) << s.key;
    struct M { const char* key; TMorphKind v; };
    // For morph kinds both fallbacks are mkDefault, and the capital in "mkPush" is enough to miss
    // the match.
    for (const M& m : {M{"mk1", mkPush}, {"mk2", mkDefault}, {"mk3", mkLeftSlide}, {"missing", mkDefault}})
        EXPECT_EQ(GetIniMorphKind(&ini, "s", m.key), m.v) << m.key;
    struct E { const char* key; TspInActiveEffect v; };
    // "none" does not switch the effect off: like the other unknown words it would be, it gives
    // ieGrayScale, while a missing key gives ieBrightness.
    for (const E& e : {E{"ie1", ieGrayScale}, {"ie2", ieGrayScale}, {"ie3", ieInvert}, {"missing", ieBrightness}})
        EXPECT_EQ(GetIniInActiveEffect(&ini, "s", e.key), e.v) << e.key;
    // What is written reads back the same.
    TMemIniFile out{QString()};
    // The writer must use lower-case names, because the reader does not recognise "fsBold".
    PutIniFontStyles(&out, "w", "fs", fsBold | fsStrikeOut);
    EXPECT_EQ(out.ReadString("w", "fs", ""), "fsbold,fsstrikeout");
    PutIniInActiveEffect(&out, "w", "ie", ieSplitBlur);
    EXPECT_EQ(GetIniInActiveEffect(&out, "w", "ie"), ieSplitBlur);
}

TEST(SkinCodec, ListsAppendAndCountsStopAtTheKeysThereAre)
{
    TMemIniFile ini{QString()};
    iniOf(ini, "[p]\nactivepicturescount=2\n0=a.bmp\n1=b.bmp\n[q]\ncount=2000000000\n0=x\n"
               "[l]\nsymbolslinecount=2\nsymbolsline0=AB\nsymbolsline1=CD\n");
    TStringList list;
    list.Add("kept");
    // The name plus "count" holds the number of items, and the items sit under bare numbers. Both
    // are appended after "kept", so the count is 1 + 2 = 3 and "b.bmp" lands at index 2.
    GetIniList(&ini, "p", "activepictures", &list);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Strings(2), "b.bmp");
    TStringList huge;
    GetIniList(&ini, "q", "", &huge);  // a count of two thousand million ends at the keys there are
    EXPECT_LE(huge.Count(), 2);
    TStringList lines;
    // Unlike GetIniList, the line keys carry the name too: "symbolslinecount", then "symbolsline0"
    // and so on.
    GetIniLines(&ini, "l", "symbols", &lines);
    ASSERT_EQ(lines.Count(), 2);
    EXPECT_EQ(lines.Strings(1), "CD");
    TMemIniFile out{QString()};
    PutIniLines(&out, "o", "symbols", &lines);
    EXPECT_EQ(out.ReadString("o", "symbolsline1", ""), "CD");
    EXPECT_EQ(out.ReadInteger("o", "symbolslinecount", 0), 2);
}

TEST(SkinUtils, RectanglePointColourStreamAndNameRoutines)
{
    // One empty side is enough: this rectangle is 0 wide and 5 high.
    EXPECT_TRUE(IsNullRect(TRect{5, 5, 5, 10}));
    EXPECT_FALSE(IsNullRect(TRect{0, 0, 1, 1}));
    // The right and bottom edges count as inside, so 10 is in and 11 is out.
    EXPECT_TRUE(PointInsideRect(TRect{0, 0, 10, 10}, TPoint{10, 10}));
    EXPECT_FALSE(PointInsideRect(TRect{0, 0, 10, 10}, TPoint{11, 10}));
    // The first rectangle is the inner one and must lie strictly within the second; equal
    // rectangles do not qualify.
    EXPECT_FALSE(RectInsideRect(TRect{0, 0, 10, 10}, TRect{0, 0, 10, 10}));
    EXPECT_TRUE(RectInsideRect(TRect{1, 1, 9, 9}, TRect{0, 0, 10, 10}));
    // An X of 0 makes the point null even though Y is 7.
    EXPECT_TRUE(IsNullPoint(TPoint{0, 7}));
    EXPECT_FALSE(IsNullPoint(TPoint{3, 7}));
    EXPECT_EQ(RectWidth(TRect{2, 3, 12, 8}), 10);
    EXPECT_EQ(RectHeight(TRect{2, 3, 12, 8}), 5);
    EXPECT_EQ(IntMax(-3, 2), 2);
    EXPECT_EQ(IntMin(-3, 2), -3);
    // Percent 0 gives the system colour resolved; 100 gives black; 50 rounds each channel.
    EXPECT_EQ(DarkerColor(clBtnFace, 0), ColorToRGB(clBtnFace));
    EXPECT_EQ(DarkerColor(clBtnFace, 100), 0);
    // The other two channels halve exactly: C8 (200) becomes 64 (100), and 64 (100) becomes 32
    // (50).
    EXPECT_EQ(DarkerColor(0x00C86401, 50), 0x00643200);  // red 1 loses MulDiv(1, 50, 100) = 1
    struct P { const char* text; TRect r; };
    // Comma, space, semicolon, equals sign and colon can be mixed as separators. Brackets, a
    // leading separator or too few numbers give the zero rectangle.
    for (const P& p : {P{"1 2 3 4", {1, 2, 3, 4}}, P{"(1,2)-(3,4)", {0, 0, 0, 0}}, P{"1,2;3=4", {1, 2, 3, 4}},
                       P{"1:2 3,4", {1, 2, 3, 4}}, P{",1,2,3,4", {0, 0, 0, 0}}, P{"1,2,3", {0, 0, 0, 0}}, P{"-1,2,3,4", {-1, 2, 3, 4}}}) {
        // Starting from 9s shows that a failed parse overwrites the rectangle with zeros instead
        // of leaving it as it was.
        TRect r{9, 9, 9, 9};
        ParseRectText(p.text, r);
        EXPECT_EQ(r, p.r) << p.text;
    }
    // The test is by case and looks anywhere in the name: ".JPG" is missed, while "a.jpg.bmp"
    // counts as JPEG.
    EXPECT_FALSE(IsJpegFileName("photo.JPG"));
    EXPECT_TRUE(IsJpegFileName("photo.jpeg"));
    EXPECT_TRUE(IsJpegFileName("a.jpg.bmp"));
    TMemoryStream m;
    WriteStreamString(&m, "");
    // An empty string still takes four bytes, so it can be read back as an entry of its own.
    EXPECT_EQ(m.Size(), 4);
    WriteStreamString(&m, QString::fromUtf8("Grüße"));
    m.SetPosition(0);
    // The "x" must be replaced when the empty string is read; a reader that skipped empty entries
    // would leave it.
    QString a = "x", b;
    ReadStreamString(&m, a);
    ReadStreamString(&m, b);
    EXPECT_EQ(a, "");
    EXPECT_EQ(b, QString::fromUtf8("Grüße"));
}

TEST(SkinZip, EmptySourceRoundTripsAndLevels)
{
    TMemoryStream empty, packed;
    CompressStream(&empty, &packed);
    EXPECT_EQ(packed.Bytes().toHex(), "78da030000000001");
    TMemoryStream back;
    // Nothing rewinds packed first, and the later tests do not either: DecompressStream has to
    // begin at the start of its source by itself.
    DecompressStream(&back, &packed);
    EXPECT_EQ(back.Size(), 0);

    // The fixed seed gives the same data on every run.
    QRandomGenerator rng(24);
    QByteArray data(200 * 1024, '\0');
    // Every seventh byte is random and the others change once per 100 bytes: byte 250 is 2, byte
    // 252 is random. The roughly 29000 random bytes cannot be squeezed away, so the largest size
    // fills several output buffers even at the highest level.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i % 7 == 0 ? rng.bounded(256) : (i / 100) & 0xFF);
    for (TCompressionLevel level : {TCompressionLevel::clNone, TCompressionLevel::clFastest, TCompressionLevel::clDefault,
                                    TCompressionLevel::clMax}) {
        // The sizes straddle the 8192-byte buffer by one byte each way, besides nothing, a single
        // byte and many buffers.
        for (int size : {0, 1, 8191, 8192, 8193, 200 * 1024}) {
            TMemoryStream dest;
            int progress = 0;
            {
                // The inner block matters: destroying the compressor finishes the stream and
                // writes what is still buffered, so dest can be unpacked after the block but not
                // inside it.
                TCompressionStream c(level, &dest);
                c.OnProgress = [&](TCustomZlibStream*) { ++progress; };
                c.Write(data.constData(), size);
                // The position counts the uncompressed bytes taken in, not those written to dest.
                // Asking for it is allowed; moving it is not.
                EXPECT_EQ(c.Seek(0, soCurrent), size);
                EXPECT_THROW(c.Seek(1, soCurrent), ECompressionError);
                EXPECT_THROW(c.Read(nullptr, 1), ECompressionError);
                // A full 8192-byte output buffer is written out (and reported) once each time.
                EXPECT_EQ(progress, int(dest.Size() / 8192));
            }
            TMemoryStream out;
            DecompressStream(&out, &dest);
            EXPECT_EQ(out.Bytes(), data.left(size)) << int(level) << " " << size;
        }
    }
}

TEST(SkinZip, DecompressionProgressSeekTrailingBytesAndDamage)
{
    QByteArray data(50000, 'a');
    // The values repeat after 251 bytes (0, 138, 25, ...), so a byte from the wrong position is
    // likely to be noticed. The largest product is about 396 million and fits an int.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((i * 7919) % 251);
    TMemoryStream src, packed;
    src.WriteBuffer(data.constData(), data.size());
    CompressStream(&src, &packed);
    // Taken before the extra bytes are added, since the truncation below needs the length of the
    // zlib stream alone.
    const Int64 packedSize = packed.Size();
    // Bytes after the end of the zlib stream are left alone.
    packed.WriteBuffer("TRAILING", 8);
    packed.SetPosition(0);
    {
        TDecompressionStream d(&packed);
        int blocks = 0;
        d.OnProgress = [&](TCustomZlibStream*) { ++blocks; };
        QByteArray out(60000, '\0');
        // Asking for more than there is gives a short read, not an error; the next read returns 0.
        EXPECT_EQ(d.Read(out.data(), 60000), 50000);
        EXPECT_EQ(out.left(50000), data);
        // The input is fetched in blocks of 8192, rounded up, and the trailing bytes are fetched
        // along with it: 9000 bytes would make two blocks.
        EXPECT_EQ(blocks, int((packedSize + 8 + 8191) / 8192));
        EXPECT_EQ(d.Read(out.data(), 10), 0);
        EXPECT_THROW(d.Seek(0, soEnd), EDecompressionError);
        EXPECT_THROW(d.Seek(10, soBeginning), EDecompressionError);  // backwards
        EXPECT_THROW(d.Write("x", 1), EDecompressionError);
        // Going back to the very start is the one backward move accepted here. The forward seek
        // after it must land so that the next byte read is data[1000].
        EXPECT_EQ(d.Seek(0, soBeginning), 0);
        EXPECT_EQ(d.Seek(1000, soCurrent), 1000);
        char c = 0;
        EXPECT_EQ(d.Read(&c, 1), 1);
        EXPECT_EQ(c, data[1000]);
        // A seek past the end of the data raises instead of looping.
        EXPECT_THROW(d.Seek(100000, soCurrent), EDecompressionError);
    }
    // Cut short: "compression error", not part of the data as success.
    TMemoryStream cut;
    cut.WriteBuffer(packed.Bytes().constData(), packedSize / 2);
    TMemoryStream out;
    try {
        DecompressStream(&out, &cut);
        // FAIL() leaves the test function, so the junk check below would not run.
        FAIL() << "a truncated stream inflated";
    } catch (const EDecompressionError& e) {
        EXPECT_EQ(e.Message(), "compression error");
    }
    TMemoryStream junk, out2;
    junk.WriteBuffer("not zlib at all", 15);
    EXPECT_THROW(DecompressStream(&out2, &junk), EDecompressionError);
}

TEST(SkinBmp, GoldensOfAnIndependentWriter)
{
    struct Case { const char* file; TPixelFormat depth; int w, h; std::function<QRgb(int, int)> pixel; };
    // The palette case captures this array by reference, so it must outlive the cases. Pixel (5,
    // 1) expects entry 6 % 4 = 2, blue.
    const QRgb palette[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(250, 250, 250)};
    const Case cases[] = {
        {"bmp24_bottomup.bmp", pf24bit, 5, 3, [](int x, int y) { return qRgb(10 * x + 1, 20 * y + 2, 77); }},
        {"bmp32_topdown.bmp", pf32bit, 4, 2, [](int x, int y) { return qRgba(x * 60, y * 100, 9, x * 80 + y * 7); }},
        {"bmp8_palette.bmp", pf8bit, 6, 2, [&](int x, int y) { return palette[(x + y) % 4]; }},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = golden(c.file);
        TBitmap b;
        // SpReadBmp reads from pos and moves it past the picture, so pos must equal the file size
        // afterwards.
        qsizetype pos = 0;
        SpReadBmp(bytes, pos, &b);
        EXPECT_EQ(pos, bytes.size()) << c.file;
        // These two stop the test, because the pixel loops below would otherwise run outside an
        // image of the wrong size.
        ASSERT_EQ(b.Width(), c.w) << c.file;
        ASSERT_EQ(b.Height(), c.h) << c.file;
        EXPECT_EQ(b.PixelFormat(), c.depth) << c.file;
        // One common format lets the three depths be compared alike; pixels without alpha come out
        // opaque, as qRgb makes them.
        const QImage img = b.Image().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                EXPECT_EQ(img.pixel(x, y), c.pixel(x, y)) << c.file << " " << x << "," << y;
        // Our writer keeps the depth and the pixels (alpha included) through our reader.
        const QByteArray again = SpWriteBmp(&b);
        TBitmap c2;
        qsizetype p2 = 0;
        SpReadBmp(again, p2, &c2);
        EXPECT_EQ(c2.PixelFormat(), c.depth) << c.file;
        EXPECT_EQ(c2.Image().convertToFormat(QImage::Format_ARGB32), img) << c.file;
    }
    // An empty picture is a 0 x 0 BMP and reads back empty.
    TBitmap empty, back;
    const QByteArray zero = SpWriteBmp(&empty);
    qsizetype pos = 0;
    SpReadBmp(zero, pos, &back);
    EXPECT_TRUE(back.Empty());
    EXPECT_EQ(pos, zero.size());
}

TEST(SkinBmp, DamagedSizesAreRefusedNotAllocated)
{
    const QByteArray good = golden("bmp24_bottomup.bmp");
    // Changes a copy and writes four bytes each time. At 28 the bit count is two bytes wide, so
    // the write also zeroes the low half of the compression field at 30, which still means
    // uncompressed.
    auto patched = [&](int at, quint32 v) {
        QByteArray b = good;
        qToLittleEndian(v, b.data() + at);
        return b;
    };
    // With the width patched to 9000, a 24-bit row needs 27000 bytes and three rows 81000, far
    // more than the file has.
    const QByteArray bad[] = {
        good.left(60),                 // rows cut short
        patched(18, 20000),            // wider than a side may be
        patched(18, 9000) + QByteArray(10, 0), // 9000 x 3 passes the side rule, not the bytes there are
        patched(10, 5000),             // pixel offset past the end
        patched(14, 12),               // unknown header size
        patched(28, 7),                // unknown bit count
        patched(30, 1),                // run-length compression
        QByteArray("BM"),
    };
    for (const QByteArray& b : bad) {
        TBitmap bm;
        qsizetype pos = 0;
        EXPECT_THROW(SpReadBmp(b, pos, &bm), EInvalidGraphic);
        // A refused picture leaves the position where it was.
        EXPECT_EQ(pos, 0);
    }
    // JPEG: the frame header's size is checked before decoding.
    TBitmap j;
    // The length is given because the data contains a zero byte, at which a plain C string would
    // end.
    QByteArray jpeg("\xFF\xD8\xFF\xC0\x00\x11\x08\x7F\xFF\x7F\xFF\x03", 12);
    EXPECT_THROW(SpDecodeJpeg(jpeg, &j), EInvalidGraphic);
}

TEST(SkinBmp, CursorFilesGiveImageAndHotspot)
{
    const TSpCursorImage c = SpReadCursor(skinfixture::MakeCursorFile(16, 16, 3, 4));
    EXPECT_EQ(c.Image.size(), QSize(16, 16));
    EXPECT_EQ(c.HotX, 3);
    EXPECT_EQ(c.HotY, 4);
    // The two pixels are vertical neighbours with different alpha, so a reader that dropped it or
    // reduced it to an on/off mask would fail.
    EXPECT_EQ(qAlpha(c.Image.pixel(5, 5)), 255);
    EXPECT_EQ(qAlpha(c.Image.pixel(5, 6)), 128);
    EXPECT_EQ(qRed(c.Image.pixel(2, 0)), 60);
    QByteArray cut = skinfixture::MakeCursorFile(16, 16, 3, 4);
    // left() returns a copy, so cut itself stays whole and serves as the base of the next case.
    EXPECT_THROW(SpReadCursor(cut.left(cut.size() - 1)), EInvalidGraphic);
    QByteArray far = cut;
    // The offset of the image data in the first directory entry: 6 header bytes plus 12. Adding
    // the image size to this value would overflow a signed 32-bit integer, so the range check has
    // to cope with that.
    qToLittleEndian<quint32>(0x7FFFFFFF, far.data() + 18);
    EXPECT_THROW(SpReadCursor(far), EInvalidGraphic);
}
