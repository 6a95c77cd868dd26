/*
 * Describes the running Linux system in the fields of a TWindowsTypeEx. GetWindowsTypeEx collects
 * the texts from uname and Qt, and GetWindowsTypeExFrom fills the fields from those texts alone,
 * without asking the system. OSKind stays winUnknown throughout, so IsVista64 answers false.
 */
#include "framework/core/vrq_WinVersion.h"
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <sys/utsname.h>

namespace {
// "6.1.0-13-amd64" -> major 6, minor 1, build 0 (the numbers the kernel release begins with).
void parseKernelRelease(const String& release, TWindowsTypeEx& info)
{
    static const QRegularExpression re(QStringLiteral("^(\\d+)\\.(\\d+)(?:\\.(\\d+))?"));
    const auto m = re.match(release);
    // Without a leading "number.number" the version fields keep the defaults the caller has just
    // set.
    if (!m.hasMatch())
        return;
    info.OSVersion.Major = m.captured(1).toUInt();
    info.OSVersion.Minor = m.captured(2).toUInt();
    info.OSVersion.AsString = QStringLiteral("%1.%2").arg(info.OSVersion.Major).arg(info.OSVersion.Minor);
    // A missing third number is captured as empty text and converts to 0: "6.1-rc2" gives 6, 1 and
    // build 0.
    info.OSBuild = m.captured(3).toUInt();
}
}  // namespace

void GetWindowsTypeEx(TWindowsTypeEx& info)
{
    // Resetting first means a failed uname leaves defaults, not the caller's old values.
    info = TWindowsTypeEx{};
    struct utsname u;
    if (::uname(&u) != 0)
        return;
    GetWindowsTypeExFrom(String::fromLocal8Bit(u.release), String::fromLocal8Bit(u.version), QSysInfo::prettyProductName(),
                         info);
}

void GetWindowsTypeExFrom(const String& kernelRelease, const String& kernelVersion, const String& distribution,
                          TWindowsTypeEx& info)
{
    info = TWindowsTypeEx{};
    parseKernelRelease(kernelRelease, info);
    info.ServicePackVersion.AsString = QStringLiteral("0.0");
    info.Product = distribution.trimmed();
    info.Kind.AsType = wptWorkstation;
    info.Kind.AsString = QStringLiteral("Linux %1").arg(kernelRelease);
    info.Full = (info.Product + u' ' + info.Kind.AsString).trimmed();
    // No Windows product matches a Linux system, whatever its kernel number (a kernel "6.0" is no Vista).
    info.OSKind = winUnknown;
    info.Server = false;
    info.ServicePack = kernelVersion.trimmed();
}

bool IsWow64() { return false; }

bool IsVista64()
{
    TWindowsTypeEx info;
    GetWindowsTypeEx(info);
    return info.OSKind == winVista64;
}

// The range test must precede the shift, which is undefined for negative or too large counts. Mask
// 5 has bits 0 and 2 set, so bit 1 gives false.
bool BitIsSet(Cardinal mask, int bit) { return bit >= 0 && bit < 32 && (mask >> bit) & 1u; }
