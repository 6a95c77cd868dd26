// Option records and texts, result-code texts, file names for FFmpeg, the log line assembly and the
// generic option set.
#include "TranscodeFixtures.h"
#include "Components/transcode/core/FFEncode.h"
#include "Components/transcode/core/FFLog.h"
#include "Components/transcode/core/FFUtils.h"
#include "Components/transcode/core/FFmpegApi.h"
#include "Components/transcode/core/UnicodeProtocol.h"
#include "platform/rtl/Thread.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

TEST(OptionRecordTest, OutputOptionTextSetsFlagsTimesAndExtOptions)
{
    struct Case {
        const char* Text;
        bool Join;
        int Bits;
        Int64 Length;
        const char* Ext;
    };
    const Case cases[] = {
        {"Join=", true, 24, NoTimestamp, ""},
        {"Join=yes<CRLF>VideoHookBitsPixel=abc", true, 24, NoTimestamp, ""},
        {"join=0\r\nVideoHookBitsPixel=32\rTimeLength=5000000", false, 32, 5000000, ""},
        {"TimeLength=soon\nab=64000\nacodec=libmp3lame", false, 24, NoTimestamp, "ab=64000\nacodec=libmp3lame\n"},
    };
    for (const Case& c : cases) {
        TOutputOptions o = OutputOptionsFromText(c.Text);
        EXPECT_EQ(o.Join, c.Join) << c.Text;
        EXPECT_EQ(o.VideoHookBitsPixel, c.Bits) << c.Text;
        EXPECT_EQ(o.TimeLength, c.Length) << c.Text;
        EXPECT_EQ(o.ExtOptions, QString(c.Ext)) << c.Text;
    }
}

TEST(OptionRecordTest, DefaultsAndSplitting)
{
    TOutputOptions o;
    o.AudioBitrate = 5;
    o.FileName = "x";
    InitOutputOptions(o);
    EXPECT_EQ(o.AudioBitrate, -1);
    EXPECT_EQ(o.AudioSyncMethod, 0);
    EXPECT_EQ(o.VideoHookBitsPixel, 24);
    EXPECT_EQ(o.MuxDelay, -1.0f);
    EXPECT_EQ(o.Info.TimeStamp, -1.0);
    EXPECT_EQ(o.NormDefault, ntPAL);
    EXPECT_TRUE(o.FileName.isEmpty());
    auto lines = SplitOptionText("  a=b=c\n\nnovalue  ");
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].first, "a");
    EXPECT_EQ(lines[0].second, "b=c");
    EXPECT_EQ(lines[1].first, "");
    EXPECT_EQ(lines[2].first, "novalue");
    TInputOptions i = InputOptionsFromText("timestart=2000000\nacodec=mp3");
    EXPECT_EQ(i.TimeStart, 2000000);
    EXPECT_EQ(i.ExtOptions, "acodec=mp3\n");
}

TEST(TextTest, ErrorSizeAndDurationTexts)
{
    EXPECT_EQ(ErrorText("a.flv", -2), "a.flv: No such file or directory");
    EXPECT_EQ(ErrorText("a.flv", -1000), "a.flv: Error number -1000 occurred");
    EXPECT_EQ(ErrorText("a.flv", AVERROR_EOF), "a.flv: End of file");
    EXPECT_EQ(ErrorText("a.flv", AVERROR_INVALIDDATA), "a.flv: Invalid data found when processing input");
    EXPECT_EQ(ErrorText("a.flv", AVERROR_ENCODER_NOT_FOUND), "a.flv: Encoder not found");
    EXPECT_EQ(FormatFileSize(1024), "1024 Byte");
    EXPECT_TRUE(FormatFileSize(1025).endsWith(" KB"));
    EXPECT_TRUE(FormatFileSize(1073741825).endsWith(" GB"));
    EXPECT_EQ(FormatDuration(3723456789LL), "01:02:03.456");
    EXPECT_EQ(FormatDuration(NoTimestamp), "N/A");
}

