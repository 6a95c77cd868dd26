/*
 * Swaps the head and tail bytes of a file for new ones and keeps its middle, either through a
 * temporary copy renamed over the original or by shifting bytes within the file. Both ways check
 * the skip counts against the size of the opened file, then run their writes as one chain that
 * stops at the first failure. The loops under them resume after EINTR and partial transfers, and a
 * failed close counts as a failed write. The text helpers trim strings and narrow them to one byte
 * per character.
 */
#include "downloads/private/TagFile.h"

#include "downloads/OwnTempFiles.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tagfile {

namespace {

RenameFunc gRename = &::rename;

// Copies `len` bytes of src from offset `from` onto dst's current position; a src that ends
// sooner is an error.
bool CopyRange(int src, off_t from, off_t len, int dst)
{
    // Shared by both copy methods: copy_file_range advances it through the pointer, the pread
    // branch by hand, so the fallback resumes exactly where the kernel copy stopped.
    off_t in = from;
    bool kernelCopy = true;
    while (len > 0) {
        // The fallback's 64 KiB limit is the size of buf. With 100000 bytes left it copies 65536,
        // then 34464.
        const size_t want = size_t(std::min<off_t>(len, kernelCopy ? off_t(1) << 30 : off_t(1) << 16));
        if (kernelCopy) {
            const ssize_t n = ::copy_file_range(src, &in, dst, nullptr, want, 0);
            if (n > 0) {
                len -= n;
                continue;
            }
            if (n == 0)
                return false;
            if (errno == EINTR)
                continue;
            // Not every file system copies in the kernel; fall back to plain reads and writes.
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP
                || errno == EPERM) {
                kernelCopy = false;
                continue;
            }
            return false;
        }
        char buf[1 << 16];
        const ssize_t n = ::pread(src, buf, want, in);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0 || !WriteAll(dst, buf, size_t(n)))
            return false;
        in += n;
        len -= n;
    }
    return true;
}

}  // namespace

// Control characters count as blanks too, so zero padding goes the same way as spaces; a no-break
// space (U+00A0) stays.
String TrimRightBlanks(const String& s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).unicode() <= ' ')
        --n;
    return s.left(n);
}

String TrimBlanks(const String& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    // On an all-blank string b reaches e, the second loop does not run and the result is empty.
    while (b < e && s.at(b).unicode() <= ' ')
        ++b;
    while (e > b && s.at(e - 1).unicode() <= ' ')
        --e;
    return s.mid(b, e - b);
}

QByteArray ToLatin1Lossy(const String& s)
{
    QByteArray out;
    out.reserve(s.size());
    // toUcs4 joins surrogate pairs, so a character outside the 16-bit range becomes one '?', not
    // two.
    for (const char32_t cp : s.toUcs4())
        out.append(cp <= 0xFF ? char(cp) : '?');
    return out;
}

bool FitsLatin1(const String& s)
{
    // Surrogates are above 0xFF as well, so testing UTF-16 units is enough.
    for (const QChar c : s)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

Fd::~Fd()
{
    if (FFd >= 0)
        ::close(FFd);
}

// fd must not be the descriptor already held, since that one is closed before fd is stored.
void Fd::Reset(int fd)
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = fd;
}

bool Fd::Close()
{
    if (FFd < 0)
        return true;
    const int rc = ::close(FFd);
    // Forgotten even when close fails: Linux has released the number by then, and a second close
    // could hit a file opened since.
    FFd = -1;
    return rc == 0;
}

QByteArray NativePath(const String& fileName)
{
    return QFile::encodeName(fileName);
}

