// The browser view's commands on a real page: frames through the page's script, the command
// target, the modified flag, special folders, the desktop's folder view, find and page
// properties, the print preview's window, the end of a print, the form-size keys and the search page.
#include "HostedViewFixture.h"
#include "Components/browser/HwbMapiMail.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/Forms.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/win/Registry.h"
#include "platform/win/Shell.h"
#include <QAbstractButton>
#include <QApplication>
#include <QWindow>
#include <QBuffer>
#include <QFileDialog>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPaintEngine>
#include <QPrintEngine>
#include <QHash>
#include <climits>
#include <QPointer>
#include <QPrinter>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include "support/QtPrint.h"
#include "support/Scoped.h"
#include "support/Wait.h"
#include "support/XInput.h"

using testsupport::WaitUntil;

namespace {

// Drives the browser view on real pages and compares its results with what the page's own script
// reports, with the files written below the temporary folder and with what hooked handlers note
// down. The cases load a page, call a member of the view, and then wait on a condition where the
// engine answers later than the call returns. A modal window blocks the call that opens it, so the
// helpers here act from timers that fire in that window's own event loop: answerDialog calls the
// dialog's methods, userDialog waits until the window can take real input.
class HostedWBCommandsTest : public HostedViewTest {
protected:
    // Returns the full path of a file under the case's temporary folder, written with exactly
    // these bytes. An existing file of that name is replaced, which the shortcut cases use by
    // writing s.url again and again. The file is closed when the method returns, so the view can
    // read it at once.
    String writeFile(const String& name, const QByteArray& bytes)
    {
        const String path = QDir(dir.path()).filePath(name);
        // Names may carry folders, such as home/Tunes/song-one.mp3. Opening a file for writing
        // does not create its folder, so the missing parents are made first; folders that are
        // already there do no harm.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Runs `answer` on the first modal dialog of type D that comes up while `act` runs.
    template <class D>
    void answerDialog(const std::function<void()>& act, const std::function<void(D*)>& answer)
    {
        // The timer and the flag live on this stack frame, and the slot refers to them directly.
        // The connection ends with the timer when the method returns, so the slot cannot run on
        // dead locals.
        bool answered = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // With no modal window up the cast gets null and gives null, and a modal window of
            // another type gives null too, so the poll simply tries again at its next tick.
            if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget()); d && !answered) {
                // Set before the answer runs: an answer that lets events run would let the timer
                // fire again while the dialog is still up, and the dialog would be answered twice.
                answered = true;
                answer(d);
            }
        });
        // The timer has to be running before the call, because the call does not return until its
        // dialog is closed. The ticks come from the event loop the modal dialog runs.
        poll.start(20);
        act();
        // Catches a call that returned without showing a dialog of this type; the checks inside
        // the answer would otherwise be skipped without a word.
        EXPECT_TRUE(answered) << "the dialog came up";
    }

    // Runs `user` (real input through the X server) once the first modal window of type D that
    // comes up while `act` runs is shown and active, so that the X server's keys go to it; `act`
    // has to return because of that input. A window the input never closed is closed after a
    // long while, so the case fails instead of hanging.
    template <class D>
    void userDialog(const std::function<void()>& act, const std::function<void(D*)>& user,
                    const std::function<bool(D*)>& ready = {})
    {
        // Two flags, so that a failure tells its cause: a window that did not become ready for
        // input leaves the first one false, a window that took the input but stayed open sets the
        // second.
        bool driven = false, closedByWatchdog = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
            // Keys sent through the X server go to the window that has the focus there, not to a
            // widget picked by the test. Input sent before the window is exposed and active could
            // land elsewhere, so the poll returns and looks again 20 ms later. The optional
            // condition adds what the case itself needs, such as a preview with its page laid out.
            if (driven || !d || !d->isActiveWindow() || !d->windowHandle() || !d->windowHandle()->isExposed()
                || (ready && !ready(d)))
                return;
            // Set first because the user's part may wait and let events run, as the find case does
            // until the typed word has arrived; the poll would otherwise start the input a second
            // time.
            driven = true;
            user(d);
        });
        // Without this timer a window that ignores its input would keep the call below from
        // returning. It fires once, after 60000 ms, and rejects the dialog so that the
        // expectations at the end are reached.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
                closedByWatchdog = true;
                d->reject();
            }
        });
        poll.start(20);
        watchdog.start(60000);
        act();
        EXPECT_TRUE(driven) << "the window came up and took the input";
        EXPECT_FALSE(closedByWatchdog) << "the user's input did not close the window";
    }
};

// Frame 0 is a readable frame with a frame of its own, frame 1 a document of another origin.
const char* kFramesPage =
    "<html><body><p>top</p>"
    "<iframe id=f0 srcdoc=\"<p id=in>inner</p><input id=deep_in><iframe srcdoc='<input id=deep>'></iframe>\"></iframe>"
    "<iframe id=f1 src=\"data:text/html,<p>other origin</p>\"></iframe>"
    "<script>window.onload = function(){ window.ready = 1; };</script></body></html>";

// Uses one page to walk through counting, finding, saving, the active frame, loading and
// refreshing. The order matters: the loads replace frame 0's document, and with it the nested
// frame and the inputs that the earlier steps rely on.
TEST_F(HostedWBCommandsTest, FramesAreReachedThroughThePageScript)
{
    load(QString::fromUtf8(kFramesPage));
    EXPECT_EQ(wb->FrameCount(), 2);
    // The handle names a frame by its path of indexes from the top document. Frame 0 holds a
    // single frame of its own, hence the count of 1 below, while the top document counts 2.
    const THwbFrame f0 = wb->GetFrame(0);
    ASSERT_TRUE(f0);
    EXPECT_EQ(wb->FrameCountFromDocument(f0), 1);

    // A comma-separated list of frame indexes, whether it leads to a readable document, and the
    // path the resulting handle must carry.
    struct Case {
        const char* list;
        bool found;
        QList<int> path;
    };
    // The empty list stands for the top document: found, with an empty path. Blanks around the
    // numbers are accepted, so " 0 , 0 " leads to the same nested frame as "0,0". One step that
    // fails makes the whole list fail, as in "0,1", where the first step alone would succeed.
    const std::vector<Case> cases = {
        {"", true, {}},          {"0", true, {0}},  {"0,0", true, {0, 0}}, {" 0 , 0 ", true, {0, 0}},
        {"1", false, {}},        // the other origin's document cannot be read
        {"0,1", false, {}},      // no such frame
        {"2", false, {}},        {"x", false, {}}, {"-1", false, {}},
    };
    for (const Case& c : cases) {
        const THwbFrame f = wb->NavigateToFrame(QString::fromLatin1(c.list));
        EXPECT_EQ(bool(f), c.found) << c.list;
        if (c.found) {
            EXPECT_EQ(f.Path, c.path) << c.list;
        }
    }
    // The page has frames 0 and 1, so 2 is the first index past the end.
    EXPECT_FALSE(wb->GetFrame(2));
    // GetFrame and NavigateToFrame differ here: the list "1" was refused above because the
    // document is out of reach, while the frame itself can still be named.
    EXPECT_TRUE(wb->GetFrame(1)) << "the frame exists even though its document cannot be read";

    // Saving: the frame's document, not the top one; nothing for a frame that cannot be read.
    QStringList lines;
    EXPECT_EQ(wb->SaveFrameToStrings(0, lines), S_OK);
    // The page was written with id=in and no quotes. The quotes in the saved text show that it is
    // written out from the parsed document and is not a copy of the source.
    EXPECT_TRUE(lines.join('\n').contains(QLatin1String("<p id=\"in\">inner</p>")));
    EXPECT_FALSE(lines.join('\n').contains(QLatin1String(">top<")));
    EXPECT_EQ(wb->SaveFrameToStrings(1, lines), S_FALSE);
    // An index past the last frame is answered like a frame that cannot be read: S_FALSE, not an
    // error code.
    EXPECT_EQ(wb->SaveFrameToStrings(5, lines), S_FALSE);
    const String file = QDir(dir.path()).filePath(QStringLiteral("frame.html"));
    EXPECT_EQ(wb->SaveFrameToFile(0, file), S_OK);
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("inner"));
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    EXPECT_EQ(wb->SaveFrameToStream(0, &buffer), S_OK);
    EXPECT_TRUE(buffer.data().contains("inner"));

    // The active frame: from the top down into the frame holding the focused element.
    EXPECT_TRUE(wb->GetActiveFrame());
    EXPECT_TRUE(wb->GetActiveFrame().Path.isEmpty()) << "nothing focused: the top document";
    // Focusing an element in a nested frame makes the frame elements around it the active elements
    // of their own documents, and this chain leads from the top to path {0, 0}. The closing true
    // gives the script a plain value to return.
    js(QStringLiteral("frames[0].frames[0].document.getElementById('deep').focus(); true"));
    EXPECT_EQ(wb->GetActiveFrame().Path, (QList<int>{0, 0}));
    js(QStringLiteral("frames[0].document.getElementById('deep_in').focus(); true"));
    // The focus moved one level up, so the path has to get shorter; a path kept from the previous
    // call would still read {0, 0}.
    EXPECT_EQ(wb->GetActiveFrame().Path, QList<int>{0});

    // Loading into a frame, and reading it again.
    EXPECT_EQ(wb->LoadFrameFromStrings(0, {QStringLiteral("<p id=n>new</p>"), QStringLiteral("<p>\u00e9</p>")}), S_OK);
    EXPECT_EQ(js(QStringLiteral("frames[0].document.getElementById('n').textContent")).toString(), QStringLiteral("new"));
    // The document of the other origin can no more be written than it can be read.
    EXPECT_EQ(wb->LoadFrameFromStrings(1, {QStringLiteral("<p>x</p>")}), S_FALSE);
    QBuffer in;
    // The bytes c3 a9 are the UTF-8 form of the single character U+00E9. The comparison below
    // expects that one character, so the stream has to be decoded as UTF-8; byte by byte it would
    // come out as two characters.
    in.setData("<p id=s>streamed \xc3\xa9</p>");
    in.open(QIODevice::ReadOnly);
    EXPECT_EQ(wb->LoadFrameFromStream(0, &in), S_OK);
    EXPECT_EQ(js(QStringLiteral("frames[0].document.getElementById('s').textContent")).toString(),
              QStringLiteral("streamed \u00e9"));
    // The first paragraph of the top document is still the old one, so the loads above went into
    // the frame and did not replace the page around it.
    EXPECT_EQ(js(QStringLiteral("document.querySelector('p').textContent")).toString(), QStringLiteral("top"));

    // Refreshing a frame reloads its document (its script state goes), not the top one.
    js(QStringLiteral("frames[0].marker = 5; window.topMarker = 6; true"));
    // The markers are plain script variables: a document that is read again starts with a fresh
    // window and loses them. The frame's marker has to go while the top window's 6 stays. The
    // reload finishes after the call has returned, hence the wait.
    wb->RefreshFrame(0);
    EXPECT_TRUE(WaitUntil([&] { return js(QStringLiteral("frames[0].marker === undefined")).toBool(); }));
    EXPECT_EQ(js(QStringLiteral("window.topMarker")).toInt(), 6);
}

