// What a skin file may cost: a skin load has a budget (the inflated image, the decoded pictures and
// the copies made of them), charged before each picture is allocated; a skin over it is refused
// with a reason that names the file, and the current skin stays. The largest skin the budget lets
// in really costs no more than the budget, through the load and the first paint of a window it
// dresses. Inflating stops at its limit without growing past it, a PCX header is
// checked against its data before the pixels are allocated, and the numbers of a record are kept
// within their range when they are read.
#include "Components/skin/SkinData.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/core/spBitmap.h"
#include "Components/skin/core/spBmp.h"
#include "Components/skin/core/spSkinZip.h"
#include "skin/fixture/SkinFixture.h"
#include "platform/gui/Forms.h"
#include "platform/rtl/IniFiles.h"
#include "support/OneBitBmp.h"
#include <QFile>
#include <QWidget>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <functional>
#include <malloc.h>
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

// The peak resident size of this process in bytes since the last resetPeak (VmHWM).
qint64 peakBytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// A black 24-bit BMP of W x H.
QByteArray bmp24(int W, int H)
{
    const int row = (W * 3 + 3) & ~3;
    QByteArray b(54 + qsizetype(row) * H, '\0');
    auto* p = reinterpret_cast<uchar*>(b.data());
    p[0] = 'B';
    p[1] = 'M';
    qToLittleEndian<quint32>(quint32(b.size()), p + 2);
    qToLittleEndian<quint32>(54, p + 10);
    qToLittleEndian<quint32>(40, p + 14);
    qToLittleEndian<qint32>(W, p + 18);
    qToLittleEndian<qint32>(H, p + 22);
    qToLittleEndian<quint16>(1, p + 26);
    qToLittleEndian<quint16>(24, p + 28);
    return b;
}

// A ".skn" whose only picture is the frame picture Bmp (W x H), its client rectangle a few pixels
// inside it.
QByteArray frameSkn(const QByteArray& Bmp, int W, int H)
{
    QByteArray image(4, '\0');  // kind 0: frame picture and mask
    image += '\0';
    image += Bmp;
    image += '\1';                  // no mask
    image += QByteArray(4, '\0');  // no other pictures
    image += QStringLiteral("[VERSION]\r\nver=2\r\n[PICTURES]\r\npicture=frame.bmp\r\n[FORMINFO]\r\n"
                            "clientrect=4,30,%1,%2\r\nlefttoppoint=40,30\r\nrighttoppoint=%3,30\r\n"
                            "leftbottompoint=40,%2\r\nrightbottompoint=%3,%2\r\n"
                            "[SKINOBJECTS]\r\ncount=0\r\n[SKINCONTROLS]\r\ncount=0\r\n")
                 .arg(W - 4)
                 .arg(H - 4)
                 .arg(W - 40)
                 .toLatin1();
    const QByteArray packed = compress(image);
    QByteArray skn(8, '\0');
    qToLittleEndian<qint32>(2, skn.data());
    qToLittleEndian<qint32>(qint32(packed.size()), skn.data() + 4);
    return skn + packed;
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
    // Cursors are charged as well, twice: decoded, then converted to 32 bits with alpha.
    TSpPictureBudget tight(8 * 8 * 4 * 2 - 1);
    EXPECT_THROW(SpReadCursor(skinfixture::MakeCursorFile(8, 8, 1, 1), &tight), ESpPictureBudgetError);
    TSpPictureBudget roomy(8 * 8 * 4 * 2);
    EXPECT_NO_THROW(SpReadCursor(skinfixture::MakeCursorFile(8, 8, 1, 1), &roomy));
    // A picture held more than once is charged for each copy.
    TSpPictureBudget twice(10 * 10 * 4 * 2 - 1);
    TBitmap c;
    pos = 0;
    EXPECT_THROW(SpReadBmp(small, pos, &c, &twice, 2), ESpPictureBudgetError);
    EXPECT_NO_THROW(SpReadBmp(small, pos, &c, &twice, 1));
}

