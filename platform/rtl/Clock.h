#pragma once
// One clock behind GetTickCount, window timers and timer components, so that a test can replace
// real time with a clock it advances by hand: nothing that times itself has to be slept for.
#include "platform/rtl/Types.h"
#include <cstdint>
#include <functional>
#include <map>

class TClock {
public:
    using TTimerId = std::uint64_t;
    TClock();
    virtual ~TClock();
    TClock(const TClock&) = delete;
    TClock& operator=(const TClock&) = delete;
    // Milliseconds since an arbitrary start, never going back.
    virtual std::uint64_t Now() = 0;
    // A periodic timer: OnTick runs every Interval ms (at least 1) until stopped. Ids are never 0.
    virtual TTimerId StartTimer(Cardinal Interval, std::function<void()> OnTick) = 0;
    // Safe for an unknown or already stopped id, and from inside the timer's own OnTick.
    virtual void StopTimer(TTimerId Id) = 0;
    virtual bool TimerActive(TTimerId Id) const = 0;
};

// The clock in use: the real one unless a test installed its own.
TClock& ClockService();
// Installs a clock (not owned; nullptr = the real one) and returns the one it replaces. Timers
// already running stay on the clock that started them.
TClock* SetClockService(TClock* Clock);

// A timer started on the clock in use, remembering which clock that was; stopping it after that
// clock is gone does nothing.
class TClockTimer {
public:
    TClockTimer() = default;
    ~TClockTimer() { Stop(); }
    TClockTimer(const TClockTimer&) = delete;
    TClockTimer& operator=(const TClockTimer&) = delete;
    void Start(Cardinal Interval, std::function<void()> OnTick);
    void Stop();
    bool Active() const;
private:
    TClock* FClock = nullptr;
    TClock::TTimerId FId = 0;
};

// Time that moves only when told. While it exists it is the clock in use (it installs itself and
// puts the previous one back when destroyed).
class TManualClock : public TClock {
public:
    explicit TManualClock(std::uint64_t Start = 1000000);
    ~TManualClock() override;
    std::uint64_t Now() override { return FNow; }
    TTimerId StartTimer(Cardinal Interval, std::function<void()> OnTick) override;
    void StopTimer(TTimerId Id) override;
    bool TimerActive(TTimerId Id) const override { return FTimers.count(Id) != 0; }
    // Moves time on by Ms. Every timer that falls due on the way fires at its due time, earliest
    // first (started first on a tie), as often as it falls due; a tick may start or stop timers.
    void Advance(std::uint64_t Ms);
    int TimerCount() const { return int(FTimers.size()); }
private:
    struct Timer {
        Cardinal Interval;
        std::uint64_t Due;
        std::function<void()> OnTick;
    };
    std::uint64_t FNow;
    TTimerId FNextId = 1;
    std::map<TTimerId, Timer> FTimers;
    TClock* FPrevious;
};
