// The task's state machine, exactly as the queue reports it, against the loopback demo service:
// file tasks, redirect chains, the service's fault streams, abort and restart, the relays by task
// identity, and the resolver seam (with a resolver double).
#include "QueueTestSupport.h"
#include "support/DemoService.h"
#include "support/QtPrint.h"

#include "downloads/MultiDownloader.h"
#include "framework/core/HttpTransferThread.h"
#include "platform/inet/WinInet.h"
#include "platform/rtl/Strings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <sys/resource.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class TaskStatesTest : public DemoServiceTest {
protected:
    void SetUp() override
    {
        DemoServiceTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        rec.Attach(queue);
    }
    void TearDown() override
    {
        queue.DownloadList()->ClearAll();
        EXPECT_TRUE(WaitForThreads());
        TFakeResolver::Uninstall();
        DemoServiceTest::TearDown();
    }
    QString Url(const QString& path) const { return service->baseUrl() + path; }
    QString File(const QString& name) const { return dir.filePath(name); }
    TDownloadItem* Item(int i) { return queue.DownloadList()->GetItem(i); }
    bool Settled(int i)
    {
        TDownloadItem* t = Item(i);
        return t && (t->DownloadState() == KFinished || t->DownloadState() == KFailed) && !t->Busy();
    }

    QTemporaryDir dir;
    TMultiDownloader queue;
    QueueRecorder rec;
};

struct StateCase {
    const char* name;
    const char* path;          // empty: a task without URL
    bool redirect;
    ERedirectTheme theme;
    const char* redirectPath;  // the second step of a KDirect chain
    std::vector<int> states;
    bool fileKept;             // the served media ends in the task's file
};

TEST_F(TaskStatesTest, SequencesOfFileTasksRedirectChainsAndFaults)
{
    const std::vector<StateCase> cases = {
        {"direct file", "/media/abc123.low.flv", false, KDirect, "", {3, 4, 5}, true},
        {"redirect chain", "/dl?v=abc123", true, KDirect, "/media/abc123.low.flv", {3, 4, 3, 4, 5}, true},
        {"chain whose text step fails", "/nothing-here", true, KDirect, "/media/abc123.low.flv", {3, 4, 5}, true},
        {"no length", "/media/nolen.low.flv", false, KDirect, "", {3, 4, 7}, false},
        {"short body", "/media/short.low.flv", false, KDirect, "", {3, 4, 7}, false},
        {"connection reset", "/media/reset.low.flv", false, KDirect, "", {3, 4, 7}, false},
        {"status 404", "/media/e404.low.flv", false, KDirect, "", {3, 7}, false},
        {"404 at the end of a chain", "/dl?v=abc123", true, KDirect, "/media/e404.low.flv", {3, 4, 3, 7}, false},
        {"empty URL", "", false, KDirect, "", {7}, false},
    };
    const QByteArray media = service->get("/media/abc123.low.flv");
    ASSERT_GT(media.size(), 1000);
    ASSERT_TRUE(service->reset());
    queue.SetMaxTasks(1);
    for (size_t i = 0; i < cases.size(); ++i) {
        const StateCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const QString file = File(QString("task%1.mtd").arg(i));
        // A stale file of the same name must not survive a failed transfer either.
        if (!c.fileKept && *c.path) {
            QFile stale(file);
            ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
            stale.write("stale bytes");
        }
        const QString url = *c.path ? Url(c.path) : QString();
        const QString redirectUrl = *c.redirectPath ? Url(c.redirectPath) : QString();
        ASSERT_TRUE(queue.Append(url, file, c.redirect, c.theme, redirectUrl));
        const int index = queue.DownloadList()->ItemCount() - 1;
        queue.Resume();
        ASSERT_TRUE(WaitUntil([&] { return Settled(index); }));
        EXPECT_EQ(rec.StatesOf(index), c.states);
        if (c.fileKept) {
            EXPECT_TRUE(ReadAll(file) == media) << "file differs from the served media";
            ASSERT_FALSE(rec.finished.empty());
            EXPECT_EQ(rec.finished.back().index, index);
            EXPECT_EQ(rec.finished.back().fileName, file);
            EXPECT_EQ(rec.finished.back().text, QString());
            EXPECT_EQ(rec.finished.back().length, media.size());
            EXPECT_EQ(Item(index)->URL(), redirectUrl.isEmpty() ? url : redirectUrl);
        } else {
            EXPECT_FALSE(QFileInfo::exists(file));
        }
        // No temporary copy is left beside the task's file.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).filter(QString("task%1").arg(i)).size(), c.fileKept ? 1 : 0);
    }
    // The chain's text step shows no progress: every progress report carries the media length.
    int chainReports = 0;
    for (const QueueRecorder::Progress& p : rec.progress) {
        if (p.index == 1) {
            ++chainReports;
            EXPECT_EQ(p.total, media.size());
        }
    }
    EXPECT_GT(chainReports, 0);
    // Every request was HTTP/1.0 with the task's agent, to the service's own port.
    const auto requests = service->log("/media/abc123");
    ASSERT_FALSE(requests.isEmpty());
    for (const auto& r : requests) {
        EXPECT_EQ(r.userAgent, "MultiDownloader");
        EXPECT_EQ(r.version, "HTTP/1.0");
    }
}

