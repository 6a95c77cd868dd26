#include "RunnerFixture.h"
#include "framework/CLSettings.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

void WriteTextFile(const QString& path, const QByteArray& bytes)
{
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

bool PumpUntil(const std::function<bool()>& pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return pred();
}

void RunnerFixture::SetUp()
{
    ASSERT_TRUE(root.isValid());
    program = root.path() + "/program";
    runtime = root.path() + "/run";
    QDir().mkpath(program);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QList<QByteArray> names = {"QUILLORY_PROGRAM_DIR", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_RUNTIME_DIR",
                                     "QUILLORY_TEST_EVENTS"};
    for (const QByteArray& n : names)
        saved.append({n, qgetenv(n.constData())});
    qputenv("QUILLORY_PROGRAM_DIR", program.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root.path() + "/config").toUtf8());
    qputenv("XDG_CONFIG_DIRS", (root.path() + "/allusers").toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    qunsetenv("QUILLORY_TEST_EVENTS");
    ShipConst();
}

void RunnerFixture::TearDown()
{
    FreeCLSettings();
    for (const auto& [n, v] : saved) {
        if (v.isNull())
            qunsetenv(n.constData());
        else
            qputenv(n.constData(), v);
    }
}

void RunnerFixture::ShipConst(const QByteArray& extraLines)
{
    FreeCLSettings();
    WriteTextFile(program + "/const.dat",
                  "[setting]\nApp.Name=Quillory\nApp.Ver=1.2.3.4\nApp.GUID={RUNNER-TEST}\nApp.ID=4242\n"
                  "App.ConfigPath=RunnerTest\nSetting.NoAllUser=1\n" + extraLines);
}

void RunnerFixture::UserSettings(const QByteArray& lines)
{
    FreeCLSettings();
    WriteTextFile(UserFolder() + "setting.dat", "[setting]\n" + lines);
}
