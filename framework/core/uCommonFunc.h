#pragma once
// Free routines shared by the framework, the download engine and the application: tolerant
// conversions, query strings, URLs, paths, files, registry values, shell folders and the shell.
// None of them raises: each returns a default on failure.
#include "platform/rtl/Types.h"
#include "platform/win/Registry.h"
#include <QStringList>

class QDateTime;
class TStrings;


// Strings, URLs and query strings
int StrToIntDefEx(const String& text, int defaultValue);
void SplitString(const String& text, const String& delimiter, TStrings* list);
void SplitQuoted(const String& text, const String& delimiter, const String& quote, TStrings* list);
// Name=value pairs of a URL query or an in-page link ("xqv:ACTION=Play&ID=3"). With decode, values
// are URL-decoded (percent-encoded UTF-8), later names replace earlier ones and empty values remove.
void ParseQueryString(const String& text, TStrings* list, bool decode);
// URL-decodes one value: "+" is a blank, "%XX" a byte, "%%" a "%"; the bytes are UTF-8 (or
// Windows-1252 where they are not valid UTF-8). False when a "%" is not followed by two hex digits.
bool URLDecodeValue(const String& value, String& decoded);
// The form encoding of a value (request bodies, query values): bytes of the ANSI code page; letters,
// digits and @ ! $ ' ( ) * - . _ kept, a blank as "+", every other byte as "%" and two hexadecimal
// digits: lower-case ones for the single request's bodies and the service pages' query, upper-case
// ones for the video site's addresses.
enum class THexCase { Upper, Lower };
QByteArray EncodeFormValue(const String& value, THexCase hexCase = THexCase::Upper);
String AddURLParam(const String& url, const String& param);
bool StartsWithText(const String& text, const String& prefix);
String FormatBraces(const String& text, const QStringList& values);
String WideToHex(const String& text, int count);
Cardinal IPStrToInt(const String& text);
String RectToStr(const TRect& rect);
void StrToRect(const String& text, TRect& rect);
String UnescapeText(const String& text);

// Program folders
String GetAppFileName();
String GetAppPath();     // program folder with a trailing "/"
String GetAppFolder();   // program folder without it
String GetTempFolder();  // $TMPDIR or /tmp, with a trailing "/"
String GetLongFileName(const String& path);

// Paths. Separators from settings ("\") become "/"; "has a drive" means "is absolute".
String SlashesToBackslashes(const String& path);  // turns every separator into the platform's "/"
String NormalizeFolderPath(const String& path);
String JoinPath(const String& base, const String& path);
String ResolvePathFrom(const String& file, const String& path);
String ExtractFileNameNoExt(const String& path);

// Files and folders
// True when anything holds the name: a file, a folder or a link, even one that points nowhere.
bool FileEntryExists(const String& path);
String GetUniqueFileName(const String& folder, const String& prefix, const String& extension);
void ListFiles(const String& mask, TStrings* list, bool withPath);
bool DeleteFolderContents(const String& folder, bool recursive);
void WriteStringToFile(const String& text, const String& fileName);
bool GetFileCreationTime(const String& path, TDateTime& time);
// A file time as a date-time value, as stored (UTC), without conversion to local time.
TDateTime FileTimeToDateTime(const QDateTime& time);
bool CheckFileAccess(bool write, const String& path);

// Registry stand-in (one INI store; see docs/settings.md) and shell folders (XDG)
void RegReadString(HKEY root, const String& key, const String& name, String& value, const String& defaultValue);
void RegWriteString(HKEY root, const String& key, const String& name, const String& value);
String GetShellFolder(const String& name);
String GetCommonShellFolder(const String& name);

// Shell
// Hands a web address, or a page inside the program folder, to the desktop (Shell::DesktopTarget);
// false for anything else or when the desktop's opener could not be started.
bool OpenURLInBrowser(const String& url);
bool ShellExecuteRelative(const String& file, const String& parameters);
// The folder picker and the topmost band are in uCommonWnd.h (windows).

// Geometry
void FitRectCentered(const TRect& source, const TRect& target, TRect& result);

// Clean file names: never "", "." or ".."; without the characters no common file system takes
// (\ : / " | ? * < >), control characters and the bidirectional controls (U+202E and its kin).
String SanitizeFileName(const String& name);
