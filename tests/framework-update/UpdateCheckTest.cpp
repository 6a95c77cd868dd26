// The manual update check against the loopback service: every reply the service can give, the
// window's outcome, what is stored, what is opened; the "__MODIFY__." lines and their refusals,
// with the trace lines the viewer would see.
#include "Components/skin/SkinCtrls.h"
#include "TraceReader.h"
#include "UpdateFixture.h"
#include "framework/CLEngine.h"
#include "framework/core/CLSettings.h"
#include "framework/CLUpdateForm.h"
#include "framework/core/DebugTrace.h"
#include "framework/core/SingleDownloader.h"
#include "platform/rtl/DateUtils.h"
#include "support/EndlessServer.h"
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

namespace {
struct ManualCase {
    const char* name;
    const char* mode;      // the service's update reply; "down" stops the service first
    const char* press;     // the button pressed once the outcome shows
    bool latest;           // "latest version already"
    bool newVersion;       // info and page of the new version
    bool countsAsReply;    // "Update.LastDate" written
    int times;             // "Update.Times" afterwards
};

void PrintTo(const ManualCase& c, std::ostream* os) { *os << c.name; }

class ManualUpdate : public UpdateTest, public ::testing::WithParamInterface<ManualCase> {};

QString infoText(TfrmCLUpdateForm* w) { return w->lbInfo->Lines()->Text().trimmed(); }

// The lines of the user's setting.dat as they are on disk.
QStringList settingLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {"<missing>"};
    return QString::fromUtf8(f.readAll()).split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
}

QStringList withoutKey(QStringList lines, const QString& key)
{
    lines.removeIf([&](const QString& l) { return l.startsWith(key + "=", Qt::CaseInsensitive); });
    return lines;
}
}  // namespace

TEST_P(ManualUpdate, ShowsTheOutcomeAndStoresWhatTheReplySays)
{
    const ManualCase& c = GetParam();
    writeUserSettings("Update.AutoCheck=0\n");
    TCLEngine* e = engine();
    if (QByteArray(c.mode) == "down")
        ASSERT_EQ(service->stop(), 0);
    else
        ASSERT_TRUE(service->setUpdateMode(c.mode));

    const QStringList before = settingLines(userDir + "/setting.dat");
    e->AppUpdate(false);
    ASSERT_EQ(windows().size(), 1);
    TfrmCLUpdateForm* w = windows().first();
    // Shown at once, connecting, nothing to press yet but the frame.
    EXPECT_TRUE(w->Visible());
    EXPECT_EQ(infoText(w), "Connecting Update Server...");
    EXPECT_FALSE(w->btnOK2->Enabled());
    EXPECT_FALSE(w->pnOkCancel->Visible());

    ASSERT_TRUE(WaitUntil([&] { return resultShown(w); })) << c.name;
    EXPECT_FALSE(w->Updating());
    const QString page = service->baseUrl() + "/redirect?ACTION=newversion";
    if (c.latest)
        EXPECT_EQ(infoText(w), latestText());
    else if (c.newVersion)
        EXPECT_EQ(infoText(w), "Quillory 2.0 is available.");
    else
        EXPECT_TRUE(infoText(w).startsWith(netErrorStart())) << infoText(w);
    EXPECT_EQ(w->PageURL(), c.newVersion ? page : QString());
    EXPECT_EQ(w->pnOkCancel->Visible(), c.newVersion);
    EXPECT_EQ(w->btnCancel->Visible(), c.newVersion);
    EXPECT_EQ(w->pnOK->Visible(), !c.newVersion);
    EXPECT_TRUE(w->btnOK->Enabled());
    EXPECT_TRUE(w->btnOK2->Enabled());

    const double lastDate = settings()->GetSettingFloat("Update.LastDate");
    if (c.countsAsReply)
        EXPECT_LT(std::abs(lastDate - Now()), 1.0 / 24) << lastDate;
    else
        EXPECT_EQ(lastDate, 0.0);
    EXPECT_EQ(settings()->GetSettingInteger("Update.Times"), c.times);
    // The wrong product word's reply carries a "__MODIFY__.URL.help" line: never applied.
    EXPECT_EQ(settings()->GetSettingString("URL.help"), "");
    // What is on disk: a reply that does not count changes nothing but, when it came at all, the date.
    const QStringList after = settingLines(userDir + "/setting.dat");
    if (c.times == 0) {
        EXPECT_EQ(withoutKey(after, "Update.LastDate"), withoutKey(before, "Update.LastDate"));
        EXPECT_EQ(after.size() - before.size(), c.countsAsReply ? 1 : 0);
    } else {
        EXPECT_TRUE(after.contains("Update.Times=1")) << after.join(" | ");
    }

    if (QByteArray(c.mode) != "down") {
        const auto requests = service->log("/update");
        ASSERT_EQ(requests.size(), 1);
        EXPECT_TRUE(requests[0].path.startsWith("/update?ACTION=Update&")) << requests[0].path;
        EXPECT_TRUE(requests[0].path.contains("&PID=QVDEMO&")) << requests[0].path;
    }

    w->cbAutoCheckUpdate->SetChecked(true);
    const QByteArray press(c.press);
    if (press == "btnOK")
        w->btnOK->Click();
    else if (press == "btnCancel")
        w->btnCancel->Click();
    else
        w->btnOK2->Click();
    RunEventsFor(50);
    EXPECT_FALSE(w->Visible());
    EXPECT_EQ(opened, press == "btnOK" ? QStringList{page} : QStringList{});
    // OK stores the user's choice of automatic checks, Cancel does not.
    EXPECT_EQ(settings()->GetSettingBool("Update.AutoCheck"), press != "btnCancel");
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ManualUpdate,
    ::testing::Values(ManualCase{"latest", "latest", "btnOK2", true, false, true, 1},
                      ManualCase{"newOpensPage", "new", "btnOK", false, true, true, 1},
                      ManualCase{"newCancelOnlyCloses", "new", "btnCancel", false, true, true, 1},
                      ManualCase{"wrongMagicWord", "badmagic", "btnOK2", false, false, true, 0},
                      ManualCase{"notFound", "e404", "btnOK2", false, false, false, 0},
                      ManualCase{"serviceDown", "down", "btnOK2", false, false, false, 0}),
    [](const ::testing::TestParamInfo<ManualCase>& i) { return std::string(i.param.name); });

