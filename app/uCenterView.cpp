#include "app/uCenterView.h"

#include "Components/browser/HostedWB.h"
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinEdits.h"
#include "Components/skin/spMessages.h"
#include "app/core/CenterViewSearch.h"
#include "app/core/PageRender.h"
#include "Components/skin/SkinTabs.h"
#include "app/MainSkinData.h"
#include "framework/CLEngine.h"
#include "framework/core/CLMultiLang.h"
#include "framework/core/CLSettings.h"
#include "framework/core/DebugTrace.h"
#include "platform/rtl/Strings.h"
#include "platform/win/Shell.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>

TfrmCenterView* frmCenterView = nullptr;

namespace {

constexpr int kVkBrowserBack = 0xA6;
constexpr int kVkBrowserForward = 0xA7;
constexpr int kVkBrowserRefresh = 0xA8;
constexpr int kVkF5 = 0x74;

void trace(const String& aMsg) { GetDebugTracer()->LogMsgWithTag(aMsg, QStringLiteral("CenterView")); }

// Drops right-button presses and context-menu requests meant for the three views, so no view ever
// opens its context menu (the message filter of the frame).
class TRightClickFilter : public QObject {
public:
    explicit TRightClickFilter(TfrmCenterView* owner) : QObject(owner), FOwner(owner) {}
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // A click ends with the release; a key of the page (Enter on a link) with its press.
        if (e->spontaneous()
            && ((e->type() == QEvent::MouseButtonRelease
                 && static_cast<QMouseEvent*>(e)->button() != Qt::RightButton)
                || e->type() == QEvent::KeyPress))
            FOwner->noteUserInput(watched);
        int button = 0;
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            button = int(static_cast<QMouseEvent*>(e)->button());
            break;
        case QEvent::ContextMenu:
            button = int(Qt::RightButton);
            break;
        default:
            return false;
        }
        return FOwner->ApplicationEvents1Message(watched, int(e->type()), button);
    }

private:
    TfrmCenterView* FOwner;
};

}  // namespace

