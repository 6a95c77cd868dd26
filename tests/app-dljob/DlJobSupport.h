#pragma once
// Helpers of the download-job tests: a private settings home per test program, media made with the
// ffmpeg CLI, ffprobe and python3-mutagen as judges, and waiting on the main thread's events.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>
#include "support/Wait.h"

using testsupport::RunEventsFor;
using testsupport::WaitUntil;

// Readable QString values in the test messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace dj {

// The private home (settings, temporary folder) of this test program, made before the settings
// store is first used.
QString Home();
// Runs a program; its exit code (-1 when it could not run) and its standard output.
int Run(const QString& program, const QStringList& args, QByteArray* out = nullptr, int timeoutMs = 120000);
// ffmpeg -nostdin -loglevel error -y <args>.
bool MakeMedia(const QStringList& args);
// A 5-second 440 Hz tone in FLV/AAC (what a download delivers) at aPath.
bool MakeDownloadedFile(const QString& aPath, int aSeconds = 5);
// ffprobe's "format" object of a file.
QJsonObject ProbeFormat(const QString& file);
// What mutagen reads: {"v2": [major, minor], "title", "artist", "album", "v1title", "v1artist",
// "v1album", "id3count": number of "ID3" headers at the start chain}.
QJsonObject MutagenTags(const QString& file);

} // namespace dj
