// The view's navigations on their real engine paths: the unload the engine's documents raise as
// they go, the refresh commands, a navigation without a history entry, web host names, the
// page's own refresh under DontPerformClientPull and Enter without the message handler.
#include "HostedViewFixture.h"
#include "platform/gui/Forms.h"
#include "platform/gui/StdCtrls.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QWebEngineHistory>
#include <QWebEngineView>
#include "support/Wait.h"

using testsupport::WaitUntil;

namespace {

class HostedWBNavigationTest : public HostedViewTest {
protected:
    String writePage(const String& name, const QByteArray& html)
    {
        const String path = QDir(dir.path()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(html);
        return path;
    }

    // Navigates to a page of the base folder and waits until its script ran.
    void go(const String& path)
    {
        wb->Navigate(path);
        ASSERT_TRUE(WaitUntil([&] {
            return wb->ReadyState() == 4 && wb->LocationURL().endsWith(QFileInfo(path).fileName())
                   && js(QStringLiteral("window.ready === 1")).toBool();
        })) << path.toStdString();
    }
};

const char* kPage = "<html><body><p>%1</p><script>window.ready = 1;</script></body></html>";

QByteArray page(const char* text) { return QString::fromLatin1(kPage).arg(QLatin1String(text)).toLatin1(); }

// Each document the engine lets go raises OnUnload once: another page, a string document and a
// reload of the page, also while the page runs no scripts of its own.
TEST_F(HostedWBNavigationTest, UnloadIsRaisedAsTheEngineLetsEachDocumentGo)
{
    const String a = writePage(QStringLiteral("a.html"), page("a"));
    const String b = writePage(QStringLiteral("b.html"), page("b"));
    int unloads = 0;
    wb->OnUnload = [&](TObject*) { ++unloads; };
    go(a);
    const int first = unloads;
    go(b);
    EXPECT_TRUE(WaitUntil([&] { return unloads == first + 1; })) << "a page change: " << unloads - first;
    load(QStringLiteral("<p>string</p><script>window.ready = 1;</script>"));
    EXPECT_TRUE(WaitUntil([&] { return unloads == first + 2; })) << "a string document: " << unloads - first;
    go(b);
    ASSERT_TRUE(WaitUntil([&] { return unloads == first + 3; })) << "back to a page: " << unloads - first;
    js(QStringLiteral("window.marker = 1; true"));
    wb->Refresh();
    ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js(QStringLiteral("window.marker === undefined")).toBool(); }));
    EXPECT_TRUE(WaitUntil([&] { return unloads == first + 4; })) << "a reload: " << unloads - first;
    // The page's scripts off: the host still hears of it.
    TDownloadControlOptions options = wb->DownloadOptions();
    options.Include(TDownloadControlOption::DontExecuteScripts);
    wb->SetDownloadOptions(options);
    wb->Navigate(a);
    ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && wb->LocationURL().endsWith(QLatin1String("a.html")); }));
    EXPECT_TRUE(WaitUntil([&] { return unloads == first + 5; })) << "scripts off: " << unloads - first;
    ASSERT_FALSE(js(QStringLiteral("window.ready === 1")).toBool()) << "the page's scripts did not run";
}

// A reload reaches OnRefresh as a plain refresh (6041) or as a complete one (6042); the window's
// refresh command keeps its own number (2300). A script's reload of its page is a plain one.
TEST_F(HostedWBNavigationTest, RefreshCommandsTellAPlainRefreshFromACompleteOne)
{
    go(writePage(QStringLiteral("a.html"), page("a")));
    std::vector<int> commands;
    wb->OnRefresh = [&](TObject*, int CmdID, bool& Cancel) {
        commands.push_back(CmdID);
        Cancel = true;
    };
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"Refresh", [&] { wb->Refresh(); }},
        {"Refresh2 complete", [&] { wb->Refresh2(3); }},
        {"Refresh2 normal", [&] { wb->Refresh2(0); }},
        {"script", [&] { js(QStringLiteral("location.reload(); true")); }},
        {"window command", [&] { wb->Perform(WM_COMMAND, 2300, 0); }},
    };
    for (const auto& [name, step] : steps) {
        const size_t before = commands.size();
        step();
        EXPECT_TRUE(WaitUntil([&] { return commands.size() == before + 1; })) << name;
    }
    EXPECT_EQ(commands, (std::vector<int>{6041, 6042, 6041, 6041, 2300}));
}

