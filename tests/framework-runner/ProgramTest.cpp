// Starts the real program (twice where it matters) with a private home, settings and runtime
// folder, offscreen, and watches what happens inside through its test-event file.
#include "RunnerFixture.h"
#include "platform/win/InstanceChannel.h"
#include "support/Scoped.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <iostream>
#include <memory>
#include <vector>

namespace {
struct Event {
    qint64 pid;
    QString text;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        QString dir = qEnvironmentVariable("QUILLORY_PROGRAM_DIR");
        if (dir.isEmpty())
            dir = QCoreApplication::applicationDirPath() + "/..";
        exe = QDir(dir).absoluteFilePath("quillory");
        ASSERT_TRUE(QFileInfo(exe).isExecutable()) << exe.toStdString();
        runtime = root.path() + "/run";
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir().mkpath(root.path() + "/work/sub");
        eventsFile = root.path() + "/events.log";
        // The test asks the instances itself: it must look in their runtime folder.
        runtimeEnv.Set("XDG_RUNTIME_DIR", runtime);
        env = QProcessEnvironment::systemEnvironment();
        env.remove("QUILLORY_PROGRAM_DIR");  // the program folder is the executable's own
        env.remove("DISPLAY");
        env.insert("HOME", root.path());
        env.insert("XDG_CONFIG_HOME", root.path() + "/config");
        env.insert("XDG_CONFIG_DIRS", root.path() + "/allusers");
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("TMPDIR", root.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QUILLORY_TEST_EVENTS", eventsFile);
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << ReadTextFile(eventsFile).constData();
        for (auto& p : procs) {
            if (p->state() != QProcess::NotRunning) {
                ::kill(pid_t(pid(p.get())), SIGCONT);
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
                p->waitForFinished(2000);
            }
        }
    }

    QString settingFile() const { return root.path() + "/config/Quillory/setting.dat"; }
    void userSettings(const QByteArray& lines) { WriteTextFile(settingFile(), "[setting]\n" + lines); }

    QProcess* start(const QStringList& args, const QProcessEnvironment& e = {})
    {
        auto p = std::make_unique<QProcess>();
        p->setProgram(exe);
        p->setArguments(args);
        p->setProcessEnvironment(e.isEmpty() ? env : e);
        p->setWorkingDirectory(root.path() + "/work");
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start();
        EXPECT_TRUE(p->waitForStarted(5000));
        // processId() is 0 once the process has ended; the events keep naming it.
        p->setProperty("pid", p->processId());
        procs.push_back(std::move(p));
        return procs.back().get();
    }
    static qint64 pid(QProcess* p) { return p->property("pid").toLongLong(); }
    // Runs a start to its end; its exit code (-1 when it did not end within ms).
    int run(const QStringList& args, int ms = 10000)
    {
        QProcess* p = start(args);
        if (!p->waitForFinished(ms))
            return -1;
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -2;
    }

