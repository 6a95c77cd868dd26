// Times the skin engine's pixel work and a well-kept peer doing the same job on the same pixels in
// the same run, and prints the ratio peer time / our time (above 1: we are faster). Each figure is
// the best of several runs, the contenders taking turns. Run: bench_pixels [--quick] (quick:
// 1-megapixel blur only). Prints the machine's load at the start and the end.
#include "Components/skin/core/spBitmap.h"
#include "Components/skin/core/spPixelKernels.h"
#include "Components/skin/spUtils.h"
#include "common/BenchCommon.h"
#include <QApplication>
#include <QBitmap>
#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegion>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <pixman.h>
#include <vector>
#include <qdrawutil.h>

namespace {

double bestMs(int runs, const std::function<void()>& f)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

// Best wall time of each contender, the contenders taking turns run after run, so that a busy spell
// of the shared machine falls on all of them alike rather than on whoever ran during it. In its turn
// a contender runs once untimed first: each timed run finds the caches as its own last run left
// them, not as the contender before it did (which would favour whoever follows a peer working on
// the same pixels). A contender's untimed preparation (restoring its destination) runs before each
// of its runs.
struct Contender {
    template <typename R>
    Contender(R r) : run(std::move(r)), prepare([] {})
    {
    }
    template <typename R, typename P>
    Contender(R r, P p) : run(std::move(r)), prepare(std::move(p))
    {
    }
    std::function<void()> run;
    std::function<void()> prepare;
};

std::vector<double> raceMs(int runs, const std::vector<Contender>& cs)
{
    std::vector<double> best(cs.size(), 1e300);
    for (int i = 0; i < runs; ++i)
        for (std::size_t k = 0; k < cs.size(); ++k) {
            cs[k].prepare();
            cs[k].run();
            cs[k].prepare();
            best[k] = std::min(best[k], bestMs(1, cs[k].run));
        }
    return best;
}

void row(const char* what, double ours, const char* peer, double theirs)
{
    std::printf("%-44s ours %9.3f ms  %-34s %9.3f ms  ratio %6.2f\n", what, ours, peer, theirs, theirs / ours);
    std::fflush(stdout);
}

// A photo-like test picture: smooth gradients with noise.
QImage testImage(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    QRandomGenerator rng(42);
    for (int y = 0; y < h; ++y) {
        auto* p = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            p[x] = qRgba((x * 255 / w + int(rng.bounded(32))) & 255, (y * 255 / h) & 255, ((x + y) / 3) & 255, 255);
    }
    return img;
}

void fill(TspBitmap& b, const QImage& img)
{
    b.SetSize(img.width(), img.height());
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(b.ScanLine(y), img.constScanLine(y), std::size_t(img.width()) * 4);
}

// Our stack blur against Qt's blur effect. The two are different blurs (Qt's is an exponential
// one): the row tells what a blur of that reach costs here, not which code blurs the same pixels
// faster, and the outputs are not compared.
void blurRows(bool quick)
{
    struct Size { const char* name; int w, h; };
    std::vector<Size> sizes{{"1 MP", 1000, 1000}};
    if (!quick)
        sizes.push_back({"8 MP", 3840, 2160});
    for (const Size& s : sizes) {
        const QImage src = testImage(s.w, s.h);
        for (int radius : {1, 6, 12, 48}) {
            TspBitmap b;
            const int runs = s.w * s.h > 2000000 ? 3 : 8;
            // Qt's blur effect on a pixmap item, rendered into an image of the same size.
            QGraphicsScene scene;
            auto* item = scene.addPixmap(QPixmap::fromImage(src));
            auto* effect = new QGraphicsBlurEffect;
            effect->setBlurRadius(2 * radius + 1);
            effect->setBlurHints(QGraphicsBlurEffect::PerformanceHint);
            item->setGraphicsEffect(effect);
            QImage target(s.w, s.h, QImage::Format_ARGB32_Premultiplied);
            const std::vector<double> t = raceMs(runs, {[&] {
                                                           fill(b, src);
                                                           StackBlur(&b, radius);
                                                       },
                                                       [&] { fill(b, src); },
                                                       [&] {
                                                           effect->setBlurRadius(effect->blurRadius() == 2 * radius + 1
                                                                                     ? 2 * radius + 1.001
                                                                                     : 2 * radius + 1);
                                                           QPainter p(&target);
                                                           scene.render(&p, QRectF(0, 0, s.w, s.h), QRectF(0, 0, s.w, s.h));
                                                       }});
            const double ours = t[0], fillOnly = t[1], qt = t[2];
            char what[96];
            std::snprintf(what, sizeof what, "StackBlur r=%d %s (copy-in %.1f ms incl.)", radius, s.name, fillOnly);
            row(what, ours, "QGraphicsBlurEffect rendered", qt);
        }
    }
}

void blendRows()
{
    const int w = 1920, h = 1080;
    QRandomGenerator rng(7);
    struct Case { const char* name; std::function<int()> alpha; };
    const Case cases[] = {{"alpha 0", [] { return 0; }}, {"alpha 255", [] { return 255; }},
                          {"random alpha", [&] { return int(rng.bounded(256)); }}};
    for (const Case& c : cases) {
        QImage src(w, h, QImage::Format_ARGB32), dst(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y) {
            auto* s = reinterpret_cast<QRgb*>(src.scanLine(y));
            auto* d = reinterpret_cast<QRgb*>(dst.scanLine(y));
            for (int x = 0; x < w; ++x) {
                s[x] = qRgba(rng.bounded(256), rng.bounded(256), rng.bounded(256), c.alpha());
                d[x] = qRgba(rng.bounded(256), rng.bounded(256), rng.bounded(256), 255);
            }
        }
        // The peers take premultiplied pixels; the conversion is done once, outside the timing.
        const QImage srcP = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage dstP0 = dst.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Every contender works in the same two buffers (so no one gains from where its memory
        // happens to lie): before each run its own source and destination pixels are copied in,
        // outside the timing (the time of one such copy is printed beside).
        QImage srcBuf(w, h, QImage::Format_ARGB32_Premultiplied), dstBuf(w, h, QImage::Format_ARGB32_Premultiplied);
        const std::size_t bytes = std::size_t(srcBuf.sizeInBytes());
        const auto* srcBits = reinterpret_cast<const sppix::Pixel*>(srcBuf.constBits());
        auto* dstBits = reinterpret_cast<sppix::Pixel*>(dstBuf.bits());
        pixman_image_t* ps = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, reinterpret_cast<uint32_t*>(srcBuf.bits()), int(srcBuf.bytesPerLine()));
        pixman_image_t* pd = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, reinterpret_cast<uint32_t*>(dstBits), int(dstBuf.bytesPerLine()));
        const auto loadOurs = [&] {
            std::memcpy(srcBuf.bits(), src.constBits(), bytes);
            std::memcpy(dstBuf.bits(), dst.constBits(), bytes);
        };
        const auto loadPeers = [&] {
            std::memcpy(srcBuf.bits(), srcP.constBits(), bytes);
            std::memcpy(dstBuf.bits(), dstP0.constBits(), bytes);
        };
        const std::vector<double> t = raceMs(
            15, {{[&] { sppix::BlendLinePlain(srcBits, dstBits, w * h); }, loadOurs},
                 {[&] { std::memcpy(dstBuf.bits(), dst.constBits(), bytes); }},
                 {[&] { pixman_image_composite32(PIXMAN_OP_OVER, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, w, h); }, loadPeers},
                 {[&] {
                      QPainter p(&dstBuf);
                      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
                      p.drawImage(0, 0, srcBuf);
                  },
                  loadPeers}});
        pixman_image_unref(pd);
        pixman_image_unref(ps);
        const double ours = t[0], copyOnly = t[1], pix = t[2], qp = t[3];
        char what[96];
        std::snprintf(what, sizeof what, "blend line 1920x1080 %s (copy %.2f ms apart)", c.name, copyOnly);
        row(what, ours, "pixman OVER (premultiplied)", pix);
        row(what, ours, "QPainter SourceOver (premultiplied)", qp);
    }
}

