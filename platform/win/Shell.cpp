#include "platform/win/Shell.h"
#include <QMutex>
#include <QProcess>
#include <QUrl>

namespace Shell {
namespace {
QMutex hookLock;
OpenHook& hookSlot()
{
    static OpenHook hook;
    return hook;
}
}  // namespace

void SetOpenHook(OpenHook hook)
{
    QMutexLocker lock(&hookLock);
    hookSlot() = std::move(hook);
}

bool OpenDocument(const String& target)
{
    if (target.isEmpty())
        return false;
    OpenHook hook;
    {
        QMutexLocker lock(&hookLock);
        hook = hookSlot();
    }
    if (hook)
        return hook(target);
    return QProcess::startDetached(QStringLiteral("xdg-open"), {target});
}

bool StartProgram(const String& program, const QStringList& arguments, const String& workingFolder)
{
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, arguments, workingFolder);
}

bool IsWebUrl(const String& url)
{
    const QUrl u(url.trimmed(), QUrl::TolerantMode);
    if (!u.isValid())
        return false;
    const String scheme = u.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !u.host().isEmpty();
}

}  // namespace Shell
