// bench_marker [seconds] [peer-folder]: processor time of the main process and of the browser's
// renderers while a result page shows the preview marker (playing, paused, failed), the page and
// the player visible in one window. Rows "-m": the marker alone (the player idle), in the state the
// main window reports. The peer is a program folder with another res/result_en.html
// and res/player.dat (the templates before the marker was made cheap); without one only the
// shipped files are measured. Run it under a real X server (Xvfb): offscreen draws nothing.
//
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1024x768x24' build/default/bench_marker 10 /tmp/peer
#include "Components/browser/HostedWB.h"
#include "Components/browser/HwbEngine.h"
#include "Components/browser/ShockwaveFlash.h"
#include "app/core/PageRender.h"
#include "app/uPlayerFrame.h"
#include "platform/rtl/Strings.h"
#include "support/DemoService.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

struct Sample {
    int kind = 0;   // 0 main, 1 renderer, 2 other
    qint64 ticks = 0;
};
struct Ticks {
    double main = 0, renderer = 0, other = 0;
};

// Processor ticks (user + system) of this process and of each of its descendants, with their kind.
QMap<int, Sample> sampleTicks()
{
    QMap<int, int> parent;
    QMap<int, qint64> ticks;
    for (const QString& e : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = e.toInt(&ok);
        if (!ok)
            continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        // Fields after the command name (which may hold blanks): state ppid ... utime(14) stime(15).
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            continue;
        parent[pid] = fields[1].toInt();
        ticks[pid] = fields[11].toLongLong() + fields[12].toLongLong();
    }
    QMap<int, QByteArray> cmdline;
    auto cmd = [&cmdline](int pid) -> const QByteArray& {
        if (!cmdline.contains(pid)) {
            QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
            f.open(QIODevice::ReadOnly);
            cmdline[pid] = f.readAll();
        }
        return cmdline[pid];
    };
    QMap<int, Sample> out;
    const int self = getpid();
    for (auto it = ticks.begin(); it != ticks.end(); ++it) {
        if (it.key() == self) {
            out[self] = Sample{0, it.value()};
            continue;
        }
        // The browser's renderers are forked from its zygote and keep the zygote's command line:
        // a descendant below a zygote is a renderer.
        bool belowZygote = false;
        int p = parent.value(it.key(), 0);
        while (p > 1 && p != self) {
            if (cmd(p).contains("--type=zygote"))
                belowZygote = true;
            p = parent.value(p, 0);
        }
        if (p != self)
            continue;
        out[it.key()] = Sample{belowZygote || cmd(it.key()).contains("--type=renderer") ? 1 : 2, it.value()};
    }
    return out;
}

// What each kind used between two samples (processes that ended meanwhile are left out).
Ticks used(const QMap<int, Sample>& a, const QMap<int, Sample>& b)
{
    Ticks t;
    for (auto it = b.begin(); it != b.end(); ++it) {
        const double d = double(it.value().ticks - a.value(it.key()).ticks);
        (it.value().kind == 0 ? t.main : it.value().kind == 1 ? t.renderer : t.other) += d;
    }
    return t;
}

struct Config {
    QString name;
    QString folder;   // program folder (with res/)
    bool convert;     // the shipped converter (the peer had none)
    bool markerOnly;  // the player stays idle: only the result page's marker is shown
};

