// The browser view over a real Qt WebEngine page: navigation veto, string documents, scripts,
// refresh veto, new windows and the wheel-focus fix.
#include "Components/browser/HostedWB.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/Forms.h"
#include "platform/gui/StdCtrls.h"
#include "platform/gui/core/Graphics.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/Shell.h"
#include "platform/rtl/ScopeGuard.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QImage>
#include <QPixmap>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include "support/Wait.h"

using testsupport::RunEventsFor;
using testsupport::WaitUntil;

namespace {

struct NavEvent {
    String url;
    String target;
};

class HostedWBTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("res"));
        writeFile(QStringLiteral("res/fix.js"), "window.fromRes = 7;");
        writeFile(QStringLiteral("page.html"), "<html><body><p id=p>page</p></body></html>");
        auto* layout = new QVBoxLayout(&win);
        edit = new QLineEdit(&win);
        layout->addWidget(edit);
        wb = new THostedWB(nullptr);
        wb->SetBaseFolder(dir.path());
        wb->SetBounds(0, 0, 400, 300);
        QWidget* h = wb->Handle();
        layout->addWidget(h);
        win.resize(420, 360);
        win.show();
        wb->OnBeforeNavigate2 = [this](TObject*, QObject*, QVariant& url, QVariant&, QVariant& target, QVariant&,
                                       QVariant&, bool& cancel) {
            navs.push_back({url.toString(), target.toString()});
            cancel = url.toString().startsWith(QLatin1String("xqv:")) && cancelLinks;
        };
    }

    void TearDown() override { delete wb; }

    void writeFile(const String& name, const QByteArray& bytes)
    {
        QFile f(QDir(dir.path()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Loads a string document and waits until its script ran.
    void load(const String& html)
    {
        wb->LoadFromWideString(html);
        ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && wb->EvaluateScript("window.ready === 1").toBool(); }))
            << "page did not load";
    }

    QVariant js(const char* expr) { return wb->EvaluateScript(QString::fromUtf8(expr)); }

    QTemporaryDir dir;
    QWidget win;
    QLineEdit* edit = nullptr;
    THostedWB* wb = nullptr;
    std::vector<NavEvent> navs;
    bool cancelLinks = true;
};

const char* kLinkPage =
    "<html><body><a id=a href=\"xqv:ACTION=play&PID=3\">play</a>"
    "<a id=b target=_blank href=\"xqv:ACTION=dl&PID=4\">dl</a>"
    "<script>window.state = 42; window.ready = 1;</script></body></html>";

TEST_F(HostedWBTest, ScriptClickedLinksReachTheHandlerAndCancelKeepsThePage)
{
    load(QString::fromUtf8(kLinkPage));
    const String page = wb->LocationURL();
    js("window.state = 43; true");  // in-page state a reload or a new page would lose
    struct Case {
        const char* link;
        const char* url;
        const char* target;
    };
    const std::vector<Case> cases = {
        {"a", "xqv:ACTION=play&PID=3", ""},
        {"b", "xqv:ACTION=dl&PID=4", "_blank"},
    };
    for (const Case& c : cases) {
        navs.clear();
        js(qPrintable(QStringLiteral("document.getElementById('%1').click(); true").arg(QLatin1String(c.link))));
        ASSERT_TRUE(WaitUntil([&] { return !navs.empty(); })) << c.link;
        EXPECT_EQ(navs.front().url, QString::fromLatin1(c.url));
        EXPECT_EQ(navs.front().target, QString::fromLatin1(c.target));
    }
    // Both cancelled: after the second click's round trip the first link would have committed.
    EXPECT_EQ(js("window.state").toInt(), 43) << "the page and its state stay after the cancel";
    EXPECT_EQ(wb->LocationURL(), page);
    EXPECT_EQ(wb->ReadyState(), 4);
}

TEST_F(HostedWBTest, UncancelledLinkEndsOnAnErrorPageNotInTheProgram)
{
    cancelLinks = false;
    load(QString::fromUtf8(kLinkPage));
    js("document.getElementById('a').click(); true");
    ASSERT_TRUE(WaitUntil([&] { return wb->LocationURL().startsWith(QLatin1String("xqv:")) && wb->ReadyState() == 4; }));
    EXPECT_FALSE(js("window.state === 42").toBool()) << "the link's page replaced the document";
}

TEST_F(HostedWBTest, StringDocuments)
{
    const String smile = QString::fromUtf8("\U0001F600");
    load(QStringLiteral("<html><head><script src='res/fix.js'></script></head><body><p id=t>") + smile +
         QStringLiteral("</p><script>window.ready = 1;</script></body></html>"));
    EXPECT_EQ(js("document.getElementById('t').textContent").toString(), smile);
    EXPECT_EQ(js("window.fromRes").toInt(), 7) << "relative links resolve against the program folder";

    navs.clear();
    load(QStringLiteral("<html><body><p id=u>second</p><script>window.ready = 1;</script></body></html>"));
    EXPECT_TRUE(navs.empty()) << "a string load into a view with a document raises no navigation event";
    EXPECT_EQ(js("document.getElementById('u').textContent").toString(), QStringLiteral("second"));
    EXPECT_FALSE(js("!!document.getElementById('t')").toBool()) << "the second load replaced the page";

    // Above the engine's 2 MB data-URL limit. The bulk is hidden: laid out, 3 MB of text keeps the
    // page's renderer busy for many seconds (more on a loaded machine), and the layout is not
    // what this case is about.
    String big = QStringLiteral("<html><head><script src='res/fix.js'></script></head><body><div hidden>");
    const String row = QStringLiteral("<span>0123456789 abcdefghij \u00e9\u20ac</span>\n");
    while (big.size() < 3 * 1024 * 1024)
        big += row;
    big += QStringLiteral("</div><p id=end>") + smile + QStringLiteral("</p><script>window.ready = 1;</script></body></html>");
    load(big);
    EXPECT_EQ(js("document.getElementById('end').textContent").toString(), smile);
    EXPECT_GT(js("document.body.innerHTML.length").toInt(), 3 * 1000 * 1000);
    EXPECT_EQ(js("window.fromRes").toInt(), 7);
    EXPECT_TRUE(navs.empty());
}

TEST_F(HostedWBTest, FileDocumentsResolveBesideTheFileAndLeaveTheBaseFolder)
{
    // A page in a subfolder that loads a script beside itself.
    writeFile(QStringLiteral("res/wait.html"), "<html><head><script src='fix.js'></script></head>"
                                               "<body><p id=w>waiting</p><script>window.ready = 1;</script></body></html>");
    load(QStringLiteral("<p>before</p><script>window.ready = 1;</script>"));
    navs.clear();
    EXPECT_EQ(wb->LoadFromFile(QDir(dir.path()).filePath(QStringLiteral("res/wait.html"))), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("window.ready === 1 && !!document.getElementById('w')").toBool(); }));
    EXPECT_EQ(js("window.fromRes").toInt(), 7) << "the file's relative links resolve beside it";
    EXPECT_TRUE(navs.empty()) << "the file goes in as a document, not as a navigation";

    // The next string document resolves against the view's base folder again.
    load(QStringLiteral("<script src='res/fix.js'></script><p id=n>next</p><script>window.ready = 1;</script>"));
    EXPECT_EQ(js("window.fromRes").toInt(), 7);
    EXPECT_TRUE(js("!!document.getElementById('n')").toBool());

    // A file that cannot be read changes nothing.
    EXPECT_EQ(wb->LoadFromFile(QDir(dir.path()).filePath(QStringLiteral("res/none.html"))), E_FAIL);
    QTest::qWait(100);
    EXPECT_TRUE(js("!!document.getElementById('n')").toBool());

    // A view without a document: the file follows the blank page, still with its own folder as base.
    THostedWB fresh(nullptr);
    fresh.SetBaseFolder(dir.path());
    EXPECT_EQ(fresh.LoadFromFile(QDir(dir.path()).filePath(QStringLiteral("res/wait.html"))), S_OK);
    ASSERT_TRUE(WaitUntil([&] {
        return fresh.ReadyState() == 4 && fresh.EvaluateScript(QStringLiteral("window.ready === 1")).toBool();
    }));
    EXPECT_EQ(fresh.EvaluateScript(QStringLiteral("window.fromRes")).toInt(), 7);
}

TEST_F(HostedWBTest, FirstStringLoadGoesThroughAboutBlank)
{
    // A view that never had a document: the blank page comes first and reaches the owner; one the
    // owner cancelled still lets the text through.
    for (const bool cancelBlank : {false, true}) {
        THostedWB view(nullptr);
        view.SetBaseFolder(dir.path());
        QStringList seen;
        view.OnBeforeNavigate2 = [&](TObject*, QObject*, QVariant& url, QVariant&, QVariant&, QVariant&, QVariant&,
                                     bool& cancel) {
            seen << url.toString();
            cancel = cancelBlank;
        };
        EXPECT_FALSE(view.DocumentLoaded());
        EXPECT_EQ(view.LoadFromWideString(QStringLiteral("<p id=x>first</p><script>window.ready = 1;</script>")), S_OK);
        ASSERT_TRUE(WaitUntil([&] {
            return view.ReadyState() == 4 && view.EvaluateScript(QStringLiteral("window.ready === 1")).toBool();
        })) << "cancelBlank " << cancelBlank;
        EXPECT_EQ(seen, QStringList{QStringLiteral("about:blank")}) << "cancelBlank " << cancelBlank;
        EXPECT_EQ(view.EvaluateScript(QStringLiteral("document.getElementById('x').textContent")).toString(),
                  QStringLiteral("first"));
        EXPECT_TRUE(view.DocumentLoaded());
    }
}

TEST_F(HostedWBTest, ExecScriptRunsPageFunctionsAndSwallowsErrors)
{
    int scriptErrors = 0;
    String lastError;
    wb->OnScriptError = [&](TObject*, const String&, const String&, const String&, const String& msg, const String&,
                            TScriptErrorAction&) {
        ++scriptErrors;
        lastError = msg;
    };
    load(QStringLiteral("<html><body><img id=d3 class=none>"
                        "<script>function ShowDIcon(n){document.getElementById('d'+n).className='dl';}"
                        "window.ready = 1;</script></body></html>"));
    wb->ExecScript(QStringLiteral("ShowDIcon(3);"), QStringLiteral("JScript"));
    ASSERT_TRUE(WaitUntil([&] { return js("document.getElementById('d3').className").toString() == "dl"; }));

    EXPECT_NO_THROW(wb->ExecScript(QStringLiteral("ShowDIcon(3;"), QStringLiteral("JScript")));
    EXPECT_NO_THROW(wb->ExecScript(QStringLiteral("undefinedFunction();")));
    EXPECT_EQ(js("1 + 1").toInt(), 2) << "the page still runs scripts";

    // A caller that stopped waiting leaves nothing behind for the late answer to write into: the
    // next call gets its own answer.
    EXPECT_FALSE(wb->EvaluateScript(
                       QStringLiteral("(function(){var t=Date.now(); while(Date.now()-t<300){} return 7;})()"), 1)
                     .isValid());
    EXPECT_EQ(js("2 + 3").toInt(), 5);
    EXPECT_EQ(js("'late'").toString(), QStringLiteral("late"));
    EXPECT_EQ(scriptErrors, 0) << "errors of ExecScript stay inside the call";

    // An error of the page's own script reaches OnScriptError.
    js("setTimeout(function(){ notDefinedAnywhere(); }, 0); true");
    ASSERT_TRUE(WaitUntil([&] { return scriptErrors > 0; }));
    EXPECT_TRUE(lastError.contains(QLatin1String("notDefinedAnywhere"))) << lastError.toStdString();
}

TEST_F(HostedWBTest, NavigateLocalPathKeepsQueryAndFragment)
{
    const String path = QDir(dir.path()).filePath(QStringLiteral("page.html"));
    wb->Navigate(path + QStringLiteral("?") + QStringLiteral("http://h/x?a=1&b=2#f"));
    ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("!!document.getElementById('p')").toBool(); }));
    EXPECT_EQ(js("location.search").toString(), QStringLiteral("?http://h/x?a=1&b=2"));
    EXPECT_EQ(js("location.hash").toString(), QStringLiteral("#f"));
    ASSERT_FALSE(navs.empty());
    // A relative path is taken from the program folder.
    wb->Navigate(QStringLiteral("page.html?k=v"));
    ASSERT_TRUE(WaitUntil([&] { return js("location.search").toString() == "?k=v"; }));
    EXPECT_TRUE(js("!!document.getElementById('p')").toBool());
}

