#pragma once
// Shell stand-in: "open this with the desktop's default handler" is xdg-open, and starting a
// program is a direct fork/exec with an argument vector. Nothing ever goes through a shell command
// line, so no text from settings or pages can inject a command.
#include "platform/rtl/Types.h"
#include <QStringList>
#include <functional>

namespace Shell {

// Hands one URL or path to xdg-open as a single argument. True when xdg-open could be started.
bool OpenDocument(const String& target);

// Starts a program detached with its arguments and working folder. True when it started.
bool StartProgram(const String& program, const QStringList& arguments, const String& workingFolder = {});

// Tests replace what OpenDocument does (no desktop here); pass nullptr to restore xdg-open.
using OpenHook = std::function<bool(const String& target)>;
void SetOpenHook(OpenHook hook);

// True for http: and https: URLs (any letter case) with a host: the only kinds handed to the desktop.
bool IsWebUrl(const String& url);

}  // namespace Shell
