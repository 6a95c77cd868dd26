/*
 * Keeps registry keys and string values in a per-user INI file. A key name is resolved against the
 * open key, then turned into a section name that depends on the root. Every access to the store
 * builds its own TMemIniFile, so the object itself holds only the root, the current path and the
 * open and read-only flags. Changes are saved before the call returns. Values can be reached only
 * after OpenKey or OpenKeyReadOnly has succeeded.
 */
#include "platform/win/Registry.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Strings.h"

#include <QDir>
#include <QFileInfo>

namespace {

String RootName(HKEY Root)
{
    switch (Root) {
    case HKEY_CLASSES_ROOT: return QStringLiteral("HKEY_CLASSES_ROOT");
    case HKEY_CURRENT_USER: return QStringLiteral("HKEY_CURRENT_USER");
    case HKEY_LOCAL_MACHINE: return QStringLiteral("HKEY_LOCAL_MACHINE");
    // An unlisted root gets its number as name: 0x80000003 gives "HKEY_80000003".
    default: return QStringLiteral("HKEY_%1").arg(quint64(Root), 8, 16, QLatin1Char('0'));
    }
}

// "\a\\b\" -> "a\b": no leading, trailing or doubled separators.
String NormaliseKeyPath(const String& Path)
{
    const QStringList parts = Path.split(u'\\', Qt::SkipEmptyParts);
    return parts.join(u'\\');
}

// A key exists when it has a section of its own or a sub-key has one: parent keys are implied.
bool SectionListed(TMemIniFile& Ini, const String& Section)
{
    TStringList sections;
    Ini.ReadSections(&sections);
    // The trailing separator keeps "Software\App" from matching "Software\Apple", while
    // "Software\App\Viewer" still proves that the parent exists.
    const String prefix = Section + u'\\';
    for (int i = 0; i < sections.Count(); ++i) {
        const String s = sections.Strings(i);
        if (s.compare(Section, Qt::CaseInsensitive) == 0 || s.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

}  // namespace

String TRegistry::StoreFileName()
{
    String base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is treated as unset; otherwise the store would move with the
    // working directory.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/quillory/registry.ini");
}

void TRegistry::SetRootKey(HKEY Value)
{
    // The current path has meaning only under the old root, so the key is closed before the root
    // changes.
    CloseKey();
    FRootKey = Value;
}

String TRegistry::ResolveKey(const String& Key) const
{
    // With "Software\A" open, "B" gives "Software\A\B", "\B" gives "B", and an empty key gives
    // "Software\A" again. With no key open, everything counts from the root.
    if (Key.startsWith(u'\\') || !FOpen)
        return NormaliseKeyPath(Key);
    return NormaliseKeyPath(FCurrentPath + u'\\' + Key);
}

String TRegistry::SectionOf(const String& KeyPath) const
{
    if (FRootKey == HKEY_CURRENT_USER)
        return KeyPath;
    return KeyPath.isEmpty() ? RootName(FRootKey) : RootName(FRootKey) + u'\\' + KeyPath;
}

bool TRegistry::KeyExists(const String& Key) const
{
    const String path = ResolveKey(Key);
    if (path.isEmpty())
        return true;  // the root itself
    TMemIniFile ini(StoreFileName());
    return SectionListed(ini, SectionOf(path));
}

bool TRegistry::OpenKey(const String& Key, bool CanCreate)
{
    const String path = ResolveKey(Key);
    // The root always opens. When a key is missing, the return comes before any field changes, so
    // the key opened earlier stays current.
    if (!CanCreate && !path.isEmpty()) {
        TMemIniFile ini(StoreFileName());
        if (!SectionListed(ini, SectionOf(path)))
            return false;
    }
    // A created key holds no value yet; the INI store keeps it once its first value is written.
    FCurrentPath = path;
    FOpen = true;
    FReadOnly = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const String& Key)
{
    if (!OpenKey(Key, false))
        return false;
    // Must follow OpenKey, which clears the flag.
    FReadOnly = true;
    return true;
}

void TRegistry::CloseKey()
{
    FCurrentPath.clear();
    FOpen = false;
    FReadOnly = false;
}

bool TRegistry::ValueExists(const String& Name) const
{
    if (!FOpen)
        return false;
    TMemIniFile ini(StoreFileName());
    return ini.ValueExists(SectionOf(FCurrentPath), Name);
}

String TRegistry::ReadString(const String& Name) const
{
    if (!FOpen)
        return {};
    TMemIniFile ini(StoreFileName());
    return ini.ReadString(SectionOf(FCurrentPath), Name, String());
}

void TRegistry::WriteString(const String& Name, const String& Value)
{
    if (!FOpen || FReadOnly)
        throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(Name));
    const String file = StoreFileName();
    // The folder may not exist before the first write, so it is made here.
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(Name));
    TMemIniFile ini(file);
    ini.WriteString(SectionOf(FCurrentPath), Name, Value);
    // Callers get one exception type, whatever error the INI class raised while saving.
    try {
        ini.UpdateFile();
    } catch (const Exception&) {
        throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(Name));
    }
}

// False covers a closed or read-only key, a missing value and a failed save alike.
bool TRegistry::DeleteValue(const String& Name)
{
    if (!FOpen || FReadOnly)
        return false;
    TMemIniFile ini(StoreFileName());
    const String section = SectionOf(FCurrentPath);
    if (!ini.ValueExists(section, Name))
        return false;
    ini.DeleteKey(section, Name);
    try {
        ini.UpdateFile();
    } catch (const Exception&) {
        return false;
    }
    return true;
}
