// Language files and the language store: encodings, escapes, placeholders, fall-back to the
// built-in English copy, canonical order when saving.
#include "LangFixture.h"
#include "framework/core/CLMultiLangLan.h"
#include "platform/rtl/Strings.h"
#include "support/QtPrint.h"
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {
// Reads language texts from files and strings and compares the answers with fixed expectations.
// TCLMultiLangLan is one language with its sections; TCLMultiLangData holds a current and a
// default one and asks the default when the current has no such key. The default starts as the
// built-in English, so a test that must see one language alone goes through LangCurrentData or
// uses a TCLMultiLangLan. The helper passes no component name, which is why keys such as
// lbl.Caption are given to it whole.
QString lookup(TCLMultiLangData& store, const QString& section, const QString& key, bool* found = nullptr)
{
    // A failed GetProp leaves v alone, so this start value tells a missing key from one that is
    // present with an empty value.
    QString v = "<unchanged>";
    const bool ok = store.GetProp(section, QString(), key, v);
    if (found)
        *found = ok;
    return v;
}
}  // namespace

TEST_F(LangTest, LanFilesLoadInEveryEncoding)
{
    // The last four characters of the status text do not exist in Windows-1252, so a file decoded
    // by the wrong rule cannot give the expected text by chance.
    const QString text = QString::fromUtf8("[Info]\r\nLanguage=Deutsch\r\nTranslator=Jürgen\r\n[AppRes]\r\n"
                                           "Status.Ready=Fertig – 準備完了\r\n");
    struct Case { const char* file; QByteArray bytes; };
    const std::vector<Case> cases = {
        {"lang/utf16le.lan", utf16LEWithMark(text)},
        {"lang/utf16be.lan", utf16BEWithMark(text)},
        {"lang/utf8mark.lan", utf8WithMark(text)},
        {"lang/utf8.lan", text.toUtf8()},
    };
    for (const Case& c : cases) {
        writeProgramFile(c.file, c.bytes);
        TCLMultiLangData store;
        store.LoadCurrentFromFile(programPath(c.file));
        EXPECT_EQ(lookup(store, "AppRes", "Status.Ready"), QString::fromUtf8("Fertig – 準備完了")) << c.file;
        EXPECT_EQ(store.CurrentLanguage(), "Deutsch") << c.file;
        EXPECT_EQ(store.CurrentLanguageTranslator(), QString::fromUtf8("Jürgen")) << c.file;
    }
    // Old files without a mark that are not UTF-8 are Windows-1252.
    writeProgramFile("lang/ansi.lan", QByteArray("[AppRes]\nStatus.Ready=Gr\xF6\xDF" "e\n"));
    // F6 cannot start a UTF-8 sequence, so the bytes written above are read as Windows-1252, where
    // F6 is ö and DF is ß. The literal is split before the e because the hex escape would take
    // that letter as one more digit.
    TCLMultiLangData store;
    store.LoadCurrentFromFile(programPath("lang/ansi.lan"));
    EXPECT_EQ(lookup(store, "AppRes", "Status.Ready"), QString::fromUtf8("Größe"));
}

