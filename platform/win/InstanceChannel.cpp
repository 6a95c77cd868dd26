/*
 * Carries one message at a time from one running program to another over Unix domain sockets, and
 * brings a 64-bit result back. A receiver listens under a file name built from two names and,
 * where needed, its process id; a sender lists the sockets with that prefix and sends to one of
 * them. Both directions use a four-byte mark and little-endian numbers, so the encoder, the
 * decoder and the size limits must change together. Sending is plain blocking code with a
 * deadline, while receiving is driven by the Qt event loop: a connection is accepted, its bytes
 * gather until the frame is complete, then the handler runs and its result is written back.
 */
#include "platform/win/InstanceChannel.h"
#include "platform/win/KernelObject.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char kRequestMagic[4] = {'Q', 'L', 'I', 'M'};
constexpr char kAnswerMagic[4] = {'Q', 'L', 'I', 'A'};
// Four bytes of magic, then the payload length as four bytes.
constexpr int kHeaderBytes = 8;
// The largest payload encodeRequest can build, field by field: name length, name, WParam, LParam,
// data flag, data length, data. A new field must be added here too, or the receiver refuses the
// biggest messages.
constexpr int kMaxPayload = 2 + InstanceChannel::kMaxNameBytes + 8 + 8 + 1 + 4 + InstanceChannel::kMaxCopyDataBytes;
// Room left in sockaddr_un::sun_path for the part after the prefix ("." pid "." n ".sock").
constexpr int kSuffixRoom = 32;

void putU16(QByteArray& b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); }
void putU32(QByteArray& b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}
void putU64(QByteArray& b, quint64 v)
{
    for (int i = 0; i < 8; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}
// Reads n bytes (at most 8), lowest first: 34 12 gives 0x12, then 0x1234. The quint8 cast keeps
// bytes from 0x80 up from being sign-extended into the higher bits.
quint64 getLE(const char* p, int n)
{
    quint64 v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | quint8(p[i]);
    return v;
}

// Whole request frame, or empty when the message is too big to travel.
QByteArray encodeRequest(const TInstanceMessage& m)
{
    const QByteArray name = m.Name.toUtf8();
    // Sizes are counted in UTF-8 bytes, as the length field is. An empty name is refused as well,
    // since decodeRequest would reject it.
    if (name.isEmpty() || name.size() > InstanceChannel::kMaxNameBytes || m.Data.size() > InstanceChannel::kMaxCopyDataBytes)
        return {};
    QByteArray payload;
    putU16(payload, quint16(name.size()));
    payload.append(name);
    putU64(payload, m.WParam);
    putU64(payload, quint64(m.LParam));
    payload.append(char(m.HasData ? 1 : 0));
    putU32(payload, quint32(m.Data.size()));
    payload.append(m.Data);
    QByteArray frame(kRequestMagic, 4);
    // The length leaves out the header: a 2-byte name with 3 bytes of data makes a payload of
    // 2+2+8+8+1+4+3 = 28 and a frame of 36.
    putU32(frame, quint32(payload.size()));
    return frame + payload;
}

// On false, m may already be partly filled, so the caller must discard it.
bool decodeRequest(const QByteArray& payload, TInstanceMessage& m)
{
    const char* p = payload.constData();
    const int n = int(payload.size());
    if (n < 2)
        return false;
    const int nameLen = int(getLE(p, 2));
    // This one check covers the fixed fields up to the data length; the reads below rely on it and
    // test no further bounds.
    if (nameLen == 0 || nameLen > InstanceChannel::kMaxNameBytes || n < 2 + nameLen + 8 + 8 + 1 + 4)
        return false;
    int pos = 2;
    m.Name = String::fromUtf8(p + pos, nameLen);
    pos += nameLen;
    m.WParam = getLE(p + pos, 8);
    pos += 8;
    m.LParam = qint64(getLE(p + pos, 8));
    pos += 8;
    m.HasData = p[pos] != 0;
    pos += 1;
    const quint32 dataLen = quint32(getLE(p + pos, 4));
    pos += 4;
    // The data must fill the rest exactly: a short payload and one with trailing bytes both fail.
    if (dataLen > quint32(InstanceChannel::kMaxCopyDataBytes) || quint32(n - pos) != dataLen)
        return false;
    m.Data = payload.mid(pos);
    return true;
}

bool isOwnSocket(const QByteArray& path)
{
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a socket does not count.
    return lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid();
}

// Connects without blocking. 1: connected, 0: nobody listens (stale file), -1: other failure
// (no such file, path too long, backlog full).
int connectTo(const QByteArray& path, int& fdOut)
{
    fdOut = -1;
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // An equal size is refused too, which leaves room for the closing zero byte.
    if (path.size() >= int(sizeof addr.sun_path))
        return -1;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        fdOut = fd;
        return 1;
    }
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return err == ECONNREFUSED ? 0 : -1;
}

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Never negative: poll would take a negative timeout as waiting without end.
    return left > 0 ? int(left) : 0;
}

bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p {fd, events, 0};
        const int r = ::poll(&p, 1, remainingMs(deadline));
        // A hang-up or error counts as ready, so that the send or recv that follows reports it.
        if (r > 0)
            return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (r == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

}  // namespace

namespace InstanceChannel {

// Listener and sender both derive the name here and so agree on it, hashed or not. The length is
// measured in bytes: with a 108-byte sun_path, folder, slash and word may take 76 before the hash
// replaces the word. Without a runtime folder the result is empty, which callers treat as failure.
String EndpointPrefix(const String& AppGUID, const String& WindowClass)
{
    const String folder = KernelObject::RuntimeFolder();
    if (folder.isEmpty())
        return {};
    String word = KernelObject::BaseName(AppGUID) + QLatin1Char('.') + KernelObject::BaseName(WindowClass);
    // A socket path has a hard length limit; a long GUID or folder falls back to a hash of the name.
    if ((folder + QLatin1Char('/') + word).toUtf8().size() + kSuffixRoom > int(sizeof(sockaddr_un::sun_path)))
        word = QStringLiteral("cl-") + QString::fromLatin1(
            QCryptographicHash::hash(word.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    return folder + QLatin1Char('/') + word;
}

// Answers the paths that accept a connection, the plain name first and the others in text order
// (".10.sock" before ".9.sock"). It also deletes socket files nobody listens on.
QStringList FindEndpoints(const String& AppGUID, const String& WindowClass)
{
    const String prefix = EndpointPrefix(AppGUID, WindowClass);
    if (prefix.isEmpty())
        return {};
    const QFileInfo pi(prefix);
    const String base = pi.fileName();
    // Qt lists sockets as system files, so without QDir::System none would be found.
    QStringList names = QDir(pi.absolutePath()).entryList({base + QStringLiteral("*.sock")}, QDir::System | QDir::Files | QDir::Hidden);
    const String plain = base + QStringLiteral(".sock");
    std::sort(names.begin(), names.end(), [&](const String& a, const String& b) {
        if ((a == plain) != (b == plain))
            return a == plain;
        return a < b;
    });
    QStringList out;
    for (const String& n : names) {
        // Only "<prefix>.sock" and "<prefix>.<digits...>.sock" are ours.
        const String middle = n.mid(base.size(), n.size() - base.size() - 5);
        // The wildcard also catches longer names: for the base "Main", "MainTool.sock" leaves
        // "Tool" and is skipped, while "Main.4711.2.sock" leaves ".4711.2" and passes.
        static const QRegularExpression pidPart(QStringLiteral("^(\\.[0-9]+){1,2}$"));
        if (!middle.isEmpty() && !pidPart.match(middle).hasMatch())
            continue;
        const String path = pi.absolutePath() + QLatin1Char('/') + n;
        const QByteArray native = QFile::encodeName(path);
        if (!isOwnSocket(native))
            continue;
        int fd = -1;
        // With -1 the file is neither listed nor deleted, as its instance may just be busy.
        const int c = connectTo(native, fd);
        if (c == 1) {
            ::close(fd);
            out << path;
        } else if (c == 0) {
            ::unlink(native.constData());  // its instance is gone
        }
    }
    return out;
}

bool EndpointAlive(const String& Endpoint)
{
    const QByteArray native = QFile::encodeName(Endpoint);
    if (!isOwnSocket(native))
        return false;
    int fd = -1;
    if (connectTo(native, fd) != 1)
        return false;
    ::close(fd);
    return true;
}

// Blocks the calling thread without running its event loop, so a send to a server living on the
// same thread gets no answer. One deadline covers both writing and waiting. No value means that no
// answer came, not that the message went unhandled: the handler may have run before a timeout.
std::optional<std::int64_t> Send(const String& Endpoint, const TInstanceMessage& Msg, int TimeoutMs)
{
    const QByteArray frame = encodeRequest(Msg);
    if (frame.isEmpty())
        return std::nullopt;
    const QByteArray native = QFile::encodeName(Endpoint);
    if (!isOwnSocket(native))
        return std::nullopt;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, TimeoutMs));
    int fd = -1;
    if (connectTo(native, fd) != 1)
        return std::nullopt;
    struct Closer { int fd; ~Closer() { ::close(fd); } } closer{fd};

    qsizetype sent = 0;
    while (sent < frame.size()) {
        if (!waitFor(fd, POLLOUT, deadline))
            return std::nullopt;
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
        // process.
        const ssize_t w = ::send(fd, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return std::nullopt;
        }
        sent += w;
    }
    char answer[12];
    int got = 0;
    while (got < int(sizeof answer)) {
        if (!waitFor(fd, POLLIN, deadline))
            return std::nullopt;
        const ssize_t r = ::recv(fd, answer + got, sizeof answer - size_t(got), 0);
        // The receiver closed before a full answer, as it does when it rejects a request.
        if (r == 0)
            return std::nullopt;
        if (r < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return std::nullopt;
        }
        got += int(r);
    }
    if (std::memcmp(answer, kAnswerMagic, 4) != 0)
        return std::nullopt;
    return std::int64_t(getLE(answer + 4, 8));
}

}  // namespace InstanceChannel

