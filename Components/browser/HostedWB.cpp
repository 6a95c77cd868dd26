#include "Components/browser/HostedWB.h"
#include "Components/browser/HwbEngine.h"
#include "Components/browser/HwbLibs.h"
#include "Components/browser/HwbTools.h"
#include "platform/rtl/TextEncoding.h"
#include "platform/win/Shell.h"
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QPointer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineFindTextResult>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <QWheelEvent>
#include <memory>
#include <utility>

namespace {

// Chromium refuses data URLs longer than this; setContent turns the text into one.
constexpr qsizetype kMaxDataUrl = 2 * 1024 * 1024;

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

String jsStringLiteral(const String& text)
{
    QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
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

TShiftState shiftFromModifiers(Qt::KeyboardModifiers m)
{
    TShiftState s = 0;
    if (m & Qt::ShiftModifier)
        s |= ssShift;
    if (m & Qt::AltModifier)
        s |= ssAlt;
    if (m & Qt::ControlModifier)
        s |= ssCtrl;
    return s;
}

// The answer of an asynchronous engine call (script result, page source, search result). The
// engine may call back after the caller stopped waiting (time-out, destruction) or while the page is
// being destroyed, so the callback and the caller share this state: the callback never writes into
// the caller's stack frame, which by then belongs to another call.
template <typename T>
struct TAsyncAnswer {
    T value{};
    bool done = false;
    QPointer<QEventLoop> loop;
    void Set(const T& v)
    {
        value = v;
        done = true;
        if (loop)
            loop->quit();
    }
};

template <typename T>
using TAsyncAnswerPtr = std::shared_ptr<TAsyncAnswer<T>>;

// Processes events until the answer arrived, the time-out passed or `owner` is destroyed. Answers
// true when the answer arrived.
template <typename T>
bool waitForAnswer(const TAsyncAnswerPtr<T>& answer, QObject* owner, int timeoutMs)
{
    if (answer->done)
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(owner, &QObject::destroyed, &loop, &QEventLoop::quit);
    answer->loop = &loop;
    deadline.start(timeoutMs);
    loop.exec();
    answer->loop = nullptr;
    return answer->done;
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

}  // namespace

// ------------------------------------------------------------------------------------------------
// The engine's page: navigation requests, dialogs and console lines go to the component.

class THwbPage : public QWebEnginePage {
public:
    explicit THwbPage(THwb* owner) : QWebEnginePage(QWebEngineProfile::defaultProfile(), nullptr), FOwner(owner) {}
    THwb* FOwner;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (FOwner->FDestroying)
            return false;
        // Our own string documents arrive as data URLs (the engine lets no page navigate its main
        // frame to one); they raise no navigation event.
        if (isMainFrame && FOwner->FInternalLoads > 0 && url.scheme() == QLatin1String("data")) {
            --FOwner->FInternalLoads;
            return true;
        }
        if (isMainFrame && IsReload(url, type)) {
            auto* wb = dynamic_cast<THostedWB*>(FOwner);
            return !wb || wb->RefreshAllowed(2300);
        }
        return FOwner->RaiseBeforeNavigate(url, String(), isMainFrame);
    }

    // A reload of the page: F5, the context menu and Refresh come as a reload; a script's
    // location.reload() without a user gesture comes as a client redirect to the page's own
    // address.
    bool IsReload(const QUrl& target, NavigationType type) const
    {
        if (type == NavigationTypeReload)
            return true;
        if (type != NavigationTypeRedirect)
            return false;
        const QUrl to = target.adjusted(QUrl::RemoveFragment);
        return to == url().adjusted(QUrl::RemoveFragment) || to == requestedUrl().adjusted(QUrl::RemoveFragment);
    }

    void javaScriptAlert(const QUrl&, const QString& msg) override
    {
        if (auto* wb = dynamic_cast<THostedWB*>(FOwner))
            wb->JsAlert(msg);
    }

    bool javaScriptConfirm(const QUrl&, const QString& msg) override
    {
        auto* wb = dynamic_cast<THostedWB*>(FOwner);
        return wb && wb->JsConfirm(msg);
    }

    bool javaScriptPrompt(const QUrl&, const QString& msg, const QString& defaultValue, QString* result) override
    {
        auto* wb = dynamic_cast<THostedWB*>(FOwner);
        return wb && wb->JsPrompt(msg, defaultValue, result);
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override
    {
        if (level != ErrorMessageLevel)
            return;
        if (auto* wb = dynamic_cast<THostedWB*>(FOwner))
            wb->JsConsoleError(message, lineNumber, sourceID);
    }
};

// The engine's view: its context menu and key handling go through the container site.
class THwbView : public QWebEngineView {
public:
    explicit THwbView(TCustomHostedWB* owner) : FOwner(owner)
    {
        SetWindowClassStr(this, HwbWindowClass::DocObjectView);
    }
    TCustomHostedWB* FOwner;

    // The document window (the widget that renders the page and takes keys and wheel turns).
    QWidget* DocumentWindow() const { return focusProxy(); }

protected:
    void contextMenuEvent(QContextMenuEvent* e) override
    {
        const QWebEngineContextMenuRequest* req = lastContextMenuRequest();
        Cardinal kind = 0;
        if (req) {
            if (!req->linkUrl().isEmpty())
                kind = 5;
            else if (req->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage)
                kind = 1;
            else if (req->isContentEditable())
                kind = 2;
            else if (!req->selectedText().isEmpty())
                kind = 4;
        }
        TContextMenuAnswer answer{};
        FOwner->ShowContextMenu(kind, e->globalPos(), page(), nullptr, &answer);
        if (answer == TContextMenuAnswer::EngineDefault)
            QWebEngineView::contextMenuEvent(e);
    }

    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::ChildPolished) {
            if (QWidget* doc = focusProxy(); doc && GetWindowClassStr(doc) != QLatin1String(HwbWindowClass::Server)) {
                SetWindowClassStr(doc, HwbWindowClass::Server);
                doc->installEventFilter(this);
            }
        }
        return QWebEngineView::event(e);
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) {
            auto* ke = static_cast<QKeyEvent*>(e);
            THwbKeyMsg msg{WM_KEYDOWN, VirtualKeyFromQt(ke->key()), shiftFromModifiers(ke->modifiers())};
            if (FOwner->TranslateAccelerator(msg) == S_OK)
                return true;
            // The engine binds no refresh key of its own; F5 refreshes through the veto.
            if (ke->key() == Qt::Key_F5 && ke->modifiers() == Qt::NoModifier) {
                FOwner->Refresh();
                return true;
            }
        }
        return QWebEngineView::eventFilter(watched, e);
    }
};

