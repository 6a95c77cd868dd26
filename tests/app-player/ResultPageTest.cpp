// The shipped result page in a real browser view: the preview marker moves only while the preview
// plays (and then by a few stepped pictures a second, not by a smooth endless animation), stops
// when it is paused or failed; the download button follows its task (queued, downloading,
// finished, failed) as the main window reports it.
#include "Components/browser/HostedWB.h"
#include "app/core/PageRender.h"
#include "app/core/uMainDownload.h"
#include "platform/rtl/Strings.h"
#include "support/Wait.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QString resPath()
{
    return QDir(QString::fromUtf8(QUILLORY_SOURCE_DIR)).absoluteFilePath(QStringLiteral("res")) + u'/';
}

struct ResultPage {
    // The page made from `tpl` (a result template of res/res); `fontFamily`, when given, stands in
    // for the fonts the page names, as on a system whose fonts resolve the page's font stack to it.
    explicit ResultPage(const QString& tpl = QStringLiteral("result_en.html"), const QString& fontFamily = QString())
    {
        TStringList results;
        const char* ids[] = {"abc123", "pvmp3", "cut3"};
        for (int i = 0; i < 3; ++i) {
            results.Add(QStringLiteral("ID%1=%2").arg(i).arg(QString::fromLatin1(ids[i])));
            results.Add(QStringLiteral("TITLE%1=Song %1").arg(i));
            results.Add(QStringLiteral("DURATION%1=0:05").arg(i));
        }
        String html = RenderResultPage(resPath() + QStringLiteral("res/") + tpl, &results, resPath(), 1);
        if (!fontFamily.isEmpty())
            html.replace(QStringLiteral("</head>"),
                         QStringLiteral("<style>body, .dl { font-family: \"%1\" !important; }</style></head>").arg(fontFamily));
        wb.SetBounds(0, 0, 800, 400);
        host.resize(800, 400);
        wb.Handle()->setParent(&host);
        host.show();
        wb.LoadFromString(html);
        loaded = testsupport::WaitUntil([&] { return eval("typeof ShowDState").toString() == QLatin1String("function"); }, 20000);
    }
    QVariant eval(const QString& script) { return wb.EvaluateScript(script); }
    QString rowClass(int n) { return eval(QStringLiteral("document.getElementById('r%1').className").arg(n)).toString(); }
    QString buttonText(int n)
    {
        // What the button shows: its visible label.
        return eval(QStringLiteral("Array.from(document.querySelectorAll('#r%1 .dl span')).filter(function(e){"
                                   "return getComputedStyle(e).display!=='none';}).map(function(e){return e.textContent;}).join('|')")
                        .arg(n))
            .toString();
    }
    // The marker's picture: the heights of its three bars.
    QString bars(int n)
    {
        return eval(QStringLiteral("Array.from(document.querySelectorAll('#r%1 .eq i')).map(function(e){"
                                   "return getComputedStyle(e).height;}).join(',')")
                        .arg(n))
            .toString();
    }
    int runningAnimations() { return eval(QStringLiteral("document.getAnimations().length")).toInt(); }
    bool markerShown(int n)
    {
        return eval(QStringLiteral("getComputedStyle(document.querySelector('#r%1 .eq')).display").arg(n)).toString() !=
               QLatin1String("none");
    }

    QWidget host;
    THostedWB wb;
    bool loaded = false;
};

TEST(ResultPage, TheMarkerMovesOnlyWhileThePreviewPlays)
{
    ResultPage page;
    ASSERT_TRUE(page.loaded);
    EXPECT_FALSE(page.markerShown(1));
    page.wb.ExecScript(QStringLiteral("ShowIcon(1);"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return page.markerShown(1); }, 5000));
    EXPECT_FALSE(page.markerShown(0));

    auto picturesWithin = [&](int ms) {
        QSet<QString> seen;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            seen.insert(page.bars(1));
            QTest::qWait(50);
        }
        return seen.size();
    };
    auto stepsThrough = [&](int pictures) {
        QSet<QString> seen;
        return testsupport::WaitUntil(
            [&] {
                seen.insert(page.bars(1));
                return seen.size() >= pictures;
            },
            10000);
    };
    // Connecting: shown, still.
    EXPECT_EQ(picturesWithin(1000), 1);

    page.wb.ExecScript(QStringLiteral("ShowPlayState('playing');"));
    // Playing: the bars step through their pictures, and nothing animates smoothly.
    EXPECT_TRUE(stepsThrough(4));
    EXPECT_EQ(page.runningAnimations(), 0);

    struct Case {
        const char* state;
        bool failedLook;
        bool marked;  // a preview that ended with nothing after it leaves no marker behind
    };
    for (const Case c : {Case{"paused", false, true}, Case{"failed", true, true}, Case{"stopped", false, false}}) {
        page.wb.ExecScript(QStringLiteral("ShowPlayState('%1');").arg(QString::fromLatin1(c.state)));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return page.eval(QStringLiteral("eqTimer")).toInt() == 0; }, 5000)) << c.state;
        EXPECT_TRUE(testsupport::WaitUntil([&] { return page.markerShown(1) == c.marked; }, 5000)) << c.state;
        if (c.marked) {
            EXPECT_EQ(picturesWithin(1600), 1) << c.state;
        }
        EXPECT_EQ(page.rowClass(1).contains(QStringLiteral("failed")), c.failedLook) << c.state;
        EXPECT_EQ(page.runningAnimations(), 0) << c.state;
    }
    // Playing again, then another preview: the marker moves to it, still until it plays.
    page.wb.ExecScript(QStringLiteral("ShowPlayState('playing');"));
    EXPECT_TRUE(stepsThrough(2));
    EXPECT_FALSE(page.rowClass(1).contains(QStringLiteral("failed")));
    page.wb.ExecScript(QStringLiteral("ShowIcon(2);"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return page.markerShown(2) && !page.markerShown(1); }, 5000));
    EXPECT_EQ(picturesWithin(1600), 1);
}