TEST_F(TaskStatesTest, HttpsIsSpokenAsTlsToTheGivenPort)
{
    // The service speaks plain HTTP: a task that kept the https scheme and the port fails the TLS
    // handshake there instead of fetching the path in plain text from port 80.
    QString url = Url("/media/abc123.low.flv");
    url.replace("http://", "https://");
    ASSERT_TRUE(queue.Append(url, File("tls.mtd"), false, KDirect, QString()));
    queue.Resume();
    ASSERT_TRUE(WaitUntil([&] { return Settled(0); }));
    EXPECT_EQ(rec.StatesOf(0), (std::vector<int>{3, 7}));
    EXPECT_TRUE(service->log("/media/abc123").isEmpty());
}

TEST_F(TaskStatesTest, WriteErrorFailsTheTaskAndLeavesNoFile)
{
    // A file size limit makes the writes of the transfer fail (EFBIG) as a full disk would.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ASSERT_TRUE(queue.Append(Url("/media/abc123.low.flv"), File("full.mtd"), false, KDirect, QString()));
    queue.Resume();
    const bool settled = WaitUntil([&] { return Settled(0); });
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(settled);
    EXPECT_EQ(rec.StatesOf(0).back(), int(KFailed));
    EXPECT_TRUE(rec.finished.empty());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(TaskStatesTest, TasksWithTheSameUrlReportUnderTheirOwnPositions)
{
    const QByteArray media = service->get("/media/abc123.low.flv");
    queue.SetMaxTasks(2);
    // The same URL twice is accepted while neither task has started.
    ASSERT_TRUE(queue.Append(Url("/media/abc123.low.flv"), File("first.mtd"), false, KDirect, QString()));
    ASSERT_TRUE(queue.Append(Url("/media/abc123.low.flv"), File("second.mtd"), false, KDirect, QString()));
    queue.Resume();
    ASSERT_TRUE(WaitUntil([&] { return Settled(0) && Settled(1); }));
    EXPECT_EQ(rec.StatesOf(0), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(rec.StatesOf(1), (std::vector<int>{3, 4, 5}));
    ASSERT_EQ(rec.finished.size(), 2u);
    for (const QueueRecorder::Finished& f : rec.finished)
        EXPECT_EQ(f.fileName, Item(f.index)->FileName()) << "finished event under the wrong position";
    EXPECT_NE(rec.finished[0].index, rec.finished[1].index);
    EXPECT_EQ(Item(0)->ProgressPercent(), 100);
    EXPECT_EQ(Item(1)->ProgressPercent(), 100);
    EXPECT_TRUE(ReadAll(File("first.mtd")) == media) << "file differs from the served media";
    EXPECT_TRUE(ReadAll(File("second.mtd")) == media) << "file differs from the served media";
}

class SlowTaskTest : public TaskStatesTest {
protected:
    QStringList serviceArgs() const override { return {"--slow-rate", "262144"}; }
};

TEST_F(SlowTaskTest, AbortWhileRunningStopsEventsRestoresTheTaskAndARestartRewritesTheFile)
{
    const QString first = Url("/dl?v=slow");
    const QString file = File("slow.mtd");
    ASSERT_TRUE(queue.Append(first, file, true, KDirect, Url("/media/slow.low.flv")));
    queue.Resume();
    // Wait until the second step (the file) is running.
    ASSERT_TRUE(WaitUntil([&] { return Item(0)->URL() != first && Item(0)->DownloadState() == KDownloading; }));
    EXPECT_FALSE(Item(0)->RedirectOptions().YesINeedRedirect);
    const size_t before = rec.states.size();
    Item(0)->Abort();
    ASSERT_EQ(rec.states.size(), before + 2);
    EXPECT_EQ(rec.states[before].state, KAbort);
    EXPECT_EQ(rec.states[before + 1].state, KReady);
    EXPECT_EQ(Item(0)->URL(), first);
    EXPECT_EQ(Item(0)->RedirectOptions(), Item(0)->OrgRedirectOptions());
    EXPECT_TRUE(Item(0)->RedirectOptions().YesINeedRedirect);
    const size_t progressBefore = rec.progress.size();
    ASSERT_TRUE(WaitForThreads());
    RunEventsFor(200);
    EXPECT_EQ(rec.states.size(), before + 2) << "events after the abort";
    EXPECT_EQ(rec.progress.size(), progressBefore);

    // Larger stale content in the file: the restart leaves exactly the served media.
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1 << 20, 'x'));
    }
    queue.Resume();
    ASSERT_TRUE(WaitUntil([&] { return Settled(0); }));
    EXPECT_EQ(Item(0)->DownloadState(), KFinished);
    EXPECT_TRUE(ReadAll(file) == service->get("/media/slow.low.flv")) << "file differs from the served media";
}

