// The main window: start-up (welcome page, restoring the download list), closing, the caption
// buttons and the tray, the commands and the side menu.
#include "MainFixture.h"

#include "Components/browser/HostedWB.h"
#include "Components/browser/ShockwaveFlash.h"
#include "Components/skin/SkinBoxCtrls.h"
#include "app/uSearchFrame.h"
#include "Components/skin/SkinExCtrls.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/SkinSplitter.h"
#include "Components/skin/spUtils.h"
#include "Components/skin/spTrayIcon.h"
#include "Components/skin/SkinTabs.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Clock.h"
#include "platform/gui/core/WinApi.h"
#include "app/ListViewSP.h"
#include "app/uCenterView.h"
#include "app/uDownloadList.h"
#include "app/uMain.h"
#include "app/core/uMainDownload.h"
#include "app/uPlayerFrame.h"
#include "app/core/uQVDef.h"
#include "downloads/ListFileLock.h"
#include "downloads/MultiDownloader.h"
#include "skin/fixture/FrameSkin.h"
#include "framework/core/CLSettings.h"
#include "framework/core/uCommonFunc.h"
#include "platform/gui/ActnList.h"
#include "platform/gui/Menus.h"
#include "platform/win/Shell.h"
#include "support/DemoService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>

namespace {

// Two unfinished tasks (ready, downloading when saved) and one finished one. The first unfinished
// one is the demo service's slow stream, so a resumed queue is seen downloading it.
void writeListFile(const QString& path, const QString& slowUrl, const QString& tempDir)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral("[Global]\nItemCount=3\n"
                           "[0]\nURL=%1\nFileName=%2/a.mtd\nCaption=A\nState=1\nRedirectTheme=0\n"
                           "[1]\nURL=http://127.0.0.1:9/b\nFileName=%2/b.mtd\nCaption=B\nState=4\n"
                           "[2]\nURL=http://127.0.0.1:9/c\nFileName=%2/c.mtd\nCaption=C\nState=5\n")
                .arg(slowUrl, tempDir)
                .toUtf8());
}

QStringList taskFiles(TfrmMain* w)
{
    QStringList out;
    TDownloadList* list = w->qvDownloader->DownloadList();
    for (int i = 0; i < list->ItemCount(); ++i)
        out << QFileInfo(list->GetItem(i)->FileName()).fileName();
    out.sort();
    return out;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList taskCaptions(TfrmMain* w)
{
    QStringList out;
    TDownloadList* list = w->qvDownloader->DownloadList();
    for (int i = 0; i < list->ItemCount(); ++i)
        out << list->GetItem(i)->Caption();
    return out;
}

}  // namespace

using MainWindowTest = MainWindowFixture;

TEST_F(MainWindowTest, StartsWithTheExactWelcomePageAndTheFramesDocked)
{
    makeWindow();
    win->Show();
    ASSERT_NE(frmCenterView, nullptr);
    const QString expected = GetAppPath() + QStringLiteral("res/welcome.html?")
                             + GetCLSettings()->GetSettingString(QStringLiteral("URL.InfoURL"));
    EXPECT_EQ(frmCenterView->WelcomeURL(), expected);
    EXPECT_TRUE(expected.endsWith(QStringLiteral("?http://127.0.0.1:18475/info"))) << expected.toStdString();
    EXPECT_TRUE(WaitUntil([] { return frmCenterView->wbMain->LocationURL().contains(QStringLiteral("welcome.html")); }));
    EXPECT_EQ(frmCenterView->pcMain->ActivePage(), frmCenterView->tsResult);
    EXPECT_EQ(frmCenterView->Parent(), win->pnlCenterView);
    ASSERT_NE(frmSearchFrame, nullptr);
    EXPECT_EQ(frmSearchFrame->cbKeyword->SkinData(), win->sdMain) << "the keyword box wears the main skin";
    EXPECT_NE(frmStatus, nullptr);
    EXPECT_NE(frmDownloadList, nullptr);
    EXPECT_NE(frmPlayerFrame, nullptr);
    EXPECT_EQ(win->lblStatus->Caption(), QStringLiteral("Ready"));
    EXPECT_EQ(win->spTrayIcon->Hint(), QStringLiteral("Quillory")) << "the tray icon's tooltip is the program's name";
    // The notification area shows the program's own picture, not a stock one.
    const QImage own(GetAppPath() + QStringLiteral("res/images/quillory.png"));
    ASSERT_FALSE(own.isNull()) << "the program's icon beside the program";
    EXPECT_EQ(win->spTrayIcon->Icon()->ToImage().convertToFormat(QImage::Format_ARGB32),
              own.convertToFormat(QImage::Format_ARGB32));
    for (TspSkinTabSheet* ts : {frmCenterView->tsResult, frmCenterView->tsHome, frmCenterView->tsCategory,
                                frmCenterView->tsAdv})
        EXPECT_FALSE(ts->TabVisible()) << "the program alone switches the pages";
}

TEST_F(MainWindowTest, RestoringUnfinishedTasksFollowsTheAnswer)
{
    struct Case {
        const char* name;
        int remembered;  // 0: no remembered answer
        int answer;      // the box's answer
        bool asked;
        QStringList left;
    };
    const QList<Case> cases = {
        {"Cancel removes the unfinished", 0, mrCancel, true, {"C"}},
        {"OK keeps them and resumes", 0, mrOk, true, {"A", "B", "C"}},
        {"remembered 2 removes silently", 2, mrOk, false, {"C"}},
        {"remembered 1 resumes silently", 1, mrCancel, false, {"A", "B", "C"}},
    };
    DemoService service({QStringLiteral("--slow-rate"), QStringLiteral("2000")});
    ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
    const QString slowUrl = service.baseUrl() + QStringLiteral("/get_video?video_id=slow&t=TKslow");
    const QString temp = root.path() + QStringLiteral("/restore-temp");
    QDir().mkpath(temp);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxTexts.clear();
        setSetting(QStringLiteral("Settings.MaxTasks"), QStringLiteral("1"));
        // A hidden list is shown when unfinished tasks were found and the user wants to see new ones.
        setSetting(QStringLiteral("Settings.DownloadListVisible"), QStringLiteral("0"));
        setSetting(QStringLiteral("Settings.ShowListWhenAddTask"), QStringLiteral("1"));
        if (c.remembered) {
            GetCLSettings()->SetMessageShowAgainFlag(24, false);
            GetCLSettings()->SetMessageShowAgainResult(24, c.remembered);
        }
        writeListFile(userDataPath() + QStringLiteral("downloadlist.sav"), slowUrl, temp);
        answerBoxes({c.answer});
        makeWindow();
        win->Show();
        // The window appears first; the saved tasks come in once it has been painted.
        EXPECT_TRUE(win->ListRestorePending());
        ASSERT_TRUE(WaitUntil([this] { return !win->ListRestorePending(); }));
        EXPECT_EQ(boxTexts.contains(QStringLiteral("Would you like to restart the incomplete task?")), c.asked)
            << boxTexts.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(taskCaptions(win), c.left);
        // Kept tasks were resumed: the first one (the slow stream) is downloading at once. After a
        // removal nothing runs.
        const bool resumed = c.left.size() == 3;
        if (resumed) {
            EXPECT_TRUE(WaitUntil([this] {
                return win->qvDownloader->DownloadList()->GetItem(0)->DownloadState() == KDownloading;
            }));
        } else {
            QTest::qWait(300);
            EXPECT_FALSE(win->qvDownloader->IsDownloading());
        }
        // The list panel mirrors what is left.
        EXPECT_EQ(frmDownloadList->lvDL->Items()->Count(), c.left.size());
        EXPECT_TRUE(win->pnlDownloadList->Visible());
        // A second show (back from the tray) restores nothing again.
        boxTexts.clear();
        win->Hide();
        win->Show();
        EXPECT_TRUE(boxTexts.isEmpty());
        EXPECT_EQ(taskCaptions(win).size(), c.left.size());
        win->qvDownloader->StopAll();
        destroyWindow();
        GetCLSettings()->SetMessageShowAgainFlag(24, true);
        GetCLSettings()->SetMessageShowAgainResult(24, 1);
    }
}

