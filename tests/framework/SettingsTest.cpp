#include "framework/core/CLSettings.h"
#include "framework/core/DebugTrace.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Strings.h"
#include "support/QtPrint.h"
#include "support/Scoped.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>

namespace {
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sets "Big" to 64 KiB while a disk fills up half-way through the write: the file size limit
// makes the write fail the same way (root ignores folder permissions, not this limit).
void setBigValueOnAFullDisk(TCLSettings* s)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit lim = old;
    lim.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &lim);
    s->SetSettingstring("Big", QString(64 * 1024, u'x'));
    setrlimit(RLIMIT_FSIZE, &old);
}

// A private program folder, user folder and all-users folder for each test.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        program = root.path() + "/program";
        QDir().mkpath(program);
        // Also the cases' own changes of these variables are undone when the fixture goes.
        env.Set("QUILLORY_PROGRAM_DIR", program);
        env.Set("XDG_CONFIG_HOME", root.path() + "/home/.config");
        env.Set("XDG_CONFIG_DIRS", root.path() + "/allusers");
    }
    void TearDown() override { FreeCLSettings(); }
    void shipConst(const QByteArray& text) { writeFile(program + "/const.dat", text); }
    void shipOem(const QByteArray& text) { writeFile(program + "/oem.const.dat", text); }
    QString userFolder() const { return root.path() + "/home/.config/Word/"; }
    QString allUsersFolder() const { return root.path() + "/allusers/Word/"; }

    QTemporaryDir root;
    QString program;
    testsupport::ScopedEnv env;
};
}  // namespace

TEST_F(SettingsTest, LayersWinInOrderAndAnEmptyValueCounts)
{
    shipConst("[setting]\nApp.ConfigPath=Word\nSetting.NoAllUser=1\nA=const\nB=const\nC=const\nD=const\nSkin=Shiny\n"
              "All=const\nBelowUser=const\nEmptyOem=const\n");
    shipOem("[setting]\nB=oem\nC=oem\nAll=oem\nBelowUser=oem\nEmptyOem=\n");
    writeFile(userFolder() + "setting.dat", "[setting]\nC=user\nSkin=\nD=user\nAll=user\nBelowUser=user\n");
    // The two lists the engine hands in (tests/framework-lang/EngineSettingsTest.cpp).
    TStringList overwrite, defaults;
    overwrite.Add("D=override");
    defaults.Add("E=default");
    overwrite.Add("All=override");
    defaults.Add("All=default");
    defaults.Add("BelowUser=default");
    defaults.Add("EmptyOem=default");
    defaults.Add("Path.Skins=skins");
    TCLSettings::SetEngineLists(&overwrite, &defaults);

    TCLSettings* s = GetCLSettings();
    struct Case { const char* key; const char* expected; };
    const Case cases[] = {
        {"A", "const"}, {"B", "oem"}, {"C", "user"}, {"D", "override"}, {"E", "default"},
        {"Skin", ""},  // present with an empty value in setting.dat: ends the search there
        {"Path.Skins", "skins"}, {"path.skins", "skins"}, {"c", "user"},
        {"All", "override"},     // present in all five layers
        {"BelowUser", "user"},   // setting.dat, oem, const and the defaults
        {"EmptyOem", ""},        // an empty oem value hides const.dat and the defaults
    };
    for (const auto& c : cases)
        EXPECT_EQ(s->GetSettingString(c.key), c.expected) << c.key;
    EXPECT_TRUE(s->GetSettingExists("E"));
    EXPECT_FALSE(s->GetSettingExists("Missing"));
    EXPECT_EQ(s->GetSettingString("Missing"), "");
    EXPECT_EQ(s->GetSettingInteger("Missing"), 0);
    EXPECT_FALSE(s->GetSettingBool("Missing"));

    TCLSettings::SetEngineLists(nullptr, nullptr);  // without lists the two layers are skipped
    EXPECT_EQ(s->GetSettingString("D"), "user");
    EXPECT_EQ(s->GetSettingString("All"), "user");
    EXPECT_EQ(s->GetSettingString("E"), "");

    // Deleting the line from setting.dat (seen at once with NoCache) brings the shipped value back.
    s->SetNoCache(true);
    writeFile(userFolder() + "setting.dat", "[setting]\nC=user\n");
    EXPECT_EQ(s->GetSettingString("Skin"), "Shiny");
    EXPECT_EQ(s->GetSettingString("All"), "oem");
    EXPECT_EQ(s->GetSettingString("c"), "user");
}