TEST_F(SlowTaskTest, ReDownloadOfARunningTaskCutsItOffAndResumeStartsItAgain)
{
    ASSERT_TRUE(queue.Append(Url("/media/slow.low.flv"), File("again.mtd"), false, KDirect, QString()));
    queue.Resume();
    ASSERT_TRUE(WaitUntil([&] { return Item(0)->DownloadState() == KDownloading; }));
    Item(0)->ReDownload();
    EXPECT_EQ(Item(0)->DownloadState(), KReady);
    EXPECT_FALSE(Item(0)->Busy());
    queue.Resume();  // returns: the task leaves KReady at once
    EXPECT_EQ(Item(0)->DownloadState(), KBeforeConnecting);
    ASSERT_TRUE(WaitUntil([&] { return Settled(0); }));
    EXPECT_EQ(rec.StatesOf(0), (std::vector<int>{3, 4, 1, 3, 4, 5}));
    // Two requests reached the service: the cut-off one and the new one.
    EXPECT_EQ(service->log("/media/slow").size(), 2);
    EXPECT_TRUE(ReadAll(File("again.mtd")) == service->get("/media/slow.low.flv")) << "file differs from the served media";
}

// Block reports: the progress handler runs for every block, in order, on the main thread, with the
// counts of that block, and all of them before the task's result. The transfer does not wait for
// each handler: held in the first one, the main thread finds the transfer read on meanwhile, but
// never further than the thread's queue of reports.
class QuickStreamTest : public TaskStatesTest {
protected:
    QStringList serviceArgs() const override { return {"--slow-rate", "8388608"}; }
};