TEST_F(UpdateTest, WaitingCheckIsModalAndFreesItsWindow)
{
    TCLEngine* e = engine();
    ASSERT_TRUE(service->setUpdateMode("latest"));
    QString shownInfo;
    bool wasModal = false;
    QTimer poll;
    poll.setInterval(20);
    TCustomForm::OnModalShownHook = [&](TCustomForm* f) {
        auto* w = qobject_cast<TfrmCLUpdateForm*>(f);
        ASSERT_NE(w, nullptr);
        wasModal = w->Modal();
        QObject::connect(&poll, &QTimer::timeout, [w, &shownInfo, &poll] {
            if (!resultShown(w))
                return;
            poll.stop();
            shownInfo = w->lbInfo->Lines()->Text().trimmed();
            w->btnOK2->Click();
        });
        poll.start();
    };
    e->AppUpdate(true);
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(shownInfo, latestText());
    EXPECT_TRUE(windows().isEmpty());
    EXPECT_EQ(settings()->GetSettingInteger("Update.Times"), 1);
}

namespace {
struct ModifyCase {
    const char* key;
    const char* value;
    bool applied;
};
}  // namespace

// A reply handled line by line: the service settings change, every other key is refused and traced.
TEST_F(UpdateTest, ModifyLinesChangeOnlyServiceSettings)
{
    writeUserSettings("TemporaryDir=/home/me/tmp\nSkin=Blue\nSaveToCount=1\nSaveTo0=/home/me/Music\n");
    engine();
    const ModifyCase cases[] = {
        {"URL.help", "https://help.example.org/h", true},
        {"url.Home", "http://home.example.org/", true},
        {"SearchKeyURL", "http://s.example.org/search?q=", true},
        {"DownloadURL", "https://d.example.org/dl?v=", true},
        {"Pattern.entry", "<li>(.*)</li>", true},
        {"categories_count", "7", true},
        {"c_2_name", "Jazz", true},
        {"c_2_url", "http://c.example.org/category?c=2", true},
        {"GetMethod", "2", true},
        {"WatchPattern2", "flashvars=\"([^\"]*)\"", true},
        {"FLVURLFormat", "%s?itag=%s", true},
        {"FLVGetVideoURI", "https://v.example.org/get_video?video_id=", true},
        {"Update.Days", "3", true},
        // Addresses that are not web addresses, even for service keys.
        {"URL.support", "file:///etc/passwd", false},
        {"WatchURL", "javascript:alert(1)", false},
        {"c_0_url", "ftp://c.example.org/", false},
        {"GetInfoURL", "", false},
        // Counts beyond what a page shows: they cost minutes and gigabytes when they were saved.
        {"c_pages", "2000000000", false},
        {"c_1000000_name", "Flood", false},
        // Keys of the installation and of the user.
        {"TemporaryDir", "/tmp/quillory-modified", false},
        {"App.MagicWord", "EVIL", false},
        {"App.PID", "EVIL", false},
        {"Skin", "../../evil", false},
        {"Language", "Evil", false},
        {"Settings.AutoRun", "1", false},
        {"SaveTo0", "/etc", false},
        {"SaveToCount", "5", false},
        {"Path.Skins", "/tmp", false},
        {"MusicSaveTo", "/etc", false},
        {"RunTimes", "0", false},
    };
    QString reply = "magicword=qvdemo\r\nResult=0\r\n";
    QStringList before;
    for (const ModifyCase& c : cases) {
        reply += QString("__MODIFY__.%1=%2\r\n").arg(c.key, c.value);
        before << settings()->GetSettingString(c.key);
    }

    TTraceReader reader(64 + 65536);
    ASSERT_TRUE(reader.Ready());
    TDebugTracer* tracer = GetDebugTracer();
    tracer->SetAutoStart(false);
    tracer->SetActive(true);

    auto* w = new TfrmCLUpdateForm(owner());
    w->StartUpdate(false, false, false, false, false);
    w->sdDownload->Abort();  // the reply below stands in for the service's
    w->sdDownload->OnDoneString(w->sdDownload, reply);
    tracer->SetActive(false);

    QStringList refused;
    for (const TTraceRecord& r : reader.Read())
        if (r.Tag == "CLUpdate" && r.Text.startsWith("Update Modify refused : "))
            refused << QString::fromUtf8(r.Text.mid(24)).section(" (", 0, 0);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const ModifyCase& c = cases[i];
        EXPECT_EQ(CLUpdateMayModify(c.key, c.value), c.applied) << c.key;
        EXPECT_EQ(settings()->GetSettingString(c.key), c.applied ? QString(c.value) : before[i]) << c.key;
        EXPECT_EQ(refused.contains(c.key), !c.applied) << c.key;
    }
    EXPECT_EQ(refused.size(), int(std::count_if(std::begin(cases), std::end(cases), [](const ModifyCase& c) { return !c.applied; })));
    EXPECT_EQ(settings()->GetSettingInteger("Update.Times"), 1);
    EXPECT_FALSE(w->Visible());  // nothing to show without "evaluate"
}

