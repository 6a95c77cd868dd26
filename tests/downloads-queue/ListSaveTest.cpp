// Saving "downloadlist.sav" off the main thread: the bytes are those the synchronous writer always
// wrote, saves follow each other in order, a change made while one is written is merged into the
// next, and closing (SaveListNow, SaveToFile, the queue's end) waits for the save that runs.
#include "QueueTestSupport.h"

#include "downloads/MultiDownloader.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Strings.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
    // And what was written reads back to the same list, which writes the same bytes again but for
    // the failed task, which comes back waiting.
    TMultiDownloader back;
    back.DownloadList()->LoadFromFile(Path());
    ASSERT_EQ(back.DownloadList()->ItemCount(), 4);
    back.DownloadList()->SaveToFile(Path("again.sav"));
    EXPECT_EQ(ReadBytes(Path("again.sav")), QByteArray(TrickyListBytes()).replace("State=7", "State=1"));
}

// Holds every save of a queue on its saving thread until the test lets it go, and records how
// many tasks each save held, in the order they were written. Made before the queue, so that it
// outlives every save the queue writes.
class SaveGate {
public:
    void Attach(TMultiDownloader& q)
    {
        q.OnListWriting = [this](int tasks) {
            {
                const std::lock_guard lock(FMutex);
                FSaves.push_back(tasks);
            }
            FGo.acquire();
        };
    }
    // Waits (running the main thread's events) until n saves have reached the gate.
    bool Reached(int n)
    {
        return WaitUntil([&] { return Saves().size() >= size_t(n); }, 20000);
    }
    void Let(int n = 1) { FGo.release(n); }
    // Lets every save through from another thread after ms, while the main thread waits.
    std::thread LetAllLater(int ms)
    {
        return std::thread([this, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            FGo.release(1000);
        });
    }
    std::vector<int> Saves() const
    {
        const std::lock_guard lock(FMutex);
        return FSaves;
    }

private:
    mutable std::mutex FMutex;
    std::vector<int> FSaves;
    QSemaphore FGo;
};

int TasksInFile(const QString& path)
{
    if (!QFile::exists(path))
        return -1;
    TMemIniFile ini(path);
    return ini.ReadInteger("Global", "ItemCount", -1);
}

void AppendTask(TMultiDownloader& q, const QString& folder, const QString& name)
{
    ASSERT_TRUE(q.Append("http://127.0.0.1:9/" + name, folder + "/" + name + ".mtd", false, KDirect, QString()));
}

TEST_F(ListSaveTest, ChangesMadeWhileASaveIsWrittenGoTogetherIntoTheNextOne)
{
    SaveGate gate;
    TMultiDownloader q;
    q.SetMaxTasks(0);
    gate.Attach(q);
    q.SetListFileName(Path());
    AppendTask(q, dir.path(), "t0");
    ASSERT_TRUE(gate.Reached(1));
    // The first save is held on its thread; the main thread goes on, and its changes wait.
    for (int i = 1; i <= 3; ++i) {
        AppendTask(q, dir.path(), QString("t%1").arg(i));
        RunEventsFor(30);
    }
    q.DownloadList()->MoveUp(3);
    RunEventsFor(30);
    EXPECT_EQ(gate.Saves(), std::vector<int>{1}) << "a second save started beside the first";
    EXPECT_TRUE(q.ListSavePending());
    EXPECT_EQ(TasksInFile(Path()), -1);

    gate.Let();
    ASSERT_TRUE(gate.Reached(2));
    // The first one is in the file; the next one holds every change made meanwhile.
    EXPECT_EQ(TasksInFile(Path()), 1);
    EXPECT_EQ(gate.Saves(), (std::vector<int>{1, 4}));
    gate.Let();
    ASSERT_TRUE(Settled(q));
    EXPECT_EQ(TasksInFile(Path()), 4);
    EXPECT_EQ(q.ListSaveCount(), 2);
    TMemIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("2", "URL", QString()), "http://127.0.0.1:9/t3");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"downloadlist.sav"});
}

