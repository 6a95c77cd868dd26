#pragma once
// FFmpeg objects owned by std::unique_ptr from the moment they are made, so that every early
// return and every exception frees them. The deleters call the entries bound at run time (a
// library unloaded meanwhile leaves its object unfreed rather than calling an empty entry); they
// are defined out of line so that this header needs no FFmpeg header and the engine's public
// header can hold owned objects.
#include <cstdint>
#include <cstdio>
#include <memory>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct AVAudioFifo;
struct AVFilterGraph;
struct AVBSFContext;
struct SwsContext;
struct AVDictionary;

namespace ffowned {

struct FormatContextDeleter { void operator()(AVFormatContext* p) const; };
// An opened input: closed with the protocol handle it was opened through.
struct InputContextDeleter { void operator()(AVFormatContext* p) const; };
// An output being set up or written: its file (when the format has one) is closed with it. What
// becomes of the file on disk is the engine's business (CloseOutputContext).
struct OutputContextDeleter { void operator()(AVFormatContext* p) const; };
struct CodecContextDeleter { void operator()(AVCodecContext* p) const; };
struct FrameDeleter { void operator()(AVFrame* p) const; };
struct PacketDeleter { void operator()(AVPacket* p) const; };
struct ResamplerDeleter { void operator()(SwrContext* p) const; };
struct AudioFifoDeleter { void operator()(AVAudioFifo* p) const; };
struct FilterGraphDeleter { void operator()(AVFilterGraph* p) const; };
struct BitstreamFilterDeleter { void operator()(AVBSFContext* p) const; };
struct ScalerDeleter { void operator()(SwsContext* p) const; };
struct DictionaryDeleter { void operator()(AVDictionary* p) const; };
// A block of av_malloc.
struct AVMemoryDeleter { void operator()(void* p) const; };
// Sample planes made by av_samples_alloc into a pointer array of av_malloc: the planes share one
// block, held by the first pointer.
struct SampleBufferDeleter { void operator()(uint8_t** p) const; };
struct FileCloser { void operator()(std::FILE* p) const { std::fclose(p); } };

}  // namespace ffowned

using FormatContextPtr = std::unique_ptr<AVFormatContext, ffowned::FormatContextDeleter>;
using InputContextPtr = std::unique_ptr<AVFormatContext, ffowned::InputContextDeleter>;
using OutputContextPtr = std::unique_ptr<AVFormatContext, ffowned::OutputContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, ffowned::CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, ffowned::FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, ffowned::PacketDeleter>;
using ResamplerPtr = std::unique_ptr<SwrContext, ffowned::ResamplerDeleter>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, ffowned::AudioFifoDeleter>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, ffowned::FilterGraphDeleter>;
using BitstreamFilterPtr = std::unique_ptr<AVBSFContext, ffowned::BitstreamFilterDeleter>;
using ScalerPtr = std::unique_ptr<SwsContext, ffowned::ScalerDeleter>;
using DictionaryPtr = std::unique_ptr<AVDictionary, ffowned::DictionaryDeleter>;
using AVMemoryPtr = std::unique_ptr<uint8_t, ffowned::AVMemoryDeleter>;
using SampleBufferPtr = std::unique_ptr<uint8_t*, ffowned::SampleBufferDeleter>;
using OwnedFilePtr = std::unique_ptr<std::FILE, ffowned::FileCloser>;

// The address of an owned dictionary for an FFmpeg call that fills, replaces or frees it (they
// take an AVDictionary**): the owner holds what the call left there when the full expression ends.
class DictionaryOut {
public:
    explicit DictionaryOut(DictionaryPtr& Owner) : FOwner(Owner), FRaw(Owner.release()) {}
    ~DictionaryOut() { FOwner.reset(FRaw); }
    DictionaryOut(const DictionaryOut&) = delete;
    DictionaryOut& operator=(const DictionaryOut&) = delete;
    operator AVDictionary**() { return &FRaw; }

private:
    DictionaryPtr& FOwner;
    AVDictionary* FRaw;
};
