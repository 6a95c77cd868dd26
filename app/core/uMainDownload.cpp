#include "app/core/uMainDownload.h"
#include "Components/transcode/core/FFUtils.h"
#include "app/core/HtmlText.h"
#include "app/core/SongSource.h"
#include "framework/core/DebugTrace.h"

#include "downloads/ID3Tags.h"
#include "downloads/ID3v1.h"
#include "downloads/ID3v2.h"
#include "downloads/MultiDownloader.h"
#include "downloads/OwnTempFiles.h"
#include "framework/core/CLSettings.h"
#include "framework/core/uCommonFunc.h"
#include "platform/rtl/PathUtils.h"
#include "platform/rtl/Strings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QStorageInfo>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

// ---- message boxes ----

TDownloadMessageBox& DownloadMessageBox()
{
    static TDownloadMessageBox box;
    return box;
}

void ShowDownloadMessage(const String& aName, int aShowAgainID, TDownloadMessageKind aKind, const QStringList& aValues)
{
    if (const TDownloadMessageBox& box = DownloadMessageBox()) {
        box(aName, aShowAgainID, aKind, aValues);
        return;
    }
    // A program without windows: the message is not lost, it goes to the trace.
    GetDebugTracer()->LogMsgWithTypeTag(aName + QStringLiteral(" ") + aValues.join(QStringLiteral(", ")),
                                        aKind == TDownloadMessageKind::Error ? cmtError : cmtInformation,
                                        QStringLiteral("DownloadJob"));
}

// ---- conversion routines ----

TOutputOptions MakeOutputOptions(const String& aFileName, const String& aConvertType, int aLong, int aBitrate)
{
    TOutputOptions o;
    InitOutputOptions(o);
    o.FileName = aFileName;
    o.FileExt = u'.' + aConvertType;
    o.DisableVideo = true;
    o.AudioChannels = 2;
    o.AudioSampleRate = 44100;
    o.TimeStart = 0;
    // 64-bit before the product: an hour is 3,600,000,000 microseconds.
    o.TimeLength = Int64(aLong) * 1000000;
    if (aConvertType == QLatin1String("mp3"))
        o.AudioCodec = QStringLiteral("libmp3lame");
    else if (aConvertType == QLatin1String("aac"))
        o.AudioCodec = QStringLiteral("aac");  // FFmpeg's native encoder; Debian's build has no libfaac
    o.VideoBitrate = 200000;
    o.AudioBitrate = aBitrate * 1000;
    return o;
}

