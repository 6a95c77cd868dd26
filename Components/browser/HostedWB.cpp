// The browser component: THwb (the engine's view and page inside the control's window), TCustomHostedWB
// (the container site over the engine) and THostedWB's content, navigation, waiting, script, the
// page's dialogs, its new windows and the download options that take a navigation over.
#include "Components/browser/HostedWB.h"
#include "Components/browser/private/HwbInterceptor.h"
#include "Components/browser/private/HwbPage.h"
#include "Components/browser/private/HwbShared.h"
#include "Components/browser/private/HwbView.h"
#include "Components/browser/MediaStream.h"
#include "Components/browser/HwbEngine.h"
#include "Components/browser/HwbLibs.h"
#include "Components/browser/HwbMapiMail.h"
#include "Components/browser/HwbTools.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/Forms.h"
#include "platform/gui/core/Graphics.h"
#include "platform/rtl/Convert.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextEncoding.h"
#include "platform/win/Registry.h"
#include "platform/win/Shell.h"
#include "platform/win/ShellClients.h"
#include <QAction>
#include <QBuffer>
#include <QApplication>
#include <QGuiApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QCursor>
#include <QPointer>
#include <QScreen>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMimeDatabase>
#include <QMessageBox>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkProxy>
#include <QDateTime>
#include <QStringEncoder>
#include <QWindow>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineCertificateError>
#include <QRandomGenerator>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <memory>
#include <utility>

using namespace hwb;

namespace {

// Chromium refuses data URLs longer than this; setContent turns the text into one.
constexpr qsizetype kMaxDataUrl = 2 * 1024 * 1024;
// An HTML page whose data URL would be longer than this goes in through the document's writer: the
// engine copies a data URL over and over on the window's thread while it navigates to it (a result
// page of 1.8 MB as a data URL held the window for half a second to a second and a half).
constexpr qsizetype kSmallDataUrl = 64 * 1024;

// Requests to the application's link schemes always fail: such a link only ever reaches the
// owner's navigation handler, and one nobody cancelled ends on the engine's error page.
class TLinkSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

void installLinkSchemeHandlers()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    auto* handler = new TLinkSchemeHandler(profile);
    for (const String& scheme : HostedWBLinkSchemes())
        profile->installUrlSchemeHandler(scheme.toLatin1(), handler);
}

qsizetype percentEncodedSize(const QByteArray& bytes)
{
    qsizetype n = 0;
    for (char c : bytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        const bool plain = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '-' ||
                           b == '.' || b == '_' || b == '~';
        n += plain ? 1 : 3;
    }
    return n;
}

Cardinal nowTicks()
{
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return Cardinal(t.elapsed());
}

// Milliseconds since the system started (the monotonic clock), as a tick count.
Cardinal SystemTicks() { return Cardinal(QDeadlineTimer::current().deadline()); }

}  // namespace

// ------------------------------------------------------------------------------------------------
// THwb

namespace {
// Test seam of the window map (QUILLORY_TEST_WINDOW_MAP, see framework/private/CLTestWindowMap.h):
// the page's links, buttons, fields and elements with an id, each with its text and its
// rectangle on the screen, kept on the control as the property "testMap.elements" for the map
// to show. Read from the page in a world of its own; nothing of the page is called.
const char* const kElementProbe = R"JS(
(function () {
  var out = [], dpr = window.devicePixelRatio || 1;
  document.querySelectorAll("a, button, input, select, [id]").forEach(function (e) {
    var r = e.getBoundingClientRect();
    var cx = r.left + r.width / 2, cy = r.top + r.height / 2;
    if (r.width <= 0 || r.height <= 0 || cx < 0 || cy < 0 || cx > window.innerWidth || cy > window.innerHeight)
      return;
    out.push({tag: e.tagName.toLowerCase(), id: e.id || "", title: e.title || "",
              href: e.getAttribute("href") || "", text: (e.innerText || e.value || "").trim().slice(0, 80),
              disabled: !!e.disabled, focused: e === document.activeElement,
              x: Math.round(r.left * dpr), y: Math.round(r.top * dpr),
              w: Math.round(r.width * dpr), h: Math.round(r.height * dpr)});
  });
  return JSON.stringify(out);
})()
)JS";
}  // namespace

THwb::THwb(TComponent* AOwner) : TWinControl(AOwner)
{
    installLinkSchemeHandlers();
    TMediaStreamRegistry::InstallHandler();
    THwbControl::Instance();
    FBaseFolder = QCoreApplication::applicationDirPath();
    SetTabStop(true);
    if (!qEnvironmentVariableIsEmpty("QUILLORY_TEST_WINDOW_MAP")) {
        auto* probe = new QTimer(this);
        QObject::connect(probe, &QTimer::timeout, this, [this] {
            if (!FPage || !FView || !FView->isVisible())
                return;
            QPointer<QWebEngineView> view(FView);
            QPointer<THwb> self(this);
            FPage->runJavaScript(QString::fromLatin1(kElementProbe), QWebEngineScript::ApplicationWorld,
                                 [self, view](const QVariant& v) {
                if (!self || !view)
                    return;
                QJsonArray placed;
                const QPoint origin = view->mapToGlobal(QPoint(0, 0));
                for (const QJsonValue& e : QJsonDocument::fromJson(v.toString().toUtf8()).array()) {
                    QJsonObject o = e.toObject();
                    o.insert(QStringLiteral("x"), o.value(QStringLiteral("x")).toInt() + origin.x());
                    o.insert(QStringLiteral("y"), o.value(QStringLiteral("y")).toInt() + origin.y());
                    placed.append(o);
                }
                self->setProperty("testMap.elements", QString::fromUtf8(QJsonDocument(placed).toJson(QJsonDocument::Compact)));
            });
        });
        probe->start(250);
    }
}

THwb::~THwb()
{
    FDestroying = true;
    if (FView) {
        FView->setPage(nullptr);
        delete FView;
    }
    THwbPage::Release(FPage);
}

QWebEngineView* THwb::View() const { return FView; }

QWidget* THwb::CreateHandleWidget(QWidget* parentWidget)
{
    auto* embedding = new QWidget(parentWidget);
    SetWindowClassStr(embedding, HwbWindowClass::Embedding);
    auto* layout = new QVBoxLayout(embedding);
    layout->setContentsMargins(0, 0, 0, 0);
    if (FView) {
        layout->addWidget(FView);
        FView->show();
    }
    embedding->setFocusProxy(FView);
    return embedding;
}

void THwb::DestroyWnd()
{
    // The document survives a new window: the view is parked without a parent until the control
    // makes its window again.
    if (FView && !FDestroying) {
        FView->hide();
        FView->setParent(nullptr);
    }
}

void THwb::SetBaseFolder(const String& folder) { FBaseFolder = folder; }

String THwb::LocationName() const { return FPage ? FPage->title() : String(); }

String THwb::LocationURL() const { return FPage ? FPage->url().toString() : String(); }

bool THwb::RegisterAsDropTarget() const { return FRegisterAsDropTarget; }

void THwb::SetRegisterAsDropTarget(bool v)
{
    FRegisterAsDropTarget = v;
    if (FView)
        FView->setAcceptDrops(v);
}

