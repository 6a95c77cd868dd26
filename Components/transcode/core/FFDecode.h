#pragma once
// The decoder component: opens a media file through FFmpeg and describes its container and streams.
// This part covers probing (LoadFile, attaching an engine's input, the stream descriptions).
#include "Components/transcode/core/FFBaseComponent.h"
#include "Components/transcode/core/FFLoad.h"
#include "Components/transcode/core/private/FFOwned.h"
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
class TBitmap;
class TFormatConverter;
struct TDIBInfo;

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
    int BitRate = -1, Channels = -1, SampleRate = -1, SampleFormat = -1;
};

struct TVideoStreamInfo {
    String Language;
    String CodecName;
    Int64 StartTime = -1, StartTimeScaled = -1, Duration = -1, DurationScaled = -1;
    int BitRate = -1, Height = -1, Width = -1;
    float AspectRatio = 0;
    int PixFmt = -1;
    int FrameRateNum = 0, FrameRateDen = 0;
};

struct TSubtitleStreamInfo {
    String Language;
    String CodecName;
};

struct TFrameInfo {
    int PixFmt = -1;
    int Width = 0, Height = 0;
    bool IsKeyFrame = false;
    int PictureType = 0;
    Int64 PTS = Int64(0x8000000000000000ULL);
    Int64 OriginalDTS = Int64(0x8000000000000000ULL), OriginalPTS = Int64(0x8000000000000000ULL);
    int StreamIndex = -1;
    Int64 Position = -1;
    bool Ready = false;
    AVFrame* Picture = nullptr;   // the decoded picture (owned by the decoder)
    int Size = 0;                 // its byte size
};

struct TWaveInfo {
    int Channels = 0, SampleRate = 0, SampleFormat = -1, BytesPerSample = 0, BytesPerSecond = 0;
    Int64 PTS = Int64(0x8000000000000000ULL);
    Int64 OriginalDTS = Int64(0x8000000000000000ULL), OriginalPTS = Int64(0x8000000000000000ULL);
    int StreamIndex = -1;
    bool Ready = false;
    uint8_t* Buffer = nullptr;    // valid until the next decode
    int Size = 0;
    Int64 Duration = 0;
};

enum TSeekFlag { sfBackward = 1, sfByte = 2, sfAny = 4, sfFrame = 8 };
using TSeekFlags = int;

// Metadata key names as FileInfoText shows them.
String TranslateMetadataKey(const String& AKey);

class TCustomDecoder : public TFFBaseComponent {
    Q_OBJECT
public:
    explicit TCustomDecoder(TComponent* AOwner = nullptr);
    ~TCustomDecoder() override;

    bool AVLibLoaded() const;
    bool LoadAVLib(const TPathFileName& APath);
    void UnloadAVLib();

    bool LoadFile(const String& AFileName, const String& AFormatName = String());
    virtual void CloseFile();

    AVFormatContext* FileHandle() const { return FFileHandle; }
    void SetFileHandle(AVFormatContext* AContext);

    String FileName() const;
    Int64 FileSize() const { return FFileSize; }
    String ForceFormat() const { return FForceFormat; }
    String FormatName() const;
    String FormatLongName() const;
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
    bool GetSubtitleStreamInfo(int AStreamIndex, TSubtitleStreamInfo& AInfo);
    TAudioStreamInfo FirstAudioStreamInfo();
    TVideoStreamInfo FirstVideoStreamInfo();
    TSubtitleStreamInfo FirstSubtitleStreamInfo();
    String FileInfoText();
    String LastErrMsg() const { return FLastErrMsg; }

protected:
    virtual void UpdateFileInfo();
    void Error(int ALevel, const String& AMsg);
    bool CheckFile(bool ALog = true) const;
    int CheckStream(int AStreamIndex, int AType, const char* AKindText);

    AVFormatContext* FFileHandle = nullptr;   // the input read: opened here or handed in
    bool FOwnHandle = false;
    InputContextPtr FOwnedHandle;              // the input when opened here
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
    ~TFFDecoder() override;
    void CloseFile() override;

