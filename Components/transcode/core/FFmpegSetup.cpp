// Transcoding engine: set-up of a run (stream tables, maps, encoders, decoders, headers) and
// what undoes it.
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

// ---------------------------------------------------------------- set-up

void TCustomFFmpeg::BuildStreamTables()
{
    // Flattens the streams of all input files into one list, file by file, so that a single number
    // can name any input stream. The file table remembers where each file begins: with two files
    // of 2 and 3 streams, ist_index is 0 for the first and 2 for the second, and stream 1 of the
    // second file is entry 2 + 1 = 3. MapOutputStreams relies on this sum.
    FFileTable.assign(size_t(Fnb_input_files), TAVInputFile());
    FInputStreams.clear();
    int total = 0;
    for (int f = 0; f < Fnb_input_files; ++f) {
        AVFormatContext* ic = Finput_files[size_t(f)].get();
        FFileTable[size_t(f)].ist_index = total;
        FFileTable[size_t(f)].nb_streams = int(ic->nb_streams);
        total += int(ic->nb_streams);
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            // Each entry is allocated on its own so that plain pointers to it, such as an output's
            // sync_ist, stay valid while the list grows.
            auto ist = std::make_unique<TAVInputStream>();
            ist->st = ic->streams[i];
            // Borrowed, not owned: the decoder context belongs to Finput_codec_ctx, which must
            // hold one entry for each stream of the file and outlive this table.
            ist->dec = Finput_codec_ctx[size_t(f)][i].get();
            ist->file_index = f;
            ist->index = int(i);
            // 1 means that no output reads this stream yet. MapOutputStreams clears it on the
            // streams it picks, and its automatic choice looks only at those still set.
            ist->discard = 1;
            if (Frate_emu)
                ist->start = ff::av_gettime();
            FInputStreams.push_back(std::move(ist));
        }
    }
    // The flags and their count describe the same state, so they are reset together.
    FNoPacket.assign(size_t(Fnb_input_files), false);
    FNoPacketCount = 0;
}

// Gathers the output streams, validates the explicit maps, then maps and configures every output
// stream. BuildStreamTables must have run first, because the mapping reads both the file table and
// the flat input list.
void TCustomFFmpeg::CheckStreamMaps()
{
    FOutputStreams.clear();
    for (int i = 0; i < Fnb_output_files; ++i) {
        AVFormatContext* oc = Foutput_files[size_t(i)].get();
        // An output without streams is accepted only where its format declares that it can do
        // without them. The dump comes before the exception so that the log shows the file
        // concerned.
        if (!oc->nb_streams && !(oc->oformat->flags & AVFMT_NOSTREAMS)) {
            ff::av_dump_format(oc, i, oc->url, 1);
            throw FFmpegException(QStringLiteral("Output file #%1 does not contain any stream").arg(i));
        }
        // The order made here, by file and then by stream, is the numbering used elsewhere: entry
        // i goes with Fstream_maps[i] and Foutput_codecs[i], and it also gives the number in the
        // pass log's name. Null entries are left out and take no number. The pointers are borrowed
        // from Foutput_streams_for_file.
        for (auto& ost : Foutput_streams_for_file[size_t(i)])
            if (ost)
                FOutputStreams.push_back(ost.get());
        if (i == 0)
            FStreamsPerSlot = int(oc->nb_streams);
    }
    // Maps are all or nothing: once there is one, every output stream needs its own. Two output
    // files with a video and an audio stream each take four maps.
    if (!Fstream_maps.empty()) {
        if (Fstream_maps.size() != FOutputStreams.size())
            throw FFmpegException("Number of stream maps must match number of output streams");
        // Both the source and the sync pair are range-checked here, because MapOutputStreams
        // indexes the tables with them without checking again.
        for (const TAVStreamMap& m : Fstream_maps) {
            if (m.file_index < 0 || m.file_index >= Fnb_input_files || m.stream_index < 0 ||
                m.stream_index >= int(Finput_files[size_t(m.file_index)]->nb_streams))
                throw FFmpegException(QStringLiteral("Could not find input stream #%1.%2").arg(m.file_index).arg(m.stream_index));
            if (m.sync_file_index < 0 || m.sync_file_index >= Fnb_input_files || m.sync_stream_index < 0 ||
                m.sync_stream_index >= int(Finput_files[size_t(m.sync_file_index)]->nb_streams))
                throw FFmpegException(QStringLiteral("Could not find sync stream #%1.%2").arg(m.sync_file_index).arg(m.sync_stream_index));
        }
    }
    // The order matters: the set-up finds each output's input through the source_index that the
    // mapping stores.
    MapOutputStreams();
    SetupOutputStreams();
}

