// Slots and refusals of the queue with real running transfers: the demo service's `slow` stream
// keeps a task downloading for as long as a test needs it.
#include "QueueTestSupport.h"
#include "support/DemoService.h"
#include "support/QtPrint.h"

#include "downloads/MultiDownloader.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace {

class QueueSlotsTest : public DemoServiceTest {
protected:
    // About 20 s of streaming per slow task: longer than any of these tests runs it.
    QStringList serviceArgs() const override { return {"--slow-rate", "16384"}; }
    void SetUp() override
    {
        DemoServiceTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        rec.Attach(queue);
    }
    void TearDown() override
    {
        queue.StopAll();
        queue.DownloadList()->ClearAll();
        EXPECT_TRUE(WaitForThreads());
        DemoServiceTest::TearDown();
    }
    // A slow stream under a URL of its own (the service ignores the query).
    QString Slow(int n) const { return service->baseUrl() + QString("/media/slow.low.flv?n=%1").arg(n); }
    QString File(const QString& name) const { return dir.filePath(name); }
    TDownloadList* List() { return queue.DownloadList(); }
    std::vector<int> States()
    {
        std::vector<int> out;
        for (int i = 0; i < List()->ItemCount(); ++i)
            out.push_back(int(List()->GetItem(i)->DownloadState()));
        return out;
    }
    bool Downloading(std::initializer_list<int> positions)
    {
        for (int i : positions)
            if (List()->GetItem(i)->DownloadState() != KDownloading)
                return false;
        return true;
    }

    QTemporaryDir dir;
    TMultiDownloader queue;
    QueueRecorder rec;
};

TEST_F(QueueSlotsTest, SlotTable)
{
    queue.SetMaxTasks(2);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(queue.Append(Slow(i), File(QString("s%1.mtd").arg(i)), false, KDirect, QString()));
    queue.Resume();
    ASSERT_TRUE(WaitUntil([&] { return Downloading({0, 1}); }));

    // [downloading, downloading, waiting]: no slot free.
    EXPECT_EQ(States(), (std::vector<int>{KDownloading, KDownloading, KReady}));
    EXPECT_EQ(List()->GetIdleIndex(), -1);
    EXPECT_TRUE(queue.IsDownloading());
    EXPECT_EQ(queue.UnfinishedTasksCount(), 3);

    // [waiting, downloading, downloading]: Resume starts position 0 and puts position 2 back.
    TDownloadItem* waiting = List()->GetItem(2);
    TDownloadItem* pushedBack = List()->GetItem(0);
    List()->Exchange(0, 2);
    ASSERT_EQ(List()->GetItem(0), waiting);
    EXPECT_EQ(States(), (std::vector<int>{KReady, KDownloading, KDownloading}));
    EXPECT_EQ(List()->GetIdleIndex(), 0);
    rec.states.clear();
    queue.Resume();
    EXPECT_EQ(States(), (std::vector<int>{KBeforeConnecting, KDownloading, KReady}));
    EXPECT_EQ(List()->GetItem(2), pushedBack);
    EXPECT_FALSE(pushedBack->Busy());
    EXPECT_EQ(pushedBack->URL(), Slow(0));
    EXPECT_EQ(rec.StatesOf(0), (std::vector<int>{KBeforeConnecting}));
    EXPECT_EQ(rec.StatesOf(2), (std::vector<int>{KReady}));
    ASSERT_TRUE(WaitUntil([&] { return Downloading({0, 1}); }));

    // MaxTasks 0: Resume starts nothing and returns every running task to KReady.
    queue.SetMaxTasks(0);
    EXPECT_EQ(States(), (std::vector<int>{KDownloading, KDownloading, KReady})) << "setting MaxTasks alone changes nothing";
    queue.Resume();
    EXPECT_EQ(States(), (std::vector<int>{KReady, KReady, KReady}));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(List()->GetItem(i)->Busy());
    EXPECT_EQ(List()->GetIdleIndex(), -1);
    EXPECT_FALSE(queue.IsDownloading());
    // The cut-off transfers report nothing more.
    const size_t events = rec.states.size();
    ASSERT_TRUE(WaitForThreads());
    RunEventsFor(100);
    EXPECT_EQ(rec.states.size(), events);
}

