#include "Components/browser/HwbEngine.h"
#include <QCoreApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebEngineUrlScheme>
#include <unistd.h>

const QStringList& HostedWBLinkSchemes()
{
    static const QStringList schemes = {QStringLiteral("xqv"), QStringLiteral("zolt")};
    return schemes;
}

const String& HostedWBMediaScheme()
{
    static const String scheme = QStringLiteral("qvmedia");
    return scheme;
}

void InitHostedWBEngine()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    for (const String& name : HostedWBLinkSchemes()) {
        QWebEngineUrlScheme scheme(name.toLatin1());
        // "xqv:ACTION=..." carries no host: the whole rest is the path. Not a local scheme: the
        // service's pages (Hot Songs) come from the web, and the engine lets no web page follow a
        // link to a local scheme; the links never load anything (the owner's navigation handler
        // takes them, the scheme's handler refuses the rest).
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        scheme.setFlags({});
        QWebEngineUrlScheme::registerScheme(scheme);
    }
    {
        // Media for the local movie page: a local scheme, so that a file: page may load it.
        QWebEngineUrlScheme scheme(HostedWBMediaScheme().toLatin1());
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The views draw with the software scene graph. With a hardware one, a window holding a view
    // is composed through OpenGL: every flush of the window, a button's hover as much as a closing
    // dialog's hole, copies the whole window into a texture and draws it back, which without a
    // GPU (a virtual machine, a remote X display, Xvfb) costs the main thread 50-100 ms per change
    // (bench/add-stall). Our pages are static HTML; they lose nothing. QT_QUICK_BACKEND still
    // chooses another graphics stack for a machine that needs it.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (geteuid() == 0) {
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        if (!flags.contains("--no-sandbox")) {
            flags = flags.isEmpty() ? QByteArray("--no-sandbox") : flags + " --no-sandbox";
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
        }
    }
}
