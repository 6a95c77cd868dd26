#pragma once
#include <memory>
// THostedWB: the browser view every window uses to show web content, over Qt WebEngine.
// THwb wraps the engine (a QWebEngineView with its page) inside the control's window,
// TCustomHostedWB is the container site (its decisions live in THostSite), THostedWB adds content,
// navigation, script and commands.
#include "Components/browser/HostSite.h"
#include "Components/browser/HwbTools.h"
#include "Components/browser/HwbWheelFix.h"
#include "platform/gui/Controls.h"
#include <functional>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class TImage;
class QIODevice;
class QNetworkReply;
#include <QMenu>
class QWebEngineView;
class THwbPage;
class THwbView;

class THwb : public TWinControl {
    Q_OBJECT
public:
    explicit THwb(TComponent* AOwner = nullptr);
    ~THwb() override;

    // The engine's view and page (the control object; it exists from construction on).
    QWebEngineView* View() const;
    THwbPage* Page() const { return FPage; }

    bool Document() const { return FHasDocument; }  // a document exists
    bool Destroying() const { return FDestroying; }
    String LocationName() const;
    String LocationURL() const;
    bool Busy() const { return FReadyState != 4 && FReadyState != 0; }
    int ReadyState() const { return FReadyState; }  // 0 uninitialised, 1 loading, 4 complete
    bool RegisterAsBrowser() const { return FRegisterAsBrowser; }
    void SetRegisterAsBrowser(bool v) { FRegisterAsBrowser = v; }
    bool RegisterAsDropTarget() const;
    void SetRegisterAsDropTarget(bool v);

    void Navigate(const String& URL);
    void Navigate2(const String& URL) { Navigate(URL); }
    void GoBack();
    void GoForward();
    void GoHome() { Navigate(QStringLiteral("about:blank")); }
    void Refresh();
    void Stop();

    // A URL or a file path as the engine loads it: a local path keeps its query and fragment
    // whole; a relative path is taken from BaseFolder.
    QUrl UrlFromText(const String& URL) const;
    // The folder a string document's relative links resolve against: the program folder.
    String BaseFolder() const { return FBaseFolder; }
    void SetBaseFolder(const String& folder);

    // (Sender, pDisp: nullptr for the main frame, URL, Flags, TargetFrameName, PostData, Headers, Cancel)
    std::function<void(TObject*, QObject* pDisp, QVariant& URL, QVariant& Flags, QVariant& TargetFrameName,
                       QVariant& PostData, QVariant& Headers, bool& Cancel)> OnBeforeNavigate2;
    std::function<void(TObject*, QObject* pDisp, const QVariant& URL)> OnNavigateComplete2;
    std::function<void(TObject*, QObject* pDisp, const QVariant& URL)> OnDocumentComplete;
    std::function<void(TObject*, QObject* pDisp, const QVariant& URL, int StatusCode, bool& Cancel)> OnNavigateError;
    std::function<void(TObject*, const String& Text)> OnStatusTextChange;
    std::function<void(TObject*, const String& Text)> OnTitleChange;
    std::function<void(TObject*, int Progress, int ProgressMax)> OnProgressChange;
    TNotifyEvent OnDownloadBegin;
    TNotifyEvent OnDownloadComplete;
    // Back or forward became possible or impossible (Command: CSC_NAVIGATEBACK, CSC_NAVIGATEFORWARD).
    std::function<void(TObject*, int Command, bool Enable)> OnCommandStateChange;
    // The page's script asked to close its window (window.close()).
    std::function<void(TObject*, bool IsChildWindow, bool& Cancel)> OnWindowClosing;
    // The page asked to move or size its window (window.moveTo/resizeTo, a new window's features).
    std::function<void(TObject*, int Left)> OnWindowSetLeft;
    std::function<void(TObject*, int Top)> OnWindowSetTop;
    std::function<void(TObject*, int Width)> OnWindowSetWidth;
    std::function<void(TObject*, int Height)> OnWindowSetHeight;
    // The page entered or left full screen (an element's requestFullscreen, exitFullscreen).
    std::function<void(TObject*, bool FullScreen)> OnFullScreen;
    // A page asks for a new window. A handler may hand out a browser (ppDisp) the window's page then
    // opens in, or cancel the window. NewWindow3 comes first, with the flags (NWMF_USERINITIATED),
    // the address of the page that asks and the address asked for.
    std::function<void(TObject*, THwb*& ppDisp, bool& Cancel)> OnNewWindow2;
    std::function<void(TObject*, THwb*& ppDisp, bool& Cancel, Cardinal dwFlags, const String& bstrUrlContext,
                       const String& bstrUrl)> OnNewWindow3;

