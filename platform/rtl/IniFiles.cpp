#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Convert.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/PathUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/TextEncoding.h"
#include "platform/rtl/ScopeGuard.h"
#include <QFile>
#include <algorithm>
#include <vector>
#include <sys/stat.h>

namespace {
// A line read from the file is a view into the file's text, which the object keeps: no string of
// its own per line. A line written (or one whose blanks were dropped) owns its text.
struct TLine {
    QStringView Text;  // "name=value", or a line without "=" kept as it was read
    String Own;

    TLine() = default;
    explicit TLine(QStringView view) : Text(view) {}
    explicit TLine(String own) : Own(std::move(own)) { Text = Own; }
    // A copy shares Own's buffer, so its view stays valid.
    TLine(const TLine& o) : Text(o.Text), Own(o.Own) {}
    TLine& operator=(const TLine& o)
    {
        Own = o.Own;
        Text = o.Text;
        return *this;
    }
};

}  // namespace

// Moving a line moves a view and a string, whose buffer stays where it is.
Q_DECLARE_TYPEINFO(TLine, Q_RELOCATABLE_TYPE);

struct TMemIniFile::TSection {
    String Name;
    QList<TLine> Lines;
    // The first line of each name, for sections too long to search line by line: a skin or a
    // language file may hold many thousands of names in one section. Lines[0, Indexed) are in it;
    // appended lines join it when a name is next looked up, and a removal drops it.
    mutable QHash<QString, int> Keys;
    mutable qsizetype Indexed = 0;
    void dropKeys()
    {
        Keys.clear();
        Indexed = 0;
    }
};

namespace {
// The first "=" of a line, or -1; a plain loop, as names are a few characters long and the
// library's search costs more to call than to run here.
qsizetype equalSign(QStringView line)
{
    for (qsizetype i = 0; i < line.size(); ++i)
        if (line[i] == u'=')
            return i;
    return -1;
}

String nameOf(QStringView line)
{
    const qsizetype p = equalSign(line);
    return p >= 0 ? line.left(p).toString() : String();
}

// Sections up to this many lines are searched line by line: cheaper than hashing the name.
constexpr qsizetype kKeyIndexFrom = 16;

QString keyOf(QStringView name, bool caseSensitive) { return caseSensitive ? name.toString() : AnsiTextKey(name); }
}  // namespace

// ---------------------------------------------------------------------------------------------
// TCustomIniFile

