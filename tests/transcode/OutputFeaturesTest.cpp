// What reaches the output file beyond plain streams: targets, joins, subtitles, metadata and
// chapter maps, stream ids, time-stamp scaling and bitstream filters. ffprobe judges every result.
#include "TranscodeFixtures.h"
#include "Components/transcode/core/FFEncode.h"
#include "Components/transcode/core/FFLog.h"
#include <QFile>
#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

class OutputFeaturesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(tc::LoadLibraries());
        dir = new QTemporaryDir;
        av = dir->filePath("av.mkv");
        ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=5", "-f", "lavfi", "-i",
                                   "sine=frequency=440:sample_rate=44100:duration=5", "-c:v", "ffv1", "-c:a", "flac", av}));
        // A second clip of another picture, so that the joined output shows both.
        av2 = dir->filePath("av2.mkv");
        ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "smptebars=size=160x120:rate=25:duration=5", "-f", "lavfi", "-i",
                                   "sine=frequency=880:sample_rate=44100:duration=5", "-c:v", "ffv1", "-c:a", "flac", av2}));
        // Audio with chapters and global tags, and a clip with a subtitle stream.
        QString meta = dir->filePath("meta.txt");
        QFile f(meta);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(";FFMETADATA1\ntitle=Global Title\nartist=Somebody\n"
                "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2000\ntitle=First part\n"
                "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=5000\ntitle=Second part\n");
        f.close();
        chaptered = dir->filePath("chaptered.mka");
        ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=5", "-i", meta,
                                   "-map_metadata", "1", "-map_chapters", "1", "-metadata:s:a:0", "title=Stream Title", "-c:a", "flac",
                                   chaptered}));
        QString srt = dir->filePath("subs.srt");
        QFile s(srt);
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write("1\n00:00:01,000 --> 00:00:02,000\nHello there\n\n2\n00:00:03,000 --> 00:00:04,500\nSecond line\n\n");
        s.close();
        subtitled = dir->filePath("subtitled.mkv");
        ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=5", "-i", srt,
                                   "-c:v", "ffv1", "-c:s", "srt", subtitled}));
    }
    static void TearDownTestSuite() { delete dir; }

    // One task (inputs, then one output described by option text); answers the task's report.
    static TTerminateInfo Convert(const QStringList& inputs, const QString& out, const QString& options)
    {
        TFFEncoder enc;
        TTerminateInfo first;
        int reports = 0;
        enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) {
            if (reports++ == 0)
                first = i;
        };
        EXPECT_EQ(enc.AddTask(inputs[0]), 0) << enc.LastErrMsg().toStdString();
        for (int i = 1; i < inputs.size(); ++i)
            EXPECT_TRUE(enc.AddInputFile(0, inputs[i])) << enc.LastErrMsg().toStdString();
        if (!enc.SetOutputFile(0, out, options)) {
            first.ExceptionMsg = enc.LastErrMsg();
            first.Exception = true;
            return first;
        }
        enc.Start(0);
        EXPECT_EQ(reports, 2);
        return first;
    }
    static QJsonObject ProbeWith(const QString& file, const QStringList& extra)
    {
        QByteArray json;
        tc::Run("ffprobe", QStringList{"-v", "error"} + extra + QStringList{"-of", "json", file}, &json);
        return QJsonDocument::fromJson(json).object();
    }

    static QTemporaryDir* dir;
    static QString av, av2, chaptered, subtitled;
};
QTemporaryDir* OutputFeaturesTest::dir = nullptr;
QString OutputFeaturesTest::av, OutputFeaturesTest::av2, OutputFeaturesTest::chaptered, OutputFeaturesTest::subtitled;

TEST_F(OutputFeaturesTest, PalVcdTargetGivesAVcdProgramStream)
{
    QString out = dir->filePath("vcd.mpg");
    TTerminateInfo r = Convert({av}, out, "target=pal-vcd");
    ASSERT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    QJsonObject o = ProbeWith(out, {"-show_streams", "-show_format"});
    EXPECT_EQ(o["format"].toObject()["format_name"].toString(), "mpeg");   // MPEG program stream
    QJsonObject v, a;
    for (const QJsonValue& s : o["streams"].toArray())
        (s.toObject()["codec_type"].toString() == "video" ? v : a) = s.toObject();
    EXPECT_EQ(v["codec_name"].toString(), "mpeg1video");
    EXPECT_EQ(v["width"].toInt(), 352);
    EXPECT_EQ(v["height"].toInt(), 288);
    EXPECT_EQ(v["r_frame_rate"].toString(), "25/1");
    // MPEG-1 codes the pixel shape from a table: the display shape is 4:3 to within that table.
    QStringList dar = v["display_aspect_ratio"].toString().split(':');
    ASSERT_EQ(dar.size(), 2);
    EXPECT_NEAR(dar[0].toDouble() / dar[1].toDouble(), 4.0 / 3.0, 0.01);
    EXPECT_EQ(a["codec_name"].toString(), "mp2");
    EXPECT_EQ(a["sample_rate"].toString(), "44100");
    EXPECT_EQ(a["channels"].toInt(), 2);
    EXPECT_EQ(a["bit_rate"].toString(), "224000");
}

