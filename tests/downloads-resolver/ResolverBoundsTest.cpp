// A video site whose page never ends, served as fast as the loopback takes it: every method's page
// fetch is cut off at the size no page reaches, and a task resolving through such a site fails
// with that reason in its row and frees its slot for the next task, which finishes.
#include "ResolverProbe.h"
#include "downloads/FLVGetResolver.h"
#include "downloads/MultiDownloader.h"
#include "platform/inet/HttpTransfer.h"
#include "support/EndlessServer.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
using testsupport::TEndlessServer;

// The site's pages as a real site names them, with the parameters it wants: the addresses are long
// enough that a reason put after them could be cut from the row.
const QByteArray kWatch = "/watch?feature=player_embedded&hl=en&gl=US&has_verified=1&v=";
const QByteArray kInfo = "/get_video_info?&el=detailpage&ps=default&eurl=&gl=US&hl=en&video_id=";

TEST(ResolverBounds, ATaskWhoseSitePageNeverEndsFailsWithTheReasonAndTheNextTaskRuns)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TEndlessServer server(qint64(512) << 20);
    ASSERT_TRUE(server.Listening());
    // The task's own address answers at once; the id after its "=" goes to the resolver.
    server.Fixed("/dl", "ok");
    // The site's pages of the id "endless" never end (the info page as chunks); those of "good"
    // give a token, and its stream is a short file.
    server.Endless(kWatch + "endless");
    server.EndlessChunked(kInfo + "endless");
    server.Fixed(kInfo + "good", "status=ok&token=T0K");
    server.Fixed("/get_video?video_id=good&t=T0K", "0123456789", "video/x-flv");

    struct Case {
        const char* Name;
        TYoutubeFLVGetMethod Method;
        int Pages;  // the watch page falls back to the info page once
    } cases[] = {
        {"info page", KFromGetInfo, 1},
        {"watch page, then the info page", KFromWatch, 2},
        {"watch page on a thread of its own", KFromWatch2, 1},
    };
    InstallFLVGetResolver();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const qint64 before = server.EndlessBytes();
        TMultiDownloader queue;
        queue.SetMaxTasks(1);
        // As the list panel does: a failed task gives its slot to the next.
        queue.OnStateChanged = [&](TObject*, int, EDownloadState aState) {
            if (aState == KFailed)
                queue.Resume();
        };
        queue.OnBeforeFlvGet = [&](TObject* Sender) {
            auto* flv = dynamic_cast<TYoutubeFLVGet*>(Sender);
            ASSERT_TRUE(flv);
            flv->SetYoutubeWatchURI(server.Url(QString::fromLatin1(kWatch)));
            flv->SetYoutubeGetInfoURI(server.Url(QString::fromLatin1(kInfo)));
            flv->SetYoutubeGetVideoURI(server.Url(QStringLiteral("/get_video?video_id=")));
            flv->SetMethod(flv->YoutubeID() == QLatin1String("good") ? KFromGetInfo : c.Method);
        };
        ASSERT_TRUE(queue.Append(server.Url(QStringLiteral("/dl?v=endless")), dir.filePath(QStringLiteral("first.mtd")),
                                 true, KYouTube, QString()));
        ASSERT_TRUE(queue.Append(server.Url(QStringLiteral("/dl?v=good")), dir.filePath(QStringLiteral("second.mtd")),
                                 true, KYouTube, QString()));
        TDownloadItem* first = queue.DownloadList()->GetItem(0);
        TDownloadItem* second = queue.DownloadList()->GetItem(1);
        queue.Resume();
        ASSERT_TRUE(WaitUntil([&] { return first->DownloadState() == KFailed && !first->Busy(); }, 60000))
            << "state " << first->DownloadState();
        // The row shows why, however long the page's address.
        EXPECT_TRUE(first->FailReason().startsWith(QLatin1String("the song's page could not be read: ")))
            << first->FailReason().toStdString();
        EXPECT_TRUE(first->FailReason().endsWith(QLatin1String("(the answer is larger than 32 MB)")))
            << first->FailReason().toStdString();
        // The slot went to the next task.
        ASSERT_TRUE(WaitUntil([&] { return second->DownloadState() == KFinished; }, 60000))
            << "state " << second->DownloadState() << " " << second->FailReason().toStdString();
        EXPECT_EQ(queue.UnfinishedTasksCount(), 1);
        // No page was held beyond the limit: the server could not send more.
        EXPECT_LE(server.EndlessBytes() - before, c.Pages * (KMaxTextBodyBytes + (qint64(16) << 20)));
        EXPECT_FALSE(server.SafetyHit());
        queue.StopAll();
        queue.DownloadList()->ClearAll();
    }
    SetDownloadResolverFactory(nullptr);
}
}  // namespace
