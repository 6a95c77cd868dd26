// Frame hooks: plug-in libraries loaded with dlopen and called on every decoded picture.
#include "TranscodeFixtures.h"
#include "Components/transcode/core/FFEncode.h"
#include "Components/transcode/core/FrameHook.h"
#include "Components/transcode/Previewer.h"
#include "platform/gui/Forms.h"
#include "Components/transcode/core/FFmpegApi.h"
#include "platform/gui/core/Graphics.h"
#include "support/XInput.h"
#include <QRect>
#include <QRegularExpression>
#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// Exercises video frame hooks at two levels: chains of plug-in entries built and run by hand, and
// whole encoder runs on small clips made for each test. The encoder tests follow one path: make a
// source, AddTask, SetOutputFile with the options under test, Start, then judge the result by the
// events the encoder raised and by decoding the output with ffmpeg. Preview bitmaps, the preview
// window and the picture hook events are checked the same way, while the window is also driven
// directly through TPreviewer. Termination details arrive through OnTerminate, so each test
// installs that handler before Start.
const QByteArray NegateHook = QByteArray(HOOK_DIR) + "/negate_hook.so";
const QByteArray ProcessOnlyHook = QByteArray(HOOK_DIR) + "/process_only_hook.so";

// The test plug-in's context.
struct NegateContext {
    // Read through a cast from an entry's untyped ctx, so the order and types of these fields must
    // match what the plug-in allocates. argc counts the library path as well: a hook given two
    // arguments sees 3.
    int argc;
    int frames;
};

// Follows the next links up to the null that ends the chain, so a null head counts as 0.
int ChainLength(PFrameHookEntry e)
{
    int n = 0;
    for (; e; e = e->next)
        ++n;
    return n;
}

class FrameHookTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(tc::LoadLibraries()); }
    // GoogleTest builds a new fixture for each test, so this encoder exists before the test body
    // starts and outlives the body's locals.
    TFFEncoder keepLoaded;
};

TEST_F(FrameHookTest, AddingPlugInsAndTheirEdgeCases)
{
    struct Case {
        const char* Name;
        QList<QByteArray> Args;
        int Result;
        int ChainAfter;     // entries linked after the call
    };
    QByteArray upper = NegateHook;
    // The path no longer matches the file's own spelling, so this case has to come after the one
    // that loads the library under its real name.
    upper.replace("negate_hook", "NEGATE_HOOK");   // another letter case of a loaded library
    // The cases share one chain and run in order, so ChainAfter is cumulative. A negative result
    // leaves the length as it was; a result of 0 adds one entry.
    const Case cases[] = {
        {"no argument", {}, -2, 0},
        {"missing library", {"/nonexistent/hook.so"}, -1, 0},
        {"process only, no arguments", {ProcessOnlyHook}, 0, 1},
        {"process only, with an argument", {ProcessOnlyHook, "x"}, -2, 1},
        {"configure without arguments", {NegateHook}, 0, 2},
        {"configure refuses", {NegateHook, "refuse"}, -22, 2},
        {"same library in another case", {upper, "a", "b"}, 0, 3},
    };
    PFrameHookEntry chain = nullptr;
    // A baseline, since the count need not be zero when other tests ran earlier in the same
    // process.
    const int librariesBefore = LoadedFrameHookLibraries();
    for (const Case& c : cases) {
        // A working copy: the char pointers below point into these byte arrays, which must stay
        // alive and unchanged in size until the call returns.
        QList<QByteArray> args = c.Args;
        std::vector<char*> argv;
        for (QByteArray& a : args)
            argv.push_back(a.data());
        // The closing null follows the C argv convention and is not part of the count passed on.
        // It also gives the case without arguments a valid array.
        argv.push_back(nullptr);
        EXPECT_EQ(AddFrameHook(chain, int(args.size()), argv.data()), c.Result) << c.Name;
        EXPECT_EQ(ChainLength(chain), c.ChainAfter) << c.Name;
    }
    // Two plug-in files loaded once each, though one was named twice.
    EXPECT_LE(LoadedFrameHookLibraries() - librariesBefore, 2);
    // Fatal on purpose, because the lines below follow two next links without checking them.
    ASSERT_EQ(ChainLength(chain), 3);
    EXPECT_EQ(chain->ctx, nullptr);                 // no Configure: no context
    EXPECT_EQ(chain->Configure, nullptr);
    auto* second = static_cast<NegateContext*>(chain->next->ctx);
    auto* third = static_cast<NegateContext*>(chain->next->next->ctx);
    ASSERT_TRUE(second && third);
    EXPECT_NE(second, third);                       // each entry configured on its own
    EXPECT_EQ(second->argc, 1);
    EXPECT_EQ(third->argc, 3);

    // Every picture goes through the chain in order.
    uint8_t y[4] = {0, 10, 200, 255}, u[1] = {100}, v[1] = {5};
    // A 2 x 2 picture in 4:2:0: four luma bytes in rows of 2, and a single byte for each chroma
    // plane.
    TFrameHookPicture pic = {{y, u, v, nullptr}, {2, 1, 1, 0}};
    // Two of the three entries negate, so the values come back: 0 becomes 255 and then 0 again.
    ProcessFrameHooks(chain, &pic, AV_PIX_FMT_YUV420P, 2, 2, 0);
    EXPECT_EQ(second->frames, 1);
    EXPECT_EQ(y[0], 0);                             // negated twice
    // Starting at the third entry leaves one negation, applied to the restored values: 10 gives
    // 245, 100 gives 155 and 5 gives 250.
    ProcessFrameHooks(chain->next->next, &pic, AV_PIX_FMT_YUV420P, 2, 2, 0);
    EXPECT_EQ(y[1], 245);
    EXPECT_EQ(u[0], 155);
    EXPECT_EQ(v[0], 250);

    // The head is taken by reference and set to null. second and third point at contexts held by
    // the entries, so they must not be read after this.
    ReleaseFrameHooks(chain);
    EXPECT_EQ(chain, nullptr);
    ReleaseFrameHooks(chain);                       // an empty chain: nothing
    EXPECT_EQ(chain, nullptr);
}

