// The list's own record of what changed: after every way a task or the list can change, the
// snapshot the save takes holds exactly what a fresh copy of the list holds, and the look-ups an
// add makes (a file name in use, the first task with a "SavePath" value) answer as a plain pass
// over the list does.
#include "QueueTestSupport.h"

#include "downloads/MultiDownloader.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Strings.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <vector>

namespace {

const QString kSavePath = QStringLiteral("SavePath");
const int kRun = int(TListFileSnapshot::kListFileRun);

// Every entry of the snapshot against the list as it is now, read field by field from the tasks.
void ExpectSnapshotHoldsTheList(const TDownloadList* list, const TListFileSnapshot& snapshot)
{
    ASSERT_EQ(snapshot.Count(), size_t(list->ItemCount()));
    int i = 0;
    for (const auto& run : snapshot.Runs) {
        qsizetype line = 0;
        for (const TListFileEntry& e : run->Entries) {
            const TDownloadItem* t = list->GetItem(i);
            ASSERT_EQ(e.Key, list->GetKey(i)) << i;
            ASSERT_EQ(e.FileName, t->FileName()) << i;
            ASSERT_EQ(e.Caption, t->Caption()) << i;
            ASSERT_EQ(e.State, int(t->DownloadState())) << i;
            ASSERT_EQ(e.Redirect, t->OrgRedirectOptions()) << i;
            ASSERT_EQ(e.CommentLines, t->Comment()->Count()) << i;
            for (int j = 0; j < e.CommentLines; ++j)
                ASSERT_EQ(run->CommentLines[line + j], t->Comment()->Strings(j)) << i << " line " << j;
            line += e.CommentLines;
            ++i;
        }
        ASSERT_EQ(line, run->CommentLines.size());
    }
}

int PlainIndexOfValue(const TDownloadList* list, const QString& name, const QString& value)
{
    for (int i = 0; i < list->ItemCount(); ++i)
        if (list->GetItem(i)->Comment()->Values(name) == value)
            return i;
    return -1;
}

// The answers of plain passes for many questions at once: one pass over the list per step.
struct PlainAnswers {
    QHash<QString, int> firstWithPath;  // the first position of each "SavePath" value
    QSet<QString> fileNames;            // the file names with ASCII letters in lower case

    static QString AsciiLower(const QString& s)
    {
        QString out = s;
        for (QChar& c : out)
            if (c >= u'A' && c <= u'Z')
                c = QChar(c.unicode() + 32);
        return out;
    }
    explicit PlainAnswers(const TDownloadList* list)
    {
        for (int i = 0; i < list->ItemCount(); ++i) {
            const TDownloadItem* t = list->GetItem(i);
            const QString path = t->Comment()->Values(kSavePath);
            if (!firstWithPath.contains(path))
                firstWithPath.insert(path, i);
            fileNames.insert(AsciiLower(t->FileName()));
        }
    }
};

// What the look-ups are asked: every task's "SavePath" value and file name, as they are and in
// other letter cases, and values no task has.
QSet<QString> Probes(const TDownloadList* list)
{
    QSet<QString> probes{QString(), "/m/none.mp3", "/t/none.mtd"};
    for (int i = 0; i < list->ItemCount(); ++i) {
        const TDownloadItem* t = list->GetItem(i);
        for (const QString& s : {t->Comment()->Values(kSavePath), t->FileName()})
            probes << s << s.toUpper() << s.toLower();
    }
    return probes;
}

class ListIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        queue.SetMaxTasks(0);
        // Two full runs and part of a third, so changes fall on both sides of a run's boundary.
        for (int i = 0; i < 2 * kRun + 10; ++i)
            Add(QString("t%1").arg(i));
    }
    TDownloadList* List() { return queue.DownloadList(); }
    TDownloadItem* Task(int i) { return List()->GetItem(i); }
    void Add(const QString& name)
    {
        ASSERT_TRUE(queue.Append("http://127.0.0.1:9/" + name, "/t/" + name + ".mtd", true, KYouTube, QString()));
        TDownloadItem* t = Task(List()->ItemCount() - 1);
        t->SetCaption("Song " + name);
        for (const QString& line : QStringList{"Action=2", "Title=Song " + name, "SavePath=/m/" + name + ".mp3", "Long=60"})
            t->Comment()->Add(line);
    }
    void ExpectLookUpsAsAPass(const QSet<QString>& probes)
    {
        const PlainAnswers plain(List());
        for (const QString& p : probes) {
            ASSERT_EQ(List()->IndexOfValue(kSavePath, p), plain.firstWithPath.value(p, -1)) << p.toStdString();
            ASSERT_EQ(List()->IsSaveFileNameExists(p), plain.fileNames.contains(PlainAnswers::AsciiLower(p)))
                << p.toStdString();
        }
    }

    QTemporaryDir dir;
    TMultiDownloader queue;
};

