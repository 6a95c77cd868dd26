/*
 * Gives each runner test a sandbox whose const.dat holds a known identity. SetUp takes the folders
 * from the sandbox and ends by writing that file. ShipConst and UserSettings both free the loaded
 * settings before they write, so a test can call them midway and work with the new lines.
 */
#include "RunnerFixture.h"
#include "framework/core/CLSettings.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

void WriteTextFile(const QString& path, const QByteArray& bytes)
{
    // QFile::open creates the file but not its folders, so the parent path comes first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

QByteArray ReadTextFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void RunnerFixture::SetUp()
{
    ASSERT_TRUE(sandbox.IsValid());
    program = sandbox.Program();
    runtime = sandbox.Runtime();
    sandbox.Env().Unset("QUILLORY_TEST_EVENTS");
    ShipConst();
}

void RunnerFixture::TearDown()
{
    FreeCLSettings();
}

void RunnerFixture::ShipConst(const QByteArray& extraLines)
{
    FreeCLSettings();
    sandbox.WriteConst("App.Name=Quillory\nApp.Ver=1.2.3.4\nApp.GUID={RUNNER-TEST}\nApp.ID=4242\n"
                       "App.ConfigPath=RunnerTest\nSetting.NoAllUser=1\n" + extraLines);
}

void RunnerFixture::UserSettings(const QByteArray& lines)
{
    FreeCLSettings();
    WriteTextFile(UserFolder() + "setting.dat", "[setting]\n" + lines);
}
