// bench_repaint [rounds] [repaints]: what a user sees of the skin's pixel work, in the real main
// window shown at 1920x1080 under an X server: a full repaint of the window (the frame and every
// skinned control, painted by their own paint events into a kept picture of the backing store's
// format; the browser views are hidden, their pages are the browser's work, and the copy to the X
// server is left out) in each shipped skin, and a live skin switch from each skin to the next
// (loading the skin file, skinning every control, placing the window at its size again and the
// repaint that shows it). Peers in the same
// process: for the repaint its floor, the window's finished picture drawn by a plain widget of the
// same size; for the switch the part no window takes part in, reading the same skin file into a
// fresh store. The sides take turns, the first one alternating from round to round; each repaint
// figure is the median of `repaints` repaints. A first round warms everything up and is not
// counted. Paint events are counted, so a repaint that painted nothing cannot pass for a fast one.
// Each round prints its own figures (ours/peer and their ratio), then the medians follow.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" build/default/bench_repaint [rounds] [repaints]
#include "Components/browser/HwbEngine.h"
#include "Components/skin/SkinData.h"
#include "app/uMain.h"
#include "framework/CLEngine.h"
#include "framework/core/uCommonFunc.h"
#include "common/BenchCommon.h"
#include "common/MainWindowBench.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <cstdio>
#include <map>
#include <vector>