TEST_F(UpdateTest, ModifyKeyEdgeCases)
{
    struct Case { const char* key; const char* value; bool allowed; };
    const Case cases[] = {
        {"", "x", false},          {"URL.", "http://a.example/", false},  {"Update.", "1", false},
        {" URL.help", "http://a.example/", false},   {"URL.help ", "http://a.example/", false},
        {"URLhelp", "http://a.example/", false},     {"URL.help", " https://a.example/x ", true},
        {"URL.help", "HTTPS://A.EXAMPLE/", true},    {"URL.help", "http://", false},
        {"URL.help", "%EXEPATH%\\res\\help.html", false}, {"c_", "x", false}, {"c_pages", "3", true},
        {"Pattern.", "x", false},  {"Update.LastDate", "0", true}, {"UPDATE.TIMES", "9", true},
        // Counts: whole numbers from 0 up to what a page shows.
        {"categories_count", "200", true},        {"categories_count", "201", false},
        {"categories_count", "2000000000", false}, {"CATEGORIES_COUNT", "99999999999", false},
        {"categories_count", "-1", false},        {"categories_count", "12abc", false},
        {"categories_count", "0", true},          {"c_pages", "100", true},
        {"c_pages", "101", false},                {"c_pages", "", false},
        {"c_199_name", "Last", true},             {"c_200_name", "One too many", false},
        {"c_4294967296_url", "http://a.example/", false},
        // Sizes: what a real pattern or address needs, not a value of megabytes.
        {"Pattern.entry", "%1024", true},          {"Pattern.entry", "%1025", false},
        {"Pattern.%56", "x", true},                {"Pattern.%57", "x", false},
        {"URL.help", "http://a.example/%1000", true}, {"URL.help", "http://a.example/%1008", false},
        // Control characters in a value or a name.
        {"Pattern.entry", "a\tb", false},          {"Pattern.entry", "a\x1b[2Jb", false},
        {"Pattern.entry", "a\x01" "b", false},        {"Pattern.entry", "a\x7f", false},
        {"Pattern.entry", "a\u0085b", false},      {"Pattern.entry", "a\u2028b", false},
        {"Pattern.e\x1bx", "x", false},            {"Pattern.entry", "<li>\u00e9t\u00e9 \u266a</li>", true},
    };
    // "%N": N letters (the sizes at and past the bounds).
    auto expand = [](const char* text) {
        QString s = QString::fromUtf8(text);
        static const QRegularExpression count("%(\\d+)");
        if (const QRegularExpressionMatch m = count.match(s); m.hasMatch())
            s.replace(m.capturedStart(), m.capturedLength(), QString(m.captured(1).toInt(), u'a'));
        return s;
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLUpdateMayModify(expand(c.key), expand(c.value)), c.allowed) << "[" << c.key << "] [" << c.value << "]";
    // A NUL inside a value (QString keeps it).
    EXPECT_FALSE(CLUpdateMayModify("Pattern.entry", QString("a") + QChar(0) + "b"));
}

