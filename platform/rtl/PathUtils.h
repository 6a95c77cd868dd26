#pragma once
// File-name and file routines of the class library. Paths are built with "/" (PathDelim); a
// "\" in a path is an ordinary character here.
#include "platform/rtl/Types.h"
#include <QByteArray>

inline constexpr char16_t PathDelim = u'/';

String IncludeTrailingPathDelimiter(const String& S);  // "" gives "/", as in the class library
String ExcludeTrailingPathDelimiter(const String& S);  // removes one trailing "/"
String ExtractFilePath(const String& FileName);        // up to and including the last "/"
String ExtractFileDir(const String& FileName);         // the same without the last "/" ("/x" -> "/")
String ExtractFileName(const String& FileName);        // after the last "/"
String ExtractFileExt(const String& FileName);         // from the last "." of the name, with the "."
String ChangeFileExt(const String& FileName, const String& Extension);

bool FileExists(const String& FileName);       // an existing entry that is not a folder
bool DirectoryExists(const String& Directory);
// Creates the folder with every missing parent; true when it exists afterwards. Raises
// EInOutError "Unable to create directory" for an empty name.
bool ForceDirectories(const String& Dir);
bool DeleteFile(const String& FileName);       // files only
// Fails (false) when NewName exists, as the platform's move does; works across file systems.
bool RenameFile(const String& OldName, const String& NewName);

// Writes Data to a temporary file in the folder of FileName and renames it over FileName, so the
// old file stays whole until the new one is complete. Raises EFCreateError when the temporary file
// cannot be made and EWriteError when writing or renaming fails; the temporary file is removed
// and the old file left as it was.
void WriteFileAtomically(const String& FileName, const QByteArray& Data);
