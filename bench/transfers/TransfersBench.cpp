// Throughput and CPU of the download queue against curl, in the same run, from the same server,
// into the same folder.
//
// A native loopback file server (below: one thread per connection, sendfile) serves the files. One
// round downloads the case's files twice, the two sides in turn, the first side alternating from
// round to round: once as parallel file tasks of TMultiDownloader (one slot per file; every block
// of at most 16 KiB has its progress handler run on the main thread, in order, and the
// handler updates the task's row of the real download list panel, as the main window wires it),
// once with as many `curl` processes. Every output is compared byte for byte with its source.
// Every case prints the throughput and the CPU per MB of both sides (ours: the process's CPU
// minus the server threads' own; curl: its processes' own). Both sides are timed from the moment
// the last of their requests reached the server to their last output written: the server answers
// none of a case's requests before all of them are in, so neither side's setting up (our tasks and
// threads, curl's process starts, 40 ms and more each on a loaded machine) counts as transfer time.
// How long each side took from its start until all its requests were in is printed beside.
//
// Cases:
//   single        one download of a large file, as fast as the server sends.
//   paced-single  the same file, its connection paced to 12.5 MB/s (a fast real line): the CPU
//                 per MB is the figure here, the speed is the server's.
//   loopback      8 files at once, as fast as the server sends.
//   paced         8 files at once, each connection paced to 12.5 MB/s (100 MB/s for the 8).
//   long          as loopback, with 10,000 finished tasks restored into the queue and the panel
//                 first; also prints the time LoadFromFile takes for them.
#include "app/uDownloadList.h"
#include "downloads/MultiDownloader.h"
#include "framework/CLEngine.h"
#include "framework/core/CLMultiLang.h"
#include "framework/core/CLSettings.h"
#include "platform/gui/Forms.h"
#include "platform/rtl/Thread.h"
#include "common/BenchCommon.h"
#include "common/SavedList.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

long long NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Serves GET /<name> from one folder as HTTP/1.0 with Content-Length, then closes. With a rate,
// each connection sends at most that many bytes per second.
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
            {
                const std::lock_guard lock(FGateLock);
                FGate.notify_all();
            }
            ::shutdown(FListen, SHUT_RDWR);
            ::close(FListen);
            FListen = -1;
        }
        if (FAcceptor.joinable())
            FAcceptor.join();
        WaitIdle();
    }

    int Port() const { return FPort; }
    void SetRate(double bytesPerSecond) { FRate = bytesPerSecond; }
    // A side begins: its aRequests requests are held until the last of them has arrived.
    void MarkStart(int aRequests)
    {
        const std::lock_guard lock(FGateLock);
        FExpected = aRequests;
        FArrived = 0;
        FAllIn = 0;
    }
    // When the last request of the side arrived (steady clock, ns), 0 when not all did.
    long long AllRequestsIn() const
    {
        const std::lock_guard lock(FGateLock);
        return FAllIn;
    }
    // CPU seconds the connection threads have used so far (counted when each one ends).
    double CpuSeconds() const { return FCpuMicros.load() / 1e6; }
    void WaitIdle() const
    {
        while (FActive.load() > 0)
            std::this_thread::yield();
    }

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
            ++FActive;
            std::thread([this, c] {
                Serve(c);
                rusage ru{};
                getrusage(RUSAGE_THREAD, &ru);
                FCpuMicros += (long long)(bench::CpuSeconds(ru) * 1e6);
                --FActive;
            }).detach();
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
        {
            std::unique_lock lock(FGateLock);
            if (++FArrived >= FExpected) {
                if (FAllIn == 0)
                    FAllIn = NowNs();
                FGate.notify_all();
            } else {
                // A side whose other requests never come (a client that failed to start) is not
                // waited for forever; its outputs then fail the round.
                FGate.wait_for(lock, std::chrono::seconds(30), [this] { return FArrived >= FExpected || FStopping; });
            }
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
            const double rate = FRate;
            const auto start = std::chrono::steady_clock::now();
            while (ok && offset < st.st_size) {
                size_t piece = size_t(st.st_size - offset);
                if (rate > 0) {
                    piece = std::min<size_t>(piece, 256 * 1024);
                    std::this_thread::sleep_until(start + std::chrono::duration<double>(double(offset) / rate));
                }
                const ssize_t n = ::sendfile(c, fd, &offset, piece);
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
    double FRate = 0;
    std::atomic<bool> FStopping{false};
    std::atomic<int> FActive{0};
    std::atomic<long long> FCpuMicros{0};
    mutable std::mutex FGateLock;
    std::condition_variable FGate;
    int FExpected = 0, FArrived = 0;
    long long FAllIn = 0;
    std::thread FAcceptor;
};

constexpr int kTasks = 8;
constexpr int kFinishedTasks = 10000;
// The file of the single cases: index kTasks.
constexpr int kSingle = kTasks;

QString SourceName(int f) { return QString("f%1.bin").arg(f); }
QString OutputName(int f) { return QString("o%1.bin").arg(f); }

// The files of a case: 0..7, or the large one alone.
std::vector<int> CaseFiles(bool single)
{
    if (single)
        return {kSingle};
    std::vector<int> files;
    for (int f = 0; f < kTasks; ++f)
        files.push_back(f);
    return files;
}

bool MakeFile(const QString& dir, int f, qint64 bytes)
{
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 131 + 7) & 0xFF);
    {
        QFile out(QDir(dir).filePath(SourceName(f)));
        if (!out.open(QIODevice::WriteOnly))
            return false;
        block[0] = char(f);
        for (qint64 left = bytes; left > 0; left -= block.size()) {
            block[1] = char(left >> 20);  // no two megabytes of a file alike
            out.write(block.constData(), qMin<qint64>(left, block.size()));
        }
    }
    return true;
}

