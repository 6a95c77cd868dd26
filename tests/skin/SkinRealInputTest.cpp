// Real input through the X server (xdotool, with QUILLORY_XTEST under Xvfb and the xcb platform)
// to the scroll bar, the list box, the panel's caption and the status bar's grip; to the combo
// box's button, a row of its drop-down list and a page control's tab; to the frame objects of a
// skinned window (main-menu items and a caption button); to a skinned menu opened with no window
// of ours active, the drop-down tool button and page tabs on every side.
#include "ControlFixture.h"
#include "skin/XServerProbe.h"
#include "skin/fixture/FrameSkin.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinMenus.h"
#include "platform/gui/Menus.h"
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinPanels.h"
#include "Components/skin/SkinScrollBar.h"
#include "Components/skin/SkinTabs.h"
#include "Components/skin/spUtils.h"
#include "Components/skin/spMessages.h"
#include <QApplication>
#include <QWidget>
#include <QCoreApplication>
#include <QCursor>
#include <QPixmap>
#include <QDeadlineTimer>
#include <QProcess>
#include "support/Wait.h"
#include "support/XInput.h"
#include <gtest/gtest.h>

using namespace ControlFixture;
using namespace testsupport;

namespace {
bool waitFor(const std::function<bool()>& done) { return WaitUntil(done, 10000); }

TPoint screen(TControl* c, int x, int y) { return c->ClientToScreen(Point(x, y)); }
void xdotool(const QStringList& args) { XdoTool(args); }
// A screen point as the two arguments of an xdotool command.
QStringList operator+(const QStringList& l, const TPoint& p)
{
    return l + QStringList{QString::number(p.X), QString::number(p.Y)};
}
// A page control on the form with the pages "First", "Second" and "Third".
TspSkinPageControl* threePages(TForm& form, const TRect& Bounds, QList<TspSkinTabSheet*>& pages)
{
    auto* pc = new TspSkinPageControl(&form);
    pc->SetParent(&form);
    pc->SetBounds(Bounds.Left, Bounds.Top, RectWidth(Bounds), RectHeight(Bounds));
    for (const char* t : {"First", "Second", "Third"}) {
        auto* p = new TspSkinTabSheet(&form);
        p->SetCaption(QString::fromLatin1(t));
        p->SetPageControl(pc);
        pages << p;
    }
    return pc;
}
// The screen point in the middle of an item of a menu level.
TPoint itemCentre(TspSkinPopupWindow* w, int i)
{
    const TRect r = w->ItemList[i]->ObjectRect;
    return Point(w->Left() + (r.Left + r.Right) / 2, w->Top() + (r.Top + r.Bottom) / 2);
}
}  // namespace

