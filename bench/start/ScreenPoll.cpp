// bench_start_poll LIMIT SETTLE -- COMMAND [ARGS...]
// Starts COMMAND and reads the whole screen from the X server (DISPLAY) as fast as it answers,
// keeping every picture that differs from the one before, until the screen has changed and then
// stayed as it is for SETTLE seconds, or LIMIT seconds have passed. A change that stays inside one
// caret's place (a box of at most 8 x 64 pixels, the same box each time: a blinking caret) does
// not keep the screen from settling. The last picture is the final
// frame. Pixels that still change during the last SETTLE seconds (a blinking caret, a moving
// marker: they keep the screen from settling until LIMIT) are left out of the comparison; the
// window counts as fully painted at the first picture from which on every picture matches the
// final frame. Prints one line:
//   first <ms> painted <ms> pictures <n> reads <n> moving <pixels> [<x>,<y> <w>x<h>]
// where first is the first change on the screen and painted the fully painted window, both in
// milliseconds from the start of COMMAND; pictures counts the different pictures, reads the
// screen reads (their rate is the resolution of the times). Exits 3 when the screen still
// changed outside the moving pixels in the last SETTLE seconds. With START_POLL_PICTURES=<folder>
// the pictures are written there.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Picture {
    double ms;
    std::vector<unsigned char> bytes;
};

// The screen read through shared memory: a plain read copies every picture through the socket and
// gave 13 reads a second on a busy machine.
class TScreen {
public:
    TScreen(Display* dpy, int w, int h) : FDpy(dpy), FW(w), FH(h)
    {
        if (!XShmQueryExtension(dpy))
            return;
        Screen* s = DefaultScreenOfDisplay(dpy);
        FImage = XShmCreateImage(dpy, DefaultVisualOfScreen(s), unsigned(DefaultDepthOfScreen(s)), ZPixmap, nullptr, &FInfo,
                                 unsigned(w), unsigned(h));
        if (!FImage)
            return;
        FInfo.shmid = shmget(IPC_PRIVATE, size_t(FImage->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
        FInfo.shmaddr = FImage->data = static_cast<char*>(shmat(FInfo.shmid, nullptr, 0));
        FInfo.readOnly = False;
        FAttached = XShmAttach(dpy, &FInfo);
        XSync(dpy, False);
        shmctl(FInfo.shmid, IPC_RMID, nullptr);  // gone once both sides let go
    }
    ~TScreen()
    {
        if (FAttached)
            XShmDetach(FDpy, &FInfo);
        if (FImage) {
            shmdt(FInfo.shmaddr);
            FImage->data = nullptr;
            XDestroyImage(FImage);
        }
    }
    // The whole screen, or nothing when it cannot be read.
    std::vector<unsigned char> grab()
    {
        if (FAttached && XShmGetImage(FDpy, DefaultRootWindow(FDpy), FImage, 0, 0, AllPlanes))
            return {reinterpret_cast<unsigned char*>(FImage->data),
                    reinterpret_cast<unsigned char*>(FImage->data) + size_t(FImage->bytes_per_line) * size_t(FH)};
        XImage* img = XGetImage(FDpy, DefaultRootWindow(FDpy), 0, 0, unsigned(FW), unsigned(FH), AllPlanes, ZPixmap);
        if (!img)
            return {};
        std::vector<unsigned char> bytes(reinterpret_cast<unsigned char*>(img->data),
                                         reinterpret_cast<unsigned char*>(img->data) + size_t(img->bytes_per_line) * size_t(FH));
        XDestroyImage(img);
        return bytes;
    }

private:
    Display* FDpy;
    int FW, FH;
    XImage* FImage = nullptr;
    XShmSegmentInfo FInfo{};
    bool FAttached = false;
};

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 400; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
        std::fprintf(stderr, "usage: bench_start_poll LIMIT SETTLE -- COMMAND [ARGS...]\n");
        return 2;
    }
    const double seconds = std::atof(argv[1]), settle = std::atof(argv[2]);
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    const int w = DisplayWidth(dpy, DefaultScreen(dpy)), h = DisplayHeight(dpy, DefaultScreen(dpy));
    const int bpp = 4;  // a 24-bit screen is read as 32-bit pixels
    TScreen screen(dpy, w, h);
    std::vector<Picture> pictures;
    pictures.push_back({0, screen.grab()});
    if (pictures[0].bytes.size() != size_t(w) * size_t(h) * bpp) {
        std::fprintf(stderr, "the screen is not read as 32-bit pixels\n");
        return 2;
    }

