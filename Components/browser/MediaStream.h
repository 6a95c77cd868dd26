#pragma once
// Media that the program makes itself, served to its pages through the media scheme
// ("qvmedia:<name>", HostedWBMediaScheme()). A source is a file that another thread may still be
// writing: a page that asks for it gets the bytes written so far and then the rest as they come, so
// a media element starts playing while the file grows.
//
// Everything here lives on the main thread; the writer reports through Grow and Finish (post them
// there).
#include "platform/rtl/Types.h"
#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QFile>
#include <atomic>

class TGrowingFile : public QObject {
    Q_OBJECT
public:
    TGrowingFile(const String& aPath, const String& aMimeType, QObject* aParent = nullptr);

    String Path() const { return FPath; }
    String MimeType() const { return FMimeType; }
    // Bytes a reader may take now.
    qint64 Size() const { return FSize; }
    bool Finished() const { return FFinished; }
    // Finished without a usable stream.
    bool Failed() const { return FFailed; }

    // The writer has written aSize bytes so far (never shrinks).
    void Grow(qint64 aSize);
    // The writer is done: aOk false when the stream broke off or never began.
    void Finish(bool aOk, qint64 aSize);

signals:
    void Changed();

private:
    String FPath;
    String FMimeType;
    std::atomic<qint64> FSize{0};
    std::atomic<bool> FFinished{false};
    std::atomic<bool> FFailed{false};
};

// One reading of a growing file from its start: a sequential device whose end comes only when the
// writer has finished and every byte was read. A source that goes away ends the reading.
class TGrowingFileReader : public QIODevice {
    Q_OBJECT
public:
    explicit TGrowingFileReader(TGrowingFile* aSource, QObject* aParent = nullptr);
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override;

protected:
    qint64 readData(char* data, qint64 maxlen) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void sourceChanged();
    qint64 limit() const;
    QPointer<TGrowingFile> FSource;
    QFile FFile;
    qint64 FPos = 0;
    bool FEndSignalled = false;
};

// The names under which growing files are served. A name stays valid until it is withdrawn or its
// source is destroyed.
namespace TMediaStreamRegistry {
// Serves aSource and answers its address ("qvmedia:<name>"); aSuffix (".mp3") ends the name.
String Publish(TGrowingFile* aSource, const String& aSuffix);
void Withdraw(const String& aUrl);
// The source behind an address (nullptr when none); a query or fragment of the address is ignored.
TGrowingFile* Find(const String& aUrl);
// Installs the scheme's handler on the browser's shared profile (done by every browser view).
void InstallHandler();
}  // namespace TMediaStreamRegistry
