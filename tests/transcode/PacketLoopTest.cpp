// Where a run's packet loop ends and how it treats the input's times: the shortest input, a size
// limit, a frame limit, the threshold of a jump in a transport stream's times, and the read
// time-out of an input that never answers.
#include "TranscodeFixtures.h"
#include "Components/transcode/core/FFEncode.h"
#include "Components/transcode/core/FFLog.h"
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class PacketLoopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(tc::LoadLibraries());
        dir = new QTemporaryDir;
        ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=2", dir->filePath("two.wav")}));
        ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=44100:duration=1", dir->filePath("one.wav")}));
        ASSERT_TRUE(tc::MakeJumpingTransportStream(dir->filePath("jump.ts")));
    }
    static void TearDownTestSuite() { delete dir; }
    static QTemporaryDir* dir;
};
QTemporaryDir* PacketLoopTest::dir = nullptr;

double Seconds(const QJsonValue& v) { return v.toString().toDouble(); }

struct LoopCase {
    const char* Name;
    QStringList Inputs;     // the task's inputs, in order
    const char* Out;
    const char* Options;    // the output's option text
    std::function<void(const QString& AOut)> Expect;
};

TEST_F(PacketLoopTest, WhereTheLoopEndsAndHowItTakesTheInputsTimes)
{
    const LoopCase cases[] = {
        {"without a limit every input is read to its end", {"two.wav", "one.wav"}, "both.mkv", "acodec=pcm_s16le\nnewaudio=",
         [](const QString& f) { EXPECT_NEAR(Seconds(tc::Probe(f)["format"].toObject()["duration"]), 2.0, 0.1); }},
        {"shortest: the first input to end ends the run", {"two.wav", "one.wav"}, "shortest.mkv",
         "acodec=pcm_s16le\nnewaudio=\nshortest=1",
         [](const QString& f) { EXPECT_NEAR(Seconds(tc::Probe(f)["format"].toObject()["duration"]), 1.0, 0.15); }},
        {"fs: the run ends when the output reaches the size", {"two.wav"}, "fs.wav", "acodec=pcm_s16le\nfs=100000",
         // 2 s of 16-bit mono take 176400 bytes.
         [](const QString& f) {
             EXPECT_GE(QFileInfo(f).size(), 100000);
             EXPECT_LT(QFileInfo(f).size(), 120000);
         }},
        {"aframes: the run ends after so many sound frames", {"two.wav"}, "aframes.mp3", "acodec=libmp3lame\naframes=10",
         // 10 frames of 1152 samples and what the encoder still held: well short of the 2 s.
         [](const QString& f) {
             EXPECT_GT(tc::DecodedSeconds(f), 10 * 1152 / 44100.0 - 0.03);
             EXPECT_LT(tc::DecodedSeconds(f), 0.6);
         }},
        {"a jump beyond the threshold is mended", {"jump.ts"}, "mended.mkv", "acodec=mp2",
         [](const QString& f) { EXPECT_LT(Seconds(tc::Probe(f)["format"].toObject()["duration"]), 2.5); }},
        {"a jump within dts_delta_threshold stays", {"jump.ts"}, "kept.mkv", "acodec=mp2\ndts_delta_threshold=60",
         [](const QString& f) { EXPECT_GT(Seconds(tc::Probe(f)["format"].toObject()["duration"]), 25.0); }},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFFEncoder enc;
        ASSERT_EQ(enc.AddTask(dir->filePath(c.Inputs[0])), 0) << enc.LastErrMsg().toStdString();
        for (qsizetype i = 1; i < c.Inputs.size(); ++i) {
            ASSERT_TRUE(enc.AddInputFile(0, dir->filePath(c.Inputs[i]), QString())) << enc.LastErrMsg().toStdString();
        }
        const QString out = dir->filePath(c.Out);
        ASSERT_TRUE(enc.SetOutputFile(0, out, QString(c.Options))) << enc.LastErrMsg().toStdString();
        bool reported = false;
        enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) {
            if (i.TaskIndex == 0) {
                reported = true;
                EXPECT_FALSE(i.Exception) << i.ExceptionMsg.toStdString();
            }
        };
        enc.Start(0);
        EXPECT_TRUE(reported);
        c.Expect(out);
    }
}

// An input that accepts the connection and then says nothing: its opening gives up after the read
// time-out and says so; a time-out of 0 would wait for ever, so only the set one is tried.
TEST_F(PacketLoopTest, AnInputThatNeverAnswersTimesOutWhileItOpens)
{
    const tc::Deadline deadline(120, "an input that never answers");
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);   // the kernel accepts; nobody reads or writes
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const QString url = QString("tcp://127.0.0.1:%1").arg(ntohs(addr.sin_port));

    TFFLogger* logger = FFLogger();
    logger->SetTriggerEventInMainThread(false);
    QStringList lines;
    logger->OnLog = [&](TObject*, Cardinal, TLogLevel, const QString& m) { lines << m; };
    TFFEncoder enc;
    enc.SetReadTimeout(1000);
    EXPECT_EQ(enc.AddTask(url), -1);
    logger->OnLog = nullptr;
    ::close(listener);
    EXPECT_TRUE(lines.contains("connecting/reading/writing timeout")) << lines.join("\n").toStdString();
    EXPECT_TRUE(enc.LastErrMsg().startsWith(url)) << enc.LastErrMsg().toStdString();
}

} // namespace
