// "downloadlist.sav": the golden file, what a peer INI reader (Python's configparser) makes of it,
// the load rules, the Comment round trip and the crash-safe rewrite. No network is needed.
#include "QueueTestSupport.h"
#include "support/HangGuard.h"
#include "support/QtPrint.h"

#include "downloads/ListFileLock.h"
#include "downloads/MultiDownloader.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Strings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

QString ReadText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // Line breaks are the INI writer's business; the content and order are ours.
    return QString::fromUtf8(f.readAll()).replace("\r\n", "\n");
}

void WriteText(const QString& path, const QString& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

QStringList Lines(const TStrings* list)
{
    QStringList out;
    for (int i = 0; i < list->Count(); ++i)
        out << list->Strings(i);
    return out;
}

void SetLines(TStrings* list, const QStringList& lines)
{
    list->Clear();
    for (const QString& s : lines)
        list->Add(s);
}

class ListFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path(const QString& name = "downloadlist.sav") const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(ListFileTest, GoldenFile)
{
    TMultiDownloader q;
    ASSERT_TRUE(q.Append("  http://127.0.0.1:18475/dl?v=abc123 \t", "/music/tmp/a.mtd", true, KYouTube, QString()));
    ASSERT_TRUE(q.Append("http://127.0.0.1:18475/dl?v=b", "/music/tmp/b.mtd", true, KDirect,
                         "http://127.0.0.1:18475/media/b.low.flv"));
    ASSERT_TRUE(q.Append(QString(), "/music/tmp/c.mtd", false, KCustom, QString()));
    TDownloadList* list = q.DownloadList();
    list->GetItem(0)->SetCaption("Band & Co - Song \"Live\"");
    SetLines(list->GetItem(0)->Comment(), {"Title=Song \"Live\"", "Artist=Band & Co", "Long=5", "Bitrate=128"});
    list->GetItem(1)->SetCaption("月亮代表我的心");
    SetLines(list->GetItem(1)->Comment(), {"Title=two\r\nlines", "Path=C:\\new"});
    list->GetItem(2)->Download();  // no URL: fails
    ASSERT_EQ(list->GetItem(2)->DownloadState(), KFailed);

    list->SaveToFile(Path());
    const QString golden =
        "[Global]\n"
        "ItemCount=3\n"
        "\n"
        "[0]\n"
        "URL=http://127.0.0.1:18475/dl?v=abc123\n"
        "FileName=/music/tmp/a.mtd\n"
        "Caption=Band & Co - Song \"Live\"\n"
        "Comment=\"Title=Song \"\"Live\"\"\",\"Artist=Band & Co\",Long=5,Bitrate=128\n"
        "State=1\n"
        "INeedRedirect=1\n"
        "RedirectTheme=1\n"
        "RedirectURL=\n"
        "\n"
        "[1]\n"
        "URL=http://127.0.0.1:18475/dl?v=b\n"
        "FileName=/music/tmp/b.mtd\n"
        "Caption=月亮代表我的心\n"
        "Comment=\"Title=two\\r\\nlines\",Path=C:\\\\new\n"
        "State=1\n"
        "INeedRedirect=1\n"
        "RedirectTheme=0\n"
        "RedirectURL=http://127.0.0.1:18475/media/b.low.flv\n"
        "\n"
        "[2]\n"
        "URL=\n"
        "FileName=/music/tmp/c.mtd\n"
        "Caption=\n"
        "Comment=\n"
        "State=7\n"
        "INeedRedirect=0\n"
        "RedirectTheme=2\n"
        "RedirectURL=\n"
        "\n";
    EXPECT_EQ(ReadText(Path()), golden);
    // Nothing but the list file is left in the folder (the temporary file was renamed).
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"downloadlist.sav"});
}

