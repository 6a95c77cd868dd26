/*
 * Builds the surroundings the language tests run in: a sandboxed program folder, a window with
 * known texts, and byte strings in several encodings. LangTest::SetUp writes a const.dat before a
 * test touches the settings, and TearDown frees them so that the next case reads its own file.
 * TfrmMain gives its components fixed names and designed texts, then attaches the caller's text
 * store to the engine and to CLMultiLang. The store is passed in as a pointer and is not deleted
 * here.
 */
#include "LangFixture.h"
#include "framework/core/CLSettings.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

// The factory makes every item a TTestImageItem, which is what the static_casts in this code rely
// on.
TTestImageList::TTestImageList(TComponent* AOwner)
    : TComponent(AOwner),
      FImages(new TCollection([](TCollection* c) { return new TTestImageItem(c); }, this))
{
}

// Replaces the current items with copies of name and description, so v stays separate from this
// list. A null v just empties it.
void TTestImageList::SetPngImages(TCollection* v)
{
    FImages->Clear();
    for (int i = 0; v && i < v->Count(); ++i) {
        auto* from = static_cast<TTestImageItem*>(v->Items(i));
        auto* to = static_cast<TTestImageItem*>(FImages->Add());
        to->SetItemName(from->ItemName());
        to->SetDescription(from->Description());
    }
}

TfrmMain::TfrmMain(TCLMultiLangData* store, bool withEngine, const std::function<void(TCLEngine*)>& configure)
{
    SetName("frmMain");
    SetCaption("Designed window");
    spSkinData = new TspSkinData(this);
    spSkinData->SetName("spSkinData");
    btnOption = new TspSkinButton(this);
    btnOption->SetName("btnOption");
    btnOption->SetCaption("Designed option");
    lstMenu = new TspSkinListBox(this);
    lstMenu->SetName("lstMenu");
    lstMenu->Items()->SetText("one\ntwo\n");
    lblStatus = new TspSkinStdLabel(this);
    lblStatus->SetName("lblStatus");
    lblStatus->SetCaption("Designed status");
    Label1 = new TspSkinStdLabel(this);
    Label1->SetName("Label1");
    Label1->SetCaption("numbered");
    edtKeyword = new TEdit(this);
    edtKeyword->SetName("edtKeyword");
    edtKeyword->SetText("typed by the user");
    ilList = new TTestImageList(this);
    ilList->SetName("ilList");
    for (const char* n : {"first", "second"}) {
        auto* item = static_cast<TTestImageItem*>(ilList->PngImages()->Add());
        item->SetItemName(n);
        item->SetDescription(QString(n) + " picture");
    }
    actOption = new TAction(this);
    actOption->SetName("actOption");
    actOption->SetCaption("-");
    btnAction = new TspSkinButton(this);
    btnAction->SetName("btnAction");
    btnAction->SetAction(actOption);
    // Without an engine, store still reaches CLMultiLang below.
    if (withEngine) {
        CLEngine = new TCLEngine(this);
        CLEngine->SetName("CLEngine");
        CLEngine->SetSkinData(spSkinData);
        CLEngine->SetLanguageData(store);
        // Runs once skin and store are set, but before CLMultiLang exists and Created() is called,
        // so a test can adjust the engine ahead of both.
        if (configure)
            configure(CLEngine);
    }
    CLMultiLang = new TCLMultiLang(this);
    CLMultiLang->SetName("CLMultiLang");
    if (store)
        CLMultiLang->SetLanguageData(store);
    // Comes last, when all components exist and have their names and texts.
    Created();
}

namespace {
// The temporary folder of the process as it started: each case's sandbox points TMPDIR into
// itself and removes it at the end of the case.
const QString kProcessTemp = QDir::tempPath();
}  // namespace

void LangTest::SetUp()
{
    ASSERT_TRUE(sandbox.IsValid());
    program = sandbox.Program();
    // One runtime folder for the whole program: the tracer and a test's trace reader find each
    // other's shared objects there, and a reader made in one case keeps working in the next. It
    // lies outside every sandbox, so it outlives the case that made it.
    static QTemporaryDir run(kProcessTemp + QStringLiteral("/lang-run-XXXXXX"));
    // Owner-only access is what the XDG rules demand of a runtime folder.
    QFile::setPermissions(run.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    sandbox.Env().Set("XDG_RUNTIME_DIR", run.path());
    writeProgramFile("const.dat",
                     "[setting]\nApp.ConfigPath=LangTest\nSetting.NoAllUser=1\nApp.Name=SettingName\nApp.Ver=1.2.3.4\n"
                     "App.Multiple=1\nApp.GUID=lang-test\n");
}

void LangTest::TearDown()
{
    // The hook may refer to locals of the test body that has just ended, so it must not stay
    // installed.
    TCustomForm::OnModalShownHook = nullptr;
    FreeCLSettings();
}

void LangTest::writeProgramFile(const QString& relative, const QByteArray& bytes)
{
    // A failed ASSERT returns from this helper only; the calling test carries on, marked as
    // failed.
    ASSERT_TRUE(sandbox.WriteProgramFile(relative, bytes)) << relative.toStdString();
}

// Reads the file anew on each call. The LangTest folder matches App.ConfigPath in const.dat, and a
// file that cannot be opened gives an empty string.
QString LangTest::userSettings() const
{
    QFile f(sandbox.ConfigHome() + "/LangTest/setting.dat");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QByteArray utf16LEWithMark(const QString& text)
{
    // The explicit length takes exactly the two mark bytes. Each UTF-16 unit then follows low byte
    // first, so U+00E9 becomes E9 00, and a surrogate pair is written as two units.
    QByteArray out("\xFF\xFE", 2);
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

QByteArray utf16BEWithMark(const QString& text)
{
    // Same scheme with the high byte first: U+00E9 becomes 00 E9.
    QByteArray out("\xFE\xFF", 2);
    for (QChar c : text) {
        out.append(char(c.unicode() >> 8));
        out.append(char(c.unicode() & 0xFF));
    }
    return out;
}

QByteArray utf8WithMark(const QString& text) { return QByteArray("\xEF\xBB\xBF") + text.toUtf8(); }
