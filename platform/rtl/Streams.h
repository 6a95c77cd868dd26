#pragma once
// Streams of the class library: TStream with 64-bit Size and Position, TMemoryStream (bytes in
// memory), TFileStream (a file opened by mode), TStringStream (text held as UTF-8 bytes).
// ReadBuffer/WriteBuffer raise EReadError "Stream read error" / EWriteError "Stream write error"
// when fewer bytes than asked move.
#include "platform/rtl/Types.h"
#include <QByteArray>

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// File modes: one open mode or fmCreate, or-ed with a share flag. Share flags are accepted and
// ignored (Linux has no share modes).
enum : unsigned {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareCompat = 0x0000,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00,  // create or truncate, open for reading and writing
};

class TStream {
public:
    virtual ~TStream() = default;
    // Bytes moved (0 at the end or on failure); never raises.
    virtual Int64 Read(void* Buffer, Int64 Count) = 0;
    virtual Int64 Write(const void* Buffer, Int64 Count) = 0;
    // The new position from the beginning.
    virtual Int64 Seek(Int64 Offset, TSeekOrigin Origin) = 0;

    void ReadBuffer(void* Buffer, Int64 Count);
    void WriteBuffer(const void* Buffer, Int64 Count);
    // Copies Count bytes from Source's position; Count 0 copies the whole of Source from its start.
    // Returns the number of bytes copied.
    Int64 CopyFrom(TStream* Source, Int64 Count);

    Int64 Position() { return Seek(0, soCurrent); }
    void SetPosition(Int64 Value) { Seek(Value, soBeginning); }
    virtual Int64 Size();
    virtual void SetSize(Int64 NewSize) = 0;
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    Int64 Read(void* Buffer, Int64 Count) override;
    Int64 Write(const void* Buffer, Int64 Count) override;
    Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
    Int64 Size() override { return FData.size(); }
    void SetSize(Int64 NewSize) override;

    void Clear();
    void* Memory() { return FData.data(); }
    const QByteArray& Bytes() const { return FData; }
    void LoadFromStream(TStream* Stream);
    void LoadFromFile(const String& FileName);
    void SaveToStream(TStream* Stream);
    void SaveToFile(const String& FileName);

protected:
    QByteArray FData;
    Int64 FPosition = 0;
};

class TFileStream : public TStream {
public:
    // Raises EFCreateError 'Cannot create file "<name>". <reason>' for fmCreate, EFOpenError
    // 'Cannot open file "<name>". <reason>' otherwise.
    TFileStream(const String& FileName, unsigned Mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    Int64 Read(void* Buffer, Int64 Count) override;
    Int64 Write(const void* Buffer, Int64 Count) override;
    Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
    void SetSize(Int64 NewSize) override;
    String FileName() const { return FFileName; }
    int Handle() const { return FHandle; }

private:
    String FFileName;
    int FHandle = -1;
};

class TStringStream : public TMemoryStream {
public:
    explicit TStringStream(const String& AString = String());
    explicit TStringStream(const QByteArray& ABytes);
    // The bytes as text (ANSI rules: UTF-8, Windows-1252 where not valid).
    String DataString() const;
    // Reads Count bytes from the position as text.
    String ReadString(Int64 Count);
    // Writes the text's UTF-8 bytes at the position.
    void WriteString(const String& AString);
};