TEST_F(OutputFeaturesTest, FilmDvdTargetAndUnknownTarget)
{
    // Norm prefixes pick the frame size and rate; an unknown target fails with its message.
    QString out = dir->filePath("dvd.vob");
    TTerminateInfo r = Convert({av}, out, "target=film-dvd<CRLF>t=1");
    ASSERT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    QJsonObject v = ProbeWith(out, {"-select_streams", "v", "-show_streams"})["streams"].toArray()[0].toObject();
    EXPECT_EQ(v["codec_name"].toString(), "mpeg2video");
    EXPECT_EQ(v["width"].toInt(), 720);
    EXPECT_EQ(v["height"].toInt(), 480);
    EXPECT_EQ(v["r_frame_rate"].toString(), "24000/1001");

    TTerminateInfo bad = Convert({av}, dir->filePath("bad.mpg"), "target=pal-laserdisc");
    EXPECT_TRUE(bad.Exception);
    EXPECT_EQ(bad.ExceptionMsg, "Unknown target type");
}

TEST_F(OutputFeaturesTest, JoiningTwoFiveSecondInputsGivesTenSeconds)
{
    QString out = dir->filePath("joined.mkv");
    TTerminateInfo r = Convert({av, av2}, out, "Join=1<CRLF>vcodec=mpeg4<CRLF>acodec=libvorbis");
    ASSERT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    QByteArray json;
    tc::Run("ffprobe", {"-v", "error", "-count_frames", "-show_streams", "-show_format", "-of", "json", out}, &json);
    QJsonObject o = QJsonDocument::fromJson(json).object();
    EXPECT_NEAR(o["format"].toObject()["duration"].toString().toDouble(), 10.0, 0.15);
    QJsonArray streams = o["streams"].toArray();
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(streams[0].toObject()["nb_read_frames"].toString(), "250");
    EXPECT_NEAR(tc::DecodedSeconds(out), 10.0, 0.1);
    // The second half is the second clip: the picture at 7 s differs from the one at 2 s, which
    // are the two inputs' own pictures.
    auto picture = [](const QString& file, const char* at) {
        QByteArray raw;
        tc::Run("ffmpeg", {"-nostdin", "-loglevel", "error", "-ss", at, "-i", file, "-frames:v", "1", "-f", "rawvideo",
                           "-pix_fmt", "gray", "-"}, &raw);
        return raw;
    };
    auto diff = [](const QByteArray& a, const QByteArray& b) {
        if (a.size() != b.size() || a.isEmpty())
            return 255.0;
        double d = 0;
        for (qsizetype i = 0; i < a.size(); ++i)
            d += std::abs(int(uchar(a[i])) - int(uchar(b[i])));
        return d / double(a.size());
    };
    EXPECT_LT(diff(picture(out, "7"), picture(av2, "2")), 8.0);
    EXPECT_LT(diff(picture(out, "2"), picture(av, "2")), 8.0);
    EXPECT_GT(diff(picture(out, "7"), picture(av, "2")), 20.0);
}

