// The whole road of the real program, offscreen against the demo service in a temporary home:
// a keyword typed into the main window, the result page, the Download link of one entry, the
// download dialog accepted, the queue resolving and fetching the stream, the conversion to MP3
// with its tags, and the list row's states on the way. Peers judge the file (ffprobe, mutagen).
#include "MainFixture.h"

#include "Components/browser/HostedWB.h"
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinData.h"
#include "Components/skin/SkinEdits.h"
#include "app/ListViewSP.h"
#include "app/uCenterView.h"
#include "app/uDownloadList.h"
#include "app/core/uMainDownload.h"
#include "app/uMain.h"
#include "app/uPlayerFrame.h"
#include "Components/browser/ShockwaveFlash.h"
#include "app/uPrepareDownload.h"
#include "app/uSearchFrame.h"
#include "downloads/MultiDownloader.h"
#include "framework/core/CLSettings.h"
#include "platform/gui/ComCtrls.h"
#include "support/PageClick.h"
#include "support/DemoService.h"
#include "support/QtPrint.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <functional>
#include <optional>
#include <vector>

namespace {

struct Case {
    const char* name;
    int getMethod;
    const char* keyword;   // the search that lists the entry
    const char* entryTitle;  // a text of the result page once it is rendered
    const char* mediaId;
    bool finishes;         // Finished with an MP3, else Failed with none
    double seconds;        // expected length of the MP3
    const char* named = nullptr;  // when set: the file's base name and the title tag, as UTF-8
    const char* skin = "Default";  // the skin chosen in the settings (a fresh user has "Default")
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

const char* resolverPath(int getMethod)
{
    // 0 reads the info page; 1 and 2 read the watch page (token, or the fmt map).
    return getMethod == 0 ? "/get_video_info" : "/watch";
}

QVariant js(THostedWB* wb, const QString& code) { return wb->EvaluateScript(code, 5000); }

// Runs a program and answers its standard output (empty on failure, with the reason in *err).
QByteArray run(const QString& program, const QStringList& args, QString* err)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *err = program + QStringLiteral(": ") + QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    return p.readAllStandardOutput();
}

}  // namespace

