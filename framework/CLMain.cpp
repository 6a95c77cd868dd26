#include "framework/CLMain.h"
#include "framework/CLEngine.h"
#include "framework/core/CLSettings.h"
#include "framework/CLSplashForm.h"
#include "framework/core/DebugTrace.h"
#include "framework/core/private/CLTestEvents.h"
#include "framework/private/CLTestWindowMap.h"
#include "platform/gui/core/WinApi.h"
#include "platform/win/InstanceChannel.h"
#include "platform/win/NamedMutex.h"
#include "platform/rtl/FloatingPoint.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSessionManager>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {
bool gDebugMode = false;
QPointer<TfrmCLSplashForm> gSplash;
QStringList gParams;
// The single-instance lock, held until the process ends.
std::unique_ptr<TNamedMutex> gInstanceMutex;
// Endpoints that let a message time out: for the rest of this start they count as no instance.
QSet<String> gHungEndpoints;

const char* const kGetAppID = "CL GetAppID";
const char* const kCloseApp = "CL CloseApp";
const char* const kIfBusy = "CL IfBusy";
const char* const kBringtoFront = "CL BringtoFront";

TCLSettings* settings() { return GetCLSettings(); }

std::optional<std::int64_t> sendTo(const String& endpoint, TInstanceMessage m)
{
    if (endpoint.isEmpty() || gHungEndpoints.contains(endpoint))
        return std::nullopt;
    const auto answer = InstanceChannel::Send(endpoint, m);
    if (!answer) {
        gHungEndpoints.insert(endpoint);
        GetDebugTracer()->LogMsgWithTag(QStringLiteral("No answer to ") + m.Name + QStringLiteral(" from ") + endpoint,
                                        QStringLiteral("CLMain"));
    }
    return answer;
}

std::optional<std::int64_t> sendTo(const String& endpoint, const char* name)
{
    TInstanceMessage m;
    m.Name = QString::fromLatin1(name);
    return sendTo(endpoint, m);
}

// SIGTERM reaches the event loop through a socket pair: a signal handler may only write().
int gSignalFds[2] = {-1, -1};
void onSigTerm(int)
{
    const char c = 1;
    const ssize_t w = ::write(gSignalFds[1], &c, 1);
    (void)w;
}

// The session is ending (log-out, shut-down, SIGTERM): the main window hears the shut-down query
// and saves as Exit would, without asking anybody.
void sessionEnd(bool terminate)
{
    if (CLTestEventsEnabled())
        CLTestEvent(terminate ? QStringLiteral("session-end sigterm") : QStringLiteral("session-end commit-data"));
    if (TCustomForm* f = Application->MainForm(); f && f->HandleAllocated())
        SendMessage(f->Handle(), WM_QUERYENDSESSION, 0, 0);
    if (terminate)
        Application->Terminate();
}

void installSessionEnd()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app) {
        QObject::connect(app, &QGuiApplication::commitDataRequest, app, [](QSessionManager&) { sessionEnd(false); },
                         Qt::DirectConnection);
    }
    if (gSignalFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalFds) == 0) {
        auto* notifier = new QSocketNotifier(gSignalFds[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
            char c;
            const ssize_t r = ::read(gSignalFds[0], &c, 1);
            (void)r;
            sessionEnd(true);
        });
        struct sigaction sa {};
        sa.sa_handler = onSigTerm;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &sa, nullptr);
    }
}

// Test seam (only with QUILLORY_TEST_EVENTS): reports the file handed to the engine, and with
// QUILLORY_TEST_INITPOST_GATE=<file> holds the deferred start-up back until that file exists, so
// that a test can meet the instance while it is still starting, however slow the machine is.
void installTestHooks(TCustomForm* mainForm)
{
    if (const String map = qEnvironmentVariable("QUILLORY_TEST_WINDOW_MAP"); !map.isEmpty())
        CLTestWindowMapStart(map);
    if (!CLTestEventsEnabled())
        return;
    CLTestEvent(QStringLiteral("mainform-created"));
    if (TCLEngine* e = GetCLEngine(); e && !e->OnCmdFile) {
        QPointer<TCLEngine> engine(e);
        e->OnCmdFile = [engine](TObject*, const String& file) {
            const QByteArray utf16(reinterpret_cast<const char*>(file.utf16()), file.size() * 2);
            CLTestEvent(QStringLiteral("cmdfile utf16=%1 incopydata=%2")
                            .arg(QString::fromLatin1(utf16.toHex()))
                            .arg(engine && engine->InCopyData() ? 1 : 0));
        };
    }
    const String gate = qEnvironmentVariable("QUILLORY_TEST_INITPOST_GATE");
    if (!gate.isEmpty()) {
        const UINT initPost = RegisterWindowMessage(QStringLiteral("CL InitPost"));
        auto previous = Application->OnMessage;
        auto held = std::make_shared<bool>(false);
        QPointer<TCustomForm> form(mainForm);
        Application->OnMessage = [previous, held, initPost, gate, form](TMessage& msg, bool& handled) {
            if (msg.Msg == initPost && !*held && form) {
                *held = true;
                handled = true;
                const WPARAM w = msg.WParam;
                const LPARAM l = msg.LParam;
                auto* poll = new QTimer(qApp);
                QObject::connect(poll, &QTimer::timeout, poll, [poll, gate, form, initPost, w, l] {
                    if (!QFileInfo::exists(gate))
                        return;
                    poll->deleteLater();
                    if (form)
                        PostMessage(form->Handle(), initPost, w, l);
                });
                poll->start(20);
                return;
            }
            if (previous)
                previous(msg, handled);
        };
    }
}

}  // namespace

