/*
 * Performs HTTP and HTTPS requests with libcurl, one transfer per request object, driven by the
 * thread that calls it. Send splits the URL, sets up the handles and pumps libcurl until the final
 * headers are in. Read or ReadAll then fetches the body, through a buffer or straight into a sink.
 * The libcurl callbacks run inside those calls and pass status, length and bytes back through the
 * request's fields. Abort is the call meant for another thread: it sets an atomic flag and wakes
 * the pump under a lock, which Close also takes before it frees the handles.
 */
#include "platform/inet/WinInet.h"

#include <QUrl>
#include <curl/curl.h>
#include <algorithm>
#include <cstring>

namespace {
// call_once lets the load-time initializer and every session or request constructor call this
// freely: the first call does the set-up, and concurrent callers wait until it is finished.
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Brought up while the program loads, on the main thread, before any worker exists. The TLS
// library that the set-up starts registers its own clean-up at exit; registered this early, it
// runs after the end of the program has waited for the workers. Set up first by a worker, it ran
// before that wait, and a transfer still starting then crashed in the freed TLS state.
const bool gTransfersReady = (globalInit(), true);

// '%' is not in the set, so a URL that is already escaped keeps its "%20" instead of becoming
// "%2520". Bytes from 0x7F up cover DEL and every byte of a multi-byte UTF-8 character.
bool needsEscape(uchar c)
{
    return c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr;
}

// Works on bytes, not characters, so the caller converts to UTF-8 first. A space (0x20) gives high
// digit 2 and low digit 0, hence "%20"; "ä" is the two bytes C3 A4 and becomes "%C3%A4".
QByteArray escapeBytes(const QByteArray& in)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(in.size());
    for (char ch : in) {
        const uchar c = uchar(ch);
        if (needsEscape(c)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// Must agree with what libcurl follows by itself, because the header callback skips these
// responses and waits for the next one. Other 3xx codes, such as 304, count as final answers.
bool isFollowedRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}
}  // namespace

// Builds the URL given to libcurl. User name and password are left out, since Send passes them as
// separate options, and the port is written even when it is the default.
QByteArray TUrlComponents::Encoded() const
{
    QByteArray url = Scheme.toLatin1() + "://";
    // InternetCrackUrl strips the brackets from an IPv6 host, so they are put back here: "::1"
    // with port 8080 becomes "[::1]:8080".
    if (Host.contains(u':'))
        url += '[' + Host.toUtf8() + ']';
    else
        url += escapeBytes(Host.toUtf8());
    url += ':' + QByteArray::number(Port);
    url += escapeBytes(Path.toUtf8());
    return url;
}

// Splits by hand in a fixed order: scheme, fragment, path, user info, host, port. On false, Parts
// may be partly filled and must not be used. A URL without "://" is taken as http.
bool InternetCrackUrl(const String& URL, TUrlComponents& Parts)
{
    Parts = TUrlComponents();
    const String url = URL.trimmed();
    String rest;
    const qsizetype sep = url.indexOf(QLatin1String("://"));
    if (sep >= 0) {
        Parts.Scheme = url.left(sep).toLower();
        rest = url.mid(sep + 3);
    } else {
        Parts.Scheme = QStringLiteral("http");
        rest = url;
    }
    if (Parts.Scheme != QLatin1String("http") && Parts.Scheme != QLatin1String("https"))
        return false;

    // The fragment is cut before the path is looked for, because it is never sent to a server.
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0)
        rest.truncate(hash);
    // The authority ends at the first '/' or '?', whichever comes earlier. For "host?x=1" that is
    // the '?', and the path gets a leading slash: "/?x=1".
    qsizetype authorityEnd = rest.size();
    for (QChar stop : {QChar(u'/'), QChar(u'?')}) {
        const qsizetype i = rest.indexOf(stop);
        if (i >= 0 && i < authorityEnd)
            authorityEnd = i;
    }
    String authority = rest.left(authorityEnd);
    String path = rest.mid(authorityEnd);
    if (path.isEmpty())
        path = QStringLiteral("/");
    else if (path.startsWith(u'?'))
        path.prepend(u'/');
    Parts.Path = path;

