// A 10-minute FLV (AAC 48 kHz mono) to MP3 at 192 kbit/s: our encoder against the ffmpeg CLI, run
// alternately, both pinned to one core. Prints median wall time, CPU time, peak memory and ratio.
#include "Components/transcode/FFEncode.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

int ConvertLikeApp(const QString& in, const QString& out)
{
    TFFEncoder enc;
    bool finished = false;
    enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) { if (i.TaskIndex == 0) finished = i.Finished; };
    if (!enc.AVLibLoaded() && !enc.LoadAVLib(QCoreApplication::applicationDirPath()))
        return 2;
    enc.Decoder()->LoadFile(in, QString());
    TInputOptions io;
    io.FileName = enc.Decoder()->FileName();
    io.ForceFormat = enc.Decoder()->ForceFormat();
    if (enc.AddTask(in, &io) < 0)
        return 3;
    TOutputOptions oo;
    oo.FileName = out;
    oo.FileExt = ".mp3";
    oo.DisableVideo = true;
    oo.AudioChannels = 2;
    oo.AudioSampleRate = 44100;
    oo.TimeStart = 0;
    oo.TimeLength = Int64(600) * 1000000;
    oo.AudioCodec = "libmp3lame";
    oo.VideoBitrate = 200000;
    oo.AudioBitrate = 192000;
    if (!enc.SetOutputFile(0, oo.FileName, &oo))
        return 4;
    enc.Start(0);
    return finished ? 0 : 5;
}

struct Sample {
    double wall, cpu, maxrssMb;
};

Sample Measure(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    QElapsedTimer t;
    t.start();
    pid_t pid;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        fprintf(stderr, "cannot start %s\n", args[0]);
        exit(1);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    double wall = double(t.nsecsElapsed()) / 1e9;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s failed (status %d)\n", args[2], status);
        exit(1);
    }
    double cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    return {wall, cpu, double(ru.ru_maxrss) / 1024};
}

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
              a["channels"].toInt() == 2 && std::abs(br - 192000) < 192000 * 0.05 && std::abs(dur - 600) < 0.1;
    printf("  %s: mp3 %s Hz %d ch %.0f bit/s %.3f s -> %s\n", qPrintable(file), qPrintable(a["sample_rate"].toString()),
           a["channels"].toInt(), br, dur, ok ? "ok" : "WRONG");
    return ok;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && QString(argv[1]) == "--convert")
        return ConvertLikeApp(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    int rounds = argc > 1 ? atoi(argv[1]) : 5;
    std::string core = argc > 2 ? argv[2] : "3";
    QTemporaryDir dir;
    QString in = dir.filePath("long.flv");
    printf("making a 10-minute FLV (AAC 48 kHz mono, small video)...\n");
    if (QProcess::execute("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=48000:duration=600", "-f", "lavfi", "-i",
                                     "anoisesrc=d=600:c=pink:r=48000:a=0.1", "-f", "lavfi", "-i",
                                     "testsrc=size=64x48:rate=5:duration=600", "-filter_complex", "[0][1]amix=inputs=2[a]",
                                     "-map", "[a]", "-map", "2", "-ac", "1", "-c:a", "aac", "-b:a", "96k", "-c:v", "flv1",
                                     "-f", "flv", in}) != 0)
        return 1;
    std::string self = QCoreApplication::applicationFilePath().toStdString();
    std::string ours = dir.filePath("ours.mp3").toStdString(), cli = dir.filePath("cli.mp3").toStdString();
    std::vector<std::string> oursCmd = {"taskset", "-c", core, self, "--convert", in.toStdString(), ours};
    std::vector<std::string> cliCmd = {"taskset", "-c", core, "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i",
                                       in.toStdString(), "-vn", "-ac", "2", "-ar", "44100", "-c:a", "libmp3lame",
                                       "-b:a", "192k", "-t", "600", cli};
    // Outputs are judged first, so a fast wrong result cannot pass.
    Measure(oursCmd);
    Measure(cliCmd);
    if (!CheckOutput(QString::fromStdString(ours)) || !CheckOutput(QString::fromStdString(cli)))
        return 1;
    std::vector<double> ow, oc, om, cw, cc, cm;
    for (int i = 0; i < rounds; ++i) {
        Sample a = Measure(oursCmd), b = Measure(cliCmd);
        ow.push_back(a.wall); oc.push_back(a.cpu); om.push_back(a.maxrssMb);
        cw.push_back(b.wall); cc.push_back(b.cpu); cm.push_back(b.maxrssMb);
    }
    printf("rounds: %d, pinned to core %s\n", rounds, core.c_str());
    printf("ours: wall %.2f s  cpu %.2f s  peak %.1f MB\n", Median(ow), Median(oc), Median(om));
    printf("cli:  wall %.2f s  cpu %.2f s  peak %.1f MB\n", Median(cw), Median(cc), Median(cm));
    printf("ratio ours/cli: wall %.3f  cpu %.3f (target <= 1.05)\n", Median(ow) / Median(cw), Median(oc) / Median(cc));
    return 0;
}
