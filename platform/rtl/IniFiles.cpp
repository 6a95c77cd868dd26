/*
 * Parses INI text into an ordered list of sections, each an ordered list of lines, and builds
 * typed reads and writes on the virtual ReadString and WriteString. FSections owns the sections
 * and fixes their order, while FIndex maps a folded name to a plain pointer to one of them, so the
 * two must change together. TIniFile adds the disk: its overridden reads first compare a file
 * stamp and reload on a difference, and its changes rewrite the whole file and take a new stamp.
 */
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Convert.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/PathUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TextEncoding.h"
#include "platform/rtl/ScopeGuard.h"
#include <QFile>
#include <sys/stat.h>

// Lines is the data; Keys and Indexed are a cache that findKey fills through a const reference,
// hence mutable. Rewriting a line in place keeps the cache valid only while its name folds to the
// same key.
struct TMemIniFile::TSection {
    String Name;
    QList<String> Lines;  // "name=value", or a line without "=" kept as it was read
    // The first line of each name, for long sections (a skin or a language file may hold thousands
    // of names in one section, read one by one): Lines[0, Indexed) are in it, lines appended later
    // join it at the next look-up, a removal empties it.
    mutable QHash<QString, int> Keys;
    mutable qsizetype Indexed = 0;
    void dropKeys()
    {
        Keys.clear();
        Indexed = 0;
    }
};

namespace {
// A line without "=" has an empty name, and so has one that starts with "=".
String nameOf(const String& line)
{
    const qsizetype p = line.indexOf(u'=');
    return p >= 0 ? line.left(p) : String();
}

// Shorter sections are searched line by line.
constexpr qsizetype kKeyIndexFrom = 16;

// Filling the index and looking a name up both fold through here, so stored keys are valid only
// for the case rule they were made under.
QString keyOf(QStringView name, bool caseSensitive) { return caseSensitive ? name.toString() : AnsiTextKey(name); }
}  // namespace

// ---------------------------------------------------------------------------------------------
// TCustomIniFile

