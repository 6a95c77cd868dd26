// The engine on a form: its answers to the instance messages, the hand-over of a file through
// WM_COPYDATA, the deferred start-up, the title, closing on request and the session end.
#include "RunnerFixture.h"
#include "framework/CLEngine.h"
#include "framework/core/CLSettings.h"
#include "platform/gui/Forms.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/InstanceChannel.h"
#include "platform/win/Shell.h"
#include "support/Scoped.h"
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <future>
#include <memory>

namespace {
UINT msg(const char* name) { return RegisterWindowMessage(QString::fromLatin1(name)); }

class EngineTest : public RunnerFixture {
protected:
    void SetUp() override
    {
        RunnerFixture::SetUp();
        form = std::make_unique<TForm>();
        form->SetCaption("Designed");
        engine = new TCLEngine(form.get());
    }
    void TearDown() override
    {
        form.reset();
        RunnerFixture::TearDown();
    }
    LRESULT send(UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessage(form->Handle(), m, w, l); }

    std::unique_ptr<TForm> form;
    TCLEngine* engine = nullptr;
};
}  // namespace

TEST_F(EngineTest, OwnerMustBeAForm)
{
    TComponent plain;
    EXPECT_THROW(new TCLEngine(&plain), EInvalidCast);
}

TEST_F(EngineTest, BusyUntilTheDeferredStartUpHasRun)
{
    EXPECT_EQ(send(msg("CL GetAppID")), 4242);
    EXPECT_EQ(send(msg("CL IfBusy")), 1);
    form->Created();  // Loaded: skin, language, then "CL InitPost" is queued
    EXPECT_EQ(send(msg("CL IfBusy")), 1);
    EXPECT_TRUE(WaitUntil([&] { return send(msg("CL IfBusy")) == 0; }));
}

// A skin that leaves the frame to the window manager makes the window anew while the deferred
// start-up waits in the queue: it still runs, and the instance stops answering busy (a second
// start brings it to the front).
TEST_F(EngineTest, DeferredStartUpRunsWhenTheWindowIsMadeAnewBeforeIt)
{
    form->Created();
    ASSERT_EQ(send(msg("CL IfBusy")), 1);
    form->SetOwnFrame(!form->OwnFrame());
    EXPECT_TRUE(WaitUntil([&] { return send(msg("CL IfBusy")) == 0; }));
}