TEST_F(OutputFeaturesTest, SubtitleStreamSurvivesMkvToMkv)
{
    QString out = dir->filePath("subs_out.mkv");
    TTerminateInfo r = Convert({subtitled}, out, "vcodec=mpeg4");
    ASSERT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    QJsonObject o = ProbeWith(out, {"-show_streams"});
    QJsonObject sub;
    for (const QJsonValue& s : o["streams"].toArray())
        if (s.toObject()["codec_type"].toString() == "subtitle")
            sub = s.toObject();
    ASSERT_FALSE(sub.isEmpty());
    // Both cues, at their times, with their text.
    QByteArray text;
    tc::Run("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", out, "-map", "0:s", "-f", "srt", "-"}, &text);
    EXPECT_TRUE(text.contains("00:00:01,000 --> 00:00:02,000")) << text.toStdString();
    EXPECT_TRUE(text.contains("Hello there")) << text.toStdString();
    EXPECT_TRUE(text.contains("00:00:03,000 --> 00:00:04,500")) << text.toStdString();
    EXPECT_TRUE(text.contains("Second line")) << text.toStdString();

    // Copied instead of encoded: the same two cues.
    QString copied = dir->filePath("subs_copy.mkv");
    r = Convert({subtitled}, copied, "vcodec=mpeg4<CRLF>scodec=copy");
    ASSERT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    text.clear();
    tc::Run("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", copied, "-map", "0:s", "-f", "srt", "-"}, &text);
    EXPECT_TRUE(text.contains("Hello there") && text.contains("Second line")) << text.toStdString();
}

TEST_F(OutputFeaturesTest, ChaptersAndMetadataReachTheOutput)
{
    struct Case {
        const char* Name;
        const char* Options;
        int Chapters;            // expected chapter count
        const char* Title;       // expected global title ("" = none)
        const char* Extra;       // another expected global tag key=value ("" = none)
    };
    const Case cases[] = {
        {"default copy", "acodec=libvorbis", 2, "Global Title", "artist=Somebody"},
        {"explicit chapter map", "acodec=libvorbis<CRLF>map_chapters=0:0", 2, "Global Title", ""},
        {"chapters cut by t", "acodec=libvorbis<CRLF>t=1.5", 1, "Global Title", ""},
        {"metadata option wins", "acodec=libvorbis<CRLF>metadata=title=Mine<CRLF>metadata=album=Ours", 2, "Mine", "album=Ours"},
        // The stream's tags replace the global ones (global autocopy is off).
        {"global from stream map", "acodec=libvorbis<CRLF>map_meta_data=0,g:0,s0", 2, "Stream Title", "artist="},
    };
    for (const Case& c : cases) {
        QString out = dir->filePath(QString("chap_%1.mka").arg(&c - cases));
        TTerminateInfo r = Convert({chaptered}, out, c.Options);
        ASSERT_TRUE(r.Finished) << c.Name << ": " << r.ExceptionMsg.toStdString();
        QJsonObject o = ProbeWith(out, {"-show_chapters", "-show_format"});
        QJsonArray chapters = o["chapters"].toArray();
        EXPECT_EQ(chapters.size(), c.Chapters) << c.Name;
        if (chapters.size() >= 1) {
            EXPECT_EQ(chapters[0].toObject()["tags"].toObject()["title"].toString(), "First part") << c.Name;
        }
        if (c.Chapters == 2 && chapters.size() == 2) {
            EXPECT_NEAR(chapters[1].toObject()["start_time"].toString().toDouble(), 2.0, 0.001) << c.Name;
            EXPECT_NEAR(chapters[1].toObject()["end_time"].toString().toDouble(), 5.0, 0.001) << c.Name;
        }
        if (c.Chapters == 1 && chapters.size() == 1) {
            EXPECT_NEAR(chapters[0].toObject()["end_time"].toString().toDouble(), 1.5, 0.001) << c.Name;
        }
        QJsonObject tags = o["format"].toObject()["tags"].toObject();
        QJsonObject lower;
        for (auto it = tags.begin(); it != tags.end(); ++it)
            lower[it.key().toLower()] = it.value();
        EXPECT_EQ(lower["title"].toString(), c.Title) << c.Name;
        QString extra = c.Extra;
        if (!extra.isEmpty()) {
            EXPECT_EQ(lower[extra.section('=', 0, 0)].toString(), extra.section('=', 1)) << c.Name;
        }
    }
}