// PSNR of one plane of two raw yuv420 pictures.
double PlanePsnr(const QByteArray& a, const QByteArray& b, qsizetype offset, qsizetype size)
{
    double se = 0;
    for (qsizetype i = offset; i < offset + size; ++i) {
        // Through uchar, because a signed char would turn byte 200 into -56 and distort the
        // difference.
        double e = double(uchar(a[i])) - double(uchar(b[i]));
        se += e * e;
    }
    double mse = se / double(size);
    // Equal planes would divide by zero, so they score a fixed 99. For scale, a mean squared error
    // of 6.5 gives about 40 dB and one of 650 gives about 20 dB.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(FrameHookTest, NegatingPlugInMatchesTheNegateFilter)
{
    QTemporaryDir dir;
    // Full-range pictures: the filter's negation is 255 - x on every plane there.
    QString src = dir.filePath("src.nut");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-pix_fmt", "yuvj420p",
                               "-c:v", "rawvideo", src}));
    QString out = dir.filePath("negated.nut");
    {
        // The inner block destroys the encoder before ffmpeg opens the output file.
        TFFEncoder enc;
        TTerminateInfo info;
        // Reports with a negative index do not belong to a task; without the test they could
        // overwrite the task's result.
        enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) {
            if (i.TaskIndex >= 0)
                info = i;
        };
        ASSERT_EQ(enc.AddTask(src), 0);
        ASSERT_TRUE(enc.SetOutputFile(0, out, "vcodec=rawvideo<CRLF>vhook=" + QString::fromLocal8Bit(NegateHook)))
            << enc.LastErrMsg().toStdString();
        // With 0 the run is over when Start returns, so info can be checked on the next line.
        enc.Start(0);
        ASSERT_TRUE(info.Finished) << info.ExceptionMsg.toStdString();
    }
    QByteArray ours, theirs;
    // Both files are decoded with the same arguments, so the two byte streams line up plane by
    // plane.
    const QStringList raw{"-frames:v", "10", "-f", "rawvideo", "-pix_fmt", "yuvj420p", "-"};
    tc::Run("ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-i", out} + raw, &ours);
    tc::Run("ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-i", src, "-vf", "negate"} + raw, &theirs);
    // 19200 luma bytes and two chroma planes of 4800 make 28800 bytes a frame. U starts at 19200
    // and V at 24000 within it.
    const qsizetype ySize = 160 * 120, cSize = ySize / 4, frame = ySize + 2 * cSize;
    // The sizes are settled first because PlanePsnr indexes both arrays without checking their
    // length.
    ASSERT_EQ(ours.size(), 10 * frame);
    ASSERT_EQ(theirs.size(), ours.size());
    for (int f = 0; f < 10; ++f) {
        qsizetype base = f * frame;
        EXPECT_GT(PlanePsnr(ours, theirs, base, ySize), 40) << "Y of frame " << f;
        EXPECT_GT(PlanePsnr(ours, theirs, base + ySize, cSize), 40) << "U of frame " << f;
        EXPECT_GT(PlanePsnr(ours, theirs, base + ySize + cSize, cSize), 40) << "V of frame " << f;
    }
    // Not the untouched picture.
    QByteArray plain;
    tc::Run("ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-i", src} + raw, &plain);
    // Comparing with the filter alone would also pass if neither side had negated anything. An
    // untouched picture would score far above 20 here.
    EXPECT_LT(PlanePsnr(ours, plain, 0, ySize), 20);
}

