// The notification-area icon: the callback messages as the desktop sends them (single and double
// clicks told apart by the double-click time, the right button and its menu), icon cycling over an
// image list, the texts cut to their fields, and the application's minimise as the cue to hide.
#include "Components/skin/spTrayIcon.h"
#include "platform/rtl/Clock.h"
#include <QApplication>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

namespace {

// One step of a scripted case. Msg sends value as a mouse message, Advance moves the manual clock
// on by value milliseconds, and Mark writes "|" to the log and does not read value.
struct Step {
    enum Kind { Msg, Advance, Mark } kind;
    UINT value = 0;
};
Step msg(UINT m) { return {Step::Msg, m}; }
Step advance(UINT ms) { return {Step::Advance, ms}; }
Step mark() { return {Step::Mark, 0}; }

// An icon on a form, with a menu whose second item is the default one, every event written to Log.
class TrayFixture : public ::testing::Test {
protected:
    // The form owns the tray icon and the menu, so deleting the form in TearDown frees both. The
    // hooks set here are static and would outlive the test, which is why TearDown clears them.
    void SetUp() override
    {
        TspTrayIcon::SystemTrayAvailableHook = [] { return true; };
        // The override is given the address of this member, and the popup coordinates in the
        // expected logs (700,590) come from it.
        cursor = Point(700, 590);
        SetCursorPosOverride(&cursor);
        form = new TForm(nullptr);
        tray = new TspTrayIcon(form);
        menu = new TPopupMenu(form);
        for (const char* caption : {"Open", "Restore", "Exit"}) {
            auto* item = new TMenuItem(menu);
            item->SetCaption(QString::fromLatin1(caption));
            // caption is captured by value. It points to a string literal, so it stays valid after
            // the loop ends.
            item->OnClick = [this, caption](TObject*) { Log << QStringLiteral("item:") + QString::fromLatin1(caption); };
            menu->Items()->Add(item);
        }
        // Two items are marked as default so that "item:Restore" in a log proves the first one was
        // picked; picking the last would log "item:Exit".
        menu->Items()->Items(1)->SetDefault(true);
        menu->Items()->Items(2)->SetDefault(true);  // the lowest index wins
        tray->SetPopupMenu(menu);
        // Takes the place of a real menu on screen. The leading 1 in "popup:1,700,590" is the
        // result of m == menu: the icon opened this fixture's menu and no other.
        TPopupMenu::PopupHook = [this](TPopupMenu* m, int x, int y) {
            Log << QStringLiteral("popup:%1,%2,%3").arg(m == menu).arg(x).arg(y);
        };
        const auto button = [](TMouseButton b) { return b == mbLeft ? "L" : b == mbRight ? "R" : "M"; };
        tray->OnMouseDown = [this, button](TObject*, TMouseButton b, TShiftState, int, int) {
            Log << QStringLiteral("down:") + QString::fromLatin1(button(b));
        };
        tray->OnMouseUp = [this, button](TObject*, TMouseButton b, TShiftState, int, int) {
            Log << QStringLiteral("up:") + QString::fromLatin1(button(b));
        };
        tray->OnClick = [this](TObject*) { Log << QStringLiteral("click"); };
        tray->OnDblClick = [this](TObject*) { Log << QStringLiteral("dbl"); };
        tray->OnBalloonHintClick = [this](TObject*) { Log << QStringLiteral("balloon"); };
    }
    // The popup hook captures this, and the cursor override points into the fixture, so both are
    // withdrawn before the fixture goes away.
    void TearDown() override
    {
        TPopupMenu::PopupHook = nullptr;
        SetCursorPosOverride(nullptr);
        TspTrayIcon::SystemTrayAvailableHook = nullptr;
        delete form;
    }
    // SendMessage returns after the message has been handled, so whatever a mouse message triggers
    // at once is in Log when feed returns. A delayed click needs the clock to move as well.
    void feed(UINT mouseMessage) { SendMessage(tray->Handle(), TspTrayIcon::WM_TRAYNOTIFY, 1, LPARAM(mouseMessage)); }
    // Plays the steps in order against the caller's clock. The marks split the log, so a case can
    // tell an event that came at once from one that came after a later Advance.
    void run(TManualClock& clock, const std::vector<Step>& steps)
    {
        for (const Step& s : steps) {
            if (s.kind == Step::Msg)
                feed(s.value);
            else if (s.kind == Step::Advance)
                clock.Advance(s.value);
            else
                Log << QStringLiteral("|");
        }
    }

    TPoint cursor;
    TForm* form = nullptr;
    TspTrayIcon* tray = nullptr;
    TPopupMenu* menu = nullptr;
    QStringList Log;
};

}  // namespace

