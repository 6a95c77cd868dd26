#include "app/core/CenterViewSearch.h"

#include "app/core/HtmlText.h"
#include "app/core/PageRender.h"
#include "framework/core/CLSettings.h"
#include "framework/core/DebugTrace.h"
#include "framework/core/ServiceLimits.h"
#include "framework/core/SingleDownloader.h"
#include "framework/core/uCommonFunc.h"
#include "platform/rtl/Convert.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/FloatingPoint.h"

#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include <algorithm>


namespace {
void trace(const String& aMsg) { GetDebugTracer()->LogMsgWithTag(aMsg, QStringLiteral("CenterView")); }


struct BuiltInTextEntry {
    const char* key;
    const char* text;
};
const BuiltInTextEntry kBuiltInTexts[] = {
    {"Tpl.ResultFile", "res\\result_en.html"},
    {"Tpl.CategoryFile", "res\\categories_en.html"},
    {"Tpl.KeywordListFile", "res\\keywordlist_en.html"},
    {"Text.BlankKeyWord", "Title/Artist/Album"},
    {"Text.AdvanceSearch", "Advance Search:"},
    {"MsgBox.NoEnterKeyword", "Please enter the keyword."},
    {"MsgBox.NoEnterAdvKeywords", "Please enter one of Artist, Title, Album or Edition sections at least."},
    {"MsgBox.InfoGetting", "Please wait a minute for downloading searching info."},
    {"Text.SearchUnreachable", "The search service could not be reached. Check the connection and try again."},
    {"Text.SearchFailed", "The search failed: the service's answer could not be used. Try again later."},
    {"Text.SearchTooSlow", "The search was stopped: reading the service's answer took too long."},
    {"Text.SearchStalled", "The search service stopped answering: nothing usable came for 15 seconds. Try again later."},
    {"Text.SearchEmpty", "The search service answered nothing. Try again later."},
    {"Text.SearchTooLarge", "The search failed: the service's answer grew past {1}, more than any search page."},
    {"Text.SearchPattern", "The search failed: the setting \"{1}\" holds a pattern that does not compile or takes too long."},
    {"Text.SearchStopped", "The search was stopped."},
    {"Text.CategoryFailed", "The keywords of this category could not be loaded. Try again later."},
    {"Text.PageRefused", "This page is not shown: it is neither on the web nor a page inside the program's folder."},
};

String listValue(const TStrings* list, const char* name) { return list->Values(String::fromLatin1(name)); }
}  // namespace

TLinkInfo DecodeLink(const String& aURL)
{
    TLinkInfo link;
    if (!aURL.startsWith(QLatin1String("xqv:"), Qt::CaseInsensitive))
        return link;
    TStringList values;
    ParseQueryString(aURL, &values, true);
    const String action = listValue(&values, "ACTION");
    auto is = [&action](const char* word) { return action.compare(QLatin1String(word), Qt::CaseInsensitive) == 0; };

    if (is("Categories")) {
        link.Kind = TLinkInfo::lkCategories;
        link.CategoryID = StrToIntDef(listValue(&values, "CATEGORYID"), -1);
        link.CategoryPage = StrToIntDef(listValue(&values, "CATEGORYPAGE"), 1);
        return link;
    }
    if (is("Category")) {
        link.Kind = TLinkInfo::lkCategory;
        return link;
    }
    if (is("Stop")) {
        link.Kind = TLinkInfo::lkStop;
        return link;
    }
    link.Kind = TLinkInfo::lkAction;
    TUrlInfo& info = link.Info;
    if (is("Play")) {
        info.Action = UA_PLAY;
        link.HasPID = true;
        link.PID = StrToIntDef(listValue(&values, "PID"), 0);
    } else if (is("Download")) {
        info.Action = UA_DOWNLOAD;
    } else if (is("FlipPage")) {
        info.Action = UA_FLIPPAGE;
    } else if (is("Search")) {
        info.Action = UA_SEARCH;
        link.HasKeyword = true;
        // The value is already decoded from percent-encoded UTF-8, as the pages write keywords.
        link.Keyword = listValue(&values, "KEYWORD");
    }
    const String id = listValue(&values, "ID");
    if (!id.isEmpty())
        info.Id = id;
    const String length = listValue(&values, "LONG");
    if (!length.isEmpty())
        info.Long = StrToIntDef(length, 0);
    // Titles travel URL-encoded twice (MakeTitleURL); the second layer is UTF-8 too, so titles in
    // any script reach file names and tags. A second layer that does not decode is skipped. The
    // title is the text the page showed (the scraper decoded its references once): decoding it
    // again would turn a shown "&amp;" into "&".
    String title;
    if (URLDecodeValue(listValue(&values, "TITLE"), title))
        info.Title = title;
    const String page = listValue(&values, "PAGE");
    if (!page.isEmpty())
        info.Page = StrToIntDef(page, 0);
    info.PId = StrToIntDef(listValue(&values, "PID"), 0);
    return link;
}

