// The download list panel: row texts and pictures, the queue's reports, the command states and the
// commands themselves, with the engine's message boxes answered by the test.
#include "ListFixture.h"
#include "app/core/uMainDownload.h"
#include "Components/skin/SkinScrollBar.h"
#include "framework/core/CLMultiLang.h"
#include "platform/gui/ActnList.h"
#include "platform/gui/ComCtrls.h"
#include "platform/gui/ImgList.h"
#include "platform/gui/Menus.h"
#include "platform/gui/core/Messages.h"
#include "platform/win/Shell.h"
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>

TEST(ListTexts, LengthAndProgress)
{
    struct LengthCase { const char* value; const char* text; };
    const LengthCase lengths[] = {
        {"65", "01:05"}, {"125", "02:05"}, {"6000", "100:00"}, {"0", "00:00"},
        {"", "00:00"}, {"abc", "00:00"}, {"-5", "00:00"}, {" 59 ", "00:59"},
    };
    for (const auto& c : lengths)
        EXPECT_EQ(TfrmDownloadList::LengthText(c.value), QString(c.text)) << c.value;
    EXPECT_EQ(TfrmDownloadList::LengthText(QString()), QString("00:00"));

    struct ProgressCase { Int64 total, readed; const char* text; };
    const ProgressCase progress[] = {
        {94'000'000, 47'000'000, "50%"},
        {3, 1, "33%"},
        {100, 100, "100%"},
        {0, 0, ""},            // no length from the server: no percentage, no division by zero
        {0, 12345, ""},
        {-1, 500, ""},
        {6'000'000'000LL, 4'500'000'000LL, "75%"},  // past 32 bits, no overflow
    };
    for (const auto& c : progress)
        EXPECT_EQ(TfrmDownloadList::ProgressText(c.total, c.readed), QString(c.text)) << c.total << " " << c.readed;
}

// Every block of every transfer reports its progress here: only a new percentage may change (and
// so repaint) the row, the same one again changes nothing.
TEST_F(ListTest, ProgressChangesTheRowOnlyWhenItsPercentageChanges)
{
    LoadTasks({{"Ready song", "/music/Ready.mp3", "65", 1}});
    ASSERT_EQ(List()->Items()->Count(), 1);
    int changes = 0;
    const auto panelHandler = List()->OnChange;
    List()->OnChange = [&](TObject* s, TListItem* item, TItemChange change) {
        ++changes;
        if (panelHandler)
            panelHandler(s, item, change);
    };
    struct Step { Int64 readed; const char* text; int changes; };
    const Step steps[] = {
        {10, "1%", 1}, {15, "1%", 1}, {19, "1%", 1}, {20, "2%", 2}, {999, "99%", 3}, {1000, "100%", 4}, {1000, "100%", 4},
    };
    for (const Step& st : steps) {
        Frame()->qvDownloaderProgress(nullptr, 0, 1000, st.readed);
        EXPECT_EQ(Cell(0, 2), QString(st.text)) << st.readed;
        EXPECT_EQ(changes, st.changes) << st.readed;
    }
    List()->OnChange = panelHandler;
}

TEST_F(ListTest, RowsMirrorTheQueueWithTextsAndPictures)
{
    LoadTasks({{"Ready song", "/music/Ready.mp3", "65", 1},
               {"Done song", "/music/Done.mp3", "6000", 5},
               {"Broken song", "/music/Broken.mp3", QString(), 7}});
    ASSERT_EQ(List()->Items()->Count(), 3);
    struct Row { const char* title; const char* path; const char* length; const char* status; int picture; };
    const Row rows[] = {
        {"Ready song", "/music/Ready.mp3", "01:05", "Ready", 1},
        {"Done song", "/music/Done.mp3", "100:00", "Finished", 2},
        {"Broken song", "/music/Broken.mp3", "00:00", "Failed", 1},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Cell(i, -1), QString(rows[i].title));
        EXPECT_EQ(Cell(i, 0), QString(rows[i].path));
        EXPECT_EQ(Cell(i, 1), QString(rows[i].length));
        EXPECT_EQ(Cell(i, 2), QString(rows[i].status));
        EXPECT_EQ(List()->Items()->Item(i)->ImageIndex(), rows[i].picture) << i;
    }
    EXPECT_EQ(Frame()->GetIdxBySavePath("/music/Done.mp3"), 1);
    EXPECT_EQ(Frame()->GetIdxBySavePath("/music/done.mp3"), -1);  // letter case counts
    EXPECT_EQ(Frame()->GetIdxBySavePath("/music/Nothing.mp3"), -1);
    // Columns, their built-in captions and widths; "Save Location" takes what the others leave.
    ASSERT_EQ(List()->Columns()->Count(), 4);
    EXPECT_EQ(List()->Columns()->Items(0)->Caption(), QString("Title"));
    EXPECT_EQ(List()->Columns()->Items(0)->Width(), 187);
    EXPECT_EQ(List()->Columns()->Items(1)->Caption(), QString("Save Location"));
    EXPECT_EQ(List()->Columns()->Items(3)->Caption(), QString("Status"));
    EXPECT_FALSE(List()->WordBreak());
    EXPECT_EQ(List()->ViewStyle(), vsReport);
    EXPECT_EQ(Frame()->ilDL->Count(), 3);
}