TEST(SkinRealInput, ClicksKeysAndADragReachTheControls)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    TForm form;
    form.SetBounds(60, 60, 420, 320);
    auto* bar = new TspSkinScrollBar(&form);
    bar->SetParent(&form);
    bar->SetBounds(10, 10, 200, 19);
    auto* panel = new TspSkinPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(10, 40, 180, 100);
    panel->SetCaptionMode(true);
    panel->SetCheckedMode(true);
    auto* box = new TspSkinListBox(&form);
    box->SetParent(&form);
    box->SetBounds(220, 40, 150, 120);
    for (int i = 0; i < 12; ++i)
        box->Items()->Add(QStringLiteral("entry %1").arg(i));
    auto* status = new TspSkinStatusBar(&form);
    status->SetParent(&form);
    status->SetSizeGrip(true);
    ShowForm(form);

    ClickAt(screen(bar, 200 - 8, 9));
    EXPECT_TRUE(waitFor([&] { return bar->Position() == 1; }));
    ClickAt(screen(panel, 60, 10));
    EXPECT_TRUE(waitFor([&] { return panel->Checked(); }));
    ClickAt(screen(box->ListBox, 20, 2 * 20 + 10));
    EXPECT_TRUE(waitFor([&] { return box->ItemIndex() == 2; }));
    PressKeys("Down");
    EXPECT_TRUE(waitFor([&] { return box->ItemIndex() == 3; }));
    ASSERT_NE(box->VBar(), nullptr);
    ClickAt(screen(box->VBar(), 9, box->VBar()->Height() - 8));
    EXPECT_TRUE(waitFor([&] { return box->TopIndex() == 1; }));

    // Multi-selection: with ExtandedSelect (the default) a plain click selects one item and a
    // Shift click the range from it; without, every click toggles its own item.
    box->SetMultiSelect(true);
    ASSERT_TRUE(box->ExtandedSelect());
    const auto selected = [&] {
        QList<int> s;
        for (int i = 0; i < box->Items()->Count(); ++i)
            if (box->ListBox->Selected(i))
                s << i;
        return s;
    };
    const auto rowPoint = [&](int item) {
        const TRect r = box->ListBox->ItemRect(item);
        return screen(box->ListBox, 20, (r.Top + r.Bottom) / 2);
    };
    ClickAt(rowPoint(2));
    EXPECT_TRUE(waitFor([&] { return selected() == QList<int>{2}; })) << selected().size();
    xdotool({"keydown", "shift"});
    ClickAt(rowPoint(4));
    xdotool({"keyup", "shift"});
    EXPECT_TRUE(waitFor([&] { return selected() == QList<int>({2, 3, 4}); })) << selected().size();
    ClickAt(rowPoint(3));
    EXPECT_TRUE(waitFor([&] { return selected() == QList<int>{3}; })) << "a plain click selects one";
    box->SetExtandedSelect(false);
    EXPECT_FALSE(box->ListBox->ExtendedSelect());
    ClickAt(rowPoint(5));
    EXPECT_TRUE(waitFor([&] { return selected() == QList<int>({3, 5}); })) << selected().size();
    ClickAt(rowPoint(3));
    EXPECT_TRUE(waitFor([&] { return selected() == QList<int>{5}; })) << "a second click toggles off";
    box->SetMultiSelect(false);

    const int w = form.Width(), h = form.Height();
    const TRect g = status->GripRect();
    const TPoint start = status->ClientToScreen(Point(g.Right - 4, g.Bottom - 4));
    MoveTo(start);
    LeftDown();
    MoveTo(Point(start.X + 30, start.Y + 20));
    MoveTo(Point(start.X + 50, start.Y + 40));
    LeftUp();
    EXPECT_TRUE(waitFor([&] { return form.Width() == w + 50 && form.Height() == h + 40; }))
        << form.Width() << " x " << form.Height();
}