TCenterViewSearch::TCenterViewSearch(TComponent* AOwner, TCurrentInfo* aCurrentInfo)
    : TComponent(AOwner), FCurrentInfo(aCurrentInfo), FRandom(DefaultRandomDigit()), FProgramPath(GetAppPath())
{
    FsdYoutube = new TSingleDownloader(this);
    FsdYoutube->SetName(QStringLiteral("sdYoutube"));
    FsdYouTubeCategory = new TSingleDownloader(this);
    FsdYouTubeCategory->SetName(QStringLiteral("sdYouTubeCategory"));
    // The third request of the view, decoding in the system code page: no search or page of the
    // view starts it.
    FsdSearch = new TSingleDownloader(this);
    FsdSearch->SetName(QStringLiteral("sdSearch"));
    for (TSingleDownloader* sd : {FsdYoutube, FsdYouTubeCategory, FsdSearch}) {
        sd->SetAcceptTypes(QStringLiteral("*/*"));
        sd->SetUseCache(false);
        sd->SetWaitThread(false);
        sd->SetHttpCharset(sd == FsdSearch ? KAnsi : KUTF8);
    }
    // A stalled service is reported in seconds, not after the connection's two minutes.
    SetStallLimit(KServiceStallSeconds, KServiceMinBytesPerSecond);
    FsdYoutube->OnDoneString = [this](TObject* s, const String& r) { sdYoutubeDoneString(s, r); };
    FsdYoutube->OnError = [this](TObject* s) { searchFailed(s); };
    FsdYouTubeCategory->OnDoneString = [this](TObject* s, const String& r) { sdYouTubeCategoryDoneString(s, r); };
    FsdYouTubeCategory->OnError = [this](TObject* s) { categoryFailed(s); };
    FScrapePool = new QThreadPool(this);
    FScrapePool->setMaxThreadCount(1);
}

TCenterViewSearch::~TCenterViewSearch()
{
    // A transfer still running must not call back into a half-destroyed object.
    FsdYoutube->Abort();
    FsdYouTubeCategory->Abort();
    // A scrape still running reads nothing of ours, but must end before the object does; it stops
    // before its next match.
    cancelScrape(FResultScrape);
    cancelScrape(FCategoryScrape);
    FScrapePool->waitForDone();
    delete FCategoryResult;
}

String TCenterViewSearch::BuiltInText(const String& aKey)
{
    for (const BuiltInTextEntry& t : kBuiltInTexts) {
        if (aKey == QLatin1String(t.key))
            return String::fromUtf8(t.text);
    }
    return String();
}

String TCenterViewSearch::Text(const String& aKey) const
{
    const String builtIn = BuiltInText(aKey);
    return FTextSource ? FTextSource(aKey, builtIn) : builtIn;
}

void TCenterViewSearch::SetProgramPath(const String& aPath) { FProgramPath = NormalizeFolderPath(aPath); }

String TCenterViewSearch::LoadingPage() const { return FProgramPath + QStringLiteral("res/loading.html"); }

namespace {
// A template name ("res\\result_en.html") as a file inside the program folder's res/, or "" when the
// name could reach anything else: an absolute path, a ".." step, or a link that leads out of res/.
String templateInsideRes(const String& aProgramPath, const String& aName)
{
    const String name = SlashesToBackslashes(aName);
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(u':'))
        return String();
    const QStringList steps = name.split(u'/');
    if (steps.size() < 2 || steps.first() != QLatin1String("res") || steps.contains(QStringLiteral("..")))
        return String();
    const String file = aProgramPath + name;
    const QFileInfo info(file);
    if (!info.exists())
        return file;  // reads nothing; rendering reports the missing template
    const String resDir = QFileInfo(aProgramPath + QStringLiteral("res")).canonicalFilePath();
    const String real = info.canonicalFilePath();
    if (resDir.isEmpty() || !real.startsWith(resDir + u'/') || !info.isFile())
        return String();
    return file;
}
}  // namespace

