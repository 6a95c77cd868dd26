// The test kit: what a test changes in the process is back as it was after the test, even when an
// ASSERT left the test body early; the wait returns as soon as its condition holds.
#include "support/ProgramSandbox.h"
#include "support/Scoped.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <atomic>
#include <functional>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <thread>

namespace {

std::function<int()> gHook;  // stands for a production hook
int gLevel = 1;

// A test body that sets what tests set and then fails an ASSERT half way.
void failingBody()
{
    testsupport::ScopedEnv env("QUILLORY_KIT_SET", QByteArray("changed"));
    env.Unset("QUILLORY_KIT_UNSET");
    env.Set("QUILLORY_KIT_NEW", QByteArray("new"));
    const testsupport::ScopedValue hook(gHook, [] { return 2; });
    const testsupport::ScopedValue level(gLevel, 5);
    const auto undo = testsupport::OnScopeExit([] { qputenv("QUILLORY_KIT_UNDONE", "yes"); });
    const testsupport::ProgramSandbox sandbox;
    qputenv("QUILLORY_KIT_SANDBOX", sandbox.Program().toUtf8());
    ASSERT_EQ(gHook(), 1) << "fails on purpose";
    gLevel = 99;  // not reached
}

TEST(TestKit, AFailingAssertLeavesNoVariableOrHookSet)
{
    qputenv("QUILLORY_KIT_SET", "before");
    qputenv("QUILLORY_KIT_UNSET", "present");
    qunsetenv("QUILLORY_KIT_NEW");
    qunsetenv("QUILLORY_KIT_UNDONE");
    const QByteArray home = qgetenv("HOME"), program = qgetenv("QUILLORY_PROGRAM_DIR");
    gHook = [] { return 1; };

    EXPECT_FATAL_FAILURE(failingBody(), "fails on purpose");

    EXPECT_EQ(qgetenv("QUILLORY_KIT_SET"), "before");
    EXPECT_EQ(qgetenv("QUILLORY_KIT_UNSET"), "present");
    EXPECT_FALSE(qEnvironmentVariableIsSet("QUILLORY_KIT_NEW"));
    EXPECT_EQ(qgetenv("QUILLORY_KIT_UNDONE"), "yes");
    EXPECT_EQ(qgetenv("HOME"), home);
    EXPECT_EQ(qgetenv("QUILLORY_PROGRAM_DIR"), program);
    EXPECT_FALSE(QDir(qEnvironmentVariable("QUILLORY_KIT_SANDBOX")).exists()) << "the sandbox stays behind";
    EXPECT_EQ(gHook(), 1);
    EXPECT_EQ(gLevel, 1);
    for (const char* name : {"QUILLORY_KIT_SET", "QUILLORY_KIT_UNSET", "QUILLORY_KIT_UNDONE", "QUILLORY_KIT_SANDBOX"})
        qunsetenv(name);
}

TEST(TestKit, SandboxPointsTheProgramAndTheHomeAtItsOwnFolders)
{
    testsupport::ProgramSandbox sandbox;
    ASSERT_TRUE(sandbox.IsValid());
    ASSERT_TRUE(sandbox.WriteConst("App.Name=Kit\n"));
    QFile c(qEnvironmentVariable("QUILLORY_PROGRAM_DIR") + "/const.dat");
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    EXPECT_EQ(c.readAll(), "[setting]\nApp.Name=Kit\n");
    EXPECT_EQ(qEnvironmentVariable("HOME"), sandbox.Home());
    EXPECT_EQ(qEnvironmentVariable("XDG_CONFIG_HOME"), sandbox.ConfigHome());
    EXPECT_EQ(qEnvironmentVariable("XDG_CONFIG_DIRS"), sandbox.AllUsers());
    EXPECT_EQ(qEnvironmentVariable("XDG_RUNTIME_DIR"), sandbox.Runtime());
    EXPECT_EQ(qEnvironmentVariable("TMPDIR"), sandbox.Temp());
    EXPECT_EQ(QFile::permissions(sandbox.Runtime()) & 0x0077, 0) << "the runtime folder is open to others";
    for (const QString& folder : {sandbox.ConfigHome(), sandbox.AllUsers(), sandbox.Temp()})
        EXPECT_TRUE(QDir(folder).exists()) << folder.toStdString();
}

TEST(TestKit, WaitEndsWhenAnEventOrAnotherThreadMakesTheConditionTrue)
{
    // An event: a timer fires after 50 ms.
    bool fired = false;
    QTimer::singleShot(50, [&] { fired = true; });
    EXPECT_TRUE(testsupport::WaitUntil([&] { return fired; }, 20000));

    // Another thread changes the condition and sends no event.
    std::atomic<bool> done = false;
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        done = true;
    });
    EXPECT_TRUE(testsupport::WaitUntil([&] { return done.load(); }, 20000));
    worker.join();

    // A condition that never holds: false once the time is up.
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(testsupport::WaitUntil([] { return false; }, 100));
    EXPECT_GE(t.elapsed(), 100);
}

}  // namespace
