// The audio encoder's own thread on its own: packets come back in the order the frames went in,
// also when the run has to wait for room; an encoder that refuses a frame ends the stage and the
// run hears of it; a stage dropped with frames waiting ends without encoding them. The encoders are
// FFmpeg's: 16-bit PCM (one packet per frame, its samples as they went in) and MP2 (1152 samples
// a frame, more is refused).
#include "TranscodeFixtures.h"
#include "Components/transcode/core/FFmpegApi.h"
#include "Components/transcode/core/private/AudioEncodeStage.h"
#include <gtest/gtest.h>
#include <cstring>

namespace {

class EncodeStageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tc::LoadLibraries()); }

    // An opened encoder of 44.1 kHz mono 16-bit input.
    static CodecContextPtr Open(const char* AName)
    {
        const AVCodec* codec = ff::avcodec_find_encoder_by_name(AName);
        if (!codec)
            return nullptr;
        CodecContextPtr enc(ff::avcodec_alloc_context3(codec));
        enc->sample_fmt = AV_SAMPLE_FMT_S16;
        enc->sample_rate = 44100;
        enc->bit_rate = 128000;
        ff::av_channel_layout_default(&enc->ch_layout, 1);
        enc->time_base = AVRational{1, 44100};
        if (ff::avcodec_open2(enc.get(), codec, nullptr) < 0)
            return nullptr;
        return enc;
    }

    // A frame of ASamples samples, each of them AValue, at APts.
    static FramePtr Frame(const AVCodecContext* AEnc, int ASamples, int16_t AValue, int64_t APts)
    {
        FramePtr f(ff::av_frame_alloc());
        f->nb_samples = ASamples;
        f->format = AEnc->sample_fmt;
        f->sample_rate = AEnc->sample_rate;
        ff::av_channel_layout_copy(&f->ch_layout, &AEnc->ch_layout);
        EXPECT_GE(ff::av_frame_get_buffer(f.get(), 0), 0);
        auto* s = reinterpret_cast<int16_t*>(f->data[0]);
        for (int i = 0; i < ASamples; ++i)
            s[i] = AValue;
        f->pts = APts;
        return f;
    }
};

TEST_F(EncodeStageTest, PacketsComeBackInTheirFramesOrder)
{
    const tc::Deadline deadline(60, "the encoder stage");
    // A queue of two makes the run wait for room at nearly every frame.
    for (size_t depth : {size_t(2), size_t(16)}) {
        SCOPED_TRACE(depth);
        CodecContextPtr enc = Open("pcm_s16le");   // an encoder takes one end of its stream
        ASSERT_TRUE(enc);
        TAudioEncodeStage stage(enc.get(), depth);
        const PacketPtr pkt(ff::av_packet_alloc());
        std::vector<int16_t> got;
        auto take = [&] {
            while (stage.Receive(pkt.get())) {
                ASSERT_EQ(pkt->size, 64 * 2);
                int16_t first = 0;
                std::memcpy(&first, pkt->data, sizeof first);
                got.push_back(first);
            }
        };
        const int frames = 5000;
        for (int i = 0; i < frames; ++i) {
            FramePtr f = Frame(enc.get(), 64, int16_t(i % 30000), int64_t(i) * 64);
            ASSERT_TRUE(stage.Send(f.get()));
            EXPECT_EQ(f->buf[0], nullptr) << "the frame's data went to the stage";
            take();
        }
        ASSERT_TRUE(stage.Send(nullptr));
        ASSERT_TRUE(stage.Drain());
        take();
        ASSERT_EQ(got.size(), size_t(frames));
        for (int i = 0; i < frames; ++i)
            if (got[size_t(i)] != int16_t(i % 30000))
                FAIL() << "packet " << i << " holds frame " << got[size_t(i)];
    }
}

TEST_F(EncodeStageTest, ARefusedFrameEndsTheStageAndTheRunHearsOfIt)
{
    const tc::Deadline deadline(60, "the encoder stage");
    CodecContextPtr enc = Open("mp2");
    ASSERT_TRUE(enc);
    ASSERT_EQ(enc->frame_size, 1152);
    TAudioEncodeStage stage(enc.get(), 4);
    for (int i = 0; i < 3; ++i) {
        FramePtr f = Frame(enc.get(), 1152, 1000, int64_t(i) * 1152);
        ASSERT_TRUE(stage.Send(f.get()));
    }
    FramePtr tooLong = Frame(enc.get(), 2000, 1000, 3 * 1152);
    stage.Send(tooLong.get());   // taken, or refused when the stage already failed
    EXPECT_FALSE(stage.Drain());
    // After the failure nothing more is taken, and the end of the stream is refused too.
    FramePtr more = Frame(enc.get(), 1152, 1000, 4 * 1152);
    EXPECT_FALSE(stage.Send(more.get()));
    EXPECT_FALSE(stage.Send(nullptr));
    EXPECT_FALSE(stage.Drain());
}

TEST_F(EncodeStageTest, ADroppedStageEndsWithFramesStillWaiting)
{
    const tc::Deadline deadline(60, "the encoder stage");
    CodecContextPtr enc = Open("mp2");
    ASSERT_TRUE(enc);
    for (int round = 0; round < 20; ++round) {
        TAudioEncodeStage stage(enc.get(), 16);
        for (int i = 0; i < 16; ++i) {
            FramePtr f = Frame(enc.get(), 1152, int16_t(i), int64_t(round * 16 + i) * 1152);
            ASSERT_TRUE(stage.Send(f.get()));
        }
    }
    // The encoder is whole after the stages left it: it still encodes.
    TAudioEncodeStage stage(enc.get());
    FramePtr f = Frame(enc.get(), 1152, 7, 0);
    ASSERT_TRUE(stage.Send(f.get()));
    ASSERT_TRUE(stage.Drain());
    const PacketPtr pkt(ff::av_packet_alloc());
    int packets = 0;
    while (stage.Receive(pkt.get()))
        ++packets;
    EXPECT_GE(packets, 1);
}

} // namespace
