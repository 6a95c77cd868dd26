// What the option state hands on to FFmpeg: the format parameters of a raw input to its demuxer,
// the codec tag of a copied stream to the muxer, the scaler's flags to the scaler and the field
// order of interlaced coding to the encoder.
#include "TranscodeFixtures.h"
#include "Components/transcode/core/FFEncode.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

class StreamParametersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(tc::LoadLibraries());
        dir = new QTemporaryDir;
    }
    static void TearDownTestSuite() { delete dir; }

    // One task: the input with its option text, one output with its option text; the task's report.
    static TTerminateInfo Convert(const QString& in, const QString& inOptions, const QString& out, const QString& options)
    {
        TFFEncoder enc;
        TTerminateInfo r;
        r.ExceptionMsg = "no report";
        enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) {
            if (i.TaskIndex >= 0)
                r = i;
        };
        if (enc.AddTask(in, inOptions) != 0) {
            r.ExceptionMsg = "AddTask: " + enc.LastErrMsg();
            return r;
        }
        if (!enc.SetOutputFile(0, out, options)) {
            r.ExceptionMsg = "SetOutputFile: " + enc.LastErrMsg();
            return r;
        }
        enc.Start(0);
        return r;
    }
    static QJsonObject FirstStream(const QString& file)
    {
        return tc::Probe(file)["streams"].toArray()[0].toObject();
    }
    // Every picture of a file's first video stream as 8-bit gray, decoded by the CLI.
    static QByteArray GrayPictures(const QString& file)
    {
        QByteArray pixels;
        tc::Run("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "gray", "-"}, &pixels);
        return pixels;
    }

    static QTemporaryDir* dir;
};
QTemporaryDir* StreamParametersTest::dir = nullptr;

// Raw sound has no header: its rate and channel count come from the input's options only.
TEST_F(StreamParametersTest, RawSoundTakesTheRateAndChannelsOfItsOptions)
{
    const QString raw = dir->filePath("sound.s16le");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=1", "-ac", "1",
                               "-f", "s16le", raw}));
    struct Case { const char* Name; const char* InOptions; const char* Rate; int Channels; double Seconds; };
    const Case cases[] = {
        {"22,050 Hz mono", "f=s16le<CRLF>ar=22050<CRLF>ac=1", "22050", 1, 1.0},
        // The same bytes read as two channels at 11,025 Hz: as many frames of four bytes a second.
        {"11,025 Hz stereo", "f=s16le<CRLF>ar=11025<CRLF>ac=2", "11025", 2, 1.0},
    };
    for (const Case& c : cases) {
        const QString out = dir->filePath(QString("sound_%1.wav").arg(c.Rate));
        TTerminateInfo r = Convert(raw, c.InOptions, out, "");
        ASSERT_TRUE(r.Finished) << c.Name << ": " << r.ExceptionMsg.toStdString();
        const QJsonObject s = FirstStream(out);
        EXPECT_EQ(s["sample_rate"].toString().toStdString(), c.Rate) << c.Name;
        EXPECT_EQ(s["channels"].toInt(), c.Channels) << c.Name;
        EXPECT_NEAR(s["duration"].toString().toDouble(), c.Seconds, 0.01) << c.Name;
    }
}

// Raw pictures: size, pixel format and rate come from the options; the pictures come out as they
// went in (FFV1 is lossless).
TEST_F(StreamParametersTest, RawPicturesTakeTheSizeFormatAndRateOfTheirOptions)
{
    const QString raw = dir->filePath("pictures.gray");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-pix_fmt", "gray",
                               "-f", "rawvideo", raw}));
    const QString out = dir->filePath("pictures.mkv");
    TTerminateInfo r = Convert(raw, "f=rawvideo<CRLF>s=64x48<CRLF>pix_fmt=gray<CRLF>r=10", out, "vcodec=ffv1");
    ASSERT_TRUE(r.Finished) << r.ExceptionMsg.toStdString();
    const QJsonObject s = FirstStream(out);
    EXPECT_EQ(s["width"].toInt(), 64);
    EXPECT_EQ(s["height"].toInt(), 48);
    EXPECT_EQ(s["pix_fmt"].toString().toStdString(), "gray");
    EXPECT_NEAR(tc::Probe(out)["format"].toObject()["duration"].toString().toDouble(), 1.0, 0.01);
    QFile f(raw);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray source = f.readAll();
    ASSERT_EQ(source.size(), 10 * 64 * 48);
    EXPECT_TRUE(GrayPictures(out) == source);
}

