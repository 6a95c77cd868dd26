#pragma once
// The process-wide debug trace: diagnostic messages with a level, a type, a short tag, the process
// and thread, an indentation and a time stamp, sent through a TDebugChannel to the outside viewer.
// Off in normal use: the runner switches it on in debug mode only. With it off every message only
// raises MessageCount.
#include "platform/rtl/Types.h"
#include <QStringList>
#include <QVariantList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;
class TComponent;
class TDebugChannel;
class TStrings;

enum TDbgMsgType : int {
    cmtInformation = 0,
    cmtWarning = 1,
    cmtError = 2,
    cmtSeparator = 3,
    cmtEnterProc = 4,
    cmtLeaveProc = 5,
    cmtTimeMarkStart = 6,
    cmtTimeMarkStop = 7,
    cmtMemoryDump = 8,
    cmtException = 9,
    cmtObject = 10,
    cmtComponent = 11,
    cmtCustom = 12,
    cmtSystem = 13,
};

// A set of message types in 16 bits: bit n = the type of ordinal n.
using TDbgMsgTypes = std::uint16_t;
constexpr TDbgMsgTypes DbgMsgTypeBit(TDbgMsgType t) { return TDbgMsgTypes(1u << unsigned(t)); }
constexpr bool DbgMsgTypeIn(TDbgMsgType t, TDbgMsgTypes s) { return (s & DbgMsgTypeBit(t)) != 0; }

// Unit-wide settings: change them before messages are sent.
extern int DbgDefaultLevel;              // 3
extern String DbgDefaultTag;             // empty
extern TDbgMsgType DbgDefaultMsgType;    // cmtInformation
// 1 = date and time (TDateTime), 2 = milliseconds since system start, 3 = processor cycle counter,
// anything else = none.
extern int DbgTimeStampKind;             // 1
using TDebugChannelClass = std::function<std::unique_ptr<TDebugChannel>(bool IsAutoFlush)>;
extern TDebugChannelClass DbgChannelClass;  // makes a TMapFileChannel

class TDebugFilter {
public:
    int Level() const { return FLevel; }
    void SetLevel(int Value) { FLevel = Value; }
    String Tag() const { return FTag; }
    void SetTag(const String& Value) { FTag = Value; }
    TDbgMsgTypes MsgTypes() const { return FMsgTypes; }
    void SetMsgTypes(TDbgMsgTypes Value) { FMsgTypes = Value; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }

private:
    int FLevel = 3;
    String FTag;
    TDbgMsgTypes FMsgTypes = 0;
    bool FEnabled = false;
};

class TDebugTracer {
public:
    TDebugTracer();
    ~TDebugTracer();
    TDebugTracer(const TDebugTracer&) = delete;
    TDebugTracer& operator=(const TDebugTracer&) = delete;

    // Switches and state.
    bool Active() const { return FActive; }
    void SetActive(bool Value) { FActive = Value; }
    bool AutoStart() const { return FAutoStart; }
    void SetAutoStart(bool Value) { FAutoStart = Value; }
    // The filter is shared with the channel and other threads, so it is read and set as a whole.
    TDebugFilter Filter() const;
    void SetFilter(const TDebugFilter& Value);
    TDebugChannel* Channel() const { return FChannel.get(); }
    bool ExceptTracking() const { return FExceptTracking; }
    void SetExceptTracking(bool Value) { FExceptTracking = Value; }
    int MessageCount() const { return FMessageCount; }
    int PostedMessageCount() const { return FPostedMessageCount; }
    int DiscardedMessageCount() const { return FMessageCount - FPostedMessageCount; }
    bool DumpToFile() const;
    void SetDumpToFile(bool Value);
    String DumpFileName() const;
    void SetDumpFileName(const String& Value);
    bool UseAppend() const;
    void SetUseAppend(bool Value);

    void StartDebugViewer();
    void AddFilterExceptClass(const String& EClassName);
    void RemoveFilterExceptClass(const String& EClassName);
    QStringList FilterExceptClasses() const;
    void EvaluateObject(TObject* AObject);
    void EvaluateObject(const void* APointer);

