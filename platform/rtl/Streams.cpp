/*
 * Moves bytes between memory, files and strings through one stream interface. Read and Write
 * report how many bytes they moved and may fall short; ReadBuffer and WriteBuffer turn a shortfall
 * into an exception, and copying, loading and saving build on them. The memory stream keeps its
 * bytes and a position that may lie beyond the end, and the string stream adds text encoding on
 * the same data. The file stream leaves its position to the system's file handle.
 */
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextEncoding.h"
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
String systemErrorText(int err) { return String::fromLocal8Bit(std::strerror(err)); }
}  // namespace

// ---------------------------------------------------------------------------------------------
// TStream

void TStream::ReadBuffer(void* Buffer, Int64 Count)
{
    if (Count != 0 && Read(Buffer, Count) != Count)
        throw EReadError(QStringLiteral("Stream read error"));
}

void TStream::WriteBuffer(const void* Buffer, Int64 Count)
{
    if (Count != 0 && Write(Buffer, Count) != Count)
        throw EWriteError(QStringLiteral("Stream write error"));
}

// A Count of 0 means the whole source from its beginning; otherwise copying starts at the source's
// current position. 100000 bytes go as 61440 and 38560. A source that ends early raises, with the
// earlier chunks already written.
Int64 TStream::CopyFrom(TStream* Source, Int64 Count)
{
    if (Count == 0) {
        Source->SetPosition(0);
        Count = Source->Size();
    }
    const Int64 total = Count;
    constexpr Int64 kChunk = 0xF000;
    QByteArray buffer(qsizetype(std::min(Count, kChunk)), Qt::Uninitialized);
    while (Count > 0) {
        const Int64 n = std::min(Count, kChunk);
        Source->ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.constData(), n);
        Count -= n;
    }
    return total;
}

// Finds the size by seeking to the end, then puts the position back, so the stream must be
// seekable.
Int64 TStream::Size()
{
    const Int64 pos = Seek(0, soCurrent);
    const Int64 size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

// ---------------------------------------------------------------------------------------------
// TMemoryStream

Int64 TMemoryStream::Read(void* Buffer, Int64 Count)
{
    if (Count <= 0 || FPosition >= FData.size())
        return 0;
    const Int64 n = std::min<Int64>(Count, FData.size() - FPosition);
    std::memcpy(Buffer, FData.constData() + FPosition, size_t(n));
    FPosition += n;
    return n;
}

// Overwrites from the position on and grows the data only when the end is passed. With 3 bytes
// held and the position at 5, writing 2 makes the size 7 and clears bytes 3 and 4, which resize
// leaves uninitialized.
Int64 TMemoryStream::Write(const void* Buffer, Int64 Count)
{
    if (Count <= 0 || FPosition < 0)
        return 0;
    const Int64 end = FPosition + Count;
    if (end > FData.size()) {
        const qsizetype old = FData.size();
        FData.resize(qsizetype(end));
        // A position set beyond the end leaves a gap of zero bytes.
        if (FPosition > old)
            std::memset(FData.data() + old, 0, size_t(FPosition - old));
    }
    std::memcpy(FData.data() + FPosition, Buffer, size_t(Count));
    FPosition = end;
    return Count;
}

// The position is not held to the data's size: past the end, Read gives 0 and Write fills the gap.
// From soEnd, an offset of -4 on 10 bytes gives 6.
Int64 TMemoryStream::Seek(Int64 Offset, TSeekOrigin Origin)
{
    switch (Origin) {
    case soBeginning:
        FPosition = Offset;
        break;
    case soCurrent:
        FPosition += Offset;
        break;
    case soEnd:
        FPosition = FData.size() + Offset;
        break;
    }
    return FPosition;
}

void TMemoryStream::SetSize(Int64 NewSize)
{
    const qsizetype old = FData.size();
    FData.resize(qsizetype(std::max<Int64>(0, NewSize)));
    if (FData.size() > old)
        std::memset(FData.data() + old, 0, size_t(FData.size() - old));
    if (FPosition > NewSize)
        FPosition = NewSize;
}

void TMemoryStream::Clear()
{
    FData.clear();
    FPosition = 0;
}

// Takes the whole source whatever its position, reading straight into the resized data, and leaves
// this stream at its beginning.
void TMemoryStream::LoadFromStream(TStream* Stream)
{
    Stream->SetPosition(0);
    const Int64 n = Stream->Size();
    SetSize(n);
    if (n > 0)
        Stream->ReadBuffer(FData.data(), n);
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const String& FileName)
{
    TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&f);
}