// The main window in a temporary home, pointed at a demo service of its own, with the download
// dialog answered and the first list row's texts recorded.
class RoadFixture : public MainWindowFixture {
protected:
    void startService(const QStringList& serviceArgs, int getMethod)
    {
        service.emplace(serviceArgs);
        ASSERT_TRUE(service->isRunning()) << service->error().toStdString();
        // The service's addresses and the resolver method go into the user's setting file, as a
        // user pointing the program at the service would have them.
        const QString settingDat = userDataPath() + QStringLiteral("setting.dat");
        FreeCLSettings();
        ASSERT_TRUE(service->writePortSettings(settingDat));
        QFile f(settingDat);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(f.readAll());
        f.close();
        const QRegularExpression section(QStringLiteral("^\\[setting\\][ \\t]*\\r?$"),
                                         QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
        text.replace(section, QStringLiteral("[setting]\nGetMethod=%1").arg(getMethod));
        ASSERT_TRUE(text.contains(QStringLiteral("GetMethod=%1").arg(getMethod))) << text.toStdString();
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        f.close();
        setSetting(QStringLiteral("App.Multiple"), QStringLiteral("1"));
        setSetting(QStringLiteral("Setting.NoAllUser"), QStringLiteral("1"));
        ASSERT_EQ(GetCLSettings()->GetSettingString(QStringLiteral("GetMethod")), QString::number(getMethod));
        ASSERT_TRUE(saveDir.isValid());
    }

    // The download dialog: the save folder is ours, an artist of the user's own (so the tag shows
    // what was chosen in the dialog), the rest as proposed; then "Download". Every other modal
    // window goes to the fixture's box answering.
    void answerDownloadDialog()
    {
        auto boxes = TCustomForm::OnModalShownHook;
        TCustomForm::OnModalShownHook = [this, boxes](TCustomForm* f) {
            auto* d = dynamic_cast<TfrmPrepareDownload*>(f);
            if (!d) {
                if (boxes)
                    boxes(f);
                return;
            }
            ++dialogs;
            d->cbSaveto->SetText(saveDir.path());
            d->cbArtist->SetText(QStringLiteral("E2E Artist"));
            dialogTitle = d->edtTitle->Text();
            dialogArtist = d->cbArtist->Text();
            d->btnDownload->OnClick(d->btnDownload);
        };
    }

    // Status texts of the first list row, each change once, in order.
    void recordStatus()
    {
        if (!frmDownloadList)
            return;
        TListItems* items = frmDownloadList->lvDL->Items();
        if (items->Count() == 0)
            return;
        TStrings* subs = items->Item(0)->SubItems();
        const QString s = subs->Count() > 2 ? subs->Strings(2) : QString();
        if (!s.isEmpty() && (statuses.isEmpty() || statuses.last() != s))
            statuses << s;
    }

    // Opens the window and reads the list's status texts after every report the list itself
    // refreshes on; the tags are written after the task shows Finished, once the encoder's
    // clean-up handed the file name back.
    void openWindow()
    {
        makeWindow();
        win->Show();
        ASSERT_NE(frmDownloadList, nullptr);
        auto progress = win->qvDownloader->OnProgress;
        // The queue copies its handlers into its list again while one of them runs, which frees
        // the running closure: everything the wrapper needs is copied onto the stack first.
        win->qvDownloader->OnProgress = [this, progress](TObject* s, int i, Int64 total, Int64 read) {
            auto* self = this;
            const auto previous = progress;
            if (previous)
                previous(s, i, total, read);
            self->recordStatus();
        };
        auto state = win->qvDownloader->OnStateChanged;
        win->qvDownloader->OnStateChanged = [this, state](TObject* s, int i, EDownloadState st) {
            auto* self = this;
            const auto previous = state;
            if (previous)
                previous(s, i, st);
            self->recordStatus();
        };
        win->DownloadJob()->OnTagsWritten = [this](TObject*, const String& name) { tagged << name; };
    }

    // Types the keyword into the keyword box, waits for the result page and clicks the Download
    // link of the entry with this media id, as a user would.
    void searchAndDownload(const char* keyword, const char* entryTitle, const QString& id)
    {
        ASSERT_NE(frmSearchFrame, nullptr);
        QLineEdit* line = frmSearchFrame->cbKeyword->FEdit->LineEdit();
        QWidget* edit = line;
        ASSERT_NE(line, nullptr);
        edit->setFocus();
        line->clear();
        QTest::keyClicks(edit, QString::fromUtf8(keyword));
        QTest::keyClick(edit, Qt::Key_Return);
        THostedWB* wb = frmCenterView->wbMain;
        ASSERT_TRUE(WaitUntil([wb, entryTitle] {
            return js(wb, QStringLiteral("document.body ? document.body.innerText : ''"))
                .toString()
                .contains(QString::fromUtf8(entryTitle));
        })) << "result page never showed " << std::string(entryTitle);

        // The entry's Download link, clicked in the page: the program's link handler takes it.
        const QString selector = QStringLiteral("a.dl[href*=\"ID=%1&\"]").arg(id);
        const QString href =
            js(wb, QStringLiteral("(function(){var a=document.querySelector('%1');return a?a.getAttribute('href'):'';})()")
                       .arg(selector))
                .toString();
        ASSERT_TRUE(href.startsWith(QStringLiteral("xqv:ACTION=Download"))) << href.toStdString();
        service->reset();
        const int before = dialogs;
        ASSERT_TRUE(testsupport::ClickInPage(wb, selector));
        ASSERT_TRUE(WaitUntil([this, before] { return dialogs > before; })) << "the download dialog never opened";
        EXPECT_EQ(dialogs, before + 1);
        EXPECT_FALSE(dialogTitle.isEmpty());
    }

    // Until the first task ends, with the list rows read meanwhile too.
    bool waitForEnd(int ms)
    {
        TDownloadList* list = win->qvDownloader->DownloadList();
        const bool ended = WaitUntil([this, list] {
            recordStatus();
            if (list->ItemCount() == 0)
                return false;
            const EDownloadState s = list->GetItem(0)->DownloadState();
            return s == KFinished || s == KFailed;
        }, ms);
        QApplication::processEvents();
        recordStatus();
        return ended;
    }

    // ffprobe's length of an MP3 (-1 when it is not one).
    static double mp3Seconds(const QString& path, QString* err)
    {
        const QByteArray probe = run(QStringLiteral("ffprobe"),
                                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
                                      QStringLiteral("json"), QStringLiteral("-show_format"), QStringLiteral("-show_streams"),
                                      path},
                                     err);
        const QJsonObject root = QJsonDocument::fromJson(probe).object();
        const QJsonObject format = root.value(QStringLiteral("format")).toObject();
        const QJsonArray streams = root.value(QStringLiteral("streams")).toArray();
        if (format.value(QStringLiteral("format_name")).toString() != QStringLiteral("mp3") || streams.size() != 1
            || streams.first().toObject().value(QStringLiteral("codec_name")).toString() != QStringLiteral("mp3")) {
            *err += QString::fromUtf8(probe);
            return -1;
        }
        return format.value(QStringLiteral("duration")).toString().toDouble();
    }