QUrl THwb::UrlFromText(const String& URL) const
{
    const String text = URL.trimmed();
    // A web host's name as people type it ("www." and the rest) is a web address, as in any
    // browser's address field, not a file of the base folder; its port would look like a scheme.
    if (text.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        return QUrl(QStringLiteral("http://") + text, QUrl::TolerantMode);
    static const QRegularExpression schemeRe(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    if (schemeRe.match(text).hasMatch())
        return QUrl(text, QUrl::TolerantMode);
    // A local path: everything after the first "?" is the query (it may hold a whole URL with its
    // own "?" and "&"), the part after the first "#" that follows is the fragment.
    String path = text, query, fragment;
    bool hasQuery = false, hasFragment = false;
    const int q = text.indexOf(QLatin1Char('?'));
    if (q >= 0) {
        path = text.left(q);
        query = text.mid(q + 1);
        hasQuery = true;
        const int f = query.indexOf(QLatin1Char('#'));
        if (f >= 0) {
            fragment = query.mid(f + 1);
            query = query.left(f);
            hasFragment = true;
        }
    } else if (const int f = text.indexOf(QLatin1Char('#')); f >= 0) {
        path = text.left(f);
        fragment = text.mid(f + 1);
        hasFragment = true;
    }
    if (QFileInfo(path).isRelative())
        path = QDir(FBaseFolder).filePath(path);
    QUrl url = QUrl::fromLocalFile(QDir::cleanPath(path));
    if (hasQuery)
        url.setQuery(query, QUrl::TolerantMode);
    if (hasFragment)
        url.setFragment(fragment, QUrl::TolerantMode);
    return url;
}

bool THwb::RaiseBeforeNavigate(const QUrl& url, const String& targetFrame, bool isMainFrame)
{
    bool cancel = false;
    if (OnBeforeNavigate2) {
        QVariant vUrl = url.toString(QUrl::FullyEncoded), flags = 0, target = targetFrame, post, headers;
        // The owner's handler may free the view (with the form it sits on): the navigation then
        // stops here, and the caller must not touch the view again.
        const QPointer<THwb> alive(this);
        OnBeforeNavigate2(this, isMainFrame ? nullptr : static_cast<QObject*>(FPage), vUrl, flags, target, post,
                          headers, cancel);
        if (!alive)
            return false;
    }
    return !cancel;
}

void THwb::Navigate(const String& URL)
{
    const quint64 serial = ++FLoadSerial;
    FLastNavigateStarted = false;
    if (!FPage)
        return;
    const QUrl url = UrlFromText(URL);
    // The engine asks nobody before it shows an about: page (the blank page among them); the
    // owner still has its say, as for every navigation.
    if (url.scheme() == QLatin1String("about") && (!RaiseBeforeNavigate(url, String(), true) || serial != FLoadSerial))
        return;
    FLastNavigateStarted = true;
    // Loading from here on: a wait right after Navigate waits for this page, not for the last one.
    FReadyState = 1;
    BeforeLoad();
    FPage->load(url);
}

void THwb::GoBack()
{
    if (FPage)
        FPage->triggerAction(QWebEnginePage::Back);
}

void THwb::GoForward()
{
    if (FPage)
        FPage->triggerAction(QWebEnginePage::Forward);
}

void THwb::Refresh()
{
    if (FPage)
        FPage->triggerAction(QWebEnginePage::Reload);
}

void THwb::Stop()
{
    if (FPage)
        FPage->triggerAction(QWebEnginePage::Stop);
}

void THwb::LoadContent(const QByteArray& bytes, const QString& mimeType, const QString& baseFolder)
{
    if (!FHasDocument) {
        Navigate(QStringLiteral("about:blank"));
        if (FLastNavigateStarted) {
            FPendingContent = bytes;
            FPendingContentType = mimeType;
            FPendingContentBase = baseFolder;
            FPendingContentSerial = FLoadSerial;
            FHasPendingContent = true;
            return;
        }
    }
    LoadHtml(bytes, mimeType, baseFolder);
}

void THwb::LoadHtml(const QByteArray& bytes, const QString& mimeType, const QString& baseFolder)
{
    LoadHtmlAt(bytes, mimeType,
               QUrl::fromLocalFile(QDir(baseFolder.isEmpty() ? FBaseFolder : baseFolder).absolutePath() + QLatin1Char('/')));
}

void THwb::LoadHtmlAt(const QByteArray& bytes, const QString& mimeType, const QUrl& base)
{
    ++FLoadSerial;
    FHasPendingContent = false;
    FPendingContent.clear();
    ++FInternalLoads;
    FReadyState = 1;
    const qsizetype dataUrlSize = 5 + mimeType.size() + 1 + percentEncodedSize(bytes);
    const bool html = mimeType.startsWith(QLatin1String("text/html"), Qt::CaseInsensitive);
    if (dataUrlSize < (html ? kSmallDataUrl : kMaxDataUrl)) {
        FHasPendingWrite = false;
        BeforeLoad();
        FPage->setContent(bytes, mimeType, base);
        return;
    }
    // The text as its type's character set reads it (UTF-8 for our own documents).
    const int charset = mimeType.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
    const QByteArray charsetName = charset >= 0 ? mimeType.mid(charset + 8).trimmed().toLatin1() : QByteArray("UTF-8");
    QStringDecoder decoder(charsetName.constData());
    LoadLargeText(charset >= 0 && decoder.isValid() ? QString(decoder.decode(bytes)) : DecodeTextFile(bytes), base);
}

void THwb::LoadLargeText(const QString& text, const QUrl& base)
{
    // The empty page has the same base, so relative links still resolve against it.
    FPendingWrite = text;
    FPendingWriteSerial = FLoadSerial;
    FHasPendingWrite = true;
    BeforeLoad();
    FPage->setHtml(QString(), base);
}

void THwb::writePiece(const QString& text, qsizetype from, quint64 serial)
{
    // A piece's script costs the window its escaping and the copy to the page's process; the
    // parser takes the pieces as one stream (a pair of surrogates cut between two pieces is
    // whole again in it: the script's string literal keeps a lone surrogate as its escape).
    constexpr qsizetype kPiece = 256 * 1024;
    const qsizetype n = std::min(kPiece, text.size() - from);
    const bool last = from + n >= text.size();
    String script = from == 0 ? QStringLiteral("document.open();") : String();
    script += QStringLiteral("document.write(") + jsStringLiteral(text.mid(from, n)) + QStringLiteral(");");
    if (last)
        script += QStringLiteral("document.close();");
    script += QStringLiteral("true");
    QPointer<THwbPage> page = FPage;
    // Written from the host's world, so that a page whose scripts are off is written too.
    FPage->runJavaScript(script, QWebEngineScript::ApplicationWorld, [this, page, serial, text, from, n, last](const QVariant&) {
        // The page lives as long as this component; it may answer while being destroyed. A newer
        // load drops the rest.
        if (!page || FDestroying || serial != FLoadSerial)
            return;
        if (!last) {
            writePiece(text, from + n, serial);
            return;
        }
        FReadyState = 4;
        FHasDocument = true;
        if (OnDownloadComplete)
            OnDownloadComplete(this);
        if (OnDocumentComplete)
            OnDocumentComplete(this, nullptr, LocationURL());
    });
}

void THwb::PageLoadStarted()
{
    FReadyState = 1;
    if (OnDownloadBegin)
        OnDownloadBegin(this);
}

void THwb::PageLoadFinished(bool ok)
{
    if (FDestroying)
        return;
    if (FHasPendingWrite) {
        FHasPendingWrite = false;
        const String text = std::exchange(FPendingWrite, String());
        // Only the base page of the latest load takes the text; a newer navigation drops it.
        if (ok && FPendingWriteSerial == FLoadSerial) {
            writePiece(text, 0, FLoadSerial);
            return;
        }
    }
    FReadyState = 4;
    FHasDocument = true;
    // The page shown came over a secure connection or not (the engine tells its host no more:
    // neither the key's strength nor mixed content). A load that failed shows the engine's error
    // page, which is no secure page.
    const QString scheme = LocationURL().section(QLatin1Char(':'), 0, 0).toLower();
    const int lockIcon = ok && (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
                             ? secureLockIconSecureUnknownBits
                             : secureLockIconUnsecure;
    if (lockIcon != FSecureLockIcon) {
        FSecureLockIcon = lockIcon;
        if (OnSetSecureLockIcon)
            OnSetSecureLockIcon(this, lockIcon);
        if (FDestroying)
            return;
    }
    if (OnDownloadComplete)
        OnDownloadComplete(this);
    if (ok) {
        if (OnNavigateComplete2)
            OnNavigateComplete2(this, nullptr, LocationURL());
        if (OnDocumentComplete)
            OnDocumentComplete(this, nullptr, LocationURL());
    }
    // Content that waited for the blank page follows it, unless something newer was loaded since.
    if (FHasPendingContent && !FDestroying) {
        FHasPendingContent = false;
        const QByteArray bytes = std::exchange(FPendingContent, QByteArray());
        if (FPendingContentSerial == FLoadSerial)
            LoadHtml(bytes, FPendingContentType, std::exchange(FPendingContentBase, QString()));
    }
}

namespace {
// The engine's code of a navigation that was stopped or cancelled (by the owner's veto, by Stop or by
// a newer navigation): no failure of the address.
constexpr int kNetErrorAborted = -3;
}  // namespace

void THwb::PageLoadFailed(const QUrl& url, int statusCode)
{
    if (FDestroying || !OnNavigateError)
        return;
    bool cancel = false;
    OnNavigateError(this, nullptr, url.toString(QUrl::FullyEncoded), statusCode, cancel);
    // The engine has already put its error page (or the server's) in place of the failed address;
    // a cancel takes the view back to the document it showed before.
    if (cancel && !FDestroying && FPage->history()->canGoBack())
        QTimer::singleShot(0, this, [this] {
            if (!FDestroying && FPage->history()->canGoBack())
                FPage->triggerAction(QWebEnginePage::Back);
        });
}

void THwb::ConnectWindowEvents()
{
    FPage->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    QObject::connect(FPage, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
            return;
        if (info.errorDomain() == QWebEngineLoadingInfo::InternalErrorDomain && info.errorCode() == kNetErrorAborted)
            return;
        PageLoadFailed(info.url(), info.errorCode());
    });
    QObject::connect(FPage, &QWebEnginePage::windowCloseRequested, this, [this] {
        bool cancel = false;
        if (OnWindowClosing && !FDestroying)
            OnWindowClosing(this, false, cancel);
    });
    QObject::connect(FPage, &QWebEnginePage::geometryChangeRequested, this, [this](const QRect& g) {
        if (OnWindowSetLeft)
            OnWindowSetLeft(this, g.x());
        if (OnWindowSetTop)
            OnWindowSetTop(this, g.y());
        if (OnWindowSetWidth)
            OnWindowSetWidth(this, g.width());
        if (OnWindowSetHeight)
            OnWindowSetHeight(this, g.height());
    });
    QObject::connect(FPage, &QWebEnginePage::fullScreenRequested, this, [this](QWebEngineFullScreenRequest request) {
        // The element fills the view; the view itself stays where its owner placed it.
        request.accept();
        if (OnFullScreen)
            OnFullScreen(this, request.toggleOn());
    });
    const std::pair<QWebEnginePage::WebAction, int> commands[] = {{QWebEnginePage::Back, CSC_NAVIGATEBACK},
                                                                  {QWebEnginePage::Forward, CSC_NAVIGATEFORWARD}};
    for (const auto& [action, command] : commands) {
        QAction* a = FPage->action(action);
        bool* state = command == CSC_NAVIGATEBACK ? &FCanGoBack : &FCanGoForward;
        *state = a->isEnabled();
        QObject::connect(a, &QAction::changed, this, [this, a, command, state] {
            if (a->isEnabled() == *state)
                return;
            *state = a->isEnabled();
            if (OnCommandStateChange && !FDestroying)
                OnCommandStateChange(this, command, *state);
        });
    }
}

void THwb::AdoptNewWindow(QWebEngineNewWindowRequest& request, const String& Features)
{
    ++FLoadSerial;
    FReadyState = 1;
    BeforeLoad();
    request.openIn(FPage);
    if (!Features.trimmed().isEmpty()) {
        const TWindowFeatures f = ParseWindowFeatures(Features);
        const std::pair<std::function<void(TObject*, bool)>*, bool> raised[] = {
            {&OnToolBar, f.ToolBar},     {&OnMenuBar, f.MenuBar},         {&OnStatusBar, f.StatusBar},
            {&OnAddressBar, f.AddressBar}, {&OnTheaterMode, f.TheaterMode}, {&OnWindowSetResizable, f.Resizable}};
        for (const auto& [event, value] : raised)
            if (*event && !FDestroying)
                (*event)(this, value);
    }
    const QRect g = request.requestedGeometry();
    if (g.isEmpty())
        return;
    // The page asked for the size of its own area: the owner makes it the size of its window.
    int cx = g.width(), cy = g.height();
    if (OnClientToHostWindow)
        OnClientToHostWindow(this, cx, cy);
    if (OnWindowSetLeft)
        OnWindowSetLeft(this, g.x());
    if (OnWindowSetTop)
        OnWindowSetTop(this, g.y());
    if (OnWindowSetWidth)
        OnWindowSetWidth(this, cx);
    if (OnWindowSetHeight)
        OnWindowSetHeight(this, cy);
}

void THwb::GoSearch() { Navigate(SearchPageUrl()); }

// ------------------------------------------------------------------------------------------------
// TCustomHostedWB

namespace {
// Downloads of every view arrive at the shared profile; each goes to the download manager of the
// view whose page asked. A manager that takes it (S_OK) keeps the engine out; otherwise the engine
// downloads it into its download folder.
void routeDownload(QWebEngineDownloadRequest* req)
{
    auto* page = dynamic_cast<THwbPage*>(req->page());
    auto* owner = page ? dynamic_cast<TCustomHostedWB*>(page->FOwner) : nullptr;
    if (!owner || owner->Destroying())
        return;
    if (owner->Download(req->url().toString(), String()) == S_OK)
        req->cancel();
    else
        req->accept();
}

void installDownloadRouting()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QObject::connect(QWebEngineProfile::defaultProfile(), &QWebEngineProfile::downloadRequested,
                     QWebEngineProfile::defaultProfile(), &routeDownload);
}
}  // namespace

TCustomHostedWB::TCustomHostedWB(TComponent* AOwner) : THwb(AOwner), THostSite(this, this)
{
    installDownloadRouting();
    FPage = new THwbPage(this);
    FView = new THwbView(this);
    FView->setPage(FPage);
    auto* interceptor = new THwbInterceptor(this);
    interceptor->setParent(FPage);
    InstallWindowServices();
    // A form the page submits is reported from the host's world before the engine asks about its
    // navigation (the engine tells neither the method nor the body): with the form's submitter,
    // whose own method, address and encoding outrank the form's, and its text entries.
    {
        QWebEngineScript script;
        script.setName(QStringLiteral("quillory-form-submit"));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(
            QStringLiteral(
                "(function(){var submitter=null,log=console.log.bind(console);"
                "document.addEventListener('submit',function(e){submitter=e.submitter||null;},true);"
                "document.addEventListener('formdata',function(e){var f=e.target,s=submitter&&submitter.form===f?submitter:null;"
                "submitter=null;function own(a,p,d){return s&&s.hasAttribute(a)?s[p]:d;}"
                "var entries=[],files=false;e.formData.forEach(function(v,k){if(typeof v==='string')entries.push([k,v]);"
                "else files=true;});"
                "log(%1+JSON.stringify({method:String(own('formmethod','formMethod',f.method)||'get'),"
                "action:String(own('formaction','formAction',f.action)||document.URL),"
                "enctype:String(own('formenctype','formEnctype',f.enctype)||'application/x-www-form-urlencoded'),"
                "charset:String(f.acceptCharset.split(/[\\s,]+/).filter(Boolean)[0]||document.characterSet),"
                "entries:entries,files:files}));},true);})();")
                .arg(jsStringLiteral(kFormSubmitMark)));
        FPage->scripts().insert(script);
    }
    InstallUnloadReport();
    InstallWindowNameReport();
    FPage->setUrlRequestInterceptor(interceptor);
    QObject::connect(FPage, &QWebEnginePage::loadStarted, this, [this] {
        // A script error's answer stopped the scripts of the page before; the new one runs its own.
        FPageScriptsStopped = false;
        ApplyPageSettings();
        PageLoadStarted();
    });
    // A certificate the engine refused in this run before it was imported: the import's trust
    // holds at once.
    QObject::connect(FPage, &QWebEnginePage::certificateError, this, [](QWebEngineCertificateError error) {
        if (error.type() == QWebEngineCertificateError::CertificateAuthorityInvalid
            && TrustedByImportedCertificates(error.certificateChain(), error.url().host()))
            error.acceptCertificate();
    });
    QObject::connect(FPage, &QWebEnginePage::authenticationRequired, this,
                     [this](const QUrl&, QAuthenticator* auth) { AnswerAuthentication(auth); });
    QObject::connect(FPage, &QWebEnginePage::proxyAuthenticationRequired, this,
                     [this](const QUrl&, QAuthenticator* auth, const QString&) { AnswerAuthentication(auth, true); });
    ApplyPageSettings();
    QObject::connect(FPage, &QWebEnginePage::loadFinished, this, [this](bool ok) { PageLoadFinished(ok); });
    QObject::connect(FPage, &QWebEnginePage::titleChanged, this, [this](const QString& t) {
        if (OnTitleChange)
            OnTitleChange(this, t);
    });
    // The selection changed: the host's user interface may need an update.
    QObject::connect(FPage, &QWebEnginePage::selectionChanged, this, [this] {
        if (!FDestroying)
            UpdateUI();
    });
    QObject::connect(FPage, &QWebEnginePage::linkHovered, this, [this](const QString& t) {
        if (OnStatusTextChange)
            OnStatusTextChange(this, t);
    });
    QObject::connect(FPage, &QWebEnginePage::loadProgress, this, [this](int p) {
        if (OnProgressChange)
            OnProgressChange(this, p, 100);
    });
    QObject::connect(FPage, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& r) {
        if (auto* wb = dynamic_cast<THostedWB*>(this))
            wb->NewWindowRequested(r);
    });
    ConnectWindowEvents();
}

