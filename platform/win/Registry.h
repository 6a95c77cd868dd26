#pragma once
// Registry stand-in for the values no Linux convention holds: one INI store per user,
// $XDG_CONFIG_HOME/quillory/registry.ini (default ~/.config), one section per key path.
// Keys of HKEY_CURRENT_USER use the path itself as section name ("Software\DbTrace\Viewer");
// keys of another root are prefixed with the root's name ("HKEY_LOCAL_MACHINE\Software\...").
// Key and value names are case-insensitive, as the registry's are. Only string values exist yet.
#include "platform/rtl/SysUtils.h"
#include <cstdint>

using HKEY = std::uintptr_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

class ERegistryException : public Exception { using Exception::Exception; };

class TRegistry {
public:
    TRegistry() = default;
    HKEY RootKey() const { return FRootKey; }
    void SetRootKey(HKEY Value);
    String CurrentPath() const { return FCurrentPath; }

    // A Key beginning with '\' is absolute, otherwise relative to the open key.
    bool OpenKey(const String& Key, bool CanCreate);
    bool OpenKeyReadOnly(const String& Key);
    void CloseKey();
    bool KeyExists(const String& Key) const;

    bool ValueExists(const String& Name) const;
    // Empty when the key is not open or the value is missing.
    String ReadString(const String& Name) const;
    // Raises ERegistryException when no key is open for writing or the store cannot be saved.
    void WriteString(const String& Name, const String& Value);
    bool DeleteValue(const String& Name);

    // The store's file name under the current XDG_CONFIG_HOME.
    static String StoreFileName();

private:
    String SectionOf(const String& Key) const;
    String ResolveKey(const String& Key) const;

    HKEY FRootKey = HKEY_CURRENT_USER;
    String FCurrentPath;
    bool FOpen = false;
    bool FReadOnly = false;
};
