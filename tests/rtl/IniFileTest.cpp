/*
 * Runs TMemIniFile and TIniFile against real files in a temporary folder that each test gets
 * afresh. The typical path is to write raw bytes, build an INI object on the path, whose
 * constructor reads the file, and compare what its look-ups return. TMemIniFile then works on its
 * copy in memory: changes reach the disk with UpdateFile, and changes on the disk reach the object
 * when Rename is called with true. TIniFile writes through at once and sees what other objects
 * wrote, so its tests check the bytes on disk after single calls. The failure tests lower a
 * process-wide limit inside a short scope, which must end before larger files are written again.
 */
#include "RtlTestUtil.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextEncoding.h"
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {
// Copies the list into a Qt type that has equality, so one EXPECT_EQ checks count, order and text
// together and a failure prints both lists.
QStringList linesOf(const TStrings& s)
{
    QStringList r;
    for (int i = 0; i < s.Count(); ++i)
        r << s.Strings(i);
    return r;
}

// Lowers the largest file this process may write, so that writing a bigger file fails the way a
// full disk does (root ignores folder permissions, not this limit).
class FileSizeLimit {
public:
    // The limit holds for the whole process, not for one file, so keep the object's scope around
    // the failing call alone.
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Must come before the limit is lowered: by default SIGXFSZ ends the process on a write
        // past the limit. Ignored, the write call returns an error instead, which is what the code
        // under test has to handle.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &FOld);
        rlimit lim = FOld;
        // The soft limit alone is lowered. The hard limit stays as it was, because a process
        // without privileges could not raise it again in the destructor.
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    // Runs also when an assertion or exception leaves the scope early, so later tests get the old
    // limit back.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &FOld); }

private:
    // The limits found at construction, kept for the destructor.
    rlimit FOld {};
};

// googletest builds a new fixture object for each test, so no test sees files of another; the
// folder is removed with the object.
class IniFile : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with paths in a
    // folder that was not made.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Gives the name without creating the file: a test that writes nothing first starts with a
    // missing file.
    QString path(const QString& name = "test.ini") const { return dir.filePath(name); }
    QTemporaryDir dir;
};
}  // namespace

TEST_F(IniFile, ReadsEveryEncodingAndLineBreakAlike)
{
    // Holds characters of two, three and four UTF-8 bytes, spaces around a name and its value, and
    // both hexadecimal prefixes: 0x1F is 31 and $ff is 255.
    const QString text = QString::fromUtf8("; comment\n[General]\nName = Café 中文 😀\n  Count=0x1F\n[other]\nFlag=1\nHex=$ff\n");
    QString crlf = text;
    // The text has bare line feeds at this point, so each becomes exactly one CR LF pair.
    crlf.replace("\n", "\r\n");
    struct Case {
        const char* name;
        QByteArray bytes;
        QString expectedName;
    };
    const QString full = QString::fromUtf8("Café 中文 😀");
    // In the last case E9 is followed by a space, which no UTF-8 sequence allows, so the whole
    // file is read as windows-1252. Byte 80 is the euro sign there but a control character in
    // Latin-1, so this row also tells those two encodings apart.
    const std::vector<Case> cases = {
        {"utf8 with mark, LF", "\xEF\xBB\xBF" + text.toUtf8(), full},
        {"utf8 with mark, CRLF", "\xEF\xBB\xBF" + crlf.toUtf8(), full},
        {"utf8 without mark, CRLF", crlf.toUtf8(), full},
        {"utf8 without mark, LF", text.toUtf8(), full},
        {"utf16 LE with mark, CRLF", utf16(crlf, false), full},
        {"utf16 BE with mark, LF", utf16(text, true), full},
        {"invalid utf8 read as windows-1252", QByteArray("[General]\r\nName=Caf\xE9 \x80\r\nCount=31\r\n[other]\r\nFlag=1\r\nHex=$ff\r\n"),
         QString::fromUtf8("Café €")},
    };
    for (const auto& c : cases) {
        writeBytes(path(), c.bytes);
        TMemIniFile ini(path());
        // Sections and names are asked for in another case than the file has, so each encoding
        // also goes through the look-up without regard to case.
        EXPECT_EQ(ini.ReadString("general", "NAME", "?"), c.expectedName) << c.name;
        EXPECT_EQ(ini.ReadInteger("GENERAL", "count", 0), 31) << c.name;
        EXPECT_EQ(ini.ReadInteger("other", "hex", 0), 255) << c.name;
        EXPECT_TRUE(ini.ReadBool("Other", "flag", false)) << c.name;
        TStringList sections;
        ini.ReadSections(&sections);
        // The list keeps the spelling and order of the file, and the comment line before the first
        // header makes no section of its own.
        EXPECT_EQ(linesOf(sections), QStringList({"General", "other"})) << c.name;
    }
}