    std::vector<Event> events() const
    {
        std::vector<Event> out;
        for (const QByteArray& line : ReadTextFile(eventsFile).split('\n')) {
            const int sp = line.indexOf(' ');
            if (sp > 0)
                out.push_back({line.left(sp).toLongLong(), QString::fromUtf8(line.mid(sp + 1))});
        }
        return out;
    }
    // Index of the first event of the process that starts with prefix; -1 for none.
    int find(qint64 pid, const QString& prefix) const
    {
        const auto ev = events();
        for (size_t i = 0; i < ev.size(); ++i)
            if (ev[i].pid == pid && ev[i].text.startsWith(prefix))
                return int(i);
        return -1;
    }
    QString text(qint64 pid, const QString& prefix) const
    {
        const int i = find(pid, prefix);
        return i < 0 ? QString() : events()[size_t(i)].text;
    }
    // The deadline only stops a hung start; a start with the browser engine on a loaded machine
    // has been seen to take more than 10 s, so it is generous.
    bool waitEvent(qint64 pid, const QString& prefix, int ms = 60000) const
    {
        return WaitUntil([&] { return find(pid, prefix) >= 0; }, ms);
    }
    // A first instance that has finished its start-up and has come to rest: right after its
    // deferred start-up the main window still loads its first page for a second or so, and every
    // message of a second start waits for that loop. A user's second start meets a settled one.
    QProcess* startFirst(const QStringList& args = {})
    {
        QProcess* p = start(args);
        EXPECT_TRUE(waitEvent(pid(p), "initpost")) << "first instance did not start";
        settle(pid(p));
        return p;
    }
    // Waits (at most 10 s) until the instance answers two messages in a row promptly.
    void settle(qint64 instancePid)
    {
        QElapsedTimer total;
        total.start();
        int prompt = 0;
        while (prompt < 2 && total.elapsed() < 10000) {
            QElapsedTimer t;
            t.start();
            const bool answered = ask("CL GetAppID", instancePid) >= 0;
            prompt = answered && t.elapsed() < 100 ? prompt + 1 : 0;
            if (prompt < 2)
                QThread::msleep(50);
        }
    }
    static QString decodeUtf16Hex(const QString& hex)
    {
        const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
        return QString(reinterpret_cast<const QChar*>(bytes.constData()), int(bytes.size() / 2));
    }
    QString cmdFileOf(qint64 pid) const
    {
        const QString t = text(pid, "cmdfile ");
        const QString hex = t.section(' ', 1, 1).section('=', 1);
        return decodeUtf16Hex(hex);
    }
    // Asks the running instance (with several, the one of that pid, when its socket is named so).
    std::int64_t ask(const QString& name, qint64 instancePid = 0)
    {
        const QStringList eps = InstanceChannel::FindEndpoints("{5B0E7C1A-3F92-4D6B-A8E4-71C2D9F03B6E}", "TfrmMain");
        if (eps.isEmpty())
            return -100;
        QString ep = eps.first();
        for (const QString& e : eps)
            if (instancePid && e.endsWith(QStringLiteral(".%1.sock").arg(instancePid)))
                ep = e;
        TInstanceMessage m;
        m.Name = name;
        return InstanceChannel::Send(ep, m).value_or(-200);
    }

    QTemporaryDir root;
    QString exe, runtime, eventsFile;
    testsupport::ScopedEnv runtimeEnv;
    QProcessEnvironment env;
    std::vector<std::unique_ptr<QProcess>> procs;
};
}  // namespace

