// The options dialog: what it shows, what OK stores and what Cancel leaves alone, and the queue's
// limit changed while tasks run (the demo service's slow stream keeps them downloading).
#include "PanelsEnv.h"

#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinEdits.h"
#include "platform/gui/core/Graphics.h"
#include "Components/skin/spMessages.h"
#include "app/core/Autostart.h"
#include "app/uSettings.h"
#include "Components/skin/SkinTabs.h"
#include "Components/skin/SkinData.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/spFrameObjects.h"
#include "tools/skins/SkinContrast.h"
#include "app/uStatus.h"
#include "downloads/MultiDownloader.h"
#include "framework/core/HttpTransferThread.h"
#include "framework/CLEngine.h"
#include "framework/core/CLSettings.h"
#include "support/DemoService.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Opens the dialog modally; act runs once it is up, and presses its buttons.
int runDialog(TMultiDownloader* queue, const std::function<void(TfrmSettings*)>& act)
{
    // ShowModal does not return until the dialog closes, so act has to end by clicking OK or
    // Cancel. The hook is one static shared by all forms; the comparison keeps act from running
    // for some other modal form that opens meanwhile.
    TfrmSettings dlg(nullptr, queue);
    TCustomForm::OnModalShownHook = [&](TCustomForm* f) {
        if (f == &dlg)
            act(&dlg);
    };
    const int result = dlg.ShowModal();
    // The hook refers to dlg and act, which are gone once this function returns.
    TCustomForm::OnModalShownHook = nullptr;
    return result;
}

// Each test gets a new fixture object and so a new PanelsEnv: settings stored by one test do not
// reach the next.
class OptionsDialogTest : public ::testing::Test {
protected:
    PanelsEnv env;
};

TEST_F(OptionsDialogTest, LayoutOfTheDialog)
{
    // Neither a queue nor showing the dialog is needed here, since only values set during
    // construction are read.
    TfrmSettings dlg(nullptr, nullptr);
    EXPECT_EQ(dlg.Caption(), "Options");
    EXPECT_EQ(dlg.ClientWidth(), 425);
    EXPECT_EQ(dlg.ClientHeight(), 307);
    EXPECT_EQ(dlg.edtMaxTasks->MinValue(), 1);
    EXPECT_EQ(dlg.edtMaxTasks->MaxValue(), 10);
    // These results are what let a Click on either button end ShowModal, and they are what
    // runDialog returns.
    EXPECT_EQ(dlg.btnOk->ModalResult(), mrOk);
    EXPECT_EQ(dlg.btnCancel->ModalResult(), mrCancel);
    EXPECT_EQ(dlg.cbAutoRun->Caption(), "Automatically run when I log in to my desktop");
    EXPECT_EQ(dlg.btnClearShowAgainFlag->Caption(), "Clear Show Again Flag");
}

TEST_F(OptionsDialogTest, BoxesAreLoadedAndStoredOnlyOnOk)
{
    // The pointer to member lets one loop body handle every box: d->*b.box picks the box from
    // whichever dialog is open.
    struct Box {
        const char* key;
        TspSkinCheckRadioBox* TfrmSettings::*box;
    };
    const std::vector<Box> boxes = {
        {"Settings.AutoRun", &TfrmSettings::cbAutoRun},
        {"Update.AutoCheck", &TfrmSettings::cbAutoUpdate},
        {"Settings.ShowListWhenAddTask", &TfrmSettings::cbShowAddTask},
    };
    for (const Box& b : boxes) {
        // Both starting values are tried, so a box that ignores the setting and always opens the
        // same way is caught. The second dialog relies on Cancel having left the initial value in
        // place.
        for (bool initial : {false, true}) {
            GetCLSettings()->SetSettingBool(b.key, initial);
            // Cancel: the flipped box is not stored.
            EXPECT_EQ(runDialog(nullptr, [&](TfrmSettings* d) {
                          EXPECT_EQ((d->*b.box)->Checked(), initial) << b.key;
                          (d->*b.box)->SetChecked(!initial);
                          d->btnCancel->Click();
                      }),
                      mrCancel);
            EXPECT_EQ(GetCLSettings()->GetSettingBool(b.key), initial) << b.key;
            // OK stores it.
            EXPECT_EQ(runDialog(nullptr, [&](TfrmSettings* d) {
                          (d->*b.box)->SetChecked(!initial);
                          d->btnOk->Click();
                      }),
                      mrOk);
            EXPECT_EQ(GetCLSettings()->GetSettingBool(b.key), !initial) << b.key;
        }
    }
}

