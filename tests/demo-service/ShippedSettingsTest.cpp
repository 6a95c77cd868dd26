// The shipped const.dat against the demo service: every key the program reads is there, the keys
// that carry the port are the documented ones, and the shipped patterns, run through PCRE2 with
// the options the program uses, give the expected lines from the served pages.
#include "DemoClient.h"
#include "support/DemoService.h"

// Has to stand before the include, since the header picks its function names and types by it. With
// 8-bit units, patterns and subjects are UTF-8 and all offsets count bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

// The settings the program would see: const.dat with this service's port. Keys are matched
// without regard to case, as the settings store does.
class Settings
{
public:
    // The order matters: insert() replaces an existing value, so the addresses with the running
    // service's port win over the shipped ones.
    explicit Settings(const DemoService& service)
    {
        for (const auto& [key, value] : DemoService::shippedSettings())
            m_values.insert(key.toLower(), value);
        for (const auto& [key, value] : service.portSettings())
            m_values.insert(key.toLower(), value);
    }
    // An unknown key gives an empty string, the same as a key with an empty value; has() tells the
    // two apart.
    QString operator[](const QString& key) const { return m_values.value(key.toLower()); }
    bool has(const QString& key) const { return m_values.contains(key.toLower()); }

private:
    // Keys are stored in lower case, and each lookup must lower its key too.
    QMap<QString, QString> m_values;
};

// PCRE2 in UTF mode, as the program compiles the patterns from the settings.
class Regex
{
public:
    // A pattern that does not compile leaves m_code null. Nothing is thrown; ok() reports it and
    // firstGroups() then finds nothing.
    Regex(const QString& pattern, uint32_t options)
    {
        const QByteArray p = pattern.toUtf8();
        int error = 0;
        PCRE2_SIZE offset = 0;
        m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p.constData()), p.size(), PCRE2_UTF | options,
                               &error, &offset, nullptr);
    }
    ~Regex() { pcre2_code_free(m_code); }
    // The object owns the compiled pattern, and a copy would free it a second time.
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    bool ok() const { return m_code != nullptr; }

    // The first group of every match, each search starting where the last match ended.
    QStringList firstGroups(const QByteArray& subject) const
    {
        QStringList groups;
        if (!m_code)
            return groups;
        // Sized from the pattern, so there is room for the offsets of every group it has.
        pcre2_match_data* md = pcre2_match_data_create_from_pattern(m_code, nullptr);
        PCRE2_SIZE start = 0;
        // The end position itself is allowed, because a pattern can match the empty string there.
        while (start <= static_cast<PCRE2_SIZE>(subject.size())) {
            const int rc = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(subject.constData()), subject.size(),
                                       start, 0, md, nullptr);
            // No match and a matching error are both negative, and both end the search with the
            // groups found so far.
            if (rc < 0)
                break;
            // Offsets come in pairs: 0 and 1 bound the whole match, 2 and 3 the first group. A
            // match in which that group took no part still adds an empty string, so the list keeps
            // one item for each match.
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
            groups.append(rc > 1 && ov[2] != PCRE2_UNSET
                              ? QString::fromUtf8(subject.constData() + ov[2], static_cast<qsizetype>(ov[3] - ov[2]))
                              : QString());
            // After an empty match the search moves on by one, otherwise it would find the same
            // empty match for ever.
            start = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
        }
        pcre2_match_data_free(md);
        return groups;
    }

    // Keeps "no match" (nullopt) apart from a match with an empty group. The scrapers skip on the
    // first and go on with the second.
    std::optional<QString> firstGroup(const QByteArray& subject) const
    {
        const QStringList all = firstGroups(subject);
        if (all.isEmpty())
            return std::nullopt;
        return all.first();
    }

private:
    pcre2_code* m_code = nullptr;
};

// The ampersand is decoded last. "&amp;quot;" thus becomes the text "&quot;"; decoding it first
// would turn it into a quotation mark.
QString decodeHtmlEntities(QString text)
{
    return text.replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&#39;"), QLatin1String("'"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
}

