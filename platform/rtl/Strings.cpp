/*
 * Keeps lists of text lines, each with an optional object, and converts them to and from plain
 * text, delimited text, name=value pairs, streams and files. The base class builds nearly
 * everything on a few virtual primitives (Count, Get, Insert, Delete, Clear), while the list class
 * stores the items and overrides what it can do in one step. Loading decodes bytes, splits them
 * into lines and passes each line to Add, so a sorted list orders and filters loaded text too.
 * Lookups and sorting share CompareStrings, which ties the stored order to the case rule. Changes
 * are announced in pairs, Changing before and Changed after, and both stay silent while the update
 * count is above zero.
 */
#include "platform/rtl/Strings.h"
#include "platform/rtl/PathUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextEncoding.h"
#include "platform/rtl/ScopeGuard.h"
#include <algorithm>

namespace {
// A NUL is a control character like the others: a comma text's reader steps over it (a damaged
// list file that holds one unquoted made the reader add empty items for ever).
inline bool isBlankOrControl(QChar c) { return c.unicode() <= 0x20; }
}  // namespace

// ---------------------------------------------------------------------------------------------
// TStrings

int TStrings::Add(const String& S)
{
    const int i = Count();
    Insert(i, S);
    return i;
}

int TStrings::AddObject(const String& S, TObject* AObject)
{
    const int i = Add(S);
    PutObject(i, AObject);
    return i;
}

void TStrings::AddStrings(const TStrings* Strings)
{
    if (!Strings)
        return;
    const auto update = UpdateScope(*this);
    for (int i = 0; i < Strings->Count(); ++i)
        AddObject(Strings->Get(i), Strings->GetObject(i));
}

// Copies the text settings, lines and objects. Sorting, duplicate and case rules are not copied,
// so a sorted target puts the lines in its own order and may drop duplicates.
void TStrings::Assign(TPersistent* Source)
{
    auto* src = dynamic_cast<TStrings*>(Source);
    if (!src) {
        TPersistent::Assign(Source);
        return;
    }
    // Without this, Clear would empty the source before it is read.
    if (src == this)
        return;
    const auto update = UpdateScope(*this);
    Clear();
    FDelimiter = src->FDelimiter;
    FQuoteChar = src->FQuoteChar;
    // Goes through the setter, unlike the other settings, so that ValueReadingChanged is called
    // when the separator differs.
    SetNameValueSeparator(src->FNameValueSeparator);
    FStrictDelimiter = src->FStrictDelimiter;
    FLineBreak = src->FLineBreak;
    AddStrings(src);
}

void TStrings::InsertObject(int Index, const String& S, TObject* AObject)
{
    Insert(Index, S);
    PutObject(Index, AObject);
}

void TStrings::Exchange(int Index1, int Index2)
{
    const auto update = UpdateScope(*this);
    const String s = Get(Index1);
    TObject* o = GetObject(Index1);
    Put(Index1, Get(Index2));
    PutObject(Index1, GetObject(Index2));
    Put(Index2, s);
    PutObject(Index2, o);
}

// NewIndex counts in the list after the line is taken out: with a, b, c, Move(0, 2) first leaves
// b, c and then inserts at 2, giving b, c, a.
void TStrings::Move(int CurIndex, int NewIndex)
{
    if (CurIndex == NewIndex)
        return;
    const auto update = UpdateScope(*this);
    const String s = Get(CurIndex);
    TObject* o = GetObject(CurIndex);
    Delete(CurIndex);
    InsertObject(NewIndex, s, o);
}

int TStrings::IndexOf(const String& S) const
{
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(Get(i), S) == 0)
            return i;
    return -1;
}

// The first matching line wins. A line without a separator has no name and is passed over, even if
// its whole text equals Name.
int TStrings::IndexOfName(const String& Name) const
{
    for (int i = 0; i < Count(); ++i) {
        const String s = Get(i);
        const qsizetype p = s.indexOf(FNameValueSeparator);
        // The name compared where it is in the line (s holds it meanwhile), without a copy: a value
        // list is asked by name for every task of a long download list.
        if (p >= 0 && CompareStrings(String::fromRawData(s.constData(), p), Name) == 0)
            return i;
    }
    return -1;
}

int TStrings::IndexOfObject(TObject* AObject) const
{
    for (int i = 0; i < Count(); ++i)
        if (GetObject(i) == AObject)
            return i;
    return -1;
}

// Compares the text exactly, with case, whatever CompareStrings does; objects are not compared.
bool TStrings::Equals(const TStrings* Strings) const
{
    if (!Strings || Strings->Count() != Count())
        return false;
    for (int i = 0; i < Count(); ++i)
        if (Get(i) != Strings->Get(i))
            return false;
    return true;
}

