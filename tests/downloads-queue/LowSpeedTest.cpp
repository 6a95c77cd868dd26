// A server that sends its answer a few bytes at a time: the task fails, with a reason, once the
// answer has come slower than the task's floor for the whole period, and its slot goes to the
// next task. An answer above the floor finishes, however long it takes. The floor and period are
// shortened here; the shipped ones are TDownloadItem::KLowSpeedFloor and KLowSpeedSeconds.
#include "QueueTestSupport.h"
#include "support/QtPrint.h"

#include "downloads/MultiDownloader.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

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

class LowSpeedTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override
    {
        queue.StopAll();
        queue.DownloadList()->ClearAll();
        EXPECT_TRUE(WaitForThreads());
    }
    TDownloadList* List() { return queue.DownloadList(); }
    bool Settled(int i)
    {
        TDownloadItem* t = List()->GetItem(i);
        return t && (t->DownloadState() == KFinished || t->DownloadState() == KFailed) && !t->Busy();
    }

    QTemporaryDir dir;
    TMultiDownloader queue;
};

struct SpeedCase {
    const char* name;
    qint64 length;
    int step;          // bytes per 100 ms
    EDownloadState end;
};

TEST_F(LowSpeedTest, AnAnswerBelowTheFloorForThePeriodFailsAndFreesItsSlot)
{
    // Floor 1,000 bytes a second, period 2 s; the trickle sends 10 bytes a second, the steady
    // answer 20,000 bytes a second for 3 s (longer than the period).
    const std::vector<SpeedCase> cases = {
        {"trickle", 1000000, 1, KFailed},
        {"steady above the floor", 60000, 2000, KFinished},
    };
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTrickleServer server(c.length, c.step);
        List()->ClearAll();
        queue.SetMaxTasks(1);
        ASSERT_TRUE(queue.Append(server.Url("first"), dir.filePath("first.mtd"), false, KDirect, QString()));
        // Waits for the one slot.
        ASSERT_TRUE(queue.Append(server.Url("second"), dir.filePath("second.mtd"), false, KDirect, QString()));
        for (int i = 0; i < 2; ++i)
            List()->GetItem(i)->SetLowSpeedLimit(1000, 2);
        QElapsedTimer t;
        t.start();
        queue.Resume();
        ASSERT_TRUE(WaitUntil([&] { return Settled(0); }, 30000)) << "state " << List()->GetItem(0)->DownloadState();
        TDownloadItem* first = List()->GetItem(0);
        EXPECT_EQ(first->DownloadState(), c.end);
        if (c.end == KFailed) {
            EXPECT_TRUE(first->FailReason().contains("too slow", Qt::CaseInsensitive)) << first->FailReason().toStdString();
            EXPECT_GE(t.elapsed(), 2000);
        } else {
            EXPECT_EQ(first->FailReason(), QString());
            EXPECT_EQ(QFileInfo(dir.filePath("first.mtd")).size(), c.length);
        }
        // The slot is free for the task that waited (the list panel resumes the queue when a task
        // ends, as here).
        queue.Resume();
        EXPECT_TRUE(WaitUntil([&] { return server.Requests() == 2; }, 10000));
        queue.StopAll();
        List()->ClearAll();
        EXPECT_TRUE(WaitForThreads());
    }
}

}  // namespace