    // The last '@' separates the user info, so an '@' inside a password stays with it:
    // "me:a@b@host" gives user "me", password "a@b" and host "host". Splitting comes before
    // percent-decoding, so an escaped "%3A" in the name is not mistaken for the separator.
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        const String userInfo = authority.left(at);
        authority = authority.mid(at + 1);
        const qsizetype colon = userInfo.indexOf(u':');
        Parts.UserName = QUrl::fromPercentEncoding(userInfo.left(colon >= 0 ? colon : userInfo.size()).toUtf8());
        if (colon >= 0)
            Parts.Password = QUrl::fromPercentEncoding(userInfo.mid(colon + 1).toUtf8());
    }

    String portText;
    // A bracketed IPv6 address contains colons itself, so only a colon right after the closing
    // bracket may start a port. Anything else after the bracket rejects the URL.
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return false;
        Parts.Host = authority.mid(1, close - 1);
        const String after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':'))
                return false;
            portText = after.mid(1);
        }
    } else {
        const qsizetype colon = authority.lastIndexOf(u':');
        Parts.Host = colon >= 0 ? authority.left(colon) : authority;
        if (colon >= 0)
            portText = authority.mid(colon + 1);
    }
    if (Parts.Host.isEmpty())
        return false;
    Parts.Port = Parts.Secure() ? 443 : 80;
    // An empty port, as in "host:", keeps the scheme's default. The digits are checked first
    // because toInt alone would also accept a sign or surrounding blanks, such as "+80"; a number
    // too big for int fails through ok.
    if (!portText.isEmpty()) {
        for (QChar c : portText)
            if (c < u'0' || c > u'9')
                return false;
        bool ok = false;
        const int port = portText.toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return false;
        Parts.Port = port;
    }
    return true;
}

namespace {
std::mutex defaultCALock;
// A function-local static is created on first use, so it does not depend on the order in which
// globals are initialized. Callers hold defaultCALock while they use the reference.
String& defaultCAFile()
{
    static String file;
    return file;
}
}  // namespace

// Affects only sessions constructed afterwards; an existing session keeps the value it took in its
// constructor.
void TInternetSession::SetDefaultCAFile(const String& value)
{
    std::lock_guard<std::mutex> lock(defaultCALock);
    defaultCAFile() = value;
}

TInternetSession::TInternetSession(const String& Agent) : FAgent(Agent)
{
    globalInit();
    std::lock_guard<std::mutex> lock(defaultCALock);
    FCAFile = defaultCAFile();
}

