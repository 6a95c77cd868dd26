// What a skin file may cost: the decoded pictures of a whole skin have a budget, charged before
// each picture is allocated; a skin over it is refused with a reason that names the file, and the
// current skin stays. Inflating stops at its limit without growing past it, a PCX header is
// checked against its data before the pixels are allocated, and the numbers of a record are kept
// within their range when they are read.
#include "Components/skin/SkinData.h"
#include "Components/skin/core/spBitmap.h"
#include "Components/skin/core/spBmp.h"
#include "Components/skin/core/spSkinZip.h"
#include "skin/fixture/SkinFixture.h"
#include "platform/rtl/IniFiles.h"
#include "support/OneBitBmp.h"
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray compress(const QByteArray& raw)
{
    TMemoryStream src, dst;
    src.WriteBuffer(raw.constData(), raw.size());
    CompressStream(&src, &dst);
    return dst.Bytes();
}

// The virtual size of this process in bytes.
qint64 virtualSize()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
}

// Runs Body in a child process whose address space may grow by at most GrowMiB: 0 when Body
// returned true, 1 when false, 2 when memory ran out, 3 for any other exception.
int inBoundedChild(qint64 GrowMiB, const std::function<bool()>& Body)
{
    const qint64 limit = virtualSize() + (GrowMiB << 20);
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit l{rlim_t(limit), rlim_t(limit)};
        setrlimit(RLIMIT_AS, &l);
        int code = 3;
        try {
            code = Body() ? 0 : 1;
        } catch (const std::bad_alloc&) {
            code = 2;
        } catch (...) {
            code = 3;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 4;
}

bool sanitized()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

}  // namespace

TEST(SkinInputLimits, TheBudgetIsChargedBeforeEachPicture)
{
    const QByteArray small = testsupport::OneBitBmp(10, 10), large = testsupport::OneBitBmp(20, 20);
    TSpPictureBudget budget(1000);  // bytes: 250 pixels at 4 bytes
    TBitmap a, b;
    qsizetype pos = 0;
    SpReadBmp(small, pos, &a, &budget);
    EXPECT_EQ(budget.Used(), 400);
    EXPECT_EQ(a.Width(), 10);
    b.SetSize(3, 3);
    pos = 0;
    try {
        SpReadBmp(large, pos, &b, &budget);
        ADD_FAILURE() << "a picture past the budget was read";
    } catch (const ESpPictureBudgetError& e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("20 x 20"))) << qPrintable(e.Message());
    }
    EXPECT_EQ(budget.Used(), 400) << "a refused picture takes nothing";
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(b.Width(), 3) << "a refused picture leaves the bitmap as it was";
    // Cursors are charged as well.
    TSpPictureBudget tight(100);
    EXPECT_THROW(SpReadCursor(skinfixture::MakeCursorFile(8, 8, 1, 1), &tight), ESpPictureBudgetError);
    TSpPictureBudget roomy(8 * 8 * 4);
    EXPECT_NO_THROW(SpReadCursor(skinfixture::MakeCursorFile(8, 8, 1, 1), &roomy));
}

TEST(SkinInputLimits, ASkinOverItsPictureBudgetIsRefusedWithItsReason)
{
    // One picture of the largest size a picture may have (16384 x 4096 pixels: the whole budget
    // of 256 MiB) leaves no room for the others. The files are a few megabytes at most.
    QTemporaryDir dir;
    TspSkinData sd;
    sd.BuildMode = true;
    const QString good = skinfixture::BuildSkinFolder(dir.path() + "/good");
    sd.LoadFromFile(good);
    ASSERT_FALSE(sd.Empty);
    const QString before = skinfixture::IniTextOf(sd, false);

    // A folder: the picture's name and the skin's file in the reason.
    const QString folder = dir.path() + "/wide";
    const QString ini = skinfixture::BuildSkinFolder(folder);
    writeAll(folder + "/glow.bmp", testsupport::OneBitBmp(16384, 4096));
    try {
        sd.LoadFromFile(ini);
        ADD_FAILURE() << "a skin over its budget loaded";
    } catch (const EInvalidGraphic& e) {
        const QString m = e.Message();
        std::printf("[ refused ] %s\n", qPrintable(m));
        EXPECT_TRUE(m.contains(ini)) << qPrintable(m);
        EXPECT_TRUE(m.contains(QLatin1String("\"glow.bmp\""))) << qPrintable(m);
        EXPECT_TRUE(m.contains(QLatin1String("budget of 256 MiB"))) << qPrintable(m);
    }
    EXPECT_EQ(skinfixture::IniTextOf(sd, false), before) << "the current skin stays";

    // A ".skn" of 8 KB: its wide picture first, then a 2 x 2 one that no longer fits.
    QByteArray image;
    auto putInt = [&](qint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        image.append(b, 4);
    };
    putInt(0);                    // kind: picture and mask
    image.append(char(1));        // no frame picture
    image.append(char(1));        // no mask
    putInt(2);                    // two active pictures
    image += testsupport::OneBitBmp(16384, 4096);
    image += testsupport::OneBitBmp(2, 2);
    image += readAll(good);
    const QByteArray packed = compress(image);
    QByteArray skn(8, '\0');
    qToLittleEndian<qint32>(2, skn.data());
    qToLittleEndian<qint32>(qint32(packed.size()), skn.data() + 4);
    skn += packed;
    EXPECT_LT(skn.size(), 64 * 1024);
    const QString file = dir.path() + "/Wide.skn";
    writeAll(file, skn);
    try {
        sd.LoadFromCompressedFile(file);
        ADD_FAILURE() << "a skin over its budget loaded";
    } catch (const ESkinDataError& e) {
        const QString m = e.Message();
        std::printf("[ refused ] %s\n", qPrintable(m));
        EXPECT_TRUE(m.startsWith(QStringLiteral("The skin file \"%1\" cannot be loaded: ").arg(file))) << qPrintable(m);
        EXPECT_TRUE(m.contains(QLatin1String("picture 2 of 2"))) << qPrintable(m);
        EXPECT_TRUE(m.contains(QLatin1String("budget of 256 MiB"))) << qPrintable(m);
    }
    EXPECT_EQ(skinfixture::IniTextOf(sd, false), before) << "the current skin stays";
}

