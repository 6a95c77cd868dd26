// bench_render [rounds]: what the user waits for, Enter in the keyword box to the painted result
// page, in the real main window against the demo service, beside the lower bound: a bare Qt
// WebEngine view of the same size loading the same HTML (scraped and rendered from the same answer
// with the shipped patterns and template) from memory. Both sides count "painted" the same way: a
// script injected into every page of both views sets the title two animation frames after the
// whole document is there (a large page is written in pieces: the last one counts), i.e. once
// the frame that shows it has been produced. Rounds alternate the first side;
// each round searches a new keyword; a first round of each case warms up and is not counted.
// Each round also loads the same HTML into the program's own view from memory, which shows how much
// of the program's time is the browser's and how much the search's before it. The engines settle
// for 300 ms before each of the three loads.
// Cases: 50 and 1,000 entries.
#include "Components/browser/HostedWB.h"
#include "Components/browser/HwbEngine.h"
#include "Components/skin/SkinBoxCtrls.h"
#include "app/core/PageRender.h"
#include "app/core/ResultScraper.h"
#include "app/uCenterView.h"
#include "app/uMain.h"
#include "app/uSearchFrame.h"
#include "framework/core/CLSettings.h"
#include "framework/core/uCommonFunc.h"
#include "platform/gui/Forms.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/SysUtils.h"
#include "support/DemoService.h"
#include "common/BenchCommon.h"
#include "common/MainWindowBench.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <cstdio>
#include <vector>

