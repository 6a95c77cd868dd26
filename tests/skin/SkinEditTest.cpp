// The edits: the skinned edit's non-client frame and edit button, height snapping, the read-only
// filter with the dialog keys, the numeric filter, the context menu's lines and enabling, the
// image buttons at the field's ends and the transparent field's erase.
#include "ControlFixture.h"
#include "Components/skin/SkinEdits.h"
#include "Components/skin/SkinMenus.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/ImgList.h"
#include "platform/gui/StdCtrls.h"
#include "platform/gui/Beep.h"
#include "platform/rtl/FormatSettings.h"
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace ControlFixture;
using SkinKit::PixelIs;

namespace {
// The form and the controls put on it. The cases below build a fresh one per row, so focus,
// selection, undo history and skin settings of one row cannot reach the next.
struct Scene {
    TForm form;
    Scene() { form.SetBounds(60, 60, 360, 220); }
    // Makes the form both owner and parent of the control, so callers keep a plain pointer and
    // never delete it. Callers set the remaining properties and then call ShowForm themselves,
    // because several tests need something set before the window exists.
    template <class E>
    E* add(int x, int y, int w, int h)
    {
        auto* e = new E(&form);
        e->SetParent(&form);
        e->SetBounds(x, y, w, h);
        return e;
    }
};

// Measures the font instead of assuming a number, since the height depends on the fonts of the
// machine. A 1 x 1 bitmap is enough: only its canvas is used, nothing is drawn. "Wg" has both a
// tall letter and one that goes below the line.
int textHeight(TFont* f)
{
    TBitmap b(1, 1);
    b.Canvas()->SetFont(f);
    return b.Canvas()->TextHeight(QStringLiteral("Wg"));
}

// An edit entry of SW x SH whose normal and active strips are solid bands; the text area inside.
TspDataSkinEditControl* editEntry(TspSkinData* sd, const String& name, QRgb normal, QRgb active, int SW = 60,
                                  int SH = 24)
{
    // The bands lie side by side in one picture, SW pixels apart: with the default 60 the normal
    // strip starts at x = 0 and the active one at x = 60.
    const int pic = AddBands(sd, {normal, active}, SW, SH);
    auto* r = Replace<TspDataSkinEditControl>(sd, name);
    r->PictureIndex = pic;
    r->SkinRect = BandRect(0, SW, SH);
    r->ActiveSkinRect = BandRect(1, SW, SH);
    // The ends of the strip, 5 pixels each, keep their size; what lies between them is fitted to
    // the width of the control. The text area is given for the unstretched strip: (4, 5, 56, 19)
    // for 60 x 24, so its margins are 4 at the sides and 5 above and below.
    r->LTPoint = Point(5, 0);
    r->RTPoint = Point(SW - 5, 0);
    r->ClRect = Rect(4, 5, SW - 4, SH - 5);
    r->FontHeight = 13;
    return r;
}

// The halves are integer divisions: (80, 0, 100, 20) gives (90, 10).
QPoint centreOf(const TRect& r) { return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2); }
}  // namespace