// The selection of the frame the reader is in, or of the top document only.
TEST_F(HostedWBCommandsTest, SelectedTextOfTheTopDocumentOrOfTheActiveFrame)
{
    load(QString::fromUtf8(kFramesPage));
    js(QStringLiteral("var s=getSelection();s.selectAllChildren(document.querySelector('p'));"
                      "frames[0].focus();var t=frames[0].getSelection();"
                      "t.selectAllChildren(frames[0].document.getElementById('in'));true"));
    // A precondition of the table: both documents now hold a selection, and the results tell them
    // apart only if frame 0 really is the active frame.
    ASSERT_EQ(wb->GetActiveFrame().Path, QList<int>{0});
    struct Case {
        bool html, onlyTopLevel;
        const char* text;
    };
    // The html flag changes nothing in these cases because the selections cover the children of a
    // paragraph, which are bare text without a tag. What decides between the two words is the
    // top-level flag.
    const Case cases[] = {
        {false, true, "top"},
        {false, false, "inner"},
        {true, true, "top"},
        {true, false, "inner"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wb->GetSelectedText(c.html, c.onlyTopLevel), QString::fromLatin1(c.text))
            << "html " << c.html << " top only " << c.onlyTopLevel;
    }
    // The lengths follow from the same selections: "top" has 3 characters, "inner" has 5.
    EXPECT_EQ(wb->GetSelLength(true), 3);
    EXPECT_EQ(wb->GetSelLength(false), 5);
    // The active frame without a selection of its own has none, whatever the top document has.
    js(QStringLiteral("frames[0].getSelection().removeAllRanges();true"));
    EXPECT_EQ(wb->GetSelectedText(false, false), String());
    EXPECT_EQ(wb->GetSelectedText(false, true), QStringLiteral("top"));
}

// First a view that was not given a page, then a page without frames. Both have to answer with
// empty handles and S_FALSE, since callers test these results instead of catching errors.
TEST_F(HostedWBCommandsTest, APageWithoutFramesAndAViewWithoutDocument)
{
    THostedWB fresh(nullptr);
    EXPECT_EQ(fresh.FrameCount(), 0);
    EXPECT_FALSE(fresh.GetFrame(0));
    EXPECT_FALSE(fresh.GetActiveFrame());
    // The empty list leads to the top document on a loaded page; with no document there is nothing
    // to lead to, so the handle is false.
    EXPECT_FALSE(fresh.NavigateToFrame(QString()));
    QStringList lines;
    EXPECT_EQ(fresh.SaveFrameToStrings(0, lines), S_FALSE);
    QVariant out;
    // Selecting all is a command the view knows, as a later case shows. The result is E_UNEXPECTED
    // because the document is missing, which keeps this case apart from the "not supported" answer
    // for an unknown command.
    EXPECT_EQ(fresh.InvokeCMD(false, OleCmd::SelectAll, 0, {}, out), E_UNEXPECTED);
    EXPECT_FALSE(fresh.Modified());

    load(QStringLiteral("<p>no frames</p><script>window.ready = 1;</script>"));
    EXPECT_EQ(wb->FrameCount(), 0);
    EXPECT_FALSE(wb->NavigateToFrame(QStringLiteral("0,1")));
    EXPECT_EQ(wb->LoadFrameFromStrings(0, {QStringLiteral("x")}), S_FALSE);
}

// The first argument picks the command group: false for the standard one, true for the browser's
// server group. The result code tells whether the command was known, and the last argument
// receives its value.
TEST_F(HostedWBCommandsTest, InvokeCMDSendsTheCommandsOfBothGroups)
{
    load(QStringLiteral("<p id=t>select me</p><script>window.ready = 1;</script>"));
    struct Case {
        bool server;
        int command;
        QVariant in;
        HRESULT result;
        QVariant out;
    };
    // The rows depend on their order. The first sets the text size, where 99 is cut to 4; the
    // second passes no value, so it only reads and must still find 4; the third changes it to 1.
    // The optical zoom counts in percent and cuts 1000 to 500.
    const std::vector<Case> cases = {
        {false, OleCmd::Zoom, 99, S_OK, 4},  // clamped into the range 0..4
        {false, OleCmd::Zoom, QVariant(), S_OK, 4},
        {false, OleCmd::Zoom, 1, S_OK, 1},
        {false, OleCmd::GetZoomRange, QVariant(), S_OK, QVariant::fromValue(kZoomRange)},
        {false, OleCmd::OpticalZoom, 1000, S_OK, 500},
        {false, OleCmd::OpticalGetZoomRange, QVariant(), S_OK, QVariant::fromValue(kZoomPercentRange)},
        {false, 9999, QVariant(), OLECMDERR_E_NOTSUPPORTED, QVariant()},
        {true, HtmlCmd::InternetOptions, QVariant(), OLECMDERR_E_NOTSUPPORTED, QVariant()},
        {true, 77, QVariant(), OLECMDERR_E_NOTSUPPORTED, QVariant()},
    };
    for (const Case& c : cases) {
        QVariant out;
        EXPECT_EQ(wb->InvokeCMD(c.server, c.command, 0, c.in, out), c.result) << c.command;
        // An empty variant converts to 0, so for the unsupported commands this line checks that no
        // value was left in the output.
        EXPECT_EQ(out.toLongLong(), c.out.toLongLong()) << c.command;
    }
    QVariant out;
    EXPECT_EQ(wb->InvokeCMD(false, OleCmd::SelectAll, 0, {}, out), S_OK);
    // The command is handed to the engine and the call returns before the page has its selection,
    // so S_OK alone proves little; the page's script is asked until the selection is there.
    EXPECT_TRUE(WaitUntil([&] { return js(QStringLiteral("window.getSelection().toString()")).toString() == "select me"; }));
    EXPECT_EQ(wb->InvokeCMD(false, OleCmd::ClearSelection, 0, {}, out), S_OK);
    EXPECT_TRUE(WaitUntil([&] { return js(QStringLiteral("window.getSelection().toString()")).toString().isEmpty(); }));
}

TEST_F(HostedWBCommandsTest, ModifiedOnceTheUserEditedTheDocument)
{
    load(QStringLiteral("<div id=e contenteditable style='height:100px'>text</div><script>window.ready = 1;</script>"));
    EXPECT_FALSE(wb->Modified());
    js(QStringLiteral("document.getElementById('e').focus(); true"));
    // Key events have to go to the inner widget with which the engine takes its input; the view
    // hands its focus on to it as its focus proxy. Events sent to the outer view would not be
    // typed into the page.
    QWidget* doc = wb->View()->focusProxy();
    ASSERT_NE(doc, nullptr);
    doc->setFocus();
    QTest::keyClicks(doc, QStringLiteral("abc"));
    // Waits for the typed text first and stops the case if it does not arrive. A failure on the
    // next line then concerns the flag and not the typing.
    ASSERT_TRUE(WaitUntil([&] { return js(QStringLiteral("document.getElementById('e').textContent")).toString().contains("abc"); }));
    EXPECT_TRUE(WaitUntil([&] { return wb->Modified(); }));
    // A new document starts unmodified.
    load(QStringLiteral("<p>fresh</p><script>window.ready = 1;</script>"));
    EXPECT_FALSE(wb->Modified());
}

TEST_F(HostedWBCommandsTest, SpecialFoldersAreTheDesktopFoldersAndShowAsFolderPages)
{
    // The test's own desktop folders: music lives in "Tunes" (the XDG user-dirs file says so).
    QDir(dir.path()).mkpath(QStringLiteral("config"));
    // HOME is set to the folder "home" below, so the $HOME/Tunes in the user-dirs file has to come
    // out as this very path.
    const String tunes = QDir(dir.path()).filePath(QStringLiteral("home/Tunes"));
    QDir().mkpath(tunes);
    writeFile(QStringLiteral("home/Tunes/song-one.mp3"), "x");
    writeFile(QStringLiteral("config/user-dirs.dirs"), "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n");
    // The variables are set before the first lookup, so that the folders come from the temporary
    // folder and not from the account that runs the test.
    testsupport::ScopedEnv env;
    env.Set("HOME", QDir(dir.path()).filePath(QStringLiteral("home")));
    env.Set("XDG_CONFIG_HOME", QDir(dir.path()).filePath(QStringLiteral("config")));
    env.Set("XDG_DATA_HOME", QDir(dir.path()).filePath(QStringLiteral("data")));
    env.Set("XDG_CACHE_HOME", QDir(dir.path()).filePath(QStringLiteral("cache")));
    struct Case {
        int csidl;
        String want;
    };
    // The last three rows give an empty string: two folders that have no counterpart on this
    // desktop, and a number that is no folder at all. The data, cache and autostart folders are
    // not made by this test, so a path is expected whether or not its folder exists.
    const std::vector<Case> cases = {
        {Csidl::MyMusic, tunes},
        {Csidl::AppData, QDir(dir.path()).filePath(QStringLiteral("config"))},
        {Csidl::LocalAppData, QDir(dir.path()).filePath(QStringLiteral("data"))},
        {Csidl::InternetCache, QDir(dir.path()).filePath(QStringLiteral("cache"))},
        {Csidl::Startup, QDir(dir.path()).filePath(QStringLiteral("config/autostart"))},
        {Csidl::Profile, QDir(dir.path()).filePath(QStringLiteral("home"))},
        {Csidl::Favorites, String()},
        {Csidl::Cookies, String()},
        {0x7777, String()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wb->GetSpecialFolderPath(nullptr, c.csidl), c.want) << c.csidl;

    wb->NavigateFolder(Csidl::MyMusic);
    ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && wb->LocationURL().startsWith(QLatin1String("file://")); }));
    // The address of a folder may end with a slash or not. If it does, one character is cut from
    // the local path, so that /home/Tunes/ and /home/Tunes compare alike.
    EXPECT_EQ(QUrl(wb->LocationURL()).toLocalFile().chopped(wb->LocationURL().endsWith('/') ? 1 : 0), tunes);
    EXPECT_TRUE(WaitUntil([&] { return wb->DocumentSourceText().contains(QLatin1String("song-one.mp3")); }))
        << "the folder's listing shows";

    // A folder this desktop lacks leaves the page alone.
    const String before = wb->LocationURL();
    wb->NavigateFolder(Csidl::Favorites);
    // Nothing is expected to happen, so there is no condition to wait for. The 200 ms give a
    // navigation that was started by mistake the time to change the address before it is compared.
    testsupport::RunEventsFor(200);
    EXPECT_EQ(wb->LocationURL(), before);
}

TEST_F(HostedWBCommandsTest, ExploreFolderHandsOnlyLocalFoldersToTheDesktop)
{
    // The hook stands in for the desktop: it notes the address and reports success, so nothing is
    // opened on the machine that runs the test.
    QStringList opened;
    Shell::SetOpenHook([&](const String& t) {
        opened << t;
        return true;
    });
    // The hook writes into a local list and would outlive it. This guard is declared after the
    // list, so it is destroyed first and takes the hook away, even when an assertion leaves the
    // test early.
    const TScopeExit unhook([] { Shell::SetOpenHook(nullptr); });
    const String folder = QDir(dir.path()).filePath(QStringLiteral("a folder"));
    QDir().mkpath(folder);
    const String file = writeFile(QStringLiteral("plain.txt"), "x");
    struct Case {
        String path;
        bool opens;
    };
    // A file, a missing folder, a web address and a blank string are all refused before the hook
    // is reached; the count of noted addresses below proves that, beside the returned value.
    const std::vector<Case> cases = {
        {folder, true},
        {file, false},
        {QDir(dir.path()).filePath(QStringLiteral("missing")), false},
        {QStringLiteral("http://127.0.0.1/"), false},
        {QStringLiteral("  "), false},
    };
    for (const Case& c : cases) {
        opened.clear();
        EXPECT_EQ(wb->ExploreFolder(c.path), c.opens) << c.path.toStdString();
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << c.path.toStdString();
    }
    wb->ExploreFolder(folder);
    // The space in the name checks the encoding: "a folder" has to be handed over as a%20folder.
    EXPECT_EQ(opened, QStringList{QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded)});
    EXPECT_TRUE(opened.front().startsWith(QLatin1String("file:///"))) << "a file address, never a bare path";
}

