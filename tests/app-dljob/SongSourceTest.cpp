// What a conversion takes as a song: the start of the downloaded file decides, before any decoder
// reads it. Real media made with the ffmpeg CLI in each format a download can be are taken, with
// their demuxer, and convert into an MP3; a page, compressed data and other bytes are refused with
// their reason, and a conversion of them writes nothing.
#include "DlJobSupport.h"

#include "app/core/SongSource.h"
#include "app/core/uMainDownload.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

namespace {

bool Write(const QString& aPath, const QByteArray& aBytes)
{
    QFile f(aPath);
    return f.open(QIODevice::WriteOnly) && f.write(aBytes) == aBytes.size();
}

QByteArray Read(const QString& aPath)
{
    QFile f(aPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray Noise(int aBytes, quint32 aSeed)
{
    QRandomGenerator random(aSeed);
    QByteArray bytes(aBytes, '\0');
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// An ID3v2.3 tag of aBodyBytes bytes of padding.
QByteArray Id3Tag(int aBodyBytes)
{
    QByteArray tag("ID3\x03\x00\x00", 6);
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.append(char((aBodyBytes >> shift) & 0x7F));
    return tag + QByteArray(aBodyBytes, '\0');
}

// The compressed answers, made by python3's own modules: name -> bytes of a page compressed so.
const char* const KCompressScript = R"(
import bz2, gzip, io, lzma, sys, zipfile, zlib
page = sys.stdin.buffer.read()
out = sys.argv[1]
open(out + '/gzip', 'wb').write(gzip.compress(page))
open(out + '/deflate', 'wb').write(zlib.compress(page))
open(out + '/bzip2', 'wb').write(bz2.compress(page))
open(out + '/xz', 'wb').write(lzma.compress(page))
z = io.BytesIO()
with zipfile.ZipFile(z, 'w', zipfile.ZIP_DEFLATED) as f:
    f.writestr('page.html', page)
open(out + '/zip', 'wb').write(z.getvalue())
)";

class SongSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dj::Home();
        ASSERT_TRUE(dir.isValid());
        TFreeTorvelThread::DelayMs = 0;
    }
    QString path(const QString& aName) const { return dir.filePath(aName); }
    // Converts aSource into aOut as the job does; true when the MP3 was written. The encoder of a
    // finished run is freed by its clean-up thread before this returns.
    static bool convert(const QString& aSource, const QString& aOut)
    {
        bool freed = true;
        const bool written = StartConversion(aSource, aOut, "mp3", 128, 0, [&freed](TObject* s, const TTerminateInfo& i) {
            if (i.TaskIndex < 0 || !i.Finished)
                return;
            freed = false;
            (new TFreeTorvelThread(s, i.TaskIndex, [&freed](const String&) { freed = true; }))->Start();
        });
        EXPECT_TRUE(WaitUntil([&freed] { return freed; }));
        return written;
    }
    // ffmpeg makes a second of a tone with these arguments before the output file.
    bool make(const QString& aName, const QStringList& aArgs) const
    {
        return dj::MakeMedia(QStringList{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1"} + aArgs
                             + QStringList{path(aName)});
    }
    QTemporaryDir dir;
};

TEST_F(SongSourceTest, EverySongFormatIsTakenWithItsDemuxerAndConverts)
{
    struct Case {
        const char* Name;
        QStringList Args;  // ffmpeg's output arguments
        const char* Format;
    };
    const Case cases[] = {
        {"FLV with AAC", {"-c:a", "aac", "-f", "flv"}, "flv"},
        {"FLV with MP3", {"-c:a", "libmp3lame", "-ar", "22050", "-f", "flv"}, "flv"},
        {"MP4", {"-c:a", "aac", "-f", "mp4"}, "mov"},
        {"M4A", {"-c:a", "aac", "-f", "ipod"}, "mov"},
        {"3GP", {"-c:a", "aac", "-f", "3gp"}, "mov"},
        {"WebM with Opus", {"-c:a", "libopus", "-f", "webm"}, "matroska"},
        {"WebM with Vorbis", {"-c:a", "libvorbis", "-f", "webm"}, "matroska"},
        {"MP3 with an ID3v2 tag", {"-c:a", "libmp3lame", "-f", "mp3"}, "mp3"},
        {"MP3 without tags", {"-c:a", "libmp3lame", "-id3v2_version", "0", "-write_xing", "0", "-f", "mp3"}, "mp3"},
        {"MPEG-2 layer II", {"-c:a", "mp2", "-ar", "22050", "-f", "mp2"}, "mp3"},
        {"AAC (ADTS)", {"-c:a", "aac", "-f", "adts"}, "aac"},
        {"Ogg Vorbis", {"-c:a", "libvorbis", "-f", "ogg"}, "ogg"},
        {"WAV", {"-c:a", "pcm_s16le", "-f", "wav"}, "wav"},
    };
    QStringList made;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString source = QString::fromLatin1(c.Name).replace(u' ', u'_');
        ASSERT_TRUE(make(source, c.Args));
        made << source;
        const TSongSource judged = ExamineSongSource(path(source));
        EXPECT_EQ(judged.Format, QString::fromLatin1(c.Format));
        EXPECT_EQ(judged.Problem, QString());
    }
    // Tags that reach past the first 64 KiB are read past in the file (a cover picture), and a
    // header of one frame is not enough for MPEG audio: the next frame has to follow it.
    const QByteArray plainMp3 = Read(path("MP3_without_tags"));
    ASSERT_FALSE(plainMp3.isEmpty());
    ASSERT_TRUE(Write(path("MP3_behind_a_large_tag"), Id3Tag(100 * 1024) + Id3Tag(16) + plainMp3));
    made << "MP3_behind_a_large_tag";
    EXPECT_EQ(ExamineSongSource(path("MP3_behind_a_large_tag")).Format, "mp3");
    EXPECT_EQ(ExamineSongHead(Id3Tag(1000) + plainMp3).Format, "mp3");

    // The demuxer named is one FFmpeg has, and it reads the song to the end.
    for (const QString& source : made) {
        SCOPED_TRACE(source.toStdString());
        const QString out = path(source + ".mp3");
        EXPECT_TRUE(convert(path(source), out));
        EXPECT_NEAR(dj::ProbeFormat(out).value("duration").toString().toDouble(), 1.0, 0.1);
    }
}

TEST_F(SongSourceTest, PagesCompressedDataAndOtherBytesAreRefusedWithTheirReason)
{
    QByteArray mp3Frame;  // one MPEG-1 layer III frame header, 128 kbit/s, 44.1 kHz
    mp3Frame.append("\xFF\xFB\x90\x64", 4);
    QByteArray compressedOut;
    {
        QProcess p;
        p.start("/usr/bin/python3", {"-c", KCompressScript, dir.path()});
        ASSERT_TRUE(p.waitForStarted());
        p.write(dj::SignInPage());
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    struct Case {
        const char* Name;
        QByteArray Bytes;  // the downloaded file; a null array: the file written by python above
        String Problem;
    };
    const String page = SongSourceWebPage(), packed = SongSourceCompressed(), other = SongSourceUnrecognised();
    const QString utf16Text = QStringLiteral("\n<html><body>Sign in</body></html>");
    const QByteArray utf16Page = QByteArray("\xFF\xFE", 2)
        + QByteArray(reinterpret_cast<const char*>(utf16Text.utf16()), utf16Text.size() * 2);
    const Case cases[] = {
        {"a sign-in page", dj::SignInPage(), page},
        {"a page with a byte-order mark and blank lines", "\xEF\xBB\xBF\r\n\r\n  <html><body>x</body></html>", page},
        {"a page in UTF-16", utf16Page, page},
        {"an XML answer", "<?xml version=\"1.0\"?><error>login required</error>", page},
        {"a comment first", "<!-- served by a proxy --><p>Access denied</p>", page},
        {"gzip", {}, packed},
        {"deflate", {}, packed},
        {"bzip2", {}, packed},
        {"xz", {}, packed},
        {"zip", {}, packed},
        {"random bytes", Noise(256 * 1024, 79), other},
        {"plain text", "Access denied. Please sign in.\n", other},
        {"a less-than sign and a number", "<3 not a tag", other},
        {"a tag and nothing else", Id3Tag(64), other},
        {"one MPEG audio header and noise", mp3Frame + Noise(8192, 7), other},
        {"a tag and then a page", Id3Tag(64) + dj::SignInPage(), page},
        {"an empty file", QByteArray(""), other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString source = path(QString::fromLatin1(c.Name).replace(u' ', u'_'));
        if (!c.Bytes.isNull()) {
            ASSERT_TRUE(Write(source, c.Bytes));
        }
        const TSongSource judged = ExamineSongSource(source);
        EXPECT_EQ(judged.Problem, c.Problem);
        EXPECT_EQ(judged.Format, QString());
        EXPECT_EQ(ExamineSongHead(Read(source)).Problem, c.Problem);
        // Before the check, FFmpeg made a "song" of such a page.
        const QString out = source + ".mp3";
        EXPECT_FALSE(convert(source, out));
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    EXPECT_EQ(ExamineSongSource(path("no such file")).Problem, SongSourceUnreadable());
}


// One ADTS frame of aLength bytes (AAC LC, 44.1 kHz, stereo, no checksum).
QByteArray AdtsFrame(int aLength)
{
    QByteArray f(aLength, '\0');
    f[0] = char(0xFF);
    f[1] = char(0xF1);
    f[2] = char(0x50);
    f[3] = char(0x80 | ((aLength >> 11) & 3));
    f[4] = char((aLength >> 3) & 0xFF);
    f[5] = char(((aLength & 7) << 5) | 0x1F);
    f[6] = char(0xFC);
    return f;
}

// One MPEG-1 layer III frame, 128 kbit/s, 44.1 kHz: 417 bytes.
QByteArray Mp3Frame()
{
    return QByteArray("\xFF\xFB\x90\x64", 4) + QByteArray(413, '\0');
}

// Seeded random edits of the starts of songs, pages and compressed data: both readers (of bytes
// and of the file) give one answer, a demuxer or a reason, and the same one.
TEST_F(SongSourceTest, MutatedStartsGetOneAnswerFromBothReaders)
{
    const QByteArray mp3 = Mp3Frame() + Mp3Frame() + Mp3Frame();
    const std::vector<QByteArray> seeds = {
        QByteArray("FLV\x01\x05\0\0\0\x09\0\0\0\0", 13) + QByteArray(200, '\x12'),
        QByteArray("\0\0\0\x1C" "ftypisom\0\0\x02\0isomiso2mp41", 28) + QByteArray(64, '\0'),
        QByteArray("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm", 16),
        QByteArray("OggS\0\x02", 6) + QByteArray(60, '\0'),
        QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) + QByteArray(40, '\0'),
        AdtsFrame(120) + AdtsFrame(90) + AdtsFrame(100),
        mp3,
        Id3Tag(30) + mp3,
        Id3Tag(20) + Id3Tag(10) + AdtsFrame(50) + AdtsFrame(50),
        QByteArray("ID3\x04\0\x10\0\0\0\x05", 10) + QByteArray(15, '\0') + mp3,  // with a footer
        dj::SignInPage().left(2048),
        QByteArray("\xEF\xBB\xBF\n<html></html>"),
        QByteArray("\x1F\x8B\x08\0\0\0\0\0\0\x03", 10) + QByteArray(100, '\x55'),
        QByteArray("\x78\x9C\x03\0\0\0\0\x01", 8),
        Noise(512, 3),
    };
    std::mt19937 random(79);
    auto pick = [&random](int aBelow) { return int(random() % unsigned(std::max(aBelow, 1))); };
    const QString file = path("fuzz.mtd");
    for (int i = 0; i < 20000; ++i) {
        QByteArray bytes = seeds[size_t(pick(int(seeds.size())))];
        for (int edits = 1 + pick(4); edits > 0; --edits) {
            const int at = pick(int(bytes.size()) + 1);
            switch (pick(4)) {
            case 0:  // a byte overwritten with a random or a boundary value
                if (at < bytes.size())
                    bytes[at] = char(pick(3) == 0 ? (pick(2) ? 0xFF : 0x00) : pick(256));
                break;
            case 1:  // a range inserted
                bytes.insert(at, Noise(1 + pick(16), quint32(i)));
                break;
            case 2:  // a range deleted
                bytes.remove(at, 1 + pick(16));
                break;
            default:  // cut short
                bytes.truncate(at);
            }
        }
        const TSongSource fromBytes = ExamineSongHead(bytes);
        ASSERT_NE(fromBytes.Format.isEmpty(), fromBytes.Problem.isEmpty()) << bytes.toHex().toStdString();
        if (i % 10 != 0)
            continue;
        ASSERT_TRUE(Write(file, bytes));
        const TSongSource fromFile = ExamineSongSource(file);
        ASSERT_EQ(fromFile.Format, fromBytes.Format) << bytes.toHex().toStdString();
        ASSERT_EQ(fromFile.Problem, fromBytes.Problem) << bytes.toHex().toStdString();
    }
}

}  // namespace