TEST(SkinEdit, DefaultLookGeometryAndFrame)
{
    struct Case {
        const char* name;
        bool buttonMode;
        TRect edit, button;
    };
    // Both rows use an edit of 100 x 20 with a 2 pixel frame. With the button, the last 20 pixels
    // go to it, so the text frame ends at 80 and the text at 78; without it the text runs to 98
    // and the button's rectangle is all zeros.
    const Case cases[] = {
        {"button mode", true, Rect(2, 2, 78, 18), Rect(80, 0, 100, 20)},
        {"plain", false, Rect(2, 2, 98, 18), Rect(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        auto* e = s.add<TspSkinEdit>(10, 10, 100, 20);
        e->SetButtonMode(c.buttonMode);
        ShowForm(s.form);
        EXPECT_EQ(e->Height(), 20);
        EXPECT_EQ(e->EditRect(), c.edit);
        EXPECT_EQ(e->ButtonRect(), c.button);
        // The client area the window answers is the text area.
        EXPECT_EQ(WindowClientArea(e->Handle()), c.edit);
        // The grab covers the whole window, so it includes the frame outside the client area. The
        // frame is two rings: the shadow colour at (0, 0) and the face colour at (1, 1), which
        // together make the 2 pixel inset.
        const QImage img = GrabWindowSurface(e->Handle());
        EXPECT_TRUE(PixelIs(img, 0, 0, Rgb(clBtnShadow)));
        EXPECT_TRUE(PixelIs(img, 1, 1, Rgb(clBtnFace)));
        if (c.buttonMode) {
            EXPECT_TRUE(PixelIs(img, 80, 0, Rgb(clBtnShadow)));  // the button's own frame
            EXPECT_TRUE(PixelIs(img, 90, 10, Rgb(clBtnFace)));
            EXPECT_TRUE(PixelIs(img, 79, 10, Rgb(clBtnShadow)));  // the text frame ends before it
        } else {
            // Without a button the same right edge of the text frame moves out to the last column
            // of the control.
            EXPECT_TRUE(PixelIs(img, 99, 10, Rgb(clBtnShadow)));
        }
    }
}

TEST(SkinEdit, SkinStripFollowsHover)
{
    Scene s;
    TspSkinData* sd = Store(&s.form);
    // Two colours far enough apart that one pixel tells which strip was painted.
    const QRgb normal = 0xFF3050A0, active = 0xFFA05030;
    editEntry(sd, "edit", normal, active);
    auto* e = s.add<TspSkinEdit>(10, 10, 140, 30);
    e->SetSkinData(sd);
    // A second control that can take the focus; without it the edit could not be seen in its
    // normal state after the first step.
    auto* other = s.add<TButton>(10, 100, 75, 25);
    ShowForm(s.form);
    EXPECT_EQ(e->SkinIndex(), sd->GetControlIndex("edit"));
    EXPECT_EQ(e->Height(), 24);  // the skin's height
    // The text area keeps the skin's margins while the strip stretches from 60 to 140: the right
    // edge is 140 - 4 = 136, and the bottom stays 24 - 5 = 19.
    EXPECT_EQ(e->EditRect(), Rect(4, 5, 136, 19));
    // The steps run in order on one window, and each starts from the state the one before it left.
    // Moving a step changes what the later ones prove: "hovered", for instance, means hovered
    // without the focus only because the focus was given away before it.
    struct Step {
        const char* name;
        std::function<void()> act;
        QRgb frame;
    };
    const Step steps[] = {
        {"focused", [&] { e->SetFocus(); }, active},
        {"neither focused nor hovered", [&] { other->SetFocus(); }, normal},
        {"hovered", [&] { e->Perform(CM_MOUSEENTER, 0, 0); }, active},
        {"left", [&] { e->Perform(CM_MOUSELEAVE, 0, 0); }, normal},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        st.act();
        // Lets the repaint asked for by the step happen before the picture is taken.
        QCoreApplication::processEvents();
        const QImage img = GrabWindowSurface(e->Handle());
        EXPECT_TRUE(PixelIs(img, 1, 1, st.frame));
        // This point is in the right end of the strip, outside the text area that stops at (136,
        // 19), as (1, 1) is in the left end. Both ends must change together.
        EXPECT_TRUE(PixelIs(img, 138, 22, st.frame));
    }
}

TEST(SkinEdit, HeightSnapping)
{
    // The expected height is a function of the edit because in two rows it comes from the font the
    // edit has once it is set up.
    struct Case {
        const char* name;
        bool entry, useSkinFont;
        int asked;
        std::function<int(TspSkinEdit*)> expect;
    };
    // All rows ask for 50, which only the row with neither entry nor own font gets. The skin's
    // margins are its height less that of its text area, 24 - 14 = 10, so a text 15 high gives 25
    // with the entry and 15 + 4 = 19 without it.
    const Case cases[] = {
        {"entry, skin font: the skin's height", true, true, 50, [](TspSkinEdit*) { return 24; }},
        {"entry, own font: text height plus the skin's margins", true, false, 50,
         [](TspSkinEdit* e) { return textHeight(e->Font()) + 24 - 14; }},
        {"no entry, skin font: as asked", false, true, 50, [](TspSkinEdit*) { return 50; }},
        {"no entry, own font: text height plus 4", false, false, 50,
         [](TspSkinEdit* e) { return textHeight(e->Font()) + 4; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        TspSkinData* sd = Store(&s.form);
        editEntry(sd, "edit", 0xFF101010, 0xFF202020);
        auto* e = s.add<TspSkinEdit>(10, 10, 140, 20);
        e->SetUseSkinFont(c.useSkinFont);
        if (c.entry)
            e->SetSkinData(sd);
        ShowForm(s.form);
        // Asked once the window is up, so the snapping is that of a later resize and not only of
        // the creation.
        e->SetHeight(c.asked);
        EXPECT_EQ(e->Height(), c.expect(e));
    }
}

TEST(SkinEdit, EditButtonClicksOnlyOnAReleaseOverIt)
{
    struct Case {
        const char* name;
        std::function<void(QWindow*, TspSkinEdit*)> act;
        int clicks;
    };
    // From the edit's coordinates to the form's, which the mouse functions take: the edit sits
    // directly on the form, so adding its Left and Top is enough.
    auto at = [](TspSkinEdit* e, const TRect& r) { return QPoint(e->Left(), e->Top()) + centreOf(r); };
    const Case cases[] = {
        {"pressed and released over it",
         [&](QWindow* w, TspSkinEdit* e) {
             QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at(e, e->ButtonRect()));
             // Looked at between press and release; at the end of every row the button must be up
             // again, whether or not it clicked.
             EXPECT_TRUE(e->ButtonDown());
             QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at(e, e->ButtonRect()));
         },
         1},
        {"released over the text",
         [&](QWindow* w, TspSkinEdit* e) {
             QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at(e, e->ButtonRect()));
             QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at(e, e->EditRect()));
         },
         0},
        {"the mouse left the control while it was down",
         [&](QWindow* w, TspSkinEdit* e) {
             QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at(e, e->ButtonRect()));
             // Leaving cancels the press. The release that follows is over the empty form, far
             // from the edit, and must neither click nor leave the button down.
             e->Perform(CM_MOUSELEAVE, 0, 0);
             QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(300, 150));
         },
         0},
        {"a press in the text", [&](QWindow* w, TspSkinEdit* e) {
             QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(e, e->EditRect()));
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        auto* e = s.add<TspSkinEdit>(10, 10, 100, 20);
        e->SetButtonMode(true);
        int clicks = 0;
        e->OnButtonClick = [&clicks](TObject*) { ++clicks; };
        QWindow* w = ShowForm(s.form);
        c.act(w, e);
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_FALSE(e->ButtonDown());
    }
}

