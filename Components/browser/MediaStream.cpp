/*
 * Serves files that may still be growing to web pages through a custom URL scheme. Publishing
 * stores a source under a generated name and returns its address; a request for that address looks
 * the source up, waits for its first bytes if there are none, and is answered with a reader that
 * follows the file. The source's Changed signal drives both the waiting requests and the open
 * readers. The registry keeps only weak pointers, so a source lives as long as its owner keeps it.
 * InstallHandler has to run before pages can load such addresses.
 */
#include "Components/browser/MediaStream.h"

#include "Components/browser/HwbEngine.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

TGrowingFile::TGrowingFile(const String& aPath, const String& aMimeType, QObject* aParent)
    : QObject(aParent), FPath(aPath), FMimeType(aMimeType)
{
}

void TGrowingFile::Grow(qint64 aSize)
{
    // Late or repeated reports change nothing and emit nothing: Grow(500) after Grow(800) leaves
    // the size at 800.
    if (FFinished || aSize <= FSize)
        return;
    FSize = aSize;
    emit Changed();
}

void TGrowingFile::Finish(bool aOk, qint64 aSize)
{
    if (FFinished)
        return;
    // The size is only ever raised, so Finish(false, 0) after 800 bytes still leaves those 800
    // readable to readers already open.
    if (aSize > FSize)
        FSize = aSize;
    // Set before FFinished, so that whoever sees the source finished also sees the right outcome.
    FFailed = !aOk;
    FFinished = true;
    emit Changed();
}

// ------------------------------------------------------------------------------------------------

TGrowingFileReader::TGrowingFileReader(TGrowingFile* aSource, QObject* aParent)
    : QIODevice(aParent), FSource(aSource), FFile(aSource ? aSource->Path() : String())
{
    // This may fail while the writer has not created the file yet; sourceChanged tries again.
    FFile.open(QIODevice::ReadOnly);
    if (aSource)
        connect(aSource, &TGrowingFile::Changed, this, &TGrowingFileReader::sourceChanged);
    open(QIODevice::ReadOnly);
}

qint64 TGrowingFileReader::limit() const
{
    // Without a source the limit falls back to the read position, which leaves nothing more to
    // read.
    return FSource ? FSource->Size() : FPos;
}

qint64 TGrowingFileReader::bytesAvailable() const
{
    // The base class adds the bytes it has already buffered, which FPos has moved past.
    return std::max<qint64>(0, limit() - FPos) + QIODevice::bytesAvailable();
}

bool TGrowingFileReader::atEnd() const
{
    const bool writerDone = !FSource || FSource->Finished();
    return writerDone && FPos >= limit() && QIODevice::bytesAvailable() == 0;
}

qint64 TGrowingFileReader::readData(char* data, qint64 maxlen)
{
    // Bounded by the reported size, not the file's length, so bytes the writer has not announced
    // are never handed out.
    const qint64 n = std::min(maxlen, limit() - FPos);
    // 0 means nothing yet and -1 means the end: with 1000 bytes reported and all read, the answer
    // is 0 until the source finishes, then -1.
    if (n <= 0)
        return (!FSource || FSource->Finished()) ? -1 : 0;
    if (!FFile.isOpen() || !FFile.seek(FPos))
        return -1;
    const qint64 got = FFile.read(data, n);
    if (got > 0)
        FPos += got;
    return got;
}

void TGrowingFileReader::sourceChanged()
{
    if (!FFile.isOpen())
        FFile.open(QIODevice::ReadOnly);
    if (FPos < limit())
        emit readyRead();
    // Signalled once per reader. A reader made after the source finished gets no Changed, and its
    // end shows through readData and atEnd instead.
    if (FSource && FSource->Finished() && !FEndSignalled) {
        FEndSignalled = true;
        emit readChannelFinished();
    }
}

// ------------------------------------------------------------------------------------------------

namespace {

QHash<String, QPointer<TGrowingFile>>& sources()
{
    static QHash<String, QPointer<TGrowingFile>> map;
    return map;
}

String nameOf(const String& aUrl)
{
    // An address of another scheme gives an empty name, which Publish never generates.
    const String prefix = HostedWBMediaScheme() + u':';
    if (!aUrl.startsWith(prefix, Qt::CaseInsensitive))
        return {};
    // A query or fragment (a length for the page) is not part of the name.
    String name = aUrl.mid(prefix.size());
    // "qvmedia:stream-7-1.mp3?len=9" gives "stream-7-1.mp3".
    const qsizetype end = name.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    return end < 0 ? name : name.left(end);
}

void answer(QWebEngineUrlRequestJob* job, TGrowingFile* source)
{
    if (!source || source->Failed()) {
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    auto* reader = new TGrowingFileReader(source);
    // The reader has no parent, so its lifetime is tied to the job it feeds.
    QObject::connect(job, &QObject::destroyed, reader, &QObject::deleteLater);
    job->reply(source->MimeType().toUtf8(), reader);
}

class TMediaSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        TGrowingFile* source = TMediaStreamRegistry::Find(job->requestUrl().toString());
        if (!source) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // The answer waits for the first bytes, so that a stream that never begins fails as a
        // request (the page's media element reports it) instead of arriving empty.
        if (source->Size() > 0 || source->Finished()) {
            answer(job, source);
            return;
        }
        // The waiter dies with the job, and with it both connections.
        auto* waiter = new QObject(job);
        QObject::connect(source, &TGrowingFile::Changed, waiter, [job, source, waiter] {
            // Finishing also ends the wait, even with no bytes; answer then fails the job if the
            // source failed.
            if (source->Size() <= 0 && !source->Finished())
                return;
            // deleteLater only takes effect back in the event loop, so without this a further
            // Changed or the source's destruction could answer the same job twice.
            QObject::disconnect(source, nullptr, waiter, nullptr);
            waiter->deleteLater();
            answer(job, source);
        });
        // A source that goes away before its first byte fails the request.
        QObject::connect(source, &QObject::destroyed, waiter, [job, waiter] {
            waiter->deleteLater();
            job->fail(QWebEngineUrlRequestJob::RequestFailed);
        });
    }
};

}  // namespace

namespace TMediaStreamRegistry {

String Publish(TGrowingFile* aSource, const String& aSuffix)
{
    static quint64 counter = 0;
    // The process id and a running counter keep names distinct: process 4200 publishing its first
    // ".mp3" gets "stream-4200-1.mp3".
    const String name = QStringLiteral("stream-%1-%2%3")
                            .arg(QCoreApplication::applicationPid())
                            .arg(++counter)
                            .arg(aSuffix);
    sources().insert(name, aSource);
    return HostedWBMediaScheme() + u':' + name;
}

void Withdraw(const String& aUrl)
{
    sources().remove(nameOf(aUrl));
}

TGrowingFile* Find(const String& aUrl)
{
    const String name = nameOf(aUrl);
    auto it = sources().find(name);
    if (it == sources().end())
        return nullptr;
    // The source was destroyed without being withdrawn; its stale entry is dropped at this lookup.
    if (!it.value()) {
        sources().erase(it);
        return nullptr;
    }
    return it.value();
}

void InstallHandler()
{
    // Every view calls this, but the shared profile needs the handler just once; the profile is
    // its parent and deletes it.
    static bool done = false;
    if (done)
        return;
    done = true;
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    profile->installUrlSchemeHandler(HostedWBMediaScheme().toLatin1(), new TMediaSchemeHandler(profile));
}

}  // namespace TMediaStreamRegistry
