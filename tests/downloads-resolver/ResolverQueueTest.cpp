// KYouTube tasks of the download queue resolve through the real resolver and download the media
// of the demo service end to end; a task whose resolution fails ends failed instead of holding its
// slot.
#include "ResolverProbe.h"
#include "downloads/FLVGetResolver.h"
#include "downloads/FLVGetSettings.h"
#include "downloads/MultiDownloader.h"
#include "support/DemoService.h"
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
class ResolverQueue : public DemoServiceTest {
protected:
    void SetUp() override
    {
        DemoServiceTest::SetUp();
        // The message picks its text by whether service is set, so a null service fails the
        // assertion without being dereferenced.
        ASSERT_TRUE(service && service->isRunning()) << (service ? service->error().toStdString() : "");
        ASSERT_TRUE(dir.isValid());
        // Settings holding the shipped address are redirected to this test's own service; the
        // others are kept as they are.
        for (const auto& kv : DemoService::shippedSettings())
            settings.insert(kv.first, QString(kv.second).replace(QStringLiteral("http://127.0.0.1:18475"), service->baseUrl()));
        InstallFLVGetResolver();
    }
    void TearDown() override
    {
        // The factory is set through a free function and not on a queue, so it is cleared here or
        // it would carry over into later tests.
        SetDownloadResolverFactory(nullptr);
        DemoServiceTest::TearDown();
    }

    QTemporaryDir dir;
    QHash<QString, QString> settings;
};

// The stream types ffprobe finds in a file, one per line.
QString streamTypes(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                        QStringLiteral("stream=codec_type"), QStringLiteral("-of"),
                                        QStringLiteral("csv=p=0"), file});
    // A program that cannot start also makes waitForFinished() return false. The failure comes
    // back as ordinary text, so the caller's check for "audio" can print the reason.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("ffprobe failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

TEST_F(ResolverQueue, KYouTubeTaskDownloadsTheResolvedMedia)
{
    struct Case {
        const char* name;
        const char* method;       // the "GetMethod" setting
        const char* id;
        EDownloadState final;
        const char* streamPath;   // what the task downloads (nullptr: nothing)
    } cases[] = {
        {"info page", "0", "abc123", KFinished, "/get_video?asv=3&video_id=abc123&t=TKabc123"},
        {"watch page", "1", "abc123", KFinished, "/get_video?asv=3&video_id=abc123&t=TKabc123"},
        {"watch page falls back to the info page", "1", "nomatch", KFinished,
         "/get_video?asv=3&video_id=nomatch&t=TKnomatch"},
        {"stream map", "2", "abc123", KFinished, "/media/abc123.high.flv"},
        {"no token", "0", "notoken", KFailed, nullptr},
        {"unknown method", "9", "abc123", KFailed, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->reset());
        // insert() overwrites the previous case's method and leaves the other settings alone.
        settings.insert(QStringLiteral("GetMethod"), QString::fromLatin1(c.method));

        // A new queue for each case makes item 0 this case's task.
        TMultiDownloader queue;
        queue.SetMaxTasks(1);
        int beforeGets = 0;
        // The settings are loaded inside this handler, so the resolver gets the method of the
        // current case; the counter shows that it ran once per task.
        queue.OnBeforeFlvGet = [&](TObject* Sender) {
            ++beforeGets;
            LoadFLVGetSettings(dynamic_cast<TYoutubeFLVGet*>(Sender), [&](const String& name) { return settings.value(name); });
        };
        QStringList finishedFiles;
        queue.OnFinishedEvent = [&](TObject*, int, const String& FileName, const String&, Int64) { finishedFiles << FileName; };
        std::vector<EDownloadState> states;
        queue.OnStateChanged = [&](TObject*, int, EDownloadState s) { states.push_back(s); };

        // Id and method together name the file, such as abc123-0.mtd and abc123-9.mtd, so a file
        // left by an earlier case cannot upset the exists check of a failing one.
        const QString target = dir.filePath(QStringLiteral("%1-%2.mtd").arg(QLatin1String(c.id), QLatin1String(c.method)));
        ASSERT_TRUE(queue.Append(settings.value(QStringLiteral("DownloadURL")) + QLatin1String(c.id), target, true, KYouTube,
                                 QString()));
        queue.Resume();
        TDownloadItem* task = queue.DownloadList()->GetItem(0);
        ASSERT_TRUE(WaitUntil([&] { return task->DownloadState() == KFinished || task->DownloadState() == KFailed; }));
        // Events run on for 200 ms after the end state, so a repeated resolution or a second
        // finish report would still show in the checks below.
        RunEventsFor(200);
        EXPECT_EQ(task->DownloadState(), c.final);
        EXPECT_EQ(beforeGets, 1);
        // A failed task still counts as unfinished, hence 1 for the failing cases.
        EXPECT_EQ(queue.UnfinishedTasksCount(), c.final == KFinished ? 0 : 1);

        // The log is copied before service->get() fetches the expected bytes, so that fetch cannot
        // pass for the queue's last request.
        const QStringList requests = [&] {
            QStringList out;
            for (const DemoService::Request& r : service->log())
                out << r.path;
            return out;
        }();
        ASSERT_FALSE(requests.isEmpty());
        EXPECT_EQ(requests.first(), QStringLiteral("/dl?v=%1").arg(QLatin1String(c.id)));
        // Without a stream path the task must leave no file and must never have asked for media.
        if (!c.streamPath) {
            EXPECT_TRUE(finishedFiles.isEmpty());
            EXPECT_FALSE(QFile::exists(target));
            for (const QString& r : requests)
                EXPECT_FALSE(r.startsWith(QLatin1String("/get_video?")) || r.startsWith(QLatin1String("/media/"))) << r.toStdString();
            continue;
        }
        EXPECT_EQ(requests.last(), QLatin1String(c.streamPath));
        ASSERT_EQ(finishedFiles, QStringList{target});
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray expected = service->get(QLatin1String(c.streamPath));
        // The size floor keeps two empty or very short replies from passing as equal media.
        ASSERT_GT(expected.size(), 1000);
        EXPECT_TRUE(f.readAll() == expected);
        EXPECT_TRUE(streamTypes(target).contains(QLatin1String("audio"))) << streamTypes(target).toStdString();
    }
}
}  // namespace
