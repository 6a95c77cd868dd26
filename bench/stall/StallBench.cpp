// The window's answer during a conversion: each round starts a child process that converts a
// delivered file with the program's own routine (StartConversion, as the finished event of a
// download runs it on the main thread) while a 10 ms timer ticks on the main thread, and records
// how late the timer came at worst. The peer is the same timer on the same thread while nothing
// else runs there, for as long as the conversion took; the two measurements alternate which comes
// first. A timer that is late by a second is a window that does not repaint for a second. The
// conversion is watched until its encoder has been released on the main thread (the clean-up
// thread's call there, after StartConversion returned), not only until the call returns.
//
// Inputs are made with the ffmpeg CLI in a temporary folder: FLV with AAC 48 kHz stereo, as a
// download delivers it, of 4, 10 and 60 minutes (or the lengths given). Prints per length the
// longest stall (median of the rounds, and the worst), the idle peer, the conversion's wall time
// and peak memory, and the machine's load.
#include "app/core/uMainDownload.h"
#include "common/BenchCommon.h"
#include "platform/rtl/Thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Ticks a 10 ms timer on the calling thread's event loop and keeps the worst lateness.
class StallMeter {
public:
    StallMeter()
    {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(kIntervalMs);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            Note(FClock.nsecsElapsed());
        });
    }
    void Start()
    {
        FWorst = 0;
        FWorstAt = 0;
        FClock.start();
        FLast = 0;
        FTimer.start();
    }
    // The worst lateness in ms, counting the time since the last tick as one too.
    double Stop()
    {
        FTimer.stop();
        Note(FClock.nsecsElapsed());
        return std::max<qint64>(0, FWorst) / 1e6;
    }
    // When the worst stall began, in ms from Start.
    double WorstAt() const { return FWorstAt / 1e6; }

private:
    void Note(qint64 now)
    {
        if (now - FLast - kIntervalMs * 1000000LL > FWorst) {
            FWorst = now - FLast - kIntervalMs * 1000000LL;
            FWorstAt = FLast;
        }
        FLast = now;
    }
    static constexpr int kIntervalMs = 10;
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0;
    qint64 FWorst = 0;
    qint64 FWorstAt = 0;
};

// Child: converts aIn into aOut as the finished event does, with the meter running; then runs the
// meter for as long again with nothing else on the thread (or the other way round). Prints
// "stall <ms> idle <ms> wall <s> at <ms> release <ms>" and answers 0 when the MP3 was written and
// its encoder released.
int Child(const QString& aIn, const QString& aOut, int aSeconds, bool aIdleFirst)
{
    TFreeTorvelThread::DelayMs = 0;
    StallMeter meter;
    auto idle = [&meter](qint64 ms) {
        meter.Start();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return meter.Stop();
    };
    double idleMs = -1, stallMs = -1, wall = -1, stallAt = -1, release = -1;
    bool freed = false, ok = false;
    auto convert = [&] {
        meter.Start();
        QElapsedTimer t;
        t.start();
        // The clean-up thread frees the encoder of a finished conversion, as the program's does.
        ok = StartConversion(aIn, aOut, QStringLiteral("mp3"), 192, aSeconds, [&freed](TObject* s, const TTerminateInfo& i) {
            if (i.TaskIndex >= 0 && i.Finished)
                (new TFreeTorvelThread(s, i.TaskIndex, [&freed](const String&) { freed = true; }))->Start();
        });
        const qint64 returned = t.nsecsElapsed();
        // The conversion ends for the window when the encoder has been released: that runs on the
        // main thread after the call returned, and a stall there is the user's as much as any.
        while (ok && !freed && t.elapsed() < returned / 1000000 + 10000) {
            CheckSynchronize(0);
            if (!freed)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        wall = t.nsecsElapsed() / 1e9;
        release = (t.nsecsElapsed() - returned) / 1e6;
        stallMs = meter.Stop();
        stallAt = meter.WorstAt();
    };
    if (aIdleFirst) {
        idleMs = idle(std::max(1000, aSeconds * 5));
        convert();
    } else {
        convert();
        idleMs = idle(qint64(wall * 1000));
    }
    std::printf("stall %.3f idle %.3f wall %.3f at %.0f release %.3f\n", stallMs, idleMs, wall, stallAt, release);
    return ok && freed ? 0 : 1;
}

bool MakeInput(const QString& aPath, int aSeconds)
{
    const QString d = QString::number(aSeconds);
    return QProcess::execute("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                        "sine=frequency=440:sample_rate=48000:duration=" + d, "-f", "lavfi", "-i",
                                        "anoisesrc=c=pink:r=48000:a=0.1:d=" + d, "-filter_complex",
                                        "[0][1]amix=inputs=2,aformat=channel_layouts=stereo[a]", "-map", "[a]",
                                        "-c:a", "aac", "-b:a", "128k", "-f", "flv", aPath}) == 0;
}

