/*
 * Reads, writes and removes the 128-byte record that closes a file. ReadFromFile takes the last
 * 128 bytes, checks them for the marker and cuts out the fields at fixed offsets; RecordBytes lays
 * the fields out the same way, and SaveToFile puts that record over an existing one or after the
 * last byte. The text setters shorten their values at once, so the fields already respect the
 * record's widths. A file under 128 bytes is an error in all three file operations, while a
 * missing marker is not.
 */
#include "downloads/ID3v1.h"

#include "downloads/private/TagFile.h"

#include <array>
#include <cstring>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kRecordSize = 128;
using TagRecord = std::array<unsigned char, kRecordSize>;

// The published ID3v1 genre list with the Winamp extensions, indexed by genre number.
const std::array<const char*, TID3v1::MaxMusicGenre> kGenres = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop",
    "Jazz", "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap",
    "Reggae", "Rock", "Techno", "Industrial", "Alternative", "Ska", "Death Metal", "Pranks",
    "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance",
    "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise",
    "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop",
    "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic",
    "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40",
    "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz",
    "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
    // Winamp extensions
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival",
    "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour",
    "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
    "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella",
    "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror",
    "Indie", "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta Rap",
    "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock",
    "Merengue", "Salsa", "Thrash Metal", "Anime", "JPop", "Synthpop",
};

// Trims trailing blanks and control characters, then keeps the first maxBytes bytes of the
// ISO-8859-1 form (one byte per character, '?' for what it cannot hold).
String ShortString(const String& value, int maxBytes)
{
    // Trimming comes before the cut, so a blank that lands on the last kept byte stays until
    // FieldText drops it on reading.
    return QString::fromLatin1(tagfile::ToLatin1Lossy(tagfile::TrimRightBlanks(value)).left(maxBytes));
}

// A field ends at its first zero byte; trailing blanks and control characters go too.
String FieldText(const TagRecord& r, int offset, int size)
{
    const char* p = reinterpret_cast<const char*>(r.data()) + offset;
    // A text that fills its field has no closing zero; the bound keeps the scan from running into
    // the next field.
    const int len = int(strnlen(p, size_t(size)));
    return tagfile::TrimRightBlanks(QString::fromLatin1(p, len));
}

// Relies on a zeroed record: the bytes after a short text stay zero, which is where FieldText
// stops. A text of full size gets no terminator.
void PutField(TagRecord& r, int offset, const String& text, int size)
{
    const QByteArray bytes = tagfile::ToLatin1Lossy(text).left(size);
    std::memcpy(r.data() + offset, bytes.constData(), size_t(bytes.size()));
}

bool ReadLastRecord(const String& fileName, TagRecord& r)
{
    tagfile::Fd fd(::open(tagfile::NativePath(fileName).constData(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || st.st_size < kRecordSize)
        return false;
    return tagfile::ReadExactAt(fd.get(), st.st_size - kRecordSize, r.data(), r.size());
}

bool HasTagMarker(const TagRecord& r)
{
    return r[0] == 'T' && r[1] == 'A' && r[2] == 'G';
}

// Version 1.1 (returned as 2) takes the last two comment bytes for a separator and the track
// number. Bytes 0, 5 at 125 and 126 mean track 5, and a blank separator is accepted too; two
// blanks or two zeros are just comment padding, so the result is 1.
std::uint8_t DetectRecordVersion(const TagRecord& r)
{
    if ((r[125] == 0 && r[126] != 0) || (r[125] == ' ' && r[126] != ' '))
        return 2;
    return 1;
}

// Opens for writing after adding the owner's write bit; the caller positions every write.
bool OpenForUpdate(const String& fileName, tagfile::Fd& fd, off_t& size)
{
    const QByteArray path = tagfile::NativePath(fileName);
    if (!tagfile::MakeOwnerWritable(path))
        return false;
    fd.Reset(::open(path.constData(), O_RDWR | O_CLOEXEC));
    struct stat st;
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0)
        return false;
    size = st.st_size;
    return true;
}

}  // namespace

TID3v1::TID3v1()
{
    ResetData();
}

void TID3v1::ResetData()
{
    FExists = false;
    FVersionID = 1;
    FTitle.clear();
    FArtist.clear();
    FAlbum.clear();
    FYear.clear();
    FComment.clear();
    FTrack = 0;
    // 255 lies outside the genre list, so Genre() returns an empty name for it.
    FGenreID = 255;
}