TEST_F(FrameHookTest, HookFailuresReachTheCaller)
{
    QTemporaryDir dir;
    QString src = dir.filePath("src.mkv");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-c:v", "ffv1", src}));
    struct Case {
        const char* Name;
        QString Options;
        QString Message;
    };
    const QString missing = "vhook=/nonexistent/hook.so";
    const Case cases[] = {
        {"missing library", "vcodec=mpeg4<CRLF>" + missing, "Failed to add video hook function: /nonexistent/hook.so"},
        {"refused configuration", "vcodec=mpeg4<CRLF>vhook=" + QString::fromLocal8Bit(NegateHook) + "|refuse",
         "Failed to add video hook function: " + QString::fromLocal8Bit(NegateHook) + "|refuse"},
    };
    for (const Case& c : cases) {
        TFFEncoder enc;
        ASSERT_EQ(enc.AddTask(src), 0);
        // A hook that cannot be added is reported while the options are applied, before any run.
        // The message repeats the whole hook text, including the argument after the bar.
        EXPECT_FALSE(enc.SetOutputFile(0, dir.filePath("out.avi"), c.Options)) << c.Name;
        EXPECT_EQ(enc.LastErrMsg(), c.Message) << c.Name;
    }
    // Copied pictures are never decoded: a hook cannot see them.
    TFFEncoder enc;
    TTerminateInfo info;
    enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) {
        if (i.TaskIndex >= 0)
            info = i;
    };
    ASSERT_EQ(enc.AddTask(src), 0);
    // Copying together with a hook is accepted at this point; the conflict comes up in the run and
    // arrives as an exception in the task's report.
    ASSERT_TRUE(enc.SetOutputFile(0, dir.filePath("copy.mkv"), "vcodec=copy<CRLF>vhook=" + QString::fromLocal8Bit(ProcessOnlyHook)));
    enc.Start(0);
    EXPECT_TRUE(info.Exception);
    EXPECT_EQ(info.ExceptionMsg, "-vcodec copy and -vhook are incompatible (frames are not decoded)");
}

TEST_F(FrameHookTest, PreviewBitmapsShowTheOutgoingPictures)
{
    QTemporaryDir dir;
    QString src = dir.filePath("src.mkv");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=4", "-c:v", "ffv1", src}));
    struct Case {
        bool Preview;
        Int64 Interval;     // microseconds between previews at least
        size_t Min, Max;    // previews expected
    };
    // Four seconds at 25 pictures a second bound the first case at 100. An hour between previews
    // still gives one, so the first is not held back by the interval. The Int64 keeps 3600 *
    // 1000000 from overflowing a 32-bit int.
    for (const Case c : {Case{true, 1, 3, 100}, Case{true, Int64(3600) * 1000000, 1, 1}, Case{false, 1, 0, 0}}) {
        TFFEncoder enc;
        enc.SetPreviewBitmap(c.Preview);
        std::vector<TPreviewInfo> seen;
        std::vector<QSize> sizes;
        enc.OnPreviewBitmap = [&](TObject*, const TPreviewInfo& i) {
            seen.push_back(i);
            // The size is taken inside the event, so the bitmap pointer kept in seen is not
            // followed once the handler has returned.
            sizes.push_back(i.Bitmap ? QSize(i.Bitmap->Width(), i.Bitmap->Height()) : QSize());
        };
        ASSERT_EQ(enc.AddTask(src), 0);
        ASSERT_TRUE(enc.SetOutputFile(0, dir.filePath("out.avi"), "vcodec=mpeg4<CRLF>s=80x60"));
        enc.Task(0)->PreviewInterval = c.Interval;
        enc.Start(0);
        EXPECT_GE(seen.size(), c.Min) << c.Interval;
        EXPECT_LE(seen.size(), c.Max) << c.Interval;
        for (size_t k = 0; k < seen.size(); ++k) {
            EXPECT_EQ(seen[k].TaskIndex, 0);
            // The source is 160 x 120, so this size shows that the preview is taken after scaling
            // to the output.
            EXPECT_EQ(sizes[k], QSize(80, 60));
            if (k > 0) {
                EXPECT_GT(seen[k].FrameNumber, seen[k - 1].FrameNumber);
                EXPECT_GT(seen[k].PTS, seen[k - 1].PTS);
            }
        }
    }
}

