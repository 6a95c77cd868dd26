// The up-down and the spin edit: typing against the bounds, formatting, the repeat timing on the
// manual clock, releases outside, the up-down's halves, numbers the type cannot hold, the
// events the caller hears and the decimals shown.
#include "ControlFixture.h"
#include "Components/skin/SkinEdits.h"
#include "platform/rtl/Clock.h"
#include "platform/gui/Beep.h"
#include "platform/rtl/FormatSettings.h"
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace ControlFixture;

namespace {
// The form is held by value and made the owner of every control built here, and the tests delete
// none of those controls themselves. A case that declares its own Scene inside a loop therefore
// starts with a fresh form.
struct Scene {
    TForm form;
    Scene() { form.SetBounds(60, 60, 320, 200); }
    // Bounds of 0 and 0 stand for no bounds at all: with spin(0, 0) a value of -500000 is kept.
    // The place and the size of 120 by 20 matter to the tests that aim the mouse at its buttons.
    TspSkinSpinEdit* spin(double min, double max)
    {
        auto* e = new TspSkinSpinEdit(&form);
        e->SetParent(&form);
        e->SetBounds(10, 10, 120, 20);
        e->SetMinValue(min);
        e->SetMaxValue(max);
        return e;
    }
};

// Turns a rectangle in the control's own coordinates into a point of the form, which is where the
// mouse events are sent. For a control at 10, 10 the rectangle (25, 0, 50, 20) gives 10 + 37 = 47
// and 10 + 10 = 20. Only one Left and Top are added, so the control has to sit directly on the
// form.
QPoint centreIn(TControl* c, const TRect& r)
{
    return QPoint(c->Left() + (r.Left + r.Right) / 2, c->Top() + (r.Top + r.Bottom) / 2);
}

// Which way the arrow in a part of an image points: the black column with fewer pixels is its tip.
int arrowDirection(const QImage& img, const QRect& part)
{
    // The counts kept are those of the leftmost and the rightmost column that hold any black.
    // Columns in between merely overwrite lastCount.
    int first = -1, firstCount = 0, lastCount = 0;
    for (int x = part.left(); x <= part.right(); ++x) {
        int n = 0;
        // The mask drops the alpha byte, so a pixel counts when its red, green and blue are all 0,
        // whatever its opacity.
        for (int y = part.top(); y <= part.bottom(); ++y)
            n += (img.pixel(x, y) & 0xFFFFFF) == 0;
        if (n == 0)
            continue;
        if (first == -1) {
            first = x;
            firstCount = n;
        }
        lastCount = n;
    }
    // No black at all gives 0, the same answer as two ends of equal height, so 0 means that no
    // direction was found.
    if (first == -1)
        return 0;
    // Columns of 1, 3 and 5 black pixels give -1, a tip at the left; 5, 3 and 1 give 1.
    return firstCount < lastCount ? -1 : firstCount > lastCount ? 1 : 0;
}
}  // namespace

