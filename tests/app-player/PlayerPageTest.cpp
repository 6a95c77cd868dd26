// The real movie page in a real browser view (offscreen): texts arrive as data and show as text,
// the page's buttons reach OnFSCommand, and a demo MP3 resolved by the frame really plays.
#include "app/uPlayerFrame.h"
#include "Components/browser/MediaStream.h"
#include "Components/browser/ShockwaveFlash.h"
#include "app/PreviewStream.h"
#include "support/DemoService.h"
#include "support/Wait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMap>
#include <QTest>
#include <QVariantMap>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Checks a movie page in both directions: variables set from C++ must show up in what the page
// reports about itself, and clicks or playback changes in the page must come back as events. The
// page answers asynchronously, so a step is followed by a wait with a limit in milliseconds, and
// values are compared once that wait has succeeded. The event handlers are connected before the
// page can raise anything. The simpler tests drive the movie control directly. The playing ones go
// through a player frame whose settings point at a local demo service, so one preview passes
// through resolving, converting and playing. Two table tests cover the URL parsers alone.
QString programPath()
{
    // The page as shipped: res/res/player.dat of the sources is res/player.dat of the program.
    return QDir(QString::fromUtf8(QUILLORY_SOURCE_DIR)).absoluteFilePath(QStringLiteral("res")) + u'/';
}

// Runs PlayerState() in the page and turns the returned object into a map. A key that is not there
// reads as an empty string, 0 or false, so a check for "empty" or "no error" means something only
// after a wait has shown that the page answers.
QVariantMap playerState(TShockwaveFlash* movie)
{
    return movie->EvaluateScript(QStringLiteral("PlayerState()")).toMap();
}

// Gives the control a visible window to live in. Declare it before the movie or frame it hosts:
// locals and members are destroyed in reverse order, and a QWidget deletes the children it still
// has, so a host that went first would take the control's widget away from its living owner.
struct Shown {
    // Shown after the control's window joined it (a widget that changes parent is hidden).
    void show(QWidget* child)
    {
        child->setParent(&host);
        child->move(0, 0);
        // Larger than the 800x70 movie, which leaves a strip below it; the focus test puts its
        // edit box there, at y 72 with height 8, ending exactly at 80.
        host.resize(820, 80);
        host.show();
    }
    QWidget host;
};

TEST(PlayerPage, TextsArriveAsDataAndShowAsText)
{
    Shown shown;
    TShockwaveFlash movie;
    movie.SetBounds(0, 0, 800, 70);
    shown.show(movie.Handle());
    movie.SetMovie(programPath() + QStringLiteral("res/player.dat"));
    // Set before the page exists: kept and set in order once it has loaded.
    movie.SetVariable(QStringLiteral("callbackvar"), QStringLiteral("Title,first"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return movie.MovieReady(); }, 20000));

    // Each text breaks a different careless way of passing it on: plus and percent change under
    // URL decoding, tags turn into elements, quotes and backslashes end a script string, and line
    // breaks, %41 or &amp; would be decoded or cut. The last has characters outside Latin-1 and
    // one that needs a surrogate pair in a QString.
    const QString titles[] = {
        QStringLiteral("AC+DC 100%"),
        QStringLiteral("<b>bold</b> <img src=x onerror=\"document.title='owned'\">"),
        QStringLiteral("quote \" apostrophe ' backslash \\ end"),
        QStringLiteral("line\nbreak\u2028sep </script> %41 &amp;"),
        QStringLiteral("\u6708\u4eae\u4ee3\u8868\u6211\u7684\u5fc3 \U0001F3B5"),
    };
    for (const QString& t : titles) {
        movie.SetVariable(QStringLiteral("callbackvar"), QStringLiteral("Title,") + t);
        // Compares the whole text, so the wait ends only when this title has replaced the one
        // before it, unchanged in every character.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return playerState(&movie).value("title").toString() == t; }, 5000))
            << t.toStdString() << " shows as " << playerState(&movie).value("title").toString().toStdString();
        // Counts the elements inside the title. With the markup shown as plain text there are
        // none; the bold tag alone would make it 1.
        EXPECT_EQ(movie.EvaluateScript(QStringLiteral("document.querySelectorAll('#title *').length")).toInt(), 0);
        // The onerror handler in the second text would set this title if the image tag ever became
        // a real element.
        EXPECT_NE(movie.EvaluateScript(QStringLiteral("document.title")).toString(), QStringLiteral("owned"));
    }
    // Another variable name is not the command variable.
    movie.SetVariable(QStringLiteral("other"), QStringLiteral("Title,no"));
    // Sent after the foreign variable as a marker: once its effect, a state that is not empty, is
    // visible, the earlier call has had its turn as well. Checking the title straight away could
    // pass merely because nothing had arrived yet.
    movie.SetVariable(QStringLiteral("callbackvar"), QStringLiteral("Wait,"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !playerState(&movie).value("state").toString().isEmpty(); }, 5000));
    EXPECT_EQ(playerState(&movie).value("title").toString(), titles[4]);
}

