// Form translation: a window gets its texts from the language on ApplyData and after every load,
// and gives them back on UpdateData under the exclusion rules.
#include "LangFixture.h"
#include "framework/core/CLMultiLangLan.h"
#include "support/QtPrint.h"

namespace {
// Moves texts between a language store and the components of a test window, in both directions.
// Loading a current language makes the store call its registered translators, which write the
// lines of their window's section, [TfrmMain] here, into the components; UpdateData goes the other
// way and stores what the window shows. The store's exclusion list and flags decide which
// properties take part. Store and translator know each other, so whichever goes first must undo
// the link.
const char* kGerman =
    "[Info]\nLanguage=Deutsch\nTranslator=Hans\n[AppRes]\nAppName=Quillorie\n"
    "[TfrmMain]\nfrmMain.Caption=Fenster {AppName}\nbtnOption.Caption=&Optionen...\nbtnOption.Name=renamed\n"
    "lstMenu.Items=a<BR>b<BR>\nilList.PngImages[1].Name=zweites\nilList.PngImages[0].Description=erstes Bild\n"
    "Label1.Caption=nummeriert\n";
// Three menu lines against two in the German text, so the list must be replaced and not merged.
// Neither text has a key for lblStatus or for the name of image 0, which therefore keep their
// designed values.
const char* kFrench =
    "[Info]\nLanguage=Francais\n[AppRes]\nAppName=Quillori\n"
    "[TfrmMain]\nfrmMain.Caption=Fenetre {AppName}\nbtnOption.Caption=&Options (fr)\nlstMenu.Items=x<BR>y<BR>z\n"
    "ilList.PngImages[1].Name=deuxieme\nilList.PngImages[0].Description=premiere image\nLabel1.Caption=numerote\n";

// Filled by position, both in textsOf and in the step table further down: a field added or moved
// here must be changed in those two places too, or texts are compared with the wrong ones.
struct Texts {
    QString caption, option, status, label1, item0Name, item1Name, item0Description;
    QStringList menu;
};

Texts textsOf(TfrmMain& f)
{
    QStringList menu;
    for (int i = 0; i < f.lstMenu->Items()->Count(); ++i)
        menu << f.lstMenu->Items()->Strings(i);
    return {f.Caption(), f.btnOption->Caption(), f.lblStatus->Caption(), f.Label1->Caption(),
            f.ilList->Item(0)->ItemName(), f.ilList->Item(1)->ItemName(), f.ilList->Item(0)->Description(), menu};
}
}  // namespace