TEST_F(HostedWBTest, VetoedReloadKeepsPageState)
{
    int refreshes = 0, preRefreshes = 0;
    bool veto = true;
    wb->OnRefresh = [&](TObject*, int, bool& cancel) {
        ++refreshes;
        cancel = veto;
    };
    wb->OnPreRefresh = [&](TObject*) { ++preRefreshes; };
    TPreRefreshGate::Reset();
    const String path = QDir(dir.path()).filePath(QStringLiteral("page.html"));
    wb->Navigate(path);
    ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("!!document.getElementById('p')").toBool(); }));
    js("window.marker = 5; true");

    js("location.reload(); true");
    ASSERT_TRUE(WaitUntil([&] { return refreshes == 1; }));
    EXPECT_EQ(js("window.marker").toInt(), 5) << "a vetoed reload keeps the page";
    EXPECT_EQ(preRefreshes, 1);

    wb->Refresh();
    ASSERT_TRUE(WaitUntil([&] { return refreshes == 2; }));
    EXPECT_EQ(js("window.marker").toInt(), 5);

    veto = false;
    js("location.reload(); true");
    ASSERT_TRUE(WaitUntil([&] { return refreshes == 3 && js("window.marker === undefined").toBool(); }))
        << "an allowed reload reloads";
}

// Keys typed into the document reach the host: a masked Ctrl shortcut is swallowed and reported,
// Ctrl+Shift+N passes to the page, and F5 refreshes through the same veto as Refresh.
TEST_F(HostedWBTest, KeysInTheDocumentGoThroughTheHost)
{
    int refreshes = 0;
    wb->OnRefresh = [&](TObject*, int, bool& cancel) {
        ++refreshes;
        cancel = true;
    };
    QString masked;
    wb->OnMaskedCtrlChar = [&](TObject*, QChar ch) { masked += ch; };
    load(QStringLiteral("<html><body><script>window.keys = [];"
                        "document.addEventListener('keydown', function(e){ if (e.key.length == 1) window.keys.push("
                        "(e.ctrlKey ? 'C' : '') + (e.shiftKey ? 'S' : '') + e.key.toUpperCase()); });"
                        "window.marker = 9; window.ready = 1;</script></body></html>"));
    QWidget* doc = wb->View()->focusProxy();
    ASSERT_NE(doc, nullptr);
    win.activateWindow();
    doc->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == doc; }));

    QTest::keyClick(doc, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(masked, QStringLiteral("N")) << "Ctrl+N is reported";
    QTest::keyClick(doc, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(masked, QStringLiteral("N")) << "Ctrl+Shift+N is not masked";
    ASSERT_TRUE(WaitUntil([&] { return js("window.keys.join(',')").toString() == QStringLiteral("CSN"); }))
        << js("window.keys.join(',')").toString().toStdString() << ": only Ctrl+Shift+N reached the page";

    QTest::keyClick(doc, Qt::Key_F5);
    ASSERT_TRUE(WaitUntil([&] { return refreshes == 1; })) << "F5 asks the refresh veto";
    QTest::qWait(300);
    EXPECT_EQ(js("window.marker").toInt(), 9) << "the vetoed F5 kept the page";
}

// The document window is the engine's, no control of ours: its keys still pass the application's
// message hooks before the engine sees them (an open skinned menu takes its keys there), and a
// key a hook takes never reaches the page. Alt with a key is no WM_KEYDOWN and goes on.
TEST_F(HostedWBTest, ApplicationHooksSeeTheDocumentsKeysFirst)
{
    load(QStringLiteral("<html><body><button id=b>press</button><script>window.keys = [];"
                        "document.addEventListener('keydown', function(e){ window.keys.push(e.key); });"
                        "document.getElementById('b').addEventListener('click', function(){ window.keys.push('click'); });"
                        "window.ready = 1;</script></body></html>"));
    QWidget* doc = wb->View()->focusProxy();
    ASSERT_NE(doc, nullptr);
    win.activateWindow();
    doc->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == doc; }));
    js("document.getElementById('b').focus(); true");

    QList<QPair<UINT, WPARAM>> seen;
    const int hook = Application->AddMessageHook([&](HWND w, TMessage& m, bool& handled) {
        // The modifier keys pressed on their own are not counted.
        if ((m.Msg != WM_KEYDOWN && m.Msg != WM_SYSKEYDOWN) || m.WParam == VK_MENU)
            return;
        EXPECT_EQ(w, wb->Handle()) << "the hooks see the browser control's window";
        seen.append({m.Msg, m.WParam});
        handled = m.Msg == WM_KEYDOWN;
    });
    QTest::keyClick(doc, Qt::Key_Tab);
    QTest::keyClick(doc, Qt::Key_Return);
    QTest::keyClick(doc, Qt::Key_Escape);
    QTest::keyClick(doc, Qt::Key_X);
    QTest::keyClick(doc, Qt::Key_H, Qt::AltModifier);
    Application->RemoveMessageHook(hook);
    const QList<QPair<UINT, WPARAM>> want{{WM_KEYDOWN, VK_TAB}, {WM_KEYDOWN, VK_RETURN}, {WM_KEYDOWN, VK_ESCAPE},
                                          {WM_KEYDOWN, 'X'}, {WM_SYSKEYDOWN, 'H'}};
    EXPECT_EQ(seen, want);
    // Keys reach the page in order: once the first key after the hook has arrived, none of the
    // taken ones can still come (Enter on the focused button would have clicked it).
    QTest::keyClick(doc, Qt::Key_Y);
    ASSERT_TRUE(WaitUntil([&] { return js("window.keys.indexOf('y') >= 0").toBool(); }));
    const QString keys = js("window.keys.join(',')").toString();
    EXPECT_FALSE(keys.contains(QLatin1String("Tab")) || keys.contains(QLatin1String("Enter"))
                 || keys.contains(QLatin1String("click")) || keys.contains(QLatin1String("x")))
        << keys.toStdString() << ": a key the hook took reached the page";
}

// alert/confirm go to OnShowMessage first; when the owner does not answer, OnShowDialog may cancel
// the box (confirm then answers false, prompt null) and nothing modal shows.
TEST_F(HostedWBTest, ScriptDialogsGoToTheOwner)
{
    struct Shown {
        String text;
        Cardinal type;
    };
    std::vector<Shown> shown;
    HRESULT ownerAnswer = 1;
    HRESULT handled = S_OK;
    wb->OnShowMessage = [&](TObject*, const String& text, const String& caption, Cardinal type, const String&, Cardinal,
                            HRESULT& result) {
        shown.push_back({text, type});
        EXPECT_EQ(caption, QStringLiteral("Message from webpage"));
        result = ownerAnswer;
        return handled;
    };
    int dialogs = 0;
    wb->OnShowDialog = [&](TObject*, QWidget*, int, const String&, String&, bool& cancel) {
        ++dialogs;
        cancel = true;
    };
    load(QStringLiteral("<html><body><script>window.ready = 1;</script></body></html>"));
    // Runs the dialog call from a timer of the page and returns what it answered, as text.
    auto run = [&](const char* call) {
        js(qPrintable(QStringLiteral("window.out = undefined; setTimeout(function(){ window.out = String(%1); }, 0); true")
                          .arg(QLatin1String(call))));
        EXPECT_TRUE(WaitUntil([&] { return js("window.out !== undefined").toBool(); })) << call;
        return js("window.out").toString().toStdString();
    };
    EXPECT_EQ(run("alert('hello')"), "undefined");
    EXPECT_EQ(run("confirm('sure?')"), "true");
    ownerAnswer = 2;  // IDCANCEL
    EXPECT_EQ(run("confirm('really?')"), "false");
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, QStringLiteral("hello"));
    EXPECT_EQ(shown[0].type, 0x30u);
    EXPECT_EQ(shown[1].text, QStringLiteral("sure?"));
    EXPECT_EQ(shown[1].type, 0x21u);
    EXPECT_EQ(dialogs, 0) << "an owner that answered shows no box";

    handled = S_FALSE;
    ownerAnswer = 1;
    EXPECT_EQ(run("confirm('again?')"), "false");
    EXPECT_EQ(run("prompt('name?', 'x')"), "null");
    EXPECT_EQ(run("alert('quiet')"), "undefined");
    EXPECT_EQ(dialogs, 3);
    EXPECT_EQ(shown.size(), 5u) << "prompt has only the dialog path";
}

// The page's message box keeps its own caption: ReplaceCaption replaces only the engine's name in
// a caption (HwbTools: ReplacedDialogCaption), which the box's has none of, whatever NewCaption
// says; a caption OnShowDialog gives stays in DialogBoxes.NewCaption for the next boxes.
TEST_F(HostedWBTest, DialogBoxesGiveThePagesMessageBoxItsCaption)
{
    load(QStringLiteral("<html><body><script>window.ready = 1;</script></body></html>"));
    String title;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            box->accept();
        }
    });
    poll.start(20);
    auto alert = [&] {
        title.clear();
        js("window.out = undefined; setTimeout(function(){ alert('hi'); window.out = 1; }, 0); true");
        EXPECT_TRUE(WaitUntil([&] { return js("window.out === 1").toBool(); }));
        return title;
    };
    struct Case {
        bool replace;
        const char* newCaption;
        const char* title;
    };
    const Case cases[] = {{true, "Quillory", "Message from webpage"}, {false, "Quillory", "Message from webpage"}, {true, "", "Message from webpage"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newCaption);
        wb->DialogBoxes.ReplaceCaption = c.replace;
        wb->DialogBoxes.NewCaption = QString::fromLatin1(c.newCaption);
        EXPECT_EQ(alert(), QString::fromLatin1(c.title));
    }
    wb->DialogBoxes.ReplaceCaption = true;
    wb->OnShowDialog = [](TObject*, QWidget*, int, const String& oldCaption, String& newCaption, bool&) {
        EXPECT_EQ(oldCaption, QStringLiteral("Message from webpage"));
        newCaption = QStringLiteral("From the handler");
    };
    EXPECT_EQ(alert(), QStringLiteral("Message from webpage"));
    EXPECT_EQ(wb->DialogBoxes.NewCaption, QStringLiteral("From the handler"));
}

// Coming back to a form whose active control is a browser gives the browser's document the focus
// again, even when another control of the form held it; a form whose active control is something
// else keeps its focus where it is.
TEST(HostedWBFocus, ReactivatedFormGivesItsActiveBrowserTheFocus)
{
    QTemporaryDir dir;
    TForm form;
    form.SetBounds(0, 0, 420, 360);
    auto* edit = new TEdit(&form);
    edit->SetParent(&form);
    edit->SetBounds(0, 0, 200, 24);
    auto* browser = new THostedWB(&form);
    browser->SetParent(&form);
    browser->SetBounds(0, 30, 400, 300);
    browser->SetBaseFolder(dir.path());
    form.Show();
    browser->LoadFromWideString(QStringLiteral("<p>focus me</p><script>window.ready = 1;</script>"));
    ASSERT_TRUE(WaitUntil([&] {
        return browser->ReadyState() == 4 && browser->EvaluateScript(QStringLiteral("window.ready === 1")).toBool();
    }));
    QWidget* doc = browser->View()->focusProxy();
    ASSERT_NE(doc, nullptr);
    QWidget other;
    other.resize(100, 100);
    other.show();

    for (const bool browserActive : {true, false}) {
        form.SetActiveControl(browserActive ? static_cast<TWinControl*>(browser) : edit);
        form.Handle()->activateWindow();
        edit->Handle()->setFocus();
        ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == edit->Handle(); })) << browserActive;
        other.activateWindow();
        ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &other; })) << browserActive;
        form.Handle()->activateWindow();
        ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == form.Handle(); })) << browserActive;
        if (browserActive) {
            EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == doc; })) << "the browser took the focus back";
        } else {
            QTest::qWait(200);
            EXPECT_EQ(QApplication::focusWidget(), edit->Handle()) << "another active control keeps the focus";
        }
    }
}

