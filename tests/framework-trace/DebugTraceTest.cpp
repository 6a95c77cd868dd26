// The tracer end to end: records as the test reader (the viewer's side) receives them, the
// switched-off trace, cuts, indentation, format errors, the viewer's filter, time marks, the dump
// file, object and component dumps, and many threads at once.
#include "TraceReader.h"
#include "framework/core/DebugChannel.h"
#include "framework/core/DebugTrace.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Strings.h"
#include "platform/win/NamedEvent.h"
#include "platform/win/Registry.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QObject>
#include <QRect>
#include <QVariant>
#include <cerrno>
#include <thread>
#include <unistd.h>

// ---- object and component dumps ------------------------------------------------------------

class TDumpInner : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Depth MEMBER FDepth)
    Q_PROPERTY(TDumpInner* Self READ Self)
public:
    // Returns the object itself, so the property graph contains a loop. A dump that followed every
    // object property would never end here; the object listing is expected to show Self once and
    // stop.
    TDumpInner* Self() { return this; }
    int FDepth = 3;
};

// Test subject with one property for each kind of value the dumps format: number, flag set, text,
// character, variant, rectangle, nested object and component reference. Both dump tests compare
// whole texts built from the default values below, so changing a default, or adding a property
// that gets listed, means updating both expected texts.
class TDumpSample : public TComponent {
    Q_OBJECT
public:
    enum TMode { mdFirst, mdSecond };
    // Registers the enumerators with Qt's meta-object system, which lets a dump write mdSecond
    // instead of the number 1.
    Q_ENUM(TMode)
    enum TStyle { sBold = 1, sItalic = 2, sUnderline = 4 };
    Q_DECLARE_FLAGS(TStyles, TStyle)
    Q_FLAG(TStyles)

private:
    // The declaration order matters: both expected dumps list the properties in this order.
    Q_PROPERTY(int Count MEMBER FCount)
    Q_PROPERTY(bool Visible MEMBER FVisible)
    Q_PROPERTY(TMode Mode MEMBER FMode)
    Q_PROPERTY(TStyles Styles READ Styles WRITE SetStyles)
    Q_PROPERTY(double Ratio MEMBER FRatio)
    Q_PROPERTY(QString Caption MEMBER FCaption)
    Q_PROPERTY(QChar Letter MEMBER FLetter)
    Q_PROPERTY(QVariant Extra MEMBER FExtra)
    Q_PROPERTY(QRect Bounds MEMBER FBounds)
    Q_PROPERTY(TDumpInner* Inner READ Inner)
    Q_PROPERTY(TComponent* Buddy MEMBER FBuddy)
    Q_PROPERTY(TComponent* Nobody MEMBER FNobody)

public:
    using TComponent::TComponent;
    // Hands out a pointer to a member, so the inner object lives exactly as long as the sample and
    // must not be deleted by a caller.
    TDumpInner* Inner() { return &FInner; }
    TStyles Styles() const { return FStyles; }
    void SetStyles(TStyles Value) { FStyles = Value; }
    int FCount = 42;
    bool FVisible = true;
    TMode FMode = mdSecond;
    // The first operand is wrapped in TStyles because or-ing two plain enumerators would give an
    // int, which does not convert to the flag type. The value is 1 | 4 = 5, so sItalic is the one
    // style that is off.
    TStyles FStyles = TStyles(sBold) | sUnderline;
    // The two dumps format this differently: the object listing gives 1,234.50 with a thousands
    // separator and two decimals, the component text gives 1234.5.
    double FRatio = 1234.5;
    // The apostrophe separates the two quoting rules: the object listing leaves it as it is
    // ('It's'), the component text doubles it ('It''s').
    QString FCaption = QStringLiteral("It's");
    // A character outside Latin-1, so it is written as a code: #$263A in hexadecimal in the object
    // listing, #9786 in decimal in the component text.
    QChar FLetter = QChar(0x263A);
    // A variant holding an int. The object listing shows a bare 7, while the component text puts
    // it in quotes as '7'.
    QVariant FExtra = 7;
    // Appears in neither expected dump: a property of a type the dumps do not format is left out
    // without a placeholder.
    QRect FBounds = QRect(1, 2, 3, 4);
    TDumpInner FInner;
    TComponent* FBuddy = nullptr;
    // Stays null in both dump tests. The object listing reports it as not assigned, the component
    // text omits the line.
    TComponent* FNobody = nullptr;
};

class TDumpItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Title MEMBER FTitle)
public:
    QString FTitle;
};


namespace {

// Record texts arrive as UTF-8 bytes, so expectations with non-ASCII characters go through this
// before they are compared.
QByteArray Utf8(const QString& s)
{
    return s.toUtf8();
}

bool TNamedEventExists(const char* Name)
{
    return TNamedEvent::Exists(QString::fromLatin1(Name));
}

// Base of the tests that need a trace environment. GoogleTest builds a new fixture for each test,
// so Env is set up before the test body runs and goes away after the body's local readers and
// tracers have been destroyed.
class DebugTraceTest : public ::testing::Test {
protected:
    // A tracer as the runner leaves it in debug mode, but without a viewer start and without
    // waiting for a flush event per record (the reader reads afterwards).
    std::unique_ptr<TDebugTracer> MakeTracer(bool Active = true)
    {
        auto tracer = std::make_unique<TDebugTracer>();
        // Comes before SetActive, so that the tracer is never active while it may still start a
        // viewer.
        tracer->SetAutoStart(false);
        tracer->SetActive(Active);
        // The channel is checked for null before it is used; a tracer without one is still
        // returned to the test.
        if (tracer->Channel())
            tracer->Channel()->SetAutoFlush(false);
        return tracer;
    }

