#pragma once
// TCLEngine: the framework component on the main window. This unit holds the two settings lists
// the process-wide engine hands to the settings store (the override layer on top of every file,
// the default layer under them); messages between instances, texts, skins and languages build on
// it.
#include "platform/gui/core/WinApi.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Strings.h"
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTime>
#include <functional>
#include <memory>

// Used by the texts, message boxes, skin and language switching (CLEngineText.cpp, CLEngineSkin.cpp).
class QVariant;
class TCLMultiLangData;
class TMenuItem;
class TspCompressedStoredSkin;
class TspSkinData;
class TspSkinForm;
class TspSkinMessage;

// Used by the instance messages and the start-up (CLEngine.cpp).
class TCustomForm;
class TInstanceServer;
struct TInstanceMessage;
using TOnCmdFile = std::function<void(TObject* Sender, const String& strFileName)>;

class TCLEngine : public TComponent {
    Q_OBJECT
public:
    explicit TCLEngine(TComponent* AOwner);
    ~TCLEngine() override;

    // Name=value lines; assigning copies the lines into the engine's own list.
    TStrings* SettingOverwrite() const { return FSettingOverwrite; }
    void SetSettingOverwrite(TStrings* Value);
    TStrings* SettingDefault() const { return FSettingDefault; }
    void SetSettingDefault(TStrings* Value);

    // --- instance messages, start-up, title, splash and about (CLEngine.cpp)
    // The owner must be a form (EInvalidCast otherwise): the engine takes over its window
    // procedure and listens for the other instances of the program in its name.
    // Applies skin and language, then queues the deferred start-up ("CL InitPost").
    void Loaded() override;
    // The deferred start-up, run from the message loop: change events, title, automatic update
    // check, the program's own file argument; then the instance stops answering busy.
    void InitPost();
    void SplashClose();
    void AppAbout();
    // Sets the title from AppName (and "App.Ver"), unless "App.NoAutoTitle".
    void UpdateTitle();
    bool Debug() const { return FDebug; }
    HWND ParentHWND() const { return FParentHWND; }
    void SetParentHWND(HWND Value) { FParentHWND = Value; }
    String AppTitle() const { return FAppTitle; }
    bool TitleIncludeVer() const { return FTitleIncludeVer; }
    void SetTitleIncludeVer(bool Value);
    // A shut-down query of the session arrived less than five minutes ago.
    bool SessionEnding() const;
    // Raised with a file name from the command line or handed over by a second start, always
    // from the message queue.
    TOnCmdFile OnCmdFile;
    TNotifyEvent OnTitleChange;
    // "Save without asking": raised when another instance asks this one to close ("CL CloseApp",
    // after the answer went out) and when the session ends. The main window stops its tasks,
    // saves its list, empties the temporary folder and stores its settings here, without the
    // questions of its close query.
    TNotifyEvent OnSaveWithoutAsking;
    // Local socket on which this window answers the other instances; empty when none.
    String InstanceEndpoint() const;
    // Test seam: true while a WM_COPYDATA is being handled.
    bool InCopyData() const { return FInCopyData; }

    // --- texts, message boxes and service URLs (CLEngineText.cpp)
    // The settings lists are published like the other properties; form translation keeps
    // language files away from them through its exclusion list ("TCLEngine:").
    Q_PROPERTY(TStrings* SettingOverwrite READ SettingOverwrite WRITE SetSettingOverwrite)
    Q_PROPERTY(TStrings* SettingDefault READ SettingDefault WRITE SetSettingDefault)
    // Texts of the language store: [LibRes] and [AppRes]; "" when missing or without a store.
    String GetLibString(const String& strName);
    String GetAppString(const String& strName);
    // The text with "{1}", "{2}", ... replaced by the values.
    String GetLibStringEx(const String& strName, const QStringList& values);
    String GetAppStringEx(const String& strName, const QStringList& values);
    // Merges a whole section of the language store into list (names it lacks only).
    void GetLangSection(const String& strSection, TStrings* list);
    // [AppRes] "AppName" of the language store, else the setting "App.Name".
    String AppName();
    // The process-wide engine's text, or "[LibRes]"/"[AppRes]" + the name when it has none.
    static String GetMessageText(const String& strName, bool bLib);
    // kind: warning, error, information, confirmation, custom (TMsgDlgType); buttons: a set of
    // TMsgDlgBtn bits; the answer is the pressed button's modal result. iShowAgainID 0: no memory.
    int ShowMessageEx(const String& strName, const QStringList& values, int iShowAgainID, int kind,
                      unsigned buttons, int iDefaultResult, bool bLib);
    int ShowErrorMessage(const String& strError, const String& strErrorParam, bool bLib);
    TspSkinMessage* MessageDlg();
    // Service pages: the setting "URL." + page (else "URL.Redirect") and the identification query.
    String GetURL(const String& strPage, bool bAddParams);
    String GetURLParam();
    // Opens a page in the desktop's browser. Whatever keeps it from opening is told in a box: an
    // address that may not be handed to the desktop (Shell::DesktopTarget), no opener, an opener
    // that opens nothing (its answer may come later, from the event loop). aFailed hears every
    // such failure too, before the box. False when the page failed at once.
    bool ShowPage(const String& strPage, const std::function<void()>& aFailed = {});
    bool ShowPageByURL(const String& strURL, const std::function<void()>& aFailed = {});
    // Tells the user that the desktop could not open a page, file or folder (a handler of
    // Shell::OpenFailureWatch): aWhy empty means the desktop's opener is missing.
    void ReportOpenFailure(const String& aTarget, const String& aWhy);
    // Navigation handler for framework browser views: "zolt:PAGE=<page>" opens that service page
    // and every "zolt:" navigation is cancelled.
    void WebBeforeNavigate2(TObject* ASender, QObject* pDisp, QVariant& URL, QVariant& Flags,
                            QVariant& TargetFrameName, QVariant& PostData, QVariant& Headers, bool& Cancel);
    // Test seam: the clock of GetURLParam's time token ("sszzz"); unset means the current time.
    static std::function<QTime()> URLParamClock;