String TStrings::Text() const
{
    String r;
    for (int i = 0; i < Count(); ++i) {
        r += Get(i);
        r += FLineBreak;
    }
    return r;
}

// Adds one line per break, so "a\r\n\r\nb" gives a, an empty line and b. Because lines go through
// Add, a sorted list may reorder them or reject duplicates.
void TStrings::SetText(const String& Value)
{
    const auto update = UpdateScope(*this);
    Clear();
    const qsizetype n = Value.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype start = i;
        while (i < n && Value[i] != u'\r' && Value[i] != u'\n')
            ++i;
        Add(Value.mid(start, i - start));
        // Taking an optional CR and then an optional LF makes CR LF one break, while LF CR counts
        // as two.
        if (i < n && Value[i] == u'\r')
            ++i;
        if (i < n && Value[i] == u'\n')
            ++i;
    }
}

String TStrings::CommaText() const { return joinDelimited(u',', u'"'); }

void TStrings::SetCommaText(const String& Value) { splitDelimited(Value, u',', u'"'); }

String TStrings::DelimitedText() const { return joinDelimited(FDelimiter, FQuoteChar); }

void TStrings::SetDelimitedText(const String& Value) { splitDelimited(Value, FDelimiter, FQuoteChar); }

String TStrings::joinDelimited(QChar delimiter, QChar quoteChar) const
{
    const int n = Count();
    // A single empty line would otherwise give an empty string, which reads back as a list without
    // lines.
    if (n == 1 && Get(0).isEmpty())
        return String(2, quoteChar);
    String r;
    for (int i = 0; i < n; ++i) {
        const String s = Get(i);
        bool quote = false;
        for (QChar c : s) {
            // NUL is quoted even with FStrictDelimiter set; other control characters and blanks
            // are quoted only without it, when the reader would split at them. With a comma, the
            // lines "a b" and "c" become "a b",c with quotes around the first.
            if (c.unicode() == 0 || c == quoteChar || c == delimiter || (!FStrictDelimiter && c.unicode() <= 0x20)) {
                quote = true;
                break;
            }
        }
        if (i > 0)
            r += delimiter;
        r += quote ? AnsiQuotedStr(s, quoteChar) : s;
    }
    return r;
}

void TStrings::splitDelimited(const String& Value, QChar delimiter, QChar quoteChar)
{
    const auto update = UpdateScope(*this);
    Clear();
    const qsizetype n = Value.size();
    qsizetype p = 0;
    // Must skip the same characters that end an unquoted item below, or the main loop would stop
    // advancing at one of them.
    auto skipBlanks = [&] {
        if (!FStrictDelimiter)
            while (p < n && isBlankOrControl(Value[p]))
                ++p;
    };
    skipBlanks();
    while (p < n) {
        String s;
        // A quote is special only at the start of an item. The loop depends on p being moved past
        // the quoted part by this call.
        if (Value[p] == quoteChar) {
            s = AnsiExtractQuotedStr(Value, p, quoteChar);
        } else {
            const qsizetype start = p;
            while (p < n && (FStrictDelimiter || Value[p].unicode() > 0x20) && Value[p] != delimiter)
                ++p;
            s = Value.mid(start, p - start);
        }
        Add(s);
        skipBlanks();
        // The delimiter is optional after an item: without FStrictDelimiter, "a b,c" gives a, b
        // and c. Two delimiters in a row give an empty item, as the next pass starts on the second
        // one.
        if (p < n && Value[p] == delimiter) {
            if (p + 1 == n)
                Add(String());  // a delimiter at the very end gives a last empty item
            ++p;
            skipBlanks();
        }
    }
}

String TStrings::Names(int Index) const
{
    const String s = Get(Index);
    const qsizetype p = s.indexOf(FNameValueSeparator);
    return p >= 0 ? s.left(p) : String();
}

String TStrings::Values(const String& Name) const
{
    const int i = IndexOfName(Name);
    return i >= 0 ? ValueFromIndex(i) : String();
}

// An empty Value removes the line, or does nothing when the name is not there. A new name first
// gets an empty line, which Put then overwrites at the index Add returned.
void TStrings::SetValues(const String& Name, const String& Value)
{
    int i = IndexOfName(Name);
    if (!Value.isEmpty()) {
        if (i < 0)
            i = Add(String());
        Put(i, Name + FNameValueSeparator + Value);
    } else if (i >= 0) {
        Delete(i);
    }
}

// Splits at the first separator only, so "a=b=c" has the value "b=c". A negative index, as
// IndexOfName returns for a missing name, gives an empty string instead of an error.
String TStrings::ValueFromIndex(int Index) const
{
    if (Index < 0)
        return String();
    const String s = Get(Index);
    const qsizetype p = s.indexOf(FNameValueSeparator);
    return p >= 0 ? s.mid(p + 1) : String();
}

