// Wait and WaitWhileBusy on a page that stays busy end once the application is told to end
// (Application->Terminate()). A program of its own: after Terminate the application stays ended.
#include "Components/browser/HostedWB.h"
#include "platform/gui/Forms.h"
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include "support/Wait.h"

TEST(WaitEndsWithTheApplication, ABusyPageHoldsNoWaitOnceTheApplicationEnds)
{
    // A server that takes every connection and never answers: the page stays busy.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = server.nextPendingConnection())
            held << s;
    });
    QWidget win;
    auto* layout = new QVBoxLayout(&win);
    THostedWB wb(nullptr);
    wb.SetBounds(0, 0, 300, 200);
    layout->addWidget(wb.Handle());
    win.show();
    wb.Navigate(QStringLiteral("http://127.0.0.1:%1/never").arg(server.serverPort()));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !held.isEmpty(); }));
    ASSERT_TRUE(wb.Busy());

    // The page is busy: a wait lasts until its handler gives up.
    QElapsedTimer clock;
    bool gaveUp = false;
    wb.OnBusyWait = [&](THostedWB*, Cardinal, Cardinal&, bool& Cancel) {
        if (clock.elapsed() > 300) {
            gaveUp = true;
            Cancel = true;
        }
    };
    clock.start();
    EXPECT_FALSE(wb.Wait(0));
    EXPECT_TRUE(gaveUp);

    // Told to end while waiting: the wait ends at once (true: not cancelled, not timed out), and
    // so do the later ones while the page is still busy.
    wb.OnBusyWait = [&](THostedWB*, Cardinal, Cardinal&, bool& Cancel) {
        if (clock.elapsed() > 15000) {
            gaveUp = true;
            Cancel = true;
        }
    };
    gaveUp = false;
    QTimer::singleShot(200, [] { Application->Terminate(); });
    clock.restart();
    EXPECT_TRUE(wb.Wait(0));
    EXPECT_FALSE(gaveUp) << "the wait only ended when its handler gave up";
    EXPECT_LT(clock.elapsed(), 5000);
    ASSERT_TRUE(wb.Busy());
    clock.restart();
    EXPECT_TRUE(wb.WaitWhileBusy(0));
    wb.GetDocument();  // its wait ends too
    EXPECT_FALSE(gaveUp);
    EXPECT_LT(clock.elapsed(), 5000);
    wb.OnBusyWait = nullptr;
    qDeleteAll(held);
}
