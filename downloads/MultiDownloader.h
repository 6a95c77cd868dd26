#pragma once
// The download queue (TMultiDownloader), its task list (TDownloadList) and the download task
// (TDownloadItem) with its state machine. Everything here runs on the main thread; each running
// task has one self-freeing transfer thread that reports through blocking calls on the main thread
// and its termination handler. The queue's saves of the list file are written by a thread of their
// own from a copy of the list's values taken on the main thread.
//
// A task of theme KYouTube hands its media id to a stream resolver. The queue sees the resolver only
// through TDownloadResolver; the application installs the real one (the video-site resolver) with
// SetDownloadResolverFactory. Without a factory a KYouTube task fails when it reaches that step.
#include "framework/core/DownloaderDef.h"
#include "platform/inet/HttpTransfer.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Types.h"
#include <QList>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class TStringList;
class THttpTransferThread;
class TThread;
struct TListFileCache;
class TDownloadItem;
class TDownloadList;
class TMultiDownloader;
struct TDownloadListIndexes;

// Ordinals are stored in "downloadlist.sav" and passed in events.
enum EDownloadState {
    KNone = 0,
    KReady = 1,
    KRedirecting = 2,
    KBeforeConnecting = 3,
    KDownloading = 4,
    KFinished = 5,
    KAbort = 6,
    KFailed = 7,
};

enum EDownloadType {
    KFile = 0,    // the body is written into FileName
    KString = 1,  // the body is decoded into text
};

enum ERedirectTheme : std::uint8_t {
    KDirect = 0,
    KYouTube = 1,
    KCustom = 2,
};

struct TRedirOptions {
    bool YesINeedRedirect = false;  // the next completed request is the first step of a redirect
    ERedirectTheme RedirectTheme = KDirect;
    String RedirectURL;             // the second URL of a KDirect redirect
    bool operator==(const TRedirOptions&) const = default;
};

// Events of a task. Sender is the task; URL is the URL the transfer was started with. Sizes are
// 64-bit: a file over 4 GiB is an ordinary file.
using TOnItemProgressEvent = std::function<void(TObject* Sender, const String& URL, Int64 TotalSize, Int64 Readed)>;
using TOnItemDoneFileEvent = std::function<void(TObject* Sender, const String& URL, const String& FileName, Int64 FileSize)>;
using TOnItemDoneStringEvent = std::function<void(TObject* Sender, const String& URL, const String& Result)>;
using TOnItemStateChangedEvent = std::function<void(TObject* Sender, const String& URL, EDownloadState aState)>;
using TOnRedirectEvent = std::function<void(TObject* Sender, const String& ResultContent, String& URL, TRedirOptions& RedirectOption)>;
using TOnGetYouTubeInfo = std::function<void(const String& aYoutubeResult)>;

// Events of the queue; Sender is the TDownloadList, Index the task's position at the moment.
// (The progress event type lives in TDownloadList: the single request has its own TOnProgressEvent.)
using TOnStateChangedEvent = std::function<void(TObject* Sender, int Index, EDownloadState CurrentState)>;
using TOnFinishedEvent = std::function<void(TObject* Sender, int Index, const String& FileName, const String& ResultString, Int64 ResultLength)>;

// What a task needs of a stream resolver. Answers arrive on the main thread, later or already inside
// Resolve; a task ignores answers of a resolution it has abandoned.
class TDownloadResolver {
public:
    virtual ~TDownloadResolver() = default;
    // Sets the media id and starts one resolution.
    virtual void Resolve(const String& aYoutubeID) = 0;
    // The task no longer wants the running resolution's answer; a resolver may stop its fetch.
    virtual void Cancel() = 0;
    // The handler the application loads the resolver settings in, raised right before each fetch
    // with the resolver component itself as Sender.
    virtual void SetOnBeforeGet(const TNotifyEvent& Handler) = 0;

    // Set by the task.
    std::function<void(const String& aURL, int aBestFMT)> OnURIGot;
    std::function<void(const String& aText)> OnBadResponse;
};
using TDownloadResolverFactory = std::function<std::unique_ptr<TDownloadResolver>()>;
// Every task created from now on gets a resolver from Factory (an empty factory: no resolver).
void SetDownloadResolverFactory(TDownloadResolverFactory Factory);

