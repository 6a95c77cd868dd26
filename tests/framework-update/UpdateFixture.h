#pragma once
// Shared fixture of the update-check tests: a loopback demo service, a private program folder with
// its const.dat, a user folder whose setting.dat points the service pages at the service, and an
// engine with a language store on a window of its own.
#include "support/DemoService.h"
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <ostream>
#include "support/ProgramSandbox.h"
#include "support/Wait.h"

using testsupport::RunEventsFor;
using testsupport::WaitUntil;

class TCLEngine;
class TCLMultiLangData;
class TCLSettings;
class TForm;
class TfrmCLUpdateForm;

class UpdateTest : public DemoServiceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the user's setting.dat: [setting] with these lines, then the service's port settings.
    // Call before the settings store is first used.
    void writeUserSettings(const QByteArray& lines);
    // The owner window, its language store and the engine (created on the first call; the user
    // settings are written with no extra lines when writeUserSettings was not called).
    TCLEngine* engine();
    TForm* owner() const { return FOwner.get(); }
    // Update windows owned by the engine's owner, oldest first.
    QList<TfrmCLUpdateForm*> windows() const;
    static TCLSettings* settings();
    // True once a reply or a failure was handled by the window.
    static bool resultShown(TfrmCLUpdateForm* w);
    // The built-in English texts of the window, with the application name filled in.
    static QString latestText() { return "Your Quillory is the latest version already."; }
    static QString netErrorStart() { return "Can't connect to Quillory Update Server."; }

    testsupport::ProgramSandbox sandbox;
    QString program;
    QString userDir;
    QStringList opened;  // what was handed to the desktop
    std::unique_ptr<TForm> FOwner;
    TCLMultiLangData* store = nullptr;
    TCLEngine* FEngine = nullptr;
    bool settingsWritten = false;
};

inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }
