// The application's conversion road: a downloaded file of any format becomes an MP3 (44100 Hz,
// stereo, the chosen bitrate, cut at the listed length), judged by ffprobe.
#include "TranscodeFixtures.h"
#include "Components/transcode/core/FFEncode.h"
#include "Components/transcode/core/FFLog.h"
#include "platform/rtl/Thread.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>

namespace {

struct Report {
    int TaskIndex;
    bool Finished;
    bool Exception;
    QString Message;
    bool BeforeStartReturned;
};

struct ConvertResult {
    int TaskIndex = -2;
    QString LastErrMsg;
    QList<Report> Reports;
};

// The call sequence of the conversion job: load, probe, add the task, one output, Start(0).
ConvertResult ConvertLikeApp(const QString& source, const QString& savePath, int bitrateKbps, int longSeconds)
{
    ConvertResult r;
    TFFEncoder encoder;
    bool started = false, returned = false;
    encoder.OnTerminate = [&](TObject*, const TTerminateInfo& info) {
        r.Reports.append({info.TaskIndex, info.Finished, info.Exception, info.ExceptionMsg, started && !returned});
    };
    if (!encoder.AVLibLoaded() && !encoder.LoadAVLib(QCoreApplication::applicationDirPath())) {
        r.LastErrMsg = encoder.LastErrMsg();
        return r;
    }
    encoder.Decoder()->LoadFile(source, QString());
    TInputOptions io;
    InitInputOptions(io);
    io.FileName = encoder.Decoder()->FileName();
    io.ForceFormat = encoder.Decoder()->ForceFormat();
    r.TaskIndex = encoder.AddTask(source, &io);
    if (r.TaskIndex < 0) {
        r.LastErrMsg = encoder.LastErrMsg();
        return r;
    }
    TOutputOptions oo;
    InitOutputOptions(oo);
    oo.FileName = savePath;
    oo.FileExt = ".mp3";
    oo.DisableVideo = true;
    oo.AudioChannels = 2;
    oo.AudioSampleRate = 44100;
    oo.TimeStart = 0;
    oo.TimeLength = Int64(longSeconds) * 1000000;
    oo.AudioCodec = "libmp3lame";
    oo.VideoBitrate = 200000;
    oo.AudioBitrate = bitrateKbps * 1000;
    if (!encoder.SetOutputFile(r.TaskIndex, oo.FileName, &oo)) {
        r.LastErrMsg = encoder.LastErrMsg();
        return r;
    }
    started = true;
    encoder.Start(0);
    returned = true;
    EXPECT_TRUE(encoder.Terminated());
    EXPECT_TRUE(encoder.Working());
    EXPECT_EQ(encoder.GetOutputOptions(0, 0).FileName, savePath);
    encoder.ClearTasks();
    EXPECT_FALSE(encoder.Working());
    return r;
}

struct Case {
    const char* Name;
    const char* FileName;      // made in the temporary folder
    QStringList Make;          // ffmpeg arguments before the output name
    int Bitrate;               // kbit/s
    int Long;                  // seconds to keep
    double PacketSeconds;      // one input packet
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.Name; }

class ConvertTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { ASSERT_TRUE(tc::LoadLibraries()); }
    QTemporaryDir dir;
};

const QStringList Sine48Mono = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4"};
const QStringList SmallVideo = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=4"};
const QStringList FlvArgs = Sine48Mono + SmallVideo + QStringList{"-ac", "1", "-c:a", "aac", "-c:v", "flv1", "-f", "flv"};