TEST_F(SettingsTest, TypedValuesAndConversions)
{
    shipConst("[setting]\nApp.ConfigPath=Word\nSetting.NoAllUser=1\nT1=1\nT2=2\nTt=true\nTy=yes\nH=$1F\nX=0x10\nBad=12abc\n"
              "F1=1.5\nF2=2,25\nR=1,2,3,4\nR3=5,6,7\n");
    TCLSettings* s = GetCLSettings();
    EXPECT_TRUE(s->GetSettingBool("T1"));
    EXPECT_TRUE(s->GetSettingBool("T2"));
    EXPECT_FALSE(s->GetSettingBool("Tt"));
    EXPECT_FALSE(s->GetSettingBool("Ty"));
    EXPECT_EQ(s->GetSettingInteger("H"), 31);
    EXPECT_EQ(s->GetSettingInteger("X"), 16);
    EXPECT_EQ(s->GetSettingInteger("Bad"), 0);
    EXPECT_DOUBLE_EQ(s->GetSettingFloat("F1"), 1.5);
    EXPECT_DOUBLE_EQ(s->GetSettingFloat("F2"), 2.25);
    TRect r{9, 9, 9, 9};
    s->GetSettingRect("R3", r);
    EXPECT_EQ(r, (TRect{9, 9, 9, 9}));
    s->GetSettingRect("R", r);
    EXPECT_EQ(r, (TRect{1, 2, 3, 4}));

    s->SetSettingFloat("Update.LastDate", 45000.25);
    s->SetSettingRect("Win", TRect{-1, 2, 300, 400});
    s->SetSettingBool("Flag", true);
    const QByteArray file = readFile(userFolder() + "setting.dat");
    EXPECT_TRUE(file.contains("Update.LastDate=45000.25")) << file.toStdString();
    EXPECT_TRUE(file.contains("Win=-1,2,300,400"));
    EXPECT_TRUE(file.contains("Flag=1"));
    EXPECT_DOUBLE_EQ(s->GetSettingFloat("Update.LastDate"), 45000.25);

    s->SetSettingsecString("Secret", QString::fromUtf8("pa\u00dfw\u00f6rd \u4f60"));
    EXPECT_NE(s->GetSettingString("Secret"), QString::fromUtf8("pa\u00dfw\u00f6rd \u4f60"));
    EXPECT_EQ(s->GetSettingsecString("Secret"), QString::fromUtf8("pa\u00dfw\u00f6rd \u4f60"));
}

TEST_F(SettingsTest, LineBreaksInAValueNeverAddLinesToTheFile)
{
    shipConst("[setting]\nApp.ConfigPath=Word\nSetting.NoAllUser=1\n");
    TCLSettings* s = GetCLSettings();
    const int tracedBefore = GetDebugTracer()->MessageCount();
    s->SetSettingstring("Plain", "one line");
    EXPECT_EQ(GetDebugTracer()->MessageCount(), tracedBefore) << "a plain value leaves no trace";
    s->SetSettingstring("MusicSaveTo", "/music\r\nTemporaryDir=/\n[other]");
    EXPECT_EQ(GetDebugTracer()->MessageCount(), tracedBefore + 1) << "the stripped line breaks are traced";
    // A name cannot hold a line break or "=" (its line would name another key): refused and traced.
    for (const char* name : {"Evil\nRunTimes", "Evil=RunTimes", ""})
        s->SetSettingstring(name, "5");
    EXPECT_EQ(GetDebugTracer()->MessageCount(), tracedBefore + 4);
    FreeCLSettings();
    TMemIniFile ini(userFolder() + "setting.dat");
    EXPECT_EQ(ini.ReadString("setting", "MusicSaveTo", "?"), "/musicTemporaryDir=/[other]");
    EXPECT_FALSE(ini.ValueExists("setting", "TemporaryDir"));
    EXPECT_FALSE(ini.SectionExists("other"));
    EXPECT_EQ(ini.ReadString("setting", "RunTimes", ""), "1");
    EXPECT_FALSE(ini.ValueExists("setting", "Evil"));
    TStringList names;
    ini.ReadSection("setting", &names);
    EXPECT_EQ(names.Count(), 3) << "RunTimes, Plain and MusicSaveTo only";
}