TEST(SkinEdit, ReadOnlyDropsEditingButNotTheDialogKeys)
{
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        bool readOnly;
        QString text;  // after the key, from "abc" with the caret at the end
    };
    // The writable rows are the control group: they show that the same keys do arrive and edit the
    // text, so an unchanged "abc" in the read-only rows is the filter's work.
    const Case cases[] = {
        {"typing", Qt::Key_X, Qt::NoModifier, true, "abc"},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, true, "abc"},
        {"Delete", Qt::Key_Delete, Qt::NoModifier, true, "abc"},
        {"Cut", Qt::Key_X, Qt::ControlModifier, true, "abc"},
        {"Paste", Qt::Key_V, Qt::ControlModifier, true, "abc"},
        {"typing, writable", Qt::Key_X, Qt::NoModifier, false, "abcx"},
        {"Backspace, writable", Qt::Key_Backspace, Qt::NoModifier, false, "ab"},
        {"Paste, writable", Qt::Key_V, Qt::ControlModifier, false, "abcpasted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clipboard is shared by the whole process, and Cut or another test may have changed
        // it, so each row fills it again.
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
        Scene s;
        auto* e = s.add<TspSkinEdit>(10, 10, 120, 20);
        e->SetText(QStringLiteral("abc"));
        e->SetReadOnly(c.readOnly);
        QWindow* w = ShowForm(s.form);
        e->SetFocus();
        QCoreApplication::processEvents();
        // Must come after the focus is taken: with AutoSelect on, as it is by default, that
        // selects the whole text, and the key would then replace "abc" instead of adding to it.
        e->SetSelStart(3);
        QTest::keyClick(w, Qt::Key(c.key), c.mods);
        EXPECT_EQ(e->Text(), c.text);
    }

    // Enter and Esc reach OnKeyPress and then the form's default and cancel buttons.
    Scene s;
    auto* e = s.add<TspSkinEdit>(10, 10, 120, 20);
    e->SetReadOnly(true);
    // The character codes in the order heard: 13 for Enter and 27 for Escape. The handler leaves
    // the character as it is, so the key can go on to the buttons.
    QList<int> pressed;
    e->OnKeyPress = [&pressed](TObject*, QChar& k) { pressed.append(k.unicode()); };
    int ok = 0, cancel = 0;
    auto* bOk = s.add<TButton>(10, 60, 75, 25);
    bOk->OnClick = [&ok](TObject*) { ++ok; };
    auto* bCancel = s.add<TButton>(100, 60, 75, 25);
    bCancel->OnClick = [&cancel](TObject*) { ++cancel; };
    bCancel->SetCancel(true);
    QWindow* w = ShowForm(s.form);
    bOk->SetDefault(true);
    e->SetFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_EQ(ok, 1);
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_EQ(cancel, 1);
    EXPECT_EQ(pressed, QList<int>({13, 27}));
}

