// Throughput of the download queue against curl, in the same run, from the same server.
//
// A native loopback file server (below: one thread per connection, sendfile) serves 8 files of
// 50 MB. One round downloads all of them twice: once as 8 parallel file tasks of TMultiDownloader
// (MaxTasks 8; every 16 KiB block reports its progress through a blocking call on the main thread,
// as in the program), once with 8 parallel `curl` processes. Rounds alternate the order; the
// median times of both sides give the ratio (queue throughput / curl throughput).
#include "downloads/MultiDownloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Serves GET /<name> from one folder as HTTP/1.0 with Content-Length, then closes.
class LoopbackFileServer {
public:
    explicit LoopbackFileServer(std::string root) : FRoot(std::move(root)) {}
    ~LoopbackFileServer() { Stop(); }

    bool Start()
    {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (FListen < 0)
            return false;
        int one = 1;
        ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FListen, 64) != 0)
            return false;
        socklen_t len = sizeof a;
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
        FPort = ntohs(a.sin_port);
        FAcceptor = std::thread([this] { AcceptLoop(); });
        return true;
    }

    void Stop()
    {
        if (FListen >= 0) {
            FStopping = true;
            ::shutdown(FListen, SHUT_RDWR);
            ::close(FListen);
            FListen = -1;
        }
        if (FAcceptor.joinable())
            FAcceptor.join();
    }

    int Port() const { return FPort; }

private:
    void AcceptLoop()
    {
        while (!FStopping) {
            const int c = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                if (FStopping)
                    return;
                continue;
            }
            std::thread([this, c] { Serve(c); }).detach();
        }
    }

    void Serve(int c)
    {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) {
                ::close(c);
                return;
            }
            request.append(buf, size_t(n));
        }
        const size_t sp1 = request.find(' ');
        const size_t sp2 = request.find(' ', sp1 + 1);
        std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
        const int fd = path.find("..") == std::string::npos ? ::open((FRoot + path).c_str(), O_RDONLY | O_CLOEXEC) : -1;
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            const char* nf = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
            (void)!::send(c, nf, std::strlen(nf), MSG_NOSIGNAL);
        } else {
            const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                     std::to_string(st.st_size) + "\r\n\r\n";
            bool ok = ::send(c, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size());
            off_t offset = 0;
            while (ok && offset < st.st_size) {
                const ssize_t n = ::sendfile(c, fd, &offset, size_t(st.st_size - offset));
                ok = n > 0;
            }
        }
        if (fd >= 0)
            ::close(fd);
        ::shutdown(c, SHUT_WR);
        ::close(c);
    }

    std::string FRoot;
    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStopping{false};
    std::thread FAcceptor;
};

constexpr int kTasks = 8;

bool MakeFiles(const QString& dir, qint64 bytes)
{
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 131 + 7) & 0xFF);
    for (int f = 0; f < kTasks; ++f) {
        QFile out(QDir(dir).filePath(QString("f%1.bin").arg(f)));
        if (!out.open(QIODevice::WriteOnly))
            return false;
        block[0] = char(f);
        for (qint64 left = bytes; left > 0; left -= block.size())
            out.write(block.constData(), qMin<qint64>(left, block.size()));
    }
    return true;
}

bool CheckAndClean(const QString& outDir, qint64 bytes)
{
    bool ok = true;
    for (int f = 0; f < kTasks; ++f) {
        const QString p = QDir(outDir).filePath(QString("o%1.bin").arg(f));
        ok = ok && QFileInfo(p).size() == bytes;
        QFile::remove(p);
    }
    return ok;
}

// Seconds for the 8 queue tasks; -1 when a task failed.
double RunQueue(int port, const QString& outDir, qint64 bytes, long long* progressCalls)
{
    TMultiDownloader q;
    q.SetMaxTasks(kTasks);
    QEventLoop loop;
    int settled = 0;
    bool failed = false;
    q.OnProgress = [&](TObject*, int, Int64, Int64) { ++*progressCalls; };
    q.OnStateChanged = [&](TObject*, int, EDownloadState s) {
        if (s == KFinished || s == KFailed) {
            failed = failed || s == KFailed;
            if (++settled == kTasks)
                loop.quit();
        }
    };
    for (int f = 0; f < kTasks; ++f)
        q.Append(QString("http://127.0.0.1:%1/f%2.bin").arg(port).arg(f),
                 QDir(outDir).filePath(QString("o%1.bin").arg(f)), false, KDirect, QString());
    QElapsedTimer t;
    t.start();
    q.Resume();
    loop.exec();
    const double s = t.nsecsElapsed() / 1e9;
    return failed || !CheckAndClean(outDir, bytes) ? -1 : s;
}

double RunCurl(int port, const QString& outDir, qint64 bytes)
{
    std::vector<std::unique_ptr<QProcess>> procs;
    QElapsedTimer t;
    t.start();
    for (int f = 0; f < kTasks; ++f) {
        auto p = std::make_unique<QProcess>();
        p->start("curl", {"-s", "-S", "-f", "-o", QDir(outDir).filePath(QString("o%1.bin").arg(f)),
                          QString("http://127.0.0.1:%1/f%2.bin").arg(port).arg(f)});
        procs.push_back(std::move(p));
    }
    bool ok = true;
    for (auto& p : procs)
        ok = p->waitForFinished(-1) && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0 && ok;
    const double s = t.nsecsElapsed() / 1e9;
    return ok && CheckAndClean(outDir, bytes) ? s : -1;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const qint64 bytes = (argc > 2 ? std::max(1, atoi(argv[2])) : 50) * qint64(1000 * 1000);

    QTemporaryDir work;
    const QString srcDir = work.filePath("src");
    const QString outDir = work.filePath("out");
    if (!work.isValid() || !QDir().mkpath(srcDir) || !QDir().mkpath(outDir) || !MakeFiles(srcDir, bytes)) {
        std::fprintf(stderr, "cannot prepare the files\n");
        return 1;
    }
    LoopbackFileServer server(srcDir.toStdString());
    if (!server.Start()) {
        std::fprintf(stderr, "cannot start the file server\n");
        return 1;
    }

    std::vector<double> ours, theirs;
    long long progressCalls = 0;
    for (int r = 0; r < rounds; ++r) {
        double a, b;
        if (r % 2 == 0) {
            a = RunQueue(server.Port(), outDir, bytes, &progressCalls);
            b = RunCurl(server.Port(), outDir, bytes);
        } else {
            b = RunCurl(server.Port(), outDir, bytes);
            a = RunQueue(server.Port(), outDir, bytes, &progressCalls);
        }
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "round %d: a transfer failed (queue %.3f s, curl %.3f s)\n", r, a, b);
            return 1;
        }
        ours.push_back(a);
        theirs.push_back(b);
        std::printf("round %d: queue %.3f s, curl %.3f s\n", r, a, b);
    }
    const double total = double(bytes) * kTasks / 1e6;
    const double qs = Median(ours), cs = Median(theirs);
    std::printf("%d x %.0f MB over loopback, %lld progress calls on the main thread (%.0f per round)\n", kTasks,
                bytes / 1e6, progressCalls, double(progressCalls) / rounds);
    std::printf("queue: median %.3f s = %.0f MB/s\n", qs, total / qs);
    std::printf("curl:  median %.3f s = %.0f MB/s\n", cs, total / cs);
    std::printf("ratio (queue / curl throughput): %.2fx\n", cs / qs);
    return 0;
}