TEST_F(HostedWBCommandsTest, FindAndPagePropertiesAskThePage)
{
    // The page has the word twice, in paragraphs with ids of their own, so a hit can be told by
    // the id around it. The accented letter takes two bytes in UTF-8, which makes a size counted
    // in characters differ from one counted in bytes.
    load(QString::fromUtf8("<html><head><title>Props page</title></head><body><p id=one>alpha needle beta \xc3\xa9</p><p id=two>a second needle</p>"
                           "<script>window.ready = 1;</script></body></html>"));
    answerDialog<QInputDialog>([&] { wb->ShowFindDialog(); },
                               [](QInputDialog* d) {
                                   EXPECT_EQ(d->windowTitle(), QStringLiteral("Find"));
                                   d->setTextValue(QStringLiteral("needle"));
                                   d->accept();
                               });
    EXPECT_TRUE(WaitUntil([&] {
        return js(QStringLiteral("window.getSelection().toString() + '@' + window.getSelection().anchorNode.parentNode.id"))
                   .toString() == "needle@one";
    })) << "the find selects the first occurrence";

    // Measured by the test itself as the UTF-8 length of the serialised document, before the
    // dialog is opened; the Size line in the properties must show the same number.
    const qsizetype bytes = js(QStringLiteral("document.documentElement.outerHTML")).toString().toUtf8().size();
    String shown;
    answerDialog<QMessageBox>([&] { wb->ShowPageProperties(); },
                              [&](QMessageBox* box) {
                                  EXPECT_EQ(box->windowTitle(), QStringLiteral("Properties"));
                                  shown = box->text();
                                  box->accept();
                              });
    const QStringList want = {
        QStringLiteral("Title: Props page"),
        QStringLiteral("Address: ") + wb->LocationURL(),
        QStringLiteral("Protocol: file"),
        QStringLiteral("Type: text/html"),
        QStringLiteral("Character set: UTF-8"),
        QStringLiteral("Size: %1 bytes").arg(bytes),
    };
    // The text is cut at its line breaks and a whole line has to match, so a title with something
    // added would fail. The order of the lines is left open.
    for (const String& line : want)
        EXPECT_TRUE(shown.split('\n').contains(line)) << line.toStdString() << " in " << shown.toStdString();
    // The server group's find is the same dialog; asked again, it proposes the last text.
    js(QStringLiteral("window.getSelection().removeAllRanges(); true"));
    QVariant out;
    answerDialog<QInputDialog>([&] { EXPECT_EQ(wb->InvokeCMD(true, HtmlCmd::Find, 0, {}, out), S_OK); },
                               [](QInputDialog* d) {
                                   EXPECT_EQ(d->textValue(), QStringLiteral("needle"));
                                   // The dialog is accepted without entering a text, so the second
                                   // search runs on the proposed word.
                                   d->accept();
                               });
    EXPECT_TRUE(WaitUntil([&] {
        return js(QStringLiteral("window.getSelection().toString() + '@' + window.getSelection().anchorNode.parentNode.id"))
                   .toString() == "needle@two";
    })) << "Find Next goes on after the last hit";
}

// The find, properties and preview windows taken by a user's keys and clicks through the X server
// (under Xvfb with QUILLORY_XTEST; otherwise the case skips).
TEST_F(HostedWBCommandsTest, DialogWindowsTakeTheUsersInputThroughTheXServer)
{
    if (!testsupport::XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    // The main window has to be on the screen before its dialogs are opened and expected to become
    // active.
    ASSERT_TRUE(WaitUntil([&] { return win.windowHandle() && win.windowHandle()->isExposed(); }));
    load(QStringLiteral("<html><head><title>Props page</title></head><body><p id=one>alpha needle beta</p>"
                        "<p id=two>a second needle</p><script>window.ready = 1;</script></body></html>"));

    // Find: the word typed into the dialog and Enter select the page's first match.
    String typedInto;
    userDialog<QInputDialog>([&] { wb->ShowFindDialog(); },
                             [&](QInputDialog* d) {
                                 testsupport::TypeText(QStringLiteral("needle"));
                                 // The typed keys arrive as events some time after they were sent,
                                 // so Return waits until the word is complete. If it does not
                                 // come, this assertion leaves only the callback: Return is not
                                 // pressed, the watchdog closes the window and the checks after
                                 // the call fail.
                                 ASSERT_TRUE(WaitUntil([d] { return d->textValue() == QLatin1String("needle"); }))
                                     << "the typed word did not reach the find window";
                                 typedInto = d->textValue();
                                 testsupport::PressKeys(QStringLiteral("Return"));
                             });
    EXPECT_EQ(typedInto, QStringLiteral("needle"));
    EXPECT_TRUE(WaitUntil([&] {
        return js(QStringLiteral("window.getSelection().toString() + '@' + window.getSelection().anchorNode.parentNode.id"))
                   .toString() == "needle@one";
    })) << "Enter in the find window selects the match";

    // Properties: the page's title and address shown; Escape closes the window, and so does a
    // click on its button.
    for (const bool byClick : {false, true}) {
        SCOPED_TRACE(byClick ? "closed by a click" : "closed by Escape");
        String shown;
        userDialog<QMessageBox>([&] { wb->ShowPageProperties(); },
                                [&](QMessageBox* box) {
                                    // Read while the box is still open: it belongs to the call
                                    // that showed it and may be gone once that call has returned.
                                    shown = box->text();
                                    // Gives null instead of failing when the box has no button,
                                    // and the assertion below then stops the callback.
                                    QAbstractButton* ok = box->buttons().value(0);
                                    ASSERT_NE(ok, nullptr);
                                    if (byClick)
                                        {
                                        // The click goes through the X server, which knows screen
                                        // positions only, so the middle of the button is converted
                                        // from the button's own coordinates.
                                        const QPoint at = ok->mapToGlobal(ok->rect().center());
                                        testsupport::ClickAt(Point(at.x(), at.y()));
                                    }
                                    else
                                        testsupport::PressKeys(QStringLiteral("Escape"));
                                });
        EXPECT_TRUE(shown.split('\n').contains(QStringLiteral("Title: Props page"))) << shown.toStdString();
        EXPECT_TRUE(shown.split('\n').contains(QStringLiteral("Address: ") + wb->LocationURL())) << shown.toStdString();
    }

    // The print previews: each window comes up with the page drawn and goes with Escape.
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "PrintPreviewExtended" : "PrintPreview");
        // The third argument holds the input back until the preview counts one page. The window
        // may be exposed before that, and the screenshot would show it without its page.
        userDialog<QPrintPreviewDialog>(
            [&] { extended ? wb->PrintPreviewExtended(1) : wb->PrintPreview(); },
            [](QPrintPreviewDialog* d) {
                EXPECT_TRUE(testsupport::TakeScreenshot(d->frameGeometry()));
                testsupport::PressKeys(QStringLiteral("Escape"));
            },
            [](QPrintPreviewDialog* d) {
                auto* pages = d->findChild<QPrintPreviewWidget*>();
                return pages && pages->pageCount() == 1;
            });
    }
}

TEST_F(HostedWBCommandsTest, PrintPreviewExtendedShowsItsWindowAsAsked)
{
    load(QStringLiteral("<p>print me</p><script>window.ready = 1;</script>"));
    struct Case {
        int show;
        Qt::WindowStates want;
    };
    // The argument is a number for the way the window is shown: 3 maximised, 2 minimised, 1
    // normal. A call that ignored it would fail at least two of the three rows.
    for (const Case& c : {Case{3, Qt::WindowMaximized}, Case{2, Qt::WindowMinimized}, Case{1, Qt::WindowNoState}}) {
        // Uses the helper that does not wait for an active, exposed window, since a minimised one
        // need not become either.
        answerDialog<QPrintPreviewDialog>([&] { wb->PrintPreviewExtended(c.show); },
                                          [&](QPrintPreviewDialog* d) {
                                              // Only the two size states are compared. The window
                                              // state can also carry the active flag, which
                                              // depends on the desktop and says nothing about the
                                              // argument.
                                              EXPECT_EQ(d->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized),
                                                        c.want)
                                                  << c.show;
                                              // Drawn for the screen, not at the printer's 1200 dpi
                                              // (seconds per page).
                                              EXPECT_EQ(d->printer()->resolution(), 150) << c.show;
                                              d->reject();
                                          });
    }
}

// A printer of our own: its engine counts the jobs and the pages it was given, and notes the thread
// that painted them.
class EnginePrinter : public QPrinter {
public:
    // One object serves as both engines that a QPrinter needs: the print side answers questions
    // about the page and the device, the paint side receives the drawing. Nothing is kept of the
    // output, only counts.
    class Engine : public QPaintEngine, public QPrintEngine {
    public:
        Engine()
        {
            // The margins are in points, the default unit of this constructor: 10 points are about
            // 21 pixels at 150 dpi. The entries set here are what QPrinter reads back through
            // property() before a page layout has been set on it.
            props[PPK_QPageLayout] = QVariant::fromValue(
                QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10)));
            props[PPK_Resolution] = kDpi;
            props[PPK_ColorMode] = int(QPrinter::Color);
            props[PPK_CopyCount] = 1;
            props[PPK_CollateCopies] = false;
            props[PPK_PageOrder] = int(QPrinter::FirstPageFirst);
            props[PPK_FullPage] = false;
        }
        bool begin(QPaintDevice*) override
        {
            // Runs on the thread that does the painting, so this is where that thread can be
            // noted. The print case later checks that it was not the test's own thread and that it
            // has finished.
            painter = QThread::currentThread();
            began.fetch_add(1);
            return true;
        }
        bool end() override
        {
            ended.fetch_add(1);
            return true;
        }
        // Has to exist because the base class declares it pure; pen, brush and the like do not
        // matter for counting.
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { images.fetch_add(1); }
        // The page reaches the printer as pictures, and this counter is the sign that something
        // was really drawn. A null image draws nothing and is not counted.
        void drawImage(const QRectF&, const QImage& image, const QRectF&, Qt::ImageConversionFlags) override
        {
            if (!image.isNull())
                images.fetch_add(1);
        }
        QPaintEngine::Type type() const override { return QPaintEngine::User; }

        void setProperty(PrintEnginePropertyKey key, const QVariant& value) override { props[key] = value; }
        // A key that was not stored gives an empty variant, so a setting this engine does not know
        // is answered with "no value".
        QVariant property(PrintEnginePropertyKey key) const override { return props.value(key); }
        bool newPage() override { return true; }
        bool abort() override { return false; }
        QPrinter::PrinterState printerState() const override { return QPrinter::Idle; }
        // Derives the size from the stored page layout, so a layout that was set on the printer
        // changes the answer. The painting code scales by these numbers; width, height and
        // resolution have to agree with each other.
        int metric(QPaintDevice::PaintDeviceMetric m) const override
        {
            const QRect page = props.value(PPK_QPageLayout).value<QPageLayout>().paintRectPixels(kDpi);
            switch (m) {
            case QPaintDevice::PdmWidth: return page.width();
            case QPaintDevice::PdmHeight: return page.height();
            // Pixels to millimetres in whole numbers: 1500 pixels at 150 dpi are 10 inches, and
            // 1500 * 254 / 1500 gives 254. Multiplying first keeps the fraction that an early
            // division would drop; the result is rounded down.
            case QPaintDevice::PdmWidthMM: return page.width() * 254 / (kDpi * 10);
            case QPaintDevice::PdmHeightMM: return page.height() * 254 / (kDpi * 10);
            case QPaintDevice::PdmDpiX:
            case QPaintDevice::PdmDpiY:
            case QPaintDevice::PdmPhysicalDpiX:
            case QPaintDevice::PdmPhysicalDpiY: return kDpi;
            case QPaintDevice::PdmDepth: return 32;
            case QPaintDevice::PdmNumColors: return INT_MAX;
            case QPaintDevice::PdmDevicePixelRatio: return 1;
            // Qt asks for the device pixel ratio as a whole number scaled by a fixed factor. The
            // bare factor stands for a ratio of exactly 1, in line with the case above.
            case QPaintDevice::PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
            }
            // Answers a metric the switch does not name.
            return 0;
        }

        static constexpr int kDpi = 150;
        QHash<int, QVariant> props;
        // Counted on the printing thread and read on the test's thread, hence atomic.
        std::atomic<int> began{0}, ended{0}, images{0};
        // Turns null by itself when the thread object is destroyed, so the test can tell a thread
        // that is gone from one that still runs without touching freed memory.
        QPointer<QThread> painter;
    };
    // The member is complete by the time the constructor's body runs, so its address can be given
    // out here. QPrinter does not take the engines over; they stay part of this object.
    EnginePrinter() { setEngines(&engine, &engine); }
    Engine engine;
};