class TDownloadItem : public TObject {
public:
    TDownloadItem();
    ~TDownloadItem() override;
    TDownloadItem(const TDownloadItem&) = delete;
    TDownloadItem& operator=(const TDownloadItem&) = delete;

    String AcceptTypes() const { return FRequest.AcceptTypes; }
    void SetAcceptTypes(const String& v) { FRequest.AcceptTypes = v; }
    String Agent() const { return FRequest.Agent; }
    void SetAgent(const String& v) { FRequest.Agent = v; }
    bool BinaryData() const { return FRequest.BinaryData; }
    void SetBinaryData(bool v) { FRequest.BinaryData = v; }
    String URL() const { return FRequest.URL; }
    void SetURL(const String& v) { FRequest.URL = v; }
    // The first URL the task started with; empty until it first starts.
    String OrgURL() const { return FURLOrg; }
    bool UseCache() const { return FRequest.UseCache; }
    void SetUseCache(bool v) { FRequest.UseCache = v; }
    String FileName() const { return FRequest.FileName; }
    void SetFileName(const String& v);
    String UserName() const { return FRequest.UserName; }
    void SetUserName(const String& v) { FRequest.UserName = v; }
    String Password() const { return FRequest.Password; }
    void SetPassword(const String& v) { FRequest.Password = v; }
    // The request body as text (ANSI code page); non-empty makes the request a POST.
    String PostQuery() const;
    void SetPostQuery(const String& v);
    String Referer() const { return FRequest.Referer; }
    void SetReferer(const String& v) { FRequest.Referer = v; }
    bool WaitThread() const { return FWaitThread; }
    void SetWaitThread(bool v) { FWaitThread = v; }
    // A transfer fails ("Operation too slow ...") when its answer comes slower than the floor for
    // the whole period (the period is also the time allowed to connect): a server that trickles
    // bytes would otherwise hold a slot of the queue until the user removes the task. Tests
    // shorten it.
    static constexpr int KLowSpeedFloor = 1024;  // bytes per second
    static constexpr int KLowSpeedSeconds = 60;
    void SetLowSpeedLimit(int aBytesPerSecond, int aSeconds)
    {
        FRequest.MinBytesPerSecond = aBytesPerSecond;
        FRequest.StallSeconds = aSeconds;
    }
    // A file transfer keeps at least this much free on the disk of FileName's folder, and as much
    // more as its queue's OnSpaceToKeep asks for the task: a stream that never ends, or announces
    // more than fits, fails with the reason ("no space left on the disk of the folder ...")
    // instead of filling the disk.
    static constexpr Int64 KMinFreeBytes = Int64(16) << 20;
    int ProgressPercent() const { return FProgressPercent; }
    void SetProgressPercent(int v) { FProgressPercent = v; }
    TRedirOptions RedirectOptions() const { return FRedirectOptions; }
    void SetRedirectOptions(const TRedirOptions& v) { FRedirectOptions = v; }
    TRedirOptions OrgRedirectOptions() const { return FOrgRedirectOptions; }
    void SetOrgRedirectOptions(const TRedirOptions& v);
    THttpCharset HttpCharset() const { return FHttpCharset; }
    // The task's own resolver (none when no factory was installed when the task was made). It is
    // made at its first use, so that a restored list of finished tasks makes none.
    TDownloadResolver* FLVGet() const;
    // The resolver's handler raised right before each fetch; kept for a resolver made later.
    void SetResolverOnBeforeGet(const TNotifyEvent& Handler);
    EDownloadType DownloadType() const { return FDownloadType; }
    void SetDownloadType(EDownloadType v) { FDownloadType = v; }
    EDownloadState DownloadState() const { return FDownloadState; }
    String Caption() const { return FCaption; }
    void SetCaption(const String& v);
    // The task's name=value list, filled by the application. Every change of it reaches the list
    // that holds the task, whatever handlers the application sets on it.
    TStringList* Comment() const { return FComment; }
    String ResultString() const { return FResultString; }
    int YoutubeVideoFmt() const { return FYoutubeVideoFmt; }
    void SetYoutubeVideoFmt(int v) { FYoutubeVideoFmt = v; }
    // A transfer thread is attached.
    bool Busy() const { return FThread != nullptr; }