TEST_F(HostedWBTest, NewWindowsReachTheHandlerAndOnlyUserClickedWebLinksLeave)
{
    QStringList opened;
    Shell::SetOpenHook([&](const String& target) {
        opened << target;
        return true;
    });
    cancelLinks = false;
    load(QStringLiteral("<html><body style='margin:0'>"
                        "<a id=w target=_blank href='http://127.0.0.1:9/x' style='display:block;height:40px'>web</a>"
                        "<a id=f target=_blank href='file:///etc/hostname' style='display:block;height:40px'>file</a>"
                        "<script>window.ready = 1;</script></body></html>"));
    navs.clear();
    js("document.getElementById('w').click(); true");
    ASSERT_TRUE(WaitUntil([&] { return !navs.empty(); }));
    EXPECT_EQ(navs.back().target, QStringLiteral("_blank"));
    EXPECT_TRUE(opened.isEmpty()) << "a window a script opened never goes to the desktop";

    QWidget* doc = wb->View()->focusProxy();
    ASSERT_NE(doc, nullptr);
    navs.clear();
    QTest::mouseClick(doc, Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
    ASSERT_TRUE(WaitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{QStringLiteral("http://127.0.0.1:9/x")});

    QTest::mouseClick(doc, Qt::LeftButton, Qt::NoModifier, QPoint(10, 60));
    ASSERT_TRUE(WaitUntil([&] { return navs.size() >= 2; }));
    EXPECT_EQ(opened.size(), 1) << "a file: link is never handed to the desktop";
    Shell::SetOpenHook(nullptr);
}

TEST_F(HostedWBTest, FirstWheelTurnOverUnfocusedBrowserOnlyMovesFocus)
{
    load(QStringLiteral("<html><body><div style='height:5000px'>tall</div><script>window.ready = 1;</script>"
                        "</body></html>"));
    QWidget* doc = wb->View()->focusProxy();
    ASSERT_NE(doc, nullptr);
    win.activateWindow();
    edit->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == edit; }));

    auto turn = [&] {
        const QPoint local(50, 50);
        QWheelEvent ev(local, doc->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(doc, &ev);
    };
    turn();
    EXPECT_EQ(QApplication::focusWidget(), doc) << "the wheel gave the browser the focus";
    QTest::qWait(200);
    EXPECT_EQ(js("window.scrollY").toInt(), 0) << "the first turn did not scroll";
    turn();
    EXPECT_TRUE(WaitUntil([&] { return js("window.scrollY").toInt() > 0; })) << "the second turn scrolls";

    // The control's OnMouseWheel, once loaded, sees every turn first; Handled leaves the turn alone.
    THwbControl* control = THwbControl::Instance();
    std::vector<QWidget*> asked;
    control->OnMouseWheel = [&](QPoint, QWidget* under, bool& Handled) {
        asked.push_back(under);
        Handled = true;
    };
    const TScopeExit unhook([control] {
        control->OnMouseWheel = nullptr;
        control->Loaded();
    });
    control->Loaded();
    edit->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == edit; }));
    turn();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0], doc);
    EXPECT_EQ(QApplication::focusWidget(), edit) << "a handled turn moves no focus";
}

// The wheel fix switched off leaves every turn to the page; with ActiveFormOnly a turn over a form
// that is not the active one passes unchanged (it scrolls), while over the active form the first
// turn still only moves the focus.
TEST_F(HostedWBTest, WheelFixSwitchedOffOrKeptToTheActiveForm)
{
    load(QStringLiteral("<html><body><div style='height:5000px'>tall</div><script>window.ready = 1;</script>"
                        "</body></html>"));
    QWidget* doc = wb->View()->focusProxy();
    ASSERT_NE(doc, nullptr);
    QWidget other;
    auto* otherEdit = new QLineEdit(&other);
    other.resize(100, 40);
    TMouseWheelFix& fix = THwbControl::Instance()->MouseWheelFix;
    const TScopeExit restore([&fix] {
        fix.SetActiveFormOnly(false);
        fix.SetActive(true);
    });
    struct Case {
        const char* name;
        bool active, activeFormOnly, otherWindowActive;
        bool firstTurnScrolls;
    };
    const Case cases[] = {
        {"fix on", true, false, false, false},
        {"fix off", false, false, false, true},
        {"active form only, over the active form", true, true, false, false},
        {"active form only, over another form", true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fix.SetActive(c.active);
        fix.SetActiveFormOnly(c.activeFormOnly);
        js("window.scrollTo(0, 0); true");
        QWidget* focused = edit;
        if (c.otherWindowActive) {
            other.show();
            other.activateWindow();
            otherEdit->setFocus();
            focused = otherEdit;
        } else {
            other.hide();
            win.activateWindow();
            edit->setFocus();
        }
        ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == focused && js("window.scrollY").toInt() == 0; }));
        const QPoint local(50, 50);
        QWheelEvent ev(local, doc->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(doc, &ev);
        if (c.firstTurnScrolls) {
            EXPECT_TRUE(WaitUntil([&] { return js("window.scrollY").toInt() > 0; })) << "the turn went to the page";
            EXPECT_EQ(QApplication::focusWidget(), focused) << "no focus moved";
        } else {
            EXPECT_EQ(QApplication::focusWidget(), doc) << "the turn gave the browser the focus";
            QTest::qWait(200);
            EXPECT_EQ(js("window.scrollY").toInt(), 0) << "the first turn did not scroll";
        }
    }
}

// A result list as the program shows one: styled rows, non-ASCII titles and the page's link scheme.
const char* kFixturePage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
body { margin: 0; font-family: "DejaVu Sans", sans-serif; background: #f4f6f8; color: #1d2733; }
#bar { position: absolute; left: 0; top: 0; right: 0; height: 56px; background: #1e90ff; color: #fff; }
#bar h1 { margin: 0; padding: 14px 20px; font-size: 22px; font-weight: bold; }
table { position: absolute; top: 76px; left: 20px; width: calc(100% - 40px); border-collapse: collapse; background: #fff; }
td, th { padding: 9px 12px; border-bottom: 1px solid #dde3ea; text-align: left; font-size: 15px; }
th { background: #e8edf3; }
a { color: #0a58ca; text-decoration: none; margin-right: 12px; }
.dl { color: #198754; font-weight: bold; }
</style></head><body>
<div id="bar"><h1>Results for &#8220;blue train&#8221;</h1></div>
<table>
<tr><th>#</th><th>Title</th><th>Length</th><th></th></tr>
<tr><td>1</td><td>Blue Train (Remastered)</td><td>10:43</td><td><a href="xqv:ACTION=play&amp;PID=1">Play</a><a class="dl" href="xqv:ACTION=dl&amp;PID=1">Download</a></td></tr>
<tr><td>2</td><td>Caf&#233; del Mar &#8211; &#209;and&#250; Sessions</td><td>4:05</td><td><a href="xqv:ACTION=play&amp;PID=2">Play</a><a class="dl" href="xqv:ACTION=dl&amp;PID=2">Download</a></td></tr>
<tr><td>3</td><td>&#1041;&#1077;&#1083;&#1099;&#1081; &#1087;&#1086;&#1077;&#1079;&#1076;</td><td>3:12</td><td><a href="xqv:ACTION=play&amp;PID=3">Play</a><a class="dl" href="xqv:ACTION=dl&amp;PID=3">Download</a></td></tr>
</table>
<script>window.ready = 1;</script>
</body></html>)";

TEST_F(HostedWBTest, RendersAFixturePage)
{
    win.resize(820, 420);
    load(QString::fromUtf8(kFixturePage));
    // The bar's blue shows once the engine painted the page into the view.
    QWidget* view = wb->View();
    const QColor blue(0x1e, 0x90, 0xff);
    auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
               std::abs(a.blue() - b.blue()) <= 8;
    };
    QImage shot;
    ASSERT_TRUE(WaitUntil([&] {
        shot = view->grab().toImage();
        return shot.width() > 700 && near(shot.pixelColor(shot.width() - 10, 20), blue) &&
               near(shot.pixelColor(shot.width() - 10, 66), QColor(0xf4, 0xf6, 0xf8));
    })) << "view " << view->width() << "x" << view->height();
    // Picture for the documentation, when asked for.
    if (const QString out = qEnvironmentVariable("QUILLORY_BROWSER_SHOT"); !out.isEmpty()) {
        EXPECT_TRUE(shot.save(out)) << out.toStdString();
    }
}

// A window holding a view is flushed as a plain raster window: composed through OpenGL instead,
// every repaint of the window (a hover, a dialog closing over it) copies the whole window into a
// texture on the main thread, which without a GPU takes tens of milliseconds per change.
TEST_F(HostedWBTest, AWindowHoldingAViewStaysARasterWindowOnTheXServer)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (the _under_xvfb run)";
    load(QString::fromUtf8(kFixturePage));
    QWidget* view = wb->View();
    ASSERT_TRUE(WaitUntil([&] { return !view->grab().toImage().isNull() && view->isVisible(); }));
    QCoreApplication::processEvents();
    ASSERT_NE(win.windowHandle(), nullptr);
    EXPECT_EQ(win.windowHandle()->surfaceType(), QSurface::RasterSurface);
}

// The view scaled into a picture control's bitmap at the control's size.
TEST_F(HostedWBTest, ThumbnailIsThePageAtTheImageSize)
{
    TImage image;
    image.SetBounds(0, 0, 164, 84);
    EXPECT_FALSE(wb->GetThumbnail(&image)) << "no document yet";
    win.resize(820, 420);
    load(QString::fromUtf8(kFixturePage));
    const QColor blue(0x1e, 0x90, 0xff);
    auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 &&
               std::abs(a.blue() - b.blue()) <= 12;
    };
    // Once the page is painted, its bar (the top 56 of about 400 pixels) is the thumbnail's top.
    QImage thumb;
    ASSERT_TRUE(WaitUntil([&] {
        if (!wb->GetThumbnail(&image))
            return false;
        thumb = image.Picture()->Graphic()->ToImage();
        return near(thumb.pixelColor(150, 3), blue) && near(thumb.pixelColor(150, 80), QColor(0xf4, 0xf6, 0xf8));
    }));
    EXPECT_EQ(thumb.size(), QSize(164, 84));
    image.SetBounds(0, 0, 0, 20);
    EXPECT_FALSE(wb->GetThumbnail(&image));
    EXPECT_FALSE(wb->GetThumbnail(nullptr));
}

// Answers the next modal dialog from the event loop: a file dialog takes `answer` (empty: it is
// cancelled), an input box gets `answer` as its text. What the dialog showed is kept in `seen`.
struct DialogAnswer {
    QString title, label, proposal;
    bool answered = false;
};
void answerNextDialog(const QString& answer, DialogAnswer& seen)
{
    seen = DialogAnswer();
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, answer, &seen] {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* fd = qobject_cast<QFileDialog*>(w)) {
            seen.title = fd->windowTitle();
            seen.label = fd->nameFilters().join(QStringLiteral(";;"));
            seen.proposal = fd->selectedFiles().value(0);
            if (answer.isEmpty()) {
                fd->reject();
            } else {
                // Typed into the name box, as a reader would: selectFile leaves a box that has the
                // focus alone.
                if (auto* name = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    name->setText(answer);
                else
                    fd->selectFile(answer);
                static_cast<QDialog*>(fd)->accept();  // QFileDialog::accept, through the public slot
            }
        } else if (auto* in = qobject_cast<QInputDialog*>(w)) {
            seen.title = in->windowTitle();
            seen.label = in->labelText();
            seen.proposal = in->textValue();
            if (answer.isEmpty()) {
                in->reject();
            } else {
                in->setTextValue(answer);
                in->accept();
            }
        } else {
            return;
        }
        seen.answered = true;
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
}

TEST_F(HostedWBTest, FileDialogsOpenSaveAndCollectPictures)
{
    writeFile(QStringLiteral("res/a.png"), "png bytes");
    writeFile(QStringLiteral("res/b.GIF"), "gif bytes");
    writeFile(QStringLiteral("res/c.svg"), "<svg xmlns='http://www.w3.org/2000/svg'/>");
    load(QStringLiteral("<html><body><p>Visible words</p><img src='res/a.png'><img src='res/b.GIF'>"
                        "<img src='res/c.svg'><script>window.ready = 1;</script></body></html>"));
    DialogAnswer seen;
    const QDir d(dir.path());

    answerNextDialog(d.filePath(QStringLiteral("saved.html")), seen);
    EXPECT_TRUE(wb->SaveDialogEx());
    EXPECT_EQ(seen.title, QStringLiteral("Browser - Save Dialog"));
    EXPECT_TRUE(seen.label.startsWith(QLatin1String("Internet Files (*.htm *.html)"))) << seen.label.toStdString();
    QFile saved(d.filePath(QStringLiteral("saved.html")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("<p>Visible words</p>"));

    answerNextDialog(QString(), seen);
    EXPECT_FALSE(wb->SaveDialogEx(QStringLiteral("Pages|*.htm"), QStringLiteral("Keep it")));
    EXPECT_EQ(seen.title, QStringLiteral("Keep it"));
    EXPECT_EQ(seen.label, QStringLiteral("Pages (*.htm)"));

    answerNextDialog(d.filePath(QStringLiteral("text.txt")), seen);
    EXPECT_TRUE(wb->SavePageTextDialog());
    EXPECT_EQ(seen.title, QStringLiteral("Web Site Text"));
    EXPECT_TRUE(seen.proposal.endsWith(QLatin1String("/WebSiteText.txt"))) << seen.proposal.toStdString();
    QFile text(d.filePath(QStringLiteral("text.txt")));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly)) << d.entryList(QDir::Files).join(u',').toStdString();
    const QByteArray words = text.readAll();
    EXPECT_TRUE(words.contains("Visible words"));
    EXPECT_FALSE(words.contains("<p>"));

    // Only GIF, JPG, BMP and PNG pictures, into the folder's "Images".
    d.mkpath(QStringLiteral("pics"));
    answerNextDialog(d.filePath(QStringLiteral("pics")), seen);
    EXPECT_EQ(wb->SaveImagesDialog(), 2);
    EXPECT_EQ(QDir(d.filePath(QStringLiteral("pics/Images"))).entryList(QDir::Files),
              (QStringList{QStringLiteral("a.png"), QStringLiteral("b.GIF")}));
    QFile png(d.filePath(QStringLiteral("pics/Images/a.png")));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    EXPECT_EQ(png.readAll(), QByteArray("png bytes"));
    answerNextDialog(QString(), seen);
    EXPECT_EQ(wb->SaveImagesDialog(), 0);
    EXPECT_TRUE(seen.answered);

    answerNextDialog(d.filePath(QStringLiteral("page.html")), seen);
    EXPECT_TRUE(wb->OpenDialog());
    EXPECT_EQ(seen.title, QStringLiteral("Browser - Open Dialog"));
    ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("!!document.getElementById('p')").toBool(); }))
        << "the chosen file is shown";
    answerNextDialog(QString(), seen);
    EXPECT_FALSE(wb->OpenDialog());
}