// libcurl's C callbacks, with access to the request's receive state.
struct TInternetRequestCallbacks {
    // libcurl calls this once per header line, including the status line and the empty line that
    // ends each header block. One request can bring several blocks, so fields are collected per
    // block and only the final block sets FStatus and FHeadersDone.
    static size_t header(char* data, size_t size, size_t count, void* user)
    {
        auto* r = static_cast<TInternetRequest*>(user);
        const size_t n = size * count;
        QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
        if (line.startsWith("HTTP/")) {
            // A new response begins (after a redirect or an interim 1xx answer).
            const QList<QByteArray> words = line.split(' ');
            // "HTTP/1.1 200 OK" splits into words and the second one is the code; a line without
            // it gives 0. The resets below keep a redirect page's length or type from being taken
            // for the final response's.
            r->FPendingStatus = words.size() > 1 ? words.at(1).toInt() : 0;
            r->FContentLength = -1;
            r->FChunked = false;
            r->FContentType.clear();
            r->FHasLocation = false;
        } else if (line.isEmpty()) {
            const int status = r->FPendingStatus;
            // An interim answer is followed by another header block, so Send has to go on waiting.
            if (status >= 100 && status < 200)
                return n;
            if (isFollowedRedirect(status) && r->FHasLocation)
                return n;  // libcurl goes on to the next location (or fails on the redirect cap)
            r->FStatus = status;
            r->FHeadersDone = true;
        } else {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0) {
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                if (name == "content-length") {
                    bool ok = false;
                    const qlonglong v = value.toLongLong(&ok);
                    // A value that is not a number, or is negative, counts as no announced length,
                    // which is -1 throughout; 0 is a real length.
                    r->FContentLength = ok && v >= 0 ? v : -1;
                } else if (name == "content-type") {
                    r->FContentType = String::fromLatin1(value);
                } else if (name == "transfer-encoding") {
                    r->FChunked = value.toLower().contains("chunked");
                } else if (name == "location") {
                    r->FHasLocation = !value.isEmpty();
                }
            }
        }
        // Returning a count other than n makes libcurl fail the transfer, so an abort takes effect
        // here without waiting for the pump's next check.
        return r->FAborted.load() ? 0 : n;
    }

    // Body bytes take one of three ways: held back while Send is still running, handed to the sink
    // during ReadAll, or appended to FBuffer for Read.
    static size_t write(char* data, size_t size, size_t count, void* user)
    {
        auto* r = static_cast<TInternetRequest*>(user);
        const size_t n = size * count;
        if (r->FAborted.load())
            return 0;  // makes libcurl end the transfer with a write error
        if (!r->FHeadersDone) {
            // A body without a header end we recognised (an HTTP/0.9-like answer): take what we have.
            r->FStatus = r->FPendingStatus;
            r->FHeadersDone = true;
        }
        if (r->FHoldBody && !r->FSink && n > 0) {
            // Send has what it waits for; the body waits in libcurl for its reader.
            r->FBodyHeld = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        // Counted only after the pause check, because libcurl delivers paused bytes again.
        // Counting them earlier would add a held block twice and spoil the comparison in
        // bodyComplete.
        r->FReceived += Int64(n);
        if (r->FSink) {
            bool more = false;
            try {
                more = (*r->FSink)(data, Int64(n));
            } catch (...) {
                more = false;  // an exception must not cross libcurl's C frames
            }
            if (!more) {
                // Recorded before libcurl reports its own write error; fail keeps the first
                // message, so this is the reason the caller sees.
                r->fail(QStringLiteral("the transfer was ended by its receiver"));
                return 0;
            }
            return n;
        }
        // Once everything buffered has been read, the buffer is reset, so consumed bytes do not
        // pile up in front of new ones.
        if (r->FBufferHead > 0 && r->FBufferHead == r->FBuffer.size()) {
            r->FBuffer.clear();
            r->FBufferHead = 0;
        }
        r->FBuffer.append(data, qsizetype(n));
        return n;
    }
};

TInternetRequest::TInternetRequest(const TInternetSession& Session) : FSession(Session) { globalInit(); }

TInternetRequest::~TInternetRequest() { Close(); }

void TInternetRequest::SetCredentials(const String& UserName, const String& Password)
{
    FUserName = UserName;
    FPassword = Password;
}

// Takes one or more header lines separated by CRLF or LF and drops blank ones. Lines add up over
// several calls, and Send does not clear them, so they go out again with a later request on the
// same object.
void TInternetRequest::AddHeaders(const String& Lines)
{
    String text = Lines;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (const String& line : text.split(u'\n', Qt::SkipEmptyParts))
        if (!line.trimmed().isEmpty())
            FHeaders << line.trimmed();
}

// libcurl uses this one code both for the connect timeout and for a body slower than the low-speed
// limit.
bool TInternetRequest::TimedOut() const { return FDone && FCurlResult == CURLE_OPERATION_TIMEDOUT; }

// The first reason wins: later failures are mostly consequences of it, and Send clears the text
// for the next request.
void TInternetRequest::fail(const String& message)
{
    if (FError.isEmpty())
        FError = message;
}