// Every way of closing waits for the save being written and leaves the newest list in the file:
// a save held on its thread must not land after (and over) the one closing wrote. (A caption
// change alone makes no save of the queue's own, so nothing else puts the newest list back.)
TEST_F(ListSaveTest, ClosingWaitsForTheSaveBeingWrittenAndWritesTheNewestList)
{
    enum Way { SaveListNow, SaveToFile, QueueEnds };
    for (const Way way : {SaveListNow, SaveToFile, QueueEnds}) {
        SCOPED_TRACE(int(way));
        const QString folder = dir.filePath(QString("way%1").arg(int(way)));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file = folder + "/downloadlist.sav";
        SaveGate gate;
        auto q = std::make_unique<TMultiDownloader>();
        q->SetMaxTasks(0);
        gate.Attach(*q);
        q->SetListFileName(file);
        AppendTask(*q, folder, "first");
        ASSERT_TRUE(gate.Reached(1));
        q->DownloadList()->GetItem(0)->SetCaption("renamed");
        // SaveListNow and the queue's end write a save that is due; SaveToFile writes anyway.
        const int tasks = way == SaveToFile ? 1 : 2;
        if (tasks == 2)
            AppendTask(*q, folder, "second");
        std::thread letGo = gate.LetAllLater(150);
        switch (way) {
        case SaveListNow:
            q->SaveListNow();
            break;
        case SaveToFile:
            q->DownloadList()->SaveToFile(file);
            break;
        case QueueEnds:
            q.reset();
            break;
        }
        letGo.join();
        EXPECT_EQ(gate.Saves().at(0), 1);
        // Nothing older arrives later.
        RunEventsFor(100);
        if (q) {
            ASSERT_TRUE(Settled(*q));
        }
        EXPECT_EQ(TasksInFile(file), tasks);
        EXPECT_EQ(TMemIniFile(file).ReadString("0", "Caption", QString()), "renamed");
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"downloadlist.sav"});
    }
}

// The queue's saves copy the sections of unchanged tasks from the save before: after every kind
// of change, what it wrote is what a fresh write of the same list gives.
TEST_F(ListSaveTest, EverySaveEqualsAFreshWriteOfTheListAfterEveryKindOfChange)
{
    TMultiDownloader q;
    q.SetMaxTasks(0);
    q.SetListFileName(Path());
    TDownloadList* list = q.DownloadList();
    const auto task = [&](int i) { return list->GetItem(i); };
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"three tasks added", [&] { for (const char* n : {"a", "b", "c"}) AppendTask(q, dir.path(), n); }},
        {"a caption", [&] { task(1)->SetCaption("Bee \"Live\""); }},
        {"a value of the list", [&] { task(0)->Comment()->SetValues("Title", "A, the song"); }},
        {"a line added to the values", [&] { task(2)->Comment()->Add("Long=42"); }},
        {"the same caption again, as a new string", [&] { task(1)->SetCaption(QString("Bee \"Live\"").left(100)); }},
        {"a file name", [&] { task(2)->SetFileName(dir.filePath("renamed.mtd")); }},
        {"a task failed", [&] { task(0)->SetURL(QString()); task(0)->Download(); }},
        {"the values emptied", [&] { task(0)->Comment()->Clear(); }},
        {"the first task removed", [&] { list->RemoveByIndex(0); }},
        {"two tasks swapped", [&] { list->MoveDown(0); }},
        {"another task added", [&] { AppendTask(q, dir.path(), "d"); }},
        {"the last task removed", [&] { list->RemoveByIndex(list->ItemCount() - 1); }},
        {"a caption with a line break and non-Latin text", [&] { task(0)->SetCaption("月\r\nline"); }},
        {"everything cleared", [&] { list->ClearAll(); }},
        {"a task added to the empty list", [&] { AppendTask(q, dir.path(), "e"); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        q.SaveListSoon();
        ASSERT_TRUE(Settled(q));
        list->SaveToFile(Path("fresh.sav"));
        EXPECT_EQ(ReadBytes(Path()), ReadBytes(Path("fresh.sav")));
    }
    EXPECT_EQ(q.ListSaveCount(), int(steps.size()));
}

