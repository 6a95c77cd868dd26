/*
 * Answers settings by name from several layers, where the first one that has the name wins: the
 * engine's overwrite list, the user's file, the oem file, the shipped file and the engine's
 * default list. Writes go to the user's file alone, which lies in a per-user or a shared folder
 * chosen during construction. A change is saved at once, or once at the end when it falls between
 * BeginUpdate and EndUpdate. Message flags and answers live in sections of their own in the same
 * user file. One shared object serves the program through GetCLSettings.
 */
#include "framework/core/CLSettings.h"
#include "framework/core/DebugTrace.h"
#include "framework/core/uCommonFunc.h"
#include "platform/rtl/Convert.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/PathUtils.h"
#include "platform/rtl/Strings.h"
#include <QDateTime>
#include <bit>
#include <cmath>
#include <utility>

namespace {
const String kSetting = QStringLiteral("setting");
const String kShowAgain = QStringLiteral("ShowAgain");
const String kShowAgainResult = QStringLiteral("ShowAgainModuleResult");
const String kUserFlagFile = QStringLiteral("UserFlag.ini");
const String kFlag = QStringLiteral("Flag");
const String kAllUsers = QStringLiteral("AllUsers");
// Applied both when storing and when reading the masked settings. With another value, texts stored
// earlier would come back as different characters.
constexpr Cardinal kEncodeMask = 0x5A3C96E1u;

TCLSettings* gSettings = nullptr;
TStrings* gOverwriteList = nullptr;
TStrings* gDefaultList = nullptr;

void trace(const String& msg) { GetDebugTracer()->LogMsgWithTag(msg, QStringLiteral("CLSettings")); }

// The engine's name=value list layer: true with the value when the list has the name.
bool lookupList(TStrings* list, const String& name, String& value)
{
    if (!list)
        return false;
    // Finding the name is what counts: a name listed with an empty value is a hit and hides the
    // layers below it.
    const int i = list->IndexOfName(name);
    if (i < 0)
        return false;
    value = list->ValueFromIndex(i);
    return true;
}

bool lookupIni(TMemIniFile* ini, const String& section, const String& name, String& value)
{
    // Existence is asked separately from the value, so a key set to nothing is told apart from a
    // missing one.
    if (!ini || !ini->ValueExists(section, name))
        return false;
    value = ini->ReadString(section, name, String());
    return true;
}

// A value is one INI line: a CR or LF inside would start a new line (and a new key) in the file.
String singleLine(const String& name, const String& value)
{
    if (!value.contains(u'\r') && !value.contains(u'\n'))
        return value;
    trace(QStringLiteral("Line break removed from setting value: ") + name);
    // The parts are joined without a blank: "a", CR LF, "b" is stored as "ab".
    String v = value;
    v.remove(u'\r');
    v.remove(u'\n');
    return v;
}

// A name is the text before the first "=" of its line: a line break or "=" inside cannot be kept.
bool storableName(const String& name)
{
    if (!name.isEmpty() && !name.contains(u'\r') && !name.contains(u'\n') && !name.contains(u'='))
        return true;
    trace(QStringLiteral("Setting name refused: ") + String(name).replace(u'\r', u' ').replace(u'\n', u' '));
    return false;
}

// Mask word for the character at a position: one of eight 16-bit words taken from the mask.
quint16 maskWord(Cardinal mask, int position)
{
    // Turns the mask left by 4 bits per position and takes the low 16 bits. A mask of 0x12345678
    // gives 0x5678 at position 0 and 0x6781 at position 1; position 8 has come full circle and
    // gives 0x5678 again.
    return static_cast<quint16>(std::rotl(mask, (position % 8) * 4) & 0xFFFF);
}
}  // namespace

// The file name matters on the call that creates the object; while that object exists, later calls
// get it whatever name they pass.
TCLSettings* GetCLSettings(const String& strSettingFile)
{
    // gSettings is filled after the constructor has returned, so nothing the constructor runs may
    // call this function: it would start a second construction.
    if (!gSettings)
        gSettings = new TCLSettings(strSettingFile);
    return gSettings;
}

// The global is cleared before the object is deleted, so nobody can fetch an object that is being
// destroyed. A later GetCLSettings builds a fresh one.
void FreeCLSettings()
{
    TCLSettings* s = gSettings;
    gSettings = nullptr;
    delete s;
}