bool MakeFiles(const QString& dir, qint64 bytes, qint64 singleBytes)
{
    for (int f = 0; f < kTasks; ++f)
        if (!MakeFile(dir, f, bytes))
            return false;
    return MakeFile(dir, kSingle, singleBytes);
}

bool SameBytes(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    const uchar* pa = fa.map(0, fa.size());
    const uchar* pb = fb.map(0, fb.size());
    return pa && pb && std::memcmp(pa, pb, size_t(fa.size())) == 0;
}

// Every output equals its source; the outputs are removed either way.
bool CheckAndClean(const QString& srcDir, const QString& outDir, const std::vector<int>& files)
{
    bool ok = true;
    for (int f : files) {
        const QString out = QDir(outDir).filePath(OutputName(f));
        ok = SameBytes(QDir(srcDir).filePath(SourceName(f)), out) && ok;
        QFile::remove(out);
    }
    return ok;
}

// The main window's download list panel with what it needs around it (engine, language store),
// wired to a queue as the main window wires it.
class PanelHost : public TForm {
public:
    PanelHost()
    {
        SetName("frmMain");
        SetBounds(0, 0, 700, 300);
        auto* store = new TCLMultiLangData(this);
        store->SetName("CLMultiLangData1");
        auto* engine = new TCLEngine(this);
        engine->SetName("CLEngine1");
        engine->SetLanguageData(store);
        Panel = new TfrmDownloadList(this);
        Panel->SetParent(this);
        Panel->SetAlign(alClient);
        Created();
        Show();
    }
    TfrmDownloadList* Panel = nullptr;
};

struct Side {
    double seconds = -1;  // from the last request in at the server to the last output written
    double cpu = 0;
    double startMs = 0;   // from the side's start until all its requests were in
};

// The side's time from all its requests in at the server to now; the setting up before that (from
// aStartNs) is kept apart.
void TimeFromAllRequests(const LoopbackFileServer& server, long long aStartNs, Side& side)
{
    const long long end = NowNs(), in = server.AllRequestsIn();
    side.seconds = in > 0 ? double(end - in) / 1e9 : -1;
    side.startMs = in > 0 ? double(in - aStartNs) / 1e6 : 0;
}

struct Round {
    Side queue, curl;
    double restoreMs = -1;
    long long progressCalls = 0;
};

