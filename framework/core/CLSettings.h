#pragma once
// TCLSettings: the process-wide settings store. A value is looked up in five layers, first hit
// wins: the engine's override list, the user's "setting.dat", the shipped "oem.const.dat", the
// shipped "const.dat", the engine's default list. The store also chooses the user data folder,
// counts the program's starts and remembers the answers of message boxes not to be shown again.
#include "platform/rtl/Types.h"
#include <memory>

class TMemIniFile;
class TStrings;

class TCLSettings {
public:
    explicit TCLSettings(const String& strSettingFile = String());
    ~TCLSettings();
    TCLSettings(const TCLSettings&) = delete;
    TCLSettings& operator=(const TCLSettings&) = delete;

    // The engine's two name=value lists, read on every look-up: the override layer above every
    // file and the default layer below them. The engine hands them in while it lives (the store
    // itself knows no engine); null leaves the layer out. Process-wide, like the store.
    static void SetEngineLists(TStrings* overwrite, TStrings* defaults);

    bool AllUser() const { return FAllUser; }
    void SetAllUser(bool Value);
    String UserDataPath() const { return FUserDataPath; }
    String ConstDataPath() const { return FConstDataPath; }
    int RunTimes() const { return FRunTimes; }
    bool NoCache() const { return FNoCache; }
    void SetNoCache(bool Value) { FNoCache = Value; }

    String GetSettingString(const String& strName);
    int GetSettingInteger(const String& strName);
    double GetSettingFloat(const String& strName);
    bool GetSettingBool(const String& strName);
    void GetSettingRect(const String& strName, TRect& rect);
    bool GetSettingExists(const String& strName);

    void SetSettingstring(const String& strName, const String& strValue);
    void SetSettingString(const String& strName, const String& strValue) { SetSettingstring(strName, strValue); }
    void SetSettingInteger(const String& strName, int iValue);
    void SetSettingFloat(const String& strName, double fValue);
    void SetSettingBool(const String& strName, bool ibValue);
    void SetSettingRect(const String& strName, const TRect& rcValue);

    String GetSettingsecString(const String& strName);
    void SetSettingsecString(const String& strName, const String& strValue);

    void BeginUpdate();
    void EndUpdate();
    void UpdateSettingINI();

    bool GetMessageShowAgainFlag(int iNumber);
    void SetMessageShowAgainFlag(int iNumber, bool bValue);
    int GetMessageShowAgainResult(int iNumber);
    void SetMessageShowAgainResult(int iNumber, int iValue);
    void ClearShowAgainFlag();

    bool IsAllUserFlagExists();
    bool GetAllUserFlag();
    void SetAllUserFlag(bool bValue);
    bool IsAllUserPathWriteable();

    int GetRunDays();
    String SlowGetLanguageString(const String& strSection, const String& strValue, const String& strDefault);

    String UserDataPathCurrentUser() const { return FUserDataPathCurrentUser; }
    String UserDataPathAllUsers() const { return FUserDataPathAllUsers; }
    String ConfigPathWord() const { return FConfigPathWord; }

private:
    String userFlagFileName() const;
    void flush();

    bool FAllUser = false;
    std::unique_ptr<TMemIniFile> FConstValueIni;
    std::unique_ptr<TMemIniFile> FOemValueIni;
    std::unique_ptr<TMemIniFile> FSettingIni;
    String FConstDataPath;
    String FUserDataPath;
    String FUserDataPathCurrentUser;
    String FUserDataPathAllUsers;
    int FRunTimes = 0;
    Cardinal FEncodeMask = 0;
    bool FUpdating = false;
    bool FChangedWhileUpdating = false;  // a batch set a value: EndUpdate writes the file
    // The last write of the file failed: what memory holds is written again even if unchanged.
    bool FFileBehind = false;
    String FConfigPathWord;
    String FSettingFilename;
    bool FNoCache = false;
};

// The one store, created on the first call (an empty name selects "setting.dat"/"const.dat").
TCLSettings* GetCLSettings(const String& strSettingFile = String());
// Frees the store; the pointer is cleared first, so a later call creates a fresh one.
void FreeCLSettings();
