#pragma once
// TSingleDownloader: one HTTP request at a time on a worker thread, the body delivered as text or as
// a file; form and multipart bodies. Events run on the main thread (OnLog on the worker).
#include "framework/core/DownloaderDef.h"
#include "platform/inet/HttpTransfer.h"
#include "platform/rtl/Classes.h"
#include <QByteArray>

class TStrings;
class THttpTransferThread;

using TOnProgressEvent = std::function<void(TObject* Sender, Int64 iTotalSize, Int64 iReaded)>;
using TOnDoneFileEvent = std::function<void(TObject* Sender, const String& strFileName, Int64 iFileSize)>;
using TOnDoneStringEvent = std::function<void(TObject* Sender, const String& strResult)>;

// Builds a multipart/form-data body. The body is bytes: file contents go in unchanged.
class TFilePostGen {
public:
    static const char* const Boundary;  // "---------------------------989989989"

    void Make(const TStrings* slValues, const TStrings* slFiles);
    const QByteArray& PostData() const { return FPostData; }
    const String& Headers() const { return FHeaders; }

private:
    QByteArray FPostData;
    String FHeaders;
};

class TSingleDownloader : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString AcceptTypes READ AcceptTypes WRITE SetAcceptTypes)
    Q_PROPERTY(QString Agent READ Agent WRITE SetAgent)
    Q_PROPERTY(bool BinaryData READ BinaryData WRITE SetBinaryData)
    Q_PROPERTY(QString URL READ URL WRITE SetURL)
    Q_PROPERTY(bool UseCache READ UseCache WRITE SetUseCache)
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(QString UserName READ UserName WRITE SetUserName)
    Q_PROPERTY(QString Password READ Password WRITE SetPassword)
    Q_PROPERTY(QString ContentType READ ContentType WRITE SetContentType)
    Q_PROPERTY(QString PostQuery READ PostQuery WRITE SetPostQuery)
    Q_PROPERTY(QString Referer READ Referer WRITE SetReferer)
    Q_PROPERTY(bool WaitThread READ WaitThread WRITE SetWaitThread)
public:
    explicit TSingleDownloader(TComponent* AOwner = nullptr);
    ~TSingleDownloader() override;

    String AcceptTypes() const { return FSettings.AcceptTypes; }
    void SetAcceptTypes(const String& v) { FSettings.AcceptTypes = v; }
    String Agent() const { return FSettings.Agent; }
    void SetAgent(const String& v) { FSettings.Agent = v; }
    bool BinaryData() const { return FSettings.BinaryData; }
    void SetBinaryData(bool v) { FSettings.BinaryData = v; }
    String URL() const { return FSettings.URL; }
    void SetURL(const String& v) { FSettings.URL = v; }
    bool UseCache() const { return FSettings.UseCache; }
    void SetUseCache(bool v) { FSettings.UseCache = v; }
    String FileName() const { return FSettings.FileName; }
    void SetFileName(const String& v) { FSettings.FileName = v; }
    String UserName() const { return FSettings.UserName; }
    void SetUserName(const String& v) { FSettings.UserName = v; }
    String Password() const { return FSettings.Password; }
    void SetPassword(const String& v) { FSettings.Password = v; }
    String ContentType() const { return FSettings.ContentType; }
    void SetContentType(const String& v) { FSettings.ContentType = v; }
    // The request body as text (ANSI code page); non-empty makes the request a POST.
    String PostQuery() const;
    void SetPostQuery(const String& v);
    // The request body as the bytes that are sent (a multipart body holds file bytes unchanged).
    QByteArray PostData() const { return FSettings.PostData; }
    void SetPostData(const QByteArray& v) { FSettings.PostData = v; }
    String Referer() const { return FSettings.Referer; }
    void SetReferer(const String& v) { FSettings.Referer = v; }
    bool WaitThread() const { return FWaitThread; }
    void SetWaitThread(bool v) { FWaitThread = v; }
    THttpCharset HttpCharset() const { return FHttpCharset; }
    void SetHttpCharset(THttpCharset v) { FHttpCharset = v; }

    TOnProgressEvent OnProgress;
    TOnDoneFileEvent OnDoneFile;
    TOnDoneStringEvent OnDoneString;
    TNotifyEvent OnError;
    TOnLog OnLog;

    // Start a text / file request; nothing while one is running.
    void GetString();
    void GetFile();
    // Detaches a running request: it raises no event any more and ends on its own.
    void Abort();
    bool Busy() const { return FThread != nullptr; }
    // Why the last request failed (a transfer error, an HTTP status, a body that did not decode);
    // "" after a success.
    String LastError() const { return FLastError; }
    // The last request failed because its text body could not be decoded (it did arrive).
    bool LastDecodeFailed() const { return FLastDecodeFailed; }
    // The HTTP status of the last response (0 when none arrived).
    int LastStatusCode() const { return FLastStatusCode; }
    // The last request failed because connecting, or its body, stalled past the limit below.
    bool LastTimedOut() const { return FLastTimedOut; }
    // The last text request was answered without a body.
    bool LastEmptyBody() const { return FLastEmptyBody; }
    // The last text request failed because its answer grew past MaxTextBytes (see below).
    bool LastTooLarge() const { return FLastTooLarge; }
    // The largest text answer kept (KMaxTextBodyBytes). An answer that grows past it, or announces
    // more, fails the request: no page comes near it, and one that never ends would otherwise grow
    // the program until the user stops it.
    Int64 MaxTextBytes() const { return FSettings.MaxTextBytes; }
    // Seconds to connect, and seconds the body may come slower than MinBytesPerSecond, before a
    // request fails; 0 keeps the connection's defaults (60 s to connect, 120 s below 1 byte/s).
    void SetStallLimit(int Seconds, int MinBytesPerSecond)
    {
        FSettings.StallSeconds = Seconds;
        FSettings.MinBytesPerSecond = MinBytesPerSecond;
    }

    // PostQuery := the name=value lines joined by "&", each value form-encoded (names as they are).
    void SetPostValues(const TStrings* slValues);
    // A multipart body: ContentType := its header line, PostData := the body.
    void SetUploadFiles(const TStrings* slValues, const TStrings* slFiles);

private:
    void start(bool toFile);
    void threadDone(THttpTransferThread* thread);

    // The request as the transfer takes it (ToFile is set by each start).
    THttpTransferSettings FSettings;
    bool FWaitThread = false;
    THttpCharset FHttpCharset = KAnsi;

    THttpTransferThread* FThread = nullptr;
    bool FAbort = false;
    bool FResult = false;
    String FLastError;
    bool FLastDecodeFailed = false;
    int FLastStatusCode = 0;
    bool FLastTimedOut = false;
    bool FLastEmptyBody = false;
    bool FLastTooLarge = false;
};
