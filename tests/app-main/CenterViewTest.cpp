// The central view in the real main window: page switching, the hot-songs address, the key and
// right-click filters of the three views, the advanced search, and a search typed into the
// keyword box against the demo service.
#include "MainFixture.h"

#include "Components/browser/HostedWB.h"
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinEdits.h"
#include "app/core/CenterViewSearch.h"
#include "app/uPlayerFrame.h"
#include "downloads/MultiDownloader.h"
#include "platform/rtl/Strings.h"
#include "Components/skin/SkinTabs.h"
#include "app/uCenterView.h"
#include "app/uMain.h"
#include "app/core/uQVDef.h"
#include "app/uSearchFrame.h"
#include "framework/CLEngine.h"
#include "framework/core/CLSettings.h"
#include "framework/core/uCommonFunc.h"
#include "platform/gui/core/Messages.h"
#include "support/DemoService.h"
#include "support/EndlessServer.h"
#include "support/LocalPages.h"
#include "support/PageClick.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QTcpServer>
#include <QTest>
#include <QWebEngineView>

namespace {

QVariant js(THostedWB* wb, const QString& code) { return wb->EvaluateScript(code, 5000); }

}  // namespace

class CenterViewTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
        const QString base = service.baseUrl();
        setSetting(QStringLiteral("SearchKeyURL"), base + QStringLiteral("/search?q="));
        setSetting(QStringLiteral("DownloadURL"), base + QStringLiteral("/dl?v="));
        setSetting(QStringLiteral("URL.HomeURL"), base + QStringLiteral("/hot"));
        setSetting(QStringLiteral("URL.InfoURL"), base + QStringLiteral("/info"));
        // The picture shows the download list too.
        if (!qEnvironmentVariableIsEmpty("QUILLORY_MAINWIN_SHOT"))
            setSetting(QStringLiteral("Settings.DownloadListVisible"), QStringLiteral("1"));
        makeWindow();
        win->Show();
    }
    // Loads a page into the result view and waits until its script ran.
    void loadPage(const QString& html)
    {
        frmCenterView->ShowResult();
        frmCenterView->wbMain->LoadFromWideString(html);
        ASSERT_TRUE(WaitUntil([] { return js(frmCenterView->wbMain, QStringLiteral("window.ready === 1")).toBool(); }));
    }
    DemoService service;
};

TEST_F(CenterViewTest, WelcomePageShowsTheServiceNoteInItsFrame)
{
    // The welcome page is a local file; the service's note comes from the network into its frame.
    ASSERT_TRUE(WaitUntil([] { return frmCenterView->wbMain->LocationURL().contains(QStringLiteral("welcome.html")); }));
    EXPECT_TRUE(WaitUntil([this] { return !service.log(QStringLiteral("/info")).isEmpty(); }, 10000))
        << "the frame never asked the service for its note";
    EXPECT_TRUE(js(frmCenterView->wbMain, QStringLiteral("!document.getElementById('note').hidden")).toBool());
}

TEST_F(CenterViewTest, PagesAndAddresses)
{
    int changes = 0;
    frmCenterView->FOnPageChanged = [&changes](TObject*, TObject*) { ++changes; };
    frmCenterView->SetActivePage(frmCenterView->tsResult);
    EXPECT_EQ(changes, 0) << "the active page again raises nothing";
    frmCenterView->SetActivePage(frmCenterView->tsAdv);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(frmCenterView->HotSongsURL(), service.baseUrl() + QStringLiteral("/hot#") + service.baseUrl()
                                                + QStringLiteral("/info"));
    frmCenterView->ShowHotSongs();
    EXPECT_EQ(frmCenterView->pcMain->ActivePage(), frmCenterView->tsHome);
    EXPECT_TRUE(WaitUntil([this] { return !service.log(QStringLiteral("/hot")).isEmpty(); }));
    // The frame stays 800 wide within the window and docked in its panel.
    EXPECT_EQ(win->Handle()->width(), 800);
    EXPECT_EQ(frmCenterView->Width(), win->pnlCenterView->ClientWidth());
}

// The hot-songs page is the service's: its category link goes through the link router like the
// category page's own links, and the category page comes to the front with that category's keywords.
TEST_F(CenterViewTest, HotSongsCategoryLinkShowsTheKeywordsOnTheCategoryPage)
{
    setSetting(QStringLiteral("c_0_url"), service.baseUrl() + QStringLiteral("/category?c=0"));
    frmCenterView->ShowHotSongs();
    THostedWB* hotSongs = frmCenterView->wbHome;
    const QString link = QStringLiteral("document.querySelector('a[href*=\"ACTION=Categories\"]')");
    ASSERT_TRUE(WaitUntil([hotSongs, &link] { return js(hotSongs, QStringLiteral("!!") + link).toBool(); }))
        << "the hot-songs page never showed its category link";
    ASSERT_EQ(frmCenterView->pcMain->ActivePage(), frmCenterView->tsHome);
    ASSERT_TRUE(testsupport::ClickInPage(hotSongs, QStringLiteral("a[href*=\"ACTION=Categories\"]")));
    EXPECT_TRUE(WaitUntil([this] { return !service.log(QStringLiteral("/category?c=0&p=1")).isEmpty(); }))
        << "the category page was not fetched";
    EXPECT_TRUE(WaitUntil([] { return frmCenterView->pcMain->ActivePage() == frmCenterView->tsCategory; }, 5000))
        << "the view stayed on the hot-songs page";
    THostedWB* cat = frmCenterView->wbCategory;
    EXPECT_TRUE(WaitUntil([cat] {
        return js(cat, QStringLiteral("document.body ? document.body.innerText : ''")).toString()
            .contains(QStringLiteral("Yesterday - The Beatles"));
    })) << "the keywords never showed";
    EXPECT_TRUE(cat->Handle()->isVisible());
    EXPECT_FALSE(hotSongs->Handle()->isVisible());
}

