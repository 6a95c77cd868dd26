// Start-up and shut-down of the demo service: the port it reports, clean stops on signals, and
// no process or listening port left behind, also after many starts in a row.
#include "DemoClient.h"
#include "support/DemoService.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A process that has gone leaves no entry to open, so the result is then empty and the callers see
// "no match" instead of an error.
QByteArray readProc(pid_t pid, const char* entry)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Processes whose parent is this test program (a service not reaped would show here as a zombie).
QList<pid_t> ourChildren()
{
    QList<pid_t> children;
    const QString self = QString::number(getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        // Names such as "self" or "sys" fail the conversion, which leaves just the numbered
        // process directories.
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        // The line reads "PPid:", a tab and the number. Five characters are cut off and the tab is
        // trimmed before the comparison. A zombie still has this file, so it is counted.
        for (const QByteArray& line : readProc(pid, "status").split('\n'))
            if (line.startsWith("PPid:") && line.mid(5).trimmed() == self.toLatin1())
                children.append(pid);
    }
    return children;
}

// Matching the script name keeps a pid that the system has given to another program from counting.
// A zombie has an empty command line and gives false here, so ourChildren() is needed beside this
// check.
bool serviceProcessExists(pid_t pid)
{
    return readProc(pid, "cmdline").contains("demo_service.py");
}

sockaddr_in loopback(quint16 port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// Only a completed connection counts as a listener; a refused one gives false.
bool somebodyListens(quint16 port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = loopback(port);
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return connected;
}

// The test a restarted service meets: can a new listener take the port?
bool canListenOn(quint16 port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    // Connections closed a moment ago can hold the port in TIME_WAIT, and without this option bind
    // would fail on them. A socket that still listens makes it fail all the same.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in addr = loopback(port);
    const bool ok = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 && listen(fd, 1) == 0;
    close(fd);
    return ok;
}

} // namespace

TEST(DemoServiceLifecycle, TwentyStartsAndStopsLeaveNoProcessAndNoPort)
{
    QList<pid_t> pids;
    QList<quint16> ports;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        DemoService service;
        ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
        int status = 0;
        EXPECT_FALSE(service.get(QStringLiteral("/info"), &status).isEmpty());
        EXPECT_EQ(status, 200);
        // One request through libcurl too, so a kept-alive connection is part of the stop.
        EXPECT_EQ(fetchUrl(service.baseUrl() + QStringLiteral("/hot")).status, 200);
        // Pid and port are noted while the service runs, because the checks after the loop need
        // them when the object is gone.
        pids.append(service.pid());
        ports.append(service.port());
        EXPECT_EQ(service.stop(), 0);
        EXPECT_FALSE(somebodyListens(ports.last()));
    }
    EXPECT_TRUE(ourChildren().isEmpty());
    // The ports are checked again after all twenty rounds, this time also by binding them, which a
    // mere refused connection does not prove possible.
    for (int i = 0; i < pids.size(); ++i) {
        EXPECT_FALSE(serviceProcessExists(pids[i])) << pids[i];
        EXPECT_FALSE(somebodyListens(ports[i])) << ports[i];
        EXPECT_TRUE(canListenOn(ports[i])) << ports[i];
    }
}

TEST(DemoServiceLifecycle, RestartsOnTheSamePortRightAfterAStop)
{
    DemoService first;
    ASSERT_TRUE(first.isRunning()) << first.error().toStdString();
    const quint16 port = first.port();
    EXPECT_EQ(fetchUrl(first.baseUrl() + QStringLiteral("/search?q=test+song&page=1")).status, 200);
    EXPECT_EQ(first.stop(), 0);

    // The first object still exists here but its service has stopped, so the port must be free at
    // once, without a wait or a retry.
    DemoService second({QStringLiteral("--port"), QString::number(port)});
    ASSERT_TRUE(second.isRunning()) << second.error().toStdString();
    EXPECT_EQ(second.port(), port);
    EXPECT_EQ(fetchUrl(second.baseUrl() + QStringLiteral("/info")).status, 200);
    // The one entry is the /info request just made; the /search request went to the first service.
    EXPECT_EQ(second.log().size(), 1) << "a new service starts with an empty log";
}