// Text and value may differ while the user types and are brought together when the focus leaves.
// With bounds of 1 to 10 a typed "0" stays visible although the value is already 1, and leaving
// the field rewrites it as "1". A number above the maximum, or a negative one here, is replaced in
// the text at once.
TEST(SkinSpinEdit, TypingAgainstTheBounds)
{
    struct Case {
        const char* name;
        QString typed;
        QString text;  // right after typing
        double value;
        QString left;  // after the field is left
    };
    const Case cases[] = {
        {"beyond the maximum: at once the maximum", "15", "10", 10, "10"},
        {"below the minimum: kept while the value is the minimum", "0", "0", 1, "1"},
        {"a minus alone changes nothing", "-", "-", 4, "4"},
        {"a number in range", "7", "7", 7, "7"},
        {"a negative number: the minimum at once", "-3", "1", 1, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        TspSkinSpinEdit* e = s.spin(1, 10);
        // The start value of 4 is the expected value in the lone minus case and in no other, which
        // lets the check of OnChange below tell a changed value from an untouched one.
        e->SetValue(4);
        // A second field is needed to take the focus away, since that is the moment the spin edit
        // rewrites its text.
        auto* other = new TEdit(&s.form);
        other->SetParent(&s.form);
        other->SetBounds(10, 100, 80, 22);
        int changes = 0;
        // Connected after SetValue(4), so the setup is not counted as a change.
        e->OnChange = [&changes](TObject*) { ++changes; };
        QWindow* w = ShowForm(s.form);
        // The keys go to the window and reach the field through the focus, so the focus change is
        // processed before the first key. Entering also selects the whole text, and the first key
        // thus replaces the 4 instead of joining it.
        e->Edit()->SetFocus();
        QCoreApplication::processEvents();
        for (QChar ch : c.typed)
            QTest::keyClick(w, ch.toLatin1());
        EXPECT_EQ(e->Edit()->Text(), c.text);
        EXPECT_EQ(e->Value(), c.value);
        // The number of calls is left open, because a text of several keys can change the value
        // more than once: "15" passes through 1 before it becomes 10.
        EXPECT_EQ(changes > 0, c.value != 4);
        other->SetFocus();
        QCoreApplication::processEvents();
        EXPECT_EQ(e->Edit()->Text(), c.left);
    }
}

// The value is kept apart from its text: an integer edit given 2.5 still returns 2.5 and only
// shows "2". Bounds, in contrast, change the value itself, so 12 under a maximum of 10 is stored
// as 10.
TEST(SkinSpinEdit, ValuesAndTheirText)
{
    struct Case {
        const char* name;
        TspValueType type;
        QChar sep;
        double min, max, set;
        double value;
        QString text;
    };
    const Case cases[] = {
        {"unbounded: a large negative", vtInteger, u'.', 0, 0, -500000, -500000, "-500000"},
        {"unbounded: a large positive", vtInteger, u'.', 0, 0, 1e9, 1e9, "1000000000"},
        {"integer: a half rounds to even", vtInteger, u'.', 0, 0, 2.5, 2.5, "2"},
        {"decimal with two decimals", vtFloat, u'.', 0, 0, 1.5, 1.5, "1.50"},
        {"the separator of the format settings", vtFloat, u',', 0, 0, 1.5, 1.5, "1,50"},
        {"above the maximum", vtInteger, u'.', 1, 10, 12, 10, "10"},
    };
    // The separator is shared by the whole process, so the old one is kept here and put back after
    // the loop; otherwise later tests would format with the comma or the point of the last case.
    const QChar old = DecimalSeparator();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetDecimalSeparator(c.sep);
        Scene s;
        TspSkinSpinEdit* e = s.spin(c.min, c.max);
        // The type comes before the value so that the text is built in that type: 1.5 must read
        // "1.50" here, not a whole number.
        e->SetValueType(c.type);
        e->SetValue(c.set);
        EXPECT_EQ(e->Value(), c.value);
        EXPECT_EQ(e->Edit()->Text(), c.text);
    }
    SetDecimalSeparator(old);

    Scene s;
    TspSkinSpinEdit* e = s.spin(0, 0);
    e->SetValueType(vtFloat);
    // A step of 0.5 is given while the type still allows it; the change to integer afterwards is
    // what has to correct it, since a step of 0 would make the buttons do nothing.
    e->SetIncrement(0.5);
    e->SetValueType(vtInteger);
    EXPECT_EQ(e->Increment(), 1);  // 0.5 rounds to 0, which becomes 1
    // Under the integer type a minus counts only in front and needs a digit after it, so neither a
    // lone minus nor an empty text is a number.
    EXPECT_TRUE(e->IsNumText("-12"));
    EXPECT_FALSE(e->IsNumText("1-2"));
    EXPECT_FALSE(e->IsNumText("-"));
    EXPECT_FALSE(e->IsNumText(""));
}

