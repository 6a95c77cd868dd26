/*
 * Plays the receiving end of the trace channel over a ring buffer in shared memory. The
 * constructor creates the named objects and fills in the header; Read then takes the queue mutex,
 * copies the records between Front and Tail out of the ring, hands each to ParseRecord and finally
 * sets the flush event. The same parser serves ParseRecords for records stored back to back
 * without a ring. Object names depend on XDG_RUNTIME_DIR, which TTraceTestEnvironment redirects,
 * so an environment has to be set up before a reader and outlive it.
 */
#include "TraceReader.h"
#include "platform/win/KernelObject.h"
#include "platform/win/NamedEvent.h"
#include "platform/win/NamedMutex.h"
#include "platform/win/SharedMemory.h"

#include <QDir>
#include <cstring>

namespace {

// Copies the bytes because a record may start at an address not aligned for a 32-bit read. The
// value is taken in the machine's own byte order.
std::uint32_t U32(const char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

const char* const AllNames[] = {DbTraceMapName, DbTraceQueueEventName, DbTraceQueueMutexName,
                                DbTraceFlushEventName, DbTraceStartEventName};

}  // namespace

std::optional<TTraceRecord> ParseRecord(const QByteArray& Bytes)
{
    using namespace DbTraceRecord;
    if (std::size_t(Bytes.size()) < HeaderSize)
        return std::nullopt;
    const char* p = Bytes.constData();
    TTraceRecord r;
    r.Length = U32(p + OffLength);
    // The stored length counts the header too and must match the buffer exactly, so both a cut
    // record and one with trailing bytes are rejected.
    if (r.Length < HeaderSize || r.Length != std::uint32_t(Bytes.size()))
        return std::nullopt;
    r.Level = U32(p + OffLevel);
    r.Indent = U32(p + OffIndent);
    r.ProcessId = U32(p + OffProcessId);
    r.ThreadId = U32(p + OffThreadId);
    // A tag that fills its whole field has no terminating zero, so the search for one is bounded
    // by the field size.
    r.Tag = QByteArray(p + OffTag, int(strnlen(p + OffTag, TagSize)));
    r.MsgType = U32(p + OffMsgType);
    r.CPUPeriod = U32(p + OffCPUPeriod);
    r.TimeStampKind = U32(p + OffTimeStampKind);
    std::memcpy(&r.TimeStamp, p + OffTimeStamp, 8);
    r.Text = Bytes.mid(qsizetype(HeaderSize));
    return r;
}

// Walks the buffer by each record's own length. Complete becomes true only when the walk ends
// exactly at the last byte; an empty buffer therefore counts as complete with no records.
std::vector<TTraceRecord> ParseRecords(const QByteArray& Bytes, bool* Complete)
{
    std::vector<TTraceRecord> out;
    qsizetype pos = 0;
    while (pos + 4 <= Bytes.size()) {
        const std::uint32_t length = U32(Bytes.constData() + pos);
        // The lower bound also guarantees progress: a length of zero would otherwise keep the loop
        // at the same position forever.
        if (length < DbTraceRecord::HeaderSize || pos + length > Bytes.size())
            break;
        auto r = ParseRecord(Bytes.mid(pos, length));
        if (!r)
            break;
        out.push_back(*r);
        pos += length;
    }
    if (Complete)
        *Complete = pos == Bytes.size();
    return out;
}

TTraceReader::TTraceReader(std::uint32_t MapSize, std::uint32_t QueueOffset)
    : FMapSize(MapSize), FQueueOffset(QueueOffset)
{
    // Objects left under these names by an earlier reader would make the exclusive creation of the
    // shared area fail.
    UnlinkAll();
    FMap = TSharedMemory::Create(QString::fromLatin1(DbTraceMapName), MapSize);
    if (!FMap || !FMap->Map())
        return;
    FMutex = TNamedMutex::Create(QString::fromLatin1(DbTraceQueueMutexName));
    FQueueEvent = TNamedEvent::Create(QString::fromLatin1(DbTraceQueueEventName));
    if (!FMutex || !FQueueEvent)
        return;
    // Set only once the area, mutex and event all exist, so Ready() is false after any early
    // return above. Field and SetField use this pointer unchecked and need a ready reader.
    FHeader = FMap->Data();
    std::memcpy(FHeader, DbTraceHeader::Magic, 8);
    SetField(DbTraceHeader::OffMagic2, DbTraceHeader::Magic2);
    SetField(DbTraceHeader::OffMapSize, MapSize);
    SetField(DbTraceHeader::OffQueueOffset, QueueOffset);
    SetField(DbTraceHeader::OffFilterLevel, 3);
}

TTraceReader::~TTraceReader()
{
    FHeld.reset();
    FMutex.reset();
    FQueueEvent.reset();
    FMap.reset();
    UnlinkAll();
}

std::uint32_t TTraceReader::Field(std::size_t Offset) const
{
    std::uint32_t v;
    std::memcpy(&v, FHeader + Offset, 4);
    return v;
}

void TTraceReader::SetField(std::size_t Offset, std::uint32_t Value)
{
    std::memcpy(FHeader + Offset, &Value, 4);
}

void TTraceReader::SetFilter(bool Enabled, int Level, const QByteArray& Tag, std::uint16_t MsgTypes)
{
    using namespace DbTraceHeader;
    SetField(OffFilterEnabled, Enabled ? 1 : 0);
    SetField(OffFilterLevel, std::uint32_t(Level));
    // Clearing the field first removes the rest of a longer earlier tag: setting "AB" after
    // "ABCDEFGH" leaves "AB" and six zeros. Tags over 8 bytes are cut.
    std::memset(FHeader + OffFilterTag, 0, 8);
    std::memcpy(FHeader + OffFilterTag, Tag.constData(), std::size_t(std::min<qsizetype>(Tag.size(), 8)));
    std::memcpy(FHeader + OffFilterMsgTypes, &MsgTypes, 2);
    // Raised last, once the other filter fields hold their new values.
    SetField(OffFilterChanged, 1);
}

std::vector<TTraceRecord> TTraceReader::Read(bool* Bad)
{
    std::vector<TTraceRecord> out;
    if (Bad)
        *Bad = false;
    // Uses a handle of its own, so while LockQueue holds the mutex through FHeld this waits the
    // full five seconds, then sets Bad and returns nothing.
    auto mutex = TNamedMutex::Open(QString::fromLatin1(DbTraceQueueMutexName));
    if (!mutex || mutex->WaitFor(5000) != TKernelWaitResult::Signaled) {
        if (Bad)
            *Bad = true;
        return out;
    }
    const std::uint32_t q = QueueSize();
    const std::uint8_t* base = FHeader + FQueueOffset;
    std::uint32_t front = Field(DbTraceHeader::OffFront);
    const std::uint32_t tail = Field(DbTraceHeader::OffTail);
    while (front != tail) {
        // Adding q before subtracting keeps the unsigned result right when the data wraps. With q
        // = 8192, Front = 8100 and Tail = 100 this gives 8292 - 8100 = 192 bytes.
        const std::uint32_t used = (tail + q - front) % q;
        QByteArray lengthBytes;
        // Even the length field can straddle the end of the ring: at Front = 8190 its bytes lie at
        // 8190, 8191, 0 and 1.
        for (std::uint32_t i = 0; i < 4; ++i)
            lengthBytes.append(char(base[(front + i) % q]));
        const std::uint32_t length = U32(lengthBytes.constData());
        if (length < DbTraceRecord::HeaderSize || length > used) {
            if (Bad)
                *Bad = true;
            break;
        }
        QByteArray bytes;
        bytes.resize(length);
        for (std::uint32_t i = 0; i < length; ++i)
            bytes[i] = char(base[(front + i) % q]);
        auto r = ParseRecord(bytes);
        if (!r) {
            if (Bad)
                *Bad = true;
            break;
        }
        out.push_back(*r);
        // In the example above, a record of 192 bytes moves Front from 8100 to 8292 % 8192 = 100,
        // which equals Tail and ends the loop.
        front = (front + length) % q;
    }
    // Front jumps to Tail even after a bad record. Whatever followed that record is dropped, so
    // the next Read does not stumble over it again.
    SetField(DbTraceHeader::OffFront, tail);
    mutex->Release();
    // The mutex is released first so that a process woken by the event can take it at once.
    // Without an existing flush event there is nothing to set.
    if (auto flush = TNamedEvent::Open(QString::fromLatin1(DbTraceFlushEventName)))
        flush->SetEvent();
    return out;
}

bool TTraceReader::LockQueue()
{
    // Assigning a new handle closes any earlier one. When TryLock fails the handle stays open but
    // holds no lock.
    FHeld = TNamedMutex::Open(QString::fromLatin1(DbTraceQueueMutexName));
    return FHeld && FHeld->TryLock();
}

void TTraceReader::UnlockQueue()
{
    FHeld.reset();
}

void TTraceReader::UnlinkAll()
{
    TSharedMemory::Unlink(QString::fromLatin1(DbTraceMapName));
    TNamedEvent::Unlink(QString::fromLatin1(DbTraceQueueEventName));
    TNamedEvent::Unlink(QString::fromLatin1(DbTraceFlushEventName));
    TNamedEvent::Unlink(QString::fromLatin1(DbTraceStartEventName));
    TNamedMutex::Unlink(QString::fromLatin1(DbTraceQueueMutexName));
}

QStringList TTraceReader::OwnShmEntries()
{
    QStringList own;
    const QStringList entries = QDir(QStringLiteral("/dev/shm")).entryList(QDir::Files | QDir::System);
    // Every name of the current runtime folder ends in the same hash suffix.
    const std::string mapName = KernelObject::PosixName(QString::fromLatin1(AllNames[0]));
    // The suffix is taken from the last dash on, dash included, since the base name in front of it
    // differs for each object.
    const QString suffix = QString::fromStdString(mapName.substr(mapName.rfind('-')));
    for (const QString& e : entries)
        if (e.endsWith(suffix))
            own << e;
    return own;
}

TTraceTestEnvironment::TTraceTestEnvironment()
    : FOldRuntime(qgetenv("XDG_RUNTIME_DIR")), FOldConfig(qgetenv("XDG_CONFIG_HOME"))
{
    // The old values were saved in the initializer list, before these lines overwrite them.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntime.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig.path()));
}

TTraceTestEnvironment::~TTraceTestEnvironment()
{
    // Must come before the variables are restored: the names are derived from the current runtime
    // folder, and afterwards this would unlink the channel of another one.
    TTraceReader::UnlinkAll();
    qputenv("XDG_RUNTIME_DIR", FOldRuntime);
    qputenv("XDG_CONFIG_HOME", FOldConfig);
}