TEST_F(QuickStreamTest, EveryBlockIsReportedInOrderWhileTheTransferReadsOnAQueueAhead)
{
    const QByteArray media = service->get("/media/slow.low.flv");
    ASSERT_GT(media.size(), 8 * INTERNET_BLOCK_SIZE);
    const QString file = File("ahead.mtd");
    ASSERT_TRUE(queue.Append(Url("/media/slow.low.flv"), file, false, KDirect, QString()));
    // What has arrived on disk: the file the transfer writes (it may have no name yet: found among
    // the process's open files), or the file once it is complete.
    auto onDisk = [&] {
        qint64 size = QFileInfo(file).size();
        for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files))
            if (fd.symLinkTarget().startsWith(dir.path()))
                size = qMax(size, QFileInfo(fd.absoluteFilePath()).size());
        return size;
    };
    std::vector<Int64> readed;
    bool offMain = false, wrongTotal = false;
    qint64 ahead = 0;
    size_t reportsBeforeResult = 0;
    queue.OnProgress = [&](TObject*, int, Int64 total, Int64 r) {
        offMain = offMain || !TThread::IsMainThread();
        wrongTotal = wrongTotal || total != media.size();
        readed.push_back(r);
        if (readed.size() > 1)
            return;
        // Held until nothing more arrives for 300 ms.
        QElapsedTimer quiet, all;
        quiet.start();
        all.start();
        while (quiet.elapsed() < 300 && all.elapsed() < 10000) {
            QThread::msleep(5);
            if (const qint64 now = onDisk(); now != ahead) {
                ahead = now;
                quiet.restart();
            }
        }
    };
    queue.OnFinishedEvent = [&](TObject*, int, const String&, const String&, Int64) { reportsBeforeResult = readed.size(); };
    queue.Resume();
    ASSERT_TRUE(WaitUntil([&] { return Settled(0); }));
    EXPECT_EQ(Item(0)->DownloadState(), KFinished);
    EXPECT_TRUE(ReadAll(file) == media);
    EXPECT_FALSE(offMain) << "a report ran on another thread";
    EXPECT_FALSE(wrongTotal);
    ASSERT_FALSE(readed.empty());
    EXPECT_EQ(readed.back(), media.size());
    for (size_t i = 0; i < readed.size(); ++i) {
        const Int64 step = readed[i] - (i ? readed[i - 1] : 0);
        EXPECT_TRUE(step > 0 && step <= INTERNET_BLOCK_SIZE) << "report " << i << " steps " << step;
    }
    EXPECT_EQ(reportsBeforeResult, readed.size()) << "a report came after the result";
    EXPECT_GE(ahead, 4 * INTERNET_BLOCK_SIZE) << "the transfer waited for the main thread after a block";
    EXPECT_LE(ahead, (THttpTransferThread::kProgressQueued + 2) * INTERNET_BLOCK_SIZE)
        << "the transfer ran further ahead than its queue of reports";
}

// The reports a transfer has queued are not run once the task lets it go, also when the handler
// itself aborts the task; a handler that raises fails the task with what it said.
TEST_F(QuickStreamTest, QueuedReportsStopWithTheTaskAndARaisingHandlerFailsIt)
{
    const QString file = File("held.mtd");
    ASSERT_TRUE(queue.Append(Url("/media/slow.low.flv"), file, false, KDirect, QString()));
    int reports = 0;
    queue.OnProgress = [&](TObject*, int, Int64, Int64) {
        if (++reports > 1)
            return;
        QThread::msleep(300);  // the transfer queues more reports meanwhile
        Item(0)->Abort();
    };
    queue.Resume();
    ASSERT_TRUE(WaitUntil([&] { return reports > 0; }));
    ASSERT_TRUE(WaitForThreads());
    RunEventsFor(200);
    EXPECT_EQ(reports, 1) << "reports ran after the abort";
    EXPECT_EQ(Item(0)->DownloadState(), KReady);
    EXPECT_TRUE(rec.finished.empty());

    queue.OnProgress = [&](TObject*, int, Int64, Int64 r) {
        if (r > 2 * INTERNET_BLOCK_SIZE)
            throw std::runtime_error("the list is gone");
    };
    queue.Resume();
    ASSERT_TRUE(WaitUntil([&] { return Settled(0); }));
    EXPECT_EQ(Item(0)->DownloadState(), KFailed);
    EXPECT_EQ(Item(0)->FailReason(), "the list is gone");
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(rec.finished.empty());
}