// Plus signs become spaces before the percent codes are decoded, so an encoded plus survives:
// "a+b%2Bc" gives "a b+c".
QString urlDecode(QString text)
{
    return QUrl::fromPercentEncoding(text.replace(QLatin1Char('+'), QLatin1Char(' ')).toUtf8());
}

// How the program turns the views text into a popularity of 10 to 100.
QString popularity(const QString& views)
{
    // Commas and spaces go first, so "1,024" is read as 1024.
    QString digits = views;
    digits.remove(QLatin1Char(',')).remove(QLatin1Char(' '));
    bool ok = false;
    const qlonglong n = digits.toLongLong(&ok);
    // Text that is no number, zero, negative numbers and counts beyond the 32-bit signed range all
    // get the lowest popularity.
    if (!ok || n <= 0 || n > 2147483647)
        return QStringLiteral("10");
    // Three points for each doubling: 1024 views give 3 * 10 = 30, and 1000 views give 29.9, cut
    // to 29. 8 views would give 9 and are raised to 10. The largest accepted count gives 92, so
    // the upper limit is not reached.
    return QString::number(std::clamp(static_cast<int>(std::floor(3 * std::log2(static_cast<double>(n)))), 10, 100));
}

// For patterns that cut blocks out of a whole page: the dot also matches line ends, and
// quantifiers stop at the earliest possible end, so one match does not swallow several entries.
// Patterns for a single field run without these options.
constexpr uint32_t kEntryOptions = PCRE2_DOTALL | PCRE2_UNGREEDY;

// Works in two stages: the entry pattern cuts the page into blocks, then the field patterns search
// each block alone, so a missing field cannot be filled from the next entry.
QStringList scrapeResults(const QByteArray& page, const Settings& s)
{
    QStringList lines;
    const Regex entry(s[QStringLiteral("Pattern.entry")], kEntryOptions);
    const Regex id(s[QStringLiteral("Pattern.id")], 0);
    const Regex title(s[QStringLiteral("Pattern.title")], 0);
    const Regex duration(s[QStringLiteral("Pattern.duration")], 0);
    const Regex views(s[QStringLiteral("Pattern.popularity2")], 0);
    int i = 0;
    for (const QString& e : entry.firstGroups(page)) {
        const QByteArray text = e.toUtf8();
        // The number goes up before any field is looked at, so an entry without an id still uses
        // one. That is why the "gap" page gives ID0 and then ID2.
        const QString n = QString::number(i++);
        const auto idValue = id.firstGroup(text);
        if (!idValue)
            continue;
        lines << QStringLiteral("ID") + n + QLatin1Char('=') + *idValue;
        const auto titleValue = title.firstGroup(text);
        // A missing field ends the entry but keeps the lines already written: an entry without a
        // title leaves just its ID line, one without a duration its ID and TITLE lines.
        if (!titleValue)
            continue;
        lines << QStringLiteral("TITLE") + n + QLatin1Char('=') + decodeHtmlEntities(*titleValue);
        const auto durationValue = duration.firstGroup(text);
        if (!durationValue)
            continue;
        lines << QStringLiteral("DURATION") + n + QLatin1Char('=') + *durationValue;
        const auto viewsValue = views.firstGroup(text);
        // Without a match the program picks a random 4.0 to 4.8; "4.x" stands for that here.
        lines << QStringLiteral("POPULARITY") + n + QLatin1Char('=') +
                     (viewsValue ? popularity(*viewsValue) : QStringLiteral("4.x"));
    }
    // Page links are searched in the whole page and numbered on their own, after the lines of all
    // entries.
    const Regex pages(s[QStringLiteral("Pattern.pages")], kEntryOptions);
    int k = 0;
    for (const QString& p : pages.firstGroups(page))
        lines << QStringLiteral("PAGE%1=").arg(k++) + p;
    return lines;
}

