#include "Components/transcode/core/FFEncode.h"
#include "Components/transcode/core/FFLoad.h"
#include "platform/rtl/Thread.h"
#include "platform/rtl/ScopeGuard.h"
#include <chrono>
#include <thread>
#include <QDateTime>
#include <QThread>
#include <cmath>

// ---------------------------------------------------------------- option records

void InitInputOptions(TInputOptions& o) { o = TInputOptions(); }
void InitOutputOptions(TOutputOptions& o) { o = TOutputOptions(); }

QList<QPair<String, String>> SplitOptionText(const String& AText)
{
    String text = AText.trimmed();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
    text.replace(QStringLiteral("<CRLF>"), QStringLiteral("\n"));
    QList<QPair<String, String>> out;
    while (!text.isEmpty()) {
        String line, name;
        SplitHead(text, QStringLiteral("\n"), true, line);
        SplitHead(line, QStringLiteral("="), true, name);
        out.append({name, line});
    }
    return out;
}

namespace {
Int64 TimeValue(const String& v)
{
    bool ok = false;
    Int64 r = v.trimmed().toLongLong(&ok);
    return ok ? r : NoTimestamp;
}

bool FlagValue(const String& v) { return v != QStringLiteral("0"); }

const QStringList StreamBuildingNames = {"newvideo", "newaudio", "newsubtitle", "apre", "vpre", "spre", "vfilters", "vf"};
const QStringList CodecNames = {"acodec", "vcodec", "scodec", "s"};

String ListValue(const QList<QPair<String, String>>& list, const String& name)
{
    for (const auto& p : list)
        if (p.first == name)
            return p.second;
    return String();
}

void SetListValue(QList<QPair<String, String>>& list, const String& name, const String& value)
{
    for (auto& p : list)
        if (p.first == name) {
            p.second = value;
            return;
        }
    list.append({name, value});
}
} // namespace

TInputOptions InputOptionsFromText(const String& AText)
{
    TInputOptions o;
    for (const auto& [name, value] : SplitOptionText(AText)) {
        if (name.compare(QStringLiteral("TimeStart"), Qt::CaseInsensitive) == 0)
            o.TimeStart = TimeValue(value);
        else
            o.ExtOptions += name + '=' + value + '\n';
    }
    return o;
}

TOutputOptions OutputOptionsFromText(const String& AText)
{
    TOutputOptions o;
    for (const auto& [name, value] : SplitOptionText(AText)) {
        auto is = [&](const char* n) { return name.compare(String::fromLatin1(n), Qt::CaseInsensitive) == 0; };
        if (is("AudioHook")) o.AudioHook = FlagValue(value);
        else if (is("VideoInputHook")) o.VideoInputHook = FlagValue(value);
        else if (is("VideoOutputHook")) o.VideoOutputHook = FlagValue(value);
        else if (is("Join")) o.Join = FlagValue(value);
        else if (is("VideoHookBitsPixel")) {
            bool ok = false;
            int v = value.trimmed().toInt(&ok);
            o.VideoHookBitsPixel = ok ? v : 24;
        }
        else if (is("TimeStart")) o.TimeStart = TimeValue(value);
        else if (is("TimeLength")) o.TimeLength = TimeValue(value);
        else o.ExtOptions += name + '=' + value + '\n';
    }
    return o;
}

void ApplyExtOptions(TCustomFFmpeg* e, const String& AExtOptions, bool AWithCodecs)
{
    for (const auto& [rawName, value] : SplitOptionText(AExtOptions)) {
        String name = rawName.toLower();
        if (StreamBuildingNames.contains(name))
            continue;
        if (CodecNames.contains(name) && !AWithCodecs)
            continue;
        e->SetExtOption(name, value);
    }
}

void ApplyInputOptions(TCustomFFmpeg* e, const TInputOptions& o)
{
    ApplyExtOptions(e, o.ExtOptions, true);
    e->SetFormatName(o.ForceFormat);
    if (o.TimeStart != NoTimestamp)
        e->SetStartTime(o.TimeStart);
    if (o.ProgramID >= 0)
        e->SetProgramId(o.ProgramID);
}