    TTraceTestEnvironment Env;
};

TEST_F(DebugTraceTest, SwitchedOffTraceOnlyCountsAndLeavesNothingBehind)
{
    // A viewer is configured: the switched-off trace must not start it.
    const QString marker = Env.WorkFolder() + QStringLiteral("/viewer-ran");
    const QString viewer = Env.WorkFolder() + QStringLiteral("/viewer.sh");
    {
        // The inner block closes the file before its permissions change, so the script is complete
        // on disk by the time anything could run it.
        QFile f(viewer);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script's only effect is to create the marker file, which turns "the viewer was
        // started" into something the test can check at its end.
        f.write("#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n");
    }
    // A newly created file has no execute permission. Without ExeOwner the script could not run,
    // and the missing marker would prove nothing.
    QFile::setPermissions(viewer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\DbTrace\\Viewer"), true));
    reg.WriteString(QStringLiteral("DbTraceViewer"), viewer);

    auto tracer = std::make_unique<TDebugTracer>();
    // What the runner does outside debug mode.
    tracer->SetActive(false);
    tracer->SetAutoStart(false);
    for (int i = 0; i < 5; ++i)
        tracer->LogMsg(QStringLiteral("message %1").arg(i));
    // A message counts as soon as it is logged, even when the trace is off. The three counters
    // have to agree: 5 logged, 0 posted, 5 discarded.
    EXPECT_EQ(tracer->MessageCount(), 5);
    EXPECT_EQ(tracer->PostedMessageCount(), 0);
    EXPECT_EQ(tracer->DiscardedMessageCount(), 5);
    EXPECT_TRUE(TTraceReader::OwnShmEntries().isEmpty());

    // Even with a viewer's area present nothing is written.
    TTraceReader reader;
    tracer->LogMsg(QStringLiteral("still off"));
    EXPECT_TRUE(reader.Read().empty());
    EXPECT_EQ(tracer->MessageCount(), 6);
    EXPECT_EQ(tracer->PostedMessageCount(), 0);
    EXPECT_FALSE(TNamedEventExists(DbTraceFlushEventName));
    // A started viewer would be a separate process that creates the marker a little later.
    // Checking at once could pass although the script was on its way, so the test waits 300 ms
    // first.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(DebugTraceTest, OnWithoutViewerCreatesNoObject)
{
    auto tracer = MakeTracer();
    // Turns the flush back on that MakeTracer switched off, so the test also covers the path with
    // a flush per record. Even then no shared memory entry may appear while nobody listens.
    tracer->Channel()->SetAutoFlush(true);
    tracer->LogMsg(QStringLiteral("nobody listens"));
    EXPECT_EQ(tracer->MessageCount(), 1);
    EXPECT_EQ(tracer->PostedMessageCount(), 0);
    EXPECT_TRUE(TTraceReader::OwnShmEntries().isEmpty());
}

TEST_F(DebugTraceTest, RecordCarriesEveryFieldAsLaidOut)
{
    TTraceReader reader;
    auto tracer = MakeTracer();
    // The two clock readings enclose the call, so the stamp can be checked against a range instead
    // of an exact time.
    const TDateTime before = Now();
    tracer->LogMsgWithTagLevel(QStringLiteral("Hello trace"), QStringLiteral("Net"), 2);
    const TDateTime after = Now();
    const auto records = reader.Read();
    ASSERT_EQ(records.size(), 1u);
    const TTraceRecord& r = records[0];
    // The fixed part of a record takes 48 bytes and "Hello trace" adds 11, which makes 59. The tag
    // "Net" adds nothing, so it sits inside the fixed part.
    EXPECT_EQ(r.Length, 48u + 11u);
    EXPECT_EQ(r.Level, 2u);
    EXPECT_EQ(r.Indent, 0u);
    EXPECT_EQ(r.ProcessId, std::uint32_t(::getpid()));
    EXPECT_EQ(r.ThreadId, std::uint32_t(::gettid()));
    EXPECT_EQ(r.Tag, "Net");
    EXPECT_EQ(r.MsgType, std::uint32_t(cmtInformation));
    EXPECT_EQ(r.CPUPeriod, 0u);
    EXPECT_EQ(r.TimeStampKind, 1u);
    double stamp;
    // The stamp arrives as a 64-bit integer whose bits are those of a double for kind 1. Copying
    // the bytes recovers the date value; a numeric cast would convert the integer instead.
    std::memcpy(&stamp, &r.TimeStamp, 8);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(r.Text, "Hello trace");
    EXPECT_EQ(tracer->PostedMessageCount(), 1);
}

TEST_F(DebugTraceTest, TimeStampKinds)
{
    TTraceReader reader;
    auto tracer = MakeTracer();
    // DbgTimeStampKind is a global that outlives this test. It is put back right after the loop,
    // ahead of the assertions, because a failing ASSERT returns at once and would leave later
    // tests with the wrong kind.
    const int saved = DbgTimeStampKind;
    for (int kind : {2, 3, 0}) {
        DbgTimeStampKind = kind;
        tracer->LogMsg(QStringLiteral("k"));
    }
    DbgTimeStampKind = saved;
    const auto records = reader.Read();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].TimeStampKind, 2u);
    EXPECT_EQ(records[0].TimeStamp >> 32, 0u);  // 32-bit tick count in the low half
    // Compares with the tick count read now and allows 60000 ms, so a slow run between sending and
    // checking does not fail the test.
    EXPECT_NEAR(double(std::uint32_t(records[0].TimeStamp)), double(GetTickCount()), 60000.0);
    EXPECT_EQ(records[1].TimeStampKind, 3u);
    EXPECT_NE(records[1].TimeStamp, 0u);
    EXPECT_EQ(records[2].TimeStampKind, 0u);
    // Kind 0 means no stamp at all, so the field has to be zero and not a leftover from the record
    // before.
    EXPECT_EQ(records[2].TimeStamp, 0u);
}

struct TextCase {
    const char* Name;
    // Receives the tracer as an argument because the cases are built when the tests are
    // registered, long before a test creates its tracer.
    std::function<void(TDebugTracer&)> Send;
    QByteArray Text;
    TDbgMsgType Type;
};

// Keeps the listed test names free of the case's bytes (addresses differ from run to run).
void PrintTo(const TextCase& Case, std::ostream* os) { *os << Case.Name; }

class DebugTraceTextTest : public DebugTraceTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(DebugTraceTextTest, MessageTextAndType)
{
    TTraceReader reader;
    auto tracer = MakeTracer();
    GetParam().Send(*tracer);
    const auto records = reader.Read();
    // One call has to give exactly one record, even for texts of several lines such as the string
    // list cases.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Text, GetParam().Text);
    EXPECT_EQ(records[0].MsgType, std::uint32_t(GetParam().Type));
}

TStringList* TwoLines()
{
    // The list is static, so the returned pointer stays valid after the call and the caller must
    // not delete it. Clearing it first keeps it at two lines however many cases ask for it.
    static TStringList list;
    list.Clear();
    list.Add(QStringLiteral("one"));
    list.Add(QStringLiteral("two"));
    return &list;
}

// A failed format still sends a record, with the arguments as 32-bit hexadecimal. "abc" for %d
// gives 00636261: the bytes 61, 62, 63 read as a little-endian number. -1 gives FFFFFFFF, and with
// no arguments the hex part is missing. Characters show decimal and hexadecimal codes, as in
// 65/$41. Colors keep red in the low byte, so 0x0000FF is clRed. The final lambda turns each case
// name into the test name, so names must be unique and use only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Family, DebugTraceTextTest,
    ::testing::Values(
        TextCase{"Msg", [](TDebugTracer& tr) { tr.LogMsg(QStringLiteral("plain")); }, "plain", cmtInformation},
        TextCase{"NonLatin", [](TDebugTracer& tr) { tr.LogMsg(QStringLiteral("Grüße ☺")); }, Utf8(QStringLiteral("Grüße ☺")), cmtInformation},
        TextCase{"Warning", [](TDebugTracer& tr) { tr.LogMsgWarning(QStringLiteral("w")); }, "w", cmtWarning},
        TextCase{"Error", [](TDebugTracer& tr) { tr.LogMsgError(QStringLiteral("e")); }, "e", cmtError},
        TextCase{"WithType", [](TDebugTracer& tr) { tr.LogMsgWithType(QStringLiteral("s"), cmtSystem); }, "s", cmtSystem},
        TextCase{"Separator", [](TDebugTracer& tr) { tr.LogSeparator(); }, "-", cmtSeparator},
        TextCase{"Fmt", [](TDebugTracer& tr) { tr.LogFmt(QStringLiteral("%s=%d"), {QStringLiteral("n"), 5}); }, "n=5", cmtInformation},
        TextCase{"ErrorFmt", [](TDebugTracer& tr) { tr.LogErrorFmt(QStringLiteral("%.3d"), {7}); }, "007", cmtError},
        TextCase{"FmtBadArgument", [](TDebugTracer& tr) { tr.LogFmt(QStringLiteral("%d items"), {QStringLiteral("abc")}); },
                 "Format Error! Format String: %d items. \r\nHex Params: 00636261", cmtInformation},
        TextCase{"FmtMissingArgument", [](TDebugTracer& tr) { tr.LogFmt(QStringLiteral("%d and %d"), {-1}); },
                 "Format Error! Format String: %d and %d. \r\nHex Params: FFFFFFFF", cmtInformation},
        TextCase{"FmtNoArguments", [](TDebugTracer& tr) { tr.LogFmt(QStringLiteral("%s"), {}); },
                 "Format Error! Format String: %s. ", cmtInformation},
        TextCase{"AssignedDefault", [](TDebugTracer& tr) { int x = 0; tr.LogAssigned(&x); }, "Assigned: a Pointer.", cmtInformation},
        TextCase{"Unassigned", [](TDebugTracer& tr) { tr.LogAssigned(nullptr, QStringLiteral("FList")); }, "Unassigned: FList", cmtInformation},
        TextCase{"BooleanDefault", [](TDebugTracer& tr) { tr.LogBoolean(false); }, "False: a Boolean Value.", cmtInformation},
        TextCase{"Boolean", [](TDebugTracer& tr) { tr.LogBoolean(true, QStringLiteral("Ready")); }, "True: Ready", cmtInformation},
        TextCase{"IntegerDefault", [](TDebugTracer& tr) { tr.LogInteger(-42); }, "Integer: -42", cmtInformation},
        TextCase{"Integer", [](TDebugTracer& tr) { tr.LogInteger(7, QStringLiteral("Count")); }, "Count 7", cmtInformation},
        TextCase{"CharDefault", [](TDebugTracer& tr) { tr.LogChar(QChar(u'A')); }, "Char: 'A'(65/$41)", cmtInformation},
        TextCase{"Char", [](TDebugTracer& tr) { tr.LogChar(QChar(0x263A), QStringLiteral("Key")); }, Utf8(QStringLiteral("Key '☺'(9786/$263A)")), cmtInformation},
        TextCase{"FloatDefault", [](TDebugTracer& tr) { tr.LogFloat(0.1); }, "Float: 0.1", cmtInformation},
        TextCase{"Float", [](TDebugTracer& tr) { tr.LogFloat(1e20, QStringLiteral("Big")); }, "Big 1E20", cmtInformation},
        TextCase{"ColorName", [](TDebugTracer& tr) { tr.LogColor(0x0000FF); }, "Color: clRed", cmtInformation},
        TextCase{"ColorSystem", [](TDebugTracer& tr) { tr.LogColor(TColor(0xFF00000F), QStringLiteral("Face")); }, "Face clBtnFace", cmtInformation},
        TextCase{"ColorHex", [](TDebugTracer& tr) { tr.LogColor(0x123456); }, "Color: $00123456", cmtInformation},
        TextCase{"DateTimeDefault", [](TDebugTracer& tr) { tr.LogDateTime(EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 9, 7)); },
                 "A Date/Time: 2024-02-29 13:05:09.007", cmtInformation},
        TextCase{"DateTime", [](TDebugTracer& tr) { tr.LogDateTime(EncodeDate(2001, 1, 2), QStringLiteral("At ")); },
                 "At 2001-01-02 00:00:00.000", cmtInformation},
        TextCase{"DateTimeFmt", [](TDebugTracer& tr) { tr.LogDateTimeFmt(EncodeDate(2001, 1, 2) + EncodeTime(3, 4, 0, 0), QStringLiteral("dd/mm hh:nn")); },
                 "A Date/Time: 02-01 03:04", cmtInformation},
        TextCase{"PointerDefault", [](TDebugTracer& tr) { tr.LogPointer(reinterpret_cast<void*>(quintptr(0xBEEF))); },
                 "Pointer Address:  $000000000000BEEF", cmtInformation},
        TextCase{"Pointer", [](TDebugTracer& tr) { tr.LogPointer(nullptr, QStringLiteral("P")); }, "P $0000000000000000", cmtInformation},
        TextCase{"PointDefault", [](TDebugTracer& tr) { tr.LogPoint(TPoint{3, 4}); }, "Point: (3,4)", cmtInformation},
        TextCase{"Rect", [](TDebugTracer& tr) { tr.LogRect(TRect{1, 2, 30, -4}, QStringLiteral("R")); }, "R ((1,2),(30,-4))", cmtInformation},
        TextCase{"StringsDefault", [](TDebugTracer& tr) { tr.LogStrings(TwoLines()); }, "one\r\ntwo\r\n", cmtInformation},
        TextCase{"Strings", [](TDebugTracer& tr) { tr.LogStrings(TwoLines(), QStringLiteral("List")); }, "List\r\none\r\ntwo\r\n", cmtInformation},
        TextCase{"VirtualKey", [](TDebugTracer& tr) { tr.LogVirtualKey(13); }, "VirtualKey: 13($0D), VK_RETURN", cmtInformation},
        TextCase{"TraceTwin", [](TDebugTracer& tr) { tr.TraceInteger(3, QStringLiteral("Twin")); }, "Twin 3", cmtInformation},
        TextCase{"ComponentNil", [](TDebugTracer& tr) { tr.LogComponent(nullptr); }, "Component is nil.", cmtComponent}),
    [](const auto& p) { return std::string(p.param.Name); });