// Unlike the search results, an entry counts here only when it gives a line, so the keyword
// numbers have no gaps.
QStringList scrapeCategory(const QByteArray& page, const Settings& s)
{
    QStringList lines;
    const Regex entry(s[QStringLiteral("c_pattern_entry")], kEntryOptions);
    const Regex title(s[QStringLiteral("c_pattern_title")], 0);
    const Regex artist(s[QStringLiteral("c_pattern_artist")], 0);
    int n = 0;
    for (const QString& e : entry.firstGroups(page)) {
        const QByteArray text = e.toUtf8();
        const auto t = title.firstGroup(text);
        // A title that is still the literal "__title__" is passed over like a missing one.
        if (!t || *t == QLatin1String("__title__"))
            continue;
        const auto a = artist.firstGroup(text);
        if (!a)
            continue;
        const QString titleText = decodeHtmlEntities(*t);
        const QString artistText = decodeHtmlEntities(*a);
        // Checked after decoding, and an empty artist drops the entry. An artist of one space is
        // different: it keeps the entry, with the title alone as the keyword.
        if (titleText.isEmpty() || artistText.isEmpty())
            continue;
        lines << QStringLiteral("KEYWORD_%1=").arg(n++) +
                     (artistText == QLatin1String(" ") ? titleText : titleText + QStringLiteral(" - ") + artistText);
    }
    // Written even when nothing was found, so an empty category page gives the single line
    // KEYWORD_COUNT=0.
    lines << QStringLiteral("KEYWORD_COUNT=%1").arg(n);
    return lines;
}

// Finds the first line with this name, without regard to case. The cut is at the first '=', so a
// value may contain more of them. Lines without a name are passed over, and an unknown name gives
// an empty string.
QString valueOf(const QStringList& lines, const QString& name)
{
    for (const QString& line : lines) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

// The three ways the resolver finds the stream of a media id, as the program parses the pages.
QString tokenFromInfo(const QString& reply)
{
    // Everything up to the first '?' is dropped, then everything up to the first ':' in what
    // remains. "x?a:token=T1&b=2" becomes "token=T1&b=2", and the token is T1.
    QString rest = reply;
    if (rest.contains(QLatin1Char('?')))
        rest = rest.mid(rest.indexOf(QLatin1Char('?')) + 1);
    if (rest.contains(QLatin1Char(':')))
        rest = rest.mid(rest.indexOf(QLatin1Char(':')) + 1);
    QStringList lines;
    // Pairs are split before their values are decoded, so an encoded '&' inside a value does not
    // break it in two.
    for (const QString& pair : rest.split(QLatin1Char('&'))) {
        const int eq = pair.indexOf(QLatin1Char('='));
        if (eq > 0)
            lines << pair.left(eq) + QLatin1Char('=') + urlDecode(pair.mid(eq + 1));
    }
    return valueOf(lines, QStringLiteral("token"));
}

QString tokenFromWatch(const QByteArray& page, const Settings& s)
{
    const auto group = Regex(s[QStringLiteral("WatchPattern")], 0).firstGroup(page);
    // When the pattern finds nothing the text is empty, and so is the token returned.
    QString text = group.value_or(QString());
    const QString split = s[QStringLiteral("FLVSplitStr")];
    // The separator is replaced while quotes and spaces are still in the text, because it may
    // contain them itself. An empty one is skipped and the text stays as it is.
    if (!split.isEmpty())
        text.replace(split, QStringLiteral("\n"));
    // Turns script notation into name=value lines: a piece such as "t": "TK1" becomes t=TK1, which
    // valueOf() can read.
    text.replace(QLatin1Char(':'), QLatin1Char('=')).remove(QLatin1Char('"')).remove(QLatin1Char(' '));
    const QString t = valueOf(text.split(QLatin1Char('\n')), QStringLiteral("t"));
    return s[QStringLiteral("FLVNeedDecode")].toInt() != 0 ? urlDecode(t) : t;
}

QString streamFromWatch2(const QByteArray& page, const Settings& s)
{
    const auto group = Regex(s[QStringLiteral("WatchPattern2")], 0).firstGroup(page);
    // Here a missing match falls back to the whole page, where the pair may still be found between
    // '&' signs.
    const QString text = group.value_or(QString::fromUtf8(page));
    // The map is decoded only after it has been taken out of the '&' list, because its decoded
    // text may hold separators of its own.
    const QString map = urlDecode(valueOf(text.split(QLatin1Char('&')), QStringLiteral("fmt_stream_map")));
    QString chosen;
    for (const QString& piece : map.split(QLatin1Char(','))) {
        const QStringList parts = piece.split(QLatin1Char('|'));
        if (parts.size() < 2)
            continue;
        // The first usable piece is taken, and each later one with a number of 6 or more replaces
        // it. "5|A,34|B" gives B, and so does "34|B,5|A", because 5 is too low to replace it.
        if (chosen.isEmpty() || parts[0].toInt() >= 6)
            chosen = parts[1];
    }
    return chosen;
}

} // namespace

