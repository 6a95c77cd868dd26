/*
 * Builds the private world one search test runs in and gives access to the golden texts it
 * compares with. The constructor fills the sandbox's program folder from the source tree, writes
 * one settings file, and only then drops and recreates the global settings store. That store is
 * shared by the whole process, so two live environments would disturb each other. The golden
 * helpers work on the source tree, not on the sandbox.
 */
#include "SearchTestEnv.h"

#include "framework/core/CLSettings.h"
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
    // QFile::copy refuses to overwrite, so an earlier copy has to go first. A missing target is
    // fine, as the result of remove is ignored.
    QFile::remove(to);
    // A fatal assertion leaves only this helper: the constructor carries on with the next file
    // after a failed copy.
    ASSERT_TRUE(QFile::copy(from, to)) << qPrintable(from) << " -> " << qPrintable(to);
}
}  // namespace

QString SearchTestEnv::sourceResDir() { return QStringLiteral(QUILLORY_SOURCE_DIR "/res/"); }

QString SearchTestEnv::testDir() { return QStringLiteral(QUILLORY_SOURCE_DIR "/tests/app-search/"); }

SearchTestEnv::SearchTestEnv(const DemoService* service, const QList<QPair<QString, QString>>& extra)
{
    QDir().mkpath(programDir() + QStringLiteral("res"));
    QDir().mkpath(m_sandbox.ConfigHome() + QStringLiteral("/Quillory"));
    copyFile(sourceResDir() + QStringLiteral("const.dat"), programDir() + QStringLiteral("const.dat"));
    const QDir templates(sourceResDir() + QStringLiteral("res"));
    for (const QString& f : templates.entryList({QStringLiteral("*.html")}, QDir::Files))
        copyFile(templates.filePath(f), programDir() + QStringLiteral("res/") + f);

    QByteArray ini = "[setting]\n";
    QStringList overridden;
    // Keys are compared in lower case, so an extra "URL" also replaces a service key "Url".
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

    FreeCLSettings();
    GetCLSettings();
}

SearchTestEnv::~SearchTestEnv()
{
    // The body runs before m_sandbox is destroyed, so the store is freed while its folder still
    // exists.
    FreeCLSettings();
}

QString SearchTestEnv::programDir() const { return m_sandbox.Program() + QLatin1Char('/'); }

QString SearchTestEnv::userSettingFile() const { return m_sandbox.ConfigHome() + QStringLiteral("/Quillory/setting.dat"); }

QString readGolden(const QString& name)
{
    QFile f(SearchTestEnv::testDir() + QStringLiteral("golden/") + name);
    // A golden file that cannot be opened reads as a null string, which compares equal to an empty
    // one.
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

bool updateGolden(const QString& name, const QString& actual)
{
    // Only the exact value "1" turns writing on. True means the file was opened and written, false
    // that the caller still has to compare.
    if (qgetenv("QUILLORY_UPDATE_GOLDEN") != "1")
        return false;
    QFile f(SearchTestEnv::testDir() + QStringLiteral("golden/") + name);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(actual.toUtf8());
    return true;
}
