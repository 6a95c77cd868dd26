// Skin and language switching through the engine: lists, menus, fall-backs, events and settings.
#include "LangFixture.h"
#include "TraceReader.h"
#include "framework/core/CLSettings.h"
#include "framework/core/DebugTrace.h"
#include "platform/gui/Menus.h"
#include "skin/fixture/SkinFixture.h"
#include "support/OneBitBmp.h"
#include "support/QtPrint.h"
#include "support/Scoped.h"
#include "support/Wait.h"
#include "Components/skin/spMessages.h"
#include "Components/skin/core/spSkinZip.h"
#include <QtEndian>
#include <QCoreApplication>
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

// The texts of the message boxes shown while it lives; each box is answered at once.
struct MessageBoxes {
    QStringList texts;
    testsupport::ScopedValue<std::function<void(TCustomForm*)>> hook{
        TCustomForm::OnModalShownHook, [this](TCustomForm* f) {
            auto* m = dynamic_cast<TspMessageForm*>(f);
            texts << (m && m->Message ? m->Message->Caption() : QString::fromLatin1(f->metaObject()->className()));
            f->SetModalResult(mrOk);
        }};
};

// A skin file made from the test skin with a change to its store.
QByteArray changedSkn(const std::function<void(TspSkinData&)>& change)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/in.skn";
    QFile in(path);
    in.open(QIODevice::WriteOnly);
    in.write(testSkn());
    in.close();
    TspSkinData store;
    store.LoadFromCompressedFile(path);
    change(store);
    store.SaveToCompressedFile(dir.path() + "/out.skn");
    QFile out(dir.path() + "/out.skn");
    out.open(QIODevice::ReadOnly);
    return out.readAll();
}

// A skin file whose image holds the given text and no pictures, or only the frame picture.
QByteArray sknWithText(const QByteArray& text, const QByteArray& framePicture = QByteArray())
{
    QByteArray raw(4, '\0');  // kind 0: frame picture and mask only
    raw += framePicture.isEmpty() ? QByteArray("\1") : QByteArray(1, '\0') + framePicture;
    raw += '\1';              // no mask
    raw += QByteArray(4, '\0');  // no active pictures
    raw += text;
    TMemoryStream src, dst;
    src.WriteBuffer(raw.constData(), raw.size());
    CompressStream(&src, &dst);
    QByteArray out(8, '\0');
    qToLittleEndian<qint32>(2, out.data());
    qToLittleEndian<qint32>(qint32(dst.Bytes().size()), out.data() + 4);
    return out + dst.Bytes();
}

// An 8 KB skin file whose frame picture is a black 1-bit picture of 16384 x 4000 pixels: 250 MiB
// once decoded, and as wide as the largest picture may be.
QByteArray hugeFrameSkn()
{
    return sknWithText("[VERSION]\r\nver=2\r\nskinname=Huge\r\n[PICTURES]\r\npicture=frame.bmp\r\n"
                       "[FORMINFO]\r\nclientrect=4,30,16380,3996\r\nlefttoppoint=40,30\r\nrighttoppoint=16340,30\r\n"
                       "leftbottompoint=40,3996\r\nrightbottompoint=16340,3996\r\n"
                       "[SKINOBJECTS]\r\ncount=0\r\n[SKINCONTROLS]\r\ncount=0\r\n",
                       testsupport::OneBitBmp(16384, 4000));
}
const char* const kHugeFrameRefusal = "The skin's pictures are too large (frame picture: a 16384 x 4000 picture passes "
                                      "the skin's budget of 64 MiB (8 MiB taken before it))";

// Records what the "Skin" setting held each time it was painted.
class PaintProbe : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    QStringList savedAtPaint;
    void Paint() override { savedAtPaint << GetCLSettings()->GetSettingString("Skin"); }
};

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

