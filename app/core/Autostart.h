#pragma once
// Start at logon. The options dialog (uSettings, its OK button) stores "Settings.AutoRun" and then
// calls SetAutoRun(on): this unit writes or deletes the XDG autostart entry
// "$XDG_CONFIG_HOME/autostart/<APP.Name cleaned>.desktop" whose Exec= line starts this program.
// Nothing else writes that file.
#include "platform/rtl/Types.h"

// "$XDG_CONFIG_HOME/autostart" ("~/.config/autostart" when the variable is unset or relative).
String AutostartFolder();
// The name as a file name: control characters, "/", "\" and every character outside letters,
// digits, blank, "-", "_" and "." dropped; leading dots and outer blanks removed. "" when nothing
// is left (then no file is written).
String CleanAutostartName(const String& aAppName);
// The entry's full path, or "" for a name that cleans to nothing.
String AutostartFileName(const String& aAppName);
// The entry's text. The program path is quoted in Exec= ("\"", "`", "$" and "\" escaped, "%"
// doubled), so blanks and shell characters in it stay one argument.
String AutostartDesktopEntry(const String& aAppName, const String& aProgramPath);
// Writes (aOn) or deletes the entry for the name and program. False when the name cleans to
// nothing, the path holds a line break, or the file could not be written or removed.
bool SetAutoRunFor(bool aOn, const String& aAppName, const String& aProgramPath);
// The same for the setting "APP.Name" and the running program.
bool SetAutoRun(bool aOn);