TEST_F(HostedWBTest, AskedHighlightTakesTheTextFromTheInputBox)
{
    load(QStringLiteral("<html><body><p>alpha beta Alpha</p><script>window.ready = 1;</script></body></html>"));
    DialogAnswer seen;
    answerNextDialog(QStringLiteral("alpha"), seen);
    EXPECT_EQ(wb->SearchAndHighlight(QStringLiteral("beta"), QStringLiteral("Find"), false, clRed, clYellow, 0,
                                     QStringLiteral("Text to mark:")),
              2);
    EXPECT_EQ(seen.title, QStringLiteral("Find"));
    EXPECT_EQ(seen.label, QStringLiteral("Text to mark:"));
    EXPECT_EQ(seen.proposal, QStringLiteral("beta"));
    EXPECT_EQ(js("document.querySelectorAll('span').length").toInt(), 2);
    answerNextDialog(QString(), seen);
    EXPECT_EQ(wb->SearchAndHighlight(QStringLiteral("beta"), QStringLiteral("Find"), false, clRed, clYellow, 0,
                                     QStringLiteral("Text to mark:")),
              0);
    EXPECT_EQ(js("document.querySelectorAll('span').length").toInt(), 2) << "a cancelled box marks nothing";
}

}  // namespace

namespace {

TEST_F(HostedWBTest, ConvenienceCommandsSearchZoomScrollAndSource)
{
    load(QStringLiteral("<html><body><p>alpha beta</p><div style='height:3000px'></div>"
                        "<p id=target>gamma <a href='http://h.example/x'>link</a></p><div style='height:3000px'></div>"
                        "<script>window.ready = 1;</script></body></html>"));
    // Search: a word found once answers 4 and is selected; the same search again finds nothing
    // further down and reports the end (1 | 2).
    EXPECT_EQ(wb->SearchNextText(QStringLiteral("gamma")), 4);
    EXPECT_TRUE(WaitUntil([&] { return wb->GetSelectedText() == QStringLiteral("gamma"); }, 10000))
        << wb->GetSelectedText().toStdString();
    EXPECT_EQ(wb->GetSelLength(), 5);
    EXPECT_EQ(wb->SearchNextText(QStringLiteral("gamma")), 3);
    EXPECT_EQ(wb->SearchNextText(QStringLiteral("")), 1);
    // A new text searched in the same direction and not found: done and end reached.
    EXPECT_EQ(wb->SearchNextText(QStringLiteral("no such words")), 3);
    EXPECT_EQ(wb->SearchNextText(QStringLiteral("alpha"), TSearchDirection::sdUp, false), 4);
    EXPECT_EQ(wb->GetSelectedText(), QStringLiteral("gamma")) << "without AutoSelect the selection stays";
    EXPECT_TRUE(wb->SearchString(QStringLiteral("beta")));
    EXPECT_FALSE(wb->SearchString(QStringLiteral("delta")));

    // Zoom: 99 is clamped to the largest step; the engine's factor follows.
    EXPECT_EQ(wb->Zoom(), 2);
    wb->SetZoom(99);
    EXPECT_EQ(wb->Zoom(), 4);
    EXPECT_DOUBLE_EQ(wb->View()->zoomFactor(), ZoomStepFactor(4));
    wb->SetZoom(2);
    EXPECT_DOUBLE_EQ(wb->View()->zoomFactor(), 1.0);
    // The page takes the zoom over on its own time; scrolling while it still lays out at the old
    // factor may be undone by the re-layout.
    EXPECT_TRUE(WaitUntil([&] { return wb->EvaluateScript(QStringLiteral("window.devicePixelRatio")).toDouble() == 1.0; }, 10000));

    // Scrolling.
    EXPECT_TRUE(wb->VScrollBarVisible());
    EXPECT_FALSE(wb->HScrollBarVisible());
    // Now and then (about one run in eight, offscreen) a scroll given right after the previous one
    // leaves the page where it was, so each command is given again until the page shows its
    // position; a command that never gets there still fails.
    EXPECT_TRUE(WaitUntil([&] { wb->ScrollToBottom(); return wb->VScrollBarPosition() > 5000; }, 10000)) << wb->VScrollBarPosition();
    EXPECT_TRUE(WaitUntil([&] { wb->ScrollToTop(); return wb->VScrollBarPosition() == 0; }, 10000));
    EXPECT_TRUE(WaitUntil([&] { wb->ScrollToIDEx(QStringLiteral("target")); return wb->VScrollBarPosition() > 2500; }, 10000))
        << wb->VScrollBarPosition();
    EXPECT_TRUE(WaitUntil([&] { wb->ScrollToPosition(0, 100); return wb->VScrollBarPosition() == 100; }, 10000));
    EXPECT_EQ(wb->HScrollBarPosition(), 0);

    // Source, text, links, commands, design mode.
    EXPECT_TRUE(wb->DocumentSourceText().contains(QStringLiteral("alpha beta")));
    EXPECT_FALSE(wb->DocumentSourceText().contains(QStringLiteral("<p>")));
    QStringList links;
    wb->ViewPageLinksToStrings(links);
    EXPECT_EQ(links, QStringList{QStringLiteral("http://h.example/x")});
    EXPECT_TRUE(wb->IsCommandEnabled(QStringLiteral("selectAll")));
    EXPECT_EQ(wb->GetCharactersSet(), QStringLiteral("UTF-8"));
    EXPECT_EQ(wb->DocDesignMode(), TDocDesignMode::ddmOff);
    wb->SetDocDesignMode(TDocDesignMode::ddmOn);
    EXPECT_TRUE(WaitUntil([&] { return wb->DocDesignMode() == TDocDesignMode::ddmOn; }, 10000));

    // HTMLCode: two lines are a document; a page without links lists the one "none" line.
    wb->SetHTMLCode({QStringLiteral("<p id=h>one</p><form><input name=q value=a><textarea name=t></textarea>"
                                    "<input name=two><input name=two></form><div name=d></div>"),
                     QStringLiteral("<script>window.ready = 2;</script>")});
    ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("window.ready === 2").toBool(); }));
    EXPECT_EQ(js("document.getElementById('h').textContent").toString(), QStringLiteral("one"));
    wb->ViewPageLinksToStrings(links);
    EXPECT_EQ(links, QStringList{QStringLiteral("No Links found in the page body")});

    // Forms: only form elements take a value; of several the given one.
    EXPECT_EQ(wb->GetFieldValue(QStringLiteral("q")), QStringLiteral("a"));
    struct FormCase {
        const char* name;
        int nr;
        bool filled;
        const char* check;  // script that reads the value back
    };
    const std::vector<FormCase> forms = {
        {"q", 0, true, "document.getElementsByName('q')[0].value"},
        {"t", 0, true, "document.getElementsByName('t')[0].value"},
        {"two", 1, true, "document.getElementsByName('two')[1].value"},
        {"d", 0, false, "''"},
        {"missing", 0, false, "''"},
    };
    for (const FormCase& c : forms) {
        EXPECT_EQ(wb->FillForm(QString::fromLatin1(c.name), QStringLiteral("v"), c.nr), c.filled) << c.name;
        if (c.filled) {
            EXPECT_EQ(js(c.check).toString(), QStringLiteral("v")) << c.name;
        }
    }
    EXPECT_EQ(js("document.getElementsByName('two')[0].value").toString(), QString()) << "the other one stays";

    // Pictures and mail: the attached page is gone after sending, whatever the mail system said.
    const String bmp = QDir(dir.path()).filePath(QStringLiteral("page.bmp"));
    ASSERT_TRUE(wb->GetBmpFromBrowser(bmp));
    EXPECT_EQ(QImage(bmp).size(), wb->View()->size());
    const String jpg = QDir(dir.path()).filePath(QStringLiteral("page.jpg"));
    ASSERT_TRUE(wb->GetJpegFromBrowser(jpg, 100, 200, 30, 40));
    EXPECT_EQ(QImage(jpg).size(), QSize(40, 30));
    const String attached = QDir(dir.path()).filePath(QStringLiteral("mailed.html"));
    ASSERT_TRUE(wb->SendPageInMailAsAttachment(nullptr, attached, QStringLiteral("s"), QStringLiteral("b")));
    EXPECT_TRUE(WaitUntil([&] { return !QFile::exists(attached); }, 10000));

    // Highlighting and script calls with parameters.
    load(QStringLiteral("<html><body><p>Beat the beat; <b>BEAT</b>.</p><script>"
                        "function add(a,b,c){return a+b+(c?1:0);} function none(){}"
                        "function fails(){throw new TypeError('bad thing');} window.ready = 1;</script></body></html>"));
    EXPECT_EQ(wb->SearchAndHighlight(QStringLiteral("beat"), true, clRed, clYellow), 3);
    EXPECT_EQ(js("document.querySelectorAll('span').length").toInt(), 3);
    EXPECT_EQ(js("getComputedStyle(document.querySelector('span')).backgroundColor").toString(),
              QStringLiteral("rgb(255, 255, 0)"));
    EXPECT_EQ(js("document.body.innerText.trim()").toString(), QStringLiteral("Beat the beat; BEAT."))
        << "the text itself is unchanged";
    EXPECT_EQ(wb->ExecScriptEx(QStringLiteral("add"), {2, 3.5, true}).toDouble(), 6.5);
    EXPECT_EQ(wb->ExecScriptEx(QStringLiteral("add"), {QStringLiteral("a"), QChar('b')}).toString(), QStringLiteral("ab0"));
    EXPECT_FALSE(wb->ExecScriptEx(QStringLiteral("none"), {}).isValid());
    struct Raise {
        const char* method;
        QVariantList params;
        const char* message;
    };
    const std::vector<Raise> raises = {
        {"nosuch", {}, "This object does not support this method"},
        {"add", {1, QVariant(QSize(1, 1))}, "Unsupported type for Parameter with Index 1"},
        {"fails", {}, "Method call unsuccessful. bad thing (TypeError)."},
    };
    for (const Raise& r : raises) {
        try {
            wb->ExecScriptEx(QString::fromLatin1(r.method), r.params);
            ADD_FAILURE() << r.method << ": no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(r.message));
        }
    }
}

// Reads the first /MediaBox of a PDF: width and height in points.
QSizeF pdfMediaBox(const QByteArray& pdf)
{
    const qsizetype at = pdf.indexOf("/MediaBox");
    if (at < 0)
        return {};
    const qsizetype open = pdf.indexOf('[', at), close = pdf.indexOf(']', at);
    const QList<QByteArray> n = pdf.mid(open + 1, close - open - 1).simplified().split(' ');
    return n.size() == 4 ? QSizeF(n[2].toDouble() - n[0].toDouble(), n[3].toDouble() - n[1].toDouble()) : QSizeF();
}

