/*
 * Prepares a directory for temporary files and creates randomly named files inside it. Open makes
 * the directory if needed and judges it by type, owner and mode twice, first by name and then
 * through the descriptor it opened. The resulting object carries either that descriptor or a text
 * saying why there is none. CreateFile works relative to the descriptor, so it needs a successful
 * Open first, and ReopenPath gives an open file a name for code that takes only names.
 */
#include "downloads/PrivateFolder.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace privatefolder {

namespace {
// What makes a folder unfit for the user's temporaries; "" when it is fit.
String unfit(const struct stat& aStat, const String& aFolder)
{
    if (S_ISLNK(aStat.st_mode))
        return QStringLiteral("the folder %1 is a link").arg(aFolder);
    if (!S_ISDIR(aStat.st_mode))
        return QStringLiteral("%1 is not a folder").arg(aFolder);
    if (aStat.st_uid != ::geteuid())
        return QStringLiteral("the folder %1 belongs to another user (uid %2)").arg(aFolder).arg(aStat.st_uid);
    // Any permission bit for group or others refuses the folder: 0755 & 077 leaves 055 and fails,
    // while 0700 & 077 is 0 and passes. The message shows the mode as four octal digits, such as
    // "0755".
    if ((aStat.st_mode & 077) != 0)
        return QStringLiteral("the folder %1 is open to other users (mode %2)")
            .arg(aFolder, QString::number(aStat.st_mode & 07777, 8).rightJustified(4, u'0'));
    return String();
}
}  // namespace

TFolder::~TFolder()
{
    if (FFd >= 0)
        ::close(FFd);
}

TFolder::TFolder(TFolder&& aOther) noexcept
    : FFd(aOther.FFd), FPath(std::move(aOther.FPath)), FProblem(std::move(aOther.FProblem))
{
    // The source must give up the number, or both destructors would close it, the second time
    // perhaps hitting an unrelated file that has since received the same descriptor.
    aOther.FFd = -1;
}

TFolder& TFolder::operator=(TFolder&& aOther) noexcept
{
    // Without this test a self-move would close the descriptor still in use and then forget it.
    if (this != &aOther) {
        if (FFd >= 0)
            ::close(FFd);
        FFd = aOther.FFd;
        FPath = std::move(aOther.FPath);
        FProblem = std::move(aOther.FProblem);
        aOther.FFd = -1;
    }
    return *this;
}

TFolder TFolder::Open(const String& aFolder)
{
    TFolder f;
    QString folder = aFolder;
    // "/a/b//" becomes "/a/b", while a lone "/" stays. The slash has to go because lstat and
    // O_NOFOLLOW would follow a link whose name ends in one.
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    f.FPath = folder + u'/';
    if (folder.isEmpty()) {
        f.FProblem = QStringLiteral("no folder for temporary files");
        return f;
    }
    const QByteArray name = QFile::encodeName(folder);
    // EEXIST is no failure here: whatever already bears the name goes on to the checks below.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        f.FProblem = QStringLiteral("cannot make the folder %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return f;
    }
    // Looked at without following a link, then opened without following one, and the open folder
    // looked at again: what is used is what was checked, even if the name changed in between.
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        f.FProblem = QStringLiteral("cannot read the folder %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return f;
    }
    if (String why = unfit(st, folder); !why.isEmpty()) {
        f.FProblem = why;
        return f;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        f.FProblem = QStringLiteral("cannot open the folder %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return f;
    }
    if (::fstat(fd, &st) != 0 || !unfit(st, folder).isEmpty()) {
        f.FProblem = ::fstat(fd, &st) == 0 ? unfit(st, folder) : QStringLiteral("cannot read the folder %1").arg(folder);
        ::close(fd);
        return f;
    }
    // The only place that stores a descriptor, so IsOpen() being true means both checks passed.
    f.FFd = fd;
    return f;
}

int TFolder::CreateFile(const String& aSuffix, String* aName) const
{
    if (FFd < 0)
        return -1;
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Only a name already taken is worth another draw; any other error ends the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray random(8, '\0');
        // sizeof counts the closing NUL, so 63 - 1 gives 62 and bounded() yields indexes 0 to 61.
        for (char& c : random)
            c = kAlphabet[QRandomGenerator::global()->bounded(int(sizeof kAlphabet - 1))];
        const QByteArray name = random + QFile::encodeName(aSuffix);
        const int fd = ::openat(FFd, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // The name is relative to the folder; aName may be null and is left alone on failure.
            // The caller has to close the returned descriptor.
            if (aName)
                *aName = QFile::decodeName(name);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

String ReopenPath(int aFd)
{
    // "self" is whichever process opens the path, so the string works only within this process and
    // while aFd stays open.
    return QStringLiteral("/proc/self/fd/%1").arg(aFd);
}

}  // namespace privatefolder