// Gives every output stream the input it reads (source_index, a number in the flat list) and the
// input it is synchronised to. With explicit maps the pair is taken as given and only the media
// type is checked; without them an input of the same type is chosen, and it serves as its own sync
// source.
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
                ff::av_dump_format(Foutput_files[size_t(ost->file_index)].get(), ost->file_index, Foutput_files[size_t(ost->file_index)]->url, 1);
                throw FFmpegException(QStringLiteral("Codec type mismatch for mapping #%1.%2 (%3) -> #%4.%5 (%6)")
                                          .arg(m.file_index).arg(m.stream_index).arg(MediaTypeName(ist->st->codecpar->codec_type))
                                          .arg(ost->file_index).arg(ost->index).arg(MediaTypeName(type)));
            }
            ost->sync_ist = FInputStreams[size_t(FFileTable[size_t(m.sync_file_index)].ist_index + m.sync_stream_index)].get();
        } else {
            // bestFrames starts below zero so that a stream with a frame count of 0 can still be
            // chosen. The comparison further down is strict, so among equal counts the earliest
            // stream wins.
            int best = -1;
            int bestFrames = -1;
            for (size_t j = 0; j < FInputStreams.size(); ++j) {
                TAVInputStream* ist = FInputStreams[j].get();
                // Only inputs that no earlier output has taken are considered here, and in join
                // mode only those of the first file, whatever the other files contain.
                if (ist->discard && ist->st->discard != AVDISCARD_ALL && ist->st->codecpar->codec_type == type &&
                    (!FJoinMode || ist->file_index == 0)) {
                    // A non-zero program id limits the choice to streams listed in that program.
                    // The program lists hold indexes within the file, hence the comparison with
                    // ist->index and not with j.
                    if (Fopt_programid) {
                        AVFormatContext* ic = Finput_files[size_t(ist->file_index)].get();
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
                    if (frames > bestFrames) {
                        bestFrames = frames;
                        best = int(j);
                    }
                }
            }
            // Reached when every input of this type is already taken: the last one of that type is
            // then shared. With one video input and two video outputs, the first output takes it
            // in the loop above and the second gets it here. A program id or join mode rules out
            // sharing, so the search then fails. The loop tests before it decrements because j is
            // unsigned.
            if (best < 0 && !Fopt_programid && !FJoinMode)
                for (size_t j = FInputStreams.size(); j-- > 0;)
                    if (FInputStreams[j]->st->codecpar->codec_type == type && FInputStreams[j]->st->discard != AVDISCARD_ALL) {
                        best = int(j);
                        break;
                    }
            if (best < 0) {
                ff::av_dump_format(Foutput_files[size_t(ost->file_index)].get(), ost->file_index, Foutput_files[size_t(ost->file_index)]->url, 1);
                throw FFmpegException(QStringLiteral("Could not find input stream matching output stream #%1.%2 (%3)")
                                          .arg(ost->file_index).arg(ost->index).arg(MediaTypeName(type)));
            }
            source = best;
            ost->sync_ist = FInputStreams[size_t(best)].get();
        }
        ost->source_index = source;
        // Marks the input as taken, which makes the automatic choice for the following output
        // streams pass over it.
        FInputStreams[size_t(source)]->discard = 0;
        ost->show_fps = 1;
    }
}

