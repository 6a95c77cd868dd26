// The map-file channel against the test reader playing the viewer: header checks, the ring queue
// (wrap-around, full queue, damaged lengths), the filter hand-over and the mutex and flush time-outs.
#include "TraceReader.h"
#include "framework/core/DebugChannel.h"
#include "framework/core/DebugTrace.h"
#include "platform/win/NamedEvent.h"
#include "platform/win/NamedMutex.h"
#include "platform/win/KernelObject.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A record as the tracer builds it: the fixed part with the length, then the text.
QByteArray MakeRecord(const QByteArray& Text, std::uint32_t Level = 3)
{
    // The fixed part starts zero-filled, so fields not set here read as zero. The length counts
    // the whole record, fixed part included: a text of 5 bytes gives HeaderSize + 5. The fields
    // are copied bytewise, in the machine's own byte order.
    QByteArray r(qsizetype(DbTraceRecord::HeaderSize) + Text.size(), '\0');
    const std::uint32_t length = std::uint32_t(r.size());
    std::memcpy(r.data(), &length, 4);
    std::memcpy(r.data() + DbTraceRecord::OffLevel, &Level, 4);
    std::memcpy(r.data() + DbTraceRecord::HeaderSize, Text.constData(), std::size_t(Text.size()));
    return r;
}

// Record of exactly Size bytes whose text is a repeated letter.
QByteArray SizedRecord(std::size_t Size, char Letter)
{
    // Size must be at least HeaderSize, because the subtraction is unsigned and would wrap below
    // it.
    return MakeRecord(QByteArray(qsizetype(Size - DbTraceRecord::HeaderSize), Letter));
}

// IsReady comes first because it is what connects the channel. A failed assertion here only leaves
// this helper, not the calling test. Tests that expect a refusal call SendContent directly
// instead.
void Send(TDebugChannel& Channel, const QByteArray& Record)
{
    ASSERT_TRUE(Channel.IsReady());
    Channel.SendContent(Record.constData(), std::size_t(Record.size()));
}

class DebugChannelTest : public ::testing::Test {
protected:
    TTraceTestEnvironment Env;
};

TEST_F(DebugChannelTest, WithoutViewerNothingConnectsAndNothingIsLeftBehind)
{
    TMapFileChannel channel(true);
    // Asked more than once, so that repeated failed attempts are also shown to leave no shared
    // memory entries.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(channel.IsReady());
    EXPECT_FALSE(channel.Connected());
    EXPECT_TRUE(TTraceReader::OwnShmEntries().isEmpty()) << TTraceReader::OwnShmEntries().join(u' ').toStdString();
}

TEST_F(DebugChannelTest, ConnectsToAValidAreaAndCreatesTheFlushEventOnlyThen)
{
    TTraceReader reader;
    ASSERT_TRUE(reader.Ready());
    TMapFileChannel channel(true);
    // Constructing the channel must not create the event yet; that happens on the first IsReady
    // that finds a valid area.
    EXPECT_FALSE(TNamedEvent::Exists(QString::fromLatin1(DbTraceFlushEventName)));
    EXPECT_TRUE(channel.IsReady());
    EXPECT_TRUE(channel.Connected());
    EXPECT_TRUE(TNamedEvent::Exists(QString::fromLatin1(DbTraceFlushEventName)));
    channel.SetAutoFlush(false);
    EXPECT_TRUE(channel.IsReady());
}

TEST_F(DebugChannelTest, AViewerThatRestartsIsHeardAgainAndOneThatEndedIsLetGo)
{
    TMapFileChannel channel(false);
    // The optional lets the test end and restart the viewer at chosen moments while the same
    // channel object lives on.
    std::optional<TTraceReader> viewer(std::in_place);
    ASSERT_TRUE(viewer->Ready());
    Send(channel, MakeRecord("to the first viewer"));
    ASSERT_EQ(viewer->Read().size(), 1u);

    // The viewer ended and removed its area; nothing stands under the name now.
    viewer.reset();
    EXPECT_FALSE(channel.IsReady());
    EXPECT_FALSE(channel.Connected());

    viewer.emplace();
    ASSERT_TRUE(viewer->Ready());
    // The channel was let go above, so the first Send has to connect anew, and no record may be
    // lost on the way.
    for (const char* text : {"one", "two", "three"})
        Send(channel, MakeRecord(text));
    auto got = viewer->Read();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].Text, "one");
    EXPECT_EQ(got[2].Text, "three");

    // Replaced while the channel is connected: the viewer restarts between two messages.
    viewer.reset();
    // No IsReady call falls between the end and the restart, so the channel still holds its
    // mapping of the removed area. It has to notice that the name now stands for another object,
    // or it would go on writing where nobody reads.
    viewer.emplace();
    ASSERT_TRUE(viewer->Ready());
    Send(channel, MakeRecord("to the restarted viewer"));
    got = viewer->Read();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Text, "to the restarted viewer");
}