TfrmCenterView::TfrmCenterView(TComponent* AOwner, TCurrentInfo* aCurrentInfo) : TForm(AOwner)
{
    SetName(QStringLiteral("frmCenterView"));
    SetBorderStyle(bsNone);
    SetBounds(0, 0, 664, 480);
    SetColor(clBtnFace);

    FSearch = new TCenterViewSearch(this, aCurrentInfo);
    FSearch->SetName(QStringLiteral("CenterViewSearch"));

    pcMain = new TspSkinPageControl(this);
    pcMain->SetName(QStringLiteral("pcMain"));
    pcMain->SetParent(this);
    pcMain->SetAlign(alClient);
    pcMain->OnChange = [this](TObject* s) { pcMainChange(s); };

    auto sheet = [this](const char* name, const char* caption) {
        auto* ts = new TspSkinTabSheet(this);
        ts->SetName(QString::fromLatin1(name));
        ts->SetCaption(QString::fromLatin1(caption));
        ts->SetPageControl(pcMain);
        return ts;
    };
    tsResult = sheet("tsResult", "Result");
    tsHome = sheet("tsHome", "Hot Songs");
    tsCategory = sheet("tsCategory", "Categories");
    tsAdv = sheet("tsAdv", "tsAdv");
    tsAdv->SetTabVisible(false);

    auto browser = [this](const char* name, TspSkinTabSheet* ts) {
        auto* wb = new THostedWB(this);
        wb->SetName(QString::fromLatin1(name));
        wb->SetParent(ts);
        wb->SetAlign(alClient);
        setupBrowser(wb);
        return wb;
    };
    wbMain = browser("wbMain", tsResult);
    // The pages the program loads there (the loading page, a search's results) leave the keyboard
    // where the user was typing: a search from the keyword box keeps it in the box. A click in the
    // page gives the page the keyboard.
    wbMain->OnAllowFocusChange = [](TObject*, bool& Allow) { Allow = false; };
    wbHome = browser("wbHome", tsHome);
    wbCategory = browser("wbCategory", tsCategory);
    // The result, category and keyword pages are local pages filled with text from the network (and
    // templates named by language files): they read no local file and reach no address but the
    // service's. The welcome page is a local file that shows the service's news in a frame, so the
    // result view lets local pages reach the network, and the filter keeps that to the service.
    for (THostedWB* wb : {wbMain, wbCategory}) {
        if (QWebEngineView* view = wb->View(); view && view->page()) {
            QWebEngineSettings* settings = view->page()->settings();
            settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
            settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, wb == wbMain);
        }
        wb->RequestFilter = [this](const QUrl& url, bool mainFrame) { return LocalViewMayRequest(url, mainFrame); };
    }
    // The Hot Songs page is the service's, from the web, and reaches there what it likes; a page of
    // the program's own shown there (a "%EXEPATH%" address) follows the rule of the other views.
    wbHome->RequestFilter = [this](const QUrl& url, bool mainFrame) {
        return url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0 || LocalViewMayRequest(url, mainFrame);
    };
    // A Hot Songs page that does not come says so as a search does; the engine's error page would
    // speak of sites and error codes. A page with an HTTP status is the service's own answer.
    wbHome->OnNavigateError = [this](TObject*, QObject*, const QVariant& URL, int StatusCode, bool&) {
        if (StatusCode >= 0)
            return;
        const bool refused = !wbHome->RequestFilter(QUrl(URL.toString()), true);
        const String key = refused ? QStringLiteral("Text.PageRefused") : QStringLiteral("Text.SearchUnreachable");
        trace(QStringLiteral("Hot Songs not shown: ") + URL.toString() + QStringLiteral(" (") + String::number(StatusCode)
              + u')');
        wbHome->LoadFromWideString(RenderMessagePage(FSearch->Text(key), key));
    };
    // The category view is a list to click through, not text to select.
    TUserInterfaceOptions catOptions = wbCategory->UserInterfaceOptions();
    catOptions.Include(TUserInterfaceOption::DisableTextSelect);
    catOptions.Include(TUserInterfaceOption::DisableHelpMenu);
    wbCategory->SetUserInterfaceOptions(catOptions);

    // The advanced-search form.
    auto label = [this](const char* name, const char* caption, int left, int top) {
        auto* l = new TspSkinStdLabel(this);
        l->SetName(QString::fromLatin1(name));
        l->SetParent(tsAdv);
        l->SetCaption(QString::fromLatin1(caption));
        l->SetBounds(left, top, 90, 20);
        return l;
    };
    auto edit = [this](const char* name, int top) {
        auto* e = new TspSkinEdit(this);
        e->SetName(QString::fromLatin1(name));
        e->SetParent(tsAdv);
        e->SetBounds(150, top, 320, 24);
        e->OnKeyDown = [this](TObject*, int& Key, TShiftState) {
            if (Key == VK_RETURN) {
                Key = 0;
                btnAdvSearchClick(this);
            }
        };
        return e;
    };
    lblAdvTitle = label("lblAdvTitle", "Advanced Search", 40, 30);
    lblAdvTitle->SetWidth(300);
    lblAdvTitle->Font()->SetSize(14);
    lblAdvTitle->Font()->SetStyle(fsBold);
    // The heading keeps its own size and weight; the skin's label entry still gives its colour.
    lblAdvTitle->SetUseSkinFont(false);
    lblArtist = label("lblArtist", "Artist:", 50, 84);
    edtArtist = edit("edtArtist", 80);
    lblTitle = label("lblTitle", "Title:", 50, 124);
    edtTitle = edit("edtTitle", 120);
    lblAlbum = label("lblAlbum", "Album:", 50, 164);
    edtAlbum = edit("edtAlbum", 160);
    lblEdition = label("lblEdition", "Edition:", 50, 204);
    cbbEdition = new TspSkinComboBox(this);
    cbbEdition->SetName(QStringLiteral("cbbEdition"));
    cbbEdition->SetParent(tsAdv);
    cbbEdition->SetStyle(spcbFixedStyle);
    cbbEdition->SetBounds(150, 200, 200, 24);
    // Entry 0 adds no edition to the query; every other entry's text is added as it is shown.
    for (const String& e : BuiltInEditions())
        cbbEdition->Items()->Add(e);
    cbbEdition->OnClick = [this](TObject*) { FEditionIndex = cbbEdition->ItemIndex(); };
    // Enter searches from the edition box as from the fields; in the open list it picks the entry.
    cbbEdition->OnKeyDown = [this](TObject*, int& Key, TShiftState) {
        if (Key == VK_RETURN && !cbbEdition->IsPopupVisible()) {
            Key = 0;
            btnAdvSearchClick(this);
        }
    };
    btnAdvSearch = new TspSkinButton(this);
    btnAdvSearch->SetName(QStringLiteral("btnAdvSearch"));
    btnAdvSearch->SetParent(tsAdv);
    btnAdvSearch->SetTabStop(true);
    btnAdvSearch->SetCaption(QStringLiteral("Search MP3 Now!"));
    btnAdvSearch->SetBounds(150, 250, 150, 28);
    btnAdvSearch->OnClick = [this](TObject* s) { btnAdvSearchClick(s); };

    // What the search hands over.
    FSearch->SetTextSource([](const String& key, const String& def) {
        TCLEngine* engine = GetCLEngine();
        const String t = engine ? engine->GetAppString(key) : String();
        return t.isEmpty() ? def : t;
    });
    FSearch->OnNavigate = [this](TObject*, TCenterViewSearch::TSearchView v, const String& url) {
        showFile(viewOf(v), url);
    };
    FSearch->OnLoadHtml = [this](TObject*, TCenterViewSearch::TSearchView v, const String& html) {
        viewOf(v)->LoadFromWideString(html);
    };
    FSearch->OnShowPage = [this](TObject*, TCenterViewSearch::TSearchView v) {
        SetActivePage(v == TCenterViewSearch::svCategory ? tsCategory : tsResult);
    };
    FSearch->OnShowMessage = [](TObject*, const String& key, const String&) {
        if (TCLEngine* engine = GetCLEngine())
            engine->ShowMessageEx(key, {}, 0, mtInformation, MsgDlgBtn(mbOK), 0, false);
    };
    FSearch->OnExecResultScript = [this](TObject*, const String& code) { wbMain->ExecScript(code); };
    FSearch->OnSearchEvent = [this](TObject* s) {
        if (FOnSearchEvent)
            FOnSearchEvent(s);
    };

    // The texts come from the language store as the other windows' do: the translator applies the
    // language when the frame has been built and again after every language switch.
    // Only the texts the frame shows as captions: an edit's or a box's caption is what the user
    // typed or chose, and stays what it is.
    for (TControl* c : std::initializer_list<TControl*>{tsResult, tsHome, tsCategory, tsAdv, lblAdvTitle, lblArtist,
                                                        lblTitle, lblAlbum, lblEdition, btnAdvSearch})
        FBuiltInCaptions.append({c, c->Caption()});
    CLMultiLang1 = new TCLMultiLang(this);
    CLMultiLang1->SetName(QStringLiteral("CLMultiLang1"));
    CLMultiLang1->OnChangeLanguage = [this](TObject* s) { CLMultiLang1ChangeLanguage(s); };
    if (TCLEngine* engine = GetCLEngine())
        CLMultiLang1->SetLanguageData(engine->LanguageData());

    OnCreate = [this](TObject* s) { FormCreate(s); };
    Created();
}

