// String, number, path, file and date routines.
#include "RtlTestUtil.h"
#include "platform/rtl/Convert.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/PathUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

TEST(Routines, IntegerTextFollowsTheClassLibrary)
{
    // The value counts for rows with ok set; the others are checked through the default instead.
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    // Leading spaces are accepted, trailing ones are not. Hexadecimal digits may fill all 32 bits
    // and are taken as a bit pattern, so $FFFFFFFF is -1, while $100000000 needs a 33rd bit and
    // fails. Decimal text must fit the signed range: 2147483648 is one too many.
    const std::vector<Case> cases = {
        {"42", true, 42},          {"  42", true, 42},         {"+7", true, 7},
        {"-$1F", true, -31},       {"$1F", true, 31},          {"0x1F", true, 31},
        {"x1f", true, 31},         {"$FFFFFFFF", true, -1},    {"-2147483648", true, INT32_MIN},
        {"2147483647", true, INT32_MAX},
        {"2147483648", false, 0},  {"12abc", false, 0},        {"", false, 0},
        {"42 ", false, 0},         {"$", false, 0},            {"$100000000", false, 0},
        {"1.5", false, 0},
    };
    for (const auto& c : cases) {
        int v = 0;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
            EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
        } else {
            // No row expects -99, so getting it back proves that the default was used.
            EXPECT_EQ(StrToIntDef(c.text, -99), -99) << c.text;
        }
    }
    // Caught by hand because the message is checked too, and EXPECT_THROW looks at the type alone.
    try {
        StrToInt("12abc");
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'12abc' is not a valid integer value");
    }
    // In 64 bits the same eight digits no longer reach the sign bit: they read as 4294967295, and
    // the minus sign is applied to that.
    EXPECT_EQ(StrToInt64("-$FFFFFFFF"), -4294967295LL);
    // One more than the largest signed 64-bit number, so the default comes back.
    EXPECT_EQ(StrToInt64Def("9223372036854775808", 1), 1);
    EXPECT_EQ(IntToStr(-12), "-12");
    EXPECT_EQ(IntToStr(Int64(5000000000)), "5000000000");
    // The second argument is a least width: 255 is padded from FF to 00FF, but a longer result is
    // not cut. So -1 gives all 8 digits as an int and all 16 as an Int64.
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
    EXPECT_EQ(IntToHex(Int64(-1), 1), "FFFFFFFFFFFFFFFF");
}

TEST(Routines, FloatTextReadsBothSeparatorsAndWritesDot)
{
    struct ReadCase {
        const char* text;
        double expected;  // NAN: not a number
    };
    // A comma is a decimal separator and does not group thousands: 1,5 is 1.5, but 1,000.5 has two
    // separators and is no number. An exponent sign without digits fails too.
    const std::vector<ReadCase> reads = {
        {"1.5", 1.5}, {"1,5", 1.5}, {" -2.25e2 ", -225}, {"7", 7}, {".5", 0.5},
        {"abc", NAN}, {"1.2.3", NAN}, {"1,000.5", NAN}, {"", NAN}, {"1e", NAN},
    };
    for (const auto& c : reads) {
        const double v = StrToFloatDef(c.text, NAN);
        // NaN does not equal itself, so these rows need isnan instead of a comparison.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(v)) << c.text;
        else
            EXPECT_DOUBLE_EQ(v, c.expected) << c.text;
    }
    EXPECT_THROW(StrToFloat("x"), EConvertError);

    struct WriteCase {
        double value;
        const char* text;
    };
    // Up to 15 significant digits are written, the last one rounded: 2/3 ends in 667. A number of
    // 15 digits stays plain, while 1e15 would need 16 and gets an exponent; on the small side
    // 0.0001 is still plain and 0.00001 is not.
    const std::vector<WriteCase> writes = {
        {0.1, "0.1"}, {1.5, "1.5"}, {100, "100"}, {-2.5, "-2.5"}, {0, "0"},
        {1e15, "1E15"}, {123456789012345.0, "123456789012345"}, {0.0001, "0.0001"},
        {0.00001, "1E-5"}, {1.0 / 3, "0.333333333333333"}, {2.0 / 3, "0.666666666666667"},
        {1.5e-10, "1.5E-10"}, {45000.5, "45000.5"},
    };
    for (const auto& c : writes)
        EXPECT_EQ(FloatToStr(c.value), c.text) << c.text;
    EXPECT_EQ(FloatToStr(INFINITY), "INF");
    EXPECT_EQ(FloatToStr(NAN), "NAN");
}

