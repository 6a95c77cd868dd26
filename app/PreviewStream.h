#pragma once
// A preview stream converted for the movie page. The browser engine plays no AAC or H.264, so the
// resolved stream (an FLV with AAC sound, or anything else the download road converts) goes
// through the program's own FFmpeg engine into an MP3 file on a worker thread; the file is served
// to the page through the media scheme while it grows, so the preview starts before the
// conversion ends. The window never waits for the worker: dropping the stream stops the conversion
// and removes its file (at once, or when the worker has let go of it).
#include "platform/rtl/Types.h"
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "Components/browser/MediaStream.h"

class TPreviewStream : public QObject {
    Q_OBJECT
public:
    explicit TPreviewStream(const String& aSourceURL, QObject* aParent = nullptr);
    // Stops the conversion without waiting for it and withdraws the address.
    ~TPreviewStream() override;

    // Loads the FFmpeg libraries (from the program folder, else the system's) and starts the
    // conversion. Answers the address for the page ("qvmedia:..."), or "" when the engine cannot
    // be loaded (LastError() tells why).
    String Start();
    String SourceURL() const { return FSourceURL; }
    String Url() const { return FUrl; }
    String LastError() const { return FLastError; }
    // The converted file (grows while the conversion runs).
    TGrowingFile* Output() const { return FOutput; }
    // The conversion has ended; aOk false when it produced no playable stream.
    std::function<void(bool aOk)> OnFinished;

    // Where converted previews are written: "quillory-preview/" in the user's runtime folder (a
    // folder only the user can reach), "" when there is none.
    static String TempFolder();
    // Bit rate of the converted preview, kbit/s.
    static constexpr int kBitrate = 128;

    struct TShared;

private:
    String FSourceURL;
    String FUrl;
    String FLastError;
    QPointer<TGrowingFile> FOutput;
    std::shared_ptr<TShared> FShared;
};