String TCenterViewSearch::TemplateFile(const String& aTextKey) const
{
    const String name = Text(aTextKey);
    String file = templateInsideRes(FProgramPath, name);
    if (file.isEmpty()) {
        // A language file or setting names a file outside res/: the shipped template is used.
        trace(QStringLiteral("Template name refused: ") + aTextKey + QStringLiteral("=") + name);
        file = templateInsideRes(FProgramPath, BuiltInText(aTextKey));
    }
    return file;
}

void TCenterViewSearch::showMessage(const String& aKey)
{
    if (OnShowMessage)
        OnShowMessage(this, aKey, Text(aKey));
}

void TCenterViewSearch::navigate(TSearchView aView, const String& aURL)
{
    if (OnNavigate)
        OnNavigate(this, aView, aURL);
}

void TCenterViewSearch::loadHtml(TSearchView aView, const String& aHtml)
{
    if (OnLoadHtml)
        OnLoadHtml(this, aView, aHtml);
}

// ---- searching ----

void TCenterViewSearch::SearchKeyword(const String& aKeyword, int aPage)
{
    if (aKeyword.isEmpty() || aKeyword == Text(QStringLiteral("Text.BlankKeyWord"))) {
        showMessage(QStringLiteral("MsgBox.NoEnterKeyword"));
        return;
    }
    if (!FCurrentInfo->GetQVInfo()) {
        showMessage(QStringLiteral("MsgBox.InfoGetting"));
        return;
    }
    if (OnSetKeyword)
        OnSetKeyword(this, aKeyword);
    String keyword = aKeyword;
    const String prefix = Text(QStringLiteral("Text.AdvanceSearch"));
    if (!prefix.isEmpty())
        keyword.remove(prefix, Qt::CaseSensitive);
    FCurrentInfo->Keyword = keyword;
    FCurrentInfo->PID = -1;
    FCurrentInfo->PreviewAlone = false;
    FCurrentInfo->Page = aPage;
    ShowSearch(FCurrentInfo->Keyword, FCurrentInfo->Page);
    // Written (durably) while the request is out: the service's answer is taken on this thread only
    // after this returns, so the history still comes before the results.
    if (OnAddKeywordHistory)
        OnAddKeywordHistory(this, aKeyword);
    if (OnShowPage)
        OnShowPage(this, svResult);
}

String TCenterViewSearch::AdvancedSearchText(const String& aArtist, const String& aTitle, const String& aAlbum,
                                             int aEditionIndex, const String& aEditionText)
{
    String text;
    for (const String& field : {aArtist, aTitle, aAlbum}) {
        if (!field.isEmpty())
            text += field + u' ';
    }
    if (aEditionIndex > 0)
        text += aEditionText + u' ';
    return text;
}

bool TCenterViewSearch::AdvancedSearch(const String& aArtist, const String& aTitle, const String& aAlbum,
                                       int aEditionIndex, const String& aEditionText)
{
    if (aArtist.isEmpty() && aTitle.isEmpty() && aAlbum.isEmpty() && aEditionIndex <= 0) {
        showMessage(QStringLiteral("MsgBox.NoEnterAdvKeywords"));
        return false;
    }
    SearchKeyword(Text(QStringLiteral("Text.AdvanceSearch"))
                      + AdvancedSearchText(aArtist, aTitle, aAlbum, aEditionIndex, aEditionText),
                  1);
    return true;
}

void TCenterViewSearch::ShowSearch(const String& aKeyword, int aPage)
{
    if (OnSearchEvent)
        OnSearchEvent(this);
    navigate(svResult, LoadingPage());
    if (FCurrentInfo->QVInfo->Count() == 0)
        return;
    TStringList request;
    request.Assign(FCurrentInfo->QVInfo);
    request.SetValues(QStringLiteral("SearchKeyURL"), listValue(&request, "SearchKeyURL") + URLEncodeUtf8(aKeyword));
    request.SetValues(QStringLiteral("Page"), String::number(aPage > 0 ? aPage : 1));
    request.SetValues(QStringLiteral("SearchKey"), aKeyword);
    FetchSearch(&request);
}

