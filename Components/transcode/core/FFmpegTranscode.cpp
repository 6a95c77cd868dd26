// Transcoding engine: the run loop, packets, decoding, audio and subtitle output, joins, report.
#include "Components/transcode/core/FFmpeg.h"
#include "Components/transcode/core/FFLoad.h"
#include "Components/transcode/core/FFmpegApi.h"
#include "Components/transcode/core/FFUtils.h"
#include "Components/transcode/core/FrameHook.h"
#include "Components/transcode/core/FormatConverter.h"
#include "Components/transcode/core/UnicodeProtocol.h"
#include "Components/transcode/core/private/FFOwned.h"
#include "Components/transcode/core/private/FFRunMath.h"
#include "platform/rtl/ScopeGuard.h"
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

using ffrun::Round;
using ffrun::TimeBaseQ;

namespace {
// The most samples resampled, or made of silence, at once.
constexpr int kAudioBlock = 1 << 16;
}  // namespace

// ---------------------------------------------------------------- the run

void TCustomFFmpeg::Transcode()
{
    // What the set-up and the run make goes when the run ends, however it ends.
    const TScopeExit cleanup([this] { CleanupTranscode(); });
    BuildStreamTables();
    CheckStreamMaps();
    OpenEncoders();
    OpenDecoders();
    InitInputTimestamps();
    ApplyMetadataMaps();
    CopyDefaultChapters();
    // The filters have to be open before the headers are written, because opening them replaces
    // the stream's codecpar with the parameters that the last filter gives out, and the header
    // describes those.
    for (TAVOutputStream* ost : FOutputStreams)
        OpenBitstreamFilters(ost);
    WriteHeaders();
    DumpStreamMapping();
    // The counts that a frame or size limit compares are those of the written output: an encoder
    // on its own thread would lag behind them.
    if (AudioEncoderThread && QThread::idealThreadCount() > 1 && Fmax_frames[AVMEDIA_TYPE_AUDIO] == INT32_MAX &&
        Flimit_filesize == 0)
        for (TAVOutputStream* ost : FOutputStreams)
            if (ost->encoding_needed && ost->enc->codec_type == AVMEDIA_TYPE_AUDIO)
                ost->run.encode_stage = std::make_unique<TAudioEncodeStage>(ost->enc.get());
    // The wall clock from which PrintReport works out the frames per second.
    Ftimer_start = ff::av_gettime();
    Int64 lastReport = Ftimer_start;
    FJoinSlot = 0;
    if (!IsMainThread())
        InterruptRegistry().Add(std::this_thread::get_id(), this, &BrokenInterrupt);
    // These two packets and the frame are reused for the whole run. That works because WriteFrame
    // leaves a packet empty, either by moving its content into a filter chain or by handing it to
    // the muxer.
    FCopyPacket.reset(ff::av_packet_alloc());
    FEncPacket.reset(ff::av_packet_alloc());
    FDecFrame.reset(ff::av_frame_alloc());
    const PacketPtr readPacket(ff::av_packet_alloc());
    AVPacket* pkt = readPacket.get();
    // FNoPacket marks the inputs that had no packet ready, and FNoPacketCount tells waiting apart
    // from the end. Both are cleared once a packet has been read, or after the short wait below.
    auto resetNoPacket = [this] {
        std::fill(FNoPacket.begin(), FNoPacket.end(), false);
        FNoPacketCount = 0;
    };
    resetNoPacket();
    // A frame count or size limit ends the run early on purpose: a cut, not a short input.
    bool stoppedByLimit = false;
    while (!FBroken) {
        WaitWhilePaused();
        // A stop can arrive while the run is paused, so the flag is looked at again before
        // anything is read.
        if (FBroken)
            break;
        int fileIndex = -1;
        // The next file is chosen by one of two minimums: the input with the earliest time if
        // Finput_sync is set, otherwise the input that feeds the output that is furthest behind.
        // Input times are in microseconds and output positions in seconds, so the two are kept
        // apart and not compared with each other. With outputs at 1.5 s and 2.0 s, the file behind
        // the first is read next.
        double iptsMin = 1e100, optsMin = 1e100;
        // A join reads its inputs one after the other, so there is nothing to choose: the slot
        // moves on only in JoinTransition. Only the frame limits are tested here.
        if (FJoinMode) {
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
            TAVInputStream* ist = FInputStreams[size_t(ost->source_index)].get();
            // A stream that is past the recording time is not read for any more. Once that holds
            // for the source of each output, no file is chosen and the loop ends.
            if (ist->is_past_recording_time || FNoPacket[size_t(ist->file_index)])
                continue;
            // How far this output has got, in seconds. sync_opts counts in the encoder's time
            // base, while last_copy_dts is in the muxer's. A copied stream without a packet so far
            // stands at 0, which gives it an early turn.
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
            // One output at its limit ends the run for the others too. The range test keeps types
            // outside 0 to 3, such as an unknown type of -1, from being used as an index.
            if (type >= 0 && type < 4 && ost->frame_number >= Fmax_frames[type]) {
                fileIndex = -1;
                stoppedByLimit = true;
                break;
            }
        }
        if (fileIndex < 0) {
            // No file was chosen. If no input is waiting, the inputs have ended or a limit was
            // reached and the run is over; otherwise the marks are cleared and the reads are tried
            // again after 10 ms.
            if (FNoPacketCount == 0)
                break;
            resetNoPacket();
            QThread::msleep(10);
            continue;
        }
        // The limit is compared with the write position of the first output before each read, so
        // the file can end somewhat above it: what the encoders and the muxer still hold, and the
        // trailer, come on top.
        if (Flimit_filesize != 0 && Foutput_files[0]->pb && ff::avio_seek(Foutput_files[0]->pb, 0, SEEK_CUR) >= Flimit_filesize) {
            stoppedByLimit = true;
            break;
        }
        AVFormatContext* ic = Finput_files[size_t(fileIndex)].get();
        int r = ff::av_read_frame(ic, pkt);
        // EAGAIN is not an end. The input is only passed over by the choice above until a packet
        // from another file, or the wait, clears the marks.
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
            if (FJoinMode) {
                bool end = false;
                // Drains the finished input and moves FJoinSlot to the next one. Only after the
                // last input does it set the flag that ends the loop.
                JoinTransition(fileIndex, end);
                if (end)
                    break;
                continue;
            }
            // With Fopt_shortest, the first input to end also ends the run. Otherwise eof_reached
            // keeps this file from being chosen again while the others go on.
            if (Fopt_shortest)
                break;
            continue;
        }
        resetNoPacket();
        if (Fdo_pkt_dump && unsigned(pkt->stream_index) < ic->nb_streams)
            ff::av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, pkt, Fdo_hex_dump, ic->streams[pkt->stream_index]);
        TAVInputFile& file = FFileTable[size_t(fileIndex)];
        // Some demuxers add streams while they read. A stream beyond the count taken in the table
        // has no TAVInputStream, so its packets are dropped before the lookup.
        bool discard = pkt->stream_index >= file.nb_streams;
        TAVInputStream* ist = discard ? nullptr : FInputStreams[size_t(file.ist_index + pkt->stream_index)].get();
        if (ist && ist->discard)
            discard = true;
        if (!discard) {
            // The file's offset is in microseconds and the packet's times are in the stream's time
            // base. An offset of -2,000,000 in a time base of 1/1000 becomes -2000, so a pts of
            // 2500 turns into 500.
            Int64 off = ff::av_rescale_q(Finput_files_ts_offset[size_t(fileIndex)], TimeBaseQ, ist->st->time_base);
            if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += off;
            if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += off;
            const auto& scale = Finput_files_ts_scale[size_t(fileIndex)];
            // A scale of 0 means that none is set. Scaling comes after the offset, so it acts on
            // the shifted time: the 500 of the example above becomes 1000 with a scale of 2.
            if (size_t(pkt->stream_index) < scale.size() && scale[size_t(pkt->stream_index)] != 0) {
                double f = scale[size_t(pkt->stream_index)];
                if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = Round(double(pkt->pts) * f);
                if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = Round(double(pkt->dts) * f);
            }
            // For formats whose clock may jump, the packet's dts is compared with next_pts, the
            // time at which this stream was expected to go on. Fcopy_ts leaves the times as they
            // are.
            if (pkt->dts != AV_NOPTS_VALUE && ist->next_pts != NoTimestamp && (ic->iformat->flags & AVFMT_TS_DISCONT) && !Fcopy_ts) {
                Int64 pktDts = ff::av_rescale_q(pkt->dts, ist->st->time_base, TimeBaseQ);
                Int64 delta = pktDts - ist->next_pts;
                // A jump beyond the threshold (in seconds), or a step back behind the current
                // time, is taken out of the file's offset. With a threshold of 10, a stream
                // expected at 5 s and a packet at 95 s, delta is 90,000,000: the offset falls by
                // 90 s, this packet moves back to 5 s, and later packets get the new offset when
                // they are read.
                if (std::llabs(delta) > Int64(Fdts_delta_threshold * 1e6) || pktDts + 1 < ist->pts) {
                    Finput_files_ts_offset[size_t(fileIndex)] -= delta;
                    if (Fverbose > 2)
                        Log(llVerbose, QStringLiteral("timestamp discontinuity %1, new offset= %2").arg(delta).arg(Finput_files_ts_offset[size_t(fileIndex)]));
                    Int64 d = ff::av_rescale_q(delta, TimeBaseQ, ist->st->time_base);
                    pkt->dts -= d;
                    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= d;
                }
            }
            if (Frecording_time != NoTimeLimit) {
                // The cut is tested on the pts, or on the dts if there is none; a packet with
                // neither goes through. For decoded audio the exact cut follows in
                // HandleDecodedAudio.
                Int64 ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
                if (ts != AV_NOPTS_VALUE &&
                    ff::av_compare_ts(ts, ist->st->time_base, Frecording_time + Fstart_time, TimeBaseQ) >= 0) {
                    ist->is_past_recording_time = 1;
                    discard = true;
                }
            }
        }
        // A packet that fails to decode is logged and passed over, and the run goes on, unless
        // Fexit_on_error turns it into an exception. Whether the failures matter is decided after
        // the loop, through errors_since_frame.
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
    // The loop is over, and with it what a stop breaks off: the flush and the trailers are written
    // whole however the run ended. FFmpeg asks the interrupt registry on every write, so a stop
    // still answered there would refuse the trailer and lose the file.
    if (!IsMainThread())
        InterruptRegistry().Remove(std::this_thread::get_id(), this, &BrokenInterrupt);
    // A null packet makes a decoder give out what it still holds and then flushes the encoders fed
    // by it. In a join the transitions have already marked the finished inputs' decoders, hence
    // the test, which keeps them from being drained twice.
    for (size_t i = 0; i < FInputStreams.size(); ++i) {
        TAVInputStream* ist = FInputStreams[i].get();
        if (ist->decoding_needed && ist->decoder_flushed != 1)
            OutputPacket(ist, int(i), nullptr);
    }
    // What an encoder's thread still holds is written before the filters' and the files' ends.
    for (TAVOutputStream* ost : FOutputStreams)
        if (TAudioEncodeStage* stage = ost->run.encode_stage.get()) {
            if (!stage->Drain())
                throw FFmpegException("Audio encoding failed");
            ReceiveAudioPackets(Foutput_files[size_t(ost->file_index)].get(), ost);
        }
    // A null packet ends a filter chain and writes what its filters held back, which has to happen
    // while the file still takes packets, before the trailer.
    for (TAVOutputStream* ost : FOutputStreams)
        if (!ost->run.bsfs.empty())
            WriteFrame(Foutput_files[size_t(ost->file_index)].get(), ost, nullptr);
    // A join feeds a single output file, so only the first one gets a trailer then.
    for (int i = 0; i < (FJoinMode ? std::min(1, Fnb_output_files) : Fnb_output_files); ++i) {
        AVFormatContext* oc = Foutput_files[size_t(i)].get();
        int r = ff::av_write_trailer(oc);
        if (r >= 0 && oc->pb) {
            // The trailer may still sit in the buffer of the byte stream. Flushing it first lets a
            // failed last write, for example on a full disk, show in the error field and fail the
            // run.
            ff::avio_flush(oc->pb);
            r = oc->pb->error;
        }
        if (r < 0)
            throw FFmpegException(ErrorText(QStringLiteral("av_write_trailer()"), r));
    }
    PrintReport(true, 0);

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
        AVFormatContext* ic = Finput_files[size_t(ist->file_index)].get();
        if (!ost->encoding_needed || ost->st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE || stoppedByLimit ||
            ist->is_past_recording_time || ic->duration <= 0 ||
            ic->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
            continue;
        // The announced end in the run's time: the input's own times are moved by its offset, which
        // takes off a position the input was opened at.
        const Int64 end = ic->duration + (ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0) +
                          Finput_files_ts_offset[size_t(ist->file_index)];
        // With a recording time set, the input only has to reach the earlier of its own end and
        // that time.
        Int64 expected = Frecording_time != NoTimeLimit ? std::min(end, Frecording_time) : end;
        Int64 reached = ist->next_pts == NoTimestamp ? ist->pts : ist->next_pts;
        // The announced length may be missed by half a second plus one percent. For an input of
        // 200 s from time 0 that is 2.5 s: reaching 198 s is enough, while 197.4 s gives 199.9 s
        // with the slack and counts as broken off.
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
        // Audio is judged by samples_encoded, which leaves out padding. errors_since_frame goes
        // back to 0 with each decoded frame, so a bad packet in the middle does no harm here: only
        // failures after the last good frame make the output incomplete.
        bool wrote = ost->st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? ost->frame_number > 0 : ost->samples_encoded > 0;
        if (!wrote || ist->errors_since_frame > 0)
            complete = false;
    }
    if (!complete && !FBroken)
        Log(llError, QStringLiteral("input ended by an error; the output is incomplete"));
    FFinished = !FBroken && complete;
}

