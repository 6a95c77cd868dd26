/*
 * Answers questions about an object's properties by name, using Qt's meta-object, and reads or
 * writes their values. Listing and lookup share one routine that turns a Qt property into a kind
 * and a class-library type name; the value accessors share a separate case-insensitive search.
 * Nothing is cached, so each call walks the meta-object again. A null object gives an empty result
 * or false.
 */
#include "platform/gui/core/TypInfo.h"
#include <QMetaClassInfo>
#include <QMetaObject>
#include <QMetaProperty>
#include <QObject>
#include <algorithm>

namespace {
// Reduces a C++ type name to its bare class name: "ns::TStrings*" loses the star, then everything
// up to the last "::", leaving "TStrings". A null name gives an empty string.
String cleanTypeName(const char* raw)
{
    String s = String::fromLatin1(raw ? raw : "");
    s.remove(QLatin1Char('*'));
    s = s.trimmed();
    const int colon = s.lastIndexOf(QLatin1String("::"));
    if (colon >= 0)
        s = s.mid(colon + 2);
    return s;
}

TPropInfo describe(const QMetaObject* mo, const QMetaProperty& p)
{
    TPropInfo info;
    info.Name = String::fromLatin1(p.name());
    info.Readable = p.isReadable();
    info.Writable = p.isWritable();
    const QMetaType mt = p.metaType();
    info.TypeName = cleanTypeName(p.typeName());
    // Object pointers are recognised by flag, because their type ids are assigned at run time and
    // cannot be case labels.
    if (mt.flags() & QMetaType::PointerToQObject) {
        info.Kind = tkClass;
    } else {
        switch (mt.id()) {
        case QMetaType::QString: info.Kind = tkUString; info.TypeName = QStringLiteral("string"); break;
        case QMetaType::Bool: info.Kind = tkEnumeration; info.TypeName = QStringLiteral("Boolean"); break;
        case QMetaType::Int: case QMetaType::UInt: info.Kind = tkInteger; info.TypeName = QStringLiteral("Integer"); break;
        case QMetaType::LongLong: case QMetaType::ULongLong: info.Kind = tkInt64; info.TypeName = QStringLiteral("Int64"); break;
        case QMetaType::Double: info.Kind = tkFloat; info.TypeName = QStringLiteral("Double"); break;
        case QMetaType::QChar: info.Kind = tkWChar; info.TypeName = QStringLiteral("Char"); break;
        // Types not listed keep the cleaned C++ name set above, whether they are enumerations or
        // unknown.
        default: info.Kind = p.isEnumType() ? tkEnumeration : tkUnknown; break;
        }
    }
    // The component name is its own string type, which the translator never writes.
    if (info.Name == QLatin1String("Name") && info.Kind == tkUString)
        info.TypeName = QStringLiteral("TComponentName");
    const QByteArray key = "PropType:" + QByteArray(p.name());
    // Class infos are numbered from the base class down, so searching backwards lets a derived
    // class override the type name its base gave.
    for (int i = mo->classInfoCount() - 1; i >= 0; --i)
        if (key == mo->classInfo(i).name()) {
            info.TypeName = String::fromLatin1(mo->classInfo(i).value());
            break;
        }
    return info;
}
}  // namespace

QList<TPropInfo> GetPropList(const QObject* obj)
{
    QList<TPropInfo> out;
    if (!obj)
        return out;
    const QMetaObject* mo = obj->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        if (qstrcmp(p.name(), "objectName") == 0)
            continue;
        out.append(describe(mo, p));
    }
    // The meta-object lists properties base class first, in declaration order, hence the sort.
    std::sort(out.begin(), out.end(), [](const TPropInfo& a, const TPropInfo& b) {
        return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
    });
    return out;
}

std::optional<TPropInfo> GetPropInfo(const QObject* obj, const String& name)
{
    if (!obj)
        return std::nullopt;
    const QMetaObject* mo = obj->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        // objectName is left out here as in GetPropList, so the two agree on what counts as a
        // property.
        if (name.compare(String::fromLatin1(p.name()), Qt::CaseInsensitive) == 0 && qstrcmp(p.name(), "objectName") != 0)
            return describe(mo, p);
    }
    return std::nullopt;
}

namespace {
// Needs a non-null obj, which the callers check first. No match gives an invalid QMetaProperty.
// Unlike GetPropInfo, this search also finds objectName.
QMetaProperty findProp(const QObject* obj, const String& name)
{
    const QMetaObject* mo = obj->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i)
        if (name.compare(String::fromLatin1(mo->property(i).name()), Qt::CaseInsensitive) == 0)
            return mo->property(i);
    return {};
}
}  // namespace

// A missing property and an empty value both come back as an empty string; other types go through
// QVariant's string conversion.
String GetStrProp(const QObject* obj, const String& name)
{
    if (!obj)
        return {};
    const QMetaProperty p = findProp(obj, name);
    return p.isValid() ? p.read(obj).toString() : String();
}

bool SetStrProp(QObject* obj, const String& name, const String& value)
{
    if (!obj)
        return false;
    const QMetaProperty p = findProp(obj, name);
    // The write converts the string to the property's own type and reports false if that is
    // impossible.
    return p.isValid() && p.isWritable() && p.write(obj, value);
}

QObject* GetObjectProp(const QObject* obj, const String& name)
{
    if (!obj)
        return nullptr;
    const QMetaProperty p = findProp(obj, name);
    // Checking the flag first keeps a property of another type from being read as an object.
    if (!p.isValid() || !(p.metaType().flags() & QMetaType::PointerToQObject))
        return nullptr;
    return p.read(obj).value<QObject*>();
}

bool SetObjectProp(QObject* obj, const String& name, QObject* value)
{
    if (!obj)
        return false;
    const QMetaProperty p = findProp(obj, name);
    if (!p.isValid() || !p.isWritable() || !(p.metaType().flags() & QMetaType::PointerToQObject))
        return false;
    QVariant v = QVariant::fromValue(value);
    // Turns the plain QObject* into the property's declared pointer type. An object of an
    // unrelated class fails here, before the setter is called.
    if (!v.convert(p.metaType()))
        return false;
    return p.write(obj, v);
}
