#pragma once
// FFmpeg objects owned by std::unique_ptr from the moment they are made, so that every early
// return and every exception frees them. The deleters call the entries bound at run time.
#include "Components/transcode/FFmpegApi.h"

#include <memory>

namespace ffowned {

struct FormatContextDeleter {
    void operator()(AVFormatContext* p) const { ff::avformat_free_context(p); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* p) const { ff::avcodec_free_context(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* p) const { ff::av_frame_free(&p); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { ff::av_packet_free(&p); }
};
struct ResamplerDeleter {
    void operator()(SwrContext* p) const { ff::swr_free(&p); }
};
struct AudioFifoDeleter {
    void operator()(AVAudioFifo* p) const { ff::av_audio_fifo_free(p); }
};
struct FilterGraphDeleter {
    void operator()(AVFilterGraph* p) const { ff::avfilter_graph_free(&p); }
};
struct BitstreamFilterDeleter {
    void operator()(AVBSFContext* p) const { ff::av_bsf_free(&p); }
};

}  // namespace ffowned

using FormatContextPtr = std::unique_ptr<AVFormatContext, ffowned::FormatContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, ffowned::CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, ffowned::FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, ffowned::PacketDeleter>;
using ResamplerPtr = std::unique_ptr<SwrContext, ffowned::ResamplerDeleter>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, ffowned::AudioFifoDeleter>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, ffowned::FilterGraphDeleter>;
using BitstreamFilterPtr = std::unique_ptr<AVBSFContext, ffowned::BitstreamFilterDeleter>;
