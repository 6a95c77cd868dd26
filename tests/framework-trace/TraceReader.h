#pragma once
// The viewer's side of the trace channel, for the tests only: creates the shared area, the queue
// mutex and the queue event, publishes a filter, reads records at Front under the mutex and sets
// the flush event after reading. Every object it or the channel made is unlinked when it goes.
#include "framework/core/DebugChannel.h"
#include <QByteArray>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class TSharedMemory;
class TNamedMutex;
class TNamedEvent;

struct TTraceRecord {
    std::uint32_t Length = 0;
    std::uint32_t Level = 0;
    std::uint32_t Indent = 0;
    std::uint32_t ProcessId = 0;
    std::uint32_t ThreadId = 0;
    QByteArray Tag;  // up to the first zero byte
    std::uint32_t MsgType = 0;
    std::uint32_t CPUPeriod = 0;
    std::uint32_t TimeStampKind = 0;
    std::uint64_t TimeStamp = 0;
    QByteArray Text;
};

// One record from its bytes (Length taken from the bytes); nothing when they are not a record.
std::optional<TTraceRecord> ParseRecord(const QByteArray& Bytes);
// A plain sequence of records, as the dump file holds them; stops at the first bad one.
std::vector<TTraceRecord> ParseRecords(const QByteArray& Bytes, bool* Complete = nullptr);

class TTraceReader {
public:
    // MapSize: bytes of the whole area; QueueOffset: where the queue starts.
    explicit TTraceReader(std::uint32_t MapSize = 64 + 8192, std::uint32_t QueueOffset = 64);
    ~TTraceReader();

    bool Ready() const { return FHeader != nullptr; }
    std::uint8_t* Header() const { return FHeader; }
    std::uint32_t QueueSize() const { return FMapSize - FQueueOffset; }
    std::uint32_t Field(std::size_t Offset) const;
    void SetField(std::size_t Offset, std::uint32_t Value);

    void SetFilter(bool Enabled, int Level, const QByteArray& Tag, std::uint16_t MsgTypes);

    // Reads every record between Front and Tail under the mutex, moves Front to Tail and sets the
    // flush event. Bad flags a record that is not whole (wrong length) in the queue.
    std::vector<TTraceRecord> Read(bool* Bad = nullptr);

    // Holds the queue mutex through a handle of its own.
    bool LockQueue();
    void UnlockQueue();

    // Removes every named object of the trace channel of the current runtime folder.
    static void UnlinkAll();
    // Entries under /dev/shm that belong to the current runtime folder's names.
    static QStringList OwnShmEntries();

private:
    std::unique_ptr<TSharedMemory> FMap;
    std::unique_ptr<TNamedMutex> FMutex;
    std::unique_ptr<TNamedMutex> FHeld;
    std::unique_ptr<TNamedEvent> FQueueEvent;
    std::uint8_t* FHeader = nullptr;
    std::uint32_t FMapSize;
    std::uint32_t FQueueOffset;
};

// Gives the test process a runtime and config folder of its own, so parallel test processes
// never share a channel, and the real home folder is never touched.
class TTraceTestEnvironment {
public:
    TTraceTestEnvironment();
    ~TTraceTestEnvironment();
    QString RuntimeFolder() const { return FRuntime.path(); }
    QString ConfigFolder() const { return FConfig.path(); }
    QString WorkFolder() const { return FWork.path(); }

private:
    QTemporaryDir FRuntime;
    QTemporaryDir FConfig;
    QTemporaryDir FWork;
    QByteArray FOldRuntime, FOldConfig;
};