TEST_F(DemoServiceTest, ShippedSettingsHoldEveryServiceKey)
{
    const Settings s(*service);
    QStringList required = {"SearchKeyURL", "DownloadURL", "URL.HomeURL", "URL.InfoURL", "URL.Redirect",
                            "URL.Update", "App.MagicWord", "Pattern.entry", "Pattern.id", "Pattern.title",
                            "Pattern.duration", "Pattern.popularity2", "Pattern.pages", "categories_count",
                            "c_pattern_entry", "c_pattern_title", "c_pattern_artist", "c_pages", "c_pagetitle",
                            "GetMethod", "GetInfoURL", "WatchURL", "FLVGetVideoURI", "WatchPattern",
                            "WatchPattern2", "FLVSplitStr", "FLVNeedDecode", "FLVURLFormat", "Settings.MaxTasks"};
    // The shipped count decides which category keys are required: for 5 these are c_0 to c_4, each
    // with a name and a url.
    const int categories = s[QStringLiteral("categories_count")].toInt();
    EXPECT_EQ(categories, 5);
    for (int i = 0; i < categories; ++i)
        required << QStringLiteral("c_%1_name").arg(i) << QStringLiteral("c_%1_url").arg(i);
    // An empty value fails like a missing key.
    for (const QString& key : required)
        EXPECT_TRUE(s.has(key) && !s[key].isEmpty()) << key.toStdString();

    // Forms the program relies on.
    const QString download = s[QStringLiteral("DownloadURL")];
    EXPECT_EQ(download.count(QLatin1Char('=')), 1) << "the media id follows the first '='";
    EXPECT_TRUE(download.endsWith(QLatin1Char('=')));
    // The media id is appended directly to these addresses, so nothing may follow the '='.
    EXPECT_TRUE(s[QStringLiteral("FLVGetVideoURI")].endsWith(QLatin1String("video_id=")));
    EXPECT_TRUE(s[QStringLiteral("GetInfoURL")].endsWith(QLatin1String("video_id=")));
    EXPECT_TRUE(s[QStringLiteral("WatchURL")].endsWith(QLatin1String("v=")));
    // The page is appended as "&p=", which works only when the address already has a query.
    for (int i = 0; i < categories; ++i)
        EXPECT_TRUE(s[QStringLiteral("c_%1_url").arg(i)].contains(QLatin1Char('?'))) << i;
    // toInt() gives 0 for text that is no number, so this also shows that the values are numeric.
    for (const char* key : {"GetMethod", "FLVNeedDecode", "c_pages", "Settings.MaxTasks"})
        EXPECT_GT(s[QString::fromLatin1(key)].toInt(), 0) << key;

    // The update reply carries the magic word the shipped settings expect.
    ASSERT_TRUE(service->setUpdateMode(QStringLiteral("latest")));
    const QByteArray reply = fetchUrl(s[QStringLiteral("URL.Update")] + QStringLiteral("?ACTION=Update")).body;
    // The magic word has to be the very first line of the reply, ended by CR and LF.
    EXPECT_TRUE(reply.startsWith("magicword=" + s[QStringLiteral("App.MagicWord")].toUtf8() + "\r\n"));
}