// A failed task keeps why it failed: its row says "Failed" with the waiting task's picture (it
// waits to be downloaded again), its hint says why, and the reason goes into the task's values, which the
// list file keeps. A task waiting since it failed (a restart) keeps the hint; one that runs again
// loses it, and a row of any other task has none.
TEST_F(ListTest, AFailedRowSaysWhyInItsHint)
{
    // The other task is finished: a waiting one would take the freed slot and fail too, racing the
    // checks of its row below.
    LoadTasks({{"Refused", "/m/r.mp3", "65", 1}, {"Other", "/m/o.mp3", "65", 5}});
    queue->SetMaxTasks(1);
    Task(0)->Download();  // nothing listens on port 1
    ASSERT_TRUE(WaitUntil([this] { return Task(0)->DownloadState() == KFailed; }));
    const QString reason = Task(0)->FailReason();
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(Cell(0, 2), "Failed");
    EXPECT_EQ(Frame()->RowHint(0), "Failed: " + reason);
    EXPECT_EQ(Frame()->RowHint(1), QString());
    EXPECT_EQ(Frame()->RowHint(2), QString());
    EXPECT_EQ(Task(0)->Comment()->Values("FailReason"), reason);
    EXPECT_EQ(List()->Items()->Item(0)->ImageIndex(), 1);
    // The rows made again from the tasks (as after loading the list) still say it.
    Frame()->RefreshList();
    EXPECT_EQ(Frame()->RowHint(0), "Failed: " + reason);
    EXPECT_FALSE(Frame()->Actions().actMoveUp->Enabled());
    EXPECT_FALSE(Frame()->Actions().actMoveDown->Enabled());

    // The list's hint is the one of the row under the pointer, and a hint showing for another row
    // goes at once.
    const TRect r0 = List()->GetItemRect(0, drBounds), r1 = List()->GetItemRect(1, drBounds);
    List()->Perform(WM_MOUSEMOVE, 0, MakeLParam(r0.Left + 40, (r0.Top + r0.Bottom) / 2));
    EXPECT_EQ(List()->Hint(), "Failed: " + reason);
    EXPECT_TRUE(List()->ShowHint());
    List()->Perform(WM_MOUSEMOVE, 0, MakeLParam(r1.Left + 40, (r1.Top + r1.Bottom) / 2));
    EXPECT_EQ(List()->Hint(), QString());

    // After a restart (the list saved at closing and loaded again) it waits, and the reason stays
    // readable.
    queue->StopAll();
    const QString sav = sandbox.Root() + "/restart.sav";
    queue->DownloadList()->SaveToFile(sav);
    queue->DownloadList()->ClearAll();
    queue->DownloadList()->LoadFromFile(sav);
    Frame()->RefreshList();
    ASSERT_EQ(Task(0)->DownloadState(), KReady);
    EXPECT_EQ(Cell(0, 2), "Ready");
    EXPECT_EQ(List()->Items()->Item(0)->ImageIndex(), TfrmDownloadList::StatePicture(KReady));
    EXPECT_EQ(Frame()->RowHint(0), "Failed: " + reason);
    // Running again, it has no reason until it fails anew.
    queue->DownloadList()->Exchange(0, 1);
    Frame()->RefreshList();
    Frame()->qvDownloaderStateChanged(queue, 1, KBeforeConnecting);
    EXPECT_EQ(Frame()->RowHint(1), QString());
    EXPECT_EQ(Task(1)->Comment()->Values("FailReason"), QString());
}