QList<QPair<String, String>> ApplyOutputOptions(TCustomFFmpeg* e, const TOutputOptions& o)
{
    // 1. Stream defaults: a record field wins over option text; otherwise the first line of a kind.
    QList<QPair<String, String>> list;
    auto def = [&](const char* n, const String& v) {
        if (!v.isEmpty())
            list.append({String::fromLatin1(n), v});
    };
    def("def_acodec", o.AudioCodec);
    def("def_vcodec", o.VideoCodec);
    def("def_scodec", o.SubtitleCodec);
    def("def_apre", o.AudioPreset);
    def("def_vpre", o.VideoPreset);
    def("def_spre", o.SubtitlePreset);
    def("def_s", o.FrameSize);
    def("def_vf", o.VideoFilters);
    static const QStringList streamOpts = {"acodec", "vcodec", "scodec", "apre", "vpre", "spre", "s", "vfilters", "vf"};
    for (const auto& [rawName, value] : SplitOptionText(o.ExtOptions)) {
        String name = rawName.toLower();
        if (!streamOpts.contains(name) || value.isEmpty())
            continue;
        if (name == "vfilters")
            name = "vf";
        if (ListValue(list, "def_" + name).isEmpty())
            SetListValue(list, "def_" + name, value);
        list.append({name, value});
    }
    // 2. Target presets (VCD, SVCD, DVD) configure codecs, sizes and rates.
    if (o.TargetType != ttIgnore) {
        static const char* targets[] = {"", "vcd", "svcd", "dvd"};
        String norm = o.NormType == ntPAL ? "pal" : o.NormType == ntNTSC ? "ntsc" : "auto";
        e->ApplyTarget(targets[o.TargetType], norm, o.NormDefault == ntPAL ? "pal" : "ntsc");
    }
    // 3. Codecs, 4. presets.
    e->SetAudioCodec(ListValue(list, "def_acodec"));
    e->SetVideoCodec(ListValue(list, "def_vcodec"));
    e->SetSubtitleCodec(ListValue(list, "def_scodec"));
    e->ApplyPreset("apre", ListValue(list, "def_apre"));
    e->ApplyPreset("vpre", ListValue(list, "def_vpre"));
    e->ApplyPreset("spre", ListValue(list, "def_spre"));
    // 5. Option text; 6. fields, which therefore win over it.
    ApplyExtOptions(e, o.ExtOptions, false);
    e->SetFormatName(o.ForceFormat);
    if (o.PacketSize > 0) e->SetCodecOptionInt("packetsize", o.PacketSize);
    if (o.MuxRate > 0) e->SetCodecOptionInt("muxrate", o.MuxRate);
    e->SetMuxMaxDelay(o.MuxDelay);
    e->SetMuxPreload(o.MuxPreload);
    if (o.DisableAudio) e->SetAudioDisable(true);
    e->SetAudioVolume(o.AudioVolume);
    e->SetAudioChannels(o.AudioChannels);
    e->SetAudioSampleRate(o.AudioSampleRate);
    if (o.AudioBitrate > 0) e->SetCodecOptionInt("ab", o.AudioBitrate);
    if (o.AudioBitRateTolerance > 0) e->SetCodecOptionInt("abt", o.AudioBitRateTolerance);
    e->SetAudioLanguage(o.AudioLanguage);
    e->SetAudioSyncMethod(o.AudioSyncMethod);
    if (!o.AudioTag.isEmpty()) e->SetCodecTag("atag", o.AudioTag);
    if (o.DisableVideo) e->SetVideoDisable(true);
    e->SetFrameRate(o.FrameRate);
    e->SetAspectRatio(o.FrameAspectRatio);
    if (o.GroupPictureSize > 0) e->SetCodecOptionInt("g", o.GroupPictureSize);
    if (o.VideoBitrate > 0) e->SetCodecOptionInt("vb", o.VideoBitrate);
    if (o.VideoMaxRate > 0) e->SetCodecOptionInt("maxrate", o.VideoMaxRate);
    if (o.VideoMinRate > 0) e->SetCodecOptionInt("minrate", o.VideoMinRate);
    if (o.VideoBitRateTolerance > 0) e->SetCodecOptionInt("bt", o.VideoBitRateTolerance);
    if (o.VideoBufSize > 0) e->SetCodecOptionInt("bufsize", o.VideoBufSize);
    e->SetVideoSyncMethod(o.VideoSyncMethod);
    if (!o.VideoTag.isEmpty()) e->SetCodecTag("vtag", o.VideoTag);
    e->SetVideoLanguage(o.VideoLanguage);
    if (o.DisableSubtitle) e->SetSubtitleDisable(true);
    e->SetSubtitleLanguage(o.SubtitleLanguage);
    e->SetInputSync(o.InputSync);
    if (o.CopyTimestamp) e->SetCopyTimestamp(true);
    if (o.TimeStart != NoTimestamp)
        e->SetStartTime(o.TimeStart);
    // A length of 0 or less is a result without a listed length: no cut at all, rather than a
    // header-only file reported as finished.
    if (o.TimeLength != NoTimestamp && o.TimeLength > 0)
        e->SetRecordingTime(o.TimeLength);
    // 7. Info: recording timestamp and metadata.
    if (o.Info.TimeStamp >= 0) {
        Int64 secs = o.Info.TimeStamp == 0 ? QDateTime::currentSecsSinceEpoch()
                                           : LocalDateTimeToUnix(o.Info.TimeStamp);
        e->SetRecordingTimestamp(secs);
    }
    if (o.Info.Year > 0) e->SetMetadata("year", String::number(o.Info.Year));
    if (o.Info.Track > 0) e->SetMetadata("track", String::number(o.Info.Track));
    if (!o.Info.Title.isEmpty()) e->SetMetadata("title", o.Info.Title);
    if (!o.Info.Author.isEmpty()) e->SetMetadata("author", o.Info.Author);
    if (!o.Info.Copyright.isEmpty()) e->SetMetadata("copyright", o.Info.Copyright);
    if (!o.Info.Comment.isEmpty()) e->SetMetadata("comment", o.Info.Comment);
    if (!o.Info.Album.isEmpty()) e->SetMetadata("album", o.Info.Album);
    if (!o.Info.Genre.isEmpty()) e->SetMetadata("genre", o.Info.Genre);
    // 8. Frame size and filter chain defaults.
    e->SetFrameSize(ListValue(list, "def_s"));
    e->SetVideoFilters(ListValue(list, "def_vf"));
    return list;
}

