#pragma once
// Fixtures of the transcoding tests: media made with the ffmpeg CLI in a temporary folder, and
// ffprobe as the judge of what we write.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include "support/Wait.h"

using testsupport::RunEventsFor;
using testsupport::WaitUntil;

namespace tc {

// Runs a program; answers its exit code and collects standard output.
int Run(const QString& program, const QStringList& args, QByteArray* out = nullptr, int timeoutMs = 120000);
// ffmpeg -nostdin -loglevel error -y <args>; true on success.
bool MakeMedia(const QStringList& args);
// A transport stream of 2 s of MP2 sound whose times jump 30 s ahead after its first second
// (two streams made apart, one after the other in one file).
bool MakeJumpingTransportStream(const QString& AFile);
// ffprobe's JSON (format + streams) of a file.
QJsonObject Probe(const QString& file);
// Loads the encoder's libraries from the system's search path (once per process).
bool LoadLibraries();
// Seconds of audio a file decodes to (the LAME tag's delay and padding removed).
double DecodedSeconds(const QString& file);
// Mean RMS in dB of a file's audio decoded by the CLI to mono 16-bit at 44100 Hz.
double RmsDb(const QString& file);


// A deadline of the test harness: when it is still armed after ASeconds, the whole test program
// ends with a message (a hang is a failure, never a wait for ever).
class Deadline {
public:
    Deadline(int ASeconds, const char* AWhat);
    ~Deadline();
private:
    struct Impl;
    Impl* d;
};

} // namespace tc
