#include "app/core/PageRender.h"

#include "app/core/HtmlText.h"
#include "app/core/HtmlTpl.h"
#include "app/core/ResultScraper.h"
#include "framework/core/CLSettings.h"
#include "framework/core/ServiceLimits.h"
#include "framework/core/uCommonFunc.h"
#include "platform/rtl/Convert.h"
#include "platform/rtl/Strings.h"

#include <QHash>

#include <algorithm>

namespace {
// The list's name=value lines by name (case ignored, the first line of a name wins, as the list's
// own lookup has it). A result page looks up five names per entry; searching the list for each made
// rendering quadratic in the number of entries.
class ValueIndex {
public:
    explicit ValueIndex(const TStrings* list)
    {
        m_values.reserve(list->Count());
        for (int i = 0; i < list->Count(); ++i) {
            const String line = list->Strings(i);
            const qsizetype eq = line.indexOf(u'=');
            if (eq <= 0)
                continue;
            const String key = line.left(eq).toCaseFolded();
            if (!m_values.contains(key))
                m_values.insert(key, line.mid(eq + 1));
        }
    }
    String operator()(const String& name) const { return m_values.value(name.toCaseFolded()); }
    // The positions j that have a non-empty "ID" + j line, in ascending order.
    QList<int> IdPositions() const
    {
        QList<int> positions;
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
            const String& key = it.key();
            // Nine digits at most: the count after the last position still fits an int.
            if (key.size() < 3 || key.size() > 11 || !key.startsWith(QLatin1String("id")) || it.value().isEmpty())
                continue;
            const QStringView digits = QStringView(key).mid(2);
            // Only the plain decimal form the scraper writes ("ID7", not "ID+7" or "ID07").
            if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })
                || (digits.size() > 1 && digits.front() == u'0'))
                continue;
            bool ok = false;
            const int j = digits.toInt(&ok);
            if (ok)
                positions.append(j);
        }
        std::sort(positions.begin(), positions.end());
        return positions;
    }
    String operator()(const char* prefix, int i) const { return (*this)(String::fromLatin1(prefix) + String::number(i)); }

private:
    QHash<String, String> m_values;
};

const String kMoreOther = QStringLiteral("More & Other");
}  // namespace

String MakeTitleURL(const String& aTitle)
{
    // The title is already the text the page showed (tags stripped, references decoded once by the
    // scraper): "<Hall>" in it is text, not markup, and goes into the link as it is.
    String encoded = URLEncodeUtf8(aTitle);
    encoded.replace(u'%', QLatin1String("%25"));
    return encoded;
}

String DecodeCategoryName(const String& aName)
{
    String name = aName;
    name.replace(u'/', QLatin1String(" & "));
    String decoded;
    if (!URLDecodeValue(name, decoded))
        return name;
    return decoded;
}

String RenderResultPage(const String& aTemplateFile, TStrings* aSearchResult, const String& aAppPath, int aCurrentPage)
{
    THtmlTpl tpl;
    tpl.LoadTpl(aTemplateFile);
    const ValueIndex value(aSearchResult);
    const String appPath = EscapeHtml(URLEncodePath(aAppPath));
    tpl.SetVar(QStringLiteral("SC_KEY"), EscapeHtml(value(QStringLiteral("SearchKey"))));
    tpl.SetVar(QStringLiteral("APP_PATH"), appPath);

    // An entry whose id did not match leaves a gap in the positions: it is skipped, and the entries
    // after it are listed under their own positions, which the page's links and the player use.
    // Stopping at the first gap would hide every later entry of the page.
    const QList<int> positions = value.IdPositions();
    bool toggle = false;
    for (const int j : positions) {
        const String id = value("ID", j);
        const String title = value("TITLE", j);
        const String duration = value("DURATION", j);
        if (!title.isEmpty() && !duration.isEmpty()) {
            String popularity = value("POPULARITY", j);
            popularity.remove(u'.');
            tpl.BeginBlock(QStringLiteral("youtube"));
            tpl.SetVar(QStringLiteral("YT_TITLE"), EscapeHtml(title));
            tpl.SetVar(QStringLiteral("YT_TITLE_URL"), MakeTitleURL(title));
            tpl.SetVar(QStringLiteral("RUN_TIME"), EscapeHtml(HtmlToText(duration)));
            tpl.SetVar(QStringLiteral("YT_ID"), URLEncodeUtf8(id));
            tpl.SetVar(QStringLiteral("YT_LONG"), GetRuntimeLong(duration));
            tpl.SetVar(QStringLiteral("APP_PATH"), appPath);
            tpl.SetVar(QStringLiteral("POPULARITY"), EscapeHtml(popularity));
            tpl.SetVar(QStringLiteral("ID"), String::number(j));
            tpl.SetVar(QStringLiteral("DOWNLOADTAB_CLASS"),
                       toggle ? QStringLiteral("downloadtab_gray") : QStringLiteral("downloadtab_white"));
            toggle = !toggle;
            tpl.EndBlock(QStringLiteral("youtube"));
        }
    }
    const int count = positions.isEmpty() ? 0 : positions.last() + 1;
    aSearchResult->Add(QStringLiteral("VCOUNT=") + String::number(count));

    for (int k = 0;; ++k) {
        const String page = value("PAGE", k);
        if (page.isEmpty())
            break;
        tpl.BeginBlock(QStringLiteral("pages"));
        if (StrToIntDef(page, -1) != aCurrentPage) {
            tpl.SetVar(QStringLiteral("PAGE"), URLEncodeUtf8(page));
            tpl.SetVar(QStringLiteral("PAGE_ID"), EscapeHtml(page));
        } else {
            tpl.SetVar(QStringLiteral("CURRENTPAGE"), String::number(aCurrentPage));
        }
        tpl.EndBlock(QStringLiteral("pages"));
    }
    tpl.MakeHtml();
    return tpl.Html();
}

