// Hints under real input through the X server (xdotool, with QUILLORY_XTEST under Xvfb and the
// xcb platform): the pointer resting on a tool button shows its titled hint, fading in with the
// opacity the X server holds for the window where a compositor runs; the pointer on a cell of an
// open image menu shows the item's hint; without a compositor (plain Xvfb) a translucent hint is
// blended over the screen in software.
#include "ControlFixture.h"
#include "skin/XServerProbe.h"
#include "Components/skin/SkinHint.h"
#include "Components/skin/SkinMenus.h"
#include "platform/gui/ImgList.h"
#include "platform/rtl/Clock.h"
#include "support/Wait.h"
#include "support/XInput.h"
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <memory>
#include <gtest/gtest.h>

using namespace ControlFixture;
using namespace testsupport;

namespace {
// The window's opacity as the X server holds it (0..255); 255 when the property is not set.
int serverAlpha(QWidget* w)
{
    QCoreApplication::processEvents();
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(w->winId()), QStringLiteral("_NET_WM_WINDOW_OPACITY")});
    if (!xprop.waitForFinished(10000))
        return -1;
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput());
    const int eq = out.indexOf(QLatin1Char('='));
    if (eq < 0)
        return 255;
    const double v = out.mid(eq + 1).trimmed().toDouble();
    return int(std::lround(v / 4294967295.0 * 255));
}

TImageList* greenPictures(TComponent* Owner)
{
    auto* images = new TImageList(Owner);
    images->SetWidth(16);
    images->SetHeight(16);
    QImage pic(16, 16, QImage::Format_ARGB32);
    pic.fill(qRgb(0, 200, 0));
    images->AddImage(pic);
    images->AddImage(pic);
    return images;
}
}  // namespace

TEST(SkinHintRealInput, RestingOnAToolButtonFadesItsHintIn)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    // The window's alpha is shown only where a compositor runs.
    const xprobe::CompositorStandIn compositor;
    TManualClock clock;
    TForm form;
    form.SetBounds(60, 60, 320, 200);
    Application->SetMainForm(&form);
    auto* hint = new TspSkinHint(&form);
    hint->AlphaBlend = true;
    hint->AlphaBlendAnimation = true;
    hint->AlphaBlendValue = 200;
    Application->SetHintPause(500);
    auto* button = new TspSkinSpeedButton(&form);
    button->SetParent(&form);
    button->SetBounds(20, 20, 60, 30);
    button->SetHint(QStringLiteral("Plays the chosen song"));
    button->SetHintTitle(QStringLiteral("Play"));
    button->SetShowHint(true);
    ShowForm(form);

    MoveTo(button->ClientToScreen(Point(30, 15)));
    // The pause runs on the clock from the moment the pointer's move has arrived.
    ASSERT_TRUE(WaitUntil([&] {
        clock.Advance(20);
        return Application->HintWindow() != nullptr;
    }, 10000));
    auto* w = dynamic_cast<TspSkinHintWindow*>(Application->HintWindow());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->HintTitle(), QStringLiteral("Play"));
    EXPECT_EQ(w->HintText(), QStringLiteral("Plays the chosen song"));
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(w->Handle()); }, 10000));
    std::vector<int> seen{serverAlpha(w->Handle())};
    while (w->Fading() && seen.size() < 30) {
        clock.Advance(4);
        seen.push_back(serverAlpha(w->Handle()));
    }
    std::vector<int> want;
    for (int a = 0; a < 200; a += 13)
        want.push_back(a);
    want.push_back(200);
    EXPECT_EQ(seen, want);

    // Moving off the button takes the hint away.
    MoveTo(form.ClientToScreen(Point(250, 150)));
    EXPECT_TRUE(WaitUntil([&] { return Application->HintWindow() == nullptr; }, 10000));
    Application->SetMainForm(nullptr);
}