void TCenterViewSearch::FetchSearch(const TStrings* aRequest)
{
    if (!FSearchResult)
        FSearchResult = std::make_shared<TStringList>();
    // The lines are copied, not re-read from text, so a keyword holding a line break cannot add
    // lines of its own to the result list.
    FSearchResult->Clear();
    for (int i = 0; i < aRequest->Count(); ++i)
        FSearchResult->Add(aRequest->Strings(i));
    const String url = listValue(FSearchResult.get(), "SearchKeyURL");
    if (url.isEmpty())
        return;
    const String page = listValue(FSearchResult.get(), "Page");
    // An earlier search still in flight is dropped: its answer would render into this one's list.
    FsdYoutube->Abort();
    cancelScrape(FResultScrape);
    FsdYoutube->SetURL(page.isEmpty() ? url : url + QStringLiteral("&page=") + page);
    FsdYoutube->GetString();
}

void TCenterViewSearch::SetStallLimit(int aSeconds, int aMinBytesPerSecond)
{
    for (TSingleDownloader* sd : {FsdYoutube, FsdYouTubeCategory})
        sd->SetStallLimit(aSeconds, aMinBytesPerSecond);
}

void TCenterViewSearch::StopRequests()
{
    const bool searching = FsdYoutube->Busy() || FResultScrape.Cancel;
    const bool category = FsdYouTubeCategory->Busy() || FCategoryScrape.Cancel;
    FsdYoutube->Abort();
    FsdYouTubeCategory->Abort();
    cancelScrape(FResultScrape);
    cancelScrape(FCategoryScrape);
    if (searching) {
        trace(QStringLiteral("Search stopped by the user"));
        showFailure(svResult, QStringLiteral("Text.SearchStopped"));
    }
    if (category)
        showFailure(svCategory, QStringLiteral("Text.CategoryFailed"));
}

void TCenterViewSearch::sdYoutubeDoneString(TObject* /*Sender*/, const String& strResult)
{
    if (!FCurrentInfo->GetQVInfo()) {
        showMessage(QStringLiteral("MsgBox.InfoGetting"));
        return;
    }
    if (!FSearchResult)
        FSearchResult = std::make_shared<TStringList>();
    if (QStringView(strResult).trimmed().isEmpty()) {
        // Nothing but blanks: not a page without songs, a service that said nothing.
        trace(QStringLiteral("Search page empty: ") + FsdYoutube->URL());
        showFailure(svResult, QStringLiteral("Text.SearchEmpty"));
        return;
    }
    // Patterns come from the settings, which the network may set: the scrape runs on a worker with
    // a budget, so a pattern that backtracks without end never holds the window.
    // The page is rendered on the same worker from the list as it will be (the request lines, then
    // the scraped ones): a large answer's page takes the window hundreds of milliseconds to build.
    const TResultPatterns patterns = TResultPatterns::FromSettings();
    const TRandomDigit random = FRandom;
    QStringList request;
    for (int i = 0; i < FSearchResult->Count(); ++i)
        request << FSearchResult->Strings(i);
    const String templateFile = TemplateFile(QStringLiteral("Tpl.ResultFile"));
    const String programPath = FProgramPath;
    const int page = FCurrentInfo->Page;
    QThread* home = thread();
    startScrape(FResultScrape,
                [strResult, patterns, random, request, templateFile, programPath, page, home](
                    TStrings* lines, const TScrapeBudget& budget, TScrapeOutcome& outcome) {
                    ScrapeResultPage(strResult, patterns, lines, random, budget);
                    auto list = std::make_shared<TStringList>();
                    list->BeginUpdate();
                    for (const String& line : request)
                        list->Add(line);
                    for (int i = 0; i < lines->Count(); ++i)
                        list->Add(lines->Strings(i));
                    list->EndUpdate();
                    try {
                        outcome.Html = RenderResultPage(templateFile, list.get(), programPath, page);
                        outcome.Rendered = true;
                    } catch (const Exception& e) {
                        outcome.RenderError = e.Message();
                    }
                    list->moveToThread(home);
                    outcome.List = std::move(list);
                },
                [this](const TScrapeOutcome& outcome) { resultScraped(outcome); });
}