TEST(DemoServiceLifecycle, APortInUseIsRefused)
{
    DemoService first;
    ASSERT_TRUE(first.isRunning()) << first.error().toStdString();
    // The first service keeps running and holds the port, so this start has to fail with a message
    // and an exit status. The last check shows that the first one still answers.
    DemoService second({QStringLiteral("--port"), QString::number(first.port())});
    EXPECT_FALSE(second.isRunning());
    EXPECT_TRUE(second.error().contains(QStringLiteral("cannot listen"))) << second.error().toStdString();
    EXPECT_TRUE(second.error().contains(QStringLiteral("status 2"))) << second.error().toStdString();
    EXPECT_EQ(fetchUrl(first.baseUrl() + QStringLiteral("/info")).status, 200);
}

// Runs the script through QProcess directly, so that its raw output, exit code and error stream
// can be examined.
TEST(DemoServiceLifecycle, PrintsThePortFirstAndStopsCleanlyOnSignals)
{
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        QTemporaryDir dir;
        const QString portFile = dir.filePath(QStringLiteral("port"));
        QProcess process;
        process.start(DemoService::pythonPath(), {DemoService::scriptPath(), QStringLiteral("--port"),
                                                 QStringLiteral("0"), QStringLiteral("--port-file"), portFile});
        ASSERT_TRUE(process.waitForStarted());
        // Ends with a whole line or with the death of the process. In the second case the text
        // read below is no number and the assertion after it stops the test.
        while (!process.canReadLine() && process.state() == QProcess::Running)
            process.waitForReadyRead(1000);
        const QByteArray firstLine = process.readLine().trimmed();
        bool ok = false;
        const int port = firstLine.toInt(&ok);
        ASSERT_TRUE(ok && port > 0 && port < 65536) << firstLine.toStdString();
        // There is no wait between reading the line and opening the file, so the service must have
        // written the file before it prints the port.
        QFile file(portFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().trimmed(), firstLine);
        EXPECT_EQ(fetchUrl(QStringLiteral("http://127.0.0.1:%1/info").arg(port)).status, 200);

        kill(static_cast<pid_t>(process.processId()), sig);
        ASSERT_TRUE(process.waitForFinished(10000));
        // A process killed by the signal itself would be reported as CrashExit. The service
        // therefore has to catch the signal and leave by its own exit with code 0.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_TRUE(process.readAllStandardError().isEmpty());
        EXPECT_FALSE(somebodyListens(static_cast<quint16>(port)));
    }
}

TEST(DemoServiceLifecycle, StopsCleanlyInTheMiddleOfAStream)
{
    DemoService service({QStringLiteral("--slow-rate"), QStringLiteral("16384")});
    ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
    FetchResult result;
    // The fetch blocks until the transfer ends, so it runs in its own thread while this one stops
    // the service. The result may be read only after join().
    std::thread client([&] {
        result = fetchUrl(service.baseUrl() + QStringLiteral("/get_video?video_id=slow&t=TKslow"));
    });
    // Stop once the stream has begun.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !service.log(QStringLiteral("/get_video")).isEmpty(); }, 10000));
    ASSERT_EQ(service.log(QStringLiteral("/get_video")).size(), 1);
    const quint16 port = service.port();
    EXPECT_EQ(service.stop(), 0);
    client.join();
    EXPECT_NE(result.curlCode, CURLE_OK) << "the stream cannot have finished";
    // The headers had announced the full length, so a body cut off by the stop is shorter than
    // that.
    EXPECT_LT(result.body.size(), result.contentLength);
    EXPECT_FALSE(somebodyListens(port));
    EXPECT_TRUE(ourChildren().isEmpty());
}

// There is no call to stop() here: the end of the inner block destroys the service, and that alone
// must end the process and free the port.
TEST(DemoServiceLifecycle, FixtureStopsAnUnstoppedServiceWhenDestroyed)
{
    pid_t pid = 0;
    quint16 port = 0;
    {
        DemoService service;
        ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
        pid = service.pid();
        port = service.port();
    }
    EXPECT_FALSE(serviceProcessExists(pid));
    EXPECT_FALSE(somebodyListens(port));
    EXPECT_TRUE(ourChildren().isEmpty());
}