// The variants that take a tag, a level or a type put each where it belongs, and the defaults
// (empty tag, level 3, information) elsewhere; the Trace twins do the same.
TEST_F(DebugTraceTest, VariantsCarryTheirTagLevelAndType)
{
    struct Case {
        const char* name;
        std::function<void(TDebugTracer&)> send;
        QByteArray text, tag;
        std::uint32_t level;
        TDbgMsgType type;
    };
    // The format cases below capture this list by reference. That works because their lambdas run
    // inside this function, while the list still exists.
    const QVariantList args{QStringLiteral("n"), 5};
    const Case cases[] = {
        {"MsgWithTag", [](TDebugTracer& t) { t.LogMsgWithTag("a", "Tg"); }, "a", "Tg", 3, cmtInformation},
        {"MsgWithLevel", [](TDebugTracer& t) { t.LogMsgWithLevel("b", 1); }, "b", "", 1, cmtInformation},
        {"MsgWithTagLevel", [](TDebugTracer& t) { t.LogMsgWithTagLevel("c", "Tc", 2); }, "c", "Tc", 2, cmtInformation},
        {"MsgWithLevelType", [](TDebugTracer& t) { t.LogMsgWithLevelType("d", 0, cmtWarning); }, "d", "", 0, cmtWarning},
        {"MsgWithTypeTag", [](TDebugTracer& t) { t.LogMsgWithTypeTag("e", cmtError, "Te"); }, "e", "Te", 3, cmtError},
        {"FmtWithTag", [&](TDebugTracer& t) { t.LogFmtWithTag("%s=%d", args, "Tf"); }, "n=5", "Tf", 3, cmtInformation},
        {"FmtWithLevel", [&](TDebugTracer& t) { t.LogFmtWithLevel("%s=%d", args, 1); }, "n=5", "", 1, cmtInformation},
        {"FmtWithType", [&](TDebugTracer& t) { t.LogFmtWithType("%s=%d", args, cmtSystem); }, "n=5", "", 3, cmtSystem},
        {"VirtualKeyWithTag", [](TDebugTracer& t) { t.LogVirtualKeyWithTag(27, "Tk"); },
         "VirtualKey: 27($1B), VK_ESCAPE", "Tk", 3, cmtInformation},
        {"ComponentWithTag", [](TDebugTracer& t) { t.LogComponentWithTag(nullptr, "Tn"); }, "Component is nil.", "Tn", 3,
         cmtComponent},
        {"TraceFull", [](TDebugTracer& t) { t.TraceFull("g", "Tt", 2, cmtCustom, 0); }, "g", "Tt", 2, cmtCustom},
        {"TraceMsgWithTypeTag", [](TDebugTracer& t) { t.TraceMsgWithTypeTag("h", cmtWarning, "Th"); }, "h", "Th", 3,
         cmtWarning},
    };
    for (const Case& c : cases) {
        // All cases share one test, so the name is attached to each failure message; otherwise a
        // failure would not tell which case it belongs to.
        SCOPED_TRACE(c.name);
        // A new reader and tracer for each case, so the check for exactly one record cannot be
        // upset by what an earlier case sent.
        TTraceReader reader;
        auto tracer = MakeTracer();
        c.send(*tracer);
        const auto records = reader.Read();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].Text, c.text);
        EXPECT_EQ(records[0].Tag, c.tag);
        EXPECT_EQ(records[0].Level, c.level);
        EXPECT_EQ(records[0].MsgType, std::uint32_t(c.type));
    }
}

