/*
 * Takes a chosen title from the prepare dialog through the download queue to a tagged MP3.
 * Download turns the dialog's choices into a queue task, and the queue's finish handler converts
 * the fetched file with an encoder made for that one run. The values kept in each task's comment
 * are what the steps share: AddDownloadTask stores them, and the later steps read them back, with
 * ConvertFinished finding its task by SavePath. A finished encoder passes to a delayed thread,
 * which frees it on the main thread and only then lets the tags be written. The TfrmMain methods
 * at the end only forward to the job.
 */
#include "app/uMainDownload.h"

#include "app/uMain.h"
#include "app/uPrepareDownload.h"
#include "Components/skin/spMessages.h"
#include "downloads/ID3v1.h"
#include "downloads/ID3v2.h"
#include "downloads/MultiDownloader.h"
#include "framework/CLSettings.h"
#include "framework/uCommonFunc.h"
#include "platform/rtl/PathUtils.h"
#include "platform/rtl/Strings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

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
    // Any other type keeps the codec InitOutputOptions chose.
    if (aConvertType == QLatin1String("mp3"))
        o.AudioCodec = QStringLiteral("libmp3lame");
    else if (aConvertType == QLatin1String("aac"))
        o.AudioCodec = QStringLiteral("aac");  // FFmpeg's native encoder; Debian's build has no libfaac
    o.VideoBitrate = 200000;
    // The rate comes in thousands: 192 becomes 192000.
    o.AudioBitrate = aBitrate * 1000;
    return o;
}

// Converts one file and tells whether it finished. On false the encoder has been deleted here; on
// true it belongs to whoever aOnTerminate gave it to, so that handler must take over the encoder
// of each finished task or it leaks.
bool StartConversion(const String& aSource, const String& aSavePath, const String& aConvertType, int aBitrate,
                     int aLong, const TTerminateEvent& aOnTerminate)
{
    auto* encoder = new TFFEncoder(nullptr);
    bool finished = false;
    // Only a notice for a real task (index 0 or more) that says Finished counts as success. The
    // caller's handler still gets the other notices too, so it has to make the same distinction
    // itself.
    encoder->OnTerminate = [&finished, aOnTerminate](TObject* Sender, const TTerminateInfo& info) {
        if (info.TaskIndex >= 0 && info.Finished)
            finished = true;
        if (aOnTerminate)
            aOnTerminate(Sender, info);
    };
    // Must be read before the encoder can create its output; otherwise a file that was already
    // there would be taken for this run's and removed on failure.
    const bool existedBefore = QFileInfo::exists(aSavePath);
    auto fail = [&] {
        delete encoder;
        // A conversion that did not finish leaves no partial MP3 behind (the output path was made
        // unique before, so a file there now is this run's).
        if (!existedBefore && QFileInfo(aSavePath).isFile())
            QFile::remove(aSavePath);
        return false;
    };

    if (!encoder->AVLibLoaded()) {
        const String path = QCoreApplication::applicationDirPath();
        if (!encoder->LoadAVLib(path)) {
            TfrmPrepareDownload::ShowDownloadMessage(QStringLiteral("MsgBox.AVLibLoadFailed"), 0, mtError, {path});
            return fail();
        }
    }
    // The decoder opens the source first because the input options below are filled from the name
    // and format it then reports.
    encoder->Decoder()->LoadFile(aSource, String());
    TInputOptions io;
    InitInputOptions(io);
    io.FileName = encoder->Decoder()->FileName();
    io.ForceFormat = encoder->Decoder()->ForceFormat();
    const int task = encoder->AddTask(aSource, &io);
    if (task < 0)
        return fail();
    TOutputOptions oo = MakeOutputOptions(aSavePath, aConvertType, aLong, aBitrate);
    if (!encoder->SetOutputFile(task, oo.FileName, &oo))
        return fail();
    // The result is read right after this call, so the finishing notice has to arrive before Start
    // returns; one that came later would count as a failure.
    encoder->Start(0);
    // A finished task handed the encoder to the clean-up thread (EncoderTerminate); it is not ours
    // to touch any more.
    if (finished)
        return true;
    return fail();
}

bool WriteMp3Tags(const String& aFileName, const String& aTitle, const String& aArtist, const String& aAlbum)
{
    // A missing path or a folder is left untouched.
    if (!QFileInfo(aFileName).isFile())
        return false;
    TID3v1 v1;
    v1.ReadFromFile(aFileName);
    v1.SetTitle(aTitle.left(255));
    v1.SetArtist(aArtist.left(255));
    v1.SetAlbum(aAlbum.left(255));
    v1.SaveToFile(aFileName);
    // Read only after the ID3v1 tag has been saved, so this second pass works on the file as the
    // first one left it.
    TID3v2 v2;
    v2.ReadFromFile(aFileName);
    v2.SetTitle(aTitle);
    v2.SetArtist(aArtist);
    v2.SetAlbum(aAlbum);
    v2.SaveToFile(aFileName);
    return false;
}

// ---- clean-up thread ----

int TFreeTorvelThread::DelayMs = 1000;

