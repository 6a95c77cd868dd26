/*
 * Runs outside programs and builds the files and byte sequences the tag tests work on. RunProgram
 * carries the ffmpeg calls: a shared helper encodes a sine tone, and the two MP3 makers differ in
 * the tag options they hand it. The untagged MP3 is encoded once, kept in a static temporary
 * folder and copied for each caller. Tags can also be put together in memory, by passing the
 * output of Frame to Tag.
 */
#include "TagTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <mutex>

namespace tagtest {

ProcResult RunProgram(const QString& program, const QStringList& args)
{
    ProcResult r;
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        // Waits for the killed process to end before its QProcess is destroyed.
        p.waitForFinished();
        return r;
    }
    r.Out = p.readAllStandardOutput();
    r.Err = p.readAllStandardError();
    // A crash counts as -1 too, like a failed start or a timeout.
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QByteArray FakeAudio(int size)
{
    QByteArray b(size, '\0');
    // 37 is odd, so the pattern runs through all 256 byte values before it repeats.
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 37 + 11) & 0xFF);
    if (size >= 4) {
        b[0] = char(0xFF);
        b[1] = char(0xFB);
        b[2] = char(0x90);
        b[3] = char(0x64);
    }
    return b;
}

namespace {

bool Ffmpeg(const QStringList& args, const QString& out, QString* error)
{
    QStringList all = {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                       "sine=frequency=440:duration=1", "-ac", "2", "-ar", "44100",
                       "-c:a", "libmp3lame", "-b:a", "128k"};
    // ffmpeg applies options to the output named after them, so the caller's go before the path.
    all << args << out;
    const ProcResult r = RunProgram("ffmpeg", all);
    if (r.ExitCode != 0 || !QFileInfo(out).isFile()) {
        if (error)
            *error = "ffmpeg failed: " + QString::fromLocal8Bit(r.Err);
        return false;
    }
    return true;
}

}  // namespace

bool CopyUntaggedMp3(const QString& path, QString* error)
{
    static QTemporaryDir cache;
    static QString made;
    static QString madeError;
    static std::once_flag once;
    // A failed encode is not retried; later callers get the same stored error.
    std::call_once(once, [] {
        const QString out = cache.filePath("untagged.mp3");
        if (Ffmpeg({"-id3v2_version", "0", "-write_id3v1", "0"}, out, &madeError))
            made = out;
    });
    if (made.isEmpty()) {
        if (error)
            *error = madeError;
        return false;
    }
    // QFile::copy does not overwrite, so an earlier file has to go first.
    QFile::remove(path);
    return QFile::copy(made, path);
}

bool MakeFfmpegV24Mp3(const QString& path, QString* error)
{
    return Ffmpeg({"-id3v2_version", "4", "-metadata", "title=Muxer Title", "-metadata",
                   "artist=Muxer Artist"}, path, error);
}

QByteArray Frame(const char* id, const QByteArray& data)
{
    QByteArray f(id, 4);
    const quint32 n = quint32(data.size());
    // Plain 32-bit size without the header: 300 bytes give 00 00 01 2C. Two zero flag bytes
    // follow.
    f.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    f.append(2, '\0');
    return f + data;
}

QByteArray Tag(const QByteArray& frames, char version)
{
    const quint32 n = quint32(frames.size());
    QByteArray t("ID3", 3);
    t.append(version).append('\0').append('\0');
    // Seven bits per byte, header not counted: 300 is 2 * 128 + 44, so 00 00 02 2C.
    t.append(char((n >> 21) & 0x7F)).append(char((n >> 14) & 0x7F));
    t.append(char((n >> 7) & 0x7F)).append(char(n & 0x7F));
    return t + frames;
}

QString FastScratchBase()
{
    const QFileInfo shm("/dev/shm");
    if (shm.isDir() && shm.isWritable())
        return shm.absoluteFilePath();
    return QDir::tempPath();
}

QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

}  // namespace tagtest
