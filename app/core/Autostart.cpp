/*
 * Turns start at logon on or off by writing or deleting one desktop entry in the user's autostart
 * folder. SetAutoRun supplies the application's name and path; SetAutoRunFor derives the file from
 * the cleaned name, so switching off finds the entry only under the name it was written with.
 */
#include "app/core/Autostart.h"

#include "framework/core/CLSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

String AutostartFolder()
{
    String base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart");
}

String CleanAutostartName(const String& aAppName)
{
    String out;
    for (QChar c : aAppName) {
        if (c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('_')
            || c == QLatin1Char('.'))
            out += c;
    }
    out = out.trimmed();
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    // Trimmed again for blanks that stood behind the dots: ".. My App" becomes "My App".
    return out.trimmed();
}

String AutostartFileName(const String& aAppName)
{
    const String name = CleanAutostartName(aAppName);
    return name.isEmpty() ? String() : AutostartFolder() + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

namespace {

// Escapes in two layers, and the order matters: a "$" first becomes "\$" for the quoted argument,
// then "\\$" for the file. A backslash in the path ends up as four.
String quoteExecArgument(const String& arg)
{
    String q;
    for (QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            q += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            q += QLatin1Char('%');
        q += c;
    }
    q = QLatin1Char('"') + q + QLatin1Char('"');
    // The value itself is a desktop-entry string, where a backslash is written twice.
    q.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return q;
}

// Any control character counts, a tab too; a line break in the path would begin a new line in the
// entry.
bool hasLineBreak(const String& s)
{
    for (QChar c : s)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

}  // namespace

String AutostartDesktopEntry(const String& aAppName, const String& aProgramPath)
{
    String shown;
    for (QChar c : aAppName)
        if (c.category() != QChar::Other_Control)
            shown += c;
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=") + shown.trimmed()
           + QStringLiteral("\nExec=") + quoteExecArgument(aProgramPath)
           + QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
}

bool SetAutoRunFor(bool aOn, const String& aAppName, const String& aProgramPath)
{
    const String file = AutostartFileName(aAppName);
    if (file.isEmpty())
        return false;
    // Switching off ignores the program path, and an entry that is already gone counts as success.
    if (!aOn)
        return !QFileInfo::exists(file) || QFile::remove(file);
    if (aProgramPath.isEmpty() || hasLineBreak(aProgramPath))
        return false;
    if (!QDir().mkpath(AutostartFolder()))
        return false;
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(AutostartDesktopEntry(aAppName, aProgramPath).toUtf8());
    // QSaveFile replaces the old entry only here, and a failed write above makes this return
    // false.
    return f.commit();
}

bool SetAutoRun(bool aOn)
{
    return SetAutoRunFor(aOn, GetCLSettings()->GetSettingString(QStringLiteral("APP.Name")),
                         QCoreApplication::applicationFilePath());
}
