// A server that sends its answer a few bytes at a time: the task fails, with a reason, once the
// answer has come slower than the task's floor for the whole period, and its slot goes to the
// next task. An answer above the floor finishes, however long it takes. The floor and period are
// shortened here; the shipped ones are TDownloadItem::KLowSpeedFloor and KLowSpeedSeconds.
#include "QueueTestSupport.h"
#include "support/QtPrint.h"
#include "support/TrickleServer.h"

#include "downloads/MultiDownloader.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using testsupport::TTrickleServer;

class LowSpeedTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override
    {
        queue.StopAll();
        queue.DownloadList()->ClearAll();
        EXPECT_TRUE(WaitForThreads());
    }
    TDownloadList* List() { return queue.DownloadList(); }
    bool Settled(int i)
    {
        TDownloadItem* t = List()->GetItem(i);
        return t && (t->DownloadState() == KFinished || t->DownloadState() == KFailed) && !t->Busy();
    }

    QTemporaryDir dir;
    TMultiDownloader queue;
};

struct SpeedCase {
    const char* name;
    qint64 length;
    int step;          // bytes per 100 ms
    EDownloadState end;
};

TEST_F(LowSpeedTest, AnAnswerBelowTheFloorForThePeriodFailsAndFreesItsSlot)
{
    // Floor 1,000 bytes a second, period 2 s; the trickle sends 10 bytes a second, the steady
    // answer 20,000 bytes a second for 3 s (longer than the period).
    const std::vector<SpeedCase> cases = {
        {"trickle", 1000000, 1, KFailed},
        {"steady above the floor", 60000, 2000, KFinished},
    };
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTrickleServer server(c.length, c.step);
        List()->ClearAll();
        queue.SetMaxTasks(1);
        ASSERT_TRUE(queue.Append(server.Url("first"), dir.filePath("first.mtd"), false, KDirect, QString()));
        // Waits for the one slot.
        ASSERT_TRUE(queue.Append(server.Url("second"), dir.filePath("second.mtd"), false, KDirect, QString()));
        for (int i = 0; i < 2; ++i)
            List()->GetItem(i)->SetLowSpeedLimit(1000, 2);
        QElapsedTimer t;
        t.start();
        queue.Resume();
        ASSERT_TRUE(WaitUntil([&] { return Settled(0); }, 30000)) << "state " << List()->GetItem(0)->DownloadState();
        TDownloadItem* first = List()->GetItem(0);
        EXPECT_EQ(first->DownloadState(), c.end);
        if (c.end == KFailed) {
            EXPECT_TRUE(first->FailReason().contains("too slow", Qt::CaseInsensitive)) << first->FailReason().toStdString();
            EXPECT_GE(t.elapsed(), 2000);
        } else {
            EXPECT_EQ(first->FailReason(), QString());
            EXPECT_EQ(QFileInfo(dir.filePath("first.mtd")).size(), c.length);
        }
        // The slot is free for the task that waited (the list panel resumes the queue when a task
        // ends, as here).
        queue.Resume();
        EXPECT_TRUE(WaitUntil([&] { return server.Requests() == 2; }, 10000));
        queue.StopAll();
        List()->ClearAll();
        EXPECT_TRUE(WaitForThreads());
    }
}

}  // namespace
