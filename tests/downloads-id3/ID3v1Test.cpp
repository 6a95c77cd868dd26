// TID3v1: setters, the 128-byte record, version detection, genres and the file operations.
#include "downloads/ID3v1.h"
#include "TagTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tagtest;

namespace {

// A record laid out by hand: "TAG", the fields at their offsets, everything else `fill`.
QByteArray Record(const QByteArray& title, const QByteArray& comment30, unsigned char genre,
                  char fill = '\0')
{
    // Every replace passes the inserted array's own size as the length to overwrite, so the record
    // stays 128 bytes long. A different length would shift the fields behind it. The comment may
    // hold up to 30 bytes, offsets 97 to 126, and its last two land on 125 and 126, where a
    // version 1.1 record keeps a zero and the track.
    QByteArray r(128, fill);
    r.replace(0, 3, "TAG");
    r.replace(3, title.size(), title);
    r.replace(97, comment30.size(), comment30);
    r[127] = char(genre);
    return r;
}

// GoogleTest builds a new fixture for each test, so each one works in its own empty directory,
// which QTemporaryDir deletes afterwards.
class ID3v1Files : public ::testing::Test {
protected:
    QString Path(const QString& name) { return dir.filePath(name); }
    QTemporaryDir dir;
};

struct SetterCase {
    const char* name;
    QString input;
    QString title;
    // Left empty, it means that the year is not checked for this row.
    QString year;
};

TEST(ID3v1, SettersTrimCutAndMapToLatin1)
{
    // The emoji takes two UTF-16 units in a QString but must give a single "?", so the mapping has
    // to go by code point and not by unit.
    const std::vector<SetterCase> cases = {
        {"forty chars keep thirty", QString(40, 'a'), QString(30, 'a'), ""},
        {"trailing blanks go", "Song   ", "Song", ""},
        {"trailing control chars go", "Song\t\r\n\x01", "Song", ""},
        {"leading blanks stay", "  Song", "  Song", ""},
        {"latin-1 kept", QString::fromUtf8("Café Noël"), QString::fromUtf8("Café Noël"), ""},
        {"chinese becomes ?", QString::fromUtf8("月亮代表我的心"), "???????", ""},
        {"astral char is one ?", QString::fromUtf8("a😀b"), "a?b", ""},
        {"year keeps four", "20245", "20245", "2024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TID3v1 tag;
        tag.SetTitle(c.input);
        EXPECT_EQ(tag.Title(), c.title);
        // The one row with a year sends the same input through both setters: "20245" fits the
        // title whole and is cut to "2024" as a year.
        if (!QString(c.year).isEmpty()) {
            tag.SetYear(c.input);
            EXPECT_EQ(tag.Year(), c.year);
        }
    }
}

TEST(ID3v1, ResetDataDefaults)
{
    TID3v1 tag;
    EXPECT_FALSE(tag.Exists());
    EXPECT_EQ(tag.VersionID(), 1);
    EXPECT_EQ(tag.Track(), 0);
    // 255 stands for no genre. 0 could not, because it is a real genre, "Blues" in the read table
    // below.
    EXPECT_EQ(tag.GenreID(), 255);
    EXPECT_EQ(tag.Genre(), "");
    EXPECT_EQ(tag.Title(), "");
}

struct ReadCase {
    const char* name;
    QByteArray record;
    bool exists;
    // 2 when the last comment byte is taken as a track number, otherwise 1.
    int version;
    QString title;
    QString comment;
    int track;
    int genreId;
    QString genre;
};

TEST_F(ID3v1Files, ReadRecordTable)
{
    // The version hangs on the last two comment bytes. A zero or a blank followed by some other
    // value is a track: 00 07 gives track 7 and 20 05 gives track 5, and the comment then ends
    // after 28 characters. Two zeros or two blanks are mere padding and leave version 1.0 with
    // track 0. Literals with a zero byte inside carry an explicit length, since they would
    // otherwise end there. The named genres end at 147, while the number itself is kept even
    // without a name.
    const std::vector<ReadCase> cases = {
        {"v1.1 track 7", Record("Title", QByteArray(28, 'c') + QByteArray("\x00\x07", 2), 17),
         true, 2, "Title", QString(28, 'c'), 7, 17, "Rock"},
        {"two blanks: v1.0", Record("T", "comment" + QByteArray(21, 'x') + "  ", 0),
         true, 1, "T", "comment" + QString(21, 'x'), 0, 0, "Blues"},
        {"blank then track byte: v1.1", Record("T", QByteArray(28, 'c') + " \x05", 1),
         true, 2, "T", QString(28, 'c'), 5, 1, "Classic Rock"},
        {"zero zero: v1.0", Record("T", "short", 147), true, 1, "T", "short", 0, 147, "Synthpop"},
        {"genre 148 empty", Record("T", "", 148), true, 1, "T", "", 0, 148, ""},
        {"genre 255 empty", Record("T", "", 255), true, 1, "T", "", 0, 255, ""},
        {"blank padding trimmed", Record("Padded", "", 12, ' '), true, 1, "Padded", "", 0, 12,
         "Other"},
        {"field ends at zero byte", Record(QByteArray("Ab\0junk", 7), "", 2), true, 1, "Ab", "",
         0, 2, "Country"},
        {"latin-1 bytes", Record("Caf\xE9", "", 3), true, 1, QString::fromUtf8("Café"), "", 0, 3,
         "Dance"},
        {"no TAG marker", QByteArray(128, 'x'), false, 1, "", "", 0, 255, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString f = Path("read.mp3");
        // The record must be the last 128 bytes of the file, so it is put behind the audio.
        WriteBytes(f, FakeAudio(300) + c.record);
        TID3v1 tag;
        // True only says that there were 128 bytes to read. The row without a marker gets true
        // here and false from Exists().
        ASSERT_TRUE(tag.ReadFromFile(f));
        EXPECT_EQ(tag.Exists(), c.exists);
        EXPECT_EQ(tag.VersionID(), c.version);
        EXPECT_EQ(tag.Title(), c.title);
        EXPECT_EQ(tag.Comment(), c.comment);
        EXPECT_EQ(tag.Track(), c.track);
        EXPECT_EQ(tag.GenreID(), c.genreId);
        EXPECT_EQ(tag.Genre(), c.genre);
    }
}

TEST_F(ID3v1Files, FileErrorsAnswerFalseAndWriteNothing)
{
    TID3v1 tag;
    tag.SetTitle("x");
    EXPECT_FALSE(tag.ReadFromFile(Path("missing.mp3")));
    EXPECT_FALSE(tag.SaveToFile(Path("missing.mp3")));
    // Saving adds to an existing file and must not create one.
    EXPECT_FALSE(QFile::exists(Path("missing.mp3")));
    EXPECT_FALSE(tag.RemoveFromFile(Path("missing.mp3")));

    const QString shortFile = Path("short.mp3");
    // One byte less than a record needs.
    WriteBytes(shortFile, FakeAudio(127));
    tag.SetTitle("reset me");
    EXPECT_FALSE(tag.ReadFromFile(shortFile));
    // A failed read still clears the fields set before it, so old values cannot pass for the
    // contents of the file.
    EXPECT_EQ(tag.Title(), "");
    tag.SetTitle("x");
    EXPECT_FALSE(tag.SaveToFile(shortFile));
    EXPECT_EQ(ReadBytes(shortFile), FakeAudio(127));
}

TEST_F(ID3v1Files, SaveWritesTheRecordByteForByte)
{
    const QString f = Path("song.mp3");
    const QByteArray audio = FakeAudio(1000);
    WriteBytes(f, audio);
    TID3v1 tag;
    tag.SetTitle(QString(40, 'T'));
    tag.SetArtist("Artist   ");
    tag.SetAlbum(QString::fromUtf8("淡淡幽情"));
    tag.SetYear("1983");
    tag.SetComment(QString(30, 'c'));
    tag.SetTrack(9);
    tag.SetGenreID(13);
    ASSERT_TRUE(tag.SaveToFile(f));

    QByteArray expected(128, '\0');
    expected.replace(0, 3, "TAG");
    // Forty characters are cut to 30 and fill offsets 3 to 32 completely, with no terminator
    // before the artist at 33.
    expected.replace(3, 30, QByteArray(30, 'T'));
    expected.replace(33, 6, "Artist");
    // Four characters outside Latin-1 become four question marks, and the rest of the field stays
    // zero.
    expected.replace(63, 4, "????");
    expected.replace(93, 4, "1983");
    expected.replace(97, 28, QByteArray(28, 'c'));  // the track takes the last two comment bytes
    // The zero in front of the track is what marks version 1.1 for a reader.
    expected[125] = 0;
    expected[126] = 9;
    expected[127] = 13;
    EXPECT_EQ(ReadBytes(f), audio + expected);

    // Track 0 keeps all 30 comment bytes; no genre set writes 255.
    TID3v1 plain;
    // This tag goes over the record just written, so the last 128 bytes read below are the new
    // ones.
    plain.SetComment(QString(30, 'd'));
    ASSERT_TRUE(plain.SaveToFile(f));
    const QByteArray rec = ReadBytes(f).right(128);
    EXPECT_EQ(rec.mid(97, 30), QByteArray(30, 'd'));
    // Without the cast, 0xFF compares as -1 where char is signed.
    EXPECT_EQ(static_cast<unsigned char>(rec[127]), 255);

    TID3v1 back;
    ASSERT_TRUE(back.ReadFromFile(f));
    // Offsets 125 and 126 both hold "d", so no track is seen and the comment comes back whole.
    EXPECT_EQ(back.VersionID(), 1);
    EXPECT_EQ(back.Comment(), QString(30, 'd'));
}

TEST_F(ID3v1Files, SavingTwiceGrowsTheFileOnce)
{
    const QString f = Path("twice.mp3");
    const QByteArray audio = FakeAudio(5000);
    WriteBytes(f, audio);
    TID3v1 tag;
    tag.SetTitle("First");
    ASSERT_TRUE(tag.SaveToFile(f));
    EXPECT_EQ(QFile(f).size(), audio.size() + 128);
    tag.SetTitle("Second");
    tag.SetTrack(3);
    ASSERT_TRUE(tag.SaveToFile(f));
    const QByteArray bytes = ReadBytes(f);
    // The second save must overwrite the record at the end: 5000 + 128 bytes again, not 5000 +
    // 256.
    ASSERT_EQ(bytes.size(), audio.size() + 128);
    EXPECT_EQ(bytes.left(audio.size()), audio);
    TID3v1 back;
    ASSERT_TRUE(back.ReadFromFile(f));
    EXPECT_EQ(back.Title(), "Second");
    EXPECT_EQ(back.Track(), 3);
}

TEST_F(ID3v1Files, RemoveCutsOnlyATag)
{
    const QString f = Path("remove.mp3");
    const QByteArray audio = FakeAudio(400);
    WriteBytes(f, audio);
    TID3v1 tag;
    // With no tag present this still answers true, whereas TID3v2 answers false in the same
    // situation.
    EXPECT_TRUE(tag.RemoveFromFile(f));  // nothing to remove
    EXPECT_EQ(ReadBytes(f), audio);
    tag.SetTitle("gone");
    ASSERT_TRUE(tag.SaveToFile(f));
    EXPECT_TRUE(tag.RemoveFromFile(f));
    EXPECT_EQ(ReadBytes(f), audio);
}

TEST_F(ID3v1Files, ReadOnlyFileGetsOwnerWriteBit)
{
    const QString f = Path("ro.mp3");
    WriteBytes(f, FakeAudio(300));
    // encodeName turns the path into the bytes that the POSIX call expects.
    ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0444), 0);
    TID3v1 tag;
    tag.SetTitle("Writable");
    ASSERT_TRUE(tag.SaveToFile(f));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(f).constData(), &st), 0);
    // 0444 with the owner write bit 0200 added gives 0644, and the bit stays set after the save.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    TID3v1 back;
    ASSERT_TRUE(back.ReadFromFile(f));
    EXPECT_EQ(back.Title(), "Writable");
}

}  // namespace