TEST_F(ListIndexTest, AfterEveryChangeTheSnapshotAndTheLookUpsAgreeWithAPassOverTheList)
{
    const QString restored = dir.filePath("restored.sav");
    {
        QFile f(restored);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Global]\nItemCount=2\n[0]\nURL=http://h/r0\nFileName=/t/R0.mtd\nCaption=R0\n"
                "Comment=SavePath=/m/r0.mp3\nState=5\n[1]\nURL=http://h/r1\nFileName=/t/t5.MTD\n"
                "Comment=SavePath=/m/r1.mp3\n");
    }
    const int mid = kRun + 3, last = 2 * kRun + 5;
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"nothing", [] {}},
        // The value list, every way it changes.
        {"a line added", [&] { Task(3)->Comment()->Add("Artist=A"); }},
        {"a line put in place", [&] { Task(mid)->Comment()->SetStrings(2, "SavePath=/m/put.mp3"); }},
        {"a value written", [&] { Task(last)->Comment()->SetValues(kSavePath, "/m/written.mp3"); }},
        {"a value written empty (its line goes)", [&] { Task(4)->Comment()->SetValues(kSavePath, QString()); }},
        {"a value written by position", [&] { Task(5)->Comment()->SetValueFromIndex(2, "/m/by-index.mp3"); }},
        {"a line deleted", [&] { Task(kRun - 1)->Comment()->Delete(2); }},
        {"a line inserted before the path", [&] { Task(kRun)->Comment()->Insert(0, "SavePath=/m/first.mp3"); }},
        {"the lines cleared", [&] { Task(6)->Comment()->Clear(); }},
        {"the text set", [&] { Task(7)->Comment()->SetText("Title=T\r\nSavePath=/m/text.mp3\r\n"); }},
        {"the comma text set", [&] { Task(8)->Comment()->SetCommaText("SavePath=/m/comma.mp3,Long=1"); }},
        {"assigned from another list", [&] {
             TStringList other;
             other.Add("SavePath=/m/assigned.mp3");
             Task(9)->Comment()->Assign(&other);
         }},
        {"strings added from another list", [&] {
             TStringList other;
             other.Add("SavePath=/m/added-late.mp3");
             Task(10)->Comment()->AddStrings(&other);
         }},
        {"two lines exchanged", [&] { Task(11)->Comment()->Exchange(1, 3); }},
        {"a line moved", [&] { Task(12)->Comment()->Move(3, 0); }},
        {"the lines sorted", [&] { Task(13)->Comment()->Sort(); }},
        {"the lines sorted by a rule", [&] {
             Task(14)->Comment()->CustomSort([](TStringList* l, int a, int b) { return -l->Strings(a).compare(l->Strings(b)); });
         }},
        {"changes between BeginUpdate and EndUpdate", [&] {
             TStrings* v = Task(15)->Comment();
             v->BeginUpdate();
             v->SetValues(kSavePath, "/m/updated.mp3");
             v->Add("Album=B");
             v->EndUpdate();
         }},
        {"a handler of the application on the value list", [&] {
             Task(16)->Comment()->OnChange = [](TObject*) {};
             Task(16)->Comment()->OnChanging = [](TObject*) {};
             Task(16)->Comment()->SetValues(kSavePath, "/m/handled.mp3");
         }},
        {"the names read with another separator", [&] {
             Task(17)->Comment()->Insert(0, "SavePath:/m/colon.mp3");
             Task(17)->Comment()->SetNameValueSeparator(u':');
         }},
        {"a name in another case", [&] { Task(18)->Comment()->SetStrings(2, "savepath=/m/lower.mp3"); }},
        {"the names read with their case", [&] { Task(18)->Comment()->SetCaseSensitive(true); }},
        {"the same value set again as a new string",
         [&] { Task(19)->Comment()->SetStrings(2, QString("SavePath=/m/t19.mp3 ").trimmed()); }},
        // The task's own fields.
        {"a file name", [&] { Task(20)->SetFileName("/t/renamed.mtd"); }},
        {"a file name in another case only", [&] { Task(21)->SetFileName("/T/T21.MTD"); }},
        {"a file name another task has", [&] { Task(22)->SetFileName("/t/t23.mtd"); }},
        {"one of two tasks with the same name renamed", [&] { Task(22)->SetFileName("/t/t22.mtd"); }},
        {"a caption", [&] { Task(mid + 1)->SetCaption("Renamed \"live\""); }},
        {"the original redirect options", [&] {
             TRedirOptions o;
             o.RedirectTheme = KDirect;
             o.RedirectURL = "http://h/second";
             Task(last - 1)->SetOrgRedirectOptions(o);
         }},
        {"a state: failed", [&] { Task(23)->SetURL(QString()); Task(23)->Download(); }},
        {"a state: waiting again", [&] { Task(23)->ReDownload(); }},
        // The list itself.
        {"a task appended", [&] { Add("appended"); }},
        {"the first task removed", [&] { List()->RemoveByIndex(0); }},
        {"a task in the middle removed", [&] { List()->RemoveByIndex(mid); }},
        {"values of a task after the removals", [&] { Task(last - 3)->Comment()->SetValues(kSavePath, "/m/after.mp3"); }},
        {"two tasks exchanged across runs", [&] { List()->Exchange(1, kRun + 1); }},
        {"a task moved up over a run's boundary", [&] { List()->MoveUp(kRun); }},
        {"a task moved down", [&] { List()->MoveDown(2); }},
        {"a list file loaded onto the list", [&] { List()->LoadFromFile(restored); }},
        {"a loaded task's values", [&] { Task(List()->ItemCount() - 1)->Comment()->SetValues(kSavePath, "/m/r9.mp3"); }},
        {"the finished tasks cleared", [&] { List()->ClearCompleted(); }},
        {"the tasks after the last run removed", [&] {
             while (List()->ItemCount() > 2 * kRun)
                 List()->RemoveByIndex(List()->ItemCount() - 1);
         }},
        {"everything cleared", [&] { List()->ClearAll(); }},
        {"a task added to the empty list", [&] { Add("fresh"); }},
        {"the fresh task's path", [&] { Task(0)->Comment()->SetValues(kSavePath, "/m/fresh2.mp3"); }},
    };
    // The index is built by the first question; every step after that keeps it.
    EXPECT_EQ(List()->IndexOfValue(kSavePath, "/m/t1.mp3"), 1);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The kept runs and the lookups as they were before the change; the old values are asked
        // too, so an entry the change should have dropped shows.
        List()->Snapshot();
        QSet<QString> probes = Probes(List());
        step.change();
        probes.unite(Probes(List()));
        ExpectSnapshotHoldsTheList(List(), List()->Snapshot());
        ExpectLookUpsAsAPass(probes);
        if (HasFatalFailure())
            return;
    }
}

