#pragma once
// TStrings / TStringList: the class library's string lists, with the behaviour its users rely on:
// Text (line breaks CR LF, CR or LF when read, LineBreak when written), CommaText and
// DelimitedText (quoting and doubling rules), name=value lines (Names, Values, ValueFromIndex;
// names compared without regard to case unless CaseSensitive), sorting with Duplicates, an
// object per line, change events, and files read and written under the system's text rules
// (TextEncoding.h: a byte-order mark is honoured, otherwise UTF-8 or Windows-1252; written as
// UTF-8 without a mark).
#include "platform/rtl/Classes.h"
#include "platform/rtl/Types.h"
#include <QList>
#include <functional>

class TStream;

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStrings : public TPersistent {
public:
    TStrings() = default;
    ~TStrings() override = default;

    // Number of lines.
    virtual int Count() const = 0;
    String Strings(int Index) const { return Get(Index); }
    void SetStrings(int Index, const String& S) { Put(Index, S); }
    TObject* Objects(int Index) const { return GetObject(Index); }
    void SetObjects(int Index, TObject* AObject) { PutObject(Index, AObject); }

    virtual int Add(const String& S);
    virtual int AddObject(const String& S, TObject* AObject);
    void Append(const String& S) { Add(S); }
    virtual void AddStrings(const TStrings* Strings);
    void Assign(TPersistent* Source) override;
    virtual void Clear() = 0;
    virtual void Delete(int Index) = 0;
    virtual void Insert(int Index, const String& S) = 0;
    void InsertObject(int Index, const String& S, TObject* AObject);
    virtual void Exchange(int Index1, int Index2);
    virtual void Move(int CurIndex, int NewIndex);
    virtual int IndexOf(const String& S) const;
    int IndexOfName(const String& Name) const;
    int IndexOfObject(TObject* AObject) const;
    bool Equals(const TStrings* Strings) const;

    // Each line followed by LineBreak. Setting it splits at CR LF, CR or LF; a last line without a
    // break counts, an empty last line after a final break does not.
    String Text() const;
    void SetText(const String& Value);
    String CommaText() const;
    void SetCommaText(const String& Value);
    // Lines joined by Delimiter; a line holding a character up to the blank (unless
    // StrictDelimiter), QuoteChar or Delimiter is quoted with QuoteChar, inner quotes doubled; a
    // list of one empty line is two quotes. Reading splits at Delimiter and, unless
    // StrictDelimiter, at blanks and control characters outside quotes.
    String DelimitedText() const;
    void SetDelimitedText(const String& Value);
    QChar Delimiter() const { return FDelimiter; }
    void SetDelimiter(QChar Value) { FDelimiter = Value; }
    QChar QuoteChar() const { return FQuoteChar; }
    void SetQuoteChar(QChar Value) { FQuoteChar = Value; }
    bool StrictDelimiter() const { return FStrictDelimiter; }
    void SetStrictDelimiter(bool Value) { FStrictDelimiter = Value; }
    String LineBreak() const { return FLineBreak; }
    void SetLineBreak(const String& Value) { FLineBreak = Value; }
    QChar NameValueSeparator() const { return FNameValueSeparator; }
    void SetNameValueSeparator(QChar Value);

    // The text before the first separator; empty for a line without one.
    String Names(int Index) const;
    // The text after "Name=" of the first line with that name; empty when there is none.
    String Values(const String& Name) const;
    // Replaces the value of the first line with that name or appends "Name=Value"; an empty value
    // deletes the line.
    void SetValues(const String& Name, const String& Value);
    void SetValue(const String& Name, const String& Value) { SetValues(Name, Value); }
    // The text after the first separator of the line; empty for a line without one.
    String ValueFromIndex(int Index) const;
    void SetValueFromIndex(int Index, const String& Value);

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    void LoadFromFile(const String& FileName);
    void LoadFromStream(TStream* Stream);
    // Written to a temporary file in the same folder and renamed over the old one.
    void SaveToFile(const String& FileName) const;
    void SaveToStream(TStream* Stream) const;

protected:
    virtual String Get(int Index) const = 0;
    virtual void Put(int Index, const String& S);
    virtual TObject* GetObject(int Index) const;
    virtual void PutObject(int Index, TObject* AObject);
    // < 0, 0, > 0; without regard to case here, TStringList follows CaseSensitive.
    virtual int CompareStrings(const String& S1, const String& S2) const;
    virtual void SetUpdateState(bool Updating);
    // The lines read as other names and values (a new separator, or another case rule for the
    // names) while no line changed: nothing by default; a list whose readers keep its values
    // hears of it here.
    virtual void ValueReadingChanged() {}
    [[noreturn]] void Error(const String& Msg, int Data) const;

private:
    String joinDelimited(QChar delimiter, QChar quoteChar) const;
    void splitDelimited(const String& Value, QChar delimiter, QChar quoteChar);

    QChar FDelimiter = u',';
    QChar FQuoteChar = u'"';
    QChar FNameValueSeparator = u'=';
    bool FStrictDelimiter = false;
    String FLineBreak = QStringLiteral("\r\n");
    int FUpdateCount = 0;
};

class TStringList;
using TStringListSortCompare = std::function<int(TStringList* List, int Index1, int Index2)>;

class TStringList : public TStrings {
public:
    TStringList() = default;
    ~TStringList() override;

    int Count() const override { return int(FList.size()); }
    // Line Index itself rather than the copy Strings gives: a scan over many lists reads each
    // line's length without touching its text or its reference count. Valid until the list changes.
    const String& StringRef(int Index) const;
    int Add(const String& S) override;
    int AddObject(const String& S, TObject* AObject) override;
    void Assign(TPersistent* Source) override;
    void Clear() override;
    void Delete(int Index) override;
    void Insert(int Index, const String& S) override;
    void InsertObject(int Index, const String& S, TObject* AObject);
    void Exchange(int Index1, int Index2) override;
    int IndexOf(const String& S) const override;
    // Binary search of a sorted list: true when found; Index receives the position of S or where
    // it would be inserted.
    virtual bool Find(const String& S, int& Index) const;
    virtual void Sort();
    virtual void CustomSort(const TStringListSortCompare& Compare);

    bool Sorted() const { return FSorted; }
    void SetSorted(bool Value);
    // Applies to a sorted list only: dupIgnore leaves the list alone and answers the existing
    // position, dupError raises EStringListError, dupAccept adds.
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool Value);

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    String Get(int Index) const override;
    void Put(int Index, const String& S) override;
    TObject* GetObject(int Index) const override;
    void PutObject(int Index, TObject* AObject) override;
    int CompareStrings(const String& S1, const String& S2) const override;
    void SetUpdateState(bool Updating) override;
    virtual void Changed();
    virtual void Changing();

private:
    struct Item {
        String S;
        TObject* O = nullptr;
    };
    void checkIndex(int Index) const;
    void insertItem(int Index, const String& S, TObject* AObject);

    QList<Item> FList;
    bool FSorted = false;
    bool FCaseSensitive = false;
    TDuplicates FDuplicates = dupIgnore;
};
