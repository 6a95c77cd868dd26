#include "framework/vrq_WinVersion.h"
#include "support/QtPrint.h"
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
    EXPECT_TRUE(release.startsWith(info.OSVersion.AsString + ".")) << release.toStdString();
    EXPECT_EQ(info.OSVersion.AsString, QStringLiteral("%1.%2").arg(info.OSVersion.Major).arg(info.OSVersion.Minor));
    EXPECT_TRUE(info.Kind.AsString.contains(release));
    EXPECT_FALSE(info.Product.isEmpty());
}

TEST(WinVersion, BitIsSetTable)
{
    struct Case { Cardinal mask; int bit; bool expected; };
    const Case cases[] = {{0x200, 9, true}, {0x200, 8, false}, {0x80000000u, 31, true}, {1, 0, true}, {1, 32, false}, {1, -1, false}};
    for (const auto& c : cases)
        EXPECT_EQ(BitIsSet(c.mask, c.bit), c.expected) << c.mask << " bit " << c.bit;
}