// A change copies only the run it fell in: the other runs are those of the snapshot before.
TEST_F(ListIndexTest, ASnapshotCopiesOnlyTheRunsThatChanged)
{
    const auto shared = [](const TListFileSnapshot& a, const TListFileSnapshot& b) {
        std::vector<bool> same;
        for (size_t r = 0; r < std::min(a.Runs.size(), b.Runs.size()); ++r)
            same.push_back(a.Runs[r] == b.Runs[r]);
        return same;
    };
    TListFileSnapshot before = List()->Snapshot();
    TListFileSnapshot now = List()->Snapshot();
    EXPECT_EQ(shared(before, now), (std::vector<bool>{true, true, true}));
    Task(kRun + 5)->Comment()->SetValues("Title", "x");
    before = std::move(now);
    now = List()->Snapshot();
    EXPECT_EQ(shared(before, now), (std::vector<bool>{true, false, true}));
    Add("one more");
    before = std::move(now);
    now = List()->Snapshot();
    EXPECT_EQ(shared(before, now), (std::vector<bool>{true, true, false}));
    List()->RemoveByIndex(kRun);
    before = std::move(now);
    now = List()->Snapshot();
    EXPECT_EQ(shared(before, now), (std::vector<bool>{true, false, false}));
}

// After a removal or an exchange the tasks' positions move: a look-up still answers the first
// position at which a task has the value now.
TEST_F(ListIndexTest, ALookUpAnswersTheFirstOfSeveralTasksWithTheValueAtItsPositionNow)
{
    Task(kRun + 7)->Comment()->SetValues(kSavePath, "/m/twice.mp3");
    Task(2 * kRun + 1)->Comment()->SetValues(kSavePath, "/m/twice.mp3");
    EXPECT_EQ(List()->IndexOfValue(kSavePath, "/m/twice.mp3"), kRun + 7);
    List()->RemoveByIndex(0);
    EXPECT_EQ(List()->IndexOfValue(kSavePath, "/m/twice.mp3"), kRun + 6);
    List()->Exchange(kRun + 6, 2 * kRun + 2);
    EXPECT_EQ(List()->IndexOfValue(kSavePath, "/m/twice.mp3"), 2 * kRun);
    List()->RemoveByIndex(2 * kRun);
    EXPECT_EQ(List()->IndexOfValue(kSavePath, "/m/twice.mp3"), 2 * kRun + 1);
    EXPECT_EQ(List()->IndexOfValue(kSavePath, "/m/t5.mp3"), 4);
    // Another name asked: its own index, the same answers as a pass.
    EXPECT_EQ(List()->IndexOfValue("Title", "Song t9"), PlainIndexOfValue(List(), "Title", "Song t9"));
    EXPECT_EQ(List()->IndexOfValue("Title", "Song t9"), 8);
    EXPECT_EQ(List()->IndexOfValue("Long", "60"), 0);
    EXPECT_EQ(List()->IndexOfValue("Missing", QString()), 0);
}

}  // namespace

