#include "PanelsEnv.h"

#include "framework/CLEngine.h"
#include "framework/CLMultiLang.h"
#include "framework/CLMultiLangLan.h"
#include "framework/CLSettings.h"
#include "platform/gui/Forms.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

PanelsEnv::PanelsEnv(const QByteArray& appRes)
{
    EXPECT_TRUE(m_dir.isValid());
    QDir().mkpath(root() + QStringLiteral("program"));
    QDir().mkpath(root() + QStringLiteral("config"));
    QDir().mkpath(root() + QStringLiteral("xdg-dirs"));
    for (const char* name : {"QUILLORY_PROGRAM_DIR", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "HOME"})
        m_savedEnv.append({name, qgetenv(name)});
    qputenv("QUILLORY_PROGRAM_DIR", (root() + QStringLiteral("program")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root() + QStringLiteral("config")).toUtf8());
    qputenv("HOME", root().toUtf8());
    // The all-users folder too: the store picks it when it is writable, and a shared one would
    // mix the settings of tests running side by side.
    qputenv("XDG_CONFIG_DIRS", (root() + QStringLiteral("xdg-dirs")).toUtf8());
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
    delete m_host;
    FreeCLSettings();
    for (const auto& kv : m_savedEnv)
        qputenv(kv.first.constData(), kv.second);
}

bool WaitUntil(const std::function<bool()>& predicate, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired())
            return predicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void PumpFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}