// Clicks six buttons at once and compares what arrives as "command/args". The args may be empty,
// which is why the download list is expected as "DOWNLOADLIST/" with nothing after the slash.
TEST(PlayerPage, ButtonsSendTheirCommands)
{
    Shown shown;
    TShockwaveFlash movie;
    movie.SetBounds(0, 0, 800, 70);
    shown.show(movie.Handle());
    QStringList commands;
    movie.OnFSCommand = [&commands](TObject*, const String& command, const String& args) {
        commands << command + u'/' + args;
    };
    movie.SetMovie(programPath() + QStringLiteral("res/player.dat"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return movie.MovieReady(); }, 20000));
    movie.SetVariable(QStringLiteral("callbackvar"), QStringLiteral("RepeatMode,2"));
    movie.SetVariable(QStringLiteral("callbackvar"), QStringLiteral("Title,Song"));
    // The repeat button's command depends on the mode the page holds, so the mode must have
    // arrived before the click: with 2 set, the button asks for REPEATMODE/3.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return playerState(&movie).value("repeatMode").toInt() == 2; }, 5000));

    // All in one script: each command travels on its own, none replaces another.
    movie.ExecScript(QStringLiteral("['play','next','prev','repeat','download','list'].forEach("
                                    "function(id){document.getElementById(id).click();});"));
    const QStringList expected{"PLAY/PLAYNOW", "PLAY/NEXT", "PLAY/PREV", "REPEATMODE/3", "DOWNLOAD/CURRENT", "DOWNLOADLIST/"};
    ASSERT_TRUE(testsupport::WaitUntil([&] { return commands.size() >= expected.size(); }, 10000)) << commands.join(' ').toStdString();
    // Both lists are sorted because the order of arrival is not part of the check. Equal sorted
    // lists still mean that each command came exactly once, since a duplicate or a stray one makes
    // them differ.
    QStringList sorted = commands, want = expected;
    sorted.sort();
    want.sort();
    EXPECT_EQ(sorted, want);
    // The movie page is still there: command navigations never replace it.
    EXPECT_EQ(playerState(&movie).value("title").toString(), QStringLiteral("Song"));
}

// A movie never took the keyboard: the player loading (at start, or a command's frame) while the
// user types into the keyword box must leave the keys with the box.
TEST(PlayerPage, LoadingTheMovieLeavesTheFocusWhereItIs)
{
    Shown shown;
    // The host owns the box as its Qt parent and deletes it, so no delete is needed here.
    auto* edit = new QLineEdit(&shown.host);
    edit->setGeometry(0, 72, 200, 8);
    TShockwaveFlash movie;
    movie.SetBounds(0, 0, 800, 70);
    shown.show(movie.Handle());
    // A widget has the focus only while its window is the active one, so without this the wait
    // below could not succeed.
    shown.host.activateWindow();
    edit->setFocus();
    // Settles the starting point before any page loads; otherwise the last check could not tell a
    // focus that was taken from one that was never there.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return edit->hasFocus(); }, 5000));
    QStringList commands;
    movie.OnFSCommand = [&commands](TObject*, const String& command, const String&) { commands << command; };
    movie.SetMovie(programPath() + QStringLiteral("res/player.dat"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return movie.MovieReady(); }, 20000));
    // A command travels as a frame's navigation; once it arrived, the loads are all behind us.
    movie.ExecScript(QStringLiteral("document.getElementById('list').click();"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !commands.isEmpty(); }, 10000));
    // A second load, this time replacing the page, must leave the focus alone too.
    movie.Navigate(QStringLiteral("about:blank"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return movie.ReadyState() == 4; }, 10000));
    EXPECT_TRUE(edit->hasFocus()) << "the focus went to "
                                  << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nobody");
}