TEST_F(QueueSlotsTest, FailedTaskHoldsNoSlotAndDoesNotRun)
{
    queue.SetMaxTasks(1);
    ASSERT_TRUE(queue.Append(QString(), File("nourl.mtd"), false, KDirect, QString()));
    ASSERT_TRUE(queue.Append(Slow(1), File("runs.mtd"), false, KDirect, QString()));
    ASSERT_TRUE(queue.Append(Slow(2), File("waits.mtd"), false, KDirect, QString()));
    queue.Resume();
    EXPECT_EQ(States(), (std::vector<int>{KFailed, KBeforeConnecting, KReady}));
    EXPECT_EQ(List()->GetIdleIndex(), -1);
    // Without the running task only the failed one is left, and nothing runs: the close query has
    // nothing to ask about (the status line says "No task." then too).
    const size_t events = rec.states.size();
    List()->RemoveByIndex(2);
    List()->RemoveByIndex(1);
    // Freeing the running task cut its transfer off (the stream itself would last about 20 s) and
    // raised nothing.
    EXPECT_TRUE(WaitForThreads(10000));
    EXPECT_EQ(rec.states.size(), events);
    EXPECT_EQ(States(), (std::vector<int>{KFailed}));
    EXPECT_FALSE(queue.IsDownloading());
    EXPECT_EQ(queue.UnfinishedTasksCount(), 1);
    EXPECT_EQ(List()->GetIdleIndex(), -1);
}

// The list keeps each task's state beside it for its scans and counts; they must answer what the
// tasks themselves say after every way a state changes: a start, a failure, an abort that comes
// back as ready, a state set by a handler while another change is reported, moves and removals.
TEST_F(QueueSlotsTest, TheListsScansAndCountsFollowEveryStateChange)
{
    const QString restored = File("restored.sav");
    {
        QFile f(restored);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Global]\nItemCount=1\n[0]\nURL=http://h:1/dl?v=done\nFileName=/t/done.mtd\nState=5\n");
    }
    List()->LoadFromFile(restored);
    queue.SetMaxTasks(2);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(queue.Append(Slow(i), File(QString("s%1.mtd").arg(i)), false, KDirect, QString()));
    ASSERT_TRUE(queue.Append(QString(), File("nourl.mtd"), false, KDirect, QString()));
    // While the task without a URL reports its failure, its handler stops the first running task:
    // that task's own changes are reported inside the other's.
    TDownloadItem* stoppedInside = nullptr;
    queue.OnStateChanged = [&](TObject*, int index, EDownloadState state) {
        if (state == KFailed && List()->GetItem(index)->URL().isEmpty() && stoppedInside) {
            TDownloadItem* t = std::exchange(stoppedInside, nullptr);
            t->Abort();
        }
    };
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        int idle = -1, holders = 0, unfinished = 0;
        std::map<int, int> count;
        for (int i = 0; i < List()->ItemCount(); ++i) {
            const EDownloadState s = List()->GetItem(i)->DownloadState();
            ++count[int(s)];
            unfinished += s != KFinished ? 1 : 0;
            if (idle < 0 && holders < queue.MaxTasks() && s == KReady)
                idle = i;
            holders += s != KReady && s != KFinished && s != KFailed ? 1 : 0;
            if (holders >= queue.MaxTasks() && idle < 0)
                idle = -2;  // no free slot before a waiting task
        }
        EXPECT_EQ(List()->GetIdleIndex(), std::max(idle, -1));
        EXPECT_EQ(queue.UnfinishedTasksCount(), unfinished);
        for (EDownloadState s : {KReady, KBeforeConnecting, KDownloading, KFinished, KFailed, KAbort})
            EXPECT_EQ(List()->CountInStates({s}), count[int(s)]) << int(s);
    };
    check("restored and appended");
    queue.Resume();
    ASSERT_TRUE(WaitUntil([&] { return Downloading({1, 2}); }));
    check("two running");
    stoppedInside = List()->GetItem(1);
    List()->GetItem(4)->Download();  // fails at once, and its handler stops position 1
    ASSERT_EQ(stoppedInside, nullptr);
    ASSERT_EQ(List()->GetItem(1)->DownloadState(), KReady);
    check("a failure, and an abort inside its report");
    List()->Exchange(1, 3);
    check("a waiting task swapped with another");
    queue.Resume();
    ASSERT_TRUE(WaitUntil([&] { return List()->CountInStates({KDownloading}) == 2; }));
    check("resumed");
    List()->RemoveByIndex(2);
    check("a running task removed");
    queue.StopAll();
    check("all stopped");
}