// GoNoHistory's page takes the current entry's place: the back list keeps the page before, and
// the replaced page is in no list.
TEST_F(HostedWBNavigationTest, GoNoHistoryLeavesNoBackOrForwardEntry)
{
    const String a = writePage(QStringLiteral("a.html"), page("a"));
    const String b = writePage(QStringLiteral("b.html"), page("b"));
    const String c = writePage(QStringLiteral("c.html"), page("c"));
    go(a);
    go(b);
    QWebEngineHistory* history = wb->View()->page()->history();
    ASSERT_EQ(history->count(), 2);
    int befores = 0;
    wb->OnBeforeNavigate2 = [&](TObject*, QObject*, QVariant&, QVariant&, QVariant&, QVariant&, QVariant&, bool&) {
        ++befores;
    };
    wb->GoNoHistory(QUrl::fromLocalFile(c).toString());
    EXPECT_TRUE(wb->LocationURL().endsWith(QLatin1String("c.html"))) << wb->LocationURL().toStdString();
    EXPECT_EQ(befores, 1) << "the owner was asked";
    EXPECT_EQ(history->count(), 2);
    EXPECT_EQ(history->backItem().url(), QUrl::fromLocalFile(a));
    EXPECT_TRUE(history->currentItem().url().toString().endsWith(QLatin1String("c.html")));
    EXPECT_FALSE(history->canGoForward());
}

// A web host's name ("www." and the rest, any case) is a web address, for Go and for a one-line
// HTMLCode alike, also with a port; it never names a file of the base folder.
TEST_F(HostedWBNavigationTest, AWebHostsNameIsAWebAddress)
{
    std::vector<String> asked;
    wb->OnBeforeNavigate2 = [&](TObject*, QObject*, QVariant& url, QVariant&, QVariant&, QVariant&, QVariant&,
                                bool& cancel) {
        asked.push_back(url.toString());
        cancel = true;
    };
    struct Case {
        std::function<void()> step;
        const char* address;
    };
    const Case cases[] = {
        {[&] { wb->Go(QStringLiteral("www.example.com/x.html")); }, "http://www.example.com/x.html"},
        {[&] { wb->SetHTMLCode({QStringLiteral("WWW.example.org")}); }, "http://www.example.org/"},
        {[&] { wb->Go(QStringLiteral("www.example.net:8080/p?q=1")); }, "http://www.example.net:8080/p?q=1"},
    };
    for (const Case& c : cases) {
        asked.clear();
        c.step();
        ASSERT_TRUE(WaitUntil([&] { return !asked.empty(); })) << c.address;
        EXPECT_EQ(asked.front().toStdString(), c.address);
    }
}

// DontPerformClientPull keeps the page's own refresh (a meta refresh) from navigating, while a
// script's navigation during the load still goes; without the option the refresh goes.
TEST_F(HostedWBNavigationTest, DontPerformClientPullHoldsThePagesRefreshBack)
{
    writePage(QStringLiteral("target.html"), page("target"));
    const String pull = writePage(
        QStringLiteral("pull.html"),
        "<html><head><meta http-equiv=\"refresh\" content=\"0;url=target.html\"></head><body><script>"
        "window.ready = 1; window.addEventListener('load', function(){ setTimeout(function(){ window.later = 1; }, 500); });"
        "</script></body></html>");
    const String scripted = writePage(QStringLiteral("scripted.html"),
                                      "<html><body><script>location.href = 'target.html';</script></body></html>");
    auto arrived = [&] { return wb->ReadyState() == 4 && wb->LocationURL().endsWith(QLatin1String("target.html")); };

    wb->Navigate(pull);
    EXPECT_TRUE(WaitUntil(arrived)) << "without the option the refresh goes";

    TDownloadControlOptions options = wb->DownloadOptions();
    options.Include(TDownloadControlOption::DontPerformClientPull);
    wb->SetDownloadOptions(options);
    wb->Navigate(pull);
    ASSERT_TRUE(WaitUntil([&] { return wb->LocationURL().endsWith(QLatin1String("pull.html")) && js(QStringLiteral("window.later === 1")).toBool(); }));
    EXPECT_TRUE(wb->LocationURL().endsWith(QLatin1String("pull.html"))) << wb->LocationURL().toStdString();

    wb->Navigate(scripted);
    EXPECT_TRUE(WaitUntil(arrived)) << "a script's navigation during the load goes";
}