// Needs no page, as the parser is static. The third case shows the order of its work: "A%26B"
// comes out as the single command "A&B", so the parts are split at the ampersand first and decoded
// afterwards. Scheme and name match in either case, and a URL of another kind gives false with
// both outputs empty.
TEST(PlayerPage, ParsesOnlyItsCommandChannel)
{
    struct Case {
        const char* url;
        bool ours;
        const char* command;
        const char* args;
    };
    const Case cases[] = {
        {"xqv:FSCommand?command=PLAY&args=NEXT", true, "PLAY", "NEXT"},
        {"XQV:fscommand?command=DOWNLOADLIST&args=", true, "DOWNLOADLIST", ""},
        {"xqv:FSCommand?command=A%26B&args=%E6%9C%88%2B", true, "A&B", "\xe6\x9c\x88+"},
        {"xqv:ACTION=Play&PID=1", false, "", ""},
        {"file:///tmp/x.html", false, "", ""},
    };
    for (const Case& c : cases) {
        // New strings for each case, so that an output left unset reads as empty and not as the
        // previous case's value.
        String command, args;
        EXPECT_EQ(TShockwaveFlash::ParseFSCommandURL(QString::fromUtf8(c.url), command, args), c.ours) << c.url;
        EXPECT_EQ(command, QString::fromUtf8(c.command)) << c.url;
        EXPECT_EQ(args, QString::fromUtf8(c.args)) << c.url;
    }
}