TEST(SkinEdit, NumericFilter)
{
    struct Case {
        const char* name;
        bool isFloat, editorEnabled;
        QString before;
        int key;
        QString after;
        bool beep;
    };
    // The filter looks at characters, not at the number they make: "12-" is accepted because it
    // holds only one minus. Each refused key leaves the text as it was and beeps once. The comma
    // is the decimal separator set below, so the period counts as a wrong character even with
    // Float on.
    const Case cases[] = {
        {"a digit", false, true, "12", Qt::Key_5, "125", false},
        {"a first minus, anywhere", false, true, "12", Qt::Key_Minus, "12-", false},
        {"a second minus", false, true, "-12", Qt::Key_Minus, "-12", true},
        {"a letter", false, true, "12", Qt::Key_A, "12", true},
        {"a separator in an integer", false, true, "12", Qt::Key_Comma, "12", true},
        {"a separator in a decimal", true, true, "12", Qt::Key_Comma, "12,", false},
        {"a second separator", true, true, "1,2", Qt::Key_Comma, "1,2", true},
        {"the other separator", true, true, "12", Qt::Key_Period, "12", true},
        {"Backspace", false, true, "12", Qt::Key_Backspace, "1", false},
        {"editor off: a digit", false, false, "12", Qt::Key_5, "12", true},
        {"editor off: Backspace", false, false, "12", Qt::Key_Backspace, "12", true},
    };
    // The separator and the beep handler belong to the process, not to the edit, and are put back
    // after the loop. The checks in the loop are EXPECTs, which go on after a failure; an ASSERT
    // there would return first and leave both changed for the tests that follow.
    const QChar oldSep = DecimalSeparator();
    SetDecimalSeparator(u',');
    int beeps = 0;
    SetMessageBeepHandler([&beeps](UINT) { ++beeps; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted per row. It is cleared before the edit is made, so a beep during the set-up
        // would be counted too.
        beeps = 0;
        Scene s;
        auto* e = s.add<TspSkinNumEdit>(10, 10, 120, 20);
        e->Float = c.isFloat;
        e->SetEditorEnabled(c.editorEnabled);
        e->SetText(c.before);
        QWindow* w = ShowForm(s.form);
        e->SetFocus();
        QCoreApplication::processEvents();
        // Drops the selection made by taking the focus and puts the caret at the end; otherwise
        // the digit would replace "12" and Backspace would empty the field.
        e->SetSelStart(int(c.before.size()));
        QTest::keyClick(w, Qt::Key(c.key));
        EXPECT_EQ(e->Text(), c.after);
        EXPECT_EQ(beeps, c.beep ? 1 : 0);
    }
    // The handler holds a reference to the local counter, so it has to go before this test
    // returns.
    SetMessageBeepHandler({});
    SetDecimalSeparator(oldSep);

    // Up and Down step even with the editor off; the wheel away from the user steps down.
    Scene s;
    auto* e = s.add<TspSkinNumEdit>(10, 10, 120, 20);
    e->SetEditorEnabled(false);
    int up = 0, down = 0;
    e->OnUpClick = [&up](TObject*) { ++up; };
    e->OnDownClick = [&down](TObject*) { ++down; };
    QWindow* w = ShowForm(s.form);
    e->SetFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(w, Qt::Key_Up);
    QTest::keyClick(w, Qt::Key_Down);
    QTest::keyClick(w, Qt::Key_Down);
    EXPECT_EQ(up, 1);
    EXPECT_EQ(down, 2);
    // The wheel's turn is the signed high word of WPARAM, 120 for one notch. The negative one is
    // made unsigned before the shift: -120 is 0xFFFFFF88, shifted 0xFF880000, whose high word
    // 0xFF88 reads as -120 again. One notch each way takes the counters from 1 and 2 to 2 and 3.
    e->Perform(WM_MOUSEWHEEL, WPARAM(120 << 16), 0);
    e->Perform(WM_MOUSEWHEEL, WPARAM(std::uint32_t(-120) << 16), 0);
    EXPECT_EQ(up, 2);
    EXPECT_EQ(down, 3);
}

TEST(SkinEdit, ContextMenuLinesAndEnabling)
{
    struct Case {
        const char* name;
        QString text;
        int selStart, selLength;
        bool readOnly, clipboard, typed;
        // Undo, Cut, Copy, Paste, Delete, Select All.
        std::array<bool, 6> enabled;
    };
    // Every row turns on a different reason. Read-only leaves Copy and Select All, though there is
    // text to paste. Select All is off when there is no text and when all 5 characters are
    // selected already. Paste depends on the clipboard, Cut and Delete on a selection in a
    // writable field.
    const Case cases[] = {
        {"empty", "", 0, 0, false, false, false, {false, false, false, false, false, false}},
        {"a selection, clipboard text", "hello", 1, 2, false, true, false, {false, true, true, true, true, true}},
        {"read-only", "hello", 1, 2, true, true, false, {false, false, true, false, false, true}},
        {"no selection", "hello", 2, 0, false, false, false, {false, false, false, false, false, true}},
        {"all selected", "hello", 0, 5, false, false, false, {false, true, true, false, true, false}},
        {"after typing", "hello", 5, 0, false, false, true, {true, false, false, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set or emptied in every row, because the clipboard outlives the scene and would carry
        // the text of an earlier row into Paste.
        if (c.clipboard)
            QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
        else
            QGuiApplication::clipboard()->clear();
        Scene s;
        auto* e = s.add<TspSkinEdit>(10, 10, 120, 20);
        e->SetText(c.text);
        QWindow* w = ShowForm(s.form);
        if (c.typed) {
            e->SetFocus();
            QCoreApplication::processEvents();
            e->SetSelStart(int(c.text.size()));
            // A letter typed and removed again leaves the text as "hello" but gives Undo something
            // to take back. SetText alone does not, as the row "no selection" shows.
            QTest::keyClick(w, Qt::Key_Z);
            QTest::keyClick(w, Qt::Key_Backspace);
        }
        // Read-only is set after the typing, which it would have dropped. The selection also comes
        // after it, since the keys move the caret, and the start goes before the length because
        // setting the start drops the selection.
        e->SetReadOnly(c.readOnly);
        e->SetSelStart(c.selStart);
        e->SetSelLength(c.selLength);
        const QList<TspEditMenuItem> items = e->SysMenuItems(nullptr);
        // Stops the row here if the count is off, since the places up to 7 are read below.
        ASSERT_EQ(items.size(), 8);
        EXPECT_EQ(items[1].Caption, "-");
        EXPECT_EQ(items[6].Caption, "-");
        // Where the six commands stand among the eight lines, stepping over the separators at 1
        // and 6: enabled[4], for Delete, is checked against items[5].
        const int lines[6] = {0, 2, 3, 4, 5, 7};
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(items[lines[i]].Caption.toStdString());
            EXPECT_EQ(items[lines[i]].Enabled, c.enabled[i]);
        }
    }
}

TEST(SkinEdit, ContextMenuCaptionsAndCommands)
{
    Scene s;
    TspSkinData* sd = Store(&s.form);
    auto* strs = new TspResourceStrData(&s.form);
    // Only Cut gets a text of its own, so the list of captions below shows both sides: "Snip" from
    // the skin's strings, and the built-in text for the lines that have none there.
    strs->SetResStr("EDIT_CUT", "Snip");
    sd->SetResourceStrData(strs);
    // The edit is given no skin data itself; its menu is expected in the menu engine of this
    // controller on the same form.
    auto* controller = new TspSkinForm(&s.form);
    controller->SetSkinData(sd);
    auto* e = s.add<TspSkinEdit>(10, 10, 120, 20);
    e->SetText(QStringLiteral("hello"));
    QWindow* w = ShowForm(s.form);

    // The open level of the controller's menu engine: its lines and its place.
    auto shown = [&] {
        // Gives an empty list when the menu is not shown, so one call answers both whether it is
        // open and what it holds. A line without a menu item still adds an empty caption, which
        // keeps the count equal to the number of lines.
        QStringList captions;
        TspSkinMenu* engine = controller->SkinMenu();
        if (!engine->Visible() || engine->WindowCount() == 0)
            return captions;
        for (TspSkinMenuItem* it : engine->Windows(0)->ItemList)
            captions << (it->MenuItem ? it->MenuItem->Caption() : QString());
        return captions;
    };
    // The context-menu message of a right click in the text opens the skinned menu there.
    // (Sent, not clicked: the offscreen platform activates every window it shows, and a form that
    // loses the activation closes its menu; an X server leaves the form active.)
    (void)w;
    // The message carries a screen position, so the point in the edit is converted first; the left
    // edge of the menu is then expected at exactly that x.
    const TPoint inText = e->ClientToScreen(Point(30, 10));
    e->Perform(WM_CONTEXTMENU, WPARAM(e->Handle()), MakeLParam(inText.X, inText.Y));
    ASSERT_TRUE(controller->SkinMenu()->Visible());
    EXPECT_EQ(controller->SkinMenu()->Windows(0)->Left(), inText.X);
    EXPECT_EQ(shown(), QStringList({"Undo", "-", "Snip", "Copy", "Paste", "Delete", "-", "Select All"}));
    // The first menu must be gone for certain before the second is asked for, or the checks after
    // the menu key could pass on the lines of the old one.
    controller->SkinMenuClose();
    controller->SkinMenu()->Hide();
    QCoreApplication::processEvents();
    ASSERT_TRUE(shown().isEmpty());
    // The menu key: at the centre of the control.
    e->SetSelStart(1);
    // A position of (-1, -1) is how the window system says that the menu was asked for by the
    // keyboard. The edit is 120 x 20, so the menu is expected at its (60, 10).
    e->Perform(WM_CONTEXTMENU, WPARAM(e->Handle()), MakeLParam(-1, -1));
    ASSERT_EQ(shown().size(), 8);
    TspSkinPopupWindow* level = controller->SkinMenu()->Windows(0);
    const TPoint centre = e->ClientToScreen(Point(60, 10));
    // Opened at that point (moved only to stay on the screen).
    EXPECT_TRUE(level->Left() <= centre.X && centre.X <= level->Left() + level->Width() && level->Top() <= centre.Y
                && centre.Y <= level->Top() + level->Height())
        << "the level at " << level->Left() << "," << level->Top();
    // Across, the place must be exact; the looser check above leaves room only for a shift up or
    // down.
    EXPECT_EQ(level->Left(), centre.X);
    // The edit has its popup menu only while the menu is in use: present here, null again after
    // the command.
    ASSERT_NE(e->SysPopupMenu(), nullptr);
    // Choosing a line with the mouse runs its command; the menu goes once the command ran.
    TspSkinMenuItem* selectAll = level->ItemList[7];
    // The eighth line is Select All, and it is enabled because the caret was set to 1 with nothing
    // selected.
    ASSERT_TRUE(selectAll->Enabled());
    const TRect r = selectAll->ObjectRect;
    const LPARAM at = MakeLParam((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    // Move, press and release in the order of a real click, at the middle of the line and in the
    // coordinates of the menu's own window.
    level->Perform(WM_MOUSEMOVE, 0, at);
    level->Perform(WM_LBUTTONDOWN, MK_LBUTTON, at);
    level->Perform(WM_LBUTTONUP, 0, at);
    EXPECT_FALSE(controller->SkinMenu()->Visible());
    // All 5 characters of "hello": the command reached the edit although the menu is already
    // closed.
    EXPECT_EQ(e->SelLength(), 5);
    EXPECT_EQ(e->SysPopupMenu(), nullptr);
}

TEST(SkinEdit, ALeftPressElsewhereCancelsTheActiveControlsMode)
{
    Scene s;
    auto* e = s.add<TspSkinEdit>(10, 10, 120, 20);
    auto* label = s.add<TLabel>(10, 60, 80, 16);
    label->SetCaption(QStringLiteral("A label"));
    QList<TControl*> senders;
    // Keeps the control that was pressed, not the edit that hears of it, so the list shows both
    // where the presses fell and in what order.
    e->OnEditCancelMode = [&senders](TControl* c) { senders.append(c); };
    QWindow* w = ShowForm(s.form);
    e->SetFocus();
    QCoreApplication::processEvents();
    // The presses are reported to the form's active control, so the edit has to be that before the
    // first one.
    ASSERT_EQ(s.form.ActiveControl(), e);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(20, 66));   // the label
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(300, 180));  // the empty form
    QTest::mouseClick(w, Qt::RightButton, Qt::NoModifier, QPoint(300, 180));  // not the left button
    // That the second press is heard as well shows that the edit stayed the active control after
    // the first: neither the label nor the empty form took the focus from it.
    EXPECT_EQ(senders, QList<TControl*>({label, &s.form}));
}

TEST(SkinEdit, SkinnedEditButtonShowsItsStatePictures)
{
    Scene s;
    TspSkinData* sd = Store(&s.form);
    const QRgb strip = 0xFF3050A0, hotStrip = 0xFF405060, hot = 0xFF20C020, down = 0xFFC02020, off = 0xFF909090;
    // Five bands of 60 pixels: the active strip from 0, the normal one from 60, then the hot,
    // pressed and disabled colours from 120, 180 and 240. The three button pictures below are
    // taken from the start of those last bands.
    const int pic = AddBands(sd, {hotStrip, strip, hot, down, off}, 60, 24);
    auto* r = Replace<TspDataSkinEditControl>(sd, "buttonedit");
    r->PictureIndex = pic;
    r->SkinRect = BandRect(1, 60, 24);  // not at the picture's origin
    r->ActiveSkinRect = BandRect(0, 60, 24);
    r->LTPoint = Point(5, 0);
    r->RTPoint = Point(38, 0);  // the right cap holds the button
    r->ClRect = Rect(4, 5, 36, 19);
    // Unlike the three rectangles after it, this one is a place within the strip, counted from the
    // strip's own corner. It is also where the button stands in an edit as wide as the strip.
    r->ButtonRect = Rect(40, 0, 60, 24);
    r->ActiveButtonRect = Rect(120, 0, 140, 24);  // places in the skin picture
    r->DownButtonRect = Rect(180, 0, 200, 24);
    r->UnEnabledButtonRect = Rect(240, 0, 260, 24);
    auto* e = s.add<TspSkinEdit>(10, 10, 140, 24);
    e->SetSkinDataName("buttonedit");
    e->SetButtonMode(true);
    e->SetSkinData(sd);
    auto* other = s.add<TButton>(10, 100, 75, 25);
    QWindow* w = ShowForm(s.form);
    // The edit is 140 wide and the strip 60, so the right end and the button in it move by 80: 40
    // + 80 = 120.
    ASSERT_EQ(e->ButtonRect(), Rect(120, 0, 140, 24));  // moved with the right cap
    const QPoint over = QPoint(e->Left(), e->Top()) + QPoint(130, 12);
    struct Step {
        const char* name;
        std::function<void()> act;
        QRgb button;
    };
    // One run of the mouse over one button, so the order matters. In the last step the mouse is
    // still over the button, which shows that the disabled picture wins over the hot one.
    const Step steps[] = {
        {"normal: part of the strip", [&] { other->SetFocus(); }, strip},
        {"hot", [&] { QTest::mouseMove(w, over); }, hot},
        {"pressed", [&] { QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, over); }, down},
        {"released", [&] { QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, over); }, hot},
        {"disabled: the skin's picture for it", [&] { e->SetEnabled(false); }, off},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        st.act();
        QCoreApplication::processEvents();
        EXPECT_TRUE(PixelIs(GrabWindowSurface(e->Handle()), 130, 12, st.button));
    }
}