    TNotifyEvent OnError;
    TOnItemProgressEvent OnProgress;
    TOnItemDoneFileEvent OnDoneFile;
    TOnItemDoneStringEvent OnDoneString;
    TOnItemStateChangedEvent OnStateChanged;
    TOnRedirectEvent OnRedirectEvent;
    TOnGetYouTubeInfo OnGetYouTubeInfo;  // never raised
    TOnLog OnLog;

    void Download();
    // Not for a finished task: reports KAbort then KReady, cuts off a running transfer, abandons a
    // running resolution, and puts URL and redirect options back to the originals.
    void Abort();
    // As Abort, reporting only KReady.
    void Reset();
    // Cuts off whatever runs, restores URL and options, and waits (KReady) for the queue.
    void ReDownload();
    // The finished event's verdict: a handler that cannot use the delivered file (it is empty, or it
    // could not be converted) calls this, and the task ends KFailed instead of KFinished (its file is
    // removed like that of a failed transfer). Only meaningful inside the finished event.
    void RejectResult(const String& aReason = String())
    {
        FResultRejected = true;
        if (!aReason.isEmpty())
            FFailReason = aReason;
    }
    bool ResultRejected() const { return FResultRejected; }
    // Inside the finished event of a file: the handler gives its verdict later (FinishResult), for
    // a delivered file whose use takes long (a conversion). Until then the task keeps its state and
    // its slot in the queue. aOnAbandoned runs once when the verdict is no longer wanted before it
    // came: the task was aborted, reset, asked to download again or freed (the handler stops using
    // the file then; the task may be half freed, so it is only compared, never called).
    void PostponeResult(std::function<void()> aOnAbandoned = {})
    {
        FAwaitingResult = true;
        FOnResultAbandoned = std::move(aOnAbandoned);
    }
    // The postponed verdict: the task ends KFinished, or KFailed for aReason with its file removed.
    // Nothing happens when no verdict is awaited any more (the task was aborted, reset or started
    // again meanwhile).
    void FinishResult(bool aUsable, const String& aReason = String());
    bool AwaitsResult() const { return FAwaitingResult; }
    // Why the task failed last ("HTTP status 404", "Connection refused", "incomplete body",
    // "conversion failed", ...); "" while it has not failed since it last started, and for a task
    // loaded from the list file (which keeps no reason of its own).
    String FailReason() const { return FFailReason; }

private:
    friend class TDownloadList;
    friend class TTaskValueList;
    void SetDownloadState(EDownloadState aState);
    // Something the list file holds of the task changed (file name, caption, value list, original
    // redirect options, state): the list that holds it hears of it before anything else runs.
    void ListDataChanged();
    void ValuesChanged();
    void StartFileTransfer();
    void StartTextTransfer();
    void StartTransfer(bool toFile);
    void TransferTerminated(TObject* Sender);
    void StartResolve();
    void ResolverURIGot(const String& aURL, int aBestFMT);
    void ResolverBadResponse(const String& aText);
    void ThreadStateChanged(TObject* Sender, const String& URL, EDownloadState aState);
    // Detaches the transfer thread and abandons the resolution; true when something was running.
    bool CutOff();
    void Rewind(EDownloadState aState);
    void fail(const String& aReason);

