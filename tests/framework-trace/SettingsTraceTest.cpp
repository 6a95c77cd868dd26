// The settings store's one diagnostic: a key no layer holds reads as empty and leaves exactly one
// "Setting Not Found :" line with the tag "CLSettings" in the trace.
#include "TraceReader.h"
#include "framework/core/CLSettings.h"
#include "framework/core/DebugTrace.h"
#include <QDir>
#include <QFile>
#include "support/Scoped.h"
#include <gtest/gtest.h>

TEST(SettingsTrace, MissingKeyLeavesOneTaggedLine)
{
    TTraceTestEnvironment env;
    const QString program = env.WorkFolder() + "/program";
    QDir().mkpath(program);
    {
        QFile f(program + "/const.dat");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[setting]\nApp.ConfigPath=Word\nSetting.NoAllUser=1\nPresent=x\n");
    }
    const testsupport::ScopedEnv programEnv("QUILLORY_PROGRAM_DIR", program);

    TDebugTracer* tracer = GetDebugTracer();
    tracer->SetAutoStart(false);
    tracer->SetActive(true);
    const auto quiet = testsupport::OnScopeExit([tracer] { tracer->SetActive(false); });
    TCLSettings* settings = GetCLSettings();
    const auto freeStore = testsupport::OnScopeExit([] { FreeCLSettings(); });
    {
        TTraceReader reader;
        ASSERT_TRUE(reader.Ready());
        if (tracer->Channel())
            tracer->Channel()->SetAutoFlush(false);
        reader.Read();  // whatever the store's creation traced

        EXPECT_EQ(settings->GetSettingString("Present"), "x");
        EXPECT_EQ(settings->GetSettingString("Nowhere.Key"), "");
        EXPECT_EQ(settings->GetSettingInteger("Nowhere.Int"), 0);
        const auto records = reader.Read();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].Text, "Setting Not Found :Nowhere.Key");
        EXPECT_EQ(records[0].Tag, QByteArray("CLSettin"));  // tags are cut to 8 bytes
        EXPECT_EQ(records[1].Text, "Setting Not Found :Nowhere.Int");
    }
}