const QStringList& TfrmCenterView::BuiltInEditions()
{
    static const QStringList editions{
        QStringLiteral("search all editions"), QStringLiteral("live edition"),  QStringLiteral("unplugged edition"),
        QStringLiteral("remix edition"),       QStringLiteral("cover edition"), QStringLiteral("piano edition"),
        QStringLiteral("guitar edition")};
    return editions;
}

void TfrmCenterView::CLMultiLang1ChangeLanguage(TObject*)
{
    const String section = CLMultiLang1->FormSection();
    String value;
    // A caption the language has no text for goes back to the one built, not to the language left.
    for (const auto& [component, caption] : FBuiltInCaptions)
        if (!CLMultiLang1->GetProp(section, component->Name(), QStringLiteral("Caption"), value))
            component->SetCaption(caption);

    // The list keeps its seven entries whatever the language holds: a line the language lacks or
    // leaves empty keeps its built-in text, lines beyond the seventh are not entries. The query
    // then uses the shown text of the chosen entry.
    const QStringList texts = CLMultiLang1->ListTexts(cbbEdition->Name(), BuiltInEditions());
    const int chosen = FEditionIndex;
    cbbEdition->Items()->Clear();
    for (const String& t : texts)
        cbbEdition->Items()->Add(t);
    cbbEdition->SetItemIndex(chosen);
}