TEST_F(HostedWBTest, PrintToPdfFollowsThePrintOptions)
{
    const String none = QDir(dir.path()).filePath(QStringLiteral("none.pdf"));
    EXPECT_FALSE(wb->PrintToPdf(none)) << "no document yet";
    load(QStringLiteral("<html><body><h1>Quillory print check</h1><script>window.ready = 1;</script></body></html>"));
    struct Case {
        const char* file;
        TPrintOrientationOption orientation;
        bool landscape;
    };
    const std::vector<Case> cases = {
        {"portrait.pdf", TPrintOrientationOption::poPortrait, false},
        {"landscape.pdf", TPrintOrientationOption::poLandScape, true},
    };
    for (const Case& c : cases) {
        wb->PrintOptions.Enabled = true;
        wb->PrintOptions.Orientation = c.orientation;
        wb->PrintOptions.Margins = {15, 15, 15, 15};
        const String path = QDir(dir.path()).filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(wb->PrintToPdf(path)) << c.file;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray pdf = f.readAll();
        EXPECT_TRUE(pdf.startsWith("%PDF-")) << c.file;
        EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF")) << c.file;
        const QSizeF box = pdfMediaBox(pdf);
        ASSERT_FALSE(box.isEmpty()) << c.file;
        EXPECT_EQ(box.width() > box.height(), c.landscape) << c.file << " " << box.width() << "x" << box.height();
        EXPECT_NEAR(std::max(box.width(), box.height()), 842, 2) << "A4";
    }
    EXPECT_FALSE(QFile::exists(none));
}

TEST_F(HostedWBTest, TranslatedUrlsHostCssDownloadsAndOptions)
{
    QImage img(3, 2, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(QDir(dir.path()).filePath(QStringLiteral("present.png"))));
    std::vector<String> translated;
    wb->OnTranslateUrl = [&](TObject*, const String& in, String& out) {
        translated.push_back(in);
        if (in.endsWith(QLatin1String("missing.png")))
            out = in.left(in.size() - 11) + QStringLiteral("present.png");
    };
    wb->HostCSS = QStringLiteral("body{background-color:rgb(1, 2, 3)}");
    load(QStringLiteral("<html><body><img id=i src='missing.png'><script>window.ready = 1;</script></body></html>"));
    EXPECT_TRUE(WaitUntil([&] { return js("document.getElementById('i').complete && document.getElementById('i').naturalWidth").toInt() == 3; }))
        << "the interceptor sent the request to the translated address";
    EXPECT_EQ(js("getComputedStyle(document.body).backgroundColor").toString(), QStringLiteral("rgb(1, 2, 3)"));

    // Downloads reach the download manager; a manager that takes one keeps the engine out.
    std::vector<String> downloads;
    wb->OnFileDownload = [&](TObject*, const String& url, const String&, HRESULT& r) {
        downloads.push_back(url);
        r = S_OK;
    };
    const String source = QDir(dir.path()).filePath(QStringLiteral("present.png"));
    wb->GoDownloadFile(source);
    ASSERT_TRUE(WaitUntil([&] { return !downloads.empty(); }));
    EXPECT_EQ(downloads.front(), QUrl::fromLocalFile(source).toString());
    js("var a=document.createElement('a');a.href='data:application/octet-stream;base64,aGVsbG8=';"
       "a.download='x.bin';document.body.appendChild(a);a.click();true");
    ASSERT_TRUE(WaitUntil([&] { return downloads.size() == 2; }));
    EXPECT_TRUE(downloads[1].startsWith(QLatin1String("data:application/octet-stream")));

    // DownloadFile copies what the address holds; a missing source answers false.
    const String copy = QDir(dir.path()).filePath(QStringLiteral("copy.png"));
    EXPECT_TRUE(wb->DownloadFile(QUrl::fromLocalFile(source).toString(), copy));
    EXPECT_EQ(QImage(copy).size(), QSize(3, 2));
    EXPECT_FALSE(wb->DownloadFile(QUrl::fromLocalFile(source + QStringLiteral(".gone")).toString(),
                                  QDir(dir.path()).filePath(QStringLiteral("gone.png"))));

    // Download options without pictures: the next page shows none.
    wb->SetDownloadOptions({TDownloadControlOption::DownloadVideos});
    wb->HostCSS.clear();
    load(QStringLiteral("<html><body><img id=i src='present.png'><script>window.ready = 1;</script></body></html>"));
    QTest::qWait(300);
    EXPECT_EQ(js("document.getElementById('i').naturalWidth").toInt(), 0);
    EXPECT_NE(js("getComputedStyle(document.body).backgroundColor").toString(), QStringLiteral("rgb(1, 2, 3)"));
}

// A web server that asks for Basic credentials "u"/"p" and shows a page once it gets them.
class AuthServer : public QTcpServer {
public:
    AuthServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    const QByteArray req = s->peek(s->bytesAvailable());
                    if (!req.contains("\r\n\r\n"))
                        return;
                    s->readAll();
                    const bool granted = req.contains("Authorization: Basic " + QByteArray("u:p").toBase64());
                    const QByteArray body = granted ? "<html><body>granted<script>window.ready = 3;</script></body></html>"
                                                    : "<html><body>denied</body></html>";
                    s->write((granted ? QByteArray("HTTP/1.1 200 OK\r\n")
                                      : QByteArray("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"q\"\r\n")) +
                             "Content-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
};

TEST_F(HostedWBTest, FocusProtectionKeepsTheFocusWhereItIs)
{
    struct Case {
        bool canGrab;
        bool viewHasFocus;
    };
    const std::vector<Case> cases = {{false, false}, {true, true}};
    int n = 0;
    for (const Case& c : cases) {
        win.activateWindow();
        edit->setFocus();
        ASSERT_TRUE(WaitUntil([&] { return edit->hasFocus(); }, 5000));
        wb->FCanGrabFocus = c.canGrab;
        wb->Navigate(QUrl::fromLocalFile(QDir(dir.path()).filePath(QStringLiteral("page.html"))).toString() +
                     QStringLiteral("?") + QString::number(++n));
        ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("!!document.getElementById('p')").toBool(); }));
        if (c.viewHasFocus)
            EXPECT_TRUE(WaitUntil([&] { return !edit->hasFocus(); }, 5000)) << "the loaded view took the focus";
        else
            RunEventsFor(200);  // a view that may not grab the focus leaves it where it is for a while
        EXPECT_EQ(!edit->hasFocus(), c.viewHasFocus) << c.canGrab;
    }
}

TEST_F(HostedWBTest, AuthenticationAsksTheOwner)
{
    AuthServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int asked = 0;
    wb->OnAuthenticate = [&](TObject*, String& user, String& password, HRESULT& r) {
        ++asked;
        user = QStringLiteral("u");
        password = QStringLiteral("p");
        r = S_OK;
    };
    wb->Navigate(QStringLiteral("http://127.0.0.1:%1/secret").arg(server.serverPort()));
    ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("window.ready === 3").toBool(); }))
        << wb->DocumentSourceText().toStdString();
    EXPECT_GE(asked, 1);
}

// A web server that answers every request with the same page.
class PageServer : public QTcpServer {
public:
    explicit PageServer(QByteArray page) : FPage(std::move(page))
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    if (!s->peek(s->bytesAvailable()).contains("\r\n\r\n"))
                        return;
                    s->readAll();
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                             QByteArray::number(FPage.size()) + "\r\n\r\n" + FPage);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

private:
    QByteArray FPage;
};

TEST_F(HostedWBTest, LinksOfAWebPageReachTheHandlerByScriptMouseAndKeys)
{
    // The service's own pages (Hot Songs) come from the web and carry the program's links, as the
    // program's local pages do.
    PageServer server("<html><body style='margin:0'>"
                      "<a id=a href='xqv:ACTION=Search&KEYWORD=test+song' style='display:block;height:40px'>song</a>"
                      "<a id=b href='xqv:ACTION=Categories&CATEGORYID=0' style='display:block;height:40px'>cat</a>"
                      "<script>window.ready = 5;</script></body></html>");
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    wb->Navigate(QStringLiteral("http://127.0.0.1:%1/hot").arg(server.serverPort()));
    ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("window.ready === 5").toBool(); }));
    const String page = wb->LocationURL();

    navs.clear();
    js("document.getElementById('a').click(); true");
    ASSERT_TRUE(WaitUntil([&] { return !navs.empty(); })) << "a script's click on the link";
    EXPECT_EQ(navs.back().url, QStringLiteral("xqv:ACTION=Search&KEYWORD=test+song"));

    QWidget* doc = wb->View()->focusProxy();
    ASSERT_NE(doc, nullptr);
    navs.clear();
    QTest::mouseClick(doc, Qt::LeftButton, Qt::NoModifier, QPoint(10, 60));
    ASSERT_TRUE(WaitUntil([&] { return !navs.empty(); })) << "a mouse click on the link";
    EXPECT_EQ(navs.back().url, QStringLiteral("xqv:ACTION=Categories&CATEGORYID=0"));

    navs.clear();
    js("document.getElementById('a').focus(); true");
    QTest::keyClick(doc, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return !navs.empty(); })) << "Enter on the focused link";
    EXPECT_EQ(navs.back().url, QStringLiteral("xqv:ACTION=Search&KEYWORD=test+song"));
    EXPECT_EQ(wb->LocationURL(), page) << "the cancelled links keep the page";
}

}  // namespace

// The host's user-interface flags reach the page: DisableTextSelect (the categories view's) leaves
// no text of the page selectable, a select-all included, while form fields keep their own;
// DontUseScrollBars takes the scroll bars away (the page still scrolls by script or wheel).
TEST_F(HostedWBTest, HostFlagsForbidTextSelectionAndHideScrollBars)
{
    const String page = QStringLiteral(
        "<html><body><p id=t>Text a reader could select</p><input id=f value='field text'>"
        "<div style='height:3000px;width:3000px'></div><script>window.ready = 1;</script></body></html>");
    const char* selectStyle = "(function(){var s=getComputedStyle(document.getElementById('t'));"
                              "return s.userSelect||s.webkitUserSelect;})()";
    const char* scrollBarWidth = "window.innerWidth - document.documentElement.clientWidth";
    using UI = TUserInterfaceOption;
    struct Case {
        const char* name;
        TUserInterfaceOptions options;
        bool selectable, scrollBars;
    };
    const Case cases[] = {
        {"the default options", {UI::EnablesFormsAutoComplete, UI::EnableThemes}, true, true},
        {"the categories view",
         {UI::DisableTextSelect, UI::DisableHelpMenu, UI::DontUse3DBorders, UI::EnablesFormsAutoComplete,
          UI::EnableThemes},
         false, true},
        {"no scroll bars", {UI::DontUseScrollBars, UI::EnableThemes}, true, false},
    };
    for (const Case& c : cases) {
        wb->SetUserInterfaceOptions(c.options);
        load(page);
        EXPECT_EQ(js(selectStyle).toString(), c.selectable ? QStringLiteral("auto") : QStringLiteral("none")) << c.name;
        ASSERT_TRUE(wb->SelectAll()) << c.name;
        if (c.selectable)
            EXPECT_TRUE(WaitUntil([&] { return js("String(window.getSelection())").toString().contains(QLatin1String("reader")); }))
                << c.name;
        else {
            RunEventsFor(300);
            EXPECT_EQ(js("String(window.getSelection())").toString(), String()) << c.name << ": select-all selects nothing";
        }
        // A form field keeps its own selection.
        EXPECT_EQ(js("var f=document.getElementById('f');f.focus();f.select();f.selectionEnd-f.selectionStart").toInt(), 10)
            << c.name;
        if (c.scrollBars)
            EXPECT_GT(js(scrollBarWidth).toInt(), 0) << c.name;
        else
            EXPECT_EQ(js(scrollBarWidth).toInt(), 0) << c.name;
        EXPECT_GT(js("window.scrollTo(0, 500); window.scrollY").toInt(), 0) << c.name << ": the page still scrolls";
    }
    // OnGetHostInfo may change the flags the page gets.
    wb->OnGetHostInfo = [](TObject*, TDocHostUIInfo& info) { info.dwFlags |= 0x1; };
    wb->SetUserInterfaceOptions({UI::EnableThemes});
    load(page);
    EXPECT_EQ(js(selectStyle).toString(), QStringLiteral("none"));
}