// A reply that would grow setting.dat: values of megabytes, control characters, thousands of keys.
// The bounds hold, what stays within them is written, and the trace says what was refused and why.
TEST_F(UpdateTest, ModifyLinesAreBoundedInSizeNumberAndCharacters)
{
    engine();
    const QString big(7 << 20, u'p');
    QString reply = "magicword=qvdemo\r\nResult=0\r\n";
    for (int i = 0; i < 4; ++i)
        reply += QString("__MODIFY__.Pattern.big%1=%2\r\n").arg(i).arg(big);
    reply += "__MODIFY__.Pattern.nul=a" + QString(QChar(0)) + "b\r\n";
    reply += "__MODIFY__.Pattern.esc=\x1b]0;owned\x07\r\n";
    reply += "__MODIFY__.Pattern.e\x1bname=x\r\n";
    reply += "__MODIFY__.Pattern.kept=" + QString(KMaxUpdateModifyValue, u'k') + "\r\n";
    // 8 lines so far; the flood makes 600.
    for (int i = 0; i < 592; ++i)
        reply += QString("__MODIFY__.Pattern.flood%1=v%1\r\n").arg(i);

    TTraceReader reader(64 + (4 << 20));
    ASSERT_TRUE(reader.Ready());
    TDebugTracer* tracer = GetDebugTracer();
    tracer->SetAutoStart(false);
    tracer->SetActive(true);
    auto* w = new TfrmCLUpdateForm(owner());
    w->StartUpdate(false, false, false, false, false);
    w->sdDownload->Abort();  // the reply below stands in for the service's
    w->sdDownload->OnDoneString(w->sdDownload, reply);
    tracer->SetActive(false);

    QStringList refused;
    for (const TTraceRecord& r : reader.Read())
        if (r.Tag == "CLUpdate" && r.Text.startsWith("Update Modify refused : "))
            refused << QString::fromUtf8(r.Text.mid(24));
    const QStringList expected = {
        "Pattern.big0 (value of 7340032 characters, at most 1024)",
        "Pattern.big1 (value of 7340032 characters, at most 1024)",
        "Pattern.big2 (value of 7340032 characters, at most 1024)",
        "Pattern.big3 (value of 7340032 characters, at most 1024)",
        "Pattern.nul (control character)",
        "Pattern.esc (control character)",
        "Pattern.e\\x1bname (control character)",
        "88 lines after the first 512",
    };
    EXPECT_EQ(refused, expected);
    EXPECT_EQ(settings()->GetSettingString("Pattern.kept"), QString(KMaxUpdateModifyValue, u'k'));
    EXPECT_EQ(settings()->GetSettingString("Pattern.flood503"), "v503");  // the 512th line
    EXPECT_FALSE(settings()->GetSettingExists("Pattern.flood505"));
    for (const char* key : {"Pattern.big0", "Pattern.nul", "Pattern.esc"})
        EXPECT_FALSE(settings()->GetSettingExists(key)) << key;
    EXPECT_EQ(settings()->GetSettingInteger("Update.Times"), 1);

    QFile file(userDir + "/setting.dat");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray onDisk = file.readAll();
    EXPECT_LT(onDisk.size(), 32 * 1024);
    const qsizetype control = std::count_if(onDisk.begin(), onDisk.end(), [](char c) {
        return (uchar(c) < 0x20 && c != '\r' && c != '\n') || uchar(c) == 0x7f;
    });
    EXPECT_EQ(control, 0);
}