TEST_F(OptionsDialogTest, StartAtLogonIsWrittenAndRemovedOnlyOnOk)
{
    // The entry's file name is derived from the program name, so the name is set before any dialog
    // runs.
    GetCLSettings()->SetSettingString("APP.Name", "Quillory Test");
    const QString entry = AutostartFileName("Quillory Test");
    // Stops the test before a dialog can write an entry outside the sandbox, for example into the
    // real user's autostart folder.
    ASSERT_TRUE(entry.startsWith(env.root())) << qPrintable(entry);
    ASSERT_FALSE(QFile::exists(entry));

    runDialog(nullptr, [](TfrmSettings* d) {
        d->cbAutoRun->SetChecked(true);
        d->btnCancel->Click();
    });
    EXPECT_FALSE(QFile::exists(entry));
    runDialog(nullptr, [](TfrmSettings* d) {
        d->cbAutoRun->SetChecked(true);
        d->btnOk->Click();
    });
    ASSERT_TRUE(QFile::exists(entry));
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Exec is the key of a desktop entry that holds the command to start.
    EXPECT_TRUE(f.readAll().contains("Exec="));
    f.close();

    // Unticking and cancelling keeps the entry; unticking and OK deletes it.
    runDialog(nullptr, [](TfrmSettings* d) {
        EXPECT_TRUE(d->cbAutoRun->Checked());
        d->cbAutoRun->SetChecked(false);
        d->btnCancel->Click();
    });
    EXPECT_TRUE(QFile::exists(entry));
    runDialog(nullptr, [](TfrmSettings* d) {
        d->cbAutoRun->SetChecked(false);
        d->btnOk->Click();
    });
    EXPECT_FALSE(QFile::exists(entry));
    // The stored setting has to follow the file, or the box would open ticked with no entry behind
    // it.
    EXPECT_FALSE(GetCLSettings()->GetSettingBool("Settings.AutoRun"));
}

TEST_F(OptionsDialogTest, RestartBoxIsTheRememberedAnswer)
{
    struct Case {
        int stored;  // 0: nothing remembered
        bool ticked;
    };
    // The remembered answer is a modal result: 1 is OK (restart), 2 is Cancel. With nothing
    // remembered the box opens ticked, the same as for 1.
    for (const Case& c : std::vector<Case>{{0, true}, {1, true}, {2, false}}) {
        // Forgets what the previous round's OK stored; without this the case with nothing
        // remembered could not be set up reliably.
        GetCLSettings()->ClearShowAgainFlag();
        if (c.stored)
            GetCLSettings()->SetMessageShowAgainResult(TfrmSettings::KRestartMessageID, c.stored);
        runDialog(nullptr, [&](TfrmSettings* d) {
            EXPECT_EQ(d->cbRestart->Checked(), c.ticked) << c.stored;
            // The box is flipped before OK, so the stored answer must be the opposite of the one
            // shown: a box that opened ticked is now unticked and stores 2, the other way round it
            // stores 1.
            d->cbRestart->SetChecked(!c.ticked);
            d->btnOk->Click();
        });
        EXPECT_EQ(GetCLSettings()->GetMessageShowAgainResult(TfrmSettings::KRestartMessageID), c.ticked ? 2 : 1);
    }
}