TEST(SkinHintRealInput, APointerOnAnImageMenuCellShowsItsHint)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    TManualClock clock;
    TForm form;
    form.SetBounds(60, 60, 320, 200);
    Application->SetMainForm(&form);
    auto* hint = new TspSkinHint(&form);
    Application->SetHintPause(500);
    auto* menu = new TspSkinImagesMenu(&form);
    menu->SetImages(greenPictures(&form));
    menu->SetSkinHint(hint);
    for (const char* h : {"Green one", "Green two"}) {
        TspImagesMenuItem* it = menu->ImagesItems()->Add();
        it->SetImageIndex(0);
        it->Hint = QString::fromLatin1(h);
    }
    menu->SetColumnsCount(2);
    ShowForm(form);
    const TPoint at = form.ClientToScreen(Point(20, 20));
    menu->Popup(at.X, at.Y);
    TspSkinImagesMenuPopupWindow* win = menu->PopupWindow();
    ASSERT_NE(win, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(win->Handle()); }, 10000));
    const TRect second = menu->ImagesItems()->Items(1)->ItemRect;
    MoveTo(Point(win->Left() + (second.Left + second.Right) / 2, win->Top() + (second.Top + second.Bottom) / 2));
    ASSERT_TRUE(WaitUntil([&] {
        clock.Advance(20);
        return hint->IsVisible();
    }, 10000));
    EXPECT_EQ(hint->HintWindow()->HintText(), QStringLiteral("Green two"));
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(hint->HintWindow()->Handle()); }, 10000));
    // Off the items the hint goes; Esc closes the menu.
    MoveTo(Point(win->Left() + win->Width() + 40, win->Top() + win->Height() + 40));
    EXPECT_TRUE(WaitUntil([&] { return !hint->IsVisible(); }, 10000));
    PressKeys(QStringLiteral("Escape"));
    EXPECT_TRUE(WaitUntil([&] { return menu->PopupWindow() == nullptr; }, 10000));
    Application->SetMainForm(nullptr);
}

// Along a row of hinted tool buttons: the first hint after the whole pause, the next button's,
// moved straight on to while a hint shows, after the skinned hint's short pause (100 ms); after a
// stop on a part of the form without a hint the whole pause again.
TEST(SkinHintRealInput, MovedOnFromAShownHintTheNextWaitsOnlyTheShortPause)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    TManualClock clock;
    TForm form;
    form.SetBounds(60, 60, 360, 200);
    Application->SetMainForm(&form);
    new TspSkinHint(&form);
    EXPECT_EQ(Application->HintShortPause(), 100);
    Application->SetHintPause(500);
    TspSkinSpeedButton* buttons[3];
    for (int i = 0; i < 3; ++i) {
        buttons[i] = new TspSkinSpeedButton(&form);
        buttons[i]->SetParent(&form);
        buttons[i]->SetBounds(20 + i * 60, 20, 60, 30);
        buttons[i]->SetHint(QStringLiteral("Button %1").arg(i));
        buttons[i]->SetShowHint(true);
    }
    ShowForm(form);
    auto shownText = [] {
        auto* w = dynamic_cast<TspSkinHintWindow*>(Application->HintWindow());
        return w ? w->HintText() : QString();
    };
    // Moves the pointer onto a button; true when its hint shows after exactly Pause ms (not 1 ms
    // sooner) on the clock that runs from the move's arrival, which takes the shown hint away.
    auto showsAfter = [&](int i, int Pause) {
        const bool hintBefore = Application->HintWindow() != nullptr;
        MoveTo(buttons[i]->ClientToScreen(Point(30, 15)));
        if (hintBefore && !WaitUntil([&] { return Application->HintWindow() == nullptr; }, 10000))
            return false;
        if (!hintBefore)
            RunEventsFor(300);
        clock.Advance(std::uint64_t(Pause - 1));
        RunEventsFor(50);
        if (Application->HintWindow())
            return false;
        clock.Advance(1);
        return shownText() == QStringLiteral("Button %1").arg(i);
    };
    EXPECT_TRUE(showsAfter(0, 500));
    EXPECT_TRUE(showsAfter(1, 100));
    EXPECT_TRUE(showsAfter(2, 100));
    // A stop where no control has a hint ends the row.
    MoveTo(form.ClientToScreen(Point(200, 150)));
    EXPECT_TRUE(WaitUntil([&] { return Application->HintWindow() == nullptr; }, 10000));
    RunEventsFor(100);
    EXPECT_TRUE(showsAfter(1, 500));
    Application->SetMainForm(nullptr);
}

