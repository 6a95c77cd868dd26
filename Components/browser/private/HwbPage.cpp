#include "Components/browser/private/HwbPage.h"
#include "Components/browser/HostedWB.h"
#include "Components/browser/private/HwbShared.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEngineHistory>
#include <QWebEngineProfile>

using namespace hwb;

THwbPage::THwbPage(THwb* owner) : QWebEnginePage(QWebEngineProfile::defaultProfile(), nullptr), FOwner(owner)
{
    // A navigation that ended without becoming the page (stopped, refused) leaves the page it
    // was asked from.
    QObject::connect(this, &QWebEnginePage::loadFinished, this,
                     [this] {
                         FLastMainNavigation = history()->currentItem().url();
                         FDocumentLoaded = true;
                     });
    QObject::connect(this, &QWebEnginePage::loadStarted, this, [this] { FDocumentLoaded = false; });
}

void THwbPage::Release(THwbPage* page)
{
    if (!page)
        return;
    if (page->FCalls == 0) {
        delete page;
        return;
    }
    page->FOwner = nullptr;
    page->FReleased = true;
}

THwbPage::TCall::~TCall()
{
    // Freed once the engine's call has returned: the engine still uses the page until then.
    if (--FPage->FCalls == 0 && FPage->FReleased)
        FPage->deleteLater();
}

bool THwbPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (!FOwner || FOwner->FDestroying)
        return false;
    const TCall call(this);
    // Our own string documents arrive as data URLs (the engine lets no page navigate its main
    // frame to one); they raise no navigation event.
    if (isMainFrame && FOwner->FInternalLoads > 0 && url.scheme() == QLatin1String("data")) {
        --FOwner->FInternalLoads;
        FLastMainNavigation = url;
        return true;
    }
    auto* wb = dynamic_cast<THostedWB*>(FOwner);
    // A server's redirect of the page asked for: the owner hears of it only when it asked to
    // (EnableRedirectNotification), and may stop it there.
    if (isMainFrame && type == NavigationTypeRedirect && IsServerRedirect()) {
        if (wb && wb->HostFlag(TUserInterfaceOption::EnableRedirectNotification)
            && (!FOwner->RaiseBeforeNavigate(url, String(), true) || !FOwner))
            return false;
        FLastMainNavigation = url;
        return true;
    }
    const int reloadCommand = FReloadCommand ? FReloadCommand : 6041;
    const bool hostReplace = isMainFrame && !FHostReplace.isEmpty() && url == FHostReplace;
    if (isMainFrame) {
        FReloadCommand = 0;
        FHostReplace.clear();
    }
    // DontPerformClientPull: the page's own refresh (a meta refresh or a "Refresh" header) starts
    // once the page has loaded, as a client redirect of the top document (a script's navigation
    // during the load comes before the load ends). A script's location.replace or
    // location.reload after the load is held back alike: the engine does not tell them apart.
    if (isMainFrame && type == NavigationTypeRedirect && FDocumentLoaded && !hostReplace && wb
        && wb->DownloadOptions().Contains(TDownloadControlOption::DontPerformClientPull))
        return false;
    if (isMainFrame && IsReload(url, type)) {
        if (wb && !wb->RefreshAllowed(reloadCommand))
            return false;
        FLastMainNavigation = url;
        return true;
    }
    // ForceOpenNewWindow: a link of the page opens through the new-window road, not here.
    if (wb && type == NavigationTypeLinkClicked && wb->HostFlag(TUserInterfaceOption::ForceOpenNewWindow)) {
        wb->OpenLinkInNewWindow(url);
        return false;
    }
    // A page handed back to the engine after it was read (not an HTML page): already asked.
    if (isMainFrame && wb && wb->TakePassNavigation(url)) {
        FLastMainNavigation = url;
        return true;
    }
    // The owner's handler may free the view: the page then lets go of it.
    if (!FOwner->RaiseBeforeNavigate(url, String(), isMainFrame) || !FOwner)
        return false;
    // Some download options take the page's load over (fetched without being shown, or read
    // again without its own character set).
    if (isMainFrame && wb && wb->TakeOverNavigation(url, type == NavigationTypeFormSubmitted))
        return false;
    if (isMainFrame)
        FLastMainNavigation = url;
    return true;
}

void THwbPage::triggerAction(WebAction action, bool checked)
{
    if (action == ReloadAndBypassCache)
        FReloadCommand = 6042;
    else if (action == Reload && FReloadCommand == 0)
        FReloadCommand = 6041;
    QWebEnginePage::triggerAction(action, checked);
}

bool THwbPage::IsServerRedirect()
{
    return !FLastMainNavigation.isEmpty() && history()->currentItem().url() != FLastMainNavigation;
}

