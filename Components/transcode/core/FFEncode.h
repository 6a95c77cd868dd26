#pragma once
// The encoder component: a list of conversion tasks, each one engine with its input and output
// option records, run in turn inside Start(0) (the application's way) with end reports.
#include "Components/transcode/core/FFBaseComponent.h"
#include "Components/transcode/core/FFDecode.h"
#include "Components/transcode/core/FFmpeg.h"
#include <QMutexLocker>
#include <mutex>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// ---- option records ----

struct TInputOptions {
    String FileName;
    String ForceFormat;
    Int64 TimeStart = NoTimestamp;
    int ProgramID = -1;
    String ExtOptions;
    int Tag = 0;
    void* Data = nullptr;
};
using PInputOptions = TInputOptions*;

struct TStreamInfo {
    TDateTime TimeStamp = -1.0;
    int Year = -1;
    int Track = -1;
    String Title, Author, Copyright, Comment, Album, Genre;
};

enum TOptionTargetType { ttIgnore, ttVCD, ttSVCD, ttDVD };
enum TOptionNormType { ntAuto, ntPAL, ntNTSC };
using TOptionNormDefault = TOptionNormType;   // ntPAL..ntNTSC

struct TOutputOptions {
    String FileName;
    String FileExt;
    String ForceFormat;
    int PacketSize = -1;
    int MuxRate = -1;
    float MuxDelay = -1.0f;
    float MuxPreload = -1.0f;
    String AudioCodec;
    String AudioPreset;
    bool DisableAudio = false;
    int AudioVolume = -1;
    int AudioChannels = -1;
    int AudioSampleRate = -1;
    int AudioBitrate = -1;
    int AudioBitRateTolerance = -1;
    String AudioLanguage;
    int AudioSyncMethod = 0;
    String AudioTag;
    String VideoCodec;
    String VideoPreset;
    bool DisableVideo = false;
    String FrameRate;
    String FrameSize;
    String FrameAspectRatio;
    int GroupPictureSize = -1;
    int VideoBitrate = -1;
    int VideoMaxRate = -1;
    int VideoMinRate = -1;
    int VideoBitRateTolerance = -1;
    int VideoBufSize = -1;
    int VideoSyncMethod = -1;
    String VideoTag;
    String VideoFilters;
    String VideoLanguage;
    String SubtitleCodec;
    String SubtitlePreset;
    bool DisableSubtitle = false;
    String SubtitleLanguage;
    bool InputSync = false;
    bool CopyTimestamp = false;
    Int64 TimeStart = NoTimestamp;
    Int64 TimeLength = NoTimestamp;
    TStreamInfo Info;
    TOptionTargetType TargetType = ttIgnore;
    TOptionNormType NormType = ntAuto;
    TOptionNormDefault NormDefault = ntPAL;
    bool AudioHook = false;
    bool VideoInputHook = false;
    bool VideoOutputHook = false;
    int VideoHookBitsPixel = 24;
    bool Join = false;
    String ExtOptions;
    int Tag = 0;
    void* Data = nullptr;
};
using POutputOptions = TOutputOptions*;

void InitInputOptions(TInputOptions& AOptions);
void InitOutputOptions(TOutputOptions& AOptions);
// Lines "name=value" separated by LF, CR, CRLF or the six characters "<CRLF>".
QList<QPair<String, String>> SplitOptionText(const String& AText);
TInputOptions InputOptionsFromText(const String& AText);
TOutputOptions OutputOptionsFromText(const String& AText);
// Hands ExtOptions lines to the engine; stream-building names are left to the output stages.
void ApplyExtOptions(TCustomFFmpeg* AEngine, const String& AExtOptions, bool AWithCodecs);
void ApplyInputOptions(TCustomFFmpeg* AEngine, const TInputOptions& AOptions);
// Stage 1 of an output record (before the output is opened); answers the working list of
// per-stream option lines that stage 3 consumes.
QList<QPair<String, String>> ApplyOutputOptions(TCustomFFmpeg* AEngine, const TOutputOptions& AOptions);
// Stage 3: the extra streams the record's ExtOptions asks for (after the output is opened).
void ApplyExtraStreams(TCustomFFmpeg* AEngine, const TOutputOptions& AOptions, QList<QPair<String, String>>& AList);

// ---- reports ----

struct TProgressInfo {
    int TaskIndex = 0;
    int FileIndex = 0;
    int FrameNumber = 0;
    int FPS = 0;
    float Quality = 0;
    float BitRate = 0;
    Int64 CurrentSize = 0;
    Int64 CurrentDuration = 0;
    Int64 TotalDuration = 0;
};
using PProgressInfo = TProgressInfo*;

struct TTerminateInfo {
    int TaskIndex = 0;
    bool Finished = false;
    bool Exception = false;
    String ExceptionMsg;
};

