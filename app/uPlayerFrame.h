#pragma once
// TfrmPlayerFrame: the preview player docked at the top of the main window. It hosts the preview
// movie (TShockwaveFlash), resolves a result's media id into a stream URL with its own resolver and
// hands the URL to the movie, walks the current result list for next and previous, and routes the
// movie's download, repeat-mode and list commands to the main window through its events.
//
// Commands to the movie are values of the movie variable "callbackvar": "Stop,", "Stop",
// "Title," + title, "Wait,", "Play," + URL, "RepeatMode," + n. Commands from the movie arrive as
// FSCommand (command, args) and run 100 ms after the first of a burst; a later one within those
// 100 ms replaces it. A resolved stream reaches the movie converted (the browser plays no AAC):
// see PreviewStream.h.
#include "app/core/uQVDef.h"
#include "platform/gui/Forms.h"
#include "platform/gui/core/Messages.h"

#include <QtGlobal>
#include <functional>
#include <memory>

class TShockwaveFlash;
class TStrings;
class TPreviewStream;
class TTimer;
class TYoutubeFLVGet;

// What the frame needs from outside that a test replaces. Every member may stay empty.
struct TPlayerFrameSeams {
    // Makes the movie control (owner: the frame); empty: a TShockwaveFlash.
    std::function<TShockwaveFlash*(TComponent* AOwner)> CreateMovie;
    // The plain message box of a missing movie file; empty: a message box of the desktop.
    std::function<void(const String& aText)> ShowMessage;
    // Program folder with a trailing "/"; empty: GetAppPath().
    String ProgramPath;
    // Milliseconds of a steady clock; empty: the process's own.
    std::function<qint64()> Clock;
    // The resolver settings by name; empty: the process-wide settings store.
    std::function<String(const String& aName)> SettingLookup;
    // Language texts of [AppRes]; empty: the process-wide engine's.
    std::function<String(const String& aKey)> Text;
    // The address the movie plays for a resolved stream URL; empty: the stream converted by the
    // program's FFmpeg engine while it plays (TPreviewStream), or the URL itself when the engine
    // cannot be loaded.
    std::function<String(const String& aStreamURL)> PreviewAddress;
};

class TfrmPlayerFrame : public TFrame {
    Q_OBJECT
public:
    using TUrlInfoEvent = std::function<void(TObject* Sender, const TUrlInfo& aInfo)>;
    using TModeEvent = std::function<void(TObject* Sender, int aMode)>;
    using TTextEvent = std::function<void(TObject* Sender, const String& aText)>;

    // aCurrentInfo is the main window's current state (not owned; it outlives the frame).
    TfrmPlayerFrame(TComponent* AOwner, TCurrentInfo* aCurrentInfo, TPlayerFrameSeams aSeams = {});
    ~TfrmPlayerFrame() override;

    // The movie variable; every command to the movie passes here (a test's frame may record them).
    virtual void SetFlashVar(const String& aVar, const String& aValue);
    // "Stop,", "Title," + title, "Wait,", then resolve the record's id (what a Play link asks for).
    void PreviewMedia(const TUrlInfo& aInfo);
    // Resolves a media id for the preview; the status line shows the connecting text meanwhile.
    void GetFlv(const String& aID);
    void PlayFlv(const String& aURL);
    // Previews result aIndex of the current result list (aDir: 0 forward, 1 backward).
    void Play(int aIndex, int aDir);
    void Stop();
    // 1 off, 2 one, 3 all.
    void SetRepeatMode(int aMode);

    // Resolver events; flvBeforeGet also serves the download tasks' resolvers (the main window
    // forwards the queue's OnBeforeFlvGet here).
    void flvBeforeGet(TObject* Sender);
    void flvURIGot(const String& aURL, int aBestFMT);
    void flvBadResponse(const String& aMsg);

    // A command from the movie, and the timer that runs the last one.
    void FlashFSCommand(const String& command, const String& args);
    void tmrFSCommandTimer(TObject* Sender);

    TShockwaveFlash* FlashPlayer() const { return FFlashPlayer; }
    TYoutubeFLVGet* flv() const { return Fflv; }
    TTimer* tmrFSCommand() const { return FtmrFSCommand; }
    const TUrlInfo& CurrentPlayingURLInfo() const { return FCurrentPlayingURLInfo; }
    // The command waiting for the timer ("" when none).
    String PendingCommand() const { return FCommandPending ? Fcommand : String(); }

    // The main window's side.
    std::function<bool(const TUrlInfo& aInfo)> OnUrlAction;  // DoUrlAction; empty: PreviewMedia
    std::function<TStrings*()> OnGetSearchResult;             // the current result list (may be null)
    TUrlInfoEvent OnDownload;                                 // the download operation
    TModeEvent OnRepeatMode;        // the repeat action (checks its item, calls SetRepeatMode); empty: SetRepeatMode
    TNotifyEvent OnDownloadList;    // show or hide the download list
    TTextEvent OnStatusInfo;        // SetStatusInfo of the status line
    TNotifyEvent OnBackInfo;        // SetBackInfo of the status line
    // What the movie does: "playing", "paused", "failed" or "stopped" (the result page's marker).
    TTextEvent OnPlayState;

    // The conversion behind the current preview (nullptr when none runs or it was not needed).
    TPreviewStream* PreviewStream() const { return FPreview.get(); }

private:
    void LoadPlayer();
    void FlashWndProc(TMessage& Message);
    void playNext(bool toEnd);
    int resultCount(TStrings* aList) const;
    qint64 now() const;
    String text(const String& aKey) const;
    String previewAddress(const String& aStreamURL);
    void dropPreview();

    TPlayerFrameSeams FSeams;
    TCurrentInfo* FCurrentInfo;
    TShockwaveFlash* FFlashPlayer = nullptr;
    TYoutubeFLVGet* Fflv = nullptr;
    TTimer* FtmrFSCommand = nullptr;
    TWndMethod FFlashMes;
    String Fcommand;
    String Fargs;
    bool FCommandPending = false;
    qint64 FCommandDue = 0;
    TUrlInfo FCurrentPlayingURLInfo;
    std::unique_ptr<TPreviewStream> FPreview;
};
