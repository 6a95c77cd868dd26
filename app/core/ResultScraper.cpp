#include "app/core/ResultScraper.h"

#include "app/core/HtmlText.h"
#include "framework/core/CLSettings.h"
#include "platform/rtl/Convert.h"
#include "platform/rtl/PerlRegEx.h"
#include "platform/rtl/Strings.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cmath>
#include <vector>

namespace {
// Compiled patterns of this thread, the most recently used last. Each page used to compile every
// pattern anew (and the wrapper reserves a JIT stack per object), which cost more than the scraping.
// Holders keep a shared pointer, so dropping an old entry never frees a pattern in use.
std::shared_ptr<TPerlRegEx> makeRegEx(const String& aPattern, TPerlRegExOptions aOptions)
{
    struct Entry {
        String pattern;
        TPerlRegExOptions options;
        std::shared_ptr<TPerlRegEx> re;
    };
    thread_local std::vector<Entry> cache;
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->options == aOptions && it->pattern == aPattern) {
            Entry hit = std::move(*it);
            cache.erase(it);
            cache.push_back(std::move(hit));
            return cache.back().re;
        }
    }
    auto re = std::make_shared<TPerlRegEx>();
    re->SetOptions(aOptions);
    re->SetMatchLimits(TScrapeBudget::MatchLimit, TScrapeBudget::DepthLimit);
    re->SetRegEx(aPattern);
    re->Compile();  // a broken pattern raises here and is not kept
    if (cache.size() >= 16)
        cache.erase(cache.begin());
    cache.push_back({aPattern, aOptions, re});
    return re;
}

// First group of the first match in aSubject; false when there is none.
bool firstGroup(TPerlRegEx& re, const String& aSubject, String& aGroup)
{
    re.SetSubject(aSubject);
    if (!re.Match())
        return false;
    aGroup = re.Groups(1);
    return true;
}

// Runs work on the pattern of a setting: its failure (it does not compile, or a match passes
// PCRE2's limits) names the setting, since the cure is there and not in the page.
template <class F>
auto forSetting(const char* aSetting, F&& aWork) -> decltype(aWork())
{
    try {
        return aWork();
    } catch (const EScrapePatternError&) {
        throw;
    } catch (const ERegularExpressionError& e) {
        throw EScrapePatternError(QString::fromLatin1(aSetting), e.Message());
    }
}

// First group of the first match of the setting's pattern in aSubject; false when there is none.
bool firstGroupOf(const char* aSetting, const String& aPattern, const String& aSubject, String& aGroup)
{
    return forSetting(aSetting, [&] { return firstGroup(*makeRegEx(aPattern, 0), aSubject, aGroup); });
}

constexpr TPerlRegExOptions kEntryOptions = preSingleLine | preUnGreedy;

// The budget of one page while it is scraped: checked before every match after the first.
class BudgetClock {
public:
    explicit BudgetClock(const TScrapeBudget& aBudget) : m_budget(aBudget) { m_timer.start(); }
    void check() const
    {
        if (m_budget.Cancel && m_budget.Cancel->load(std::memory_order_relaxed))
            throw EScrapeBudgetSpent(QStringLiteral("scrape cancelled"));
        if (m_budget.TimeMs > 0 && m_timer.hasExpired(m_budget.TimeMs))
            throw EScrapeBudgetSpent(QStringLiteral("patterns took more than %1 ms for the page").arg(m_budget.TimeMs));
    }

private:
    TScrapeBudget m_budget;
    QElapsedTimer m_timer;
};
}  // namespace

TRandomDigit DefaultRandomDigit()
{
    return [] { return int(QRandomGenerator::global()->bounded(9)); };
}

