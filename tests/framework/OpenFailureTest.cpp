// What the desktop's opener says when it opens nothing reaches the one who asked. Stand-ins for
// xdg-open on PATH behave as the real one does: without any program to open a target it prints
// "xdg-open: no method available for opening '...'" on its error output and exits with 3, well
// after it was started; with one it exits with 0.
#include "framework/core/uCommonFunc.h"
#include "platform/win/Shell.h"
#include "support/Scoped.h"
#include "support/Wait.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct Report {
    QString target, why;
};

// A folder holding an executable "xdg-open" that records its argument and then exits with aStatus.
std::unique_ptr<QTemporaryDir> StandInOpener(int aStatus, const QString& aMessage = QString())
{
    auto dir = std::make_unique<QTemporaryDir>();
    QFile f(dir->filePath("xdg-open"));
    if (!f.open(QIODevice::WriteOnly))
        return nullptr;
    f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"%1\"\n%2exit %3\n")
                .arg(dir->filePath("opened.txt"),
                     aMessage.isEmpty() ? QString() : QStringLiteral("echo \"%1\" >&2\n").arg(aMessage))
                .arg(aStatus)
                .toUtf8());
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return dir;
}

QStringList Opened(const QTemporaryDir& aDir)
{
    QFile f(aDir.filePath("opened.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

}  // namespace

TEST(OpenFailure, TheOpenersVerdictReachesTheWatchThatAsked)
{
    struct Case {
        const char* name;
        int status;         // the stand-in's exit status
        QString why;        // what the watch hears; empty: nothing
    };
    const Case cases[] = {
        {"no program for it", 3, "this desktop has no program set to open it"},
        {"the program failed", 4, "the program set to open it failed"},
        {"a missing file", 2, "the file or folder does not exist"},
        {"opened", 0, QString()},
    };
    const QString url = QStringLiteral("http://127.0.0.1:9/support?ACTION=support");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opener = StandInOpener(c.status, QStringLiteral("xdg-open: no method available for opening '%1'").arg(url));
        ASSERT_TRUE(opener);
        const testsupport::ScopedEnv path("PATH", opener->path());
        QList<Report> heard;
        {
            Shell::OpenFailureWatch watch([&heard](const String& target, const String& why) { heard << Report{target, why}; });
            EXPECT_TRUE(OpenURLInBrowser(url)) << "xdg-open started";
            EXPECT_EQ(watch.ReportedAtOnce(), 0);
        }
        // The opener's end comes after the watch has gone (as after the about window closed): the
        // call still reports to the handler it was made under.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !Opened(*opener).isEmpty(); }, 10000));
        if (c.why.isEmpty()) {
            testsupport::RunEventsFor(300);
            EXPECT_TRUE(heard.isEmpty());
        } else {
            ASSERT_TRUE(testsupport::WaitUntil([&] { return !heard.isEmpty(); }, 10000));
            ASSERT_EQ(heard.size(), 1);
            EXPECT_EQ(heard[0].target, url);
            EXPECT_EQ(heard[0].why, c.why);
        }
        EXPECT_EQ(Opened(*opener), QStringList{url}) << "one argument, as given";
    }
}

TEST(OpenFailure, AMissingOpenerIsReportedAtOnceAndOnlyUnderAWatch)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const testsupport::ScopedEnv path("PATH", empty.path());
    QList<Report> outer, inner;
    Shell::OpenFailureWatch outerWatch([&outer](const String& t, const String& w) { outer << Report{t, w}; });
    {
        Shell::OpenFailureWatch innerWatch([&inner](const String& t, const String& w) { inner << Report{t, w}; });
        EXPECT_FALSE(Shell::OpenDocument(QStringLiteral("/music/a.mp3")));
        EXPECT_EQ(innerWatch.ReportedAtOnce(), 1);
    }
    // The innermost watch hears; once it has gone the outer one does again.
    ASSERT_EQ(inner.size(), 1);
    EXPECT_EQ(inner[0].target, QStringLiteral("/music/a.mp3"));
    EXPECT_TRUE(inner[0].why.isEmpty()) << "empty: the opener could not be started";
    EXPECT_TRUE(outer.isEmpty());
    EXPECT_FALSE(Shell::OpenDocument(QStringLiteral("/music")));
    ASSERT_EQ(outer.size(), 1);
    EXPECT_EQ(outerWatch.ReportedAtOnce(), 1);
}