    pid_t pid = 0;
    const auto start = Clock::now();
    // The start on the monotonic clock, to line up times a program prints of its own.
    std::fprintf(stderr, "started at %.1f ms\n",
                 std::chrono::duration<double, std::milli>(start.time_since_epoch()).count());
    if (posix_spawnp(&pid, argv[4], nullptr, nullptr, argv + 4, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[4]);
        return 2;
    }
    const size_t kMaxPictures = 600;
    bool ended = false;
    long reads = 0;
    double endMs = 0;
    // The last change that was more than a caret's blink, and the caret's box once one blinked.
    double lastChangeMs = 0;
    struct Box {
        int x0, y0, x1, y1;
    };
    bool caretSeen = false;
    Box caret{0, 0, -1, -1};
    auto changedBox = [&](const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
        Box r{w, h, -1, -1};
        for (int y = 0; y < h; ++y) {
            const size_t row = size_t(y) * size_t(w) * bpp;
            if (std::memcmp(&a[row], &b[row], size_t(w) * bpp) == 0)
                continue;
            for (int x = 0; x < w; ++x)
                if (std::memcmp(&a[row + size_t(x) * bpp], &b[row + size_t(x) * bpp], 3) != 0)
                    r = {std::min(r.x0, x), std::min(r.y0, y), std::max(r.x1, x), std::max(r.y1, y)};
        }
        return r;
    };
    for (;;) {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        endMs = ms;
        if (ms >= seconds * 1000 || (pictures.size() > 1 && ms - lastChangeMs >= settle * 1000))
            break;
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            ended = true;
            break;
        }
        std::vector<unsigned char> bytes = screen.grab();
        ++reads;
        if (bytes.size() == pictures.back().bytes.size() && bytes != pictures.back().bytes) {
            if (pictures.size() == kMaxPictures) {
                std::fprintf(stderr, "the screen changed more than %zu times\n", kMaxPictures);
                stop(pid);
                return 2;
            }
            const Box b = changedBox(pictures.back().bytes, bytes);
            const bool small = b.x1 >= b.x0 && b.x1 - b.x0 < 8 && b.y1 - b.y0 < 64;
            const bool inCaret = caretSeen && b.x0 >= caret.x0 - 2 && b.x1 <= caret.x1 + 2 && b.y0 >= caret.y0 - 2
                                 && b.y1 <= caret.y1 + 2;
            if (small && !inCaret) {
                caret = b;
                caretSeen = true;
            }
            if (!small || !inCaret)
                lastChangeMs = ms;
            pictures.push_back({ms, std::move(bytes)});
        }
        // A read takes about half a millisecond: the pause leaves the cores to the programs measured.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (ended) {
        std::fprintf(stderr, "%s ended before the end of the poll\n", argv[4]);
        return 2;
    }
    stop(pid);

    // The pixels that move in the settling time: every picture shown then against the last one
    // (the picture on the screen when that time began counts too).
    const std::vector<unsigned char>& last = pictures.back().bytes;
    const double settleFrom = endMs - settle * 1000;
    std::vector<bool> moving(size_t(w) * size_t(h), false);
    size_t first = pictures.size() - 1;
    while (first > 0 && pictures[first].ms > settleFrom)
        --first;
    int moved = 0, x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (size_t i = first; i + 1 < pictures.size(); ++i)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t p = size_t(y) * size_t(w) + size_t(x);
                if (!moving[p] && std::memcmp(&pictures[i].bytes[p * bpp], &last[p * bpp], 3) != 0) {
                    moving[p] = true;
                    ++moved;
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
            }
    auto matchesLast = [&](const std::vector<unsigned char>& b) {
        for (size_t p = 0; p < moving.size(); ++p)
            if (!moving[p] && std::memcmp(&b[p * bpp], &last[p * bpp], 3) != 0)
                return false;
        return true;
    };
    size_t painted = pictures.size() - 1;
    while (painted > 1 && matchesLast(pictures[painted - 1].bytes))
        --painted;
    // START_POLL_PICTURES=<folder>: every picture kept, as <folder>/<n>-<ms>.ppm, to see what changed.
    if (const char* dir = std::getenv("START_POLL_PICTURES"))
        for (size_t i = 0; i < pictures.size(); ++i) {
            char name[4096];
            std::snprintf(name, sizeof name, "%s/%02zu-%05.0f.ppm", dir, i, pictures[i].ms);
            if (FILE* f = std::fopen(name, "wb")) {
                std::fprintf(f, "P6\n%d %d\n255\n", w, h);
                for (size_t p = 0; p < size_t(w) * size_t(h); ++p) {
                    const unsigned char* px = &pictures[i].bytes[p * bpp];
                    const unsigned char rgb[3] = {px[2], px[1], px[0]};
                    std::fwrite(rgb, 1, 3, f);
                }
                std::fclose(f);
            }
        }
    const double firstMs = pictures.size() > 1 ? pictures[1].ms : -1;
    std::printf("first %.0f painted %.0f pictures %zu reads %ld moving %d", firstMs, pictures[painted].ms,
                pictures.size() - 1, reads, moved);
    if (moved)
        std::printf(" %d,%d %dx%d", x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    // When the poll ended: a screen that never settled runs to the limit.
    std::printf(" ended %.0f%s\n", endMs, endMs >= seconds * 1000 ? " limit" : "");
    return pictures[painted].ms > settleFrom ? 3 : 0;
}
