#pragma once
// INI files: section header lines "[name]" and "name=value" lines. Sections and names are matched
// without regard to case, names keep the order in which they were written, blanks around names,
// values and the "=" are dropped when a file is read, and lines starting with ";" are comments.
// Files are read under the system's text rules (TextEncoding.h) and written as UTF-8 without a
// byte-order mark, through a temporary file in the same folder renamed over the old one, so a
// failed write leaves the old file whole.
//
// TMemIniFile keeps the file in memory until UpdateFile. TIniFile behaves like the platform's
// profile functions: every write goes to disk at once, and reads see changes other writers made
// to the file since.
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Types.h"
#include <QHash>
#include <QList>
#include <memory>

class TStrings;

// Raised by TIniFile when a write cannot reach the disk: "Unable to write to <file>".
class EIniFileException : public Exception { using Exception::Exception; };

class TCustomIniFile {
public:
    explicit TCustomIniFile(const String& FileName) : FFileName(FileName) {}
    virtual ~TCustomIniFile() = default;
    TCustomIniFile(const TCustomIniFile&) = delete;
    TCustomIniFile& operator=(const TCustomIniFile&) = delete;

    String FileName() const { return FFileName; }

    virtual String ReadString(const String& Section, const String& Ident, const String& Default) = 0;
    virtual void WriteString(const String& Section, const String& Ident, const String& Value) = 0;
    // Decimal, or hexadecimal after "$" or "0x"; Default when missing or not a number.
    int ReadInteger(const String& Section, const String& Ident, int Default);
    void WriteInteger(const String& Section, const String& Ident, int Value);
    // An integer other than 0 is true ("1" true; "0", "true" and "yes" false).
    bool ReadBool(const String& Section, const String& Ident, bool Default);
    void WriteBool(const String& Section, const String& Ident, bool Value);  // "1" / "0"
    // "." and "," both read as decimal separator; Default when missing or not a number.
    double ReadFloat(const String& Section, const String& Ident, double Default);
    void WriteFloat(const String& Section, const String& Ident, double Value);  // "." separator
    // What WriteDateTime writes ("yyyy-mm-dd hh:nn:ss"), or a number of days.
    TDateTime ReadDateTime(const String& Section, const String& Ident, TDateTime Default);
    void WriteDateTime(const String& Section, const String& Ident, TDateTime Value);
    TDateTime ReadDate(const String& Section, const String& Ident, TDateTime Default) { return ReadDateTime(Section, Ident, Default); }
    void WriteDate(const String& Section, const String& Ident, TDateTime Value);

    // The names of the section's lines, in file order (Strings is cleared first).
    virtual void ReadSection(const String& Section, TStrings* Strings) = 0;
    // The section names, in file order (Strings is cleared first).
    virtual void ReadSections(TStrings* Strings) = 0;
    // How many names ReadSections would list.
    virtual int SectionCount();
    // The section's lines as "name=value" (Strings is cleared first).
    virtual void ReadSectionValues(const String& Section, TStrings* Strings) = 0;
    // A section without lines counts as missing, as in the class library.
    bool SectionExists(const String& Section);
    virtual bool ValueExists(const String& Section, const String& Ident);
    virtual void DeleteKey(const String& Section, const String& Ident) = 0;
    virtual void EraseSection(const String& Section) = 0;
    virtual void UpdateFile() = 0;

protected:
    String FFileName;
};

class TMemIniFile : public TCustomIniFile {
public:
    // Reads the file when it exists; a missing or unreadable file gives an empty INI.
    explicit TMemIniFile(const String& FileName);
    ~TMemIniFile() override;

    String ReadString(const String& Section, const String& Ident, const String& Default) override;
    void WriteString(const String& Section, const String& Ident, const String& Value) override;
    void ReadSection(const String& Section, TStrings* Strings) override;
    void ReadSections(TStrings* Strings) override;
    int SectionCount() override;
    void ReadSectionValues(const String& Section, TStrings* Strings) override;
    bool ValueExists(const String& Section, const String& Ident) override;
    void DeleteKey(const String& Section, const String& Ident) override;
    void EraseSection(const String& Section) override;
    // Writes the whole INI to FileName (temporary file + rename). Raises EFCreateError or
    // EWriteError when that fails; the old file then stays as it was.
    void UpdateFile() override;

    void Clear();
    // The INI text, and replacing the content by parsing INI text (lines).
    void GetStrings(TStrings* List);
    void SetStrings(const TStrings* List);
    // The same from one text whose lines end at a line feed (a carriage return elsewhere stays
    // part of its line).
    void SetLinesOfText(const String& Text);
    // Points the object at another file; with Reload the content is read from it.
    void Rename(const String& FileName, bool Reload);
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool Value);

protected:
    // Parses the file again (an empty INI when it cannot be read).
    void LoadValues();
    struct TSection;
    TSection* findSection(const String& Name);
    TSection* addSection(const String& Name);
    int findKey(const TSection& S, const String& Ident) const;
    void addLine(const String& Line, TSection*& Current);

private:
    QString sectionKey(const String& Name) const;
    void reindex();

    QList<std::shared_ptr<TSection>> FSections;
    QHash<QString, TSection*> FIndex;
    bool FCaseSensitive = false;
};

class TIniFile : public TMemIniFile {
public:
    explicit TIniFile(const String& FileName);

    String ReadString(const String& Section, const String& Ident, const String& Default) override;
    void WriteString(const String& Section, const String& Ident, const String& Value) override;
    void ReadSection(const String& Section, TStrings* Strings) override;
    void ReadSections(TStrings* Strings) override;
    int SectionCount() override;
    void ReadSectionValues(const String& Section, TStrings* Strings) override;
    bool ValueExists(const String& Section, const String& Ident) override;
    void DeleteKey(const String& Section, const String& Ident) override;
    void EraseSection(const String& Section) override;
    void UpdateFile() override;

private:
    void refresh();
    void flush();
    struct Stamp {
        bool exists = false;
        qint64 size = 0, mtimeNs = 0, inode = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp stampOfFile() const;
    Stamp FStamp;
};
