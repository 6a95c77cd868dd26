#pragma once
// The channel that carries debug-trace records to the outside viewer "DbTraceViewer": a shared
// area with a header and a ring queue of records, a queue mutex, a queue event the writer sets and
// a flush event the viewer sets after reading. The viewer creates the area, the mutex and the
// queue event; the channel only attaches. Nothing it reads from the area is trusted: sizes,
// offsets, positions and record lengths are checked before use.
#include "platform/rtl/Types.h"
#include <cstddef>
#include <cstdint>
#include <memory>

class TDebugFilter;
class TSharedMemory;
class TNamedEvent;

// Kernel object names shared with the viewer.
extern const char* const DbTraceMapName;          // "Global\DbTraceMap"
extern const char* const DbTraceQueueEventName;   // "Global\DbTraceQueueEvent"
extern const char* const DbTraceQueueMutexName;   // "Global\DbTraceQueueMutex"
extern const char* const DbTraceFlushEventName;   // "Global\DbTraceFlushEvent"
extern const char* const DbTraceStartEventName;   // "Global\DbTraceStartEvent"

// Shared header layout (little-endian, at the start of the area).
namespace DbTraceHeader {
constexpr char Magic[8] = {'D', 'B', 'T', 'R', 'A', 'C', 'E', '\0'};
constexpr std::uint32_t Magic2 = 0x7F3D92E0u;
constexpr std::size_t OffMagic = 0;
constexpr std::size_t OffMagic2 = 8;
constexpr std::size_t OffMapSize = 12;
constexpr std::size_t OffQueueOffset = 16;
constexpr std::size_t OffFront = 20;
constexpr std::size_t OffTail = 24;
constexpr std::size_t OffFilterChanged = 28;
constexpr std::size_t OffFilterEnabled = 32;
constexpr std::size_t OffFilterLevel = 36;
constexpr std::size_t OffFilterTag = 40;
constexpr std::size_t OffFilterMsgTypes = 48;
constexpr std::size_t Size = 50;
}  // namespace DbTraceHeader

// Message record layout (little-endian); the text follows the fixed part.
namespace DbTraceRecord {
constexpr std::size_t OffLength = 0;
constexpr std::size_t OffLevel = 4;
constexpr std::size_t OffIndent = 8;
constexpr std::size_t OffProcessId = 12;
constexpr std::size_t OffThreadId = 16;
constexpr std::size_t OffTag = 20;
constexpr std::size_t OffMsgType = 28;
constexpr std::size_t OffCPUPeriod = 32;
constexpr std::size_t OffTimeStampKind = 36;
constexpr std::size_t OffTimeStamp = 40;
constexpr std::size_t HeaderSize = 48;
constexpr std::size_t MaxText = 4096;
constexpr std::size_t TagSize = 8;
}  // namespace DbTraceRecord

// Time-outs of the handshakes, in milliseconds.
constexpr int DbTraceMutexTimeout = 1000;
constexpr int DbTraceFlushTimeout = 100;
constexpr int DbTraceStartTimeout = 5000;

class TDebugChannel {
public:
    explicit TDebugChannel(bool IsAutoFlush);
    virtual ~TDebugChannel() = default;
    TDebugChannel(const TDebugChannel&) = delete;
    TDebugChannel& operator=(const TDebugChannel&) = delete;

    bool Active() const { return FActive; }
    virtual void SetActive(bool Value) { FActive = Value; }
    bool AutoFlush() const { return FAutoFlush; }
    void SetAutoFlush(bool Value);

    virtual bool IsReady() { return false; }
    virtual void ApplyAutoFlush() {}
    virtual void StartDebugViewer() {}
    virtual bool CheckFilterChanged() { return false; }
    virtual void RefreshFilter(TDebugFilter* Filter) { (void)Filter; }
    virtual void SendContent(const void* MsgDesc, std::size_t Size) { (void)MsgDesc; (void)Size; }

protected:
    bool FAutoFlush = false;
    bool FActive = false;
};

class TMapFileChannel : public TDebugChannel {
public:
    explicit TMapFileChannel(bool IsAutoFlush);
    ~TMapFileChannel() override;

    bool IsReady() override;
    void ApplyAutoFlush() override;
    void StartDebugViewer() override;
    bool CheckFilterChanged() override;
    void RefreshFilter(TDebugFilter* Filter) override;
    void SendContent(const void* MsgDesc, std::size_t Size) override;

    // Connected: area mapped, queue event open, header valid at the last check.
    bool Connected() const;

private:
    bool ValidateHeader();
    void ReleaseMap();
    void LoadQueuePositions();
    void SaveQueuePositions(bool FrontMoved);
    bool RecordWouldOverlap(std::size_t Size) const;
    std::uint32_t QueueReadLength(std::uint32_t Pos) const;
    void QueueWrite(std::uint32_t Pos, const std::uint8_t* Data, std::size_t Size);

    std::unique_ptr<TSharedMemory> FMap;
    std::unique_ptr<TNamedEvent> FQueueEvent;
    std::unique_ptr<TNamedEvent> FQueueFlush;
    std::uint32_t FMapSize = 0;
    std::uint32_t FQueueSize = 0;
    std::uint8_t* FMapHeader = nullptr;
    std::uint8_t* FMsgBase = nullptr;
    std::uint32_t FFront = 0;
    std::uint32_t FTail = 0;
};

// The viewer's program path: string value "DbTraceViewer" of the current user's key
// "\Software\DbTrace\Viewer"; empty when missing.
String DebugViewerPath();
