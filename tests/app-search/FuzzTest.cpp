// Seeded mutation fuzz: 100,000 mutated templates with random data descriptions through the
// template engine, and 100,000 mutated demo-service pages (now and then with a mutated pattern)
// through the scrapers and the page renderers. Neither may crash or hang (run it under the asan
// preset), a render must give the same page twice, and no scraped text may ever open a script
// element in a rendered page.
#include "SearchTestEnv.h"

#include "app/core/CenterViewSearch.h"
#include "app/core/HtmlText.h"
#include "app/core/HtmlTpl.h"
#include "app/core/PageRender.h"
#include "app/core/ResultScraper.h"
#include "platform/rtl/PerlRegEx.h"
#include "platform/rtl/Strings.h"
#include "support/DemoService.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <random>

namespace {

// Bends known good input at random and feeds it to the code under test, one fresh input per loop
// pass. One Mutator per shard makes the random choices, and markupTokens supplies the fragments it
// splices in. TemplateFuzz starts from template texts and drives THtmlTpl directly, while
// ScraperFuzz starts from pages fetched once for the suite, scrapes each bent copy and renders
// what was scraped. The shard number is part of the seed, so the shards work through different
// sequences.
constexpr int kShards = 10;
constexpr int kInputsPerShard = 10000;  // x 10 shards = 100,000 per engine

// Every choice comes from the one generator, in order, so input n depends on all draws before it.
// Adding or removing a single draw changes every later input of the shard.
class Mutator {
public:
    explicit Mutator(quint32 seed) : m_rng(seed) {}

