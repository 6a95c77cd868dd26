// The preview player's frame with a fake movie: the command table, the 100 ms command window, the
// record a preview routes, the movie file check, the resolver settings and the status line.
#include "app/uPlayerFrame.h"
#include "Components/browser/ShockwaveFlash.h"
#include "Components/skin/spMessages.h"
#include "downloads/YoutubeFLVGet.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/rtl/Strings.h"
#include "support/DemoService.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString kVar = QStringLiteral("callbackvar");

// Records what the frame tells the movie instead of showing a page.
class FakeMovie : public TShockwaveFlash {
public:
    using TShockwaveFlash::TShockwaveFlash;
    // Only the path is stored, so Movie() can be checked without loading anything.
    void SetMovie(const String& v) override { FMovie = v; }
    // A value sent to callbackvar is stored bare. Any other variable keeps its name in front, so a
    // message sent to the wrong variable makes the comparisons of Vars fail.
    void SetVariable(const String& name, const String& value) override
    {
        if (name == QLatin1String("callbackvar"))
            Vars << value;
        else
            Vars << name + u'=' + value;
    }
    // The number is noted before the base class handles the message, so Messages shows what
    // arrived here and in which order.
    void WndProc(TMessage& Message) override
    {
        Messages << Message.Msg;
        TShockwaveFlash::WndProc(Message);
    }
    QStringList Vars;
    QList<UINT> Messages;
};

// A frame wired to recorders, with a clock the test moves by hand. The frame holds a pointer to
// current and the callbacks capture this, so a Harness must stay where it was built.
struct Harness {
    explicit Harness(const QString& programPath = QString(), std::function<String(const String&)> lookup = {},
                     bool programBoxes = false)
    {
        // A PID of -1 means that nothing has been previewed yet; positions in the list start at 0.
        current.PID = -1;
        current.Keyword = QStringLiteral("test song");
        // The list holds NAMEn=value lines, n being the position. The titles contain a plus,
        // percent signs and an entity on purpose: a second decoding would change them and fail the
        // tests that compare titles.
        results.Add(QStringLiteral("ID0=abc123"));
        results.Add(QStringLiteral("TITLE0=AC+DC 100%"));
        results.Add(QStringLiteral("DURATION0=1:05"));
        results.Add(QStringLiteral("ID1=cut3"));
        results.Add(QStringLiteral("TITLE1=Rock &amp; Roll %41"));
        results.Add(QStringLiteral("DURATION1=0:03"));
        results.Add(QStringLiteral("ID2=pvmp3"));
        results.Add(QStringLiteral("TITLE2=Last"));
        results.Add(QStringLiteral("DURATION2=4"));
        // The count stays 3 when a test deletes an ID line, so that position still exists but has
        // no id.
        results.Add(QStringLiteral("VCOUNT=3"));

        TPlayerFrameSeams seams;
        // The frame asks for its movie while it is being constructed, so the movie pointer is set
        // by the time the constructor of Harness ends.
        seams.CreateMovie = [this](TComponent* owner) { return movie = new FakeMovie(owner); };
        // With programBoxes the seam stays empty and the frame shows its own message box, which
        // then needs a hook to close it.
        if (!programBoxes)
            seams.ShowMessage = [this](const String& text) { messages << text; };
        // The path must end in a slash, since the frame puts "res/player.dat" directly behind it.
        seams.ProgramPath = programPath.isEmpty() ? dir.path() + u'/' : programPath;
        seams.Clock = [this] { return clock; };
        // Without a lookup each setting reads as empty. The resolver then has no service address,
        // and a resolution ends in failure instead of reaching a network.
        seams.SettingLookup = lookup ? lookup : [](const String&) { return String(); };
        seams.Text = [](const String& key) {
            return key == QLatin1String("Status.ConnectingPlayOnline") ? QStringLiteral("Connecting...") : String();
        };
        // The converter stands aside here (PreviewStreamTest and PlayerPageTest have it): what the
        // movie gets is marked, so a test sees that the resolved URL went through it.
        seams.PreviewAddress = [](const String& url) { return QStringLiteral("converted:") + url; };
        // The events are attached only after construction, so whatever happens inside the
        // constructor can be seen through the seams alone, such as the file error message.
        frame = std::make_unique<TfrmPlayerFrame>(nullptr, &current, seams);
        // haveList is read at each call, so a test can take the list away after the frame is
        // built.
        frame->OnGetSearchResult = [this]() -> TStrings* { return haveList ? &results : nullptr; };
        // With this handler set, a walk through the list ends here and the record is only noted. A
        // test that wants the frame to preview the record itself clears the handler.
        frame->OnUrlAction = [this](const TUrlInfo& info) {
            routed << info;
            return true;
        };
        // The record is copied into the list, so a test can compare it after the current preview
        // has moved on.
        frame->OnDownload = [this](TObject*, const TUrlInfo& info) { downloads << info; };
        frame->OnRepeatMode = [this](TObject*, int mode) {
            // The main window's three repeat actions: exactly one is checked, the movie is told.
            for (int i = 0; i < 3; ++i)
                checked[i] = i == mode - 1;
            frame->SetRepeatMode(mode);
        };
        frame->OnDownloadList = [this](TObject*) { ++listToggles; };
        frame->OnStatusInfo = [this](TObject*, const String& text) { status << text; };
        // The marker goes into the same list as the status texts, so the order of "connecting" and
        // "back" is checked as well.
        frame->OnBackInfo = [this](TObject*) { status << QStringLiteral("<back>"); };
    }