    // The basic operation every Log member ends in.
    void LogFull(const String& AMsg, const String& ATag, int ALevel, TDbgMsgType AType, Int64 CPUPeriod);

    void LogMsg(const String& AMsg);
    void LogMsgWithTag(const String& AMsg, const String& ATag);
    void LogMsgWithLevel(const String& AMsg, int ALevel);
    void LogMsgWithType(const String& AMsg, TDbgMsgType AType);
    void LogMsgWithTagLevel(const String& AMsg, const String& ATag, int ALevel);
    void LogMsgWithLevelType(const String& AMsg, int ALevel, TDbgMsgType AType);
    void LogMsgWithTypeTag(const String& AMsg, TDbgMsgType AType, const String& ATag);
    void LogFmt(const String& AFormat, const QVariantList& Args);
    void LogFmtWithTag(const String& AFormat, const QVariantList& Args, const String& ATag);
    void LogFmtWithLevel(const String& AFormat, const QVariantList& Args, int ALevel);
    void LogFmtWithType(const String& AFormat, const QVariantList& Args, TDbgMsgType AType);
    void LogMsgWarning(const String& AMsg);
    void LogMsgError(const String& AMsg);
    void LogErrorFmt(const String& AFormat, const QVariantList& Args);
    void LogLastError();
    void LogSeparator();
    void LogEnter(const String& AProcName, const String& ATag = DbgDefaultTag);
    void LogLeave(const String& AProcName, const String& ATag = DbgDefaultTag);
    void LogAssigned(const void* Value, const String& AMsg = {});
    void LogBoolean(bool Value, const String& AMsg = {});
    void LogInteger(int Value, const String& AMsg = {});
    void LogChar(QChar Value, const String& AMsg = {});
    void LogFloat(double Value, const String& AMsg = {});
    void LogColor(TColor Color, const String& AMsg = {});
    void LogDateTime(TDateTime Value, const String& AMsg = {});
    void LogDateTimeFmt(TDateTime Value, const String& AFormat, const String& AMsg = {});
    void LogPointer(const void* Value, const String& AMsg = {});
    void LogPoint(const TPoint& Point, const String& AMsg = {});
    void LogRect(const TRect& Rect, const String& AMsg = {});
    void LogStrings(const TStrings* Strings, const String& AMsg = {});
    void LogMemDump(const void* Address, int Count);
    void LogVirtualKey(int KeyCode);
    void LogVirtualKeyWithTag(int KeyCode, const String& ATag);
    void LogObject(QObject* AObject);
    void LogObjectWithTag(QObject* AObject, const String& ATag);
    // Any collection class with Count(), Items(int) (a QObject) and ClassName().
    template <class C> void LogCollection(const C* ACollection) { LogCollectionWithTag(ACollection, DbgDefaultTag); }
    template <class C> void LogCollectionWithTag(const C* ACollection, const String& ATag);
    void LogComponent(TComponent* AComponent);
    void LogComponentWithTag(TComponent* AComponent, const String& ATag);

    void StartTimeMark(const String& ATag, const String& AMsg = {});
    void StartTimeMark(int ANumber, const String& AMsg = {});
    void StopTimeMark(const String& ATag, const String& AMsg = {});
    void StopTimeMark(int ANumber, const String& AMsg = {});
    void CalibrateTimeMarks();
    // Cycles a start/stop pair costs by itself, measured by CalibrateTimeMarks.
    std::uint32_t TimeMarkOverhead() const { return FTimeMarkOverhead; }