// The page set-up dialog opens with the print options' page when PageSetup is asked to use them;
// PrintSetup opens it with the printer's own page.
TEST_F(HostedWBCommandsTest, PageSetUpOpensWithThePrintOptionsWhenAskedTo)
{
    load(QStringLiteral("<p>page</p><script>window.ready = 1;</script>"));
    wb->PrintOptions.Enabled = true;
    wb->PrintOptions.Orientation = TPrintOrientationOption::poLandScape;
    // Four different numbers in the order left, right, top, bottom. With equal margins a pair that
    // was swapped on the way to the dialog would go unnoticed.
    wb->PrintOptions.Margins = {21, 22, 23, 24};
    struct Case { const char* Name; std::function<void()> Open; bool Filled; };
    const Case cases[] = {
        {"PrintSetup", [&] { wb->PrintSetup(); }, false},
        {"PageSetup(false)", [&] { wb->PageSetup(false); }, false},
        {"PageSetup(true)", [&] { wb->PageSetup(true); }, true},
    };
    for (const Case& c : cases) {
        QPageLayout shown;
        answerDialog<QPageSetupDialog>(c.Open, [&](QPageSetupDialog* d) {
            // The layout is copied while the dialog is open and the dialog is then rejected, so
            // the case sees what the dialog was opened with and not what came out of it.
            shown = d->printer()->pageLayout();
            d->reject();
        });
        // Asked for in millimetres whatever unit the layout is kept in. The conversion can leave
        // small rounding differences, so the comparison allows 0.1 mm; 21 and 22 are still far
        // apart.
        const QMarginsF m = shown.margins(QPageLayout::Millimeter);
        const bool filled = shown.orientation() == QPageLayout::Landscape && std::abs(m.left() - 21) < 0.1
                            && std::abs(m.right() - 22) < 0.1 && std::abs(m.top() - 23) < 0.1 && std::abs(m.bottom() - 24) < 0.1;
        // One flag sums up orientation and margins. The other two ways of opening must not show
        // all of these values together, which proves that the options are used on request only.
        EXPECT_EQ(filled, c.Filled) << c.Name << ": " << int(shown.orientation()) << " " << m.left() << " " << m.right()
                                    << " " << m.top() << " " << m.bottom();
    }
    EXPECT_EQ(wb->PrintOptions.Margins.Left, 21) << "a dialog that was cancelled leaves the options";
}

TEST_F(HostedWBCommandsTest, APrintHasEndedWhenItReturns)
{
    // The engine paints on a thread of its own and reports the end before that thread let go of
    // the page's PDF library. The next print's thread uses that library too (not made for two
    // threads at once), and the caller may destroy its printer as soon as the print returned:
    // two prints in a row, each checked at its return.
    load(QStringLiteral("<p>print me</p><script>window.ready = 1;</script>"));
    EnginePrinter printer;
    // The same printer serves both jobs, and its counters go on counting, so after job 2 exactly
    // two begins and two ends are expected.
    for (int job = 1; job <= 2; ++job) {
        SCOPED_TRACE(job);
        EXPECT_TRUE(wb->PrintOn(&printer));
        EXPECT_EQ(printer.engine.began.load(), job);
        EXPECT_EQ(printer.engine.ended.load(), job);
        // At least one picture per job: a page may be drawn in several pieces, so an exact number
        // would tie the case to the way it is cut up.
        EXPECT_GE(printer.engine.images.load(), job) << "the page reached the printer";
        // Read once into a plain pointer, since null is a valid answer here: the thread object may
        // already be destroyed, which is as good as finished.
        QThread* painter = printer.engine.painter;
        // Confirms that the painting was done off the test's thread; without that the check of the
        // finished thread would mean nothing.
        ASSERT_NE(painter, QThread::currentThread());
        EXPECT_TRUE(!painter || painter->isFinished()) << "the engine's printing thread still runs";
    }
}

TEST_F(HostedWBCommandsTest, FormSizeKeysKeepTheMainFormsBounds)
{
    // The settings store is looked up below this folder, so the case writes a store of its own.
    // Pointing the variable elsewhere at the end makes the values disappear again.
    testsupport::ScopedEnv env("XDG_CONFIG_HOME", QDir(dir.path()).filePath(QStringLiteral("cfg")));
    TForm form(nullptr);
    TCustomForm* oldMain = Application->MainForm();
    Application->SetMainForm(&form);
    const String oldTitle = Application->Title();
    Application->SetTitle(QStringLiteral("Quillory Test"));
    // The form lives on this stack frame, so the application must not keep it as its main form
    // afterwards. The guard is declared after the form and therefore runs before the form is
    // destroyed.
    const TScopeExit restoreMain([&] {
        Application->SetMainForm(oldMain);
        Application->SetTitle(oldTitle);
    });
    form.Show();
    form.SetBounds(11, 22, 333, 244);
    wb->SaveApplicationFormSize();

    // The store holds the values under the application's title, as text.
    QFile store(TRegistry::StoreFileName());
    ASSERT_TRUE(store.open(QIODevice::ReadOnly)) << TRegistry::StoreFileName().toStdString();
    const QString text = QString::fromUtf8(store.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillory Test\\FormSize]")))
        << text.toStdString();
    for (const char* line : {"Left=11", "Top=22", "Width=333", "Height=244", "WindowState=0"})
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line;

    // Moved and resized away from the saved values first; otherwise a restore that did nothing
    // would pass.
    form.SetBounds(1, 2, 100, 100);
    EXPECT_TRUE(wb->RestoreApplicationFormSize());
    // Rect takes edges and not sizes: left 11 and width 333 give the right edge 344, top 22 and
    // height 244 give the bottom edge 266.
    EXPECT_EQ(form.BoundsRect(), Rect(11, 22, 11 + 333, 22 + 244));
    EXPECT_EQ(form.WindowState(), wsNormal);

    // A stored maximised state comes back; a store without the key restores nothing.
    {
        // The block ends the life of the registry object before the view reads the store again.
        // The state is kept as text like the other values: "0" came back as normal above, "2" has
        // to come back as maximised.
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Quillory Test\\FormSize"), false));
        reg.WriteString(QStringLiteral("WindowState"), QStringLiteral("2"));
    }
    EXPECT_TRUE(wb->RestoreApplicationFormSize());
    EXPECT_EQ(form.WindowState(), wsMaximized);
    // This folder was not written to, so the key is missing there. The restore has to report false
    // instead of applying made-up bounds.
    env.Set("XDG_CONFIG_HOME", QDir(dir.path()).filePath(QStringLiteral("empty")));
    EXPECT_FALSE(wb->RestoreApplicationFormSize());
}

TEST_F(HostedWBCommandsTest, GoSearchGoesToTheSearchPage)
{
    QStringList navs;
    // The handler sees the address before anything is fetched. Setting the flag stops the
    // navigation there, so the case needs no network and checks only where the view wanted to go.
    wb->OnBeforeNavigate2 = [&](TObject*, QObject*, QVariant& url, QVariant&, QVariant&, QVariant&, QVariant&,
                                bool& cancel) {
        navs << url.toString();
        cancel = true;  // no network in tests
    };
    wb->GoSearch();
    ASSERT_TRUE(WaitUntil([&] { return !navs.isEmpty(); }));
    EXPECT_EQ(navs.front(), QStringLiteral("https://www.google.com/"));
}

// The three search engines' members each go to their engine's query address with the term.
TEST_F(HostedWBCommandsTest, EachSearchEngineGetsTheTermInItsQueryAddress)
{
    QStringList navs;
    // Set once for all three engines; the list it fills is emptied before each search, so the
    // first entry belongs to the search that was just started.
    wb->OnBeforeNavigate2 = [&](TObject*, QObject*, QVariant& url, QVariant&, QVariant&, QVariant&, QVariant&,
                                bool& cancel) {
        navs << url.toString();
        cancel = true;  // no network in tests
    };
    struct Case { const char* Name; std::function<void()> Go; const char* Address; };
    // The blank in the term must arrive as a plus sign, since a bare space cannot stand in an
    // address. The other parameters are fixed parts of each engine's address.
    const Case cases[] = {
        {"Google", [&] { wb->GoSearchInGoogle(QStringLiteral("red car")); },
         "https://www.google.com/search?ie=ISO-8859-1&q=red+car"},
        {"MSN", [&] { wb->GoSearchInMSN(QStringLiteral("red car")); },
         "https://www.bing.com/results.aspx?q=red+car&FORM=CBPW&first=1&noredir=1"},
        {"Yahoo", [&] { wb->GoSearchInYahoo(QStringLiteral("red car")); }, "https://search.yahoo.com/bin/search?p=red+car"},
    };
    for (const Case& c : cases) {
        navs.clear();
        c.Go();
        ASSERT_TRUE(WaitUntil([&] { return !navs.isEmpty(); })) << c.Name;
        EXPECT_EQ(navs.front().toStdString(), std::string(c.Address)) << c.Name;
    }
}

// A mail system that only notes what it was asked to send.
class NotingMapi : public IMapiBackend {
public:
    explicit NotingMapi(std::function<void(const String&)> aNote) : note(std::move(aNote)) {}
    String DefaultProfile() override { return QStringLiteral("Default"); }
    // Reports success without doing anything, as does the name lookup. The member under test can
    // then go on as far as SendMail, where the message is noted.
    Cardinal Logon(const String&, Cardinal) override { return SUCCESS_SUCCESS; }
    Cardinal ResolveName(const String&, bool, TMapiRecipient&) override { return SUCCESS_SUCCESS; }
    Cardinal SendMail(const TMapiMessage& m, Cardinal flags, bool) override
    {
        // One line out of subject, text and flags, so that a case can compare the whole message
        // with a single string.
        note(QStringLiteral("mail %1 | %2 | %3").arg(m.lpszSubject, m.lpszNoteText).arg(flags));
        return SUCCESS_SUCCESS;
    }
    void Logoff() override {}
    std::function<void(const String&)> note;
};

