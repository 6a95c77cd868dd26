#include "TranscodeFixtures.h"
#include "Components/transcode/FFEncode.h"
#include <QJsonDocument>
#include <QProcess>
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

namespace tc {

int Run(const QString& program, const QStringList& args, QByteArray* out, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs))
        return -1;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool MakeMedia(const QStringList& args)
{
    return Run("ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-y"} + args) == 0;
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