String RenderMessagePage(const String& aText, const String& aKey)
{
    // Built here, not from a template: a language's template may not have a place for the text.
    String key = aKey;
    key.replace(u'.', u'-');
    return QStringLiteral("<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><style>"
                          "body{margin:0;font:14px/1.45 system-ui,\"Liberation Sans\",sans-serif;color:#1f2430;"
                          "background:#f8fafc}"
                          ".failed{margin:48px auto;max-width:480px;padding:16px 20px;border:1px solid #fca5a5;"
                          "border-radius:8px;background:#fff;color:#991b1b;text-align:center}"
                          "</style></head><body><div id=\"message\" class=\"failed ")
           + EscapeHtml(key) + QStringLiteral("\">") + EscapeHtml(aText)
           + QStringLiteral("</div></body></html>\r\n");
}

String RenderCategoryPage(const String& aTemplateFile, const TStrings* aCategories, const String& aAppPath)
{
    THtmlTpl tpl;
    tpl.LoadTpl(aTemplateFile);
    const ValueIndex value(aCategories);
    const String appPath = EscapeHtml(URLEncodePath(aAppPath));
    const int count = std::min(StrToIntDef(value(QStringLiteral("categories_count")), 0), KMaxServiceCategories);
    int other = 0;
    for (int i = 0; i < count; ++i) {
        String name = value(String::number(i) + QStringLiteral("_name"));
        name.replace(u'/', QLatin1String(" & "));
        if (name == kMoreOther) {
            other = i;
            continue;
        }
        tpl.BeginBlock(QStringLiteral("categories"));
        tpl.SetVar(QStringLiteral("APP_PATH"), appPath);
        tpl.SetVar(QStringLiteral("CATEGORY_NAME"), EscapeHtml(DecodeCategoryName(name)));
        tpl.SetVar(QStringLiteral("ID"), String::number(i));
        tpl.EndBlock(QStringLiteral("categories"));
    }
    tpl.BeginBlock(QStringLiteral("categories"));
    tpl.SetVar(QStringLiteral("APP_PATH"), appPath);
    tpl.SetVar(QStringLiteral("CATEGORY_NAME"), EscapeHtml(kMoreOther));
    tpl.SetVar(QStringLiteral("ID"), String::number(other));
    tpl.EndBlock(QStringLiteral("categories"));
    tpl.MakeHtml();
    return tpl.Html();
}

String RenderKeywordListPage(const String& aTemplateFile, const TStrings* aCategories, int aCategoryID,
                             int aCategoryPage, int aPageCount, const String& aTitleSuffix)
{
    THtmlTpl tpl;
    tpl.LoadTpl(aTemplateFile);
    const ValueIndex value(aCategories);
    const int count = StrToIntDef(value(QStringLiteral("KEYWORD_COUNT")), 0);
    for (int n = 0; n < count; ++n) {
        const String keyword = value("KEYWORD_", n);
        tpl.BeginBlock(QStringLiteral("keywords"));
        tpl.SetVar(QStringLiteral("KEYWORD"), URLEncodeUtf8(keyword));
        tpl.SetVar(QStringLiteral("KEYWORDTITLE"), EscapeHtml(keyword));
        tpl.EndBlock(QStringLiteral("keywords"));
    }
    if (aPageCount >= 2) {
        for (int p = 1; p <= std::min(aPageCount, KMaxServiceCategoryPages); ++p) {
            const String number = String::number(p);
            tpl.BeginBlock(QStringLiteral("pages"));
            if (p == aCategoryPage) {
                tpl.SetVar(QStringLiteral("PAGE"), QStringLiteral("<b>") + number + QStringLiteral("</b>"));
            } else {
                tpl.SetVar(QStringLiteral("PAGE"), QStringLiteral("<a href=\"xqv:ACTION=Categories&CATEGORYID=")
                                                       + String::number(aCategoryID) + QStringLiteral("&CATEGORYPAGE=")
                                                       + number + QStringLiteral("\">") + number + QStringLiteral("</a>"));
            }
            tpl.EndBlock(QStringLiteral("pages"));
        }
    }
    const String name = value(String::number(aCategoryID) + QStringLiteral("_name"));
    tpl.SetVar(QStringLiteral("TITLE"), EscapeHtml(DecodeCategoryName(name) + aTitleSuffix));
    tpl.MakeHtml();
    return tpl.Html();
}
