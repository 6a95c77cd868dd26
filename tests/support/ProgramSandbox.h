#pragma once
// A program folder and a home of a test's own, in a temporary folder that goes with the sandbox:
//   <root>/program      the program folder (QUILLORY_PROGRAM_DIR), where const.dat lives
//   <root>/home         HOME
//   <root>/home/.config XDG_CONFIG_HOME: the user's settings folder
//   <root>/allusers     XDG_CONFIG_DIRS: the all-users folder (a shared one would mix the settings
//                       of tests running side by side)
//   <root>/run          XDG_RUNTIME_DIR (mode 0700, as the kernel objects require)
//   <root>/tmp          TMPDIR
// Every variable gets its former value back when the sandbox ends, however the test ended.
#include "support/Scoped.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class ProgramSandbox {
public:
    ProgramSandbox();
    ProgramSandbox(const ProgramSandbox&) = delete;
    ProgramSandbox& operator=(const ProgramSandbox&) = delete;

    bool IsValid() const { return FDir.isValid(); }
    QString Root() const { return FDir.path(); }
    QString Program() const { return Root() + QStringLiteral("/program"); }
    QString Home() const { return Root() + QStringLiteral("/home"); }
    QString ConfigHome() const { return Home() + QStringLiteral("/.config"); }
    QString AllUsers() const { return Root() + QStringLiteral("/allusers"); }
    QString Runtime() const { return Root() + QStringLiteral("/run"); }
    QString Temp() const { return Root() + QStringLiteral("/tmp"); }

    // Writes <program>/const.dat: a [setting] section with these lines.
    bool WriteConst(const QByteArray& settingLines) const;
    // Writes a file below the program folder (folders made as needed).
    bool WriteProgramFile(const QString& relativePath, const QByteArray& bytes) const;
    // Further variables changed here are restored with the sandbox's own.
    ScopedEnv& Env() { return FEnv; }

private:
    QTemporaryDir FDir;
    ScopedEnv FEnv;
};

// Writes a whole file (folders made as needed); false when it could not.
bool WriteFile(const QString& path, const QByteArray& bytes);

}  // namespace testsupport
