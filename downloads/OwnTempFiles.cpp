#include "downloads/OwnTempFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace owntemp {

namespace {
// Six letters or digits stand for the random part (Create).
const QRegularExpression& ownPattern()
{
    static const QRegularExpression re(
        QStringLiteral("\\A\\.quillory-(?:convert|tags|list)'[A-Za-z0-9]{6}(?:\\.[A-Za-z0-9]{1,8})?\\z"));
    return re;
}
}  // namespace

String Create(const String& aFolder, const char* aKind, const String& aSuffix)
{
    QString folder = aFolder;
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray random(6, '\0');
        for (char& c : random)
            c = kAlphabet[QRandomGenerator::global()->bounded(int(sizeof kAlphabet - 1))];
        const QByteArray path = QFile::encodeName(folder) + "/.quillory-" + aKind + '\'' + random
            + QFile::encodeName(aSuffix);
        // Made here rather than with mkstemp so that the file gets the permissions of any new file
        // (0666 less the umask), which the finished MP3 keeps.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return QFile::decodeName(path);
        }
        if (errno != EEXIST)
            return String();
    }
    return String();
}

bool ReplaceFile(const String& aFileName, const QByteArray& aData, const char* aKind)
{
    const QFileInfo target(aFileName);
    const QByteArray tmp = QFile::encodeName(Create(target.absolutePath(), aKind));
    if (tmp.isEmpty())
        return false;
    const int fd = ::open(tmp.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool ok = fd >= 0;
    for (qsizetype done = 0; ok && done < aData.size();) {
        const ssize_t n = ::write(fd, aData.constData() + done, size_t(aData.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? n : 0;
    }
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    if (ok && ::rename(tmp.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) == 0)
        return true;
    ::unlink(tmp.constData());
    return false;
}

namespace {
int renameNoReplace(const char* aFrom, const char* aTo)
{
    return ::renameat2(AT_FDCWD, aFrom, AT_FDCWD, aTo, RENAME_NOREPLACE);
}
int hardLink(const char* aFrom, const char* aTo) { return ::link(aFrom, aTo); }
MoveCall gRenameNoReplace = &renameNoReplace;
MoveCall gLink = &hardLink;

// The file system cannot do what was asked of it (as opposed to: the name is taken, the folder is
// read-only, the disk is full).
bool unsupported(int aError)
{
    return aError == EINVAL || aError == ENOSYS || aError == ENOTSUP || aError == EOPNOTSUPP;
}
}  // namespace

void SetMoveCalls(MoveCall aRenameNoReplace, MoveCall aLink)
{
    gRenameNoReplace = aRenameNoReplace ? aRenameNoReplace : &renameNoReplace;
    gLink = aLink ? aLink : &hardLink;
}

bool MoveNoReplace(const String& aFrom, const String& aTo)
{
    const QByteArray from = QFile::encodeName(aFrom), to = QFile::encodeName(aTo);
    if (gRenameNoReplace(from.constData(), to.constData()) == 0)
        return true;
    if (!unsupported(errno))
        return false;
    // A link refuses a taken name as well; the old name goes once the new one holds the file.
    if (gLink(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
    }
    if (!unsupported(errno) && errno != EPERM)  // EPERM: a file system without hard links
        return false;
    // No hard links either (FAT): the name is taken for us first, then the file moves over our own
    // empty stand-in.
    const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    ::close(fd);
    if (::rename(from.constData(), to.constData()) == 0)
        return true;
    const int error = errno;
    ::unlink(to.constData());
    errno = error;
    return false;
}

bool IsOwnName(const String& aFileName)
{
    return ownPattern().match(aFileName).hasMatch();
}

int RemoveLeftovers(const String& aFolder)
{
    if (aFolder.isEmpty())
        return 0;
    int removed = 0;
    const QFileInfoList entries = QDir(aFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& fi : entries) {
        if (fi.isSymLink() || !fi.isFile() || !IsOwnName(fi.fileName()))
            continue;
        if (::unlink(QFile::encodeName(fi.filePath()).constData()) == 0)
            ++removed;
    }
    return removed;
}

}  // namespace owntemp