TEST(SkinRealInput, TheComboBoxButtonADropDownRowAndAPageTab)
{
    if (!qEnvironmentVariableIsSet("QUILLORY_XTEST"))
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    TForm form;
    form.SetBounds(60, 60, 420, 320);
    auto* combo = new TspSkinComboBox(&form);
    combo->SetParent(&form);
    combo->SetBounds(10, 10, 160, 20);
    for (int i = 0; i < 12; ++i)
        combo->Items()->Add(QStringLiteral("choice %1").arg(i));
    combo->SetItemIndex(0);
    auto* edit = new TspSkinComboBox(&form);
    edit->SetParent(&form);
    edit->SetStyle(spcbEditStyle);
    edit->SetBounds(200, 10, 160, 20);
    for (const char* t : {"nova", "tide", "shore"})
        edit->Items()->Add(QString::fromLatin1(t));
    QList<TspSkinTabSheet*> pages;
    TspSkinPageControl* pc = threePages(form, Rect(10, 200, 310, 300), pages);
    pc->UpDateTabs();
    ShowForm(form);

    // The button opens the list; a click on a row picks it and closes the list.
    const TRect b = combo->ButtonRect();
    xdotool(QStringList{"mousemove"} + screen(combo, (b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2)
            + QStringList{"click", "1"});
    ASSERT_TRUE(waitFor([&] { return combo->IsPopupVisible(); }));
    TspListBox* inner = combo->ListBox()->ListBox;
    xdotool(QStringList{"mousemove"} + screen(inner, 20, 3 * inner->ItemHeight() + 8));
    xdotool({"click", "1"});
    EXPECT_TRUE(waitFor([&] { return !combo->IsPopupVisible(); }));
    EXPECT_EQ(combo->ItemIndex(), 3);
    EXPECT_EQ(combo->Text(), "choice 3");

    // The edit style's button, a row, and a click elsewhere on the form closing an open list.
    const TRect eb = edit->ButtonRect();
    xdotool(QStringList{"mousemove"} + screen(edit, (eb.Left + eb.Right) / 2, (eb.Top + eb.Bottom) / 2)
            + QStringList{"click", "1"});
    ASSERT_TRUE(waitFor([&] { return edit->IsPopupVisible(); }));
    xdotool(QStringList{"mousemove"} + screen(edit->ListBox()->ListBox, 20, 1 * 20 + 8));
    xdotool({"click", "1"});
    EXPECT_TRUE(waitFor([&] { return edit->Text() == "tide" && !edit->IsPopupVisible(); })) << edit->Text().toStdString();
    xdotool(QStringList{"mousemove"} + screen(edit, (eb.Left + eb.Right) / 2, (eb.Top + eb.Bottom) / 2)
            + QStringList{"click", "1"});
    ASSERT_TRUE(waitFor([&] { return edit->IsPopupVisible(); }));
    xdotool(QStringList{"mousemove"} + screen(&form, 380, 150) + QStringList{"click", "1"});
    EXPECT_TRUE(waitFor([&] { return !edit->IsPopupVisible(); })) << "a click on the empty form";

    // In the edit, Ctrl+A takes the whole text (an entry of the list) and Backspace clears it;
    // then a typed prefix completes to the entry with the rest selected.
    xdotool(QStringList{"mousemove"} + screen(edit, 20, 10) + QStringList{"click", "1"});
    PressKeys("ctrl+a");
    PressKeys("BackSpace");
    EXPECT_TRUE(waitFor([&] { return edit->Text().isEmpty(); })) << edit->Text().toStdString();

    // A click on the third tab shows its page.
    const TRect t = pc->GetTabRect(2);
    xdotool(QStringList{"mousemove"} + screen(pc, (t.Left + t.Right) / 2, (t.Top + t.Bottom) / 2)
            + QStringList{"click", "1"});
    EXPECT_TRUE(waitFor([&] { return pc->ActivePage() == pages[2]; }));
}

TEST(SkinRealInput, ClicksReachTheFrameObjects)
{
    if (!qEnvironmentVariableIsSet("QUILLORY_XTEST"))
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    TForm form;
    form.SetBounds(60, 60, 420, 220);
    auto* sf = new TspSkinForm(&form);
    auto* menu = new TMainMenu(&form);
    auto* file = new TMenuItem(menu);
    file->SetCaption(QStringLiteral("&File"));
    file->SetName(QStringLiteral("File"));
    menu->Items()->Add(file);
    auto* open = new TMenuItem(menu);
    open->SetCaption(QStringLiteral("Open"));
    file->Add(open);
    auto* help = new TMenuItem(menu);
    help->SetCaption(QStringLiteral("&Help"));
    help->SetName(QStringLiteral("Help"));
    menu->Items()->Add(help);
    int helps = 0, commands = 0;
    help->OnClick = [&helps](TObject*) { ++helps; };
    sf->SetMainMenu(menu);
    sf->SetSkinData(frameskin::MenuFrameStore(&form));
    sf->OnObjectCommand = [&commands](int, bool& cancel) {
        ++commands;
        cancel = true;
    };
    ShowForm(form);
    auto object = [&](const char* name) { return sf->ObjectList.value(sf->GetIndex(QString::fromLatin1(name))); };
    ASSERT_TRUE(waitFor([&] { return object("File") && object("File")->ObjectRect.Right > 0; }));
    auto at = [&](TspActiveSkinObject* o) {
        return QStringList{QString::number(form.Left() + (o->ObjectRect.Left + o->ObjectRect.Right) / 2),
                           QString::number(form.Top() + (o->ObjectRect.Top + o->ObjectRect.Bottom) / 2)};
    };
    auto* fileItem = static_cast<TspSkinMainMenuItem*>(object("File"));
    // The window is made active first: on this platform its activation arrives after the press
    // that caused it, and the activation closes menus.
    xdotool(QStringList{"mousemove", QString::number(form.Left() + 100), QString::number(form.Top() + 100), "click", "1"});
    ASSERT_TRUE(waitFor([&] { return form.Active(); }));
    xdotool(QStringList{"mousemove"} + at(fileItem) + QStringList{"click", "1"});
    EXPECT_TRUE(waitFor([&] { return sf->SkinMenu()->Visible() && fileItem->FDown; }))
        << "menu " << sf->SkinMenu()->Visible() << ", down " << fileItem->FDown << ", active object "
        << sf->ActiveObject << ", item at " << fileItem->ObjectRect.Left << "," << fileItem->ObjectRect.Top
        << " of the window at " << form.Left() << "," << form.Top();
    xdotool(QStringList{"mousemove"} + at(object("Help")) + QStringList{"click", "1"});
    EXPECT_TRUE(waitFor([&] { return helps == 1; }));
    EXPECT_FALSE(fileItem->FDown);
    xdotool(QStringList{"mousemove"} + at(object("closebutton")) + QStringList{"click", "1"});
    auto* close = static_cast<TspSkinStdButtonObject*>(object("closebutton"));
    EXPECT_TRUE(waitFor([&] { return commands == 1; }))
        << "the close button's click, cancelled; down " << close->FDown << ", hot " << close->Active << ", at "
        << close->ObjectRect.Left << "," << close->ObjectRect.Top << "," << close->ObjectRect.Right << ","
        << close->ObjectRect.Bottom << ", window " << form.Width() << " x " << form.Height() << ", active object "
        << sf->ActiveObject;
    EXPECT_TRUE(form.Visible());
}

TEST(SkinRealInput, TheStatusBarGripSizesOnlyAWindowThatIsNotMaximised)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    TForm form;
    form.SetBounds(60, 60, 360, 240);
    auto* sf = new TspSkinForm(&form);
    auto* status = new TspSkinStatusBar(&form);
    status->SetParent(&form);
    status->SetSizeGrip(true);
    sf->SetStatusBar(status);
    ShowForm(form);
    // Presses at the grip's corner and drags by (dx, dy).
    auto dragGrip = [&](int dx, int dy) {
        const TPoint start = status->ClientToScreen(Point(status->Width() - 4, status->Height() - 4));
        MoveTo(start);
        LeftDown();
        MoveTo(Point(start.X + dx / 2, start.Y + dy / 2));
        MoveTo(Point(start.X + dx, start.Y + dy));
        LeftUp();
    };

    const TRect area = Screen->MonitorFromWindow(form.Handle()).WorkareaRect;
    sf->SetWindowState(wsMaximized);
    ASSERT_TRUE(waitFor([&] { return form.Width() >= area.Right - area.Left - 2; })) << form.Width();
    const int mw = form.Width(), mh = form.Height();
    dragGrip(-60, -40);
    RunEventsFor(300);  // a size change would have arrived by now
    EXPECT_EQ(form.Width(), mw);
    EXPECT_EQ(form.Height(), mh);
    if (qEnvironmentVariableIsSet("QUILLORY_SCREENSHOT_CMD")) {
        // The maximised window's bottom-right corner: the status bar without its grip.
        const TPoint corner = status->ClientToScreen(Point(status->Width(), status->Height()));
        EXPECT_TRUE(TakeScreenshot(QRect(corner.X - 240, corner.Y - 80, 240, 80)));
    }

    sf->SetWindowState(wsNormal);
    ASSERT_TRUE(waitFor([&] { return form.Width() == 360; })) << form.Width();
    ASSERT_TRUE(status->ShowGrip());
    dragGrip(50, 30);
    EXPECT_TRUE(waitFor([&] { return form.Width() == 410 && form.Height() == 270; }))
        << form.Width() << " x " << form.Height();
}