TEST(SkinSpinEdit, NumberBeyondTheTypeLeavesTheValue)
{
    // A pasted 12-digit number passes the text check but no integer holds it.
    Scene s;
    // Without bounds no maximum can pull the number back, so an unchanged 7 can come only from the
    // number not fitting the type.
    TspSkinSpinEdit* e = s.spin(0, 0);
    e->SetValue(7);
    int changes = 0;
    e->OnChange = [&changes](TObject*) { ++changes; };
    QWindow* w = ShowForm(s.form);
    e->Edit()->SetFocus();
    QCoreApplication::processEvents();
    // The clipboard brings the number in as one change. Typed digit by digit, its shorter
    // beginnings would each be valid numbers and would move the value.
    QGuiApplication::clipboard()->setText(QStringLiteral("123456789012"));
    QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
    // The pasted text stays in the field while the value remains 7, so here the text alone does
    // not tell the value.
    EXPECT_EQ(e->Edit()->Text(), "123456789012");
    EXPECT_EQ(e->Value(), 7);
    EXPECT_EQ(changes, 0);
    // A decimal beyond the double range likewise.
    e->SetValueType(vtFloat);
    // The largest double is about 1.8e308, a number of 309 digits, so 400 nines cannot be held.
    e->Edit()->SetText(QString(400, u'9'));
    EXPECT_EQ(e->Value(), 7);
}

TEST(SkinSpinEdit, HoldingAButtonRepeatsOnTheClock)
{
    // The clock is declared before the scene, so it is in place when the controls are made and
    // outlives them.
    TManualClock clock;
    Scene s;
    TspSkinSpinEdit* e = s.spin(0, 100);
    int ups = 0;
    e->OnUpButtonClick = [&ups](TObject*) { ++ups; };
    QWindow* w = ShowForm(s.form);
    const QPoint up = centreIn(e, e->Button(0).R);
    // The cursor is moved over the button before the press, because repeating goes on only while
    // it is there.
    QTest::mouseMove(w, up);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, up);
    EXPECT_EQ(e->Value(), 0);  // a press steps nothing
    // One millisecond short of the first timed step: a delay of 500 ms and one interval of 100 ms
    // have to pass.
    clock.Advance(599);
    EXPECT_EQ(e->Value(), 0);
    clock.Advance(1);
    EXPECT_EQ(e->Value(), 1);  // 500 + 100 ms
    // Steps fall due at 700, 800 and 900 ms after the press, which takes the value from 1 to 4.
    clock.Advance(300);
    EXPECT_EQ(e->Value(), 4);  // then every 100 ms
    EXPECT_EQ(ups, 0);         // timed steps raise no click
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, up);
    EXPECT_EQ(e->Value(), 5);  // the release over the button steps once more
    EXPECT_EQ(ups, 1);
    // Ten more intervals pass without a step, so the release has ended the repeating.
    clock.Advance(1000);
    EXPECT_EQ(e->Value(), 5);
}

// The two controls answer the same gesture differently: press on the up button, move away, release
// elsewhere. The up-down still makes one step and raises its click, while the spin edit treats the
// move away as giving up.
TEST(SkinSpin, ReleaseOutside)
{
    struct Case {
        const char* name;
        bool upDown;
        int steps, clicks;
    };
    const Case cases[] = {
        {"the up-down steps and clicks", true, 1, 1},
        {"the spin edit does neither", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TManualClock clock;
        Scene s;
        int clicks = 0;
        TControl* ctl;
        // Hides the type of the control from the shared part below and gives the steps made since
        // the start, so both controls can be compared with the same number.
        std::function<int()> value;
        QPoint up;
        if (c.upDown) {
            auto* u = new TspSkinUpDown(&s.form);
            u->SetParent(&s.form);
            u->SetBounds(10, 10, 50, 20);
            // Starting at 5 leaves room for a step either way within the default bounds; the
            // lambda below takes the 5 off again.
            u->SetPosition(5);
            u->OnUpButtonClick = [&clicks](TObject*) { ++clicks; };
            ctl = u;
            value = [u] { return u->Position() - 5; };
            up = centreIn(u, u->Button(0).R);
        } else {
            TspSkinSpinEdit* e = s.spin(0, 0);
            e->OnUpButtonClick = [&clicks](TObject*) { ++clicks; };
            ctl = e;
            value = [e] { return int(e->Value()); };
            up = centreIn(e, e->Button(0).R);
        }
        (void)ctl;
        QWindow* w = ShowForm(s.form);
        QTest::mouseMove(w, up);
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, up);
        // The point lies inside the form of 320 by 200 but well away from either control, whose
        // right edges are at 60 and 130.
        QTest::mouseMove(w, QPoint(250, 150));
        // At the spin edit's pace of 600 ms and then every 100 ms, a hold of 2000 ms over the
        // button would make 15 steps, so a missing pause would be plain to see.
        clock.Advance(2000);  // repeating pauses while the cursor is off the button
        EXPECT_EQ(value(), 0);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(250, 150));
        EXPECT_EQ(value(), c.steps);
        EXPECT_EQ(clicks, c.clicks);
    }
}

