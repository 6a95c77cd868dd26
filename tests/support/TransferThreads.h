#pragma once
// For tests that start downloads: the transfer threads end and free themselves after the task that
// ran them stopped, so a test waits for them before it checks what they left or frees what they use.
#include "framework/core/HttpTransferThread.h"
#include "support/Wait.h"

namespace testsupport {

// Runs the event loop until every transfer thread (also detached ones) has ended and freed itself.
inline bool WaitForThreads(int timeoutMs = 30000)
{
    return WaitUntil([] { return THttpTransferThread::LiveCount() == 0; }, timeoutMs);
}

}  // namespace testsupport
