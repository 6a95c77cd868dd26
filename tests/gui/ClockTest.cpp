// The clock service: window timers, timer components and GetTickCount all follow a manual clock.
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/Forms.h"
#include "platform/rtl/Clock.h"
#include "support/QtPrint.h"
#include <gtest/gtest.h>

namespace {
// Logs "<name>@<tick>" for every WM_TIMER, reading the tick from GetTickCount.
class TimerWindow : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    QStringList* log = nullptr;
    std::uint64_t start = 0;
    int killAfter = -1;  // KillTimer(id 7) from inside the handler once this many ticks were seen
    int ticks = 0;  // of id 7
    void WndProc(TMessage& m) override
    {
        if (m.Msg == WM_TIMER) {
            if (m.WParam == 7)
                ++ticks;
            *log << QStringLiteral("w%1@%2").arg(m.WParam).arg(GetTickCount64() - start);
            if (ticks == killAfter)
                KillTimer(Handle(), 7);
            return;
        }
        TCustomControl::WndProc(m);
    }
};
}  // namespace

TEST(Clock, WindowTimerAndTimerComponentFireInOrderOnTheManualClock)
{
    TManualClock clock;
    const std::uint64_t start = GetTickCount64();
    EXPECT_EQ(start, clock.Now());
    TForm form;
    QStringList log;
    auto* w = new TimerWindow(&form);
    w->SetParent(&form);
    w->log = &log;
    w->start = start;
    ASSERT_EQ(SetTimer(w->Handle(), 7, 500), 7u);
    TTimer timer(&form);
    timer.SetInterval(100);
    timer.SetOnTimer([&](TObject*) { log << QStringLiteral("t@%1").arg(GetTickCount64() - start); });

    clock.Advance(1000);
    // Due at the same time, the one started first fires first.
    EXPECT_EQ(log, QStringList({"t@100", "t@200", "t@300", "t@400", "w7@500", "t@500", "t@600", "t@700", "t@800",
                                "t@900", "w7@1000", "t@1000"}));
    EXPECT_EQ(GetTickCount64() - start, 1000u);

    // Disabled, the component stays quiet; killed, the window timer too.
    log.clear();
    timer.SetEnabled(false);
    EXPECT_TRUE(KillTimer(w->Handle(), 7));
    EXPECT_FALSE(KillTimer(w->Handle(), 7));
    clock.Advance(2000);
    EXPECT_TRUE(log.isEmpty());
}

TEST(Clock, KillTimerInsideItsOwnHandlerAndWindowEndStopTheTimer)
{
    TManualClock clock;
    TForm form;
    QStringList log;
    auto* w = new TimerWindow(&form);
    w->SetParent(&form);
    w->log = &log;
    w->start = clock.Now();
    w->killAfter = 2;
    SetTimer(w->Handle(), 7, 50);
    SetTimer(w->Handle(), 8, 60);
    clock.Advance(200);
    // Id 7 killed itself on its second tick; id 8 went on.
    EXPECT_EQ(log, QStringList({"w7@50", "w8@60", "w7@100", "w8@120", "w8@180"}));

    // Setting an id again restarts it from now; a window's timers end with it.
    log.clear();
    SetTimer(w->Handle(), 8, 100);
    clock.Advance(150);
    EXPECT_EQ(log, QStringList({"w8@300"}));
    w->DestroyHandle();
    EXPECT_EQ(clock.TimerCount(), 0);
}

TEST(Clock, ManualClockOrdersTiesByStartAndSkipsNothing)
{
    TManualClock clock;
    QStringList log;
    TClockTimer a, b, late;
    a.Start(30, [&] { log << QStringLiteral("a%1").arg(clock.Now() % 1000); });
    b.Start(20, [&] {
        log << QStringLiteral("b%1").arg(clock.Now() % 1000);
        // A timer started from a tick counts from the tick's time.
        if (!late.Active())
            late.Start(5, [&] {
                log << QStringLiteral("late%1").arg(clock.Now() % 1000);
                late.Stop();
            });
    });
    clock.Advance(60);
    EXPECT_EQ(log, QStringList({"b20", "late25", "a30", "b40", "late45", "a60", "b60"}));
    EXPECT_EQ(clock.Now() % 1000, 60u);

    // A timer that outlives its manual clock is left alone when stopped.
    auto* inner = new TManualClock;
    TClockTimer orphan;
    orphan.Start(10, [] {});
    EXPECT_EQ(&ClockService(), inner);
    delete inner;
    EXPECT_EQ(&ClockService(), &clock);
    EXPECT_FALSE(orphan.Active());
    orphan.Stop();
}