// A translucent hint without a compositor (plain Xvfb): the X server would show the window opaque,
// so the hint is its picture blended with the screen under it, read back from the X server; with
// a compositor (its stand-in) the same hint is a window of that opacity over the screen instead,
// and without one again it is blended once more.
TEST(SkinHintRealInput, WithoutACompositorTheHintIsBlendedOverTheScreen)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    ASSERT_FALSE(LayeredWindowsShown()) << "the case needs an X server without a compositor";
    TForm form;
    form.SetBounds(60, 60, 320, 200);
    form.SetColor(TColor(0xFF0000));  // blue
    Application->SetMainForm(&form);
    auto* hint = new TspSkinHint(&form);
    hint->AlphaBlend = true;
    hint->AlphaBlendValue = 128;
    ShowForm(form);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(form.Handle()); }, 10000));
    RunEventsFor(200);
    TspSkinHintWindow* w = hint->HintWindow();
    // clInfoBk blended with the blue form under it.
    const QRgb info = Rgb(clInfoBk), blue = qRgb(0, 0, 255);
    const double k = 1 - 128 / 255.0;
    const QRgb blended = qRgb(int(std::lround(qRed(info) * (1 - k) + qRed(blue) * k)),
                              int(std::lround(qGreen(info) * (1 - k) + qGreen(blue) * k)),
                              int(std::lround(qBlue(info) * (1 - k) + qBlue(blue) * k)));
    auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3 && std::abs(qBlue(a) - qBlue(b)) <= 3;
    };
    // A pixel of the hint's background (inside its frame, below the text) as the X server shows it.
    QPoint p;
    auto onScreen = [&] { return QGuiApplication::primaryScreen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixel(0, 0); };
    const TPoint at = form.ClientToScreen(Point(40, 40));
    for (const bool withCompositor : {false, true, false}) {
        SCOPED_TRACE(withCompositor ? "with the stand-in" : "without a compositor");
        std::unique_ptr<xprobe::CompositorStandIn> compositor;
        if (withCompositor)
            compositor = std::make_unique<xprobe::CompositorStandIn>();
        hint->ActivateHint(at, QStringLiteral("half"));
        ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(w->Handle()); }, 10000));
        p = QPoint(w->Left() + w->Width() - 3, w->Top() + w->Height() - 3);
        const QRgb want = withCompositor ? info : blended;
        QRgb shown = 0;
        EXPECT_TRUE(WaitUntil([&] {
            shown = onScreen();
            return near(shown, want);
        }, 10000)) << std::hex << shown << " on the screen, not " << want;
        // The window's opacity as the X server holds it: the compositor's to apply.
        EXPECT_EQ(serverAlpha(w->Handle()), withCompositor ? 128 : 255);
        hint->HideHint();
        ASSERT_TRUE(WaitUntil([&] { return near(onScreen(), blue); }, 10000)) << "the hint left the screen";
    }
    Application->SetMainForm(nullptr);
}

// A titled hint with a picture, drawn from the hint record of the shipped "Default" skin, over a
// tool button the pointer rests on (with QUILLORY_SCREENSHOT_CMD set, its picture is taken).
TEST(SkinHintRealInput, ATitledHintInTheShippedSkin)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    const QString skn = QStringLiteral(QUILLORY_TEST_PROGRAM_DIR "/skins/Default.skn");
    if (!QFileInfo::exists(skn))
        GTEST_SKIP() << "the shipped skins are not built (target skins)";
    TManualClock clock;
    TForm form;
    form.SetBounds(60, 60, 360, 160);
    Application->SetMainForm(&form);
    auto* skin = new TspSkinData(&form);
    skin->LoadFromCompressedFile(skn);
    ASSERT_FALSE(skin->Empty);
    TspDataSkinHintWindow* rec = skin->HintWindow;
    ASSERT_NE(rec->WindowPictureIndex, -1);
    auto* hint = new TspSkinHint(&form);
    hint->SetSkinData(skin);
    Application->SetHintPause(500);
    auto* button = new TspSkinSpeedButton(&form);
    button->SetParent(&form);
    button->SetSkinData(skin);
    button->SetBounds(20, 20, 90, 30);
    button->SetCaption(QStringLiteral("Play"));
    button->SetHint(QStringLiteral("Plays the chosen song@from where it stopped"));
    button->SetHintTitle(QStringLiteral("Play"));
    button->SetHintImageList(greenPictures(&form));
    button->SetHintImageIndex(1);
    button->SetShowHint(true);
    ShowForm(form);
    MoveTo(button->ClientToScreen(Point(45, 15)));
    ASSERT_TRUE(WaitUntil([&] {
        clock.Advance(20);
        return Application->HintWindow() != nullptr;
    }, 10000));
    auto* w = dynamic_cast<TspSkinHintWindow*>(Application->HintWindow());
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(w->Handle()); }, 10000));
    RunEventsFor(100);
    // The record's picture frames the window: its top-left pixel is the picture's.
    const QImage img = Surface(static_cast<TWinControl*>(w));
    const QImage pic = skin->FActivePictures[rec->WindowPictureIndex]->Image();
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, pic.pixel(0, 0) & 0xFFFFFF);
    EXPECT_EQ(img.pixel(img.width() - 1, img.height() - 1) & 0xFFFFFF,
              pic.pixel(pic.width() - 1, pic.height() - 1) & 0xFFFFFF);
    EXPECT_EQ(w->HintText(), QStringLiteral("Plays the chosen song\nfrom where it stopped"));
    const QRect shot = w->Handle()->geometry().united(form.Handle()->geometry()).adjusted(-10, -10, 10, 10);
    EXPECT_TRUE(TakeScreenshot(shot));
    Application->SetMainForm(nullptr);
}