TEST(TextTest, FrameDurationTypeNamesHeadsAndFileSizes)
{
    EXPECT_EQ(FrameDuration(25, 1), 40000);
    EXPECT_EQ(FrameDuration(30000, 1001), 33366);
    EXPECT_EQ(FrameDuration(0, 1), 40000);
    EXPECT_EQ(FrameDuration(25, 0), 40000);
    const char* names[] = {"Video", "Audio", "Data", "Subtitle", "Attachment", "Unknown"};
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ(MediaTypeName(t).toStdString(), names[t]) << t;
    EXPECT_EQ(MediaTypeName(-1).toStdString(), "Unknown");
    struct Case { const char* Text; bool Remove; const char* Head; const char* Rest; };
    const Case cases[] = {
        {"ab=64000", true, "ab", "64000"},
        {"ab=64000", false, "ab", "ab=64000"},
        {"novalue", true, "novalue", ""},
        {"novalue", false, "novalue", "novalue"},
        {"=x=y", true, "", "x=y"},
    };
    for (const Case& c : cases) {
        String text = c.Text, head;
        SplitHead(text, "=", c.Remove, head);
        EXPECT_EQ(head.toStdString(), c.Head) << c.Text;
        EXPECT_EQ(text.toStdString(), c.Rest) << c.Text;
    }
    QTemporaryDir dir;
    QFile f(dir.filePath("five"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("12345");
    f.close();
    EXPECT_EQ(GetFileSize64(f.fileName()), 5);
    EXPECT_EQ(GetFileSize64(dir.filePath("none")), -1);
    EXPECT_EQ(GetFileSize64(dir.path()), -1);
}

// The time stamp correction takes the reordered PTS while it goes forward no more often wrongly
// than the DTS, else the DTS.
TEST(TextTest, TimeStampCorrectionFollowsTheSteadierStamps)
{
    const Int64 none = AV_NOPTS_VALUE;
    TPtsCorrectionContext c;
    InitPtsCorrection(c);
    EXPECT_EQ(GuessCorrectPTS(c, 10, 5), 10);       // both rise: the PTS
    EXPECT_EQ(GuessCorrectPTS(c, none, 6), 6);      // no PTS: the DTS
    EXPECT_EQ(GuessCorrectPTS(c, 8, 7), 7);         // the PTS went back: one faulty PTS, the DTS wins
    EXPECT_EQ(GuessCorrectPTS(c, 9, none), 9);      // no DTS: the PTS
    EXPECT_EQ(c.num_faulty_pts, 1);
    EXPECT_EQ(c.num_faulty_dts, 0);
}

TEST(UnicodeNameTest, NamesForFFmpeg)
{
    QString chinese = QString::fromUtf8("/tmp/\u4e2d\u6587.flv");
    // The code page here is UTF-8: every name survives it and goes as 8-bit text.
    EXPECT_FALSE(NeedUnicodeProtocol(chinese));
    EXPECT_EQ(FileNameToFFmpeg(chinese), chinese.toUtf8());
    EXPECT_FALSE(NeedUnicodeProtocol("http://x/\u00e9"));
    EXPECT_EQ(FFmpegToFileName("unicode:utf8:/tmp/\xe4\xb8\xad.mp3"), QString::fromUtf8("/tmp/\u4e2d.mp3"));
    EXPECT_EQ(FFmpegToFileName("unicode:utf8:"), "unicode:utf8:");
    // A name that does not survive the code page (a lone surrogate does not) goes through the
    // protocol, unless it begins with one of the schemes FFmpeg opens itself (lower case only).
    const QString odd = QString("x") + QChar(0xD800);
    struct Case { QString Name; bool Protocol; };
    const Case cases[] = {
        {"/tmp/" + odd, true},
        {"unicode:" + odd, false}, {"stream:" + odd, false}, {"gopher:" + odd, false}, {"http:" + odd, false},
        {"pipe:" + odd, false}, {"rtp:" + odd, false}, {"tcp:" + odd, false}, {"udp:" + odd, false},
        {"PIPE:" + odd, true}, {"file:" + odd, true}, {"c:" + odd, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NeedUnicodeProtocol(c.Name), c.Protocol) << c.Name.left(6).toStdString();
        EXPECT_EQ(FileNameToFFmpeg(c.Name).startsWith("unicode:utf8:"), c.Protocol) << c.Name.left(6).toStdString();
    }
    // No shared buffer: a name far beyond 2048 bytes comes back whole.
    QString longName = "/tmp/" + QString(3000, QChar(0x4e2d));
    EXPECT_EQ(FFmpegToFileName(FileNameToFFmpeg(longName).constData()), longName);
}

// The protocol's functions as FFmpeg calls them: flag 0 reads an existing file, 1 writes a new one,
// 2 reads and writes a new one; an existing file is truncated by both writing modes.
TEST(UnicodeNameTest, TheProtocolReadsWritesOrBoth)
{
    ASSERT_TRUE(tc::LoadLibraries());
    QTemporaryDir dir;
    const QString name = dir.filePath(QString::fromUtf8("\u4e2d.bin"));
    const QByteArray url = QByteArray("unicode:utf8:") + name.toUtf8();
    AVIOContext* pb = nullptr;
    EXPECT_EQ(UnicodeOpen(&pb, url.constData(), 0), -2);   // missing
    EXPECT_EQ(pb, nullptr);
    struct Case { const char* Name; int Flags; bool Reads; bool Writes; };
    const Case cases[] = {
        {"write", 1, false, true},
        {"read and write", 2, true, true},
        {"read", 0, true, false},
    };
    for (const Case& c : cases) {
        {
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old contents");
        }
        ASSERT_EQ(UnicodeOpen(&pb, url.constData(), c.Flags), 0) << c.Name;
        ASSERT_NE(pb, nullptr) << c.Name;
        EXPECT_EQ(pb->read_packet != nullptr, c.Reads) << c.Name;
        EXPECT_EQ(pb->write_packet != nullptr, c.Writes) << c.Name;
        QByteArray expected = "old contents";
        if (c.Writes && pb->write_packet) {
            uint8_t data[] = {'n', 'e', 'w'};
            EXPECT_EQ(pb->write_packet(pb->opaque, data, 3), 3) << c.Name;
            expected = "new";
        }
        // The size query leaves the position where it was.
        EXPECT_EQ(pb->seek(pb->opaque, 0, AVSEEK_SIZE), expected.size()) << c.Name;
        if (c.Reads && pb->read_packet) {
            EXPECT_EQ(pb->seek(pb->opaque, 0, SEEK_SET), 0) << c.Name;
            uint8_t back[32] = {};
            const int n = pb->read_packet(pb->opaque, back, int(sizeof back));
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(back), n > 0 ? n : 0).toStdString(), expected.toStdString()) << c.Name;
        }
        UnicodeClose(&pb);
        EXPECT_EQ(pb, nullptr) << c.Name;
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll().toStdString(), expected.toStdString()) << c.Name;
    }
}

