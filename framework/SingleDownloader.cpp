/*
 * Runs an HTTP request on a worker thread and hands the outcome to the component's events, and
 * also builds form and multipart bodies for posting. start copies the settings into a new worker,
 * the transfer runs there, and threadDone takes the results back. FThread marks the current
 * worker: while it is set a new start is ignored, and a worker that is no longer FThread has its
 * outcome dropped. Abort cuts the worker loose without waiting for it, so the component can go
 * away first.
 */
#include "framework/SingleDownloader.h"

#include "platform/inet/HttpTransfer.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TextEncoding.h"
#include "platform/rtl/Thread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <cstring>

// The worker: copies of the component's settings taken at the start, and the results.
class TSingleDownloaderThread : public TThread {
public:
    // Created suspended, so start can fill in the fields and hooks before Execute reads them.
    TSingleDownloaderThread() : TThread(true) {}

    String FTAcceptTypes, FTAgent, FTURL, FTFileName, FTUserName, FTPassword, FTContentType, FTReferer;
    QByteArray FTPostQuery;
    bool FTBinaryData = false;
    bool FTUseCache = false;
    bool FTToFile = false;
    THttpCharset FHttpCharset = KAnsi;
    TOnLog FOnLog;
    // Runs on the main thread only (inside Synchronize), so Abort there may clear it safely.
    std::function<void(Int64, Int64)> FTProgress;

    String FTStringResult;
    String FTError;               // why the request failed
    int FTStatusCode = 0;
    bool FTDecodeFailed = false;  // the body arrived but could not be decoded
    bool FTResult = false;
    Int64 FTFileSize = 0;
    Int64 BytesToRead = 0;
    Int64 BytesReaded = 0;
    bool FHttpSSL = false;

    // Any thread: ends the transfer at its next check and wakes a blocked read.
    void Stop()
    {
        // The flag goes up first, so Execute already sees Terminated() when the stopped transfer
        // returns.
        Terminate();
        FTransfer.Stop();
    }

protected:
    void Execute() override
    {
        THttpTransferSettings s;
        s.URL = FTURL;
        s.Agent = FTAgent;
        s.AcceptTypes = FTAcceptTypes.isEmpty() ? QStringLiteral("*") : FTAcceptTypes;
        s.UserName = FTUserName;
        s.Password = FTPassword;
        s.Referer = FTReferer;
        s.ContentType = FTContentType;
        s.PostData = FTPostQuery;
        s.BinaryData = FTBinaryData;
        s.UseCache = FTUseCache;
        s.ToFile = FTToFile;
        s.FileName = FTFileName;
        FHttpSSL = FTURL.trimmed().startsWith(QLatin1String("https://"), Qt::CaseInsensitive);

        FTransfer.OnLog = FOnLog;
        FTransfer.OnProgress = [this](Int64 total, Int64 readed) {
            // The bytes that came since the previous report, not what is left: reports of 4096 and
            // then 10000 give 5904.
            BytesToRead = readed - BytesReaded;
            BytesReaded = readed;
            // Saves a pointless trip to the main thread. The test is repeated inside Synchronize
            // because Abort can run there between the two.
            if (Terminated())
                return;
            Synchronize([this, total, readed] {
                if (!Terminated() && FTProgress)
                    FTProgress(total, readed);
            });
        };
        // A stop that came before this point skips the request, and the result fields keep their
        // defaults.
        if (Terminated())
            return;
        const THttpTransferResult r = FTransfer.Execute(s);
        FTFileSize = r.FileSize;
        BytesReaded = r.BytesReaded;
        FTError = r.Error;
        FTStatusCode = r.StatusCode;
        // Supplies only a text such as "HTTP status 404" when the transfer gave none; r.Result
        // still decides success.
        if (r.Error.isEmpty() && r.StatusCode >= 400)
            FTError = QStringLiteral("HTTP status %1").arg(r.StatusCode);
        bool decoded = true;
        // Only a body kept in memory is decoded. A decoding failure turns a finished transfer into
        // a failed request.
        if (!FTToFile && r.Result) {
            decoded = DecodeHttpText(r.Body, r.ContentType, FHttpCharset, FTStringResult, FTError);
            FTDecodeFailed = !decoded;
        }
        FTResult = r.Result && decoded && !Terminated();
    }

private:
    THttpTransfer FTransfer;
};