// Taking the focus selects the whole text only with AutoSelect (on by default).
TEST(SkinEdit, FocusSelectsAllOnlyWithAutoSelect)
{
    Scene s;
    auto* e = s.add<TspSkinEdit>(10, 10, 150, 24);
    auto* other = s.add<TspSkinEdit>(10, 50, 150, 24);
    e->SetText(QStringLiteral("one two three"));
    ShowForm(s.form);
    EXPECT_TRUE(e->AutoSelect());
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "AutoSelect on" : "AutoSelect off");
        e->SetAutoSelect(on);
        // The focus has to be elsewhere first, or giving it to the edit would change nothing. The
        // caret is placed meanwhile, at 4 with no selection, so that both outcomes can be told
        // from it.
        other->SetFocus();
        e->SetSelStart(4);
        e->SetSelLength(0);
        e->SetFocus();
        EXPECT_TRUE(e->Focused());
        // "one two three" has 13 characters. With AutoSelect off, the caret stays where it was
        // put, at 4.
        EXPECT_EQ(e->SelLength(), on ? 13 : 0);
        EXPECT_EQ(e->SelStart(), on ? 0 : 4);
    }
}

TEST(SkinEdit, AlphaBlendMixesTheFieldWithTheParentImage)
{
    Scene s;
    s.form.SetColor(clRed);
    auto* e = s.add<TspSkinEdit>(10, 10, 100, 20);
    // Blue for the field over the red form, so the mix can be read from the two channels
    // separately.
    e->SetDefaultColor(clBlue);
    ShowForm(s.form);

    // SetParentImage fills the ParentImage it is given with what the parent shows under the
    // control, at the control's size; without one it does nothing.
    e->SetParentImage();
    EXPECT_EQ(e->ParentImage, nullptr);
    // Made 3 x 3 on purpose: the 100 x 20 found afterwards can only come from SetParentImage.
    TBitmap parent(3, 3);
    e->ParentImage = &parent;
    e->SetParentImage();
    // Taken back at once: the bitmap is a local of this test, and the paints below are expected to
    // leave the pointer null.
    e->ParentImage = nullptr;
    ASSERT_EQ(parent.Width(), 100);
    ASSERT_EQ(parent.Height(), 20);
    EXPECT_TRUE(PixelIs(parent.Image(), 50, 10, Rgb(clRed)));

    // The text area's background (what the edit paints on WM_ERASEBKGND under its transparent
    // field) with AlphaBlend: AlphaBlendValue/255 of its own colour over the parent's picture.
    struct Case { int value; QRgb field; };
    // At 128 the field gives 128 / 255 of its blue, which is 128, and the form the remaining 127 /
    // 255 of its red, which is 127. The values 0 and 255 are the two pure ends.
    for (const Case& c : {Case{0, Rgb(clRed)}, Case{255, Rgb(clBlue)}, Case{128, qRgb(127, 0, 128)}}) {
        SCOPED_TRACE(c.value);
        e->SetAlphaBlend(true);
        e->SetAlphaBlendValue(c.value);
        // The size of the text area: 100 x 20 less the 2 pixel frame on each side.
        TBitmap area(96, 16);
        e->Perform(WM_ERASEBKGND, WPARAM(area.Canvas()->Handle()), 0);
        const QColor got = area.Image().pixelColor(40, 8);
        // The differences of the three channels are added up, and 2 in all is allowed for
        // rounding.
        EXPECT_LE(std::abs(got.red() - qRed(c.field)) + std::abs(got.green() - qGreen(c.field)) +
                      std::abs(got.blue() - qBlue(c.field)), 2)
            << got.name().toStdString();
        EXPECT_EQ(e->ParentImage, nullptr) << "the parent image lives through one paint";
    }
}

