// Options that change how a run reads, writes and logs: looping an input or an output, packet
// dumps, reading at the input's own speed, the low-resolution factor, the lines the engine logs
// about its inputs, the filter set-up and the order of deinterlacing and picture hooks.
#include "TranscodeFixtures.h"
#include "Components/transcode/core/FFEncode.h"
#include "Components/transcode/core/FFLog.h"
#include "Components/transcode/core/FFmpegApi.h"
#include "platform/gui/core/Graphics.h"
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

namespace {

// The tests make small media files in one temporary directory, run them through the encoder with
// option text, and judge each option by its visible effect. Convert carries most of them: it adds
// one input and one output, starts the encoder and hands back the task's report, whose
// ExceptionMsg explains a failure. What the report cannot show is read from the output file,
// through ffprobe or byte by byte, or from log lines collected between CaptureLog and the
// resetting of OnLog. The logger outlives a test, while the list of lines belongs to the fixture,
// so the callback must be detached before the fixture goes.
class RunOptionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A failed assertion returns from this function, so dir then stays null and the delete in
        // TearDownTestSuite does nothing.
        ASSERT_TRUE(tc::LoadLibraries());
        dir = new QTemporaryDir;
    }
    static void TearDownTestSuite() { delete dir; }
    void TearDown() override
    {
        // The callback set by CaptureLog holds this fixture's pointer, and a new fixture is built
        // for each test. Left in place, it would write to a destroyed object. The level goes back
        // too, as a test may have raised it to llDebug.
        FFLogger()->OnLog = nullptr;
        FFLogger()->SetLogLevel(llInfo);
    }

    // Lines of the log from here on (any thread).
    void CaptureLog(TLogLevel ALevel = llInfo)
    {
        FFLogger()->SetTriggerEventInMainThread(false);
        FFLogger()->SetLogLevel(ALevel);
        FFLogger()->OnLog = [this](TObject*, Cardinal, TLogLevel l, const QString& m) {
            std::lock_guard lock(logMutex);
            // An entry is the level's number, a space and the message, and tests compare against
            // that prefix. The message is filled in last, so a "%1" inside it stays as it is.
            log << QString("%1 %2").arg(int(l)).arg(m);
        };
    }
    QStringList Lines(const QString& AContaining)
    {
        // The filter matches a substring anywhere in the entry and gives back a new list, so
        // callers can use the result without holding the lock.
        std::lock_guard lock(logMutex);
        return log.filter(AContaining);
    }

    // One task: the input with its option text, one output with its option text; the task's report.
    static TTerminateInfo Convert(const QString& in, const QString& inOptions, const QString& out, const QString& options,
                                  const std::function<void(TFFEncoder&)>& prepare = nullptr)
    {
        TFFEncoder enc;
        TTerminateInfo r;
        // This text survives if no report for a task arrives, so a run that ended silently fails
        // its test with a readable reason.
        r.ExceptionMsg = "no report";
        enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) {
            // A report with a negative index belongs to no task and must not overwrite the one
            // that does.
            if (i.TaskIndex >= 0)
                r = i;
        };
        // Hooks and other settings are put in place before the encoder sees the input.
        if (prepare)
            prepare(enc);
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns one.
        EXPECT_EQ(enc.AddTask(in, inOptions), 0) << enc.LastErrMsg().toStdString();
        EXPECT_TRUE(enc.SetOutputFile(0, out, options)) << enc.LastErrMsg().toStdString();
        // The report is returned straight after this call, so Convert relies on Start not coming
        // back before the task has reported.
        enc.Start(0);
        return r;
    }
    static QJsonObject VideoStream(const QString& file)
    {
        QByteArray json;
        // With "-count_frames" ffprobe decodes the stream and counts what comes out, instead of
        // trusting a number in the container. It writes nb_read_frames as a JSON string, so
        // callers convert it from text.
        tc::Run("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v", "-show_streams", "-of", "json", file}, &json);
        return QJsonDocument::fromJson(json).object()["streams"].toArray()[0].toObject();
    }

    // One directory serves the whole suite, so the same file name in two tests means the same
    // file. Names are kept apart wherever a test depends on what a file holds or on its absence.
    static QTemporaryDir* dir;
    // Guards log, which the callback may fill from another thread while the test reads or clears
    // it.
    std::mutex logMutex;
    QStringList log;
};
QTemporaryDir* RunOptionsTest::dir = nullptr;

