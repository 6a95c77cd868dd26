// The desktop's default program for a kind of client: found through the mimeapps.list files and
// desktop entries of a fixture XDG tree, its Exec line split and started on nothing.
#include "platform/win/ShellClients.h"
#include "support/Scoped.h"
#include "support/Wait.h"
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void WriteFile(const QString& aName, const QByteArray& aText, bool aExecutable = false)
{
    QDir().mkpath(QFileInfo(aName).absolutePath());
    QFile f(aName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << aName.toStdString();
    f.write(aText);
    f.close();
    if (aExecutable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

// A home of its own: config and data homes inside the fixture, no system folders, no desktop
// name. The client program is a script (in a folder whose name holds a blank) that writes its
// arguments, one a line, into a marker file named by its first argument.
class ClientProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        env.Set("XDG_CONFIG_HOME", path("config"));
        env.Set("XDG_DATA_HOME", path("data"));
        env.Set("XDG_CONFIG_DIRS", path("sys-config"));
        env.Set("XDG_DATA_DIRS", path("sys-data"));
        env.Unset("XDG_CURRENT_DESKTOP");
        WriteFile(script(), "#!/bin/sh\nout=\"$1\"; shift\nprintf '%s\\n' \"$@\" > \"$out.tmp\"\nmv \"$out.tmp\" \"$out\"\n",
                  true);
    }

    QString path(const QString& aName) const { return dir.filePath(aName); }
    QString script() const { return path("bin dir/client.sh"); }
    QString marker(const QString& aName) const { return path(aName); }

    // A desktop entry whose program is the script, writing into marker aMarker.
    void Entry(const QString& aFile, const QString& aMarker, const QString& aArgs, const QString& aExtra = {})
    {
        WriteFile(aFile, QStringLiteral("# a client\n[Desktop Entry]\nType=Application\nName=Client\n%1Exec=\"%2\" %3 %4\n"
                                        "[Desktop Action New]\nExec=false\n")
                             .arg(aExtra, script(), marker(aMarker), aArgs)
                             .toUtf8());
    }

    QStringList MarkerLines(const QString& aName) const
    {
        QFile f(marker(aName));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    testsupport::ScopedEnv env;
};

}  // namespace

TEST_F(ClientProgramTest, TheDefaultProgramOfAKindStartsWithItsOwnArguments)
{
    // The first named entry that is installed wins; field codes go, quoted words stay whole.
    Entry(path("data/applications/test-mail.desktop"), "mail", "--compose %u \"a \\\"quoted\\\" word\" 100%% %i");
    Entry(path("sys-data/applications/other-mail.desktop"), "other", "--other");
    WriteFile(path("config/mimeapps.list"), "[Added Associations]\nx-scheme-handler/mailto=other-mail.desktop;\n"
                                            "[Default Applications]\n"
                                            "x-scheme-handler/mailto = gone.desktop;test-mail.desktop;other-mail.desktop;\n");
    EXPECT_TRUE(Shell::OpenClient(QStringLiteral("mail")));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !MarkerLines("mail").isEmpty(); }));
    EXPECT_EQ(MarkerLines("mail"), (QStringList{"--compose", "a \"quoted\" word", "100%"}));
    EXPECT_TRUE(MarkerLines("other").isEmpty());
}

