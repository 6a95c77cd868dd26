// Transcoding engine: set-up of a run, packet loop, decoding, audio output, report.
#include "Components/transcode/FFmpeg.h"
#include "Components/transcode/FFLoad.h"
#include "Components/transcode/FFmpegApi.h"
#include "Components/transcode/FrameHook.h"
#include "Components/transcode/FormatConverter.h"
#include "Components/transcode/UnicodeProtocol.h"
#include "Components/transcode/private/FFOwned.h"
#include "platform/rtl/ScopeGuard.h"
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Runs one transcoding job from opened inputs to finished outputs. Transcode builds flat stream
// tables, maps every output stream to an input stream, opens the codecs and writes the headers,
// then loops: it picks an input, reads a packet and gives it to OutputPacket. There the packet is
// copied, or decoded, resampled or filtered, and encoded; both ways end in WriteFrame. The input
// clocks pts and next_pts run in microseconds, while sync_opts counts samples or frames in the
// encoder's time base. Per-run state hangs on the stream objects, and CleanupTranscode drops it on
// success and failure alike.
constexpr AVRational TimeBaseQ = {1, AV_TIME_BASE};

// Round half to even, as the floating-point unit does in its default mode.
Int64 Round(double v) { return Int64(std::nearbyint(v)); }
} // namespace

// ---------------------------------------------------------------- set-up

void TCustomFFmpeg::BuildStreamTables()
{
    // The streams of the input files are laid out in one flat list, file after file, and ist_index
    // is where a file begins. With 2 streams in file 0 and 3 in file 1, stream 2 of file 1 sits at
    // 2 + 2 = 4. The mapping, the packet loop and the joins rely on this sum.
    FFileTable.assign(size_t(Fnb_input_files), TAVInputFile());
    FInputStreams.clear();
    int total = 0;
    for (int f = 0; f < Fnb_input_files; ++f) {
        AVFormatContext* ic = Finput_files[size_t(f)];
        FFileTable[size_t(f)].ist_index = total;
        FFileTable[size_t(f)].nb_streams = int(ic->nb_streams);
        total += int(ic->nb_streams);
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            auto ist = std::make_unique<TAVInputStream>();
            // Stream and decoder context are borrowed: the format context and Finput_codec_ctx
            // keep them, and clearing FInputStreams after the run frees neither.
            ist->st = ic->streams[i];
            ist->dec = Finput_codec_ctx[size_t(f)][i].get();
            ist->file_index = f;
            ist->index = int(i);
            // Every stream starts as unwanted. MapOutputStreams clears the mark for the streams an
            // output reads, and the packet loop drops packets of those still marked.
            ist->discard = 1;
            if (Frate_emu)
                ist->start = ff::av_gettime();
            FInputStreams.push_back(std::move(ist));
        }
    }
    FNoPacket.assign(size_t(Fnb_input_files), false);
    FNoPacketCount = 0;
}

// Fixes the order of the output streams for the whole run, checks the explicit maps against it,
// then does the mapping and the per-stream set-up. BuildStreamTables must have run, since the
// mapping indexes its tables.
void TCustomFFmpeg::CheckStreamMaps()
{
    FOutputStreams.clear();
    for (int i = 0; i < Fnb_output_files; ++i) {
        AVFormatContext* oc = Foutput_files[size_t(i)];
        // Formats flagged AVFMT_NOSTREAMS may be empty; for the others a file without streams ends
        // the run before anything is written.
        if (!oc->nb_streams && !(oc->oformat->flags & AVFMT_NOSTREAMS)) {
            ff::av_dump_format(oc, i, oc->url, 1);
            throw FFmpegException(QStringLiteral("Output file #%1 does not contain any stream").arg(i));
        }
        // FOutputStreams holds plain pointers, file by file; the owners stay in
        // Foutput_streams_for_file. The position in this list is also the index into Fstream_maps
        // and Foutput_codecs, so the order must not change afterwards.
        for (auto& ost : Foutput_streams_for_file[size_t(i)])
            if (ost)
                FOutputStreams.push_back(ost.get());
        if (i == 0)
            FStreamsPerSlot = int(oc->nb_streams);
    }
    // Explicit maps are all or nothing: map i belongs to output stream i, so a different count
    // cannot be matched up.
    if (!Fstream_maps.empty()) {
        if (Fstream_maps.size() != FOutputStreams.size())
            throw FFmpegException("Number of stream maps must match number of output streams");
        // Source and sync stream are both range-checked here because MapOutputStreams indexes the
        // tables with these numbers unchecked.
        for (const TAVStreamMap& m : Fstream_maps) {
            if (m.file_index < 0 || m.file_index >= Fnb_input_files || m.stream_index < 0 ||
                m.stream_index >= int(Finput_files[size_t(m.file_index)]->nb_streams))
                throw FFmpegException(QStringLiteral("Could not find input stream #%1.%2").arg(m.file_index).arg(m.stream_index));
            if (m.sync_file_index < 0 || m.sync_file_index >= Fnb_input_files || m.sync_stream_index < 0 ||
                m.sync_stream_index >= int(Finput_files[size_t(m.sync_file_index)]->nb_streams))
                throw FFmpegException(QStringLiteral("Could not find sync stream #%1.%2").arg(m.sync_file_index).arg(m.sync_stream_index));
        }
    }
    MapOutputStreams();
    SetupOutputStreams();
}

// Gives every output stream its source_index and sync_ist. With maps the user's pair is taken;
// otherwise a stream of the same media type is searched, first among the unused ones and then, as
// a fallback, among those already in use.
void TCustomFFmpeg::MapOutputStreams()
{
    for (size_t i = 0; i < FOutputStreams.size(); ++i) {
        TAVOutputStream* ost = FOutputStreams[i];
        int type = ost->enc->codec_type;
        int source = -1;
        if (!Fstream_maps.empty()) {
            const TAVStreamMap& m = Fstream_maps[i];
            source = FFileTable[size_t(m.file_index)].ist_index + m.stream_index;
            TAVInputStream* ist = FInputStreams[size_t(source)].get();
            if (ist->st->codecpar->codec_type != type) {
                ff::av_dump_format(Foutput_files[size_t(ost->file_index)], ost->file_index, Foutput_files[size_t(ost->file_index)]->url, 1);
                throw FFmpegException(QStringLiteral("Codec type mismatch for mapping #%1.%2 (%3) -> #%4.%5 (%6)")
                                          .arg(m.file_index).arg(m.stream_index).arg(MediaTypeName(ist->st->codecpar->codec_type))
                                          .arg(ost->file_index).arg(ost->index).arg(MediaTypeName(type)));
            }
            // The sync stream supplies the clock for the audio drift correction in DoAudioOut. It
            // may belong to another input than the samples do.
            ost->sync_ist = FInputStreams[size_t(FFileTable[size_t(m.sync_file_index)].ist_index + m.sync_stream_index)].get();
        } else {
            int best = -1;
            int bestFrames = -1;
            for (size_t j = 0; j < FInputStreams.size(); ++j) {
                TAVInputStream* ist = FInputStreams[j].get();
                // Only streams that no output has taken yet qualify, so two audio outputs get two
                // different audio inputs when there are enough. A join starts with the first
                // input, so only streams of file 0 are offered there.
                if (ist->discard && ist->st->discard != AVDISCARD_ALL && ist->st->codecpar->codec_type == type &&
                    (!FJoinMode || ist->file_index == 0)) {
                    if (Fopt_programid) {
                        AVFormatContext* ic = Finput_files[size_t(ist->file_index)];
                        bool inProgram = false;
                        for (unsigned p = 0; p < ic->nb_programs && !inProgram; ++p)
                            if (ic->programs[p]->id == Fopt_programid)
                                for (unsigned k = 0; k < ic->programs[p]->nb_stream_indexes; ++k)
                                    if (int(ic->programs[p]->stream_index[k]) == ist->index)
                                        inProgram = true;
                        if (!inProgram)
                            continue;
                    }
                    // The stream the prober saw most frames of: today's FFmpeg keeps that count
                    // private, so the stream's frame count stands in for it.
                    int frames = int(ist->st->nb_frames);
                    // The strict comparison lets the earliest stream win a tie. Starting from -1,
                    // a stream with a frame count of 0 can still be chosen: counts of 0, 0 pick
                    // the first, counts of 0, 250 the second.
                    if (frames > bestFrames) {
                        bestFrames = frames;
                        best = int(j);
                    }
                }
            }
            // Reached when every usable stream of this type is taken, for example one audio input
            // feeding two output files. The search runs backwards and shares the last stream of
            // the type. With a program id or in a join no sharing is tried, and the output counts
            // as unmatched.
            if (best < 0 && !Fopt_programid && !FJoinMode)
                for (size_t j = FInputStreams.size(); j-- > 0;)
                    if (FInputStreams[j]->st->codecpar->codec_type == type && FInputStreams[j]->st->discard != AVDISCARD_ALL) {
                        best = int(j);
                        break;
                    }
            if (best < 0) {
                ff::av_dump_format(Foutput_files[size_t(ost->file_index)], ost->file_index, Foutput_files[size_t(ost->file_index)]->url, 1);
                throw FFmpegException(QStringLiteral("Could not find input stream matching output stream #%1.%2 (%3)")
                                          .arg(ost->file_index).arg(ost->index).arg(MediaTypeName(type)));
            }
            source = best;
            ost->sync_ist = FInputStreams[size_t(best)].get();
        }
        ost->source_index = source;
        // From here on the packet loop passes this stream's packets on.
        FInputStreams[size_t(source)]->discard = 0;
        ost->show_fps = 1;
    }
}

// Carries properties of the source over to each mapped output stream, then prepares it for copying
// or for encoding. It depends on source_index, so the mapping comes first.
void TCustomFFmpeg::SetupOutputStreams()
{
    for (TAVOutputStream* ost : FOutputStreams) {
        TAVInputStream* ist = FInputStreams[size_t(ost->source_index)].get();
        // Tags already set on the output stream win over those of the source.
        if (Fmetadata_streams_autocopy)
            ff::av_dict_copy(&ost->st->metadata, ist->st->metadata, AV_DICT_DONT_OVERWRITE);
        ost->st->disposition = ist->st->disposition;
        ost->enc->bits_per_raw_sample = ist->dec->bits_per_raw_sample;
        ost->enc->chroma_sample_location = ist->dec->chroma_sample_location;
        if (ost->stream_copy)
            SetupStreamCopy(ost, ist);
        else
            SetupEncoding(ost, ist);
    }
}

