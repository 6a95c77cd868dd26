#pragma once
// What the named kernel objects of the platform layer (shared memory, named mutex, named event)
// have in common: how a Windows object name becomes a POSIX name or a lock-file path, the runtime
// folder they live in, and the outcome of a timed wait.
#include "platform/rtl/Types.h"
#include <string>

enum class TKernelWaitResult { Signaled, Timeout, Error };

namespace KernelObject {

// The current user's runtime folder ($XDG_RUNTIME_DIR, or Qt's private fallback), mode 0700.
// Empty when no usable folder exists.
String RuntimeFolder();

// The object's base name: "Global\" or "Local\" dropped, other '\' and '/' turned into '_'.
String BaseName(const String& windowsName);

// Name for shm_open/sem_open: "/" + base name + "-" + 8 hex digits of the runtime folder's hash.
// /dev/shm is shared by every user and session; keying the names by the runtime folder keeps the
// objects of one user (and of one test's private runtime folder) apart from everyone else's.
std::string PosixName(const String& windowsName);

// Lock-file path of a named mutex: runtime folder + "/" + base name + ".lock". Empty without a
// runtime folder.
String LockFilePath(const String& windowsName);

// True when the descriptor names an object of the effective user that nobody else may open.
bool IsPrivateToUser(int fd);

}  // namespace KernelObject