// The members that hand the page on: a new mail to the desktop's mail program, the page's address
// to the desktop's browser (web pages only), the address and title to the mail system for editing,
// the page's source to a new window (also as the command of the browser's server group).
TEST_F(HostedWBCommandsTest, MailBrowserAndSourceMembersHandOnThePage)
{
    QTcpServer server;
    // No port is given, so the system picks a free one and the page's address is built from it
    // below. This keeps test runs from disturbing each other over a fixed port.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, so they are taken until none is
        // left.
        while (QTcpSocket* s = server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                if (!s->readAll().contains("\r\n\r\n"))
                    return;
                const QByteArray body = "<html><head><title>Served page</title></head><body>served"
                                        "<script>window.ready = 1;</script></body></html>";
                // The stated length and the closing of the connection both tell the browser where
                // the page ends, so the load can complete without waiting for more.
                s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n\r\n" + body);
                s->disconnectFromHost();
            });
            // The sockets would otherwise pile up as children of the server until the test ends.
            // Deleting them later keeps an object from being destroyed inside its own signal.
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    QStringList log;
    Shell::SetOpenHook([&](const String& t) {
        log << QStringLiteral("open ") + t;
        return true;
    });
    const TScopeExit unhook([] { Shell::SetOpenHook(nullptr); });
    // The mail's note is queued and might run after the body of this test has ended, when the log
    // no longer exists. The view is deleted in TearDown, so an empty guard then keeps the queued
    // call away from the log.
    const QPointer<QObject> guard(wb);
    SetMapiBackend(std::make_shared<NotingMapi>([&, guard](const String& line) {
        // Posted to the application object, so the line is added on the main thread whichever
        // thread the mail was sent from. The log is thus written and read on one thread and needs
        // no lock.
        QMetaObject::invokeMethod(qApp, [&, guard, line] { if (guard) log << line; }, Qt::QueuedConnection);
    }));
    const TScopeExit unmail([] { SetMapiBackend(nullptr); });
    // Notes the address the new window was meant to show and refuses the window, so no second view
    // comes up.
    wb->OnNewWindow3 = [&](TObject*, THwb*&, bool& cancel, Cardinal, const String&, const String& url) {
        log << QStringLiteral("window ") + url;
        cancel = true;
    };

    const String page = QStringLiteral("http://127.0.0.1:%1/page").arg(server.serverPort());
    wb->Navigate(page);
    ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("window.ready === 1").toBool(); }));
    ASSERT_EQ(wb->LocationURL(), page);
    struct Case { const char* Name; std::function<void()> Act; String Expected; };
    // The expected strings carry the way as well as the address: "open" for the desktop, "mail"
    // for the mail system, "window" for a new browser window. The last two rows must give the same
    // line, since the server group's command does what the member does.
    const Case cases[] = {
        {"CreateNewMail", [&] { EXPECT_TRUE(wb->CreateNewMail()); }, QStringLiteral("open mailto:?subject=&body=")},
        {"OpenIEBrowserWithAddress", [&] { wb->OpenIEBrowserWithAddress(); }, QStringLiteral("open ") + page},
        {"SendURLInMail", [&] { EXPECT_TRUE(wb->SendURLInMail()); },
         QStringLiteral("mail Served page | ") + page + QStringLiteral(" | 9")},
        {"ViewPageSourceHtml", [&] { wb->ViewPageSourceHtml(); }, QStringLiteral("window view-source:") + page},
        {"InvokeCMD in the server group", [&] {
             QVariant out;
             EXPECT_EQ(wb->InvokeCMD(true, HtmlCmd::ViewSource, 0, {}, out), S_OK);
         }, QStringLiteral("window view-source:") + page},
    };
    for (const Case& c : cases) {
        log.clear();
        c.Act();
        // The result is left aside on purpose: after a time-out the log is empty, and the
        // comparison below then shows what was expected and what came.
        WaitUntil([&] { return !log.isEmpty(); });
        // The whole log is joined, so a member that acted twice or in two ways gives a longer
        // string and fails.
        EXPECT_EQ(log.join(" ; ").toStdString(), c.Expected.toStdString()) << c.Name;
    }
    // A page that is not on the web is not handed to the desktop's browser.
    load(QStringLiteral("<p>local</p><script>window.ready = 1;</script>"));
    log.clear();
    wb->OpenIEBrowserWithAddress();
    EXPECT_TRUE(log.isEmpty()) << log.join(" ; ").toStdString();
}

// LoadFromStrings with AddHtmlTags wraps the lines in a document with a white body, unless they
// start with "<HTML>" in any case; without it the lines are the document as they are.
TEST_F(HostedWBCommandsTest, StringsWithHtmlTagsGetAWhiteBody)
{
    struct Case { const char* Name; QStringList Lines; bool AddTags; const char* Background; const char* Text; };
    // The third row starts with <hTmL>, so it counts as a document although tags were asked for:
    // its green background stays and no white one is laid over it. The second row leaves the lines
    // alone, and a body without a colour reports an empty one.
    const Case cases[] = {
        {"wrapped", {"<p id=a>one</p>", "<p>two</p>"}, true, "#ffffff", "one two"},
        {"not wrapped", {"<p id=a>one</p>", "<p>two</p>"}, false, "", "one two"},
        {"already a document", {"<hTmL><body bgcolor=\"#00ff00\">", "<p id=a>one</p></body></html>"}, true, "#00ff00", "one"},
    };
    for (const Case& c : cases) {
        QStringList lines = c.Lines;
        // Added to the end of the lines, after </html> in the third row. An HTML parser still puts
        // such a late script into the body and runs it, so one ready signal serves all rows.
        lines << QStringLiteral("<script>window.ready = 1;</script>");
        ASSERT_EQ(wb->LoadFromStrings(lines, c.AddTags), S_OK) << c.Name;
        ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("window.ready === 1").toBool(); })) << c.Name;
        EXPECT_EQ(js("document.body.bgColor").toString().toStdString(), std::string(c.Background)) << c.Name;
        // The line breaks between paragraphs depend on the layout, so runs of white space are
        // folded into one blank before comparing.
        EXPECT_EQ(js("document.body.innerText.replace(/\\s+/g,' ').trim()").toString().toStdString(), std::string(c.Text))
            << c.Name;
        // The paragraph has to be a direct child of the body, so the wrapping adds the html and
        // body elements and nothing between.
        EXPECT_EQ(js("document.getElementById('a').parentNode === document.body").toBool(), true) << c.Name;
    }
}

// GoDownloadMaskedFile copies the address's bytes into the target; with Notify a message box tells
// the outcome, without it none comes up.
TEST_F(HostedWBCommandsTest, AMaskedDownloadWritesTheTargetAndTellsTheOutcome)
{
    // The length is given because the data holds a zero byte: without it the text would end after
    // the 12 letters and the 3 bytes behind them would be lost. A copy that treats the data as
    // text would fail the comparison at the end.
    const String source = writeFile(QStringLiteral("masked/source.bin"), QByteArray("masked bytes\0\x01\x02", 15));
    const String missing = QDir(dir.path()).filePath(QStringLiteral("masked/none.bin"));
    struct Case { const char* Name; String Source; bool Notify; const char* Caption; bool Written; };
    // A row without a caption is a silent one. Success and failure are each run with and without
    // the message, so the outcome on disk is checked apart from what is told.
    const Case cases[] = {
        {"told", source, true, "Download successful.", true},
        {"silent", source, false, nullptr, true},
        {"failed, told", missing, true, "Downloading Error!!", false},
        {"failed, silent", missing, false, nullptr, false},
    };
    for (const Case& c : cases) {
        // The row's position in the table numbers the target (target_0.bin, target_1.bin and so
        // on), so a file written by an earlier row cannot pass for the result of a later one.
        const String target = QDir(dir.path()).filePath(QStringLiteral("masked/target_%1.bin").arg(&c - cases));
        const String from = QUrl::fromLocalFile(c.Source).toString();
        if (c.Caption) {
            String caption, text;
            answerDialog<QMessageBox>([&] { wb->GoDownloadMaskedFile(from, target, true); },
                                      [&](QMessageBox* box) {
                                          caption = box->windowTitle();
                                          text = box->text();
                                          box->accept();
                                      });
            EXPECT_EQ(caption.toStdString(), std::string(c.Caption)) << c.Name;
            EXPECT_TRUE(text.contains(from)) << c.Name << ": " << text.toStdString();
            // The exact wording is checked for the success message only; for a failure it is
            // enough that the box names the source.
            if (c.Written) {
                EXPECT_EQ(text, QStringLiteral("Downloading: ") + from + QStringLiteral("\nTo: ") + target +
                                    QStringLiteral("\nwas successfully finished."))
                    << c.Name;
            }
        } else {
            bool boxShown = false;
            QTimer poll;
            // answerDialog expects a dialog and would fail here, so this poll does the opposite:
            // it notes a box that should not be there and closes it, which lets the call return
            // and the case report it.
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    boxShown = true;
                    box->accept();
                }
            });
            poll.start(20);
            // A box would come up inside the call (it is modal), where the poll answers it.
            wb->GoDownloadMaskedFile(from, target, false);
            EXPECT_FALSE(boxShown) << c.Name;
        }
        QFile written(target);
        // A failed download must not leave a target behind, not even an empty one.
        EXPECT_EQ(written.exists(), c.Written) << c.Name;
        if (c.Written) {
            ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << c.Name;
            EXPECT_EQ(written.readAll(), QByteArray("masked bytes\0\x01\x02", 15)) << c.Name;
        }
    }
}

}  // namespace

namespace {
// Follows a page through its document handle, the message box with its text, the save dialog and a
// full reload. The title "Source" serves as the caption of the box that shows the text.
TEST_F(HostedWBCommandsTest, SourceTextSaveAsDocumentAndCompleteRefresh)
{
    THostedWB fresh(nullptr);
    EXPECT_FALSE(fresh.GetDocument()) << "a view that never loaded has no document";

    load(QStringLiteral("<html><head><title>Source</title></head><body><p>shown words</p>"
                        "<script>window.ready = 1;</script></body></html>"));
    EXPECT_TRUE(wb->GetDocument());
    String shown, caption;
    answerDialog<QMessageBox>([&] { wb->ViewPageSourceText(); },
                              [&](QMessageBox* box) {
                                  shown = box->text();
                                  caption = box->windowTitle();
                                  box->accept();
                              });
    // The text of the page comes without its tags and without the script. Blank space around it is
    // not part of the promise and is trimmed.
    EXPECT_EQ(shown.trimmed(), QStringLiteral("shown words"));
    EXPECT_EQ(caption, QStringLiteral("Source"));

    const String target = QDir(dir.path()).filePath(QStringLiteral("saved-as.html"));
    answerDialog<QFileDialog>([&] { EXPECT_TRUE(wb->SaveDialog()); },
                              [&](QFileDialog* d) {
                                  EXPECT_EQ(d->windowTitle(), QStringLiteral("Browser - Save Dialog"));
                                  // Qt's own file dialog has a line edit of this name, and filling
                                  // it does what typing a file name does. Where the dialog has no
                                  // such field, the file is selected through the dialog's
                                  // interface instead.
                                  if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                                      name->setText(target);
                                  else
                                      d->selectFile(target);
                                  // accept() is protected in QFileDialog but public in QDialog, so
                                  // the call goes through the base class. It is virtual, so the
                                  // file dialog's own version still runs and takes the name over.
                                  static_cast<QDialog*>(d)->accept();
                              });
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("<p>shown words</p>"));

    // A variable in the page's window shows the reload: it is gone once the document has been read
    // again. Checking the state of loading alone could succeed on the old page.
    js(QStringLiteral("window.kept = 1; true"));
    wb->Refresh2(3);
    EXPECT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js(QStringLiteral("window.kept === undefined")).toBool(); }))
        << "the page was read again";
}
}  // namespace

