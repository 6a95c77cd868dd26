// The status line's one-step memory and the running-task text.
#include "PanelsEnv.h"

#include "Components/skin/SkinCtrls.h"
#include "app/uStatus.h"
#include "downloads/MultiDownloader.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The handler is attached before the first SetStatusInfo, so the list holds that change too.
TEST(StatusLine, RemembersOneStepAndReportsEveryChange)
{
    TfrmStatus status;
    QStringList seen;
    // The handler reads the label itself, so the label must already show the new text when the
    // event fires.
    status.StatusInfoChange = [&](TObject* s) {
        EXPECT_EQ(s, &status);
        seen << status.lblStatus->Caption();
    };
    status.SetStatusInfo("Ready");
    status.SetStatusInfo("Connecting");
    EXPECT_EQ(status.StatusInfo, "Connecting");
    EXPECT_EQ(status.BackInfo, "Ready");
    status.SetBackInfo();
    EXPECT_EQ(status.StatusInfo, "Ready");
    EXPECT_EQ(status.lblStatus->Caption(), "Ready");
    // The remembered text stays, so taking it back twice shows it twice.
    status.SetBackInfo();
    EXPECT_EQ(status.StatusInfo, "Ready");
    EXPECT_EQ(seen, (QStringList{"Ready", "Connecting", "Ready", "Ready"}));
}

TEST(StatusLine, OnlyPercentDIsReplaced)
{
    struct Case {
        const char* text;
        int count;
        const char* expected;
    };
    // Each %d is replaced, so "%d of %d" with 2 gives "2 of 2". A lone percent sign, %s, %n and %x
    // stay as they are, because a language text must never act as a real format string.
    const std::vector<Case> cases = {
        {"%d tasks are running.", 3, "3 tasks are running."},
        {"tasks are running.", 3, "tasks are running."},
        {"%s tasks %n running %x", 4, "%s tasks %n running %x"},
        {"%d of %d", 2, "2 of 2"},
        {"100% done, %d left", 5, "100% done, 5 left"},
        {"", 7, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatTaskCount(QString::fromUtf8(c.text), c.count), QString::fromUtf8(c.expected)) << c.text;
}

TEST(StatusLine, TaskTextsOfTheBuiltInLanguage)
{
    // The environment is built with no language text here, so the built-in texts answer. The one
    // for several tasks has no %d, which is why 3 does not appear in the result.
    PanelsEnv env;
    EXPECT_EQ(TaskStatusText(0), "No task.");
    EXPECT_EQ(TaskStatusText(1), "1 task is running.");
    EXPECT_EQ(TaskStatusText(3), "tasks are running.");
}

TEST(StatusLine, LanguageTextWithPlaceForTheNumber)
{
    PanelsEnv env("Info.MultiTask=%d tasks are running.\nInfo.NoTask=Idle %s %n\n");
    EXPECT_EQ(TaskStatusText(3), "3 tasks are running.");
    // A format directive other than %d is plain text, never read as an argument.
    EXPECT_EQ(TaskStatusText(0), "Idle %s %n");
}

TEST(StatusLine, UpdateTaskStatusCountsTasksHoldingASlot)
{
    PanelsEnv env("Info.MultiTask=%d tasks are running.\n");
    QTemporaryDir dir;
    // Three tasks are queued but none is started, so the status must read as for zero tasks
    // although the queue is not empty.
    TMultiDownloader queue;
    // Nothing started: every task is waiting (ready) and counts as not running.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(queue.Append(QString("http://127.0.0.1:9/t%1").arg(i), dir.filePath(QString("t%1.mtd").arg(i)),
                                 false, KDirect, QString()));
    TfrmStatus status;
    UpdateTaskStatus(&queue, &status);
    EXPECT_EQ(status.StatusInfo, "No task.");
    // A null queue counts as zero running tasks.
    EXPECT_EQ(RunningTaskCount(nullptr), 0);
}

}  // namespace