// A save takes the runs of tasks that did not change from the save before. Read back, the file
// holds every task as it is now, whichever run a change fell in, after changes that keep the
// text but not the string, and after the list moved under the runs' boundaries.
TEST_F(ListSaveTest, ASaveWritesEveryTaskAsItIsNowWhateverRunTheChangeFellIn)
{
    TMultiDownloader q;
    q.SetMaxTasks(0);
    q.SetListFileName(Path());
    TDownloadList* list = q.DownloadList();
    const int kRun = int(TListFileSnapshot::kListFileRun);
    for (int i = 0; i < 2 * kRun + 40; ++i) {
        AppendTask(q, dir.path(), QString("t%1").arg(i));
        list->GetItem(i)->SetCaption(QString("Song %1").arg(i));
        SetLines(list->GetItem(i)->Comment(), {QString("Title=Song %1").arg(i), "Long=60"});
    }
    const auto task = [&](int i) { return list->GetItem(i); };
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"nothing changed", [] {}},
        {"a caption in the first run", [&] { task(3)->SetCaption("Renamed"); }},
        {"a value in the second run", [&] { task(kRun + 7)->Comment()->SetValues("Long", "61"); }},
        {"a value line put in place", [&] { task(kRun + 8)->Comment()->SetStrings(0, "Title=Other"); }},
        {"a line added to the values of the last run", [&] { task(2 * kRun + 1)->Comment()->Add("Id=x"); }},
        {"the last line of a task's values dropped", [&] { task(kRun - 1)->Comment()->Delete(1); }},
        {"a file name at a run's end", [&] { task(kRun - 1)->SetFileName(dir.filePath("moved.mtd")); }},
        {"a state in the middle run", [&] { task(kRun + 20)->SetURL(QString()); task(kRun + 20)->Download(); }},
        {"the same caption as a new string", [&] { task(5)->SetCaption(QString("Song 5 ").trimmed()); }},
        {"a caption changed back and forth", [&] { task(6)->SetCaption("x"); task(6)->SetCaption("Song 6"); }},
        {"the first task removed: every run shifts", [&] { list->RemoveByIndex(0); }},
        {"two tasks swapped across a run boundary", [&] { list->Exchange(kRun - 1, kRun); }},
        {"tasks removed until the last run is gone", [&] {
             while (list->ItemCount() > 2 * kRun)
                 list->RemoveByIndex(list->ItemCount() - 1);
         }},
        {"one task more: a run of one", [&] { AppendTask(q, dir.path(), "last"); }},
        {"a caption in that run of one", [&] { task(2 * kRun)->SetCaption("Last one"); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        q.SaveListSoon();
        ASSERT_TRUE(Settled(q));
        TMemIniFile ini(Path());
        ASSERT_EQ(ini.ReadInteger("Global", "ItemCount", -1), list->ItemCount());
        for (int i = 0; i < list->ItemCount(); ++i) {
            const QString section = QString::number(i);
            TDownloadItem* t = task(i);
            ASSERT_EQ(ini.ReadString(section, "URL", "?"), list->GetKey(i)) << i;
            ASSERT_EQ(ini.ReadString(section, "FileName", "?"), t->FileName()) << i;
            ASSERT_EQ(ini.ReadString(section, "Caption", "?"), t->Caption()) << i;
            TStringList values;
            values.SetCommaText(ini.ReadString(section, "Comment", "?"));
            ASSERT_EQ(values.Text(), t->Comment()->Text()) << i;
            ASSERT_EQ(ini.ReadInteger(section, "State", -1), int(t->DownloadState())) << i;
        }
    }
}

// The writer puts the value list into the file itself; what it writes must be the list's own
// comma text (TStrings::CommaText), escaped.
TEST_F(ListSaveTest, TheValueListIsWrittenAsItsCommaText)
{
    const std::vector<QStringList> cases = {
        {},
        {""},
        {"", ""},
        {"a", "", "b"},
        {"Title=Song", "Long=5"},
        {" lead", "trail ", "in side"},
        {"Artist=AC,DC", ",", "a,,b"},
        {"Say \"hi\"", "\"", "\"\""},
        {"Cr=a\rb", "Lf=\n", "Both=\r\n", "Back=C:\\new\\"},
        {QString("Ctl=a") + QChar(1) + "b", QString("Nul=a") + QChar(0) + "b", "Tab=\t", QString(QChar(0x7f))},
        {"Uni=月亮", "Uni quoted=\"月 亮\"", "Emoji=🌞,x", QString("Lone=") + QChar(0xd800)},
    };
    for (const QStringList& lines : cases) {
        SCOPED_TRACE(lines.join('|').toStdString());
        TMultiDownloader q;
        ASSERT_TRUE(q.Append("http://h/x", "/t/x.mtd", false, KDirect, QString()));
        SetLines(q.DownloadList()->GetItem(0)->Comment(), lines);
        q.DownloadList()->SaveToFile(Path());
        const QString commaText = q.DownloadList()->GetItem(0)->Comment()->CommaText();
        QString escaped = commaText;
        escaped.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n");
        const QByteArray file = ReadBytes(Path());
        const QByteArray line = "\r\nComment=" + escaped.toUtf8() + "\r\n";
        EXPECT_TRUE(file.contains(line)) << file.toStdString();
    }
}

TEST_F(ListSaveTest, AFailedSaveKeepsTheOldFileAndTheNextChangeTriesAgain)
{
    TMultiDownloader q;
    q.SetMaxTasks(0);
    // The list file's name is taken by a folder: the rename fails.
    ASSERT_TRUE(QDir().mkpath(Path()));
    q.SetListFileName(Path());
    AppendTask(q, dir.path(), "t0");
    ASSERT_TRUE(Settled(q));
    EXPECT_EQ(q.ListSaveCount(), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{}) << "a temporary file was left";

    ASSERT_TRUE(QDir(dir.path()).rmdir("downloadlist.sav"));
    AppendTask(q, dir.path(), "t1");
    ASSERT_TRUE(Settled(q));
    EXPECT_EQ(q.ListSaveCount(), 1);
    EXPECT_EQ(TasksInFile(Path()), 2);
}

}  // namespace