TEST_F(RunOptionsTest, LoopInputRepeatsAPictureUntilTheCut)
{
    const QString pic = dir->filePath("pic.png");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", pic}));
    struct Case { const char* Name; const char* InOptions; int Frames; };
    // A still picture is read at 25 pictures a second by default, so two seconds of the looped
    // input give 2 x 25 = 50 frames. Unlooped, the input ends after its single frame, long before
    // the cut.
    const Case cases[] = {
        {"once", "", 1},
        {"looped, cut at 2 s", "loop_input=1", 50},
    };
    for (const Case& c : cases) {
        const QString out = dir->filePath(QString("loop_%1.avi").arg(c.Frames));
        // The cut is what ends the looped case: a repeated picture has no end of its own.
        TTerminateInfo r = Convert(pic, c.InOptions, out, "vcodec=mpeg4<CRLF>t=2");
        ASSERT_TRUE(r.Finished) << c.Name << ": " << r.ExceptionMsg.toStdString();
        EXPECT_EQ(VideoStream(out)["nb_read_frames"].toString().toInt(), c.Frames) << c.Name;
    }
}

TEST_F(RunOptionsTest, LoopOutputIsTheGifsLoopCount)
{
    const QString src = dir->filePath("anim.mkv");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=32x24:rate=5:duration=1", "-c:v", "ffv1", src}));
    // The GIF's loop block: "NETSCAPE2.0", 3, 1, then the count (16 bits, little-endian).
    struct Case { const char* Name; const char* Options; int Count; };   // -1: no loop block
    // In the GIF extension a count of 0 means endless repetition, so "plays once" cannot be
    // written as a 0 and shows as a missing block instead.
    const Case cases[] = {
        {"default plays once", "", -1},
        {"for ever", "loop_output=0", 0},
        {"three times", "loop_output=3", 3},
    };
    for (const Case& c : cases) {
        const QString out = dir->filePath(QString("loop%1.gif").arg(c.Count));
        TTerminateInfo r = Convert(src, "", out, c.Options);
        ASSERT_TRUE(r.Finished) << c.Name << ": " << r.ExceptionMsg.toStdString();
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray gif = f.readAll();
        const qsizetype at = gif.indexOf("NETSCAPE2.0");
        if (c.Count < 0) {
            EXPECT_EQ(at, -1) << c.Name;
            continue;
        }
        ASSERT_GE(at, 0) << c.Name;
        // Counted from the start of the 11-byte name, the two fixed bytes are at 11 and 12, the
        // count at 13 and 14 and the closing zero at 15, hence 16 bytes in all.
        ASSERT_GE(gif.size(), at + 16);
        EXPECT_EQ(gif.mid(at + 11, 2), QByteArray("\x03\x01", 2)) << c.Name;
        // The low byte comes first: 03 00 gives 3 | (0 << 8) = 3. The casts to uchar keep a byte
        // of 0x80 or more from turning negative where char is signed.
        EXPECT_EQ(uchar(gif[at + 13]) | (uchar(gif[at + 14]) << 8), c.Count) << c.Name;
    }
}

TEST_F(RunOptionsTest, PacketDumpsGoToTheDebugLog)
{
    const QString src = dir->filePath("dump.wav");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "sine=duration=0.5", src}));
    struct Case { const char* Name; const char* Options; bool Dumps; bool Payload; };
    const Case cases[] = {
        {"no dump", "", false, false},
        {"dump", "dump=1", true, false},
        {"dump with payload", "dump=1<CRLF>hex=1", true, true},
    };
    for (const Case& c : cases) {
        // The callback is detached at the end of each case and so set again here. The list is
        // emptied as well, or the lines of an earlier case would be counted in this one.
        CaptureLog(llDebug);
        {
            std::lock_guard lock(logMutex);
            log.clear();
        }
        TTerminateInfo r = Convert(src, "", dir->filePath("dump_out.wav"), c.Options);
        FFLogger()->OnLog = nullptr;
        ASSERT_TRUE(r.Finished) << c.Name << ": " << r.ExceptionMsg.toStdString();
        // One dump per packet read: its stream, key flag, times and size; with "hex" its bytes.
        const int packets = int(Lines("keyframe=").size());
        EXPECT_EQ(packets > 0, c.Dumps) << c.Name << ": " << packets;
        EXPECT_EQ(Lines("  size=").size(), packets) << c.Name;
        // The first row of each payload: offset 0, then its bytes in hexadecimal.
        QStringList firstRows;
        {
            std::lock_guard lock(logMutex);
            // The leading digits are the level that CaptureLog puts in front. Fixing the offset at
            // 00000000 leaves out the later rows of the same payload, such as 00000010, so one
            // match stands for one packet.
            firstRows = log.filter(QRegularExpression("^\\d+ 00000000  [0-9a-f]{2} [0-9a-f]{2} "));
        }
        EXPECT_EQ(firstRows.size(), c.Payload ? packets : 0) << c.Name;
    }
}

