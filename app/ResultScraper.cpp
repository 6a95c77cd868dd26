/*
 * Turns downloaded HTML into "NAME=value" lines in a caller's string list, using regular
 * expressions read from the settings. A page pattern cuts the page into entries, and the first
 * group of each match goes to an entry scraper, which picks the fields out one at a time. Result
 * pages give ID, TITLE, DURATION, POPULARITY and PAGE lines, category pages KEYWORD_ lines; the
 * number in a name ties an entry's lines together. The list is added to and not cleared first, so
 * the caller decides what it holds beforehand.
 */
#include "app/ResultScraper.h"

#include "app/HtmlText.h"
#include "framework/CLSettings.h"
#include "platform/rtl/Convert.h"
#include "platform/rtl/PerlRegEx.h"
#include "platform/rtl/Strings.h"

#include <QRandomGenerator>

#include <cmath>

namespace {
std::unique_ptr<TPerlRegEx> makeRegEx(const String& aPattern, TPerlRegExOptions aOptions)
{
    auto re = std::make_unique<TPerlRegEx>();
    re->SetOptions(aOptions);
    re->SetRegEx(aPattern);
    re->Compile();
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

// Single-line mode lets a dot match line breaks, so an entry may span several lines; ungreedy mode
// ends it at the nearest closing text, where a greedy match could swallow all entries up to the
// last one.
constexpr TPerlRegExOptions kEntryOptions = preSingleLine | preUnGreedy;
}  // namespace

TRandomDigit DefaultRandomDigit()
{
    // The bound is exclusive, so the digits are 0 to 8.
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

// An empty aRandom falls back to the default digit source.
TResultEntryScraper::TResultEntryScraper(const TResultPatterns& aPatterns, TRandomDigit aRandom)
    : FRandom(aRandom ? std::move(aRandom) : DefaultRandomDigit())
{
    // Compiled on first use, in the order the entry uses them, so a broken later pattern does not
    // cost the lines an earlier one yields.
    FId = std::make_unique<TPerlRegEx>();
    FId->SetRegEx(aPatterns.Id);
    FTitle = std::make_unique<TPerlRegEx>();
    FTitle->SetRegEx(aPatterns.Title);
    FDuration = std::make_unique<TPerlRegEx>();
    FDuration->SetRegEx(aPatterns.Duration);
    FPopularity = std::make_unique<TPerlRegEx>();
    FPopularity->SetRegEx(aPatterns.Popularity);
}

TResultEntryScraper::~TResultEntryScraper() = default;

// The fields form a chain: the first of id, title and duration that does not match ends the entry,
// and the lines added before it stay. An entry without a title thus leaves only its ID line. Only
// the title goes through HtmlToText.
void TResultEntryScraper::ScrapeResultEntry(const String& aEntry, int aIndex, TStrings* aList)
{
    const String i = String::number(aIndex);
    String group;
    if (!firstGroup(*FId, aEntry, group))
        return;
    aList->Add(QStringLiteral("ID") + i + u'=' + group);
    if (!firstGroup(*FTitle, aEntry, group))
        return;
    aList->Add(QStringLiteral("TITLE") + i + u'=' + HtmlToText(group));
    if (!firstGroup(*FDuration, aEntry, group))
        return;
    aList->Add(QStringLiteral("DURATION") + i + u'=' + group);
    if (firstGroup(*FPopularity, aEntry, group)) {
        aList->Add(QStringLiteral("POPULARITY") + i + u'=' + String::number(PopularityFromViews(group)));
    } else {
        // Without a view count a made-up rating from 4.0 to 4.8 is written, on another scale than
        // the 10 to 100 of the branch above. The clamp keeps a caller's own digit source within
        // one digit.
        const int digit = qBound(0, FRandom(), 8);
        aList->Add(QStringLiteral("POPULARITY") + i + QStringLiteral("=4.") + String::number(digit));
    }
}

void ScrapeResultPage(const String& aPage, const TResultPatterns& aPatterns, TStrings* aList, const TRandomDigit& aRandom)
{
    std::unique_ptr<TPerlRegEx> re = makeRegEx(aPatterns.Entry, kEntryOptions);
    re->SetSubject(aPage);
    TResultEntryScraper entries(aPatterns, aRandom);
    int i = 0;
    for (bool found = re->Match(); found; found = re->MatchAgain()) {
        entries.ScrapeResultEntry(re->Groups(1), i, aList);
        // Counts entries that yielded nothing as well, so a number is the entry's place on the
        // page and the list may have gaps.
        ++i;
    }
    re->SetRegEx(aPatterns.Pages);
    re->SetSubject(aPage);
    int k = 0;
    for (bool found = re->Match(); found; found = re->MatchAgain()) {
        aList->Add(QStringLiteral("PAGE") + String::number(k) + u'=' + re->Groups(1));
        ++k;
    }
}

// Maps a view count to 10..100 on a logarithmic scale, where each doubling adds about 3.
// "1,000,000" becomes 1000000, log2 is about 19.93, times 3 is 59.79, so the result is 59. Text
// that is no number, zero and negative counts give 10, and log2 never sees them.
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

// Gives a "minutes:seconds" text as seconds, with or without one tag around it: "<b>3:45</b>" is
// cut after the first ">" to "3:45</b>", then before the next "<" to "3:45", giving 225. A piece
// that is no number counts as 0.
String GetRuntimeLong(const String& aRuntime)
{
    if (aRuntime.isEmpty())
        return String();
    String text = aRuntime;
    const qsizetype gt = text.indexOf(u'>');
    if (gt >= 0)
        text = text.mid(gt + 1);
    const qsizetype lt = text.indexOf(u'<');
    if (lt >= 0)
        text = text.left(lt);
    const QStringList pieces = text.split(u':');
    const qint64 minutes = StrToIntDef(pieces.value(0), 0);
    const qint64 seconds = pieces.size() > 1 ? StrToIntDef(pieces.value(1), 0) : 0;
    return String::number(minutes * 60 + seconds);
}

namespace {
bool scrapeCategoryEntry(TPerlRegEx& titleRe, TPerlRegEx& artistRe, const String& aEntry, int aIndex, TStrings* aList)
{
    String group;
    if (!firstGroup(titleRe, aEntry, group))
        return false;
    const String title = HtmlToText(group);
    // An entry whose title is still this placeholder is no song and is skipped.
    if (title == QLatin1String("__title__"))
        return false;
    if (!firstGroup(artistRe, aEntry, group))
        return false;
    const String artist = HtmlToText(group);
    if (title.isEmpty() || artist.isEmpty())
        return false;
    // An artist of one single blank means there is none, so the keyword is the title alone; an
    // empty artist was refused above.
    const String keyword = artist == QLatin1String(" ") ? title : title + QStringLiteral(" - ") + artist;
    aList->SetValues(QStringLiteral("KEYWORD_") + String::number(aIndex), keyword);
    return true;
}
}  // namespace

bool ScrapeCategoryEntry(const String& aEntry, int aIndex, const TCategoryPatterns& aPatterns, TStrings* aList)
{
    auto titleRe = makeRegEx(aPatterns.Title, 0);
    auto artistRe = makeRegEx(aPatterns.Artist, 0);
    return scrapeCategoryEntry(*titleRe, *artistRe, aEntry, aIndex, aList);
}

int ScrapeCategoryPage(const String& aPage, const TCategoryPatterns& aPatterns, TStrings* aList)
{
    std::unique_ptr<TPerlRegEx> re = makeRegEx(aPatterns.Entry, kEntryOptions);
    re->SetSubject(aPage);
    TPerlRegEx titleRe, artistRe;
    titleRe.SetRegEx(aPatterns.Title);
    artistRe.SetRegEx(aPatterns.Artist);
    int n = 0;
    for (bool found = re->Match(); found; found = re->MatchAgain()) {
        // The number moves on only after a stored keyword, so a refused entry's number is used
        // again: the keywords run from 0 to n - 1 without gaps and n is their count.
        if (scrapeCategoryEntry(titleRe, artistRe, re->Groups(1), n, aList))
            ++n;
    }
    return n;
}