// The service's "modify" reply end to end: the help page moves, "TemporaryDir" stays, and the
// trace shows the request, the reply and the refusal.
TEST_F(UpdateTest, ServiceModifyMovesTheHelpPageAndRefusesTheTemporaryFolder)
{
    writeUserSettings("URL.help=http://old.example.org/help\n");
    TCLEngine* e = engine();
    ASSERT_TRUE(service->setUpdateMode("modify"));
    TTraceReader reader(64 + 65536);
    ASSERT_TRUE(reader.Ready());
    TDebugTracer* tracer = GetDebugTracer();
    tracer->SetAutoStart(false);
    tracer->SetActive(true);

    e->AppUpdate(false);
    TfrmCLUpdateForm* w = windows().value(0);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return resultShown(w); }));
    tracer->SetActive(false);

    EXPECT_EQ(settings()->GetSettingString("URL.help"), service->baseUrl() + "/redirect?ACTION=help2");
    EXPECT_FALSE(settings()->GetSettingExists("TemporaryDir"));
    // The changed setting is in setting.dat at once, the refused one is not.
    const QStringList onDisk = settingLines(userDir + "/setting.dat");
    EXPECT_TRUE(onDisk.contains("URL.help=" + service->baseUrl() + "/redirect?ACTION=help2")) << onDisk.join(" | ");
    EXPECT_FALSE(onDisk.join("\n").contains("TemporaryDir", Qt::CaseInsensitive)) << onDisk.join(" | ");
    EXPECT_EQ(w->lbInfo->Lines()->Text().trimmed(), latestText());
    e->ShowPage("help");
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].startsWith(service->baseUrl() + "/redirect?ACTION=help2&ACTION=help&")) << opened[0];

    QList<QByteArray> lines;
    for (const TTraceRecord& r : reader.Read())
        if (r.Tag == "CLUpdate")
            lines << r.Text;
    ASSERT_EQ(lines.size(), 3) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines[0].startsWith("Update URL : " + service->baseUrl().toUtf8() + "/update?ACTION=Update&"));
    EXPECT_TRUE(lines[1].startsWith("Update Net : magicword=QVDEMO\r\nResult=0\r\n")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "Update Modify refused : TemporaryDir (not a service key)");
}