    // Gives 0 to n-1, and 0 for an empty range without drawing, so callers may pass the size of an
    // empty text.
    int below(int n) { return n <= 0 ? 0 : int(m_rng() % unsigned(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T, size_t N>
    const T& pick(const T (&items)[N]) { return items[below(int(N))]; }

    // Takes the data by value, so the corpus entry stays intact for later inputs. The dictionary
    // must not be empty. Edits work on bytes and can split a UTF-8 sequence.
    QByteArray mutate(QByteArray data, const QList<QByteArray>& dictionary)
    {
        const int rounds = 1 + below(5);
        for (int r = 0; r < rounds; ++r) {
            const int size = int(data.size());
            // May equal size, which makes an insert append and a delete or truncate do nothing.
            const int pos = below(size + 1);
            switch (below(7)) {
            case 0:  // flip a byte
                // A text emptied by an earlier round has no byte to index, hence the size checks
                // here and in the range cases.
                if (size > 0)
                    data[below(size)] = char(m_rng());
                break;
            case 1:  // insert a token
                data.insert(pos, dictionary[below(int(dictionary.size()))]);
                break;
            case 2:  // delete a range
                data.remove(pos, below(64));
                break;
            case 3:  // duplicate a range
                if (size > 0) {
                    const int from = below(size);
                    data.insert(pos, data.mid(from, below(256)));
                }
                break;
            case 4:  // truncate
                data.truncate(pos);
                break;
            case 5:  // random bytes
                // Counts down to and including 0, so 1 to 8 bytes go in.
                for (int k = below(8); k >= 0; --k)
                    data.insert(pos, char(m_rng()));
                break;
            default:  // swap two ranges' order by moving one
                if (size > 0) {
                    const int from = below(size);
                    const QByteArray piece = data.mid(from, below(128));
                    data.remove(from, piece.size());
                    // The size is read again because the removal shortened the data. With
                    // "abcdef", taking "bc" leaves "adef", and the piece may go in at 0 to 4; at 4
                    // the result is "adefbc".
                    data.insert(below(int(data.size()) + 1), piece);
                }
                break;
            }
            // Keeps every input small enough that 100,000 of them stay quick.
            if (data.size() > 64 * 1024)
                data.truncate(64 * 1024);
        }
        return data;
    }

private:
    std::mt19937 m_rng;
};

// A file that cannot be opened reads as empty, which the corpus check in the template test turns
// into a failure.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Mixes whole markers and tags with halves of them, character references, and bytes that are not
// valid UTF-8 alone, such as FF or a lone C3. Built on the first call and then shared.
const QList<QByteArray>& markupTokens()
{
    static const QList<QByteArray> tokens = {
        "{", "}", "{X}", "{YT_TITLE}", "{ID}", "{Name_1}", "{_x}", "{1}", "<!-- begin block youtube -->", "<!-- end block youtube -->",
        "<!-- begin block pages -->", "<!-- end block pages -->", "<!-- BEGIN BLOCK r -->", "<!-- end block r -->",
        "<!-- begin block a -->", "<!-- end block ab -->", "<!--", "-->", "\r\n", "\n", "\\'", "=", "&", "@", "[0]",
        "<script>alert(1)</script>", "&lt;script&gt;", "&#60;script&#62;", "<div class=\"r\"", "</div>", "data-id=\"",
        "<a class=\"t\" href=\"x\">", "</a>", "<span class=\"d\">", "</span>", "<span class=\"v\">", " views", "1,234",
        "99999999999", ":", "%", "%zz", "%E6%9C%88", "\"", "'", "<", ">", "&amp;", "&#x1F3B5;", "&#0;", "&notin", "\xE6\x9C\x88",
        "\xF0\x9F\x8E\xB5", "\xFF", "\xC3", "<li class=\"k\">", "</li>", "<span class=\"title\">", "<span class=\"artist\">",
        "__title__", "<a class=\"pg\" href=\"\">", "7</a>"};
    return tokens;
}

// ---- the template engine ----

class TemplateFuzz : public ::testing::TestWithParam<int> {};

TEST_P(TemplateFuzz, MutatedTemplatesAndDataRender)
{
    QList<QByteArray> corpus;
    for (const char* name : {"result_en.html", "categories_en.html", "keywordlist_en.html", "loading.html"})
        corpus << readFile(SearchTestEnv::sourceResDir() + "res/" + name);
    // In texts this short a mutation usually lands in or beside a marker, which is rare in a full
    // page. The last one nests a block within a block.
    corpus << "A{X}B" << "x<!-- begin block r -->[{V}]<!-- end block r -->y"
           << "<!-- begin block o -->(<!-- begin block i -->{V}<!-- end block i -->)<!-- end block o -->";
    for (const QByteArray& c : corpus)
        ASSERT_FALSE(c.isEmpty());

    // Some names are near misses of each other: "a" and "ab" share a prefix, "r" and "R" differ
    // only in case, and one is empty.
    const char* const blockNames[] = {"youtube", "pages", "categories", "keywords", "r", "a", "ab", "o", "i", "R", ""};
    const char* const varNames[] = {"YT_TITLE", "ID", "PAGE", "X", "V", "Name_1", "_x", "1", "a=b", "SC_KEY"};
    // Several values look like template syntax themselves, so a substituted value can resemble a
    // variable or a block marker.
    const char* const values[] = {"", "1", "it\\'s", "{X}", "<!-- end block r -->", "<!-- begin block r -->", "a=b\r\nc",
                                  "\xE6\x9C\x88", "&amp;", "@a[0]"};

    // Shard 3 runs with seed 0x5EED0003. A failure message names the shard and the input, and
    // rerunning that shard leads up to the same input.
    Mutator m(0x5EED0000u + quint32(GetParam()));
    for (int n = 0; n < kInputsPerShard; ++n) {
        const QByteArray text = m.mutate(corpus[m.below(int(corpus.size()))], markupTokens());
        THtmlTpl tpl;
        tpl.TplString()->SetText(QString::fromUtf8(text));
        // Up to 79 calls in no sensible order: about half set variables, and the rest open or
        // close blocks. A block may be closed that was never opened, or still be open when the
        // page is made.
        for (int ops = m.below(80); ops > 0; --ops) {
            switch (m.below(4)) {
            case 0: tpl.BeginBlock(QString::fromLatin1(m.pick(blockNames))); break;
            case 1: tpl.EndBlock(); break;
            default: tpl.SetVar(QString::fromLatin1(m.pick(varNames)), QString::fromUtf8(m.pick(values))); break;
            }
        }
        tpl.MakeHtml();
        const QString first = tpl.Html();
        // Rendering again with nothing changed in between shows whether the first pass altered the
        // template or its data.
        tpl.MakeHtml();
        ASSERT_EQ(first, tpl.Html()) << "input " << n << " of shard " << GetParam();
        (void)tpl.GetVar(QStringLiteral("@r[0]@i[1]"), QStringLiteral("V"));
    }
}

// Range leaves out its end, so the parameters are 0 to 9.
INSTANTIATE_TEST_SUITE_P(Shards, TemplateFuzz, ::testing::Range(0, kShards));

// ---- the scrapers and the renderers ----

class ScraperFuzz : public ::testing::TestWithParam<int> {
protected:
    // Runs once before the suite's first shard in a process. The service lives only for this
    // function; the shards work from the stored copies.
    static void SetUpTestSuite()
    {
        DemoService service;
        ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
        for (const char* path : {"/search?q=test+song&page=1", "/search?q=gap&page=1", "/search?q=faults&page=1",
                                 "/search?q=anything&page=2&n=20", "/category?c=0&p=1", "/category?c=3&p=2", "/hot"}) {
            const QByteArray page = service.get(QString::fromLatin1(path));
            ASSERT_FALSE(page.isEmpty()) << path;
            s_pages << page;
        }
    }
    static QList<QByteArray> s_pages;
};
QList<QByteArray> ScraperFuzz::s_pages;

TEST_P(ScraperFuzz, MutatedPagesScrapeAndRender)
{
    // A failed assertion in the suite setup ends only the setup, so the shard checks for itself
    // that there are pages to mutate.
    ASSERT_FALSE(s_pages.isEmpty());
    SearchTestEnv env;
    const TResultPatterns shipped = TResultPatterns::FromSettings();
    const TCategoryPatterns shippedCategory = TCategoryPatterns::FromSettings();
    const QString programDir = env.programDir();
    const QString resultTpl = programDir + "res/result_en.html";
    const QString keywordTpl = programDir + "res/keywordlist_en.html";
    const QList<QByteArray> patternTokens = {"(", ")", "*", "+?", "(?:", "[", "]", "\\", "(.*)", "(a+)+", "{2,}", "|", "$", "^"};

    Mutator m(0xFACE0000u + quint32(GetParam()));
    int renderedEntries = 0;
    for (int n = 0; n < kInputsPerShard; ++n) {
        const QString page = QString::fromUtf8(m.mutate(s_pages[m.below(int(s_pages.size()))], markupTokens()));
        // Fresh copies for each input, so a mutated pattern does not carry over into the next one.
        TResultPatterns patterns = shipped;
        TCategoryPatterns categoryPatterns = shippedCategory;
        // About 300 of a shard's 10,000 inputs get a mutated pattern; the others test the shipped
        // patterns against damaged pages.
        if (m.chance(3)) {
            QString* targets[] = {&patterns.Entry, &patterns.Id, &patterns.Title, &patterns.Duration, &patterns.Popularity,
                                  &patterns.Pages, &categoryPatterns.Entry, &categoryPatterns.Title};
            QString* t = m.pick(targets);
            *t = QString::fromUtf8(m.mutate(t->toUtf8(), patternTokens));
        }

        TStringList result;
        // The search text is cut from the mutated page too, up to 39 characters, so markup can
        // reach the renderer by this way as well.
        result.Add("SearchKey=" + page.left(m.below(40)));
        try {
            // The callback draws from the shard's own generator. How often the scraper calls it
            // therefore shifts all later inputs, and a change in the scraper can move a failure to
            // another input number.
            ScrapeResultPage(page, patterns, &result, [&m] { return m.below(9); });
        } catch (const ERegularExpressionError&) {
            // A broken pattern: the page renders with what was scraped before it.
        }
        const QString html = RenderResultPage(resultTpl, &result, programDir, m.below(4));
        // The template's two script elements, and never one more from scraped text.
        ASSERT_EQ(html.count("<script", Qt::CaseInsensitive), 2) << "input " << n << " of shard " << GetParam();
        // Totals the rows over the whole shard for the check after the loop, which fails if
        // mutation leaves too little to render.
        renderedEntries += html.count("<li class=\"row ");

        TStringList categories;
        categories.Add("0_name=" + page.mid(m.below(200), m.below(20)));
        int count = 0;
        try {
            count = ScrapeCategoryPage(page, categoryPatterns, &categories);
        } catch (const ERegularExpressionError&) {
        }
        // When the scrape throws, count is still 0, even if entries were added to the list before
        // that.
        categories.SetValues("KEYWORD_COUNT", QString::number(count));
        const QString list = RenderKeywordListPage(keywordTpl, &categories, 0, 1 + m.below(3), m.below(4), ": Top");
        // Unlike the result page, this one is expected to hold no script element at all, so a
        // single one fails the test.
        ASSERT_EQ(list.count("<script", Qt::CaseInsensitive), 0) << "input " << n << " of shard " << GetParam();

        // The helpers below get a raw fragment of up to 119 characters, often cut inside a tag or
        // character reference. Their results are dropped, as only a crash, a hang or an escaping
        // exception matters here.
        const QString piece = page.mid(m.below(int(page.size())), m.below(120));
        (void)GetRuntimeLong(piece);
        (void)HtmlToText(piece);
        (void)DecodeCategoryName(piece);
        (void)DecodeLink("xqv:ACTION=Play&TITLE=" + piece + "&PID=" + piece.left(5));
        (void)MakeTitleURL(piece);
    }
    // The mutations keep most pages scrapable: the fuzz reaches the renderer's entry code.
    EXPECT_GT(renderedEntries, kInputsPerShard);
}

INSTANTIATE_TEST_SUITE_P(Shards, ScraperFuzz, ::testing::Range(0, kShards));

}  // namespace