bool CLDebugMode() { return gDebugMode; }
void SetCLDebugMode(bool Value) { gDebugMode = Value; }
TfrmCLSplashForm* CLSplashForm() { return gSplash.data(); }
void SetCLSplashForm(TfrmCLSplashForm* Value) { gSplash = Value; }
QStringList CLParams() { return gParams; }
void SetCLParams(const QStringList& Value) { gParams = Value; }

bool CLIsSwitch(const String& Arg, QChar Letter)
{
    return Arg.size() == 2 && (Arg[0] == u'-' || Arg[0] == u'/') && Arg[1].toLower() == Letter.toLower();
}

bool CLFindSwitch(const QStringList& Args, QChar Letter)
{
    for (const String& a : Args)
        if (CLIsSwitch(a, Letter))
            return true;
    return false;
}

bool CLIsFileArgument(const String& Arg)
{
    if (Arg.isEmpty() || Arg[0] == u'-')
        return false;
    return !(Arg[0] == u'/' && Arg.size() == 2 && Arg[1].isLetter());
}

String CLAbsoluteFileArgument(const String& Arg)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    if (Arg.isEmpty() || scheme.match(Arg).hasMatch() || QDir::isAbsolutePath(Arg))
        return Arg;
    return QDir::cleanPath(QDir::current().absoluteFilePath(Arg));
}

bool CLDecideDebugMode(bool DebugEnabled, bool DebugDisabled, bool CtrlShiftHeld, bool SwitchD)
{
    return ((DebugEnabled || CtrlShiftHeld) && !DebugDisabled) || SwitchD;
}

bool CLCtrlShiftHeld()
{
    // Bound at run time: the program does not need the X library to run, and offscreen or on a
    // pure Wayland session there is no keyboard state to read at all.
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return false;
    void* lib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (!lib)
        return false;
    using OpenFn = void* (*)(const char*);
    using CloseFn = int (*)(void*);
    using QueryFn = int (*)(void*, char*);
    using KeyFn = unsigned char (*)(void*, unsigned long);
    auto open = reinterpret_cast<OpenFn>(::dlsym(lib, "XOpenDisplay"));
    auto close = reinterpret_cast<CloseFn>(::dlsym(lib, "XCloseDisplay"));
    auto query = reinterpret_cast<QueryFn>(::dlsym(lib, "XQueryKeymap"));
    auto keycode = reinterpret_cast<KeyFn>(::dlsym(lib, "XKeysymToKeycode"));
    bool held = false;
    if (open && close && query && keycode) {
        if (void* dpy = open(display.constData())) {
            char keys[32] = {};
            query(dpy, keys);
            auto down = [&](unsigned long keysym) {
                const unsigned char k = keycode(dpy, keysym);
                return k != 0 && (keys[k / 8] & (1 << (k % 8))) != 0;
            };
            // XK_Control_L/R, XK_Shift_L/R
            held = (down(0xffe3) || down(0xffe4)) && (down(0xffe1) || down(0xffe2));
            close(dpy);
        }
    }
    ::dlclose(lib);
    return held;
}

String CLMutexName() { return QStringLiteral("Global\\") + settings()->GetSettingString(QStringLiteral("App.GUID")); }

bool CheckSingleInstance(const String& MutexName)
{
    std::unique_ptr<TNamedMutex> m = TNamedMutex::Create(MutexName);
    if (!m)
        return true;  // no lock can be made: go on as the only instance
    if (!m->TryLock())
        return false;
    gInstanceMutex = std::move(m);
    return true;
}

