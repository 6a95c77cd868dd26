#pragma once
// Helpers shared by the single-request tests: serving the main thread's events (the events under
// test arrive through it) and reading and writing the files a request lands in.
#include "framework/SingleDownloader.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

namespace httptest {

// Serves the main thread's events for a while.
inline void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Waits (serving events) until the component is idle again; false on time-out.
inline bool waitIdle(TSingleDownloader& d, int ms)
{
    QElapsedTimer t;
    t.start();
    while (d.Busy() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !d.Busy();
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

}  // namespace httptest