String TID3v1::GenreName(int id)
{
    if (id < 0 || id >= MaxMusicGenre)
        return String();
    return QString::fromLatin1(kGenres[size_t(id)]);
}

String TID3v1::Genre() const
{
    return GenreName(FGenreID);
}

void TID3v1::SetTitle(const String& value) { FTitle = ShortString(value, 30); }
void TID3v1::SetArtist(const String& value) { FArtist = ShortString(value, 30); }
void TID3v1::SetAlbum(const String& value) { FAlbum = ShortString(value, 30); }
void TID3v1::SetYear(const String& value) { FYear = ShortString(value, 4); }
void TID3v1::SetComment(const String& value) { FComment = ShortString(value, 30); }

bool TID3v1::ReadFromFile(const String& FileName)
{
    // Reset first, so a failed read leaves the object empty instead of holding the previous file's
    // tag.
    ResetData();
    TagRecord r;
    if (!ReadLastRecord(FileName, r))
        return false;
    // A file without a record was still read successfully; Exists() staying false tells the two
    // cases apart.
    if (!HasTagMarker(r))
        return true;
    FExists = true;
    FVersionID = DetectRecordVersion(r);
    FTitle = FieldText(r, 3, 30);
    FArtist = FieldText(r, 33, 30);
    FAlbum = FieldText(r, 63, 30);
    FYear = FieldText(r, 93, 4);
    if (FVersionID == 1) {
        FComment = FieldText(r, 97, 30);
    } else {
        FComment = FieldText(r, 97, 28);
        FTrack = r[126];
    }
    FGenreID = r[127];
    return true;
}

bool TID3v1::RemoveFromFile(const String& FileName)
{
    TagRecord r;
    if (!ReadLastRecord(FileName, r))
        return false;
    // Nothing to remove counts as success, and the file's permissions stay untouched because
    // OpenForUpdate has not run yet.
    if (!HasTagMarker(r))
        return true;
    tagfile::Fd fd;
    off_t size = 0;
    // The size is taken anew from the writable descriptor; the check keeps the truncated length
    // from going below zero.
    if (!OpenForUpdate(FileName, fd, size) || size < kRecordSize)
        return false;
    return ::ftruncate(fd.get(), size - kRecordSize) == 0 && fd.Close();
}

QByteArray TID3v1::RecordBytes() const
{
    TagRecord r{};
    r[0] = 'T';
    r[1] = 'A';
    r[2] = 'G';
    PutField(r, 3, FTitle, 30);
    PutField(r, 33, FArtist, 30);
    PutField(r, 63, FAlbum, 30);
    PutField(r, 93, FYear, 4);
    PutField(r, 97, FComment, 30);
    // The track overwrites the last two bytes of the comment field, so a 30-character comment
    // keeps only 28 in the file, although FComment stays whole. Track 0 means no track and leaves
    // all 30.
    if (FTrack > 0) {
        r[125] = 0;
        r[126] = FTrack;
    }
    r[127] = FGenreID;
    return QByteArray(reinterpret_cast<const char*>(r.data()), kRecordSize);
}

bool TID3v1::SaveToFile(const String& FileName)
{
    const QByteArray record = RecordBytes();

    // An existing record is overwritten in place and a missing one appended, so no moment
    // exists in which the file has lost its old tag without holding the new one.
    TagRecord old;
    // Tried before OpenForUpdate, so a file that is unreadable or too short fails without gaining
    // the write bit.
    if (!ReadLastRecord(FileName, old))
        return false;
    tagfile::Fd fd;
    off_t size = 0;
    // The record is read again through the descriptor that will be written, so the marker and the
    // write position come from the same open file.
    if (!OpenForUpdate(FileName, fd, size) || size < kRecordSize
        || !tagfile::ReadExactAt(fd.get(), size - kRecordSize, old.data(), old.size()))
        return false;
    // In a 1000-byte file an existing record is overwritten at 872 and the size stays 1000;
    // without one the record goes to 1000 and the file grows to 1128.
    const off_t at = HasTagMarker(old) ? size - kRecordSize : size;
    return tagfile::WriteAllAt(fd.get(), at, record.constData(), size_t(record.size())) && fd.Close();
}
