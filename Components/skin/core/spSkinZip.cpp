/*
 * Deflates into, or inflates out of, a stream the caller owns, and adds helpers that do so for a
 * whole stream or byte array. Both directions share one z_stream, one 8192-byte buffer for the
 * compressed side and the stream position where their own access last stopped. Compressed output
 * collects in that buffer and reaches the destination when it fills, with the remainder written on
 * destruction. Inflating refills the buffer as input runs out and writes straight into the
 * caller's memory.
 */
#include "Components/skin/core/spSkinZip.h"
#include <limits>
#include <zlib.h>

struct TSpZlibState {
    // Zeroing leaves zalloc, zfree and opaque null, which makes zlib use its default allocators;
    // the init calls read these fields.
    z_stream z{};
};

namespace {
const QString kInvalidOp = QStringLiteral("Invalid stream operation");
// clDefault takes the default branch, which leaves the choice of level to zlib.
int levelOf(TCompressionLevel l)
{
    switch (l) {
    case TCompressionLevel::clNone: return 0;
    case TCompressionLevel::clFastest: return 1;
    case TCompressionLevel::clMax: return 9;
    default: return Z_DEFAULT_COMPRESSION;
    }
}
}  // namespace

// Strm is borrowed and must outlive this object. Its current position becomes the starting point,
// so position it before constructing.
TCustomZlibStream::TCustomZlibStream(TStream* Strm)
    : FStrm(Strm), FStrmPos(Strm->Position()), FZ(std::make_unique<TSpZlibState>())
{
}

// Defined here because unique_ptr needs the complete TSpZlibState to delete it, and the header
// only declares that type.
TCustomZlibStream::~TCustomZlibStream() = default;

void TCustomZlibStream::SetSize(Int64) { throw EZlibError(kInvalidOp); }

TCompressionStream::TCompressionStream(TCompressionLevel CompressionLevel, TStream* Dest) : TCustomZlibStream(Dest)
{
    FZ->z.next_out = FBuffer;
    FZ->z.avail_out = kBufferSize;
    if (deflateInit(&FZ->z, levelOf(CompressionLevel)) < 0)
        throw ECompressionError(QStringLiteral("error"));
}

TCompressionStream::~TCompressionStream()
{
    FZ->z.next_in = nullptr;
    FZ->z.avail_in = 0;
    try {
        if (FStrm->Position() != FStrmPos)
            FStrm->SetPosition(FStrmPos);
        int rc;
        // Z_FINISH is repeated while the output fills the buffer. A buffer that fills exactly as
        // the stream ends is left for the tail write below.
        while ((rc = deflate(&FZ->z, Z_FINISH)) != Z_STREAM_END && rc >= 0 && FZ->z.avail_out == 0) {
            FStrm->WriteBuffer(FBuffer, kBufferSize);
            FZ->z.next_out = FBuffer;
            FZ->z.avail_out = kBufferSize;
        }
        if (FZ->z.avail_out < unsigned(kBufferSize))
            FStrm->WriteBuffer(FBuffer, kBufferSize - FZ->z.avail_out);
    } catch (...) {
        // A destructor must not throw; the destination is left with what reached it.
    }
    deflateEnd(&FZ->z);
}

Int64 TCompressionStream::Read(void*, Int64) { throw ECompressionError(kInvalidOp); }

Int64 TCompressionStream::Write(const void* Buffer, Int64 Count)
{
    // The cast only satisfies zlib's non-const pointer type; deflate does not modify its input.
    FZ->z.next_in = static_cast<Bytef*>(const_cast<void*>(Buffer));
    FZ->z.avail_in = uInt(Count);
    // Other code may have moved the shared stream since the last call, so output resumes where the
    // previous block ended.
    if (FStrm->Position() != FStrmPos)
        FStrm->SetPosition(FStrmPos);
    // A small write may send nothing to the destination: its output stays in zlib or FBuffer until
    // the buffer fills or the destructor runs.
    while (FZ->z.avail_in > 0) {
        if (deflate(&FZ->z, Z_NO_FLUSH) < 0)
            throw ECompressionError(QStringLiteral("error"));
        if (FZ->z.avail_out == 0) {
            FStrm->WriteBuffer(FBuffer, kBufferSize);
            FZ->z.next_out = FBuffer;
            FZ->z.avail_out = kBufferSize;
            FStrmPos = FStrm->Position();
            Progress();
        }
    }
    return Count;
}

Int64 TCompressionStream::Seek(Int64 Offset, TSeekOrigin Origin)
{
    if (Offset == 0 && Origin == soCurrent)
        return Int64(FZ->z.total_in);
    throw ECompressionError(kInvalidOp);
}

Int64 TCompressionStream::Size() { throw ECompressionError(kInvalidOp); }

float TCompressionStream::CompressionRate() const
{
    if (FZ->z.total_in == 0)
        return 0;
    // 1000 bytes in and 250 out give 75; output larger than the input gives a negative rate.
    return (1.0f - float(FZ->z.total_out) / float(FZ->z.total_in)) * 100.0f;
}

TDecompressionStream::TDecompressionStream(TStream* Source) : TCustomZlibStream(Source)
{
    FZ->z.next_in = FBuffer;
    FZ->z.avail_in = 0;
    if (inflateInit(&FZ->z) < 0)
        throw EDecompressionError(QStringLiteral("compression error"));
}