// A web proxy: every request line it gets, answered with a page; with `user` set it first asks
// for Basic proxy credentials user:password.
class ProxyServer : public QTcpServer {
public:
    QStringList requests;
    QByteArray credentials;
    ProxyServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray req = s->peek(s->bytesAvailable());
                    if (!req.contains("\r\n\r\n"))
                        return;
                    s->readAll();
                    requests << QString::fromLatin1(req.left(req.indexOf("\r\n")));
                    const bool granted = credentials.isEmpty()
                                         || req.contains("Proxy-Authorization: Basic " + credentials.toBase64());
                    // The page names its icon itself: the engine asks no /favicon.ico of the server
                    // after the page has loaded (a request that would come at a time of the machine's).
                    const QByteArray body = "<html><head><link rel=icon href='data:,'></head><body>via proxy"
                                            "<script>window.ready = 1;</script></body></html>";
                    s->write((granted ? QByteArray("HTTP/1.1 200 OK\r\n")
                                      : QByteArray("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                                   "Proxy-Authenticate: Basic realm=\"p\"\r\n")) +
                             "Content-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
};

// The proxy settings are followed by the engine while it runs, credentials included.
TEST_F(HostedWBTest, ProxySettingsTakeThePagesRequestsThroughTheProxy)
{
    ProxyServer proxy;
    ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost));
    const TScopeExit direct([] { QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy)); });
    auto visit = [&](const char* address) {
        proxy.requests.clear();
        wb->Navigate(QString::fromLatin1(address));
        return WaitUntil([&] { return wb->ReadyState() == 4 && js("window.ready === 1").toBool(); }, 15000);
    };
    cancelLinks = false;
    // The engine is up before the proxy is set: it follows a change while it runs.
    load(QStringLiteral("<html><body><script>window.ready = 1;</script></body></html>"));
    ASSERT_TRUE(visit(qPrintable(QStringLiteral("http://127.0.0.1:%1/direct").arg(proxy.serverPort()))));
    EXPECT_EQ(proxy.requests, QStringList{QStringLiteral("GET /direct HTTP/1.1")});
    wb->ProxySettings.Address = QStringLiteral("127.0.0.1");
    wb->ProxySettings.Port = proxy.serverPort();
    wb->ProxySettings.UserAgent = QStringLiteral("Quillory");
    ASSERT_TRUE(wb->RefreshProxy());
    EXPECT_EQ(QNetworkProxy::applicationProxy().hostName(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(QNetworkProxy::applicationProxy().port(), proxy.serverPort());
    ASSERT_TRUE(visit("http://quillory-proxy.test/first")) << "the page came through the proxy: "
                                                            << proxy.requests.join(QLatin1Char('\n')).toStdString()
                                                            << wb->LocationURL().toStdString();
    EXPECT_TRUE(proxy.requests.contains(QStringLiteral("GET http://quillory-proxy.test/first HTTP/1.1")))
        << proxy.requests.join(QLatin1Char('\n')).toStdString();

    // A proxy that asks for credentials gets the settings' user name and password.
    proxy.credentials = "u:p";
    wb->ProxySettings.UserName = QStringLiteral("u");
    wb->ProxySettings.Password = QStringLiteral("p");
    ASSERT_TRUE(wb->RefreshProxy());
    ASSERT_TRUE(visit("http://quillory-proxy.test/second"));
    EXPECT_GE(proxy.requests.size(), 2) << "asked, then answered";

    // The address form with the port in it; a port out of range sets nothing; no address: no proxy.
    EXPECT_TRUE(wb->SetProxy(QStringLiteral("Quillory"), QStringLiteral("10.1.2.3:3128")));
    EXPECT_EQ(QNetworkProxy::applicationProxy().hostName(), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(QNetworkProxy::applicationProxy().port(), 3128);
    EXPECT_TRUE(wb->SetProxy(QStringLiteral("Quillory"), QStringLiteral("proxy.example")));
    EXPECT_EQ(QNetworkProxy::applicationProxy().port(), 80);
    EXPECT_FALSE(wb->SetProxy(QString(), QStringLiteral("proxy.example"), QString(), QString(), 70000));
    EXPECT_EQ(QNetworkProxy::applicationProxy().hostName(), QStringLiteral("proxy.example"));
    EXPECT_TRUE(wb->SetProxy(QString(), QString()));
    EXPECT_EQ(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
}

// The answer to a script error of the page: eaContinue lets its scripts run on, eaCancel stops
// them; eaAskUser shows the script-error dialog (unless Silent, the dialog handling refusing it or
// script errors being suppressed, which all go on) and "No" stops them.
TEST_F(HostedWBTest, AScriptErrorsAnswerStopsThePagesScriptsOrAsksTheUser)
{
    enum Answer { None, Yes, No };
    struct Case {
        const char* what;
        TScriptErrorAction action;
        bool suppressed, silent, refuseDialog;
        Answer answer;
        bool runsOn;
    };
    const Case cases[] = {
        {"continue", TScriptErrorAction::eaContinue, false, false, false, None, true},
        {"cancel", TScriptErrorAction::eaCancel, false, false, false, None, false},
        // The box's caption tells of an error: the dialog handling closes it as it comes up, and
        // the scripts go on as with the box's default answer.
        {"ask", TScriptErrorAction::eaAskUser, false, false, false, None, true},
        {"ask, silent", TScriptErrorAction::eaAskUser, false, true, false, None, true},
        {"ask, suppressed", TScriptErrorAction::eaAskUser, true, false, false, None, true},
        {"ask, dialog refused", TScriptErrorAction::eaAskUser, false, false, true, None, true},
    };
    int errors = 0;
    wb->OnScriptError = [&](TObject*, const String&, const String&, const String&, const String&, const String&,
                            TScriptErrorAction&) { ++errors; };
    std::vector<String> captions;
    Answer answer = None;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        captions.push_back(box->windowTitle());
        box->button(answer == No ? QMessageBox::No : QMessageBox::Yes)->click();
    });
    poll.start(20);
    bool refuse = false;
    wb->OnShowDialog = [&](TObject*, QWidget*, int, const String&, String&, bool& cancel) { cancel = refuse; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wb->ScriptErrorAction = c.action;
        wb->DisableErrors.ScriptErrorsSuppressed = c.suppressed;
        wb->SetSilent(c.silent);
        refuse = c.refuseDialog;
        wb->DialogBoxes.DisableAll = false;
        answer = c.answer;
        captions.clear();
        errors = 0;
        // A 20 ms timer writes its count into the title; one error comes from another timer.
        load(QStringLiteral("<html><head><title>0</title></head><body><script>var n = 0;"
                            "setInterval(function(){ document.title = String(++n); }, 20);"
                            "setTimeout(function(){ notDefinedAnywhere(); }, 50); window.ready = 1;</script></body></html>"));
        ASSERT_TRUE(WaitUntil([&] { return errors == 1; })) << "the error reached the host";
        RunEventsFor(200);
        const String before = wb->LocationName();
        if (c.runsOn) {
            EXPECT_TRUE(WaitUntil([&] { return wb->LocationName() != before; })) << "the page's timer goes on";
        } else {
            RunEventsFor(800);
            EXPECT_EQ(wb->LocationName(), before) << "the page's timer stopped";
        }
        EXPECT_EQ(captions, c.answer == None ? std::vector<String>{} : std::vector<String>{QStringLiteral("Script Error")});
    }
    // A new page runs its scripts again.
    wb->ScriptErrorAction = TScriptErrorAction::eaContinue;
    load(QStringLiteral("<html><head><title>0</title></head><body><script>var n = 0;"
                        "setInterval(function(){ document.title = String(++n); }, 20); window.ready = 1;</script></body></html>"));
    EXPECT_TRUE(WaitUntil([&] { return wb->LocationName() != QStringLiteral("0"); }));
}

// Only an error nobody caught is a script error: a page that merely logs errors on its console
// (console.error, also a line that holds "Uncaught" further in) raises no OnScriptError and, under
// eaCancel, keeps its scripts; a thrown error and a rejected promise nobody handled are errors.
TEST_F(HostedWBTest, OnlyAnUncaughtErrorIsAScriptError)
{
    std::vector<String> messages;
    wb->OnScriptError = [&](TObject*, const String&, const String&, const String&, const String& message,
                            const String&, TScriptErrorAction&) { messages.push_back(message); };
    wb->ScriptErrorAction = TScriptErrorAction::eaCancel;
    wb->DisableErrors.ScriptErrorsSuppressed = false;
    // Console lines arrive in their order: the logged lines come before the thrown error, and under
    // eaCancel a log line taken for an error would stop the page before it throws.
    load(QStringLiteral("<html><body><script>"
                        "console.error('only a log line'); console.error('a log line that says Uncaught inside');"
                        "setTimeout(function(){ window.thrown = 1; notDefinedAnywhere(); }, 0);"
                        "window.ready = 1;</script></body></html>"));
    ASSERT_TRUE(WaitUntil([&] { return !messages.empty(); })) << "the thrown error reached the host";
    EXPECT_TRUE(messages.front().startsWith(QStringLiteral("Uncaught ReferenceError"))) << messages.front().toStdString();
    EXPECT_EQ(messages.size(), 1u);
    // A rejected promise nobody handled is an uncaught error of its own.
    wb->ScriptErrorAction = TScriptErrorAction::eaContinue;
    messages.clear();
    load(QStringLiteral("<html><body><script>console.error('logged');"
                        "Promise.reject(new Error('nobody waits'));window.ready = 1;</script></body></html>"));
    ASSERT_TRUE(WaitUntil([&] { return !messages.empty(); }));
    EXPECT_TRUE(messages.front().startsWith(QStringLiteral("Uncaught (in promise)"))) << messages.front().toStdString();
}

// The host's design mode (its user mode off) makes the current document and every later one
// editable; back in user mode they are not.
TEST_F(HostedWBTest, DesignModeMakesEveryDocumentEditable)
{
    load(QStringLiteral("<html><body><p>one</p><script>window.ready = 1;</script></body></html>"));
    ASSERT_EQ(wb->DocDesignMode(), TDocDesignMode::ddmOff);
    wb->SetDesignMode(true);
    EXPECT_TRUE(WaitUntil([&] { return wb->DocDesignMode() == TDocDesignMode::ddmOn; }));
    load(QStringLiteral("<html><body><p>two</p><script>window.ready = 1;</script></body></html>"));
    EXPECT_TRUE(WaitUntil([&] { return wb->DocDesignMode() == TDocDesignMode::ddmOn; })) << "the next document too";
    wb->SetDesignMode(false);
    EXPECT_TRUE(WaitUntil([&] { return wb->DocDesignMode() == TDocDesignMode::ddmOff; }));
    load(QStringLiteral("<html><body><p>three</p><script>window.ready = 1;</script></body></html>"));
    RunEventsFor(300);
    EXPECT_EQ(wb->DocDesignMode(), TDocDesignMode::ddmOff);
}

// DontDownloadFrame: the page loads, the documents of its frames do not; without it they do.
TEST_F(HostedWBTest, DontDownloadFrameKeepsTheFramesDocumentsOut)
{
    // The frame's document tells the page it is there.
    writeFile(QStringLiteral("inner.html"), "<html><body><script>parent.postMessage('inner', '*');</script></body></html>");
    const String page = QStringLiteral("<html><body><p id=p>outer</p><iframe src='inner.html'></iframe><script>"
                                       "window.heard = ''; window.addEventListener('message', function(e){ window.heard += e.data; });"
                                       "window.onload = function(){ window.ready = 1; };</script></body></html>");
    const char* frameText = "window.heard";
    struct Case {
        const char* what;
        bool dontDownloadFrame;
        bool frameLoaded;
    };
    for (const Case& c : {Case{"frames", false, true}, Case{"no frames", true, false}, Case{"frames again", false, true}}) {
        SCOPED_TRACE(c.what);
        TDownloadControlOptions options = {TDownloadControlOption::DownloadImages};
        if (c.dontDownloadFrame)
            options.Include(TDownloadControlOption::DontDownloadFrame);
        wb->SetDownloadOptions(options);
        load(page);
        RunEventsFor(300);
        EXPECT_EQ(js("document.getElementById('p').textContent").toString(), QStringLiteral("outer"));
        EXPECT_EQ(js(frameText).toString() == QStringLiteral("inner"), c.frameLoaded) << js(frameText).toString().toStdString();
    }
}

// A web server whose page shows a picture the engine may keep in its cache for an hour and sets a
// cookie of the session; it keeps the cache header of every request for the picture and the
// cookie header of every other request.
class CachedPictureServer : public QTcpServer {
public:
    std::vector<QByteArray> pictureRequests;             // "Cache-Control|Pragma" of each
    std::vector<std::pair<QByteArray, QByteArray>> pageRequests;  // path and Cookie of each
    QByteArray lastCookieOf(const QByteArray& path) const
    {
        for (auto r = pageRequests.rbegin(); r != pageRequests.rend(); ++r)
            if (r->first == path)
                return r->second;
        return "(not asked for)";
    }
    CachedPictureServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    if (!s->peek(s->bytesAvailable()).contains("\r\n\r\n"))
                        return;
                    const QList<QByteArray> lines = s->readAll().split('\n');
                    const QByteArray path = lines.value(0).split(' ').value(1);
                    QByteArray body, extra;
                    if (path.endsWith(".png")) {
                        QByteArray cache, pragma;
                        for (const QByteArray& l : lines) {
                            if (l.toLower().startsWith("cache-control:"))
                                cache = l.mid(14).trimmed();
                            if (l.toLower().startsWith("pragma:"))
                                pragma = l.mid(7).trimmed();
                        }
                        pictureRequests.push_back(cache + '|' + pragma);
                        body = "x";
                        extra = "Content-Type: image/png\r\nCache-Control: max-age=3600\r\n";
                    } else {
                        QByteArray cookie;
                        for (const QByteArray& l : lines)
                            if (l.toLower().startsWith("cookie:"))
                                cookie = l.mid(7).trimmed();
                        pageRequests.emplace_back(path, cookie);
                        body = "<html><body><img src='" + path + ".png'><script>window.onload = function(){"
                               " window.ready = 1; };</script></body></html>";
                        extra = "Content-Type: text/html\r\nSet-Cookie: visit=1\r\n";
                    }
                    s->write("HTTP/1.1 200 OK\r\nConnection: close\r\n" + extra + "Content-Length: " +
                             QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost);
    }
};