Side RunQueue(PanelHost& host, LoopbackFileServer& server, const QString& srcDir, const QString& outDir,
              const QString& longList, const std::vector<int>& files, Round& round)
{
    TMultiDownloader q;
    const int tasks = int(files.size());
    q.SetMaxTasks(tasks);
    TfrmDownloadList* panel = host.Panel;
    QEventLoop loop;
    int settled = 0;
    bool failed = false;
    q.OnProgress = [&](TObject* s, int i, Int64 t, Int64 r) {
        ++round.progressCalls;
        panel->qvDownloaderProgress(s, i, t, r);
    };
    q.OnStateChanged = [&](TObject* s, int i, EDownloadState st) {
        panel->qvDownloaderStateChanged(s, i, st);
        if (st == KFinished || st == KFailed) {
            failed = failed || st == KFailed;
            if (++settled == tasks)
                loop.quit();
        }
    };
    panel->SetDownloader(&q);
    if (!longList.isEmpty()) {
        QElapsedTimer t;
        t.start();
        q.DownloadList()->LoadFromFile(longList);
        round.restoreMs = t.nsecsElapsed() / 1e6;
        if (q.DownloadList()->ItemCount() != kFinishedTasks)
            failed = true;
    }
    for (int f : files)
        q.Append(QString("http://127.0.0.1:%1/%2").arg(server.Port()).arg(SourceName(f)),
                 QDir(outDir).filePath(OutputName(f)), false, KDirect, QString());
    panel->RefreshList();
    QCoreApplication::processEvents();

    Side side;
    const double serverCpu = server.CpuSeconds();
    const double cpu = bench::SelfCpuSeconds();
    server.MarkStart(tasks);
    const long long start = NowNs();
    q.Resume();
    if (!failed)
        loop.exec();
    TimeFromAllRequests(server, start, side);
    server.WaitIdle();
    side.cpu = bench::SelfCpuSeconds() - cpu - (server.CpuSeconds() - serverCpu);
    panel->SetDownloader(nullptr);
    if (failed || !CheckAndClean(srcDir, outDir, files))
        side.seconds = -1;
    return side;
}

Side RunCurl(LoopbackFileServer& server, const QString& srcDir, const QString& outDir, const std::vector<int>& files)
{
    std::vector<pid_t> pids;
    server.MarkStart(int(files.size()));
    const long long start = NowNs();
    for (int f : files)
        pids.push_back(bench::Spawn({"curl", "-s", "-S", "-f", "-o", QDir(outDir).filePath(OutputName(f)).toStdString(),
                                     QString("http://127.0.0.1:%1/%2").arg(server.Port()).arg(SourceName(f)).toStdString()}));
    Side side;
    bool ok = true;
    for (pid_t p : pids) {
        const bench::ChildResult r = bench::Wait(p);
        ok = ok && r.ok;
        side.cpu += r.cpu;
    }
    TimeFromAllRequests(server, start, side);
    if (!CheckAndClean(srcDir, outDir, files) || !ok)
        side.seconds = -1;
    return side;
}

// Min, median and max of a series, as "a/b/c".
std::string Spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.2f/%.2f/%.2f", v.front(), bench::Median(v), v.back());
    return text;
}

