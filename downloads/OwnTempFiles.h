#pragma once
// The temporary files the program makes beside a user's MP3 while it converts or tags it, and
// beside the download list while it saves it. Their names are ours beyond doubt
// (".quillory-convert'XXXXXX.<ext>", ".quillory-tags'XXXXXX", ".quillory-list'XXXXXX"), so that
// leftovers of a killed run can be found and removed at the next start without touching anything
// else in the folder. The apostrophe is what makes them ours: the file-name cleaning removes it
// from every name a song gets (and every file system takes it), so no song, of this version or an
// earlier one, can have such a name, whatever its title. Earlier versions named their temporary
// files with "-" there, and their tag rewrites "<name>.mp3~XXXXXX", names a user's or a song's file
// can have too ("My Song.mp3~backup"): those are left alone.
#include "platform/rtl/Types.h"

namespace owntemp {

// The kinds of temporary file, part of the name.
inline constexpr const char* KindConvert = "convert";
inline constexpr const char* KindTags = "tags";
inline constexpr const char* KindList = "list";

// Creates a new, empty file "<folder>/.quillory-<kind>'XXXXXX<suffix>" (XXXXXX random letters and
// digits, made exclusively, 0666 less the umask) and answers its path; empty when it cannot be made.
String Create(const String& aFolder, const char* aKind, const String& aSuffix = String());

// Replaces the file with aData: written to a temporary file of aKind in the same folder, which is
// renamed over it (no sync: an interrupted or failed write leaves the old file whole). False, with
// the temporary file removed, on any error.
bool ReplaceFile(const String& aFileName, const QByteArray& aData, const char* aKind);

// Moves aFrom to aTo only when nothing stands at aTo, in one step that refuses to replace (no moment
// in which a file that appears at aTo could be overwritten). False with errno set when it cannot:
// EEXIST when aTo is taken. A file system whose rename cannot refuse gets a hard link and the old
// name's removal, which refuses as well; one without hard links either (FAT) gets aTo made
// exclusively and aFrom moved over that empty stand-in, where only a file that replaced the
// stand-in in the moment between the two steps would be lost.
bool MoveNoReplace(const String& aFrom, const String& aTo);

// Test seam: the two calls MoveNoReplace tries first, its refusing rename (renameat2 with
// RENAME_NOREPLACE) and the hard link (link); a test answers as a file system that has neither
// would, to take the other roads. nullptr restores a call.
using MoveCall = int (*)(const char* aFrom, const char* aTo);
void SetMoveCalls(MoveCall aRenameNoReplace, MoveCall aLink);

// True for a file name (no folder) that this program's temporary files have: the forms above.
bool IsOwnName(const String& aFileName);

// Removes every regular file of the folder (not its subfolders; links are never followed or
// removed) whose name IsOwnName; answers the number removed.
int RemoveLeftovers(const String& aFolder);

}  // namespace owntemp