    // The Trace twins behave as the Log members, except that TraceObject writes "Object: " where
    // LogObject writes "Object: $".
    void TraceFull(const String& AMsg, const String& ATag, int ALevel, TDbgMsgType AType, Int64 CPUPeriod) { LogFull(AMsg, ATag, ALevel, AType, CPUPeriod); }
    void TraceMsg(const String& AMsg) { LogMsg(AMsg); }
    void TraceMsgWithTag(const String& AMsg, const String& ATag) { LogMsgWithTag(AMsg, ATag); }
    void TraceMsgWithLevel(const String& AMsg, int ALevel) { LogMsgWithLevel(AMsg, ALevel); }
    void TraceMsgWithType(const String& AMsg, TDbgMsgType AType) { LogMsgWithType(AMsg, AType); }
    void TraceMsgWithTagLevel(const String& AMsg, const String& ATag, int ALevel) { LogMsgWithTagLevel(AMsg, ATag, ALevel); }
    void TraceMsgWithLevelType(const String& AMsg, int ALevel, TDbgMsgType AType) { LogMsgWithLevelType(AMsg, ALevel, AType); }
    void TraceMsgWithTypeTag(const String& AMsg, TDbgMsgType AType, const String& ATag) { LogMsgWithTypeTag(AMsg, AType, ATag); }
    void TraceFmt(const String& AFormat, const QVariantList& Args) { LogFmt(AFormat, Args); }
    void TraceFmtWithTag(const String& AFormat, const QVariantList& Args, const String& ATag) { LogFmtWithTag(AFormat, Args, ATag); }
    void TraceFmtWithLevel(const String& AFormat, const QVariantList& Args, int ALevel) { LogFmtWithLevel(AFormat, Args, ALevel); }
    void TraceFmtWithType(const String& AFormat, const QVariantList& Args, TDbgMsgType AType) { LogFmtWithType(AFormat, Args, AType); }
    void TraceMsgWarning(const String& AMsg) { LogMsgWarning(AMsg); }
    void TraceMsgError(const String& AMsg) { LogMsgError(AMsg); }
    void TraceErrorFmt(const String& AFormat, const QVariantList& Args) { LogErrorFmt(AFormat, Args); }
    void TraceLastError() { LogLastError(); }
    void TraceSeparator() { LogSeparator(); }
    void TraceEnter(const String& AProcName, const String& ATag = DbgDefaultTag) { LogEnter(AProcName, ATag); }
    void TraceLeave(const String& AProcName, const String& ATag = DbgDefaultTag) { LogLeave(AProcName, ATag); }
    void TraceAssigned(const void* Value, const String& AMsg = {}) { LogAssigned(Value, AMsg); }
    void TraceBoolean(bool Value, const String& AMsg = {}) { LogBoolean(Value, AMsg); }
    void TraceInteger(int Value, const String& AMsg = {}) { LogInteger(Value, AMsg); }
    void TraceChar(QChar Value, const String& AMsg = {}) { LogChar(Value, AMsg); }
    void TraceFloat(double Value, const String& AMsg = {}) { LogFloat(Value, AMsg); }
    void TraceColor(TColor Color, const String& AMsg = {}) { LogColor(Color, AMsg); }
    void TraceDateTime(TDateTime Value, const String& AMsg = {}) { LogDateTime(Value, AMsg); }
    void TraceDateTimeFmt(TDateTime Value, const String& AFormat, const String& AMsg = {}) { LogDateTimeFmt(Value, AFormat, AMsg); }
    void TracePointer(const void* Value, const String& AMsg = {}) { LogPointer(Value, AMsg); }
    void TracePoint(const TPoint& Point, const String& AMsg = {}) { LogPoint(Point, AMsg); }
    void TraceRect(const TRect& Rect, const String& AMsg = {}) { LogRect(Rect, AMsg); }
    void TraceStrings(const TStrings* Strings, const String& AMsg = {}) { LogStrings(Strings, AMsg); }
    void TraceMemDump(const void* Address, int Count) { LogMemDump(Address, Count); }
    void TraceVirtualKey(int KeyCode) { LogVirtualKey(KeyCode); }
    void TraceVirtualKeyWithTag(int KeyCode, const String& ATag) { LogVirtualKeyWithTag(KeyCode, ATag); }
    void TraceObject(QObject* AObject) { SendObject(AObject, QStringLiteral("Object: "), DbgDefaultTag); }
    void TraceObjectWithTag(QObject* AObject, const String& ATag) { SendObject(AObject, QStringLiteral("Object: "), ATag); }
    template <class C> void TraceCollection(const C* ACollection) { LogCollection(ACollection); }
    template <class C> void TraceCollectionWithTag(const C* ACollection, const String& ATag) { LogCollectionWithTag(ACollection, ATag); }
    void TraceComponent(TComponent* AComponent) { LogComponent(AComponent); }
    void TraceComponentWithTag(TComponent* AComponent, const String& ATag) { LogComponentWithTag(AComponent, ATag); }