// Prepares a stream whose packets pass through undecoded. Settings that would have to touch
// samples or pictures are refused, since they could have no effect on such packets.
void TCustomFFmpeg::SetupStreamCopy(TAVOutputStream* ost, TAVInputStream* ist)
{
    AVCodecParameters* in = ist->st->codecpar;
    AVCodecParameters* out = ost->st->codecpar;
    AVFormatContext* oc = Foutput_files[size_t(ost->file_index)];
    // The library adds padding behind the extra data; the test keeps that sum inside an int.
    if (in->extradata_size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
        throw FFmpegException("icodec.extradata_size is invalid (too large)");
    if (in->codec_type == AVMEDIA_TYPE_AUDIO) {
        // 256 is unity gain, as the scaling in HandleDecodedAudio divides by 256, so only a real
        // volume change conflicts with copying.
        if (Faudio_volume != 256)
            throw FFmpegException("-acodec copy and -vol are incompatible (frames are not decoded)");
        if (OnAudioHook)
            throw FFmpegException("-acodec copy and AudioHook are incompatible (frames are not decoded)");
    } else if (in->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (OnInputVideoHook || OnOutputVideoHook)
            throw FFmpegException("-vcodec copy and VideoHook are incompatible (frames are not decoded)");
        if (FFirstHook)
            throw FFmpegException("-vcodec copy and -vhook are incompatible (frames are not decoded)");
        if (FPostHooks)
            throw FFmpegException("-vcodec copy and PostHooks are incompatible (frames are not decoded)");
    } else if (in->codec_type != AVMEDIA_TYPE_SUBTITLE && in->codec_type != AVMEDIA_TYPE_DATA &&
               in->codec_type != AVMEDIA_TYPE_ATTACHMENT) {
        throw FFmpegException("invalid codec_type of output stream");
    }
    if (ff::avcodec_parameters_copy(out, in) < 0)
        throw FFmpegException("av_mallocz fail");
    // Keep the source's tag only where the output format agrees with it.
    unsigned tag = in->codec_tag;
    out->codec_tag = 0;
    if (tag && (!oc->oformat->codec_tag || ff::avformat_query_codec(oc->oformat, in->codec_id, 0) == 1))
        out->codec_tag = 0;
    AVRational tb = ist->st->time_base;
    // A source time base finer than a millisecond is replaced by the frame duration when the frame
    // rate is known. With 1/90000 and 25 frames per second, 1/25 is the coarser one and is taken;
    // a base of exactly 1/1000 is kept. Fcopy_tb switches this off.
    if (!Fcopy_tb && ist->dec->framerate.num && av_q2d(ist->st->time_base) < 0.001) {
        AVRational ctb = AVRational{ist->dec->framerate.den, ist->dec->framerate.num};
        if (av_q2d(ctb) > av_q2d(ist->st->time_base))
            tb = ctb;
    }
    ost->st->time_base = tb;
    // For AC3, and for MP3 with a block alignment of 1, the source's value is not handed on: the
    // muxer sees 0, which stands for not set.
    if (in->codec_type == AVMEDIA_TYPE_AUDIO &&
        ((in->codec_id == AV_CODEC_ID_MP3 && in->block_align == 1) || in->codec_id == AV_CODEC_ID_AC3))
        out->block_align = 0;
}

// Fills in what the encoder still lacks from the decoder's side and marks both ends:
// encoding_needed makes OpenEncoders open the encoder, and decoding_needed makes OpenDecoders open
// the decoder. It has to run before either of them.
void TCustomFFmpeg::SetupEncoding(TAVOutputStream* ost, TAVInputStream* ist)
{
    AVCodecContext* enc = ost->enc.get();
    switch (enc->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        // 1024 samples is only the starting size; writing to the FIFO enlarges it when needed. Its
        // layout is that of the encoder, so samples go in after conversion.
        ost->run.fifo.reset(ff::av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 1024));
        if (!ost->run.fifo)
            throw FFmpegException("av_fifo_alloc fail");
        // A first estimate; DoAudioOut sets the flag again for each frame. The resample fields
        // below record the last known input form, so that DoAudioOut can notice a change in the
        // middle of the stream.
        ost->audio_resample = enc->sample_rate != ist->dec->sample_rate || Faudio_sync_method > 1;
        ost->resample_sample_fmt = ist->dec->sample_fmt;
        ost->resample_channels = ist->dec->ch_layout.nb_channels;
        ost->resample_sample_rate = ist->dec->sample_rate;
        ost->encoding_needed = 1;
        ist->decoding_needed = 1;
        break;
    case AVMEDIA_TYPE_VIDEO: {
        // Width and height are taken from the source together, even when just one of them is
        // missing, so that the two belong to the same picture.
        if (enc->width <= 0 || enc->height <= 0) {
            enc->width = ist->dec->width;
            enc->height = ist->dec->height;
        }
        if (enc->width <= 0 || enc->height <= 0)
            throw FFmpegException("Invalid frame size");
        if (enc->pix_fmt == AV_PIX_FMT_NONE)
            enc->pix_fmt = ist->dec->pix_fmt;
        const AVCodec* codec = ff::avcodec_find_encoder(enc->codec_id);
        // The stream's position leads to the encoder chosen for it, if there is one. OpenEncoders
        // picks the codec by the same index, so the pixel format is chosen for the codec that will
        // be opened.
        size_t k = size_t(std::find(FOutputStreams.begin(), FOutputStreams.end(), ost) - FOutputStreams.begin());
        if (k < Foutput_codecs.size() && Foutput_codecs[k])
            codec = Foutput_codecs[k];
        ChoosePixelFormat(enc, codec);
        if (enc->pix_fmt == AV_PIX_FMT_NONE)
            enc->pix_fmt = AV_PIX_FMT_YUV420P;
        // A sample aspect ratio that was set explicitly is left alone. Otherwise the source's
        // ratio is corrected for the scaling: 1920x1080 with 1:1 scaled to 720x576 gives 1920*576
        // : 1080*720, reduced to 64:45, and 720/576 * 64/45 is again 16:9.
        if (!enc->sample_aspect_ratio.num) {
            AVRational sar = ist->st->sample_aspect_ratio.num ? ist->st->sample_aspect_ratio : ist->dec->sample_aspect_ratio;
            // The picture is scaled: the display shape stays.
            if (sar.num && ist->dec->width && ist->dec->height && (enc->width != ist->dec->width || enc->height != ist->dec->height))
                ff::av_reduce(&sar.num, &sar.den, Int64(sar.num) * ist->dec->width * enc->height,
                              Int64(sar.den) * ist->dec->height * enc->width, 255);
            enc->sample_aspect_ratio = sar;
        }
        ost->st->sample_aspect_ratio = enc->sample_aspect_ratio;
        ost->st->avg_frame_rate = enc->framerate;
        ost->encoding_needed = 1;
        ist->decoding_needed = 1;
        break;
    }
    case AVMEDIA_TYPE_SUBTITLE:
        // Subtitle times are kept in microseconds from decoder to encoder.
        enc->time_base = TimeBaseQ;
        ost->encoding_needed = 1;
        ist->decoding_needed = 1;
        break;
    default:
        throw FFmpegException("invalid codec_type of output stream");
    }
    if (enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))
        OpenPassLog(ost);
}

// The first pass writes its statistics to a log, the second reads them back, so both runs need the
// same prefix and the same stream index. With the default prefix, stream 0 uses
// "ffmpeg2pass-0.log". If both pass flags are set, the writing branch is taken.
void TCustomFFmpeg::OpenPassLog(TAVOutputStream* ost)
{
    QByteArray prefix = Fpass_logfilename_prefix.isEmpty() ? QByteArray("ffmpeg2pass") : Fpass_logfilename_prefix;
    QByteArray name = prefix + '-' + QByteArray::number(ost->index) + ".log";
    AVCodecContext* enc = ost->enc.get();
    if (enc->flags & AV_CODEC_FLAG_PASS1) {
        ost->run.logfile.reset(std::fopen(name.constData(), "wb"));
        if (!ost->run.logfile)
            throw FFmpegException(QStringLiteral("fopen fail: %1").arg(String::fromLocal8Bit(name)));
    } else {
        QByteArray data;
        if (ReadWholeFile(name, data) < 0)
            throw FFmpegException(QStringLiteral("Error reading log file '%1' for pass-2 encoding").arg(String::fromLocal8Bit(name)));
        enc->stats_in = ff::av_strdup(data.constData());
    }
}

// Opens the encoder of every stream that is not copied. The chosen codec at the same position
// comes first, then the library's default for the codec id. The stream mapping is dumped before a
// failure is thrown, to show which stream was meant.
void TCustomFFmpeg::OpenEncoders()
{
    for (size_t i = 0; i < FOutputStreams.size(); ++i) {
        TAVOutputStream* ost = FOutputStreams[i];
        if (!ost->encoding_needed)
            continue;
        const AVCodec* codec = i < Foutput_codecs.size() && Foutput_codecs[i] ? Foutput_codecs[i]
                                                                              : ff::avcodec_find_encoder(ost->enc->codec_id);
        String type = MediaTypeName(ost->enc->codec_type);
        if (!codec) {
            DumpStreamMapping();
            throw FFmpegException(QStringLiteral("Encoder (codec id %1) not found for output stream #%2.%3 (%4)")
                                      .arg(ost->enc->codec_id).arg(ost->file_index).arg(ost->index).arg(type));
        }
        TAVInputStream* src = ost->source_index >= 0 ? FInputStreams[size_t(ost->source_index)].get() : nullptr;
        if (src && src->dec && src->dec->subtitle_header && !ost->enc->subtitle_header) {
            // One extra zeroed byte keeps the header text terminated; the stored size does not
            // count it. A header already set on the encoder is kept.
            ost->enc->subtitle_header = static_cast<uint8_t*>(ff::av_mallocz(size_t(src->dec->subtitle_header_size) + 1));
            if (!ost->enc->subtitle_header)
                throw FFmpegException("av_malloc failed");
            std::memcpy(ost->enc->subtitle_header, src->dec->subtitle_header, size_t(src->dec->subtitle_header_size));
            ost->enc->subtitle_header_size = src->dec->subtitle_header_size;
        }
        if (FJoinMode)
            ost->codec_id = codec->id;
        if (ff::avcodec_open2(ost->enc.get(), codec, nullptr) < 0) {
            DumpStreamMapping();
            String msg = QStringLiteral("Error while opening encoder for output stream #%1.%2 (%3) - maybe incorrect parameters such as bit_rate, rate, width or height. Please check error log message to find out more detail information.")
                             .arg(ost->file_index).arg(ost->index).arg(type);
            Log(llError, msg);
            throw FFmpegException(msg);
        }
        // The muxer reads the stream's parameters, which now come from the opened encoder.
        ff::avcodec_parameters_from_context(ost->st->codecpar, ost->enc.get());
        // Only a proposal: the muxer may choose another time base when the header is written. That
        // is why packets are rescaled from the encoder's to the stream's time base just before
        // writing.
        ost->st->time_base = ost->enc->time_base;
        // Headers count as payload in the final report and not as muxing overhead.
        Fextra_size += ost->enc->extradata_size;
    }
}

// Opens decoders only for streams that an encoded output reads. In a join these are streams of the
// first input; JoinTransition opens the decoders of the later ones when their turn comes.
void TCustomFFmpeg::OpenDecoders()
{
    size_t codecIndex = 0;
    for (size_t i = 0; i < FInputStreams.size(); ++i, ++codecIndex) {
        TAVInputStream* ist = FInputStreams[i].get();
        if (!ist->decoding_needed)
            continue;
        const AVCodec* codec = i < Finput_codecs.size() && Finput_codecs[i] ? Finput_codecs[i]
                                                                           : ff::avcodec_find_decoder(ist->dec->codec_id);
        String type = MediaTypeName(ist->dec->codec_type);
        if (!codec) {
            DumpStreamMapping();
            String msg = QStringLiteral("Decoder (codec id %1) not found for input stream #%2.%3 (%4)")
                             .arg(ist->dec->codec_id).arg(ist->file_index).arg(ist->index).arg(type);
            Log(llError, msg);
            throw FFmpegException(msg);
        }
        if (ff::avcodec_open2(ist->dec, codec, nullptr) < 0) {
            DumpStreamMapping();
            String msg = QStringLiteral("Error while opening decoder for input stream #%1.%2 (%3)")
                             .arg(ist->file_index).arg(ist->index).arg(type);
            Log(llError, msg);
            throw FFmpegException(msg);
        }
    }
}

// Sets the clocks of every input stream before the first packet. Streams that no output uses get
// them too, because a join may switch to them later.
void TCustomFFmpeg::InitInputTimestamps()
{
    for (auto& ist : FInputStreams) {
        AVRational r = ist->st->avg_frame_rate;
        // Decoding starts ahead of display by the reordered frames, so the clock begins below
        // zero: 2 such frames at 25 per second give -(2 * 1000000 / 25) = -80000 microseconds.
        // Without a known frame rate it begins at 0.
        ist->pts = r.num ? -Round(double(ist->dec->has_b_frames) * AV_TIME_BASE / av_q2d(r)) : 0;
        // No packet has been seen yet: OutputPacket replaces this mark by pts on its first call,
        // and the discontinuity test in Transcode stays off until then.
        ist->next_pts = NoTimestamp;
        InitPtsCorrection(ist->pts_ctx);
        // Makes DoAudioOut correct the first notable gap at once, however small it is against the
        // drift threshold.
        ist->is_start = 1;
    }
}

// Copies tags and chapters into the output contexts, which must happen before WriteHeaders because
// the headers carry them. A wrong index dumps the mapping, logs and throws.
void TCustomFFmpeg::ApplyMetadataMaps()
{
    auto fail = [this](const char* what, int index) {
        DumpStreamMapping();
        String msg = QStringLiteral("Invalid %1 index %2 while processing metadata maps").arg(what).arg(index);
        Log(llError, msg);
        throw FFmpegException(msg);
    };
    // Returns the address of the dictionary pointer and not the dictionary, since copying into an
    // empty one allocates it and has to store the new pointer. Types other than 's', 'c' and 'p'
    // mean the tags of the whole file.
    auto dictOf = [&](AVFormatContext* ctx, const TAVMetaDataMap& m) -> AVDictionary** {
        switch (m.type_) {
        case 's':
            if (m.index < 0 || unsigned(m.index) >= ctx->nb_streams) fail("stream", m.index);
            return &ctx->streams[m.index]->metadata;
        case 'c':
            if (m.index < 0 || unsigned(m.index) >= ctx->nb_chapters) fail("chapter", m.index);
            return &ctx->chapters[m.index]->metadata;
        case 'p':
            if (m.index < 0 || unsigned(m.index) >= ctx->nb_programs) fail("program", m.index);
            return &ctx->programs[m.index]->metadata;
        default:
            return &ctx->metadata;
        }
    };
    for (const auto& [out, in] : Fmeta_data_maps) {
        // An entry with a negative file index on either side is passed over without an error; too
        // large an index is one.
        if (out.file_idx < 0 || in.file_idx < 0)
            continue;
        if (out.file_idx >= Fnb_output_files) fail("output file", out.file_idx);
        if (in.file_idx >= Fnb_input_files) fail("input file", in.file_idx);
        AVDictionary** dst = dictOf(Foutput_files[size_t(out.file_idx)], out);
        AVDictionary** src = dictOf(Finput_files[size_t(in.file_idx)], in);
        // Existing keys are never replaced, so the first source wins: tags set on the output, then
        // the maps in their order, then the automatic copy from the first input below.
        ff::av_dict_copy(dst, *src, AV_DICT_DONT_OVERWRITE);
    }
    if (Fmetadata_global_autocopy && Fnb_input_files > 0)
        for (int i = 0; i < Fnb_output_files; ++i)
            ff::av_dict_copy(&Foutput_files[size_t(i)]->metadata, Finput_files[0]->metadata, AV_DICT_DONT_OVERWRITE);
    for (const TAVChapterMap& m : Fchapter_maps) {
        if (m.in_file < 0 || m.out_file < 0)
            continue;
        auto chapterFail = [this](const String& msg) {
            DumpStreamMapping();
            Log(llError, msg);
            throw FFmpegException(msg);
        };
        if (m.in_file >= Fnb_input_files)
            chapterFail(QStringLiteral("Invalid input file index %1 in chapter mapping.").arg(m.in_file));
        if (m.out_file >= Fnb_output_files)
            chapterFail(QStringLiteral("Invalid output file index %1 in chapter mapping.").arg(m.out_file));
        CopyChapters(m.in_file, m.out_file);
    }
}