TEST_F(ListFileTest, PythonConfigParserReadsTheKeysInOrder)
{
    TMultiDownloader q;
    ASSERT_TRUE(q.Append("http://h:1/dl?v=x", "/t/x.mtd", true, KYouTube, QString()));
    SetLines(q.DownloadList()->GetItem(0)->Comment(), {"Title=a, b", "Note=x\ny"});
    ASSERT_TRUE(q.Append("http://h:1/dl?v=y", "/t/y.mtd", false, KDirect, QString()));
    q.DownloadList()->SaveToFile(Path());

    const char* script = R"PY(
import configparser, json, sys
p = configparser.RawConfigParser(strict=True)
p.optionxform = str
with open(sys.argv[1], encoding="utf-8") as f:
    p.read_file(f)
print(json.dumps([[s, list(p[s].items())] for s in p.sections()]))
)PY";
    QProcess py;
    py.start("python3", {"-c", script, Path()});
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QJsonArray sections = QJsonDocument::fromJson(py.readAllStandardOutput()).array();
    ASSERT_EQ(sections.size(), 3);
    EXPECT_EQ(sections[0].toArray()[0].toString(), "Global");
    const QStringList order = {"URL", "FileName", "Caption", "Comment", "State", "INeedRedirect", "RedirectTheme", "RedirectURL"};
    for (int s = 1; s <= 2; ++s) {
        const QJsonArray section = sections[s].toArray();
        EXPECT_EQ(section[0].toString(), QString::number(s - 1));
        QStringList keys;
        for (const QJsonValue& kv : section[1].toArray())
            keys << kv.toArray()[0].toString();
        EXPECT_EQ(keys, order);
    }
    // The line break stayed inside its one line, escaped.
    EXPECT_EQ(sections[1].toArray()[1].toArray()[3].toArray()[1].toString(), "\"Title=a, b\",\"Note=x\\ny\"");
}

TEST_F(ListFileTest, LoadRules)
{
    WriteText(Path(),
              "[Global]\nItemCount=7\n"
              "[0]\nURL=http://h/0\nFileName=/t/0.mtd\nCaption=zero\nComment=Title=Zero\nState=5\nINeedRedirect=1\nRedirectTheme=0\nRedirectURL=http://h/media0\n"
              "[1]\nURL=http://h/1\nFileName=/t/1.mtd\nState=4\n"
              "[2]\nURL=http://h/2\nFileName=/t/2.mtd\nState=7\nINeedRedirect=5\nRedirectTheme=2\n"
              "[3]\nURL=http://h/3\nFileName=/t/3.mtd\n"
              "[4]\nURL=http://h/4\nFileName=/T/1.MTD\nState=5\n"
              "[6]\nURL=http://h/6\nFileName=/t/6.mtd\nState=6\n");
    struct Expect {
        QString url, file, caption;
        EDownloadState state;
        int percent;
        bool redirect;
        ERedirectTheme theme;
        QString redirectUrl;
    };
    const std::vector<Expect> expected = {
        {"http://h/0", "/t/0.mtd", "zero", KFinished, 100, true, KDirect, "http://h/media0"},
        {"http://h/1", "/t/1.mtd", "", KReady, 0, false, KYouTube, ""},
        {"http://h/2", "/t/2.mtd", "", KReady, 0, true, KCustom, ""},
        {"http://h/3", "/t/3.mtd", "", KReady, 0, false, KYouTube, ""},
        // [4] has the file name of [1] in another case: refused. [5] is missing: an empty task.
        {"", "", "", KReady, 0, false, KYouTube, ""},
        {"http://h/6", "/t/6.mtd", "", KReady, 0, false, KYouTube, ""},
    };
    TMultiDownloader q;
    QueueRecorder rec;
    rec.Attach(q);
    TDownloadList* list = q.DownloadList();
    list->LoadFromFile(Path());
    ASSERT_EQ(list->ItemCount(), int(expected.size()));
    for (int i = 0; i < list->ItemCount(); ++i) {
        SCOPED_TRACE(i);
        const TDownloadItem* t = list->GetItem(i);
        const Expect& e = expected[size_t(i)];
        EXPECT_EQ(t->URL(), e.url);
        EXPECT_EQ(list->GetKey(i), e.url);
        EXPECT_EQ(t->FileName(), e.file);
        EXPECT_EQ(t->Caption(), e.caption);
        EXPECT_EQ(t->DownloadState(), e.state);
        EXPECT_EQ(t->ProgressPercent(), e.percent);
        EXPECT_EQ(t->RedirectOptions().YesINeedRedirect, e.redirect);
        EXPECT_EQ(t->RedirectOptions().RedirectTheme, e.theme);
        EXPECT_EQ(t->RedirectOptions().RedirectURL, e.redirectUrl);
        EXPECT_EQ(t->RedirectOptions(), t->OrgRedirectOptions());
    }
    EXPECT_EQ(Lines(list->GetItem(0)->Comment()), QStringList{"Title=Zero"});
    EXPECT_TRUE(rec.states.empty()) << "loading raises no state events";
    EXPECT_EQ(q.UnfinishedTasksCount(), 5);

    // Loading appends; the same file again adds nothing (every file name is taken).
    list->LoadFromFile(Path());
    EXPECT_EQ(list->ItemCount(), int(expected.size()));
    // A missing file adds nothing.
    list->LoadFromFile(Path("missing.sav"));
    EXPECT_EQ(list->ItemCount(), int(expected.size()));

    // ReDownload of a finished task loaded from the file keeps its saved URL and waits.
    list->GetItem(0)->ReDownload();
    EXPECT_EQ(list->GetItem(0)->DownloadState(), KReady);
    EXPECT_EQ(list->GetItem(0)->URL(), "http://h/0");
    EXPECT_TRUE(list->GetItem(0)->RedirectOptions().YesINeedRedirect);

    // A damaged count does not make the reader create tasks for sections that are not there.
    WriteText(Path("huge.sav"), "[Global]\nItemCount=2000000000\n[0]\nURL=http://h/x\nFileName=/t/x.mtd\n");
    TMultiDownloader q2;
    q2.DownloadList()->LoadFromFile(Path("huge.sav"));
    EXPECT_EQ(q2.DownloadList()->ItemCount(), 2);  // "0" and one empty task from the missing "1"
}

