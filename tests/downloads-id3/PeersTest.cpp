// Tools nobody here wrote read the files our tag classes write: python3-mutagen, id3v2 (id3lib)
// and ffprobe.
#include "downloads/ID3v1.h"
#include "downloads/ID3v2.h"
#include "TagTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

using namespace tagtest;

namespace {

// The Debian interpreter carries python3-mutagen; a python3 earlier on PATH may not.
const char* const kPython = "/usr/bin/python3";

// Prints one JSON object for Mutagen() to parse. translate=False keeps the frames as the file
// stores them, so the version and encodings reported are the written ones, and load_v1=False stops
// ID3v1 data from standing in for a missing ID3v2 tag, which lands in "v2error" instead. The ID3v1
// part reads the last 128 bytes, so the file must be at least that long.
const char* const kMutagenScript = R"PY(
import sys, json
from mutagen.id3 import ID3, ParseID3v1
from mutagen._constants import GENRES
path = sys.argv[1]
res = {"genres": GENRES[:148], "v2": {}, "v1": {}}
try:
    t = ID3(path, translate=False, load_v1=False)
    res["version"] = list(t.version)
    for k in ("TIT2", "TPE1", "TALB"):
        if k in t:
            res["v2"][k] = str(t[k].text[0])
            res["v2"][k + ".enc"] = int(t[k].encoding)
    for c in t.getall("COMM"):
        res["v2"]["COMM"] = str(c.text[0])
        res["v2"]["COMM.desc"] = c.desc
        res["v2"]["COMM.lang"] = c.lang
except Exception as e:
    res["v2error"] = repr(e)
with open(path, "rb") as f:
    f.seek(-128, 2)
    frames = ParseID3v1(f.read(128), v2_version=3) or {}
for k, v in frames.items():
    res["v1"][k] = str(v.text[0]) if getattr(v, "text", None) else ""
print(json.dumps(res))
)PY";

// With "-c" the file path arrives as sys.argv[1]. A failed run still returns an object, an empty
// one if the output does not parse, so callers must check the values they need.
QJsonObject Mutagen(const QString& file)
{
    const ProcResult r = RunProgram(kPython, {"-c", kMutagenScript, file});
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    return QJsonDocument::fromJson(r.Out).object();
}

struct PeerCase {
    const char* name;
    QString title;
    QString artist;
    QString album;
    QString v1Title;  // as an ISO-8859-1 reader sees it
    QString v1Artist;
    int v2Encoding;   // 0 ISO-8859-1, 1 UTF-16 with byte-order mark
    // True when the texts fit ISO-8859-1; the id3v2 listing test skips the other rows.
    bool latin;
};

const std::vector<PeerCase>& Cases()
{
    // Built on first use and shared by the tests. ISO-8859-1 has no Chinese characters, so each
    // one is expected as a question mark in ID3v1: seven for the title, three for the artist.
    static const std::vector<PeerCase> cases = {
        {"ascii", "Morning Light", "The Band", "First Album", "Morning Light", "The Band", 0,
         true},
        {"latin-1", QString::fromUtf8("Café Noël"), QString::fromUtf8("Björk"),
         QString::fromUtf8("Début"), QString::fromUtf8("Café Noël"), QString::fromUtf8("Björk"), 0,
         true},
        {"chinese", QString::fromUtf8("月亮代表我的心"), QString::fromUtf8("邓丽君"),
         QString::fromUtf8("淡淡幽情"), "???????", "???", 1, false},
    };
    return cases;
}

// Each test gets its own fixture and so its own folder, which goes away with it. Files are named
// after the case, so case names must differ.
class ID3Peers : public ::testing::Test {
protected:
    // Tags a fresh copy of the untagged MP3 the way the conversion job does: ID3v1, then ID3v2.
    QString Tagged(const PeerCase& c)
    {
        const QString f = dir.filePath(QString::fromLatin1(c.name) + ".mp3");
        QString error;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(CopyUntaggedMp3(f, &error)) << error.toStdString();
        TID3v1 v1;
        EXPECT_TRUE(v1.ReadFromFile(f));
        v1.SetTitle(c.title);
        v1.SetArtist(c.artist);
        v1.SetAlbum(c.album);
        EXPECT_TRUE(v1.SaveToFile(f));
        TID3v2 v2;
        // Starts from the file as the ID3v1 save left it; the result must hold both tags.
        EXPECT_TRUE(v2.ReadFromFile(f));
        v2.SetTitle(c.title);
        v2.SetArtist(c.artist);
        v2.SetAlbum(c.album);
        // No description or language is given here; the mutagen test expects an empty one and
        // "eng".
        v2.SetComment(c.title + " comment");
        EXPECT_TRUE(v2.SaveToFile(f));
        return f;
    }
    QTemporaryDir dir;
};

TEST_F(ID3Peers, MutagenReadsBothTags)
{
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        const QJsonObject m = Mutagen(Tagged(c));
        ASSERT_FALSE(m.contains("v2error")) << m["v2error"].toString().toStdString();
        EXPECT_EQ(m["version"].toArray(), QJsonArray({2, 3, 0}));
        const QJsonObject v2 = m["v2"].toObject();
        EXPECT_EQ(v2["TIT2"].toString(), c.title);
        EXPECT_EQ(v2["TPE1"].toString(), c.artist);
        EXPECT_EQ(v2["TALB"].toString(), c.album);
        // A missing key would read as 0, the ISO-8859-1 value, so it is the title check above that
        // proves the frame is there.
        EXPECT_EQ(v2["TIT2.enc"].toInt(), c.v2Encoding);
        EXPECT_EQ(v2["COMM"].toString(), c.title + " comment");
        EXPECT_EQ(v2["COMM.desc"].toString(), "");
        EXPECT_EQ(v2["COMM.lang"].toString(), "eng");
        // mutagen hands ID3v1 fields back under ID3v2 frame names, hence TIT2 and TPE1 here too.
        const QJsonObject v1 = m["v1"].toObject();
        EXPECT_EQ(v1["TIT2"].toString(), c.v1Title);
        EXPECT_EQ(v1["TPE1"].toString(), c.v1Artist);
    }
}