TEST_F(LangTest, WindowTakesEveryTextOnApplyAndAgainAfterTheNextLanguage)
{
    writeProgramFile("lang/German.lan", kGerman);
    writeProgramFile("lang/French.lan", kFrench);
    TCLMultiLangData store;
    TfrmMain form(&store);
    ASSERT_EQ(store.ClientCount(), 1);  // registered when loaded
    // Loaded applied the built-in copy: its [TfrmMain] lines reach the window.
    EXPECT_EQ(form.btnOption->Caption(), "&Options...");
    EXPECT_EQ(textsOf(form).menu, (QStringList{"MP3 Search", "Advanced Search", "Hot Songs", "Categories", "Support"}));

    int changes = 0;
    // Set after the window was loaded, so the first application of the built-in copy is not
    // counted and the two loads below give two calls.
    form.CLMultiLang->OnChangeLanguage = [&](TObject* sender) {
        EXPECT_EQ(sender, form.CLMultiLang);
        ++changes;
    };
    struct Step { const char* file; Texts expected; };
    const Step steps[] = {
        {"lang/German.lan",
         {"Fenster Quillorie", "&Optionen...", "Designed status", "nummeriert", "first", "zweites", "erstes Bild",
          {"a", "b"}}},
        {"lang/French.lan",
         {"Fenetre Quillori", "&Options (fr)", "Designed status", "numerote", "first", "deuxieme", "premiere image",
          {"x", "y", "z"}}},
    };
    for (const Step& s : steps) {
        store.LoadCurrentFromFile(programPath(s.file));  // re-applies every registered translator
        const Texts t = textsOf(form);
        EXPECT_EQ(t.caption, s.expected.caption) << s.file;
        EXPECT_EQ(t.option, s.expected.option) << s.file;
        EXPECT_EQ(t.status, s.expected.status) << s.file;  // no key anywhere: keeps its designed text
        EXPECT_EQ(t.label1, s.expected.label1) << s.file;
        EXPECT_EQ(t.item0Name, s.expected.item0Name) << s.file;
        EXPECT_EQ(t.item1Name, s.expected.item1Name) << s.file;
        EXPECT_EQ(t.item0Description, s.expected.item0Description) << s.file;
        EXPECT_EQ(t.menu, s.expected.menu) << s.file;
        EXPECT_EQ(form.btnOption->Name(), "btnOption") << s.file;  // the name is never translated
    }
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(form.CLMultiLang->Language(), "Francais");

    // Collecting gives back what the window shows now, in the same keys; the name and the
    // excluded edit text stay out.
    store.ClearCurrentAll();
    form.CLMultiLang->UpdateData();
    // The current language alone, emptied just before the collecting: a key found here came from
    // the window, and the built-in copy cannot answer for it.
    TCLMultiLangLan* collected = store.LangCurrentData();
    struct Key { const char* comp; const char* prop; QString value; };
    // Collecting stores the shown text: the caption comes back as Fenetre Quillori, without its
    // {AppName} placeholder. The list is stored with a break after each line, so it ends in one
    // although the language text had none after z.
    const Key keys[] = {
        {"frmMain", "Caption", "Fenetre Quillori"},
        {"btnOption", "Caption", "&Options (fr)"},
        {"lblStatus", "Caption", "Designed status"},
        {"Label1", "Caption", "numerote"},
        {"lstMenu", "Items", "x\r\ny\r\nz\r\n"},
        {"ilList.PngImages[0]", "Name", "first"},
        {"ilList.PngImages[0]", "Description", "premiere image"},
        {"ilList.PngImages[1]", "Name", "deuxieme"},
    };
    for (const Key& k : keys) {
        QString v = "<missing>";
        EXPECT_TRUE(collected->GetProp("TfrmMain", k.comp, k.prop, v)) << k.comp << "." << k.prop;
        EXPECT_EQ(v, k.value) << k.comp << "." << k.prop;
    }
    QString v;
    EXPECT_FALSE(collected->GetProp("TfrmMain", "edtKeyword", "Text", v)) << v;
    EXPECT_FALSE(collected->GetProp("TfrmMain", "btnOption", "Name", v)) << v;
}

TEST_F(LangTest, LanguageFileCannotReachTheEngineSettingsOrSkinRecords)
{
    writeProgramFile("lang/Evil.lan",
                     "[TfrmMain]\nCLEngine.SettingOverwrite=TemporaryDir=/home<BR>Skin=x<BR>\n"
                     "CLEngine.SettingDefault=Path.Languages=..<BR>\nbtnOption.SkinDataName=evil\n"
                     "edtKeyword.Text=injected\nbtnOption.Caption=Fine\n");
    TCLMultiLangData store;
    TfrmMain form(&store, true);
    const int defaults = form.CLEngine->SettingDefault()->Count();
    const QString skinRecord = form.btnOption->SkinDataName();
    store.LoadCurrentFromFile(programPath("lang/Evil.lan"));
    // This line shows that the file was loaded and applied, so the unchanged values after it come
    // from the exclusion list and not from a load that failed.
    EXPECT_EQ(form.btnOption->Caption(), "Fine");
    EXPECT_EQ(form.CLEngine->SettingOverwrite()->Count(), 0);
    EXPECT_EQ(form.CLEngine->SettingDefault()->Count(), defaults);
    EXPECT_EQ(form.btnOption->SkinDataName(), skinRecord);
    EXPECT_EQ(form.edtKeyword->Text(), "typed by the user");

    // The exclusion list is what stops it: without it the same file would write the lists.
    store.ExcludeProps()->Clear();
    // No reload is needed, as the file's texts are still the current language. The BR escape ends
    // a list line, so TemporaryDir=/home and Skin=x arrive as two entries.
    form.CLMultiLang->ApplyData();
    EXPECT_EQ(form.CLEngine->SettingOverwrite()->Values("TemporaryDir"), "/home");
    EXPECT_EQ(form.btnOption->SkinDataName(), "evil");
}

