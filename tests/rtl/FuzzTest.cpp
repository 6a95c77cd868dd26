// Random, seeded inputs for the parsers of outside text: string-list quoting, INI files, Format.
// Under the asan preset these also show that nothing reads outside its buffers.
#include "RtlTestUtil.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextEncoding.h"
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
const QString kAlphabet = QString::fromUtf8("ab Z,\"'=;|[]\t\r\n\x01 中文😀é€");

QString randomText(QRandomGenerator& rng, int maxLen)
{
    QString s;
    const int len = int(rng.bounded(maxLen + 1));
    for (int i = 0; i < len; ++i) {
        const QChar c = kAlphabet[rng.bounded(int(kAlphabet.size()))];
        if (c.isLowSurrogate())
            continue;  // only whole characters
        s += c;
        if (c.isHighSurrogate())
            s += kAlphabet[kAlphabet.indexOf(c) + 1];
    }
    return s;
}

QStringList linesOf(const TStrings& s)
{
    QStringList r;
    for (int i = 0; i < s.Count(); ++i)
        r << s.Strings(i);
    return r;
}
}  // namespace

TEST(RtlFuzz, DelimitedTextRoundTripsAnyItems)
{
    QRandomGenerator rng(20240229);
    for (int round = 0; round < 3000; ++round) {
        QStringList items;
        const int n = int(rng.bounded(5));
        for (int i = 0; i < n; ++i)
            items << randomText(rng, 6);
        TStringList list;
        list.SetStrictDelimiter(round % 3 == 0);
        if (round % 2) {
            list.SetDelimiter(u'|');
            list.SetQuoteChar(u'\'');
        }
        for (const QString& s : items)
            list.Add(s);
        TStringList back;
        back.SetStrictDelimiter(list.StrictDelimiter());
        back.SetCommaText(list.CommaText());
        ASSERT_EQ(linesOf(back), items) << "comma text " << list.CommaText().toStdString();
        back.SetDelimiter(list.Delimiter());
        back.SetQuoteChar(list.QuoteChar());
        back.SetDelimitedText(list.DelimitedText());
        ASSERT_EQ(linesOf(back), items) << "delimited text " << list.DelimitedText().toStdString();
    }
}

TEST(RtlFuzz, IniFilesSurviveRandomBytesAndKeepWhatWasWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("fuzz.ini");
    QRandomGenerator rng(7);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes;
        const int len = int(rng.bounded(300));
        for (int i = 0; i < len; ++i)
            bytes += char(rng.bounded(256));
        if (round % 3 == 0)
            bytes.prepend(round % 2 ? "\xFF\xFE" : "\xEF\xBB\xBF");
        writeBytes(path, bytes);
        TMemIniFile ini(path);
        TStringList sections, keys;
        ini.ReadSections(&sections);
        for (int i = 0; i < sections.Count(); ++i)
            ini.ReadSectionValues(sections.Strings(i), &keys);
        // Whatever was read is written and read back the same.
        ini.UpdateFile();
        TMemIniFile again(path);
        TStringList first, second;
        ini.GetStrings(&first);
        again.GetStrings(&second);
        ASSERT_EQ(linesOf(first), linesOf(second)) << bytes.toHex().toStdString();
    }

    for (int round = 0; round < 200; ++round) {
        TMemIniFile ini(path);
        ini.Clear();
        QList<std::tuple<QString, QString, QString>> written;
        for (int i = 0; i < 5; ++i) {
            // Names and values as INI text can hold them: one line, no blanks at the ends, no "="
            // in names, names not starting a comment or a section.
            QString section = "s" + randomText(rng, 4).remove(QRegularExpression("[\\]\\r\\n\\x01\\t ]"));
            QString key = "k" + randomText(rng, 4).remove(QRegularExpression("[=\\r\\n\\x01\\t ]"));
            QString value = Trim(randomText(rng, 8).remove(QRegularExpression("[\\r\\n]")));
            ini.WriteString(section, key, value);
            written.append({section, key, value});
        }
        ini.UpdateFile();
        TMemIniFile back(path);
        for (const auto& [section, key, value] : written)
            ASSERT_EQ(back.ReadString(section, key, "<none>"), ini.ReadString(section, key, "<none>")) << key.toStdString();
    }
}

TEST(RtlFuzz, FormatNeverReadsPastItsArguments)
{
    QRandomGenerator rng(99);
    const QString pieces[] = {"%", "s", "d", "x", "u", "f", "e", "g", "n", "m", "p", "*", ":", "-", ".", "0", "1", "2", "16", "a", "%%"};
    const QVariantList pool = {QString("t"), 5, -3, 2.5, qlonglong(1) << 40, QVariant::fromValue(static_cast<void*>(nullptr)), QChar(u'c'), true};
    int formatted = 0, refused = 0;
    for (int round = 0; round < 20000; ++round) {
        QString fmt;
        const int n = 1 + int(rng.bounded(8));
        for (int i = 0; i < n; ++i)
            fmt += pieces[rng.bounded(int(std::size(pieces)))];
        QVariantList args;
        const int count = int(rng.bounded(4));
        for (int i = 0; i < count; ++i)
            args << pool[rng.bounded(int(pool.size()))];
        try {
            Format(fmt, args);
            ++formatted;
        } catch (const EConvertError&) {
            ++refused;
        }
    }
    // Both outcomes occur; anything else (a crash, another exception) fails the test.
    EXPECT_GT(formatted, 0);
    EXPECT_GT(refused, 0);
}