    // The request as the transfer takes it (ToFile is set by each start; URL moves on redirects).
    THttpTransferSettings FRequest;
    String FYouTubeId;
    String FURLOrg;
    bool FWaitThread = false;
    THttpTransferThread* FThread = nullptr;
    bool FResult = false;
    bool FResultRejected = false;  // set by the finished event's handler
    bool FAwaitingResult = false;  // the handler postponed its verdict (PostponeResult)
    std::function<void()> FOnResultAbandoned;
    String FFailReason;
    bool FAbort = false;
    int FProgressPercent = 0;
    bool FDestroyFlag = false;
    bool FResolving = false;  // a resolution was started and its answer is still wanted
    TRedirOptions FRedirectOptions;
    TRedirOptions FOrgRedirectOptions;
    THttpCharset FHttpCharset = KAnsi;
    mutable std::unique_ptr<TDownloadResolver> FFLVGet;
    TDownloadResolverFactory FResolverFactory;
    TNotifyEvent FOnBeforeFlvGet;
    EDownloadType FDownloadType = KFile;
    EDownloadState FDownloadState = KReady;
    String FCaption;
    TStringList* FComment = nullptr;
    String FResultString;
    int FYoutubeVideoFmt = -1;
    // Where the list last found this task: its events are looked up there first.
    int FListIndexHint = -1;
    // The list that holds the task (set while it is in one), and the value its value index holds
    // for the task.
    TDownloadList* FOwnerList = nullptr;
    String FIndexedValue;
    // Cleared when the task is freed: code that raised an event checks it before going on, since a
    // handler may remove (free) the task.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// One task as the list file holds it (its section, values not yet escaped), copied on the main
// thread; the copy shares the task's texts and can be written by any thread.
struct TListFileEntry {
    String Key;  // "URL": the entry key
    String FileName;
    String Caption;
    int CommentLines = 0;  // how many lines of the snapshot's CommentLines are this task's
    int State = KReady;
    TRedirOptions Redirect;  // the original redirect options
};
// A run of neighbouring tasks as the list file holds them; the value lists' lines of its tasks one
// after the other.
struct TListFileRun {
    std::vector<TListFileEntry> Entries;
    QStringList CommentLines;
};
// What the list file holds, in its order, as runs of up to kListFileRun tasks. A run none of whose
// tasks changed is shared with the save before, so a save copies only the runs that changed.
struct TListFileSnapshot {
    static constexpr qsizetype kListFileRun = 256;
    std::vector<std::shared_ptr<const TListFileRun>> Runs;
    size_t Count() const;
};

// Writes a list file with these tasks (temporary file + rename); raises on a write error and keeps
// the old file. Any thread.
void WriteListFile(const String& aFileName, const TListFileSnapshot& aSnapshot);

class TDownloadList : public TObject {
public:
    using TOnProgressEvent = std::function<void(TObject* Sender, int Index, Int64 TotalSize, Int64 Readed)>;

    explicit TDownloadList(TMultiDownloader* aParent);
    ~TDownloadList() override;
    TDownloadList(const TDownloadList&) = delete;
    TDownloadList& operator=(const TDownloadList&) = delete;

    int MaxTasks() const { return FMaxTasks; }
    void SetMaxTasks(int v) { FMaxTasks = v; }
    int ItemCount() const { return int(FItems.size()); }
    // The task at a position, or none outside 0..ItemCount-1.
    TDownloadItem* GetItem(int aIndex) const;
    // The entry key: the task's trimmed URL when it was added.
    String GetKey(int aIndex) const;
    TMultiDownloader* Parent() const { return FParent; }

    TOnProgressEvent OnProgress;
    TOnStateChangedEvent OnStateChanged;
    TOnFinishedEvent OnFinishedEvent;
    TNotifyEvent OnErrorEvent;
    TOnRedirectEvent OnRedirectEvent;