// The order of steps matters: shipped files first, because they can name the user's folder, then
// the choice between shared and per-user folder, which opens the user's file, and last the run
// counter, which needs that file.
TCLSettings::TCLSettings(const String& strSettingFile)
{
    // Without a name the user's file is "setting.dat" and the shipped one "const.dat", with
    // "oem.const.dat" beside it. A given name is used for all three.
    FSettingFilename = strSettingFile.isEmpty() ? QStringLiteral("setting.dat") : strSettingFile;
    const String shippedName = strSettingFile.isEmpty() ? QStringLiteral("const.dat") : strSettingFile;
    FConstDataPath = GetAppPath();
    FConstValueIni = std::make_unique<TMemIniFile>(FConstDataPath + shippedName);
    FOemValueIni = std::make_unique<TMemIniFile>(FConstDataPath + QStringLiteral("oem.") + shippedName);

    // "setting.dat" is not open yet: only the shipped files (and an engine, if any) can name it.
    FConfigPathWord = GetSettingString(QStringLiteral("App.ConfigPath"));
    // With no configured word the program's own file name is flattened into one: "/opt/app/run"
    // would become "_opt_app_run".
    if (FConfigPathWord.isEmpty()) {
        FConfigPathWord = GetAppFileName();
        FConfigPathWord.replace(u'\\', u'_').replace(u':', u'_').replace(u'/', u'_');
    }
    // The word names one folder: it may not climb out of the application-data folder.
    FConfigPathWord.replace(u'/', u'_').replace(u'\\', u'_');
    // These two contain no separator and so pass the replacement above, yet they would mean the
    // data folder itself or its parent.
    if (FConfigPathWord == QLatin1String(".") || FConfigPathWord == QLatin1String(".."))
        FConfigPathWord = QStringLiteral("_");

    // Both paths end in a slash; file names are appended to them directly.
    FUserDataPathCurrentUser = NormalizeFolderPath(GetShellFolder(QStringLiteral("AppData"))) + FConfigPathWord + u'/';
    FUserDataPathAllUsers = NormalizeFolderPath(GetCommonShellFolder(QStringLiteral("Common AppData"))) + FConfigPathWord + u'/';
    FEncodeMask = kEncodeMask;

    if (StrToIntDef(GetSettingString(QStringLiteral("Setting.NoAllUser")), 0) != 0) {
        SetAllUser(false);
    } else {
        // A stored choice is kept, except that a shared folder no longer writeable turns it to
        // per-user. With no choice stored, the shared folder is taken if it can be written.
        if (IsAllUserFlagExists()) {
            if (GetAllUserFlag() && !IsAllUserPathWriteable())
                SetAllUserFlag(false);
        } else {
            SetAllUserFlag(IsAllUserPathWriteable());
        }
        SetAllUser(GetAllUserFlag());
    }

    // FRunTimes keeps the number of earlier starts, while the file already counts this one. With
    // no value stored, that is 0 here and 1 in the file.
    FRunTimes = GetSettingInteger(QStringLiteral("RunTimes"));
    SetSettingInteger(QStringLiteral("RunTimes"), FRunTimes + 1);
}

TCLSettings::~TCLSettings() = default;

// Switches to the other folder and opens the settings file there. Values are not carried over;
// each folder has its own.
void TCLSettings::SetAllUser(bool Value)
{
    FAllUser = Value;
    FUserDataPath = Value ? FUserDataPathAllUsers : FUserDataPathCurrentUser;
    ForceDirectories(FUserDataPath);
    FUserDataPath = NormalizeFolderPath(GetLongFileName(FUserDataPath));
    FSettingIni.reset();
    const String file = FUserDataPath + FSettingFilename;
    // A missing file is created holding a single blank, which contains no key, so the lower layers
    // answer until something is set.
    if (!FileExists(file))
        WriteStringToFile(QStringLiteral(" "), file);
    FSettingIni = std::make_unique<TMemIniFile>(file);
}

// The lists are borrowed: they are read at each look-up and not deleted here. Their owner has to
// pass null before freeing them.
void TCLSettings::SetEngineLists(TStrings* overwrite, TStrings* defaults)
{
    gOverwriteList = overwrite;
    gDefaultList = defaults;
}

// A name that no layer has is traced and gives an empty string, from which the typed getters fall
// back to 0 or false.
String TCLSettings::GetSettingString(const String& strName)
{
    String value;
    if (lookupList(gOverwriteList, strName, value))
        return value;
    if (FSettingIni) {
        // Renaming the INI to its own name with reload set reads the file again, so values changed
        // by another process are seen at the price of a file read per look-up.
        if (FNoCache)
            FSettingIni->Rename(FSettingIni->FileName(), true);
        if (lookupIni(FSettingIni.get(), kSetting, strName, value))
            return value;
    }
    if (lookupIni(FOemValueIni.get(), kSetting, strName, value))
        return value;
    if (lookupIni(FConstValueIni.get(), kSetting, strName, value))
        return value;
    if (lookupList(gDefaultList, strName, value))
        return value;
    trace(QStringLiteral("Setting Not Found :") + strName);
    return String();
}

int TCLSettings::GetSettingInteger(const String& strName) { return StrToIntDefEx(GetSettingString(strName), 0); }