TEST_F(OutputFeaturesTest, StreamIdsScaleAndBitstreamFilters)
{
    // streamid sets the output streams' ids (MPEG-TS PIDs).
    QString ts = dir->filePath("ids.ts");
    TTerminateInfo r = Convert({av}, ts, "streamid=0:300<CRLF>streamid=1:301<CRLF>vcodec=mpeg2video<CRLF>acodec=mp2");
    ASSERT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    QJsonArray streams = ProbeWith(ts, {"-show_streams"})["streams"].toArray();
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(streams[0].toObject()["id"].toString(), "0x12c");
    EXPECT_EQ(streams[1].toObject()["id"].toString(), "0x12d");

    // itsscale 2 on the input's video stream doubles its time: 5 s of pictures last 10 s.
    QString slow = dir->filePath("slow.mkv");
    TFFEncoder enc;
    ASSERT_EQ(enc.AddTask(av, "itsscale=0:2"), 0) << enc.LastErrMsg().toStdString();
    ASSERT_TRUE(enc.SetOutputFile(0, slow, "vcodec=mpeg4<CRLF>an=1"));
    enc.Start(0);
    QJsonObject f = ProbeWith(slow, {"-show_format"});
    EXPECT_NEAR(f["format"].toObject()["duration"].toString().toDouble(), 10.0, 0.2);

    // A bitstream filter runs on every written packet: "setts" doubling the time stamps makes the
    // 5 s of pictures last 10 s; an unknown filter fails before the run.
    QString stretched = dir->filePath("stretched.mkv");
    r = Convert({av}, stretched, "vcodec=mpeg4<CRLF>an=1<CRLF>vbsf=setts=ts=TS*2");
    ASSERT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    QByteArray json;
    tc::Run("ffprobe", {"-v", "error", "-count_packets", "-show_streams", "-show_format", "-of", "json", stretched}, &json);
    QJsonObject so = QJsonDocument::fromJson(json).object();
    ASSERT_EQ(so["streams"].toArray().size(), 1) << json.toStdString();
    EXPECT_EQ(so["streams"].toArray()[0].toObject()["nb_read_packets"].toString(), "125");
    EXPECT_NEAR(so["format"].toObject()["duration"].toString().toDouble(), 10.0, 0.1);
    TTerminateInfo bad = Convert({av}, dir->filePath("badbsf.mkv"), "vcodec=mpeg4<CRLF>vbsf=nosuchbsf");
    EXPECT_TRUE(bad.Exception);
    EXPECT_EQ(bad.ExceptionMsg, "Unknown bitstream filter nosuchbsf");
}

// Output streams are numbered over all output files: two outputs of one task keep a pass log
// each (<prefix>-0.log and <prefix>-1.log), and pass 2 reads each output's own.
// A copied MPEG-4 stream follows the output's headers: into an output with global headers it goes
// without the headers its key frames carried, and with local headers ("vglobal" 2) each key
// frame gets the stream's header in front. The sequence header's start code (00 00 01 B0) is
// counted in the packets as the CLI copies them out.
TEST_F(OutputFeaturesTest, ACopiedStreamFollowsTheOutputsHeaders)
{
    auto headers = [](const QString& file) {
        QByteArray data;
        EXPECT_EQ(tc::Run("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", file, "-map", "0:v", "-c", "copy", "-f", "data", "-"}, &data), 0);
        return int(data.count(QByteArray("\x00\x00\x01\xB0", 4)));
    };
    // Two seconds with a key frame every ten pictures: five key frames.
    const QString inBand = dir->filePath("inband.avi");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-c:v", "mpeg4", "-g", "10", inBand}));
    const QString global = dir->filePath("global.mkv");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-c:v", "mpeg4", "-g", "10", global}));
    ASSERT_EQ(headers(inBand), 5);
    ASSERT_EQ(headers(global), 0);
    struct Case { const char* Name; QString In, Out, Options; int Headers; };
    const Case cases[] = {
        {"into global headers", inBand, dir->filePath("copied.mkv"), "vcodec=copy", 0},
        {"into an output without them", inBand, dir->filePath("copied.avi"), "vcodec=copy", 5},
        {"with local headers", global, dir->filePath("local.avi"), "vcodec=copy<CRLF>vglobal=2", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTerminateInfo r = Convert({c.In}, c.Out, c.Options);
        ASSERT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
        EXPECT_EQ(headers(c.Out), c.Headers);
        // Every picture is still there and decodes.
        const QJsonObject p = ProbeWith(c.Out, {"-count_frames", "-show_streams"});
        EXPECT_EQ(p["streams"].toArray()[0].toObject()["nb_read_frames"].toString(), "50");
    }
}