// A large file is read in pieces: every line, wherever a piece ends, must come out as the whole
// text split into lines gives it (the same as an INI made from those lines).
TEST_F(IniFile, LargeFilesReadAsTheirWholeText)
{
    // Lines of every length up to a few hundred bytes, each of the three line breaks, characters of
    // two, three and four bytes and stray single bytes, so that piece ends fall inside all of them.
    const auto mixed = [](int pad, const char* lineBreak) {
        // The pad shifts all that follows by 0 to 3 bytes. A piece end at a fixed offset thus
        // falls on different bytes of a four-byte character from one case to the next.
        QByteArray out = "; " + QByteArray(pad, 'p') + "\n";
        const char* breaks[] = {"\r\n", "\n", "\r"};
        // The last two entries are not valid UTF-8 by themselves; the others are whole characters.
        const char* wide[] = {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xE9", "\x80"};
        for (int i = 0; i < 3000; ++i) {
            // Sixty headers share 14 names, section0 to section650 in steps of 50. From i = 700 on
            // the names repeat, so sections far apart in the file must be joined as well.
            if (i % 50 == 0)
                out += "[section" + QByteArray::number(i % 700) + "]";
            else
                out += "key" + QByteArray::number(i) + " = " + QByteArray(i * 7 % 211, char('a' + i % 26)) + wide[i % 5];
            // A null lineBreak cycles through the three kinds; otherwise the given one ends each
            // line of the loop.
            out += lineBreak ? lineBreak : breaks[i % 3];
        }
        return out;
    };
    const QByteArray longValue(100 * 1024, 'v');
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    std::vector<Case> cases;
    for (int pad = 0; pad < 4; ++pad)
        cases.push_back({"mixed breaks", mixed(pad, nullptr)});
    cases.push_back({"CR LF only", mixed(1, "\r\n")});
    cases.push_back({"CR only, no line feed at all", mixed(2, "\r")});
    cases.push_back({"utf8 mark", "\xEF\xBB\xBF[first]\nk=v\n" + mixed(3, nullptr)});
    cases.push_back({"a line longer than a piece", "[long]\r\nvalue=" + longValue + "\r\n" + mixed(0, nullptr)});
    cases.push_back({"no break after the last line", mixed(1, "\n") + "[end]\nlast=1"});
    // fromUtf8 turns the stray bytes into replacement characters first, so the UTF-16 text itself
    // is well formed.
    cases.push_back({"utf16", utf16(QString::fromUtf8(mixed(0, "\r\n")), false)});
    for (const auto& c : cases) {
        writeBytes(path(), c.bytes);
        TMemIniFile fromFile(path());
        TStringList lines;
        // The reference way: the bytes are decoded in one go and split afterwards, so no piece end
        // can affect the result.
        lines.SetText(DecodeTextFile(c.bytes));
        // The braces matter: with QString() in their place this line would declare a function.
        TMemIniFile fromLines(QString{});
        fromLines.SetStrings(&lines);
        TStringList got, expected;
        fromFile.GetStrings(&got);
        fromLines.GetStrings(&expected);
        // Guards the comparison below, since two empty or cut-off lists would also be equal.
        ASSERT_GT(expected.Count(), 700) << c.name;
        EXPECT_EQ(linesOf(got), linesOf(expected)) << c.name;
    }
}

TEST_F(IniFile, TypedValuesAndSectionQueries)
{
    // [S] repeats [s] in another case, f2 uses a decimal comma, and [empty] has a header but no
    // lines.
    writeBytes(path(), "[s]\nb=2\na=1\nf1=1.5\nf2=2,25\nbad=x\nt=true\n[empty]\n[S]\nlate=joined\n");
    TMemIniFile ini(path());
    TStringList keys;
    ini.ReadSection("S", &keys);
    EXPECT_EQ(linesOf(keys), QStringList({"b", "a", "f1", "f2", "bad", "t", "late"})) << "file order, repeated section joined";
    EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "f1", 0), 1.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "f2", 0), 2.25);
    // Text that is no number gives the caller's default, not zero; hence the defaults -1 and 7,
    // which no value in the file equals.
    EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "bad", -1), -1);
    EXPECT_EQ(ini.ReadInteger("s", "bad", 7), 7);
    EXPECT_FALSE(ini.ReadBool("s", "t", false)) << "only integers count as booleans";
    EXPECT_EQ(ini.ReadString("s", "missing", "def"), "def");
    EXPECT_TRUE(ini.ValueExists("s", "A"));
    EXPECT_FALSE(ini.ValueExists("s", "zz"));
    EXPECT_TRUE(ini.SectionExists("S"));
    // Compare the end of this test: ReadSections still lists such a section.
    EXPECT_FALSE(ini.SectionExists("empty")) << "a section without lines counts as missing";
    EXPECT_FALSE(ini.SectionExists("nothing"));

    ini.WriteFloat("s", "w", 0.1);
    EXPECT_EQ(ini.ReadString("s", "w", ""), "0.1");
    // Replaces the value of the existing key a, which the order checks below rely on.
    ini.WriteBool("s", "a", true);
    EXPECT_EQ(ini.ReadString("s", "A", ""), "1");
    ini.WriteBool("s", "a", false);
    EXPECT_EQ(ini.ReadString("s", "a", ""), "0");
    // Day 45000 is 2023-03-15 and the half day is noon, a value that a double holds exactly.
    const TDateTime when = 45000.5;  // 2023-03-15 12:00
    ini.WriteDateTime("s", "d", when);
    EXPECT_EQ(ini.ReadString("s", "d", ""), "2023-03-15 12:00:00");
    EXPECT_DOUBLE_EQ(ini.ReadDateTime("s", "d", 0), when);
    EXPECT_DOUBLE_EQ(ini.ReadDateTime("s", "f1", 0), 1.5) << "a plain number of days";

    TStringList values;
    ini.ReadSectionValues("s", &values);
    EXPECT_EQ(values.Strings(0), "b=2");
    EXPECT_EQ(values.Values("A"), "0") << "a written key keeps its place";
    // Key a was written twice and still stands second, after b; the new keys w and d did not push
    // it back.
    EXPECT_EQ(values.IndexOfName("a"), 1);

    ini.DeleteKey("s", "B");
    // The list still holds the names from the first call; ReadSection replaces them, so index 0 is
    // now a, the first key left after b.
    ini.ReadSection("s", &keys);
    EXPECT_EQ(keys.Strings(0), "a");
    ini.EraseSection("S");
    ini.ReadSections(&keys);
    // Erasing S removed the joined section under both spellings, so the empty one is left.
    EXPECT_EQ(linesOf(keys), QStringList({"empty"}));
}