// ExecWB runs the standard group; QueryStatusWB answers what the engine's page actions say; the
// document window's commands sent by InvokeIEServerCommand reach the window procedure and run.
TEST_F(HostedWBCommandsTest, StandardCommandsTheirStateAndTheServerWindowsCommands)
{
    QVariant out;
    // Without a document not even a known command is supported, and running one gives
    // E_UNEXPECTED. After the load below the same calls give other answers, so these two lines
    // have to come first.
    EXPECT_EQ(wb->QueryStatusWB(OleCmd::Copy), 0u) << "no document";
    EXPECT_EQ(wb->ExecWB(OleCmd::SelectAll, OleCmd::ExecOptDoDefault, {}, out), E_UNEXPECTED);
    load(QStringLiteral("<p id=p>some words</p><script>window.ready = 1;</script>"));
    auto selected = [&] { return js(QStringLiteral("window.getSelection().toString()")).toString(); };

    // Supported and enabled are separate bits: copying is a command the view knows, but with
    // nothing selected there is nothing to copy, so the enabled bit is missing.
    EXPECT_EQ(wb->QueryStatusWB(OleCmd::Copy), OLECMDF_SUPPORTED) << "nothing selected to copy";
    EXPECT_EQ(wb->QueryStatusWB(OleCmd::Stop), OLECMDF_SUPPORTED) << "nothing loading";
    EXPECT_EQ(wb->QueryStatusWB(OleCmd::Refresh), OLECMDF_SUPPORTED | OLECMDF_ENABLED);
    EXPECT_EQ(wb->QueryStatusWB(OleCmd::Print), OLECMDF_SUPPORTED | OLECMDF_ENABLED);
    // An unknown number has no bits set, and running it on a loaded page gives "not supported"
    // instead of the E_UNEXPECTED of a view without a document.
    EXPECT_EQ(wb->QueryStatusWB(999), 0u);
    EXPECT_EQ(wb->ExecWB(999, OleCmd::ExecOptDoDefault, {}, out), OLECMDERR_E_NOTSUPPORTED);

    EXPECT_EQ(wb->ExecWB(OleCmd::SelectAll, OleCmd::ExecOptDoDefault, {}, out), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return selected() == QLatin1String("some words"); }));
    // The state of copying follows the selection with a delay, since the engine reports it after
    // the page has changed; asking once could still meet the old answer.
    EXPECT_TRUE(WaitUntil([&] { return wb->QueryStatusWB(OleCmd::Copy) == (OLECMDF_SUPPORTED | OLECMDF_ENABLED); }))
        << wb->QueryStatusWB(OleCmd::Copy);
    EXPECT_EQ(wb->ExecWB(OleCmd::ClearSelection, OleCmd::ExecOptDoDefault, {}, out), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return selected().isEmpty(); }));

    std::vector<std::pair<UINT, WPARAM>> seen;
    // Looks on without marking the message as handled, so the commands still run. Other messages
    // pass through the same handler and are skipped.
    wb->OnMessage = [&](TObject*, TMessage& m, bool&) {
        if (m.Msg == WM_COMMAND)
            seen.emplace_back(m.Msg, m.WParam);
    };
    wb->InvokeIEServerCommand(31);  // select all
    EXPECT_TRUE(WaitUntil([&] { return selected() == QLatin1String("some words"); }));
    wb->InvokeIEServerCommand(12345);  // no command of the engine: nothing happens
    const std::vector<std::pair<UINT, WPARAM>> commands = {{WM_COMMAND, 31}, {WM_COMMAND, 12345}};
    // Both commands arrived as window messages, in order and once each. The unknown 12345 was
    // delivered as well; it just had no effect.
    EXPECT_EQ(seen, commands);
}