    // The movie's command, then the timer once the window has passed.
    void command(const QString& cmd, const QString& args)
    {
        // The command only becomes pending here. The clock then moves exactly 100 ms, the first
        // moment at which it is due, and the timer handler is called by hand, so no event loop is
        // needed.
        frame->FlashFSCommand(cmd, args);
        clock += 100;
        frame->tmrFSCommandTimer(nullptr);
    }

    QTemporaryDir dir;
    TCurrentInfo current;
    TStringList results;
    bool haveList = true;
    qint64 clock = 1000;
    // Not owned here: it is the object made in CreateMovie, and it is usable only as long as the
    // frame lives.
    FakeMovie* movie = nullptr;
    QStringList messages;
    std::unique_ptr<TfrmPlayerFrame> frame;
    QList<TUrlInfo> routed;
    QList<TUrlInfo> downloads;
    // Starts with Repeat Off checked, the state a case expects when its command must not touch the
    // repeat mode.
    bool checked[3] = {true, false, false};
    int listToggles = 0;
    QStringList status;
};

// One row of the command table: the state before the command, the command itself, and the traces
// it may leave. Fields at their neutral value (-1, "" or 0) are checked too, as proof that nothing
// happened.
struct CommandCase {
    const char* name;
    int startPID;
    bool haveList;
    const char* command;
    const char* args;
    int routedPId;           // -1: nothing routed
    const char* movieVar;    // what the movie is told ("" nothing)
    int checkedMode;         // 0: the repeat items stay as they were (Repeat Off checked)
    int listToggles;
};

// Lets a failing case print its name instead of the raw bytes of the struct.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class PlayerCommandTable : public ::testing::TestWithParam<CommandCase> {};

TEST_P(PlayerCommandTable, RunsTheCommand)
{
    const CommandCase& c = GetParam();
    Harness h;
    // The starting state is set after construction. This works because the frame reads current
    // through its pointer when the command runs.
    h.current.PID = c.startPID;
    h.haveList = c.haveList;
    h.command(QString::fromUtf8(c.command), QString::fromUtf8(c.args));

    // A command that previews nothing must also leave PID alone, or the following next or previous
    // would start from the wrong position.
    if (c.routedPId < 0) {
        EXPECT_TRUE(h.routed.isEmpty());
        EXPECT_EQ(h.current.PID, c.startPID);
    } else {
        ASSERT_EQ(h.routed.size(), 1);
        EXPECT_EQ(h.routed[0].PId, c.routedPId);
        EXPECT_EQ(h.routed[0].Action, UA_PLAY);
        EXPECT_EQ(h.current.PID, c.routedPId);
    }
    // An empty expectation means an empty list, not a list with one empty string, so a blank
    // message to the movie would fail the case.
    EXPECT_EQ(h.movie->Vars, QString::fromUtf8(c.movieVar).isEmpty() ? QStringList()
                                                                        : QStringList{QString::fromUtf8(c.movieVar)});
    // A checkedMode of 0 becomes mode 1, so the expected state is the initial one with only item 0
    // checked.
    const int mode = c.checkedMode ? c.checkedMode : 1;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(h.checked[i], i == mode - 1) << "repeat item " << i;
    EXPECT_EQ(h.listToggles, c.listToggles);
    EXPECT_TRUE(h.downloads.isEmpty());
    // The command must be used up after it has run, even when it was ignored, or the next timer
    // tick would run it again.
    EXPECT_TRUE(h.frame->PendingCommand().isEmpty());
}

