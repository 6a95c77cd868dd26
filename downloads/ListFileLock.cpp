/*
 * Gives each running instance its own list file by locking bytes through one descriptor held until
 * destruction. The constructor takes the first free byte as the slot, which decides the list's
 * name. Slot 0 may then gather ended lists with TakeEndedLists, save their tasks, and only then
 * call ReleaseEndedLists, which deletes the files.
 */
#include "downloads/ListFileLock.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

TListFileLock::TListFileLock(const String& aListFileName) : FListFileName(aListFileName)
{
    const QFileInfo list(aListFileName);
    const QByteArray lockName = QFile::encodeName(list.absolutePath() + QStringLiteral("/downloadlist.lock"));
    FFd = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FFd < 0)
        return;
    for (int n = 0; n < KMaxInstances; ++n)
        if (lockByte(n)) {
            FSlot = n;
            return;
        }
}

TListFileLock::~TListFileLock()
{
    if (FFd >= 0)
        ::close(FFd);  // lets every byte of ours go
}

// One byte's lock of the open file description, taken or let go without waiting.
static int setByteLock(int aFd, int aByte, short aType)
{
    // Zeroing matters: the open-file-description commands reject a request whose l_pid is not 0.
    struct flock fl = {};
    fl.l_type = aType;
    fl.l_whence = SEEK_SET;
    fl.l_start = aByte;
    fl.l_len = 1;
    int r;
    do
        r = ::fcntl(aFd, F_OFD_SETLK, &fl);
    while (r != 0 && errno == EINTR);
    return r;
}

bool TListFileLock::lockByte(int aByte)
{
    return setByteLock(FFd, aByte, F_WRLCK) == 0;
}

void TListFileLock::unlockByte(int aByte)
{
    setByteLock(FFd, aByte, F_UNLCK);
}

// Slots 0 and -1 both give the plain name; slot 2 turns downloadlist.sav into downloadlist.2.sav.
String TListFileLock::ListFileNameOf(int aSlot) const
{
    if (aSlot <= 0)
        return FListFileName;
    const QFileInfo list(FListFileName);
    return list.absolutePath() + u'/' + list.completeBaseName() + u'.' + String::number(aSlot) + u'.'
           + list.suffix();
}

String TListFileLock::ListFileName() const { return ListFileNameOf(FSlot); }

bool TListFileLock::OthersRunning() const
{
    if (FFd < 0)
        return false;
    // Asks for the whole range: our own bytes never stand in the way, another's do.
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    if (::fcntl(FFd, F_OFD_GETLK, &fl) != 0)
        return false;
    return fl.l_type != F_UNLCK;
}

QStringList TListFileLock::TakeEndedLists()
{
    QStringList lists;
    if (FSlot != 0)
        return lists;
    for (int n = 1; n < KMaxInstances; ++n) {
        // Locking a byte this descriptor already holds succeeds again, so without this check a
        // second call would list the same file twice.
        if (FTaken.contains(n))
            continue;
        const String name = ListFileNameOf(n);
        // A list's byte is held by its instance while that one runs.
        if (!QFileInfo::exists(name) || !lockByte(n))
            continue;
        FTaken.append(n);
        lists.append(name);
    }
    return lists;
}

void TListFileLock::ReleaseEndedLists()
{
    // Each file goes before its byte: were the byte freed first, a new instance could claim slot n
    // and lose its fresh list to the unlink.
    for (int n : std::as_const(FTaken)) {
        ::unlink(QFile::encodeName(ListFileNameOf(n)).constData());
        unlockByte(n);
    }
    FTaken.clear();
}
