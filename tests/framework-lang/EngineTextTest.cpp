// Engine texts by key, message boxes with show-again memory, service-page addresses and zolt: links.
#include "Components/skin/spMessages.h"
#include "LangFixture.h"
#include "framework/core/CLMultiLangLan.h"
#include "framework/core/CLSettings.h"
#include "framework/core/vrq_WinVersion.h"
#include "platform/win/Registry.h"
#include "platform/win/Shell.h"
#include "support/QtPrint.h"
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>
#include <QVariant>

namespace {
// What answerBoxes saw: count grows with each box shown, while the other fields are overwritten
// and so describe the last box only.
struct Shown {
    int count = 0;
    QString text, caption;
    bool hasCheck = false;
};

// Answers every box with the button named `press`, ticking "do not display again" when asked.
void answerBoxes(Shown& shown, const char* press, bool tick)
{
    // The hook keeps a reference to shown, so that object must live as long as boxes can appear. A
    // later answerBoxes call replaces the hook, and LangTest::TearDown removes it.
    TCustomForm::OnModalShownHook = [&shown, press, tick](TCustomForm* f) {
        auto* box = dynamic_cast<TspMessageForm*>(f);
        ASSERT_NE(box, nullptr);
        ++shown.count;
        shown.text = box->Message ? box->Message->Caption() : QString();
        shown.caption = box->Caption();
        shown.hasCheck = box->DisplayCheckBox != nullptr;
        // Ticked before the click below, because the click gives the box its answer.
        if (box->DisplayCheckBox && tick)
            box->DisplayCheckBox->SetChecked(true);
        // Buttons are looked up by component name, not by their visible caption. A failed ASSERT
        // here leaves only the lambda, not the test that opened the box.
        auto* b = dynamic_cast<TspSkinButton*>(box->FindComponent(press));
        ASSERT_NE(b, nullptr) << press;
        b->Click();
    };
}

// Gives each case a new text store and a window with an engine. No language file is loaded at the
// start, so a case sees the built-in English texts until it loads German.lan itself.
class EngineText : public LangTest {
protected:
    void SetUp() override
    {
        LangTest::SetUp();
        // AppName differs from the built-in name by its ending, so a test can tell which language
        // answered. Update.Connecting is present but empty, which is a different case from a key
        // that does not exist.
        writeProgramFile("lang/German.lan",
                         "[AppRes]\nAppName=Quillorie\nMsgBox.RemoveAll=Alle {1} entfernen?\n"
                         "[LibRes]\nUpdate.Connecting=\n");
        store = new TCLMultiLangData;
        form = new TfrmMain(store, true);
        engine = form->CLEngine;
        ASSERT_EQ(GetCLEngine(), engine);
    }
    void TearDown() override
    {
        // The form goes before the store, because its engine and its CLMultiLang were both given
        // the store's pointer.
        delete form;
        delete store;
        Shell::SetOpenHook(nullptr);
        // The clock, the open hook and the default locale are all shared by the whole process.
        // Left in place, they would carry over into the next case.
        TCLEngine::URLParamClock = nullptr;
        QLocale::setDefault(QLocale::system());
        LangTest::TearDown();
    }
    TCLMultiLangData* store = nullptr;
    TfrmMain* form = nullptr;
    TCLEngine* engine = nullptr;
};
}  // namespace

