#pragma once
// System version classification. On Linux no Windows product applies: OSKind is winUnknown and the
// other fields carry the kernel and the distribution as they are.
#include "platform/rtl/Types.h"

enum TWindowsType {
    winUnknown, win31, win95, win95OSR2, winNT, win98, win98se, winME, win2000, winXP, winXPx64,
    win2003, win2003R2, winVista, winVista64, winLonghorn
};

enum TWindowsProductType { wptWorkstation, wptServer };

struct TWindowsProductKind {
    String AsString;
    TWindowsProductType AsType = wptWorkstation;
};

struct TWindowsProductVersion {
    String AsString;
    Cardinal Major = 0;
    Cardinal Minor = 0;
};

struct TWindowsTypeEx {
    String Full;
    String Product;
    TWindowsProductKind Kind;
    TWindowsType OSKind = winUnknown;
    TWindowsProductVersion OSVersion;
    Cardinal OSBuild = 0;
    bool Server = false;
    String ServicePack;
    TWindowsProductVersion ServicePackVersion;
};

void GetWindowsTypeEx(TWindowsTypeEx& info);
// The same answer built from what the system reports: the kernel release ("6.1.0-13-amd64"), the
// kernel's build text and the distribution's name.
void GetWindowsTypeExFrom(const String& kernelRelease, const String& kernelVersion, const String& distribution,
                          TWindowsTypeEx& info);
bool IsWow64();
bool IsVista64();
bool BitIsSet(Cardinal mask, int bit);