// A page's own script cannot act for the user: a search asked for while the page loads, from a
// timer, by a link's click() or a made-up click event is refused, as the engine reports each of
// them as a clicked link like the user's own. The user's real click on the same page searches,
// once: a script's navigation right after it finds the click used up.
TEST_F(CenterViewTest, APagesScriptCannotSearchOnlyTheUsersClickDoes)
{
    testsupport::TEndlessServer pages;
    ASSERT_TRUE(pages.Listening());
    pages.Fixed("/hot",
                "<html><body style='margin:0'>"
                "<a id='s' href='xqv:ACTION=Search&amp;KEYWORD=byclick' style='display:block;width:300px;"
                "height:80px'>Search by click</a>"
                "<script>location = 'xqv:ACTION=Search&KEYWORD=atload';"
                "var n = 0, link = document.getElementById('s');"
                "var t = setInterval(function () { ++n;"
                " if (n == 1) location.href = 'xqv:ACTION=Search&KEYWORD=bytimer';"
                " else if (n == 2) link.click();"
                " else if (n == 3) link.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true}));"
                " else { clearInterval(t); document.title = 'done'; } }, 100);"
                "</script></body></html>");
    setSetting(QStringLiteral("URL.HomeURL"), pages.Url(QStringLiteral("/hot")));
    TCenterViewSearch* search = frmCenterView->Search();
    const QString keyword = search->CurrentInfo()->Keyword;
    service.reset();
    frmCenterView->ShowHotSongs();
    THostedWB* hot = frmCenterView->wbHome;
    ASSERT_TRUE(WaitUntil([hot] { return js(hot, QStringLiteral("document.title")).toString() == QStringLiteral("done"); }))
        << "the page's script did not run";
    EXPECT_TRUE(WaitUntil([search] { return search->RefusedLinks() == 4; })) << search->RefusedLinks();
    EXPECT_TRUE(service.log(QStringLiteral("/search")).isEmpty());
    EXPECT_EQ(search->CurrentInfo()->Keyword, keyword);
    EXPECT_EQ(frmCenterView->pcMain->ActivePage(), frmCenterView->tsHome);

    ASSERT_TRUE(testsupport::ClickInPage(hot, QStringLiteral("#s")));
    EXPECT_TRUE(WaitUntil([this] { return !service.log(QStringLiteral("/search?q=byclick")).isEmpty(); }))
        << "the user's click did not search";
    EXPECT_EQ(search->CurrentInfo()->Keyword, QStringLiteral("byclick"));
    js(hot, QStringLiteral("location.href = 'xqv:ACTION=Search&KEYWORD=afterclick'; true"));
    EXPECT_TRUE(WaitUntil([search] { return search->RefusedLinks() == 5; })) << search->RefusedLinks();
    EXPECT_EQ(search->CurrentInfo()->Keyword, QStringLiteral("byclick"));
    EXPECT_EQ(service.log(QStringLiteral("/search")).size(), 1);
}