TEST_F(TrayFixture, CallbackMessagesSeparateSingleAndDoubleClicks)
{
    const UINT dct = GetDoubleClickTime();
    // The first case advances by dct - 20 in unsigned arithmetic, so a smaller value would wrap
    // round to a huge wait.
    ASSERT_GT(dct, 20u);
    // popupByLeft and autoPopup are applied to the shared icon and menu before the steps run. log
    // is the expected Log joined with single spaces.
    struct Case {
        const char* name;
        bool popupByLeft;
        std::vector<Step> steps;
        const char* log;  // events in order; "|" where the case marked the moment
        // The default lets a case leave this out; the last three cases pass false.
        bool autoPopup = true;  // the menu's AutoPopup
    };
    // In the first case the waits add up to 10 + (dct - 20) = dct - 10 at the second mark, with no
    // click yet, and to exactly dct at the third, where the click is in the log. In the
    // double-click case the second press arrives after 50 ms: it cancels the waiting click, logs
    // "dbl" without another "down:L", and the closing wait of dct * 3 shows that no late click
    // follows. With the menu on the left button the press gives neither a click nor a default
    // item, but with AutoPopup off the plain click is back.
    const std::vector<Case> cases = {
        {"single click: the click comes one double-click time after the press, not on release", false,
         {msg(WM_LBUTTONDOWN), advance(10), msg(WM_LBUTTONUP), mark(), advance(dct - 20), mark(), advance(10), mark(),
          advance(dct * 3)},
         "down:L up:L | | click |"},
        {"held longer than the double-click time: the click comes on release", false,
         {msg(WM_LBUTTONDOWN), advance(dct + 50), mark(), msg(WM_LBUTTONUP), mark(), advance(dct * 3)},
         "down:L | click up:L |"},
        {"double click: only the double click, then the menu's first default item", false,
         {msg(WM_LBUTTONDOWN), msg(WM_LBUTTONUP), advance(50), msg(WM_LBUTTONDBLCLK), msg(WM_LBUTTONUP), mark(),
          advance(dct * 3)},
         "down:L up:L dbl item:Restore up:L |"},
        {"a second single click after the first was reported", false,
         {msg(WM_LBUTTONDOWN), msg(WM_LBUTTONUP), advance(dct), mark(), msg(WM_LBUTTONDOWN), msg(WM_LBUTTONUP),
          advance(dct)},
         "down:L up:L click | down:L up:L click"},
        {"right button: down, the menu at the cursor, up", false,
         {msg(WM_RBUTTONDOWN), msg(WM_RBUTTONUP), advance(dct * 3)},
         "down:R popup:1,700,590 up:R"},
        {"the left button opens the menu too, and a double click runs no default item", true,
         {msg(WM_LBUTTONDOWN), msg(WM_LBUTTONUP), msg(WM_LBUTTONDBLCLK), advance(dct * 3)},
         "down:L popup:1,700,590 up:L dbl"},
        {"middle button and balloon click", false,
         {msg(WM_MBUTTONDOWN), msg(WM_MBUTTONUP), msg(TspTrayIcon::NIN_BALLOONUSERCLICK), advance(dct * 3)},
         "down:M up:M balloon"},
        {"the menu's AutoPopup off: the right button opens no menu", false,
         {msg(WM_RBUTTONDOWN), msg(WM_RBUTTONUP), advance(dct * 3)},
         "down:R up:R", false},
        {"the menu's AutoPopup off: a double click runs no default item", false,
         {msg(WM_LBUTTONDOWN), msg(WM_LBUTTONUP), advance(50), msg(WM_LBUTTONDBLCLK), msg(WM_LBUTTONUP), mark(),
          advance(dct * 3)},
         "down:L up:L dbl up:L |", false},
        {"the menu's AutoPopup off: the left button opens no menu either", true,
         {msg(WM_LBUTTONDOWN), msg(WM_LBUTTONUP), advance(dct * 3)},
         "down:L up:L click", false},
    };
    // The icon and menu carry over from case to case, so both settings are written each time and
    // the log is emptied. The waits inside the cases give a delayed click time to appear in its
    // own log.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TManualClock clock;
        Log.clear();
        tray->SetPopupByLeftButton(c.popupByLeft);
        menu->SetAutoPopup(c.autoPopup);
        run(clock, c.steps);
        EXPECT_EQ(Log.join(QLatin1Char(' ')), QString::fromLatin1(c.log));
    }
}