// A copied stream keeps its tag where the output's table agrees; where the table has a tag of its
// own for the codec, the muxer's tag is written (an XVID tag in MP4 would not even be written).
TEST_F(StreamParametersTest, ACopiedStreamKeepsItsTagWhereTheOutputTakesIt)
{
    const QString src = dir->filePath("xvid.avi");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mpeg4",
                               "-vtag", "XVID", src}));
    ASSERT_EQ(FirstStream(src)["codec_tag_string"].toString().toStdString(), "XVID");
    struct Case { const char* Name; const char* Out; const char* Options; const char* Tag; };
    const Case cases[] = {
        {"AVI to AVI", "copy.avi", "vcodec=copy", "XVID"},
        {"AVI to MP4", "copy.mp4", "vcodec=copy", "mp4v"},
        {"a tag asked for the output", "tagged.avi", "vcodec=copy<CRLF>vtag=DX50", "DX50"},
    };
    for (const Case& c : cases) {
        const QString out = dir->filePath(c.Out);
        TTerminateInfo r = Convert(src, "", out, c.Options);
        ASSERT_TRUE(r.Finished) << c.Name << ": " << r.ExceptionMsg.toStdString();
        EXPECT_EQ(FirstStream(out)["codec_tag_string"].toString().toStdString(), c.Tag) << c.Name;
    }
}

// Doubling the size with the nearest-neighbour scaler repeats every source pixel in a 2x2 block;
// the default (bicubic) scaler blends them.
TEST_F(StreamParametersTest, TheScalerFlagsOptionChoosesTheScaler)
{
    const QString src = dir->filePath("gray.mkv");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.2", "-pix_fmt", "gray",
                               "-c:v", "ffv1", src}));
    const QByteArray source = GrayPictures(src);
    ASSERT_EQ(source.size(), 2 * 64 * 48);
    struct Case { const char* Name; const char* Options; bool Blocks; };
    const Case cases[] = {
        {"default", "", false},
        {"neighbor", "sws_flags=neighbor", true},
    };
    for (const Case& c : cases) {
        const QString out = dir->filePath(QString("scaled_%1.mkv").arg(c.Name));
        TTerminateInfo r = Convert(src, "", out, QString("vcodec=ffv1<CRLF>s=128x96<CRLF>%1").arg(c.Options));
        ASSERT_TRUE(r.Finished) << c.Name << ": " << r.ExceptionMsg.toStdString();
        const QByteArray scaled = GrayPictures(out);
        ASSERT_EQ(scaled.size(), 2 * 128 * 96) << c.Name;
        int differing = 0;
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 128; ++x)
                differing += scaled[y * 128 + x] != source[(y / 2) * 64 + x / 2];
        if (c.Blocks)
            EXPECT_EQ(differing, 0) << c.Name;
        else
            EXPECT_GT(differing, 1000) << c.Name;
    }
}

// MPEG-2 with interlaced coding writes the field order "top" asks for; -1 keeps the source's.
TEST_F(StreamParametersTest, TopSetsTheFieldOrderOfInterlacedCoding)
{
    const QString src = dir->filePath("top_first.mpg");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mpeg2video",
                               "-flags", "+ildct+ilme", "-top", "1", src}));
    ASSERT_EQ(FirstStream(src)["field_order"].toString().toStdString(), "tt");
    struct Case { const char* Name; const char* Options; const char* Order; };
    const Case cases[] = {
        {"top=0", "flags=+ildct+ilme<CRLF>top=0", "bb"},
        {"top=1", "flags=+ildct+ilme<CRLF>top=1", "tt"},
        {"top=-1", "flags=+ildct+ilme<CRLF>top=-1", "tt"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString out = dir->filePath(QString("top%1.mpg").arg(n++));
        TTerminateInfo r = Convert(src, "", out, QString("vcodec=mpeg2video<CRLF>%1").arg(c.Options));
        ASSERT_TRUE(r.Finished) << c.Name << ": " << r.ExceptionMsg.toStdString();
        EXPECT_EQ(FirstStream(out)["field_order"].toString().toStdString(), c.Order) << c.Name;
    }
}

} // namespace
