/*
 * Checks the common helper functions for numbers, query strings, URLs, paths, files, folders and
 * starting programs, mostly through tables of input and expected result. File tests work in
 * temporary folders of their own, and tests that depend on the environment set variables through
 * guards that end with the test. Where a helper would hand something to the desktop, a hook
 * records the target instead, so nothing is opened. Guards and the objects they refer to are
 * declared in an order that matters, because C++ destroys them in reverse.
 */
#include "framework/core/uCommonFunc.h"
#include "platform/rtl/Strings.h"
#include "platform/win/Shell.h"
#include "support/QtPrint.h"
#include "support/LocalPages.h"
#include "support/Scoped.h"
#include "support/Wait.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <ctime>
#include <set>
#include <unistd.h>

namespace {
// Copies the list into a QStringList, so one comparison covers the number of entries, their order
// and their text.
QStringList lines(const TStrings& list)
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.Strings(i);
    return out;
}
}  // namespace

// The whole text must be a number: a leading blank, trailing letters or a bare "$" give the
// default. Decimal values beyond int also give the default, but hexadecimal ones are taken as a
// 32-bit pattern, so "$FFFFFFFF" is -1.
TEST(CommonFunc, StrToIntDefExTable)
{
    struct Case { const char* text; int def; int expected; };
    const Case cases[] = {
        {"12", -1, 12}, {"-12", -1, -12}, {"+7", -1, 7}, {"$1F", -1, 31}, {"0x1F", -1, 31}, {"0X1f", -1, 31},
        {"12abc", -1, -1}, {"", 5, 5}, {"$", 5, 5}, {" 12", 5, 5}, {"99999999999", 5, 5}, {"$FFFFFFFF", 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToIntDefEx(c.text, c.def), c.expected) << c.text;
}

TEST(CommonFunc, SplitStringKeepsEmptyPiecesAndNeedsOneCharDelimiter)
{
    struct Case { const char* text; const char* delim; QStringList expected; };
    // Each delimiter ends a piece, even at the end of the text, so "a,,b," has four pieces and ","
    // has two empty ones. Empty text has none at all. A delimiter of two characters never splits,
    // and the text comes back as one piece.
    const Case cases[] = {
        {"a,,b,", ",", {"a", "", "b", ""}},
        {"", ",", {}},
        {"abc", ",", {"abc"}},
        {"a,b", ",,", {"a,b"}},
        {",", ",", {"", ""}},
    };
    for (const auto& c : cases) {
        TStringList list;
        SplitString(c.text, c.delim, &list);
        EXPECT_EQ(lines(list), c.expected) << c.text;
    }
    TStringList quoted;
    // Inside quotes a comma belongs to the piece, and a doubled quote stands for one: "d""e" comes
    // back as d"e.
    SplitQuoted("a,\"b,c\",\"d\"\"e\"", ",", "\"", &quoted);
    EXPECT_EQ(lines(quoted), QStringList({"a", "b,c", "d\"e"}));
}

TEST(CommonFunc, ParseQueryStringTable)
{
    struct Case { const char* text; bool decode; QStringList expected; };
    // What precedes "?" or a leading scheme is dropped. When decoding, a pair with a broken escape
    // is left out and the rest still counts, a repeated name keeps its last value, and an empty
    // value removes the name: "a=1&a=&b=" ends with nothing. Without decoding, repeated names stay
    // as separate entries.
    const Case cases[] = {
        {"x?Title=A+B%21&Id=7", true, {"Title=A B!", "Id=7"}},
        {"x?a=%4&b=2", true, {"b=2"}},
        {"x?a=%zz&b=2", true, {"b=2"}},
        {"x?a=1&a=2", true, {"a=2"}},
        {"x?a=1&a=2", false, {"a=1", "a=2"}},
        {"x?a=1&a=&b=", true, {}},
        {"xqv:ACTION=Play&ID=3", true, {"ACTION=Play", "ID=3"}},
        {"zolt:PAGE=help", false, {"PAGE=help"}},
        // A first value holding ":" keeps its data when the text has no scheme in front of it.
        {"status=ok&url=http://h/x", true, {"status=ok", "url=http://h/x"}},
        {"http://h/p?u=a:b&c=1", true, {"u=a:b", "c=1"}},
        {"x?t=%C3%A9", true, {"t=\u00e9"}},
        {"x?t=%E9", true, {"t=\u00e9"}},  // not UTF-8: read as Windows-1252
        {"x?p=100%%", true, {"p=100%"}},
        {"", true, {}},
    };
    for (const auto& c : cases) {
        // A new list for each case, so that no pair from the case before can be mistaken for a
        // result.
        TStringList list;
        ParseQueryString(String::fromUtf8(c.text), &list, c.decode);
        EXPECT_EQ(lines(list), c.expected) << c.text;
    }
}

// The form encoding and the URL decoding are each other's inverse for every text; the encoded
// form keeps only the safe characters and writes upper-case hexadecimal digits, or lower-case ones
// (request bodies and service queries) when asked.
TEST(CommonFunc, EncodeFormValueTableAndRoundTrip)
{
    struct Case { const char* text; const char* encoded; };
    const Case cases[] = {
        {"", ""},
        {"azAZ09@!$'()*-._", "azAZ09@!$'()*-._"},
        {"a b", "a+b"},
        {"a+b&c=d", "a%2Bb%26c%3Dd"},
        {"100%", "100%25"},
        {"~/?#,;:", "%7E%2F%3F%23%2C%3B%3A"},
        {"\u00e4\u4f60", "%C3%A4%E4%BD%A0"},
        {"line\r\nnext\t", "line%0D%0Anext%09"},
    };
    for (const auto& c : cases) {
        const String text = String::fromUtf8(c.text);
        EXPECT_EQ(EncodeFormValue(text), QByteArray(c.encoded)) << c.text;
        // The lower-case expectation is derived from the upper-case one by changing just the two
        // digits after each "%". A percent sign in the text is itself written as "%25", so every
        // "%" found here starts an escape, and letters outside escapes keep their case.
        QByteArray lower = c.encoded;
        for (qsizetype i = lower.indexOf('%'); i >= 0; i = lower.indexOf('%', i + 1))
            lower.replace(i + 1, 2, lower.mid(i + 1, 2).toLower());
        EXPECT_EQ(EncodeFormValue(text, THexCase::Lower), lower) << c.text;
        for (const THexCase hexCase : {THexCase::Upper, THexCase::Lower}) {
            String back;
            // The encoded form is pure ASCII, so the Latin-1 conversion loses nothing. Decoding
            // reads "+" as a blank, which is why a real plus sign has to be encoded as "%2B" to
            // survive the round trip.
            ASSERT_TRUE(URLDecodeValue(String::fromLatin1(EncodeFormValue(text, hexCase)), back)) << c.text;
            EXPECT_EQ(back, text) << c.text;
        }
    }
}

TEST(CommonFunc, UrlAndTextHelpers)
{
    // The separator depends on what the URL ends with or holds: "?" when there is no query yet,
    // "&" after an existing parameter, nothing when "?" or "&" is already last. An empty URL gives
    // just the parameter.
    EXPECT_EQ(AddURLParam("", "a=1"), "a=1");
    EXPECT_EQ(AddURLParam("http://h/p", "a=1"), "http://h/p?a=1");
    EXPECT_EQ(AddURLParam("http://h/p?", "a=1"), "http://h/p?a=1");
    EXPECT_EQ(AddURLParam("http://h/p?x=1&", "a=1"), "http://h/p?x=1&a=1");
    EXPECT_EQ(AddURLParam("http://h/p?x=1", "a=1"), "http://h/p?x=1&a=1");
    EXPECT_TRUE(StartsWithText("HTTP://x", "http:"));
    EXPECT_TRUE(StartsWithText("x", ""));
    EXPECT_FALSE(StartsWithText("ht", "http"));
    // Placeholders count from 1 and may come in any order; one without a matching argument stays
    // in the text as it is.
    EXPECT_EQ(FormatBraces("Version : {1}", {"1.2"}), "Version : 1.2");
    EXPECT_EQ(FormatBraces("Version : {1}", {}), "Version : {1}");
    EXPECT_EQ(FormatBraces("{2}-{1}-{3}", {"a", "b"}), "b-a-{3}");
    // The count is in characters, and each gives the low byte of its code: "A" is 41, U+4F60 is
    // 60, and "z" is past the two asked for.
    EXPECT_EQ(WideToHex(QString::fromUtf8("A\u4f60z"), 2), "4160");
    // The first part is the highest byte: 1*16777216 + 2*65536 + 3*256 + 4 = 16909060. Text after
    // the fourth number is ignored, while fewer than four parts give 0.
    EXPECT_EQ(IPStrToInt("1.2.3.4 beta"), 16909060u);
    EXPECT_EQ(QString::number(IPStrToInt("1.2.3.4"), 16).rightJustified(8, '0'), "01020304");
    EXPECT_EQ(IPStrToInt("1.2.3"), 0u);
    // Four escapes in one text: \n becomes CR LF, \R1 a single CR, \r2 a single LF and \s a
    // backslash.
    EXPECT_EQ(UnescapeText("a\\nb\\R1c\\r2d\\s\\ne"), "a\r\nb\rc\nd\\\r\ne");
    EXPECT_EQ(UnescapeText("\\sn"), "\\n");  // an escaped backslash never starts another escape
}

TEST(CommonFunc, RectTextTable)
{
    TRect r{1, 2, 3, 4};
    EXPECT_EQ(RectToStr(r), "1,2,3,4");
    // A part that is no number becomes 0, but the number of parts must be exactly four. The same r
    // is used from here on, so the later calls would show any partial change.
    StrToRect("10,20,x,40", r);
    EXPECT_EQ(r, (TRect{10, 20, 0, 40}));
    StrToRect("5,6,7", r);  // three parts: unchanged
    EXPECT_EQ(r, (TRect{10, 20, 0, 40}));
    StrToRect("5,6,7,8,9", r);
    EXPECT_EQ(r, (TRect{10, 20, 0, 40}));
}

TEST(CommonFunc, JoinPathOnLinux)
{
    struct Case { const char* base; const char* path; const char* expected; };
    // The base counts only when it is rooted and the path is relative. A path starting with "/" or
    // a URL is returned without the base, and a relative base such as "dir" is dropped.
    // Backslashes in the path become "/".
    const Case cases[] = {
        {"/dir", "x.txt", "/dir/x.txt"},
        {"/dir/", "/x.txt", "/x.txt"},
        {"/dir", "/y/z.txt", "/y/z.txt"},
        {"dir", "x.txt", "x.txt"},
        {"", "x.txt", "x.txt"},
        {"/dir", "res\\images\\a.png", "/dir/res/images/a.png"},
        {"/dir", "http://h/x", "http://h/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinPath(c.base, c.path), c.expected) << c.base << " + " << c.path;
    // The last component of the first argument is taken as a file name, so "prog" gives way to
    // "res/x".
    EXPECT_EQ(ResolvePathFrom("/a/b/prog", "res/x"), "/a/b/res/x");
    // Only the last dot of the file name starts the extension; the dot in the folder name "/a.b"
    // does not count.
    EXPECT_EQ(ExtractFileNameNoExt("/a.b/c.tar.gz"), "c.tar");
    EXPECT_EQ(ExtractFileNameNoExt("/a.b/c"), "c");
    // A folder gets a closing "/", but an empty one stays empty: a slash added there would turn it
    // into the root folder.
    EXPECT_EQ(NormalizeFolderPath("a\\b"), "a/b/");
    EXPECT_EQ(NormalizeFolderPath(""), "");
}

TEST(CommonFunc, SanitizeFileNameTable)
{
    struct Case { QString in; QString expected; };
    // Unwanted characters are removed, not replaced. "_" stands in when nothing usable is left,
    // and that is decided after the removal: "/..\" first becomes "..", which would name the
    // parent folder, and then "_".
    const Case cases[] = {
        {" a:b/c?d ", "abcd"},
        {"x\r\ny\tz\x01", "xyz"},
        {"..", "_"},
        {".", "_"},
        {"", "_"},
        {"/..\\", "_"},
        {QString::fromUtf8("\u4f60\u597d.mp3"), QString::fromUtf8("\u4f60\u597d.mp3")},
        {"a\"b'c|d*e>f<g", "abcdefg"},
        {"Don't Stop", "Dont Stop"},
        {"'", "_"},
        // What the user saw stays, less what no file system takes.
        {"Live at the <Hall> (2009)", "Live at the Hall (2009)"},
        {"Tom &amp; Jerry's", "Tom &amp; Jerrys"},
        {QString::fromUtf8("caf\u00e9 \U0001F3B5 \u05e9\u05dc\u05d5\u05dd"), QString::fromUtf8("caf\u00e9 \U0001F3B5 \u05e9\u05dc\u05d5\u05dd")},
        // Control characters and the bidirectional controls are removed: "song\u202Egpj.mp3" would
        // show as "song3pm.jpg".
        {QString::fromUtf8("song\u202Egpj.mp3"), "songgpj.mp3"},
        {QString::fromUtf8("a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2067g\u2068h\u2069i\u200Ej\u200Fk\u061Cl"), "abcdefghijkl"},
        {QString::fromUtf8("a\u2028b\u2029c\u0085d\u007fe\u009bf"), "abcdef"},
        {QString::fromUtf8("\u202E"), "_"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SanitizeFileName(c.in), c.expected) << c.in.toStdString();
}

TEST(CommonFunc, FitRectCenteredTable)
{
    TRect r;
    // The aspect ratio is kept and the smaller scale wins: 400x300 into 200x200 is halved to
    // 200x150, and the 50 left over in height is split into 25 above and 25 below.
    FitRectCentered(TRect{0, 0, 400, 300}, TRect{0, 0, 200, 200}, r);
    EXPECT_EQ(r, (TRect{0, 25, 200, 175}));
    // A target that does not start at 0 shifts the result: the width becomes 150, so the left edge
    // is 10 + 25 = 35.
    FitRectCentered(TRect{0, 0, 300, 400}, TRect{10, 10, 210, 210}, r);
    EXPECT_EQ(r, (TRect{35, 10, 185, 210}));
    // Without a width there is no ratio to scale by, so the source keeps its size and is only
    // centred. A target without a width, as in the next call, is itself the result. Neither may
    // divide by zero.
    FitRectCentered(TRect{0, 0, 0, 50}, TRect{0, 0, 100, 100}, r);
    EXPECT_EQ(r, (TRect{50, 25, 50, 75}));
    FitRectCentered(TRect{0, 0, 10, 10}, TRect{0, 0, 0, 100}, r);
    EXPECT_EQ(r, (TRect{0, 0, 0, 100}));
}

TEST(CommonFunc, GetUniqueFileNameSkipsExistingEntriesAndDanglingLinks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::set<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString name = GetUniqueFileName(dir.path(), "sg", "tmp");
        ASSERT_TRUE(name.startsWith(dir.path() + "/sg"));
        ASSERT_TRUE(name.endsWith(".tmp"));
        // The part after the two-letter prefix is the drawn number, whose hexadecimal digits must
        // be upper case.
        const QString hex = QFileInfo(name).completeBaseName().mid(2);
        EXPECT_EQ(hex, hex.toUpper());
        // QFileInfo::exists follows links and reports a dangling one as absent, so this check
        // alone would miss a name taken by such a link. The set of names seen so far covers that
        // case.
        EXPECT_FALSE(QFileInfo::exists(name));
        EXPECT_FALSE(seen.count(name)) << "a taken name came back";
        // Occupy the name: in turn a file, a dangling link and a folder.
        if (i % 3 == 1)
            QFile(name).open(QIODevice::WriteOnly);
        else if (i % 3 == 2)
            ASSERT_TRUE(QDir().mkdir(name));
        else
            ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(name).constData()), 0);
        seen.insert(name);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(CommonFunc, FileEntryExistsCountsEveryKindOfEntry)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString d = dir.path();
    // The temporary QFile creates an empty file and closes it again at the end of the statement.
    QFile(d + "/file").open(QIODevice::WriteOnly);
    QDir().mkdir(d + "/folder");
    ASSERT_EQ(::symlink(QFile::encodeName(d + "/file").constData(), QFile::encodeName(d + "/link").constData()), 0);
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(d + "/dangling").constData()), 0);
    struct Case { QString path; bool expected; };
    const Case cases[] = {
        {d + "/file", true}, {d + "/folder", true}, {d + "/link", true},
        {d + "/dangling", true},  // points nowhere, still takes the name
        {d + "/missing", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileEntryExists(c.path), c.expected) << c.path.toStdString();
}

TEST(CommonFunc, GetUniqueFileNameFromTwoThreads)
{
    QTemporaryDir dir;
    QStringList a, b;
    // No files are created here, so nothing stops a name from being drawn twice; the test looks at
    // the random numbers alone. Each thread fills its own list, which needs no lock.
    auto draw = [&](QStringList& out) {
        for (int i = 0; i < 500; ++i)
            out << GetUniqueFileName(dir.path(), "p", "x");
    };
    QThread* t = QThread::create([&] { draw(a); });
    t->start();
    draw(b);
    // The list of the other thread may be read only after wait() returns. QThread::create leaves
    // the thread object to the caller, hence the delete.
    t->wait();
    delete t;
    ASSERT_EQ(a.size(), 500);
    ASSERT_EQ(b.size(), 500);
    // The number has one to five hexadecimal digits and need not be padded with zeros.
    static const QRegularExpression shape("^p[0-9A-F]{1,5}\\.x$");
    for (const QStringList* names : {&a, &b})
        for (const QString& n : *names) {
            ASSERT_TRUE(n.startsWith(dir.path() + "/")) << n.toStdString();
            ASSERT_TRUE(shape.match(QFileInfo(n).fileName()).hasMatch()) << n.toStdString();
        }
    // One shared generator: the two threads do not draw the same sequence (as two generators
    // seeded from the same clock tick would).
    EXPECT_NE(a, b);
    // With 1000 draws from about a million values, less than one repeat is expected on average, so
    // the limit of 900 leaves ample room for chance.
    std::set<QString> distinct(a.begin(), a.end());
    distinct.insert(b.begin(), b.end());
    EXPECT_GT(distinct.size(), 900u) << "draws below 0xFFFFF rarely repeat";
}

TEST(CommonFunc, DeleteFolderContentsNeverFollowsLinks)
{
    QTemporaryDir dir;
    const QString work = dir.path() + "/work";
    const QString keep = dir.path() + "/keep";
    QDir().mkpath(work + "/sub/deeper");
    QDir().mkpath(keep);
    QFile(keep + "/precious.txt").open(QIODevice::WriteOnly);
    QFile(work + "/a.mtd").open(QIODevice::WriteOnly);
    QFile(work + "/sub/deeper/b").open(QIODevice::WriteOnly);
    // The link leads to a folder outside the one being emptied; the file behind it would disappear
    // if the deletion went through the link.
    ASSERT_EQ(::symlink(QFile::encodeName(keep).constData(), QFile::encodeName(work + "/link").constData()), 0);

    EXPECT_TRUE(DeleteFolderContents(work, false));
    EXPECT_FALSE(QFileInfo::exists(work + "/a.mtd"));
    // isSymLink looks at the entry itself, so it would still report the link if only its target
    // had gone.
    EXPECT_FALSE(QFileInfo(work + "/link").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(work + "/sub/deeper/b"));  // not recursive: subfolder stays
    EXPECT_TRUE(QFileInfo::exists(keep + "/precious.txt"));

    EXPECT_TRUE(DeleteFolderContents(work, true));
    // The Hidden and System filters make the check strict: hidden files, dangling links and
    // special files would count as leftovers too. The emptied folder itself must remain.
    EXPECT_TRUE(QDir(work).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    EXPECT_TRUE(QFileInfo::exists(work));
    EXPECT_TRUE(QFileInfo::exists(keep + "/precious.txt"));

    // An empty folder argument must not mean the working folder.
    const QString cwd = QDir::currentPath();
    // The folder with the precious file becomes the working folder, so treating "" as "here" would
    // delete that file. The old working folder is set again before the check.
    QDir::setCurrent(keep);
    EXPECT_TRUE(DeleteFolderContents("", true));
    QDir::setCurrent(cwd);
    EXPECT_TRUE(QFileInfo::exists(keep + "/precious.txt"));
}

TEST(CommonFunc, ListFilesAndWriteStringToFile)
{
    QTemporaryDir dir;
    WriteStringToFile(" ", dir.path() + "/one.skn");
    WriteStringToFile(QString::fromUtf8("\u00e9"), dir.path() + "/two.skn");
    // A folder whose name fits the pattern, to show that only files are listed.
    QDir().mkpath(dir.path() + "/folder.skn");
    TStringList names;
    ListFiles(dir.path() + "/*.skn", &names, false);
    QStringList sorted = lines(names);
    // Folder order depends on the file system, so the names are sorted before comparing.
    sorted.sort();
    EXPECT_EQ(sorted, QStringList({"one.skn", "two.skn"}));
    TStringList withPath;
    ListFiles(dir.path() + "/o*.skn", &withPath, true);
    EXPECT_EQ(lines(withPath), QStringList({dir.path() + "/one.skn"}));
    QFile f(dir.path() + "/two.skn");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Text is written as UTF-8 without a byte order mark: U+00E9 becomes exactly the two bytes C3
    // A9.
    EXPECT_EQ(f.readAll(), QByteArray("\xc3\xa9"));
    TDateTime t = 0;
    EXPECT_TRUE(GetFileCreationTime(dir.path(), t));
    // TDateTime counts days from 30 December 1899, so 40000 lies in July 2009, well before any
    // folder made by this run. A missing path makes the call return false.
    EXPECT_GT(t, 40000.0);
    EXPECT_FALSE(GetFileCreationTime(dir.path() + "/missing", t));
}

TEST(CommonFunc, OpenURLInBrowserHandsOnlyWebUrlsToTheDesktopAsOneArgument)
{
    QStringList opened;
    Shell::SetOpenHook([&](const QString& target) {
        opened << target;
        return true;
    });
    // The hook refers to the local list, so it must be gone before the list is. This guard is
    // declared later and therefore ends first, also when an assertion leaves the test early.
    const auto unhook = testsupport::OnScopeExit([] { Shell::SetOpenHook(nullptr); });
    // Quotes, blanks and "%1" reach the hook unchanged as one target, and the scheme is compared
    // without regard to case. Refused addresses must not reach the hook at all, which the final
    // comparison of the list confirms.
    EXPECT_TRUE(OpenURLInBrowser("http://example.org/a?b=1&c=\"x\" %1"));
    EXPECT_TRUE(OpenURLInBrowser("HTTPS://example.org/"));
    EXPECT_FALSE(OpenURLInBrowser("file:///etc/passwd"));
    EXPECT_FALSE(OpenURLInBrowser("javascript:alert(1)"));
    EXPECT_FALSE(OpenURLInBrowser("/usr/bin/xterm"));
    EXPECT_EQ(opened, QStringList({"http://example.org/a?b=1&c=\"x\" %1", "HTTPS://example.org/"}));
}

// Service pages may be set to "%EXEPATH%..." (GetURL puts the program folder in): such a page opens
// when it is a file inside the program folder, links and ".." resolved; every other local path and
// every scheme but http(s) stays refused.
TEST(CommonFunc, OpenURLInBrowserOpensOnlyWebUrlsAndPagesInsideTheProgramFolder)
{
    const testsupport::LocalPages pages;
    ASSERT_TRUE(pages.Ready());
    // Declared after the pages, so the variable is restored before the folder it names is cleaned
    // up.
    const testsupport::ScopedEnv env("QUILLORY_PROGRAM_DIR", pages.Program());

    QStringList opened;
    Shell::SetOpenHook([&](const QString& target) {
        opened << target;
        return true;
    });
    const auto unhook = testsupport::OnScopeExit([] { Shell::SetOpenHook(nullptr); });
    for (const auto& c : pages.Cases()) {
        SCOPED_TRACE(c.url.toStdString());
        opened.clear();
        // An empty handed value marks an address that must be refused; otherwise it holds the
        // exact target the desktop should receive.
        EXPECT_EQ(OpenURLInBrowser(c.url), !c.handed.isEmpty());
        EXPECT_EQ(opened, c.handed.isEmpty() ? QStringList() : QStringList{c.handed});
    }
}

TEST(CommonFunc, ShellExecuteRelativeStartsProgramsDirectlyAndOpensEverythingElse)
{
    QTemporaryDir program;
    ASSERT_TRUE(program.isValid());
    const testsupport::ScopedEnv env("QUILLORY_PROGRAM_DIR", program.path());
    QDir().mkpath(program.path() + "/bin");
    // The tool records its arguments, one a line, and its working folder.
    {
        QFile tool(program.path() + "/bin/tool.sh");
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        // The script writes to a temporary name and renames it when complete, so a waiting test
        // that sees out.txt never reads half of it.
        tool.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$PWD/out.tmp\"\npwd >> \"$PWD/out.tmp\"\n"
                   "mv \"$PWD/out.tmp\" \"$PWD/out.txt\"\n");
        // Linux refuses to run a file that is still open for writing, so the tool is closed before
        // it is started.
        tool.close();
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QFile(program.path() + "/readme.txt").open(QIODevice::WriteOnly);
    QStringList opened;
    Shell::SetOpenHook([&](const QString& target) {
        opened << target;
        return true;
    });
    const auto unhook = testsupport::OnScopeExit([] { Shell::SetOpenHook(nullptr); });

    // A "\"-separated relative name from settings; the parameters never reach a shell.
    EXPECT_TRUE(ShellExecuteRelative("bin\\tool.sh", "one \"two words\" \";touch injected\" $HOME"));
    const QString out = program.path() + "/bin/out.txt";
    // The result of the wait is not checked here; if the time runs out, opening the file below
    // fails with its own message.
    testsupport::WaitUntil([&] { return QFileInfo::exists(out); }, 5000);
    QFile result(out);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly)) << "the tool did not run";
    EXPECT_EQ(QString::fromUtf8(result.readAll()).split('\n', Qt::SkipEmptyParts),
              QStringList({"one", "two words", ";touch injected", "$HOME", QFileInfo(program.path() + "/bin").canonicalFilePath()}));
    EXPECT_FALSE(QFileInfo::exists(program.path() + "/bin/injected"));
    EXPECT_TRUE(opened.isEmpty()) << "a program is started, not handed to the desktop";

    // A file without execute permission goes to the desktop under its full path in the program
    // folder, and a web address goes unchanged. A missing file or a file: address returns false
    // and leaves no entry in the list.
    EXPECT_TRUE(ShellExecuteRelative("readme.txt", ""));
    EXPECT_TRUE(ShellExecuteRelative("http://example.org/help", ""));
    EXPECT_FALSE(ShellExecuteRelative("missing.txt", ""));
    EXPECT_FALSE(ShellExecuteRelative("file:///etc/passwd", ""));
    EXPECT_EQ(opened, QStringList({QFileInfo(program.path()).canonicalFilePath() + "/readme.txt", "http://example.org/help"}));
}