void TCenterViewSearch::resultScraped(const TScrapeOutcome& aOutcome)
{
    if (aOutcome.Failure != sfNone) {
        trace(QStringLiteral("Result page not scraped: ") + aOutcome.Setting + u' ' + aOutcome.Reason);
        if (aOutcome.Failure == sfPattern)
            showFailure(svResult, QStringLiteral("Text.SearchPattern"), aOutcome.Setting);
        else
            showFailure(svResult, aOutcome.Failure == sfTooSlow ? QStringLiteral("Text.SearchTooSlow")
                                                                : QStringLiteral("Text.SearchFailed"));
        return;
    }
    // The request lines the list held are the worker's list's first lines.
    FSearchResult = aOutcome.List;
    if (!aOutcome.Rendered) {
        // A missing template: the view keeps what it shows.
        trace(QStringLiteral("Result page not rendered: ") + aOutcome.RenderError);
        return;
    }
    // The download states of the page's songs are carried by the page itself, so they hold
    // whenever and however often the page loads. A "<" can stand only inside the script's strings
    // (the ids): written as an escape there, no text of the service ends the script element or
    // opens a comment in it.
    if (OnResultPageScript)
        if (String script = OnResultPageScript(FSearchResult.get()); !script.isEmpty()) {
            script.replace(u'<', QLatin1String("\\u003c"));
            loadHtml(svResult, aOutcome.Html + QStringLiteral("<script>") + script + QStringLiteral("</script>\n"));
            return;
        }
    loadHtml(svResult, aOutcome.Html);
}

void TCenterViewSearch::searchFailed(TObject* /*Sender*/)
{
    // The loading page does not stay: the page says what went wrong, the trace why.
    trace(QStringLiteral("Search page not fetched: ") + FsdYoutube->URL() + QStringLiteral(" (")
          + FsdYoutube->LastError() + u')');
    // Stalled (no connection, or an answer that stopped or crept): said so; an answer without a
    // body: the service said nothing; an answer that grew past any page's size (one that never
    // ends): said so, with that size; another answer (an error status, a body that does not
    // decode): the search failed; no answer at all: the service could not be reached.
    if (FsdYoutube->LastTimedOut())
        showFailure(svResult, QStringLiteral("Text.SearchStalled"));
    else if (FsdYoutube->LastEmptyBody() && FsdYoutube->LastStatusCode() < 400)
        showFailure(svResult, QStringLiteral("Text.SearchEmpty"));
    else if (FsdYoutube->LastTooLarge())
        showFailure(svResult, QStringLiteral("Text.SearchTooLarge"), MegabytesText(FsdYoutube->MaxTextBytes()));
    else if (FsdYoutube->LastDecodeFailed() || FsdYoutube->LastStatusCode() > 0)
        showFailure(svResult, QStringLiteral("Text.SearchFailed"));
    else
        showFailure(svResult, QStringLiteral("Text.SearchUnreachable"));
}

void TCenterViewSearch::showFailure(TSearchView aView, const String& aTextKey, const String& aValue)
{
    loadHtml(aView, RenderMessagePage(FormatBraces(Text(aTextKey), QStringList{aValue}), aTextKey));
}

void TCenterViewSearch::cancelScrape(TScrapeSlot& aSlot)
{
    ++aSlot.Serial;
    if (aSlot.Cancel)
        aSlot.Cancel->store(true);
    aSlot.Cancel.reset();
}

void TCenterViewSearch::startScrape(TScrapeSlot& aSlot, TScrapeWork aWork,
                                    std::function<void(const TScrapeOutcome&)> aDone)
{
    cancelScrape(aSlot);
    const quint64 serial = aSlot.Serial;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    aSlot.Cancel = cancel;
    TScrapeSlot* slot = &aSlot;
    const qint64 budgetMs = FScrapeBudgetMs;
    FScrapePool->start([this, slot, serial, cancel, budgetMs, work = std::move(aWork), done = std::move(aDone)] {
        TScrapeBudget budget;
        budget.TimeMs = budgetMs;
        budget.Cancel = cancel.get();
        TScrapeOutcome outcome;
        TStringList lines;
        try {
            work(&lines, budget, outcome);
        } catch (const EScrapeBudgetSpent& e) {
            outcome.Failure = sfTooSlow;
            outcome.Reason = e.Message();
        } catch (const EScrapePatternError& e) {
            outcome.Failure = sfPattern;
            outcome.Reason = e.Message();
            outcome.Setting = e.Setting;
        } catch (const Exception& e) {
            // Any other failure of the scrape.
            outcome.Failure = sfFailed;
            outcome.Reason = e.Message();
        }
        if (cancel->load())
            return;
        for (int i = 0; i < lines.Count(); ++i)
            outcome.Lines << lines.Strings(i);
        QMetaObject::invokeMethod(
            this,
            [slot, serial, outcome = std::move(outcome), done] {
                // Overtaken by a later fetch: its answer is the one that renders.
                if (slot->Serial != serial)
                    return;
                slot->Cancel.reset();  // no scrape under way any more
                done(outcome);
            },
            Qt::QueuedConnection);
    });
}

