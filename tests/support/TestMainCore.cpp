// Test entry of the programs that test the headless libraries: a QCoreApplication exists for the
// whole run, so worker threads can call into the main thread and timers and sockets have an event
// loop; no window system is touched.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