void CallLogWith(void* ctx, int level, const char* fmt, ...)
{
    va_list vl;
    va_start(vl, fmt);
    TFFLogger::AVLogCallback(ctx, level, fmt, vl);
    va_end(vl);
}

void CallLog(int level, const char* fmt, ...)
{
    va_list vl;
    va_start(vl, fmt);
    TFFLogger::AVLogCallback(nullptr, level, fmt, vl);
    va_end(vl);
}

TEST(LoggerTest, AssemblesLinesAndCountsRepeats)
{
    TFFLogger* logger = FFLogger();
    logger->SetTriggerEventInMainThread(false);
    QStringList lines;
    logger->OnLog = [&](TObject*, Cardinal, TLogLevel, const QString& m) { lines << m; };
    CallLog(AV_LOG_ERROR, "abc");
    CallLog(AV_LOG_ERROR, "def\n");
    CallLog(AV_LOG_ERROR, "same\n");
    CallLog(AV_LOG_ERROR, "same\n");
    CallLog(AV_LOG_ERROR, "a\nb\n");
    std::string big(5000, 'x');
    CallLog(AV_LOG_ERROR, "%s\n", big.c_str());
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], "abcdef");
    EXPECT_EQ(lines[1], "same");
    EXPECT_EQ(lines[2], "    Last message repeated 1 times");
    EXPECT_EQ(lines[3], "a");
    EXPECT_EQ(lines[4], "b");
    EXPECT_EQ(lines[5].size(), 5000);
    logger->OnLog = nullptr;
}

