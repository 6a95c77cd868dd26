#pragma once
// TID3v1: the 128-byte ID3v1 record at the end of an MP3 file (versions 1.0 and 1.1).
// Text is ISO-8859-1, one byte per character; a character it cannot hold is stored as '?'.
#include "platform/rtl/Types.h"
#include <cstdint>

class TID3v1 {
public:
    TID3v1();

    void ResetData();
    // False means a file error (missing, no access, shorter than 128 bytes, failed write).
    bool ReadFromFile(const String& FileName);
    bool RemoveFromFile(const String& FileName);
    bool SaveToFile(const String& FileName);
    // The 128-byte record SaveToFile writes.
    QByteArray RecordBytes() const;

    bool Exists() const { return FExists; }
    std::uint8_t VersionID() const { return FVersionID; }
    String Title() const { return FTitle; }
    String Artist() const { return FArtist; }
    String Album() const { return FAlbum; }
    String Year() const { return FYear; }
    String Comment() const { return FComment; }
    std::uint8_t Track() const { return FTrack; }
    std::uint8_t GenreID() const { return FGenreID; }
    String Genre() const;

    void SetTitle(const String& value);
    void SetArtist(const String& value);
    void SetAlbum(const String& value);
    void SetYear(const String& value);
    void SetComment(const String& value);
    void SetTrack(std::uint8_t value) { FTrack = value; }
    void SetGenreID(std::uint8_t value) { FGenreID = value; }

    static constexpr int MaxMusicGenre = 148;
    // Name of genre number id, empty from MaxMusicGenre on.
    static String GenreName(int id);

private:
    bool FExists;
    std::uint8_t FVersionID;
    String FTitle;    // String30: at most 30 ISO-8859-1 characters
    String FArtist;
    String FAlbum;
    String FYear;     // String04
    String FComment;
    std::uint8_t FTrack;
    std::uint8_t FGenreID;
};
