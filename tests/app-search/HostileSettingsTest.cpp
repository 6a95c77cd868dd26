// Settings, language texts and answers that the network can change, handled so they cannot take the
// program over: template names that lead out of res/, huge counts, patterns that backtrack without
// end, and answers that are no result page at all.
#include "SearchFixture.h"

#include "framework/core/CLSettings.h"
#include "framework/core/ServiceLimits.h"
#include "inet/LocalHttpServer.h"
#include "platform/rtl/Strings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
    f.write(bytes);
}

// ---- template names ----

class TemplateNameTest : public SearchFixture {};

TEST_F(TemplateNameTest, NamesResolveInsideTheProgramFoldersResOnly)
{
    const QString program = env->programDir();
    const QString evil = program + QStringLiteral("evil.html");
    writeFile(evil, "<html><body>EVIL {SC_KEY}</body></html>");
    writeFile(program + QStringLiteral("res/own.html"), "<html><body>OWN {SC_KEY}</body></html>");
    QDir().mkpath(program + QStringLiteral("res/sub"));
    ASSERT_TRUE(QFile::link(evil, program + QStringLiteral("res/link.html")));
    ASSERT_TRUE(QFile::link(program, program + QStringLiteral("res/sub/up")));

    const QString shipped = program + QStringLiteral("res/result_en.html");
    struct Case {
        const char* name;
        QString file;
    };
    const Case cases[] = {
        {"res\\result_en.html", shipped},
        {"res/own.html", program + QStringLiteral("res/own.html")},
        {"res\\..\\..\\..\\evil.html", shipped},
        {"res\\..\\evil.html", shipped},
        {"..\\evil.html", shipped},
        {"evil.html", shipped},
        {"/etc/passwd", shipped},
        {"C:\\evil.html", shipped},
        {"res/link.html", shipped},
        {"res/sub/up/evil.html", shipped},
        {"res/sub", shipped},
        {"", shipped},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        view->SetTextSource([name](const String& key, const String& def) {
            return key == QLatin1String("Tpl.ResultFile") ? name : def;
        });
        EXPECT_EQ(view->TemplateFile(QStringLiteral("Tpl.ResultFile")), c.file) << c.name;
    }

    // The page a search shows comes from the shipped template, not from the file the name points at.
    view->SetTextSource([](const String& key, const String& def) {
        return key == QLatin1String("Tpl.ResultFile") ? QStringLiteral("res\\..\\evil.html") : def;
    });
    view->SearchKeyword("test song", 1);
    ASSERT_TRUE(waitPages(1));
    EXPECT_FALSE(pages[0].html.contains("EVIL"));
    EXPECT_TRUE(pages[0].html.contains("Results for <span class=\"kw\">test song</span>"));
}

// ---- counts ----

class HugeCountTest : public SearchFixture {
protected:
    QList<QPair<QString, QString>> extraSettings() const override
    {
        return {{"categories_count", "2000000000"}, {"c_pages", "2000000000"}};
    }
};

// Counts stored before replies were checked build no more than a page shows.
TEST_F(HugeCountTest, StoredCountsAreReadAsTheMaximum)
{
    view->ShowCategory();
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(view->CategoryResult()->Values("categories_count"), String::number(KMaxServiceCategories));
    // The shipped list holds "More & Other", which is always shown last, once.
    EXPECT_EQ(pages[0].html.count("ACTION=Categories&amp;CATEGORYID="), KMaxServiceCategories);

    EXPECT_TRUE(view->wbMainBeforeNavigate2("xqv:ACTION=Categories&CATEGORYID=0&CATEGORYPAGE=1"));
    ASSERT_TRUE(waitPages(2));
    EXPECT_EQ(pages[1].html.count("CATEGORYPAGE="), KMaxServiceCategoryPages - 1);
}

// ---- patterns that backtrack without end ----

// Each title costs the pattern many steps (the runs of "a" can be split in exponentially many ways
// before the "b" that never comes), each under PCRE2's match limit; 2,000 of them cost far more than
// a page's budget.
class CatastrophicPatternTest : public SearchFixture {
protected:
    QList<QPair<QString, QString>> extraSettings() const override
    {
        return {{"Pattern.title", "<a class=\"t\" href=\"[^\"]*\">((?:a|aa)+)b</a>"}};
    }
    static QString page(int entries)
    {
        QString html = QStringLiteral("<html><body>");
        const QString title(27, u'a');
        for (int i = 0; i < entries; ++i)
            html += QStringLiteral("<div class=\"r\" data-id=\"id%1\"><a class=\"t\" href=\"/w?v=id%1\">%2</a>"
                                   "<span class=\"d\">3:00</span></div>\n")
                        .arg(i)
                        .arg(title);
        return html + QStringLiteral("</body></html>");
    }
};