TEST_F(RunOptionsTest, RateEmulationReadsAtTheInputsOwnSpeed)
{
    const tc::Deadline deadline(120, "a run at the input's speed");
    const QString src = dir->filePath("paced.wav");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "sine=duration=1.5", src}));
    QElapsedTimer t;
    // The clock starts after the source has been made, so that the time spent making it does not
    // count towards the run.
    t.start();
    TTerminateInfo r = Convert(src, "", dir->filePath("paced.mp3"), "re=1<CRLF>acodec=libmp3lame");
    // Waiting for the wall clock can only make a run longer: this cannot fail on a busy machine.
    const qint64 ms = t.elapsed();
    ASSERT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    // The bound is nine tenths of the 1500 ms of sound, which leaves 150 ms of slack for the
    // reading to finish early.
    EXPECT_GE(ms, 1350) << "1.5 s of sound read in " << ms << " ms";
}

TEST_F(RunOptionsTest, LowResolutionFactorHalvesTheDecodedPicture)
{
    const QString src = dir->filePath("big.avi");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-c:v", "mjpeg", src}));
    const QString out = dir->filePath("lowres.avi");
    // The factor is an option of the input, as it acts in the decoder. Each step halves both
    // sides, so 1 turns 320x240 into 160x120. The output options name no size, so the encoder
    // receives what was decoded.
    TTerminateInfo r = Convert(src, "lowres=1", out, "vcodec=mpeg4");
    ASSERT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    const QJsonObject v = VideoStream(out);
    EXPECT_EQ(v["width"].toInt(), 160);
    EXPECT_EQ(v["height"].toInt(), 120);
    EXPECT_EQ(v["nb_read_frames"].toString(), "25");
}

