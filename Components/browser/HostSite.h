#pragma once
// The container site of the hosted browser view: every answer the browser engine asks of its host
// that needs no page (user-interface flags, context-menu suppression, Ctrl-shortcut masking, the
// command target with its refresh veto and script-error answer, services, ambient properties, drop
// effects). TCustomHostedWB inherits it; tests drive it without a window.
#include "Components/browser/HwbTypes.h"
#include <QObject>
#include <QRect>
#include <QVariantMap>
#include <functional>

class QMenu;

// The host-information record the engine asks for.
struct TDocHostUIInfo {
    Cardinal cbSize = 0;
    Cardinal dwFlags = 0;
    Cardinal dwDoubleClick = 0;
    String pchHostCss;
    String pchHostNS;
};

// One key message as the accelerator callback sees it.
struct THwbKeyMsg {
    Cardinal message = 0;   // WM_KEYDOWN 0x100, WM_KEYUP 0x101, ...
    int VirtualKey = 0;     // upper-case letters and digits are their own codes
    TShiftState Shift;
};

// Filled when an ambient property read raises.
struct TExcepInfo {
    int wCode = 0;
    String bstrSource;
    String bstrDescription;
    int dwHelpContext = 0;
};

// What ShowContextMenu decided for the engine's menu.
enum class TContextMenuAnswer { HandlerResult, Suppressed, Custom, EngineDefault };

// The 150 ms gate before OnPreRefresh: one for the whole process, shared by every view.
class TPreRefreshGate {
public:
    using TTickSource = std::function<Cardinal()>;
    // True when more than 150 ms (unsigned tick difference) passed since the last pass; stores
    // the time then.
    static bool Pass();
    // Tests put their own clock here; nullptr restores the monotonic millisecond clock.
    static void SetTickSource(TTickSource source);
    static void Reset();
};

class THostSite {
public:
    THostSite(TObject* sender, QObject* siteObject);
    virtual ~THostSite();

    // --- user interface (flag word handed to the engine) ---
    TUserInterfaceOptions UserInterfaceOptions() const { return FUserInterfaceOptions; }
    void SetUserInterfaceOptions(TUserInterfaceOptions value);
    Cardinal UserInterfaceValue() const { return FUserInterfaceValue; }
    static Cardinal UserInterfaceFlag(TUserInterfaceOption option);

    TDownloadControlOptions DownloadOptions() const { return FDownloadOptions; }
    void SetDownloadOptions(TDownloadControlOptions value);
    Cardinal DownloadOptionValue() const { return FDownloadOptionValue; }
    static Cardinal DownloadControlFlag(TDownloadControlOption option);

    TIEPopupMenus DisabledPopupMenus;
    TIEPopupMenuItems DisabledPopupMenuItems;
    static int PopupMenuItemCommand(TIEPopupMenuItem item);
    String DisableCtrlShortcuts = QStringLiteral("N");
    String HostCSS;
    String HostNS;
    String HelpFile;
    String OptionKeyPath;
    bool OverrideOptionKeyPath = false;

    // --- document-host callbacks ---
    HRESULT ShowContextMenu(Cardinal dwID, QPoint ppt, QObject* CommandTarget, QObject* Context,
                            TContextMenuAnswer* answer = nullptr);
    bool IsPopupMenuSuppressed(Cardinal dwID) const;
    HRESULT GetHostInfo(TDocHostUIInfo& info);
    HRESULT ShowUI(Cardinal dwID);
    HRESULT HideUI();
    HRESULT UpdateUI();
    HRESULT TranslateAccelerator(const THwbKeyMsg& msg, const QUuid& group = {}, Cardinal nCmdID = 0);
    bool DoTranslateAccelerator(const THwbKeyMsg& msg);
    HRESULT GetOptionKeyPath(String& path) const;
    HRESULT GetOverrideKeyPath(String& path) const;
    HRESULT GetExternal(QObject*& ppDispatch);
    HRESULT TranslateUrl(const String& pchURLIn, String& ppchURLOut);
    HRESULT FilterDataObject(QObject* pDO, QObject*& ppDORet);
    HRESULT ShowMessage(const String& text, const String& caption, Cardinal dwType,
                        const String& helpFile, Cardinal helpContext, HRESULT& plResult);
    HRESULT ShowHelp(const String& pszHelpFile, Cardinal uCommand, Cardinal dwData, QPoint ptMouse);
    // The view shows or closes a modal window of its own (false, then true): OnEnableModeless.
    HRESULT EnableModeless(bool fEnable);
    // The document window gained or lost the focus; the window holding the view became active or
    // inactive; the view's border rectangle changed. Each raises its event.
    HRESULT OnDocWindowActivate(bool fActivate);
    HRESULT OnFrameWindowActivate(bool fActivate);
    HRESULT ResizeBorder(QRect prcBorder, QObject* pUIWindow, bool fRameWindow);

