/*
 * Turns Windows object names into the names and lock-file paths that the event, mutex and shared
 * memory classes open, and checks who may use a descriptor. Both forms share one cleaned base name
 * and depend on the runtime folder, which is looked up anew on every call.
 */
#include "platform/win/KernelObject.h"

#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>

namespace KernelObject {

String RuntimeFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

String BaseName(const String& windowsName)
{
    String name = windowsName;
    // At most one prefix goes: "Global\App\Main" becomes "App\Main" here and "App_Main" below.
    for (const char* prefix : {"Global\\", "Local\\"}) {
        if (name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) {
            name.remove(0, int(qstrlen(prefix)));
            break;
        }
    }
    name.replace(QLatin1Char('\\'), QLatin1Char('_')).replace(QLatin1Char('/'), QLatin1Char('_'));
    return name;
}

std::string PosixName(const String& windowsName)
{
    // FNV-1a over the folder's UTF-8 bytes: stable across Qt versions, so an outside program
    // computes the same names.
    std::uint32_t hash = 2166136261u;
    // With no runtime folder the loop does not run and the suffix is "-811c9dc5".
    for (char c : RuntimeFolder().toUtf8()) {
        hash ^= std::uint8_t(c);
        hash *= 16777619u;
    }
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%08x", unsigned(hash));
    return "/" + BaseName(windowsName).toStdString() + suffix;
}

String LockFilePath(const String& windowsName)
{
    const String folder = RuntimeFolder();
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + BaseName(windowsName) + QStringLiteral(".lock");
}

bool IsPrivateToUser(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return false;
    // Mode 0600 passes; 0640 leaves 040 under the mask and fails.
    return st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace KernelObject