    bool Append(TDownloadItem* aItem);
    void Remove(TDownloadItem* aItem);
    void RemoveByIndex(int aIndex);
    int IndexOf(const TDownloadItem* aItem) const;
    void Exchange(int aIndexA, int aIndexB);
    void MoveUp(int aIndex);
    void MoveDown(int aIndex);
    void ClearAll();
    void ClearCompleted();
    void ClearInCompleted();
    int GetIdleIndex() const;
    // How many tasks are in one of these states.
    int CountInStates(std::initializer_list<EDownloadState> aStates) const;
    int GetIndexByURL(const String& aURL, bool aIncludeFinished) const;
    int GetIndexByORGURL(const String& aURL, bool aIncludeFinished) const;
    // Answered from an index of the tasks' file names that the list keeps as tasks come, go and
    // are renamed: no pass over the list.
    bool IsSaveFileNameExists(const String& aFileName) const;
    // Position of the first task whose value list gives aValue for aName (TStrings::Values: a task
    // without the name gives ""), -1 for none. The first question about a name builds an index of
    // every task's value of that name; the list keeps it up to date from then on (each change of
    // a task's values reaches it), so later questions are looked up, not answered by a pass.
    int IndexOfValue(const String& aName, const String& aValue) const;
    // Keeps the index of every task's value of aName from now on (in place of another name's),
    // built now in one pass; tasks appended later are indexed as they come.
    void IndexValues(const String& aName) const;
    // Writes the whole list as "downloadlist.sav" (temporary file + rename) on the calling thread,
    // after the save its queue may be writing in the background has ended, so the file never goes
    // back to an older list. Raises on a write error.
    void SaveToFile(const String& aFileName) const;
    // What the list file holds, in its order, sharing the tasks' texts. The runs of the last
    // snapshot in which no task changed, moved, came or went since are taken as they are.
    TListFileSnapshot Snapshot() const;
    // Appends the tasks of a list file; a missing file adds nothing. A finished task comes back
    // finished; every other one waits (it was waiting, cut off while it ran, or failed). No events
    // are raised. The same duplicate rules as
    // Append, checked through an index built once, so a list of any length loads in linear time.
    void LoadFromFile(const String& aFileName);
    // How many tasks or index entries the duplicate checks of Append and LoadFromFile have looked
    // at so far (a figure that shows how the checks grow with the list).
    qint64 DuplicateChecks() const { return FDuplicateChecks; }

private:
    friend class TDownloadItem;
    struct TEntry {
        String Key;
        TDownloadItem* Item;
        // The task's state, kept here by ItemStateChanged so that the scans for a free slot and
        // the counts read the list's own array instead of every task.
        EDownloadState State;
    };
    // IndexOf for a task known to be alive (the sender of an event, a task the list holds): tried
    // at the task's last position first, so a progress report per block or a task's change costs
    // no scan of a long list; a stale hint (tasks before it were removed) is found again in the
    // list's own array, reading no task.
    int IndexOfSender(TDownloadItem* aItem) const;
    // Relays of the tasks' events; each finds its task by identity (the Sender).
    void ItemProgress(TObject* Sender, const String& URL, Int64 TotalSize, Int64 Readed);
    void ItemDoneFile(TObject* Sender, const String& URL, const String& FileName, Int64 FileSize);
    void ItemDoneString(TObject* Sender, const String& URL, const String& Result);
    void ItemStateChanged(TObject* Sender, const String& URL, EDownloadState aState);
    void Wire(TDownloadItem* aItem);
    // Append after the duplicate checks passed.
    void AppendChecked(TDownloadItem* aItem);
    // A task was added, removed or moved, or finished or failed: the queue saves the list.
    void Changed();
    // The tasks from aFirst to aEnd (excluded) as the list file holds them.
    std::shared_ptr<const TListFileRun> MakeRun(qsizetype aFirst, qsizetype aEnd) const;
    // The kept run that holds position aAt, or every one from it on, no longer holds the list.
    void RunChanged(qsizetype aAt);
    void RunsChangedFrom(qsizetype aAt);
    // Reports of a task that this list holds (TDownloadItem::ListDataChanged).
    void TaskChanged(TDownloadItem* aItem);
    void TaskValuesChanged(TDownloadItem* aItem);
    void TaskFileNameChanged(TDownloadItem* aItem, const String& aOldName);
    // A task enters or leaves the list: its back pointer and its index entries.
    void Adopt(TDownloadItem* aItem);
    void Release(TDownloadItem* aItem);

    int FMaxTasks = 5;
    QList<TEntry> FItems;
    TMultiDownloader* FParent = nullptr;
    mutable qint64 FDuplicateChecks = 0;
    // The runs of the last snapshot, for the next one to take what did not change, and which of
    // them no longer hold the list (a task in it changed, or tasks moved, came or went).
    mutable std::vector<std::shared_ptr<const TListFileRun>> FSnapshotRuns;
    mutable std::vector<char> FRunChanged;
    // The file-name index and the value index (main thread only, like the tasks).
    std::unique_ptr<TDownloadListIndexes> FIndexes;
};

class TMultiDownloader : public TComponent {
    Q_OBJECT
    Q_PROPERTY(int MaxTasks READ MaxTasks WRITE SetMaxTasks)
    Q_PROPERTY(int YouTubeVideoFmt READ YouTubeVideoFmt WRITE SetYouTubeVideoFmt)
public:
    using TOnProgressEvent = TDownloadList::TOnProgressEvent;