    // --- dropping ---
    TDragDropHandlingType DropHandlingType() const { return FDropHandlingType; }
    void SetDropHandlingType(TDragDropHandlingType value);
    HRESULT GetDropTarget(QObject*& target);
    HRESULT DragEnter(QObject* dataObj, Cardinal grfKeyState, QPoint pt, Cardinal& dwEffect);
    HRESULT DragOver(Cardinal grfKeyState, QPoint pt, Cardinal& dwEffect);
    HRESULT Drop(QObject* dataObj, Cardinal grfKeyState, QPoint pt, Cardinal& dwEffect);
    HRESULT DragLeave();
    // grfKeyState bits: MK_SHIFT 4, MK_CONTROL 8. dwEffect on entry: allowed effects 1 copy, 2 move, 4 link.
    static void DropEffect(Cardinal grfKeyState, Cardinal& dwEffect);
    static String dwEffectToStr(Cardinal Command);

    // --- command target ---
    HRESULT QueryStatus() const { return S_OK; }
    HRESULT Exec(const QUuid& CmdGroup, Cardinal nCmdID, Cardinal nCmdexecopt, const QVariant& vaIn,
                 QVariant& vaOut);
    // vaIn carries the script error's event object as a name -> value map.
    virtual HRESULT DoScriptError(const QVariant& vaIn, QVariant& vaOut);
    TScriptErrorAction ScriptErrorAction = TScriptErrorAction::eaContinue;

    // --- services ---
    HRESULT QueryService(THwbService rsid, THwbService iid, QObject*& Obj);
    HRESULT EvaluateNewWindow(const String& pszUrl, const String& pszName, const String& pszUrlContext,
                              const String& pszFeatures, bool fReplace, Cardinal dwFlags,
                              Cardinal dwUserActionTime);
    HRESULT AllowFocusChange(bool& pfAllow);
    HRESULT Download(const String& url, const String& headers);
    HRESULT PopulateNamespaceTable();
    HRESULT moveTo(int x, int y);
    HRESULT moveBy(int x, int y);
    HRESULT resizeTo(int x, int y);
    HRESULT resizeBy(int x, int y);
    HRESULT Authenticate(String& UserName, String& Password);
    HRESULT OnZoomPercentChanged(Cardinal ulZoomPercent);

    // --- ambient properties ---
    static constexpr int DISPID_AMBIENT_USERAGENT = -5513;
    static constexpr int DISPID_AMBIENT_DLCONTROL = -5512;
    static constexpr int DISPID_AMBIENT_USERMODE = -709;
    static constexpr Cardinal DISPATCH_METHOD = 1;
    static constexpr Cardinal DISPATCH_PROPERTYGET = 2;
    static constexpr Cardinal DISPATCH_PROPERTYPUT = 4;
    HRESULT Invoke(int DispID, Cardinal Flags, const QVariantList& Params, QVariant* VarResult,
                   TExcepInfo* ExcepInfo = nullptr);
    bool DesignMode() const { return FDesignMode; }
    void SetDesignMode(bool value);

    // --- user agent ---
    String UserAgent() const { return FUserAgent; }
    void SetUserAgent(const String& value);
    TUserAgentMode UserAgentMode() const { return FUserAgentMode; }
    void SetUserAgentMode(TUserAgentMode value);
    String UserAgentInt() const { return FUserAgentInt; }
    String UserAgentReg() const { return FUserAgentReg; }
    bool UserAgentRegSet() const { return FUserAgentRegSet; }
    std::function<HRESULT(String& UserAgent)> FOnSetUserAgent;
    // The provider the view installs: its own agent with uaInternal and a non-empty UserAgent.
    HRESULT ProvideUserAgent(String& ua) const;

    // --- focus ---
    bool FCanGrabFocus = true;
    bool FloatingHosting = false;

    // --- events (Sender first) ---
    std::function<void(TObject*, Cardinal dwID, QPoint ppt, QObject* CommandTarget, QObject* Context,
                       HRESULT& Result)> OnShowContextMenu;
    std::function<void(TObject*, TDocHostUIInfo& pInfo)> OnGetHostInfo;
    std::function<void(TObject*, Cardinal dwID, HRESULT& Rezult)> OnShowUI;
    std::function<void(TObject*, HRESULT& Rezult)> OnHideUI;
    std::function<void(TObject*, HRESULT& Rezult)> OnUpdateUI;
    std::function<void(TObject*, bool fEnable)> OnEnableModeless;
    std::function<void(TObject*, bool fActivate)> OnOnDocWindowActivate, OnOnFrameWindowActivate;
    std::function<void(TObject*, QRect prcBorder, QObject* pUIWindow, bool fRameWindow)> OnResizeBorder;
    std::function<void(TObject*, const THwbKeyMsg& lpMsg, const QUuid& group, Cardinal nCmdID, bool& Done)>
        OnTranslateAccelerator;
    std::function<void(TObject*, QChar MaskedChar)> OnMaskedCtrlChar;
    std::function<void(TObject*, QObject*& DropTarget)> OnGetDropTarget;
    std::function<void(TObject*, QObject*& ppDispatch)> OnGetExternal;
    std::function<void(TObject*, const String& pchURLIn, String& ppchURLOut)> OnTranslateUrl;
    std::function<void(TObject*, QObject* pDO, QObject*& ppDORet)> OnFilterDataObject;
    std::function<HRESULT(TObject*, const String& text, const String& caption, Cardinal dwType,
                          const String& helpFile, Cardinal helpContext, HRESULT& plResult)> OnShowMessage;
    std::function<HRESULT(TObject*, const String& pszHelpFile, Cardinal uCommand, Cardinal dwData,
                          QPoint ptMouse)> OnShowHelpRequest;
    std::function<void(TObject*, Cardinal ID, QMenu* Menu, QObject* Context)> OnFilterPopupMenu;
    std::function<void(TObject*, QObject* dataObj, Cardinal grfKeyState, QPoint pt, Cardinal& dwEffect,
                       HRESULT& Rezult)> OnDragEnter;
    std::function<void(TObject*, Cardinal grfKeyState, QPoint pt, Cardinal& dwEffect, HRESULT& Rezult)>
        OnDragOver2;
    std::function<void(TObject*, QObject* dataObj, Cardinal grfKeyState, QPoint pt, Cardinal& dwEffect,
                       HRESULT& Rezult)> OnDropEvent;
    TNotifyEvent OnDragLeave;

