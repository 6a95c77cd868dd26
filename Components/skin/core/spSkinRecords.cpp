/*
 * Moves skin records between ini sections and C++ objects, driven by a table of fields per class.
 * The value codecs at the top turn rects, points, flags and enum words into text and back;
 * SpLoadFields, SpSaveFields and SpSameFields walk a record's Fields() list and pick a codec or a
 * comparison by field kind. The table macros build those lists, a derived class's fields after its
 * base's, and AfterLoad adjusts what was read. Two tables of type words create a record from its
 * word and find the word of a record; the new record is then filled by LoadFromFile from the
 * section named by its IDName.
 */
#include "Components/skin/core/spSkinRecords.h"
#include "Components/skin/core/spCoreUtils.h"
#include <typeinfo>

// ---- Value codecs
namespace {
// One entry of an enum's spelling table: the word used in the ini file and the enum value as an
// int, so that one pair of helpers serves the different enums. Only the pointer to the text is
// kept, so it must outlive the table, as the string literals here do.
struct Word {
    const char* text;
    int value;
};

// Scans from the front and gives the value of the first exact, case-sensitive match. N is deduced
// from the array, so a table can grow without an end marker or a count to maintain. The fallback
// is for a word that is present but unknown; a missing key is covered by the default text the
// caller gives to ReadString.
template <size_t N>
int wordValue(const Word (&words)[N], const String& s, int fallback)
{
    for (const Word& w : words)
        if (s == QLatin1String(w.text))
            return w.value;
    return fallback;
}

// The reverse of wordValue. It serves saving, and in SpLoadFields it also turns a field's default
// value into the default text for ReadString.
template <size_t N>
String wordText(const Word (&words)[N], int value)
{
    for (const Word& w : words)
        if (w.value == value)
            return QLatin1String(w.text);
    // A value without an entry becomes an empty word. If that is read back it matches no entry, so
    // the field gets the fallback for unknown words and not the default for a missing key.
    return String();
}

// Used for writing only: GetIniAlignment spells the same words out in its own comparisons. A new
// alignment has to be added in both places, or its word would be written and then read back as
// taRightJustify.
const Word kAlignment[] = {{"taleftjustify", taLeftJustify}, {"tarightjustify", taRightJustify}, {"tacenter", taCenter}};
// Also the writing side only; GetIniStretchType holds the reading side. A word added here alone
// would read back as spstHorz.
const Word kStretch[] = {{"stfull", spstFull}, {"sthorz", spstHorz}, {"stvert", spstVert}};
// Read and written through this one table, so a further morph kind needs just one new entry to
// work in both directions.
const Word kMorph[] = {{"mkdefault", mkDefault},     {"mkgradient", mkGradient},   {"mkleftgradient", mkLeftGradient},
                       {"mkrightgradient", mkRightGradient}, {"mkleftslide", mkLeftSlide}, {"mkrightslide", mkRightSlide},
                       {"mkpush", mkPush}};
const Word kEffect[] = {{"iebrightness", ieBrightness}, {"iedarkness", ieDarkness}, {"iegrayscale", ieGrayScale},
                        {"ienoise", ieNoise},           {"iesplitblur", ieSplitBlur}, {"ieinvert", ieInvert}};
const Word kPlacement[] = {{"fphorizontal", fpHorizontal}, {"fpvertical", fpVertical}};
const Word kRegulator[] = {{"rkround", rkRound}, {"rkhorizontal", rkHorizontal}, {"rkvertical", rkVertical}};
const Word kGauge[] = {{"gkhorizontal", gkHorizontal}, {"gkvertical", gkVertical}};
const Word kCommand[] = {{"cmclose", cmClose},   {"cmmaximize", cmMaximize}, {"cmminimize", cmMinimize},
                         {"cmsysmenu", cmSysMenu}, {"cmdefault", cmDefault}, {"cmrollup", cmRollUp},
                         {"cmminimizetotray", cmMinimizeToTray}};

// Each field keeps only its digits; a field without one fails like the integer conversion.
QList<int> parseFields(const String& text, int want)
{
    // split keeps empty parts, so "1,,3" has three fields and the empty one throws. Fields past
    // want are not looked at: "1,2,3,4,5" parsed for a rect gives 1, 2, 3, 4.
    const QStringList parts = text.split(u',');
    QList<int> out;
    for (int i = 0; i < want; ++i) {
        // Dropping the other characters tolerates blanks and units but also loses a sign and joins
        // split digits: " 12px" gives 12, "-5" gives 5 and "1 2" gives 12.
        String digits;
        if (i < parts.size())
            for (QChar c : parts[i])
                if (c >= u'0' && c <= u'9')
                    digits += c;
        bool ok = false;
        // toInt fails on an empty digit string, which is also what an absent field leaves, and on
        // a number too large for an int. So "99999999999" throws and is not capped.
        const int v = digits.toInt(&ok);
        if (!ok)
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(i < parts.size() ? parts[i] : String()));
        // The cap applies to numbers that do fit an int. With signs already dropped, each result
        // lies between 0 and kSpMaxSkinValue.
        out.append(qMin(v, kSpMaxSkinValue));
    }
    return out;
}
}  // namespace

// The order is left, top, right, bottom: "10,20,110,45" is a rect 100 wide and 25 high.
// parseFields returns exactly as many numbers as asked for or throws, so the indexing needs no
// check.
TRect ParseSkinRect(const String& Text)
{
    const QList<int> v = parseFields(Text, 4);
    return TRect{v[0], v[1], v[2], v[3]};
}

// X comes first, then Y. "7,9,1" gives 7,9 because the third field is ignored, while "7" throws
// for the absent Y.
TPoint ParseSkinPoint(const String& Text)
{
    const QList<int> v = parseFields(Text, 2);
    return TPoint{v[0], v[1]};
}

// Writes the four edges, not a width and a height, in the order ParseSkinRect expects. The text
// reads back unchanged for edges from 0 to kSpMaxSkinValue.
String FormatSkinRect(const TRect& R)
{
    return QStringLiteral("%1,%2,%3,%4").arg(R.Left).arg(R.Top).arg(R.Right).arg(R.Bottom);
}

// The default text turns a missing key into a rect of zeros where empty text would be a conversion
// error. A key that is present with too few numbers, such as "1,2,3", still throws EConvertError
// to the caller.
TRect GetIniRect(TCustomIniFile* Ini, const String& Section, const String& Key)
{
    return ParseSkinRect(Ini->ReadString(Section, Key, QStringLiteral("0,0,0,0")));
}

TPoint GetIniPoint(TCustomIniFile* Ini, const String& Section, const String& Key)
{
    return ParseSkinPoint(Ini->ReadString(Section, Key, QStringLiteral("0,0")));
}

// True for the number 1 alone: a missing key reads as 0, and values like 2 or -1 are false as
// well.
bool GetIniFlag(TCustomIniFile* Ini, const String& Section, const String& Key)
{
    return Ini->ReadInteger(Section, Key, 0) == 1;
}

// Looks for each word anywhere in the text, so order, separators and brackets make no difference:
// "[fsitalic, fsbold]" gives fsBold | fsItalic. The match respects case, and a missing key or a
// text with none of the words gives 0.
TFontStyles GetIniFontStyles(TCustomIniFile* Ini, const String& Section, const String& Key)
{
    const String s = Ini->ReadString(Section, Key, String());
    TFontStyles out = 0;
    if (s.contains(QLatin1String("fsbold")))
        out |= fsBold;
    if (s.contains(QLatin1String("fsitalic")))
        out |= fsItalic;
    if (s.contains(QLatin1String("fsunderline")))
        out |= fsUnderline;
    if (s.contains(QLatin1String("fsstrikeout")))
        out |= fsStrikeOut;
    return out;
}

// Missing and unknown are two different cases. A missing key becomes "tacenter" through the
// default text, while a word that fits neither comparison falls through to taRightJustify; that
// last branch is also how "tarightjustify" itself is recognised.
TAlignment GetIniAlignment(TCustomIniFile* Ini, const String& Section, const String& Key)
{
    const String s = Ini->ReadString(Section, Key, QStringLiteral("tacenter"));
    return s == QLatin1String("tacenter") ? taCenter : s == QLatin1String("taleftjustify") ? taLeftJustify : taRightJustify;
}

// As with the alignment, the two cases differ: no key gives spstFull, and a word other than
// "stfull" and "stvert" gives spstHorz.
TspStretchType GetIniStretchType(TCustomIniFile* Ini, const String& Section, const String& Key)
{
    const String s = Ini->ReadString(Section, Key, QStringLiteral("stfull"));
    return s == QLatin1String("stfull") ? spstFull : s == QLatin1String("stvert") ? spstVert : spstHorz;
}

// Here both cases agree: a missing key and an unknown word give mkDefault.
TMorphKind GetIniMorphKind(TCustomIniFile* Ini, const String& Section, const String& Key)
{
    return TMorphKind(wordValue(kMorph, Ini->ReadString(Section, Key, QStringLiteral("mkdefault")), mkDefault));
}

// No key gives ieBrightness, but a word that kEffect does not list gives ieGrayScale.
TspInActiveEffect GetIniInActiveEffect(TCustomIniFile* Ini, const String& Section, const String& Key)
{
    return TspInActiveEffect(wordValue(kEffect, Ini->ReadString(Section, Key, QStringLiteral("iebrightness")), ieGrayScale));
}

