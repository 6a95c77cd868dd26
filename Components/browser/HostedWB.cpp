#include "Components/browser/HostedWB.h"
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
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QColorDialog>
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
#include <QLocale>
#include <QPrintDialog>
#include <QPageSetupDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPaintEngine>
#include <QWebEngineContextMenuRequest>
#include <QWindow>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineFindTextResult>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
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
// An HTML page whose data URL would be longer than this goes in through the document's writer: the
// engine copies a data URL over and over on the window's thread while it navigates to it (a result
// page of 1.8 MB as a data URL held the window for half a second to a second and a half).
constexpr qsizetype kSmallDataUrl = 64 * 1024;

// The key messages the document window reflects to the component, with Alt held too.
constexpr UINT CN_SYSKEYDOWN = UINT(CN_BASE) + UINT(WM_SYSKEYDOWN);
constexpr UINT CN_SYSKEYUP = UINT(CN_BASE) + UINT(WM_SYSKEYUP);

// A page's call of moveTo, moveBy, resizeTo or resizeBy, reported by the main-world stand-ins on
// the page's console as this mark, the kind (0 to 3) and the two arguments as the engine took them.
const QLatin1String kWindowServiceMark("quillory-window-service:");
const QLatin1String kWindowOpenMark("quillory-window-open:");
// ShowUI's kind of user interface for a document being browsed, and ShowHelp's command to show a
// help topic.
constexpr Cardinal DOCHOSTUITYPE_BROWSE = 0;
constexpr Cardinal HH_DISPLAY_TOPIC = 0;
constexpr WPARAM kCreateShortcutCommand = 284;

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

// Milliseconds since the system started (the monotonic clock), as a tick count.
Cardinal SystemTicks() { return Cardinal(QDeadlineTimer::current().deadline()); }

}  // namespace

// ------------------------------------------------------------------------------------------------
// The engine's page: navigation requests, dialogs and console lines go to the component.

class THwbPage : public QWebEnginePage {
public:
    explicit THwbPage(THwb* owner) : QWebEnginePage(QWebEngineProfile::defaultProfile(), nullptr), FOwner(owner)
    {
        // A navigation that ended without becoming the page (stopped, refused) leaves the page it
        // was asked from.
        QObject::connect(this, &QWebEnginePage::loadFinished, this,
                         [this] { FLastMainNavigation = history()->currentItem().url(); });
    }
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
            FLastMainNavigation = url;
            return true;
        }
        auto* wb = dynamic_cast<THostedWB*>(FOwner);
        // A server's redirect of the page asked for: the owner hears of it only when it asked to
        // (EnableRedirectNotification), and may stop it there.
        if (isMainFrame && type == NavigationTypeRedirect && IsServerRedirect()) {
            if (wb && wb->HostFlag(TUserInterfaceOption::EnableRedirectNotification)
                && !FOwner->RaiseBeforeNavigate(url, String(), true))
                return false;
            FLastMainNavigation = url;
            return true;
        }
        if (isMainFrame && IsReload(url, type)) {
            if (wb && !wb->RefreshAllowed(2300))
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
        if (!FOwner->RaiseBeforeNavigate(url, String(), isMainFrame))
            return false;
        // Some download options take the page's load over (fetched without being shown, or read
        // again without its own character set).
        if (isMainFrame && wb && wb->TakeOverNavigation(url))
            return false;
        if (isMainFrame)
            FLastMainNavigation = url;
        return true;
    }

    // The main frame's navigation the engine was last allowed to start (or to be redirected to).
    QUrl FLastMainNavigation;

    // A redirect arrives for a new navigation of a script or a refresh (the page that asked is the
    // current history entry by then) and for a server's answer to the navigation in progress
    // (which never became a history entry).
    bool IsServerRedirect()
    {
        return !FLastMainNavigation.isEmpty() && history()->currentItem().url() != FLastMainNavigation;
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

    // A file field asks for files: the host's dialog handling decides, as for every dialog of the
    // page (the engine's own file dialog would bypass it).
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override
    {
        auto* wb = dynamic_cast<THostedWB*>(FOwner);
        return wb && !FOwner->FDestroying ? wb->ChooseFiles(mode, oldFiles, acceptedMimeTypes) : QStringList();
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override
    {
        if (level == InfoMessageLevel && message.startsWith(kWindowOpenMark)) {
            const QJsonArray a = QJsonDocument::fromJson(message.mid(kWindowOpenMark.size()).toUtf8()).array();
            auto* site = dynamic_cast<TCustomHostedWB*>(FOwner);
            if (site && a.size() == 3)
                site->WindowOpenReported({QUrl(a[0].toString()), a[1].toString(), a[2].toString()});
            return;
        }
        if (level == InfoMessageLevel && message.startsWith(kWindowServiceMark)) {
            if (auto* site = dynamic_cast<TCustomHostedWB*>(FOwner))
                WindowService(site, message.mid(kWindowServiceMark.size()));
            return;
        }
        if (level != ErrorMessageLevel)
            return;
        if (auto* wb = dynamic_cast<THostedWB*>(FOwner))
            wb->JsConsoleError(message, lineNumber, sourceID);
    }

    // "kind,x,y" of a window-service call the page made.
    static void WindowService(TCustomHostedWB* site, const QString& call)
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
    // The object whose signal the view is handling now: while the view reports the end of a print,
    // the engine's print worker, which lives on the thread that painted.
    QObject* SignalSender() const { return sender(); }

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

    void resizeEvent(QResizeEvent* e) override
    {
        QWebEngineView::resizeEvent(e);
        FOwner->ResizeBorder(rect(), nullptr, false);
    }

    bool event(QEvent* e) override
    {
        // The window holding the view became active or inactive.
        if (e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate)
            FOwner->OnFrameWindowActivate(e->type() == QEvent::WindowActivate);
        if (e->type() == QEvent::ChildPolished) {
            // The engine makes a new document window whenever a page needs another renderer (a
            // page from the web after a local one): it adds and polishes the new window while the
            // old one is still the focus proxy, and hands the focus over only later. So the child
            // polished is the document window, not the focus proxy of the moment.
            auto* doc = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child());
            if (doc && !doc->isWindow() && GetWindowClassStr(doc) != QLatin1String(HwbWindowClass::Server)) {
                SetWindowClassStr(doc, HwbWindowClass::Server);
                doc->installEventFilter(this);
            }
            // The one dialog window the engine opens over the view by itself, with no hook of the
            // page to ask the host first: the colour chooser of a colour field. The host's dialog
            // handling sees it as it is shown.
            if (auto* chooser = qobject_cast<QColorDialog*>(doc))
                chooser->installEventFilter(this);
        }
        return QWebEngineView::event(e);
    }

    void dragEnterEvent(QDragEnterEvent* e) override
    {
        if (!FOwner->HostDrag(e))
            QWebEngineView::dragEnterEvent(e);
    }
    void dragMoveEvent(QDragMoveEvent* e) override
    {
        if (!FOwner->HostDrag(e))
            QWebEngineView::dragMoveEvent(e);
    }
    void dragLeaveEvent(QDragLeaveEvent* e) override
    {
        if (!FOwner->HostDrag(e))
            QWebEngineView::dragLeaveEvent(e);
    }
    void dropEvent(QDropEvent* e) override
    {
        if (!FOwner->HostDrag(e))
            QWebEngineView::dropEvent(e);
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Show && qobject_cast<QColorDialog*>(watched)) {
            if (auto* wb = dynamic_cast<THostedWB*>(FOwner); wb && !FOwner->Destroying())
                wb->EngineDialogShown(static_cast<QWidget*>(watched));
            return false;
        }
        // A drag the document window itself receives goes to the host's drop target first.
        if ((e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove || e->type() == QEvent::DragLeave
             || e->type() == QEvent::Drop)
            && FOwner->HostDrag(e))
            return true;
        // The document window takes the focus: the engine's user interface is active (ShowUI, the
        // document window activated); it loses it: inactive again.
        if (e->type() == QEvent::FocusIn && watched == DocumentWindow()) {
            FOwner->ShowUI(DOCHOSTUITYPE_BROWSE);
            FOwner->OnDocWindowActivate(true);
        }
        if (e->type() == QEvent::FocusOut && watched == DocumentWindow()) {
            FOwner->HideUI();
            FOwner->OnDocWindowActivate(false);
        }
        if (e->type() == QEvent::KeyPress) {
            auto* ke = static_cast<QKeyEvent*>(e);
            // The document window is no control of ours, so its keys pass the application's
            // message hooks here, before the engine acts on them, as every key of the program's
            // own windows does: while a skinned menu is open the keys are the menu's, and Tab or
            // Enter must not move or press anything in the page behind it.
            const bool alt = (ke->modifiers() & Qt::AltModifier) && !(ke->modifiers() & Qt::ControlModifier);
            TMessage hookMsg{UINT(alt ? WM_SYSKEYDOWN : WM_KEYDOWN), WPARAM(VirtualKeyFromQt(ke->key(), ke->modifiers())),
                             alt ? KF_ALTDOWN_LPARAM : 0, 0};
            if (Application && FOwner->HandleAllocated() && Application->FilterMessage(FOwner->Handle(), hookMsg))
                return true;
            THwbKeyMsg msg{WM_KEYDOWN, VirtualKeyFromQt(ke->key(), ke->modifiers()), shiftFromModifiers(ke->modifiers())};
            if (FOwner->TranslateAccelerator(msg) == S_OK)
                return true;
            // Then the key is reflected to the component, whose window procedure may keep it from
            // the page.
            if (ReflectKey(ke, true))
                return true;
            // F1 asks the host for help; a host that gave it (S_OK) keeps the key from the page.
            if (ke->key() == Qt::Key_F1 && ke->modifiers() == Qt::NoModifier
                && FOwner->ShowHelp(String(), HH_DISPLAY_TOPIC, 0, QCursor::pos()) == S_OK)
                return true;
            // The engine binds no refresh key of its own; F5 refreshes through the veto.
            if (ke->key() == Qt::Key_F5 && ke->modifiers() == Qt::NoModifier) {
                FOwner->Refresh();
                return true;
            }
        }
        if (e->type() == QEvent::KeyRelease && ReflectKey(static_cast<QKeyEvent*>(e), false))
            return true;
        if (e->type() == QEvent::MouseButtonPress && FOwner->HandleAllocated()) {
            // The document window tells its parent of a left or right button pressed in it, at the
            // parent's client point.
            auto* me = static_cast<QMouseEvent*>(e);
            auto* w = static_cast<QWidget*>(watched);
            const UINT button = me->button() == Qt::LeftButton    ? UINT(WM_LBUTTONDOWN)
                                : me->button() == Qt::RightButton ? UINT(WM_RBUTTONDOWN)
                                                                  : 0u;
            if (button && FOwner->Handle()->isAncestorOf(w)) {
                SetKeyStateFromModifiers(me->modifiers());
                const QPoint p = w->mapTo(FOwner->Handle(), me->position().toPoint());
                FOwner->Perform(WM_PARENTNOTIFY, WPARAM(button), MakeLParam(p.x(), p.y()));
            }
        }
        return QWebEngineView::eventFilter(watched, e);
    }

    // A key of the document as the reflected key message (CN_KEYDOWN, CN_KEYUP; the system forms
    // with Alt): the key data holds the scan code (bits 16 to 23), Alt (bit 29), the previous
    // state (bit 30) and the transition (bit 31). True when the component kept the key from the
    // page (a non-zero result).
    bool ReflectKey(QKeyEvent* ke, bool down)
    {
        const int vk = VirtualKeyFromQt(ke->key(), ke->modifiers());
        if (vk == 0)
            return false;
        SetKeyStateFromModifiers(ke->modifiers());
        const bool alt = (ke->modifiers() & Qt::AltModifier) && !(ke->modifiers() & Qt::ControlModifier);
        LPARAM keyData = 1 | (LPARAM(KeyScanCode(ke)) << 16);
        if (alt)
            keyData |= KF_ALTDOWN_LPARAM;
        if (!down || ke->isAutoRepeat())
            keyData |= LPARAM(1) << 30;
        if (!down)
            keyData |= LPARAM(1u << 31);
        const UINT msg = down ? (alt ? CN_SYSKEYDOWN : UINT(CN_KEYDOWN)) : (alt ? CN_SYSKEYUP : UINT(CN_KEYUP));
        return FOwner->Perform(msg, WPARAM(vk), keyData) != 0;
    }

    // The X server's key codes are the kernel's input codes plus 8, and those are the PC
    // keyboard's scan codes for its keys. 0 where the window system gives none.
    static int KeyScanCode(const QKeyEvent* ke)
    {
        const quint32 code = ke->nativeScanCode();
        return code >= 8 ? int((code - 8) & 0xFF) : 0;
    }
};