namespace {
// Handles the window's events and the calls of worker threads on the main thread until aDone
// answers true.
void WaitServingEvents(const std::function<bool()>& aDone)
{
    // Every call a worker hands to this thread wakes the event loop; the timer only bounds the
    // wait should a wake be missed.
    QTimer guard;
    guard.start(100);
    while (!aDone()) {
        CheckSynchronize(0);  // also lets the next call post a wake again
        if (!aDone())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Guards the process-wide library loader: two conversions may be prepared at once.
std::mutex& LibraryLoadLock()
{
    static std::mutex lock;
    return lock;
}

enum TBuilt { Ready, NoLibraries, Refused };
}  // namespace

// Shared with the building thread and the encoder's reports, which may come after the run object
// is gone. The building thread touches only the encoder and the texts while Building is set; the
// rest belongs to the main thread.
struct TConversion::TState {
    TConversion* Owner = nullptr;   // null once the run was destroyed
    TFFEncoder* Encoder = nullptr;  // null once handed over or freed
    String Source, SavePath, ConvertType;
    int Bitrate = 0, Long = 0;
    TTerminateEvent OnTerminate;
    std::function<void(bool)> OnDone;
    bool ExistedBefore = false;
    bool Finished = false;  // the task's report said it finished
    bool Ended = false;     // the run's final report has come
    String Problem;         // why the source was refused or the run failed, when it says
    std::atomic<bool> Building{false};
    std::thread Builder;
};

TConversion::TConversion(const String& aSource, const String& aSavePath, const String& aConvertType, int aBitrate,
                         int aLong, TTerminateEvent aOnTerminate, std::function<void(bool aWritten)> aOnDone)
    : FState(std::make_shared<TState>())
{
    FState->Owner = this;
    FState->Source = aSource;
    FState->SavePath = aSavePath;
    FState->ConvertType = aConvertType;
    FState->Bitrate = aBitrate;
    FState->Long = aLong;
    FState->OnTerminate = std::move(aOnTerminate);
    FState->OnDone = std::move(aOnDone);
}

TConversion::~TConversion()
{
    const std::shared_ptr<TState> st = FState;
    st->Owner = nullptr;
    // The task is being built: opening the files is short, and the encoder is the builder's until
    // it is done (its report to this thread, queued meanwhile, finds no owner).
    if (st->Builder.joinable()) {
        while (st->Building)
            CheckSynchronize(10);
        st->Builder.join();
    }
    // Freeing a working encoder stops its task and waits for its worker; the reports still on their
    // way find no owner and are dropped.
    delete st->Encoder;
    st->Encoder = nullptr;
    // The output path was made unique before, so a file there now is this run's.
    if (!(st->Ended && st->Finished) && !st->ExistedBefore && QFileInfo(st->SavePath).isFile())
        QFile::remove(st->SavePath);
}

void TConversion::Begin()
{
    const std::shared_ptr<TState> st = FState;
    st->Encoder = new TFFEncoder(nullptr);
    st->Encoder->OnTerminate = [st](TObject* Sender, const TTerminateInfo& info) {
        if (!st->Owner || st->Ended)
            return;  // cancelled
        if (info.TaskIndex >= 0 && info.Finished) {
            st->Finished = true;
            st->Encoder = nullptr;  // the clean-up thread's from now on
        }
        if (info.TaskIndex >= 0 && info.Exception && st->Problem.isEmpty())
            st->Problem = info.ExceptionMsg;
        if (st->OnTerminate)
            st->OnTerminate(Sender, info);
        if (info.TaskIndex < 0) {
            st->Ended = true;
            // Not inside the report: an encoder freed here would wait for the very thread that
            // delivers it.
            QTimer::singleShot(0, [st] {
                if (st->Owner)
                    st->Owner->Ended();
            });
        }
    };
    st->ExistedBefore = QFileInfo::exists(st->SavePath);
    // Loading the libraries (the first conversion of a process: a few hundred milliseconds),
    // probing the source and opening both files take a while too: a thread of its own builds the
    // task while this one keeps handling events (one thread at a time loads the libraries).
    st->Building = true;
    st->Builder = std::thread([st, encoder = st->Encoder, path = String(QCoreApplication::applicationDirPath())] {
        TBuilt built = Refused;
        try {
            built = [&] {
                // Only a song format's own demuxer reads the source: no probe of other formats.
                const TSongSource source = ExamineSongSource(st->Source);
                if (!source.Problem.isEmpty())
                    return Refused;
                {
                    const std::lock_guard lock(LibraryLoadLock());
                    if (!encoder->AVLibLoaded() && !encoder->LoadAVLib(path))
                        return NoLibraries;
                }
                if (!encoder->Decoder()->LoadFile(st->Source, source.Format))
                    return Refused;
                // Sound no song has is refused before a byte of it is converted.
                if (encoder->Decoder()->AudioStreamCount() > 0) {
                    const TAudioStreamInfo audio = encoder->Decoder()->FirstAudioStreamInfo();
                    st->Problem = SongAudioProblem(audio.SampleRate, audio.Channels);
                    if (!st->Problem.isEmpty())
                        return Refused;
                }
                TInputOptions io;
                InitInputOptions(io);
                io.FileName = encoder->Decoder()->FileName();
                io.ForceFormat = encoder->Decoder()->ForceFormat();
                const int task = encoder->AddTask(st->Source, &io);
                if (task < 0)
                    return Refused;
                TOutputOptions oo = MakeOutputOptions(st->SavePath, st->ConvertType, st->Long, st->Bitrate);
                return encoder->SetOutputFile(task, oo.FileName, &oo) ? Ready : Refused;
            }();
        } catch (...) {
            built = Refused;
        }
        st->Building = false;
        TThread::Queue(nullptr, [st, built] {
            if (st->Owner)
                st->Owner->Built(built);
        });
    });
}

String TConversion::Problem() const { return FState->Problem; }

void TConversion::Built(int aBuilt)
{
    FState->Builder.join();
    if (aBuilt == NoLibraries)
        ShowDownloadMessage(QStringLiteral("MsgBox.AVLibLoadFailed"), 0, TDownloadMessageKind::Error,
                            {QCoreApplication::applicationDirPath()});
    if (aBuilt != Ready) {
        Ended();
        return;
    }
    // The conversion runs on the encoder's worker thread: converting an hour of audio takes tens
    // of seconds, and the window has to repaint and answer meanwhile.
    FState->Encoder->Start(1);
}

void TConversion::Ended()
{
    const std::shared_ptr<TState> st = FState;
    // A task that did not finish leaves no encoder and no partial output behind.
    const bool written = st->Ended && st->Finished;
    if (!written) {
        delete st->Encoder;
        st->Encoder = nullptr;
        if (!st->ExistedBefore && QFileInfo(st->SavePath).isFile())
            QFile::remove(st->SavePath);
    }
    st->Ended = true;
    st->Finished = written;
    st->Owner = nullptr;  // reports after this one are not wanted
    // The handler may destroy this run.
    if (auto done = st->OnDone)
        done(written);
}

bool StartConversion(const String& aSource, const String& aSavePath, const String& aConvertType, int aBitrate,
                     int aLong, const TTerminateEvent& aOnTerminate)
{
    bool over = false, written = false;
    TConversion run(aSource, aSavePath, aConvertType, aBitrate, aLong, aOnTerminate, [&](bool aWritten) {
        over = true;
        written = aWritten;
    });
    run.Begin();
    WaitServingEvents([&over] { return over; });
    return written;
}

String SaveFolderProblem(const String& aFolder, int aErrno)
{
    // What the user can mend, in the words the list's Status shows after "Failed: ".
    const QFileInfo folder(aFolder);
    if (!folder.isDir())
        return QStringLiteral("the folder %1 does not exist").arg(aFolder);
    const QStorageInfo disk(aFolder);
    if (aErrno == EROFS || (disk.isValid() && disk.isReadOnly()))
        return QStringLiteral("the folder %1 is read-only").arg(aFolder);
    if (aErrno == EACCES || aErrno == EPERM || ::access(QFile::encodeName(aFolder).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("no permission to write in the folder %1").arg(aFolder);
    if (aErrno == ENOSPC || aErrno == EDQUOT || (disk.isValid() && disk.bytesAvailable() < KSaveFolderMinFreeBytes))
        return QStringLiteral("no space left on the disk of the folder %1").arg(aFolder);
    return String();
}

qint64 Mp3SpaceToKeep(const String& aTempFile, const TUrlInfo& aValues)
{
    // Another disk holds the MP3: the stream's disk owes it nothing. A folder that cannot be
    // asked (not made yet) counts as the same disk.
    struct stat stream {}, music {};
    if (::stat(QFile::encodeName(QFileInfo(aTempFile).absolutePath()).constData(), &stream) == 0
        && ::stat(QFile::encodeName(QFileInfo(aValues.SavePath).absolutePath()).constData(), &music) == 0
        && stream.st_dev != music.st_dev)
        return 0;
    const qint64 bitrate = aValues.Bitrate > 0 ? aValues.Bitrate : 320;
    const qint64 seconds = aValues.Long > 0 ? aValues.Long : KUnknownSongSeconds;
    return bitrate * 1000 / 8 * seconds + KSaveFolderMinFreeBytes;
}

qint64 SongStreamBound(const TUrlInfo& aValues)
{
    const qint64 seconds = aValues.Long > 0 ? aValues.Long : KUnknownSongSeconds;
    return qMax(KStreamFloorBytes, KStreamBitsPerSecond / 8 * seconds);
}

bool WriteMp3Tags(const String& aFileName, const String& aTitle, const String& aArtist, const String& aAlbum,
                  bool aInPlace)
{
    if (!QFileInfo(aFileName).isFile())
        return false;
    // The values come from a service's page, a typed field or a saved list: a NUL would end the
    // ID3v1 field and split the ID3v2 frame in two strings, and half a character makes readers
    // drop the frame.
    const String title = ShownText(aTitle);
    const String artist = ShownText(aArtist);
    const String album = ShownText(aAlbum);
    TID3v1 v1;
    v1.ReadFromFile(aFileName);
    v1.SetTitle(title.left(255));
    v1.SetArtist(artist.left(255));
    v1.SetAlbum(album.left(255));
    TID3v2 v2;
    v2.ReadFromFile(aFileName);
    v2.SetTitle(title);
    v2.SetArtist(artist);
    v2.SetAlbum(album);
    return SaveID3Tags(aFileName, v1, v2, aInPlace ? TTagRewrite::InPlace : TTagRewrite::Replace);
}

// ---- clean-up thread ----

int TFreeTorvelThread::DelayMs = 1000;

TFreeTorvelThread::TFreeTorvelThread(TObject* aTorvel, int aIndex, TOnConvertFinished aOnConvertFinishedEvent)
    : TThread(true), FIndex(aIndex), FTorvel(aTorvel), FOnConvertFinishedEvent(std::move(aOnConvertFinishedEvent))
{
    SetFreeOnTerminate(true);
}

TFreeTorvelThread::~TFreeTorvelThread() { StopBeforeDestruction(); }

void TFreeTorvelThread::Execute()
{
    QThread::msleep(static_cast<unsigned long>(DelayMs));
    // The task's report comes before the run's end, which the encoder's worker may still be
    // closing; until then the encoder refuses to be cleared.
    if (auto* encoder = dynamic_cast<TCustomEncoder*>(FTorvel))
        while (encoder->Working() && !encoder->Terminated() && !Terminated())
            QThread::msleep(5);
    // The encoder is a component of the main thread (its notification threads and Qt objects
    // belong there), so reading it back and freeing it happen there, inside the one call the
    // thread makes to hand the name over.
    Synchronize([this] {
        String name;
        if (auto* encoder = dynamic_cast<TCustomEncoder*>(FTorvel)) {
            name = encoder->GetOutputOptions(FIndex, 0).FileName;
            encoder->ClearTasks();
            delete encoder;
        }
        FTorvel = nullptr;
        if (FOnConvertFinishedEvent)
            FOnConvertFinishedEvent(name);
    });
}

// ---- the job ----

TDownloadJob::TDownloadJob(TComponent* AOwner, TMultiDownloader* aQueue, TCurrentInfo* aCurrentInfo)
    : TComponent(AOwner), FQueue(aQueue), FCurrentInfo(aCurrentInfo)
{
    // Each add asks for the queued paths (FixFileName); the job comes before the list's restore.
    if (FQueue)
        IndexSavePaths(FQueue->DownloadList());
    // A stream never takes the room its MP3 will need.
    if (FQueue)
        FQueue->OnSpaceToKeep = [](const TDownloadItem* aItem) {
            return Mp3SpaceToKeep(aItem->FileName(), GetTaskValues(aItem->Comment()));
        };
    // Nor more than its song can need.
    if (FQueue)
        FQueue->OnMaxFileBytes = [](const TDownloadItem* aItem) { return SongStreamBound(GetTaskValues(aItem->Comment())); };
}

void TDownloadJob::Download(const TUrlInfo& aInfo)
{
    TUrlInfo info = aInfo;
    if (OnAskDownload && OnAskDownload(this, info))
        Enqueue(info);
}

void TDownloadJob::Enqueue(const TUrlInfo& aConfirmed)
{
    TUrlInfo info = aConfirmed;
    info.SavePath = FixFileName(info.SavePath);
    info.ConvertType = QStringLiteral("mp3");
    info.TempPath = FixFileName(GetTempDownloadDir() + QFileInfo(info.SavePath).fileName() + QStringLiteral(".mtd"));
    AddDownloadTask(info);
    if (OnRefreshDownloadList)
        OnRefreshDownloadList(this);
    // The page marks the result as queued, also when the queue refused it (it is there already);
    // then it shows what the song's task really does: it may have started at once, or be the one
    // the queue kept, downloading or done.
    if (OnExecResultScript) {
        OnExecResultScript(this, QStringLiteral("ShowDIcon(") + String::number(info.PId) + QStringLiteral(");"));
        if (const String state = LatestTaskStateScript(info.Id); !state.isEmpty())
            OnExecResultScript(this, state);
    }
    if (GetCLSettings()->GetSettingBool(QStringLiteral("Settings.ShowListWhenAddTask")) && OnShowDownloadList)
        OnShowDownloadList(this);
}

String TDownloadJob::TaskStateScript(const String& aId, EDownloadState aState)
{
    const char* word = nullptr;
    switch (aState) {
    case KReady:
        word = "queued";
        break;
    case KRedirecting:
    case KBeforeConnecting:
    case KDownloading:
        word = "downloading";
        break;
    case KFinished:
        word = "finished";
        break;
    case KFailed:
        word = "failed";
        break;
    default:
        return {};
    }
    // The id goes in as a JSON string: whatever the service put into it stays data.
    QByteArray args = QJsonDocument(QJsonArray{aId, QString::fromLatin1(word)}).toJson(QJsonDocument::Compact);
    return QStringLiteral("if(window.ShowDState)ShowDState(") + String::fromUtf8(args.mid(1, args.size() - 2)) +
           QStringLiteral(");");
}

void TDownloadJob::TaskStateChanged(int Index, EDownloadState aState)
{
    if (!FQueue || !OnExecResultScript)
        return;
    TDownloadList* list = FQueue->DownloadList();
    if (Index < 0 || Index >= list->ItemCount())
        return;
    const String id = list->GetItem(Index)->Comment()->Values(QStringLiteral("Id"));
    const String script = TaskStateScript(id, aState);
    if (!id.isEmpty() && !script.isEmpty())
        OnExecResultScript(this, script);
}

String TDownloadJob::LatestTaskStateScript(const String& aId) const
{
    if (!FQueue || aId.isEmpty())
        return {};
    const TDownloadList* list = FQueue->DownloadList();
    for (int i = list->ItemCount() - 1; i >= 0; --i) {
        TDownloadItem* t = list->GetItem(i);
        if (t->Comment()->Values(QStringLiteral("Id")) == aId)
            return TaskStateScript(aId, t->DownloadState());
    }
    return {};
}

String TDownloadJob::PageStatesScript(const TStrings* aSearchResult) const
{
    if (!FQueue || !aSearchResult)
        return {};
    const TDownloadList* list = FQueue->DownloadList();
    if (list->ItemCount() == 0)
        return {};
    // The latest task of each media id: a later task of the same song overrides an earlier one.
    QHash<String, EDownloadState> latest;
    for (int i = 0; i < list->ItemCount(); ++i) {
        TDownloadItem* t = list->GetItem(i);
        const String id = t->Comment()->Values(QStringLiteral("Id"));
        if (!id.isEmpty())
            latest.insert(id, t->DownloadState());
    }
    // One walk over the page's lines (a page may list thousands of entries): "ID" + digits.
    String script;
    QSet<String> done;
    for (int i = 0; i < aSearchResult->Count(); ++i) {
        const String line = aSearchResult->Strings(i);
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 3 || !line.startsWith(QLatin1String("ID")))
            continue;
        bool digits = true;
        for (qsizetype k = 2; k < eq && digits; ++k)
            digits = line.at(k).isDigit() && line.at(k).unicode() < 128;
        if (!digits)
            continue;
        const String id = line.mid(eq + 1);
        const auto it = latest.constFind(id);
        if (it == latest.constEnd() || done.contains(id))
            continue;
        done.insert(id);
        script += TaskStateScript(id, it.value());
    }
    return script;
}

String TDownloadJob::PageStatesAnewScript(const TStrings* aSearchResult) const
{
    if (!aSearchResult)
        return {};
    return QStringLiteral("if(window.ClearDStates)ClearDStates();") + PageStatesScript(aSearchResult);
}

String TDownloadJob::FixFileName(const String& aFilePath) const
{
    const QFileInfo fi(aFilePath);
    String folder = aFilePath.left(aFilePath.length() - fi.fileName().length());
    auto used = [this](const String& p) {
        return QFileInfo::exists(p) || IsSavePathQueued(p) || (FQueue && FQueue->DownloadList()->IsSaveFileNameExists(p));
    };
    String candidate = aFilePath;
    for (int n = 1; used(candidate); ++n)
        candidate = folder + u'(' + String::number(n) + u')' + fi.fileName();
    return candidate;
}

bool TDownloadJob::IsSavePathQueued(const String& aPath) const { return GetIdxBySavePath(aPath) >= 0; }

int TDownloadJob::GetIdxBySavePath(const String& aSavePath) const
{
    return FQueue ? IndexOfSavePath(FQueue->DownloadList(), aSavePath) : -1;
}

String TDownloadJob::GetTempDownloadDir()
{
    TCLSettings* settings = GetCLSettings();
    String folder = settings->GetSettingString(QStringLiteral("TemporaryDir"));
    if (folder.isEmpty())
        folder = NormalizeFolderPath(settings->UserDataPath()) + QStringLiteral("Downloading");
    folder = SlashesToBackslashes(folder);
    if (!DirectoryExists(folder)) {
        try {
            ForceDirectories(folder);
        } catch (...) {
            // The download itself then fails with the folder's name; the trace says why.
            TraceCaughtException(QStringLiteral("GetTempDownloadDir ") + folder, QStringLiteral("DownloadJob"));
        }
    }
    settings->SetSettingString(QStringLiteral("TemporaryDir"), folder);
    return NormalizeFolderPath(folder);
}

bool TDownloadJob::AddDownloadTask(const TUrlInfo& aInfo)
{
    const String url = (FCurrentInfo ? FCurrentInfo->QVInfo->Values(QStringLiteral("DownloadURL")) : String()) + aInfo.Id;
    const bool appended = FQueue->Append(url, aInfo.TempPath, true, KYouTube, String());
    if (appended) {
        TDownloadList* list = FQueue->DownloadList();
        SetTaskValues(aInfo, list->GetItem(list->ItemCount() - 1)->Comment());
    } else {
        ShowDownloadMessage(QStringLiteral("MsgBox.TaskExists"), 0, TDownloadMessageKind::Information);
    }
    FQueue->Resume();
    return appended;
}

void TDownloadJob::qvDownloaderFinishedEvent(TObject* Sender, int Index, const String& FileName,
                                             const String& /*ResultString*/, Int64 ResultLength)
{
    TDownloadList* list = dynamic_cast<TDownloadList*>(Sender);
    if (!list && FQueue)
        list = FQueue->DownloadList();
    TDownloadItem* item = list ? list->GetItem(Index) : nullptr;
    // A page, a compressed answer or other bytes no song starts with are refused here, before any
    // decoder reads them and without waiting for the conversions before them: probed, they may
    // pass for some raw audio and become an MP3 of noise, or be inflated for minutes and gigabytes
    // while the songs behind them wait.
    const String refusal = ResultLength > 0 && item ? ExamineSongSource(FileName).Problem : String();
    if (!refusal.isEmpty()) {
        item->RejectResult(refusal);
    } else if (ResultLength > 0 && item) {
        // The conversions run one after another, each beside the main thread; the task waits for
        // its verdict in its slot, and this event returns at once.
        QPointer<TDownloadJob> self(this);
        item->PostponeResult([self, item] {
            if (self)
                self->ConversionAbandoned(item);
        });
        FWaiting.push_back({item, FileName, GetTaskValues(item->Comment()), String()});
        ConvertNext();
    } else if (item) {
        // An empty file is no finished download: the task ends KFailed and the list shows it.
        item->RejectResult(QStringLiteral("conversion failed"));
    }
    if (FQueue)
        FQueue->Resume();
    if (OnUpdateTaskStatus)
        OnUpdateTaskStatus(this);
}

TDownloadJob::~TDownloadJob()
{
    // The program ends (or the window goes) while a download converts: the conversion stops, and
    // the MP3 it was making goes with its temporary name. The tasks stay unfinished in the list.
    FWaiting.clear();
    FConversion.reset();
    if (FCurrent)
        QFile::remove(FCurrent->Part);
}

void TDownloadJob::ConvertNext()
{
    while (!FConversion && !FWaiting.empty()) {
        auto next = std::make_unique<TPendingConversion>(std::move(FWaiting.front()));
        FWaiting.pop_front();
        // The task may have gone or been started again while it waited.
        TDownloadList* list = FQueue ? FQueue->DownloadList() : nullptr;
        if (!list || list->IndexOf(next->Item) < 0 || !next->Item->AwaitsResult())
            continue;
        // The MP3 is made and tagged under a name of ours in its folder and takes its own name only
        // when both steps succeeded: an interruption leaves no broken or untagged MP3 there, only a
        // leftover that the next start removes (RemoveLeftoverTemporaries).
        const QFileInfo target(next->Values.SavePath);
        next->Part = owntemp::Create(target.absolutePath(), owntemp::KindConvert, u'.' + next->Values.ConvertType);
        if (next->Part.isEmpty()) {
            const int error = errno;
            GiveVerdict(next->Item, false, SaveFolderProblem(target.absolutePath(), error));
            continue;
        }
        FFinalNames.insert(next->Part, next->Values.SavePath);
        FCurrent = std::move(next);
        ++FConversionNumber;
        QPointer<TDownloadJob> self(this);
        FConversion = std::make_unique<TConversion>(
            FCurrent->Source, FCurrent->Part, FCurrent->Values.ConvertType, FCurrent->Values.Bitrate,
            FCurrent->Values.Long,
            [self](TObject* s, const TTerminateInfo& info) {
                if (self)
                    self->EncoderTerminate(s, info);
            },
            [self](bool aWritten) {
                if (self)
                    self->ConversionDone(aWritten);
            });
        FConversion->Begin();
    }
}

void TDownloadJob::ConversionDone(bool aWritten)
{
    if (LastStepGate) {
        QPointer<TDownloadJob> self(this);
        const quint64 number = FConversionNumber;
        LastStepGate([self, number, aWritten] {
            if (self && self->FCurrent && self->FConversionNumber == number)
                self->FinishConversion(aWritten);
        });
        return;
    }
    FinishConversion(aWritten);
}

void TDownloadJob::FinishConversion(bool aWritten)
{
    const std::unique_ptr<TPendingConversion> done = std::move(FCurrent);
    const std::unique_ptr<TConversion> run = std::move(FConversion);
    // The output is our own fresh file: its tags are written into it without a second copy.
    bool ok = false;
    int error = 0;
    try {
        errno = 0;
        ok = aWritten && WriteMp3Tags(done->Part, done->Values.Title, done->Values.Artist, done->Values.Album, true);
        String written;
        if (ok) {
            written = PlaceFinishedFile(done->Part, done->Values.SavePath);
            ok = !written.isEmpty();
        }
        error = ok ? 0 : errno;
        if (ok && written != done->Values.SavePath) {
            // A file took the name while the song was on its way: the song has the next free one,
            // and the task, its row and the saved list follow it.
            FFinalNames.insert(done->Part, written);
            done->Values.SavePath = written;
            TDownloadList* list = FQueue ? FQueue->DownloadList() : nullptr;
            if (list && list->IndexOf(done->Item) >= 0)
                done->Item->Comment()->SetValues(QStringLiteral("SavePath"), written);
        }
    } catch (...) {
        ok = false;
    }
    // A folder that filled up or turned read-only meanwhile is what the user needs to hear of; it
    // is asked while the unfinished file still takes its space.
    String reason;
    if (!ok) {
        reason = SaveFolderProblem(QFileInfo(done->Values.SavePath).absolutePath(), error);
        if (reason.isEmpty() && !aWritten && run)
            reason = run->Problem();
        QFile::remove(done->Part);
        FFinalNames.remove(done->Part);
    }
    const QPointer<TDownloadJob> self(this);
    GiveVerdict(done->Item, ok, reason);
    if (self && ok && done->CleanUpReported)
        ConvertFinished(done->Part);
    if (self && OnUpdateTaskStatus)
        OnUpdateTaskStatus(this);
    if (self)
        ConvertNext();
}

String TDownloadJob::PlaceFinishedFile(const String& aPart, const String& aSavePath) const
{
    // Never over a file: one that appeared at the task's path since it was queued (a song copied
    // into the folder, a file made before a continued task finished) stays, and the MP3 takes the
    // next name by the rule that made the path unique when it was queued: "(1)name", "(2)name", ...
    // A name another task holds is left to that task.
    const String fileName = QFileInfo(aSavePath).fileName();
    const String folder = aSavePath.left(aSavePath.length() - fileName.length());
    String candidate = aSavePath;
    for (int n = 1;; ++n) {
        const bool otherTask = candidate != aSavePath
            && (IsSavePathQueued(candidate) || (FQueue && FQueue->DownloadList()->IsSaveFileNameExists(candidate)));
        if (!otherTask) {
            if (owntemp::MoveNoReplace(aPart, candidate))
                return candidate;
            if (errno != EEXIST)
                return String();
        }
        candidate = folder + u'(' + String::number(n) + u')' + fileName;
    }
}

void TDownloadJob::ConversionAbandoned(TDownloadItem* aItem)
{
    // The task let its delivered file go (aborted, started again, removed): a conversion of it that
    // waits is dropped, one that runs stops, and what it made so far goes. A task started again
    // delivers anew and is converted then.
    std::erase_if(FWaiting, [aItem](const TPendingConversion& p) { return p.Item == aItem; });
    if (!FCurrent || FCurrent->Item != aItem)
        return;
    const std::unique_ptr<TPendingConversion> stopped = std::move(FCurrent);
    FConversion.reset();
    QFile::remove(stopped->Part);
    // A conversion that had just ended still has its clean-up thread coming: its report is dropped.
    FFinalNames.remove(stopped->Part);
    if (stopped->CleanUpComing && !stopped->CleanUpReported)
        FDropped.insert(stopped->Part);
    // Not inside the task's call: the next conversion starts from the event loop.
    QTimer::singleShot(0, this, [this] { ConvertNext(); });
}

void TDownloadJob::GiveVerdict(TDownloadItem* aItem, bool aUsable, const String& aReason)
{
    TDownloadList* list = FQueue ? FQueue->DownloadList() : nullptr;
    if (list && list->IndexOf(aItem) >= 0)
        aItem->FinishResult(aUsable, aReason.isEmpty() ? QStringLiteral("conversion failed") : aReason);
}

void TDownloadJob::EncoderTerminate(TObject* Sender, const TTerminateInfo& aInfo)
{
    if (aInfo.TaskIndex < 0 || !aInfo.Finished)
        return;
    if (FCurrent)
        FCurrent->CleanUpComing = true;
    QPointer<TDownloadJob> self(this);
    auto* thread = new TFreeTorvelThread(Sender, aInfo.TaskIndex, [self](const String& aFileName) {
        if (self)
            self->ConvertFinished(aFileName);
    });
    thread->Start();
}

void TDownloadJob::ConvertFinished(const String& aFileName)
{
    // The clean-up thread reads back the name the encoder wrote, our temporary one; the MP3 has
    // had its tags and its own name since the conversion returned.
    if (FDropped.remove(aFileName))
        return;  // its task let it go
    // On a busy main thread the report can come before the conversion's last step has run: it
    // waits for that step, so that it names the MP3 where the step put it.
    if (FCurrent && FCurrent->Part == aFileName) {
        FCurrent->CleanUpReported = true;
        return;
    }
    const String finalName = FFinalNames.take(aFileName);
    if (OnTagsWritten)
        OnTagsWritten(this, finalName.isEmpty() ? aFileName : finalName);
}

int RemoveLeftoverTemporaries(const TDownloadList* aList)
{
    QSet<String> folders;
    // The download list's folder: a save of the list cut short leaves its temporary file there.
    if (aList && aList->Parent() && !aList->Parent()->ListFileName().isEmpty())
        folders.insert(QFileInfo(aList->Parent()->ListFileName()).absolutePath());
    const String saveTo = GetCLSettings()->GetSettingString(QStringLiteral("MusicSaveTo"));
    if (!saveTo.isEmpty())
        folders.insert(QFileInfo(saveTo + u'/').absolutePath());
    for (int i = 0; aList && i < aList->ItemCount(); ++i) {
        const String savePath = aList->GetItem(i)->Comment()->Values(QStringLiteral("SavePath"));
        if (!savePath.isEmpty())
            folders.insert(QFileInfo(savePath).absolutePath());
    }
    int removed = 0;
    for (const String& folder : std::as_const(folders))
        removed += owntemp::RemoveLeftovers(folder);
    return removed;
}