// With three results, NEXT from position 2 wraps to 0, while NEXTTOEND from there sends "Stop" and
// leaves PID at 2. PREV does not wrap. Repeat modes outside 1 to 3 are dropped, and lower-case
// "play" matches no command. The names become test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Commands, PlayerCommandTable,
    ::testing::Values(
        CommandCase{"NextOnLastWrapsToFirst", 2, true, "PLAY", "NEXT", 0, "", 0, 0},
        CommandCase{"NextFromMiddle", 0, true, "PLAY", "NEXT", 1, "", 0, 0},
        CommandCase{"NextBeforeAnyPreviewStartsAtFirst", -1, true, "PLAY", "NEXT", 0, "", 0, 0},
        CommandCase{"NextWithoutListDoesNothing", -1, false, "PLAY", "NEXT", -1, "", 0, 0},
        CommandCase{"NextToEndOnLastStops", 2, true, "PLAY", "NEXTTOEND", -1, "Stop", 0, 0},
        CommandCase{"NextToEndFromFirst", 0, true, "PLAY", "NEXTTOEND", 1, "", 0, 0},
        CommandCase{"PrevAtFirstDoesNothing", 0, true, "PLAY", "PREV", -1, "", 0, 0},
        CommandCase{"PrevFromLast", 2, true, "PLAY", "PREV", 1, "", 0, 0},
        CommandCase{"PlayNowBeforeAnyPreview", -1, true, "PLAY", "PLAYNOW", 0, "", 0, 0},
        CommandCase{"PlayNowWhilePreviewingDoesNothing", 1, true, "PLAY", "PLAYNOW", -1, "", 0, 0},
        CommandCase{"RepeatOneChecksRepeatOne", 0, true, "REPEATMODE", "2", -1, "RepeatMode,2", 2, 0},
        CommandCase{"RepeatAll", 0, true, "REPEATMODE", "3", -1, "RepeatMode,3", 3, 0},
        CommandCase{"RepeatModeOutOfRangeIgnored", 0, true, "REPEATMODE", "4", -1, "", 0, 0},
        CommandCase{"DownloadList", 0, true, "DOWNLOADLIST", "", -1, "", 0, 1},
        CommandCase{"DownloadBeforeAnyResolutionIgnored", 0, true, "DOWNLOAD", "CURRENT", -1, "", 0, 0},
        CommandCase{"CommandNamesAreExact", 0, true, "play", "next", -1, "", 0, 0}),
    [](const ::testing::TestParamInfo<CommandCase>& p) { return std::string(p.param.name); });