TEST_F(ListTest, ProgressAndStateReportsPatchTheirRow)
{
    LoadTasks({{"One", "/m/1.mp3", "65", 1}, {"Two", "/m/2.mp3", "125", 1}});
    Frame()->qvDownloaderProgress(queue, 1, 94'000'000, 47'000'000);
    EXPECT_EQ(Cell(1, 2), QString("50%"));
    // A total of 0 gives no percentage: the cell keeps what it showed.
    Frame()->qvDownloaderProgress(queue, 1, 0, 1000);
    EXPECT_EQ(Cell(1, 2), QString("50%"));
    // Reports for rows that do not exist are ignored.
    Frame()->qvDownloaderProgress(queue, 2, 100, 50);
    Frame()->qvDownloaderProgress(queue, -1, 100, 50);
    Frame()->qvDownloaderStateChanged(queue, 7, KFinished);
    EXPECT_EQ(List()->Items()->Count(), 2);

    struct StateCase { EDownloadState state; const char* text; int picture; };
    const StateCase states[] = {
        {KBeforeConnecting, "Connecting", 0}, {KDownloading, "Downloading", 0}, {KFinished, "Finished", 2},
        {KFailed, "Failed", 1}, {KReady, "Ready", 1},
        {KNone, "", -1}, {KRedirecting, "", -1}, {KAbort, "", -1},
    };
    for (const auto& c : states) {
        List()->Items()->Item(0)->SubItems()->SetStrings(1, "garbled");
        Frame()->qvDownloaderStateChanged(queue, 0, c.state);
        EXPECT_EQ(Cell(0, 2), QString(c.text)) << c.state;
        EXPECT_EQ(List()->Items()->Item(0)->ImageIndex(), c.picture) << c.state;
        EXPECT_EQ(Cell(0, 1), QString("01:05")) << c.state;  // the length is written again
    }
    int statusUpdates = 0;
    Frame()->OnUpdateTaskStatus = [&] { ++statusUpdates; };
    Frame()->qvDownloaderStateChanged(queue, 1, KDownloading);
    EXPECT_EQ(statusUpdates, 1);
}

