/*
 * Lays out a test's folders under one temporary root and points the environment at them; the file
 * writers all end in WriteFile, which makes missing parent folders first.
 */
#include "support/ProgramSandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testsupport {

ProgramSandbox::ProgramSandbox()
{
    // Without a temporary folder no variable is changed, so a test checks IsValid() first.
    if (!FDir.isValid())
        return;
    // Home() needs no entry: mkpath makes it as the parent of ConfigHome().
    for (const QString& folder : {Program(), ConfigHome(), AllUsers(), Runtime(), Temp()})
        QDir().mkpath(folder);
    QFile::setPermissions(Runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    FEnv.Set("QUILLORY_PROGRAM_DIR", Program());
    FEnv.Set("HOME", Home());
    FEnv.Set("XDG_CONFIG_HOME", ConfigHome());
    FEnv.Set("XDG_CONFIG_DIRS", AllUsers());
    FEnv.Set("XDG_RUNTIME_DIR", Runtime());
    FEnv.Set("TMPDIR", Temp());
}

bool ProgramSandbox::WriteConst(const QByteArray& settingLines) const
{
    // Replaces const.dat whole, so a second call drops the first call's lines.
    return WriteProgramFile(QStringLiteral("const.dat"), "[setting]\n" + settingLines);
}

bool ProgramSandbox::WriteProgramFile(const QString& relativePath, const QByteArray& bytes) const
{
    return WriteFile(Program() + QLatin1Char('/') + relativePath, bytes);
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace testsupport