// Each state a task can be saved in, through the file and back, twice: a finished task comes back
// finished; every other one (waiting, cut off while it ran, failed) comes back waiting, keeping the
// values the application stored with it (a failure's reason among them). Stopping the queue (as
// closing does) stops a failed task too, so the next start offers it again.
TEST_F(ListFileTest, EverySavedStateButFinishedComesBackWaiting)
{
    struct Case {
        const char* saved;  // the "State" line's value; nullptr: no such line
        EDownloadState loaded;
        int percent;
    };
    const std::vector<Case> cases = {
        {"0", KReady, 0},      {"1", KReady, 0},        {"2", KReady, 0}, {"3", KReady, 0},
        {"4", KReady, 0},      {"5", KFinished, 100},   {"6", KReady, 0}, {"7", KReady, 0},
        {"8", KReady, 0},      {"-1", KReady, 0},       {"failed", KReady, 0}, {nullptr, KReady, 0},
    };
    QString text = QString("[Global]\nItemCount=%1\n").arg(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        text += QString("[%1]\nURL=http://h/%1\nFileName=/t/%1.mtd\nComment=FailReason=gone\n").arg(i);
        if (cases[i].saved)
            text += QString("State=%1\n").arg(cases[i].saved);
    }
    WriteText(Path("first.sav"), text);
    auto check = [&](TDownloadList* list, const char* round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(list->ItemCount(), int(cases.size()));
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].saved ? cases[i].saved : "no State line");
            const TDownloadItem* t = list->GetItem(int(i));
            EXPECT_EQ(t->DownloadState(), cases[i].loaded);
            EXPECT_EQ(t->ProgressPercent(), cases[i].percent);
            // The reason the application keeps with the task's values comes back with it.
            EXPECT_EQ(t->Comment()->Values("FailReason"), "gone");
        }
    };
    TMultiDownloader first;
    QueueRecorder rec;
    rec.Attach(first);
    first.DownloadList()->LoadFromFile(Path("first.sav"));
    check(first.DownloadList(), "loaded");
    EXPECT_TRUE(rec.states.empty()) << "loading raises no state events";
    first.DownloadList()->SaveToFile(Path("second.sav"));
    TMultiDownloader second;
    second.DownloadList()->LoadFromFile(Path("second.sav"));
    check(second.DownloadList(), "saved and loaded again");

    // A task that failed in this run: stopping every task (closing) makes it a waiting one (an
    // abort never lasts), and the next start finds it waiting.
    TMultiDownloader third;
    third.SetMaxTasks(1);
    ASSERT_TRUE(third.Append("http://127.0.0.1:1/refused", Path("refused.mtd"), false, KDirect, QString()));
    third.Resume();
    ASSERT_TRUE(WaitUntil([&] { return third.DownloadList()->GetItem(0)->DownloadState() == KFailed; }));
    third.StopAll();
    EXPECT_EQ(third.DownloadList()->GetItem(0)->DownloadState(), KReady);
    third.DownloadList()->SaveToFile(Path("third.sav"));
    TMultiDownloader fourth;
    fourth.DownloadList()->LoadFromFile(Path("third.sav"));
    ASSERT_EQ(fourth.DownloadList()->ItemCount(), 1);
    EXPECT_EQ(fourth.DownloadList()->GetItem(0)->DownloadState(), KReady);
}

