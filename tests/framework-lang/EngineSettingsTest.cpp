// The engine hands its two settings lists to the store while it lives: the store itself knows no
// engine (it is headless), so this is where the two meet.
#include "LangFixture.h"
#include "framework/core/CLSettings.h"
#include "support/QtPrint.h"

TEST_F(LangTest, EngineHandsItsListsToTheSettingsStoreWhileItLives)
{
    TCLSettings* s = GetCLSettings();
    EXPECT_EQ(s->GetSettingString("Path.Skins"), "");
    EXPECT_EQ(s->GetSettingString("App.Name"), "SettingName");

    TForm owner;  // the engine belongs to a form
    auto* engine = new TCLEngine(&owner);
    // Its built-in defaults, below every file.
    EXPECT_EQ(s->GetSettingString("Path.Skins"), "skins");
    EXPECT_EQ(s->GetSettingString("Path.Languages"), "lang");
    // Lines added later are seen at once: the store reads the engine's own lists.
    engine->SettingOverwrite()->Add("App.Name=OverrideName");
    engine->SettingDefault()->Add("OnlyDefault=1");
    EXPECT_EQ(s->GetSettingString("App.Name"), "OverrideName");
    EXPECT_TRUE(s->GetSettingExists("OnlyDefault"));
    // A second engine hands nothing in: the first one's lists stay.
    {
        TForm other;
        auto* second = new TCLEngine(&other);
        second->SettingOverwrite()->Add("App.Name=SecondName");
        EXPECT_EQ(s->GetSettingString("App.Name"), "OverrideName");
    }

    delete engine;
    EXPECT_EQ(s->GetSettingString("App.Name"), "SettingName");
    EXPECT_EQ(s->GetSettingString("Path.Skins"), "");
    EXPECT_FALSE(s->GetSettingExists("OnlyDefault"));
}