// A worker's line waits for the main thread; the handler that runs it there (or anything else
// the main thread runs meanwhile) may log in turn, and must not wait for that worker.
TEST(LoggerTest, TheMainThreadLogsWhileAWorkersLineWaitsForIt)
{
    const tc::Deadline deadline(60, "a line logged on the main thread while a worker's line waits for it");
    TFFLogger* logger = FFLogger();
    logger->SetTriggerEventInMainThread(true);
    QStringList lines;
    bool onMain = true;
    logger->OnLog = [&](TObject*, Cardinal, TLogLevel, const QString& m) {
        onMain = onMain && TThread::IsMainThread();
        lines << m;
        if (m == "from the worker")
            CallLog(AV_LOG_ERROR, "from the main thread\n");
    };
    std::thread worker([] { CallLog(AV_LOG_ERROR, "from the worker\n"); });
    EXPECT_TRUE(WaitUntil([&] { return lines.size() == 2; }));
    worker.join();
    logger->OnLog = nullptr;
    EXPECT_EQ(lines, QStringList({"from the worker", "from the main thread"}));
    EXPECT_TRUE(onMain);
}

TEST(LoggerTest, LevelsAndTheLoglevelOption)
{
    TFFLogger* logger = FFLogger();
    logger->SetTriggerEventInMainThread(false);
    struct Case { const char* Arg; TLogLevel Level; };
    const Case cases[] = {{"Warning", llWarning}, {"20", llError}, {"-20", llQuiet}, {"debug", llDebug}};
    for (const Case& c : cases) {
        logger->OptLogLevel(c.Arg);
        EXPECT_EQ(logger->LogLevel(), c.Level) << c.Arg;
    }
    EXPECT_ANY_THROW(logger->OptLogLevel("loud"));
    int delivered = 0;
    logger->OnLog = [&](TObject*, Cardinal, TLogLevel, const QString&) { ++delivered; };
    logger->SetLogLevel(llError);
    logger->Log(nullptr, llVerbose, "v");
    logger->Log(nullptr, llWarning, "w");
    EXPECT_EQ(delivered, 1);
    logger->OnLog = nullptr;
    logger->SetLogLevel(llInfo);
}

// FFmpeg's most severe lines arrive as panic and fatal lines, and "panic" or "fatal" as the
// log level keeps exactly those that severe.
TEST(LoggerTest, PanicAndFatalLinesAndLevels)
{
    ASSERT_TRUE(tc::LoadLibraries());
    TFFLogger* logger = FFLogger();
    logger->SetTriggerEventInMainThread(false);
    QStringList lines;
    logger->OnLog = [&](TObject*, Cardinal, TLogLevel l, const QString& m) { lines << QString("%1 %2").arg(int(l)).arg(m); };
    struct Case { const char* Arg; TLogLevel Level; const char* Delivered; };
    const Case cases[] = {
        {"panic", llPanic, "1 panic"},
        {"fatal", llFatal, "1 panic | 2 fatal"},
        {"15", llFatal, "1 panic | 2 fatal"},
        {"error", llError, "1 panic | 2 fatal | 3 error"},
    };
    for (const Case& c : cases) {
        lines.clear();
        logger->OptLogLevel(c.Arg);
        EXPECT_EQ(logger->LogLevel(), c.Level) << c.Arg;
        // Each case's lines differ from the last case's, so none counts as a repeat.
        CallLog(AV_LOG_PANIC, "panic (%s)\n", c.Arg);
        CallLog(AV_LOG_FATAL, "fatal (%s)\n", c.Arg);
        CallLog(AV_LOG_ERROR, "error (%s)\n", c.Arg);
        const QString suffix = QString(" (%1)").arg(c.Arg);
        EXPECT_EQ(lines.replaceInStrings(suffix, "").join(" | ").toStdString(), std::string(c.Delivered)) << c.Arg;
    }
    logger->OnLog = nullptr;
    logger->SetLogLevel(llInfo);
}

