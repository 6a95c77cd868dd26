#pragma once
// TCLMultiLangData: the language store of the main window (the current language, looked up first,
// and the built-in English copy) with the list of window translators it re-applies after a new
// language has been loaded. TCLMultiLang: the translator every application window carries; it
// writes the window's texts from the language into published properties found by reflection and
// collects them back for producing language files.
#include "platform/rtl/Classes.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Types.h"
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>

class TCLMultiLangLan;
class TCLMultiLang;

class TCLMultiLangData : public TComponent {
    Q_OBJECT
    Q_PROPERTY(TStrings* CurrentData READ CurrentData WRITE SetCurrentData)
    Q_PROPERTY(TStrings* DefaultData READ DefaultData WRITE SetDefaultData)
    Q_PROPERTY(bool ExcludeEmptyProp READ ExcludeEmptyProp WRITE SetExcludeEmptyProp)
    Q_PROPERTY(TStrings* ExcludeProps READ ExcludeProps WRITE SetExcludeProps)
    Q_PROPERTY(bool AutoApply READ AutoApply WRITE SetAutoApply)
    Q_PROPERTY(bool ExcludeNumberEndProps READ ExcludeNumberEndProps WRITE SetExcludeNumberEndProps)
    Q_PROPERTY(bool ExcludeWithAction READ ExcludeWithAction WRITE SetExcludeWithAction)
public:
    // Starts with the 26 exclusion patterns and the built-in English copy in both languages (the
    // main window's stored definition holds it there).
    explicit TCLMultiLangData(TComponent* AOwner = nullptr);
    ~TCLMultiLangData() override;

    TStrings* CurrentData() const;
    void SetCurrentData(TStrings* Value);
    TStrings* DefaultData() const;
    void SetDefaultData(TStrings* Value);
    bool ExcludeEmptyProp() const { return FExcludeEmptyProp; }
    void SetExcludeEmptyProp(bool Value) { FExcludeEmptyProp = Value; }
    TStrings* ExcludeProps() const;
    void SetExcludeProps(TStrings* Value);
    bool AutoApply() const { return FAutoApply; }
    void SetAutoApply(bool Value) { FAutoApply = Value; }
    bool ExcludeNumberEndProps() const { return FExcludeNumberEndProps; }
    void SetExcludeNumberEndProps(bool Value) { FExcludeNumberEndProps = Value; }
    bool ExcludeWithAction() const { return FExcludeWithAction; }
    void SetExcludeWithAction(bool Value) { FExcludeWithAction = Value; }

    String CurrentLanguage() const;
    String CurrentLanguageTranslator() const;
    String CurrentVersion() const;
    String AppName() { return GetAppName(); }
    String GetAppName();

    TCLMultiLangLan* LangCurrentData() const { return FLangCurrentData.get(); }
    TCLMultiLangLan* LangDefaultData() const { return FLangDefaultData.get(); }

    bool GetProp(const String& strForm, const String& strComp, const String& strProp, String& strValue);
    // Test seam: told of every key GetProp looks up (the window section, the component and the
    // property), so a test can learn which texts a window takes from the language.
    std::function<void(const String& strForm, const String& strComp, const String& strProp)> OnLookup;
    void SetProp(const String& strForm, const String& strComp, const String& strProp, const String& strValue);
    void ClearForm(const String& strForm);
    void UpdateData();
    void GetSectionStrings(const String& strSection, TStrings* sl);

    void LoadCurrentFromFile(const String& fn);
    void LoadDefaultFromFile(const String& fn);
    void SaveCurrentToFile(const String& fn);
    void CurrentToDefault();
    void DefaultToCurrent();
    void ClearCurrentAll();
    void ClearCurrentAllForm();

    void AddClient(TCLMultiLang* pClient);
    void RemoveClient(TCLMultiLang* pClient);
    void ApplyClients();
    void UpdateClients();
    void ClearClients();
    int ClientCount() const { return int(FClients.size()); }

    // True when a property matches one of the ExcludeProps patterns (without regard to case).
    bool IsExcludedProp(const String& strComp, const String& strClass, const String& strType,
                        const String& strProp) const;

private:
    bool designing() const { return (ComponentState() & csDesigning) != 0; }
    String infoValue(const String& key) const;

    bool FExcludeEmptyProp = false;
    std::unique_ptr<TStringList> FExcludeProps;
    bool FAutoApply = true;
    bool FExcludeNumberEndProps = false;
    bool FExcludeWithAction = false;
    std::unique_ptr<TCLMultiLangLan> FLangCurrentData;
    std::unique_ptr<TCLMultiLangLan> FLangDefaultData;
    QList<TCLMultiLang*> FClients;
    String FAppName;
};

class TCLMultiLang : public TComponent {
    Q_OBJECT
    Q_PROPERTY(TCLMultiLangData* LanguageData READ LanguageData WRITE SetLanguageData)
public:
    explicit TCLMultiLang(TComponent* AOwner = nullptr);
    ~TCLMultiLang() override;

    void Loaded() override;

    TCLMultiLangData* LanguageData() const { return FLanguageData; }
    void SetLanguageData(TCLMultiLangData* Value);

    void ApplyData();
    void ApplyProp(TComponent* TCom, const String& strParentComp = String());
    void UpdateData();
    void ClearData();
    bool GetProp(const String& strForm, const String& strComp, const String& strProp, String& strValue);
    String Language() const;
    String GetResString(const String& strName);
    void GetSectionStrings(const String& strSection, TStrings* sl);

    // The window section: the class name of the translator's owner ("TfrmMain").
    String FormSection() const;
    // The entries of a fixed list as the language gives them (key strComp + ".Items" of the window
    // section): a line the language lacks or leaves empty keeps its built-in text, and lines beyond
    // the built-in ones are no entries.
    QStringList ListTexts(const String& strComp, const QStringList& BuiltIn);

    TNotifyEvent OnChangeLanguage;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    bool designing() const { return (ComponentState() & csDesigning) != 0; }
    QList<TComponent*> translatedComponents() const;
    void collectProp(TComponent* TCom);

    TCLMultiLangData* FLanguageData = nullptr;
};