// EditTransparent: the field's window is erased with its parent's picture under it instead of its
// own colour, whether set before the window exists or written once it is shown (the window is
// made anew).
TEST(SkinEdit, EditTransparentErasesWithTheParentsPicture)
{
    // Each round also switches to the opposite setting, so turning it on and turning it off are
    // both tried on a shown window.
    for (const bool fromStart : {true, false}) {
        SCOPED_TRACE(fromStart ? "from the creation" : "written once shown");
        Scene s;
        s.form.SetColor(clRed);
        auto* e = s.add<TspSkinNumEdit>(10, 10, 100, 20);
        e->SetColor(clBlue);
        e->SetEditTransparent(fromStart);
        ShowForm(s.form);
        const auto erased = [&] {
            TBitmap area(100, 20);
            // Green is neither the form's colour nor the field's, so an erase that painted nothing
            // would not pass for either.
            area.Image().fill(0xff00ff00);
            e->Perform(WM_ERASEBKGND, WPARAM(area.Canvas()->Handle()), 0);
            // The alpha byte is masked off here and in the expected values; only the colour is
            // compared.
            return area.Image().pixel(80, 10) & 0xFFFFFF;
        };
        EXPECT_EQ(erased(), (fromStart ? Rgb(clRed) : Rgb(clBlue)) & 0xFFFFFF);
        e->SetEditTransparent(!fromStart);
        EXPECT_EQ(e->EditTransparent(), !fromStart);
        EXPECT_EQ(erased(), (fromStart ? Rgb(clBlue) : Rgb(clRed)) & 0xFFFFFF);
    }
}

