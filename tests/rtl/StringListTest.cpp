/*
 * Checks TStringList as a parser and writer of delimited text, line text and files, and as a
 * container with names and values, sorting, attached objects and change events. The text tests are
 * mostly tables: a text is parsed and linesOf flattens the list for comparison, or fill loads
 * items and the written text is compared. Delimiter, quote, strict mode and case sensitivity are
 * state of the list and change how later calls treat the same lines.
 */
#include "RtlTestUtil.h"
#include "support/HangGuard.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/SysUtils.h"
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QStringList linesOf(const TStrings& s)
{
    QStringList r;
    for (int i = 0; i < s.Count(); ++i)
        r << s.Strings(i);
    return r;
}

void fill(TStrings& s, const QStringList& lines)
{
    // Clear drops the old lines but leaves the settings: the delimiter test sets its delimiter and
    // quote before filling and still gets them.
    s.Clear();
    for (const QString& l : lines)
        s.Add(l);
}

struct CommaCase {
    const char* name;
    QStringList items;
    QString text;
};
}  // namespace

TEST(StringList, CommaTextQuotesWhatNeedsItAndReadsBackTheSameItems)
{
    // The writer quotes an item that holds a blank, comma, quote or control character and doubles
    // inner quotes. Empty items need no quotes beside a comma, but a single empty item is written
    // as two quotes, since an empty text reads back as no items.
    const std::vector<CommaCase> cases = {
        {"plain", {"a", "b"}, "a,b"},
        {"blank inside", {"a b", "c"}, "\"a b\",c"},
        {"comma inside", {"a,b"}, "\"a,b\""},
        {"quotes doubled", {"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {"leading empty item", {"", "x"}, ",x"},
        {"trailing empty item", {"x", ""}, "x,"},
        {"empty item inside", {"a", "", "b"}, "a,,b"},
        {"two empty items", {"", ""}, ","},
        {"one empty item", {""}, "\"\""},
        {"no items", {}, ""},
        {"equals sign needs no quotes", {"name=value", "k=v w"}, "name=value,\"k=v w\""},
        {"control character", {"tab\there"}, "\"tab\there\""},
        {"chinese and emoji", {QString::fromUtf8("中文"), QString::fromUtf8("😀 ok")},
         QString::fromUtf8("中文,\"😀 ok\"")},
        {"single quote needs no quotes", {"it's"}, "it's"},
    };
    for (const auto& c : cases) {
        TStringList list;
        fill(list, c.items);
        EXPECT_EQ(list.CommaText(), c.text) << c.name;
        TStringList back;
        // Parses the expected text, not the writer's output, so reader and writer are checked
        // against the same fixed form.
        back.SetCommaText(c.text);
        EXPECT_EQ(linesOf(back), c.items) << c.name;
    }
}

TEST(StringList, CommaTextReadingSplitsAtBlanksOutsideQuotes)
{
    // The reader takes more than the writer gives: a blank outside quotes parts items, blanks
    // beside a comma add none, a closing quote ends its item even when text follows, and an
    // unclosed quote runs to the end. A comma at the end still yields a last empty item.
    const std::vector<CommaCase> cases = {
        {"blank separates", {"a", "b", "c"}, "a b,c"},
        {"blanks around items", {"a", "b"}, "  a ,  b  "},
        {"doubled quote", {"a\"b", "c"}, "\"a\"\"b\",c"},
        {"quoted then unquoted rest", {"a", "b", "c"}, "\"a\"b,c"},
        {"quote not closed takes the rest", {"open end"}, "\"open end"},
        {"comma at the end", {"a", ""}, "a,"},
        {"only blanks", {}, "   "},
    };
    for (const auto& c : cases) {
        TStringList list;
        list.SetCommaText(c.text);
        EXPECT_EQ(linesOf(list), c.items) << c.name;
    }
}

// A NUL outside quotes is a control character like the others: it parts items as a blank does.
// (The reader once stood still on it and added empty items until memory ran out.) A quoted NUL
// stays inside its item, as the writer quotes it.
TEST(StringList, ANulInACommaTextIsAControlCharacterLikeTheOthers)
{
    const QChar nul(u'\0');
    // A NUL next to a comma adds no empty item, and three in a row part just once. After the last
    // comma it even suppresses the trailing empty item: "a," gives a and an empty line, while "a,"
    // plus NUL gives a alone.
    const std::vector<CommaCase> cases = {
        {"alone", {}, QString(nul)},
        {"between two items", {"a", "b"}, QString("a") + nul + "b"},
        {"before a comma", {"a", "b"}, QString("a") + nul + ",b"},
        {"after a comma", {"a", "b"}, QString("a,") + nul + "b"},
        {"at the start", {"a"}, QString(nul) + "a"},
        {"at the end after a comma, as a blank there", {"a"}, QString("a,") + nul},
        {"several in a row", {"Title=x", "Long=5"}, QString("Title=x") + nul + nul + nul + "Long=5"},
        {"after a quoted item", {"a b", "c"}, QString("\"a b\"") + nul + "c"},
        {"inside quotes it stays", {QString("a") + nul + "b", "c"}, QString("\"a") + nul + "b\",c"},
    };
    for (const auto& c : cases) {
        testsupport::HangGuard guard(std::string("comma text ") + c.name);
        TStringList list;
        list.SetCommaText(c.text);
        EXPECT_EQ(linesOf(list), c.items) << c.name;
    }
    // The writer quotes an item that holds a NUL, so it reads back whole.
    TStringList list;
    fill(list, {QString("x") + nul + "y", "z"});
    EXPECT_EQ(list.CommaText(), QString("\"x") + nul + "y\",z");
    TStringList back;
    {
        testsupport::HangGuard guard("comma text written with a NUL");
        back.SetCommaText(list.CommaText());
    }
    EXPECT_EQ(linesOf(back), linesOf(list));
    // With a delimiter and quote of its own, and in strict mode, where only the delimiter parts.
    TStringList own;
    own.SetDelimiter(u';');
    own.SetQuoteChar(u'\'');
    {
        testsupport::HangGuard guard("delimited text with a NUL");
        own.SetDelimitedText(QString("a") + nul + "b;c");
    }
    EXPECT_EQ(linesOf(own), QStringList({"a", "b", "c"}));
    // Strict mode leaves the NUL as plain content, so the same text now gives two lines instead of
    // three.
    own.SetStrictDelimiter(true);
    {
        testsupport::HangGuard guard("strict delimited text with a NUL");
        own.SetDelimitedText(QString("a") + nul + "b;c");
    }
    EXPECT_EQ(linesOf(own), QStringList({QString("a") + nul + "b", "c"}));
}

TEST(StringList, DelimitedTextWithOwnDelimiterQuoteAndStrictMode)
{
    TStringList list;
    list.SetDelimiter(u';');
    list.SetQuoteChar(u'\'');
    fill(list, {"a b", "c;d", "it's", ""});
    // The item it's is quoted because its apostrophe is the quote character here, and the last
    // empty item shows as the closing delimiter.
    EXPECT_EQ(list.DelimitedText(), "'a b';'c;d';'it''s';");
    TStringList back;
    // The reading list needs the same delimiter and quote, as the text does not carry them.
    back.SetDelimiter(u';');
    back.SetQuoteChar(u'\'');
    back.SetDelimitedText(list.DelimitedText());
    EXPECT_EQ(linesOf(back), linesOf(list));

    list.SetStrictDelimiter(true);
    EXPECT_EQ(list.DelimitedText(), "a b;'c;d';'it''s';") << "blanks need no quotes in strict mode";
    // Strict reading keeps the blanks around a and inside b c, and the quotes still protect the
    // semicolon in x;y.
    list.SetDelimitedText(" a ;b c;'x;y'");
    EXPECT_EQ(linesOf(list), QStringList({" a ", "b c", "x;y"}));
    // CommaText keeps its own delimiter and quote but follows StrictDelimiter.
    EXPECT_EQ(list.CommaText(), " a ,b c,x;y");
    EXPECT_EQ(list.Delimiter(), u';');
}

TEST(StringList, TextSplitsAtEveryLineBreakKindAndWritesLineBreak)
{
    // CR LF counts as one break, but LF CR as two, which puts an empty line between a and b. A
    // break ends a line rather than starting one, so a final break adds nothing and a lone break
    // gives one empty line.
    const std::vector<CommaCase> cases = {
        {"mixed breaks", {"a", "b", "c", "d"}, "a\r\nb\nc\rd"},
        {"final break adds no line", {"a"}, "a\r\n"},
        {"one empty line", {""}, "\r\n"},
        {"empty lines kept", {"a", "", "b"}, "a\n\nb"},
        {"LF CR is two breaks", {"a", "", "b"}, "a\n\rb"},
        {"nothing", {}, ""},
    };
    for (const auto& c : cases) {
        TStringList list;
        list.SetText(c.text);
        EXPECT_EQ(linesOf(list), c.items) << c.name;
    }
    TStringList list;
    fill(list, {"a", "b"});
    EXPECT_EQ(list.Text(), "a\r\nb\r\n");
    list.SetLineBreak("\n");
    EXPECT_EQ(list.Text(), "a\nb\n");
}

TEST(StringList, NamesAndValuesIgnoreCaseUnlessCaseSensitive)
{
    TStringList list;
    // Two lines share a name apart from case, one has no separator and one has an empty name, so
    // the lookups below must pick by first match.
    fill(list, {"Name=Value", "other=x=y", "noseparator", "=empty", "name=second"});
    EXPECT_EQ(list.Values("NAME"), "Value") << "first line of that name, any case";
    EXPECT_EQ(list.Values("other"), "x=y") << "only the first = separates";
    EXPECT_EQ(list.Values("missing"), "");
    // Looking up an empty name finds =empty, not noseparator, though that line comes earlier and
    // Names gives an empty string for it.
    EXPECT_EQ(list.Values(""), "empty");
    EXPECT_EQ(list.Names(0), "Name");
    EXPECT_EQ(list.Names(2), "") << "a line without separator has no name";
    EXPECT_EQ(list.ValueFromIndex(1), "x=y");
    EXPECT_EQ(list.ValueFromIndex(2), "") << "a line without separator has no value";
    EXPECT_EQ(list.IndexOfName("OTHER"), 1);
    EXPECT_EQ(list.IndexOf("NOSEPARATOR"), 2);

    // Only the first match changes: name=second stays and is found again once case counts.
    list.SetValues("NAME", "new");
    EXPECT_EQ(list.Strings(0), "NAME=new") << "the line takes the name as given";
    list.SetValues("other", "");
    EXPECT_EQ(list.IndexOfName("other"), -1) << "an empty value deletes the line";
    list.SetValues("added", "1");
    EXPECT_EQ(list.Strings(list.Count() - 1), "added=1");
    list.SetValueFromIndex(0, "v2");
    EXPECT_EQ(list.Strings(0), "NAME=v2");

    list.SetCaseSensitive(true);
    // The first line is now NAME=v2, which no longer matches, so the search goes on to
    // name=second.
    EXPECT_EQ(list.Values("name"), "second");
    EXPECT_EQ(list.IndexOf("NOSEPARATOR"), -1);

    TStringList colon;
    colon.SetNameValueSeparator(u':');
    fill(colon, {"Host: example", "a=b"});
    EXPECT_EQ(colon.Values("host"), " example");
    EXPECT_EQ(colon.Names(1), "");
}

TEST(StringList, SortedListFollowsDuplicatesAndCaseRules)
{
    struct Case {
        const char* name;
        TDuplicates dup;
        bool caseSensitive;
        QStringList expected;
        bool raises;
    };
    // The items arrive as b, a, B, c, a. Ignoring drops B and the second a; accepting puts an
    // equal item before the one already there, giving a, a, B, b, c; the error mode stops at B
    // with a and b stored. With case counting, B (66) sorts before a (97) and differs from b, so
    // just the second a is dropped.
    const std::vector<Case> cases = {
        {"ignore, any case", dupIgnore, false, {"a", "b", "c"}, false},
        {"accept, any case", dupAccept, false, {"a", "a", "B", "b", "c"}, false},
        {"error, any case", dupError, false, {"a", "b"}, true},
        {"ignore, case sensitive (code-unit order)", dupIgnore, true, {"B", "a", "b", "c"}, false},
    };
    for (const auto& c : cases) {
        TStringList list;
        list.SetSorted(true);
        list.SetDuplicates(c.dup);
        list.SetCaseSensitive(c.caseSensitive);
        bool raised = false;
        try {
            for (const char* s : {"b", "a", "B", "c", "a"})
                list.Add(s);
        } catch (const EStringListError& e) {
            raised = true;
            EXPECT_EQ(e.Message(), "String list does not allow duplicates") << c.name;
        }
        EXPECT_EQ(raised, c.raises) << c.name;
        EXPECT_EQ(linesOf(list), c.expected) << c.name;
    }

    TStringList list;
    list.SetSorted(true);
    list.Add("m");
    EXPECT_EQ(list.Add("M"), 0) << "dupIgnore answers the existing position";
    EXPECT_THROW(list.Insert(0, "x"), EStringListError);
    EXPECT_THROW(list.SetStrings(0, "x"), EStringListError);
    int index = -1;
    EXPECT_FALSE(list.Find("z", index));
    // A miss leaves in index the place where the line would go: z belongs after m, at 1.
    EXPECT_EQ(index, 1);

    TStringList unsorted;
    fill(unsorted, {"c", "a", "b", "a"});
    unsorted.SetSorted(true);
    EXPECT_EQ(linesOf(unsorted), QStringList({"a", "a", "b", "c"})) << "sorting keeps existing duplicates";
    EXPECT_EQ(unsorted.IndexOf("B"), 2);
}

TEST(StringList, EditingKeepsObjectsAndChecksIndexes)
{
    TStringList list;
    // The list stores the addresses of these stack objects, so it must not delete them.
    TObject a, b;
    list.AddObject("a", &a);
    list.AddObject("b", &b);
    list.Insert(1, "mid");
    EXPECT_EQ(linesOf(list), QStringList({"a", "mid", "b"}));
    // Objects travel with their lines: the exchange gives b, mid, a, and the move below then takes
    // b from 0 to 2.
    list.Exchange(0, 2);
    EXPECT_EQ(list.Objects(0), &b);
    EXPECT_EQ(list.Objects(2), &a);
    list.Move(0, 2);
    EXPECT_EQ(linesOf(list), QStringList({"mid", "a", "b"}));
    EXPECT_EQ(list.Objects(2), &b);
    EXPECT_EQ(list.IndexOfObject(&a), 1);
    list.Delete(0);
    EXPECT_EQ(linesOf(list), QStringList({"a", "b"}));
    try {
        list.Delete(5);
        ADD_FAILURE() << "no exception";
    } catch (const EStringListError& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (5)");
    }
    EXPECT_THROW(list.Strings(-1), EStringListError);
    // The line in place: the list's own text (no copy), its index checked like Strings.
    EXPECT_EQ(list.StringRef(1), QString("b"));
    EXPECT_TRUE(list.StringRef(0).isSharedWith(list.Strings(0)));
    EXPECT_THROW(list.StringRef(2), EStringListError);
    EXPECT_THROW(list.StringRef(-1), EStringListError);

    TStringList copy;
    copy.SetDelimiter(u'|');
    copy.Add("old");
    copy.Assign(&list);
    EXPECT_EQ(linesOf(copy), QStringList({"a", "b"}));
    EXPECT_EQ(copy.Objects(1), &b);
    EXPECT_EQ(copy.Delimiter(), u',') << "Assign copies the text settings too";
    copy.AddStrings(&list);
    EXPECT_EQ(copy.Count(), 4);
    EXPECT_TRUE(list.Equals(&list));
    EXPECT_FALSE(list.Equals(&copy));
}

TEST(StringList, OnChangeFiresOncePerUpdateBlock)
{
    TStringList list;
    int changes = 0, changing = 0;
    list.OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, &list);
        ++changes;
    };
    list.OnChanging = [&](TObject*) { ++changing; };
    list.Add("a");
    list.Add("b");
    EXPECT_EQ(changes, 2);
    // Three edits inside the block, one of them setting three lines, count as one change: 2 before
    // plus 1 makes 3 for both events.
    list.BeginUpdate();
    list.Add("c");
    list.Delete(0);
    list.SetCommaText("x,y,z");
    EXPECT_EQ(changes, 2) << "nothing while updating";
    list.EndUpdate();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(changing, 3);
}

