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
// A sign-in page as a server may answer in place of a song. Its lines are 32 bytes each and begin
// with "<": the header byte and the size of an AMR-NB frame, so FFmpeg takes the page for AMR-NB
// audio and decodes it into noise.
QByteArray SignInPage();
// A gzip answer (one gzip stream) that inflates to aMiB MiB of zeros, made by python3.
QByteArray GzipOfZeros(int aMiB);
// ffprobe's "format" object of a file.
QJsonObject ProbeFormat(const QString& file);
// What mutagen reads: {"v2": [major, minor], "title", "artist", "album", "v1title", "v1artist",
// "v1album", "id3count": number of "ID3" headers at the start chain}.
QJsonObject MutagenTags(const QString& file);

} // namespace dj