// The image buttons at the ends of the field: each shows its normal image, its hot one under the
// mouse and its down one while pressed there, and a release over it is heard as that side's
// click; entering and leaving the field are heard too.
TEST(SkinEdit, ImageButtonsShowTheirStatesAndClickPerSide)
{
    const QRgb normal = 0xFFFF0000, hot = 0xFF00FF00, down = 0xFF0000FF;
    // Counts the pixels of one colour, leaving alpha out. The images are solid and 8 x 8, so a
    // whole image shown once counts 64, and a partly covered or blended one would count less.
    auto count = [](const QImage& img, QRgb c) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += (img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF);
        return n;
    };
    Scene s;
    auto* e = s.add<TspSkinEdit>(10, 10, 160, 20);
    auto* images = new TImageList(&s.form);
    images->SetWidth(8);
    images->SetHeight(8);
    // The order gives the image numbers used below: 0 normal, 1 hot, 2 down.
    for (QRgb c : {normal, hot, down}) {
        QImage img(8, 8, QImage::Format_ARGB32);
        img.fill(c);
        images->AddImage(img);
    }
    e->SetImages(images);
    e->SetLeftImageIndex(0);
    e->SetRightImageIndex(0);
    e->LeftImageHotIndex = e->RightImageHotIndex = 1;
    e->LeftImageDownIndex = e->RightImageDownIndex = 2;
    QStringList heard;
    e->OnLeftButtonClick = [&](TObject*) { heard << "left click"; };
    e->OnRightButtonClick = [&](TObject*) { heard << "right click"; };
    e->OnMouseEnter = [&](TObject*) { heard << "enter"; };
    e->OnMouseLeave = [&](TObject*) { heard << "leave"; };
    QWindow* w = ShowForm(s.form);
    // The images are drawn with the field's background, seen in the form's picture.
    auto shot = [&] {
        // Repaints first, so that the picture shows the current state, and then cuts the edit's
        // rectangle out of the form's.
        e->Repaint();
        return s.form.Handle()->grab().toImage().copy(e->Left(), e->Top(), e->Width(), e->Height());
    };
    EXPECT_EQ(count(shot(), normal), 2 * 64);
    // The mouse starts outside the edit, so that the first move onto a button is heard as an
    // entry.
    QTest::mouseMove(w, QPoint(300, 150));
    for (bool left : {true, false}) {
        SCOPED_TRACE(left ? "left button" : "right button");
        heard.clear();
        const TRect r = (left ? e->LeftButton : e->RightButton).R;
        ASSERT_EQ(RectWidth(r), 8);
        // The button's rectangle is in the edit's coordinates, while the mouse functions take the
        // form's; the conversion goes through the screen.
        const TPoint fp = s.form.ScreenToClient(e->ClientToScreen(Point((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2)));
        const QPoint at(fp.X, fp.Y);
        QTest::mouseMove(w, at);
        EXPECT_EQ(count(shot(), hot), 64);
        EXPECT_EQ(count(shot(), normal), 64) << "the other one stays normal";
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(count(shot(), down), 64);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
        // The mouse is still over the button after the release, so it goes back to hot and not to
        // normal.
        EXPECT_EQ(count(shot(), hot), 64);
        QTest::mouseMove(w, QPoint(300, 150));
        EXPECT_EQ(count(shot(), normal), 2 * 64);
        // The whole list is compared, so a click heard from the other side, a second click, or a
        // leave and entry between the press and the release would fail it.
        EXPECT_EQ(heard, QStringList({"enter", left ? "left click" : "right click", "leave"}));
    }
}