// A context that logs is named at the start of its line, with the context it belongs to in front;
// the level handed to FFmpeg drops what lies above it before anything is assembled.
TEST(LoggerTest, ContextPrefixesAndTheLevelThreshold)
{
    ASSERT_TRUE(tc::LoadLibraries());
    TFFLogger* logger = FFLogger();
    logger->SetTriggerEventInMainThread(false);
    logger->SetLogLevel(llInfo);
    QStringList lines;
    logger->OnLog = [&](TObject*, Cardinal, TLogLevel, const QString& m) { lines << m; };
    struct Parent { const AVClass* Class; };
    const auto className = [](void* ctx) { return (*static_cast<AVClass**>(ctx))->class_name; };
    struct Child { const AVClass* Class; Parent* Owner; };
    AVClass parentClass{};
    parentClass.class_name = "owner";
    parentClass.item_name = className;
    parentClass.version = LIBAVUTIL_VERSION_INT;
    AVClass childClass = parentClass;
    childClass.class_name = "part";
    childClass.parent_log_context_offset = int(offsetof(Child, Owner));
    Parent parent{&parentClass};
    Child child{&childClass, &parent};
    Child orphan{&childClass, nullptr};
    auto logAt = [](void* ctx, int level, const char* text) { CallLogWith(ctx, level, "%s", text); };
    logAt(&child, AV_LOG_ERROR, "broken\n");
    logAt(&orphan, AV_LOG_WARNING, "half ");
    logAt(&orphan, AV_LOG_WARNING, "line\n");   // the line has begun: no second prefix
    logAt(&orphan, AV_LOG_VERBOSE, "above the level\n");
    logger->SetLogLevel(llError);
    logAt(nullptr, AV_LOG_WARNING, "now above the level\n");
    logAt(nullptr, AV_LOG_ERROR, "at the level\n");
    logger->OnLog = nullptr;
    logger->SetLogLevel(llInfo);
    char childName[64], parentName[64];
    snprintf(childName, sizeof childName, "[part @ %p]", static_cast<void*>(&child));
    snprintf(parentName, sizeof parentName, "[owner @ %p] ", static_cast<void*>(&parent));
    char orphanName[64];
    snprintf(orphanName, sizeof orphanName, "[part @ %p]", static_cast<void*>(&orphan));
    EXPECT_EQ(lines.join(" | ").toStdString(),
              (QString(parentName) + childName + "broken | " + orphanName + "half line | at the level").toStdString());
}

// One logger at a time: the first use makes one of its own, which a logger made by the program
// replaces; a second one made meanwhile is refused; once that one goes, a use makes a new one.
TEST(LoggerTest, OneLoggerAtATime)
{
    ASSERT_TRUE(tc::LoadLibraries());
    FFLogger()->SetLogLevel(llWarning);
    {
        TFFLogger mine;
        EXPECT_EQ(FFLogger(), &mine);
        EXPECT_EQ(mine.LogLevel(), llWarning);   // taken from the level FFmpeg was given
        EXPECT_TRUE(mine.TriggerEventInMainThread());
        try {
            TFFLogger second;
            ADD_FAILURE() << "a second logger was made";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Allow creating only one instance of TFFLogger.");
        }
        EXPECT_EQ(FFLogger(), &mine);
    }
    TFFLogger* made = FFLogger();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(FFLogger(), made);
    made->SetLogLevel(llInfo);
}

TEST(LoggerTest, TheFormattedLogFormatsItsMessageAsPrintfDoes)
{
    TFFLogger* logger = FFLogger();
    logger->SetTriggerEventInMainThread(false);
    logger->SetLogLevel(llInfo);
    QStringList lines;
    logger->OnLog = [&](TObject*, Cardinal, TLogLevel l, const QString& m) { lines << QString("%1 %2").arg(int(l)).arg(m); };
    logger->Log(nullptr, llWarning, "frame %d of %s at %.2f s, %5.1f%%", 12, "clip.avi", 3.5, 42.34);
    logger->Log(nullptr, llDebug, "below the level %d", 1);
    logger->Log(nullptr, llVerbose, "%s", "verbose goes through");
    logger->OnLog = nullptr;
    EXPECT_EQ(lines.join(" | ").toStdString(), "4 frame 12 of clip.avi at 3.50 s,  42.3% | 6 verbose goes through");
}