TEST_F(FrameHookTest, PreviewWindowShowsPicturesUntilClosed)
{
    TBitmap first(40, 30), larger(80, 60);
    TPreviewer p;
    // Stream times are in microseconds: 1500000 is 1.5 seconds, shown as 00:00:01.500.
    ASSERT_TRUE(p.PaintFrame(&first, 1, 1500000));
    ASSERT_NE(p.Form(), nullptr);
    EXPECT_TRUE(p.Form()->Visible());
    EXPECT_EQ(p.Form()->Caption(), "00:00:01.500");
    EXPECT_EQ(p.Form()->ClientWidth(), 40);
    EXPECT_EQ(p.Form()->ClientHeight(), 30);
    EXPECT_EQ(p.Form()->FormStyle(), fsStayOnTop);
    // A larger picture is drawn in the same window.
    ASSERT_TRUE(p.PaintFrame(&larger, 2, 3723004000LL));
    EXPECT_EQ(p.Form()->ClientWidth(), 40);
    EXPECT_EQ(p.Form()->Caption(), "01:02:03.004");
    // Closed by the user: later pictures are neither shown nor kept.
    p.Form()->Close();
    EXPECT_TRUE(p.Closed());
    EXPECT_FALSE(p.PaintFrame(&first, 3, 5000000));
    // The refused picture had number 3, so the number and time still belong to the last one
    // painted.
    EXPECT_EQ(p.FrameNumber(), 2);
    EXPECT_EQ(p.PTS(), 3723004000LL);
    EXPECT_FALSE(p.Form()->Visible());

    // A run with the preview on paints through the window and finishes.
    InstallTranscodeWindows();
    QTemporaryDir dir;
    QString src = dir.filePath("src.mkv");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-c:v", "ffv1", src}));
    TFFEncoder enc;
    enc.SetPreview(true);
    TTerminateInfo info;
    enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) {
        if (i.TaskIndex >= 0)
            info = i;
    };
    ASSERT_EQ(enc.AddTask(src), 0);
    ASSERT_TRUE(enc.SetOutputFile(0, dir.filePath("out.avi"), "vcodec=mpeg4"));
    enc.Task(0)->PreviewInterval = 1;
    enc.Start(0);
    EXPECT_TRUE(info.Finished) << info.ExceptionMsg.toStdString();
    EXPECT_EQ(enc.Task(0)->Previewer(), nullptr);   // freed with the run
    // The flag outlives the window: a finished run frees the previewer but leaves the preview
    // switched on for the task.
    EXPECT_TRUE(enc.Task(0)->PostHooks() & phPreview);
}

