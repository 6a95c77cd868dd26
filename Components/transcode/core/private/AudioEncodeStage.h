#pragma once
// An audio encoder fed on a thread of its own. The run hands it frames in order and takes the
// packets back in order, so that the encoding (most of a conversion's work: an MP3 encoder takes
// four fifths of it) runs beside reading, decoding and resampling. The muxer, the counters and the
// reports stay with the run's thread; while a stage exists only its thread calls the encoder.
// What the encoder logs on the stage's thread is handed on by the run's thread (in Send, Drain and
// the destructor): the run's thread waits for the stage without serving calls, so the stage must
// never wait for a delivery on the main thread.
#include "Components/transcode/core/FFLog.h"
#include "Components/transcode/core/private/FFOwned.h"
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class TAudioEncodeStage {
public:
    // ADepth: frames waiting for the encoder before Send waits (at 1152 samples a frame, 16 are
    // some 150 kB of 44.1 kHz stereo and less than half a second).
    explicit TAudioEncodeStage(AVCodecContext* AEncoder, size_t ADepth = 16);
    // Stops after the frame being encoded; frames not yet encoded are dropped.
    ~TAudioEncodeStage();
    TAudioEncodeStage(const TAudioEncodeStage&) = delete;
    TAudioEncodeStage& operator=(const TAudioEncodeStage&) = delete;

    // Hands AFrame's data to the encoder (AFrame is left empty); nullptr ends the stream. Waits
    // while the queue is full. False once the encoder has failed.
    bool Send(AVFrame* AFrame);
    // Moves the next encoded packet into APacket; false when none is ready.
    bool Receive(AVPacket* APacket);
    // Waits until every frame sent is encoded and its packets can be received. False once the
    // encoder has failed.
    bool Drain();

private:
    void Run();
    // Hands the lines the encoder logged on the stage's thread to the logger (the run's thread).
    void DeliverLog();

    AVCodecContext* FEncoder;
    size_t FDepth;
    std::mutex FLock;
    std::condition_variable FWork;      // the stage: a frame came, or the end
    std::condition_variable FRoom;      // the run: room in the queue, the queue done, or a failure
    std::deque<FramePtr> FFrames;       // a null frame ends the stream
    std::deque<PacketPtr> FPackets;
    std::vector<TLogInfo> FLogLines;    // logged on the stage's thread, not yet delivered
    bool FBusy = false;                 // the stage holds a frame taken from the queue
    bool FFailed = false;
    bool FStop = false;
    std::thread FThread;
};
