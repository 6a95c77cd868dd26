/*
 * Releases FFmpeg objects for the owning pointers, each deleter first testing that a library entry
 * it needs is bound. Inputs and outputs also give up their I/O handles, by way of the "unicode"
 * protocol's own close where it opened them. Calls that take a pointer's address null only the
 * deleter's own parameter, not the owner.
 */
#include "Components/transcode/core/private/FFOwned.h"

#include "Components/transcode/core/FFmpegApi.h"
#include "Components/transcode/core/UnicodeProtocol.h"

namespace ffowned {

void FormatContextDeleter::operator()(AVFormatContext* p) const
{
    if (ff::avformat_free_context)
        ff::avformat_free_context(p);
}

void InputContextDeleter::operator()(AVFormatContext* p) const
{
    if (ff::avformat_close_input)
        CloseInputContext(&p);
}

void OutputContextDeleter::operator()(AVFormatContext* p) const
{
    if (!ff::avformat_free_context)
        return;
    // The file is closed before the context because avformat_free_context leaves pb open. Formats
    // with AVFMT_NOFILE have no file here to close.
    if (p->oformat && !(p->oformat->flags & AVFMT_NOFILE) && p->pb) {
        // The URL tells who made pb: a prefixed one came from UnicodeOpen and has a TUnicodeFile
        // to delete, which avio_closep knows nothing of.
        if (IsUnicodeURL(p->url))
            UnicodeClose(&p->pb);
        else
            ff::avio_closep(&p->pb);
    }
    ff::avformat_free_context(p);
}

void CodecContextDeleter::operator()(AVCodecContext* p) const
{
    if (!ff::avcodec_free_context)
        return;
    // A second pass's statistics belong to whoever set them: freeing the context leaves them.
    if (ff::av_freep)
        ff::av_freep(&p->stats_in);
    ff::avcodec_free_context(&p);
}

void FrameDeleter::operator()(AVFrame* p) const
{
    if (ff::av_frame_free)
        ff::av_frame_free(&p);
}

void PacketDeleter::operator()(AVPacket* p) const
{
    if (ff::av_packet_free)
        ff::av_packet_free(&p);
}

void ResamplerDeleter::operator()(SwrContext* p) const
{
    if (ff::swr_free)
        ff::swr_free(&p);
}

void AudioFifoDeleter::operator()(AVAudioFifo* p) const
{
    if (ff::av_audio_fifo_free)
        ff::av_audio_fifo_free(p);
}

void FilterGraphDeleter::operator()(AVFilterGraph* p) const
{
    if (ff::avfilter_graph_free)
        ff::avfilter_graph_free(&p);
}

void BitstreamFilterDeleter::operator()(AVBSFContext* p) const
{
    if (ff::av_bsf_free)
        ff::av_bsf_free(&p);
}

void ScalerDeleter::operator()(SwsContext* p) const
{
    if (ff::sws_freeContext)
        ff::sws_freeContext(p);
}

void DictionaryDeleter::operator()(AVDictionary* p) const
{
    if (ff::av_dict_free)
        ff::av_dict_free(&p);
}

void AVMemoryDeleter::operator()(void* p) const
{
    if (ff::av_free)
        ff::av_free(p);
}

void SampleBufferDeleter::operator()(uint8_t** p) const
{
    if (!ff::av_freep)
        return;
    // The samples go first, since their address is stored in the pointer array that the next call
    // frees.
    ff::av_freep(&p[0]);
    ff::av_freep(&p);
}

}  // namespace ffowned
