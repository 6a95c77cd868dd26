/*
 * Appends start-up events, one line each and led by the process id, to the file an environment
 * variable names. A file that cannot be opened or written is passed over silently, so the
 * program's own work does not depend on the trace.
 */
#include "framework/core/private/CLTestEvents.h"

#include <QFile>
#include <fcntl.h>
#include <unistd.h>

bool CLTestEventsEnabled() { return !qEnvironmentVariableIsEmpty("QUILLORY_TEST_EVENTS"); }

void CLTestEvent(const String& Line)
{
    const QByteArray path = qgetenv("QUILLORY_TEST_EVENTS");
    if (path.isEmpty())
        return;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const QByteArray bytes = QByteArray::number(qint64(::getpid())) + ' ' + Line.toUtf8() + '\n';
    const ssize_t w = ::write(fd, bytes.constData(), size_t(bytes.size()));
    (void)w;
    ::close(fd);
}
