#include "platform/win/ShellClients.h"
#include "platform/win/Shell.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace Shell {
namespace {

// A desktop entry or a mimeapps.list is a few kilobytes; anything far beyond that is not one, and
// is not read whole into memory.
constexpr qint64 kMaxListFile = 1 << 20;

QStringList absoluteDirs(const char* aVariable, const QStringList& aDefaults)
{
    const QString value = qEnvironmentVariable(aVariable);
    QStringList dirs;
    // Relative entries are invalid in the XDG variables and are skipped.
    for (const QString& d : value.isEmpty() ? aDefaults : value.split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d))
            dirs << QDir::cleanPath(d);
    return dirs;
}

QString homeDir(const char* aVariable, const char* aFallback)
{
    const QString value = qEnvironmentVariable(aVariable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(aFallback);
}

QStringList dataDirs()
{
    return QStringList{homeDir("XDG_DATA_HOME", ".local/share")}
           + absoluteDirs("XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
}

QStringList configDirs()
{
    return QStringList{homeDir("XDG_CONFIG_HOME", ".config")}
           + absoluteDirs("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")});
}

// The lines of a small text file; empty when it cannot be read or is too large to be a list.
QStringList readLines(const QString& aFileName)
{
    QFile f(aFileName);
    if (f.size() > kMaxListFile || !f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.read(kMaxListFile)).split(u'\n');
}

// The value of aKey in group aGroup of a desktop-entry style file (the first line of that key,
// blanks around "=" allowed); null when absent.
QString groupValue(const QStringList& aLines, QLatin1String aGroup, const QString& aKey, Qt::CaseSensitivity aKeyCase)
{
    bool inGroup = false;
    for (QString line : aLines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inGroup = line == QLatin1Char('[') + aGroup + QLatin1Char(']');
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && line.left(eq).trimmed().compare(aKey, aKeyCase) == 0)
            return line.mid(eq + 1).trimmed();
    }
    return QString();
}

// The escapes of a desktop-entry string value: \s \n \t \r \\.
QString unescapeValue(const QString& aValue)
{
    QString out;
    out.reserve(aValue.size());
    for (qsizetype i = 0; i < aValue.size(); ++i) {
        const QChar c = aValue[i];
        if (c != u'\\' || i + 1 >= aValue.size()) {
            out += c;
            continue;
        }
        switch (aValue[++i].unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '\\': out += u'\\'; break;
        default: out += c; out += aValue[i]; break;
        }
    }
    return out;
}

// The desktop-entry file of a desktop id in one applications folder: the id names the file
// directly, or its subfolders joined with "-" ("kde-foo.desktop" for kde/foo.desktop).
QString entryFileIn(const QString& aApplications, const QString& aId)
{
    if (const QString direct = aApplications + QLatin1Char('/') + aId; QFileInfo(direct).isFile())
        return direct;
    if (!aId.contains(u'-'))
        return {};
    QDirIterator it(aApplications, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (QDir(aApplications).relativeFilePath(file).replace(u'/', u'-') == aId)
            return file;
    }
    return {};
}

// The installed entry of a desktop id: the first data folder that has one decides, and a hidden
// entry there counts as removed.
QString installedEntry(const QString& aId)
{
    if (aId.isEmpty() || aId.contains(u'/') || aId == QLatin1String("..") || !aId.endsWith(QLatin1String(".desktop")))
        return {};
    for (const QString& dir : dataDirs()) {
        const QString file = entryFileIn(dir + QStringLiteral("/applications"), aId);
        if (file.isEmpty())
            continue;
        const QString hidden = groupValue(readLines(file), QLatin1String("Desktop Entry"), QStringLiteral("Hidden"),
                                          Qt::CaseSensitive);
        return hidden == QLatin1String("true") ? QString() : file;
    }
    return {};
}

bool isFieldCode(QChar c)
{
    return QStringView(u"fFuUickdDnNvm").contains(c);
}

}  // namespace

String ClientKindType(const String& client)
{
    static const struct {
        const char* kind;
        const char* type;
    } kinds[] = {
        {"Mail", "x-scheme-handler/mailto"},
        {"News", "x-scheme-handler/news"},
        {"Calendar", "text/calendar"},
        {"Contacts", "text/vcard"},
        {"StartMenuInternet", "x-scheme-handler/http"},
        {"Media", "audio/mpeg"},
    };
    for (const auto& k : kinds)
        if (client.trimmed().compare(QLatin1String(k.kind), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(k.type);
    return {};
}

String DefaultDesktopEntry(const String& aType)
{
    if (aType.isEmpty())
        return {};
    QStringList desktops;
    for (const QString& d : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
        desktops << d.toLower() + QStringLiteral("-mimeapps.list");
    const QStringList names = desktops + QStringList{QStringLiteral("mimeapps.list")};

    QStringList lists;
    for (const QString& dir : configDirs())
        for (const QString& n : names)
            lists << dir + QLatin1Char('/') + n;
    for (const QString& dir : dataDirs()) {
        for (const QString& n : names)
            lists << dir + QStringLiteral("/applications/") + n;
        lists << dir + QStringLiteral("/applications/defaults.list");  // the older name of the same list
    }
    for (const QString& list : lists) {
        const QString ids =
            groupValue(readLines(list), QLatin1String("Default Applications"), aType, Qt::CaseInsensitive);
        for (const QString& id : ids.split(u';', Qt::SkipEmptyParts))
            if (const QString file = installedEntry(id.trimmed()); !file.isEmpty())
                return file;
    }
    return {};
}

String DesktopEntryExec(const String& aFileName)
{
    const QStringList lines = readLines(aFileName);
    if (groupValue(lines, QLatin1String("Desktop Entry"), QStringLiteral("Hidden"), Qt::CaseSensitive)
        == QLatin1String("true"))
        return {};
    return groupValue(lines, QLatin1String("Desktop Entry"), QStringLiteral("Exec"), Qt::CaseSensitive);
}

QStringList SplitExecLine(const String& aExec)
{
    const QString line = unescapeValue(aExec);
    QStringList words;
    QString word;
    bool literal = false, quoted = false, field = false, inQuote = false;
    auto endWord = [&] {
        // A word that held nothing but field codes goes away with them.
        if (literal || (quoted && !field))
            words << word;
        word.clear();
        literal = quoted = field = false;
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'%') {
            if (++i >= line.size())
                return {};
            if (line[i] == u'%') {
                word += u'%';
                literal = true;
            } else if (isFieldCode(line[i])) {
                field = true;
            } else {
                return {};
            }
        } else if (inQuote) {
            if (c == u'"') {
                inQuote = false;
            } else if (c == u'\\') {
                if (++i >= line.size())
                    return {};
                if (!QStringView(u"\"`$\\").contains(line[i]))
                    word += u'\\';
                word += line[i];
                literal = true;
            } else {
                word += c;
                literal = true;
            }
        } else if (c == u'"') {
            inQuote = quoted = true;
        } else if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
            if (literal || quoted || field)
                endWord();
        } else {
            word += c;
            literal = true;
        }
    }
    if (inQuote)
        return {};
    if (literal || quoted || field)
        endWord();
    if (words.isEmpty() || words.first().isEmpty())
        return {};
    return words;
}

bool OpenClient(const String& client)
{
    const QStringList command = SplitExecLine(DesktopEntryExec(DefaultDesktopEntry(ClientKindType(client))));
    if (command.isEmpty())
        return false;
    return StartProgram(command.first(), command.mid(1));
}

}  // namespace Shell