int TCustomIniFile::ReadInteger(const String& Section, const String& Ident, int Default)
{
    String s = ReadString(Section, Ident, String());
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
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const String& Section, const String& Ident, bool Value)
{
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TCustomIniFile::ReadFloat(const String& Section, const String& Ident, double Default)
{
    const String s = ReadString(Section, Ident, String());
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

void TMemIniFile::reindex()
{
    FLastFound = nullptr;
    FIndex.clear();
    for (const auto& s : FSections) {
        const QString key = sectionKey(s->Name);
        if (!FIndex.contains(key))
            FIndex.insert(key, s.get());
    }
}

TMemIniFile::TSection* TMemIniFile::findSection(const String& Name)
{
    // A task's values are read one after another from the same section: the name last asked
    // for is answered without folding its case and hashing it again.
    if (FLastFound && Name == FLastName)
        return FLastFound;
    TSection* s = FIndex.value(sectionKey(Name), nullptr);
    FLastName = Name;
    FLastFound = s;
    return s;
}

TMemIniFile::TSection* TMemIniFile::addSection(const String& Name)
{
    auto s = std::make_shared<TSection>();
    s->Name = Name;
    FSections.append(s);
    FIndex.insert(sectionKey(Name), s.get());
    return s.get();
}

int TMemIniFile::findKey(const TSection& S, const String& Ident) const
{
    const Qt::CaseSensitivity cs = FCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (S.Lines.size() > kKeyIndexFrom) {
        for (; S.Indexed < S.Lines.size(); ++S.Indexed) {
            const QStringView line = S.Lines[S.Indexed].Text;
            const qsizetype p = equalSign(line);
            if (p < 0)
                continue;
            // The first line of a name keeps its place in the index.
            const QString key = keyOf(line.left(p), FCaseSensitive);
            if (!S.Keys.contains(key))
                S.Keys.insert(key, int(S.Indexed));
        }
        const auto it = S.Keys.constFind(keyOf(Ident, FCaseSensitive));
        if (it == S.Keys.constEnd())
            return -1;
        const QStringView line = S.Lines[*it].Text;
        if (equalSign(line) == Ident.size() && line.left(Ident.size()).compare(Ident, cs) == 0)
            return *it;
        // Not reached while the folding above agrees with compare; the search below stays exact.
    }
    for (int i = 0; i < S.Lines.size(); ++i) {
        const QStringView line = S.Lines[i].Text;
        // Case folding keeps every character one UTF-16 unit long or two, as it was, so names of
        // another length never match.
        if (line.size() <= Ident.size() || line.at(Ident.size()) != u'=')
            continue;
        const qsizetype p = equalSign(line);
        if (p != Ident.size())
            continue;
        const QStringView name = line.left(p);
        if (name == Ident || name.compare(Ident, cs) == 0)
            return i;
    }
    return -1;
}

String TMemIniFile::ReadString(const String& Section, const String& Ident, const String& Default)
{
    const auto* s = findSection(Section);
    if (!s)
        return Default;
    const int i = findKey(*s, Ident);
    if (i < 0)
        return Default;
    const QStringView line = s->Lines[i].Text;
    return line.mid(equalSign(line) + 1).toString();
}

void TMemIniFile::WriteString(const String& Section, const String& Ident, const String& Value)
{
    auto* s = findSection(Section);
    if (!s)
        s = addSection(Section);
    TLine line(Ident + u'=' + Value);
    const int i = findKey(*s, Ident);
    if (i >= 0)
        s->Lines[i] = std::move(line);
    else
        s->Lines.append(std::move(line));
}

void TMemIniFile::ReadSection(const String& Section, TStrings* Strings)
{
    const auto update = UpdateScope(*Strings);
    Strings->Clear();
    if (const auto* s = findSection(Section))
        for (const TLine& line : s->Lines)
            Strings->Add(nameOf(line.Text));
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
        for (const TLine& line : s->Lines)
            Strings->Add(line.Text.toString());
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
    FCaseSensitive = Value;
    FLastFound = nullptr;
    for (const auto& s : FSections)
        s->dropKeys();
}

void TMemIniFile::DeleteKey(const String& Section, const String& Ident)
{
    if (auto* s = findSection(Section)) {
        const int i = findKey(*s, Ident);
        if (i >= 0) {
            s->Lines.removeAt(i);
            s->dropKeys();
        }
    }
}

void TMemIniFile::EraseSection(const String& Section)
{
    const QString key = sectionKey(Section);
    bool removed = false;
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
    FLastFound = nullptr;
    FSections.clear();
    FIndex.clear();
    FTexts.clear();
}

void TMemIniFile::GetStrings(TStrings* List)
{
    const auto update = UpdateScope(*List);
    for (const auto& s : FSections) {
        List->Add(u'[' + s->Name + u']');
        for (const TLine& line : s->Lines)
            List->Add(line.Text.toString());
        List->Add(String());
    }
}

namespace {
// Trim's rule (every character up to the space) on a view, without a copy.
QStringView trimmedView(QStringView v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && v[b].unicode() <= 0x20)
        ++b;
    while (e > b && v[e - 1].unicode() <= 0x20)
        --e;
    return v.mid(b, e - b);
}
}  // namespace

// One line of INI text: a section header opens (or reopens) a section; "name = value" is kept as
// "name=value"; blank lines and comments are dropped. A line already in its kept form is kept as a
// view of the text it was read from (which the caller keeps alive), without a copy.
void TMemIniFile::addLine(QStringView raw, TSection*& current)
{
    const QStringView s = trimmedView(raw);
    if (s.isEmpty() || s[0] == u';')
        return;
    if (s[0] == u'[' && s.back() == u']') {
        const String name = trimmedView(s.mid(1, s.size() - 2)).toString();
        // A section that appears twice is one section: its later lines join the first.
        current = findSection(name);
        if (!current)
            current = addSection(name);
    } else if (current) {
        // A section's lines come one by one: room for eight at once (a task of the download list
        // has eight), then doubled, instead of a reallocation every few lines.
        if (current->Lines.size() == current->Lines.capacity())
            current->Lines.reserve(std::max<qsizetype>(8, current->Lines.capacity() * 2));
        const qsizetype eq = equalSign(s);
        if (eq < 0) {
            current->Lines.append(TLine(s));
            return;
        }
        const QStringView name = trimmedView(s.left(eq)), value = trimmedView(s.mid(eq + 1));
        if (name.size() == eq && value.size() == s.size() - eq - 1) {
            current->Lines.append(TLine(s));
            return;
        }
        String line;
        line.reserve(name.size() + 1 + value.size());
        line.append(name).append(u'=').append(value);
        current->Lines.append(TLine(std::move(line)));
    }
}

void TMemIniFile::SetStrings(const TStrings* List)
{
    Clear();
    TSection* current = nullptr;
    for (int i = 0; i < List->Count(); ++i) {
        // Kept (shared, not copied) for the views of its lines.
        FTexts.append(List->Strings(i));
        addLine(FTexts.back(), current);
    }
}

void TMemIniFile::SetLinesOfText(const String& Text)
{
    Clear();
    // One text kept whole for the views of its lines, instead of a string per line.
    FTexts.append(Text);
    const QStringView all = FTexts.back();
    TSection* current = nullptr;
    for (qsizetype start = 0; start < all.size();) {
        qsizetype end = all.indexOf(u'\n', start);
        if (end < 0)
            end = all.size();
        addLine(all.mid(start, end - start), current);
        start = end + 1;
    }
}

void TMemIniFile::addLines(QStringView all, TSection*& current)
{
    // The lines as TStrings::SetText splits them (CR LF, CR or LF ends a line).
    const qsizetype n = all.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype start = i;
        while (i < n && all[i] != u'\r' && all[i] != u'\n')
            ++i;
        addLine(all.mid(start, i - start), current);
        if (i < n && all[i] == u'\r')
            ++i;
        if (i < n && all[i] == u'\n')
            ++i;
    }
}

