// bench_busy_probe PID
// How long the main thread of process PID stays away from its event loop: reads the system call the
// thread is in (/proc/PID/task/PID/syscall) every millisecond. Between two turns the thread of a
// Qt program waits in poll (or ppoll); any other state (running, waiting for a core, in another
// call) means it is working through a turn, and the window neither repaints nor takes input for
// as long. Prints one line per stretch away from the loop of 2 ms or more, flushed:
//   <start> <length>
// in milliseconds, <start> on CLOCK_MONOTONIC (Python's time.monotonic()); the length runs from the
// first sample away to the first sample back in poll, so it may be up to a sample's gap too long.
// While the thread waits in its loop, a line "<now> 0" every 50 ms says so (a reader knows then that
// no stretch before <now> is still to come). Ends when the process ends, stdin closes, or on SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopped = 0;

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// 1 waiting in poll/ppoll, 0 anything else, -1 when the thread is gone.
int inEventLoop(const char* path)
{
    const int fd = open(path, O_RDONLY);
    if (fd < 0)
        return -1;
    char buf[64] = {};
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return -1;
    const long call = std::strtol(buf, nullptr, 10);
    // x86-64: 7 poll, 271 ppoll ("running" reads as no number and counts as working).
    return (buf[0] >= '0' && buf[0] <= '9' && (call == 7 || call == 271)) ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_busy_probe PID\n");
        return 2;
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/task/%s/syscall", argv[1], argv[1]);
    std::signal(SIGTERM, [](int) { stopped = 1; });
    pollfd in{0, POLLIN, 0};
    double awaySince = -1, lastBeat = 0;
    while (!stopped) {
        const int state = inEventLoop(path);
        if (state < 0)
            break;
        const double now = nowMs();
        if (state == 0 && awaySince < 0) {
            awaySince = now;
        } else if (state == 1 && awaySince >= 0) {
            if (now - awaySince >= 2.0) {
                std::printf("%.3f %.3f\n", awaySince, now - awaySince);
                std::fflush(stdout);
            }
            awaySince = -1;
        }
        if (state == 1 && now - lastBeat >= 50.0) {
            std::printf("%.3f 0\n", now);
            std::fflush(stdout);
            lastBeat = now;
        }
        if (poll(&in, 1, 0) > 0) {
            char buf[64];
            if (read(0, buf, sizeof buf) <= 0)
                break;
        }
        const timespec gap{0, 1000000};
        nanosleep(&gap, nullptr);
    }
    if (awaySince >= 0)
        std::printf("%.3f %.3f\n", awaySince, nowMs() - awaySince);
    return 0;
}