    // The window features a page's window.open asked for, raised on the view that takes the new
    // window (a feature the features text leaves out is off, as window.open reads them; nothing is
    // raised for a window opened without a features text, such as a link's).
    std::function<void(TObject*, bool ToolBar)> OnToolBar;
    std::function<void(TObject*, bool MenuBar)> OnMenuBar;
    std::function<void(TObject*, bool StatusBar)> OnStatusBar;
    std::function<void(TObject*, bool AddressBar)> OnAddressBar;
    std::function<void(TObject*, bool TheaterMode)> OnTheaterMode;
    std::function<void(TObject*, bool Resizable)> OnWindowSetResizable;
    // A new window's requested size is the size of its page: the owner may turn it into the size of
    // the window holding the view (CX, CY in and out) before OnWindowSetWidth/Height report it.
    std::function<void(TObject*, int& CX, int& CY)> OnClientToHostWindow;
    // The security of the page shown changed (secureLockIconUnsecure for a page that did not come
    // over a secure connection, secureLockIconSecureUnknownBits for one that did).
    std::function<void(TObject*, int SecureLockIcon)> OnSetSecureLockIcon;

    void GoSearch();
    // Takes the page of a new window another view's page asked for; Features is the features text
    // of the window.open that asked (empty for a link).
    void AdoptNewWindow(class QWebEngineNewWindowRequest& request, const String& Features = String());

protected:
    QWidget* CreateHandleWidget(QWidget* parentWidget) override;
    void DestroyWnd() override;
    // The owner's veto before a navigation; true lets it go on. False also when the handler
    // freed the view: the caller then returns without touching it.
    bool RaiseBeforeNavigate(const QUrl& url, const String& targetFrame, bool isMainFrame);
    void SetReadyState(int state) { FReadyState = state; }
    // Runs right before the engine is asked to load: the engine takes some per-page settings (the
    // focus on navigation among them) when the load is requested, not when it starts.
    virtual void BeforeLoad() {}
    // Shows bytes as the document. A view without a document first gets the blank page; the
    // bytes follow when it has loaded (the engine needs no document for them, so a blank page the
    // owner cancelled lets them through at once). Relative links resolve against baseFolder, or
    // against the view's base folder when it is empty.
    void LoadContent(const QByteArray& bytes, const QString& mimeType, const QString& baseFolder = QString());
    // Shows bytes as the document now (base as for LoadContent).
    void LoadHtml(const QByteArray& bytes, const QString& mimeType, const QString& baseFolder);
    // The same with the document's base address itself (a page read again keeps its own).
    void LoadHtmlAt(const QByteArray& bytes, const QString& mimeType, const QUrl& base);
    // Text too large for one data URL: an empty page with the base takes it through the document's
    // own writer once loaded, a piece per turn of the event loop (a page of many megabytes handed
    // over in one script held the window for a second).
    void LoadLargeText(const QString& text, const QUrl& base);
    void writePiece(const QString& text, qsizetype from, quint64 serial);
    bool FDestroying = false;

    friend class THwbPage;
    void PageLoadStarted();
    void PageLoadFinished(bool ok);
    // A load failed: OnNavigateError, with the HTTP status or the engine's error code.
    void PageLoadFailed(const QUrl& url, int statusCode);
    // The page's window requests: close, geometry, full screen, back/forward state.
    void ConnectWindowEvents();
    bool FCanGoBack = false;
    bool FCanGoForward = false;
    THwbView* FView = nullptr;
    THwbPage* FPage = nullptr;
    bool FHasDocument = false;
    int FReadyState = 0;
    bool FRegisterAsBrowser = false;
    int FSecureLockIcon = 0;  // the security state OnSetSecureLockIcon last reported
    bool FRegisterAsDropTarget = true;
    String FBaseFolder;
    // Every navigation and content load counts up; work waiting for a load (the content after the
    // blank page, the text of a large document) belongs to the count it was queued at and is
    // dropped once a newer navigation started.
    quint64 FLoadSerial = 0;
    bool FLastNavigateStarted = false;  // the last Navigate reached the engine (not cancelled)
    int FInternalLoads = 0;             // our own data-URL loads, whose navigation raises no event
    QByteArray FPendingContent;         // content waiting for the blank page
    QString FPendingContentType;
    QString FPendingContentBase;
    quint64 FPendingContentSerial = 0;
    bool FHasPendingContent = false;
    QString FPendingWrite;              // a document too large for one data URL, written after its base page
    quint64 FPendingWriteSerial = 0;
    bool FHasPendingWrite = false;
};

