// The automatic check of the deferred start-up and the wait for a first reply.
#include "Components/skin/SkinCtrls.h"
#include "UpdateFixture.h"
#include "framework/CLEngine.h"
#include "framework/core/CLSettings.h"
#include "framework/CLUpdateForm.h"
#include "platform/gui/core/Messages.h"
#include "platform/rtl/DateUtils.h"
#include <QTcpServer>
#include <QTcpSocket>

namespace {
// One start situation and its expected outcome. When request is false the test returns early, so
// windowShown and helpModified play no part in such rows.
struct AutoCase {
    const char* name;
    const char* settings;  // setting.dat lines
    double lastDateAgo;    // days before now; < 0: no "Update.LastDate"
    const char* mode;
    bool viaInitPost;      // through the deferred start-up instead of AppUpdateAuto
    bool request;          // the service is asked
    bool windowShown;      // the new version is shown
    bool helpModified;     // the reply's "__MODIFY__.URL.help" applied
};

// GoogleTest picks this up to print a parameter by its name in messages instead of dumping its raw
// bytes.
void PrintTo(const AutoCase& c, std::ostream* os) { *os << c.name; }

class AutoUpdate : public UpdateTest, public ::testing::WithParamInterface<AutoCase> {};
}  // namespace

// Runs one row through either entry point. Rows without a request must leave the log, the windows
// and the stored date untouched; the others are followed until the reply has been counted.
TEST_P(AutoUpdate, ChecksWhenDueAndShowsOnlyWhatTheUserChose)
{
    const AutoCase& c = GetParam();
    writeUserSettings(c.settings);
    TCLEngine* e = engine();
    ASSERT_TRUE(service->setUpdateMode(c.mode));
    if (c.lastDateAgo >= 0)
        settings()->SetSettingFloat("Update.LastDate", Now() - c.lastDateAgo);
    // Read back from the store, not computed again, so the exact comparison further down works on
    // the very value that was stored. Without a stored date it reads as 0.
    const double lastBefore = settings()->GetSettingFloat("Update.LastDate");

    if (c.viaInitPost)
        e->InitPost();
    else
        e->AppUpdateAuto();

    if (!c.request) {
        // That nothing happens cannot be waited for, so events run for a fixed time in which a
        // wrong request would show up.
        RunEventsFor(400);
        EXPECT_TRUE(service->log("/update").isEmpty());
        EXPECT_TRUE(windows().isEmpty());
        EXPECT_EQ(settings()->GetSettingFloat("Update.LastDate"), lastBefore);
        return;
    }
    // The window exists as soon as the check starts, even in rows where the user never gets to see
    // it.
    ASSERT_EQ(windows().size(), 1);
    TfrmCLUpdateForm* w = windows().first();
    EXPECT_FALSE(w->Visible());  // never shown while connecting
    // The counter reaching 1 marks the reply as processed. Visibility is checked only after a
    // further run of events, because showing is a separate, queued step.
    ASSERT_TRUE(WaitUntil([&] { return settings()->GetSettingInteger("Update.Times") == 1; }));
    RunEventsFor(100);  // the result is shown from the message queue
    EXPECT_EQ(service->log("/update").size(), 1);
    EXPECT_GT(settings()->GetSettingFloat("Update.LastDate"), lastBefore);
    EXPECT_EQ(w->Visible(), c.windowShown);
    if (c.windowShown) {
        EXPECT_EQ(w->lbInfo->Lines()->Text().trimmed(), "Quillory 2.0 is available.");
        EXPECT_TRUE(w->pnOkCancel->Visible());
    }
    EXPECT_EQ(settings()->GetSettingString("URL.help"),
              c.helpModified ? service->baseUrl() + "/redirect?ACTION=help2" : QString());
    EXPECT_FALSE(settings()->GetSettingExists("TemporaryDir"));
}