TEST(PlayerPage, PlaysAResolvedDemoMp3)
{
    DemoService service;
    ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
    QMap<QString, QString> settings;
    for (const auto& kv : DemoService::shippedSettings())
        settings.insert(kv.first.toLower(), kv.second);
    // Inserted second on purpose: QMap replaces the value of an existing key, so the running
    // service's ports win over the shipped settings. Keys are lowered here and again in the
    // lookup, which makes the names independent of case.
    for (const auto& kv : service.portSettings())
        settings.insert(kv.first.toLower(), kv.second);

    Shown shown;
    // The frame gets a pointer to this record, and its handlers refer to the settings and boxes,
    // so all of them are declared before the frame and outlive it.
    TCurrentInfo current;
    current.PID = -1;
    TPlayerFrameSeams seams;
    seams.ProgramPath = programPath();
    QStringList boxes;
    seams.ShowMessage = [&boxes](const String& text) { boxes << text; };
    seams.SettingLookup = [&settings](const String& name) { return settings.value(name.toLower()); };
    TfrmPlayerFrame frame(nullptr, &current, seams);
    frame.SetBounds(0, 0, 800, 70);
    shown.show(frame.Handle());
    EXPECT_TRUE(boxes.isEmpty());
    TShockwaveFlash* movie = frame.FlashPlayer();

    TUrlInfo info;
    info.Action = UA_PLAY;
    info.Id = QStringLiteral("pvmp3");
    info.Title = QStringLiteral("Preview Tune (MP3) AC+DC 100%");
    current.URLInfo = info;
    frame.PreviewMedia(info);

    // Two independent things have to happen, in whichever order: the page loads, and the resolver
    // fills in the stream's address.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return movie->MovieReady() && !current.FlvURL.isEmpty(); }, 30000));
    // Playing: the position moves on.
    double first = -1;
    // The lambda stores each polled position in first, so after the wait it holds the one that met
    // the condition. The next wait measures from there: with 0.3 found here, it needs more than
    // 0.8.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            const QVariantMap s = playerState(movie);
            first = s.value("currentTime").toDouble();
            return first > 0.2 && !s.value("paused").toBool();
        },
        30000))
        << "state: " << QString::fromUtf8(QJsonDocument::fromVariant(playerState(movie)).toJson()).toStdString();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return playerState(movie).value("currentTime").toDouble() > first + 0.5; }, 10000));
    const QVariantMap s = playerState(movie);
    EXPECT_EQ(s.value("title").toString(), info.Title);
    // Every stream reaches the page through the converter, MP3 too.
    EXPECT_TRUE(s.value("src").toString().startsWith(QStringLiteral("qvmedia:"))) << s.value("src").toString().toStdString();
    EXPECT_TRUE(current.FlvURL.contains(QStringLiteral("pvmp3"))) << current.FlvURL.toStdString();
    EXPECT_EQ(s.value("error").toInt(), 0);
    EXPECT_FALSE(service.log(QStringLiteral("/get_video")).isEmpty());

    // The page is painted: the blue play button left, the dark bar behind it.
    QImage shot;
    // Looks at every second pixel of every second row in the left 140 columns. The tolerance of 12
    // per channel allows for smoothing and colour conversion: red 0x25 is 37, so 25 to 49 passes.
    auto hasBlue = [](const QImage& img) {
        for (int y = 0; y < img.height(); y += 2)
            for (int x = 0; x < qMin(img.width(), 140); x += 2) {
                const QColor c = img.pixelColor(x, y);
                if (qAbs(c.red() - 0x25) <= 12 && qAbs(c.green() - 0x63) <= 12 && qAbs(c.blue() - 0xeb) <= 12)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            shot = movie->View()->grab().toImage();
            // The width is tested first, so the pixel at x 400 is read only from an image that is
            // wide enough.
            return shot.width() >= 800 && hasBlue(shot) && shot.pixelColor(400, 2).lightness() < 80;
        },
        10000))
        << "view " << shot.width() << "x" << shot.height() << ", top " << shot.pixelColor(400, 2).name().toStdString()
        << (shot.save(QDir::temp().filePath(QStringLiteral("player-shot-failed.png"))) ? " (saved)" : "");
    // Picture for the documentation, when asked for (a second later, so the progress shows).
    if (const QString out = qEnvironmentVariable("QUILLORY_PLAYER_SHOT"); !out.isEmpty()) {
        QTest::qWait(1500);
        EXPECT_TRUE(movie->View()->grab().toImage().save(out)) << out.toStdString();
    }

    frame.Stop();
    // The old source has to be gone before the next preview starts, or the position of the first
    // tune could be taken for that of the second.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return playerState(movie).value("src").toString().isEmpty(); }, 5000));

    // The next preview in the same movie: the WAV media plays as well.
    info.Id = QStringLiteral("pvwav");
    info.Title = QStringLiteral("Preview Tune (WAV)");
    current.URLInfo = info;
    frame.PreviewMedia(info);
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            const QVariantMap w = playerState(movie);
            return current.FlvURL.contains(QStringLiteral("pvwav")) && w.value("currentTime").toDouble() > 0.5;
        },
        30000))
        << QString::fromUtf8(QJsonDocument::fromVariant(playerState(movie)).toJson()).toStdString();
    EXPECT_EQ(playerState(movie).value("title").toString(), QStringLiteral("Preview Tune (WAV)"));
}