// One way to damage a valid header; the name becomes part of the test's name.
struct HeaderCase {
    const char* Name;
    std::function<void(TTraceReader&)> Damage;
};

// Keeps the listed test names free of the case's bytes (addresses differ from run to run).
void PrintTo(const HeaderCase& Case, std::ostream* os) { *os << Case.Name; }

class DebugChannelHeaderTest : public DebugChannelTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(DebugChannelHeaderTest, BadHeaderIsRefusedBeforeAndAfterConnecting)
{
    const std::uint32_t mapSize = 64 + 1024;
    // Each damage is tried twice: on an area the channel has never seen, and on one it has already
    // accepted. The second run shows that IsReady checks the header again on every call instead of
    // relying on the first check.
    for (bool connectFirst : {false, true}) {
        SCOPED_TRACE(connectFirst ? "damaged while connected" : "damaged before connecting");
        TTraceReader reader(mapSize, 64);
        ASSERT_TRUE(reader.Ready());
        TMapFileChannel channel(false);
        if (connectFirst) {
            ASSERT_TRUE(channel.IsReady());
        }
        GetParam().Damage(reader);
        // Read after the damage, so the comparison below covers only what the channel does.
        const std::uint32_t tail = reader.Field(DbTraceHeader::OffTail);
        EXPECT_FALSE(channel.IsReady());
        EXPECT_FALSE(channel.Connected());
        const QByteArray record = MakeRecord("never written");
        // Sending on a refused channel must do nothing, even when the caller ignores the result of
        // IsReady.
        channel.SendContent(record.constData(), std::size_t(record.size()));
        EXPECT_EQ(reader.Field(DbTraceHeader::OffTail), tail);
    }
}

