#include "downloads/private/TagFile.h"

#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tagfile {

namespace {

RenameFunc gRename = &::rename;

// Copies src from offset `from` to its end onto dst's current position.
bool CopyRest(int src, off_t from, int dst)
{
    off_t in = from;
    bool kernelCopy = true;
    for (;;) {
        if (kernelCopy) {
            const ssize_t n = ::copy_file_range(src, &in, dst, nullptr, 1 << 30, 0);
            if (n > 0)
                continue;
            if (n == 0)
                return true;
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
        const ssize_t n = ::pread(src, buf, sizeof buf, in);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        if (!WriteAll(dst, buf, size_t(n)))
            return false;
        in += n;
    }
}

}  // namespace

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
    for (const char32_t cp : s.toUcs4())
        out.append(cp <= 0xFF ? char(cp) : '?');
    return out;
}

bool FitsLatin1(const String& s)
{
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
    return ::chmod(path.constData(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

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

bool ReplaceFileHead(const String& fileName, const QByteArray& head, qint64 skip)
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
    if (skip < 0 || skip > st.st_size)
        skip = 0;

    QByteArray tmpl = path + "~XXXXXX";
    Fd dst(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (!dst.ok())
        return false;
    // Deliberately no fsync: the original is only ever replaced by a complete, closed copy, so
    // any failure up to the rename leaves it byte-identical.
    const bool written = WriteAll(dst.get(), head.constData(), size_t(head.size()))
        && CopyRest(src.get(), off_t(skip), dst.get())
        && ::fchmod(dst.get(), st.st_mode & 07777) == 0;
    const bool closed = dst.Close();
    src.Close();
    if (written && closed && gRename(tmpl.constData(), path.constData()) == 0)
        return true;
    ::unlink(tmpl.constData());
    return false;
}

void SetRenameFunc(RenameFunc fn)
{
    gRename = fn ? fn : &::rename;
}

}  // namespace tagfile