TResultPatterns TResultPatterns::FromSettings()
{
    TCLSettings* s = GetCLSettings();
    TResultPatterns p;
    p.Entry = s->GetSettingString(QStringLiteral("Pattern.entry"));
    p.Id = s->GetSettingString(QStringLiteral("Pattern.id"));
    p.Title = s->GetSettingString(QStringLiteral("Pattern.title"));
    p.Duration = s->GetSettingString(QStringLiteral("Pattern.duration"));
    p.Popularity = s->GetSettingString(QStringLiteral("Pattern.popularity2"));
    p.Pages = s->GetSettingString(QStringLiteral("Pattern.pages"));
    return p;
}

TCategoryPatterns TCategoryPatterns::FromSettings()
{
    TCLSettings* s = GetCLSettings();
    TCategoryPatterns p;
    p.Entry = s->GetSettingString(QStringLiteral("c_pattern_entry"));
    p.Title = s->GetSettingString(QStringLiteral("c_pattern_title"));
    p.Artist = s->GetSettingString(QStringLiteral("c_pattern_artist"));
    return p;
}

TResultEntryScraper::TResultEntryScraper(const TResultPatterns& aPatterns, TRandomDigit aRandom)
    : FPatterns(aPatterns), FRandom(aRandom ? std::move(aRandom) : DefaultRandomDigit())
{
}

TResultEntryScraper::~TResultEntryScraper() = default;

void TResultEntryScraper::ScrapeResultEntry(const String& aEntry, int aIndex, TStrings* aList)
{
    // Each pattern is taken when the entry gets to it, so a broken later pattern does not cost the
    // lines an earlier one yields.
    const String i = String::number(aIndex);
    String group;
    if (!firstGroupOf("Pattern.id", FPatterns.Id, aEntry, group))
        return;
    aList->Add(QStringLiteral("ID") + i + u'=' + group);
    if (!firstGroupOf("Pattern.title", FPatterns.Title, aEntry, group))
        return;
    aList->Add(QStringLiteral("TITLE") + i + u'=' + HtmlToText(group));
    if (!firstGroupOf("Pattern.duration", FPatterns.Duration, aEntry, group))
        return;
    aList->Add(QStringLiteral("DURATION") + i + u'=' + group);
    if (firstGroupOf("Pattern.popularity2", FPatterns.Popularity, aEntry, group)) {
        aList->Add(QStringLiteral("POPULARITY") + i + u'=' + String::number(PopularityFromViews(group)));
    } else {
        const int digit = qBound(0, FRandom(), 8);
        aList->Add(QStringLiteral("POPULARITY") + i + QStringLiteral("=4.") + String::number(digit));
    }
}

void ScrapeResultPage(const String& aPage, const TResultPatterns& aPatterns, TStrings* aList, const TRandomDigit& aRandom,
                      const TScrapeBudget& aBudget)
{
    const BudgetClock budget(aBudget);
    const char* const entry = "Pattern.entry";
    const std::shared_ptr<TPerlRegEx> re = forSetting(entry, [&] { return makeRegEx(aPatterns.Entry, kEntryOptions); });
    re->SetSubject(aPage);
    TResultEntryScraper entries(aPatterns, aRandom);
    int i = 0;
    for (bool found = forSetting(entry, [&] { return re->Match(); }); found;
         found = (budget.check(), forSetting(entry, [&] { return re->MatchAgain(); }))) {
        entries.ScrapeResultEntry(re->Groups(1), i, aList);
        ++i;
    }
    budget.check();
    const char* const pagesSetting = "Pattern.pages";
    const std::shared_ptr<TPerlRegEx> pages =
        forSetting(pagesSetting, [&] { return makeRegEx(aPatterns.Pages, kEntryOptions); });
    pages->SetSubject(aPage);
    int k = 0;
    for (bool found = forSetting(pagesSetting, [&] { return pages->Match(); }); found;
         found = (budget.check(), forSetting(pagesSetting, [&] { return pages->MatchAgain(); }))) {
        aList->Add(QStringLiteral("PAGE") + String::number(k) + u'=' + pages->Groups(1));
        ++k;
    }
}