// SearchText selects the first occurrence after iPos characters of the body's text (any case) and
// scrolls it to the top of the view.
TEST_F(HostedWBCommandsTest, SearchTextSelectsAndScrollsToTheNextHit)
{
    // Two tall blocks set the scene: the first puts the second paragraph more than 3000 pixels
    // down, the other leaves enough page below it to scroll it to the very top. Without the latter
    // the page would stop scrolling too early.
    load(QStringLiteral("<body style='margin:0'><p id=a style='margin:0'>one Needle here</p>"
                        "<div style='height:3000px'></div><p id=b>and <b>nee</b>dle there</p>"
                        "<div style='height:3000px'></div><script>window.ready = 1;</script></body>"));
    // Gives the selected text and the id of the paragraph it starts in. The closest paragraph is
    // looked up because the second hit starts inside the <b> element; without a selection only "@"
    // remains.
    auto hit = [&] {
        return js(QStringLiteral("var s = window.getSelection(); s.toString() + '@' + "
                                 "(s.rangeCount ? s.getRangeAt(0).startContainer.parentNode.closest('p').id : '')"))
            .toString();
    };
    auto scrollY = [&] { return js(QStringLiteral("window.scrollY")).toInt(); };
    struct Case {
        int pos;
        bool found;
        const char* selection;
        bool scrolledDown;
    };
    // In "one Needle here" the word starts at index 4, so a start at 4 still finds it, while 5 is
    // past its first letter and leads to the next hit. A negative start counts as the beginning.
    const Case cases[] = {
        {0, true, "Needle@a", false},
        {4, true, "Needle@a", false},   // the hit starts at character 4
        {5, true, "needle@b", true},    // across the text nodes of <b>nee</b>dle
        {-3, true, "Needle@a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        // Puts the page back to its start, and the next line drops the old selection, so no row
        // can pass on what the row before it left behind.
        wb->ScrollToTop();
        js(QStringLiteral("window.getSelection().removeAllRanges(); true"));
        EXPECT_EQ(wb->SearchText(QStringLiteral("NEEDLE"), c.pos), c.found);
        EXPECT_EQ(hit(), QString::fromLatin1(c.selection));
        if (c.scrolledDown) {
            EXPECT_GT(scrollY(), 3000);
            // The paragraph's distance from the top edge of the view. Up to 30 pixels are allowed,
            // because the hit is scrolled to the top and not necessarily the paragraph's own edge.
            EXPECT_LT(js(QStringLiteral("Math.abs(document.getElementById('b').getBoundingClientRect().top)")).toInt(), 30)
                << "the hit is at the top of the view";
        } else {
            EXPECT_LT(scrollY(), 30);
        }
    }
    // Past the last hit: nothing found, the selection stays.
    js(QStringLiteral("window.getSelection().removeAllRanges(); true"));
    // The second hit starts near character 20 of the body's text, so nothing is left after 40. The
    // search does not begin again from the top.
    EXPECT_FALSE(wb->SearchText(QStringLiteral("needle"), 40));
    EXPECT_EQ(hit(), QStringLiteral("@"));
    // An empty word is not found, although a plain text search would match it at any place.
    EXPECT_FALSE(wb->SearchText(QString(), 0));
}

// The view's windows by class name down the chain of first children, a picture as the document
// and the object test of a value.
TEST_F(HostedWBCommandsTest, WindowsByClassNameAPictureDocumentAndObjectValues)
{
    // Asked before a page is loaded: the view's own window is there from the start. The window
    // inside it is looked up after the load, when the focus proxy is known to exist.
    EXPECT_EQ(wb->GetIEWin(QStringLiteral("Shell DocObject View")), wb->View());
    load(QStringLiteral("<p>x</p><script>window.ready = 1;</script>"));
    ASSERT_NE(wb->View()->focusProxy(), nullptr);
    EXPECT_EQ(wb->GetIEWin(QStringLiteral("Internet Explorer_Server")), wb->View()->focusProxy());
    // The static form takes the control as its argument and must find the same window as the
    // member; given no control it answers null, as the last line of this group checks.
    EXPECT_EQ(THostedWB::GetIEHandle(wb, QStringLiteral("Internet Explorer_Server")), wb->View()->focusProxy());
    EXPECT_EQ(wb->GetIEWin(QStringLiteral("internet explorer_server")), nullptr) << "exact case";
    EXPECT_EQ(wb->GetIEWin(QStringLiteral("Shell Embedding")), nullptr) << "only below the component's window";
    EXPECT_EQ(wb->GetIEWin(QStringLiteral("SysListView32")), nullptr);
    EXPECT_EQ(THostedWB::GetIEHandle(nullptr, QStringLiteral("Shell DocObject View")), nullptr);

    TImage image(nullptr);
    // Width and height differ, so a picture that arrived with its sides swapped would not read
    // 37x23.
    QImage picture(37, 23, QImage::Format_RGB32);
    picture.fill(Qt::red);
    image.Picture()->Bitmap()->SetImage(picture);
    EXPECT_EQ(wb->LoadFromImage(&image), S_OK);
    ASSERT_TRUE(WaitUntil([&] {
        return wb->ReadyState() == 4 && js(QStringLiteral("document.images.length === 1 && document.images[0].complete"))
                                            .toBool();
    }));
    // The document itself is the picture, served as a bitmap; it is not an HTML page written
    // around an image.
    EXPECT_EQ(js(QStringLiteral("document.contentType")).toString(), QStringLiteral("image/bmp"));
    EXPECT_EQ(js(QStringLiteral("document.images[0].naturalWidth + 'x' + document.images[0].naturalHeight")).toString(),
              QStringLiteral("37x23"));
    EXPECT_EQ(wb->LoadFromImage(nullptr), E_FAIL);

    QObject object;
    struct Case {
        QVariant value;
        bool isObject;
    };
    // The test goes by the kind of value and not by what it points to: a null object pointer still
    // counts as an object, while an empty variant, a number and even the word "object" do not.
    const Case cases[] = {
        {QVariant::fromValue(&object), true},
        {QVariant::fromValue(static_cast<QObject*>(nullptr)), true},
        {QVariant::fromValue(static_cast<THwb*>(wb)), true},
        {QVariant(9), false},
        {QVariant(QStringLiteral("object")), false},
        {QVariant(), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(THostedWB::VariantIsObject(cases[i].value), cases[i].isObject) << i;
}

// The last visited page goes to the registry store beside the form size; an Internet shortcut
// file gives its address; a desktop shortcut to the page is a desktop entry on the desktop; the
// locale's measurement system is read when the view is loaded.
TEST_F(HostedWBCommandsTest, LastVisitedPageShortcutsAndLocaleMeasure)
{
    // Both the desktop folder and the settings store are looked up through these variables, so the
    // shortcuts and the saved page land in the temporary folder.
    testsupport::ScopedEnv env;
    env.Set("HOME", QDir(dir.path()).filePath(QStringLiteral("home")));
    env.Set("XDG_CONFIG_HOME", QDir(dir.path()).filePath(QStringLiteral("cfg")));
    writeFile(QStringLiteral("cfg/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/Desk\"\n");
    const String oldTitle = Application->Title();
    Application->SetTitle(QStringLiteral("Quillory Test"));
    const TScopeExit restoreTitle([&] { Application->SetTitle(oldTitle); });

    EXPECT_EQ(wb->CreateDesktopShortcut(), String()) << "no page, no shortcut";
    // The title holds a slash and, once the C++ escape is read, a single backslash. Both need care
    // later: neither is kept in the shortcut's file name, and the backslash is special inside the
    // entry.
    const String page = writeFile(QStringLiteral("page one.html"),
                                  "<html><head><title>Blue/Train \\ live</title></head><body>x"
                                  "<script>window.ready = 1;</script></body></html>");
    wb->Navigate(page);
    ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("window.ready === 1").toBool(); }));
    const String url = wb->LocationURL();

    // Last visited page: saved as the current address, read back; a value without a "." is none.
    EXPECT_EQ(wb->GetLastVisitedPage(), String());
    wb->SaveLastVisitedPage();
    EXPECT_EQ(wb->GetLastVisitedPage(), url);
    {
        QFile store(TRegistry::StoreFileName());
        ASSERT_TRUE(store.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(store.readAll()).contains(QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillory Test\\WebPages]")));
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Quillory Test\\WebPages"), false));
        // Writes a value without a dot straight into the store. It is there and readable, yet it
        // has to be answered like no page at all.
        reg.WriteString(QStringLiteral("LastVisitedPage"), QStringLiteral("about:blank"));
    }
    EXPECT_EQ(wb->GetLastVisitedPage(), String());

    // Internet shortcut files.
    struct Shortcut {
        const char* text;
        const char* url;
    };
    // The address counts only inside the section [InternetShortcut]: the second text has a URL
    // line in another section first, and that one must be passed over. Both kinds of line ending
    // are accepted, and a file without the line or without any text gives an empty address.
    const Shortcut shortcuts[] = {
        {"[InternetShortcut]\r\nURL=http://example.org/a?b=c\r\nIconIndex=0\r\n", "http://example.org/a?b=c"},
        {"[Other]\nURL=http://wrong.example/\n[InternetShortcut]\nURL=https://right.example/\n", "https://right.example/"},
        {"[InternetShortcut]\nIconFile=x.ico\n", ""},
        {"", ""},
    };
    for (const Shortcut& c : shortcuts)
        EXPECT_EQ(THostedWB::URLFromFavorites(writeFile(QStringLiteral("s.url"), c.text)), QString::fromUtf8(c.url))
            << c.text;
    EXPECT_EQ(THostedWB::URLFromFavorites(QDir(dir.path()).filePath(QStringLiteral("none.url"))), String());

    // Desktop shortcut: a link entry named after the title (a "/" cannot stand in a file name),
    // a second one beside the first.
    const String first = wb->CreateDesktopShortcut();
    // Slash and backslash each become an underscore, and the blanks stay as they are.
    ASSERT_EQ(first, QDir(dir.path()).filePath(QStringLiteral("home/Desk/Blue_Train _ live.desktop")));
    QFile entry(first);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // Inside the entry the name keeps its slash, since it is not a path there. The backslash is
    // doubled because the desktop entry format uses it to start an escape; the four in this
    // literal are two in the file.
    EXPECT_EQ(QString::fromUtf8(entry.readAll()),
              QStringLiteral("[Desktop Entry]\nType=Link\nName=Blue/Train \\\\ live\nURL=%1\nIcon=text-html\n").arg(url));
    // The name is taken now, so the new file gets a number instead of overwriting the first. The
    // next one, made by the window's command, becomes (3).
    EXPECT_EQ(wb->CreateDesktopShortcut(), QDir(dir.path()).filePath(QStringLiteral("home/Desk/Blue_Train _ live (2).desktop")));
    // The window's command 284 makes one too.
    wb->InvokeIEServerCommand(284);
    EXPECT_TRUE(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("home/Desk/Blue_Train _ live (3).desktop"))));

    // The measurement system of the user's locale, read at Loaded.
    const QLocale oldLocale;
    const TScopeExit restoreLocale([&] { QLocale::setDefault(oldLocale); });
    // The United Kingdom is the telling row: its locale is not reported as plain metric by Qt, yet
    // it has to count as metric here. The language alone cannot decide either, as English leads to
    // both answers.
    const std::pair<QLocale::Language, QLocale::Territory> metric[] = {{QLocale::German, QLocale::Germany},
                                                                        {QLocale::English, QLocale::UnitedKingdom}};
    for (const auto& [language, territory] : metric) {
        QLocale::setDefault(QLocale(language, territory));
        EXPECT_EQ(THostedWB::GetLocaleMeasure(), TMeasure::mMetric) << QLocale().name().toStdString();
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(THostedWB::GetLocaleMeasure(), TMeasure::mUS);
    // The static query follows the locale at once, while the view's own value stays unknown until
    // Loaded() reads it.
    EXPECT_EQ(wb->RuntimeMeasure(), TMeasure::mUnknown);
    wb->Loaded();
    EXPECT_EQ(wb->RuntimeMeasure(), TMeasure::mUS);
}

// The control's events of a load, in their order: the download begins, the navigation completes,
// the document completes, the download completes; the title and the progress (ending at 100 of
// 100) on the way, and a link under the mouse shows its address as the status text.
TEST_F(HostedWBCommandsTest, LoadEventsFollowTheNavigationInTheirOrder)
{
    const String path = writeFile(QStringLiteral("events.html"),
                                   "<html><head><title>Events page</title></head><body style='margin:0'>"
                                   "<a id=a href='target.html' style='display:block;height:60px'>link</a>"
                                   "<script>window.ready = 1;</script></body></html>");
    const String url = QUrl::fromLocalFile(path).toString();
    QStringList order;
    // Starts at values that no progress report would end with, so a missing event shows up as -1
    // and not as a chance match.
    int lastProgress = -1, lastMax = -1;
    String title, status, navigated, completed;
    // The handlers have to be in place before Navigate, because the first event may come during
    // that call.
    wb->OnDownloadBegin = [&](TObject*) { order << QStringLiteral("begin"); };
    wb->OnDownloadComplete = [&](TObject*) { order << QStringLiteral("complete"); };
    wb->OnNavigateComplete2 = [&](TObject*, QObject*, const QVariant& u) {
        order << QStringLiteral("navigated");
        navigated = u.toString();
    };
    wb->OnDocumentComplete = [&](TObject*, QObject*, const QVariant& u) {
        order << QStringLiteral("document");
        completed = u.toString();
    };
    wb->OnTitleChange = [&](TObject*, const String& t) { title = t; };
    wb->OnProgressChange = [&](TObject*, int p, int max) {
        lastProgress = p;
        lastMax = max;
    };
    wb->OnStatusTextChange = [&](TObject*, const String& t) { status = t; };
    wb->Navigate(path);
    ASSERT_TRUE(WaitUntil([&] { return order.contains(QStringLiteral("document")) && js("window.ready === 1").toBool(); }));
    // The download's end may follow the document's completion, so events run a little longer
    // before the order is looked at.
    testsupport::RunEventsFor(200);
    ASSERT_FALSE(order.isEmpty());
    EXPECT_EQ(order.front(), QStringLiteral("begin")) << order.join(',').toStdString();
    // An event that did not come has index -1 and would pass as the earlier one. The comparison of
    // its address below closes that gap, since the address is filled by the same handler.
    EXPECT_LT(order.indexOf(QStringLiteral("navigated")), order.indexOf(QStringLiteral("document")))
        << order.join(',').toStdString();
    EXPECT_TRUE(order.contains(QStringLiteral("complete"))) << order.join(',').toStdString();
    EXPECT_EQ(navigated, url);
    EXPECT_EQ(completed, url);
    EXPECT_EQ(title, QStringLiteral("Events page"));
    EXPECT_EQ(lastProgress, 100);
    EXPECT_EQ(lastMax, 100);
    QWidget* doc = wb->View()->focusProxy();
    ASSERT_NE(doc, nullptr);
    // The page has no margin and the link is a block 60 pixels high, so the point 20, 30 lies on
    // it. The status then shows the full address made from the relative target.html.
    QTest::mouseMove(doc, QPoint(20, 30));
    EXPECT_TRUE(WaitUntil([&] { return status.endsWith(QLatin1String("/target.html")); })) << status.toStdString();
}

// The documents as strings: LoadFromStrings (wrapped in the html and body tags when asked),
// SaveToStrings, DocumentSource and the source lists give the document back; GetCookie the
// document's cookies; Redo does again what Undo took back.
TEST_F(HostedWBCommandsTest, StringsSourceCookieAndRedoReachTheDocument)
{
    ASSERT_EQ(wb->LoadFromStrings({QStringLiteral("<p id=w>wrapped</p>"), QStringLiteral("<script>window.ready = 1;</script>")},
                                  true),
              S_OK);
    ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("window.ready === 1").toBool(); }));
    EXPECT_EQ(js("document.body.getAttribute('bgcolor')").toString(), QStringLiteral("#ffffff"))
        << "the text is wrapped in the html and body tags";
    QStringList saved, html, text;
    EXPECT_EQ(wb->SaveToStrings(saved), S_OK);
    EXPECT_TRUE(saved.join('\n').contains(QLatin1String("<p id=\"w\">wrapped</p>"))) << saved.join('\n').toStdString();
    EXPECT_TRUE(wb->DocumentSource().contains(QLatin1String("<p id=\"w\">wrapped</p>")));
    // The two lists differ in what they hold: the first has the markup, the second the text a
    // reader sees, without a single paragraph tag.
    wb->ViewPageSourceHtmlToStrings(html);
    EXPECT_TRUE(html.join('\n').contains(QLatin1String("<p id=\"w\">wrapped</p>")));
    wb->ViewPageSourceTextToStrings(text);
    EXPECT_TRUE(text.join('\n').contains(QLatin1String("wrapped")));
    EXPECT_FALSE(text.join('\n').contains(QLatin1String("<p")));

    // Without the tags asked for, the text stays as it is (no body colour).
    ASSERT_EQ(wb->LoadFromStrings({QStringLiteral("<p>plain</p><script>window.ready = 2;</script>")}, false), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("window.ready === 2").toBool(); }));
    EXPECT_TRUE(js("document.body.getAttribute('bgcolor') === null").toBool());

    // Cookies belong to a page of a web address.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                // Looks at the bytes without taking them, so a request that comes in pieces stays
                // in the socket until its blank line is there; then it is read as a whole.
                if (!s->peek(s->bytesAvailable()).contains("\r\n\r\n"))
                    return;
                s->readAll();
                // One cookie is set by the page's script and one by the response header, so
                // GetCookie has to bring back both kinds.
                const QByteArray body = "<html><body><input id=f value=''><script>document.cookie = 'flavour=mint';"
                                        "window.ready = 3;</script></body></html>";
                s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nSet-Cookie: served=yes\r\nConnection: close\r\n"
                         "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                s->disconnectFromHost();
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    wb->Navigate(QStringLiteral("http://127.0.0.1:%1/cookies").arg(server.serverPort()));
    ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("window.ready === 3").toBool(); }));
    const String cookies = wb->GetCookie();
    EXPECT_TRUE(cookies.contains(QLatin1String("flavour=mint"))) << cookies.toStdString();
    EXPECT_TRUE(cookies.contains(QLatin1String("served=yes"))) << cookies.toStdString();

    // Typed through the editing command because this goes into the page's undo history; setting
    // the field's value from a script would leave nothing for Undo to take back.
    js("var f = document.getElementById('f'); f.focus(); document.execCommand('insertText', false, 'typed'); true");
    ASSERT_EQ(js("document.getElementById('f').value").toString(), QStringLiteral("typed"));
    ASSERT_TRUE(wb->Undo());
    // The undo has to be seen in the page before Redo is asked for, or the field's text could pass
    // for the redone one without anything having happened.
    EXPECT_TRUE(WaitUntil([&] { return js("document.getElementById('f').value").toString().isEmpty(); }));
    ASSERT_TRUE(wb->Redo());
    EXPECT_TRUE(WaitUntil([&] { return js("document.getElementById('f').value").toString() == QLatin1String("typed"); }))
        << js("document.getElementById('f').value").toString().toStdString();
}

