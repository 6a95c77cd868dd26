#pragma once
// A folder for temporary files that only the current user can reach. A folder whose name others
// can know in advance (one under a shared temporary folder) may have been made by someone else,
// with a mode that lets them swap a file of ours for a link to a file of the user's, which the
// next write by name would then overwrite. The folder is therefore checked, not trusted: made
// 0700 when missing, refused when it is a link, not a folder, another user's, or open to the
// group or others, and opened as a descriptor, so that files are made inside the very folder that
// was checked (openat with O_EXCL and O_NOFOLLOW), never through a link.
#include "platform/rtl/Types.h"

namespace privatefolder {

// An open descriptor of a checked private folder; closes it when it goes.
class TFolder {
public:
    TFolder() = default;
    ~TFolder();
    TFolder(TFolder&& aOther) noexcept;
    TFolder& operator=(TFolder&& aOther) noexcept;
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;

    bool IsOpen() const { return FFd >= 0; }
    int Fd() const { return FFd; }
    // The folder's path with a trailing "/".
    const String& Path() const { return FPath; }
    // Why the folder could not be used ("" when it is open).
    const String& Problem() const { return FProblem; }

    // Opens aFolder (made 0700 when missing; its parent must exist); Problem() tells why not.
    static TFolder Open(const String& aFolder);

    // Creates a new, empty file "<random><aSuffix>" in the folder (0600, made exclusively, no link
    // followed) and answers its descriptor (close-on-exec), its name in aName; -1 when it fails.
    int CreateFile(const String& aSuffix, String* aName) const;

private:
    int FFd = -1;
    String FPath;
    String FProblem;
};

// The path by which a file open as aFd is opened again by another component that only takes a
// name ("/proc/self/fd/<n>"): it reaches the same file whatever now stands at the file's own name.
String ReopenPath(int aFd);

}  // namespace privatefolder