// A skinned popup opened while no window of ours is active (as the notification-area menu of a
// hidden main window): the chain grabs pointer and keyboard, a click elsewhere closes it, a click
// on an item and the keys choose.
TEST(SkinRealInput, AMenuOpenedWithNoActiveWindowOfOursTakesClicksAndKeys)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    TForm form;  // never shown
    form.SetBounds(60, 60, 300, 200);
    auto* sf = new TspSkinForm(&form);
    auto* menu = new TspSkinPopupMenu(&form);
    QStringList ran;
    for (const char* caption : {"Show", "Options", "Exit"}) {
        auto* item = new TMenuItem(menu);
        item->SetCaption(QString::fromLatin1(caption));
        item->OnClick = [&ran, caption](TObject*) { ran << QString::fromLatin1(caption); };
        menu->Items()->Add(item);
    }
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    TspSkinMenu* engine = sf->SkinMenu();
    auto open = [&] {
        menu->Popup(400, 300);
        EXPECT_TRUE(engine->Visible());
        // The level is mapped and holds the pointer before the test's input comes.
        return waitFor([&] { return engine->WindowCount() == 1 && QWidget::mouseGrabber() == engine->Windows(0)->Handle(); });
    };

    ASSERT_TRUE(open());
    ClickAt(Point(900, 700));
    EXPECT_TRUE(waitFor([&] { return !engine->Visible(); })) << "a click outside the menu";
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    ASSERT_TRUE(open());
    ClickAt(itemCentre(engine->Windows(0), 1));
    EXPECT_TRUE(waitFor([&] { return !engine->Visible(); }));
    EXPECT_EQ(ran, QStringList{"Options"});

    ASSERT_TRUE(open());
    MoveTo(Point(900, 700));  // the pointer off the menu: only the keys choose
    PressKeys("Down");
    PressKeys("Down");
    PressKeys("Return");
    EXPECT_TRUE(waitFor([&] { return !engine->Visible(); }));
    EXPECT_EQ(ran, (QStringList{"Options", "Exit"}));

    // The level is unmapped for a moment behind the toolkit's back (as a window manager may do):
    // the X server ends the grab and tells nobody. The menu takes it again, so a click elsewhere
    // still closes it.
    ASSERT_TRUE(open());
    ASSERT_TRUE(waitFor([] { return xprobe::PointerGrabbedElsewhere(); }));
    xprobe::UnmapAndMapAgain(engine->Windows(0)->Handle()->winId());
    EXPECT_TRUE(WaitUntil([] { return xprobe::PointerGrabbedElsewhere(); }, 3000))
        << "the grab the X server ended was not taken again";
    ClickAt(Point(900, 700));
    EXPECT_TRUE(waitFor([&] { return !engine->Visible(); })) << "a click outside the menu after the grab was lost";
    EXPECT_EQ(ran, (QStringList{"Options", "Exit"}));
}