// A page's window.open with the name of another view registered as a browser loads the address
// in that view, and no new window is asked for; a view not registered is not found by its name.
TEST_F(HostedWBNavigationTest, RegisteredBrowsersAreFoundByTheirWindowName)
{
    const String next = writePage(QStringLiteral("next.html"), page("next"));
    THostedWB other(nullptr);
    other.SetBaseFolder(dir.path());
    other.SetBounds(0, 0, 200, 150);
    win.layout()->addWidget(other.Handle());
    other.LoadFromWideString(QStringLiteral("<p>results</p><script>window.name = 'results'; window.ready = 1;</script>"));
    ASSERT_TRUE(WaitUntil([&] { return other.ReadyState() == 4 && other.EvaluateScript(QStringLiteral("window.ready === 1")).toBool(); }));
    load(QStringLiteral("<p>opener</p><script>window.ready = 1;</script>"));
    int newWindows = 0;
    wb->OnNewWindow2 = [&](TObject*, THwb*&, bool& Cancel) {
        ++newWindows;
        Cancel = true;
    };
    const String open = QStringLiteral("window.open('%1', 'results'); true").arg(QUrl::fromLocalFile(next).toString());

    other.SetRegisterAsBrowser(true);
    js(open);
    EXPECT_TRUE(WaitUntil([&] { return other.ReadyState() == 4 && other.LocationURL().endsWith(QLatin1String("next.html")); }))
        << other.LocationURL().toStdString();
    EXPECT_EQ(newWindows, 0);
    // A name the page gives its window later counts from then on.
    const String later = writePage(QStringLiteral("later.html"), page("later"));
    other.EvaluateScript(QStringLiteral("window.name = 'later'; true"));
    js(QStringLiteral("window.open('%1', 'later'); true").arg(QUrl::fromLocalFile(later).toString()));
    EXPECT_TRUE(WaitUntil([&] { return other.ReadyState() == 4 && other.LocationURL().endsWith(QLatin1String("later.html")); }))
        << other.LocationURL().toStdString();
    EXPECT_EQ(newWindows, 0);

    other.LoadFromWideString(QStringLiteral("<p>results</p><script>window.name = 'results'; window.ready = 1;</script>"));
    ASSERT_TRUE(WaitUntil([&] { return other.ReadyState() == 4 && other.EvaluateScript(QStringLiteral("window.ready === 1")).toBool(); }));
    other.SetRegisterAsBrowser(false);
    js(open);
    EXPECT_TRUE(WaitUntil([&] { return newWindows == 1; })) << "a new window is asked for";
    EXPECT_FALSE(other.LocationURL().endsWith(QLatin1String("next.html")));
}

// Without the message handler Enter in the page is one of the form's dialog keys: the default
// button takes it and the page never sees it. With it, Enter goes on to the page.
TEST(HostedWBMessageHandler, EnterGoesToTheFormsDefaultButtonWithoutTheMessageHandler)
{
    QTemporaryDir dir;
    TForm form;
    form.SetBounds(0, 0, 420, 360);
    auto* button = new TButton(&form);
    button->SetParent(&form);
    button->SetBounds(0, 0, 80, 24);
    button->SetDefault(true);
    int clicks = 0;
    button->OnClick = [&](TObject*) { ++clicks; };
    auto* browser = new THostedWB(&form);
    browser->SetParent(&form);
    browser->SetBounds(0, 30, 400, 300);
    browser->SetBaseFolder(dir.path());
    form.Show();
    browser->LoadFromWideString(QStringLiteral(
        "<input id=f autofocus><script>window.keys = '';"
        "document.addEventListener('keydown', function(e){ window.keys += e.key === 'Enter' ? 'E' : e.key; });"
        "window.ready = 1;</script>"));
    auto js = [&](const char* e) { return browser->EvaluateScript(QString::fromLatin1(e)); };
    ASSERT_TRUE(WaitUntil([&] { return browser->ReadyState() == 4 && js("window.ready === 1").toBool(); }));
    QWidget* doc = browser->View()->focusProxy();
    ASSERT_NE(doc, nullptr);
    form.Handle()->activateWindow();
    doc->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == doc; }));

    struct Case {
        bool handler;
        const char* keys;
        int clicks;
    };
    for (const Case& c : {Case{false, "a", 1}, Case{true, "Ea", 0}}) {
        SCOPED_TRACE(c.handler);
        browser->EnableMessageHandler = c.handler;
        clicks = 0;
        js("window.keys = ''; true");
        QTest::keyClick(doc, Qt::Key_Return);
        QTest::keyClick(doc, Qt::Key_A);
        EXPECT_TRUE(WaitUntil([&] { return js("window.keys").toString().endsWith(QLatin1Char('a')); }));
        EXPECT_EQ(js("window.keys").toString(), QString::fromLatin1(c.keys));
        EXPECT_EQ(clicks, c.clicks);
    }
}

}  // namespace