TEST_F(ListFileTest, CommentRoundTrip)
{
    struct Case { const char* name; QStringList lines; };
    const std::vector<Case> cases = {
        {"plain", {"Title=Song", "Long=5"}},
        {"blanks", {"Title=a b  c", " lead", "trail "}},
        {"commas", {"Artist=AC,DC", ",", "a,,b"}},
        {"quotes", {"Title=Say \"hi\"", "\"", "Album=\"\""}},
        {"equals signs", {"Expr=a=b=c", "=", "Empty="}},
        {"CR and LF", {"Title=line1\r\nline2", "Album=x\ny", "Cr=a\rb", "\n", "End=\r\n"}},
        {"tab and other controls", {"Tab=a\tb", QString("Bell=a") + QChar(7) + "b"}},
        {"backslashes", {"Path=C:\\Music\\new", "Esc=\\r\\n", "Trail=\\"}},
        {"non-Latin", {"Title=月亮代表我的心", "Artist=邓丽君", "Emoji=Sunny 🌞"}},
        {"first and last entries quoted", {"Title=a b", "x", "Album=c d"}},
        {"first and last entries are quotes themselves", {"\"quoted first\"", "middle", "\"quoted last\""}},
        {"one empty entry", {""}},
        {"empty list", {}},
    };
    const QRegularExpression iniLine(R"(^(\[[^\]]*\]|[A-Za-z]+=.*|)$)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            TMultiDownloader q;
            ASSERT_TRUE(q.Append("http://h/x", "/t/x.mtd", false, KDirect, QString()));
            SetLines(q.DownloadList()->GetItem(0)->Comment(), c.lines);
            q.DownloadList()->SaveToFile(Path());
        }
        // Every line of the file is a section, a key or empty: no value broke its line.
        const QStringList fileLines = ReadText(Path()).split('\n');
        for (const QString& l : fileLines)
            EXPECT_TRUE(iniLine.match(l).hasMatch()) << l.toStdString();
        TMultiDownloader q;
        q.DownloadList()->LoadFromFile(Path());
        ASSERT_EQ(q.DownloadList()->ItemCount(), 1);
        EXPECT_EQ(Lines(q.DownloadList()->GetItem(0)->Comment()), c.lines);
    }
}