// Per-page request interceptor: the owner's URL translation and its own user agent.
class THwbInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    explicit THwbInterceptor(TCustomHostedWB* owner) : FOwner(owner) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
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

private:
    TCustomHostedWB* FOwner;
};

// ------------------------------------------------------------------------------------------------
// THwb

THwb::THwb(TComponent* AOwner) : TWinControl(AOwner)
{
    installLinkSchemeHandlers();
    THwbControl::Instance();
    FBaseFolder = QCoreApplication::applicationDirPath();
    SetTabStop(true);
}

THwb::~THwb()
{
    FDestroying = true;
    if (FView) {
        FView->setPage(nullptr);
        delete FView;
    }
    delete FPage;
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
        OnBeforeNavigate2(this, isMainFrame ? nullptr : static_cast<QObject*>(FPage), vUrl, flags, target, post,
                          headers, cancel);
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

void THwb::LoadContent(const QByteArray& bytes, const QString& mimeType)
{
    if (!FHasDocument) {
        Navigate(QStringLiteral("about:blank"));
        if (FLastNavigateStarted) {
            FPendingContent = bytes;
            FPendingContentType = mimeType;
            FPendingContentSerial = FLoadSerial;
            FHasPendingContent = true;
            return;
        }
    }
    LoadHtml(bytes, mimeType);
}

void THwb::LoadHtml(const QByteArray& bytes, const QString& mimeType)
{
    const QUrl base = QUrl::fromLocalFile(QDir(FBaseFolder).absolutePath() + QLatin1Char('/'));
    ++FLoadSerial;
    FHasPendingContent = false;
    FPendingContent.clear();
    ++FInternalLoads;
    FReadyState = 1;
    const qsizetype dataUrlSize = 5 + mimeType.size() + 1 + percentEncodedSize(bytes);
    if (dataUrlSize < kMaxDataUrl) {
        FHasPendingWrite = false;
        FPage->setContent(bytes, mimeType, base);
        return;
    }
    // Too large for one data URL: an empty page with the same base takes the text through the
    // document's own writer, so relative links still resolve against the program folder.
    FPendingWrite = mimeType.contains(QLatin1String("UTF-8"), Qt::CaseInsensitive) ? QString::fromUtf8(bytes)
                                                                                   : DecodeTextFile(bytes);
    FPendingWriteSerial = FLoadSerial;
    FHasPendingWrite = true;
    FPage->setHtml(QString(), base);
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
            const String script = QStringLiteral("document.open();document.write(") + jsStringLiteral(text) +
                                  QStringLiteral(");document.close();true");
            QPointer<THwbPage> page = FPage;
            const quint64 serial = FLoadSerial;
            FPage->runJavaScript(script, QWebEngineScript::MainWorld, [this, page, serial](const QVariant&) {
                // The page lives as long as this component; it may answer while being destroyed.
                if (!page || FDestroying || serial != FLoadSerial)
                    return;
                FReadyState = 4;
                FHasDocument = true;
                if (OnDownloadComplete)
                    OnDownloadComplete(this);
                if (OnDocumentComplete)
                    OnDocumentComplete(this, nullptr, LocationURL());
            });
            return;
        }
    }
    FReadyState = 4;
    FHasDocument = true;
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
            LoadHtml(bytes, FPendingContentType);
    }
}