double TCLSettings::GetSettingFloat(const String& strName)
{
    // Written with "." whatever the locale; "," is read too, for files written elsewhere.
    return StrToFloatDef(GetSettingString(strName).trimmed(), 0.0);
}

// Any number other than 0 counts as true, so 2 does as well as 1.
bool TCLSettings::GetSettingBool(const String& strName) { return GetSettingInteger(strName) != 0; }

void TCLSettings::GetSettingRect(const String& strName, TRect& rect) { StrToRect(GetSettingString(strName), rect); }

// Asks the same layers as GetSettingString but without tracing a miss. The order is of no
// importance for a yes or no, and an empty value counts as existing.
bool TCLSettings::GetSettingExists(const String& strName)
{
    String value;
    if (lookupList(gOverwriteList, strName, value) || lookupList(gDefaultList, strName, value))
        return true;
    return lookupIni(FSettingIni.get(), kSetting, strName, value) || lookupIni(FOemValueIni.get(), kSetting, strName, value)
           || lookupIni(FConstValueIni.get(), kSetting, strName, value);
}

// Setters that have changed the INI end here. During a batch the change is merely noted, and
// EndUpdate does the writing.
void TCLSettings::flush()
{
    if (FUpdating) {
        FChangedWhileUpdating = true;
        return;
    }
    UpdateSettingINI();
}

void TCLSettings::UpdateSettingINI()
{
    if (!FSettingIni)
        return;
    try {
        FSettingIni->UpdateFile();
        FFileBehind = false;
    } catch (const Exception& e) {
        // A failed write is not passed to the caller. The values stay in memory, and this mark
        // makes the next set or EndUpdate write again even if nothing has changed.
        FFileBehind = true;
        trace(QStringLiteral("Cannot write settings: ") + e.Message());
    }
}

// The other typed setters end up here. The comparison looks at the user's file, not at the lower
// layers, so a value equal to the shipped one is still stored and outlasts a later change of the
// shipped file.
void TCLSettings::SetSettingstring(const String& strName, const String& strValue)
{
    if (!FSettingIni || !storableName(strName))
        return;
    // Cleaned before the comparison below; otherwise a value with a line break would never match
    // its stored form and would be written each time.
    const String value = singleLine(strName, strValue);
    // A value set again as it is (a folder, a flag, at every add) does not write the file again:
    // each write replaces it and waits for the disk on the main thread.
    if (!FFileBehind && FSettingIni->ValueExists(kSetting, strName) &&
        FSettingIni->ReadString(kSetting, strName, String()) == value)
        return;
    FSettingIni->WriteString(kSetting, strName, value);
    flush();
}

void TCLSettings::SetSettingInteger(const String& strName, int iValue) { SetSettingstring(strName, String::number(iValue)); }

void TCLSettings::SetSettingFloat(const String& strName, double fValue)
{
    // Fifteen significant digits keep rounding noise out of the file: 0.1 + 0.2 is stored as 0.3.
    SetSettingstring(strName, String::number(fValue, 'g', 15));
}

void TCLSettings::SetSettingBool(const String& strName, bool ibValue)
{
    SetSettingstring(strName, ibValue ? QStringLiteral("1") : QStringLiteral("0"));
}

void TCLSettings::SetSettingRect(const String& strName, const TRect& rcValue) { SetSettingstring(strName, RectToStr(rcValue)); }

// Undoes SetSettingsecString: each group of four hex digits is one character, and applying the
// same mask word a second time restores it. Leftover digits are ignored, so ten digits give two
// characters.
String TCLSettings::GetSettingsecString(const String& strName)
{
    const String hex = GetSettingString(strName);
    String out;
    for (int i = 0; i + 3 < hex.size(); i += 4) {
        bool ok = false;
        const quint16 v = static_cast<quint16>(hex.mid(i, 4).toUInt(&ok, 16));
        // One group that is not hex discards the whole text rather than returning part of it.
        if (!ok)
            return String();
        out += QChar(static_cast<char16_t>(v ^ maskWord(FEncodeMask, i / 4)));
    }
    return out;
}

void TCLSettings::SetSettingsecString(const String& strName, const String& strValue)
{
    String hex;
    for (int i = 0; i < strValue.size(); ++i) {
        const quint16 v = strValue[i].unicode() ^ maskWord(FEncodeMask, i);
        // Padded to four digits because the reader cuts at fixed widths: 0x2F is written as
        // "002F". The result holds nothing but hex digits, so a line break in the original text
        // survives the one-line rule.
        hex += String::number(v, 16).toUpper().rightJustified(4, u'0');
    }
    SetSettingstring(strName, hex);
}

// A plain flag, not a counter: pairs do not nest, and the first EndUpdate closes the batch.
void TCLSettings::BeginUpdate() { FUpdating = true; }