TEST_F(ClientProgramTest, EachKindAsksForTheHandlerOfItsOwnType)
{
    struct Case {
        const char* kind;
        const char* type;
    };
    const Case cases[] = {
        {"Mail", "x-scheme-handler/mailto"}, {"News", "x-scheme-handler/news"},
        {"Calendar", "text/calendar"},       {"Contacts", "text/vcard"},
        {"StartMenuInternet", "x-scheme-handler/http"}, {"MEDIA", "audio/mpeg"},
    };
    QByteArray list = "[Default Applications]\n";
    for (const Case& c : cases) {
        const QString id = QString::fromLatin1(c.kind).toLower();
        Entry(path("data/applications/%1.desktop").arg(id), id, QStringLiteral("--kind=%1").arg(id));
        list += QByteArray(c.type) + "=" + id.toUtf8() + ".desktop\n";
    }
    WriteFile(path("sys-data/applications/mimeapps.list"), list);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const QString id = QString::fromLatin1(c.kind).toLower();
        EXPECT_EQ(Shell::ClientKindType(QString::fromLatin1(c.kind)), QString::fromLatin1(c.type));
        EXPECT_TRUE(Shell::OpenClient(QString::fromLatin1(c.kind)));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !MarkerLines(id).isEmpty(); }));
        EXPECT_EQ(MarkerLines(id), QStringList{QStringLiteral("--kind=%1").arg(id)});
    }
}

TEST_F(ClientProgramTest, TheListsAreReadInTheDesktopsOrder)
{
    // The current desktop's list before the plain one, the config home before the data folders,
    // a subfolder entry found by its dashed id, an entry of the data home before the same id of
    // the system's.
    Entry(path("data/applications/vendor/cal.desktop"), "vendor-cal", "");
    Entry(path("sys-data/applications/vendor-cal.desktop"), "system-cal", "");
    Entry(path("data/applications/plain-cal.desktop"), "plain-cal", "");
    WriteFile(path("config/mimeapps.list"), "[Default Applications]\ntext/calendar=plain-cal.desktop\n");
    WriteFile(path("config/deskb-mimeapps.list"), "[Default Applications]\ntext/calendar=vendor-cal.desktop\n");
    env.Set("XDG_CURRENT_DESKTOP", QByteArray("DeskA:DeskB"));
    EXPECT_EQ(Shell::DefaultDesktopEntry(QStringLiteral("text/calendar")), path("data/applications/vendor/cal.desktop"));
    env.Unset("XDG_CURRENT_DESKTOP");
    EXPECT_EQ(Shell::DefaultDesktopEntry(QStringLiteral("TEXT/Calendar")), path("data/applications/plain-cal.desktop"));
}

TEST_F(ClientProgramTest, NothingStartsWithoutAUsableProgram)
{
    Entry(path("data/applications/hidden.desktop"), "hidden", "", QStringLiteral("Hidden=true\n"));
    Entry(path("data/applications/open-quote.desktop"), "open-quote", "\"unclosed");
    Entry(path("bin dir/client.desktop"), "outside", "");
    WriteFile(path("data/applications/no-exec.desktop"), "[Desktop Entry]\nType=Application\n[Other]\nExec=/bin/true\n");
    WriteFile(path("config/mimeapps.list"), "[Default Applications]\n"
                                            "x-scheme-handler/mailto=hidden.desktop\n"
                                            "x-scheme-handler/news=missing.desktop\n"
                                            "text/calendar=open-quote.desktop\n"
                                            "text/vcard=no-exec.desktop\n"
                                            "audio/mpeg=../../bin dir/client.desktop\n");
    struct Case {
        const char* kind;
        const char* why;
    };
    for (const Case& c : {Case{"Mail", "hidden entry"}, Case{"News", "its desktop file is missing"},
                          Case{"Calendar", "an open quote"}, Case{"Contacts", "no Exec in its entry"},
                          Case{"Media", "an id that leaves the applications folder"},
                          Case{"StartMenuInternet", "no default named"}, Case{"IM", "an unknown kind"},
                          Case{"", "no kind"}}) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(Shell::OpenClient(QString::fromLatin1(c.kind)));
    }
    testsupport::RunEventsFor(200);
    EXPECT_EQ(QDir(dir.path()).entryList({"hidden", "open-quote", "outside"}, QDir::Files), QStringList{});
}