    // Text of the class library's Format; on a format error "Format Error! Format String: " + the
    // format + ". ", then, with arguments, a line break, "Hex Params:" and " %8.8x" per argument.
    static String FormatSafely(const String& AFormat, const QVariantList& Args);

private:
    struct TTimeMark;
    int CurrentIndent();
    void ChangeIndent(int Delta);
    void OutputMessage(const QByteArray& AText, const String& ATag, int ALevel, TDbgMsgType AType, Int64 CPUPeriod);
    bool PassesFilter(const QByteArray& ATag, int ALevel, TDbgMsgType AType) const;
    void OpenDumpFile();
    void CloseDumpFile();
    void WriteDumpFile(const QByteArray& ARecord);
    void SendObject(QObject* AObject, const String& APrefix, const String& ATag);
    void SendCollection(const void* Address, const String& AClassName, int ACount,
                        const std::function<QObject*(int)>& AItem, const String& ATag);
    TTimeMark* LookupTimeMark(const QByteArray& AKey);

    std::atomic<bool> FActive{true};
    std::vector<std::uint32_t> FThrdIDList;
    std::vector<int> FIndentList;
    std::vector<std::unique_ptr<TTimeMark>> FTimes;
    TDebugFilter FFilter;
    std::unique_ptr<TDebugChannel> FChannel;
    std::mutex FCSThrdId;
    std::atomic<bool> FAutoStart{true};
    std::atomic<bool> FViewerAutoStartCalled{false};
    std::atomic<bool> FIgnoreViewer{false};
    std::vector<String> FExceptFilter;
    std::atomic<bool> FExceptTracking{false};
    std::atomic<int> FPostedMessageCount{0};
    std::atomic<int> FMessageCount{0};
    bool FDumpToFile = false;
    String FDumpFileName = QStringLiteral("DbTraceDump.cdd");
    int FDumpFile = -1;
    bool FUseAppend = false;
    bool FAfterFirstWrite = false;
    std::uint32_t FTimeMarkOverhead = 0;
    // Guards the filter, the channel, the time marks, the dump file and the exception-name list:
    // any thread may send.
    mutable std::mutex FLock;
};

// The process-wide tracer, created on first use.
TDebugTracer* GetDebugTracer();

// Inside a catch block: sends the exception being handled, with where it was caught, to the trace
// as an exception record, for the places that go on after a failure they cannot report otherwise.
void TraceCaughtException(const String& AWhere, const String& ATag);

String PointToText(const TPoint& P);
String RectToText(const TRect& R);
// The platform's "VK_" constant name of a virtual-key code, "VK_UNKNOWN" for other codes.
String VirtualKeyName(int KeyCode);
// "Object: $"-style dumps, one line per published property (Q_PROPERTY) of the object's class.
void DumpObjectProps(QObject* AObject, QStringList& Lines, int Depth);
// "Collection: $" dump of a collection given by its address, class name, count and items.
void DumpCollection(const void* Address, const String& AClassName, int ACount,
                    const std::function<QObject*(int)>& AItem, QStringList& Lines);
template <class C>
void DumpCollection(const C* ACollection, QStringList& Lines)
{
    DumpCollection(ACollection, ACollection->ClassName(), ACollection->Count(),
                   [ACollection](int i) -> QObject* { return ACollection->Items(i); }, Lines);
}
// The component with its published properties and owned components in the class library's
// text form ("object Name: TClass" ... "end").
String ComponentToText(TComponent* AComponent);

template <class C>
void TDebugTracer::LogCollectionWithTag(const C* ACollection, const String& ATag)
{
    if (!ACollection) {
        SendCollection(nullptr, {}, 0, {}, ATag);
        return;
    }
    SendCollection(ACollection, ACollection->ClassName(), ACollection->Count(),
                   [ACollection](int i) -> QObject* { return ACollection->Items(i); }, ATag);
}