TEST_F(EngineText, TextsByKeyAndTheirFallBacks)
{
    store->LoadCurrentFromFile(programPath("lang/German.lan"));
    struct Case { bool lib; const char* key; const char* text; const char* message; };
    const Case cases[] = {
        {false, "MsgBox.RemoveAll", "Alle {1} entfernen?", "Alle {1} entfernen?"},
        {false, "Status.Ready", "Ready", "Ready"},  // built-in English
        {true, "TfrmCLUpdateForm.Caption", "Update Quillorie", "Update Quillorie"},
        // An empty text counts as missing inside message boxes: the key shows.
        {true, "Update.Connecting", "", "[LibRes]Update.Connecting"},
        {false, "No.Such.Text", "", "[AppRes]No.Such.Text"},
        {true, "No.Such.Text", "", "[LibRes]No.Such.Text"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.lib ? engine->GetLibString(c.key) : engine->GetAppString(c.key), QString(c.text)) << c.key;
        EXPECT_EQ(TCLEngine::GetMessageText(c.key, c.lib), QString(c.message)) << c.key;
    }
    // {1} takes the first entry of the list, so "Alle {1} entfernen?" with "7" gives "Alle 7
    // entfernen?".
    EXPECT_EQ(engine->GetAppStringEx("MsgBox.RemoveAll", {"7"}), "Alle 7 entfernen?");
    EXPECT_EQ(engine->GetLibStringEx("TfrmCLAboutForm.CopyRightLine3", {"Deutsch", "Hans"}), "Deutsch is tranlated by Hans");
    EXPECT_EQ(engine->AppName(), "Quillorie");

    // Without a name in any language the setting stands in.
    store->LangCurrentData()->LoadFromString("[AppRes]\nAppName=\n");
    // SettingName is App.Name from the const.dat that LangTest::SetUp wrote.
    EXPECT_EQ(engine->AppName(), "SettingName");
}

TEST_F(EngineText, MessageBoxesRememberAnAnswerWhenAskedTo)
{
    TCLSettings* settings = GetCLSettings();
    Shown shown;

    // Id 24: ticked and Cancel. Later calls answer 2 without a box until the memory is cleared.
    answerBoxes(shown, "Cancel", true);
    EXPECT_EQ(engine->ShowMessageEx("MsgBox.ContinueLastTask", {}, 24, mtConfirmation, mbOKCancel, 0, false), mrCancel);
    EXPECT_EQ(shown.count, 1);
    EXPECT_TRUE(shown.hasCheck);
    EXPECT_EQ(shown.text, "Would you like to restart the incomplete task?");
    EXPECT_EQ(shown.caption, "Quillory");
    // Read back from the settings file, so the suppressed state of id 24 must already be on disk
    // when ShowMessageEx returns.
    EXPECT_TRUE(userSettings().contains("24=0"));
    // The hook is still installed and would count another box. The unchanged count of 1 shows that
    // the answer came from memory.
    EXPECT_EQ(engine->ShowMessageEx("MsgBox.ContinueLastTask", {}, 24, mtConfirmation, mbOKCancel, 0, false), mrCancel);
    EXPECT_EQ(shown.count, 1);
    settings->ClearShowAgainFlag();
    answerBoxes(shown, "OK", false);
    EXPECT_EQ(engine->ShowMessageEx("MsgBox.ContinueLastTask", {}, 24, mtConfirmation, mbOKCancel, 0, false), mrOk);
    EXPECT_EQ(shown.count, 2);
    // Not ticked this time: asked again.
    EXPECT_EQ(engine->ShowMessageEx("MsgBox.ContinueLastTask", {}, 24, mtConfirmation, mbOKCancel, 0, false), mrOk);
    EXPECT_EQ(shown.count, 3);

    // Id 19 suppressed: a non-zero default answer wins over the stored one, 0 takes the stored one.
    settings->SetMessageShowAgainFlag(19, false);
    settings->SetMessageShowAgainResult(19, mrNo);
    // Only an OK button is offered, so the mrNo expected from the second call cannot come from a
    // click; it has to be the stored result.
    EXPECT_EQ(engine->ShowMessageEx("MsgBox.DirNotExists", {}, 19, mtWarning, MsgDlgBtn(mbOK), mrOk, false), mrOk);
    EXPECT_EQ(engine->ShowMessageEx("MsgBox.DirNotExists", {}, 19, mtWarning, MsgDlgBtn(mbOK), 0, false), mrNo);
    EXPECT_EQ(shown.count, 3);

    // Id 0: no check box, and a ticked box would have nothing to remember anyway.
    answerBoxes(shown, "Yes", true);
    // The hook is told to tick, but it finds no check box for id 0 and just clicks Yes. The
    // unknown key also shows the bracketed fallback text in a real box.
    EXPECT_EQ(engine->ShowMessageEx("No.Such.Text", {"x"}, 0, mtInformation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), 0, false), mrYes);
    EXPECT_FALSE(shown.hasCheck);
    EXPECT_EQ(shown.text, "[AppRes]No.Such.Text");
    answerBoxes(shown, "OK", false);
    // The English text has no {1}, so the argument "9" leaves no trace. The same call after
    // German.lan is loaded puts it into the text.
    EXPECT_EQ(engine->ShowErrorMessage("MsgBox.RemoveAll", "9", false), mrOk);
    EXPECT_EQ(shown.text, "Remove all tasks from download list. Are you sure?");
    store->LoadCurrentFromFile(programPath("lang/German.lan"));
    EXPECT_EQ(engine->ShowErrorMessage("MsgBox.RemoveAll", "9", false), mrOk);
    EXPECT_EQ(shown.text, "Alle 9 entfernen?");
    EXPECT_EQ(shown.caption, "Quillorie");
}