bool THwbPage::IsReload(const QUrl& target, NavigationType type) const
{
    if (type == NavigationTypeReload)
        return true;
    if (type != NavigationTypeRedirect)
        return false;
    const QUrl to = target.adjusted(QUrl::RemoveFragment);
    return to == url().adjusted(QUrl::RemoveFragment) || to == requestedUrl().adjusted(QUrl::RemoveFragment);
}

void THwbPage::javaScriptAlert(const QUrl&, const QString& msg)
{
    const TCall call(this);
    if (auto* wb = dynamic_cast<THostedWB*>(FOwner))
        wb->JsAlert(msg);
}

bool THwbPage::javaScriptConfirm(const QUrl&, const QString& msg)
{
    const TCall call(this);
    auto* wb = dynamic_cast<THostedWB*>(FOwner);
    return wb && wb->JsConfirm(msg);
}

bool THwbPage::javaScriptPrompt(const QUrl&, const QString& msg, const QString& defaultValue, QString* result)
{
    const TCall call(this);
    auto* wb = dynamic_cast<THostedWB*>(FOwner);
    return wb && wb->JsPrompt(msg, defaultValue, result);
}

QStringList THwbPage::chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                                  const QStringList& acceptedMimeTypes)
{
    const TCall call(this);
    auto* wb = dynamic_cast<THostedWB*>(FOwner);
    return wb && !FOwner->FDestroying ? wb->ChooseFiles(mode, oldFiles, acceptedMimeTypes) : QStringList();
}

void THwbPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                        const QString& sourceID)
{
    const TCall call(this);
    if (level == InfoMessageLevel && message.startsWith(kWindowOpenMark)) {
        const QJsonArray a = QJsonDocument::fromJson(message.mid(kWindowOpenMark.size()).toUtf8()).array();
        auto* site = dynamic_cast<TCustomHostedWB*>(FOwner);
        if (site && a.size() == 3)
            site->WindowOpenReported({QUrl(a[0].toString()), a[1].toString(), a[2].toString()});
        return;
    }
    if (level == InfoMessageLevel && message.startsWith(kFormSubmitMark)) {
        const QJsonObject o = QJsonDocument::fromJson(message.mid(kFormSubmitMark.size()).toUtf8()).object();
        auto* wb = dynamic_cast<THostedWB*>(FOwner);
        if (!wb || o.isEmpty())
            return;
        THostedWB::TFormSubmit form;
        form.Url = QUrl(o.value(QStringLiteral("action")).toString());
        form.Method = o.value(QStringLiteral("method")).toString().toUpper().toLatin1();
        form.EncType = o.value(QStringLiteral("enctype")).toString();
        form.Charset = o.value(QStringLiteral("charset")).toString();
        form.HasFiles = o.value(QStringLiteral("files")).toBool();
        for (const QJsonValue& e : o.value(QStringLiteral("entries")).toArray())
            form.Entries.append({e.toArray().at(0).toString(), e.toArray().at(1).toString()});
        wb->FormSubmitReported(form);
        return;
    }
    if (level == InfoMessageLevel && message.startsWith(kWindowNameMark)) {
        if (auto* site = dynamic_cast<TCustomHostedWB*>(FOwner))
            site->WindowNameReported(message.mid(kWindowNameMark.size()));
        return;
    }
    if (level == InfoMessageLevel && message.startsWith(QLatin1String("quillory-unload:"))) {
        auto* site = dynamic_cast<TCustomHostedWB*>(FOwner);
        if (site && message == site->UnloadMark())
            site->DocumentUnloaded();
        return;
    }
    if (level == InfoMessageLevel && message.startsWith(kWindowServiceMark)) {
        if (auto* site = dynamic_cast<TCustomHostedWB*>(FOwner))
            WindowService(site, message.mid(kWindowServiceMark.size()));
        return;
    }
    // A script error is an error nobody caught (the engine's line for it starts "Uncaught ", also
    // for a rejected promise nobody handled); a page's own console.error lines are only logging.
    if (level != ErrorMessageLevel || !message.startsWith(QLatin1String("Uncaught ")))
        return;
    if (auto* wb = dynamic_cast<THostedWB*>(FOwner))
        wb->JsConsoleError(message, lineNumber, sourceID);
}

void THwbPage::WindowService(TCustomHostedWB* site, const QString& call)
{
    const QStringList parts = call.split(QLatin1Char(','));
    bool ok[3] = {};
    const int kind = parts.value(0).toInt(&ok[0]);
    const int x = parts.value(1).toInt(&ok[1]);
    const int y = parts.value(2).toInt(&ok[2]);
    if (parts.size() != 3 || !ok[0] || !ok[1] || !ok[2] || site->Destroying())
        return;
    switch (kind) {
    case 0: site->moveTo(x, y); break;
    case 1: site->moveBy(x, y); break;
    case 2: site->resizeTo(x, y); break;
    case 3: site->resizeBy(x, y); break;
    default: break;
    }
}