TEST_F(EngineTest, BusyAnswerTravelsThroughTheInstanceSocket)
{
    const QString ep = engine->InstanceEndpoint();
    ASSERT_FALSE(ep.isEmpty());
    EXPECT_EQ(QFileInfo(ep).fileName(), "{RUNNER-TEST}.TForm.sock");
    auto ask = [&](const char* name) {
        TInstanceMessage m;
        m.Name = QString::fromLatin1(name);
        auto fut = std::async(std::launch::async, [&] { return InstanceChannel::Send(ep, m); });
        WaitUntil([&] { return fut.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
        return fut.get().value_or(-1);
    };
    EXPECT_EQ(ask("CL IfBusy"), 1);
    EXPECT_EQ(ask("CL GetAppID"), 4242);
    EXPECT_EQ(ask("WM_CLOSE"), 0);  // only the program's own messages come in from outside
    engine->InitPost();
    EXPECT_EQ(ask("CL IfBusy"), 0);
}

TEST_F(EngineTest, CopyDataIsRaisedLaterFromTheQueue)
{
    QStringList got;
    bool insideCopyData = true;
    engine->OnCmdFile = [&](TObject* sender, const String& file) {
        EXPECT_EQ(sender, engine);
        got << file;
        insideCopyData = engine->InCopyData();
    };
    const QString name = QStringLiteral("/tmp/a.mp3");  // 10 characters, 20 bytes
    ASSERT_EQ(name.size(), 10);
    COPYDATASTRUCT cds;
    cds.cbData = 20;
    cds.lpData = name.utf16();
    EXPECT_EQ(send(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 0);
    EXPECT_TRUE(got.isEmpty());  // not inside WM_COPYDATA
    ASSERT_TRUE(WaitUntil([&] { return !got.isEmpty(); }));
    EXPECT_EQ(got, QStringList{name});
    EXPECT_FALSE(insideCopyData);

    // Without data the message goes on unchanged; "CL CmdParam" without a handler has no effect.
    COPYDATASTRUCT empty;
    send(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty));
    engine->OnCmdFile = nullptr;
    EXPECT_EQ(send(msg("CL CmdParam")), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(got.size(), 1);
}

TEST_F(EngineTest, TitleIsAppNameTwoBlanksAndVersionUnlessSwitchedOff)
{
    struct Case { QByteArray settings; bool includeVer; QString title; QString caption; };
    const std::vector<Case> cases = {
        {"", true, "Quillory  1.2.3.4", "Quillory  1.2.3.4"},
        {"", false, "Quillory", "Quillory"},
        {"App.NoAutoTitle=1\n", true, "Quillory  1.2.3.4", "Designed"},
    };
    for (const Case& c : cases) {
        UserSettings(c.settings);
        form->SetCaption("Designed");
        int changes = 0;
        engine->OnTitleChange = [&](TObject*) { ++changes; };
        engine->SetTitleIncludeVer(c.includeVer);
        EXPECT_EQ(engine->AppTitle(), c.title);
        EXPECT_EQ(form->Caption(), c.caption);
        EXPECT_EQ(changes, c.settings.isEmpty() ? 1 : 0);
    }
}

TEST_F(EngineTest, CloseAppAnswersFirstThenSavesWithoutAskingAndEndsTheLoop)
{
    int saves = 0;
    bool asked = false;
    form->OnCloseQuery = [&](TObject*, bool&) { asked = true; };
    engine->OnSaveWithoutAsking = [&](TObject*) { ++saves; };
    EXPECT_EQ(send(msg("CL CloseApp")), 0);
    EXPECT_EQ(saves, 0);  // the answer went out first
    EXPECT_TRUE(WaitUntil([&] { return saves == 1; }));
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(asked);
}

TEST_F(EngineTest, SessionEndIsNotedAndSaves)
{
    int saves = 0;
    engine->OnSaveWithoutAsking = [&](TObject*) { ++saves; };
    EXPECT_FALSE(engine->SessionEnding());  // a young process is not ending its session
    EXPECT_EQ(send(WM_QUERYENDSESSION), 1);
    EXPECT_TRUE(engine->SessionEnding());
    EXPECT_EQ(saves, 1);
}

TEST_F(EngineTest, BringToFrontWithoutTrayIconAnswersZeroAndRaisesItself)
{
    form->Show();
    form->SetWindowState(wsMinimized);
    EXPECT_EQ(send(msg("CL BringtoFront")), 0);
    EXPECT_FALSE(form->Handle()->isMinimized());
    EXPECT_TRUE(form->Handle()->isVisible());
}

TEST_F(EngineTest, TheFirstEngineStaysTheProcessWideOne)
{
    EXPECT_EQ(GetCLEngine(), engine);
    {
        TForm other;
        auto* second = new TCLEngine(&other);
        EXPECT_EQ(GetCLEngine(), engine);
        EXPECT_NE(second->InstanceEndpoint(), engine->InstanceEndpoint());  // both reachable
    }
    EXPECT_EQ(GetCLEngine(), engine);
    // The window procedure is given back when the engine goes.
    delete engine;
    EXPECT_EQ(GetCLEngine(), nullptr);
    EXPECT_EQ(send(msg("CL IfBusy")), 0);
}

// Help asked for (the message box's Help button) opens the help file of the window the user works
// in, one named without a folder from the program folder, else the program's help page; the first
// engine answers help requests until it goes.
TEST_F(EngineTest, HelpOpensTheHelpFileElseTheHelpPage)
{
    ShipConst("URL.help=http://help.example.org/h\n");
    WriteTextFile(program + "/manual.html", "<p>help</p>");
    QStringList opened;
    Shell::SetOpenHook([&](const QString& target) {
        opened << target;
        return true;
    });
    const auto unhook = testsupport::OnScopeExit([] {
        Shell::SetOpenHook(nullptr);
        Application->SetHelpFile(QString());
    });
    {
        TForm other;
        new TCLEngine(&other);  // a second engine leaves help to the first
    }
    EXPECT_TRUE(Application->HelpContext(3));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].startsWith("http://help.example.org/h?ACTION=help&")) << opened[0].toStdString();
    Application->SetHelpFile("manual.html");
    EXPECT_TRUE(Application->HelpContext(3));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1], QFileInfo(program + "/manual.html").canonicalFilePath());
    delete engine;
    EXPECT_FALSE(Application->HelpContext(3));
    EXPECT_EQ(opened.size(), 2);
}