// A damaged or hand-edited list file whose comma text holds a NUL outside quotes loads: the NUL
// parts the values as a blank would, the tasks come back with their other values, and the file
// saved again holds no NUL. (The reader once stood still on the NUL, adding empty values until
// memory ran out, at every start.)
TEST_F(ListFileTest, ANulInTheSavedValuesLoadsLikeAnyControlCharacter)
{
    QByteArray file = "[Global]\r\nItemCount=3\r\n"
                      "[0]\r\nURL=http://h/a\r\nFileName=/t/a.mtd\r\nCaption=\r\n"
                      "Comment=Title=A,@SavePath=/m/a.mp3,Long=5\r\nState=5\r\n"
                      "[1]\r\nURL=http://h/b\r\nFileName=/t/b.mtd\r\nCaption=\r\n"
                      "Comment=Title=B@@@Long=7,@\r\nState=1\r\n"
                      "[2]\r\nURL=http://h/c\r\nFileName=/t/c.mtd\r\nCaption=\r\n"
                      "Comment=@\r\nState=5\r\n";
    file.replace('@', '\0');
    {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    TMultiDownloader q;
    {
        testsupport::HangGuard guard("loading a list file with a NUL", 60);
        q.DownloadList()->LoadFromFile(Path());
    }
    ASSERT_EQ(q.DownloadList()->ItemCount(), 3);
    // The INI reader trims a value's blanks and control characters at its ends, the NUL after the
    // last comma of task 1 too, which leaves the empty last item that a comma at the end gives.
    const QList<QStringList> values = {{"Title=A", "SavePath=/m/a.mp3", "Long=5"}, {"Title=B", "Long=7", ""}, {}};
    const EDownloadState states[] = {KFinished, KReady, KFinished};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Lines(q.DownloadList()->GetItem(i)->Comment()), values[i]) << i;
        EXPECT_EQ(q.DownloadList()->GetItem(i)->DownloadState(), states[i]) << i;
    }
    q.DownloadList()->SaveToFile(Path("again.sav"));
    QFile again(Path("again.sav"));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_FALSE(again.readAll().contains('\0'));
}

TEST_F(ListFileTest, RewriteDropsStaleSectionsAndKeepsTheOldFileOnFailure)
{
    TMultiDownloader q;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(q.Append(QString("http://h/%1").arg(i), QString("/t/%1.mtd").arg(i), false, KDirect, QString()));
    q.DownloadList()->SaveToFile(Path());
    EXPECT_TRUE(ReadText(Path()).contains("[4]"));
    q.DownloadList()->RemoveByIndex(4);
    q.DownloadList()->RemoveByIndex(3);
    q.DownloadList()->SaveToFile(Path());
    const QString text = ReadText(Path());
    EXPECT_TRUE(text.contains("ItemCount=3"));
    EXPECT_TRUE(text.contains("[2]"));
    EXPECT_FALSE(text.contains("[3]"));
    EXPECT_FALSE(text.contains("[4]"));
    TMultiDownloader back;
    back.DownloadList()->LoadFromFile(Path());
    EXPECT_EQ(back.DownloadList()->ItemCount(), 3);

    // A folder cannot be replaced by the rename: the write fails and raises, the folder's file
    // stays whole and no temporary file is left.
    const QString target = Path("sub/downloadlist.sav");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("sub")));
    WriteText(target, "[Global]\nItemCount=0\n");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("blocked/downloadlist.sav")));
    EXPECT_ANY_THROW(q.DownloadList()->SaveToFile(Path("blocked/downloadlist.sav")));
    EXPECT_EQ(QDir(dir.filePath("blocked")).entryList(QDir::Files | QDir::Hidden), QStringList{});
    q.DownloadList()->SaveToFile(target);
    EXPECT_TRUE(ReadText(target).contains("ItemCount=3"));
    EXPECT_EQ(QDir(dir.filePath("sub")).entryList(QDir::Files | QDir::Hidden), QStringList{"downloadlist.sav"});
}