TEST_F(RunOptionsTest, CodecAndContainerFrameRatesThatDifferAreLogged)
{
    struct Case { const char* Name; QStringList Make; const char* File; const char* Line; };
    // A null Line means that no such message may appear. The "5" that opens the expected text is
    // the level added by CaptureLog, and 30000/1001 is the 29.97 shown.
    const Case cases[] = {
        // H.263 keeps its own 30000/1001 time base in a 25 fps 3GP.
        {"h263 in 3gp", {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=1", "-c:v", "h263"}, "rate.3gp",
         "5 Seems stream 0 codec frame rate differs from container frame rate: 29.97 (30000/1001) -> 25.00 (25/1)"},
        {"mpeg4 in avi", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-c:v", "mpeg4"}, "rate.avi", nullptr},
        // Two ticks a frame: the 1/50 time base of 25 fps H.264 agrees with its container.
        {"h264 in mp4", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-c:v", "libx264"}, "rate.mp4", nullptr},
    };
    for (const Case& c : cases) {
        const QString file = dir->filePath(c.File);
        ASSERT_TRUE(tc::MakeMedia(QStringList(c.Make) << file)) << c.Name;
        CaptureLog();
        {
            std::lock_guard lock(logMutex);
            log.clear();
        }
        // Nothing is started here: the message is expected from AddTask alone, while the input is
        // being opened.
        TFFEncoder enc;
        ASSERT_EQ(enc.AddTask(file), 0) << c.Name;
        FFLogger()->OnLog = nullptr;
        // Whole lists are compared, so a second message, or one for another stream, fails the case
        // too.
        EXPECT_EQ(Lines("Seems stream"), c.Line ? QStringList{c.Line} : QStringList()) << c.Name;
    }
}

// An MP2 file whose packets hold two frames each (the NUT reader hands them out as stored).
bool WritePairedPackets(const QString& AFrom, const QString& ATo)
{
    AVFormatContext* ic = nullptr;
    // On failure avformat_open_input leaves the context null, so there is nothing to release on
    // this way out.
    if (ff::avformat_open_input(&ic, AFrom.toUtf8().constData(), nullptr, nullptr) < 0)
        return false;
    ff::avformat_find_stream_info(ic, nullptr);
    AVFormatContext* oc = ff::avformat_alloc_context();
    oc->oformat = ff::av_guess_format("nut", nullptr, nullptr);
    AVStream* st = ff::avformat_new_stream(oc, nullptr);
    ff::avcodec_parameters_copy(st->codecpar, ic->streams[0]->codecpar);
    st->time_base = ic->streams[0]->time_base;
    // The header is attempted only once the file is open. From here on ok gates every write, while
    // the releases at the end run either way.
    bool ok = ff::avio_open2(&oc->pb, ATo.toUtf8().constData(), AVIO_FLAG_WRITE, nullptr, nullptr) >= 0 &&
              ff::avformat_write_header(oc, nullptr) >= 0;
    AVPacket* first = ff::av_packet_alloc();
    AVPacket* second = ff::av_packet_alloc();
    AVPacket* both = ff::av_packet_alloc();
    while (ok && ff::av_read_frame(ic, first) >= 0) {
        // With an odd number of frames the last one travels alone: three frames give a packet of
        // two and a packet of one.
        const bool pair = ff::av_read_frame(ic, second) >= 0;
        ok = ff::av_new_packet(both, first->size + (pair ? second->size : 0)) >= 0;
        if (ok) {
            std::memcpy(both->data, first->data, size_t(first->size));
            if (pair)
                std::memcpy(both->data + first->size, second->data, size_t(second->size));
            // The joined packet starts where its first frame starts and lasts as long as both, so
            // the timeline has no gap. Its stream index stays at the default 0, the output's only
            // stream.
            both->pts = both->dts = first->pts;
            both->duration = first->duration + (pair ? second->duration : 0);
            both->flags = AV_PKT_FLAG_KEY;
            ok = ff::av_interleaved_write_frame(oc, both) >= 0;
        }
        // The packets are reused in the next round, so their data is released here even after a
        // failed write. Releasing a packet that was never filled does no harm.
        ff::av_packet_unref(first);
        ff::av_packet_unref(second);
        ff::av_packet_unref(both);
    }
    ok = ok && ff::av_write_trailer(oc) >= 0;
    ff::av_packet_free(&first);
    ff::av_packet_free(&second);
    ff::av_packet_free(&both);
    // Freeing an output context does not close its file, so this has to come first. It accepts a
    // null handle, as when the file could not be opened.
    ff::avio_closep(&oc->pb);
    ff::avformat_free_context(oc);
    ff::avformat_close_input(&ic);
    return ok;
}

TEST_F(RunOptionsTest, APacketOfSeveralFramesIsLogged)
{
    const QString mp2 = dir->filePath("frames.mp2"), paired = dir->filePath("paired.nut");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "mp2", mp2}));
    ASSERT_TRUE(WritePairedPackets(mp2, paired));
    const QString line = QString("%1 Multiple frames in a packet from stream 0").arg(int(llError));
    struct Case { const char* Name; const char* Options; bool Every; };
    const Case cases[] = {
        {"once at the default verbosity", "", false},
        {"every time above it", "v=2", true},
    };
    for (const Case& c : cases) {
        CaptureLog();
        {
            std::lock_guard lock(logMutex);
            log.clear();
        }
        TTerminateInfo r = Convert(paired, "", dir->filePath("paired.wav"), c.Options);
        FFLogger()->OnLog = nullptr;
        ASSERT_TRUE(r.Finished) << c.Name << ": " << r.ExceptionMsg.toStdString();
        // The decoder warns of such packets itself, in words of its own.
        const QStringList lines = Lines("Multiple frames in a packet from stream");
        ASSERT_FALSE(lines.isEmpty()) << c.Name;
        EXPECT_EQ(lines[0].toStdString(), line.toStdString()) << c.Name;
        if (c.Every)
            EXPECT_GT(lines.size(), 10) << c.Name;
        else
            EXPECT_EQ(lines.size(), 1) << c.Name;
    }
}

