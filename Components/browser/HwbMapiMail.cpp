/*
 * Sends one mail through a replaceable mail-system backend on a worker thread. Send copies the
 * mail's fields and the current backend into a TSendMailThread, whose run performs logon, message
 * building, name resolving, send and logoff, then deletes the attachments. The backend slot is
 * shared between threads and reached under one mutex. The finished signal releases the mail and
 * the thread object on the thread they live in, which therefore needs a running event loop.
 */
#include "Components/browser/HwbMapiMail.h"
#include "platform/gui/Controls.h"
#include "platform/gui/core/WinApi.h"
#include "platform/rtl/SysUtils.h"
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

// Codes without a case, such as 0 and 7, reach the default: 7 gives "Unknown Error Code: 7".
String MapiErrorText(Cardinal code)
{
    switch (code) {
    case 1: return QStringLiteral("User cancelled request");
    case 2: return QStringLiteral("General MAPI failure");
    case 3: return QStringLiteral("Logon failure");
    case 4: return QStringLiteral("Disk full");
    case 5: return QStringLiteral("Insufficient memory");
    case 6: return QStringLiteral("Access denied");
    case 8: return QStringLiteral("Too many sessions");
    case 9: return QStringLiteral("Too many files open");
    case 10: return QStringLiteral("Too many recipients");
    case 11: return QStringLiteral("Attachment not found");
    case 12: return QStringLiteral("Failed to open attachment");
    case 13: return QStringLiteral("Failed to write attachment");
    case 14: return QStringLiteral("Unknown recipient");
    case 15: return QStringLiteral("Invalid recipient type");
    case 16: return QStringLiteral("No messages");
    case 17: return QStringLiteral("Invalid message");
    case 18: return QStringLiteral("Text too large.");
    case 19: return QStringLiteral("Invalid session");
    case 20: return QStringLiteral("Type not supported");
    case 21: return QStringLiteral("Ambiguous recipient");
    case 22: return QStringLiteral("Message in use");
    case 23: return QStringLiteral("Network failure");
    case 24: return QStringLiteral("Invalid edit fields");
    case 25: return QStringLiteral("Invalid recipients");
    case 26: return QStringLiteral("Not supported");
    default: return QStringLiteral("Unknown Error Code: ") + QString::number(code);
    }
}

namespace {
QMutex& backendLock()
{
    static QMutex m;
    return m;
}
// Hands out a bare reference, so the caller must hold backendLock while using it.
std::shared_ptr<IMapiBackend>& backendSlot()
{
    static std::shared_ptr<IMapiBackend> b;
    return b;
}
}  // namespace

void SetMapiBackend(std::shared_ptr<IMapiBackend> backend)
{
    QMutexLocker lock(&backendLock());
    backendSlot() = std::move(backend);
}

// Creates the default on demand, which also refills a slot emptied by SetMapiBackend(nullptr). The
// returned copy keeps a backend alive for a running send even when another one is set meanwhile.
std::shared_ptr<IMapiBackend> MapiBackend()
{
    QMutexLocker lock(&backendLock());
    if (!backendSlot())
        backendSlot() = std::make_shared<TNoMapiBackend>();
    return backendSlot();
}

TMapiMessage BuildMapiMessage(const TMapiMailFields& mail)
{
    TMapiMessage msg;
    msg.lpszSubject = mail.Subject;
    msg.lpszNoteText = mail.Body;
    if (!mail.SenderAddress.isEmpty()) {
        msg.HasOriginator = true;
        msg.lpOriginator = {MAPI_ORIG, mail.SenderName.isEmpty() ? mail.SenderAddress : mail.SenderName,
                            mail.SenderAddress};
    }
    // Names pair with paths by index; a short list or an empty entry falls back to the file name,
    // so "/tmp/a/report.pdf" shows as "report.pdf".
    for (qsizetype i = 0; i < mail.Attachments.size(); ++i) {
        const String& path = mail.Attachments.at(i);
        String name = i < mail.AttachmentNames.size() ? mail.AttachmentNames.at(i) : String();
        if (name.isEmpty())
            name = QFileInfo(path).fileName();
        msg.lpFiles.push_back({path, name});
    }
    for (const String& line : mail.Recipients) {
        TMapiRecipient r;
        String name = line;
        // The prefix matches in any letter case: "cc:bob" becomes a MAPI_CC recipient "bob".
        // Without a prefix the class keeps its default, MAPI_TO.
        if (line.startsWith(QLatin1String("CC:"), Qt::CaseInsensitive)) {
            r.ulRecipClass = MAPI_CC;
            name = line.mid(3);
        } else if (line.startsWith(QLatin1String("BCC:"), Qt::CaseInsensitive)) {
            r.ulRecipClass = MAPI_BCC;
            name = line.mid(4);
        }
        r.lpszName = name;
        r.lpszAddress = name;
        msg.lpRecips.push_back(r);
    }
    return msg;
}