TCustomHostedWB::~TCustomHostedWB()
{
    FDestroying = true;
    TakeBackRegistryUserAgent();
    if (FPage)
        FPage->setUrlRequestInterceptor(nullptr);
}

void TCustomHostedWB::InstallWindowServices()
{
    // The engine tells its host only the window rectangle a move or resize asks for (clamped to the
    // screen), not which call asked, so a moveTo and a moveBy to the same place would look alike.
    // Each stand-in calls the engine's function first (which checks the arguments and raises the
    // geometry request), then reports the call with the arguments the engine took (ToInt32).
    insertPageStartScript(QStringLiteral("quillory-window-services"), false,
                          QStringLiteral("(function(){var log=console.log.bind(console);"
                                        "['moveTo','moveBy','resizeTo','resizeBy'].forEach(function(name,kind){"
                                        "var engine=window[name];if(typeof engine!=='function')return;"
                                        "window[name]=function(x,y){var r=engine.apply(window,arguments);"
                                        "log(%1+kind+','+(x|0)+','+(y|0));return r;};});})();")
                             .arg(jsStringLiteral(kWindowServiceMark)));
    // The engine's new-window request carries neither the window name nor the features text of
    // the window.open that made it: the stand-in reports them first.
    insertPageStartScript(QStringLiteral("quillory-window-open"), true,
                          QStringLiteral("(function(){var log=console.log.bind(console),engine=window.open,"
                                      "str=function(v){return v===undefined||v===null?'':String(v);};"
                                      "if(typeof engine!=='function')return;"
                                      "window.open=function(u,n,f){var a=str(u)||'about:blank';"
                                      "try{a=new URL(a,document.baseURI).href;}catch(e){}"
                                      "log(%1+JSON.stringify([a,str(n),str(f)]));"
                                      "return engine.apply(window,arguments);};})();")
                           .arg(jsStringLiteral(kWindowOpenMark)));
}