TEST_F(RunOptionsTest, AFilterChainThatCannotBeBuiltFailsTheSetUp)
{
    const QString src = dir->filePath("av.mkv");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
                               "sine=duration=1", "-c:v", "ffv1", "-c:a", "flac", src}));
    // The test ends by checking that this file does not exist, so no other test may write the same
    // name in the shared directory.
    const QString out = dir->filePath("badchain.avi");
    CaptureLog();
    // The source has a sound stream and the options switch the audio hook on, so a run that got as
    // far as decoding sound would be counted here. Without either, a zero would say nothing.
    int samples = 0;
    TTerminateInfo r = Convert(src, "", out, "vcodec=mpeg4<CRLF>vf=nosuchfilter<CRLF>AudioHook=1", [&](TFFEncoder& e) {
        e.OnAudioHook = [&](TObject*, int, Int64, uint8_t*, int, int, int, int) { ++samples; };
    });
    EXPECT_FALSE(r.Finished);
    EXPECT_TRUE(r.ExceptionMsg.startsWith("Error opening filters: ")) << r.ExceptionMsg.toStdString();
    EXPECT_TRUE(r.ExceptionMsg.contains("nosuchfilter")) << r.ExceptionMsg.toStdString();
    // The run ended in its set-up: before the headers and the stream mapping, and before the
    // first packet was read.
    EXPECT_EQ(samples, 0);
    EXPECT_TRUE(Lines("Stream mapping").isEmpty());
    EXPECT_FALSE(QFile::exists(out));
}

TEST_F(RunOptionsTest, TheInputPictureHookSeesTheDeinterlacedPicture)
{
    // Lines alternating black and white: the comb a deinterlacer removes.
    const QString combed = dir->filePath("combed.mkv");
    // Odd rows get luma 255 and even rows 0, with neutral chroma, so all three colour channels
    // jump together from row to row. The commas inside the expression are escaped because a bare
    // one would end the filter, and lossless FFV1 keeps the comb intact.
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "color=gray:size=64x48:rate=25:duration=1", "-vf",
                               "format=yuv420p,geq=lum='if(mod(Y\\,2)\\,255\\,0)':cb=128:cr=128", "-c:v", "ffv1", combed}));
    struct Case { const char* Name; const char* Options; bool Combed; };
    const Case cases[] = {
        {"as decoded", "vcodec=ffv1<CRLF>VideoInputHook=1", true},
        {"deinterlaced first", "vcodec=ffv1<CRLF>VideoInputHook=1<CRLF>deinterlace=1", false},
    };
    for (const Case& c : cases) {
        int calls = 0;
        double rowStep = 0;   // the mean difference between neighbouring rows the hook saw
        TTerminateInfo r = Convert(combed, "", dir->filePath("deint_hook.mkv"), c.Options, [&](TFFEncoder& e) {
            e.OnVideoInputHook = [&](TObject*, PHookInfo info) {
                ++calls;
                info->Update = false;
                TBitmap* b = info->Bitmap;
                double sum = 0;
                // Starts at 1, since row 0 has no row above it.
                for (int y = 1; y < b->Height(); ++y) {
                    const auto* above = static_cast<const uchar*>(b->ScanLine(y - 1));
                    const auto* row = static_cast<const uchar*>(b->ScanLine(y));
                    // Rows are compared byte by byte, taking three bytes to a pixel.
                    for (int x = 0; x < b->Width() * 3; ++x)
                        sum += std::abs(int(row[x]) - int(above[x]));
                }
                // For 64x48 the sum covers 47 x 64 x 3 = 9024 differences. On the comb each is
                // close to 255, so the mean is too, while blended rows bring it near 0. Each call
                // overwrites the value, so the last picture is the one judged.
                rowStep = sum / (double(b->Height() - 1) * b->Width() * 3);
            };
        });
        ASSERT_TRUE(r.Finished) << c.Name << ": " << r.ExceptionMsg.toStdString();
        // One second at 25 pictures a second: deinterlacing must neither drop nor double a picture
        // on its way to the hook.
        EXPECT_EQ(calls, 25) << c.Name;
        if (c.Combed)
            EXPECT_GT(rowStep, 200) << c.Name;
        else
            EXPECT_LT(rowStep, 20) << c.Name;
    }
}