TEST_F(DebugTraceTest, EmptyTextSendsNothing)
{
    TTraceReader reader;
    auto tracer = MakeTracer();
    tracer->LogMsg(QString());
    // A null list is accepted and treated like an empty text.
    tracer->LogStrings(nullptr);
    // Empty texts are dropped before they are counted. This differs from a message the filter
    // rejects or a switched-off trace ignores, which still raises the count.
    EXPECT_EQ(tracer->MessageCount(), 0);
    EXPECT_TRUE(reader.Read().empty());
}

TEST_F(DebugTraceTest, TextIsCutAt4096BytesAndTagAt8)
{
    // Both records wait in the area until the Read below. Together they take at most 2 * (48 +
    // 4096) = 8288 bytes, so 16384 leaves enough room.
    TTraceReader reader(64 + 16384, 64);
    auto tracer = MakeTracer();
    QString text;
    // A repeating alphabet instead of one letter, so that a text cut at the wrong place or copied
    // from a wrong offset does not compare equal.
    for (int i = 0; i < 5000; ++i)
        text += QChar(u'a' + i % 26);
    tracer->LogMsgWithTag(text, QStringLiteral("TwelveLetter"));
    // A cut never splits a character: 4095 ASCII bytes and then a 2-byte character stop at 4095.
    tracer->LogMsgWithTag(QString(4095, u'x') + QStringLiteral("ééé"), QStringLiteral("ABCDEFGé"));
    const auto records = reader.Read();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Text, Utf8(text.left(4096)));
    // Length describes the text after the cut, not the 5000 characters that were passed in.
    EXPECT_EQ(records[0].Length, 48u + 4096u);
    EXPECT_EQ(records[0].Tag, "TwelveLe");
    EXPECT_EQ(records[1].Text, QByteArray(4095, 'x'));
    // Seven ASCII letters and the two bytes of é would need 9 bytes. The limit is 8, so the whole
    // character goes and the tag ends up with 7.
    EXPECT_EQ(records[1].Tag, "ABCDEFG");
}