// Switching the preview off during a run takes the window off the screen before the switch
// returns, also while the run's worker is painting into it; it used to stay, frozen, until the
// run ended.
TEST_F(FrameHookTest, ThePreviewWindowLeavesTheScreenWhenThePreviewIsSwitchedOff)
{
    InstallTranscodeWindows();
    QTemporaryDir dir;
    QString src = dir.filePath("src.mkv");
    // Twenty seconds make 500 pictures, which leaves time to catch the window and switch it off
    // while the run is still going.
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=20", "-c:v", "ffv1", src}));
    // Preview windows on the screen: captioned with a stream time.
    auto shown = [] {
        // Windows are found by caption among the application's widgets instead of through the
        // encoder, so one that the task had let go of but left on the screen would still be
        // counted.
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$").match(w->windowTitle()).hasMatch())
                ++n;
        return n;
    };
    ASSERT_EQ(shown(), 0);
    TFFEncoder enc;
    enc.SetPreview(true);
    // Atomic because the handler sets it while the loop below polls it; info is read once this has
    // been seen true.
    std::atomic<bool> ended{false};
    TTerminateInfo info;
    enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) {
        if (i.TaskIndex >= 0)
            info = i;
        else
            ended = true;
    };
    ASSERT_EQ(enc.AddTask(src), 0);
    ASSERT_TRUE(enc.SetOutputFile(0, dir.filePath("out.avi"), "vcodec=mpeg4"));
    enc.Task(0)->PreviewInterval = 1;
    // With 1 the call returns while the run goes on, so the test can act during it.
    enc.Start(1);
    ASSERT_TRUE(WaitUntil([&] { return shown() == 1; }, 60000));
    enc.SetPreview(false);
    // Checked at once, without WaitUntil: the window has to be gone when SetPreview returns, not
    // some time later.
    EXPECT_EQ(shown(), 0);
    EXPECT_EQ(enc.Task(0)->Previewer(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return ended.load(); }, 120000));
    EXPECT_TRUE(info.Finished) << info.ExceptionMsg.toStdString();
    EXPECT_EQ(shown(), 0);
    EXPECT_FALSE(enc.Task(0)->PostHooks() & phPreview);
}

// A real press on the picture and a drag through the X server move the preview window; a press
// in another window still reaches that window. Two previews, the first freed first: the second
// still moves.
TEST_F(FrameHookTest, APressOnThePreviewPictureMovesTheWindowThroughTheXServer)
{
    if (!testsupport::XTestWanted())
        GTEST_SKIP() << "needs QUILLORY_XTEST under an X server";
    TBitmap picture(120, 90);
    picture.Canvas()->Brush()->SetColor(clNavy);
    picture.Canvas()->FillRect(Rect(0, 0, 120, 90));
    picture.Canvas()->Brush()->SetColor(clYellow);
    picture.Canvas()->FillRect(Rect(30, 20, 90, 70));
    // Held by pointer so that it can be destroyed while second is still alive.
    auto first = std::make_unique<TPreviewer>();
    TPreviewer second;
    ASSERT_TRUE(first->PaintFrame(&picture, 1, 0));
    ASSERT_TRUE(second.PaintFrame(&picture, 1, 0));
    first.reset();
    TForm* form = second.Form();
    // Mapped and exposed by the server, so that the pointer meets them.
    auto exposed = [](TForm* f) { return f->Handle()->windowHandle() && f->Handle()->windowHandle()->isExposed(); };
    ASSERT_TRUE(WaitUntil([&] { return exposed(form); }, 10000));

    TForm other(nullptr);
    other.SetBounds(20, 20, 100, 80);
    int pressed = 0;
    other.OnMouseDown = [&pressed](TObject*, TMouseButton, TShiftState, int, int) { ++pressed; };
    other.Created();
    other.Show();
    ASSERT_TRUE(WaitUntil([&] { return exposed(&other); }, 10000));

    const int left = form->Left(), top = form->Top();
    const TPoint grip = form->ClientToScreen(Point(60, 45));
    testsupport::MoveTo(grip);
    testsupport::LeftDown();
    // The pointer must not move until the press has started the move loop, or the drag could be
    // missed.
    ASSERT_TRUE(WaitUntil([] { return InSizeMoveLoop(); }, 10000));
    testsupport::MoveTo(Point(grip.X + 20, grip.Y + 10));
    // Both targets are measured from the grip point, so the window ends 60 right and 40 down, not
    // the sum of the two steps.
    testsupport::MoveTo(Point(grip.X + 60, grip.Y + 40));
    EXPECT_TRUE(WaitUntil([&] { return form->Left() == left + 60 && form->Top() == top + 40; }, 10000))
        << form->Left() - left << "," << form->Top() - top;
    EXPECT_TRUE(testsupport::TakeScreenshot(QRect(0, 0, 1280, 1024)));
    testsupport::LeftUp();
    // The loop must have ended before the next click, which has to reach the other window as an
    // ordinary press.
    ASSERT_TRUE(WaitUntil([] { return !InSizeMoveLoop(); }, 10000));

    const TPoint inOther = other.ClientToScreen(Point(30, 30));
    testsupport::ClickAt(inOther);
    EXPECT_TRUE(WaitUntil([&pressed] { return pressed == 1; }, 10000));
    EXPECT_EQ(other.Left(), 20);
    // The click elsewhere must not drag the preview any further.
    EXPECT_EQ(form->Left(), left + 60);
}