// Carries over what applies to copied and encoded streams alike, then branches on stream_copy.
// Encoders are not open yet at this point, so values put into the encoder context here are in
// place when OpenEncoders opens it.
void TCustomFFmpeg::SetupOutputStreams()
{
    for (TAVOutputStream* ost : FOutputStreams) {
        TAVInputStream* ist = FInputStreams[size_t(ost->source_index)].get();
        // Existing tags are not overwritten, so a tag already set on the output stream wins over
        // the input's.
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

// Prepares a stream whose packets pass through undecoded. Anything that needs decoded samples or
// pictures (volume, hooks) is refused first. Neither decoding_needed nor encoding_needed is set
// here, so this stream causes no codec to be opened.
void TCustomFFmpeg::SetupStreamCopy(TAVOutputStream* ost, TAVInputStream* ist)
{
    AVCodecParameters* in = ist->st->codecpar;
    AVCodecParameters* out = ost->st->codecpar;
    AVFormatContext* oc = Foutput_files[size_t(ost->file_index)].get();
    // The copy below allocates the extradata plus its padding, so the sum of the two has to fit in
    // an int.
    if (in->extradata_size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
        throw FFmpegException("icodec.extradata_size is invalid (too large)");
    if (in->codec_type == AVMEDIA_TYPE_AUDIO) {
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
    // A tag asked for the output ("vtag" and the like) stays. Otherwise the source's tag stays
    // where the output format has no table of tags, where its table gives the tag to the same
    // codec, or where it has no tag for the codec at all; elsewhere the muxer picks its own.
    const unsigned tag = in->codec_tag;
    const AVCodecTag* const* table = oc->oformat->codec_tag;
    unsigned ownTag = 0;
    // The parameter copy has just brought the source's tag along. It is cleared first, so that
    // when neither branch below applies the tag is 0 and the muxer is free to choose one.
    out->codec_tag = 0;
    if (ost->enc->codec_tag)
        out->codec_tag = ost->enc->codec_tag;
    else if (tag && (!table || ff::av_codec_get_id(table, tag) == in->codec_id ||
                     !ff::av_codec_get_tag2(table, in->codec_id, &ownTag)))
        out->codec_tag = tag;
    // A very fine stream clock is replaced by the frame duration where a frame rate is known. At
    // 25 fps a 1/90000 time base (about 0.000011) is below the limit, and 1/25 is coarser, so 1/25
    // is used. A 1/1000 time base is not below 0.001 and stays. Fcopy_tb keeps the input's time
    // base in every case.
    AVRational tb = ist->st->time_base;
    if (!Fcopy_tb && ist->dec->framerate.num && av_q2d(ist->st->time_base) < 0.001) {
        AVRational ctb = AVRational{ist->dec->framerate.den, ist->dec->framerate.num};
        if (av_q2d(ctb) > av_q2d(ist->st->time_base))
            tb = ctb;
    }
    ost->st->time_base = tb;
    // This has to follow the parameter copy, which would otherwise bring the input's block_align
    // back.
    if (in->codec_type == AVMEDIA_TYPE_AUDIO &&
        ((in->codec_id == AV_CODEC_ID_MP3 && in->block_align == 1) || in->codec_id == AV_CODEC_ID_AC3))
        out->block_align = 0;
}

// Fills in what the options left open for an encoded stream and marks both ends: encoding_needed
// and decoding_needed are what OpenEncoders and OpenDecoders go by. An input shared by several
// outputs is decoded as soon as one of them encodes.
void TCustomFFmpeg::SetupEncoding(TAVOutputStream* ost, TAVInputStream* ist)
{
    AVCodecContext* enc = ost->enc.get();
    switch (enc->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        // 1024 samples is only the starting size; an audio FIFO of libavutil grows when more is
        // written to it.
        ost->run.fifo.reset(ff::av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 1024));
        if (!ost->run.fifo)
            throw FFmpegException("av_fifo_alloc fail");
        // Only a differing sample rate or a sync method above 1 sets this flag. Differences in
        // sample format or channel count do not; the input's values of all three are recorded
        // below.
        ost->audio_resample = enc->sample_rate != ist->dec->sample_rate || Faudio_sync_method > 1;
        // This is kept on the input, so when several outputs encode the same audio stream the last
        // one set up decides which channel count OpenDecoders asks for.
        ist->request_channels = enc->ch_layout.nb_channels;
        ost->resample_sample_fmt = ist->dec->sample_fmt;
        ost->resample_channels = ist->dec->ch_layout.nb_channels;
        ost->resample_sample_rate = ist->dec->sample_rate;
        ost->encoding_needed = 1;
        ist->decoding_needed = 1;
        break;
    case AVMEDIA_TYPE_VIDEO: {
        // The size is taken as a pair: if either side is missing, both come from the input, and a
        // width given without a height is replaced as well.
        if (enc->width <= 0 || enc->height <= 0) {
            enc->width = ist->dec->width;
            enc->height = ist->dec->height;
        }
        // The input's size may be unknown too, so the result is checked again after the fallback.
        if (enc->width <= 0 || enc->height <= 0)
            throw FFmpegException("Invalid frame size");
        if (enc->pix_fmt == AV_PIX_FMT_NONE)
            enc->pix_fmt = ist->dec->pix_fmt;
        const AVCodec* codec = ff::avcodec_find_encoder(enc->codec_id);
        // The codec list is indexed by the position among all output streams, not by the index
        // within the file. OpenEncoders uses the same rule, so the pixel format is chosen for the
        // encoder that will really be opened.
        size_t k = size_t(std::find(FOutputStreams.begin(), FOutputStreams.end(), ost) - FOutputStreams.begin());
        if (k < Foutput_codecs.size() && Foutput_codecs[k])
            codec = Foutput_codecs[k];
        ChoosePixelFormat(enc, codec);
        // Neither an option, the input nor the encoder names one.
        if (enc->pix_fmt == AV_PIX_FMT_NONE)
            throw FFmpegException("Video pixel format is unknown, stream cannot be encoded");
        // An aspect ratio already set on the encoder wins; otherwise the input stream's is used,
        // then the decoder's. Scaling corrects it: 720x576 with 16:15 pixels scaled to 640x480
        // gives 16*720*480 : 15*576*640, which reduces to 1:1. The products are made in 64 bits
        // because they can exceed an int, and av_reduce keeps both terms at 255 or less,
        // approximating if it must.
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
        // The filter graph is made now, from the size and format the probe found, so that a chain
        // that cannot be built fails the set-up; a stream the probe did not size gets its graph
        // with its first picture.
        if (ist->dec->width > 0 && ist->dec->height > 0 && ist->dec->pix_fmt != AV_PIX_FMT_NONE) {
            String error;
            AVRational sar = ist->st->sample_aspect_ratio.num ? ist->st->sample_aspect_ratio : ist->dec->sample_aspect_ratio;
            if (ConfigureVideoFilters(ost, ist, ist->dec->width, ist->dec->height, ist->dec->pix_fmt, sar, error) < 0)
                throw FFmpegException(error.isEmpty() ? QStringLiteral("Error opening filters!")
                                                      : QStringLiteral("Error opening filters: ") + error);
        }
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
    // Runs for any encoded type once its context is filled in, and passes the stream's position
    // among all outputs as the log number.
    if (enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))
        OpenPassLog(ost, int(std::find(FOutputStreams.begin(), FOutputStreams.end(), ost) - FOutputStreams.begin()));
}

void TCustomFFmpeg::OpenPassLog(TAVOutputStream* ost, int ANumber)
{
    // Named by the stream's number among the output streams of every output file (not by its
    // index in its own file), so that two outputs keep two logs.
    QByteArray prefix = Fpass_logfilename_prefix.isEmpty() ? QByteArray("ffmpeg2pass") : Fpass_logfilename_prefix;
    // The first output stream uses "ffmpeg2pass-0.log" by default. The second pass finds the log
    // of the first only if the prefix and the order of the output streams are the same in both
    // runs.
    QByteArray name = prefix + '-' + QByteArray::number(ANumber) + ".log";
    AVCodecContext* enc = ost->enc.get();
    // If both pass flags are set, this branch wins: the log is written and none is read.
    if (enc->flags & AV_CODEC_FLAG_PASS1) {
        // Opening with "wb" empties a log left by an earlier run. The handle belongs to ost->run,
        // which CleanupTranscode resets.
        ost->run.logfile.reset(std::fopen(name.constData(), "wb"));
        if (!ost->run.logfile)
            throw FFmpegException(QStringLiteral("Cannot write log file %1 for pass-1 encoding").arg(String::fromLocal8Bit(name)));
    } else {
        QByteArray data;
        const int r = ReadWholeFile(name, data);
        if (r < 0)
            throw FFmpegException(QStringLiteral("%1: Error reading log file \"%2\" for pass-2 encoding")
                                      .arg(r == AVERROR(ENOMEM) ? QStringLiteral("Could not allocate file buffer")
                                                                : QStringLiteral("Cannot read file"),
                                           String::fromLocal8Bit(name)));
        enc->stats_in = ff::av_strdup(data.constData());
    }
}

// Opens an encoder for each stream that SetupEncoding marked; copied streams are skipped because
// their parameters are complete already. An explicit codec at the stream's position takes
// precedence over the lookup by codec id. Each failure dumps the mapping before it throws.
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
        // Subtitle encoders may need the header that the source's decoder produces. A decoder sets
        // it when it is opened, so there is something to copy only if OpenDecoders ran first. A
        // header already on the encoder is kept.
        TAVInputStream* src = ost->source_index >= 0 ? FInputStreams[size_t(ost->source_index)].get() : nullptr;
        if (src && src->dec && src->dec->subtitle_header && !ost->enc->subtitle_header) {
            // The extra byte stays zero and ends the text, while subtitle_header_size does not
            // count it. The memory must come from FFmpeg's allocator because the codec context
            // frees it.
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
        // Read after opening, since an encoder may adjust its time base while it is being opened.
        ost->st->time_base = ost->enc->time_base;
        // Counts the headers of encoded streams only; copied streams never get here.
        Fextra_size += ost->enc->extradata_size;
    }
}

// Opens a decoder for each input stream that at least one encoded output reads. Finput_codecs is
// indexed by the flat stream number across all input files, in the order BuildStreamTables made.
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
        // "sameq" reads the quantiser each picture was coded with from what the decoder exports.
        if (Fsame_quality && ist->dec->codec_type == AVMEDIA_TYPE_VIDEO)
            ist->dec->export_side_data |= AV_CODEC_EXPORT_DATA_VIDEO_ENC_PARAMS;
        // The encoder's channel count is asked of the decoder: one that can mix down (AC-3, DTS,
        // TrueHD) then gives it itself, any other keeps its own and the resampler mixes.
        DictionaryPtr decoderOptions;
        // request_channels comes from SetupEncoding. A request for 2 channels becomes the default
        // layout for that count and is passed by name, as "stereo".
        if (ist->dec->codec_type == AVMEDIA_TYPE_AUDIO && ist->request_channels > 0) {
            AVChannelLayout wanted = {};
            ff::av_channel_layout_default(&wanted, ist->request_channels);
            char name[64] = {};
            if (ff::av_channel_layout_describe(&wanted, name, sizeof name) > 0) {
                DictionaryOut d(decoderOptions);
                ff::av_dict_set(d, "downmix", name, 0);
            }
            // A channel layout may own allocated memory, so it is released even when describing it
            // failed.
            ff::av_channel_layout_uninit(&wanted);
        }
        int opened = 0;
        {
            // Options that a decoder does not know stay in the dictionary and do not make the
            // opening fail, so "downmix" can be offered to every audio decoder.
            DictionaryOut d(decoderOptions);
            opened = ff::avcodec_open2(ist->dec, codec, d);
        }
        if (opened < 0) {
            DumpStreamMapping();
            String msg = QStringLiteral("Error while opening decoder for input stream #%1.%2 (%3)")
                             .arg(ist->file_index).arg(ist->index).arg(type);
            Log(llError, msg);
            throw FFmpegException(msg);
        }
    }
}

// Resets the clocks of each input stream before the first packet is read.
void TCustomFFmpeg::InitInputTimestamps()
{
    for (auto& ist : FInputStreams) {
        AVRational r = ist->st->avg_frame_rate;
        // The clock starts before zero by the decoder's reordering delay, in microseconds: 2
        // reordered frames at 25 fps give -(2 * 1000000 / 25) = -80000. Without a frame rate it
        // starts at 0, which also avoids dividing by zero.
        ist->pts = r.num ? -Round(double(ist->dec->has_b_frames) * AV_TIME_BASE / av_q2d(r)) : 0;
        ist->next_pts = NoTimestamp;
        InitPtsCorrection(ist->pts_ctx);
        ist->is_start = 1;
    }
}

// Applies the explicit metadata maps, then the automatic global copy, then the chapter maps. None
// of the tag copies in this method overwrites, so whatever is written first wins: tags already on
// the output, then mapped ones, then those copied automatically. Running the automatic copy first
// would let it hide mapped global tags.
void TCustomFFmpeg::ApplyMetadataMaps()
{
    // Always throws, so the range checks in dictOf can fall through to the indexing below them
    // without a return of their own.
    auto fail = [this](const char* what, int index) {
        DumpStreamMapping();
        String msg = QStringLiteral("Invalid %1 index %2 while processing metadata maps").arg(what).arg(index);
        Log(llError, msg);
        throw FFmpegException(msg);
    };
    // Returns the address of the dictionary pointer, not the dictionary, because av_dict_copy
    // allocates one where the destination is still null. Any type other than 's', 'c' or 'p' means
    // the file's global tags.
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
        // A negative file number on either side switches the map off without an error, whereas a
        // number that is too large is an error.
        if (out.file_idx < 0 || in.file_idx < 0)
            continue;
        if (out.file_idx >= Fnb_output_files) fail("output file", out.file_idx);
        if (in.file_idx >= Fnb_input_files) fail("input file", in.file_idx);
        AVDictionary** dst = dictOf(Foutput_files[size_t(out.file_idx)].get(), out);
        AVDictionary** src = dictOf(Finput_files[size_t(in.file_idx)].get(), in);
        ff::av_dict_copy(dst, *src, AV_DICT_DONT_OVERWRITE);
    }
    // Global tags come from the first input only, however many inputs there are.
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

// Copies the chapters that fall into the recorded range and shifts them so that the range begins
// at 0. With a start of 60 s, no file offset, a duration of 30 s and a 1/1000 time base, offset is
// 60000 and limit 30000. A chapter from 50000 to 80000 becomes 0 to 20000, and one starting at
// 95000 lies past 90000 and ends the loop.
void TCustomFFmpeg::CopyChapters(int AInFile, int AOutFile)
{
    AVFormatContext* is = Finput_files[size_t(AInFile)].get();
    AVFormatContext* os = Foutput_files[size_t(AOutFile)].get();
    for (unsigned i = 0; i < is->nb_chapters; ++i) {
        const AVChapter* in = is->chapters[i];
        // Start and duration are kept in microseconds, while each chapter has its own time base,
        // so both are converted anew for every chapter.
        Int64 offset = ff::av_rescale_q(Fstart_time - Finput_files_ts_offset[size_t(AInFile)], TimeBaseQ, in->time_base);
        Int64 limit = Frecording_time != NoTimeLimit ? ff::av_rescale_q(Frecording_time, TimeBaseQ, in->time_base) : INT64_MAX;
        if (in->end < offset)
            continue;
        // Stopping here instead of skipping relies on chapters being listed in order of their
        // start. INT64_MAX stands for no limit and is tested first, because adding offset to it
        // could overflow.
        if (limit != INT64_MAX && in->start > offset + limit)
            break;
        // The chapter becomes part of the output context, which frees it with FFmpeg's own
        // functions, so it has to be allocated with them.
        auto* out = static_cast<AVChapter*>(ff::av_mallocz(sizeof(AVChapter)));
        if (!out)
            throw FFmpegException("av_mallocz fail");
        out->id = in->id;
        out->time_base = in->time_base;
        out->start = std::max<Int64>(0, in->start - offset);
        out->end = std::min(limit, in->end - offset);
        if (Fmetadata_chapters_autocopy)
            ff::av_dict_copy(&out->metadata, in->metadata, 0);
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

// Used when no chapter map was given; a single map turns it off. Only the first input that has
// chapters supplies them, and it does so for every output, or for the first alone in join mode.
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

// Writes the header of each output, or of the first alone in join mode. The stream parameters must
// be complete by now: OpenEncoders fills them for encoded streams and SetupStreamCopy for copied
// ones. The muxer may change a stream's time base here, so packet times have to be converted to
// the value it has after this call.
void TCustomFFmpeg::WriteHeaders()
{
    int n = FJoinMode ? 1 : Fnb_output_files;
    for (int i = 0; i < n; ++i) {
        AVFormatContext* oc = Foutput_files[size_t(i)].get();
        // The muxer's own options of the option set go with the header, which is where 5.1's
        // muxers take them.
        DictionaryPtr opts;
        for (const auto& [name, value] : FMuxOptions[i])
            ff::av_dict_set(DictionaryOut(opts), name.constData(), value.constData(), 0);
        // The preload is a muxer option today: given to the muxers that know it.
        auto pre = FMuxPreload.find(i);
        if (pre != FMuxPreload.end() && oc->oformat->priv_class &&
            ff::av_opt_find(const_cast<AVClass**>(&oc->oformat->priv_class), "preload", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
            ff::av_dict_set(DictionaryOut(opts), "preload", QByteArray::number(pre->second).constData(), 0);
        // The output loop count ("loop_output"; -1 plays once, 0 loops for ever) is the "loop"
        // option of the muxers that write one (GIF); a count outside what the muxer takes is left.
        auto loop = FMuxLoop.find(i);
        if (loop != FMuxLoop.end() && oc->oformat->priv_class)
            if (const AVOption* o = ff::av_opt_find(const_cast<AVClass**>(&oc->oformat->priv_class), "loop", nullptr, 0,
                                                    AV_OPT_SEARCH_FAKE_OBJ))
                if (o->type == AV_OPT_TYPE_INT && loop->second >= o->min && loop->second <= o->max)
                    ff::av_dict_set(DictionaryOut(opts), "loop", QByteArray::number(loop->second).constData(), 0);
        // What the muxer did not take stays in opts and goes with it.
        const int r = ff::avformat_write_header(oc, DictionaryOut(opts));
        if (r < 0) {
            DumpStreamMapping();
            String msg = QStringLiteral("Could not write header for output file #%1 (incorrect codec parameters ?)").arg(i);
            Log(llError, msg);
            throw FFmpegException(msg);
        }
    }
    // Set only once every header has been written; a failure on a later file throws before this
    // line even though earlier files already have theirs.
    FHeadersWritten = true;
    // Starting from n > 0 keeps a run without outputs from counting as all RTP. One output in
    // another format is enough to leave out the session description.
    bool allRtp = n > 0;
    for (int i = 0; i < n; ++i)
        if (qstrcmp(Foutput_files[size_t(i)]->oformat->name, "rtp") != 0)
            allRtp = false;
    if (allRtp) {
        char sdp[2048];
        std::vector<AVFormatContext*> files;
        for (int i = 0; i < n; ++i)
            files.push_back(Foutput_files[size_t(i)].get());
        if (ff::av_sdp_create(files.data(), n, sdp, sizeof(sdp)) >= 0)
            Log(llInfo, QStringLiteral("SDP:\r\n") + String::fromLatin1(sdp).trimmed());
    }
}

// Logs the outputs and which input feeds each of their streams. The failure paths call it before
// they throw, so it may run when the set-up is only partly done. The format dump comes at any
// verbosity; a negative Fverbose drops only the mapping lines.
void TCustomFFmpeg::DumpStreamMapping()
{
    int n = FJoinMode ? std::min(1, Fnb_output_files) : Fnb_output_files;
    for (int i = 0; i < n; ++i)
        ff::av_dump_format(Foutput_files[size_t(i)].get(), i, Foutput_files[size_t(i)]->url, 1);
    if (Fverbose < 0)
        return;
    Log(llVerbose, QStringLiteral("Stream mapping:"));
    for (TAVOutputStream* ost : FOutputStreams) {
        // An output stream without a source yet has no input to show, and its negative number must
        // not be used as an index.
        if (ost->source_index < 0)
            continue;
        TAVInputStream* ist = FInputStreams[size_t(ost->source_index)].get();
        Log(llVerbose, QStringLiteral("  Stream #%1.%2 -> #%3.%4 (%5)").arg(ist->file_index).arg(ist->index)
                           .arg(ost->file_index).arg(ost->index).arg(MediaTypeName(ost->enc->codec_type)));
        // Without explicit maps the sync stream is the source itself, so this line appears only
        // where a map names a different one.
        if (ost->sync_ist && ost->sync_ist != ist)
            Log(llVerbose, QStringLiteral(" [sync #%1.%2 (%3)]").arg(ost->sync_ist->file_index).arg(ost->sync_ist->index)
                               .arg(MediaTypeName(ost->sync_ist->st->codecpar->codec_type)));
    }
}

// Drops what belongs to one run and keeps the opened files. The output stream objects stay, owned
// by Foutput_streams_for_file; only their run part is reset, which lets go of the audio FIFO and
// the pass log.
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
    // This list holds borrowed pointers, so clearing it destroys no output stream.
    FOutputStreams.clear();
    FNoPacket.clear();
    // The entry is looked up by the id of the calling thread, so this must be called on the thread
    // that did the run. On the main thread nothing is removed.
    if (!IsMainThread())
        InterruptRegistry().Remove(std::this_thread::get_id(), this, &BrokenInterrupt);
}