struct Result {
    double stall = -1, idle = -1, wall = -1, at = -1, release = -1, peakMb = -1;
};

Result RunChild(const QString& aIn, const QString& aOut, int aSeconds, bool aIdleFirst)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(),
            {"--child", aIn, aOut, QString::number(aSeconds), aIdleFirst ? "idle-first" : "convert-first"});
    Result r;
    if (!p.waitForStarted(10000))
        return r;
    p.waitForFinished(-1);
    const QByteArray out = p.readAllStandardOutput();
    if (p.exitCode() != 0 || std::sscanf(out.constData(), "stall %lf idle %lf wall %lf at %lf release %lf", &r.stall,
                                         &r.idle, &r.wall, &r.at, &r.release) != 5) {
        std::fprintf(stderr, "child failed: %s %s\n", out.constData(), p.readAllStandardError().constData());
        r.stall = -1;
        return r;
    }
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);  // the high-water mark of the children so far
    r.peakMb = double(ru.ru_maxrss) / 1024;
    QFile::remove(aOut);
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 6 && QByteArray(argv[1]) == "--child")
        return Child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]),
                     QByteArray(argv[5]) == "idle-first");
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> minutes;
    for (int i = 2; i < argc; ++i)
        minutes.push_back(std::max(1, std::atoi(argv[i])));
    if (minutes.empty())
        minutes = {4, 10, 60};
    QTemporaryDir dir;
    bench::PrintLoad("before");
    for (int m : minutes) {
        const QString in = dir.filePath(QString("in%1.flv").arg(m));
        std::printf("\n== %d-minute download (FLV, AAC 48 kHz stereo) to MP3 192 kbit/s, %d rounds ==\n", m, rounds);
        std::fflush(stdout);
        if (!MakeInput(in, m * 60)) {
            std::fprintf(stderr, "cannot make the input\n");
            return 1;
        }
        std::vector<double> stalls, idles, walls;
        double peak = 0;
        for (int r = 0; r < rounds; ++r) {
            // A fresh child for each round; its peak memory is read from the children's high-water
            // mark, which only grows, so the lengths run from short to long.
            const Result res = RunChild(in, dir.filePath("out.mp3"), m * 60, r % 2 == 1);
            if (res.stall < 0)
                return 1;
            std::printf("round %d (%s first): longest stall %.1f ms (from %.2f s on), idle %.1f ms, wall %.2f s "
                        "(of which %.1f ms from the call's return to the encoder's release)\n",
                        r, r % 2 == 1 ? "idle" : "conversion", res.stall, res.at / 1000, res.idle, res.wall, res.release);
            std::fflush(stdout);
            stalls.push_back(res.stall);
            idles.push_back(res.idle);
            walls.push_back(res.wall);
            peak = std::max(peak, res.peakMb);
        }
        std::printf("%d min: longest stall median %.1f ms (worst %.1f), idle timer %.1f ms, ratio %.1fx; "
                    "wall %.2f s; children's peak memory so far %.1f MB\n",
                    m, bench::Median(stalls), *std::max_element(stalls.begin(), stalls.end()), bench::Median(idles),
                    bench::Median(stalls) / std::max(0.1, bench::Median(idles)), bench::Median(walls), peak);
        QFile::remove(in);
        bench::PrintLoad("after");
    }
    return 0;
}