TEST_F(DebugTraceTest, MemoryDumpSendsRawBytesUpTo4096)
{
    TTraceReader reader;
    auto tracer = MakeTracer();
    QByteArray bytes(5000, '\0');
    // The values wrap around at 256 and so cover every byte, including zeros and bytes that are
    // not valid UTF-8. Treating the dump as text would end it at the first zero or alter it.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    tracer->LogMemDump(bytes.constData(), 5000);
    tracer->LogMemDump(bytes.constData(), 3);
    const auto records = reader.Read();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Text, bytes.left(4096));
    EXPECT_EQ(records[0].MsgType, std::uint32_t(cmtMemoryDump));
    // These three bytes are 0, 7 and 14. The leading zero shows that the given size decides the
    // length.
    EXPECT_EQ(records[1].Text, bytes.left(3));
}

TEST_F(DebugTraceTest, EnterAndLeaveIndentTheThreadsMessages)
{
    TTraceReader reader;
    auto tracer = MakeTracer();
    tracer->LogEnter(QStringLiteral("Load"));
    tracer->LogMsg(QStringLiteral("inside"));
    std::thread other([&] { tracer->LogMsg(QStringLiteral("other thread")); });
    // Joining here fixes the order of the records: the other thread's message is queued before the
    // Leave that follows.
    other.join();
    tracer->LogLeave(QStringLiteral("Load"));
    tracer->LogLeave(QStringLiteral("Unbalanced"));
    tracer->LogMsg(QStringLiteral("after"));
    const auto records = reader.Read();
    ASSERT_EQ(records.size(), 6u);
    // Enter is sent at the old depth and indents what follows; Leave steps back first and is then
    // sent, so the pair lines up at 0 with "inside" at 1. The other thread has its own depth and
    // starts at 0. A Leave without an Enter stays at 0 and does not go negative.
    const std::vector<std::pair<QByteArray, std::uint32_t>> expected = {
        {"Enter: Load", 0}, {"inside", 1}, {"other thread", 0}, {"Leave: Load", 0}, {"Leave: Unbalanced", 0}, {"after", 0}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(records[i].Text, expected[i].first);
        EXPECT_EQ(records[i].Indent, expected[i].second) << records[i].Text.constData();
    }
    EXPECT_EQ(records[0].MsgType, std::uint32_t(cmtEnterProc));
    EXPECT_EQ(records[3].MsgType, std::uint32_t(cmtLeaveProc));
    EXPECT_NE(records[2].ThreadId, records[1].ThreadId);
}

// Level, Tag and Types describe the viewer's filter, the Msg fields the message tested against it.
// An empty Tag and a Types value of 0 mean no restriction.
struct FilterCase {
    const char* Name;
    int Level;
    QByteArray Tag;
    TDbgMsgTypes Types;
    int MsgLevel;
    QString MsgTag;
    TDbgMsgType MsgType;
    bool Passes;
};

void PrintTo(const FilterCase& Case, std::ostream* os) { *os << Case.Name; }

class DebugTraceFilterTest : public DebugTraceTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(DebugTraceFilterTest, ViewerFilterDecides)
{
    const FilterCase& c = GetParam();
    TTraceReader reader;
    auto tracer = MakeTracer();
    // Set after the tracer exists, so the tracer has to notice the change with its next message.
    // It confirms by setting the changed field back to 0, which is checked after the call.
    reader.SetFilter(true, c.Level, c.Tag, c.Types);
    tracer->LogFull(QStringLiteral("probe"), c.MsgTag, c.MsgLevel, c.MsgType, 0);
    EXPECT_EQ(reader.Field(DbTraceHeader::OffFilterChanged), 0u) << "filter change not picked up";
    EXPECT_EQ(tracer->Filter().Level(), c.Level);
    EXPECT_EQ(reader.Read().size(), c.Passes ? 1u : 0u);
    // A rejected message is not posted but still counts as a message, so the two counters differ
    // by the number of rejections.
    EXPECT_EQ(tracer->PostedMessageCount(), c.Passes ? 1 : 0);
    EXPECT_EQ(tracer->MessageCount(), 1);
}

// A message passes when its level is not above the filter's: 3 passes 3 but not 2. Tags compare
// without regard to case but in full, so "abc" accepts "ABC" and not "ABCD". The nine-letter tag
// is rejected although its first eight letters match, so the comparison uses the tag before it is
// cut for the record. Types are a bit set, and one matching bit is enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, DebugTraceFilterTest,
    ::testing::Values(
        FilterCase{"LevelAbove", 2, "", 0, 3, {}, cmtInformation, false},
        FilterCase{"LevelEqual", 3, "", 0, 3, {}, cmtInformation, true},
        FilterCase{"TagOtherCase", 9, "abc", 0, 3, QStringLiteral("ABC"), cmtInformation, true},
        FilterCase{"TagFourthLetter", 9, "abc", 0, 3, QStringLiteral("ABCD"), cmtInformation, false},
        FilterCase{"TagLongerThan8", 9, "abcdefgh", 0, 3, QStringLiteral("abcdefghi"), cmtInformation, false},
        FilterCase{"TypeIn", 9, "", TDbgMsgTypes(DbgMsgTypeBit(cmtError) | DbgMsgTypeBit(cmtWarning)), 3, {}, cmtError, true},
        FilterCase{"TypeOut", 9, "", DbgMsgTypeBit(cmtError), 3, {}, cmtInformation, false}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(DebugTraceTest, DisabledViewerFilterLetsEverythingThrough)
{
    TTraceReader reader;
    auto tracer = MakeTracer();
    // The filter would reject the message below on all three counts: level 99 is above 0, the tag
    // is not "zzz" and the type is not an error. It passes only because the filter is switched
    // off.
    reader.SetFilter(false, 0, "zzz", DbgMsgTypeBit(cmtError));
    tracer->LogMsgWithLevel(QStringLiteral("deep"), 99);
    EXPECT_EQ(reader.Read().size(), 1u);
    EXPECT_FALSE(tracer->Filter().Enabled());
}

TEST_F(DebugTraceTest, NumberedTimeMarksAreDistinct)
{
    TTraceReader reader;
    auto tracer = MakeTracer();
    tracer->StartTimeMark(12);
    tracer->StartTimeMark(13);
    // Volatile keeps the loop from being optimized away, so both marks measure some real work. The
    // sum exceeds 32 bits and wraps, which is well defined for unsigned numbers.
    volatile unsigned sink = 0;
    for (int i = 0; i < 100000; ++i)
        sink = sink + unsigned(i);
    tracer->StopTimeMark(12);
    tracer->StopTimeMark(13, QStringLiteral("thirteen"));
    tracer->StopTimeMark(QStringLiteral("never"));  // no such mark: nothing
    tracer->StartTimeMark(QStringLiteral("LongTagName"), QStringLiteral("ignored"));
    tracer->StopTimeMark(QStringLiteral("LongTagN"));  // same first 8 characters: same mark
    const auto records = reader.Read();
    // Only stopping a mark sends a record; the three starts and the stop of an unknown mark leave
    // nothing. A numbered mark uses its number as the tag, so 12 becomes "#12".
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].Tag, "#12");
    EXPECT_EQ(records[0].Text, "Stop Time Mark. ");
    EXPECT_EQ(records[0].MsgType, std::uint32_t(cmtTimeMarkStop));
    EXPECT_GT(records[0].CPUPeriod, 0u);
    EXPECT_EQ(records[1].Tag, "#13");
    EXPECT_EQ(records[1].Text, "thirteen");
    EXPECT_GT(records[1].CPUPeriod, 0u);
    EXPECT_EQ(records[2].Tag, "LongTagN");
}

