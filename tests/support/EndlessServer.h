#pragma once
// A loopback HTTP server on threads of its own that answers as fast as the loopback takes it, for
// the bounds of the transfers: a route answers with a fixed body, or with a body that never ends
// (the route's head, then the same block again and again) until the client hangs up. As a safety
// net against a client that never does, the endless bodies together stop at SafetyBytes; a test
// checks that they never got there.
#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

class TEndlessServer {
public:
    static constexpr qint64 kDefaultSafetyBytes = qint64(1) << 30;

    explicit TEndlessServer(qint64 aSafetyBytes = kDefaultSafetyBytes) : FSafetyBytes(aSafetyBytes)
    {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(FListen, 16) != 0
            || ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        FPort = ntohs(a.sin_port);
        FAccept = std::thread([this] { acceptLoop(); });
    }
    ~TEndlessServer()
    {
        FStop = true;
        if (FAccept.joinable())
            FAccept.join();
        std::vector<std::thread> served;
        {
            std::lock_guard<std::mutex> lock(FLock);
            served.swap(FServed);
        }
        for (std::thread& t : served)
            t.join();
        if (FListen >= 0)
            ::close(FListen);
    }
    TEndlessServer(const TEndlessServer&) = delete;
    TEndlessServer& operator=(const TEndlessServer&) = delete;

    bool Listening() const { return FPort > 0; }
    QString Url(const QString& aPathAndQuery) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(aPathAndQuery);
    }

    // Requests whose path starts with aPrefix get aBody (and its length). Routes are added before
    // the first request comes, and tried in the order they were added.
    void Fixed(const QByteArray& aPrefix, const QByteArray& aBody, const QByteArray& aType = "text/html")
    {
        FRoutes.push_back({aPrefix,
                           "HTTP/1.0 200 OK\r\nContent-Type: " + aType + "\r\nContent-Length: "
                               + QByteArray::number(aBody.size()) + "\r\nConnection: close\r\n\r\n" + aBody,
                           {}});
    }
    // An answer without a length that never ends: the connection's end would end it.
    void Endless(const QByteArray& aPrefix, const QByteArray& aType = "text/html")
    {
        FRoutes.push_back({aPrefix, "HTTP/1.0 200 OK\r\nContent-Type: " + aType + "\r\nConnection: close\r\n\r\n",
                           QByteArray(64 * 1024, 'x')});
    }
    // The same, as chunks of 64 KiB with no last chunk.
    void EndlessChunked(const QByteArray& aPrefix, const QByteArray& aType = "text/html")
    {
        FRoutes.push_back({aPrefix,
                           "HTTP/1.1 200 OK\r\nContent-Type: " + aType + "\r\nTransfer-Encoding: chunked\r\n\r\n",
                           "10000\r\n" + QByteArray(64 * 1024, 'x') + "\r\n"});
    }
    // An answer that announces aLength bytes and sends without end (a client reading past the
    // announced length would never stop).
    void EndlessAnnounced(const QByteArray& aPrefix, qint64 aLength, const QByteArray& aType = "video/x-flv")
    {
        FRoutes.push_back({aPrefix,
                           "HTTP/1.0 200 OK\r\nContent-Type: " + aType + "\r\nContent-Length: "
                               + QByteArray::number(aLength) + "\r\n\r\n",
                           QByteArray(64 * 1024, 'x')});
    }

    // Body bytes of the endless answers sent so far (all of them together).
    qint64 EndlessBytes() const { return FEndlessBytes.load(); }
    // The safety net ended an endless answer: the client did not.
    bool SafetyHit() const { return FSafetyHit.load(); }
    // Requests that reached a route of aPrefix.
    int Requests(const QByteArray& aPrefix) const
    {
        std::lock_guard<std::mutex> lock(FLock);
        int n = 0;
        for (const QByteArray& p : FPaths)
            n += p.startsWith(aPrefix);
        return n;
    }
    // Endless answers still being sent.
    int Sending() const { return FSending.load(); }

private:
    struct TRoute {
        QByteArray Prefix;
        QByteArray Head;   // the whole answer of a fixed route
        QByteArray Block;  // repeated without end; empty for a fixed route
    };

    void acceptLoop()
    {
        while (!FStop) {
            pollfd p{FListen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int c = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            std::lock_guard<std::mutex> lock(FLock);
            FServed.emplace_back([this, c] { serve(c); });
        }
    }

    // Waits for the socket to take more (false when the server stops or the peer is gone).
    bool waitWritable(int c) const
    {
        while (!FStop) {
            pollfd p{c, POLLOUT, 0};
            const int r = ::poll(&p, 1, 50);
            if (r > 0)
                return (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
        }
        return false;
    }

    bool sendAll(int c, const char* data, qint64 n)
    {
        while (n > 0) {
            if (!waitWritable(c))
                return false;
            const ssize_t w = ::send(c, data, size_t(n), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (w <= 0)
                return false;
            data += w;
            n -= w;
        }
        return true;
    }

    void serve(int c)
    {
        QByteArray request;
        char buf[4096];
        while (!FStop && !request.contains("\r\n\r\n") && request.size() < 65536) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t r = ::recv(c, buf, sizeof buf, 0);
            if (r <= 0)
                break;
            request.append(buf, int(r));
        }
        const QList<QByteArray> first = request.left(request.indexOf("\r\n")).split(' ');
        const QByteArray path = first.size() >= 2 ? first[1] : QByteArray();
        const TRoute* route = nullptr;
        for (const TRoute& r : FRoutes)
            if (path.startsWith(r.Prefix)) {
                route = &r;
                break;
            }
        {
            std::lock_guard<std::mutex> lock(FLock);
            FPaths.push_back(path);
        }
        if (!route) {
            const QByteArray none = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
            sendAll(c, none.constData(), none.size());
        } else if (sendAll(c, route->Head.constData(), route->Head.size()) && !route->Block.isEmpty()) {
            ++FSending;
            while (!FStop) {
                if (FEndlessBytes.load() >= FSafetyBytes) {
                    FSafetyHit = true;
                    break;
                }
                if (!sendAll(c, route->Block.constData(), route->Block.size()))
                    break;
                FEndlessBytes += route->Block.size();
            }
            --FSending;
        }
        ::shutdown(c, SHUT_RDWR);
        ::close(c);
    }

    const qint64 FSafetyBytes;
    int FListen = -1;
    int FPort = 0;
    std::vector<TRoute> FRoutes;
    std::atomic<bool> FStop{false};
    std::atomic<qint64> FEndlessBytes{0};
    std::atomic<bool> FSafetyHit{false};
    std::atomic<int> FSending{0};
    mutable std::mutex FLock;
    std::vector<QByteArray> FPaths;
    std::vector<std::thread> FServed;
    std::thread FAccept;
};

}  // namespace testsupport