TEST(Routines, TextRoutines)
{
    EXPECT_EQ(Trim("\t a b \r\n"), "a b");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a "), "  a");
    EXPECT_EQ(UpperCase(QString::fromUtf8("aé")), QString::fromUtf8("Aé")) << "ASCII letters only";
    // The routines with the Ansi prefix also change letters outside ASCII; the plain ones leave
    // them alone, as the SameText pair below shows.
    EXPECT_EQ(AnsiUpperCase(QString::fromUtf8("aé")), QString::fromUtf8("AÉ"));
    EXPECT_EQ(LowerCase("ABC"), "abc");
    EXPECT_TRUE(SameText("ABC", "abc"));
    EXPECT_FALSE(SameText(QString::fromUtf8("É"), QString::fromUtf8("é")));
    EXPECT_TRUE(AnsiSameText(QString::fromUtf8("É"), QString::fromUtf8("é")));
    EXPECT_LT(CompareText("a", "B"), 0);
    // The order is reversed without folding: 'a' is 97 and 'B' is 66, while CompareText sees a
    // before b.
    EXPECT_GT(CompareStr("a", "B"), 0);
    EXPECT_EQ(CompareText("abc", "ABC"), 0);
    EXPECT_EQ(QuotedStr("it's"), "'it''s'");

    struct Dequote {
        const char* in;
        const char* out;
    };
    // Text without an opening quote, or whose quote is never closed, comes back unchanged, as
    // 'open does. Reading stops at the closing quote, so the c after 'ab' is dropped. A doubled
    // quote inside stands for one: in '''' the outer two enclose a pair that yields a single
    // quote. The last row ends in such a pair, and there the opening quote is removed.
    const std::vector<Dequote> dequotes = {
        {"'abc'", "abc"}, {"'it''s'", "it's"}, {"abc", "abc"}, {"''", ""},
        {"'open", "'open"}, {"'ab'c", "ab"}, {"", ""},
        {"'a''b''''c'", "a'b''c"}, {"''''", "'"}, {"'open with a doubled quote''", "open with a doubled quote'"},
    };
    for (const auto& c : dequotes)
        EXPECT_EQ(AnsiDequotedStr(c.in, u'\''), c.out) << c.in;

    struct Replace {
        const char* s;
        const char* from;
        const char* to;
        TReplaceFlags flags;
        const char* expected;
    };
    // Without rfReplaceAll the first match alone is replaced. The search goes on after the
    // inserted text: in aaa the first two letters become a, the third is kept, and the new aa is
    // not replaced again. An empty search text changes nothing.
    const std::vector<Replace> replaces = {
        {"a-b-c", "-", "+", 0, "a+b-c"},
        {"a-b-c", "-", "+", rfReplaceAll, "a+b+c"},
        {"AbAB", "ab", "x", rfReplaceAll, "AbAB"},
        {"AbAB", "ab", "x", rfReplaceAll | rfIgnoreCase, "xx"},
        {"aaa", "aa", "a", rfReplaceAll, "aa"},
        {"abc", "", "x", rfReplaceAll, "abc"},
    };
    for (const auto& c : replaces)
        EXPECT_EQ(StringReplace(c.s, c.from, c.to, c.flags), c.expected) << c.s << " " << c.from;

    // The key that names compare by when case does not count: a character outside the basic plane
    // (a surrogate pair) folds as one character; a lone surrogate stays as it is.
    struct Key {
        std::u16string in, out;
    };
    // In the last row a low surrogate without its partner comes first; it is kept, and the A after
    // it must still fold to a.
    const std::vector<Key> keys = {
        {u"Key", u"key"},
        {u"\U00010400x", u"\U00010428x"},                 // Deseret capital long I
        {u"a\U0001E900\U0001E901", u"a\U0001E922\U0001E923"},  // Adlam capitals
        {u"\U0001F600", u"\U0001F600"},                   // no case
        {std::u16string(1, char16_t(0xD801)), std::u16string(1, char16_t(0xD801))},
        {std::u16string{char16_t(0xDC00), u'A'}, std::u16string{char16_t(0xDC00), u'a'}},
    };
    for (const auto& k : keys) {
        const QString in = QString::fromStdU16String(k.in);
        EXPECT_EQ(AnsiTextKey(in), QString::fromStdU16String(k.out)) << in.toStdString();
    }
}