// Moves the chapters into output time and trims them to the recorded span. Take millisecond units,
// a start of 60 s and a recording time of 20 s: a chapter from 50000 to 90000 has its start
// clamped from -10000 to 0 and its end from 30000 to 20000.
void TCustomFFmpeg::CopyChapters(int AInFile, int AOutFile)
{
    AVFormatContext* is = Finput_files[size_t(AInFile)];
    AVFormatContext* os = Foutput_files[size_t(AOutFile)];
    for (unsigned i = 0; i < is->nb_chapters; ++i) {
        const AVChapter* in = is->chapters[i];
        // The file's own offset is taken off because chapter times are those of the untouched
        // input, while Fstart_time applies after the offset was added.
        Int64 offset = ff::av_rescale_q(Fstart_time - Finput_files_ts_offset[size_t(AInFile)], TimeBaseQ, in->time_base);
        Int64 limit = Frecording_time != NoTimeLimit ? ff::av_rescale_q(Frecording_time, TimeBaseQ, in->time_base) : INT64_MAX;
        if (in->end < offset)
            continue;
        // Leaving the loop here relies on chapters being ordered by start; a chapter that ends
        // before the start point is only skipped, as later ones may still overlap.
        if (limit != INT64_MAX && in->start > offset + limit)
            break;
        auto* out = static_cast<AVChapter*>(ff::av_mallocz(sizeof(AVChapter)));
        if (!out)
            throw FFmpegException("av_mallocz fail");
        out->id = in->id;
        out->time_base = in->time_base;
        out->start = std::max<Int64>(0, in->start - offset);
        out->end = std::min(limit, in->end - offset);
        if (Fmetadata_chapters_autocopy)
            ff::av_dict_copy(&out->metadata, in->metadata, 0);
        // The library counts in an int while the context has an unsigned field, so the count
        // travels through a local copy and is stored back after the new entry is in.
        unsigned n = os->nb_chapters;
        ff::av_dynarray_add(&os->chapters, reinterpret_cast<int*>(&n), out);
        if (n == os->nb_chapters) {
            ff::av_dict_free(&out->metadata);
            ff::av_free(out);
            throw FFmpegException("av_realloc fail");
        }
        os->nb_chapters = n;
    }
}

// Applies only when no chapter map was given. The first input that has chapters supplies them to
// the outputs, and further inputs are not looked at; a join writes a single output, so only that
// one gets them.
void TCustomFFmpeg::CopyDefaultChapters()
{
    if (!Fchapter_maps.empty())
        return;
    for (int i = 0; i < Fnb_input_files; ++i) {
        if (!Finput_files[size_t(i)]->nb_chapters)
            continue;
        for (int j = 0; j < (FJoinMode ? std::min(1, Fnb_output_files) : Fnb_output_files); ++j)
            CopyChapters(i, j);
        break;
    }
}