// With EditDialog alone, a logged-on send gets 1 | 8 = 9; without a logon MAPI_NEW_SESSION joins
// in and makes it 11.
Cardinal MapiSendFlags(bool EditDialog, bool RequestReceipt, bool LoggedOn)
{
    Cardinal flags = MAPI_LOGON_UI;
    if (EditDialog)
        flags |= MAPI_DIALOG;
    if (RequestReceipt)
        flags |= 2;
    if (!LoggedOn)
        flags |= MAPI_LOGON_UI | MAPI_NEW_SESSION;
    return flags;
}

Cardinal SendMapiMessage(IMapiBackend& backend, const TMapiMailFields& mail)
{
    bool loggedOn = false;
    const String profile = backend.DefaultProfile();
    // An empty profile is no error: loggedOn stays false, the send flags ask for a new session,
    // and Logoff is skipped.
    if (!profile.isEmpty()) {
        const Cardinal r = backend.Logon(profile, MAPI_NEW_SESSION);
        if (r != SUCCESS_SUCCESS)
            throw Exception(QStringLiteral("MAPI Error %1: %2").arg(r).arg(MapiErrorText(r)));
        loggedOn = true;
    }
    TMapiMessage msg = BuildMapiMessage(mail);
    if (mail.ResolveNames) {
        for (TMapiRecipient& r : msg.lpRecips) {
            TMapiRecipient resolved;
            // The silent attempt comes first, and only an unknown or ambiguous name leads to a
            // dialog. After any other failure the recipient stays as typed and the send goes on.
            Cardinal answer = backend.ResolveName(r.lpszName, false, resolved);
            if (answer == MAPI_E_UNKNOWN_RECIPIENT || answer == MAPI_E_AMBIGUOUS_RECIPIENT)
                answer = backend.ResolveName(r.lpszName, true, resolved);
            if (answer == SUCCESS_SUCCESS) {
                r.lpszName = resolved.lpszName;
                r.lpszAddress = resolved.lpszAddress;
            }
        }
    }
    const Cardinal result = backend.SendMail(msg, MapiSendFlags(mail.EditDialog, mail.RequestReceipt, loggedOn), loggedOn);
    if (loggedOn)
        backend.Logoff();
    return result;
}

// ------------------------------------------------------------------------------------------------

THwbMapiMail::THwbMapiMail(TComponent* AOwner) : TComponent(AOwner) {}

THwbMapiMail::~THwbMapiMail() = default;

// FFields holds the three lists; the public members are laid over a copy of it here, as nothing
// writes them into FFields itself.
TMapiMailFields THwbMapiMail::Fields() const
{
    TMapiMailFields f = FFields;
    f.Subject = Subject;
    f.Body = Body;
    f.SenderName = SenderName;
    f.SenderAddress = SenderAddress;
    f.EditDialog = EditDialog;
    f.ResolveNames = ResolveNames;
    f.RequestReceipt = RequestReceipt;
    return f;
}

bool THwbMapiMail::Send()
{
    auto* thread = new TSendMailThread(this, MapiBackend());
    // Connected before start, so that even a send that ends at once is noticed.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return true;
}

// Fields and Owner are read in the initialiser list, before the body takes the mail out of its
// owner.
TSendMailThread::TSendMailThread(THwbMapiMail* mail, std::shared_ptr<IMapiBackend> backend)
    : FFields(mail->Fields()), FNotifyWindow(mail->Owner()), FBackend(std::move(backend))
{
    // The thread works on a copy; the mail leaves its owner so that nobody frees it meanwhile, and
    // is freed on this (the owner's) thread once the send has ended, whatever happened.
    if (TComponent* owner = mail->Owner())
        owner->RemoveComponent(mail);
    QPointer<THwbMapiMail> m(mail);
    QObject::connect(this, &QThread::finished, mail, [m] {
        if (m)
            m->deleteLater();
    });
}

void TSendMailThread::run()
{
    // An exception leaving run would end the program, so it becomes FErrorMessage and the
    // attachments are still deleted. FReturnValue then keeps its initial 0, so 0 means success
    // only with an empty ErrorMessage.
    try {
        FReturnValue = SendMapiMessage(*FBackend, FFields);
        if (FReturnValue == MAPI_E_FAILURE) {
            // The post is queued to the application object's thread, where the window handle may
            // be used. The QPointer reads null if the owner is destroyed before the queued call
            // runs.
            QPointer<TComponent> owner = FNotifyWindow;
            QMetaObject::invokeMethod(qApp, [owner] {
                if (auto* w = dynamic_cast<TWinControl*>(owner.data()))
                    PostMessage(w->Handle(), WM_HWB_MAPI_FAILURE);
            }, Qt::QueuedConnection);
        }
    } catch (const Exception& e) {
        FErrorMessage = e.Message();
    } catch (const std::exception& e) {
        FErrorMessage = QString::fromUtf8(e.what());
    }
    // Attachments are temporary by contract: gone whatever the outcome.
    for (const String& path : FFields.Attachments)
        QFile::remove(path);
}