TEST_F(EngineText, ServiceQueryInItsOrderWithThePinnedClock)
{
    writeProgramFile("const.dat",
                     "[setting]\nApp.ConfigPath=LangTest\nSetting.NoAllUser=1\nApp.Multiple=1\nApp.GUID=lang-test\n"
                     "App.PID=\nApp.MagicWord=magic word!/\xC3\xA9&x\nLanguage=Deutsch\nApp.Ver=1.2.3.40\n"
                     "App.SubVer=7\nApp.RegPath=Quillory\nURL.help=http://service.test/help.php\n"
                     "URL.Redirect=HTTP://service.test/r?from=app\nURL.local=%EXEPATH%\\res\\x.html\n"
                     "URL.blank=   \nURL.HomeURL=https://service.test/home\n");
    // The settings object was made from the earlier const.dat. It has to be dropped before
    // GetCLSettings can pick up the file just written, and pointers taken before this call must
    // not be used afterwards.
    FreeCLSettings();
    TCLSettings* settings = GetCLSettings();
    // The query opens with seconds and milliseconds, padded to two and three digits: 5 s and 78 ms
    // give 05078.
    TCLEngine::URLParamClock = [] { return QTime(12, 34, 5, 78); };
    // German for Germany has the Windows language id 1031, the WLANG value expected below.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Quillory", true));
    // The value has two colons and surrounding quotes. Only the text after the last colon counts,
    // and its bytes are written in hex: web7 becomes 77656237.
    reg.WriteString("CHL", "\"C:\\dist\\partner:web7\"");

    // "Language" is the user's choice, which the engine stored when the window was loaded.
    const QString head = "05078&PID=magic+word!%2f%c3%a9%26x&LANG=English&DAY=" + QString::number(settings->GetRunDays())
                         + "&RUNTIME=" + QString::number(settings->RunTimes()) + "&VER=01020328&SVER=7&WVER=";
    const QString query = engine->GetURLParam();
    // WVER depends on the system running the test, so it is captured separately while everything
    // around it is matched exactly.
    const QRegularExpression shape("^(.*&WVER=)([^&]*)&WLANG=1031&CHL=77656237$");
    QRegularExpressionMatch m = shape.match(query);
    ASSERT_TRUE(m.hasMatch()) << query;
    EXPECT_EQ(m.captured(1), head);
    // The system version piece decodes (by Qt's own decoder) to major_minor_servicepack.
    TWindowsTypeEx version;
    GetWindowsTypeEx(version);
    QString encoded = m.captured(2);
    // fromPercentEncoding leaves "+" alone, so pluses are turned back into spaces first. A real
    // plus would still be escaped at that point and is not affected.
    const QString wver = QUrl::fromPercentEncoding(encoded.replace('+', ' ').toLatin1());
    EXPECT_EQ(wver, QString("%1_%2_%3").arg(version.OSVersion.Major).arg(version.OSVersion.Minor).arg(version.ServicePack));
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9@!$'()*._+%-]*$").match(m.captured(2)).hasMatch()) << m.captured(2);

    // Without the registry value the channel is "unknow".
    reg.DeleteValue("CHL");
    EXPECT_TRUE(engine->GetURLParam().endsWith("&CHL=756E6B6E6F77"));

    struct Case { const char* page; bool params; QString expected; };
    // One query can serve all the cases because the clock is pinned; with a running clock its
    // first five digits would differ between calls.
    const QString q = engine->GetURLParam();
    // The joining character depends on the address: help.php has no query yet and gets "?ACTION=",
    // while the redirect already holds "?from=app" and gets "&ACTION=". A page setting of spaces
    // only counts as not set.
    const std::vector<Case> cases = {
        {"help", true, "http://service.test/help.php?ACTION=help&" + q},
        {"help", false, "http://service.test/help.php"},
        {"support", true, "HTTP://service.test/r?from=app&ACTION=support&" + q},  // no page setting: redirect
        {"blank", true, "HTTP://service.test/r?from=app&ACTION=blank&" + q},
        {"local", true, programPath("res/x.html")},  // program folder, "/" separators, no query
        {"HomeURL", false, "https://service.test/home"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine->GetURL(c.page, c.params), c.expected) << c.page;
}

TEST_F(EngineText, ZoltLinksOpenTheirPageAndNeverNavigate)
{
    writeProgramFile("const.dat",
                     "[setting]\nApp.ConfigPath=LangTest\nSetting.NoAllUser=1\nApp.Multiple=1\nApp.GUID=lang-test\n"
                     "URL.help=http://service.test/help\nURL.eula=http://service.test/eula\n");
    FreeCLSettings();
    TCLEngine::URLParamClock = [] { return QTime(1, 2, 3, 4); };
    QStringList opened;
    // Records the target in place of opening it, and returns true to report success.
    Shell::SetOpenHook([&](const QString& target) {
        opened << target;
        return true;
    });
    struct Case { const char* url; bool cancel; QString opens; };
    // Scheme and parameter name match in either case. A zolt: link without a usable page is still
    // cancelled but opens nothing, while other addresses are left to the browser.
    const std::vector<Case> cases = {
        {"zolt:PAGE=help", true, "http://service.test/help?ACTION=help&"},
        {"ZOLT:page=eula&x=1", true, "http://service.test/eula?ACTION=eula&"},
        {"zolt:PAGE=", true, ""},
        {"zolt:OTHER=1", true, ""},
        {"http://service.test/about", false, ""},
        {"about:blank", false, ""},
    };
    for (const Case& c : cases) {
        opened.clear();
        QVariant url(QString(c.url)), flags, target, post, headers;
        // Starts as false, so a true result can only have been set by the handler.
        bool cancel = false;
        engine->WebBeforeNavigate2(nullptr, nullptr, url, flags, target, post, headers, cancel);
        EXPECT_EQ(cancel, c.cancel) << c.url;
        if (c.opens.isEmpty()) {
            EXPECT_TRUE(opened.isEmpty()) << c.url;
        } else {
            ASSERT_EQ(opened.size(), 1) << c.url;
            // Only the start is compared, since the rest of the query holds values that vary, such
            // as run counts.
            EXPECT_TRUE(opened[0].startsWith(c.opens)) << opened[0];
            // 3 s and 4 ms from the pinned clock give 03004, which shows that the service query
            // was appended to the page address.
            EXPECT_TRUE(opened[0].contains("03004&PID=")) << opened[0];
        }
    }
}