// Button 0 is the increment and button 1 the decrement in either orientation; only their places
// differ. Lying flat, the decrement comes first, at the left, while upright the increment comes
// first, at the top.
TEST(SkinUpDown, HorizontalHalvesAndArrows)
{
    Scene s;
    auto* u = new TspSkinUpDown(&s.form);
    u->SetParent(&s.form);
    u->SetBounds(10, 10, 50, 20);
    ShowForm(s.form);
    EXPECT_EQ(u->Button(1).R, Rect(0, 0, 25, 20));   // decrement at the left
    EXPECT_EQ(u->Button(0).R, Rect(25, 0, 50, 20));  // increment at the right
    const QImage img = Surface(static_cast<TWinControl*>(u));
    // The parts are set in by one pixel on each side, so the edge of a half cannot be counted
    // along with its arrow.
    EXPECT_EQ(arrowDirection(img, QRect(1, 1, 23, 18)), -1);  // points left
    EXPECT_EQ(arrowDirection(img, QRect(26, 1, 23, 18)), 1);  // points right
    EXPECT_TRUE(SkinKit::PixelIs(img, 0, 0, Rgb(clBtnShadow)));
    EXPECT_TRUE(SkinKit::PixelIs(img, 3, 3, Rgb(clBtnFace)));

    // The size follows the orientation here, and the halves are then cut across the height: 40
    // gives two buttons of 20.
    u->SetOrientation(udVertical);
    u->SetBounds(10, 10, 20, 40);
    EXPECT_EQ(u->Button(0).R, Rect(0, 0, 20, 20));
    EXPECT_EQ(u->Button(1).R, Rect(0, 20, 20, 40));
}

// A position outside the bounds is dropped rather than clamped, but moving a bound past the
// position drags the position along.
TEST(SkinUpDown, PositionStaysWithinTheBounds)
{
    Scene s;
    auto* u = new TspSkinUpDown(&s.form);
    int changes = 0;
    u->OnChange = [&changes](TObject*) { ++changes; };
    u->SetPosition(100);
    u->SetPosition(101);  // beyond Max: ignored
    EXPECT_EQ(u->Position(), 100);
    EXPECT_EQ(changes, 1);
    u->SetMax(50);  // lowered without OnChange
    EXPECT_EQ(u->Position(), 50);
    EXPECT_EQ(changes, 1);
    // The new minimum lies above the maximum of 50 set just before, and the position follows the
    // minimum, from 50 to 60.
    u->SetMin(60);
    EXPECT_EQ(u->Position(), 60);
}

