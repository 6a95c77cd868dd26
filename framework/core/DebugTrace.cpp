/*
 * Turns log calls into fixed-layout binary records and hands them to a channel read by an outside
 * viewer, and on request to a dump file. The Log methods build a text and meet in OutputMessage,
 * which attaches to the viewer, takes over its filter, tests the message, packs the record and
 * sends it. FLock guards channel, filter, dump file and time marks; a second lock guards the
 * indentation kept per thread. Objects and components are written out as text through Qt's
 * meta-object. One process-wide tracer is created and calibrated while static objects are set up,
 * and deleted when they are torn down.
 */
#include "framework/core/DebugTrace.h"
#include "framework/core/DebugChannel.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Convert.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

#include <QFile>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QSequentialIterable>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <x86intrin.h>

// These four are plain globals read at the time of each log call, without a lock, so a change
// affects the messages that follow it.
int DbgDefaultLevel = 3;
String DbgDefaultTag;
TDbgMsgType DbgDefaultMsgType = cmtInformation;
// 1 stamps a record with the date and time, 2 with the tick count, 3 with the CPU's cycle counter;
// another value leaves the stamp zero.
int DbgTimeStampKind = 1;

namespace {

std::unique_ptr<TDebugChannel> MakeMapFileChannel(bool IsAutoFlush)
{
    return std::make_unique<TMapFileChannel>(IsAutoFlush);
}

// Separates the lines inside one message; a text of several lines still travels as a single
// record.
const String LineBreak = QStringLiteral("\r\n");

// Cuts UTF-8 text to at most MaxBytes without splitting a character.
QByteArray CutUtf8(QByteArray Text, int MaxBytes)
{
    // Past this test the text is longer than MaxBytes, so reading Text[cut] at cut = MaxBytes
    // stays inside it.
    if (Text.size() <= MaxBytes)
        return Text;
    // Steps back while the first byte to be dropped is a continuation byte (10xxxxxx). With the
    // bytes 61 C3 A9 and a limit of 2, A9 at index 2 moves the cut to 1, where C3 starts a
    // character, so only 61 is kept.
    int cut = MaxBytes;
    while (cut > 0 && (std::uint8_t(Text[cut]) & 0xC0) == 0x80)
        --cut;
    Text.truncate(cut);
    return Text;
}

// The system ANSI code page is UTF-8 here.
QByteArray ToAnsi(const String& S)
{
    return S.toUtf8();
}

// Copies the value in the processor's own byte order, which on x86 is the little-endian order of
// the record layout. The caller must have sized the buffer to at least Offset + 4.
void PutU32(QByteArray& Buffer, std::size_t Offset, std::uint32_t Value)
{
    std::memcpy(Buffer.data() + Offset, &Value, 4);
}

// Counts processor cycles, not a unit of time: differences can be compared with each other but are
// not milliseconds.
std::uint64_t CycleCounter()
{
    return __rdtsc();
}

// Colours hold red in the lowest byte and blue in the third, so 0x0000FF is red and 0xFF0000 is
// blue. The values starting with FF stand for system colours by index.
struct TColorName {
    TColor Color;
    const char* Name;
};

// The class library's colour names; other colours are written as "$" and eight hex digits.
constexpr TColorName ColorNames[] = {
    {0x000000, "clBlack"}, {0x000080, "clMaroon"}, {0x008000, "clGreen"}, {0x008080, "clOlive"},
    {0x800000, "clNavy"}, {0x800080, "clPurple"}, {0x808000, "clTeal"}, {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"}, {0x0000FF, "clRed"}, {0x00FF00, "clLime"}, {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"}, {0xFF00FF, "clFuchsia"}, {0xFFFF00, "clAqua"}, {0xFFFFFF, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"}, {0xF0CAA6, "clSkyBlue"}, {0xF0FBFF, "clCream"}, {0xA4A0A0, "clMedGray"},
    {TColor(0xFF00000A), "clActiveBorder"}, {TColor(0xFF000002), "clActiveCaption"},
    {TColor(0xFF00000C), "clAppWorkSpace"}, {TColor(0xFF000001), "clBackground"},
    {TColor(0xFF00000F), "clBtnFace"}, {TColor(0xFF000014), "clBtnHighlight"},
    {TColor(0xFF000010), "clBtnShadow"}, {TColor(0xFF000012), "clBtnText"},
    {TColor(0xFF000009), "clCaptionText"}, {TColor(0xFF00001B), "clGradientActiveCaption"},
    {TColor(0xFF00001C), "clGradientInactiveCaption"}, {TColor(0xFF000011), "clGrayText"},
    {TColor(0xFF00000D), "clHighlight"}, {TColor(0xFF00000E), "clHighlightText"},
    {TColor(0xFF00001A), "clHotLight"}, {TColor(0xFF00000B), "clInactiveBorder"},
    {TColor(0xFF000003), "clInactiveCaption"}, {TColor(0xFF000013), "clInactiveCaptionText"},
    {TColor(0xFF000018), "clInfoBk"}, {TColor(0xFF000017), "clInfoText"}, {TColor(0xFF000004), "clMenu"},
    {TColor(0xFF00001E), "clMenuBar"}, {TColor(0xFF00001D), "clMenuHighlight"},
    {TColor(0xFF000007), "clMenuText"}, {TColor(0xFF000000), "clScrollBar"},
    {TColor(0xFF000015), "cl3DDkShadow"}, {TColor(0xFF000016), "cl3DLight"},
    {TColor(0xFF000005), "clWindow"}, {TColor(0xFF000006), "clWindowFrame"},
    {TColor(0xFF000008), "clWindowText"}, {0x1FFFFFFF, "clNone"}, {0x20000000, "clDefault"},
};

// Searches the table from the top and compares the whole value: 0x0000FF gives "clRed", while
// 0x123456 is not listed and gives "$00123456".
String ColorText(TColor Color)
{
    for (const auto& entry : ColorNames)
        if (entry.Color == Color)
            return QString::fromLatin1(entry.Name);
    return QStringLiteral("$") + IntToHex(Color, 8);
}

// First 32 bits of a format argument, for the "Hex Params:" line of a failed format.
std::uint32_t First32Bits(const QVariant& V)
{
    switch (V.metaType().id()) {
    case QMetaType::Double: {
        const double d = V.toDouble();
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        // The cast keeps the low half, which is also the first four bytes in memory on x86. 1.0
        // has the bits 3FF0000000000000 and is therefore shown as 00000000.
        return std::uint32_t(bits);
    }
    case QMetaType::Float: {
        const float f = V.toFloat();
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return bits;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        // Text has no 32-bit value of its own: show its first four bytes.
        QByteArray bytes = V.metaType().id() == QMetaType::QString ? V.toString().toUtf8() : V.toByteArray();
        // Four zero bytes make the copy below valid for a text shorter than four bytes, even an
        // empty one. "AB" becomes 41 42 00 00 and reads as 00004241.
        bytes.append(4, '\0');
        std::uint32_t v;
        std::memcpy(&v, bytes.constData(), 4);
        return v;
    }
    case QMetaType::QChar:
        return V.toChar().unicode();
    case QMetaType::VoidStar:
        return std::uint32_t(reinterpret_cast<quintptr>(V.value<void*>()));
    default:
        if (V.metaType().flags() & QMetaType::PointerToQObject)
            return std::uint32_t(reinterpret_cast<quintptr>(V.value<QObject*>()));
        // The integer types end here and keep their low 32 bits, so an int of -1 shows as
        // FFFFFFFF. A value that cannot be converted to a number shows as 0.
        return std::uint32_t(V.toULongLong());
    }
}

// ---- published properties through the meta-object ---------------------------------------------

enum class TPropKind { Integer, Char, WChar, Enumeration, Boolean, Float, String, Variant, Set, Object,
                       Array, Record, Other };

// Sorts a property into the kind that decides how both writers below print it. The order matters:
// enumerations are asked for first, because their type ids match none of the built-in cases and
// would end as Other.
TPropKind KindOf(const QMetaProperty& P)
{
    if (P.isEnumType())
        return P.isFlagType() ? TPropKind::Set : TPropKind::Enumeration;
    const QMetaType mt = P.metaType();
    switch (mt.id()) {
    case QMetaType::Bool:
        return TPropKind::Boolean;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::LongLong: case QMetaType::ULongLong: case QMetaType::Short: case QMetaType::UShort:
        return TPropKind::Integer;
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
        return TPropKind::Char;
    case QMetaType::QChar:
        return TPropKind::WChar;
    case QMetaType::Double: case QMetaType::Float:
        return TPropKind::Float;
    case QMetaType::QString: case QMetaType::QByteArray:
        return TPropKind::String;
    case QMetaType::QVariant:
        return TPropKind::Variant;
    case QMetaType::QPoint: case QMetaType::QPointF: case QMetaType::QSize: case QMetaType::QSizeF:
    case QMetaType::QRect: case QMetaType::QRectF: case QMetaType::QLine: case QMetaType::QLineF:
        return TPropKind::Record;
    default:
        break;
    }
    if (mt.flags() & QMetaType::PointerToQObject)
        return TPropKind::Object;
    if (mt.flags() & QMetaType::IsGadget)
        return TPropKind::Record;
    // Asked last, after text has been sorted out by its type id: what can still be walked as a
    // sequence, such as a QStringList, counts as an array, and both writers leave it out.
    if (QMetaType::canView(mt, QMetaType::fromType<QSequentialIterable>()))
        return TPropKind::Array;
    return TPropKind::Other;
}

// Declared class name of an object property ("TFont", not "TFont*").
String DeclaredClassName(const QMetaProperty& P)
{
    // The meta-object names the class itself. Without one, the type name is used with its star
    // removed, so "TFont*" still becomes "TFont".
    if (const QMetaObject* mo = P.metaType().metaObject())
        return QString::fromLatin1(mo->className());
    String name = QString::fromLatin1(P.typeName());
    name.remove(u'*');
    return name.trimmed();
}

// Prefers the class library's own name for the object; a plain QObject, which fails the cast,
// gives its meta-object's name.
String ObjectClassName(QObject* O)
{
    if (auto* t = dynamic_cast<TObject*>(O))
        return t->ClassName();
    return QString::fromLatin1(O->metaObject()->className());
}

// Appends one or more lines for each property and calls itself for objects that are not
// components. Path holds the objects between the start and the current one, not all those seen: a
// cycle is cut, but an object reached along two separate branches is written twice.
void DumpProps(QObject* AObject, QStringList& Lines, int Depth, QSet<QObject*>& Path)
{
    Path.insert(AObject);
    const QMetaObject* mo = AObject->metaObject();
    // Two spaces for each level. The marks "+ " and "* " used further down are as wide as the two
    // blanks in head, so the property names stay in one column.
    const String indent(2 * Depth, u' ');
    // QObject's own objectName is not a published property of the class library's classes.
    for (int i = QObject::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        const TPropKind kind = KindOf(p);
        if (kind == TPropKind::Array || kind == TPropKind::Record)
            continue;
        const String name = QString::fromLatin1(p.name());
        const String head = indent + QStringLiteral("  ") + name;
        // The try block covers one property, so a getter that throws costs a single marker line
        // and the loop goes on with the next one.
        try {
            if (!p.isReadable()) {
                Lines << head + QStringLiteral(" = <") + QString::fromLatin1(p.typeName())
                             + QStringLiteral("> (can't be read)");
                continue;
            }
            const QVariant v = p.read(AObject);
            switch (kind) {
            case TPropKind::Integer:
                Lines << head + QStringLiteral(" = ") + v.toString();
                break;
            case TPropKind::Char:
                // Written as a code, not as a character, so control characters stay readable: a
                // char of value 65 gives "#$41", and a QChar of the same value gives "#$0041"
                // below.
                Lines << head + QStringLiteral(" = #$") + IntToHex(std::uint8_t(v.toInt()), 2);
                break;
            case TPropKind::WChar:
                Lines << head + QStringLiteral(" = #$") + IntToHex(v.toChar().unicode(), 4);
                break;
            case TPropKind::Boolean:
                Lines << head + (v.toBool() ? QStringLiteral(" = True") : QStringLiteral(" = False"));
                break;
            case TPropKind::Enumeration: {
                // valueToKey returns null for a value without a key of its own; the variant's own
                // text is written then.
                const char* key = p.enumerator().valueToKey(v.toInt());
                Lines << head + QStringLiteral(" = ") + (key ? QString::fromLatin1(key) : v.toString());
                break;
            }
            case TPropKind::Float:
                Lines << head + QStringLiteral(" = ") + Format(QStringLiteral("%n"), v.toDouble());
                break;
            case TPropKind::String:
                Lines << head + QStringLiteral(" = '") + v.toString() + QStringLiteral("'");
                break;
            case TPropKind::Variant:
                Lines << head + QStringLiteral(" = ") + v.toString();
                break;
            case TPropKind::Set: {
                const QMetaEnum e = p.enumerator();
                const int value = v.toInt();
                Lines << indent + QStringLiteral("+ ") + name + QStringLiteral(" = [")
                             + QString::fromLatin1(e.name()) + QStringLiteral("]");
                for (int k = 0; k < e.keyCount(); ++k) {
                    const int bit = e.value(k);
                    // A key of value 0 would pass the mask test below for any set, so it is left
                    // out.
                    if (bit == 0)
                        continue;
                    // The whole mask has to be present: for a key of value 3, a set holding only 1
                    // is reported as False.
                    Lines << indent + QStringLiteral("    ") + QString::fromLatin1(e.key(k))
                                 + ((value & bit) == bit ? QStringLiteral(" = True") : QStringLiteral(" = False"));
                }
                break;
            }
            case TPropKind::Object: {
                QObject* o = v.value<QObject*>();
                const String cls = DeclaredClassName(p);
                if (!o) {
                    Lines << head + QStringLiteral(" = <") + cls + QStringLiteral("> (not assigned)");
                } else if (auto* c = qobject_cast<TComponent*>(o)) {
                    // Another component is only named, not entered; following such references
                    // could pull a whole form into one message.
                    Lines << head + QStringLiteral(" = <") + cls + QStringLiteral(">: ") + c->Name();
                } else {
                    Lines << indent + QStringLiteral("* ") + name + QStringLiteral(" = <") + cls + QStringLiteral(">");
                    // An object already being dumped further up would recurse without end.
                    if (!Path.contains(o))
                        DumpProps(o, Lines, Depth + 1, Path);
                }
                break;
            }
            case TPropKind::Other:
            default:
                Lines << head + QStringLiteral(" = <") + QString::fromLatin1(p.typeName())
                             + QStringLiteral("> (tkUnknown)");
                break;
            }
        } catch (...) {
            // Lines added before the exception stay in the list, so a set or a sub-object may
            // appear with part of its contents above this marker.
            Lines << QStringLiteral("*** Exception triggered ***");
        }
    }
    // Taking the object out again is what makes Path a chain: a later sibling that refers to the
    // same object may write it out in full.
    Path.remove(AObject);
}

// ---- component text form ------------------------------------------------------------------------

String QuoteDfmString(const String& S)
{
    // Printable ASCII goes between quotes (a quote doubled); anything else is written as #code,
    // so the text form stays plain ASCII whatever the value holds.
    if (S.isEmpty())
        return QStringLiteral("''");
    String out;
    bool inQuotes = false;
    // Works on UTF-16 units, so a character beyond the basic plane comes out as two codes. It's
    // followed by a carriage return becomes 'It''s'#13, and a lone line break becomes #13#10
    // without quotes.
    for (QChar c : S) {
        const ushort u = c.unicode();
        if (u >= 32 && u < 127) {
            if (!inQuotes) {
                out += u'\'';
                inQuotes = true;
            }
            if (u == '\'')
                out += u'\'';
            out += c;
        } else {
            // The quote must be closed before a code, or the code would be read as part of the
            // quoted text.
            if (inQuotes) {
                out += u'\'';
                inQuotes = false;
            }
            out += u'#' + String::number(u);
        }
    }
    // A text ending in a printable character still has its quote open here.
    if (inQuotes)
        out += u'\'';
    return out;
}

// Writes the "name = value" lines of one object. Prefix collects the path to a sub-object: for a
// property Font it becomes "Font.", so its Size is written as "Font.Size" at the same indentation
// as the owner's own lines. Path cuts cycles as in DumpProps.
void WriteDfmProps(QObject* AObject, const String& Prefix, const String& Indent, TComponent* Root,
                   QStringList& Lines, QSet<QObject*>& Path)
{
    Path.insert(AObject);
    const QMetaObject* mo = AObject->metaObject();
    for (int i = QObject::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        const String name = QString::fromLatin1(p.name());
        // The component's name already stands in its "object" line. The test on Prefix keeps a
        // property called Name when it belongs to a sub-object.
        if (Prefix.isEmpty() && name == QLatin1String("Name") && qobject_cast<TComponent*>(AObject))
            continue;
        const TPropKind kind = KindOf(p);
        // Only values with a text form here that the class marks as stored are written; the rest
        // disappear without a line.
        if (!p.isReadable() || !p.isStored() || kind == TPropKind::Array || kind == TPropKind::Record
            || kind == TPropKind::Other)
            continue;
        // A read-only value could not be set again from the text. A read-only object property is
        // kept, because the object's own properties may still be writable.
        if (kind != TPropKind::Object && !p.isWritable())
            continue;
        String value;
        try {
            const QVariant v = p.read(AObject);
            switch (kind) {
            case TPropKind::Integer: value = v.toString(); break;
            case TPropKind::Boolean: value = v.toBool() ? QStringLiteral("True") : QStringLiteral("False"); break;
            // The byte is taken as a Latin-1 code, so 233 is written as #233.
            case TPropKind::Char: value = QuoteDfmString(QString(QChar(std::uint8_t(v.toInt())))); break;
            case TPropKind::WChar: value = QuoteDfmString(QString(v.toChar())); break;
            case TPropKind::Enumeration: {
                const char* key = p.enumerator().valueToKey(v.toInt());
                value = key ? QString::fromLatin1(key) : v.toString();
                break;
            }
            case TPropKind::Set: {
                const QMetaEnum e = p.enumerator();
                QStringList members;
                // Uses the same rule as the property dump: zero keys are left out and a mask
                // counts only when all its bits are set, giving for example [akLeft, akTop].
                for (int k = 0; k < e.keyCount(); ++k)
                    if (e.value(k) != 0 && (v.toInt() & e.value(k)) == e.value(k))
                        members << QString::fromLatin1(e.key(k));
                value = QStringLiteral("[") + members.join(QStringLiteral(", ")) + QStringLiteral("]");
                break;
            }
            case TPropKind::Float: value = FloatToStr(v.toDouble()); break;
            case TPropKind::String: value = QuoteDfmString(v.toString()); break;
            case TPropKind::Variant: value = QuoteDfmString(v.toString()); break;
            case TPropKind::Object: {
                QObject* o = v.value<QObject*>();
                if (!o)
                    continue;
                if (auto* c = qobject_cast<TComponent*>(o)) {
                    // A reference is written by name, so an unnamed component cannot be expressed
                    // and the property is dropped.
                    if (c->Name().isEmpty())
                        continue;
                    // A component owned by something other than Root gets its owner's name in
                    // front, as in "DataModule1.Source1"; one owned by Root needs only its own
                    // name. An owner without a name is left out.
                    value = (c->Owner() && c->Owner() != Root && !c->Owner()->Name().isEmpty())
                        ? c->Owner()->Name() + u'.' + c->Name()
                        : c->Name();
                } else {
                    if (!Path.contains(o))
                        WriteDfmProps(o, Prefix + name + u'.', Indent, Root, Lines, Path);
                    // The nested call has already written its own lines, so the "name = value"
                    // line at the end of the loop must be skipped.
                    continue;
                }
                break;
            }
            default:
                continue;
            }
        } catch (...) {
            // In contrast to the property dump, a getter that throws leaves no trace, so the
            // component text holds no line that is not a property.
            continue;
        }
        Lines << Indent + Prefix + name + QStringLiteral(" = ") + value;
    }
    Path.remove(AObject);
}

// Writes the header, the properties, the owned components and "end", two spaces deeper at each
// level. It nests by ownership, not by visual parent, and passes the same Root down so that
// references are qualified the same way at each depth.
void WriteDfmObject(TComponent* AComponent, const String& Indent, TComponent* Root, QStringList& Lines)
{
    const String cls = AComponent->ClassName();
    Lines << Indent + QStringLiteral("object ")
                 + (AComponent->Name().isEmpty() ? cls : AComponent->Name() + QStringLiteral(": ") + cls);
    // Each component starts with an empty chain, since its owned components are reached through
    // this method and not through WriteDfmProps.
    QSet<QObject*> path;
    WriteDfmProps(AComponent, {}, Indent + QStringLiteral("  "), Root, Lines, path);
    for (int i = 0; i < AComponent->ComponentCount(); ++i)
        WriteDfmObject(AComponent->Components(i), Indent + QStringLiteral("  "), Root, Lines);
    Lines << Indent + QStringLiteral("end");
}

}  // namespace

// The tracer's constructor calls this factory once. The process-wide tracer is created while this
// unit's static objects are set up, so a factory assigned afterwards does not change its channel;
// null gives a tracer without one.
TDebugChannelClass DbgChannelClass = MakeMapFileChannel;

// -------------------------------------------------------------------------------------------------

struct TDebugTracer::TTimeMark {
    // Padded with zeros and without a terminator when the tag fills all eight bytes, so it must be
    // compared by length and not as a C string.
    char Key[8] = {};
    std::uint32_t StartCount = 0;
    // Cycle counter at the latest start; a new start with the same tag overwrites it.
    std::uint64_t LastStart = 0;
    // Total of the start/stop pairs so far in cycles, with the measured overhead already taken
    // off.
    std::uint64_t Accumulated = 0;
};

namespace {

// Gives exactly eight bytes, as the comparison and the copy into Key require. Tags that agree in
// their first eight bytes share one mark: "LoadPage1" and "LoadPage2" both become "LoadPage".
QByteArray TimeMarkKey(const String& ATag)
{
    QByteArray key = CutUtf8(ToAnsi(ATag), 8);
    key.append(8 - key.size(), '\0');
    return key;
}

String NumberedTag(int ANumber)
{
    // 12 gives "#12". From eight digits on the end is lost: 12345678 and 12345679 both give
    // "#1234567" and so share a mark.
    return (QStringLiteral("#") + String::number(ANumber)).left(8);
}

}  // namespace

// The channel is created with automatic flush on, so after a record is sent the writer waits
// briefly for the viewer to have read it.
TDebugTracer::TDebugTracer()
{
    if (DbgChannelClass)
        FChannel = DbgChannelClass(true);
}

TDebugTracer::~TDebugTracer()
{
    std::lock_guard lock(FLock);
    CloseDumpFile();
    FChannel.reset();
    FTimes.clear();
}

// Returns a copy made under the lock, because a logging thread may be replacing the filter with
// the viewer's settings at that moment.
TDebugFilter TDebugTracer::Filter() const
{
    std::lock_guard lock(FLock);
    return FFilter;
}

// The value set here holds until the viewer reports a changed filter; the next message then
// overwrites it.
void TDebugTracer::SetFilter(const TDebugFilter& Value)
{
    std::lock_guard lock(FLock);
    FFilter = Value;
}

bool TDebugTracer::DumpToFile() const
{
    std::lock_guard lock(FLock);
    return FDumpToFile;
}

void TDebugTracer::SetDumpToFile(bool Value)
{
    std::lock_guard lock(FLock);
    if (Value == FDumpToFile)
        return;
    // The flag states the wish, not the result: if the file cannot be opened it stays true,
    // FDumpFile stays negative, and records skip the file.
    FDumpToFile = Value;
    if (Value)
        OpenDumpFile();
    else
        CloseDumpFile();
}

String TDebugTracer::DumpFileName() const
{
    std::lock_guard lock(FLock);
    return FDumpFileName;
}

void TDebugTracer::SetDumpFileName(const String& Value)
{
    std::lock_guard lock(FLock);
    if (Value == FDumpFileName)
        return;
    FDumpFileName = Value;
    // With dumping on, the change takes effect at once by closing the old file and opening the new
    // one; with it off, the name waits until dumping is switched on.
    if (FDumpToFile) {
        CloseDumpFile();
        OpenDumpFile();
    }
}

bool TDebugTracer::UseAppend() const
{
    std::lock_guard lock(FLock);
    return FUseAppend;
}

void TDebugTracer::SetUseAppend(bool Value)
{
    std::lock_guard lock(FLock);
    // Read when the file is opened and again at its first record. Once a record is written, a
    // change waits for the next opening.
    FUseAppend = Value;
}

// The caller holds FLock and has closed any earlier file. On failure the method simply returns,
// and logging goes on without a dump.
void TDebugTracer::OpenDumpFile()
{
    const String name = FDumpFileName.isEmpty() ? QStringLiteral("DbTraceDump.cdd") : FDumpFileName;
    // O_TRUNC is left out on purpose: at this point the lock is not yet held, and truncating would
    // wipe a file another process is still writing. O_CLOEXEC keeps a started program from
    // inheriting the descriptor and with it the lock.
    const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    // Other writers are excluded, as a file opened without write sharing would be.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    ::lseek(fd, 0, FUseAppend ? SEEK_END : SEEK_SET);
    FDumpFile = fd;
    // Defers emptying the file to the first record, so opening a dump and logging nothing leaves
    // the old contents in place.
    FAfterFirstWrite = false;
}

void TDebugTracer::CloseDumpFile()
{
    if (FDumpFile >= 0)
        ::close(FDumpFile);
    FDumpFile = -1;
}

// Needs FLock held and an open file. The first record after opening either moves to the end or
// empties the file; later ones follow on from the current position.
void TDebugTracer::WriteDumpFile(const QByteArray& ARecord)
{
    if (!FAfterFirstWrite) {
        if (FUseAppend) {
            ::lseek(FDumpFile, 0, SEEK_END);
        } else {
            // The flag is still false when this fails, so the record is dropped and the next one
            // tries again to empty the file.
            if (::ftruncate(FDumpFile, 0) != 0)
                return;
            ::lseek(FDumpFile, 0, SEEK_SET);
        }
        FAfterFirstWrite = true;
    }
    const char* p = ARecord.constData();
    qsizetype left = ARecord.size();
    // write may take only part of the data, so the loop continues with the rest. An interrupted
    // call is repeated; another error gives up and leaves the record cut short.
    while (left > 0) {
        const ssize_t n = ::write(FDumpFile, p, std::size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= n;
    }
}

void TDebugTracer::StartDebugViewer()
{
    TDebugChannel* channel;
    {
        std::lock_guard lock(FLock);
        // Only the pointer is fetched under the lock. Starting the viewer may wait several seconds
        // for its start event, and holding FLock that long would stop all logging threads.
        channel = FChannel.get();
    }
    if (channel)
        channel->StartDebugViewer();
}

void TDebugTracer::AddFilterExceptClass(const String& EClassName)
{
    std::lock_guard lock(FLock);
    // Duplicates are kept: a name added twice has to be removed twice.
    FExceptFilter.push_back(EClassName);
}

void TDebugTracer::RemoveFilterExceptClass(const String& EClassName)
{
    std::lock_guard lock(FLock);
    const auto it = std::find(FExceptFilter.begin(), FExceptFilter.end(), EClassName);
    if (it != FExceptFilter.end())
        FExceptFilter.erase(it);
}

QStringList TDebugTracer::FilterExceptClasses() const
{
    std::lock_guard lock(FLock);
    return QStringList(FExceptFilter.begin(), FExceptFilter.end());
}

void TDebugTracer::EvaluateObject(TObject*) {}
void TDebugTracer::EvaluateObject(const void*) {}

// ---- indentation --------------------------------------------------------------------------------

int TDebugTracer::CurrentIndent()
{
    const std::uint32_t tid = std::uint32_t(::gettid());
    std::lock_guard lock(FCSThrdId);
    // The two lists run in parallel: index i of both belongs to the same thread, so they must grow
    // together, as in the two lines after the loop.
    for (std::size_t i = 0; i < FThrdIDList.size(); ++i)
        if (FThrdIDList[i] == tid)
            return FIndentList[i];
    FThrdIDList.push_back(tid);
    FIndentList.push_back(0);
    return 0;
}

void TDebugTracer::ChangeIndent(int Delta)
{
    // Must come before the lock below, since it takes the same lock itself.
    CurrentIndent();  // adds the thread when it is new
    const std::uint32_t tid = std::uint32_t(::gettid());
    std::lock_guard lock(FCSThrdId);
    for (std::size_t i = 0; i < FThrdIDList.size(); ++i)
        if (FThrdIDList[i] == tid) {
            // Stops at zero, so a LogLeave without its LogEnter cannot push the indentation below
            // the left edge.
            FIndentList[i] = std::max(0, FIndentList[i] + Delta);
            return;
        }
}

// ---- the message path ---------------------------------------------------------------------------

bool TDebugTracer::PassesFilter(const QByteArray& ATag, int ALevel, TDbgMsgType AType) const
{
    if (!FFilter.Enabled())
        return true;
    // Higher numbers are more detailed: with a filter level of 3, a message of level 3 passes and
    // one of level 4 is dropped.
    if (ALevel > FFilter.Level())
        return false;
    // A type mask of 0 means no restriction by type.
    if (FFilter.MsgTypes() != 0 && !DbgMsgTypeIn(AType, FFilter.MsgTypes()))
        return false;
    if (!FFilter.Tag().isEmpty()) {
        const QByteArray want = ToAnsi(FFilter.Tag());
        // Tests the uncut message tag. A tag longer than eight bytes is refused even if its first
        // eight match the filter, although the record would carry just those eight. Case is
        // ignored for ASCII letters.
        return ATag.size() <= 8 && ATag.compare(want, Qt::CaseInsensitive) == 0;
    }
    return true;
}

// The common end of all logging. The steps depend on each other: attach to the viewer, fetch its
// filter, test the message, build the record, send it. AText must already be in its final byte
// form, since memory dumps pass through here too.
void TDebugTracer::OutputMessage(const QByteArray& AText, const String& ATag, int ALevel, TDbgMsgType AType,
                                 Int64 CPUPeriod)
{
    const std::uint32_t threadId = std::uint32_t(::gettid());
    // Fetched before FLock is taken, so the indentation lock and FLock are not nested here.
    const int indent = CurrentIndent();

    // exchange lets exactly one thread start the viewer, while others go on without waiting for
    // it. This has to stand before FLock is taken, as StartDebugViewer locks it itself.
    if (FAutoStart && !FIgnoreViewer && !FViewerAutoStartCalled.exchange(true))
        StartDebugViewer();
    // Counts messages dropped further down too; FPostedMessageCount counts those handed to the
    // channel.
    ++FMessageCount;

    std::lock_guard lock(FLock);
    if (!FActive || !FChannel || !FChannel->Active())
        return;
    // Attaches to the viewer's area or checks the one already mapped, so it must come before the
    // filter flag in that area is read. Without a viewer the message ends here, before the dump
    // file as well.
    if (!FChannel->IsReady())
        return;
    // Done before the test below, so a filter just changed in the viewer already applies to this
    // message.
    if (FChannel->CheckFilterChanged())
        FChannel->RefreshFilter(&FFilter);
    const QByteArray tag = ToAnsi(ATag);
    if (!PassesFilter(tag, ALevel, AType))
        return;

    using namespace DbTraceRecord;
    const QByteArray text = AText.left(qsizetype(MaxText));
    const QByteArray tag8 = CutUtf8(tag, int(TagSize));
    // The zero fill matters: a short tag, a four-byte tick count and an unknown stamp kind leave
    // bytes that are not written below. A text of 5 bytes gives a record of 48 + 5 = 53 bytes.
    QByteArray record(qsizetype(HeaderSize) + text.size(), '\0');
    PutU32(record, OffLength, std::uint32_t(record.size()));
    PutU32(record, OffLevel, std::uint32_t(ALevel));
    PutU32(record, OffIndent, std::uint32_t(indent));
    PutU32(record, OffProcessId, std::uint32_t(::getpid()));
    PutU32(record, OffThreadId, threadId);
    std::memcpy(record.data() + OffTag, tag8.constData(), std::size_t(tag8.size()));
    PutU32(record, OffMsgType, std::uint32_t(AType));
    // The field is four bytes wide, so only the low 32 bits of the cycle count travel.
    PutU32(record, OffCPUPeriod, std::uint32_t(std::uint64_t(CPUPeriod)));
    // Read once into a local, so the kind stored in the record and the stamp written below agree
    // even if the global changes in between.
    const int kind = DbgTimeStampKind;
    PutU32(record, OffTimeStampKind, std::uint32_t(kind));
    if (kind == 1) {
        const double stamp = Now();
        std::memcpy(record.data() + OffTimeStamp, &stamp, 8);
    } else if (kind == 2) {
        PutU32(record, OffTimeStamp, GetTickCount());
    } else if (kind == 3) {
        const std::uint64_t stamp = CycleCounter();
        std::memcpy(record.data() + OffTimeStamp, &stamp, 8);
    }
    std::memcpy(record.data() + HeaderSize, text.constData(), std::size_t(text.size()));

    // Checked again because the viewer may have gone since the first check; IsReady then drops the
    // old area instead of writing to one nobody reads.
    if (FChannel->Active() && FChannel->IsReady()) {
        FChannel->SendContent(record.constData(), std::size_t(record.size()));
        // SendContent reports no result, so this counts records handed over, not records the
        // viewer received.
        ++FPostedMessageCount;
    }
    // The dump file gets the same bytes as the viewer, without any separator: the length at the
    // start of a record tells where the next one begins.
    if (FDumpToFile && !FIgnoreViewer && FDumpFile >= 0)
        WriteDumpFile(record);
}

void TDebugTracer::LogFull(const String& AMsg, const String& ATag, int ALevel, TDbgMsgType AType, Int64 CPUPeriod)
{
    // An empty text is dropped here and not even counted, so callers that want a bare marker must
    // supply some text.
    if (AMsg.isEmpty())
        return;
    // Cuts between characters at 4096 bytes, so the plain byte cut in OutputMessage finds nothing
    // left to remove.
    OutputMessage(CutUtf8(ToAnsi(AMsg), int(DbTraceRecord::MaxText)), ATag, ALevel, AType, CPUPeriod);
}

// ---- the Log family -----------------------------------------------------------------------------

void TDebugTracer::LogMsg(const String& AMsg) { LogFull(AMsg, DbgDefaultTag, DbgDefaultLevel, DbgDefaultMsgType, 0); }
// The variants differ only in which of tag, level and type the caller gives. The others come from
// the DbgDefault globals, and the CPU period is 0 throughout.
void TDebugTracer::LogMsgWithTag(const String& AMsg, const String& ATag) { LogFull(AMsg, ATag, DbgDefaultLevel, DbgDefaultMsgType, 0); }
void TDebugTracer::LogMsgWithLevel(const String& AMsg, int ALevel) { LogFull(AMsg, DbgDefaultTag, ALevel, DbgDefaultMsgType, 0); }
void TDebugTracer::LogMsgWithType(const String& AMsg, TDbgMsgType AType) { LogFull(AMsg, DbgDefaultTag, DbgDefaultLevel, AType, 0); }
void TDebugTracer::LogMsgWithTagLevel(const String& AMsg, const String& ATag, int ALevel) { LogFull(AMsg, ATag, ALevel, DbgDefaultMsgType, 0); }
void TDebugTracer::LogMsgWithLevelType(const String& AMsg, int ALevel, TDbgMsgType AType) { LogFull(AMsg, DbgDefaultTag, ALevel, AType, 0); }
void TDebugTracer::LogMsgWithTypeTag(const String& AMsg, TDbgMsgType AType, const String& ATag) { LogFull(AMsg, ATag, DbgDefaultLevel, AType, 0); }

// Keeps a faulty log call from throwing into the code being traced: if Format fails, the format
// string and the arguments' first 32 bits become the message. For "%d" with the text "AB" that
// ends in "Hex Params: 00004241".
String TDebugTracer::FormatSafely(const String& AFormat, const QVariantList& Args)
{
    try {
        return Format(AFormat, Args);
    } catch (const std::exception&) {
        String text = QStringLiteral("Format Error! Format String: ") + AFormat + QStringLiteral(". ");
        if (!Args.isEmpty()) {
            text += LineBreak + QStringLiteral("Hex Params:");
            for (const QVariant& arg : Args)
                text += u' ' + IntToHex(First32Bits(arg), 8);
        }
        return text;
    }
}

void TDebugTracer::LogFmt(const String& AFormat, const QVariantList& Args) { LogMsg(FormatSafely(AFormat, Args)); }
void TDebugTracer::LogFmtWithTag(const String& AFormat, const QVariantList& Args, const String& ATag) { LogMsgWithTag(FormatSafely(AFormat, Args), ATag); }
void TDebugTracer::LogFmtWithLevel(const String& AFormat, const QVariantList& Args, int ALevel) { LogMsgWithLevel(FormatSafely(AFormat, Args), ALevel); }
void TDebugTracer::LogFmtWithType(const String& AFormat, const QVariantList& Args, TDbgMsgType AType) { LogMsgWithType(FormatSafely(AFormat, Args), AType); }
void TDebugTracer::LogMsgWarning(const String& AMsg) { LogMsgWithType(AMsg, cmtWarning); }
void TDebugTracer::LogMsgError(const String& AMsg) { LogMsgWithType(AMsg, cmtError); }
void TDebugTracer::LogErrorFmt(const String& AFormat, const QVariantList& Args) { LogMsgWithType(FormatSafely(AFormat, Args), cmtError); }

void TDebugTracer::LogLastError()
{
    // Saved first, because the calls that follow may set errno themselves.
    const int code = errno;
    String text;
    if (code != 0) {
        char buffer[256];
        // This is the GNU form of strerror_r: it may return a fixed string and leave the buffer
        // untouched, so the returned pointer must be used and not the buffer.
        const char* message = ::strerror_r(code, buffer, sizeof buffer);
        text = QStringLiteral("Last Error (Code: %1): %2").arg(code).arg(QString::fromLocal8Bit(message));
    } else {
        text = QStringLiteral("Unknown Error! ");
    }
    LogMsgWithType(text, cmtError);
}

// The dash is needed as text because LogFull drops an empty message; the type is what marks the
// separator.
void TDebugTracer::LogSeparator() { LogMsgWithType(QStringLiteral("-"), cmtSeparator); }

void TDebugTracer::LogEnter(const String& AProcName, const String& ATag)
{
    LogFull(QStringLiteral("Enter: ") + AProcName, ATag, DbgDefaultLevel, cmtEnterProc, 0);
    // Indents only after the message is sent. Together with LogLeave, which steps back before
    // sending, this puts the Enter and Leave lines at the same depth and the messages between them
    // one level deeper.
    ChangeIndent(+1);
}

void TDebugTracer::LogLeave(const String& AProcName, const String& ATag)
{
    ChangeIndent(-1);
    LogFull(QStringLiteral("Leave: ") + AProcName, ATag, DbgDefaultLevel, cmtLeaveProc, 0);
}

void TDebugTracer::LogAssigned(const void* Value, const String& AMsg)
{
    const String state = Value ? QStringLiteral("Assigned: ") : QStringLiteral("Unassigned: ");
    LogMsg(state + (AMsg.isEmpty() ? QStringLiteral("a Pointer.") : AMsg));
}

void TDebugTracer::LogBoolean(bool Value, const String& AMsg)
{
    const String state = Value ? QStringLiteral("True: ") : QStringLiteral("False: ");
    LogMsg(state + (AMsg.isEmpty() ? QStringLiteral("a Boolean Value.") : AMsg));
}

void TDebugTracer::LogInteger(int Value, const String& AMsg)
{
    LogMsg(AMsg.isEmpty() ? QStringLiteral("Integer: ") + IntToStr(Value) : AMsg + u' ' + IntToStr(Value));
}

void TDebugTracer::LogChar(QChar Value, const String& AMsg)
{
    // For the letter A the text ends in 'A'(65/$41).
    const int code = Value.unicode();
    const String tail = u'\'' + String(Value) + QStringLiteral("'(") + IntToStr(code) + QStringLiteral("/$")
        + IntToHex(code, 2) + u')';
    LogMsg(AMsg.isEmpty() ? QStringLiteral("Char: ") + tail : AMsg + u' ' + tail);
}

void TDebugTracer::LogFloat(double Value, const String& AMsg)
{
    // General format with 15 significant digits, about as many as a double holds reliably.
    const String text = FloatToStrF(Value, ffGeneral, 15, 0);
    LogMsg(AMsg.isEmpty() ? QStringLiteral("Float: ") + text : AMsg + u' ' + text);
}

void TDebugTracer::LogColor(TColor Color, const String& AMsg)
{
    const String text = ColorText(Color);
    LogMsg(AMsg.isEmpty() ? QStringLiteral("Color: ") + text : AMsg + u' ' + text);
}

void TDebugTracer::LogDateTime(TDateTime Value, const String& AMsg)
{
    LogDateTimeFmt(Value, QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), AMsg);
}

void TDebugTracer::LogDateTimeFmt(TDateTime Value, const String& AFormat, const String& AMsg)
{
    const String text = FormatDateTime(AFormat, Value);
    // AMsg is joined to the value without a space, unlike in the neighbouring methods, so the
    // caller brings its own separator.
    LogMsg(AMsg.isEmpty() ? QStringLiteral("A Date/Time: ") + text : AMsg + text);
}

void TDebugTracer::LogPointer(const void* Value, const String& AMsg)
{
    const String head = AMsg.isEmpty() ? QStringLiteral("Pointer Address: ") : AMsg;
    LogMsg(head + QStringLiteral(" $") + IntToHex(reinterpret_cast<quintptr>(Value), 16));
}

void TDebugTracer::LogPoint(const TPoint& Point, const String& AMsg)
{
    LogMsg(AMsg.isEmpty() ? QStringLiteral("Point: ") + PointToText(Point) : AMsg + u' ' + PointToText(Point));
}

void TDebugTracer::LogRect(const TRect& Rect, const String& AMsg)
{
    LogMsg(AMsg.isEmpty() ? QStringLiteral("Rect: ") + RectToText(Rect) : AMsg + u' ' + RectToText(Rect));
}

void TDebugTracer::LogStrings(const TStrings* Strings, const String& AMsg)
{
    // Null gives an empty text; without AMsg the message is then empty and LogFull drops it.
    const String lines = Strings ? Strings->Text() : String();
    LogMsg(AMsg.isEmpty() ? lines : AMsg + LineBreak + lines);
}

void TDebugTracer::LogMemDump(const void* Address, int Count)
{
    if (!Address || Count <= 0)
        return;
    // At most 4096 bytes are copied from the address; the caller must make sure that this many, or
    // Count if smaller, can be read.
    const int n = std::min<int>(Count, int(DbTraceRecord::MaxText));
    // Goes past LogFull because the bytes are not text: a cut at a character boundary could drop
    // bytes from the end of the dump.
    OutputMessage(QByteArray(static_cast<const char*>(Address), n), DbgDefaultTag, DbgDefaultLevel,
                  cmtMemoryDump, 0);
}

void TDebugTracer::LogVirtualKey(int KeyCode) { LogVirtualKeyWithTag(KeyCode, DbgDefaultTag); }

void TDebugTracer::LogVirtualKeyWithTag(int KeyCode, const String& ATag)
{
    // Code 13 gives "VirtualKey: 13($0D), VK_RETURN".
    LogMsgWithTag(QStringLiteral("VirtualKey: ") + IntToStr(KeyCode) + QStringLiteral("($") + IntToHex(KeyCode, 2)
                      + QStringLiteral("), ") + VirtualKeyName(KeyCode),
                  ATag);
}

// A null object still produces a message: its address as zeros, followed by the exception marker.
// If the dump throws, the lines collected so far are sent with that marker at the end.
void TDebugTracer::SendObject(QObject* AObject, const String& APrefix, const String& ATag)
{
    QStringList lines;
    lines << APrefix + IntToHex(reinterpret_cast<quintptr>(AObject), 16);
    if (AObject) {
        try {
            DumpObjectProps(AObject, lines, 0);
        } catch (...) {
            lines << QStringLiteral("*** Exception ***");
        }
    } else {
        lines << QStringLiteral("*** Exception ***");
    }
    LogFull(lines.join(LineBreak), ATag, DbgDefaultLevel, cmtObject, 0);
}

void TDebugTracer::LogObject(QObject* AObject) { SendObject(AObject, QStringLiteral("Object: $"), DbgDefaultTag); }
void TDebugTracer::LogObjectWithTag(QObject* AObject, const String& ATag) { SendObject(AObject, QStringLiteral("Object: $"), ATag); }

// The items come through the callback AItem, so the tracer need not know the collection's type.
// Exceptions from the callback are caught here, which keeps the lines already collected.
void TDebugTracer::SendCollection(const void* Address, const String& AClassName, int ACount,
                                  const std::function<QObject*(int)>& AItem, const String& ATag)
{
    QStringList lines;
    if (Address && AItem) {
        try {
            DumpCollection(Address, AClassName, ACount, AItem, lines);
        } catch (...) {
            lines << QStringLiteral("*** Exception ***");
        }
    } else {
        lines << QStringLiteral("*** Exception ***");
    }
    LogFull(lines.join(LineBreak), ATag, DbgDefaultLevel, cmtObject, 0);
}

void TDebugTracer::LogComponent(TComponent* AComponent) { LogComponentWithTag(AComponent, DbgDefaultTag); }

void TDebugTracer::LogComponentWithTag(TComponent* AComponent, const String& ATag)
{
    if (!AComponent) {
        LogFull(QStringLiteral("Component is nil."), ATag, DbgDefaultLevel, cmtComponent, 0);
        return;
    }
    // A large form exceeds the limit easily; its text is then cut off at 4096 bytes and lacks the
    // closing "end" lines.
    const QByteArray text = ToAnsi(ComponentToText(AComponent)).left(qsizetype(DbTraceRecord::MaxText));
    OutputMessage(text, ATag, DbgDefaultLevel, cmtComponent, 0);
}

// ---- time marks ---------------------------------------------------------------------------------

TDebugTracer::TTimeMark* TDebugTracer::LookupTimeMark(const QByteArray& AKey)
{
    // The caller holds FLock, and AKey must come from TimeMarkKey, since eight bytes are compared
    // whatever the tag's length.
    for (const auto& mark : FTimes)
        if (std::memcmp(mark->Key, AKey.constData(), 8) == 0)
            return mark.get();
    return nullptr;
}

void TDebugTracer::StartTimeMark(const String& ATag, const String& AMsg)
{
    (void)AMsg;
    const QByteArray key = TimeMarkKey(ATag);
    std::lock_guard lock(FLock);
    TTimeMark* mark = LookupTimeMark(key);
    if (!mark) {
        // The mark is created at its first start and stays until the tracer is destroyed, so its
        // total grows over all later pairs with that tag.
        FTimes.push_back(std::make_unique<TTimeMark>());
        mark = FTimes.back().get();
        std::memcpy(mark->Key, key.constData(), 8);
    }
    ++mark->StartCount;
    // Read as the last step, so that the lock and the search above are not part of the measured
    // span.
    mark->LastStart = CycleCounter();
}

void TDebugTracer::StartTimeMark(int ANumber, const String& AMsg) { StartTimeMark(NumberedTag(ANumber), AMsg); }

void TDebugTracer::StopTimeMark(const String& ATag, const String& AMsg)
{
    // Read as the first step for the same reason: building the key and waiting for the lock must
    // not count.
    const std::uint64_t now = CycleCounter();
    const QByteArray key = TimeMarkKey(ATag);
    std::uint64_t accumulated;
    {
        std::lock_guard lock(FLock);
        TTimeMark* mark = LookupTimeMark(key);
        // A stop for a tag that was never started does nothing and logs nothing.
        if (!mark)
            return;
        // Measures from the latest start, which is not cleared here, so each stop needs its own
        // start. With an overhead of 200, a span of 1200 cycles adds 1000.
        const std::uint64_t elapsed = now - mark->LastStart;
        // A pair faster than the measured overhead adds nothing rather than wrapping round.
        if (elapsed > FTimeMarkOverhead)
            mark->Accumulated += elapsed - FTimeMarkOverhead;
        accumulated = mark->Accumulated;
    }
    // Reports the running total, not just this pair: two pairs of 1000 cycles log 1000 and then
    // 2000. The lock was released with the block above because OutputMessage takes it again.
    LogFull(AMsg.isEmpty() ? QStringLiteral("Stop Time Mark. ") : AMsg, ATag, DbgDefaultLevel, cmtTimeMarkStop,
            Int64(accumulated));
}

void TDebugTracer::StopTimeMark(int ANumber, const String& AMsg) { StopTimeMark(NumberedTag(ANumber), AMsg); }

// Measures what an empty start/stop pair costs by running a thousand of them, so that StopTimeMark
// can subtract it. The channel is switched off meanwhile, which ends each message in OutputMessage
// before it is sent.
void TDebugTracer::CalibrateTimeMarks()
{
    {
        std::lock_guard lock(FLock);
        if (FChannel)
            FChannel->SetActive(false);
    }
    // Keeps the trial messages from starting the viewer; the inactive channel alone would not, as
    // the automatic start is decided before the channel is looked at.
    FIgnoreViewer = true;
    for (int i = 0; i < 1000; ++i) {
        StartTimeMark(String());
        StopTimeMark(String(), QStringLiteral("Stop Time Mark. "));
    }
    FIgnoreViewer = false;
    // Removes the trial messages from the statistics, along with anything counted before the
    // calibration.
    FMessageCount = 0;
    FPostedMessageCount = 0;
    std::lock_guard lock(FLock);
    if (FChannel)
        FChannel->SetActive(true);
    // The trial pairs share one mark, so its total divided by their number is the average cost:
    // 150000 cycles give an overhead of 150.
    if (TTimeMark* mark = LookupTimeMark(TimeMarkKey(String())))
        FTimeMarkOverhead = std::uint32_t(mark->Accumulated / 1000);
}

// ---- the process-wide tracer --------------------------------------------------------------------

namespace {

std::atomic<TDebugTracer*> GTracer{nullptr};
std::mutex GTracerLock;

// Ties the tracer's life to the program's: the constructor creates and calibrates it at start-up,
// the destructor frees it at exit. The pointer is cleared before the delete, so GetDebugTracer
// does not return the freed object.
struct TDebugTraceUnit {
    TDebugTraceUnit() { GetDebugTracer()->CalibrateTimeMarks(); }
    ~TDebugTraceUnit() { delete GTracer.exchange(nullptr); }
};

}  // namespace

TDebugTracer* GetDebugTracer()
{
    // The usual path takes no lock. The acquire here pairs with the release below, so a thread
    // that sees the pointer also sees the fully built tracer.
    TDebugTracer* tracer = GTracer.load(std::memory_order_acquire);
    if (tracer)
        return tracer;
    std::lock_guard lock(GTracerLock);
    // Looks again under the lock, as another thread may have created the tracer in the meantime;
    // the mutex provides the ordering, so a relaxed load is enough.
    tracer = GTracer.load(std::memory_order_relaxed);
    if (!tracer) {
        tracer = new TDebugTracer;
        GTracer.store(tracer, std::memory_order_release);
    }
    return tracer;
}

void TraceCaughtException(const String& AWhere, const String& ATag)
{
    String what = QStringLiteral("an unknown exception");
    try {
        // Throws the exception now being handled once more to learn its type. The method may
        // therefore only be called from within a catch block; with no exception in flight, this
        // line ends the program.
        throw;
    } catch (const std::exception& e) {
        what = QString::fromUtf8(e.what());
    } catch (...) {
    }
    GetDebugTracer()->LogMsgWithTypeTag(AWhere + QStringLiteral(": ") + what, cmtException, ATag);
}

namespace {
// Declared after every unit-wide variable it uses, so they are ready when it runs.
TDebugTraceUnit GDebugTraceUnit;
}  // namespace

// ---- helpers ------------------------------------------------------------------------------------

String PointToText(const TPoint& P)
{
    return u'(' + IntToStr(P.X) + u',' + IntToStr(P.Y) + u')';
}

String RectToText(const TRect& R)
{
    // Written as two corner points: left 1, top 2, right 30, bottom 40 gives "((1,2),(30,40))".
    return u'(' + PointToText(TPoint{R.Left, R.Top}) + u',' + PointToText(TPoint{R.Right, R.Bottom}) + u')';
}

String VirtualKeyName(int KeyCode)
{
    static const struct {
        int Code;
        const char* Name;
    } names[] = {
        {1, "VK_LBUTTON"}, {2, "VK_RBUTTON"}, {3, "VK_CANCEL"}, {4, "VK_MBUTTON"}, {8, "VK_BACK"}, {9, "VK_TAB"},
        {12, "VK_CLEAR"}, {13, "VK_RETURN"}, {16, "VK_SHIFT"}, {17, "VK_CONTROL"}, {18, "VK_MENU"},
        {19, "VK_PAUSE"}, {20, "VK_CAPITAL"}, {21, "VK_KANA/VK_HANGUL"}, {23, "VK_JUNJA"}, {24, "VK_FINAL"},
        {25, "VK_HANJA/VK_KANJI"}, {27, "VK_ESCAPE"}, {28, "VK_CONVERT"}, {29, "VK_NONCONVERT"},
        {30, "VK_ACCEPT"}, {31, "VK_MODECHANGE"}, {32, "VK_SPACE"}, {33, "VK_PRIOR"}, {34, "VK_NEXT"},
        {35, "VK_END"}, {36, "VK_HOME"}, {37, "VK_LEFT"}, {38, "VK_UP"}, {39, "VK_RIGHT"}, {40, "VK_DOWN"},
        {41, "VK_SELECT"}, {42, "VK_PRINT"}, {43, "VK_EXECUTE"}, {44, "VK_SNAPSHOT"}, {45, "VK_INSERT"},
        {46, "VK_DELETE"}, {47, "VK_HELP"}, {91, "VK_LWIN"}, {92, "VK_RWIN"}, {93, "VK_APPS"},
        {106, "VK_MULTIPLY"}, {107, "VK_ADD"}, {108, "VK_SEPARATOR"}, {109, "VK_SUBTRACT"},
        {110, "VK_DECIMAL"}, {111, "VK_DIVIDE"}, {144, "VK_NUMLOCK"}, {145, "VK_SCROLL"},
        {160, "VK_LSHIFT"}, {161, "VK_RSHIFT"}, {162, "VK_LCONTROL"}, {163, "VK_RCONTROL"},
        {164, "VK_LMENU"}, {165, "VK_RMENU"}, {166, "VK_BROWSER_BACK"}, {167, "VK_BROWSER_FORWARD"},
        {168, "VK_BROWSER_REFRESH"}, {169, "VK_BROWSER_STOP"}, {170, "VK_BROWSER_SEARCH"},
        {171, "VK_BROWSER_FAVORITES"}, {172, "VK_BROWSER_HOME"}, {173, "VK_VOLUME_MUTE"},
        {174, "VK_VOLUME_DOWN"}, {175, "VK_VOLUME_UP"}, {176, "VK_MEDIA_NEXT_TRACK"},
        {177, "VK_MEDIA_PREV_TRACK"}, {178, "VK_MEDIA_STOP"}, {179, "VK_MEDIA_PLAY_PAUSE"},
        {180, "VK_LAUNCH_MAIL"}, {181, "VK_LAUNCH_MEDIA_SELECT"}, {182, "VK_LAUNCH_APP1"},
        {183, "VK_LAUNCH_APP2"}, {186, "VK_OEM_1"}, {187, "VK_OEM_PLUS"}, {188, "VK_OEM_COMMA"},
        {189, "VK_OEM_MINUS"}, {190, "VK_OEM_PERIOD"}, {191, "VK_OEM_2"}, {192, "VK_OEM_3"},
        {219, "VK_OEM_4"}, {220, "VK_OEM_5"}, {221, "VK_OEM_6"}, {222, "VK_OEM_7"}, {223, "VK_OEM_8"},
        {226, "VK_OEM_102"}, {229, "VK_PROCESSKEY"}, {231, "VK_PACKET"}, {246, "VK_ATTN"}, {247, "VK_CRSEL"},
        {248, "VK_EXSEL"}, {249, "VK_EREOF"}, {250, "VK_PLAY"}, {251, "VK_ZOOM"}, {252, "VK_NONAME"},
        {253, "VK_PA1"}, {254, "VK_OEM_CLEAR"},
    };
    // The regular ranges are computed and need no table rows: digits and letters have their ASCII
    // codes as key codes, so 65 gives "VK_A".
    if (KeyCode >= '0' && KeyCode <= '9')
        return QStringLiteral("VK_") + QChar(KeyCode);
    if (KeyCode >= 'A' && KeyCode <= 'Z')
        return QStringLiteral("VK_") + QChar(KeyCode);
    // 96 is the 0 of the number pad, so 97 gives "VK_NUMPAD1".
    if (KeyCode >= 96 && KeyCode <= 105)
        return QStringLiteral("VK_NUMPAD") + IntToStr(KeyCode - 96);
    // 112 gives "VK_F1" and 135, the last of the range, "VK_F24".
    if (KeyCode >= 112 && KeyCode <= 135)
        return QStringLiteral("VK_F") + IntToStr(KeyCode - 111);
    for (const auto& entry : names)
        if (entry.Code == KeyCode)
            return QString::fromLatin1(entry.Name);
    return QStringLiteral("VK_UNKNOWN");
}

// Starts a dump with an empty chain of objects. Null adds no line, which DumpCollection relies on
// for its empty places.
void DumpObjectProps(QObject* AObject, QStringList& Lines, int Depth)
{
    if (!AObject)
        return;
    QSet<QObject*> path;
    DumpProps(AObject, Lines, Depth, path);
}

void DumpCollection(const void* Address, const String& AClassName, int ACount,
                    const std::function<QObject*(int)>& AItem, QStringList& Lines)
{
    Lines << QStringLiteral("Collection: $") + IntToHex(reinterpret_cast<quintptr>(Address), 16) + u' ' + AClassName;
    Lines << QStringLiteral("  Count = ") + IntToStr(ACount);
    // A count of zero or less leaves just the header and the closing "end". AItem is called once
    // for each index, in rising order, and may return null.
    for (int i = 0; i < ACount; ++i) {
        QObject* item = AItem(i);
        Lines << String();
        Lines << QStringLiteral("  object: ") + (item ? ObjectClassName(item) : QStringLiteral("nil"));
        Lines << QStringLiteral("    Index = ") + IntToStr(i);
        // Depth 1 puts the properties four spaces in, in line with "Index" above.
        DumpObjectProps(item, Lines, 1);
        Lines << QStringLiteral("  end");
    }
    Lines << QStringLiteral("end");
}

String ComponentToText(TComponent* AComponent)
{
    if (!AComponent)
        return {};
    QStringList lines;
    // The component is its own Root, so references to the components it owns are written without
    // an owner's name in front.
    WriteDfmObject(AComponent, {}, AComponent, lines);
    return lines.join(LineBreak) + LineBreak;
}
