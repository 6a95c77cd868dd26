#pragma once
// A mount of a test's own: a small tmpfs, read-only or of a given size, for folders whose disk is
// full or cannot be written. Mounting needs root (or the mount capability); without it a test says
// so and is skipped.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cerrno>
#include <sys/mount.h>

namespace testsupport {

class ScopedTmpfs {
public:
    ScopedTmpfs(const QString& aDir, bool aReadOnly, const char* aSize) : FDir(QFile::encodeName(aDir))
    {
        const QByteArray options = QByteArray("size=") + aSize;
        FMounted = ::mount("tmpfs", FDir.constData(), "tmpfs", aReadOnly ? MS_RDONLY : 0, options.constData()) == 0;
        FError = errno;
    }
    ~ScopedTmpfs()
    {
        if (FMounted)
            ::umount2(FDir.constData(), MNT_DETACH);
    }
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;
    bool Mounted() const { return FMounted; }
    int Error() const { return FError; }
    // Makes a read-only mount writable (and larger): the user mended the folder.
    bool Mend() { return ::mount("tmpfs", FDir.constData(), "tmpfs", MS_REMOUNT, "size=64m") == 0; }

private:
    QByteArray FDir;
    bool FMounted = false;
    int FError = 0;
};

}  // namespace testsupport
