#pragma once
// The runner: the whole start-up and shut-down of the program. The program's entry hands it the
// main window class; it reads the command line, decides on debug mode, keeps the program to one
// running instance (handing a second start's request to the first one and ending), shows the
// splash window, creates the main window, runs the message loop, destroys the main window and
// frees the settings store last.
#include "platform/gui/Forms.h"
#include "platform/rtl/Types.h"
#include <QStringList>
#include <functional>

class TfrmCLSplashForm;

// Optional start-up hook: the start goes on only when it returns true.
using TCLStartHook = std::function<bool()>;
using TCLFormFactory = std::function<TCustomForm*(TComponent* AOwner)>;

// The runner behind the template below; returns the process's exit code. SetReference receives
// the main window once it is created and nullptr before it is destroyed.
int RunCLApplicationImpl(int& argc, char** argv, const String& MainFormClassName, const TCLFormFactory& Factory,
                         const std::function<void(TCustomForm*)>& SetReference, const TCLStartHook& Hook);

// The program's entry calls this and ends the process with its result.
template <class TMainForm>
int RunCLApplication(int& argc, char** argv, TMainForm*& MainForm, const TCLStartHook& Hook = {})
{
    return RunCLApplicationImpl(
        argc, argv, String::fromLatin1(TMainForm::staticMetaObject.className()),
        [](TComponent* AOwner) -> TCustomForm* { return new TMainForm(AOwner); },
        [&MainForm](TCustomForm* f) { MainForm = static_cast<TMainForm*>(f); }, Hook);
}

// Process-wide state the runner decides before any window exists.
bool CLDebugMode();
void SetCLDebugMode(bool Value);
// The splash window while it lives (set by the runner, cleared by the engine's SplashClose).
TfrmCLSplashForm* CLSplashForm();
void SetCLSplashForm(TfrmCLSplashForm* Value);
// The program's arguments without the program name, as the runner read them.
QStringList CLParams();
void SetCLParams(const QStringList& Value);

// A switch: first character "-" or "/", the rest equal to the letter, any case ("-start" is none).
bool CLIsSwitch(const String& Arg, QChar Letter);
bool CLFindSwitch(const QStringList& Args, QChar Letter);
// A first argument that is handed over / offered as a file: anything but a word beginning with "-"
// and a "/" with a switch's shape ("/" and one letter). Every absolute path begins with "/" here,
// so a "/" that is no switch is a file name ("/home/u/x.mp3", a launcher's %f).
bool CLIsFileArgument(const String& Arg);
// A relative file name made absolute against the current folder; URLs ("scheme:...", scheme of
// two or more letters) and absolute names stay as they are.
String CLAbsoluteFileArgument(const String& Arg);
// ((Debug.Enabled or Ctrl+Shift held) and not Debug.Disabled) or switch d.
bool CLDecideDebugMode(bool DebugEnabled, bool DebugDisabled, bool CtrlShiftHeld, bool SwitchD);
// Ctrl and Shift both held at this moment, read from the X server (DISPLAY); false where no X
// display can be reached (offscreen, Wayland without XWayland).
bool CLCtrlShiftHeld();

// ---- single instance (the starting side) ----
// "Global\" + the setting "App.GUID".
String CLMutexName();
// Takes the named mutex for the life of the process. False when another process holds it; true
// also when it cannot be made at all.
bool CheckSingleInstance(const String& MutexName);
// The endpoint of the running instance whose main window has the class and answers
// "CL GetAppID" with this process's "App.ID"; empty for none (a hung instance counts as none).
String FindRunningInstance(const String& ClassName);
// Sends "CL CloseApp" to the running instance; returns its endpoint (empty: none found).
String CloseRunningInstance(const String& ClassName);
// "CL IfBusy", then "CL BringtoFront" when not busy. The receiving instance brings itself
// forward: a process cannot raise another's window here.
void ActivateRunningInstance(const String& ClassName);
// WM_COPYDATA with the text as UTF-16 (data id 0, no terminator). False when nobody took it or
// the text is longer than the 64 KiB a WM_COPYDATA may carry.
bool HandOverToRunningInstance(const String& ClassName, const String& Text);
// After "CL CloseApp" (switch r): waits until the old instance has released the single-instance
// lock (when it is in use) and its endpoint is gone, at most TimeoutMs. True when it went.
bool WaitForInstanceGone(const String& Endpoint, bool UseMutex, int TimeoutMs);
// Upper bound of that wait for switch r.
constexpr int kRestartWaitMs = 10000;

// Restores, shows and raises the window; true when it is the active window afterwards.
bool ForceForegroundWindow(HWND Wnd);
