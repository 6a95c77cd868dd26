// Program entry: hands the main window class to the runner and ends when it returns.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("quillory"));
    label.show();
    return app.exec();
}