// ---------------------------------------------------------------- packets

int TCustomFFmpeg::OutputPacket(TAVInputStream* ist, int, AVPacket* pkt)
{
    // Takes one packet through decoding or copying to each output fed by this stream; a null
    // packet means the end of the input. The result is 0, or -1 if decoding failed; errors on the
    // output side are thrown. The first call starts the running clock from the stream's pts.
    if (ist->next_pts == NoTimestamp)
        ist->next_pts = ist->pts;
    // A dts sets both clocks afresh, so the rounding in the frame lengths added up further down
    // does not pile up. Without a dts the stream goes on from next_pts.
    if (pkt && pkt->dts != AV_NOPTS_VALUE)
        ist->next_pts = ist->pts = ff::av_rescale_q(pkt->dts, ist->st->time_base, TimeBaseQ);

    if (ist->decoding_needed && ist->st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) {
        // No subtitle is fetched at the end of the input, so the end only marks the decoder as
        // done.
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
        const TScopeExit freeSubtitle([&sub] { ff::avsubtitle_free(&sub); });
        // Cues before the start time are left out, and the times handed on count from it. A cue
        // without a time is passed on as it is, and DoSubtitleOut decides what to do with it.
        if (Fstart_time == 0 || pts == NoTimestamp || pts >= Fstart_time)
            for (TAVOutputStream* ost : FOutputStreams)
                if (ost->encoding_needed && FInputStreams[size_t(ost->source_index)].get() == ist)
                    DoSubtitleOut(Foutput_files[size_t(ost->file_index)].get(), ost, ist, &sub,
                                  pts == NoTimestamp ? pts : pts - Fstart_time);
        return 0;
    }
    if (ist->decoding_needed) {
        const int type = ist->st->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_VIDEO)
            return -1;
        if (!pkt)
            ist->decoder_flushed = 1;
        // EAGAIN and the end of the stream are answers of the decoder, not failures. The loop
        // below receives until the decoder asks for more, which leaves it ready for the next
        // packet; frames received before an error have already gone out.
        int r = ff::avcodec_send_packet(ist->dec, pkt);
        bool failed = r < 0 && r != AVERROR_EOF && r != AVERROR(EAGAIN);
        int frames = 0;
        while (!failed) {
            r = ff::avcodec_receive_frame(ist->dec, FDecFrame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                break;
            if (r < 0) {
                failed = true;
                break;
            }
            // A packet that holds more than one frame (the decoder gives a second one for it).
            if (pkt && ++frames == 2 && ((!ist->showed_multi_packet_warning && Fverbose > 0) || Fverbose > 1)) {
                Log(llError, QStringLiteral("Multiple frames in a packet from stream %1").arg(pkt->stream_index));
                ist->showed_multi_packet_warning = 1;
            }
            if (type == AVMEDIA_TYPE_AUDIO)
                HandleDecodedAudio(ist, FDecFrame.get());
            else
                HandleDecodedVideo(ist, FDecFrame.get());
            ff::av_frame_unref(FDecFrame.get());
        }
        // The end of the input: what the deinterlacer holds back goes out before the encoders end.
        if (!pkt && ist->deint_graph)
            DeinterlaceVideo(ist, nullptr);
        if (failed) {
            ++ist->errors_since_frame;
            return -1;
        }
    } else if (pkt) {
        AVCodecParameters* par = ist->st->codecpar;
        // A copied packet is not decoded, so its length has to come from the stream's parameters:
        // 1152 samples at 44100 Hz move the clock on by 26122 microseconds. Other packets use
        // their own duration, and without one the clock stands still until the next dts.
        Int64 step = 0;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->frame_size && par->sample_rate)
            step = Int64(AV_TIME_BASE) * par->frame_size / par->sample_rate;
        else if (pkt->duration > 0)
            step = ff::av_rescale_q(pkt->duration, ist->st->time_base, TimeBaseQ);
        ist->pts = ist->next_pts;
        ist->next_pts += step;
        EmulateRate(ist);
        if (Fstart_time == 0 || ist->pts >= Fstart_time)
            for (TAVOutputStream* ost : FOutputStreams)
                if (ost->source_index >= 0 && FInputStreams[size_t(ost->source_index)].get() == ist && ost->stream_copy)
                    CopyPacket(Foutput_files[size_t(ost->file_index)].get(), ost, ist, pkt);
    }

    // With the input at its end, the encoders fed by it are ended too. While a join drains one
    // input for the next, this is skipped: an encoder that has been ended would take no frames
    // from the next input.
    if (!pkt && !FJoinDraining)
        for (TAVOutputStream* ost : FOutputStreams)
            if (ost->encoding_needed && FInputStreams[size_t(ost->source_index)].get() == ist) {
                if (ost->enc->codec_type == AVMEDIA_TYPE_AUDIO)
                    FlushAudioEncoder(Foutput_files[size_t(ost->file_index)].get(), ost);
                else if (ost->enc->codec_type == AVMEDIA_TYPE_VIDEO)
                    FlushVideo(Foutput_files[size_t(ost->file_index)].get(), ost, ist);
            }
    return 0;
}