// The two look-ups by address: by the current address a finished task is found only when asked
// for; by the original address only a task that has started is found (one that never started has
// none), and again a finished one only when asked for.
TEST_F(ListFileTest, LookUpsByAddressSkipFinishedTasksUnlessAskedAndMatchOnlyStartedOnes)
{
    WriteText(Path(),
              "[Global]\nItemCount=3\n"
              "[0]\nURL=http://h/same\nFileName=/t/done.mtd\nState=5\n"
              "[1]\nURL=http://h/same\nFileName=/t/again.mtd\n"
              "[2]\nURL=http://h/other\nFileName=/t/other.mtd\n");
    TMultiDownloader q;
    TDownloadList* list = q.DownloadList();
    list->LoadFromFile(Path());
    ASSERT_EQ(list->ItemCount(), 3);
    ASSERT_EQ(list->GetItem(0)->DownloadState(), KFinished);
    // A task that starts records its first address (it fails at once: not an http address).
    ASSERT_TRUE(q.Append("ftp://h/started", "/t/started.mtd", false, KDirect, QString()));
    list->GetItem(3)->Download();
    ASSERT_TRUE(WaitUntil([&] { return list->GetItem(3)->DownloadState() == KFailed; }));
    ASSERT_EQ(list->GetItem(3)->OrgURL(), "ftp://h/started");

    struct Case {
        const char* url;
        bool includeFinished;
        int byURL, byOrgURL;
    };
    const Case cases[] = {
        {"http://h/same", false, 1, -1},
        {"http://h/same", true, 0, -1},
        {"http://h/other", false, 2, -1},
        {"ftp://h/started", false, 3, 3},
        {"ftp://h/started", true, 3, 3},
        {"http://h/none", true, -1, -1},
        {"", true, -1, -1},  // the empty original address of a task that never started
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + (c.includeFinished ? ", finished included" : ""));
        EXPECT_EQ(list->GetIndexByURL(c.url, c.includeFinished), c.byURL);
        EXPECT_EQ(list->GetIndexByORGURL(c.url, c.includeFinished), c.byOrgURL);
    }
}

// What LoadFromFile keeps must be what appending the same tasks one by one keeps: the same
// duplicate rules, through its index instead of Append's scans.
TEST_F(ListFileTest, RestoreKeepsAppendsDuplicateRules)
{
    WriteText(Path(),
              "[Global]\nItemCount=9\n"
              "[0]\nURL=http://h/a\nFileName=/t/a.mtd\nState=5\n"
              "[1]\nURL=http://h/b\nFileName=/T/A.MTD\n"           // another case of [0]'s name
              "[2]\nURL=http://h/c\nFileName=\n"                   // the first empty name is kept...
              "[3]\nURL=http://h/d\nFileName=\n"                   // ...a second one is not
              "[4]\nURL=ftp://h/started\nFileName=/t/other.mtd\n"  // a running task's first URL
              "[5]\nURL=http://h/f\nFileName=/t/pre.mtd\n"         // a name already in the list
              "[6]\nURL=http://h/g\nFileName=/t/\xC3\xA4.mtd\n"    // non-ASCII: case counts
              "[7]\nURL=http://h/h\nFileName=/t/\xC3\x84.mtd\n"
              "[8]\nURL=http://h/a\nFileName=/t/a2.mtd\n");        // the same URL, another name
    // Both lists start with a task that has started (it fails at once: not an http URL) and so
    // has an original URL, and one that has not.
    auto prepare = [](TMultiDownloader& q) {
        ASSERT_TRUE(q.Append("ftp://h/started", "/t/started.mtd", false, KDirect, QString()));
        ASSERT_TRUE(q.Append("http://h/pre", "/t/PRE.mtd", false, KDirect, QString()));
        q.DownloadList()->GetItem(0)->Download();
        ASSERT_TRUE(WaitUntil([&] { return q.DownloadList()->GetItem(0)->DownloadState() == KFailed; }));
        ASSERT_EQ(q.DownloadList()->GetItem(0)->OrgURL(), "ftp://h/started");
    };
    TMultiDownloader loaded, appended;
    prepare(loaded);
    prepare(appended);
    loaded.DownloadList()->LoadFromFile(Path());
    loaded.DownloadList()->LoadFromFile(Path());  // a reload adds nothing

    // The reference: every section appended through Append, twice.
    TMemIniFile ini(Path());
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 9; ++i) {
            auto* t = new TDownloadItem;
            t->SetURL(ini.ReadString(QString::number(i), "URL", QString()));
            t->SetFileName(ini.ReadString(QString::number(i), "FileName", QString()));
            TRedirOptions options;
            options.RedirectTheme = KYouTube;
            t->SetRedirectOptions(options);
            t->SetOrgRedirectOptions(options);
            if (!appended.DownloadList()->Append(t))
                delete t;
        }
    QStringList keptLoaded, keptAppended;
    for (int i = 0; i < loaded.DownloadList()->ItemCount(); ++i)
        keptLoaded << loaded.DownloadList()->GetItem(i)->URL() + " " + loaded.DownloadList()->GetItem(i)->FileName();
    for (int i = 0; i < appended.DownloadList()->ItemCount(); ++i)
        keptAppended << appended.DownloadList()->GetItem(i)->URL() + " " + appended.DownloadList()->GetItem(i)->FileName();
    EXPECT_EQ(keptLoaded, keptAppended);
    EXPECT_EQ(keptLoaded, (QStringList{"ftp://h/started /t/started.mtd", "http://h/pre /t/PRE.mtd",
                                       "http://h/a /t/a.mtd", "http://h/c ", "http://h/g /t/\u00E4.mtd",
                                       "http://h/h /t/\u00C4.mtd", "http://h/a /t/a2.mtd"}));
    WaitForThreads();
}

