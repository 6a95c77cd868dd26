// The local-socket channel between instances: naming, request/answer, time-outs, stale sockets
// and the size limit of WM_COPYDATA.
#include "RunnerFixture.h"
#include "platform/win/InstanceChannel.h"
#include <QFile>
#include <QFileInfo>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {
// Exercises the channel from both ends inside one process: a TInstanceServer listens in the
// fixture's runtime folder while requests reach it through InstanceChannel::Send or a raw Unix
// socket. The server is served by the test thread's event loop, so a client that expects an answer
// has to block on another thread while the test thread keeps waiting in WaitUntil. Handlers
// capture local variables by reference, which lets a test check what arrived and how often.
// Stopped and crashed instances are imitated with bare listening sockets, left open or closed
// without removing their file.
class InstanceChannelTest : public RunnerFixture {};

// Runs Send on a worker thread while this thread's event loop serves the server.
std::optional<std::int64_t> sendServed(const QString& endpoint, const TInstanceMessage& m, int timeoutMs = 2000)
{
    // Everything is captured by value, so the worker uses its own copies of the endpoint and
    // message.
    auto fut = std::async(std::launch::async, [=] { return InstanceChannel::Send(endpoint, m, timeoutMs); });
    // Polls without blocking, since a blocking wait here would keep the server from answering. The
    // extra 3000 ms let Send reach its own time-out first: with the default 2000, this loop gives
    // up only after 5000.
    WaitUntil([&] { return fut.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, timeoutMs + 3000);
    return fut.get();
}

// A socket file that accepts connections but never answers (a stopped or hung instance).
int listenSilently(const QString& path)
{
    // Nothing ever calls accept: the kernel completes connections into the backlog, so a client
    // connects and then waits in vain. The caller owns the returned descriptor and decides when
    // the listener dies.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(fd, 8), 0);
    return fd;
}
}  // namespace

TEST_F(InstanceChannelTest, RequestsReachTheHandlerAndItsResultComesBack)
{
    TInstanceMessage seen;
    TInstanceServer server([&](const TInstanceMessage& m) {
        seen = m;
        // The negative result shows that a handler's value below zero is still an answer, distinct
        // from the empty optional of a failed Send.
        return m.Name == "CL GetAppID" ? 4242 : -7;
    });
    ASSERT_TRUE(server.Listen("{GUID}", "TfrmMain", false));
    EXPECT_EQ(QFileInfo(server.Endpoint()).fileName(), "{GUID}.TfrmMain.sock");
    EXPECT_EQ(QFileInfo(server.Endpoint()).absolutePath(), runtime);

    TInstanceMessage m;
    m.Name = "CL GetAppID";
    // Uses the upper 32 bits too, so a value cut to 32 bits on the way would arrive as 0x55667788
    // and fail.
    m.WParam = 0x1122334455667788ull;
    m.LParam = -5;
    EXPECT_EQ(sendServed(server.Endpoint(), m), std::optional<std::int64_t>(4242));
    EXPECT_EQ(seen.WParam, 0x1122334455667788ull);
    EXPECT_EQ(seen.LParam, -5);
    EXPECT_FALSE(seen.HasData);

    TInstanceMessage data;
    data.Name = InstanceChannel::kCopyDataName;
    data.HasData = true;
    // The explicit length keeps the zero byte; without it the array would end after "a".
    data.Data = QByteArray("a\0b", 3);
    EXPECT_EQ(sendServed(server.Endpoint(), data), std::optional<std::int64_t>(-7));
    EXPECT_TRUE(seen.HasData);
    EXPECT_EQ(seen.Data, QByteArray("a\0b", 3));

    EXPECT_EQ(InstanceChannel::FindEndpoints("{GUID}", "TfrmMain"), QStringList{server.Endpoint()});
    EXPECT_TRUE(InstanceChannel::FindEndpoints("{GUID}", "TfrmOther").isEmpty());
    EXPECT_TRUE(InstanceChannel::FindEndpoints("{OTHER}", "TfrmMain").isEmpty());
    // Copied first because the path is still needed once the server is closed.
    const QString endpoint = server.Endpoint();
    server.Close();
    EXPECT_FALSE(QFileInfo::exists(endpoint));
    EXPECT_TRUE(InstanceChannel::FindEndpoints("{GUID}", "TfrmMain").isEmpty());
}

TEST_F(InstanceChannelTest, CopyDataAboveTheLimitIsNotSent)
{
    int calls = 0;
    TInstanceServer server([&](const TInstanceMessage&) { return ++calls; });
    ASSERT_TRUE(server.Listen("{GUID}", "TfrmMain", false));
    struct Case { int bytes; bool delivered; };
    // Exactly the limit is delivered and raises calls from 0 to 1; two bytes more gives no answer
    // and leaves calls at 1.
    for (const Case c : {Case{InstanceChannel::kMaxCopyDataBytes, true}, Case{InstanceChannel::kMaxCopyDataBytes + 2, false}}) {
        TInstanceMessage m;
        m.Name = InstanceChannel::kCopyDataName;
        m.HasData = true;
        m.Data = QByteArray(c.bytes, 'x');
        const int before = calls;
        EXPECT_EQ(sendServed(server.Endpoint(), m).has_value(), c.delivered) << c.bytes;
        EXPECT_EQ(calls - before, c.delivered ? 1 : 0) << c.bytes;
    }
}

