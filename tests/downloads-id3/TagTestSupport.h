#pragma once
// Fixtures of the tag tests: scratch folders, byte files and the ffmpeg-made MP3 files.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tagtest {

struct ProcResult {
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};

// Runs a program to its end (60 s at most); ExitCode -1 when it could not start or timed out.
ProcResult RunProgram(const QString& program, const QStringList& args);

QByteArray ReadBytes(const QString& path);
void WriteBytes(const QString& path, const QByteArray& bytes);

// Bytes that stand for audio behind the tags: an MPEG frame sync then a fixed pattern.
QByteArray FakeAudio(int size);

// An untagged MP3 of one second of a sine tone, made once per program by the ffmpeg CLI and
// copied to `path`. Empty Err and true on success.
bool CopyUntaggedMp3(const QString& path, QString* error);
// An MP3 whose ID3v2.4 tag (title, artist) comes from FFmpeg's mp3 muxer.
bool MakeFfmpegV24Mp3(const QString& path, QString* error);

// Big-endian frame of an ID3v2.3 tag and a whole tag around frames (sync-safe size).
QByteArray Frame(const char* id, const QByteArray& data);
QByteArray Tag(const QByteArray& frames, char version = 3);

// Folder on tmpfs when one is writable (fast for many small files), else the temporary folder.
QString FastScratchBase();

// File names in dir (no . and ..), sorted.
QStringList Entries(const QString& dir);

}  // namespace tagtest