TEST_F(ID3Peers, Id3libListsLatinTitles)
{
    for (const auto& c : Cases()) {
        if (!c.latin)
            continue;
        SCOPED_TRACE(c.name);
        const ProcResult r = RunProgram("id3v2", {"-l", Tagged(c)});
        ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
        // The tool prints ID3v2 text as UTF-8 and ID3v1 text as its raw ISO-8859-1 bytes.
        QString out;
        // Decoded line by line because the output mixes both encodings. The ID3v1 "Björk" holds
        // the single byte F6 before "r", which is invalid UTF-8, gives a replacement character and
        // sends that line to the ISO-8859-1 reading.
        for (const QByteArray& line : r.Out.split('\n')) {
            const QString utf8 = QString::fromUtf8(line);
            out += (utf8.contains(QChar::ReplacementCharacter) ? QString::fromLatin1(line) : utf8)
                + '\n';
        }
        EXPECT_TRUE(out.contains("id3v2 tag info")) << out.toStdString();
        EXPECT_TRUE(out.contains("TIT2 (Title/songname/content description): " + c.title))
            << out.toStdString();
        EXPECT_TRUE(out.contains("TPE1 (Lead performer(s)/Soloist(s)): " + c.artist))
            << out.toStdString();
        EXPECT_TRUE(out.contains("TALB (Album/Movie/Show title): " + c.album)) << out.toStdString();
        EXPECT_TRUE(out.contains("Title  : " + c.title)) << out.toStdString();  // the ID3v1 part
    }
}

// Compares each tagged file with an untagged copy of the same audio, so tag bytes taken for audio,
// or audio lost while tagging, show up as a different frame count.
TEST_F(ID3Peers, FfprobeStillDecodesTheAudioAndReadsTheTag)
{
    const QString untagged = dir.filePath("untagged.mp3");
    QString error;
    ASSERT_TRUE(CopyUntaggedMp3(untagged, &error)) << error.toStdString();
    // -count_frames makes ffprobe decode the whole stream, and "-v error" leaves only errors on
    // stderr, which is why the tagged runs must leave it empty.
    const QStringList args = {"-v", "error", "-select_streams", "a:0", "-count_frames",
                              "-show_entries",
                              "stream=codec_name,channels,sample_rate,nb_read_frames:"
                              "format_tags=title,artist",
                              "-of", "json"};
    const ProcResult plain = RunProgram("ffprobe", args + QStringList{untagged});
    ASSERT_EQ(plain.ExitCode, 0) << plain.Err.toStdString();
    const QJsonObject plainStream =
        QJsonDocument::fromJson(plain.Out).object()["streams"].toArray().at(0).toObject();
    // One second at 44100 Hz in frames of 1152 samples is about 38 frames. The bound keeps the
    // comparison below from passing on two missing or zero counts; ffprobe writes the count as a
    // string.
    ASSERT_GT(plainStream["nb_read_frames"].toString().toInt(), 30);

    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        const ProcResult r = RunProgram("ffprobe", args + QStringList{Tagged(c)});
        ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
        EXPECT_TRUE(r.Err.isEmpty()) << r.Err.toStdString();
        const QJsonObject doc = QJsonDocument::fromJson(r.Out).object();
        const QJsonObject stream = doc["streams"].toArray().at(0).toObject();
        EXPECT_EQ(stream["codec_name"].toString(), "mp3");
        EXPECT_EQ(stream["channels"].toInt(), 2);
        EXPECT_EQ(stream["sample_rate"].toString(), "44100");
        EXPECT_EQ(stream["nb_read_frames"], plainStream["nb_read_frames"]);
        const QJsonObject tags = doc["format"].toObject()["tags"].toObject();
        // For the Chinese case this can only come from the ID3v2 tag, since ID3v1 holds question
        // marks.
        EXPECT_EQ(tags["title"].toString(), c.title);
        EXPECT_EQ(tags["artist"].toString(), c.artist);
    }
}

// The genre table against mutagen's: equal except where mutagen has renamed entries of the
// published list.
TEST_F(ID3Peers, GenreTableMatchesMutagenBarItsRenames)
{
    const QString f = dir.filePath("genres.mp3");
    // Only the genre list matters here. The file needs no tag, just the 128 bytes the script reads
    // from its end.
    WriteBytes(f, FakeAudio(200));
    const QJsonArray theirs = Mutagen(f)["genres"].toArray();
    // Must stop the test on a mismatch, as the loop indexes both tables up to this limit.
    ASSERT_EQ(theirs.size(), TID3v1::MaxMusicGenre);
    std::set<int> differ;
    for (int i = 0; i < TID3v1::MaxMusicGenre; ++i)
        if (TID3v1::GenreName(i) != theirs.at(i).toString())
            differ.insert(i);
    // Compared as a whole set, so the test fails both on a new difference and when one of these
    // indexes starts to match.
    const std::set<int> renamed = {40, 59, 67, 84, 85, 123, 133};
    EXPECT_EQ(differ, renamed);
    EXPECT_EQ(TID3v1::GenreName(0), "Blues");
    EXPECT_EQ(TID3v1::GenreName(147), "Synthpop");
    // One past the last genre gives an empty name.
    EXPECT_EQ(TID3v1::GenreName(148), "");
}

}  // namespace