TInstanceServer::TInstanceServer(THandler Handler, QObject* parent) : QObject(parent), FHandler(std::move(Handler)) {}

TInstanceServer::~TInstanceServer() { Close(); }

// Takes the first usable name and gives up any earlier endpoint. For pid 4711 the order is
// prefix.sock (left out when WithPid is set), prefix.4711.sock, then prefix.4711.1.sock to
// prefix.4711.8.sock. FindEndpoints must recognise each form.
bool TInstanceServer::Listen(const String& AppGUID, const String& WindowClass, bool WithPid)
{
    Close();
    const String prefix = InstanceChannel::EndpointPrefix(AppGUID, WindowClass);
    if (prefix.isEmpty())
        return false;
    const String pid = QString::number(::getpid());
    QStringList candidates;
    if (!WithPid)
        candidates << prefix + QStringLiteral(".sock");
    candidates << prefix + QLatin1Char('.') + pid + QStringLiteral(".sock");
    for (int n = 1; n <= 8; ++n)
        candidates << prefix + QLatin1Char('.') + pid + QLatin1Char('.') + QString::number(n) + QStringLiteral(".sock");

    for (const String& path : candidates) {
        const QByteArray native = QFile::encodeName(path);
        struct stat st {};
        if (lstat(native.constData(), &st) == 0) {
            // Taken by a live listener (maybe a hung instance): use the next name. A dead one's
            // file, or anything that is not our socket, is not to be listened over blindly.
            if (!isOwnSocket(native) || InstanceChannel::EndpointAlive(path))
                continue;
            ::unlink(native.constData());
        }
        auto* server = new QLocalServer(this);
        // Has to be set before listen, which creates the socket file with these rights.
        server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server->listen(path)) {
            delete server;
            continue;
        }
        FServer = server;
        FEndpoint = path;
        connect(FServer, &QLocalServer::newConnection, this, &TInstanceServer::acceptPending);
        return true;
    }
    return false;
}

void TInstanceServer::Close()
{
    if (!FServer)
        return;
    FServer->close();  // removes the socket file
    delete FServer;
    FServer = nullptr;
    FEndpoint.clear();
}

bool TInstanceServer::Listening() const { return FServer && FServer->isListening(); }

void TInstanceServer::acceptPending()
{
    // FServer is tested on each round because a handler run by readClient may call Close.
    while (FServer && FServer->hasPendingConnections()) {
        QLocalSocket* s = FServer->nextPendingConnection();
        // Taken from the server, which would otherwise delete the socket with itself when Close
        // runs during a request.
        s->setParent(this);
        connect(s, &QLocalSocket::readyRead, this, [this, s] { readClient(s); });
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        // A client that never completes its request does not keep the connection forever.
        QPointer<QLocalSocket> guard(s);
        QTimer::singleShot(2 * InstanceChannel::kMessageTimeoutMs, this, [guard] {
            if (guard)
                guard->abort();
        });
        // Bytes that came before readyRead was connected may raise no further signal.
        if (s->bytesAvailable() > 0)
            readClient(s);
    }
}

// May run several times per request; nothing is taken from the socket until the whole frame has
// arrived.
void TInstanceServer::readClient(QLocalSocket* s)
{
    if (s->property("answered").toBool())
        return;
    if (s->bytesAvailable() < kHeaderBytes)
        return;
    const QByteArray header = s->peek(kHeaderBytes);
    const quint32 len = quint32(getLE(header.constData() + 4, 4));
    // Judged by the header alone, so an oversized request is dropped without waiting for its body.
    if (std::memcmp(header.constData(), kRequestMagic, 4) != 0 || len > quint32(kMaxPayload)) {
        s->abort();
        return;
    }
    if (s->bytesAvailable() < qint64(kHeaderBytes) + qint64(len))
        return;
    s->read(kHeaderBytes);
    const QByteArray payload = s->read(len);
    TInstanceMessage m;
    if (!decodeRequest(payload, m)) {
        s->abort();
        return;
    }
    // Set before the handler runs: if that processes events, another readyRead must not start a
    // second request.
    s->setProperty("answered", true);
    QPointer<QLocalSocket> guard(s);
    const std::int64_t result = FHandler ? FHandler(m) : 0;
    // The socket may have been deleted while the handler ran; then neither the answer nor
    // OnAnswered follows.
    if (!guard)
        return;
    QByteArray answer(kAnswerMagic, 4);
    putU64(answer, quint64(result));
    s->write(answer);
    s->flush();
    // Closes after pending bytes are written, whereas abort would discard them.
    s->disconnectFromServer();
    if (OnAnswered)
        OnAnswered(m, result);
}
