/*
 * Gives each test a temporary home in which a real main window can run and its message boxes are
 * answered without a user. SetUp redirects the environment first, then drops the old settings,
 * then installs the hooks; a test adds its own settings before it calls makeWindow. The hooks
 * write into this fixture's lists, so TearDown has to clear them before the fixture goes.
 */
#include "MainFixture.h"

#include "Components/skin/SkinCtrls.h"
#include "Components/skin/spMessages.h"
#include "Components/skin/spTrayIcon.h"
#include "app/uMain.h"
#include "app/uPlayerFrame.h"
#include "framework/core/CLSettings.h"
#include "framework/core/uCommonFunc.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

void MainWindowFixture::SetUp()
{
    // A failed assertion here skips the test body, yet TearDown still runs, so it must cope with a
    // half-finished setup.
    ASSERT_TRUE(root.isValid());
    home = root.path() + QStringLiteral("/home");
    QDir().mkpath(home + QStringLiteral("/.config"));
    QDir().mkpath(root.path() + QStringLiteral("/run"));
    QDir().mkpath(root.path() + QStringLiteral("/tmp"));
    // The XDG rules require the runtime folder to be accessible to its owner only.
    QFile::setPermissions(root.path() + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QList<QPair<QByteArray, QString>> env = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + QStringLiteral("/.config")},
        {"XDG_CONFIG_DIRS", root.path() + QStringLiteral("/allusers")},
        {"XDG_RUNTIME_DIR", root.path() + QStringLiteral("/run")},
        {"TMPDIR", root.path() + QStringLiteral("/tmp")},
    };
    for (const auto& [name, value] : env)
        savedEnv.Set(name.constData(), value);
    // The shipped files lie in the build folder above the test programs.
    if (!QFileInfo::exists(GetAppPath() + QStringLiteral("res/welcome.html"))) {
        savedEnv.Set("QUILLORY_PROGRAM_DIR",
                     QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).canonicalFilePath());
    }
    ASSERT_TRUE(QFileInfo::exists(GetAppPath() + QStringLiteral("res/welcome.html"))) << GetAppPath().toStdString();
    FreeCLSettings();
    // Several windows in one run: each may listen under its own name.
    setSetting(QStringLiteral("App.Multiple"), QStringLiteral("1"));
    setSetting(QStringLiteral("Setting.NoAllUser"), QStringLiteral("1"));
    TCustomForm::OnModalShownHook = [this](TCustomForm* f) {
        if (auto* m = dynamic_cast<TspMessageForm*>(f); m && m->Message)
            boxTexts << m->Message->Caption();
        else
            boxTexts << QString::fromLatin1(f->metaObject()->className());
        // With answers {mrOk}, the first box gets mrOk and the second mrCancel; the check also
        // keeps takeFirst off an empty list.
        const int answer = boxAnswers.isEmpty() ? mrCancel : boxAnswers.takeFirst();
        f->SetModalResult(answer);
    };
    TspTrayIcon::SystemTrayAvailableHook = [] { return true; };
    // The player's own "file error" box: recorded here, without showing it.
    CreatePlayerFrameHook = [this](TComponent* owner, TCurrentInfo* info) {
        TPlayerFrameSeams seams;
        // These texts join the same list, but such a box uses up no entry of boxAnswers.
        seams.ShowMessage = [this](const String& text) { boxTexts << text; };
        return new TfrmPlayerFrame(owner, info, seams);
    };
}

void MainWindowFixture::TearDown()
{
    // The window goes while the hooks and the temporary environment are still in place, since its
    // destruction may rely on them.
    destroyWindow();
    TCustomForm::OnModalShownHook = nullptr;
    TspTrayIcon::SystemTrayAvailableHook = nullptr;
    CreatePlayerFrameHook = nullptr;
    FreeCLSettings();
    savedEnv.Restore();
}

void MainWindowFixture::setSetting(const QString& name, const QString& value)
{
    GetCLSettings()->SetSettingString(name, value);
}

TfrmMain* MainWindowFixture::makeWindow()
{
    win = new TfrmMain(nullptr);
    // As the runner has it: the tray icon hides and shows the application's main form.
    Application->SetMainForm(win);
    return win;
}

void MainWindowFixture::destroyWindow()
{
    // Deleting null does nothing, so TearDown may follow a test that already destroyed its window.
    delete win;
    win = nullptr;
    QApplication::processEvents();
}

// Replaces answers left unused by an earlier call instead of adding to them.
void MainWindowFixture::answerBoxes(const QList<int>& answers) { boxAnswers = answers; }

QString MainWindowFixture::userDataPath() const { return GetCLSettings()->UserDataPath(); }

