/*
 * Runs one HTTP request at a time on a worker thread, turns its outcome into result fields and
 * events, and builds the form bodies such a request sends. The setters fill FSettings; start hands
 * a copy of it to a THttpTransferThread, and threadDone reads the outcome back from that thread.
 * FThread is the state they share: while it is set, a request is running, start does nothing, and
 * threadDone accepts only the thread it points to. Body, content type and handlers therefore have
 * to be in place before GetString or GetFile is called.
 */
#include "framework/core/SingleDownloader.h"

#include "framework/core/HttpTransferThread.h"
#include "framework/core/uCommonFunc.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TextEncoding.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

// ---------------------------------------------------------------------------------------------

const char* const TFilePostGen::Boundary = "---------------------------989989989";

namespace {
// A name or file name inside a quoted header parameter: a quote or a line break would end the
// parameter or the header, so they are percent-escaped as browsers do.
QByteArray quotedParameter(const String& text)
{
    QByteArray bytes = EncodeAnsiText(text);
    bytes.replace("\"", "%22").replace("\r", "%0D").replace("\n", "%0A");
    return '"' + bytes + '"';
}

QByteArray contentTypeLine(const String& path)
{
    // Only the last extension counts, in any case. Each line returned brings its own line break,
    // so the empty result for other extensions leaves the part's headers well formed, just without
    // a type.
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

void TFilePostGen::Make(const TStrings* slValues, const TStrings* slFiles)
{
    // The files are read whole before any of the body is written, because the boundary appears in
    // the first line and can be chosen only when all file bytes are known.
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
    for (int n = 0;; ++n) {
        bool clash = false;
        for (const FilePart& f : files)
            clash = clash || f.data.contains("--" + boundary);
        if (!clash)
            break;
        // Each try starts again from the fixed boundary, so the number replaces the last one: the
        // first clash gives Boundary followed by "0", the next Boundary followed by "1".
        boundary = QByteArray(Boundary) + QByteArray::number(n);
    }

    QByteArray body;
    if (slValues) {
        for (int i = 0; i < slValues->Count(); ++i) {
            body += "--" + boundary + "\r\n";
            body += "Content-Disposition: form-data; name=" + quotedParameter(slValues->Names(i)) + "\r\n";
            body += "\r\n";
            body += EncodeFormValue(slValues->ValueFromIndex(i), THexCase::Lower) + "\r\n";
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
    FHeaders = QStringLiteral("Content-Type: multipart/form-data; boundary=") + String::fromLatin1(boundary);
}

// ---------------------------------------------------------------------------------------------

TSingleDownloader::TSingleDownloader(TComponent* AOwner) : TComponent(AOwner)
{
    FSettings.AcceptTypes = QStringLiteral("*/*");
}

// The callbacks given to the thread hold this object, so a running request must be detached before
// the object goes away.
TSingleDownloader::~TSingleDownloader() { Abort(); }

String TSingleDownloader::PostQuery() const { return DecodeAnsiText(FSettings.PostData); }

void TSingleDownloader::SetPostQuery(const String& v) { FSettings.PostData = EncodeAnsiText(v); }

void TSingleDownloader::GetString() { start(false); }

void TSingleDownloader::GetFile() { start(true); }

void TSingleDownloader::start(bool toFile)
{
    // A start during a running request is dropped without an event or an error; callers that need
    // to know can ask Busy first.
    if (FThread)
        return;
    FAbort = false;
    // The request works on its own copy, so properties changed during the transfer count only from
    // the next start. The "*" for an empty AcceptTypes goes into the copy too and leaves the
    // property empty.
    THttpTransferSettings settings = FSettings;
    if (settings.AcceptTypes.isEmpty())
        settings.AcceptTypes = QStringLiteral("*");
    settings.ToFile = toFile;
    auto* t = new THttpTransferThread(settings, FHttpCharset, THttpTransferThread::tdResponse);
    t->OnLog = OnLog;
    // Progress is connected only when a handler is set at this moment; the inner test covers a
    // handler that is cleared while the request runs.
    if (OnProgress) {
        t->OnProgress = [this](Int64 total, Int64 readed) {
            if (OnProgress)
                OnProgress(this, total, readed);
        };
    }
    t->OnTerminate = [this, t](TObject*) { threadDone(t); };
    // Set before Start, so that threadDone recognises the thread however soon its end is reported.
    FThread = t;
    t->Start();
    if (FWaitThread) {
        // The test is against t, not null: a handler run by threadDone may start the next request,
        // and this wait must still end with its own. Other events are handled meanwhile, so an
        // Abort from one of them also ends the wait.
        while (FThread == t)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void TSingleDownloader::threadDone(THttpTransferThread* thread)
{
    // An end reported by a thread that is no longer the current one must not overwrite the results
    // of a later request.
    if (thread != FThread)
        return;
    // Cleared before any event is raised, so a handler sees Busy as false and can start a new
    // request.
    FThread = nullptr;
    FResult = thread->Succeeded();
    FLastStatusCode = thread->StatusCode();
    FLastError = FResult ? String() : thread->Error();
    // A response such as 404 can fail the request without a transfer error; the status then
    // becomes the message, "HTTP status 404".
    if (!FResult && FLastError.isEmpty() && FLastStatusCode >= 400)
        FLastError = QStringLiteral("HTTP status %1").arg(FLastStatusCode);
    FLastDecodeFailed = !FResult && thread->DecodeFailed();
    FLastTimedOut = !FResult && thread->TimedOut();
    FLastEmptyBody = !FResult && thread->EmptyBody();
    FLastTooLarge = !FResult && thread->TooLarge();
    if (FResult) {
        // The kind of request and the file name come from the thread's copy, since FileName may
        // have been changed after the start.
        if (thread->Settings().ToFile) {
            if (OnDoneFile)
                OnDoneFile(this, thread->Settings().FileName, thread->FileSize());
        } else if (OnDoneString) {
            OnDoneString(this, thread->Text());
        }
    } else if (!FAbort && OnError) {
        OnError(this);
    }
}

void TSingleDownloader::Abort()
{
    // The thread object is let go, not deleted here. LastError and the other Last values still
    // describe the request before the aborted one.
    if (!FThread)
        return;
    FThread->Detach();
    FThread = nullptr;
    FAbort = true;
    FResult = false;
}

void TSingleDownloader::SetPostValues(const TStrings* slValues)
{
    // The lines "a=1" and "b=x y" give "a=1&b=x+y". A null or empty list gives an empty body, and
    // the request is then no POST.
    QByteArray q;
    if (slValues) {
        for (int i = 0; i < slValues->Count(); ++i) {
            if (i > 0)
                q += '&';
            q += EncodeAnsiText(slValues->Names(i)) + '=' + EncodeFormValue(slValues->ValueFromIndex(i), THexCase::Lower);
        }
    }
    FSettings.PostData = q;
}

void TSingleDownloader::SetUploadFiles(const TStrings* slValues, const TStrings* slFiles)
{
    TFilePostGen gen;
    gen.Make(slValues, slFiles);
    // The header line names the boundary that Make chose for this body, so ContentType and
    // PostData must come from the same Make call.
    FSettings.ContentType = gen.Headers();
    FSettings.PostData = gen.PostData();
}