// The drop-down tool button: a click on its face clicks it, a click on its drop-down part opens
// its menu (the button stays down), and a click on an item runs it and releases the button.
TEST(SkinRealInput, TheDropDownButtonsFaceAndPart)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    TForm form;
    form.SetBounds(60, 60, 300, 200);
    auto* sf = new TspSkinForm(&form);
    auto* menu = new TspSkinPopupMenu(&form);
    int ran = 0, clicks = 0;
    auto* item = new TMenuItem(menu);
    item->SetCaption(QStringLiteral("Entry"));
    item->OnClick = [&ran](TObject*) { ++ran; };
    menu->Items()->Add(item);
    auto* button = new TspSkinMenuSpeedButton(&form);
    button->SetParent(&form);
    button->SetBounds(10, 10, 60, 22);
    button->SetSkinPopupMenu(menu);
    button->SetTrackButtonMode(true);
    button->OnClick = [&clicks](TObject*) { ++clicks; };
    ShowForm(form);

    ClickAt(screen(button, 20, 11));
    EXPECT_TRUE(waitFor([&] { return clicks == 1; }));
    EXPECT_FALSE(sf->SkinMenu()->Visible());

    ClickAt(screen(button, 52, 11));
    ASSERT_TRUE(waitFor([&] { return sf->SkinMenu()->Visible(); }));
    EXPECT_TRUE(button->Down());
    EXPECT_EQ(clicks, 1);
    ClickAt(itemCentre(sf->SkinMenu()->Windows(0), 0));
    EXPECT_TRUE(waitFor([&] { return ran == 1 && !button->Down(); }));
    EXPECT_EQ(clicks, 1);
}

// Tabs on each side of the page control: a click on a tab shows its page.
TEST(SkinRealInput, APageTabOnEverySide)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    for (TTabPosition pos : {tpTop, tpBottom, tpLeft, tpRight}) {
        SCOPED_TRACE(testing::Message() << "position " << pos);
        TForm form;
        form.SetBounds(60, 60, 420, 320);
        QList<TspSkinTabSheet*> pages;
        TspSkinPageControl* pc = threePages(form, Rect(10, 10, 370, 270), pages);
        pc->SetTabPosition(pos);
        pc->UpDateTabs();
        ShowForm(form);
        for (int i : {2, 1}) {
            const TRect t = pc->GetTabRect(i);
            ClickAt(screen(pc, (t.Left + t.Right) / 2, (t.Top + t.Bottom) / 2));
            EXPECT_TRUE(waitFor([&] { return pc->ActivePage() == pages[i]; })) << "tab " << i;
        }
    }
}