void TCustomHostedWB::InstallUnloadReport()
{
    FUnloadMark = QStringLiteral("quillory-unload:") + QString::number(QRandomGenerator::global()->generate64(), 36);
    // In the host's world, so it holds whether or not the page runs scripts of its own.
    QWebEngineScript script;
    script.setName(QStringLiteral("quillory-unload"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(QStringLiteral("(function(){var log=console.log.bind(console);"
                                        "window.addEventListener('pagehide',function(){log(%1);});})();")
                             .arg(jsStringLiteral(FUnloadMark)));
    FPage->scripts().insert(script);
}

void TCustomHostedWB::DocumentUnloaded()
{
    QPointer<TCustomHostedWB> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self || self->FDestroying)
                return;
            QVariant out;
            self->Exec(HwbCmdGroup::CGID_Explorer, 37, 0, {}, out);
        },
        Qt::QueuedConnection);
}

void TCustomHostedWB::InstallWindowNameReport()
{
    // The top document's window name, as the page or the engine set it: a registered browser is
    // found by it. The name's accessor reports every write; the name a document starts with is
    // read as it loads.
    insertPageStartScript(QStringLiteral("quillory-window-name"), false,
                          QStringLiteral("(function(){var log=console.log.bind(console),w=window,"
                                         "d=Object.getOwnPropertyDescriptor(w,'name')||Object.getOwnPropertyDescriptor(Window.prototype,'name');"
                                         "if(!d||!d.set||!d.configurable)return;"
                                         "Object.defineProperty(w,'name',{configurable:true,enumerable:d.enumerable,"
                                         "get:function(){return d.get.call(w);},"
                                         "set:function(v){d.set.call(w,v);log(%1+d.get.call(w));}});})();")
                              .arg(jsStringLiteral(kWindowNameMark)));
    QObject::connect(FPage, &QWebEnginePage::loadFinished, this, [this] {
        // The engine answers what is still open as its page ends, after this part of the view
        // went: the answer goes to the name's own cell, which is gone by then.
        const std::weak_ptr<String> cell = FWindowName;
        FPage->runJavaScript(QStringLiteral("window.name"), QWebEngineScript::ApplicationWorld, [cell](const QVariant& v) {
            if (const auto name = cell.lock())
                *name = v.toString();
        });
    });
}

void TCustomHostedWB::insertPageStartScript(const String& aName, bool aSubFrames, const String& aSource)
{
    // In the page's own world, before the page's scripts run.
    QWebEngineScript script;
    script.setName(aName);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(aSubFrames);
    script.setSourceCode(aSource);
    FPage->scripts().insert(script);
}

void TCustomHostedWB::WindowOpenReported(const TWindowOpen& open)
{
    // Reports whose request never came (a window the engine refused) are not kept for ever.
    if (FWindowOpens.size() >= 16)
        FWindowOpens.removeFirst();
    FWindowOpens.append(open);
}

bool TCustomHostedWB::TakeWindowOpen(const QUrl& url, TWindowOpen& open)
{
    for (qsizetype i = 0; i < FWindowOpens.size(); ++i) {
        if (FWindowOpens[i].Url.adjusted(QUrl::NormalizePathSegments) != url.adjusted(QUrl::NormalizePathSegments))
            continue;
        open = FWindowOpens[i];
        FWindowOpens.remove(0, i + 1);
        return true;
    }
    return false;
}

void TCustomHostedWB::MoveHostForm(int kind, int x, int y)
{
    TCustomForm* form = GetParentForm(this);
    if (!form)
        return;
    qint64 l = form->Left(), t = form->Top(), w = form->Width(), h = form->Height();
    switch (kind) {
    case 0: l = x; t = y; break;
    case 1: l += x; t += y; break;
    case 2: w = x; h = y; break;
    case 3: w += x; h += y; break;
    default: return;
    }
    // The page's numbers are its own: a form never grows beyond the desktop (a window that size
    // would need a surface of gigabytes), and a position stays a position.
    const QScreen* screen = form->HandleAllocated() && form->Handle()->screen() ? form->Handle()->screen()
                                                                                 : QGuiApplication::primaryScreen();
    const QSize desktop = screen ? screen->availableVirtualGeometry().size() : QSize(4096, 4096);
    auto position = [](qint64 v) { return int(std::clamp<qint64>(v, -32768, 32767)); };
    form->SetBounds(position(l), position(t), int(std::clamp<qint64>(w, 0, desktop.width())),
                    int(std::clamp<qint64>(h, 0, desktop.height())));
}

void TCustomHostedWB::PopupAtCursor()
{
    if (PopupMenu)
        PopupMenu->popup(QCursor::pos());
}

bool TCustomHostedWB::ShowStandardMenu(Cardinal dwID, QPoint ppt, QObject* Context)
{
    QMenu* menu = View() ? View()->createStandardContextMenu() : nullptr;
    if (!menu)
        return false;
    FilterPopupMenu(dwID, menu, Context);
    static const std::pair<TIEPopupMenuItem, QWebEnginePage::WebAction> mapped[] = {
        {TIEPopupMenuItem::rcsBack, QWebEnginePage::Back},
        {TIEPopupMenuItem::rcsForward, QWebEnginePage::Forward},
        {TIEPopupMenuItem::rcsSavePageBkg, QWebEnginePage::SavePage},
        {TIEPopupMenuItem::rcsCopyBkg, QWebEnginePage::CopyImageToClipboard},
        {TIEPopupMenuItem::rcsSelectAll, QWebEnginePage::SelectAll},
        {TIEPopupMenuItem::rcsPaste, QWebEnginePage::Paste},
        {TIEPopupMenuItem::rcsRefresh, QWebEnginePage::Reload},
        {TIEPopupMenuItem::rcsViewSource, QWebEnginePage::ViewSource},
        {TIEPopupMenuItem::rcsOpenNWindow, QWebEnginePage::OpenLinkInNewWindow},
        {TIEPopupMenuItem::rcsOpenLink, QWebEnginePage::OpenLinkInThisWindow},
    };
    for (const auto& [item, action] : mapped)
        if (DisabledPopupMenuItems.Contains(item))
            menu->removeAction(Page()->action(action));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(ppt);
    return true;
}

void TCustomHostedWB::AmbientPropertyChanged(int DispID)
{
    if (!FPage || FDestroying)
        return;
    if (DispID == DISPID_AMBIENT_DLCONTROL)
        ApplyPageSettings();
    if (DispID == DISPID_AMBIENT_USERMODE) {
        // Out of user mode every document is edited in place: the current one now, the next ones
        // from their start (ApplyPageSettings).
        ApplyPageSettings();
        FPage->runJavaScript(DesignModeScript(), QWebEngineScript::ApplicationWorld);
    }
}

String TCustomHostedWB::DesignModeScript() const
{
    return QStringLiteral("document.designMode=%1;").arg(DesignMode() ? QStringLiteral("'on'") : QStringLiteral("'off'"));
}

void TCustomHostedWB::StopPageScripts()
{
    if (!FPage || FDestroying)
        return;
    FPageScriptsStopped = true;
    FPage->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
}

