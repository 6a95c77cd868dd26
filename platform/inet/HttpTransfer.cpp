#include "platform/inet/HttpTransfer.h"
#include "platform/inet/WinInet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The process's file-creation mask, read once without changing it (umask() would have to set it
// to read it, a race with every other thread creating files).
mode_t processUmask()
{
    static const mode_t mask = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("Umask:"))
                    return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
        return mode_t(022);
    }();
    return mask;
}

// The body of a file transfer goes into a temporary file beside the target, which replaces the
// target only once every byte arrived: a failed, short or stopped transfer leaves the target as it
// was and nothing behind. There is no sync to disk: the result is a download that can be fetched
// again, and the rename alone already keeps a half-written file from ever carrying the target's
// name.
class TPartFile {
public:
    explicit TPartFile(const QString& target) : FTarget(target), FFile(target + QStringLiteral(".XXXXXX.part")) {}

    bool open() { return FFile.open(); }
    // Straight to the descriptor: a buffered QFile would copy every block once more.
    bool write(const char* data, qint64 n)
    {
        while (n > 0) {
            const ssize_t w = ::write(FFile.handle(), data, size_t(n));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                FError = QString::fromLocal8Bit(std::strerror(w < 0 ? errno : ENOSPC));
                return false;
            }
            data += w;
            n -= w;
        }
        return true;
    }
    QString errorString() const { return FError.isEmpty() ? FFile.errorString() : FError; }
    // Bytes an ordinary user may still write on the file's disk; -1 when the system does not say.
    Int64 available()
    {
        struct statvfs disk {};
        if (::fstatvfs(FFile.handle(), &disk) != 0)
            return -1;
        return Int64(disk.f_bavail) * Int64(disk.f_frsize);
    }

    bool commit(QString* error)
    {
        if (!FFile.flush()) {
            *error = FFile.errorString();
            return false;
        }
        // A new file gets the permissions any new file would get; a replaced one keeps its own.
        struct stat old {};
        const QByteArray target = QFile::encodeName(FTarget);
        const mode_t mode = ::stat(target.constData(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~processUmask());
        if (::fchmod(FFile.handle(), mode) != 0 || ::rename(QFile::encodeName(FFile.fileName()).constData(), target.constData()) != 0) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        FFile.setAutoRemove(false);
        FFile.close();
        return true;
    }

private:
    QString FTarget;
    QString FError;
    QTemporaryFile FFile;  // removed by its destructor unless committed
};

// A file body asks the disk for its free room again after this many bytes.
constexpr Int64 kDiskCheckBytes = Int64(1) << 20;

}  // namespace

String MegabytesText(Int64 aBytes)
{
    return QString::number((aBytes + (Int64(1) << 19)) >> 20) + QStringLiteral(" MB");
}

void THttpTransfer::log(const String& line) const
{
    if (OnLog)
        OnLog(line);
}

void THttpTransfer::Stop()
{
    FStopped.store(true);
    std::lock_guard<std::mutex> lock(FLock);
    if (FRequest)
        FRequest->Abort();
}

THttpTransferResult THttpTransfer::Execute(const THttpTransferSettings& Settings)
{
    THttpTransferResult r;
    try {
        r.Result = run(Settings, r);
    } catch (const std::exception& e) {
        r.Result = false;
        r.Error = String::fromUtf8(e.what());
    } catch (...) {
        r.Result = false;
        r.Error = QStringLiteral("unexpected error");
    }
    r.Stopped = FStopped.load();
    if (r.Stopped)
        r.Result = false;
    if (!r.Result && !r.Error.isEmpty())
        log(r.Error);
    return r;
}

