// The queue keeps "downloadlist.sav" up to date by itself: a task added, removed or moved, or one
// that finishes or fails, is in the file right after the turn of the event loop that changed it,
// and a burst of changes costs one write. (Kills in the middle: tests/app-dljob/KillTest.cpp.)
#include "QueueTestSupport.h"
#include "support/DemoService.h"

#include "downloads/MultiDownloader.h"
#include "platform/rtl/IniFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Saved {
    int count;
    QStringList captions;
    QList<int> states;
};

Saved ReadList(const QString& path)
{
    TMemIniFile ini(path);
    Saved s;
    s.count = ini.ReadInteger("Global", "ItemCount", -1);
    for (int i = 0; i < s.count; ++i) {
        s.captions << ini.ReadString(QString::number(i), "Caption", QString());
        s.states << ini.ReadInteger(QString::number(i), "State", -1);
    }
    return s;
}

class ListAutoSaveTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString listFile() const { return dir.filePath("downloadlist.sav"); }
    void append(TMultiDownloader& q, const QString& name, const QString& url = QString())
    {
        ASSERT_TRUE(q.Append(url.isEmpty() ? "http://127.0.0.1:9/" + name : url, dir.filePath(name + ".mtd"), false,
                             KDirect, QString()));
        q.DownloadList()->GetItem(q.DownloadList()->ItemCount() - 1)->SetCaption(name);
    }
    bool settled(TMultiDownloader& q) { return WaitUntil([&] { return !q.ListSavePending(); }, 10000); }
    QTemporaryDir dir;
};

TEST_F(ListAutoSaveTest, BurstsOfAddedRemovedAndMovedTasksCostOneWriteEach)
{
    TMultiDownloader q;
    q.SetMaxTasks(0);  // nothing starts
    // Without a file the queue writes nothing.
    append(q, "before");
    ASSERT_TRUE(settled(q));
    EXPECT_EQ(q.ListSaveCount(), 0);
    EXPECT_FALSE(QFile::exists(listFile()));

    q.SetListFileName(listFile());
    for (int i = 0; i < 50; ++i)
        append(q, QString("t%1").arg(i));
    EXPECT_FALSE(QFile::exists(listFile())) << "written after the turn, not per task";
    ASSERT_TRUE(settled(q));
    EXPECT_EQ(q.ListSaveCount(), 1);
    Saved s = ReadList(listFile());
    EXPECT_EQ(s.count, 51);
    EXPECT_EQ(s.captions.value(50), "t49");

    for (int i = 0; i < 10; ++i)
        q.DownloadList()->RemoveByIndex(0);
    q.DownloadList()->MoveDown(0);
    ASSERT_TRUE(settled(q));
    EXPECT_EQ(q.ListSaveCount(), 2);
    s = ReadList(listFile());
    EXPECT_EQ(s.count, 41);
    EXPECT_EQ(s.captions.mid(0, 2), (QStringList{"t10", "t9"}));

    q.DownloadList()->MoveUp(1);
    ASSERT_TRUE(settled(q));
    EXPECT_EQ(ReadList(listFile()).captions.mid(0, 2), (QStringList{"t9", "t10"}));
    q.DownloadList()->ClearAll();
    ASSERT_TRUE(settled(q));
    EXPECT_EQ(q.ListSaveCount(), 4);
    EXPECT_EQ(ReadList(listFile()).count, 0);
    // No temporary copy of the list is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"downloadlist.sav"});
}

TEST_F(ListAutoSaveTest, FinishedAndFailedTasksAreSavedWithTheirState)
{
    DemoService service;
    ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
    TMultiDownloader q;
    q.SetMaxTasks(2);
    q.SetListFileName(listFile());
    append(q, "done", service.baseUrl() + "/dl?v=done");
    append(q, "gone", service.baseUrl() + "/nothing-here");
    q.Resume();
    TDownloadList* list = q.DownloadList();
    ASSERT_TRUE(WaitUntil([&] {
        return list->GetItem(0)->DownloadState() == KFinished && list->GetItem(1)->DownloadState() == KFailed;
    }));
    ASSERT_TRUE(settled(q));
    // Nobody saved the list by hand: the queue did, with the last states.
    const Saved s = ReadList(listFile());
    EXPECT_EQ(s.captions, (QStringList{"done", "gone"}));
    EXPECT_EQ(s.states, (QList<int>{KFinished, KFailed}));
    // And the next start finds the finished task finished and the failed one waiting.
    TMultiDownloader back;
    back.DownloadList()->LoadFromFile(listFile());
    ASSERT_EQ(back.DownloadList()->ItemCount(), 2);
    EXPECT_EQ(back.DownloadList()->GetItem(0)->DownloadState(), KFinished);
    EXPECT_EQ(back.DownloadList()->GetItem(1)->DownloadState(), KReady);
}

}  // namespace