// A result page may hold an entry without an id (the page skips it and shows the later ones):
// next and previous step over its position in their direction instead of previewing nothing.
TEST(PlayerFrame, NextAndPreviousStepOverAPositionWithoutAnId)
{
    struct Case {
        const char* name;
        int startPID;
        const char* args;
        int routedPId;  // -1: nothing previewed
    };
    const Case cases[] = {
        {"next from the first skips the id-less second", 0, "NEXT", 2},
        {"next to the end from the first likewise", 0, "NEXTTOEND", 2},
        {"previous from the third skips it backwards", 2, "PREV", 0},
        {"next from the last wraps to the first", 2, "NEXT", 0},
        {"a first preview takes the first", -1, "NEXT", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // Only the id line goes; TITLE1, DURATION1 and VCOUNT=3 remain. NEXT from 0 therefore
        // meets position 1, finds no id and goes on to 2, and PREV from 2 ends at 0 in the same
        // way.
        h.results.Delete(h.results.IndexOf(QStringLiteral("ID1=cut3")));
        h.current.PID = c.startPID;
        h.command(QStringLiteral("PLAY"), QString::fromUtf8(c.args));
        if (c.routedPId < 0) {
            EXPECT_TRUE(h.routed.isEmpty());
            continue;
        }
        ASSERT_EQ(h.routed.size(), 1);
        EXPECT_EQ(h.routed[0].PId, c.routedPId);
        EXPECT_FALSE(h.routed[0].Id.isEmpty());
        EXPECT_EQ(h.current.PID, c.routedPId);
    }
    // A list whose entries all lack an id previews nothing.
    Harness h;
    // Each index is looked up after the previous deletion, because deleting a line shifts the ones
    // behind it.
    for (const char* line : {"ID0=abc123", "ID1=cut3", "ID2=pvmp3"})
        h.results.Delete(h.results.IndexOf(QString::fromLatin1(line)));
    h.current.PID = 0;
    // NEXT wraps, so with no id anywhere the search has to end by itself instead of circling for
    // ever. PID stays where it was.
    h.command(QStringLiteral("PLAY"), QStringLiteral("NEXT"));
    EXPECT_TRUE(h.routed.isEmpty());
    EXPECT_EQ(h.current.PID, 0);
    // Next to the end stops where no later position has an entry.
    Harness last;
    for (const char* line : {"ID1=cut3", "ID2=pvmp3"})
        last.results.Delete(last.results.IndexOf(QString::fromLatin1(line)));
    last.current.PID = 0;
    // From 0 both later positions lack an id. NEXTTOEND must not wrap back to the valid entry at
    // 0, so the movie is told to stop.
    last.command(QStringLiteral("PLAY"), QStringLiteral("NEXTTOEND"));
    EXPECT_TRUE(last.routed.isEmpty());
    EXPECT_EQ(last.movie->Vars, QStringList{QStringLiteral("Stop")});
}

// A preview from another page (Hot Songs) is a list of one: the movie's commands never walk into
// the result list of an earlier search. At the end the player stops; next (repeat all) previews the
// same song again; previous and play-now do nothing.
TEST(PlayerFrame, APreviewThatStandsAloneNeverWalksTheResultList)
{
    const struct {
        const char* args;
        QStringList vars;  // what the movie is told
    } cases[] = {
        {"NEXTTOEND", {"Stop"}},
        {"NEXT", {"Stop,", "Title,Hot Tune", "Wait,"}},
        {"PREV", {}},
        {"PLAYNOW", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // The positions 0 and 1 would be valid in the result list and -1 would normally start a
        // first preview. PreviewAlone has to win over each of them.
        for (int pid : {0, 1, -1}) {
            SCOPED_TRACE(pid);
            Harness h;
            TUrlInfo hot;
            hot.Action = UA_PLAY;
            hot.Id = QStringLiteral("hot1");
            hot.Title = QStringLiteral("Hot Tune");
            hot.PId = pid;
            h.current.URLInfo = hot;
            h.current.PID = pid;
            h.current.PreviewAlone = true;
            // Makes hot1 the id the resolver holds, as a running preview would. What the movie was
            // told up to then is cleared, so Vars shows the effect of the command alone.
            h.frame->GetFlv(hot.Id);
            h.movie->Vars.clear();
            h.command(QStringLiteral("PLAY"), QString::fromLatin1(c.args));
            // Repeating the song does not go through OnUrlAction: for NEXT, Vars shows the frame
            // starting the preview itself, and PID does not move.
            EXPECT_TRUE(h.routed.isEmpty());
            EXPECT_EQ(h.movie->Vars, c.vars);
            EXPECT_EQ(h.current.PID, pid);
            EXPECT_EQ(h.frame->CurrentPlayingURLInfo().Id, QStringLiteral("hot1"));
        }
    }
    // Walking the list (a result's preview) makes the preview one of the list again.
    Harness h;
    h.current.PreviewAlone = true;
    // Play is called directly, so neither the command window nor the timer is involved and the
    // record is routed at once.
    h.frame->Play(1, 0);
    EXPECT_FALSE(h.current.PreviewAlone);
    ASSERT_EQ(h.routed.size(), 1);
    EXPECT_EQ(h.routed[0].PId, 1);
}

// The window is counted from the first command of a burst. A later command replaces the pending
// one but does not restart the 100 ms, so a steady stream of commands cannot put off the run for
// ever.
TEST(PlayerFrame, OnlyTheLastCommandWithinTheWindowRuns)
{
    Harness h;
    h.current.PID = 1;
    h.frame->FlashFSCommand(QStringLiteral("PLAY"), QStringLiteral("NEXT"));  // t = 1000
    h.clock += 50;
    h.frame->FlashFSCommand(QStringLiteral("PLAY"), QStringLiteral("PREV"));  // t = 1050
    h.clock += 40;
    h.frame->tmrFSCommandTimer(nullptr);  // t = 1090: not due yet
    EXPECT_TRUE(h.routed.isEmpty());
    EXPECT_EQ(h.frame->PendingCommand(), QStringLiteral("PLAY"));
    h.clock += 10;
    h.frame->tmrFSCommandTimer(nullptr);  // t = 1100: the window of the first command ends
    ASSERT_EQ(h.routed.size(), 1);
    EXPECT_EQ(h.routed[0].PId, 0);  // PREV from 1, NEXT never ran

    // A command after the window is a burst of its own.
    h.clock += 50;
    // PREV left PID at 0. This command arrives at 1150, so the tick at the same moment does
    // nothing, and the one at 1250 runs NEXT and routes position 1.
    h.frame->FlashFSCommand(QStringLiteral("PLAY"), QStringLiteral("NEXT"));
    h.frame->tmrFSCommandTimer(nullptr);
    EXPECT_EQ(h.routed.size(), 1);
    h.clock += 100;
    h.frame->tmrFSCommandTimer(nullptr);
    ASSERT_EQ(h.routed.size(), 2);
    EXPECT_EQ(h.routed[1].PId, 1);
}

TEST(PlayerFrame, TheTimerRunsThePendingCommand)
{
    // The real clock and the frame's own timer.
    Harness h;
    // The harness lends only its data here. A second frame gets seams without a Clock, so real
    // time applies, and the pending command can run only through the frame's own timer.
    TPlayerFrameSeams seams;
    seams.CreateMovie = [](TComponent* owner) { return new FakeMovie(owner); };
    seams.ShowMessage = [](const String&) {};
    seams.ProgramPath = h.dir.path() + u'/';
    TfrmPlayerFrame frame(nullptr, &h.current, seams);
    frame.OnGetSearchResult = [&h]() -> TStrings* { return &h.results; };
    QList<int> routed;
    frame.OnUrlAction = [&routed](const TUrlInfo& info) {
        routed << info.PId;
        return true;
    };
    h.current.PID = 0;
    frame.FlashFSCommand(QStringLiteral("PLAY"), QStringLiteral("PREV"));  // does nothing at 0
    frame.FlashFSCommand(QStringLiteral("PLAY"), QStringLiteral("NEXT"));
    // The wait lets events run so that the timer can fire, and 5000 ms is only the upper limit.
    // PREV at 0 would route nothing, so the single 1 shows that the later NEXT was kept.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !routed.isEmpty(); }, 5000));
    EXPECT_EQ(routed, QList<int>{1});
    // The timer switches itself off once the command has run, so it does not keep ticking while
    // the player is idle.
    EXPECT_FALSE(frame.tmrFSCommand()->Enabled());
}

TEST(PlayerFrame, PlayRoutesTheResultAsStored)
{
    Harness h;
    h.frame->OnUrlAction = nullptr;  // the frame previews the record itself
    h.current.PID = 1;
    h.command(QStringLiteral("PLAY"), QStringLiteral("PREV"));
    EXPECT_EQ(h.current.PID, 0);
    const TUrlInfo& info = h.current.URLInfo;
    EXPECT_EQ(info.Action, UA_PLAY);
    EXPECT_EQ(info.Id, QStringLiteral("abc123"));
    EXPECT_EQ(info.Title, QStringLiteral("AC+DC 100%"));  // never URL-decoded a second time
    // "1:05" is read as minutes and seconds: 1 * 60 + 5 = 65.
    EXPECT_EQ(info.Long, 65);
    EXPECT_EQ(info.PId, 0);
    EXPECT_EQ(info.SC_Key, QStringLiteral("test song"));
    // The order matters: the old preview is stopped, the new title is shown, then the movie waits.
    // No "Play," follows yet, because no address has been resolved at this point.
    EXPECT_EQ(h.movie->Vars,
              (QStringList{QStringLiteral("Stop,"), QStringLiteral("Title,AC+DC 100%"), QStringLiteral("Wait,")}));
    EXPECT_EQ(h.frame->flv()->YoutubeID(), QStringLiteral("abc123"));
    EXPECT_EQ(h.frame->CurrentPlayingURLInfo().Title, QStringLiteral("AC+DC 100%"));

    // The next one keeps its references and percent signs as they are.
    h.movie->Vars.clear();
    h.command(QStringLiteral("PLAY"), QStringLiteral("NEXT"));
    // Decoding would turn "&amp;" into "&" and "%41" into "A", so the unchanged text shows that
    // the title passed through untouched, both in the record and on its way to the movie.
    EXPECT_EQ(h.current.URLInfo.Title, QStringLiteral("Rock &amp; Roll %41"));
    EXPECT_EQ(h.current.URLInfo.Long, 3);
    EXPECT_TRUE(h.movie->Vars.contains(QStringLiteral("Title,Rock &amp; Roll %41")));

    // Once a media id was resolved, the movie's download button downloads the record previewed.
    h.command(QStringLiteral("DOWNLOAD"), QStringLiteral("CURRENT"));
    ASSERT_EQ(h.downloads.size(), 1);
    EXPECT_EQ(h.downloads[0].Id, QStringLiteral("cut3"));
    EXPECT_EQ(h.downloads[0].Title, QStringLiteral("Rock &amp; Roll %41"));
    // Arguments are matched by exact case, so "current" adds no second download.
    h.command(QStringLiteral("DOWNLOAD"), QStringLiteral("current"));
    EXPECT_EQ(h.downloads.size(), 1);
}

TEST(PlayerFrame, MissingMovieFileShowsFileError)
{
    struct Case {
        bool present;
        int boxes;
    };
    // The check runs while the frame is built, so the file has to exist, or be missing, before the
    // Harness is created.
    for (const Case c : {Case{false, 1}, Case{true, 0}}) {
        QTemporaryDir program;
        if (c.present) {
            ASSERT_TRUE(QDir(program.path()).mkpath(QStringLiteral("res")));
            QFile f(program.path() + QStringLiteral("/res/player.dat"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("<html></html>");
        }
        Harness h(program.path() + u'/');
        const QString movie = program.path() + QStringLiteral("/res/player.dat");
        // The movie gets the path in both cases; a missing file only adds the message.
        EXPECT_EQ(h.movie->Movie(), movie);
        ASSERT_EQ(h.messages.size(), c.boxes) << c.present;
        if (c.boxes) {
            EXPECT_EQ(h.messages[0], movie + QStringLiteral(" File Error!"));
        }
        // The frame stays usable either way.
        EXPECT_FALSE(h.movie->Menu());
        EXPECT_FALSE(h.movie->Loop());
        EXPECT_EQ(h.movie->Quality(), 1);
        EXPECT_EQ(h.movie->Width(), 800);
        EXPECT_EQ(h.movie->Height(), 70);
    }
}

TEST(PlayerFrame, MissingMovieShowsTheProgramsPlainSkinnedBox)
{
    QTemporaryDir program;
    QStringList seen;
    // The box opens inside the frame's constructor, so the hook must be in place before the
    // Harness exists.
    TCustomForm::OnModalShownHook = [&seen](TCustomForm* f) {
        auto* box = dynamic_cast<TspMessageForm*>(f);
        ASSERT_NE(box, nullptr) << "the box is the skinned one";
        auto* image = dynamic_cast<TImage*>(box->FindComponent("Image"));
        // Each box adds three strings: its text, then "1" or "0" for a picture and for a check
        // box. A second box would make the list longer and fail the comparison.
        seen << box->Message->Caption()
             << QString::number(image && image->Picture()->Graphic() && !image->Picture()->Graphic()->Empty())
             << QString::number(box->DisplayCheckBox != nullptr);
        // Closes the modal box. Without the click the constructor of the frame would not return
        // and the test would hang.
        dynamic_cast<TspSkinButton*>(box->FindComponent("OK"))->Click();
    };
    {
        Harness h(program.path() + u'/', {}, true);
        // The hook is a static that captures a local list, so it is removed as soon as the box has
        // been seen. Left in place, it would act on forms of later tests and refer to a list that
        // is gone.
        TCustomForm::OnModalShownHook = nullptr;
        EXPECT_TRUE(h.messages.isEmpty());
    }
    TCustomForm::OnModalShownHook = nullptr;
    EXPECT_EQ(seen, QStringList({program.path() + QStringLiteral("/res/player.dat File Error!"), "0", "0"}))
        << "one box: the text, no picture, no check box";
}

TEST(PlayerFrame, RightButtonPressReachesTheMovieAsRelease)
{
    Harness h;
    struct Case {
        UINT sent;
        UINT arrives;
    };
    // Only the right button press is changed, to a release. The left press and a genuine right
    // release arrive as they were sent.
    for (const Case c : {Case{WM_RBUTTONDOWN, WM_RBUTTONUP}, Case{WM_LBUTTONDOWN, WM_LBUTTONDOWN},
                         Case{WM_RBUTTONUP, WM_RBUTTONUP}}) {
        h.movie->Messages.clear();
        h.movie->Perform(c.sent, 0, MakeLParam(5, 6));
        // The assertion comes first because first() must not be called on an empty list.
        ASSERT_FALSE(h.movie->Messages.isEmpty());
        EXPECT_EQ(h.movie->Messages.first(), c.arrives) << c.sent;
        EXPECT_FALSE(h.movie->Messages.contains(WM_RBUTTONDOWN));
    }
}

TEST(PlayerFrame, BeforeGetLoadsTheNineResolverSettings)
{
    struct Case {
        QMap<QString, QString> settings;
        bool needDecode;
        TYoutubeFLVGetMethod method;
    };
    // The seven text settings shared by the cases. FLVNeedDecode and GetMethod are added per case
    // and bring the number to nine.
    const QMap<QString, QString> base{{"WatchPattern", "wp(.*)"},        {"WatchPattern2", "wp2(.*)"},
                                      {"FLVSplitStr", ";"},              {"FLVGetVideoURI", "http://v/get?id="},
                                      {"WatchURL", "http://v/watch?v="}, {"GetInfoURL", "http://v/info?id="},
                                      {"FLVURLFormat", "%s&x=%1:s"}};
    auto with = [&base](QMap<QString, QString> extra) {
        QMap<QString, QString> m = base;
        m.insert(extra);
        return m;
    };
    // Any number other than 0 turns decoding on, so "7" gives true. "0x1" is read as hexadecimal 1
    // and selects KFromWatch. "abc" and a missing FLVNeedDecode both count as 0, which gives
    // KFromGetInfo and no decoding.
    const Case cases[] = {
        {with({{"FLVNeedDecode", "1"}, {"GetMethod", "2"}}), true, KFromWatch2},
        {with({{"FLVNeedDecode", "0"}, {"GetMethod", "0"}}), false, KFromGetInfo},
        {with({{"FLVNeedDecode", "7"}, {"GetMethod", "0x1"}}), true, KFromWatch},
        {with({{"GetMethod", "abc"}}), false, KFromGetInfo},  // missing and non-numbers read as 0
    };
    for (const Case& c : cases) {
        Harness h(QString(), [&c](const String& name) { return c.settings.value(name); });
        // The frame's own resolver and a download task's resolver, which the main window forwards.
        TYoutubeFLVGet task;
        // The handler must fill the resolver it is handed, not just the frame's own, so a separate
        // object goes through the same checks.
        for (TYoutubeFLVGet* flv : {h.frame->flv(), &task}) {
            h.frame->flvBeforeGet(flv);
            EXPECT_EQ(flv->YoutubeWatchPattern(), QStringLiteral("wp(.*)"));
            EXPECT_EQ(flv->YoutubeWatchPattern2(), QStringLiteral("wp2(.*)"));
            EXPECT_EQ(flv->SplitStr(), QStringLiteral(";"));
            EXPECT_EQ(flv->NeedURLDecode(), c.needDecode);
            EXPECT_EQ(flv->YoutubeGetVideoURI(), QStringLiteral("http://v/get?id="));
            EXPECT_EQ(flv->YoutubeWatchURI(), QStringLiteral("http://v/watch?v="));
            EXPECT_EQ(flv->YoutubeGetInfoURI(), QStringLiteral("http://v/info?id="));
            EXPECT_EQ(flv->Method(), c.method);
            // The format arrives with its placeholders intact; loading the setting must not fill
            // them in.
            EXPECT_EQ(flv->FLVURLFormat(), QStringLiteral("%s&x=%1:s"));
        }
        h.frame->flvBeforeGet(h.frame.get());  // not a resolver: left alone
    }
}

TEST(PlayerFrame, StatusLineWhileResolvingAndBack)
{
    // A resolution that fails (no service URL): connecting text, then the earlier text again.
    Harness h;
    h.frame->GetFlv(QStringLiteral("abc123"));
    EXPECT_EQ(h.status, QStringList{QStringLiteral("Connecting...")});
    // The failure is reported later, through the event loop, so the test waits for the second
    // status entry before it looks at the movie.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return h.status.size() == 2; }, 10000));
    EXPECT_EQ(h.status.value(1), QStringLiteral("<back>"));
    // Nothing to play: the movie is told so (an address it refuses) instead of waiting for ever.
    EXPECT_EQ(h.movie->Vars, QStringList{QStringLiteral("Play,")});

    struct Case {
        QString url;
        QStringList vars;
    };
    // An empty address restores the status line but tells the movie nothing and keeps the old
    // FlvURL. A real one is stored as it came, and only the copy sent to the movie goes through
    // the converter.
    for (const Case& c : {Case{QString(), {}}, Case{QStringLiteral("http://h/a.mp3"), {QStringLiteral("Play,converted:http://h/a.mp3")}}}) {
        h.movie->Vars.clear();
        h.status.clear();
        h.current.FlvURL = QStringLiteral("old");
        h.frame->flvURIGot(c.url, -1);
        EXPECT_EQ(h.status, QStringList{QStringLiteral("<back>")});
        EXPECT_EQ(h.movie->Vars, c.vars);
        EXPECT_EQ(h.current.FlvURL, c.url.isEmpty() ? QStringLiteral("old") : c.url);
    }
}

TEST(PlayerFrame, ResolvesADemoIdAndPlaysIt)
{
    DemoService service;
    ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
    // Keys are stored in lower case and the lookup lowers its name too, so the spelling of a
    // setting does not matter.
    QMap<QString, QString> settings;
    for (const auto& kv : DemoService::shippedSettings())
        settings.insert(kv.first.toLower(), kv.second);
    // Inserted after the shipped settings, so the values for the running service replace those of
    // the same name.
    for (const auto& kv : service.portSettings())
        settings.insert(kv.first.toLower(), kv.second);
    // Each resolving method must lead to a playable address. A new Harness per round starts with
    // empty Vars and status, so the counts below belong to one method only.
    for (const QString& method : {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}) {
        settings.insert(QStringLiteral("getmethod"), method);
        Harness h(QString(), [&settings](const String& name) { return settings.value(name.toLower()); });
        TUrlInfo info;
        info.Action = UA_PLAY;
        info.Id = QStringLiteral("pvmp3");
        info.Title = QStringLiteral("Preview Tune (MP3)");
        // PreviewMedia is called directly here, without the list walk that normally fills the
        // current record, so the test sets it itself.
        h.current.URLInfo = info;
        h.frame->PreviewMedia(info);
        // The fourth entry is the "Play," message, so waiting for four entries means waiting until
        // the id has been resolved.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return h.movie->Vars.size() == 4; }, 15000)) << method.toStdString();
        EXPECT_EQ(h.movie->Vars.mid(0, 3), (QStringList{QStringLiteral("Stop,"), QStringLiteral("Title,Preview Tune (MP3)"),
                                                         QStringLiteral("Wait,")}));
        const QString play = h.movie->Vars[3];
        // FlvURL keeps the address as the service gave it, and the movie gets that same address
        // with the converter's mark in front.
        EXPECT_TRUE(h.current.FlvURL.startsWith(service.baseUrl())) << h.current.FlvURL.toStdString();
        EXPECT_EQ(play, QStringLiteral("Play,converted:") + h.current.FlvURL);
        EXPECT_EQ(h.status, (QStringList{QStringLiteral("Connecting..."), QStringLiteral("<back>")}));
    }
}

}  // namespace
