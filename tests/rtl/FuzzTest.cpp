// Random, seeded inputs for the parsers of outside text: string-list quoting, INI files, Format.
// Under the asan preset these also show that nothing reads outside its buffers.
#include "RtlTestUtil.h"
#include "support/HangGuard.h"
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
// A NUL too: a comma text holding one outside quotes once made the reader loop for ever.
const QString kAlphabet = QString::fromUtf8("ab Z,\"'=;|[]\t\r\n\x01 中文😀é€") + QChar(u'\0');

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

// Any text, such as a damaged list file's values, reads as comma text (or as delimited text with
// a delimiter and quote of its own, strict or not) in one pass, and what was read writes and
// reads back as the same items.
TEST(RtlFuzz, AnyTextReadsAsDelimitedTextAndWhatWasReadRoundTrips)
{
    QRandomGenerator rng(7041);
    testsupport::HangGuard guard("reading random texts as comma text", 120);
    for (int round = 0; round < 3000; ++round) {
        const QString text = randomText(rng, 40);
        TStringList list;
        list.SetStrictDelimiter(round % 3 == 0);
        if (round % 2) {
            list.SetDelimiter(u'|');
            list.SetQuoteChar(u'\'');
        }
        list.SetDelimitedText(text);
        TStringList back;
        back.SetStrictDelimiter(list.StrictDelimiter());
        back.SetDelimiter(list.Delimiter());
        back.SetQuoteChar(list.QuoteChar());
        back.SetDelimitedText(list.DelimitedText());
        ASSERT_EQ(linesOf(back), linesOf(list)) << "text " << text.toStdString();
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
            QString section = "s" + randomText(rng, 4).remove(QRegularExpression("[\\]\\r\\n\\x00\\x01\\t ]"));
            QString key = "k" + randomText(rng, 4).remove(QRegularExpression("[=\\r\\n\\x00\\x01\\t ]"));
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

// Sections long enough to be looked up through their index answer what a search of their lines,
// one by one, answers: the first line of a name (compared as the file's case rule says), through
// writes, deletions and a change of the case rule.
TEST(RtlFuzz, LongSectionLookupsMatchALineByLineSearch)
{
    // Names that differ only in case, also beyond ASCII (final sigma folds like sigma).
    const QStringList names = {"key", "KEY", "Key", "ä", "Ä", "σ", "Σ", "ς", "k=", "x", "X", "long name", "1", "01"};
    QRandomGenerator rng(11);
    for (int round = 0; round < 40; ++round) {
        QList<QPair<QString, QString>> model;  // the section's lines
        TStringList text;
        text.Add("[s]");
        const int n = 20 + int(rng.bounded(60));
        for (int i = 0; i < n; ++i) {
            QString name = names[rng.bounded(int(names.size()))];
            name = name.section(u'=', 0, 0);
            const QString value = QString::number(i);
            text.Add(name + "=" + value);
            model.append({name, value});
        }
        TMemIniFile ini{QString()};
        ini.SetStrings(&text);
        bool caseSensitive = false;
        auto first = [&](const QString& name) {
            for (int i = 0; i < model.size(); ++i)
                if (model[i].first.compare(name, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0)
                    return i;
            return -1;
        };
        for (int step = 0; step < 200; ++step) {
            const QString name = names[rng.bounded(int(names.size()))].section(u'=', 0, 0);
            const int i = first(name);
            switch (rng.bounded(8)) {
            case 0: {
                const QString value = "w" + QString::number(step);
                ini.WriteString("s", name, value);
                if (i >= 0)
                    model[i] = {name, value};
                else
                    model.append({name, value});
                break;
            }
            case 1:
                ini.DeleteKey("s", name);
                if (i >= 0)
                    model.removeAt(i);
                break;
            case 2:
                caseSensitive = !caseSensitive;
                ini.SetCaseSensitive(caseSensitive);
                break;
            case 3: {
                bool any = false;
                for (const auto& line : model)
                    any = any || line.first.compare(name, Qt::CaseInsensitive) == 0;
                ASSERT_EQ(ini.ValueExists("s", name), caseSensitive ? any : i >= 0) << name.toStdString();
                break;
            }
            default:
                ASSERT_EQ(ini.ReadString("s", name, "<none>"), i >= 0 ? model[i].second : QString("<none>"))
                    << name.toStdString() << " round " << round << " step " << step;
            }
        }
    }
}

// One text whose lines end at a line feed reads as the list of its lines does, whatever its breaks,
// blanks and stray carriage returns.
TEST(RtlFuzz, TextLinesReadAsTheListOfThoseLines)
{
    QRandomGenerator rng(12);
    for (int round = 0; round < 300; ++round) {
        const QString text = randomText(rng, 200);
        TStringList lines;
        for (const QString& line : text.split(u'\n'))
            lines.Add(line.endsWith(u'\r') ? line.chopped(1) : line);
        TMemIniFile fromList{QString()}, fromText{QString()};
        fromList.SetStrings(&lines);
        fromText.SetLinesOfText(text);
        TStringList a, b;
        fromList.GetStrings(&a);
        fromText.GetStrings(&b);
        ASSERT_EQ(linesOf(a), linesOf(b)) << text.toStdString();
    }
}