// Nearest scaling into a destination that both sides keep from run to run; the outputs are
// compared after the timing (the count of pixels that differ is printed).
void scaleRows()
{
    const QImage src = testImage(256, 256);
    TspBitmap s, d;
    fill(s, src);
    d.SetSize(1920, 1080);
    QImage target(1920, 1080, QImage::Format_ARGB32);
    const std::vector<double> t = raceMs(10, {[&] { s.Draw(&d, TRect{0, 0, 1920, 1080}, TRect{0, 0, 256, 256}); },
                                              [&] {
                                                  QPainter p(&target);
                                                  p.setCompositionMode(QPainter::CompositionMode_Source);
                                                  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
                                                  p.drawImage(QRect(0, 0, 1920, 1080), src, src.rect());
                                              }});
    long long differ = 0;
    for (int y = 0; y < 1080; ++y) {
        const auto* a = reinterpret_cast<const quint32*>(d.ScanLine(y));
        const auto* b = reinterpret_cast<const quint32*>(target.constScanLine(y));
        for (int x = 0; x < 1920; ++x)
            differ += (a[x] & 0xFFFFFF) != (b[x] & 0xFFFFFF);
    }
    char peer[64];
    std::snprintf(peer, sizeof peer, "QPainter drawImage, kept (%lld px differ)", differ);
    row("nearest scaling 256x256 -> 1920x1080", t[0], peer, t[1]);
}

