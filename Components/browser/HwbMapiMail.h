#pragma once
// Hands a mail to the desktop's mail program on a worker thread of its own, so the mail program's
// dialogs never block the caller. There is no Simple MAPI on this platform: the mail system is a
// replaceable backend whose default answers "Not supported" to every call.
#include "platform/rtl/Classes.h"
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <memory>
#include <vector>

// Result codes of the mail system.
enum : Cardinal {
    SUCCESS_SUCCESS = 0,
    MAPI_USER_ABORT = 1,
    MAPI_E_FAILURE = 2,
    MAPI_E_LOGON_FAILURE = 3,
    MAPI_E_UNKNOWN_RECIPIENT = 14,
    MAPI_E_AMBIGUOUS_RECIPIENT = 21,
    MAPI_E_NOT_SUPPORTED = 26,
};
// Flags of the logon and send calls.
enum : Cardinal { MAPI_LOGON_UI = 1, MAPI_NEW_SESSION = 2, MAPI_DIALOG = 8 };
// Recipient kinds.
enum : Cardinal { MAPI_ORIG = 0, MAPI_TO = 1, MAPI_CC = 2, MAPI_BCC = 3 };
// Posted to the mail's owner window when the mail system answered MAPI_E_FAILURE.
constexpr unsigned WM_HWB_MAPI_FAILURE = 0x500;

// The text of a mail-system result code; unknown codes give "Unknown Error Code: " + the number.
String MapiErrorText(Cardinal code);

struct TMapiRecipient {
    Cardinal ulRecipClass = MAPI_TO;
    String lpszName;
    String lpszAddress;
    bool operator==(const TMapiRecipient&) const = default;
};

struct TMapiFileDesc {
    String lpszPathName;
    String lpszFileName;  // display name
    bool operator==(const TMapiFileDesc&) const = default;
};

struct TMapiMessage {
    String lpszSubject;
    String lpszNoteText;
    bool HasOriginator = false;
    TMapiRecipient lpOriginator;
    std::vector<TMapiRecipient> lpRecips;
    std::vector<TMapiFileDesc> lpFiles;
    Cardinal flFlags = 0;
};

// The mail system. Calls arrive on the sending thread.
class IMapiBackend {
public:
    virtual ~IMapiBackend() = default;
    // The user's default mail profile; empty when there is none (the send then logs on itself).
    virtual String DefaultProfile() { return {}; }
    virtual Cardinal Logon(const String& Profile, Cardinal Flags) = 0;
    // Resolves a name; with ShowDialog the mail system may ask the user to pick one.
    virtual Cardinal ResolveName(const String& Name, bool ShowDialog, TMapiRecipient& Resolved) = 0;
    virtual Cardinal SendMail(const TMapiMessage& Message, Cardinal Flags, bool OnLogon) = 0;
    virtual void Logoff() = 0;
};

// The default: no mail system on this desktop.
class TNoMapiBackend : public IMapiBackend {
public:
    Cardinal Logon(const String&, Cardinal) override { return MAPI_E_NOT_SUPPORTED; }
    Cardinal ResolveName(const String&, bool, TMapiRecipient&) override { return MAPI_E_NOT_SUPPORTED; }
    Cardinal SendMail(const TMapiMessage&, Cardinal, bool) override { return MAPI_E_NOT_SUPPORTED; }
    void Logoff() override {}
};

// The process's mail system; nullptr restores the default.
void SetMapiBackend(std::shared_ptr<IMapiBackend> backend);
std::shared_ptr<IMapiBackend> MapiBackend();

// The fields of one mail, as the sending thread works on them.
struct TMapiMailFields {
    String Subject;
    String Body;
    String SenderName;
    String SenderAddress;
    QStringList Recipients;
    QStringList Attachments;
    QStringList AttachmentNames;
    bool EditDialog = true;
    bool ResolveNames = false;
    bool RequestReceipt = false;
};

// The message a mail makes: originator only with a sender address, recipient kinds from their
// "CC:"/"BCC:" prefixes (removed), display names by index or the file's name.
TMapiMessage BuildMapiMessage(const TMapiMailFields& mail);
// The send call's flags: 1 always, 8 with EditDialog, 2 with RequestReceipt, 3 without a logon.
Cardinal MapiSendFlags(bool EditDialog, bool RequestReceipt, bool LoggedOn);
// The whole send on the calling thread: logon with the default profile, names, send, logoff.
// A failed logon raises "MAPI Error %d: %s".
Cardinal SendMapiMessage(IMapiBackend& backend, const TMapiMailFields& mail);

class THwbMapiMail : public TComponent {
    Q_OBJECT
public:
    explicit THwbMapiMail(TComponent* AOwner = nullptr);
    ~THwbMapiMail() override;

    int FLastError = 0;
    String Subject;
    String Body;
    String SenderName;
    String SenderAddress;
    const QStringList& Recipients() const { return FFields.Recipients; }
    void SetRecipients(const QStringList& v) { FFields.Recipients = v; }
    const QStringList& Attachments() const { return FFields.Attachments; }
    void SetAttachments(const QStringList& v) { FFields.Attachments = v; }
    const QStringList& AttachmentNames() const { return FFields.AttachmentNames; }
    void SetAttachmentNames(const QStringList& v) { FFields.AttachmentNames = v; }
    bool EditDialog = true;
    bool ResolveNames = false;
    bool RequestReceipt = false;

    // Starts the sending thread and returns true at once. The mail belongs to the thread from
    // then on: it leaves its owner and is freed once the thread has ended.
    bool Send();
    TMapiMailFields Fields() const;

private:
    TMapiMailFields FFields;
};

// Sends one mail, deletes its attachments on every path, tells the owner window about a general
// failure, and frees the mail and itself when done.
class TSendMailThread : public QThread {
    Q_OBJECT
public:
    TSendMailThread(THwbMapiMail* mail, std::shared_ptr<IMapiBackend> backend);
    Cardinal ReturnValue() const { return FReturnValue; }
    String ErrorMessage() const { return FErrorMessage; }

protected:
    void run() override;

private:
    TMapiMailFields FFields;
    QPointer<TComponent> FNotifyWindow;
    std::shared_ptr<IMapiBackend> FBackend;
    Cardinal FReturnValue = 0;
    String FErrorMessage;
};