TEST_F(QueueSlotsTest, Refusals)
{
    queue.SetMaxTasks(5);
    const QString media = service->baseUrl() + "/media/abc123.low.flv";
    // The same URL twice before the first task started: accepted.
    ASSERT_TRUE(queue.Append(Slow(1), File("a.mtd"), false, KDirect, QString()));
    EXPECT_TRUE(queue.Append(Slow(1), File("b.mtd"), false, KDirect, QString()));
    List()->RemoveByIndex(1);
    queue.Resume();
    ASSERT_TRUE(WaitUntil([&] { return Downloading({0}); }));
    ASSERT_TRUE(queue.Append(media, File("Done.MTD"), false, KDirect, QString()));
    queue.Resume();
    ASSERT_TRUE(WaitUntil([&] { return List()->GetItem(1)->DownloadState() == KFinished; }));

    struct Case { const char* name; QString url; QString file; bool accepted; };
    const std::vector<Case> cases = {
        {"same URL as a running task", Slow(1), File("c.mtd"), false},
        {"same file name in another case, first task running", Slow(7), File("A.mtd"), false},
        {"same file name in another case, first task finished", Slow(8), File("done.mtd"), false},
        {"same URL as a finished task", media, File("again.mtd"), true},
        {"same URL as a waiting task that never started", Slow(9), File("w1.mtd"), true},
        {"and once more", Slow(9), File("w2.mtd"), true},
    };
    queue.SetMaxTasks(2);  // nothing else starts meanwhile
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = List()->ItemCount();
        EXPECT_EQ(queue.Append(c.url, c.file, false, KDirect, QString()), c.accepted);
        EXPECT_EQ(List()->ItemCount(), before + (c.accepted ? 1 : 0));
    }
    // The entry key is the URL as added, without surrounding blanks and control characters.
    ASSERT_TRUE(queue.Append(" \t" + Slow(10) + "\r\n", File("k.mtd"), false, KDirect, QString()));
    EXPECT_EQ(List()->GetKey(List()->ItemCount() - 1), Slow(10));
}

// A task that Download leaves waiting (here an owner that takes it back as soon as it reports
// connecting) is not started again and again by the same Resume: Resume returns, and each Resume
// tries it once. Without that rule Resume would spin on it for ever.
TEST(QueueResume, ReturnsWhenATaskItStartsStaysWaiting)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TMultiDownloader q;
    q.SetMaxTasks(2);
    ASSERT_TRUE(q.Append("http://127.0.0.1:1/never", dir.filePath("never.mtd"), false, KDirect, QString()));
    TDownloadItem* t = q.DownloadList()->GetItem(0);
    int starts = 0;
    // Only the first few starts are taken back, so a Resume that kept looping would still end here
    // and show up as more than one start.
    q.OnStateChanged = [&](TObject*, int, EDownloadState s) {
        if (s == KBeforeConnecting && ++starts <= 5)
            t->Reset();
    };
    q.Resume();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(t->DownloadState(), KReady);
    EXPECT_FALSE(t->Busy());
    q.Resume();
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(t->DownloadState(), KReady);
}

TEST_F(QueueSlotsTest, ListOperationsKeepStatesAndIgnorePositionsOutside)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(queue.Append(Slow(i), File(QString("m%1.mtd").arg(i)), false, KDirect, QString()));
    TDownloadItem* a = List()->GetItem(0);
    TDownloadItem* b = List()->GetItem(1);
    TDownloadItem* c = List()->GetItem(2);
    struct Step { std::function<void()> op; std::vector<TDownloadItem*> order; };
    const std::vector<Step> steps = {
        {[&] { List()->MoveUp(0); }, {a, b, c}},
        {[&] { List()->MoveDown(2); }, {a, b, c}},
        {[&] { List()->MoveDown(0); }, {b, a, c}},
        {[&] { List()->MoveUp(2); }, {b, c, a}},
        {[&] { List()->Exchange(0, 5); }, {b, c, a}},
        {[&] { List()->RemoveByIndex(3); }, {b, c, a}},
        {[&] { List()->RemoveByIndex(-1); }, {b, c, a}},
    };
    for (const Step& s : steps) {
        s.op();
        ASSERT_EQ(List()->ItemCount(), int(s.order.size()));
        for (int i = 0; i < List()->ItemCount(); ++i)
            EXPECT_EQ(List()->GetItem(i), s.order[size_t(i)]);
    }
    EXPECT_EQ(List()->GetItem(3), nullptr);
    EXPECT_EQ(List()->GetItem(-1), nullptr);
    EXPECT_TRUE(rec.states.empty());

    // ClearCompleted / ClearInCompleted by state; ClearAll aborts (events) then frees.
    queue.SetMaxTasks(1);
    queue.Resume();  // b runs
    ASSERT_EQ(b->DownloadState(), KBeforeConnecting);
    List()->ClearCompleted();
    EXPECT_EQ(List()->ItemCount(), 3);
    rec.states.clear();
    List()->ClearAll();
    EXPECT_EQ(List()->ItemCount(), 0);
    // b reported KAbort, KReady; the waiting ones too (Abort of a waiting task reports both).
    EXPECT_EQ(rec.states.size(), 6u);
}