namespace {
// (s x volume + 128) >> 8 in the sample's own range, for every sample format of the decoders.
template <typename T, typename Wide>
void ScaleIntegers(uint8_t* AData, size_t ACount, int AVolume, Wide AZero)
{
    // A volume of 256 leaves the level as it is, and the 128 added before the shift rounds. AZero
    // is the silent value, 128 for unsigned bytes. A byte of 200 at volume 128 gives (72 x 128 +
    // 128) >> 8 = 36, stored as 164; at volume 512 it gives 144 + 128 = 272 and is clamped to 255.
    // Wide has to hold the sample times the volume: with int and 16-bit samples that allows
    // volumes up to 65535.
    auto* s = reinterpret_cast<T*>(AData);
    const Wide lo = Wide(std::numeric_limits<T>::min()), hi = Wide(std::numeric_limits<T>::max());
    for (size_t i = 0; i < ACount; ++i) {
        Wide v = ((Wide(s[i]) - AZero) * AVolume + 128) >> 8;
        s[i] = T(std::clamp<Wide>(v + AZero, lo, hi));
    }
}

void ScaleInt64(uint8_t* AData, size_t ACount, int AVolume)
{
    auto* s = reinterpret_cast<int64_t*>(AData);
    for (size_t i = 0; i < ACount; ++i) {
        int64_t v = 0;
        if (__builtin_mul_overflow(s[i], int64_t(AVolume), &v) || __builtin_add_overflow(v, int64_t(128), &v))
            s[i] = (s[i] < 0) != (AVolume < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        else
            s[i] = v >> 8;
    }
}

// Floating-point samples have their full scale at -1 and 1 and need neither a zero point nor
// rounding. A sample of 0.75 at volume 512 becomes 1.5 and is clamped to 1.
template <typename T>
void ScaleFloats(uint8_t* AData, size_t ACount, int AVolume)
{
    auto* s = reinterpret_cast<T*>(AData);
    for (size_t i = 0; i < ACount; ++i)
        s[i] = std::clamp<T>(s[i] * T(AVolume) / T(256), T(-1), T(1));
}
}  // namespace

// Changes the samples in place. Asking for the packed form of the format lets one case serve both
// the planar and the interleaved layout; a format without a case keeps its level.
void TCustomFFmpeg::ApplyVolume(AVFrame* frame, int AVolume)
{
    const AVSampleFormat format = AVSampleFormat(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    const bool planar = ff::av_sample_fmt_is_planar(format);
    const int planes = planar ? channels : 1;
    // Planar audio has one plane per channel, interleaved audio a single plane with the channels
    // in turn. 1024 stereo samples are two planes of 1024 values or one of 2048.
    const size_t count = size_t(frame->nb_samples) * size_t(planar ? 1 : channels);
    for (int p = 0; p < planes; ++p) {
        uint8_t* d = frame->extended_data[p];
        switch (ff::av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8: ScaleIntegers<uint8_t, int>(d, count, AVolume, 128); break;
        case AV_SAMPLE_FMT_S16: ScaleIntegers<int16_t, int>(d, count, AVolume, 0); break;
        case AV_SAMPLE_FMT_S32: ScaleIntegers<int32_t, Int64>(d, count, AVolume, 0); break;
        case AV_SAMPLE_FMT_S64: ScaleInt64(d, count, AVolume); break;
        case AV_SAMPLE_FMT_FLT: ScaleFloats<float>(d, count, AVolume); break;
        case AV_SAMPLE_FMT_DBL: ScaleFloats<double>(d, count, AVolume); break;
        default: break;
        }
    }
}

void TCustomFFmpeg::EmulateRate(TAVInputStream* ist)
{
    if (!Frate_emu)
        return;
    // Reading at the input's own speed: wait until the wall clock since the start reaches this
    // picture's or these samples' time. In slices, so that a stop is not held up.
    for (;;) {
        // ist->start is the wall-clock time that belongs to time 0 of the stream. Within a
        // millisecond of the goal there is no more waiting, as the sleep takes whole milliseconds.
        // A frame that is 120 ms early waits about 50, 50 and 20 ms.
        const Int64 ahead = ist->pts - (ff::av_gettime() - ist->start);
        if (ahead <= 1000 || FBroken)
            return;
        QThread::msleep(unsigned(std::min<Int64>(ahead / 1000, 50)));
    }
}

// Steps for one decoded frame, in an order that matters: the clock moves on, the hook gets the
// samples, the volume is applied, the rate is held, the cut is made, and the outputs take what is
// left. The hook thus gets the level from before the volume change, and also frames from before
// the start time.
void TCustomFFmpeg::HandleDecodedAudio(TAVInputStream* ist, AVFrame* frame)
{
    ist->errors_since_frame = 0;
    ++ist->frames_decoded;
    ++ist->frame_number;
    // The frame starts where the one before it ended, so several frames from one packet get
    // consecutive times. 1024 samples at 48000 Hz move next_pts on by 21333 microseconds.
    ist->pts = ist->next_pts;
    if (frame->sample_rate > 0)
        ist->next_pts += Int64(AV_TIME_BASE) * frame->nb_samples / frame->sample_rate;
    const int channels = frame->ch_layout.nb_channels;
    const AVSampleFormat format = AVSampleFormat(frame->format);
    const int bps = ff::av_get_bytes_per_sample(format);
    const bool planar = ff::av_sample_fmt_is_planar(format);
    if (OnAudioHook) {
        // The event takes one buffer of interleaved samples: a planar decoder's channels (AAC and
        // MP3 decode to planes) are interleaved for it, and the format it is told is the packed one.
        const size_t size = size_t(frame->nb_samples) * size_t(bps) * size_t(channels);
        uint8_t* samples = frame->extended_data[0];
        // A single plane already has the layout of interleaved samples, so only two or more
        // channels have to be copied.
        if (planar && channels > 1) {
            FHookSamples.resize(size);
            uint8_t* out = FHookSamples.data();
            for (int i = 0; i < frame->nb_samples; ++i)
                for (int c = 0; c < channels; ++c, out += bps)
                    std::memcpy(out, frame->extended_data[c] + size_t(i) * size_t(bps), size_t(bps));
            samples = FHookSamples.data();
        }
        OnAudioHook(this, ist->pts, samples, int(size), frame->sample_rate, channels,
                    planar ? ff::av_get_packed_sample_fmt(format) : format);
    }
    if (Faudio_volume != 256)
        ApplyVolume(frame, Faudio_volume);
    EmulateRate(ist);
    // A frame that starts before the start time is dropped whole, but only after the clock has
    // moved past it.
    if (Fstart_time != 0 && ist->pts < Fstart_time)
        return;
    // The cut is made in samples, before any resampling: a frame that reaches past it is shortened
    // (one packet of a low-rate stream can hold minutes of sound, and a whole frame would make the
    // output that much longer than asked).
    if (Frecording_time != NoTimeLimit && frame->sample_rate > 0) {
        const Int64 left = Frecording_time - (ist->pts - Fstart_time);
        if (left <= 0) {
            ist->is_past_recording_time = 1;
            return;
        }
        // With 10,000 microseconds left at 48000 Hz, 480 samples of a 1024-sample frame are kept
        // and the stream is marked as finished. Rounding up keeps at least one sample while time
        // is left. A frame that ends exactly at the cut goes through whole, and the next one finds
        // nothing left.
        const Int64 keep = ff::av_rescale_rnd(left, frame->sample_rate, AV_TIME_BASE, AV_ROUND_UP);
        if (keep < frame->nb_samples) {
            frame->nb_samples = int(keep);
            ist->is_past_recording_time = 1;
        }
    }
    for (TAVOutputStream* ost : FOutputStreams)
        if (ost->encoding_needed && FInputStreams[size_t(ost->source_index)].get() == ist)
            DoAudioOut(Foutput_files[size_t(ost->file_index)].get(), ost, ist, frame);
}

// Brings a decoded frame to the encoder's format and feeds it in pieces the encoder accepts. The
// resampler is made or renewed if needed, then the frame's time is compared with the output's
// position to find silence to insert or samples to drop, and the samples go through the FIFO to
// EncodeAudioFrame. What does not fill an encoder frame waits in the FIFO for the next call.
void TCustomFFmpeg::DoAudioOut(AVFormatContext* os, TAVOutputStream* ost, TAVInputStream* ist, AVFrame* frame)
{
    AVCodecContext* enc = ost->enc.get();
    int inChannels = frame->ch_layout.nb_channels;
    // Sound no recording has (a rate of 1 Hz resamples each byte to a second) is refused, with the
    // reason, before a resampler is made for it.
    if (const String problem = SongAudioProblem(frame->sample_rate, inChannels, enc->codec); !problem.isEmpty())
        throw FFmpegException(problem);
    bool changed = frame->format != ost->resample_sample_fmt || inChannels != ost->resample_channels ||
                   frame->sample_rate != ost->resample_sample_rate;
    // A sync method above 1 needs the resampler even between equal formats, because small drifts
    // are corrected by stretching the sound in it.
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
        // The resampler is bound to the input format it was made for, so a change in the middle of
        // the stream drops it. A new one is made below if the new format still differs from the
        // encoder's.
        ost->run.resample.reset();
    }
    ost->audio_resample = needConvert;
    if (needConvert && !ost->run.resample) {
        AVChannelLayout inLayout = {};
        // Only a layout in native order names its channels in a mask. For others the usual layout
        // for that number of channels stands in, so that the resampler knows how to mix them.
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
            // A resampler that could not be set up is removed, so that no later call takes it for
            // a working one.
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
        // How far the frame's start lies ahead of the place its first sample would get, in output
        // samples. What stands before it is what has been encoded plus what waits in the FIFO. At
        // 2.0 s and 44100 Hz the frame belongs at 88200; with sync_opts at 87040 and 600 samples
        // waiting, delta is 560.
        double delta = syncIpts * enc->sample_rate - double(ost->sync_opts) - fifoSize;
        if (std::fabs(delta) > 50) {
            // Up to 50 samples are tolerated as jitter. A larger gap is closed at once, by silence
            // or by dropping, only at the start of the stream or beyond the drift threshold, which
            // is in seconds: with 0.1 at 44100 Hz the limit is 4410 samples, so the 560 above are
            // left to the gentler way below.
            if (ist->is_start || std::fabs(delta) > Faudio_drift_threshold * enc->sample_rate) {
                if (delta < 0) {
                    // The count belongs to this call. What this frame is too short to make up
                    // shows again in the delta of the next one.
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
                // The sync method doubles as the most samples to add or take away, spread over one
                // second of output. A delta of 560 with a method of 1000 is made up in full, while
                // one of 3000 is limited to 1000.
                int comp = int(std::clamp(delta, -double(Faudio_sync_method), double(Faudio_sync_method)));
                if (Fverbose > 2)
                    Log(llVerbose, QStringLiteral("compensating audio timestamp drift:%1 compensation:%2 in:%3")
                                       .arg(delta).arg(comp).arg(enc->sample_rate));
                ff::swr_set_compensation(ost->run.resample.get(), comp, enc->sample_rate);
            }
        }
    } else {
        // With method 0 the sound is left alone and the output's position follows the input's
        // times. The samples in the FIFO come before this frame, so they are subtracted.
        ost->sync_opts = Round(syncIpts * enc->sample_rate) - fifoSize;
    }

    // The output goes to the FIFO and on to the encoder in blocks of at most kAudioBlock samples:
    // a single decoded frame of a low-rate stream can resample to minutes of sound, which must never
    // be held whole.
    bool variable = enc->frame_size <= 1 || (enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    // An encoder without a fixed frame size gets all that is in the FIFO. One with a fixed size
    // gets only full frames here; FlushAudioEncoder takes care of the last short one.
    auto encodeWhatFits = [&] {
        if (variable) {
            int n = ff::av_audio_fifo_size(ost->run.fifo.get());
            if (n > 0)
                EncodeAudioFrame(os, ost, n, n);
        } else {
            while (ff::av_audio_fifo_size(ost->run.fifo.get()) >= enc->frame_size)
                EncodeAudioFrame(os, ost, enc->frame_size, enc->frame_size);
        }
    };
    const int planes = ff::av_sample_fmt_is_planar(enc->sample_fmt) ? outChannels : 1;
    // The bytes from one sample to the next within a plane. For 16-bit stereo that is 4 in the
    // interleaved layout and 2 in each of two planes.
    const int step = ff::av_get_bytes_per_sample(enc->sample_fmt) * (planes == 1 ? outChannels : 1);
    // Writes a block to the FIFO, less what is still to be dropped from its start.
    auto take = [&](uint8_t** data, int samples) {
        // With 1500 samples to drop and blocks of 1024, the first block goes completely and the
        // second is written from its sample 476 on, which leaves 548. Only the pointers are moved,
        // so the caller's buffer stays as it is.
        int offset = int(std::min<Int64>(drop, samples));
        drop -= offset;
        if (offset < samples) {
            std::vector<uint8_t*> shifted(static_cast<size_t>(planes), nullptr);
            for (int p = 0; p < planes; ++p)
                shifted[size_t(p)] = data[p] + size_t(offset) * size_t(step);
            if (ff::av_audio_fifo_write(ost->run.fifo.get(), reinterpret_cast<void**>(shifted.data()), samples - offset) < 0)
                throw FFmpegException("av_fifo_realloc2() failed");
        }
        encodeWhatFits();
    };

    if (silence > 0) {
        // The silence goes in ahead of the frame, so that the frame lands at its own time. One
        // silent buffer is written as often as needed: 150,000 samples go in as 65536, 65536 and
        // 18928, with the encoder run after each.
        const int n = int(std::min<Int64>(silence, kAudioBlock));
        const SampleBufferPtr zero(static_cast<uint8_t**>(ff::av_mallocz(sizeof(uint8_t*) * size_t(outChannels))));
        if (zero && ff::av_samples_alloc(zero.get(), nullptr, outChannels, n, enc->sample_fmt, 0) >= 0) {
            ff::av_samples_set_silence(zero.get(), 0, n, outChannels, enc->sample_fmt);
            for (Int64 left = std::min<Int64>(silence, INT32_MAX / 8); left > 0 && !FBroken; left -= n) {
                if (ff::av_audio_fifo_write(ost->run.fifo.get(), reinterpret_cast<void**>(zero.get()), int(std::min<Int64>(left, n))) < 0)
                    throw FFmpegException("av_fifo_realloc2() failed");
                encodeWhatFits();
            }
        }
    }

    if (!ost->run.resample) {
        take(frame->extended_data, frame->nb_samples);
        return;
    }
    // The resampler gives an upper bound for its output, and the block is the smaller of that and
    // kAudioBlock. The buffer is kept between calls and made anew only when a larger one is
    // needed.
    const int block = std::min(ff::swr_get_out_samples(ost->run.resample.get(), frame->nb_samples), kAudioBlock);
    if (block > ost->run.conv_buf_samples) {
        ost->run.conv_buf.reset(static_cast<uint8_t**>(ff::av_mallocz(sizeof(uint8_t*) * size_t(std::max(outChannels, 1)))));
        // The size goes to 0 until the samples have been allocated, so that a failure here does
        // not leave the old size standing beside a new, empty buffer.
        ost->run.conv_buf_samples = 0;
        if (!ost->run.conv_buf || ff::av_samples_alloc(ost->run.conv_buf.get(), nullptr, outChannels, block, enc->sample_fmt, 0) < 0)
            throw FFmpegException("Out of memory in do_audio_out");
        ost->run.conv_buf_samples = block;
    }
    // The first call hands the frame over; the resampler keeps what does not fit the block, and
    // each later call (with no new input) gives the next block of it.
    int inCount = frame->nb_samples;
    for (;;) {
        const int samples = ff::swr_convert(ost->run.resample.get(), ost->run.conv_buf.get(), ost->run.conv_buf_samples,
                                            const_cast<const uint8_t**>(frame->extended_data), inCount);
        if (samples < 0)
            throw FFmpegException("av_audio_convert() failed");
        inCount = 0;
        take(ost->run.conv_buf.get(), samples);
        // A block that is not full means that the resampler has no more to give for this frame. A
        // full one may have more behind it, so the loop asks again.
        if (samples < ost->run.conv_buf_samples || FBroken)
            break;
    }
}

// Takes ASamples from the FIFO and sends them as one frame of APadTo samples, with silence in the
// remainder. The two differ only for the last short frame of an encoder that needs a fixed size.
void TCustomFFmpeg::EncodeAudioFrame(AVFormatContext* os, TAVOutputStream* ost, int ASamples, int APadTo)
{
    AVCodecContext* enc = ost->enc.get();
    if (!ost->run.enc_frame)
        ost->run.enc_frame.reset(ff::av_frame_alloc());
    AVFrame* f = ost->run.enc_frame.get();
    // The encoder may still refer to the buffer of the frame before, so that one is let go and a
    // new one is allocated instead of being written over.
    ff::av_frame_unref(f);
    f->nb_samples = APadTo;
    f->format = enc->sample_fmt;
    f->sample_rate = enc->sample_rate;
    ff::av_channel_layout_copy(&f->ch_layout, &enc->ch_layout);
    if (ff::av_frame_get_buffer(f, 0) < 0)
        throw FFmpegException("Out of memory in do_audio_out");
    int got = ff::av_audio_fifo_read(ost->run.fifo.get(), reinterpret_cast<void**>(f->data), ASamples);
    // Fills up the end of a padded frame. If the read failed, got is negative and the frame is
    // silent from its first sample.
    if (got < APadTo)
        ff::av_samples_set_silence(f->extended_data, std::max(got, 0), APadTo - std::max(got, 0),
                                   enc->ch_layout.nb_channels, enc->sample_fmt);
    f->pts = ost->sync_opts;
    if (ost->run.encode_stage ? !ost->run.encode_stage->Send(f) : ff::avcodec_send_frame(enc, f) < 0)
        throw FFmpegException("Audio encoding failed");
    // The position counts the padding too, so that the next pts follows on without a gap.
    // samples_encoded counts only what came from the FIFO, and the check at the end of the run
    // relies on that.
    ost->sync_opts += APadTo;
    ost->samples_encoded += ASamples;
    ReceiveAudioPackets(os, ost);
}

// Writes the packets that the encoder has ready, until it has no more for now. It runs after each
// frame sent and again at the end, because an encoder may hold several frames before the first
// packet comes.
void TCustomFFmpeg::ReceiveAudioPackets(AVFormatContext* os, TAVOutputStream* ost)
{
    for (;;) {
        if (TAudioEncodeStage* stage = ost->run.encode_stage.get()) {
            if (!stage->Receive(FEncPacket.get()))
                return;
        } else {
            int r = ff::avcodec_receive_packet(ost->enc.get(), FEncPacket.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            if (r < 0)
                throw FFmpegException("Audio encoding failed");
        }
        Faudio_size += FEncPacket->size;
        FEncPacket->stream_index = ost->index;
        // The encoder counts in its own time base, usually one sample, while the muxer may have
        // chosen another for the stream when the header was written.
        ff::av_packet_rescale_ts(FEncPacket.get(), ost->enc->time_base, ost->st->time_base);
        ++ost->frame_number;
        WriteFrame(os, ost, FEncPacket.get());
    }
}

// Ends the stream in the order in which the samples travel: the resampler's remainder goes to the
// FIFO, the FIFO to the encoder, and then the null frame lets the encoder give out its last
// packets. The flag makes a second call do nothing.
void TCustomFFmpeg::FlushAudioEncoder(AVFormatContext* os, TAVOutputStream* ost)
{
    if (ost->encoder_flushed)
        return;
    AVCodecContext* enc = ost->enc.get();
    if (ost->run.resample) {
        // What the resampler still holds, a block at a time.
        for (int n = ost->run.conv_buf_samples; ost->run.conv_buf && n == ost->run.conv_buf_samples && !FBroken;) {
            n = ff::swr_convert(ost->run.resample.get(), ost->run.conv_buf.get(), ost->run.conv_buf_samples, nullptr, 0);
            if (n <= 0)
                break;
            ff::av_audio_fifo_write(ost->run.fifo.get(), reinterpret_cast<void**>(ost->run.conv_buf.get()), n);
            // Full frames are encoded between the blocks, which keeps the FIFO from growing with
            // all that the resampler held.
            if (n == ost->run.conv_buf_samples && enc->frame_size > 1)
                while (ff::av_audio_fifo_size(ost->run.fifo.get()) >= enc->frame_size)
                    EncodeAudioFrame(os, ost, enc->frame_size, enc->frame_size);
        }
    }
    bool variable = enc->frame_size <= 1 || (enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    // With a frame size of 1024 and 2500 samples waiting, two full frames go out and 452 samples
    // are left. They are sent as a short frame if the encoder allows that for the last one, and
    // are padded to 1024 with silence otherwise.
    while (ff::av_audio_fifo_size(ost->run.fifo.get()) > 0) {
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
    if (TAudioEncodeStage* stage = ost->run.encode_stage.get()) {
        // The null frame tells the encoder's thread that the stream has ended. The drain has to
        // come before the packets are fetched below, or the last ones would be missed.
        if (!stage->Send(nullptr) || !stage->Drain())
            throw FFmpegException("Audio encoding failed");
    } else if (ff::avcodec_send_frame(enc, nullptr) < 0) {
        throw FFmpegException("Audio encoding failed");
    }
    ReceiveAudioPackets(os, ost);
}

// Encodes one cue into the shared buffer and copies the bytes into a packet of its own. pts is in
// microseconds from the start of the output. A cue without a time has no place in the file, so it
// is skipped, or refused if Fexit_on_error is set.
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
    // The delay before the cue is shown is moved into the time stamp, so that the cue starts at 0
    // and its end is its length. A cue at 10 s that is shown from 500 to 2500 ms gets a time of
    // 10.5 s and an end of 2000 ms.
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
        if (ff::av_new_packet(p, size) < 0)
            throw FFmpegException("Out of memory");
        std::memcpy(p->data, FSubtitleBuffer.constData(), size_t(size));
        p->stream_index = ost->index;
        p->pts = ff::av_rescale_q(subPts, TimeBaseQ, ost->st->time_base);
        p->duration = ff::av_rescale_q(sub->end_display_time, AVRational{1, 1000}, ost->st->time_base);
        // The clearing packet is timed at the end of the display. The term converts milliseconds
        // to the stream's time base: 2000 ms at 1/1000 give 90 x 2000 x 1000 / 90000 = 2000 units.
        // The first packet keeps its time.
        if (passes == 2)
            p->pts += 90 * (i == 0 ? Int64(0) : Int64(sub->end_display_time)) * ost->st->time_base.den /
                      (90000LL * ost->st->time_base.num);
        // Subtitles are not reordered, so the time of decoding is the time of display.
        p->dts = p->pts;
        ++ost->frame_number;
        WriteFrame(os, ost, p);
    }
}

void TCustomFFmpeg::CopyPacket(AVFormatContext* os, TAVOutputStream* ost, TAVInputStream* ist, AVPacket* pkt)
{
    // An output that began between key frames could not be decoded up to the next one, so a copied
    // stream waits for its first key packet, unless Fcopy_initial_nonkeyframes is set.
    if (!ost->frame_number && !(pkt->flags & AV_PKT_FLAG_KEY) && !Fcopy_initial_nonkeyframes)
        return;
    Int64 start = ff::av_rescale_q(Fstart_time, TimeBaseQ, ost->st->time_base);
    // The new reference shares the data but has its own times, so the changes below do not touch
    // pkt, which may be copied to further outputs.
    if (ff::av_packet_ref(FCopyPacket.get(), pkt) < 0)
        throw FFmpegException("Out of memory");
    AVPacket* o = FCopyPacket.get();
    o->stream_index = ost->index;
    o->pts = pkt->pts != AV_NOPTS_VALUE ? ff::av_rescale_q(pkt->pts, ist->st->time_base, ost->st->time_base) - start
                                        : AV_NOPTS_VALUE;
    // The muxer orders packets by dts, so a missing one is filled in from the stream's running
    // clock. A missing pts stays missing.
    o->dts = (pkt->dts == AV_NOPTS_VALUE ? ff::av_rescale_q(ist->pts, TimeBaseQ, ost->st->time_base)
                                         : ff::av_rescale_q(pkt->dts, ist->st->time_base, ost->st->time_base)) - start;
    o->duration = ff::av_rescale_q(pkt->duration, ist->st->time_base, ost->st->time_base);
    if (ist->st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
        Faudio_size += pkt->size;
    else if (ist->st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        Fvideo_size += pkt->size;
    // This has to be noted before the write, which leaves the packet empty. The run loop uses it
    // to see how far this output has got, and a join uses it to place the next input.
    ost->last_copy_dts = o->dts;
    WriteFrame(os, ost, o);
    ++ost->frame_number;
}

void TCustomFFmpeg::WritePacket(AVFormatContext* os, AVPacket* pkt)
{
    // The muxer takes over the packet's reference and may hold it to interleave the streams. An
    // error seen here can therefore belong to an earlier packet.
    int r = ff::av_interleaved_write_frame(os, pkt);
    // A failed write of the byte stream shows only in its error field: the muxer goes on.
    if (r >= 0 && os->pb && os->pb->error < 0)
        r = os->pb->error;
    if (r < 0)
        throw FFmpegException(ErrorText(QStringLiteral("av_interleaved_write_frame()"), r));
}

namespace {
std::vector<TBitstreamFilterSpec> HeaderFilters(const TAVOutputStream* ost)
{
    // A copied stream's headers follow the output's wish, as a parser's split of them did: an
    // output with global or local headers gets the packets without the headers inside them, and
    // one with local headers gets the stream's header in front of each key frame. H.264 and
    // MPEG-1/2 video keep their packets as they are.
    std::vector<TBitstreamFilterSpec> specs;
    const AVCodecParameters* par = ost->st->codecpar;
    const AVCodecContext* enc = ost->enc.get();
    // Streams that are encoded here get no filters either, as their encoder is set up for the
    // output's kind of header.
    if (ost->encoding_needed || !enc || par->codec_id == AV_CODEC_ID_H264 || par->codec_id == AV_CODEC_ID_MPEG1VIDEO ||
        par->codec_id == AV_CODEC_ID_MPEG2VIDEO)
        return specs;
    const bool local = enc->flags2 & AV_CODEC_FLAG2_LOCAL_HEADER;
    if ((enc->flags & AV_CODEC_FLAG_GLOBAL_HEADER) || local)
        specs.push_back({"remove_extra", "remove_extra=freq=all"});
    // This comes after the removal, so that a key frame which already carried the header does not
    // end up with two. Without extradata there is nothing to put in front.
    if (local && par->extradata_size > 0)
        specs.push_back({"dump_extra", "dump_extra=freq=keyframe"});
    return specs;
}
} // namespace

// Builds the stream's chain, with the header filters first and the requested ones behind them in
// their given order. A filter that cannot be set up ends the run.
void TCustomFFmpeg::OpenBitstreamFilters(TAVOutputStream* ost)
{
    std::vector<TBitstreamFilterSpec> chain = HeaderFilters(ost);
    chain.insert(chain.end(), ost->bitstream_filters.begin(), ost->bitstream_filters.end());
    for (const TBitstreamFilterSpec& spec : chain) {
        AVBSFContext* parsed = nullptr;
        int r = ff::av_bsf_list_parse_str(spec.text.constData(), &parsed);
        // If the full text is refused, the bare name is tried, which opens the filter with its
        // default settings.
        if (r < 0 && spec.text != spec.name)
            r = ff::av_bsf_list_parse_str(spec.name.constData(), &parsed);   // arguments of an older syntax
        BitstreamFilterPtr owned(parsed);
        AVBSFContext* bsf = owned.get();
        if (r >= 0) {
            // Each filter is set up with the parameters and time base that the one before it gives
            // out; the first takes those of the stream. These have to be set before the filter is
            // initialised.
            const AVBSFContext* prev = ost->run.bsfs.empty() ? nullptr : ost->run.bsfs.back().get();
            r = ff::avcodec_parameters_copy(bsf->par_in, prev ? prev->par_out : ost->st->codecpar);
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

// Sends a packet to the muxer, through the stream's filters if it has any. The caller's packet is
// empty afterwards and can be used again. A null packet ends the filters; for a stream without
// filters it does nothing.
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
        ff::av_packet_move_ref(in[0].get(), pkt);
    }
    // Works filter by filter, not packet by packet: all that one filter gives out becomes the
    // input of the next.
    for (size_t k = 0; k < ost->run.bsfs.size(); ++k) {
        AVBSFContext* bsf = ost->run.bsfs[k].get();
        std::vector<PacketPtr> out;
        if (!pkt)
            in.emplace_back();   // after the held packets of the filter before, its own end
        for (PacketPtr& p : in) {
            int r = ff::av_bsf_send_packet(bsf, p.get());
            p.reset();
            // Receiving until the filter wants more empties it before the next send, as a filter
            // refuses a new packet while it still has output waiting.
            while (r >= 0) {
                PacketPtr o(ff::av_packet_alloc());
                r = ff::av_bsf_receive_packet(bsf, o.get());
                if (r < 0)
                    break;
                out.push_back(std::move(o));
            }
            // Asking for more input and reaching the end are the normal ways out of the loop
            // above. Any other error costs the packet at hand but not the run, unless
            // Fexit_on_error is set.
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
        // The packets that come out may be new ones made by a filter, so the output's stream index
        // is set again.
        p->stream_index = ost->index;
        WritePacket(os, p.get());
        p.reset();
    }
}

// ---------------------------------------------------------------- joins

void TCustomFFmpeg::JoinTransition(int ASlot, bool& AEnd)
{
    // 1. What the decoders of the finished input still hold goes out; the encoders stay open
    // and keep their buffered samples, so the next input continues the same streams. After the
    // last input the encoders end with its decoders, as in a run without a join.
    {
        // This keeps OutputPacket from ending the encoders while the old decoders are drained. The
        // guard resets it when the block is left, also by an exception, so that the final flush
        // can end them.
        FJoinDraining = ASlot + 1 < Fnb_input_files;
        const TScopeExit drained([this] { FJoinDraining = false; });
        for (size_t i = 0; i < FInputStreams.size(); ++i) {
            TAVInputStream* ist = FInputStreams[i].get();
            if (ist->file_index != ASlot || !ist->decoding_needed || ist->decoder_flushed == 1)
                continue;
            OutputPacket(ist, int(i), nullptr);
            // A decoder that has reached its end takes no more packets until it is reset. The flag
            // set next keeps the flush at the end of the run from draining it again.
            ff::avcodec_flush_buffers(ist->dec);
            ist->decoder_flushed = 1;
            // The finished input's pictures still in a filter graph, then the graph goes: the
            // next input builds its own.
            for (TAVOutputStream* ost : FOutputStreams)
                if (ost->run.filter_graph && FInputStreams[size_t(ost->source_index)].get() == ist) {
                    // A null frame marks the end for the graph, which then gives out the pictures
                    // it held back. They are written before the graph and the two filter pointers
                    // into it go.
                    if (ff::av_buffersrc_add_frame_flags(ost->run.input_video_filter, nullptr, 0) >= 0)
                        for (Int64 pts; GetFilteredVideoFrame(ost->run.output_video_filter, ost->run.filt_frame.get(), pts) == 1;) {
                            DoVideoOut(Foutput_files[size_t(ost->file_index)].get(), ost, ist, ost->run.filt_frame.get());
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
    for (TAVOutputStream* ost : FOutputStreams) {
        // The furthest stream decides, so that the next input overlaps none of them. With audio at
        // 10.00 s and video at 10.04 s it starts at 10.04 s.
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
        for (int k = 0; k < f.nb_streams; ++k) {
            TAVInputStream* c = FInputStreams[size_t(f.ist_index + k)].get();
            // Among the streams of the right type, the one with the most frames is taken, and the
            // first one if they are equal. Starting from -1 lets a stream with an unknown count,
            // which is 0, be chosen too.
            if (c->st->codecpar->codec_type == type && c->st->discard != AVDISCARD_ALL && c->st->nb_frames > bestFrames) {
                best = f.ist_index + k;
                bestFrames = c->st->nb_frames;
            }
        }
        if (best < 0)
            throw FFmpegException(QStringLiteral("Could not find input stream matching output stream #%1.%2 (%3)")
                                      .arg(ost->file_index).arg(ost->index).arg(MediaTypeName(type)));
        TAVInputStream* ist = FInputStreams[size_t(best)].get();
        // The header has already been written for the old codec, so packets of another one cannot
        // be copied into the same stream. Encoded streams have no such limit, as only the decoder
        // changes.
        if (ost->stream_copy && ist->st->codecpar->codec_id != old->st->codecpar->codec_id)
            throw FFmpegException(QStringLiteral("Input #%1 cannot be joined: stream #%1.%2 has another codec").arg(next).arg(ist->index));
        // The run loop drops packets of streams marked this way, so the marks have to move along
        // with the output's source.
        old->discard = 1;
        ist->discard = 0;
        ost->source_index = best;
        ost->sync_ist = ist;
        // The decoder is opened only now that an output needs it, with the codec chosen for that
        // stream if there is one.
        if (ost->encoding_needed && !ist->decoding_needed) {
            const AVCodec* codec = size_t(best) < Finput_codecs.size() && Finput_codecs[size_t(best)]
                                       ? Finput_codecs[size_t(best)] : ff::avcodec_find_decoder(ist->dec->codec_id);
            if (!codec || ff::avcodec_open2(ist->dec, codec, nullptr) < 0)
                throw FFmpegException(QStringLiteral("Error while opening decoder for input stream #%1.%2 (%3)")
                                          .arg(ist->file_index).arg(ist->index).arg(MediaTypeName(type)));
            ist->decoding_needed = 1;
        }
    }
    // Added to the offset that the file already has, so a correction for its own start stays in
    // force. With an output at 10.04 s, a packet at time 0 of the next input moves to 10,040,000
    // microseconds.
    Finput_files_ts_offset[size_t(next)] += Round(1000000.0 * maxPts);
    FJoinSlot = next;
}

// ---------------------------------------------------------------- report

namespace {
// The quantiser histogram of the progress report: one count per quantiser, for the whole process
// (runs on several threads add to it).
std::atomic<int> QpHistogram[52];

// Takes the squared error as a share of the largest possible one and gives decibels: 0.001 becomes
// 30.
double Psnr(double ANormalisedError) { return -10.0 * std::log10(ANormalisedError); }
}  // namespace

// Builds the status line and passes the figures to OnProgress, or to the log if no handler is set.
// The first video stream gives the frame count and speed, and the size is that of the first output
// file.
void TCustomFFmpeg::PrintReport(bool AIsLast, int AFileIndex)
{
    AVFormatContext* oc = Fnb_output_files > 0 ? Foutput_files[0].get() : nullptr;
    Int64 total = 0;
    if (oc && oc->pb) {
        total = ff::avio_size(oc->pb);
        // A byte stream that cannot tell its size, such as a pipe, is measured by its write
        // position.
        if (total < 0)
            total = ff::avio_seek(oc->pb, 0, SEEK_CUR);
    }
    String text;
    double ti1 = 1e10;
    int frameNumber = -1, fps = -1;
    float q = -1.0f;
    // In a join every input feeds the same output streams: the report looks at all of them.
    bool videoReported = false;
    for (TAVOutputStream* ost : FOutputStreams) {
        AVCodecContext* enc = ost->enc.get();
        const bool video = ost->st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        // The quality is kept in the encoder's lambda units and is divided back to a quantiser.
        // Copied streams have none and show -1.
        const float quality = ost->stream_copy ? -1.0f : float(ost->quality) / FF_QP2LAMBDA;
        // Only the first video stream gets the full entry; further ones add just their quantiser.
        if (video && videoReported) {
            text += QString::asprintf("q=%2.1f ", double(quality));
        } else if (video && ost->show_fps == 1) {
            const double t = double(ff::av_gettime() - Ftimer_start) / 1000000.0;
            frameNumber = ost->frame_number;
            // Nothing encoded yet: nothing to tell.
            if (frameNumber < 1)
                return;
            // Within the first second the speed is given as 0, as so short a time says little.
            // After that it is rounded: 50 frames in 1.9 s show as 26.
            fps = t > 1 ? int(double(frameNumber) / t + 0.5) : 0;
            q = quality;
            text += QString::asprintf("frame=%5d fps=%3d q=%3.1f ", frameNumber, fps, double(q));
            if (AIsLast)
                text += QLatin1Char('L');
            if (Fqp_hist) {
                // The range test protects the table of 52 counts, and also drops the -1 of a
                // copied stream.
                const int qp = int(Round(double(q)));
                if (qp >= 0 && qp < 52)
                    ++QpHistogram[qp];
                // Each count is shown as one hexadecimal digit on a logarithmic scale, so that a
                // long run still fits the line: a count of 255 shows as 8. The added 1 lets an
                // empty count show as 0.
                for (int j = 0; j < 32; ++j)
                    text += QString::asprintf("%X", unsigned(Round(std::log2(double(QpHistogram[j].load()) + 1))));
            }
            if (!ost->stream_copy && (enc->flags & AV_CODEC_FLAG_PSNR)) {
                double error = 0, scale = 0;
                text += QStringLiteral("PSNR=");
                for (int j = 0; j < 3; ++j) {
                    double e = AIsLast ? double(enc->error[j]) : double(ost->picture_error[j]);
                    // The largest possible squared error of a picture: each pixel off by 255. The
                    // two chroma planes are taken as a quarter of the size, as in 4:2:0 video. The
                    // last report uses the encoder's error over the whole run, so the scale is
                    // multiplied by the number of frames.
                    double s = double(enc->width) * enc->height * 255.0 * 255.0;
                    if (j)
                        s /= 4;
                    if (AIsLast)
                        s *= frameNumber;
                    error += e;
                    scale += s;
                    text += QString::asprintf("%c:%2.2f ", "YUV"[j], Psnr(e / s));
                }
                text += QString::asprintf("*:%2.2f ", Psnr(error / scale));
            }
            videoReported = true;
        }
        const double pos = ost->encoding_needed ? double(ost->sync_opts) * av_q2d(enc->time_base)
                           : ost->last_copy_dts == NoTimestamp ? 0.0
                                                                : double(ost->last_copy_dts) * av_q2d(ost->st->time_base);
        // The time shown is that of the stream furthest behind. Streams that have not begun are
        // left out, as they would hold it at 0.
        if (pos > 0 && pos < ti1)
            ti1 = pos;
    }
    if (ti1 < 0.01)
        ti1 = 0.01;
    if (OnProgress || Fverbose > 0 || AIsLast) {
        // The lower limit of 0.01 s set above keeps this from dividing by almost nothing.
        // 1,000,000 bytes over 50 s come to 160 kbit/s.
        const double bitrate = double(total) * 8 / ti1 / 1000;
        text += QString::asprintf("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", double(total) / 1024, ti1, bitrate);
        if (Fnb_frames_dup || Fnb_frames_drop) {
            text += QString::asprintf(" dup=%d drop=%d", Fnb_frames_dup, Fnb_frames_drop);
            // With a progress handler the status line is not logged, so the first duplicated or
            // dropped frame puts it in the log once.
            if (FShowDupOrDrop && Fverbose >= 0 && OnProgress) {
                FShowDupOrDrop = false;
                Log(llVerbose, text);
            }
        }
        // A file index of -1 tells the handler that this is the last report. The time is passed in
        // microseconds.
        if (OnProgress)
            OnProgress(this, AIsLast ? -1 : AFileIndex, frameNumber, fps, q, float(bitrate), total, Int64(ti1 * 1000000),
                       FTotalOutputDuration);
        else if (Fverbose >= 0)
            Log(llVerbose, text);
    }
    if (AIsLast && Fverbose >= 0) {
        // The overhead is what the container adds to the streams' own bytes: 1000 kB of packets in
        // a file of 1012 kB give 1.2 percent. Without any payload it is shown as 0 to avoid the
        // division.
        Int64 raw = Faudio_size + Fvideo_size + Fextra_size;
        Log(llVerbose, QString::asprintf("video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                                         double(Fvideo_size) / 1024, double(Faudio_size) / 1024, double(Fextra_size) / 1024,
                                         raw ? 100.0 * double(total - raw) / double(raw) : 0.0));
    }
}