// A frame on the shipped movie that resolves against a demo service, as the main window has it.
struct DemoFrame {
    // Copies the service's settings into its own map, port settings last so that they override.
    // The handlers capture this, so the object has to stay where it was built. OnPlayState is
    // connected before the frame is shown and before a preview can start, so no state is missed.
    explicit DemoFrame(DemoService& service)
    {
        for (const auto& kv : DemoService::shippedSettings())
            settings.insert(kv.first.toLower(), kv.second);
        for (const auto& kv : service.portSettings())
            settings.insert(kv.first.toLower(), kv.second);
        current.PID = -1;
        TPlayerFrameSeams seams;
        seams.ProgramPath = programPath();
        seams.ShowMessage = [this](const String& text) { boxes << text; };
        seams.SettingLookup = [this](const String& name) { return settings.value(name.toLower()); };
        frame = std::make_unique<TfrmPlayerFrame>(nullptr, &current, seams);
        frame->SetBounds(0, 0, 800, 70);
        frame->OnPlayState = [this](TObject*, const String& state) { states << state; };
        shown.show(frame->Handle());
    }
    // Starts from a new TUrlInfo each time, so nothing of an earlier preview remains in it, and
    // puts the same values into the shared record before the frame is told to play. The seconds
    // are the listed length, not one measured from the stream.
    void preview(const QString& id, const QString& title, int seconds)
    {
        TUrlInfo info;
        info.Action = UA_PLAY;
        info.Id = id;
        info.Title = title;
        info.Long = seconds;
        current.URLInfo = info;
        frame->PreviewMedia(info);
    }
    QVariantMap state() const { return playerState(frame->FlashPlayer()); }
    std::string dump() const { return QString::fromUtf8(QJsonDocument::fromVariant(state()).toJson()).toStdString(); }

    QMap<QString, QString> settings;
    TCurrentInfo current;
    QStringList boxes;
    QStringList states;
    Shown shown;
    // Last member, hence destroyed first: it uses the record, the lists and the host window above.
    std::unique_ptr<TfrmPlayerFrame> frame;
};

TEST(PlayerPage, PlaysADemoFlvConvertedWhileItPlays)
{
    DemoService service;
    ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
    DemoFrame demo(service);
    // The demo's usual result: FLV with AAC sound, which the browser engine cannot play itself.
    demo.preview(QStringLiteral("abc123"), QStringLiteral("Band & Co - Song"), 5);
    double first = -1;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            const QVariantMap s = demo.state();
            first = s.value("currentTime").toDouble();
            return first > 0.2 && !s.value("paused").toBool();
        },
        30000))
        << demo.dump();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return demo.state().value("currentTime").toDouble() > first + 0.5; }, 10000))
        << demo.dump();
    const QVariantMap s = demo.state();
    EXPECT_TRUE(s.value("src").toString().startsWith(QStringLiteral("qvmedia:"))) << demo.dump();
    EXPECT_EQ(s.value("error").toInt(), 0);
    EXPECT_EQ(demo.current.FlvURL.contains(QStringLiteral("abc123")), true) << demo.current.FlvURL.toStdString();
    // An assertion that ends the test, because the stream is dereferenced further down to get its
    // path.
    ASSERT_NE(demo.frame->PreviewStream(), nullptr);
    // The page shows a length from the start (the listed one while the stream converts).
    const QString time = demo.frame->FlashPlayer()->EvaluateScript(QStringLiteral("document.getElementById('time').textContent")).toString();
    // The 5 passed to preview() comes back as "0:05" after the slash; the part before it is the
    // moving position and is left out of the comparison.
    EXPECT_TRUE(time.endsWith(QStringLiteral("/ 0:05"))) << time.toStdString();
    EXPECT_TRUE(demo.states.contains(QStringLiteral("playing"))) << demo.states.join(' ').toStdString();

    if (const QString out = qEnvironmentVariable("QUILLORY_PLAYER_FLV_SHOT"); !out.isEmpty()) {
        EXPECT_TRUE(testsupport::WaitUntil([&] { return demo.state().value("currentTime").toDouble() > 2.0; }, 10000));
        EXPECT_TRUE(demo.frame->FlashPlayer()->View()->grab().toImage().save(out)) << out.toStdString();
    }

    // Paused in the page: the program hears it (the marker stops moving).
    demo.frame->FlashPlayer()->ExecScript(QStringLiteral("document.getElementById('play').click();"));
    // The same button that starts playing pauses it while it plays. The list is tested for being
    // empty first, since last() must not be called on an empty list.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !demo.states.isEmpty() && demo.states.last() == QLatin1String("paused"); }, 10000))
        << demo.states.join(' ').toStdString();

    // The next preview drops this one: its conversion ends and its file goes.
    const String path = demo.frame->PreviewStream()->Output()->Path();
    // The path was read just before, because Stop() gives up the stream and PreviewStream() is
    // null from then on.
    demo.frame->Stop();
    EXPECT_EQ(demo.frame->PreviewStream(), nullptr);
    // The stream object is gone at once, but its file may take a little longer, so its removal is
    // waited for.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !QFile::exists(path); }, 30000)) << path.toStdString();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return demo.state().value("src").toString().isEmpty(); }, 5000));
}

