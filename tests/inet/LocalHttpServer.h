/*
 * Gives the tests a real HTTP server running in a child process. The first use of Instance() runs
 * the constructor, which makes the certificate, launches the script and blocks until the script
 * has printed its two ports; the URL builders then only insert those ports. A failed start throws
 * nothing and leaves the ports at 0, so callers check Running() before they use a URL.
 */
#pragma once
// Starts tests/inet/http_test_server.py on free loopback ports (plain and TLS with a certificate made
// for this run) and stops it with the test program. One server per test program.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class LocalHttpServer {
public:
    static LocalHttpServer& Instance()
    {
        static LocalHttpServer server;
        return server;
    }

    bool Running() const { return FPort > 0; }
    QString Url(const QString& pathAndQuery) const
    {
        // The path goes in last, so a percent escape in it, such as %20, is not taken for a place
        // marker by a later arg().
        return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(pathAndQuery);
    }
    QString SecureUrl(const QString& pathAndQuery, const QString& scheme = QStringLiteral("https")) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(FSecurePort).arg(pathAndQuery);
    }
    // The certificate the TLS listener presents (self-signed for 127.0.0.1).
    QString CertFile() const { return FDir.filePath(QStringLiteral("cert.pem")); }
    int Port() const { return FPort; }

    ~LocalHttpServer()
    {
        // Closing the child's standard input lets it end by itself; it is killed only if it is
        // still there after two seconds.
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.closeWriteChannel();
            if (!FProcess.waitForFinished(2000)) {
                FProcess.kill();
                FProcess.waitForFinished(2000);
            }
        }
    }

private:
    LocalHttpServer()
    {
        const QString cert = FDir.filePath(QStringLiteral("cert.pem"));
        const QString key = FDir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                       "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
        // Without a usable openssl the server is still started, just without the certificate
        // arguments.
        const bool haveCert = openssl.waitForFinished(30000) && openssl.exitCode() == 0;
        QStringList args{QStringLiteral(QUILLORY_SOURCE_DIR "/tests/inet/http_test_server.py")};
        if (haveCert)
            args << "--cert" << cert << "--key" << key;
        // Only the error output is passed through; standard output stays readable here, because
        // the ports arrive on it.
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The system interpreter: a version-manager shim on PATH may be slow or absent under the test
        // environment's own HOME.
        const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                : QStringLiteral("python3");
        FProcess.start(python, args);
        if (!FProcess.waitForStarted(10000))
            return;
        // Output may arrive in pieces, so this waits for a whole line; the ten seconds apply to
        // each wait, not to the sum.
        while (FProcess.bytesAvailable() == 0 || !FProcess.canReadLine())
            if (!FProcess.waitForReadyRead(10000))
                return;
        // A line "40001 40002" gives FPort 40001 and FSecurePort 40002; any other number of fields
        // leaves both at 0.
        const QStringList ports = QString::fromLatin1(FProcess.readLine()).trimmed().split(u' ');
        if (ports.size() == 2) {
            FPort = ports[0].toInt();
            FSecurePort = ports[1].toInt();
        }
    }

    // Declared before FProcess and so destroyed after it: the certificate files outlive the child
    // that was given them.
    QTemporaryDir FDir;
    QProcess FProcess;
    int FPort = 0;
    int FSecurePort = 0;
};
