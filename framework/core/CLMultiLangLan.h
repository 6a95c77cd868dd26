#pragma once
// TCLMultiLangLan: one language as INI text ([Info], [BasicRes], [SkinRes], [LibRes], [AppRes]
// and one section per window class), answering look-ups by section and key. Inside a value
// "<BR>" stands for a line break and "<SP>" for a blank (both without regard to case), so that
// multi-line texts and leading or trailing blanks survive the one-line INI format.
#include "platform/rtl/Types.h"
#include <memory>

class TStrings;
class TStringList;
class TMemIniFile;

class TCLMultiLangLan {
public:
    TCLMultiLangLan();
    virtual ~TCLMultiLangLan();
    TCLMultiLangLan(const TCLMultiLangLan&) = delete;
    TCLMultiLangLan& operator=(const TCLMultiLangLan&) = delete;

    // Reads the whole file (byte-order mark honoured, else UTF-8 / Windows-1252) and parses it.
    // Raises EFOpenError when the file cannot be read.
    void LoadFromFile(const String& fn);
    void LoadFromString(const String& str);
    String ToString();
    // Canonical order first (SortData), then written as UTF-8 text.
    void SaveToFile(const String& fn);

    // The language's text; assigning replaces it and it is parsed on the next look-up.
    TStrings* Data();
    void SetData(TStrings* Value);

    bool GetProp(const String& strForm, const String& strComp, const String& strProp, String& strValue);
    void SetProp(const String& strForm, const String& strComp, const String& strProp, const String& strValue);
    void GetSectionStrings(const String& strSection, TStrings* sl);
    void ClearForm(const String& strForm);
    void ClearAll();
    void ClearAllForm();
    void AssignTo(TCLMultiLangLan* Dest);
    void SortData();
    // Copies pending changes of the INI side back into the text.
    void UpdateData();

    // Turns "<BR>" into CR LF and "<SP>" into a blank; the reverse turns every line break into "<BR>".
    static String UnescapeValue(const String& value);
    static String EscapeValue(const String& value);
    static String MakeKey(const String& strComp, const String& strProp);

private:
    void parseIfNeeded();
    void copyIniToText();

    std::unique_ptr<TStringList> FData;
    std::unique_ptr<TMemIniFile> FIniData;
    bool FbModified = false;
    bool FbToApply = true;
};

// The English copy built into the program: [LibRes], [SkinRes], [AppRes] and [TfrmMain], in this
// order. docs/translation-template.lan is the same text for translators.
String CLBuiltInEnglishText();
