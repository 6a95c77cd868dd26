#pragma once
// Waiting in a test without fixed sleeps: the main thread's event loop runs (timers, sockets,
// queued calls and the worker threads' Synchronize requests arrive through it) until a condition
// holds. Between events the wait blocks in the event dispatcher; a short wake-up timer only makes
// sure a condition that another thread changes without sending an event is looked at again soon.
#include <functional>

namespace testsupport {

// Runs the event loop until cond() holds; false when it still does not hold after timeoutMs.
bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = 30000);

// Runs the event loop for ms milliseconds: for checks that something does NOT happen in a while.
void RunEventsFor(int ms);

}  // namespace testsupport
