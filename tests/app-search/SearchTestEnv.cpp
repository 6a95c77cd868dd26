#include "SearchTestEnv.h"

#include "framework/CLSettings.h"
#include "support/DemoService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
void copyFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(from, to)) << qPrintable(from) << " -> " << qPrintable(to);
}
}  // namespace

QString SearchTestEnv::sourceResDir() { return QStringLiteral(QUILLORY_SOURCE_DIR "/res/"); }

QString SearchTestEnv::testDir() { return QStringLiteral(QUILLORY_SOURCE_DIR "/tests/app-search/"); }

SearchTestEnv::SearchTestEnv(const DemoService* service, const QList<QPair<QString, QString>>& extra)
{
    const QString root = m_dir.path() + QLatin1Char('/');
    QDir().mkpath(root + QStringLiteral("program/res"));
    QDir().mkpath(root + QStringLiteral("config/Quillory"));
    copyFile(sourceResDir() + QStringLiteral("const.dat"), root + QStringLiteral("program/const.dat"));
    const QDir templates(sourceResDir() + QStringLiteral("res"));
    for (const QString& f : templates.entryList({QStringLiteral("*.html")}, QDir::Files))
        copyFile(templates.filePath(f), root + QStringLiteral("program/res/") + f);

    QByteArray ini = "[setting]\n";
    QStringList overridden;
    for (const auto& kv : extra)
        overridden << kv.first.toLower();
    if (service) {
        for (const auto& kv : service->portSettings()) {
            if (!overridden.contains(kv.first.toLower()))
                ini += kv.first.toUtf8() + '=' + kv.second.toUtf8() + '\n';
        }
    }
    for (const auto& kv : extra)
        ini += kv.first.toUtf8() + '=' + kv.second.toUtf8() + '\n';
    QFile f(userSettingFile());
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ini);
    f.close();

    for (const char* name : {"QUILLORY_PROGRAM_DIR", "XDG_CONFIG_HOME", "HOME"})
        m_savedEnv.append({name, qgetenv(name)});
    qputenv("QUILLORY_PROGRAM_DIR", (root + QStringLiteral("program")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("config")).toUtf8());
    qputenv("HOME", root.toUtf8());
    FreeCLSettings();
    GetCLSettings();
}

SearchTestEnv::~SearchTestEnv()
{
    FreeCLSettings();
    for (const auto& kv : m_savedEnv)
        qputenv(kv.first.constData(), kv.second);
}

QString SearchTestEnv::programDir() const { return m_dir.path() + QStringLiteral("/program/"); }

QString SearchTestEnv::userSettingFile() const { return m_dir.path() + QStringLiteral("/config/Quillory/setting.dat"); }

bool waitFor(const std::function<bool()>& predicate, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

void spinEventLoop(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

QString readGolden(const QString& name)
{
    QFile f(SearchTestEnv::testDir() + QStringLiteral("golden/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

bool updateGolden(const QString& name, const QString& actual)
{
    if (qgetenv("QUILLORY_UPDATE_GOLDEN") != "1")
        return false;
    QFile f(SearchTestEnv::testDir() + QStringLiteral("golden/") + name);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(actual.toUtf8());
    return true;
}
