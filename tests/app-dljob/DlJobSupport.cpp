/*
 * Gives the download-job tests a throwaway home and the media they work on. The home is set
 * through environment variables during static initialisation, and calling Home() sets them again.
 * The media makers and probes all start an external program through Run and wait for it; the
 * probes turn the JSON it prints into an object, which is empty when the program fails.
 */
#include "DlJobSupport.h"

#include "platform/rtl/Thread.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace dj {

namespace {
// Made at static initialisation, before main and before any settings store exists, and put in
// place again whenever a test asks for it: the test environment linked into every test program
// sets its own shared home at static initialisation too, in an order nobody controls, and what
// one run of these tests leaves in a shared home would change the next run.
struct PrivateHome {
    QTemporaryDir dir;
    PrivateHome()
    {
        // The folders must exist before apply() names them: a missing xdg-dirs would not count as
        // writable.
        QDir().mkpath(dir.path() + "/xdg-dirs");
        QDir().mkpath(dir.path() + "/.config");
        QDir().mkpath(dir.path() + "/Desktop");
        apply();
    }
    void apply() const
    {
        qputenv("HOME", dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/.config").toUtf8());
        qputenv("TMPDIR", dir.path().toUtf8());
        // The all-users folder is the first entry of XDG_CONFIG_DIRS when writable, else /var/lib.
        qputenv("XDG_CONFIG_DIRS", (dir.path() + "/xdg-dirs").toUtf8());
    }
};
PrivateHome& home()
{
    // Built on first call, so it is ready whichever static initialiser asks first; the folder is
    // removed at program exit.
    static PrivateHome h;
    return h;
}
const bool homeMade = (home(), true);
} // namespace

QString Home()
{
    // Only the variables are set again. The folder stays the same, so files from earlier tests in
    // this program remain.
    home().apply();
    return home().dir.path();
}

// A crash or a timeout also gives -1. out is filled even on a non-zero exit code, but left
// untouched when the program does not start or finish in time.
int Run(const QString& program, const QStringList& args, QByteArray* out, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    // A child that reads its standard input gets end of file here instead of waiting until the
    // timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool MakeMedia(const QStringList& args)
{
    return Run("ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-y"} + args) == 0;
}

bool MakeDownloadedFile(const QString& aPath, int aSeconds)
{
    // The container is named with -f flv because aPath may end in something FFmpeg cannot map to a
    // format, such as .mtd.
    return MakeMedia({"-f", "lavfi", "-i", QString("sine=frequency=440:sample_rate=44100:duration=%1").arg(aSeconds),
                      "-ac", "2", "-c:a", "aac", "-b:a", "96k", "-f", "flv", aPath});
}

QByteArray SignInPage()
{
    QStringList lines = {"<!DOCTYPE html>", "<html lang=\"en\"><head>", "<title>Sign in</title></head>",
                         "<body><h1>Sign in</h1>", "<form method=\"post\">", "<input name=\"user\">",
                         "<input name=\"pw\" type=\"password\">", "<button>Sign in</button></form>",
                         "<p>Or choose a song:</p><ul>"};
    for (int i = 0; i < 1000; ++i)
        lines << QString("<li>Song title number %1</li>").arg(i, 4, 10, QChar('0'));
    lines << "</ul></body></html>";
    QByteArray page;
    // Pads or cuts to 31 characters, so the newline makes 32: the 33-character password line loses
    // two, while a list item such as number 0007 is exactly 31.
    for (const QString& line : lines)
        page += line.leftJustified(31, u' ', true).toLatin1() + '\n';
    return page;
}

// The shift by 20 turns MiB into bytes: 3 gives 3145728. If python3 does not start, the result is
// empty.
QByteArray GzipOfZeros(int aMiB)
{
    QByteArray out;
    Run("/usr/bin/python3",
        {"-c", "import gzip,sys; sys.stdout.buffer.write(gzip.compress(bytes(int(sys.argv[1]) << 20)))",
         QString::number(aMiB)},
        &out);
    return out;
}

QJsonObject ProbeFormat(const QString& file)
{
    QByteArray out;
    if (Run("ffprobe", {"-v", "error", "-print_format", "json", "-show_format", file}, &out) != 0)
        return {};
    return QJsonDocument::fromJson(out).object().value("format").toObject();
}

QJsonObject MutagenTags(const QString& file)
{
    // Tag sizes hold 7 bits per byte: 0, 0, 2, 1 means 257, so the next header is looked for 267
    // bytes on. A file without an ID3v2 tag makes ID3(path) raise, and the caller gets an empty
    // object.
    static const char* script = R"(
import json, sys
from mutagen.id3 import ID3
from mutagen.mp3 import MP3
path = sys.argv[1]
data = open(path, 'rb').read()
tags = ID3(path)
count = 0
pos = 0
while data[pos:pos+3] == b'ID3':
    count += 1
    size = 0
    for b in data[pos+6:pos+10]:
        size = (size << 7) | (b & 0x7f)
    pos += 10 + size
v1 = data[-128:]
def field(b):
    return b.split(b'\0')[0].decode('latin-1').rstrip()
out = {"v2": [tags.version[0], tags.version[1]],
       "title": str(tags.get('TIT2', '')), "artist": str(tags.get('TPE1', '')), "album": str(tags.get('TALB', '')),
       "id3count": count, "v1": v1[:3] == b'TAG',
       "v1title": field(v1[3:33]), "v1artist": field(v1[33:63]), "v1album": field(v1[63:93]),
       "length": MP3(path).info.length, "bitrate": MP3(path).info.bitrate}
print(json.dumps(out))
)";
    QByteArray out;
    if (Run("/usr/bin/python3", {"-c", script, file}, &out) != 0)
        return {};
    return QJsonDocument::fromJson(out).object();
}

} // namespace dj
