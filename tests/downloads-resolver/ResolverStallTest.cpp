// A video site that sends its pages a byte at a time: every method's page fetch ends, with the
// reason, once the page has come slower than the floor for the period, and a task resolving
// through such a site fails with that reason and frees its slot. The floor and period are
// shortened here; the shipped ones are TYoutubeFLVGet::KPageMinBytesPerSecond and
// KPageStallSeconds.
#include "ResolverProbe.h"
#include "downloads/FLVGetResolver.h"
#include "downloads/MultiDownloader.h"
#include "support/TrickleServer.h"
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
using testsupport::TTrickleServer;

constexpr int kFloor = 1000;   // bytes per second
constexpr int kPeriod = 2;     // seconds

void pointAt(TYoutubeFLVGet& flv, const TTrickleServer& server)
{
    flv.SetYoutubeWatchURI(server.Url(QStringLiteral("watch?v=")));
    flv.SetYoutubeGetInfoURI(server.Url(QStringLiteral("get_video_info?&video_id=")));
    flv.SetYoutubeGetVideoURI(server.Url(QStringLiteral("get_video?video_id=")));
    flv.SetStallLimit(kPeriod, kFloor);
}

TEST(ResolverStall, ATricklingPageEndsTheResolutionWithItsReason)
{
    struct Case {
        const char* name;
        TYoutubeFLVGetMethod method;
        int requests;  // the watch page falls back to the info page once
    } cases[] = {
        {"info page", KFromGetInfo, 1},
        {"watch page, then the info page", KFromWatch, 2},
        {"watch page on a thread of its own", KFromWatch2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 10 bytes a second of a page that would take a day.
        TTrickleServer server(1000000, 1);
        ResolverReports reports;
        TYoutubeFLVGet flv;
        reports.attach(flv);
        pointAt(flv, server);
        flv.SetMethod(c.method);
        flv.SetYoutubeID(QStringLiteral("abc123"));
        QElapsedTimer t;
        t.start();
        flv.Get();
        ASSERT_TRUE(WaitUntil([&] { return reports.count() > 0; }, 30000));
        RunEventsFor(300);
        ASSERT_EQ(reports.bads.size(), 1) << reports.all.join(u'|').toStdString();
        EXPECT_TRUE(reports.uris.isEmpty());
        EXPECT_TRUE(reports.bads[0].contains(QLatin1String("too slow"), Qt::CaseInsensitive))
            << reports.bads[0].toStdString();
        EXPECT_EQ(server.Requests(), c.requests);
        EXPECT_GE(t.elapsed(), kPeriod * 1000 * c.requests - 500);
    }
}

TEST(ResolverStall, APageAboveTheFloorIsReadWhateverItTakes)
{
    // 20,000 bytes a second for 3 s, longer than the period: the page arrives and is parsed (it
    // holds no token, so the report is the page's lines, not a stall).
    TTrickleServer server(60000, 2000);
    ResolverReports reports;
    TYoutubeFLVGet flv;
    reports.attach(flv);
    pointAt(flv, server);
    flv.SetMethod(KFromGetInfo);
    flv.SetYoutubeID(QStringLiteral("abc123"));
    flv.Get();
    ASSERT_TRUE(WaitUntil([&] { return reports.count() > 0; }, 30000));
    ASSERT_EQ(reports.bads.size(), 1);
    EXPECT_FALSE(reports.bads[0].contains(QLatin1String("too slow"), Qt::CaseInsensitive));
    EXPECT_FALSE(reports.bads[0].startsWith(QLatin1String("Request failed")));
}

TEST(ResolverStall, ATaskWhoseSitePageTricklesFailsWithTheReasonAndFreesItsSlot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TTrickleServer server(1000000, 1);
    // The task's own address answers at once; the id after its "=" goes to the resolver.
    TTrickleServer taskPage(10, 10);
    InstallFLVGetResolver();
    {
        TMultiDownloader queue;
        queue.SetMaxTasks(1);
        queue.OnBeforeFlvGet = [&](TObject* Sender) {
            auto* flv = dynamic_cast<TYoutubeFLVGet*>(Sender);
            ASSERT_TRUE(flv);
            pointAt(*flv, server);
            flv->SetMethod(KFromWatch2);
        };
        ASSERT_TRUE(queue.Append(taskPage.Url(QStringLiteral("dl?v=first")), dir.filePath(QStringLiteral("first.mtd")),
                                 true, KYouTube, QString()));
        TDownloadItem* task = queue.DownloadList()->GetItem(0);
        queue.Resume();
        ASSERT_TRUE(WaitUntil([&] { return task->DownloadState() == KFailed && !task->Busy(); }, 30000))
            << "state " << task->DownloadState();
        EXPECT_TRUE(task->FailReason().contains(QLatin1String("too slow"), Qt::CaseInsensitive))
            << task->FailReason().toStdString();
        EXPECT_EQ(queue.UnfinishedTasksCount(), 1);
        queue.StopAll();
        queue.DownloadList()->ClearAll();
    }
    SetDownloadResolverFactory(nullptr);
}
}  // namespace