const Case Cases[] = {
    {"FlvAac48kMonoWithVideo", "song.flv", FlvArgs, 192, 3, 1024.0 / 48000},
    {"Mp3Stereo44k", "song.mp3",
     {"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100:duration=4", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k"},
     128, 3, 1152.0 / 44100},
    {"Wav22k", "song.wav",
     {"-f", "lavfi", "-i", "sine=frequency=550:sample_rate=22050:duration=4", "-c:a", "pcm_s16le"}, 160, 3, 4096.0 / 2 / 22050},
    {"MtdWithoutExtensionHint", "download.mtd", FlvArgs, 128, 2, 1024.0 / 48000},
    {"ChineseFileName", "\u4e2d\u6587\u6b4c\u66f2.flv", FlvArgs, 192, 3, 1024.0 / 48000},
};

TEST_P(ConvertTest, AppSequenceMakesTheListedMp3)
{
    const Case& c = GetParam();
    QString in = dir.filePath(QString::fromUtf8(c.FileName));
    ASSERT_TRUE(tc::MakeMedia(c.Make + QStringList{in})) << c.Name;
    QString out = dir.filePath(QString::fromUtf8("\u8f93\u51fa ") + c.Name + ".mp3");

    ConvertResult r = ConvertLikeApp(in, out, c.Bitrate, c.Long);
    ASSERT_EQ(r.TaskIndex, 0) << r.LastErrMsg.toStdString();
    ASSERT_EQ(r.Reports.size(), 2);
    EXPECT_EQ(r.Reports[0].TaskIndex, 0);
    EXPECT_TRUE(r.Reports[0].Finished) << r.Reports[0].Message.toStdString();
    EXPECT_FALSE(r.Reports[0].Exception);
    EXPECT_EQ(r.Reports[1].TaskIndex, -1);
    EXPECT_TRUE(r.Reports[1].Finished);
    EXPECT_TRUE(r.Reports[0].BeforeStartReturned && r.Reports[1].BeforeStartReturned);

    QJsonObject probe = tc::Probe(out);
    QJsonObject format = probe["format"].toObject();
    QJsonArray streams = probe["streams"].toArray();
    EXPECT_EQ(format["format_name"].toString(), "mp3");
    ASSERT_EQ(streams.size(), 1);
    QJsonObject a = streams[0].toObject();
    EXPECT_EQ(a["codec_type"].toString(), "audio");
    EXPECT_EQ(a["codec_name"].toString(), "mp3");
    EXPECT_EQ(a["sample_rate"].toString(), "44100");
    EXPECT_EQ(a["channels"].toInt(), 2);
    double bitrate = a["bit_rate"].toString().toDouble();
    EXPECT_NEAR(bitrate, c.Bitrate * 1000.0, c.Bitrate * 1000.0 * 0.05);
    // The engine cuts whole input packets: what it keeps reaches the cut and at most one input
    // packet beyond (the decoded length; ffprobe's container duration counts whole MP3 frames).
    double decoded = tc::DecodedSeconds(out);
    EXPECT_GE(decoded, c.Long - 0.001) << c.Name;
    EXPECT_LE(decoded, c.Long + c.PacketSeconds + 0.001) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Inputs, ConvertTest, ::testing::ValuesIn(Cases),
                         [](const auto& p) { return std::string(p.param.Name); });

class ConvertEdgeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tc::LoadLibraries()); }
    QTemporaryDir dir;
};

// The application's road, Start(0) on the main thread, with a log handler that runs there: the
// audio encoder's own thread logs (the MP3 encoder warns of frames whose times go back, which an
// input whose time stamps stand still for a while gives) while the run's thread waits for it.
TEST_F(ConvertEdgeTest, AnEncoderThreadThatLogsDoesNotHoldUpARunOnTheMainThread)
{
    if (QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "the audio encoder gets a thread of its own on more than one core only";
    const tc::Deadline deadline(120, "a run on the main thread whose encoder thread logs");
    QString in = dir.filePath("still.mka");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4", "-c:a", "aac",
                               "-bsf:a", "setts=ts=if(between(N\\,20\\,40)\\,PREV_OUTPTS\\,TS)", in}));
    struct Line {
        QString Text;
        Cardinal Thread;
        bool OnMain;
    };
    QList<Line> lines;
    TFFLogger* logger = FFLogger();
    logger->SetTriggerEventInMainThread(true);
    logger->OnLog = [&lines](TObject*, Cardinal AThread, TLogLevel, const QString& m) {
        lines.append({m, AThread, TThread::IsMainThread()});
    };
    ConvertResult r = ConvertLikeApp(in, dir.filePath("still.mp3"), 128, 60);
    logger->OnLog = nullptr;
    ASSERT_EQ(r.TaskIndex, 0) << r.LastErrMsg.toStdString();
    ASSERT_EQ(r.Reports.size(), 2);
    EXPECT_FALSE(r.Reports[0].Exception) << r.Reports[0].Message.toStdString();
    const auto fromEncoder = std::find_if(lines.begin(), lines.end(), [](const Line& l) {
        return l.Text.contains("Queue input is backward in time") && l.Thread != CurrentThreadID();
    });
    ASSERT_NE(fromEncoder, lines.end());
    EXPECT_TRUE(fromEncoder->OnMain);
}