struct TPreviewInfo {
    int TaskIndex = 0;
    TBitmap* Bitmap = nullptr;
    int FrameNumber = 0;
    Int64 PTS = 0;
};

// A picture hook's report: the bitmap may be changed (Update keeps the change), StopHook ends
// the hook for the rest of the run.
struct THookInfo {
    int TaskIndex = 0;
    TBitmap* Bitmap = nullptr;
    int FrameNumber = 0;
    Int64 PTS = 0;
    bool Update = true;
    bool StopHook = false;
};
using PHookInfo = THookInfo*;

class TCustomEncoder;
class TThread;
class TEncoderTerminateThread;
class TStream;
using TTerminateEvent = std::function<void(TObject* Sender, const TTerminateInfo& ATerminateInfo)>;
using TProgressEvent = std::function<void(TObject* Sender, PProgressInfo AProgressInfo)>;
using TAudioHookEvent = std::function<void(TObject* Sender, int ATaskIndex, Int64 APTS, uint8_t* ASample, int ASize,
                                           int ASampleRate, int AChannels, int ASampleFormat)>;
using TBeforeFindStreamInfoEvent = std::function<void(TObject* Sender, AVFormatContext* AFormatContext)>;
using TPreviewBitmapEvent = std::function<void(TObject* Sender, const TPreviewInfo& APreviewInfo)>;
using TEncoderVideoHookEvent = std::function<void(TObject* Sender, PHookInfo AHookInfo)>;

// One task: the engine with its parent, its input decoders and its stored option records.
class TFFmpeg : public TCustomFFmpeg {
public:
    TFFmpeg(int AMaxFiles, TCustomEncoder* AParent);
    ~TFFmpeg() override;
    // Input and output file slots of the task, fixed when it was made.
    int FileSlots() const { return int(FInputOptions.size()); }
    TCustomEncoder* FParent;
    std::vector<TFFDecoder*> FDecoders;
    std::vector<std::unique_ptr<TInputOptions>> FInputOptions;
    std::vector<std::unique_ptr<TOutputOptions>> FOutputOptions;

protected:
    void BeforeReleaseInputs() override;
};

class TCustomEncoder : public TFFBaseComponent {
    Q_OBJECT
public:
    explicit TCustomEncoder(TComponent* AOwner = nullptr);
    ~TCustomEncoder() override;

    bool AVLibLoaded() const;
    bool LoadAVLib(const TPathFileName& APath);
    void UnloadAVLib();

    int AddTask(const String& AFileName, PInputOptions AOptions = nullptr);
    int AddTask(const String& AFileName, const String& AExtOptions);
    int AddTask(TStream* AStream, const String& APrivateData, PInputOptions AOptions = nullptr);
    bool AddInputFile(int ATaskIndex, const String& AFileName, PInputOptions AOptions = nullptr);
    bool AddInputFile(int ATaskIndex, const String& AFileName, const String& AExtOptions);
    bool SetOutputFile(int ATaskIndex, const String& AFileName, POutputOptions AOptions = nullptr);
    bool SetOutputFile(int ATaskIndex, const String& AFileName, const String& AExtOptions);
    bool SetOutputStream(int ATaskIndex, TStream* AStream, const String& APrivateData, POutputOptions AOptions = nullptr);
    TOutputOptions GetOutputOptions(int ATaskIndex, int AFileIndex);
    void RemoveTask(int ATaskIndex);
    void Exchange(int ATaskIndex1, int ATaskIndex2);
    int GetTaskIndex(TFFmpeg* AFFmpeg) const;
    void ClearTasks();

    void Start(int AThreadCount);
    void Stop(bool AWaitForStop = false);
    void Pause();
    void Resume();

    String LastErrMsg() const { return FLastErrMsg; }
    void* UserData() const { return FData; }
    void SetUserData(void* v) { FData = v; }
    int CustomMaxFiles() const { return FCustomMaxFiles; }
    void SetCustomMaxFiles(int v) { FCustomMaxFiles = v; }
    bool HaltOnInvalidOption() const { return FHaltOnInvalidOption; }
    void SetHaltOnInvalidOption(bool v) { FHaltOnInvalidOption = v; }
    int ProgressInterval() const { return FProgressInterval; }
    void SetProgressInterval(int v) { FProgressInterval = v <= 100 ? 100 : v; }
    int ReadTimeout() const { return FReadTimeout; }
    void SetReadTimeout(int v) { FReadTimeout = v; }
    bool TriggerEventInMainThread() const { return FTriggerEventInMainThread; }
    void SetTriggerEventInMainThread(bool v) { FTriggerEventInMainThread = v; }
    // The priority of the worker threads of a threaded run.
    TThreadPriority ThreadPriority() const { return FThreadPriority; }
    void SetThreadPriority(TThreadPriority v) { FThreadPriority = v; }
    int Verbose() const { return FVerbose; }
    void SetVerbose(int v) { FVerbose = v; }
    bool Preview() const { return FPreview; }
    void SetPreview(bool v);
    bool PreviewBitmap() const { return FPreviewBitmap; }
    void SetPreviewBitmap(bool v);
    bool Terminated() const { return FTerminated; }
    bool Working() const { return FWorking; }
    bool Paused() const { return FPaused; }
    int TasksCount() const { return int(FFFmpegList.size()); }
    TFFDecoder* Decoder() const { return FDecoder; }
    TFFmpeg* Task(int i) const { return FFFmpegList[size_t(i)].get(); }