// A finished event that postpones its verdict (the file is converted meanwhile): the task keeps
// its state and its slot until the verdict ends it, also through a Resume that puts tasks back
// for want of slots; a verdict that comes after the task was aborted changes nothing.
TEST_F(QueueSlotsTest, APostponedVerdictHoldsTheSlotUntilItComes)
{
    struct Case {
        const char* Name;
        bool AbortFirst;
        bool Usable;
        EDownloadState End;
        bool FileKept;
    };
    const Case cases[] = {
        {"usable", false, true, KFinished, true},
        {"unusable", false, false, KFailed, false},
        {"aborted before the verdict", true, false, KReady, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        TMultiDownloader q;
        q.SetMaxTasks(1);
        int finished = 0;
        q.OnFinishedEvent = [&](TObject* s, int i, const String&, const String&, Int64) {
            static_cast<TDownloadList*>(s)->GetItem(i)->PostponeResult();
            ++finished;
        };
        const QString file = File(QString("p%1.mtd").arg(n));
        ASSERT_TRUE(q.Append(service->baseUrl() + QString("/media/abc123.low.flv?p=%1").arg(n), file, false, KDirect,
                             QString()));
        ASSERT_TRUE(q.Append(Slow(100 + n), File(QString("w%1.mtd").arg(n)), false, KDirect, QString()));
        ++n;
        TDownloadItem* first = q.DownloadList()->GetItem(0);
        TDownloadItem* second = q.DownloadList()->GetItem(1);
        q.Resume();
        ASSERT_TRUE(WaitUntil([&] { return finished == 1 && !first->Busy(); })) << c.Name;
        RunEventsFor(50);
        EXPECT_TRUE(first->AwaitsResult()) << c.Name;
        EXPECT_EQ(first->DownloadState(), KDownloading) << c.Name;
        EXPECT_EQ(second->DownloadState(), KReady) << c.Name << ": the slot is held";
        q.SetMaxTasks(0);
        q.Resume();
        EXPECT_TRUE(first->AwaitsResult()) << c.Name << ": put back for want of slots";
        q.SetMaxTasks(1);
        EXPECT_TRUE(QFileInfo::exists(file)) << c.Name;
        if (c.AbortFirst)
            first->Abort();
        first->FinishResult(c.Usable, "conversion failed");
        EXPECT_FALSE(first->AwaitsResult()) << c.Name;
        EXPECT_EQ(first->DownloadState(), c.End) << c.Name;
        EXPECT_EQ(first->ResultRejected(), !c.AbortFirst && !c.Usable) << c.Name;
        EXPECT_EQ(QFileInfo::exists(file), c.FileKept) << c.Name;
        if (!c.AbortFirst) {
            EXPECT_TRUE(WaitUntil([&] { return second->DownloadState() == KDownloading; })) << c.Name << ": the slot handed on";
            EXPECT_EQ(first->FailReason(), c.Usable ? QString() : QString("conversion failed")) << c.Name;
        }
        q.StopAll();
    }
    EXPECT_TRUE(WaitForThreads());
}

}  // namespace

// What the queue hands every task it appends: its video format, and its error handler, which
// hears of a failed transfer with the task as sender (the task still ends failed and lets its slot
// go, as without a handler).
TEST_F(QueueSlotsTest, EveryAppendedTaskGetsTheQueuesVideoFormatAndErrorHandler)
{
    const QString missing = service->baseUrl() + QStringLiteral("/media/e404.low.flv");
    EXPECT_EQ(queue.YouTubeVideoFmt(), -1);
    ASSERT_TRUE(queue.Append(Slow(1), File("default.mtd"), false, KDirect, QString()));
    EXPECT_EQ(List()->GetItem(0)->YoutubeVideoFmt(), -1);
    List()->ClearAll();

    std::vector<TObject*> errors;
    queue.OnErrorEvent = [&errors](TObject* sender) { errors.push_back(sender); };
    queue.SetYouTubeVideoFmt(34);
    ASSERT_TRUE(queue.Append(missing, File("handled.mtd"), false, KDirect, QString()));
    ASSERT_TRUE(queue.Append(Slow(2), File("next.mtd"), false, KDirect, QString()));
    TDownloadItem* task = List()->GetItem(0);
    EXPECT_EQ(task->YoutubeVideoFmt(), 34);
    EXPECT_EQ(List()->GetItem(1)->YoutubeVideoFmt(), 34);
    queue.SetMaxTasks(1);
    queue.Resume();
    ASSERT_TRUE(WaitUntil([&] { return task->DownloadState() == KFailed; }, 30000))
        << "the missing stream's task is in state " << int(task->DownloadState());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], task);
    // It holds no slot any more: the next Resume starts the task behind it.
    queue.Resume();
    EXPECT_NE(List()->GetItem(1)->DownloadState(), KReady);
}