class TCustomHostedWB : public THwb, public THostSite {
    Q_OBJECT
public:
    explicit TCustomHostedWB(TComponent* AOwner = nullptr);
    ~TCustomHostedWB() override;

    void SetFocusToDoc();
    // Makes the component its form's active control and gives the document the focus, when it can
    // take the focus.
    void FocusBrowser();
    void SetFocusToBody();
    void SetFocusToParent();
    // The document's three-state design mode ("On", "Off", "Inherit"); ddmUnknown without one.
    TDocDesignMode DocDesignMode();
    void SetDocDesignMode(TDocDesignMode value);
    // Runs a script in the page's own world and waits for its result (a JSON-compatible value); for
    // owners and tests. It sees the page's script variables and functions, and answers nothing
    // while the page's scripts are off (DontExecuteScripts, or stopped after a script error).
    QVariant EvaluateScript(const String& expression, int timeoutMs = 10000);
    // The component's own work on the document: the same in a world of the host's own, which sees
    // the document but none of the page's script variables, and runs also while the page's scripts
    // are off.
    QVariant EvaluateHostScript(const String& expression, int timeoutMs = 10000);
    // A drag over the view or its document window (enter, move, drop, leave). With DropHandlingType
    // ddtMy or ddtCustom the host's drop target takes it and the engine never sees it: the
    // component's own target raises OnDragEnter, OnDragOver2, OnDropEvent and OnDragLeave and its
    // effect becomes the drag's action; a target OnGetDropTarget handed out instead gets the drag
    // events themselves. False (the engine's own handling) for ddtMS and ddtNo.
    bool HostDrag(QEvent* e);
    // A popup menu shown instead of a suppressed engine menu.
    QPointer<QMenu> PopupMenu;
    // Asked for every request the page makes (aMainFrame: the request loads the top document); a
    // request it answers false for is blocked. Unset: everything goes.
    std::function<bool(const QUrl& aUrl, bool aMainFrame)> RequestFilter;
    // Whether the host information (OnGetHostInfo having had its say) holds the flag.
    bool HostFlag(TUserInterfaceOption option);

protected:
    bool HasPopupMenu() const override { return PopupMenu; }
    void PopupAtCursor() override;
    bool ShowStandardMenu(Cardinal dwID, QPoint ppt, QObject* Context) override;
    void AmbientPropertyChanged(int DispID) override;
    void SetEngineRegisterAsDropTarget(bool v) override { SetRegisterAsDropTarget(v); }
    void DropTargetChanged() override;
    bool HasDocumentWindow() const override;
    // The page's window services with FloatingHosting: the form holding the component moves or
    // changes its size (kind 0 moveTo, 1 moveBy, 2 resizeTo, 3 resizeBy).
    void MoveHostForm(int kind, int x, int y) override;
    // The page's main-world stand-ins of moveTo, moveBy, resizeTo and resizeBy, which report each
    // call to the window services before the engine's own.
    void InstallWindowServices();
    void insertPageStartScript(const String& aName, bool aSubFrames, const String& aSource);
    // Applies what the engine takes per page before each navigation: download options, focus
    // protection and the host style sheet.
    void ApplyPageSettings();
    void BeforeLoad() override { ApplyPageSettings(); }
    // Puts a script into every later document of the page (top frame, the page's scripts cannot
    // see it), in place of an earlier one of the name; an empty source only removes it.
    void SetPageScript(const String& aName, int aInjectionPoint, const String& aSource);
    // The script that puts the document into the design mode the host's user mode asks for.
    String DesignModeScript() const;
    // A script error's answer stops the page's scripts (until the next page starts).
    void StopPageScripts();
    bool FPageScriptsStopped = false;
    // The style sheet every document gets: the rules of the host flags (no text selection), then
    // the host's own sheet.
    static QString HostStyleSheet(const TDocHostUIInfo& info);
    // The engine asks for credentials: OnAuthenticate's answer, or none.
    // A proxy's question (proxy) falls back on the application proxy's user name and password.
    void AnswerAuthentication(class QAuthenticator* auth, bool proxy = false);
    void WriteRegistryUserAgent(const String& name) override;
    void RemoveRegistryUserAgent() override;

private:
    QPointer<QObject> FDragTarget;  // the drop target of the drag in progress

public:
    // A window.open the page made, as its main-world stand-in reported it (the address resolved
    // against the document, the window name and the features text), waiting for the engine's
    // new-window request it leads to.
    struct TWindowOpen {
        QUrl Url;
        String Name;
        String Features;
    };
    void WindowOpenReported(const TWindowOpen& open);
    // The report of the window.open that asked for url (dropping older ones); none for a link.
    bool TakeWindowOpen(const QUrl& url, TWindowOpen& open);

