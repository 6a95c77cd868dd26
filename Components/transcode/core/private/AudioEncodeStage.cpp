/*
 * Runs an encoder on its own thread between two queues. Send puts frames into FFrames, Run encodes
 * them one by one and appends the packets to FPackets, and Receive takes those out without
 * waiting. FLock guards both queues, the log lines and the flags, but is not held during encoder
 * calls. A failure is final: Run sets FFailed and ends, after which Send and Drain return false,
 * while packets already made can still be received.
 */
#include "Components/transcode/core/private/AudioEncodeStage.h"

#include "Components/transcode/core/FFmpegApi.h"
#include <utility>
#include <vector>

// A depth of at least 2 keeps the half-queue mark at 1 or more. The thread starts in the body,
// when the members it uses are initialised.
TAudioEncodeStage::TAudioEncodeStage(AVCodecContext* AEncoder, size_t ADepth)
    : FEncoder(AEncoder), FDepth(ADepth < 2 ? 2 : ADepth)
{
    FThread = std::thread([this] { Run(); });
}

TAudioEncodeStage::~TAudioEncodeStage()
{
    {
        const std::lock_guard<std::mutex> l(FLock);
        // Set under the lock, so that Run cannot miss the wake-up between testing FStop and going
        // to sleep.
        FStop = true;
    }
    FWork.notify_all();
    FThread.join();
    // A handler that raises here has nowhere to go: the run is over.
    try {
        DeliverLog();
    } catch (...) {
    }
}

void TAudioEncodeStage::DeliverLog()
{
    std::vector<TLogInfo> lines;
    {
        const std::lock_guard<std::mutex> l(FLock);
        if (FLogLines.empty())
            return;
        // Swapped out so that handlers run without the lock, which the stage needs for logging and
        // for its queues.
        lines.swap(FLogLines);
    }
    for (const TLogInfo& line : lines)
        DeliverLogLine(line);
}

bool TAudioEncodeStage::Send(AVFrame* AFrame)
{
    FramePtr frame;
    if (AFrame) {
        frame.reset(ff::av_frame_clone(AFrame));
        // AFrame is emptied even when the clone failed; the clone holds its own references to the
        // data.
        ff::av_frame_unref(AFrame);
        if (!frame)
            return false;
    }
    bool failed;
    {
        // With a depth of 16, Send waits once 16 frames are queued and goes on when 8 are left.
        std::unique_lock<std::mutex> l(FLock);
        // Back in when half the queue is encoded: one wake-up per half queue, not one per frame.
        if (FFrames.size() >= FDepth)
            FRoom.wait(l, [this] { return FFailed || FFrames.size() <= FDepth / 2; });
        failed = FFailed;
        if (!failed)
            FFrames.push_back(std::move(frame));
    }
    if (!failed)
        FWork.notify_one();
    // The encoder's own words on why it failed come before the run's.
    DeliverLog();
    return !failed;
}

bool TAudioEncodeStage::Receive(AVPacket* APacket)
{
    PacketPtr p;
    {
        const std::lock_guard<std::mutex> l(FLock);
        if (FPackets.empty())
            return false;
        p = std::move(FPackets.front());
        FPackets.pop_front();
    }
    // av_packet_move_ref overwrites its target without freeing it, so old contents are released
    // first.
    ff::av_packet_unref(APacket);
    ff::av_packet_move_ref(APacket, p.get());
    return true;
}

bool TAudioEncodeStage::Drain()
{
    bool failed;
    {
        std::unique_lock<std::mutex> l(FLock);
        // An empty queue is not enough: the last frame may still be in the encoder, which FBusy
        // shows.
        FRoom.wait(l, [this] { return FFailed || (FFrames.empty() && !FBusy); });
        failed = FFailed;
    }
    DeliverLog();
    return !failed;
}

void TAudioEncodeStage::Run()
{
    // The sink takes FLock, so the encoder must not be called with that lock held.
    TLogLineSink sink = [this](const TLogInfo& ALine) {
        const std::lock_guard<std::mutex> l(FLock);
        FLogLines.push_back(ALine);
    };
    SetThreadLogSink(&sink);
    std::vector<PacketPtr> made;
    for (;;) {
        FramePtr frame;
        {
            std::unique_lock<std::mutex> l(FLock);
            FWork.wait(l, [this] { return FStop || !FFrames.empty(); });
            if (FStop)
                return;
            frame = std::move(FFrames.front());
            FFrames.pop_front();
            FBusy = true;
        }
        // Every packet a frame gives is taken before the next frame goes in, so the encoder
        // never answers "try again".
        bool ok = ff::avcodec_send_frame(FEncoder, frame.get()) >= 0;
        frame.reset();
        while (ok) {
            PacketPtr p(ff::av_packet_alloc());
            if (!p) {
                ok = false;
                break;
            }
            const int r = ff::avcodec_receive_packet(FEncoder, p.get());
            // EAGAIN means the encoder wants another frame, AVERROR_EOF that the null frame has
            // flushed it; neither is a failure.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                break;
            if (r < 0)
                ok = false;
            else
                made.push_back(std::move(p));
        }
        bool wake;
        {
            const std::lock_guard<std::mutex> l(FLock);
            // Packets are published in the same locked step that clears FBusy, so they are all
            // there when Drain returns.
            for (PacketPtr& p : made)
                FPackets.push_back(std::move(p));
            FBusy = false;
            if (!ok)
                FFailed = true;
            wake = FFailed || FFrames.size() <= FDepth / 2;
        }
        made.clear();
        if (wake)
            FRoom.notify_one();
        if (!ok)
            return;
    }
}