TEST_F(TrayFixture, DisabledIconIgnoresTheMouseAndPositionAndShiftComeWithTheEvents)
{
    TManualClock clock;
    tray->SetEnabled(false);
    // The clock runs for two double-click times, so a click that was merely delayed would show up
    // too.
    run(clock, {msg(WM_LBUTTONDOWN), msg(WM_LBUTTONUP), msg(WM_RBUTTONDOWN), advance(GetDoubleClickTime() * 2)});
    EXPECT_TRUE(Log.isEmpty()) << Log.join(QLatin1Char(' ')).toStdString();

    tray->SetEnabled(true);
    TShiftState shift = 0;
    TPoint at;
    // Both handlers write to the same two locals, so each check below reads what the latest event
    // brought. The OnMouseDown one replaces the logging handler from SetUp.
    tray->OnMouseMove = [&](TObject*, TShiftState s, int x, int y) {
        shift = s;
        at = Point(x, y);
    };
    tray->OnMouseDown = [&](TObject*, TMouseButton, TShiftState s, int x, int y) {
        shift = s;
        at = Point(x, y);
    };
    // Differs from the position set in SetUp, so the expected point can only come from reading the
    // cursor at the time of the event.
    cursor = Point(12, 34);
    SetCursorPosOverride(&cursor);
    feed(WM_MOUSEMOVE);
    EXPECT_EQ(at, Point(12, 34));
    // Only the button bits are compared, so other bits in the shift state do not matter. A move
    // carries none of them, while a press carries the bit of its own button.
    EXPECT_EQ(shift & (ssLeft | ssRight | ssMiddle), 0u);
    feed(WM_RBUTTONDOWN);
    EXPECT_EQ(shift & (ssLeft | ssRight | ssMiddle), unsigned(ssRight));
}

TEST_F(TrayFixture, DesktopActivationsBecomeCallbackMessages)
{
    // The icon keeps its QSystemTrayIcon as a child object. Emitting that object's signals
    // directly stands in for the user's clicks on a real desktop.
    auto* sys = tray->findChild<QSystemTrayIcon*>();
    ASSERT_NE(sys, nullptr);
    struct Case {
        QSystemTrayIcon::ActivationReason reason;
        const char* log;
    };
    // Qt reports one activation with no separate press and release, so a Trigger has to yield both
    // "down:L" and "up:L" at once. Its click still waits for the double-click time and therefore
    // lands after the mark. DoubleClick yields no down or up, just the double click and the
    // default item.
    const std::vector<Case> cases = {
        {QSystemTrayIcon::Trigger, "down:L up:L | click"},
        {QSystemTrayIcon::DoubleClick, "dbl item:Restore |"},
        {QSystemTrayIcon::Context, "down:R popup:1,700,590 up:R |"},
        {QSystemTrayIcon::MiddleClick, "down:M up:M |"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        TManualClock clock;
        Log.clear();
        emit sys->activated(c.reason);
        Log << QStringLiteral("|");
        // Moves past the double-click time, which brings the waiting click of the Trigger case and
        // would reveal a stray one in the others.
        clock.Advance(GetDoubleClickTime() * 2);
        EXPECT_EQ(Log.join(QLatin1Char(' ')), QString::fromLatin1(c.log));
    }
    Log.clear();
    emit sys->messageClicked();
    EXPECT_EQ(Log, QStringList{QStringLiteral("balloon")});
}

TEST_F(TrayFixture, IconCyclingOverTheImageList)
{
    TManualClock clock;
    auto* list = new TImageList(form);
    const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue};
    // Each image is a single solid colour, so one pixel is enough to tell which image the icon
    // shows.
    for (const QColor& c : colours) {
        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(c);
        list->AddImage(img);
    }
    auto colour = [&] { return tray->Icon()->ToImage().pixelColor(8, 8); };

    struct IndexCase {
        int set, stored;
    };
    tray->SetIconList(list);
    // The list has indexes 0 to 2, and a value outside is clamped to the nearest end: 5 becomes 2
    // and -3 becomes 0. The last pair leaves the index at 2, so the 0 expected once cycling starts
    // shows that cycling begins from the first image.
    for (const IndexCase& c : std::vector<IndexCase>{{1, 1}, {5, 2}, {-3, 0}, {2, 2}}) {
        tray->SetIconIndex(c.set);
        EXPECT_EQ(tray->IconIndex(), c.stored) << c.set;
        EXPECT_EQ(colour(), colours[c.stored]) << c.set;
    }

    QList<int> next;
    QList<QColor> shownAtCycle;
    // Records the index passed to the event together with the image on show at that moment,
    // because the two differ by one step.
    tray->OnCycle = [&](TObject*, int n) {
        next << n;
        shownAtCycle << colour();
    };
    tray->SetAnimateTimerInterval(100);
    tray->SetCycleIcons(true);
    EXPECT_EQ(tray->IconIndex(), 0);
    // 400 ms at an interval of 100 ms gives four cycles. The first shows image 0 and announces 1,
    // the third shows image 2 and announces 0, and the fourth shows image 0 again.
    clock.Advance(400);
    EXPECT_EQ(next, QList<int>({1, 2, 0, 1}));
    EXPECT_EQ(shownAtCycle, QList<QColor>({colours[0], colours[1], colours[2], colours[0]}));
    tray->SetCycleIcons(false);
    clock.Advance(400);
    EXPECT_EQ(next.size(), 4) << "the cycle stops with CycleIcons";

    // An empty list has no image to read: the index is 0 and the icon stays, also while cycling.
    auto* empty = new TImageList(form);
    tray->SetIconList(empty);
    tray->SetIconIndex(3);
    EXPECT_EQ(tray->IconIndex(), 0);
    // Taken before cycling is switched on, to prove that the timer leaves the last icon in place
    // when the list has nothing to offer.
    const QColor before = colour();
    next.clear();
    tray->SetCycleIcons(true);
    clock.Advance(300);
    EXPECT_TRUE(next.isEmpty());
    EXPECT_EQ(colour(), before);

    // A freed list or menu is forgotten.
    tray->SetIconList(list);
    // Cycling is still switched on here, so the 300 ms that follow would make the timer use the
    // freed list if the icon had kept its pointer.
    delete list;
    EXPECT_EQ(tray->IconList(), nullptr);
    clock.Advance(300);
    // The menu is freed ahead of its owner. The right button must then log its press alone, with
    // no "popup" entry.
    delete menu;
    menu = nullptr;
    EXPECT_EQ(tray->PopupMenu(), nullptr);
    Log.clear();
    feed(WM_RBUTTONDOWN);
    EXPECT_EQ(Log, QStringList{QStringLiteral("down:R")});
}