TEST(GenericOptionTest, AudioBitrateAndUnknownNames)
{
    ASSERT_TRUE(tc::LoadLibraries());
    TFFOptions set;
    InitOptions(set, 4);
    EXPECT_TRUE(SetGenericOption(set, "ab", "64000"));
    EXPECT_EQ(set.avcodec_opts[1]->bit_rate, 64000);
    EXPECT_FALSE(SetGenericOption(set, "nosuchoption", "1"));
    EXPECT_EQ(LastOptionError(), "Unrecognized option \"nosuchoption\"");
    EXPECT_FALSE(SetGenericOption(set, "ab", "lots"));
    EXPECT_EQ(LastOptionError(), "Invalid value \"lots\" for option \"ab\"");
    FreeOptions(set);
}

// A name that no context knows as it is, with a media type's letter in front, goes to that type's
// context without its letter, whatever types the option is meant for ("bt" and "g" are video
// options): it is kept, not refused, also when an output's option text carries it and unknown
// options are refused.
TEST(GenericOptionTest, APrefixedNameOfAnotherMediaTypeIsKept)
{
    ASSERT_TRUE(tc::LoadLibraries());
    TFFOptions set;
    InitOptions(set, 4);
    EXPECT_TRUE(SetGenericOption(set, "abt", "1000")) << LastOptionError().toStdString();
    EXPECT_EQ(set.avcodec_opts[1]->bit_rate_tolerance, 1000);
    EXPECT_TRUE(SetGenericOption(set, "ag", "12")) << LastOptionError().toStdString();
    EXPECT_EQ(set.avcodec_opts[1]->gop_size, 12);
    EXPECT_TRUE(SetGenericOption(set, "sbt", "5")) << LastOptionError().toStdString();
    EXPECT_EQ(set.avcodec_opts[3]->bit_rate_tolerance, 5);
    // The video context keeps its own values.
    EXPECT_NE(set.avcodec_opts[0]->bit_rate_tolerance, 1000);
    EXPECT_FALSE(SetGenericOption(set, "anosuchoption", "1"));
    EXPECT_EQ(LastOptionError(), "Unrecognized option \"anosuchoption\"");
    FreeOptions(set);

    QTemporaryDir dir;
    const QString in = dir.filePath("a.wav");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "sine=duration=1", in}));
    TFFEncoder enc;
    ASSERT_TRUE(enc.HaltOnInvalidOption());
    ASSERT_EQ(enc.AddTask(in), 0) << enc.LastErrMsg().toStdString();
    EXPECT_TRUE(enc.SetOutputFile(0, dir.filePath("b.wav"), QStringLiteral("abt=1000<CRLF>ag=12<CRLF>sbt=5")))
        << enc.LastErrMsg().toStdString();
    TOutputOptions o;
    o.AudioBitRateTolerance = 4000;
    EXPECT_TRUE(enc.SetOutputFile(0, dir.filePath("c.wav"), &o)) << enc.LastErrMsg().toStdString();
}