// A second parent (the main window's system menu beside its main menu) gets the same entries; a
// click in either menu switches the skin and both menus tick the new one.
TEST_F(LangTest, ASecondSkinMenuParentGetsTheSameEntries)
{
    writeProgramFile("skins/Blue.skn", testSkn());
    writeProgramFile("skins/aqua.nsf.skn", testSkn());
    TMenuItem skins, second;
    auto* own = new TMenuItem(&skins);
    own->SetCaption("&Default");
    skins.Add(own);
    TMenuItem late;
    TCLEngine* engine = nullptr;
    auto* store = new TCLMultiLangData;
    auto* form = new TfrmMain(store, true, [&](TCLEngine* e) {
        e->SetSkinMenuItem(&skins);
        e->AddSkinMenuItem(&second);
        e->AddSkinMenuItem(&second);  // once is enough
        engine = e;
    });
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(captionsOf(&second), (QStringList{"Default", "aqua", "Blue"}));
    EXPECT_EQ(checkedOf(&second), QStringList{"Default"});
    // Added after the start-up: built at once, ticked on the current skin.
    engine->SetSkin("aqua");
    engine->AddSkinMenuItem(&late);
    EXPECT_EQ(captionsOf(&late), (QStringList{"Default", "aqua", "Blue"}));
    EXPECT_EQ(checkedOf(&late), QStringList{"aqua"});
    struct Step {
        TMenuItem* menu;
        int item;
        const char* skin;
    };
    for (const Step& step : {Step{&second, 2, "Blue"}, Step{&skins, 1, "aqua"}, Step{&late, 0, "Default"}}) {
        SCOPED_TRACE(step.skin);
        step.menu->Items(step.item)->Click();
        EXPECT_EQ(engine->Skin(), step.skin);
        EXPECT_EQ(checkedOf(&second), QStringList{step.skin});
        EXPECT_EQ(checkedOf(&late), QStringList{step.skin});
        EXPECT_EQ(checkedOf(&skins).size(), 1);
        EXPECT_EQ(String(checkedOf(&skins).value(0)).remove(u'&'), step.skin);
    }
    delete form;
    delete store;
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
    MessageBoxes boxes;
    // The deferred start-up (its change events) runs now, not inside the message box's loop.
    QCoreApplication::sendPostedEvents();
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
    // The user is told which skin and why.
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith("The skin \"Red\" cannot be used.\r\nThe skin ")) << boxes.texts[0];
    EXPECT_TRUE(boxes.texts[0].endsWith(".\r\nThe current look stays.")) << boxes.texts[0];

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

// A skin that cannot give a usable look is refused before any window uses it, at start and from the
// menu: the built-in look (or the current skin) stays, and a message box names the skin and why.
TEST_F(LangTest, SkinsWithoutAUsableLookAreRefusedAndTheUserIsTold)
{
    struct Case {
        const char* name;
        QByteArray file;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"Bom", sknWithText("\xEF\xBB\xBF"), "The skin's text lacks the section [VERSION]"},
        {"Offside", changedSkn([](TspSkinData& s) { s.ClRect = Rect(8, 1000, 56, 1040); }),
         "Its window's inner rectangle (8, 1000, 56, 1040) lies outside its 64 x 48 frame picture"},
        {"Wide", changedSkn([](TspSkinData& s) {
             s.FPicture->SetSize(1400, 700);
             s.ClRect = Rect(600, 20, 1390, 690);
         }),
         "Its window frame is 600 pixels wide (at most 512 are usable)"},
        {"Huge", hugeFrameSkn(), kHugeFrameRefusal},
    };
    writeProgramFile("skins/Blue.skn", testSkn());
    for (const Case& c : cases)
        writeProgramFile(QString("skins/%1.skn").arg(c.name), c.file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetCLSettings()->SetSettingstring("Skin", c.name);
        MessageBoxes boxes;
        TMenuItem skins;
        Window w(&skins, nullptr);
        EXPECT_TRUE(w.form->spSkinData->Empty);
        EXPECT_EQ(w.engine->Skin(), "Default");
        EXPECT_EQ(checkedOf(&skins), QStringList{"Default"});
        EXPECT_TRUE(boxes.texts.isEmpty());  // not before the window is up
        // The deferred start-up tells it.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !boxes.texts.isEmpty(); }, 10000));
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_EQ(boxes.texts[0], QString("The skin \"%1\" cannot be used.\r\n%2.\r\nQuillory starts with its built-in look.")
                                      .arg(c.name, c.reason));
        EXPECT_EQ(GetCLSettings()->GetSettingString("Skin.Pending"), "");

        // From the menu: Blue stays, and so does the saved choice.
        w.engine->SetSkin("Blue");
        ASSERT_FALSE(w.form->spSkinData->Empty);
        w.engine->SetSkin(c.name);
        EXPECT_EQ(w.engine->Skin(), "Blue");
        EXPECT_EQ(w.form->spSkinData->SkinName, "Fixture");
        EXPECT_EQ(GetCLSettings()->GetSettingString("Skin"), "Blue");
        ASSERT_EQ(boxes.texts.size(), 2);
        EXPECT_EQ(boxes.texts[1], QString("The skin \"%1\" cannot be used.\r\n%2.\r\nThe current look stays.").arg(c.name, c.reason));
    }
}

