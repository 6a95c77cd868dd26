// The whole road of the real program, offscreen against the demo service in a temporary home:
// a keyword typed into the main window, the result page, the Download link of one entry, the
// download dialog accepted, the queue resolving and fetching the stream, the conversion to MP3
// with its tags, and the list row's states on the way. Peers judge the file (ffprobe, mutagen).
#include "MainFixture.h"

#include "Components/browser/HostedWB.h"
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinCtrls.h"
#include "app/ListViewSP.h"
#include "app/uCenterView.h"
#include "app/uDownloadList.h"
#include "app/uMainDownload.h"
#include "app/uMain.h"
#include "app/uPrepareDownload.h"
#include "app/uSearchFrame.h"
#include "downloads/MultiDownloader.h"
#include "framework/CLSettings.h"
#include "platform/gui/ComCtrls.h"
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

class EndToEndTest : public MainWindowFixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
        // The service's addresses and the resolver method go into the user's setting file, as a
        // user pointing the program at the service would have them.
        const QString settingDat = userDataPath() + QStringLiteral("setting.dat");
        FreeCLSettings();
        ASSERT_TRUE(service.writePortSettings(settingDat));
        QFile f(settingDat);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(f.readAll());
        f.close();
        const QRegularExpression section(QStringLiteral("^\\[setting\\][ \\t]*\\r?$"),
                                         QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
        text.replace(section, QStringLiteral("[setting]\nGetMethod=%1").arg(GetParam().getMethod));
        ASSERT_TRUE(text.contains(QStringLiteral("GetMethod=%1").arg(GetParam().getMethod))) << text.toStdString();
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        f.close();
        setSetting(QStringLiteral("App.Multiple"), QStringLiteral("1"));
        setSetting(QStringLiteral("Setting.NoAllUser"), QStringLiteral("1"));
        ASSERT_EQ(GetCLSettings()->GetSettingString(QStringLiteral("GetMethod")),
                  QString::number(GetParam().getMethod));
        ASSERT_TRUE(saveDir.isValid());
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

    DemoService service;
    QTemporaryDir saveDir;
    QStringList statuses;
    QString dialogTitle, dialogArtist;
    int dialogs = 0;
};