TEST(EncoderStateTest, WrongStateAndFailedOutputs)
{
    ASSERT_TRUE(tc::LoadLibraries());
    QTemporaryDir dir;
    QString in = dir.filePath("a.wav");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "sine=duration=1", in}));
    TFFEncoder enc;
    EXPECT_EQ(enc.Version(), "3.9");
    enc.SetProgressInterval(50);
    EXPECT_EQ(enc.ProgressInterval(), 100);
    enc.SetProgressInterval(101);
    EXPECT_EQ(enc.ProgressInterval(), 101);
    TInputOptions io;
    ASSERT_EQ(enc.AddTask(in, &io), 0);
    EXPECT_EQ(io.FileName, in);   // filled in the caller's record
    // An output whose format cannot be guessed is refused with the engine's text.
    EXPECT_FALSE(enc.SetOutputFile(0, dir.filePath("out.unknownext"), QString()));
    EXPECT_EQ(enc.LastErrMsg(), QString("Unable to find a suitable output format for '%1'").arg(dir.filePath("out.unknownext")));
    QList<TTerminateInfo> reports;
    enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) { reports << i; };
    // Without an output the task ends at once with the engine's message.
    enc.Start(0);
    ASSERT_EQ(reports.size(), 2);
    EXPECT_FALSE(reports[0].Finished);
    EXPECT_TRUE(reports[0].Exception);
    EXPECT_EQ(reports[0].ExceptionMsg, "At least one output file must be specified");
    EXPECT_EQ(reports[1].TaskIndex, -1);
    try {
        enc.AddTask(in, &io);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot AddTask while working.");
    }
    enc.ClearTasks();
    EXPECT_FALSE(enc.Working());
}

TEST(SinkFilterTest, OffersOnePixelFormatAndHandsOutPictures)
{
    ASSERT_TRUE(tc::LoadLibraries());
    AVFilterGraph* graph = ff::avfilter_graph_alloc();
    AVFilterContext* sink = nullptr;
    EXPECT_EQ(CreateSinkFilter(graph, AV_PIX_FMT_NONE, &sink), -22);
    EXPECT_EQ(sink, nullptr);

    // A YUV source wired straight to a grey sink: the graph must convert, since the sink takes
    // nothing else.
    AVFilterContext* src = nullptr;
    ASSERT_GE(ff::avfilter_graph_create_filter(&src, ff::avfilter_get_by_name("buffer"), "src",
                                               "video_size=16x8:pix_fmt=0:time_base=1/25:pixel_aspect=1/1", nullptr, graph), 0);
    ASSERT_EQ(CreateSinkFilter(graph, AV_PIX_FMT_GRAY8, &sink), 0);
    ASSERT_NE(sink, nullptr);
    ASSERT_EQ(ff::avfilter_link(src, 0, sink, 0), 0);
    ASSERT_GE(ff::avfilter_graph_config(graph, nullptr), 0);
    EXPECT_EQ(ff::av_buffersink_get_format(sink), AV_PIX_FMT_GRAY8);

    AVFrame* out = ff::av_frame_alloc();
    Int64 pts = -1;
    EXPECT_EQ(GetFilteredVideoFrame(sink, out, pts), -2);   // nothing in the graph yet

    AVFrame* in = ff::av_frame_alloc();
    in->format = AV_PIX_FMT_YUV420P;
    in->width = 16;
    in->height = 8;
    ASSERT_EQ(ff::av_frame_get_buffer(in, 0), 0);
    for (int y = 0; y < 8; ++y)
        std::memset(in->data[0] + y * in->linesize[0], 200, 16);
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < 4; ++y)
            std::memset(in->data[p] + y * in->linesize[p], 128, 8);
    in->pts = 7;
    in->interlaced_frame = 1;
    in->top_field_first = 1;
    ASSERT_GE(ff::av_buffersrc_add_frame_flags(src, in, AV_BUFFERSRC_FLAG_KEEP_REF), 0);
    ASSERT_EQ(GetFilteredVideoFrame(sink, out, pts), 1);
    EXPECT_EQ(pts, 7);
    EXPECT_EQ(out->format, AV_PIX_FMT_GRAY8);
    EXPECT_EQ(out->width, 16);
    EXPECT_EQ(out->interlaced_frame, 1);
    EXPECT_EQ(out->top_field_first, 1);
    EXPECT_NEAR(out->data[0][0], (200 - 16) * 255 / 219, 2);   // limited-range luma to full-range grey
    ff::av_frame_unref(out);
    EXPECT_EQ(GetFilteredVideoFrame(sink, out, pts), -2);

    ASSERT_GE(ff::av_buffersrc_add_frame_flags(src, nullptr, 0), 0);
    EXPECT_EQ(GetFilteredVideoFrame(sink, out, pts), AVERROR_EOF);
    ff::av_frame_free(&in);
    ff::av_frame_free(&out);
    ff::avfilter_graph_free(&graph);
}

} // namespace