// Sections and names follow the case rule in force, before and after it is switched: a section
// found without regard to case is found only by its exact name once case counts, and again by any
// case when it no longer does.
TEST_F(IniFile, SectionsAndNamesFollowTheCaseRuleInForce)
{
    writeBytes(path(), "[Sec]\nKey=v\n");
    TMemIniFile ini(path());
    // Looks up before the switch, so that anything remembered under the old rule would show in the
    // checks that follow.
    EXPECT_EQ(ini.ReadString("sec", "key", "?"), "v");
    ini.SetCaseSensitive(true);
    EXPECT_EQ(ini.ReadString("Sec", "Key", "?"), "v") << "the exact names";
    EXPECT_EQ(ini.ReadString("sec", "Key", "?"), "?") << "another case of the section";
    EXPECT_EQ(ini.ReadString("Sec", "key", "?"), "?") << "another case of the name";
    // No section matches sec exactly now, so the write adds a second one instead of changing Sec.
    ini.WriteString("sec", "Key", "lower");
    EXPECT_EQ(ini.SectionCount(), 2) << "a section of another case is another section";
    EXPECT_EQ(ini.ReadString("Sec", "Key", "?"), "v");
    ini.SetCaseSensitive(false);
    // Sec and sec both match again. Sec comes first and answers with v, while the value lower
    // stays behind it.
    EXPECT_EQ(ini.ReadString("SEC", "KEY", "?"), "v") << "the first of the sections that now compare equal";
}