bool TInternetRequest::Send(const String& URL)
{
    // Frees the handles of an earlier request and resets the receive state, so an object can be
    // sent again. The abort flag is not reset: after Abort, Send fails here.
    Close();
    FError.clear();
    FHeadersDone = FDone = false;
    FHoldBody = FBodyHeld = false;
    FCurlResult = CURLE_OK;
    FStatus = FPendingStatus = 0;
    FContentLength = -1;
    FChunked = FHasLocation = false;
    FContentType.clear();
    FBuffer.clear();
    FBufferHead = 0;
    FReceived = 0;
    if (FAborted.load()) {
        fail(QStringLiteral("aborted"));
        return false;
    }

    TUrlComponents parts;
    if (!InternetCrackUrl(URL, parts)) {
        fail(QStringLiteral("not an http(s) URL: ") + URL);
        return false;
    }

    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    if (!easy || !multi) {
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        fail(QStringLiteral("cannot create a transfer"));
        return false;
    }
    FEasy = easy;
    {
        // Abort may look at FMulti from another thread, so it is published under the lock. FEasy
        // needs none, as Abort does not touch it.
        std::lock_guard<std::mutex> lock(FMultiLock);
        FMulti = multi;
    }
    // libcurl keeps the pointer to this buffer and writes into it, so the array must stay
    // unchanged and alive until the easy handle is cleaned up.
    FErrorBuffer = QByteArray(CURL_ERROR_SIZE + 1, '\0');

    const QByteArray encodedUrl = parts.Encoded();
    curl_easy_setopt(easy, CURLOPT_URL, encodedUrl.constData());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, FErrorBuffer.data());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, long(FSession.MaxRedirects()));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, long(FSession.ConnectTimeout()));
    // At least 1 byte per second, because no speed is below a limit of 0 and a stalled body would
    // then never time out.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, long(std::max(1, FSession.MinSpeed())));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(FSession.StallTimeout()));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, long(INTERNET_RECEIVE_SIZE));
    const QByteArray caFile = FSession.CAFile().toLocal8Bit();
    if (!caFile.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.constData());
    if (FHttp10)
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    const QByteArray agent = FSession.Agent().toUtf8();
    if (!agent.isEmpty())
        curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.constData());
    const QByteArray referer = FReferer.toUtf8();
    if (!referer.isEmpty())
        curl_easy_setopt(easy, CURLOPT_REFERER, referer.constData());
    // Credentials in the URL are used only when neither a name nor a password was set on the
    // request; the two sources are not mixed.
    String user = FUserName, password = FPassword;
    if (user.isEmpty() && password.isEmpty()) {
        user = parts.UserName;
        password = parts.Password;
    }
    const QByteArray userBytes = user.toUtf8(), passwordBytes = password.toUtf8();
    if (!userBytes.isEmpty() || !passwordBytes.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, userBytes.constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, passwordBytes.constData());
    }

    curl_slist* headers = nullptr;
    // A header name with nothing after the colon tells libcurl to leave that header out. Without
    // FAcceptSet, libcurl sends its own default Accept.
    if (FAcceptSet)
        headers = curl_slist_append(headers, FAccept.isEmpty() ? "Accept:" : ("Accept: " + FAccept.toUtf8()).constData());
    // A large POST must not wait for a "100 Continue" that an HTTP/1.0 server never sends.
    headers = curl_slist_append(headers, "Expect:");
    for (const String& line : FHeaders)
        headers = curl_slist_append(headers, line.toUtf8().constData());
    // libcurl does not copy the list, so it is kept in a field and freed by Close after the easy
    // handle is gone.
    FHeaderList = headers;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    const QByteArray verb = FVerb.toUpper();
    // The size is set explicitly, so a body may contain zero bytes and a POST may be empty.
    // libcurl does not copy the data: FBody must not change before the transfer ends. Another verb
    // with a body, such as PUT, uses the same POST mechanism under its own name.
    if (verb == "POST" || !FBody.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(FBody.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, FBody.constData());
        if (verb != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.constData());
    } else if (verb == "HEAD") {
        // Tells libcurl that no body follows; with only the verb changed it would wait for the
        // announced bytes.
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (verb != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.constData());
    }

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TInternetRequestCallbacks::header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TInternetRequestCallbacks::write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);

    curl_multi_add_handle(multi, easy);
    // Body bytes may arrive in the same libcurl step as the headers. Holding them lets the caller
    // look at status and length before any of the body is taken.
    FHoldBody = true;
    const bool pumped = pump(true);
    FHoldBody = false;
    if (!pumped)
        return false;
    if (!FHeadersDone) {
        // Ended without a response we could take (only possible when libcurl reported success).
        fail(QStringLiteral("no response"));
        return false;
    }
    // With chunked encoding the chunks mark the end of the body, so a Content-Length sent beside
    // them is not reported or checked.
    if (FChunked)
        FContentLength = -1;
    // FStatus and the headers stay available after this failure, and the handles remain open until
    // Close.
    if (FStatus >= 400) {
        fail(QStringLiteral("HTTP status %1").arg(FStatus));
        return false;
    }
    return true;
}