// The sizes are chosen against an object of 64 + 1024 = 1088 bytes. A map size of 1 << 20 claims
// far more than exists. The queue offset 0xFFFFFF00 would wrap in a 32-bit sum: adding 1024 gives
// 768, which looks valid. An offset of 1088 leaves a queue of no bytes, and 8 would let records
// overwrite the header.
INSTANTIATE_TEST_SUITE_P(
    Cases, DebugChannelHeaderTest,
    ::testing::Values(
        HeaderCase{"WrongMagic", [](TTraceReader& r) { r.Header()[0] = 'X'; }},
        HeaderCase{"MagicWithoutZeroByte", [](TTraceReader& r) { r.Header()[7] = 'X'; }},
        HeaderCase{"WrongSecondMagic", [](TTraceReader& r) { r.SetField(DbTraceHeader::OffMagic2, 0x7F3D92E1); }},
        HeaderCase{"MapSizeLargerThanObject", [](TTraceReader& r) { r.SetField(DbTraceHeader::OffMapSize, 1u << 20); }},
        HeaderCase{"MapSizeSmallerThanHeader", [](TTraceReader& r) { r.SetField(DbTraceHeader::OffMapSize, 20); }},
        HeaderCase{"QueueOffsetPastMapping", [](TTraceReader& r) { r.SetField(DbTraceHeader::OffQueueOffset, 0xFFFFFF00u); }},
        HeaderCase{"QueueOffsetAtMapEnd", [](TTraceReader& r) { r.SetField(DbTraceHeader::OffQueueOffset, 64 + 1024); }},
        HeaderCase{"QueueOffsetInsideHeader", [](TTraceReader& r) { r.SetField(DbTraceHeader::OffQueueOffset, 8); }}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(DebugChannelTest, ObjectCutDownAfterMappingIsRefused)
{
    TTraceReader reader(64 + 8192, 64);
    TMapFileChannel channel(false);
    ASSERT_TRUE(channel.IsReady());
    // Opens the same object by name, as another process could, and shortens it behind the
    // channel's back.
    const int fd = ::shm_open(KernelObject::PosixName(QString::fromLatin1(DbTraceMapName)).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    // The header survives in the first 4096 bytes and looks as valid as before, but the object no
    // longer has its 8256 bytes. Touching a mapped page past the new end raises SIGBUS, so the
    // real size has to be checked again and not only the header.
    ASSERT_EQ(::ftruncate(fd, 4096), 0);
    ::close(fd);
    EXPECT_FALSE(channel.IsReady());
}

TEST_F(DebugChannelTest, PositionsOutsideTheQueueAreRefused)
{
    for (std::size_t field : {DbTraceHeader::OffFront, DbTraceHeader::OffTail}) {
        TTraceReader reader(64 + 512, 64);
        TMapFileChannel channel(false);
        ASSERT_TRUE(channel.IsReady());
        // Valid positions in a queue of 512 bytes run from 0 to 511, so 512 is the first bad one.
        // It is set after IsReady has succeeded, which leaves the refusal to SendContent.
        reader.SetField(field, 512);
        const std::uint32_t tail = reader.Field(DbTraceHeader::OffTail);
        const QByteArray record = MakeRecord("x");
        channel.SendContent(record.constData(), std::size_t(record.size()));
        EXPECT_FALSE(channel.Connected());
        EXPECT_EQ(reader.Field(DbTraceHeader::OffTail), tail);
        // The channel must leave the bad position as it found it and not repair it.
        EXPECT_EQ(reader.Field(field), 512u);
    }
}

TEST_F(DebugChannelTest, RecordsArriveInOrder)
{
    TTraceReader reader;
    TMapFileChannel channel(false);
    for (int i = 0; i < 5; ++i)
        Send(channel, MakeRecord("record " + QByteArray::number(i), std::uint32_t(i)));
    bool bad = false;
    const auto records = reader.Read(&bad);
    EXPECT_FALSE(bad);
    ASSERT_EQ(records.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(records[std::size_t(i)].Text, "record " + QByteArray::number(i));
        EXPECT_EQ(records[std::size_t(i)].Level, std::uint32_t(i));
    }
    // Equal positions mean an empty queue: the reader has taken everything.
    EXPECT_EQ(reader.Field(DbTraceHeader::OffFront), reader.Field(DbTraceHeader::OffTail));
}

// A record that starts n bytes before the queue's end, for every split of the length field and a
// split inside the text: the channel writes it byte-wise round the end and it arrives whole.
class DebugChannelWrapTest : public DebugChannelTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(DebugChannelWrapTest, RecordWrappingRoundTheEndArrivesWhole)
{
    const std::uint32_t queue = 400;
    TTraceReader reader(64 + queue, 64);
    TMapFileChannel channel(false);
    ASSERT_TRUE(channel.IsReady());
    // With a parameter of 4 the record starts at 396, its length field fills the last four bytes
    // and the rest goes to the start of the queue. With 1 to 3 the length field itself is split.
    const std::uint32_t start = queue - GetParam();
    // Front and Tail are moved together, so the queue is empty but starts close to its end.
    reader.SetField(DbTraceHeader::OffFront, start);
    reader.SetField(DbTraceHeader::OffTail, start);
    // Guard bytes right after the mapping's queue area would be outside the object: instead check
    // that the bytes before Tail stay untouched.
    std::memset(reader.Header() + 64, 0xEE, start);
    const QByteArray record = MakeRecord("wrapped text of some length 0123456789");
    Send(channel, record);
    // The new Tail is the number of bytes that went past the end, that is the record size less the
    // parameter.
    EXPECT_EQ(reader.Field(DbTraceHeader::OffTail), (start + std::uint32_t(record.size())) % queue);
    bool bad = false;
    const auto records = reader.Read(&bad);
    EXPECT_FALSE(bad);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Text, "wrapped text of some length 0123456789");
    // The wrapped part covers the queue's first bytes; from there up to the old start the 0xEE
    // pattern must be intact.
    const std::uint32_t wrapped = std::uint32_t(record.size()) - GetParam();
    for (std::uint32_t i = wrapped; i < start; ++i)
        ASSERT_EQ(reader.Header()[64 + i], 0xEE) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(TailBeforeEnd, DebugChannelWrapTest, ::testing::Values(1u, 2u, 3u, 4u, 5u, 30u));

TEST_F(DebugChannelTest, FullQueueDropsTheOldestRecords)
{
    const std::uint32_t queue = 500;
    TTraceReader reader(64 + queue, 64);
    TMapFileChannel channel(false);
    // Ten records, 'a' to 'j', make 1000 bytes for a queue of 500, so 'g' to 'j' are the ones
    // left. A fifth record would bring Tail onto Front, which reads as empty.
    for (char c = 'a'; c < 'a' + 10; ++c)
        Send(channel, SizedRecord(100, c));
    bool bad = false;
    const auto records = reader.Read(&bad);
    EXPECT_FALSE(bad);
    // Tail never reaches Front, so a 500-byte queue holds four 100-byte records: the last four.
    ASSERT_EQ(records.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(records[i].Text.at(0), char('g' + i));
}

TEST_F(DebugChannelTest, RecordAsLargeAsTheQueueIsDroppedAndOneByteLessFits)
{
    const std::uint32_t queue = 300;
    TTraceReader reader(64 + queue, 64);
    TMapFileChannel channel(false);
    Send(channel, SizedRecord(100, 'k'));
    // A record that can never fit has to be refused before room is made for it: Tail stays at 100
    // and the older 'k' is still there to read.
    Send(channel, SizedRecord(queue, 'x'));
    EXPECT_EQ(reader.Field(DbTraceHeader::OffTail), 100u);
    auto records = reader.Read();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Text.at(0), 'k');

    // After the read Front and Tail both stand at 100. A record of 299 bytes wraps and ends at
    // (100 + 299) % 300 = 99, one short of Front, so it is the largest that fits.
    Send(channel, SizedRecord(queue - 1, 'y'));
    records = reader.Read();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Length, queue - 1);
}

// A damaged length at Front (zero, or longer than what lies between Front and Tail) empties the
// queue instead of looping under the mutex; the new record still arrives.
class DebugChannelDamagedLengthTest : public DebugChannelTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(DebugChannelDamagedLengthTest, DamagedLengthAtFrontResetsTheQueue)
{
    const std::uint32_t queue = 400;
    TTraceReader reader(64 + queue, 64);
    TMapFileChannel channel(false);
    ASSERT_TRUE(channel.IsReady());
    // From 10 to 300 the queue holds 290 bytes, which leaves 400 - 290 - 1 = 109 free. The
    // 200-byte record sent below needs more, so the channel has to drop the oldest record and
    // thereby reads the damaged length.
    reader.SetField(DbTraceHeader::OffFront, 10);
    reader.SetField(DbTraceHeader::OffTail, 300);
    const std::uint32_t length = GetParam();
    std::memcpy(reader.Header() + 64 + 10, &length, 4);
    Send(channel, SizedRecord(200, 'n'));
    bool bad = false;
    const auto records = reader.Read(&bad);
    EXPECT_FALSE(bad);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Text.at(0), 'n');
}

// Zero would never move Front on, 291 is one more than the 290 bytes in use, 400 is the whole
// queue, and the largest value would overflow a 32-bit addition to Front.
INSTANTIATE_TEST_SUITE_P(Lengths, DebugChannelDamagedLengthTest, ::testing::Values(0u, 291u, 400u, 0xFFFFFFFFu));

TEST_F(DebugChannelTest, FilterChangeIsReadAndItsFlagCleared)
{
    TTraceReader reader;
    TMapFileChannel channel(false);
    ASSERT_TRUE(channel.IsReady());
    EXPECT_FALSE(channel.CheckFilterChanged());
    reader.SetFilter(true, 2, "NetTag12", DbgMsgTypeBit(cmtError) | DbgMsgTypeBit(cmtSystem));
    EXPECT_TRUE(channel.CheckFilterChanged());
    TDebugFilter filter;
    // Besides copying the filter, this hand-over has to end with the flag at 0, or the channel
    // would report the same change again on the next check.
    channel.RefreshFilter(&filter);
    EXPECT_TRUE(filter.Enabled());
    EXPECT_EQ(filter.Level(), 2);
    EXPECT_EQ(filter.Tag(), QStringLiteral("NetTag12"));
    EXPECT_EQ(filter.MsgTypes(), TDbgMsgTypes(DbgMsgTypeBit(cmtError) | DbgMsgTypeBit(cmtSystem)));
    EXPECT_EQ(reader.Field(DbTraceHeader::OffFilterChanged), 0u);
    EXPECT_FALSE(channel.CheckFilterChanged());
}

TEST_F(DebugChannelTest, HeldMutexMakesTheWriterDropTheRecordAfterOneSecond)
{
    TTraceReader reader;
    TMapFileChannel channel(false);
    ASSERT_TRUE(channel.IsReady());
    // Taken only after the channel has connected, so the wait measured below belongs to sending
    // and not to connecting.
    ASSERT_TRUE(reader.LockQueue());
    QElapsedTimer timer;
    timer.start();
    Send(channel, MakeRecord("dropped"));
    const qint64 waited = timer.elapsed();
    // Slightly under one second, to allow for timer rounding.
    EXPECT_GE(waited, 990);
    EXPECT_LT(waited, 5000);  // gave up rather than waiting for the holder
    EXPECT_EQ(reader.Field(DbTraceHeader::OffTail), 0u);
    reader.UnlockQueue();
    // The time-out costs that one record only; the channel works again once the mutex is free.
    Send(channel, MakeRecord("after release"));
    const auto records = reader.Read();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Text, "after release");
}