bool THttpTransfer::run(const THttpTransferSettings& s, THttpTransferResult& r)
{
    TUrlComponents parts;
    const bool parsed = InternetCrackUrl(s.URL, parts);
    log(QStringLiteral("ParseURL: ") + s.URL);
    log(parts.Host);
    log(parts.Path);
    if (!parsed) {
        r.Error = QStringLiteral("not an http(s) URL: ") + s.URL;
        return false;
    }
    if (FStopped.load())
        return false;

    TInternetSession session(s.Agent);
    if (!s.CAFile.isEmpty())
        session.SetCAFile(s.CAFile);
    if (s.StallSeconds > 0) {
        session.SetConnectTimeout(s.StallSeconds);
        session.SetStallTimeout(s.StallSeconds);
    }
    if (s.MinBytesPerSecond > 0)
        session.SetMinSpeed(s.MinBytesPerSecond);
    auto request = std::make_unique<TInternetRequest>(session);
    // Stop() must never reach the request after it is gone: detach it before it is destroyed.
    struct Detach {
        std::mutex& lock;
        TInternetRequest*& slot;
        ~Detach()
        {
            std::lock_guard<std::mutex> guard(lock);
            slot = nullptr;
        }
    } detach{FLock, FRequest};
    {
        std::lock_guard<std::mutex> lock(FLock);
        FRequest = request.get();
        if (FStopped.load())
            request->Abort();
    }
    const bool post = !s.PostData.isEmpty();
    log(post ? QStringLiteral("POST") : QStringLiteral("GET"));
    log(s.AcceptTypes);
    log(QStringLiteral("==============HttpOpenRequest begin==============="));
    log(QStringLiteral("filename=") + parts.Path);
    log(QStringLiteral("Referer=") + s.Referer);
    log(QStringLiteral("==============HttpOpenRequest end==============="));

    request->SetVerb(post ? "POST" : "GET");
    request->SetHttp10(true);
    request->SetReferer(s.Referer);
    request->SetAccept(s.AcceptTypes);
    request->SetCredentials(s.UserName, s.Password);
    if (post) {
        request->AddHeaders(s.ContentType.isEmpty()
                                ? QStringLiteral("Content-Type: application/x-www-form-urlencoded")
                                : s.ContentType);
        request->SetBody(s.PostData);
    }
    const bool sent = request->Send(s.URL);
    r.StatusCode = request->StatusCode();
    r.ContentType = request->ContentType();
    log(sent ? QStringLiteral("HttpOpenRequest ok!") : QStringLiteral("HttpOpenRequest failed!"));
    if (!sent) {
        r.Error = request->LastError();
        r.TimedOut = request->TimedOut();
        return false;
    }
    if (FStopped.load())
        return false;

    Int64 length = 0;
    r.LengthKnown = request->QueryContentLength(length);
    log(QStringLiteral("=======HttpQueryInfo begin========"));
    log(r.LengthKnown ? QStringLiteral("ok!") : QStringLiteral("bu ok"));
    log(QStringLiteral("=======HttpQueryInfo end========"));
    if (FStopped.load())
        return false;
    const bool chunked = !r.LengthKnown && request->Chunked();
    if (!r.LengthKnown && !chunked && s.BinaryData) {
        r.Error = QStringLiteral("the response announced no length");
        return false;
    }
    r.FileSize = r.LengthKnown ? length : 0;
    r.BytesReaded = 0;

    std::unique_ptr<TPartFile> file;
    if (s.ToFile) {
        if (s.FileName.isEmpty()) {
            r.Error = QStringLiteral("no target file");
            return false;
        }
        const QFileInfo target(s.FileName);
        if (!QDir().mkpath(target.absolutePath())) {
            r.Error = QStringLiteral("cannot create the folder ") + target.absolutePath();
            return false;
        }
        file = std::make_unique<TPartFile>(target.absoluteFilePath());
        if (!file->open()) {
            r.Error = QStringLiteral("cannot write ") + s.FileName + QStringLiteral(": ") + file->errorString();
            return false;
        }
        // An announced body that is too large or does not fit is refused before a byte of it is
        // written.
        if (s.MaxFileBytes > 0 && r.LengthKnown && length > s.MaxFileBytes) {
            r.TooLarge = true;
            r.Error = QStringLiteral("the stream announces %1, more than the %2 its song can need")
                          .arg(MegabytesText(length), MegabytesText(s.MaxFileBytes));
            return false;
        }
        if (s.KeepFreeBytes > 0 && r.LengthKnown) {
            const Int64 free = file->available();
            if (free >= 0 && length > free - s.KeepFreeBytes) {
                r.NoSpace = true;
                r.Error = QStringLiteral("not enough space on the disk of the folder %1 for %2 (%3 must stay free)")
                              .arg(target.absolutePath(), MegabytesText(length), MegabytesText(s.KeepFreeBytes));
                return false;
            }
        }
    } else if (r.LengthKnown) {
        if (s.MaxTextBytes > 0 && length > s.MaxTextBytes) {
            r.TooLarge = true;
            r.Error = QStringLiteral("the answer is larger than ") + MegabytesText(s.MaxTextBytes);
            return false;
        }
        // An announced length is only a hint: a hostile one must not reserve gigabytes up front.
        r.Body.reserve(qsizetype(qMin<Int64>(length, 64 << 20)));
    }

    // Each piece is written (or kept) straight from libcurl's buffer, then reported in blocks of at
    // most INTERNET_BLOCK_SIZE, in order, as the callers expect one report per block.
    String writeError;
    Int64 diskCheckAt = 0;  // the byte count at which the disk is asked again
    const bool complete = request->ReadAll([&](const char* data, Int64 n) {
        if (FStopped.load())
            return false;
        if (file) {
            if (s.MaxFileBytes > 0 && r.BytesReaded + n > s.MaxFileBytes) {
                r.TooLarge = true;
                writeError = QStringLiteral("the stream grew past %1, more than its song can need")
                                 .arg(MegabytesText(s.MaxFileBytes));
                return false;
            }
            // Asked every kDiskCheckBytes: the disk must still hold this piece above the room kept
            // (a body whose announced length fit never fails here).
            if (s.KeepFreeBytes > 0 && r.BytesReaded + n > diskCheckAt) {
                const Int64 free = file->available();
                if (free >= 0 && free - n < s.KeepFreeBytes) {
                    r.NoSpace = true;
                    writeError = QStringLiteral("no space left on the disk of the folder %1 after %2 (%3 must stay free)")
                                     .arg(QFileInfo(s.FileName).absolutePath(), MegabytesText(r.BytesReaded),
                                          MegabytesText(s.KeepFreeBytes));
                    return false;
                }
                diskCheckAt = r.BytesReaded + n + kDiskCheckBytes;
            }
            if (!file->write(data, n)) {
                writeError = QStringLiteral("cannot write ") + s.FileName + QStringLiteral(": ") + file->errorString();
                return false;
            }
        } else {
            // A body that keeps coming is cut off at the size no page reaches.
            if (s.MaxTextBytes > 0 && Int64(r.Body.size()) + n > s.MaxTextBytes) {
                r.TooLarge = true;
                writeError = QStringLiteral("the answer is larger than ") + MegabytesText(s.MaxTextBytes);
                r.Body = QByteArray();
                return false;
            }
            r.Body.append(data, qsizetype(n));
        }
        for (Int64 done = 0; done < n;) {
            const Int64 step = qMin(INTERNET_BLOCK_SIZE, n - done);
            done += step;
            r.BytesReaded += step;
            if (FStopped.load())
                return false;
            if (OnProgress)
                OnProgress(r.FileSize, r.BytesReaded);
        }
        return true;
    });
    if (FStopped.load())
        return false;  // the part file's destructor removes it
    if (!complete) {
        r.Error = writeError.isEmpty() ? request->LastError() : writeError;
        r.TimedOut = writeError.isEmpty() && request->TimedOut();
        return false;
    }
    request->Close();

    if (!file) {
        r.EmptyBody = r.Body.isEmpty();
        if (r.EmptyBody)
            r.Error = QStringLiteral("empty body");
        return !r.EmptyBody;
    }
    // A file counts only when every byte of it arrived: as many as its length announced, or, for a
    // chunked body, all up to its terminating chunk (a body cut short failed in Read).
    if (chunked && r.BytesReaded > 0) {
        r.FileSize = r.BytesReaded;
    } else if (!(r.LengthKnown && r.FileSize > 0 && r.BytesReaded == r.FileSize)) {
        r.Error = r.BytesReaded == 0 ? QStringLiteral("empty body")
                  : r.LengthKnown    ? QStringLiteral("incomplete body")
                                     : QStringLiteral("the response announced no length");
        return false;
    }
    if (FStopped.load())
        return false;
    if (String why; !file->commit(&why)) {
        r.Error = QStringLiteral("cannot write ") + s.FileName + QStringLiteral(": ") + why;
        return false;
    }
    return true;
}