TEST_F(ConvertEdgeTest, UnicodeUrlGoesThroughThePrivateProtocol)
{
    QString in = dir.filePath(QString::fromUtf8("\u97f3\u4e50.flv"));
    ASSERT_TRUE(tc::MakeMedia(FlvArgs + QStringList{in}));
    QString out = dir.filePath(QString::fromUtf8("\u97f3\u4e50.mp3"));
    // Names that already carry the scheme are handed over as they are and opened by our protocol.
    ConvertResult r = ConvertLikeApp(QString("unicode:utf8:") + in, QString("unicode:utf8:") + out, 128, 2);
    ASSERT_EQ(r.TaskIndex, 0) << r.LastErrMsg.toStdString();
    ASSERT_EQ(r.Reports.size(), 2);
    EXPECT_TRUE(r.Reports[0].Finished);
    QJsonObject probe = tc::Probe(out);
    EXPECT_EQ(probe["format"].toObject()["format_name"].toString(), "mp3");
    EXPECT_NEAR(tc::DecodedSeconds(out), 2.0, 1024.0 / 48000);
}

TEST_F(ConvertEdgeTest, UnopenableInputAnswersMinusOneWithTheReason)
{
    struct Bad {
        const char* Name;
        QByteArray Content;   // empty: the file does not exist
        const char* Expected;
    };
    const Bad cases[] = {
        {"missing.flv", QByteArray(), "No such file or directory"},
        {"garbage.mtd", QByteArray(4096, '\x5a'), "Invalid data found when processing input"},
    };
    for (const Bad& b : cases) {
        QString in = dir.filePath(b.Name);
        if (!b.Content.isEmpty()) {
            QFile f(in);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(b.Content);
        }
        ConvertResult r = ConvertLikeApp(in, dir.filePath("out.mp3"), 128, 2);
        EXPECT_EQ(r.TaskIndex, -1) << b.Name;
        EXPECT_EQ(r.LastErrMsg, in + ": " + b.Expected) << b.Name;
        EXPECT_TRUE(r.Reports.isEmpty());
    }
}

TEST_F(ConvertEdgeTest, AudioThatBreaksOffHalfWayIsNotFinished)
{
    // An FLV whose second half is overwritten: the download broke off into garbage.
    QString in = dir.filePath("broken.mtd");
    ASSERT_TRUE(tc::MakeMedia(FlvArgs + QStringList{in}));
    QFile f(in);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    qint64 size = f.size();
    f.seek(size / 2);
    QByteArray junk(size - size / 2, '\0');
    for (qsizetype i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 7919 + 13) & 0xFF);
    f.write(junk);
    f.close();
    ConvertResult r = ConvertLikeApp(in, dir.filePath("broken.mp3"), 128, 4);
    ASSERT_EQ(r.TaskIndex, 0) << r.LastErrMsg.toStdString();
    ASSERT_EQ(r.Reports.size(), 2);
    EXPECT_FALSE(r.Reports[0].Finished);
    EXPECT_EQ(r.Reports[1].TaskIndex, -1);
}

