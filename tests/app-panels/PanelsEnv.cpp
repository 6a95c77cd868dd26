/*
 * Builds a test's surroundings in order of need, first the sandbox, then a fresh settings store,
 * then language data and engine on a host form, and takes them down in reverse.
 */
#include "PanelsEnv.h"

#include "framework/CLEngine.h"
#include "framework/core/CLMultiLang.h"
#include "framework/core/CLMultiLangLan.h"
#include "framework/core/CLSettings.h"
#include "platform/gui/Forms.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

PanelsEnv::PanelsEnv(const QByteArray& appRes)
{
    EXPECT_TRUE(m_sandbox.IsValid());
    FreeCLSettings();
    GetCLSettings();

    m_host = new TForm();
    m_host->SetName(QStringLiteral("frmHost"));
    m_lang = new TCLMultiLangData(m_host);
    if (!appRes.isEmpty())
        m_lang->LangCurrentData()->LoadFromString(QString::fromUtf8("[AppRes]\n" + appRes));
    m_engine = new TCLEngine(m_host);
    m_engine->SetLanguageData(m_lang);
}

PanelsEnv::~PanelsEnv()
{
    // The language data and the engine have this form as owner, so they go with it.
    delete m_host;
    FreeCLSettings();
}