void TCLSettings::EndUpdate()
{
    // Cleared before anything is written, so setters called afterwards save at once again.
    FUpdating = false;
    // A batch that set every value as it was (a dialog's OK with nothing changed) writes nothing;
    // a file left behind by a failed write is written all the same.
    if (std::exchange(FChangedWhileUpdating, false) || FFileBehind)
        UpdateSettingINI();
}

// A message is shown until its flag has been stored as false. Flags are read from the user's file
// alone; the shipped layers have no say.
bool TCLSettings::GetMessageShowAgainFlag(int iNumber)
{
    return !FSettingIni || FSettingIni->ReadBool(kShowAgain, String::number(iNumber), true);
}

void TCLSettings::SetMessageShowAgainFlag(int iNumber, bool bValue)
{
    if (!FSettingIni)
        return;
    FSettingIni->WriteBool(kShowAgain, String::number(iNumber), bValue);
    flush();
}

int TCLSettings::GetMessageShowAgainResult(int iNumber)
{
    // The answer is 1 as long as none has been stored for this message.
    return FSettingIni ? FSettingIni->ReadInteger(kShowAgainResult, String::number(iNumber), 1) : 1;
}

void TCLSettings::SetMessageShowAgainResult(int iNumber, int iValue)
{
    if (!FSettingIni)
        return;
    FSettingIni->WriteInteger(kShowAgainResult, String::number(iNumber), iValue);
    flush();
}

// With both sections gone the getters return to their defaults, so each message is shown again and
// its remembered answer is forgotten.
void TCLSettings::ClearShowAgainFlag()
{
    if (!FSettingIni)
        return;
    FSettingIni->EraseSection(kShowAgain);
    FSettingIni->EraseSection(kShowAgainResult);
    flush();
}

// Lies in the per-user folder even when the settings are shared, because it has to be found before
// that choice is made.
String TCLSettings::userFlagFileName() const { return FUserDataPathCurrentUser + kUserFlagFile; }

// Tells "never chosen" from "chosen as false", which GetAllUserFlag cannot do, as it answers true
// for a missing key.
bool TCLSettings::IsAllUserFlagExists()
{
    ForceDirectories(FUserDataPathCurrentUser);
    TMemIniFile ini(userFlagFileName());
    return ini.ValueExists(kFlag, kAllUsers);
}

bool TCLSettings::GetAllUserFlag()
{
    TMemIniFile ini(userFlagFileName());
    return ini.ReadBool(kFlag, kAllUsers, true);
}

// A failure is traced and swallowed, so a folder that cannot be written does not stop the program
// from starting.
void TCLSettings::SetAllUserFlag(bool bValue)
{
    try {
        ForceDirectories(FUserDataPathCurrentUser);
        TMemIniFile ini(userFlagFileName());
        ini.WriteBool(kFlag, kAllUsers, bValue);
        ini.UpdateFile();
    } catch (const Exception& e) {
        trace(QStringLiteral("Cannot write UserFlag.ini: ") + e.Message());
    }
}

// The test creates the shared folder when it is missing. An exception on the way counts as not
// writeable.
bool TCLSettings::IsAllUserPathWriteable()
{
    try {
        if (!ForceDirectories(FUserDataPathAllUsers))
            return false;
        return CheckFileAccess(true, FUserDataPathAllUsers);
    } catch (...) {
        return false;
    }
}

int TCLSettings::GetRunDays()
{
    // File times are kept as stored (UTC), so "now" is taken the same way.
    const TDateTime now = 25569.0 + static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 86400000.0;
    // Starting from 0 keeps a creation time in the future from giving a negative number.
    int best = 0;
    for (const String& folder : {ExcludeTrailingPathDelimiter(FConstDataPath), FUserDataPathCurrentUser, FUserDataPathAllUsers}) {
        TDateTime created = 0;
        if (GetFileCreationTime(folder, created))
            best = std::max(best, static_cast<int>(std::floor(now - created)));
    }
    return best;
}

// Opens and parses the language file anew at each call, so it suits single texts, not loops.
// strValue is the key to look up. The text comes back as it stands in the file: marks such as <BR>
// are not turned into line breaks here.
String TCLSettings::SlowGetLanguageString(const String& strSection, const String& strValue, const String& strDefault)
{
    String language = GetSettingString(QStringLiteral("Language"));
    // A forced language takes precedence over the chosen one; an empty entry forces nothing.
    const String forced = GetSettingString(QStringLiteral("Language.Force"));
    if (!forced.isEmpty())
        language = forced;
    const String folder = SlashesToBackslashes(GetSettingString(QStringLiteral("Path.Languages")));
    TMemIniFile ini(FConstDataPath + NormalizeFolderPath(folder) + language + QStringLiteral(".lan"));
    return ini.ReadString(strSection, strValue, strDefault);
}
