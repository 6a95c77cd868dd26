#pragma once
// THostedWB: the browser view every window uses to show web content, over Qt WebEngine.
// THwb wraps the engine (a QWebEngineView with its page) inside the control's window,
// TCustomHostedWB is the container site (its decisions live in THostSite), THostedWB adds content,
// navigation, script and commands.
#include "Components/browser/HostSite.h"
#include "Components/browser/HwbTools.h"
#include "platform/gui/Controls.h"
#include <functional>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class TImage;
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

protected:
    QWidget* CreateHandleWidget(QWidget* parentWidget) override;
    void DestroyWnd() override;
    // The owner's veto before a navigation; true lets it go on.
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
    // Runs a script and waits for its result (a JSON-compatible value); for owners and tests.
    QVariant EvaluateScript(const String& expression, int timeoutMs = 10000);
    // A popup menu shown instead of a suppressed engine menu.
    QPointer<QMenu> PopupMenu;
    // Asked for every request the page makes (aMainFrame: the request loads the top document); a
    // request it answers false for is blocked. Unset: everything goes.
    std::function<bool(const QUrl& aUrl, bool aMainFrame)> RequestFilter;

protected:
    bool HasPopupMenu() const override { return PopupMenu; }
    void PopupAtCursor() override;
    bool ShowStandardMenu(Cardinal dwID, QPoint ppt, QObject* Context) override;
    void AmbientPropertyChanged(int DispID) override;
    void SetEngineRegisterAsDropTarget(bool v) override { SetRegisterAsDropTarget(v); }
    bool HasDocumentWindow() const override;
    // Applies what the engine takes per page before each navigation: download options, focus
    // protection and the host style sheet.
    void ApplyPageSettings();
    void BeforeLoad() override { ApplyPageSettings(); }
    // The engine asks for credentials: OnAuthenticate's answer, or none.
    void AnswerAuthentication(class QAuthenticator* auth);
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

    // Frames: the engine exposes no frame tree to its host, so the frame commands answer as for a
    // page without frames.
    int FrameCount() { return 0; }
    QObject* GetFrame(int) { return nullptr; }
    QObject* NavigateToFrame(const String&) { return nullptr; }
    void RefreshFrame(int) {}
    HRESULT SaveFrameToFile(int, const String&) { return S_FALSE; }
    HRESULT SaveFrameToStream(int, QIODevice*) { return S_FALSE; }
    HRESULT SaveFrameToStrings(int, QStringList&) { return S_FALSE; }
    HRESULT LoadFrameFromStrings(int, const QStringList&) { return S_FALSE; }
    HRESULT LoadFrameFromStream(int, QIODevice*) { return S_FALSE; }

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
    // Runs a print job on a printer the caller set up; waits until the engine finished.
    bool PrintOn(class QPrinter* printer);
    QStringList FHTMLCode;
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

// The activation fix: while active, whenever the application or one of its windows becomes
// active and the active form's active control is exactly a THostedWB or a THwb whose document
// does not hold the keyboard focus, that browser takes it back (FocusBrowser), queued so the
// window system's own focus restore runs first.
class TFocusControl {
public:
    bool Active() const { return FActive; }
    void SetActive(bool value);
    // The check the activation runs; public so that tests and owners can run it on demand.
    static void CheckActiveBrowser();

private:
    bool FActive = false;
};

// The process's single control of the fixes; InitHostedWBEngine's caller creates it on first use.
class THwbControl {
public:
    static THwbControl* Instance();
    TMouseWheelFix MouseWheelFix;
    TFocusControl FocusControl;
};