// Where several instances run, the one that started first keeps the saved list. A later one
// neither offers nor runs its tasks, does not write its own view over them, and leaves the
// temporary files beside it (the first one's save may be writing one); the song queued in the
// later one is kept in a list of its own, which the next instance to keep the saved list takes in.
TEST_F(MainWindowTest, ALaterInstanceLeavesTheFirstsListAloneAndKeepsItsOwnTasks)
{
    const QString temp = root.path() + QStringLiteral("/multi-temp");
    QDir().mkpath(temp);
    const QString listFile = userDataPath() + QStringLiteral("downloadlist.sav");
    writeListFile(listFile, QStringLiteral("http://127.0.0.1:9/a"), temp);
    const QByteArray firstsList = fileBytes(listFile);
    const QString firstsSave = userDataPath() + QStringLiteral(".quillory-list'Ab12Cd");
    QFile(firstsSave).open(QIODevice::WriteOnly);
    setSetting(QStringLiteral("App.Multiple"), QStringLiteral("1"));
    setSetting(QStringLiteral("Settings.MaxTasks"), QStringLiteral("1"));
    auto first = std::make_unique<TListFileLock>(listFile);
    ASSERT_EQ(first->Slot(), 0);

    answerBoxes({mrOk});
    makeWindow();
    win->Show();
    ASSERT_TRUE(WaitUntil([this] { return !win->ListRestorePending(); }));
    EXPECT_TRUE(boxTexts.isEmpty()) << boxTexts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(taskFiles(win), QStringList());
    EXPECT_FALSE(win->qvDownloader->IsDownloading());
    EXPECT_TRUE(QFileInfo::exists(firstsSave));
    ASSERT_TRUE(win->qvDownloader->Append(QStringLiteral("http://127.0.0.1:9/q"), temp + QStringLiteral("/q.mtd"), false,
                                          KDirect, QString()));
    win->qvDownloader->SaveListNow();
    destroyWindow();
    EXPECT_EQ(fileBytes(listFile), firstsList) << "the later instance wrote over the first's list";
    const QString laterList = userDataPath() + QStringLiteral("downloadlist.1.sav");
    EXPECT_TRUE(fileBytes(laterList).contains("q.mtd")) << fileBytes(laterList).toStdString();

    // The first instance ends; the next start keeps the saved list and takes the later one's task in.
    first.reset();
    GetCLSettings()->SetMessageShowAgainFlag(24, false);
    GetCLSettings()->SetMessageShowAgainResult(24, 1);
    makeWindow();
    win->Show();
    ASSERT_TRUE(WaitUntil([this] { return !win->ListRestorePending(); }));
    const QStringList all = {"a.mtd", "b.mtd", "c.mtd", "q.mtd"};
    EXPECT_EQ(taskFiles(win), all);
    EXPECT_FALSE(QFileInfo::exists(laterList));
    const QByteArray merged = fileBytes(listFile);
    for (const QString& f : all)
        EXPECT_TRUE(merged.contains(f.toUtf8())) << f.toStdString() << " not in " << merged.toStdString();
    // No other instance runs now: the leftover goes.
    EXPECT_FALSE(QFileInfo::exists(firstsSave));
    win->qvDownloader->StopAll();
    destroyWindow();
    GetCLSettings()->SetMessageShowAgainFlag(24, true);
}

// A task that failed comes back waiting, as every unfinished task does, and the start asks whether
// to go on with it: OK starts it again, Cancel or the remembered answer 2 removes it. While the
// question waits it is waiting, and the reason it failed stays readable in its row's hint.
// Closing stops a task that failed in this run, so the next start offers it again, with its reason.
TEST_F(MainWindowTest, AFailedTaskComesBackWaitingAndIsOffered)
{
    struct Case {
        const char* name;
        int remembered;  // 0: no remembered answer
        int answer;      // the box's answer
        bool asked;
        QStringList left;
    };
    const QList<Case> cases = {
        {"Cancel removes it", 0, mrCancel, true, {"C"}},
        {"OK starts it again", 0, mrOk, true, {"F", "C"}},
        {"remembered 2 removes it silently", 2, mrOk, false, {"C"}},
    };
    const QString temp = root.path() + QStringLiteral("/failed-temp");
    QDir().mkpath(temp);
    const QString listFile = userDataPath() + QStringLiteral("downloadlist.sav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxTexts.clear();
        setSetting(QStringLiteral("Settings.MaxTasks"), QStringLiteral("1"));
        if (c.remembered) {
            GetCLSettings()->SetMessageShowAgainFlag(24, false);
            GetCLSettings()->SetMessageShowAgainResult(24, c.remembered);
        }
        {
            QFile f(listFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QStringLiteral("[Global]\nItemCount=2\n"
                                   "[0]\nURL=http://127.0.0.1:9/f\nFileName=%1/f.mtd\nCaption=F\n"
                                   "Comment=Title=F,\"FailReason=Connection refused\"\nState=7\n"
                                   "[1]\nURL=http://127.0.0.1:9/c\nFileName=%1/c.mtd\nCaption=C\nState=5\n")
                        .arg(temp)
                        .toUtf8());
        }
        // The task while the question waits (the panel gets its rows after the answer).
        QString hintAsked;
        int stateAsked = -1;
        auto recordAndAnswer = TCustomForm::OnModalShownHook;
        TCustomForm::OnModalShownHook = [&](TCustomForm* f) {
            if (frmDownloadList && win->qvDownloader->DownloadList()->ItemCount() > 0) {
                stateAsked = win->qvDownloader->DownloadList()->GetItem(0)->DownloadState();
                hintAsked = frmDownloadList->RowHint(0);
            }
            recordAndAnswer(f);
        };
        answerBoxes({c.answer});
        makeWindow();
        win->Show();
        ASSERT_TRUE(WaitUntil([this] { return !win->ListRestorePending(); }));
        TCustomForm::OnModalShownHook = recordAndAnswer;
        EXPECT_EQ(boxTexts.contains(QStringLiteral("Would you like to restart the incomplete task?")), c.asked)
            << boxTexts.join(QLatin1Char('|')).toStdString();
        if (c.asked) {
            EXPECT_EQ(stateAsked, int(KReady));
            EXPECT_EQ(hintAsked, QStringLiteral("Failed: Connection refused"));
        }
        EXPECT_EQ(taskCaptions(win), c.left);
        ASSERT_EQ(frmDownloadList->lvDL->Items()->Count(), c.left.size());
        if (c.left.size() == 2) {
            // Started again: nothing listens on port 9, so it fails anew, with this run's reason.
            TDownloadItem* again = win->qvDownloader->DownloadList()->GetItem(0);
            ASSERT_TRUE(WaitUntil([again] { return again->DownloadState() == KFailed; }));
            EXPECT_FALSE(again->FailReason().isEmpty());
            EXPECT_EQ(frmDownloadList->lvDL->Items()->Item(0)->SubItems()->Strings(2), QStringLiteral("Failed"));
            EXPECT_EQ(frmDownloadList->RowHint(0), QStringLiteral("Failed: ") + again->FailReason());
            bool canClose = false;
            win->FormCloseQuery(win, canClose);
            EXPECT_TRUE(canClose);
            EXPECT_EQ(again->DownloadState(), KReady) << "closing stops every task, a failed one too";
            TMemIniFile saved(listFile);
            EXPECT_EQ(saved.ReadInteger(QStringLiteral("0"), QStringLiteral("State"), -1), int(KReady));
            // Its reason stays with it while it waits.
            TStringList comment;
            comment.SetCommaText(saved.ReadString(QStringLiteral("0"), QStringLiteral("Comment"), QString()));
            EXPECT_EQ(comment.Values(QStringLiteral("FailReason")), again->FailReason());
        }
        destroyWindow();
        GetCLSettings()->SetMessageShowAgainFlag(24, true);
        GetCLSettings()->SetMessageShowAgainResult(24, 1);
    }
}