namespace {

// The title names the round's keyword, so neither the loading page nor a late frame of another
// page can pass for the result page.
// A large page reaches the program's view in pieces written into an empty page, so the script
// waits for the whole document (its parsing closed, readyState "complete") that names a keyword;
// it polls with timers, which outlive a document written anew, and gives up after 20 s.
const char* const kPaintedScript =
    "(function () { var tries = 0; (function check() {"
    " var m = document.readyState === 'complete' && document.body"
    " ? document.body.textContent.match(/bench\\d+x\\d+/) : null;"
    " if (!m && ++tries < 5000) { setTimeout(check, 4); return; }"
    " requestAnimationFrame(function () { requestAnimationFrame(function () {"
    " document.title = 'painted ' + (m ? m[0] : 'other'); }); }); })(); })();";

void InjectPaintedMarker(QWebEnginePage* page)
{
    QWebEngineScript s;
    s.setName(QStringLiteral("bench-painted"));
    s.setInjectionPoint(QWebEngineScript::DocumentReady);
    s.setWorldId(QWebEngineScript::ApplicationWorld);
    s.setRunsOnSubFrames(false);
    s.setSourceCode(QString::fromLatin1(kPaintedScript));
    page->scripts().insert(s);
}

// Milliseconds from start() until the page's title says a page holding `keyword` painted; -1 after
// timeoutMs.
double WaitPainted(QWebEnginePage* page, const QString& keyword, const std::function<void()>& start,
                   int timeoutMs = 60000)
{
    QEventLoop loop;
    bool painted = false;
    const auto c = QObject::connect(page, &QWebEnginePage::titleChanged, &loop, [&](const QString& t) {
        if (t == QLatin1String("painted ") + keyword) {
            painted = true;
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    start();
    if (!painted)
        loop.exec();
    QObject::disconnect(c);
    return painted ? t.nsecsElapsed() / 1e6 : -1;
}

QString Fetch(const QString& url)
{
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QString body = QString::fromUtf8(reply->readAll());
    reply->deleteLater();
    return body;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    bench::UseOwnHome(root);
    InitHostedWBEngine();
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    DemoService service;
    if (!bench::ReadyForTheMainWindow(service))
        return 1;
    TCLSettings* settings = GetCLSettings();
    auto* win = new TfrmMain(nullptr);
    Application->SetMainForm(win);
    win->Show();
    QWebEnginePage* programPage = frmCenterView->wbMain->View()->page();
    InjectPaintedMarker(programPage);
    QWidget* browser = frmCenterView->wbMain->View();
    // The bare view: the same size as the program's browser view, its own top-level window.
    QWebEngineView bare;
    bare.resize(browser->size().expandedTo(QSize(400, 300)));
    bare.show();
    InjectPaintedMarker(bare.page());
    const QUrl base = QUrl::fromLocalFile(GetAppPath());
    // Let both engines start before anything is timed.
    WaitPainted(bare.page(), "bench0x0", [&] { bare.setHtml("<html><body>bench0x0</body></html>", base); });
    QTest::qWait(500);

    QLineEdit* edit = frmSearchFrame->cbKeyword->FEdit->LineEdit();
    if (!edit) {
        std::fprintf(stderr, "no keyword box\n");
        return 1;
    }
    std::printf("bench_render: %d rounds per case, display %s, browser view %dx%d\n", rounds,
                qPrintable(QGuiApplication::platformName()), browser->width(), browser->height());
    bench::PrintLoad("before");
    const TResultPatterns patterns = TResultPatterns::FromSettings();
    int status = 0;
    for (int entries : {50, 1000}) {
        settings->SetSettingString("SearchKeyURL", service.baseUrl() + QString("/search?n=%1&q=").arg(entries));
        std::vector<double> ours, theirs, direct;
        // Round -1 warms both sides up with a page of this size and is not counted.
        for (int r = -1; r < rounds && status == 0; ++r) {
            const QString keyword = QString("bench%1x%2").arg(entries).arg(r + 1);
            // The same HTML the program renders: the same answer, scraped and rendered the same way.
            const QString answer = Fetch(service.baseUrl() + QString("/search?n=%1&q=%2").arg(entries).arg(keyword));
            TStringList list;
            list.Add("SearchKeyURL=" + settings->GetSettingString("SearchKeyURL") + keyword);
            list.Add("Page=1");
            list.Add("SearchKey=" + keyword);
            ScrapeResultPage(answer, patterns, &list, [] { return 4; });
            const QString html = RenderResultPage(GetAppPath() + "res/result_en.html", &list, GetAppPath(), 1);
            const int got = list.Values("VCOUNT").toInt();
            // Where the program's extra time lies: its own view loading the same HTML from memory
            // (under a keyword of its own, so the title cannot be an earlier page's). Not a peer,
            // only a pointer: the browser's part against the search's. It goes first, and the
            // engines settle before it and before each of the two sides, so that no page's tail slows
            // another: the program's navigation, started right after the bare view painted, began
            // 20-35 ms after the program handed its page over, while the bare view's began in 3-5 ms
            // in either place. A user's search follows no other view's page.
            QTest::qWait(300);
            const QString directKeyword = QString("bench%1x%2").arg(entries).arg(r + 1 + 100000);
            QString directHtml = html;
            directHtml.replace(keyword, directKeyword);
            const double d = WaitPainted(programPage, directKeyword,
                                         [&] { frmCenterView->wbMain->LoadFromWideString(directHtml); });
            double o = -1, t = -1;
            for (int side = 0; side < 2; ++side) {
                QTest::qWait(300);
                if ((side == 0) == (r % 2 != 0)) {
                    edit->setFocus();
                    edit->setText(keyword);
                    o = WaitPainted(programPage, keyword, [&] { QTest::keyClick(edit, Qt::Key_Return); });
                } else {
                    t = WaitPainted(bare.page(), keyword, [&] { bare.setHtml(html, base); });
                }
            }
            // The program's page must show the entries the bare view shows.
            const QString shown = frmCenterView->wbMain->EvaluateScript(
                QString("document.body.innerText.split('%1 - Demo Track').length - 1").arg(keyword), 5000).toString();
            if (o < 0 || t < 0 || d < 0 || got != entries || shown.toInt() < entries) {
                std::fprintf(stderr, "%d entries, round %d: ours %.1f ms, bare %.1f ms, from memory %.1f ms, scraped %d, shown %s\n",
                             entries, r, o, t, d, got, qPrintable(shown));
                status = 1;
                break;
            }
            if (r < 0)
                continue;
            ours.push_back(o);
            theirs.push_back(t);
            direct.push_back(d);
            std::printf("%d entries, round %d (%s first): Enter to painted %.1f ms, bare view %.1f ms, program's view "
                        "from memory %.1f ms (%lld characters)\n",
                        entries, r, r % 2 != 0 ? "program" : "bare", o, t, d, (long long)html.size());
            std::fflush(stdout);
        }
        if (status)
            break;
        const double o = bench::Median(ours), t = bench::Median(theirs);
        std::printf("%d entries: program median %.1f ms, bare view %.1f ms, ratio %.2fx (target <= 1.3x); "
                    "program's view from memory %.1f ms\n",
                    entries, o, t, o / t, bench::Median(direct));
    }
    bench::PrintLoad("after");
    delete win;
    FreeCLSettings();
    return status;
}