TEST_F(DebugTraceTest, CalibrationMeasuresOverheadAndResetsCounters)
{
    auto tracer = MakeTracer();
    tracer->LogMsg(QStringLiteral("before"));
    tracer->CalibrateTimeMarks();
    // Calibration sets the counters back to zero, including the message logged just before. Code
    // that relies on the counts has to calibrate first.
    EXPECT_EQ(tracer->MessageCount(), 0);
    EXPECT_EQ(tracer->PostedMessageCount(), 0);
    EXPECT_GT(tracer->TimeMarkOverhead(), 0u);
    EXPECT_TRUE(tracer->Channel()->Active());
}

QByteArray ReadFile(const QString& name)
{
    QFile f(name);
    // A file that cannot be opened gives a marker text instead of empty bytes, so a missing file
    // cannot pass for an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST_F(DebugTraceTest, DumpFileHoldsTheRecordsThatReachedTheChannel)
{
    const QString dump = Env.WorkFolder() + QStringLiteral("/trace.cdd");
    {
        QFile f(dump);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old content that a fresh dump replaces");
    }
    TTraceReader reader;
    auto tracer = MakeTracer();
    tracer->SetDumpFileName(dump);
    tracer->SetDumpToFile(true);
    reader.SetFilter(true, 3, "", 0);
    tracer->LogMsg(QStringLiteral("first"));
    // Level 5 is above the filter's 3. The message must be absent from the dump as well as from
    // the queue, since the file holds only what passed the filter.
    tracer->LogMsgWithLevel(QStringLiteral("filtered out"), 5);
    tracer->LogMsgWithTag(QStringLiteral("second"), QStringLiteral("T"));
    const auto sent = reader.Read();
    // Ends the dump session before the file is read back and compared with what the reader
    // received.
    tracer->SetDumpToFile(false);

    bool complete = false;
    const auto dumped = ParseRecords(ReadFile(dump), &complete);
    EXPECT_TRUE(complete);
    ASSERT_EQ(dumped.size(), 2u);
    ASSERT_EQ(sent.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(dumped[i].Text, sent[i].Text);
        EXPECT_EQ(dumped[i].Tag, sent[i].Tag);
        // Equal stamps show that the file holds the very record that was sent, not a second one
        // built for the dump.
        EXPECT_EQ(dumped[i].TimeStamp, sent[i].TimeStamp);
    }

    // Appending keeps what is there; without it the next session's first record empties the file.
    tracer->SetUseAppend(true);
    tracer->SetDumpToFile(true);
    tracer->LogMsg(QStringLiteral("third"));
    tracer->SetDumpToFile(false);
    auto records = ParseRecords(ReadFile(dump), &complete);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].Text, "third");

    tracer->SetUseAppend(false);
    tracer->SetDumpToFile(true);
    tracer->LogMsg(QStringLiteral("fourth"));
    tracer->SetDumpToFile(false);
    records = ParseRecords(ReadFile(dump), &complete);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Text, "fourth");
}

TEST_F(DebugTraceTest, DumpFileGetsNothingWithoutAViewerAndSwitchesFiles)
{
    const QString first = Env.WorkFolder() + QStringLiteral("/a.cdd");
    const QString second = Env.WorkFolder() + QStringLiteral("/b.cdd");
    auto tracer = MakeTracer();
    tracer->SetDumpFileName(first);
    tracer->SetDumpToFile(true);
    tracer->LogMsg(QStringLiteral("no viewer"));
    // Expects an empty file and not the missing marker: the dump file is already there, but a
    // message without a viewer adds nothing to it.
    EXPECT_EQ(ReadFile(first), QByteArray());

    TTraceReader reader;
    tracer->LogMsg(QStringLiteral("to a"));
    // Changes the name while dumping is on. The next record has to go to the new file without
    // switching the dump off and on again.
    tracer->SetDumpFileName(second);
    tracer->LogMsg(QStringLiteral("to b"));
    tracer->SetDumpToFile(false);
    auto a = ParseRecords(ReadFile(first));
    auto b = ParseRecords(ReadFile(second));
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].Text, "to a");
    EXPECT_EQ(b[0].Text, "to b");
}

TEST_F(DebugTraceTest, LastErrorTextComesFromErrno)
{
    TTraceReader reader;
    auto tracer = MakeTracer();
    // Set directly before the call, because any library call in between may change errno.
    errno = ENOENT;
    tracer->LogLastError();
    // With errno at 0 there is no error to describe, yet a record with a fixed text is still sent.
    errno = 0;
    tracer->LogLastError();
    const auto records = reader.Read();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Text, "Last Error (Code: 2): No such file or directory");
    EXPECT_EQ(records[0].MsgType, std::uint32_t(cmtError));
    EXPECT_EQ(records[1].Text, "Unknown Error! ");
}