void ApplyExtraStreams(TCustomFFmpeg* e, const TOutputOptions& o, QList<QPair<String, String>>& list)
{
    auto take = [&](const String& name) {
        for (int i = 0; i < list.size(); ++i)
            if (list[i].first == name) {
                String v = list[i].second;
                list.removeAt(i);
                if (!v.isEmpty())
                    e->SetExtOption(name, v);
                return;
            }
        String v = ListValue(list, "def_" + name);
        if (!v.isEmpty())
            e->SetExtOption(name, v);
    };
    for (const auto& [rawName, value] : SplitOptionText(o.ExtOptions)) {
        String name = rawName.toLower();
        if (name == "newaudio") {
            take("acodec"); take("apre");
        } else if (name == "newvideo") {
            take("vcodec"); take("vpre"); take("s"); take("vf");
        } else if (name == "newsubtitle") {
            take("scodec"); take("spre");
        } else {
            continue;
        }
        e->SetExtOption(name, value);
    }
}

// Takes the lock of a report. A report may hold it while it waits for the main thread: the main
// thread serves it meanwhile.
template <class M>
void LockServing(M& AMutex)
{
    while (!AMutex.try_lock()) {
        if (IsMainThread())
            CheckSynchronize(20);  // waits up to 20 ms for a call to serve
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ---------------------------------------------------------------- tasks

TFFmpeg::TFFmpeg(int AMaxFiles, TCustomEncoder* AParent) : TCustomFFmpeg(AMaxFiles), FParent(AParent)
{
    FDecoders.assign(size_t(AMaxFiles), nullptr);
    FInputOptions.resize(size_t(AMaxFiles));
    FOutputOptions.resize(size_t(AMaxFiles));
}

TFFmpeg::~TFFmpeg()
{
    // Stop and release before the decoders that look at the inputs go.
    Stop(true);
    BeforeReleaseInputs();
    for (TFFDecoder*& d : FDecoders)
        FreeAndNil(d);
}

void TFFmpeg::BeforeReleaseInputs()
{
    for (TFFDecoder* d : FDecoders)
        if (d)
            d->SetFileHandle(nullptr);
}

// ---------------------------------------------------------------- encoder

TCustomEncoder::TCustomEncoder(TComponent* AOwner) : TFFBaseComponent(AOwner)
{
    FVersion = QStringLiteral("3.9");
    FDecoder = new TFFDecoder(nullptr);
}

TCustomEncoder::~TCustomEncoder()
{
    // Every handler goes first, each under the lock of its report: a report running on another
    // thread ends first, and no later one calls a handler the caller is freeing.
    auto clear = [](auto& ALock, auto&& AClear) {
        LockServing(ALock);
        AClear();
        ALock.unlock();
    };
    clear(FAudioHookLock, [this] { OnAudioHook = nullptr; });
    clear(FPreviewLock, [this] { OnPreviewBitmap = nullptr; });
    clear(FProgressLock, [this] { OnProgress = nullptr; });
    clear(FTerminateLock, [this] { OnTerminate = nullptr; });
    clear(FVideoHookLock, [this] {
        OnVideoInputHook = nullptr;
        OnVideoOutputHook = nullptr;
    });
    // Freeing a task stops it and waits for its worker, whose end report may still start a
    // notification thread; those are waited for last.
    FFFmpegList.clear();
    FreeNotifyThreads();
    delete FDecoder;
}

bool TCustomEncoder::AVLibLoaded() const { return FFLoader().Loaded(EncoderLibraries); }

bool TCustomEncoder::LoadAVLib(const TPathFileName& APath)
{
    if (ComponentState() & csDesigning)
        return true;
    FFLoader().SetLibraryPath(APath);
    bool ok = FFLoader().Load(EncoderLibraries);
    if (!ok)
        FLastErrMsg = FFLoader().LastErrMsg();
    return ok;
}

void TCustomEncoder::UnloadAVLib() { FFLoader().Unload(EncoderLibraries); }

void TCustomEncoder::CheckWorking(const char* AOperation) const
{
    if (FWorking)
        throw Exception(QStringLiteral("Cannot %1 while working.").arg(String::fromLatin1(AOperation)));
}

TFFmpeg* TCustomEncoder::CreateTask()
{
    auto* task = new TFFmpeg(FCustomMaxFiles, this);
    task->HaltOnInvalidOption = FHaltOnInvalidOption;
    return task;
}

void TCustomEncoder::WireTask(TFFmpeg* task)
{
    task->OnProgress = [this, task](TObject*, int f, int frame, int fps, float q, float br, Int64 size, Int64 cur, Int64 total) {
        DoProgress(task, f, frame, fps, q, br, size, cur, total);
    };
    task->OnTerminate = [this, task](TObject*) { DoTerminate(task); };
    task->OnPreviewBitmap = [this, task](TObject*, TBitmap* b, int frame, Int64 pts) { DoPreviewBitmap(task, b, frame, pts); };
}

void TCustomEncoder::DoInputVideoHook(TFFmpeg* ATask, TBitmap* ABitmap, int AFrameNumber, Int64 APTS, bool& AUpdate,
                                      bool& AStopHook)
{
    QMutexLocker lock(&FVideoHookLock);
    if (!OnVideoInputHook)
        return;
    FVideoHookInfo = THookInfo{GetTaskIndex(ATask), ABitmap, AFrameNumber, APTS, AUpdate, AStopHook};
    OnVideoInputHook(this, &FVideoHookInfo);
    AUpdate = FVideoHookInfo.Update;
    AStopHook = FVideoHookInfo.StopHook;
}

void TCustomEncoder::DoOutputVideoHook(TFFmpeg* ATask, TBitmap* ABitmap, int AFrameNumber, Int64 APTS, bool& AUpdate,
                                       bool& AStopHook)
{
    QMutexLocker lock(&FVideoHookLock);
    if (!OnVideoOutputHook)
        return;
    FVideoHookInfo = THookInfo{GetTaskIndex(ATask), ABitmap, AFrameNumber, APTS, AUpdate, AStopHook};
    OnVideoOutputHook(this, &FVideoHookInfo);
    AUpdate = FVideoHookInfo.Update;
    AStopHook = FVideoHookInfo.StopHook;
}

void TCustomEncoder::DoPreviewBitmap(TFFmpeg* ATask, TBitmap* ABitmap, int AFrameNumber, Int64 APTS)
{
    QMutexLocker lock(&FPreviewLock);
    if (!OnPreviewBitmap)
        return;
    FPreviewInfo = TPreviewInfo{GetTaskIndex(ATask), ABitmap, AFrameNumber, APTS};
    TPreviewBitmapEvent h = OnPreviewBitmap;
    // Asked again where the handler runs: a change made since the picture was taken (on the main
    // thread while this call waited for it, say) counts, and no preview follows it.
    auto deliver = [&] {
        if (ATask->PostHooks() & phBitmap)
            h(this, FPreviewInfo);
    };
    if (FTriggerEventInMainThread)
        CallInMainThread(deliver);
    else
        deliver();
}

void TCustomEncoder::OpenInput(TFFmpeg* task, const String& AFileName, PInputOptions AOptions)
{
    int slot = task->nb_input_files();
    if (AOptions) {
        if (AOptions->FileName.isEmpty())
            AOptions->FileName = AFileName;
        task->FInputOptions[size_t(slot)] = std::make_unique<TInputOptions>(*AOptions);
        ApplyInputOptions(task, *AOptions);
    } else if (task->FInputOptions[size_t(slot)]) {
        *task->FInputOptions[size_t(slot)] = TInputOptions();
    }
    task->SetReadTimeout(FReadTimeout);
    bool opened = false;
    const TScopeExit forget([&] {
        if (!opened && task->FInputOptions[size_t(slot)])
            *task->FInputOptions[size_t(slot)] = TInputOptions();
    });
    task->OpenInputFile(AFileName);
    opened = true;
    auto* d = new TFFDecoder(nullptr);
    d->SetFileHandle(task->InputFile(slot));
    task->FDecoders[size_t(slot)] = d;
}

int TCustomEncoder::AddTask(const String& AFileName, PInputOptions AOptions)
{
    CheckWorking("AddTask");
    std::unique_ptr<TFFmpeg> task(CreateTask());
    const bool added = Answer([&] {
        task->SetVerbose(FVerbose);
        task->SetPostHooks((FPreview ? phPreview : 0) | (FPreviewBitmap ? phBitmap : 0));
        // Relayed, not copied: the handler assigned when an input is opened is the one called.
        task->OnBeforeFindStreamInfo = [this](TObject* ASender, AVFormatContext* AContext) {
            if (OnBeforeFindStreamInfo)
                OnBeforeFindStreamInfo(ASender, AContext);
        };
        OpenInput(task.get(), AFileName, AOptions);
        WireTask(task.get());
    });
    if (!added)
        return -1;
    FFFmpegList.push_back(std::move(task));
    return int(FFFmpegList.size()) - 1;
}

int TCustomEncoder::AddTask(const String& AFileName, const String& AExtOptions)
{
    TInputOptions o = InputOptionsFromText(AExtOptions);
    return AddTask(AFileName, &o);
}

namespace {
// No protocol named "stream" is registered: the name carries the stream object's address, and the
// engine answers that it cannot open it.
String StreamFileName(TStream* AStream, const String& APrivateData)
{
    return QStringLiteral("stream:%1:%2").arg(qulonglong(reinterpret_cast<quintptr>(AStream))).arg(APrivateData);
}
} // namespace

int TCustomEncoder::AddTask(TStream* AStream, const String& APrivateData, PInputOptions AOptions)
{
    return AddTask(StreamFileName(AStream, APrivateData), AOptions);
}

bool TCustomEncoder::SetOutputStream(int ATaskIndex, TStream* AStream, const String& APrivateData, POutputOptions AOptions)
{
    return SetOutputFile(ATaskIndex, StreamFileName(AStream, APrivateData), AOptions);
}

bool TCustomEncoder::AddInputFile(int ATaskIndex, const String& AFileName, PInputOptions AOptions)
{
    CheckWorking("AddInputFile");
    TFFmpeg* task = Task(ATaskIndex);
    // The task's own slots count, not the limit as it is now: it may have changed since the task
    // was made.
    if (task->nb_input_files() >= task->FileSlots()) {
        FLastErrMsg = QStringLiteral("max input files %1 reached").arg(task->FileSlots());
        return false;
    }
    task->HaltOnInvalidOption = FHaltOnInvalidOption;
    return Answer([&] { OpenInput(task, AFileName, AOptions); });
}

bool TCustomEncoder::AddInputFile(int ATaskIndex, const String& AFileName, const String& AExtOptions)
{
    TInputOptions o = InputOptionsFromText(AExtOptions);
    return AddInputFile(ATaskIndex, AFileName, &o);
}

bool TCustomEncoder::SetOutputFile(int ATaskIndex, const String& AFileName, POutputOptions AOptions)
{
    CheckWorking("SetOutputFile");
    TFFmpeg* task = Task(ATaskIndex);
    int slot = task->nb_output_files();
    if (slot >= task->FileSlots()) {
        FLastErrMsg = QStringLiteral("max output files %1 reached").arg(task->FileSlots());
        return false;
    }
    task->HaltOnInvalidOption = FHaltOnInvalidOption;
    return Answer([&] {
        QList<QPair<String, String>> streamList;
        bool join = false;
        // A refused record or output leaves the slot's stored record reset.
        bool opened = false;
        const TScopeExit forget([&] {
            if (!opened && task->FOutputOptions[size_t(slot)])
                *task->FOutputOptions[size_t(slot)] = TOutputOptions();
        });
        if (AOptions) {
            if (AOptions->FileName.isEmpty())
                AOptions->FileName = AFileName;
            task->FOutputOptions[size_t(slot)] = std::make_unique<TOutputOptions>(*AOptions);
            streamList = ApplyOutputOptions(task, *AOptions);
            join = AOptions->Join;
            if (AOptions->AudioHook)
                task->OnAudioHook = [this, task](TObject*, Int64 pts, uint8_t* sample, int size, int rate, int channels, int fmt) {
                    DoAudioHook(task, pts, sample, size, rate, channels, fmt);
                };
            task->SetHookBitsPixel(AOptions->VideoHookBitsPixel);
            if (AOptions->VideoInputHook)
                task->OnInputVideoHook = [this, task](TObject*, TBitmap* b, int n, Int64 pts, bool& u, bool& st) {
                    DoInputVideoHook(task, b, n, pts, u, st);
                };
            if (AOptions->VideoOutputHook)
                task->OnOutputVideoHook = [this, task](TObject*, TBitmap* b, int n, Int64 pts, bool& u, bool& st) {
                    DoOutputVideoHook(task, b, n, pts, u, st);
                };
        } else if (task->FOutputOptions[size_t(slot)]) {
            *task->FOutputOptions[size_t(slot)] = TOutputOptions();
        }
        task->SetReadTimeout(FReadTimeout);
        task->OpenOutputFile(AFileName, join);
        opened = true;
        if (AOptions) {
            ApplyExtraStreams(task, *AOptions, streamList);
            if (AOptions->Join)
                task->PrepareJoin();
        }
    });
}

bool TCustomEncoder::SetOutputFile(int ATaskIndex, const String& AFileName, const String& AExtOptions)
{
    TOutputOptions o = OutputOptionsFromText(AExtOptions);
    return SetOutputFile(ATaskIndex, AFileName, &o);
}

TOutputOptions TCustomEncoder::GetOutputOptions(int ATaskIndex, int AFileIndex)
{
    TFFmpeg* task = Task(ATaskIndex);
    // The task's own slots count, not the limit as it is now: a file the task has no slot for
    // has no output either, and answers the record of one never used (nothing is stored).
    if (AFileIndex < 0 || AFileIndex >= task->FileSlots())
        return TOutputOptions();
    auto& slot = task->FOutputOptions[size_t(AFileIndex)];
    if (!slot)
        slot = std::make_unique<TOutputOptions>();
    return *slot;
}

void TCustomEncoder::RemoveTask(int ATaskIndex)
{
    CheckWorking("RemoveTask");
    FFFmpegList.erase(FFFmpegList.begin() + ATaskIndex);
}

void TCustomEncoder::Exchange(int a, int b)
{
    CheckWorking("Exchange");
    std::swap(FFFmpegList[size_t(a)], FFFmpegList[size_t(b)]);
}

int TCustomEncoder::GetTaskIndex(TFFmpeg* AFFmpeg) const
{
    for (size_t i = 0; i < FFFmpegList.size(); ++i)
        if (FFFmpegList[i].get() == AFFmpeg)
            return int(i);
    return -1;
}

void TCustomEncoder::ClearTasks()
{
    if (FWorking && !FTerminated)
        throw Exception("Cannot ClearTasks while working.");
    FFFmpegList.clear();
    FreeNotifyThreads();
    FLastErrMsg.clear();
    FCompleteTasks = 0;
    FCurrentTask = -1;
    FPendingTasks = 0;
    FTerminated = false;
    FThreadMode = false;
    FWorking = false;
    FPaused = false;
}

void TCustomEncoder::Start(int AThreadCount)
{
    CheckWorking("StartTask");
    {
        // Held while worker tasks start: in a threaded run a task that ends at once starts the
        // next one from its worker, under the same lock.
        QMutexLocker lock(&FTerminateLock);
        FCompleteTasks = 0;
        FCurrentTask = 0;
        FPendingTasks = TasksCount();
        FTerminated = false;
        FThreadMode = AThreadCount > 0;
        FWorking = true;
        FPaused = false;
        if (FThreadMode) {
            while (FPendingTasks > 0) {
                StartNextTask();
                if (--AThreadCount <= 0)
                    break;
            }
            return;
        }
    }
    // On the calling thread the tasks convert one after another without the lock, so that a Stop
    // from another thread takes it at once and breaks the running task off.
    while (FPendingTasks > 0)
        StartNextTask();
}

void TCustomEncoder::StartNextTask()
{
    TFFmpeg* task = nullptr;
    {
        QMutexLocker lock(&FTerminateLock);
        if (FPendingTasks <= 0)
            return;
        --FPendingTasks;
        task = Task(FCurrentTask);
        ++FCurrentTask;
        task->ReportInterval = Int64(FProgressInterval) * 1000;
        if (FThreadMode) {
            if (TThread* worker = task->StartConvert(true, FThreadPriority))
                worker->Start();
            return;
        }
    }
    // Converts the whole task here; a task that a Stop ended meanwhile is refused.
    task->StartConvert(false, FThreadPriority);
}

// Delivers one end report from a thread of its own; the final report (TaskIndex -1) waits until
// every task report before it has been delivered.
class TEncoderTerminateThread : public TThread {
public:
    TEncoderTerminateThread(TCustomEncoder* ASender, const TTerminateEvent& AOnTerminate, const TTerminateInfo& AInfo,
                            bool ACheckThreadTerminated, bool ATriggerEventInMainThread)
        : FOnTerminate(AOnTerminate), FSender(ASender), FTerminateInfo(AInfo),
          FCheckThreadTerminated(ACheckThreadTerminated), FTriggerEventInMainThread(ATriggerEventInMainThread) {}
    ~TEncoderTerminateThread() override { StopBeforeDestruction(); }

    // True while this thread's handler runs on the calling thread (this thread itself, or the main
    // thread that serves its Synchronize): the caller is inside the report and cannot wait for it.
    bool DeliveringHere() const
    {
        for (const TEncoderTerminateThread* t : Delivering)
            if (t == this)
                return true;
        return false;
    }
    // Lets the report end on its own: it touches the encoder no more, and frees itself when done.
    void Release()
    {
        FReleased = true;
        SetFreeOnTerminate(true);
    }
protected:
    void Execute() override
    {
        if (FCheckThreadTerminated)
            while (FSender->FPendingReports > 0 && !Terminated())
                QThread::msleep(10);
        const TScopeExit done([this] { Done(); });
        if (FOnTerminate) {
            auto deliver = [this] {
                Delivering.push_back(this);
                const TScopeExit delivered([] { Delivering.pop_back(); });
                FOnTerminate(FSender, FTerminateInfo);
            };
            if (FTriggerEventInMainThread)
                Synchronize(deliver);
            else
                deliver();
        }
    }
private:
    void Done()
    {
        // A handler that cleared the tasks or freed the encoder has released this thread.
        if (FReleased)
            return;
        if (!FCheckThreadTerminated)
            --FSender->FPendingReports;
        FSender->FThreadTerminated = true;
    }
    // The reports whose handlers run on this thread now, innermost last.
    static thread_local std::vector<const TEncoderTerminateThread*> Delivering;
    TTerminateEvent FOnTerminate;
    TCustomEncoder* FSender;
    TTerminateInfo FTerminateInfo;
    bool FCheckThreadTerminated;
    bool FTriggerEventInMainThread;
    std::atomic<bool> FReleased{false};
};

thread_local std::vector<const TEncoderTerminateThread*> TEncoderTerminateThread::Delivering;

void TCustomEncoder::StartNotifyThread(const TTerminateInfo& AInfo, bool AWaitForReports)
{
    if (!AWaitForReports) {
        FThreadTerminated = false;
        ++FPendingReports;
    }
    auto t = std::make_unique<TEncoderTerminateThread>(this, OnTerminate, AInfo, AWaitForReports, FTriggerEventInMainThread);
    TThread* raw = t.get();
    {
        std::lock_guard l(FNotifyMutex);
        FNotifyThreads.push_back(std::move(t));
    }
    raw->Start();
}

void TCustomEncoder::FreeNotifyThreads()
{
    std::vector<std::unique_ptr<TEncoderTerminateThread>> threads;
    {
        std::lock_guard l(FNotifyMutex);
        threads.swap(FNotifyThreads);
    }
    for (auto& t : threads) {
        if (t->DeliveringHere()) {
            // Called from inside this report's handler (ClearTasks or freeing the encoder in the
            // final report): waiting for it would wait for ourselves. It ends after the handler.
            t->Release();
            t.release();
        } else if (!t->Finished()) {
            t->WaitFor();   // on the main thread this keeps serving their calls
        }
    }
    threads.clear();
}

void TCustomEncoder::FinalReport()
{
    if (OnTerminate) {
        FTerminateInfo = TTerminateInfo{-1, true, false, String()};
        if (!FThreadMode && FWorking) {
            OnTerminate(this, FTerminateInfo);
            FTerminated = true;
            return;
        }
    }
    // Ended before the report leaves: its handler already sees the ended state and may clear the
    // tasks or free the encoder, so nothing here touches the encoder after the report has left.
    FTerminated = true;
    if (OnTerminate)
        StartNotifyThread(FTerminateInfo, true);
}

void TCustomEncoder::DoTerminate(TFFmpeg* ATask)
{
    QMutexLocker lock(&FTerminateLock);
    FThreadTerminated = true;
    if (!ATask) {
        FinalReport();
        return;
    }
    if (OnTerminate) {
        FTerminateInfo = TTerminateInfo{GetTaskIndex(ATask), ATask->Finished(), ATask->FatalException(), ATask->FatalMessage()};
        if (!FThreadMode && FWorking)
            OnTerminate(this, FTerminateInfo);
        else
            StartNotifyThread(FTerminateInfo, false);
    }
    ++FCompleteTasks;
    if (FPendingTasks > 0) {
        if (FThreadMode)
            StartNextTask();
    } else if (TasksCount() <= FCompleteTasks) {
        FinalReport();
    }
}

void TCustomEncoder::DoProgress(TFFmpeg* ATask, int AFileIndex, int AFrameNumber, int AFPS, float AQuality,
                                float ABitRate, Int64 ACurrentSize, Int64 ACurrentDuration, Int64 ATotalDuration)
{
    QMutexLocker lock(&FProgressLock);
    if (!OnProgress)
        return;
    FProgressInfo = TProgressInfo{GetTaskIndex(ATask), AFileIndex, AFrameNumber, AFPS, AQuality, ABitRate,
                                  ACurrentSize, ACurrentDuration, ATotalDuration};
    TProgressEvent h = OnProgress;
    if (FTriggerEventInMainThread)
        CallInMainThread([&] { h(this, &FProgressInfo); });
    else
        h(this, &FProgressInfo);
}

void TCustomEncoder::DoAudioHook(TFFmpeg* ATask, Int64 APTS, uint8_t* ASample, int ASize, int ASampleRate,
                                 int AChannels, int ASampleFormat)
{
    QMutexLocker lock(&FAudioHookLock);
    if (!OnAudioHook)
        return;
    OnAudioHook(this, GetTaskIndex(ATask), APTS, ASample, ASize, ASampleRate, AChannels, ASampleFormat);
}

void TCustomEncoder::Stop(bool AWaitForStop)
{
    // Under the lock, so that no task is half-way through being started while the tasks are
    // stopped below; a report running on another thread may hold it while it waits for the main
    // thread, which keeps serving it meanwhile.
    LockServing(FTerminateLock);
    FPendingTasks = 0;
    FTerminateLock.unlock();
    if (!FWorking)
        return;
    // Not under FTerminateLock: a stopped task reports its end through DoTerminate, which takes it.
    for (size_t i = 0; i < FFFmpegList.size(); ++i)
        FFFmpegList[i]->StopOrFinish(AWaitForStop);
}

void TCustomEncoder::Pause()
{
    if (FWorking && !FPaused) {
        for (auto& t : FFFmpegList)
            t->Pause();
        FPaused = true;
    }
}

void TCustomEncoder::Resume()
{
    if (FWorking && FPaused) {
        for (auto& t : FFFmpegList)
            t->Resume();
        FPaused = false;
    }
}

void TCustomEncoder::ApplyPostHooksToTasks()
{
    TPostHooks h = (FPreview ? phPreview : 0) | (FPreviewBitmap ? phBitmap : 0);
    for (auto& t : FFFmpegList)
        t->SetPostHooks(h);
}

void TCustomEncoder::SetPreview(bool v)
{
    FPreview = v;
    ApplyPostHooksToTasks();
}

void TCustomEncoder::SetPreviewBitmap(bool v)
{
    FPreviewBitmap = v;
    ApplyPostHooksToTasks();
}
