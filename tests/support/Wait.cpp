#include "support/Wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QTimer>

namespace testsupport {

namespace {
// How often a wait looks at its condition again when no event arrives.
constexpr int kWakeMs = 5;
}  // namespace

bool WaitUntil(const std::function<bool()>& cond, int timeoutMs)
{
    if (cond())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.start(kWakeMs);
    while (!cond()) {
        if (deadline.hasExpired())
            return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // Objects freed with deleteLater() outside a nested loop go only when asked for.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void RunEventsFor(int ms)
{
    WaitUntil([] { return false; }, ms);
}

}  // namespace testsupport
