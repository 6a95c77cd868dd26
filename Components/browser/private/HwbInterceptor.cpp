#include "Components/browser/private/HwbInterceptor.h"
#include "Components/browser/HostedWB.h"

void THwbInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (FOwner->RequestFilter
        && !FOwner->RequestFilter(info.requestUrl(),
                                  info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)) {
        info.block(true);
        return;
    }
    // DisableLocalFileAccess: nothing of the local file system reaches the view, neither a
    // page nor anything a page asks for.
    if (info.requestUrl().isLocalFile() && FOwner->HostFlag(TUserInterfaceOption::DisableLocalFileAccess)) {
        info.block(true);
        return;
    }
    // DontDownloadFrame: the page loads, the documents of its frames do not.
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeSubFrame
        && FOwner->DownloadOptions().Contains(TDownloadControlOption::DontDownloadFrame)) {
        info.block(true);
        return;
    }
    // The cache: DownloadAndIgnoreCache fetches everything from the server again,
    // CheckPageResynchronize has the cached copy checked with the server first.
    if (FOwner->DownloadOptions().Contains(TDownloadControlOption::DownloadAndIgnoreCache)) {
        info.setHttpHeader("Cache-Control", "no-cache");
        info.setHttpHeader("Pragma", "no-cache");
    } else if (FOwner->DownloadOptions().Contains(TDownloadControlOption::CheckPageResynchronize)) {
        info.setHttpHeader("Cache-Control", "max-age=0");
    }
    String translated;
    if (FOwner->TranslateUrl(info.requestUrl().toString(), translated) == S_OK) {
        const QUrl to(translated, QUrl::TolerantMode);
        if (to.isValid() && to != info.requestUrl())
            info.redirect(to);
    }
    if (FOwner->FOnSetUserAgent) {
        String ua;
        if (FOwner->FOnSetUserAgent(ua) == S_OK && !ua.isEmpty())
            info.setHttpHeader("User-Agent", ua.toUtf8());
    }
}