// Counts the keys of the section whatever they hold, including the key that stores a list's count.
// The two list readers below use it as the upper limit for a count taken from the file.
int SpSectionKeyCount(TCustomIniFile* Ini, const String& Section)
{
    TStringList keys;
    Ini->ReadSection(Section, &keys);
    return keys.Count();
}

void GetIniList(TCustomIniFile* Ini, const String& Section, const String& Name, TStrings* List)
{
    // A count beyond the keys there are would only read empty items (and could hang the load).
    const int n = qMin(Ini->ReadInteger(Section, Name + QStringLiteral("count"), 0), SpSectionKeyCount(Ini, Section));
    // The items are keyed by the bare numbers 0 to n-1 without Name, so two such lists cannot
    // share a section. With a count of 500 and three items the section has four keys, so n is 4
    // and the last read finds no key and adds an empty string. A negative count skips the loop.
    for (int i = 0; i < n; ++i)
        List->Add(Ini->ReadString(Section, QString::number(i), String()));
}

// Unlike GetIniList, the item keys carry Name, so the lines can share a section with other fields:
// for Name "symbols" the keys are symbolslinecount, symbolsline0, symbolsline1 and so on. Lines
// are appended and List is not emptied first, so it has to be empty if it should hold just the
// file's lines.
void GetIniLines(TCustomIniFile* Ini, const String& Section, const String& Name, TStrings* List)
{
    // The same limit as in GetIniList: a huge linecount cannot make the loop run more often than
    // the section has keys.
    const int n = qMin(Ini->ReadInteger(Section, Name + QStringLiteral("linecount"), 0), SpSectionKeyCount(Ini, Section));
    for (int i = 0; i < n; ++i)
        List->Add(Ini->ReadString(Section, Name + QStringLiteral("line") + QString::number(i), String()));
}

void PutIniRect(TCustomIniFile* Ini, const String& Section, const String& Key, const TRect& R)
{
    Ini->WriteString(Section, Key, FormatSkinRect(R));
}

// X before Y, the order in which ParseSkinPoint takes the fields; the two have to change together.
void PutIniPoint(TCustomIniFile* Ini, const String& Section, const String& Key, const TPoint& P)
{
    Ini->WriteString(Section, Key, QStringLiteral("%1,%2").arg(P.X).arg(P.Y));
}