// The cache options: by default a page shown again takes its picture from the cache;
// CheckPageResynchronize asks the server again (max-age=0), DownloadAndIgnoreCache fetches it anew
// (no-cache).
TEST_F(HostedWBTest, CacheOptionsFetchFromTheServerAgain)
{
    CachedPictureServer server;
    using D = TDownloadControlOption;
    struct Case {
        const char* path;
        TDownloadControlOptions options;
        std::vector<QByteArray> requests;  // of the picture, for two loads of the page
    };
    const Case cases[] = {
        {"/plain", {D::DownloadImages}, {"|"}},
        {"/resync", {D::DownloadImages, D::CheckPageResynchronize}, {"max-age=0|", "max-age=0|"}},
        {"/fresh", {D::DownloadImages, D::DownloadAndIgnoreCache}, {"no-cache|no-cache", "no-cache|no-cache"}},
        {"/both", {D::DownloadImages, D::CheckPageResynchronize, D::DownloadAndIgnoreCache},
         {"no-cache|no-cache", "no-cache|no-cache"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        wb->SetDownloadOptions(c.options);
        server.pictureRequests.clear();
        for (int i = 0; i < 2; ++i) {
            wb->Navigate(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(QString::fromLatin1(c.path)));
            ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("window.ready === 1").toBool(); }));
        }
        RunEventsFor(200);
        EXPECT_EQ(server.pictureRequests, c.requests);
    }
}

// ClearCache has emptied the engine's cache when it returns: the page asked for right after it is
// answered, and the picture it took from the cache before is asked of the server again on that
// very load. The cookies go with the cache: that request carries none. (The engine ends its clear
// in the background and drops whatever request is under way at that moment; several rounds give
// that moment several chances.)
TEST_F(HostedWBTest, ClearCacheAsksTheServerForACachedPictureAgain)
{
    CachedPictureServer server;
    wb->SetDownloadOptions({TDownloadControlOption::DownloadImages});
    const String address = QStringLiteral("http://127.0.0.1:%1/cleared").arg(server.serverPort());
    auto loaded = [&] { return WaitUntil([&] { return wb->ReadyState() == 4 && js("window.ready === 1").toBool(); }); };
    for (int i = 0; i < 2; ++i) {
        wb->Navigate(address);
        ASSERT_TRUE(loaded());
    }
    ASSERT_EQ(server.pictureRequests.size(), 1u) << "shown again from the cache";
    ASSERT_EQ(server.lastCookieOf("/cleared"), QByteArray("visit=1")) << "the page's cookie comes back";
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        wb->ClearCache();
        wb->Navigate(address);
        ASSERT_TRUE(loaded()) << "the page asked for right after ClearCache was never answered";
        EXPECT_EQ(server.pictureRequests.size(), 1u + round) << "the picture came from the cache";
        EXPECT_EQ(server.lastCookieOf("/cleared"), QByteArray()) << "the cookie outlived ClearCache";
        wb->Navigate(address);
        ASSERT_TRUE(loaded());
        EXPECT_EQ(server.pictureRequests.size(), 1u + round) << "the cache serves again";
    }
}

// SetCharactersSet reads the page again with the chosen character set, also a page that declares
// its own (from a file and from a web server); the page keeps its address, and its relative
// picture still resolves.
TEST_F(HostedWBTest, ChosenCharacterSetOutranksThePagesOwn)
{
    QImage img(3, 2, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(QDir(dir.path()).filePath(QStringLiteral("present.png"))));
    // "été" in UTF-8: as windows-1252 each of its two-byte letters is two letters.
    const QByteArray page = "<html><head><meta charset=utf-8></head><body><p id=t>\xc3\xa9t\xc3\xa9</p>"
                            "<img id=i src='present.png'><script>window.onload = function(){ window.ready = 1; };"
                            "</script></body></html>";
    writeFile(QStringLiteral("declared.html"), page);
    PageServer server(page);
    server.listen(QHostAddress::LocalHost);
    const String addresses[] = {QUrl::fromLocalFile(QDir(dir.path()).filePath(QStringLiteral("declared.html"))).toString(),
                                QStringLiteral("http://127.0.0.1:%1/declared.html").arg(server.serverPort())};
    for (const String& address : addresses) {
        SCOPED_TRACE(address.toStdString());
        wb->SetCharactersSet(QStringLiteral("UTF-8"));
        wb->Navigate(address);
        ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("window.ready === 1").toBool(); }));
        EXPECT_EQ(wb->GetCharactersSet(), QStringLiteral("UTF-8"));
        EXPECT_EQ(js("document.getElementById('t').textContent").toString(), QStringLiteral("\u00e9t\u00e9"));
        wb->SetCharactersSet(QStringLiteral("windows-1252"));
        EXPECT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && wb->GetCharactersSet() == QStringLiteral("windows-1252"); }))
            << wb->GetCharactersSet().toStdString();
        EXPECT_TRUE(WaitUntil([&] { return js("window.ready === 1").toBool(); }));
        EXPECT_EQ(js("document.getElementById('t').textContent").toString(), QStringLiteral("\u00c3\u00a9t\u00c3\u00a9"));
        EXPECT_EQ(wb->LocationURL(), address);
        // The server answers every address with the page; the folder has the picture.
        if (address.startsWith(QLatin1String("file:"))) {
            EXPECT_TRUE(WaitUntil([&] { return js("document.getElementById('i').naturalWidth").toInt() == 3; }))
                << "the picture resolves against the page's address";
        }
    }
}

namespace {
// Answers /r with a redirect to /final, /m with a page that refreshes itself to /final, /dl with a
// page holding the picture /dl.png, and every other path with a page titled by it; counts the
// paths asked for.
class RedirectServer : public QTcpServer {
public:
    QList<QByteArray> asked;
    RedirectServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    if (!s->peek(s->bytesAvailable()).contains("\r\n\r\n"))
                        return;
                    const QByteArray path = s->readAll().split(' ').value(1);
                    asked << path;
                    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n", body;
                    if (path == "/r")
                        head = "HTTP/1.1 302 Found\r\nLocation: /final\r\n";
                    else if (path == "/m")
                        body = "<html><head><meta http-equiv=refresh content='0;url=/final'></head></html>";
                    else if (path == "/dl")
                        body = "<html><head><title>dl</title></head><body><img src='/dl.png'></body></html>";
                    else if (path.endsWith(".png"))
                        head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n", body = "x";
                    else
                        body = "<html><head><title>" + path + "</title></head><body><script>window.ready = 1;"
                               "</script></body></html>";
                    s->write(head + "Connection: close\r\nContent-Length: " + QByteArray::number(body.size()) +
                             "\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost);
    }
    String url(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(QLatin1String(path)); }
};
}  // namespace

// A server's redirect reaches the owner's navigation handler only with EnableRedirectNotification,
// which may stop it there; a page's own refresh is a navigation of its own and always asks.
TEST_F(HostedWBTest, RedirectNotificationAsksTheOwnerAboutTheServersRedirect)
{
    RedirectServer server;
    bool cancelFinal = false;
    wb->OnBeforeNavigate2 = [&](TObject*, QObject*, QVariant& url, QVariant&, QVariant&, QVariant&, QVariant&,
                                bool& cancel) {
        navs.push_back({url.toString(), String()});
        cancel = cancelFinal && url.toString().endsWith(QLatin1String("/final"));
    };
    struct Case {
        const char* name;
        bool notify, cancelFinal;
        const char* path;
        std::vector<const char*> asked;  // of the handler
        const char* title;               // of the page shown in the end
    };
    const Case cases[] = {
        {"redirect, not asked", false, false, "/r", {"/r"}, "/final"},
        {"redirect, asked", true, false, "/r", {"/r", "/final"}, "/final"},
        {"redirect, asked and stopped", true, true, "/r", {"/r", "/final"}, "/start"},
        {"refresh, not notified", false, false, "/m", {"/m", "/final"}, "/final"},
        {"refresh, notified", true, false, "/m", {"/m", "/final"}, "/final"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cancelFinal = false;
        wb->SetUserInterfaceOptions(c.notify ? TUserInterfaceOptions{TUserInterfaceOption::EnableRedirectNotification}
                                             : TUserInterfaceOptions{});
        wb->Navigate(server.url("/start"));
        ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("document.title").toString() == QLatin1String("/start"); }));
        navs.clear();
        cancelFinal = c.cancelFinal;
        wb->Navigate(server.url(c.path));
        ASSERT_TRUE(WaitUntil([&] { return navs.size() >= c.asked.size() && wb->ReadyState() == 4; }));
        RunEventsFor(300);
        std::vector<String> want, got;
        for (const char* p : c.asked)
            want.push_back(server.url(p));
        for (const NavEvent& n : navs)
            got.push_back(n.url);
        EXPECT_EQ(got, want);
        EXPECT_TRUE(WaitUntil([&] { return js("document.title").toString() == QLatin1String(c.title); }))
            << js("document.title").toString().toStdString();
    }
}

