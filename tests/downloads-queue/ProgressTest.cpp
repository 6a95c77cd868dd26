// Progress of transfers whose announced length is over 4 GiB: the percentage stays in 0..100 and
// the queue passes the 64-bit counts on unchanged. The lengths come from a test double (the task's
// progress handler called directly) and from a loopback server that announces 5 GiB.
#include "QueueTestSupport.h"
#include "support/QtPrint.h"

#include "downloads/MultiDownloader.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>

namespace {

// The 64-bit operand makes products such as 5 * GiB compute in 64 bits; in a 32-bit int they would
// overflow.
constexpr Int64 GiB = Int64(1) << 30;

TEST(ProgressTest, PercentOfLargeLengths)
{
    struct Case { const char* name; Int64 total, readed; int percent; };
    // Percentages are cut down, not rounded: one byte short of 5 GiB gives 99. The maximum length
    // is odd, so its integer half falls just under 50 percent and gives 49. Row order matters: the
    // last row has no length and expects the 100 left by the row before it.
    const std::vector<Case> cases = {
        {"3 GB, half", 3000000000LL, 1500000000LL, 50},
        {"3 GB, all", 3000000000LL, 3000000000LL, 100},
        {"3 GB, first block", 3000000000LL, 16384, 0},
        {"5 GiB, nothing", 5 * GiB, 0, 0},
        {"5 GiB, just over 4 GiB", 5 * GiB, 4 * GiB + 1, 80},
        {"5 GiB, one byte short", 5 * GiB, 5 * GiB - 1, 99},
        {"5 GiB, all", 5 * GiB, 5 * GiB, 100},
        {"largest length, half", std::numeric_limits<Int64>::max(), std::numeric_limits<Int64>::max() / 2, 49},
        {"more bytes than announced", 100, 150, 100},
        {"no length keeps the last percentage", 0, 12345, 100},
    };
    TMultiDownloader q;
    QueueRecorder rec;
    rec.Attach(q);
    ASSERT_TRUE(q.Append("http://h/big", "/t/big.mtd", false, KDirect, QString()));
    TDownloadItem* t = q.DownloadList()->GetItem(0);
    ASSERT_TRUE(t->OnProgress);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The queue is never resumed here, so the counts come only from these direct calls, all on
        // one task, whose percentage carries over between rows.
        t->OnProgress(t, t->URL(), c.total, c.readed);
        EXPECT_EQ(t->ProgressPercent(), c.percent);
        ASSERT_FALSE(rec.progress.empty());
        EXPECT_EQ(rec.progress.back().index, 0);
        EXPECT_EQ(rec.progress.back().total, c.total);
        // The raw count is expected even where the percentage is capped: 150 of 100 bytes is
        // reported as 150.
        EXPECT_EQ(rec.progress.back().readed, c.readed);
    }
}

TEST(ProgressTest, AnnouncedLengthOver4GiBThroughARealTransfer)
{
    // Announces 5 GiB, sends 1 MiB and then keeps the connection open.
    QTcpServer server;
    // Port 0 lets the system pick a free port, which serverPort() gives back for the URL below.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* client = nullptr;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        client = server.nextPendingConnection();
        QObject::connect(client, &QTcpSocket::readyRead, client, [c = client] {
            if (!c->readAll().contains("\r\n\r\n"))
                return;
            // 5368709120 is 5 * 2^30, the same value as 5 * GiB in the checks below.
            c->write("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 5368709120\r\n\r\n");
            c->write(QByteArray(1 << 20, 'a'));
        });
    });
    QTemporaryDir dir;
    TMultiDownloader q;
    QueueRecorder rec;
    rec.Attach(q);
    ASSERT_TRUE(q.Append(QString("http://127.0.0.1:%1/big.bin").arg(server.serverPort()), dir.filePath("big.mtd"),
                         false, KDirect, QString()));
    q.Resume();
    // Waiting for exactly 1,048,576 bytes means the whole body sent has been reported before the
    // checks start.
    ASSERT_TRUE(WaitUntil([&] { return !rec.progress.empty() && rec.progress.back().readed == (1 << 20); }));
    TDownloadItem* t = q.DownloadList()->GetItem(0);
    EXPECT_EQ(t->DownloadState(), KDownloading);
    for (const QueueRecorder::Progress& p : rec.progress) {
        // Checked on each report, not just the last; a length cut to 32 bits would show up as 1
        // GiB.
        EXPECT_EQ(p.total, 5 * GiB);
        EXPECT_GT(p.readed, 0);
    }
    EXPECT_EQ(t->ProgressPercent(), 0);  // 1 MiB of 5 GiB
    // The announced length is never reached, so the abort ends the transfer, and the task goes
    // back to waiting instead of failing.
    t->Abort();
    EXPECT_TRUE(WaitForThreads());
    EXPECT_EQ(t->DownloadState(), KReady);
}

}  // namespace
