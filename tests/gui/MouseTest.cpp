// The mouse path as the window system drives it: press and release are sent to the top-level
// window (QTest on the QWindow), which picks the widget under the pointer, so a press that climbs
// to the parents or a capture that lands on the wrong window shows here. Sending events straight
// to a control's widget cannot show either fault.
#include "platform/gui/ComCtrls.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/Forms.h"
#include "platform/gui/StdCtrls.h"
#include "support/QtPrint.h"
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QTest>
#include <QWidget>
#include <QWheelEvent>
#include <QWindow>
#include <gtest/gtest.h>
#include <map>

namespace {
// A windowless control that only counts.
class Box : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
};

// A windowed control that paints itself (the kind the skinned controls are).
class Pad : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
};

struct Log {
    std::map<TControl*, int> downs, ups, clicks, dblClicks;
    std::map<TControl*, TPoint> lastUp;
    void watch(TControl* c)
    {
        c->OnMouseDown = [this, c](TObject*, TMouseButton, TShiftState, int, int) { ++downs[c]; };
        c->OnMouseUp = [this, c](TObject*, TMouseButton, TShiftState, int x, int y) {
            ++ups[c];
            lastUp[c] = Point(x, y);
        };
        c->OnClick = [this, c](TObject*) { ++clicks[c]; };
        c->OnDblClick = [this, c](TObject*) { ++dblClicks[c]; };
    }
};

void placeControl(TControl* c, TWinControl* parent, int l, int t, int w, int h)
{
    c->SetParent(parent);
    c->SetBounds(l, t, w, h);
}

template <class C>
C* place(C* c, TWinControl* parent, int l, int t, int w, int h)
{
    placeControl(c, parent, l, t, w, h);
    return c;
}

// Shows the form and answers its window, which the clicks go to.
QWindow* shown(TForm& form)
{
    form.Show();
    QWindow* win = form.Handle()->windowHandle();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(win));
    return win;
}

// form (300 x 220)
//   pad       (windowed, 10,10 120x60)
//   panel     (windowed, 10,90 260x110)
//     inner   (windowed, 20,10 80x40)
//     box     (windowless, 120,10 60x40)
//     deep    (windowed, 190,10 60x90)
//       deepBox (windowless, 5,50 40x30)
struct Scene {
    TForm form;
    TPanel* panel;
    Pad *pad, *inner, *deep;
    Box *box, *deepBox;
    Log log;
    Scene()
    {
        form.SetBounds(0, 0, 300, 220);
        pad = place(new Pad(&form), &form, 10, 10, 120, 60);
        panel = place(new TPanel(&form), &form, 10, 90, 260, 110);
        inner = place(new Pad(&form), panel, 20, 10, 80, 40);
        box = place(new Box(&form), panel, 120, 10, 60, 40);
        deep = place(new Pad(&form), panel, 190, 10, 60, 90);
        deepBox = place(new Box(&form), deep, 5, 50, 40, 30);
        for (TControl* c : std::initializer_list<TControl*>{&form, pad, panel, inner, box, deep, deepBox})
            log.watch(c);
        shown(form);
    }
    QWindow* window() { return form.Handle()->windowHandle(); }
};

// The control's top-left in the form's coordinates.
QPoint inForm(TControl* c)
{
    QPoint p(0, 0);
    for (TControl* x = c; x && x->Parent(); x = x->Parent())
        p += QPoint(x->Left(), x->Top());
    return p;
}
}  // namespace