void TMemIniFile::LoadValues()
{
    Clear();
    QFile f(FFileName);
    if (FFileName.isEmpty() || !f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return;
    // Read and decoded a few dozen kilobytes at a time, each piece ending after a line feed, so
    // that neither the file's bytes nor its whole text need one large block: large blocks come
    // fresh from the system and go back to it when freed, small ones are reused by what the
    // reader's caller builds next. A line never spans two pieces, and a piece decodes to what the
    // same bytes give inside the whole file (a line feed is never part of a longer sequence).
    constexpr qsizetype kPiece = 32 * 1024;
    // The bytes not yet taken, in one buffer that keeps its room from piece to piece.
    std::vector<char> bytes;
    const auto readPiece = [&] {
        const size_t kept = bytes.size();
        bytes.resize(kept + kPiece);
        const qint64 got = f.read(bytes.data() + kept, kPiece);
        bytes.resize(kept + size_t(std::max<qint64>(got, 0)));
        return got > 0;
    };
    const auto startsWith = [&](QByteArrayView mark) {
        return QByteArrayView(bytes.data(), qsizetype(bytes.size())).startsWith(mark);
    };
    readPiece();
    if (startsWith("\xFF\xFE") || startsWith("\xFE\xFF")) {
        // UTF-16: decoded whole (its line feeds are two bytes wide).
        FTexts.append(DecodeTextFile(QByteArray(bytes.data(), qsizetype(bytes.size())) + f.readAll()));
        TSection* current = nullptr;
        addLines(FTexts.back(), current);
        return;
    }
    qsizetype from = startsWith("\xEF\xBB\xBF") ? 3 : 0;
    qsizetype scanned = from;  // no line feed in [from, scanned): only new bytes are searched
    TSection* current = nullptr;
    const auto take = [&](qsizetype end) {
        if (end <= from)
            return;
        FTexts.append(DecodeAnsiText(QByteArray::fromRawData(bytes.data() + from, end - from)));
        addLines(FTexts.back(), current);
    };
    while (!f.atEnd()) {
        const qsizetype feed =
            QByteArrayView(bytes.data() + scanned, qsizetype(bytes.size()) - scanned).lastIndexOf('\n');
        const qsizetype end = feed < 0 ? from : scanned + feed + 1;
        take(end);
        // The rest (part of a line) stays for the next piece; a line longer than a piece is
        // neither copied again nor searched again.
        bytes.erase(bytes.begin(), bytes.begin() + end);
        from = 0;
        scanned = qsizetype(bytes.size());
        if (!readPiece())
            break;  // a read error: what was read is kept
    }
    take(qsizetype(bytes.size()));
}

void TMemIniFile::UpdateFile()
{
    TStringList list;
    GetStrings(&list);
    WriteFileAtomically(FFileName, EncodeAnsiText(list.Text()));
}

void TMemIniFile::Rename(const String& FileName, bool Reload)
{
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
    return Stamp{true, qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, qint64(st.st_ino)};
}

void TIniFile::refresh()
{
    const Stamp now = stampOfFile();
    if (now == FStamp)
        return;
    LoadValues();
    FStamp = now;
}

void TIniFile::flush()
{
    try {
        TMemIniFile::UpdateFile();
    } catch (const Exception&) {
        // The disk keeps its old content; so does our view of it.
        LoadValues();
        FStamp = stampOfFile();
        throw EIniFileException(QStringLiteral("Unable to write to %1").arg(FFileName));
    }
    FStamp = stampOfFile();
}

String TIniFile::ReadString(const String& Section, const String& Ident, const String& Default)
{
    refresh();
    return TMemIniFile::ReadString(Section, Ident, Default);
}

void TIniFile::WriteString(const String& Section, const String& Ident, const String& Value)
{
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
    return TMemIniFile::ValueExists(Section, Ident);
}

void TIniFile::DeleteKey(const String& Section, const String& Ident)
{
    refresh();
    const auto* s = findSection(Section);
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
