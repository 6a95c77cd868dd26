// The peer of the start bench: the least a program needs to show a page in a browser view. One
// top-level QWebEngineView of the main window's outer size, the view settings of the program's
// result view, loading the address given; composed with the software scene graph, as the program's
// views are (Components/browser/HwbEngine.cpp), so that both sides draw the same way.
// bench_start_peer WIDTH HEIGHT URL
#include <QApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QUrl>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    // As the program does before its application object: contexts shared with the view.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QWebEngineView view;
    QWebEngineSettings* s = view.page()->settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    view.resize(std::atoi(argv[1]), std::atoi(argv[2]));
    view.load(QUrl(QString::fromLocal8Bit(argv[3]), QUrl::TolerantMode));
    view.show();
    return app.exec();
}