// The thread is created suspended, so nothing happens until Start is called, and it frees itself
// at the end. Nobody may keep a pointer to it after starting it.
TFreeTorvelThread::TFreeTorvelThread(TObject* aTorvel, int aIndex, TOnConvertFinished aOnConvertFinishedEvent)
    : TThread(true), FIndex(aIndex), FTorvel(aTorvel), FOnConvertFinishedEvent(std::move(aOnConvertFinishedEvent))
{
    SetFreeOnTerminate(true);
}

// Called here and not left to the base class, because Execute uses this class's members and they
// are gone once this destructor has ended.
TFreeTorvelThread::~TFreeTorvelThread() { StopBeforeDestruction(); }

// The encoder is still inside its own OnTerminate call when this thread is started, so it cannot
// be deleted on the spot; the wait puts the deletion off.
void TFreeTorvelThread::Execute()
{
    QThread::msleep(static_cast<unsigned long>(DelayMs));
    // The encoder is a component of the main thread (its notification threads and Qt objects
    // belong there), so reading it back and freeing it happen there, inside the one call the
    // thread makes to hand the name over.
    Synchronize([this] {
        // The name is copied out before the tasks are cleared, as it is read from the encoder's
        // own output options. If FTorvel is no encoder the name stays empty, and the handler is
        // called all the same.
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
}

// Nothing is queued unless the dialog ends with mrOk. The dialog is deleted here in either case,
// so a ShowDialog hook must not delete it.
void TDownloadJob::Download(const TUrlInfo& aInfo)
{
    auto* dialog = new TfrmPrepareDownload(dynamic_cast<TComponent*>(Owner()));
    dialog->SetInfo(aInfo);
    const int result = ShowDialog ? ShowDialog(dialog) : dialog->ShowModal();
    if (result == mrOk) {
        TUrlInfo info = aInfo;
        info.Title = dialog->edtTitle->Text();
        info.Artist = dialog->cbArtist->Text();
        info.Album = dialog->cbAlbum->Text();
        info.SavePath = FixFileName(dialog->GetSaveToFullPath(QStringLiteral(".mp3")));
        info.ConvertType = QStringLiteral("mp3");
        // Built from the save path after that was made unique: "(1)Song.mp3" is fetched as
        // "(1)Song.mp3.mtd" in the temporary folder. The temporary name then goes through the same
        // check itself.
        info.TempPath = FixFileName(GetTempDownloadDir() + QFileInfo(info.SavePath).fileName() + QStringLiteral(".mtd"));
        info.Bitrate = BitrateOfIndex(dialog->cbbRate->ItemIndex(), info.Bitrate);
        AddDownloadTask(info);
        if (OnRefreshDownloadList)
            OnRefreshDownloadList(this);
        // The page marks the result as queued, also when the queue refused it (it is there already).
        if (OnExecResultScript)
            OnExecResultScript(this, QStringLiteral("ShowDIcon(") + String::number(info.PId) + QStringLiteral(");"));
        if (GetCLSettings()->GetSettingBool(QStringLiteral("Settings.ShowListWhenAddTask")) && OnShowDownloadList)
            OnShowDownloadList(this);
    }
    delete dialog;
}

// Returns the path unchanged when it is free, else the first free numbered one. With
// "/music/Song.mp3" taken it tries "/music/(1)Song.mp3", then "/music/(2)Song.mp3"; the number
// goes before the original name each time, so prefixes do not pile up.
String TDownloadJob::FixFileName(const String& aFilePath) const
{
    const QFileInfo fi(aFilePath);
    // Cutting off only the name keeps the separator: 15 characters less the 8 of "Song.mp3" leaves
    // "/music/".
    String folder = aFilePath.left(aFilePath.length() - fi.fileName().length());
    // Looking at the disk alone is not enough: a queued task's MP3 does not exist until its
    // conversion, so two tasks could otherwise be given the same target.
    auto used = [this](const String& p) {
        return QFileInfo::exists(p) || IsSavePathQueued(p) || (FQueue && FQueue->DownloadList()->IsSaveFileNameExists(p));
    };
    String candidate = aFilePath;
    for (int n = 1; used(candidate); ++n)
        candidate = folder + u'(' + String::number(n) + u')' + fi.fileName();
    return candidate;
}

bool TDownloadJob::IsSavePathQueued(const String& aPath) const { return GetIdxBySavePath(aPath) >= 0; }

// Gives the first task whose stored SavePath equals the text exactly, or -1 when there is none or
// no queue.
int TDownloadJob::GetIdxBySavePath(const String& aSavePath) const
{
    if (!FQueue)
        return -1;
    TDownloadList* list = FQueue->DownloadList();
    for (int i = 0; i < list->ItemCount(); ++i)
        if (list->GetItem(i)->Comment()->Values(QStringLiteral("SavePath")) == aSavePath)
            return i;
    return -1;
}

String TDownloadJob::GetTempDownloadDir()
{
    TCLSettings* settings = GetCLSettings();
    String folder = settings->GetSettingString(QStringLiteral("TemporaryDir"));
    if (folder.isEmpty())
        folder = NormalizeFolderPath(settings->UserDataPath()) + QStringLiteral("Downloading");
    folder = SlashesToBackslashes(folder);
    if (!DirectoryExists(folder)) {
        // A folder that cannot be made raises no error here; its path is stored and returned all
        // the same.
        try {
            ForceDirectories(folder);
        } catch (...) {
        }
    }
    settings->SetSettingString(QStringLiteral("TemporaryDir"), folder);
    // Callers append a file name directly to this result.
    return NormalizeFolderPath(folder);
}

// Needs a queue, and returns whether it accepted the task. The queue is resumed even after a
// refusal.
bool TDownloadJob::AddDownloadTask(const TUrlInfo& aInfo)
{
    const String url = (FCurrentInfo ? FCurrentInfo->QVInfo->Values(QStringLiteral("DownloadURL")) : String()) + aInfo.Id;
    const bool appended = FQueue->Append(url, aInfo.TempPath, true, KYouTube, String());
    if (appended) {
        TDownloadList* list = FQueue->DownloadList();
        // Relies on Append putting the new task last. Without these values the finish handler
        // would not know where or how to convert the file.
        SetTaskValues(aInfo, list->GetItem(list->ItemCount() - 1)->Comment());
    } else {
        TfrmPrepareDownload::ShowDownloadMessage(QStringLiteral("MsgBox.TaskExists"), 0, mtInformation);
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
    bool converted = false;
    if (ResultLength > 0 && item) {
        try {
            const TUrlInfo values = GetTaskValues(item->Comment());
            // The callback may outlive this job, so it holds a guarded pointer and does nothing
            // once the job is gone.
            QPointer<TDownloadJob> self(this);
            converted = StartConversion(FileName, values.SavePath, values.ConvertType, values.Bitrate, values.Long,
                                        [self](TObject* s, const TTerminateInfo& info) {
                                            if (self)
                                                self->EncoderTerminate(s, info);
                                        });
        } catch (...) {
            converted = false;
        }
    }
    // An empty file or one that did not convert is no finished download: the task ends KFailed and
    // the list shows it. The conversion may have run the event loop, so the task is looked up again.
    if (!converted && list && list->IndexOf(item) >= 0)
        item->RejectResult(QStringLiteral("conversion failed"));
    if (FQueue)
        FQueue->Resume();
    if (OnUpdateTaskStatus)
        OnUpdateTaskStatus(this);
}

// The test matches the one that sets the finished flag in StartConversion, and the two must stay
// in step: if they differed, an encoder could be deleted twice or not at all.
void TDownloadJob::EncoderTerminate(TObject* Sender, const TTerminateInfo& aInfo)
{
    if (aInfo.TaskIndex < 0 || !aInfo.Finished)
        return;
    QPointer<TDownloadJob> self(this);
    auto* thread = new TFreeTorvelThread(Sender, aInfo.TaskIndex, [self](const String& aFileName) {
        if (self)
            self->ConvertFinished(aFileName);
    });
    thread->Start();
}

// Reached through the thread's Synchronize call. With an empty name, or when the task has left the
// queue meanwhile, no tags are written, but OnTagsWritten is still called.
void TDownloadJob::ConvertFinished(const String& aFileName)
{
    const int idx = aFileName.isEmpty() ? -1 : GetIdxBySavePath(aFileName);
    if (idx >= 0) {
        const TUrlInfo values = GetTaskValues(FQueue->DownloadList()->GetItem(idx)->Comment());
        WriteMp3Tags(aFileName, values.Title, values.Artist, values.Album);
    }
    if (OnTagsWritten)
        OnTagsWritten(this, aFileName);
}

// ---- the main window's operations ----

TDownloadJob* TfrmMain::DownloadJob()
{
    // The job takes the queue and current state as they are at this first call, so both must be
    // set before anything asks for it.
    if (!FDownloadJob)
        FDownloadJob = new TDownloadJob(this, qvDownloader, FCurrentInfo);
    return FDownloadJob;
}

void TfrmMain::Download(const TUrlInfo& aInfo) { DownloadJob()->Download(aInfo); }

String TfrmMain::FixFileName(const String& aFilePath) { return DownloadJob()->FixFileName(aFilePath); }

bool TfrmMain::IsSavePathQueued(const String& aPath) { return DownloadJob()->IsSavePathQueued(aPath); }

String TfrmMain::GetTempDownloadDir() { return TDownloadJob::GetTempDownloadDir(); }

void TfrmMain::AddDownloadTask(const TUrlInfo& aInfo) { DownloadJob()->AddDownloadTask(aInfo); }

void TfrmMain::qvDownloaderFinishedEvent(TObject* Sender, int Index, const String& FileName,
                                         const String& ResultString, Int64 ResultLength)
{
    DownloadJob()->qvDownloaderFinishedEvent(Sender, Index, FileName, ResultString, ResultLength);
}

void TfrmMain::EncoderTerminate(TObject* Sender, const TTerminateInfo& aInfo)
{
    DownloadJob()->EncoderTerminate(Sender, aInfo);
}

void TfrmMain::ConvertFinished(const String& aFileName) { DownloadJob()->ConvertFinished(aFileName); }
