#include "downloads/ID3v2.h"

#include "downloads/private/TagFile.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

namespace {

constexpr int kHeaderSize = 10;
constexpr int kFrameHeaderSize = 10;
constexpr qint64 kMaxFrameData = 500;
// A tag is read whole; frames beyond this many bytes of it (behind huge pictures) are not read.
constexpr qint64 kMaxTagRead = 64 << 20;
constexpr int kFrameCount = 7;

// Tag header flags (byte 5) and frame format flags (the frame header's last byte), version 2.3.
constexpr unsigned char kTagUnsynchronised = 0x80;
constexpr unsigned char kTagExtendedHeader = 0x40;
constexpr unsigned char kFlagCompressed = 0x80;
constexpr unsigned char kFlagEncrypted = 0x40;
constexpr unsigned char kFlagGrouped = 0x20;

// The seven frames in the order they are written.
enum FrameIndex { kTitle, kArtist, kAlbum, kTrack, kYear, kGenre, kComment };
const std::array<const char*, kFrameCount> kFrameIds = {
    "TIT2", "TPE1", "TALB", "TRCK", "TYER", "TCON", "COMM"};

// The working record of one operation: the header as found in the file, the file's size and
// the seven frame texts (for COMM the comment itself, its language and description removed).
struct TagRecord {
    std::array<unsigned char, kHeaderSize> Header{};
    qint64 FileSize = 0;
    std::array<String, kFrameCount> FrameText;
};

enum TextEncoding : unsigned char { kLatin1 = 0, kUtf16Bom = 1, kUtf16BE = 2, kUtf8 = 3 };

bool LoadTagHeader(const String& fileName, TagRecord& tag)
{
    tagfile::Fd fd(::open(tagfile::NativePath(fileName).constData(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0)
        return false;
    tag.FileSize = st.st_size;
    return tagfile::ReadAt(fd.get(), 0, tag.Header.data(), tag.Header.size()) == kHeaderSize;
}

bool HasId3Marker(const TagRecord& tag)
{
    return tag.Header[0] == 'I' && tag.Header[1] == 'D' && tag.Header[2] == '3';
}

qint64 TagSizeOf(const TagRecord& tag)
{
    const qint64 size = qint64(tag.Header[6]) * (1 << 21) + qint64(tag.Header[7]) * (1 << 14)
        + qint64(tag.Header[8]) * (1 << 7) + qint64(tag.Header[9]) + kHeaderSize;
    return size > tag.FileSize ? 0 : size;
}

quint32 BigEndian32(const unsigned char* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// Decodes one string of the given encoding that starts at pos and ends at its terminator or at
// the end of the data; pos moves past the terminator.
String DecodeString(unsigned char encoding, const QByteArray& data, qsizetype& pos)
{
    const qsizetype begin = pos;
    if (encoding == kUtf16Bom || encoding == kUtf16BE) {
        qsizetype end = begin;
        while (end + 1 < data.size() && !(data[end] == 0 && data[end + 1] == 0))
            end += 2;
        const bool terminated = end + 1 < data.size();
        // Without a terminator the string runs to the last whole code unit of the data.
        const qsizetype stop = terminated ? end : begin + (data.size() - begin) / 2 * 2;
        pos = terminated ? end + 2 : data.size();
        const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
        qsizetype i = begin;
        // Without a byte-order mark, encoding 2 is big-endian by definition and encoding 1 is
        // taken as little-endian, the order most writers use.
        bool little = encoding == kUtf16Bom;
        if (stop - i >= 2 && p[i] == 0xFF && p[i + 1] == 0xFE) {
            little = true;
            i += 2;
        } else if (stop - i >= 2 && p[i] == 0xFE && p[i + 1] == 0xFF) {
            little = false;
            i += 2;
        }
        QString out;
        out.reserve((stop - i) / 2);
        for (; i + 2 <= stop; i += 2)
            out.append(QChar(little ? char16_t(p[i] | (p[i + 1] << 8))
                                    : char16_t((p[i] << 8) | p[i + 1])));
        return out;
    }
    qsizetype end = data.indexOf('\0', begin);
    if (end < 0)
        end = data.size();
    pos = qMin(end + 1, data.size());
    const QByteArrayView bytes(data.constData() + begin, end - begin);
    return encoding == kUtf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

// The text a frame holds: the first string for text frames; for COMM the string after the
// three language letters and the description, which is skipped by its terminator.
String FrameText(int index, const QByteArray& data)
{
    if (data.isEmpty())
        return String();
    const unsigned char encoding = static_cast<unsigned char>(data[0]);
    qsizetype pos = 1;
    if (index == kComment) {
        pos = 4;
        if (pos > data.size())
            return String();
        DecodeString(encoding, data, pos);
    }
    return DecodeString(encoding, data, pos);
}

void StoreFrameText(TagRecord& tag, const unsigned char* id, const QByteArray& data)
{
    for (int i = 0; i < kFrameCount; ++i)
        if (std::equal(id, id + 4, kFrameIds[size_t(i)])) {
            tag.FrameText[size_t(i)] = FrameText(i, data);
            return;
        }
}

// Undoes the tag-wide unsynchronisation: every 0xFF 0x00 was 0xFF alone.
QByteArray Resynchronise(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        out.append(in[i]);
        if (static_cast<unsigned char>(in[i]) == 0xFF && i + 1 < in.size() && in[i + 1] == 0)
            ++i;
    }
    return out;
}

// Inflates a compressed frame's data (zlib) up to `limit` bytes; a stream that breaks off keeps
// what was inflated before.
QByteArray Inflate(const QByteArray& in, qsizetype limit)
{
    QByteArray out(limit, Qt::Uninitialized);
    z_stream zs{};
    if (limit <= 0 || inflateInit(&zs) != Z_OK)
        return QByteArray();
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    zs.avail_in = uInt(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    inflate(&zs, Z_SYNC_FLUSH);
    out.resize(qsizetype(zs.total_out));
    inflateEnd(&zs);
    return out;
}

// The text data of one frame, its flag bytes undone: the four bytes of a compressed frame's
// inflated size, then the encryption method byte, then the grouping byte come before the data
// (version 2.3 keeps them in this order). An encrypted frame has no text we could read.
bool FramePayload(unsigned char formatFlags, const QByteArray& raw, QByteArray& payload)
{
    if (formatFlags & kFlagEncrypted)
        return false;
    qsizetype skip = 0;
    quint32 inflatedSize = 0;
    if (formatFlags & kFlagCompressed) {
        if (raw.size() < 4)
            return false;
        inflatedSize = BigEndian32(reinterpret_cast<const unsigned char*>(raw.constData()));
        skip += 4;
    }
    if (formatFlags & kFlagGrouped)
        skip += 1;
    if (skip > raw.size())
        return false;
    payload = raw.mid(skip);
    if (formatFlags & kFlagCompressed)
        payload = Inflate(payload, qsizetype(qMin<qint64>(inflatedSize, kMaxFrameData)));
    else if (payload.size() > kMaxFrameData)
        payload.truncate(qsizetype(kMaxFrameData));
    return true;
}

// Walks the frames of the tag: the tag is read whole (up to kMaxTagRead bytes), resynchronised
// when its header says so, and the extended header is skipped. Padding, a frame that does not
// fit in the tag and any file error end the walk and keep what was found.
void LoadFrames(const String& fileName, TagRecord& tag)
{
    tagfile::Fd fd(::open(tagfile::NativePath(fileName).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok())
        return;
    const qint64 tagSize = TagSizeOf(tag);
    QByteArray body(qsizetype(qMin<qint64>(tagSize - kHeaderSize, kMaxTagRead)), Qt::Uninitialized);
    const ssize_t got = tagfile::ReadAt(fd.get(), kHeaderSize, body.data(), size_t(body.size()));
    if (got < 0)
        return;
    body.truncate(qsizetype(got));
    const unsigned char flags = tag.Header[5];
    if (flags & kTagUnsynchronised)
        body = Resynchronise(body);
    const auto* bytes = reinterpret_cast<const unsigned char*>(body.constData());
    qsizetype pos = 0;
    if (flags & kTagExtendedHeader) {
        // Its size counts the bytes after the size field itself (6, or 10 with a CRC).
        if (body.size() < 4)
            return;
        pos = 4 + qsizetype(qMin<quint32>(BigEndian32(bytes), quint32(body.size())));
    }
    while (pos + kFrameHeaderSize <= body.size()) {
        const unsigned char* header = bytes + pos;
        if (header[0] < 'A' || header[0] > 'Z')
            return;
        const qint64 size = BigEndian32(header + 4);
        const qsizetype dataStart = pos + kFrameHeaderSize;
        if (size > body.size() - dataStart)
            return;
        QByteArray payload;
        if (FramePayload(header[9], body.mid(dataStart, qsizetype(size)), payload))
            StoreFrameText(tag, header, payload);
        pos = dataStart + qsizetype(size);
    }
}

int ParseTrackNumber(const String& text)
{
    String t = tagfile::TrimBlanks(text);
    const qsizetype slash = t.indexOf(u'/');
    if (slash >= 0)
        t = t.left(slash);
    bool ok = false;
    const int n = t.toInt(&ok);
    return ok ? (n & 0xFF) : 0;
}

String StripGenreReference(const String& text)
{
    String t = tagfile::TrimBlanks(text);
    const qsizetype close = t.lastIndexOf(u')');
    if (close >= 0)
        t = tagfile::TrimBlanks(t.mid(close + 1));
    return t;
}

// ISO-8859-1 when every character fits, else UTF-16 little-endian behind a byte-order mark.
QByteArray EncodeString(const String& s, bool utf16)
{
    if (!utf16)
        return s.toLatin1();
    QByteArray out("\xFF\xFE", 2);
    out.reserve(2 + s.size() * 2);
    for (const QChar c : s) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

QByteArray FrameData(int index, const String& text)
{
    const bool utf16 = !tagfile::FitsLatin1(text);
    QByteArray data(1, char(utf16 ? kUtf16Bom : kLatin1));
    if (index == kComment) {
        // Language "eng" and an empty description in the frame's encoding, then the comment.
        data.append("eng");
        data.append(EncodeString(String(), utf16));
        data.append(utf16 ? 2 : 1, '\0');
    }
    data.append(EncodeString(text, utf16));
    return data;
}

void AppendBigEndian32(QByteArray& out, quint32 v)
{
    out.append(char(v >> 24));
    out.append(char(v >> 16));
    out.append(char(v >> 8));
    out.append(char(v));
}

// Header and the non-empty frames, in the fixed frame order, without padding.
QByteArray BuildTag(const TagRecord& tag)
{
    QByteArray frames;
    for (int i = 0; i < kFrameCount; ++i) {
        const String& text = tag.FrameText[size_t(i)];
        if (text.isEmpty())
            continue;
        const QByteArray data = FrameData(i, text);
        frames.append(kFrameIds[size_t(i)], 4);
        AppendBigEndian32(frames, quint32(data.size()));
        frames.append(2, '\0');
        frames.append(data);
    }
    if (frames.size() > 0x0FFFFFFF)   // beyond what a sync-safe size can state
        return QByteArray();
    const quint32 size = quint32(frames.size());
    QByteArray out("ID3\x03\x00\x00", 6);
    out.append(char((size >> 21) & 0x7F));
    out.append(char((size >> 14) & 0x7F));
    out.append(char((size >> 7) & 0x7F));
    out.append(char(size & 0x7F));
    out.append(frames);
    return out;
}

// Rewrites the file with newTag (none: remove) in place of its ID3v2 tag. The rewrite goes
// through a temporary file renamed over the original, which therefore stays byte-identical
// whenever this fails.
bool ReplaceTagInFile(const String& fileName, const QByteArray* newTag)
{
    TagRecord tag;
    if (!tagfile::MakeOwnerWritable(tagfile::NativePath(fileName)) || !LoadTagHeader(fileName, tag))
        return false;
    const bool hasTag = HasId3Marker(tag);
    if (newTag == nullptr && !hasTag)
        return false;
    return tagfile::ReplaceFileHead(fileName, newTag ? *newTag : QByteArray(),
                                    hasTag ? TagSizeOf(tag) : 0);
}

}  // namespace

TID3v2::TID3v2()
{
    ResetData();
}

void TID3v2::ResetData()
{
    FExists = false;
    FVersionID = 0;
    FSize = 0;
    FTitle.clear();
    FArtist.clear();
    FAlbum.clear();
    FTrack = 0;
    FYear.clear();
    FGenre.clear();
    FComment.clear();
}

void TID3v2::SetTitle(const String& value) { FTitle = tagfile::TrimRightBlanks(value); }
void TID3v2::SetArtist(const String& value) { FArtist = tagfile::TrimRightBlanks(value); }
void TID3v2::SetAlbum(const String& value) { FAlbum = tagfile::TrimRightBlanks(value); }
void TID3v2::SetYear(const String& value) { FYear = tagfile::TrimRightBlanks(value); }
void TID3v2::SetGenre(const String& value) { FGenre = tagfile::TrimRightBlanks(value); }
void TID3v2::SetComment(const String& value) { FComment = tagfile::TrimRightBlanks(value); }

bool TID3v2::ReadFromFile(const String& FileName)
{
    ResetData();
    TagRecord tag;
    if (!LoadTagHeader(FileName, tag))
        return false;
    if (!HasId3Marker(tag))
        return true;
    FExists = true;
    FVersionID = tag.Header[3];
    FSize = int(TagSizeOf(tag));
    if (FVersionID != 3 || FSize <= 0)
        return true;
    LoadFrames(FileName, tag);
    FTitle = tagfile::TrimBlanks(tag.FrameText[kTitle]);
    FArtist = tagfile::TrimBlanks(tag.FrameText[kArtist]);
    FAlbum = tagfile::TrimBlanks(tag.FrameText[kAlbum]);
    FTrack = std::uint8_t(ParseTrackNumber(tag.FrameText[kTrack]));
    FYear = tagfile::TrimBlanks(tag.FrameText[kYear]);
    FGenre = StripGenreReference(tag.FrameText[kGenre]);
    FComment = tagfile::TrimBlanks(tag.FrameText[kComment]);
    return true;
}

bool TID3v2::RemoveFromFile(const String& FileName)
{
    return ReplaceTagInFile(FileName, nullptr);
}

QByteArray TID3v2::TagBytes() const
{
    TagRecord tag;
    tag.FrameText[kTitle] = FTitle;
    tag.FrameText[kArtist] = FArtist;
    tag.FrameText[kAlbum] = FAlbum;
    if (FTrack > 0)
        tag.FrameText[kTrack] = QString::number(FTrack);
    tag.FrameText[kYear] = FYear;
    tag.FrameText[kGenre] = FGenre;
    tag.FrameText[kComment] = FComment;
    return BuildTag(tag);
}

bool TID3v2::SaveToFile(const String& FileName)
{
    const QByteArray bytes = TagBytes();
    if (bytes.isEmpty())
        return false;
    return ReplaceTagInFile(FileName, &bytes);
}

qint64 TID3v2::TagSizeInFile(const String& FileName)
{
    TagRecord tag;
    if (!LoadTagHeader(FileName, tag))
        return -1;
    return HasId3Marker(tag) ? TagSizeOf(tag) : 0;
}