String FindRunningInstance(const String& ClassName)
{
    TCLSettings* s = settings();
    const std::int64_t appId = s->GetSettingInteger(QStringLiteral("App.ID"));
    const QStringList endpoints = InstanceChannel::FindEndpoints(s->GetSettingString(QStringLiteral("App.GUID")), ClassName);
    for (const String& ep : endpoints) {
        const auto answer = sendTo(ep, kGetAppID);
        if (answer && *answer == appId)
            return ep;
    }
    return {};
}

String CloseRunningInstance(const String& ClassName)
{
    const String ep = FindRunningInstance(ClassName);
    if (!ep.isEmpty())
        sendTo(ep, kCloseApp);
    return ep;
}

void ActivateRunningInstance(const String& ClassName)
{
    const String ep = FindRunningInstance(ClassName);
    if (ep.isEmpty())
        return;
    const auto busy = sendTo(ep, kIfBusy);
    if (!busy || *busy == 1)
        return;
    // An answer other than 1 means the instance has raised its window itself.
    sendTo(ep, kBringtoFront);
}

bool HandOverToRunningInstance(const String& ClassName, const String& Text)
{
    const QByteArray bytes(reinterpret_cast<const char*>(Text.utf16()), Text.size() * 2);
    if (bytes.size() > InstanceChannel::kMaxCopyDataBytes)
        return false;
    const String ep = FindRunningInstance(ClassName);
    if (ep.isEmpty())
        return false;
    TInstanceMessage m;
    m.Name = QString::fromLatin1(InstanceChannel::kCopyDataName);
    m.WParam = 0;
    m.HasData = true;
    m.Data = bytes;
    return sendTo(ep, m).has_value();
}

bool WaitForInstanceGone(const String& Endpoint, bool UseMutex, int TimeoutMs)
{
    QElapsedTimer t;
    t.start();
    const String mutexName = UseMutex ? CLMutexName() : String();
    for (;;) {
        bool gone = Endpoint.isEmpty() || !InstanceChannel::EndpointAlive(Endpoint);
        if (gone && UseMutex) {
            std::unique_ptr<TNamedMutex> m = TNamedMutex::Create(mutexName);
            if (m && m->TryLock())
                m->Release();
            else if (m)
                gone = false;
        }
        if (gone)
            return true;
        if (t.elapsed() >= TimeoutMs)
            return false;
        QThread::msleep(20);
    }
}

bool ForceForegroundWindow(HWND Wnd)
{
    if (!Wnd)
        return false;
    QWidget* top = Wnd->window();
    if (top->isMinimized())
        top->showNormal();
    top->show();
    if (top->isActiveWindow())
        return true;
    top->raise();
    top->activateWindow();
    return top->isActiveWindow();
}

namespace {
// Qt's platform plugin ends the process with abort() when it cannot start, a core dump for a
// missing display. When the platform Qt is about to start is the X one alone (named by -platform,
// else by QT_QPA_PLATFORM, else Qt's default outside a Wayland session), the display is tried
// first, the way the plugin connects to it; false, with the name tried, when nothing answers there.
bool displayReachable(int argc, char** argv, QByteArray& Display)
{
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    QByteArray display = qgetenv("DISPLAY");
    for (int i = 1; i + 1 < argc; ++i) {
        QByteArray arg(argv[i]);
        if (arg.startsWith("--"))
            arg.remove(0, 1);
        if (arg == "-platform")
            platform = argv[i + 1];
        else if (arg == "-display")
            display = argv[i + 1];
    }
    Display = display;
    if (platform.isEmpty()) {
        // In a Wayland session Qt may start its Wayland platform instead: that is its own to try.
        if (!qgetenv("WAYLAND_DISPLAY").isEmpty() || qgetenv("XDG_SESSION_TYPE") == "wayland")
            return true;
    } else {
        // A list ("xcb;offscreen") falls back to its next entry; options follow a colon.
        const QList<QByteArray> names = platform.split(';');
        if (names.size() != 1 || names.first().split(':').first().trimmed() != "xcb")
            return true;
    }
    xcb_connection_t* c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    const bool ok = c && xcb_connection_has_error(c) == 0;
    if (c)
        xcb_disconnect(c);
    return ok;
}
}  // namespace

