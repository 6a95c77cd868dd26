// The browser view's events from a real page: failed loads, window.close(), new windows,
// window geometry requests, full screen, the back/forward state, the view's visibility, the
// page's window services, and the window procedure's key, click, message and close events.
#include "Components/browser/HostedWB.h"
#include "platform/gui/Forms.h"
#include "platform/win/Shell.h"
#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QFileInfo>
#include <QLineEdit>
#include <QColorDialog>
#include <QFileDialog>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QWebEngineCertificateError>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <cstring>
#include <xcb/xcb.h>
#include <QDir>
#include <algorithm>
#include <functional>
#include <QFile>
#include <QRect>
#include <QScreen>
#include <QTcpServer>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include "support/QtPrint.h"
#include "platform/rtl/ScopeGuard.h"
#include "support/Wait.h"
#include "support/XInput.h"

using testsupport::RunEventsFor;
using testsupport::WaitUntil;

namespace {

class HostedWBEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        auto* layout = new QVBoxLayout(&win);
        wb = makeView();
        layout->addWidget(wb->Handle());
        win.resize(420, 360);
        win.show();
    }

    void TearDown() override
    {
        delete wb;
        delete second;
    }

    THostedWB* makeView()
    {
        auto* view = new THostedWB(nullptr);
        view->SetBaseFolder(dir.path());
        view->SetBounds(0, 0, 400, 300);
        return view;
    }

    String writeFile(const String& name, const QByteArray& bytes)
    {
        const String path = QDir(dir.path()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    static void load(THostedWB* view, const String& html)
    {
        view->LoadFromWideString(html);
        ASSERT_TRUE(WaitUntil([&] {
            return view->ReadyState() == 4 && view->EvaluateScript(QStringLiteral("window.ready === 1")).toBool();
        })) << "page did not load";
    }

    QVariant js(const char* expr) { return wb->EvaluateScript(QString::fromUtf8(expr)); }

    QTemporaryDir dir;
    QWidget win;
    THostedWB* wb = nullptr;
    THostedWB* second = nullptr;
};

// Answers every request with an HTTP 404 page.
class NotFoundServer : public QTcpServer {
public:
    NotFoundServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    if (!s->readAll().contains("\r\n\r\n"))
                        return;
                    s->write("HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 9\r\n\r\nnot found");
                    s->disconnectFromHost();
                });
            }
        });
        listen(QHostAddress::LocalHost);
    }
};

struct NavError {
    String url;
    int status;
};

TEST_F(HostedWBEventsTest, FailedLoadsRaiseNavigateErrorWithTheirStatus)
{
    std::vector<NavError> errors;
    wb->OnNavigateError = [&](TObject* sender, QObject* pDisp, const QVariant& url, int status, bool&) {
        EXPECT_EQ(sender, wb);
        EXPECT_EQ(pDisp, nullptr) << "the main frame's load";
        errors.push_back({url.toString(), status});
    };
    NotFoundServer server;
    ASSERT_TRUE(server.isListening());
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 refusedPort = closed.serverPort();
    closed.close();

    struct Case {
        String url;
        int status;  // the HTTP status, or the engine's error code when no server answered
    };
    const std::vector<Case> cases = {
        {QStringLiteral("http://127.0.0.1:%1/missing.html").arg(server.serverPort()), 404},
        {QStringLiteral("http://127.0.0.1:%1/").arg(refusedPort), -102},  // connection refused
        {QUrl::fromLocalFile(QDir(dir.path()).filePath(QStringLiteral("none.html"))).toString(), -6},  // file not found
    };
    for (const Case& c : cases) {
        errors.clear();
        wb->Navigate(c.url);
        ASSERT_TRUE(WaitUntil([&] { return !errors.empty(); })) << c.url.toStdString();
        EXPECT_EQ(errors.front().url, c.url);
        EXPECT_EQ(errors.front().status, c.status) << c.url.toStdString();
        ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4; }));
        EXPECT_EQ(errors.size(), 1u) << "one event per failed load, none for the engine's error page";
    }

    // A page that loads, and a navigation the owner cancels, are no failures.
    errors.clear();
    const String page = writeFile(QStringLiteral("page.html"), "<p>fine</p><script>window.ready = 1;</script>");
    wb->Navigate(page);
    ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("window.ready === 1").toBool(); }));
    wb->OnBeforeNavigate2 = [](TObject*, QObject*, QVariant&, QVariant&, QVariant&, QVariant&, QVariant&,
                               bool& cancel) { cancel = true; };
    js("location.href = 'xqv:ACTION=play'; true");
    wb->Navigate(QStringLiteral("http://127.0.0.1:%1/").arg(refusedPort));
    EXPECT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("window.ready === 1").toBool(); }));
    testsupport::RunEventsFor(300);
    EXPECT_TRUE(errors.empty()) << errors.front().url.toStdString();

    // A cancel takes the view back to the page it showed, instead of the error page.
    wb->OnBeforeNavigate2 = nullptr;
    wb->OnNavigateError = [&](TObject*, QObject*, const QVariant& url, int status, bool& cancel) {
        errors.push_back({url.toString(), status});
        cancel = true;
    };
    js("window.kept = 1; true");
    wb->Navigate(QStringLiteral("http://127.0.0.1:%1/").arg(refusedPort));
    ASSERT_TRUE(WaitUntil([&] { return !errors.empty(); }));
    EXPECT_TRUE(WaitUntil([&] {
        return wb->ReadyState() == 4 && wb->LocationURL() == QUrl::fromLocalFile(page).toString() &&
               js("window.ready === 1").toBool();
    })) << wb->LocationURL().toStdString();
}

TEST_F(HostedWBEventsTest, ScriptWindowRequestsReachTheOwner)
{
    std::vector<bool> closing, fullScreen;
    wb->OnWindowClosing = [&](TObject*, bool isChild, bool& cancel) {
        closing.push_back(isChild);
        cancel = true;
    };
    wb->OnFullScreen = [&](TObject*, bool on) { fullScreen.push_back(on); };
    // The engine lets a script close only a window with one page in its history (or one a script
    // opened): the view's first navigation.
    wb->Navigate(writeFile(QStringLiteral("fs.html"),
                           "<html><body style='margin:0'>"
                           "<button id=fs style='display:block;width:200px;height:60px'"
                           " onclick='document.documentElement.requestFullscreen()'>full</button>"
                           "<script>window.ready = 1;</script></body></html>"));
    ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("window.ready === 1").toBool(); }));

    js("window.close(); true");
    ASSERT_TRUE(WaitUntil([&] { return !closing.empty(); }));
    EXPECT_FALSE(closing.front()) << "the view's own window, not a child window";
    EXPECT_TRUE(js("window.ready === 1").toBool()) << "the page stays";

    // Full screen needs a user's gesture: a real click on the button.
    QWidget* doc = wb->View()->focusProxy();
    ASSERT_NE(doc, nullptr);
    QTest::mouseClick(doc, Qt::LeftButton, Qt::NoModifier, QPoint(50, 30));
    ASSERT_TRUE(WaitUntil([&] { return !fullScreen.empty(); }));
    EXPECT_TRUE(fullScreen.front());
    EXPECT_TRUE(WaitUntil([&] { return js("!!document.fullscreenElement").toBool(); })) << "the page was let in";
    js("document.exitFullscreen(); true");
    ASSERT_TRUE(WaitUntil([&] { return fullScreen.size() == 2; }));
    EXPECT_FALSE(fullScreen.back());
}

