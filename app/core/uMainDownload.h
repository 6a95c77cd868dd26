#pragma once
// The conversion and tagging job's routines: one encoder per finished download turns the
// temporary ".mtd" file into the chosen MP3 under a temporary name in its folder, the job writes
// the ID3v1 and ID3v2 tags into it and gives it its name, and a short-lived clean-up thread frees
// the encoder and reports the conversion's end.
#include "Components/transcode/core/FFEncode.h"
#include "app/core/uQVDef.h"
#include "downloads/MultiDownloader.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Thread.h"
#include "platform/rtl/Types.h"
#include <QHash>
#include <QSet>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

class TMultiDownloader;
class TDownloadList;

using TOnConvertFinished = std::function<void(const String& aFileName)>;

// The kinds of message the download road shows.
enum class TDownloadMessageKind { Error, Information };
// Shows a message box of the language file (aName, e.g. "MsgBox.TaskExists"; aShowAgainID 0: no
// "show again" check box; aValues fill its {0}, {1}, ...). The windowed part installs the skinned
// box (app/uPrepareDownload); tests answer for it. Unset, the message goes to the trace.
using TDownloadMessageBox = std::function<void(const String& aName, int aShowAgainID, TDownloadMessageKind aKind,
                                               const QStringList& aValues)>;
TDownloadMessageBox& DownloadMessageBox();
void ShowDownloadMessage(const String& aName, int aShowAgainID, TDownloadMessageKind aKind,
                         const QStringList& aValues = {});

// The output record of one conversion: MP3 (or the type's format) at 44100 Hz, stereo, no video,
// cut at aLong seconds (0: no cut), aBitrate kbit/s.
TOutputOptions MakeOutputOptions(const String& aFileName, const String& aConvertType, int aLong, int aBitrate);

// One conversion run beside the main thread. Begin returns at once: a thread of its own builds
// the encoder's task (the libraries loaded on first use, the source probed, both files opened),
// the encoder converts on its worker thread, and the reports come to the main thread in their
// order: aOnTerminate with the task's report and then the run's final one, then aOnDone with true
// when the output was written. The encoder is handed to aOnTerminate's owner only when it reported
// a finished task; every other road frees it here. Destroying the run before aOnDone cancels it:
// the encoder is stopped and freed, no report follows, and the unfinished output is removed.
class TConversion {
public:
    TConversion(const String& aSource, const String& aSavePath, const String& aConvertType, int aBitrate, int aLong,
                TTerminateEvent aOnTerminate, std::function<void(bool aWritten)> aOnDone);
    ~TConversion();
    TConversion(const TConversion&) = delete;
    TConversion& operator=(const TConversion&) = delete;
    void Begin();
    // Why the source was refused (sound no song has, say) or the run failed, when it told; "" else.
    String Problem() const;

private:
    struct TState;
    void Built(int aBuilt);
    void Ended();
    std::shared_ptr<TState> FState;
};

// Runs one conversion (a TConversion) and returns when it is over; meanwhile this (the main)
// thread keeps handling window events and receives the encoder's reports through aOnTerminate,
// the task's first and then the run's final one, both before this returns. Whatever the events
// start runs inside the wait (the download job does not use it for that reason). Answers true
// when the output was written.
bool StartConversion(const String& aSource, const String& aSavePath, const String& aConvertType, int aBitrate,
                     int aLong, const TTerminateEvent& aOnTerminate);

// Why an MP3 could not be made or kept in aFolder, when the folder is to blame: missing, read-only,
// not writable, or its disk (nearly) full; aErrno is the error of the failed step (0 when unknown).
// Empty when nothing is wrong with the folder.
inline constexpr qint64 KSaveFolderMinFreeBytes = 1024 * 1024;
String SaveFolderProblem(const String& aFolder, int aErrno);

// The room a task's stream must leave on the disk of its temporary file for the MP3 made of it:
// its bitrate (320 kbit/s when not given) over its listed length (an hour when not given), and a
// megabyte for the tags; nothing when the MP3 goes to another disk. The download job hands it to
// its queue (OnSpaceToKeep), so a stream that never ends stops while the MP3 still fits.
inline constexpr int KUnknownSongSeconds = 3600;
qint64 Mp3SpaceToKeep(const String& aTempFile, const TUrlInfo& aValues);

