// Tagging an MP3 (title, artist, album as ID3v1 and ID3v2) with the program's own routine against
// python3-mutagen doing the same to a copy of the same file, the two sides taking turns round by
// round (the first side alternating), on the same disk.
//
// Two roads of ours:
//   convert  the conversion's fresh output: tagged in place under its temporary name, then renamed
//            into place (what a finished download costs);
//   rewrite  an existing user file: rewritten through a temporary copy renamed over it (crash-safe).
// Mutagen tags its copies in place either way (its time is taken inside Python, without its start).
// Every side's output is checked: its audio bytes equal the source's, and the other side's reader
// sees the new title.
#include "app/core/uMainDownload.h"
#include "downloads/ID3v2.h"
#include "common/BenchCommon.h"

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
for f in files:
    try:
        tag = ID3(f)
    except ID3NoHeaderError:
        tag = ID3()
    tag.add(TIT2(encoding=0, text="Bench title " + f.rsplit("-", 1)[1].split(".")[0]))
    tag.add(TPE1(encoding=0, text="Bench artist"))
    tag.add(TALB(encoding=0, text="Bench album"))
    tag.save(f, v1=2, v2_version=3)
print(time.perf_counter() - start)
)PY";

const char* const kMutagenRead = R"PY(
import sys
from mutagen.id3 import ID3
print(ID3(sys.argv[1])["TIT2"].text[0])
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
        QFile::remove(f);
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

// The file's bytes without its ID3v2 tag (padding included) and without an ID3v1 record.
QByteArray Audio(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray all = f.readAll();
    const qint64 head = TID3v2::TagSizeInFile(file);
    if (head < 0)
        return {};
    qint64 end = all.size();
    if (end - head >= 128 && all.mid(end - 128, 3) == "TAG")
        end -= 128;
    return all.mid(head, end - head);
}

QString TitleFor(int i) { return QString("Bench title %1").arg(i); }

// Our side of one round; seconds, or -1 when a file failed.
double Ours(const QString& road, const QStringList& files, QStringList* finals)
{
    finals->clear();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < files.size(); ++i) {
        if (road == "convert") {
            // Under its temporary name, then renamed as ConvertAndTag does.
            const QString final = QString(files[i]).replace("-conv-", "-final-");
            if (!WriteMp3Tags(files[i], TitleFor(i), "Bench artist", "Bench album", true) ||
                ::rename(QFile::encodeName(files[i]).constData(), QFile::encodeName(final).constData()) != 0)
                return -1;
            *finals << final;
        } else {
            if (!WriteMp3Tags(files[i], TitleFor(i), "Bench artist", "Bench album", false))
                return -1;
            *finals << files[i];
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool CheckOurs(const QStringList& finals, const QByteArray& audio)
{
    QByteArray title;
    return Audio(finals.last()) == audio &&
           Run("/usr/bin/python3", {"-c", kMutagenRead, finals.last()}, &title) &&
           QString::fromUtf8(title.trimmed()) == TitleFor(int(finals.size()) - 1);
}

bool CheckTheirs(const QStringList& files, const QByteArray& audio)
{
    TID3v2 check;
    return Audio(files.last()) == audio && check.ReadFromFile(files.last()) &&
           check.Title() == TitleFor(int(files.size()) - 1);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int copies = argc > 1 ? QString(argv[1]).toInt() : 40;
    const int rounds = argc > 2 ? QString(argv[2]).toInt() : 5;
    QTemporaryDir dir(argc > 3 ? QString(argv[3]) + "/bench-tags-XXXXXX" : QDir::tempPath() + "/bench-tags-XXXXXX");
    if (copies <= 0 || rounds <= 0 || !dir.isValid()) {
        std::fprintf(stderr, "usage: bench_tags [copies per round] [rounds] [scratch folder]\n");
        return 2;
    }
    // 328 s of 128 kbit/s stereo is about 5 MB, with the small ID3v2 tag (encoder name) the
    // FFmpeg MP3 muxer writes by default, as the conversion's output has.
    const QString source = dir.filePath("source.mp3");
    if (!Run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=328",
                        "-ac", "2", "-ar", "44100", "-c:a", "libmp3lame", "-b:a", "128k", source})) {
        std::fprintf(stderr, "ffmpeg could not make the source MP3\n");
        return 1;
    }
    const QByteArray audio = Audio(source);
    std::printf("source: %.2f MB (audio %.2f MB), %d copies per side and round, %d rounds, in %s\n",
                QFile(source).size() / 1048576.0, audio.size() / 1048576.0, copies, rounds, qPrintable(dir.path()));
    bench::PrintLoad("before");

    for (const QString road : {"convert", "rewrite"}) {
        std::vector<double> ours, theirs;
        for (int r = 0; r < rounds; ++r) {
            double o = -1, t = -1;
            for (int side = 0; side < 2; ++side) {
                const bool oursNow = (side == 0) == (r % 2 == 0);
                if (oursNow) {
                    const QStringList files = MakeCopies(source, dir.path(), road == "convert" ? "conv" : "user", copies);
                    QStringList finals;
                    o = files.isEmpty() ? -1 : Ours(road, files, &finals);
                    if (o < 0 || !CheckOurs(finals, audio)) {
                        std::fprintf(stderr, "%s: our output is wrong\n", qPrintable(road));
                        return 1;
                    }
                    RemoveAll(finals);
                } else {
                    const QStringList files = MakeCopies(source, dir.path(), "mutagen", copies);
                    QByteArray out;
                    if (files.isEmpty() || !Run("/usr/bin/python3", QStringList{"-c", kMutagen} + files, &out) ||
                        !CheckTheirs(files, audio)) {
                        std::fprintf(stderr, "%s: mutagen failed or its output is wrong\n", qPrintable(road));
                        return 1;
                    }
                    t = out.trimmed().toDouble();
                    RemoveAll(files);
                }
            }
            ours.push_back(o * 1000 / copies);
            theirs.push_back(t * 1000 / copies);
            std::printf("%s round %d (%s first): ours %.2f ms/file, mutagen %.2f ms/file\n", qPrintable(road), r,
                        r % 2 == 0 ? "ours" : "mutagen", ours.back(), theirs.back());
        }
        const double o = bench::Median(ours), t = bench::Median(theirs);
        std::printf("%s: ours median %.2f ms/file, mutagen %.2f ms/file, ratio mutagen/ours %.2f (above 1: ours is "
                    "faster)\n", qPrintable(road), o, t, t / o);
    }
    bench::PrintLoad("after");
    return 0;
}