TEST_F(HostedWBEventsTest, NewWindowsAskNewWindow3ThenNewWindow2AndCanOpenInAnotherView)
{
    QStringList opened, order, navs;
    Shell::SetOpenHook([&](const String& t) {
        opened << t;
        return true;
    });
    const TScopeExit unhook([] { Shell::SetOpenHook(nullptr); });
    wb->OnBeforeNavigate2 = [&](TObject*, QObject*, QVariant& url, QVariant&, QVariant&, QVariant&, QVariant&,
                                bool& cancel) {
        navs << url.toString();
        cancel = true;
    };
    struct Seen {
        Cardinal flags;
        String context, url;
    };
    std::vector<Seen> seen3;
    bool cancelIn3 = false, cancelIn2 = false;
    THwb* openIn = nullptr;
    wb->OnNewWindow3 = [&](TObject*, THwb*& ppDisp, bool& cancel, Cardinal flags, const String& context,
                           const String& url) {
        order << QStringLiteral("3");
        seen3.push_back({flags, context, url});
        cancel = cancelIn3;
        ppDisp = openIn;
    };
    wb->OnNewWindow2 = [&](TObject*, THwb*& ppDisp, bool& cancel) {
        order << QStringLiteral("2");
        EXPECT_EQ(ppDisp, openIn) << "NewWindow2 sees what NewWindow3 handed out";
        cancel = cancelIn2;
    };
    load(wb, QStringLiteral("<html><body style='margin:0'>"
                            "<a id=w target=_blank href='http://127.0.0.1:9/x' style='display:block;height:40px'>web</a>"
                            "<script>window.ready = 1;</script></body></html>"));
    const String page = wb->LocationURL();
    navs.clear();

    // A user's click: flagged as such; cancelled in NewWindow3, nothing else happens.
    cancelIn3 = true;
    QWidget* doc = wb->View()->focusProxy();
    ASSERT_NE(doc, nullptr);
    QTest::mouseClick(doc, Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
    ASSERT_TRUE(WaitUntil([&] { return !seen3.empty(); }));
    EXPECT_EQ(seen3.front().flags, NWMF_USERINITIATED);
    EXPECT_EQ(seen3.front().context, page);
    EXPECT_EQ(seen3.front().url, QStringLiteral("http://127.0.0.1:9/x"));
    EXPECT_EQ(order, QStringList{QStringLiteral("3")}) << "a cancel in NewWindow3 ends it";
    RunEventsFor(200);
    EXPECT_TRUE(navs.isEmpty());
    EXPECT_TRUE(opened.isEmpty());

    // Cancelled in NewWindow2: a script's window, no user flag.
    cancelIn3 = false;
    cancelIn2 = true;
    order.clear();
    seen3.clear();
    js("window.open('http://127.0.0.1:9/y'); true");
    ASSERT_TRUE(WaitUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (QStringList{QStringLiteral("3"), QStringLiteral("2")}));
    EXPECT_EQ(seen3.front().flags, 0u);
    EXPECT_TRUE(navs.isEmpty());

    // Not cancelled, no browser handed out: the owner's navigation handler as before.
    cancelIn2 = false;
    js("window.open('http://127.0.0.1:9/z'); true");
    ASSERT_TRUE(WaitUntil([&] { return !navs.isEmpty(); }));
    EXPECT_EQ(navs, QStringList{QStringLiteral("http://127.0.0.1:9/z")});

    // Handed another view: the window's page opens there, with its requested geometry, and its
    // own script requests reach that view.
    second = makeView();
    QVBoxLayout* layout = static_cast<QVBoxLayout*>(win.layout());
    layout->addWidget(second->Handle());
    openIn = second;
    QRect geometry;
    std::vector<bool> closing;
    second->OnWindowSetLeft = [&](TObject*, int v) { geometry.moveLeft(v); };
    second->OnWindowSetTop = [&](TObject*, int v) { geometry.moveTop(v); };
    second->OnWindowSetWidth = [&](TObject*, int v) { geometry.setWidth(v); };
    second->OnWindowSetHeight = [&](TObject*, int v) { geometry.setHeight(v); };
    second->OnWindowClosing = [&](TObject*, bool isChild, bool&) { closing.push_back(isChild); };
    const String popup = writeFile(QStringLiteral("popup.html"), "<p id=pp>popup</p><script>window.ready = 1;</script>");
    navs.clear();
    js(qPrintable(QStringLiteral("window.open(%1, 'pop', 'left=30,top=40,width=320,height=210'); true")
                      .arg(QLatin1Char('\'') + QUrl::fromLocalFile(popup).toString() + QLatin1Char('\''))));
    ASSERT_TRUE(WaitUntil([&] {
        return second->ReadyState() == 4 && second->EvaluateScript(QStringLiteral("window.ready === 1")).toBool();
    }));
    EXPECT_EQ(second->LocationURL(), QUrl::fromLocalFile(popup).toString());
    EXPECT_EQ(geometry, QRect(30, 40, 320, 210));
    EXPECT_TRUE(navs.isEmpty()) << "the first view navigates nowhere";
    EXPECT_TRUE(js("window.ready === 1").toBool());

    geometry = QRect();
    second->EvaluateScript(QStringLiteral("window.moveTo(50, 60); window.resizeTo(333, 222); true"));
    ASSERT_TRUE(WaitUntil([&] { return geometry.width() == 333 && geometry.height() == 222; }));
    EXPECT_EQ(geometry.topLeft(), QPoint(50, 60));
    second->EvaluateScript(QStringLiteral("window.close(); true"));
    ASSERT_TRUE(WaitUntil([&] { return !closing.empty(); }));
    EXPECT_TRUE(opened.isEmpty());
}

// ClearHistory empties the view's back and forward list: the page stays and nothing is left to go
// back to. GoNoHistory arrives at its page before it returns.
TEST_F(HostedWBEventsTest, ClearHistoryLeavesNothingToGoBackTo)
{
    const String one = writeFile(QStringLiteral("h1.html"), "<p>one</p><script>window.ready = 1;</script>");
    const String two = writeFile(QStringLiteral("h2.html"), "<p>two</p><script>window.ready = 2;</script>");
    const String three = writeFile(QStringLiteral("h3.html"), "<p>three</p><script>window.ready = 3;</script>");
    auto at = [&](const String& path) { return wb->LocationURL() == QUrl::fromLocalFile(path).toString(); };
    auto arrive = [&](const String& path) { return WaitUntil([&] { return wb->ReadyState() == 4 && at(path); }); };
    QWebEngineHistory* history = wb->View()->history();
    wb->Navigate(one);
    ASSERT_TRUE(arrive(one));
    wb->Navigate(two);
    ASSERT_TRUE(arrive(two));
    ASSERT_TRUE(history->canGoBack());
    EXPECT_EQ(history->count(), 2);

    wb->ClearHistory();
    EXPECT_FALSE(history->canGoBack());
    EXPECT_FALSE(history->canGoForward());
    EXPECT_EQ(history->count(), 1);
    EXPECT_TRUE(at(two));

    // The navigation without history waits for its page, which is there when it returns.
    wb->GoNoHistory(QUrl::fromLocalFile(three).toString());
    EXPECT_TRUE(at(three)) << wb->LocationURL().toStdString();
    EXPECT_EQ(wb->ReadyState(), 4);
}

TEST_F(HostedWBEventsTest, CommandStateFollowsBackAndForward)
{
    std::vector<std::pair<int, bool>> states;
    wb->OnCommandStateChange = [&](TObject*, int command, bool enable) { states.emplace_back(command, enable); };
    const String one = writeFile(QStringLiteral("one.html"), "<p>one</p><script>window.ready = 1;</script>");
    const String two = writeFile(QStringLiteral("two.html"), "<p>two</p><script>window.ready = 2;</script>");
    auto arrive = [&](const String& path) {
        return WaitUntil([&] { return wb->ReadyState() == 4 && wb->LocationURL() == QUrl::fromLocalFile(path).toString(); });
    };
    using State = std::pair<int, bool>;
    wb->Navigate(one);
    ASSERT_TRUE(arrive(one));
    EXPECT_TRUE(states.empty()) << "one page: nothing to go back or forward to";

    struct Step {
        const char* name;
        std::function<void()> act;
        String arrivesAt;
        std::vector<State> want;
    };
    const std::vector<Step> steps = {
        {"second page", [&] { wb->Navigate(two); }, two, {{CSC_NAVIGATEBACK, true}}},
        {"back", [&] { wb->GoBack(); }, one, {{CSC_NAVIGATEBACK, false}, {CSC_NAVIGATEFORWARD, true}}},
        {"forward", [&] { wb->GoForward(); }, two, {{CSC_NAVIGATEBACK, true}, {CSC_NAVIGATEFORWARD, false}}},
    };
    for (const Step& s : steps) {
        states.clear();
        s.act();
        ASSERT_TRUE(arrive(s.arrivesAt)) << s.name;
        ASSERT_TRUE(WaitUntil([&] { return states.size() >= s.want.size(); })) << s.name;
        std::vector<State> got = states, want = s.want;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << s.name;
    }
}

TEST_F(HostedWBEventsTest, VisibilityChangesOfTheWindowRaiseOnVisible)
{
    std::vector<bool> seen;
    wb->OnVisible = [&](TObject*, bool v) { seen.push_back(v); };
    load(wb, QStringLiteral("<p>v</p><script>window.ready = 1;</script>"));
    QWidget* h = wb->Handle();

    wb->SetVisible(false);
    EXPECT_TRUE(h->isHidden()) << "assigning the flag hides the window";
    EXPECT_EQ(seen, std::vector<bool>{false});
    wb->SetVisible(false);
    EXPECT_EQ(seen.size(), 1u) << "the same value changes nothing";
    wb->SetVisible(true);
    EXPECT_FALSE(h->isHidden());
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));

    // The window hidden by other means: the flag follows.
    h->hide();
    EXPECT_FALSE(wb->Visible());
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
    h->show();
    EXPECT_TRUE(wb->Visible());
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true}));

    // The form hiding its children is no change of the view's own window.
    const size_t before = seen.size();
    win.hide();
    win.show();
    EXPECT_EQ(seen.size(), before);
    EXPECT_TRUE(wb->Visible());
}

}  // namespace

