// The job's Download without any window: whoever answers OnAskDownload decides what is queued, and
// the job makes the names unique, picks the temporary file and tells the page and the list. A
// program without widgets. (The queue's refusal and its message box: DialogTest, through the
// dialog.)
#include "DlJobSupport.h"

#include "app/core/uMainDownload.h"
#include "downloads/MultiDownloader.h"
#include "framework/core/CLSettings.h"
#include "platform/rtl/Strings.h"
#include "support/Scoped.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class EnqueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dj::Home();
        ASSERT_TRUE(folder.isValid());
        GetCLSettings()->SetSettingString("TemporaryDir", folder.path() + "/tmp");
        GetCLSettings()->SetSettingBool("Settings.ShowListWhenAddTask", true);
        current.GetQVInfo();
        current.QVInfo->Clear();
        current.QVInfo->Add("DownloadURL=http://127.0.0.1:1/download?v=");
        queue.SetMaxTasks(0);  // nothing starts
        job.OnExecResultScript = [this](TObject*, const String& code) { scripts << code; };
        job.OnShowDownloadList = [this](TObject*) { ++listShown; };
        job.OnRefreshDownloadList = [this](TObject*) { ++refreshed; };
    }

    QTemporaryDir folder;
    TMultiDownloader queue;
    TCurrentInfo current;
    TDownloadJob job{nullptr, &queue, &current};
    QStringList scripts, messages;
    int listShown = 0, refreshed = 0;
    testsupport::ScopedValue<TDownloadMessageBox> box{
        DownloadMessageBox(),
        TDownloadMessageBox([this](const String& name, int, TDownloadMessageKind, const QStringList&) { messages << name; })};
};

TEST_F(EnqueueTest, WhatTheAskerAnswersIsWhatIsQueued)
{
    const QString music = folder.path() + "/music";
    ASSERT_TRUE(QDir().mkpath(music));
    // A file of that name is there already: the task gets the next free name.
    QFile taken(music + "/Song.mp3");
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();

    struct Case {
        const char* Name;
        bool HasAsker, Confirms;
        int Queued;  // tasks in the queue afterwards
    };
    const Case cases[] = {
        {"nobody to ask: nothing queued", false, false, 0},
        {"the user cancels: nothing queued", true, false, 0},
        {"the user confirms: one task", true, true, 1},
    };
    TUrlInfo info;
    info.Action = UA_DOWNLOAD;
    info.Id = "vid1";
    info.Title = "Song";
    info.PId = 7;
    info.Bitrate = 128;
    for (const Case& c : cases) {
        int asked = 0;
        job.OnAskDownload = nullptr;
        if (c.HasAsker)
            job.OnAskDownload = [&](TObject* sender, TUrlInfo& asking) {
                ++asked;
                EXPECT_EQ(sender, &job) << c.Name;
                EXPECT_EQ(asking.Id, "vid1") << c.Name;
                asking.Title = "Song (live)";
                asking.Artist = "Artist";
                asking.Album = "Album";
                asking.SavePath = music + "/Song.mp3";
                asking.Bitrate = 320;
                return c.Confirms;
            };
        job.Download(info);
        EXPECT_EQ(asked, c.HasAsker ? 1 : 0) << c.Name;
        EXPECT_EQ(queue.DownloadList()->ItemCount(), c.Queued) << c.Name;
    }
    ASSERT_EQ(queue.DownloadList()->ItemCount(), 1);
    TDownloadItem* task = queue.DownloadList()->GetItem(0);
    EXPECT_EQ(task->URL(), "http://127.0.0.1:1/download?v=vid1");
    const TUrlInfo queued = GetTaskValues(task->Comment());
    EXPECT_EQ(queued.SavePath, music + "/(1)Song.mp3");
    EXPECT_EQ(queued.TempPath, folder.path() + "/tmp/(1)Song.mp3.mtd");
    EXPECT_EQ(task->FileName(), queued.TempPath);
    EXPECT_EQ(queued.ConvertType, "mp3");
    EXPECT_EQ(queued.Title, "Song (live)");
    EXPECT_EQ(queued.Artist, "Artist");
    EXPECT_EQ(queued.Album, "Album");
    EXPECT_EQ(queued.Bitrate, 320);
    EXPECT_EQ(scripts, QStringList{"ShowDIcon(7);"});
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(listShown, 1);
    EXPECT_TRUE(messages.isEmpty());
    // Only the dialog's program has widgets; this one runs on a QCoreApplication.
    EXPECT_FALSE(QCoreApplication::instance()->inherits("QApplication"));
}

}  // namespace