TEST_F(OptionsDialogTest, ClearShowAgainFlagBringsTheRestartQuestionBack)
{
    TCLSettings* s = GetCLSettings();
    // The user had asked not to see the question again and answered Cancel (remove).
    s->SetMessageShowAgainFlag(24, false);
    s->SetMessageShowAgainResult(24, 2);
    // A second message, unrelated to the restart question, shows that the button brings back more
    // than that one.
    s->SetMessageShowAgainFlag(19, false);

    int boxes = 0;
    // Asks the restart question as the program would. A box that really opens is counted and
    // answered with OK; a suppressed one leaves the count alone and returns the remembered answer.
    // The hook is set on each call because runDialog clears it.
    auto ask = [&] {
        TCustomForm::OnModalShownHook = [&](TCustomForm* f) {
            ++boxes;
            f->SetModalResult(mrOk);
        };
        const int answer = env.engine()->ShowMessageEx("MsgBox.ContinueLastTask", {}, 24, mtConfirmation, mbOKCancel, 0, false);
        TCustomForm::OnModalShownHook = nullptr;
        return answer;
    };
    // The remembered 2 comes back although no box was shown.
    EXPECT_EQ(ask(), 2);
    EXPECT_EQ(boxes, 0);

    runDialog(nullptr, [](TfrmSettings* d) {
        EXPECT_FALSE(d->cbRestart->Checked());
        d->btnClearShowAgainFlag->Click();
        // The forgotten answer reads as "restart" again.
        EXPECT_TRUE(d->cbRestart->Checked());
        d->btnOk->Click();
    });
    // Flag and answer are separate: the flag decides whether the question is shown, the answer
    // only what is returned when it is not. That is why the question appears again although OK has
    // just stored a 1.
    EXPECT_TRUE(s->GetMessageShowAgainFlag(24));
    EXPECT_TRUE(s->GetMessageShowAgainFlag(19));
    EXPECT_EQ(s->GetMessageShowAgainResult(24), 1);
    EXPECT_EQ(ask(), mrOk);
    // The count is the real proof, since mrOk has the same value as the remembered 1.
    EXPECT_EQ(boxes, 1);
}

// ---- the queue's limit with running tasks ----

class OptionsQueueTest : public DemoServiceTest {
protected:
    // Passed to the demo service at its start; a transfer that finished early would free its place
    // and upset the expected states.
    QStringList serviceArgs() const override { return {"--slow-rate", "16384"}; }
    void SetUp() override
    {
        // The base class comes first because appendSlow needs the running service.
        DemoServiceTest::SetUp();
        // Supplies the plural status text; the number of running tasks replaces %d.
        env = std::make_unique<PanelsEnv>("Info.MultiTask=%d tasks are running.\n");
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        // The queue is a member and still exists after TearDown, so it is stopped and emptied by
        // hand while the settings, the engine and the service are still there.
        queue.StopAll();
        queue.DownloadList()->ClearAll();
        // Cut-off transfer threads free themselves; none may outlive the test.
        EXPECT_TRUE(WaitUntil([] { return THttpTransferThread::LiveCount() == 0; }));
        // Freed only after the transfer threads are gone, and before the base class ends the
        // service.
        env.reset();
        DemoServiceTest::TearDown();
    }
    void appendSlow(int n)
    {
        // The n in the query gives each task a URL of its own for the same stream, and each has
        // its own target file.
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(queue.Append(service->baseUrl() + QString("/media/slow.low.flv?n=%1").arg(i),
                                     dir.filePath(QString("s%1.mtd").arg(i)), false, KDirect, QString()));
    }
    // The states in list order, so one comparison shows both how many tasks run and which ones.
    std::vector<int> states()
    {
        std::vector<int> out;
        for (int i = 0; i < queue.DownloadList()->ItemCount(); ++i)
            out.push_back(int(queue.DownloadList()->GetItem(i)->DownloadState()));
        return out;
    }
    // Looks only at the first n tasks, and the list must hold at least that many. It says nothing
    // about the rest: allDownloading(1) is also true when three run, so the tests compare states()
    // as well.
    bool allDownloading(int n)
    {
        for (int i = 0; i < n; ++i)
            if (queue.DownloadList()->GetItem(i)->DownloadState() != KDownloading)
                return false;
        return true;
    }

    // A pointer rather than a plain member, so that SetUp can create it after the service and
    // TearDown can free it before the service stops.
    std::unique_ptr<PanelsEnv> env;
    QTemporaryDir dir;
    TMultiDownloader queue;
};

TEST_F(OptionsQueueTest, RaisingTheLimitStartsWaitingTasks)
{
    queue.SetMaxTasks(1);
    GetCLSettings()->SetSettingInteger("Settings.MaxTasks", 7);  // the dialog shows the live limit
    appendSlow(3);
    queue.Resume();
    ASSERT_TRUE(WaitUntil([&] { return allDownloading(1); }));
    // Places are given in list order: with a limit of 1 the first task runs and the others wait.
    EXPECT_EQ(states(), (std::vector<int>{KDownloading, KReady, KReady}));

    runDialog(&queue, [](TfrmSettings* d) {
        EXPECT_EQ(d->edtMaxTasks->Value(), 1);
        d->edtMaxTasks->SetValue(3);
        d->btnOk->Click();
    });
    // The limit and the setting change before the dialog returns, but the waiting tasks need time
    // to connect, hence the wait below.
    EXPECT_EQ(queue.MaxTasks(), 3);
    EXPECT_EQ(GetCLSettings()->GetSettingInteger("Settings.MaxTasks"), 3);
    ASSERT_TRUE(WaitUntil([&] { return allDownloading(3); }));

    TfrmStatus status;
    // Fills StatusInfo from the queue: three running tasks put 3 into the plural text given in
    // SetUp.
    UpdateTaskStatus(&queue, &status);
    EXPECT_EQ(status.StatusInfo, "3 tasks are running.");
}