struct Window {
    Window(DemoService& service, const Config& c)
    {
        for (const auto& kv : DemoService::shippedSettings())
            settings.insert(kv.first.toLower(), kv.second);
        for (const auto& kv : service.portSettings())
            settings.insert(kv.first.toLower(), kv.second);
        current.PID = -1;
        TPlayerFrameSeams seams;
        seams.ProgramPath = c.folder;
        seams.SettingLookup = [this](const String& name) { return settings.value(name.toLower()); };
        seams.ShowMessage = [](const String& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
        if (!c.convert)
            seams.PreviewAddress = [](const String& url) { return url; };
        frame = std::make_unique<TfrmPlayerFrame>(nullptr, &current, seams);
        frame->SetBounds(0, 0, 800, 70);
        page = std::make_unique<THostedWB>();
        page->SetBounds(0, 70, 800, 500);
        // As the main window wires it.
        frame->OnPlayState = [this](TObject*, const String& state) {
            page->ExecScript(QStringLiteral("if(window.ShowPlayState)ShowPlayState(\"") + state + QStringLiteral("\");"));
        };
        TStringList results;
        for (int i = 0; i < 10; ++i) {
            results.Add(QStringLiteral("ID%1=id%1").arg(i));
            results.Add(QStringLiteral("TITLE%1=Song number %1").arg(i));
            results.Add(QStringLiteral("DURATION%1=0:30").arg(i));
        }
        page->LoadFromString(RenderResultPage(c.folder + QStringLiteral("res/result_en.html"), &results, c.folder, 1));
        frame->Handle()->setParent(&host);
        frame->Handle()->move(0, 0);
        page->Handle()->setParent(&host);
        page->Handle()->move(0, 70);
        host.resize(800, 570);
        host.show();
        ready = QTest::qWaitFor([&] { return page->EvaluateScript(QStringLiteral("typeof ShowIcon")).toString() == "function"; }, 20000) &&
                QTest::qWaitFor([&] { return frame->FlashPlayer()->MovieReady(); }, 20000);
    }
    QVariantMap state() { return frame->FlashPlayer()->EvaluateScript(QStringLiteral("PlayerState()")).toMap(); }
    void preview(const QString& id)
    {
        TUrlInfo info;
        info.Action = UA_PLAY;
        info.Id = id;
        info.Title = id;
        info.Long = 30;
        info.PId = 0;
        current.URLInfo = info;
        frame->PreviewMedia(info);
        page->ExecScript(QStringLiteral("ShowIcon(0);"));
    }

    QMap<QString, QString> settings;
    TCurrentInfo current;
    bool ready = false;
    QWidget host;
    std::unique_ptr<TfrmPlayerFrame> frame;
    std::unique_ptr<THostedWB> page;
};

// Brings the window into the state and answers whether it got there.
bool enter(Window& w, const Config& c, const QString& state)
{
    if (state == QLatin1String("idle"))
        return true;   // nothing shown: the window's own cost
    if (c.markerOnly) {
        // What the main window sends for the state; the peer's page knows only ShowIcon.
        w.page->ExecScript(QStringLiteral("ShowIcon(0);if(window.ShowPlayState)ShowPlayState('%1');").arg(state));
        return true;
    }
    const bool fails = state == QLatin1String("failed");
    // The peer played MP3 only; "slow" is 30 s of FLV, long enough to keep playing while measured.
    const QString id = fails ? QStringLiteral("e404") : c.convert ? QStringLiteral("slow") : QStringLiteral("pvmp3");
    if (!c.convert)
        w.frame->SetRepeatMode(2);
    w.preview(id);
    if (fails)
        return QTest::qWaitFor([&] { const auto s = w.state(); return s.value("error").toInt() != 0 || s.value("state").toString().startsWith("Cannot"); }, 30000);
    if (!QTest::qWaitFor([&] { const auto s = w.state(); return s.value("currentTime").toDouble() > 0.3 && !s.value("paused").toBool(); }, 30000))
        return false;
    if (state == QLatin1String("paused")) {
        w.frame->FlashPlayer()->ExecScript(QStringLiteral("document.getElementById('play').click();"));
        return QTest::qWaitFor([&] { return w.state().value("paused").toBool(); }, 10000);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    InitHostedWBEngine();
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    QList<Config> configs;
    if (argc > 2)
        for (bool only : {false, true})
            configs << Config{QString::fromLatin1(only ? "peer-m" : "peer"), QDir(QString::fromLocal8Bit(argv[2])).absolutePath() + u'/',
                              false, only};
    for (bool only : {false, true})
        configs << Config{QString::fromLatin1(only ? "shipped-m" : "shipped"),
                          QDir(QString::fromUtf8(QUILLORY_SOURCE_DIR)).absoluteFilePath(QStringLiteral("res")) + u'/', true,
                          only};

    DemoService service({"--slow-rate", "400000"});
    if (!service.isRunning()) {
        std::fprintf(stderr, "demo service: %s\n", qPrintable(service.error()));
        return 1;
    }
    const double hz = double(sysconf(_SC_CLK_TCK));
    QMap<QString, double> mainShare;
    std::printf("%-9s %-8s %8s %10s %8s   (%% of one core over %d s)\n", "files", "state", "main", "renderers", "other",
                seconds);
    for (const Config& c : configs) {
        QStringList states{QStringLiteral("playing"), QStringLiteral("paused"), QStringLiteral("failed")};
        if (c.markerOnly)
            states.prepend(QStringLiteral("idle"));
        for (const QString& state : states) {
            Window w(service, c);
            if (!w.ready || !enter(w, c, state)) {
                std::printf("%-9s %-8s did not get there: %s\n", qPrintable(c.name), qPrintable(state),
                            qPrintable(w.state().value("state").toString()));
                continue;
            }
            QTest::qWait(1000);  // settle: the page has drawn the state
            const QMap<int, Sample> a = sampleTicks();
            QTest::qWait(seconds * 1000);
            const Ticks u = used(a, sampleTicks());
            const double span = hz * seconds / 100.0;
            std::printf("%-9s %-8s %7.1f%% %9.1f%% %7.1f%%\n", qPrintable(c.name), qPrintable(state), u.main / span,
                        u.renderer / span, u.other / span);
            std::fflush(stdout);
            mainShare[c.name + state] = u.main / span;
        }
    }
    if (configs.size() > 2)
        for (const QString& m : {QString(), QStringLiteral("-m")})
            for (const QString& state : {QStringLiteral("playing"), QStringLiteral("paused"), QStringLiteral("failed")})
                if (mainShare.value("shipped" + m + state) > 0)
                    std::printf("main process%s, %s: peer / shipped = %.1f\n", m.isEmpty() ? "" : " (marker only)",
                                qPrintable(state), mainShare.value("peer" + m + state) / mainShare.value("shipped" + m + state));
    return 0;
}