TEST_F(SettingsTest, SettingFileIsReplacedWholeOrNotAtAll)
{
    shipConst("[setting]\nApp.ConfigPath=Word\nSetting.NoAllUser=1\n");
    TCLSettings* s = GetCLSettings();
    s->SetSettingstring("Skin", "Shiny");
    const QByteArray before = readFile(userFolder() + "setting.dat");
    ASSERT_TRUE(before.contains("Skin=Shiny"));
    const int tracedBefore = GetDebugTracer()->MessageCount();
    setBigValueOnAFullDisk(s);
    EXPECT_EQ(readFile(userFolder() + "setting.dat"), before) << "the old file is intact";
    EXPECT_EQ(QDir(userFolder()).entryList(QDir::Files | QDir::Hidden), QStringList({"setting.dat"})) << "no temporary file is left";
    EXPECT_EQ(GetDebugTracer()->MessageCount(), tracedBefore + 1) << "the failure is traced, not raised";
    EXPECT_EQ(s->GetSettingString("Big").size(), 64 * 1024) << "the value is still held in memory";

    // Batched writes reach the disk once, at EndUpdate.
    s->BeginUpdate();
    s->SetSettingstring("Big", "small");
    s->SetSettingInteger("Count", 3);
    EXPECT_EQ(readFile(userFolder() + "setting.dat"), before);
    s->EndUpdate();
    const QByteArray after = readFile(userFolder() + "setting.dat");
    EXPECT_TRUE(after.contains("Big=small\r\n") && after.contains("Count=3\r\n")) << after.toStdString();
}

// Setting a value to what the file already holds leaves the file alone (every write replaces it
// and waits for the disk); a changed value, or any value after a failed write, writes it.
TEST_F(SettingsTest, AnUnchangedValueDoesNotRewriteTheFile)
{
    shipConst("[setting]\nApp.ConfigPath=Word\nSetting.NoAllUser=1\nFromConst=1\n");
    TCLSettings* s = GetCLSettings();
    const QString file = userFolder() + "setting.dat";
    // A line added behind the store's back goes when the store writes the file again.
    auto mark = [&] {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("; untouched\r\n");
    };
    auto rewritten = [&] { return !readFile(file).contains("; untouched"); };
    s->SetSettingstring("TemporaryDir", "/tmp/dl");
    mark();
    s->SetSettingstring("TemporaryDir", "/tmp/dl");
    EXPECT_FALSE(rewritten()) << "the same value again";
    s->SetSettingBool("Flag", true);
    EXPECT_TRUE(rewritten()) << "a new value";
    mark();
    s->SetSettingBool("Flag", true);
    EXPECT_FALSE(rewritten());
    // A value only the shipped file has is written to the user's file when set.
    s->SetSettingstring("FromConst", "1");
    EXPECT_TRUE(rewritten());
    EXPECT_TRUE(readFile(file).contains("FromConst=1\r\n"));

    // A batch (a dialog's OK) writes the file once at its end, and not at all when it set every
    // value as it was.
    mark();
    s->BeginUpdate();
    s->SetSettingstring("TemporaryDir", "/tmp/dl");
    s->SetSettingBool("Flag", true);
    s->EndUpdate();
    EXPECT_FALSE(rewritten()) << "a batch of unchanged values";
    s->BeginUpdate();
    s->SetSettingstring("TemporaryDir", "/tmp/dl2");
    EXPECT_FALSE(rewritten()) << "inside the batch";
    s->SetSettingBool("Flag", true);
    s->EndUpdate();
    EXPECT_TRUE(rewritten()) << "a batch with one new value";
    EXPECT_TRUE(readFile(file).contains("TemporaryDir=/tmp/dl2\r\n"));
    mark();
    s->BeginUpdate();
    s->EndUpdate();
    EXPECT_FALSE(rewritten()) << "the batch before wrote its change, this one has none";
    s->SetSettingstring("TemporaryDir", "/tmp/dl");

    // A failed write leaves the file behind memory: the next set writes even an unchanged value.
    setBigValueOnAFullDisk(s);
    EXPECT_FALSE(readFile(file).contains("Big="));
    s->SetSettingstring("TemporaryDir", "/tmp/dl");
    EXPECT_TRUE(readFile(file).contains("Big=")) << "the held value reaches the file";
    // So does an empty batch after a failed write.
    s->SetSettingstring("Big", "");
    setBigValueOnAFullDisk(s);
    ASSERT_FALSE(readFile(file).contains("Big=xx"));
    s->BeginUpdate();
    s->EndUpdate();
    EXPECT_TRUE(readFile(file).contains("Big=xx")) << "a batch after a failed write";
}

