// A program folder and a user data folder of its own for one test: the shipped const.dat and page
// templates copied into a temporary program folder, HOME and XDG_CONFIG_HOME pointed into the same
// temporary folder, and a fresh settings store that reads them. Extra settings go into the user's
// setting.dat. Everything is undone when the object dies.
#pragma once

#include "platform/rtl/Types.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QTemporaryDir>

#include <functional>
#include "support/ProgramSandbox.h"
#include "support/Wait.h"

using testsupport::RunEventsFor;
using testsupport::WaitUntil;

class DemoService;

class SearchTestEnv {
public:
    // service: its port goes into every URL setting; extra: further setting lines (key, value).
    explicit SearchTestEnv(const DemoService* service = nullptr, const QList<QPair<QString, QString>>& extra = {});
    ~SearchTestEnv();

    QString programDir() const;  // with a trailing "/"
    QString userSettingFile() const;

    // The source tree's folder of shipped files (res/), and this test folder.
    static QString sourceResDir();
    static QString testDir();

private:
    testsupport::ProgramSandbox m_sandbox;
};


// Golden files: tests/app-search/golden/<name>. With QUILLORY_UPDATE_GOLDEN=1 in the environment the
// file is written from the actual text instead of compared.
QString readGolden(const QString& name);
bool updateGolden(const QString& name, const QString& actual);
