#include "platform/win/Shell.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QThread>
#include <QUrl>

namespace Shell {
namespace {
QMutex hookLock;
OpenHook& hookSlot()
{
    static OpenHook hook;
    return hook;
}

thread_local OpenFailureWatch* currentWatch = nullptr;

// Starts xdg-open as a child whose end is watched: a failure status goes to aFailed from the event
// loop. The child keeps the program's output channels, as a detached one does, and the process
// object is never destroyed while xdg-open runs (its destructor would kill it, and with it a
// browser that a desktop without its own opener runs in the foreground): it deletes itself when
// xdg-open ends, and one still running when the program ends is left to run on.
bool StartWatched(const String& target, const OpenFailed& aFailed)
{
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    process->setProgram(QStringLiteral("xdg-open"));
    process->setArguments({target});
    QObject::connect(process, &QProcess::finished, process,
                     [process, target, aFailed](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if (status == QProcess::CrashExit)
                             aFailed(target, QStringLiteral("the desktop's opener stopped unexpectedly"));
                         else if (exitCode != 0)
                             aFailed(target, OpenerExitText(exitCode));
                     });
    process->start();
    if (!process->waitForStarted(-1)) {
        delete process;
        return false;
    }
    return true;
}
}  // namespace

OpenFailureWatch::OpenFailureWatch(OpenFailed aHandler) : FHandler(std::move(aHandler)), FOuter(currentWatch)
{
    currentWatch = this;
}

OpenFailureWatch::~OpenFailureWatch()
{
    currentWatch = FOuter;
}

String OpenerExitText(int exitCode)
{
    switch (exitCode) {
    case 1:
        return QStringLiteral("the desktop's opener did not understand the request");
    case 2:
        return QStringLiteral("the file or folder does not exist");
    case 3:
        return QStringLiteral("this desktop has no program set to open it");
    case 4:
        return QStringLiteral("the program set to open it failed");
    default:
        return QStringLiteral("the desktop's opener failed (status %1)").arg(exitCode);
    }
}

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
    OpenFailureWatch* watch = currentWatch;
    bool started = false;
    if (hook)
        started = hook(target);
    else if (watch && watch->FHandler && QCoreApplication::instance()
             && QThread::currentThread() == QCoreApplication::instance()->thread())
        started = StartWatched(target, watch->FHandler);
    else
        started = QProcess::startDetached(QStringLiteral("xdg-open"), {target});
    if (!started && watch && watch->FHandler) {
        ++watch->FReportedAtOnce;
        watch->FHandler(target, String());
    }
    return started;
}

bool StartProgram(const String& program, const QStringList& arguments, const String& workingFolder)
{
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, arguments, workingFolder);
}

String ShownTarget(const String& target)
{
    if (!IsWebUrl(target))
        return target;
    return QUrl(target.trimmed(), QUrl::TolerantMode).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

bool IsWebUrl(const String& url)
{
    const QUrl u(url.trimmed(), QUrl::TolerantMode);
    if (!u.isValid())
        return false;
    const String scheme = u.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !u.host().isEmpty();
}

String DesktopTarget(const String& url, const String& programFolder)
{
    const String text = url.trimmed();
    if (text.isEmpty())
        return String();
    if (IsWebUrl(text))
        return text;
    if (programFolder.isEmpty())
        return String();
    // A page of the program's own: a plain absolute path (what "%EXEPATH%" settings give) or a
    // file: URL on this machine.
    String path;
    QUrl fileUrl;
    if (text.startsWith(u'/')) {
        path = text;
    } else {
        fileUrl = QUrl(text, QUrl::StrictMode);
        if (!fileUrl.isValid() || fileUrl.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
            return String();
        const String host = fileUrl.host();
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
            return String();
        path = fileUrl.path(QUrl::FullyDecoded);
        if (!path.startsWith(u'/'))
            return String();
    }
    if (path.contains(QChar()))
        return String();
    const String folder = QFileInfo(programFolder).canonicalFilePath();
    const QFileInfo info(path);
    const String real = info.canonicalFilePath();
    // Links and ".." steps are resolved first, so neither leads out of the folder.
    if (folder.isEmpty() || real.isEmpty() || !real.startsWith(folder + u'/') || !QFileInfo(real).isFile())
        return String();
    if (fileUrl.isEmpty())
        return real;
    QUrl target = QUrl::fromLocalFile(real);
    target.setQuery(fileUrl.query(QUrl::FullyEncoded), QUrl::StrictMode);
    target.setFragment(fileUrl.fragment(QUrl::FullyEncoded), QUrl::StrictMode);
    return target.toString(QUrl::FullyEncoded);
}

}  // namespace Shell