// ---------------------------------------------------------------------------------------------

const char* const TFilePostGen::Boundary = "---------------------------989989989";

// Escapes byte by byte after the ANSI conversion, so a character of several bytes gives several
// escapes. "a b&c" becomes "a+b%26c", and a real plus sign becomes "%2B", which keeps it apart
// from a space.
QByteArray EncodeFormValue(const String& Value)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = EncodeAnsiText(Value);
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        const uchar c = uchar(ch);
        // The zero byte is ruled out first because strchr also finds the terminator of its string
        // and would let it through unescaped.
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          (c != 0 && std::strchr("@!$'()*-._", c) != nullptr);
        if (kept) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            // The high half of the byte comes first: '&' is 0x26, so hex[2] and hex[6] give "%26".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

namespace {
// A name or file name inside a quoted header parameter: a quote or a line break would end the
// parameter or the header, so they are percent-escaped as browsers do.
QByteArray quotedParameter(const String& text)
{
    QByteArray bytes = EncodeAnsiText(text);
    bytes.replace("\"", "%22").replace("\r", "%0D").replace("\n", "%0A");
    return '"' + bytes + '"';
}

// Picks the line by the text after the last dot, in any case. Any other extension gives nothing,
// and the part goes out without a content type.
QByteArray contentTypeLine(const String& path)
{
    const String ext = QFileInfo(path).suffix().toUpper();
    if (ext == QLatin1String("JPG") || ext == QLatin1String("JPEG"))
        return "Content-Type: image/pjpeg\r\n";
    if (ext == QLatin1String("PNG"))
        return "Content-Type: image/x-png\r\n";
    if (ext == QLatin1String("PDF"))
        return "Content-Type: application/pdf\r\n";
    if (ext == QLatin1String("HTML"))
        return "Content-Type: text/html\r\n";
    return QByteArray();
}
}  // namespace

// Reads all the files into memory first, because the boundary must be settled against their
// contents before the first part is written. A file that cannot be opened still gets its part,
// with empty data.
void TFilePostGen::Make(const TStrings* slValues, const TStrings* slFiles)
{
    struct FilePart {
        String name, path;
        QByteArray data;
    };
    QList<FilePart> files;
    if (slFiles) {
        for (int i = 0; i < slFiles->Count(); ++i) {
            FilePart part{slFiles->Names(i), slFiles->ValueFromIndex(i), QByteArray()};
            if (!part.path.isEmpty()) {
                QFile f(part.path);
                if (f.open(QIODevice::ReadOnly))
                    part.data = f.readAll();
            }
            files << part;
        }
    }
    // A file that holds the boundary line would be cut there by the receiver: lengthen the boundary
    // until no file contains it (the fixed one is kept whenever it is safe, which is nearly always).
    QByteArray boundary(Boundary);
    // The first round tests the fixed boundary. After a clash the next candidates are that text
    // with 0 added, then 1, and so on, each checked against all the files again.
    for (int n = 0;; ++n) {
        bool clash = false;
        for (const FilePart& f : files)
            clash = clash || f.data.contains("--" + boundary);
        if (!clash)
            break;
        boundary = QByteArray(Boundary) + QByteArray::number(n);
    }

    QByteArray body;
    if (slValues) {
        for (int i = 0; i < slValues->Count(); ++i) {
            body += "--" + boundary + "\r\n";
            body += "Content-Disposition: form-data; name=" + quotedParameter(slValues->Names(i)) + "\r\n";
            body += "\r\n";
            body += EncodeFormValue(slValues->ValueFromIndex(i)) + "\r\n";
        }
    }
    for (const FilePart& f : files) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=" + quotedParameter(f.name) + "; filename=" +
                quotedParameter(f.path) + "\r\n";
        if (f.path.isEmpty()) {
            body += "Content-Transfer-Encoding: binary\r\n";
            // The empty data still ends with a line break, or the next boundary would not start a
            // line of its own.
            body += "\r\n\r\n";
            continue;
        }
        body += contentTypeLine(f.path);
        body += "\r\n";
        body += f.data;
        body += "\r\n";
    }
    // Always closed, also without files: a body that is never closed is not a valid multipart body.
    body += "--" + boundary + "--\r\n";
    FPostData = body;
    // The header must name the boundary the body was built with, so the two results belong
    // together.
    FHeaders = QStringLiteral("Content-Type: multipart/form-data; boundary=") + String::fromLatin1(boundary);
}

