// A task removed in its last step: the real window, queue, conversion and list panel, with the
// task held after its MP3 was written and before its tags and verdict (the job's gate).
#include "MainFixture.h"
#include "Components/skin/SkinCtrls.h"
#include "app/core/uMainDownload.h"
#include "app/core/uQVDef.h"
#include "app/ListViewSP.h"
#include "app/uDownloadList.h"
#include "app/uMain.h"
#include "downloads/MultiDownloader.h"
#include "platform/gui/ActnList.h"
#include "platform/gui/ComCtrls.h"
#include "support/DemoService.h"
#include <QDir>
#include <QFileInfo>

using TaskRemovalTest = MainWindowFixture;

TEST_F(TaskRemovalTest, ATaskRemovedInItsLastStepStopsCounting)
{
    DemoService service;
    ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
    const QString temp = root.path() + QStringLiteral("/temp-downloads");
    const QString music = root.path() + QStringLiteral("/music");
    QDir().mkpath(temp);
    QDir().mkpath(music);
    setSetting(QStringLiteral("TemporaryDir"), temp);
    std::function<void()> goOn;
    const testsupport::ScopedValue gate(TDownloadJob::LastStepGate,
                                        [&goOn](std::function<void()> aGoOn) { goOn = std::move(aGoOn); });
    makeWindow();
    win->Show();
    TMultiDownloader* queue = win->qvDownloader;
    const QString mtd = temp + QStringLiteral("/Song.mp3.mtd");
    ASSERT_TRUE(queue->Append(service.baseUrl() + QStringLiteral("/media/cut3.high.flv"), mtd, false, KDirect, QString()));
    TUrlInfo info;
    info.Title = QStringLiteral("Song");
    info.SavePath = music + QStringLiteral("/Song.mp3");
    info.ConvertType = QStringLiteral("mp3");
    info.TempPath = mtd;
    info.Bitrate = 128;
    info.Long = 3;
    SetTaskValues(info, queue->DownloadList()->GetItem(0)->Comment());
    // A task that failed stays in the list beside it: it does not run either.
    ASSERT_TRUE(queue->Append(service.baseUrl() + QStringLiteral("/missing/none.flv"),
                              temp + QStringLiteral("/None.mp3.mtd"), false, KDirect, QString()));
    TDownloadItem* failed = queue->DownloadList()->GetItem(1);
    frmDownloadList->RefreshList();
    queue->Resume();
    ASSERT_TRUE(WaitUntil([&] { return bool(goOn) && failed->DownloadState() == KFailed; }, 60000))
        << "the conversion never reached its last step";

    // Held there, the task still runs: the list and Exit both count it.
    EXPECT_TRUE(queue->IsDownloading());
    EXPECT_EQ(win->lblStatus->Caption(), QStringLiteral("1 task is running."));
    EXPECT_TRUE(QFileInfo::exists(mtd));

    frmDownloadList->lvDL->SetItemIndex(0);
    boxTexts.clear();
    answerBoxes({mrYes});
    win->actRemoveTask->Execute();
    EXPECT_EQ(boxTexts, QStringList{QStringLiteral("Are you sure to stop this running task?")});
    ASSERT_EQ(queue->DownloadList()->ItemCount(), 1);
    EXPECT_EQ(queue->DownloadList()->GetItem(0), failed);
    EXPECT_EQ(frmDownloadList->lvDL->Items()->Count(), 1);
    EXPECT_FALSE(queue->IsDownloading());
    EXPECT_EQ(win->lblStatus->Caption(), QStringLiteral("No task."));
    EXPECT_FALSE(QFileInfo::exists(mtd)) << "the removed task's delivered file stays behind";

    // The held step going on now finds its task gone: no MP3 appears.
    goOn();
    RunEventsFor(300);
    EXPECT_EQ(QDir(music).entryList(QDir::Files | QDir::Hidden), QStringList{});

    // Nothing runs (the failed task neither), so Exit asks nothing.
    boxTexts.clear();
    Application->SetMainForm(nullptr);
    win->actExit->Execute();
    EXPECT_EQ(boxTexts, QStringList{});
}