TfrmCenterView::~TfrmCenterView()
{
    if (frmCenterView == this)
        frmCenterView = nullptr;
    delete FAppFilter;
    FAppFilter = nullptr;
}

namespace {

// A page's box type (the platform's message-box flags) as a kind and buttons of the skinned box.
TMsgDlgType BrowserBoxKind(Cardinal dwType)
{
    switch (dwType & 0xF0) {  // the icon bits of the box type
    case 0x10: return mtError;
    case 0x20: return mtConfirmation;
    case 0x30: return mtWarning;
    case 0x40: return mtInformation;
    default: return mtCustom;
    }
}

TMsgDlgButtons BrowserBoxButtons(Cardinal dwType)
{
    switch (dwType & 0xF) {  // the button bits; the answers are the box's modal results
    case 1: return mbOKCancel;
    case 2: return mbAbortRetryIgnore;
    case 3: return mbYesNoCancel;
    case 4: return MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo);
    case 5: return MsgDlgBtn(mbRetry) | MsgDlgBtn(mbCancel);
    default: return MsgDlgBtn(mbOK);
    }
}

} // namespace

void TfrmCenterView::setupBrowser(THostedWB* wb)
{
    TUserInterfaceOptions options = wb->UserInterfaceOptions();
    options.Include(TUserInterfaceOption::DontUse3DBorders);
    options.Include(TUserInterfaceOption::EnablesFormsAutoComplete);
    options.Include(TUserInterfaceOption::EnableThemes);
    wb->SetUserInterfaceOptions(options);
    wb->DisableCtrlShortcuts = QStringLiteral("N");
    wb->OnBeforeNavigate2 = [this, wb](TObject*, QObject*, QVariant& URL, QVariant&, QVariant&, QVariant&,
                                       QVariant&, bool& Cancel) {
        const String url = URL.toString();
        // Only a link of ours takes the user's input up: a page's own navigations leave it.
        const bool byUser = DecodeLink(url).Kind != TLinkInfo::lkNotOurs && takeUserInput(wb);
        Cancel = FSearch->wbMainBeforeNavigate2(url, wb == wbMain, byUser);
    };
    wb->OnRefresh = [this](TObject* s, int CmdID, bool& Cancel) { wbMainRefresh(s, CmdID, Cancel); };
    wb->OnTranslateAccelerator = [](TObject*, const THwbKeyMsg& msg, const QUuid&, Cardinal, bool& Done) {
        if (msg.message == WM_KEYDOWN && BrowserKeyBlocked(msg.VirtualKey, msg.Shift))
            Done = true;
    };
    // Second line of defence behind the message filter: the engine's own menu request.
    wb->OnShowContextMenu = [](TObject*, Cardinal, QPoint, QObject*, QObject*, HRESULT& Result) { Result = S_OK; };
    // A page's alert and confirm show in the program's skinned box.
    wb->OnShowMessage = [](TObject*, const String& text, const String& caption, Cardinal dwType, const String&,
                           Cardinal, HRESULT& result) -> HRESULT {
        TCLEngine* engine = GetCLEngine();
        if (!engine)
            return S_FALSE;
        TspSkinMessage* box = engine->MessageDlg();
        box->SetShowAgainFlag(false);
        result = box->MessageDlg2(text, caption, BrowserBoxKind(dwType), BrowserBoxButtons(dwType), 0);
        return S_OK;
    };
}


