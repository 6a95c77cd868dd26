// The single request against the loopback demo service: media that it serves whole, and the media
// ids whose transfer it breaks on purpose.
#include "framework/SingleDownloader.h"
#include "support/DemoService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
class SingleDownloaderDemo : public DemoServiceTest {};

struct Outcome {
    int files = 0;
    int errors = 0;
    int strings = 0;
};

Outcome fetchFile(const QString& url, const QString& target)
{
    Outcome o;
    TSingleDownloader d;
    d.OnDoneFile = [&](TObject*, const String&, Int64) { ++o.files; };
    d.OnDoneString = [&](TObject*, const String&) { ++o.strings; };
    d.OnError = [&](TObject*) { ++o.errors; };
    d.SetURL(url);
    d.SetFileName(target);
    d.GetFile();
    QElapsedTimer t;
    t.start();
    while (d.Busy() && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(d.Busy());
    return o;
}

TEST_F(SingleDownloaderDemo, MediaLandsWholeAndBrokenTransfersFailWithTheTargetUntouched)
{
    ASSERT_TRUE(service && service->isRunning()) << (service ? service->error().toStdString() : "");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    const QString path = QStringLiteral("/media/abc123.low.flv");
    const QByteArray expected = service->get(path);
    ASSERT_FALSE(expected.isEmpty());
    const QString whole = dir.filePath("new/folder/abc123.flv");
    const Outcome ok = fetchFile(service->baseUrl() + path, whole);
    EXPECT_EQ(ok.files, 1);
    EXPECT_EQ(ok.errors, 0);
    QFile f(whole);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), expected);

    for (const char* id : {"e404", "short", "reset", "nolen"}) {
        const QString target = dir.filePath(QStringLiteral("%1.flv").arg(QLatin1String(id)));
        {
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        const Outcome o = fetchFile(service->baseUrl() + QStringLiteral("/media/%1.low.flv").arg(QLatin1String(id)), target);
        EXPECT_EQ(o.errors, 1) << id;
        EXPECT_EQ(o.files + o.strings, 0) << id;
        QFile t(target);
        ASSERT_TRUE(t.open(QIODevice::ReadOnly));
        EXPECT_EQ(t.readAll(), QByteArray("old")) << id;
    }
    // No temporary file of a failed transfer is left beside the targets.
    QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    EXPECT_EQ(names, (QStringList{"e404.flv", "nolen.flv", "reset.flv", "short.flv"}));

    // The requests went out as HTTP/1.0.
    for (const DemoService::Request& r : service->log(QStringLiteral("/media/")))
        EXPECT_EQ(r.version, QStringLiteral("HTTP/1.0")) << r.path.toStdString();
}
}  // namespace
