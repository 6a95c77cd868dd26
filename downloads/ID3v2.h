#pragma once
// TID3v2: reads the seven text frames of an ID3v2.3 tag at the start of an MP3 file and writes
// a version 2.3 tag holding them, replacing any ID3v2 tag the file had.
#include "platform/rtl/Types.h"
#include <cstdint>

class TID3v2 {
public:
    TID3v2();

    void ResetData();
    // False only when the first 10 bytes cannot be read.
    bool ReadFromFile(const String& FileName);
    // True when a tag was removed.
    bool RemoveFromFile(const String& FileName);
    // True when the file was rewritten with the new tag.
    bool SaveToFile(const String& FileName);
    // The tag SaveToFile writes (header and frames); empty when it would be too large to state.
    QByteArray TagBytes() const;
    // The bytes an ID3v2 tag of any version takes at the start of the file (header included; 0
    // when there is none or its stated size exceeds the file); -1 when the file cannot be read.
    static qint64 TagSizeInFile(const String& FileName);

    bool Exists() const { return FExists; }
    std::uint8_t VersionID() const { return FVersionID; }
    int Size() const { return FSize; }
    String Title() const { return FTitle; }
    String Artist() const { return FArtist; }
    String Album() const { return FAlbum; }
    std::uint8_t Track() const { return FTrack; }
    String Year() const { return FYear; }
    String Genre() const { return FGenre; }
    String Comment() const { return FComment; }

    void SetTitle(const String& value);
    void SetArtist(const String& value);
    void SetAlbum(const String& value);
    void SetTrack(std::uint8_t value) { FTrack = value; }
    void SetYear(const String& value);
    void SetGenre(const String& value);
    void SetComment(const String& value);

private:
    bool FExists;
    std::uint8_t FVersionID;
    int FSize;
    String FTitle;
    String FArtist;
    String FAlbum;
    std::uint8_t FTrack;
    String FYear;
    String FGenre;
    String FComment;
};