bool RunCase(const QString& name, PanelHost& host, LoopbackFileServer& server, const QString& srcDir,
             const QString& outDir, const QString& longList, int rounds)
{
    const bool single = name.endsWith("single");
    const std::vector<int> files = CaseFiles(single);
    const qint64 bytes = QFileInfo(QDir(srcDir).filePath(SourceName(files.front()))).size();
    std::printf("\n== %s: %d x %.0f MB%s%s ==\n", qPrintable(name), int(files.size()), bytes / 1e6,
                longList.isEmpty() ? "" : ", 10,000 finished tasks in the list",
                name.startsWith("paced") ? ", each connection paced to 12.5 MB/s" : "");
    bench::PrintLoad("before");
    std::vector<double> qs, cs, qcpu, ccpu, restore, speedRatio, cpuRatio, qstart, cstart;
    long long calls = 0;
    for (int r = 0; r < rounds; ++r) {
        Round round;
        if (r % 2 == 0) {
            round.queue = RunQueue(host, server, srcDir, outDir, longList, files, round);
            round.curl = RunCurl(server, srcDir, outDir, files);
        } else {
            round.curl = RunCurl(server, srcDir, outDir, files);
            round.queue = RunQueue(host, server, srcDir, outDir, longList, files, round);
        }
        if (round.queue.seconds < 0 || round.curl.seconds < 0) {
            std::fprintf(stderr, "round %d: a transfer failed or an output differs from its source\n", r);
            return false;
        }
        qs.push_back(round.queue.seconds);
        cs.push_back(round.curl.seconds);
        qcpu.push_back(round.queue.cpu);
        ccpu.push_back(round.curl.cpu);
        speedRatio.push_back(round.curl.seconds / round.queue.seconds);
        cpuRatio.push_back(round.queue.cpu / round.curl.cpu);
        calls += round.progressCalls;
        if (round.restoreMs >= 0)
            restore.push_back(round.restoreMs);
        qstart.push_back(round.queue.startMs);
        cstart.push_back(round.curl.startMs);
        std::printf("round %d (%s first): queue %.3f s cpu %.3f s (all requests in after %.1f ms), "
                    "curl %.3f s cpu %.3f s (all requests in after %.1f ms)%s\n",
                    r, r % 2 == 0 ? "queue" : "curl", round.queue.seconds, round.queue.cpu, round.queue.startMs,
                    round.curl.seconds, round.curl.cpu, round.curl.startMs,
                    round.restoreMs >= 0 ? qPrintable(QString(", restore %1 ms").arg(round.restoreMs, 0, 'f', 1)) : "");
        std::fflush(stdout);
    }
    const double mb = double(bytes) * double(files.size()) / 1e6;
    const double q = bench::Median(qs), c = bench::Median(cs);
    std::printf("progress calls on the main thread: %.0f per round (all %d outputs equal their sources)\n",
                double(calls) / rounds, int(files.size()));
    std::printf("queue: median %.3f s = %.0f MB/s, cpu %.2f ms/MB\n", q, mb / q, bench::Median(qcpu) * 1000 / mb);
    std::printf("curl:  median %.3f s = %.0f MB/s, cpu %.2f ms/MB\n", c, mb / c, bench::Median(ccpu) * 1000 / mb);
    std::printf("ratio per round (min/median/max): speed queue/curl %s; cpu per MB queue/curl %s\n",
                Spread(speedRatio).c_str(), Spread(cpuRatio).c_str());
    std::printf("start until all requests were in at the server (not in the times above), median: queue %.1f ms, "
                "curl %.1f ms\n",
                bench::Median(qstart), bench::Median(cstart));
    if (!restore.empty())
        std::printf("restore of %d finished tasks (LoadFromFile): median %.1f ms\n", kFinishedTasks,
                    bench::Median(restore));
    bench::PrintLoad("after");
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir work;
    // A program folder and user folders of our own: the panel reads settings and texts.
    const QString program = work.filePath("program");
    QDir().mkpath(program);
    QDir().mkpath(work.filePath("config"));
    {
        QFile c(program + "/const.dat");
        if (c.open(QIODevice::WriteOnly))
            c.write("[setting]\nApp.ConfigPath=BenchTransfers\nSetting.NoAllUser=1\nApp.Multiple=1\n");
    }
    qputenv("QUILLORY_PROGRAM_DIR", program.toUtf8());
    qputenv("XDG_CONFIG_HOME", work.filePath("config").toUtf8());
    QApplication app(argc, argv);

    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    // MB of each of the 8 files; the single cases' file is four times as large.
    const qint64 bytes = (argc > 2 ? std::max(1, atoi(argv[2])) : 50) * qint64(1000 * 1000);
    QStringList cases;
    for (int i = 3; i < argc; ++i)
        cases << argv[i];
    if (cases.isEmpty())
        cases = {"single", "paced-single", "loopback", "paced", "long"};

    const QString srcDir = work.filePath("src");
    const QString outDir = work.filePath("out");
    const QString longList = work.filePath("downloadlist.sav");
    if (!work.isValid() || !QDir().mkpath(srcDir) || !QDir().mkpath(outDir) || !MakeFiles(srcDir, bytes, 4 * bytes) ||
        !bench::WriteFinishedList(longList, kFinishedTasks)) {
        std::fprintf(stderr, "cannot prepare the files\n");
        return 1;
    }
    LoopbackFileServer server(srcDir.toStdString());
    if (!server.Start()) {
        std::fprintf(stderr, "cannot start the file server\n");
        return 1;
    }
    std::printf("bench_transfers: %d rounds, files in %s\n", rounds, qPrintable(work.path()));
    int status = 0;
    {
        PanelHost host;
        for (const QString& c : cases) {
            server.SetRate(c.startsWith("paced") ? 12.5e6 : 0);
            if (!RunCase(c, host, server, srcDir, outDir, c == "long" ? longList : QString(), rounds)) {
                status = 1;
                break;
            }
        }
    }
    FreeCLSettings();
    return status;
}