TEST_F(MainWindowTest, ClosingBeforeTheListIsRestoredKeepsTheSavedTasks)
{
    // The window is shown and closed (or saved by the session's end) before its first paint was
    // handled: the saved list is read in before it is written back, so no saved task is lost.
    const QString temp = root.path() + QStringLiteral("/early-temp");
    QDir().mkpath(temp);
    const QString listFile = userDataPath() + QStringLiteral("downloadlist.sav");
    enum Way { Save, CloseQuery };
    for (Way way : {Save, CloseQuery}) {
        SCOPED_TRACE(way == Save ? "save without asking" : "close query");
        writeListFile(listFile, QStringLiteral("http://127.0.0.1:9/a"), temp);
        makeWindow();
        win->Show();
        ASSERT_TRUE(win->ListRestorePending());
        if (way == Save) {
            win->SaveWithoutAsking();
        } else {
            bool canClose = false;
            win->FormCloseQuery(win, canClose);
            EXPECT_TRUE(canClose);
        }
        EXPECT_FALSE(win->ListRestorePending());
        EXPECT_EQ(taskCaptions(win), (QStringList{"A", "B", "C"})) << "read in without the question";
        TMemIniFile saved(listFile);
        EXPECT_EQ(saved.ReadInteger(QStringLiteral("Global"), QStringLiteral("ItemCount"), 0), 3);
        EXPECT_EQ(saved.ReadString(QStringLiteral("2"), QStringLiteral("Caption"), QString()), QStringLiteral("C"));
        // The restore that was waiting for the paint does not run a second time.
        QTest::qWait(50);
        EXPECT_EQ(taskCaptions(win).size(), 3);
        destroyWindow();
    }
}

TEST_F(MainWindowTest, TaskLimitHasAFloorOfOne)
{
    const QList<QPair<QString, int>> cases = {{"0", 1}, {"-3", 1}, {"abc", 1}, {"4", 4}};
    for (const auto& [value, limit] : cases) {
        setSetting(QStringLiteral("Settings.MaxTasks"), value);
        makeWindow();
        EXPECT_EQ(win->qvDownloader->MaxTasks(), limit) << value.toStdString();
        destroyWindow();
    }
}

// The stored height is the window's outer one (its frame included) and stays inside the screen's
// work area; what cannot be used leaves the default.
TEST_F(MainWindowTest, StoredHeightStaysInsideTheWorkArea)
{
    // Without a usable stored height the window keeps its designed size (the shipped settings
    // store 600).
    setSetting(QStringLiteral("MainForm.Height"), QStringLiteral("0"));
    makeWindow();
    const int defaultHeight = win->Height();
    const int least = win->spSkinForm1->MinHeight();
    destroyWindow();
    const int room = Screen->WorkAreaRect().Height();
    ASSERT_GT(room, least + 10);
    const QList<QPair<QString, int>> cases = {
        {"2147483647", room}, {QString::number(room + 1), room}, {QString::number(least + 10), least + 10},
        {"600", 600}, {"1", least}, {"-2147483648", defaultHeight}, {"abc", defaultHeight}};
    for (const auto& [value, height] : cases) {
        setSetting(QStringLiteral("MainForm.Height"), value);
        makeWindow();
        EXPECT_EQ(win->Height(), height) << value.toStdString();
        EXPECT_LE(win->Height(), Screen->WorkAreaRect().Height()) << value.toStdString();
        destroyWindow();
    }
}

// The window's place, its height and the list panel's height as the user left them come back at
// the next start; a place off the work area is brought back onto it, a list higher than the window
// leaves the page its least room.
TEST_F(MainWindowTest, PlaceHeightAndListHeightComeBackAtTheNextStart)
{
    const TRect area = Screen->WorkAreaRect();
    struct Case {
        const char* name;
        QString left, top, height, list;
        int wantLeft, wantTop, wantHeight, wantList;  // wantList -1: at most what leaves the page room
    };
    const int flushRight = -99999;  // the frame's right edge on the work area's
    const QList<Case> cases = {
        {"as stored", QString::number(area.Left), QString::number(area.Top + 30), "560", "210", area.Left,
         area.Top + 30, 560, 210},
        {"off the work area", QString::number(area.Right + 500), QString::number(area.Top - 900), "560", "90",
         flushRight, area.Top, 560, 90},
        {"a list higher than the window", QString::number(area.Left), QString::number(area.Top), "560", "5000",
         area.Left, area.Top, 560, -1},
        {"a list below the least", QString::number(area.Left), QString::number(area.Top), "560", "3", area.Left,
         area.Top, 560, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSetting(QStringLiteral("MainForm.Left"), c.left);
        setSetting(QStringLiteral("MainForm.Top"), c.top);
        setSetting(QStringLiteral("MainForm.Height"), c.height);
        setSetting(QStringLiteral("MainForm.ListHeight"), c.list);
        makeWindow();
        win->Show();
        ASSERT_TRUE(WaitUntil([this] { return !win->ListRestorePending(); }));
        const QRect frame = win->Handle()->frameGeometry();
        EXPECT_EQ(frame.topLeft(),
                  QPoint(c.wantLeft == flushRight ? area.Right - frame.width() : c.wantLeft, c.wantTop));
        EXPECT_EQ(frame.height(), c.wantHeight);
        if (c.wantList >= 0)
            EXPECT_EQ(win->pnlDownloadList->Height(), c.wantList);
        else
            EXPECT_LE(win->pnlDownloadList->Height(), win->ClientHeight() - 2 * 40);
        destroyWindow();
    }

    // What the user makes of it is written when the program ends, and read at the next start.
    setSetting(QStringLiteral("MainForm.Left"), QString());
    setSetting(QStringLiteral("MainForm.Top"), QString());
    setSetting(QStringLiteral("MainForm.Height"), QStringLiteral("600"));
    setSetting(QStringLiteral("MainForm.ListHeight"), QString());
    makeWindow();
    win->Show();
    ASSERT_TRUE(WaitUntil([this] { return !win->ListRestorePending(); }));
    // Without a stored place the frame is centred on the work area.
    const QRect centred = win->Handle()->frameGeometry();
    EXPECT_LE(std::abs(centred.center().y() - (area.Top + area.Height() / 2)), 1);
    // (The test screen is as wide as the window: only the frame's top can move.)
    win->SetBounds(area.Left, area.Top + 20, win->Width(), win->Height() - 30);
    win->pnlDownloadList->SetHeight(170);
    ASSERT_TRUE(WaitUntil([this, &area] { return win->Handle()->frameGeometry().topLeft() == QPoint(area.Left, area.Top + 20); }));
    const QRect left = win->Handle()->frameGeometry();
    bool canClose = false;
    win->FormCloseQuery(win, canClose);
    ASSERT_TRUE(canClose);
    TCLSettings* st = GetCLSettings();
    EXPECT_EQ(st->GetSettingInteger(QStringLiteral("MainForm.Left")), left.left());
    EXPECT_EQ(st->GetSettingInteger(QStringLiteral("MainForm.Top")), left.top());
    EXPECT_EQ(st->GetSettingInteger(QStringLiteral("MainForm.Height")), left.height());
    EXPECT_EQ(st->GetSettingInteger(QStringLiteral("MainForm.ListHeight")), 170);
    destroyWindow();
    makeWindow();
    win->Show();
    ASSERT_TRUE(WaitUntil([this] { return !win->ListRestorePending(); }));
    EXPECT_EQ(win->Handle()->frameGeometry(), left);
    EXPECT_EQ(win->pnlDownloadList->Height(), 170);
}

TEST_F(MainWindowTest, ClosingWithARunningTaskAsksAndStopsOnlyOnOk)
{
    DemoService service({QStringLiteral("--slow-rate"), QStringLiteral("2000")});
    ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
    const QString temp = root.path() + QStringLiteral("/temp-downloads");
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        QDir().mkpath(temp);
        QFile(temp + QStringLiteral("/old.mtd")).open(QIODevice::WriteOnly);
        QFile(temp + QStringLiteral("/mine.txt")).open(QIODevice::WriteOnly);
        setSetting(QStringLiteral("TemporaryDir"), temp);
        const QString listFile = userDataPath() + QStringLiteral("downloadlist.sav");
        QFile::remove(listFile);
        makeWindow();
        win->Show();
        win->qvDownloader->SetMaxTasks(2);
        GetCLSettings()->SetSettingString(QStringLiteral("Settings.MaxTasks"), QStringLiteral("1"));
        ASSERT_TRUE(win->qvDownloader->Append(service.baseUrl() + QStringLiteral("/get_video?video_id=slow&t=TKslow"),
                                              temp + QStringLiteral("/slow.mtd"), false, KDirect, QString()));
        win->qvDownloader->Resume();
        ASSERT_TRUE(WaitUntil([&] { return win->qvDownloader->IsDownloading(); }));
        boxTexts.clear();
        answerBoxes({ok ? mrOk : mrCancel});
        // Not the application's main form here: closing that one would end this test program's loop.
        Application->SetMainForm(nullptr);
        win->actExit->Execute();
        EXPECT_TRUE(boxTexts.contains(QStringLiteral("There are some tasks still running. Exit anyway?")));
        EXPECT_EQ(GetCLSettings()->GetSettingInteger(QStringLiteral("Settings.MaxTasks")), 2)
            << "the limit is stored either way";
        EXPECT_EQ(QFileInfo::exists(temp + QStringLiteral("/old.mtd")), !ok);
        EXPECT_TRUE(QFileInfo::exists(temp + QStringLiteral("/mine.txt"))) << "only the program's own files go";
        EXPECT_EQ(win->qvDownloader->IsDownloading(), !ok);
        // The list holds the task either way: it was saved when the task was added (by the
        // queue's saving thread, which may still be writing it).
        ASSERT_TRUE(WaitUntil([&] { return !win->qvDownloader->ListSavePending(); }));
        QFile f(listFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().contains("video_id=slow"));
        win->qvDownloader->StopAll();
        destroyWindow();
    }
}

