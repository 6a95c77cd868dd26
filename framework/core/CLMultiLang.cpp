/*
 * Moves texts between the published properties of components and a language store, in both
 * directions. The store holds a current and a default language and a list of translators; each
 * translator serves its owner and the components that owner holds. Applying reads texts from the
 * store into properties, and updating collects properties into the store. Both directions build
 * the same keys and pass the same exclusion patterns, so what was collected can be applied again.
 * Loading a current language file at run time applies it to the registered translators at once.
 */
#include "framework/core/CLMultiLang.h"
#include "framework/core/CLMultiLangLan.h"
#include "platform/gui/core/TypInfo.h"
#include "platform/rtl/Collections.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Strings.h"
#include <QPointer>
#include <QSet>

namespace {
// Patterns in the forms matchesPattern knows: "TWebBrowser:" shuts out a whole class, ".Text" a
// property of that name in any class, ":TComponentName" a property type. Order and repeated
// entries make no difference, since one match is enough to exclude.
const char* const kDefaultExcludeProps[] = {
    "TWebBrowser:", ":TComponentName", ".SkinDataName", "TspResourceStrData:", "TShockwaveFlash:",
    "TspSkinNotebook:", "THostedWB:", "TspCompressedStoredSkin:", "TspSkinMessage:", "TCLEngine:",
    "TspSkinData:", ".Text", "TIEDownload:", ":TComponentName", ".SkinDataName", ".EditSkinDataName",
    ".LabelSkinDataName", ".ButtonSkinDataName", ".BothSkinDataName", ".MessageLabelSkinDataName",
    ".Category", ".CompressedFileName", ".TrackBarSkinDataName", ".TabWidths", ".HeaderSkinDataName",
    ".LVHeaderSkinDataName",
};

bool same(const String& a, const String& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool isStringKind(TTypeKind k) { return k == tkString || k == tkLString || k == tkWString || k == tkUString; }

// One exclusion pattern against one property (see the table of pattern forms in the header of
// the store's ExcludeProps).
bool matchesPattern(const String& pattern, const String& comp, const String& cls, const String& type, const String& prop)
{
    // The colon is looked for first, because a class pattern may hold a dot as well:
    // "TMemo:.Lines" splits into "TMemo" and ".Lines". A lone ":" matches nothing.
    const int colon = pattern.indexOf(u':');
    if (colon >= 0) {
        const String left = pattern.left(colon);
        const String right = pattern.mid(colon + 1);
        if (left.isEmpty())
            return !right.isEmpty() && same(right, type);           // ":Type"
        if (!same(left, cls))
            return false;
        if (right.isEmpty())
            return true;                                             // "Class:"
        return right.startsWith(u'.') && same(right.mid(1), prop);   // "Class:.Prop"
    }
    if (pattern.startsWith(u'.'))
        return pattern.size() > 1 && same(pattern.mid(1), prop);     // ".Prop"
    // Must come before the test for a trailing dot. "Edit1..Hint" splits into component "Edit1"
    // and property "Hint".
    const int dots = pattern.indexOf(QLatin1String(".."));
    if (dots > 0)
        return same(pattern.left(dots), comp) && same(pattern.mid(dots + 2), prop);  // "Comp..Prop"
    if (pattern.endsWith(u'.'))
        return same(pattern.chopped(1), comp);                       // "Comp."
    // A bare word without colon or dot is no pattern and excludes nothing.
    return false;
}

// The reflection layer types every published "Name" as the component name; an item of a
// collection is no component, and its Name is a plain text that the language translates.
QList<TPropInfo> itemProps(const TCollectionItem* item)
{
    QList<TPropInfo> props = GetPropList(item);
    // The new type name also keeps the default pattern ":TComponentName" from excluding an item's
    // Name, since the callers pass this TypeName to IsExcludedProp.
    for (TPropInfo& p : props)
        if (p.TypeName == QLatin1String("TComponentName"))
            p.TypeName = QStringLiteral("string");
    return props;
}

bool isTranslatorOrStore(const TComponent* c)
{
    return qobject_cast<const TCLMultiLang*>(c) || qobject_cast<const TCLMultiLangData*>(c);
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// TCLMultiLangData

TCLMultiLangData::TCLMultiLangData(TComponent* AOwner)
    : TComponent(AOwner),
      FExcludeProps(std::make_unique<TStringList>()),
      FLangCurrentData(std::make_unique<TCLMultiLangLan>()),
      FLangDefaultData(std::make_unique<TCLMultiLangLan>())
{
    for (const char* p : kDefaultExcludeProps)
        FExcludeProps->Add(QString::fromLatin1(p));
    // Both languages start from the same built-in text, so lookups can be answered before any file
    // is loaded.
    const String english = CLBuiltInEnglishText();
    FLangDefaultData->LoadFromString(english);
    FLangCurrentData->LoadFromString(english);
}

TCLMultiLangData::~TCLMultiLangData()
{
    // Translators still registered forget this store through their free notification.
    FClients.clear();
}

TStrings* TCLMultiLangData::CurrentData() const { return FLangCurrentData->Data(); }
void TCLMultiLangData::SetCurrentData(TStrings* Value) { FLangCurrentData->SetData(Value); }
TStrings* TCLMultiLangData::DefaultData() const { return FLangDefaultData->Data(); }
void TCLMultiLangData::SetDefaultData(TStrings* Value) { FLangDefaultData->SetData(Value); }
TStrings* TCLMultiLangData::ExcludeProps() const { return FExcludeProps.get(); }

// Replaces the whole list, built-in patterns included; a null list leaves no exclusions at all.
void TCLMultiLangData::SetExcludeProps(TStrings* Value)
{
    if (Value)
        FExcludeProps->Assign(Value);
    else
        FExcludeProps->Clear();
}

// Asks the current language only, without the fallback to the default one, so the default's
// language or translator is not reported as the current one's. A missing key gives an empty
// string.
String TCLMultiLangData::infoValue(const String& key) const
{
    String v;
    FLangCurrentData->GetProp(QStringLiteral("Info"), String(), key, v);
    return v;
}

String TCLMultiLangData::CurrentLanguage() const { return infoValue(QStringLiteral("Language")); }
String TCLMultiLangData::CurrentLanguageTranslator() const { return infoValue(QStringLiteral("Translator")); }
String TCLMultiLangData::CurrentVersion() const { return infoValue(QStringLiteral("Version")); }

// Also refreshes FAppName, the copy that GetProp puts in place of "{AppName}" in other texts.
String TCLMultiLangData::GetAppName()
{
    String name;
    GetProp(QStringLiteral("AppRes"), String(), QStringLiteral("AppName"), name);
    FAppName = name;
    return name;
}

// Tries the current language, then the default, and returns false when neither has the text.
// OnLookup fires before the search, so it also hears of texts that are not found.
bool TCLMultiLangData::GetProp(const String& strForm, const String& strComp, const String& strProp, String& strValue)
{
    if (OnLookup)
        OnLookup(strForm, strComp, strProp);
    if (!FLangCurrentData->GetProp(strForm, strComp, strProp, strValue)
        && !FLangDefaultData->GetProp(strForm, strComp, strProp, strValue))
        return false;
    // The application name itself is left out of the replacement, as it is the source of FAppName.
    // With FAppName "Demo", the text "About {appname}" becomes "About Demo"; in the designer the
    // marker stays, so it is not lost from the text.
    const bool isAppName = same(strForm, QStringLiteral("AppRes"))
                           && same(TCLMultiLangLan::MakeKey(strComp, strProp), QStringLiteral("AppName"));
    if (!designing() && !isAppName)
        strValue.replace(QLatin1String("{AppName}"), FAppName, Qt::CaseInsensitive);
    return true;
}

void TCLMultiLangData::SetProp(const String& strForm, const String& strComp, const String& strProp, const String& strValue)
{
    FLangCurrentData->SetProp(strForm, strComp, strProp, strValue);
}

void TCLMultiLangData::ClearForm(const String& strForm) { FLangCurrentData->ClearForm(strForm); }
void TCLMultiLangData::UpdateData() { FLangCurrentData->UpdateData(); }

// Adds the lines whose names are not in the list yet, so earlier sources win: the caller's own
// lines, then the current language, then the default. A list with A=1, a current A=2 and B=3, and
// a default B=4 and C=5 end as A=1, B=3, C=5.
void TCLMultiLangData::GetSectionStrings(const String& strSection, TStrings* sl)
{
    if (!sl)
        return;
    // The names the list holds, hashed as its IndexOfName compares them: a section of many
    // thousand lines is merged in one pass.
    auto* list = dynamic_cast<TStringList*>(sl);
    // The set can stand in for the list's own search only under these conditions; for other lists
    // each line is checked through IndexOfName.
    const bool hashed = list && !list->Sorted() && list->NameValueSeparator() == u'=';
    const bool caseSensitive = hashed && list->CaseSensitive();
    const auto keyOf = [caseSensitive](const String& name) { return caseSensitive ? name : AnsiTextKey(name); };
    QSet<QString> names;
    // Lines without a separator have no name and must not enter the set.
    for (int i = 0; hashed && i < sl->Count(); ++i)
        if (sl->Strings(i).contains(sl->NameValueSeparator()))
            names.insert(keyOf(sl->Names(i)));
    for (TCLMultiLangLan* lan : {FLangCurrentData.get(), FLangDefaultData.get()}) {
        TStringList lines;
        lan->GetSectionStrings(strSection, &lines);
        for (int i = 0; i < lines.Count(); ++i) {
            const String name = lines.Names(i);
            if (!hashed) {
                if (sl->IndexOfName(name) < 0)
                    sl->Add(lines.Strings(i));
            } else if (!names.contains(keyOf(name))) {
                sl->Add(lines.Strings(i));
                // Recorded at once, so neither a repeat in this language nor the default language
                // adds the name again.
                names.insert(keyOf(name));
            }
        }
    }
}

// The order matters: the old name is dropped, the new one is read from the loaded texts, and only
// then are the translators applied, because their texts may contain "{AppName}".
void TCLMultiLangData::LoadCurrentFromFile(const String& fn)
{
    FAppName.clear();
    FLangCurrentData->LoadFromFile(fn);
    GetAppName();
    if (!designing())
        ApplyClients();
}

// The name is read again because the default language supplies it when the current one has none.
// The translators are not applied here.
void TCLMultiLangData::LoadDefaultFromFile(const String& fn)
{
    FAppName.clear();
    FLangDefaultData->LoadFromFile(fn);
    GetAppName();
}

void TCLMultiLangData::SaveCurrentToFile(const String& fn) { FLangCurrentData->SaveToFile(fn); }
void TCLMultiLangData::CurrentToDefault() { FLangCurrentData->AssignTo(FLangDefaultData.get()); }
void TCLMultiLangData::DefaultToCurrent() { FLangDefaultData->AssignTo(FLangCurrentData.get()); }
void TCLMultiLangData::ClearCurrentAll() { FLangCurrentData->ClearAll(); }
void TCLMultiLangData::ClearCurrentAllForm() { FLangCurrentData->ClearAllForm(); }

// Ignores null and repeated calls; a translator registers both when its store is set and when it
// has loaded.
void TCLMultiLangData::AddClient(TCLMultiLang* pClient)
{
    if (pClient && !FClients.contains(pClient))
        FClients.append(pClient);
}

void TCLMultiLangData::RemoveClient(TCLMultiLang* pClient) { FClients.removeAll(pClient); }

namespace {
// A translator may free a window (and so another translator) from its change event: walk a
// guarded copy of the list.
template <class F>
void forEachClient(const QList<TCLMultiLang*>& clients, F f)
{
    // QPointer turns null when its object is destroyed, which is what the test in the loop below
    // relies on.
    QList<QPointer<TCLMultiLang>> copy;
    for (TCLMultiLang* c : clients)
        copy.append(c);
    for (const QPointer<TCLMultiLang>& c : copy)
        if (c)
            f(c.data());
}
}  // namespace

// Being alive is not enough: an earlier change event may have moved a translator to another store,
// so membership is checked again before each call. The same holds for the two walks below.
void TCLMultiLangData::ApplyClients() { forEachClient(FClients, [this](TCLMultiLang* c) { if (FClients.contains(c)) c->ApplyData(); }); }
void TCLMultiLangData::UpdateClients() { forEachClient(FClients, [this](TCLMultiLang* c) { if (FClients.contains(c)) c->UpdateData(); }); }
void TCLMultiLangData::ClearClients() { forEachClient(FClients, [this](TCLMultiLang* c) { if (FClients.contains(c)) c->ClearData(); }); }

// Blank entries are passed over and spaces around a pattern are ignored. The list is read on each
// call, so an edited pattern counts from the next property on.
bool TCLMultiLangData::IsExcludedProp(const String& strComp, const String& strClass, const String& strType,
                                      const String& strProp) const
{
    for (int i = 0; i < FExcludeProps->Count(); ++i) {
        const String pattern = FExcludeProps->Strings(i).trimmed();
        if (!pattern.isEmpty() && matchesPattern(pattern, strComp, strClass, strType, strProp))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// TCLMultiLang

TCLMultiLang::TCLMultiLang(TComponent* AOwner) : TComponent(AOwner) {}

TCLMultiLang::~TCLMultiLang()
{
    if (FLanguageData) {
        FLanguageData->RemoveClient(this);
        FLanguageData->RemoveFreeNotification(this);
    }
}

// Runs when the store is destroyed before the translator; from then on the methods here act as if
// no store was set.
void TCLMultiLang::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FLanguageData)
        FLanguageData = nullptr;
}

// Leaves the old store completely before joining the new one. FreeNotification is what later
// brings the opRemove call to Notification. Nothing is applied here, so a change at run time needs
// ApplyData.
void TCLMultiLang::SetLanguageData(TCLMultiLangData* Value)
{
    if (Value == FLanguageData)
        return;
    if (FLanguageData) {
        FLanguageData->RemoveClient(this);
        FLanguageData->RemoveFreeNotification(this);
    }
    FLanguageData = Value;
    if (FLanguageData) {
        FLanguageData->FreeNotification(this);
        FLanguageData->AddClient(this);
    }
}

// Texts are applied only now because the properties read from the form's stream would otherwise
// overwrite them.
void TCLMultiLang::Loaded()
{
    TComponent::Loaded();
    if (!FLanguageData)
        return;
    FLanguageData->AddClient(this);
    if (!designing() && FLanguageData->AutoApply())
        ApplyData();
}

// The section is the owner's class name, not its instance name, so two windows of one class share
// their texts.
String TCLMultiLang::FormSection() const
{
    return Owner() ? Owner()->ClassName() : String();
}

// The built-in list fixes the number of texts; the translation only replaces entries by position.
// Built-in Yes, No, Cancel with the lines "Ja", a blank one, "Abbruch" and "Extra" give Ja, No,
// Abbruch.
QStringList TCLMultiLang::ListTexts(const String& strComp, const QStringList& BuiltIn)
{
    QStringList texts = BuiltIn;
    String value;
    if (!GetProp(FormSection(), strComp, QStringLiteral("Items"), value))
        return texts;
    TStringList lines;
    lines.SetText(value);
    for (int i = 0; i < texts.size() && i < lines.Count(); ++i)
        if (!lines.Strings(i).trimmed().isEmpty())
            texts[i] = lines.Strings(i);
    return texts;
}

// The owner comes first, then the components it owns directly. Unnamed ones are left out, as they
// would have no key of their own, and so are translators and stores.
QList<TComponent*> TCLMultiLang::translatedComponents() const
{
    QList<TComponent*> list;
    TComponent* owner = Owner();
    if (!owner)
        return list;
    list.append(owner);
    for (int i = 0; i < owner->ComponentCount(); ++i) {
        TComponent* c = owner->Components(i);
        if (!c->Name().isEmpty() && !isTranslatorOrStore(c))
            list.append(c);
    }
    return list;
}

void TCLMultiLang::ApplyData()
{
    if (!FLanguageData)
        return;
    for (TComponent* c : translatedComponents())
        ApplyProp(c);
    // Fired after all the components have their texts, so a handler can set its own run-time texts
    // on top.
    if (!designing() && OnChangeLanguage)
        OnChangeLanguage(this);
}

// Handles three kinds of property: plain strings, string lists, and collections, whose items are
// visited for their string properties. A text the store does not have leaves the property as it
// is.
void TCLMultiLang::ApplyProp(TComponent* TCom, const String& /*strParentComp*/)
{
    if (!FLanguageData || !TCom)
        return;
    const String section = FormSection();
    const String comp = TCom->Name();
    const String cls = TCom->ClassName();
    for (const TPropInfo& p : GetPropList(TCom)) {
        if (!isStringKind(p.Kind) && p.Kind != tkClass)
            continue;
        if (p.TypeName == QLatin1String("TComponentName"))
            continue;
        // The exclusion list guards applying as well as collecting: a language file must not be
        // able to write settings lists, skin-record names or other non-text properties.
        if (FLanguageData->IsExcludedProp(comp, cls, p.TypeName, p.Name))
            continue;
        String value;
        if (isStringKind(p.Kind)) {
            if (FLanguageData->GetProp(section, comp, p.Name, value))
                SetStrProp(TCom, p.Name, value);
            continue;
        }
        QObject* obj = GetObjectProp(TCom, p.Name);
        if (!obj)
            continue;
        if (p.TypeName == QLatin1String("TStrings")) {
            if (auto* list = dynamic_cast<TStrings*>(obj); list && FLanguageData->GetProp(section, comp, p.Name, value))
                list->SetText(value);
        } else if (auto* coll = qobject_cast<TCollection*>(obj)) {
            for (int i = 0; i < coll->Count(); ++i) {
                TCollectionItem* item = coll->Items(i);
                // The key holds the item's position, as in "Grid1.Columns[2]", so reordering the
                // items pairs them with other texts. collectProp must build the very same key.
                const String itemComp = comp + u'.' + p.Name + u'[' + String::number(i) + u']';
                for (const TPropInfo& ip : itemProps(item)) {
                    if (!isStringKind(ip.Kind) || ip.TypeName == QLatin1String("TComponentName"))
                        continue;
                    // Tested with the component's name but the item's class, so "Grid1..Title"
                    // covers the Title of each item in Grid1's collections.
                    if (FLanguageData->IsExcludedProp(comp, item->ClassName(), ip.TypeName, ip.Name))
                        continue;
                    if (FLanguageData->GetProp(section, itemComp, ip.Name, value))
                        SetStrProp(item, ip.Name, value);
                }
            }
        }
    }
}

// The reverse of ApplyProp, with the same keys and exclusions. It uses FLanguageData unchecked, so
// the caller must make sure a store is set.
void TCLMultiLang::collectProp(TComponent* TCom)
{
    const String section = FormSection();
    const String comp = TCom->Name();
    const String cls = TCom->ClassName();
    const bool skipEmpty = FLanguageData->ExcludeEmptyProp();
    // With ExcludeEmptyProp an empty value is not written, and an entry already in the store
    // stays. A plain string that is just "-", the caption of a menu separator, counts as empty
    // too.
    auto store = [&](const String& key, const String& prop, const String& value, bool plainString) {
        if (skipEmpty && (value.isEmpty() || (plainString && value == QLatin1String("-"))))
            return;
        FLanguageData->SetProp(section, key, prop, value);
    };
    for (const TPropInfo& p : GetPropList(TCom)) {
        // Collects only what can also be written back when a language is applied.
        if (!p.Readable || !p.Writable || (!isStringKind(p.Kind) && p.Kind != tkClass))
            continue;
        if (p.TypeName == QLatin1String("TComponentName"))
            continue;
        if (FLanguageData->IsExcludedProp(comp, cls, p.TypeName, p.Name))
            continue;
        if (isStringKind(p.Kind)) {
            store(comp, p.Name, GetStrProp(TCom, p.Name), true);
            continue;
        }
        QObject* obj = GetObjectProp(TCom, p.Name);
        if (!obj)
            continue;
        if (p.TypeName == QLatin1String("TStrings")) {
            if (auto* list = dynamic_cast<TStrings*>(obj)) {
                // Only a list without lines is skipped; a list of one blank line is stored, as its
                // Text is a line break.
                if (skipEmpty && list->Count() == 0)
                    continue;
                store(comp, p.Name, list->Text(), false);
            }
        } else if (auto* coll = qobject_cast<TCollection*>(obj)) {
            for (int i = 0; i < coll->Count(); ++i) {
                TCollectionItem* item = coll->Items(i);
                const String itemComp = comp + u'.' + p.Name + u'[' + String::number(i) + u']';
                for (const TPropInfo& ip : itemProps(item)) {
                    if (!ip.Readable || !ip.Writable || !isStringKind(ip.Kind) || ip.TypeName == QLatin1String("TComponentName"))
                        continue;
                    if (FLanguageData->IsExcludedProp(comp, item->ClassName(), ip.TypeName, ip.Name))
                        continue;
                    store(itemComp, ip.Name, GetStrProp(item, ip.Name), true);
                }
            }
        }
    }
}

void TCLMultiLang::UpdateData()
{
    if (!FLanguageData)
        return;
    for (TComponent* c : translatedComponents()) {
        if (FLanguageData->ExcludeWithAction()) {
            // A component tied to an action takes its caption and hint from that action, so
            // collecting them here would store the same texts again. The type check passes over an
            // unrelated property that is merely called Action.
            const auto action = GetPropInfo(c, QStringLiteral("Action"));
            if (action && action->TypeName == QLatin1String("TBasicAction") && GetObjectProp(c, QStringLiteral("Action")))
                continue;
        }
        // Leaves out names that end in a digit: "Label1" is skipped, "LabelTitle" is collected.
        // The owner's name is tested as well.
        if (FLanguageData->ExcludeNumberEndProps()) {
            const String name = c->Name();
            if (!name.isEmpty() && name.back() >= u'0' && name.back() <= u'9')
                continue;
        }
        collectProp(c);
    }
    // Called once, after all the components have been collected into the store.
    FLanguageData->UpdateData();
}

// Clears the section of the owner's class, so the texts of other windows of that class go with it.
void TCLMultiLang::ClearData()
{
    if (FLanguageData)
        FLanguageData->ClearForm(FormSection());
}

bool TCLMultiLang::GetProp(const String& strForm, const String& strComp, const String& strProp, String& strValue)
{
    return FLanguageData && FLanguageData->GetProp(strForm, strComp, strProp, strValue);
}

String TCLMultiLang::Language() const
{
    return FLanguageData ? FLanguageData->CurrentLanguage() : String();
}

// Falls back to the name itself, so the caller gets something to show: an unknown "MsgSaved"
// returns "MsgSaved". A text that is found but empty is returned empty.
String TCLMultiLang::GetResString(const String& strName)
{
    String v;
    if (GetProp(QStringLiteral("ResString"), String(), strName, v))
        return v;
    return strName;
}

// Without a store the caller's list is left untouched.
void TCLMultiLang::GetSectionStrings(const String& strSection, TStrings* sl)
{
    if (FLanguageData)
        FLanguageData->GetSectionStrings(strSection, sl);
}