TEST(Mouse, AClickThroughTheWindowReachesOnlyTheControlUnderThePointer)
{
    Scene s;
    struct Case {
        const char* name;
        TControl* target;
        QPoint at;  // in the target's own coordinates
    };
    const Case cases[] = {
        {"windowed child of the form", s.pad, {30, 20}},
        {"windowed grandchild", s.inner, {40, 25}},
        {"windowless child of a panel", s.box, {10, 30}},
        {"windowless child of a nested windowed control", s.deepBox, {12, 7}},
        {"the panel itself", s.panel, {5, 100}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TControl* t = k.target;
        s.log = Log{};
        for (TControl* c : std::initializer_list<TControl*>{&s.form, s.pad, s.panel, s.inner, s.box, s.deep, s.deepBox})
            s.log.watch(c);
        QTest::mouseClick(s.window(), Qt::LeftButton, {}, inForm(t) + k.at);
        EXPECT_EQ(s.log.clicks[t], 1);
        EXPECT_EQ(s.log.downs[t], 1);
        EXPECT_EQ(s.log.ups[t], 1);
        EXPECT_EQ(s.log.lastUp[t], Point(k.at.x(), k.at.y()));
        // No one else saw the press or clicked.
        for (const auto* counts : {&s.log.downs, &s.log.clicks})
            for (auto [c, n] : *counts)
                EXPECT_EQ(c == t ? 0 : n, 0) << c->ClassName().toStdString() << " heard it too";
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        EXPECT_EQ(GetCaptureControl(), nullptr);
        EXPECT_EQ(GetCapture(), nullptr);
    }
}

TEST(Mouse, TheReleaseComesBackToThePressedControlWhereverThePointerIs)
{
    Scene s;
    // Press on the nested control, move over another window, let go there: the release is the
    // pressed control's (outside its bounds, so no click), and no other control hears of it.
    const QPoint from = inForm(s.inner) + QPoint(10, 10);
    const QPoint to = inForm(s.pad) + QPoint(20, 20);
    QTest::mousePress(s.window(), Qt::LeftButton, {}, from);
    EXPECT_EQ(GetCaptureControl(), s.inner);
    EXPECT_EQ(QWidget::mouseGrabber(), s.inner->Handle());
    QTest::mouseMove(s.window(), to);
    QTest::mouseRelease(s.window(), Qt::LeftButton, {}, to);
    EXPECT_EQ(s.log.ups[s.inner], 1);
    EXPECT_EQ(s.log.lastUp[s.inner], Point(to.x() - inForm(s.inner).x(), to.y() - inForm(s.inner).y()));
    EXPECT_EQ(s.log.clicks[s.inner], 0);
    EXPECT_EQ(s.log.ups[s.pad], 0);
    EXPECT_EQ(s.log.downs[s.pad], 0);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    // A windowless control holds the mouse through its parent's window.
    const QPoint boxAt = inForm(s.box) + QPoint(5, 5);
    QTest::mousePress(s.window(), Qt::LeftButton, {}, boxAt);
    EXPECT_EQ(GetCaptureControl(), s.box);
    EXPECT_EQ(QWidget::mouseGrabber(), s.panel->Handle());
    QTest::mouseRelease(s.window(), Qt::LeftButton, {}, to);
    EXPECT_EQ(s.log.ups[s.box], 1);
    EXPECT_EQ(s.log.clicks[s.box], 0);
    EXPECT_EQ(s.log.ups[s.panel], 0);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(GetCaptureControl(), nullptr);
}

// A control that opens a menu from its press (a drop-down list) loses the mouse to the menu: the
// release goes to the menu, never to the control. Once the menu is gone, nobody may still hold the
// mouse, or the next click anywhere would go to that control.
TEST(Mouse, AMenuOpenedFromAPressEndsTheCapture)
{
    for (const bool windowless : {false, true}) {
        Scene s;
        TControl* opener = windowless ? static_cast<TControl*>(s.box) : s.inner;
        bool menuShown = false;
        opener->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) {
            QMenu menu;
            menu.addAction(QStringLiteral("entry"));
            QTimer::singleShot(0, &menu, [&] {
                menuShown = menu.isVisible();
                // The user lets go over the menu, then picks nothing.
                QTest::mouseRelease(menu.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
                menu.close();
            });
            menu.exec(QCursor::pos());
        };
        QTest::mousePress(s.window(), Qt::LeftButton, {}, inForm(opener) + QPoint(5, 5));
        EXPECT_TRUE(menuShown) << windowless;
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << windowless;
        EXPECT_EQ(GetCaptureControl(), nullptr) << windowless;
        // The next click goes where the pointer is, and the opener gets no click from the first.
        QTest::mouseClick(s.window(), Qt::LeftButton, {}, inForm(s.pad) + QPoint(5, 5));
        EXPECT_EQ(s.log.clicks[s.pad], 1) << windowless;
        EXPECT_EQ(s.log.clicks[opener], 0) << windowless;
    }
}

TEST(Mouse, QtControlsClickOnceThroughTheWindow)
{
    TForm form;
    form.SetBounds(0, 0, 300, 200);
    auto* panel = place(new TPanel(&form), &form, 0, 0, 300, 200);
    auto* button = place(new TButton(&form), panel, 10, 10, 80, 25);
    auto* check = place(new TCheckBox(&form), panel, 10, 50, 120, 20);
    Log log;
    for (TControl* c : std::initializer_list<TControl*>{&form, panel, button, check})
        log.watch(c);
    QWindow* win = shown(form);

    QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_EQ(log.clicks[button], 1);
    QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(18, 60));
    EXPECT_EQ(log.clicks[check], 1);
    EXPECT_TRUE(check->Checked());
    EXPECT_EQ(log.downs[panel], 0);
    EXPECT_EQ(log.downs[&form], 0);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST(Mouse, AListBoxHearsTheClicksOnItsItems)
{
    TForm form;
    form.SetBounds(0, 0, 240, 220);
    auto* panel = place(new TPanel(&form), &form, 0, 0, 240, 220);
    auto* list = place(new TListBox(&form), panel, 20, 20, 150, 160);
    for (const char* s : {"one", "two", "three", "four"})
        list->Items()->Add(QString::fromLatin1(s));
    Log log;
    for (TControl* c : std::initializer_list<TControl*>{&form, panel, list})
        log.watch(c);
    QWindow* win = shown(form);

    // Item rectangles are in the list's client coordinates, inside its sunken edge.
    auto onWindow = [&](QPoint p) {
        const TPoint w = form.ScreenToClient(list->ClientToScreen(Point(p.x(), p.y())));
        return QPoint(w.X, w.Y);
    };
    const TRect third = list->ItemRect(2);
    const QPoint at(third.Left + 10, (third.Top + third.Bottom) / 2);
    QTest::mouseClick(win, Qt::LeftButton, {}, onWindow(at));
    EXPECT_EQ(log.downs[list], 1);
    EXPECT_EQ(log.ups[list], 1);
    // In the list's own coordinates, not its viewport's: the item there is the one clicked.
    EXPECT_EQ(log.lastUp[list], Point(at.x(), at.y()));
    EXPECT_EQ(list->ItemAtPos(log.lastUp[list], true), 2);
    EXPECT_EQ(list->ItemIndex(), 2);
    EXPECT_EQ(log.clicks[list], 1);
    EXPECT_EQ(log.downs[panel], 0);
    EXPECT_EQ(log.downs[&form], 0);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    const TRect first = list->ItemRect(0);
    QTest::mouseDClick(win, Qt::LeftButton, {}, onWindow(QPoint(first.Left + 10, first.Top + 3)));
    EXPECT_EQ(list->ItemIndex(), 0);
    EXPECT_EQ(log.dblClicks[list], 1);
    EXPECT_EQ(log.ups[list], 3);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    // Below the last item: the list hears the release, no item is there.
    QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(30, 20 + 150));
    EXPECT_EQ(log.ups[list], 4);
    EXPECT_EQ(list->ItemAtPos(log.lastUp[list], true), -1);
}

