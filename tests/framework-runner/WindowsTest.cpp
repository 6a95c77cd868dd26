// The splash window and its per-pixel-alpha PNG form, and the about window.
#include "RunnerFixture.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinExCtrls.h"
#include "framework/CLAboutForm.h"
#include "framework/CLEngine.h"
#include "framework/CLMain.h"
#include "framework/CLSplashForm.h"
#include "framework/CLUpdateForm.h"
#include "Components/skin/SkinData.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/spFrameObjects.h"
#include "framework/PngForm.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/core/Graphics.h"
#include "platform/gui/core/PngImage.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/SysUtils.h"
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QWidget>
#include <memory>

namespace {
// Points into the source tree, fixed at compile time; tests copy from here into their private
// program folder.
QString shippedImage(const char* name) { return QStringLiteral(QUILLORY_SOURCE_DIR "/res/res/images/") + name; }

// A 60x40 picture: transparent left third, half-transparent middle, opaque right third.
void writeBands(const QString& path)
{
    QImage img(60, 40, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    // Source mode stores each colour with its alpha as given instead of blending it with the
    // pixels below.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(20, 0, 20, 40, QColor(200, 30, 30, 128));
    p.fillRect(40, 0, 20, 40, QColor(30, 30, 200, 255));
    // The painter has to let go of the image before it is saved.
    p.end();
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(img.save(path));
}

class WindowsTest : public RunnerFixture {};
}  // namespace

TEST_F(WindowsTest, SplashShowsTheShippedPictureWithPerPixelAlpha)
{
    // QFile::copy does not create folders, so the target folder must exist before the copy.
    QDir().mkpath(program + "/res/images");
    ASSERT_TRUE(QFile::copy(shippedImage("splash.png"), program + "/res/images/splash.png"));
    auto splash = std::make_unique<TfrmCLSplashForm>();
    EXPECT_EQ(splash->PictureFile(), program + "/res/images/splash.png");
    splash->Show();
    ASSERT_TRUE(WaitUntil([&] { return splash->Handle()->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(splash->ClientWidth(), 480);
    EXPECT_EQ(splash->ClientHeight(), 300);
    // The splash is centred with whole-number division: on a 1920x1080 screen the 480x300 picture
    // sits at left 720 and top 390.
    EXPECT_EQ(splash->Left(), (Screen->Width() - 480) / 2);
    EXPECT_EQ(splash->Top(), (Screen->Height() - 300) / 2);

    // A fixed pixel format makes the alpha readings below independent of the format the grab comes
    // in.
    const QImage grabbed = splash->Handle()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(grabbed.size(), QSize(480, 300));
    EXPECT_EQ(qAlpha(grabbed.pixel(0, 0)), 0);        // transparent corner
    EXPECT_EQ(qAlpha(grabbed.pixel(240, 150)), 255);  // opaque card
    int soft = 0;  // the shadow: neither fully transparent nor opaque
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 480; ++x) {
            const int a = qAlpha(grabbed.pixel(x, y));
            // The comparison adds 1 for each partly transparent pixel. Of the 144000 pixels more
            // than 1000 must be soft, which a window with only on-or-off transparency could not
            // reach.
            soft += a > 0 && a < 255;
        }
    EXPECT_GT(soft, 1000);
    // Clicks fall through where the picture is fully transparent.
    EXPECT_FALSE(splash->Handle()->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(splash->Handle()->mask().contains(QPoint(240, 150)));
}

TEST_F(WindowsTest, SplashPrefersTheOemPictureAndClosesWithoutAny)
{
    // Both pictures are present at once, so the file chosen shows a preference and not just the
    // only one available. The sizes differ too (60x40 against 480x300), which tells the two apart
    // on screen.
    writeBands(program + "/oem.splash.png");
    QDir().mkpath(program + "/res/images");
    ASSERT_TRUE(QFile::copy(shippedImage("splash.png"), program + "/res/images/splash.png"));
    {
        // The inner scope destroys this splash before its picture files are removed for the second
        // half.
        TfrmCLSplashForm splash;
        EXPECT_EQ(splash.PictureFile(), program + "/oem.splash.png");
        splash.Show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(splash.Handle()->isVisible());
        const QImage g = splash.Handle()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(g.size(), QSize(60, 40));
        // One sample is taken from each 20-pixel band: x 5 is in the transparent one, 30 in the
        // half-transparent one and 50 in the opaque one.
        EXPECT_EQ(qAlpha(g.pixel(5, 5)), 0);
        EXPECT_NEAR(qAlpha(g.pixel(30, 5)), 128, 2);
        EXPECT_EQ(qAlpha(g.pixel(50, 5)), 255);
    }
    QFile::remove(program + "/oem.splash.png");
    QFile::remove(program + "/res/images/splash.png");
    TfrmCLSplashForm none;
    EXPECT_TRUE(none.PictureFile().isEmpty());
    none.Show();
    // Without a picture the splash must not stay up as an empty window. Events are run while
    // waiting, since the closing need not have happened by the time Show returns.
    EXPECT_TRUE(WaitUntil([&] { return !none.Handle()->isVisible(); }));  // closed itself
}

TEST_F(WindowsTest, PngFormNeedsAFormAndTakesNewPictures)
{
    // A plain component is not a form, so the constructor has to throw; FAIL is reached only if it
    // does not.
    TComponent plain;
    try {
        new TspPngForm(&plain);
        FAIL() << "no exception";
    } catch (const EInvalidCast& e) {
        EXPECT_STREQ(e.what(), "Form only");
    }
    TForm form;
    auto* png = new TspPngForm(&form);
    EXPECT_EQ(form.BorderStyle(), bsNone);
    EXPECT_EQ(png->AlphaDegeri(), 255);
    writeBands(sandbox.Root() + "/bands.png");
    png->LoadPng(sandbox.Root() + "/bands.png");
    form.Show();
    QCoreApplication::processEvents();
    EXPECT_EQ(form.ClientWidth(), 60);
    TPngImage other;
    QImage small(10, 8, QImage::Format_ARGB32);
    small.fill(QColor(0, 255, 0, 255));
    small.save(sandbox.Root() + "/small.png");
    other.LoadFromFile(sandbox.Root() + "/small.png");
    // The form is already visible with the 60-pixel picture, so this checks that a replacement
    // resizes a shown window and does not only set the size for the first display.
    png->SetPngImage(&other);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.ClientWidth(), 10);
    EXPECT_EQ(form.Handle()->grab().size(), QSize(10, 8));
    EXPECT_THROW(png->LoadPng(sandbox.Root() + "/missing.png"), std::exception);
}

TEST_F(WindowsTest, AboutShowsNameVersionAndTheLinksOnlyWhenAsked)
{
    ShipConst("App.Copyright=(c) the Quillory authors\nURL.Redirect=https://example.org/r\n");
    TForm owner;
    new TCLEngine(&owner);
    struct Case { QByteArray settings; bool links; bool logo; };
    // The first case leaves links and logo off, the second turns both on. Settings and picture are
    // put in place before the form is constructed, because the form is checked without being
    // shown.
    for (const Case& c : {Case{"", false, false}, Case{"about.showlink=1\n", true, true}}) {
        UserSettings(c.settings);
        // Clears the picture for the case without a logo, and also clears the way for the copy,
        // since QFile::copy refuses to overwrite an existing file.
        QFile::remove(program + "/res/images/about.png");
        if (c.logo) {
            QDir().mkpath(program + "/res/images");
            ASSERT_TRUE(QFile::copy(shippedImage("about.png"), program + "/res/images/about.png"));
        }
        TfrmCLAboutForm about(&owner);
        EXPECT_EQ(about.Caption(), "About Quillory");
        EXPECT_EQ(about.btnOK->Caption(), "&Ok");
        // Splitting at either kind of line end and skipping blank lines ties the check to the
        // text, not to its spacing.
        const QStringList lines = about.lbInfo->Lines()->Text().split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
        EXPECT_EQ(lines, (QStringList{"Quillory", "Version : 1.2.3.4", "(c) the Quillory authors"}));
        EXPECT_EQ(about.lblSupport->Caption(), "Support");
        // Only the start is compared, so the link may carry more after the configured address.
        EXPECT_TRUE(about.lblSupport->URL().startsWith("https://example.org/r"));
        EXPECT_EQ(about.btnEULA->Visible(), c.links);
        EXPECT_EQ(about.btnPrivaryPolicy->Visible(), c.links);
        if (c.links) {
            EXPECT_TRUE(about.btnEULA->URL().startsWith("https://example.org/r"));
        }
        EXPECT_EQ(about.pnLogo->Visible(), c.logo);
        if (c.logo) {
            EXPECT_EQ(about.ClientWidth(), 373);
            EXPECT_EQ(about.pnLogo->Height(), 72);
            // With the logo the height is 293 + 72 - 65 = 300, without it 293 - 65 = 228; the
            // difference is exactly the 72 of the logo panel.
            EXPECT_EQ(about.ClientHeight(), 293 + 72 - 65);
        } else {
            EXPECT_EQ(about.ClientHeight(), 293 - 65);
        }
    }
}

TEST_F(WindowsTest, AppAboutShowsOneModalWindowAgainAndAgain)
{
    TForm owner;
    auto* engine = new TCLEngine(&owner);
    QList<TCustomForm*> shown;
    // The hook stands in for the user: it notes the form and sets a modal result, so that AppAbout
    // returns instead of waiting for a click.
    TCustomForm::OnModalShownHook = [&](TCustomForm* f) {
        shown << f;
        f->SetModalResult(mrOk);
    };
    engine->AppAbout();
    engine->AppAbout();
    // The hook is static and its lambda refers to locals of this test, so it must be cleared
    // before they go out of scope.
    TCustomForm::OnModalShownHook = nullptr;
    ASSERT_EQ(shown.size(), 2);
    // The same form has to come up both times, and it is still read below, so it must outlive its
    // modal run.
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_EQ(shown[0]->ClassName(), "TfrmCLAboutForm");
    EXPECT_EQ(shown[0]->Owner(), &owner);
}

TEST_F(WindowsTest, AppAboutInsideAHostWindowSitsAtItsCorner)
{
    TForm host;  // outlives the about window placed inside it
    host.SetBounds(100, 100, 600, 500);
    TForm owner;
    auto* engine = new TCLEngine(&owner);
    engine->SetParentHWND(host.Handle());
    QWidget* parent = nullptr;
    // The start value lies off the expected corner, so a hook that never ran cannot pass for a
    // window at (0, 0).
    QPoint at(-1, -1);
    TCustomForm::OnModalShownHook = [&](TCustomForm* f) {
        parent = f->Handle()->parentWidget();
        at = QPoint(f->Left(), f->Top());
        f->SetModalResult(mrOk);
    };
    engine->AppAbout();
    TCustomForm::OnModalShownHook = nullptr;
    EXPECT_EQ(parent, host.Handle());
    EXPECT_EQ(at, QPoint(0, 0));
}

TEST_F(WindowsTest, SplashCloseFreesTheSplashOnceAndForgetsIt)
{
    TForm owner;
    auto* engine = new TCLEngine(&owner);
    engine->SplashClose();  // none shown: nothing happens
    QDir().mkpath(program + "/res/images");
    ASSERT_TRUE(QFile::copy(shippedImage("splash.png"), program + "/res/images/splash.png"));
    // QPointer turns null when its object is deleted, which lets the test see the deletion without
    // touching freed memory.
    QPointer<TfrmCLSplashForm> splash = new TfrmCLSplashForm;
    // SplashClose finds the splash through this registration, and it has to clear it as well;
    // otherwise the second call would reach a deleted form.
    SetCLSplashForm(splash);
    splash->Show();
    ASSERT_TRUE(WaitUntil([&] { return splash->Handle()->isVisible(); }));
    engine->SplashClose();
    EXPECT_TRUE(splash.isNull());
    EXPECT_EQ(CLSplashForm(), nullptr);
    engine->SplashClose();  // a second request finds nothing to close
    EXPECT_EQ(CLSplashForm(), nullptr);
}

// Only for the documentation pictures (scripts/runner-screenshots.sh under Xvfb): shows the about
// window and runs the capture command given in QUILLORY_SCREENSHOT_CMD while it is up.
TEST_F(WindowsTest, AboutScreenshot)
{
    const QString cmd = qEnvironmentVariable("QUILLORY_SCREENSHOT_CMD");
    // Ordinary test runs do not set the variable and skip here, before anything is written or
    // shown.
    if (cmd.isEmpty())
        GTEST_SKIP() << "QUILLORY_SCREENSHOT_CMD not set";
    ShipConst("App.Copyright=(c) the Quillory authors\nURL.Redirect=https://example.org/r\nabout.showlink=1\n");
    QDir().mkpath(program + "/res/images");
    ASSERT_TRUE(QFile::copy(shippedImage("about.png"), program + "/res/images/about.png"));
    TForm owner;
    new TCLEngine(&owner);
    TfrmCLAboutForm about(&owner);
    about.SetPosition(poScreenCenter);
    about.Show();
    // Lets the window be laid out and painted first, because QProcess::execute then blocks this
    // thread until the command ends and no events run meanwhile.
    RunEventsFor(1000);
    EXPECT_EQ(QProcess::execute("/bin/sh", {"-c", cmd}), 0);
}

// The about and update windows are fixed dialogs: in a shipped skin with caption buttons their
// frame offers close and the system menu only.
TEST_F(WindowsTest, AboutAndUpdateFramesOfferCloseAndTheSystemMenuOnly)
{
    TForm owner;
    auto* engine = new TCLEngine(&owner);
    // Declared after the owner, so it is destroyed before it. The engine is therefore told to drop
    // the skin at the end of the test, while the skin data still exists.
    TspSkinData sd;
    sd.LoadFromCompressedFile(QStringLiteral(QUILLORY_TEST_PROGRAM_DIR "/skins/Default.skn"));
    ASSERT_FALSE(sd.Empty);
    engine->SetSkinData(&sd);
    // Collects the names of the visible caption buttons, passing over frame objects of other
    // kinds. Sorting makes the result independent of the skin's object order, so the expected list
    // must be in alphabetical order too.
    auto shownButtons = [](TspSkinForm* sf) {
        QStringList shown;
        for (TspActiveSkinObject* o : sf->ObjectList)
            if (auto* b = dynamic_cast<TspSkinStdButtonObject*>(o); b && b->Visible)
                shown << b->IDName;
        shown.sort();
        return shown;
    };
    const QStringList expected{"closebutton", "sysmenubutton"};
    {
        TfrmCLAboutForm about(&owner);
        about.spSkinForm1->SetSkinData(&sd);
        about.Show();
        QCoreApplication::processEvents();
        EXPECT_EQ(shownButtons(about.spSkinForm1), expected) << "about";
    }
    {
        TfrmCLUpdateForm update(&owner);
        update.spSkinForm1->SetSkinData(&sd);
        update.Show();
        QCoreApplication::processEvents();
        EXPECT_EQ(shownButtons(update.spSkinForm1), expected) << "update";
    }
    engine->SetSkinData(nullptr);
}