TEST_F(TaskStatesTest, CustomRedirectAsksTheOwnerForTheNextUrl)
{
    QString seenContent;
    queue.OnRedirectEvent = [&](TObject*, const String& content, String& url, TRedirOptions& options) {
        seenContent = content;
        url = Url("/dl?v=second");
        EXPECT_FALSE(options.YesINeedRedirect);
    };
    ASSERT_TRUE(queue.Append(Url("/dl?v=first"), File("custom.mtd"), true, KCustom, QString()));
    queue.Resume();
    ASSERT_TRUE(WaitUntil([&] { return Settled(0); }));
    EXPECT_EQ(seenContent, "queued first");
    EXPECT_EQ(rec.StatesOf(0), (std::vector<int>{3, 4, 3, 4, 5}));
    // Only the last text step is a result: empty file name, the text and its length in characters.
    ASSERT_EQ(rec.finished.size(), 1u);
    EXPECT_EQ(rec.finished[0].fileName, QString());
    EXPECT_EQ(rec.finished[0].text, "queued second");
    EXPECT_EQ(rec.finished[0].length, 13);
    EXPECT_EQ(Item(0)->ResultString(), "queued second");
}

TEST_F(TaskStatesTest, YouTubeThemeHandsTheMediaIdToTheResolver)
{
    TFakeResolver::Install();
    struct IdCase { const char* path; const char* id; };
    const std::vector<IdCase> cases = {
        {"/dl?v=abc123", "abc123"},
        {"/dl?a=1&id=abc123", "1&id=abc123"},
    };
    int beforeGets = 0;
    queue.OnBeforeFlvGet = [&](TObject*) { ++beforeGets; };
    const QByteArray media = service->get("/media/abc123.low.flv");
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].path);
        ASSERT_TRUE(queue.Append(Url(cases[i].path), File(QString("yt%1.mtd").arg(i)), true, KYouTube, QString()));
        auto* resolver = static_cast<TFakeResolver*>(Item(int(i))->FLVGet());
        ASSERT_NE(resolver, nullptr);
        queue.Resume();
        ASSERT_TRUE(WaitUntil([&] { return !resolver->Ids.isEmpty() && !Item(int(i))->Busy(); }));
        EXPECT_EQ(resolver->Ids, QVector<QString>{cases[i].id});
        // The task waits for the answer, holding its slot.
        EXPECT_EQ(Item(int(i))->DownloadState(), KDownloading);
        resolver->OnURIGot(Url("/media/abc123.low.flv"), -1);
        ASSERT_TRUE(WaitUntil([&] { return Settled(int(i)); }));
        EXPECT_EQ(rec.StatesOf(int(i)), (std::vector<int>{3, 4, 3, 4, 5}));
        EXPECT_TRUE(ReadAll(File(QString("yt%1.mtd").arg(i))) == media) << "file differs from the served media";
    }
    EXPECT_EQ(beforeGets, 2);
}

TEST_F(TaskStatesTest, ResolverAnswersAfterAbortOrResetAreIgnored)
{
    TFakeResolver::Install();
    struct LateCase {
        const char* name;
        bool reset;        // Reset instead of Abort
        bool badResponse;  // the late answer is a bad response
        std::vector<int> states;
    };
    const std::vector<LateCase> cases = {
        {"abort, late stream URL", false, false, {3, 4, 6, 1}},
        {"reset, late stream URL", true, false, {3, 4, 1}},
        {"abort, late bad response", false, true, {3, 4, 6, 1}},
    };
    for (const LateCase& c : cases) {
        SCOPED_TRACE(c.name);
        queue.DownloadList()->ClearAll();
        rec.states.clear();
        const QString url = Url("/dl?v=late");
        ASSERT_TRUE(queue.Append(url, File("late.mtd"), true, KYouTube, QString()));
        TDownloadItem* t = Item(0);
        auto* resolver = static_cast<TFakeResolver*>(t->FLVGet());
        queue.Resume();
        ASSERT_TRUE(WaitUntil([&] { return !resolver->Ids.isEmpty() && !t->Busy(); }));
        if (c.reset)
            t->Reset();
        else
            t->Abort();
        EXPECT_EQ(resolver->Cancels, 1);
        EXPECT_EQ(t->URL(), url);
        EXPECT_TRUE(t->RedirectOptions().YesINeedRedirect);
        if (c.badResponse)
            resolver->OnBadResponse("late");
        else
            resolver->OnURIGot(Url("/media/abc123.low.flv"), -1);
        RunEventsFor(100);
        EXPECT_EQ(rec.StatesOf(0), c.states);
        EXPECT_EQ(t->DownloadState(), KReady);
        EXPECT_FALSE(t->Busy());
        EXPECT_TRUE(service->log("/media/abc123").isEmpty());
    }
}