TEST_F(ListTest, CheckActTable)
{
    // Enabled state of: open file, open folder, restart, remove, up, down, clear completed, clear all.
    struct Case {
        const char* name;
        QList<int> states;
        int selected;
        std::array<bool, 8> enabled;
    };
    const Case cases[] = {
        {"two rows, second selected", {1, 1}, 1, {false, true, false, true, true, false, false, true}},
        {"two rows, first selected", {1, 1}, 0, {false, true, false, true, false, true, false, true}},
        {"one row selected", {1}, 0, {false, true, false, true, false, false, false, true}},
        {"only finished, none selected", {5, 5}, -1, {false, false, false, false, false, false, true, true}},
        {"finished selected", {1, 5, 1}, 1, {true, true, false, true, true, true, true, true}},
        {"failed selected", {1, 7}, 1, {false, true, true, true, true, false, false, true}},
        {"only unfinished, none selected", {1, 7}, -1, {false, false, false, false, false, false, false, true}},
        {"empty list", {}, -1, {false, false, false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        QList<TaskSpec> tasks;
        for (int i = 0; i < c.states.size(); ++i)
            tasks.append({QString("T%1").arg(i), QString("/m/%1.mp3").arg(i), "10", c.states[i]});
        LoadTasks(tasks);
        if (c.selected >= 0)
            ClickRow(c.selected);
        ASSERT_EQ(List()->ItemIndex(), c.selected) << c.name;
        const TDownloadListActions& a = Frame()->Actions();
        const TAction* acts[] = {a.actOpenFile, a.actOpenContainingFolder, a.actRestart, a.actRemoveTask,
                                 a.actMoveUp, a.actMoveDown, a.actClearFinishedTask, a.actClearAll};
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(acts[k]->Enabled(), c.enabled[k]) << c.name << ": " << acts[k]->Name();
    }
}

TEST_F(ListTest, DownloadAgainReturnsAFailedTaskToWaiting)
{
    // One slot, held by a running transfer: the restarted task has to wait for it.
    LoadTasks({{"Running", "/m/run.mp3", "10", 4}, {"Broken", "/m/broken.mp3", "20", 7}});
    ClickRow(1);
    ASSERT_TRUE(Frame()->Actions().actRestart->Enabled());
    ASSERT_TRUE(Frame()->Actions().actRestart->Execute());
    EXPECT_EQ(Task(1)->DownloadState(), KReady);
    EXPECT_EQ(Cell(1, 2), QString("Ready"));
    EXPECT_EQ(List()->Items()->Item(1)->ImageIndex(), 1);
    EXPECT_FALSE(Frame()->Actions().actRestart->Enabled());
    EXPECT_EQ(Task(0)->DownloadState(), KDownloading);
}

TEST_F(ListTest, RemoveAsksOnlyForADownloadingTask)
{
    LoadTasks({{"Running", "/m/run.mp3", "10", 4}, {"Waiting", "/m/wait.mp3", "20", 1},
               {"Done", "/m/done.mp3", "30", 5}});
    int statusUpdates = 0;
    Frame()->OnUpdateTaskStatus = [&] { ++statusUpdates; };
    AnswerBoxes("No");

    ClickRow(1);
    Frame()->Actions().actRemoveTask->Execute();
    EXPECT_TRUE(boxTexts.isEmpty());
    ASSERT_EQ(queue->DownloadList()->ItemCount(), 2);
    EXPECT_EQ(List()->Items()->Count(), 2);
    EXPECT_EQ(Cell(1, -1), QString("Done"));
    EXPECT_EQ(statusUpdates, 1);

    ClickRow(0);
    Frame()->Actions().actRemoveTask->Execute();
    ASSERT_EQ(boxTexts.size(), 1);
    EXPECT_EQ(boxTexts[0], QString("Are you sure to stop this running task?"));
    EXPECT_EQ(queue->DownloadList()->ItemCount(), 2);  // "No" keeps it
    EXPECT_EQ(statusUpdates, 1);

    AnswerBoxes("Yes");
    Frame()->Actions().actRemoveTask->Execute();
    EXPECT_EQ(boxTexts.size(), 2);
    ASSERT_EQ(queue->DownloadList()->ItemCount(), 1);
    EXPECT_EQ(List()->Items()->Count(), 1);
    EXPECT_EQ(Cell(0, -1), QString("Done"));
    EXPECT_EQ(statusUpdates, 2);
    EXPECT_TRUE(WaitForThreads());

    // Nothing selected: only the status update.
    ASSERT_EQ(List()->Selected(), nullptr);
    Frame()->actRemoveTaskExecute(nullptr);
    EXPECT_EQ(queue->DownloadList()->ItemCount(), 1);
    EXPECT_EQ(statusUpdates, 3);
}

TEST_F(ListTest, ClearAllAsksFirst)
{
    LoadTasks({{"A", "/m/a.mp3", "1", 1}, {"B", "/m/b.mp3", "2", 5}});
    AnswerBoxes("Cancel");
    Frame()->Actions().actClearAll->Execute();
    ASSERT_EQ(boxTexts, QStringList{"Remove all tasks from download list. Are you sure?"});
    EXPECT_EQ(queue->DownloadList()->ItemCount(), 2);
    EXPECT_TRUE(Frame()->Actions().actClearAll->Enabled());

    AnswerBoxes("OK");
    Frame()->Actions().actClearAll->Execute();
    EXPECT_EQ(boxTexts.size(), 2);
    EXPECT_EQ(queue->DownloadList()->ItemCount(), 0);
    EXPECT_EQ(List()->Items()->Count(), 0);
    EXPECT_FALSE(Frame()->Actions().actClearAll->Enabled());

    // Clear completed removes the finished tasks only.
    LoadTasks({{"A", "/m/a.mp3", "1", 1}, {"B", "/m/b.mp3", "2", 5}, {"C", "/m/c.mp3", "3", 5}});
    Frame()->Actions().actClearFinishedTask->Execute();
    ASSERT_EQ(List()->Items()->Count(), 1);
    EXPECT_EQ(Cell(0, -1), QString("A"));
    EXPECT_FALSE(Frame()->Actions().actClearFinishedTask->Enabled());
}

TEST_F(ListTest, MoveUpAndDown)
{
    LoadTasks({{"A", "/m/a.mp3", "1", 1}, {"B", "/m/b.mp3", "2", 1}, {"C", "/m/c.mp3", "3", 1}});
    auto titles = [this] {
        QStringList t;
        for (int i = 0; i < queue->DownloadList()->ItemCount(); ++i)
            t << Cell(i, -1) + "/" + Task(i)->Comment()->Values("Title");
        return t;
    };
    ClickRow(2);
    Frame()->Actions().actMoveUp->Execute();
    EXPECT_EQ(titles(), (QStringList{"A/A", "C/C", "B/B"}));
    ClickRow(0);
    Frame()->Actions().actMoveDown->Execute();
    EXPECT_EQ(titles(), (QStringList{"C/C", "A/A", "B/B"}));
    // The rows were rebuilt: nothing is selected, so the move commands are off.
    EXPECT_FALSE(Frame()->Actions().actMoveUp->Enabled());
    EXPECT_FALSE(Frame()->Actions().actMoveDown->Enabled());
}

// The columns keep their widths whatever the rows say: Title 187, Status 60, Length 60 and
// "Save Location" the rest beside the scroll bar's room, with a failed row, a downloading one,
// progress, rows beyond the view (the bar comes) and back to one row (it goes); the header's
// sections stay where they are.
TEST_F(ListTest, TheColumnsKeepTheirWidthsWhateverTheRowsSay)
{
    auto widths = [this] {
        QList<int> w;
        for (int i = 0; i < List()->Columns()->Count(); ++i)
            w << List()->Columns()->Items(i)->Width();
        return w;
    };
    auto sections = [this] {
        QList<int> right;
        for (int i = 0; i < List()->Columns()->Count(); ++i)
            right << List()->SectionRect(i).Right;
        return right;
    };
    const QList<int> built = widths();
    ASSERT_EQ(built.size(), 4);
    EXPECT_EQ(built[0], 187);
    EXPECT_EQ(built[2], 60);
    EXPECT_EQ(built[3], 60);
    // Without rows the bar is hidden, and its room stays aside.
    ASSERT_FALSE(Frame()->sbv->Visible());
    EXPECT_EQ(built[1], List()->ClientWidth() - Frame()->sbv->Width() - 187 - 60 - 60);
    const QList<int> builtSections = sections();
    EXPECT_EQ(builtSections, (QList<int>{187, 187 + built[1], 187 + built[1] + 60, 187 + built[1] + 120}));

    struct Step {
        const char* what;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"a failed row", [&] { LoadTasks({{"One", "/m/1.mp3", "65", 7}, {"Two", "/m/2.mp3", "65", 5}}); }},
        {"a row downloads with progress", [&] {
             Frame()->qvDownloaderStateChanged(queue, 1, KDownloading);
             Frame()->qvDownloaderProgress(queue, 1, 100, 50);
         }},
        {"rows beyond the view: the bar shows", [&] {
             QList<TaskSpec> many;
             for (int i = 0; i < 30; ++i)
                 many.append({QString("Song %1").arg(i), QString("/m/%1.mp3").arg(i), "65", i % 3 == 0 ? 7 : 1});
             LoadTasks(many);
             ASSERT_TRUE(Frame()->sbv->Visible());
         }},
        {"back to one row: the bar goes", [&] {
             LoadTasks({{"One", "/m/1.mp3", "65", 7}});
             ASSERT_FALSE(Frame()->sbv->Visible());
         }},
        {"no rows", [&] { LoadTasks({}); }},
    };
    for (const Step& s : steps) {
        s.act();
        RunEventsFor(50);
        EXPECT_EQ(widths(), built) << s.what;
        EXPECT_EQ(sections(), builtSections) << s.what;
    }
}

// The frame translates as the other windows do: a language's [TfrmDownloadList] texts (the column
// captions and the frame's own commands) show after it is loaded, and a language without them
// gives the built-in texts back.
TEST_F(ListTest, TheFrameTakesItsTextsFromEveryLanguageLoaded)
{
    const QString lang = sandbox.Root() + "/Deutsch.lan";
    {
        QFile f(lang);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Info]\nLanguage=Deutsch\n[TfrmDownloadList]\nlvDL.Columns[0].Caption=Titel\n"
                "lvDL.Columns[3].Caption=Zustand\nactRestart.Caption=&Nochmals laden\n");
    }
    const QString bare = sandbox.Root() + "/Bare.lan";
    {
        QFile f(bare);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Info]\nLanguage=Bare\n");
    }
    auto captions = [this] {
        QStringList c;
        for (int i = 0; i < List()->Columns()->Count(); ++i)
            c << List()->Columns()->Items(i)->Caption();
        return c;
    };
    const QStringList english{"Title", "Save Location", "Length", "Status"};
    EXPECT_EQ(captions(), english);
    host->store->LoadCurrentFromFile(lang);
    EXPECT_EQ(captions(), (QStringList{"Titel", "Save Location", "Length", "Zustand"}));
    EXPECT_EQ(Frame()->Actions().actRestart->Caption(), QString("&Nochmals laden"));
    host->store->LoadCurrentFromFile(bare);
    EXPECT_EQ(captions(), english);
    EXPECT_EQ(Frame()->Actions().actRestart->Caption(), QString("&Download again"));
}

