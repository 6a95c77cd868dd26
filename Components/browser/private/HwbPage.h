#pragma once
// The engine's page of a browser view: its navigation requests, dialogs, file choosers and console
// lines go to the component that owns it.
#include <QStringList>
#include <QUrl>
#include <QWebEnginePage>

class THwb;
class TCustomHostedWB;

class THwbPage : public QWebEnginePage {
public:
    explicit THwbPage(THwb* owner);
    // The owner; none once the owner let go of the page while one of its calls was still on the
    // stack (every call of the page then answers as without a host).
    THwb* FOwner;
    // The owner is being freed: a page none of whose calls into the host is on the stack goes at
    // once; one that is inside such a call (a dialog of the page is up, its message loop freed the
    // owner) lets go of its owner and goes once that call returned to the engine.
    static void Release(THwbPage* page);

    // The host's refresh command the next reload of the page reaches OnRefresh with: a plain
    // refresh (6041) unless the reload was asked for as a complete one (6042) or by the window's
    // menu command (2300). A script's reload of its page is a plain one.
    void SetReloadCommand(int command) { FReloadCommand = command; }
    void triggerAction(WebAction action, bool checked = false) override;
    // The host's own replacement of the document (GoNoHistory) that is on its way: a client
    // redirect the engine lets through whatever the download options say.
    void SetHostReplace(const QUrl& url) { FHostReplace = url; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

    int FReloadCommand = 0;
    QUrl FHostReplace;
    // The top document finished loading (set back as the next load starts).
    bool FDocumentLoaded = false;

    // The main frame's navigation the engine was last allowed to start (or to be redirected to).
    QUrl FLastMainNavigation;

    // A redirect arrives for a new navigation of a script or a refresh (the page that asked is the
    // current history entry by then) and for a server's answer to the navigation in progress
    // (which never became a history entry).
    bool IsServerRedirect();

    // A reload of the page: F5, the context menu and Refresh come as a reload; a script's
    // location.reload() without a user gesture comes as a client redirect to the page's own
    // address.
    bool IsReload(const QUrl& target, NavigationType type) const;

    void javaScriptAlert(const QUrl&, const QString& msg) override;

    bool javaScriptConfirm(const QUrl&, const QString& msg) override;

    bool javaScriptPrompt(const QUrl&, const QString& msg, const QString& defaultValue, QString* result) override;

    // A file field asks for files: the host's dialog handling decides, as for every dialog of the
    // page (the engine's own file dialog would bypass it).
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

    // "kind,x,y" of a window-service call the page made.
    static void WindowService(TCustomHostedWB* site, const QString& call);

private:
    // A call of the engine into the host is on the stack while this lives.
    class TCall {
    public:
        explicit TCall(THwbPage* page) : FPage(page) { ++FPage->FCalls; }
        ~TCall();
        TCall(const TCall&) = delete;
        TCall& operator=(const TCall&) = delete;

    private:
        THwbPage* FPage;
    };
    int FCalls = 0;
    bool FReleased = false;
};