TEST_F(ProgramTest, SecondStartHandsTheAbsoluteFileNameOverAndEnds)
{
    QProcess* first = startFirst();
    const QString relative = QString::fromUtf8("sub/Ünïcödé 曲.mp3");
    QProcess* second = start({relative});
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    // The program's own part, from entering the runner to the end of the hand-over: loading the
    // executable is left out, as on a busy machine that alone can take seconds.
    const QString handedOver = text(pid(second), "handed-over ms=");
    ASSERT_FALSE(handedOver.isEmpty());
    EXPECT_LT(handedOver.section('=', 1).toInt(), 2000) << handedOver.toStdString();
    ASSERT_TRUE(waitEvent(pid(first), "cmdfile "));
    EXPECT_EQ(cmdFileOf(pid(first)), QDir(root.path() + "/work").absoluteFilePath(relative));
    // Raised from the queue: after the WM_COPYDATA had been answered, not inside it.
    EXPECT_TRUE(text(pid(first), "cmdfile ").endsWith("incopydata=0"));
    EXPECT_LT(find(pid(first), "answered WM_COPYDATA"), find(pid(first), "cmdfile "));
    // The main window has a tray icon: it restores itself from there (answer 1).
    EXPECT_GE(find(pid(first), "bringtofront 1"), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(ProgramTest, AnAbsoluteFileNameIsOfferedAtTheFirstStartAndHandedOverAtTheSecond)
{
    // A desktop launcher passes absolute names; every one of them begins with "/".
    const QString firstFile = root.path() + "/work/sub/first song.mp3";
    QProcess* first = startFirst({firstFile});
    ASSERT_TRUE(waitEvent(pid(first), "cmdfile "));
    EXPECT_EQ(cmdFileOf(pid(first)), firstFile);

    const QString secondFile = root.path() + "/work/second.mp3";
    EXPECT_EQ(run({secondFile}), 0);
    WaitUntil([&] {
        int n = 0;
        for (const Event& e : events())
            n += e.pid == pid(first) && e.text.startsWith("cmdfile ");
        return n >= 2;
    }, 60000);
    QStringList offered;
    for (const Event& e : events())
        if (e.pid == pid(first) && e.text.startsWith("cmdfile "))
            offered << decodeUtf16Hex(e.text.section(' ', 1, 1).section('=', 1));
    EXPECT_EQ(offered, (QStringList{firstFile, secondFile}));
}

TEST_F(ProgramTest, NoHandOverWhenTheFirstArgumentIsASwitchOrLooksLikeOne)
{
    QProcess* first = startFirst();
    // "-start" is no switch at all, yet it begins with "-": nothing is handed over, nothing closes.
    for (const QStringList& args : {QStringList{"-d", "song.mp3"}, QStringList{"-start"}, QStringList{"/x", "a.mp3"}}) {
        EXPECT_EQ(run(args), 0) << args.join(' ').toStdString();
    }
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_EQ(find(pid(first), "cmdfile "), -1);
    EXPECT_EQ(find(pid(first), "save-without-asking"), -1);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_GE(find(pid(first), "bringtofront"), 0);  // still brought forward
}

TEST_F(ProgramTest, BusyUntilTheDeferredStartUpRanButTheFileIsStillHandedOver)
{
    QProcessEnvironment e = env;
    const QString gate = root.path() + "/initpost.gate";
    e.insert("QUILLORY_TEST_INITPOST_GATE", gate);  // "CL InitPost" waits until the test opens it
    QProcess* first = start({}, e);
    ASSERT_TRUE(waitEvent(pid(first), "mainform-created"));
    QThread::msleep(300);
    QCoreApplication::processEvents();
    ASSERT_EQ(find(pid(first), "initpost"), -1);
    EXPECT_EQ(ask("CL IfBusy"), 1);
    EXPECT_EQ(run({"late.mp3"}), 0);
    ASSERT_TRUE(waitEvent(pid(first), "cmdfile "));
    EXPECT_EQ(cmdFileOf(pid(first)), root.path() + "/work/late.mp3");
    EXPECT_EQ(find(pid(first), "initpost"), -1);
    EXPECT_EQ(find(pid(first), "bringtofront"), -1);  // busy: not brought forward
    EXPECT_EQ(ask("CL IfBusy"), 1);
    WriteTextFile(gate, "open");
    ASSERT_TRUE(waitEvent(pid(first), "initpost"));
    EXPECT_EQ(ask("CL IfBusy"), 0);
}

TEST_F(ProgramTest, AStoppedFirstInstanceDoesNotHangTheSecondStart)
{
    QProcess* first = startFirst();
    ASSERT_EQ(::kill(pid_t(pid(first)), SIGSTOP), 0);
    QProcess* second = start({"x.mp3"});
    const bool ended = second->waitForFinished(3 * InstanceChannel::kMessageTimeoutMs + 2000);
    ::kill(pid_t(pid(first)), SIGCONT);
    ASSERT_TRUE(ended) << "the second start hung on a stopped instance";
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(find(pid(first), "cmdfile "), -1);  // a hung instance counts as none
}

TEST_F(ProgramTest, InstallAndUninstallSwitchesEndAtOnceWithoutSettings)
{
    for (const QString sw : {"-i", "-U", "/u", "/I"})
        EXPECT_EQ(run({sw}), 0) << sw.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/config"));
    EXPECT_TRUE(QDir(runtime).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).isEmpty());
    EXPECT_TRUE(events().empty());
}

TEST_F(ProgramTest, CloseSwitchAnswersFirstThenSavesWithoutAskingAndEnds)
{
    QProcess* first = startFirst();
    // The list is written when the program ends, not before.
    const QString listFile = root.path() + "/config/Quillory/downloadlist.sav";
    ASSERT_FALSE(QFileInfo::exists(listFile));
    EXPECT_EQ(run({"/s"}), 0);
    ASSERT_TRUE(first->waitForFinished(10000));
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_TRUE(ReadTextFile(listFile).startsWith("[Global]")) << "the list was not saved";
    const qint64 firstPid = pid(first);
    const int answered = find(firstPid, "answered CL CloseApp");
    const int saved = find(firstPid, "save-without-asking");
    const int destroyed = find(firstPid, "mainform-destroyed");
    const int freed = find(firstPid, "settings-freed");
    ASSERT_GE(answered, 0);
    EXPECT_LT(answered, saved);
    EXPECT_LT(saved, destroyed);
    EXPECT_LT(destroyed, freed);
    // The store was not made anew after the main window went: a new store would count a third
    // start. (The running instance's own count is what its last settings write leaves.)
    const QByteArray settings = ReadTextFile(settingFile());
    EXPECT_TRUE(settings.contains("RunTimes=1") || settings.contains("RunTimes=2")) << settings.constData();
    EXPECT_FALSE(settings.contains("RunTimes=3")) << settings.constData();
}

TEST_F(ProgramTest, RestartSwitchWaitsForTheOldInstanceAndStartsAnew)
{
    QProcess* first = startFirst();
    QProcess* again = start({"r"});
    // "r" alone is no switch: it is a file argument and is handed over.
    ASSERT_TRUE(again->waitForFinished(5000));
    ASSERT_TRUE(waitEvent(pid(first), "cmdfile "));

    QProcess* restart = start({"/r"});
    ASSERT_TRUE(first->waitForFinished(10000));
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_GE(find(pid(first), "save-without-asking"), 0);
    ASSERT_TRUE(waitEvent(pid(restart), "initpost"));
    EXPECT_GE(find(pid(restart), "restart-wait gone=1"), 0);
    // It went on only after the old instance had let everything go.
    EXPECT_LT(find(pid(first), "settings-freed"), find(pid(restart), "restart-wait gone=1"));
    EXPECT_EQ(restart->state(), QProcess::Running);
    EXPECT_EQ(ask("CL GetAppID"), 20101);
}

TEST_F(ProgramTest, HiddenSwitchKeepsTheMainWindowHiddenAndTitleFollowsTheSettings)
{
    QProcess* hidden = startFirst({"/H"});
    EXPECT_TRUE(text(pid(hidden), "initpost").contains("visible=0"));
    EXPECT_EQ(text(pid(hidden), "title"), "title [Quillory  1.0.0.0] caption [Quillory  1.0.0.0]");
    EXPECT_EQ(run({"/s"}), 0);
    ASSERT_TRUE(hidden->waitForFinished(10000));

    userSettings("App.NoAutoTitle=1\n");
    QProcess* shown = startFirst();
    EXPECT_TRUE(text(pid(shown), "initpost").contains("visible=1"));
    // The title is still computed; the caption stays as designed.
    EXPECT_EQ(text(pid(shown), "title"), "title [Quillory  1.0.0.0] caption []");
}

TEST_F(ProgramTest, AutorunSwitchEndsUnlessTheSettingAllowsIt)
{
    EXPECT_EQ(run({"-a"}), 0);
    EXPECT_TRUE(events().empty());
    userSettings("App.Autorun=1\n");
    QProcess* p = startFirst({"-A"});
    EXPECT_EQ(p->state(), QProcess::Running);
}

TEST_F(ProgramTest, MultipleSettingRunsEverStartAsItsOwnInstance)
{
    userSettings("App.Multiple=1\n");
    QProcess* a = startFirst();
    QProcess* b = startFirst({"b.mp3"});
    EXPECT_EQ(a->state(), QProcess::Running);
    EXPECT_EQ(b->state(), QProcess::Running);
    EXPECT_EQ(find(pid(a), "cmdfile "), -1);
    ASSERT_TRUE(waitEvent(pid(b), "cmdfile "));  // its own argument, from its start-up
    EXPECT_EQ(cmdFileOf(pid(b)), root.path() + "/work/b.mp3");
    const QStringList eps = InstanceChannel::FindEndpoints("{5B0E7C1A-3F92-4D6B-A8E4-71C2D9F03B6E}", "TfrmMain");
    EXPECT_EQ(eps.size(), 2);
    for (const QString& ep : eps)
        EXPECT_TRUE(QFileInfo(ep).fileName().contains(QString::number(pid(a))) ||
                    QFileInfo(ep).fileName().contains(QString::number(pid(b))));
    // Ending the session (SIGTERM) saves like Exit and ends the instance normally.
    for (QProcess* p : {a, b}) {
        p->terminate();
        ASSERT_TRUE(p->waitForFinished(10000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
        EXPECT_LT(find(pid(p), "session-end sigterm"), find(pid(p), "save-without-asking"));
    }
}

TEST_F(ProgramTest, DebugModeDecision)
{
    struct Case {
        QByteArray settings;
        QStringList args;
        bool debug;
    };
    const std::vector<Case> cases = {
        {"", {}, false},
        {"Debug.Enabled=1\n", {}, true},
        {"Debug.Enabled=1\nDebug.Disabled=1\n", {}, false},
        {"Debug.Disabled=1\n", {"-D"}, true},
        {"", {"/d"}, true},
    };
    for (const Case& c : cases) {
        userSettings(c.settings);
        QProcess* p = startFirst(c.args);
        const QString line = text(pid(p), "initpost");
        EXPECT_TRUE(line.endsWith(c.debug ? "debug=1" : "debug=0")) << c.settings.constData() << line.toStdString();
        p->terminate();
        ASSERT_TRUE(p->waitForFinished(10000));
    }
}

// Without a display to connect to, the X platform cannot start: the program says so and ends with
// status 1 (not with the platform plugin's abort and a core dump), whether the platform is named
// or left to Qt's default, and whether DISPLAY names a display nobody serves or is not set.
TEST_F(ProgramTest, WithoutADisplayItSaysSoAndEndsWithStatusOne)
{
    // A display number no X server of this machine serves (no socket, no lock file).
    int free = 180;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(free)) ||
           QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(free)))
        ++free;
    const QString nobody = QStringLiteral(":%1").arg(free);
    struct Case {
        const char* name;
        const char* platform;  // nullptr: not set
        QString display;       // empty: not set
    };
    const std::vector<Case> cases = {
        {"platform left to Qt, DISPLAY served by nobody", nullptr, nobody},
        {"xcb named, DISPLAY served by nobody", "xcb", nobody},
        {"xcb named, no DISPLAY", "xcb", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment e = env;
        e.remove("QT_QPA_PLATFORM");
        e.remove("WAYLAND_DISPLAY");
        e.remove("XDG_SESSION_TYPE");
        if (c.platform)
            e.insert("QT_QPA_PLATFORM", c.platform);
        if (!c.display.isEmpty())
            e.insert("DISPLAY", c.display);
        QProcess p;
        p.setProgram(exe);
        p.setProcessEnvironment(e);
        p.setWorkingDirectory(root.path() + "/work");
        p.start();
        ASSERT_TRUE(p.waitForStarted(5000));
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
        EXPECT_TRUE(err.contains("could not connect to display")) << err.toStdString();
    }
}
