#pragma once
// Helpers shared by the single-request tests: serving the main thread's events (the events under
// test arrive through it) and reading and writing the files a request lands in.
#include "framework/core/SingleDownloader.h"
#include "support/Wait.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

namespace httptest {

// Waits (serving events) until the component is idle again; false on time-out.
inline bool waitIdle(TSingleDownloader& d, int ms)
{
    return testsupport::WaitUntil([&] { return !d.Busy(); }, ms);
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