TEST(Routines, PathRoutinesUseSlash)
{
    struct Case {
        const char* path;
        const char* filePath;
        const char* dir;
        const char* name;
        const char* ext;
    };
    // The folder loses its trailing slash except at the root, where /b gives / for both. A dot
    // counts as an extension within the last name alone, so /a.b/c has none, while .bashrc is all
    // extension. Backslash and colon are ordinary characters here, which makes the last row one
    // long name.
    const std::vector<Case> cases = {
        {"/a/b.txt", "/a/", "/a", "b.txt", ".txt"},
        {"/b", "/", "/", "b", ""},
        {"rel/x.tar.gz", "rel/", "rel", "x.tar.gz", ".gz"},
        {"/a.b/c", "/a.b/", "/a.b", "c", ""},
        {"/x/.bashrc", "/x/", "/x", ".bashrc", ".bashrc"},
        {"name", "", "", "name", ""},
        {"C:\\dir\\f.txt", "", "", "C:\\dir\\f.txt", ".txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFilePath(c.path), c.filePath) << c.path;
        EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
        EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
    }
    // The last extension alone is exchanged, so .tar stays. Without an extension the new one is
    // appended, and the dot in a folder's name is left untouched.
    EXPECT_EQ(ChangeFileExt("/a/b.tar.gz", ".zip"), "/a/b.tar.zip");
    EXPECT_EQ(ChangeFileExt("/a.b/c", ".txt"), "/a.b/c.txt");
    EXPECT_EQ(ChangeFileExt("/a/b.mp3", ""), "/a/b");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/"), "/a");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/a"), "/a");
}

TEST(Routines, FileRoutines)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Three levels that do not exist yet, so the call has to create the parents as well.
    const QString deep = dir.filePath("x/y/z");
    EXPECT_TRUE(ForceDirectories(deep));
    EXPECT_TRUE(DirectoryExists(deep));
    EXPECT_FALSE(FileExists(deep)) << "a folder is no file";
    EXPECT_THROW(ForceDirectories(""), EInOutError);
    const QString a = dir.filePath("a.txt"), b = dir.filePath("b.txt");
    writeBytes(a, "A");
    writeBytes(b, "B");
    EXPECT_TRUE(FileExists(a));
    // Both files hold different bytes, so the next check would reveal a replaced target.
    EXPECT_FALSE(RenameFile(a, b)) << "an existing target is not replaced";
    EXPECT_EQ(readBytes(b), "B");
    EXPECT_TRUE(DeleteFile(b));
    EXPECT_FALSE(DeleteFile(b));
    EXPECT_FALSE(DeleteFile(deep)) << "folders are not deleted";
    // The same rename as above succeeds now, because b was deleted in between.
    EXPECT_TRUE(RenameFile(a, b));
    EXPECT_EQ(readBytes(b), "A");
    EXPECT_FALSE(FileExists(a));

    // Unlike RenameFile, this replaces a file that exists.
    WriteFileAtomically(b, "new");
    EXPECT_EQ(readBytes(b), "new");
    // The filter leaves out the folder x, so any further entry would be a helper file left beside
    // the target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"b.txt"}));
    EXPECT_THROW(WriteFileAtomically(dir.filePath("missing/f.txt"), "x"), EFCreateError);
}