    TTerminateEvent OnTerminate;
    TProgressEvent OnProgress;
    friend class TEncoderTerminateThread;
    TAudioHookEvent OnAudioHook;
    TBeforeFindStreamInfoEvent OnBeforeFindStreamInfo;
    TPreviewBitmapEvent OnPreviewBitmap;
    TEncoderVideoHookEvent OnVideoInputHook;
    TEncoderVideoHookEvent OnVideoOutputHook;

protected:
    virtual void DoInputVideoHook(TFFmpeg* ATask, TBitmap* ABitmap, int AFrameNumber, Int64 APTS, bool& AUpdate, bool& AStopHook);
    virtual void DoOutputVideoHook(TFFmpeg* ATask, TBitmap* ABitmap, int AFrameNumber, Int64 APTS, bool& AUpdate, bool& AStopHook);
    virtual void DoPreviewBitmap(TFFmpeg* ATask, TBitmap* ABitmap, int AFrameNumber, Int64 APTS);
    virtual void DoProgress(TFFmpeg* ATask, int AFileIndex, int AFrameNumber, int AFPS, float AQuality,
                            float ABitRate, Int64 ACurrentSize, Int64 ACurrentDuration, Int64 ATotalDuration);
    virtual void DoTerminate(TFFmpeg* ATask);
    void DoAudioHook(TFFmpeg* ATask, Int64 APTS, uint8_t* ASample, int ASize, int ASampleRate, int AChannels,
                     int ASampleFormat);

private:
    void CheckWorking(const char* AOperation) const;
    TFFmpeg* CreateTask();
    void WireTask(TFFmpeg* ATask);
    // Raises the engine's exception when the file cannot be opened (the slot's options forgotten).
    void OpenInput(TFFmpeg* ATask, const String& AFileName, PInputOptions AOptions);
    // The component's public boundary: runs AStep, and turns an exception of the engine into False
    // and its message in LastErrMsg.
    template <class F>
    bool Answer(F&& AStep)
    {
        try {
            AStep();
            return true;
        } catch (const Exception& e) {
            FLastErrMsg = e.Message();
            return false;
        }
    }
    void StartNextTask();
    void FinalReport();
    void ApplyPostHooksToTasks();
    // Starts a notification thread that delivers a copy of AInfo (after every earlier task report
    // when AWaitForReports is set).
    void StartNotifyThread(const TTerminateInfo& AInfo, bool AWaitForReports);
    // Waits until every notification thread has ended and frees them.
    void FreeNotifyThreads();

    String FLastErrMsg;
    void* FData = nullptr;
    int FCustomMaxFiles = 20;
    bool FHaltOnInvalidOption = true;
    // Set from any thread, a handler of the run's reports included.
    std::atomic<bool> FPreview{false};
    std::atomic<bool> FPreviewBitmap{false};
    int FProgressInterval = 500;
    int FReadTimeout = 10000;
    bool FTriggerEventInMainThread = true;
    TThreadPriority FThreadPriority = tpNormal;
    int FVerbose = 1;
    TProgressInfo FProgressInfo;
    TTerminateInfo FTerminateInfo;
    TPreviewInfo FPreviewInfo;
    THookInfo FVideoHookInfo;
    // Standard locks rather than Qt's: ThreadSanitizer sees these, and not the ones inside Qt.
    std::mutex FAudioHookLock, FPreviewLock, FProgressLock, FVideoHookLock;
    std::recursive_mutex FTerminateLock;
    std::atomic<bool> FThreadTerminated{false};
    std::atomic<int> FPendingReports{0};          // task reports handed to notification threads
    std::mutex FNotifyMutex;
    std::vector<std::unique_ptr<TEncoderTerminateThread>> FNotifyThreads;
    TFFDecoder* FDecoder = nullptr;
    std::vector<std::unique_ptr<TFFmpeg>> FFFmpegList;
    int FCompleteTasks = 0;
    int FCurrentTask = -1;
    std::atomic<int> FPendingTasks{0};
    std::atomic<bool> FTerminated{false};
    bool FThreadMode = false;
    std::atomic<bool> FWorking{false};
    bool FPaused = false;
};

class TFFEncoder : public TCustomEncoder {
    Q_OBJECT
public:
    explicit TFFEncoder(TComponent* AOwner = nullptr) : TCustomEncoder(AOwner) {}
};