// The page's window services: with FloatingHosting the form holding the view moves and changes
// its size as the page asks, and each call reaches its own event with the page's arguments.
TEST(HostedWBWindowServices, APagesMovesAndResizesMoveTheFormAndRaiseTheirEvents)
{
    QTemporaryDir dir;
    TForm form;
    form.SetBounds(20, 30, 420, 360);
    auto* view = new THostedWB(&form);
    view->SetParent(&form);
    view->SetBounds(0, 0, 400, 300);
    view->SetBaseFolder(dir.path());
    form.Show();
    struct Seen {
        String event;
        int x, y;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    THostSite& site = *view;  // the site's OnResize, not the control's
    site.OnMove = [&](TObject*, int x, int y) { seen.push_back({QStringLiteral("Move"), x, y}); };
    site.OnMoveBy = [&](TObject*, int x, int y) { seen.push_back({QStringLiteral("MoveBy"), x, y}); };
    site.OnResize = [&](TObject*, int x, int y) { seen.push_back({QStringLiteral("Resize"), x, y}); };
    site.OnResizeBy = [&](TObject*, int x, int y) { seen.push_back({QStringLiteral("ResizeBy"), x, y}); };
    view->LoadFromWideString(QStringLiteral("<p>floating</p><script>window.ready = 1;</script>"));
    ASSERT_TRUE(WaitUntil([&] {
        return view->ReadyState() == 4 && view->EvaluateScript(QStringLiteral("window.ready === 1")).toBool();
    }));

    // The form's client area is 20 x 60 larger than the view: a size for the view becomes one for
    // its form.
    int cx = 100, cy = 100;
    view->Client2HostWin(cx, cy);
    EXPECT_EQ(cx, 100 + form.ClientWidth() - 400);
    EXPECT_EQ(cy, 100 + form.ClientHeight() - 300);

    struct Case {
        bool floating;
        const char* script;
        Seen event;
        TRect bounds;  // the form's bounds afterwards
    };
    const Case cases[] = {
        {true, "window.moveTo(40, 50)", {QStringLiteral("Move"), 40, 50}, Rect(40, 50, 460, 410)},
        {true, "window.moveBy(5, -10)", {QStringLiteral("MoveBy"), 5, -10}, Rect(45, 40, 465, 400)},
        {true, "window.resizeTo(500, 400.7)", {QStringLiteral("Resize"), 500, 400}, Rect(45, 40, 545, 440)},
        {true, "window.resizeBy(30, 20)", {QStringLiteral("ResizeBy"), 30, 20}, Rect(45, 40, 575, 460)},
        // Without FloatingHosting the form stays; the owner still hears of the call.
        {false, "window.moveTo(7, 8)", {QStringLiteral("Move"), 7, 8}, Rect(45, 40, 575, 460)},
        {false, "window.resizeBy(-30, -20)", {QStringLiteral("ResizeBy"), -30, -20}, Rect(45, 40, 575, 460)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        view->FloatingHosting = c.floating;
        seen.clear();
        view->EvaluateScript(QString::fromLatin1(c.script) + QStringLiteral("; true"));
        ASSERT_TRUE(WaitUntil([&] { return !seen.empty(); })) << "the call reached no event";
        testsupport::RunEventsFor(50);
        EXPECT_EQ(seen, std::vector<Seen>{c.event});
        EXPECT_EQ(form.BoundsRect(), c.bounds);
    }
    // A call the engine refuses (too few arguments) reaches nobody; neither does a console line
    // that only looks like a report. A size beyond the desktop stops at the desktop's.
    view->FloatingHosting = true;
    seen.clear();
    EXPECT_TRUE(view->EvaluateScript(QStringLiteral("try { window.moveTo(1); false } catch (e) { true }")).toBool());
    for (const char* line : {"9,1,2", "0,1", "0,a,b", "0,1,2,3", "", ",,", "3,1e9,2", "quillory-window-service:0,1,2"})
        view->EvaluateScript(QStringLiteral("console.log('quillory-window-service:' + %1); true")
                                 .arg(QLatin1Char('\'') + QLatin1String(line) + QLatin1Char('\'')));
    RunEventsFor(200);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(form.BoundsRect(), Rect(45, 40, 575, 460));
    view->EvaluateScript(QStringLiteral("window.resizeBy(2147483647, 2147483647); true"));
    ASSERT_TRUE(WaitUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, (std::vector<Seen>{{QStringLiteral("ResizeBy"), 2147483647, 2147483647}}));
    const QSize desktop = form.Handle()->screen()->availableVirtualGeometry().size();
    EXPECT_EQ(form.BoundsRect(), Rect(45, 40, 45 + desktop.width(), 40 + desktop.height()));
}

namespace {
// What a window manager sends when the user closes a window: WM_DELETE_WINDOW, through the X server.
void AskToCloseThroughTheXServer(QWidget* window)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr) << "not on the X server";
    xcb_connection_t* c = x11->connection();
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = xcb_window_t(window->winId());
    ev.type = atom("WM_PROTOCOLS");
    ev.data.data32[0] = atom("WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, ev.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
}
}  // namespace

// Keys typed into the document and clicks in it reach the window procedure's events before the
// page acts on them; a key an event swallows never reaches the page. A close of a view that is a
// window of its own asks OnCloseQuery.
TEST_F(HostedWBEventsTest, DocumentKeysClicksAndCloseReachTheWindowProcedureThroughTheXServer)
{
    if (!testsupport::XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    struct Key {
        int key, scan;
        TShiftState shift;
        bool operator==(const Key&) const = default;
    };
    std::vector<Key> downs, ups;
    std::vector<std::pair<UINT, WPARAM>> messages;
    wb->OnKeyDown = [&](TObject*, std::uint16_t& key, std::uint16_t scan, TShiftState shift) {
        downs.push_back({key, scan, shift & (ssShift | ssCtrl | ssAlt)});
        if (key == 'B')
            key = 0;
    };
    wb->OnKeyUp = [&](TObject*, std::uint16_t& key, std::uint16_t scan, TShiftState shift) {
        ups.push_back({key, scan, shift & (ssShift | ssCtrl | ssAlt)});
        if (key == 'C')
            key = 0;
    };
    wb->OnMessage = [&](TObject*, TMessage& msg, bool& handled) {
        if (msg.Msg == CN_KEYDOWN || msg.Msg == WM_PARENTNOTIFY)
            messages.emplace_back(msg.Msg, msg.WParam);
        if (msg.Msg == CN_KEYDOWN && msg.WParam == 'E')
            handled = true;
    };
    struct Click {
        TMouseButton button;
        TShiftState shift;
        int x, y;
        bool operator==(const Click&) const = default;
    };
    std::vector<Click> clicks;
    wb->OnClick = [&](TObject*, TMouseButton button, TShiftState shift, int x, int y) {
        clicks.push_back({button, shift, x, y});
    };
    wb->DisabledPopupMenus.Include(TIEPopupMenu::rcmAll);
    load(wb, QStringLiteral("<html><body style='margin:0'><input id=t style='width:300px'>"
                            "<div id=area style='height:200px'></div><script>"
                            "window.downs = ''; window.ups = ''; window.clicks = '';"
                            "document.addEventListener('keydown', e => window.downs += e.key);"
                            "document.addEventListener('keyup', e => window.ups += e.key);"
                            "document.addEventListener('mousedown', e => window.clicks += e.button);"
                            "document.getElementById('t').focus(); window.ready = 1;</script></body></html>"));
    win.activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &win; }));
    wb->SetFocusToDoc();
    QWidget* doc = wb->View()->focusProxy();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == doc; }));

    // B's press and C's release are swallowed by the key events, E's press by OnMessage.
    testsupport::TypeText(QStringLiteral("abcde"));
    ASSERT_TRUE(WaitUntil([&] { return ups.size() == 5; })) << ups.size();
    EXPECT_TRUE(WaitUntil([&] { return js("document.getElementById('t').value").toString() == "acd"; }))
        << js("document.getElementById('t').value").toString().toStdString();
    EXPECT_EQ(js("window.downs").toString(), "acd");
    EXPECT_EQ(js("window.ups").toString(), "abde");
    // The scan codes of the PC keyboard's A to E keys.
    const std::vector<Key> typed = {{'A', 0x1E, 0}, {'B', 0x30, 0}, {'C', 0x2E, 0}, {'D', 0x20, 0}, {'E', 0x12, 0}};
    EXPECT_EQ(downs, typed);
    EXPECT_EQ(ups, typed);
    const std::vector<std::pair<UINT, WPARAM>> keyMessages = {
        {CN_KEYDOWN, 'A'}, {CN_KEYDOWN, 0}, {CN_KEYDOWN, 'C'}, {CN_KEYDOWN, 'D'}, {CN_KEYDOWN, 'E'}};
    EXPECT_EQ(messages, keyMessages) << "OnMessage sees every reflected key, B's with the key taken";

    // With Shift held: the shift key itself, then the letter with Shift.
    downs.clear();
    testsupport::PressKeys(QStringLiteral("shift+f"));
    ASSERT_TRUE(WaitUntil([&] { return downs.size() == 2; }));
    EXPECT_EQ(downs[0].key, VK_SHIFT);
    EXPECT_EQ(downs[1], (Key{'F', 0x21, ssShift}));

    // Clicks at the view's client point, left and right; the page gets them too.
    messages.clear();
    const QPoint at = wb->Handle()->mapToGlobal(QPoint(120, 150));
    testsupport::ClickAt(Point(at.x(), at.y()));
    testsupport::XdoTool({"click", "3"});
    ASSERT_TRUE(WaitUntil([&] { return clicks.size() == 2; }));
    EXPECT_EQ(clicks[0], (Click{mbLeft, ssLeft, 120, 150}));
    EXPECT_EQ(clicks[1], (Click{mbRight, ssRight, 120, 150}));
    const std::vector<std::pair<UINT, WPARAM>> clickMessages = {{WM_PARENTNOTIFY, WM_LBUTTONDOWN},
                                                                {WM_PARENTNOTIFY, WM_RBUTTONDOWN}};
    EXPECT_EQ(messages, clickMessages);
    EXPECT_TRUE(WaitUntil([&] { return js("window.clicks").toString() == "02"; })) << js("window.clicks").toString().toStdString();

    // A view that is a window of its own: the close the window manager asks for is refused, then
    // let through, and the window goes.
    second = makeView();
    second->Handle()->show();
    ASSERT_TRUE(WaitUntil([&] { return second->Handle()->windowHandle() && second->Handle()->windowHandle()->isExposed(); }));
    int asked = 0;
    bool allow = false;
    second->OnCloseQuery = [&](TObject*, bool& canClose) {
        ++asked;
        canClose = allow;
    };
    AskToCloseThroughTheXServer(second->Handle());
    ASSERT_TRUE(WaitUntil([&] { return asked == 1; }));
    testsupport::RunEventsFor(100);
    EXPECT_TRUE(second->Handle()->isVisible()) << "a refused close keeps the window";
    allow = true;
    AskToCloseThroughTheXServer(second->Handle());
    ASSERT_TRUE(WaitUntil([&] { return asked == 2; }));
    EXPECT_TRUE(WaitUntil([&] { return !second->Handle()->isVisible(); })) << "an allowed close closes it";
}

namespace {
// Every drag event a drop target handed out by OnGetDropTarget receives.
class RecordingDropTarget : public QObject {
public:
    QList<QEvent::Type> seen;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove || e->type() == QEvent::Drop
            || e->type() == QEvent::DragLeave) {
            seen << e->type();
            e->accept();
            return true;
        }
        return QObject::event(e);
    }
};
}  // namespace

// With DropHandlingType ddtMy or ddtCustom a drag over the view goes to the host's drop target (its
// events, or the target OnGetDropTarget hands out) and the engine never takes the drop; with ddtMS
// the page gets it.
TEST_F(HostedWBEventsTest, DropsGoToTheHostsDropTargetAndNotToThePage)
{
    load(wb, QStringLiteral(
                 "<html><body style='margin:0;height:280px'><script>window.drops = [];"
                 "['dragenter','dragover'].forEach(function(n){document.addEventListener(n,function(e){e.preventDefault();});});"
                 "document.addEventListener('drop',function(e){e.preventDefault();"
                 "window.drops.push(e.dataTransfer.getData('text/plain'));});window.ready = 1;</script></body></html>"));
    QMimeData mime;
    mime.setText(QStringLiteral("dragged text"));
    // A drag over the view and dropped there, as the window system delivers it; the drop's
    // accepted action, or IgnoreAction when nobody took it.
    auto dragAndDrop = [&](Qt::KeyboardModifiers keys) {
        QWidget* view = wb->View();
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(QPoint(40, 40), actions, &mime, Qt::LeftButton, keys);
        QApplication::sendEvent(view, &enter);
        QDragMoveEvent move(QPoint(60, 50), actions, &mime, Qt::LeftButton, keys);
        QApplication::sendEvent(view, &move);
        QDropEvent drop(QPointF(60, 50), actions, &mime, Qt::LeftButton, keys);
        QApplication::sendEvent(view, &drop);
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    };

    // The engine's own handling: the page takes the drop.
    ASSERT_EQ(wb->DropHandlingType(), TDragDropHandlingType::ddtMS);
    dragAndDrop(Qt::NoModifier);
    ASSERT_TRUE(WaitUntil([&] { return js("window.drops.length").toInt() == 1; })) << "the engine took the drop";
    EXPECT_EQ(js("window.drops[0]").toString(), QStringLiteral("dragged text"));

    // ddtMy: the component's drop target raises its events, each starting with no effect; the
    // effect the handler gives becomes the drop's action.
    QStringList events;
    std::vector<Cardinal> keyStates;
    QPoint dropPoint;
    QObject* dropData = nullptr;
    wb->OnDragEnter = [&](TObject*, QObject* data, Cardinal keys, QPoint, Cardinal& effect, HRESULT&) {
        events << QStringLiteral("enter");
        EXPECT_EQ(data, &mime);
        EXPECT_EQ(effect, 0u);
        keyStates.push_back(keys);
    };
    wb->OnDragOver2 = [&](TObject*, Cardinal, QPoint, Cardinal& effect, HRESULT&) {
        events << QStringLiteral("over");
        EXPECT_EQ(effect, 0u);
        effect = 2;
    };
    wb->OnDropEvent = [&](TObject*, QObject* data, Cardinal keys, QPoint pt, Cardinal& effect, HRESULT&) {
        events << QStringLiteral("drop");
        dropData = data;
        dropPoint = pt;
        keyStates.push_back(keys);
        effect = 1;
    };
    wb->OnDragLeave = [&](TObject*) { events << QStringLiteral("leave"); };
    wb->SetDropHandlingType(TDragDropHandlingType::ddtMy);
    EXPECT_EQ(dragAndDrop(Qt::ShiftModifier), Qt::CopyAction);
    EXPECT_EQ(events, (QStringList{QStringLiteral("enter"), QStringLiteral("over"), QStringLiteral("drop")}));
    EXPECT_EQ(dropData, &mime);
    EXPECT_EQ(dropPoint, wb->View()->mapToGlobal(QPoint(60, 50))) << "the point is on the screen";
    EXPECT_EQ(keyStates, (std::vector<Cardinal>{MK_LBUTTON | MK_SHIFT, MK_LBUTTON | MK_SHIFT}));
    // A drag that leaves again.
    events.clear();
    QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(wb->View(), &enter);
    QDragLeaveEvent leave;
    QApplication::sendEvent(wb->View(), &leave);
    EXPECT_EQ(events, (QStringList{QStringLiteral("enter"), QStringLiteral("leave")}));
    // No effect given: nobody takes the drop.
    wb->OnDropEvent = [&](TObject*, QObject*, Cardinal, QPoint, Cardinal&, HRESULT&) { events << QStringLiteral("drop"); };
    EXPECT_EQ(dragAndDrop(Qt::NoModifier), Qt::IgnoreAction);

    // ddtCustom: the target OnGetDropTarget hands out gets the drag itself.
    RecordingDropTarget custom;
    wb->OnGetDropTarget = [&](TObject*, QObject*& target) { target = &custom; };
    wb->SetDropHandlingType(TDragDropHandlingType::ddtCustom);
    events.clear();
    dragAndDrop(Qt::NoModifier);
    EXPECT_EQ(custom.seen, (QList<QEvent::Type>{QEvent::DragEnter, QEvent::DragMove, QEvent::Drop}));
    EXPECT_TRUE(events.isEmpty()) << "the component's own target stays out";

    RunEventsFor(300);
    EXPECT_EQ(js("window.drops.length").toInt(), 1) << "the engine took none of the host's drops";
}