TEST_F(TrayFixture, TextsAreCutToTheirFieldsAndTheStateIsKeptWithoutANotificationArea)
{
    // 200 characters go in and 127 must come out, both in the icon data and in the tooltip of the
    // Qt icon.
    tray->SetHint(QString(200, QLatin1Char('t')));
    tray->ShowTrayIcon();
    EXPECT_TRUE(tray->InNotificationArea());
    EXPECT_EQ(tray->IconData().szTip, QString(127, QLatin1Char('t')));
    // Switching the hint off empties the field but keeps the hint itself, since switching it on
    // again brings the text back without another SetHint.
    tray->SetShowHint(false);
    EXPECT_EQ(tray->IconData().szTip, QString());
    tray->SetShowHint(true);
    EXPECT_EQ(tray->findChild<QSystemTrayIcon*>()->toolTip(), QString(127, QLatin1Char('t')));

    QString text;
    // The running alphabet makes the position of each character matter, so the comparison with
    // text.left(255) would also catch a cut at the wrong end.
    for (int i = 0; i < 300; ++i)
        text += QChar(u'a' + i % 26);
    EXPECT_TRUE(tray->ShowBalloonHint(QString(100, QLatin1Char('T')), text, spbitWarning));
    EXPECT_EQ(tray->IconData().szInfo, text.left(255));
    EXPECT_EQ(tray->IconData().szInfoTitle, QString(63, QLatin1Char('T')));
    EXPECT_EQ(tray->IconData().dwInfoFlags, int(spbitWarning));
    EXPECT_EQ(tray->IconData().uFlags, 7u) << "the balloon flag is dropped after the call";
    tray->HideBalloonHint();
    EXPECT_EQ(tray->IconData().szInfo, QString());

    // Without a notification area nothing shows, but the icon keeps what it was told.
    tray->HideTrayIcon();
    TspTrayIcon::SystemTrayAvailableHook = [] { return false; };
    tray->ShowTrayIcon();
    // IconVisible tells what was asked for and InNotificationArea what was achieved; they differ
    // while there is no area to show the icon in.
    EXPECT_TRUE(tray->IconVisible());
    EXPECT_FALSE(tray->InNotificationArea());
    // The call reports failure and yet stores the text, as the next check shows.
    EXPECT_FALSE(tray->ShowBalloonHint(QStringLiteral("t"), QStringLiteral("x"), spbitInfo));
    EXPECT_EQ(tray->IconData().szInfo, QStringLiteral("x"));

    // The notification area comes (back): the desktop's message puts a visible icon in.
    TspTrayIcon::SystemTrayAvailableHook = [] { return true; };
    // RegisterWindowMessage gives the same number for the same name, so this is the message the
    // icon listens for. ShowTrayIcon is not called again: the message alone has to put the icon
    // in.
    SendMessage(Application->Handle(), RegisterWindowMessage(QStringLiteral("TaskbarCreated")));
    EXPECT_TRUE(tray->InNotificationArea());
    tray->HideTrayIcon();
    SendMessage(Application->Handle(), RegisterWindowMessage(QStringLiteral("TaskbarCreated")));
    EXPECT_FALSE(tray->InNotificationArea()) << "a hidden icon stays out";
}