// The list is saved whenever a task comes, goes, finishes or fails, not only at a clean exit: a
// crash or a kill loses none of it.
// A task added while the window waits for its first paint belongs to this run: the question about
// the saved unfinished tasks neither counts it nor takes it away, and it reaches the list file.
TEST_F(MainWindowTest, ATaskAddedBeforeTheRestoreStaysWhateverTheAnswer)
{
    DemoService service({QStringLiteral("--slow-rate"), QStringLiteral("2000")});
    ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
    const QString slowUrl = service.baseUrl() + QStringLiteral("/get_video?video_id=slow&t=TKslow");
    const QString temp = root.path() + QStringLiteral("/early-temp");
    QDir().mkpath(temp);
    const QString listFile = userDataPath() + QStringLiteral("downloadlist.sav");
    struct Case {
        const char* name;
        bool savedList;  // a saved list with two unfinished tasks (A, B) and a finished one (C)
        bool asked;
        QStringList left;
    };
    const QList<Case> cases = {
        {"no saved list: nothing to ask", false, false, {"own"}},
        {"saved unfinished tasks: asked, Cancel removes only them", true, true, {"own", "C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(listFile);
        if (c.savedList)
            writeListFile(listFile, slowUrl, temp);
        setSetting(QStringLiteral("Settings.MaxTasks"), QStringLiteral("1"));
        boxTexts.clear();
        answerBoxes({mrCancel});
        makeWindow();
        win->Show();
        ASSERT_TRUE(win->ListRestorePending());
        TMultiDownloader* q = win->qvDownloader;
        ASSERT_TRUE(q->Append(slowUrl, temp + QStringLiteral("/own.mtd"), false, KDirect, QString()));
        q->DownloadList()->GetItem(0)->SetCaption(QStringLiteral("own"));
        q->Resume();
        ASSERT_TRUE(WaitUntil([this] { return !win->ListRestorePending(); }, 20000));
        EXPECT_EQ(boxTexts.contains(QStringLiteral("Would you like to restart the incomplete task?")), c.asked)
            << boxTexts.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(taskCaptions(win), c.left);
        EXPECT_TRUE(WaitUntil([&] {
            QFile f(listFile);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("own.mtd") && !q->ListSavePending();
        }, 20000));
        q->StopAll();
        destroyWindow();
    }
}

TEST_F(MainWindowTest, TheListIsSavedAsTasksComeAndGo)
{
    DemoService service({QStringLiteral("--slow-rate"), QStringLiteral("2000")});
    ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
    const QString temp = root.path() + QStringLiteral("/saved-temp");
    QDir().mkpath(temp);
    const QString listFile = userDataPath() + QStringLiteral("downloadlist.sav");
    QFile::remove(listFile);
    setSetting(QStringLiteral("Settings.MaxTasks"), QStringLiteral("2"));
    makeWindow();
    win->Show();
    // The saves come from the queue's saving thread; a machine busy with other tests can take
    // seconds for each.
    auto saved = [&listFile] {
        QFile f(listFile);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    TMultiDownloader* q = win->qvDownloader;
    ASSERT_TRUE(q->Append(service.baseUrl() + QStringLiteral("/get_video?video_id=slow&t=TKslow"),
                          temp + QStringLiteral("/slow.mtd"), false, KDirect, QString()));
    q->Resume();
    EXPECT_TRUE(WaitUntil([&] { return saved().contains(QStringLiteral("video_id=slow")); }, 20000)) << "added";
    ASSERT_TRUE(q->Append(service.baseUrl() + QStringLiteral("/nothing-here"), temp + QStringLiteral("/gone.mtd"), false,
                          KDirect, QString()));
    q->Resume();
    EXPECT_TRUE(WaitUntil([&] { return saved().contains(QStringLiteral("nothing-here")) && saved().contains(QStringLiteral("State=7")); },
                        20000))
        << "failed: " << saved().toStdString();
    q->DownloadList()->RemoveByIndex(0);
    EXPECT_TRUE(WaitUntil([&] { return !saved().contains(QStringLiteral("video_id=slow")); }, 20000)) << "removed";
    EXPECT_TRUE(saved().contains(QStringLiteral("ItemCount=1")));
    q->StopAll();
}

// The close command hides the window in the notification area and draws it shrinking from its own
// rectangle into the icon's place (here, where the desktop does not say, the screen's bottom-right
// pixel), step by step on the clock, without taking the focus; then the band goes.
TEST_F(MainWindowTest, CloseToTrayDrawsTheWindowShrinkingAway)
{
    makeWindow();
    win->Show();
    TManualClock clock;
    const QRect from(win->Left(), win->Top(), win->Width(), win->Height());
    const TRect icon = win->spTrayIcon->IconScreenRect();
    const QRect to = icon.Width() > 0 ? QRect(icon.Left, icon.Top, icon.Width(), icon.Height())
                                      : QRect(Screen->Width() - 1, Screen->Height() - 1, 1, 1);
    const auto band = [] () -> QWidget* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("CaptionAnimation") && w->isVisible())
                return w;
        return nullptr;
    };
    ASSERT_EQ(band(), nullptr);
    win->spSkinForm1->DoObjectCommand(0);
    EXPECT_FALSE(win->Handle()->isVisible());
    QPointer<QWidget> b = band();
    ASSERT_NE(b, nullptr) << "no animation drawn";
    EXPECT_EQ(b->geometry(), from);
    EXPECT_TRUE(b->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(b->windowFlags() & Qt::WindowTransparentForInput);
    QRect last = b->geometry();
    for (int i = 1; i < TAnimatedRects::Steps; ++i) {
        clock.Advance(TAnimatedRects::StepMs);
        ASSERT_TRUE(b);
        const QRect now = b->geometry();
        // Each step smaller and nearer the target, never past it.
        EXPECT_LT(now.width() * now.height(), last.width() * last.height()) << i;
        EXPECT_LE(std::abs(now.right() - to.right()), std::abs(last.right() - to.right())) << i;
        EXPECT_LE(std::abs(now.bottom() - to.bottom()), std::abs(last.bottom() - to.bottom())) << i;
        last = now;
    }
    clock.Advance(TAnimatedRects::StepMs);
    EXPECT_TRUE(WaitUntil([&b] { return b.isNull(); }, 3000)) << "the band stayed";
}

// A download added through the dialog to a restored list of many finished tasks: its row joins
// the rows already shown (they are not built again: with 10,000 rows a rebuild held the window
// for a tenth of a second per add), the rows are what a rebuild gives, nothing is selected (as
// after any rebuild), the new row is scrolled into view, and the saved list has the task.
TEST_F(MainWindowTest, AnAddedDownloadJoinsTheShownRowsAndIsScrolledTo)
{
    constexpr int kRestored = 60;
    const QString listFile = userDataPath() + QStringLiteral("downloadlist.sav");
    const QString music = root.path() + QStringLiteral("/music");
    QDir().mkpath(music);
    struct Case {
        const char* name;
        const char* showListWhenAdded;  // "Settings.ShowListWhenAddTask"
        bool listShownBefore;
    };
    const Case cases[] = {
        {"list shown, the setting off", "0", true},
        {"the setting on: the list is shown by the add itself", "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QDir().mkpath(QFileInfo(listFile).absolutePath());
            QFile f(listFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QByteArray text = "[Global]\nItemCount=" + QByteArray::number(kRestored) + "\n";
            for (int i = 0; i < kRestored; ++i)
                text += QStringLiteral("[%1]\nURL=http://127.0.0.1:9/done%1\nFileName=/tmp/done%1.mtd\nCaption=Done %1\n"
                                       "Comment=\"Title=Done %1\",SavePath=/music/done%1.mp3,Long=%2\nState=5\n")
                            .arg(i)
                            .arg(60 + i)
                            .toUtf8();
            f.write(text);
        }
        QDir(music).removeRecursively();
        QDir().mkpath(music);
        setSetting(QStringLiteral("MusicSaveTo"), music);
        setSetting(QStringLiteral("Settings.DownloadListVisible"), c.listShownBefore ? "1" : "0");
        setSetting(QStringLiteral("Settings.ShowListWhenAddTask"), c.showListWhenAdded);
        makeWindow();
        win->Show();
        ASSERT_TRUE(WaitUntil([this] { return !win->ListRestorePending(); }, 20000));
        TspSkinListViewSP* lv = frmDownloadList->lvDL;
        ASSERT_EQ(lv->Items()->Count(), kRestored);
        ASSERT_EQ(win->pnlDownloadList->Visible(), c.listShownBefore);
        lv->SetSelected(lv->Items()->Item(3));
        QList<TListItem*> shown;
        for (int i = 0; i < kRestored; ++i)
            shown << lv->Items()->Item(i);

        TUrlInfo info;
        info.Action = UA_DOWNLOAD;
        info.Id = QStringLiteral("vid1");
        info.Title = QStringLiteral("New song");
        info.Long = 65;
        answerBoxes({mrOk});
        win->Download(info);

        ASSERT_TRUE(win->pnlDownloadList->Visible());
        ASSERT_GT(lv->VisibleRowCount(), 0);
        ASSERT_LT(lv->VisibleRowCount(), kRestored) << "the new row must start out of view";
        ASSERT_EQ(lv->Items()->Count(), kRestored + 1);
        for (int i = 0; i < kRestored; ++i)
            ASSERT_EQ(lv->Items()->Item(i), shown[i]) << "row " << i << " was built again";
        auto rows = [lv] {
            QStringList out;
            for (int i = 0; i < lv->Items()->Count(); ++i) {
                TListItem* row = lv->Items()->Item(i);
                out << row->Caption() + u'|' + row->SubItems()->Text() + u'|' + QString::number(row->ImageIndex());
            }
            return out;
        };
        const QStringList afterAdd = rows();
        EXPECT_TRUE(afterAdd.last().startsWith(QStringLiteral("New song|") + music + QStringLiteral("/New song.mp3")))
            << afterAdd.last().toStdString();
        EXPECT_EQ(lv->Selected(), nullptr);
        EXPECT_FALSE(win->actRemoveTask->Enabled());
        const int last = kRestored;
        EXPECT_GE(last, lv->TopIndex());
        EXPECT_LT(last, lv->TopIndex() + lv->VisibleRowCount()) << "top row " << lv->TopIndex();
        const TRect r = lv->GetItemRect(last, drBounds);
        EXPECT_GE(r.Top, lv->HeaderHeight());
        EXPECT_LE(r.Bottom, lv->ClientHeight());
        frmDownloadList->RefreshList();
        EXPECT_EQ(rows(), afterAdd);
        EXPECT_TRUE(WaitUntil([&] {
            QFile f(listFile);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("ItemCount=" + QByteArray::number(kRestored + 1)) &&
                   !win->qvDownloader->ListSavePending();
        }, 20000));
        win->qvDownloader->StopAll();
        destroyWindow();
    }
}

TEST_F(MainWindowTest, CaptionButtonsTrayAndAlwaysOnTop)
{
    makeWindow();
    win->Show();
    QWidget* w = win->Handle();
    // The window system's close button hides the window in the notification area.
    boxTexts.clear();
    w->close();
    QApplication::processEvents();
    EXPECT_FALSE(w->isVisible());
    EXPECT_NE(frmMain, nullptr) << "the window still exists";
    EXPECT_TRUE(boxTexts.isEmpty()) << "closing to the tray asks nothing";
    EXPECT_FALSE(QFileInfo::exists(userDataPath() + QStringLiteral("downloadlist.sav"))) << "the close query did not run";
    // A click on the tray icon (the desktop's press and release on the icon's window) brings it
    // back once the double-click time has passed without a second click, not on release.
    SendMessage(win->spTrayIcon->Handle(), TspTrayIcon::WM_TRAYNOTIFY, 1, WM_LBUTTONDOWN);
    SendMessage(win->spTrayIcon->Handle(), TspTrayIcon::WM_TRAYNOTIFY, 1, WM_LBUTTONUP);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(WaitUntil([w] { return w->isVisible(); }, 10000));

    // Maximise is cancelled, both as the form controller's caption command and from the window
    // system.
    win->spSkinForm1->DoObjectCommand(1);
    QApplication::processEvents();
    EXPECT_FALSE(w->isMaximized());
    EXPECT_TRUE(w->isVisible());
    w->showMaximized();
    EXPECT_TRUE(WaitUntil([w] { return !w->isMaximized(); }, 3000));
    EXPECT_EQ(w->width(), 800);

    // Size limits: width 800, height at least 500, given to the size loop and, as the window's own
    // limits, to the window manager (the controller still sizes it outside them: 801 and back in
    // the nudge).
    MINMAXINFO mmi;
    win->Perform(WM_GETMINMAXINFO, 0, LPARAM(&mmi));
    EXPECT_EQ(mmi.ptMinTrackSize, Point(800, 500));
    EXPECT_EQ(mmi.ptMaxTrackSize.X, 800);
    EXPECT_EQ(w->maximumWidth(), 800);
    EXPECT_EQ(w->minimumHeight(), 500);
    // Sizing by the frame's corner: only the height follows the mouse.
    const int h0 = win->Height();
    const QPoint corner = w->mapToGlobal(QPoint(w->width() - 1, w->height() - 1));
    win->Perform(WM_NCLBUTTONDOWN, HTBOTTOMRIGHT, MakeLParam(corner.x(), corner.y()));
    ASSERT_TRUE(InSizeMoveLoop());
    const QPoint to = corner + QPoint(100, 60);
    QMouseEvent move(QEvent::MouseMove, w->mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(w, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, w->mapFromGlobal(to), to, Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(w, &release);
    EXPECT_FALSE(InSizeMoveLoop());
    EXPECT_EQ(win->Width(), 800);
    EXPECT_EQ(win->Height(), h0 + 60);

    // Roll-up toggles always-on-top and both check marks.
    for (bool expected : {true, false}) {
        win->spSkinForm1->DoObjectCommand(5);
        EXPECT_EQ(win->AlwaysOnTop(), expected);
        EXPECT_EQ(win->miAlwaysOnTop->Checked(), expected);
        EXPECT_EQ(win->miSysAlwaysOnTop->Checked(), expected);
        EXPECT_EQ(bool(w->windowFlags() & Qt::WindowStaysOnTopHint), expected);
    }
}

TEST_F(MainWindowTest, ExitReallyCloses)
{
    // The command itself, the last entry of the notification-area menu, and the window system's
    // close button on a desktop without a notification area (where nothing could bring a hidden
    // window back).
    enum Way { Command, TrayMenu, CloseButtonWithoutTray };
    for (Way way : {Command, TrayMenu, CloseButtonWithoutTray}) {
        SCOPED_TRACE(way == Command ? "command" : way == TrayMenu ? "tray menu" : "close button without tray");
        QFile::remove(userDataPath() + QStringLiteral("downloadlist.sav"));
        makeWindow();
        win->Show();
        // Not the application's main form here: closing that one would end this test program's loop.
        Application->SetMainForm(nullptr);
        bool closed = false;
        win->OnClose = [&closed](TObject*, TCloseAction&) { closed = true; };
        if (way == TrayMenu) {
            TMenuItem* tray = win->spsknpmnTrayIcon->Items();
            TMenuItem* last = tray->Items(tray->Count() - 1);
            ASSERT_EQ(last->Caption(), QStringLiteral("&Exit"));
            last->Click();
        } else if (way == Command) {
            win->actExit->Execute();
        } else {
            TspTrayIcon::SystemTrayAvailableHook = [] { return false; };
            win->Handle()->close();
            QApplication::processEvents();
            TspTrayIcon::SystemTrayAvailableHook = [] { return true; };
        }
        EXPECT_TRUE(closed);
        EXPECT_FALSE(win->Handle()->isVisible());
        EXPECT_TRUE(QFileInfo::exists(userDataPath() + QStringLiteral("downloadlist.sav")));
        destroyWindow();
    }
}

TEST_F(MainWindowTest, PageAlertsAndConfirmsShowInTheSkinnedBox)
{
    makeWindow();
    boxTexts.clear();
    // The fixture records the text only of the skinned box; any other window shows as its class.
    answerBoxes({mrOk, mrCancel, mrOk});
    frmCenterView->wbMain->JsAlert(QStringLiteral("Hello from the page"));
    EXPECT_FALSE(frmCenterView->wbMain->JsConfirm(QStringLiteral("Leave?")));
    EXPECT_TRUE(frmCenterView->wbMain->JsConfirm(QStringLiteral("Stay?")));
    EXPECT_EQ(boxTexts, QStringList({"Hello from the page", "Leave?", "Stay?"}));
}

TEST_F(MainWindowTest, DownloadMessagesShowInTheSkinnedBox)
{
    // Nothing before the window puts a box in: the main window installs the skinned one itself.
    testsupport::ScopedValue<TDownloadMessageBox> none{DownloadMessageBox(), TDownloadMessageBox()};
    makeWindow();
    ASSERT_TRUE(DownloadMessageBox());
    boxTexts.clear();
    answerBoxes({mrOk});
    ShowDownloadMessage(QStringLiteral("MsgBox.TaskExists"), 0, TDownloadMessageKind::Information);
    EXPECT_EQ(boxTexts, QStringList({"This task is already in the Download List."}));
}

TEST_F(MainWindowTest, UpdateCommandAsksTheServiceInTheUpdateWindow)
{
    DemoService service;
    ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
    setSetting(QStringLiteral("URL.Update"), service.baseUrl() + QStringLiteral("/update"));
    makeWindow();
    win->Show();
    boxTexts.clear();
    // The manual check waits in its own window (the test's modal seam closes it).
    win->actUpdate->Execute();
    EXPECT_EQ(boxTexts, QStringList{QStringLiteral("TfrmCLUpdateForm")});
    EXPECT_TRUE(WaitUntil([&service] { return !service.log(QStringLiteral("/update")).isEmpty(); }, 30000));
    const auto requests = service.log(QStringLiteral("/update"));
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_TRUE(requests[0].path.startsWith(QStringLiteral("/update?ACTION=Update&"))) << requests[0].path.toStdString();
}

TEST_F(MainWindowTest, SideMenuEntries)
{
    makeWindow();
    win->Show();
    struct Case {
        QStringList items;
        QString text;
        int index;
    };
    const QStringList standard = {"MP3 Search", "Advanced Search", "Hot Songs", "Categories", "Support"};
    const QStringList twins = {"MP3 Search", "Advanced Search", "Lists", "Lists", "Support"};
    const QList<Case> cases = {
        {standard, "MP3 Search", 0}, {standard, "Advanced Search", 1}, {standard, "Hot Songs", 2},
        {standard, "Categories", 3}, {standard, "Support", 5},         {standard, "mp3 search", -1},
        {twins, "Lists", 3},
    };
    for (const Case& c : cases) {
        win->lstMenu->Items()->SetText(c.items.join(QLatin1Char('\n')));
        EXPECT_EQ(win->MenuItemIndex(c.text), c.index) << c.text.toStdString();
    }
    win->lstMenu->Items()->SetText(standard.join(QLatin1Char('\n')));

    // A click on "Advanced Search" shows the form; one below the last entry does nothing. The
    // clicks go through the window, as a user's do.
    TListBox* lb = win->lstMenu->ListBox;
    QWindow* window = win->Handle()->windowHandle();
    ASSERT_NE(window, nullptr);
    auto clickRow = [&](int y) {
        const TPoint onScreen = win->lstMenu->ClientToScreen(Point(10 + lb->Left(), y + lb->Top()));
        QTest::mouseClick(window, Qt::LeftButton, {}, win->Handle()->mapFromGlobal(QPoint(onScreen.X, onScreen.Y)));
    };
    QStringList opened;
    Shell::SetOpenHook([&opened](const String& t) { opened << t; return true; });
    int row1 = -1;
    for (int y = 0; y < 200 && row1 < 0; ++y)
        if (win->lstMenu->ItemAtPos(Point(10, y), true) == 1)  // the inner list's coordinates
            row1 = y;
    ASSERT_GE(row1, 0);
    clickRow(row1 + 5);  // inside the row, not on its first line
    EXPECT_EQ(frmCenterView->pcMain->ActivePage(), frmCenterView->tsAdv);
    clickRow(lb->Height() - 2);
    EXPECT_EQ(frmCenterView->pcMain->ActivePage(), frmCenterView->tsAdv);
    Shell::SetOpenHook(nullptr);

    // A page shown another way (a search, a link of a page, the welcome page) moves the
    // highlight to its entry.
    EXPECT_EQ(win->lstMenu->ItemIndex(), 1);
    struct Shown {
        std::function<void()> show;
        int entry;
    };
    const Shown shown[] = {
        {[] { frmCenterView->ShowResult(); }, 0},
        {[] { frmCenterView->SetActivePage(frmCenterView->tsCategory); }, 3},
        {[] { frmCenterView->ShowHotSongs(); }, 2},
        {[] { frmCenterView->ShowWelcome(); }, 0},
        {[] { frmCenterView->ShowAdvSearch(); }, 1},
    };
    for (const Shown& s : shown) {
        s.show();
        EXPECT_EQ(win->lstMenu->ItemIndex(), s.entry);
    }

    // The menu is the mouse's and shows no focus: Tab passes it by, from Search on into the page.
    const QList<TWinControl*> stops = win->TabStops();
    EXPECT_FALSE(stops.contains(lb));
    EXPECT_FALSE(stops.contains(win->lstMenu));
    ASSERT_TRUE(stops.contains(win->btnSearchNow));
}

namespace {
class TRecordingMovie : public TShockwaveFlash {
public:
    using TShockwaveFlash::TShockwaveFlash;
    void SetVariable(const String& name, const String& value) override { sent << name + QLatin1Char('=') + value; }
    static inline QStringList sent;
};
}  // namespace

TEST_F(MainWindowTest, RepeatModesTrayMenuAndServicePages)
{
    CreatePlayerFrameHook = [](TComponent* owner, TCurrentInfo* info) {
        TPlayerFrameSeams seams;
        seams.CreateMovie = [](TComponent* o) { return new TRecordingMovie(o); };
        seams.ShowMessage = [](const String&) {};
        return new TfrmPlayerFrame(owner, info, seams);
    };
    makeWindow();
    win->Show();
    EXPECT_TRUE(win->miRepeatOff->Checked()) << "Repeat Off carries the check mark at start";
    TRecordingMovie::sent.clear();
    win->miRepeatOne->Click();
    EXPECT_FALSE(win->miRepeatOff->Checked());
    EXPECT_TRUE(win->miRepeatOne->Checked());
    EXPECT_FALSE(win->miRepeatAll->Checked());
    EXPECT_TRUE(TRecordingMovie::sent.contains(QStringLiteral("callbackvar=RepeatMode,2")))
        << TRecordingMovie::sent.join(QLatin1Char('|')).toStdString();

    // The tray menu: Open restores, Exit closes.
    TMenuItem* tray = win->spsknpmnTrayIcon->Items();
    QStringList captions;
    for (int i = 0; i < tray->Count(); ++i)
        captions << tray->Items(i)->Caption();
    EXPECT_EQ(captions, (QStringList{"Open...", "&Options...", "&Repeat Mode", "-", "Home &Page...", "&Update...",
                                     "&Help Center...", "&About...", "-", "&Exit"}));
    win->spSkinForm1->DoObjectCommand(0);
    EXPECT_FALSE(win->Handle()->isVisible());
    tray->Items(0)->Click();
    EXPECT_TRUE(win->Handle()->isVisible());

    // Help and Home open the service pages in the desktop's browser.
    QStringList opened;
    Shell::SetOpenHook([&opened](const String& t) { opened << t; return true; });
    win->actHelp->Execute();
    win->actHome->Execute();
    Shell::SetOpenHook(nullptr);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_TRUE(opened[0].contains(QStringLiteral("ACTION=help"))) << opened[0].toStdString();
    EXPECT_TRUE(opened[1].contains(QStringLiteral("ACTION=home"))) << opened[1].toStdString();
    // About opens the engine's about box.
    boxTexts.clear();
    win->actAbout->Execute();
    EXPECT_TRUE(boxTexts.contains(QStringLiteral("TfrmCLAboutForm"))) << boxTexts.join(QLatin1Char('|')).toStdString();
}

// A start with the list shown lays the centre out as a start without it: the panels lose their
// borders as the window shows, and their children take the room at once (they once kept the
// borders' inset, and looked framed, until the splitter was dragged).
TEST_F(MainWindowTest, AStartWithTheListShownLaysTheCentreOutWithoutBorders)
{
    for (const char* shown : {"0", "1"}) {
        SCOPED_TRACE(shown);
        setSetting(QStringLiteral("Settings.DownloadListVisible"), QString::fromLatin1(shown));
        makeWindow();
        win->Show();
        QCoreApplication::processEvents();
        EXPECT_EQ(win->pnlDownloadList->Visible(), shown[0] == '1');
        for (TControl* c : std::initializer_list<TControl*>{win->pnlSearch, win->lstMenu, frmCenterView}) {
            SCOPED_TRACE(c->Name().toStdString());
            EXPECT_EQ(c->Left(), 0);
        }
        EXPECT_EQ(win->pnlSearch->Top(), 0);
        EXPECT_EQ(frmCenterView->Top(), 0);
        EXPECT_EQ(frmCenterView->Width(), win->pnlCenterView->Width());
        destroyWindow();
    }
}

TEST_F(MainWindowTest, HidingTheListHidesItsSplitter)
{
    setSetting(QStringLiteral("Settings.DownloadListVisible"), QStringLiteral("0"));
    makeWindow();
    win->Show();
    EXPECT_FALSE(win->pnlDownloadList->Visible());
    EXPECT_FALSE(win->splBottom->Visible());
    win->lblDownloadListClick(win->lblDownloadList);
    EXPECT_TRUE(win->pnlDownloadList->Visible());
    EXPECT_TRUE(win->splBottom->Visible());
    EXPECT_TRUE(win->miDownloadList->Checked());
    EXPECT_TRUE(GetCLSettings()->GetSettingBool(QStringLiteral("Settings.DownloadListVisible")));
    EXPECT_LT(win->splBottom->Top(), win->pnlDownloadList->Top());
    EXPECT_LT(win->pnlDownloadList->Top(), win->pnlStatus->Top());
    win->ShowDownloadList(false);
    EXPECT_FALSE(win->splBottom->Visible());
    EXPECT_FALSE(GetCLSettings()->GetSettingBool(QStringLiteral("Settings.DownloadListVisible")));
}

// The main window's own frame: built in without a skin, from the skin's frame picture with one,
// active and inactive. QUILLORY_FRAME_SHOTS=<folder> keeps the four pictures (docs/gui.md).
TEST_F(MainWindowTest, OwnFrameBuiltInAndSkinned)
{
    // Built in first: a skins folder without the shipped skins.
    setSetting(QStringLiteral("Path.Skins"), QStringLiteral("no-skins-here"));
    makeWindow();
    win->Show();
    QWidget* w = win->Handle();
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(WindowClientArea(w), Rect(3, 22, w->width() - 3, w->height() - 3));
    const QString dir = qEnvironmentVariable("QUILLORY_FRAME_SHOTS");
    auto shot = [&](const char* name) {
        const QImage img = GrabWindowSurface(w).convertToFormat(QImage::Format_RGB32);
        if (!dir.isEmpty())
            img.save(dir + QLatin1Char('/') + QLatin1String(name));
        return img;
    };
    // Pixels of a colour in the caption's text area (between the system-menu and the buttons).
    auto count = [](const QImage& img, QRgb c) {
        int n = 0;
        for (int y = 3; y < 22; ++y)
            for (int x = 24; x < img.width() - 60; ++x)
                n += (img.pixel(x, y) | 0xff000000) == c;
        return n;
    };
    const QRgb text = ColorToPixel(clBtnText) | 0xff000000u;
    win->Perform(WM_NCACTIVATE, 1, 0);
    const QImage active = shot("main-window-frame-active.png");
    win->Perform(WM_NCACTIVATE, 0, 0);
    const QImage inactive = shot("main-window-frame-inactive.png");
    EXPECT_GT(count(active, text), 20) << "the caption in the active colour";
    EXPECT_EQ(count(inactive, text), 0) << "the caption in the inactive colour";

    TspSkinData* old = win->spSkinForm1->SkinData();
    TspSkinData* frame = frameskin::FrameStore(win);
    frame->AutoRenderingInActiveImage = true;
    frame->InActiveEffect = ieDarkness;
    win->spSkinForm1->SetSkinData(frame);
    EXPECT_EQ(WindowClientArea(w), Rect(10, 20, w->width() - 10, w->height() - 10));
    win->Perform(WM_NCACTIVATE, 1, 0);
    const QImage skinned = shot("main-window-skin-frame-active.png");
    EXPECT_EQ(skinned.pixel(w->width() / 2, 5), frameskin::kTop | 0xff000000u);
    EXPECT_EQ(skinned.pixel(w->width() / 2, w->height() - 5), frameskin::kBottom | 0xff000000u);
    win->Perform(WM_NCACTIVATE, 0, 0);
    const QImage dark = shot("main-window-skin-frame-inactive.png");
    EXPECT_LT(qGray(dark.pixel(w->width() / 2, 5)), qGray(frameskin::kTop));
    win->spSkinForm1->SetSkinData(old);
    EXPECT_EQ(WindowClientArea(w), Rect(3, 22, w->width() - 3, w->height() - 3));
}

// The main window in the test skin with a menu row: the caption and its buttons are frame objects,
// and the main menu (its bar is hidden) shows as main-menu items in the frame; a press on one
// opens its menu. QUILLORY_FRAME_SHOTS=<folder> keeps the picture (docs/gui.md).
TEST_F(MainWindowTest, CaptionObjectsAndMainMenuItemsInTheFrame)
{
    makeWindow();
    win->Show();
    QWidget* w = win->Handle();
    TspSkinForm* sf = win->spSkinForm1;
    TspSkinData* old = sf->SkinData();
    sf->SetSkinData(frameskin::MenuFrameStore(win));
    win->Perform(WM_NCACTIVATE, 1, 0);
    QStringList captions;
    QList<TspSkinMainMenuItem*> items;
    for (TspActiveSkinObject* o : sf->ObjectList)
        if (auto* m = dynamic_cast<TspSkinMainMenuItem*>(o)) {
            items << m;
            captions << m->MenuItem->Caption();
        }
    EXPECT_EQ(captions, (QStringList{"&File", "&View", "&Tools", "&Help"}));
    const QImage img = GrabWindowSurface(w).convertToFormat(QImage::Format_RGB32);
    const QString dir = qEnvironmentVariable("QUILLORY_FRAME_SHOTS");
    if (!dir.isEmpty())
        img.save(dir + QStringLiteral("/main-window-frame-objects.png"));
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->ObjectRect.Left, 10);
    EXPECT_EQ(items[3]->ObjectRect.Left, items[2]->ObjectRect.Right);
    EXPECT_EQ(img.pixel(items[0]->ObjectRect.Left + 1, 32) | 0xff000000u, frameskin::kItemEnd);
    EXPECT_EQ(img.pixel(items[1]->ObjectRect.Left + 6, 23) | 0xff000000u, frameskin::kItemNormal);
    int text = 0;
    for (int y = 2; y < 19; ++y)
        for (int x = 10; x < w->width() / 2; ++x)
            text += (img.pixel(x, y) | 0xff000000u) == frameskin::kCaptionText;
    EXPECT_GT(text, 20) << "the caption object writes the window's caption";
    auto* close = dynamic_cast<TspSkinStdButtonObject*>(sf->ObjectList[sf->GetIndex(QStringLiteral("closebutton"))]);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(img.pixel(close->ObjectRect.Left + 8, close->ObjectRect.Top + 8) | 0xff000000u, frameskin::kBtnNormal);

    const TRect r = items[0]->ObjectRect;
    win->Perform(WM_NCLBUTTONDOWN, 19, MakeLParam(win->Left() + r.Left + 5, win->Top() + r.Top + 5));
    win->Perform(WM_NCLBUTTONUP, 19, MakeLParam(win->Left() + r.Left + 5, win->Top() + r.Top + 5));
    EXPECT_TRUE(items[0]->FDown);
    EXPECT_TRUE(sf->SkinMenu()->Visible()) << "File's menu opened";
    sf->SkinMenu()->Hide();
    EXPECT_FALSE(items[0]->FDown);
    sf->SetSkinData(old);
}

// The picture for the documentation: the main window's frames and the download list in a test
// skin made here (nine-zone pictures, as the skin tests use), with a finished, a running and a
// failed task. Taken only when asked, under a real X server.
TEST_F(MainWindowTest, ScreenshotInTheTestSkin)
{
    const QString dir = qEnvironmentVariable("QUILLORY_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "QUILLORY_SCREENSHOT_DIR not set";
    makeWindow();
    TspSkinData* sd = win->sdMain;
    const auto add = [sd](TspDataSkinCustomControl* rec, const char* name, int w, int h, int k, int index) {
        QImage img(w, h, QImage::Format_RGB32);
        const int xs[4] = {0, k, w - k, w}, ys[4] = {0, k, h - k, h};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) {
                const QColor c(30 + (index * 47) % 180, 60 + (row * 3 + col) * 18, 220 - (index * 23) % 120);
                for (int y = ys[row]; y < ys[row + 1]; ++y)
                    for (int x = xs[col]; x < xs[col + 1]; ++x)
                        img.setPixel(x, y, (row == 1 && col == 1) ? QColor(c).lighter(160).rgb() : c.rgb());
            }
        auto* bmp = new TBitmap;
        bmp->SetImage(img);
        rec->IDName = QString::fromLatin1(name);
        rec->PictureIndex = int(sd->FActivePictures.size());
        sd->FActivePictures.append(bmp);
        rec->SkinRect = Rect(0, 0, w, h);
        rec->LTPoint = Point(k, k);
        rec->RTPoint = Point(w - k, k);
        rec->LBPoint = Point(k, h - k);
        rec->RBPoint = Point(w - k, h - k);
        rec->ClRect = Rect(k, k, w - k, h - k);
        sd->CtrlList.append(rec);
        return rec;
    };
    add(new TspDataSkinPanelControl, "panel", 60, 40, 3, 1);
    auto* lb = static_cast<TspDataSkinListBox*>(add(new TspDataSkinListBox, "listbox", 80, 80, 4, 2));
    lb->SItemRect = Rect(0, 0, 80, 24);
    lb->ActiveItemRect = Rect(0, 0, 80, 24);
    lb->FocusItemRect = Rect(0, 0, 80, 24);
    lb->ItemTextRect = Rect(6, 2, 74, 22);
    lb->FontColor = clWhite;
    lb->ActiveFontColor = clYellow;
    lb->FocusFontColor = clYellow;
    auto* vs = static_cast<TspDataSkinScrollBarControl*>(add(new TspDataSkinScrollBarControl, "vscrollbar", 16, 80, 16, 3));
    vs->RTPoint = Point(0, 0);
    vs->RBPoint = Point(0, 0);
    vs->LBPoint = Point(0, 64);
    vs->TrackArea = Rect(0, 16, 16, 64);
    vs->UpButtonRect = Rect(0, 64, 16, 80);
    vs->DownButtonRect = Rect(0, 0, 16, 16);
    vs->ThumbRect = Rect(2, 20, 14, 40);
    auto* hs = static_cast<TspDataSkinSplitterControl*>(add(new TspDataSkinSplitterControl, "hsplitter", 40, 6, 2, 4));
    hs->LBPoint = Point(0, 0);
    hs->RBPoint = Point(0, 0);
    auto* rb = static_cast<TspDataSkinButtonControl*>(add(new TspDataSkinButtonControl, "resizebutton", 40, 20, 3, 5));
    rb->FontColor = clWhite;
    sd->Empty = false;
    DemoService service({QStringLiteral("--slow-rate"), QStringLiteral("2000")});
    ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
    win->Show();
    TMultiDownloader* q = win->qvDownloader;
    q->SetMaxTasks(1);
    const QString temp = root.path() + QStringLiteral("/shot");
    QDir().mkpath(temp);
    // The first task runs (the service sends slowly); the others wait behind it, and the list is
    // told that one of them finished and the other failed, which is what it draws from.
    const struct {
        const char* title;
        QString url;
    } tasks[] = {{"Moonlight Over Harbour", service.baseUrl() + QStringLiteral("/get_video?video_id=slow&t=TKslow")},
                 {"Yellow Submarine Dreams", service.baseUrl() + QStringLiteral("/get_video?video_id=a&t=TKa")},
                 {"Broken Link Blues", service.baseUrl() + QStringLiteral("/nothing-here")}};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(q->Append(tasks[i].url, temp + QStringLiteral("/%1.mtd").arg(i), false, KDirect, QString()));
        q->DownloadList()->GetItem(i)->Comment()->SetValues(QStringLiteral("Title"), QString::fromLatin1(tasks[i].title));
    }
    win->ShowDownloadList(true);
    frmDownloadList->SetSkinData(sd);
    win->spSkinForm1->ChangeSkinDataWalk(nullptr, win);
    win->splBottom->SetSkinData(sd);
    frmDownloadList->RefreshList();
    q->Resume();
    WaitUntil([&] { return q->DownloadList()->GetItem(0)->DownloadState() == KDownloading; }, 5000);
    RunEventsFor(1500);
    frmDownloadList->qvDownloaderStateChanged(q, 1, KFinished);
    frmDownloadList->qvDownloaderStateChanged(q, 2, KFailed);
    frmDownloadList->lvDL->SetItemIndex(1);
    RunEventsFor(500);
    QDir().mkpath(dir);
    const QImage img = win->Handle()->grab().toImage();
    ASSERT_TRUE(img.save(dir + QStringLiteral("/main-window-test-skin.png")));
}