// RegisterAsDropTarget false keeps the view out of the window's drops: a drag dropped over it
// reaches no page; true again lets the page take it.
TEST_F(HostedWBEventsTest, RegisterAsDropTargetDecidesWhetherThePageGetsDrops)
{
    load(wb, QStringLiteral(
                 "<html><body style='margin:0;height:280px'><script>window.drops = [];"
                 "['dragenter','dragover'].forEach(function(n){document.addEventListener(n,function(e){e.preventDefault();});});"
                 "document.addEventListener('drop',function(e){e.preventDefault();"
                 "window.drops.push(e.dataTransfer.getData('text/plain'));});window.ready = 1;</script></body></html>"));
    QWindow* window = win.windowHandle();
    ASSERT_NE(window, nullptr);
    struct Case { bool Register; const char* Text; int Drops; };
    const Case cases[] = {{false, "refused", 0}, {true, "taken", 1}, {false, "refused again", 1}};
    for (const Case& c : cases) {
        wb->SetRegisterAsDropTarget(c.Register);
        EXPECT_EQ(wb->RegisterAsDropTarget(), c.Register);
        QMimeData mime;
        mime.setText(QString::fromLatin1(c.Text));
        // Through the top-level window, as the window system hands a drag to the application.
        const QPoint at = wb->View()->mapTo(&win, QPoint(60, 50));
        const Qt::DropActions actions = Qt::CopyAction;
        QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &enter);
        QDragMoveEvent move(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &move);
        QDropEvent drop(QPointF(at), actions, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &drop);
        if (c.Drops > js("window.drops.length").toInt())
            WaitUntil([&] { return js("window.drops.length").toInt() == c.Drops; });
        else
            RunEventsFor(300);
        EXPECT_EQ(js("window.drops.join(',')").toString().toStdString(), c.Drops ? "taken" : "") << c.Text;
    }
}

// window.open asks the new-window manager (OnEvaluateNewWindow) before NewWindow3, with the
// window's name and features; S_FALSE blocks the window. The view that takes the window gets the
// bars and modes its features ask for.
TEST_F(HostedWBEventsTest, TheNewWindowManagerIsAskedBeforeNewWindow3)
{
    QStringList order;
    struct Asked {
        String url, name, context, features;
        bool replace;
        Cardinal flags, time;
    };
    std::vector<Asked> asked;
    HRESULT answer = S_FALSE;
    wb->OnEvaluateNewWindow = [&](TObject*, const String& url, const String& name, const String& context,
                                  const String& features, bool replace, Cardinal flags, Cardinal time, HRESULT& r) {
        order << QStringLiteral("E");
        asked.push_back({url, name, context, features, replace, flags, time});
        EXPECT_EQ(r, E_FAIL) << "the answer starts as the default";
        r = answer;
    };
    THwb* openIn = nullptr;
    wb->OnNewWindow3 = [&](TObject*, THwb*& ppDisp, bool& cancel, Cardinal, const String&, const String&) {
        order << QStringLiteral("3");
        ppDisp = openIn;
        cancel = !openIn;
    };
    wb->OnBeforeNavigate2 = [&](TObject*, QObject*, QVariant&, QVariant&, QVariant&, QVariant&, QVariant&,
                                bool& cancel) { cancel = true; };
    load(wb, QStringLiteral("<html><body style='margin:0'>"
                            "<a id=w target=_blank href='http://127.0.0.1:9/link' style='display:block;height:40px'>web</a>"
                            "<script>window.ready = 1;</script></body></html>"));
    const String page = wb->LocationURL();

    // Blocked by the manager: NewWindow3 is never asked.
    js("window.open('http://127.0.0.1:9/a', 'w1', 'toolbar=no,menubar'); true");
    ASSERT_TRUE(WaitUntil([&] { return !order.isEmpty(); }));
    RunEventsFor(300);
    EXPECT_EQ(order, QStringList{QStringLiteral("E")});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].url, QStringLiteral("http://127.0.0.1:9/a"));
    EXPECT_EQ(asked[0].name, QStringLiteral("w1"));
    EXPECT_EQ(asked[0].context, page);
    EXPECT_EQ(asked[0].features, QStringLiteral("toolbar=no,menubar"));
    EXPECT_FALSE(asked[0].replace);
    EXPECT_EQ(asked[0].flags, 0u);
    EXPECT_EQ(asked[0].time, 0u) << "no user's action";

    // The default answer and S_OK let the window go on to NewWindow3.
    for (HRESULT r : {E_FAIL, S_OK}) {
        answer = r;
        order.clear();
        js("window.open('http://127.0.0.1:9/b'); true");
        ASSERT_TRUE(WaitUntil([&] { return order.size() == 2; })) << r;
        EXPECT_EQ(order, (QStringList{QStringLiteral("E"), QStringLiteral("3")}));
        EXPECT_EQ(asked.back().name, String());
        EXPECT_EQ(asked.back().features, String());
    }

    // A user's click on a link: flagged, with the time of the action.
    order.clear();
    QTest::mouseClick(wb->View()->focusProxy(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
    ASSERT_TRUE(WaitUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(asked.back().url, QStringLiteral("http://127.0.0.1:9/link"));
    EXPECT_EQ(asked.back().flags, NWMF_USERINITIATED);
    EXPECT_NE(asked.back().time, 0u);

    // Without a handler no manager is asked.
    wb->OnEvaluateNewWindow = nullptr;
    order.clear();
    js("window.open('http://127.0.0.1:9/c'); true");
    ASSERT_TRUE(WaitUntil([&] { return !order.isEmpty(); }));
    RunEventsFor(200);
    EXPECT_EQ(order, QStringList{QStringLiteral("3")});

    // The view that takes a window gets the features the page asked for; a feature left out is off.
    second = makeView();
    static_cast<QVBoxLayout*>(win.layout())->addWidget(second->Handle());
    openIn = second;
    QStringList features;
    auto record = [&](const char* name) {
        return [&features, name](TObject*, bool on) {
            features << QString::fromLatin1(name) + (on ? QStringLiteral("=1") : QStringLiteral("=0"));
        };
    };
    second->OnToolBar = record("toolbar");
    second->OnMenuBar = record("menubar");
    second->OnStatusBar = record("status");
    second->OnAddressBar = record("location");
    second->OnTheaterMode = record("theater");
    second->OnWindowSetResizable = record("resizable");
    // The page's size asked for becomes the window's through OnClientToHostWindow.
    QSize windowSize;
    second->OnClientToHostWindow = [](TObject*, int& cx, int& cy) {
        cx += 10;
        cy += 30;
    };
    second->OnWindowSetWidth = [&](TObject*, int v) { windowSize.setWidth(v); };
    second->OnWindowSetHeight = [&](TObject*, int v) { windowSize.setHeight(v); };
    const String popup = writeFile(QStringLiteral("popup.html"), "<p>popup</p><script>window.ready = 1;</script>");
    js(qPrintable(QStringLiteral("window.open(%1, 'pop', 'toolbar=yes, location=0,resizable,channelmode=no,width=200,height=150'); true")
                      .arg(QLatin1Char('\'') + QUrl::fromLocalFile(popup).toString() + QLatin1Char('\''))));
    ASSERT_TRUE(WaitUntil([&] { return features.size() == 6; }));
    EXPECT_EQ(features, (QStringList{QStringLiteral("toolbar=1"), QStringLiteral("menubar=0"), QStringLiteral("status=0"),
                                     QStringLiteral("location=0"), QStringLiteral("theater=0"),
                                     QStringLiteral("resizable=1")}));
    ASSERT_TRUE(WaitUntil([&] { return windowSize.isValid(); }));
    EXPECT_EQ(windowSize, QSize(210, 180));
}

// The host's user-interface answers at the moments the engine has: the document window's focus
// (ShowUI, HideUI, the document window's activation), the selection (UpdateUI), the window's
// activation, the view's size (ResizeBorder), F1 (ShowHelp), the view's own dialogs
// (EnableModeless around them), and WM_GETDLGCODE.
TEST_F(HostedWBEventsTest, HostUserInterfaceAnswersFollowFocusSelectionActivationSizeHelpAndDialogs)
{
    QLineEdit* edit = new QLineEdit(&win);
    static_cast<QVBoxLayout*>(win.layout())->insertWidget(0, edit);
    QStringList seen;
    auto note = [&](const QString& what) { seen << what; };
    wb->OnShowUI = [&](TObject*, Cardinal dwID, HRESULT&) { note(QStringLiteral("show %1").arg(dwID)); };
    wb->OnHideUI = [&](TObject*, HRESULT&) { note(QStringLiteral("hide")); };
    int updates = 0;
    wb->OnUpdateUI = [&](TObject*, HRESULT&) { ++updates; };
    wb->OnOnDocWindowActivate = [&](TObject*, bool on) { note(QStringLiteral("doc %1").arg(on)); };
    std::vector<bool> frame;
    wb->OnOnFrameWindowActivate = [&](TObject*, bool on) { frame.push_back(on); };
    std::vector<QRect> borders;
    wb->OnResizeBorder = [&](TObject*, QRect r, QObject* ui, bool isFrame) {
        EXPECT_EQ(ui, nullptr);
        EXPECT_FALSE(isFrame);
        borders.push_back(r);
    };
    load(wb, QStringLiteral("<html><body><p id=t>some words</p><script>window.ready = 1;</script></body></html>"));
    QWidget* doc = wb->View()->focusProxy();
    ASSERT_NE(doc, nullptr);

    // Focus into the document and out again.
    win.activateWindow();
    edit->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == edit; }));
    seen.clear();
    doc->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("show 0"), QStringLiteral("doc 1")}));
    edit->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return seen.size() == 4; }));
    EXPECT_EQ(seen.mid(2), (QStringList{QStringLiteral("hide"), QStringLiteral("doc 0")}));

    // A selection in the page.
    js("var r=document.createRange();r.selectNodeContents(document.getElementById('t'));"
       "getSelection().removeAllRanges();getSelection().addRange(r);true");
    EXPECT_TRUE(WaitUntil([&] { return updates > 0; })) << "UpdateUI on a selection";

    // The window loses and regains its activation.
    QWidget other;
    other.resize(100, 80);
    other.show();
    frame.clear();
    QApplication::setActiveWindow(&other);
    QApplication::setActiveWindow(&win);
    ASSERT_TRUE(WaitUntil([&] { return frame.size() >= 2; }));
    EXPECT_EQ(frame, (std::vector<bool>{false, true}));

    // The view gets another size.
    borders.clear();
    wb->SetBounds(0, 0, 333, 222);
    win.resize(500, 400);
    ASSERT_TRUE(WaitUntil([&] { return !borders.empty(); }));
    EXPECT_EQ(borders.back(), QRect(QPoint(0, 0), wb->View()->size()));

    // F1 in the document asks for help; a host that gave it keeps the key from the page.
    js("window.keys = 0; document.addEventListener('keydown', function(){ window.keys++; }); true");
    std::vector<Cardinal> help;
    wb->OnShowHelpRequest = [&](TObject*, const String& file, Cardinal command, Cardinal, QPoint) {
        EXPECT_EQ(file, String());
        help.push_back(command);
        return S_OK;
    };
    doc->setFocus();
    QTest::keyClick(doc, Qt::Key_F1);
    ASSERT_EQ(help.size(), 1u);
    RunEventsFor(200);
    EXPECT_EQ(js("window.keys").toInt(), 0);
    wb->OnShowHelpRequest = [&](TObject*, const String&, Cardinal command, Cardinal, QPoint) {
        help.push_back(command);
        return S_FALSE;
    };
    QTest::keyClick(doc, Qt::Key_F1);
    EXPECT_EQ(help.size(), 2u);
    EXPECT_TRUE(WaitUntil([&] { return js("window.keys").toInt() == 1; })) << "an unanswered F1 reaches the page";

    // The view's own dialog: the host keeps its modeless windows still meanwhile.
    QStringList modal;
    wb->OnEnableModeless = [&](TObject*, bool enable) { modal << (enable ? QStringLiteral("on") : QStringLiteral("off")); };
    wb->OnShowMessage = [&](TObject*, const String& text, const String&, Cardinal, const String&, Cardinal, HRESULT&) {
        modal << text;
        return S_OK;
    };
    js("alert('hello'); true");
    ASSERT_TRUE(WaitUntil([&] { return modal.size() == 3; }));
    EXPECT_EQ(modal, (QStringList{QStringLiteral("off"), QStringLiteral("hello"), QStringLiteral("on")}));

    // The component wants character messages.
    EXPECT_EQ(wb->Perform(WM_GETDLGCODE, 0, 0), LRESULT(DLGC_WANTCHARS));
}

