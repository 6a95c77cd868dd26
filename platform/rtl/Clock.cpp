/*
 * Supplies the clock in use, a real one or a manual one, and the timer handle that works on
 * either. TClockTimer takes ClockService() at Start and remembers it, so a later switch of clocks
 * does not redirect its Stop. Clocks enter and leave the liveClocks set as they are built and
 * destroyed, and the handle looks there before it calls its clock.
 */
#include "platform/rtl/Clock.h"
#include <QObject>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <memory>

namespace {
QSet<const TClock*>& liveClocks()
{
    static QSet<const TClock*> s;
    return s;
}

// Real time: the monotonic clock, and a QTimer per timer (they fire from the event loop).
class RealClock : public TClock {
public:
    std::uint64_t Now() override
    {
        timespec ts {};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Whole milliseconds: 5 s and 250000000 ns give 5250.
        return std::uint64_t(ts.tv_sec) * 1000u + std::uint64_t(ts.tv_nsec / 1000000);
    }
    TTimerId StartTimer(Cardinal Interval, std::function<void()> OnTick) override
    {
        const TTimerId id = FNextId++;
        auto t = std::make_unique<QTimer>();
        t->setTimerType(Qt::PreciseTimer);
        QObject::connect(t.get(), &QTimer::timeout, t.get(), [this, id, tick = std::move(OnTick)] {
            // The handler may stop this very timer; keep the function alive while it runs.
            auto keep = tick;
            // StopTimer erases the id at once, while the QTimer lives on until the event loop
            // deletes it; a stopped timer must not tick in between.
            if (FTimers.count(id))
                keep();
        });
        // A QTimer interval of 0 would fire on every pass of the event loop.
        t->start(int(std::max<Cardinal>(1, Interval)));
        FTimers.emplace(id, std::move(t));
        return id;
    }
    void StopTimer(TTimerId Id) override
    {
        auto it = FTimers.find(Id);
        if (it == FTimers.end())
            return;
        it->second->stop();
        // Deleting a QTimer from its own timeout is not safe; let the event loop do it.
        it->second.release()->deleteLater();
        FTimers.erase(it);
    }
    bool TimerActive(TTimerId Id) const override { return FTimers.count(Id) != 0; }
private:
    TTimerId FNextId = 1;
    std::map<TTimerId, std::unique_ptr<QTimer>> FTimers;
};

RealClock& realClock()
{
    static RealClock* c = new RealClock;  // lives to the end: timers may stop during exit
    return *c;
}
TClock*& currentClock()
{
    static TClock* c = nullptr;
    return c;
}
}  // namespace

TClock::TClock() { liveClocks().insert(this); }
TClock::~TClock() { liveClocks().remove(this); }

TClock& ClockService()
{
    TClock* c = currentClock();
    return c ? *c : realClock();
}

TClock* SetClockService(TClock* Clock)
{
    TClock* old = &ClockService();
    currentClock() = Clock;
    // With no clock installed this is the real clock's address, not null; the TManualClock
    // destructor turns it back into null.
    return old;
}

void TClockTimer::Start(Cardinal Interval, std::function<void()> OnTick)
{
    Stop();
    FClock = &ClockService();
    FId = FClock->StartTimer(Interval, std::move(OnTick));
}

void TClockTimer::Stop()
{
    // Only the pointer value is looked up, so a destroyed clock is never dereferenced.
    if (FClock && liveClocks().contains(FClock))
        FClock->StopTimer(FId);
    FClock = nullptr;
    FId = 0;
}

bool TClockTimer::Active() const { return FClock && liveClocks().contains(FClock) && FClock->TimerActive(FId); }

TManualClock::TManualClock(std::uint64_t Start) : FNow(Start), FPrevious(SetClockService(this)) {}

TManualClock::~TManualClock()
{
    // A clock installed later stays in place.
    if (&ClockService() == this)
        SetClockService(FPrevious == &realClock() ? nullptr : FPrevious);
}

TClock::TTimerId TManualClock::StartTimer(Cardinal Interval, std::function<void()> OnTick)
{
    const TTimerId id = FNextId++;
    const Cardinal iv = std::max<Cardinal>(1, Interval);
    FTimers.emplace(id, Timer{iv, FNow + iv, std::move(OnTick)});
    return id;
}

void TManualClock::StopTimer(TTimerId Id) { FTimers.erase(Id); }

void TManualClock::Advance(std::uint64_t Ms)
{
    const std::uint64_t target = FNow + Ms;
    for (;;) {
        auto next = FTimers.end();
        // The strict comparison keeps the lowest id on a tie. The search restarts after each tick,
        // since a tick may add or erase timers.
        for (auto it = FTimers.begin(); it != FTimers.end(); ++it)
            if (it->second.Due <= target && (next == FTimers.end() || it->second.Due < next->second.Due))
                next = it;
        if (next == FTimers.end())
            break;
        FNow = std::max(FNow, next->second.Due);
        // Rescheduled before the tick, which may erase the entry. With interval 10 started at
        // 1000, Advance(25) ticks at 1010 and 1020 and ends at 1025, next due 1030.
        next->second.Due += next->second.Interval;
        auto tick = next->second.OnTick;  // the tick may stop (erase) its own timer
        tick();
    }
    FNow = target;
}