TEST_P(EndToEndTest, KeywordToTaggedMp3)
{
    const Case& c = GetParam();
    const QString id = QString::fromLatin1(c.mediaId);
    // The download dialog: the save folder is ours, the rest as proposed; then "Download".
    TCustomForm::OnModalShownHook = [this](TCustomForm* f) {
        auto* d = dynamic_cast<TfrmPrepareDownload*>(f);
        if (!d) {
            boxTexts << QString::fromLatin1(f->metaObject()->className());
            f->SetModalResult(mrCancel);
            return;
        }
        ++dialogs;
        d->cbSaveto->SetText(saveDir.path());
        // An artist of the user's own, so the tag shows what was chosen in the dialog.
        d->cbArtist->SetText(QStringLiteral("E2E Artist"));
        dialogTitle = d->edtTitle->Text();
        dialogArtist = d->cbArtist->Text();
        d->btnDownload->OnClick(d->btnDownload);
    };

    makeWindow();
    win->Show();
    ASSERT_NE(frmDownloadList, nullptr);
    // The list's status texts are read after every report the list itself refreshes on.
    auto progress = win->qvDownloader->OnProgress;
    // The queue copies its handlers into its list again while one of them runs, which frees the
    // running closure: everything the wrapper needs is copied onto the stack before the call.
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

    // The tags are written after the task shows Finished, once the encoder's clean-up handed the
    // file name back.
    QStringList tagged;
    win->DownloadJob()->OnTagsWritten = [&tagged](TObject*, const String& name) { tagged << name; };

    // Typed into the keyword box.
    ASSERT_NE(frmSearchFrame, nullptr);
    QWidget* edit = frmSearchFrame->cbKeyword->FEdit->Handle();
    auto* line = qobject_cast<QLineEdit*>(edit);
    ASSERT_NE(line, nullptr);
    edit->setFocus();
    line->clear();
    QTest::keyClicks(edit, QString::fromUtf8(c.keyword));
    QTest::keyClick(edit, Qt::Key_Return);
    THostedWB* wb = frmCenterView->wbMain;
    ASSERT_TRUE(waitFor([wb, &c] {
        return js(wb, QStringLiteral("document.body ? document.body.innerText : ''"))
            .toString()
            .contains(QString::fromUtf8(c.entryTitle));
    })) << "result page never showed " << std::string(c.entryTitle);

    // The entry's Download link, clicked in the page: the program's link handler takes it.
    const QString selector = QStringLiteral("a.dl[href*=\"ID=%1&\"]").arg(id);
    const QString href = js(wb, QStringLiteral("(function(){var a=document.querySelector('%1');return a?a.getAttribute('href'):'';})()")
                                    .arg(selector))
                             .toString();
    ASSERT_TRUE(href.startsWith(QStringLiteral("xqv:ACTION=Download"))) << href.toStdString();
    service.reset();
    js(wb, QStringLiteral("document.querySelector('%1').click(); true").arg(selector));
    ASSERT_TRUE(waitFor([this] { return dialogs > 0; })) << "the download dialog never opened";
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(dialogTitle.isEmpty());

    // Until the task ends, with the list rows read meanwhile too.
    TDownloadList* list = win->qvDownloader->DownloadList();
    ASSERT_TRUE(waitFor([this, list] {
        recordStatus();
        if (list->ItemCount() == 0)
            return false;
        const EDownloadState s = list->GetItem(0)->DownloadState();
        return s == KFinished || s == KFailed;
    }, 60000)) << "task never ended; statuses " << statuses.join(QStringLiteral(" | ")).toStdString();
    ASSERT_EQ(list->ItemCount(), 1);
    TDownloadItem* task = list->GetItem(0);
    const QString savePath = task->Comment()->Values(QStringLiteral("SavePath"));
    EXPECT_TRUE(savePath.startsWith(saveDir.path() + QLatin1Char('/'))) << savePath.toStdString();
    QApplication::processEvents();
    recordStatus();
    const QString joined = statuses.join(QStringLiteral(" | "));

    // The service saw the task address, the resolver and (for a good entry) the stream.
    const auto requests = service.log();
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

    if (!c.finishes) {
        EXPECT_EQ(task->DownloadState(), KFailed) << joined.toStdString();
        EXPECT_EQ(statuses.isEmpty() ? QString() : statuses.last(), TfrmDownloadList::StateText(KFailed)) << joined.toStdString();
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
    ASSERT_TRUE(waitFor([&tagged] { return !tagged.isEmpty(); }, 15000)) << "tags never written";
    EXPECT_EQ(tagged, QStringList{savePath});
    ASSERT_TRUE(QFileInfo::exists(savePath)) << savePath.toStdString();
    QString err;
    const QByteArray probe = run(QStringLiteral("ffprobe"),
                                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
                                  QStringLiteral("json"), QStringLiteral("-show_format"), QStringLiteral("-show_streams"),
                                  savePath},
                                 &err);
    ASSERT_FALSE(probe.isEmpty()) << err.toStdString();
    const QJsonObject root = QJsonDocument::fromJson(probe).object();
    EXPECT_EQ(root.value(QStringLiteral("format")).toObject().value(QStringLiteral("format_name")).toString(),
              QStringLiteral("mp3"));
    const QJsonObject audio = root.value(QStringLiteral("streams")).toArray().first().toObject();
    EXPECT_EQ(audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("mp3"));
    const double seconds = root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    EXPECT_NEAR(seconds, c.seconds, 0.3) << probe.toStdString();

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
    RecordProperty("statuses", joined.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Road, EndToEndTest,
                         ::testing::Values(Case{"cut3_method0", 0, "test song", "Cut Three", "cut3", true, 3.0},
                                           Case{"cut3_method1", 1, "test song", "Cut Three", "cut3", true, 3.0},
                                           Case{"cut3_method2", 2, "test song", "Cut Three", "cut3", true, 3.0},
                                           Case{"e404_fails", 1, "faults", "Fault - Not Found", "e404", false, 0}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