// Overwrites the payload of every raw AAC frame of an FLV (tag type 8, AAC packet type 1) with
// noise, keeping the container and the decoder configuration intact; answers the frames changed.
int ScrambleFlvAudio(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite))
        return -1;
    QByteArray d = f.readAll();
    auto u24 = [&](qsizetype at) { return (uchar(d[at]) << 16) | (uchar(d[at + 1]) << 8) | uchar(d[at + 2]); };
    quint32 seed = 1;
    int frames = 0;
    for (qsizetype p = 9 + 4; p + 11 <= d.size();) {
        const int type = uchar(d[p]), size = u24(p + 1);
        const qsizetype data = p + 11;
        if (data + size > d.size())
            break;
        if (type == 8 && size > 2 && d[data + 1] == 1) {
            for (qsizetype i = data + 2; i < data + size; ++i) {
                seed = seed * 1103515245u + 12345u;
                d[i] = char(seed >> 16);
            }
            ++frames;
        }
        p = data + size + 4;
    }
    f.seek(0);
    f.write(d);
    return frames;
}

TEST_F(ConvertEdgeTest, AudioThatNeverDecodesIsNotFinished)
{
    // Every audio frame fails to decode: the CLI would leave a header-only MP3 behind; the
    // engine must not call that finished.
    QString in = dir.filePath("noise.mtd");
    ASSERT_TRUE(tc::MakeMedia(FlvArgs + QStringList{in}));
    ASSERT_GT(ScrambleFlvAudio(in), 100);
    ConvertResult r = ConvertLikeApp(in, dir.filePath("noise.mp3"), 128, 4);
    ASSERT_EQ(r.TaskIndex, 0) << r.LastErrMsg.toStdString();
    ASSERT_EQ(r.Reports.size(), 2);
    EXPECT_FALSE(r.Reports[0].Finished);
    EXPECT_EQ(r.Reports[1].TaskIndex, -1);
}

TEST_F(ConvertEdgeTest, LengthZeroMeansNoCut)
{
    QString in = dir.filePath("song.flv");
    ASSERT_TRUE(tc::MakeMedia(FlvArgs + QStringList{in}));
    QString out = dir.filePath("whole.mp3");
    ConvertResult r = ConvertLikeApp(in, out, 128, 0);
    ASSERT_EQ(r.Reports.size(), 2);
    EXPECT_TRUE(r.Reports[0].Finished);
    EXPECT_NEAR(tc::DecodedSeconds(out), tc::DecodedSeconds(in), 1024.0 / 48000);
}

TEST_F(ConvertEdgeTest, WriteErrorLeavesNoPartialOutput)
{
    QString in = dir.filePath("song.flv");
    ASSERT_TRUE(tc::MakeMedia(FlvArgs + QStringList{in}));
    QString out = dir.filePath("partial.mp3");
    // Files of this process may not grow beyond 20 kB: the muxer's writes fail half-way.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit lim{20000, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    ConvertResult r = ConvertLikeApp(in, out, 320, 4);
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_EQ(r.Reports.size(), 2);
    EXPECT_FALSE(r.Reports[0].Finished);
    EXPECT_TRUE(r.Reports[0].Exception);
    EXPECT_TRUE(r.Reports[0].Message.endsWith("File too large")) << r.Reports[0].Message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));
}

TEST_F(ConvertEdgeTest, SoundsLikeTheCliOutput)
{
    QString in = dir.filePath("music.flv");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4",
                               "-f", "lavfi", "-i", "anoisesrc=d=4:c=pink:r=48000:a=0.2",
                               "-filter_complex", "[0][1]amix=inputs=2", "-ac", "1", "-c:a", "aac", "-f", "flv", in}));
    QString ours = dir.filePath("ours.mp3"), cli = dir.filePath("cli.mp3");
    ConvertResult r = ConvertLikeApp(in, ours, 192, 4);
    ASSERT_EQ(r.Reports.size(), 2);
    ASSERT_TRUE(tc::MakeMedia({"-i", in, "-vn", "-ac", "2", "-ar", "44100", "-c:a", "libmp3lame", "-b:a", "192k", "-t", "4", cli}));
    double a = tc::RmsDb(ours), b = tc::RmsDb(cli);
    EXPECT_GT(a, -60.0);
    EXPECT_LT(std::abs(a - b), 0.5) << a << " dB vs " << b << " dB";
}

