#pragma once
// A loopback HTTP server on the test's own thread that answers every request slowly, for the
// transfers' speed floors.
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace testsupport {

// Loopback HTTP server on the test's own thread: every request gets a body of Length bytes,
// Step bytes every 100 ms.
class TTrickleServer : public QObject {
public:
    TTrickleServer(qint64 aLength, int aStep) : FLength(aLength), FStep(aStep)
    {
        QObject::connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = FServer.nextPendingConnection())
                serve(s);
        });
        FServer.listen(QHostAddress::LocalHost);
    }
    QString Url(const QString& aName) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(FServer.serverPort()).arg(aName);
    }
    int Requests() const { return FRequests; }

private:
    void serve(QTcpSocket* s)
    {
        s->setParent(this);
        auto request = std::make_shared<QByteArray>();
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, request] {
            request->append(s->readAll());
            if (!request->contains("\r\n\r\n") || s->property("answered").toBool())
                return;
            s->setProperty("answered", true);
            ++FRequests;
            s->write("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                     QByteArray::number(FLength) + "\r\n\r\n");
            auto* timer = new QTimer(s);
            auto sent = std::make_shared<qint64>(0);
            QObject::connect(timer, &QTimer::timeout, s, [this, s, sent, timer] {
                const qint64 n = std::min<qint64>(FStep, FLength - *sent);
                s->write(QByteArray(int(n), 'x'));
                *sent += n;
                if (*sent >= FLength) {
                    timer->stop();
                    s->disconnectFromHost();
                }
            });
            timer->start(100);
        });
    }

    QTcpServer FServer;
    qint64 FLength;
    int FStep;
    int FRequests = 0;
};

}  // namespace testsupport