// The lines read must live as long as the INI, whatever happens to the list or file they were read
// from, and look-ups must follow every change of the sections.
TEST_F(IniFile, ReadLinesOutliveTheirSourceAndLookupsFollowChanges)
{
    // The file does not exist yet, so the object starts empty and gets its lines from the list
    // below.
    TMemIniFile ini(path());
    {
        // The list is changed, cleared and then destroyed at the end of this block; text that
        // still pointed into it would be wrong or dangling in the look-ups after it.
        TStringList source;
        source.Add("[a]");
        source.Add(" k = spaced ");
        source.Add("plain=1");
        ini.SetStrings(&source);
        source.SetStrings(2, "plain=changed");
        source.Clear();
    }
    EXPECT_EQ(ini.ReadString("a", "k", "?"), "spaced");
    EXPECT_EQ(ini.ReadString("A", "plain", "?"), "1") << "a change of the source list reached the INI";

    writeBytes(path(), "[s]\nx=1\ny=2\n[t]\nz=3\n[S]\nw=4\n");
    // With true, Rename drops the present content and reads the file, even though the path is the
    // same.
    ini.Rename(path(), true);
    EXPECT_EQ(ini.ReadString("a", "k", "gone"), "gone");
    EXPECT_EQ(ini.SectionCount(), 2) << "a repeated section is one section";
    EXPECT_EQ(ini.ReadString("s", "x", "?"), "1");
    // Changes one line in a section read from the file. Its untouched neighbours, also those from
    // the repeated header, must still be found.
    ini.WriteString("s", "x", "new");
    EXPECT_EQ(ini.ReadString("s", "y", "?"), "2") << "the other lines stay after a write";
    EXPECT_EQ(ini.ReadString("S", "W", "?"), "4");
    EXPECT_EQ(ini.ReadString("s", "x", "?"), "new");

    ini.EraseSection("s");
    EXPECT_EQ(ini.ReadString("s", "y", "erased"), "erased");
    EXPECT_EQ(ini.SectionCount(), 1);
    // Writing to an erased section makes it anew, and a look-up must not go on reporting it as
    // missing.
    ini.WriteString("s", "y", "again");
    EXPECT_EQ(ini.ReadString("s", "y", "?"), "again");
    EXPECT_EQ(ini.ReadString("t", "z", "?"), "3");
    ini.Clear();
    EXPECT_EQ(ini.ReadString("t", "z", "cleared"), "cleared");
    EXPECT_EQ(ini.SectionCount(), 0);

    writeBytes(path(), "[s]\nx=1\ny=2\n[t]\nz=3\n");
    ini.Rename(path(), true);
    TStringList lines;
    ini.GetStrings(&lines);
    TStringList values;
    ini.ReadSectionValues("t", &values);
    // Reading a missing file empties the INI, so the two lists filled before must own their text
    // to pass the checks below.
    ini.Rename(dir.filePath("missing.ini"), true);
    EXPECT_EQ(linesOf(lines), QStringList({"[s]", "x=1", "y=2", "", "[t]", "z=3", ""})) << "copies, not views";
    EXPECT_EQ(linesOf(values), QStringList({"z=3"}));

    // The write-through kind counts the sections another writer added.
    TIniFile direct(path());
    EXPECT_EQ(direct.SectionCount(), 2);
    TIniFile other(path());
    other.WriteString("u", "k", "v");
    // The object had already counted two sections, so it must look at the file again to find the
    // third.
    EXPECT_EQ(direct.SectionCount(), 3);
}