// What the caller hears of the spin edit: the inner field's focus and keys through the spin
// edit's own events, and a click on either button stepping the value and naming its button.
TEST(SkinSpinEdit, TheFieldsFocusKeysAndButtonClicksReachTheCaller)
{
    Scene s;
    TspSkinSpinEdit* e = s.spin(0, 0);
    e->SetValue(5);
    auto* other = new TEdit(&s.form);
    other->SetParent(&s.form);
    other->SetBounds(10, 100, 80, 22);
    // One list for all handlers, so the comparison checks the order of the events and finds extra
    // ones too.
    QStringList heard;
    // The events start in the inner field but must name the spin edit as their sender; any other
    // sender leaves a different word in the list and fails the comparison.
    e->OnEditEnter = [&](TObject* S) { heard << (S == e ? "enter" : "enter from another"); };
    e->OnEditExit = [&](TObject* S) { heard << (S == e ? "exit" : "exit from another"); };
    e->OnEditKeyDown = [&](TObject*, int& K, TShiftState) { heard << QStringLiteral("down %1").arg(K); };
    e->OnEditKeyUp = [&](TObject*, int& K, TShiftState) { heard << QStringLiteral("up %1").arg(K); };
    e->OnEditKeyPress = [&](TObject*, QChar& K) { heard << QStringLiteral("press %1").arg(K); };
    e->OnUpButtonClick = [&](TObject*) { heard << "up button"; };
    e->OnDownButtonClick = [&](TObject*) { heard << "down button"; };
    QWindow* w = ShowForm(s.form);
    e->Edit()->SetFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(w, '7');
    // Moving the focus to the other field is what raises the exit, and it also leaves the spin
    // edit without focus for the clicks below.
    other->SetFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, QStringList({"enter", QStringLiteral("down %1").arg(int(Qt::Key_7)), "press 7",
                                  QStringLiteral("up %1").arg(int(Qt::Key_7)), "exit"}));
    EXPECT_EQ(e->Value(), 7);  // the field's text was selected whole on entry

    struct Case {
        const char* name;
        int button;
        double value;
        const char* event;
    };
    const Case cases[] = {{"the up button", 0, 58, "up button"}, {"the down button", 1, 56, "down button"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The value is set before the list is emptied, so nothing it may raise is taken for an
        // effect of the click.
        e->SetValue(57);
        heard.clear();
        const QPoint at = centreIn(e, e->Button(c.button).R);
        QTest::mouseMove(w, at);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(e->Value(), c.value);
        // The list must hold the click alone. The focus is in the other field by now, so a button
        // that moved it into the spin edit would add an "enter".
        EXPECT_EQ(heard, QStringList({c.event}));
    }
}

// Decimal gives the number of decimals of the next text shown; the up-down's down button is
// heard as such.
TEST(SkinSpinEdit, DecimalsOfTheTextAndTheUpDownsDownButton)
{
    const QChar old = DecimalSeparator();
    SetDecimalSeparator(u'.');
    Scene s;
    TspSkinSpinEdit* e = s.spin(0, 0);
    e->SetValueType(vtFloat);
    const struct {
        int decimal;
        const char* text;
    } cases[] = {{0, "2"}, {1, "1.5"}, {3, "1.500"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decimal);
        // The number of decimals is set before the value because it takes effect with the next
        // text shown. With none, 1.5 is rounded to "2"; with three it is filled up to "1.500".
        e->SetDecimal(c.decimal);
        e->SetValue(1.5);
        EXPECT_EQ(e->Edit()->Text(), c.text);
    }
    SetDecimalSeparator(old);

    auto* u = new TspSkinUpDown(&s.form);
    u->SetParent(&s.form);
    u->SetBounds(10, 60, 50, 20);
    u->SetPosition(5);
    int ups = 0, downs = 0;
    u->OnUpButtonClick = [&](TObject*) { ++ups; };
    u->OnDownButtonClick = [&](TObject*) { ++downs; };
    QWindow* w = ShowForm(s.form);
    const QPoint down = centreIn(u, u->Button(1).R);
    QTest::mouseMove(w, down);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, down);
    EXPECT_EQ(u->Position(), 4);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 0);
}