TEST_F(SettingsTest, FloatsAreWrittenWithADotWhateverTheLocale)
{
    shipConst("[setting]\nApp.ConfigPath=Word\nSetting.NoAllUser=1\nComma=0,5\nDot=0.5\n");
    {
        const auto relocale = testsupport::OnScopeExit([saved = QLocale()] { QLocale::setDefault(saved); });
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        TCLSettings* s = GetCLSettings();
        s->SetSettingFloat("Update.LastDate", 45000.125);
        EXPECT_DOUBLE_EQ(s->GetSettingFloat("Comma"), 0.5);
        EXPECT_DOUBLE_EQ(s->GetSettingFloat("Dot"), 0.5);
    }
    TCLSettings* s = GetCLSettings();
    EXPECT_TRUE(readFile(userFolder() + "setting.dat").contains("Update.LastDate=45000.125\r\n"));
    EXPECT_DOUBLE_EQ(s->GetSettingFloat("Update.LastDate"), 45000.125);
}

TEST_F(SettingsTest, StartCounterFirstAndSecondStart)
{
    shipConst("[setting]\nApp.ConfigPath=Word\nSetting.NoAllUser=1\n");
    TCLSettings* s = GetCLSettings();
    EXPECT_EQ(s->RunTimes(), 0);
    EXPECT_EQ(s->UserDataPath(), userFolder());
    TMemIniFile first(userFolder() + "setting.dat");
    EXPECT_EQ(first.ReadString("setting", "RunTimes", ""), "1");
    FreeCLSettings();

    s = GetCLSettings();
    EXPECT_EQ(s->RunTimes(), 1);
    TMemIniFile second(userFolder() + "setting.dat");
    EXPECT_EQ(second.ReadString("setting", "RunTimes", ""), "2");
}

TEST_F(SettingsTest, ShowAgainMemory)
{
    shipConst("[setting]\nApp.ConfigPath=Word\nSetting.NoAllUser=1\n");
    TCLSettings* s = GetCLSettings();
    EXPECT_TRUE(s->GetMessageShowAgainFlag(24));
    EXPECT_EQ(s->GetMessageShowAgainResult(24), 1);
    s->SetMessageShowAgainFlag(24, false);
    s->SetMessageShowAgainResult(24, 2);
    s->SetMessageShowAgainFlag(19, false);
    FreeCLSettings();
    s = GetCLSettings();
    EXPECT_FALSE(s->GetMessageShowAgainFlag(24));
    EXPECT_EQ(s->GetMessageShowAgainResult(24), 2);
    s->ClearShowAgainFlag();
    const QByteArray file = readFile(userFolder() + "setting.dat");
    EXPECT_FALSE(file.contains("[ShowAgain]"));
    EXPECT_FALSE(file.contains("[ShowAgainModuleResult]"));
    EXPECT_TRUE(s->GetMessageShowAgainFlag(24));
    EXPECT_TRUE(s->GetMessageShowAgainFlag(19));
}