TEST_F(DebugChannelTest, MissingMutexDisconnectsAndDropsTheRecord)
{
    TTraceReader reader;
    TMapFileChannel channel(false);
    ASSERT_TRUE(channel.IsReady());
    // The area itself stays valid and only the mutex's name goes. Without the mutex the queue
    // cannot be changed safely, so the channel must let go instead of writing unguarded.
    ASSERT_TRUE(TNamedMutex::Unlink(QString::fromLatin1(DbTraceQueueMutexName)));
    const QByteArray record = MakeRecord("lost");
    channel.SendContent(record.constData(), std::size_t(record.size()));
    EXPECT_FALSE(channel.Connected());
    EXPECT_EQ(reader.Field(DbTraceHeader::OffTail), 0u);
}

TEST_F(DebugChannelTest, ViewerThatNeverFlushesCostsEachRecordAtMostItsFlushWait)
{
    TTraceReader reader;
    TMapFileChannel channel(true);
    ASSERT_TRUE(channel.IsReady());
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        Send(channel, MakeRecord("wait " + QByteArray::number(i)));
        const qint64 waited = timer.elapsed();
        // The lower bound proves that the writer waits for the event at all, the upper bound that
        // it gives up by itself.
        EXPECT_GE(waited, 95) << "record " << i << " did not wait for the flush event";
        EXPECT_LT(waited, 1000) << "record " << i << " waited past the flush time-out";
    }
    // A missed flush does not take the record back: all three are still in the queue.
    EXPECT_EQ(reader.Read().size(), 3u);
}

TEST_F(DebugChannelTest, ViewerThatFlushesReleasesTheWriter)
{
    TTraceReader reader;
    TMapFileChannel channel(true);
    ASSERT_TRUE(channel.IsReady());
    // The viewer has read before the record: its flush event is already set.
    auto flush = TNamedEvent::Open(QString::fromLatin1(DbTraceFlushEventName));
    // The event can be opened only now, because the channel creates it while connecting in
    // IsReady.
    ASSERT_TRUE(flush);
    flush->SetEvent();
    // The event is set already, so the wait inside this call is over at once and uses the signal
    // up.
    Send(channel, MakeRecord("one"));
    // The set event was consumed by that wait: the event is auto-reset.
    EXPECT_EQ(flush->WaitFor(0), TKernelWaitResult::Timeout);
}

}  // namespace