void TCustomHostedWB::ApplyPageSettings()
{
    if (!FPage || FDestroying)
        return;
    QWebEngineSettings* s = FPage->settings();
    const TEngineDownloadSettings dl = EngineDownloadSettings(DownloadOptions());
    s->setAttribute(QWebEngineSettings::AutoLoadImages, dl.AutoLoadImages);
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, dl.JavascriptEnabled && !FPageScriptsStopped);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, dl.PlaybackRequiresUserGesture);
    // Focus protection: a page that loads takes the focus only when the host allows it.
    bool allow = true;
    AllowFocusChange(allow);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, allow);
    // The host information: its flags and style sheet go into every document.
    TDocHostUIInfo info;
    GetHostInfo(info);
    s->setAttribute(QWebEngineSettings::ShowScrollBars,
                    !(info.dwFlags & UserInterfaceFlag(TUserInterfaceOption::DontUseScrollBars)));
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls,
                    !(info.dwFlags & UserInterfaceFlag(TUserInterfaceOption::DisableLocalFileAccess)));
    const QString css = HostStyleSheet(info);
    QWebEngineScriptCollection& scripts = FPage->scripts();
    // Editing: Enter starts a new paragraph as a "div" (InsertDivTagOnEditMode) or as a "p".
    const bool divs = info.dwFlags & UserInterfaceFlag(TUserInterfaceOption::InsertDivTagOnEditMode);
    SetPageScript(QStringLiteral("quillory-paragraph"), QWebEngineScript::DocumentCreation,
                  QStringLiteral("document.execCommand('defaultParagraphSeparator',false,'%1');")
                      .arg(divs ? QStringLiteral("div") : QStringLiteral("p")));
    // DisableFrameSetBorder: the framesets of the document have no borders between their frames.
    // The engine takes a frameset's border when the element is made, so it is set as the parser
    // adds the element.
    SetPageScript(QStringLiteral("quillory-frameset-border"), QWebEngineScript::DocumentCreation,
                  info.dwFlags & UserInterfaceFlag(TUserInterfaceOption::DisableFrameSetBorder)
                      ? QStringLiteral(
                            "(function(){function flat(n){if(n.nodeName==='FRAMESET'){n.setAttribute('border','0');"
                            "n.setAttribute('frameborder','0');n.setAttribute('framespacing','0');}}"
                            "var o=new MutationObserver(function(ms){ms.forEach(function(m){"
                            "m.addedNodes.forEach(flat);});});o.observe(document,{childList:true,subtree:true});"
                            "document.addEventListener('DOMContentLoaded',function(){o.disconnect();"
                            "document.querySelectorAll('frameset').forEach(flat);});})();")
                      : QString());
    // Design mode (the host's user mode off): every document is editable once it is there.
    const QString designName = QStringLiteral("quillory-design-mode");
    for (const QWebEngineScript& old : scripts.find(designName))
        scripts.remove(old);
    if (DesignMode()) {
        QWebEngineScript script;
        script.setName(designName);
        script.setInjectionPoint(QWebEngineScript::DocumentReady);
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setSourceCode(DesignModeScript());
        scripts.insert(script);
    }
    const QString name = QStringLiteral("quillory-host-css");
    for (const QWebEngineScript& old : scripts.find(name))
        scripts.remove(old);
    if (!css.isEmpty()) {
        // The host's rules go into every document as the last style element of its head.
        QWebEngineScript script;
        script.setName(name);
        script.setInjectionPoint(QWebEngineScript::DocumentReady);
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setSourceCode(QStringLiteral("(function(){var s=document.createElement('style');s.textContent=") +
                             jsStringLiteral(css) +
                             QStringLiteral(";(document.head||document.documentElement).appendChild(s);})();"));
        scripts.insert(script);
    }
}

void TCustomHostedWB::SetPageScript(const String& aName, int aInjectionPoint, const String& aSource)
{
    QWebEngineScriptCollection& scripts = FPage->scripts();
    for (const QWebEngineScript& old : scripts.find(aName))
        scripts.remove(old);
    if (aSource.isEmpty())
        return;
    QWebEngineScript script;
    script.setName(aName);
    script.setInjectionPoint(QWebEngineScript::InjectionPoint(aInjectionPoint));
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(aSource);
    scripts.insert(script);
}

bool TCustomHostedWB::HostFlag(TUserInterfaceOption option)
{
    TDocHostUIInfo info;
    GetHostInfo(info);
    return info.dwFlags & UserInterfaceFlag(option);
}

QString TCustomHostedWB::HostStyleSheet(const TDocHostUIInfo& info)
{
    QString css;
    // No text of the page can be selected (form fields keep their own editing).
    if (info.dwFlags & UserInterfaceFlag(TUserInterfaceOption::DisableTextSelect))
        css += QStringLiteral("*,*::before,*::after{-webkit-user-select:none!important;user-select:none!important}"
                              "input,textarea,[contenteditable],[contenteditable] *"
                              "{-webkit-user-select:text!important;user-select:text!important}");
    return css + info.pchHostCss;
}

void TCustomHostedWB::AnswerAuthentication(QAuthenticator* auth, bool proxy)
{
    String user, password;
    if (Authenticate(user, password) != S_OK || user.isEmpty()) {
        user.clear();
        // The proxy's own credentials (SetProxy) answer for it when the owner gave none.
        if (proxy) {
            user = QNetworkProxy::applicationProxy().user();
            password = QNetworkProxy::applicationProxy().password();
        }
    }
    if (!user.isEmpty()) {
        auth->setUser(user);
        auth->setPassword(password);
    } else {
        // No credentials: the engine shows the server's refusal.
        *auth = QAuthenticator();
    }
}

namespace {
constexpr Cardinal MK_ALT_STATE = 0x20;  // the Alt key in a drop target's key state

// The keys and buttons held during a drag as a drop target's key state.
Cardinal DragKeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    Cardinal k = 0;
    if (buttons & Qt::LeftButton) k |= MK_LBUTTON;
    if (buttons & Qt::RightButton) k |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) k |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier) k |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) k |= MK_CONTROL;
    if (modifiers & Qt::AltModifier) k |= MK_ALT_STATE;
    return k;
}

// A drop effect (1 copy, 2 move, 4 link) as the drag's action, preferring copy over move over link.
Qt::DropAction ActionOfEffect(Cardinal effect)
{
    if (effect & 1) return Qt::CopyAction;
    if (effect & 2) return Qt::MoveAction;
    if (effect & 4) return Qt::LinkAction;
    return Qt::IgnoreAction;
}
}  // namespace

void TCustomHostedWB::DropTargetChanged()
{
    // The component's own drop target needs the view to take drags, whatever the engine's own
    // registration was.
    const TDragDropHandlingType type = DropHandlingType();
    if (View() && (type == TDragDropHandlingType::ddtMy || type == TDragDropHandlingType::ddtCustom))
        View()->setAcceptDrops(true);
}

bool TCustomHostedWB::HostDrag(QEvent* e)
{
    const TDragDropHandlingType type = DropHandlingType();
    if (FDestroying || (type != TDragDropHandlingType::ddtMy && type != TDragDropHandlingType::ddtCustom))
        return false;
    if (e->type() == QEvent::DragEnter) {
        // The drop target is chosen as the drag enters (ddtCustom: OnGetDropTarget may replace it).
        QObject* target = nullptr;
        GetDropTarget(target);
        FDragTarget = target;
    }
    QObject* target = FDragTarget;
    if (e->type() == QEvent::DragLeave || e->type() == QEvent::Drop)
        FDragTarget = nullptr;
    if (!target)
        return true;  // no target: the drag is nobody's, and not the engine's either
    if (target != FOwnDropTarget) {
        QCoreApplication::sendEvent(target, e);
        return true;
    }
    if (e->type() == QEvent::DragLeave) {
        THostSite::DragLeave();
        e->accept();
        return true;
    }
    auto* de = static_cast<QDropEvent*>(e);
    auto* data = const_cast<QMimeData*>(de->mimeData());
    const Cardinal keys = DragKeyState(de->buttons(), de->modifiers());
    const QPoint pt = View() ? View()->mapToGlobal(de->position().toPoint()) : de->position().toPoint();
    Cardinal effect = 0;
    switch (e->type()) {
    case QEvent::DragEnter: THostSite::DragEnter(data, keys, pt, effect); break;
    case QEvent::DragMove: THostSite::DragOver(keys, pt, effect); break;
    case QEvent::Drop: THostSite::Drop(data, keys, pt, effect); break;
    default: return true;
    }
    const Qt::DropAction action = ActionOfEffect(effect);
    de->setDropAction(action);
    // An entered drag stays ours (the moves follow) even while its effect is none.
    if (action != Qt::IgnoreAction || e->type() == QEvent::DragEnter)
        de->accept();
    else
        de->ignore();
    return true;
}

bool TCustomHostedWB::HasDocumentWindow() const
{
    return View() && View()->focusProxy();
}

namespace {
QString& originalDefaultAgent()
{
    static QString agent;
    return agent;
}
}  // namespace

void TCustomHostedWB::WriteRegistryUserAgent(const String&)
{
    // The registry's extra token reaches every view of the process: the shared profile's agent.
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    if (originalDefaultAgent().isEmpty())
        originalDefaultAgent() = profile->httpUserAgent();
    profile->setHttpUserAgent(originalDefaultAgent() + QStringLiteral(" (") + UserAgent() + QStringLiteral(")"));
}

void TCustomHostedWB::RemoveRegistryUserAgent()
{
    if (!originalDefaultAgent().isEmpty())
        QWebEngineProfile::defaultProfile()->setHttpUserAgent(originalDefaultAgent());
}

void TCustomHostedWB::SetFocusToDoc()
{
    if (!Document() || !View())
        return;
    const bool saved = FCanGrabFocus;
    FCanGrabFocus = true;
    QWidget* doc = View()->focusProxy() ? View()->focusProxy() : View();
    doc->setFocus(Qt::OtherFocusReason);
    FCanGrabFocus = saved;
}

void TCustomHostedWB::FocusBrowser()
{
    TCustomForm* form = GetParentForm(this);
    if (!form || !CanFocus())
        return;
    if (form->ActiveControl() != this)
        form->SetActiveControl(this);
    SetFocusToDoc();
}

void TCustomHostedWB::SetFocusToBody()
{
    if (Document() && Page())
        Page()->runJavaScript(QStringLiteral("document.body && document.body.focus();"), QWebEngineScript::ApplicationWorld);
}

void TCustomHostedWB::SetFocusToParent()
{
    if (!HandleAllocated())
        return;
    QWidget* parent = Handle()->parentWidget();
    if (!parent)
        return;
    // The window fills its parent again, from its top left corner, and the parent takes the focus.
    SetBounds(0, 0, parent->width(), parent->height());
    Handle()->update();
    parent->setFocus(Qt::OtherFocusReason);
}

