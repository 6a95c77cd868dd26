// TID3v2: byte goldens of the written tag, the frame walk, text encodings and the crash-safe
// rewrite of the file.
#include "downloads/ID3v2.h"
#include "downloads/private/TagFile.h"
#include "TagTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tagtest;

namespace {

// Bytes given as hex may include zeros, at which a plain string literal turned into a QByteArray
// would end.
QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

QByteArray Latin1Frame(const char* id, const QByteArray& text)
{
    // Encoding byte 0 means ISO-8859-1. It is built with a count because the literal "\0" would
    // convert to an empty array. The frame size counts this byte too.
    return Frame(id, QByteArray(1, '\0') + text);
}

// Works on UTF-16 units, so a surrogate pair comes out as two units in their order. No byte order
// mark is added; the callers put FF FE in front where a case needs it.
QByteArray Utf16LE(const QString& s)
{
    QByteArray out;
    for (const QChar c : s)
        out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return out;
}

// The same units with the high byte first, for text marked FE FF or stored under encoding 2, which
// has no mark.
QByteArray Utf16BE(const QString& s)
{
    QByteArray out;
    for (const QChar c : s)
        out.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    return out;
}

// Gives -1 when stat fails, which equals none of the expected modes. The mask keeps the set-id and
// sticky bits as well, so a change in those would show.
int Mode(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Each test gets its own directory, which lets the tests compare the full listing and so notice a
// leftover temporary file.
class ID3v2Files : public ::testing::Test {
protected:
    QString Path(const QString& name) { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(ID3v2Files, ThreeShortFramesPrependSixtyOneBytes)
{
    const QString f = Path("golden.mp3");
    const QByteArray audio = FakeAudio(2000);
    WriteBytes(f, audio);
    TID3v2 tag;
    ASSERT_TRUE(tag.ReadFromFile(f));
    // A file of ten bytes or more without a tag still reads successfully; only Exists() tells that
    // nothing was found.
    EXPECT_FALSE(tag.Exists());
    tag.SetTitle("Hello");
    tag.SetArtist("Singer");
    tag.SetAlbum("Anthems");
    ASSERT_TRUE(tag.SaveToFile(f));

    // The size byte 0x33 is 51, the sum of the three frames (16 + 17 + 18) without the ten-byte
    // header. Each frame size in turn leaves out its own ten-byte header but counts the encoding
    // byte, so "Hello" has size 6. The album literal is split after \x00 because a hex escape
    // takes in all hex digits that follow, and the "A" of "Anthems" is one.
    const QByteArray golden = QByteArray("ID3\x03\x00\x00\x00\x00\x00\x33", 10)
        + QByteArray("TIT2\x00\x00\x00\x06\x00\x00\x00Hello", 16)
        + QByteArray("TPE1\x00\x00\x00\x07\x00\x00\x00Singer", 17)
        + QByteArray("TALB\x00\x00\x00\x08\x00\x00\x00" "Anthems", 18);
    ASSERT_EQ(golden.size(), 61);
    const QByteArray bytes = ReadBytes(f);
    EXPECT_EQ(bytes.size(), audio.size() + 61);
    EXPECT_EQ(bytes.left(61), golden);
    // The audio must move back by exactly the size of the tag and stay unchanged.
    EXPECT_EQ(bytes.mid(61), audio);

    TID3v2 back;
    ASSERT_TRUE(back.ReadFromFile(f));
    EXPECT_TRUE(back.Exists());
    EXPECT_EQ(back.VersionID(), 3);
    EXPECT_EQ(back.Size(), 61);
    EXPECT_EQ(back.Title(), "Hello");
    EXPECT_EQ(back.Artist(), "Singer");
    EXPECT_EQ(back.Album(), "Anthems");
}

TEST_F(ID3v2Files, AllSevenFramesInOrderAndSavingTwiceLeavesOneTag)
{
    const QString f = Path("seven.mp3");
    const QByteArray audio = FakeAudio(3000);
    WriteBytes(f, audio);
    TID3v2 tag;
    tag.SetTitle("T");
    tag.SetArtist("A");
    tag.SetAlbum("L");
    tag.SetTrack(12);
    tag.SetYear("1999");
    tag.SetGenre("Rock");
    tag.SetComment("Nice");
    // The file has not been read through this object, and saving does not require it.
    ASSERT_TRUE(tag.SaveToFile(f));
    // The comment data is the language "eng", an empty description ended by its zero byte, then
    // the text: 3 + 1 + 4 = 8 bytes behind the encoding byte.
    const QByteArray frames = Latin1Frame("TIT2", "T") + Latin1Frame("TPE1", "A")
        + Latin1Frame("TALB", "L") + Latin1Frame("TRCK", "12") + Latin1Frame("TYER", "1999")
        + Latin1Frame("TCON", "Rock") + Latin1Frame("COMM", QByteArray("eng\0Nice", 8));
    EXPECT_EQ(ReadBytes(f), Tag(frames) + audio);

    TID3v2 again;
    ASSERT_TRUE(again.ReadFromFile(f));
    EXPECT_EQ(again.Track(), 12);
    EXPECT_EQ(again.Year(), "1999");
    EXPECT_EQ(again.Genre(), "Rock");
    EXPECT_EQ(again.Comment(), "Nice");
    // Only three fields change here. The artist, album, year and genre written below come from the
    // read above, so saving without it would drop them.
    again.SetTitle("Second title");
    again.SetComment("");
    again.SetTrack(0);
    ASSERT_TRUE(again.SaveToFile(f));
    // An empty comment and track 0 are written as no frame at all, not as empty frames.
    const QByteArray frames2 = Latin1Frame("TIT2", "Second title") + Latin1Frame("TPE1", "A")
        + Latin1Frame("TALB", "L") + Latin1Frame("TYER", "1999") + Latin1Frame("TCON", "Rock");
    EXPECT_EQ(ReadBytes(f), Tag(frames2) + audio);
}

TEST_F(ID3v2Files, NonLatinTextIsWrittenAsUtf16WithByteOrderMark)
{
    const QString f = Path("utf16.mp3");
    const QByteArray audio = FakeAudio(500);
    WriteBytes(f, audio);
    const QString title = QString::fromUtf8("月亮代表我的心");
    const QString comment = QString::fromUtf8("好听 ♪");
    TID3v2 tag;
    tag.SetTitle(title);
    tag.SetArtist(QString::fromUtf8("Café"));  // fits ISO-8859-1: stays single-byte
    tag.SetComment(comment);
    ASSERT_TRUE(tag.SaveToFile(f));
    // Encoding 1 is UTF-16 with a byte order mark. In the comment frame the language stays three
    // single bytes, and the description and the text each begin with their own mark: FF FE 00 00
    // is an empty description, and the next FF FE opens the text. The size bytes checked below sit
    // at offset 14, behind the ten-byte tag header and the four-byte identifier.
    const QByteArray frames = Frame("TIT2", Hex("01fffe") + Utf16LE(title))
        + Frame("TPE1", QByteArray(1, '\0') + QByteArray("Caf\xE9"))
        + Frame("COMM", Hex("01") + "eng" + Hex("fffe0000fffe") + Utf16LE(comment));
    EXPECT_EQ(ReadBytes(f), Tag(frames) + audio);
    // Frame sizes count encoded bytes: 1 + 2 + 7 * 2 for the title.
    EXPECT_EQ(ReadBytes(f).mid(14, 4), Hex("00000011"));

    TID3v2 back;
    ASSERT_TRUE(back.ReadFromFile(f));
    EXPECT_EQ(back.Title(), title);
    EXPECT_EQ(back.Artist(), QString::fromUtf8("Café"));
    EXPECT_EQ(back.Comment(), comment);
}

// One list of frames and the fields expected from it. A field that the frames do not set has to
// stay at its default.
struct FrameCase {
    const char* name;
    QByteArray frames;
    QString title;
    QString artist;
    int track;
    QString genre;
    QString comment;
};

TEST_F(ID3v2Files, ReadFrameTable)
{
    const QString moon = QString::fromUtf8("月亮");
    // Text ends at a zero byte, or in UTF-16 at a zero unit, which has to be looked for in steps
    // of two bytes. "desc" ends in 63 00 and its terminator is 00 00, so a search byte by byte
    // would match one byte too early and misread the text behind it. An odd last byte is dropped.
    // The track keeps the low byte of its number, 258 & 0xFF = 2, and ignores a total after the
    // slash. A genre loses its leading reference, so "(17)" alone leaves nothing.
    const std::vector<FrameCase> cases = {
        {"track with total", Latin1Frame("TRCK", "3/12"), "", "", 3, "", ""},
        {"track not a number", Latin1Frame("TRCK", "abc"), "", "", 0, "", ""},
        {"track low byte", Latin1Frame("TRCK", "258"), "", "", 2, "", ""},
        {"genre reference and name", Latin1Frame("TCON", "(17)Rock"), "", "", 0, "Rock", ""},
        {"genre reference only", Latin1Frame("TCON", "(17)"), "", "", 0, "", ""},
        {"blanks and controls trimmed", Latin1Frame("TIT2", "  \tPadded \x01"), "Padded", "", 0,
         "", ""},
        {"text ends at its terminator", Latin1Frame("TIT2", QByteArray("Ab\0junk", 7)), "Ab", "",
         0, "", ""},
        {"latin-1", Latin1Frame("TIT2", "Caf\xE9"), QString::fromUtf8("Café"), "", 0, "", ""},
        {"utf-16 LE with BOM", Frame("TIT2", Hex("01fffe") + Utf16LE(moon)), moon, "", 0, "", ""},
        {"utf-16 BE with BOM", Frame("TIT2", Hex("01feff") + Utf16BE(moon)), moon, "", 0, "", ""},
        {"utf-16 BE without BOM", Frame("TIT2", Hex("02") + Utf16BE(moon)), moon, "", 0, "", ""},
        {"utf-16 terminated", Frame("TIT2", Hex("01fffe") + Utf16LE(moon) + Hex("0000") + "xx"),
         moon, "", 0, "", ""},
        {"utf-16 odd length", Frame("TIT2", Hex("01fffe") + Utf16LE(moon) + "x"), moon, "", 0, "",
         ""},
        {"utf-8", Frame("TIT2", Hex("03") + moon.toUtf8()), moon, "", 0, "", ""},
        {"comment skips its description",
         Latin1Frame("COMM", QByteArray("engdescription\0the text", 23)), "", "", 0, "",
         "the text"},
        {"utf-16 comment skips its description",
         Frame("COMM", Hex("01") + "eng" + Hex("fffe") + Utf16LE("desc") + Hex("0000fffe")
                           + Utf16LE(moon)),
         "", "", 0, "", moon},
        {"utf-8 comment", Frame("COMM", Hex("03") + "eng" + "d" + Hex("00") + moon.toUtf8()), "",
         "", 0, "", moon},
        {"comment shorter than its language", Frame("COMM", Hex("00") + "en"), "", "", 0, "", ""},
        {"later frame replaces earlier", Latin1Frame("TIT2", "one") + Latin1Frame("TIT2", "two"),
         "two", "", 0, "", ""},
        {"unknown frames skipped", Latin1Frame("TXXX", "x") + Latin1Frame("TPE1", "Band"), "",
         "Band", 0, "", ""},
        {"identifier compared exactly", Latin1Frame("TIT3", "sub") + Latin1Frame("Tit2", "no"),
         "", "", 0, "", ""},
        {"padding ends the walk", Latin1Frame("TIT2", "kept") + QByteArray(20, '\0')
                                      + Latin1Frame("TPE1", "never"),
         "kept", "", 0, "", ""},
        // 600 data bytes: the first 500 are read, and the walk goes on behind the whole frame.
        {"long frame reads 500 bytes",
         Latin1Frame("TIT2", QByteArray(599, 'x')) + Latin1Frame("TPE1", "After"),
         QString(499, 'x'), "After", 0, "", ""},
        // A size with its top bit set must not turn negative and walk backwards.
        {"huge unsigned size ends the walk",
         Latin1Frame("TIT2", "kept") + QByteArray("TPE1\xFF\xFF\xFF\xF0\0\0\0abc", 14), "kept",
         "", 0, "", ""},
        {"frame beyond the tag ends the walk",
         Latin1Frame("TIT2", "kept") + QByteArray("TPE1\0\0\0\x40\0\0\0abc", 14), "kept", "", 0,
         "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString f = Path("frames.mp3");
        // The audio gives the file more bytes than the tag. In the last row the frame claims 64
        // bytes, which the file could supply, so the walk has to stop at the end of the tag and
        // not at the end of the file.
        WriteBytes(f, Tag(c.frames) + FakeAudio(1000));
        TID3v2 tag;
        ASSERT_TRUE(tag.ReadFromFile(f));
        EXPECT_TRUE(tag.Exists());
        // Size() counts the ten-byte header, unlike the size stored in the file.
        EXPECT_EQ(tag.Size(), c.frames.size() + 10);
        EXPECT_EQ(tag.Title(), c.title);
        EXPECT_EQ(tag.Artist(), c.artist);
        EXPECT_EQ(tag.Track(), c.track);
        EXPECT_EQ(tag.Genre(), c.genre);
        EXPECT_EQ(tag.Comment(), c.comment);
    }
}

TEST_F(ID3v2Files, HeaderCases)
{
    const QString f = Path("header.mp3");
    TID3v2 tag;
    EXPECT_FALSE(tag.ReadFromFile(Path("missing.mp3")));

    // Shorter than the ten-byte header, so reading, saving and removing all fail and the file
    // stays as it is.
    WriteBytes(f, "ID3\x03\x00");
    EXPECT_FALSE(tag.ReadFromFile(f));
    tag.SetTitle("x");
    EXPECT_FALSE(tag.SaveToFile(f));
    EXPECT_FALSE(tag.RemoveFromFile(f));
    EXPECT_EQ(ReadBytes(f), QByteArray("ID3\x03\x00"));

    // Another version is recognised but not read.
    WriteBytes(f, Tag(Latin1Frame("TIT2", "four"), 4) + FakeAudio(100));
    ASSERT_TRUE(tag.ReadFromFile(f));
    EXPECT_TRUE(tag.Exists());
    EXPECT_EQ(tag.VersionID(), 4);
    // The frame takes 15 bytes: ten for its header, one for the encoding and four for the text.
    // The size is known although the frames are not read, which lets a save replace the whole tag.
    EXPECT_EQ(tag.Size(), 10 + 15);
    // The title "x" set earlier is gone as well, since a read clears the fields first.
    EXPECT_EQ(tag.Title(), "");

    // A stored size larger than the file counts as 0, and saving keeps those bytes.
    const QByteArray bogus = QByteArray("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10) + FakeAudio(50);
    // Each size byte carries seven bits, so four times 0x7F is the largest size possible,
    // 268435455, in a file of 60 bytes.
    WriteBytes(f, bogus);
    ASSERT_TRUE(tag.ReadFromFile(f));
    EXPECT_TRUE(tag.Exists());
    EXPECT_EQ(tag.Size(), 0);
    tag.SetTitle("New");
    ASSERT_TRUE(tag.SaveToFile(f));
    // With a size of 0 no old bytes are skipped, so all 60 stand behind the new tag, the bogus
    // header included.
    EXPECT_EQ(ReadBytes(f), Tag(Latin1Frame("TIT2", "New")) + bogus);
}

TEST_F(ID3v2Files, RemoveFromFile)
{
    const QString f = Path("remove.mp3");
    const QByteArray audio = FakeAudio(700);
    WriteBytes(f, audio);
    TID3v2 tag;
    // False here means that there was no tag to remove, and the file is left alone.
    EXPECT_FALSE(tag.RemoveFromFile(f));
    EXPECT_EQ(ReadBytes(f), audio);
    // The zero padding counts as part of the tag, so removing takes away 10 + 12 + 30 = 52 bytes.
    WriteBytes(f, Tag(Latin1Frame("TIT2", "x") + QByteArray(30, '\0')) + audio);
    EXPECT_TRUE(tag.RemoveFromFile(f));
    EXPECT_EQ(ReadBytes(f), audio);
    // The rewrite goes through a temporary file in the same directory, and none may be left
    // behind.
    EXPECT_EQ(Entries(dir.path()), QStringList{"remove.mp3"});
}

TEST_F(ID3v2Files, FfmpegVersion24TagIsReplacedByVersion23)
{
    const QString f = Path("muxer.mp3");
    QString error;
    // On failure the helper's error text is printed, because the return value alone would not say
    // why no file was made.
    ASSERT_TRUE(MakeFfmpegV24Mp3(f, &error)) << error.toStdString();
    const QByteArray before = ReadBytes(f);
    ASSERT_TRUE(before.startsWith(QByteArray("ID3\x04", 4)));

    TID3v2 tag;
    ASSERT_TRUE(tag.ReadFromFile(f));
    EXPECT_TRUE(tag.Exists());
    EXPECT_EQ(tag.VersionID(), 4);
    // The audio is cut out by this size below. With 0, the old tag would count as audio and the
    // later comparison would mean nothing.
    ASSERT_GT(tag.Size(), 10);
    EXPECT_EQ(tag.Title(), "");  // version 2.4 frames are not read
    const QByteArray audio = before.mid(tag.Size());
    // An MPEG audio frame starts with sync bits that make its first byte 0xFF. The cast keeps a
    // signed char from comparing as -1.
    EXPECT_EQ(static_cast<unsigned char>(audio[0]), 0xFF);  // the tag ends where the audio starts

    tag.SetTitle("Replaced");
    tag.SetArtist("Band");
    ASSERT_TRUE(tag.SaveToFile(f));
    // The frames of the old tag are not carried over; only the two fields set here are written.
    EXPECT_EQ(ReadBytes(f),
              Tag(Latin1Frame("TIT2", "Replaced") + Latin1Frame("TPE1", "Band")) + audio);
    TID3v2 back;
    ASSERT_TRUE(back.ReadFromFile(f));
    EXPECT_EQ(back.VersionID(), 3);
    EXPECT_EQ(back.Title(), "Replaced");
}

// Permission bits before and after a save, in octal.
struct ModeCase {
    int before;
    int after;
};

TEST_F(ID3v2Files, RewriteKeepsPermissionsAndAddsOwnerWrite)
{
    // A mode with owner write is kept as it is. The other two gain 0200: 0444 becomes 0644 and
    // 0400 becomes 0600. The new contents arrive by a rename, so the permissions must be carried
    // over to the new file on purpose.
    const std::vector<ModeCase> cases = {{0600, 0600}, {0640, 0640}, {0755, 0755},
                                         {0444, 0644}, {0400, 0600}};
    for (const auto& c : cases) {
        // The trace prints the mode in decimal, so 0600 shows up as 384.
        SCOPED_TRACE(c.before);
        const QString f = Path("mode.mp3");
        // Each round ends with owner write set on the file, so the next one can write to it again.
        WriteBytes(f, FakeAudio(100));
        ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), mode_t(c.before)), 0);
        TID3v2 tag;
        tag.SetTitle("Mode");
        ASSERT_TRUE(tag.SaveToFile(f));
        EXPECT_EQ(Mode(f), c.after);
        EXPECT_EQ(Entries(dir.path()), QStringList{"mode.mp3"});
    }
}

TEST_F(ID3v2Files, SavingThroughALinkRewritesItsTarget)
{
    const QString target = Path("target.mp3");
    const QString link = Path("link.mp3");
    const QByteArray audio = FakeAudio(300);
    WriteBytes(target, audio);
    ASSERT_TRUE(QFile::link(target, link));
    TID3v2 tag;
    tag.SetTitle("Linked");
    ASSERT_TRUE(tag.SaveToFile(link));
    // A rename onto the link's own path would put a regular file in its place and leave the target
    // without the tag, so the link has to be resolved first.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadBytes(target), Tag(Latin1Frame("TIT2", "Linked")) + audio);
}

// Takes the place of rename and fails the way the real call does, with -1 and a value in errno.
int FailingRename(const char*, const char*)
{
    errno = EIO;
    return -1;
}

// Stands for a crash between the finished copy and the rename.
class ID3v2FailedRename : public ID3v2Files {
protected:
    // The replacement goes through a free function and so is not tied to one tag object. TearDown
    // puts the real rename back, also after a failed assertion, so that later tests can save
    // again.
    void SetUp() override { tagfile::SetRenameFunc(&FailingRename); }
    void TearDown() override { tagfile::SetRenameFunc(nullptr); }
};

TEST_F(ID3v2FailedRename, LeavesTheOriginalByteIdentical)
{
    const QString f = Path("keep.mp3");
    // One file without a tag, where saving only adds bytes, and one with a padded tag that saving
    // would replace.
    const std::vector<QByteArray> originals = {
        FakeAudio(4096),
        Tag(Latin1Frame("TIT2", "Old title") + QByteArray(100, '\0')) + FakeAudio(4096),
    };
    for (const QByteArray& original : originals) {
        WriteBytes(f, original);
        TID3v2 tag;
        tag.SetTitle("New title");
        tag.SetArtist(QString::fromUtf8("新"));
        EXPECT_FALSE(tag.SaveToFile(f));
        // The original must not be touched before the rename, so a failure at that point leaves
        // every byte in place.
        EXPECT_EQ(ReadBytes(f), original);
        EXPECT_EQ(Entries(dir.path()), QStringList{"keep.mp3"});  // temporary file removed
        // The first original has no tag, so removing fails for that reason alone. The second one
        // has a tag to cut, and there the failed rename is the cause.
        EXPECT_FALSE(tag.RemoveFromFile(f));
        EXPECT_EQ(ReadBytes(f), original);
        EXPECT_EQ(Entries(dir.path()), QStringList{"keep.mp3"});
    }
    // nullptr selects the real rename again. The same file can then be saved, which shows that the
    // failures came from the replaced call and not from the file or its directory.
    tagfile::SetRenameFunc(nullptr);
    TID3v2 tag;
    tag.SetTitle("Now it works");
    EXPECT_TRUE(tag.SaveToFile(f));
}

}  // namespace

namespace {

// A version 2.3 tag with header flags and a body as it stands in the file.
QByteArray FlaggedTag(unsigned char flags, const QByteArray& body)
{
    // Tag() computes the size from the body as given, so the body must already be in its stored
    // form, with any unsynchronisation applied. Offset 5 is the flags byte, behind "ID3" and the
    // two version bytes.
    QByteArray t = Tag(body);
    t[5] = char(flags);
    return t;
}

// A frame with format flags (the second flag byte) and its data as stored.
QByteArray FlaggedFrame(const char* id, unsigned char formatFlags, const QByteArray& stored)
{
    // The frame size counts the stored data, including an inflated size or a group byte in front.
    // Offset 9 is the second flag byte, behind the identifier, the four size bytes and the first
    // flag byte.
    QByteArray f = Frame(id, stored);
    f[9] = char(formatFlags);
    return f;
}

// The unsynchronisation scheme as its loosest writers apply it: 0x00 after every 0xFF.
QByteArray Unsynchronise(const QByteArray& in)
{
    // The scheme requires the zero only where 0xFF is followed by 0x00 or by a byte from 0xE0 up.
    // Here it also goes in before ordinary letters, so FF 73 becomes FF 00 73, and a reader has to
    // drop the zero whatever comes next.
    QByteArray out;
    for (const char c : in) {
        out.append(c);
        if (static_cast<unsigned char>(c) == 0xFF)
            out.append('\0');
    }
    return out;
}

QByteArray BigEndian(quint32 n)
{
    // The conversion to char keeps the low eight bits of each shifted value, so no mask is needed:
    // 6 gives 00 00 00 06.
    return QByteArray(1, char(n >> 24)) + char(n >> 16) + char(n >> 8) + char(n);
}

// zlib's stream (what a compressed frame carries after its 4-byte inflated size).
QByteArray Deflate(const QByteArray& in)
{
    return qCompress(in).mid(4);  // qCompress puts its own big-endian length before the stream
}

// Run with -c, the script finds the file name in argv[1]. It prints nothing when there is no
// title, and it writes UTF-8 bytes directly so that the locale cannot change them.
const char* const kMutagenTitle = R"(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
f = t.get("TIT2")
sys.stdout.buffer.write((str(f.text[0]) if f else "").encode("utf-8"))
)";

}  // namespace

// What version 2.3 allows besides plain frames: an extended header, a tag-wide
// unsynchronisation, and frames that are compressed (zlib, behind their inflated size) or
// grouped (behind a group byte). Golden bytes built here; mutagen reads the same titles where it
// reads the feature (it does not skip a version 2.3 group byte nor decrypt).
TEST_F(ID3v2Files, ReadsWhatVersion23Allows)
{
    const QByteArray title = Latin1Frame("TIT2", "Plain title");
    const QByteArray artist = Latin1Frame("TPE1", "Band");
    // The frame is built first and unsynchronised afterwards, so its size says 5 while 6 bytes
    // stand in the file. A reader must take out the added zeros before it walks the frames, or it
    // would lose the last letter and look for the next frame in the wrong place.
    const QByteArray unsTitle("\0Un\xFFs", 5);  // "Unÿs": a 0xFF followed by an ordinary letter
    // Stored as 00 FF 00 E0 FF 00 FF 00 21: one zero goes after each 0xFF, and the encoding byte
    // at the front must survive.
    const QByteArray accents("\0\xFF\xE0\xFF\xFF!", 6);  // "ÿàÿÿ!"
    const QByteArray compressedData = QByteArray(1, '\0') + "Compressed title, long enough to be worth it";
    struct Case {
        const char* name;
        QByteArray tag;
        QString title;
        QString artist;
        bool peer;  // mutagen reads this feature
    };
    // In the tag header 0x80 means unsynchronised and 0x40 an extended header. The extended
    // header's size leaves out its own four bytes: 6 covers two flag bytes and a four-byte padding
    // size, and a CRC makes it 10, so the frames start 10 or 14 bytes into the body. In a frame
    // 0x80 means compressed, 0x40 encrypted and 0x20 grouped. With 0xA0 the inflated size comes
    // first, then the group byte, then the zlib stream.
    const Case cases[] = {
        {"extended header", FlaggedTag(0x40, BigEndian(6) + QByteArray(6, '\0') + title + artist), "Plain title", "Band",
         true},
        {"extended header with CRC",
         FlaggedTag(0x40, BigEndian(10) + QByteArray("\x80\0\0\0\0\0\x12\x34\x56\x78", 10) + title + artist),
         "Plain title", "Band", true},
        {"unsynchronised", FlaggedTag(0x80, Unsynchronise(Frame("TIT2", unsTitle) + artist)),
         QString::fromLatin1("Un\xFFs"), "Band", true},
        {"unsynchronised 0xFF before 0xE0 and 0xFF",
         FlaggedTag(0x80, Unsynchronise(Frame("TIT2", accents) + artist)), QString::fromLatin1("\xFF\xE0\xFF\xFF!"),
         "Band", true},
        // Version 2.3 unsynchronises everything after the header, the extended header too.
        // (mutagen 1.46 leaves the frames as they are when the tag has an extended header and reads
        // "Un\xFF" here, so it is no judge of this case.)
        {"unsynchronised with an extended header",
         FlaggedTag(0xC0, Unsynchronise(BigEndian(6) + QByteArray(6, '\0') + Frame("TIT2", unsTitle) + artist)),
         QString::fromLatin1("Un\xFFs"), "Band", false},
        {"compressed", FlaggedTag(0, FlaggedFrame("TIT2", 0x80, BigEndian(quint32(compressedData.size()))
                                                                    + Deflate(compressedData)) + artist),
         "Compressed title, long enough to be worth it", "Band", true},
        {"grouped", FlaggedTag(0, FlaggedFrame("TIT2", 0x20, QByteArray(1, '\x07') + QByteArray(1, '\0') + "Grouped")
                                      + artist),
         "Grouped", "Band", false},
        {"compressed and grouped",
         FlaggedTag(0, FlaggedFrame("TIT2", 0xA0, BigEndian(quint32(compressedData.size())) + QByteArray(1, '\x07')
                                                      + Deflate(compressedData)) + artist),
         "Compressed title, long enough to be worth it", "Band", false},
        // Nothing to read in these, but the walk goes on behind them.
        {"encrypted", FlaggedTag(0, FlaggedFrame("TIT2", 0x40, QByteArray(1, '\x01') + "\x9a\x9b\x9c") + artist), "",
         "Band", false},
        {"compressed but no zlib stream",
         FlaggedTag(0, FlaggedFrame("TIT2", 0x80, BigEndian(20) + "not deflated at all") + artist), "", "Band", false},
        {"compressed shorter than its size field", FlaggedTag(0, FlaggedFrame("TIT2", 0x80, "ab") + artist), "", "Band",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString f = Path("flags.mp3");
        WriteBytes(f, c.tag + FakeAudio(1000));
        TID3v2 tag;
        ASSERT_TRUE(tag.ReadFromFile(f));
        EXPECT_TRUE(tag.Exists());
        EXPECT_EQ(tag.Title(), c.title);
        // The artist frame stands behind the special one, so reading "Band" proves that the walk
        // stepped over exactly the stored size, even where the title could not be read.
        EXPECT_EQ(tag.Artist(), c.artist);
        if (c.peer) {
            // The golden bytes are what the format says: a reader nobody here wrote agrees.
            const ProcResult r = RunProgram("/usr/bin/python3", {"-c", kMutagenTitle, f});
            // A missing interpreter or mutagen module also ends in a nonzero code, so the test
            // fails then and does not skip the comparison.
            ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
            EXPECT_EQ(QString::fromUtf8(r.Out), c.title);
        }
        // Saving over such a tag leaves a plain one that reads the same.
        ASSERT_TRUE(tag.SaveToFile(f));
        // A second object reads the saved file, so the values come from its bytes and not from
        // fields still held in memory. Where the title could not be read, it is empty again here.
        TID3v2 again;
        ASSERT_TRUE(again.ReadFromFile(f));
        EXPECT_EQ(again.Title(), c.title);
        EXPECT_EQ(again.Artist(), c.artist);
    }
}
