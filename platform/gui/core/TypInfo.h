#pragma once
// Published-property reflection over Q_PROPERTY: names, kinds and the class library's type names
// ("TStrings", "TspSkinData", "TComponentName", "TBasicAction": exact class names, no pointer
// mark, no namespace). A class may name a property's type with
// Q_CLASSINFO("PropType:<property>", "<type name>") (Caption is a "TCaption").
#include "platform/rtl/Types.h"
#include <QList>
#include <QVariant>
#include <optional>

class QObject;

enum TTypeKind { tkUnknown, tkInteger, tkChar, tkEnumeration, tkFloat, tkString, tkSet, tkClass, tkMethod,
                 tkWChar, tkLString, tkWString, tkVariant, tkArray, tkRecord, tkInterface, tkInt64, tkDynArray,
                 tkUString };

struct TPropInfo {
    String Name;
    String TypeName;
    TTypeKind Kind = tkUnknown;
    bool Readable = false;
    bool Writable = false;
};

// Every published property, in name order (case-insensitive, as the translator walks them).
QList<TPropInfo> GetPropList(const QObject* obj);
std::optional<TPropInfo> GetPropInfo(const QObject* obj, const String& name);
String GetStrProp(const QObject* obj, const String& name);
bool SetStrProp(QObject* obj, const String& name, const String& value);
QObject* GetObjectProp(const QObject* obj, const String& name);
bool SetObjectProp(QObject* obj, const String& name, QObject* value);