// The skinned edit keeps its own colour and font until ParentColor or ParentFont asks for the
// form's, and takes the form's later changes while they are on.
TEST(SkinEdit, ParentColorAndParentFontFollowTheForm)
{
    Scene s;
    s.form.SetColor(TColor(0x00336699));
    s.form.Font()->SetName(QStringLiteral("DejaVu Serif"));
    s.form.Font()->SetHeight(19);
    // Made after the form got its colour and font, so the checks that follow show that the edit
    // does not take them over even when they are there from the start.
    auto* e = s.add<TspSkinEdit>(10, 10, 150, 24);
    EXPECT_FALSE(e->ParentColor());
    EXPECT_NE(e->Color(), TColor(0x00336699));
    EXPECT_NE(e->Font()->Height(), 19);
    e->SetParentColor(true);
    e->SetParentFont(true);
    EXPECT_EQ(e->Color(), TColor(0x00336699));
    EXPECT_EQ(e->Font()->Name(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(e->Font()->Height(), 19);
    s.form.SetColor(TColor(0x00112233));
    s.form.Font()->SetHeight(23);
    EXPECT_EQ(e->Color(), TColor(0x00112233));
    EXPECT_EQ(e->Font()->Height(), 23);
    // Its own colour again turns ParentColor off.
    e->SetColor(clWindow);
    EXPECT_FALSE(e->ParentColor());
    // The last change of the form must pass the edit by, which shows that the link is really cut
    // and not just that the flag reads false.
    s.form.SetColor(TColor(0x00445566));
    EXPECT_EQ(e->Color(), clWindow);
}