// Restoring a long list looks at each task a bounded number of times: the checks grow with the
// list, not with its square (appending each task through Append's scans would take about n^2).
TEST_F(ListFileTest, RestoreChecksGrowLinearly)
{
    constexpr int kTasks = 10000;
    QString text = QString("[Global]\nItemCount=%1\n").arg(kTasks);
    for (int i = 0; i < kTasks; ++i) {
        // Every hundredth task repeats an earlier one's file name in another case.
        const QString name = i % 100 == 99 ? QString("/T/%1.MTD").arg(i - 1) : QString("/t/%1.mtd").arg(i);
        text += QString("[%1]\nURL=http://h/%1\nFileName=%2\nState=5\n").arg(i).arg(name);
    }
    WriteText(Path(), text);
    TMultiDownloader q;
    TDownloadList* list = q.DownloadList();
    list->LoadFromFile(Path());
    EXPECT_EQ(list->ItemCount(), kTasks - kTasks / 100);
    EXPECT_LE(list->DuplicateChecks(), 2 * kTasks);
    EXPECT_GE(list->DuplicateChecks(), kTasks) << "every task is checked";

    // A second restore over the full list: still two look-ups per task.
    const qint64 before = list->DuplicateChecks();
    list->LoadFromFile(Path());
    EXPECT_EQ(list->ItemCount(), kTasks - kTasks / 100);
    EXPECT_LE(list->DuplicateChecks() - before, 2 * kTasks);

    // Append itself still scans: one task appended to the long list looks at every task.
    const qint64 beforeAppend = list->DuplicateChecks();
    ASSERT_TRUE(q.Append("http://h/new", "/t/new.mtd", false, KDirect, QString()));
    EXPECT_GE(list->DuplicateChecks() - beforeAppend, list->ItemCount() - 1);
}