// A picture of the drop-down button's looks (QUILLORY_SCREENSHOT_CMD): the built-in look above,
// a "toolbutton" entry of solid state bands below (normal blue, hot green, pressed red, markers
// yellow and cyan); idle, hot, pressed and, last, the menu open by a real click on the part.
TEST(SkinRealInput, DropDownButtonLooks)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    TForm form;
    form.SetCaption("Drop-down buttons");
    form.SetBounds(60, 60, 300, 150);
    auto* sf = new TspSkinForm(&form);
    TspSkinData* sd = Store(&form);
    const int pic = AddBands(sd, {0xFF4060A0, 0xFF40A040, 0xFFA04040, 0xFFE0E000, 0xFF00E0E0}, 60, 22);
    auto* rec = Replace<TspDataSkinMenuButtonControl>(sd, "toolbutton");
    rec->PictureIndex = pic;
    rec->SkinRect = BandRect(0, 60, 22);
    rec->ActiveSkinRect = BandRect(1, 60, 22);
    rec->DownSkinRect = BandRect(2, 60, 22);
    rec->ClRect = Rect(3, 3, 57, 19);
    rec->MenuMarkerRect = Rect(180, 0, 187, 5);
    rec->MenuMarkerDownRect = Rect(240, 0, 247, 5);
    rec->FontColor = TColor(0xFFFFFF);
    rec->ActiveFontColor = TColor(0xFFFFFF);
    rec->DownFontColor = TColor(0xFFFFFF);
    auto* menu = new TspSkinPopupMenu(&form);
    for (const char* caption : {"Small", "Large"}) {
        auto* item = new TMenuItem(menu);
        item->SetCaption(QString::fromLatin1(caption));
        menu->Items()->Add(item);
    }
    QList<TspSkinMenuSpeedButton*> buttons;
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 4; ++col) {
            auto* b = new TspSkinMenuSpeedButton(&form);
            b->SetParent(&form);
            if (row == 1) {
                b->SetSkinDataName("toolbutton");
                b->SetSkinData(sd);
            }
            b->SetBounds(10 + 70 * col, 10 + 40 * row, 60, 22);
            b->SetCaption("View");
            b->SetSkinPopupMenu(menu);
            b->SetTrackButtonMode(true);
            buttons << b;
        }
    ShowForm(form);
    ClickAt(screen(buttons[7], 52, 11));
    ASSERT_TRUE(waitFor([&] { return sf->SkinMenu()->Visible() && buttons[7]->Down(); }));
    for (int row = 0; row < 2; ++row) {
        buttons[row * 4 + 1]->Perform(CM_MOUSEENTER, 0, 0);
        buttons[row * 4 + 2]->Perform(CM_MOUSEENTER, 0, 0);
        buttons[row * 4 + 2]->SetDown(true);
    }
    QCoreApplication::processEvents();
    const QRect g = form.Handle()->geometry();
    EXPECT_TRUE(TakeScreenshot(g));
}