// Audio encoded on a thread of its own (the default on more than one core) gives the very file
// that encoding on the run's thread gives, and as much audio as the ffmpeg CLI makes of the same
// inputs: one input resampled to 44.1 kHz stereo, and two inputs joined, whose encoder gives out
// its last frames only when the run ends. The audio hook runs on the run's thread for every
// decoded frame and counts the process's threads: the encoder's own thread is one more.
TEST_F(ConvertEdgeTest, AnEncoderThreadWritesTheSameFile)
{
    if (QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "one core: audio is encoded on the run's thread";
    QString a = dir.filePath("a.flv"), b = dir.filePath("b.flv");
    ASSERT_TRUE(tc::MakeMedia(FlvArgs + QStringList{a}));
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "sine=frequency=660:sample_rate=22050:duration=3", "-ac", "2",
                               "-c:a", "aac", "-f", "flv", b}));
    struct Run {
        TTerminateInfo First;
        int Reports = 0;
        int MostThreads = 0;
    };
    auto convert = [](const QStringList& inputs, const QString& out, bool encoderThread) {
        Run r;
        TFFEncoder enc;
        enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) {
            if (r.Reports++ == 0)
                r.First = i;
        };
        enc.OnAudioHook = [&](TObject*, int, Int64, uint8_t*, int, int, int, int) {
            r.MostThreads = std::max(r.MostThreads, int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()));
        };
        EXPECT_EQ(enc.AddTask(inputs[0]), 0) << enc.LastErrMsg().toStdString();
        for (int i = 1; i < inputs.size(); ++i)
            EXPECT_TRUE(enc.AddInputFile(0, inputs[i])) << enc.LastErrMsg().toStdString();
        EXPECT_TRUE(enc.SetOutputFile(0, out, QString(inputs.size() > 1 ? "Join=1<CRLF>" : "") +
                                                  "AudioHook=1<CRLF>acodec=libmp3lame<CRLF>ab=192000<CRLF>ar=44100<CRLF>ac=2<CRLF>vn=1"))
            << enc.LastErrMsg().toStdString();
        enc.Task(0)->AudioEncoderThread = encoderThread;
        enc.Start(0);
        return r;
    };
    const QStringList mp3 = {"-c:a", "libmp3lame", "-b:a", "192k"};
    const struct {
        const char* Name;
        QStringList Inputs;
        QStringList Cli;    // the same conversion by the CLI, before the output name
    } cases[] = {
        {"one", {a}, QStringList{"-i", a, "-vn", "-ac", "2", "-ar", "44100"} + mp3},
        {"joined", {a, b},
         QStringList{"-i", a, "-i", b, "-filter_complex",
                     "[0:a]aresample=44100,aformat=channel_layouts=stereo[x];"
                     "[1:a]aresample=44100,aformat=channel_layouts=stereo[y];[x][y]concat=n=2:v=0:a=1"} + mp3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString own = dir.filePath(QString("%1-thread.mp3").arg(c.Name)), same = dir.filePath(QString("%1-run.mp3").arg(c.Name)),
                      cli = dir.filePath(QString("%1-cli.mp3").arg(c.Name));
        const Run withThread = convert(c.Inputs, own, true), without = convert(c.Inputs, same, false);
        for (const Run* r : {&withThread, &without}) {
            EXPECT_EQ(r->Reports, 2);
            EXPECT_TRUE(r->First.Finished) << r->First.ExceptionMsg.toStdString();
        }
        EXPECT_EQ(withThread.MostThreads, without.MostThreads + 1);
        QFile f1(own), f2(same);
        ASSERT_TRUE(f1.open(QIODevice::ReadOnly) && f2.open(QIODevice::ReadOnly));
        const QByteArray d1 = f1.readAll(), d2 = f2.readAll();
        EXPECT_GT(d1.size(), 50000);
        EXPECT_TRUE(d1 == d2) << d1.size() << " bytes against " << d2.size();
        ASSERT_TRUE(tc::MakeMedia(c.Cli + QStringList{cli}));
        EXPECT_NEAR(tc::DecodedSeconds(own), tc::DecodedSeconds(cli), 0.002) << "the encoder's last frames";
    }
}

} // namespace
