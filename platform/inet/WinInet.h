#pragma once
// The HTTP client calls the transfers make (session, request, status and length queries, block
// reads, close), over libcurl. One TInternetRequest is driven by one thread; only Abort() may be
// called from another thread. Only http and https are fetched, also behind redirects.
#include "platform/rtl/Types.h"
#include <QByteArray>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// Size of one read of a response body, as the transfers read it.
constexpr Int64 INTERNET_BLOCK_SIZE = 0x4000;
// Bytes libcurl reads from the socket at a time: a larger read than the block costs fewer system
// calls per megabyte; ReadAll hands on pieces of at most this size.
constexpr Int64 INTERNET_RECEIVE_SIZE = 0x10000;

// The parts of an http(s) URL that a request needs.
struct TUrlComponents {
    String Scheme;    // "http" or "https", lower case
    String UserName;  // from "user:password@" in front of the host, if any (percent-decoded)
    String Password;
    String Host;      // without the brackets of an IPv6 literal
    int Port = 0;     // the explicit port, else 80 or 443
    String Path;      // from the first "/" on, query included, fragment dropped; "/" when empty

    bool Secure() const { return Scheme == QLatin1String("https"); }
    // The URL as handed to libcurl: characters a request line cannot carry are percent-encoded
    // (UTF-8), existing escapes are kept.
    QByteArray Encoded() const;
};

// Splits a URL. The scheme is matched in any letter case; a URL without "://" is taken as http.
// False for any other scheme, an empty host or a port outside 1..65535.
bool InternetCrackUrl(const String& URL, TUrlComponents& Parts);

// The session: the user agent and the connection rules every request of it follows. Proxies come
// from the environment (http_proxy, https_proxy, no_proxy, all_proxy) as libcurl reads them.
class TInternetSession {
public:
    explicit TInternetSession(const String& Agent = String());

    String Agent() const { return FAgent; }
    void SetAgent(const String& value) { FAgent = value; }
    int MaxRedirects() const { return FMaxRedirects; }
    void SetMaxRedirects(int value) { FMaxRedirects = value; }
    // A certificate-authority file trusted instead of the system's (empty: the system's). Certificates
    // and host names are always verified.
    String CAFile() const { return FCAFile; }
    void SetCAFile(const String& value) { FCAFile = value; }
    // The CAFile every session created from now on starts with (tests that serve TLS on loopback
    // trust their own certificate through it; the program never sets it).
    static void SetDefaultCAFile(const String& value);
    // Seconds allowed to connect, and seconds a transfer may stall (no byte) before it fails.
    int ConnectTimeout() const { return FConnectTimeout; }
    void SetConnectTimeout(int seconds) { FConnectTimeout = seconds; }
    int StallTimeout() const { return FStallTimeout; }
    void SetStallTimeout(int seconds) { FStallTimeout = seconds; }
    // Fewer bytes per second than this, for StallTimeout seconds, count as a stall too.
    int MinSpeed() const { return FMinSpeed; }
    void SetMinSpeed(int bytesPerSecond) { FMinSpeed = bytesPerSecond; }

private:
    String FAgent;
    String FCAFile;
    int FMaxRedirects = 10;
    int FConnectTimeout = 60;
    int FStallTimeout = 120;
    int FMinSpeed = 1;
};

class TInternetRequest {
public:
    explicit TInternetRequest(const TInternetSession& Session);
    ~TInternetRequest();
    TInternetRequest(const TInternetRequest&) = delete;
    TInternetRequest& operator=(const TInternetRequest&) = delete;

    // Settings, given before Send.
    void SetVerb(const QByteArray& value) { FVerb = value; }           // "GET" (default), "POST", ...
    void SetHttp10(bool value) { FHttp10 = value; }                    // speak HTTP/1.0
    void SetReferer(const String& value) { FReferer = value; }
    void SetAccept(const String& value) { FAccept = value; FAcceptSet = true; }  // empty: no Accept
    void SetCredentials(const String& UserName, const String& Password);
    // Header lines "Name: value", several separated by CR LF (or LF).
    void AddHeaders(const String& Lines);
    void SetBody(const QByteArray& value) { FBody = value; }

    // Connects, sends the request and waits until the final response's headers have arrived
    // (redirects are followed). False when the request failed: no connection, bad URL, TLS
    // failure, aborted, or an HTTP status of 400 or more (StatusCode() still tells which).
    bool Send(const String& URL);
    int StatusCode() const { return FStatus; }
    // The announced Content-Length of the response, known before the body is read.
    bool QueryContentLength(Int64& Length) const;
    // The body comes in chunks (Transfer-Encoding: chunked) and has no length: it is complete when
    // Read returns 0, since libcurl fails a chunked body that ends before its terminating chunk.
    bool Chunked() const { return FHeadersDone && FChunked; }
    // The response's Content-Type header ("" without one).
    String ContentType() const { return FContentType; }

    // Blocks until body bytes are there: the count read (1..Size), 0 when the body is complete,
    // -1 on failure (broken connection, fewer bytes than announced, abort); see LastError().
    Int64 Read(char* Buffer, Int64 Size);
    // Reads the rest of the body, handing it on in order, piece by piece, straight from libcurl's
    // receive buffer (no copy; pieces of 1..INTERNET_RECEIVE_SIZE bytes). Sink returns false to end
    // the transfer. True when the body is complete; false on failure, abort or a Sink that said
    // stop (see LastError()). Not to be mixed with Read on the same request.
    using TBodySink = std::function<bool(const char* Data, Int64 Size)>;
    bool ReadAll(const TBodySink& Sink);
    Int64 BytesReceived() const { return FReceived; }

    // Any thread: a Send or Read in progress (or the next one) returns failure at once.
    void Abort();
    bool Aborted() const { return FAborted.load(); }
    // Releases the connection; the destructor calls it. Owner thread only.
    void Close();

    String LastError() const { return FError; }
    // The last failure was a connect or stall timeout of the session.
    bool TimedOut() const;

private:
    friend struct TInternetRequestCallbacks;
    bool pump(bool untilHeaders);
    void fail(const String& message);
    bool bodyComplete();

    const TInternetSession& FSession;
    QByteArray FVerb = "GET";
    bool FHttp10 = false;
    String FReferer;
    String FAccept;
    bool FAcceptSet = false;
    String FUserName, FPassword;
    QStringList FHeaders;
    QByteArray FBody;

    void* FEasy = nullptr;   // CURL*
    void* FMulti = nullptr;  // CURLM*
    void* FHeaderList = nullptr;  // curl_slist*
    std::mutex FMultiLock;   // guards FMulti against Abort() from another thread
    std::atomic<bool> FAborted{false};

    bool FHeadersDone = false;
    bool FDone = false;
    int FCurlResult = 0;
    int FStatus = 0;
    // Headers of the response being received (a redirect or 1xx response is replaced by the next).
    int FPendingStatus = 0;
    Int64 FContentLength = -1;
    bool FChunked = false;
    String FContentType;
    bool FHasLocation = false;

    const TBodySink* FSink = nullptr;  // set while ReadAll runs: body bytes go there, not to FBuffer
    // While Send waits for the headers, the first body bytes are not copied aside: libcurl is paused
    // on them (it keeps them and hands them over again once resumed by Read or ReadAll).
    bool FHoldBody = false;
    bool FBodyHeld = false;
    bool resumeHeldBody();
    QByteArray FBuffer;     // body bytes received and not yet read
    qsizetype FBufferHead = 0;
    Int64 FReceived = 0;    // body bytes received from the network
    QByteArray FErrorBuffer;
    String FError;
};