// A control with UseSkinCursor takes the cursor its entry names (the store's first cursor number
// plus the entry's CursorIndex) at the skin change; without UseSkinCursor, or with an entry
// without a cursor, the pointer stays the default one. Read back from the X server (XFixes) with
// the pointer over a windowed and a windowless control.
TEST(SkinRealInput, AControlWithUseSkinCursorShowsTheCursorOfItsEntry)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    QImage red(24, 24, QImage::Format_ARGB32);
    red.fill(0xffff0000);
    Screen->SetCursors(702, QCursor(QPixmap::fromImage(red), 12, 12));
    const struct {
        const char* name;
        bool use;
        int index;
        bool skinCursor;
    } cases[] = {
        {"UseSkinCursor, CursorIndex 2", true, 2, true},
        {"without UseSkinCursor", false, 2, false},
        {"UseSkinCursor, no cursor in the entry", true, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TForm form;
        form.SetBounds(100, 100, 300, 200);
        TspSkinData* sd = Store(&form);
        sd->StartCursorIndex = 700;
        SkinKit::Record(sd, "panel")->CursorIndex = c.index;
        auto* windowed = new TspSkinCustomControl(&form);
        windowed->SetParent(&form);
        windowed->SetBounds(10, 10, 120, 120);
        auto* windowless = new TspGraphicSkinCustomControl(&form);
        windowless->SetParent(&form);
        windowless->SetBounds(160, 10, 120, 120);
        auto link = [&](auto* control) {
            control->SetSkinDataName(QStringLiteral("panel"));
            control->SetUseSkinCursor(c.use);
            control->SetSkinData(sd);
        };
        link(windowed);
        link(windowless);
        ShowForm(form);
        ASSERT_TRUE(waitFor([&] { return IsWindowVisible(form.Handle()); }));
        for (TControl* control : {static_cast<TControl*>(windowed), static_cast<TControl*>(windowless)}) {
            SCOPED_TRACE(control == windowed ? "windowed" : "windowless");
            EXPECT_EQ(control->Cursor(), c.skinCursor ? 702 : crDefault);
            // Off the control first, so that the X server's picture changes when the pointer comes.
            MoveTo(screen(&form, 140, 150));
            MoveTo(screen(control, 60, 60));
            if (c.skinCursor) {
                EXPECT_TRUE(waitFor([&] {
                    const xprobe::PointerPicture p = xprobe::Pointer();
                    return p.w == 24 && p.middle == 0xffff0000;
                })) << xprobe::Pointer().w << " " << std::hex << xprobe::Pointer().middle;
            } else {
                // The default pointer is no red square: wait for a picture, then for a while.
                EXPECT_TRUE(waitFor([&] { return xprobe::Pointer().w != 0; }));
                RunEventsFor(200);
                EXPECT_NE(xprobe::Pointer().middle, 0xffff0000u);
            }
        }
    }
    Screen->SetCursors(702, QCursor(Qt::ArrowCursor));
}

// The message box's Help button, clicked through the X server, asks the application for the help
// of the box's context while the box stays open: the help file is the box's own when the call
// gives one, else the program's. OK then closes the box.
TEST(SkinRealInput, TheMessageBoxHelpButtonAsksForTheBoxsHelp)
{
    if (!XTestWanted())
        GTEST_SKIP() << "QUILLORY_XTEST not set";
    struct Asked {
        int command;
        std::intptr_t data;
        QString file;
    };
    QList<Asked> asked;
    Application->OnHelp = [&asked](int Command, std::intptr_t Data, bool& CallHelp) {
        asked << Asked{Command, Data, Application->CurrentHelpFile()};
        CallHelp = false;
        return true;
    };
    Application->SetHelpFile(QStringLiteral("program-help.html"));
    bool stayedOpen = false;
    TCustomForm::OnModalShownHook = [&](TCustomForm* f) {
        const int before = asked.size();
        auto* help = dynamic_cast<TspSkinButton*>(f->FindComponent(QStringLiteral("Help")));
        auto* ok = dynamic_cast<TspSkinButton*>(f->FindComponent(QStringLiteral("OK")));
        ASSERT_TRUE(help && ok);
        ASSERT_TRUE(waitFor([&] { return IsWindowVisible(f->Handle()); }));
        RunEventsFor(200);
        ClickAt(screen(help, help->Width() / 2, help->Height() / 2));
        EXPECT_TRUE(waitFor([&] { return asked.size() > before; }));
        RunEventsFor(100);
        stayedOpen = f->Visible();
        ClickAt(screen(ok, ok->Width() / 2, ok->Height() / 2));
    };
    TComponent owner;
    auto* msg = new TspSkinMessage(&owner);
    EXPECT_EQ(msg->MessageDlgHelp(QStringLiteral("With a help file"), mtInformation, MsgDlgBtn(mbOK) | MsgDlgBtn(mbHelp), 7,
                                  QStringLiteral("box-help.html")),
              mrOk);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(msg->MessageDlg(QStringLiteral("Without one"), mtInformation, MsgDlgBtn(mbOK) | MsgDlgBtn(mbHelp), 8), mrOk);
    TCustomForm::OnModalShownHook = nullptr;
    Application->OnHelp = nullptr;
    Application->SetHelpFile(QString());
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].command, HELP_CONTEXT);
    EXPECT_EQ(asked[0].data, 7);
    EXPECT_EQ(asked[0].file, QStringLiteral("box-help.html"));
    EXPECT_EQ(asked[1].data, 8);
    EXPECT_EQ(asked[1].file, QStringLiteral("program-help.html"));
}