TEST_F(OutputFeaturesTest, TwoOutputsKeepAPassLogEach)
{
    const QString prefix = dir->filePath("twoout");
    auto run = [&](int APass, const QString& AName) {
        TFFEncoder enc;
        TTerminateInfo first;
        enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) {
            if (i.TaskIndex >= 0)
                first = i;
        };
        EXPECT_EQ(enc.AddTask(av), 0) << enc.LastErrMsg().toStdString();
        // The two outputs differ in size, so that their statistics differ too.
        const QString options = QStringLiteral("vcodec=mpeg4<CRLF>an=1<CRLF>vb=200000<CRLF>pass=%1<CRLF>passlogfile=%2").arg(APass).arg(prefix);
        EXPECT_TRUE(enc.SetOutputFile(0, dir->filePath(AName + "_a.avi"), options)) << enc.LastErrMsg().toStdString();
        EXPECT_TRUE(enc.SetOutputFile(0, dir->filePath(AName + "_b.avi"), options + "<CRLF>s=80x60")) << enc.LastErrMsg().toStdString();
        enc.Start(0);
        return first;
    };
    TTerminateInfo r = run(1, "twoout1");
    ASSERT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    QByteArray logs[2];
    for (int k = 0; k < 2; ++k) {
        QFile f(prefix + QStringLiteral("-%1.log").arg(k));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << k;
        logs[k] = f.readAll();
        // A line per picture of its own output (5 s at 25 pictures a second).
        EXPECT_EQ(logs[k].count('\n'), 125) << k;
    }
    EXPECT_NE(logs[0], logs[1]);
    EXPECT_FALSE(QFile::exists(prefix + "-2.log"));
    r = run(2, "twoout2");
    EXPECT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    EXPECT_FALSE(r.Exception) << r.ExceptionMsg.toStdString();
    for (const char* side : {"_a.avi", "_b.avi"}) {
        const QJsonArray streams = ProbeWith(dir->filePath(QStringLiteral("twoout2") + side), {"-show_streams", "-count_packets"})["streams"].toArray();
        ASSERT_EQ(streams.size(), 1) << side;
        EXPECT_EQ(streams[0].toObject()["nb_read_packets"].toString(), "125") << side;
    }
}

TEST_F(OutputFeaturesTest, TwoPassLogsAndRateControlOverrides)
{
    // Pass 1 writes its statistics to <prefix>-<stream>.log; pass 2 reads them back.
    const QString prefix = dir->filePath("twopass");
    const QString log = prefix + "-0.log";
    TTerminateInfo r = Convert({av}, dir->filePath("pass1.avi"), "vcodec=mpeg4<CRLF>an=1<CRLF>pass=1<CRLF>passlogfile=" + prefix);
    ASSERT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray stats = f.readAll();
    EXPECT_GE(stats.count('\n'), 125);   // a line per picture
    r = Convert({av}, dir->filePath("pass2.avi"), "vcodec=mpeg4<CRLF>an=1<CRLF>vb=200000<CRLF>pass=2<CRLF>passlogfile=" + prefix);
    ASSERT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    // Pass 2 without statistics, and pass 1 where its log cannot be written, fail with the file's name.
    const QString none = dir->filePath("none"), noFolder = dir->filePath("no/folder");
    r = Convert({av}, dir->filePath("pass2b.avi"), "vcodec=mpeg4<CRLF>an=1<CRLF>pass=2<CRLF>passlogfile=" + none);
    EXPECT_TRUE(r.Exception);
    EXPECT_EQ(r.ExceptionMsg, "Cannot read file: Error reading log file \"" + none + "-0.log\" for pass-2 encoding");
    r = Convert({av}, dir->filePath("pass1b.avi"), "vcodec=mpeg4<CRLF>an=1<CRLF>pass=1<CRLF>passlogfile=" + noFolder);
    EXPECT_TRUE(r.Exception);
    EXPECT_EQ(r.ExceptionMsg, "Cannot write log file " + noFolder + "-0.log for pass-1 encoding");

    // Overrides are parsed when the video stream is made; a broken one stops the output there.
    r = Convert({av}, dir->filePath("rc_ok.avi"), "vcodec=mpeg4<CRLF>an=1<CRLF>rc_override=0,10,2/20,30,-50");
    EXPECT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    r = Convert({av}, dir->filePath("rc_bad.avi"), "vcodec=mpeg4<CRLF>an=1<CRLF>rc_override=5");
    EXPECT_TRUE(r.Exception);
    EXPECT_EQ(r.ExceptionMsg, "new_video_stream fail: error parsing rc_override");

    // Video statistics: one line per written picture, with the PSNR when it is asked for.
    const QString vstats = dir->filePath("vstats.log");
    r = Convert({av}, dir->filePath("vstats.avi"), "vcodec=mpeg4<CRLF>an=1<CRLF>psnr=1<CRLF>vstats_file=" + vstats);
    ASSERT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    QFile v(vstats);
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = v.readAll().split('\n');
    ASSERT_EQ(lines.size(), 126);   // 125 pictures and the empty rest after the last line feed
    const QRegularExpression line(R"(^frame= +\d+ q= [\d.]+ PSNR= +[\d.]+ f_size= +\d+ s_size= +\d+kB time= [\d.]+ )"
                                  R"(br= +[\d.]+kbits/s avg_br= +[\d.]+kbits/s type= [IPB]$)");
    for (int i = 0; i < 125; ++i)
        EXPECT_TRUE(line.match(QString::fromLatin1(lines[i])).hasMatch()) << lines[i].toStdString();
    EXPECT_TRUE(lines[0].endsWith("type= I")) << lines[0].toStdString();
}

