#pragma once
// The window-free part of the central view: starting searches, fetching the search and category
// pages through single requests, scraping them, rendering the result, category and keyword-list
// pages, and turning clicks on "xqv:" links into actions. The view window owns one, forwards its
// browsers' navigations to wbMainBeforeNavigate2 and shows what the events hand it.
#include "app/core/uQVDef.h"
#include "app/core/ResultScraper.h"
#include "platform/rtl/Classes.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QThreadPool;
class TSingleDownloader;
class TStringList;

// What an "xqv:" link asks for, decoded but not yet acted on.
struct TLinkInfo {
    enum TKind {
        lkNotOurs,     // another scheme: the browser navigates
        lkAction,      // Play, Download, FlipPage, Search, or an unknown action (UA_NONE)
        lkCategories,  // a keyword list page of one category
        lkCategory,    // the category list
        lkStop,        // "Stop" on the loading page: the requests under way end
    };
    TKind Kind = lkNotOurs;
    TUrlInfo Info;            // lkAction: the record (SC_Key is filled in by the handler)
    bool HasPID = false;      // "Play": the current preview position changes
    int PID = 0;
    bool HasKeyword = false;  // "Search": the current keyword changes
    String Keyword;
    int CategoryID = -1;      // lkCategories: -1 when not a number
    int CategoryPage = 1;     // lkCategories: 1 when not a number
};

// Decodes a link: "xqv:" (any case) then name=value pairs, values URL-decoded as UTF-8; ACTION is
// compared without regard to case; TITLE is decoded a second time and then its character references.
TLinkInfo DecodeLink(const String& aURL);

class TCenterViewSearch : public TComponent {
    Q_OBJECT
public:
    enum TSearchView { svResult, svCategory };

    using TNavigateEvent = std::function<void(TObject* Sender, TSearchView aView, const String& aURL)>;
    using THtmlEvent = std::function<void(TObject* Sender, TSearchView aView, const String& aHtml)>;
    using TViewEvent = std::function<void(TObject* Sender, TSearchView aView)>;
    using TTextEvent = std::function<void(TObject* Sender, const String& aText)>;
    using TMessageEvent = std::function<void(TObject* Sender, const String& aKey, const String& aText)>;
    using TUrlInfoEvent = std::function<void(TObject* Sender, const TUrlInfo& aInfo)>;
    // Language texts of section [AppRes]; aDefault is the built-in English text.
    using TTextSource = std::function<String(const String& aKey, const String& aDefault)>;

    TCenterViewSearch(TComponent* AOwner, TCurrentInfo* aCurrentInfo);
    ~TCenterViewSearch() override;

    // Texts: the language store once wired, the built-in English values until then.
    void SetTextSource(TTextSource aSource) { FTextSource = std::move(aSource); }
    String Text(const String& aKey) const;
    static String BuiltInText(const String& aKey);

    // Program folder with its trailing "/" (default: the executable's folder).
    String ProgramPath() const { return FProgramPath; }
    void SetProgramPath(const String& aPath);
    // The loading page that stands in for the loading animation movie.
    String LoadingPage() const;
    // The template files named by the language texts "Tpl.ResultFile", "Tpl.CategoryFile",
    // "Tpl.KeywordListFile", inside the program folder's res/ only: a name that is absolute, holds a
    // ".." step or leads out of res/ through a link gives the built-in name's file (and a trace line).
    String TemplateFile(const String& aTextKey) const;

    // Random digit for entries without a view count (tests make it fixed).
    void SetRandomDigit(TRandomDigit aRandom) { FRandom = std::move(aRandom); }

    // The one entry point of every search; refuses an empty keyword or the placeholder.
    void SearchKeyword(const String& aKeyword, int aPage);
    // The advanced search's keyword text: each non-empty field in the order artist, title, album and
    // the edition (index above 0) followed by one blank.
    static String AdvancedSearchText(const String& aArtist, const String& aTitle, const String& aAlbum,
                                     int aEditionIndex, const String& aEditionText);
    // Advanced search from the four fields; false (and "MsgBox.NoEnterAdvKeywords") when all are empty.
    bool AdvancedSearch(const String& aArtist, const String& aTitle, const String& aAlbum, int aEditionIndex,
                        const String& aEditionText);
    // Loading page, request values, fetch.
    void ShowSearch(const String& aKeyword, int aPage);
    // Loads the request lines into FSearchResult and starts the transfer; a transfer still running
    // for an earlier search is dropped first, so its answer never renders.
    void FetchSearch(const TStrings* aRequest);
    // The search page arrived (text decoded by its byte-order mark or charset, else as UTF-8): it is
    // scraped and its page rendered on a worker, and the page handed to the view when both are done
    // (the window never builds a page of a large answer itself). A transfer that failed, a pattern that
    // does not compile or costs more than its budget, and a body that does not decode show a page
    // saying so ("Text.SearchUnreachable", "Text.SearchFailed", "Text.SearchTooSlow"), the reason
    // going to the debug trace.
    void sdYoutubeDoneString(TObject* Sender, const String& strResult);

    // The category list from the settings, rendered into the category view.
    void ShowCategory();
    // Fetches the keyword page of a category (loading page meanwhile). False, and nothing requested,
    // while the category list does not exist or it has no URL for that id.
    bool ShowCategoryPage(int aCategoryID, int aCategoryPage);
    void sdYouTubeCategoryDoneString(TObject* Sender, const String& strResult);

