// The registry stand-in: one INI store under the user's config folder, a section per key path.
#include "TraceReader.h"
#include "framework/core/DebugChannel.h"
#include "platform/win/Registry.h"

#include <gtest/gtest.h>
#include <QFile>

namespace {

class RegistryTest : public ::testing::Test {
protected:
    // Reads the file from disk at each call, bypassing TRegistry, so the checks see what was
    // really stored. A file that cannot be opened gives an empty text, which makes a contains()
    // check fail.
    QString StoreText()
    {
        QFile f(TRegistry::StoreFileName());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    TTraceTestEnvironment Env;
};

TEST_F(RegistryTest, StoreLivesInTheConfigFolder)
{
    EXPECT_EQ(TRegistry::StoreFileName(), Env.ConfigFolder() + QStringLiteral("/quillory/registry.ini"));
}

TEST_F(RegistryTest, WritesAndReadsStringValuesBySection)
{
    TRegistry reg;
    // With false as second argument a missing key is not created, and the failed attempt must
    // leave no key behind for KeyExists to find.
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\Software\\DbTrace\\Viewer"), false));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("\\Software\\DbTrace\\Viewer")));
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\DbTrace\\Viewer\\"), true));
    // The leading and trailing backslashes are both stripped, so differently written paths end in
    // the same section.
    EXPECT_EQ(reg.CurrentPath(), QStringLiteral("Software\\DbTrace\\Viewer"));
    reg.WriteString(QStringLiteral("DbTraceViewer"), QStringLiteral("/opt/viewer dir/DbTraceViewer"));
    reg.CloseKey();
    EXPECT_TRUE(StoreText().contains(QStringLiteral("[Software\\DbTrace\\Viewer]")));
    EXPECT_TRUE(StoreText().contains(QStringLiteral("DbTraceViewer=/opt/viewer dir/DbTraceViewer")));

    TRegistry again;
    // Keys and values are matched without regard to case, although the file keeps the spelling
    // used when writing.
    EXPECT_TRUE(again.KeyExists(QStringLiteral("\\software\\dbtrace\\VIEWER")));
    // No value was written directly under this key; it opens because it is the parent of the
    // Viewer section. The next path has no leading backslash and is therefore resolved below it.
    ASSERT_TRUE(again.OpenKeyReadOnly(QStringLiteral("\\Software\\DbTrace")));
    ASSERT_TRUE(again.OpenKeyReadOnly(QStringLiteral("Viewer")));  // relative to the open key
    EXPECT_TRUE(again.ValueExists(QStringLiteral("dbtraceviewer")));
    EXPECT_EQ(again.ReadString(QStringLiteral("DBTRACEVIEWER")), QStringLiteral("/opt/viewer dir/DbTraceViewer"));
    EXPECT_EQ(again.ReadString(QStringLiteral("Missing")), QString());
    // A key opened read-only rejects writes with an exception, not with a silent loss of the
    // value.
    EXPECT_THROW(again.WriteString(QStringLiteral("x"), QStringLiteral("y")), ERegistryException);
    EXPECT_EQ(DebugViewerPath(), QStringLiteral("/opt/viewer dir/DbTraceViewer"));

    // The earlier CloseKey left this object without a current key, so it must open one again
    // before deleting. The second delete returns false because the value is already gone.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\DbTrace\\Viewer"), false));
    EXPECT_TRUE(reg.DeleteValue(QStringLiteral("DbTraceViewer")));
    EXPECT_FALSE(reg.DeleteValue(QStringLiteral("DbTraceViewer")));
    EXPECT_EQ(DebugViewerPath(), QString());
}

TEST_F(RegistryTest, OtherRootsGetTheirOwnSections)
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\DbTrace\\Viewer"), true));
    reg.WriteString(QStringLiteral("DbTraceViewer"), QStringLiteral("machine"));
    // The current user's sections carry no root name, while other roots put theirs in front, so
    // equal paths under two roots do not collide. The key is still open here, so WriteString alone
    // must have reached the file.
    EXPECT_TRUE(StoreText().contains(QStringLiteral("[HKEY_LOCAL_MACHINE\\Software\\DbTrace\\Viewer]")));
    EXPECT_EQ(DebugViewerPath(), QString());  // the viewer path is the current user's value
}

// Without an open key, reads quietly yield an empty result, while a write throws because it has no
// section to go to.
TEST_F(RegistryTest, UnopenedKeyReadsNothingAndRefusesWrites)
{
    TRegistry reg;
    EXPECT_EQ(reg.ReadString(QStringLiteral("a")), QString());
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("a")));
    EXPECT_THROW(reg.WriteString(QStringLiteral("a"), QStringLiteral("b")), ERegistryException);
}

}  // namespace
