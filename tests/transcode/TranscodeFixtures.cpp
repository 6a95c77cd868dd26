#include "TranscodeFixtures.h"
#include "Components/transcode/core/FFEncode.h"
#include <QFile>
#include <QJsonDocument>
#include "platform/rtl/Thread.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
// The engine unloads the FFmpeg libraries when the program ends, and with them their dependencies.
// One of those, pixman (through the SVG decoder's cairo), builds its chain of implementations in its
// library constructor and keeps it in a static variable for the life of the process: once unmapped,
// the leak check reports those six blocks as "Indirect leak of 12384 byte(s) in 6 object(s)" from an
// unknown module. Keeping pixman mapped keeps its own blocks reachable, and the check on these
// programs then reports only what is really lost.
const bool gPixmanPinned = [] {
    return dlopen("libpixman-1.so.0", RTLD_LAZY | RTLD_NODELETE) != nullptr;
}();
// GnuTLS (through libavformat) reads its thread-local state in its destructor, so unloading it
// gives the main thread a block of dynamic TLS from the heap at that moment. The sanitizer runtime
// of our compiler takes a TLS block that starts 16 bytes into a page for one laid out by an old C
// library and reads its bounds from the 16 bytes before it: in a heap chunk those are the
// allocator's own header, so the leak check's tracer scanned a made-up range and died with signal
// 11 whenever the heap put that block there (it did after some runs, not others). Kept mapped,
// GnuTLS's destructor runs when the process ends, after the leak check.
const bool gGnuTlsPinned = [] {
    return dlopen("libgnutls.so.30", RTLD_LAZY | RTLD_NODELETE) != nullptr;
}();
}  // namespace

namespace tc {

// posix_spawn rather than QProcess: Qt starts its children with a vfork-like clone that
// ThreadSanitizer takes for a fork, after which it ignores this process's locks and reports their
// effects as races (the transcoder's threaded tests run under the tsan preset).
int Run(const QString& program, const QStringList& args, QByteArray* out, int timeoutMs)
{
    std::vector<std::string> storage{program.toStdString()};
    for (const QString& a : args)
        storage.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return -1;
    }

    QElapsedTimer timer;
    timer.start();
    QByteArray output;
    bool timedOut = false;
    for (;;) {
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, int(left)) < 0 && errno != EINTR)
            break;
        char buffer[65536];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n > 0)
            output.append(buffer, n);
        else if (errno != EINTR && errno != EAGAIN)
            break;
    }
    ::close(pipeFds[0]);
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut)
        return -1;
    if (out)
        *out = output;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool MakeMedia(const QStringList& args)
{
    return Run("ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-y"} + args) == 0;
}

bool MakeJumpingTransportStream(const QString& AFile)
{
    const QString first = AFile + ".part1.ts", second = AFile + ".part2.ts";
    if (!MakeMedia({"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=1", "-c:a", "mp2", first}) ||
        !MakeMedia({"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=1", "-c:a", "mp2", "-output_ts_offset", "30", second}))
        return false;
    QFile out(AFile);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    for (const QString& part : {first, second}) {
        QFile f(part);
        if (!f.open(QIODevice::ReadOnly) || out.write(f.readAll()) < 0)
            return false;
    }
    return true;
}

QJsonObject Probe(const QString& file)
{
    QByteArray out;
    Run("ffprobe", {"-v", "error", "-show_format", "-show_streams", "-of", "json", file}, &out);
    return QJsonDocument::fromJson(out).object();
}

bool LoadLibraries()
{
    TFFEncoder enc;
    return enc.AVLibLoaded() || enc.LoadAVLib(QString());
}

double DecodedSeconds(const QString& file)
{
    QByteArray pcm;
    Run("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", file, "-ac", "1", "-ar", "44100", "-f", "s16le", "-"}, &pcm);
    return double(pcm.size()) / 2 / 44100;
}

double RmsDb(const QString& file)
{
    QByteArray pcm;
    Run("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", file, "-ac", "1", "-ar", "44100", "-f", "s16le", "-"}, &pcm);
    const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
    qsizetype n = pcm.size() / 2;
    if (n == 0)
        return -200;
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i)
        sum += double(s[i]) * s[i];
    return 10 * std::log10(sum / double(n) / (32768.0 * 32768.0));
}

struct Deadline::Impl {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watcher;
};

Deadline::Deadline(int ASeconds, const char* AWhat) : d(new Impl)
{
    d->watcher = std::thread([this, ASeconds, AWhat] {
        std::unique_lock l(d->m);
        if (!d->cv.wait_for(l, std::chrono::seconds(ASeconds), [this] { return d->done; })) {
            std::fprintf(stderr, "DEADLINE PASSED (%d s): %s\n", ASeconds, AWhat);
            std::fflush(stderr);
            std::_Exit(3);
        }
    });
}

Deadline::~Deadline()
{
    {
        std::lock_guard l(d->m);
        d->done = true;
    }
    d->cv.notify_all();
    d->watcher.join();
    delete d;
}

} // namespace tc