TEST_F(OptionsQueueTest, LoweringTheLimitPutsRunningTasksBackToWaiting)
{
    queue.SetMaxTasks(3);
    appendSlow(3);
    queue.Resume();
    ASSERT_TRUE(WaitUntil([&] { return allDownloading(3); }));

    runDialog(&queue, [](TfrmSettings* d) {
        EXPECT_EQ(d->edtMaxTasks->Value(), 3);
        d->edtMaxTasks->SetValue(1);
        d->btnOk->Click();
    });
    EXPECT_EQ(queue.MaxTasks(), 1);
    // Checked without waiting: the lower limit has already taken effect when OK returns. The first
    // task in the list goes on, the later ones give up their places.
    EXPECT_EQ(states(), (std::vector<int>{KDownloading, KReady, KReady}));
    // Gives the stopped transfers time to report back; a late report must not change a waiting
    // task's state or start it again.
    RunEventsFor(300);
    EXPECT_EQ(states(), (std::vector<int>{KDownloading, KReady, KReady}));
    TfrmStatus status;
    UpdateTaskStatus(&queue, &status);
    // A single task has a text of its own, not the plural one with 1 put in.
    EXPECT_EQ(status.StatusInfo, "1 task is running.");
}

TEST_F(OptionsQueueTest, CancelKeepsTheLimit)
{
    queue.SetMaxTasks(2);
    GetCLSettings()->SetSettingInteger("Settings.MaxTasks", 2);
    runDialog(&queue, [](TfrmSettings* d) {
        // 9 lies within the edit's range of 1 to 10, so it is Cancel and not the range that keeps
        // the limit at 2.
        d->edtMaxTasks->SetValue(9);
        d->btnCancel->Click();
    });
    EXPECT_EQ(queue.MaxTasks(), 2);
    EXPECT_EQ(GetCLSettings()->GetSettingInteger("Settings.MaxTasks"), 2);
}

}  // namespace

namespace {

// The dialog draws its frame, boxes and buttons in the default look; with QUILLORY_SCREENSHOT set
// the picture is saved there (run under Xvfb for the documentation).
TEST_F(OptionsDialogTest, DrawsItsControls)
{
    GetCLSettings()->SetSettingBool("Update.AutoCheck", true);
    GetCLSettings()->SetSettingBool("Settings.ShowListWhenAddTask", true);
    // Declared before the dialog, which is given its address, and so destroyed after it.
    TMultiDownloader queue;
    queue.SetMaxTasks(3);
    TfrmSettings dlg(nullptr, &queue);
    dlg.Show();
    // Show returns at once, unlike ShowModal; these rounds let the pending layout and paint events
    // run before the picture is taken.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    const QImage img = dlg.Handle()->grab().toImage();
    // The picture is the whole window, the frame the form controller draws included.
    ASSERT_EQ(img.width(), dlg.Handle()->width());
    // Reads the picture at a point given in a control's own coordinates, by way of the screen: the
    // control's screen position minus the window's. This needs one picture pixel per window unit,
    // which the width check above confirms.
    auto at = [&](TControl* c, int x, int y) {
        const TPoint p = c->ClientToScreen(Point(x, y));
        const QPoint o = dlg.Handle()->mapToGlobal(QPoint(0, 0));
        return QColor(img.pixel(p.X - o.x(), p.Y - o.y()));
    };
    // OK is the default button and another kind of control has the focus: it shows the hot look.
    EXPECT_EQ(at(dlg.btnOk, 0, 0), QColor(0, 0, 128));
    // Cancel shows the normal look: (0, 0) is on its border, (3, 3) on its face.
    EXPECT_EQ(at(dlg.btnCancel, 0, 0), ToQColor(clBtnShadow));
    EXPECT_EQ(at(dlg.btnCancel, 3, 3), ToQColor(clBtnFace));
    // The page control's frame around the page, and its one tab.
    EXPECT_EQ(at(dlg.tsGeneral, -1, 100), ToQColor(clBtnShadow));
    EXPECT_EQ(dlg.pcSettings->PageCount(), 1);
    EXPECT_TRUE(dlg.tsGeneral->TabVisible());
    // The edit shows the limit of the queue handed to the dialog.
    EXPECT_EQ(dlg.edtMaxTasks->Edit()->Text(), "3");

    // qgetenv gives an empty array for an unset variable, so an ordinary run writes no picture.
    const QByteArray out = qgetenv("QUILLORY_SCREENSHOT");
    if (!out.isEmpty()) {
        ASSERT_TRUE(img.save(QString::fromLocal8Bit(out), "PNG"));
    }
}

}  // namespace