namespace {
// A self-signed certificate for 127.0.0.1 and its key, made for this test only.
const char* const kTestCertificate =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDHDCCAgSgAwIBAgIUfoz/NaB8xwJRCMB/krZBAYRETlswDQYJKoZIhvcNAQEL\n"
    "BQAwFDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNTE3MzAzNFoYDzIxMjYx\n"
    "MTIxMTczMDM0WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwggEiMA0GCSqGSIb3DQEB\n"
    "AQUAA4IBDwAwggEKAoIBAQC8bGQPpBoRdhTUM3d/G6vJN8rbUu1UqDw5ILi3jtw2\n"
    "yvRGtjPqwr9ewoo9i+pLP1rI+RUvCeh9s+27e3Hhzrbc4BwAtQRoGzmvBXsbaQln\n"
    "YDEMN8yGNogSgM/DY2pSWgjewyHAVzM1wpyBp0mN3loqB2ECOH1FwUdLiNeD3K+g\n"
    "32AJ+BLP4jHycavWt2sxLmZp8z7pIc2VxrS4oxPE+5bVl1mIP4jZnvbJm0Ij5lzW\n"
    "CHqZJZyWBmSTYAD6IdmFZk2a/kZSRenfYopZ7MTelycio8bH1zviuj8EOwliMUXs\n"
    "mCY64kQlzOJDi2VpAZhuXPVHStJMPZo3wft+5b7TxOAXAgMBAAGjZDBiMB0GA1Ud\n"
    "DgQWBBT4M+gob5SdpRTVAd072TdziLWTHzAfBgNVHSMEGDAWgBT4M+gob5SdpRTV\n"
    "Ad072TdziLWTHzAPBgNVHRMBAf8EBTADAQH/MA8GA1UdEQQIMAaHBH8AAAEwDQYJ\n"
    "KoZIhvcNAQELBQADggEBALGIlFjNU6RTat3wYsprFTq99bOaKRr/HpwzLqCyFwZs\n"
    "3qG8QbDeal+9RyMcl2zsaxJeEY1neFF1FJ0GglsBuX0d8UxZ8G2I+0wba4K9zIWQ\n"
    "pa8xjq2Inrd129Xa/9W7NqIFoP+Z5sisPBMRBKgLe1TwpVaiMt51RtRVV/yidBP/\n"
    "sQw/5BZI2Lj1bs9O1i0/2LeLX+hBGbW6jXca5YqdT1mN+vlepeJ/PKmxhm0X1HrJ\n"
    "F4ftbuKsEh2FvPw0XHMcBLAAj7vKEIjoCghMsZj+WyorUqa7YeFOqVsAIOVvVMSY\n"
    "m2JFkrIOnhTGmVIAf0uxNZZYbj91AXSyZGKEuc+W5B4=\n"
    "-----END CERTIFICATE-----\n";
const char* const kTestKey =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIIEvgIBADANBgkqhkiG9w0BAQEFAASCBKgwggSkAgEAAoIBAQC8bGQPpBoRdhTU\n"
    "M3d/G6vJN8rbUu1UqDw5ILi3jtw2yvRGtjPqwr9ewoo9i+pLP1rI+RUvCeh9s+27\n"
    "e3Hhzrbc4BwAtQRoGzmvBXsbaQlnYDEMN8yGNogSgM/DY2pSWgjewyHAVzM1wpyB\n"
    "p0mN3loqB2ECOH1FwUdLiNeD3K+g32AJ+BLP4jHycavWt2sxLmZp8z7pIc2VxrS4\n"
    "oxPE+5bVl1mIP4jZnvbJm0Ij5lzWCHqZJZyWBmSTYAD6IdmFZk2a/kZSRenfYopZ\n"
    "7MTelycio8bH1zviuj8EOwliMUXsmCY64kQlzOJDi2VpAZhuXPVHStJMPZo3wft+\n"
    "5b7TxOAXAgMBAAECggEAAuvLQVLR9KNX/1Is8BOFvkDXLD9E3qMdC+Wt92qHj3Hm\n"
    "B5Kbi3Apd1acvgeFQlVhGuyBn5EPwaMgdF+djFqgCxyOUpR71QFXC5eSKQKf2rJr\n"
    "ED1tNkdyJJdKoUTRSSWMLafoxgqUCKlTs87cHQ7tZulmX5pwlrxAVrNwY+Lv9hZ5\n"
    "jmivOkk+Bk4lN24C19BJWgtQyFzDtrVMOt/1CNCHph4qcb/wb+H2/AKxWS6Lchvn\n"
    "BrWD7QT1VQEFKeeKNTCCnxSIYC0S+XqXGkmPy6ylzpX3mvFWxDmXjJ9CBf4JFTJU\n"
    "mVrDwCzLAyGRODCUiZ8tnP9Tajr4mh9lvS2W1/gygQKBgQD8fXZ5zXDcCaQ8z8y+\n"
    "ReQqKcpPzxQRzCqy0dxvGzkSm+4FZOXObhzBhNl9/diNW043C2sz176cd6MKhq6e\n"
    "T/mKsQKUoMEh+MDCiBNzKadcu6JChavXXGQ2CQHzoRfib7v2nc5p+0arIC0u287k\n"
    "9Ec+2+RT9eBEWGWy1o7d2Z36PwKBgQC/Cu8LKJ+elx8xJlr8FNUHQP/oILgLit3J\n"
    "asKic/LHFe248l85dPtwPEV0juZYYrPuO/QzsfaPLEeAzPlAEHTfPNeMOTdjemUp\n"
    "XMSjCHqBBUyOG6HkIXVWB542svlepFClnTzlhRiP2aWvDcCgx8NCeEQfNIDnvRfI\n"
    "gzehFp00KQKBgQDtKwy2rPtuNMBJPwgbUptX35liDinT7evNvMNKuk+J415ZQsV6\n"
    "eoQYYynI50EaxsFZgyhXsjgh0V8c7BXqL0U/ubWq1rWTq42lLRzX+DB1MurfgaBA\n"
    "01BuUVe7+X3t/PaaWPEjLBzdcYP/mAlnlu21Zee71iGrET22F0Rrr5ZtEQKBgDLr\n"
    "eyOCRGlE5m93RbEC7HTugkcg0W1iKhNRfWdHeGJQGfi9wVvTLmGP7wNOQ18zj7nk\n"
    "CQbuXEV1C+nsuFK3EC+gS+N4LKc7LFOGAnNiAyT4gJswCkqAEIJJrYXu1kC/ky9R\n"
    "ZbXXb+CHpn2uMLWqCQVigOXAXMtnvzsWnnE1UdlhAoGBALPoUHKZEzf/O9Namv7k\n"
    "uy54ZBjAMrT8DSX7ubYnAFg65LeRS9XYpwjjrvh/i0yl/rNg3RL2fi1rU2wGlQaE\n"
    "jdQNrT4RaFkvjsMyNCVTjmGSgpRC1DPw5nDzXUCTvVxIQj3YYuUs44gPv5YPwtLh\n"
    "IBMBtHMNMJISp6Ej+rY0qzSE\n"
    "-----END PRIVATE KEY-----\n";


// A certificate authority made for the test, two server certificates for 127.0.0.1 it issued
// (one shown before its root is trusted, one after, so no earlier check of the first is reused),
// and their key.
const char* const kTestRootCa =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDLTCCAhWgAwIBAgIUFTvQZk1z502b5RfdHHlnLb2kPQ4wDQYJKoZIhvcNAQEL\n"
    "BQAwHTEbMBkGA1UEAwwSUXVpbGxvcnkgVGVzdCBSb290MCAXDTI2MTIxNjAyMjYw\n"
    "NFoYDzIxMjYxMTIyMDIyNjA0WjAdMRswGQYDVQQDDBJRdWlsbG9yeSBUZXN0IFJv\n"
    "b3QwggEiMA0GCSqGSIb3DQEBAQUAA4IBDwAwggEKAoIBAQCZnumFaPI++A4yQyre\n"
    "c+Sybs/6EktNU/9agR54MdOmfg7auuJIp/aAsLKG33+nboG1h7obiH7GpwPjciGS\n"
    "TCU9YsSagafdi6tSTEQDnsYNZxu7tLRIXRZJCkJK90sdnOkz1EN/AnDPHcPl3A3P\n"
    "tuOD6EM0vQyVtAgaSpY3eB7IklbgxQbb1NSYUN6tFvX0FDJjPoQqjUCHnWFFFo5h\n"
    "ZFjZ/OejkpQcJv9zEh6b5WEkLtBuEzFS4hOUkflVC2lv4tTfn0m/MksPb51+OR6Q\n"
    "sR2xfEc2qVEMSAMtrKx+aXg5PWo1cQ8Nj+GJ6ZDzAwZig48AN7qX5r453TM2dLn7\n"
    "NEDvAgMBAAGjYzBhMB0GA1UdDgQWBBQ0J4LlYCT5PBMLHy5FFq2g+12o6TAfBgNV\n"
    "HSMEGDAWgBQ0J4LlYCT5PBMLHy5FFq2g+12o6TAPBgNVHRMBAf8EBTADAQH/MA4G\n"
    "A1UdDwEB/wQEAwIBBjANBgkqhkiG9w0BAQsFAAOCAQEAixWHfk65kmt6wfmUnHsf\n"
    "BUeZB1uaXYYVlZkZzHPt6AmnnBoBZwEZPcezjzTk23bVBqKXdRGOInC/QSvGAUtI\n"
    "MabB3pTCQQGtFlzal7DRg7oMTh8j3xJ9mXuI2uQWhl9nDiFaCM6ux214gIY7OQjP\n"
    "33HDAs6KPPDRGFs54Lq75tWcEyPAuWcH6zhqSG7MfjvmSVApdLPVFFDeN8Q/BkNf\n"
    "D01StTF5pP4nuDuFBQPQefvjsPqfYjb61J2fvqksI0WrgzfvjnqnTC8fQ1+bpcah\n"
    "KPEX8DkANSxDWf4fu5QlfAmmWfdBSpen3xDziy8Atuj13kr7jJN6uaRqWNkyLBYF\n"
    "xw==\n"
    "-----END CERTIFICATE-----\n";
const char* const kIssuedCertificateA =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDIzCCAgugAwIBAgIDAQAKMA0GCSqGSIb3DQEBCwUAMB0xGzAZBgNVBAMMElF1\n"
    "aWxsb3J5IFRlc3QgUm9vdDAgFw0yNjEyMTYwMjI2MDVaGA8yMTI2MTEyMjAyMjYw\n"
    "NVowFDESMBAGA1UEAwwJMTI3LjAuMC4xMIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8A\n"
    "MIIBCgKCAQEAr7yicxtUZuBJkdz7gJp3iPcKfu/rkwD70/1B1/OQAokI/IRp6k4Y\n"
    "CoW7LCsCSAo3k2xh6yMUE4a1+eFMbgR3T30H5LlinHJ5xkSYn2663yki0pkJyGja\n"
    "9BVwwsC++s15coBshCMBnx7Vox8CjyUy4zBJAWMfD8Mh3YN8aePvvpeXHlajjKdw\n"
    "Gfuebq43Oxyo2oHGYOe5HwQIRHjfnVM+2hQZ2pwpI2rZRhUk78mwvGr0EyQLuTfa\n"
    "M3ysb3nRDltNjxZaTsiqCgdXfUbipYblbrp5Iifmbv8RfdDvFQ14ZQ6nZD/K8Ukj\n"
    "Gn2CPsTopdi1mop8PdiwM1tbjhlmouGm8QIDAQABo3MwcTAPBgNVHREECDAGhwR/\n"
    "AAABMAkGA1UdEwQCMAAwEwYDVR0lBAwwCgYIKwYBBQUHAwEwHQYDVR0OBBYEFMwT\n"
    "KRC6vzuZbibumK3sMmOULBFoMB8GA1UdIwQYMBaAFDQnguVgJPk8EwsfLkUWraD7\n"
    "XajpMA0GCSqGSIb3DQEBCwUAA4IBAQBviTklW1JBCPy4upbV8vlKwMBR3lnby3QB\n"
    "wDgS2sviv5FAwos+Hfbqrn3IRy0C7daLA8LDDedhh2iDyMRUkuCbdhh0RiE6O0Ku\n"
    "7pHJp2DX2NiObizs+xn1R/QPa+2NVZqsnah0cu/PV7myO3j7rRCd+DTt6h0Ry2+h\n"
    "qPR7B5YUJ8S+QGiTYRLTv6j7iMsn+aaha08cvSIjO89h430gGnZwhH0doJfWXYWk\n"
    "f6DhKRRPQ3Q+1QgwzokQRvhMNulbAo+8y0cN2g25/0n7idiywceobJAJRUY0u2MF\n"
    "YE5NBi6CphK2XP4laTVCJ9Lygf84EyVKoGbusz8YiYmVmX3FsZmo\n"
    "-----END CERTIFICATE-----\n";
const char* const kIssuedCertificateB =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDIzCCAgugAwIBAgIDAQALMA0GCSqGSIb3DQEBCwUAMB0xGzAZBgNVBAMMElF1\n"
    "aWxsb3J5IFRlc3QgUm9vdDAgFw0yNjEyMTYwMjI2MDVaGA8yMTI2MTEyMjAyMjYw\n"
    "NVowFDESMBAGA1UEAwwJMTI3LjAuMC4xMIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8A\n"
    "MIIBCgKCAQEAr7yicxtUZuBJkdz7gJp3iPcKfu/rkwD70/1B1/OQAokI/IRp6k4Y\n"
    "CoW7LCsCSAo3k2xh6yMUE4a1+eFMbgR3T30H5LlinHJ5xkSYn2663yki0pkJyGja\n"
    "9BVwwsC++s15coBshCMBnx7Vox8CjyUy4zBJAWMfD8Mh3YN8aePvvpeXHlajjKdw\n"
    "Gfuebq43Oxyo2oHGYOe5HwQIRHjfnVM+2hQZ2pwpI2rZRhUk78mwvGr0EyQLuTfa\n"
    "M3ysb3nRDltNjxZaTsiqCgdXfUbipYblbrp5Iifmbv8RfdDvFQ14ZQ6nZD/K8Ukj\n"
    "Gn2CPsTopdi1mop8PdiwM1tbjhlmouGm8QIDAQABo3MwcTAPBgNVHREECDAGhwR/\n"
    "AAABMAkGA1UdEwQCMAAwEwYDVR0lBAwwCgYIKwYBBQUHAwEwHQYDVR0OBBYEFMwT\n"
    "KRC6vzuZbibumK3sMmOULBFoMB8GA1UdIwQYMBaAFDQnguVgJPk8EwsfLkUWraD7\n"
    "XajpMA0GCSqGSIb3DQEBCwUAA4IBAQCT9H226WAB4OfOxlF5FHiumWFDGGuY8EnB\n"
    "e9kNYCV4WltFqRjm5LYukP4fIZ0HRnUbr0onHeidqFbZm5wBsR9x1e5uvHYxNJZg\n"
    "rwULqa9zROxk6tlnHWixYaLANhs3It84DM7iTv8kwaq7hSUqihCw4+sjozOIk+cO\n"
    "Csxb4rVoEfsheaMMsgc+04VxbeEVNP1JZK1hvBECbHOEEifTYvuag7dPZ1j6ZkpW\n"
    "r/hAbprntR/kBftlw75mCGVFtr30m/JuGWy60tvrZfCX0jqGFEFSl/zqyXdI7X1I\n"
    "5iUyk1mBKyOjhqOUfWQwAXrx5Sa/+DFwxbkGTr+SRySzJerhbzna\n"
    "-----END CERTIFICATE-----\n";
const char* const kIssuedKey =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQCvvKJzG1Rm4EmR\n"
    "3PuAmneI9wp+7+uTAPvT/UHX85ACiQj8hGnqThgKhbssKwJICjeTbGHrIxQThrX5\n"
    "4UxuBHdPfQfkuWKccnnGRJifbrrfKSLSmQnIaNr0FXDCwL76zXlygGyEIwGfHtWj\n"
    "HwKPJTLjMEkBYx8PwyHdg3xp4+++l5ceVqOMp3AZ+55urjc7HKjagcZg57kfBAhE\n"
    "eN+dUz7aFBnanCkjatlGFSTvybC8avQTJAu5N9ozfKxvedEOW02PFlpOyKoKB1d9\n"
    "RuKlhuVuunkiJ+Zu/xF90O8VDXhlDqdkP8rxSSMafYI+xOil2LWainw92LAzW1uO\n"
    "GWai4abxAgMBAAECggEAS0AsE7wNLSw3dJU6wLvkGasnPGnB5yXRr9nPewhZjyxc\n"
    "w7xzmhgspTzUhDo6dNyjJaaQW16e9ymE/OYjkyyoZko0uhVEC5fdWy/+Zq7EqFB2\n"
    "D9XmYYG82C3iJhLg9IZNzeD+Fqriw98xPfNGZkNYgf4oFMb8AwTcmHz4JmOrQmHz\n"
    "S24RAu9l4Hy6jctaCaV/UniqE3Q9uny4SZmCctx6zxLFmSUstdXyKQLLPD8qpRid\n"
    "uqWeW20W/uRv0HZrmnpSMq5q93bXT25YZMuedwSYnacGrabAc7iJhVdEOTTkDBM5\n"
    "Y6S/5Levle3EnaJdfPqBpFP1aj6NLe27beg2qIBx3QKBgQDdbClxvx9649IrY6Sx\n"
    "3VTcyUrMUKhi0PposVnTzmMJclHYbah22JB+IY0m277Uy4nGTGukCQYgEZf2GaN3\n"
    "kbNxvEB4mptLlHlVybRcJGO+fub7/XZhdGZfjtlWJ9NNPRZpLm1y8tHV3/qVPSt/\n"
    "4G9chnWBMkjiO+Ersdypses/lwKBgQDLLhdMAuSbISzOWADPh+lgcTfiUSQKnDY+\n"
    "ItrGLu7qj4bhnU+9+l6oQRD4n22QUtLeEnEPKiyKr/OX7CAmDAqMCiXOPOLgyZfA\n"
    "OqyKOHWKCiELPFf978u0diJ8RORMOZLFZTFSD2tNlCdCeD6WEcr4MRE3KNOUYdXa\n"
    "n+DHoEietwKBgQCp2ulICpc5jD6TblLO5rzMydWJOm6Rr0IIwdPouTAb9Qh4AFb1\n"
    "JFhjiZVgM74GO0UrS0Bfi1SZkSWDclOFy81d+E10txVeOz2A48Rp0rh5T5wdvmfr\n"
    "hoFp2Ik8oDxlyfDBKw5m2YLCkJkHlu8hn6eN0M+fFlX2xnyLKlveCVAvbQKBgEZp\n"
    "mrlE52S7goOgC+ff+gjqM6vC4vKqYEH4Ykj8SuAPDXdyxQfZlKRKqE8BMT8q9Njx\n"
    "Gy1eOEF36LtloV6OHbmaaq+mehncwzJjIxhjqJhGGl2CdBwU1kucBSd72IJyEWNH\n"
    "Rmhh35XrGg/3C/mGAQkyN/0dsPVjUnGJpqSH76LRAoGAJuJDRbl6MG6kYx3rFWNU\n"
    "XRtqgEngohNhI4sVMEuwb+d5RHsqJppuji6rpUm9PW7CyWFYSe7ELcN0s6/BgoxI\n"
    "4UtMjN3jLtpuPVK8XSLTr/s1QKsFKTWTnoqenriQ5DeLDs/gAS6COhKQ1VSL9kvt\n"
    "uGo+6s0ODH7UEhXNMdZ9/U8=\n"
    "-----END PRIVATE KEY-----\n";
// The same root in binary forms (base64 here): X.509 DER, and a PKCS 7 package holding it.
const char* const kTestRootCaDer =
    "MIIDLTCCAhWgAwIBAgIUFTvQZk1z502b5RfdHHlnLb2kPQ4wDQYJKoZIhvcNAQELBQAwHTEbMBkGA1UEAwwSUXVpbGxvcnkg"
    "VGVzdCBSb290MCAXDTI2MTIxNjAyMjYwNFoYDzIxMjYxMTIyMDIyNjA0WjAdMRswGQYDVQQDDBJRdWlsbG9yeSBUZXN0IFJv"
    "b3QwggEiMA0GCSqGSIb3DQEBAQUAA4IBDwAwggEKAoIBAQCZnumFaPI++A4yQyrec+Sybs/6EktNU/9agR54MdOmfg7auuJI"
    "p/aAsLKG33+nboG1h7obiH7GpwPjciGSTCU9YsSagafdi6tSTEQDnsYNZxu7tLRIXRZJCkJK90sdnOkz1EN/AnDPHcPl3A3P"
    "tuOD6EM0vQyVtAgaSpY3eB7IklbgxQbb1NSYUN6tFvX0FDJjPoQqjUCHnWFFFo5hZFjZ/OejkpQcJv9zEh6b5WEkLtBuEzFS"
    "4hOUkflVC2lv4tTfn0m/MksPb51+OR6QsR2xfEc2qVEMSAMtrKx+aXg5PWo1cQ8Nj+GJ6ZDzAwZig48AN7qX5r453TM2dLn7"
    "NEDvAgMBAAGjYzBhMB0GA1UdDgQWBBQ0J4LlYCT5PBMLHy5FFq2g+12o6TAfBgNVHSMEGDAWgBQ0J4LlYCT5PBMLHy5FFq2g"
    "+12o6TAPBgNVHRMBAf8EBTADAQH/MA4GA1UdDwEB/wQEAwIBBjANBgkqhkiG9w0BAQsFAAOCAQEAixWHfk65kmt6wfmUnHsf"
    "BUeZB1uaXYYVlZkZzHPt6AmnnBoBZwEZPcezjzTk23bVBqKXdRGOInC/QSvGAUtIMabB3pTCQQGtFlzal7DRg7oMTh8j3xJ9"
    "mXuI2uQWhl9nDiFaCM6ux214gIY7OQjP33HDAs6KPPDRGFs54Lq75tWcEyPAuWcH6zhqSG7MfjvmSVApdLPVFFDeN8Q/BkNf"
    "D01StTF5pP4nuDuFBQPQefvjsPqfYjb61J2fvqksI0WrgzfvjnqnTC8fQ1+bpcahKPEX8DkANSxDWf4fu5QlfAmmWfdBSpen"
    "3xDziy8Atuj13kr7jJN6uaRqWNkyLBYFxw==";
const char* const kTestRootCaPkcs7 =
    "MIIDXAYJKoZIhvcNAQcCoIIDTTCCA0kCAQExADALBgkqhkiG9w0BBwGgggMxMIIDLTCCAhWgAwIBAgIUFTvQZk1z502b5Rfd"
    "HHlnLb2kPQ4wDQYJKoZIhvcNAQELBQAwHTEbMBkGA1UEAwwSUXVpbGxvcnkgVGVzdCBSb290MCAXDTI2MTIxNjAyMjYwNFoY"
    "DzIxMjYxMTIyMDIyNjA0WjAdMRswGQYDVQQDDBJRdWlsbG9yeSBUZXN0IFJvb3QwggEiMA0GCSqGSIb3DQEBAQUAA4IBDwAw"
    "ggEKAoIBAQCZnumFaPI++A4yQyrec+Sybs/6EktNU/9agR54MdOmfg7auuJIp/aAsLKG33+nboG1h7obiH7GpwPjciGSTCU9"
    "YsSagafdi6tSTEQDnsYNZxu7tLRIXRZJCkJK90sdnOkz1EN/AnDPHcPl3A3PtuOD6EM0vQyVtAgaSpY3eB7IklbgxQbb1NSY"
    "UN6tFvX0FDJjPoQqjUCHnWFFFo5hZFjZ/OejkpQcJv9zEh6b5WEkLtBuEzFS4hOUkflVC2lv4tTfn0m/MksPb51+OR6QsR2x"
    "fEc2qVEMSAMtrKx+aXg5PWo1cQ8Nj+GJ6ZDzAwZig48AN7qX5r453TM2dLn7NEDvAgMBAAGjYzBhMB0GA1UdDgQWBBQ0J4Ll"
    "YCT5PBMLHy5FFq2g+12o6TAfBgNVHSMEGDAWgBQ0J4LlYCT5PBMLHy5FFq2g+12o6TAPBgNVHRMBAf8EBTADAQH/MA4GA1Ud"
    "DwEB/wQEAwIBBjANBgkqhkiG9w0BAQsFAAOCAQEAixWHfk65kmt6wfmUnHsfBUeZB1uaXYYVlZkZzHPt6AmnnBoBZwEZPcez"
    "jzTk23bVBqKXdRGOInC/QSvGAUtIMabB3pTCQQGtFlzal7DRg7oMTh8j3xJ9mXuI2uQWhl9nDiFaCM6ux214gIY7OQjP33HD"
    "As6KPPDRGFs54Lq75tWcEyPAuWcH6zhqSG7MfjvmSVApdLPVFFDeN8Q/BkNfD01StTF5pP4nuDuFBQPQefvjsPqfYjb61J2f"
    "vqksI0WrgzfvjnqnTC8fQ1+bpcahKPEX8DkANSxDWf4fu5QlfAmmWfdBSpen3xDziy8Atuj13kr7jJN6uaRqWNkyLBYFxzEA";

// A web server over TLS with the test certificate (or another one): every request gets a small page.
class TlsServer : public QTcpServer {
public:
    TlsServer() = default;
    TlsServer(const char* certificate, const char* key) : FCertificate(certificate), FKey(key) {}

protected:
    const char* FCertificate = kTestCertificate;
    const char* FKey = kTestKey;
    void incomingConnection(qintptr descriptor) override
    {
        auto* s = new QSslSocket(this);
        if (!s->setSocketDescriptor(descriptor)) {
            delete s;
            return;
        }
        s->setLocalCertificate(QSslCertificate(QByteArray(FCertificate)));
        s->setPrivateKey(QSslKey(QByteArray(FKey), QSsl::Rsa));
        connect(s, &QSslSocket::readyRead, s, [s] {
            if (!s->peek(s->bytesAvailable()).contains("\r\n\r\n"))
                return;
            s->readAll();
            const QByteArray body = "<html><body>secure<script>window.ready = 1;</script></body></html>";
            s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\n\r\n" + body);
            s->disconnectFromHost();
        });
        connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
        s->startServerEncryption();
    }
};
}  // namespace

