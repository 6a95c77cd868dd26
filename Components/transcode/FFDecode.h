/*
 * Holds an opened AVFormatContext together with facts cached from it, such as stream counts, first
 * stream indexes and file size. TCustomDecoder answers simple getters from those cached fields,
 * and -1 in them means nothing has been filled in yet. Both the open/close side (CloseFile) and
 * the refresh side (UpdateFileInfo) are virtual, and TFFDecoder overrides the two to tie its own
 * seek and start state to the same cycle. Stream details travel in plain value structs whose
 * initial values stand for unknown.
 */
#pragma once
// The decoder component: opens a media file through FFmpeg and describes its container and streams.
// This part covers probing (LoadFile, attaching an engine's input, the stream descriptions).
#include "Components/transcode/FFBaseComponent.h"
#include "Components/transcode/FFLoad.h"

struct AVFormatContext;

// Numbers start at -1 rather than 0, since a start time of 0 is a legitimate value; texts start
// empty.
struct TFileStreamInfo {
    Int64 StartTime = -1;
    Int64 Duration = -1;
    int BitRate = -1;
    Int64 TimeStamp = -1;
    int Year = -1;
    int Track = -1;
    String Title, Author, Copyright, Comment, Album, Genre;
};

struct TAudioStreamInfo {
    String Language;
    String CodecName;
    Int64 StartTime = -1, Duration = -1, StartTimeScaled = -1, DurationScaled = -1;
    // -1 equals AV_SAMPLE_FMT_NONE in FFmpeg, whereas 0 is a real sample format, so test for
    // negative values.
    int BitRate = -1, Channels = -1, SampleRate = -1, SampleFormat = -1;
};

struct TVideoStreamInfo {
    String Language;
    String CodecName;
    Int64 StartTime = -1, StartTimeScaled = -1, Duration = -1, DurationScaled = -1;
    int BitRate = -1, Height = -1, Width = -1;
    float AspectRatio = 0;
    int PixFmt = -1;
    // 0/0 marks an unknown rate; check the denominator before dividing.
    int FrameRateNum = 0, FrameRateDen = 0;
};

class TCustomDecoder : public TFFBaseComponent {
    Q_OBJECT
public:
    explicit TCustomDecoder(TComponent* AOwner = nullptr);
    ~TCustomDecoder() override;

    bool AVLibLoaded() const;
    bool LoadAVLib(const TPathFileName& APath);
    void UnloadAVLib();

    bool LoadFile(const String& AFileName, const String& AFormatName = String());
    // By C++ rules a call made while ~TCustomDecoder runs reaches this version, not the TFFDecoder
    // override.
    virtual void CloseFile();

    // Hands out the live pointer, not a copy; it must not be used once the file is closed.
    AVFormatContext* FileHandle() const { return FFileHandle; }
    void SetFileHandle(AVFormatContext* AContext);

    String FileName() const;
    Int64 FileSize() const { return FFileSize; }
    String ForceFormat() const { return FForceFormat; }
    String FormatName() const;
    String FormatLongName() const;
    // 0 is a real answer here, a file without streams, while -1 means the count has not been
    // taken.
    int StreamCount() const { return FStreamCount; }
    int ProgramCount() const { return FProgramCount; }
    int AudioStreamCount() const { return FAudioStreamCount; }
    int VideoStreamCount() const { return FVideoStreamCount; }
    int SubtitleStreamCount() const { return FSubtitleStreamCount; }
    int FirstAudioStreamIndex() const { return FFirstAudioStreamIndex; }
    int FirstVideoStreamIndex() const { return FFirstVideoStreamIndex; }
    int FirstSubtitleStreamIndex() const { return FFirstSubtitleStreamIndex; }
    TFileStreamInfo FileStreamInfo();
    bool IsAudioStream(int AStreamIndex) const;
    bool IsVideoStream(int AStreamIndex) const;
    bool IsSubtitleStream(int AStreamIndex) const;
    bool GetAudioStreamInfo(int AStreamIndex, TAudioStreamInfo& AInfo);
    bool GetVideoStreamInfo(int AStreamIndex, TVideoStreamInfo& AInfo);
    // There is no success flag, unlike GetAudioStreamInfo, so test FirstAudioStreamIndex for a
    // negative value first.
    TAudioStreamInfo FirstAudioStreamInfo();
    TVideoStreamInfo FirstVideoStreamInfo();
    String LastErrMsg() const { return FLastErrMsg; }

protected:
    virtual void UpdateFileInfo();
    void Error(int ALevel, const String& AMsg);
    bool CheckFile(bool ALog = true) const;
    int CheckStream(int AStreamIndex, int AType, const char* AKindText);

    AVFormatContext* FFileHandle = nullptr;
    bool FOwnHandle = false;
    String FLastErrMsg;
    String FForceFormat;
    Int64 FFileSize = -1;
    int FStreamCount = -1, FProgramCount = -1;
    int FAudioStreamCount = -1, FVideoStreamCount = -1, FSubtitleStreamCount = -1;
    int FFirstAudioStreamIndex = -1, FFirstVideoStreamIndex = -1, FFirstSubtitleStreamIndex = -1;
};

class TFFDecoder : public TCustomDecoder {
    Q_OBJECT
public:
    explicit TFFDecoder(TComponent* AOwner = nullptr);
    void CloseFile() override;

    int DesireAudioChannels() const { return FDesireAudioChannels; }
    void SetDesireAudioChannels(int v) { FDesireAudioChannels = v; }
    int DesireAudioSampleRate() const { return FDesireAudioSampleRate; }
    void SetDesireAudioSampleRate(int v) { FDesireAudioSampleRate = v; }
    int SeekIndex() const { return FSeekIndex; }
    Int64 StartTime() const { return FStartTime; }

protected:
    void UpdateFileInfo() override;

private:
    int FSeekIndex = -1;
    Int64 FStartTime = 0;
    // These two defaults match the 2 channels and 44100 Hz that the engine's ResetOptions sets.
    int FDesireAudioChannels = 2;
    int FDesireAudioSampleRate = 44100;
};