// The new version's page is handed to the desktop only when it is a web address; otherwise the
// window shows the info with OK alone and opens nothing.
TEST_F(UpdateTest, NewVersionPageIsOpenedOnlyWhenItIsAWebAddress)
{
    engine();
    struct Case {
        const char* page;
        const char* opened;  // "" when nothing may be opened
    };
    const Case cases[] = {
        {"http://get.example.org/new", "http://get.example.org/new"},
        {" HTTPS://get.example.org/new ", "HTTPS://get.example.org/new"},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"xqv:ACTION=Play&ID=x", ""},
        {"/usr/bin/xterm", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        opened.clear();
        auto* w = new TfrmCLUpdateForm(owner());
        w->StartUpdate(false, true, true, false, false);
        w->sdDownload->Abort();  // the reply below stands in for the service's
        w->sdDownload->OnDoneString(w->sdDownload,
                                    QString("magicword=QVDEMO\r\nResult=1\r\ninfo=Version 9\r\npage=%1\r\n").arg(c.page));
        ASSERT_TRUE(WaitUntil([&] { return resultShown(w); }));
        const bool withPage = *c.opened != 0;
        EXPECT_EQ(infoText(w), "Version 9");
        EXPECT_EQ(w->PageURL(), QString(c.opened));
        EXPECT_EQ(w->pnOkCancel->Visible(), withPage);
        EXPECT_EQ(w->pnOK->Visible(), !withPage);
        (withPage ? w->btnOK : w->btnOK2)->Click();
        RunEventsFor(20);
        EXPECT_EQ(opened, withPage ? QStringList{c.opened} : QStringList{});
        EXPECT_FALSE(w->Visible());
        delete w;
    }
}

// An update reply that never ends, served fast, is cut off at the size no reply reaches: the
// automatic check at start stays silent (its window is never shown) and says why in the trace
// only; a check the user asked for shows the network error. Neither counts as a reply, and what
// the server could send bounds what the window can have held.
TEST_F(UpdateTest, AReplyThatNeverEndsIsCutOffAndOnlyTraced)
{
    writeUserSettings("RunTimes=3\nUpdate.AutoCheck=1\n");
    TCLEngine* e = engine();
    testsupport::TEndlessServer endless(qint64(256) << 20);
    ASSERT_TRUE(endless.Listening());
    endless.Endless("/update");
    settings()->SetSettingString("URL.Update", endless.Url("/update"));

    TTraceReader reader(64 + 65536);
    ASSERT_TRUE(reader.Ready());
    TDebugTracer* tracer = GetDebugTracer();
    tracer->SetAutoStart(false);
    tracer->SetActive(true);
    struct Case {
        const char* Name;
        bool Manual;
    } cases[] = {{"automatic check at start", false}, {"check the user asked for", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const qint64 before = endless.EndlessBytes();
        const int windowsBefore = int(windows().size());
        if (c.Manual)
            e->AppUpdate(false);
        else
            e->AppUpdateAuto();
        ASSERT_EQ(windows().size(), windowsBefore + 1);
        TfrmCLUpdateForm* w = windows().last();
        ASSERT_TRUE(WaitUntil([&] { return !w->Updating(); }, 60000));
        RunEventsFor(200);  // the outcome is shown from the message queue
        EXPECT_FALSE(w->sdDownload->Busy());
        EXPECT_TRUE(w->sdDownload->LastTooLarge());
        EXPECT_EQ(w->Visible(), c.Manual);
        if (c.Manual) {
            EXPECT_TRUE(infoText(w).startsWith(netErrorStart())) << infoText(w);
        }
        EXPECT_EQ(settings()->GetSettingInteger("Update.Times"), 0);
        EXPECT_EQ(settings()->GetSettingFloat("Update.LastDate"), 0.0);
        EXPECT_LE(endless.EndlessBytes() - before, KMaxTextBodyBytes + (qint64(16) << 20));
        EXPECT_FALSE(endless.SafetyHit());
        w->Close();
    }
    tracer->SetActive(false);
    QStringList errors;
    for (const TTraceRecord& r : reader.Read())
        if (r.Tag == "CLUpdate" && r.Text.startsWith("Update Net Error"))
            errors << QString::fromUtf8(r.Text);
    EXPECT_EQ(errors, QStringList(2, "Update Net Error ! (the answer is larger than 32 MB)"));
}