TEST(Mouse, AClickedHeaderSectionIsDrawnUpAgain)
{
    TForm form;
    form.SetBounds(0, 0, 300, 150);
    auto* lv = place(new TListView(&form), &form, 10, 10, 280, 130);
    lv->SetViewStyle(vsReport);
    TListColumn* title = lv->Columns()->Add();
    title->SetCaption(QStringLiteral("Title"));
    title->SetWidth(120);
    lv->Columns()->Add()->SetWidth(100);
    int columnClicks = 0;
    lv->OnColumnClick = [&](TObject*, TListColumn* c) { columnClicks += c == title; };
    QWindow* win = shown(form);

    const QPoint onTitle(10 + 60, 10 + lv->HeaderHeight() / 2);
    // A spot of the section's face, clear of its caption and its edges.
    const QPoint face(100, 3);
    const QColor up = lv->Handle()->grab().toImage().pixelColor(face);
    QTest::mousePress(win, Qt::LeftButton, {}, onTitle);
    EXPECT_NE(lv->Handle()->grab().toImage().pixelColor(face), up) << "a pressed section looks pressed";
    QTest::mouseRelease(win, Qt::LeftButton, {}, onTitle);
    EXPECT_EQ(columnClicks, 1);
    EXPECT_EQ(lv->Handle()->grab().toImage().pixelColor(face), up);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

namespace {
// A bar that holds the mouse while dragged and moves itself to follow it, the way a splitter does:
// after the first step the pointer is off the bar until the bar catches up.
class DragBar : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    QStringList messages;
    void WndProc(TMessage& m) override
    {
        switch (m.Msg) {
        case WM_MOUSEMOVE: messages << QStringLiteral("move %1").arg(YFromLParam(m.LParam)); break;
        case WM_NCMOUSEMOVE: messages << QStringLiteral("ncmove hit %1").arg(m.WParam); break;
        case WM_LBUTTONUP: messages << QStringLiteral("up %1").arg(YFromLParam(m.LParam)); break;
        case WM_NCLBUTTONUP: messages << QStringLiteral("ncup hit %1").arg(m.WParam); break;
        default: break;
        }
        TCustomControl::WndProc(m);
    }
protected:
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override
    {
        TCustomControl::MouseDown(b, s, x, y);
        FDownY = y;
    }
    void MouseMove(TShiftState s, int x, int y) override
    {
        TCustomControl::MouseMove(s, x, y);
        if (MouseCapture() && y != FDownY)
            SetTop(Top() + y - FDownY);
    }
private:
    int FDownY = 0;
};
}  // namespace