TEST_F(TrayFixture, MinimisedApplicationGoesToTheNotificationAreaWhileMarked)
{
    // Minimising acts on the application's main form. Application outlives the test, so the main
    // form is reset at the end, before TearDown deletes the form.
    Application->SetMainForm(form);
    form->Show();
    // A second icon made later and freed first, and one made earlier and freed before it: each
    // icon's reaction to the application's window must go with the icon, whatever the order.
    auto* early = new TspTrayIcon(form);
    auto* late = new TspTrayIcon(form);
    delete early;

    // Starts with the icon hidden, so that its being visible later can only be the work of the
    // marked minimise.
    tray->HideTrayIcon();
    Application->Minimize();
    EXPECT_TRUE(form->Visible()) << "not marked: an ordinary minimise";
    EXPECT_FALSE(tray->IconVisible());
    Application->Restore();

    tray->SetMinimizeToTray(true);
    Application->Minimize();
    EXPECT_FALSE(form->Visible());
    EXPECT_TRUE(tray->IconVisible());
    EXPECT_TRUE(tray->InNotificationArea());
    Application->Restore();
    tray->ShowMainForm();
    EXPECT_TRUE(form->Visible());

    // Freed after the first marked round trip, so the last minimise runs with the fixture's icon
    // as the only one left.
    delete late;
    tray->SetMinimizeToTray(false);
    Application->Minimize();
    EXPECT_TRUE(form->Visible());
    Application->Restore();
    Application->SetMainForm(nullptr);
}

// MinimizedOnStart: once loaded, the application starts with its main form hidden, the icon shown
// and minimising marked for the notification area; without it the loaded icon keeps its settings.
TEST_F(TrayFixture, MinimizedOnStartStartsHiddenWithTheIconShown)
{
    // Loaded changes the settings it is checked for, so each pass first puts them back to a known
    // state. The pass with false shows that Loaded leaves them alone.
    for (bool onStart : {false, true}) {
        SCOPED_TRACE(onStart);
        Application->SetShowMainForm(true);
        tray->SetIconVisible(false);
        tray->SetMinimizeToTray(false);
        tray->SetMinimizedOnStart(onStart);
        // Called by hand, because an icon built in code is not read from a form file and so gets
        // no such call by itself.
        tray->Loaded();
        EXPECT_EQ(tray->IconVisible(), onStart);
        EXPECT_EQ(tray->InNotificationArea(), onStart);
        EXPECT_EQ(tray->MinimizeToTray(), onStart);
        EXPECT_EQ(Application->ShowMainForm(), !onStart);
    }
    // ShowMainForm belongs to the application and would carry over into later tests.
    Application->SetShowMainForm(true);
    tray->SetMinimizeToTray(false);
}

TEST(TrayIcon, BitmapToIconMakesASixteenPixelIconWithTheMaskColourClear)
{
    // The owner lives on the stack and frees the icon at the end of the test.
    TComponent owner;
    auto* tray = new TspTrayIcon(&owner);
    TBitmap bmp(32, 32);
    QImage img(32, 32, QImage::Format_RGB32);
    img.fill(QColor(255, 0, 255));
    // The left half gets an ordinary colour and the right half keeps the mask colour, which puts
    // the border at x = 16, or x = 8 once the picture is halved.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 16; ++x)
            img.setPixelColor(x, y, QColor(10, 20, 30));
    bmp.SetImage(img);
    TIcon icon;
    // Red and blue are equal in this colour, so it matches the QColor fill whichever of the two
    // comes first in a TColor.
    ASSERT_TRUE(tray->BitmapToIcon(&bmp, &icon, TColor(0xFF00FF)));
    const QImage out = icon.ToImage();
    ASSERT_EQ(out.size(), QSize(16, 16));
    // Both sample points lie well away from the border at x = 8, so blending at the edge while
    // scaling cannot affect them. For the masked side only the alpha counts, not the colour
    // beneath.
    EXPECT_EQ(out.pixelColor(2, 8), QColor(10, 20, 30));
    EXPECT_EQ(qAlpha(out.pixel(12, 8)), 0);
}