// A restored task makes its stream resolver only when it is first needed: a list of finished tasks
// makes none, and a resolver made later still gets the handler the queue handed its task.
TEST_F(ListFileTest, RestoredTasksMakeTheirResolverOnlyWhenNeeded)
{
    TFakeResolver::Install();
    WriteText(Path(), "[Global]\nItemCount=3\n[0]\nURL=http://h/0\nFileName=/t/0.mtd\nState=5\n"
                      "[1]\nURL=http://h/1\nFileName=/t/1.mtd\nState=5\n[2]\nURL=http://h/2\nFileName=/t/2.mtd\n");
    {
        TMultiDownloader q;
        int beforeGets = 0;
        q.OnBeforeFlvGet = [&beforeGets](TObject*) { ++beforeGets; };
        q.DownloadList()->LoadFromFile(Path());
        ASSERT_EQ(q.DownloadList()->ItemCount(), 3);
        EXPECT_TRUE(TFakeResolver::Instances().isEmpty()) << "restoring made resolvers";
        ASSERT_TRUE(q.Append("http://h/new", "/t/new.mtd", false, KDirect, QString()));
        EXPECT_TRUE(TFakeResolver::Instances().isEmpty()) << "appending made a resolver";
        auto* resolver = static_cast<TFakeResolver*>(q.DownloadList()->GetItem(2)->FLVGet());
        ASSERT_NE(resolver, nullptr);
        EXPECT_EQ(TFakeResolver::Instances().size(), 1);
        EXPECT_EQ(q.DownloadList()->GetItem(2)->FLVGet(), resolver) << "one resolver per task";
        ASSERT_TRUE(resolver->OnBeforeGet);
        resolver->OnBeforeGet(nullptr);
        EXPECT_EQ(beforeGets, 1) << "the queue's handler reached the resolver made later";
    }
    TFakeResolver::Uninstall();
}

}  // namespace

// Instances side by side: the first keeps the list, each later one a list of its own; the lists
// of instances that ended go to the owner, never one whose instance still runs. Each lock stands
// for an instance (the system keeps them apart as it keeps two processes apart).
TEST_F(ListFileTest, EachInstanceKeepsItsOwnListAndTheOwnerTakesInTheEndedOnes)
{
    const QString owners = dir.path() + "/downloadlist.sav";
    auto first = std::make_unique<TListFileLock>(owners);
    auto second = std::make_unique<TListFileLock>(owners);
    auto third = std::make_unique<TListFileLock>(owners);
    EXPECT_EQ(first->Slot(), 0);
    EXPECT_EQ(second->Slot(), 1);
    EXPECT_EQ(third->Slot(), 2);
    EXPECT_EQ(first->ListFileName(), owners);
    EXPECT_EQ(second->ListFileName(), dir.path() + "/downloadlist.1.sav");
    EXPECT_EQ(third->ListFileName(), dir.path() + "/downloadlist.2.sav");
    for (auto* lock : {first.get(), second.get(), third.get()})
        EXPECT_TRUE(lock->OthersRunning());
    for (auto* lock : {second.get(), third.get()})
        WriteText(lock->ListFileName(), "[Global]\nItemCount=0\n");

    // Only the owner takes lists in, and only those of instances that ended.
    EXPECT_EQ(second->TakeEndedLists(), QStringList());
    EXPECT_EQ(first->TakeEndedLists(), QStringList());
    second.reset();
    const QStringList ended = first->TakeEndedLists();
    EXPECT_EQ(ended, QStringList({dir.path() + "/downloadlist.1.sav"}));
    // While the owner holds it, a new instance takes another list.
    auto fourth = std::make_unique<TListFileLock>(owners);
    EXPECT_EQ(fourth->Slot(), 3);
    first->ReleaseEndedLists();
    EXPECT_FALSE(QFileInfo::exists(ended[0]));
    EXPECT_TRUE(QFileInfo::exists(third->ListFileName()));
    auto fifth = std::make_unique<TListFileLock>(owners);
    EXPECT_EQ(fifth->Slot(), 1);

    // The owner ends: the next instance keeps the list; alone, it sees no other running.
    first.reset();
    auto next = std::make_unique<TListFileLock>(owners);
    EXPECT_EQ(next->Slot(), 0);
    third.reset();
    fourth.reset();
    fifth.reset();
    EXPECT_FALSE(next->OthersRunning());
    EXPECT_EQ(next->TakeEndedLists(), QStringList({dir.path() + "/downloadlist.2.sav"}));
}