// A small file whose pictures would cost far more than any skin of ours is refused at every start,
// not only at the first: the window starts in the built-in look each time and the user is told.
TEST_F(LangTest, ASkinOverItsBudgetIsRefusedAtEveryStart)
{
    const QByteArray huge = hugeFrameSkn();
    EXPECT_LT(huge.size(), 16 * 1024);
    writeProgramFile("skins/Huge.skn", huge);
    GetCLSettings()->SetSettingstring("Skin", "Huge");
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        MessageBoxes boxes;
        Window w(nullptr, nullptr);
        EXPECT_TRUE(w.form->spSkinData->Empty);
        EXPECT_EQ(w.engine->Skin(), "Default");
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !boxes.texts.isEmpty(); }, 10000));
        EXPECT_EQ(boxes.texts, QStringList{QString("The skin \"Huge\" cannot be used.\r\n%1.\r\nQuillory starts with its "
                                                   "built-in look.").arg(kHugeFrameRefusal)});
        EXPECT_EQ(GetCLSettings()->GetSettingString("Skin.Pending"), "");
    }
}

// The saved choice changes only after the window has been painted with the new skin; a start that
// ended while it loaded or painted its saved skin does not try that skin again.
TEST_F(LangTest, ASkinIsSavedOnlyAfterItPaintedAndAStartThatStoppedOnItFallsBack)
{
    writeProgramFile("skins/Blue.skn", testSkn());
    writeProgramFile("skins/Green.skn", testSkn());
    {
        TMenuItem skins;
        Window w(&skins, nullptr);
        auto* probe = new PaintProbe(w.form);
        probe->SetParent(w.form);
        probe->SetBounds(0, 0, 20, 20);
        skins.Items(1)->Click();
        EXPECT_EQ(probe->savedAtPaint, QStringList{"Default"});
        EXPECT_EQ(GetCLSettings()->GetSettingString("Skin"), "Blue");
        EXPECT_EQ(GetCLSettings()->GetSettingString("Skin.Pending"), "");
    }
    // As a start that ended inside the load of Green leaves the settings.
    GetCLSettings()->SetSettingstring("Skin", "Green");
    GetCLSettings()->SetSettingstring("Skin.Pending", "Green");
    MessageBoxes boxes;
    TraceLines trace;
    Window w(nullptr, nullptr);
    EXPECT_TRUE(w.form->spSkinData->Empty);
    EXPECT_EQ(w.engine->Skin(), "Default");
    EXPECT_EQ(GetCLSettings()->GetSettingString("Skin"), "Default");
    EXPECT_EQ(GetCLSettings()->GetSettingString("Skin.Pending"), "");
    EXPECT_TRUE(userSettings().contains("Skin=Default")) << userSettings();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !boxes.texts.isEmpty(); }, 10000));
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith("The skin \"Green\" cannot be used.\r\nThe program stopped while it was showing "
                                          "this skin at its last start.")) << boxes.texts[0];
    EXPECT_EQ(trace.read().filter("Skin \"Green\" not loaded").size(), 1);
}

// A language text longer than any screen shows is cut where it is read, and the trace says so; a
// long [SkinRes] section merges into the skin's strings name by name as a short one does.
TEST_F(LangTest, LongLanguageTextsAreCutAndLongSkinSectionsMerge)
{
    QByteArray file = "[AppRes]\nStatus.Ready=" + QByteArray(20000, 'r') + "\n[SkinRes]\nMSG_BTN_YES=Ja\n";
    for (int i = 0; i < 3000; ++i)
        file += "NAME_" + QByteArray::number(i) + "=Text " + QByteArray::number(i) + "\n";
    file += "name_5=Later\nNAME_7=\nLONG=" + QByteArray(9000, 'l') + "\n";
    writeProgramFile("lang/Long.lan", file);
    GetCLSettings()->SetSettingstring("Language", "Long");
    TraceLines trace;
    Window w(nullptr, nullptr);
    ASSERT_EQ(w.engine->Language(), "Long");
    EXPECT_EQ(w.engine->GetAppString("Status.Ready"), QString(8192, u'r'));
    TspResourceStrData* strings = w.form->spSkinData->ResourceStrData();
    EXPECT_EQ(strings->GetResStr("MSG_BTN_YES"), "Yes (skin)");  // the skin's own text stays
    EXPECT_EQ(strings->GetResStr("NAME_0"), "Text 0");
    EXPECT_EQ(strings->GetResStr("NAME_2999"), "Text 2999");
    EXPECT_EQ(strings->GetResStr("NAME_5"), "Later");
    EXPECT_EQ(strings->ResStrings()->IndexOfName("NAME_7"), -1);
    EXPECT_EQ(strings->GetResStr("LONG"), QString(8192, u'l'));
    const QStringList lines = trace.read();
    EXPECT_EQ(lines.filter("[AppRes] Status.Ready cut from 20000 to 8192 characters").size(), 1) << lines.join("\n");
    EXPECT_EQ(lines.filter("[SkinRes] LONG cut from 9000 to 8192 characters").size(), 1) << lines.join("\n");
}