// ------------------------------------------------------------------------------------------------
// TCustomHostedWB

TCustomHostedWB::TCustomHostedWB(TComponent* AOwner) : THwb(AOwner), THostSite(this, this)
{
    FPage = new THwbPage(this);
    FView = new THwbView(this);
    FView->setPage(FPage);
    auto* interceptor = new THwbInterceptor(this);
    interceptor->setParent(FPage);
    FPage->setUrlRequestInterceptor(interceptor);
    QObject::connect(FPage, &QWebEnginePage::loadStarted, this, [this] { PageLoadStarted(); });
    QObject::connect(FPage, &QWebEnginePage::loadFinished, this, [this](bool ok) { PageLoadFinished(ok); });
    QObject::connect(FPage, &QWebEnginePage::titleChanged, this, [this](const QString& t) {
        if (OnTitleChange)
            OnTitleChange(this, t);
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
            wb->NewWindowRequested(r.requestedUrl(), r.isUserInitiated());
    });
}

TCustomHostedWB::~TCustomHostedWB()
{
    FDestroying = true;
    TakeBackRegistryUserAgent();
    if (FPage)
        FPage->setUrlRequestInterceptor(nullptr);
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

void TCustomHostedWB::AmbientPropertyChanged(int) {}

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

void TCustomHostedWB::SetFocusToBody()
{
    if (Document() && Page())
        Page()->runJavaScript(QStringLiteral("document.body && document.body.focus();"), QWebEngineScript::MainWorld);
}

void TCustomHostedWB::SetFocusToParent()
{
    if (!HandleAllocated())
        return;
    if (QWidget* parent = Handle()->parentWidget())
        parent->setFocus(Qt::OtherFocusReason);
}

// ------------------------------------------------------------------------------------------------
// THostedWB

THostedWB::THostedWB(TComponent* AOwner) : TCustomHostedWB(AOwner)
{
    FAbout = QStringLiteral("Hosted browser view over Qt WebEngine");
    FOnSetUserAgent = [this](String& ua) { return ProvideUserAgent(ua); };
}

THostedWB::~THostedWB() { FDestroying = true; }

void THostedWB::Loaded()
{
    TCustomHostedWB::Loaded();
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
    return LoadFromStream(&f);
}

bool THostedWB::Wait(Cardinal TimeOut)
{
    if (!HandleAllocated())
        return true;
    const Cardinal start = nowTicks();
    bool cancel = false;
    while (!FDestroying && ReadyState() != 4) {
        if (OnBusyWait)
            OnBusyWait(this, start, TimeOut, cancel);
        if (cancel || (TimeOut != 0 && nowTicks() - start > TimeOut))
            return false;
        if (QCoreApplication::closingDown())
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QVariant THostedWB::EvaluateScript(const String& expression, int timeoutMs)
{
    if (!Page())
        return {};
    auto answer = std::make_shared<TAsyncAnswer<QVariant>>();
    Page()->runJavaScript(expression, QWebEngineScript::MainWorld, [answer](const QVariant& v) { answer->Set(v); });
    waitForAnswer(answer, this, timeoutMs);
    return answer->value;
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

namespace {
bool trigger(THwbPage* page, bool hasDocument, QWebEnginePage::WebAction action)
{
    if (!page || !hasDocument)
        return false;
    page->triggerAction(action);
    return true;
}
}  // namespace

bool THostedWB::Cut() { return trigger(Page(), Document(), QWebEnginePage::Cut); }
bool THostedWB::Copy() { return trigger(Page(), Document(), QWebEnginePage::Copy); }
bool THostedWB::Paste() { return trigger(Page(), Document(), QWebEnginePage::Paste); }
bool THostedWB::Undo() { return trigger(Page(), Document(), QWebEnginePage::Undo); }
bool THostedWB::Redo() { return trigger(Page(), Document(), QWebEnginePage::Redo); }
bool THostedWB::SelectAll() { return trigger(Page(), Document(), QWebEnginePage::SelectAll); }
bool THostedWB::ClearSelection() { return trigger(Page(), Document(), QWebEnginePage::Unselect); }

bool THostedWB::Delete()
{
    if (!Page() || !Document())
        return false;
    Page()->runJavaScript(QStringLiteral("document.execCommand('delete')"), QWebEngineScript::MainWorld);
    return true;
}

void THostedWB::SetZoomPercent(int value)
{
    if (value == FZoomPercent)
        return;
    // The engine's zoom range is 25 % to 500 %.
    FZoomPercent = std::clamp(value, 25, 500);
    if (Page())
        Page()->setZoomFactor(FZoomPercent / 100.0);
    if (OnZoomPercentChange)
        OnZoomPercentChange(this, Cardinal(Page() ? qRound(Page()->zoomFactor() * 100) : FZoomPercent));
}

int THostedWB::SearchNextText(const String& Value, TSearchDirection Direction, bool AutoSelect)
{
    Q_UNUSED(AutoSelect);
    if (Value.compare(FSearchText, Qt::CaseInsensitive) != 0) {
        FSearchText = Value;
        FHTMLChar = 0;
    }
    if (Value.isEmpty() || !Document() || !Page())
        return 1;
    // The engine wraps around at the end; a hit that does not move on in the search direction is
    // the end of the text.
    auto answer = std::make_shared<TAsyncAnswer<std::pair<int, int>>>();
    Page()->findText(Value,
                     Direction == TSearchDirection::sdUp ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags(),
                     [answer](const QWebEngineFindTextResult& r) { answer->Set({r.numberOfMatches(), r.activeMatch()}); });
    QPointer<QObject> self(this);
    waitForAnswer(answer, this, 10000);
    if (!self || FDestroying)
        return 1;
    const auto [matches, active] = answer->value;
    const int last = FHTMLChar;
    const bool sameDirection = last != 0 && FLastSearchDirection == Direction;
    bool found = matches > 0;
    if (found && sameDirection)
        found = Direction == TSearchDirection::sdDown ? active > (last >> 1) : active < (last >> 1);
    int result = 1;
    if (found) {
        result |= 4;
        FHTMLChar = active << 1 | 1;
    } else {
        FHTMLChar = 0;
        if (FLastSearchDirection == Direction)
            result |= 2;
    }
    FLastSearchDirection = Direction;
    return result;
}

bool THostedWB::DialogAllowed(const String& oldCaption, String& caption)
{
    if (OnShowDialog)
        OnShowDialog(this, View(), 0, oldCaption, DialogBoxes.NewCaption, DialogBoxes.DisableAll);
    if (DialogBoxes.DisableAll)
        return false;
    caption = DialogBoxes.ReplaceCaption && !DialogBoxes.NewCaption.isEmpty() ? DialogBoxes.NewCaption : oldCaption;
    return true;
}

void THostedWB::JsAlert(const String& msg)
{
    HRESULT answer = 0;
    // MB_OK | MB_ICONWARNING, as the engine asks for an alert.
    if (ShowMessage(msg, QStringLiteral("Message from webpage"), 0x30, String(), 0, answer) == S_OK)
        return;
    String caption;
    if (FSilent || !DialogAllowed(QStringLiteral("Message from webpage"), caption))
        return;
    QMessageBox::warning(View(), caption, msg);
}

bool THostedWB::JsConfirm(const String& msg)
{
    HRESULT answer = 0;
    // MB_OKCANCEL | MB_ICONQUESTION; the answer is IDOK (1) or IDCANCEL (2).
    if (ShowMessage(msg, QStringLiteral("Message from webpage"), 0x21, String(), 0, answer) == S_OK)
        return answer == 1;
    String caption;
    if (FSilent || !DialogAllowed(QStringLiteral("Message from webpage"), caption))
        return false;
    return QMessageBox::question(View(), caption, msg, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

bool THostedWB::JsPrompt(const String& msg, const String& defaultValue, String* result)
{
    String caption;
    if (FSilent || !DialogAllowed(QStringLiteral("Explorer User Prompt"), caption))
        return false;
    bool ok = false;
    const String text = QInputDialog::getText(View(), caption, msg, QLineEdit::Normal, defaultValue, &ok);
    if (ok && result)
        *result = text;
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
    Exec(HwbCmdGroup::CGID_DocHostCommandHandler, 40, 0, event, out);
}

void THostedWB::NewWindowRequested(const QUrl& url, bool userInitiated)
{
    if (!RaiseBeforeNavigate(url, QStringLiteral("_blank"), true))
        return;
    // Only a web page the user clicked goes to the desktop: never another scheme (files, desktop
    // entries, custom handlers) and never a window a script opened on its own.
    if (userInitiated && Shell::IsWebUrl(url.toString()))
        Shell::OpenDocument(url.toString(QUrl::FullyEncoded));
}

bool THostedWB::RefreshAllowed(int CmdID)
{
    QVariant out;
    Exec(HwbCmdGroup::CGID_Explorer, 39, 0, {}, out);
    return Exec(HwbCmdGroup::CGID_DocHostCommandHandler, Cardinal(CmdID), 0, {}, out) != S_OK;
}

// ------------------------------------------------------------------------------------------------
// Mouse wheel fix

namespace {
THwbMouseHook* gMouseHook = nullptr;
}

THwbMouseHook::THwbMouseHook() { qApp->installEventFilter(this); }

THwbMouseHook::~THwbMouseHook()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

THwbMouseHook* THwbMouseHook::Acquire()
{
    if (!gMouseHook) {
        gMouseHook = new THwbMouseHook();
        gMouseHook->FActiveFormOnly = false;
    }
    ++gMouseHook->FRefCount;
    return gMouseHook;
}

void THwbMouseHook::Release()
{
    if (gMouseHook && --gMouseHook->FRefCount <= 0) {
        delete gMouseHook;
        gMouseHook = nullptr;
    }
}

bool THwbMouseHook::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel || !watched->isWidgetType())
        return false;
    auto* under = static_cast<QWidget*>(watched);
    const QPoint pt = static_cast<QWheelEvent*>(event)->globalPosition().toPoint();
    bool handled = false;
    if (OnMouseWheel)
        OnMouseWheel(pt, under, handled);
    if (FActiveFormOnly && under->window())
        handled = under->window() != QApplication::activeWindow();
    QWidget* focused = QApplication::focusWidget();
    if (handled || !focused)
        return false;
    const String embedding = QString::fromLatin1(HwbWindowClass::Embedding);
    QWidget* underBrowser = FindParentWindowByClass(under, embedding);
    if (!underBrowser)
        return false;
    QWidget* focusedBrowser = FindParentWindowByClass(focused, embedding);
    const bool outerViewFocused = GetWindowClassStr(focused) == QLatin1String(HwbWindowClass::DocObjectView);
    if (underBrowser != focusedBrowser || outerViewFocused) {
        under->setFocus(Qt::MouseFocusReason);
        return true;
    }
    return false;
}

void TMouseWheelFix::SetActive(bool value)
{
    if (value == FActive)
        return;
    FActive = value;
    if (value) {
        THwbMouseHook* hook = THwbMouseHook::Acquire();
        hook->OnMouseWheel = OnMouseWheel;
        hook->FActiveFormOnly = FActiveFormOnly;
    } else {
        THwbMouseHook::Release();
    }
}

void TMouseWheelFix::SetActiveFormOnly(bool value)
{
    FActiveFormOnly = value;
    if (FActive && gMouseHook)
        gMouseHook->FActiveFormOnly = value;
}

THwbControl* THwbControl::Instance()
{
    static THwbControl* control = [] {
        auto* c = new THwbControl();
        c->MouseWheelFix.SetActive(true);
        return c;
    }();
    return control;
}