// Writes all the data regardless of this stream's position, starting at the target's current
// position, which is not rewound.
void TMemoryStream::SaveToStream(TStream* Stream)
{
    if (!FData.isEmpty())
        Stream->WriteBuffer(FData.constData(), FData.size());
}

void TMemoryStream::SaveToFile(const String& FileName)
{
    TFileStream f(FileName, fmCreate);
    SaveToStream(&f);
}

// ---------------------------------------------------------------------------------------------
// TFileStream

TFileStream::TFileStream(const String& FileName, unsigned Mode) : FFileName(FileName)
{
    const QByteArray path = QFile::encodeName(FileName);
    // All bits of fmCreate must be present, as a mode may share some of them. An existing file is
    // emptied on opening.
    if ((Mode & fmCreate) == fmCreate) {
        FHandle = ::open(path.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (FHandle < 0)
            throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, systemErrorText(errno)));
        return;
    }
    int flags = O_RDONLY;
    switch (Mode & 3) {
    case fmOpenWrite:
        flags = O_WRONLY;
        break;
    case fmOpenReadWrite:
        flags = O_RDWR;
        break;
    default:
        break;
    }
    FHandle = ::open(path.constData(), flags | O_CLOEXEC);
    // Kept at once, because the calls below can change errno before the message is built.
    int err = errno;
    if (FHandle >= 0) {
        // Opening a folder succeeds on Linux; the class library refuses it.
        struct stat st {};
        // The handle has to be closed here: a constructor that throws does not get its destructor
        // run.
        if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(FHandle);
            FHandle = -1;
            err = EISDIR;
        }
    }
    if (FHandle < 0)
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, systemErrorText(err)));
}

TFileStream::~TFileStream()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

// Repeats until Count bytes have arrived, because one system call may deliver fewer; a call
// interrupted by a signal is tried again. End of file and errors both end the loop, leaving a
// short count for ReadBuffer to raise on.
Int64 TFileStream::Read(void* Buffer, Int64 Count)
{
    Int64 done = 0;
    auto* p = static_cast<char*>(Buffer);
    while (done < Count) {
        const ssize_t n = ::read(FHandle, p + done, size_t(std::min<Int64>(Count - done, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

Int64 TFileStream::Write(const void* Buffer, Int64 Count)
{
    Int64 done = 0;
    const auto* p = static_cast<const char*>(Buffer);
    while (done < Count) {
        const ssize_t n = ::write(FHandle, p + done, size_t(std::min<Int64>(Count - done, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

Int64 TFileStream::Seek(Int64 Offset, TSeekOrigin Origin)
{
    const int whence = Origin == soBeginning ? SEEK_SET : (Origin == soCurrent ? SEEK_CUR : SEEK_END);
    return Int64(::lseek(FHandle, off_t(Offset), whence));
}

void TFileStream::SetSize(Int64 NewSize)
{
    if (::ftruncate(FHandle, off_t(NewSize)) != 0)
        throw EWriteError(QStringLiteral("Stream write error"));
    // Changing the length does not move the file position; left beyond the new end, the next write
    // would create a gap.
    if (Position() > NewSize)
        SetPosition(NewSize);
}

// ---------------------------------------------------------------------------------------------
// TStringStream

TStringStream::TStringStream(const String& AString) { FData = EncodeAnsiText(AString); }
TStringStream::TStringStream(const QByteArray& ABytes) { FData = ABytes; }

String TStringStream::DataString() const { return DecodeAnsiText(FData); }

String TStringStream::ReadString(Int64 Count)
{
    // Count is in encoded bytes, not characters, and is cut to what remains: with 10 bytes and the
    // position at 8, asking for 5 reads 2. A position past the end gives 0.
    const Int64 n = std::clamp<Int64>(Count, 0, std::max<Int64>(0, FData.size() - FPosition));
    const QByteArray bytes = FData.mid(qsizetype(FPosition), qsizetype(n));
    FPosition += n;
    return DecodeAnsiText(bytes);
}

void TStringStream::WriteString(const String& AString)
{
    // The text goes in at the current position, overwriting what is there and extending the data
    // when needed.
    const QByteArray bytes = EncodeAnsiText(AString);
    Write(bytes.constData(), bytes.size());
}