int RunCLApplicationImpl(int& argc, char** argv, const String& MainFormClassName, const TCLFormFactory& Factory,
                         const std::function<void(TCustomForm*)>& SetReference, const TCLStartHook& Hook)
{
    QElapsedTimer sinceStart;  // for the test seam: how long a second start took to hand over
    sinceStart.start();
    MaskFloatingPointExceptions();
    TDebugTracer* tracer = GetDebugTracer();
    tracer->SetActive(false);
    tracer->SetAutoStart(false);

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    SetCLParams(args);

    if (CLFindSwitch(args, u'i') || CLFindSwitch(args, u'u'))
        return 0;
    if (CLFindSwitch(args, u's')) {
        CloseRunningInstance(MainFormClassName);
        if (CLTestEventsEnabled())
            CLTestEvent(QStringLiteral("closer-done"));
        FreeCLSettings();
        return 0;
    }
    TCLSettings* s = settings();
    if (CLFindSwitch(args, u'r')) {
        const String ep = CloseRunningInstance(MainFormClassName);
        const bool gone = WaitForInstanceGone(ep, !s->GetSettingBool(QStringLiteral("App.Multiple")), kRestartWaitMs);
        if (CLTestEventsEnabled())
            CLTestEvent(QStringLiteral("restart-wait gone=%1").arg(gone ? 1 : 0));
    }

    const bool enabled = s->GetSettingBool(QStringLiteral("Debug.Enabled"));
    const bool disabled = s->GetSettingBool(QStringLiteral("Debug.Disabled"));
    const bool switchD = CLFindSwitch(args, u'd');
    const bool ctrlShift = !enabled && !disabled && !switchD && CLCtrlShiftHeld();
    const bool debug = CLDecideDebugMode(enabled, disabled, ctrlShift, switchD);
    SetCLDebugMode(debug);
    tracer->SetActive(debug);
    tracer->SetAutoStart(debug);
    if (debug)
        tracer->LogMsg(QStringLiteral("Enter Debug Mode..."));

    if (CLFindSwitch(args, u'a') && !s->GetSettingBool(QStringLiteral("App.Autorun"))) {
        FreeCLSettings();
        return 0;
    }
    if (Hook && !Hook()) {
        FreeCLSettings();
        return 0;
    }

    if (!s->GetSettingBool(QStringLiteral("App.Multiple")) && !CheckSingleInstance(CLMutexName())) {
        ActivateRunningInstance(MainFormClassName);
        if (!args.isEmpty() && CLIsFileArgument(args.first()))
            HandOverToRunningInstance(MainFormClassName, CLAbsoluteFileArgument(args.first()));
        if (CLTestEventsEnabled())
            CLTestEvent(QStringLiteral("handed-over ms=%1").arg(sinceStart.elapsed()));
        FreeCLSettings();
        return 0;
    }

    // The application object made here is destroyed here too: the browser engine shuts its threads
    // down with it, which it cannot do safely from the exit handlers of a process that leaked it.
    std::unique_ptr<QApplication> ownApp;
    if (!QCoreApplication::instance()) {
        if (QByteArray display; !displayReachable(argc, argv, display)) {
            std::fprintf(stderr, "%s: could not connect to display %s\n", argc > 0 ? argv[0] : "quillory",
                         display.constData());
            FreeCLSettings();
            return 1;
        }
        ownApp = std::make_unique<QApplication>(argc, argv);
    }
    Application->Initialize();
    installSessionEnd();

    if (s->GetSettingBool(QStringLiteral("App.Splash"))) {
        auto* splash = new TfrmCLSplashForm(nullptr);
        SetCLSplashForm(splash);
        splash->Show();
        splash->Handle()->repaint();
    }

    QPointer<TCustomForm> mainForm = Factory(Application);
    if (!Application->MainForm())
        Application->SetMainForm(mainForm);
    mainForm->Created();
    if (SetReference)
        SetReference(mainForm);
    if (CLFindSwitch(args, u'h'))
        Application->SetShowMainForm(false);
    // The splash goes when the main window comes up, whether or not a window manager moves the
    // activation away from it; with a hidden start, as soon as the message loop runs.
    if (TfrmCLSplashForm* splash = CLSplashForm()) {
        if (Application->ShowMainForm())
            splash->CloseWhenShown(mainForm);
        else
            PostMessage(splash->Handle(), WM_CLOSE);
    }
    installTestHooks(mainForm);

    Application->Run();

    // The main window goes first: whatever it reads or stores while it is destroyed must find
    // the settings store still there (a store made anew would count one more start).
    if (SetReference)
        SetReference(nullptr);
    delete mainForm.data();
    if (CLTestEventsEnabled())
        CLTestEvent(QStringLiteral("mainform-destroyed"));
    delete gSplash.data();
    FreeCLSettings();
    if (CLTestEventsEnabled())
        CLTestEvent(QStringLiteral("settings-freed"));
    // Pages deleted with the main window finish their teardown in the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
