#pragma once
// The desktop's default program per kind of client (mail, news, calendar, contacts, web browser,
// media player). The desktop keeps no command line per kind; it keeps a default program per
// address scheme or file type (mimeapps.list), and that program's desktop entry holds its command
// line (Exec). A kind is therefore looked up as the default handler of the type that stands for it.
#include "platform/rtl/Types.h"
#include <QStringList>

namespace Shell {

// The type whose default handler stands for a client kind ("Mail", "News", "Calendar", "Contacts",
// "StartMenuInternet", "Media"; any letter case), or "" for a kind the desktop has no type for.
String ClientKindType(const String& client);

// The file of the desktop entry that the desktop's mimeapps.list files name as the default
// program for aType, searched in the XDG order (config home, config dirs, data home, data dirs;
// the current desktop's own list before the plain one in each folder): the first named entry
// that is installed (found under an applications folder of the data dirs, not hidden) wins.
// "" when none is.
String DefaultDesktopEntry(const String& aType);

// The Exec line of a desktop entry's [Desktop Entry] group, escapes of the value kept; "" when the
// file cannot be read, has no such line, or the entry is hidden.
String DesktopEntryExec(const String& aFileName);

// An Exec line split into its words as the desktop-entry rules quote them (double quotes, with
// backslash before ", `, $ and \ inside them), the field codes (%f %F %u %U %i %c %k and the old
// %d %D %n %N %v %m) dropped (a word that was only a field code goes away) and %% read as %.
// Empty when the line is not well-formed (an open quote, a trailing backslash, an unknown field
// code) or holds no program.
QStringList SplitExecLine(const String& aExec);

// Starts the default program of a client kind, detached, without a file or address to open. True
// when it started; false (and nothing starts) for an unknown kind, a kind without a default
// program, or an entry whose command line is not usable.
bool OpenClient(const String& client);

}  // namespace Shell