// ZoomPercent sets the page's zoom within the engine's range (25 % to 500 %) and reports the
// engine's answer to OnZoomPercentChange; the same value again changes nothing. The text-size
// range is 0 to 4.
TEST_F(HostedWBCommandsTest, ZoomPercentIsClampedAndReported)
{
    load(QStringLiteral("<html><body><p>zoom</p><script>window.ready = 1;</script></body></html>"));
    std::vector<Cardinal> reported;
    // Collects what the view reports, so each row can compare the number of reports as well as
    // their values.
    wb->OnZoomPercentChange = [&](TObject*, Cardinal percent) {
        reported.push_back(percent);
        return S_OK;
    };
    struct Case {
        int asked;
        int kept;
        std::vector<Cardinal> reported;
    };
    // The rows build on each other: the second 150 finds the zoom already there and must report
    // nothing. 1000 is cut to 500 and 5 is raised to 25, and the report carries the value kept,
    // not the one asked for.
    const Case cases[] = {{150, 150, {150}}, {150, 150, {}}, {1000, 500, {500}}, {5, 25, {25}}, {100, 100, {100}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        reported.clear();
        wb->SetZoomPercent(c.asked);
        EXPECT_EQ(wb->ZoomPercent(), c.kept);
        EXPECT_EQ(reported, c.reported);
        // The engine counts in factors, so 150 percent has to show as 1.5. This checks that the
        // zoom reached the page and was not just remembered by the control.
        EXPECT_DOUBLE_EQ(wb->View()->zoomFactor(), c.kept / 100.0);
    }
    EXPECT_EQ(wb->ZoomRangeLow(), 0);
    EXPECT_EQ(wb->ZoomRangeHigh(), 4);
}

// SetFocusToBody gives the page's body the focus; SetFocusToParent makes the view fill its parent
// from the top left corner and gives the parent the focus.
TEST_F(HostedWBCommandsTest, FocusGoesToTheBodyOrToTheParent)
{
    // The tabindex makes the body an element that can take the focus. The input is there to hold
    // the focus first, so the move to the body can be seen.
    load(QStringLiteral("<html><body tabindex=0><input id=f><script>window.ready = 1;</script></body></html>"));
    win.activateWindow();
    js("document.getElementById('f').focus(); true");
    ASSERT_TRUE(WaitUntil([&] { return js("document.activeElement.id").toString() == QLatin1String("f"); }));
    wb->SetFocusToBody();
    EXPECT_TRUE(WaitUntil([&] { return js("document.activeElement === document.body").toBool(); }))
        << js("document.activeElement.tagName").toString().toStdString();

    QWidget parent;
    // A plain widget does not take the focus by itself; without this policy the last check could
    // not succeed.
    parent.setFocusPolicy(Qt::StrongFocus);
    parent.resize(240, 130);
    auto* view = new THostedWB(nullptr);
    // Declared after the parent widget, so the view is deleted while its parent still exists; the
    // parent then has no child of it left to destroy a second time.
    const TScopeExit freeView([&] { delete view; });
    view->Handle()->setParent(&parent);
    // Placed away from the corner and smaller than the parent, so that filling the parent changes
    // all four numbers.
    view->SetBounds(10, 20, 50, 40);
    parent.show();
    parent.activateWindow();
    view->Handle()->setFocus();
    view->SetFocusToParent();
    EXPECT_EQ(view->Handle()->geometry(), QRect(0, 0, 240, 130));
    EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == &parent; }));
}

// GoHome and AssignEmptyDocument leave the page for an empty document; AssignEmptyDocument(true)
// returns only once that document is complete.
TEST_F(HostedWBCommandsTest, HomeAndTheEmptyDocumentLeaveThePage)
{
    struct Case { const char* Name; std::function<void()> Go; bool ArrivedOnReturn; };
    // The flag marks the call that has to be finished when it returns. The two others may arrive
    // later and are given time.
    const Case cases[] = {
        {"GoHome", [&] { wb->GoHome(); }, false},
        {"AssignEmptyDocument(false)", [&] { wb->AssignEmptyDocument(false); }, false},
        {"AssignEmptyDocument(true)", [&] { wb->AssignEmptyDocument(true); }, true},
    };
    for (const Case& c : cases) {
        load(QStringLiteral("<p>a page</p><script>window.ready = 1;</script>"));
        // Checks the start of the row: if the view already stood on the empty document, the calls
        // would have nothing to do and would pass.
        ASSERT_NE(wb->LocationURL(), QStringLiteral("about:blank")) << c.Name;
        c.Go();
        // The address alone can change before the document does, so the loading state and an empty
        // body are asked for too.
        auto arrived = [&] {
            return wb->LocationURL() == QLatin1String("about:blank") && wb->ReadyState() == 4
                && js("document.body ? document.body.innerHTML : ''").toString().isEmpty();
        };
        if (c.ArrivedOnReturn)
            EXPECT_EQ(wb->LocationURL().toStdString(), "about:blank") << c.Name;
        else
            EXPECT_TRUE(WaitUntil(arrived)) << c.Name << ": " << wb->LocationURL().toStdString();
        // Asked without waiting. For AssignEmptyDocument(true) this is the real check, since no
        // events were allowed to run in between by a wait of the test.
        EXPECT_TRUE(arrived()) << c.Name;
    }
}

// Navigation variants and page queries: GoWithQueryDetails posts the form body with its type;
// NavigateWait with a time-out returns with the page loaded; GoAboutBlank with the blank page;
// AddHtmlToAboutBlank shows the text; QueryCommandValue (of an edited document), GetWordAtCursor and ScrollToID read and
// move the page.
TEST_F(HostedWBCommandsTest, NavigationVariantsAndPageQueries)
{
    QByteArray request;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            // A request may come in several pieces, so each connection collects its own bytes. The
            // buffer lives on the heap because the slots use it long after this loop has moved on;
            // the slot for the closed connection deletes it.
            auto* got = new QByteArray;
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, got, &request] {
                *got += s->readAll();
                // The header ends with an empty line. Until that is there the length of the body
                // is not known, so the slot returns and waits for more.
                const int end = got->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const int at = got->toLower().indexOf("content-length:");
                // Cuts the number out of the header: 15 is the length of "content-length:", and
                // the cut goes to the end of that line. For "Content-Length: 29" this gives 29. A
                // request without that line, such as a GET, has no body and counts as 0.
                const int length = at < 0 ? 0 : got->mid(at + 15, got->indexOf("\r\n", at) - at - 15).trimmed().toInt();
                // Header, the 4 bytes of the empty line and the body must all have arrived;
                // answering earlier would record a form without its data.
                if (got->size() < end + 4 + length)
                    return;
                // A browser may ask for the site's icon on its own. Such a request is answered but
                // not recorded, or it would replace the one the test wants to look at.
                if (!got->startsWith("GET /favicon"))
                    request = *got;
                const QByteArray body = "<html><body><p id=p>served</p><script>window.ready = 1;</script></body></html>";
                s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n\r\n" + body);
                s->disconnectFromHost();
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, [s, got] {
                delete got;
                s->deleteLater();
            });
        }
    });
    const String base = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    wb->GoWithQueryDetails(base + QStringLiteral("/form"), QStringLiteral("?x=1"));
    ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("window.ready === 1").toBool(); }));
    EXPECT_TRUE(request.startsWith("POST /form?x=1 HTTP/1.1")) << request.toStdString();
    EXPECT_TRUE(request.toLower().contains("content-type: application/x-www-form-urlencoded")) << request.toStdString();
    // The body has to follow the empty line directly and end the request, so nothing may come
    // before or after it. It is 29 bytes long with its line break.
    EXPECT_TRUE(request.endsWith("\r\n\r\nversion=current&name=myname\r\n")) << request.toStdString();

    EXPECT_TRUE(wb->NavigateWait(base + QStringLiteral("/wait"), 30000));
    // Asked at once, without a wait, because NavigateWait promises a loaded page when it returns
    // true. The same holds for GoAboutBlank below.
    EXPECT_EQ(wb->ReadyState(), 4);
    EXPECT_TRUE(request.startsWith("GET /wait ")) << request.toStdString();
    wb->GoAboutBlank();
    EXPECT_EQ(wb->LocationURL(), QStringLiteral("about:blank"));
    EXPECT_EQ(wb->ReadyState(), 4);
    EXPECT_TRUE(wb->AddHtmlToAboutBlank(QStringLiteral("<p id=t>added</p><script>window.ready = 2;</script>")));
    ASSERT_TRUE(WaitUntil([&] { return wb->ReadyState() == 4 && js("window.ready === 2").toBool(); }));
    EXPECT_EQ(js("document.getElementById('t').textContent").toString(), QStringLiteral("added"));

    load(QStringLiteral("<html><body style='margin:0;font:20px monospace'><b id=b>bold</b> plainword"
                        "<div style='height:3000px'></div><p id=42>far</p><script>window.ready = 1;</script></body></html>"));
    // The state of a command can be asked for in an edited document, so the page is made editable
    // for this one question and the bold text is selected.
    js("document.designMode = 'on'; var r = document.createRange(); r.selectNodeContents(document.getElementById('b'));"
       "getSelection().removeAllRanges(); getSelection().addRange(r); true");
    EXPECT_EQ(wb->QueryCommandValue(QStringLiteral("bold")).toString(), QStringLiteral("true"));
    js("document.designMode = 'off'; true");
    // Measures where to point instead of guessing at font widths. The text after the bold word is
    // " plainword", so characters 3 to 4 enclose the letter "a"; one pixel right of its left edge
    // lies inside the word.
    const int x = js("(function(){var r=document.createRange();var t=document.getElementById('b').nextSibling;"
                     "r.setStart(t,3);r.setEnd(t,4);return Math.round(r.getBoundingClientRect().left)+1;})()")
                      .toInt();
    // The point is in the middle of the word, and the whole word is expected, without the blank
    // before it. The height 10 falls into the first line, which is set in 20 pixel type with no
    // margin above.
    EXPECT_EQ(wb->GetWordAtCursor(x, 10), QStringLiteral("plainword"));
    EXPECT_EQ(js("window.scrollY").toInt(), 0);
    wb->ScrollToID(42);
    // The target lies below a block of 3000 pixels, so a scroll of more than 2000 can only come
    // from moving to it.
    EXPECT_TRUE(WaitUntil([&] { return js("window.scrollY").toInt() > 2000; })) << js("window.scrollY").toInt();
}

// PasteSpecial pastes the clipboard's text in the style of the place it goes to (a picture of
// bold HTML arrives as plain text), where Paste keeps the HTML.
TEST_F(HostedWBCommandsTest, PasteSpecialPastesPlainTextWherePasteKeepsTheMarkup)
{
    load(QStringLiteral("<html><body><div id=e contenteditable></div><script>window.ready = 1;</script></body></html>"));
    // Offers the same word twice, as HTML and as plain text, so both kinds of paste find something
    // and the form they choose shows in the page. The clipboard takes the object over, so it is
    // not deleted here.
    auto* data = new QMimeData;
    data->setHtml(QStringLiteral("<b>strong</b>"));
    data->setText(QStringLiteral("strong"));
    QGuiApplication::clipboard()->setMimeData(data);
    struct Case {
        bool special;
        bool bold;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.special ? "PasteSpecial" : "Paste");
        // Empties the field for each row, so bold text left by Paste cannot be taken for the
        // result of PasteSpecial.
        js("var e = document.getElementById('e'); e.innerHTML = ''; e.focus(); true");
        ASSERT_TRUE(c.special ? wb->PasteSpecial() : wb->Paste());
        // The words are the same in both rows, so this wait only tells that the paste has arrived;
        // the presence of the bold element then tells the two apart.
        ASSERT_TRUE(WaitUntil([&] { return js("document.getElementById('e').textContent").toString() == QLatin1String("strong"); }))
            << js("document.getElementById('e').innerHTML").toString().toStdString();
        EXPECT_EQ(js("document.getElementById('e').querySelector('b') !== null").toBool(), c.bold)
            << js("document.getElementById('e').innerHTML").toString().toStdString();
    }
}