void PutIniFlag(TCustomIniFile* Ini, const String& Section, const String& Key, bool Value)
{
    Ini->WriteString(Section, Key, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

// Builds a comma-separated text such as "fsbold,fsunderline". With no style set the value is
// empty, which GetIniFontStyles reads as 0 again.
void PutIniFontStyles(TCustomIniFile* Ini, const String& Section, const String& Key, TFontStyles Value)
{
    QStringList words;
    if (Value & fsBold)
        words << QStringLiteral("fsbold");
    if (Value & fsItalic)
        words << QStringLiteral("fsitalic");
    if (Value & fsUnderline)
        words << QStringLiteral("fsunderline");
    if (Value & fsStrikeOut)
        words << QStringLiteral("fsstrikeout");
    Ini->WriteString(Section, Key, words.join(u','));
}

void PutIniAlignment(TCustomIniFile* Ini, const String& Section, const String& Key, TAlignment Value)
{
    Ini->WriteString(Section, Key, wordText(kAlignment, Value));
}

void PutIniStretchType(TCustomIniFile* Ini, const String& Section, const String& Key, TspStretchType Value)
{
    Ini->WriteString(Section, Key, wordText(kStretch, Value));
}

void PutIniMorphKind(TCustomIniFile* Ini, const String& Section, const String& Key, TMorphKind Value)
{
    Ini->WriteString(Section, Key, wordText(kMorph, Value));
}

void PutIniInActiveEffect(TCustomIniFile* Ini, const String& Section, const String& Key, TspInActiveEffect Value)
{
    Ini->WriteString(Section, Key, wordText(kEffect, Value));
}

// Writes the layout GetIniList reads. Items of an earlier, longer list are not removed, but the
// smaller count keeps them from being read: after going from five items to two, the keys 2 to 4
// remain and are ignored.
void PutIniList(TCustomIniFile* Ini, const String& Section, const String& Name, TStrings* List)
{
    Ini->WriteInteger(Section, Name + QStringLiteral("count"), List->Count());
    for (int i = 0; i < List->Count(); ++i)
        Ini->WriteString(Section, QString::number(i), List->Strings(i));
}

// The counterpart of GetIniLines, with Name in each key. Old lines beyond the new count stay in
// the section unless the caller erases it first, as the SaveToFile methods do.
void PutIniLines(TCustomIniFile* Ini, const String& Section, const String& Name, TStrings* List)
{
    Ini->WriteInteger(Section, Name + QStringLiteral("linecount"), List->Count());
    for (int i = 0; i < List->Count(); ++i)
        Ini->WriteString(Section, Name + QStringLiteral("line") + QString::number(i), List->Strings(i));
}

// ---- Field tables
void SpLoadFields(TCustomIniFile* Ini, const String& Section, TspSkinFieldRecord* R)
{
    // The table order is the load order, base class fields first. f.Ref(R) gives the untyped
    // address of a member, and each case casts it to the type its kind stands for. A table entry
    // whose kind does not fit its member still compiles, but would write over the wrong bytes.
    for (const TspField& f : R->Fields()) {
        void* p = f.Ref(R);
        const String key = QLatin1String(f.Key);
        // Serves the enums that have no GetIni function of their own. A missing key reads as the
        // word of the table default f.DefInt, while a word not found in words gives fallback, so
        // the two results can differ.
        auto word = [&](const auto& words, int fallback) {
            return wordValue(words, Ini->ReadString(Section, key, wordText(words, f.DefInt)), fallback);
        };
        switch (f.Kind) {
        // Limited to plus or minus kSpMaxSkinValue. Unlike rect and point coordinates, integers
        // keep their sign, which the picture and cursor indexes need for their default of -1.
        case TspFieldKind::Integer:
            *static_cast<int*>(p) = qBound(-kSpMaxSkinValue, Ini->ReadInteger(Section, key, f.DefInt), kSpMaxSkinValue);
            break;
        // Colours are stored without the limit used for integers, because clamping would turn one
        // colour into another.
        case TspFieldKind::Color: *static_cast<TColor*>(p) = TColor(Ini->ReadInteger(Section, key, f.DefInt)); break;
        case TspFieldKind::Text:
            *static_cast<String*>(p) = Ini->ReadString(Section, key, f.DefStr ? QString::fromLatin1(f.DefStr) : String());
            break;
        // This case and the ones down to MorphKind get their value for a missing key from the
        // GetIni functions and ignore f.DefInt. Changing the default in their table macro alone
        // has no effect on loading.
        case TspFieldKind::Boolean: *static_cast<bool*>(p) = GetIniFlag(Ini, Section, key); break;
        // A malformed rect or point throws out of the loop: fields earlier in the table are
        // already set, later ones keep their old values, and AfterLoad does not run.
        case TspFieldKind::Rect: *static_cast<TRect*>(p) = GetIniRect(Ini, Section, key); break;
        case TspFieldKind::Point: *static_cast<TPoint*>(p) = GetIniPoint(Ini, Section, key); break;
        case TspFieldKind::FontStyles: *static_cast<TFontStyles*>(p) = GetIniFontStyles(Ini, Section, key); break;
        case TspFieldKind::Alignment: *static_cast<TAlignment*>(p) = GetIniAlignment(Ini, Section, key); break;
        case TspFieldKind::StretchType: *static_cast<TspStretchType*>(p) = GetIniStretchType(Ini, Section, key); break;
        case TspFieldKind::MorphKind: *static_cast<TMorphKind*>(p) = GetIniMorphKind(Ini, Section, key); break;
        // The FFP macro sets the default to fpHorizontal, so no key gives fpHorizontal, while
        // "fpvertical" or a misspelt word gives fpVertical.
        case TspFieldKind::FramesPlacement: *static_cast<TFramesPlacement*>(p) = TFramesPlacement(word(kPlacement, fpVertical) == fpHorizontal ? fpHorizontal : fpVertical); break;
        // No key gives rkRound, the default in FRK; an unknown word gives rkVertical.
        case TspFieldKind::RegulatorKind: *static_cast<TRegulatorKind*>(p) = TRegulatorKind(word(kRegulator, rkVertical)); break;
        case TspFieldKind::GaugeKind: *static_cast<TGaugeKind*>(p) = TGaugeKind(word(kGauge, gkVertical) == gkHorizontal ? gkHorizontal : gkVertical); break;
        // No key gives cmDefault, the default in FCMD; an unknown word gives cmMinimizeToTray.
        case TspFieldKind::Command: *static_cast<TStdCommand*>(p) = TStdCommand(word(kCommand, cmMinimizeToTray)); break;
        // p is the address of the record's list pointer, not of the list itself, hence the extra
        // dereference. The record must have created the list beforehand, because nothing here
        // allocates one.
        case TspFieldKind::Lines: GetIniLines(Ini, Section, key, static_cast<TStringList*>(*static_cast<TStringList**>(p))); break;
        }
    }
    // Called last because the overrides compare and copy between fields, for example testing Hint
    // and Command to fill RestoreHint, and so need the whole record loaded.
    R->AfterLoad();
}

void SpSaveFields(TCustomIniFile* Ini, const String& Section, TspSkinFieldRecord* R)
{
    // Gives the record a chance to prepare its members before the loop reads them; called after
    // the loop it could no longer affect what is written.
    R->BeforeSave();
    // Each field of the table is written, even when it holds its default, so a saved section no
    // longer depends on the table defaults. Keys outside the table are left alone here.
    for (const TspField& f : R->Fields()) {
        void* p = f.Ref(R);
        const String key = QLatin1String(f.Key);
        switch (f.Kind) {
        case TspFieldKind::Integer: Ini->WriteInteger(Section, key, *static_cast<int*>(p)); break;
        case TspFieldKind::Color: Ini->WriteInteger(Section, key, *static_cast<TColor*>(p)); break;
        case TspFieldKind::Text: Ini->WriteString(Section, key, *static_cast<String*>(p)); break;
        case TspFieldKind::Boolean: PutIniFlag(Ini, Section, key, *static_cast<bool*>(p)); break;
        case TspFieldKind::Rect: PutIniRect(Ini, Section, key, *static_cast<TRect*>(p)); break;
        case TspFieldKind::Point: PutIniPoint(Ini, Section, key, *static_cast<TPoint*>(p)); break;
        case TspFieldKind::FontStyles: PutIniFontStyles(Ini, Section, key, *static_cast<TFontStyles*>(p)); break;
        case TspFieldKind::Alignment: PutIniAlignment(Ini, Section, key, *static_cast<TAlignment*>(p)); break;
        case TspFieldKind::StretchType: PutIniStretchType(Ini, Section, key, *static_cast<TspStretchType*>(p)); break;
        case TspFieldKind::MorphKind: PutIniMorphKind(Ini, Section, key, *static_cast<TMorphKind*>(p)); break;
        // This and the next three cases take their words from the tables that loading uses, which
        // keeps the written and the read spelling in step.
        case TspFieldKind::FramesPlacement: Ini->WriteString(Section, key, wordText(kPlacement, *static_cast<TFramesPlacement*>(p))); break;
        case TspFieldKind::RegulatorKind: Ini->WriteString(Section, key, wordText(kRegulator, *static_cast<TRegulatorKind*>(p))); break;
        case TspFieldKind::GaugeKind: Ini->WriteString(Section, key, wordText(kGauge, *static_cast<TGaugeKind*>(p))); break;
        case TspFieldKind::Command: Ini->WriteString(Section, key, wordText(kCommand, *static_cast<TStdCommand*>(p))); break;
        // PutIniLines asks the list for its count at once, so the pointer must not be null even
        // for a record without lines.
        case TspFieldKind::Lines: PutIniLines(Ini, Section, key, *static_cast<TStringList**>(p)); break;
        }
    }
}

// Compares by value over the field table, so only listed members count; IDName, for instance, is
// in no table and may differ. If either pointer is null the result is false, even when both are.
bool SpSameFields(const TspSkinFieldRecord* A, const TspSkinFieldRecord* B)
{
    // The dynamic types must be identical, because the accessors in A's table cast both records to
    // the same classes. The null tests have to come first, since typeid needs an object to look
    // at.
    if (!A || !B || typeid(*A) != typeid(*B))
        return false;
    // Ref takes a non-const record, so the const is cast away here. The addresses it returns are
    // held as const pointers and are only read.
    auto* a = const_cast<TspSkinFieldRecord*>(A);
    auto* b = const_cast<TspSkinFieldRecord*>(B);
    for (const TspField& f : A->Fields()) {
        const void* x = f.Ref(a);
        const void* y = f.Ref(b);
        // Stays true for a kind that has no case below. A new TspFieldKind therefore needs a case
        // here as well as in loading and saving, or two records that differ in such a field would
        // count as the same.
        bool same = true;
        switch (f.Kind) {
        case TspFieldKind::Integer: case TspFieldKind::Color: same = *static_cast<const int*>(x) == *static_cast<const int*>(y); break;
        case TspFieldKind::Text: same = *static_cast<const String*>(x) == *static_cast<const String*>(y); break;
        case TspFieldKind::Boolean: same = *static_cast<const bool*>(x) == *static_cast<const bool*>(y); break;
        case TspFieldKind::Rect: same = *static_cast<const TRect*>(x) == *static_cast<const TRect*>(y); break;
        case TspFieldKind::Point: same = *static_cast<const TPoint*>(x) == *static_cast<const TPoint*>(y); break;
        case TspFieldKind::FontStyles: same = *static_cast<const TFontStyles*>(x) == *static_cast<const TFontStyles*>(y); break;
        case TspFieldKind::Alignment: same = *static_cast<const TAlignment*>(x) == *static_cast<const TAlignment*>(y); break;
        case TspFieldKind::StretchType: same = *static_cast<const TspStretchType*>(x) == *static_cast<const TspStretchType*>(y); break;
        case TspFieldKind::MorphKind: same = *static_cast<const TMorphKind*>(x) == *static_cast<const TMorphKind*>(y); break;
        case TspFieldKind::FramesPlacement: same = *static_cast<const TFramesPlacement*>(x) == *static_cast<const TFramesPlacement*>(y); break;
        case TspFieldKind::RegulatorKind: same = *static_cast<const TRegulatorKind*>(x) == *static_cast<const TRegulatorKind*>(y); break;
        case TspFieldKind::GaugeKind: same = *static_cast<const TGaugeKind*>(x) == *static_cast<const TGaugeKind*>(y); break;
        case TspFieldKind::Command: same = *static_cast<const TStdCommand*>(x) == *static_cast<const TStdCommand*>(y); break;
        // Lists are compared line by line, since two records can hold separate list objects with
        // the same contents. The count test comes first and keeps the loop from indexing past the
        // end of the shorter list.
        case TspFieldKind::Lines: {
            TStringList* l = *static_cast<TStringList* const*>(x);
            TStringList* m = *static_cast<TStringList* const*>(y);
            same = l->Count() == m->Count();
            for (int i = 0; same && i < l->Count(); ++i)
                same = l->Strings(i) == m->Strings(i);
            break;
        }
        }
        if (!same)
            return false;
    }
    return true;
}

namespace {
// Copies the base list and appends the class's own fields, so base fields are loaded and saved
// first. For TspDataSkinLabelControl that is 4 fields from TspDataSkinControl, 11 from
// TspDataSkinCustomControl and 4 for the font, 19 in all.
TspFieldList join(const TspFieldList& base, std::initializer_list<TspField> own)
{
    TspFieldList out = base;
    out.insert(out.end(), own.begin(), own.end());
    return out;
}
}  // namespace

// Makes an accessor that turns a record pointer into the address of member m. Self is looked up in
// the class whose ClassFields is being defined, so it has to name that class. The static_cast is
// not checked at run time: r must really be a Self, which holds when the table comes from the
// record's own Fields().
#define SP_REF(m) [](TspSkinFieldRecord* r) -> void* { return &static_cast<Self*>(r)->m; }
// These macros fix the kind and leave the member, the ini key and, where it is used, the default
// to the table. FI(FramesCount, "framescount", 1), for example, sets FramesCount to 1 when the
// section has no framescount key.
#define FI(m, k, d) TspField{k, TspFieldKind::Integer, d, nullptr, SP_REF(m)}
// The explicit int(d) lets a colour constant of another integer type stand inside the braces,
// where an implicit narrowing conversion could be refused by the compiler.
#define FC(m, k, d) TspField{k, TspFieldKind::Color, int(d), nullptr, SP_REF(m)}
#define FS(m, k, d) TspField{k, TspFieldKind::Text, 0, d, SP_REF(m)}
// Takes no default because GetIniFlag reads a missing key as false; the 0 only fills the slot.
#define FB(m, k) TspField{k, TspFieldKind::Boolean, 0, nullptr, SP_REF(m)}
#define FR(m, k) TspField{k, TspFieldKind::Rect, 0, nullptr, SP_REF(m)}
#define FP(m, k) TspField{k, TspFieldKind::Point, 0, nullptr, SP_REF(m)}
#define FFS(m, k) TspField{k, TspFieldKind::FontStyles, 0, nullptr, SP_REF(m)}
#define FAL(m, k) TspField{k, TspFieldKind::Alignment, taCenter, nullptr, SP_REF(m)}
#define FST(m, k) TspField{k, TspFieldKind::StretchType, spstFull, nullptr, SP_REF(m)}
#define FMK(m, k) TspField{k, TspFieldKind::MorphKind, mkDefault, nullptr, SP_REF(m)}
// Here the default does count: SpLoadFields turns it into the word assumed for a missing key. The
// same holds for FRK, FGK and FCMD.
#define FFP(m, k) TspField{k, TspFieldKind::FramesPlacement, fpHorizontal, nullptr, SP_REF(m)}
#define FRK(m, k) TspField{k, TspFieldKind::RegulatorKind, rkRound, nullptr, SP_REF(m)}
#define FGK(m, k) TspField{k, TspFieldKind::GaugeKind, gkHorizontal, nullptr, SP_REF(m)}
#define FCMD(m, k) TspField{k, TspFieldKind::Command, cmDefault, nullptr, SP_REF(m)}
#define FLN(m, k) TspField{k, TspFieldKind::Lines, 0, nullptr, SP_REF(m)}
// Font quads in the two orders the tables list them.
#define FONT_NSHC FS(FontName, "fontname", "Arial"), FFS(FontStyle, "fontstyle"), FI(FontHeight, "fontheight", 14), FC(FontColor, "fontcolor", 0)
// Expands to four table entries, as FONT_NSHC does, but with the height ahead of the style. That
// changes the order of the keys when a section is written, not the values that are read.
#define FONT_NHSC FS(FontName, "fontname", "Arial"), FI(FontHeight, "fontheight", 14), FFS(FontStyle, "fontstyle"), FC(FontColor, "fontcolor", 0)

// Defines a table that starts from nothing. The static list is built on the first call and then
// kept, so the returned reference stays valid. ClassFields needs no object, while Fields gives the
// list for a given record. A class can start afresh although it has a base: TspDataUserObject is
// created as a TspDataSkinObject but lists only rollup, skinrect and cursorindex.
#define SP_ROOT_TABLE(Cls, ...)                                                           \
    const TspFieldList& Cls::ClassFields()                                                \
    {                                                                                     \
        static const TspFieldList list{__VA_ARGS__};                                      \
        return list;                                                                      \
    }                                                                                     \
    const TspFieldList& Cls::Fields() const { return ClassFields(); }
// Base must be a real base class of Cls, because the inherited accessors cast the record to the
// Self of the class they came from. Calling Base::ClassFields() in the initializer builds the base
// list first, whatever the order of the tables in the code. The key strings are the file format
// and may differ from the member, as in SItemRect and "itemrect": a member can be renamed freely,
// but after a changed key existing sections would load the default for that field.
#define SP_TABLE(Cls, Base, ...)                                                          \
    const TspFieldList& Cls::ClassFields()                                                \
    {                                                                                     \
        static const TspFieldList list = join(Base::ClassFields(), {__VA_ARGS__});        \
        return list;                                                                      \
    }                                                                                     \
    const TspFieldList& Cls::Fields() const { return ClassFields(); }

// ---- Controls
SP_ROOT_TABLE(TspDataSkinControl, FI(PictureIndex, "pictureindex", -1), FI(MaskPictureIndex, "maskpictureindex", -1),
              FR(SkinRect, "skinrect"), FI(CursorIndex, "cursorindex", -1))
SP_TABLE(TspDataSkinCustomControl, TspDataSkinControl, FP(LTPoint, "lefttoppoint"), FP(RTPoint, "righttoppoint"),
         FP(LBPoint, "leftbottompoint"), FP(RBPoint, "rightbottompoint"), FR(ClRect, "clientrect"),
         FB(StretchEffect, "stretcheffect"), FB(LeftStretch, "leftstretch"), FB(TopStretch, "topstretch"),
         FB(RightStretch, "rightstretch"), FB(BottomStretch, "bottomstretch"), FST(StretchType, "stretchtype"))
SP_TABLE(TspDataSkinFrameControl, TspDataSkinControl, FI(FramesCount, "framescount", 1), FFP(FramesPlacement, "framesplacement"))
SP_TABLE(TspDataSkinSlider, TspDataSkinControl, FR(HRulerRect, "hrulerrect"), FR(HThumbRect, "hthumbrect"),
         FR(VRulerRect, "vrulerrect"), FR(VThumbRect, "vthumbrect"), FI(EdgeSize, "edgesize", 0), FC(BGColor, "bgcolor", 0),
         FC(PointsColor, "pointscolor", 0))
SP_TABLE(TspDataSkinBevel, TspDataSkinControl, FC(LightColor, "lightcolor", 0), FC(DarkColor, "darkcolor", 0))
SP_TABLE(TspDataSkinPanelControl, TspDataSkinCustomControl, FR(CaptionRect, "captionrect"), FAL(Alignment, "alignment"),
         FONT_NSHC, FI(BGPictureIndex, "bgpictureindex", -1), FR(CheckImageRect, "checkimagerect"),
         FR(UnCheckImageRect, "uncheckimagerect"), FR(MarkFrameRect, "markframerect"), FR(FrameRect, "framerect"),
         FI(FrameLeftOffset, "frameleftoffset", 0), FI(FrameRightOffset, "framerightoffset", 0),
         FR(FrameTextRect, "frametextrect"), FR(GripperRect, "gripperrect"), FB(GripperTransparent, "grippertransparent"),
         FC(GripperTransparentColor, "grippertransparentcolor", 0))
SP_TABLE(TspDataSkinExPanelControl, TspDataSkinCustomControl, FR(RollHSkinRect, "rollhskinrect"),
         FR(RollVSkinRect, "rollvskinrect"), FI(RollLeftOffset, "rollleftoffset", 0), FI(RollRightOffset, "rollrightoffset", 0),
         FI(RollTopOffset, "rolltopoffset", 0), FI(RollBottomOffset, "rollbottomoffset", 0),
         FR(RollVCaptionRect, "rollvcaptionrect"), FR(RollHCaptionRect, "rollhcaptionrect"),
         FR(CloseButtonRect, "closebuttonrect"), FR(CloseButtonActiveRect, "closebuttonactiverect"),
         FR(CloseButtonDownRect, "closebuttondownrect"), FR(HRollButtonRect, "hrollbuttonrect"),
         FR(HRollButtonActiveRect, "hrollbuttonactiverect"), FR(HRollButtonDownRect, "hrollbuttondownrect"),
         FR(HRestoreButtonRect, "hrestorebuttonrect"), FR(HRestoreButtonActiveRect, "hrestorebuttonactiverect"),
         FR(HRestoreButtonDownRect, "hrestorebuttondownrect"), FR(VRollButtonRect, "vrollbuttonrect"),
         FR(VRollButtonActiveRect, "vrollbuttonactiverect"), FR(VRollButtonDownRect, "vrollbuttondownrect"),
         FR(VRestoreButtonRect, "vrestorebuttonrect"), FR(VRestoreButtonActiveRect, "vrestorebuttonactiverect"),
         FR(VRestoreButtonDownRect, "vrestorebuttondownrect"), FR(CaptionRect, "captionrect"), FONT_NSHC,
         FB(ButtonsTransparent, "buttonstransparent"), FC(ButtonsTransparentColor, "buttonstransparentcolor", 0))
SP_TABLE(TspDataSkinButtonControl, TspDataSkinCustomControl, FONT_NSHC, FC(ActiveFontColor, "activefontcolor", 0),
         FC(DownFontColor, "downfontcolor", 0), FC(DisabledFontColor, "disabledfontcolor", 0), FB(Morphing, "morphing"),
         FMK(MorphKind, "morphkind"), FR(ActiveSkinRect, "activeskinrect"), FR(DownSkinRect, "downskinrect"),
         FR(DisabledSkinRect, "disabledskinrect"), FR(FocusedSkinRect, "focusedskinrect"),
         FR(AnimateSkinRect, "animateskinrect"), FI(FrameCount, "framecount", 0), FI(AnimateInterval, "animateinterval", 25),
         FB(ShowFocus, "showfocus"), FR(MenuMarkerFlatRect, "menumarkerflatrect"), FR(MenuMarkerRect, "menumarkerrect"),
         FR(MenuMarkerActiveRect, "menumarkeractiverect"), FR(MenuMarkerDownRect, "menumarkerdownrect"),
         FC(MenuMarkerTransparentColor, "menumarkertransparentcolor", 0),
         FI(GlowLayerPictureIndex, "glowlayerpictureindex", -1), FI(GlowLayerMaskPictureIndex, "glowlayermaskpictureindex", -1),
         FI(GlowLayerOffsetLeft, "glowlayeroffsetleft", 0), FI(GlowLayerOffsetRight, "glowlayeroffsetright", 0),
         FI(GlowLayerOffsetTop, "glowlayeroffsettop", 0), FI(GlowLayerOffsetBottom, "glowlayeroffsetbottom", 0),
         FI(GlowLayerShowOffsetX, "glowlayershowoffsetx", 0), FI(GlowLayerShowOffsetY, "glowlayershowoffsety", 0),
         FI(GlowLayerAlphaBlendValue, "glowlayeralphablendvalue", 255))
SP_TABLE(TspDataSkinMenuButtonControl, TspDataSkinButtonControl, FR(TrackButtonRect, "trackbuttonrect"))
SP_TABLE(TspDataSkinCheckRadioControl, TspDataSkinCustomControl, FONT_NSHC, FC(ActiveFontColor, "activefontcolor", 0),
         FC(UnEnabledFontColor, "unenabledfontcolor", 0), FB(Morphing, "morphing"), FMK(MorphKind, "morphkind"),
         FR(ActiveSkinRect, "activeskinrect"), FR(CheckImageArea, "checkimagearea"), FR(TextArea, "textarea"),
         FR(CheckImageRect, "checkimagerect"), FR(UnCheckImageRect, "uncheckimagerect"),
         FR(ActiveCheckImageRect, "activecheckimagerect"), FR(ActiveUnCheckImageRect, "activeuncheckimagerect"),
         FR(UnEnabledCheckImageRect, "unenabledcheckimagerect"), FR(UnEnabledUnCheckImageRect, "unenableduncheckimagerect"),
         FR(GrayedCheckImageRect, "grayedcheckimagerect"), FR(ActiveGrayedCheckImageRect, "activegrayedcheckimagerect"),
         FC(FrameFontColor, "framefontcolor", 0))
SP_TABLE(TspDataSkinGaugeControl, TspDataSkinCustomControl, FR(ProgressArea, "progressarea"), FR(ProgressRect, "progressrect"),
         FB(ProgressTransparent, "progresstransparent"), FC(ProgressTransparentColor, "progresstransparentcolor", 0),
         FB(ProgressStretch, "progressstretch"), FB(Vertical, "vertical"), FI(BeginOffset, "beginoffset", 0),
         FI(EndOffset, "endoffset", 0), FONT_NSHC, FR(AnimationSkinRect, "animationskinrect"),
         FI(AnimationCountFrames, "animationcountframes", 0), FI(AnimationTimerInterval, "animationtimerinterval", 0),
         FR(ProgressAnimationSkinRect, "progressanimationskinrect"),
         FI(ProgressAnimationCountFrames, "progressanimationcountframes", 0),
         FI(ProgressAnimationTimerInterval, "progressanimationtimerinterval", 0),
         FI(AnimationBeginOffset, "animationbeginoffset", 0), FI(AnimationEndOffset, "animationendoffset", 0))
SP_TABLE(TspDataSkinSplitterControl, TspDataSkinCustomControl, FR(GripperRect, "gripperrect"),
         FB(GripperTransparent, "grippertransparent"), FC(GripperTransparentColor, "grippertransparentcolor", 0))
SP_TABLE(TspDataSkinTrackBarControl, TspDataSkinCustomControl, FR(ActiveSkinRect, "activeskinrect"),
         FR(TrackArea, "trackarea"), FR(ButtonRect, "buttonrect"), FR(ActiveButtonRect, "activebuttonrect"),
         FB(Vertical, "vertical"), FB(ButtonTransparent, "buttontransparent"),
         FC(ButtonTransparentColor, "buttontransparentcolor", 0))
SP_TABLE(TspDataSkinLabelControl, TspDataSkinCustomControl, FONT_NSHC)
SP_TABLE(TspDataSkinStdLabelControl, TspDataSkinControl, FONT_NSHC, FC(ActiveFontColor, "activefontcolor", 16711680))
SP_TABLE(TspDataSkinBitLabelControl, TspDataSkinCustomControl, FR(SkinTextRect, "skintextrect"),
         FI(SymbolWidth, "symbolwidth", 0), FI(SymbolHeight, "symbolheight", 0), FLN(Symbols, "symbols"))
SP_TABLE(TspDataSkinFrameRegulator, TspDataSkinFrameControl, FRK(Kind, "kind"))
SP_TABLE(TspDataSkinUpDownControl, TspDataSkinCustomControl, FR(UpButtonRect, "upbuttonrect"),
         FR(ActiveUpButtonRect, "activeupbuttonrect"), FR(DownUpButtonRect, "downupbuttonrect"),
         FR(DownButtonRect, "downbuttonrect"), FR(ActiveDownButtonRect, "activedownbuttonrect"),
         FR(DownDownButtonRect, "downdownbuttonrect"))
SP_TABLE(TspDataSkinGridControl, TspDataSkinControl, FR(FixedCellRect, "fixedcellrect"), FR(SelectCellRect, "selectcellrect"),
         FR(FocusCellRect, "focuscellrect"), FI(FixedCellLeftOffset, "fixedcellleftoffset", 0),
         FI(FixedCellRightOffset, "fixedcellrightoffset", 0), FR(FixedCellTextRect, "fixedcelltextrect"),
         FI(CellLeftOffset, "cellleftoffset", 0), FI(CellRightOffset, "cellrightoffset", 0), FR(CellTextRect, "celltextrect"),
         FC(LinesColor, "linescolor", 0), FC(BGColor, "bgcolor", 0), FI(BGPictureIndex, "bgpictureindex", -1), FONT_NSHC,
         FC(SelectFontColor, "selectfontcolor", 0), FC(FocusFontColor, "focusfontcolor", 0),
         FS(FixedFontName, "fixedfontname", "Arial"), FFS(FixedFontStyle, "fixedfontstyle"),
         FI(FixedFontHeight, "fixedfontheight", 14), FC(FixedFontColor, "fixedfontcolor", 0),
         FB(FixedCellStretchEffect, "fixedcellstretcheffect"), FB(CellStretchEffect, "cellstretcheffect"),
         FB(ShowFocus, "showfocus"))
SP_TABLE(TspDataSkinTabControl, TspDataSkinControl, FR(TabRect, "tabrect"), FR(ActiveTabRect, "activetabrect"),
         FR(FocusTabRect, "focustabrect"), FR(MouseInTabRect, "mouseintabrect"), FR(ClRect, "clientrect"),
         FR(TabsBGRect, "tabsbgrect"), FP(LTPoint, "lefttoppoint"), FP(RTPoint, "righttoppoint"),
         FP(LBPoint, "leftbottompoint"), FP(RBPoint, "rightbottompoint"), FI(TabLeftOffset, "tableftoffset", 0),
         FI(TabRightOffset, "tabrightoffset", 0), FONT_NSHC, FC(ActiveFontColor, "activefontcolor", 0),
         FC(FocusFontColor, "focusfontcolor", 0), FC(MouseInFontColor, "mouseinfontcolor", 0), FS(UpDown, "updown", ""),
         FI(BGPictureIndex, "bgpictureindex", -1), FB(TabStretchEffect, "tabstretcheffect"), FB(LeftStretch, "leftstretch"),
         FB(TopStretch, "topstretch"), FB(RightStretch, "rightstretch"), FB(BottomStretch, "bottomstretch"),
         FB(ShowFocus, "showfocus"), FI(FocusOffsetX, "focusoffsetx", 0), FI(FocusOffsetY, "focusoffsety", 0),
         FB(StretchEffect, "stretcheffect"), FST(StretchType, "stretchtype"), FR(CloseButtonRect, "closebuttonrect"),
         FR(CloseButtonActiveRect, "closebuttonactiverect"), FR(CloseButtonDownRect, "closebuttondownrect"),
         FB(ButtonTransparent, "buttontransparent"), FC(ButtonTransparentColor, "buttontransparentcolor", 0))
SP_TABLE(TspDataSkinMainMenuBar, TspDataSkinControl, FR(ItemsRect, "itemsrect"), FS(MenuBarItem, "menubaritem", ""),
         FS(CloseButton, "closebutton", ""), FS(MaxButton, "maxbutton", ""), FS(MinButton, "minbutton", ""),
         FS(SysMenuButton, "sysmenubutton", ""), FC(TrackMarkColor, "trackmarkcolor", 0),
         FC(TrackMarkActiveColor, "trackmarkactivecolor", 0), FB(StretchEffect, "stretcheffect"),
         FB(ItemTransparent, "itemtransparent"))
SP_TABLE(TspDataSkinControlBar, TspDataSkinCustomControl, FR(ItemRect, "itemrect"), FI(BGPictureIndex, "bgpictureindex", -1),
         FR(HGripRect, "hgriprect"), FR(VGripRect, "vgriprect"), FI(GripOffset1, "gripoffset1", 0),
         FI(GripOffset2, "gripoffset2", 0), FB(ItemStretchEffect, "itemstretcheffect"), FI(ItemOffset1, "itemoffset1", 3),
         FI(ItemOffset2, "itemoffset2", 3), FB(ItemTransparent, "itemtransparent"),
         FC(ItemTransparentColor, "itemtransparentcolor", 0), FB(GripTransparent, "griptransparent"),
         FC(GripTransparentColor, "griptransparentcolor", 0))
SP_TABLE(TspDataSkinEditControl, TspDataSkinCustomControl, FR(ActiveSkinRect, "activeskinrect"), FONT_NSHC,
         FC(DisabledFontColor, "disabledfontcolor", 0), FC(ActiveFontColor, "activefontcolor", 0),
         FR(ButtonRect, "buttonrect"), FR(ActiveButtonRect, "activebuttonrect"), FR(DownButtonRect, "downbuttonrect"),
         FR(UnEnabledButtonRect, "unenabledbuttonrect"))
SP_TABLE(TspDataSkinMemoControl, TspDataSkinEditControl, FC(BGColor, "bgcolor", 0), FC(ActiveBGColor, "activebgcolor", 0))
SP_TABLE(TspDataSkinListBox, TspDataSkinCustomControl, FR(SItemRect, "itemrect"), FR(ActiveItemRect, "activeitemrect"),
         FR(FocusItemRect, "focusitemrect"), FI(ItemLeftOffset, "itemleftoffset", 0),
         FI(ItemRightOffset, "itemrightoffset", 0), FR(ItemTextRect, "itemtextrect"), FONT_NSHC,
         FC(ActiveFontColor, "activefontcolor", 0), FC(FocusFontColor, "focusfontcolor", 0), FR(CaptionRect, "captionrect"),
         FS(CaptionFontName, "captionfontname", "Arial"), FFS(CaptionFontStyle, "captionfontstyle"),
         FI(CaptionFontHeight, "captionfontheight", 14), FC(CaptionFontColor, "captionfontcolor", 0),
         FR(UpButtonRect, "upbuttonrect"), FR(ActiveUpButtonRect, "activeupbuttonrect"),
         FR(DownUpButtonRect, "downupbuttonrect"), FR(DownButtonRect, "downbuttonrect"),
         FR(ActiveDownButtonRect, "activedownbuttonrect"), FR(DownDownButtonRect, "downdownbuttonrect"),
         FR(CheckButtonRect, "checkbuttonrect"), FR(ActiveCheckButtonRect, "activecheckbuttonrect"),
         FR(DownCheckButtonRect, "downcheckbuttonrect"), FS(HScrollBarName, "hscrollbarname", "hscrollbar"),
         FS(VScrollBarName, "vscrollbarname", "vscrollbar"), FS(BothScrollBarName, "bothhscrollbarname", "bothhscrollbar"),
         FB(ShowFocus, "showfocus"), FR(DisabledButtonsRect, "disabledbuttonsrect"), FR(ButtonsArea, "buttonsarea"))
SP_TABLE(TspDataSkinCheckListBox, TspDataSkinListBox, FR(UnCheckImageRect, "uncheckimagerect"),
         FR(CheckImageRect, "checkimagerect"), FR(ItemCheckRect, "itemcheckrect"))
SP_TABLE(TspDataSkinComboBox, TspDataSkinCustomControl, FR(SItemRect, "itemrect"), FR(ActiveItemRect, "activeitemrect"),
         FR(FocusItemRect, "focusitemrect"), FI(ItemLeftOffset, "itemleftoffset", 0),
         FI(ItemRightOffset, "itemrightoffset", 0), FR(ItemTextRect, "itemtextrect"), FONT_NSHC,
         FC(FocusFontColor, "focusfontcolor", 0), FC(ActiveFontColor, "activefontcolor", 0), FR(ButtonRect, "buttonrect"),
         FR(ActiveButtonRect, "activebuttonrect"), FR(DownButtonRect, "downbuttonrect"),
         FR(UnEnabledButtonRect, "unenabledbuttonrect"), FB(ItemStretchEffect, "itemstretcheffect"),
         FB(FocusItemStretchEffect, "focusitemstretcheffect"), FR(ActiveSkinRect, "activeskinrect"),
         FB(ShowFocus, "showfocus"), FS(ListBoxName, "listboxname", ""))
SP_TABLE(TspDataSkinScrollBarControl, TspDataSkinCustomControl, FR(TrackArea, "trackarea"), FR(UpButtonRect, "upbuttonrect"),
         FR(ActiveUpButtonRect, "activeupbuttonrect"), FR(DownUpButtonRect, "downupbuttonrect"),
         FR(DownButtonRect, "downbuttonrect"), FR(ActiveDownButtonRect, "activedownbuttonrect"),
         FR(DownDownButtonRect, "downdownbuttonrect"), FR(ThumbRect, "thumbrect"), FR(ActiveThumbRect, "activethumbrect"),
         FR(DownThumbRect, "downthumbrect"), FI(ThumbOffset1, "thumboffset1", 0), FI(ThumbOffset2, "thumboffset2", 0),
         FR(GlyphRect, "glyphrect"), FR(ActiveGlyphRect, "activeglyphrect"), FR(DownGlyphRect, "downglyphrect"),
         FB(GlyphTransparent, "glyphtransparent"), FC(GlyphTransparentColor, "glyphtransparentcolor", 0),
         FB(ThumbTransparent, "thumbtransparent"), FC(ThumbTransparentColor, "thumbtransparentcolor", 0),
         FB(ThumbStretchEffect, "thumbstretcheffect"), FI(ThumbMinSize, "thumbminsize", 0),
         FI(ThumbMinPageSize, "thumbminpagesize", 0))
SP_TABLE(TspDataSkinSpinEditControl, TspDataSkinCustomControl, FR(ActiveSkinRect, "activeskinrect"), FONT_NSHC,
         FC(ActiveFontColor, "activefontcolor", 0), FC(DisabledFontColor, "disabledfontcolor", 0),
         FR(UpButtonRect, "upbuttonrect"), FR(ActiveUpButtonRect, "activeupbuttonrect"),
         FR(DownUpButtonRect, "downupbuttonrect"), FR(DownButtonRect, "downbuttonrect"),
         FR(ActiveDownButtonRect, "activedownbuttonrect"), FR(DownDownButtonRect, "downdownbuttonrect"))
SP_TABLE(TspDataSkinScrollBoxControl, TspDataSkinCustomControl, FI(BGPictureIndex, "bgpictureindex", -1))
SP_TABLE(TspDataSkinTreeView, TspDataSkinControl, FONT_NSHC, FC(BGColor, "bgcolor", 0))
SP_TABLE(TspDataSkinListView, TspDataSkinControl, FONT_NSHC, FC(BGColor, "bgcolor", 0))
SP_TABLE(TspDataSkinRichEdit, TspDataSkinControl, FONT_NSHC, FC(BGColor, "bgcolor", 0))

void TspDataSkinControl::LoadFromFile(TCustomIniFile* IniFile) { SpLoadFields(IniFile, IDName, this); }

// Erasing has to come first: it removes keys that are not in the table and lines left from a
// longer list, and done after the write it would remove the new values too. IDName is the section
// name, so two records with the same name in one file would replace each other.
void TspDataSkinControl::SaveToFile(TCustomIniFile* IniFile)
{
    IniFile->EraseSection(IDName);
    SpSaveFields(IniFile, IDName, this);
}

// Keeps FramesCount at 1 or more. A missing key already gives 1 through the table default; this
// also turns a stored 0 or -3 into 1.
void TspDataSkinFrameControl::AfterLoad()
{
    if (FramesCount < 1)
        FramesCount = 1;
}

// Discards the four corner points and the client rect that the inherited table has just read, so
// they are zero after a load whatever the section says. The other stretch fields of
// TspDataSkinCustomControl keep their loaded values.
void TspDataSkinUpDownControl::AfterLoad()
{
    LTPoint = RTPoint = LBPoint = RBPoint = TPoint{};
    ClRect = TRect{};
}

// ---- Frame objects
SP_ROOT_TABLE(TspDataSkinObject, FS(Hint, "hint", ""), FB(SkinRectInAPicture, "skinrectinapicture"), FR(SkinRect, "skinrect"),
              FR(ActiveSkinRect, "activeskinrect"), FR(InActiveSkinRect, "inactiveskinrect"), FB(Morphing, "morphing"),
              FMK(MorphKind, "morphkind"), FI(ActivePictureIndex, "activepictureindex", -1),
              FI(ActiveMaskPictureIndex, "activemaskpictureindex", -1), FI(CursorIndex, "cursorindex", -1),
              FB(RollUp, "rollup"), FI(GlowLayerPictureIndex, "glowlayerpictureindex", -1),
              FI(GlowLayerMaskPictureIndex, "glowlayermaskpictureindex", -1), FI(GlowLayerOffsetX, "glowlayeroffsetx", 0),
              FI(GlowLayerOffsetY, "glowlayeroffsety", 0), FI(GlowLayerAlphaBlendValue, "glowlayeralphablendvalue", 255))
SP_TABLE(TspDataSkinMenuItem, TspDataSkinObject, FR(DividerRect, "dividerrect"), FI(DividerLO, "dividerleftoffset", 0),
         FI(DividerRO, "dividerrightoffset", 0), FI(ItemLO, "itemleftoffset", 0), FI(ItemRO, "itemrightoffset", 0),
         FS(FontName, "fontname", "Arial"), FI(FontHeight, "fontheight", 14), FFS(FontStyle, "fontstyle"),
         FC(UnEnabledFontColor, "unenabledfontcolor", 0), FC(FontColor, "fontcolor", 0),
         FC(ActiveFontColor, "activefontcolor", 0), FR(TextRct, "textrect"), FB(StretchEffect, "stretcheffect"),
         FB(DividerStretchEffect, "dividerstretcheffect"), FB(InActiveStretchEffect, "inactivestretcheffect"),
         FR(AnimateSkinRect, "animateskinrect"), FI(FrameCount, "framecount", 0), FI(AnimateInterval, "animateinterval", 25),
         FB(InActiveAnimation, "inactiveanimation"), FR(ImageRct, "imagerect"), FB(UseImageColor, "useimagecolor"),
         FC(ImageColor, "imagecolor", 0), FC(ActiveImageColor, "activeimagecolor", 0),
         FB(InActiveTransparent, "inactivetransparent"), FR(CheckImageRect, "checkimagerect"),
         FR(ActiveCheckImageRect, "activecheckimagerect"), FR(RadioImageRect, "radioimagerect"),
         FR(ActiveRadioImageRect, "activeradioimagerect"), FR(ArrowImageRect, "arrowimagerect"),
         FR(ActiveArrowImageRect, "activearrowimagerect"))
SP_TABLE(TspDataSkinMainMenuItem, TspDataSkinObject, FR(DownRect, "downrect"), FONT_NHSC,
         FC(ActiveFontColor, "activefontcolor", 0), FC(DownFontColor, "downfontcolor", 0),
         FC(UnEnabledFontColor, "unenabledfontColor", 0), FR(TextRct, "textrect"), FI(ItemLO, "itemleftoffset", 0),
         FI(ItemRO, "itemrightoffset", 0), FB(StretchEffect, "stretcheffect"), FR(AnimateSkinRect, "animateskinrect"),
         FI(FrameCount, "framecount", 0), FI(AnimateInterval, "animateinterval", 25),
         FB(InActiveAnimation, "inactiveanimation"))
SP_TABLE(TspDataSkinButton, TspDataSkinObject, FI(GroupIndex, "groupindex", -1), FR(DownRect, "downrect"),
         FR(DisableSkinRect, "disableskinrsect"))
SP_TABLE(TspDataSkinStdButton, TspDataSkinButton, FCMD(Command, "command"), FR(RestoreRect, "restorerect"),
         FR(RestoreActiveRect, "restoreactiverect"), FR(RestoreDownRect, "restoredownrect"),
         FR(RestoreInActiveRect, "restoreinactiverect"), FS(RestoreHint, "restorehint", ""))
SP_TABLE(TspDataSkinCaption, TspDataSkinObject, FONT_NHSC, FC(ActiveFontColor, "activefontcolor", 0),
         FC(ShadowColor, "shadowcolor", 0), FC(ActiveShadowColor, "activeshadowcolor", 0), FB(Shadow, "shadow"),
         FAL(Alignment, "alignment"), FR(TextRct, "textrect"), FB(DefaultCaption, "defaultcaption"),
         FR(FrameRect, "framerect"), FR(ActiveFrameRect, "activeframerect"), FI(FrameLeftOffset, "frameleftoffset", 0),
         FI(FrameRightOffset, "framerightoffset", 0), FR(FrameTextRect, "frametextrect"), FB(Light, "light"),
         FC(LightColor, "lightcolor", 0), FC(ActiveLightColor, "activelightcolor", 0), FB(StretchEffect, "stretcheffect"),
         FR(AnimateSkinRect, "animateskinrect"), FI(FrameCount, "framecount", 0), FI(AnimateInterval, "animateinterval", 25),
         FB(InActiveAnimation, "inactiveanimation"), FB(FullFrame, "fullframe"), FB(VistaGlowEffect, "vistagloweffect"),
         FB(VistaGlowInActiveEffect, "vistaglowinactiveeffect"), FB(GlowEffect, "gloweffect"),
         FB(GlowInActiveEffect, "glowinactiveeffect"), FI(GlowSize, "glowsize", 3), FC(GlowColor, "glowcolor", 0),
         FC(GlowActiveColor, "glowactivecolor", 0), FI(GlowOffset, "glowoffset", 0),
         FB(ReflectionEffect, "reflectioneffect"), FC(ReflectionColor, "reflactioncolor", 0),
         FC(ReflectionActiveColor, "reflactionactivecolor", 0), FI(ReflectionOffset, "reflectionoffset", 0))
SP_TABLE(TspDataSkinTrackBar, TspDataSkinObject, FR(ButtonRect, "buttonrect"), FR(ActiveButtonRect, "activebuttonrect"),
         FP(BeginPoint, "beginpoint"), FP(EndPoint, "endpoint"), FI(MinValue, "minvalue", 0), FI(MaxValue, "maxvalue", 0),
         FB(MouseDownChangeValue, "mousedownchangevalue"), FB(ButtonTransparent, "buttontransparent"),
         FC(ButtonTransparentColor, "buttontransparentcolor", 0))
SP_TABLE(TspDataSkinGauge, TspDataSkinObject, FI(MinValue, "minvalue", 0), FI(MaxValue, "maxvalue", 0), FGK(Kind, "kind"))
SP_TABLE(TspDataSkinFrameGaugeObject, TspDataSkinObject, FI(MinValue, "minvalue", 0), FI(MaxValue, "maxvalue", 0),
         FI(CountFrames, "countframes", 0), FFP(FramesPlacement, "framesplacement"))
SP_TABLE(TspDataSkinFrameRegulatorObject, TspDataSkinObject, FI(MinValue, "minvalue", 0), FI(MaxValue, "maxvalue", 0),
         FI(CountFrames, "countframes", 0), FFP(FramesPlacement, "framesplacement"), FRK(Kind, "kind"))
SP_TABLE(TspDataSkinLabel, TspDataSkinObject, FONT_NHSC, FC(ActiveFontColor, "activefontcolor", 0),
         FAL(Alignment, "alignment"), FS(TextValue, "textvalue", ""))
SP_TABLE(TspDataSkinBitLabel, TspDataSkinObject, FLN(Symbols, "symbols"), FS(TextValue, "textvalue", ""),
         FI(SymbolWidth, "symbolwidth", 0), FI(SymbolHeight, "symbolheight", 0), FB(Transparent, "transparent"),
         FC(TransparentColor, "transparentcolor", 0xFF00FF))
SP_TABLE(TspDataSkinAnimate, TspDataSkinObject, FI(CountFrames, "countframes", 1), FB(Cycle, "cycle"),
         FB(ButtonStyle, "buttonstyle"), FI(TimerInterval, "timerinterval", 50), FCMD(Command, "command"),
         FR(DownSkinRect, "downskinrect"), FR(RestoreRect, "restorerect"), FR(RestoreActiveRect, "restoreactiverect"),
         FR(RestoreDownRect, "restoredownrect"), FR(RestoreInActiveRect, "restoreinactiverect"),
         FS(RestoreHint, "restorehint", ""))
SP_ROOT_TABLE(TspDataUserObject, FB(RollUp, "rollup"), FR(SkinRect, "skinrect"), FI(CursorIndex, "cursorindex", -1))

void TspDataSkinObject::LoadFromFile(TCustomIniFile* IniFile) { SpLoadFields(IniFile, IDName, this); }

// The same order as for the controls: the old section goes first, then the whole table is written,
// so nothing outside the table remains.
void TspDataSkinObject::SaveToFile(TCustomIniFile* IniFile)
{
    IniFile->EraseSection(IDName);
    SpSaveFields(IniFile, IDName, this);
}

// Lets a section give one image rect for both states. With checkimagerect=0,0,16,16 and no
// activecheckimagerect, the active rect loads as zeros and then takes 0,0,16,16 as well. It is a
// plain copy: a later change of the normal rect does not reach it, and a save writes it out under
// its own key.
void TspDataSkinMenuItem::AfterLoad()
{
    if (IsNullRect(ActiveCheckImageRect))
        ActiveCheckImageRect = CheckImageRect;
    if (IsNullRect(ActiveRadioImageRect))
        ActiveRadioImageRect = RadioImageRect;
    if (IsNullRect(ActiveArrowImageRect))
        ActiveArrowImageRect = ArrowImageRect;
}

namespace {
// An empty restore hint of a maximise, minimise or roll-up button says "Restore".
void deriveRestoreHint(const String& hint, TStdCommand command, String& restoreHint)
{
    // Both the hint and the command must match, and the hint exactly: cmMaximize with the hint
    // "Maximize window" leaves restoreHint empty. Testing isEmpty first means that a restore hint
    // from the skin is not replaced.
    if (restoreHint.isEmpty() && hint == QLatin1String("Maximize") && command == cmMaximize)
        restoreHint = QStringLiteral("Restore");
    if (restoreHint.isEmpty() && hint == QLatin1String("Minimize") && command == cmMinimize)
        restoreHint = QStringLiteral("Restore");
    // Accepts the hint with or without the space. Since command has a single value, at most one of
    // the three tests can succeed.
    if (restoreHint.isEmpty() && (hint == QLatin1String("RollUp") || hint == QLatin1String("Roll Up")) && command == cmRollUp)
        restoreHint = QStringLiteral("Restore");
}
}  // namespace

// Relies on all three members being loaded: Hint comes from the TspDataSkinObject table, Command
// and RestoreHint from the table of this class.
void TspDataSkinStdButton::AfterLoad() { deriveRestoreHint(Hint, Command, RestoreHint); }

void TspDataSkinAnimate::AfterLoad()
{
    // The inherited table reads a "morphing" key, but its value is dropped here, so Morphing is
    // false after each load and is saved as 0 unless it is set again in between.
    Morphing = false;
    deriveRestoreHint(Hint, Command, RestoreHint);
}

// ---- Single records and colours
SP_ROOT_TABLE(TspDataSkinPopupWindow, FI(WindowPictureIndex, "windowpictureindex", -1),
              FI(MaskPictureIndex, "maskpictureindex", -1), FP(LTPoint, "lefttoppoint"), FP(RTPoint, "righttoppoint"),
              FP(LBPoint, "leftbottompoint"), FP(RBPoint, "rightbottompoint"), FR(ItemsRect, "itemsrect"),
              FC(ScrollMarkerColor, "scrollmarkercolor", 0), FC(ScrollMarkerActiveColor, "scrollmarkeractivecolor", 0),
              FI(CursorIndex, "cursorindex", -1), FB(TopStretch, "topstretch"), FB(LeftStretch, "leftstretch"),
              FB(RightStretch, "rightstretch"), FB(BottomStretch, "bottomstretch"), FB(StretchEffect, "stretcheffect"),
              FST(StretchType, "stretchtype"))
SP_ROOT_TABLE(TspDataSkinLayerFrame, FI(PictureIndex, "pictureindex", -1), FI(MaskPictureIndex, "maskpictureindex", -1),
              FI(InActivePictureIndex, "inactivepictureindex", -1),
              FI(InActiveMaskPictureIndex, "inactivemaskpictureindex", -1), FP(LTPoint, "lefttoppoint"),
              FP(RTPoint, "righttoppoint"), FP(LBPoint, "leftbottompoint"), FP(RBPoint, "rightbottompoint"),
              FR(ClRect, "clientrect"), FI(AlphaBlendValue, "alphablendvalue", 255),
              FI(InActiveAlphaBlendValue, "inactivealphablendvalue", 255), FR(BorderRect, "borderrect"),
              FB(HitTestEnable, "hittestenable"))
SP_ROOT_TABLE(TspDataSkinHintWindow, FI(WindowPictureIndex, "windowpictureindex", -1),
              FI(MaskPictureIndex, "maskpictureindex", -1), FP(LTPoint, "lefttoppoint"), FP(RTPoint, "righttoppoint"),
              FP(LBPoint, "leftbottompoint"), FP(RBPoint, "rightbottompoint"), FR(ClRect, "clientrect"), FONT_NSHC,
              FB(TopStretch, "topstretch"), FB(LeftStretch, "leftstretch"), FB(RightStretch, "rightstretch"),
              FB(BottomStretch, "bottomstretch"), FB(StretchEffect, "stretcheffect"), FST(StretchType, "stretchtype"))
SP_ROOT_TABLE(TspSkinColors, FC(FcBtnFace, "cbtnface", 0), FC(FcBtnText, "cbtntext", 0), FC(FcWindow, "cwindow", 0),
              FC(FcWindowText, "cwindowtext", 0), FC(FcHighLight, "chighlight", 0),
              FC(FcHighLightText, "chighlighttext", 0), FC(FcBtnHighLight, "cbtnhighlight", 0),
              FC(FcBtnShadow, "cbtnshadow", 0), FC(Fc3DLight, "c3dlight", 0), FC(Fc3DDkShadow, "c3ddkshadow", 0))

void TspSkinColors::SetColorsToDefault()
{
    // The table of this class gives each colour a default of 0, so it never supplies these system
    // colours itself. SpLoadFields overwrites all ten and puts 0 where a key is missing; to have
    // an effect, this call must therefore follow a load or take its place.
    FcBtnFace = clBtnFace;
    FcBtnText = clBtnText;
    FcWindow = clWindow;
    FcWindowText = clWindowText;
    FcHighLight = clHighlight;
    FcHighLightText = clHighlightText;
    FcBtnHighLight = clBtnHighlight;
    FcBtnShadow = clBtnShadow;
    Fc3DLight = cl3DLight;
    Fc3DDkShadow = cl3DDkShadow;
}

// ---- Type words
namespace {
// Ties a type word to the two operations needed for it: making a record and recognising one. Base
// is the root of the family, TspDataSkinControl or TspDataSkinObject, so the same templates below
// serve both.
template <class Base>
struct Kind {
    const char* word;
    // Returns a new record that the caller owns; the string is passed on to the constructor of the
    // class.
    Base* (*make)(const String&);
    // Also true for classes derived from the entry's class, which is why the order of the entries
    // in the tables matters.
    bool (*is)(const Base*);
};
// The lambdas capture nothing, so they convert to the plain function pointers of Kind. A
// dynamic_cast of a null pointer gives null, so the test is simply false for a null record.
#define SP_KIND(Base, w, Cls) \
    Kind<Base>{w, [](const String& n) -> Base* { return new Cls(n); }, [](const Base* r) { return dynamic_cast<const Cls*>(r) != nullptr; }}

// A derived class must stand before its base, because wordOf takes the first entry whose test
// succeeds. TspDataSkinMenuButtonControl builds on TspDataSkinButtonControl: with "button" first,
// a menu button would be given that word and be created again as the wrong class. The same goes
// for "memo" before "edit" and "checklistbox" before "listbox". create is not affected by the
// order, as each word occurs once.
const Kind<TspDataSkinControl> kControls[] = {
    SP_KIND(TspDataSkinControl, "slider", TspDataSkinSlider),
    SP_KIND(TspDataSkinControl, "bevel", TspDataSkinBevel),
    SP_KIND(TspDataSkinControl, "panel", TspDataSkinPanelControl),
    SP_KIND(TspDataSkinControl, "expanel", TspDataSkinExPanelControl),
    SP_KIND(TspDataSkinControl, "menubutton", TspDataSkinMenuButtonControl),
    SP_KIND(TspDataSkinControl, "button", TspDataSkinButtonControl),
    SP_KIND(TspDataSkinControl, "checkradio", TspDataSkinCheckRadioControl),
    SP_KIND(TspDataSkinControl, "gauge", TspDataSkinGaugeControl),
    SP_KIND(TspDataSkinControl, "splitter", TspDataSkinSplitterControl),
    SP_KIND(TspDataSkinControl, "trackbar", TspDataSkinTrackBarControl),
    SP_KIND(TspDataSkinControl, "label", TspDataSkinLabelControl),
    SP_KIND(TspDataSkinControl, "stdlabel", TspDataSkinStdLabelControl),
    SP_KIND(TspDataSkinControl, "bitlabel", TspDataSkinBitLabelControl),
    SP_KIND(TspDataSkinControl, "frameregulator", TspDataSkinFrameRegulator),
    SP_KIND(TspDataSkinControl, "framegauge", TspDataSkinFrameGauge),
    SP_KIND(TspDataSkinControl, "animate", TspDataSkinAnimateControl),
    SP_KIND(TspDataSkinControl, "updown", TspDataSkinUpDownControl),
    SP_KIND(TspDataSkinControl, "switch", TspDataSkinSwitchControl),
    SP_KIND(TspDataSkinControl, "grid", TspDataSkinGridControl),
    SP_KIND(TspDataSkinControl, "tab", TspDataSkinTabControl),
    SP_KIND(TspDataSkinControl, "mainmenubar", TspDataSkinMainMenuBar),
    SP_KIND(TspDataSkinControl, "controlbar", TspDataSkinControlBar),
    SP_KIND(TspDataSkinControl, "memo", TspDataSkinMemoControl),
    SP_KIND(TspDataSkinControl, "edit", TspDataSkinEditControl),
    SP_KIND(TspDataSkinControl, "checklistbox", TspDataSkinCheckListBox),
    SP_KIND(TspDataSkinControl, "listbox", TspDataSkinListBox),
    SP_KIND(TspDataSkinControl, "combobox", TspDataSkinComboBox),
    SP_KIND(TspDataSkinControl, "scrollbar", TspDataSkinScrollBarControl),
    SP_KIND(TspDataSkinControl, "spinedit", TspDataSkinSpinEditControl),
    SP_KIND(TspDataSkinControl, "scrollbox", TspDataSkinScrollBoxControl),
    SP_KIND(TspDataSkinControl, "treeview", TspDataSkinTreeView),
    SP_KIND(TspDataSkinControl, "listview", TspDataSkinListView),
    SP_KIND(TspDataSkinControl, "richedit", TspDataSkinRichEdit),
};

// The same ordering rule applies: "stdbutton" stands before "button" because TspDataSkinStdButton
// builds on TspDataSkinButton. Words such as "button", "gauge", "label" and "trackbar" also occur
// in kControls for other classes, so a word has a meaning only together with its table.
const Kind<TspDataSkinObject> kObjects[] = {
    SP_KIND(TspDataSkinObject, "menuitem", TspDataSkinMenuItem),
    SP_KIND(TspDataSkinObject, "mainmenubaritem", TspDataSkinMainMenuBarItem),
    SP_KIND(TspDataSkinObject, "mainmenuitem", TspDataSkinMainMenuItem),
    SP_KIND(TspDataSkinObject, "mainmenubarbutton", TspDataSkinMainMenuBarButton),
    SP_KIND(TspDataSkinObject, "stdbutton", TspDataSkinStdButton),
    SP_KIND(TspDataSkinObject, "button", TspDataSkinButton),
    SP_KIND(TspDataSkinObject, "caption", TspDataSkinCaption),
    SP_KIND(TspDataSkinObject, "trackbar", TspDataSkinTrackBar),
    SP_KIND(TspDataSkinObject, "gauge", TspDataSkinGauge),
    SP_KIND(TspDataSkinObject, "framegauge", TspDataSkinFrameGaugeObject),
    SP_KIND(TspDataSkinObject, "frameregulator", TspDataSkinFrameRegulatorObject),
    SP_KIND(TspDataSkinObject, "label", TspDataSkinLabel),
    SP_KIND(TspDataSkinObject, "bitlabel", TspDataSkinBitLabel),
    SP_KIND(TspDataSkinObject, "switch", TspDataSkinSwitch),
    SP_KIND(TspDataSkinObject, "animate", TspDataSkinAnimate),
    SP_KIND(TspDataSkinObject, "userobject", TspDataUserObject),
};

// Compares the whole word with its case and makes the first match. An unknown word gives nullptr,
// which the caller has to test for. The new record holds what its constructor set, since nothing
// is read from a file here.
template <class Base, size_t N>
Base* create(const Kind<Base> (&kinds)[N], const String& word, const String& name)
{
    for (const auto& k : kinds)
        if (word == QLatin1String(k.word))
            return k.make(name);
    return nullptr;
}

// Asks the entries in table order whether r is of their class. A class that derives from a listed
// one without an entry of its own gets the word of that listed class; a null record or one of no
// listed class gets an empty string.
template <class Base, size_t N>
String wordOf(const Kind<Base> (&kinds)[N], const Base* r)
{
    for (const auto& k : kinds)
        if (k.is(r))
            return QLatin1String(k.word);
    return String();
}

// Keeps the table order, which follows the rule of derived before base and is not alphabetical; a
// caller that shows the words may want to sort them.
template <class Base, size_t N>
QStringList words(const Kind<Base> (&kinds)[N])
{
    QStringList out;
    for (const auto& k : kinds)
        out << QLatin1String(k.word);
    return out;
}
}  // namespace

// Ownership of the new record passes to the caller. Fill it with LoadFromFile, which reads the
// section named by the record's IDName.
TspDataSkinControl* SpCreateControlRecord(const String& AWord, const String& AIDName) { return create(kControls, AWord, AIDName); }
TspDataSkinObject* SpCreateObjectRecord(const String& AWord, const String& AIDName) { return create(kObjects, AWord, AIDName); }
// For a record whose class has its own entry, the word given back creates a record of the same
// class through SpCreateControlRecord; the field values have to be copied or loaded separately.
String SpControlWord(const TspDataSkinControl* R) { return wordOf(kControls, R); }
String SpObjectWord(const TspDataSkinObject* R) { return wordOf(kObjects, R); }
// Each word in this list is accepted by SpCreateControlRecord, as both read kControls;
// SpObjectWords goes with SpCreateObjectRecord in the same way.
QStringList SpControlWords() { return words(kControls); }
QStringList SpObjectWords() { return words(kObjects); }