int PopularityFromViews(const String& aViews)
{
    String digits = aViews;
    digits.remove(u',');
    digits.remove(u' ');
    const int views = StrToIntDef(digits, 0);
    if (views <= 0)
        return 10;
    const double popularity = std::floor(3.0 * std::log2(double(views)));
    return int(qBound(10.0, popularity, 100.0));
}

String GetRuntimeLong(const String& aRuntime)
{
    // The duration is the first run of digits and colons in the text the page shows, so markup
    // before or after it ("1:02:03</span> <span>...") does not hide it. A tag counts as a break:
    // "<td>4:20</td><td>99" is 4:20, not 4:2099.
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    String text = aRuntime;
    text.replace(tag, QStringLiteral(" "));
    auto isDigit = [&text](qsizetype i) { return text.at(i) >= u'0' && text.at(i) <= u'9'; };
    qsizetype begin = 0;
    while (begin < text.size() && !isDigit(begin))
        ++begin;
    if (begin >= text.size())
        return String();
    while (begin > 0 && text.at(begin - 1) == u':')
        --begin;
    qsizetype end = begin;
    while (end < text.size() && (isDigit(end) || text.at(end) == u':'))
        ++end;
    const QStringList pieces = text.mid(begin, end - begin).split(u':');
    if (pieces.size() > 3)
        return String();
    qint64 value[3] = {0, 0, 0};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (pieces.at(i).isEmpty())
            continue;
        // More digits than any real length has: unreadable, not wrapped around.
        if (pieces.at(i).size() > 12)
            return String();
        value[i] = pieces.at(i).toLongLong();
    }
    qint64 seconds = 0;
    switch (pieces.size()) {
    case 1:  // a bare number counts minutes
        seconds = value[0] * 60;
        break;
    case 2:  // m:ss
        if (value[1] >= 60)
            return String();
        seconds = value[0] * 60 + value[1];
        break;
    default:  // h:mm:ss
        if (value[1] >= 60 || value[2] >= 60)
            return String();
        seconds = value[0] * 3600 + value[1] * 60 + value[2];
        break;
    }
    return String::number(seconds);
}

namespace {
bool scrapeCategoryEntry(const TCategoryPatterns& aPatterns, const String& aEntry, int aIndex, TStrings* aList)
{
    String group;
    if (!firstGroupOf("c_pattern_title", aPatterns.Title, aEntry, group))
        return false;
    const String title = HtmlToText(group);
    if (title == QLatin1String("__title__"))
        return false;
    if (!firstGroupOf("c_pattern_artist", aPatterns.Artist, aEntry, group))
        return false;
    const String artist = HtmlToText(group);
    if (title.isEmpty() || artist.isEmpty())
        return false;
    const String keyword = artist == QLatin1String(" ") ? title : title + QStringLiteral(" - ") + artist;
    aList->SetValues(QStringLiteral("KEYWORD_") + String::number(aIndex), keyword);
    return true;
}
}  // namespace

bool ScrapeCategoryEntry(const String& aEntry, int aIndex, const TCategoryPatterns& aPatterns, TStrings* aList)
{
    return scrapeCategoryEntry(aPatterns, aEntry, aIndex, aList);
}

int ScrapeCategoryPage(const String& aPage, const TCategoryPatterns& aPatterns, TStrings* aList,
                       const TScrapeBudget& aBudget)
{
    const BudgetClock budget(aBudget);
    const char* const entry = "c_pattern_entry";
    const std::shared_ptr<TPerlRegEx> re = forSetting(entry, [&] { return makeRegEx(aPatterns.Entry, kEntryOptions); });
    re->SetSubject(aPage);
    int n = 0;
    for (bool found = forSetting(entry, [&] { return re->Match(); }); found;
         found = (budget.check(), forSetting(entry, [&] { return re->MatchAgain(); }))) {
        if (scrapeCategoryEntry(aPatterns, re->Groups(1), n, aList))
            ++n;
    }
    return n;
}
