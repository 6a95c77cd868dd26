// Client side of the demo-service tests: one libcurl transfer, and ffprobe's view of a media file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

struct FetchOptions
{
    bool http10 = false;         // send the request as HTTP/1.0 (as the program does)
    QString userAgent;           // "" sends no User-Agent header
    QByteArray postBody;         // non-empty: POST with this body
    QString contentType;         // Content-Type of the POST body ("" = form-urlencoded)
    // Called after every received block with the bytes so far; return false to abort.
    std::function<bool(qint64)> onProgress;
};

struct FetchResult
{
    int curlCode = 0;            // CURLcode of the transfer
    long status = 0;             // HTTP status
    QByteArray body;             // bytes received
    bool hasContentLength = false;
    qint64 contentLength = -1;   // announced length, -1 when none
    QString contentType;
    int progressCalls = 0;       // how many blocks arrived
};

FetchResult fetchUrl(const QString& url, const FetchOptions& options = {});

struct ProbeResult
{
    bool ok = false;             // ffprobe read the file
    QStringList codecs;          // codec names of the streams, in stream order
    int sampleRate = 0;          // of the first audio stream
    int channels = 0;            // of the first audio stream
    double duration = 0;         // seconds, from the container
    QString error;
};

// Runs ffprobe on the bytes (written to a temporary file with the given extension).
ProbeResult probeMedia(const QByteArray& data, const QString& extension);