// ------------------------------------------------------------------------------------------------
// THostedWB

THostedWB::THostedWB(TComponent* AOwner) : TCustomHostedWB(AOwner)
{
    FAbout = QStringLiteral("Hosted browser view over Qt WebEngine");
    FOnSetUserAgent = [this](String& ua) { return ProvideUserAgent(ua); };
    // A new document starts unmodified.
    QObject::connect(Page(), &QWebEnginePage::loadStarted, this, [this] { FModified = false; });
}

HRESULT THostedWB::LoadFromImage(TImage* Image)
{
    if (!Image)
        return E_FAIL;
    QByteArray bytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::WriteOnly);
    // The picture as a bitmap, without turning the image's own picture into one.
    const TGraphic* graphic = Image->Picture()->Graphic();
    const QImage picture = graphic ? graphic->ToImage() : QImage();
    if (!picture.isNull() && !picture.save(&stream, "BMP"))
        return E_FAIL;
    LoadContent(bytes, QStringLiteral("image/bmp"));
    return S_OK;
}

void THostedWB::SetVisible(bool v)
{
    if (v == Visible())
        return;
    TCustomHostedWB::SetVisible(v);
    // Also the window of a view its owner placed itself (in a layout, without a parent control).
    if (HandleAllocated() && Handle()->parentWidget() && Handle()->isHidden() == v)
        Handle()->setVisible(v);
}

THostedWB::~THostedWB() { FDestroying = true; }

void THostedWB::Loaded()
{
    TCustomHostedWB::Loaded();
    Modified();
    FRuntimeMeasure = GetLocaleMeasure();
    if (ProxySettings.AutoLoadProxy)
        RefreshProxy();
    if (DisableErrors.ScriptErrorsSuppressed)
        ScriptErrorAction = TScriptErrorAction::eaContinue;
}

void THostedWB::AssignEmptyDocument(bool bWait)
{
    Navigate(QStringLiteral("about:blank"));
    if (bWait)
        Wait();
}

HRESULT THostedWB::LoadFromWideString(const String& WideSt)
{
    // Every character is at least one of the data URL's: a text of that many goes to the document's
    // writer as it is, not through UTF-8 and back.
    if (FHasDocument && FPage && WideSt.size() >= kSmallDataUrl) {
        ++FLoadSerial;
        FHasPendingContent = false;
        FPendingContent.clear();
        ++FInternalLoads;
        FReadyState = 1;
        LoadLargeText(WideSt, QUrl::fromLocalFile(QDir(FBaseFolder).absolutePath() + QLatin1Char('/')));
        return S_OK;
    }
    LoadContent(WideSt.toUtf8(), QStringLiteral("text/html;charset=UTF-8"));
    return S_OK;
}

HRESULT THostedWB::LoadFromStream(QIODevice* AStream)
{
    if (!AStream)
        return E_FAIL;
    if (!AStream->isSequential())
        AStream->seek(0);
    LoadContent(AStream->readAll(), QStringLiteral("text/html"));
    return S_OK;
}

