// Mail sending over a fake mail system: the message a mail makes, the send flags, the worker
// thread's clean-up on every path and the notice to the owner window.
#include "Components/browser/HwbMapiMail.h"
#include "platform/gui/Controls.h"
#include "platform/rtl/SysUtils.h"
#include "support/Wait.h"
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Drives real mail objects against an in-memory mail system that records calls and answers with
// preset codes. The fixture installs a fresh fake as the backend, a test sets its answers and the
// mail's fields, and sendAndWait starts the mail and waits until it has deleted itself. After that
// the test reads the recorded calls under the fake's lock, because they were made on the mail's
// worker thread. Answers have to be set before the send, and the mail pointer must not be used
// after it.
class FakeMapi : public IMapiBackend {
public:
    String Profile;
    Cardinal LogonAnswer = SUCCESS_SUCCESS;
    Cardinal SendAnswer = SUCCESS_SUCCESS;
    std::map<String, std::vector<Cardinal>> ResolveAnswers;  // per name, one answer per call

    String DefaultProfile() override { return Profile; }
    Cardinal Logon(const String&, Cardinal) override
    {
        QMutexLocker l(&lock);
        ++logons;
        return LogonAnswer;
    }
    Cardinal ResolveName(const String& Name, bool ShowDialog, TMapiRecipient& Resolved) override
    {
        QMutexLocker l(&lock);
        resolveCalls.push_back({Name, ShowDialog});
        auto& answers = ResolveAnswers[Name];
        // Takes the front answer of the name's list, so {ambiguous, success} answers two calls in
        // that order; an exhausted list or an unlisted name means success.
        const Cardinal a = answers.empty() ? SUCCESS_SUCCESS : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        // Filled in even when the answer is an error, so the returned code alone tells whether the
        // name was resolved.
        Resolved = {MAPI_TO, QStringLiteral("Resolved ") + Name, Name + QStringLiteral("@example.org")};
        return a;
    }
    Cardinal SendMail(const TMapiMessage& Message, Cardinal Flags, bool OnLogon) override
    {
        QMutexLocker l(&lock);
        sent.push_back(Message);
        // Holds the flags of the latest call, while sent keeps every message.
        flags = Flags;
        onLogon = OnLogon;
        return SendAnswer;
    }
    void Logoff() override
    {
        QMutexLocker l(&lock);
        ++logoffs;
    }

    QMutex lock;
    int logons = 0, logoffs = 0;
    std::vector<std::pair<String, bool>> resolveCalls;
    std::vector<TMapiMessage> sent;
    Cardinal flags = 0;
    bool onLogon = false;
};

class Window : public TWinControl {
public:
    using TWinControl::TWinControl;
    int failures = 0;
    void WndProc(TMessage& m) override
    {
        if (m.Msg == WM_HWB_MAPI_FAILURE)
            ++failures;
        TWinControl::WndProc(m);
    }
};

class MapiMailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        fake = std::make_shared<FakeMapi>();
        // The worker thread reaches the fake through this global backend, so it has to be in place
        // before any mail is sent.
        SetMapiBackend(fake);
    }
    // Puts the default backend back, so that a later test does not send into this test's fake.
    void TearDown() override { SetMapiBackend(nullptr); }

    String attachment(const char* name)
    {
        const String path = QDir(dir.path()).filePath(QString::fromLatin1(name));
        // The file is closed when f leaves scope, so it is complete on disk before the mail gets
        // its path.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return path;
    }

    // Sends and waits until the mail object is gone (the thread's last step).
    void sendAndWait(THwbMapiMail* mail)
    {
        // The pointer turns null when the mail is destroyed, which lets the test see the end of a
        // thread it holds no handle to.
        QPointer<THwbMapiMail> watch(mail);
        ASSERT_TRUE(mail->Send());
        ASSERT_TRUE(testsupport::WaitUntil([&] { return watch.isNull(); }, 10000)) << "the mail was not freed";
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeMapi> fake;
};