TEST(StringList, FilesAreReadByTheTextRulesAndWrittenAsUtf8WithoutMark)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("list.txt");
    const QString chinese = QString::fromUtf8("中文 😀");
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList lines;
    };
    // The same two lines come in with and without a mark and with either kind of break; the last
    // case has bytes that are not UTF-8, so E9 and 80 become é and €.
    const std::vector<Case> cases = {
        {"utf8 with mark, CRLF", "\xEF\xBB\xBF" + QString("a\r\n%1\r\n").arg(chinese).toUtf8(), {"a", chinese}},
        {"utf8 without mark, LF", QString("a\n%1\n").arg(chinese).toUtf8(), {"a", chinese}},
        {"utf16 LE with mark", utf16(QString("a\r\n%1").arg(chinese), false), {"a", chinese}},
        {"utf16 BE with mark", utf16(QString("a\n%1").arg(chinese), true), {"a", chinese}},
        {"windows-1252", "caf\xE9\r\n\x80", {QString::fromUtf8("café"), QString::fromUtf8("€")}},
    };
    for (const auto& c : cases) {
        writeBytes(path, c.bytes);
        TStringList list;
        list.LoadFromFile(path);
        EXPECT_EQ(linesOf(list), c.lines) << c.name;
    }
    TStringList list;
    fill(list, {QString::fromUtf8("café"), chinese});
    list.SaveToFile(path);
    EXPECT_EQ(readBytes(path), (QString::fromUtf8("café\r\n") + chinese + "\r\n").toUtf8());
    EXPECT_THROW(list.LoadFromFile(dir.filePath("missing.txt")), EFOpenError);
}