// Rows without RunTimes stand for the first start. With Update.Days=7 a check two days ago is not
// yet due and one eight days ago is. Update.AutoCheck=0 or Update.NoAutoCheck=1 suppresses the
// window but not the request. Update.BeginAuto matters to the rows that go through InitPost:
// without it the deferred start-up sends nothing.
INSTANTIATE_TEST_SUITE_P(
    Starts, AutoUpdate,
    ::testing::Values(
        // The very first start asks and applies the reply, but shows nothing, not even a new version.
        AutoCase{"firstStartNewVersion", "Update.AutoCheck=1\n", -1, "new", false, true, false, false},
        AutoCase{"firstStartModify", "Update.AutoCheck=1\n", -1, "modify", false, true, false, true},
        AutoCase{"sevenDaysTwoDaysOld", "RunTimes=3\nUpdate.AutoCheck=1\nUpdate.Days=7\n", 2, "new", false, false,
                 false, false},
        AutoCase{"sevenDaysEightDaysOld", "RunTimes=3\nUpdate.AutoCheck=1\nUpdate.Days=7\n", 8, "new", false, true,
                 true, false},
        AutoCase{"userDidNotChoose", "RunTimes=3\nUpdate.AutoCheck=0\n", -1, "new", false, true, false, false},
        AutoCase{"choiceHidden", "RunTimes=3\nUpdate.AutoCheck=1\nUpdate.NoAutoCheck=1\n", -1, "new", false, true,
                 false, false},
        AutoCase{"latestNeverShown", "RunTimes=3\nUpdate.AutoCheck=1\n", -1, "latest", false, true, false, false},
        AutoCase{"startUpWithBeginAuto", "RunTimes=3\nUpdate.AutoCheck=1\nUpdate.BeginAuto=1\n", -1, "new", true,
                 true, true, false},
        AutoCase{"startUpWithoutBeginAuto", "RunTimes=3\nUpdate.AutoCheck=1\n", -1, "new", true, false, false,
                 false}),
    [](const ::testing::TestParamInfo<AutoCase>& i) { return std::string(i.param.name); });

TEST_F(UpdateTest, AutomaticWindowCountsDownFromAtLeastFiveSeconds)
{
    writeUserSettings("RunTimes=3\nUpdate.AutoCheck=1\nUpdate.AutoClose=1\nUpdate.DelaySeconds=2\n");
    TCLEngine* e = engine();
    ASSERT_TRUE(service->setUpdateMode("new"));
    e->AppUpdateAuto();
    TfrmCLUpdateForm* w = windows().value(0);
    ASSERT_NE(w, nullptr);
    // The configured 2 seconds are raised to the minimum of 5, which is also the number the label
    // starts from.
    EXPECT_EQ(w->DelaySeconds(), 5);
    ASSERT_TRUE(WaitUntil([&] { return w->lblTimer->Visible(); }));
    EXPECT_EQ(w->lblTimer->Caption(), "This window will close in 5 sec(s)...");
    EXPECT_TRUE(w->Visible());
    // The limit is well above the five seconds of the countdown, so a slow machine does not fail
    // the test.
    ASSERT_TRUE(WaitUntil([&] { return !w->Visible(); }, 20000));
    EXPECT_EQ(w->lblTimer->Caption(), "This window will close in 0 sec(s)...");
}

TEST_F(UpdateTest, WaitFirstUpdateRunsOnceInTheCompactLayout)
{
    TCLEngine* e = engine();
    ASSERT_TRUE(service->setUpdateMode("latest"));
    bool compact = false;
    // AppWaitFirstUpdate blocks while its window is open, so the layout can be examined only from
    // this hook. The result is kept in a local and checked after the call returns.
    TCustomForm::OnModalShownHook = [&](TCustomForm* f) {
        auto* w = qobject_cast<TfrmCLUpdateForm*>(f);
        ASSERT_NE(w, nullptr);
        // The client height must equal that of the progress panel, so the hidden panels may leave
        // no blank space in the window.
        compact = w->pnProcess->Visible() && !w->pnInfo->Visible() && !w->pnOK->Visible() && !w->pnLogo->Visible()
                  && w->BorderStyle() == bsNone && w->ClientHeight() == w->pnProcess->Height();
    };
    EXPECT_TRUE(e->AppWaitFirstUpdate());  // the window closes itself once the reply is in
    EXPECT_TRUE(compact);
    EXPECT_TRUE(windows().isEmpty());
    EXPECT_EQ(settings()->GetSettingInteger("Update.Times"), 1);
    EXPECT_EQ(service->log("/update").size(), 1);

    // A reply was received once: no second request.
    EXPECT_TRUE(e->AppWaitFirstUpdate());
    // The second call succeeds from the stored state alone; the log still has the single entry of
    // the first.
    EXPECT_EQ(service->log("/update").size(), 1);
}