TEST_F(IniFile, UpdateFileWritesUtf8WithoutMarkInKeyOrder)
{
    TMemIniFile ini(path());
    ini.WriteString("Global", "ItemCount", "2");
    ini.WriteString("0", "URL", QString::fromUtf8("http://x/中"));
    ini.WriteString("0", "Comment", "\"a b\",c");
    // Finds Global and ItemCount without regard to case, so it changes the first line instead of
    // adding a third section.
    ini.WriteString("global", "itemcount", "3");
    ini.UpdateFile();
    // The line keeps its place and takes the name as last written.
    EXPECT_EQ(readBytes(path()), QString::fromUtf8("[Global]\r\nitemcount=3\r\n\r\n[0]\r\nURL=http://x/中\r\nComment=\"a b\",c\r\n\r\n").toUtf8());

    TMemIniFile again(path());
    EXPECT_EQ(again.ReadString("0", "comment", ""), "\"a b\",c") << "quotes of a value stay";
    // Changes the file behind the object's back; until Rename reads it, look-ups answer from
    // memory.
    writeBytes(path(), "[x]\nk=v\n");
    EXPECT_EQ(again.ReadString("x", "k", "none"), "none") << "the memory copy does not follow the file";
    again.Rename(path(), true);
    EXPECT_EQ(again.ReadString("x", "k", "none"), "v");
}

TEST_F(IniFile, FailedWriteLeavesTheOldFileWhole)
{
    const QByteArray old = "[setting]\r\nRunTimes=4\r\n\r\n";
    writeBytes(path(), old);
    TMemIniFile ini(path());
    // Changes memory alone. At 64 KiB the value is four times the limit set below, so the file
    // cannot be written in full.
    ini.WriteString("setting", "Big", QString(64 * 1024, u'x'));
    {
        FileSizeLimit limit(16 * 1024);
        EXPECT_THROW(ini.UpdateFile(), Exception);
    }
    EXPECT_EQ(readBytes(path()), old);
    // The listing would also show a partly written helper file beside the target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"test.ini"})) << "no temporary file is left";

    // A path taken by a folder cannot be replaced: the folder and its content stay.
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken"));
    writeBytes(dir.filePath("taken/inside.txt"), "keep");
    // With false the content is kept and just the target path changes, so UpdateFile has something
    // to write.
    ini.Rename(dir.filePath("taken"), false);
    EXPECT_THROW(ini.UpdateFile(), Exception);
    EXPECT_EQ(readBytes(dir.filePath("taken/inside.txt")), "keep");

    // The write-through kind reports the failure and still reads what the disk holds.
    TIniFile direct(path());
    {
        FileSizeLimit limit(16 * 1024);
        EXPECT_THROW(direct.WriteString("setting", "Big", QString(64 * 1024, u'x')), EIniFileException);
    }
    EXPECT_EQ(readBytes(path()), old);
    // The rejected value must not linger in the object either: the read gives the default, as the
    // file has no such key.
    EXPECT_EQ(direct.ReadString("setting", "Big", "absent"), "absent");
    EXPECT_EQ(direct.ReadInteger("setting", "RunTimes", 0), 4);
}

TEST_F(IniFile, IniFileWritesAtOnceAndSeesOtherWriters)
{
    TIniFile a(path());
    TIniFile b(path());
    // Reads while the file is still missing, so b has to notice later that it has appeared.
    EXPECT_EQ(b.ReadString("Flag", "AllUsers", "absent"), "absent");
    a.WriteBool("Flag", "AllUsers", true);
    EXPECT_EQ(readBytes(path()), "[Flag]\r\nAllUsers=1\r\n\r\n");
    EXPECT_TRUE(b.ReadBool("flag", "allusers", false)) << "a second object sees the first one's write";
    b.WriteString("Flag", "Other", "x");
    // a last wrote before b added Other. It has to take in b's line before writing, or the file
    // would lose it.
    a.WriteString("Flag", "Third", "y");
    EXPECT_EQ(readBytes(path()), "[Flag]\r\nAllUsers=1\r\nOther=x\r\nThird=y\r\n\r\n") << "no write is lost";
    a.EraseSection("flag");
    EXPECT_FALSE(b.SectionExists("Flag"));
}