// ---- categories ----

void TCenterViewSearch::loadCategories()
{
    TCLSettings* s = GetCLSettings();
    delete FCategoryResult;
    FCategoryResult = new TStringList;
    const String countText = s->GetSettingString(QStringLiteral("categories_count"));
    // A stored count from before replies were checked builds no more than a page shows.
    const int count = std::clamp(StrToIntDef(countText, 0), 0, KMaxServiceCategories);
    FCategoryResult->SetValues(QStringLiteral("categories_count"), String::number(count));
    for (int i = 0; i < count; ++i) {
        const String n = String::number(i);
        FCategoryResult->SetValues(n + QStringLiteral("_name"), s->GetSettingString(QStringLiteral("c_") + n + QStringLiteral("_name")));
        FCategoryResult->SetValues(n + QStringLiteral("_url"), s->GetSettingString(QStringLiteral("c_") + n + QStringLiteral("_url")));
    }
}

void TCenterViewSearch::ShowCategory()
{
    loadCategories();
    try {
        loadHtml(svCategory, RenderCategories(FCategoryResult));
    } catch (const Exception& e) {
        trace(QStringLiteral("Category page not rendered: ") + e.Message());
        return;
    }
    if (OnShowPage)
        OnShowPage(this, svCategory);
}

bool TCenterViewSearch::ShowCategoryPage(int aCategoryID, int aCategoryPage)
{
    // The hot-songs page shares the link handler: its "Categories" links may come before the list
    // was shown, which is then read from the settings first. A category the settings do not have
    // requests nothing.
    if (!FCategoryResult)
        loadCategories();
    const String url = FCategoryResult->Values(String::number(aCategoryID) + QStringLiteral("_url"));
    if (url.isEmpty())
        return false;
    navigate(svCategory, LoadingPage());
    // The link may come from another page (the hot-songs page): the keywords show on the category
    // page, which comes to the front with its loading page.
    if (OnShowPage)
        OnShowPage(this, svCategory);
    FCategoryID = aCategoryID;
    FCategoryPage = aCategoryPage;
    FsdYouTubeCategory->Abort();
    cancelScrape(FCategoryScrape);
    FsdYouTubeCategory->SetURL(url + QStringLiteral("&p=") + String::number(aCategoryPage));
    FsdYouTubeCategory->GetString();
    return true;
}

void TCenterViewSearch::sdYouTubeCategoryDoneString(TObject* /*Sender*/, const String& strResult)
{
    if (!FCategoryResult)
        return;
    const TCategoryPatterns patterns = TCategoryPatterns::FromSettings();
    startScrape(FCategoryScrape, [strResult, patterns](TStrings* lines, const TScrapeBudget& budget, TScrapeOutcome&) {
        const int n = ScrapeCategoryPage(strResult, patterns, lines, budget);
        lines->Add(QStringLiteral("KEYWORD_COUNT=") + String::number(n));
    }, [this](const TScrapeOutcome& outcome) { categoryScraped(outcome); });
}

void TCenterViewSearch::categoryScraped(const TScrapeOutcome& aOutcome)
{
    if (!FCategoryResult)
        return;
    if (aOutcome.Failure != sfNone) {
        trace(QStringLiteral("Category page not scraped: ") + aOutcome.Setting + u' ' + aOutcome.Reason);
        if (aOutcome.Failure == sfPattern)
            showFailure(svCategory, QStringLiteral("Text.SearchPattern"), aOutcome.Setting);
        else
            showFailure(svCategory, QStringLiteral("Text.CategoryFailed"));
        return;
    }
    for (const String& line : aOutcome.Lines) {
        const qsizetype eq = line.indexOf(u'=');
        FCategoryResult->SetValues(line.left(eq), line.mid(eq + 1));
    }
    try {
        loadHtml(svCategory, RenderKeywordList(FCategoryResult));
    } catch (const Exception& e) {
        trace(QStringLiteral("Keyword list not rendered: ") + e.Message());
    }
}