TEST(CommonFunc, ProgramTemporaryAndShellFoldersFollowTheEnvironment)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(dir.path() + "/prog/sub");
    testsupport::ScopedEnv env;
    env.Set("QUILLORY_PROGRAM_DIR", dir.path() + "/prog/sub/..");
    env.Set("TMPDIR", dir.path() + "/tmp");
    env.Set("XDG_CONFIG_HOME", dir.path() + "/cfg");
    env.Set("XDG_CONFIG_DIRS", dir.path() + "/all:/etc/xdg");
    // The temporary folder may itself be reached through a link, so paths that are resolved are
    // compared with its canonical form. The values of TMPDIR and the XDG variables are expected as
    // they were set.
    const QString canonical = QFileInfo(dir.path()).canonicalFilePath();

    EXPECT_EQ(GetAppPath(), canonical + "/prog/") << "long-name form: \"..\" resolved, one trailing slash";
    EXPECT_EQ(GetAppFolder(), canonical + "/prog");
    // The folder named by TMPDIR does not exist, and the name still comes back with a slash added.
    // Without the variable the answer is "/tmp/".
    EXPECT_EQ(GetTempFolder(), dir.path() + "/tmp/");
    EXPECT_EQ(GetLongFileName(dir.path() + "/missing/../x"), dir.path() + "/missing/../x") << "unchanged when it does not exist";
    EXPECT_EQ(GetShellFolder("AppData"), dir.path() + "/cfg");
    // XDG_CONFIG_DIRS is a list separated by colons; its first entry is the common folder.
    EXPECT_EQ(GetCommonShellFolder("Common AppData"), dir.path() + "/all");
    EXPECT_EQ(GetShellFolder("Nothing Such"), "");
    env.Unset("TMPDIR");
    EXPECT_EQ(GetTempFolder(), "/tmp/");

    // The registry stand-in lives under the current XDG_CONFIG_HOME.
    String value = "untouched";
    // The value starts as "untouched", so the check shows that a missing entry really assigns the
    // default.
    RegReadString(HKEY_CURRENT_USER, "Software\\Quillory\\Test", "Channel", value, "none");
    EXPECT_EQ(value, "none");
    RegWriteString(HKEY_CURRENT_USER, "Software\\Quillory\\Test", "Channel", QString::fromUtf8("caf\u00e9=1"));
    RegReadString(HKEY_CURRENT_USER, "software\\quillory\\test", "CHANNEL", value, "none");
    EXPECT_EQ(value, QString::fromUtf8("caf\u00e9=1")) << "names are case-insensitive";
    // The same key and name under another root must not find the value just written.
    RegReadString(HKEY_LOCAL_MACHINE, "Software\\Quillory\\Test", "Channel", value, "other root");
    EXPECT_EQ(value, "other root");
    EXPECT_TRUE(TRegistry::StoreFileName().startsWith(dir.path() + "/cfg/"));
    // The test never creates the "cfg" folder, so the write above has to make the folders leading
    // to the store file.
    EXPECT_TRUE(QFileInfo::exists(TRegistry::StoreFileName()));
}