// The most bytes a task's stream may take: what a song of its listed length can need at a bitrate
// no song's stream reaches (8 Mbit/s, video included), an hour for a song listed without a length,
// and never less than 32 MB. The download job hands it to its queue (OnMaxFileBytes), so a stream
// that never ends fails with that reason long before the disk fills.
inline constexpr qint64 KStreamBitsPerSecond = 8000000;
inline constexpr qint64 KStreamFloorBytes = qint64(32) << 20;
qint64 SongStreamBound(const TUrlInfo& aValues);

// Writes title, artist and album as ID3v1 and ID3v2 tags, both in one replacement of the file
// (aInPlace: inside the file, for our own fresh conversion output); the file's other tag fields
// stay. Control characters and half characters are left out (ShownText). False when the file does
// not exist or the tags could not be written.
bool WriteMp3Tags(const String& aFileName, const String& aTitle, const String& aArtist, const String& aAlbum,
                  bool aInPlace = false);

// Removes the temporary files of conversions, tag rewrites and list saves that an earlier run left
// behind (it was killed midway) from the folders of the list's tasks, of the current save location
// and of the queue's list file; answers the number removed. Runs at start, after the list is loaded.
int RemoveLeftoverTemporaries(const TDownloadList* aList);

// Waits a second, reads the output name of task FIndex back from the encoder, clears and frees the
// encoder, and hands the name to FOnConvertFinishedEvent on the main thread. Frees itself.
class TFreeTorvelThread : public TThread {
public:
    TFreeTorvelThread(TObject* aTorvel, int aIndex, TOnConvertFinished aOnConvertFinishedEvent);
    ~TFreeTorvelThread() override;

    // How long the thread waits before it touches the encoder (tests shorten it).
    static int DelayMs;

protected:
    void Execute() override;

private:
    int FIndex;
    TObject* FTorvel;
    TOnConvertFinished FOnConvertFinishedEvent;
};

// The download job of the main window without the window: enqueueing what the user confirmed and
// the conversion of finished tasks. The main window owns one (DownloadJob()) over its queue and its
// current state; the hooks reach the frames and the dialog the window has.
class TDownloadJob : public TComponent {
    Q_OBJECT
public:
    TDownloadJob(TComponent* AOwner, TMultiDownloader* aQueue, TCurrentInfo* aCurrentInfo);
    // A conversion still running is cancelled (its unfinished MP3 removed); the tasks that wait
    // for theirs keep their unfinished state.
    ~TDownloadJob() override;

    // TfrmMain.Download: OnAskDownload (the dialog) completes the record, which is then queued
    // (Enqueue); nothing is queued when the user cancels or no one is there to ask.
    void Download(const TUrlInfo& aInfo);
    // Queues a record the user confirmed: its "SavePath" made unique (FixFileName), MP3 as the type,
    // a temporary ".mtd" name of its own in the temporary folder; then the list is refreshed, the
    // result page marks the result as queued and, when "Settings.ShowListWhenAddTask" is on, the
    // list is shown.
    void Enqueue(const TUrlInfo& aConfirmed);
    // A path that no file, no queued task's "SavePath" and no queued task's file uses:
    // "song.mp3", "(1)song.mp3", "(2)song.mp3", ...
    String FixFileName(const String& aFilePath) const;
    // A task's "SavePath" equals aPath (exact, case-sensitive).
    bool IsSavePathQueued(const String& aPath) const;
    // The temporary folder ("TemporaryDir", else the user data folder + "Downloading"), created
    // and written back, with a trailing "/".
    static String GetTempDownloadDir();
    // Appends the task (URL = "DownloadURL" + id) with its value list; false (and "MsgBox.TaskExists")
    // when the queue refused it. The queue is resumed either way.
    bool AddDownloadTask(const TUrlInfo& aInfo);
    // Position of the task whose "SavePath" equals aSavePath exactly; -1 for none.
    int GetIdxBySavePath(const String& aSavePath) const;

    // The queue's OnFinishedEvent: a task whose file is empty is rejected (it ends KFailed); any
    // other is queued for its conversion, which runs after those queued before it, and the task's
    // verdict waits for it (KFinished once converted and tagged, KFailed otherwise). Returns at once.
    void qvDownloaderFinishedEvent(TObject* Sender, int Index, const String& FileName, const String& ResultString,
                                   Int64 ResultLength);
    void EncoderTerminate(TObject* Sender, const TTerminateInfo& aInfo);
    // The clean-up thread's report for a finished conversion (the encoder's output name): raises
    // OnTagsWritten with the MP3's own name.
    void ConvertFinished(const String& aFileName);