TEST_F(TaskStatesTest, ResolverFailuresFailTheTask)
{
    TFakeResolver::Install();
    struct FailCase { const char* name; bool bad; };
    for (const FailCase& c : std::vector<FailCase>{{"bad response", true}, {"empty URL", false}}) {
        SCOPED_TRACE(c.name);
        queue.DownloadList()->ClearAll();
        rec.states.clear();
        ASSERT_TRUE(queue.Append(Url("/dl?v=abc123"), File("fail.mtd"), true, KYouTube, QString()));
        auto* resolver = static_cast<TFakeResolver*>(Item(0)->FLVGet());
        queue.Resume();
        ASSERT_TRUE(WaitUntil([&] { return !resolver->Ids.isEmpty() && !Item(0)->Busy(); }));
        if (c.bad)
            resolver->OnBadResponse("status=fail");
        else
            resolver->OnURIGot(QString(), -1);
        EXPECT_EQ(rec.StatesOf(0), (std::vector<int>{3, 4, 7}));
    }
    // Without any resolver installed a KYouTube task fails at that step instead of hanging.
    TFakeResolver::Uninstall();
    queue.DownloadList()->ClearAll();
    rec.states.clear();
    ASSERT_TRUE(queue.Append(Url("/dl?v=abc123"), File("none.mtd"), true, KYouTube, QString()));
    queue.Resume();
    ASSERT_TRUE(WaitUntil([&] { return Settled(0); }));
    EXPECT_EQ(rec.StatesOf(0), (std::vector<int>{3, 4, 7}));
}

}  // namespace

// A task's own request values reach its request: its agent and a POST body (sent form-encoded); a
// text task delivers its answer as text (no file name, the text and its length in characters)
// and writes no file; with WaitThread set, Download returns only once the transfer has ended.
TEST_F(TaskStatesTest, ATasksRequestValuesReachItsRequestAndATextTaskDeliversText)
{
    auto* task = new TDownloadItem;
    task->SetURL(Url("/search?q=test+song"));
    task->SetFileName(File("text.mtd"));
    task->SetDownloadType(KString);
    task->SetAgent(QStringLiteral("TaskAgent/2"));
    task->SetPostQuery(QStringLiteral("q=test+song&page=1"));
    task->SetWaitThread(true);
    ASSERT_TRUE(queue.DownloadList()->Append(task));
    task->Download();
    EXPECT_EQ(task->DownloadState(), KFinished) << "Download returned before its transfer ended";
    ASSERT_EQ(rec.finished.size(), 1u);
    EXPECT_EQ(rec.finished[0].index, 0);
    EXPECT_TRUE(rec.finished[0].fileName.isEmpty());
    EXPECT_TRUE(rec.finished[0].text.contains(QStringLiteral("Band &amp; Co"))) << rec.finished[0].text.left(200).toStdString();
    EXPECT_EQ(rec.finished[0].length, rec.finished[0].text.size());
    EXPECT_EQ(task->ResultString(), rec.finished[0].text);
    EXPECT_FALSE(QFileInfo::exists(File("text.mtd")));
    const auto requests = service->log("/search");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].userAgent, "TaskAgent/2");
    EXPECT_EQ(requests[0].body, "q=test+song&page=1");
    EXPECT_EQ(requests[0].contentType, "application/x-www-form-urlencoded");
}
