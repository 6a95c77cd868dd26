#include "app/core/SongSource.h"

#include <QFile>

#include <cstring>

String SongSourceWebPage() { return QStringLiteral("the server sent a web page, not a song"); }
String SongSourceCompressed() { return QStringLiteral("the server sent compressed data, not a song"); }
String SongSourceUnrecognised() { return QStringLiteral("the server sent unrecognised data, not a song"); }
String SongSourceUnreadable() { return QStringLiteral("the downloaded file could not be read"); }

namespace {

constexpr qint64 KHeadBytes = 64 * 1024;
// Tags in a row before the audio; a file of nothing but tags is no song either.
constexpr int KMaxLeadingTags = 8;

using Bytes = const unsigned char*;

bool StartsWith(Bytes p, qsizetype n, const char* aMagic, qsizetype aLength)
{
    return n >= aLength && std::memcmp(p, aMagic, size_t(aLength)) == 0;
}

// The length of an ID3v2 tag (header, body and footer) at p, or -1 when p holds none.
qint64 Id3v2Length(Bytes p, qsizetype n)
{
    if (n < 10 || !StartsWith(p, n, "ID3", 3) || p[3] == 0xFF || p[4] == 0xFF)
        return -1;
    qint64 size = 0;
    for (int i = 6; i < 10; ++i) {
        if (p[i] & 0x80)
            return -1;  // the size is four 7-bit bytes
        size = (size << 7) | p[i];
    }
    return 10 + size + ((p[5] & 0x10) ? 10 : 0);
}

// One MPEG audio frame header (MPEG 1, 2 or 2.5, layer I, II or III) at p: its version, layer and
// sample rate as one key, and the frame's length; false when p holds no such header. Free-format
// frames (bit rate index 0) carry no length and are not taken.
bool MpegAudioFrame(Bytes p, qsizetype n, int* aKey, int* aLength)
{
    if (n < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const int version = (p[1] >> 3) & 3;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const int layer = (p[1] >> 1) & 3;    // 1: III, 2: II, 3: I, 0: reserved
    const int rateIndex = p[2] >> 4;
    const int sampleIndex = (p[2] >> 2) & 3;
    if (version == 1 || layer == 0 || rateIndex == 0 || rateIndex == 15 || sampleIndex == 3)
        return false;
    static const int kbps[2][3][15] = {
        // MPEG 1: layer I, II, III
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        // MPEG 2 and 2.5: layer I, II, III
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
    };
    static const int rates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int rate = rates[sampleIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const int bitrate = kbps[mpeg1 ? 0 : 1][3 - layer][rateIndex] * 1000;
    const int padding = (p[2] >> 1) & 1;
    if (layer == 3)
        *aLength = (12 * bitrate / rate + padding) * 4;
    else if (layer == 1 && !mpeg1)
        *aLength = 72 * bitrate / rate + padding;
    else
        *aLength = 144 * bitrate / rate + padding;
    *aKey = (version << 4) | (layer << 2) | sampleIndex;
    return *aLength >= 4;
}

// One ADTS (AAC) frame header at p: its profile and sample rate as one key, and the frame's
// length.
bool AdtsFrame(Bytes p, qsizetype n, int* aKey, int* aLength)
{
    if (n < 7 || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0)
        return false;
    const int sampleIndex = (p[2] >> 2) & 0x0F;
    if (sampleIndex > 12)
        return false;
    const int headerLength = (p[1] & 1) ? 7 : 9;  // without or with a checksum
    *aLength = ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
    *aKey = (p[2] >> 2) & 0x3F;
    return *aLength > headerLength;
}

// A stream of frames of one kind: a frame, and right after it another of the same key (a file that
// ends after the first frame is taken too). One header alone is two bytes of chance.
template <typename TFrame>
bool FramesInARow(Bytes p, qsizetype n, TFrame aFrame)
{
    int key = 0, length = 0;
    if (!aFrame(p, n, &key, &length))
        return false;
    if (length == n)
        return true;
    int nextKey = 0, nextLength = 0;
    return length < n && aFrame(p + length, n - length, &nextKey, &nextLength) && nextKey == key;
}

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }
bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Markup: after a byte-order mark and blanks, "<" and a tag name, "<!" (a doctype or a comment)
// or "<?" (an XML declaration). A page in UTF-16 is read by its code units.
bool IsMarkup(Bytes p, qsizetype n)
{
    qsizetype start = 0;
    int width = 1, low = 0;  // bytes per unit; the place of the unit's low byte
    if (StartsWith(p, n, "\xEF\xBB\xBF", 3)) {
        start = 3;
    } else if (StartsWith(p, n, "\xFF\xFE", 2)) {
        start = 2;
        width = 2;
    } else if (StartsWith(p, n, "\xFE\xFF", 2)) {
        start = 2;
        width = 2;
        low = 1;
    }
    // The unit u as a character below 256, or -1 past the end or for a wider one.
    auto unit = [&](qsizetype u) -> int {
        const qsizetype at = start + u * width;
        if (at + width > n)
            return -1;
        if (width == 2 && p[at + 1 - low] != 0)
            return -1;
        return p[at + low];
    };
    qsizetype u = 0;
    while (unit(u) >= 0 && IsSpace(static_cast<unsigned char>(unit(u))))
        ++u;
    if (unit(u) != '<')
        return false;
    const int next = unit(u + 1);
    return next >= 0 && (IsAsciiLetter(static_cast<unsigned char>(next)) || next == '!' || next == '?');
}

bool IsCompressed(Bytes p, qsizetype n)
{
    if (StartsWith(p, n, "\x1F\x8B", 2)         // gzip
        || StartsWith(p, n, "\x1F\x9D", 2)      // compress
        || StartsWith(p, n, "\xFD" "7zXZ\0", 6)  // xz
        || StartsWith(p, n, "\x28\xB5\x2F\xFD", 4)  // zstd
        || StartsWith(p, n, "\x04\x22\x4D\x18", 4)  // lz4
        || StartsWith(p, n, "LZIP", 4)
        || StartsWith(p, n, "PK\x03\x04", 4) || StartsWith(p, n, "PK\x05\x06", 4)  // zip
        || StartsWith(p, n, "7z\xBC\xAF\x27\x1C", 6)
        || StartsWith(p, n, "Rar!\x1A\x07", 6))
        return true;
    // bzip2: "BZh" and the block size 1 to 9.
    if (StartsWith(p, n, "BZh", 3) && n > 3 && p[3] >= '1' && p[3] <= '9')
        return true;
    // zlib (the "deflate" content coding): deflate with a window of at most 32 KiB and the header's
    // check sum.
    return n >= 2 && (p[0] & 0x8F) == 0x08 && ((p[0] << 8) | p[1]) % 31 == 0;
}

// What the bytes after any leading tags are.
TSongSource Judge(Bytes p, qsizetype n)
{
    auto song = [](const char* aFormat) { return TSongSource{QString::fromLatin1(aFormat), String()}; };
    if (StartsWith(p, n, "FLV\x01", 4))
        return song("flv");
    if (n >= 8 && std::memcmp(p + 4, "ftyp", 4) == 0)
        return song("mov");  // MP4, M4A, 3GP
    if (StartsWith(p, n, "\x1A\x45\xDF\xA3", 4))
        return song("matroska");  // WebM
    if (StartsWith(p, n, "OggS\0", 5))
        return song("ogg");
    if (n >= 12 && StartsWith(p, n, "RIFF", 4) && std::memcmp(p + 8, "WAVE", 4) == 0)
        return song("wav");
    if (FramesInARow(p, n, AdtsFrame))
        return song("aac");
    if (FramesInARow(p, n, MpegAudioFrame))
        return song("mp3");
    if (IsMarkup(p, n))
        return {String(), SongSourceWebPage()};
    if (IsCompressed(p, n))
        return {String(), SongSourceCompressed()};
    return {String(), SongSourceUnrecognised()};
}

}  // namespace

TSongSource ExamineSongHead(const QByteArray& aHead)
{
    auto p = reinterpret_cast<Bytes>(aHead.constData());
    qsizetype n = aHead.size();
    for (int tags = 0; tags < KMaxLeadingTags; ++tags) {
        const qint64 length = Id3v2Length(p, n);
        if (length < 0)
            break;
        if (length >= n)
            return {String(), SongSourceUnrecognised()};
        p += length;
        n -= qsizetype(length);
    }
    return Judge(p, n);
}

TSongSource ExamineSongSource(const String& aFileName)
{
    QFile file(aFileName);
    if (!file.open(QIODevice::ReadOnly))
        return {String(), SongSourceUnreadable()};
    QByteArray head;
    qint64 offset = 0;
    for (int tags = 0; tags <= KMaxLeadingTags; ++tags) {
        if (!file.seek(offset))
            return {String(), SongSourceUnrecognised()};
        head = file.read(KHeadBytes);
        const qint64 length = Id3v2Length(reinterpret_cast<Bytes>(head.constData()), head.size());
        if (length < 0)
            break;
        offset += length;
        if (offset >= file.size())
            return {String(), SongSourceUnrecognised()};
    }
    return Judge(reinterpret_cast<Bytes>(head.constData()), head.size());
}