TEST(SkinInputLimits, ASkinOverItsPictureBudgetIsRefusedWithItsReason)
{
    // One picture of the largest size a picture may have (16384 x 4096 pixels: 256 MiB) passes the
    // budget of 64 MiB, and so do the fourth of four pictures of 16 MiB. The files are a few
    // megabytes at most.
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
        EXPECT_TRUE(m.contains(QLatin1String("budget of 64 MiB"))) << qPrintable(m);
    }
    EXPECT_EQ(skinfixture::IniTextOf(sd, false), before) << "the current skin stays";

    // A ".skn" of a few KB: three pictures of 16 MiB fit, the fourth no longer does.
    QByteArray image;
    auto putInt = [&](qint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        image.append(b, 4);
    };
    putInt(0);                    // kind: picture and mask
    image.append(char(1));        // no frame picture
    image.append(char(1));        // no mask
    putInt(4);                    // four active pictures
    for (int i = 0; i < 4; ++i)
        image += testsupport::OneBitBmp(2048, 2048);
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
        EXPECT_TRUE(m.contains(QLatin1String("picture 4 of 4"))) << qPrintable(m);
        EXPECT_TRUE(m.contains(QLatin1String("budget of 64 MiB"))) << qPrintable(m);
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

TEST(SkinInputLimits, TheLargestSkinTheBudgetTakesCostsNoMoreThanTheBudget)
{
    // The budget once counted each decoded picture and nothing else: a skin just within it was held
    // twice while the store took it over, and painting its window made two more copies of the
    // frame picture. For a frame picture of 1 and of 24 bits: the tallest 8192 pixels wide one
    // the budget lets in (its refusal one step taller names the budget), loaded into the store of
    // a shown skinned window and painted; the peak resident size may grow by the budget and what
    // a window of the screen's size holds (the window is never larger than the screen).
    if (sanitized())
        GTEST_SKIP() << "the address sanitizer keeps freed memory and its own shadow of every byte";
    // Freed blocks go back to the system at once, so the peak is what was held at one time.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024);
    constexpr int W = 8192;
    constexpr qint64 kWindowBytes = qint64(16) << 20;
    const struct {
        const char* name;
        QByteArray (*bmp)(int, int);
    } cases[] = {{"1 bit", &testsupport::OneBitBmp}, {"24 bits", &bmp24}};
    QTemporaryDir dir;
    const QString file = dir.path() + "/Frame.skn";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Loaded alone: an empty refusal when the skin is taken, else the reason.
        auto tryHeight = [&](int h) -> QString {
            writeAll(file, frameSkn(c.bmp(W, h), W, h));
            TspSkinData probe;
            try {
                probe.LoadFromCompressedFile(file);
            } catch (const ESkinDataError& e) {
                return e.Message();
            }
            return QString();
        };
        int taken = 64, refused = kSpMaxPictureSide + 1;
        QString refusal;
        for (int h = taken; h <= kSpMaxPictureSide; h *= 2) {
            const QString why = tryHeight(h);
            if (!why.isEmpty()) {
                refused = h;
                refusal = why;
                break;
            }
            taken = h;
        }
        ASSERT_FALSE(refusal.isEmpty()) << "no frame picture " << W << " pixels wide was refused";
        while (refused - taken > 8) {
            const int h = (taken + refused) / 2;
            if (const QString why = tryHeight(h); why.isEmpty())
                taken = h;
            else
                refused = h, refusal = why;
        }
        const int at = refusal.indexOf(QLatin1String("budget of "));
        ASSERT_GE(at, 0) << qPrintable(refusal);
        const qint64 budget = refusal.mid(at + 10).section(u' ', 0, 0).toLongLong() << 20;
        ASSERT_GT(budget, 0) << qPrintable(refusal);
        std::printf("[ %s ] %d x %d taken, %d x %d refused: %s\n", c.name, W, taken, W, refused, qPrintable(refusal));

        writeAll(file, frameSkn(c.bmp(W, taken), W, taken));
        TspSkinData sd;
        TForm form;
        form.SetBounds(10, 10, 400, 300);
        auto* sf = new TspSkinForm(&form);
        sf->SetSkinData(&sd);
        form.Show();
        (void)form.Handle()->grab();
        resetPeak();
        const qint64 before = peakBytes();
        sd.LoadFromCompressedFile(file);
        ASSERT_FALSE(sd.Empty);
        form.Repaint();
        (void)form.Handle()->grab();  // the frame and the client background painted from the new skin
        const qint64 grown = peakBytes() - before;
        std::printf("[ %s ] the load and the first paint grew the peak by %lld MiB (budget %lld MiB)\n", c.name,
                    grown >> 20, budget >> 20);
        EXPECT_LE(grown, budget + kWindowBytes) << "grew by " << (grown >> 20) << " MiB";
    }
}