    explicit TMultiDownloader(TComponent* aOwner = nullptr);
    ~TMultiDownloader() override;

    int MaxTasks() const;
    void SetMaxTasks(int v);
    int YouTubeVideoFmt() const { return FYouTubeVideoFmt; }
    void SetYouTubeVideoFmt(int v) { FYouTubeVideoFmt = v; }

    TOnProgressEvent OnProgress;
    TOnStateChangedEvent OnStateChanged;
    TOnFinishedEvent OnFinishedEvent;
    TNotifyEvent OnErrorEvent;
    TOnRedirectEvent OnRedirectEvent;
    TOnGetYouTubeInfo OnGetYouTubeInfo;
    TOnLog OnLog;
    TNotifyEvent OnBeforeFlvGet;
    // Asked when a task of the queue starts a file transfer: the bytes the disk of the task's file
    // must keep free beyond TDownloadItem::KMinFreeBytes (what is made of the file afterwards, say).
    std::function<Int64(const TDownloadItem* aItem)> OnSpaceToKeep;
    // Asked at the same time: the most bytes the task's file may take (what its song can need, say);
    // 0 or less for no bound. A stream that grows past it fails with that reason.
    std::function<Int64(const TDownloadItem* aItem)> OnMaxFileBytes;

    // Copies the queue's five relay handlers into the list first.
    TDownloadList* DownloadList();
    int UnfinishedTasksCount() const;

    bool Append(const String& aURL, const String& aSaveFileName, bool aNeedRedirect,
                ERedirectTheme aRedirectTheme, const String& aRedirectURL);
    void Resume();
    void StopAll();
    bool IsDownloading() const;

    // The list file the queue keeps up to date: whenever a task is added, removed or moved, or
    // finishes or fails, the list is saved there (crash-safe, as SaveToFile) right after the
    // current turn of the event loop, so a burst of changes costs one write. The main thread only
    // copies the list's values (Snapshot); a thread of the queue builds the text and writes the
    // file. One save is written at a time, in the order they were taken; changes made while one
    // is written are saved together by the next, taken when it ends. Setting it for a list that
    // holds tasks already (a restored one) has the saving thread prepare their text at once, so
    // the first change is written as fast as later ones; ListSavePending is true meanwhile. Empty
    // (the default): the queue saves nothing by itself.
    void SetListFileName(const String& aFileName);
    String ListFileName() const { return FListFileName; }
    // Waits for the save being written, then writes a pending one on the calling thread (nothing
    // when none is pending or no file is set). The queue's end does the same.
    void SaveListNow();
    // Saves the list after the current turn of the event loop, as a change does (the list file was
    // set after tasks had been added).
    void SaveListSoon() { ListChanged(); }
    // How many times the queue has saved its list by itself; whether a save is due or still being
    // written (false: the file holds the list as it is).
    int ListSaveCount() const { return FListSaveCount; }
    bool ListSavePending() const { return FListSavePending || FListSaver != nullptr; }
    // Waits until no save of the queue is being written; the main thread serves the threads'
    // calls meanwhile (a save that was due when it ended may start and is waited for too).
    void WaitForListSave();

    // Raised on the saving thread with the number of tasks, before the file is written (tests hold
    // a save there). Taken when a save starts.
    std::function<void(int aTasks)> OnListWriting;

private:
    friend class TDownloadList;
    void SyncListEvents();
    void ListChanged();
    // Starts a due save on the saving thread (none when one is being written).
    void StartListSave();
    // Starts the saving thread on a copy of the list (empty aFileName: it only fills the cache).
    void StartListSaver(const String& aFileName);
    void ListSaveEnded(TObject* Sender);

    TDownloadList* FDownloadList = nullptr;
    int FYouTubeVideoFmt = -1;
    String FListFileName;
    bool FListSavePending = false;   // a change is not in a save yet
    bool FListSaveScheduled = false; // StartListSave is due after this turn
    TThread* FListSaver = nullptr;   // the save being written (frees itself when it has ended)
    // What the last save wrote of each task (with the saving thread while one runs).
    std::unique_ptr<TListFileCache> FListCache;
    int FListSaveCount = 0;
};