int TCustomIniFile::ReadInteger(const String& Section, const String& Ident, int Default)
{
    String s = ReadString(Section, Ident, String());
    // "0x1F" becomes "$1F", the hexadecimal form that StrToIntDef reads. The size test keeps s[1]
    // in range and leaves a bare "0x" as it is.
    if (s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X'))
        s = u'$' + s.mid(2);
    return StrToIntDef(s, Default);
}

void TCustomIniFile::WriteInteger(const String& Section, const String& Ident, int Value)
{
    WriteString(Section, Ident, IntToStr(Value));
}

bool TCustomIniFile::ReadBool(const String& Section, const String& Ident, bool Default)
{
    // Default travels as 1 or 0, so it comes back for a missing value and for text that is not a
    // number; "2" and "-1" read as true.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const String& Section, const String& Ident, bool Value)
{
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TCustomIniFile::ReadFloat(const String& Section, const String& Ident, double Default)
{
    const String s = ReadString(Section, Ident, String());
    // A name with nothing after its "=" is treated like a missing one.
    return s.isEmpty() ? Default : StrToFloatDef(s, Default);
}

void TCustomIniFile::WriteFloat(const String& Section, const String& Ident, double Value)
{
    WriteString(Section, Ident, FloatToStr(Value));
}

TDateTime TCustomIniFile::ReadDateTime(const String& Section, const String& Ident, TDateTime Default)
{
    const String s = ReadString(Section, Ident, String());
    TDateTime v = Default;
    // A failed parse returns Default itself, so nothing depends on what the parser left in v.
    return !s.isEmpty() && TryStrToDateTime(s, v) ? v : Default;
}

void TCustomIniFile::WriteDateTime(const String& Section, const String& Ident, TDateTime Value)
{
    WriteString(Section, Ident, DateTimeToStr(Value));
}

void TCustomIniFile::WriteDate(const String& Section, const String& Ident, TDateTime Value)
{
    WriteString(Section, Ident, DateToStr(Value));
}

int TCustomIniFile::SectionCount()
{
    TStringList names;
    ReadSections(&names);
    return names.Count();
}

bool TCustomIniFile::SectionExists(const String& Section)
{
    TStringList names;
    ReadSection(Section, &names);
    // ReadSection adds an entry for a line without "=" too, so a section holding just such lines
    // exists.
    return names.Count() > 0;
}

bool TCustomIniFile::ValueExists(const String& Section, const String& Ident)
{
    TStringList names;
    ReadSection(Section, &names);
    return names.IndexOf(Ident) >= 0;
}

// ---------------------------------------------------------------------------------------------
// TMemIniFile

TMemIniFile::TMemIniFile(const String& FileName) : TCustomIniFile(FileName) { LoadValues(); }

TMemIniFile::~TMemIniFile() = default;

QString TMemIniFile::sectionKey(const String& Name) const { return FCaseSensitive ? Name : Name.toLower(); }

// Rebuilds FIndex under the current case rule; the first section of a name wins. If "Main" and
// "main" were separate sections and case is then ignored, both stay in FSections, but look-ups
// reach the earlier one.
void TMemIniFile::reindex()
{
    FIndex.clear();
    for (const auto& s : FSections) {
        const QString key = sectionKey(s->Name);
        if (!FIndex.contains(key))
            FIndex.insert(key, s.get());
    }
}

// Gives nullptr for an unknown name. The pointer is borrowed from FSections and dies when the
// section is erased or the content is cleared or reloaded.
TMemIniFile::TSection* TMemIniFile::findSection(const String& Name) { return FIndex.value(sectionKey(Name), nullptr); }

// The caller must have found no section of this name: the insert would redirect FIndex from the
// existing one. The returned pointer survives later growth of FSections, because the list moves
// the shared pointers and not the sections.
TMemIniFile::TSection* TMemIniFile::addSection(const String& Name)
{
    auto s = std::make_shared<TSection>();
    s->Name = Name;
    FSections.append(s);
    FIndex.insert(sectionKey(Name), s.get());
    return s.get();
}

// Returns the position of the first line with this name, or -1. Sections of up to 16 lines are
// scanned; longer ones go through Keys, which is brought up to date here first.
int TMemIniFile::findKey(const TSection& S, const String& Ident) const
{
    const Qt::CaseSensitivity cs = FCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Case folding keeps every character one UTF-16 unit long or two, as it was, so names of
    // another length never match.
    const auto matches = [&](const String& line) {
        // The first "=" must stand right after a name of this length. For the line "a=b=c", "a"
        // passes, but "a=b" fails because the first "=" is at 1 and not at 3. The size test comes
        // first to keep the index in range.
        if (line.size() <= Ident.size() || line[Ident.size()] != u'=' || line.indexOf(u'=') != Ident.size())
            return false;
        const QStringView name = QStringView(line).left(Ident.size());
        return name == Ident || name.compare(Ident, cs) == 0;
    };
    if (S.Lines.size() > kKeyIndexFrom) {
        // Resumes where the last look-up stopped: with 20 lines indexed and one appended, only
        // position 20 is examined.
        for (; S.Indexed < S.Lines.size(); ++S.Indexed) {
            const String& line = S.Lines[S.Indexed];
            const qsizetype p = line.indexOf(u'=');
            if (p < 0)
                continue;
            // The first line of a name keeps its place in the index.
            const QString key = keyOf(QStringView(line).left(p), FCaseSensitive);
            if (!S.Keys.contains(key))
                S.Keys.insert(key, int(S.Indexed));
        }
        const int i = S.Keys.value(keyOf(Ident, FCaseSensitive), -1);
        if (i < 0 || matches(S.Lines[i]))
            return i;
        // Not reached while the key's folding agrees with compare; the search below stays exact.
    }
    for (int i = 0; i < S.Lines.size(); ++i)
        if (matches(S.Lines[i]))
            return i;
    return -1;
}

String TMemIniFile::ReadString(const String& Section, const String& Ident, const String& Default)
{
    const auto* s = findSection(Section);
    if (!s)
        return Default;
    const int i = findKey(*s, Ident);
    // A match has exactly the length of Ident, so its value starts one past that: "Width" on
    // "width=80" gives mid(6), "80". A present but empty value is returned as empty, not as
    // Default.
    return i >= 0 ? s->Lines[i].mid(Ident.size() + 1) : Default;
}

void TMemIniFile::WriteString(const String& Section, const String& Ident, const String& Value)
{
    auto* s = findSection(Section);
    if (!s)
        s = addSection(Section);
    // An existing line keeps its place but takes the caller's spelling of the name. The name still
    // folds to the same key, so Keys needs no reset; an appended line is indexed by a later
    // findKey.
    const int i = findKey(*s, Ident);
    if (i >= 0)
        s->Lines[i] = Ident + u'=' + Value;
    else
        s->Lines.append(Ident + u'=' + Value);
}

void TMemIniFile::ReadSection(const String& Section, TStrings* Strings)
{
    const auto update = UpdateScope(*Strings);
    Strings->Clear();
    // Lines without "=" are listed as empty names, which keeps positions equal to those of
    // ReadSectionValues.
    if (const auto* s = findSection(Section))
        for (const String& line : s->Lines)
            Strings->Add(nameOf(line));
}

void TMemIniFile::ReadSections(TStrings* Strings)
{
    const auto update = UpdateScope(*Strings);
    Strings->Clear();
    for (const auto& s : FSections)
        Strings->Add(s->Name);
}

int TMemIniFile::SectionCount() { return int(FSections.size()); }

void TMemIniFile::ReadSectionValues(const String& Section, TStrings* Strings)
{
    const auto update = UpdateScope(*Strings);
    Strings->Clear();
    if (const auto* s = findSection(Section))
        for (const String& line : s->Lines)
            Strings->Add(line);
}

bool TMemIniFile::ValueExists(const String& Section, const String& Ident)
{
    // The list of names compares without regard to case whatever CaseSensitive says, and an empty
    // name matches a line without "=": those cases keep the general answer.
    if (FCaseSensitive || Ident.isEmpty())
        return TCustomIniFile::ValueExists(Section, Ident);
    const auto* s = findSection(Section);
    return s && findKey(*s, Ident) >= 0;
}

void TMemIniFile::SetCaseSensitive(bool Value)
{
    // The flag must change first, since reindex folds names by it. Name keys made under the old
    // rule are then dropped. Sections that were merged while loading stay merged.
    FCaseSensitive = Value;
    reindex();
    for (const auto& s : FSections)
        s->dropKeys();
}

void TMemIniFile::DeleteKey(const String& Section, const String& Ident)
{
    if (auto* s = findSection(Section)) {
        const int i = findKey(*s, Ident);
        if (i >= 0) {
            // Only the first match goes: with "a=1" and "a=2" present, "a=2" is what the next read
            // finds.
            s->Lines.removeAt(i);
            // Later lines have moved down by one, so their stored positions would point one line
            // too far.
            s->dropKeys();
        }
    }
}

void TMemIniFile::EraseSection(const String& Section)
{
    const QString key = sectionKey(Section);
    bool removed = false;
    // More than one section can fold to this key after a change of case rule, so the whole list is
    // searched, from the end so that a removal does not shift the entries still to be visited.
    for (int i = int(FSections.size()) - 1; i >= 0; --i) {
        if (sectionKey(FSections[i]->Name) == key) {
            FSections.removeAt(i);
            removed = true;
        }
    }
    if (removed)
        reindex();
}

void TMemIniFile::Clear()
{
    FSections.clear();
    FIndex.clear();
}

void TMemIniFile::GetStrings(TStrings* List)
{
    // List is not cleared: the text is added after what it already holds. The blank line closing
    // each section is dropped again by addLine.
    const auto update = UpdateScope(*List);
    for (const auto& s : FSections) {
        List->Add(u'[' + s->Name + u']');
        for (const String& line : s->Lines)
            List->Add(line);
        List->Add(String());
    }
}

// One line of INI text: a section header opens (or reopens) a section; "name = value" is kept as
// "name=value"; blank lines and comments are dropped.
void TMemIniFile::addLine(const String& Raw, TSection*& Current)
{
    const String s = Trim(Raw);
    if (s.isEmpty() || s[0] == u';')
        return;
    // The first and last characters differ, so the text has at least two and the cut cannot go
    // negative. "[ Main ]" opens "Main"; "[Main" without its bracket is handled as an ordinary
    // line.
    if (s[0] == u'[' && s.back() == u']') {
        const String name = Trim(s.mid(1, s.size() - 2));
        // A section that appears twice is one section: its later lines join the first.
        Current = findSection(name);
        if (!Current)
            Current = addSection(name);
    } else if (Current) {
        // Only the first "=" splits: "a = b = c" is stored as "a=b = c". Repeated names are all
        // kept, and look-ups use the first. Lines ahead of any header have no section and are
        // dropped.
        const qsizetype eq = s.indexOf(u'=');
        Current->Lines.append(eq >= 0 ? Trim(s.left(eq)) + u'=' + Trim(s.mid(eq + 1)) : s);
    }
}

void TMemIniFile::SetStrings(const TStrings* List)
{
    Clear();
    TSection* current = nullptr;
    for (int i = 0; i < List->Count(); ++i)
        addLine(List->Strings(i), current);
}

void TMemIniFile::SetLinesOfText(const String& Text)
{
    Clear();
    TSection* current = nullptr;
    for (QStringView line : QStringView(Text).split(u'\n'))
        addLine(line.toString(), current);
}

void TMemIniFile::LoadValues()
{
    // Clearing comes before the open, so a file that cannot be read leaves an empty INI and not
    // the previous content.
    Clear();
    QFile f(FFileName);
    if (FFileName.isEmpty() || !f.open(QIODevice::ReadOnly))
        return;
    // The lines as TStrings::SetText splits them (CR LF, CR or LF ends a line).
    const String text = DecodeTextFile(f.readAll());
    TSection* current = nullptr;
    for (qsizetype i = 0, n = text.size(); i < n;) {
        const qsizetype start = i;
        while (i < n && text[i] != u'\r' && text[i] != u'\n')
            ++i;
        addLine(text.mid(start, i - start), current);
        // CR and LF are consumed as a pair when both are there, so CR LF ends one line. A lone CR
        // followed by another just yields a blank line, which addLine ignores.
        if (i < n && text[i] == u'\r')
            ++i;
        if (i < n && text[i] == u'\n')
            ++i;
    }
}

void TMemIniFile::UpdateFile()
{
    // The file is rebuilt from the parsed sections, so comments and blank lines of the original do
    // not survive a write.
    TStringList list;
    GetStrings(&list);
    WriteFileAtomically(FFileName, EncodeAnsiText(list.Text()));
}

void TMemIniFile::Rename(const String& FileName, bool Reload)
{
    // Without Reload the content stays and the next UpdateFile writes it under the new name. In
    // TIniFile the next refresh compares the new file's stamp and loads it if that differs.
    FFileName = FileName;
    if (Reload)
        LoadValues();
}

// ---------------------------------------------------------------------------------------------
// TIniFile

TIniFile::TIniFile(const String& FileName) : TMemIniFile(FileName) { FStamp = stampOfFile(); }

TIniFile::Stamp TIniFile::stampOfFile() const
{
    struct stat st {};
    if (FFileName.isEmpty() || ::stat(QFile::encodeName(FFileName).constData(), &st) != 0)
        return Stamp{};
    // The time is joined into nanoseconds: 2 s and 5 ns give 2000000005. The inode reveals a file
    // replaced by rename even when size and time agree.
    return Stamp{true, qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, qint64(st.st_ino)};
}

void TIniFile::refresh()
{
    // The stamp is taken before loading: if the file changes in between, the stored stamp is the
    // older one and the next refresh loads again.
    const Stamp now = stampOfFile();
    if (now == FStamp)
        return;
    LoadValues();
    FStamp = now;
}

void TIniFile::flush()
{
    try {
        // The call is qualified because TIniFile's own UpdateFile does nothing.
        TMemIniFile::UpdateFile();
    } catch (const Exception&) {
        // The disk keeps its old content; so does our view of it.
        LoadValues();
        FStamp = stampOfFile();
        throw EIniFileException(QStringLiteral("Unable to write to %1").arg(FFileName));
    }
    // Without the new stamp our own write would look like a foreign change and cause a reload.
    FStamp = stampOfFile();
}

String TIniFile::ReadString(const String& Section, const String& Ident, const String& Default)
{
    refresh();
    return TMemIniFile::ReadString(Section, Ident, Default);
}

void TIniFile::WriteString(const String& Section, const String& Ident, const String& Value)
{
    // The whole file is about to be rewritten from memory, so changes made by others must be
    // loaded first or they would be overwritten.
    refresh();
    TMemIniFile::WriteString(Section, Ident, Value);
    flush();
}

void TIniFile::ReadSection(const String& Section, TStrings* Strings)
{
    refresh();
    TMemIniFile::ReadSection(Section, Strings);
}

void TIniFile::ReadSections(TStrings* Strings)
{
    refresh();
    TMemIniFile::ReadSections(Strings);
}

int TIniFile::SectionCount()
{
    refresh();
    return TMemIniFile::SectionCount();
}

void TIniFile::ReadSectionValues(const String& Section, TStrings* Strings)
{
    refresh();
    TMemIniFile::ReadSectionValues(Section, Strings);
}

bool TIniFile::ValueExists(const String& Section, const String& Ident)
{
    refresh();
    // With case sensitivity on, the base calls back into the virtual ReadSection, which refreshes
    // a second time; for an unchanged file that costs one more stat.
    return TMemIniFile::ValueExists(Section, Ident);
}

void TIniFile::DeleteKey(const String& Section, const String& Ident)
{
    refresh();
    const auto* s = findSection(Section);
    // A missing name ends here, so the file is neither rewritten nor created for nothing.
    if (!s || findKey(*s, Ident) < 0)
        return;
    TMemIniFile::DeleteKey(Section, Ident);
    flush();
}

void TIniFile::EraseSection(const String& Section)
{
    refresh();
    if (!findSection(Section))
        return;
    TMemIniFile::EraseSection(Section);
    flush();
}

void TIniFile::UpdateFile()
{
    // Every change is on disk already; nothing is pending.
}