TEST_F(DemoServiceTest, PortKeysAreTheDocumentedOnesAndAllAnswer)
{
    const QStringList documented = {"SearchKeyURL", "DownloadURL", "URL.HomeURL", "URL.InfoURL", "URL.Redirect",
                                    "URL.Update", "c_0_url", "c_1_url", "c_2_url", "c_3_url", "c_4_url",
                                    "GetInfoURL", "WatchURL", "FLVGetVideoURI"};
    // Compares the order as well as the names; the two lists read below are held to the same
    // order.
    EXPECT_EQ(DemoService::portSettingKeys(), documented);

    // const.dat's own comment and docs/demo-service.md name the same keys, in the same order.
    QFile constDat(DemoService::shippedSettingsPath());
    ASSERT_TRUE(constDat.open(QIODevice::ReadOnly));
    QStringList commented;
    bool inList = false;
    for (const QByteArray& raw : constDat.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Only the comment block at the top is read; the first line without a semicolon, an empty
        // one included, ends it.
        if (!line.startsWith(QLatin1Char(';')))
            break;
        if (line.contains(QLatin1String("Keys whose value carries that port"))) {
            inList = true;
            continue;
        }
        // The keys stand on the indented lines right after the heading, several to a line if need
        // be. The first comment line with less indent closes the list.
        if (inList && line.startsWith(QLatin1String(";   ")))
            commented << line.mid(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        else
            inList = false;
    }
    EXPECT_EQ(commented.join(QLatin1Char(' ')).toStdString(), documented.join(QLatin1Char(' ')).toStdString());
    QFile doc(QStringLiteral(QUILLORY_SOURCE_DIR "/docs/demo-service.md"));
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
    const QString docText = QString::fromUtf8(doc.readAll());
    const qsizetype table = docText.indexOf(QLatin1String("**Keys that carry the port**"));
    ASSERT_GE(table, 0);
    QStringList tabled;
    // A row names one key, or a range of category keys as "`c_0_url` ... `c_4_url`".
    static const QRegularExpression row(QStringLiteral("^\\| `([^`]+)` (?:\\.\\.\\. `c_(\\d+)_url` )?\\|"));
    bool inTable = false;
    for (const QString& line : docText.mid(table).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('|'))) {
            inTable = true;
            // The header and the dashes under it have no key in backquotes, so they do not match
            // and are passed over.
            const QRegularExpressionMatch m = row.match(line);
            if (!m.hasMatch())
                continue;
            if (m.captured(2).isEmpty()) {
                tabled << m.captured(1);
                continue;
            }
            // The first name is reduced to its number, "c_0_url" to 0, and the range is written
            // out with both ends: 0 to 4 gives five keys.
            const int first = QString(m.captured(1)).remove(QLatin1String("c_")).remove(QLatin1String("_url")).toInt();
            for (int i = first; i <= m.captured(2).toInt(); ++i)
                tabled << QStringLiteral("c_%1_url").arg(i);
        } else if (inTable) {
            // The first line after the table ends the search, so later tables in the document are
            // not read.
            break;
        }
    }
    EXPECT_EQ(tabled.join(QLatin1Char(' ')).toStdString(), documented.join(QLatin1Char(' ')).toStdString());

    // Each address, completed the way the program completes it, is served.
    const QMap<QString, QString> completion = {
        {"SearchKeyURL", "test+song&page=1"}, {"DownloadURL", "abc123"}, {"GetInfoURL", "abc123"},
        {"WatchURL", "abc123"}, {"FLVGetVideoURI", "abc123&t=TKabc123"}, {"URL.Update", "?ACTION=Update&1"},
        {"URL.Redirect", "?ACTION=help&1"}, {"c_0_url", "&p=1"}, {"c_4_url", "&p=3"}};
    // The slash after the port makes the comparison cover the whole number; without it port 8080
    // would also pass for port 80.
    const QString host = QStringLiteral("http://127.0.0.1:%1/").arg(service->port());
    for (const auto& [key, value] : service->portSettings()) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_TRUE(value.startsWith(host)) << value.toStdString();
        // Keys without an entry in the completion map get an empty addition, so the home and info
        // pages and categories 1 to 3 are fetched just as they stand.
        EXPECT_EQ(fetchUrl(value + completion.value(key)).status, 200);
    }
}