TEST_F(LangTest, EscapesAndPlaceholdersInValues)
{
    TCLMultiLangData store;
    // An AppName that contains the placeholder itself shows that filling in is done once: D
    // becomes "Welcome to Tunes {AppName}!" and the inserted placeholder stays as text. Filling it
    // in again and again would never end.
    store.LangCurrentData()->LoadFromString(
        "[AppRes]\nAppName=Tunes {AppName}\nA=one<BR>two\nB=one<br>two\nC=<SP>padded<SP>\nD=Welcome to {AppName}!\n"
        "E={APPNAME} and {appname}\nF=<sp>x<Br>\n[TfrmX]\nlbl.Caption=About {AppName}\n");
    EXPECT_EQ(store.GetAppName(), "Tunes {AppName}");  // AppName itself is never filled in
    struct Case { const char* section; const char* key; const char* expected; };
    const Case cases[] = {
        {"AppRes", "A", "one\r\ntwo"},
        {"AppRes", "B", "one\r\ntwo"},
        {"AppRes", "C", " padded "},
        {"AppRes", "D", "Welcome to Tunes {AppName}!"},
        {"AppRes", "E", "Tunes {AppName} and Tunes {AppName}"},
        {"AppRes", "F", " x\r\n"},
        {"TfrmX", "lbl.Caption", "About Tunes {AppName}"},
        {"apPres", "appname", "Tunes {AppName}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lookup(store, c.section, c.key), QString(c.expected)) << c.key;
    // Storing a value turns every kind of line break into <BR>.
    store.SetProp("TfrmX", "lbl", "Hint", "a\r\nb\rc\nd");
    EXPECT_TRUE(store.LangCurrentData()->ToString().contains("lbl.Hint=a<BR>b<BR>c<BR>d"));
    EXPECT_EQ(lookup(store, "TfrmX", "lbl.Hint"), "a\r\nb\r\nc\r\nd");
}

TEST_F(LangTest, CurrentLanguageFallsBackToTheBuiltInEnglish)
{
    writeProgramFile("lang/Deutsch.lan", "[AppRes]\nStatus.Ready=Fertig\nStatus.Failed=\nMsgBox.NoEnterKeyword=Bitte {AppName}\n");
    TCLMultiLangData store;
    store.LoadCurrentFromFile(programPath("lang/Deutsch.lan"));
    struct Case { const char* section; const char* key; bool found; const char* expected; };
    // found is true when either language has the key. The fall-back also works inside a value: the
    // "Bitte" text comes from the file, the name in it from the built-in copy.
    const Case cases[] = {
        {"AppRes", "Status.Ready", true, "Fertig"},
        {"AppRes", "Status.Failed", true, ""},                       // present and empty: wins
        {"AppRes", "Status.Connecting", true, "Connecting"},         // missing: built-in English
        {"AppRes", "MsgBox.NoEnterKeyword", true, "Bitte Quillory"},  // no AppName in the file
        {"LibRes", "TfrmCLAboutForm.Caption", true, "About Quillory"},
        {"LibRes", "Update.NetError", true,
         "Can't connect to Quillory Update Server. There are several possible reasons: \r\nYour computer is not "
         "connected to the internet. \r\nQuillory Update Server is busy now. \r\n\r\nPlease try again later.\r\n"},
        {"SkinRes", "FLV_LOOKIN", true, "Look in: "},
        {"SkinRes", "MI_ROLLUPCAPTION", true, "&Keep Open"},
        {"SkinRes", "ROLLUPBUTTON_HINT", true, "Keep Open"},
        {"SkinRes", "MSG_CAP_SHOWFLAG", true, "Do not display this message again"},
        {"AppRes", "No.Such.Key", false, "<unchanged>"},
    };
    for (const Case& c : cases) {
        bool found = false;
        EXPECT_EQ(lookup(store, c.section, c.key, &found), QString(c.expected)) << c.key;
        EXPECT_EQ(found, c.found) << c.key;
    }
    // The whole skin section of the built-in copy: 121 interface strings.
    TStringList skinRes;
    store.GetSectionStrings("SkinRes", &skinRes);
    EXPECT_EQ(skinRes.Count(), 121);
}

TEST_F(LangTest, SectionMergeKeepsWhatTheListHasAndSkipsEmptyValues)
{
    TCLMultiLangData store;
    store.LangCurrentData()->LoadFromString("[SkinRes]\nMSG_BTN_OK=Gut\nMSG_BTN_NO=\nCUSTOM=Eigen\n");
    TStringList list;
    list.Add("MSG_BTN_YES=Already");
    // Names are taken from the list, then the current language, then the default, and a name
    // already there is not added again. So MSG_BTN_YES keeps the caller's text and MSG_BTN_OK
    // takes the file's.
    store.GetSectionStrings("SkinRes", &list);
    EXPECT_EQ(list.Values("MSG_BTN_YES"), "Already");
    EXPECT_EQ(list.Values("MSG_BTN_OK"), "Gut");
    EXPECT_EQ(list.Values("CUSTOM"), "Eigen");
    EXPECT_EQ(list.Values("MSG_BTN_NO"), "&No");  // empty in the file: the built-in line fills it
    // The 121 built-in names plus CUSTOM; the three MSG_BTN names are among the 121 and count
    // once.
    EXPECT_EQ(list.Count(), 122);
}

TEST_F(LangTest, SavingWritesTheCanonicalOrder)
{
    TCLMultiLangLan lan;
    // [Info] comes first and keeps its lines as given, Version before Language. In the other
    // sections the keys are sorted, as a.Caption before z.Caption in [TfrmB]. LibRes goes before
    // AppRes although it was read last, the window sections follow by name, and [Empty], having no
    // lines, is not written.
    lan.LoadFromString("[TfrmB]\nz.Caption=Z\na.Caption=A\n[AppRes]\nStatus.Ready=R\nAppName=N\n[Empty]\n"
                       "[TfrmA]\nb.Caption=B\n[Info]\nVersion=3\nLanguage=L\n[LibRes]\nx=1\n");
    const QString file = programPath("saved.lan");
    lan.SaveToFile(file);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString saved = QString::fromUtf8(f.readAll());
    QStringList lines = saved.split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
    const QStringList expected = {"[Info]", "Version=3", "Language=L", "[LibRes]", "x=1", "[AppRes]", "AppName=N",
                                  "Status.Ready=R", "[TfrmA]", "b.Caption=B", "[TfrmB]", "a.Caption=A", "z.Caption=Z"};
    EXPECT_EQ(lines, expected);
}

TEST_F(LangTest, TheTwoLanguagesCopyIntoEachOtherAndTheCurrentOneIsSaved)
{
    writeProgramFile("lang/Deutsch.lan", "[AppRes]\nStatus.Ready=Fertig\n[TfrmMain]\nbtnA.Caption=Knopf\n");
    TCLMultiLangData store;
    store.LoadCurrentFromFile(programPath("lang/Deutsch.lan"));

    const QString saved = programPath("saved.lan");
    store.SaveCurrentToFile(saved);
    TCLMultiLangLan reread;
    reread.LoadFromFile(saved);
    QString v;
    EXPECT_TRUE(reread.GetProp("AppRes", QString(), "Status.Ready", v));
    EXPECT_EQ(v, "Fertig");
    EXPECT_TRUE(reread.GetProp("TfrmMain", "btnA", "Caption", v));
    EXPECT_EQ(v, "Knopf");
    EXPECT_FALSE(reread.GetProp("AppRes", QString(), "Status.Connecting", v));  // the built-in copy is not saved

    // The current language becomes the default: with the current one emptied, its texts are still
    // found, and the built-in English it replaced is not.
    store.CurrentToDefault();
    store.ClearCurrentAll();
    bool found = false;
    EXPECT_EQ(lookup(store, "AppRes", "Status.Ready"), "Fertig");
    lookup(store, "AppRes", "Status.Connecting", &found);
    EXPECT_FALSE(found);

    // And back: the default copied into the emptied current language.
    store.DefaultToCurrent();
    // Asked of the current language directly; through the store the default would answer and hide
    // a copy that did nothing.
    EXPECT_TRUE(store.LangCurrentData()->GetProp("AppRes", QString(), "Status.Ready", v));
    EXPECT_EQ(v, "Fertig");

    // A file loaded as the default is what an emptied current language falls back to.
    writeProgramFile("lang/Base.lan", "[AppRes]\nStatus.Ready=Bereit\n");
    store.LoadDefaultFromFile(programPath("lang/Base.lan"));
    // DefaultToCurrent put Fertig into the current language, where it would win over the newly
    // loaded default if it were not emptied again.
    store.ClearCurrentAll();
    EXPECT_EQ(lookup(store, "AppRes", "Status.Ready"), "Bereit");
}

TEST_F(LangTest, ClearingWindowSectionsKeepsTheTextSections)
{
    TCLMultiLangLan lan;
    lan.LoadFromString("[Info]\nLanguage=L\n[basicres]\nk=v\n[SkinRes]\nk=v\n[LIBRES]\nk=v\n[AppRes]\nk=v\n"
                       "[TfrmA]\nb.Caption=B\n[ResString]\nk=v\n");
    // What stays is chosen by section name, whatever its letter case: basicres and LIBRES are
    // kept. [ResString] is not one of the kept names and goes together with the window sections.
    lan.ClearAllForm();
    const QString text = lan.ToString();
    for (const char* kept : {"[Info]", "[basicres]", "[SkinRes]", "[LIBRES]", "[AppRes]"})
        EXPECT_TRUE(text.contains(kept)) << kept;
    EXPECT_FALSE(text.contains("[TfrmA]"));
    EXPECT_FALSE(text.contains("[ResString]"));
    lan.ClearForm("appres");
    EXPECT_FALSE(lan.ToString().contains("[AppRes]"));
    lan.ClearAll();
    EXPECT_EQ(lan.ToString(), "");
}

// A change to the built-in text in one of the four sections below must be made in the template
// file as well, or the comparison fails. The file is read from the source tree, whose path is set
// when the tests are built.
TEST_F(LangTest, TranslatorTemplateIsTheBuiltInCopy)
{
    QFile f(QStringLiteral(QUILLORY_SOURCE_DIR) + "/docs/translation-template.lan");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    TCLMultiLangLan fromFile, builtIn;
    fromFile.LoadFromString(QString::fromUtf8(f.readAll()));
    builtIn.LoadFromString(CLBuiltInEnglishText());
    for (const char* section : {"LibRes", "SkinRes", "AppRes", "TfrmMain"}) {
        TStringList a, b;
        fromFile.GetSectionStrings(section, &a);
        builtIn.GetSectionStrings(section, &b);
        // A section missing on both sides would give two empty lists that compare equal; this
        // check rules that out.
        EXPECT_GT(b.Count(), 0) << section;
        EXPECT_EQ(a.Text(), b.Text()) << section;
    }
    // No shipped English.lan: switching to English must take the built-in copy.
    EXPECT_FALSE(QFile::exists(QStringLiteral(QUILLORY_SOURCE_DIR) + "/res/lang/English.lan"));
}

// A section read into an empty list gives what one SetValues per line gives (a later line of a
// name, in any letter case, replaces the value in the first one's place; an empty value removes
// the name), and the store's merge adds only names the list lacks: checked against those rules on
// seeded random sections.
TEST_F(LangTest, SectionsReadAsOneSetValuesPerLine)
{
    // The section reader has to agree with SetValues on which names are the same, also outside
    // ASCII. Σ and ς are the hard pair: both have the upper case Σ, but the lower case of Σ is σ,
    // so comparing lower-cased names would keep them apart.
    const QStringList names = {"MSG_BTN_OK", "msg_btn_ok", "Ä", "ä", "CUSTOM", "custom", "Σ", "ς", "X"};
    QRandomGenerator rng(5);
    for (int round = 0; round < 50; ++round) {
        QString text = "[SkinRes]\n";
        TStringList expected;
        for (int i = 0, n = int(rng.bounded(40)); i < n; ++i) {
            const QString name = names[rng.bounded(int(names.size()))];
            // About one line in four is empty and so removes its name; the others carry their line
            // number, which shows which line won.
            const QString value = rng.bounded(4) == 0 ? QString() : QString::number(i);
            text += name + "=" + value + "\n";
            expected.SetValues(name, value);
        }
        TCLMultiLangData store;
        store.LangCurrentData()->LoadFromString(text);
        TStringList read;
        store.LangCurrentData()->GetSectionStrings("SkinRes", &read);
        ASSERT_EQ(read.Text(), expected.Text()) << text;

        TStringList merged, reference;
        // Both lists already hold custom, so the CUSTOM and custom lines of the random section
        // must neither replace its value nor be added beside it.
        for (TStrings* list : {static_cast<TStrings*>(&merged), static_cast<TStrings*>(&reference)})
            list->Add("custom=Held");
        store.GetSectionStrings("SkinRes", &merged);
        TStringList builtIn;
        store.LangDefaultData()->GetSectionStrings("SkinRes", &builtIn);
        // The same precedence written out: the file's names first, then the built-in ones, each
        // added only if still lacking. After MSG_BTN_OK=3 and msg_btn_ok= the file's list has no
        // such name, and the built-in line supplies it.
        for (TStrings* from : {static_cast<TStrings*>(&read), static_cast<TStrings*>(&builtIn)})
            for (int i = 0; i < from->Count(); ++i)
                if (reference.IndexOfName(from->Names(i)) < 0)
                    reference.Add(from->Strings(i));
        ASSERT_EQ(merged.Text(), reference.Text()) << text;
    }
}
