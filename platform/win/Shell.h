#pragma once
// Shell stand-in: "open this with the desktop's default handler" is xdg-open, and starting a
// program is a direct fork/exec with an argument vector. Nothing ever goes through a shell command
// line, so no text from settings or pages can inject a command.
#include "platform/rtl/Types.h"
#include <QStringList>
#include <functional>

namespace Shell {

// Hands one URL or path to xdg-open as a single argument. True when xdg-open could be started.
// Under an OpenFailureWatch a failure is also reported (below).
bool OpenDocument(const String& target);

// Hears why the desktop could not open a target: aWhy is empty when xdg-open could not be
// started at all, else a sentence saying how it failed.
using OpenFailed = std::function<void(const String& target, const String& why)>;

// While alive, every OpenDocument call made on this thread reports a failure to its handler: at
// once when xdg-open cannot start (or a test's hook says no), and later, from the event loop, when
// xdg-open ends with an error status (without any opener it prints "no method available" and
// exits 3, long after it was started). A call keeps its handler after the watch has gone. Watches
// nest; the innermost one hears. Thread-bound: make it where the event loop runs.
class OpenFailureWatch {
public:
    explicit OpenFailureWatch(OpenFailed aHandler);
    ~OpenFailureWatch();
    OpenFailureWatch(const OpenFailureWatch&) = delete;
    OpenFailureWatch& operator=(const OpenFailureWatch&) = delete;
    // Failures reported at once (not counting those that come later from xdg-open's end).
    int ReportedAtOnce() const { return FReportedAtOnce; }

private:
    friend bool OpenDocument(const String& target);
    OpenFailed FHandler;
    OpenFailureWatch* FOuter = nullptr;
    int FReportedAtOnce = 0;
};

// The sentence for an xdg-open exit status (1 to 4 as xdg-utils defines them).
String OpenerExitText(int exitCode);

// A target as a message shows it: a web address without its query and fragment (a service page's
// address carries a long identification query), anything else as it is.
String ShownTarget(const String& target);

// Starts a program detached with its arguments and working folder. True when it started.
bool StartProgram(const String& program, const QStringList& arguments, const String& workingFolder = {});

// Tests replace what OpenDocument does (no desktop here); pass nullptr to restore xdg-open.
using OpenHook = std::function<bool(const String& target)>;
void SetOpenHook(OpenHook hook);

// True for http: and https: URLs (any letter case) with a host.
bool IsWebUrl(const String& url);

// What may be handed to the desktop for an address, or "" when nothing may: an http(s) URL with a
// host, as it is; a page of the program's own, given as an absolute path or a local file: URL, when
// it is a file that lies inside programFolder once every link and ".." is resolved, as that real
// path (a file: URL as the URL of the real path, its query and fragment kept). No local page is
// opened without a program folder; every other scheme is refused.
String DesktopTarget(const String& url, const String& programFolder);

}  // namespace Shell