TEST_F(LangTest, CollectingHonoursTheExclusionRules)
{
    struct Case {
        const char* name;
        bool emptyProp, numberEnd, withAction;
        QStringList present, absent;
    };
    // present and absent are pieces of the stored text. By default empty values are collected too;
    // the first flag drops them and treats the caption "-" as empty. The second drops a component
    // whose name ends in a digit, such as Label1. The third drops a control linked to an action,
    // while the action itself keeps its line.
    const std::vector<Case> cases = {
        {"defaults", false, false, false,
         {"frmMain.Caption=", "btnOption.Caption=Designed option", "lstMenu.Items=one<BR>two<BR>",
          "ilList.PngImages[0].Name=first", "ilList.PngImages[1].Description=second picture", "Label1.Caption=numbered",
          "actOption.Caption=-", "btnAction.Caption=", "btnOption.Hint="},
         {"edtKeyword.Text", "SkinDataName", "btnOption.Name", "CLEngine.", "spSkinData.", "CLMultiLang."}},
        {"empty values", true, false, false,
         {"btnOption.Caption=Designed option"},
         {"btnOption.Hint=", "actOption.Caption=-"}},
        {"numbered names", false, true, false, {"lblStatus.Caption=Designed status"}, {"Label1.Caption"}},
        {"with action", false, false, true, {"actOption.Caption=-"}, {"btnAction."}},
    };
    for (const Case& c : cases) {
        TCLMultiLangData store;
        store.ClearCurrentAll();
        // Without this the built-in copy would be applied when the window loads, and btnOption
        // would show &Options... where the table expects Designed option.
        store.SetAutoApply(false);
        store.SetExcludeEmptyProp(c.emptyProp);
        store.SetExcludeNumberEndProps(c.numberEnd);
        store.SetExcludeWithAction(c.withAction);
        TfrmMain form(&store, true);
        form.CLMultiLang->UpdateData();
        const QString text = store.LangCurrentData()->ToString();
        EXPECT_TRUE(text.contains("[TfrmMain]")) << c.name;
        for (const QString& p : c.present)
            EXPECT_TRUE(text.contains(p)) << c.name << ": " << p;
        for (const QString& a : c.absent)
            EXPECT_FALSE(text.contains(a)) << c.name << ": " << a;
        form.CLMultiLang->ClearData();
        EXPECT_FALSE(store.LangCurrentData()->ToString().contains("[TfrmMain]")) << c.name;
    }
}

TEST_F(LangTest, TranslatorRegistrationFollowsItsStoreAndItsLife)
{
    writeProgramFile("lang/German.lan", kGerman);
    TCLMultiLangData store;
    // Made without a store, so the registration counted below comes from SetLanguageData alone; on
    // the heap because the test ends its life early.
    auto* form = new TfrmMain(nullptr);
    form->CLMultiLang->SetLanguageData(&store);
    EXPECT_EQ(store.ClientCount(), 1);
    EXPECT_EQ(form->btnOption->Caption(), "Designed option");  // assigning applies nothing
    store.LoadCurrentFromFile(programPath("lang/German.lan"));
    EXPECT_EQ(form->btnOption->Caption(), "&Optionen...");
    // A key found in neither language comes back as its own text.
    EXPECT_EQ(form->CLMultiLang->GetResString("Missing.Key"), "Missing.Key");
    delete form;
    EXPECT_EQ(store.ClientCount(), 0);
    store.ApplyClients();  // nothing left to reach

    // A store that goes first leaves its translators without a store.
    auto* store2 = new TCLMultiLangData;
    TfrmMain form2(store2);
    delete store2;
    EXPECT_EQ(form2.CLMultiLang->LanguageData(), nullptr);
    // The translator outlives its store here and now holds null. Both calls must cope with that:
    // ApplyData returns, and Language is empty.
    form2.CLMultiLang->ApplyData();
    EXPECT_EQ(form2.CLMultiLang->Language(), "");
}
