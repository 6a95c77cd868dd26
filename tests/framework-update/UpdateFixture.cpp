#include "UpdateFixture.h"
#include "Components/skin/SkinCtrls.h"
#include "framework/CLEngine.h"
#include "framework/core/CLMultiLang.h"
#include "framework/core/CLSettings.h"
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
    ASSERT_TRUE(sandbox.IsValid());
    program = sandbox.Program();
    userDir = sandbox.ConfigHome() + "/UpdTest";
    QDir().mkpath(userDir);
    ASSERT_TRUE(sandbox.WriteConst("App.ConfigPath=UpdTest\nSetting.NoAllUser=1\nApp.Name=Quillory\nApp.Ver=1.0.0.0\n"
                                   "App.MagicWord=QVDEMO\nApp.Multiple=1\nApp.GUID=update-test\nLanguage=English\n"));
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

TCLSettings* UpdateTest::settings() { return GetCLSettings(); }

bool UpdateTest::resultShown(TfrmCLUpdateForm* w) { return w && (w->btnOK->Enabled() || w->btnOK2->Enabled()); }