    std::optional<DemoService> service;
    QTemporaryDir saveDir;
    QStringList statuses;
    QStringList tagged;
    QString dialogTitle, dialogArtist;
    int dialogs = 0;
};

class EndToEndTest : public RoadFixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        RoadFixture::SetUp();
        startService({}, GetParam().getMethod);
    }
};

TEST_P(EndToEndTest, KeywordToTaggedMp3)
{
    const Case& c = GetParam();
    const QString id = QString::fromLatin1(c.mediaId);
    answerDownloadDialog();
    if (!qEnvironmentVariableIsEmpty("QUILLORY_E2E_SHOT"))
        setSetting(QStringLiteral("Settings.DownloadListVisible"), QStringLiteral("1"));
    if (QLatin1String(c.skin) != QLatin1String("Default"))
        setSetting(QStringLiteral("Skin"), QString::fromLatin1(c.skin));
    openWindow();
    // The road runs in a shipped skin, loaded from the program folder's skins/.
    ASSERT_TRUE(win->sdMain);
    ASSERT_FALSE(win->sdMain->Empty);
    EXPECT_EQ(win->sdMain->SkinName, QString::fromLatin1(c.skin));
    searchAndDownload(c.keyword, c.entryTitle, id);
    ASSERT_TRUE(waitForEnd(60000)) << "task never ended; statuses " << statuses.join(QStringLiteral(" | ")).toStdString();
    TDownloadList* list = win->qvDownloader->DownloadList();
    ASSERT_EQ(list->ItemCount(), 1);
    TDownloadItem* task = list->GetItem(0);
    const QString savePath = task->Comment()->Values(QStringLiteral("SavePath"));
    EXPECT_TRUE(savePath.startsWith(saveDir.path() + QLatin1Char('/'))) << savePath.toStdString();
    const QString joined = statuses.join(QStringLiteral(" | "));

    // The service saw the task address, the resolver and (for a good entry) the stream.
    const auto requests = service->log();
    QStringList paths;
    for (const auto& r : requests)
        paths << r.path;
    int dl = -1, resolver = -1, stream = -1;
    for (int i = 0; i < requests.size(); ++i) {
        const auto& r = requests[i];
        if (dl < 0 && r.path == QStringLiteral("/dl?v=") + id) {
            dl = i;
            EXPECT_EQ(r.userAgent, QStringLiteral("MultiDownloader"));
            EXPECT_EQ(r.version, QStringLiteral("HTTP/1.0"));
        } else if (resolver < 0 && r.path.startsWith(QLatin1String(resolverPath(c.getMethod))) && r.path.contains(id)) {
            resolver = i;
        } else if (stream < 0 && (r.path.startsWith(QLatin1String("/get_video?")) || r.path.startsWith(QLatin1String("/media/")))
                   && r.path.contains(id)) {
            stream = i;
        }
    }
    const std::string log = paths.join(QStringLiteral("\n")).toStdString();
    EXPECT_GE(dl, 0) << log;
    EXPECT_GT(resolver, dl) << log;
    if (c.finishes) {
        EXPECT_GT(stream, resolver) << log;
    }

    // The entry's button on the result page followed the task to its end.
    THostedWB* page = frmCenterView->wbMain;
    const QString button = QStringLiteral(
        "(function(){var a=document.querySelector('a.dl[href*=\"ID=%1&\"]');if(!a)return '';"
        "return Array.from(a.querySelectorAll('span')).filter(function(e){return getComputedStyle(e).display!=='none';})"
        ".map(function(e){return e.textContent;}).join('|');})()").arg(id);
    const QString wanted = c.finishes ? QStringLiteral("Finished") : QStringLiteral("Failed");
    EXPECT_TRUE(WaitUntil([&] { return js(page, button).toString() == wanted; }, 10000))
        << "the button shows " << js(page, button).toString().toStdString();

    if (!c.finishes) {
        EXPECT_EQ(task->DownloadState(), KFailed) << joined.toStdString();
        // The row shows the state in its Status column and says why the task failed in its hint.
        EXPECT_FALSE(task->FailReason().isEmpty());
        EXPECT_EQ(statuses.isEmpty() ? QString() : statuses.last(), TfrmDownloadList::StateText(KFailed))
            << joined.toStdString();
        EXPECT_EQ(frmDownloadList->RowHint(0), TfrmDownloadList::StateText(KFailed) + QStringLiteral(": ") + task->FailReason());
        EXPECT_FALSE(QFileInfo::exists(savePath)) << savePath.toStdString();
        EXPECT_TRUE(QDir(saveDir.path()).entryList(QDir::Files).isEmpty())
            << QDir(saveDir.path()).entryList(QDir::Files).join(u',').toStdString();
        return;
    }

    ASSERT_EQ(task->DownloadState(), KFinished) << joined.toStdString();
    // Connecting, a percentage, Finished: in that order among what the row showed.
    const std::vector<std::function<bool(const QString&)>> steps = {
        [](const QString& s) { return s == TfrmDownloadList::StateText(KBeforeConnecting); },
        [](const QString& s) { return QRegularExpression(QStringLiteral("^\\d{1,3}%$")).match(s).hasMatch(); },
        [](const QString& s) { return s == TfrmDownloadList::StateText(KFinished); },
    };
    int step = 0;
    for (const QString& s : statuses)
        if (step < int(steps.size()) && steps[step](s))
            ++step;
    EXPECT_EQ(step, int(steps.size())) << joined.toStdString();
    EXPECT_FALSE(TfrmDownloadList::StateText(KBeforeConnecting).isEmpty());

    // The MP3, judged by ffprobe and mutagen.
    ASSERT_TRUE(WaitUntil([this] { return !tagged.isEmpty(); }, 15000)) << "tags never written";
    EXPECT_EQ(tagged, QStringList{savePath});
    ASSERT_TRUE(QFileInfo::exists(savePath)) << savePath.toStdString();
    QString err;
    const double seconds = mp3Seconds(savePath, &err);
    ASSERT_GE(seconds, 0) << err.toStdString();
    EXPECT_NEAR(seconds, c.seconds, 0.3);

    const QByteArray tags = run(QStringLiteral("/usr/bin/python3"),
                                {QStringLiteral("-c"),
                                 QStringLiteral("import sys, json, mutagen.id3 as m\n"
                                                "t = m.ID3(sys.argv[1])\n"
                                                "g = lambda k: str(t[k].text[0]) if k in t else ''\n"
                                                "print(json.dumps({'title': g('TIT2'), 'artist': g('TPE1'),"
                                                " 'version': t.version[1]}))\n"),
                                 savePath},
                                &err);
    ASSERT_FALSE(tags.isEmpty()) << err.toStdString();
    const QJsonObject tag = QJsonDocument::fromJson(tags).object();
    EXPECT_EQ(tag.value(QStringLiteral("title")).toString(), dialogTitle) << tags.toStdString();
    EXPECT_EQ(tag.value(QStringLiteral("artist")).toString(), dialogArtist) << tags.toStdString();
    EXPECT_EQ(dialogArtist, QStringLiteral("E2E Artist"));
    EXPECT_FALSE(tag.value(QStringLiteral("title")).toString().isEmpty()) << tags.toStdString();
    if (c.named) {
        // The title travelled percent-encoded through the page link: it must arrive unchanged in
        // the dialog, the file name and the tag.
        const QString named = QString::fromUtf8(c.named);
        EXPECT_EQ(dialogTitle, named);
        // The artist typed into the dialog leads the proposed name.
        EXPECT_EQ(QFileInfo(savePath).completeBaseName(), dialogArtist + QLatin1Char('-') + named) << savePath.toStdString();
        EXPECT_EQ(tag.value(QStringLiteral("title")).toString(), named) << tags.toStdString();
    }
    RecordProperty("statuses", joined.toStdString());
    // QUILLORY_E2E_SHOT=<file> (under Xvfb, QT_QPA_PLATFORM=xcb): a picture of the window with the
    // finished task in its list.
    if (const QString out = qEnvironmentVariable("QUILLORY_E2E_SHOT"); !out.isEmpty()) {
        QTest::qWait(1500);
        EXPECT_TRUE(win->Handle()->grab().toImage().save(out)) << out.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Road, EndToEndTest,
                         ::testing::Values(Case{"cut3_method0", 0, "test song", "Cut Three", "cut3", true, 3.0},
                                           Case{"cut3_method1", 1, "test song", "Cut Three", "cut3", true, 3.0},
                                           Case{"cut3_method2", 2, "test song", "Cut Three", "cut3", true, 3.0},
                                           Case{"utf8_title", 0, "test song", "\u6708\u4eae", "utf8", true, 5.0,
                                                "\u6708\u4eae\u4ee3\u8868\u6211\u7684\u5fc3"},
                                           Case{"e404_fails", 1, "faults", "Fault - Not Found", "e404", false, 0},
                                           Case{"nolen_fails", 2, "faults", "Fault - No Length", "nolen", false, 0},
                                           Case{"cut3_dark_skin", 1, "test song", "Cut Three", "cut3", true, 3.0,
                                                nullptr, "Midnight"}),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// A result's Play link in the window's result page: the player plays the FLV entry (converted while
// it plays), the entry's marker moves while it plays and stops when the player pauses.
TEST_F(RoadFixture, PreviewOfAnFlvEntryPlaysAndMovesItsMarker)
{
    startService({}, 0);
    openWindow();
    QLineEdit* line = frmSearchFrame->cbKeyword->FEdit->LineEdit();
    QWidget* edit = line;
    ASSERT_NE(line, nullptr);
    edit->setFocus();
    line->clear();
    QTest::keyClicks(edit, QStringLiteral("test song"));
    QTest::keyClick(edit, Qt::Key_Return);
    THostedWB* page = frmCenterView->wbMain;
    const QString link = QStringLiteral("a.play[href*=\"ID=cut3&\"]");
    ASSERT_TRUE(WaitUntil([&] { return js(page, QStringLiteral("!!document.querySelector('%1')").arg(link)).toBool(); }))
        << "no result page with the cut3 entry";
    ASSERT_TRUE(testsupport::ClickInPage(page, link));

    ASSERT_NE(frmPlayerFrame, nullptr);
    TShockwaveFlash* movie = frmPlayerFrame->FlashPlayer();
    auto player = [movie] { return movie->EvaluateScript(QStringLiteral("PlayerState()"), 5000).toMap(); };
    ASSERT_TRUE(WaitUntil([&] { return player().value("currentTime").toDouble() > 0.5; }, 30000))
        << QJsonDocument::fromVariant(player()).toJson().toStdString();
    EXPECT_TRUE(player().value("src").toString().startsWith(QStringLiteral("qvmedia:")));
    const QString row = QStringLiteral("document.querySelector('li.row.playing')");
    EXPECT_TRUE(js(page, row + QStringLiteral(".getAttribute('data-id')")).toString() == QStringLiteral("cut3"));
    ASSERT_TRUE(WaitUntil([&] { return js(page, QStringLiteral("eqTimer")).toInt() != 0; }, 10000)) << "the marker never moved";
    // QUILLORY_E2E_PREVIEW_SHOT=<file> (under Xvfb, QT_QPA_PLATFORM=xcb): the window while it plays.
    if (const QString out = qEnvironmentVariable("QUILLORY_E2E_PREVIEW_SHOT"); !out.isEmpty()) {
        EXPECT_TRUE(WaitUntil([&] { return player().value("currentTime").toDouble() > 1.5; }, 10000));
        EXPECT_TRUE(win->Handle()->grab().toImage().save(out)) << out.toStdString();
    }

    movie->ExecScript(QStringLiteral("document.getElementById('play').click();"));
    ASSERT_TRUE(WaitUntil([&] { return js(page, QStringLiteral("eqTimer")).toInt() == 0; }, 10000)) << "the marker kept moving";
    EXPECT_TRUE(player().value("paused").toBool());
}

// A download cut off by Exit is in the list file; the next start asks whether to go on with it,
// and after OK the task downloads anew and ends as a tagged MP3 of the whole listed length.
class RestartTest : public RoadFixture {};

TEST_F(RestartTest, SlowDownloadExitedHalfWayFinishesAfterRestart)
{
    // Slow enough that Exit comes while the stream is still arriving.
    startService({QStringLiteral("--slow-rate"), QStringLiteral("40000")}, 1);
    answerDownloadDialog();
    openWindow();
    searchAndDownload("faults", "Fault - Slow Stream", QStringLiteral("slow"));
    TDownloadList* list = win->qvDownloader->DownloadList();
    const QRegularExpression percent(QStringLiteral("^\\d{1,3}%$"));
    ASSERT_TRUE(WaitUntil([&] {
        recordStatus();
        return !statuses.isEmpty() && percent.match(statuses.last()).hasMatch();
    }, 30000)) << statuses.join(QStringLiteral(" | ")).toStdString();
    ASSERT_EQ(list->ItemCount(), 1);
    ASSERT_EQ(list->GetItem(0)->DownloadState(), KDownloading);
    const QString savePath = list->GetItem(0)->Comment()->Values(QStringLiteral("SavePath"));
    ASSERT_FALSE(savePath.isEmpty());

    // Exit with the task running: the close query asks, OK stops the task and saves the list.
    boxTexts.clear();
    answerBoxes({mrOk});
    // Not the application's main form here: closing that one would end this test program's loop.
    Application->SetMainForm(nullptr);
    win->actExit->Execute();
    EXPECT_TRUE(boxTexts.contains(QStringLiteral("There are some tasks still running. Exit anyway?")))
        << boxTexts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(savePath)) << "nothing is converted from half a stream";
    destroyWindow();
    // As the runner does once the loop has ended: the settings store goes with the window.
    FreeCLSettings();

    // The next start.
    boxTexts.clear();
    statuses.clear();
    tagged.clear();
    answerBoxes({mrOk});
    openWindow();
    // The saved list is read in once the window is on the screen.
    ASSERT_TRUE(WaitUntil([this] { return !win->ListRestorePending(); }, 15000));
    EXPECT_TRUE(boxTexts.contains(QStringLiteral("Would you like to restart the incomplete task?")))
        << boxTexts.join(QLatin1Char('|')).toStdString();
    list = win->qvDownloader->DownloadList();
    ASSERT_EQ(list->ItemCount(), 1);
    EXPECT_EQ(list->GetItem(0)->Comment()->Values(QStringLiteral("SavePath")), savePath);
    ASSERT_TRUE(waitForEnd(90000)) << statuses.join(QStringLiteral(" | ")).toStdString();
    ASSERT_EQ(list->GetItem(0)->DownloadState(), KFinished) << statuses.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(dialogs, 1) << "the restarted task needs no dialog";
    ASSERT_TRUE(WaitUntil([this] { return !tagged.isEmpty(); }, 15000)) << "tags never written";
    EXPECT_EQ(tagged, QStringList{savePath});
    QString err;
    const double seconds = mp3Seconds(savePath, &err);
    ASSERT_GE(seconds, 0) << err.toStdString();
    EXPECT_NEAR(seconds, 30.0, 0.5);
}