// ForceOpenNewWindow sends a link of the page down the new-window road (the browser the owner
// hands out opens it, the view stays); ForceSameWindowNavigation opens a page's new window in the
// view itself, asking the navigation handler and no new-window event.
TEST_F(HostedWBTest, HostFlagsSendLinksToANewWindowOrNewWindowsIntoTheView)
{
    auto* second = new THostedWB(nullptr);
    const TScopeExit freeSecond([&] { delete second; });
    second->SetBaseFolder(dir.path());
    static_cast<QVBoxLayout*>(win.layout())->addWidget(second->Handle());
    int newWindows = 0;
    wb->OnNewWindow2 = [&](TObject*, THwb*& ppDisp, bool&) {
        ++newWindows;
        ppDisp = second;
    };
    const String pageUrl = QUrl::fromLocalFile(QDir(dir.path()).filePath(QStringLiteral("page.html"))).toString();
    struct Case {
        const char* name;
        TUserInterfaceOption flag;
        const char* link;
        int newWindows;
        bool viewMoves;  // the view shows page.html in the end; else the browser handed out does
    };
    const Case cases[] = {
        {"a link, forced into a new window", TUserInterfaceOption::ForceOpenNewWindow, "a", 1, false},
        {"a new window, forced into the view", TUserInterfaceOption::ForceSameWindowNavigation, "b", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wb->SetUserInterfaceOptions({c.flag});
        second->Navigate(QStringLiteral("about:blank"));
        load(QStringLiteral("<html><body><a id=a href='page.html'>here</a><a id=b href='page.html' target=_blank>new</a>"
                            "<script>window.ready = 1;</script></body></html>"));
        ASSERT_TRUE(WaitUntil([&] { return second->ReadyState() == 4; }));
        const String before = wb->LocationURL();
        js("window.state = 43; true");
        navs.clear();
        newWindows = 0;
        wb->EvaluateScript(QStringLiteral("document.getElementById('%1').click(); true").arg(QLatin1String(c.link)));
        THostedWB* shows = c.viewMoves ? wb : second;
        ASSERT_TRUE(WaitUntil([&] { return shows->ReadyState() == 4 && shows->LocationURL() == pageUrl; }))
            << shows->LocationURL().toStdString();
        RunEventsFor(300);
        EXPECT_EQ(newWindows, c.newWindows);
        if (c.viewMoves) {
            ASSERT_EQ(navs.size(), 1u) << "the view's own navigation asks the handler";
            EXPECT_EQ(navs.front().url, pageUrl);
            EXPECT_EQ(second->LocationURL(), QStringLiteral("about:blank"));
        } else {
            EXPECT_TRUE(navs.empty()) << "the new window's browser was handed out";
            EXPECT_EQ(wb->LocationURL(), before);
            EXPECT_EQ(js("window.state").toInt(), 43) << "the view kept its page";
        }
    }
}

// DisableLocalFileAccess keeps the file system out: a picture of the view's base folder and a
// page of a file no longer load; other addresses do.
TEST_F(HostedWBTest, DisableLocalFileAccessKeepsLocalFilesOut)
{
    QImage img(3, 2, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(QDir(dir.path()).filePath(QStringLiteral("present.png"))));
    RedirectServer server;
    for (const bool disabled : {false, true}) {
        SCOPED_TRACE(disabled ? "disabled" : "allowed");
        wb->SetUserInterfaceOptions(disabled ? TUserInterfaceOptions{TUserInterfaceOption::DisableLocalFileAccess}
                                             : TUserInterfaceOptions{});
        load(QStringLiteral("<html><body><img id=i src='present.png'><script>window.onload = function(){"
                            " window.ready = 1; };</script></body></html>"));
        EXPECT_EQ(js("document.getElementById('i').naturalWidth").toInt(), disabled ? 0 : 3);
        wb->Navigate(QStringLiteral("page.html"));
        ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4; }));
        RunEventsFor(200);
        EXPECT_EQ(js("document.getElementById('p') !== null").toBool(), !disabled) << "the page of a file";
        wb->Navigate(server.url("/web"));
        EXPECT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("window.ready === 1").toBool(); }))
            << "a web page loads either way";
    }
}

// DisableFrameSetBorder: the frames of a frameset meet without the border between them.
TEST_F(HostedWBTest, DisableFrameSetBorderLeavesNoBorderBetweenFrames)
{
    writeFile(QStringLiteral("frames.html"), "<html><frameset cols='50%,50%'><frame src='page.html'>"
                                             "<frame src='page.html'></frameset></html>");
    for (const bool flat : {false, true}) {
        SCOPED_TRACE(flat ? "without borders" : "with borders");
        wb->SetUserInterfaceOptions(flat ? TUserInterfaceOptions{TUserInterfaceOption::DisableFrameSetBorder}
                                         : TUserInterfaceOptions{});
        wb->Navigate(QStringLiteral("frames.html"));
        ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("document.getElementsByTagName('frame').length").toInt() == 2; }));
        const int gap = js("(function(){var f=document.getElementsByTagName('frame');"
                           "return f[1].getBoundingClientRect().left-f[0].getBoundingClientRect().right;})()")
                            .toInt();
        if (flat)
            EXPECT_EQ(gap, 0);
        else
            EXPECT_GT(gap, 0);
    }
}

// Enter in an edited document starts a "div" with InsertDivTagOnEditMode, a "p" without it.
TEST_F(HostedWBTest, InsertDivTagOnEditModeChoosesTheNewParagraphsElement)
{
    QWidget* doc = nullptr;
    for (const bool divs : {false, true}) {
        SCOPED_TRACE(divs ? "div" : "p");
        wb->SetUserInterfaceOptions(divs ? TUserInterfaceOptions{TUserInterfaceOption::InsertDivTagOnEditMode}
                                         : TUserInterfaceOptions{});
        load(QStringLiteral("<html><body>ab<script>window.ready = 1;</script></body></html>"));
        js("document.designMode = 'on'; document.body.removeChild(document.querySelector('script'));"
           "document.body.focus(); var r = document.createRange(); r.setStart(document.body.firstChild, 1);"
           "r.collapse(true); getSelection().removeAllRanges(); getSelection().addRange(r); true");
        doc = wb->View()->focusProxy();
        ASSERT_NE(doc, nullptr);
        doc->setFocus();
        QTest::keyClick(doc, Qt::Key_Return);
        const String want = divs ? QStringLiteral("a<div>b</div>") : QStringLiteral("a<p>b</p>");
        EXPECT_TRUE(WaitUntil([&] { return js("document.body.innerHTML").toString() == want; }))
            << js("document.body.innerHTML").toString().toStdString();
    }
}

// DownloadButDontDisplay: the page and its picture are fetched, the view keeps showing what it
// showed.
TEST_F(HostedWBTest, DownloadButDontDisplayFetchesThePageWithoutShowingIt)
{
    RedirectServer server;
    load(QStringLiteral("<html><head><title>before</title></head><body><script>window.ready = 1;</script></body></html>"));
    const String before = wb->LocationURL();
    using D = TDownloadControlOption;
    wb->SetDownloadOptions({D::DownloadImages, D::DownloadButDontDisplay});
    navs.clear();
    wb->Navigate(server.url("/dl"));
    ASSERT_TRUE(WaitUntil([&] { return server.asked.contains("/dl.png"); })) << server.asked.join(' ').toStdString();
    ASSERT_EQ(navs.size(), 1u) << "the owner is asked as for every navigation";
    EXPECT_EQ(navs.front().url, server.url("/dl"));
    RunEventsFor(500);
    EXPECT_EQ(js("document.title").toString(), QStringLiteral("before"));
    EXPECT_EQ(wb->LocationURL(), before);
    EXPECT_EQ(server.asked.count("/dl"), 1);
}

// SuppressedMetaCharset: the page's meta element names no character set any more; the transport's
// does (none here), else the engine's default (windows-1252), from a file and from a web server.
TEST_F(HostedWBTest, SuppressedMetaCharsetIgnoresThePagesOwnDeclaration)
{
    const QByteArray page = "<html><head><meta charset=utf-8></head><body><p id=t>\xc3\xa9t\xc3\xa9</p>"
                            "<script>window.ready = 1;</script></body></html>";
    writeFile(QStringLiteral("declared.html"), page);
    PageServer server(page);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const String addresses[] = {QUrl::fromLocalFile(QDir(dir.path()).filePath(QStringLiteral("declared.html"))).toString(),
                                QStringLiteral("http://127.0.0.1:%1/declared.html").arg(server.serverPort())};
    for (const String& address : addresses) {
        for (const bool suppressed : {false, true}) {
            SCOPED_TRACE(address.toStdString() + (suppressed ? " suppressed" : " declared"));
            using D = TDownloadControlOption;
            wb->SetDownloadOptions(suppressed ? TDownloadControlOptions{D::DownloadImages, D::SuppressedMetaCharset}
                                              : TDownloadControlOptions{D::DownloadImages});
            load(QStringLiteral("<html><body><script>window.ready = 1;</script></body></html>"));
            wb->Navigate(address);
            ASSERT_TRUE(WaitUntil([&] {
                return wb->ReadyState() == 4 && js("window.ready === 1 && document.getElementById('t') !== null").toBool();
            }));
            EXPECT_EQ(wb->GetCharactersSet(), suppressed ? QStringLiteral("windows-1252") : QStringLiteral("UTF-8"));
            EXPECT_EQ(js("document.getElementById('t').textContent").toString(),
                      suppressed ? QStringLiteral("\u00c3\u00a9t\u00c3\u00a9") : QStringLiteral("\u00e9t\u00e9"));
            EXPECT_EQ(wb->LocationURL(), address);
        }
    }
}

namespace {
// Answers every address with a page that declares UTF-8 in its meta element and holds "été" in
// UTF-8, titled with its address; the page has a link, a GET form and a POST form. Each request
// is kept as "METHOD address body".
class FormServer : public QTcpServer {
public:
    QStringList requests;
    FormServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray req = s->peek(s->bytesAvailable());
                    const qsizetype end = req.indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    qsizetype length = 0;
                    for (const QByteArray& l : req.left(end).split('\n'))
                        if (l.toLower().startsWith("content-length:"))
                            length = l.mid(15).trimmed().toLongLong();
                    if (req.size() < end + 4 + length)
                        return;
                    s->readAll();
                    const QList<QByteArray> first = req.left(req.indexOf("\r\n")).split(' ');
                    requests << QString::fromLatin1(first.value(0) + ' ' + first.value(1) + ' ' + req.mid(end + 4, length));
                    const QByteArray body = "<html><head><meta charset=utf-8><title>" + first.value(1) +
                                            "</title><link rel=icon href='data:,'></head><body><p id=t>\xc3\xa9t\xc3\xa9</p>"
                                            "<a id=l href='/linked'>link</a>"
                                            "<form id=g action='/got' method=get><input name=q value='v 1'></form>"
                                            "<form id=p action='/posted' method=post><input name=a value='b c&'>"
                                            "<input name=d value='\xc3\xa9'></form>"
                                            "<script>window.ready = 1;</script></body></html>";
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost);
    }
    String url(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(QLatin1String(path)); }
};
}  // namespace

// SuppressedMetaCharset keeps what the page does: its link and its GET form go where they point,
// its POST form sends its method and body, each answer is shown without its meta element's set
// at its own address. DownloadButDontDisplay sends a POST form as a POST; and a new character set
// for the answer to a POST sends that POST again rather than reading another page.
TEST_F(HostedWBTest, SuppressedMetaCharsetKeepsThePagesLinksAndFormsWithTheirMethods)
{
    FormServer server;
    cancelLinks = false;
    using D = TDownloadControlOption;
    const String meta = QStringLiteral("\u00e9t\u00e9"), suppressed = QStringLiteral("\u00c3\u00a9t\u00c3\u00a9");
    const String posted = QStringLiteral("POST /posted a=b+c%26&d=%C3%A9");
    auto shown = [&](const String& address, const String& text) {
        return WaitUntil([&] {
            return wb->ReadyState() == 4 && wb->LocationURL() == address && js("window.ready === 1").toBool() &&
                   js("document.getElementById('t').textContent").toString() == text;
        });
    };
    wb->SetDownloadOptions({D::DownloadImages, D::SuppressedMetaCharset});
    wb->Navigate(server.url("/start"));
    ASSERT_TRUE(shown(server.url("/start"), suppressed)) << wb->LocationURL().toStdString();
    struct Step {
        const char* what;
        const char* script;
        const char* address;
        String request;
    };
    const Step steps[] = {
        {"link", "document.getElementById('l').click()", "/linked", QStringLiteral("GET /linked ")},
        {"GET form", "document.getElementById('g').submit()", "/got?q=v+1", QStringLiteral("GET /got?q=v+1 ")},
        {"POST form", "document.getElementById('p').submit()", "/posted", posted},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        server.requests.clear();
        wb->ExecScript(QString::fromLatin1(step.script));
        EXPECT_TRUE(shown(server.url(step.address), suppressed)) << wb->LocationURL().toStdString();
        EXPECT_EQ(server.requests, QStringList{step.request});
    }

    // DownloadButDontDisplay: the POST reaches the server with its body; the view keeps its page.
    wb->SetDownloadOptions({D::DownloadImages});
    wb->Navigate(server.url("/start"));
    ASSERT_TRUE(shown(server.url("/start"), meta));
    wb->SetDownloadOptions({D::DownloadImages, D::DownloadButDontDisplay});
    server.requests.clear();
    wb->ExecScript(QStringLiteral("document.getElementById('p').submit()"));
    ASSERT_TRUE(WaitUntil([&] { return !server.requests.isEmpty(); }));
    EXPECT_EQ(server.requests, QStringList{posted});
    RunEventsFor(500);
    EXPECT_EQ(wb->LocationURL(), server.url("/start"));

    // The engine sends the POST itself; a character set chosen for its answer sends it again.
    wb->SetDownloadOptions({D::DownloadImages});
    server.requests.clear();
    wb->ExecScript(QStringLiteral("document.getElementById('p').submit()"));
    ASSERT_TRUE(shown(server.url("/posted"), meta));
    EXPECT_EQ(server.requests, QStringList{posted});
    server.requests.clear();
    wb->SetCharactersSet(QStringLiteral("windows-1252"));
    EXPECT_TRUE(shown(server.url("/posted"), suppressed));
    EXPECT_EQ(server.requests, QStringList{posted});
    wb->SetCharactersSet(QString());
}