    // The navigation handler of the three browsers: true when the navigation is cancelled (an
    // "xqv:" link that was acted on). aFromResultPage: the link is the result page's (a preview
    // from another page stands alone, see TCurrentInfo::PreviewAlone). aByUser: the navigation
    // follows a click or a key of the user's; a link of ours that does not (a page's script made
    // it) is cancelled and not acted on, with a trace line.
    bool wbMainBeforeNavigate2(const String& aURL, bool aFromResultPage = true, bool aByUser = true);
    // The links of ours cancelled because no input of the user's led to them.
    int RefusedLinks() const { return FRefusedLinks; }
    // Routes one record; false only for UA_NONE.
    bool DoUrlAction(const TUrlInfo& aInfo);
    // The user's Stop: a search or category page still being fetched or scraped ends, and its view
    // says it was stopped.
    void StopRequests();
    // How long a service may stall (no connection, or its answer slower than this many bytes a
    // second) before a search or category page is reported as stalled.
    static constexpr int KServiceStallSeconds = 15;
    static constexpr int KServiceMinBytesPerSecond = 512;

    // The renderers with the view's state (template files, program folder, current page, category).
    String RenderResults(TStrings* aSearchResult);
    String RenderCategories(TStrings* aCategories);
    String RenderKeywordList(TStrings* aCategories);

    TStringList* SearchResult() const { return FSearchResult.get(); }
    TStringList* CategoryResult() const { return FCategoryResult; }
    int CategoryID() const { return FCategoryID; }
    int CategoryPage() const { return FCategoryPage; }
    TCurrentInfo* CurrentInfo() const { return FCurrentInfo; }
    TSingleDownloader* sdYoutube() const { return FsdYoutube; }
    TSingleDownloader* sdYouTubeCategory() const { return FsdYouTubeCategory; }
    TSingleDownloader* sdSearch() const { return FsdSearch; }

    TNavigateEvent OnNavigate;     // show a page from a file (the loading page)
    THtmlEvent OnLoadHtml;         // show a rendered page
    TViewEvent OnShowPage;         // make the view's tab the active page
    TNotifyEvent OnSearchEvent;    // a search starts
    TTextEvent OnSetKeyword;       // put the text into the keyword box
    TTextEvent OnAddKeywordHistory;
    TMessageEvent OnShowMessage;   // an information box with an OK button
    TUrlInfoEvent OnPlay;          // preview the record (the player sets its variables and resolves)
    TUrlInfoEvent OnDownload;      // the main window's download operation
    TTextEvent OnExecResultScript; // one script statement in the result page
    // Script the result page made from the list runs as it loads, after its own (the main window:
    // the download states of its songs); "" for none.
    std::function<String(const TStrings* aSearchResult)> OnResultPageScript;

    // The time budget of one page's scrape (tests shorten it); see TScrapeBudget.
    void SetScrapeBudgetMs(qint64 aMs) { FScrapeBudgetMs = aMs; }
    // The stall limit of both requests (KServiceStallSeconds, KServiceMinBytesPerSecond; tests
    // shorten it).
    void SetStallLimit(int aSeconds, int aMinBytesPerSecond);

private:
    enum TScrapeFailure { sfNone, sfFailed, sfTooSlow, sfPattern };
    struct TScrapeOutcome {
        QStringList Lines;  // name=value lines scraped
        TScrapeFailure Failure = sfNone;
        String Reason;      // for the trace
        String Setting;     // sfPattern: the setting whose pattern failed
        // A result page rendered on the worker, or why it was not.
        String Html;
        bool Rendered = false;
        String RenderError;
        // The whole result list as the view keeps it (the request lines, the scraped ones, what the
        // renderer added), built on the worker: a list of thousands of lines costs the window
        // tens of milliseconds to fill.
        std::shared_ptr<TStringList> List;
    };
    using TScrapeWork = std::function<void(TStrings*, const TScrapeBudget&, TScrapeOutcome&)>;
    // One kind of scrape (result or category page): a later start overtakes an earlier one.
    struct TScrapeSlot {
        quint64 Serial = 0;
        std::shared_ptr<std::atomic<bool>> Cancel;
    };
    void startScrape(TScrapeSlot& aSlot, TScrapeWork aWork,
                     std::function<void(const TScrapeOutcome&)> aDone);
    static void cancelScrape(TScrapeSlot& aSlot);
    void resultScraped(const TScrapeOutcome& aOutcome);
    void categoryScraped(const TScrapeOutcome& aOutcome);
    // The view shows a page saying what went wrong (the language text aTextKey, "{1}" replaced by
    // aValue).
    void showFailure(TSearchView aView, const String& aTextKey, const String& aValue = String());
    void showMessage(const String& aKey);
    void navigate(TSearchView aView, const String& aURL);
    void loadHtml(TSearchView aView, const String& aHtml);
    void searchFailed(TObject* Sender);
    void categoryFailed(TObject* Sender);
    void loadCategories();

    TCurrentInfo* FCurrentInfo;
    std::shared_ptr<TStringList> FSearchResult;
    TStringList* FCategoryResult = nullptr;
    int FCategoryID = -1;
    int FCategoryPage = 1;
    int FRefusedLinks = 0;
    TSingleDownloader* FsdYoutube = nullptr;
    TSingleDownloader* FsdYouTubeCategory = nullptr;
    TSingleDownloader* FsdSearch = nullptr;
    TTextSource FTextSource;
    TRandomDigit FRandom;
    String FProgramPath;
    QThreadPool* FScrapePool = nullptr;
    TScrapeSlot FResultScrape, FCategoryScrape;
    qint64 FScrapeBudgetMs = TScrapeBudget().TimeMs;
};
