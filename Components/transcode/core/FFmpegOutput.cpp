// Transcoding engine: opening an output file, the streams made for it, and closing it.
#include "Components/transcode/core/FFmpeg.h"
#include "Components/transcode/core/FFLoad.h"
#include "Components/transcode/core/FFmpegApi.h"
#include "Components/transcode/core/UnicodeProtocol.h"
#include "Components/transcode/core/private/FFOwned.h"
#include "platform/rtl/ScopeGuard.h"
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <new>
#include <thread>

// Prepares an output file for writing and closes it again. OpenOutputFile picks the container
// format, makes a stream for each wanted kind through NewVideoStream, NewAudioStream and
// NewSubtitleStream, and then opens the file; AddNewStream adds further streams to the output
// opened last. Each of those methods gets its stream from NewStream, registers it with
// NewOutputStream and fills an encoder context. They use up the codec name, copy flag, language
// and bitstream filters gathered by the option handlers, so options must come before the output
// they are meant for.
AVStream* TCustomFFmpeg::NewStream(AVFormatContext* oc)
{
    AVStream* st = ff::avformat_new_stream(oc, nullptr);
    if (!st)
        return nullptr;
    size_t k = size_t(st->index);
    // The map is filled by SetStreamId and indexed by stream number; a stream without an entry
    // gets 0.
    st->id = k < Fstreamid_map.size() ? Fstreamid_map[k] : 0;
    return st;
}

// Files the new entry under the same index as its AVStream and adds a null to Foutput_codecs,
// which the caller may fill in. The list owns the entry; the returned pointer stays good when the
// list grows, because only the unique_ptr moves.
TAVOutputStream* TCustomFFmpeg::NewOutputStream(AVFormatContext*, int AFileIndex, AVStream* st)
{
    auto& list = Foutput_streams_for_file[size_t(AFileIndex)];
    TAVOutputStream* p = nullptr;
    try {
        auto ost = std::make_unique<TAVOutputStream>();
        ost->file_index = AFileIndex;
        ost->index = st->index;
        ost->st = st;
        // Taken before the move below empties ost.
        p = ost.get();
        if (list.size() <= size_t(st->index))
            list.resize(size_t(st->index) + 1);
        list[size_t(st->index)] = std::move(ost);
        // The stream methods reach this entry through back(), so nothing else may be added before
        // they have written it.
        Foutput_codecs.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        throw FFmpegException("Could not alloc output stream");
    }
    return p;
}