// Proves the replay by the position alone: it must first pass 2.0 of the 3 seconds and later be
// found between 0.2 and 1.5. As playing only moves forward, that takes a jump back to the start,
// and the lower bound shows that it runs again and was not just reset to 0.
TEST(PlayerPage, RepeatOneReplaysAConvertedStream)
{
    DemoService service;
    ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
    DemoFrame demo(service);
    demo.frame->SetRepeatMode(2);
    demo.preview(QStringLiteral("cut3"), QStringLiteral("Cut Three"), 3);
    // Near the end, then at the start again and playing: the converted stream was played twice.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return demo.state().value("currentTime").toDouble() > 2.0; }, 30000)) << demo.dump();
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            const QVariantMap s = demo.state();
            return s.value("currentTime").toDouble() > 0.2 && s.value("currentTime").toDouble() < 1.5 &&
                   !s.value("paused").toBool();
        },
        20000))
        << demo.dump();
    EXPECT_EQ(demo.state().value("error").toInt(), 0);
    EXPECT_FALSE(demo.states.contains(QStringLiteral("failed")));
}

TEST(PlayerPage, APreviewThatCannotPlaySaysSo)
{
    DemoService service;
    ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
    DemoFrame demo(service);
    struct Case {
        const char* id;
        const char* what;
    };
    // No id: the resolver reports a bad response; e404: the stream it names is not there.
    for (const Case c : {Case{"", "resolution fails"}, Case{"e404", "the stream cannot be converted"}}) {
        // Without this, the "failed" of the first case would satisfy the check for the second.
        demo.states.clear();
        demo.preview(QString::fromLatin1(c.id), QStringLiteral("Fault"), 5);
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return demo.state().value("state").toString() == QLatin1String("Cannot play this stream"); }, 30000))
            << c.what << ": " << demo.dump();
        // The text in the page and the event to the program travel separately, so seeing one does
        // not mean that the other has arrived.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return demo.states.contains(QStringLiteral("failed")); }, 10000))
            << c.what << ": " << demo.states.join(' ').toStdString();
        EXPECT_FALSE(demo.states.contains(QStringLiteral("playing"))) << c.what;
        // No waiting bar left running.
        EXPECT_FALSE(demo.frame->FlashPlayer()->EvaluateScript(QStringLiteral("document.body.classList.contains('waiting')")).toBool())
            << c.what;
    }
}

// The channel and its word are judged separately. "%3Cb%3E" is still a URL of this channel, so the
// result is true, but the decoded "<b>" is not a known state and the output stays empty. A command
// URL is refused altogether.
TEST(PlayerPage, ParsesItsStateChannel)
{
    struct Case {
        const char* url;
        bool ours;
        const char* state;
    };
    const Case cases[] = {
        {"xqv:PlayerState?state=playing", true, "playing"},
        {"XQV:playerstate?state=paused", true, "paused"},
        {"xqv:PlayerState?state=failed", true, "failed"},
        {"xqv:PlayerState?state=stopped", true, "stopped"},
        {"xqv:PlayerState?state=%3Cb%3E", true, ""},
        {"xqv:FSCommand?command=PLAY&args=NEXT", false, ""},
    };
    for (const Case& c : cases) {
        String state;
        EXPECT_EQ(TShockwaveFlash::ParsePlayStateURL(QString::fromUtf8(c.url), state), c.ours) << c.url;
        EXPECT_EQ(state, QString::fromUtf8(c.state)) << c.url;
    }
}

}  // namespace