TEST_F(OutputFeaturesTest, ForcedKeyFramesExtraStreamsRtpAndFeeds)
{
    // Key frames on the first pictures at or after the listed times (2.5 s falls between two
    // pictures at 25 fps) and nowhere else: the group is longer than the clip and scene changes
    // do not start one.
    QString keyed = dir->filePath("keyed.avi");
    TTerminateInfo r = Convert({av}, keyed, "vcodec=mpeg4<CRLF>an=1<CRLF>g=1000<CRLF>sc_threshold=1000000000<CRLF>"
                                            "force_key_frames=1,2.5,4");
    ASSERT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    QByteArray keys;
    tc::Run("ffprobe", {"-v", "error", "-skip_frame", "nokey", "-select_streams", "v", "-show_entries", "frame=pts_time",
                        "-of", "csv=p=0", keyed}, &keys);
    QStringList times;
    for (const QByteArray& line : keys.split('\n'))
        if (!line.trimmed().isEmpty())
            times << QString::number(line.trimmed().toDouble(), 'f', 2);
    EXPECT_EQ(times, (QStringList{"0.00", "1.00", "2.52", "4.00"})) << times.join(" ").toStdString();

    // "newaudio" adds a second audio stream to the output just opened, fed by the input's second.
    QString twoIn = dir->filePath("two_audio.mkv");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-f", "lavfi", "-i",
                               "sine=frequency=880:sample_rate=22050:duration=2", "-map", "0", "-map", "1", "-c:a", "flac",
                               twoIn}));
    QString twoOut = dir->filePath("two_audio_out.mkv");
    r = Convert({twoIn}, twoOut, "map=0:0<CRLF>map=0:1<CRLF>acodec=libvorbis<CRLF>newaudio=1");
    ASSERT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    QJsonArray streams = ProbeWith(twoOut, {"-show_streams"})["streams"].toArray();
    ASSERT_EQ(streams.size(), 2);
    for (const QJsonValue& st : streams) {
        EXPECT_EQ(st.toObject()["codec_type"].toString(), "audio");
        EXPECT_EQ(st.toObject()["codec_name"].toString(), "vorbis");
    }

    // An output of rtp streams logs their session description once the headers are written.
    TFFLogger* logger = FFLogger();
    logger->SetTriggerEventInMainThread(false);
    QStringList sdp;
    logger->OnLog = [&](TObject*, Cardinal, TLogLevel, const QString& m) {
        if (m.startsWith("SDP:"))
            sdp << m;
    };
    r = Convert({av}, "rtp://127.0.0.1:9", "f=rtp<CRLF>vn=1<CRLF>acodec=pcm_mulaw<CRLF>ar=8000<CRLF>ac=1<CRLF>t=0.2");
    logger->OnLog = nullptr;
    EXPECT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    ASSERT_EQ(sdp.size(), 1);
    EXPECT_TRUE(sdp[0].contains("m=audio 9 RTP/AVP 0")) << sdp[0].toStdString();
    EXPECT_TRUE(sdp[0].contains("c=IN IP4 127.0.0.1")) << sdp[0].toStdString();

    // Feeds of a streaming server cannot be read any more: the output says so.
    TFFEncoder enc;
    ASSERT_EQ(enc.AddTask(av), 0);
    EXPECT_FALSE(enc.SetOutputFile(0, "http://127.0.0.1:9/feed1.ffm", "f=ffm"));
    EXPECT_EQ(enc.LastErrMsg(), "http://127.0.0.1:9/feed1.ffm: feed streams are not available");
}

} // namespace