// The name is reread from the line and kept. A negative Index appends a line that has no name yet,
// so its text starts with the separator.
void TStrings::SetValueFromIndex(int Index, const String& Value)
{
    if (!Value.isEmpty()) {
        if (Index < 0)
            Index = Add(String());
        Put(Index, Names(Index) + FNameValueSeparator + Value);
    } else if (Index >= 0) {
        Delete(Index);
    }
}

void TStrings::SetNameValueSeparator(QChar Value)
{
    if (FNameValueSeparator == Value)
        return;
    FNameValueSeparator = Value;
    // The lines are the same but now split elsewhere, so anything that keeps values read from them
    // has to be told.
    ValueReadingChanged();
}

void TStrings::BeginUpdate()
{
    // Called before the count goes up, since Changing is silent once it is above zero. Nested
    // calls only count.
    if (FUpdateCount == 0)
        SetUpdateState(true);
    ++FUpdateCount;
}

void TStrings::EndUpdate()
{
    if (FUpdateCount <= 0)
        return;
    // Lowered before SetUpdateState so that Changed sees zero and fires, once for the whole
    // outermost block. An EndUpdate without a matching BeginUpdate is ignored above.
    --FUpdateCount;
    if (FUpdateCount == 0)
        SetUpdateState(false);
}

void TStrings::LoadFromFile(const String& FileName)
{
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&stream);
}

void TStrings::LoadFromStream(TStream* Stream)
{
    // Only the bytes from the current position onward are read. If nothing is left, the list ends
    // up empty.
    const Int64 size = Stream->Size() - Stream->Position();
    QByteArray bytes;
    if (size > 0) {
        bytes.resize(qsizetype(size));
        // Raises when the stream gives too few bytes, and so before SetText has cleared the old
        // lines.
        Stream->ReadBuffer(bytes.data(), size);
    }
    SetText(DecodeTextFile(bytes));
}

void TStrings::SaveToFile(const String& FileName) const { WriteFileAtomically(FileName, EncodeAnsiText(Text())); }

void TStrings::SaveToStream(TStream* Stream) const
{
    const QByteArray bytes = EncodeAnsiText(Text());
    Stream->WriteBuffer(bytes.constData(), bytes.size());
}

// Fallback for lists that cannot replace text in place; the object is fetched first because Delete
// takes it away with the line.
void TStrings::Put(int Index, const String& S)
{
    TObject* o = GetObject(Index);
    Delete(Index);
    InsertObject(Index, S, o);
}

TObject* TStrings::GetObject(int) const { return nullptr; }
void TStrings::PutObject(int, TObject*) {}
int TStrings::CompareStrings(const String& S1, const String& S2) const { return AnsiCompareText(S1, S2); }
void TStrings::SetUpdateState(bool) {}

void TStrings::Error(const String& Msg, int Data) const { throw EStringListError(Msg.arg(Data)); }

// ---------------------------------------------------------------------------------------------
// TStringList

namespace {
const char* const kListIndexError = "List index out of bounds (%1)";
const char* const kSortedListError = "Operation not allowed on sorted list";
const char* const kDuplicateString = "String list does not allow duplicates";
}  // namespace

TStringList::~TStringList()
{
    OnChange = nullptr;
    OnChanging = nullptr;
}

void TStringList::checkIndex(int Index) const
{
    if (Index < 0 || Index >= FList.size())
        Error(QString::fromLatin1(kListIndexError), Index);
}

int TStringList::Add(const String& S) { return AddObject(S, nullptr); }

// Index starts at the end, which is where an unsorted list adds. In a sorted list Find replaces it
// with the insertion point, and FDuplicates matters only when an equal line was found. Under
// dupIgnore the existing position is returned and AObject is not stored.
int TStringList::AddObject(const String& S, TObject* AObject)
{
    int index = int(FList.size());
    if (FSorted && Find(S, index)) {
        if (FDuplicates == dupIgnore)
            return index;
        if (FDuplicates == dupError)
            throw EStringListError(QString::fromLatin1(kDuplicateString));
    }
    insertItem(index, S, AObject);
    return index;
}

void TStringList::Assign(TPersistent* Source) { TStrings::Assign(Source); }

void TStringList::Clear()
{
    // Clearing an empty list fires no events.
    if (FList.isEmpty())
        return;
    Changing();
    FList.clear();
    Changed();
}

void TStringList::Delete(int Index)
{
    checkIndex(Index);
    Changing();
    FList.removeAt(Index);
    Changed();
}

void TStringList::Insert(int Index, const String& S) { InsertObject(Index, S, nullptr); }

