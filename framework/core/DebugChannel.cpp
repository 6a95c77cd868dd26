#include "framework/core/DebugChannel.h"
#include "framework/core/DebugTrace.h"
#include "platform/win/NamedEvent.h"
#include "platform/win/NamedMutex.h"
#include "platform/win/Registry.h"
#include "platform/win/SharedMemory.h"
#include "platform/win/Shell.h"

#include <QFileInfo>
#include <cstring>
#include <unistd.h>

const char* const DbTraceMapName = "Global\\DbTraceMap";
const char* const DbTraceQueueEventName = "Global\\DbTraceQueueEvent";
const char* const DbTraceQueueMutexName = "Global\\DbTraceQueueMutex";
const char* const DbTraceFlushEventName = "Global\\DbTraceFlushEvent";
const char* const DbTraceStartEventName = "Global\\DbTraceStartEvent";

namespace {

std::uint32_t LoadU32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void StoreU32(std::uint8_t* p, std::uint32_t v)
{
    std::memcpy(p, &v, 4);
}

// The viewer writes the filter-changed flag without taking the mutex: read and clear it atomically.
std::uint32_t* FilterChangedField(std::uint8_t* header)
{
    return reinterpret_cast<std::uint32_t*>(header + DbTraceHeader::OffFilterChanged);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TDebugChannel

TDebugChannel::TDebugChannel(bool IsAutoFlush)
{
    SetActive(true);
    FAutoFlush = IsAutoFlush;
}

void TDebugChannel::SetAutoFlush(bool Value)
{
    if (Value == FAutoFlush)
        return;
    FAutoFlush = Value;
    ApplyAutoFlush();
}

// ---------------------------------------------------------------------------------------------
// TMapFileChannel

TMapFileChannel::TMapFileChannel(bool IsAutoFlush)
    : TDebugChannel(IsAutoFlush)
{
    ApplyAutoFlush();
}

TMapFileChannel::~TMapFileChannel()
{
    ReleaseMap();
}

bool TMapFileChannel::Connected() const
{
    return FMap && FMapHeader && FQueueEvent;
}

void TMapFileChannel::ApplyAutoFlush()
{
    // The flush event is made only once a viewer's area is attached: with the trace off, or no
    // viewer running, the process leaves no object behind in /dev/shm.
    if (FAutoFlush && Connected()) {
        if (!FQueueFlush)
            FQueueFlush = TNamedEvent::Create(QString::fromLatin1(DbTraceFlushEventName));
    } else {
        FQueueFlush.reset();
    }
}

bool TMapFileChannel::IsReady()
{
    // A viewer that ended removed its area, and a restarted one made a new area under the same
    // name: the area still mapped here is read by nobody, so it is let go and the name opened anew.
    if (Connected() && FMap->Unlinked())
        ReleaseMap();
    bool ready;
    if (Connected()) {
        ready = ValidateHeader();
    } else {
        FMap = TSharedMemory::Open(QString::fromLatin1(DbTraceMapName));
        if (FMap && FMap->Map())
            FMapHeader = FMap->Data();
        if (FMapHeader)
            FQueueEvent = TNamedEvent::Open(QString::fromLatin1(DbTraceQueueEventName));
        ready = Connected() && ValidateHeader();
        if (ready)
            ApplyAutoFlush();
    }
    if (!ready)
        ReleaseMap();
    return ready;
}

bool TMapFileChannel::ValidateHeader()
{
    using namespace DbTraceHeader;
    const std::size_t mapped = FMap->Size();
    // The object may have been cut down since it was mapped; touching pages past its end would
    // fault, so a shrunken object is as bad as a bad header.
    if (mapped < Size || FMap->ObjectSize() < mapped)
        return false;
    if (std::memcmp(FMapHeader + OffMagic, Magic, sizeof Magic) != 0
        || LoadU32(FMapHeader + OffMagic2) != Magic2)
        return false;
    const std::uint32_t mapSize = LoadU32(FMapHeader + OffMapSize);
    const std::uint32_t queueOffset = LoadU32(FMapHeader + OffQueueOffset);
    if (mapSize > mapped || queueOffset < Size || queueOffset >= mapSize)
        return false;
    FMapSize = mapSize;
    FQueueSize = mapSize - queueOffset;
    FMsgBase = FMapHeader + queueOffset;
    return true;
}

void TMapFileChannel::ReleaseMap()
{
    FQueueFlush.reset();
    FQueueEvent.reset();
    FMapHeader = nullptr;
    FMsgBase = nullptr;
    FMapSize = 0;
    FQueueSize = 0;
    FMap.reset();
}

bool TMapFileChannel::CheckFilterChanged()
{
    return FMapHeader && __atomic_load_n(FilterChangedField(FMapHeader), __ATOMIC_ACQUIRE) != 0;
}

void TMapFileChannel::RefreshFilter(TDebugFilter* Filter)
{
    using namespace DbTraceHeader;
    if (!Filter || !FMapHeader)
        return;
    Filter->SetEnabled(LoadU32(FMapHeader + OffFilterEnabled) != 0);
    Filter->SetLevel(int(LoadU32(FMapHeader + OffFilterLevel)));
    const char* tag = reinterpret_cast<const char*>(FMapHeader + OffFilterTag);
    Filter->SetTag(QString::fromUtf8(tag, int(strnlen(tag, 8))));
    std::uint16_t types;
    std::memcpy(&types, FMapHeader + OffFilterMsgTypes, 2);
    Filter->SetMsgTypes(types);
    __atomic_store_n(FilterChangedField(FMapHeader), 0u, __ATOMIC_RELEASE);
}

void TMapFileChannel::LoadQueuePositions()
{
    FFront = LoadU32(FMapHeader + DbTraceHeader::OffFront);
    FTail = LoadU32(FMapHeader + DbTraceHeader::OffTail);
}

void TMapFileChannel::SaveQueuePositions(bool FrontMoved)
{
    StoreU32(FMapHeader + DbTraceHeader::OffTail, FTail);
    if (FrontMoved)
        StoreU32(FMapHeader + DbTraceHeader::OffFront, FFront);
}

bool TMapFileChannel::RecordWouldOverlap(std::size_t Size) const
{
    if (FFront == FTail)
        return false;
    const std::size_t end = std::size_t(FTail) + Size;
    if (FFront > FTail)
        return end >= FFront;
    if (end < FQueueSize)
        return false;
    return end % FQueueSize >= FFront;
}

std::uint32_t TMapFileChannel::QueueReadLength(std::uint32_t Pos) const
{
    // Byte by byte with wrap-around: a length field may be split at the queue's end.
    std::uint8_t bytes[4];
    for (std::uint32_t i = 0; i < 4; ++i)
        bytes[i] = FMsgBase[(std::size_t(Pos) + i) % FQueueSize];
    return LoadU32(bytes);
}

void TMapFileChannel::QueueWrite(std::uint32_t Pos, const std::uint8_t* Data, std::size_t Size)
{
    const std::size_t first = std::min<std::size_t>(Size, FQueueSize - Pos);
    std::memcpy(FMsgBase + Pos, Data, first);
    if (first < Size)
        std::memcpy(FMsgBase, Data + first, Size - first);
}

void TMapFileChannel::SendContent(const void* MsgDesc, std::size_t Size)
{
    if (!Connected() || !MsgDesc || Size == 0)
        return;
    // A record as large as the queue would leave Front = Tail, which reads as an empty queue.
    if (Size >= FQueueSize)
        return;

    auto mutex = TNamedMutex::Open(QString::fromLatin1(DbTraceQueueMutexName));
    if (!mutex) {
        ReleaseMap();
        return;
    }
    if (mutex->WaitFor(DbTraceMutexTimeout) != TKernelWaitResult::Signaled)
        return;

    LoadQueuePositions();
    if (FFront >= FQueueSize || FTail >= FQueueSize) {
        mutex->Release();
        ReleaseMap();
        return;
    }
    bool frontMoved = false;
    while (RecordWouldOverlap(Size)) {
        // Drop the oldest record. A length of 0, or one longer than what lies between Front and
        // Tail, is damage: the queue is emptied instead of walking (or looping) through garbage
        // while every writer waits on the mutex.
        const std::uint32_t used = (FTail + FQueueSize - FFront) % FQueueSize;
        const std::uint32_t length = QueueReadLength(FFront);
        if (length == 0 || length > used)
            FFront = FTail;
        else
            FFront = std::uint32_t((std::size_t(FFront) + length) % FQueueSize);
        frontMoved = true;
    }
    QueueWrite(FTail, static_cast<const std::uint8_t*>(MsgDesc), Size);
    FTail = std::uint32_t((std::size_t(FTail) + Size) % FQueueSize);
    SaveQueuePositions(frontMoved);
    mutex->Release();
    mutex.reset();

    FQueueEvent->SetEvent();
    if (FAutoFlush && FQueueFlush)
        FQueueFlush->WaitFor(DbTraceFlushTimeout);
}

String DebugViewerPath()
{
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    if (!reg.OpenKeyReadOnly(QStringLiteral("\\Software\\DbTrace\\Viewer")))
        return {};
    return reg.ReadString(QStringLiteral("DbTraceViewer"));
}

void TMapFileChannel::StartDebugViewer()
{
    // Only a configured executable file is started, by argument vector: no default program name
    // looked up on PATH, no shell.
    const String path = DebugViewerPath();
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable())
        return;
    const String program = info.absoluteFilePath();

    const String startName = QString::fromLatin1(DbTraceStartEventName);
    auto startEvent = TNamedEvent::Create(startName);
    const bool started = Shell::StartProgram(
        program, {QStringLiteral("-a"), QString::number(qint64(::getpid()))});
    if (started && startEvent)
        startEvent->WaitFor(DbTraceStartTimeout);
    if (startEvent && startEvent->Created())
        TNamedEvent::Unlink(startName);
}
