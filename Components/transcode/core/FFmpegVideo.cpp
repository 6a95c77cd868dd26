// Transcoding engine: video output (picture hooks, preview, filters, encoding, statistics).
#include "Components/transcode/core/FFmpeg.h"
#include "Components/transcode/core/FFLoad.h"
#include "Components/transcode/core/FFmpegApi.h"
#include "Components/transcode/core/FrameHook.h"
#include "Components/transcode/core/FormatConverter.h"
#include "Components/transcode/core/UnicodeProtocol.h"
#include "Components/transcode/core/private/FFOwned.h"
#include "Components/transcode/core/private/FFRunMath.h"
#include "platform/rtl/ScopeGuard.h"
#include <algorithm>
#include <cmath>
#include <cstring>

using ffrun::Round;
using ffrun::TimeBaseQ;

// ---------------------------------------------------------------- video

namespace {
// The quantiser a picture was coded with, in lambda units: the base of the parameters its decoder
// exports plus the mean of their blocks' deltas; the picture's own quality without them.
int CodedQuality(const AVFrame* frame)
{
    const AVFrameSideData* sd = ff::av_frame_get_side_data(frame, AV_FRAME_DATA_VIDEO_ENC_PARAMS);
    if (!sd || sd->size < sizeof(AVVideoEncParams))
        return frame->quality;
    const auto* par = reinterpret_cast<const AVVideoEncParams*>(sd->data);
    double qp = par->qp;
    if (par->nb_blocks && par->blocks_offset + size_t(par->nb_blocks) * par->block_size <= sd->size) {
        double deltas = 0;
        for (unsigned i = 0; i < par->nb_blocks; ++i)
            deltas += reinterpret_cast<const AVVideoBlockParams*>(sd->data + par->blocks_offset + i * par->block_size)->delta_qp;
        qp += deltas / par->nb_blocks;
    }
    return int(std::lround(qp * FF_QP2LAMBDA));
}
} // namespace

void TCustomFFmpeg::HandleDecodedVideo(TAVInputStream* ist, AVFrame* frame)
{
    ist->errors_since_frame = 0;
    ++ist->frames_decoded;
    if (Fsame_quality)
        ist->quality = CodedQuality(frame);
    if (Fdo_deinterlace && !ist->deint_failed && DeinterlaceVideo(ist, frame))
        return;
    DeliverDecodedVideo(ist, frame);
}

void TCustomFFmpeg::DeliverDecodedVideo(TAVInputStream* ist, AVFrame* frame)
{
    ++ist->frame_number;
    Int64 ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (ts != AV_NOPTS_VALUE)
        ist->pts = ff::av_rescale_q(ts, ist->st->time_base, TimeBaseQ);
    else
        ist->pts = ist->next_pts;
    AVRational r = ist->st->avg_frame_rate.num ? ist->st->avg_frame_rate : ist->st->r_frame_rate;
    ist->next_pts = ist->pts + (r.num ? ff::av_rescale_q(1, AVRational{r.den, r.num}, TimeBaseQ) : 40000);
    EmulateRate(ist);
    if (Fstart_time != 0 && ist->pts < Fstart_time)
        return;
    PreProcessVideoFrame(ist, frame);
    for (TAVOutputStream* ost : FOutputStreams)
        if (ost->encoding_needed && ost->enc->codec_type == AVMEDIA_TYPE_VIDEO &&
            FInputStreams[size_t(ost->source_index)].get() == ist)
            FilterVideo(Foutput_files[size_t(ost->file_index)].get(), ost, ist, frame);
}