// ---------------------------------------------------------------------------------------------

TSingleDownloader::TSingleDownloader(TComponent* AOwner) : TComponent(AOwner) {}

// The worker may outlive the component; Abort clears the progress and termination hooks that point
// back here.
TSingleDownloader::~TSingleDownloader() { Abort(); }

String TSingleDownloader::PostQuery() const { return DecodeAnsiText(FPostData); }

void TSingleDownloader::SetPostQuery(const String& v) { FPostData = EncodeAnsiText(v); }

void TSingleDownloader::GetString() { start(false); }

void TSingleDownloader::GetFile() { start(true); }

void TSingleDownloader::start(bool toFile)
{
    if (FThread)
        return;
    FAbort = false;
    auto* t = new TSingleDownloaderThread();
    t->FTAcceptTypes = FAcceptTypes;
    t->FTAgent = FAgent;
    t->FTURL = FURL;
    t->FTFileName = FFileName;
    t->FTUserName = FUserName;
    t->FTPassword = FPassword;
    t->FTContentType = FContentType;
    t->FTPostQuery = FPostData;
    t->FTReferer = FReferer;
    t->FTBinaryData = FBinaryData;
    t->FTUseCache = FUseCache;
    t->FTToFile = toFile;
    t->FHttpCharset = FHttpCharset;
    t->FOnLog = OnLog;
    t->FTProgress = [this](Int64 total, Int64 readed) {
        if (OnProgress)
            OnProgress(this, total, readed);
    };
    // The worker deletes itself when it ends, so after Start the code below uses t only as a value
    // to compare, never to reach into it.
    t->SetFreeOnTerminate(true);
    t->OnTerminate = [this, t](TObject*) { threadDone(t); };
    FThread = t;
    t->Start();
    if (FWaitThread) {
        // Events must keep running here, since the worker's progress and termination calls arrive
        // on this thread. The loop ends when threadDone or Abort clears FThread, or when a handler
        // has already started another request.
        while (FThread == t)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void TSingleDownloader::threadDone(TSingleDownloaderThread* thread)
{
    if (thread != FThread)
        return;
    // Cleared before the events fire, so a handler may call GetString or GetFile again at once.
    FThread = nullptr;
    FResult = thread->FTResult;
    FLastError = FResult ? String() : thread->FTError;
    FLastDecodeFailed = !FResult && thread->FTDecodeFailed;
    FLastStatusCode = thread->FTStatusCode;
    if (FResult) {
        if (thread->FTToFile) {
            if (OnDoneFile)
                OnDoneFile(this, thread->FTFileName, thread->FTFileSize);
        } else if (OnDoneString) {
            OnDoneString(this, thread->FTStringResult);
        }
    } else if (!FAbort && OnError) {
        OnError(this);
    }
}

// The hooks are removed before the stop, so neither a progress, a done nor an error event follows.
// A waiting start also returns, because FThread no longer equals its worker.
void TSingleDownloader::Abort()
{
    if (!FThread)
        return;
    TSingleDownloaderThread* t = FThread;
    t->FTProgress = nullptr;
    t->OnTerminate = nullptr;
    t->Stop();
    FThread = nullptr;
    FAbort = true;
    FResult = false;
}

// Joins the pairs into one body: a with "1 2" and b with "x" give "a=1+2&b=x". A null list gives
// an empty body.
void TSingleDownloader::SetPostValues(const TStrings* slValues)
{
    QByteArray q;
    if (slValues) {
        for (int i = 0; i < slValues->Count(); ++i) {
            if (i > 0)
                q += '&';
            q += EncodeAnsiText(slValues->Names(i)) + '=' + EncodeFormValue(slValues->ValueFromIndex(i));
        }
    }
    FPostData = q;
}

// Replaces content type and body together, as the header carries the boundary used in the body.
void TSingleDownloader::SetUploadFiles(const TStrings* slValues, const TStrings* slFiles)
{
    TFilePostGen gen;
    gen.Make(slValues, slFiles);
    FContentType = gen.Headers();
    FPostData = gen.PostData();
}
