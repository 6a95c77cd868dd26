// A private user and program folder per test, a fresh settings store reading them, and an engine on a
// host window so that language texts and message boxes work as in the program.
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

class TForm;
class TCLEngine;
class TCLMultiLangData;

class PanelsEnv {
public:
    // appRes: extra lines of the current language's [AppRes] section ("" = the built-in copy only).
    explicit PanelsEnv(const QByteArray& appRes = {});
    ~PanelsEnv();

    QString root() const { return m_sandbox.Root() + QLatin1Char('/'); }
    TCLEngine* engine() const { return m_engine; }

private:
    testsupport::ProgramSandbox m_sandbox;
    TForm* m_host = nullptr;
    TCLEngine* m_engine = nullptr;
    TCLMultiLangData* m_lang = nullptr;
};

