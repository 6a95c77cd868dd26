// Text between pages and the program: character references decoded the way a browser does (judged
// by Python's html.unescape, which nobody here wrote), HTML escaping, tag stripping, URL encodings.
#include "app/core/HtmlText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// Both strings are UTF-8 and end at the first NUL, so an input holding U+0000 cannot be a table
// row.
struct TextCase {
    const char* in;
    const char* out;
};

TEST(HtmlText, DecodeHtmlEntitiesTable)
{
    // The rows fix these rules: some old names decode without a semicolon, even as a prefix, so
    // "&notit;" gives the not sign and "it;". Zero, surrogates and numbers above 0x10FFFF become
    // U+FFFD. Numbers from 128 to 159 follow windows-1252, so 150 gives U+2013. Control characters
    // such as 1 vanish. Decoding is a single pass: "&amp;amp;" ends as "&amp;".
    const TextCase cases[] = {
        {"Band &amp; Co - Song &quot;Live&quot;", "Band & Co - Song \"Live\""},
        {"It&#39;s a Long Mix", "It's a Long Mix"},
        {"caf&#233; &#xE9; &#XE9; &eacute;", "caf\u00e9 \u00e9 \u00e9 \u00e9"},
        {"&lt;b&gt; &nbsp;&copy;&hellip;&euro;", "<b> \u00a0\u00a9\u2026\u20ac"},
        {"&copy 2010 &ampx &notit; &notin;", "\u00a9 2010 &x \u00acit; \u2209"},
        {"&#128512; &#x1F3B5;", "\U0001F600 \U0001F3B5"},
        {"&#0; &#xD800; &#1114112; &#99999999999999999999;", "\ufffd \ufffd \ufffd \ufffd"},
        {"&#150; &#x80;", "\u2013 \u20ac"},
        {"&#1;x&#x7F;", "x"},
        {"& &; &# &#x; &#; &unknown; a&b", "& &; &# &#x; &#; &unknown; a&b"},
        {"&amp;amp;", "&amp;"},
        {"no entity", "no entity"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(DecodeHtmlEntities(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Every decoded string equals Python's html.unescape of the same input: a fixed table of tricky
// inputs plus random strings over an alphabet rich in reference syntax.
TEST(HtmlText, DecodeHtmlEntitiesAgreesWithPythonUnescape)
{
    QStringList inputs = {"&amp", "&AMP;", "&ampamp;", "&lt&gt", "&#x26;&#38", "&#X41", "&#0065;", "&#65a",
                          "&ThisIsNotAnEntityButAVeryLongNameIndeedMoreThan32;", "&acE;", "&NotEqualTilde;", "&fjlig;",
                          "&copy;&COPY;&Copy;", "&\t&\n&<&#&;", "&frac12;&frac1", "&#x110000;", "&#xFFFE;", "&#xFDD0;",
                          "&#13;", "&#xd;"};
    // The fixed seed gives the same 3000 strings on every run, so a mismatch can be reproduced.
    QRandomGenerator rng(20240611);
    // "&", "#" and ";" are repeated to make them more likely, since evenly drawn characters would
    // seldom form a reference.
    const QString alphabet = QStringLiteral("&&&&##;;;xX0123456789abcdefAElgmptlquotnbsp \u00e9\u6708<");
    for (int i = 0; i < 3000; ++i) {
        QString s;
        // The upper bound is exclusive: lengths run from 1 to 23.
        const int len = int(rng.bounded(1, 24));
        for (int k = 0; k < len; ++k)
            s += alphabet[int(rng.bounded(alphabet.size()))];
        inputs << s;
    }
    // One Python process decodes the whole list, passed as a JSON array through its standard input
    // and output, which avoids starting an interpreter for each string.
    QProcess py;
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sys, json, html\n"
                             "data = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
                             "sys.stdout.buffer.write(json.dumps([html.unescape(s) for s in data]).encode('utf-8'))\n")});
    ASSERT_TRUE(py.waitForStarted());
    py.write(QJsonDocument(QJsonArray::fromStringList(inputs)).toJson(QJsonDocument::Compact));
    // The script reads its input to the end before it decodes, so without this it would wait until
    // the timeout.
    py.closeWriteChannel();
    ASSERT_TRUE(py.waitForFinished(30000));
    const QJsonArray expected = QJsonDocument::fromJson(py.readAllStandardOutput()).array();
    // If the script fails, its output parses to an empty array. Stopping here keeps the loop below
    // from indexing past the end and shows Python's own error text.
    ASSERT_EQ(expected.size(), inputs.size()) << py.readAllStandardError().toStdString();
    int mismatches = 0;
    for (int i = 0; i < inputs.size(); ++i) {
        const QString ours = DecodeHtmlEntities(inputs[i]);
        // The increment runs for every mismatch, but only the first ten are printed. The check
        // after the loop reports the full count.
        if (ours != expected[i].toString() && ++mismatches <= 10)
            ADD_FAILURE() << "input " << inputs[i].toStdString() << " ours " << ours.toStdString() << " python "
                          << expected[i].toString().toStdString();
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(HtmlText, EscapeStripAndEncode)
{
    EXPECT_EQ(EscapeHtml(QStringLiteral("XSS Test \"><script>alert('1')</script> & co")),
              QStringLiteral("XSS Test &quot;&gt;&lt;script&gt;alert(&#39;1&#39;)&lt;/script&gt; &amp; co"));

    // A tag runs from "<" to the next ">", whatever lies between, line breaks included. So "x < y
    // and y > z" loses its middle and keeps both blanks, and "<<>>" leaves the last ">". A "<"
    // that is never closed stays as text.
    const TextCase strip[] = {
        {"<b>3:05</b>", "3:05"},
        {"a <span class=\"x\">b</span> c", "a b c"},
        {"x < y and y > z", "x  z"},
        {"tail <open", "tail <open"},
        {"<<>>", ">"},
        {"line<br\n/>break", "linebreak"},
    };
    for (const TextCase& c : strip)
        EXPECT_EQ(StripHtmlTags(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;

    // Tags go before references are decoded: a reference to "<" is text, not a tag.
    EXPECT_EQ(HtmlToText(QStringLiteral("<b>Caf&eacute;</b> &lt;i&gt; &#233;")), QStringLiteral("Caf\u00e9 <i> \u00e9"));

    // A blank becomes "+", so a real "+" has to become %2B. Other characters outside the set in
    // the fourth row are written as their UTF-8 bytes in capital hex: U+00E4 gives %C3%A4.
    const TextCase url[] = {
        {"a b", "a+b"},
        {"\u00e4", "%C3%A4"},
        {"\u4f60", "%E4%BD%A0"},
        {"AZaz09!$'()*-._@", "AZaz09!$'()*-._@"},
        {"a&b=c+d%e/f?g#h\"<>", "a%26b%3Dc%2Bd%25e%2Ff%3Fg%23h%22%3C%3E"},
    };
    for (const TextCase& c : url)
        EXPECT_EQ(URLEncodeUtf8(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    // Built from a QChar because the C strings of the table would end at the NUL.
    EXPECT_EQ(URLEncodeUtf8(QString(QChar(0))), QStringLiteral("%00"));
    // In a path the slashes stay and a blank becomes %20, not the "+" of the other encoder.
    EXPECT_EQ(URLEncodePath(QStringLiteral("/opt/My Songs#1/\u00e9/")), QStringLiteral("/opt/My%20Songs%231/%C3%A9/"));
}

}  // namespace