TEST_F(UpdateTest, WaitFirstUpdateFailsOnNotFoundAndOnEscape)
{
    TCLEngine* e = engine();
    ASSERT_TRUE(service->setUpdateMode("e404"));
    EXPECT_FALSE(e->AppWaitFirstUpdate());
    // A failed request does not count as a check: the date stays at 0.
    EXPECT_EQ(settings()->GetSettingFloat("Update.LastDate"), 0.0);

    // A server that accepts and never answers: only Esc ends the wait.
    QTcpServer silent;
    // No port is given, so the system picks a free one. The address is therefore built from
    // serverPort() only after listening has begun.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    // Keeping the accepted sockets also tells the hook that the request has reached the server.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { held << silent.nextPendingConnection(); });
    settings()->SetSettingString("URL.Update", QString("http://127.0.0.1:%1/update").arg(silent.serverPort()));
    bool escaped = false;
    TCustomForm::OnModalShownHook = [&](TCustomForm* f) {
        auto* w = qobject_cast<TfrmCLUpdateForm*>(f);
        ASSERT_NE(w, nullptr);
        // Esc is sent only once the connection is in, so it interrupts a running request and not
        // one that has yet to start.
        WaitUntil([&] { return !held.isEmpty(); }, 5000);
        EXPECT_TRUE(w->Updating());
        int key = VK_ESCAPE;
        w->KeyUp(key, 0);
        escaped = true;
    };
    EXPECT_FALSE(e->AppWaitFirstUpdate());
    EXPECT_TRUE(escaped);
    EXPECT_FALSE(held.isEmpty());
    EXPECT_TRUE(windows().isEmpty());
    // Gives leftover events of the stopped request time to run before checking that nothing was
    // counted or dated.
    RunEventsFor(200);
    EXPECT_EQ(settings()->GetSettingInteger("Update.Times"), 0);
    EXPECT_EQ(settings()->GetSettingFloat("Update.LastDate"), 0.0);
}

TEST_F(UpdateTest, TheCompactLayoutsCancelButtonStopsTheWaitAndKeepsTheUsersChoice)
{
    TCLEngine* e = engine();
    QTcpServer silent;  // accepts and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { held << silent.nextPendingConnection(); });
    settings()->SetSettingString("URL.Update", QString("http://127.0.0.1:%1/update").arg(silent.serverPort()));
    // Starts from the opposite of what the hook will tick, so a true value at the end can only
    // come from the window storing the box.
    settings()->SetSettingBool("Update.AutoCheck", false);
    bool pressed = false;
    TCustomForm::OnModalShownHook = [&](TCustomForm* f) {
        auto* w = qobject_cast<TfrmCLUpdateForm*>(f);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return !held.isEmpty(); }, 5000));
        ASSERT_TRUE(w->Updating());
        // The box is changed before the cancel button is pressed, because the click ends the wait
        // and closes the window.
        w->cbAutoCheckUpdate->SetChecked(true);
        w->btnCancelProcess->Click();
        pressed = true;
    };
    EXPECT_FALSE(e->AppWaitFirstUpdate());
    // The hook refers to locals of this test, so it is dropped before they go out of scope.
    TCustomForm::OnModalShownHook = nullptr;
    // A failed ASSERT inside the hook leaves only the lambda, not the test. This flag proves that
    // the hook ran through to the click.
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(windows().isEmpty());
    EXPECT_TRUE(settings()->GetSettingBool("Update.AutoCheck"));  // the box is stored
    RunEventsFor(200);
    EXPECT_EQ(settings()->GetSettingInteger("Update.Times"), 0);  // the request was stopped
}