// Starts from a file with other settings and an old address under a lower-case key, and checks
// that the address is replaced while the rest stays.
TEST_F(DemoServiceTest, WritesThePortIntoATestsSettingFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("setting.dat"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[ShowAgain]\n24=0\n[Setting]\nsearchkeyurl=http://elsewhere/\nRunTimes=3\n");
    }
    ASSERT_TRUE(service->writePortSettings(path));
    ASSERT_TRUE(service->writePortSettings(path)) << "writing twice changes nothing";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains(QStringLiteral("24=0")));
    EXPECT_TRUE(lines.contains(QStringLiteral("RunTimes=3")));
    EXPECT_FALSE(lines.contains(QStringLiteral("searchkeyurl=http://elsewhere/")));
    EXPECT_EQ(lines.indexOf(QStringLiteral("[ShowAgain]")), 0);
    // Exactly one line for each key after two writes: the second write must replace the first
    // one's lines and not add to them.
    for (const auto& [key, value] : service->portSettings())
        EXPECT_EQ(lines.count(key + QLatin1Char('=') + value), 1) << key.toStdString();
    // The section may be spelled either way, but there must be one in total, so no second section
    // was added beside the existing one.
    EXPECT_EQ(lines.count(QStringLiteral("[Setting]")) + lines.count(QStringLiteral("[setting]")), 1);
}

// Compiles each pattern with the same options as the scraping functions use. A pattern that failed
// there would just give no lines, and this test names its key.
TEST_F(DemoServiceTest, ShippedPatternsCompile)
{
    const Settings s(*service);
    for (const char* key : {"Pattern.entry", "Pattern.pages", "c_pattern_entry"})
        EXPECT_TRUE(Regex(s[QString::fromLatin1(key)], kEntryOptions).ok()) << key;
    for (const char* key : {"Pattern.id", "Pattern.title", "Pattern.duration", "Pattern.popularity2",
                            "c_pattern_title", "c_pattern_artist", "WatchPattern", "WatchPattern2"})
        EXPECT_TRUE(Regex(s[QString::fromLatin1(key)], 0).ok()) << key;
}

