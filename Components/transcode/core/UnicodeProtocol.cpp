/*
 * Turns file names into the 8-bit text FFmpeg takes and back, and serves prefixed names through a
 * custom AVIOContext over a POSIX descriptor. UnicodeOpen hangs a TUnicodeFile on the context as
 * its opaque pointer; ReadPacket, WritePacket and Seek work on it until UnicodeClose frees both.
 * OpenInputContext marks such an input with AVFMT_FLAG_CUSTOM_IO, and CloseInputContext relies on
 * that mark to release the handle, so the two belong together.
 */
#include "Components/transcode/core/UnicodeProtocol.h"
#include "Components/transcode/core/FFLoad.h"
#include "Components/transcode/core/FFmpegApi.h"
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char UnicodePrefix[] = "unicode:utf8:";

namespace {
// The colons at both ends let a scheme be looked up as a whole word: "http" is found as ":http:",
// while "https" is not.
const String PassThrough = QStringLiteral(":unicode:stream:gopher:http:pipe:rtp:tcp:udp:");
constexpr int IOBufferSize = 65536;

struct TUnicodeFile {
    int fd = -1;
};

int ReadPacket(void* opaque, uint8_t* buf, int size)
{
    auto* f = static_cast<TUnicodeFile*>(opaque);
    ssize_t n;
    do {
        n = ::read(f->fd, buf, size_t(size));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return -1;
    // FFmpeg 5.1 wants the end of a custom stream as AVERROR_EOF rather than 0.
    return n == 0 ? AVERROR_EOF : int(n);
}

int WritePacket(void* opaque, uint8_t* buf, int size)
{
    auto* f = static_cast<TUnicodeFile*>(opaque);
    int done = 0;
    while (done < size) {
        ssize_t n = ::write(f->fd, buf + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure too, or the loop could spin without progress.
        if (n <= 0)
            return -1;
        done += int(n);
    }
    return done;
}

int64_t Seek(void* opaque, int64_t pos, int whence)
{
    auto* f = static_cast<TUnicodeFile*>(opaque);
    // AVSEEK_SIZE asks for the file's size and leaves the position where it is.
    if (whence & AVSEEK_SIZE) {
        struct stat st;
        return fstat(f->fd, &st) == 0 ? int64_t(st.st_size) : -1;
    }
    // The mask keeps SEEK_SET, SEEK_CUR or SEEK_END and drops AVSEEK_FORCE, which lseek does not
    // know.
    off_t r = ::lseek(f->fd, off_t(pos), whence & 3);
    return r < 0 ? -1 : int64_t(r);
}
} // namespace

bool NeedUnicodeProtocol(const String& AFileName)
{
    qsizetype p = AFileName.indexOf(':');
    if (p >= 0 && PassThrough.contains(':' + AFileName.left(p) + ':'))
        return false;
    // A character the local encoding lacks is lost on the round trip, so the text comes back
    // different and the name needs the prefix.
    return String::fromLocal8Bit(AFileName.toLocal8Bit()) != AFileName;
}

QByteArray FileNameToFFmpeg(const String& AFileName)
{
    if (NeedUnicodeProtocol(AFileName))
        return QByteArray(UnicodePrefix) + AFileName.toUtf8();
    return AFileName.toLocal8Bit();
}

bool IsUnicodeURL(const char* AText)
{
    // The prefix is 13 bytes long, so 14 demands at least one byte of name after it.
    return AText && strlen(AText) >= 14 && strncmp(AText, UnicodePrefix, 13) == 0;
}

String FFmpegToFileName(const char* AText)
{
    if (!AText)
        return String();
    if (IsUnicodeURL(AText))
        return String::fromUtf8(AText + 13);
    return String::fromLocal8Bit(AText);
}

// Nothing to register on FFmpeg 5.1: openers install the protocol's AVIOContext themselves.
void RegisterUnicodeProtocol() {}

int UnicodeOpen(AVIOContext** APb, const char* AURL, int AFlags)
{
    *APb = nullptr;
    QByteArray path = QFile::encodeName(FFmpegToFileName(AURL));
    int oflags = (AFlags & 2) ? O_RDWR | O_CREAT | O_TRUNC : (AFlags & 1) ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
    int fd = ::open(path.constData(), oflags | O_CLOEXEC, 0644);
    if (fd < 0)
        return -2;
    auto* f = new TUnicodeFile{fd};
    auto* buf = static_cast<unsigned char*>(ff::av_malloc(IOBufferSize));
    // Flag 1 writes only, flag 2 reads and writes, none reads only.
    const bool writing = (AFlags & 3) != 0;
    const bool reading = (AFlags & 1) == 0;
    AVIOContext* pb = buf ? ff::avio_alloc_context(buf, IOBufferSize, writing ? 1 : 0, f, reading ? ReadPacket : nullptr,
                                                   writing ? WritePacket : nullptr, Seek)
                          : nullptr;
    if (!pb) {
        // No context has taken over the buffer, the descriptor or the TUnicodeFile yet, so all
        // three are released here; av_free accepts a null buffer.
        ff::av_free(buf);
        ::close(fd);
        delete f;
        return -2;
    }
    *APb = pb;
    return 0;
}

void UnicodeClose(AVIOContext** APb)
{
    AVIOContext* pb = *APb;
    if (!pb)
        return;
    // Bytes still buffered must reach WritePacket while the descriptor is open.
    if (pb->write_flag)
        ff::avio_flush(pb);
    // Fetched before the context goes. The buffer is freed through pb->buffer because FFmpeg may
    // have replaced the one UnicodeOpen allocated.
    auto* f = static_cast<TUnicodeFile*>(pb->opaque);
    ff::av_freep(&pb->buffer);
    ff::avio_context_free(APb);
    if (f) {
        ::close(f->fd);
        delete f;
    }
}

int OpenInputContext(AVFormatContext** AContext, const QByteArray& AName, const void* AFormat, AVDictionary** AOptions)
{
    AVFormatContext* ic = *AContext;
    if (IsUnicodeURL(AName.constData())) {
        AVIOContext* pb = nullptr;
        if (UnicodeOpen(&pb, AName.constData(), 0) < 0) {
            // Frees the caller's context as a failing avformat_open_input does, so either failure
            // leaves *AContext null.
            ff::avformat_free_context(ic);
            *AContext = nullptr;
            return -2;
        }
        // For a prefixed name the caller must pass an allocated context, since pb and the flag are
        // set on it before the opening.
        ic->pb = pb;
        ic->flags |= AVFMT_FLAG_CUSTOM_IO;
        int r = ff::avformat_open_input(AContext, AName.constData(), static_cast<const AVInputFormat*>(AFormat), AOptions);
        if (r < 0)
            UnicodeClose(&pb);   // avformat_open_input freed the context but leaves a custom pb
        return r;
    }
    return ff::avformat_open_input(AContext, AName.constData(), static_cast<const AVInputFormat*>(AFormat), AOptions);
}

void CloseInputContext(AVFormatContext** AContext)
{
    if (!*AContext)
        return;
    // Read first, because avformat_close_input frees the context but leaves a custom pb open.
    AVIOContext* custom = ((*AContext)->flags & AVFMT_FLAG_CUSTOM_IO) ? (*AContext)->pb : nullptr;
    ff::avformat_close_input(AContext);
    if (custom)
        UnicodeClose(&custom);
}