// The access test the all-users folder is chosen by: a missing or unnamed entry fails both ways, a
// file or folder that exists passes; a folder passes for writing only where a file can be made in
// it (the kernel's own files refuse one even to the administrator, whom access() lets pass). The
// program file is the running executable; the path helpers here keep "/" as the separator.
TEST(CommonFunc, FileAccessTheProgramFileAndSeparators)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.path() + "/file.txt";
    WriteStringToFile("x", file);
    struct Case {
        QString path;
        bool read, write;
    };
    const Case cases[] = {
        {QString(), false, false},
        {dir.path() + "/missing", false, false},
        {dir.path() + "/missing/", false, false},
        {file, true, true},
        {dir.path(), true, true},
        {dir.path() + "/", true, true},
        {QStringLiteral("/proc"), true, false},
        {QStringLiteral("/proc/self"), true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckFileAccess(false, c.path), c.read) << "read " << c.path.toStdString();
        EXPECT_EQ(CheckFileAccess(true, c.path), c.write) << "write " << c.path.toStdString();
    }
    // Testing a folder for writing makes a file in it, and that file must be gone again
    // afterwards, hidden ones included.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"file.txt"})
        << "the write test leaves nothing behind";

    EXPECT_EQ(GetAppFileName(), QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    EXPECT_EQ(SlashesToBackslashes(QStringLiteral("a\\b/c\\")), QStringLiteral("a/b/c/"));
    EXPECT_EQ(SlashesToBackslashes(QString()), QString());
}

TEST(CommonFunc, FileTimeToDateTimeKeepsTheStoredUtcTime)
{
    // The C library reads TZ again once the variable is back (the guards end in reverse order).
    const auto retz = testsupport::OnScopeExit([] { tzset(); });
    const testsupport::ScopedEnv env("TZ", QByteArray("Asia/Tokyo"));
    // The C library keeps the zone it read earlier, so changing TZ takes effect for certain only
    // after tzset().
    tzset();
    struct Case { QDateTime time; double expected; };
    // Day 25569 is 1 January 1970 counted from 30 December 1899, and the fraction is the time of
    // day. 21:00 in Tokyo is 12:00 UTC, hence 45000.5; a value kept in local time would end in
    // .875 instead.
    const Case cases[] = {
        {QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC), 25569.0},
        {QDateTime(QDate(2023, 3, 15), QTime(12, 0), Qt::UTC), 45000.5},
        {QDateTime(QDate(2023, 3, 15), QTime(21, 0), QTimeZone("Asia/Tokyo")), 45000.5},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(FileTimeToDateTime(c.time), c.expected) << c.time.toString(Qt::ISODate).toStdString();
}

