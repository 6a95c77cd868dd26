#pragma once
// A small stand-in for a shell namespace over the file system, kept for shell-browsing controls:
// nothing in the program uses it beyond making its root object at start.
//
// An item ID list is a run of items, each a 16-bit little-endian byte count (the count itself
// included) followed by one UTF-8 path segment, ended by two zero bytes. The empty list is the
// file-system root; a list's segments joined by "/" give its path.
#include "platform/rtl/Classes.h"
#include "platform/rtl/Strings.h"
#include <cstdint>

using PItemIDList = std::uint8_t*;

// Lists live in plain heap memory: PidlAlloc gives zero-filled memory (nullptr when it fails),
// PidlFree gives it back.
PItemIDList PidlAlloc(int Size);
void PidlFree(PItemIDList P);
// P advanced by its first item's byte count.
PItemIDList PidlNext(PItemIDList P);
// 0 for nullptr; else the items' byte counts plus 2 for the terminator.
int PidlSize(PItemIDList P);
PItemIDList PidlCopy(PItemIDList P);
// P1 without its terminator followed by all of P2; a nullptr stands for the empty list.
PItemIDList PidlConcat(PItemIDList P1, PItemIDList P2);
// A list from a path ("/a/b" gives the items "a" and "b") and back.
PItemIDList PidlFromPath(const String& Path);
String PidlToPath(PItemIDList P);

enum TspShellFolderCapability { fcCanCopy = 1, fcCanDelete = 2, fcCanLink = 4, fcCanMove = 8, fcCanRename = 16,
                                fcDropTarget = 32, fcHasPropSheet = 64 };
using TspShellFolderCapabilities = unsigned;
enum TspShellFolderProperty { fpCut = 1, fpIsLink = 2, fpReadOnly = 4, fpShared = 8, fpFileSystem = 16,
                              fpFileSystemAncestor = 32, fpRemovable = 64, fpValidate = 128 };
using TspShellFolderProperties = unsigned;

// One item: its list relative to its parent and its absolute list (both its own copies).
class TspShellFolder {
public:
    // ID is the item relative to AParent (nullptr: the root object's child).
    TspShellFolder(TspShellFolder* AParent, PItemIDList ID);
    ~TspShellFolder();
    TspShellFolder(const TspShellFolder&) = delete;
    TspShellFolder& operator=(const TspShellFolder&) = delete;

    TspShellFolder* Parent() const { return FParent; }
    int Level() const { return FLevel; }
    PItemIDList RelativeID() const { return FPIDL; }
    PItemIDList AbsoluteID() const { return FFullPIDL; }
    TspShellFolderCapabilities Capabilities() const;
    TspShellFolderProperties Properties() const;
    bool SubFolders() const;
    // A folder of the file system; a ".zip" file never is.
    bool IsFolder() const;
    String PathName() const;
    String FullObjectName() const;
    String DisplayName() const;
    // False without the rename capability; raises "Rename to %s failed" when the file system
    // refuses.
    bool Rename(const String& NewName);
    // The item's entry in the process's icon list (icons from the platform's icon provider).
    int ImageIndex(bool LargeIcon) const;
    // Opens the item with the desktop's opener.
    bool ExecuteDefault() const;
    TStringList* Details() const { return FDetails; }

private:
    PItemIDList FPIDL = nullptr;
    PItemIDList FFullPIDL = nullptr;
    TspShellFolder* FParent = nullptr;
    int FLevel = 0;
    TStringList* FDetails;
};

// Where Properties looks for what the system knows of an item: the kernel's block devices (their
// "removable" flags) and the network shares (Samba user shares, NFS exports). Tests point them
// at their own files; nullptr goes back to the system's.
struct TspShellSystemPaths {
    String SysBlock, UserShares, Exports;
};
void SetShellSystemPaths(const TspShellSystemPaths* Paths);

// The process-wide root object (the file-system root), made on first use.
TspShellFolder* ShellRootFolder();
