// The runner's decisions: switches, the debug decision, the file argument and the lock.
#include "RunnerFixture.h"
#include "framework/CLMain.h"
#include "platform/win/NamedMutex.h"
#include "support/Scoped.h"
#include <QDir>

namespace {
class RunnerTest : public RunnerFixture {};
}

TEST_F(RunnerTest, SwitchesAreOneLetterAfterDashOrSlashInAnyCase)
{
    struct Case { const char* arg; char letter; bool is; };
    // Case is ignored on both sides, so "/s" also answers to 'S'. The length must be exactly two:
    // "-start" and "-" are refused, and an empty argument gives false.
    const Case cases[] = {
        {"-s", 's', true}, {"/S", 's', true}, {"-S", 's', true}, {"/s", 'S', true},
        {"-start", 's', false}, {"--s", 's', false}, {"s", 's', false}, {"-", 's', false},
        {"-r", 's', false}, {"/h", 'h', true}, {"", 'i', false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLIsSwitch(c.arg, QChar(c.letter)), c.is) << c.arg << " " << c.letter;
    // The search passes over "file.mp3" and "-x" before "/D" matches.
    EXPECT_TRUE(CLFindSwitch({"file.mp3", "-x", "/D"}, u'd'));
    EXPECT_FALSE(CLFindSwitch({"-start"}, u's'));
}

TEST_F(RunnerTest, DebugDecisionTable)
{
    struct Case { bool enabled, disabled, ctrlShift, d, debug; };
    // The rows follow one order of precedence: d wins over everything, then disabled beats enabled
    // and ctrlShift, and only then does either of those two turn debugging on.
    const Case cases[] = {
        {false, false, false, false, false}, {true, false, false, false, true},
        {false, false, true, false, true},   {true, true, false, false, false},
        {false, true, true, false, false},   {false, true, false, true, true},
        {false, false, false, true, true},   {true, true, true, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLDecideDebugMode(c.enabled, c.disabled, c.ctrlShift, c.d), c.debug)
            << c.enabled << c.disabled << c.ctrlShift << c.d;
}

TEST_F(RunnerTest, FileArgumentsAreHandedOverAbsolute)
{
    // Relative names are resolved against the current folder, so the expected values are built
    // from it rather than written out.
    const QString cwd = QDir::currentPath();
    struct Case { QString arg; QString expected; };
    const Case cases[] = {
        {"song.mp3", QDir::cleanPath(cwd + "/song.mp3")},
        {"a/../b/x.mp3", QDir::cleanPath(cwd + "/b/x.mp3")},
        {"/abs/x.mp3", "/abs/x.mp3"},
        {"http://host/x", "http://host/x"},
        {"xqv:ACTION=Play", "xqv:ACTION=Play"},
        {"c:rel", QDir::cleanPath(cwd + "/c:rel")},  // one letter is no URL scheme
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLAbsoluteFileArgument(c.arg), c.expected) << c.arg.toStdString();
    // A "/" is a switch only with a switch's shape; every absolute path begins with one.
    struct FileCase { const char* arg; bool file; };
    // A leading dash rules a file out even when the word is no valid switch, as with "-start".
    // After a slash only a single letter counts as a switch, so "/1" and "/tmp" are files.
    const FileCase files[] = {
        {"x.mp3", true}, {"/home/u/x.mp3", true}, {"/x.mp3", true}, {"/tmp", true}, {"/", true},
        {"/1", true}, {"-x", false}, {"-start", false}, {"/x", false}, {"/H", false}, {"", false},
    };
    for (const FileCase& c : files)
        EXPECT_EQ(CLIsFileArgument(c.arg), c.file) << c.arg;
}

TEST_F(RunnerTest, SingleInstanceLockAndItsName)
{
    EXPECT_EQ(CLMutexName(), "Global\\{RUNNER-TEST}");
    // A second mutex object under the same name plays the other instance, so no second process is
    // needed.
    auto other = TNamedMutex::Create(CLMutexName());
    ASSERT_TRUE(other && other->TryLock());
    EXPECT_FALSE(CheckSingleInstance(CLMutexName()));  // someone else holds it
    EXPECT_FALSE(WaitForInstanceGone(QString(), true, 100));
    other->Release();
    EXPECT_TRUE(WaitForInstanceGone(QString(), true, 100));
    EXPECT_TRUE(CheckSingleInstance(CLMutexName()));
    // Now this process holds it for good.
    auto third = TNamedMutex::Create(CLMutexName());
    // The successful CheckSingleInstance above keeps the lock after it returns, which is why a
    // fresh object on the same name cannot take it.
    EXPECT_FALSE(third->TryLock());
    // Nobody runs: nothing is found, nothing is handed over.
    EXPECT_TRUE(FindRunningInstance("TfrmMain").isEmpty());
    EXPECT_FALSE(HandOverToRunningInstance("TfrmMain", "x"));
}

TEST_F(RunnerTest, CtrlShiftCannotBeReadWithoutADisplay)
{
    testsupport::ScopedEnv env;
    // Without a display there is no keyboard state to ask for, and the answer has to be "not held"
    // so that debug mode is not switched on by accident.
    env.Unset("DISPLAY");
    EXPECT_FALSE(CLCtrlShiftHeld());
}
