#pragma once
// Scraping of the search service's pages with the patterns of the settings: result pages into the
// ID/TITLE/DURATION/POPULARITY/PAGE lines of a search result list, category pages into KEYWORD_n
// lines. A broken pattern raises EScrapePatternError (an ERegularExpressionError that names the
// setting); the lines scraped before it stay.
#include "platform/rtl/PerlRegEx.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Types.h"

#include <atomic>
#include <functional>

class TStrings;

// One random digit 0-8 for an entry without a view count.
using TRandomDigit = std::function<int()>;
TRandomDigit DefaultRandomDigit();

struct TResultPatterns {
    String Entry;       // "Pattern.entry": one match per entry, single-line and ungreedy
    String Id;          // "Pattern.id", inside an entry
    String Title;       // "Pattern.title"
    String Duration;    // "Pattern.duration"
    String Popularity;  // "Pattern.popularity2"
    String Pages;       // "Pattern.pages": over the whole page, single-line and ungreedy
    static TResultPatterns FromSettings();
};

struct TCategoryPatterns {
    String Entry;   // "c_pattern_entry", single-line and ungreedy
    String Title;   // "c_pattern_title"
    String Artist;  // "c_pattern_artist"
    static TCategoryPatterns FromSettings();
};

// How much regular-expression work the scrape of one page may cost. Patterns come from the settings,
// which an update reply may set: a pattern that backtracks without end must not hold the program.
// Each match is bounded by PCRE2's match and depth limits, the whole page by a time budget.
struct TScrapeBudget {
    static constexpr uint32_t MatchLimit = 5'000'000;
    static constexpr uint32_t DepthLimit = 50'000;
    qint64 TimeMs = 3000;                        // for the whole page; 0: no time budget
    const std::atomic<bool>* Cancel = nullptr;   // set by the owner: stop before the next match
};
// Raised when the budget is spent or the scrape was cancelled (a match past PCRE2's limits raises
// ERegularExpressionError, as a broken pattern does).
class EScrapeBudgetSpent : public Exception { using Exception::Exception; };
// A pattern that does not compile or passes PCRE2's limits, with the setting that holds it.
class EScrapePatternError : public ERegularExpressionError {
public:
    EScrapePatternError(const String& aSetting, const String& aMessage)
        : ERegularExpressionError(aMessage), Setting(aSetting)
    {
    }
    String Setting;  // "Pattern.title", "c_pattern_entry", ...
};

// Scrapes the entries of one page with the entry patterns (compiled once per thread and pattern).
class TResultEntryScraper {
public:
    TResultEntryScraper(const TResultPatterns& aPatterns, TRandomDigit aRandom);
    ~TResultEntryScraper();
    // Adds "ID"+i, "TITLE"+i, "DURATION"+i, "POPULARITY"+i; stops at the first pattern that does not
    // match (an entry whose title does not match gives its ID line only). The title is the text the
    // page showed: tags stripped, every character reference decoded.
    void ScrapeResultEntry(const String& aEntry, int aIndex, TStrings* aList);

private:
    TResultPatterns FPatterns;
    TRandomDigit FRandom;
};

// Scrapes every entry (i counts every entry match) and then the page links ("PAGE"+k).
void ScrapeResultPage(const String& aPage, const TResultPatterns& aPatterns, TStrings* aList, const TRandomDigit& aRandom,
                      const TScrapeBudget& aBudget = {});

// 3 x log2(views), from 10 to 100; commas and blanks in the count are ignored; no count, 0, a negative
// or a count beyond 32 bits read as no views (10).
int PopularityFromViews(const String& aViews);

// A duration as decimal seconds, read from the first run of digits and colons of the text the page
// shows (markup before and after it is dropped): "h:mm:ss", "m:ss", or a bare number of minutes.
// A text without such a run, with more than three pieces, or with minutes or seconds of 60 or more
// beside a larger unit, cannot be read and gives "" (no length, so nothing is cut).
String GetRuntimeLong(const String& aRuntime);

// Adds or replaces "KEYWORD_"+n for every usable keyword entry; returns the number of them.
int ScrapeCategoryPage(const String& aPage, const TCategoryPatterns& aPatterns, TStrings* aList,
                       const TScrapeBudget& aBudget = {});
// One keyword entry: false when title or artist is missing or empty, or the title is "__title__".
bool ScrapeCategoryEntry(const String& aEntry, int aIndex, const TCategoryPatterns& aPatterns, TStrings* aList);