    // The console line a page's top document writes, from the host's own script world, as the
    // engine lets the document go (another one takes its place, a reload, the view's page ends).
    // It holds a number of this view's, which the page's own scripts cannot read.
    const String& UnloadMark() const { return FUnloadMark; }
    // The engine let the view's document go: the command target hears of it (unload, command 37
    // of the explorer group), after the engine's callback returned.
    void DocumentUnloaded();
    // The top document's window name as last reported (see InstallWindowNameReport).
    const String& WindowName() const { return *FWindowName; }
    void WindowNameReported(const String& name) { *FWindowName = name; }

private:
    QList<TWindowOpen> FWindowOpens;
    String FUnloadMark;
    void InstallUnloadReport();
    std::shared_ptr<String> FWindowName = std::make_shared<String>();
    void InstallWindowNameReport();
};

// Dialog boxes the engine opens for a page (alert, confirm, prompt).
struct TDialogBoxes {
    bool DisableAll = false;
    bool ReplaceCaption = true;
    bool ReplaceIcon = true;
    String NewCaption;
};

struct TDisableErrors {
    bool EnableDDE = true;
    bool fpExceptions = true;
    bool ScriptErrorsSuppressed = true;
};

struct TVisualEffects {
    bool DisableSounds = false;
    int TextSize = 2;
};

// A frame of the current document: its number in each document's frames, from the top document
// down (an empty path is the top document). Null when the frame was not found.
struct THwbFrame {
    QList<int> Path;
    bool Valid = false;
    explicit operator bool() const { return Valid; }
};

class THostedWB : public TCustomHostedWB {
    Q_OBJECT
public:
    explicit THostedWB(TComponent* AOwner = nullptr);
    ~THostedWB() override;
    void Loaded() override;

    String About() const { return FAbout; }
    void SetAbout(const String&) {}

    // Content.
    HRESULT LoadFromWideString(const String& WideSt);
    HRESULT LoadFromStream(QIODevice* AStream);
    HRESULT LoadFromString(const String& St) { return LoadFromWideString(St); }
    HRESULT LoadFromStrings(const QStringList& AStrings, bool AddHtmlTags = false);
    // The file's text as a document; its relative links resolve beside the file.
    HRESULT LoadFromFile(const String& FileName);
    void AssignEmptyDocument(bool bWait);
    bool DocumentLoaded() const { return Document(); }
    // The document's HTML as the engine serialises it now (after Wait); empty without a document.
    String DocumentSource();
    HRESULT SaveToFile(const String& FileName);
    HRESULT SaveToStrings(QStringList& AStrings);

    HRESULT SaveToStream(QIODevice* AStream);
    // The document's text (what the page shows) as one string; empty without a document.
    String DocumentSourceText();
    void ViewPageSourceHtml();
    // The document's text in a message box titled with the page's title.
    void ViewPageSourceText();
    // The save-as command: SaveDialogEx with its defaults.
    bool SaveDialog();
    // Waits for the document, then whether there is one.
    bool GetDocument();
    // Level 3 (completely) reads the page again bypassing the cache; the others reload it.
    void Refresh2(int Level);
    void ViewPageSourceHtmlToStrings(QStringList& AStrings);
    void ViewPageSourceTextToStrings(QStringList& AStrings);
    void ViewPageLinksToStrings(QStringList& LinksList);
    String GetCookie();
    // Writing copies the lines; one line that is an address is gone to, anything else loaded.
    QStringList HTMLCode() const { return FHTMLCode; }
    void SetHTMLCode(const QStringList& value);
    String GetCharactersSet();
    void SetCharactersSet(const String& Value);

    // Selection and document queries.
    String GetSelectedText(bool ReturnAsHTML = false, bool bOnlyTopLevel = true);
    int GetSelLength(bool bOnlyTopLevel = true);
    String GetWordAtCursor(int X, int Y);
    bool IsCommandEnabled(const String& sCmdId);
    QVariant QueryCommandValue(const String& sCmdId);

    // The picture's bitmap, as a BMP file, shown as the document (the engine's picture page).
    HRESULT LoadFromImage(TImage* Image);

    // Script.
    void ExecScript(const String& sExpression, const String& sLanguage = QStringLiteral("JScript"));

    // Waiting.
    bool Wait(Cardinal TimeOut = 0);
    bool WaitWhileBusy(Cardinal TimeOut = 0) { return Wait(TimeOut); }
    std::function<void(THostedWB* Sender, Cardinal AStartTime, Cardinal& TimeOut, bool& Cancel)> OnBusyWait;