namespace {

// Counts the paint events the widgets receive.
struct PaintCounter : QObject {
    long long paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// The floor: a finished picture drawn as it is.
struct PictureWidget : QWidget {
    QImage picture;
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(0, 0, picture);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root;
    bench::UseOwnHome(root);
    InitHostedWBEngine();
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int repaints = argc > 2 ? std::max(1, atoi(argv[2])) : 9;
    DemoService service;
    if (!bench::ReadyForTheMainWindow(service))
        return 1;
    auto* win = new TfrmMain(nullptr);
    Application->SetMainForm(win);
    win->Show();
    QTest::qWait(500);
    // The window's widget: a switch between a skin that draws its frame and one that leaves it to the
    // window manager may make a new one.
    const auto w = [win] { return win->Handle(); };
    TCLEngine* engine = win->CLEngine1;
    QStringList skins;
    for (int i = 0; i < engine->SkinList()->Count(); ++i)
        skins << engine->SkinList()->Strings(i);
    if (skins.size() < 2) {
        std::fprintf(stderr, "fewer than two skins in %sskins (the shipped skins are built by the target skins): %s\n",
                     qPrintable(GetAppPath()), qPrintable(skins.join(", ")));
        return 1;
    }
    const QSize size(1920, 1080);
    // Every repaint draws into this kept picture, in the format of the window's backing store.
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    const auto repaint = [&] { w()->render(&target); };
    PaintCounter counter;
    app.installEventFilter(&counter);
    auto place = [&] {
        for (QWebEngineView* v : w()->findChildren<QWebEngineView*>())
            v->hide();
        win->SetBounds(0, 0, size.width(), size.height());
        // A window made anew by the switch paints once the X server has shown it: until a repaint
        // paints, the events are let through.
        for (int i = 0; i < 200; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            const long long before = counter.paints;
            repaint();
            if (counter.paints > before)
                break;
            // Back as soon as the X server says something (the window shown), not after a fixed nap:
            // a switch's figure includes this wait.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
    };
    PictureWidget floorWidget;
    floorWidget.resize(size);
    std::map<QString, std::vector<double>> floorTimes, readTimes;
    const QDir skinFolder(GetAppPath() + "skins");
    // The peers' pass: each skin's file read into a fresh store, and its finished picture repainted
    // as often as the window is.
    auto peerPass = [&](bool count) {
        for (int k = 0; k < skins.size(); ++k) {
            const QStringList files = skinFolder.entryList({skins[k] + ".skn", skins[k] + ".nsf.skn"}, QDir::Files);
            if (files.isEmpty()) {
                std::fprintf(stderr, "no file of the skin %s\n", qPrintable(skins[k]));
                return false;
            }
            QElapsedTimer t;
            t.start();
            {
                TspSkinData store;
                store.ReadCompressedFile(skinFolder.filePath(files.first()));
                if (store.Empty) {
                    std::fprintf(stderr, "%s read as empty\n", qPrintable(files.first()));
                    return false;
                }
            }
            if (count)
                readTimes[skins[(k + skins.size() - 1) % skins.size()] + " -> " + skins[k]].push_back(Ms(t));
            engine->SetSkin(skins[k]);
            place();
            repaint();
            floorWidget.picture = target.copy();
            std::vector<double> one;
            for (int i = 0; i < repaints; ++i) {
                const long long before = counter.paints;
                QElapsedTimer r;
                r.start();
                floorWidget.render(&target);
                one.push_back(Ms(r));
                if (counter.paints == before)
                    return false;
            }
            if (count)
                floorTimes[skins[k]].push_back(bench::Median(one));
        }
        // Back to the first skin, where the next pass starts.
        engine->SetSkin(skins[0]);
        place();
        return true;
    };

    // Our pass: a switch into each skin in turn (the last one back to the first), then the repaints
    // in that skin. Returns false when a switch did not take or a repaint painted nothing.
    // appliedTimes: the part of a switch spent in the skin's change itself (the file read, every
    // control skinned and painted, a window made anew), before the window is placed and shown.
    std::map<QString, std::vector<double>> repaintTimes, changeTimes, appliedTimes;
    std::map<QString, long long> paints;
    auto ourPass = [&](bool count) {
        for (int k = 0; k < skins.size(); ++k) {
            const QString& next = skins[(k + 1) % skins.size()];
            // The switch as the user sees it: the skin applied, the window placed at its size again
            // (a skin that leaves the frame to the window manager makes a new window) and the first
            // repaint that paints it.
            QElapsedTimer t;
            t.start();
            engine->SetSkin(next);
            const double applied = Ms(t);
            place();
            const double change = Ms(t);
            if (engine->Skin() != next) {
                std::fprintf(stderr, "the switch to %s did not take (%s)\n", qPrintable(next), qPrintable(engine->Skin()));
                return false;
            }
            std::vector<double> one;
            for (int i = 0; i < repaints; ++i) {
                const long long before = counter.paints;
                QElapsedTimer r;
                r.start();
                repaint();
                one.push_back(Ms(r));
                const long long painted = counter.paints - before;
                if (painted <= 0) {
                    std::fprintf(stderr, "a repaint in %s painted nothing\n", qPrintable(next));
                    return false;
                }
                paints[next] = painted;
            }
            if (count) {
                changeTimes[skins[k] + " -> " + next].push_back(change);
                appliedTimes[skins[k] + " -> " + next].push_back(applied);
                repaintTimes[next].push_back(bench::Median(one));
            }
        }
        return true;
    };

    // Start in the first skin at the bench's size.
    engine->SetSkin(skins[0]);
    place();
    std::printf("bench_repaint: %d rounds, %d repaints per skin and side, display %s, window %dx%d, skins %s\n",
                rounds, repaints, qPrintable(QGuiApplication::platformName()), w()->width(), w()->height(),
                qPrintable(skins.join(", ")));
    if (w()->width() != size.width() || w()->height() != size.height() ||
        (QGuiApplication::primaryScreen() && QGuiApplication::primaryScreen()->size() != size))
        std::printf("note: screen %dx%d, window %dx%d\n", QGuiApplication::primaryScreen()->size().width(),
                    QGuiApplication::primaryScreen()->size().height(), w()->width(), w()->height());
    bench::PrintLoad("before");
    for (int r = -1; r < rounds; ++r) {
        const bool oursFirst = (r + 2) % 2 == 0;
        if (!(oursFirst ? ourPass(r >= 0) && peerPass(r >= 0) : peerPass(r >= 0) && ourPass(r >= 0)))
            return 1;
        if (r < 0)
            continue;
        // The round's own figures, so a spread between rounds shows beside the medians.
        std::printf("round %d (%s first):", r, oursFirst ? "ours" : "peer");
        for (const QString& s : skins) {
            const double o = repaintTimes[s].back(), f = floorTimes[s].back();
            std::printf(" %s repaint %.2f/%.2f ms (%.2f)", qPrintable(s), o, f, f > 0 ? o / f : 0);
        }
        for (int k = 0; k < skins.size(); ++k) {
            const QString key = skins[k] + " -> " + skins[(k + 1) % skins.size()];
            const double o = changeTimes[key].back(), p = readTimes[key].back();
            std::printf("; %s %.1f/%.1f ms (%.2f, applied in %.1f)", qPrintable(key), o, p, p > 0 ? o / p : 0,
                        appliedTimes[key].back());
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    bench::PrintLoad("after");

    std::printf("\n%-24s %10s %10s %12s %8s\n", "full repaint (median)", "ours ms", "floor ms", "ours/floor", "paints");
    for (const QString& s : skins) {
        const double o = bench::Median(repaintTimes[s]), f = bench::Median(floorTimes[s]);
        std::printf("%-24s %10.2f %10.2f %12.2f %8lld\n", qPrintable(s), o, f, f > 0 ? o / f : 0, paints[s]);
    }
    std::printf("\n%-24s %10s %12s %12s %12s\n", "skin switch (median)", "ours ms", "file read ms", "ours/read",
                "applied ms");
    for (int k = 0; k < skins.size(); ++k) {
        const QString key = skins[k] + " -> " + skins[(k + 1) % skins.size()];
        const double o = bench::Median(changeTimes[key]), p = bench::Median(readTimes[key]);
        std::printf("%-24s %10.2f %12.2f %12.2f %12.2f\n", qPrintable(key), o, p, p > 0 ? o / p : 0,
                    bench::Median(appliedTimes[key]));
    }
    delete win;
    return 0;
}
