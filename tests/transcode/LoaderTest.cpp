// Run-time loading: sonames, version check, failure messages, unloading.
#include "Components/transcode/core/FFLoad.h"
#include "Components/transcode/core/FFmpegApi.h"
#include "Components/transcode/core/FFLog.h"
#include "platform/rtl/SysUtils.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <dlfcn.h>
extern "C" {
#include <libavutil/ffversion.h>
}

namespace {

TEST(LoaderTest, LoadsTheEncoderSetFromTheSystemAndUnloadsIt)
{
    TFFLoader& l = FFLoader();
    l.SetLibraryPath(QString());
    ASSERT_TRUE(l.Load(EncoderLibraries)) << l.LastErrMsg().toStdString();
    EXPECT_TRUE(l.Loaded(EncoderLibraries));
    EXPECT_FALSE(l.Loaded(avDevice));
    ASSERT_NE(ff::avcodec_find_encoder_by_name, nullptr);
    EXPECT_NE(ff::avcodec_find_encoder_by_name("libmp3lame"), nullptr);
    EXPECT_EQ(AV_VERSION_MAJOR(ff::swresample_version()), LIBSWRESAMPLE_VERSION_MAJOR);
    l.Unload(EncoderLibraries);
    EXPECT_FALSE(l.Loaded(avCodec));
    EXPECT_EQ(ff::av_malloc, nullptr);
    EXPECT_EQ(ff::avcodec_open2, nullptr);
}

TEST(LoaderTest, AFolderWithoutTheLibrariesFallsBackToTheSystemSearch)
{
    QTemporaryDir dir;
    TFFLoader& l = FFLoader();
    l.SetLibraryPath(dir.path());
    QString cwd = QDir::currentPath();
    QByteArray path = qgetenv("PATH");
    EXPECT_TRUE(l.Load(DecoderLibraries)) << l.LastErrMsg().toStdString();
    // The loader never touches the working folder or PATH.
    EXPECT_EQ(QDir::currentPath(), cwd);
    EXPECT_EQ(qgetenv("PATH"), path);
    l.Unload(DecoderLibraries);
}

struct BadLibrary {
    const char* Name;
    QString Folder;         // folder handed to the loader
    const char* File;       // the library that fails
    const char* Reason;     // the end of the message
};

TEST(LoaderTest, ABadLibraryGivesTheMessageAndUnloadsTheSet)
{
    QTemporaryDir garbage;
    QFile f(garbage.filePath("libavcodec.so.59"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a library");
    f.close();
    const BadLibrary cases[] = {
        {"wrong version", FAKE_LIB_DIR, "libswscale.so.6", "version 5.9.100 found, major version 6 expected"},
        {"not a shared object", garbage.path(), "libavcodec.so.59", "file too short"},
    };
    for (const BadLibrary& c : cases) {
        TFFLoader& l = FFLoader();
        l.SetLibraryPath(c.Folder);
        EXPECT_FALSE(l.Load(EncoderLibraries)) << c.Name;
        QString prefix = QStringLiteral("Load library %1/%2 error: ").arg(c.Folder, c.File);
        EXPECT_TRUE(l.LastErrMsg().startsWith(prefix)) << l.LastErrMsg().toStdString();
        EXPECT_TRUE(l.LastErrMsg().endsWith(c.Reason)) << l.LastErrMsg().toStdString();
        // Everything the set had loaded before the failure is gone again.
        EXPECT_FALSE(l.Loaded(avUtil)) << c.Name;
        EXPECT_FALSE(l.Loaded(swResample)) << c.Name;
        EXPECT_EQ(ff::av_log_set_callback, nullptr) << c.Name;
    }
    FFLoader().SetLibraryPath(QString());
}

TEST(LoaderTest, DataEntriesAreBoundByName)
{
    void* h = dlopen("libavutil.so.57", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    // avutil's release text, a data entry: what the bound address reads is the library's text.
    const auto* release = static_cast<const char*>(BindVariable("libavutil.so.57", h, "av_util_ffversion"));
    ASSERT_NE(release, nullptr);
    EXPECT_STREQ(release, "FFmpeg version " FFMPEG_VERSION);
    // An absent entry: nothing when it is optional, else the message.
    EXPECT_EQ(BindVariable("libavutil.so.57", h, "no_such_entry", true), nullptr);
    try {
        BindVariable("libavutil.so.57", h, "no_such_entry");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith("Load variable no_such_entry@libavutil.so.57 error: ")) << e.Message().toStdString();
        EXPECT_GT(e.Message().size(), QString("Load variable no_such_entry@libavutil.so.57 error: ").size());
    }
    dlclose(h);
}

// With InstallLogger the logger's callback is FFmpeg's from the moment avutil is loaded: FFmpeg's
// own lines reach OnLog. Without it FFmpeg keeps its default printer and OnLog hears nothing.
TEST(LoaderTest, InstallLoggerDecidesWhetherFFmpegsLinesReachTheLogger)
{
    TFFLoader& l = FFLoader();
    l.SetLibraryPath(QString());
    int round = 0;
    for (bool install : {true, false, true}) {
        ++round;   // a new text each time: a repeated line is only counted
        l.SetInstallLogger(install);
        ASSERT_TRUE(l.Load(avUtil)) << l.LastErrMsg().toStdString();
        TFFLogger* logger = FFLogger();
        logger->SetTriggerEventInMainThread(false);
        QStringList lines;
        logger->OnLog = [&](TObject*, Cardinal, TLogLevel, const QString& m) { lines << m; };
        ff::av_log(nullptr, AV_LOG_ERROR, "a line of FFmpeg's, round %d\n", round);
        logger->OnLog = nullptr;
        EXPECT_EQ(lines.contains(QString("a line of FFmpeg's, round %1").arg(round)), install) << round;
        l.Unload(avUtil);
    }
    l.SetInstallLogger(true);
}

TEST(LoaderTest, AMissingFunctionGivesItsMessage)
{
    void* h = dlopen("libavutil.so.57", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    EXPECT_NE(BindFunction("libavutil.so.57", h, "av_malloc"), nullptr);
    EXPECT_EQ(BindFunction("libavutil.so.57", h, "no_such_function", true), nullptr);
    try {
        BindFunction("libavutil.so.57", h, "no_such_function");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith("Load function no_such_function@libavutil.so.57 error: ")) << e.Message().toStdString();
    }
    dlclose(h);
}

TEST(LoaderTest, EmptySetIsRefused)
{
    EXPECT_ANY_THROW(FFLoader().Loaded(TLibraries(0)));
    EXPECT_ANY_THROW(FFLoader().Unload(TLibraries(0)));
}

bool AlwaysTrue(void*) { return true; }
bool AlwaysFalse(void*) { return false; }

TEST(LoaderTest, InterruptRegistryAnswersPerThread)
{
    TInterruptCB& r = InterruptRegistry();
    int a = 0, b = 0;
    auto me = std::this_thread::get_id();
    r.Add(me, &a, AlwaysTrue);
    r.Add(me, &a, AlwaysTrue);   // the same entry twice counts once
    EXPECT_EQ(r.Count(), 1);
    EXPECT_EQ(InterruptCallback(nullptr), 1);
    bool otherThread = true;
    std::thread([&] { otherThread = InterruptRegistry().Interrupt(std::this_thread::get_id()); }).join();
    EXPECT_FALSE(otherThread);
    r.Remove(me, &a, AlwaysTrue);
    r.Add(me, &b, AlwaysFalse);
    EXPECT_EQ(InterruptCallback(nullptr), 0);
    // The list itself, under the registry's lock until it is given back.
    {
        QList<TInterruptCB::Entry>& list = r.LockList();
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list[0].ThreadID, me);
        EXPECT_EQ(list[0].Sender, &b);
        EXPECT_EQ(list[0].Proc, &AlwaysFalse);
        r.UnlockList();
    }
    std::thread([&] { InterruptRegistry().Add(std::this_thread::get_id(), &a, AlwaysTrue); }).join();
    EXPECT_EQ(r.Count(), 2);
    r.Clear();
    EXPECT_EQ(r.Count(), 0);
}

} // namespace