// From here on the stream layout, tags and chapters of the outputs are fixed. In a join only the
// first output is written, whatever the number of output files.
void TCustomFFmpeg::WriteHeaders()
{
    int n = FJoinMode ? 1 : Fnb_output_files;
    for (int i = 0; i < n; ++i) {
        AVFormatContext* oc = Foutput_files[size_t(i)];
        // The preload is a muxer option today: given to the muxers that know it.
        AVDictionary* opts = nullptr;
        auto pre = FMuxPreload.find(i);
        // The option is set only where the muxer's class declares it. The search flag allows the
        // lookup on the class alone, without an instance of it.
        if (pre != FMuxPreload.end() && oc->oformat->priv_class &&
            ff::av_opt_find(const_cast<AVClass**>(&oc->oformat->priv_class), "preload", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
            ff::av_dict_set(&opts, "preload", QByteArray::number(pre->second).constData(), 0);
        int r = ff::avformat_write_header(oc, &opts);
        // The library leaves options it did not use in the dictionary, so it is freed on success
        // and on failure.
        ff::av_dict_free(&opts);
        if (r < 0) {
            DumpStreamMapping();
            String msg = QStringLiteral("Could not write header for output file #%1 (incorrect codec parameters ?)").arg(i);
            Log(llError, msg);
            throw FFmpegException(msg);
        }
    }
    FHeadersWritten = true;
    bool allRtp = n > 0;
    for (int i = 0; i < n; ++i)
        if (qstrcmp(Foutput_files[size_t(i)]->oformat->name, "rtp") != 0)
            allRtp = false;
    // An SDP description is logged only when every output written is an RTP stream, since the
    // receiver needs it to set up its side. Failing to build one is not an error.
    if (allRtp) {
        char sdp[2048];
        std::vector<AVFormatContext*> files(Foutput_files.begin(), Foutput_files.begin() + n);
        if (ff::av_sdp_create(files.data(), n, sdp, sizeof(sdp)) >= 0)
            Log(llInfo, QStringLiteral("SDP:\r\n") + String::fromLatin1(sdp).trimmed());
    }
}

// Shows the outputs and which input stream feeds each. The set-up steps also call it before they
// throw, so it has to cope with a half-prepared run and skips streams that have no source yet.
void TCustomFFmpeg::DumpStreamMapping()
{
    int n = FJoinMode ? std::min(1, Fnb_output_files) : Fnb_output_files;
    for (int i = 0; i < n; ++i)
        ff::av_dump_format(Foutput_files[size_t(i)], i, Foutput_files[size_t(i)]->url, 1);
    if (Fverbose < 0)
        return;
    Log(llVerbose, QStringLiteral("Stream mapping:"));
    for (TAVOutputStream* ost : FOutputStreams) {
        if (ost->source_index < 0)
            continue;
        TAVInputStream* ist = FInputStreams[size_t(ost->source_index)].get();
        Log(llVerbose, QStringLiteral("  Stream #%1.%2 -> #%3.%4 (%5)").arg(ist->file_index).arg(ist->index)
                           .arg(ost->file_index).arg(ost->index).arg(MediaTypeName(ost->enc->codec_type)));
        if (ost->sync_ist && ost->sync_ist != ist)
            Log(llVerbose, QStringLiteral(" [sync #%1.%2 (%3)]").arg(ost->sync_ist->file_index).arg(ost->sync_ist->index)
                               .arg(MediaTypeName(ost->sync_ist->st->codecpar->codec_type)));
    }
}

// Ends the run's state on both ways out of Transcode. The output stream objects stay, as their
// owner list outlives the run; only their run part with FIFO, resampler, filters and log file is
// reset. The raw pointer lists are cleared so that nothing refers to them afterwards.
void TCustomFFmpeg::CleanupTranscode()
{
    for (auto& list : Foutput_streams_for_file)
        for (auto& ost : list)
            if (ost)
                ost->run = {};
    FCopyPacket.reset();
    FEncPacket.reset();
    FDecFrame.reset();
    FFileTable.clear();
    FInputStreams.clear();
    FOutputStreams.clear();
    FNoPacket.clear();
    // The registry entry belongs to the calling thread, so this must run on the same thread as the
    // Add in Transcode.
    if (!IsMainThread())
        InterruptRegistry().Remove(std::this_thread::get_id(), this, &BrokenInterrupt);
}

// ---------------------------------------------------------------- the run

void TCustomFFmpeg::Transcode()
{
    // The order matters: codecs are opened after the mapping says which are needed, bitstream
    // filters read the stream parameters the encoders filled in and may change them, and the
    // headers then store the final parameters together with tags and chapters.
    try {
        BuildStreamTables();
        CheckStreamMaps();
        OpenEncoders();
        OpenDecoders();
        InitInputTimestamps();
        ApplyMetadataMaps();
        CopyDefaultChapters();
        for (TAVOutputStream* ost : FOutputStreams)
            OpenBitstreamFilters(ost);
        WriteHeaders();
        DumpStreamMapping();
    } catch (...) {
        CleanupTranscode();
        throw;
    }
    Ftimer_start = ff::av_gettime();
    Int64 lastReport = Ftimer_start;
    FJoinSlot = 0;
    // On a worker thread the blocking library calls look up this engine by thread id, so a stop
    // request can interrupt them.
    if (!IsMainThread())
        InterruptRegistry().Add(std::this_thread::get_id(), this, &BrokenInterrupt);
    FCopyPacket.reset(ff::av_packet_alloc());
    FEncPacket.reset(ff::av_packet_alloc());
    FDecFrame.reset(ff::av_frame_alloc());
    const PacketPtr readPacket(ff::av_packet_alloc());
    AVPacket* pkt = readPacket.get();
    // FNoPacket marks inputs that had nothing to deliver just now. The marks keep the loop from
    // asking the same input again before the others had a chance.
    auto resetNoPacket = [this] {
        std::fill(FNoPacket.begin(), FNoPacket.end(), false);
        FNoPacketCount = 0;
    };
    resetNoPacket();
    // A frame count or size limit ends the run early on purpose: a cut, not a short input.
    bool stoppedByLimit = false;
    try {
        while (!FBroken) {
            // A pause may end because the run was stopped, so the stop flag is tested again right
            // after it.
            WaitWhilePaused();
            if (FBroken)
                break;
            int fileIndex = -1;
            // Two candidates are tracked: the input with the lowest input time and the one whose
            // output lags most. Finput_sync decides which of them sets fileIndex. By default, with
            // audio at 2.0 s and video at 1.5 s, the file of the video stream is read next, which
            // keeps the outputs interleaved.
            double iptsMin = 1e100, optsMin = 1e100;
            if (FJoinMode) {
                // A join reads its inputs strictly one after the other, so only the current slot
                // is a candidate.
                fileIndex = FJoinSlot;
                for (TAVOutputStream* ost : FOutputStreams) {
                    int type = ost->enc->codec_type;
                    if (type >= 0 && type < 4 && ost->frame_number >= Fmax_frames[type]) {
                        fileIndex = -1;
                        stoppedByLimit = true;
                        break;
                    }
                }
                if (fileIndex < 0)
                    break;
            }
            else for (TAVOutputStream* ost : FOutputStreams) {
                // Streams past the recording time, and files that just reported no data, cannot
                // advance now and do not take part in the choice.
                TAVInputStream* ist = FInputStreams[size_t(ost->source_index)].get();
                if (ist->is_past_recording_time || FNoPacket[size_t(ist->file_index)])
                    continue;
                // The output position in seconds: the encoder clock for encoded streams, the last
                // written dts for copied ones. A copied stream without any packet counts as 0, so
                // it is served early.
                double opts = ost->encoding_needed ? double(ost->sync_opts) * av_q2d(ost->enc->time_base)
                              : ost->last_copy_dts == NoTimestamp ? 0.0
                                                                   : double(ost->last_copy_dts) * av_q2d(ost->st->time_base);
                double ipts = double(ist->pts);
                if (!FFileTable[size_t(ist->file_index)].eof_reached) {
                    if (ipts < iptsMin) {
                        iptsMin = ipts;
                        if (Finput_sync)
                            fileIndex = ist->file_index;
                    }
                    if (opts < optsMin) {
                        optsMin = opts;
                        if (!Finput_sync)
                            fileIndex = ist->file_index;
                    }
                }
                int type = ost->enc->codec_type;
                // One stream reaching its frame limit ends the run for all of them. The range test
                // protects Fmax_frames, which is indexed here by media types 0 to 3.
                if (type >= 0 && type < 4 && ost->frame_number >= Fmax_frames[type]) {
                    fileIndex = -1;
                    stoppedByLimit = true;
                    break;
                }
            }
            // No candidate means either that everything is read or that the remaining inputs are
            // waiting for data. In the second case the marks are cleared and the loop tries again
            // after 10 ms, so that it does not spin.
            if (fileIndex < 0) {
                if (FNoPacketCount == 0)
                    break;
                resetNoPacket();
                QThread::msleep(10);
                continue;
            }
            // The limit looks at the first output only, and before a packet is read, so the file
            // can end somewhat above the limit but no further packet is started.
            if (Flimit_filesize != 0 && Foutput_files[0]->pb && ff::avio_seek(Foutput_files[0]->pb, 0, SEEK_CUR) >= Flimit_filesize) {
                stoppedByLimit = true;
                break;
            }
            AVFormatContext* ic = Finput_files[size_t(fileIndex)];
            int r = ff::av_read_frame(ic, pkt);
            if (r == AVERROR(EAGAIN)) {
                FNoPacket[size_t(fileIndex)] = true;
                ++FNoPacketCount;
                continue;
            }
            if (r < 0) {
                // A read error counts as the input's end; unlike the end of the file it means the
                // input broke off, which the run's result reports.
                FFileTable[size_t(fileIndex)].eof_reached = 1;
                if (r != AVERROR_EOF) {
                    FFileTable[size_t(fileIndex)].read_error = true;
                    Log(llError, ErrorText(FFmpegToFileName(ic->url), r));
                }
                // The end of one input is not the end of a join: the transition drains the
                // decoders and switches to the next slot, and reports the end only after the last
                // one.
                if (FJoinMode) {
                    bool end = false;
                    JoinTransition(fileIndex, end);
                    if (end)
                        break;
                    continue;
                }
                // Any input's end stops the run here; without the option the other inputs are read
                // on to their own end.
                if (Fopt_shortest)
                    break;
                continue;
            }
            resetNoPacket();
            TAVInputFile& file = FFileTable[size_t(fileIndex)];
            // A demuxer can find new streams while reading. They have no entry in the tables built
            // at the start, and their index would land in the next file's range, so their packets
            // are dropped.
            bool discard = pkt->stream_index >= file.nb_streams;
            TAVInputStream* ist = discard ? nullptr : FInputStreams[size_t(file.ist_index + pkt->stream_index)].get();
            if (ist && ist->discard)
                discard = true;
            if (!discard) {
                // The offset is kept in microseconds and packets use the stream's own unit. It is
                // added before the scale factor below, so the factor stretches the shifted times.
                // A factor of 0 means none was set.
                Int64 off = ff::av_rescale_q(Finput_files_ts_offset[size_t(fileIndex)], TimeBaseQ, ist->st->time_base);
                if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += off;
                if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += off;
                const auto& scale = Finput_files_ts_scale[size_t(fileIndex)];
                if (size_t(pkt->stream_index) < scale.size() && scale[size_t(pkt->stream_index)] != 0) {
                    double f = scale[size_t(pkt->stream_index)];
                    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = Round(double(pkt->pts) * f);
                    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = Round(double(pkt->dts) * f);
                }
                // Formats that may restart their clock are bridged here. With a threshold of 10 s,
                // an expected time of 100 s and a packet at 5 s, delta is -95 s: the file's offset
                // grows by 95 s for later packets, and this one is moved to 100 s.
                if (pkt->dts != AV_NOPTS_VALUE && ist->next_pts != NoTimestamp && (ic->iformat->flags & AVFMT_TS_DISCONT) && !Fcopy_ts) {
                    Int64 pktDts = ff::av_rescale_q(pkt->dts, ist->st->time_base, TimeBaseQ);
                    Int64 delta = pktDts - ist->next_pts;
                    // The second test also catches a small step back behind the current time; the
                    // added microsecond allows for rounding in the conversion.
                    if (std::llabs(delta) > Int64(Fdts_delta_threshold * 1e6) || pktDts + 1 < ist->pts) {
                        Finput_files_ts_offset[size_t(fileIndex)] -= delta;
                        if (Fverbose > 2)
                            Log(llVerbose, QStringLiteral("timestamp discontinuity %1, new offset= %2").arg(delta).arg(Finput_files_ts_offset[size_t(fileIndex)]));
                        Int64 d = ff::av_rescale_q(delta, TimeBaseQ, ist->st->time_base);
                        pkt->dts -= d;
                        if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= d;
                    }
                }
                // Packet times still contain the start offset at this point, so the end is start
                // plus duration. The mark keeps the stream out of the input choice, while packets
                // of other streams in the same file are still taken.
                if (Frecording_time != NoTimeLimit) {
                    Int64 ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
                    if (ts != AV_NOPTS_VALUE &&
                        ff::av_compare_ts(ts, ist->st->time_base, Frecording_time + Fstart_time, TimeBaseQ) >= 0) {
                        ist->is_past_recording_time = 1;
                        discard = true;
                    }
                }
            }
            // A packet that fails to decode is logged and reading goes on, unless Fexit_on_error
            // is set. The failure is also counted in errors_since_frame, which the final check
            // looks at.
            if (!discard && OutputPacket(ist, int(file.ist_index + pkt->stream_index), pkt) < 0) {
                String msg = QStringLiteral("Error while decoding stream #%1.%2 (%3)")
                                 .arg(ist->file_index).arg(ist->index).arg(MediaTypeName(ist->st->codecpar->codec_type));
                if (Fexit_on_error)
                    throw FFmpegException(msg);
                if (Fverbose >= 0)
                    Log(llVerbose, msg);
                ff::av_packet_unref(pkt);
                continue;
            }
            ff::av_packet_unref(pkt);
            Int64 now = ff::av_gettime();
            if (now - lastReport > ReportInterval) {
                lastReport = now;
                PrintReport(false, fileIndex);
            }
        }
        // A null packet draws the remaining frames out of a decoder and, outside a join's
        // draining, flushes the encoders behind it. Streams that were drained earlier are passed
        // over.
        for (size_t i = 0; i < FInputStreams.size(); ++i) {
            TAVInputStream* ist = FInputStreams[i].get();
            if (ist->decoding_needed && ist->decoder_flushed != 1)
                OutputPacket(ist, int(i), nullptr);
        }
        // The bitstream filters come after the encoders, as the last encoder packets may still
        // pass through them, and before the trailer, after which nothing can be written.
        for (TAVOutputStream* ost : FOutputStreams)
            if (!ost->run.bsfs.empty())
                WriteFrame(Foutput_files[size_t(ost->file_index)], ost, nullptr);
        for (int i = 0; i < (FJoinMode ? std::min(1, Fnb_output_files) : Fnb_output_files); ++i) {
            AVFormatContext* oc = Foutput_files[size_t(i)];
            int r = ff::av_write_trailer(oc);
            // Flushing forces buffered bytes out, so that a write error such as a full disk shows
            // up in the error field now instead of going unnoticed.
            if (r >= 0 && oc->pb) {
                ff::avio_flush(oc->pb);
                r = oc->pb->error;
            }
            if (r < 0)
                throw FFmpegException(ErrorText(QStringLiteral("av_write_trailer()"), r));
        }
        PrintReport(true, 0);
    } catch (...) {
        CleanupTranscode();
        throw;
    }

    // Finished means the inputs were read to their end, or to the cut, and encoded: not when an
    // input broke off, its audio stopped decoding for good, or no audio sample was ever encoded.
    bool complete = true;
    for (const TAVInputFile& f : FFileTable)
        if (f.read_error)
            complete = false;
    // A download that broke off often ends in garbage that the demuxer skips to its end without
    // an error: the container announced a length (not guessed from the bit rate) that the
    // decoded audio fell short of, although no cut ended it.
    for (TAVOutputStream* ost : FOutputStreams) {
        TAVInputStream* ist = FInputStreams[size_t(ost->source_index)].get();
        AVFormatContext* ic = Finput_files[size_t(ist->file_index)];
        // The length test needs a trustworthy target: it leaves out copied streams, subtitles,
        // runs ended by a limit or the recording time, and durations that are unknown or only
        // estimated from the bit rate.
        if (!ost->encoding_needed || ost->st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE || stoppedByLimit ||
            ist->is_past_recording_time || ic->duration <= 0 ||
            ic->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
            continue;
        Int64 expected = Frecording_time != NoTimeLimit ? std::min(ic->duration, Frecording_time) : ic->duration;
        Int64 reached = ist->next_pts == NoTimestamp ? ist->pts : ist->next_pts;
        // Half a second plus one percent is tolerated. For an announced 200 s that is 2.5 s:
        // ending at 198 s passes, ending at 197 s gives 199.5 s and marks the output as
        // incomplete.
        Int64 slack = 500000 + ic->duration / 100;
        if (reached + slack < expected) {
            Log(llError, QStringLiteral("%1: input ends at %2 of announced %3")
                             .arg(FFmpegToFileName(ic->url), FormatDuration(reached), FormatDuration(ic->duration)));
            complete = false;
        }
    }
    for (TAVOutputStream* ost : FOutputStreams) {
        // Subtitles are sparse: a stream without any cue is complete.
        if (!ost->encoding_needed || ost->st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE)
            continue;
        TAVInputStream* ist = FInputStreams[size_t(ost->source_index)].get();
        // Something must have been encoded for the stream: pictures are counted by frame_number,
        // audio by real samples, so silence used as padding does not count. Errors after the last
        // good frame mean that decoding broke off.
        bool wrote = ost->st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? ost->frame_number > 0 : ost->samples_encoded > 0;
        if (!wrote || ist->errors_since_frame > 0)
            complete = false;
    }
    if (!complete && !FBroken)
        Log(llError, QStringLiteral("input ended by an error; the output is incomplete"));
    // A stopped run is not finished even when all it read was good. An incomplete one ends without
    // an exception, so callers have to look at this flag.
    FFinished = !FBroken && complete;
    CleanupTranscode();
}

// ---------------------------------------------------------------- packets

int TCustomFFmpeg::OutputPacket(TAVInputStream* ist, int, AVPacket* pkt)
{
    // Brings one packet to all outputs of its stream; a null packet means the end of the stream.
    // The first call starts the expected time from the initial clock set by InitInputTimestamps.
    if (ist->next_pts == NoTimestamp)
        ist->next_pts = ist->pts;
    // A known dts sets both clocks anew, so rounding in the running sums does not pile up. Without
    // one the clocks continue from the durations of what came before.
    if (pkt && pkt->dts != AV_NOPTS_VALUE)
        ist->next_pts = ist->pts = ff::av_rescale_q(pkt->dts, ist->st->time_base, TimeBaseQ);

    if (ist->decoding_needed && ist->st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) {
        // Subtitles use the older decoding call that gives at most one result per packet, so at
        // the end there is nothing to draw out here.
        if (!pkt) {
            ist->decoder_flushed = 1;
            return 0;
        }
        AVSubtitle sub = {};
        int got = 0;
        if (ff::avcodec_decode_subtitle2(ist->dec, &sub, &got, pkt) < 0) {
            ++ist->errors_since_frame;
            return -1;
        }
        if (!got)
            return 0;
        ist->errors_since_frame = 0;
        ++ist->frames_decoded;
        Int64 pts = pkt->pts != AV_NOPTS_VALUE ? ff::av_rescale_q(pkt->pts, ist->st->time_base, TimeBaseQ) : NoTimestamp;
        try {
            // Cues before the start point are left out, and the others are shifted so that the
            // output begins at 0. A cue without a time is passed on as it is; DoSubtitleOut
            // decides whether that is fatal.
            if (Fstart_time == 0 || pts == NoTimestamp || pts >= Fstart_time)
                for (TAVOutputStream* ost : FOutputStreams)
                    if (ost->encoding_needed && FInputStreams[size_t(ost->source_index)].get() == ist)
                        DoSubtitleOut(Foutput_files[size_t(ost->file_index)], ost, ist, &sub,
                                      pts == NoTimestamp ? pts : pts - Fstart_time);
        } catch (...) {
            // The decoder allocated the subtitle's rectangles, so they must be freed also when an
            // encoder or the muxer throws.
            ff::avsubtitle_free(&sub);
            throw;
        }
        ff::avsubtitle_free(&sub);
        return 0;
    }
    if (ist->decoding_needed) {
        const int type = ist->st->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_VIDEO)
            return -1;
        if (!pkt)
            ist->decoder_flushed = 1;
        // Each send is followed by taking all ready frames, since one packet can give none or
        // several; this also makes room in the decoder for the next packet.
        int r = ff::avcodec_send_packet(ist->dec, pkt);
        bool failed = r < 0 && r != AVERROR_EOF && r != AVERROR(EAGAIN);
        while (!failed) {
            r = ff::avcodec_receive_frame(ist->dec, FDecFrame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                break;
            if (r < 0) {
                failed = true;
                break;
            }
            if (type == AVMEDIA_TYPE_AUDIO)
                HandleDecodedAudio(ist, FDecFrame.get());
            else
                HandleDecodedVideo(ist, FDecFrame.get());
            ff::av_frame_unref(FDecFrame.get());
        }
        if (failed) {
            // HandleDecodedAudio and HandleDecodedVideo set this counter back to 0, so it tells
            // how many failures came after the last good frame.
            ++ist->errors_since_frame;
            return -1;
        }
    } else if (pkt) {
        // Copied packets are not decoded, so the clock moves by what the packet is known to last.
        // Audio with a fixed frame size uses it: 1024 samples at 48000 Hz make 21333 microseconds.
        // Otherwise the packet's own duration counts, and without one the clock stands still.
        AVCodecParameters* par = ist->st->codecpar;
        Int64 step = 0;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->frame_size && par->sample_rate)
            step = Int64(AV_TIME_BASE) * par->frame_size / par->sample_rate;
        else if (pkt->duration > 0)
            step = ff::av_rescale_q(pkt->duration, ist->st->time_base, TimeBaseQ);
        ist->pts = ist->next_pts;
        ist->next_pts += step;
        if (Fstart_time == 0 || ist->pts >= Fstart_time)
            for (TAVOutputStream* ost : FOutputStreams)
                if (ost->source_index >= 0 && FInputStreams[size_t(ost->source_index)].get() == ist && ost->stream_copy)
                    CopyPacket(Foutput_files[size_t(ost->file_index)], ost, ist, pkt);
    }

    // In the draining step of a join the encoders must stay open, because the next input continues
    // the same output streams. A flushed encoder takes no more frames.
    if (!pkt && !FJoinDraining)
        for (TAVOutputStream* ost : FOutputStreams)
            if (ost->encoding_needed && FInputStreams[size_t(ost->source_index)].get() == ist) {
                if (ost->enc->codec_type == AVMEDIA_TYPE_AUDIO)
                    FlushAudioEncoder(Foutput_files[size_t(ost->file_index)], ost);
                else if (ost->enc->codec_type == AVMEDIA_TYPE_VIDEO)
                    FlushVideo(Foutput_files[size_t(ost->file_index)], ost, ist);
            }
    return 0;
}

// Moves the clock, offers the samples to the audio hook, applies the volume and hands the frame to
// every encoded output of this stream. The hook comes before the volume, so it sees the samples at
// their original level.
void TCustomFFmpeg::HandleDecodedAudio(TAVInputStream* ist, AVFrame* frame)
{
    ist->errors_since_frame = 0;
    ++ist->frames_decoded;
    ++ist->frame_number;
    ist->pts = ist->next_pts;
    // The length comes from the sample count: 1152 samples at 44100 Hz add 26122 microseconds. The
    // 64-bit factor keeps the product from overflowing an int.
    if (frame->sample_rate > 0)
        ist->next_pts += Int64(AV_TIME_BASE) * frame->nb_samples / frame->sample_rate;
    int channels = frame->ch_layout.nb_channels;
    int bps = ff::av_get_bytes_per_sample(AVSampleFormat(frame->format));
    if (OnAudioHook) {
        // The size covers the first data pointer only: all channels for packed samples, one
        // channel for planar ones, whose other channels lie in separate planes.
        int size = frame->nb_samples * bps * (ff::av_sample_fmt_is_planar(AVSampleFormat(frame->format)) ? 1 : channels);
        OnAudioHook(this, ist->pts, frame->extended_data[0], size, frame->sample_rate, channels, frame->format);
    }
    // Samples are scaled by volume / 256 in 16-bit and float formats, planar or packed; other
    // formats pass unchanged. With volume 512 a 16-bit sample of 1000 gives (512000 + 128) >> 8 =
    // 2000, and 20000 is clamped to 32767 instead of wrapping round.
    if (Faudio_volume != 256) {
        bool planar = ff::av_sample_fmt_is_planar(AVSampleFormat(frame->format));
        int planes = planar ? channels : 1;
        int count = frame->nb_samples * (planar ? 1 : channels);
        AVSampleFormat packed = AVSampleFormat(frame->format);
        for (int p = 0; p < planes; ++p) {
            if (packed == AV_SAMPLE_FMT_S16 || packed == AV_SAMPLE_FMT_S16P) {
                auto* s = reinterpret_cast<int16_t*>(frame->extended_data[p]);
                for (int i = 0; i < count; ++i)
                    s[i] = int16_t(std::clamp((int(s[i]) * Faudio_volume + 128) >> 8, -32768, 32767));
            } else if (packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_FLTP) {
                auto* s = reinterpret_cast<float*>(frame->extended_data[p]);
                for (int i = 0; i < count; ++i)
                    s[i] = std::clamp(s[i] * float(Faudio_volume) / 256.0f, -1.0f, 1.0f);
            }
        }
    }
    // Tested after the clock has moved, so skipped frames still count as time passed.
    if (Fstart_time != 0 && ist->pts < Fstart_time)
        return;
    for (TAVOutputStream* ost : FOutputStreams)
        if (ost->encoding_needed && FInputStreams[size_t(ost->source_index)].get() == ist)
            DoAudioOut(Foutput_files[size_t(ost->file_index)], ost, ist, frame);
}

// Brings a decoded frame into the encoder's format, corrects drift against the sync stream, and
// collects the samples in a FIFO from which frames of the encoder's size are cut. The resampler is
// built on first need and kept for later frames.
void TCustomFFmpeg::DoAudioOut(AVFormatContext* os, TAVOutputStream* ost, TAVInputStream* ist, AVFrame* frame)
{
    AVCodecContext* enc = ost->enc.get();
    int inChannels = frame->ch_layout.nb_channels;
    bool changed = frame->format != ost->resample_sample_fmt || inChannels != ost->resample_channels ||
                   frame->sample_rate != ost->resample_sample_rate;
    // A sync method above 1 forces the resampler even when the formats agree, because soft drift
    // correction works by letting it stretch or squeeze the sound.
    bool needConvert = frame->format != enc->sample_fmt || inChannels != enc->ch_layout.nb_channels ||
                       frame->sample_rate != enc->sample_rate || Faudio_sync_method > 1;
    if (changed) {
        Log(llInfo, QStringLiteral("Input stream #%1.%2 frame changed from rate:%3 fmt:%4 ch:%5 to rate:%6 fmt:%7 ch:%8")
                        .arg(ist->file_index).arg(ist->index).arg(ost->resample_sample_rate)
                        .arg(String::fromLatin1(ff::av_get_sample_fmt_name(AVSampleFormat(ost->resample_sample_fmt))))
                        .arg(ost->resample_channels).arg(frame->sample_rate)
                        .arg(String::fromLatin1(ff::av_get_sample_fmt_name(AVSampleFormat(frame->format))))
                        .arg(inChannels));
        ost->resample_sample_fmt = frame->format;
        ost->resample_channels = inChannels;
        ost->resample_sample_rate = frame->sample_rate;
        // The old resampler was built for the earlier input form; dropping it makes the next step
        // build one for the new form.
        ost->run.resample.reset();
    }
    ost->audio_resample = needConvert;
    if (needConvert && !ost->run.resample) {
        AVChannelLayout inLayout = {};
        // Inputs that give only a channel count get the library's default layout for that count,
        // as the resampler needs to know which channel is which.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
            ff::av_channel_layout_copy(&inLayout, &frame->ch_layout);
        else
            ff::av_channel_layout_default(&inLayout, inChannels);
        // One resampler per output stream does rate, channels and sample format together, with
        // the filter the components have always used: length 16, phase shift 10, cut-off 0.8.
        SwrContext* made = nullptr;
        int r = ff::swr_alloc_set_opts2(&made, &enc->ch_layout, enc->sample_fmt, enc->sample_rate,
                                        &inLayout, AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        ost->run.resample.reset(made);
        ff::av_channel_layout_uninit(&inLayout);
        if (r >= 0) {
            ff::av_opt_set_int(ost->run.resample.get(), "filter_size", 16, 0);
            ff::av_opt_set_int(ost->run.resample.get(), "phase_shift", 10, 0);
            ff::av_opt_set_int(ost->run.resample.get(), "linear_interp", 0, 0);
            ff::av_opt_set(ost->run.resample.get(), "cutoff", "0.8", 0);
            r = ff::swr_init(ost->run.resample.get());
        }
        if (r < 0) {
            ost->run.resample.reset();
            throw FFmpegException(QStringLiteral("Can not resample %1 channels @ %2 Hz to %3 channels @ %4 Hz")
                                      .arg(inChannels).arg(frame->sample_rate).arg(enc->ch_layout.nb_channels).arg(enc->sample_rate));
        }
    }

    const int outChannels = enc->ch_layout.nb_channels;
    double syncIpts = double(ost->sync_ist->pts - Fstart_time) / 1000000.0;
    int fifoSize = ff::av_audio_fifo_size(ost->run.fifo.get());
    Int64 silence = 0, drop = 0;
    if (Faudio_sync_method != 0) {
        // The distance in samples between where the input says this frame belongs and where the
        // output stands, counting samples still waiting in the FIFO. At 48000 Hz, an input time of
        // 1 s, 47000 samples sent and 500 waiting give 500: the output is behind by that much.
        double delta = syncIpts * enc->sample_rate - double(ost->sync_opts) - fifoSize;
        // Up to 50 samples of difference are taken as rounding noise. Beyond that, the first
        // correction or a drift above the threshold is made hard, by dropping samples or adding
        // silence; smaller drift is spread over time when the sync method allows it.
        if (std::fabs(delta) > 50) {
            if (ist->is_start || std::fabs(delta) > Faudio_drift_threshold * enc->sample_rate) {
                if (delta < 0) {
                    drop = Int64(-delta);
                    if (Fverbose > 2)
                        Log(llVerbose, QStringLiteral("discarding %1 audio samples").arg(Int64(-delta)));
                } else {
                    silence = Int64(delta);
                    if (Fverbose > 2)
                        Log(llVerbose, QStringLiteral("adding %1 audio samples of silence").arg(Int64(delta)));
                }
                ist->is_start = 0;
            } else if (Faudio_sync_method > 1 && ost->run.resample) {
                // The sync method doubles as the largest number of samples to add or remove over
                // one second of output, so the change of speed stays small.
                int comp = int(std::clamp(delta, -double(Faudio_sync_method), double(Faudio_sync_method)));
                if (Fverbose > 2)
                    Log(llVerbose, QStringLiteral("compensating audio timestamp drift:%1 compensation:%2 in:%3")
                                       .arg(delta).arg(comp).arg(enc->sample_rate));
                ff::swr_set_compensation(ost->run.resample.get(), comp, enc->sample_rate);
            }
        }
    } else {
        // Without synchronisation the output clock simply follows the input. The waiting samples
        // lie before this frame in the FIFO, so the clock is set back by their number.
        ost->sync_opts = Round(syncIpts * enc->sample_rate) - fifoSize;
    }

    uint8_t** data = frame->extended_data;
    int samples = frame->nb_samples;
    if (ost->run.resample) {
        // The library gives an upper bound that includes samples held from earlier frames. The
        // buffer is replaced only when that bound grows, so a steady stream allocates once.
        int need = ff::swr_get_out_samples(ost->run.resample.get(), frame->nb_samples);
        if (need > ost->run.conv_buf_samples) {
            ost->run.conv_buf.reset(static_cast<uint8_t**>(ff::av_mallocz(sizeof(uint8_t*) * size_t(std::max(outChannels, 1)))));
            if (!ost->run.conv_buf || ff::av_samples_alloc(ost->run.conv_buf.get(), nullptr, outChannels, need, enc->sample_fmt, 0) < 0)
                throw FFmpegException("Out of memory in do_audio_out");
            ost->run.conv_buf_samples = need;
        }
        samples = ff::swr_convert(ost->run.resample.get(), ost->run.conv_buf.get(), ost->run.conv_buf_samples,
                                  const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        if (samples < 0)
            throw FFmpegException("av_audio_convert() failed");
        data = ost->run.conv_buf.get();
    }
    // The silence goes into the FIFO ahead of this frame, where the gap is. The cap keeps the
    // sample count and the byte sizes computed from it within an int.
    if (silence > 0) {
        int n = int(std::min<Int64>(silence, INT32_MAX / 8));
        const SampleBufferPtr zero(static_cast<uint8_t**>(ff::av_mallocz(sizeof(uint8_t*) * size_t(outChannels))));
        if (zero && ff::av_samples_alloc(zero.get(), nullptr, outChannels, n, enc->sample_fmt, 0) >= 0) {
            ff::av_samples_set_silence(zero.get(), 0, n, outChannels, enc->sample_fmt);
            ff::av_audio_fifo_write(ost->run.fifo.get(), reinterpret_cast<void**>(zero.get()), n);
        }
    }
    // At most the whole frame can be dropped: with drop at 3000 and 1024 samples here, offset
    // becomes 1024 and nothing of this frame is written.
    int offset = int(std::min<Int64>(drop, samples));
    if (offset < samples) {
        if (offset > 0) {
            // Skipping works per plane. Planar data has one pointer per channel and a step of one
            // sample; packed data has one pointer and a step across all channels. Packed 16-bit
            // stereo with offset 100 moves by 100 * 4 = 400 bytes.
            int planes = ff::av_sample_fmt_is_planar(enc->sample_fmt) ? outChannels : 1;
            int step = ff::av_get_bytes_per_sample(enc->sample_fmt) * (planes == 1 ? outChannels : 1);
            std::vector<uint8_t*> shifted(static_cast<size_t>(planes), nullptr);
            for (int p = 0; p < planes; ++p)
                shifted[size_t(p)] = data[p] + size_t(offset) * size_t(step);
            if (ff::av_audio_fifo_write(ost->run.fifo.get(), reinterpret_cast<void**>(shifted.data()), samples - offset) < 0)
                throw FFmpegException("av_fifo_realloc2() failed");
        } else if (ff::av_audio_fifo_write(ost->run.fifo.get(), reinterpret_cast<void**>(data), samples) < 0) {
            throw FFmpegException("av_fifo_realloc2() failed");
        }
    }

    // Encoders without a fixed frame size take whatever is there. The others get full frames only,
    // and the rest stays in the FIFO for the next call or for FlushAudioEncoder.
    bool variable = enc->frame_size <= 1 || (enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    if (variable) {
        int n = ff::av_audio_fifo_size(ost->run.fifo.get());
        if (n > 0)
            EncodeAudioFrame(os, ost, n, n);
    } else {
        while (ff::av_audio_fifo_size(ost->run.fifo.get()) >= enc->frame_size)
            EncodeAudioFrame(os, ost, enc->frame_size, enc->frame_size);
    }
}

// Takes ASamples from the FIFO and sends a frame of APadTo samples, filling the difference with
// silence. The two differ only for a last short frame.
void TCustomFFmpeg::EncodeAudioFrame(AVFormatContext* os, TAVOutputStream* ost, int ASamples, int APadTo)
{
    AVCodecContext* enc = ost->enc.get();
    if (!ost->run.enc_frame)
        ost->run.enc_frame.reset(ff::av_frame_alloc());
    AVFrame* f = ost->run.enc_frame.get();
    // The encoder may still hold a reference to the previous buffer, so the frame is emptied and
    // gets a new one instead of being overwritten. Sample count, format and layout have to be set
    // before the allocation, which is sized by them.
    ff::av_frame_unref(f);
    f->nb_samples = APadTo;
    f->format = enc->sample_fmt;
    f->sample_rate = enc->sample_rate;
    ff::av_channel_layout_copy(&f->ch_layout, &enc->ch_layout);
    if (ff::av_frame_get_buffer(f, 0) < 0)
        throw FFmpegException("Out of memory in do_audio_out");
    int got = ff::av_audio_fifo_read(ost->run.fifo.get(), reinterpret_cast<void**>(f->data), ASamples);
    // A short or failed read is covered as well: everything behind the samples really read becomes
    // silence, so the encoder never sees uninitialised memory.
    if (got < APadTo)
        ff::av_samples_set_silence(f->extended_data, std::max(got, 0), APadTo - std::max(got, 0),
                                   enc->ch_layout.nb_channels, enc->sample_fmt);
    f->pts = ost->sync_opts;
    if (ff::avcodec_send_frame(enc, f) < 0)
        throw FFmpegException("Audio encoding failed");
    // The clock advances by the padded length, because that is what the listener hears, while
    // samples_encoded counts real input only and serves the completeness check.
    ost->sync_opts += APadTo;
    ost->samples_encoded += ASamples;
    ReceiveAudioPackets(os, ost);
}

// Takes packets until the encoder wants more input or has ended. One frame may give no packet or
// several, so it runs after every send and again after the flush.
void TCustomFFmpeg::ReceiveAudioPackets(AVFormatContext* os, TAVOutputStream* ost)
{
    for (;;) {
        int r = ff::avcodec_receive_packet(ost->enc.get(), FEncPacket.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return;
        if (r < 0)
            throw FFmpegException("Audio encoding failed");
        Faudio_size += FEncPacket->size;
        // The packet gets the output's stream number and time unit, which the encoder does not
        // know, before it goes to the filters and the muxer.
        FEncPacket->stream_index = ost->index;
        ff::av_packet_rescale_ts(FEncPacket.get(), ost->enc->time_base, ost->st->time_base);
        ++ost->frame_number;
        WriteFrame(os, ost, FEncPacket.get());
    }
}

// Sends the remaining samples and ends the encoder. The order is resampler, then FIFO, then
// encoder, each emptying into the next. A second call does nothing, since an ended encoder refuses
// further frames.
void TCustomFFmpeg::FlushAudioEncoder(AVFormatContext* os, TAVOutputStream* ost)
{
    if (ost->encoder_flushed)
        return;
    AVCodecContext* enc = ost->enc.get();
    if (ost->run.resample) {
        // What the resampler still holds.
        int n = ost->run.conv_buf ? ff::swr_convert(ost->run.resample.get(), ost->run.conv_buf.get(), ost->run.conv_buf_samples, nullptr, 0) : 0;
        if (n > 0)
            ff::av_audio_fifo_write(ost->run.fifo.get(), reinterpret_cast<void**>(ost->run.conv_buf.get()), n);
    }
    bool variable = enc->frame_size <= 1 || (enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    while (ff::av_audio_fifo_size(ost->run.fifo.get()) > 0) {
        // The last piece depends on the encoder. With 1500 samples left and a frame size of 1024,
        // one full frame goes first; the other 476 go as a short frame if the codec allows it,
        // else with 548 samples of silence behind them. Every round takes samples out, so the loop
        // ends.
        int n = ff::av_audio_fifo_size(ost->run.fifo.get());
        if (variable)
            EncodeAudioFrame(os, ost, n, n);
        else if (n >= enc->frame_size)
            EncodeAudioFrame(os, ost, enc->frame_size, enc->frame_size);
        else if (enc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)
            EncodeAudioFrame(os, ost, n, n);
        else
            EncodeAudioFrame(os, ost, n, enc->frame_size);
    }
    ost->encoder_flushed = true;
    if (ff::avcodec_send_frame(enc, nullptr) < 0)
        throw FFmpegException("Audio encoding failed");
    ReceiveAudioPackets(os, ost);
}

void TCustomFFmpeg::DoSubtitleOut(AVFormatContext* os, TAVOutputStream* ost, TAVInputStream*, AVSubtitle* sub, Int64 pts)
{
    if (pts == NoTimestamp) {
        if (Fexit_on_error)
            throw FFmpegException("Subtitle packets must have a pts");
        Log(llError, QStringLiteral("Subtitle packets must have a pts"));
        return;
    }
    constexpr int SubtitleBufferSize = 1024 * 1024;
    // One buffer per engine (the encoder writes into it on this engine's thread only).
    if (FSubtitleBuffer.size() < SubtitleBufferSize)
        FSubtitleBuffer.resize(SubtitleBufferSize);
    AVCodecContext* enc = ost->enc.get();
    // DVB subtitles are encoded twice: once to show them and once to clear them.
    const int passes = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE ? 2 : 1;
    const uint32_t startMs = sub->start_display_time;
    // The display delay is moved into the time stamp, since the packet has only that and a
    // duration. With pts 10 s, start 200 ms and end 2200 ms, the cue begins at 10.2 s and lasts
    // 2000 ms.
    Int64 subPts = pts + Int64(startMs) * 1000;
    sub->pts = subPts;
    sub->end_display_time -= sub->start_display_time;
    sub->start_display_time = 0;
    for (int i = 0; i < passes; ++i) {
        if (i == 1)
            sub->num_rects = 0;   // the clearing pass
        int size = ff::avcodec_encode_subtitle(enc, reinterpret_cast<uint8_t*>(FSubtitleBuffer.data()), SubtitleBufferSize, sub);
        if (size < 0)
            throw FFmpegException("Subtitle encoding failed");
        AVPacket* p = FEncPacket.get();
        ff::av_packet_unref(p);
        // The encoded bytes are copied into a packet of their own, because the muxer may keep it
        // for interleaving while the shared buffer is filled again.
        if (ff::av_new_packet(p, size) < 0)
            throw FFmpegException("Out of memory");
        std::memcpy(p->data, FSubtitleBuffer.constData(), size_t(size));
        p->stream_index = ost->index;
        p->pts = ff::av_rescale_q(subPts, TimeBaseQ, ost->st->time_base);
        p->duration = ff::av_rescale_q(sub->end_display_time, AVRational{1, 1000}, ost->st->time_base);
        // The clearing packet is placed at the end of the display time. For 2000 ms and a time
        // base of 1/90000 the shift is 90 * 2000 * 90000 / 90000 = 180000 units, which is 2 s; the
        // first pass adds 0.
        if (passes == 2)
            p->pts += 90 * (i == 0 ? Int64(0) : Int64(sub->end_display_time)) * ost->st->time_base.den /
                      (90000LL * ost->st->time_base.num);
        p->dts = p->pts;
        ++ost->frame_number;
        WriteFrame(os, ost, p);
    }
}

// Writes a packet undecoded, with its times moved to the output's start and time base. It works on
// a second reference, so the input packet stays intact for other outputs of the same stream.
void TCustomFFmpeg::CopyPacket(AVFormatContext* os, TAVOutputStream* ost, TAVInputStream* ist, AVPacket* pkt)
{
    // A copied stream has to begin with a key packet, as a player could not decode what comes
    // before one. Fcopy_initial_nonkeyframes lifts this; after the first written packet the test
    // no longer applies.
    if (!ost->frame_number && !(pkt->flags & AV_PKT_FLAG_KEY) && !Fcopy_initial_nonkeyframes)
        return;
    Int64 start = ff::av_rescale_q(Fstart_time, TimeBaseQ, ost->st->time_base);
    if (ff::av_packet_ref(FCopyPacket.get(), pkt) < 0)
        throw FFmpegException("Out of memory");
    AVPacket* o = FCopyPacket.get();
    o->stream_index = ost->index;
    o->pts = pkt->pts != AV_NOPTS_VALUE ? ff::av_rescale_q(pkt->pts, ist->st->time_base, ost->st->time_base) - start
                                        : AV_NOPTS_VALUE;
    // A missing dts is filled from the stream's running clock, since the muxer orders packets by
    // it. A missing pts is passed on as missing.
    o->dts = (pkt->dts == AV_NOPTS_VALUE ? ff::av_rescale_q(ist->pts, TimeBaseQ, ost->st->time_base)
                                         : ff::av_rescale_q(pkt->dts, ist->st->time_base, ost->st->time_base)) - start;
    o->duration = ff::av_rescale_q(pkt->duration, ist->st->time_base, ost->st->time_base);
    if (ist->st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
        Faudio_size += pkt->size;
    else if (ist->st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        Fvideo_size += pkt->size;
    // Noted before the write, because writing empties the packet. Transcode and JoinTransition use
    // it as the position of a copied stream.
    ost->last_copy_dts = o->dts;
    WriteFrame(os, ost, o);
    ++ost->frame_number;
}

// Last station of every packet. The library takes over the packet's reference and leaves it blank,
// also on failure, so callers can use the packet object again at once.
void TCustomFFmpeg::WritePacket(AVFormatContext* os, AVPacket* pkt)
{
    int r = ff::av_interleaved_write_frame(os, pkt);
    // A failed write of the byte stream shows only in its error field: the muxer goes on.
    if (r >= 0 && os->pb && os->pb->error < 0)
        r = os->pb->error;
    if (r < 0)
        throw FFmpegException(ErrorText(QStringLiteral("av_interleaved_write_frame()"), r));
}

// Builds the chain in which each filter's output parameters and time base become the next one's
// input. The first takes them from the output stream, so the encoder must be open or the copy set
// up before.
void TCustomFFmpeg::OpenBitstreamFilters(TAVOutputStream* ost)
{
    for (const TBitstreamFilterSpec& spec : ost->bitstream_filters) {
        AVBSFContext* parsed = nullptr;
        int r = ff::av_bsf_list_parse_str(spec.text.constData(), &parsed);
        if (r < 0 && spec.text != spec.name)
            r = ff::av_bsf_list_parse_str(spec.name.constData(), &parsed);   // arguments of an older syntax
        // Ownership is taken before the result is looked at, so a filter that parsed but fails
        // later is freed when the exception is thrown.
        BitstreamFilterPtr owned(parsed);
        AVBSFContext* bsf = owned.get();
        if (r >= 0) {
            const AVBSFContext* prev = ost->run.bsfs.empty() ? nullptr : ost->run.bsfs.back().get();
            r = ff::avcodec_parameters_copy(bsf->par_in, prev ? prev->par_out : ost->st->codecpar);
            // The input parameters and time base have to be in place before the initialisation,
            // which derives the output side from them.
            bsf->time_base_in = prev ? prev->time_base_out : ost->st->time_base;
            if (r >= 0)
                r = ff::av_bsf_init(bsf);
        }
        if (r < 0)
            throw FFmpegException(QStringLiteral("%1 failed for stream %2: %3")
                                      .arg(String::fromLocal8Bit(spec.name)).arg(ost->index).arg(ErrorCodeText(r)));
        ost->run.bsfs.push_back(std::move(owned));
    }
    // The muxer writes what the last filter gives.
    if (!ost->run.bsfs.empty())
        ff::avcodec_parameters_copy(ost->st->codecpar, ost->run.bsfs.back()->par_out);
}

// Sends a packet through the stream's bitstream filters, if there are any, and then to the muxer.
// A null packet ends the filters and is meaningless to a stream without them, so it is ignored
// there.
void TCustomFFmpeg::WriteFrame(AVFormatContext* os, TAVOutputStream* ost, AVPacket* pkt)
{
    if (!ost || ost->run.bsfs.empty()) {
        if (pkt)
            WritePacket(os, pkt);
        return;
    }
    // The stream's filters in order; a filter may hold packets back or give several. Without a
    // packet the filters give out what they hold (the end of the stream).
    std::vector<PacketPtr> in;
    if (pkt) {
        in.emplace_back(ff::av_packet_alloc());
        // Moving the reference leaves the caller's packet blank and ready for the encoder's next
        // one.
        ff::av_packet_move_ref(in[0].get(), pkt);
    }
    for (size_t k = 0; k < ost->run.bsfs.size(); ++k) {
        AVBSFContext* bsf = ost->run.bsfs[k].get();
        std::vector<PacketPtr> out;
        if (!pkt)
            in.emplace_back();   // after the held packets of the filter before, its own end
        // A null entry signals the end to the filter. Each send is followed by taking all results,
        // because a filter may refuse new input while finished packets wait. The results together
        // are the input of the next filter.
        for (PacketPtr& p : in) {
            int r = ff::av_bsf_send_packet(bsf, p.get());
            p.reset();
            while (r >= 0) {
                PacketPtr o(ff::av_packet_alloc());
                r = ff::av_bsf_receive_packet(bsf, o.get());
                if (r < 0)
                    break;
                out.push_back(std::move(o));
            }
            // The two tolerated codes mean that the filter needs more input or has ended. On
            // another error the packet is lost but the run goes on, unless Fexit_on_error is set.
            if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF) {
                String msg = QStringLiteral("%1 failed for stream %2, codec %3")
                                 .arg(String::fromLatin1(bsf->filter->name)).arg(ost->index)
                                 .arg(ost->stream_copy ? QStringLiteral("copy") : String::fromLatin1(ff::avcodec_descriptor_get(ost->st->codecpar->codec_id) ? ff::avcodec_descriptor_get(ost->st->codecpar->codec_id)->name : "?"));
                msg += QStringLiteral(": ") + ErrorCodeText(r);
                if (Fexit_on_error)
                    throw FFmpegException(msg);
                Log(llError, msg);
            }
        }
        in = std::move(out);
    }
    for (PacketPtr& p : in) {
        p->stream_index = ost->index;
        WritePacket(os, p.get());
        p.reset();
    }
}

// ---------------------------------------------------------------- joins

void TCustomFFmpeg::JoinTransition(int ASlot, bool& AEnd)
{
    // 1. What the decoders of the finished input still hold goes out; the encoders stay open
    // and keep their buffered samples, so the next input continues the same streams.
    {
        // While this flag is set, OutputPacket draws out the decoders but leaves the encoders
        // open. The guard also resets it when an exception passes through.
        FJoinDraining = true;
        const TScopeExit drained([this] { FJoinDraining = false; });
        for (size_t i = 0; i < FInputStreams.size(); ++i) {
            TAVInputStream* ist = FInputStreams[i].get();
            if (ist->file_index != ASlot || !ist->decoding_needed || ist->decoder_flushed == 1)
                continue;
            OutputPacket(ist, int(i), nullptr);
            // Clears the decoder after the end signal, with which it would refuse further packets.
            // The mark below keeps the final loop of Transcode from draining it again.
            ff::avcodec_flush_buffers(ist->dec);
            ist->decoder_flushed = 1;
            // The finished input's pictures still in a filter graph, then the graph goes: the
            // next input builds its own.
            for (TAVOutputStream* ost : FOutputStreams)
                if (ost->run.filter_graph && FInputStreams[size_t(ost->source_index)].get() == ist) {
                    // A null frame tells the graph that no more input comes, after which the held
                    // pictures are encoded. The two filter pointers belong to the graph, so they
                    // are cleared with it; FilterVideo builds a new graph when the next picture
                    // arrives.
                    if (ff::av_buffersrc_add_frame_flags(ost->run.input_video_filter, nullptr, 0) >= 0)
                        for (Int64 pts; GetFilteredVideoFrame(ost->run.output_video_filter, ost->run.filt_frame.get(), pts) == 1;) {
                            DoVideoOut(Foutput_files[size_t(ost->file_index)], ost, ist, ost->run.filt_frame.get());
                            ff::av_frame_unref(ost->run.filt_frame.get());
                        }
                    ost->run.filter_graph.reset();
                    ost->run.input_video_filter = ost->run.output_video_filter = nullptr;
                }
        }
    }
    if (ASlot + 1 >= Fnb_input_files) {
        AEnd = true;
        return;
    }
    // 2. Where the output stands: the next input starts there.
    double maxPts = 0;
    // The furthest stream decides: with audio at 12.5 s and video at 12.4 s the next input starts
    // at 12.5 s in both, so no stream runs backwards. Measured after the draining, which still
    // moves the positions.
    for (TAVOutputStream* ost : FOutputStreams) {
        double pos = ost->encoding_needed ? double(ost->sync_opts) * av_q2d(ost->enc->time_base)
                     : ost->last_copy_dts == NoTimestamp ? 0.0
                                                          : double(ost->last_copy_dts) * av_q2d(ost->st->time_base);
        maxPts = std::max(maxPts, pos);
    }
    // 3. Every output stream takes the stream of its type from the next input.
    const int next = ASlot + 1;
    for (TAVOutputStream* ost : FOutputStreams) {
        TAVInputStream* old = FInputStreams[size_t(ost->source_index)].get();
        int type = old->st->codecpar->codec_type;
        const TAVInputFile& f = FFileTable[size_t(next)];
        int best = -1;
        Int64 bestFrames = -1;
        // The same choice as in the first mapping: the highest frame count wins and the earlier
        // stream wins a tie, but only within the next file.
        for (int k = 0; k < f.nb_streams; ++k) {
            TAVInputStream* c = FInputStreams[size_t(f.ist_index + k)].get();
            if (c->st->codecpar->codec_type == type && c->st->discard != AVDISCARD_ALL && c->st->nb_frames > bestFrames) {
                best = f.ist_index + k;
                bestFrames = c->st->nb_frames;
            }
        }
        if (best < 0)
            throw FFmpegException(QStringLiteral("Could not find input stream matching output stream #%1.%2 (%3)")
                                      .arg(ost->file_index).arg(ost->index).arg(MediaTypeName(type)));
        TAVInputStream* ist = FInputStreams[size_t(best)].get();
        // The header already names one codec for the stream, so packets of another codec could not
        // be read back. Encoded streams have no such limit, since they are decoded first.
        if (ost->stream_copy && ist->st->codecpar->codec_id != old->st->codecpar->codec_id)
            throw FFmpegException(QStringLiteral("Input #%1 cannot be joined: stream #%1.%2 has another codec").arg(next).arg(ist->index));
        // The old stream is marked as unwanted and the new one as wanted, so the packet loop and
        // OutputPacket follow the switch without further changes.
        old->discard = 1;
        ist->discard = 0;
        ost->source_index = best;
        ost->sync_ist = ist;
        // The decoder is opened once even if several outputs read the same stream: the first of
        // them sets the mark.
        if (ost->encoding_needed && !ist->decoding_needed) {
            const AVCodec* codec = size_t(best) < Finput_codecs.size() && Finput_codecs[size_t(best)]
                                       ? Finput_codecs[size_t(best)] : ff::avcodec_find_decoder(ist->dec->codec_id);
            if (!codec || ff::avcodec_open2(ist->dec, codec, nullptr) < 0)
                throw FFmpegException(QStringLiteral("Error while opening decoder for input stream #%1.%2 (%3)")
                                          .arg(ist->file_index).arg(ist->index).arg(MediaTypeName(type)));
            ist->decoding_needed = 1;
        }
    }
    // Adds to an offset the user may have set for this file instead of replacing it. For a
    // position of 12.5 s this adds 12500000 microseconds.
    Finput_files_ts_offset[size_t(next)] += Round(1000000.0 * maxPts);
    FJoinSlot = next;
}

// ---------------------------------------------------------------- report

void TCustomFFmpeg::PrintReport(bool AIsLast, int AFileIndex)
{
    // Reports size, time and bit rate, either to OnProgress or to the log. Size figures come from
    // the first output only, while the time looks at all streams.
    AVFormatContext* oc = Fnb_output_files > 0 ? Foutput_files[0] : nullptr;
    Int64 total = 0;
    if (oc && oc->pb) {
        // Streams that cannot tell their size, such as network outputs, report the current write
        // position instead.
        total = ff::avio_size(oc->pb);
        if (total < 0)
            total = ff::avio_seek(oc->pb, 0, SEEK_CUR);
    }
    double ti1 = 1e10;
    for (TAVOutputStream* ost : FOutputStreams) {
        double pos = ost->encoding_needed ? double(ost->sync_opts) * av_q2d(ost->enc->time_base)
                     : ost->last_copy_dts == NoTimestamp ? 0.0
                                                          : double(ost->last_copy_dts) * av_q2d(ost->st->time_base);
        // The stream that is furthest behind gives the time, because up to there the output is
        // complete. Streams that have not started are left out.
        if (pos > 0 && pos < ti1)
            ti1 = pos;
    }
    // The lower bound keeps the division below from blowing up at the very start.
    if (ti1 < 0.01)
        ti1 = 0.01;
    if (!(OnProgress || Fverbose > 0 || AIsLast))
        return;
    // Bytes to kbits/s: 1000000 bytes over 8 s give 1000.
    double bitrate = double(total) * 8 / ti1 / 1000;
    String text = QString::asprintf("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", double(total) / 1024, ti1, bitrate);
    if (OnProgress)
        OnProgress(this, AIsLast ? -1 : AFileIndex, -1, -1, -1.0f, float(bitrate), total, Int64(ti1 * 1000000), FTotalOutputDuration);
    else if (Fverbose >= 0)
        Log(llVerbose, text);
    if (AIsLast && Fverbose >= 0) {
        // Overhead is what the container adds to the payload. With 1000 bytes of payload and a
        // file of 1050 bytes it is 5 percent; without payload it is given as 0.
        Int64 raw = Faudio_size + Fvideo_size + Fextra_size;
        Log(llVerbose, QString::asprintf("video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                                         double(Fvideo_size) / 1024, double(Faudio_size) / 1024, double(Fextra_size) / 1024,
                                         raw ? 100.0 * double(total - raw) / double(raw) : 0.0));
    }
}

// ---------------------------------------------------------------- video

void TCustomFFmpeg::HandleDecodedVideo(TAVInputStream* ist, AVFrame* frame)
{
    // Sets the clock from the picture, runs the input hook or plug-ins once, and hands the same
    // picture to each encoded video output of this stream.
    ist->errors_since_frame = 0;
    ++ist->frames_decoded;
    ++ist->frame_number;
    // The library's best estimate comes first, as it also covers streams with missing or broken
    // time stamps. Without any time the expected one is used.
    Int64 ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (ts != AV_NOPTS_VALUE)
        ist->pts = ff::av_rescale_q(ts, ist->st->time_base, TimeBaseQ);
    else
        ist->pts = ist->next_pts;
    AVRational r = ist->st->avg_frame_rate.num ? ist->st->avg_frame_rate : ist->st->r_frame_rate;
    // The next picture is expected one frame later; when no frame rate is known, 40000
    // microseconds are assumed, which is 25 pictures per second.
    ist->next_pts = ist->pts + (r.num ? ff::av_rescale_q(1, AVRational{r.den, r.num}, TimeBaseQ) : 40000);
    if (Fstart_time != 0 && ist->pts < Fstart_time)
        return;
    PreProcessVideoFrame(ist, frame);
    for (TAVOutputStream* ost : FOutputStreams)
        if (ost->encoding_needed && ost->enc->codec_type == AVMEDIA_TYPE_VIDEO &&
            FInputStreams[size_t(ost->source_index)].get() == ist)
            FilterVideo(Foutput_files[size_t(ost->file_index)], ost, ist, frame);
}

// Shows the picture to an event handler as a bitmap and writes the bitmap back if the handler asks
// for it. The event is passed by reference, so clearing it switches the hook off for all later
// pictures. The result tells whether the handler wanted the change.
bool TCustomFFmpeg::CallVideoHook(TVideoHookEvent& AEvent, TFormatConverter& AConverter, AVFrame* frame, Int64 APTS,
                                  int AFrameNumber)
{
    if (!AConverter.PictureToRGB(frame->data, frame->linesize, frame->format, true, frame->height, frame->width)) {
        Log(llError, AConverter.LastErrMsg());
        return false;
    }
    bool update = true, stop = false;
    try {
        AEvent(this, AConverter.Bitmap(), AFrameNumber, APTS, update, stop);
    } catch (const Exception& e) {
        Log(llError, QStringLiteral("Error occurs VideoHook event: ") + e.Message());
        // After an exception the bitmap may be half drawn, so it is not written back. The hook
        // itself stays active for the next picture.
        update = false;
    }
    if (update) {
        AConverter.BitmapToRGB();
        // The event may change the picture: the decoder or the filters may still reference it.
        if (ff::av_frame_make_writable(frame) < 0)
            throw FFmpegException("Out of memory");
        if (!AConverter.RGBToPicture(frame->data, frame->linesize, frame->format, frame->height, frame->width)) {
            Log(llError, AConverter.LastErrMsg());
            // If the bitmap cannot be converted back, it would most likely fail for every picture,
            // so the hook is ended.
            stop = true;
        }
    }
    if (stop)
        AEvent = nullptr;
    return update;
}

// The depth is kept as well as applied, because the converters are made on first use and then ask
// for FHookBitsPixel.
void TCustomFFmpeg::SetHookBitsPixel(int ABits)
{
    FHookBitsPixel = ABits;
    if (FInputConverter)
        FInputConverter->SetBitsPixel(ABits);
    if (FOutputConverter)
        FOutputConverter->SetBitsPixel(ABits);
}

// Changes the decoded picture before it is split up to the outputs, so the change reaches all of
// them. An input hook takes precedence: when one is set, the plug-in chain is not run.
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
    if (ff::av_frame_make_writable(frame) < 0)
        throw FFmpegException("Out of memory");
    // Only plane pointers and line sizes are handed over, so the plug-ins write directly into the
    // frame. They are taken after the frame was made writable, which may give it new buffers.
    TFrameHookPicture pic;
    for (int i = 0; i < 4; ++i) {
        pic.data[i] = frame->data[i];
        pic.linesize[i] = frame->linesize[i];
    }
    ProcessFrameHooks(FFirstHook, &pic, frame->format, frame->width, frame->height, ist->pts);
}

// Appends one line per encoded video packet. The file is opened with the first packet and replaces
// an older one.
void TCustomFFmpeg::DoVideoStats(TAVOutputStream* ost, AVPacket* pkt)
{
    if (!Fvstats_file) {
        Fvstats_file = std::fopen(Fvstats_filename.constData(), "w");
        if (!Fvstats_file)
            throw FFmpegException(QStringLiteral("fopen fail: %1").arg(String::fromLocal8Bit(Fvstats_filename)));
    }
    AVCodecContext* enc = ost->enc.get();
    // The encoder reports quality, picture type and error of each packet as side data.
    size_t sdSize = 0;
    const uint8_t* sd = ff::av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &sdSize);
    // The side data holds the quality in its first four bytes and the picture type in the fifth;
    // shorter or absent data gives 0 for both. The error sum starts at byte 8 and needs at least
    // 16 bytes.
    int quality = sd && sdSize >= 5 ? int(AV_RL32(sd)) : 0;
    int pictType = sd && sdSize >= 5 ? sd[4] : 0;
    std::fprintf(Fvstats_file, "frame= %5d q= %2.1f ", ost->frame_number, double(quality) / FF_QP2LAMBDA);
    if (enc->flags & AV_CODEC_FLAG_PSNR) {
        // The squared error is related to a picture that is wrong by 255 everywhere. An average
        // squared error of 1 per pixel gives 10 * log10(65025) = 48.13 dB; without any error 99 is
        // printed, as the logarithm has no value there.
        double error = sd && sdSize >= 16 ? double(AV_RL64(sd + 8)) : 0.0;
        std::fprintf(Fvstats_file, "PSNR= %6.2f ",
                     error > 0 ? -10.0 * std::log10(error / (double(enc->width) * enc->height * 255.0 * 255.0)) : 99.0);
    }
    std::fprintf(Fvstats_file, "f_size= %6d ", pkt->size);
    double ti1 = std::max(double(ost->sync_opts) * av_q2d(enc->time_base), 0.01);
    // The rate if every picture were this large: 5000 bytes at a time base of 1/25 are 5000 * 8 /
    // 0.04 / 1000 = 1000 kbits/s. The average divides all bytes so far by the time so far.
    double bitrate = double(pkt->size) * 8 / av_q2d(enc->time_base) / 1000.0;
    double avgBitrate = double(Fvideo_size) * 8 / ti1 / 1000.0;
    std::fprintf(Fvstats_file, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
                 double(Fvideo_size) / 1024, ti1, bitrate, avgBitrate);
    std::fprintf(Fvstats_file, "type= %c\n", ff::av_get_picture_type_char(AVPictureType(pictType)));
}

void TCustomFFmpeg::RunPostHooks(AVFrame* frame, int AFrameNumber, Int64 APTS)
{
    // The lock is held for the whole painting, and the work is done on a local copy of the set,
    // from which a failing hook is removed.
    std::lock_guard lock(PostHookLock());
    TPostHooks hooks = FPostHooks;
    Int64 now = ff::av_gettime();
    // Previews are limited to one per interval, so that converting and painting do not slow the
    // encoding down. Pictures in between leave by this line.
    if (!(hooks & (phBitmap | phPreview)) || now - FLastPreview <= PreviewInterval)
        return;
    // The bitmap event goes first; the built-in preview gets the picture only if that event is not
    // requested or has no handler.
    if ((hooks & phBitmap) && OnPreviewBitmap) {
        if (!FOutputConverter) {
            FOutputConverter = std::make_unique<TFormatConverter>();
            FOutputConverter->SetBitsPixel(FHookBitsPixel);
        }
        bool ok = FOutputConverter->PictureToRGB(frame->data, frame->linesize, frame->format, true, frame->height, frame->width);
        if (!ok) {
            Log(llError, FOutputConverter->LastErrMsg());
            hooks &= ~TPostHooks(phBitmap);
        } else {
            try {
                OnPreviewBitmap(this, FOutputConverter->Bitmap(), AFrameNumber, APTS);
            } catch (const Exception& e) {
                Log(llError, e.Message());
                hooks &= ~TPostHooks(phBitmap);
            }
        }
        FLastPreview = now;
    } else if (hooks & phPreview) {
        if (!FOutputConverter)
            FOutputConverter = std::make_unique<TFormatConverter>();
        bool ok = FOutputConverter->PictureToRGB(frame->data, frame->linesize, frame->format, true, frame->height, frame->width);
        if (!ok) {
            Log(llError, FOutputConverter->LastErrMsg());
        } else {
            if (!FPreviewer)
                FPreviewer.reset(NewPreviewSink());
            try {
                // A sink that could not be created counts as a failed paint, and the preview is
                // then switched off for the rest of the run.
                ok = FPreviewer && FPreviewer->PaintFrame(FOutputConverter->Bitmap(), AFrameNumber, APTS);
            } catch (const Exception& e) {
                Log(llError, e.Message());
                ok = false;
            }
        }
        if (!ok)
            hooks &= ~TPostHooks(phPreview);
        FLastPreview = now;
    }
    // Without a preview request, or after a failure, the sink is released; a later request creates
    // a new one.
    if (!(hooks & phPreview))
        FPreviewer.reset();
    // Stored through the plain setter, since this is the engine's own result and not a new choice
    // from outside.
    ApplyPostHooks(hooks);
    FPostHooksChanged = false;
}

// Builds the graph from source to sink for one output, shaped after the given picture. An earlier
// graph is replaced together with its filters, and the filter pointers are set anew.
void TCustomFFmpeg::ConfigureVideoFilters(TAVOutputStream* ost, TAVInputStream* ist, AVFrame* frame)
{
    AVCodecContext* enc = ost->enc.get();
    ost->run.filter_graph.reset(ff::avfilter_graph_alloc());
    AVFilterGraph* graph = ost->run.filter_graph.get();
    if (!graph)
        throw FFmpegException("Out of memory");
    // The scaler's flags of the option set (bicubic unless "sws_flags" says otherwise).
    QByteArray swsFlags = QByteArray("flags=") + QByteArray::number(Fsws_flags);
    // Allocated by the library's own function because the graph frees the text itself.
    graph->scale_sws_opts = ff::av_strdup(swsFlags.constData());
    // The source filter is described by the picture itself, not by the stream header, because the
    // two can differ once the stream is running. An unknown pixel shape is given as 0/1.
    AVRational sar = frame->sample_aspect_ratio.num ? frame->sample_aspect_ratio : AVRational{0, 1};
    QByteArray args = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=%4/%5:pixel_aspect=%6/%7")
                          .arg(frame->width).arg(frame->height).arg(frame->format)
                          .arg(ist->st->time_base.num).arg(ist->st->time_base.den).arg(sar.num).arg(sar.den ? sar.den : 1)
                          .toLatin1();
    int r = ff::avfilter_graph_create_filter(&ost->run.input_video_filter, ff::avfilter_get_by_name("buffer"), "src",
                                             args.constData(), nullptr, graph);
    if (r >= 0)
        r = CreateSinkFilter(graph, enc->pix_fmt, &ost->run.output_video_filter);
    if (r < 0)
        throw FFmpegException(ErrorText(QStringLiteral("avfilter_graph_create_filter"), r));
    // The caller's chain, then the scaler to the output size and the encoder's pixel format.
    QByteArray chain;
    // Deinterlacing is a filter today: it runs first, on the decoded picture.
    if (Fdo_deinterlace)
        chain = "yadif,";
    if (!ost->avfilter.isEmpty())
        chain += ost->avfilter.toUtf8() + ",";
    // The tail is always added, so whatever the user's filters give, the encoder gets its own size
    // and format. With deinterlacing and "hflip" the chain reads
    // "yadif,hflip,scale=640:360,format=pix_fmts=yuv420p".
    chain += QStringLiteral("scale=%1:%2,format=pix_fmts=%3").arg(enc->width).arg(enc->height)
                 .arg(String::fromLatin1(ff::av_get_pix_fmt_name(enc->pix_fmt))).toLatin1();
    // The names are seen from the chain: the source's open output feeds its start, labelled "in",
    // and the sink's open input takes its end, labelled "out". Swapping them would leave the chain
    // unconnected.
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
    // Parsing consumes list entries and may change the pointers, so what remains is freed by
    // address and before the result is tested.
    ff::avfilter_inout_free(&inputs);
    ff::avfilter_inout_free(&outputs);
    if (r >= 0)
        r = ff::avfilter_graph_config(graph, nullptr);
    if (r < 0)
        throw FFmpegException(QStringLiteral("Error configuring the filter graph \"%1\": %2")
                                  .arg(String::fromUtf8(chain), ErrorCodeText(r)));
    // Remembered so that FilterVideo can see when a later picture no longer fits this graph.
    ost->filter_in_w = frame->width;
    ost->filter_in_h = frame->height;
    ost->filter_in_fmt = frame->format;
    if (!ost->run.filt_frame)
        ost->run.filt_frame.reset(ff::av_frame_alloc());
}

// Pushes a decoded picture through the output's filter graph and encodes what comes out, which may
// be nothing, one or several pictures.
void TCustomFFmpeg::FilterVideo(AVFormatContext* os, TAVOutputStream* ost, TAVInputStream* ist, AVFrame* frame)
{
    // The graph is made with the first picture and made again when size or pixel format changes in
    // the stream, since its source accepts a single form.
    if (frame && (!ost->run.filter_graph || frame->width != ost->filter_in_w || frame->height != ost->filter_in_h ||
                  frame->format != ost->filter_in_fmt))
        ConfigureVideoFilters(ost, ist, frame);
    if (!ost->run.filter_graph)
        return;
    // The graph takes its own reference, because the same picture may still go to other outputs.
    int r = ff::av_buffersrc_add_frame_flags(ost->run.input_video_filter, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (r < 0)
        throw FFmpegException(ErrorText(QStringLiteral("av_buffersrc_add_frame"), r));
    for (Int64 pts;;) {
        r = GetFilteredVideoFrame(ost->run.output_video_filter, ost->run.filt_frame.get(), pts);
        // Either nothing more is ready for now, or the graph has ended; both are normal ways out.
        if (r == -2 || r == AVERROR_EOF)
            return;
        if (r < 0)
            throw FFmpegException(ErrorText(QStringLiteral("av_buffersink_get_frame"), r));
        DoVideoOut(os, ost, ist, ost->run.filt_frame.get());
        ff::av_frame_unref(ost->run.filt_frame.get());
    }
}

// Decides how often a filtered picture goes to the encoder so that the output keeps its frame
// clock: not at all, once, or repeated. sync_opts is the number of the next output frame.
void TCustomFFmpeg::DoVideoOut(AVFormatContext* os, TAVOutputStream* ost, TAVInputStream* ist, AVFrame* frame)
{
    AVCodecContext* enc = ost->enc.get();
    // Where this picture belongs on the output's frame clock.
    AVRational tb = ff::av_buffersink_get_time_base(ost->run.output_video_filter);
    double syncIpts;
    // The picture's time is turned into output frames: pts 90000 at 1/90000 is 1 s, and with an
    // encoder time base of 1/25 that is position 25.0. Without a time of its own, the picture
    // takes the input stream's clock.
    if (frame->pts != AV_NOPTS_VALUE)
        syncIpts = (double(frame->pts) * av_q2d(tb) - double(Fstart_time) / AV_TIME_BASE) / av_q2d(enc->time_base);
    else
        syncIpts = double(ist->pts - Fstart_time) / AV_TIME_BASE / av_q2d(enc->time_base);
    int nbFrames = 1;
    if (Fvideo_sync_method != 0) {
        // Positive when the picture is later than the next free slot. At a constant rate a gap is
        // filled by repeats: next slot 10 and position 12.3 give 2.3, so the picture is sent 2
        // times; position 8.8 gives -1.2 and the picture is dropped.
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
        if (nbFrames == 0 && Fverbose > 2)
            Log(llVerbose, QStringLiteral("*** drop!"));
        else if (nbFrames > 1 && Fverbose > 2)
            Log(llVerbose, QStringLiteral("*** %1 dup!").arg(nbFrames - 1));
    } else {
        // Method 0 takes every picture once at its own rounded position, without drops or repeats.
        ost->sync_opts = Round(syncIpts);
    }
    // Repeats must not exceed the frame limit. The result can be 0 or less, and then nothing below
    // is run.
    nbFrames = std::min(nbFrames, Fmax_frames[AVMEDIA_TYPE_VIDEO] - ost->frame_number);
    // Called once per picture, before the repeats, so all copies carry the same change and a
    // dropped picture never reaches the handler.
    if (nbFrames > 0 && OnOutputVideoHook) {
        if (!FOutputConverter) {
            FOutputConverter = std::make_unique<TFormatConverter>();
            FOutputConverter->SetBitsPixel(FHookBitsPixel);
        }
        CallVideoHook(OnOutputVideoHook, *FOutputConverter, frame, ff::av_rescale_q(ost->sync_opts, enc->time_base, TimeBaseQ),
                      ost->frame_number);
    }
    if (nbFrames > 0 && FPostHooks)
        RunPostHooks(frame, ost->frame_number, ff::av_rescale_q(ost->sync_opts, enc->time_base, TimeBaseQ));
    for (int i = 0; i < nbFrames && !FBroken; ++i) {
        // Each repeat gets its own slot, as the encoder expects rising times. The picture type of
        // the source is removed so that the encoder decides on its own.
        frame->pts = ost->sync_opts;
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        // The first picture at or after the next listed time starts a group of its own.
        if (ost->forced_kf_index < ost->forced_kf_pts.size() && frame->pts >= ost->forced_kf_pts[ost->forced_kf_index]) {
            frame->pict_type = AV_PICTURE_TYPE_I;
            ++ost->forced_kf_index;
        }
        if (ff::avcodec_send_frame(enc, frame) < 0)
            throw FFmpegException("Video encoding failed");
        ++ost->sync_opts;
        ++ost->frame_number;
        ReceiveVideoPackets(os, ost);
    }
}

// Takes finished packets until the encoder wants more pictures or has ended. Sizes, pass log and
// statistics are handled before WriteFrame, which empties the packet and its side data.
void TCustomFFmpeg::ReceiveVideoPackets(AVFormatContext* os, TAVOutputStream* ost)
{
    for (;;) {
        int r = ff::avcodec_receive_packet(ost->enc.get(), FEncPacket.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return;
        if (r < 0)
            throw FFmpegException("Video encoding failed");
        Fvideo_size += FEncPacket->size;
        // First-pass statistics are written packet by packet; the log file exists only when
        // OpenPassLog opened one for writing.
        if (ost->run.logfile && ost->enc->stats_out)
            std::fputs(ost->enc->stats_out, ost->run.logfile.get());
        if (!Fvstats_filename.isEmpty())
            DoVideoStats(ost, FEncPacket.get());
        FEncPacket->stream_index = ost->index;
        ff::av_packet_rescale_ts(FEncPacket.get(), ost->enc->time_base, ost->st->time_base);
        WriteFrame(os, ost, FEncPacket.get());
    }
}

// Ends the video path once: the filters give out their last pictures, these go through DoVideoOut
// with its rate control, and only then is the encoder told to finish. In the other order the held
// pictures would be refused.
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
    // A null frame makes the encoder release the pictures it kept for reordering and look-ahead.
    if (ff::avcodec_send_frame(ost->enc.get(), nullptr) < 0)
        throw FFmpegException("Video encoding failed");
    ReceiveVideoPackets(os, ost);
}