// With a skin entry and UseSkinSize the up-down and the spin edit take the skin's height and
// buttons; without it they keep the size asked for, the up-down splits it into halves and the
// spin edit stretches its stacked buttons over its height.
TEST(SkinSpin, UseSkinSizeKeepsTheSkinsSizeOrTheAskedOne)
{
    // Both rounds use the same skin and ask for the same sizes, so the differences in the results
    // come from UseSkinSize alone.
    for (bool skinSize : {true, false}) {
        SCOPED_TRACE(skinSize ? "UseSkinSize" : "any size");
        Scene s;
        TspSkinData* sd = Store(&s.form);
        auto* ud = Replace<TspDataSkinUpDownControl>(sd, "hupdown");
        // One plain picture of 80 by 20 serves both entries: the up-down takes its left 40 pixels,
        // the spin edit the whole of it.
        ud->PictureIndex = AddSolid(sd, 0xFF808080, 80, 20);
        ud->SkinRect = Rect(0, 0, 40, 20);
        ud->UpButtonRect = Rect(20, 0, 40, 20);
        ud->DownButtonRect = Rect(0, 0, 20, 20);
        auto* se = Replace<TspDataSkinSpinEditControl>(sd, "spinedit");
        se->PictureIndex = ud->PictureIndex;
        se->SkinRect = Rect(0, 0, 80, 20);
        se->ClRect = Rect(2, 2, 62, 18);
        se->LTPoint = Point(2, 2);
        se->RTPoint = Point(60, 2);
        se->LBPoint = Point(2, 18);
        se->RBPoint = Point(60, 18);
        // The buttons are stacked in the last 16 pixels of the skin's width of 80, one in each
        // half of its height of 20.
        se->UpButtonRect = Rect(64, 0, 80, 10);
        se->DownButtonRect = Rect(64, 10, 80, 20);

        auto* u = new TspSkinUpDown(&s.form);
        u->SetParent(&s.form);
        u->SetUseSkinSize(skinSize);
        u->SetSkinData(sd);
        u->SetBounds(10, 10, 60, 30);
        TspSkinSpinEdit* e = s.spin(0, 100);
        e->SetUseSkinSize(skinSize);
        e->SetBounds(10, 50, 120, 40);
        // Here the skin arrives after the bounds, while the up-down above got its skin first, so
        // the size rule is checked for both orders.
        e->SetSkinData(sd);
        ShowForm(s.form);
        if (skinSize) {
            EXPECT_EQ(Rect(0, 0, u->Width(), u->Height()), Rect(0, 0, 40, 20));
            EXPECT_EQ(u->Button(0).R, Rect(20, 0, 40, 20));
            EXPECT_EQ(u->Button(1).R, Rect(0, 0, 20, 20));
            EXPECT_EQ(e->Height(), 20);
            // The button column keeps its distance from the right edge: the control is 120 - 80 =
            // 40 wider than the skin, so 64 moves to 104. The width stays as asked even with
            // UseSkinSize; only the height is forced.
            EXPECT_EQ(e->Button(0).R, Rect(104, 0, 120, 10));
            EXPECT_EQ(e->Button(1).R, Rect(104, 10, 120, 20));
        } else {
            EXPECT_EQ(Rect(0, 0, u->Width(), u->Height()), Rect(0, 0, 60, 30));
            EXPECT_EQ(u->Button(0).R, Rect(30, 0, 60, 30));
            EXPECT_EQ(u->Button(1).R, Rect(0, 0, 30, 30));
            EXPECT_EQ(e->Height(), 40);
            // The height of 40 is twice the skin's, and each button grows from 10 to 20 with it.
            EXPECT_EQ(e->Button(0).R, Rect(104, 0, 120, 20));
            EXPECT_EQ(e->Button(1).R, Rect(104, 20, 120, 40));
        }
        EXPECT_EQ(e->Width(), 120);
        // A click in the lower half of the spin edit's button column steps down.
        QWindow* w = ShowForm(s.form);
        // 112 is the middle of the column from 104 to 120. Three pixels above the bottom is 17 or
        // 37, inside the lower button at either height.
        const QPoint down(e->Left() + 112, e->Top() + e->Height() - 3);
        e->SetValue(50);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, down);
        EXPECT_EQ(e->Value(), 49);
    }
}
