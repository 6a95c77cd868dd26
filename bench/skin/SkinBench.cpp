// bench_skin [runs]: the whole load of a ~4 MB (inflated) skin against zlib's inflate of it alone,
// the two in turns, each making its output anew every run. A third side loads the skin as a skin
// switch does: read and checked in a store of its own, then taken over by the store in use.
#include "Components/skin/SkinData.h"
#include "skin/fixture/SkinFixture.h"
#include "common/BenchCommon.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <zlib.h>

namespace {
// A picture with gradients and some noise: compresses about as well as drawn skin pictures do.
QImage picture(int w, int h, bool alpha, QRandomGenerator& rng)
{
    QImage img(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int n = rng.bounded(8);
            img.setPixel(x, y, qRgba((x + n) & 0xFF, (y * 3) & 0xFF, ((x ^ y) + n) & 0xFF, alpha ? (x * 255 / w) : 255));
        }
    return img;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    QTemporaryDir dir;
    const QString ini = skinfixture::BuildSkinFolder(dir.path() + "/skin");
    TspSkinData source;
    source.BuildMode = true;
    source.LoadFromFile(ini);
    QRandomGenerator rng(4);
    for (auto [w, h, alpha] : {std::tuple{1024, 900, false}, std::tuple{512, 512, true}, std::tuple{300, 200, false}}) {
        auto* b = new TBitmap;
        b->SetImage(picture(w, h, alpha, rng));
        b->SetPixelFormat(alpha ? pf32bit : pf24bit);
        source.FActivePictures.append(b);
        source.FActivePicturesNames->Add(QString("big%1.bmp").arg(w));
    }
    const QString skn = dir.path() + "/big.skn";
    source.SaveToCompressedFile(skn);
    TspCompressedStoredSkin stored;
    stored.LoadFromCompressFile(skn);
    TMemoryStream inflated;
    stored.DeCompressToStream(&inflated);
    const QByteArray compressed = stored.CompressedBytes();
    std::printf("skin: %lld bytes compressed, %lld bytes inflated, %d records\n", (long long)compressed.size(),
                (long long)inflated.Size(), int(source.CtrlList.size() + source.ObjectList.size()));

    // Both sides start from the compressed bytes and make their output anew each run (ours its
    // records and pictures, zlib its buffer, allocated untouched so its fresh pages are paid inside
    // the timing as ours are); the side that goes first alternates from run to run.
    std::vector<double> load, inflate, checked;
    const qsizetype inflatedSize = qsizetype(inflated.Size());
    auto runLoad = [&] {
        QElapsedTimer t;
        t.start();
        TspSkinData sd;
        sd.LoadFromCompressedFile(skn);
        load.push_back(t.nsecsElapsed() / 1e6);
        return !sd.Empty && sd.FActivePictures.size() == source.FActivePictures.size();
    };
    auto runInflate = [&] {
        QElapsedTimer t;
        t.start();
        QByteArray out(inflatedSize, Qt::Uninitialized);
        uLongf len = uLongf(out.size());
        const bool ok = uncompress(reinterpret_cast<Bytef*>(out.data()), &len,
                                   reinterpret_cast<const Bytef*>(compressed.constData()), uLong(compressed.size())) == Z_OK;
        inflate.push_back(t.nsecsElapsed() / 1e6);
        return ok && qsizetype(len) == inflatedSize;
    };
    auto runChecked = [&] {
        QElapsedTimer t;
        t.start();
        TspSkinData read;
        read.ReadCompressedFile(skn);
        TspSkinData sd;
        sd.LoadFromReadStore(read);
        checked.push_back(t.nsecsElapsed() / 1e6);
        return !sd.Empty && sd.FActivePictures.size() == source.FActivePictures.size();
    };
    for (int i = 0; i < runs; ++i) {
        const bool oursFirst = i % 2 == 0;
        if (!(oursFirst ? runLoad() : runInflate()) || !(oursFirst ? runInflate() : runLoad()) || !runChecked())
            return std::printf("the skin did not load or the bytes did not inflate\n"), 1;
    }
    const double l = median(load), z = median(inflate);
    std::printf("whole load (file, inflate, BMP, INI, records): %.2f ms (median of %d)\n", l, runs);
    std::printf("zlib uncompress of the same bytes alone:        %.2f ms\n", z);
    std::printf("ratio: %.2f (target: at most 2); %s\n", l / z, bench::LoadText().c_str());
    const double c = median(checked);
    std::printf("checked first, then taken over (a skin switch): %.2f ms, ratio %.2f\n", c, c / z);
    return 0;
}
