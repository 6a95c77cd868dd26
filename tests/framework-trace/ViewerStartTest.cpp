// Starting the outside viewer: only a configured executable file is started, by argument vector
// (path, "-a", pid), and the channel waits for the viewer's start event.
#include "TraceReader.h"
#include "framework/core/DebugChannel.h"
#include "framework/core/DebugTrace.h"
#include "platform/win/NamedEvent.h"
#include "platform/win/Registry.h"
#include "support/Scoped.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <thread>
#include <unistd.h>

namespace {

class ViewerStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Marker = Env.WorkFolder() + QStringLiteral("/viewer-args");
        MarkerEnv.Set("TRACE_VIEWER_MARKER", QFile::encodeName(Marker));
    }

    // A viewer stand-in that appends its argument vector, one per line, to the marker file.
    QString WriteViewer(const QString& FileName, bool Executable)
    {
        const QString path = Env.WorkFolder() + u'/' + FileName;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$TRACE_VIEWER_MARKER\"\n");
        f.close();
        QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
        if (Executable)
            perms |= QFile::ExeOwner;
        QFile::setPermissions(path, perms);
        return path;
    }

    void ConfigureViewer(const QString& Path)
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\DbTrace\\Viewer"), true));
        reg.WriteString(QStringLiteral("DbTraceViewer"), Path);
    }

    QStringList WaitForMarkerLines(int Lines)
    {
        for (int i = 0; i < 500; ++i) {
            QFile f(Marker);
            if (f.open(QIODevice::ReadOnly)) {
                const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
                if (lines.size() >= Lines)
                    return lines;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

    // Plays the started viewer's handshake: once it has run, set the start event.
    std::thread AnswerStart()
    {
        return std::thread([this] {
            if (WaitForMarkerLines(3).isEmpty())
                return;
            if (auto start = TNamedEvent::Open(QString::fromLatin1(DbTraceStartEventName)))
                start->SetEvent();
        });
    }

    TTraceTestEnvironment Env;
    QString Marker;
    testsupport::ScopedEnv MarkerEnv;
};

TEST_F(ViewerStartTest, NothingStartsUnlessTheValueNamesAnExecutableFile)
{
    const QString script = WriteViewer(QStringLiteral("not-executable.sh"), false);
    const std::vector<std::pair<const char*, QString>> cases = {
        {"no value", QString()},
        {"empty value", QStringLiteral("")},
        {"missing file", Env.WorkFolder() + QStringLiteral("/missing")},
        {"folder", Env.WorkFolder()},
        {"not executable", script},
        {"bare program name", QStringLiteral("sh")},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        if (!value.isNull())
            ConfigureViewer(value);
        TMapFileChannel channel(true);
        QElapsedTimer timer;
        timer.start();
        channel.StartDebugViewer();
        EXPECT_LT(timer.elapsed(), 1000) << "waited for a viewer that was never started";
        EXPECT_FALSE(TNamedEvent::Exists(QString::fromLatin1(DbTraceStartEventName)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(QFile::exists(Marker));
}

TEST_F(ViewerStartTest, ExecutableViewerGetsPathDashAAndPidWithoutAShell)
{
    // Shell characters in the name stay part of the name: there is no command line to inject into.
    const QString viewer = WriteViewer(QStringLiteral("view er;touch pwned"), true);
    ConfigureViewer(viewer);
    std::thread answer = AnswerStart();
    TMapFileChannel channel(true);
    channel.StartDebugViewer();
    answer.join();
    const QStringList lines = WaitForMarkerLines(3);
    ASSERT_EQ(lines.size(), 3) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[0], QFileInfo(viewer).absoluteFilePath());
    EXPECT_EQ(lines[1], QStringLiteral("-a"));
    EXPECT_EQ(lines[2], QString::number(::getpid()));
    EXPECT_FALSE(QFile::exists(Env.WorkFolder() + QStringLiteral("/pwned")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
    // The channel made the start event for this handshake only and removes it.
    EXPECT_FALSE(TNamedEvent::Exists(QString::fromLatin1(DbTraceStartEventName)));
}

TEST_F(ViewerStartTest, FirstMessageStartsTheViewerOncePerTracer)
{
    ConfigureViewer(WriteViewer(QStringLiteral("viewer.sh"), true));
    std::thread answer = AnswerStart();
    TDebugTracer tracer;
    tracer.SetActive(true);
    tracer.SetAutoStart(true);
    tracer.LogMsg(QStringLiteral("first"));
    answer.join();
    tracer.LogMsg(QStringLiteral("second"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(WaitForMarkerLines(3).size(), 3);  // one start: three lines, not six
    EXPECT_EQ(tracer.MessageCount(), 2);
}

}  // namespace
