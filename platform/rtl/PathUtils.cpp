/*
 * Cuts path text at its last delimiter or dot without touching the disk, and tests, creates,
 * deletes, renames and writes files through POSIX and Qt calls. The cutting relies on lastIndexOf
 * giving -1 when nothing is found, so that left(0) is empty and mid(0) is the whole text. File
 * calls report failure as false, except that WriteFileAtomically and an empty path to
 * ForceDirectories throw.
 */
#include "platform/rtl/PathUtils.h"
#include "platform/rtl/SysUtils.h"
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <sys/stat.h>
#include <unistd.h>

String IncludeTrailingPathDelimiter(const String& S) { return S.endsWith(PathDelim) ? S : S + QChar(PathDelim); }

String ExcludeTrailingPathDelimiter(const String& S) { return S.endsWith(PathDelim) ? S.left(S.size() - 1) : S; }

String ExtractFilePath(const String& FileName) { return FileName.left(FileName.lastIndexOf(PathDelim) + 1); }

String ExtractFileDir(const String& FileName)
{
    qsizetype i = FileName.lastIndexOf(PathDelim);  // 0-based
    // Keep the delimiter only when it is the root (or follows another delimiter).
    if (i > 0 && FileName[i - 1] != PathDelim)
        --i;
    // "/usr/lib" gives "/usr", "/usr" gives "/", and a bare name gives an empty text.
    return FileName.left(i + 1);
}

String ExtractFileName(const String& FileName) { return FileName.mid(FileName.lastIndexOf(PathDelim) + 1); }

String ExtractFileExt(const String& FileName)
{
    const qsizetype dot = FileName.lastIndexOf(u'.');
    // A dot before the last delimiter belongs to a folder: "/a.b/c" has no extension.
    if (dot < 0 || FileName.lastIndexOf(PathDelim) > dot)
        return String();
    return FileName.mid(dot);
}

String ChangeFileExt(const String& FileName, const String& Extension)
{
    const qsizetype dot = FileName.lastIndexOf(u'.');
    if (dot < 0 || FileName.lastIndexOf(PathDelim) > dot)
        return FileName + Extension;
    return FileName.left(dot) + Extension;
}

bool FileExists(const String& FileName)
{
    struct stat st {};
    // stat follows links, so a link to nothing counts as missing.
    return !FileName.isEmpty() && ::stat(QFile::encodeName(FileName).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const String& Directory)
{
    struct stat st {};
    return !Directory.isEmpty() && ::stat(QFile::encodeName(Directory).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const String& Dir)
{
    if (Dir.isEmpty())
        throw EInOutError(QStringLiteral("Unable to create directory"));
    if (DirectoryExists(Dir))
        return true;
    return QDir().mkpath(Dir) && DirectoryExists(Dir);
}

bool DeleteFile(const String& FileName)
{
    struct stat st {};
    const QByteArray path = QFile::encodeName(FileName);
    // lstat examines the link itself, so a link to a folder can be deleted while the folder stays.
    if (FileName.isEmpty() || ::lstat(path.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return ::unlink(path.constData()) == 0;
}

bool RenameFile(const String& OldName, const String& NewName)
{
    struct stat st {};
    // An existing target is refused, even a link that leads nowhere.
    if (OldName.isEmpty() || NewName.isEmpty() || ::lstat(QFile::encodeName(NewName).constData(), &st) == 0)
        return false;
    return QFile::rename(OldName, NewName);
}

void WriteFileAtomically(const String& FileName, const QByteArray& Data)
{
    QSaveFile file(FileName);
    // Never fall back to writing the old file in place: that is the half-written file we avoid.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, file.errorString()));
    if (file.write(Data) != Data.size()) {
        // The reason is saved first so that cancelling cannot change it.
        const String reason = file.errorString();
        file.cancelWriting();
        throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, reason));
    }
    // The old file is replaced only here, by the finished temporary one.
    if (!file.commit())
        throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, file.errorString()));
}