void TfrmCenterView::FormCreate(TObject*)
{
    ApplyMainSkinData(this);
    FAppFilter = new TRightClickFilter(this);
    qApp->installEventFilter(FAppFilter);
    FOnPageChanged = nullptr;
    FEditionIndex = 0;
    cbbEdition->SetItemIndex(0);
}

THostedWB* TfrmCenterView::viewOf(int aView) const
{
    return aView == TCenterViewSearch::svCategory ? wbCategory : wbMain;
}

bool TfrmCenterView::BrowserKeyBlocked(int aVirtualKey, unsigned aShift)
{
    if (aVirtualKey == kVkF5 || aVirtualKey == kVkBrowserRefresh || aVirtualKey == kVkBrowserBack
        || aVirtualKey == kVkBrowserForward)
        return true;
    if ((aShift & ssCtrl) && aVirtualKey == 'R')
        return true;
    if ((aShift & ssAlt) && (aVirtualKey == VK_LEFT || aVirtualKey == VK_RIGHT))
        return true;
    return false;
}

bool TfrmCenterView::ApplicationEvents1Message(QObject* aTarget, int aEventType, int aButton)
{
    if (aButton != int(Qt::RightButton))
        return false;
    auto* w = qobject_cast<QWidget*>(aTarget);
    if (!w)
        return false;
    for (THostedWB* wb : {wbHome, wbMain, wbCategory}) {
        if (!wb->HandleAllocated())
            continue;
        QWidget* h = wb->Handle();
        if (w == h || h->isAncestorOf(w)) {
            // Presses and double clicks are counted once each (the release and the menu request
            // that follow are only dropped).
            if (aEventType == QEvent::MouseButtonPress || aEventType == QEvent::MouseButtonDblClick)
                ++FDroppedRightClicks;
            return true;
        }
    }
    return false;
}

void TfrmCenterView::noteUserInput(QObject* aTarget)
{
    auto* w = qobject_cast<QWidget*>(aTarget);
    if (!w)
        return;
    for (THostedWB* wb : {wbHome, wbMain, wbCategory}) {
        if (!wb->HandleAllocated())
            continue;
        QWidget* h = wb->Handle();
        if (w == h || h->isAncestorOf(w)) {
            FUserInput[wb] = QDeadlineTimer(KUserInputMs);
            return;
        }
    }
}

bool TfrmCenterView::takeUserInput(THostedWB* aBrowser)
{
    const auto it = FUserInput.find(aBrowser);
    if (it == FUserInput.end())
        return false;
    const bool inTime = !it->hasExpired();
    FUserInput.erase(it);
    return inTime;
}

void TfrmCenterView::SetActivePage(TspSkinTabSheet* aPage)
{
    if (pcMain->ActivePage() == aPage)
        return;
    pcMain->SetActivePage(aPage);
    if (FOnPageChanged)
        FOnPageChanged(this, pcMain);
}

void TfrmCenterView::SetPageVisible(bool aVisible, TspSkinTabSheet* aPage)
{
    if (aPage)
        aPage->SetTabVisible(aVisible);
}

void TfrmCenterView::ShowResult() { SetActivePage(tsResult); }
void TfrmCenterView::ShowAdvSearch() { SetActivePage(tsAdv); }

void TfrmCenterView::ShowCategory() { FSearch->ShowCategory(); }