bool MakeOwnerWritable(const QByteArray& path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0)
        return false;
    if (st.st_mode & S_IWUSR)
        return true;
    // The mask drops the file type and keeps the permission and set-id bits: 0100444 becomes 0644.
    return ::chmod(path.constData(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

// A count below len means the file ended there. An error after some bytes were read still gives
// -1, and the descriptor's own position never moves.
ssize_t ReadAt(int fd, off_t offset, void* buf, size_t len)
{
    size_t done = 0;
    while (done < len) {
        const ssize_t n = ::pread(fd, static_cast<char*>(buf) + done, len - done, offset + off_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

bool ReadExactAt(int fd, off_t offset, void* buf, size_t len)
{
    return ReadAt(fd, offset, buf, len) == ssize_t(len);
}

// Writes at the descriptor's current position, so successive calls append to each other. After a
// failure part of the data may already be written.
bool WriteAll(int fd, const void* buf, size_t len)
{
    const char* p = static_cast<const char*>(buf);
    while (len > 0) {
        const ssize_t n = ::write(fd, p, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        len -= size_t(n);
    }
    return true;
}

bool WriteAllAt(int fd, off_t offset, const void* buf, size_t len)
{
    const char* p = static_cast<const char*>(buf);
    while (len > 0) {
        const ssize_t n = ::pwrite(fd, p, len, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        offset += n;
        len -= size_t(n);
    }
    return true;
}

namespace {

// Moves len bytes of the file from offset `from` to offset `to`, in whichever direction keeps
// the bytes not yet moved intact.
bool MoveRange(int fd, off_t from, off_t to, off_t len)
{
    if (from == to || len == 0)
        return true;
    constexpr off_t kBlock = 1 << 20;
    std::vector<char> buf(size_t(std::min(len, kBlock)));
    for (off_t done = 0; done < len;) {
        // Moving 2.5 MiB toward the end takes the blocks at 1.5 MiB, 0.5 MiB and 0, the last only
        // 0.5 MiB long. Each block is read whole before it is written, so its old and new places
        // may overlap.
        const off_t n = std::min(kBlock, len - done);
        // Moving toward the end copies the last block first, toward the start the first block.
        const off_t at = to > from ? len - done - n : done;
        if (!ReadExactAt(fd, from + at, buf.data(), size_t(n)) || !WriteAllAt(fd, to + at, buf.data(), size_t(n)))
            return false;
        done += n;
    }
    return true;
}

}  // namespace

bool ReplaceFileParts(const String& fileName, const QByteArray& head, qint64 skipHead, const QByteArray& tail,
                      qint64 skipTail)
{
    // Rewrite the file a link points to, so the link survives and the temporary file sits on
    // the target's file system (rename cannot cross file systems).
    char resolved[PATH_MAX];
    if (::realpath(NativePath(fileName).constData(), resolved) == nullptr)
        return false;
    const QByteArray path(resolved);

    Fd src(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!src.ok() || ::fstat(src.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // A sum equal to the size is allowed and leaves an empty middle. With 1000 bytes, skipHead 100
    // and skipTail 128, the middle is 772 bytes.
    if (skipHead < 0 || skipTail < 0 || skipHead + skipTail > st.st_size)
        return false;

    // The folder is passed with its trailing slash, so a file in the root still gives "/".
    const QByteArray tmp = QFile::encodeName(
        owntemp::Create(QFile::decodeName(path.left(path.lastIndexOf('/') + 1)), owntemp::KindTags));
    if (tmp.isEmpty())
        return false;
    Fd dst(::open(tmp.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    // Deliberately no fsync: the original is only ever replaced by a complete, closed copy, so
    // any failure up to the rename leaves it byte-identical.
    const off_t middle = off_t(st.st_size - skipHead - skipTail);
    // The order of the calls is the order of the bytes in the new file, as each one continues at
    // dst's position.
    const bool written = dst.ok() && WriteAll(dst.get(), head.constData(), size_t(head.size()))
        && CopyRange(src.get(), off_t(skipHead), middle, dst.get())
        && WriteAll(dst.get(), tail.constData(), size_t(tail.size()))
        && ::fchmod(dst.get(), st.st_mode & 07777) == 0;
    // Kept out of the chain above so that dst is closed after a failed write too, and before the
    // rename in any case.
    const bool closed = dst.Close();
    src.Close();
    if (written && closed && gRename(tmp.constData(), path.constData()) == 0)
        return true;
    ::unlink(tmp.constData());
    return false;
}

bool ReplaceFileHead(const String& fileName, const QByteArray& head, qint64 skip)
{
    char resolved[PATH_MAX];
    struct stat st;
    if (::realpath(NativePath(fileName).constData(), resolved) == nullptr || ::stat(resolved, &st) != 0)
        return false;
    // ReplaceFileParts would refuse such a skip; 0 keeps all the old bytes behind the new head. A
    // skip of 600 on a 500-byte file gives the head plus 500 bytes.
    if (skip < 0 || skip > st.st_size)
        skip = 0;
    return ReplaceFileParts(fileName, head, skip, QByteArray(), 0);
}

bool RewriteFilePartsInPlace(const String& fileName, const QByteArray& head, qint64 skipHead, const QByteArray& tail,
                             qint64 skipTail)
{
    Fd fd(::open(NativePath(fileName).constData(), O_RDWR | O_CLOEXEC));
    struct stat st;
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (skipHead < 0 || skipTail < 0 || skipHead + skipTail > st.st_size)
        return false;
    const off_t middle = off_t(st.st_size - skipHead - skipTail);
    const off_t newSize = off_t(head.size()) + middle + off_t(tail.size());
    // The middle moves first because a longer head would overwrite its start: with skipHead 10 and
    // a 30-byte head, the middle goes from 10 to 30 before bytes 0 to 29 are written. ftruncate
    // comes last and cuts off what remains when the file gets shorter.
    return MoveRange(fd.get(), off_t(skipHead), off_t(head.size()), middle)
        && WriteAllAt(fd.get(), 0, head.constData(), size_t(head.size()))
        && WriteAllAt(fd.get(), off_t(head.size()) + middle, tail.constData(), size_t(tail.size()))
        && ::ftruncate(fd.get(), newSize) == 0 && fd.Close();
}

void SetRenameFunc(RenameFunc fn)
{
    gRename = fn ? fn : &::rename;
}

}  // namespace tagfile
