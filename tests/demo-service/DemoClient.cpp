/*
 * Makes one blocking libcurl request and gathers what came back, and has the ffprobe program judge
 * a block of bytes as media. During a transfer libcurl feeds the header and body callbacks, which
 * fill one FetchResult through a Transfer on fetchUrl's stack; curl code and status are added once
 * it ends. Failures come back as values, a curl code or ok left false, so callers must check them
 * first.
 */
#include "DemoClient.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <curl/curl.h>

namespace {

struct Transfer
{
    FetchResult* result;
    const FetchOptions* options;
};

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    // The block is stored before onProgress is asked, so the block that triggers an abort still
    // counts in the body and in progressCalls.
    t->result->body.append(data, static_cast<qsizetype>(size * count));
    ++t->result->progressCalls;
    if (t->options->onProgress && !t->options->onProgress(t->result->body.size()))
        return 0; // makes libcurl abort with CURLE_WRITE_ERROR
    return size * count;
}

// libcurl passes one header line per call, the status line and the blank end line included;
// without a colon they are skipped. Lower-casing the name makes "Content-Length" and
// "content-length" alike.
size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    const int colon = line.indexOf(':');
    if (colon > 0) {
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            t->result->hasContentLength = true;
            t->result->contentLength = value.toLongLong();
        } else if (name == "content-type") {
            t->result->contentType = QString::fromLatin1(value);
        }
    }
    return size * count;
}

} // namespace

FetchResult fetchUrl(const QString& url, const FetchOptions& options)
{
    FetchResult result;
    Transfer transfer{&result, &options};
    CURL* curl = curl_easy_init();
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray agent = options.userAgent.toUtf8();
    curl_slist* headers = nullptr;
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION,
                     options.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    if (!agent.isEmpty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    if (!options.postBody.isEmpty()) {
        // libcurl keeps this pointer without copying the bytes; they belong to options, which
        // outlives the transfer. The explicit size lets a body hold zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, options.postBody.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(options.postBody.size()));
        if (!options.contentType.isEmpty()) {
            const QByteArray header = "Content-Type: " + options.contentType.toUtf8();
            // The list copies the text, so header may go out of scope here, but the list itself
            // must live until the transfer is over.
            headers = curl_slist_append(headers, header.constData());
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        }
    }
    result.curlCode = curl_easy_perform(curl);
    // Read after a failed transfer too: one cut off in its body still reports 200, and one without
    // a response reports 0.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

ProbeResult probeMedia(const QByteArray& data, const QString& extension)
{
    ProbeResult probe;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("media.") + extension);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        probe.error = QStringLiteral("cannot write ") + path;
        return probe;
    }
    // Closing flushes QFile's buffer; otherwise ffprobe could read a truncated file.
    file.close();
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                   QStringLiteral("stream=codec_type,codec_name,sample_rate,channels:format=duration"),
                   QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0) {
        probe.error = QString::fromUtf8(ffprobe.readAllStandardError());
        return probe;
    }
    const QJsonObject root = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    for (const QJsonValue& s : root.value(QLatin1String("streams")).toArray()) {
        const QJsonObject stream = s.toObject();
        probe.codecs.append(stream.value(QLatin1String("codec_name")).toString());
        // sampleRate 0 means that no audio stream was taken yet, so the first one wins. ffprobe
        // writes sample_rate as a string ("48000") but channels as a number, hence the two
        // conversions.
        if (stream.value(QLatin1String("codec_type")).toString() == QLatin1String("audio") &&
            probe.sampleRate == 0) {
            probe.sampleRate = stream.value(QLatin1String("sample_rate")).toString().toInt();
            probe.channels = stream.value(QLatin1String("channels")).toInt();
        }
    }
    probe.duration =
        root.value(QLatin1String("format")).toObject().value(QLatin1String("duration")).toString().toDouble();
    // Exit code 0 is not enough: without a listed stream the probe is not ok.
    probe.ok = !probe.codecs.isEmpty();
    return probe;
}