TEST_F(DemoServiceTest, ResultPatternsGiveTheExpectedLines)
{
    const Settings s(*service);
    struct PageCase
    {
        const char* query;
        QStringList lines;
    };
    // Added to each expected list that has entries; the pages for the empty keyword, in either
    // case, give no page lines at all.
    const QStringList pages = {"PAGE0=1", "PAGE1=2", "PAGE2=3"};
    // The titles are expected in decoded form, with plain quotes and ampersands, and the
    // popularity is already the computed value and not the count on the page.
    const PageCase cases[] = {
        {"test+song&page=1",
         QStringList{"ID0=abc123", "TITLE0=Band & Co - Song \"Live\"", "DURATION0=0:05", "POPULARITY0=60",
                     "ID1=cut3", "TITLE1=Cut Three - Listed Short", "DURATION1=0:03", "POPULARITY1=40",
                     "ID2=plus", "TITLE2=AC+DC 100%", "DURATION2=0:05", "POPULARITY2=72",
                     "ID3=xss", "TITLE3=XSS Test \"><script>alert(1)</script>", "DURATION3=0:05", "POPULARITY3=10",
                     "ID4=utf8", "TITLE4=月亮代表我的心", "DURATION4=0:05", "POPULARITY4=10",
                     "ID5=emoji", "TITLE5=Sunny Day 🌞 Song 🎵", "DURATION5=0:05", "POPULARITY5=29",
                     "ID6=pvmp3", "TITLE6=Preview Tune (MP3)", "DURATION6=0:05", "POPULARITY6=36",
                     "ID7=pvwav", "TITLE7=Preview Tune (WAV)", "DURATION7=0:05", "POPULARITY7=16",
                     "ID8=g7long", "TITLE8=It's a Long Mix", "DURATION8=10:05", "POPULARITY8=47",
                     "ID9=g8noviews", "TITLE9=Fresh Upload", "DURATION9=3:45", "POPULARITY9=4.x"} + pages},
        {"faults&page=1",
         QStringList{"ID0=nolen", "TITLE0=Fault - No Length", "DURATION0=0:05", "POPULARITY0=29",
                     "ID1=short", "TITLE1=Fault - Short Body", "DURATION1=0:05", "POPULARITY1=29",
                     "ID2=e404", "TITLE2=Fault - Not Found", "DURATION2=0:05", "POPULARITY2=29",
                     "ID3=slow", "TITLE3=Fault - Slow Stream", "DURATION3=0:30", "POPULARITY3=29",
                     "ID4=notoken", "TITLE4=Fault - No Token", "DURATION4=0:05", "POPULARITY4=29",
                     "ID5=nomatch", "TITLE5=Fault - Watch Page Missed", "DURATION5=0:05", "POPULARITY5=29"} + pages},
        {"gap&page=1",
         QStringList{"ID0=gap1", "TITLE0=Gap One", "DURATION0=0:05", "POPULARITY0=19",
                     "ID2=gapnotitle",
                     "ID3=gapnodur", "TITLE3=Gap Without Duration",
                     "ID4=gap5", "TITLE4=Gap Five", "DURATION4=0:05", "POPULARITY4=26"} + pages},
        {"empty&page=1", QStringList{}},
        {"EMPTY&page=2", QStringList{}},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.query);
        const QByteArray page = fetchUrl(s[QStringLiteral("SearchKeyURL")] + QString::fromLatin1(c.query)).body;
        // Joined into one text, so the order of the lines and any extra line count too.
        EXPECT_EQ(scrapeResults(page, s).join(QLatin1Char('\n')).toStdString(), c.lines.join(QLatin1Char('\n')).toStdString());
    }

    // Other pages and keywords are filled with entries that scrape whole.
    for (const char* query : {"test+song&page=2", "test+song&page=3", "some+band&page=1"}) {
        const QByteArray page = fetchUrl(s[QStringLiteral("SearchKeyURL")] + QString::fromLatin1(query)).body;
        const QStringList lines = scrapeResults(page, s);
        // Ten entries with four lines each and three page lines make 43. An entry that lacks a
        // field would make the list shorter, and the page lines start at index 40.
        EXPECT_EQ(lines.size(), 10 * 4 + 3) << query;
        EXPECT_EQ(lines.mid(40), pages) << query;
        // "4.x" would mean that an entry had no views, which the line count alone does not show.
        EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QLatin1String("4.x"))) << query;
    }
}

