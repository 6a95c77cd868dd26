// quillory_skinpack <folder>/skin.ini <file.skn>: reads a skin folder with the program's own skin
// store and writes it as a ".skn" file, so a shipped file always holds what our reader reads.
#include "Components/skin/SkinData.h"
#include <QApplication>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: quillory_skinpack <folder>/skin.ini <file.skn>\n");
        return 2;
    }
    TspSkinData store;
    try {
        store.LoadFromFile(args[1]);
        if (store.Empty) {
            std::fprintf(stderr, "quillory_skinpack: %s is no complete skin folder\n", qPrintable(args[1]));
            return 1;
        }
        store.SaveToCompressedFile(args[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillory_skinpack: %s: %s\n", qPrintable(args[1]), e.what());
        return 1;
    }
    if (!QFileInfo(args[2]).isFile()) {
        std::fprintf(stderr, "quillory_skinpack: %s was not written\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
