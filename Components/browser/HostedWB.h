#pragma once
// THostedWB: the browser view every window uses to show web content, over Qt WebEngine.
// THwb wraps the engine (a QWebEngineView with its page) inside the control's window,
// TCustomHostedWB is the container site (its decisions live in THostSite), THostedWB adds content,
// navigation, script and commands.
#include "Components/browser/HostSite.h"
#include "platform/gui/Controls.h"
#include <QPointer>
#include <QStringList>
#include <QUrl>

class QIODevice;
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

protected:
    QWidget* CreateHandleWidget(QWidget* parentWidget) override;
    void DestroyWnd() override;
    // The owner's veto before a navigation; true lets it go on.
    bool RaiseBeforeNavigate(const QUrl& url, const String& targetFrame, bool isMainFrame);
    void SetReadyState(int state) { FReadyState = state; }
    // Shows bytes as the document. A view without a document first gets the blank page; the
    // bytes follow when it has loaded (the engine needs no document for them, so a blank page the
    // owner cancelled lets them through at once).
    void LoadContent(const QByteArray& bytes, const QString& mimeType);
    // Shows bytes as the document now, with the program folder as base.
    void LoadHtml(const QByteArray& bytes, const QString& mimeType);
    bool FDestroying = false;

    friend class THwbPage;
    void PageLoadStarted();
    void PageLoadFinished(bool ok);
    THwbView* FView = nullptr;
    THwbPage* FPage = nullptr;
    bool FHasDocument = false;
    int FReadyState = 0;
    bool FRegisterAsBrowser = false;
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
    void SetFocusToBody();
    void SetFocusToParent();
    // A popup menu shown instead of a suppressed engine menu.
    QPointer<QMenu> PopupMenu;

protected:
    bool HasPopupMenu() const override { return PopupMenu; }
    void PopupAtCursor() override;
    bool ShowStandardMenu(Cardinal dwID, QPoint ppt, QObject* Context) override;
    void AmbientPropertyChanged(int DispID) override;
    void SetEngineRegisterAsDropTarget(bool v) override { SetRegisterAsDropTarget(v); }
    bool HasDocumentWindow() const override;
    void WriteRegistryUserAgent(const String& name) override;
    void RemoveRegistryUserAgent() override;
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
    HRESULT LoadFromFile(const String& FileName);
    void AssignEmptyDocument(bool bWait);
    bool DocumentLoaded() const { return Document(); }
    // The document's HTML as the engine serialises it now (after Wait); empty without a document.
    String DocumentSource();
    HRESULT SaveToFile(const String& FileName);
    HRESULT SaveToStrings(QStringList& AStrings);

    // Script.
    void ExecScript(const String& sExpression, const String& sLanguage = QStringLiteral("JScript"));
    // Runs a script and waits for its result (a JSON-compatible value); for owners and tests.
    QVariant EvaluateScript(const String& expression, int timeoutMs = 10000);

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

    // Editing commands: true when the engine took the command.
    bool Cut();
    bool Copy();
    bool Paste();
    bool Undo();
    bool Redo();
    bool SelectAll();
    bool ClearSelection();
    bool Delete();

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

    // Called by the page: the engine's dialogs and console.
    void JsAlert(const String& msg);
    bool JsConfirm(const String& msg);
    bool JsPrompt(const String& msg, const String& defaultValue, String* result);
    void JsConsoleError(const String& message, int line, const String& source);
    // A page asked for a new window: the owner's navigation handler decides; otherwise only a
    // user-clicked http(s) link goes to the desktop's browser.
    void NewWindowRequested(const QUrl& url, bool userInitiated);
    // F5 and the engine's reload: the command target's refresh veto; false when vetoed.
    bool RefreshAllowed(int CmdID);

private:
    bool DialogAllowed(const String& oldCaption, String& caption);
    String FAbout;
    bool FSilent = false;
    int FZoomPercent = 100;
    String FSearchText;
    TSearchDirection FLastSearchDirection = TSearchDirection::sdDown;
    int FHTMLChar = 0;
};

// The mouse-wheel and focus repairs, one per process: the first wheel turn over a browser
// that does not hold the focus gives it the focus instead of scrolling.
class THwbMouseHook : public QObject {
    Q_OBJECT
public:
    static THwbMouseHook* Acquire();
    static void Release();
    bool FActiveFormOnly = false;
    std::function<void(QPoint Point, QWidget* hwndFromPoint, bool& Handled)> OnMouseWheel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    THwbMouseHook();
    ~THwbMouseHook() override;
    int FRefCount = 0;
};

class TMouseWheelFix {
public:
    bool Active() const { return FActive; }
    void SetActive(bool value);
    bool ActiveFormOnly() const { return FActiveFormOnly; }
    void SetActiveFormOnly(bool value);
    std::function<void(QPoint Point, QWidget* hwndFromPoint, bool& Handled)> OnMouseWheel;

private:
    bool FActive = false;
    bool FActiveFormOnly = false;
};

// The process's single control of the fixes; InitHostedWBEngine's caller creates it on first use.
class THwbControl {
public:
    static THwbControl* Instance();
    TMouseWheelFix MouseWheelFix;
};
