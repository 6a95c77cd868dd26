#pragma once
// Messages between running instances of the program. On the platform the program was written for,
// a second start finds the first one's main window and sends it registered window messages and
// WM_COPYDATA. Here every main window listens on a local (Unix-domain) socket in the user's
// runtime folder (mode 0700); a message travels by *name* (registered numbers are process-local)
// as one synchronous request with one answer, always with a time-out, so a hung or stopped
// instance can never hang the sender: no answer in time counts as "no such window".
//
// Socket names: the application GUID and the window class, "<guid>.<class>.sock"; with the
// process id ("<guid>.<class>.<pid>.sock") when several instances may run, or when the plain name
// is still held by a live listener. A socket file whose listener is gone (crashed instance) is
// removed when met.
#include "platform/rtl/Types.h"
#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

// The WM_COPYDATA payload, as the sender hands it over: an id and the bytes.
struct COPYDATASTRUCT {
    std::uintptr_t dwData = 0;
    std::uint32_t cbData = 0;
    const void* lpData = nullptr;
};

// One message between instances. Name is the registered message name ("CL GetAppID"), or
// "WM_COPYDATA" for a data message (then Data/HasData carry the bytes and WParam the data id).
struct TInstanceMessage {
    String Name;
    std::uint64_t WParam = 0;
    std::int64_t LParam = 0;
    bool HasData = false;
    QByteArray Data;
};

namespace InstanceChannel {

// Every message to another instance waits at most this long for its answer (connect, send and
// receive together).
constexpr int kMessageTimeoutMs = 2000;
// WM_COPYDATA payloads above this are refused by both sides.
constexpr int kMaxCopyDataBytes = 64 * 1024;
// Longest message name accepted.
constexpr int kMaxNameBytes = 256;
// The name under which a WM_COPYDATA travels.
inline const char* const kCopyDataName = "WM_COPYDATA";

// Socket file name prefix of one application and window class in the runtime folder; empty when
// there is no runtime folder.
String EndpointPrefix(const String& AppGUID, const String& WindowClass);

// Every listening endpoint of the application and window class, in a stable order (the plain
// name first, then by name). Socket files whose listener is gone are removed on the way.
QStringList FindEndpoints(const String& AppGUID, const String& WindowClass);

// Sends one message and waits for its answer, at most TimeoutMs. No value when nothing answered
// in time, the endpoint refused, or the message could not be sent (too big).
std::optional<std::int64_t> Send(const String& Endpoint, const TInstanceMessage& Msg,
                                 int TimeoutMs = kMessageTimeoutMs);

// True when something accepts connections at the endpoint (it may still be hung).
bool EndpointAlive(const String& Endpoint);

}  // namespace InstanceChannel

// The listening side, one per main window: runs on the thread that owns it (the user-interface
// thread), from its event loop, and hands every complete request to Handler, whose result is the
// answer. The answer is written before anything the handler queued runs.
class TInstanceServer : public QObject {
    Q_OBJECT
public:
    using THandler = std::function<std::int64_t(const TInstanceMessage&)>;
    TInstanceServer(THandler Handler, QObject* parent = nullptr);
    ~TInstanceServer() override;

    // Starts listening under the application's name for the window class; WithPid puts the
    // process id into the name (several instances). False when no socket could be made.
    bool Listen(const String& AppGUID, const String& WindowClass, bool WithPid);
    void Close();
    bool Listening() const;
    String Endpoint() const { return FEndpoint; }
    // Runs after an answer has been written (tests watch the order of answer and queued work).
    std::function<void(const TInstanceMessage&, std::int64_t)> OnAnswered;

private:
    void acceptPending();
    void readClient(QLocalSocket* s);
    THandler FHandler;
    QLocalServer* FServer = nullptr;
    String FEndpoint;
};
