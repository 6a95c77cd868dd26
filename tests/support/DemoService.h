// Starts the loopback demo service (tools/demo-service) for one test and stops it again.
//
// The service runs as a child process on a free port (--port 0 --port-file). The constructor
// returns once the service answers; the destructor sends SIGTERM and waits, so a test never
// leaves a process or a listening port behind. The child also gets SIGTERM when the test
// program dies, so a crashed test does not leave it running either.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <gtest/gtest.h>

#include <memory>

#include <sys/types.h>

class DemoService
{
public:
    // One part of a multipart/form-data body, as the service read it back.
    struct FormPart
    {
        QString name;
        QString filename;    // "" when the part had no filename parameter
        bool hasFilename = false;
        QString contentType; // the part's own Content-Type line, "" when none
        QByteArray data;     // byte-exact
    };

    // One line of the service's request log (/__log).
    struct Request
    {
        QString method;     // "GET" or "POST"
        QString path;       // path and query as sent
        QString userAgent;  // "" when none was sent
        QString version;    // "HTTP/1.0" or "HTTP/1.1"
        QString body;       // request body as UTF-8 text
        QByteArray rawBody; // the same, byte-exact
        int status = 0;     // status of the answer (0 when none was sent yet)
        QString contentType; // the request's Content-Type header, "" when none
        // Multipart bodies only: the parts read back, and whether the closing line was there.
        bool multipart = false;
        bool multipartValid = false;
        bool multipartClosed = false;
        QList<FormPart> parts;
    };

    // extraArgs go to the service, e.g. {"--update-mode", "new"} or {"--slow-rate", "16384"}.
    explicit DemoService(const QStringList& extraArgs = {});
    ~DemoService();
    DemoService(const DemoService&) = delete;
    DemoService& operator=(const DemoService&) = delete;

    bool isRunning() const { return m_pid > 0; }
    // Why the start failed ("" when it did not).
    QString error() const { return m_error; }
    pid_t pid() const { return m_pid; }
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" without a trailing slash.
    QString baseUrl() const;

    QVector<Request> log() const;
    // Only the log lines whose path starts with pathPrefix.
    QVector<Request> log(const QString& pathPrefix) const;
    // Clears the request log. False when the service did not answer.
    bool reset() const;
    // Chooses the update reply: "latest", "new", "badmagic", "modify" or "e404".
    bool setUpdateMode(const QString& mode) const;

    // Sends SIGTERM and waits up to ten seconds (then SIGKILL). Returns the exit status of the
    // service (0 after a clean stop), or -1 when it had to be killed or was not running.
    int stop();

    // One GET over a plain socket; the body of the answer, or a null QByteArray on failure.
    QByteArray get(const QString& pathAndQuery, int* status = nullptr) const;

    // The [setting] keys of the shipped const.dat whose value points at the service.
    static QStringList portSettingKeys();
    // Those keys with the values of the shipped const.dat, moved to this service's port.
    QList<QPair<QString, QString>> portSettings() const;
    // Writes portSettings() into section [setting] of an INI file (a test's "setting.dat"),
    // replacing lines with the same key and keeping every other line. False on a write error.
    bool writePortSettings(const QString& iniPath) const;

    // Every [setting] key=value of the shipped res/const.dat, in file order.
    static QList<QPair<QString, QString>> shippedSettings();
    static QString scriptPath();
    // $QUILLORY_PYTHON, else the system's /usr/bin/python3, else python3 from PATH (a version
    // manager's shim there costs a second per start).
    static QString pythonPath();
    static QString shippedSettingsPath();

private:
    pid_t m_pid = -1;
    quint16 m_port = 0;
    QString m_dir;
    QString m_error;
};

// Fixture: a fresh service for every test of the suite, stopped after the test.
class DemoServiceTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Arguments for the service; override to start it with another update mode and so on.
    virtual QStringList serviceArgs() const { return {}; }

    std::unique_ptr<DemoService> service;
};