    // Navigation commands.
    bool Go(const String& Url, Cardinal TimeOut = 0);
    bool NavigateWait(const String& URL, Cardinal TimeOut = 0);
    void GoAboutBlank();
    void GoSearchInGoogle(const String& SearchTerm);
    void GoSearchInMSN(const String& SearchTerm);
    void GoSearchInYahoo(const String& SearchTerm);
    bool AddHtmlToAboutBlank(const String& text);
    // Navigates, waits, then removes the address from the visited-links store.
    void GoNoHistory(const String& URL);
    // Posts "version=current&name=myname\r\n" as a form to Url + Query.
    void GoWithQueryDetails(const String& Url, const String& Query);
    // Hands the address to the download manager instead of showing it.
    void GoDownloadFile(const String& URL);
    // Downloads SourceFile (any address the network layer reads, file: included) to DestFile.
    bool DownloadFile(const String& SourceFile, const String& DestFile);
    void GoDownloadMaskedFile(const String& SourceFile, const String& TargetFile, bool Notify);
    // The current address in the desktop's browser (http and https only).
    void OpenIEBrowserWithAddress();

    // Editing commands: true when the engine took the command.
    bool Cut();
    bool Copy();
    bool Paste();
    bool Undo();
    bool Redo();
    bool SelectAll();
    bool ClearSelection();
    bool Delete();
    bool PasteSpecial();

    // Scrolling of the document window; errors are swallowed.
    void ScrollToTop();
    void ScrollToBottom();
    void ScrollToPosition(int X, int Y);
    void ScrollToID(int ID);
    void ScrollToIDEx(const String& ID);
    bool HScrollBarVisible();
    bool VScrollBarVisible();
    int HScrollBarPosition();  // -1 when there is none
    int VScrollBarPosition();
    bool SearchString(const String& strText);
    // The next occurrence of Value (any case) after the first iPos characters of the body's text
    // is selected and scrolled to the top of the view; false when there is none.
    bool SearchText(const String& Value, int iPos);

    // Frames, reached through the page's script (frames of another origin cannot be read: their
    // documents count as not loaded). Frame numbers count from 0 in each document's frames.
    int FrameCount();
    int FrameCountFromDocument(const THwbFrame& SourceDoc);
    THwbFrame GetFrame(int FrameNo);
    THwbFrame GetFrameFromDocument(const THwbFrame& SourceDoc, int FrameNo);
    // From the top document down, into the frame holding the active element while its document can
    // be read; the top document when no frame is active.
    THwbFrame GetActiveFrame();
    // A comma-separated list of frame numbers, each selecting a frame of the document reached so far;
    // null as soon as a step has no document that can be read.
    THwbFrame NavigateToFrame(const String& FrameList);
    void RefreshFrame(int FrameNo);
    HRESULT SaveFrameToFile(int FrameNo, const String& FileName);
    HRESULT SaveFrameToStream(int FrameNo, QIODevice* AStream);
    HRESULT SaveFrameToStrings(int FrameNo, QStringList& AStrings);
    HRESULT LoadFrameFromStrings(int FrameNo, const QStringList& AStrings);
    HRESULT LoadFrameFromStream(int FrameNo, QIODevice* AStream);