// "qscale" fixes the quantiser of every picture, "sameq" takes each input picture's own: the
// sizes of MPEG-4 files tell them apart.
TEST_F(RunOptionsTest, TheQuantiserOptionsSetThePicturesQuality)
{
    // Keys join the input's quantiser and the option, so "q31 qscale=2" is the coarse input
    // encoded finely. Two inputs and three options give six sizes.
    QMap<QString, qint64> size;
    for (int q : {2, 31}) {
        const QString src = dir->filePath(QString("q%1.avi").arg(q));
        ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=2", "-c:v", "mpeg4", "-q:v",
                                   QString::number(q), src}));
        for (const char* option : {"qscale=2", "qscale=31", "sameq=1"}) {
            const QString out = dir->filePath("quality.avi");
            TTerminateInfo r = Convert(src, "", out, QString("vcodec=mpeg4<CRLF>") + option);
            ASSERT_TRUE(r.Finished) << option << ": " << r.ExceptionMsg.toStdString();
            // The size is noted at once, because the next option writes to the same output file.
            size[QString("q%1 %2").arg(q).arg(option)] = QFileInfo(out).size();
        }
    }
    // A fixed quantiser decides the size whatever the input's.
    EXPECT_GT(double(size["q2 qscale=2"]), 1.5 * double(size["q2 qscale=31"]));
    EXPECT_GT(double(size["q31 qscale=2"]), 1.5 * double(size["q31 qscale=31"]));
    // The input's own quantiser: the coarse input stays coarse, the fine one fine.
    EXPECT_NEAR(double(size["q31 sameq=1"]), double(size["q31 qscale=31"]), 0.1 * double(size["q31 qscale=31"]));
    EXPECT_GT(double(size["q2 sameq=1"]), 1.5 * double(size["q31 sameq=1"]));
}

// "me_threshold" hands the encoder each picture's decoded type: the input's key pictures stay key
// pictures of the output.
TEST_F(RunOptionsTest, MotionThresholdKeepsThePictureTypes)
{
    const QString src = dir->filePath("gop5.avi");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2", "-c:v", "mpeg4", "-g", "5", "-bf",
                               "0", src}));
    struct Case { const char* Name; const char* Options; const char* Types; };
    const Case cases[] = {
        {"the encoder's own groups", "vcodec=mpeg4<CRLF>g=250", "IPPPPPPPPPPPPPPPPPPP"},
        {"the input's types", "vcodec=mpeg4<CRLF>g=250<CRLF>me_threshold=1", "IPPPPIPPPPIPPPPIPPPP"},
    };
    for (const Case& c : cases) {
        const QString out = dir->filePath("types.avi");
        TTerminateInfo r = Convert(src, "", out, c.Options);
        ASSERT_TRUE(r.Finished) << c.Name << ": " << r.ExceptionMsg.toStdString();
        QByteArray types;
        tc::Run("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries", "frame=pict_type", "-of", "csv=p=0", out}, &types);
        // ffprobe prints one type a line. Folding the line breaks into spaces and removing those
        // leaves one letter a picture, ready to compare with the pattern.
        EXPECT_EQ(types.simplified().replace(" ", "").toStdString(), c.Types) << c.Name;
    }
}

// A second video stream of an output takes the input's picture format; an input whose codec
// nobody knows has none, and an encoder that takes any format names none either.
TEST_F(RunOptionsTest, AStreamWhosePictureFormatNobodyKnowsIsRefused)
{
    const QString known = dir->filePath("known.avi"), unknown = dir->filePath("unknown.avi");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mpeg4", known}));
    QFile f(known);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray avi = f.readAll();
    f.close();
    // Without this check a source that carried another tag would pass through unchanged, and the
    // unknown case would quietly test a known codec.
    ASSERT_TRUE(avi.contains("FMP4"));
    QFile u(unknown);
    ASSERT_TRUE(u.open(QIODevice::WriteOnly));
    // Every occurrence is replaced, so no header still names the codec. The new tag is also four
    // bytes long, which keeps the sizes and offsets stored in the AVI valid.
    u.write(avi.replace("FMP4", "QZQZ"));
    // Closing writes out buffered data before the encoder opens the file.
    u.close();
    struct Case { const char* Name; const QString* In; const char* Message; };
    const Case cases[] = {
        {"a known codec", &known, ""},
        {"an unknown codec", &unknown, "Video pixel format is unknown, stream cannot be encoded"},
    };
    for (const Case& c : cases) {
        const QString out = dir->filePath("two.nut");
        TTerminateInfo r = Convert(*c.In, "", out, "vcodec=rawvideo<CRLF>an=1<CRLF>newvideo=1");
        // An empty message stands for success. A run without any report would still carry "no
        // report" from Convert and fail both cases.
        EXPECT_EQ(r.ExceptionMsg.toStdString(), c.Message) << c.Name;
        if (!*c.Message) {
            // "vcodec" sets up the first video stream and "newvideo" adds another, while "an"
            // keeps sound out, so exactly two streams are expected.
            EXPECT_EQ(tc::Probe(out)["streams"].toArray().size(), 2) << c.Name;
        }
    }
}

} // namespace