void TStringList::InsertObject(int Index, const String& S, TObject* AObject)
{
    // A position chosen by the caller could break the order that Find depends on; Add finds the
    // position itself.
    if (FSorted)
        throw EStringListError(QString::fromLatin1(kSortedListError));
    // Index equal to the size is allowed and appends.
    if (Index < 0 || Index > FList.size())
        Error(QString::fromLatin1(kListIndexError), Index);
    insertItem(Index, S, AObject);
}

void TStringList::insertItem(int Index, const String& S, TObject* AObject)
{
    Changing();
    FList.insert(Index, Item{S, AObject});
    Changed();
}

void TStringList::Exchange(int Index1, int Index2)
{
    // Both are checked before Changing, so a bad index raises without any event.
    checkIndex(Index1);
    checkIndex(Index2);
    Changing();
    FList.swapItemsAt(Index1, Index2);
    Changed();
}

int TStringList::IndexOf(const String& S) const
{
    if (!FSorted)
        return TStrings::IndexOf(S);
    int index = 0;
    return Find(S, index) ? index : -1;
}

// Requires the list to be in CompareStrings order. With dupAccept the search goes on to the left
// after a match and ends at the first equal line: in a, b, b, c the search for b hits index 1,
// then rules out 0 and returns 1. With the other settings any match ends the search. When nothing
// matches, l is the first line greater than S, or the size.
bool TStringList::Find(const String& S, int& Index) const
{
    bool found = false;
    int l = 0, h = int(FList.size()) - 1;
    while (l <= h) {
        const int i = (l + h) / 2;
        const int c = CompareStrings(FList[i].S, S);
        if (c < 0) {
            l = i + 1;
        } else {
            h = i - 1;
            if (c == 0) {
                found = true;
                // With h already at i - 1, this ends the loop and leaves the match in l.
                if (FDuplicates != dupAccept)
                    l = i;
            }
        }
    }
    Index = l;
    return found;
}

void TStringList::Sort()
{
    CustomSort([](TStringList* list, int a, int b) { return list->CompareStrings(list->FList[a].S, list->FList[b].S); });
}

void TStringList::CustomSort(const TStringListSortCompare& Compare)
{
    if (FList.size() < 2)
        return;
    Changing();
    // Sort positions, then rebuild: the comparison is given positions into the list as it stands.
    QList<int> order(FList.size());
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    // The stable sort keeps equal lines in their present order. FList stays untouched until all
    // comparisons are done, so the positions given to Compare remain valid.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return Compare(this, a, b) < 0; });
    QList<Item> sorted;
    sorted.reserve(FList.size());
    for (int i : order)
        sorted.append(FList[i]);
    FList = std::move(sorted);
    Changed();
}

void TStringList::SetSorted(bool Value)
{
    if (FSorted == Value)
        return;
    // Sorted before the flag is set, so the list is in order by the time Find is used on it.
    // Switching the flag off leaves the lines where they are.
    if (Value)
        Sort();
    FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value)
{
    if (FCaseSensitive == Value)
        return;
    FCaseSensitive = Value;
    // The case rule is part of the order, so a binary search would miss lines until they are
    // sorted again. Names are compared by the same rule, hence the call below.
    if (FSorted)
        Sort();
    ValueReadingChanged();
}

String TStringList::Get(int Index) const
{
    checkIndex(Index);
    return FList[Index].S;
}

const String& TStringList::StringRef(int Index) const
{
    checkIndex(Index);
    return FList[Index].S;
}

void TStringList::Put(int Index, const String& S)
{
    // New text could belong elsewhere in the order. PutObject has no such check, as objects play
    // no part in sorting.
    if (FSorted)
        throw EStringListError(QString::fromLatin1(kSortedListError));
    checkIndex(Index);
    Changing();
    FList[Index].S = S;
    Changed();
}

TObject* TStringList::GetObject(int Index) const
{
    checkIndex(Index);
    return FList[Index].O;
}

void TStringList::PutObject(int Index, TObject* AObject)
{
    checkIndex(Index);
    Changing();
    FList[Index].O = AObject;
    Changed();
}

int TStringList::CompareStrings(const String& S1, const String& S2) const
{
    return FCaseSensitive ? AnsiCompareStr(S1, S2) : AnsiCompareText(S1, S2);
}

// Reached from the outermost BeginUpdate and EndUpdate, both times with the count at zero, so a
// whole block gives one OnChanging and one OnChange.
void TStringList::SetUpdateState(bool Updating)
{
    if (Updating)
        Changing();
    else
        Changed();
}

void TStringList::Changed()
{
    if (UpdateCount() == 0 && OnChange)
        OnChange(this);
}

void TStringList::Changing()
{
    if (UpdateCount() == 0 && OnChanging)
        OnChanging(this);
}