TDecompressionStream::~TDecompressionStream() { inflateEnd(&FZ->z); }

Int64 TDecompressionStream::Read(void* Buffer, Int64 Count)
{
    FZ->z.next_out = static_cast<Bytef*>(Buffer);
    FZ->z.avail_out = uInt(Count);
    if (FStrm->Position() != FStrmPos)
        FStrm->SetPosition(FStrmPos);
    // Loops until the request is filled or the zlib stream ends, so a short count always means the
    // end. Seek and DecompressBytes rely on this.
    while (FZ->z.avail_out > 0 && !FEnded) {
        if (FZ->z.avail_in == 0) {
            const Int64 got = FStrm->Read(FBuffer, kBufferSize);
            if (got == 0)
                // The source ended inside the zlib stream: damaged, not a short success.
                throw EDecompressionError(QStringLiteral("compression error"));
            FZ->z.next_in = FBuffer;
            FZ->z.avail_in = uInt(got);
            FStrmPos = FStrm->Position();
            Progress();
        }
        const int rc = inflate(&FZ->z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END)
            FEnded = true;
        else if (rc < 0 || rc == Z_NEED_DICT)
            throw EDecompressionError(QStringLiteral("compression error"));
    }
    return Count - FZ->z.avail_out;
}

Int64 TDecompressionStream::Write(const void*, Int64) { throw EDecompressionError(kInvalidOp); }

Int64 TDecompressionStream::Seek(Int64 Offset, TSeekOrigin Origin)
{
    if (Offset == 0 && Origin == soBeginning) {
        if (inflateReset(&FZ->z) < 0)
            throw EDecompressionError(QStringLiteral("compression error"));
        // Input still buffered belongs to the old position and must be dropped, or inflating would
        // restart in the middle of the data.
        FZ->z.next_in = FBuffer;
        FZ->z.avail_in = 0;
        FEnded = false;
        FStrm->SetPosition(0);
        FStrmPos = 0;
        return 0;
    }
    // total_out is the current position in the inflated data. At 1000, seeking to 1500 from the
    // beginning skips 500, while 400 is refused.
    const Int64 now = Int64(FZ->z.total_out);
    Int64 skip;
    if (Origin == soCurrent && Offset >= 0)
        skip = Offset;
    else if (Origin == soBeginning && Offset >= now)
        skip = Offset - now;
    else
        throw EDecompressionError(kInvalidOp);
    unsigned char buf[kBufferSize];
    while (skip > 0) {
        const Int64 want = skip < kBufferSize ? skip : kBufferSize;
        const Int64 got = Read(buf, want);
        if (got < want)
            throw EDecompressionError(kInvalidOp);  // past the end of the data
        skip -= got;
    }
    return Int64(FZ->z.total_out);
}

Int64 TDecompressionStream::Size() { throw EDecompressionError(kInvalidOp); }

void CompressStream(TStream* Source, TStream* Dest)
{
    TCompressionStream c(TCompressionLevel::clMax, Dest);
    Source->SetPosition(0);
    unsigned char buf[8192];
    for (Int64 got; (got = Source->Read(buf, sizeof buf)) > 0;)
        c.Write(buf, got);
}

void DecompressStream(TStream* Dest, TStream* Source, Int64 MaxOutput)
{
    // Must precede the construction of d, which records the source position.
    Source->SetPosition(0);
    TDecompressionStream d(Source);
    unsigned char buf[4096];
    Int64 total = 0;
    for (Int64 got; (got = d.Read(buf, sizeof buf)) > 0;) {
        total += got;
        // Checked before writing, so the block that crosses the limit never reaches Dest.
        if (MaxOutput > 0 && total > MaxOutput)
            throw EDecompressionLimit(QStringLiteral("it inflates to more than %1 MiB").arg(MaxOutput >> 20));
        Dest->WriteBuffer(buf, got);
    }
}

QByteArray DecompressBytes(const QByteArray& Source, Int64 MaxOutput)
{
    TMemoryStream src;
    src.WriteBuffer(Source.constData(), Source.size());
    src.SetPosition(0);
    TDecompressionStream d(&src);
    QByteArray out;
    // The buffer never grows past one byte more than the limit: the byte that shows it is passed.
    const qsizetype cap = MaxOutput > 0 ? qsizetype(MaxOutput) + 1 : std::numeric_limits<qsizetype>::max();
    out.reserve(qMin(cap, qMax<qsizetype>(65536, Source.size() * 2)));
    qsizetype used = 0;
    for (;;) {
        // With a limit of 100000, cap is 100001: the buffer goes from 65536 to 100001 instead of
        // 131072, and filling that last byte raises the limit error.
        if (out.size() - used < 65536 && out.size() < cap) {
            // Reserved to the size asked for: a plain resize may take more than that.
            const qsizetype next = qMin(cap, qMax<qsizetype>(out.size() * 2, used + 65536));
            out.reserve(next);
            out.resize(next);
        }
        const Int64 got = d.Read(out.data() + used, out.size() - used);
        used += got;
        if (MaxOutput > 0 && used > MaxOutput)
            throw EDecompressionLimit(QStringLiteral("it inflates to more than %1 MiB").arg(MaxOutput >> 20));
        // A read that leaves room in the buffer has met the end of the data; a full one may have
        // more to come.
        if (got == 0 || used < out.size())
            break;
    }
    out.truncate(used);
    return out;
}