// Many threads send while the reader drains the queue: every record arrives whole, each thread's
// records in order, and the counters add up.
TEST_F(DebugTraceTest, ManyThreadsSendWholeRecords)
{
    // The 816 messages of this test need at least 48 bytes each, over 39000 in all, so an area of
    // this size fills and is reused many times while the senders run. No message may be lost even
    // so.
    TTraceReader reader(64 + 2048, 64);
    auto tracer = MakeTracer();
    const QString dump = Env.WorkFolder() + QStringLiteral("/threads.cdd");
    constexpr int Threads = 4, PerThread = 200;
    std::atomic<bool> done{false};
    std::vector<TTraceRecord> received;
    // A plain bool, like the plain vector above: only the drain thread touches them until it is
    // joined, and the main thread reads them afterwards.
    bool bad = false;
    std::thread drain([&] {
        while (!done) {
            bool b = false;
            auto part = reader.Read(&b);
            bad = bad || b;
            received.insert(received.end(), part.begin(), part.end());
        }
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < Threads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i) {
                tracer->LogMsgWithTag(QStringLiteral("%1:%2").arg(t).arg(i), QStringLiteral("T%1").arg(t));
                // True for i = 0, 50, 100 and 150, so each thread does this four times. The dump
                // is switched on at 0 and 100 and off at 50 and 150, while the other threads may
                // be doing the same.
                if (i % 50 == 0) {  // switches used from any thread meanwhile
                    tracer->SetDumpFileName(dump);
                    tracer->SetDumpToFile(i % 100 == 0);
                    // Writes the tracer's own filter back unchanged. This exercises reading and
                    // setting it from several threads without altering which messages pass.
                    TDebugFilter f = tracer->Filter();
                    tracer->SetFilter(f);
                    // The mark is numbered by thread, so no thread stops a mark that another one
                    // started.
                    tracer->StartTimeMark(t);
                    tracer->StopTimeMark(t);
                }
            }
        });
    // The order is needed: first all senders end, then the drain loop is told to stop, and a last
    // Read fetches what arrived after its final pass. The fatal assertions come after the joins,
    // because leaving the function with a running thread object would end the process.
    for (auto& s : senders)
        s.join();
    done = true;
    drain.join();
    auto rest = reader.Read();
    received.insert(received.end(), rest.begin(), rest.end());
    EXPECT_FALSE(bad);
    // 4 * 200 = 800 texts plus 4 * 4 = 16 stop records make 816. Starting a mark is not counted.
    EXPECT_EQ(tracer->MessageCount(), Threads * PerThread + Threads * (PerThread / 50));
    EXPECT_EQ(tracer->MessageCount(), tracer->PostedMessageCount());
    // Starts at -1 so that each thread's first message, number 0, already counts as an increase.
    std::vector<int> last(Threads, -1);
    for (const auto& r : received) {
        // Skips the time mark records, whose text does not have the "thread:number" form that is
        // split below.
        if (r.MsgType != std::uint32_t(cmtInformation))
            continue;
        const QList<QByteArray> parts = r.Text.split(':');
        ASSERT_EQ(parts.size(), 2) << r.Text.constData();
        const int t = parts[0].toInt(), i = parts[1].toInt();
        ASSERT_EQ(r.Tag, "T" + QByteArray::number(t));
        EXPECT_GT(i, last[std::size_t(t)]) << "thread " << t << " out of order";
        last[std::size_t(t)] = i;
    }
}

TEST(DebugTraceDumpTest, ObjectPropertiesAsTheyAreListed)
{
    // Declared before the sample, which points to it, so it is destroyed after the sample.
    TComponent buddy;
    buddy.SetName(QStringLiteral("buddy1"));
    TDumpSample sample;
    sample.SetName(QStringLiteral("sample"));
    sample.FBuddy = &buddy;
    QStringList lines;
    DumpObjectProps(&sample, lines, 0);
    // A plus sign marks a flag set with one line per flag, an asterisk an object whose properties
    // follow further indented. A component reference takes a single line with its name. Inherited
    // properties come first, so Name leads, but QObject's own objectName is not listed for the
    // inner object.
    const QStringList expected = {
        QStringLiteral("  Name = 'sample'"),
        QStringLiteral("  Count = 42"),
        QStringLiteral("  Visible = True"),
        QStringLiteral("  Mode = mdSecond"),
        QStringLiteral("+ Styles = [TStyles]"),
        QStringLiteral("    sBold = True"),
        QStringLiteral("    sItalic = False"),
        QStringLiteral("    sUnderline = True"),
        QStringLiteral("  Ratio = 1,234.50"),
        QStringLiteral("  Caption = 'It's'"),
        QStringLiteral("  Letter = #$263A"),
        QStringLiteral("  Extra = 7"),
        QStringLiteral("* Inner = <TDumpInner>"),
        QStringLiteral("    Depth = 3"),
        // The object refers to itself: listed, not followed round the loop.
        QStringLiteral("  * Self = <TDumpInner>"),
        QStringLiteral("  Buddy = <TComponent>: buddy1"),
        QStringLiteral("  Nobody = <TComponent> (not assigned)"),
    };
    EXPECT_EQ(lines, expected) << lines.join(u'\n').toStdString();
}

TEST_F(DebugTraceTest, ObjectAndComponentMessages)
{
    TTraceReader reader;
    auto tracer = MakeTracer();
    TDumpSample sample;
    sample.SetName(QStringLiteral("sample"));
    // Created with the sample as owner, which is why the component text nests it as an object of
    // its own before the sample's closing end.
    auto* child = new TComponent(&sample);
    child->SetName(QStringLiteral("child1"));
    sample.FBuddy = child;
    tracer->LogObjectWithTag(&sample, QStringLiteral("Obj"));
    tracer->TraceObject(&sample);
    tracer->LogComponent(&sample);
    const auto records = reader.Read();
    ASSERT_EQ(records.size(), 3u);
    // Rebuilds the address as the tracer prints it: uppercase hexadecimal, padded with zeros to 16
    // digits.
    const QByteArray address = QByteArray::number(quintptr(&sample), 16).toUpper().rightJustified(16, '0');
    EXPECT_TRUE(records[0].Text.startsWith("Object: $" + address + "\r\n  Name = 'sample'\r\n")) << records[0].Text.constData();
    EXPECT_EQ(records[0].Tag, "Obj");
    EXPECT_EQ(records[0].MsgType, std::uint32_t(cmtObject));
    // The Trace variant writes the address without the dollar sign that the Log variant puts in
    // front. The difference is intended to stay, so both forms are pinned here.
    EXPECT_TRUE(records[1].Text.startsWith("Object: " + address + "\r\n")) << records[1].Text.constData();

    // The component text resembles a form file: only the flags that are set, in brackets, and the
    // inner object flattened to Inner.Depth. The name stands in the header instead of a property
    // line. The self reference, the null reference and the rectangle are left out.
    const QByteArray expected =
        "object sample: TDumpSample\r\n"
        "  Count = 42\r\n"
        "  Visible = True\r\n"
        "  Mode = mdSecond\r\n"
        "  Styles = [sBold, sUnderline]\r\n"
        "  Ratio = 1234.5\r\n"
        "  Caption = 'It''s'\r\n"
        "  Letter = #9786\r\n"
        "  Extra = '7'\r\n"
        "  Inner.Depth = 3\r\n"
        "  Buddy = child1\r\n"
        "  object child1: TComponent\r\n"
        "  end\r\n"
        "end\r\n";
    EXPECT_EQ(records[2].Text, expected);
    EXPECT_EQ(records[2].MsgType, std::uint32_t(cmtComponent));
}