    std::function<void(TObject*, int CmdID, bool& Cancel)> OnRefresh;
    TNotifyEvent OnPreRefresh;
    TNotifyEvent OnUnload;
    std::function<void(TObject*, const QUuid& CmdGroup, Cardinal nCmdID, Cardinal nCmdexecopt,
                       const QVariant& vaIn, QVariant& vaOut, HRESULT& Rezult)> OnCommandExec;
    std::function<void(TObject*, const String& ErrorLine, const String& ErrorCharacter,
                       const String& ErrorCode, const String& ErrorMessage, const String& ErrorUrl,
                       TScriptErrorAction& ScriptErrorAction)> OnScriptError;
    std::function<void(TObject*, THwbService rsid, THwbService iid, QObject*& Obj)> OnQueryService;
    std::function<void(TObject*, const String& pszUrl, const String& pszName, const String& pszUrlContext,
                       const String& pszFeatures, bool fReplace, Cardinal dwFlags, Cardinal dwUserActionTime,
                       HRESULT& Rezult)> OnEvaluateNewWindow;
    std::function<void(TObject*, const String& url, const String& headers, HRESULT& Rezult)> OnFileDownload;
    std::function<void(TObject*, String& szUserName, String& szPassWord, HRESULT& Rezult)> OnAuthenticate;
    TNotifyEvent OnPopulateNSTable;
    std::function<void(TObject*, int cx, int cy)> OnMove, OnMoveBy, OnResize, OnResizeBy;
    std::function<HRESULT(TObject*, Cardinal ulZoomPercent)> OnZoomPercentChange;
    std::function<void(TObject*, bool& Value)> OnAllowFocusChange;
    std::function<void(TObject*, int DispID, Cardinal Flags, const QVariantList& Params, QVariant* VarResult,
                       HRESULT& Rezult)> OnInvoke;

protected:
    // Hooks the windowed view fills in; the defaults answer as when the resource is missing.
    virtual bool HasPopupMenu() const { return false; }
    virtual void PopupAtCursor() {}
    virtual bool CustomisesMenus() const;
    // Shows the engine's standard menu filtered by FilterPopupMenu; true when it was shown.
    virtual bool ShowStandardMenu(Cardinal dwID, QPoint ppt, QObject* Context);
    virtual void FilterPopupMenu(Cardinal ID, QMenu* Menu, QObject* Context);
    virtual void AmbientPropertyChanged(int DispID);
    virtual void DropTargetChanged() {}
    virtual void SetEngineRegisterAsDropTarget(bool) {}
    virtual void HookChildWindows() {}
    virtual bool HasDocumentWindow() const { return false; }
    virtual void MoveHostForm(int kind, int x, int y);
    virtual void WriteRegistryUserAgent(const String&) {}
    virtual void RemoveRegistryUserAgent() {}
    bool IsDesigning() const { return false; }
    void TakeBackRegistryUserAgent();
    void ApplyUserAgentMode();
    static String ScriptErrorProperty(const QVariantMap& event, const char* name);

    TObject* FSender;
    QObject* FSiteObject;
    QObject* FOwnDropTarget = nullptr;
    QObject* FDropTarget = nullptr;

private:
    TUserInterfaceOptions FUserInterfaceOptions;
    Cardinal FUserInterfaceValue = 0;
    TDownloadControlOptions FDownloadOptions;
    Cardinal FDownloadOptionValue = 0;
    TDragDropHandlingType FDropHandlingType = TDragDropHandlingType::ddtMS;
    bool FDesignMode = false;
    String FUserAgent;
    TUserAgentMode FUserAgentMode = TUserAgentMode::uaDefault;
    String FUserAgentInt;
    String FUserAgentReg;
    bool FUserAgentRegSet = false;
};