    // Command InvokeCMD sends: Value1 with option Value2 in the server group (InvokeIE) or the
    // standard group. E_UNEXPECTED without a document, OLECMDERR_E_NOTSUPPORTED for a command the
    // engine has no counterpart of.
    HRESULT InvokeCMD(bool InvokeIE, int Value1, int Value2, const QVariant& vaIn, QVariant& vaOut);
    // The standard command group: InvokeCMD(false, ...).
    HRESULT ExecWB(int cmdID, int cmdexecopt, const QVariant& vaIn, QVariant& vaOut)
    {
        return InvokeCMD(false, cmdID, cmdexecopt, vaIn, vaOut);
    }
    // What a standard command is now (OLECMDF_SUPPORTED, OLECMDF_ENABLED, OLECMDF_LATCHED); 0 for a
    // command ExecWB does not know, or without a document.
    Cardinal QueryStatusWB(int cmdID);
    // Sends the command number to the component's window as WM_COMMAND, as the document window's
    // menu does; the numbers of the engine's context-menu commands run those commands.
    void InvokeIEServerCommand(int Cmd);
    // The first window in the chain of first children below WebBrowser's window whose class name
    // is ClassName (exact case); nullptr when there is none or WebBrowser has no window.
    static HWND GetIEHandle(THwb* WebBrowser, const String& ClassName);
    HWND GetIEWin(const String& ClassName) { return GetIEHandle(this, ClassName); }
    // The value holds an object (a QObject pointer).
    static bool VariantIsObject(const QVariant& Value);
    // Adds to CX and CY what the form's client area has more than the component (nothing without
    // a form).
    void Client2HostWin(int& CX, int& CY);
    // The document was edited (the engine can undo something) since it loaded.
    bool Modified();
    // The special folder (CSIDL) shown as a folder page; nothing for a folder this desktop lacks.
    void NavigateFolder(int CSIDL);
    String GetSpecialFolderPath(QWidget* CallerHandle, int CSIDL);
    // The desktop's file manager on a local folder; false for anything that is not an existing folder.
    bool ExploreFolder(const String& Path);
    // The desktop's default program for a kind of client ("Mail", "News", "Calendar", "Contacts",
    // "StartMenuInternet", "Media"), started on nothing; false when the kind or its program is
    // unknown.
    bool OpenClient(const String& Client);
    bool CheckOnlineStatus();
    bool GetIPAndHostName(String& HostName, String& IPaddr, String& WSAErr);
    // The main form's bounds and window state, kept in the registry store under the application's
    // title.
    void SaveApplicationFormSize();
    bool RestoreApplicationFormSize();
    // Asks for a text and finds it in the page with the engine's find (every occurrence marked, the
    // first selected).
    void ShowFindDialog();
    // Title, address, protocol, type, character set, size and modification date of the document.
    void ShowPageProperties();
    // The page's text describing the properties ShowPageProperties shows; empty without a document.
    String PagePropertiesText();
    // The proxy every view's engine goes through (the application's proxy, which the engine follows
    // from its next request on). An empty address means no proxy; an address may carry its port
    // ("host:port", port 80 without). The second form takes the port apart and the proxy's user
    // name and password, which answer the proxy's question for credentials when OnAuthenticate
    // gives none. True when the proxy was set.
    TProxySettings ProxySettings;
    bool SetProxy(const String& UserAgent, const String& Address);
    bool SetProxy(const String& UserAgent, const String& Address, const String& UserName, const String& Password,
                  int Port);
    // ProxySettings applied: with a user name the second form, else the first with Address:Port.
    bool RefreshProxy();
    // The address an Internet shortcut file holds ("URL" of its "InternetShortcut" section).
    static String URLFromFavorites(const String& dotURL);
    // The last visited page in the registry store (section HKEY_LOCAL_MACHINE\SOFTWARE\<title>\WebPages,
    // value "LastVisitedPage"): reading answers empty for a value without a "."; saving writes the
    // current address.
    String GetLastVisitedPage();
    void SaveLastVisitedPage();
    // A desktop entry linking to the current page on the desktop, named after the page's title
    // (or its address); the entry's path, empty when there is no page or no desktop folder.
    String CreateDesktopShortcut();
    // The measurement system of the user's locale (mUS for the US system, mMetric for the others).
    static TMeasure GetLocaleMeasure();
    TMeasure RuntimeMeasure() const { return FRuntimeMeasure; }

    // Print preview whose window shows with nCMDShow (SW_SHOWNORMAL, SW_SHOWMAXIMIZED, ...).
    void PrintPreviewExtended(int nCMDShow);

    // Every occurrence of AText (any case) in the page gets the colours; the first is scrolled into
    // view when asked. Answers the number of occurrences.
    int SearchAndHighlight(const String& AText, bool ScrollIntoView, TColor cForeColor, TColor cbackColor);
    // The long form asks for the text first (an input box with ACaption and APrompt, AText as the
    // proposal); a cancelled or empty answer highlights nothing. Flags are kept for callers only:
    // the page's own search has no whole-word or case switches here.
    int SearchAndHighlight(const String& AText, const String& ACaption, bool ScrollIntoView, TColor cForeColor,
                           TColor cbackColor, int Flags, const String& APrompt);
    // Calls the page's script function MethodName with the parameters and returns its result.
    // Raises "This object does not support this method" when the page has no such function,
    // "Unsupported type for Parameter with Index %d" for a parameter of another type, and
    // "Method call unsuccessful. %s (%s)." with the error's message and source when the call throws.
    QVariant ExecScriptEx(const String& MethodName, const QVariantList& ParamValues);

    // Forms: through the document's named elements (INPUT, SELECT, TEXTAREA).
    bool FillForm(const String& FieldName, const String& Value, int ElementNr = 0);
    String GetFieldValue(const String& FieldName);
    // Pictures of the page as the view shows it; true when the file was written.
    bool GetBmpFromBrowser(const String& FileName);
    bool GetJpegFromBrowser(const String& FileName, int SourceHeight, int SourceWidth, int TargetHeight,
                            int TargetWidth);
    // The page as the view shows it, scaled into Image's bitmap at Image's size; false without a
    // document or for an image without area.
    bool GetThumbnail(TImage* Image);

