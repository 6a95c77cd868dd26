/*
 * Checks that the Windows version query, run on Linux, reports the kernel's numbers and the
 * distribution's name but no Windows product. GetWindowsTypeEx is asked about the running machine
 * and compared with uname and /etc/os-release, so those expectations are read at run time.
 * GetWindowsTypeExFrom takes release, version and product as strings, which lets a table cover
 * kernels the machine does not run. Both fill a record passed in by the caller, and some tests put
 * wrong values in it first to prove that old contents do not survive.
 */
#include "framework/core/vrq_WinVersion.h"
#include "support/QtPrint.h"
#include <QFile>
#include <gtest/gtest.h>
#include <sys/utsname.h>

TEST(WinVersion, LinuxIsNoWindowsProductButCarriesTheKernelTruthfully)
{
    TWindowsTypeEx info;
    info.OSKind = winVista64;  // cleared first
    GetWindowsTypeEx(info);
    EXPECT_EQ(info.OSKind, winUnknown);
    EXPECT_FALSE(info.Server);
    EXPECT_FALSE(IsWow64());
    EXPECT_FALSE(IsVista64());
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    const QString release = QString::fromLocal8Bit(u.release);
    // The added dot ends the minor number: "6.1." fits release "6.1.55" but not "6.10.3", which a
    // bare "6.1" would also match.
    EXPECT_TRUE(release.startsWith(info.OSVersion.AsString + ".")) << release.toStdString();
    EXPECT_EQ(info.OSVersion.AsString, QStringLiteral("%1.%2").arg(info.OSVersion.Major).arg(info.OSVersion.Minor));
    EXPECT_TRUE(info.Kind.AsString.contains(release));
    EXPECT_FALSE(info.Product.isEmpty());
}

TEST(WinVersion, BitIsSetTable)
{
    struct Case { Cardinal mask; int bit; bool expected; };
    // 0x200 is 1 shifted left by 9, so bit 9 is set and bit 8 is not. Bits 32 and -1 lie outside
    // the 32-bit mask, where a plain C++ shift would be undefined; the answer must be false.
    const Case cases[] = {{0x200, 9, true}, {0x200, 8, false}, {0x80000000u, 31, true}, {1, 0, true}, {1, 32, false}, {1, -1, false}};
    for (const auto& c : cases)
        EXPECT_EQ(BitIsSet(c.mask, c.bit), c.expected) << c.mask << " bit " << c.bit;
}

TEST(WinVersion, KernelNumbersNeverMapToAWindowsProduct)
{
    struct Case {
        const char* release;
        Cardinal major, minor, build;
        const char* version;
    };
    // "6.0" and "5.1" are the numbers of two Windows products; "4.19" is older than every NT table row.
    const Case cases[] = {
        {"6.0.0-13-amd64", 6, 0, 0, "6.0"},
        {"6.1.55-1-amd64", 6, 1, 55, "6.1"},
        {"5.1", 5, 1, 0, "5.1"},
        {"4.19.0-26-cloud-amd64", 4, 19, 0, "4.19"},
        {"weird", 0, 0, 0, ""},
    };
    // "6.1.55-1-amd64" must give 6, 1 and build 55, with the rest after the dash ignored. "5.1"
    // has no third number, so its build is 0. "weird" has no numbers at all: they stay 0 and the
    // version text is empty, not "0.0".
    for (const auto& c : cases) {
        TWindowsTypeEx info;
        info.OSKind = winXP;  // cleared first
        info.Server = true;
        GetWindowsTypeExFrom(c.release, " #1 SMP Debian 6.0.0-1 \r\n", "Debian GNU/Linux 12 (bookworm)", info);
        EXPECT_EQ(info.OSKind, winUnknown) << c.release;
        EXPECT_FALSE(info.Server) << c.release;
        EXPECT_EQ(info.Kind.AsType, wptWorkstation) << c.release;
        EXPECT_EQ(info.OSVersion.Major, c.major) << c.release;
        EXPECT_EQ(info.OSVersion.Minor, c.minor) << c.release;
        EXPECT_EQ(info.OSBuild, c.build) << c.release;
        EXPECT_EQ(info.OSVersion.AsString, c.version) << c.release;
        EXPECT_EQ(info.Product, "Debian GNU/Linux 12 (bookworm)") << c.release;
        EXPECT_EQ(info.Full, QString("Debian GNU/Linux 12 (bookworm) Linux ") + c.release);
        EXPECT_EQ(info.ServicePack, "#1 SMP Debian 6.0.0-1") << "trimmed of blanks and line breaks";
        // A kernel has no service pack: its version is "%d.%d" of none.
        EXPECT_EQ(info.ServicePackVersion.AsString, "0.0") << c.release;
        EXPECT_EQ(info.ServicePackVersion.Major, 0u) << c.release;
        EXPECT_EQ(info.ServicePackVersion.Minor, 0u) << c.release;
    }
}

TEST(WinVersion, ProductIsTheDistributionNameTheSystemDeclares)
{
    QFile osRelease("/etc/os-release");
    if (!osRelease.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no /etc/os-release here";
    QString pretty;
    // The prefix is 12 characters long, so mid(12) leaves the value, and the quotes around it are
    // dropped.
    for (const QByteArray& line : osRelease.readAll().split('\n'))
        if (line.startsWith("PRETTY_NAME="))
            pretty = QString::fromUtf8(line.mid(12)).remove('"');
    if (pretty.isEmpty())
        GTEST_SKIP() << "os-release without PRETTY_NAME";
    TWindowsTypeEx info;
    GetWindowsTypeEx(info);
    EXPECT_EQ(info.Product, pretty);
    EXPECT_TRUE(info.Full.startsWith(pretty + " Linux "));
}