// After an add the panel shows what a rebuild would show, with the new row in view and nothing
// selected; rows that still mirror the queue are kept, and rows that no longer do (a task taken
// out or moved without the panel being told) are built again.
TEST_F(ListTest, AnAddShowsTheRowsARebuildGivesAndScrollsToTheNewRow)
{
    struct Case {
        const char* name;
        std::function<void(TDownloadList*)> before;  // done to the queue without telling the panel
        bool rowsKept;
    };
    const Case cases[] = {
        {"rows mirror the queue: kept, one row added", [](TDownloadList*) {}, true},
        {"a task taken out unseen: rebuilt", [](TDownloadList* l) { l->RemoveByIndex(2); }, false},
        {"two tasks swapped unseen: rebuilt in the queue's order", [](TDownloadList* l) { l->Exchange(0, 1); }, false},
    };
    auto rows = [this] {
        QStringList out;
        for (int i = 0; i < List()->Items()->Count(); ++i) {
            TListItem* row = List()->Items()->Item(i);
            out << row->Caption() + u'|' + row->SubItems()->Text() + u'|' + QString::number(row->ImageIndex());
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<TaskSpec> specs;
        for (int i = 0; i < 40; ++i)
            specs.append({QString("Song %1").arg(i), QString("/m/%1.mp3").arg(i), QString::number(60 + i), i % 3 ? 5 : 1});
        LoadTasks(specs);
        ASSERT_LT(List()->VisibleRowCount(), 40);
        // A rebuild keeps the scroll position: the previous case left the list at its end.
        List()->MakeVisible(List()->Items()->Item(0));
        ClickRow(1);
        ASSERT_NE(List()->Selected(), nullptr);
        QList<TListItem*> shown;
        for (int i = 0; i < List()->Items()->Count(); ++i)
            shown << List()->Items()->Item(i);
        c.before(queue->DownloadList());
        ASSERT_TRUE(queue->Append("http://127.0.0.1:1/new", sandbox.Root() + "/tmp/new.mtd", false, KDirect, QString()));
        TDownloadItem* added = Task(queue->DownloadList()->ItemCount() - 1);
        added->Comment()->Add("Title=New song");
        added->Comment()->Add("SavePath=/m/new.mp3");
        added->Comment()->Add("Long=65");

        Frame()->RefreshAppended();

        const int count = queue->DownloadList()->ItemCount();
        ASSERT_EQ(List()->Items()->Count(), count);
        bool kept = true;
        for (int i = 0; i < count - 1 && i < shown.size(); ++i)
            kept = kept && List()->Items()->Item(i) == shown[i];
        EXPECT_EQ(kept, c.rowsKept);
        EXPECT_EQ(Cell(count - 1, -1), QString("New song"));
        EXPECT_EQ(Cell(count - 1, 1), QString("01:05"));
        EXPECT_EQ(Cell(count - 1, 2), QString("Ready"));
        EXPECT_EQ(List()->Selected(), nullptr);
        EXPECT_EQ(List()->ItemFocused(), nullptr);
        EXPECT_FALSE(Frame()->Actions().actRemoveTask->Enabled());
        EXPECT_TRUE(Frame()->Actions().actClearAll->Enabled());
        EXPECT_GE(count - 1, List()->TopIndex());
        EXPECT_LT(count - 1, List()->TopIndex() + List()->VisibleRowCount());
        const QStringList shownRows = rows();
        Frame()->RefreshList();
        EXPECT_EQ(shownRows, rows());
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(Cell(i, -1), Task(i)->Comment()->Values("Title")) << i;
    }
}

TEST_F(ListTest, DoubleClickOpensTheFinishedFileAndTheFolderCommandItsFolder)
{
    QStringList opened;
    Shell::SetOpenHook([&](const String& t) { opened << t; return true; });
    LoadTasks({{"Waiting", "/music/w.mp3", "1", 1}, {"Done", "/music/My Songs/done.mp3", "2", 5}});
    const auto doubleClick = [this](int i) {
        const TRect r = List()->GetItemRect(i, drBounds);
        const LPARAM at = MakeLParam(r.Left + 60, (r.Top + r.Bottom) / 2);
        List()->Perform(WM_LBUTTONDOWN, MK_LBUTTON, at);
        List()->Perform(WM_LBUTTONUP, 0, at);
        List()->Perform(WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        List()->Perform(WM_LBUTTONUP, 0, at);
    };
    doubleClick(0);
    EXPECT_TRUE(opened.isEmpty());  // not finished: nothing to open
    doubleClick(1);
    EXPECT_EQ(opened, QStringList{"/music/My Songs/done.mp3"});
    Frame()->Actions().actOpenContainingFolder->Execute();
    EXPECT_EQ(opened.value(1), QString("/music/My Songs"));

    // A stored path that is not absolute still reaches the opener as one absolute file path, never
    // as an option or an address.
    for (const char* stored : {"-x.mp3", "http://host/x.mp3"}) {
        opened.clear();
        LoadTasks({{"Odd", stored, "1", 5}});
        ClickRow(0);
        Frame()->Actions().actOpenFile->Execute();
        ASSERT_EQ(opened.size(), 1) << stored;
        EXPECT_EQ(opened[0], QFileInfo(QString(stored)).absoluteFilePath()) << stored;
        EXPECT_TRUE(opened[0].startsWith('/')) << opened[0];
        Frame()->Actions().actOpenContainingFolder->Execute();
        ASSERT_EQ(opened.size(), 2) << stored;
        EXPECT_TRUE(opened[1].startsWith('/')) << opened[1];
    }
    Shell::SetOpenHook(nullptr);
}

// A file took the song's name while it was on its way: the song is saved as "(1)Song.mp3", and the
// row's save location and "Open Destination File" follow the name written, not the one queued.
TEST_F(ListTest, TheRowAndTheOpenCommandFollowTheNameTheSongWasSavedUnder)
{
    QStringList opened;
    Shell::SetOpenHook([&](const String& t) { opened << t; return true; });
    queue->SetMaxTasks(0);  // the task stays queued: the test delivers its file itself
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString queued = work.filePath("Song.mp3"), source = work.filePath("song.flv");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", source});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    LoadTasks({{"Song", queued, "1", 1}});
    Task(0)->Comment()->Add("ConvertType=mp3");
    Task(0)->Comment()->Add("Bitrate=128");
    TCurrentInfo current;
    TDownloadJob job(nullptr, queue, &current);
    QStringList tagged;
    job.OnTagsWritten = [&](TObject*, const String& name) { tagged << name; };
    TFreeTorvelThread::DelayMs = 0;
    {
        QFile user(queued);
        ASSERT_TRUE(user.open(QIODevice::NewOnly));
        user.write("the user's own file");
    }
    job.qvDownloaderFinishedEvent(queue->DownloadList(), 0, source, String(), QFileInfo(source).size());
    ASSERT_TRUE(WaitUntil([&] { return Task(0)->DownloadState() == KFinished || Task(0)->DownloadState() == KFailed; }, 60000));
    ASSERT_EQ(Task(0)->DownloadState(), KFinished);
    const QString written = work.filePath("(1)Song.mp3");
    EXPECT_TRUE(QFileInfo(written).size() > 0);
    EXPECT_EQ(Cell(0, 0), written);
    EXPECT_EQ(Cell(0, 2), QString("Finished"));
    ClickRow(0);
    Frame()->Actions().actOpenFile->Execute();
    EXPECT_EQ(opened, QStringList{written});
    {
        QFile user(queued);
        ASSERT_TRUE(user.open(QIODevice::ReadOnly));
        EXPECT_EQ(user.readAll(), QByteArray("the user's own file"));
    }
    // The encoder's clean-up thread has ended before the job goes.
    EXPECT_TRUE(WaitUntil([&] { return !tagged.isEmpty(); }, 30000));
    EXPECT_EQ(tagged.join(u'|').toStdString(), written.toStdString());
    Shell::SetOpenHook(nullptr);
}

// Without the desktop's opener, or with one that finds nothing to open with (it prints "no method
// available" on its error output and exits with 3, after it was started), nothing would happen on
// the two open commands: a box says why.
TEST_F(ListTest, OpenCommandsSayWhenTheDesktopOpensNothing)
{
    const QString missing = "There is no program to open it with: the desktop's opener (xdg-open, in the package "
                            "xdg-utils) is missing.";
    const QString none = "%1 could not be opened: this desktop has no program set to open it.";
    struct Case {
        const char* name;
        bool opener;  // a stand-in xdg-open that finds no method
        QStringList texts;
    };
    const Case cases[] = {
        {"no opener", false, {missing, missing}},
        {"no method available", true, {none.arg("/music/done.mp3"), none.arg("/music")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir path;
        ASSERT_TRUE(path.isValid());
        if (c.opener) {
            QFile f(path.filePath("xdg-open"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
            f.close();
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        }
        const testsupport::ScopedEnv opener("PATH", path.path());
        boxTexts.clear();
        LoadTasks({{"Done", "/music/done.mp3", "2", 5}});
        AnswerBoxes("OK");
        ClickRow(0);
        Frame()->Actions().actOpenFile->Execute();
        ASSERT_TRUE(WaitUntil([&] { return boxTexts.size() == 1; }, 10000));
        Frame()->Actions().actOpenContainingFolder->Execute();
        ASSERT_TRUE(WaitUntil([&] { return boxTexts.size() == 2; }, 10000));
        EXPECT_EQ(boxTexts, c.texts);
    }
}

TEST_F(ListTest, PopupMenuCarriesTheCommandsInOrderAndUpdatesThem)
{
    LoadTasks({{"A", "/m/a.mp3", "1", 5}, {"B", "/m/b.mp3", "2", 1}});
    QStringList captions;
    bool openEnabled = false;
    TPopupMenu::PopupHook = [&](TPopupMenu* m, int, int) {
        for (int i = 0; i < m->Items()->Count(); ++i)
            captions << m->Items()->Items(i)->Action()->property("Caption").toString();
        openEnabled = static_cast<TAction*>(m->Items()->Items(0)->Action())->Enabled();
    };
    ClickRow(0);
    const TRect r = List()->GetItemRect(0, drBounds);
    List()->Perform(WM_RBUTTONDOWN, MK_RBUTTON, MakeLParam(r.Left + 40, r.Top + 3));
    List()->Perform(WM_RBUTTONUP, 0, MakeLParam(r.Left + 40, r.Top + 3));
    TPopupMenu::PopupHook = nullptr;
    EXPECT_EQ(captions, (QStringList{"&Open Destination File", "Open Destination &Folder", "&Download again",
                                     "&Remove Task", "Move &Up", "Move &Down", "Clear &Completed", "&Remove All"}));
    EXPECT_TRUE(openEnabled);

    // The main window's own actions replace the frame's in the menu and get its commands.
    TAction mine(host);
    mine.SetCaption("Mine");
    TDownloadListActions given;
    given.actOpenFile = &mine;
    Frame()->SetActions(given);
    EXPECT_EQ(Frame()->pmDL->Items()->Items(0)->Action(), &mine);
    QStringList opened;
    Shell::SetOpenHook([&](const String& t) { opened << t; return true; });
    ClickRow(0);
    EXPECT_TRUE(mine.Enabled());
    mine.Execute();
    Shell::SetOpenHook(nullptr);
    EXPECT_EQ(opened, QStringList{"/m/a.mp3"});
}

TEST_F(ListTest, AMissingPictureKeepsThePlacesOfTheOthers)
{
    ASSERT_TRUE(QFile::remove(program + "/res/images/dl_active.png"));
    TfrmDownloadList frame(host);
    ASSERT_EQ(frame.ilDL->Count(), 3);
    EXPECT_EQ(qAlpha(frame.ilDL->GetImage(0).pixel(8, 8)), 0);
    EXPECT_EQ(frame.ilDL->GetImage(2), Frame()->ilDL->GetImage(2));
    EXPECT_NE(frame.ilDL->GetImage(1), frame.ilDL->GetImage(2));
}
