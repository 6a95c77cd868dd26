// A 10-minute (or the given length) FLV (AAC 48 kHz mono) to MP3 at 192 kbit/s: the program's
// conversion routine against the ffmpeg CLI, run alternately (the first side alternating from round
// to round), both pinned to the same cores (two by default), writing into the same folder. Prints
// each round's wall and CPU time of both sides with their ratios, the medians, the spread of the
// per-round ratios (min/median/max), peak memory, and the load.
// Both outputs are judged: format, rate, channels, bit rate and length, and the decoded audio of
// ours against the decoded audio of the CLI's (same encoder library, same settings: the samples
// must agree within a small error).
#include "app/core/uMainDownload.h"
#include "common/BenchCommon.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <vector>

namespace {

// The program's own conversion routine, as the finished event of a download runs it (the encoder
// on a worker thread, the main thread waiting for its reports), and its clean-up thread.
int ConvertLikeApp(const QString& in, const QString& out, int seconds)
{
    TFreeTorvelThread::DelayMs = 0;
    bool freed = false;
    const bool ok = StartConversion(in, out, "mp3", 192, seconds, [&freed](TObject* s, const TTerminateInfo& i) {
        if (i.TaskIndex >= 0 && i.Finished)
            (new TFreeTorvelThread(s, i.TaskIndex, [&freed](const String&) { freed = true; }))->Start();
    });
    QElapsedTimer t;
    t.start();
    while (ok && !freed && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return ok && freed ? 0 : 5;
}

struct Sample {
    double wall, cpu, maxrssMb;
};

Sample Measure(const std::vector<std::string>& argv)
{
    QElapsedTimer t;
    t.start();
    const pid_t pid = bench::Spawn(argv);
    if (pid < 0) {
        fprintf(stderr, "cannot start %s\n", argv[0].c_str());
        exit(1);
    }
    const bench::ChildResult r = bench::Wait(pid);
    const double wall = double(t.nsecsElapsed()) / 1e9;
    if (!r.ok) {
        fprintf(stderr, "%s failed\n", argv[3].c_str());
        exit(1);
    }
    return {wall, r.cpu, r.maxRssMb};
}

int gSeconds = 600;

bool CheckOutput(const QString& file)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-show_format", "-show_streams", "-of", "json", file});
    p.waitForFinished(60000);
    QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    QJsonArray s = o["streams"].toArray();
    if (s.size() != 1)
        return false;
    QJsonObject a = s[0].toObject();
    double br = a["bit_rate"].toString().toDouble();
    double dur = o["format"].toObject()["duration"].toString().toDouble();
    bool ok = o["format"].toObject()["format_name"].toString() == "mp3" && a["sample_rate"].toString() == "44100" &&
              a["channels"].toInt() == 2 && std::abs(br - 192000) < 192000 * 0.05 && std::abs(dur - gSeconds) < 0.1;
    printf("  %s: mp3 %s Hz %d ch %.0f bit/s %.3f s -> %s\n", qPrintable(file), qPrintable(a["sample_rate"].toString()),
           a["channels"].toInt(), br, dur, ok ? "ok" : "WRONG");
    return ok;
}

using bench::Median;

// The file decoded by the ffmpeg CLI to 16-bit stereo at 44100 Hz.
std::vector<int16_t> Decode(const QString& file)
{
    QProcess p;
    p.start("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-f", "s16le", "-ac", "2", "-ar", "44100", "-"});
    p.waitForFinished(120000);
    const QByteArray pcm = p.readAllStandardOutput();
    std::vector<int16_t> out(size_t(pcm.size()) / 2);
    std::memcpy(out.data(), pcm.constData(), out.size() * 2);
    return out;
}

// How far below the reference's energy the difference of two decodings lies, in dB.
double DbBelow(const std::vector<int16_t>& x, const std::vector<int16_t>& ref)
{
    const size_t n = std::min(x.size(), ref.size());
    double signal = 0, diff = 0;
    for (size_t i = 0; i < n; ++i) {
        signal += double(ref[i]) * ref[i];
        const double d = double(x[i]) - ref[i];
        diff += d * d;
    }
    return diff > 0 && signal > 0 ? 10 * std::log10(signal / diff) : (signal > 0 ? 999 : -999);
}