HRESULT THostedWB::LoadFromStrings(const QStringList& AStrings, bool AddHtmlTags)
{
    QStringList lines = AStrings;
    if (AddHtmlTags && !lines.join(QLatin1Char('\n')).startsWith(QLatin1String("<HTML>"), Qt::CaseInsensitive)) {
        lines.prepend(QStringLiteral("<body bgcolor=\"#ffffff\">"));
        lines.prepend(QStringLiteral("<body>"));
        lines.prepend(QStringLiteral("<html>"));
        lines << QStringLiteral("</body>") << QStringLiteral("</html>");
    }
    return LoadFromWideString(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

HRESULT THostedWB::LoadFromFile(const String& FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        return E_FAIL;
    LoadContent(f.readAll(), QStringLiteral("text/html"), QFileInfo(FileName).absolutePath());
    return S_OK;
}

bool THostedWB::Wait(Cardinal TimeOut)
{
    if (!HandleAllocated())
        return true;
    const Cardinal start = nowTicks();
    bool cancel = false;
    // A view where nothing was ever loaded (state 0) has nothing to wait for.
    while (!FDestroying && Busy()) {
        if (OnBusyWait)
            OnBusyWait(this, start, TimeOut, cancel);
        if (cancel || (TimeOut != 0 && nowTicks() - start > TimeOut))
            return false;
        // The application is ending (Terminate, or Qt taking the application down): nobody
        // waits for the page any more.
        if (QCoreApplication::closingDown() || (Application && Application->Terminated()))
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

namespace {
QVariant evaluateIn(QWebEnginePage* page, QObject* owner, quint32 world, const String& expression, int timeoutMs)
{
    if (!page)
        return {};
    auto answer = std::make_shared<TAsyncAnswer<QVariant>>();
    page->runJavaScript(expression, world, [answer](const QVariant& v) { answer->Set(v); });
    waitForAnswer(answer, owner, timeoutMs);
    return answer->value;
}
}  // namespace

QVariant TCustomHostedWB::EvaluateScript(const String& expression, int timeoutMs)
{
    return evaluateIn(Page(), this, QWebEngineScript::MainWorld, expression, timeoutMs);
}

QVariant TCustomHostedWB::EvaluateHostScript(const String& expression, int timeoutMs)
{
    return evaluateIn(Page(), this, QWebEngineScript::ApplicationWorld, expression, timeoutMs);
}

void THostedWB::ExecScript(const String& sExpression, const String& sLanguage)
{
    // Only the page's own script language runs; every failure stays in the page.
    const String lang = sLanguage.trimmed().toLower();
    if (!lang.isEmpty() && lang != QLatin1String("jscript") && lang != QLatin1String("javascript"))
        return;
    if (!DocumentLoaded() || !Page())
        return;
    Page()->runJavaScript(QStringLiteral("try{(0,eval)(") + jsStringLiteral(sExpression) +
                              QStringLiteral(")}catch(e){}"),
                          QWebEngineScript::MainWorld);
}

String THostedWB::DocumentSource()
{
    Wait();
    if (!DocumentLoaded() || !Page())
        return {};
    auto answer = std::make_shared<TAsyncAnswer<String>>();
    Page()->toHtml([answer](const QString& html) { answer->Set(html); });
    waitForAnswer(answer, this, 30000);
    return answer->value;
}

HRESULT THostedWB::SaveToFile(const String& FileName)
{
    Wait();
    if (!DocumentLoaded())
        return S_FALSE;
    QFile f(FileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return E_FAIL;
    return f.write(DocumentSource().toUtf8()) >= 0 ? S_OK : E_FAIL;
}

HRESULT THostedWB::SaveToStrings(QStringList& AStrings)
{
    Wait();
    if (!DocumentLoaded())
        return S_FALSE;
    AStrings = DocumentSource().split(QLatin1Char('\n'));
    return S_OK;
}

bool THostedWB::Go(const String& Url, Cardinal TimeOut)
{
    if (Url.trimmed().isEmpty())
        return true;
    if (QFileInfo(Url).isDir()) {
        Navigate(QUrl::fromLocalFile(QFileInfo(Url).absoluteFilePath()).toString());
        return true;
    }
    Navigate(Url);
    return TimeOut != 0 ? Wait(TimeOut) : true;
}

bool THostedWB::NavigateWait(const String& URL, Cardinal TimeOut)
{
    Navigate(URL);
    return TimeOut != 0 ? Wait(TimeOut) : true;
}

void THostedWB::GoAboutBlank()
{
    Go(QStringLiteral("about:blank"));
    Wait();
}

void THostedWB::GoSearchInGoogle(const String& SearchTerm) { Go(SearchEngineUrl(TSearchEngine::Google, SearchTerm)); }
void THostedWB::GoSearchInMSN(const String& SearchTerm) { Go(SearchEngineUrl(TSearchEngine::MSN, SearchTerm)); }
void THostedWB::GoSearchInYahoo(const String& SearchTerm) { Go(SearchEngineUrl(TSearchEngine::Yahoo, SearchTerm)); }

bool THostedWB::DialogAllowed(const String& oldCaption, String& caption)
{
    if (OnShowDialog)
        OnShowDialog(this, View(), 0, oldCaption, DialogBoxes.NewCaption, DialogBoxes.DisableAll);
    if (DialogBoxes.DisableAll)
        return false;
    caption = DialogBoxes.ReplaceCaption ? ReplacedDialogCaption(oldCaption, DialogBoxes.NewCaption) : oldCaption;
    // A box that tells of an error never reaches the user.
    return !IsErrorDialogCaption(caption);
}

namespace {
// The view's modal window for a page is up while this lives: the host is told to keep its own
// modeless windows still (EnableModeless false), and told again when it is gone. The modal window's
// message loop may free the view (its owner, a timer, the program's end): a freed view is told
// nothing more.
class TModalScope {
public:
    explicit TModalScope(THostedWB* wb) : FView(wb) { wb->EnableModeless(false); }
    ~TModalScope()
    {
        if (FView && !FView->Destroying())
            FView->EnableModeless(true);
    }
    TModalScope(const TModalScope&) = delete;
    TModalScope& operator=(const TModalScope&) = delete;

private:
    QPointer<THostedWB> FView;
};

// Runs a page's message box over the view and answers the button pressed. The box lives on the
// heap as a child of the view: a view freed while the box is up takes the box with it, its loop
// ends, and the answer is NoButton.
QMessageBox::StandardButton execPageBox(QWidget* view, QMessageBox::Icon icon, const String& caption, const String& text,
                                        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    QPointer<QMessageBox> box = new QMessageBox(icon, caption, text, buttons, view);
    box->setDefaultButton(defaultButton);
    box->exec();
    if (!box)
        return QMessageBox::NoButton;
    const QMessageBox::StandardButton answer = box->standardButton(box->clickedButton());
    delete box;
    return answer;
}
}  // namespace

void THostedWB::JsAlert(const String& msg)
{
    const TModalScope modal(this);
    HRESULT answer = 0;
    // MB_OK | MB_ICONWARNING, as the engine asks for an alert.
    if (ShowMessage(msg, QStringLiteral("Message from webpage"), 0x30, String(), 0, answer) == S_OK)
        return;
    String caption;
    if (FSilent || !DialogAllowed(QStringLiteral("Message from webpage"), caption))
        return;
    execPageBox(View(), QMessageBox::Warning, caption, msg, QMessageBox::Ok, QMessageBox::Ok);
}

bool THostedWB::JsConfirm(const String& msg)
{
    const TModalScope modal(this);
    HRESULT answer = 0;
    // MB_OKCANCEL | MB_ICONQUESTION; the answer is IDOK (1) or IDCANCEL (2).
    if (ShowMessage(msg, QStringLiteral("Message from webpage"), 0x21, String(), 0, answer) == S_OK)
        return answer == 1;
    String caption;
    if (FSilent || !DialogAllowed(QStringLiteral("Message from webpage"), caption))
        return false;
    return execPageBox(View(), QMessageBox::Question, caption, msg, QMessageBox::Ok | QMessageBox::Cancel,
                       QMessageBox::Ok)
           == QMessageBox::Ok;
}

bool THostedWB::JsPrompt(const String& msg, const String& defaultValue, String* result)
{
    const TModalScope modal(this);
    String caption;
    if (FSilent || !DialogAllowed(QStringLiteral("Explorer User Prompt"), caption))
        return false;
    // On the heap as the view's child, as the message boxes (a view freed under it takes it along).
    QPointer<QInputDialog> dialog = new QInputDialog(View());
    dialog->setWindowTitle(caption);
    dialog->setLabelText(msg);
    dialog->setTextValue(defaultValue);
    const bool ok = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return false;
    if (ok && result)
        *result = dialog->textValue();
    delete dialog;
    return ok;
}

void THostedWB::JsConsoleError(const String& message, int line, const String& source)
{
    const QVariantMap event = {{QStringLiteral("errorline"), line},
                               {QStringLiteral("errorCharacter"), 0},
                               {QStringLiteral("errorCode"), 0},
                               {QStringLiteral("errorMessage"), message},
                               {QStringLiteral("errorUrl"), source}};
    QVariant out;
    const HRESULT answer = Exec(HwbCmdGroup::CGID_DocHostCommandHandler, 40, 0, event, out);
    if (answer == S_OK && out.isValid() && !out.toBool()) {
        // The host answered: stop running scripts on this page.
        StopPageScripts();
        return;
    }
    if (answer == S_FALSE && !AskToContinueScripts(message, line, source))
        StopPageScripts();
}

bool THostedWB::AskToContinueScripts(const String& message, int line, const String& source)
{
    // The engine's own script-error dialog: Silent shows none, the dialog handling may cancel or
    // retitle it, and with script errors suppressed it is dismissed by its default button (go on).
    if (FSilent || FDestroying || DisableErrors.ScriptErrorsSuppressed)
        return true;
    const TModalScope modal(this);
    String caption;
    if (!DialogAllowed(QStringLiteral("Script Error"), caption))
        return true;
    const String text = QStringLiteral("An error has occurred in the script on this page.\n\nLine: %1\nError: %2\nURL: %3"
                                       "\n\nDo you want to continue running scripts on this page?")
                            .arg(line)
                            .arg(message, source);
    return execPageBox(View(), QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::Yes)
           != QMessageBox::No;
}

QStringList THostedWB::ChooseFiles(int mode, const QStringList& oldFiles, const QStringList& acceptedTypes)
{
    const auto selection = QWebEnginePage::FileSelectionMode(mode);
    const String title = selection == QWebEnginePage::FileSelectSave           ? QStringLiteral("Save As")
                         : selection == QWebEnginePage::FileSelectUploadFolder ? QStringLiteral("Browse For Folder")
                                                                               : QStringLiteral("Open");
    const TModalScope modal(this);
    String caption;
    if (!DialogAllowed(title, caption))
        return {};
    // On the heap as the view's child, as the message boxes (a view freed under it takes it along).
    QPointer<QFileDialog> dialog = new QFileDialog(View(), caption);
    switch (selection) {
    case QWebEnginePage::FileSelectOpenMultiple: dialog->setFileMode(QFileDialog::ExistingFiles); break;
    case QWebEnginePage::FileSelectUploadFolder: dialog->setFileMode(QFileDialog::Directory); break;
    case QWebEnginePage::FileSelectSave:
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        break;
    default: dialog->setFileMode(QFileDialog::ExistingFile); break;
    }
    // The field's accepted types: file name extensions (".txt") and media types ("image/png",
    // "image/*").
    QStringList patterns;
    const QMimeDatabase mimes;
    for (const String& type : acceptedTypes) {
        if (type.startsWith(QLatin1Char('.')))
            patterns << QLatin1Char('*') + type;
        else if (type.endsWith(QLatin1String("/*"))) {
            for (const QMimeType& m : mimes.allMimeTypes())
                if (m.name().startsWith(type.chopped(1)))
                    patterns << m.globPatterns();
        } else
            patterns << mimes.mimeTypeForName(type).globPatterns();
    }
    patterns.removeDuplicates();
    if (!patterns.isEmpty())
        dialog->setNameFilters({QStringLiteral("Accepted files (%1)").arg(patterns.join(QLatin1Char(' '))),
                                QStringLiteral("All files (*)")});
    if (!oldFiles.isEmpty())
        dialog->selectFile(oldFiles.first());
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return {};
    const QStringList files = accepted ? dialog->selectedFiles() : QStringList();
    delete dialog;
    return files;
}

bool THostedWB::ImportCertFile(const String& FileName, const String& StoreType)
{
    return ImportCertificateFile(FileName, StoreType);
}

void THostedWB::EngineDialogShown(QWidget* dialog)
{
    String caption;
    if (!DialogAllowed(dialog->windowTitle(), caption)) {
        // Closed as it comes up: the page gets the dialog's "cancel".
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        return;
    }
    dialog->setWindowTitle(caption);
}

namespace {
// The view that registered as a browser (RegisterAsBrowser) whose top document bears the window
// name a page asked for; the engine itself finds names only among the windows one page opened.
TCustomHostedWB* registeredBrowserNamed(const String& name, const THwb* asking)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('_')))
        return nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* v = dynamic_cast<THwbView*>(w); v && v->FOwner && v->FOwner != asking && v->FOwner->RegisterAsBrowser()
                                                  && !v->FOwner->Destroying() && v->FOwner->WindowName() == name)
            return v->FOwner;
    return nullptr;
}
}  // namespace

void THostedWB::NewWindowRequested(QWebEngineNewWindowRequest& request)
{
    const QUrl url = request.requestedUrl();
    TWindowOpen open;
    TakeWindowOpen(url, open);
    // window.open with the name of a view registered as a browser loads the address there.
    if (TCustomHostedWB* named = registeredBrowserNamed(open.Name, this)) {
        QPointer<TCustomHostedWB> target(named);
        const String address = url.toString(QUrl::FullyEncoded);
        QMetaObject::invokeMethod(
            named,
            [target, address] {
                if (target && !target->Destroying())
                    target->Navigate(address);
            },
            Qt::QueuedConnection);
        return;
    }
    // ForceSameWindowNavigation: the page's new window is this view; the address loads here as a
    // navigation of its own, which the owner's navigation handler sees.
    if (HostFlag(TUserInterfaceOption::ForceSameWindowNavigation)) {
        QPointer<QObject> self(this);
        QMetaObject::invokeMethod(
            this,
            [this, self, url] {
                if (self && !FDestroying)
                    Navigate(url.toString(QUrl::FullyEncoded));
            },
            Qt::QueuedConnection);
        return;
    }
    OpenNewWindow(url, request.isUserInitiated(), open,
                  [&request, &open](THwb* target) { target->AdoptNewWindow(request, open.Features); });
}

void THostedWB::OpenLinkInNewWindow(const QUrl& url)
{
    // Asked from inside the engine's navigation request: the new-window road runs once it returned.
    QPointer<QObject> self(this);
    QMetaObject::invokeMethod(
        this,
        [this, self, url] {
            if (!self || FDestroying)
                return;
            // The engine does not say whether a user's action led to the link: it is taken as a
            // page's own (nothing goes to the desktop).
            OpenNewWindow(url, false, TWindowOpen{url, String(), String()},
                          [url](THwb* target) { target->Navigate(url.toString(QUrl::FullyEncoded)); });
        },
        Qt::QueuedConnection);
}

void THostedWB::OpenNewWindow(const QUrl& url, bool userInitiated, const TWindowOpen& open,
                              const std::function<void(THwb*)>& openIn)
{
    const Cardinal flags = userInitiated ? NWMF_USERINITIATED : 0;
    // The new-window manager is asked first: S_FALSE blocks the window; S_OK and every other answer
    // (E_FAIL without a handler: the default) let it go on.
    QObject* manager = nullptr;
    if (QueryService(THwbService::NewWindowManager, THwbService::NewWindowManager, manager) == S_OK
        && manager == FSiteObject
        && EvaluateNewWindow(url.toString(QUrl::FullyEncoded), open.Name, LocationURL(), open.Features, false, flags,
                             userInitiated ? SystemTicks() : 0) == S_FALSE)
        return;
    THwb* target = nullptr;
    bool cancel = false;
    if (OnNewWindow3)
        OnNewWindow3(this, target, cancel, flags, LocationURL(), url.toString(QUrl::FullyEncoded));
    if (!cancel && OnNewWindow2)
        OnNewWindow2(this, target, cancel);
    if (cancel)
        return;
    if (target && target != this && target->Page() && !target->Destroying()) {
        openIn(target);
        return;
    }
    if (!RaiseBeforeNavigate(url, QStringLiteral("_blank"), true))
        return;
    // Only a web page the user clicked goes to the desktop: never another scheme (files, desktop
    // entries, custom handlers) and never a window a script opened on its own.
    if (userInitiated && Shell::IsWebUrl(url.toString()))
        Shell::OpenDocument(url.toString(QUrl::FullyEncoded));
}

bool THostedWB::TakePassNavigation(const QUrl& url)
{
    if (FPassNavigation.isEmpty() || url != FPassNavigation)
        return false;
    FPassNavigation.clear();
    return true;
}

void THostedWB::FormSubmitReported(const TFormSubmit& form)
{
    FPendingForm = form;
    FHasPendingForm = true;
}

bool THostedWB::TakeFormSubmit(const QUrl& url, TFormSubmit& form)
{
    if (!FHasPendingForm)
        return false;
    FHasPendingForm = false;
    // A GET form's address carries its entries as the query; the report names it without them.
    const bool get = FPendingForm.Method != "POST";
    if (get ? FPendingForm.Url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment) != url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment)
            : FPendingForm.Url.adjusted(QUrl::RemoveFragment) != url.adjusted(QUrl::RemoveFragment))
        return false;
    form = FPendingForm;
    return true;
}