TEST(Routines, DatesCountFrom18991230)
{
    // Day zero of the count; 2000-01-01 is 36526 days later.
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_DOUBLE_EQ(EncodeDate(2000, 1, 1), 36526);
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    Word y, m, d, h, n, s, z;
    // The whole part gives the date and the fraction the time: 0.75 of a day is 18 hours.
    DecodeDate(36526.75, y, m, d);
    DecodeTime(36526.75, h, n, s, z);
    EXPECT_EQ(QList<int>({y, m, d, h, n, s, z}), QList<int>({2000, 1, 1, 18, 0, 0, 0}));
    // For a negative value the whole part -1 is the day before the epoch, and 0.25 is counted
    // forward from that day's midnight, giving 6 o'clock and not 18.
    DecodeDate(-1.25, y, m, d);
    DecodeTime(-1.25, h, n, s, z);
    EXPECT_EQ(QList<int>({y, m, d, h}), QList<int>({1899, 12, 29, 6})) << "before the epoch the fraction still counts forward";

    // Each field differs from the others and most are short, so a mixed-up field or a lost leading
    // zero shows in the text.
    const TDateTime t = EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 9, 7);
    struct Case {
        const char* fmt;
        const char* text;
    };
    // The letter m depends on its place: month in yyyy-mm-dd, but minute right after the hour, so
    // h:m gives 13:5. With am/pm the hour is written on the 12-hour clock, the slash comes out as
    // the date separator, here a dash, and quoted text is copied without its quotes.
    const std::vector<Case> cases = {
        {"yyyy-mm-dd", "2024-02-29"},
        {"hh:nn:ss", "13:05:09"},
        {"sszzz", "09007"},
        {"yyyy-mm-dd hh:nn:ss.zzz", "2024-02-29 13:05:09.007"},
        {"h:m", "13:5"},
        {"d mmm yy", "29 Feb 24"},
        {"dddd, mmmm d", "Thursday, February 29"},
        {"hh:nn am/pm", "01:05 pm"},
        {"yyyy/mm/dd", "2024-02-29"},
        {"'at' hh \"o'clock\"", "at 13 o'clock"},
        {"c", "2024-02-29 13:05:09"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(c.fmt, t), c.text) << c.fmt;
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 2, 29)), "2024-02-29") << "midnight has no time part";
    EXPECT_DOUBLE_EQ(StrToDateTime("2024-02-29 13:05:09.007"), t);
    // Text without a time must read back as midnight, because DateTimeToStr leaves the time out in
    // that case.
    EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(EncodeDate(2024, 2, 29))), EncodeDate(2024, 2, 29));
    EXPECT_THROW(StrToDateTime("2024-13-01"), EConvertError);

    const TDateTime day = EncodeDate(2024, 3, 1);
    // Counts full 24-hour spans: one millisecond short of a day is still 0. The order of the
    // arguments does not matter, as the next line shows.
    EXPECT_EQ(DaysBetween(day, day + EncodeTime(23, 59, 59, 999)), 0);
    EXPECT_EQ(DaysBetween(day + 1, day), 1);
    // The millisecond fractions are not exact in a double, so a plain cut of the difference could
    // give 1 instead of 2.
    EXPECT_EQ(DaysBetween(day + EncodeTime(0, 0, 0, 1), day + 2 + EncodeTime(0, 0, 0, 1)), 2) << "no float rounding loss";
    EXPECT_EQ(DaysBetween(IncDay(day, -10), day), 10);
    // The count starts with Sunday as 1.
    EXPECT_EQ(DayOfWeek(day), 6) << "2024-03-01 is a Friday";

    const TDateTime before = Now();
    EXPECT_LE(Date(), before);
    EXPECT_GT(before, EncodeDate(2020, 1, 1));
    const auto t1 = GetTickCount64();
    // Two calls may fall within the same tick, so equal values are allowed; the count must just
    // not go back.
    EXPECT_GE(GetTickCount64(), t1);
}