// OnSetSecureLockIcon reports the change of the shown page's security: a page over https (its
// certificate accepted) is secure, a page that is not, or a failed secure load, is not.
TEST_F(HostedWBEventsTest, SecureLockIconFollowsThePagesConnection)
{
    TlsServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QWebEnginePage* page = wb->View()->page();
    QObject::connect(page, &QWebEnginePage::certificateError, page, [&](QWebEngineCertificateError error) {
        error.acceptCertificate();
    });
    std::vector<int> icons;
    wb->OnSetSecureLockIcon = [&](TObject*, int icon) { icons.push_back(icon); };
    const String secure = QStringLiteral("https://127.0.0.1:%1/page").arg(server.serverPort());
    load(wb, QStringLiteral("<html><body><script>window.ready = 1;</script></body></html>"));
    EXPECT_TRUE(icons.empty()) << "a plain page changes nothing";
    wb->Navigate(secure);
    ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("window.ready === 1").toBool(); }));
    EXPECT_EQ(icons, std::vector<int>{secureLockIconSecureUnknownBits});
    load(wb, QStringLiteral("<html><body><script>window.ready = 1;</script></body></html>"));
    EXPECT_EQ(icons, (std::vector<int>{secureLockIconSecureUnknownBits, secureLockIconUnsecure}));
    // A secure load that fails shows the engine's error page, which is no secure page.
    icons.clear();
    wb->Navigate(QStringLiteral("https://127.0.0.1:1/refused"));
    ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && wb->LocationURL().endsWith(QLatin1String("/refused")); }));
    RunEventsFor(300);
    EXPECT_TRUE(icons.empty());
}

