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
    // Marked queued, then the state of the song's task (nothing starts here: it waits).
    EXPECT_EQ(scripts, (QStringList{"ShowDIcon(7);", TDownloadJob::TaskStateScript("vid1", KReady)}));
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(listShown, 1);
    EXPECT_TRUE(messages.isEmpty());
    // Only the dialog's program has widgets; this one runs on a QCoreApplication.
    EXPECT_FALSE(QCoreApplication::instance()->inherits("QApplication"));
}

}  // namespace

namespace {

// A result page shown anew shows what the list holds for its songs: the state of each listed
// song's latest task, in the page's order, once per song; songs without a task and lines that are
// no entry's id ("IDENT=...") add nothing.
TEST_F(EnqueueTest, APageShownAnewShowsTheStatesTheListHolds)
{
    const QString file = folder.path() + "/downloadlist.sav";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Global]\nItemCount=4\n"
            "[0]\nURL=http://127.0.0.1:1/a1\nFileName=/t/a1.mtd\nState=1\nComment=Id=aaa\n"
            "[1]\nURL=http://127.0.0.1:1/b\nFileName=/t/b.mtd\nState=1\nComment=Id=bbb\n"
            "[2]\nURL=http://127.0.0.1:1/a2\nFileName=/t/a2.mtd\nState=5\nComment=Id=aaa\n"
            "[3]\nURL=http://127.0.0.1:1/c\nFileName=/t/c.mtd\nState=5\nComment=Id=ccc\n");
    f.close();
    queue.DownloadList()->LoadFromFile(file);
    ASSERT_EQ(queue.DownloadList()->ItemCount(), 4);
    TStringList page;
    for (const char* line : {"SearchKeyURL=x", "ID0=aaa", "TITLE0=A", "ID1=zzz", "IDENT=ccc", "ID2=bbb", "ID3=aaa",
                             "ID4=ddd", "VCOUNT=5"})
        page.Add(QString::fromLatin1(line));
    const String finishedA = TDownloadJob::TaskStateScript("aaa", KFinished);
    const String queuedB = TDownloadJob::TaskStateScript("bbb", KReady);
    EXPECT_EQ(job.PageStatesScript(&page), finishedA + queuedB);
    EXPECT_EQ(job.LatestTaskStateScript("aaa"), finishedA);
    EXPECT_EQ(job.LatestTaskStateScript("zzz"), "");

    // A task that failed shows so on the page made afterwards.
    ASSERT_TRUE(queue.Append("http://127.0.0.1:1/d", folder.path() + "/d.mtd", false, KDirect, String()));
    TDownloadItem* failing = queue.DownloadList()->GetItem(4);
    failing->Comment()->SetValues("Id", "ddd");
    queue.SetMaxTasks(1);
    failing->Download();  // nothing listens on port 1
    ASSERT_TRUE(WaitUntil([&] { return failing->DownloadState() == KFailed; }, 30000));
    EXPECT_EQ(job.PageStatesScript(&page), finishedA + queuedB + TDownloadJob::TaskStateScript("ddd", KFailed));

    TStringList none;
    none.Add("ID0=zzz");
    EXPECT_EQ(job.PageStatesScript(&none), "");
    EXPECT_EQ(job.PageStatesScript(nullptr), "");

    // After tasks left the list every mark goes first, then the states of the tasks that stay:
    // also when none stays for the page's songs, or the list is empty.
    const String clear = "if(window.ClearDStates)ClearDStates();";
    EXPECT_EQ(job.PageStatesAnewScript(&page), clear + job.PageStatesScript(&page));
    EXPECT_EQ(job.PageStatesAnewScript(&none), clear);
    queue.DownloadList()->ClearAll();
    EXPECT_EQ(job.PageStatesAnewScript(&page), clear);
    EXPECT_EQ(job.PageStatesAnewScript(nullptr), "");
}

}  // namespace
