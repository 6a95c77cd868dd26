// Messages: Perform/SendMessage reach WndProc, window procedures can be taken over, posted
// messages run later, registered numbers are stable.
#include "platform/gui/Forms.h"
#include "platform/gui/core/Messages.h"
#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {
// Sends numbers from WM_USER upwards, which no standard message uses, so that whatever is logged
// comes from the test itself. A probe control answers one of them at the end of the chain, and the
// tests put their own procedures in front of it to see who gets a message first and whose result
// returns to the sender. Sent messages are finished when the call returns, while posted ones wait
// until events are processed.
constexpr UINT WM_PROBE = WM_USER + 77;

// Answers the probe itself with the sum of both parameters, so 40 and 2 give 42, and hands
// everything else to the base class, which the control needs to work as a window.
class ProbeControl : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    QList<QString> log;
    void WndProc(TMessage& m) override
    {
        if (m.Msg == WM_PROBE) {
            log << QStringLiteral("probe %1 %2").arg(m.WParam).arg(m.LParam);
            m.Result = LRESULT(m.WParam + m.LParam);
            return;
        }
        TCustomControl::WndProc(m);
    }
};
}  // namespace

TEST(Messages, SendMessageReachesOverriddenWndProcAndReturnsResult)
{
    TForm form;
    auto* c = new ProbeControl(&form);
    c->SetParent(&form);
    EXPECT_EQ(SendMessage(c->Handle(), WM_PROBE, 40, 2), 42);
    EXPECT_EQ(c->Perform(WM_PROBE, 1, -1), 0);
    ASSERT_EQ(c->log.size(), 2);
    EXPECT_EQ(c->log[0], "probe 40 2");
    // A null handle reaches no control: the result is 0, not the sum 2.
    EXPECT_EQ(SendMessage(nullptr, WM_PROBE, 1, 1), 0);
}

TEST(Messages, TakenOverWindowProcSeesMessagesFirstAndGivesThemBack)
{
    TForm form;
    auto* c = new ProbeControl(&form);
    c->SetParent(&form);
    QStringList seen;
    // Saved before the takeover, since the new procedure must pass on what it does not handle;
    // without it the control's own WndProc would get nothing.
    const TWndMethod old = c->WindowProc();
    c->SetWindowProc([&](TMessage& m) {
        if (m.Msg == WM_PROBE)
            seen << QStringLiteral("hook %1").arg(m.WParam);
        if (m.Msg == WM_PROBE && m.WParam == 99) {
            m.Result = -5;  // swallowed
            return;
        }
        old(m);
    });
    EXPECT_EQ(SendMessage(c->Handle(), WM_PROBE, 3, 4), 7);
    EXPECT_EQ(SendMessage(c->Handle(), WM_PROBE, 99, 0), -5);
    EXPECT_EQ(seen, QStringList({"hook 3", "hook 99"}));
    // The message with 99 was answered in the hook and never passed on, so the probe logged only
    // the first one.
    EXPECT_EQ(c->log, QList<QString>({"probe 3 4"}));
    c->SetWindowProc(old);
    EXPECT_EQ(c->Perform(WM_PROBE, 99, 0), 99);
    EXPECT_EQ(seen.size(), 2);
}

TEST(Messages, PostedMessageRunsAfterTheCurrentHandlerReturns)
{
    TForm form;
    auto* c = new ProbeControl(&form);
    c->SetParent(&form);
    QStringList order;
    const TWndMethod old = c->WindowProc();
    // Both numbers are answered here without calling the old procedure, so the order list alone
    // tells when each arrived.
    c->SetWindowProc([&](TMessage& m) {
        if (m.Msg == WM_USER + 1) {
            order << "handler start";
            PostMessage(c->Handle(), WM_USER + 2, 0, 0);
            order << "handler end";
            return;
        }
        if (m.Msg == WM_USER + 2) {
            order << "posted";
            return;
        }
        old(m);
    });
    bool sawInFilter = false;
    // The filter sees other posted messages too, hence the |=, which keeps an earlier hit.
    Application->OnMessage = [&](TMessage& m, bool&) { sawInFilter |= m.Msg == WM_USER + 2; };
    c->Perform(WM_USER + 1);
    EXPECT_EQ(order, QStringList({"handler start", "handler end"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(order, QStringList({"handler start", "handler end", "posted"}));
    EXPECT_TRUE(sawInFilter);
    // Application outlives this test, and the filter refers to a local variable, so it has to be
    // removed before returning.
    Application->OnMessage = nullptr;
}

TEST(Messages, RegisterWindowMessageGivesOneNumberPerName)
{
    const UINT a = RegisterWindowMessage("CL GetAppID");
    const UINT b = RegisterWindowMessage("CL CloseApp");
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_NE(a, b);
    EXPECT_EQ(RegisterWindowMessage("CL GetAppID"), a);
    // Names are compared without regard to case, so both spellings share one number.
    EXPECT_EQ(RegisterWindowMessage("cl getappid"), a);
    EXPECT_EQ(RegisteredMessageName(b), "CL CloseApp");
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
}

TEST(Messages, AllocatedWindowProcedureCanBeReplaced)
{
    QStringList seen;
    HWND w = AllocateHWnd([&](TMessage& m) { seen << QString::number(m.Msg); m.Result = 1; });
    // The lambda takes old by reference because old gets its value only when this call returns; a
    // copy would be made too early.
    TWndMethod old = SetWindowProcedure(w, [&](TMessage& m) {
        seen << "new";
        old(m);
    });
    // The 1 is set by the first procedure, so it shows that the replacement's call to old carries
    // the result back to the sender.
    EXPECT_EQ(SendMessage(w, WM_SIZE, SIZE_MINIMIZED, 0), 1);
    EXPECT_EQ(seen, QStringList({"new", QString::number(WM_SIZE)}));
    DeallocateHWnd(w);
    EXPECT_FALSE(IsWindow(w));
}