    // File dialogs. OpenDialog goes to the chosen file; SaveDialogEx saves the document
    // (SaveToFile), SavePageTextDialog its text (UTF-8), SaveImagesDialog downloads the document's
    // GIF, JPG, BMP and PNG pictures into the chosen folder + "/Images" and answers how many were
    // written. A cancelled dialog does nothing (false / 0).
    bool OpenDialog();
    bool SaveDialogEx(const String& AFilter = String(), const String& ATitle = String());
    bool SavePageTextDialog();
    int SaveImagesDialog();

    // Mail: the page saved to FileName and attached (the file is deleted after sending), the
    // current address, or an empty mail through the desktop's mail handler.
    bool SendPageInMailAsAttachment(TComponent* aOwner, const String& FileName, const String& Subject,
                                    const String& Body);
    bool SendURLInMail();
    bool CreateNewMail();

    // The engine's cache and the visited-links store (the history of every view).
    void ClearCache();
    void ClearHistory();

    // Text-size zoom in five steps (0 .. 4, 2 normal).
    int Zoom();
    void SetZoom(int value);
    int ZoomRangeLow() const { return int(kZoomRange & 0xFFFF); }
    int ZoomRangeHigh() const { return int(kZoomRange >> 16); }

    // Printing through the desktop's print system; with HideSetup no dialog shows.
    TPrintOptions PrintOptions;
    void Print();
    void PrintPreview();
    void PrintSetup();
    void PageSetup(bool UsePrintOptions);
    void PrintWithOptions();
    // The page as a PDF file, laid out by PrintOptions; true when the file was written.
    bool PrintToPdf(const String& FileName, int timeoutMs = 60000);

    // Zoom in percent of the normal size.
    int ZoomPercent() const { return FZoomPercent; }
    void SetZoomPercent(int value);

    // Text search: bits 1 done, 2 end reached, 4 found.
    int SearchNextText(const String& Value, TSearchDirection Direction = TSearchDirection::sdDown,
                       bool AutoSelect = true);

    // Silent: no dialog boxes of the engine.
    bool Silent() const { return FSilent; }
    void SetSilent(bool v) { FSilent = v; }
    bool Visible2() const { return Visible(); }

    TDialogBoxes DialogBoxes;
    TDisableErrors DisableErrors;
    TVisualEffects VisualEffects;
    bool EnableMessageHandler = true;

    std::function<void(TObject*, QWidget* h, int StyleEx, const String& OldCaption, String& NewCaption,
                       bool& Cancel)> OnShowDialog;
    std::function<void(TObject*, bool Visible)> OnVisible;
    // The window procedure's events. OnCloseQuery may refuse a WM_CLOSE of the component's window.
    // OnKeyDown/OnKeyUp see every key of the document before the page does (ScanCode: the
    // keyboard's scan code); Key := 0 swallows it. OnMessage sees every message after it was handled;
    // Handled becomes its result. OnClick: a mouse button pressed in the document (left or right),
    // at the component's client point.
    std::function<void(TObject*, bool& CanClose)> OnCloseQuery;
    std::function<void(TObject*, std::uint16_t& Key, std::uint16_t ScanCode, TShiftState Shift)> OnKeyDown, OnKeyUp;
    std::function<void(TObject*, TMessage& Msg, bool& Handled)> OnMessage;
    TMouseEvent OnClick;

