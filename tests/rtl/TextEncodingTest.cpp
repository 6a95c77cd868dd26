/*
 * Checks how raw bytes become text. DecodeAnsiText takes a valid UTF-8 sequence as one character
 * and reads other high bytes as windows-1252, deciding afresh as it moves along. DecodeTextFile
 * looks for a byte order mark first, drops it, and tells the caller which encoding it found, or
 * Ansi when there is no mark.
 */
#include "RtlTestUtil.h"
#include "platform/rtl/TextEncoding.h"
#include <gtest/gtest.h>

namespace {
struct DecodeCase {
    const char* name;
    QByteArray bytes;
    QString expected;
};
}  // namespace

TEST(TextEncoding, AnsiTextIsUtf8WhereValidAndWindows1252ElsewhereByteByByte)
{
    // Invalid sequences fall back byte by byte: C0 AF becomes À and ¯, and E4 B8 with its third
    // byte missing becomes ä and ¸. A valid sequence before a stray byte keeps its meaning, so C3
    // A9 E9 gives é twice.
    const std::vector<DecodeCase> cases = {
        {"ascii", "plain text", "plain text"},
        {"utf8 accent", "caf\xC3\xA9", QString::fromUtf8("café")},
        {"latin byte e9", "caf\xE9", QString::fromUtf8("café")},
        {"euro and quotes from cp1252", "\x80 \x93x\x94", QString::fromUtf8("€ “x”")},
        {"undefined cp1252 byte keeps its C1 point", "\x81", QString(QChar(0x81))},
        {"utf8 chinese", "\xE4\xB8\xAD\xE6\x96\x87", QString::fromUtf8("中文")},
        {"utf8 emoji (4 bytes)", "\xF0\x9F\x98\x80", QString::fromUtf8("😀")},
        {"valid then stray byte", "\xC3\xA9\xE9", QString::fromUtf8("éé")},
        {"overlong form is not utf8", "\xC0\xAF", QString::fromUtf8("À¯")},
        {"encoded surrogate is not utf8", "\xED\xA0\x80", QString::fromUtf8("í\u00A0€")},
        {"truncated sequence at the end", "\xE4\xB8", QString::fromUtf8("ä¸")},
        {"above U+10FFFF", "\xF4\x90\x80\x80", QString::fromUtf8("ô\u0090€€")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeAnsiText(c.bytes), c.expected) << c.name;
}

// ASCII is taken in runs of eight bytes: another kind of byte at every place of such a run, and
// runs ending at every distance from the end, decode as the byte-by-byte rule says.
TEST(TextEncoding, AsciiRunsEndWhereverTheOtherBytesStand)
{
    const struct {
        const char* name;
        QByteArray other;
        QString decoded;
        bool last;  // only valid at the very end
    } kinds[] = {
        {"utf8 sequence", "\xC3\xA9", QString::fromUtf8("é"), false},
        {"cp1252 byte", "\x80", QString::fromUtf8("€"), false},
        {"sequence cut by the end", "\xE4\xB8", QString::fromUtf8("ä¸"), true},
    };
    // Up to 17 bytes before covers two runs of eight plus one, and up to 9 after covers one run
    // plus one. The cut sequence must stand last, so there both fillers go in front of it.
    for (const auto& k : kinds)
        for (int before = 0; before <= 17; ++before)
            for (int after = 0; after <= 9; ++after) {
                const QByteArray a(before, 'a'), z(after, 'z');
                const QString wa(before, u'a'), wz(after, u'z');
                const QByteArray bytes = k.last ? a + z + k.other : a + k.other + z;
                const QString expected = k.last ? wa + wz + k.decoded : wa + k.decoded + wz;
                EXPECT_EQ(DecodeAnsiText(bytes), expected) << k.name << ": " << before << " before, " << after << " after";
            }
}

TEST(TextEncoding, ByteOrderMarkDecidesAndIsDropped)
{
    const QString text = QString::fromUtf8("Zeile é 中 😀");
    // Starts as Ansi so that the Utf8 seen below must come from the call; the variable then
    // carries each answer into the next check.
    TTextEncoding enc = TTextEncoding::Ansi;
    EXPECT_EQ(DecodeTextFile("\xEF\xBB\xBF" + text.toUtf8(), &enc), text);
    EXPECT_EQ(enc, TTextEncoding::Utf8);
    EXPECT_EQ(DecodeTextFile(utf16(text, false), &enc), text);
    EXPECT_EQ(enc, TTextEncoding::Utf16LE);
    EXPECT_EQ(DecodeTextFile(utf16(text, true), &enc), text);
    EXPECT_EQ(enc, TTextEncoding::Utf16BE);
    // Valid UTF-8 without a mark is still reported as Ansi.
    EXPECT_EQ(DecodeTextFile(text.toUtf8(), &enc), text);
    EXPECT_EQ(enc, TTextEncoding::Ansi);
    EXPECT_EQ(EncodeAnsiText(text), text.toUtf8());
    EXPECT_TRUE(IsValidUtf8(text.toUtf8()));
    EXPECT_FALSE(IsValidUtf8("caf\xE9"));
}