    bool Seek(Int64 APTS, TSeekFlags ASeekFlags = 0);
    bool Decode(int AStreamIndex = -1);
    bool DecodeNextKeyFrame(int AStreamIndex = -1);
    bool DecodePreviousFrame(int AStreamIndex = -1);
    bool DecodePreviousKeyFrame(int AStreamIndex = -1);
    bool CopyToBitmap(TBitmap* ABitmap);
    const TDIBInfo* GetBitmapPtr();
    bool DecodeAudio(int AStreamIndex = -1);
    int ReadAudio(uint8_t* ABuffer, int ACount, int AStreamIndex = -1);

    int BitmapBitsPixel() const;
    void SetBitmapBitsPixel(int v);
    // Each decoded picture is deinterlaced (a vertical blend of every line with its two
    // neighbours, on 8-bit planar YUV and grey pictures); a picture of another format logs
    // "deinterlacing failed." and switches it off.
    bool Deinterlace() const { return FDeinterlace; }
    void SetDeinterlace(bool v) { FDeinterlace = v; }
    // EOF is a C macro: the end flag reads as IsEOF.
    bool IsEOF() const { return FEOF; }
    const TFrameInfo& FrameInfo() const { return FPicture; }
    const TWaveInfo& WaveInfo() const { return FWaveInfo; }
    Int64 Position() const;
    int DesireAudioChannels() const { return FDesireAudioChannels; }
    void SetDesireAudioChannels(int v);
    int DesireAudioSampleRate() const { return FDesireAudioSampleRate; }
    void SetDesireAudioSampleRate(int v);
    int SeekIndex() const { return FSeekIndex; }
    Int64 StartTime() const { return FStartTime; }

protected:
    void UpdateFileInfo() override;

private:
    int ChooseStream(int AStreamIndex, int AType, int ACurrent);
    bool OpenCodec(CodecContextPtr& ACodec, int AStreamIndex);
    void ResetPicture();
    void ResetWave();
    void FillPicture(AVFrame* AFrame, Int64 APosition);
    // The deinterlaced copy of AFrame (in FDeintFrame), or AFrame itself when that fails.
    AVFrame* DeinterlacePicture(AVFrame* AFrame);
    Int64 FrameDuration(int AStreamIndex) const;
    // Reads the next packet of AStreamIndex into FPacket: 1 got one, 0 the reader ended (FEOFpkt
    // set), -1 failed with a message.
    int ReadPacket(int AStreamIndex);
    bool ConvertAudio(AVFrame* AFrame);
    // Grows the wave buffer; "Out of memory in DecodeAudio" when it cannot.
    bool GrowWave(size_t ASize);

    CodecContextPtr FCodec;
    int FCodecIndex = -1;
    TFormatConverter* FFormatConv = nullptr;
    int FSeekIndex = -1;
    Int64 FStartTime = 0;
    int FDecodeIndex = -1;
    bool FDeinterlace = false;
    bool FEOF = false;
    bool FEOFpkt = false;
    TFrameInfo FPicture;
    Int64 FLastPTS = Int64(0x8000000000000000ULL);
    Int64 FLastPos = -1;
    TWaveInfo FWaveInfo;
    int FDesireAudioChannels = 2;
    int FDesireAudioSampleRate = 44100;
    int FDesireAudioSampleFormat = 1;   // 16-bit signed
    int FDesireAudioIndex = -1;
    CodecContextPtr FAudioCodec;
    int FAudioCodecIndex = -1;
    PacketPtr FPacket;
    FramePtr FFrame;
    ResamplerPtr FAudioResampler;
    FramePtr FPictureFrame;             // what FPicture.Picture points at
    FramePtr FDeintFrame;               // the deinterlaced picture, its buffer reused while it fits
    std::vector<uint8_t> FResampledAudio;
    int FRemainsAudioSize = 0;
    int FAudioReadOffset = 0;
};
