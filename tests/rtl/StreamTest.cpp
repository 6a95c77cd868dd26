/*
 * Exercises memory, file and string streams through their shared calls for reading, writing,
 * seeking and copying. The position ties these calls together: reads, writes and copies start
 * there and move it on, so the expected numbers follow from the order of calls. Read may return
 * fewer bytes than asked, while ReadBuffer, WriteBuffer and CopyFrom throw when they cannot
 * finish.
 */
#include "RtlTestUtil.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(Stream, MemoryStreamReadsWritesSeeksAndGrows)
{
    TMemoryStream m;
    m.WriteBuffer("hello", 5);
    EXPECT_EQ(m.Size(), 5);
    EXPECT_EQ(m.Position(), 5);
    m.SetPosition(8);
    m.WriteBuffer("!", 1);
    EXPECT_EQ(m.Bytes(), QByteArray("hello\0\0\0!", 9)) << "a gap is filled with zeros";
    // Size is 9, so four back from the end is 5, and the next read of 8 gets the 4 bytes left.
    EXPECT_EQ(m.Seek(-4, soEnd), 5);
    char buf[16] = {};
    EXPECT_EQ(m.Read(buf, 8), 4);
    EXPECT_EQ(m.Read(buf, 8), 0);
    m.SetPosition(0);
    EXPECT_THROW(m.ReadBuffer(buf, 10), EReadError);
    m.SetSize(2);
    EXPECT_EQ(m.Position(), 2);
    EXPECT_EQ(m.Bytes(), "he");
    m.Clear();
    EXPECT_EQ(m.Size(), 0);
}

TEST(Stream, FileStreamRoundTripCopyAndErrors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QString::fromUtf8("dätä 中.bin"));
    {
        // The block closes the file before the next one opens it in another mode.
        TFileStream f(path, fmCreate);
        TStringStream s(QString::fromUtf8("text 中文"));
        // A count of 0 copies the whole source: 5 bytes of "text " and two characters of 3 bytes
        // make 11.
        EXPECT_EQ(f.CopyFrom(&s, 0), 11);
        EXPECT_EQ(f.Size(), 11);
    }
    {
        TFileStream f(path, fmOpenRead | fmShareDenyNone);
        TStringStream s;
        f.Seek(5, soBeginning);
        s.CopyFrom(&f, 6);
        EXPECT_EQ(s.DataString(), QString::fromUtf8("中文"));
        EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError) << "opened for reading only";
        EXPECT_THROW(s.CopyFrom(&f, 1), EReadError) << "nothing left to copy";
    }
    {
        TFileStream f(path, fmOpenReadWrite);
        f.Seek(0, soEnd);
        f.WriteBuffer("!", 1);
        f.SetSize(3);
        EXPECT_EQ(f.Size(), 3);
    }
    EXPECT_EQ(readBytes(path), "tex");
    try {
        TFileStream f(dir.filePath("missing"), fmOpenRead);
        ADD_FAILURE() << "opened a missing file";
    } catch (const EFOpenError& e) {
        EXPECT_TRUE(e.Message().startsWith(QString("Cannot open file \"%1\". ").arg(dir.filePath("missing")))) << e.what();
    }
    EXPECT_THROW(TFileStream(dir.path(), fmOpenRead), EFOpenError) << "a folder is no file";
    EXPECT_THROW(TFileStream(dir.filePath("no/such/f"), fmCreate), EFCreateError);
}

TEST(Stream, PositionsBeyondFourGigabytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Beyond the 32-bit range, so a position cut to 32 bits would give 1073741827 instead.
    const Int64 far = 5LL * 1024 * 1024 * 1024 + 3;  // a sparse file: no disk space is used
    TFileStream f(dir.filePath("big.bin"), fmCreate);
    EXPECT_EQ(f.Seek(far, soBeginning), far);
    f.WriteBuffer("z", 1);
    EXPECT_EQ(f.Position(), far + 1);
    EXPECT_EQ(f.Size(), far + 1);
    f.SetPosition(far);
    char c = 0;
    f.ReadBuffer(&c, 1);
    EXPECT_EQ(c, 'z');
}

TEST(Stream, StringStreamHoldsUtf8)
{
    TStringStream s(QString::fromUtf8("é"));
    EXPECT_EQ(s.Size(), 2);
    s.Seek(0, soEnd);
    s.WriteString(QString::fromUtf8("中"));
    EXPECT_EQ(s.DataString(), QString::fromUtf8("é中"));
    // é takes bytes 0 and 1, so 中 starts at 2; asking for 100 reads just the 3 bytes left.
    s.SetPosition(2);
    EXPECT_EQ(s.ReadString(100), QString::fromUtf8("中"));
    // A lone E9 is no UTF-8, so it is read as windows-1252.
    TStringStream raw(QByteArray("caf\xE9"));
    EXPECT_EQ(raw.DataString(), QString::fromUtf8("café"));
}