TEST(ResultPage, TheDownloadButtonFollowsItsTask)
{
    ResultPage page;
    ASSERT_TRUE(page.loaded);
    EXPECT_EQ(page.buttonText(0), QStringLiteral("Download"));
    // What the main window sends: ShowDIcon when queued, then the task's states by media id.
    page.wb.ExecScript(QStringLiteral("ShowDIcon(0);"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return page.buttonText(0) == QLatin1String("Queued"); }, 5000)) << page.buttonText(0).toStdString();
    struct Step {
        EDownloadState state;
        const char* shown;
    };
    const Step steps[] = {
        {KBeforeConnecting, "Downloading"}, {KDownloading, "Downloading"}, {KFinished, "Finished"},
        {KReady, "Queued"},  // started again
        {KDownloading, "Downloading"},      {KFailed, "Failed"},
    };
    for (const Step& s : steps) {
        const String script = TDownloadJob::TaskStateScript(QStringLiteral("abc123"), s.state);
        ASSERT_FALSE(script.isEmpty()) << s.shown;
        page.wb.ExecScript(script);
        EXPECT_TRUE(testsupport::WaitUntil([&] { return page.buttonText(0) == QLatin1String(s.shown); }, 5000))
            << s.shown << " shows " << page.buttonText(0).toStdString();
        // Only the task's own row changes.
        EXPECT_EQ(page.buttonText(1), QStringLiteral("Download"));
    }
    // States the page does not show, and ids that hold script, change nothing.
    EXPECT_TRUE(TDownloadJob::TaskStateScript(QStringLiteral("abc123"), KAbort).isEmpty());
    page.wb.ExecScript(TDownloadJob::TaskStateScript(QStringLiteral("x\");document.title=\"owned"), KFinished));
    page.wb.ExecScript(TDownloadJob::TaskStateScript(QStringLiteral("cut3"), KFinished));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return page.buttonText(2) == QLatin1String("Finished"); }, 5000));
    EXPECT_NE(page.eval(QStringLiteral("document.title")).toString(), QStringLiteral("owned"));
    EXPECT_EQ(page.buttonText(0), QStringLiteral("Failed"));
}

// Every state the button shows (no task, queued, downloading, finished, failed), in every result
// template, at the page's own font and at each font its stack names: the icon and the label lie
// inside the button's border with room to spare, and the button keeps one width through the states,
// so the rows' columns stay in line while a song downloads.
TEST(ResultPage, EveryStateLabelFitsItsButton)
{
    QStringList templates = QDir(resPath() + QStringLiteral("res")).entryList({QStringLiteral("result_*.html")}, QDir::Files);
    ASSERT_FALSE(templates.isEmpty());
    const QString fonts[] = {QString(), QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")};
    const char* const states[] = {"", "queued", "downloading", "finished", "failed"};
    // Between the ink and the inner edge of the border on either side, clear of the rounded ends.
    constexpr double kRoom = 6;
    const QString measure = QStringLiteral(
        "(function(state){ClearDStates();if(state)ShowDState('abc123',state);"
        "var a=document.querySelector('#r0 .dl'),cs=getComputedStyle(a),b=a.getBoundingClientRect();"
        "var inL=b.left+parseFloat(cs.borderLeftWidth),inR=b.right-parseFloat(cs.borderRightWidth);"
        "var l=1e9,r=-1e9,label='';"
        "Array.from(a.children).forEach(function(e){if(getComputedStyle(e).display==='none')return;"
        "var k;if(e.tagName.toLowerCase()==='svg'){k=e.getBoundingClientRect();}"
        "else{label+=e.textContent;var rg=document.createRange();rg.selectNodeContents(e);k=rg.getBoundingClientRect();}"
        "l=Math.min(l,k.left);r=Math.max(r,k.right);});"
        "return JSON.stringify({label:label,width:b.width,left:l-inL,right:inR-r,scroll:a.scrollWidth,client:a.clientWidth});"
        "})('%1')");
    for (const QString& tpl : templates)
        for (const QString& font : fonts) {
            SCOPED_TRACE((tpl + QStringLiteral(" at ") + (font.isEmpty() ? QStringLiteral("the page's font") : font)).toStdString());
            ResultPage page(tpl, font);
            ASSERT_TRUE(page.loaded);
            QSet<double> widths;
            for (const char* state : states) {
                const QJsonObject m =
                    QJsonDocument::fromJson(page.eval(measure.arg(QLatin1String(state))).toString().toUtf8()).object();
                const QString label = m.value(QStringLiteral("label")).toString();
                SCOPED_TRACE(label.toStdString());
                EXPECT_FALSE(label.isEmpty()) << "state '" << state << "' shows no label";
                EXPECT_GE(m.value(QStringLiteral("left")).toDouble(), kRoom);
                EXPECT_GE(m.value(QStringLiteral("right")).toDouble(), kRoom);
                EXPECT_LE(m.value(QStringLiteral("scroll")).toInt(), m.value(QStringLiteral("client")).toInt());
                widths.insert(m.value(QStringLiteral("width")).toDouble());
            }
            EXPECT_EQ(widths.size(), 1) << "the button's width changes with its state";
        }
}

}  // namespace