TEST(MapiErrorText, CodesAndUnknownOnes)
{
    // Code 7 is a gap between known codes, and 0 and 27 lie outside them; all three fall back to
    // the text with the number.
    const std::vector<std::pair<Cardinal, const char*>> cases = {
        {1, "User cancelled request"}, {2, "General MAPI failure"}, {11, "Attachment not found"},
        {18, "Text too large."},       {26, "Not supported"},       {7, "Unknown Error Code: 7"},
        {27, "Unknown Error Code: 27"}, {0, "Unknown Error Code: 0"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(MapiErrorText(code), QString::fromLatin1(text)) << code;
}

TEST(MapiMail, MessageFromFields)
{
    TMapiMailFields f;
    f.Subject = QStringLiteral("s");
    f.Body = QStringLiteral("b");
    f.SenderName = QStringLiteral("Only A Name");
    // The prefix picks the recipient class in any letter case and is cut off; without one the
    // class is To. The address also serves as the name.
    f.Recipients = {QStringLiteral("ann@x.org"), QStringLiteral("cc:bob@x.org"), QStringLiteral("BCC:cy@x.org")};
    f.Attachments = {QStringLiteral("/tmp/a/one.html"), QStringLiteral("/tmp/b/two.txt")};
    // One name for two files: the second attachment falls back to its file name, two.txt.
    f.AttachmentNames = {QStringLiteral("Page")};
    const TMapiMessage m = BuildMapiMessage(f);
    EXPECT_FALSE(m.HasOriginator) << "a sender name without address gives no originator";
    const std::vector<TMapiRecipient> recips = {
        {MAPI_TO, QStringLiteral("ann@x.org"), QStringLiteral("ann@x.org")},
        {MAPI_CC, QStringLiteral("bob@x.org"), QStringLiteral("bob@x.org")},
        {MAPI_BCC, QStringLiteral("cy@x.org"), QStringLiteral("cy@x.org")},
    };
    EXPECT_EQ(m.lpRecips, recips);
    const std::vector<TMapiFileDesc> files = {
        {QStringLiteral("/tmp/a/one.html"), QStringLiteral("Page")},
        {QStringLiteral("/tmp/b/two.txt"), QStringLiteral("two.txt")},
    };
    EXPECT_EQ(m.lpFiles, files);

    f.SenderAddress = QStringLiteral("me@x.org");
    f.SenderName.clear();
    const TMapiMessage withSender = BuildMapiMessage(f);
    ASSERT_TRUE(withSender.HasOriginator);
    EXPECT_EQ(withSender.lpOriginator, (TMapiRecipient{MAPI_ORIG, QStringLiteral("me@x.org"), QStringLiteral("me@x.org")}));
}

TEST(MapiMail, SendFlags)
{
    struct Case {
        bool edit, receipt, logon;
        Cardinal flags;
    };
    // The flags add up from 1 in every case, 8 for the edit dialog, and 2 for either a receipt or
    // a missing logon. Dialog and receipt while logged on give 1 + 8 + 2 = 11, the same as a
    // dialog without a logon.
    const std::vector<Case> cases = {
        {false, false, true, 1}, {true, false, true, 9}, {false, true, true, 3},
        {true, true, true, 11},  {false, false, false, 3}, {true, false, false, 11},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapiSendFlags(c.edit, c.receipt, c.logon), c.flags) << c.edit << c.receipt << c.logon;
}

TEST_F(MapiMailTest, DefaultBackendAnswersNotSupportedAndStillDeletesAttachments)
{
    // A null backend selects the built-in one, replacing the fake that SetUp installed.
    SetMapiBackend(nullptr);
    TMapiMailFields f;
    f.Recipients = {QStringLiteral("a@x.org")};
    EXPECT_EQ(SendMapiMessage(*MapiBackend(), f), Cardinal(MAPI_E_NOT_SUPPORTED));

    // Created without an owner and never deleted here: the mail frees itself once its thread is
    // done.
    auto* mail = new THwbMapiMail(nullptr);
    const String a = attachment("page.html");
    mail->SetAttachments({a});
    sendAndWait(mail);
    EXPECT_FALSE(QFile::exists(a));
}

TEST_F(MapiMailTest, SendsOnTheProfileAndDeletesAttachments)
{
    // A non-empty default profile leads to a separate logon before the send and a logoff after it.
    fake->Profile = QStringLiteral("Default");
    fake->ResolveAnswers[QStringLiteral("ann")] = {MAPI_E_AMBIGUOUS_RECIPIENT, SUCCESS_SUCCESS};
    Window owner(nullptr);
    auto* mail = new THwbMapiMail(&owner);
    mail->Subject = QStringLiteral("Subject");
    mail->SetRecipients({QStringLiteral("ann")});
    mail->ResolveNames = true;
    // Turns off the message dialog alone; the second resolve call below still asks for its own
    // dialog.
    mail->EditDialog = false;
    const String a = attachment("one.html"), b = attachment("two.txt");
    mail->SetAttachments({a, b});
    sendAndWait(mail);
    // The mail has also left its owner's component list, so the owner will not free it a second
    // time.
    EXPECT_EQ(owner.ComponentCount(), 0);
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(QFile::exists(b));
    QMutexLocker l(&fake->lock);
    ASSERT_EQ(fake->sent.size(), 1u);
    EXPECT_EQ(fake->sent[0].lpszSubject, QStringLiteral("Subject"));
    EXPECT_EQ(fake->sent[0].lpFiles.size(), 2u);
    ASSERT_EQ(fake->sent[0].lpRecips.size(), 1u);
    // The message carries the resolved address, not the typed "ann".
    EXPECT_EQ(fake->sent[0].lpRecips[0].lpszAddress, QStringLiteral("ann@example.org"));
    const std::vector<std::pair<String, bool>> resolves = {{QStringLiteral("ann"), false}, {QStringLiteral("ann"), true}};
    EXPECT_EQ(fake->resolveCalls, resolves) << "an ambiguous name is asked again with the dialog";
    EXPECT_EQ(fake->flags, 1u);
    EXPECT_TRUE(fake->onLogon);
    EXPECT_EQ(fake->logons, 1);
    EXPECT_EQ(fake->logoffs, 1);
    EXPECT_EQ(owner.failures, 0);
}

// The mail's EditDialog and RequestReceipt reach the send call as its dialog and receipt flags.
TEST_F(MapiMailTest, TheMailsDialogAndReceiptChoicesReachTheSend)
{
    fake->Profile = QStringLiteral("Default");
    struct Case { bool Edit, Receipt; Cardinal Flags; };
    // With a profile the logon succeeds, so the 2 in these flags can come from the receipt alone:
    // 9 is 1 + 8, and 11 adds the receipt.
    const Case cases[] = {{false, false, 1}, {false, true, 3}, {true, false, 9}, {true, true, 11}};
    for (const Case& c : cases) {
        auto* mail = new THwbMapiMail(nullptr);
        mail->EditDialog = c.Edit;
        mail->RequestReceipt = c.Receipt;
        sendAndWait(mail);
        // Released at the end of each round; held any longer, it would block the next mail's
        // worker inside the fake.
        QMutexLocker l(&fake->lock);
        EXPECT_EQ(fake->flags, c.Flags) << "edit " << c.Edit << ", receipt " << c.Receipt;
    }
}

TEST_F(MapiMailTest, FailedLogonRaisesInsideTheThreadAndCleansUp)
{
    fake->Profile = QStringLiteral("Default");
    fake->LogonAnswer = MAPI_E_LOGON_FAILURE;
    TMapiMailFields f;
    try {
        // Called directly on the test's thread, where the exception can be caught; the mail below
        // meets the same failure inside its worker.
        SendMapiMessage(*fake, f);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("MAPI Error 3: Logon failure"));
    }
    auto* mail = new THwbMapiMail(nullptr);
    const String a = attachment("page.html");
    mail->SetAttachments({a});
    sendAndWait(mail);
    EXPECT_FALSE(QFile::exists(a));
    QMutexLocker l(&fake->lock);
    // The failed logon ends the work before anything is sent.
    EXPECT_TRUE(fake->sent.empty());
}

TEST_F(MapiMailTest, GeneralFailureIsPostedToTheOwnerWindow)
{
    fake->SendAnswer = MAPI_E_FAILURE;
    Window owner(nullptr);
    // The notice is a window message, so the window gets its handle before the send.
    owner.HandleNeeded();
    auto* mail = new THwbMapiMail(&owner);
    sendAndWait(mail);
    // The mail can be gone while its notice is still queued, hence a second wait.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return owner.failures == 1; }, 5000));
    QMutexLocker l(&fake->lock);
    // EditDialog was not touched, so the dialog flag shows that it is on by default.
    EXPECT_EQ(fake->flags, Cardinal(MAPI_LOGON_UI | MAPI_NEW_SESSION | MAPI_DIALOG)) << "no profile: the send logs on";
    EXPECT_FALSE(fake->onLogon);
}

}  // namespace
