// Entry of the test programs that show browser views (the browser component, the main window,
// the player): the program's link schemes are registered before the QApplication exists, as the
// program's own main does, since the browser engine takes them only then.
#include "Components/browser/HwbEngine.h"
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    InitHostedWBEngine();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