void TCenterViewSearch::categoryFailed(TObject* /*Sender*/)
{
    trace(QStringLiteral("Category page not fetched: ") + FsdYouTubeCategory->URL() + QStringLiteral(" (")
          + FsdYouTubeCategory->LastError() + u')');
    showFailure(svCategory, QStringLiteral("Text.CategoryFailed"));
}

// ---- rendering ----

String TCenterViewSearch::RenderResults(TStrings* aSearchResult)
{
    return RenderResultPage(TemplateFile(QStringLiteral("Tpl.ResultFile")), aSearchResult, FProgramPath, FCurrentInfo->Page);
}

String TCenterViewSearch::RenderCategories(TStrings* aCategories)
{
    return RenderCategoryPage(TemplateFile(QStringLiteral("Tpl.CategoryFile")), aCategories, FProgramPath);
}

String TCenterViewSearch::RenderKeywordList(TStrings* aCategories)
{
    TCLSettings* s = GetCLSettings();
    return RenderKeywordListPage(TemplateFile(QStringLiteral("Tpl.KeywordListFile")), aCategories, FCategoryID,
                                 FCategoryPage,
                                 std::clamp(s->GetSettingInteger(QStringLiteral("c_pages")), 0, KMaxServiceCategoryPages),
                                 s->GetSettingString(QStringLiteral("c_pagetitle")));
}

// ---- links ----

bool TCenterViewSearch::wbMainBeforeNavigate2(const String& aURL, bool aFromResultPage, bool aByUser)
{
    // The browser engine may leave floating-point exceptions unmasked: every navigation event
    // masks them again.
    MaskFloatingPointExceptions();
    const TLinkInfo link = DecodeLink(aURL);
    if (link.Kind == TLinkInfo::lkNotOurs)
        return false;
    // A page's script (the service's Hot Songs page, say) would search, download or stop for the
    // user, as often as it likes.
    if (!aByUser) {
        ++FRefusedLinks;
        trace(QStringLiteral("Link refused, no click or key of the user's led to it: ") + aURL.left(256));
        return true;
    }
    switch (link.Kind) {
    case TLinkInfo::lkNotOurs:
        return false;
    case TLinkInfo::lkCategory:
        ShowCategory();
        return true;
    case TLinkInfo::lkCategories:
        ShowCategoryPage(link.CategoryID, link.CategoryPage);
        return true;
    case TLinkInfo::lkStop:
        StopRequests();
        return true;
    case TLinkInfo::lkAction:
        break;
    }
    if (link.HasPID)
        FCurrentInfo->PID = link.PID;
    // A preview of another page's song (Hot Songs) is not a place in the result list: the player
    // must not go on from it into a list the user no longer sees.
    if (link.Info.Action == UA_PLAY)
        FCurrentInfo->PreviewAlone = !aFromResultPage;
    if (link.HasKeyword)
        FCurrentInfo->Keyword = link.Keyword;
    TUrlInfo info = link.Info;
    info.SC_Key = FCurrentInfo->Keyword;
    return DoUrlAction(info);
}

bool TCenterViewSearch::DoUrlAction(const TUrlInfo& aInfo)
{
    FCurrentInfo->URLInfo = aInfo;
    switch (aInfo.Action) {
    case UA_NONE:
        return false;
    case UA_PLAY:
        if (OnPlay)
            OnPlay(this, aInfo);
        // A preview from another page marks no entry of the result page (-1 is none).
        if (OnExecResultScript)
            OnExecResultScript(this, QStringLiteral("ShowIcon(")
                                         + String::number(FCurrentInfo->PreviewAlone ? -1 : aInfo.PId)
                                         + QStringLiteral(");"));
        break;
    case UA_DOWNLOAD:
        if (OnDownload)
            OnDownload(this, aInfo);
        break;
    case UA_FLIPPAGE:
        SearchKeyword(FCurrentInfo->Keyword, aInfo.Page);
        break;
    case UA_SEARCH:
        if (OnSetKeyword)
            OnSetKeyword(this, FCurrentInfo->Keyword);
        SearchKeyword(FCurrentInfo->Keyword, 1);
        break;
    }
    return true;
}