TEST_F(CenterViewTest, KeyFilterTable)
{
    struct Case {
        int vk;
        unsigned shift;
        bool blocked;
    };
    const QList<Case> cases = {
        {0x74, 0, true},          {'R', ssCtrl, true}, {VK_LEFT, ssAlt, true}, {VK_RIGHT, ssAlt, true},
        {0xA6, 0, true},          {'R', 0, false},     {'A', 0, false},        {VK_LEFT, 0, false},
        {VK_BACK, 0, false},      {'A', ssShift, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TfrmCenterView::BrowserKeyBlocked(c.vk, c.shift), c.blocked) << c.vk << " " << c.shift;
}

TEST_F(CenterViewTest, ViewsKeepTheirPageAndTypingReachesInputs)
{
    // Two local pages one after the other, so there is a page to go back to.
    const QString first = root.path() + QStringLiteral("/first.html");
    const QString second = root.path() + QStringLiteral("/second.html");
    for (const QString& f : {first, second}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<html><body><input id=i><script>window.ready = 1;</script></body></html>");
    }
    // The views show local pages of the program folder only: the temporary folder stands in for it.
    TCenterViewSearch* search = frmCenterView->Search();
    const QString shipped = search->ProgramPath();
    search->SetProgramPath(root.path());
    const auto restore = testsupport::OnScopeExit([search, shipped] { search->SetProgramPath(shipped); });
    THostedWB* wb = frmCenterView->wbMain;
    frmCenterView->ShowResult();
    for (const QString& f : {first, second}) {
        wb->Navigate(f);
        ASSERT_TRUE(WaitUntil([wb, f] {
            return wb->LocationURL().endsWith(QFileInfo(f).fileName())
                   && js(wb, QStringLiteral("window.ready === 1")).toBool();
        }));
    }
    js(wb, QStringLiteral("window.marker = 42; true"));
    QWidget* doc = wb->View()->focusProxy();
    ASSERT_NE(doc, nullptr);
    js(wb, QStringLiteral("document.getElementById('i').focus(); true"));
    QTest::keyClicks(doc, QStringLiteral("ab"));
    EXPECT_TRUE(WaitUntil([wb] { return js(wb, QStringLiteral("document.getElementById('i').value")).toString()
                                      == QStringLiteral("ab"); }, 5000));
    QTest::keyClick(doc, Qt::Key_Backspace);
    EXPECT_TRUE(WaitUntil([wb] { return js(wb, QStringLiteral("document.getElementById('i').value")).toString()
                                      == QStringLiteral("a"); }, 5000));
    // Reload and history keys never reach the page; Backspace outside a field goes nowhere.
    js(wb, QStringLiteral("document.activeElement.blur(); true"));
    for (auto [key, mods] : {std::pair{Qt::Key_F5, Qt::NoModifier}, std::pair{Qt::Key_R, Qt::ControlModifier},
                             std::pair{Qt::Key_Left, Qt::AltModifier}, std::pair{Qt::Key_Backspace, Qt::NoModifier}}) {
        QTest::keyClick(doc, key, mods);
        QTest::qWait(700);
        EXPECT_TRUE(wb->LocationURL().endsWith(QStringLiteral("second.html"))) << key;
        EXPECT_EQ(js(wb, QStringLiteral("window.marker")).toInt(), 42) << "reloaded by key " << key;
    }
}

TEST_F(CenterViewTest, RightClicksOpenNoMenuInAnyView)
{
    loadPage(QStringLiteral("<html><body style='height:400px'>text<script>window.ready = 1;</script></body></html>"));
    frmCenterView->wbHome->LoadFromWideString(QStringLiteral("<html><body>home</body></html>"));
    frmCenterView->wbCategory->LoadFromWideString(QStringLiteral("<html><body>cat</body></html>"));
    int n = 0;
    for (THostedWB* wb : {frmCenterView->wbMain, frmCenterView->wbHome, frmCenterView->wbCategory}) {
        QWidget* target = wb->View()->focusProxy() ? wb->View()->focusProxy() : wb->View();
        QTest::mousePress(target, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
        QTest::mouseRelease(target, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
        ++n;
        EXPECT_EQ(frmCenterView->DroppedRightClicks(), n) << wb->Name().toStdString();
        QTest::qWait(300);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
    // A right click elsewhere in the window is not touched.
    EXPECT_FALSE(frmCenterView->ApplicationEvents1Message(win->lstMenu->Handle(), QEvent::MouseButtonPress,
                                                          Qt::RightButton));
    EXPECT_EQ(frmCenterView->DroppedRightClicks(), n);
}

TEST_F(CenterViewTest, EnterInTheAdvancedSearchFieldsSearches)
{
    // Enter pressed in each of the three fields, as the window system delivers it; another key
    // searches nothing.
    for (TspSkinEdit* field : {frmCenterView->edtArtist, frmCenterView->edtTitle, frmCenterView->edtAlbum}) {
        SCOPED_TRACE(field->Name().toStdString());
        frmCenterView->ShowAdvSearch();
        frmCenterView->edtArtist->SetText(QStringLiteral("test"));
        frmCenterView->edtTitle->SetText(QStringLiteral("song"));
        frmCenterView->edtAlbum->SetText(QString());
        win->CurrentInfo()->Keyword.clear();
        service.reset();
        QTest::keyClick(field->Handle(), Qt::Key_Space);
        QTest::qWait(200);
        EXPECT_TRUE(service.log(QStringLiteral("/search")).isEmpty()) << "a space starts no search";
        EXPECT_EQ(frmCenterView->pcMain->ActivePage(), frmCenterView->tsAdv);
        field->SetText(field->Text().trimmed());
        QTest::keyClick(field->Handle(), Qt::Key_Return);
        EXPECT_TRUE(WaitUntil([this] { return !service.log(QStringLiteral("/search")).isEmpty(); }));
        EXPECT_EQ(frmCenterView->pcMain->ActivePage(), frmCenterView->tsResult);
        EXPECT_EQ(win->CurrentInfo()->Keyword.trimmed(), QStringLiteral("test song"));
    }
}

// The edition list, in its order, and what each entry adds to the query: entry 0 none, every
// other its text followed by a blank.
TEST_F(CenterViewTest, EditionListAndTheQueryOfEveryEntry)
{
    const QStringList editions = {"search all editions", "live edition", "unplugged edition", "remix edition",
                                  "cover edition", "piano edition", "guitar edition"};
    TspSkinComboBox* box = frmCenterView->cbbEdition;
    QStringList listed;
    for (int i = 0; i < box->Items()->Count(); ++i)
        listed << box->Items()->Strings(i);
    EXPECT_EQ(listed, editions);
    EXPECT_EQ(box->ItemIndex(), 0);
    for (int i = 0; i < editions.size(); ++i) {
        SCOPED_TRACE(editions[i].toStdString());
        frmCenterView->ShowAdvSearch();
        frmCenterView->edtArtist->SetText(QStringLiteral("nova"));
        frmCenterView->edtTitle->SetText(QString());
        frmCenterView->edtAlbum->SetText(QString());
        box->SetItemIndex(i);
        EXPECT_EQ(box->Text(), editions[i]);
        service.reset();
        frmCenterView->btnAdvSearchClick(frmCenterView->btnAdvSearch);
        const QString query = i == 0 ? QStringLiteral("nova+") : QStringLiteral("nova+") + QString(editions[i]).replace(u' ', u'+') + u'+';
        ASSERT_TRUE(WaitUntil([this] { return !service.log(QStringLiteral("/search")).isEmpty(); }));
        EXPECT_EQ(service.log(QStringLiteral("/search")).first().path, QStringLiteral("/search?q=") + query + QStringLiteral("&page=1"));
        EXPECT_EQ(frmSearchFrame->Keyword(), QStringLiteral("Advance Search:nova ") + (i ? editions[i] + u' ' : QString()));
    }
    // By keys: Down walks the list in its order, Enter in the closed box searches.
    frmCenterView->ShowAdvSearch();
    box->SetItemIndex(0);
    box->SetFocus();
    QStringList walked;
    for (int i = 1; i < editions.size(); ++i) {
        QTest::keyClick(box->Handle(), Qt::Key_Down);
        walked << box->Text();
    }
    EXPECT_EQ(walked, editions.mid(1));
    service.reset();
    QTest::keyClick(box->Handle(), Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([this] { return !service.log(QStringLiteral("/search")).isEmpty(); }));
    EXPECT_EQ(service.log(QStringLiteral("/search")).first().path, QStringLiteral("/search?q=nova+guitar+edition+&page=1"));

    // The edition alone is a query; "search all editions" alone is none.
    frmCenterView->ShowAdvSearch();
    frmCenterView->edtArtist->SetText(QString());
    box->SetItemIndex(5);
    service.reset();
    frmCenterView->btnAdvSearchClick(frmCenterView->btnAdvSearch);
    ASSERT_TRUE(WaitUntil([this] { return !service.log(QStringLiteral("/search")).isEmpty(); }));
    EXPECT_EQ(service.log(QStringLiteral("/search")).first().path, QStringLiteral("/search?q=piano+edition+&page=1"));
    boxTexts.clear();
    box->SetItemIndex(0);
    frmCenterView->ShowAdvSearch();
    frmCenterView->btnAdvSearchClick(frmCenterView->btnAdvSearch);
    EXPECT_EQ(boxTexts.size(), 1) << "an empty query with entry 0 asks for something to search";
}

// A language file names the edition texts as the list property of the frame's section. The query
// takes the chosen entry's text of the language shown; the chosen entry survives every switch, and
// the built-in English comes back with the switch back, also for texts the language lacked.
TEST_F(CenterViewTest, EditionTextsFollowTheLanguage)
{
    const QStringList english = {"search all editions", "live edition", "unplugged edition", "remix edition",
                                 "cover edition", "piano edition", "guitar edition"};
    // Entry 2 left empty, entries 4 to 6 not given: those keep their built-in texts; the lines
    // after the seventh of the other file are no entries.
    const QString langDir = root.path() + QStringLiteral("/languages");
    ASSERT_TRUE(QDir().mkpath(langDir));
    auto writeLanguage = [&](const QString& name, const QByteArray& text) {
        QFile f(langDir + u'/' + name + QStringLiteral(".lan"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    writeLanguage(QStringLiteral("Deutsch"),
                  "[Info]\nLanguage=Deutsch\n[TfrmCenterView]\n"
                  "cbbEdition.Items=alle Ausgaben<BR>Live-Ausgabe<BR><BR>Remix-Ausgabe\nlblEdition.Caption=Ausgabe:\n");
    writeLanguage(QStringLiteral("Lang"), "[Info]\nLanguage=Lang\n[TfrmCenterView]\n"
                                          "cbbEdition.Items=e0<BR>e1<BR>e2<BR>e3<BR>e4<BR>e5<BR>e6<BR>e7<BR>e8\n");
    setSetting(QStringLiteral("Path.Languages"), QDir(GetAppPath()).relativeFilePath(langDir) + u'/');
    TCLEngine* engine = GetCLEngine();
    ASSERT_NE(engine, nullptr);
    TspSkinComboBox* box = frmCenterView->cbbEdition;
    auto listed = [box] {
        QStringList l;
        for (int i = 0; i < box->Items()->Count(); ++i)
            l << box->Items()->Strings(i);
        return l;
    };
    auto queryOf = [&](int index) {
        frmCenterView->ShowAdvSearch();
        frmCenterView->edtArtist->SetText(QStringLiteral("nova"));
        frmCenterView->edtTitle->SetText(QString());
        frmCenterView->edtAlbum->SetText(QString());
        EXPECT_EQ(box->ItemIndex(), index);
        service.reset();
        frmCenterView->btnAdvSearchClick(frmCenterView->btnAdvSearch);
        EXPECT_TRUE(WaitUntil([this] { return !service.log(QStringLiteral("/search")).isEmpty(); }));
        const auto log = service.log(QStringLiteral("/search"));
        return log.isEmpty() ? QString() : log.first().path;
    };

    // The entry is chosen by keys, as the user does.
    frmCenterView->ShowAdvSearch();
    box->SetItemIndex(0);
    box->SetFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(box->Handle(), Qt::Key_Down);
    ASSERT_EQ(box->ItemIndex(), 3);

    frmCenterView->edtArtist->SetText(QStringLiteral("typed"));
    engine->SetLanguage(QStringLiteral("Deutsch"));
    ASSERT_EQ(engine->Language(), QStringLiteral("Deutsch")) << "the fixture language did not load";
    EXPECT_EQ(frmCenterView->edtArtist->Text(), QStringLiteral("typed")) << "what the user typed stays";
    EXPECT_EQ(listed(), (QStringList{"alle Ausgaben", "Live-Ausgabe", "unplugged edition", "Remix-Ausgabe",
                                     "cover edition", "piano edition", "guitar edition"}));
    EXPECT_EQ(box->Text(), QStringLiteral("Remix-Ausgabe"));
    EXPECT_EQ(frmCenterView->lblEdition->Caption(), QStringLiteral("Ausgabe:"));
    EXPECT_EQ(frmCenterView->lblArtist->Caption(), QStringLiteral("Artist:"));
    EXPECT_EQ(queryOf(3), QStringLiteral("/search?q=nova+Remix-Ausgabe+&page=1"));
    box->SetItemIndex(1);
    EXPECT_EQ(queryOf(1), QStringLiteral("/search?q=nova+Live-Ausgabe+&page=1"));

    engine->SetLanguage(QStringLiteral("Lang"));
    EXPECT_EQ(listed(), (QStringList{"e0", "e1", "e2", "e3", "e4", "e5", "e6"}));
    EXPECT_EQ(box->Text(), QStringLiteral("e1"));
    EXPECT_EQ(frmCenterView->lblEdition->Caption(), QStringLiteral("Edition:")) << "a caption the language lacks";

    engine->SetLanguage(QStringLiteral("English"));
    EXPECT_EQ(listed(), english);
    EXPECT_EQ(box->Text(), QStringLiteral("live edition"));
    EXPECT_EQ(queryOf(1), QStringLiteral("/search?q=nova+live+edition+&page=1"));
    box->SetItemIndex(0);
    EXPECT_EQ(queryOf(0), QStringLiteral("/search?q=nova+&page=1"));
}

TEST_F(CenterViewTest, TypingIntoTheKeywordBoxShowsTheResultPage)
{
    ASSERT_NE(frmSearchFrame, nullptr);
    TspSkinComboBox* box = frmSearchFrame->cbKeyword;
    ASSERT_NE(box->FEdit, nullptr);
    QLineEdit* line = box->FEdit->LineEdit();
    ASSERT_NE(line, nullptr);
    QWidget* edit = line;
    edit->setFocus();
    QApplication::processEvents();
    line->clear();
    QTest::keyClicks(edit, QStringLiteral("test song"));
    QTest::keyClick(edit, Qt::Key_Return);
    THostedWB* wb = frmCenterView->wbMain;
    // The page fills in while it loads: wait for its first and its last entry.
    ASSERT_TRUE(WaitUntil([wb] {
        const QString shown = js(wb, QStringLiteral("document.body ? document.body.innerText : ''")).toString();
        return shown.contains(QStringLiteral("Cut Three")) && shown.contains(QStringLiteral("Fresh Upload"));
    })) << "result page never rendered";
    const QString text = js(wb, QStringLiteral("document.body.innerText")).toString();
    for (const char* title : {"Band & Co - Song \"Live\"", "AC+DC 100%", "月亮代表我的心", "Fresh Upload"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(title))) << title;
    EXPECT_FALSE(js(wb, QStringLiteral("!!document.querySelector('script[src]')")).toBool());
    EXPECT_EQ(frmCenterView->pcMain->ActivePage(), frmCenterView->tsResult);
    // QUILLORY_MAINWIN_SHOT=<file>: a picture of the whole window with the result page.
    if (const QString out = qEnvironmentVariable("QUILLORY_MAINWIN_SHOT"); !out.isEmpty()) {
        QTest::qWait(1500);
        const QImage shot = win->Handle()->grab().toImage();
        EXPECT_TRUE(shot.save(out)) << out.toStdString();
    }
    const auto searches = service.log(QStringLiteral("/search"));
    ASSERT_FALSE(searches.isEmpty());
    EXPECT_TRUE(searches.last().path.contains(QStringLiteral("q=test"))) << searches.last().path.toStdString();
}

namespace {

// The download state the result page shows on the entry of position i ("" for none).
QString rowState(int i)
{
    return js(frmCenterView->wbMain,
              QStringLiteral("(function(r){if(!r)return '?';var k=['queued','downloading','finished','failed-dl'];"
                             "return k.filter(function(c){return r.classList.contains(c);}).join(' ');})"
                             "(document.getElementById('r%1'))")
                  .arg(i))
        .toString();
}

bool searchShown(const QString& keyword)
{
    frmCenterView->SearchKeyword(keyword, 1);
    return WaitUntil([] {
        TStringList* r = frmCenterView->Search()->SearchResult();
        return r && !r->Values(QStringLiteral("VCOUNT")).isEmpty()
               && js(frmCenterView->wbMain, QStringLiteral("!!document.getElementById('r2')")).toBool();
    });
}

}  // namespace

// A result page made anew (a search after the tasks changed, or after a restart) shows what the
// download list holds for its songs: a song whose task finished says Finished, one whose task failed
// says Failed, the others the plain Download.
TEST_F(CenterViewTest, AResultPageShowsTheStatesTheListHoldsForItsSongs)
{
    ASSERT_TRUE(WaitUntil([this] { return !win->ListRestorePending(); }));
    ASSERT_TRUE(searchShown(QStringLiteral("test song")));
    TStringList* result = frmCenterView->Search()->SearchResult();
    const QString finishedId = result->Values(QStringLiteral("ID0")), failedId = result->Values(QStringLiteral("ID2"));
    ASSERT_FALSE(finishedId.isEmpty());
    ASSERT_FALSE(failedId.isEmpty());
    // The list as a restart leaves it: a finished task of the first song (from the list file) and
    // a task of the third song that failed.
    const QString file = root.path() + QStringLiteral("/states.sav");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[Global]\nItemCount=1\n[0]\nURL=http://127.0.0.1:1/f\nFileName=%1/f.mtd\nState=5\n"
                           "Comment=Id=%2\n")
                .arg(root.path(), finishedId)
                .toUtf8());
    f.close();
    TDownloadList* list = win->qvDownloader->DownloadList();
    list->LoadFromFile(file);
    ASSERT_TRUE(win->qvDownloader->Append(QStringLiteral("http://127.0.0.1:1/x"), root.path() + QStringLiteral("/x.mtd"),
                                          false, KDirect, String()));
    TDownloadItem* failing = list->GetItem(list->ItemCount() - 1);
    failing->Comment()->SetValues(QStringLiteral("Id"), failedId);
    win->qvDownloader->Resume();  // nothing listens on port 1
    ASSERT_TRUE(WaitUntil([failing] { return failing->DownloadState() == KFailed; }, 30000));

    ASSERT_TRUE(searchShown(QStringLiteral("test song")));
    WaitUntil([] { return rowState(0) == QLatin1String("finished") && rowState(2) == QLatin1String("failed-dl"); },
              10000);
    EXPECT_EQ(rowState(0), QStringLiteral("finished"));
    EXPECT_EQ(rowState(2), QStringLiteral("failed-dl"));
    EXPECT_EQ(rowState(1), QString());
}

// A Play link of the hot-songs page previews its song alone: it marks no entry of the result page,
// and when it ends the player stops instead of going on into the results of the last search.
TEST_F(CenterViewTest, AHotSongsPreviewDoesNotGoOnIntoTheLastSearchsResults)
{
    ASSERT_TRUE(searchShown(QStringLiteral("test song")));
    frmCenterView->ShowHotSongs();
    THostedWB* hot = frmCenterView->wbHome;
    const QString link = QStringLiteral("document.querySelector('a[href*=\"ACTION=Play\"]')");
    ASSERT_TRUE(WaitUntil([hot, &link] { return js(hot, QStringLiteral("!!") + link).toBool(); }));
    ASSERT_TRUE(testsupport::ClickInPage(hot, QStringLiteral("a[href*=\"ACTION=Play\"]")));
    TCurrentInfo* current = frmCenterView->Search()->CurrentInfo();
    ASSERT_TRUE(WaitUntil([current] { return current->URLInfo.Action == UA_PLAY; }, 10000));
    EXPECT_EQ(current->URLInfo.Id, QStringLiteral("pvmp3"));
    EXPECT_TRUE(current->PreviewAlone);
    EXPECT_FALSE(js(frmCenterView->wbMain, QStringLiteral("!!document.querySelector('li.playing')")).toBool());

    // The tune ends (the movie asks for the next one up to the end): nothing of the result list.
    frmPlayerFrame->FlashFSCommand(QStringLiteral("PLAY"), QStringLiteral("NEXTTOEND"));
    ASSERT_TRUE(WaitUntil([] { return frmPlayerFrame->PendingCommand().isEmpty(); }));
    EXPECT_EQ(current->URLInfo.Id, QStringLiteral("pvmp3"));
    EXPECT_EQ(frmPlayerFrame->CurrentPlayingURLInfo().Id, QStringLiteral("pvmp3"));

    // A result's own preview walks the result list again.
    frmPlayerFrame->Play(1, 0);
    EXPECT_FALSE(current->PreviewAlone);
    EXPECT_EQ(current->URLInfo.Id, frmCenterView->Search()->SearchResult()->Values(QStringLiteral("ID1")));
}

TEST_F(CenterViewTest, LoadingPageShowsWhileTheAnswerIsAwaited)
{
    // A service that takes the request and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    setSetting(QStringLiteral("SearchKeyURL"), QStringLiteral("http://127.0.0.1:%1/search?q=").arg(silent.serverPort()));
    frmCenterView->SearchKeyword(QStringLiteral("waiting"), 1);
    THostedWB* wb = frmCenterView->wbMain;
    ASSERT_TRUE(WaitUntil([wb] {
        return js(wb, QStringLiteral("document.title === 'Loading' && document.querySelectorAll('.bars i').length === 5")).toBool();
    })) << "the loading page did not show";
    EXPECT_EQ(frmCenterView->pcMain->ActivePage(), frmCenterView->tsResult);
    EXPECT_TRUE(WaitUntil([&silent] { return silent.hasPendingConnections(); })) << "the request was not sent";
}

// A result page is a local page filled with text from the network and a template a language file
// names: its script reads no local file and reaches no address but the service's.
TEST_F(CenterViewTest, ResultAndCategoryPagesReadNoLocalFileAndReachOnlyTheService)
{
    DemoService other;
    ASSERT_TRUE(other.isRunning()) << other.error().toStdString();
    const QString secret = root.path() + QStringLiteral("/secret.txt");
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the user's secret");
    }
    const QString page = QStringLiteral(
        "<html><body><script>"
        "window.got = 'nothing';"
        "var x = new XMLHttpRequest();"
        "try { x.open('GET', %1, false); x.send(); window.got = x.responseText; } catch (e) { window.got = 'blocked'; }"
        "var left = 2;"
        "for (const u of [%2, %3]) {"
        "  var i = new Image(); i.onload = i.onerror = function () { if (--left === 0) window.ready = 1; };"
        "  i.src = u; document.body.appendChild(i); }"
        "</script></body></html>");
    const auto quoted = [](const QString& s) { return QLatin1Char('\'') + s + QLatin1Char('\''); };
    const QString html = page.arg(quoted(QUrl::fromLocalFile(secret).toString()),
                                  quoted(other.baseUrl() + QStringLiteral("/leak?from=page")),
                                  quoted(service.baseUrl() + QStringLiteral("/info?from=page")));
    for (THostedWB* wb : {frmCenterView->wbMain, frmCenterView->wbCategory}) {
        service.reset();
        other.reset();
        if (wb == frmCenterView->wbMain)
            frmCenterView->ShowResult();
        else
            frmCenterView->SetActivePage(frmCenterView->tsCategory);
        wb->LoadFromWideString(html);
        ASSERT_TRUE(WaitUntil([wb] { return js(wb, QStringLiteral("window.ready === 1")).toBool(); })) << wb->Name().toStdString();
        EXPECT_NE(js(wb, QStringLiteral("window.got")).toString(), QStringLiteral("the user's secret")) << wb->Name().toStdString();
        if (wb == frmCenterView->wbMain) {
            // The welcome page needs the service: the result view still reaches it.
            EXPECT_TRUE(WaitUntil([this] { return !service.log(QStringLiteral("/info?from=page")).isEmpty(); }))
                << "the service was not reached";
        }
        EXPECT_TRUE(other.log(QStringLiteral("/leak")).isEmpty()) << wb->Name().toStdString() << " reached another server";
    }
    EXPECT_TRUE(frmCenterView->LocalViewMayRequest(QUrl(service.baseUrl() + QStringLiteral("/x")), false));
    EXPECT_FALSE(frmCenterView->LocalViewMayRequest(QUrl(other.baseUrl() + QStringLiteral("/x")), false));
    EXPECT_FALSE(frmCenterView->LocalViewMayRequest(QUrl::fromLocalFile(secret), false));
    EXPECT_FALSE(frmCenterView->LocalViewMayRequest(QUrl(QStringLiteral("ftp://127.0.0.1/")), false));
}

// A page of the program's own opens in its views by the rule for the pages handed to the desktop,
// tested with the same table: a file inside the program folder once every link and ".." is
// resolved (what such a page loads: inside res/, where every page of the table lies).
TEST_F(CenterViewTest, LocalPagesInTheViewsFollowTheDesktopsRule)
{
    const testsupport::LocalPages pages;
    ASSERT_TRUE(pages.Ready());
    TCenterViewSearch* search = frmCenterView->Search();
    const QString shipped = search->ProgramPath();
    search->SetProgramPath(pages.Program());
    const auto restore = testsupport::OnScopeExit([search, shipped] { search->SetProgramPath(shipped); });
    int local = 0;
    for (const auto& c : pages.Cases()) {
        if (!testsupport::LocalPages::IsLocal(c))
            continue;
        ++local;
        SCOPED_TRACE(c.url.toStdString());
        // As a view asks for it: a path as the file's URL.
        const QString text = c.url.trimmed();
        const QUrl url = text.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(text) : QUrl(text, QUrl::TolerantMode);
        EXPECT_EQ(frmCenterView->LocalViewMayRequest(url, true), !c.handed.isEmpty()) << "the top page";
        EXPECT_EQ(frmCenterView->LocalViewMayRequest(url, false), !c.handed.isEmpty()) << "a page's part";
    }
    EXPECT_GE(local, 20);
    // A part of a page comes from res/ only, a page itself from anywhere in the program folder.
    QFile top(pages.Program() + QStringLiteral("/top.html"));
    ASSERT_TRUE(top.open(QIODevice::WriteOnly));
    top.close();
    EXPECT_TRUE(frmCenterView->LocalViewMayRequest(QUrl::fromLocalFile(top.fileName()), true));
    EXPECT_FALSE(frmCenterView->LocalViewMayRequest(QUrl::fromLocalFile(top.fileName()), false));
}

namespace {
QString bodyText(THostedWB* wb)
{
    return js(wb, QStringLiteral("document.body ? document.body.innerText : ''")).toString();
}
}  // namespace

// The Hot Songs view with a hostile home address: a "%EXEPATH%" path climbing out of the program
// folder, a link in res/ that points out, a file: address outside. None of them shows the file;
// the page says it is not shown. A page inside the program folder shows.
TEST_F(CenterViewTest, HotSongsShowsNoLocalFileOutsideTheProgramFolder)
{
    const testsupport::LocalPages pages;
    ASSERT_TRUE(pages.Ready());
    const testsupport::ScopedEnv env("QUILLORY_PROGRAM_DIR", pages.Program());
    TCenterViewSearch* search = frmCenterView->Search();
    const QString shipped = search->ProgramPath();
    search->SetProgramPath(pages.Program());
    const auto restore = testsupport::OnScopeExit([search, shipped] { search->SetProgramPath(shipped); });
    QString climb = QStringLiteral("%EXEPATH%");
    for (int i = 0; i < 12; ++i)
        climb += QStringLiteral("\\..");
    const QString refused = frmCenterView->Search()->Text(QStringLiteral("Text.PageRefused"));
    THostedWB* hot = frmCenterView->wbHome;
    const struct {
        QString home;
        QString shows;  // what the page says
    } cases[] = {
        {climb + QString(pages.Secret()).replace(u'/', u'\\'), refused},
        {QStringLiteral("%EXEPATH%\\res\\link.html"), refused},
        {QUrl::fromLocalFile(pages.Secret()).toString(), refused},
        {pages.Secret(), refused},
        {QStringLiteral("%EXEPATH%\\res\\help.html"), QStringLiteral("page")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home.toStdString());
        setSetting(QStringLiteral("URL.HomeURL"), c.home);
        // Something else first, so that the page of the case before is not taken for this one's.
        frmCenterView->SetActivePage(frmCenterView->tsHome);
        hot->LoadFromWideString(QStringLiteral("<p>before</p>"));
        ASSERT_TRUE(WaitUntil([hot] { return bodyText(hot) == QStringLiteral("before"); }));
        frmCenterView->ShowHotSongs();
        ASSERT_EQ(frmCenterView->pcMain->ActivePage(), frmCenterView->tsHome);
        EXPECT_TRUE(WaitUntil([hot, &c] { return bodyText(hot) == c.shows; }, 15000)) << bodyText(hot).toStdString();
        EXPECT_FALSE(bodyText(hot).contains(QStringLiteral("secret")));
    }
}

// Hot Songs without the service says so as a search does, not with the engine's error page.
TEST_F(CenterViewTest, HotSongsWithoutTheServiceSaysItCouldNotBeReached)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    setSetting(QStringLiteral("URL.HomeURL"), QStringLiteral("http://127.0.0.1:%1/hot").arg(closedPort));
    frmCenterView->ShowHotSongs();
    THostedWB* hot = frmCenterView->wbHome;
    const QString unreachable = frmCenterView->Search()->Text(QStringLiteral("Text.SearchUnreachable"));
    EXPECT_TRUE(WaitUntil([hot, &unreachable] { return bodyText(hot) == unreachable; }, 15000))
        << bodyText(hot).toStdString();
    EXPECT_TRUE(js(hot, QStringLiteral("!!document.querySelector('.Text-SearchUnreachable')")).toBool());
}