// ImportCertFile puts a root into the certificate database the engine trusts: a server whose
// certificate that root issued is refused before (-202, an unknown authority) and loads after,
// as a secure page, at once (the same server in the same run) as well as a server of another
// certificate of that root. A file without a certificate is refused. (The test's HOME is a folder of its
// own; with the user's real home the case does not run.)
TEST_F(HostedWBEventsTest, AnImportedRootMakesItsServersTrusted)
{
    const passwd* user = getpwuid(getuid());
    if (!user || QDir(QString::fromLocal8Bit(user->pw_dir)) == QDir(QDir::homePath()))
        GTEST_SKIP() << "HOME is the user's own";
    // certutil on the test home's database, quietly; its exit code.
    const String db = QStringLiteral("sql:") + QDir::homePath() + QStringLiteral("/.pki/nssdb");
    auto certutil = [&db](const char* command, const char* name) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(QStringLiteral("certutil"), {QString::fromLatin1(command), QStringLiteral("-d"), db, QStringLiteral("-n"),
                                             QString::fromLatin1(name)});
        return p.waitForFinished(30000) ? p.exitCode() : -1;
    };
    // The test home outlives the run: the root is taken out of its database before and after.
    auto dropRoot = [&] { certutil("-D", "Quillory Test Root"); };
    dropRoot();
    const TScopeExit dropAtEnd(dropRoot);
    std::vector<int> errors, icons;
    wb->OnNavigateError = [&](TObject*, QObject*, const QVariant&, int status, bool&) { errors.push_back(status); };
    wb->OnSetSecureLockIcon = [&](TObject*, int icon) { icons.push_back(icon); };
    TlsServer before(kIssuedCertificateA, kIssuedKey), after(kIssuedCertificateB, kIssuedKey);
    ASSERT_TRUE(before.listen(QHostAddress::LocalHost));
    ASSERT_TRUE(after.listen(QHostAddress::LocalHost));
    wb->Navigate(QStringLiteral("https://127.0.0.1:%1/page").arg(before.serverPort()));
    ASSERT_TRUE(WaitUntil([&] { return !errors.empty(); })) << "the unknown authority's server is refused";
    EXPECT_EQ(errors, std::vector<int>{-202});

    EXPECT_FALSE(wb->ImportCertFile(writeFile(QStringLiteral("none.pem"), "no certificate"), QStringLiteral("ROOT")));
    EXPECT_FALSE(wb->ImportCertFile(QDir(dir.path()).filePath(QStringLiteral("missing.pem")), QStringLiteral("ROOT")));
    ASSERT_TRUE(wb->ImportCertFile(writeFile(QStringLiteral("root.pem"), kTestRootCa), QStringLiteral("Root")));
    // Again: the one of that name is replaced.
    ASSERT_TRUE(wb->ImportCertFile(writeFile(QStringLiteral("root.pem"), kTestRootCa), QStringLiteral("ROOT")));
    // The server refused before the import loads at once, as does one the engine never saw.
    for (const TlsServer* server : {&before, &after}) {
        SCOPED_TRACE(server == &before ? "refused before" : "new");
        errors.clear();
        icons.clear();
        load(wb, QStringLiteral("<html><body><script>window.ready = 1;</script></body></html>"));
        icons.clear();
        wb->Navigate(QStringLiteral("https://127.0.0.1:%1/page").arg(server->serverPort()));
        ASSERT_TRUE(WaitUntil([&] {
            return (wb->ReadyState() == 4 && wb->LocationURL().startsWith(QLatin1String("https:"))
                    && js("window.ready === 1").toBool()) || !errors.empty();
        }));
        EXPECT_TRUE(errors.empty()) << errors.front();
        EXPECT_EQ(js("document.body.firstChild.textContent").toString(), QStringLiteral("secure"));
        EXPECT_EQ(icons, std::vector<int>{secureLockIconSecureUnknownBits});
    }

    // The binary forms go in too, under the root's name (X.509) or the file's (PKCS 7).
    struct Form {
        const char* file;
        const char* base64;
        const char* name;
    };
    for (const Form& f : {Form{"root.der", kTestRootCaDer, "Quillory Test Root"}, Form{"root-p7.p7b", kTestRootCaPkcs7, "root-p7"}}) {
        SCOPED_TRACE(f.file);
        certutil("-D", f.name);
        ASSERT_NE(certutil("-L", f.name), 0) << "not there before";
        EXPECT_TRUE(wb->ImportCertFile(writeFile(QString::fromLatin1(f.file), QByteArray::fromBase64(f.base64)), QStringLiteral("CA")));
        EXPECT_EQ(certutil("-L", f.name), 0) << "there after";
        certutil("-D", f.name);
    }
}

