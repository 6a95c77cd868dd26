// Skin and language switching through the engine: lists, menus, fall-backs, events and settings.
#include "LangFixture.h"
#include "TraceReader.h"
#include "framework/CLSettings.h"
#include "framework/DebugTrace.h"
#include "platform/gui/Menus.h"
#include "skin/fixture/SkinFixture.h"
#include "support/QtPrint.h"
#include <QFile>
#include <QTemporaryDir>

namespace {
// A real ".skn" file: the test skin written by the store's own writer.
QByteArray testSkn()
{
    static const QByteArray bytes = [] {
        QTemporaryDir dir;
        skinfixture::BuildSkinFile(dir.path() + "/skin", dir.path() + "/test.skn");
        QFile f(dir.path() + "/test.skn");
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    return bytes;
}

// The skin messages a window received.
class SkinWatcher : public TForm {
public:
    SkinWatcher() : TForm(nullptr) {}
    QList<UINT> seen;
    void WndProc(TMessage& m) override
    {
        if (m.Msg == WM_SKINCHANGING || m.Msg == WM_SKINCHANGED || m.Msg == WM_SKINCHANGEEND)
            seen << m.Msg;
        TForm::WndProc(m);
    }
};

// Trace lines written while listening. One reader for the whole program: the tracer keeps the
// channel it first attached to.
class TraceLines {
public:
    TraceLines()
    {
        reader();
        GetDebugTracer()->SetAutoStart(false);
        GetDebugTracer()->SetActive(true);
        read();  // what earlier tests left
    }
    ~TraceLines() { GetDebugTracer()->SetActive(false); }
    QStringList read()
    {
        QStringList out;
        for (const TTraceRecord& r : reader().Read())
            out << QString::fromUtf8(r.Text);
        return out;
    }

private:
    static TTraceReader& reader()
    {
        static TTraceReader r(64 + 65536);
        return r;
    }
};

QStringList namesOf(TStrings* list)
{
    QStringList out;
    for (int i = 0; i < list->Count(); ++i)
        out << list->Strings(i);
    return out;
}

QStringList captionsOf(TMenuItem* parent)
{
    QStringList out;
    for (int i = 0; i < parent->Count(); ++i)
        out << parent->Items(i)->Caption();
    return out;
}

QStringList checkedOf(TMenuItem* parent)
{
    QStringList out;
    for (int i = 0; i < parent->Count(); ++i)
        if (parent->Items(i)->Checked())
            out << parent->Items(i)->Caption();
    return out;
}

// A window whose engine has the menus the test gives it, loaded like the main window.
struct Window {
    Window(TMenuItem* skinMenu, TMenuItem* languageMenu, bool skinnableForm = true)
    {
        store = new TCLMultiLangData;
        form = new TfrmMain(store, true, [=](TCLEngine* e) {
            e->SetSkinMenuItem(skinMenu);
            e->SetLanguageMenuItem(languageMenu);
            e->SkinData()->SetSkinnableForm(skinnableForm);
            // The skin's interface strings, with one text of the skin's own.
            auto* strings = new TspResourceStrData(e->Owner());
            strings->SetResStr("MSG_BTN_YES", "Yes (skin)");
            e->SkinData()->SetResourceStrData(strings);
        });
        engine = form->CLEngine;
    }
    ~Window()
    {
        delete form;
        delete store;
    }
    TCLMultiLangData* store;
    TfrmMain* form;
    TCLEngine* engine;
};
}  // namespace

TEST_F(LangTest, SkinListAndMenuFromTheFilesFound)
{
    for (const char* f : {"skins/Blue.skn", "skins/Blue.nsf.skn", "skins/aqua.nsf.skn", "skins/default.skn",
                          "skins/Ocean.Deep.skn"})
        writeProgramFile(f, testSkn());
    writeProgramFile("skins/readme.txt", "not a skin");
    TMenuItem skins;
    Window w(&skins, nullptr, false);
    EXPECT_EQ(namesOf(w.engine->SkinList()), (QStringList{"Default", "aqua", "Blue", "Ocean.Deep"}));
    EXPECT_EQ(captionsOf(&skins), (QStringList{"Default", "aqua", "Blue", "Ocean.Deep"}));
    EXPECT_EQ(checkedOf(&skins), QStringList{"Default"});
    EXPECT_TRUE(skins.Visible());
    EXPECT_EQ(w.engine->Skin(), "Default");

    int changes = 0;
    w.engine->OnSkinChanged = [&](TObject* sender) {
        EXPECT_EQ(sender, w.engine);
        ++changes;
    };
    struct Step { int item; const char* skin; bool skinnable; };
    const Step steps[] = {
        {1, "aqua", false},  // only aqua.nsf.skn: the frame is left to the system
        {2, "Blue", true},   // Blue.skn is taken before Blue.nsf.skn
        {3, "Ocean.Deep", true},
        {0, "Default", true},  // default.skn takes the place of the stored skin
    };
    for (const Step& s : steps) {
        skins.Items(s.item)->Click();
        EXPECT_EQ(w.engine->Skin(), s.skin);
        EXPECT_EQ(w.form->spSkinData->SkinnableForm(), s.skinnable) << s.skin;
        EXPECT_EQ(checkedOf(&skins), QStringList{s.skin});
        EXPECT_EQ(GetCLSettings()->GetSettingString("Skin"), s.skin);
    }
    EXPECT_EQ(changes, 4);
    QFile::remove(programPath("skins/default.skn"));
    w.engine->SetSkin("aqua");
    w.engine->SetSkin("Default");  // no file now: the flag of load time returns
    EXPECT_FALSE(w.form->spSkinData->SkinnableForm());
    EXPECT_EQ(changes, 6);
}

// The window's skin menu may hold an entry "&Default" of its own: it becomes Default's entry,
// and the menu lists every skin once.
TEST_F(LangTest, SkinMenuTakesOverItsOwnDefaultEntry)
{
    writeProgramFile("skins/Blue.skn", testSkn());
    TMenuItem skins;
    auto* own = new TMenuItem(&skins);
    own->SetCaption("&Default");
    skins.Add(own);
    Window w(&skins, nullptr);
    EXPECT_EQ(captionsOf(&skins), (QStringList{"&Default", "Blue"}));
    EXPECT_EQ(checkedOf(&skins), QStringList{"&Default"});
    skins.Items(1)->Click();
    EXPECT_EQ(w.engine->Skin(), "Blue");
    EXPECT_EQ(checkedOf(&skins), QStringList{"Blue"});
    own->Click();
    EXPECT_EQ(w.engine->Skin(), "Default");
    EXPECT_EQ(checkedOf(&skins), QStringList{"&Default"});
}

TEST_F(LangTest, SkinFallBacksAndAMenuWithoutFiles)
{
    writeProgramFile("evil.skn", "dummy");
    writeProgramFile("skins/readme.txt", "no skins here");
    GetCLSettings()->SetSettingstring("Skin", "Missing");
    TMenuItem skins;
    Window w(&skins, nullptr);
    EXPECT_EQ(w.engine->Skin(), "Default");
    EXPECT_EQ(GetCLSettings()->GetSettingString("Skin"), "Default");
    EXPECT_EQ(namesOf(w.engine->SkinList()), QStringList{"Default"});
    EXPECT_FALSE(skins.Visible());
    EXPECT_EQ(skins.Count(), 0);
    // A name that would leave the skins folder counts as a missing file.
    for (const char* name : {"../evil", "..\\evil", "sub/evil"}) {
        w.engine->SetSkin("Blue");
        w.engine->SetSkin(name);
        EXPECT_EQ(w.engine->Skin(), "Default") << name;
    }
}

TEST_F(LangTest, SavedSkinWithOnlyTheFramelessFileLoadsAtStart)
{
    writeProgramFile("skins/Blue.nsf.skn", testSkn());
    GetCLSettings()->SetSettingstring("Skin", "Blue");
    Window w(nullptr, nullptr);
    EXPECT_EQ(w.engine->Skin(), "Blue");
    EXPECT_FALSE(w.form->spSkinData->Empty);
    EXPECT_EQ(w.form->spSkinData->SkinName, "Fixture");
    EXPECT_FALSE(w.form->spSkinData->SkinnableForm());
    EXPECT_EQ(GetCLSettings()->GetSettingString("Skin"), "Blue");
}

TEST_F(LangTest, LanguageSwitchTranslatesStoresAndTellsTheWindow)
{
    writeProgramFile("lang/German.lan",
                     "[Info]\nLanguage=Deutsch\nTranslator=Hans\n[AppRes]\nAppName=Quillorie\n"
                     "[TfrmMain]\nbtnOption.Caption=&Optionen...\n[SkinRes]\nMSG_BTN_OK=Gut\nMSG_BTN_YES=Ja\nMSG_SKIN_EXTRA=Extra\n");
    writeProgramFile("lang/french.lan", "[AppRes]\nAppName=Quillori\n[TfrmMain]\nbtnOption.Caption=&Options (fr)\n");
    // Left out of the list; choosing "English" loads it (it holds the built-in name here).
    writeProgramFile("lang/English.lan", "[AppRes]\nAppName=Quillory\n");
    writeProgramFile("evil.lan", "[AppRes]\nAppName=Evil\n");
    GetCLSettings()->SetSettingstring("Language", "German");
    TMenuItem languages;
    Window w(nullptr, &languages);
    TspResourceStrData* strings = w.form->spSkinData->ResourceStrData();

    // Loaded: the saved language is in place, without a change event.
    EXPECT_EQ(w.engine->Language(), "German");
    EXPECT_EQ(w.engine->LanguageTranslator(), "Hans");
    EXPECT_EQ(w.form->btnOption->Caption(), "&Optionen...");
    EXPECT_EQ(namesOf(w.engine->LanguageList()), (QStringList{"English", "french", "German"}));
    EXPECT_EQ(captionsOf(&languages), (QStringList{"English", "french", "German"}));
    EXPECT_EQ(checkedOf(&languages), QStringList{"German"});
    EXPECT_EQ(w.engine->AppTitle(), "Quillorie  1.2.3.4");

    int changes = 0;
    QString aboutCaptionWhileApplying;
    w.engine->OnLanguageChanged = [&](TObject* sender) {
        EXPECT_EQ(sender, w.engine);
        ++changes;
    };
    w.form->CLMultiLang->OnChangeLanguage = [&](TObject*) {
        aboutCaptionWhileApplying = w.engine->GetLibString("TfrmCLAboutForm.Caption");
    };

    struct Step { std::function<void()> choose; const char* language; const char* option; const char* title; const char* translator; };
    const Step steps[] = {
        {[&] { languages.Items(1)->Click(); }, "french", "&Options (fr)", "Quillori  1.2.3.4", ""},
        {[&] { w.engine->SetLanguage("English"); }, "English", "&Options...", "Quillory  1.2.3.4", ""},
        {[&] { w.engine->SetLanguage("German"); }, "German", "&Optionen...", "Quillorie  1.2.3.4", "Hans"},
        {[&] { w.engine->SetLanguage("Klingon"); }, "English", "&Options...", "Quillory  1.2.3.4", ""},
        {[&] { w.engine->SetLanguage("German"); }, "German", "&Optionen...", "Quillorie  1.2.3.4", "Hans"},
        {[&] { w.engine->SetLanguage("../evil"); }, "English", "&Options...", "Quillory  1.2.3.4", ""},
    };
    int expectedChanges = 0;
    for (const Step& s : steps) {
        s.choose();
        ++expectedChanges;
        EXPECT_EQ(w.engine->Language(), s.language);
        EXPECT_EQ(w.form->btnOption->Caption(), s.option) << s.language;
        EXPECT_EQ(w.engine->AppTitle(), s.title) << s.language;
        EXPECT_EQ(w.engine->LanguageTranslator(), s.translator) << s.language;
        EXPECT_EQ(checkedOf(&languages), QStringList{s.language});
        EXPECT_EQ(GetCLSettings()->GetSettingString("Language"), s.language);
        EXPECT_TRUE(userSettings().contains(QString("Language=") + s.language)) << s.language;
        EXPECT_EQ(changes, expectedChanges);
    }
    // Back to the built-in copy, the windows saw the built-in name while they were translated.
    EXPECT_EQ(aboutCaptionWhileApplying, "About Quillory");
    // [SkinRes] adds only names the skin's strings lack: the built-in "OK" stays, a name outside
    // the built-in lines comes from the first language in place (German at start) and stays.
    EXPECT_EQ(strings->GetResStr("MSG_BTN_OK"), "OK");
    EXPECT_EQ(strings->GetResStr("MSG_SKIN_EXTRA"), "Extra");
    EXPECT_EQ(strings->GetResStr("MSG_BTN_YES"), "Yes (skin)");
    EXPECT_EQ(strings->GetResStr("MSG_CAP_SHOWFLAG"), "Do not display this message again");
}

TEST_F(LangTest, MissingSavedLanguageStartsInEnglishAndOneLanguageHidesTheMenu)
{
    GetCLSettings()->SetSettingstring("Language", "Missing");
    TMenuItem languages;
    Window w(nullptr, &languages);
    EXPECT_EQ(w.engine->Language(), "English");
    EXPECT_EQ(GetCLSettings()->GetSettingString("Language"), "English");
    EXPECT_EQ(w.form->btnOption->Caption(), "&Options...");
    EXPECT_FALSE(languages.Visible());
}

TEST_F(LangTest, ChosenSkinLoadsAndADamagedOneKeepsTheCurrentSkin)
{
    writeProgramFile("skins/Blue.skn", testSkn());
    QByteArray damaged = testSkn();
    damaged.truncate(damaged.size() - 40);
    writeProgramFile("skins/Red.skn", damaged);
    SkinWatcher other;
    TMenuItem skins;
    Window w(&skins, nullptr);
    ASSERT_EQ(captionsOf(&skins), (QStringList{"Default", "Blue", "Red"}));
    TspSkinData* store = w.form->spSkinData;
    EXPECT_TRUE(store->Empty);
    int changes = 0;
    w.engine->OnSkinChanged = [&](TObject*) { ++changes; };

    // Blue: loads, and every window hears the three messages.
    skins.Items(1)->Click();
    EXPECT_FALSE(store->Empty);
    EXPECT_EQ(store->SkinName, "Fixture");
    EXPECT_EQ(other.seen, (QList<UINT>{WM_SKINCHANGING, WM_SKINCHANGED, WM_SKINCHANGEEND}));
    EXPECT_EQ(changes, 1);
    const int buttons = store->CtrlList.size();

    // Red is damaged: the skin, the setting, the check mark and the frame flag stay, no event, the
    // trace says why.
    other.seen.clear();
    store->SetSkinnableForm(false);
    TraceLines trace;
    skins.Items(2)->Click();
    const QStringList lines = trace.read();
    EXPECT_EQ(w.engine->Skin(), "Blue");
    EXPECT_EQ(GetCLSettings()->GetSettingString("Skin"), "Blue");
    EXPECT_EQ(checkedOf(&skins), QStringList{"Blue"});
    EXPECT_FALSE(store->SkinnableForm());
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(other.seen.isEmpty());
    EXPECT_EQ(store->CtrlList.size(), buttons);
    EXPECT_EQ(lines.filter("Skin \"Red\" not loaded").size(), 1) << lines.join("\n").toStdString();

    // "Default" without a file: the store held no stored skin, so the skin stays on screen and the
    // frame flag of load time comes back.
    skins.Items(0)->Click();
    EXPECT_EQ(w.engine->Skin(), "Default");
    EXPECT_TRUE(store->SkinnableForm());
    EXPECT_FALSE(store->Empty);
    EXPECT_EQ(changes, 2);
}

TEST_F(LangTest, DamagedSavedSkinAtStartStartsWithTheEmptyStore)
{
    writeProgramFile("skins/Blue.skn", "not a skin file");
    GetCLSettings()->SetSettingstring("Skin", "Blue");
    TraceLines trace;
    Window w(nullptr, nullptr);
    EXPECT_TRUE(w.form->spSkinData->Empty);
    EXPECT_EQ(GetCLSettings()->GetSettingString("Skin"), "Blue");
    const QStringList lines = trace.read();
    EXPECT_EQ(lines.filter("Skin \"Blue\" not loaded").size(), 1) << lines.join("\n").toStdString();
}