TEST(SkinInputLimits, InflatingStopsAtItsLimitWithoutGrowingPastIt)
{
    if (sanitized())
        GTEST_SKIP() << "the address sanitizer reserves the address space this test limits";
    // 80 MiB of zeros against a limit of 64 MiB: the buffer once doubled to 128 MiB before the
    // limit was looked at. The child may grow by 112 MiB.
    const QByteArray packed = compress(QByteArray(80 << 20, '\0'));
    const int code = inBoundedChild(112, [&] {
        try {
            DecompressBytes(packed, qint64(64) << 20);
        } catch (const EDecompressionError& e) {
            return e.Message().contains(QLatin1String("64 MiB"));
        }
        return false;
    });
    EXPECT_EQ(code, 0) << "2: the inflater ran out of memory before it refused";
    // Within the limit the data comes out whole.
    EXPECT_EQ(DecompressBytes(compress(QByteArray(3 << 20, 'q')), qint64(3) << 20), QByteArray(3 << 20, 'q'));
}

TEST(SkinInputLimits, APcxHeaderIsCheckedBeforeThePixelsAreAllocated)
{
    if (sanitized())
        GTEST_SKIP() << "the address sanitizer reserves the address space this test limits";
    auto pcx = [](int w, int h, int bytesPerLine, bool rle, int dataBytes) {
        QByteArray s(128, '\0');
        auto* p = reinterpret_cast<uchar*>(s.data());
        p[0] = 10;
        p[2] = rle ? 1 : 0;
        p[3] = 8;
        qToLittleEndian<quint16>(quint16(w - 1), p + 8);
        qToLittleEndian<quint16>(quint16(h - 1), p + 10);
        p[65] = 1;
        qToLittleEndian<quint16>(quint16(bytesPerLine), p + 66);
        s += QByteArray(dataBytes, char(0xC1));  // runs of one byte each
        s += QByteArray(769, '\0');
        return s;
    };
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"65536 x 65536 from a 128-byte header", pcx(65536, 65536, 65535, true, 0)},
        {"16385 pixels wide", pcx(16385, 1, 16385, false, 16385)},
        {"rows the data cannot hold (run-length)", pcx(4000, 4000, 4000, true, 1000)},
        {"rows the data cannot hold (plain)", pcx(4000, 4000, 4000, false, 4000 * 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int code = inBoundedChild(32, [&] {
            TMemoryStream m;
            m.WriteBuffer(c.bytes.constData(), c.bytes.size());
            m.SetPosition(0);
            TspBitmap b;
            try {
                b.LoadFromPcxStream(&m);
            } catch (const EReadError&) {
                return b.Empty();
            }
            return false;
        });
        EXPECT_EQ(code, 0) << "2: the pixels were allocated before the header was checked";
    }
}

TEST(SkinInputLimits, RecordNumbersAreKeptWithinTheirRange)
{
    // Coordinates and integers beyond 2^20 are cut to it when read (the painters add a few of them
    // together); small negative indexes and colours stay as they are.
    TMemIniFile ini{String()};
    ini.WriteString("tab", "skinrect", "0,5,2147483647,99999999");
    ini.WriteString("tab", "lefttoppoint", "2147483647,7");
    ini.WriteString("tab", "bgpictureindex", "-2147483648");
    ini.WriteString("tab", "tableftoffset", "2147483647");
    ini.WriteString("tab", "focusoffsetx", "-2");
    ini.WriteString("mainmenubar", "trackmarkcolor", "536870911");  // clNone
    ini.WriteString("mainmenubar", "trackmarkactivecolor", "-16777201");  // a system colour
    TspDataSkinTabControl tab;
    tab.IDName = "tab";
    tab.LoadFromFile(&ini);
    EXPECT_EQ(tab.SkinRect, Rect(0, 5, kSpMaxSkinValue, kSpMaxSkinValue));
    EXPECT_EQ(tab.LTPoint, Point(kSpMaxSkinValue, 7));
    EXPECT_EQ(tab.BGPictureIndex, -kSpMaxSkinValue);
    EXPECT_EQ(tab.TabLeftOffset, kSpMaxSkinValue);
    EXPECT_EQ(tab.FocusOffsetX, -2);
    TspDataSkinMainMenuBar bar;
    bar.IDName = "mainmenubar";
    bar.LoadFromFile(&ini);
    EXPECT_EQ(bar.TrackMarkColor, 536870911);
    EXPECT_EQ(bar.TrackMarkActiveColor, -16777201);
    ini.WriteString("POPUPWINDOW", "scrollmarkercolor", "2566699");
    TspDataSkinPopupWindow popup;
    popup.LoadFromFile(&ini);
    EXPECT_EQ(popup.ScrollMarkerColor, 2566699);
}
