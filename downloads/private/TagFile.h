#pragma once
// File routines shared by the two tag classes: plain POSIX I/O on a UTF-8 path, every error
// reported as false (the tag classes turn file errors into a False result, never an exception).
#include "platform/rtl/Types.h"
#include <sys/types.h>

namespace tagfile {

// Text rules of the tag formats.
String TrimRightBlanks(const String& s);          // drops trailing chars <= ' '
String TrimBlanks(const String& s);               // drops leading and trailing chars <= ' '
// One byte per code point; a code point ISO-8859-1 cannot hold becomes '?'.
QByteArray ToLatin1Lossy(const String& s);
bool FitsLatin1(const String& s);

// Owned file descriptor, closed on scope exit.
class Fd {
public:
    explicit Fd(int fd = -1) : FFd(fd) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return FFd; }
    bool ok() const { return FFd >= 0; }
    void Reset(int fd);   // closes the descriptor held, takes fd
    bool Close();   // false when close reported an error (a delayed write failure)

private:
    int FFd;
};

QByteArray NativePath(const String& fileName);
// Adds the owner's write bit when it is missing ("a read-only file becomes writable").
bool MakeOwnerWritable(const QByteArray& path);
// Reads exactly len bytes at offset; false on error or short read.
bool ReadExactAt(int fd, off_t offset, void* buf, size_t len);
// Reads up to len bytes at offset; returns the count read, -1 on error.
ssize_t ReadAt(int fd, off_t offset, void* buf, size_t len);
bool WriteAll(int fd, const void* buf, size_t len);
bool WriteAllAt(int fd, off_t offset, const void* buf, size_t len);

// Rewrites the file as `head`, the file's bytes between its first `skipHead` and its last
// `skipTail` bytes, and `tail`: one replacement, through a temporary file of ours
// (".quillory-tags'XXXXXX", OwnTempFiles.h) in the same folder that takes the original's
// permissions and is renamed over it. On any failure the temporary file is removed and the
// original is left as it was.
bool ReplaceFileParts(const String& fileName, const QByteArray& head, qint64 skipHead, const QByteArray& tail,
                      qint64 skipTail);
// The same with no tail; a `skip` beyond the file's size counts as 0.
bool ReplaceFileHead(const String& fileName, const QByteArray& head, qint64 skip);
// The same change made inside the file itself, its middle moved in place: no second copy, but
// not safe against an interruption, so only for a file nobody else sees yet (our own temporary
// conversion output, renamed into place afterwards).
bool RewriteFilePartsInPlace(const String& fileName, const QByteArray& head, qint64 skipHead, const QByteArray& tail,
                             qint64 skipTail);

// Test seam: the call that moves the finished temporary file over the original (rename(2) by
// default). Tests install a failing one to show that a failed rewrite loses nothing.
using RenameFunc = int (*)(const char* from, const char* to);
void SetRenameFunc(RenameFunc fn);   // nullptr restores rename(2)

}  // namespace tagfile
