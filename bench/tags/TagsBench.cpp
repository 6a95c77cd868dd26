// Writes title, artist and album (ID3v1 then ID3v2, as the conversion job does) into N copies of
// a 5 MB MP3, then lets python3-mutagen do the same to its own N copies, and prints the ratio.
#include "downloads/ID3v1.h"
#include "downloads/ID3v2.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

namespace {

const char* const kMutagen = R"PY(
import sys, time
from mutagen.id3 import ID3, ID3NoHeaderError, TIT2, TPE1, TALB
files = sys.argv[1:]
start = time.perf_counter()
for i, f in enumerate(files):
    try:
        tag = ID3(f)
    except ID3NoHeaderError:
        tag = ID3()
    tag.add(TIT2(encoding=0, text="Bench title %d" % i))
    tag.add(TPE1(encoding=0, text="Bench artist"))
    tag.add(TALB(encoding=0, text="Bench album"))
    tag.save(f, v1=2, v2_version=3)
print(time.perf_counter() - start)
)PY";

bool Run(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

QStringList MakeCopies(const QString& source, const QString& dir, const QString& prefix, int n)
{
    QStringList files;
    for (int i = 0; i < n; ++i) {
        const QString f = QDir(dir).filePath(QString("%1-%2.mp3").arg(prefix).arg(i));
        if (!QFile::copy(source, f))
            return {};
        files << f;
    }
    return files;
}

void RemoveAll(const QStringList& files)
{
    for (const QString& f : files)
        QFile::remove(f);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int copies = argc > 1 ? QString(argv[1]).toInt() : 200;
    QTemporaryDir dir(argc > 2 ? QString(argv[2]) + "/bench-tags-XXXXXX"
                               : QDir::tempPath() + "/bench-tags-XXXXXX");
    if (copies <= 0 || !dir.isValid()) {
        std::fprintf(stderr, "usage: bench_tags [copies] [scratch folder]\n");
        return 2;
    }
    // 328 s of 128 kbit/s stereo is about 5 MB.
    const QString source = dir.filePath("source.mp3");
    if (!Run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=328", "-ac", "2", "-ar", "44100", "-c:a",
                        "libmp3lame", "-b:a", "128k", "-id3v2_version", "0", source})) {
        std::fprintf(stderr, "ffmpeg could not make the source MP3\n");
        return 1;
    }
    std::printf("source: %.2f MB, %d copies per side in %s\n",
                QFile(source).size() / 1048576.0, copies, qPrintable(dir.path()));

    QStringList ours = MakeCopies(source, dir.path(), "ours", copies);
    if (ours.isEmpty())
        return 1;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < ours.size(); ++i) {
        const QString title = QString("Bench title %1").arg(i);
        TID3v1 v1;
        v1.ReadFromFile(ours[i]);
        v1.SetTitle(title);
        v1.SetArtist("Bench artist");
        v1.SetAlbum("Bench album");
        TID3v2 v2;
        v2.ReadFromFile(ours[i]);
        v2.SetTitle(title);
        v2.SetArtist("Bench artist");
        v2.SetAlbum("Bench album");
        if (!v1.SaveToFile(ours[i]) || !v2.SaveToFile(ours[i])) {
            std::fprintf(stderr, "saving %s failed\n", qPrintable(ours[i]));
            return 1;
        }
    }
    const double oursSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    TID3v2 check;
    if (!check.ReadFromFile(ours.last()) || check.Title() != QString("Bench title %1").arg(copies - 1)) {
        std::fprintf(stderr, "our tags did not read back\n");
        return 1;
    }
    RemoveAll(ours);

    QStringList theirs = MakeCopies(source, dir.path(), "mutagen", copies);
    if (theirs.isEmpty())
        return 1;
    QByteArray out;
    if (!Run("/usr/bin/python3", QStringList{"-c", kMutagen} + theirs, &out)) {
        std::fprintf(stderr, "python3-mutagen failed\n");
        return 1;
    }
    const double mutagenSeconds = out.trimmed().toDouble();
    if (!check.ReadFromFile(theirs.last()) || check.Title() != QString("Bench title %1").arg(copies - 1)) {
        std::fprintf(stderr, "mutagen's tags did not read back\n");
        return 1;
    }
    RemoveAll(theirs);

    std::printf("ours:    %.3f s (%.2f ms per file)\n", oursSeconds, oursSeconds * 1000 / copies);
    std::printf("mutagen: %.3f s (%.2f ms per file)\n", mutagenSeconds,
                mutagenSeconds * 1000 / copies);
    std::printf("ratio mutagen/ours: %.2f (above 1: ours is faster)\n", mutagenSeconds / oursSeconds);
    return 0;
}
