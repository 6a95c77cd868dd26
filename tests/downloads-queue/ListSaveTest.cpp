// Saving "downloadlist.sav" off the main thread: the bytes are those the synchronous writer always
// wrote, saves follow each other in order, a change made while one is written is merged into the
// next, and closing (SaveListNow, SaveToFile, the queue's end) waits for the save that runs.
#include "QueueTestSupport.h"

#include "downloads/MultiDownloader.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Strings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void SetLines(TStrings* list, const QStringList& lines)
{
    list->Clear();
    for (const QString& s : lines)
        list->Add(s);
}

QByteArray Crlf(const char* lines)
{
    return QByteArray(lines).replace("\n", "\r\n");
}

// A list with what is hard to write: a finished task restored from a file, a key with blanks
// around it, quotes, commas, blanks, a tab, CR and LF, backslashes, non-Latin text, a comment of
// one empty entry, a failed task without a URL, and every redirect theme.
void FillTrickyList(TMultiDownloader& q, const QString& folder)
{
    const QString restored = folder + "/restored.sav";
    WriteBytes(restored, "[Global]\nItemCount=1\n[0]\nURL=http://h:1/dl?v=done\nFileName=/t/done.mtd\n"
                         "Caption=Done\nComment=Long=5\nState=5\nINeedRedirect=1\nRedirectTheme=1\n");
    TDownloadList* list = q.DownloadList();
    list->LoadFromFile(restored);
    ASSERT_EQ(list->ItemCount(), 1);
    ASSERT_TRUE(q.Append("  http://h:1/dl?v=a b\t", "/t/a.mtd", true, KYouTube, QString()));
    list->GetItem(1)->SetCaption("Band & Co \"Live\" [x] ;y = z");
    SetLines(list->GetItem(1)->Comment(), {"Title=Song \"Live\"", "Path=C:\\new", "Two=l1\r\nl2", "Tab=a\tb",
                                           "Uni=月亮 🌞", "Comma=a,b"});
    ASSERT_TRUE(q.Append("http://h:1/dl?v=b", "/t/B.mtd", true, KDirect, "http://h:1/media/b\\x\r\n"));
    list->GetItem(2)->SetCaption("月亮代表我的心");
    SetLines(list->GetItem(2)->Comment(), {""});
    ASSERT_TRUE(q.Append(QString(), "/t/c.mtd", false, KCustom, QString()));
    list->GetItem(3)->Download();  // no URL: fails
    ASSERT_EQ(list->GetItem(3)->DownloadState(), KFailed);
}

// The bytes the list writer has always produced for FillTrickyList.
const QByteArray& TrickyListBytes()
{
    static const QByteArray bytes = Crlf("[Global]\n"
                                         "ItemCount=4\n"
                                         "\n"
                                         "[0]\n"
                                         "URL=http://h:1/dl?v=done\n"
                                         "FileName=/t/done.mtd\n"
                                         "Caption=Done\n"
                                         "Comment=Long=5\n"
                                         "State=5\n"
                                         "INeedRedirect=1\n"
                                         "RedirectTheme=1\n"
                                         "RedirectURL=\n"
                                         "\n"
                                         "[1]\n"
                                         "URL=http://h:1/dl?v=a b\n"
                                         "FileName=/t/a.mtd\n"
                                         "Caption=Band & Co \"Live\" [x] ;y = z\n"
                                         "Comment=\"Title=Song \"\"Live\"\"\",Path=C:\\\\new,\"Two=l1\\r\\nl2\","
                                         "\"Tab=a\tb\",\"Uni=月亮 🌞\",\"Comma=a,b\"\n"
                                         "State=1\n"
                                         "INeedRedirect=1\n"
                                         "RedirectTheme=1\n"
                                         "RedirectURL=\n"
                                         "\n"
                                         "[2]\n"
                                         "URL=http://h:1/dl?v=b\n"
                                         "FileName=/t/B.mtd\n"
                                         "Caption=月亮代表我的心\n"
                                         "Comment=\"\"\n"
                                         "State=1\n"
                                         "INeedRedirect=1\n"
                                         "RedirectTheme=0\n"
                                         "RedirectURL=http://h:1/media/b\\\\x\\r\\n\n"
                                         "\n"
                                         "[3]\n"
                                         "URL=\n"
                                         "FileName=/t/c.mtd\n"
                                         "Caption=\n"
                                         "Comment=\n"
                                         "State=7\n"
                                         "INeedRedirect=0\n"
                                         "RedirectTheme=2\n"
                                         "RedirectURL=\n"
                                         "\n");
    return bytes;
}

class ListSaveTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path(const QString& name = "downloadlist.sav") const { return dir.filePath(name); }
    static bool Settled(TMultiDownloader& q) { return WaitUntil([&] { return !q.ListSavePending(); }, 20000); }
    QTemporaryDir dir;
};

TEST_F(ListSaveTest, BothWaysOfSavingWriteTheBytesTheListFileAlwaysHad)
{
    TMultiDownloader q;
    q.SetMaxTasks(0);
    FillTrickyList(q, dir.path());
    // By hand, on the calling thread (as at closing).
    q.DownloadList()->SaveToFile(Path("by-hand.sav"));
    EXPECT_EQ(ReadBytes(Path("by-hand.sav")), TrickyListBytes());
    // By the queue, after a change; an older, longer file there is replaced whole.
    WriteBytes(Path(), TrickyListBytes() + "[4]\r\nURL=http://stale\r\n\r\n");
    q.SetListFileName(Path());
    q.SaveListSoon();
    ASSERT_TRUE(Settled(q));
    EXPECT_EQ(ReadBytes(Path()), TrickyListBytes());
    // And what was written reads back to the same list, which writes the same bytes again (the
    // failed task comes back waiting).
    TMultiDownloader back;
    back.DownloadList()->LoadFromFile(Path());
    ASSERT_EQ(back.DownloadList()->ItemCount(), 4);
    back.DownloadList()->SaveToFile(Path("again.sav"));
    EXPECT_EQ(ReadBytes(Path("again.sav")), QByteArray(TrickyListBytes()).replace("State=7", "State=1"));
}

}  // namespace