    // --- skin and language switching (CLEngineSkin.cpp)
    TspSkinData* SkinData() const;
    void SetSkinData(TspSkinData* Value);
    TspSkinForm* SkinForm() const;
    void SetSkinForm(TspSkinForm* Value);
    TMenuItem* SkinMenuItem() const;
    void SetSkinMenuItem(TMenuItem* Value);
    // One more parent that gets the skin menu's entries (a window may offer the skins in two of
    // its menus); its entries switch the skin and carry the check mark like the skin menu's own.
    void AddSkinMenuItem(TMenuItem* Value);
    TCLMultiLangData* LanguageData() const;
    void SetLanguageData(TCLMultiLangData* Value);
    TMenuItem* LanguageMenuItem() const;
    void SetLanguageMenuItem(TMenuItem* Value);
    String Skin() const { return FSkin; }
    void SetSkin(const String& Value);
    String Language() const { return FLanguage; }
    void SetLanguage(const String& Value);
    String LanguageTranslator() const { return FLanguageTranslator; }
    // "Default"/"English" followed by the names of the files found, built on first read.
    TStrings* SkinList();
    TStrings* LanguageList();
    // Skin start-up and language start-up (steps 2 and 3 of Loaded); the change events are not
    // raised meanwhile. Loaded calls it.
    void LoadedSkinAndLanguage();
    TNotifyEvent OnSkinChanged;
    TNotifyEvent OnLanguageChanged;

    // --- update check (CLEngineUpdate.cpp)
    // A check the user asked for: a new update window owned by the engine's owner, shown at once;
    // with bWait shown modally and freed when it closes.
    void AppUpdate(bool bWait);
    // The automatic check: when "Update.Days" whole days have passed since "Update.LastDate". Its
    // window shows only a new version, and only when the user chose automatic checks and this is
    // not the very first start.
    void AppUpdateAuto();
    // True at once when an update reply was ever received; otherwise a modal check in the compact
    // layout, then whether a reply came.
    bool AppWaitFirstUpdate();

private:
    TStringList* FSettingOverwrite = nullptr;
    TStringList* FSettingDefault = nullptr;

    // --- fields of instance messages, start-up and title
    TCustomForm* FForm = nullptr;
    TWndMethod FOrigWndProc;
    UINT FWM_CL_GET_APPID = 0;
    UINT FWM_CL_CLOSE_APP = 0;
    UINT FWM_CL_INITPOST = 0;
    UINT FWM_CL_CMDPARAM = 0;
    UINT FWM_CL_IF_BUSY = 0;
    UINT FWM_CL_BRING_TO_FRONT = 0;
    bool FDebug = false;
    HWND FParentHWND = nullptr;
    bool FInLoaded = false;
    String FParamFile;
    bool FInInited = true;
    bool FInitPostQueued = false;  // "CL InitPost" posted and not yet run
    String FAppTitle;
    bool FTitleIncludeVer = true;
    Cardinal FQueryEndSessionTime = 0;
    bool FQueryEndSessionSeen = false;
    bool FInCopyData = false;
    TInstanceServer* FInstanceServer = nullptr;
    void EngineWndProc(TMessage& Message);
    std::int64_t instanceMessage(const TInstanceMessage& m);
    void saveWithoutAsking();
    void closeAppWithoutAsking();

    // --- fields of texts, message boxes, skin and language switching
    // Components of the window are referenced through guarded pointers: the window frees its
    // components in its own order, and the engine may outlive its skin store or menu items.
    QString FSkin;
    QPointer<TspSkinData> FSkinData;
    QPointer<TspSkinForm> FSkinForm;
    std::unique_ptr<TStringList> FSkinList;
    QPointer<TspCompressedStoredSkin> FDefaultSkin;
    bool FDefaultSkinForm = true;
    QPointer<TMenuItem> FSkinMenuItem;
    QList<QPointer<TMenuItem>> FSkinMenuItems;
    // The further parents of AddSkinMenuItem, and their entries (one list per parent).
    QList<QPointer<TMenuItem>> FSkinMenuMirrors;
    QList<QList<QPointer<TMenuItem>>> FSkinMirrorItems;
    bool FSkinMenusBuilt = false;
    QString FLanguage;
    QString FLanguageTranslator;
    QPointer<TCLMultiLangData> FLanguageData;
    std::unique_ptr<TStringList> FLanguageList;
    QPointer<TMenuItem> FLanguageMenuItem;
    QList<QPointer<TMenuItem>> FLanguageMenuItems;
    QPointer<TspSkinMessage> FMessageDlg;
    bool FInSkinLanguageStartUp = false;
    // A saved skin refused at start: its name and why, told to the user once the window is up.
    String FStartSkinRefused, FStartSkinReason;
    // Loads the skin file into the store, or answers why it cannot be used (the store then keeps
    // what it had).
    String loadSkinFile(TspSkinData* store, const String& path, bool frameSkinning);
    void skinRefused(const String& name, const String& why);
    // The title update of the start-up unit (CLEngine.cpp), run at the end of every language
    // switch; the constructor there sets it.
    std::function<void()> FTitleUpdater;
    void checkMenu(const QList<QPointer<TMenuItem>>& items, TStrings* list, const String& current);
    void buildMenu(TMenuItem* parent, TStrings* list, QList<QPointer<TMenuItem>>& items, bool skin);
};

// The first engine created, until it is destroyed; none before and after.
TCLEngine* GetCLEngine();