namespace {

// Seeded mutations of a list file: the restore keeps the duplicate rule (no two tasks whose file
// names SameText takes for one) through the list's index, and what it restored is what the
// snapshot and the look-ups see. Under the asan preset it also shows the loader reads nothing
// outside its buffers.
TEST(ListFileMutation, MutatedListFilesRestoreWithTheIndexesTrue)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray valid = "[Global]\r\nItemCount=12\r\n\r\n";
    for (int i = 0; i < 12; ++i)
        valid += QString("[%1]\r\nURL=http://h/%1\r\nFileName=/t/%2.mtd\r\nCaption=C%1\r\nComment=SavePath=/m/%2.mp3,Long=%1\r\n"
                         "State=%3\r\nINeedRedirect=1\r\nRedirectTheme=1\r\nRedirectURL=\r\n\r\n")
                     .arg(i)
                     .arg(i % 5 == 4 ? QString("T%1").arg(i - 1) : QString("t%1").arg(i))
                     .arg(i % 3 == 0 ? 5 : 1)
                     .toUtf8();
    const QByteArray pieces[] = {"[", "]", "=", "\r\n", "\n", "FileName=/T/T1.MTD\r\n", "Comment=\"SavePath=/m/x.mp3\"\r\n",
                                 "ItemCount=99\r\n", "[3]\r\n", "\\", ",", "\"", "\xc3\xa4", "\xff", "SavePath"};
    QRandomGenerator rng(20261214);
    const QString path = dir.filePath("mutated.sav");
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = valid;
        const int edits = 1 + int(rng.bounded(6));
        for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
            const int at = int(rng.bounded(int(bytes.size())));
            switch (rng.bounded(4)) {
            case 0: bytes[at] = char(rng.bounded(256)); break;
            case 1: bytes.remove(at, 1 + int(rng.bounded(40))); break;
            case 2: bytes.insert(at, pieces[rng.bounded(int(std::size(pieces)))]); break;
            default: bytes.truncate(at); break;
            }
        }
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        SCOPED_TRACE(round);
        TMultiDownloader q;
        TDownloadList* list = q.DownloadList();
        list->IndexValues(kSavePath);
        list->LoadFromFile(path);
        list->Snapshot();
        list->LoadFromFile(path);  // the second restore adds only what the first refused
        for (int i = 0; i < list->ItemCount(); ++i)
            for (int j = i + 1; j < list->ItemCount(); ++j)
                ASSERT_FALSE(SameText(list->GetItem(i)->FileName(), list->GetItem(j)->FileName())) << i << " " << j;
        ExpectSnapshotHoldsTheList(list, list->Snapshot());
        const PlainAnswers plain(list);
        for (const QString& p : Probes(list)) {
            ASSERT_EQ(list->IndexOfValue(kSavePath, p), plain.firstWithPath.value(p, -1)) << p.toStdString();
            ASSERT_EQ(list->IsSaveFileNameExists(p), plain.fileNames.contains(PlainAnswers::AsciiLower(p)));
        }
    }
}

}  // namespace