TEST_F(SettingsTest, UserDataFolderChoice)
{
    struct Case {
        const char* name;
        QByteArray constText;
        QByteArray userFlag;  // empty: no UserFlag.ini
        bool allUsersCreatable;
        bool expectAllUsers;
        const char* expectFlag;  // "" = file must not exist
    };
    const Case cases[] = {
        {"no flag, writable", "[setting]\nApp.ConfigPath=Word\n", "", true, true, "1"},
        {"no flag, not creatable", "[setting]\nApp.ConfigPath=Word\n", "", false, false, "0"},
        {"flag 1, not creatable", "[setting]\nApp.ConfigPath=Word\n", "[Flag]\nAllUsers=1\n", false, false, "0"},
        {"flag 1, writable", "[setting]\nApp.ConfigPath=Word\n", "[Flag]\nAllUsers=1\n", true, true, "1"},
        {"flag 0, not creatable", "[setting]\nApp.ConfigPath=Word\n", "[Flag]\nAllUsers=0\n", false, false, "0"},
        {"NoAllUser, flag 1 kept", "[setting]\nApp.ConfigPath=Word\nSetting.NoAllUser=1\n", "[Flag]\nAllUsers=1\n", true, false, "1"},
        {"flag 0, writable", "[setting]\nApp.ConfigPath=Word\n", "[Flag]\nAllUsers=0\n", true, false, "0"},
        {"NoAllUser", "[setting]\nApp.ConfigPath=Word\nSetting.NoAllUser=1\n", "", true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir base;
        qputenv("XDG_CONFIG_HOME", (base.path() + "/home").toUtf8());
        // A regular file in the way makes the all-users folder impossible to create, even as root.
        writeFile(base.path() + "/blocker", "x");
        qputenv("XDG_CONFIG_DIRS", (base.path() + (c.allUsersCreatable ? "/all" : "/blocker/all")).toUtf8());
        shipConst(c.constText);
        if (!c.userFlag.isEmpty())
            writeFile(base.path() + "/home/Word/UserFlag.ini", c.userFlag);
        TCLSettings* s = GetCLSettings();
        EXPECT_EQ(s->AllUser(), c.expectAllUsers);
        EXPECT_EQ(s->UserDataPath(), c.expectAllUsers ? base.path() + "/all/Word/" : base.path() + "/home/Word/");
        EXPECT_TRUE(QFile::exists(s->UserDataPath() + "setting.dat"));
        TMemIniFile flag(base.path() + "/home/Word/UserFlag.ini");
        if (*c.expectFlag)
            EXPECT_EQ(flag.ReadString("Flag", "AllUsers", "?"), c.expectFlag);
        else
            EXPECT_FALSE(QFile::exists(base.path() + "/home/Word/UserFlag.ini"));
        FreeCLSettings();
    }
}

TEST_F(SettingsTest, FolderWordFromTheProgramPathWhenNoConfigPath)
{
    shipConst("[setting]\nSetting.NoAllUser=1\n");
    TCLSettings* s = GetCLSettings();
    QString expected = QCoreApplication::applicationFilePath();
    expected.replace('/', '_');
    EXPECT_EQ(s->ConfigPathWord(), expected);
    EXPECT_TRUE(s->UserDataPath().endsWith("/" + expected + "/"));
}

TEST_F(SettingsTest, SlowLanguageLookupAndRunDays)
{
    shipConst("[setting]\nApp.ConfigPath=Word\nSetting.NoAllUser=1\nLanguage=English\nPath.Languages=lang\\sub\n");
    writeFile(program + "/lang/sub/English.lan", "[Main]\nHello=Hello\n");
    writeFile(program + "/lang/sub/Deutsch.lan", "[Main]\nHello=Gr\xFC\xDF Gott\n");  // Windows-1252 bytes
    TCLSettings* s = GetCLSettings();
    EXPECT_EQ(s->SlowGetLanguageString("main", "HELLO", "?"), "Hello");
    s->SetSettingstring("Language.Force", "Deutsch");
    EXPECT_EQ(s->SlowGetLanguageString("Main", "Hello", "?"), QString::fromUtf8("Gr\u00fc\u00df Gott"));
    EXPECT_EQ(s->SlowGetLanguageString("Main", "Missing", "fallback"), "fallback");

    // Every folder of this installation was made just now: whole days since then are 0 (a time
    // read in the wrong unit or epoch would give thousands).
    EXPECT_EQ(s->GetRunDays(), 0);
}
