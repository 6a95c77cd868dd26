// A string document of more than a small page goes into the page through the document's writer in
// pieces, not as one long data URL (the engine copies such an address over and over on the window's
// thread): the document is the text, character for character, also where a piece ends inside a
// pair of surrogates; and a newer load drops the pieces still to come.
#include "HostedViewFixture.h"
#include <gtest/gtest.h>
#include "support/Wait.h"

#include <algorithm>

using testsupport::RunEventsFor;
using testsupport::WaitUntil;

namespace {

// A page of some 3 MB goes in by many turns of the event loop: time enough on a busy machine.
constexpr int kLoadMs = 120000;

class LargePageTest : public HostedViewTest {
protected:
    void SetUp() override
    {
        HostedViewTest::SetUp();
        if (HasFatalFailure())
            return;
        // A view that already shows a document takes a string document at once.
        load(QStringLiteral("<p id=first>first</p><script>window.ready = 1;</script>"), kLoadMs);
    }

    // Some 3 MB of text: an odd-length head, then only pairs of surrogates (U+1F600), so that every
    // high surrogate sits at an odd position, as does the last unit of every piece of 2^18 units.
    // The bulk is hidden: laid out, it would keep the page's renderer busy for many seconds.
    static QString bigPage(int pairs, const QString& tail)
    {
        QString page = QStringLiteral("<html><body><div hidden id=t>");
        if (page.size() % 2 == 0)
            page += u' ';
        const QString smile = QString::fromUcs4(U"\U0001F600");
        page.reserve(page.size() + 2 * pairs + tail.size());
        for (int i = 0; i < pairs; ++i)
            page += smile;
        return page + QStringLiteral("</div>") + tail;
    }
};

TEST_F(LargePageTest, TheDocumentIsTheTextUnitForUnitAlsoWhereAPieceEndsInsideASurrogatePair)
{
    const int pairs = 1536 * 1024;
    load(bigPage(pairs, QStringLiteral("<p id=end>end</p><script>window.ready = 1;</script></body></html>")), kLoadMs);
    EXPECT_EQ(js("document.getElementById('end').textContent").toString(), QStringLiteral("end"));
    const QString text = js("document.getElementById('t').textContent").toString().trimmed();
    EXPECT_EQ(text.size(), 2 * pairs);
    const QString smile = QString::fromUcs4(U"\U0001F600");
    qsizetype broken = -1;
    for (qsizetype i = 0; i + 1 < text.size() && broken < 0; i += 2)
        if (QStringView(text).mid(i, 2) != smile)
            broken = i;
    EXPECT_EQ(broken, -1) << "the text differs at unit " << broken;
    EXPECT_FALSE(js("!!document.getElementById('first')").toBool()) << "the large page replaced the first";
}

// Pages from just under to well over the size a data URL may have here: the engine is never asked
// for a main-frame address longer than a small page's, and the document is the text.
TEST_F(LargePageTest, APageOfAnySizeIsItsTextAndNeverALongAddress)
{
    qsizetype longest = 0;
    wb->RequestFilter = [&](const QUrl& url, bool mainFrame) {
        if (mainFrame)
            longest = std::max(longest, url.toEncoded().size());
        return true;
    };
    const QString head = QStringLiteral("<html><body><p id=t>");
    const QString tail = QStringLiteral("</p><script>window.ready = 1;</script></body></html>");
    // Texts of one character repeated: plain (one address character each), percent-encoded (three
    // each), and three UTF-8 bytes (nine each); from just under a small page's address to a
    // result page of a thousand entries.
    struct Case {
        int chars;
        char16_t unit;
    };
    for (const Case& c : {Case{20 * 1024, u'a'}, Case{21 * 1024, u' '}, Case{22 * 1024, u' '}, Case{7 * 1024, u'\u4e2d'},
                          Case{8 * 1024, u'\u4e2d'}, Case{64 * 1024, u'a'}, Case{600 * 1024, u'"'}}) {
        SCOPED_TRACE(testing::Message() << c.chars << " characters of U+" << std::hex << int(c.unit));
        longest = 0;
        const QString text(c.chars, QChar(c.unit));
        load(head + text + tail, kLoadMs);
        EXPECT_EQ(js("document.getElementById('t').textContent").toString(), text);
        EXPECT_LE(longest, 80 * 1024) << "the page travelled as an address of " << longest << " characters";
    }
}

TEST_F(LargePageTest, ANewerLoadDropsThePiecesStillToCome)
{
    wb->LoadFromWideString(bigPage(1536 * 1024, QStringLiteral("<p id=end>end</p></body></html>")));
    // The large page's empty base page must have loaded: its pieces are being written now.
    ASSERT_TRUE(WaitUntil([&] { return js("!!document.getElementById('t')").toBool(); }, kLoadMs));
    load(QStringLiteral("<p id=second>second</p><script>window.ready = 1;</script>"), kLoadMs);
    RunEventsFor(1500);
    EXPECT_TRUE(js("!!document.getElementById('second')").toBool());
    EXPECT_FALSE(js("!!document.getElementById('t') || !!document.getElementById('end')").toBool())
        << "pieces of the dropped page reached the newer one";
}

}  // namespace
