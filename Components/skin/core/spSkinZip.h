#pragma once
// zlib streams (RFC 1950) over the class library's streams: TCompressionStream deflates what is
// written into a destination stream, TDecompressionStream inflates from a source stream.
// Inflating stops at the end of the zlib stream (bytes after it are left alone), and a source that
// ends before the zlib stream does raises "compression error".
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include <functional>
#include <memory>

class EZlibError : public Exception { using Exception::Exception; };
class ECompressionError : public EZlibError { using EZlibError::EZlibError; };
class EDecompressionError : public EZlibError { using EZlibError::EZlibError; };
// The data would inflate past the limit asked for (DecompressBytes).
class EDecompressionLimit : public EDecompressionError { using EDecompressionError::EDecompressionError; };

// Scoped: the colour constants clNone and clDefault already take the plain names.
enum class TCompressionLevel { clNone, clFastest, clDefault, clMax };

struct TSpZlibState;

class TCustomZlibStream : public TStream {
public:
    ~TCustomZlibStream() override;
    void SetSize(Int64) override;
    // Fired per full buffer written to the destination, or per block read from the source.
    std::function<void(TCustomZlibStream* Sender)> OnProgress;

protected:
    explicit TCustomZlibStream(TStream* Strm);
    void Progress() { if (OnProgress) OnProgress(this); }
    static constexpr int kBufferSize = 8192;
    TStream* FStrm;
    Int64 FStrmPos;
    std::unique_ptr<TSpZlibState> FZ;
    unsigned char FBuffer[kBufferSize];
};

class TCompressionStream : public TCustomZlibStream {
public:
    TCompressionStream(TCompressionLevel CompressionLevel, TStream* Dest);
    // Finishes the zlib stream and writes the rest.
    ~TCompressionStream() override;
    Int64 Read(void* Buffer, Int64 Count) override;
    Int64 Write(const void* Buffer, Int64 Count) override;
    // Only Seek(0, soCurrent): the number of bytes written so far.
    Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
    Int64 Size() override;
    // (1 - output / input) * 100; 0 before anything was written.
    float CompressionRate() const;
};

class TDecompressionStream : public TCustomZlibStream {
public:
    explicit TDecompressionStream(TStream* Source);
    ~TDecompressionStream() override;
    Int64 Read(void* Buffer, Int64 Count) override;
    Int64 Write(const void* Buffer, Int64 Count) override;
    // Forward from the current position or the beginning (reading and discarding); Seek(0,
    // soBeginning) starts over. A seek past the end of the data, backwards or from the end raises
    // "Invalid stream operation".
    Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
    Int64 Size() override;

private:
    bool FEnded = false;
};

// All of Source (from its beginning) deflated into Dest at clMax.
void CompressStream(TStream* Source, TStream* Dest);
// All of Source (from its beginning) inflated and appended to Dest. With MaxOutput > 0, more
// output than that raises EDecompressionError "inflated data too large".
void DecompressStream(TStream* Dest, TStream* Source, Int64 MaxOutput = 0);
// The same for bytes in memory, into a buffer that grows by doubling (the skin loader's path: a
// stream that grows by each block would copy the image over and over).
QByteArray DecompressBytes(const QByteArray& Source, Int64 MaxOutput);