// Per-page request interceptor: the owner's URL translation and its own user agent.
class THwbInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    explicit THwbInterceptor(TCustomHostedWB* owner) : FOwner(owner) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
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

private:
    TCustomHostedWB* FOwner;
};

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
    FPage->runJavaScript(script, QWebEngineScript::MainWorld, [this, page, serial, text, from, n, last](const QVariant&) {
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
    FPage->setUrlRequestInterceptor(interceptor);
    QObject::connect(FPage, &QWebEnginePage::loadStarted, this, [this] {
        // A script error's answer stopped the scripts of the page before; the new one runs its own.
        FPageScriptsStopped = false;
        ApplyPageSettings();
        PageLoadStarted();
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
        Page()->runJavaScript(QStringLiteral("document.body && document.body.focus();"), QWebEngineScript::MainWorld);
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

namespace {
// The document window's commands (its menu's numbers) that are the engine's page actions.
constexpr std::pair<int, QWebEnginePage::WebAction> kServerCommands[] = {
    {15, QWebEnginePage::Copy},          {16, QWebEnginePage::Cut},       {26, QWebEnginePage::Paste},
    {29, QWebEnginePage::Redo},          {31, QWebEnginePage::SelectAll}, {43, QWebEnginePage::Undo},
    {2139, QWebEnginePage::ViewSource},  {2282, QWebEnginePage::Back},    {2283, QWebEnginePage::Forward},
    {2300, QWebEnginePage::Reload},
};
bool StandardCommandAction(int cmdID, QWebEnginePage::WebAction& action);
}  // namespace

bool THostedWB::ReflectedKey(const TKeyHandler& handler, TMessage& Message)
{
    if (!handler)
        return false;
    auto key = std::uint16_t(Message.WParam);
    handler(this, key, std::uint16_t((Message.LParam >> 16) & 0xFF), KeyDataToShiftState(Message.LParam));
    Message.WParam = key;
    if (key != 0)
        return false;
    Message.Result = 1;
    return true;
}

void THostedWB::WndProc(TMessage& Message)
{
    QPointer<THostedWB> self(this);
    bool pass = true;
    switch (Message.Msg) {
    case WM_CLOSE:
        if (OnCloseQuery) {
            bool canClose = true;
            OnCloseQuery(this, canClose);
            pass = canClose;
        }
        break;
    case CN_KEYDOWN:
    case CN_SYSKEYDOWN:
        pass = !ReflectedKey(OnKeyDown, Message);
        break;
    case CN_KEYUP:
    case CN_SYSKEYUP:
        pass = !ReflectedKey(OnKeyUp, Message);
        break;
    default:
        break;
    }
    if (!self)
        return;
    if (pass) {
        TCustomHostedWB::WndProc(Message);
        if (!self)
            return;
        PassedMessage(Message);
        if (!self)
            return;
    }
    // Enter goes on to the page (a form submits).
    if (EnableMessageHandler && Message.Msg == CN_KEYDOWN && Message.WParam == VK_RETURN)
        Message.Result = 0;
    if (OnMessage) {
        bool handled = (Message.Result & 0xFF) != 0;
        OnMessage(this, Message, handled);
        if (!self)
            return;
        Message.Result = handled ? 1 : 0;
    }
    if (OnClick && Message.Msg == WM_PARENTNOTIFY && (Message.WParam == WM_LBUTTONDOWN || Message.WParam == WM_RBUTTONDOWN)) {
        const bool left = Message.WParam == WM_LBUTTONDOWN;
        TShiftState shift = left ? ssLeft : ssRight;
        if (GetKeyState(VK_SHIFT) < 0)
            shift |= ssShift;
        if (GetKeyState(VK_CONTROL) < 0)
            shift |= ssCtrl;
        if (GetKeyState(VK_MENU) < 0)
            shift |= ssAlt;
        OnClick(this, left ? mbLeft : mbRight, shift, XFromLParam(Message.LParam), YFromLParam(Message.LParam));
    }
    // The component wants the character messages (a dialog holding it leaves them to the page).
    if (Message.Msg == WM_GETDLGCODE)
        Message.Result = DLGC_WANTCHARS;
}

void THostedWB::PassedMessage(TMessage& Message)
{
    if (!HandleAllocated() || FDestroying)
        return;
    switch (Message.Msg) {
    case WM_CLOSE:
        // The window procedure's default: the component's own window closes (one of its own, not
        // one inside a form, which closes its form instead).
        if (Handle()->isWindow())
            Handle()->hide();
        return;
    case WM_COMMAND:
        // The window's command to put a shortcut to the page on the desktop.
        if (Message.LParam == 0 && (Message.WParam & 0xFFFF) == kCreateShortcutCommand) {
            CreateDesktopShortcut();
            Message.Result = 0;
            return;
        }
        if (Message.LParam == 0 && Page())
            for (const auto& [command, action] : kServerCommands)
                if (command == int(Message.WParam & 0xFFFF)) {
                    Page()->triggerAction(action);
                    Message.Result = 0;
                    return;
                }
        return;
    case WM_SHOWWINDOW: {
        // The window's own visibility, not that of a parent window that hides it with its children.
        const bool shown = !Handle()->isHidden();
        if (shown == FWindowVisible)
            return;
        FWindowVisible = shown;
        TCustomHostedWB::SetVisible(shown);
        if (OnVisible)
            OnVisible(this, shown);
        return;
    }
    default:
        return;
    }
}

void THostedWB::InvokeIEServerCommand(int Cmd)
{
    if (HandleAllocated())
        Perform(WM_COMMAND, WPARAM(Cmd & 0xFFFF), 0);
}

Cardinal THostedWB::QueryStatusWB(int cmdID)
{
    if (!Page() || !Document())
        return 0;
    QWebEnginePage::WebAction action{};
    if (StandardCommandAction(cmdID, action)) {
        const QAction* a = Page()->action(action);
        return OLECMDF_SUPPORTED | (a->isEnabled() ? OLECMDF_ENABLED : 0) | (a->isChecked() ? OLECMDF_LATCHED : 0);
    }
    switch (cmdID) {
    case OleCmd::Delete:
    case OleCmd::Zoom:
    case OleCmd::GetZoomRange:
    case OleCmd::OpticalZoom:
    case OleCmd::OpticalGetZoomRange:
    case OleCmd::SaveAs:
    case OleCmd::Print:
    case OleCmd::PrintPreview:
    case OleCmd::PageSetup:
    case OleCmd::Properties:
        return OLECMDF_SUPPORTED | OLECMDF_ENABLED;
    default:
        return 0;
    }
}

HWND THostedWB::GetIEHandle(THwb* WebBrowser, const String& ClassName)
{
    if (!WebBrowser || !WebBrowser->HandleAllocated())
        return nullptr;
    auto firstChild = [](QWidget* w) -> QWidget* {
        for (QObject* o : w->children())
            if (auto* c = qobject_cast<QWidget*>(o); c && !c->isWindow())
                return c;
        return nullptr;
    };
    for (QWidget* w = firstChild(WebBrowser->Handle()); w; w = firstChild(w))
        if (QString::localeAwareCompare(GetWindowClassStr(w), ClassName) == 0)
            return w;
    return nullptr;
}

bool THostedWB::VariantIsObject(const QVariant& Value)
{
    return Value.metaType().flags().testFlag(QMetaType::PointerToQObject);
}

void THostedWB::Client2HostWin(int& CX, int& CY)
{
    const TCustomForm* form = GetParentForm(this);
    if (!form)
        return;
    CX += form->ClientWidth() - Width();
    CY += form->ClientHeight() - Height();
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

QVariant TCustomHostedWB::EvaluateScript(const String& expression, int timeoutMs)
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
bool commandOk(THostedWB* wb, int command)
{
    QVariant out;
    return wb->InvokeCMD(false, command, OleCmd::ExecOptDoDefault, {}, out) == S_OK;
}
}  // namespace

bool THostedWB::Cut() { return commandOk(this, OleCmd::Cut); }
bool THostedWB::Copy() { return commandOk(this, OleCmd::Copy); }
bool THostedWB::Paste() { return commandOk(this, OleCmd::Paste); }
bool THostedWB::Undo() { return commandOk(this, OleCmd::Undo); }
bool THostedWB::Redo() { return commandOk(this, OleCmd::Redo); }
bool THostedWB::SelectAll() { return commandOk(this, OleCmd::SelectAll); }
bool THostedWB::ClearSelection() { return commandOk(this, OleCmd::ClearSelection); }
bool THostedWB::Delete() { return commandOk(this, OleCmd::Delete); }
bool THostedWB::PasteSpecial() { return commandOk(this, OleCmd::PasteSpecial); }

namespace {
// The standard commands that are the engine's page actions.
bool StandardCommandAction(int cmdID, QWebEnginePage::WebAction& action)
{
    static const std::pair<int, QWebEnginePage::WebAction> actions[] = {
        {OleCmd::Cut, QWebEnginePage::Cut},
        {OleCmd::Copy, QWebEnginePage::Copy},
        {OleCmd::Paste, QWebEnginePage::Paste},
        {OleCmd::PasteSpecial, QWebEnginePage::PasteAndMatchStyle},
        {OleCmd::Undo, QWebEnginePage::Undo},
        {OleCmd::Redo, QWebEnginePage::Redo},
        {OleCmd::SelectAll, QWebEnginePage::SelectAll},
        {OleCmd::ClearSelection, QWebEnginePage::Unselect},
        {OleCmd::Refresh, QWebEnginePage::Reload},
        {OleCmd::Stop, QWebEnginePage::Stop},
    };
    for (const auto& [command, a] : actions)
        if (command == cmdID) {
            action = a;
            return true;
        }
    return false;
}
}  // namespace

HRESULT THostedWB::InvokeCMD(bool InvokeIE, int Value1, int Value2, const QVariant& vaIn, QVariant& vaOut)
{
    if (!Page() || !Document())
        return E_UNEXPECTED;
    if (InvokeIE) {
        switch (Value1) {
        case HtmlCmd::Find:
            ShowFindDialog();
            return S_OK;
        case HtmlCmd::ViewSource:
            ViewPageSourceHtml();
            return S_OK;
        default:
            return OLECMDERR_E_NOTSUPPORTED;
        }
    }
    if (QWebEnginePage::WebAction action{}; StandardCommandAction(Value1, action)) {
        Page()->triggerAction(action);
        return S_OK;
    }
    const bool prompt = Value2 != OleCmd::ExecOptDontPromptUser;
    switch (Value1) {
    case OleCmd::Delete:
        Page()->runJavaScript(QStringLiteral("document.execCommand('delete')"), QWebEngineScript::MainWorld);
        return S_OK;
    case OleCmd::Zoom:
        if (vaIn.isValid())
            SetZoom(vaIn.toInt());
        vaOut = Zoom();
        return S_OK;
    case OleCmd::GetZoomRange:
        vaOut = kZoomRange;
        return S_OK;
    case OleCmd::OpticalZoom:
        if (vaIn.isValid())
            SetZoomPercent(vaIn.toInt());
        vaOut = ZoomPercent();
        return S_OK;
    case OleCmd::OpticalGetZoomRange:
        vaOut = kZoomPercentRange;
        return S_OK;
    case OleCmd::SaveAs:
        return SaveDialogEx() ? S_OK : E_FAIL;
    case OleCmd::Print: {
        const bool hide = std::exchange(PrintOptions.HideSetup, !prompt);
        Print();
        PrintOptions.HideSetup = hide;
        return S_OK;
    }
    case OleCmd::PrintPreview:
        PrintPreview();
        return S_OK;
    case OleCmd::PageSetup: {
        const bool hide = std::exchange(PrintOptions.HideSetup, !prompt);
        PrintSetup();
        PrintOptions.HideSetup = hide;
        return S_OK;
    }
    case OleCmd::Properties:
        ShowPageProperties();
        return S_OK;
    default:
        return OLECMDERR_E_NOTSUPPORTED;
    }
}

bool THostedWB::Modified()
{
    // Set once the complete document reports something to undo; a new document clears it.
    if (!FModified && ReadyState() == 4 && DocumentLoaded() && IsCommandEnabled(QStringLiteral("Undo")))
        FModified = true;
    return FModified;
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
    if (Value.compare(FSearchText, Qt::CaseInsensitive) != 0) {
        FSearchText = Value;
        FHTMLChar = 0;
    }
    if (Value.isEmpty() || !Document() || !Page())
        return 1;
    // The search walks the document from the last hit (kept in the page), never wrapping around:
    // the caret is put where the walk goes on, the page's find selects the next hit, and without
    // AutoSelect the reader's own selection comes back. The page's find scrolls the hit into view.
    const bool up = Direction == TSearchDirection::sdUp;
    int move = 0;  // characters the start moves before the search
    if (FHTMLChar != 0) {
        if (FHTMLChar == 1 + int(Direction))
            move = up ? -1 : 1;
    } else if (FLastSearchDirection != Direction) {
        move = FLastSearchDirection == TSearchDirection::sdDown ? -1 : 1;
    }
    const String script = QStringLiteral(
        "(function(text,up,autoSelect,hadHit,move){"
        "var sel=window.getSelection();if(!sel||!document.body)return false;"
        "var saved=sel.rangeCount?sel.getRangeAt(0).cloneRange():null;"
        "var start=document.createRange();"
        "if(hadHit&&window.__hwbSearchHit){start=window.__hwbSearchHit.cloneRange();start.collapse(true);}"
        "else{start.selectNodeContents(document.body);start.collapse(!up);}"
        "sel.removeAllRanges();sel.addRange(start);"
        "for(var i=0;i<Math.abs(move);i++)sel.modify('move',move>0?'forward':'backward','character');"
        "var found=false;try{found=window.find(text,false,up,false,false,false,false);}catch(e){}"
        "if(found&&sel.rangeCount){window.__hwbSearchHit=sel.getRangeAt(0).cloneRange();}"
        "else{window.__hwbSearchHit=null;found=false;}"
        "if(!found||!autoSelect){sel.removeAllRanges();if(saved)sel.addRange(saved);}"
        "return found;})(%1,%2,%3,%4,%5)")
                             .arg(jsStringLiteral(Value), up ? QStringLiteral("true") : QStringLiteral("false"),
                                  AutoSelect ? QStringLiteral("true") : QStringLiteral("false"),
                                  FHTMLChar != 0 ? QStringLiteral("true") : QStringLiteral("false"))
                             .arg(move);
    QPointer<QObject> self(this);
    const bool found = EvaluateScript(script).toBool();
    if (!self || FDestroying)
        return 1;
    int result;
    if (found) {
        result = 4;
        FHTMLChar = 1 + int(Direction);
    } else {
        result = 1;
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

namespace {
// The view's modal window for a page is up while this lives: the host is told to keep its own
// modeless windows still (EnableModeless false), and told again when it is gone.
class TModalScope {
public:
    explicit TModalScope(THostSite* site) : FSite(site) { FSite->EnableModeless(false); }
    ~TModalScope() { FSite->EnableModeless(true); }
    TModalScope(const TModalScope&) = delete;
    TModalScope& operator=(const TModalScope&) = delete;

private:
    THostSite* FSite;
};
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
    QMessageBox::warning(View(), caption, msg);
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
    return QMessageBox::question(View(), caption, msg, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

bool THostedWB::JsPrompt(const String& msg, const String& defaultValue, String* result)
{
    const TModalScope modal(this);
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
    QPointer<QObject> self(this);
    const auto button = QMessageBox::warning(View(), caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    return !self || button != QMessageBox::No;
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
    QFileDialog dialog(View(), caption);
    switch (selection) {
    case QWebEnginePage::FileSelectOpenMultiple: dialog.setFileMode(QFileDialog::ExistingFiles); break;
    case QWebEnginePage::FileSelectUploadFolder: dialog.setFileMode(QFileDialog::Directory); break;
    case QWebEnginePage::FileSelectSave:
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        break;
    default: dialog.setFileMode(QFileDialog::ExistingFile); break;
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
        dialog.setNameFilters({QStringLiteral("Accepted files (%1)").arg(patterns.join(QLatin1Char(' '))),
                               QStringLiteral("All files (*)")});
    if (!oldFiles.isEmpty())
        dialog.selectFile(oldFiles.first());
    QPointer<QObject> self(this);
    if (dialog.exec() != QDialog::Accepted || !self || FDestroying)
        return {};
    return dialog.selectedFiles();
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

void THostedWB::NewWindowRequested(QWebEngineNewWindowRequest& request)
{
    const QUrl url = request.requestedUrl();
    TWindowOpen open;
    TakeWindowOpen(url, open);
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

bool THostedWB::TakeOverNavigation(const QUrl& url)
{
    if (!url.isLocalFile() && !Shell::IsWebUrl(url.toString()))
        return false;
    if (DownloadOptions().Contains(TDownloadControlOption::DownloadButDontDisplay)) {
        FetchWithoutDisplay(url);
        return true;
    }
    if (DownloadOptions().Contains(TDownloadControlOption::SuppressedMetaCharset)) {
        ShowWithoutMetaCharset(url);
        return true;
    }
    return false;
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

void THostedWB::ShowWithoutMetaCharset(const QUrl& url)
{
    const quint64 serial = ++FLoadSerial;
    FReadyState = 1;
    if (!FNetwork)
        FNetwork = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = FNetwork->get(request);
    QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, url, serial] {
        reply->deleteLater();
        // A newer navigation started meanwhile: this page is not wanted any more.
        if (FDestroying || serial != FLoadSerial)
            return;
        const QMimeDatabase mimes;
        const String type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        const QMimeType mime = type.isEmpty() ? mimes.mimeTypeForFile(url.path(), QMimeDatabase::MatchExtension)
                                              : mimes.mimeTypeForName(type.section(QLatin1Char(';'), 0, 0).trimmed());
        if (reply->error() != QNetworkReply::NoError || !mime.inherits(QStringLiteral("text/html"))) {
            // Not an HTML page (or not read): the engine loads it as it is (its error page too).
            FPassNavigation = url;
            Navigate(url.toString(QUrl::FullyEncoded));
            return;
        }
        // The transport's character set, else the chosen one, else the engine's default; never
        // the one the page's meta element declares (the type's set outranks it).
        String charset;
        const int at = type.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
        if (at >= 0)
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

namespace {
QMetaObject::Connection gAppStateConnection, gFocusWindowConnection;
}  // namespace

void TFocusControl::SetActive(bool value)
{
    if (value == FActive)
        return;
    FActive = value;
    if (value) {
        gAppStateConnection = QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp,
                                               [](Qt::ApplicationState state) {
                                                   if (state == Qt::ApplicationActive)
                                                       CheckActiveBrowser();
                                               });
        gFocusWindowConnection = QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow* w) {
            if (w)
                CheckActiveBrowser();
        });
    } else {
        QObject::disconnect(gAppStateConnection);
        QObject::disconnect(gFocusWindowConnection);
    }
}

void TFocusControl::CheckActiveBrowser()
{
    if (!Screen || QCoreApplication::closingDown())
        return;
    TCustomForm* form = Screen->ActiveForm();
    if (!form || !form->CanFocus())
        return;
    TWinControl* control = form->ActiveControl();
    // Exactly these classes: a derived browser brings its own focus handling.
    if (!control || (typeid(*control) != typeid(THostedWB) && typeid(*control) != typeid(THwb)))
        return;
    auto* wb = dynamic_cast<TCustomHostedWB*>(control);
    QWidget* doc = wb && wb->View() ? wb->View()->focusProxy() : nullptr;
    if (!wb || !doc || QApplication::focusWidget() == doc)
        return;
    QPointer<THwb> guard(wb);
    QTimer::singleShot(0, qApp, [guard] {
        auto* browser = dynamic_cast<THostedWB*>(guard.data());
        if (!browser)
            return;
        TCustomForm* f = GetParentForm(browser);
        if (f && f->ActiveControl() == browser)
            browser->FocusBrowser();
    });
}

void THwbControl::Loaded()
{
    MouseWheelFix.OnMouseWheel = OnMouseWheel;
    if (MouseWheelFix.Active() && gMouseHook)
        gMouseHook->OnMouseWheel = OnMouseWheel;
}

THwbControl* THwbControl::Instance()
{
    static THwbControl* control = [] {
        auto* c = new THwbControl();
        c->FocusControl.SetActive(true);
        c->MouseWheelFix.SetActive(true);
        return c;
    }();
    return control;
}

// ------------------------------------------------------------------------------------------------
// THostedWB: convenience commands

TDocDesignMode TCustomHostedWB::DocDesignMode()
{
    if (!Document())
        return TDocDesignMode::ddmUnknown;
    const String mode = EvaluateScript(QStringLiteral("document.designMode")).toString().toLower();
    if (mode == QLatin1String("on"))
        return TDocDesignMode::ddmOn;
    if (mode == QLatin1String("off"))
        return TDocDesignMode::ddmOff;
    if (mode == QLatin1String("inherit"))
        return TDocDesignMode::ddmInherit;
    return TDocDesignMode::ddmUnknown;
}

void TCustomHostedWB::SetDocDesignMode(TDocDesignMode value)
{
    if (!Document() || !Page() || value == TDocDesignMode::ddmUnknown)
        return;
    // The engine knows only "on" and "off"; inheriting from no parent is off.
    Page()->runJavaScript(value == TDocDesignMode::ddmOn ? QStringLiteral("document.designMode='on'")
                                                         : QStringLiteral("document.designMode='off'"),
                          QWebEngineScript::MainWorld);
}

HRESULT THostedWB::SaveToStream(QIODevice* AStream)
{
    Wait();
    if (!DocumentLoaded() || !AStream)
        return S_FALSE;
    return AStream->write(DocumentSource().toUtf8()) >= 0 ? S_OK : E_FAIL;
}

String THostedWB::DocumentSourceText()
{
    Wait();
    if (!DocumentLoaded() || !Page())
        return {};
    auto answer = std::make_shared<TAsyncAnswer<String>>();
    Page()->toPlainText([answer](const QString& text) { answer->Set(text); });
    waitForAnswer(answer, this, 30000);
    return answer->value;
}

void THostedWB::ViewPageSourceHtml()
{
    if (Page() && DocumentLoaded())
        Page()->triggerAction(QWebEnginePage::ViewSource);
}

void THostedWB::ViewPageSourceText()
{
    const String text = DocumentSourceText();
    if (DocumentLoaded())
        QMessageBox::information(View(), LocationName(), text);
}

bool THostedWB::SaveDialog()
{
    QVariant out;
    return InvokeCMD(false, OleCmd::SaveAs, OleCmd::ExecOptDoDefault, {}, out) == S_OK;
}

bool THostedWB::GetDocument()
{
    Wait();
    return DocumentLoaded();
}

void THostedWB::Refresh2(int Level)
{
    // REFRESH_COMPLETELY: nothing from the cache.
    if (Page() && Level == 3)
        Page()->triggerAction(QWebEnginePage::ReloadAndBypassCache);
    else
        Refresh();
}

void THostedWB::ViewPageSourceHtmlToStrings(QStringList& AStrings)
{
    AStrings = DocumentSource().split(QLatin1Char('\n'));
}

void THostedWB::ViewPageSourceTextToStrings(QStringList& AStrings)
{
    AStrings = DocumentSourceText().split(QLatin1Char('\n'));
}

void THostedWB::ViewPageLinksToStrings(QStringList& LinksList)
{
    LinksList.clear();
    Wait();
    if (DocumentLoaded()) {
        // The page's links and those of every frame the page may read.
        const QVariant links = EvaluateScript(QStringLiteral(
            "(function(){var out=[];function walk(d){if(!d||!d.body||d.body.tagName!=='BODY')return;"
            "for(var i=0;i<d.links.length;i++)out.push(d.links[i].href);"
            "for(var f=0;f<window.frames.length;f++){try{if(window.frames[f].document!==d)walk(window.frames[f].document);}catch(e){}}}"
            "walk(document);return out;})()"));
        LinksList = links.toStringList();
    }
    if (LinksList.isEmpty())
        LinksList << QStringLiteral("No Links found in the page body");
}

String THostedWB::GetCookie()
{
    return DocumentLoaded() ? EvaluateScript(QStringLiteral("document.cookie")).toString() : String();
}

void THostedWB::SetHTMLCode(const QStringList& value)
{
    FHTMLCode = value;
    if (HTMLCodeIsAddress(FHTMLCode))
        Go(FHTMLCode.front());
    else
        LoadFromStrings(FHTMLCode);
}

String THostedWB::GetCharactersSet()
{
    return DocumentLoaded() ? EvaluateScript(QStringLiteral("document.characterSet")).toString() : String();
}

void THostedWB::SetCharactersSet(const String& Value)
{
    if (!Page())
        return;
    // A page that declares no character set is decoded with the engine's default encoding.
    Page()->settings()->setDefaultTextEncoding(Value);
    if (!DocumentLoaded())
        return;
    // A page that declares its own keeps it against the default: its bytes are read again and
    // shown with the chosen set as their type's character set, which outranks the page's own
    // declaration. The page's address stays its base, so its links and pictures still resolve.
    const QUrl url = Page()->url();
    QByteArray bytes;
    if ((url.isLocalFile() || Shell::IsWebUrl(url.toString())) && ReadAddress(url, bytes)) {
        LoadHtmlAt(bytes, QStringLiteral("text/html;charset=") + Value, url);
        return;
    }
    Page()->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

String THostedWB::GetSelectedText(bool ReturnAsHTML, bool bOnlyTopLevel)
{
    if (!DocumentLoaded() || ReadyState() != 4)
        return {};
    // The top document, or the frame the reader is in.
    const THwbFrame frame = bOnlyTopLevel ? THwbFrame{{}, true} : GetActiveFrame();
    return EvaluateInFrame(frame,
                           QStringLiteral("if(d.readyState!=='complete')return '';var s=w.getSelection();"
                                          "if(!s||s.rangeCount===0||s.type==='None')return '';") +
                               (ReturnAsHTML ? QStringLiteral("if(s.isCollapsed)return '';var x=d.createElement('div');"
                                                              "x.appendChild(s.getRangeAt(0).cloneContents());return x.innerHTML;")
                                             : QStringLiteral("return s.toString();")))
        .toString();
}

int THostedWB::GetSelLength(bool bOnlyTopLevel)
{
    return int(GetSelectedText(false, bOnlyTopLevel).size());
}

String THostedWB::GetWordAtCursor(int X, int Y)
{
    if (!DocumentLoaded())
        return {};
    return EvaluateScript(QStringLiteral(
                              "(function(x,y){var r=document.caretRangeFromPoint(x,y);if(!r)return '';"
                              "var t=r.startContainer.textContent||'',i=r.startOffset,a=i,b=i;"
                              "while(a>0&&/\\w/.test(t[a-1]))a--;while(b<t.length&&/\\w/.test(t[b]))b++;"
                              "return t.substring(a,b);})(%1,%2)")
                              .arg(X)
                              .arg(Y))
        .toString()
        .trimmed();
}

bool THostedWB::IsCommandEnabled(const String& sCmdId)
{
    if (!DocumentLoaded())
        return false;
    return EvaluateScript(QStringLiteral("(function(){try{return document.queryCommandEnabled(%1);}catch(e){return false;}})()")
                              .arg(jsStringLiteral(sCmdId)))
        .toBool();
}

QVariant THostedWB::QueryCommandValue(const String& sCmdId)
{
    if (!DocumentLoaded())
        return false;
    return EvaluateScript(QStringLiteral("(function(){try{return document.queryCommandValue(%1);}catch(e){return false;}})()")
                              .arg(jsStringLiteral(sCmdId)));
}

bool THostedWB::AddHtmlToAboutBlank(const String& text)
{
    // The engine shows no markup written after "about:"; the text becomes the document instead.
    LoadFromWideString(text);
    return true;
}

void THostedWB::GoNoHistory(const String& URL)
{
    Navigate(URL);
    Wait();
    if (Page())
        Page()->profile()->clearVisitedLinks({UrlFromText(URL)});
}

void THostedWB::GoWithQueryDetails(const String& Url, const String& Query)
{
    if (!Page())
        return;
    QWebEngineHttpRequest request(UrlFromText(Url + Query), QWebEngineHttpRequest::Post);
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setPostData(QByteArrayLiteral("version=current&name=myname\r\n"));
    ++FLoadSerial;
    FReadyState = 1;
    BeforeLoad();
    Page()->load(request);
}

void THostedWB::GoDownloadFile(const String& URL)
{
    if (Page())
        Page()->download(UrlFromText(URL));
}

bool THostedWB::ReadAddress(const QUrl& url, QByteArray& bytes)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    if (reply->error() != QNetworkReply::NoError)
        return false;
    bytes = reply->readAll();
    return true;
}

bool THostedWB::DownloadFile(const String& SourceFile, const String& DestFile)
{
    QByteArray bytes;
    if (!ReadAddress(UrlFromText(SourceFile), bytes))
        return false;
    QFile f(DestFile);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size() && f.flush();
}

void THostedWB::GoDownloadMaskedFile(const String& SourceFile, const String& TargetFile, bool Notify)
{
    const bool ok = DownloadFile(SourceFile, TargetFile);
    if (!Notify)
        return;
    if (ok)
        QMessageBox::information(View(), QStringLiteral("Download successful."),
                                 QStringLiteral("Downloading: ") + SourceFile + QLatin1Char('\n') + QStringLiteral("To: ") +
                                     TargetFile + QLatin1Char('\n') + QStringLiteral("was successfully finished."));
    else
        QMessageBox::critical(View(), QStringLiteral("Downloading Error!!"),
                              QStringLiteral("An error ocurred while downloading the file.") + SourceFile);
}

void THostedWB::OpenIEBrowserWithAddress()
{
    const QUrl url(LocationURL());
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        Shell::OpenDocument(url.toString());
}


namespace {
// Scroll scripts work on the page's scrolling element; a page without one answers -1 or false.
const char* kScrollingElement = "(document.scrollingElement||document.documentElement||document.body)";
}  // namespace

void THostedWB::ScrollToTop() { ScrollToPosition(0, 0); }

void THostedWB::ScrollToBottom()
{
    if (DocumentLoaded())
        EvaluateScript(QStringLiteral("try{window.scrollBy(0,document.body.scrollHeight);}catch(e){} true"));
}

void THostedWB::ScrollToPosition(int X, int Y)
{
    if (DocumentLoaded())
        EvaluateScript(QStringLiteral("try{window.scrollTo(%1,%2);}catch(e){} true").arg(X).arg(Y));
}

void THostedWB::ScrollToID(int ID) { ScrollToIDEx(QString::number(ID)); }

void THostedWB::ScrollToIDEx(const String& ID)
{
    if (DocumentLoaded())
        EvaluateScript(QStringLiteral("try{var e=document.getElementById(%1);if(e){var r=e.getBoundingClientRect();"
                                      "window.scrollBy(r.left,r.top);}}catch(x){} true")
                           .arg(jsStringLiteral(ID)));
}

bool THostedWB::HScrollBarVisible()
{
    return DocumentLoaded() &&
           EvaluateScript(QStringLiteral("(function(){var e=%1;return !!e&&e.scrollWidth>e.clientWidth;})()")
                              .arg(QLatin1String(kScrollingElement)))
               .toBool();
}

bool THostedWB::VScrollBarVisible()
{
    return DocumentLoaded() &&
           EvaluateScript(QStringLiteral("(function(){var e=%1;return !!e&&e.scrollHeight>e.clientHeight;})()")
                              .arg(QLatin1String(kScrollingElement)))
               .toBool();
}

int THostedWB::HScrollBarPosition()
{
    if (!DocumentLoaded())
        return -1;
    const QVariant v = EvaluateScript(QStringLiteral("(function(){var e=%1;return e?Math.round(e.scrollLeft):-1;})()")
                                          .arg(QLatin1String(kScrollingElement)));
    return v.isValid() ? v.toInt() : -1;
}

int THostedWB::VScrollBarPosition()
{
    if (!DocumentLoaded())
        return -1;
    const QVariant v = EvaluateScript(QStringLiteral("(function(){var e=%1;return e?Math.round(e.scrollTop):-1;})()")
                                          .arg(QLatin1String(kScrollingElement)));
    return v.isValid() ? v.toInt() : -1;
}

bool THostedWB::SearchString(const String& strText)
{
    Wait();
    if (!DocumentLoaded() || strText.isEmpty() || !Page())
        return false;
    auto answer = std::make_shared<TAsyncAnswer<int>>();
    Page()->findText(strText, {}, [answer](const QWebEngineFindTextResult& r) { answer->Set(r.numberOfMatches()); });
    waitForAnswer(answer, this, 10000);
    return answer->value > 0;
}

bool THostedWB::SearchText(const String& Value, int iPos)
{
    Wait();
    if (!DocumentLoaded() || Value.isEmpty())
        return false;
    // The body's text is its text nodes in document order (not those of scripts and style
    // sheets); the hit becomes the window's selection and its top the top of the view.
    const String script = QStringLiteral(
        "(function(v,pos){var b=document.body;if(!b)return false;"
        "var it=document.createTreeWalker(b,NodeFilter.SHOW_TEXT,{acceptNode:function(t){"
        "return /^(SCRIPT|STYLE|NOSCRIPT|TEMPLATE)$/.test(t.parentNode.nodeName)?NodeFilter.FILTER_REJECT:"
        "NodeFilter.FILTER_ACCEPT;}}),nodes=[],text='',n;"
        "while((n=it.nextNode())){nodes.push({n:n,at:text.length});text+=n.data;}"
        "var at=text.toLowerCase().indexOf(v.toLowerCase(),Math.max(0,pos));if(at<0)return false;"
        "function point(i,end){for(var k=nodes.length-1;k>=0;k--){var s=nodes[k].at;"
        "if(end?(s<i):(s<=i&&i<s+nodes[k].n.data.length))return [nodes[k].n,i-s];}return [b,0];}"
        "var r=document.createRange(),s=point(at,false),e=point(at+v.length,true);"
        "r.setStart(s[0],s[1]);r.setEnd(e[0],e[1]);"
        "var sel=window.getSelection();sel.removeAllRanges();sel.addRange(r);"
        "window.scrollTo(window.scrollX,window.scrollY+r.getBoundingClientRect().top);return true;})(%1,%2)")
                              .arg(jsStringLiteral(Value))
                              .arg(iPos);
    return EvaluateScript(script).toBool();
}

int THostedWB::Zoom()
{
    return Page() ? ZoomStepFromFactor(Page()->zoomFactor()) : 2;
}

void THostedWB::SetZoom(int value)
{
    if (Page())
        Page()->setZoomFactor(ZoomStepFactor(ClampToRange(value, kZoomRange)));
}

namespace {
// Processes events until `thread` ended (or is gone), the time-out passed or `owner` is destroyed.
// The thread's last steps may need this thread's events (a quit posted here), so it is not joined
// before its "finished" arrived.
void waitForThreadEnd(const QPointer<QThread>& thread, QObject* owner, int timeoutMs)
{
    if (!thread || thread == QThread::currentThread())
        return;
    auto finished = std::make_shared<TAsyncAnswer<bool>>();
    const QMetaObject::Connection ended = QObject::connect(
        thread, &QThread::finished, owner, [finished] { finished->Set(true); }, Qt::QueuedConnection);
    const QMetaObject::Connection gone = QObject::connect(thread, &QObject::destroyed, owner, [finished] {
        if (!finished->done)
            finished->Set(false);
    });
    if (!thread->isFinished())
        waitForAnswer(finished, owner, timeoutMs);
    QObject::disconnect(ended);
    QObject::disconnect(gone);
    // Past "finished" the thread only tidies up its own objects.
    if (thread && finished->value)
        thread->wait(QDeadlineTimer(5000));
}

// The thread an engine object lives on. Its class comes from a library built without type
// information, which the sanitizer's type check of a member call cannot read, so that check is
// off here (the call is QObject's own).
__attribute__((no_sanitize("vptr"))) QThread* engineObjectThread(const QObject* o) { return o->thread(); }
}  // namespace

bool THostedWB::PrintOn(QPrinter* printer)
{
    if (!View() || !DocumentLoaded())
        return false;
    auto answer = std::make_shared<TAsyncAnswer<bool>>();
    // The engine paints on a thread of its own, and that thread reports the end of the print before
    // it has closed the page's PDF document. That library is not made for two threads at
    // once: a print begun right after another one (a preview that draws again, the next job)
    // crashed in it now and then. So the wait goes on until the painting thread has ended too. The
    // view's own slot that reports the end runs for the worker's signal; this context is not the
    // view, so the view's sender is still that worker here.
    auto painter = std::make_shared<QPointer<QThread>>();
    QMetaObject::Connection c =
        QObject::connect(View(), &QWebEngineView::printFinished, this, [this, answer, painter](bool ok) {
            if (QObject* worker = static_cast<THwbView*>(View())->SignalSender()) {
                if (QThread* t = engineObjectThread(worker); t != thread())
                    *painter = t;
            }
            answer->Set(ok);
        });
    View()->print(printer);
    waitForAnswer(answer, this, 120000);
    QObject::disconnect(c);
    waitForThreadEnd(*painter, this, 30000);
    return answer->value;
}

namespace {
void preparePrinter(QPrinter& printer, const TPrintOptions& options)
{
    if (options.Enabled)
        printer.setPageLayout(PageLayoutFromPrintOptions(options));
}

// The engine prints a page as a picture rasterised at the printer's resolution. At the 1200 dpi
// of a high-resolution printer one A4 page is some 140 million pixels and takes seconds, which a
// page on screen does not need: the preview window's pages are drawn at 150 dpi, and a print
// started from that window gets the printer's own resolution back.
constexpr int kPreviewDpi = 150;

QPrinter* atPreviewResolution(QPrinter* p, int printDpi)
{
    const bool onScreen = p->paintEngine() && p->paintEngine()->type() == QPaintEngine::Picture;
    p->setResolution(onScreen ? kPreviewDpi : printDpi);
    return p;
}
}  // namespace

void THostedWB::Print()
{
    Wait();
    if (!DocumentLoaded())
        return;
    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(printer, PrintOptions);
    if (!PrintOptions.HideSetup) {
        QPrintDialog dialog(&printer, View());
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    PrintOn(&printer);
}

void THostedWB::PrintPreview()
{
    Wait();
    if (!DocumentLoaded())
        return;
    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(printer, PrintOptions);
    QPrintPreviewDialog preview(&printer, View());
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [this, dpi = printer.resolution()](QPrinter* p) { PrintOn(atPreviewResolution(p, dpi)); });
    preview.exec();
}

void THostedWB::PrintSetup() { PageSetup(false); }

void THostedWB::PageSetup(bool UsePrintOptions)
{
    Wait();
    QPrinter printer(QPrinter::HighResolution);
    // The dialog opens filled in with the print options' page; its answer becomes their page.
    const bool fill = UsePrintOptions && PrintOptions.Enabled;
    if (fill)
        printer.setPageLayout(PageLayoutFromPrintOptions(PrintOptions));
    if (PrintOptions.HideSetup)
        return;
    QPageSetupDialog dialog(&printer, View());
    if (dialog.exec() != QDialog::Accepted || !fill)
        return;
    const QPageLayout layout = printer.pageLayout();
    PrintOptions.Orientation = layout.orientation() == QPageLayout::Landscape ? TPrintOrientationOption::poLandScape
                                                                              : TPrintOrientationOption::poPortrait;
    const QMarginsF m = layout.margins(PrintOptions.Measure == TMeasure::mUS ? QPageLayout::Inch : QPageLayout::Millimeter);
    PrintOptions.Margins = {m.left(), m.right(), m.top(), m.bottom()};
}

void THostedWB::PrintWithOptions()
{
    PageSetup(true);
    Print();
}

bool THostedWB::PrintToPdf(const String& FileName, int timeoutMs)
{
    Wait();
    if (!DocumentLoaded() || !Page())
        return false;
    auto answer = std::make_shared<TAsyncAnswer<bool>>();
    QMetaObject::Connection c = QObject::connect(Page(), &QWebEnginePage::pdfPrintingFinished, Page(),
                                                 [answer, FileName](const QString& path, bool ok) {
                                                     if (path == FileName)
                                                         answer->Set(ok);
                                                 });
    Page()->printToPdf(FileName, PageLayoutFromPrintOptions(PrintOptions));
    waitForAnswer(answer, this, timeoutMs);
    QObject::disconnect(c);
    return answer->value && QFileInfo(FileName).size() > 0;
}

void THostedWB::ClearCache()
{
    if (Page())
        Page()->profile()->clearHttpCache();
}

void THostedWB::ClearHistory()
{
    if (!Page())
        return;
    Page()->profile()->clearAllVisitedLinks();
    Page()->history()->clear();
}

bool THostedWB::FillForm(const String& FieldName, const String& Value, int ElementNr)
{
    if (!DocumentLoaded())
        return false;
    return EvaluateScript(QStringLiteral(
                              "(function(name,value,nr){var all=document.getElementsByName(name);"
                              "var e=all.length>1?all[nr]:all[0];if(!e)return false;"
                              "var t=e.tagName;if(t!=='INPUT'&&t!=='SELECT'&&t!=='TEXTAREA')return false;"
                              "e.value=value;return true;})(%1,%2,%3)")
                              .arg(jsStringLiteral(FieldName), jsStringLiteral(Value))
                              .arg(ElementNr))
        .toBool();
}

String THostedWB::GetFieldValue(const String& FieldName)
{
    if (!DocumentLoaded())
        return {};
    return EvaluateScript(QStringLiteral("(function(name){for(var f=0;f<document.forms.length;f++){"
                                         "var e=document.forms[f].elements[name];if(e&&e.value!==undefined)return String(e.value);}"
                                         "return '';})(%1)")
                              .arg(jsStringLiteral(FieldName)))
        .toString();
}

bool THostedWB::GetBmpFromBrowser(const String& FileName)
{
    if (!DocumentLoaded() || !View())
        return false;
    return View()->grab().toImage().save(FileName, "BMP");
}

bool THostedWB::GetJpegFromBrowser(const String& FileName, int SourceHeight, int SourceWidth, int TargetHeight,
                                   int TargetWidth)
{
    if (!DocumentLoaded() || !View() || TargetHeight <= 0 || TargetWidth <= 0)
        return false;
    const QImage source = View()->grab(QRect(0, 0, SourceWidth, SourceHeight)).toImage();
    return source.scaled(TargetWidth, TargetHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .save(FileName, "JPG");
}

bool THostedWB::GetThumbnail(TImage* Image)
{
    if (!Image || !DocumentLoaded() || !View() || Image->Width() <= 0 || Image->Height() <= 0)
        return false;
    TBitmap bitmap;
    bitmap.SetImage(View()->grab().toImage().scaled(Image->Width(), Image->Height(), Qt::IgnoreAspectRatio,
                                                    Qt::SmoothTransformation));
    Image->Picture()->SetGraphic(&bitmap);
    return true;
}

bool THostedWB::OpenDialog()
{
    const String file = QFileDialog::getOpenFileName(View(), QStringLiteral("Browser - Open Dialog"), String(),
                                                     OpenDialogFilter());
    if (file.isEmpty())
        return false;
    return Go(QUrl::fromLocalFile(file).toString());
}

bool THostedWB::SaveDialogEx(const String& AFilter, const String& ATitle)
{
    const String file = QFileDialog::getSaveFileName(
        View(), ATitle.isEmpty() ? QStringLiteral("Browser - Save Dialog") : ATitle, String(),
        AFilter.isEmpty() ? SaveDialogFilter() : QtFileFilter(AFilter));
    return !file.isEmpty() && SaveToFile(file) == S_OK;
}

bool THostedWB::SavePageTextDialog()
{
    Wait();
    if (!DocumentLoaded())
        return false;
    String file = QFileDialog::getSaveFileName(View(), QStringLiteral("Web Site Text"), QStringLiteral("WebSiteText.txt"),
                                               QtFileFilter(QStringLiteral("Text file|*.txt|Word file|*.doc")));
    if (file.isEmpty())
        return false;
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".txt");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(DocumentSourceText().toUtf8()) >= 0;
}

int THostedWB::SaveImagesDialog()
{
    Wait();
    if (!DocumentLoaded())
        return 0;
    const String folder = QFileDialog::getExistingDirectory(View(), QStringLiteral("Save Images"));
    if (folder.isEmpty())
        return 0;
    const QStringList sources =
        EvaluateScript(QStringLiteral("Array.prototype.map.call(document.images, function(i){ return i.src; })"))
            .toStringList();
    const String target = folder + QStringLiteral("/Images");
    int saved = 0;
    for (const String& source : sources) {
        const QUrl url(source);
        if (!IsSavedPictureUrl(url) || !QDir().mkpath(target))
            continue;
        if (DownloadFile(source, target + u'/' + url.fileName()))
            ++saved;
    }
    return saved;
}

bool THostedWB::SendPageInMailAsAttachment(TComponent* aOwner, const String& FileName, const String& Subject,
                                           const String& Body)
{
    if (SaveToFile(FileName) != S_OK)
        return false;
    auto* mail = new THwbMapiMail(aOwner);
    mail->Subject = Subject;
    mail->Body = Body;
    mail->SetAttachments({FileName});
    mail->EditDialog = true;
    return mail->Send();
}

bool THostedWB::SendURLInMail()
{
    auto* mail = new THwbMapiMail(nullptr);
    mail->Subject = LocationName();
    mail->Body = LocationURL();
    mail->EditDialog = true;
    return mail->Send();
}

bool THostedWB::CreateNewMail() { return Shell::OpenDocument(QStringLiteral("mailto:?subject=&body=")); }

int THostedWB::SearchAndHighlight(const String& AText, bool ScrollIntoView, TColor cForeColor, TColor cbackColor)
{
    Wait();
    if (!DocumentLoaded() || AText.isEmpty())
        return 0;
    // Text nodes are split around each occurrence and the occurrence wrapped in a coloured span,
    // in the page and in every frame document the page may read.
    return EvaluateScript(
               QStringLiteral(
                   "(function(text,fg,bg,scroll){var first=null,count=0,low=text.toLowerCase();"
                   "function mark(d){if(!d||!d.body)return;var w=d.createTreeWalker(d.body,NodeFilter.SHOW_TEXT,null),nodes=[],n;"
                   "while((n=w.nextNode())){var p=n.parentNode&&n.parentNode.nodeName;if(p!=='SCRIPT'&&p!=='STYLE')nodes.push(n);}"
                   "nodes.forEach(function(node){var i;while(node&&(i=node.data.toLowerCase().indexOf(low))>=0){"
                   "var hit=node.splitText(i);node=hit.splitText(text.length);var s=d.createElement('span');"
                   "s.style.color=fg;s.style.backgroundColor=bg;hit.parentNode.replaceChild(s,hit);s.appendChild(hit);"
                   "if(!first)first=s;count++;}});}"
                   "mark(document);for(var f=0;f<window.frames.length;f++){try{mark(window.frames[f].document);}catch(e){}}"
                   "if(scroll&&first)first.scrollIntoView();return count;})(%1,%2,%3,%4)")
                   .arg(jsStringLiteral(AText), jsStringLiteral(ToQColor(cForeColor).name()),
                        jsStringLiteral(ToQColor(cbackColor).name()),
                        ScrollIntoView ? QStringLiteral("true") : QStringLiteral("false")))
        .toInt();
}

int THostedWB::SearchAndHighlight(const String& AText, const String& ACaption, bool ScrollIntoView,
                                  TColor cForeColor, TColor cbackColor, int /*Flags*/, const String& APrompt)
{
    bool ok = false;
    const String text = QInputDialog::getText(View(), ACaption, APrompt, QLineEdit::Normal, AText, &ok);
    if (!ok || text.isEmpty())
        return 0;
    return SearchAndHighlight(text, ScrollIntoView, cForeColor, cbackColor);
}

QVariant THostedWB::ExecScriptEx(const String& MethodName, const QVariantList& ParamValues)
{
    QJsonArray args;
    for (int i = 0; i < ParamValues.size(); ++i) {
        const QVariant& v = ParamValues.at(i);
        switch (v.typeId()) {
        case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
        case QMetaType::Bool: case QMetaType::Double: case QMetaType::Float: case QMetaType::QString:
        case QMetaType::QChar:
            args.append(QJsonValue::fromVariant(v.typeId() == QMetaType::QChar ? QVariant(v.toString()) : v));
            break;
        default:
            throw Exception(QStringLiteral("Unsupported type for Parameter with Index %1").arg(i));
        }
    }
    const QVariant answer = DocumentLoaded() ? EvaluateScript(QStringLiteral(
        "(function(name,args){var f=window[name];if(typeof f!=='function')return {missing:true};"
        "try{return {ok:1,value:f.apply(window,args)};}catch(e){return {error:String(e&&e.message||e),"
        "source:String(e&&e.name||'')};}})(%1,%2)")
                                                           .arg(jsStringLiteral(MethodName),
                                                                QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact))))
                                             : QVariant();
    const QVariantMap result = answer.toMap();
    if (!result.contains(QStringLiteral("ok")) && !result.contains(QStringLiteral("error")))
        throw Exception(QStringLiteral("This object does not support this method"));
    if (result.contains(QStringLiteral("error")))
        throw Exception(QStringLiteral("Method call unsuccessful. %1 (%2).")
                            .arg(result.value(QStringLiteral("error")).toString(),
                                 result.value(QStringLiteral("source")).toString()));
    return result.value(QStringLiteral("value"));
}

// ------------------------------------------------------------------------------------------------
// THostedWB: frames, reached through the page's script

namespace {
// The frame's window as a script expression from the top window.
String frameWindow(const QList<int>& path)
{
    String w = QStringLiteral("window");
    for (int n : path)
        w += QStringLiteral(".frames[%1]").arg(n);
    return w;
}
}  // namespace

QVariant THostedWB::EvaluateInFrame(const THwbFrame& frame, const String& body)
{
    if (!frame || !DocumentLoaded())
        return {};
    // A frame of another origin throws when its document is touched: it counts as not loaded.
    const QVariant v = EvaluateScript(QStringLiteral("(function(){try{var w=%1;var d=w&&w.document;"
                                                     "if(!d||!d.documentElement)return null;%2}catch(e){return null;}})()")
                                          .arg(frameWindow(frame.Path), body));
    return v.isNull() ? QVariant() : v;
}

int THostedWB::FrameCount()
{
    Wait();
    return FrameCountFromDocument(THwbFrame{{}, true});
}

int THostedWB::FrameCountFromDocument(const THwbFrame& SourceDoc)
{
    return EvaluateInFrame(SourceDoc, QStringLiteral("return w.frames.length;")).toInt();
}

THwbFrame THostedWB::GetFrame(int FrameNo) { return GetFrameFromDocument(THwbFrame{{}, true}, FrameNo); }

THwbFrame THostedWB::GetFrameFromDocument(const THwbFrame& SourceDoc, int FrameNo)
{
    if (FrameNo < 0 || !EvaluateInFrame(SourceDoc, QStringLiteral("return %1<w.frames.length;").arg(FrameNo)).toBool())
        return {};
    return THwbFrame{SourceDoc.Path + QList<int>{FrameNo}, true};
}

THwbFrame THostedWB::GetActiveFrame()
{
    if (!DocumentLoaded())
        return {};
    const QVariant path = EvaluateScript(QStringLiteral(
        "(function(){var path=[],w=window;for(;;){var d;try{d=w.document;}catch(e){break;}"
        "var a=d&&d.activeElement;if(!a||(a.tagName!=='IFRAME'&&a.tagName!=='FRAME'))break;"
        "var cw=a.contentWindow,i=-1;for(var k=0;k<w.frames.length;k++)if(w.frames[k]===cw){i=k;break;}"
        "if(i<0)break;try{if(!cw.document||!cw.document.documentElement)break;}catch(e){break;}"
        "path.push(i);w=cw;}return path;})()"));
    THwbFrame frame{{}, true};
    for (const QVariant& n : path.toList())
        frame.Path << n.toInt();
    return frame;
}

THwbFrame THostedWB::NavigateToFrame(const String& FrameList)
{
    THwbFrame frame{{}, true};
    for (const String& item : FrameList.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = item.trimmed().toInt(&ok);
        if (!ok || n < 0)
            return {};
        frame.Path << n;
    }
    // Every step needs a document that can be read.
    for (qsizetype i = 0; i <= frame.Path.size(); ++i)
        if (!EvaluateInFrame(THwbFrame{frame.Path.first(i), true}, QStringLiteral("return true;")).toBool())
            return {};
    return frame;
}

void THostedWB::RefreshFrame(int FrameNo)
{
    Wait();
    EvaluateInFrame(GetFrame(FrameNo), QStringLiteral("w.location.reload();return true;"));
}

HRESULT THostedWB::SaveFrameToStrings(int FrameNo, QStringList& AStrings)
{
    const QVariant html = EvaluateInFrame(GetFrame(FrameNo), QStringLiteral("return d.documentElement.outerHTML;"));
    if (!html.isValid())
        return S_FALSE;
    AStrings = html.toString().split(QLatin1Char('\n'));
    return S_OK;
}

HRESULT THostedWB::SaveFrameToStream(int FrameNo, QIODevice* AStream)
{
    QStringList lines;
    if (!AStream || SaveFrameToStrings(FrameNo, lines) != S_OK)
        return S_FALSE;
    const QByteArray bytes = lines.join(QLatin1Char('\n')).toUtf8();
    return AStream->write(bytes) == bytes.size() ? S_OK : E_FAIL;
}

HRESULT THostedWB::SaveFrameToFile(int FrameNo, const String& FileName)
{
    QStringList lines;
    if (SaveFrameToStrings(FrameNo, lines) != S_OK)
        return S_FALSE;
    QFile f(FileName);
    const QByteArray bytes = lines.join(QLatin1Char('\n')).toUtf8();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return E_FAIL;
    return S_OK;
}

HRESULT THostedWB::LoadFrameFromStrings(int FrameNo, const QStringList& AStrings)
{
    const String text = AStrings.join(QLatin1Char('\n')) + QLatin1Char('\n');
    return EvaluateInFrame(GetFrame(FrameNo),
                           QStringLiteral("d.open();d.write(%1);d.close();return true;").arg(jsStringLiteral(text)))
                   .toBool()
               ? S_OK
               : S_FALSE;
}

HRESULT THostedWB::LoadFrameFromStream(int FrameNo, QIODevice* AStream)
{
    if (!AStream)
        return S_FALSE;
    if (!AStream->isSequential())
        AStream->seek(0);
    return LoadFrameFromStrings(FrameNo, {DecodeTextFile(AStream->readAll())});
}

// ------------------------------------------------------------------------------------------------
// THostedWB: folders, desktop and system

String THostedWB::GetSpecialFolderPath(QWidget*, int CSIDL) { return ::GetSpecialFolderPath(CSIDL); }

void THostedWB::NavigateFolder(int CSIDL)
{
    const String path = ::GetSpecialFolderPath(CSIDL);
    if (!path.isEmpty() && QFileInfo(path).isDir())
        Go(path);
}

bool THostedWB::ExploreFolder(const String& Path)
{
    // Only a folder on this machine goes to the desktop, as a file address of its own.
    const QFileInfo folder(Path);
    if (Path.trimmed().isEmpty() || !folder.isDir())
        return false;
    return Shell::OpenDocument(QUrl::fromLocalFile(folder.absoluteFilePath()).toString(QUrl::FullyEncoded));
}

bool THostedWB::OpenClient(const String& Client) { return Shell::OpenClient(Client); }

bool THostedWB::CheckOnlineStatus() { return ::CheckOnlineStatus(); }

bool THostedWB::GetIPAndHostName(String& HostName, String& IPaddr, String& WSAErr)
{
    return ::GetIPAndHostName(HostName, IPaddr, WSAErr);
}

namespace {
String formSizeKey() { return QStringLiteral("\\SOFTWARE\\") + Application->Title() + QStringLiteral("\\FormSize"); }

String webPagesKey() { return QStringLiteral("\\SOFTWARE\\") + Application->Title() + QStringLiteral("\\WebPages"); }
}  // namespace

String THostedWB::GetLastVisitedPage()
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!Application || !reg.OpenKeyReadOnly(webPagesKey()))
        return String();
    const String page = reg.ReadString(QStringLiteral("LastVisitedPage"));
    return page.contains(QLatin1Char('.')) ? page : String();
}

void THostedWB::SaveLastVisitedPage()
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!Application || !reg.OpenKey(webPagesKey(), true))
        return;
    try {
        reg.WriteString(QStringLiteral("LastVisitedPage"), LocationURL());
    } catch (const Exception&) {
        // A store that cannot be written keeps the page it had.
    }
}

String THostedWB::URLFromFavorites(const String& dotURL)
{
    TIniFile ini(dotURL);
    return ini.ReadString(QStringLiteral("InternetShortcut"), QStringLiteral("URL"), String());
}

String THostedWB::CreateDesktopShortcut()
{
    const String url = LocationURL();
    const String desktop = ::GetSpecialFolderPath(Csidl::DesktopDirectory);
    if (!Document() || url.isEmpty() || desktop.isEmpty() || !QDir().mkpath(desktop))
        return String();
    // The entry is named after the page; characters a file name cannot hold become "_".
    String name = LocationName().trimmed();
    if (name.isEmpty())
        name = url;
    String file = name;
    for (QChar& c : file)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.isNull() || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    file = file.left(120);
    String path = QDir(desktop).filePath(file + QStringLiteral(".desktop"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(desktop).filePath(file + QStringLiteral(" (%1).desktop").arg(n));
    // Desktop-entry values are one line each, with the escapes the format reads.
    auto value = [](String v) {
        v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        v.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        v.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
        v.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
        return v;
    };
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return String();
    f.write(QStringLiteral("[Desktop Entry]\nType=Link\nName=%1\nURL=%2\nIcon=text-html\n")
                .arg(value(name), value(url))
                .toUtf8());
    if (!f.flush())
        return String();
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return path;
}

TMeasure THostedWB::GetLocaleMeasure()
{
    return QLocale().measurementSystem() == QLocale::ImperialUSSystem ? TMeasure::mUS : TMeasure::mMetric;
}

bool THostedWB::SetProxy(const String& UserAgent, const String& Address)
{
    // "host:port" (or a proxy address with its scheme); port 80 when there is none.
    const String text = Address.trimmed();
    const QUrl u = QUrl::fromUserInput(text.contains(QLatin1String("://")) ? text : QStringLiteral("http://") + text);
    if (text.isEmpty())
        return SetProxy(UserAgent, String(), String(), String(), 0);
    if (!u.isValid() || u.host().isEmpty())
        return false;
    return SetProxy(UserAgent, u.host(), String(), String(), u.port(80));
}

bool THostedWB::SetProxy(const String& UserAgent, const String& Address, const String& UserName,
                         const String& Password, int Port)
{
    ProxySettings.UserAgent = UserAgent;
    const String host = Address.trimmed();
    if (host.isEmpty())
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    else if (Port <= 0 || Port > 65535)
        return false;
    else
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, host, quint16(Port), UserName, Password));
    FollowApplicationProxy();
    return true;
}

void THostedWB::FollowApplicationProxy()
{
    // The engine looks at the application's proxy again when it resolves the proxy of a request,
    // and goes by what it found from the request after that on. A request of its own, to a port of
    // this machine nobody listens on (refused at once), makes the next request of every view go the
    // new way.
    if (FDestroying)
        return;
    auto answer = std::make_shared<TAsyncAnswer<bool>>();
    auto* probe = new QWebEnginePage(QWebEngineProfile::defaultProfile(), this);
    QObject::connect(probe, &QWebEnginePage::loadFinished, probe, [answer](bool ok) { answer->Set(ok); });
    probe->load(QUrl(QStringLiteral("http://127.0.0.1:1/")));
    waitForAnswer(answer, this, 5000);
    probe->deleteLater();
}

bool THostedWB::RefreshProxy()
{
    const TProxySettings& p = ProxySettings;
    if (!p.UserName.isEmpty())
        return SetProxy(p.UserAgent, p.Address, p.UserName, p.Password, p.Port);
    if (p.Address.trimmed().isEmpty())
        return SetProxy(p.UserAgent, String());
    return SetProxy(p.UserAgent, p.Address + QLatin1Char(':') + QString::number(p.Port));
}

void THostedWB::SaveApplicationFormSize()
{
    TCustomForm* form = Application ? Application->MainForm() : nullptr;
    if (!form)
        return;
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(formSizeKey(), true))
        return;
    try {
        reg.WriteString(QStringLiteral("Left"), QString::number(form->Left()));
        reg.WriteString(QStringLiteral("Top"), QString::number(form->Top()));
        reg.WriteString(QStringLiteral("Width"), QString::number(form->Width()));
        reg.WriteString(QStringLiteral("Height"), QString::number(form->Height()));
        reg.WriteString(QStringLiteral("WindowState"), QString::number(int(form->WindowState())));
    } catch (const Exception&) {
        // A store that cannot be written keeps the last bounds; nothing else depends on them.
    }
}

bool THostedWB::RestoreApplicationFormSize()
{
    TCustomForm* form = Application ? Application->MainForm() : nullptr;
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!form || !reg.OpenKeyReadOnly(formSizeKey()))
        return false;
    auto value = [&](const char* name, int fallback) {
        return StrToIntDef(reg.ReadString(QString::fromLatin1(name)), fallback);
    };
    const int width = value("Width", form->Width()), height = value("Height", form->Height());
    if (width <= 0 || height <= 0)
        return false;
    form->SetBounds(value("Left", form->Left()), value("Top", form->Top()), width, height);
    const int state = value("WindowState", 0);
    form->SetWindowState(state == 1 ? wsMinimized : state == 2 ? wsMaximized : wsNormal);
    return true;
}

// ------------------------------------------------------------------------------------------------
// THostedWB: find, page properties, print preview window

void THostedWB::ShowFindDialog()
{
    if (!DocumentLoaded() || !Page())
        return;
    bool ok = false;
    const String text = QInputDialog::getText(View(), QStringLiteral("Find"), QStringLiteral("Find what:"),
                                              QLineEdit::Normal, FSearchText, &ok);
    if (!ok || text.isEmpty() || !Page())
        return;
    SearchNextText(text, TSearchDirection::sdDown, true);
}

String THostedWB::PagePropertiesText()
{
    Wait();
    if (!DocumentLoaded())
        return {};
    const QVariantMap p = EvaluateScript(QStringLiteral(
        "({title:document.title,type:document.contentType,charset:document.characterSet,"
        "size:new Blob([document.documentElement.outerHTML]).size,modified:document.lastModified})")).toMap();
    const QUrl url(LocationURL());
    return QStringLiteral("Title: %1\nAddress: %2\nProtocol: %3\nType: %4\nCharacter set: %5\nSize: %6 bytes\nModified: %7")
        .arg(p.value(QStringLiteral("title")).toString(), url.toString(), url.scheme(),
             p.value(QStringLiteral("type")).toString(), p.value(QStringLiteral("charset")).toString(),
             QString::number(p.value(QStringLiteral("size")).toLongLong()), p.value(QStringLiteral("modified")).toString());
}

void THostedWB::ShowPageProperties()
{
    const String text = PagePropertiesText();
    if (!text.isEmpty())
        QMessageBox::information(View(), QStringLiteral("Properties"), text);
}

void THostedWB::PrintPreviewExtended(int nCMDShow)
{
    Wait();
    if (!DocumentLoaded())
        return;
    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(printer, PrintOptions);
    QPrintPreviewDialog preview(&printer, View());
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [this, dpi = printer.resolution()](QPrinter* p) { PrintOn(atPreviewResolution(p, dpi)); });
    // The show commands of the window system: 0 hide, 1 normal, 2 minimised, 3 maximised.
    switch (nCMDShow) {
    case 2:
    case 6:
    case 7:
        preview.setWindowState(Qt::WindowMinimized);
        break;
    case 3:
        preview.setWindowState(Qt::WindowMaximized);
        break;
    default:
        break;
    }
    if (nCMDShow != 0)
        preview.exec();
}