// In the shipped skins with a skinned frame the dialog's caption offers close and the system menu
// only: it is a fixed dialog that closes with OK and Cancel. And in the dark skin the number in the
// spin edit stands readable on the edit's own dark field.
TEST_F(OptionsDialogTest, InTheShippedSkinsTheFrameAndTheSpinEditFitADialog)
{
    for (const char* file : {"Default.skn", "Midnight.skn"}) {
        SCOPED_TRACE(file);
        TspSkinData sd;
        sd.LoadFromCompressedFile(QStringLiteral(QUILLORY_TEST_PROGRAM_DIR "/skins/") + QLatin1String(file));
        ASSERT_FALSE(sd.Empty);
        // Set before the dialog is built, so that it is created with the skin in place. The engine
        // gets a pointer to a local object, which the end of the loop body takes back.
        env.engine()->SetSkinData(&sd);
        TMultiDownloader queue;
        queue.SetMaxTasks(7);
        TfrmSettings dlg(nullptr, &queue);
        dlg.Show();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        // Other skin objects drop out through the cast, hidden buttons through Visible. Sorting
        // makes the comparison independent of the order in which the skin lists them.
        QStringList shown;
        for (TspActiveSkinObject* o : dlg.spSkinForm1->ObjectList)
            if (auto* b = dynamic_cast<TspSkinStdButtonObject*>(o); b && b->Visible)
                shown << b->IDName;
        shown.sort();
        EXPECT_EQ(shown, QStringList({"closebutton", "sysmenubutton"}));

        // The spin edit's field: its most common colour is the field, and some pixel of the
        // number stands out from it as readable text does.
        const QImage all = dlg.Handle()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const TPoint at = dlg.edtMaxTasks->ClientToScreen(Point(0, 0));
        const QPoint o = dlg.Handle()->mapToGlobal(QPoint(0, 0));
        // Cuts away 3 pixels of border on the left, top and bottom, and 21 on the right where a
        // spin edit has its arrows, so only field and number are counted.
        const QImage box = all.copy(at.X - o.x() + 3, at.Y - o.y() + 3, dlg.edtMaxTasks->Width() - 24,
                                    dlg.edtMaxTasks->Height() - 6);
        QHash<QRgb, int> count;
        for (int y = 0; y < box.height(); ++y)
            for (int x = 0; x < box.width(); ++x)
                ++count[box.pixel(x, y) & 0xFFFFFF];
        // Starts from black. If black does not occur in the picture, value() gives -1 and the
        // first colour met replaces it; if it does, its own count is the one to beat.
        QRgb field = 0;
        for (auto it = count.cbegin(); it != count.cend(); ++it)
            if (it.value() > count.value(field, -1))
                field = it.key();
        const bool dark = QByteArray(file) == "Midnight.skn";
        // qGray runs from 0 to 255. The check works both ways: the field must be below 96 in
        // Midnight.skn and at least 96 in Default.skn.
        EXPECT_EQ(qGray(field) < 96, dark) << "the field wears the skin: " << std::hex << field;
        // 1 is the lowest contrast ratio, that of a colour with itself. The best pixel counts,
        // because the smoothed edges of the digits blend into the field and stay below the full
        // contrast.
        double best = 1;
        for (int y = 0; y < box.height(); ++y)
            for (int x = 0; x < box.width(); ++x)
                best = std::max(best, skingen::ContrastRatio(QColor(box.pixel(x, y)), QColor(field)));
        EXPECT_GE(best, skingen::kMinContrast) << "the number is readable on the field";
        dlg.Hide();
        // sd ends with this round of the loop, so the engine must let go of it first.
        env.engine()->SetSkinData(nullptr);
    }
}