// Decoded ours and decoded CLI's against the decoded source: the same length within one MP3 frame,
// and ours as faithful to the source as the CLI's (within 1 dB). Two encodes of lossy audio are
// not bit-identical, so their distance to each other is printed, not judged.
bool CompareAudio(const QString& ours, const QString& cli, const QString& source)
{
    const std::vector<int16_t> a = Decode(ours), b = Decode(cli), src = Decode(source);
    const long long lengthDelta = (long long)a.size() / 2 - (long long)b.size() / 2;
    const double oursDb = DbBelow(a, src), cliDb = DbBelow(b, src), between = DbBelow(a, b);
    const bool ok = !a.empty() && std::llabs(lengthDelta) <= 1152 && oursDb >= cliDb - 1.0;
    printf("  decoded audio: ours %zu, cli %zu samples per channel; error against the source: ours %.1f dB, "
           "cli %.1f dB below the signal (ours to cli %.1f dB) -> %s\n",
           a.size() / 2, b.size() / 2, oursDb, cliDb, between, ok ? "ok" : "WRONG");
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && QString(argv[1]) == "--convert")
        return ConvertLikeApp(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), atoi(argv[4]));
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::string core = argc > 2 ? argv[2] : "2,3";
    gSeconds = argc > 3 ? std::max(1, atoi(argv[3])) * 60 : 600;
    const std::string d = std::to_string(gSeconds);
    QTemporaryDir dir;
    QString in = dir.filePath("long.flv");
    printf("making a %d-minute FLV (AAC 48 kHz mono, small video)...\n", gSeconds / 60);
    if (QProcess::execute("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     QString::fromStdString("sine=frequency=440:sample_rate=48000:duration=" + d), "-f", "lavfi", "-i",
                                     QString::fromStdString("anoisesrc=c=pink:r=48000:a=0.1:d=" + d), "-f", "lavfi", "-i",
                                     QString::fromStdString("testsrc=size=64x48:rate=5:duration=" + d), "-filter_complex", "[0][1]amix=inputs=2[a]",
                                     "-map", "[a]", "-map", "2", "-ac", "1", "-c:a", "aac", "-b:a", "96k", "-c:v", "flv1",
                                     "-f", "flv", in}) != 0)
        return 1;
    std::string self = QCoreApplication::applicationFilePath().toStdString();
    std::string ours = dir.filePath("ours.mp3").toStdString(), cli = dir.filePath("cli.mp3").toStdString();
    std::vector<std::string> oursCmd = {"taskset", "-c", core, self, "--convert", in.toStdString(), ours, d};
    std::vector<std::string> cliCmd = {"taskset", "-c", core, "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i",
                                       in.toStdString(), "-vn", "-ac", "2", "-ar", "44100", "-c:a", "libmp3lame",
                                       "-b:a", "192k", "-t", d, cli};
    // Outputs are judged first, so a fast wrong result cannot pass.
    Measure(oursCmd);
    Measure(cliCmd);
    if (!CheckOutput(QString::fromStdString(ours)) || !CheckOutput(QString::fromStdString(cli)))
        return 1;
    bench::PrintLoad("before");
    std::vector<double> ow, oc, om, cw, cc, cm, wallRatio, cpuRatio;
    for (int i = 0; i < rounds; ++i) {
        Sample a, b;
        if (i % 2 == 0) {
            a = Measure(oursCmd);
            b = Measure(cliCmd);
        } else {
            b = Measure(cliCmd);
            a = Measure(oursCmd);
        }
        wallRatio.push_back(a.wall / b.wall);
        cpuRatio.push_back(a.cpu / b.cpu);
        printf("round %d (%s first): ours wall %.2f s cpu %.2f s, cli wall %.2f s cpu %.2f s, ours/cli wall %.3f cpu %.3f\n",
               i, i % 2 == 0 ? "ours" : "cli", a.wall, a.cpu, b.wall, b.cpu, wallRatio.back(), cpuRatio.back());
        ow.push_back(a.wall); oc.push_back(a.cpu); om.push_back(a.maxrssMb);
        cw.push_back(b.wall); cc.push_back(b.cpu); cm.push_back(b.maxrssMb);
    }
    printf("rounds: %d, pinned to cores %s\n", rounds, core.c_str());
    printf("ours: wall %.2f s  cpu %.2f s  peak %.1f MB\n", Median(ow), Median(oc), Median(om));
    printf("cli:  wall %.2f s  cpu %.2f s  peak %.1f MB\n", Median(cw), Median(cc), Median(cm));
    printf("ratio of the medians ours/cli: wall %.3f  cpu %.3f\n", Median(ow) / Median(cw), Median(oc) / Median(cc));
    printf("ratio per round ours/cli (min/median/max): wall %.3f/%.3f/%.3f  cpu %.3f/%.3f/%.3f\n",
           *std::min_element(wallRatio.begin(), wallRatio.end()), Median(wallRatio),
           *std::max_element(wallRatio.begin(), wallRatio.end()), *std::min_element(cpuRatio.begin(), cpuRatio.end()),
           Median(cpuRatio), *std::max_element(cpuRatio.begin(), cpuRatio.end()));
    // The decoded audio is compared after the rounds: the comparison's memory would otherwise count in
    // the children's peak (a spawned child starts with its parent's high-water mark).
    if (!CheckOutput(QString::fromStdString(ours)) || !CompareAudio(QString::fromStdString(ours), QString::fromStdString(cli), in))
        return 1;
    bench::PrintLoad("after");
    return 0;
}