bool THostedWB::TakeOverNavigation(const QUrl& url, bool formSubmitted)
{
    TFormSubmit form;
    const bool post = formSubmitted && TakeFormSubmit(url, form) && form.Method == "POST";
    // The page shown next is the answer to this POST (or to no POST at all).
    FShownPost = post ? form : TFormSubmit();
    FHasShownPost = post;
    if (!url.isLocalFile() && !Shell::IsWebUrl(url.toString()))
        return false;
    // A POST carrying files goes to the engine, the only one that can read them.
    if (post && form.HasFiles)
        return false;
    if (DownloadOptions().Contains(TDownloadControlOption::DownloadButDontDisplay)) {
        if (post) {
            // The answer is read and dropped: nothing of it is shown.
            QNetworkReply* reply = SendPost(form);
            QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
            FHasShownPost = false;
        } else {
            FetchWithoutDisplay(url);
        }
        return true;
    }
    if (DownloadOptions().Contains(TDownloadControlOption::SuppressedMetaCharset)) {
        ShowWithoutMetaCharset(url, post ? &form : nullptr);
        return true;
    }
    return false;
}

QNetworkAccessManager* THostedWB::Network()
{
    if (!FNetwork)
        FNetwork = new QNetworkAccessManager(this);
    return FNetwork;
}

namespace {
// The body of a form's entries in its encoding type, in the form's character set.
QByteArray formBody(const THostedWB::TFormSubmit& form, QByteArray& contentType)
{
    QStringEncoder encoder(form.Charset.toLatin1().constData());
    if (!encoder.isValid())
        encoder = QStringEncoder(QStringEncoder::Utf8);
    const String type = form.EncType.toLower();
    QByteArray body;
    if (type == QLatin1String("multipart/form-data")) {
        const QByteArray boundary = "----QuilloryFormBoundary" + QByteArray::number(QDateTime::currentMSecsSinceEpoch(), 16);
        for (const auto& [name, value] : form.Entries) {
            QByteArray n = encoder.encode(name);
            n.replace('"', "%22");
            body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + n + "\"\r\n\r\n" +
                    QByteArray(encoder.encode(value)) + "\r\n";
        }
        body += "--" + boundary + "--\r\n";
        contentType = "multipart/form-data; boundary=" + boundary;
        return body;
    }
    if (type == QLatin1String("text/plain")) {
        for (const auto& [name, value] : form.Entries)
            body += QByteArray(encoder.encode(name)) + '=' + QByteArray(encoder.encode(value)) + "\r\n";
        contentType = "text/plain";
        return body;
    }
    // application/x-www-form-urlencoded: a space is "+", every byte but the unreserved ones "%XX".
    auto encode = [&](const String& text) {
        QByteArray out;
        for (const char c : QByteArray(encoder.encode(text))) {
            const unsigned char b = static_cast<unsigned char>(c);
            if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '*' || b == '-' ||
                b == '.' || b == '_')
                out += c;
            else if (b == ' ')
                out += '+';
            else
                out += '%' + QByteArray::number(b, 16).toUpper().rightJustified(2, '0');
        }
        return out;
    };
    for (const auto& [name, value] : form.Entries) {
        if (!body.isEmpty())
            body += '&';
        body += encode(name) + '=' + encode(value);
    }
    contentType = "application/x-www-form-urlencoded";
    return body;
}
}  // namespace

QNetworkReply* THostedWB::SendPost(const TFormSubmit& post)
{
    QByteArray type;
    const QByteArray body = formBody(post, type);
    QNetworkRequest request(post.Url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, type);
    return Network()->post(request, body);
}

void THostedWB::FetchWithoutDisplay(const QUrl& url)
{
    // A page of its own in the view's profile fetches the document and what it needs into the
    // engine's cache; nothing of it is shown, and it goes once it has loaded.
    auto* fetch = new QWebEnginePage(Page()->profile(), this);
    const TEngineDownloadSettings dl = EngineDownloadSettings(DownloadOptions());
    fetch->settings()->setAttribute(QWebEngineSettings::AutoLoadImages, dl.AutoLoadImages);
    fetch->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, dl.JavascriptEnabled);
    fetch->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
    QObject::connect(fetch, &QWebEnginePage::loadFinished, fetch, &QObject::deleteLater);
    fetch->load(url);
}

void THostedWB::ShowWithoutMetaCharset(const QUrl& url, const TFormSubmit* post, const String& chosen)
{
    const quint64 serial = ++FLoadSerial;
    FReadyState = 1;
    QNetworkReply* reply;
    if (post) {
        reply = SendPost(*post);
    } else {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        reply = Network()->get(request);
    }
    const bool wasPost = post;
    QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, url, serial, wasPost, chosen] {
        reply->deleteLater();
        // A newer navigation started meanwhile: this page is not wanted any more.
        if (FDestroying || serial != FLoadSerial)
            return;
        const QMimeDatabase mimes;
        const String type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        const QMimeType mime = type.isEmpty() ? mimes.mimeTypeForFile(url.path(), QMimeDatabase::MatchExtension)
                                              : mimes.mimeTypeForName(type.section(QLatin1Char(';'), 0, 0).trimmed());
        if (!wasPost && (reply->error() != QNetworkReply::NoError || !mime.inherits(QStringLiteral("text/html")))) {
            // Not an HTML page (or not read): the engine loads it as it is (its error page too).
            FPassNavigation = url;
            Navigate(url.toString(QUrl::FullyEncoded));
            return;
        }
        // The chosen character set, else the transport's, else the engine's default; never the
        // one the page's meta element declares (the type's set outranks it).
        String charset = chosen;
        const int at = type.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
        if (charset.isEmpty() && at >= 0)
            charset = type.mid(at + 8).section(QLatin1Char(';'), 0, 0).remove(QLatin1Char('"')).trimmed();
        if (charset.isEmpty())
            charset = Page()->settings()->defaultTextEncoding();
        if (charset.isEmpty())
            charset = QStringLiteral("windows-1252");
        LoadHtmlAt(reply->readAll(), QStringLiteral("text/html;charset=") + charset, reply->url());
    });
}

bool THostedWB::RefreshAllowed(int CmdID)
{
    QVariant out;
    Exec(HwbCmdGroup::CGID_Explorer, 39, 0, {}, out);
    return Exec(HwbCmdGroup::CGID_DocHostCommandHandler, Cardinal(CmdID), 0, {}, out) != S_OK;
}