TEST_F(FrameHookTest, PictureHooksSeeAndChangePictures)
{
    QTemporaryDir dir;
    QString src = dir.filePath("src.mkv");
    ASSERT_TRUE(tc::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-c:v", "ffv1", src}));
    auto meanGrey = [](const QString& file) {
        QByteArray raw;
        tc::Run("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", file, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"}, &raw);
        double sum = 0;
        for (char c : raw)
            sum += uchar(c);
        // No output gives -1 instead of a division by zero.
        return raw.isEmpty() ? -1.0 : sum / double(raw.size());
    };
    enum Action { Whiten, LookOnly, StopAtOnce };
    struct Case {
        const char* Name;
        const char* Option;
        Action What;
        int Calls;          // expected calls (-1: one per picture, 50)
        bool White;         // the output is white
    };
    // The one call of the last case whitens the first picture, which is the one meanGrey reads, so
    // its output counts as white too.
    const Case cases[] = {
        {"input hook whitens", "VideoInputHook=1", Whiten, -1, true},
        {"output hook whitens", "VideoOutputHook=1", Whiten, -1, true},
        {"output hook looks only", "VideoOutputHook=1", LookOnly, -1, false},
        {"input hook stops at once", "VideoInputHook=1", StopAtOnce, 1, true},
    };
    for (const Case& c : cases) {
        TFFEncoder enc;
        int calls = 0;
        // Below zero, so that a first picture at time 0 passes the strict comparison.
        Int64 lastPts = -1;
        bool ordered = true;
        auto hook = [&](TObject*, PHookInfo info) {
            ++calls;
            // Once false it stays false, so one picture out of order anywhere in the run is
            // remembered.
            ordered = ordered && info->PTS > lastPts && info->TaskIndex == 0;
            lastPts = info->PTS;
            if (c.What == LookOnly) {
                info->Update = false;
                return;
            }
            TBitmap* b = info->Bitmap;
            // Row by row through ScanLine, three bytes a pixel. Bytes of 0xFF are white whatever
            // the channel order.
            for (int y = 0; y < b->Height(); ++y)
                std::memset(b->ScanLine(y), 0xFF, size_t(b->Width()) * 3);
            info->StopHook = c.What == StopAtOnce;
        };
        // Both events get the handler in each case, so the option alone decides which one fires;
        // if both did, the count would be 100 instead of 50.
        enc.OnVideoInputHook = hook;
        enc.OnVideoOutputHook = hook;
        TTerminateInfo info;
        enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) {
            if (i.TaskIndex >= 0)
                info = i;
        };
        ASSERT_EQ(enc.AddTask(src), 0);
        QString out = dir.filePath(QString("hook_%1.avi").arg(&c - cases));
        // A low quantiser scale keeps the lossy codec close to the hooked picture, so the
        // brightness limits below hold.
        ASSERT_TRUE(enc.SetOutputFile(0, out, QString("vcodec=mpeg4<CRLF>qscale=2<CRLF>") + c.Option));
        enc.Start(0);
        ASSERT_TRUE(info.Finished) << c.Name << ": " << info.ExceptionMsg.toStdString();
        EXPECT_EQ(calls, c.Calls < 0 ? 50 : c.Calls) << c.Name;
        EXPECT_TRUE(ordered) << c.Name;
        double mean = meanGrey(out);
        if (c.White)
            EXPECT_GT(mean, 245) << c.Name;
        else
            EXPECT_LT(mean, 200) << c.Name;
    }
    // Copied pictures are never decoded: a picture hook cannot see them.
    TFFEncoder enc;
    enc.OnVideoInputHook = [](TObject*, PHookInfo) {};
    TTerminateInfo info;
    enc.OnTerminate = [&](TObject*, const TTerminateInfo& i) {
        if (i.TaskIndex >= 0)
            info = i;
    };
    ASSERT_EQ(enc.AddTask(src), 0);
    ASSERT_TRUE(enc.SetOutputFile(0, dir.filePath("copy.mkv"), "vcodec=copy<CRLF>VideoInputHook=1"));
    enc.Start(0);
    // Picture hook events and plug-ins are refused with different texts: VideoHook here, -vhook
    // for a library.
    EXPECT_EQ(info.ExceptionMsg, "-vcodec copy and VideoHook are incompatible (frames are not decoded)");
}

} // namespace