bool TCustomFFmpeg::DeinterlaceVideo(TAVInputStream* ist, AVFrame* frame)
{
    // Today's deinterlacer is a filter (yadif): a graph of its own per input stream, so that the
    // hooks see the deinterlaced picture. It gives each picture when the next one has come, and
    // the last one at the end of the input.
    if (frame && (!ist->deint_graph || frame->width != ist->deint_w || frame->height != ist->deint_h ||
                  frame->format != ist->deint_fmt)) {
        if (ist->deint_graph)
            DeinterlaceVideo(ist, nullptr);   // the pictures of the old size first
        ist->deint_graph.reset(ff::avfilter_graph_alloc());
        AVFilterGraph* graph = ist->deint_graph.get();
        AVRational sar = frame->sample_aspect_ratio.num ? frame->sample_aspect_ratio : AVRational{0, 1};
        const QByteArray args = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=%4/%5:pixel_aspect=%6/%7")
                                    .arg(frame->width).arg(frame->height).arg(frame->format)
                                    .arg(ist->st->time_base.num).arg(ist->st->time_base.den).arg(sar.num).arg(sar.den ? sar.den : 1)
                                    .toLatin1();
        AVFilterContext* yadif = nullptr;
        int r = graph ? 0 : AVERROR(ENOMEM);
        if (r >= 0)
            r = ff::avfilter_graph_create_filter(&ist->deint_src, ff::avfilter_get_by_name("buffer"), "src", args.constData(), nullptr, graph);
        if (r >= 0)
            r = ff::avfilter_graph_create_filter(&yadif, ff::avfilter_get_by_name("yadif"), "deinterlace", nullptr, nullptr, graph);
        if (r >= 0)
            r = ff::avfilter_graph_create_filter(&ist->deint_sink, ff::avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
        if (r >= 0)
            r = ff::avfilter_link(ist->deint_src, 0, yadif, 0);
        if (r >= 0)
            r = ff::avfilter_link(yadif, 0, ist->deint_sink, 0);
        if (r >= 0)
            r = ff::avfilter_graph_config(graph, nullptr);
        if (r < 0) {
            // The pictures go on as decoded.
            Log(llError, QStringLiteral("Deinterlacing failed."));
            ist->deint_graph.reset();
            ist->deint_src = ist->deint_sink = nullptr;
            ist->deint_failed = true;
            return false;
        }
        ist->deint_w = frame->width;
        ist->deint_h = frame->height;
        ist->deint_fmt = frame->format;
        if (!ist->deint_frame)
            ist->deint_frame.reset(ff::av_frame_alloc());
    }
    if (!ist->deint_graph)
        return frame == nullptr;
    int r = ff::av_buffersrc_add_frame_flags(ist->deint_src, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (r < 0)
        throw FFmpegException(ErrorText(QStringLiteral("av_buffersrc_add_frame"), r));
    const AVRational tb = ff::av_buffersink_get_time_base(ist->deint_sink);
    AVFrame* out = ist->deint_frame.get();
    while ((r = ff::av_buffersink_get_frame(ist->deint_sink, out)) >= 0) {
        // The deinterlacer counts in half the stream's ticks: back into the stream's time base.
        if (out->pts != AV_NOPTS_VALUE)
            out->pts = ff::av_rescale_q(out->pts, tb, ist->st->time_base);
        out->best_effort_timestamp = out->pts;
        DeliverDecodedVideo(ist, out);
        ff::av_frame_unref(out);
    }
    if (r != AVERROR(EAGAIN) && r != AVERROR_EOF)
        throw FFmpegException(ErrorText(QStringLiteral("av_buffersink_get_frame"), r));
    if (!frame) {
        ist->deint_graph.reset();
        ist->deint_src = ist->deint_sink = nullptr;
    }
    return true;
}

bool TCustomFFmpeg::CallVideoHook(TVideoHookEvent& AEvent, TFormatConverter& AConverter, AVFrame* frame, Int64 APTS,
                                  int AFrameNumber)
{
    // The event may change the picture, which the decoder, the filters or the encoder may still
    // reference: it gets a copy of its own. Without memory for it the picture goes on unseen.
    if (ff::av_frame_make_writable(frame) < 0) {
        Log(llError, QStringLiteral("hook buf malloc error."));
        return false;
    }
    if (!AConverter.PictureToRGB(frame->data, frame->linesize, frame->format, true, frame->height, frame->width)) {
        Log(llError, AConverter.LastErrMsg());
        return false;
    }
    bool update = true, stop = false;
    try {
        AEvent(this, AConverter.Bitmap(), AFrameNumber, APTS, update, stop);
    } catch (const Exception& e) {
        Log(llError, QStringLiteral("Error occurs VideoHook event: ") + e.Message());
        update = false;
    }
    if (update) {
        AConverter.BitmapToRGB();
        if (!AConverter.RGBToPicture(frame->data, frame->linesize, frame->format, frame->height, frame->width)) {
            Log(llError, AConverter.LastErrMsg());
            stop = true;
        }
    }
    if (stop)
        AEvent = nullptr;
    return update;
}

void TCustomFFmpeg::SetHookBitsPixel(int ABits)
{
    // Both converters take the depth at once: one they refuse ("Invalid BitsPixel %d") fails the
    // caller now, not the run half-way.
    for (std::unique_ptr<TFormatConverter>* c : {&FInputConverter, &FOutputConverter}) {
        if (!*c)
            *c = std::make_unique<TFormatConverter>();
        (*c)->SetBitsPixel(ABits);
    }
    FHookBitsPixel = ABits;
}

void TCustomFFmpeg::PreProcessVideoFrame(TAVInputStream* ist, AVFrame* frame)
{
    if (OnInputVideoHook) {
        if (!FInputConverter) {
            FInputConverter = std::make_unique<TFormatConverter>();
            FInputConverter->SetBitsPixel(FHookBitsPixel);
        }
        CallVideoHook(OnInputVideoHook, *FInputConverter, frame, ist->pts, ist->frame_number);
        return;
    }
    if (!FFirstHook)
        return;
    // The plug-ins change the picture in place: the decoder may still reference its buffers.
    if (ff::av_frame_make_writable(frame) < 0) {
        Log(llError, QStringLiteral("hook buf malloc error."));
        return;
    }
    TFrameHookPicture pic;
    for (int i = 0; i < 4; ++i) {
        pic.data[i] = frame->data[i];
        pic.linesize[i] = frame->linesize[i];
    }
    ProcessFrameHooks(FFirstHook, &pic, frame->format, frame->width, frame->height, ist->pts);
}

void TCustomFFmpeg::DoVideoStats(TAVOutputStream* ost, AVPacket* pkt)
{
    if (!Fvstats_file) {
        Fvstats_file.reset(std::fopen(Fvstats_filename.constData(), "w"));
        if (!Fvstats_file)
            throw FFmpegException(QStringLiteral("fopen fail: %1").arg(String::fromLocal8Bit(Fvstats_filename)));
    }
    FILE* vstats = Fvstats_file.get();
    AVCodecContext* enc = ost->enc.get();
    // The encoder reports quality, picture type and error of each packet as side data.
    size_t sdSize = 0;
    const uint8_t* sd = ff::av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &sdSize);
    int quality = sd && sdSize >= 5 ? int(AV_RL32(sd)) : 0;
    int pictType = sd && sdSize >= 5 ? sd[4] : 0;
    std::fprintf(vstats, "frame= %5d q= %2.1f ", ost->frame_number, double(quality) / FF_QP2LAMBDA);
    if (enc->flags & AV_CODEC_FLAG_PSNR) {
        double error = sd && sdSize >= 16 ? double(AV_RL64(sd + 8)) : 0.0;
        std::fprintf(vstats, "PSNR= %6.2f ",
                     error > 0 ? -10.0 * std::log10(error / (double(enc->width) * enc->height * 255.0 * 255.0)) : 99.0);
    }
    std::fprintf(vstats, "f_size= %6d ", pkt->size);
    double ti1 = std::max(double(ost->sync_opts) * av_q2d(enc->time_base), 0.01);
    double bitrate = double(pkt->size) * 8 / av_q2d(enc->time_base) / 1000.0;
    double avgBitrate = double(Fvideo_size) * 8 / ti1 / 1000.0;
    std::fprintf(vstats, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
                 double(Fvideo_size) / 1024, ti1, bitrate, avgBitrate);
    std::fprintf(vstats, "type= %c\n", ff::av_get_picture_type_char(AVPictureType(pictType)));
}

void TCustomFFmpeg::RunPostHooks(AVFrame* frame, int AFrameNumber, Int64 APTS)
{
    // The set is read under PostHookLock, and a failed hook is dropped under it, bit by bit; the
    // handler and the window are called without it: they wait for the main thread, which may be
    // changing the set meanwhile (a change made from the handler itself stays).
    TPostHooks hooks;
    {
        std::lock_guard lock(PostHookLock());
        hooks = FPostHooks;
        FPostHooksChanged = false;
    }
    Int64 now = ff::av_gettime();
    if (!(hooks & (phBitmap | phPreview)) || now - FLastPreview <= PreviewInterval)
        return;
    if ((hooks & phBitmap) && OnPreviewBitmap) {
        if (!FOutputConverter) {
            FOutputConverter = std::make_unique<TFormatConverter>();
            FOutputConverter->SetBitsPixel(FHookBitsPixel);
        }
        bool ok = FOutputConverter->PictureToRGB(frame->data, frame->linesize, frame->format, true, frame->height, frame->width);
        if (!ok) {
            Log(llError, FOutputConverter->LastErrMsg());
            DropFailedPostHook(phBitmap);
        } else {
            try {
                OnPreviewBitmap(this, FOutputConverter->Bitmap(), AFrameNumber, APTS);
            } catch (const Exception& e) {
                Log(llError, e.Message());
                DropFailedPostHook(phBitmap);
            }
        }
        FLastPreview = now;
    } else if (hooks & phPreview) {
        if (!FOutputConverter)
            FOutputConverter = std::make_unique<TFormatConverter>();
        bool ok = FOutputConverter->PictureToRGB(frame->data, frame->linesize, frame->format, true, frame->height, frame->width);
        std::shared_ptr<TPreviewSink> previewer;
        bool wanted = true;
        if (!ok) {
            Log(llError, FOutputConverter->LastErrMsg());
        } else {
            {
                // Made on first use, and only while the preview is still wanted: a change that
                // dropped it meanwhile must not leave a window behind.
                std::lock_guard l(FPreviewerLock);
                wanted = FPostHooks & phPreview;
                if (wanted && !FPreviewer)
                    FPreviewer.reset(NewPreviewSink());
                previewer = FPreviewer;
            }
            try {
                ok = previewer && previewer->PaintFrame(FOutputConverter->Bitmap(), AFrameNumber, APTS);
            } catch (const Exception& e) {
                Log(llError, e.Message());
                ok = false;
            }
        }
        if (!ok && wanted)
            DropFailedPostHook(phPreview, previewer);
        FLastPreview = now;
    }
}

int TCustomFFmpeg::ConfigureVideoFilters(TAVOutputStream* ost, TAVInputStream* ist, int AWidth, int AHeight, int AFormat,
                                         AVRational ASampleAspect, String& AError)
{
    AVCodecContext* enc = ost->enc.get();
    ost->run.filter_graph.reset(ff::avfilter_graph_alloc());
    ost->run.input_video_filter = ost->run.output_video_filter = nullptr;
    AVFilterGraph* graph = ost->run.filter_graph.get();
    if (!graph) {
        AError = QStringLiteral("Out of memory");
        return AVERROR(ENOMEM);
    }
    // The scaler's flags of the option set (bicubic unless "sws_flags" says otherwise).
    Int64 optionFlags = 0;
    if (FOptions.sws_opts && ff::av_opt_get_int(FOptions.sws_opts.get(), "sws_flags", 0, &optionFlags) >= 0)
        Fsws_flags = int(optionFlags);
    QByteArray swsFlags = QByteArray("flags=") + QByteArray::number(Fsws_flags);
    graph->scale_sws_opts = ff::av_strdup(swsFlags.constData());
    AVRational sar = ASampleAspect.num ? ASampleAspect : AVRational{0, 1};
    QByteArray args = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=%4/%5:pixel_aspect=%6/%7")
                          .arg(AWidth).arg(AHeight).arg(AFormat)
                          .arg(ist->st->time_base.num).arg(ist->st->time_base.den).arg(sar.num).arg(sar.den ? sar.den : 1)
                          .toLatin1();
    int r = ff::avfilter_graph_create_filter(&ost->run.input_video_filter, ff::avfilter_get_by_name("buffer"), "src",
                                             args.constData(), nullptr, graph);
    if (r >= 0)
        r = CreateSinkFilter(graph, enc->pix_fmt, &ost->run.output_video_filter);
    if (r < 0) {
        AError = ErrorText(QStringLiteral("avfilter_graph_create_filter"), r);
        ost->run.filter_graph.reset();
        return r;
    }
    // The caller's chain, then the scaler to the output size and the encoder's pixel format.
    QByteArray chain;
    if (!ost->avfilter.isEmpty())
        chain += ost->avfilter.toUtf8() + ",";
    chain += QStringLiteral("scale=%1:%2,format=pix_fmts=%3").arg(enc->width).arg(enc->height)
                 .arg(String::fromLatin1(ff::av_get_pix_fmt_name(enc->pix_fmt))).toLatin1();
    AVFilterInOut* outputs = ff::avfilter_inout_alloc();
    AVFilterInOut* inputs = ff::avfilter_inout_alloc();
    outputs->name = ff::av_strdup("in");
    outputs->filter_ctx = ost->run.input_video_filter;
    outputs->pad_idx = 0;
    outputs->next = nullptr;
    inputs->name = ff::av_strdup("out");
    inputs->filter_ctx = ost->run.output_video_filter;
    inputs->pad_idx = 0;
    inputs->next = nullptr;
    r = ff::avfilter_graph_parse_ptr(graph, chain.constData(), &inputs, &outputs, nullptr);
    ff::avfilter_inout_free(&inputs);
    ff::avfilter_inout_free(&outputs);
    if (r >= 0)
        r = ff::avfilter_graph_config(graph, nullptr);
    if (r < 0) {
        AError = QStringLiteral("the filter graph \"%1\": %2").arg(String::fromUtf8(chain), ErrorCodeText(r));
        ost->run.filter_graph.reset();
        ost->run.input_video_filter = ost->run.output_video_filter = nullptr;
        return r;
    }
    ost->filter_in_w = AWidth;
    ost->filter_in_h = AHeight;
    ost->filter_in_fmt = AFormat;
    if (!ost->run.filt_frame)
        ost->run.filt_frame.reset(ff::av_frame_alloc());
    return 0;
}

void TCustomFFmpeg::FilterVideo(AVFormatContext* os, TAVOutputStream* ost, TAVInputStream* ist, AVFrame* frame)
{
    const bool differs = frame && (frame->width != ost->filter_in_w || frame->height != ost->filter_in_h ||
                                   frame->format != ost->filter_in_fmt);
    // A graph built at the set-up from what the probe said is rebuilt for the first picture when
    // that differs; only a change after a picture is news.
    const bool changed = differs && ost->filter_saw_picture;
    if (frame)
        ost->filter_saw_picture = true;
    if (changed) {
        const char* name = ff::av_get_pix_fmt_name(AVPixelFormat(frame->format));
        Log(llQuiet, QStringLiteral("Input Stream #%1.%2 frame size changed to %3x%4, %5")
                         .arg(ist->file_index).arg(ist->index).arg(frame->width).arg(frame->height)
                         .arg(String::fromLatin1(name ? name : "?")));
    }
    if (frame && (!ost->run.filter_graph || differs)) {
        String error;
        if (ConfigureVideoFilters(ost, ist, frame->width, frame->height, frame->format, frame->sample_aspect_ratio, error) < 0)
            throw FFmpegException(error.isEmpty() ? QStringLiteral("Error opening filters!")
                                                  : QStringLiteral("Error opening filters: ") + error);
    }
    if (!ost->run.filter_graph)
        return;
    int r = ff::av_buffersrc_add_frame_flags(ost->run.input_video_filter, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (r < 0)
        throw FFmpegException(ErrorText(QStringLiteral("av_buffersrc_add_frame"), r));
    for (Int64 pts;;) {
        r = GetFilteredVideoFrame(ost->run.output_video_filter, ost->run.filt_frame.get(), pts);
        if (r == -2 || r == AVERROR_EOF)
            return;
        if (r < 0)
            throw FFmpegException(ErrorText(QStringLiteral("av_buffersink_get_frame"), r));
        DoVideoOut(os, ost, ist, ost->run.filt_frame.get());
        ff::av_frame_unref(ost->run.filt_frame.get());
    }
}

void TCustomFFmpeg::DoVideoOut(AVFormatContext* os, TAVOutputStream* ost, TAVInputStream* ist, AVFrame* frame)
{
    AVCodecContext* enc = ost->enc.get();
    // Where this picture belongs on the output's frame clock.
    AVRational tb = ff::av_buffersink_get_time_base(ost->run.output_video_filter);
    double syncIpts;
    if (frame->pts != AV_NOPTS_VALUE)
        syncIpts = (double(frame->pts) * av_q2d(tb) - double(Fstart_time) / AV_TIME_BASE) / av_q2d(enc->time_base);
    else
        syncIpts = double(ist->pts - Fstart_time) / AV_TIME_BASE / av_q2d(enc->time_base);
    int nbFrames = 1;
    if (Fvideo_sync_method != 0) {
        double vdelta = syncIpts - double(ost->sync_opts);
        if (vdelta < -1.1)
            nbFrames = 0;
        else if (Fvideo_sync_method == 2 || (Fvideo_sync_method < 0 && (os->oformat->flags & AVFMT_VARIABLE_FPS))) {
            if (vdelta <= -0.6)
                nbFrames = 0;
            else if (vdelta > 0.6)
                ost->sync_opts = Round(syncIpts);
        } else if (vdelta > 1.1) {
            nbFrames = int(std::lrint(vdelta));
        }
        if (nbFrames == 0) {
            ++Fnb_frames_drop;
            FShowDupOrDrop = true;
            if (Fverbose > 2)
                Log(llVerbose, QStringLiteral("*** drop!"));
        } else if (nbFrames > 1) {
            Fnb_frames_dup += nbFrames - 1;
            FShowDupOrDrop = true;
            if (Fverbose > 2)
                Log(llVerbose, QStringLiteral("*** %1 dup!").arg(nbFrames - 1));
        }
    } else {
        ost->sync_opts = Round(syncIpts);
    }
    nbFrames = std::min(nbFrames, Fmax_frames[AVMEDIA_TYPE_VIDEO] - ost->frame_number);
    for (int i = 0; i < nbFrames && !FBroken; ++i) {
        frame->pts = ost->sync_opts;
        // "sameq": the quantiser of the input picture; else the stream's own fixed quality
        // ("qscale"), or none for the encoder's rate control.
        frame->quality = Fsame_quality ? ist->quality : enc->global_quality;
        // With "me_threshold" the picture keeps its decoded type, which the encoder follows.
        if (!Fme_threshold)
            frame->pict_type = AV_PICTURE_TYPE_NONE;
        // Interlaced coding writes the field order "top" asks for; -1 keeps the decoded picture's.
        if ((FOptions.avcodec_opts[0]->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME)) &&
            Ftop_field_first != -1)
            frame->top_field_first = Ftop_field_first ? 1 : 0;
        // The first picture at or after the next listed time starts a group of its own.
        if (ost->forced_kf_index < ost->forced_kf_pts.size() && frame->pts >= ost->forced_kf_pts[ost->forced_kf_index]) {
            frame->pict_type = AV_PICTURE_TYPE_I;
            ++ost->forced_kf_index;
        }
        // Every written picture, a repeated one too, goes to the output hook and the post hooks
        // with its own number (from 1) and time.
        const int hookNumber = ost->frame_number + 1;
        const Int64 hookTime = ff::av_rescale_q(ost->sync_opts, enc->time_base, TimeBaseQ);
        if (OnOutputVideoHook) {
            if (!FOutputConverter) {
                FOutputConverter = std::make_unique<TFormatConverter>();
                FOutputConverter->SetBitsPixel(FHookBitsPixel);
            }
            CallVideoHook(OnOutputVideoHook, *FOutputConverter, frame, hookTime, hookNumber);
        }
        if (FPostHooks)
            RunPostHooks(frame, hookNumber, hookTime);
        if (ff::avcodec_send_frame(enc, frame) < 0)
            throw FFmpegException("Video encoding failed");
        ++ost->sync_opts;
        ++ost->frame_number;
        ReceiveVideoPackets(os, ost);
    }
}

void TCustomFFmpeg::ReceiveVideoPackets(AVFormatContext* os, TAVOutputStream* ost)
{
    for (;;) {
        int r = ff::avcodec_receive_packet(ost->enc.get(), FEncPacket.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return;
        if (r < 0)
            throw FFmpegException("Video encoding failed");
        Fvideo_size += FEncPacket->size;
        // Quality, picture type, then the error of each plane (PSNR asked for) as side data.
        size_t sdSize = 0;
        if (const uint8_t* sd = ff::av_packet_get_side_data(FEncPacket.get(), AV_PKT_DATA_QUALITY_STATS, &sdSize)) {
            if (sdSize >= 4)
                ost->quality = int(AV_RL32(sd));
            const int errors = sdSize >= 6 ? std::min<int>(sd[5], 3) : 0;
            for (int p = 0; p < errors && sdSize >= size_t(8 + 8 * (p + 1)); ++p)
                ost->picture_error[p] = Int64(AV_RL64(sd + 8 + 8 * p));
        }
        if (ost->run.logfile && ost->enc->stats_out)
            std::fputs(ost->enc->stats_out, ost->run.logfile.get());
        if (!Fvstats_filename.isEmpty())
            DoVideoStats(ost, FEncPacket.get());
        FEncPacket->stream_index = ost->index;
        ff::av_packet_rescale_ts(FEncPacket.get(), ost->enc->time_base, ost->st->time_base);
        WriteFrame(os, ost, FEncPacket.get());
    }
}

void TCustomFFmpeg::FlushVideo(AVFormatContext* os, TAVOutputStream* ost, TAVInputStream* ist)
{
    if (ost->encoder_flushed)
        return;
    ost->encoder_flushed = true;
    if (ost->run.filter_graph) {
        // What the filters still hold.
        if (ff::av_buffersrc_add_frame_flags(ost->run.input_video_filter, nullptr, 0) >= 0)
            for (Int64 pts; GetFilteredVideoFrame(ost->run.output_video_filter, ost->run.filt_frame.get(), pts) == 1;) {
                DoVideoOut(os, ost, ist, ost->run.filt_frame.get());
                ff::av_frame_unref(ost->run.filt_frame.get());
            }
    }
    if (ff::avcodec_send_frame(ost->enc.get(), nullptr) < 0)
        throw FFmpegException("Video encoding failed");
    ReceiveVideoPackets(os, ost);
}
