// quillory_skingen <skin name> <folder>: draws the named skin and writes it as a skin folder
// (skin.ini and its pictures). Fails, writing nothing, when a text colour of the skin has too
// little contrast against the background it is drawn on.
#include "Components/skin/SkinData.h"
#include "tools/skins/SkinGen.h"
#include <QApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: quillory_skingen <%s> <folder>\n", qPrintable(skingen::ThemeNames().join(u'|')));
        return 2;
    }
    skingen::Theme theme;
    if (!skingen::ThemeByName(args[1], &theme)) {
        std::fprintf(stderr, "quillory_skingen: no skin named %s\n", qPrintable(args[1]));
        return 2;
    }
    TspSkinData store;
    skingen::ContrastCheck check;
    skingen::BuildSkin(theme, &store, &check);
    const QStringList failures = check.Failures();
    if (!failures.isEmpty()) {
        std::fprintf(stderr, "quillory_skingen: %s: text below %.1f:1 contrast:\n", qPrintable(theme.Name),
                     skingen::kMinContrast);
        for (const QString& f : failures)
            std::fprintf(stderr, "  %s\n", qPrintable(f));
        return 1;
    }
    const QString folder = QDir(args[2]).absolutePath() + u'/';
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "quillory_skingen: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    try {
        store.StoreToDisk(folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillory_skingen: %s\n", e.what());
        return 1;
    }
    std::printf("%s: %s\n", qPrintable(theme.Name), qPrintable(check.Summary()));
    return 0;
}
