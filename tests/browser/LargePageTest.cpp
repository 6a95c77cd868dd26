// A string document too large for one data URL goes into the page through the document's writer
// in pieces: the document is the text, character for character, also where a piece ends inside a
// pair of surrogates; and a newer load drops the pieces still to come.
#include "HostedViewFixture.h"
#include <gtest/gtest.h>
#include "support/Wait.h"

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
