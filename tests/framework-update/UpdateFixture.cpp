#include "UpdateFixture.h"
#include "Components/skin/SkinCtrls.h"
#include "framework/CLEngine.h"
#include "framework/CLMultiLang.h"
#include "framework/CLSettings.h"
#include "framework/CLUpdateForm.h"
#include "platform/gui/Forms.h"
#include "platform/win/Shell.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

void UpdateTest::SetUp()
{
    DemoServiceTest::SetUp();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(root.isValid());
    program = root.path() + "/program";
    userDir = root.path() + "/home/.config/UpdTest";
    QDir().mkpath(program);
    QDir().mkpath(userDir);
    QDir().mkpath(root.path() + "/run");
    QDir().mkpath(root.path() + "/tmp");
    QFile::setPermissions(root.path() + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QList<QPair<QByteArray, QString>> env = {
        {"QUILLORY_PROGRAM_DIR", program},
        {"HOME", root.path() + "/home"},
        {"XDG_CONFIG_HOME", root.path() + "/home/.config"},
        {"XDG_CONFIG_DIRS", root.path() + "/allusers"},
        {"XDG_RUNTIME_DIR", root.path() + "/run"},
        {"TMPDIR", root.path() + "/tmp"},
    };
    for (const auto& [name, value] : env) {
        savedEnv.append({name, qgetenv(name.constData())});
        qputenv(name.constData(), value.toUtf8());
    }
    QFile f(program + "/const.dat");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[setting]\nApp.ConfigPath=UpdTest\nSetting.NoAllUser=1\nApp.Name=Quillory\nApp.Ver=1.0.0.0\n"
            "App.MagicWord=QVDEMO\nApp.Multiple=1\nApp.GUID=update-test\nLanguage=English\n");
    Shell::SetOpenHook([this](const String& target) {
        opened << target;
        return true;
    });
}

void UpdateTest::TearDown()
{
    TCustomForm::OnModalShownHook = nullptr;
    FOwner.reset();  // frees the engine and every update window
    delete store;
    store = nullptr;
    Shell::SetOpenHook(nullptr);
    FreeCLSettings();
    for (const auto& [name, value] : savedEnv)
        qputenv(name.constData(), value);
    DemoServiceTest::TearDown();
}

void UpdateTest::writeUserSettings(const QByteArray& lines)
{
    const QString path = userDir + "/setting.dat";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[setting]\n" + lines);
    f.close();
    ASSERT_TRUE(service->writePortSettings(path));
    settingsWritten = true;
}

TCLEngine* UpdateTest::engine()
{
    if (FEngine)
        return FEngine;
    if (!settingsWritten)
        writeUserSettings({});
    store = new TCLMultiLangData;
    FOwner = std::make_unique<TForm>();
    FOwner->SetName("frmMain");
    FEngine = new TCLEngine(FOwner.get());
    FEngine->SetName("CLEngine");
    FEngine->SetLanguageData(store);
    return FEngine;
}

QList<TfrmCLUpdateForm*> UpdateTest::windows() const
{
    QList<TfrmCLUpdateForm*> list;
    if (FOwner)
        for (QObject* o : FOwner->children())
            if (auto* w = qobject_cast<TfrmCLUpdateForm*>(o))
                list << w;
    return list;
}

bool UpdateTest::pumpUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void UpdateTest::pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

TCLSettings* UpdateTest::settings() { return GetCLSettings(); }

bool UpdateTest::resultShown(TfrmCLUpdateForm* w) { return w && (w->btnOK->Enabled() || w->btnOK2->Enabled()); }