TEST_F(DemoServiceTest, CategoryPatternsGiveTheKeywords)
{
    const Settings s(*service);
    struct CategoryCase
    {
        int category;
        int page;
        QStringList lines;
    };
    // The first number is the category, the second the page. Page 4 of category 0 has no entries
    // left, so only the count remains.
    const CategoryCase cases[] = {
        {0, 1, {"KEYWORD_0=Yesterday - The Beatles", "KEYWORD_1=Rock & Roll - Led Zeppelin",
                "KEYWORD_2=Instrumental Mix", "KEYWORD_3=月亮代表我的心 - 邓丽君", "KEYWORD_4=test song - Demo Band",
                "KEYWORD_COUNT=5"}},
        {1, 2, {"KEYWORD_0=Rock & Metal Hit 2.1 - Artist 11", "KEYWORD_1=Rock & Metal Hit 2.2 - Artist 12",
                "KEYWORD_2=Rock & Metal Instrumental 2", "KEYWORD_3=Rock & Metal Hit 2.3 - Artist 13",
                "KEYWORD_4=Rock & Metal Hit 2.4 - Artist 14", "KEYWORD_COUNT=5"}},
        {4, 3, {"KEYWORD_0=R&B Hit 3.1 - Artist 41", "KEYWORD_1=R&B Hit 3.2 - Artist 42",
                "KEYWORD_2=R&B Instrumental 3", "KEYWORD_3=R&B Hit 3.3 - Artist 43",
                "KEYWORD_4=R&B Hit 3.4 - Artist 44", "KEYWORD_COUNT=5"}},
        {0, 4, {"KEYWORD_COUNT=0"}},
    };
    for (const CategoryCase& c : cases) {
        // Puts both numbers into one: 43 in a failure message means category 4, page 3.
        SCOPED_TRACE(c.category * 10 + c.page);
        // The program appends "&p=" and the page to the category's address.
        const QString url = s[QStringLiteral("c_%1_url").arg(c.category)] + QStringLiteral("&p=%1").arg(c.page);
        const QByteArray page = fetchUrl(url).body;
        EXPECT_EQ(scrapeCategory(page, s).join(QLatin1Char('\n')).toStdString(), c.lines.join(QLatin1Char('\n')).toStdString());
    }
}

// Runs the three methods on the same ids and then fetches what they found, so a token that looks
// right but is not accepted by the service also fails.
TEST_F(DemoServiceTest, ResolverPatternsGiveTheTokenOfEachMethod)
{
    const Settings s(*service);
    const QString base = service->baseUrl();
    struct ResolverCase
    {
        const char* id;
        QString infoToken;   // method 0: info page
        QString watchToken;  // method 1: watch page, swfArgs
        QString mapStream;   // method 2: watch page, fmt_stream_map (34 beats 5)
        const char* kind;
    };
    // The last two ids separate the methods: "notoken" has no token on its info page but works
    // through the watch page, while "nomatch" works through the info page alone.
    const ResolverCase cases[] = {
        {"abc123", "TKabc123", "TKabc123", base + "/media/abc123.high.flv", "flv"},
        {"cut3", "TKcut3", "TKcut3", base + "/media/cut3.high.flv", "flv"},
        {"pvmp3", "TKpvmp3", "TKpvmp3", base + "/media/pvmp3.high.mp3", "mp3"},
        {"pvwav", "TKpvwav", "TKpvwav", base + "/media/pvwav.high.wav", "wav"},
        {"notoken", "", "TKnotoken", base + "/media/notoken.high.flv", "flv"},
        {"nomatch", "TKnomatch", "", "", "flv"},
    };
    for (const ResolverCase& c : cases) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromLatin1(c.id);
        const QString info = QString::fromUtf8(fetchUrl(s[QStringLiteral("GetInfoURL")] + id).body);
        const QByteArray watch = fetchUrl(s[QStringLiteral("WatchURL")] + id).body;
        EXPECT_EQ(tokenFromInfo(info), c.infoToken);
        EXPECT_EQ(tokenFromWatch(watch, s), c.watchToken);
        EXPECT_EQ(streamFromWatch2(watch, s), c.mapStream);

        // The addresses built from what was found give the media.
        QStringList streams;
        // Each method that found something adds an address: three for "abc123", two for "notoken"
        // and one for "nomatch".
        for (const QString& token : {c.infoToken, c.watchToken})
            if (!token.isEmpty())
                streams << s[QStringLiteral("FLVGetVideoURI")] + id + QStringLiteral("&t=") + token;
        if (!c.mapStream.isEmpty())
            streams << c.mapStream;
        for (const QString& url : streams) {
            const FetchResult r = fetchUrl(url);
            EXPECT_EQ(r.status, 200) << url.toStdString();
            // The status alone would also pass for a page of text, so the body is probed as the
            // kind of media expected.
            EXPECT_TRUE(probeMedia(r.body, QString::fromLatin1(c.kind)).ok) << url.toStdString();
        }
    }
}
