// The settings loader over the settings store itself, and the OnBeforeGet handler that uses the
// process-wide store.
#include "ResolverProbe.h"
#include "downloads/FLVGetSettings.h"
#include "framework/core/CLSettings.h"
#include <QDir>
#include <QTemporaryDir>
#include "support/Scoped.h"
#include <gtest/gtest.h>

namespace {
const QList<QPair<QString, QString>> kSettings = {
    {"WatchPattern", "var swfArgs = \\{(.*)\\};"},
    {"WatchPattern2", "flashvars=\"([^\"]*)\""},
    {"FLVSplitStr", ","},
    {"FLVNeedDecode", "1"},
    {"FLVGetVideoURI", "http://h:1/get_video?asv=3&video_id="},
    {"WatchURL", "http://h:1/watch?v="},
    {"GetInfoURL", "http://h:1/get_video_info?&video_id="},
    {"GetMethod", "$2"},
    {"FLVURLFormat", "%0:s&sig=%16:s"},
};

QStringList loaded(const TYoutubeFLVGet& f)
{
    return {f.YoutubeWatchPattern(), f.YoutubeWatchPattern2(), f.SplitStr(), f.NeedURLDecode() ? "1" : "0",
            f.YoutubeGetVideoURI(), f.YoutubeWatchURI(), f.YoutubeGetInfoURI(), QString::number(int(f.Method())),
            f.FLVURLFormat()};
}

TEST(FLVGetStore, StoreAndBeforeGetHandlerLoadTheNineSettings)
{
    // The store reads and writes under the XDG folders: all of them point into a temporary folder.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const char* names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"};
    const QString paths[] = {home.path(), home.path() + "/config", home.path() + "/xdg"};
    testsupport::ScopedEnv env;
    for (int i = 0; i < 3; ++i) {
        QDir().mkpath(paths[i]);
        env.Set(names[i], paths[i]);
    }
    QStringList want;
    for (const auto& kv : kSettings)
        want << kv.second;
    want[3] = "1";
    want[7] = "2";
    {
        // The store goes before the variables it was made under are put back.
        const auto freeStore = testsupport::OnScopeExit([] { FreeCLSettings(); });
        TCLSettings* store = GetCLSettings(QStringLiteral("resolver-test.dat"));
        ASSERT_TRUE(store->UserDataPath().startsWith(home.path())) << store->UserDataPath().toStdString();
        for (const auto& kv : kSettings)
            store->SetSettingString(kv.first, kv.second);

        TYoutubeFLVGet fromStore;
        LoadFLVGetSettings(&fromStore, store);
        EXPECT_EQ(loaded(fromStore), want);

        // The handler takes the process-wide store and leaves anything but a resolver alone.
        TYoutubeFLVGet viaHandler;
        FLVGetBeforeGet(&viaHandler);
        EXPECT_EQ(loaded(viaHandler), want);
        TComponent other;
        FLVGetBeforeGet(&other);
        FLVGetBeforeGet(nullptr);
    }
}
}  // namespace