// The engine's own dialogs of a page, the file chooser of a file field and the colour chooser of a
// colour field, both opened by a real click through the X server, go through the host's dialog
// handling: OnShowDialog is asked with the dialog's caption, DisableAll keeps the dialog away
// (the field gets nothing), and otherwise the dialog shows with the new caption and its answer
// reaches the field.
TEST_F(HostedWBEventsTest, TheEnginesFileAndColourDialogsGoThroughTheDialogHandlingThroughTheXServer)
{
    if (!testsupport::XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    const String upload = writeFile(QStringLiteral("upload.txt"), "data");
    std::vector<String> asked;
    bool refuse = true;
    wb->OnShowDialog = [&](TObject*, QWidget*, int, const String& oldCaption, String& newCaption, bool& cancel) {
        asked.push_back(oldCaption);
        cancel = refuse;
        newCaption = QStringLiteral("Quillory asks");
    };
    load(wb, QStringLiteral("<html><body style='margin:0'>"
                            "<input type=file id=f style='display:block;width:300px;height:60px'>"
                            "<input type=color id=c value='#000000' style='display:block;width:300px;height:60px'>"
                            "<script>window.changes = 0; document.getElementById('c').addEventListener('input',"
                            " function(){ window.changes++; }); window.ready = 1;</script></body></html>"));
    win.activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &win; }));
    QWidget* doc = wb->View()->focusProxy();
    auto clickField = [&](int y) {
        const QPoint p = doc->mapToGlobal(QPoint(100, y));
        testsupport::ClickAt(TPoint{p.x(), p.y()});
    };
    // The dialog of type D that is shown over the application, if any.
    auto shown = [](auto* typed) {
        using D = std::remove_pointer_t<decltype(typed)>;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<D*>(w); d && d->isVisible())
                return d;
        return static_cast<D*>(nullptr);
    };
    // A dialog that comes up while it should not is closed after a while (the case fails instead
    // of waiting for ever); one that should is answered.
    bool answering = false;
    int strays = 0;
    std::vector<String> titles;
    QElapsedTimer strayShown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QFileDialog* files = shown(static_cast<QFileDialog*>(nullptr));
        QColorDialog* colours = shown(static_cast<QColorDialog*>(nullptr));
        if (!answering && (files || colours)) {
            if (!strayShown.isValid())
                strayShown.start();
            if (strayShown.elapsed() > 3000) {
                ++strays;
                strayShown.invalidate();
                if (files)
                    files->reject();
                if (colours)
                    colours->reject();
            }
            return;
        }
        if (files) {
            titles.push_back(files->windowTitle());
            // The name goes into the dialog's name field itself: selectFile leaves the field alone
            // while it holds the keyboard focus, which the window system gives it at a moment of
            // its own, and an empty field does not accept (the dialog would stay up, modal, for
            // ever). A dialog that still does not take the file fails the case instead of waiting.
            files->setDirectory(QFileInfo(upload).absolutePath());
            auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name) << "the file dialog's name field";
            name->setText(QFileInfo(upload).fileName());
            if (files->selectedFiles() != QStringList{upload}) {
                ADD_FAILURE() << "the dialog did not take the file: " << files->selectedFiles().join(' ').toStdString();
                files->reject();
                return;
            }
            static_cast<QDialog*>(files)->accept();
        }
        if (colours) {
            titles.push_back(colours->windowTitle());
            colours->setCurrentColor(QColor(0x10, 0x20, 0x30));
            colours->accept();
        }
    });
    poll.start(50);
    struct Case {
        const char* what;
        int y;
        String caption;
    };
    const Case cases[] = {{"file field", 30, QStringLiteral("Open")}, {"colour field", 90, QStringLiteral("Select Color")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // DisableAll: the handler is asked, no dialog stays on the screen and the field is unchanged.
        refuse = true;
        wb->DialogBoxes.DisableAll = false;
        asked.clear();
        clickField(c.y);
        ASSERT_TRUE(WaitUntil([&] { return !asked.empty(); })) << "OnShowDialog was asked";
        EXPECT_EQ(asked, std::vector<String>{c.caption});
        RunEventsFor(500);
        EXPECT_FALSE(shown(static_cast<QFileDialog*>(nullptr)));
        EXPECT_FALSE(shown(static_cast<QColorDialog*>(nullptr)));
        EXPECT_EQ(strays, 0) << "a dialog came up";
        strays = 0;
        EXPECT_EQ(js("document.getElementById('f').files.length").toInt(), 0);
        EXPECT_EQ(js("document.getElementById('c').value").toString(), QStringLiteral("#000000"));
    }

    // Allowed: the dialog shows with the handler's caption, and its answer reaches the field. The
    // dialog runs modal inside the engine's call, so it is answered from the event loop.
    refuse = false;
    wb->DialogBoxes.DisableAll = false;
    answering = true;
    asked.clear();
    clickField(30);
    EXPECT_TRUE(WaitUntil([&] { return js("document.getElementById('f').files.length").toInt() == 1; }));
    EXPECT_EQ(js("document.getElementById('f').files[0].name").toString(), QStringLiteral("upload.txt"));
    clickField(90);
    EXPECT_TRUE(WaitUntil([&] { return js("document.getElementById('c').value").toString() == QStringLiteral("#102030"); }))
        << js("document.getElementById('c').value").toString().toStdString();
    poll.stop();
    EXPECT_EQ(asked, (std::vector<String>{QStringLiteral("Open"), QStringLiteral("Select Color")}));
    // The new caption replaces only the engine's name in a caption, which these have none of.
    EXPECT_EQ(titles, (std::vector<String>{QStringLiteral("Open"), QStringLiteral("Select Color")}));
}