TEST(Mouse, AControlHoldingTheMouseHearsEveryMoveOffItself)
{
    TForm form;
    form.SetBounds(0, 0, 200, 240);
    auto* bar = place(new DragBar(&form), &form, 0, 150, 200, 5);
    QWindow* win = shown(form);

    QTest::mousePress(win, Qt::LeftButton, {}, QPoint(100, 152));
    ASSERT_EQ(GetCapture(), bar->Handle());
    // Each step lands 40 and 20 pixels above the bar, off it and over the form.
    QTest::mouseMove(win, QPoint(100, 112));
    QTest::mouseMove(win, QPoint(100, 92));
    QTest::mouseRelease(win, Qt::LeftButton, {}, QPoint(100, 92));
    EXPECT_EQ(bar->Top(), 90);
    EXPECT_TRUE(bar->messages.filter("nc").isEmpty()) << bar->messages.join(", ").toStdString();
    EXPECT_EQ(bar->messages.filter("up").value(0), "up 2");
    EXPECT_EQ(GetCapture(), nullptr);
}

namespace {
// Counts the wheel messages it hears; takes them itself when `takes`, else leaves them to the
// default handling.
class WheelPad : public TCustomControl {
public:
    WheelPad(TComponent* o, bool takes) : TCustomControl(o), FTakes(takes) { SetTabStop(true); }
    int wheels = 0;
    void WndProc(TMessage& m) override
    {
        if (m.Msg == WM_MOUSEWHEEL) {
            ++wheels;
            if (FTakes)
                return;
        }
        TCustomControl::WndProc(m);
    }
private:
    bool FTakes;
};
}  // namespace

TEST(Mouse, TheWheelGoesToTheFocusedControlFirst)
{
    TForm form;
    form.SetBounds(0, 0, 300, 200);
    auto* panel = place(new TPanel(&form), &form, 0, 0, 300, 200);
    auto* taker = place(new WheelPad(&form, true), panel, 10, 10, 100, 60);
    auto* leaver = place(new WheelPad(&form, false), panel, 150, 10, 100, 60);
    auto* edit = place(new TEdit(&form), panel, 10, 100, 100, 24);
    shown(form);
    form.Handle()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Handle()));

    // A wheel notch over a control, as the window system hands it to the widget under the pointer
    // (Qt takes it up to the parents from there).
    const auto wheelOver = [](TWinControl* c) {
        const QPoint local(5, 5);
        QWheelEvent we(local, c->Handle()->mapToGlobal(local), QPoint(), QPoint(0, 120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(c->Handle(), &we);
    };
    struct Case {
        const char* name;
        TWinControl* focus;
        WheelPad* under;
        int taker, leaver;  // wheel messages each hears
    };
    const Case cases[] = {
        {"the focused control takes it, wherever the pointer is", taker, leaver, 1, 0},
        {"the focused control leaves it: the control under the pointer gets it", leaver, taker, 1, 1},
        {"a focused edit does not take it", edit, taker, 1, 0},
        {"focused and under the pointer: once", taker, taker, 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.focus->SetFocus();
        ASSERT_TRUE(k.focus->Focused());
        taker->wheels = leaver->wheels = 0;
        wheelOver(k.under);
        EXPECT_EQ(taker->wheels, k.taker);
        EXPECT_EQ(leaver->wheels, k.leaver);
    }
}