String TfrmCenterView::serviceURL(const String& aPage) const
{
    if (TCLEngine* engine = GetCLEngine())
        return engine->GetURL(aPage, false);
    return GetCLSettings()->GetSettingString(QStringLiteral("URL.") + aPage);
}

bool TfrmCenterView::LocalViewMayRequest(const QUrl& aUrl, bool aMainFrame) const
{
    const QString scheme = aUrl.scheme().toLower();
    if (scheme == QLatin1String("data") || scheme == QLatin1String("about") || scheme == QLatin1String("blob")
        || scheme == QLatin1String("xqv"))
        return true;
    if (scheme == QLatin1String("file")) {
        // A page of the program's own: the rule for the pages handed to the desktop, a file inside
        // the program folder once every link and ".." is resolved; what such a page loads comes
        // from inside res/.
        const String folder = FSearch->ProgramPath() + (aMainFrame ? String() : QStringLiteral("res"));
        if (!Shell::DesktopTarget(aUrl.toString(QUrl::FullyEncoded), folder).isEmpty())
            return true;
        trace(QStringLiteral("Local page refused: ") + aUrl.toString());
        return false;
    }
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString search = GetCLSettings()->GetSettingString(QStringLiteral("SearchKeyURL"));
    for (const String& service : {search, serviceURL(QStringLiteral("InfoURL")), serviceURL(QStringLiteral("HomeURL"))}) {
        const QUrl s(service);
        if (s.isValid() && !s.host().isEmpty() && s.scheme().compare(scheme, Qt::CaseInsensitive) == 0
            && s.host().compare(aUrl.host(), Qt::CaseInsensitive) == 0
            && s.port(scheme == QLatin1String("https") ? 443 : 80) == aUrl.port(scheme == QLatin1String("https") ? 443 : 80))
            return true;
    }
    trace(QStringLiteral("Request refused: ") + aUrl.toString());
    return false;
}

String TfrmCenterView::WelcomeURL() const
{
    // The service address follows the "?" as plain text; the page reads it from its query.
    return FSearch->ProgramPath() + QStringLiteral("res/welcome.html?") + serviceURL(QStringLiteral("InfoURL"));
}

String TfrmCenterView::HotSongsURL() const
{
    return serviceURL(QStringLiteral("HomeURL")) + QLatin1Char('#') + serviceURL(QStringLiteral("InfoURL"));
}

void TfrmCenterView::ShowWelcome()
{
    SetActivePage(tsResult);
    wbMain->Navigate(WelcomeURL());
}

void TfrmCenterView::ShowHotSongs()
{
    SetActivePage(tsHome);
    wbHome->Navigate(HotSongsURL());
}

void TfrmCenterView::ShowLoading() { showFile(wbMain, FSearch->LoadingPage()); }

void TfrmCenterView::showFile(THostedWB* aView, const String& aFileName)
{
    // The program's own page goes in from memory: a navigation to the file keeps the main thread
    // busy for some 10 ms (the engine's file load and the new document's commit), which the
    // search's answer then waits for. A file that cannot be read is navigated to, so the engine
    // says what is wrong with it.
    if (aView->LoadFromFile(aFileName) != S_OK)
        aView->Navigate(aFileName);
}

void TfrmCenterView::SearchKeyword(const String& aKeyword, int aPage) { FSearch->SearchKeyword(aKeyword, aPage); }

void TfrmCenterView::pcMainChange(TObject*)
{
    if (pcMain->ActivePage() == tsCategory)
        ShowCategory();
    else if (pcMain->ActivePage() == tsHome)
        ShowHotSongs();
}

void TfrmCenterView::wbMainRefresh(TObject*, int, bool& Cancel) { Cancel = false; }

void TfrmCenterView::btnAdvSearchClick(TObject*)
{
    FSearch->AdvancedSearch(edtArtist->Text(), edtTitle->Text(), edtAlbum->Text(), cbbEdition->ItemIndex(),
                            cbbEdition->Text());
}