// Keeps the requested format if the encoder lists it and otherwise takes the first one listed. No
// list means there is nothing to check against.
void TCustomFFmpeg::ChooseSampleFormat(AVCodecContext* enc, const AVCodec* codec)
{
    if (!codec || !codec->sample_fmts)
        return;
    for (const AVSampleFormat* p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
        if (*p == enc->sample_fmt)
            return;
    enc->sample_fmt = codec->sample_fmts[0];
}

// Picks the supported rate nearest to the requested one. For 44100 and a list of 48000 and 32000
// the distances are 3900 and 12100, so 48000 wins. On a tie the rate listed first stays. The list
// ends with 0.
void TCustomFFmpeg::ChooseSampleRate(AVCodecContext* enc, const AVCodec* codec)
{
    if (!codec || !codec->supported_samplerates)
        return;
    int best = 0, bestDiff = INT32_MAX;
    for (const int* p = codec->supported_samplerates; *p; ++p) {
        int d = std::abs(enc->sample_rate - *p);
        if (d < bestDiff) {
            bestDiff = d;
            best = *p;
        }
    }
    if (best != enc->sample_rate)
        Log(llWarning, QStringLiteral("Requested sampling rate unsupported using closest supported (%1)").arg(best));
    enc->sample_rate = best;
}

// Makes an audio stream with its encoder context. Library options are applied first, then the
// engine's own fields, and last the values are fitted to what the encoder supports.
void TCustomFFmpeg::NewAudioStream(AVFormatContext* oc, int AFileIndex)
{
    AVStream* st = NewStream(oc);
    if (!st) {
        // The settings were meant for this stream and must not pass to the next one.
        Faudio_codec_name.clear();
        Faudio_language.clear();
        throw FFmpegException("Could not alloc stream");
    }
    // Registered before the codec is looked up, so a later failure leaves an entry behind;
    // OpenOutputFile's guard drops it.
    TAVOutputStream* ost = NewOutputStream(oc, AFileIndex, st);
    const AVCodec* codec = nullptr;
    int codecId = AV_CODEC_ID_NONE;
    if (Faudio_stream_copy != 1) {
        if (!Faudio_codec_name.isEmpty()) {
            {
                // A refused name is forgotten with the stream's language, as the stream is.
                bool named = false;
                // Runs when FindCodecByName throws as well as on a normal exit; setting named
                // keeps the settings in the second case.
                const TScopeExit forget([&] {
                    if (!named) {
                        Faudio_codec_name.clear();
                        Faudio_language.clear();
                    }
                });
                codecId = FindCodecByName(Faudio_codec_name, AVMEDIA_TYPE_AUDIO, true, FOptions.avcodec_opts[1]->strict_std_compliance);
                named = true;
            }
            codec = ff::avcodec_find_encoder_by_name(Faudio_codec_name.constData());
            // Records an encoder the user named. A guessed one leaves the null put there by
            // NewOutputStream.
            Foutput_codecs.back() = codec;
        } else {
            // With no name given, the container and the file name decide.
            codecId = ff::av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, AVMEDIA_TYPE_AUDIO);
            codec = ff::avcodec_find_encoder(AVCodecID(codecId));
        }
    }
    // avcodec_get_context_defaults3 on the stream's codec is now a context of our own.
    ost->enc.reset(ff::avcodec_alloc_context3(codec));
    AVCodecContext* enc = ost->enc.get();
    ost->bitstream_filters = std::move(Faudio_bitstream_filters);
    // A moved-from list has no guaranteed content, so it is cleared to start the next audio stream
    // without filters.
    Faudio_bitstream_filters.clear();
    enc->thread_count = Fthread_count;
    enc->codec_type = AVMEDIA_TYPE_AUDIO;
    if (Faudio_codec_tag)
        enc->codec_tag = Faudio_codec_tag;
    // Such containers keep codec headers in one place instead of repeating them in the stream. The
    // flag also goes into the shared audio options and is not taken back here, so later audio
    // streams inherit it.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) {
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        FOptions.avcodec_opts[1]->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (Faudio_stream_copy == 1) {
        ost->stream_copy = true;
        // A copied stream has no encoder to fit, so channels and rate come straight from the
        // settings.
        ff::av_channel_layout_default(&enc->ch_layout, Faudio_channels);
        enc->sample_rate = Faudio_sample_rate;
    } else {
        enc->codec_id = AVCodecID(codecId);
        ost->codec_id = codecId;
        // Must come before the assignments below, which are meant to override it. Private options
        // are passed along just for an encoder that declares a class for them.
        ApplyContextOptions(FOptions, enc, FOptions.avcodec_opts[1].get(),
                            codec && codec->priv_class ? enc->priv_data : nullptr,
                            AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
        // The bound marks "not set"; zero and ordinary negative qualities count as given.
        if (Faudio_qscale > -99999.0f) {
            enc->flags |= AV_CODEC_FLAG_QSCALE;
            // The library wants quality in lambda units, 118 for each step: a value of 5 becomes
            // 590.
            enc->global_quality = int(FF_QP2LAMBDA * Faudio_qscale);
        }
        // Releases a layout the options may have put there before a new one is written.
        ff::av_channel_layout_uninit(&enc->ch_layout);
        // A chosen layout is used if it fits the channel count; otherwise the library's default
        // for that count is taken, such as stereo for 2.
        if (Fchannel_layout.nb_channels == Faudio_channels && Fchannel_layout.order == AV_CHANNEL_ORDER_NATIVE)
            ff::av_channel_layout_copy(&enc->ch_layout, &Fchannel_layout);
        else
            ff::av_channel_layout_default(&enc->ch_layout, Faudio_channels);
        enc->sample_fmt = AVSampleFormat(Faudio_sample_fmt);
        enc->sample_rate = Faudio_sample_rate;
        // Needs the requested format and rate already in enc, since both helpers compare against
        // them.
        ChooseSampleFormat(enc, codec);
        ChooseSampleRate(enc, codec);
    }
    // One tick per sample, for example 1/48000. It follows ChooseSampleRate so that it matches the
    // rate really used.
    enc->time_base = AVRational{1, enc->sample_rate > 0 ? enc->sample_rate : Faudio_sample_rate};
    if (!Faudio_language.isEmpty()) {
        ff::av_dict_set(&st->metadata, "language", Faudio_language.toUtf8().constData(), 0);
        Faudio_language.clear();
    }
    Faudio_disable = false;
    // The codec choice served this stream; the next one starts again from the container's default.
    Faudio_codec_name.clear();
    Faudio_stream_copy = 0;
}

// Follows the same steps as NewAudioStream, then adds picture size, rate, quality, matrices and
// rate control. A copied stream skips the encoder settings and the filter chain.
void TCustomFFmpeg::NewVideoStream(AVFormatContext* oc, int AFileIndex)
{
    AVStream* st = NewStream(oc);
    if (!st) {
        Fvideo_codec_name.clear();
        Fvideo_language.clear();
        throw FFmpegException("Could not alloc stream");
    }
    TAVOutputStream* ost = NewOutputStream(oc, AFileIndex, st);
    const AVCodec* codec = nullptr;
    int codecId = AV_CODEC_ID_NONE;
    if (Fvideo_stream_copy != 1) {
        if (!Fvideo_codec_name.isEmpty()) {
            {
                // A refused name is forgotten with the stream's language, as the stream is.
                bool named = false;
                const TScopeExit forget([&] {
                    if (!named) {
                        Fvideo_codec_name.clear();
                        Fvideo_language.clear();
                    }
                });
                codecId = FindCodecByName(Fvideo_codec_name, AVMEDIA_TYPE_VIDEO, true, FOptions.avcodec_opts[0]->strict_std_compliance);
                named = true;
            }
            codec = ff::avcodec_find_encoder_by_name(Fvideo_codec_name.constData());
            Foutput_codecs.back() = codec;
        } else {
            codecId = ff::av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, AVMEDIA_TYPE_VIDEO);
            codec = ff::avcodec_find_encoder(AVCodecID(codecId));
        }
    }
    ost->enc.reset(ff::avcodec_alloc_context3(codec));
    AVCodecContext* enc = ost->enc.get();
    ost->bitstream_filters = std::move(Fvideo_bitstream_filters);
    Fvideo_bitstream_filters.clear();
    enc->thread_count = Fthread_count;
    enc->codec_type = AVMEDIA_TYPE_VIDEO;
    enc->codec_id = AVCodecID(codecId);
    ost->codec_id = codecId;
    if (Fvideo_codec_tag)
        enc->codec_tag = Fvideo_codec_tag;
    // 0 lets the container decide, 1 forces global headers, 2 asks for local ones and 3 for both.
    if ((Fvideo_global_header & 1) || (Fvideo_global_header == 0 && (oc->oformat->flags & AVFMT_GLOBALHEADER))) {
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        FOptions.avcodec_opts[0]->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (Fvideo_global_header & 2) {
        enc->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
        FOptions.avcodec_opts[0]->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    }
    if (Fframe_aspect_ratio > 0) {
        // Turns the picture's shape into the pixel's: 16:9 at 720x576 is 1.778 * 576 / 720 =
        // 1.422, or 64:45. With the size unknown a 4:3 frame is assumed, so 16:9 gives 4:3 pixels.
        double sar = Fframe_width > 0 && Fframe_height > 0 ? double(Fframe_aspect_ratio) * Fframe_height / Fframe_width
                                                           : double(Fframe_aspect_ratio) * 3 / 4;
        enc->sample_aspect_ratio = ff::av_d2q(sar, 255);
        // Muxers read the ratio from the stream, encoders from their context, so both get it.
        st->sample_aspect_ratio = enc->sample_aspect_ratio;
    }
    if (Fvideo_stream_copy == 1)
        ost->stream_copy = true;
    else {
        // 25 frames per second is the fallback when no rate was set.
        AVRational rate = Fframe_rate.num ? Fframe_rate : AVRational{25, 1};
        ApplyContextOptions(FOptions, enc, FOptions.avcodec_opts[0].get(), codec && codec->priv_class ? enc->priv_data : nullptr,
                            AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
        // Some encoders accept just a fixed set of rates, so the nearest one is taken. "force_fps"
        // keeps the requested rate regardless.
        if (codec && codec->supported_framerates && !Fforce_fps)
            rate = codec->supported_framerates[ff::av_find_nearest_q_idx(rate, codec->supported_framerates)];
        // The time base is the inverse of the rate, one tick per frame: 30000/1001 gives
        // 1001/30000.
        enc->time_base = AVRational{rate.den, rate.num};
        enc->framerate = rate;
        enc->width = Fframe_width;
        enc->height = Fframe_height;
        enc->pix_fmt = AVPixelFormat(Fframe_pix_fmt);
        // Needs pix_fmt set just before, and replaces it if the encoder does not list it.
        ChoosePixelFormat(enc, codec);
        // A group size of 0 makes every frame a key frame.
        if (Fintra_only)
            enc->gop_size = 0;
        if (Fvideo_qscale > 0 || Fsame_quality) {
            enc->flags |= AV_CODEC_FLAG_QSCALE;
            enc->global_quality = int(FF_QP2LAMBDA * Fvideo_qscale);
        }
        // The encoder frees its matrices with its context: they are its own copies.
        auto matrix = [this](const std::vector<uint16_t>& m) -> uint16_t* {
            // ParseMatrix fills 64 entries, so any other size means no matrix was given. Null
            // leaves the encoder to its default.
            if (m.size() != 64)
                return nullptr;
            auto* p = static_cast<uint16_t*>(ff::av_malloc(64 * sizeof(uint16_t)));
            if (p)
                std::copy(m.begin(), m.end(), p);
            return p;
        };
        enc->intra_matrix = matrix(Fintra_matrix);
        enc->inter_matrix = matrix(Finter_matrix);
        ParseRcOverride(enc);
        // Starts the rate buffer three quarters full unless an option said otherwise: a buffer of
        // 1835008 bits gives 1376256.
        if (!enc->rc_initial_buffer_occupancy)
            enc->rc_initial_buffer_occupancy = enc->rc_buffer_size * 3 / 4;
        // The encoder counts from 8 bits, so a precision of 8 is stored as 0 and 10 as 2.
        enc->intra_dc_precision = Fintra_dc_precision - 8;
        if (Fdo_psnr)
            enc->flags |= AV_CODEC_FLAG_PSNR;
        if (Fdo_pass == 1)
            enc->flags |= AV_CODEC_FLAG_PASS1;
        else if (Fdo_pass == 2)
            enc->flags |= AV_CODEC_FLAG_PASS2;
        // Has to follow the setting of time_base, into which the times are converted.
        if (!Fforced_key_frames.isEmpty())
            ParseForcedKeyFrames(Fforced_key_frames, ost, enc);
        // The chain stays in force for the video streams made after this one.
        ost->avfilter = Fvfilters;
    }
    if (!Fvideo_language.isEmpty()) {
        ff::av_dict_set(&st->metadata, "language", Fvideo_language.toUtf8().constData(), 0);
        Fvideo_language.clear();
    }
    Fvideo_disable = false;
    Fvideo_codec_name.clear();
    Fforced_key_frames.clear();
    Fvideo_stream_copy = 0;
    // Unlike size and rate, the pixel format holds for one stream. -1 means none chosen, and
    // ChoosePixelFormat then falls back on the encoder's first.
    Fframe_pix_fmt = -1;
}

// Reads entries "start,end,q" separated by '/'. A positive q is a fixed quantiser, a negative one
// a quality factor in percent: "0,100,5/101,200,-50" holds frames 0 to 100 at 5 and gives frames
// 101 to 200 the factor 0.5.
void TCustomFFmpeg::ParseRcOverride(AVCodecContext* enc)
{
    if (Fvideo_rc_override_string.isEmpty())
        return;
    QList<QByteArray> items = Fvideo_rc_override_string.split('/');
    // Comes from the library's allocator because the encoder context takes the array over and
    // frees it with itself.
    auto* ov = static_cast<RcOverride*>(ff::av_mallocz(sizeof(RcOverride) * size_t(items.size())));
    if (!ov)
        throw FFmpegException("Out of memory");
    int n = 0;
    for (const QByteArray& item : items) {
        int start = 0, end = 0, q = 0;
        int got = std::sscanf(item.constData(), "%d,%d,%d", &start, &end, &q);
        // Start and end are required; the third number may be missing.
        if (got < 2) {
            // No context owns the array yet, so it has to be freed here before the exception
            // leaves.
            ff::av_free(ov);
            throw FFmpegException("error parsing rc_override");
        }
        ov[n].start_frame = start;
        ov[n].end_frame = end;
        if (q > 0) {
            ov[n].qscale = q;
            ov[n].quality_factor = 1.0f;
        } else {
            ov[n].qscale = 0;
            ov[n].quality_factor = float(-q) / 100.0f;
        }
        ++n;
    }
    // Handed over once all entries are parsed, so the context does not see a half-filled array.
    enc->rc_override = ov;
    enc->rc_override_count = n;
}

// Converts a comma list of times to encoder ticks. At 25 frames per second "2" is 2000000
// microseconds and becomes tick 50, while "2.5" falls on 62.5 and rounds to 63. The times keep the
// order given; they are not sorted.
void TCustomFFmpeg::ParseForcedKeyFrames(const String& AText, TAVOutputStream* ost, AVCodecContext* enc)
{
    const QStringList items = AText.split(',');
    ost->forced_kf_pts.clear();
    try {
        ost->forced_kf_pts.reserve(size_t(items.size()));
    } catch (const std::bad_alloc&) {
        throw Exception("Could not allocate forced key frames array.");
    }
    for (const String& t : items)
        ost->forced_kf_pts.push_back(ff::av_rescale_q(ParseTime("force_key_frames", t, true), AVRational{1, AV_TIME_BASE},
                                                      enc->time_base));
    ost->forced_kf_index = 0;
}

// Throws on each call, so OpenOutputFile ends there and its local owner frees the context.
void TCustomFFmpeg::ReadFeedStreams(AVFormatContext*, const QByteArray& AUrl)
{
    // The feed format and its server are gone from today's FFmpeg: no feed can be read.
    throw FFmpegException(QStringLiteral("%1: feed streams are not available").arg(String::fromLocal8Bit(AUrl)));
}

// Works like ChooseSampleFormat. An unset format, -1, matches no entry and so ends up as the
// encoder's first.
void TCustomFFmpeg::ChoosePixelFormat(AVCodecContext* enc, const AVCodec* codec)
{
    if (!codec || !codec->pix_fmts)
        return;
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == enc->pix_fmt)
            return;
    // The encoder cannot take the input's format: its first one (the filter graph converts).
    enc->pix_fmt = codec->pix_fmts[0];
}

// Uses option slot 3. Unlike its audio and video counterparts it calls FindCodecByName even with
// an empty name and then replaces the result with the container's guess.
void TCustomFFmpeg::NewSubtitleStream(AVFormatContext* oc, int AFileIndex)
{
    AVStream* st = NewStream(oc);
    if (!st) {
        Fsubtitle_codec_name.clear();
        Fsubtitle_language.clear();
        throw FFmpegException("Could not alloc stream");
    }
    TAVOutputStream* ost = NewOutputStream(oc, AFileIndex, st);
    int codecId = AV_CODEC_ID_NONE;
    const AVCodec* codec = nullptr;
    if (Fsubtitle_stream_copy != 1) {
        {
            bool named = false;
            const TScopeExit forget([&] {
                if (!named)
                    Fsubtitle_codec_name.clear();
            });
            codecId = FindCodecByName(Fsubtitle_codec_name, AVMEDIA_TYPE_SUBTITLE, true, FOptions.avcodec_opts[3]->strict_std_compliance);
            named = true;
        }
        if (!Fsubtitle_codec_name.isEmpty())
            codec = ff::avcodec_find_encoder_by_name(Fsubtitle_codec_name.constData());
        else
            codecId = ff::av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, AVMEDIA_TYPE_SUBTITLE);
    }
    ost->enc.reset(ff::avcodec_alloc_context3(codec));
    AVCodecContext* enc = ost->enc.get();
    ost->bitstream_filters = std::move(Fsubtitle_bitstream_filters);
    Fsubtitle_bitstream_filters.clear();
    enc->codec_type = AVMEDIA_TYPE_SUBTITLE;
    if (Fsubtitle_codec_tag)
        enc->codec_tag = Fsubtitle_codec_tag;
    ost->stream_copy = Fsubtitle_stream_copy == 1;
    if (!ost->stream_copy) {
        // A named encoder is recorded for the stream. For a guessed one just the id was known so
        // far, so its encoder is looked up here.
        if (!Fsubtitle_codec_name.isEmpty())
            Foutput_codecs.back() = codec;
        else
            codec = ff::avcodec_find_encoder(AVCodecID(codecId));
        enc->codec_id = AVCodecID(codecId);
        ost->codec_id = codecId;
        ApplyContextOptions(FOptions, enc, FOptions.avcodec_opts[3].get(), codec && codec->priv_class ? enc->priv_data : nullptr,
                            AV_OPT_FLAG_SUBTITLE_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    }
    if (!Fsubtitle_language.isEmpty()) {
        ff::av_dict_set(&st->metadata, "language", Fsubtitle_language.toUtf8().constData(), 0);
        Fsubtitle_language.clear();
    }
    Fsubtitle_disable = false;
    Fsubtitle_codec_name.clear();
    Fsubtitle_stream_copy = 0;
}

// Works on the output opened last, so these options must follow their file name. Any name other
// than the first two makes a subtitle stream.
void TCustomFFmpeg::AddNewStream(const String& AName)
{
    if (Fnb_output_files <= 0)
        throw FFmpegException("At least one output file must be specified");
    AVFormatContext* oc = Foutput_files[size_t(Fnb_output_files - 1)].get();
    if (AName == "newvideo")
        NewVideoStream(oc, Fnb_output_files - 1);
    else if (AName == "newaudio")
        NewAudioStream(oc, Fnb_output_files - 1);
    else
        NewSubtitleStream(oc, Fnb_output_files - 1);
}

// Takes the context by value and so ends its life here. ADelete removes the file whatever its
// size.
void TCustomFFmpeg::CloseOutputContext(OutputContextPtr oc, bool ADelete)
{
    if (!oc)
        return;
    // Name and flag are read now because both are reached through the context, which is gone after
    // the reset.
    String name = FFmpegToFileName(oc->url);
    bool hasFile = !(oc->oformat->flags & AVFMT_NOFILE);
    oc.reset();
    // An output that received nothing is no file at all; a failed run's partial output neither.
    // Only regular files: an output may be a device or a pipe, which is never removed.
    if (hasFile && !name.isEmpty() && QFileInfo(name).isFile() && (ADelete || GetFileSize64(name) == 0))
        QFile::remove(name);
}

// Failures up to the opening of the file throw and leave the engine without this output:
// OutputContextPtr frees the context and the guard below removes the streams and the count. AJoin
// asks for the inputs to be written one after another into this output.
void TCustomFFmpeg::OpenOutputFile(const String& AFileName, bool AJoin)
{
    // A joined output takes up all inputs, so once one is open no other may follow.
    if (FJoinMode)
        throw FFmpegException("Cannot join more than one output file.");
    if (Fnb_output_files >= FMaxFiles)
        throw FFmpegException(QStringLiteral("max output files %1 reached").arg(FMaxFiles));
    FEnableFilter = !Fvfilters.isEmpty();
    // Owned here until it is stored in Foutput_files.
    OutputContextPtr owned(ff::avformat_alloc_context());
    if (!owned)
        throw FFmpegException("avformat_alloc_context failed");
    AVFormatContext* oc = owned.get();
    QByteArray name = FileNameToFFmpeg(AFileName);
    const AVOutputFormat* fmt = nullptr;
    if (Flast_asked_format == "ffm" && name.startsWith("http:")) {
        // A feed on a streaming server: the format is gone from today's libraries, so the feed
        // says so itself rather than the generic "not a suitable output format".
        ReadFeedStreams(oc, name);
    }
    // A format asked for by name goes before the file's extension, and clearing it limits it to
    // this output.
    if (!Flast_asked_format.isEmpty()) {
        fmt = ff::av_guess_format(Flast_asked_format.constData(), nullptr, nullptr);
        if (!fmt)
            throw FFmpegException(QStringLiteral("Requested output format '%1' is not a suitable output format").arg(String::fromLocal8Bit(Flast_asked_format)));
        Flast_asked_format.clear();
    } else {
        fmt = ff::av_guess_format(nullptr, name.constData(), nullptr);
        if (!fmt)
            throw FFmpegException(QStringLiteral("Unable to find a suitable output format for '%1'").arg(AFileName));
    }
    oc->oformat = fmt;
    // Must be allocated by the library, since the context frees its url itself.
    oc->url = ff::av_strdup(name.constData());
    oc->interrupt_callback.callback = InterruptCallback;
    const int fileIndex = Fnb_output_files;
    Foutput_streams_for_file[size_t(fileIndex)].clear();

    // A kind is wanted if it is to be copied, if the container has a default codec for it, or if a
    // codec was named.
    bool useVideo = Fvideo_stream_copy || fmt->video_codec != AV_CODEC_ID_NONE || !Fvideo_codec_name.isEmpty();
    bool useAudio = Faudio_stream_copy || fmt->audio_codec != AV_CODEC_ID_NONE || !Faudio_codec_name.isEmpty();
    bool useSub = Fsubtitle_stream_copy || fmt->subtitle_codec != AV_CODEC_ID_NONE || !Fsubtitle_codec_name.isEmpty();
    if (Fnb_input_files > 0) {
        bool hv, ha, hs;
        try {
            CheckInputStreamTypes(AJoin, hv, ha, hs);
        } catch (const Exception& e) {
            throw FFmpegException(QStringLiteral("check_audio_video_sub_inputs fail: %1").arg(e.Message()));
        }
        // With inputs present, a kind that none of the chosen ones can supply is dropped. Without
        // inputs this test is skipped.
        useVideo = useVideo && hv;
        useAudio = useAudio && ha;
        useSub = useSub && hs;
    }
    // The disable switches come last and so win over a copy request or a named codec.
    if (Faudio_disable) useAudio = false;
    if (Fvideo_disable) useVideo = false;
    if (Fsubtitle_disable) useSub = false;
    // Until the output is taken, a failure drops the streams made for it (and the context).
    bool taken = false;
    // Declared after owned and so run before it: the stream entries, which point into the context,
    // go while it still exists.
    const TScopeExit dropStreams([&] {
        if (taken)
            return;
        // True once the context has been moved into its slot. The count was raised as well then
        // and must come down with it.
        if (Foutput_files[size_t(fileIndex)].get() == oc) {
            --Fnb_output_files;
            Foutput_files[size_t(fileIndex)].reset();
        }
        Foutput_streams_for_file[size_t(fileIndex)].clear();
    });
    // A stream that cannot be made names its kind in the reason.
    auto newStream = [&](bool AUse, void (TCustomFFmpeg::*AMake)(AVFormatContext*, int), const char* AKind) {
        if (!AUse)
            return;
        try {
            (this->*AMake)(oc, fileIndex);
        } catch (const Exception& e) {
            throw FFmpegException(QStringLiteral("%1 fail: %2").arg(QLatin1String(AKind), e.Message()));
        }
    };
    // This order fixes the stream numbers: with all three kinds wanted video is 0, audio 1 and
    // subtitles 2. Entries of Fstreamid_map refer to these numbers.
    newStream(useVideo, &TCustomFFmpeg::NewVideoStream, "new_video_stream");
    newStream(useAudio, &TCustomFFmpeg::NewAudioStream, "new_audio_stream");
    newStream(useSub, &TCustomFFmpeg::NewSubtitleStream, "new_subtitle_stream");

    // Zero means no time was given. Written before the user's tags are copied, so a
    // "creation_time" among those replaces it.
    if (Frecording_timestamp)
        ff::av_dict_set(&oc->metadata, "creation_time",
                        QDateTime::fromSecsSinceEpoch(Frecording_timestamp, Qt::UTC).toString(Qt::ISODate).toLatin1().constData(), 0);
    ff::av_dict_copy(&oc->metadata, Fmetadata.get(), 0);
    // Tags belong to one output; the next starts with none.
    Fmetadata.reset();

    // Ownership moves but the object stays where it is, so oc remains valid below.
    Foutput_files[size_t(fileIndex)] = std::move(owned);
    ++Fnb_output_files;
    // Formats that write a numbered series of files need a pattern in the name, such as
    // "frame%03d.png".
    if ((fmt->flags & AVFMT_NEEDNUMBER) && !ff::av_filename_number_test(oc->url))
        throw FFmpegException(ErrorText(AFileName, -33));
    // Formats with this flag do their own output and have no file to open here.
    if (!(fmt->flags & AVFMT_NOFILE)) {
        InterruptRegistry().Add(std::this_thread::get_id(), this, &ReadTimeoutInterrupt);
        FLastRead = ff::av_gettime();
        int r = IsUnicodeURL(name.constData()) ? UnicodeOpen(&oc->pb, name.constData(), 1)
                                               : ff::avio_open2(&oc->pb, name.constData(), AVIO_FLAG_WRITE, &oc->interrupt_callback, nullptr);
        // Time limit and registration are taken back before r is examined, so a failed open leaves
        // neither behind.
        FLastRead = NoTimeLimit;
        InterruptRegistry().Remove(std::this_thread::get_id(), this, &ReadTimeoutInterrupt);
        if (r < 0)
            throw FFmpegException(ErrorText(AFileName, r));
    }
    // From here on the guard does nothing: the output stays in Foutput_files even if a later step
    // throws.
    taken = true;
    // Seconds to microseconds: 0.5 becomes 500000. The preload below is converted the same way.
    oc->max_delay = int(1000000 * Fmux_max_delay);
    oc->flags |= AVFMT_FLAG_NONBLOCK;
    FMuxPreload[fileIndex] = Int64(1000000.0 * double(Fmux_preload));
    FMuxLoop[fileIndex] = Floop_output;
    ApplyContextOptions(FOptions, oc, FOptions.avformat_opts.get(), nullptr, AV_OPT_FLAG_ENCODING_PARAM);
    // The muxer's private options are kept per file, apart from the general ones applied to the
    // context just above.
    FMuxOptions[fileIndex] = PrivateClassOptions(FOptions, fmt->priv_class);
    Fstreamid_map.clear();
    Fforced_key_frames.clear();
    // One input has nothing to be joined to, so the mode stays off and further outputs remain
    // possible.
    if (AJoin && Fnb_input_files > 1)
        FJoinMode = true;
}

// Sums the inputs in microseconds: 60 s and 30 s give 90000000. Has an effect only after
// OpenOutputFile has switched join mode on, with the inputs already open.
void TCustomFFmpeg::PrepareJoin()
{
    if (!FJoinMode)
        return;
    // The output's length is the sum of the inputs'. The one output context takes the inputs one
    // after another: its streams are fed from input j while input j is read (the join slot), so
    // no output entry needs repeating.
    Int64 total = 0;
    // An input of unknown length adds nothing, so the total then covers just the known ones.
    for (int i = 0; i < Fnb_input_files; ++i)
        if (Finput_files[size_t(i)]->duration > 0 && Finput_files[size_t(i)]->duration != AV_NOPTS_VALUE)
            total += Finput_files[size_t(i)]->duration;
    // -1 marks an unknown total. Either way this replaces a length set by SetRecordingTime.
    FTotalOutputDuration = total != 0 ? total : -1;
}