// The smallest collection shape the tracer accepts.
struct TSampleCollection {
    // Holds pointers without owning them; the items have to outlive the collection.
    std::vector<TDumpItem*> FItems;
    int Count() const { return int(FItems.size()); }
    // The index is not checked, so callers must stay within 0 to Count() - 1.
    QObject* Items(int i) const { return FItems[std::size_t(i)]; }
    // The collection is no QObject and has no meta-object to ask, so it supplies the class name
    // for the dump's first line itself.
    QString ClassName() const { return QStringLiteral("TSampleCollection"); }
};

TEST_F(DebugTraceTest, CollectionDump)
{
    TTraceReader reader;
    auto tracer = MakeTracer();
    TDumpItem a, b;
    a.FTitle = QStringLiteral("first");
    b.FTitle = QStringLiteral("second");
    TSampleCollection collection{{&a, &b}};
    tracer->LogCollectionWithTag(&collection, QStringLiteral("Coll"));
    const auto records = reader.Read();
    ASSERT_EQ(records.size(), 1u);
    const QByteArray address = QByteArray::number(quintptr(&collection), 16).toUpper().rightJustified(16, '0');
    // Index is the item's position, counted from 0, and a blank line precedes each item. Unlike
    // the component text, this one ends without a line break after the last "end".
    const QByteArray expected = "Collection: $" + address + " TSampleCollection\r\n"
        "  Count = 2\r\n"
        "\r\n"
        "  object: TDumpItem\r\n"
        "    Index = 0\r\n"
        "    Title = 'first'\r\n"
        "  end\r\n"
        "\r\n"
        "  object: TDumpItem\r\n"
        "    Index = 1\r\n"
        "    Title = 'second'\r\n"
        "  end\r\n"
        "end";
    EXPECT_EQ(records[0].Text, expected);
    EXPECT_EQ(records[0].Tag, "Coll");
}

TEST(DebugTraceHelpersTest, PointRectAndVirtualKeyNames)
{
    EXPECT_EQ(PointToText(TPoint{3, 4}), QStringLiteral("(3,4)"));
    EXPECT_EQ(RectToText(TRect{0, -1, 10, 20}), QStringLiteral("((0,-1),(10,20))"));
    // Takes codes at the edges of ranges and the gaps beside them: F1 is 112 and F24 is 112 + 23 =
    // 135, so 136 has no name. Codes outside 0 to 255, such as 1000, must give the unknown name
    // too.
    const std::vector<std::pair<int, const char*>> keys = {
        {1, "VK_LBUTTON"}, {21, "VK_KANA/VK_HANGUL"}, {25, "VK_HANJA/VK_KANJI"}, {48, "VK_0"}, {57, "VK_9"},
        {65, "VK_A"}, {90, "VK_Z"}, {93, "VK_APPS"}, {96, "VK_NUMPAD0"}, {112, "VK_F1"}, {135, "VK_F24"},
        {186, "VK_OEM_1"}, {226, "VK_OEM_102"}, {254, "VK_OEM_CLEAR"}, {0, "VK_UNKNOWN"}, {5, "VK_UNKNOWN"},
        {22, "VK_UNKNOWN"}, {136, "VK_UNKNOWN"}, {255, "VK_UNKNOWN"}, {1000, "VK_UNKNOWN"}};
    for (const auto& [code, name] : keys)
        EXPECT_EQ(VirtualKeyName(code), QString::fromLatin1(name)) << code;
    int known = 0;
    // Each comparison adds 1 for a named code. The total catches a name lost or added anywhere in
    // the table, which the samples above could miss.
    for (int code = 0; code < 256; ++code)
        known += VirtualKeyName(code) != QLatin1String("VK_UNKNOWN");
    EXPECT_EQ(known, 167);
}

TEST(DebugTraceHelpersTest, ProcessWideTracerExistsAndIsCalibrated)
{
    // This instance is shared by the whole process. The default values and the zero message count
    // below hold only as long as no earlier test in the same process has used or changed it.
    TDebugTracer* tracer = GetDebugTracer();
    ASSERT_NE(tracer, nullptr);
    EXPECT_EQ(tracer, GetDebugTracer());
    EXPECT_TRUE(tracer->Active());
    EXPECT_TRUE(tracer->AutoStart());
    EXPECT_FALSE(tracer->Filter().Enabled());
    EXPECT_EQ(tracer->Filter().Level(), 3);
    EXPECT_EQ(tracer->DumpFileName(), QStringLiteral("DbTraceDump.cdd"));
    EXPECT_EQ(tracer->MessageCount(), 0);
    ASSERT_NE(tracer->Channel(), nullptr);
    EXPECT_TRUE(tracer->Channel()->AutoFlush());
}

TEST(DebugTraceHelpersTest, ExceptionNameList)
{
    TDebugTracer tracer;
    tracer.AddFilterExceptClass(QStringLiteral("EConvertError"));
    tracer.AddFilterExceptClass(QStringLiteral("EAbort"));
    tracer.AddFilterExceptClass(QStringLiteral("EConvertError"));
    tracer.RemoveFilterExceptClass(QStringLiteral("EConvertError"));
    tracer.RemoveFilterExceptClass(QStringLiteral("ENotThere"));
    // Names are not merged: EConvertError was added twice and removed once, so one entry remains.
    // Removing a name that is not in the list changes nothing.
    EXPECT_EQ(tracer.FilterExceptClasses(), (QStringList{QStringLiteral("EAbort"), QStringLiteral("EConvertError")}));
}

}  // namespace

#include "DebugTraceTest.moc"
