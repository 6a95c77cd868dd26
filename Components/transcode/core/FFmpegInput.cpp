// Transcoding engine: opening an input file and the decoder contexts of its streams.
#include "Components/transcode/core/FFmpeg.h"
#include "Components/transcode/core/FFLoad.h"
#include "Components/transcode/core/FFmpegApi.h"
#include "Components/transcode/core/UnicodeProtocol.h"
#include "Components/transcode/core/private/FFOwned.h"
#include "platform/rtl/ScopeGuard.h"
#include <thread>

// Turns a codec name given by the user into its codec id, or throws when the name is unknown, of
// the wrong media type or too experimental for AStrict. Only the id is returned; OpenInputFile
// looks the named decoder up again for each stream.
int TCustomFFmpeg::FindCodecByName(const QByteArray& AName, int AType, bool AEncoder, int AStrict)
{
    // No name means no wish: AV_CODEC_ID_NONE leaves the choice of codec to libavformat.
    if (AName.isEmpty())
        return AV_CODEC_ID_NONE;
    const char* word = AEncoder ? "encoder" : "decoder";
    const AVCodec* c = AEncoder ? ff::avcodec_find_encoder_by_name(AName.constData())
                                : ff::avcodec_find_decoder_by_name(AName.constData());
    if (!c)
        throw FFmpegException(QStringLiteral("Unknown %1 '%2'").arg(word, String::fromLocal8Bit(AName)));
    // Names are unique across media types, so an audio decoder named for video is found without
    // trouble and has to be refused here.
    if (c->type != AType)
        throw FFmpegException(QStringLiteral("Invalid %1 type '%2'").arg(word, String::fromLocal8Bit(AName)));
    // Lower values are more permissive: a normal strictness of 0 is above
    // FF_COMPLIANCE_EXPERIMENTAL (-2) and refuses the codec, while -2 itself lets it pass.
    if ((c->capabilities & AV_CODEC_CAP_EXPERIMENTAL) && AStrict > FF_COMPLIANCE_EXPERIMENTAL) {
        String msg = QStringLiteral("%1 '%2' is experimental and might produce bad results.\r\nAdd '-strict experimental' if you want to use it.")
                         .arg(word, String::fromLatin1(c->name));
        // The lookup by id gives the default codec for the same format, which may be the refused
        // one again; the suggestion is added only if that one is not experimental.
        const AVCodec* alt = AEncoder ? ff::avcodec_find_encoder(c->id) : ff::avcodec_find_decoder(c->id);
        if (alt && !(alt->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
            msg += QStringLiteral("\r\nOr use the non experimental %1 '%2'.").arg(word, String::fromLatin1(alt->name));
        throw FFmpegException(msg);
    }
    return c->id;
}

void TCustomFFmpeg::CleanupFailedInput()
{
    FLastRead = NoTimeLimit;
    // The thread id is part of the key, so this must run on the thread that called Add. It can
    // also run before Add, when a codec name is refused, or after the regular Remove, when a
    // stream is refused, so Remove has to accept an absent entry.
    InterruptRegistry().Remove(std::this_thread::get_id(), this, &ReadTimeoutInterrupt);
    Fvideo_codec_name.clear();
    Faudio_codec_name.clear();
    Fsubtitle_codec_name.clear();
    Fvideo_channel = 0;
}

// Opens a file into the next free input slot, probes and seeks it, then prepares one unopened
// decoder context per stream and copies the stream properties into the F fields. Settings meant
// for one input, such as codec names, program id and start time, are used up on success. The slot
// counts as taken only when Fnb_input_files grows at the end.
void TCustomFFmpeg::OpenInputFile(const String& AFileName)
{
    if (Fnb_input_files >= FMaxFiles)
        throw FFmpegException(QStringLiteral("max input files %1 reached").arg(FMaxFiles));
    const AVInputFormat* fmt = nullptr;
    // Without an asked format fmt stays null and the demuxer is found by probing. The wish holds
    // for one file, so it is cleared once resolved.
    if (!Flast_asked_format.isEmpty()) {
        fmt = ff::av_find_input_format(Flast_asked_format.constData());
        if (!fmt)
            throw FFmpegException(QStringLiteral("Unknown input format: \"%1\"").arg(String::fromLocal8Bit(Flast_asked_format)));
        Flast_asked_format.clear();
    }
    // Owned here until the open call takes it (which frees it itself when it fails).
    FormatContextPtr owned(ff::avformat_alloc_context());
    if (!owned)
        throw FFmpegException("avformat_alloc_context failed");
    ApplyContextOptions(FOptions, owned.get(), FOptions.avformat_opts.get(), nullptr, AV_OPT_FLAG_DECODING_PARAM);
    // From here a failure forgets the codec names given for this input and its read guard; what
    // was opened is closed by its owner.
    InputContextPtr opened;
    // Locals are destroyed in reverse order, so on a failure undo runs first and removes the read
    // guard, and only then does opened close the input.
    bool stored = false;
    const TScopeExit undo([&] {
        if (!stored)
            CleanupFailedInput();
    });
    // The indexes into avcodec_opts are the media type values: 0 video, 1 audio, 3 subtitle. Index
    // 2 belongs to data streams.
    owned->video_codec_id = AVCodecID(FindCodecByName(Fvideo_codec_name, AVMEDIA_TYPE_VIDEO, false, FOptions.avcodec_opts[0]->strict_std_compliance));
    owned->audio_codec_id = AVCodecID(FindCodecByName(Faudio_codec_name, AVMEDIA_TYPE_AUDIO, false, FOptions.avcodec_opts[1]->strict_std_compliance));
    owned->subtitle_codec_id = AVCodecID(FindCodecByName(Fsubtitle_codec_name, AVMEDIA_TYPE_SUBTITLE, false, FOptions.avcodec_opts[3]->strict_std_compliance));
    // With this flag av_read_frame may return EAGAIN instead of waiting, which readers of this
    // input have to handle.
    owned->flags |= AVFMT_FLAG_NONBLOCK;
    // No opaque pointer is set for the callback; the registry entry added next is what ties this
    // thread to this object.
    owned->interrupt_callback.callback = InterruptCallback;

    InterruptRegistry().Add(std::this_thread::get_id(), this, &ReadTimeoutInterrupt);
    FLastRead = ff::av_gettime();
    // The open call takes the context, and frees it itself when it fails.
    AVFormatContext* opening = owned.release();
    // The input loop flag of old is the "loop" option of the demuxers that can loop (the picture
    // sequence reader); the others leave it.
    DictionaryPtr demuxerOptions;
    if (Floop_input)
        ff::av_dict_set(DictionaryOut(demuxerOptions), "loop", "1", 0);
    SetFormatParameters(demuxerOptions);
    int r = OpenInputContext(&opening, FileNameToFFmpeg(AFileName), fmt, DictionaryOut(demuxerOptions));
    if (r < 0)
        throw FFmpegException(ErrorText(AFileName, r));
    opened.reset(opening);
    AVFormatContext* ic = opened.get();
    // All streams are switched off first and those of the wanted program switched on again. In
    // that order a stream shared by two programs survives, while one that belongs to no program
    // stays discarded.
    if (Fopt_programid) {
        bool found = false;
        for (unsigned i = 0; i < ic->nb_streams; ++i)
            ic->streams[i]->discard = AVDISCARD_ALL;
        for (unsigned i = 0; i < ic->nb_programs; ++i) {
            AVProgram* p = ic->programs[i];
            if (p->id != Fopt_programid)
                p->discard = AVDISCARD_ALL;
            else {
                found = true;
                for (unsigned j = 0; j < p->nb_stream_indexes; ++j)
                    ic->streams[p->stream_index[j]]->discard = AVDISCARD_DEFAULT;
            }
        }
        if (!found)
            throw FFmpegException("Specified program id not found");
        Fopt_programid = 0;
    }
    // The handler sees the context after the header is read but before the probe, its chance to
    // adjust the streams or probing settings.
    if (OnBeforeFindStreamInfo)
        OnBeforeFindStreamInfo(this, ic);
    // The read time starts afresh before the open, the probe and the seek, so a slow earlier step
    // is not charged to the next one.
    FLastRead = ff::av_gettime();
    if (ff::avformat_find_stream_info(ic, nullptr) < 0 && Fverbose >= 0) {
        const String msg = QStringLiteral("%1: could not find codec parameters").arg(AFileName);
        Log(llVerbose, msg);
        throw FFmpegException(msg);
    }
    // Fstart_time counts from the beginning of the file, whose own clock may not start at zero. In
    // microseconds, a start of 10000000 in a file that begins at 1400000 gives a seek target of
    // 11400000.
    Int64 timestamp = Fstart_time;
    if (ic->start_time != AV_NOPTS_VALUE)
        timestamp += ic->start_time;
    if (Fstart_time != 0) {
        FLastRead = ff::av_gettime();
        // Stream -1 makes the target count in AV_TIME_BASE units, and the backward flag accepts a
        // key frame before it. A failed seek is not fatal; opening goes on.
        if (ff::av_seek_frame(ic, -1, timestamp, AVSEEK_FLAG_BACKWARD) < 0 && Fverbose > 0)
            Log(llVerbose, QStringLiteral("%1: could not seek to position %2").arg(AFileName).arg(double(timestamp) / 1000000.0, 0, 'f', 3));
        Fstart_time = 0;
    }
    FLastRead = NoTimeLimit;
    InterruptRegistry().Remove(std::this_thread::get_id(), this, &ReadTimeoutInterrupt);

    std::vector<CodecContextPtr>& ctxs = Finput_codec_ctx[size_t(Fnb_input_files)];
    // An attempt that failed after this point did not advance Fnb_input_files, so the slot may
    // still hold its contexts; they are freed before the new ones are made.
    ctxs.clear();
    ctxs.resize(ic->nb_streams);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        AVStream* st = ic->streams[i];
        AVCodecParameters* par = st->codecpar;
        // The accepted range 0 to 4 runs from video to attachment. An unknown type is -1 and
        // refuses the whole file. The contexts are cleared by hand because undo does not touch
        // this slot.
        if (par->codec_type < 0 || par->codec_type > 4) {
            ctxs.clear();
            throw FFmpegException("invalid codec_type");
        }
        // The decoder context that 2010's streams carried as st->codec.
        ctxs[i].reset(ff::avcodec_alloc_context3(nullptr));
        AVCodecContext* dec = ctxs[i].get();
        ff::avcodec_parameters_to_context(dec, par);
        // Copying the codec parameters does not carry the time base over, and the decoder needs it
        // to interpret packet timestamps.
        dec->pkt_timebase = st->time_base;
        dec->thread_count = Fthread_count;
        // The entry stays null unless a decoder was named for this media type.
        Finput_codecs.push_back(nullptr);
        switch (par->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            if (!Fvideo_codec_name.isEmpty())
                Finput_codecs.back() = ff::avcodec_find_decoder_by_name(Fvideo_codec_name.constData());
            ApplyContextOptions(FOptions, dec, FOptions.avcodec_opts[0].get(), nullptr, AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
            Fframe_height = dec->height;
            Fframe_width = dec->width;
            {
                // The container's sample aspect ratio wins over the codec's. The result is the
                // display ratio: 720x576 with 16:15 samples gives 16/15 * 720/576 = 1.333. Without
                // a sample ratio the samples count as square, and with no size either, 4:3 is
                // assumed.
                AVRational sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : dec->sample_aspect_ratio;
                double ratio = sar.num && sar.den ? double(sar.num) / sar.den : 0;
                if (dec->width * dec->height != 0)
                    ratio = ratio ? ratio * dec->width / dec->height : double(dec->width) / dec->height;
                else if (ratio == 0)
                    ratio = 4.0 / 3.0;
                Fframe_aspect_ratio = float(ratio);
            }
            // An unknown format is AV_PIX_FMT_NONE, -1, and is stored as 0, which is
            // AV_PIX_FMT_YUV420P.
            Fframe_pix_fmt = dec->pix_fmt < 0 ? 0 : dec->pix_fmt;
            // A low-resolution factor ("lowres"): the decoder gives pictures shrunk by it (it
            // shrinks its own context when it opens), and an output made afterwards takes that size.
            if (dec->lowres) {
                // Each step halves both sides, so 1920x1080 with a factor of 2 becomes 480x270.
                // The aspect ratio computed above stays valid.
                Fframe_width >>= dec->lowres;
                Fframe_height >>= dec->lowres;
            }
            LogCodecFrameRate(st);
            if (st->r_frame_rate.num)
                Fframe_rate = st->r_frame_rate;
            // Disabling video takes precedence over a chosen discard level. The stream keeps its
            // decoder context either way, so the context index still equals the stream index.
            if (Fvideo_disable)
                st->discard = AVDISCARD_ALL;
            else if (Fvideo_discard)
                st->discard = AVDiscard(Fvideo_discard);
            break;
        case AVMEDIA_TYPE_AUDIO:
            if (!Faudio_codec_name.isEmpty())
                Finput_codecs.back() = ff::avcodec_find_decoder_by_name(Faudio_codec_name.constData());
            ApplyContextOptions(FOptions, dec, FOptions.avcodec_opts[1].get(), nullptr, AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
            // A layout with a custom channel order owns heap memory, so it has to be copied and
            // released through these calls, not by plain assignment.
            ff::av_channel_layout_uninit(&Fchannel_layout);
            ff::av_channel_layout_copy(&Fchannel_layout, &dec->ch_layout);
            Faudio_channels = dec->ch_layout.nb_channels;
            Faudio_sample_rate = dec->sample_rate;
            Faudio_sample_fmt = dec->sample_fmt;
            if (dec->lowres)
                Faudio_sample_rate >>= dec->lowres;
            if (Faudio_disable)
                st->discard = AVDISCARD_ALL;
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            if (!Fsubtitle_codec_name.isEmpty())
                Finput_codecs.back() = ff::avcodec_find_decoder_by_name(Fsubtitle_codec_name.constData());
            if (Fsubtitle_disable)
                st->discard = AVDISCARD_ALL;
            break;
        default:
            break;
        }
    }
    // The longest input counts, not the sum: files of 60 and 90 seconds give 90000000
    // microseconds.
    if (ic->duration != AV_NOPTS_VALUE && ic->duration > FTotalOutputDuration)
        FTotalOutputDuration = ic->duration;
    // Ownership moves to the slot here, but ic still points to the same context and stays usable
    // below.
    Finput_files[size_t(Fnb_input_files)] = std::move(opened);
    stored = true;
    // Subtracting the start position makes the output begin near zero: with a timestamp of
    // 11400000 and no extra offset, the stored value is -11400000. With Fcopy_ts the file's own
    // times are kept.
    Finput_files_ts_offset[size_t(Fnb_input_files)] = Fcopy_ts ? Finput_ts_offset : Finput_ts_offset - timestamp;
    if (Fverbose >= 0)
        ff::av_dump_format(ic, Fnb_input_files, ic->url, 0);
    ++Fnb_input_files;
    Fvideo_channel = 0;
    Fvideo_codec_name.clear();
    Faudio_codec_name.clear();
    Fsubtitle_codec_name.clear();
}

// Passes the known sound and picture properties to the demuxer as text options. OpenInputFile
// calls it before the open, as a headerless format needs them while it is being opened.
void TCustomFFmpeg::SetFormatParameters(DictionaryPtr& AOptions) const
{
    // What a file without a header cannot say about itself (raw sound and pictures, a capture
    // device): the demuxers that need it take it as these options, the others leave them. Zero
    // sizes, no pixel format, channel 0 and no standard mean "not asked".
    DictionaryOut out(AOptions);
    // av_dict_set creates the dictionary on the first entry and may change the pointer behind d,
    // so out has to live as long as d is used.
    AVDictionary** d = out;
    if (Faudio_sample_rate > 0)
        ff::av_dict_set(d, "sample_rate", QByteArray::number(Faudio_sample_rate).constData(), 0);
    if (Faudio_channels > 0) {
        AVChannelLayout layout{};
        ff::av_channel_layout_default(&layout, Faudio_channels);
        // The option takes a layout name, not a count, so 2 channels are passed as "stereo". A
        // negative result from describe is an error, and the option is then left out.
        char text[128] = {};
        if (ff::av_channel_layout_describe(&layout, text, sizeof text) > 0)
            ff::av_dict_set(d, "ch_layout", text, 0);
        ff::av_channel_layout_uninit(&layout);
    }
    if (Fframe_rate.num > 0 && Fframe_rate.den > 0) {
        // The rate goes over as a fraction, since 30000/1001 has no exact decimal form.
        const QByteArray rate = QByteArray::number(Fframe_rate.num) + '/' + QByteArray::number(Fframe_rate.den);
        ff::av_dict_set(d, "framerate", rate.constData(), 0);
    }
    if (Fframe_width > 0 && Fframe_height > 0) {
        const QByteArray size = QByteArray::number(Fframe_width) + 'x' + QByteArray::number(Fframe_height);
        ff::av_dict_set(d, "video_size", size.constData(), 0);
    }
    // A format number without a name gives null, and no option is set.
    if (Fframe_pix_fmt != AV_PIX_FMT_NONE)
        if (const char* name = ff::av_get_pix_fmt_name(AVPixelFormat(Fframe_pix_fmt)))
            ff::av_dict_set(d, "pixel_format", name, 0);
    if (Fvideo_channel != 0)
        ff::av_dict_set(d, "channel", QByteArray::number(Fvideo_channel).constData(), 0);
    if (!Fvideo_standard.isEmpty())
        ff::av_dict_set(d, "standard", Fvideo_standard.constData(), 0);
}

// Logs a notice when the two rates disagree and changes nothing. It relies on values found by
// avformat_find_stream_info, so it must come after the probe.
void TCustomFFmpeg::LogCodecFrameRate(AVStream* st)
{
    // The codec's time base, as the probe found it, against the container's frame rate. Decoders
    // of H.264 and MPEG-1/2 video count fields (two ticks a frame); a closed decoder does not say
    // so itself yet.
    const AVRational tb = ff::av_stream_get_codec_timebase(st);
    const AVRational rate = st->r_frame_rate;
    const AVCodecID id = st->codecpar->codec_id;
    const int ticks = id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_MPEG1VIDEO || id == AV_CODEC_ID_MPEG2VIDEO ? 2 : 1;
    // A rate with a zero or negative part is unknown; leaving here also keeps the divisions below
    // from dividing by zero.
    if (Fverbose < 0 || tb.num <= 0 || tb.den <= 0 || rate.num <= 0 || rate.den <= 0)
        return;
    // A time base is the inverse of a rate, so its denominator is compared with the rate's
    // numerator. H.264 at 25/1 with time base 1/50 matches, as 50 = 25 * 2; a codec with one tick
    // a frame would be reported as 50.00 -> 25.00. The product is 64-bit so that doubling cannot
    // overflow.
    if (Int64(tb.den) != Int64(rate.num) * ticks || tb.num != rate.den)
        Log(llInfo, QString::asprintf("Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) -> %2.2f (%d/%d)",
                                      st->index, double(tb.den) / tb.num, tb.den, tb.num,
                                      double(rate.num) / rate.den, rate.num, rate.den));
}

// Reports which media types occur in the opened inputs, or in the first one alone. Streams set to
// be discarded count as well, since only the codec type is looked at.
void TCustomFFmpeg::CheckInputStreamTypes(bool AFirstOnly, bool& AHasVideo, bool& AHasAudio, bool& AHasSubtitle)
{
    AHasVideo = AHasAudio = AHasSubtitle = false;
    // With no file opened the count is 0 even for AFirstOnly, so all three answers stay false.
    int n = AFirstOnly ? std::min(1, Fnb_input_files) : Fnb_input_files;
    for (int f = 0; f < n; ++f) {
        AVFormatContext* ic = Finput_files[size_t(f)].get();
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            int t = ic->streams[i]->codecpar->codec_type;
            if (t < 0 || t > 4)
                throw FFmpegException("invalid codec_type of input file");
            if (t == AVMEDIA_TYPE_VIDEO) AHasVideo = true;
            if (t == AVMEDIA_TYPE_AUDIO) AHasAudio = true;
            if (t == AVMEDIA_TYPE_SUBTITLE) AHasSubtitle = true;
        }
    }
}