void nineSliceRows()
{
    TBitmap pic;
    pic.SetImage(testImage(64, 48).convertToFormat(QImage::Format_RGB32));
    const QPixmap pix = QPixmap::fromImage(pic.ToImage());
    const TRect skin{0, 0, 64, 48}, cl{16, 12, 48, 36};
    const int W = 1920, H = 1080, dW = W - 64, dH = H - 48;
    const QMargins margins(16, 12, 16, 12);
    for (bool stretch : {false, true}) {
        TBitmap dest;
        dest.SetSize(W, H);
        const TPoint lt{16, 12}, rt{48, 12}, lb{16, 36}, rb{48, 36};
        QImage target(W, H, QImage::Format_RGB32);
        const QTileRules rules(stretch ? Qt::StretchTile : Qt::RepeatTile);
        const std::vector<double> t = raceMs(
            10, {[&] {
                     CreateSkinImage(lt, rt, lb, rb, cl, lt, TPoint{rt.X + dW, rt.Y}, TPoint{lb.X, lb.Y + dH},
                                     TPoint{rb.X + dW, rb.Y + dH}, TRect{cl.Left, cl.Top, cl.Right + dW, cl.Bottom + dH},
                                     &dest, &pic, skin, W, H, true, stretch, stretch, stretch, stretch, stretch, spstFull);
                 },
                 [&] {
                     QPainter p(&target);
                     qDrawBorderPixmap(&p, QRect(0, 0, W, H), margins, pix, pix.rect(), margins, rules);
                 }});
        row(stretch ? "nine-slice 64x48 -> 1920x1080, stretched" : "nine-slice 64x48 -> 1920x1080, tiled", t[0],
            "qDrawBorderPixmap", t[1]);
    }
}

void regionRows()
{
    const int W = 1920, H = 1080, r = 24;
    TBitmap mask;
    mask.SetPixelFormat(pf24bit);
    mask.SetSize(W, H);
    QImage& img = mask.Image();
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRect(0, 0, W, H), r, r);
    }
    const QBitmap bits = QBitmap::fromImage(img.convertToFormat(QImage::Format_Mono), Qt::ThresholdDither);
    volatile int sink = 0;
    const std::vector<double> t = raceMs(10, {[&] {
                                                  HRGN rgn = nullptr;
                                                  MaskToRegion(rgn, &mask);
                                                  DeleteObject(rgn);
                                              },
                                              [&] {
                                                  const QRegion q(bits);
                                                  sink = sink + q.rectCount();
                                              }});
    row("region of a 1920x1080 rounded mask", t[0], "QRegion(QBitmap) (mono prepared)", t[1]);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    bench::PrintLoad("before");
    blendRows();
    scaleRows();
    nineSliceRows();
    regionRows();
    blurRows(quick);
    bench::PrintLoad("after");
    return 0;
}