    TMultiDownloader* Queue() const { return FQueue; }

    // The queue's state change of task Index: the result page's button of the task's media id
    // follows it (queued, downloading, finished, failed).
    void TaskStateChanged(int Index, EDownloadState aState);
    // The script that shows aState on the result page's buttons of media id aId ("" for a state
    // the page does not show).
    static String TaskStateScript(const String& aId, EDownloadState aState);
    // The script that shows, on a result page made from aSearchResult (its "ID0", "ID1", ...
    // lines), the state of each listed song the download list holds a task for: the state of the
    // song's latest task. "" when the list holds none of them. A page shown anew (a search, a
    // restart) runs it once it has loaded.
    String PageStatesScript(const TStrings* aSearchResult) const;
    // After tasks left the list: every song of the page loses its mark first, then shows its
    // latest remaining task as PageStatesScript does ("" without a page).
    String PageStatesAnewScript(const TStrings* aSearchResult) const;
    // The script that shows the state of media id aId's latest task ("" without one).
    String LatestTaskStateScript(const String& aId) const;

    // Hooks into the window (each optional).
    TNotifyEvent OnRefreshDownloadList;                                      // the list panel
    std::function<void(TObject* Sender, const String& aCode)> OnExecResultScript;  // the result page
    TNotifyEvent OnShowDownloadList;                                         // show the list panel
    TNotifyEvent OnUpdateTaskStatus;                                         // status line, commands
    // Raised when the clean-up thread has freed the encoder of a finished conversion, with the name
    // of the MP3 (converted, tagged and in place since the conversion returned).
    std::function<void(TObject* Sender, const String& aFileName)> OnTagsWritten;
    // Asks the user about a download: fills in aInfo's Title, Artist, Album, SavePath (as chosen)
    // and Bitrate; false when the user cancelled.
    std::function<bool(TObject* Sender, TUrlInfo& aInfo)> OnAskDownload;

    // Test seam: a conversion whose MP3 has been written hands its last step (tags, the MP3's own
    // name, the task's verdict) to this gate, which goes on by calling aGoOn, later or never. A
    // task removed, aborted or started again meanwhile makes aGoOn do nothing.
    static inline std::function<void(std::function<void()> aGoOn)> LastStepGate;

private:
    TMultiDownloader* FQueue;
    TCurrentInfo* FCurrentInfo;
    // Temporary output name -> the MP3's own name, until the clean-up thread has reported.
    QHash<String, String> FFinalNames;
    // A delivered file waiting for its conversion, and the one converting.
    struct TPendingConversion {
        TDownloadItem* Item;
        String Source;
        TUrlInfo Values;
        String Part;  // the temporary output name while it converts
        bool CleanUpComing = false;  // the encoder reported the task finished: a clean-up thread runs
        bool CleanUpReported = false;  // its report came before the last step; it is raised after it
    };
    std::deque<TPendingConversion> FWaiting;
    std::unique_ptr<TPendingConversion> FCurrent;
    std::unique_ptr<TConversion> FConversion;
    // Starts the next waiting conversion when none runs.
    void ConvertNext();
    // The current conversion's end: tags, its own name, the task's verdict; then the next.
    void ConversionDone(bool aWritten);
    void FinishConversion(bool aWritten);
    // Moves the finished MP3 aPart to aSavePath, or to the next free "(n)" name when a file stands
    // there; answers the name written, empty (errno set) when it could not be moved.
    String PlaceFinishedFile(const String& aPart, const String& aSavePath) const;
    // Counts the conversions begun, so a gated last step knows whether its conversion still runs.
    quint64 FConversionNumber = 0;
    // The task no longer waits for the verdict on its delivered file: its conversion is dropped or
    // stopped.
    void ConversionAbandoned(TDownloadItem* aItem);
    // Temporary output names of stopped conversions whose clean-up report is not wanted.
    QSet<String> FDropped;
    // The task's verdict, when the task is still in the list and waits for it.
    // aReason: why an unusable result failed, as the list's Status shows it ("conversion failed"
    // when empty).
    void GiveVerdict(TDownloadItem* aItem, bool aUsable, const String& aReason = String());
};