// Runs libcurl until the headers are complete (untilHeaders) or until body bytes are buffered, or the
// transfer ended. False on a transfer error or abort.
bool TInternetRequest::pump(bool untilHeaders)
{
    // Read without the lock because Send and Close, which write it, run on the same thread as the
    // pump.
    auto* multi = static_cast<CURLM*>(FMulti);
    for (;;) {
        if (FAborted.load()) {
            fail(QStringLiteral("aborted"));
            return false;
        }
        // Checked before FDone, so bytes buffered before a transfer error are still handed out and
        // the error comes with a later Read. With a sink in place the buffer stays empty, and the
        // loop runs to the end of the transfer.
        const bool ready = untilHeaders ? FHeadersDone : FBufferHead < FBuffer.size();
        if (ready)
            return true;
        if (FDone) {
            if (FCurlResult != CURLE_OK) {
                const QByteArray detail(FErrorBuffer.constData());
                fail(String::fromUtf8(detail.isEmpty() ? curl_easy_strerror(CURLcode(FCurlResult)) : detail.constData()));
                return false;
            }
            // True can also mean that the transfer ended without the thing waited for; Send checks
            // FHeadersDone and the readers call bodyComplete.
            return true;
        }
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            fail(String::fromUtf8(curl_multi_strerror(mc)));
            return false;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                FDone = true;
                FCurlResult = msg->data.result;
            }
        }
        // Goes back to the checks at the top instead of polling, which could wait up to a second
        // for nothing.
        if (FDone || (untilHeaders ? FHeadersDone : FBufferHead < FBuffer.size()))
            continue;
        // Sleeps until there is socket activity, a libcurl timer is due, Abort wakes it, or 1000
        // ms have passed.
        mc = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        if (mc != CURLM_OK) {
            fail(String::fromUtf8(curl_multi_strerror(mc)));
            return false;
        }
    }
}

bool TInternetRequest::QueryContentLength(Int64& Length) const
{
    if (!FHeadersDone || FContentLength < 0)
        return false;
    Length = FContentLength;
    return true;
}

// Returns the bytes copied, 0 at the end of the body, or -1 on failure. With 10 bytes buffered and
// Size 4, three calls give 4, 4 and 2 without touching the network; the next one pumps again. A
// Size of 0 or less also gives 0, so that result is not a sign of the end.
Int64 TInternetRequest::Read(char* Buffer, Int64 Size)
{
    if (!FEasy || !FHeadersDone) {
        fail(QStringLiteral("no request"));
        return -1;
    }
    if (Size <= 0)
        return 0;
    if (!resumeHeldBody() || !pump(false))
        return -1;
    const qsizetype available = FBuffer.size() - FBufferHead;
    if (available > 0) {
        const qsizetype n = qsizetype(qMin<Int64>(Size, available));
        std::memcpy(Buffer, FBuffer.constData() + FBufferHead, size_t(n));
        FBufferHead += n;
        if (FBufferHead == FBuffer.size()) {
            FBuffer.clear();
            FBufferHead = 0;
        }
        return n;
    }
    return bodyComplete() ? 0 : -1;
}