TEST(ExecLine, WordsQuotesAndFieldCodes)
{
    struct Case {
        const char* exec;
        QStringList words;
    };
    const Case cases[] = {
        {"mailer %u", {"mailer"}},
        {"  mailer   -compose  %U ", {"mailer", "-compose"}},
        {"\"/opt/my mail/bin\" --new-window=%f x", {"/opt/my mail/bin", "--new-window=", "x"}},
        {"a \"b\\\\c\" \"d\\$e\" \"f\\`g\" \"h\\\"i\"", {"a", "b\\c", "d$e", "f`g", "h\"i"}},
        {"a \"\" b", {"a", "", "b"}},
        {"a \"%u\" b", {"a", "b"}},
        {"a 50%% %i%c%k", {"a", "50%"}},
        {"a\\sb c", {"a", "b", "c"}},  // the value's escapes first: \s is a blank like any other
        {"a \"unclosed", {}},
        {"a %", {}},
        {"a %z", {}},
        {"a \"b\\", {}},
        {"%u", {}},
        {"\"\" x", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Shell::SplitExecLine(QString::fromUtf8(c.exec)), c.words) << c.exec;
}

TEST(ExecLine, RandomWordsComeBackFromTheirQuotedLine)
{
    // Any words, quoted as the desktop-entry rules ask, split back into the same words; random
    // lines never read outside the text (the asan build checks that).
    const QString alphabet = QString::fromUtf8("ab %\"\\`$'=;\t中😀");
    QRandomGenerator rng(6220);
    auto randomText = [&](int maxLen) {
        QString s;
        for (int i = int(rng.bounded(maxLen + 1)); i > 0; --i) {
            const qsizetype at = rng.bounded(int(alphabet.size()));
            if (alphabet[at].isLowSurrogate())
                continue;
            s += alphabet[at];
            if (alphabet[at].isHighSurrogate())
                s += alphabet[at + 1];
        }
        return s;
    };
    for (int round = 0; round < 3000; ++round) {
        QStringList words{QStringLiteral("prog")};
        for (int n = int(rng.bounded(5)); n > 0; --n)
            words << randomText(6);
        QString line;
        for (const QString& w : words) {
            QString q = w;
            q.replace(u'\\', QStringLiteral("\\\\\\\\")).replace(u'"', QStringLiteral("\\\"")).replace(u'`', QStringLiteral("\\`"))
                .replace(u'$', QStringLiteral("\\$")).replace(u'%', QStringLiteral("%%"));
            line += QStringLiteral(" \"%1\"").arg(q);
        }
        ASSERT_EQ(Shell::SplitExecLine(line), words) << line.toStdString();
        Shell::SplitExecLine(randomText(30));
    }
}

TEST_F(ClientProgramTest, RandomListsAndEntriesAreReadSafely)
{
    // Damaged lists and entries: whatever they hold, a program starts only from an Exec line that
    // splits, and only the fixture's script could be one.
    QRandomGenerator rng(6221);
    const QByteArray pieces[] = {"[Default Applications]\n", "[Desktop Entry]\n", "x-scheme-handler/news=", "n.desktop",
                                 ";", "\n", "Exec=", "Hidden=true\n", "\"", "%", "\\", "=", "[", "]", "\xff\xfe", "\r\n"};
    for (int round = 0; round < 400; ++round) {
        QByteArray list, entry;
        for (int i = int(rng.bounded(12)); i > 0; --i)
            list += pieces[rng.bounded(int(std::size(pieces)))];
        for (int i = int(rng.bounded(12)); i > 0; --i)
            entry += pieces[rng.bounded(int(std::size(pieces)))];
        WriteFile(path("config/mimeapps.list"), list);
        WriteFile(path("data/applications/n.desktop"), entry);
        const QString file = Shell::DefaultDesktopEntry(QStringLiteral("x-scheme-handler/news"));
        EXPECT_TRUE(file.isEmpty() || file == path("data/applications/n.desktop")) << file.toStdString();
        const QStringList words = Shell::SplitExecLine(Shell::DesktopEntryExec(file));
        EXPECT_TRUE(words.isEmpty() || !words.first().isEmpty());
    }
}