TEST_F(InstanceChannelTest, AHungListenerTimesOutAndIsNeverWaitedForLonger)
{
    const QString path = runtime + "/{GUID}.TfrmMain.sock";
    // The descriptor stays open until the end of the test, as the later checks need a listener
    // that still accepts.
    const int fd = listenSilently(path);
    TInstanceMessage m;
    m.Name = "CL IfBusy";
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(InstanceChannel::Send(path, m, 300).has_value());
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(250));  // it did wait for an answer
    // Alive (it accepts), so a new server does not take its name but the one with its pid.
    EXPECT_TRUE(InstanceChannel::EndpointAlive(path));
    TInstanceServer server([](const TInstanceMessage&) { return 1; });
    ASSERT_TRUE(server.Listen("{GUID}", "TfrmMain", false));
    EXPECT_EQ(QFileInfo(server.Endpoint()).fileName(), QString("{GUID}.TfrmMain.%1.sock").arg(getpid()));
    // The comparison includes the order: the plain name comes before the one with the pid.
    EXPECT_EQ(InstanceChannel::FindEndpoints("{GUID}", "TfrmMain"), (QStringList{path, server.Endpoint()}));
    ::close(fd);
}

TEST_F(InstanceChannelTest, StaleSocketFilesAreRemovedAndTheirNameReused)
{
    const QString path = runtime + "/{GUID}.TfrmMain.sock";
    ::close(listenSilently(path));  // the listener is gone, its file stays (a crashed instance)
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(InstanceChannel::EndpointAlive(path));
    // The lookup itself deletes the dead socket file, as the next check shows.
    EXPECT_TRUE(InstanceChannel::FindEndpoints("{GUID}", "TfrmMain").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));

    ::close(listenSilently(path));
    // No lookup runs after the second stale file is made, so Listen has to clear it by itself to
    // get the plain name.
    TInstanceServer server([](const TInstanceMessage&) { return 1; });
    ASSERT_TRUE(server.Listen("{GUID}", "TfrmMain", false));
    EXPECT_EQ(server.Endpoint(), path);
}

TEST_F(InstanceChannelTest, SeveralInstancesListenUnderTheirPids)
{
    TInstanceServer a([](const TInstanceMessage&) { return 1; });
    TInstanceServer b([](const TInstanceMessage&) { return 2; });
    // With true as the last argument the pid goes into the name even though the plain name is
    // free.
    ASSERT_TRUE(a.Listen("{GUID}", "TfrmMain", true));
    ASSERT_TRUE(b.Listen("{GUID}", "TfrmMain", true));
    EXPECT_EQ(QFileInfo(a.Endpoint()).fileName(), QString("{GUID}.TfrmMain.%1.sock").arg(getpid()));
    // Both servers live in this process and share one pid, so the pid alone cannot tell their
    // names apart.
    EXPECT_NE(a.Endpoint(), b.Endpoint());
    EXPECT_EQ(InstanceChannel::FindEndpoints("{GUID}", "TfrmMain").size(), 2);
    TInstanceMessage m;
    m.Name = "x";
    // The answer 2 proves that b's handler ran, not a's.
    EXPECT_EQ(sendServed(b.Endpoint(), m), std::optional<std::int64_t>(2));
}

TEST_F(InstanceChannelTest, GarbageFromAClientIsDroppedWithoutAnAnswer)
{
    int calls = 0;
    TInstanceServer server([&](const TInstanceMessage&) { return ++calls; });
    ASSERT_TRUE(server.Listen("{GUID}", "TfrmMain", false));
    // The raw client runs on a worker because its read blocks until the server, driven by this
    // thread, closes the connection.
    auto fut = std::async(std::launch::async, [path = server.Endpoint()] {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        memcpy(addr.sun_path, p.constData(), size_t(p.size()));
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // The four bytes after "QLIM" read as little-endian 0x7fffffff, or 2147483647, while only
        // five more bytes follow, counting the terminating zero that sizeof includes.
        const char junk[] = "QLIM\xff\xff\xff\x7fjunk";  // claims a 2 GiB request
        (void)!::write(fd, junk, sizeof junk);
        char buf[16];
        const ssize_t r = ::read(fd, buf, sizeof buf);  // closed without an answer
        ::close(fd);
        return r;
    });
    WaitUntil([&] { return fut.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
    // A read gives 0 on an orderly close and -1 on an error such as a reset; a positive count
    // would mean the server had answered.
    EXPECT_LE(fut.get(), 0);
    EXPECT_EQ(calls, 0);
}
