// bench_render [pages]: our side of one search page (scrape the 50-entry answer with the shipped
// patterns, render it with the shipped result template) against the demo service's side (answering
// the same request, measured with the program's own single request from start to text event).
#include "app/PageRender.h"
#include "app/ResultScraper.h"
#include "app/uQVDef.h"
#include "framework/CLSettings.h"
#include "framework/SingleDownloader.h"
#include "platform/rtl/Strings.h"
#include "support/DemoService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int pages = argc > 1 ? std::max(1, atoi(argv[1])) : 500;

    // A program folder of our own with the shipped settings and templates.
    QTemporaryDir dir;
    const QString program = dir.path() + "/program/";
    QDir().mkpath(program + "res");
    QDir().mkpath(dir.path() + "/config");
    QFile::copy(QStringLiteral(QUILLORY_SOURCE_DIR "/res/const.dat"), program + "const.dat");
    QFile::copy(QStringLiteral(QUILLORY_SOURCE_DIR "/res/res/result_en.html"), program + "res/result_en.html");
    qputenv("QUILLORY_PROGRAM_DIR", program.toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    qputenv("HOME", dir.path().toUtf8());

    DemoService service;
    if (!service.isRunning()) {
        std::fprintf(stderr, "demo service did not start: %s\n", qPrintable(service.error()));
        return 1;
    }
    const QString url = service.baseUrl() + "/search?q=bench+mark&page=1&n=50";

    // The service's side: the program's request, from GetString to the text event.
    TSingleDownloader sd;
    sd.SetHttpCharset(KUTF8);
    sd.SetURL(url);
    QString body;
    bool done = false;
    sd.OnDoneString = [&](TObject*, const QString& s) { body = s; done = true; };
    sd.OnError = [&](TObject*) { done = true; };
    std::vector<double> serviceMs;
    for (int i = 0; i < 30; ++i) {
        done = false;
        QElapsedTimer t;
        t.start();
        sd.GetString();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        serviceMs.push_back(t.nsecsElapsed() / 1e6);
    }
    if (body.isEmpty()) {
        std::fprintf(stderr, "no answer from %s\n", qPrintable(url));
        return 1;
    }

    // Our side, per page: scrape, then render (what the text event does).
    const TResultPatterns patterns = TResultPatterns::FromSettings();
    const QString tplFile = program + "res/result_en.html";
    TStringList request;
    request.Add("SearchKeyURL=" + service.baseUrl() + "/search?q=bench+mark");
    request.Add("Page=1");
    request.Add("SearchKey=bench mark");
    std::vector<double> scrapeMs, renderMs, totalMs;
    int entries = 0;
    qsizetype htmlSize = 0;
    for (int i = 0; i < pages; ++i) {
        TStringList list;
        list.Assign(&request);
        QElapsedTimer t;
        t.start();
        ScrapeResultPage(body, patterns, &list, [] { return 4; });
        const double scraped = t.nsecsElapsed() / 1e6;
        const QString html = RenderResultPage(tplFile, &list, program, 1);
        const double total = t.nsecsElapsed() / 1e6;
        scrapeMs.push_back(scraped);
        renderMs.push_back(total - scraped);
        totalMs.push_back(total);
        entries = list.Values("VCOUNT").toInt();
        htmlSize = html.size();
    }
    FreeCLSettings();

    const double ours = median(totalMs);
    const double theirs = median(serviceMs);
    std::printf("result page: %d entries, %lld bytes answered, %lld characters rendered, %d pages\n", entries,
                static_cast<long long>(body.toUtf8().size()), static_cast<long long>(htmlSize), pages);
    std::printf("our side per page (median): %.3f ms = scrape %.3f ms + render %.3f ms (target < 5 ms)\n", ours,
                median(scrapeMs), median(renderMs));
    std::printf("demo service answer (median of %zu requests): %.3f ms\n", serviceMs.size(), theirs);
    std::printf("ratio our side / service answer: %.2f\n", ours / theirs);
    return 0;
}