TEST_F(CatastrophicPatternTest, TheWindowStaysResponsiveAndTheSearchFails)
{
    ASSERT_TRUE(current->GetQVInfo());
    const QString answer = page(2000);
    // The longest time the event loop went without running a 10 ms timer.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    QElapsedTimer total;
    total.start();
    sinceTick.start();
    ticker.start();
    QTimer::singleShot(0, [&] { view->sdYoutubeDoneString(nullptr, answer); });
    ASSERT_TRUE(waitPages(1));
    ticker.stop();
    longestGap = std::max(longestGap, sinceTick.elapsed());
    std::printf("longest event-loop gap %lld ms, search ended after %lld ms\n", qlonglong(longestGap),
                qlonglong(total.elapsed()));
    EXPECT_LT(longestGap, 1000);
    EXPECT_TRUE(pages[0].html.contains("Text-SearchTooSlow") || pages[0].html.contains("Text-SearchFailed"))
        << pages[0].html.left(400).toStdString();
    EXPECT_FALSE(pages[0].html.contains("No songs found"));
}

// The shipped patterns over the same 2,000 entries stay well inside the budget.
TEST_F(SearchFixture, TwoThousandEntriesWithTheShippedPatternsRender)
{
    QString answer = QStringLiteral("<html><body>");
    for (int i = 0; i < 2000; ++i)
        answer += QStringLiteral("<div class=\"r\" data-id=\"id%1\"><a class=\"t\" href=\"/w\">Song %1</a>"
                                 "<span class=\"d\">3:00</span></div>\n")
                      .arg(i);
    ASSERT_TRUE(current->GetQVInfo());
    view->sdYoutubeDoneString(nullptr, answer + QStringLiteral("</body></html>"));
    ASSERT_TRUE(waitPages(1));
    EXPECT_EQ(pages[0].html.count("class=\"row "), 2000);
}

// ---- answers that are no result page ----

class UnreachableServiceTest : public SearchFixture {
protected:
    QList<QPair<QString, QString>> extraSettings() const override
    {
        return {{"SearchKeyURL", "http://127.0.0.1:1/search?q="}};
    }
};

TEST_F(UnreachableServiceTest, ThePageSaysTheServiceCouldNotBeReached)
{
    view->SearchKeyword("test song", 1);
    ASSERT_TRUE(waitPages(1));
    EXPECT_TRUE(pages[0].html.contains("The search service could not be reached."));
    EXPECT_FALSE(pages[0].html.contains("No songs found"));
}

class UndecodableAnswerTest : public SearchFixture {
protected:
    QList<QPair<QString, QString>> extraSettings() const override
    {
        // The inet tests' server answers with the body and content type the address asks for.
        QString body = QStringLiteral("<div class=\"r\" data-id=\"u1\"><a class=\"t\" href=\"/w\">\u00dcber Song</a>"
                                      "<span class=\"d\">3:00</span></div>");
        QByteArray utf16 = "\xFF\xFE";
        utf16.append(reinterpret_cast<const char*>(body.utf16()), body.size() * 2);
        const auto address = [](const QByteArray& bytes, const char* type) {
            return LocalHttpServer::Instance().Url(QStringLiteral("/hex?ctype=%1&body=%2&q=")
                                                       .arg(QString::fromLatin1(QUrl::toPercentEncoding(type)),
                                                            QString::fromLatin1(bytes.toHex())));
        };
        return {{"SearchKeyURL", address(kind() == 0 ? utf16 : QByteArray("<div>x</div>"),
                                         kind() == 0 ? "text/html" : "text/html; charset=x-nobody-knows")}};
    }
    virtual int kind() const = 0;
};
class Utf16AnswerTest : public UndecodableAnswerTest {
    int kind() const override { return 0; }
};
class UnknownCharsetAnswerTest : public UndecodableAnswerTest {
    int kind() const override { return 1; }
};

TEST_F(Utf16AnswerTest, IsDecodedByItsByteOrderMark)
{
    ASSERT_TRUE(LocalHttpServer::Instance().Running());
    view->SearchKeyword("test song", 1);
    ASSERT_TRUE(waitPages(1));
    EXPECT_TRUE(pages[0].html.contains(QStringLiteral(">\u00dcber Song</span>"))) << pages[0].html.toStdString();
}

TEST_F(UnknownCharsetAnswerTest, ThePageSaysTheSearchFailed)
{
    ASSERT_TRUE(LocalHttpServer::Instance().Running());
    view->SearchKeyword("test song", 1);
    ASSERT_TRUE(waitPages(1));
    EXPECT_TRUE(pages[0].html.contains("The search failed"));
    EXPECT_FALSE(pages[0].html.contains("No songs found"));
}

}  // namespace