// The transfer ended cleanly; libcurl already fails a body cut short of its Content-Length, this
// only guards that rule.
bool TInternetRequest::bodyComplete()
{
    if (FContentLength >= 0 && FReceived < FContentLength) {
        fail(QStringLiteral("the body ended after %1 of %2 bytes").arg(FReceived).arg(FContentLength));
        return false;
    }
    return true;
}

// Pushes the rest of the body into Sink and returns when the transfer has ended. Sink returns
// false to stop it, which makes the call fail.
bool TInternetRequest::ReadAll(const TBodySink& Sink)
{
    if (!FEasy || !FHeadersDone) {
        fail(QStringLiteral("no request"));
        return false;
    }
    // What arrived together with the headers was buffered: it goes first, in pieces no larger than
    // libcurl's own.
    while (FBufferHead < FBuffer.size()) {
        const qsizetype n = qMin<qsizetype>(FBuffer.size() - FBufferHead, qsizetype(INTERNET_RECEIVE_SIZE));
        const qsizetype at = FBufferHead;
        FBufferHead += n;
        if (!Sink(FBuffer.constData() + at, n)) {
            fail(QStringLiteral("the transfer was ended by its receiver"));
            return false;
        }
    }
    FBuffer.clear();
    FBufferHead = 0;
    // Set before the held body is resumed, otherwise those bytes would land in FBuffer. It points
    // to the caller's object, so it is cleared before returning.
    FSink = &Sink;
    // Resuming hands the held bytes to the sink at once, inside the call.
    const bool pumped = resumeHeldBody() && pump(false);
    FSink = nullptr;
    return pumped && bodyComplete();
}

// Both readers call this before pumping: a paused transfer delivers nothing more until it is
// resumed. By then Send has cleared FHoldBody, so the write callback accepts the bytes.
bool TInternetRequest::resumeHeldBody()
{
    if (!FBodyHeld)
        return true;
    FBodyHeld = false;
    const CURLcode rc = curl_easy_pause(static_cast<CURL*>(FEasy), CURLPAUSE_CONT);
    if (rc != CURLE_OK) {
        fail(String::fromUtf8(curl_easy_strerror(rc)));
        return false;
    }
    return true;
}

void TInternetRequest::Abort()
{
    // The flag is set before the lock is taken. If Send has not published FMulti yet, there is
    // nothing to wake, but the pump's first check sees the flag.
    FAborted.store(true);
    std::lock_guard<std::mutex> lock(FMultiLock);
    if (FMulti)
        curl_multi_wakeup(static_cast<CURLM*>(FMulti));
}

// Can be called repeatedly, since the handles are null after the first time. FMulti is cleared
// under the lock before anything is freed, so a concurrent Abort either wakes a live handle or
// finds null.
void TInternetRequest::Close()
{
    CURLM* multi;
    {
        std::lock_guard<std::mutex> lock(FMultiLock);
        multi = static_cast<CURLM*>(FMulti);
        FMulti = nullptr;
    }
    auto* easy = static_cast<CURL*>(FEasy);
    // libcurl wants the easy handle detached first, then cleaned up, and the multi handle last.
    if (multi && easy)
        curl_multi_remove_handle(multi, easy);
    if (easy)
        curl_easy_cleanup(easy);
    if (multi)
        curl_multi_cleanup(multi);
    if (FHeaderList)
        curl_slist_free_all(static_cast<curl_slist*>(FHeaderList));
    FEasy = nullptr;
    FHeaderList = nullptr;
}