    // Called by the page: the engine's dialogs and console.
    void JsAlert(const String& msg);
    bool JsConfirm(const String& msg);
    bool JsPrompt(const String& msg, const String& defaultValue, String* result);
    void JsConsoleError(const String& message, int line, const String& source);
    // The certificates of the file go into the user's certificate database the engine trusts
    // (ImportCertificateFile); the next secure connections are checked against them.
    bool ImportCertFile(const String& FileName, const String& StoreType);
    // A file field of the page asks for files (mode: the engine's file selection mode); the chosen
    // files, none when the dialog was cancelled or the dialog handling refused it.
    QStringList ChooseFiles(int mode, const QStringList& oldFiles, const QStringList& acceptedTypes);
    // A dialog window the engine opens by itself over the view (the colour chooser): the dialog
    // handling sees it as it comes up, may close it (DisableAll) or give it another caption.
    void EngineDialogShown(QWidget* dialog);
    // A page asked for a new window: OnNewWindow3 and OnNewWindow2 may cancel it or give the
    // browser it opens in; otherwise the owner's navigation handler decides, and only a
    // user-clicked http(s) link goes to the desktop's browser.
    // With ForceSameWindowNavigation the address loads in this view instead.
    void NewWindowRequested(class QWebEngineNewWindowRequest& request);
    // ForceOpenNewWindow: a link of the page goes the new-window road (from the event loop).
    void OpenLinkInNewWindow(const QUrl& url);
    // The download options that take a navigation of the top document over: DownloadButDontDisplay
    // fetches the page without showing it, SuppressedMetaCharset reads it and shows it with the
    // transport's (or the chosen, or the engine's default) character set. A form the page submitted
    // (formSubmitted) keeps its method and body. True when taken over.
    bool TakeOverNavigation(const QUrl& url, bool formSubmitted = false);
    // A form the page submits, as the host's world saw it before the engine asked about its
    // navigation: its method ("GET", "POST"), target address, encoding type, character set and text
    // entries; HasFiles when it also carries files (their contents are the engine's alone).
    struct TFormSubmit {
        QUrl Url;
        QByteArray Method;
        String EncType;
        String Charset;
        QList<QPair<String, String>> Entries;
        bool HasFiles = false;
    };
    void FormSubmitReported(const TFormSubmit& form);
    // The navigation a taken-over page handed back to the engine, asked once only.
    bool TakePassNavigation(const QUrl& url);
    void WndProc(TMessage& Message) override;
    void SetVisible(bool v) override;
    // F5 and the engine's reload: the command target's refresh veto; false when vetoed.
    bool RefreshAllowed(int CmdID);
    // Runs a print job on a printer the caller set up. Returns once the engine's printing let go
    // of the printer: the caller may destroy it then, and the next job may begin.
    bool PrintOn(class QPrinter* printer);

private:
    using TKeyHandler = std::function<void(TObject*, std::uint16_t&, std::uint16_t, TShiftState)>;
    // OnKeyDown/OnKeyUp for a reflected key message; true when the handler took the key (Key := 0).
    bool ReflectedKey(const TKeyHandler& handler, TMessage& Message);
    // What follows the inherited handling of a message that passed.
    void PassedMessage(TMessage& Message);
    QStringList FHTMLCode;
    bool DialogAllowed(const String& oldCaption, String& caption);
    // The new-window road: the new-window manager, OnNewWindow3 and OnNewWindow2 (a browser handed
    // out takes the window through openIn), else the owner's navigation handler with "_blank".
    void OpenNewWindow(const QUrl& url, bool userInitiated, const TWindowOpen& open,
                       const std::function<void(THwb*)>& openIn);
    void FetchWithoutDisplay(const QUrl& url);
    // Reads the page (with the form's method and body when post is given) and shows it with the
    // transport's character set (or charset when given, which outranks it), else the engine's
    // default, at its own address.
    void ShowWithoutMetaCharset(const QUrl& url, const TFormSubmit* post = nullptr, const String& charset = String());
    // Sends a form's POST through the network layer (the method, type and body the page's
    // submission has).
    QNetworkReply* SendPost(const TFormSubmit& post);
    // The report of the form that leads to url, if the page submitted one (taken once).
    bool TakeFormSubmit(const QUrl& url, TFormSubmit& form);
    TFormSubmit FPendingForm;
    bool FHasPendingForm = false;
    // The page shown is the answer to this POST (its character set is changed by sending it again).
    TFormSubmit FShownPost;
    bool FHasShownPost = false;
    class QNetworkAccessManager* FNetwork = nullptr;
    // The network layer every read of a taken-over page goes through (made on first use).
    class QNetworkAccessManager* Network();
    QUrl FPassNavigation;  // let through once without being taken over (not an HTML page)
    // What an address (file: too) holds, read by the network layer; false on any error.
    static bool ReadAddress(const QUrl& url, QByteArray& bytes);
    // The engine's script-error dialog (ScriptErrorAction eaAskUser): true to go on running the
    // page's scripts.
    bool AskToContinueScripts(const String& message, int line, const String& source);
    String FAbout;
    bool FSilent = false;
    int FZoomPercent = 100;
    bool FModified = false;
    bool FWindowVisible = true;  // the window's visibility OnVisible last reported
    // Runs a script on the document of a frame (its window is "w", its document "d"); undefined
    // when the frame or its document cannot be reached.
    QVariant EvaluateInFrame(const THwbFrame& frame, const String& body);
    TMeasure FRuntimeMeasure = TMeasure::mUnknown;
    // Makes the engine take up the application's proxy now rather than one request later.
    void FollowApplicationProxy();
    String FSearchText;
    TSearchDirection FLastSearchDirection = TSearchDirection::sdDown;
    int FHTMLChar = 0;
};
