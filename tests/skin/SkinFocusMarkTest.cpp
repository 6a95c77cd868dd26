// The focus mark a control draws shows where typing goes: on the control that has the keyboard,
// not on a control that only would get it back (a page took the keyboard, or another window has
// the activation, as while another program is active).
#include "ControlFixture.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinEdits.h"
#include "support/Wait.h"
#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

using namespace ControlFixture;
using testsupport::WaitUntil;

namespace {
constexpr QRgb cNormal = 0xFF2040A0, cActive = 0xFF30A040, cFocused = 0xFF7020A0;

// A page that takes the keyboard by a click, as the result view's page does: no control of the
// class library.
struct Page : QWidget {
    explicit Page(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
};

struct Scene {
    TForm form;
    TspSkinData* sd;
    Page* page;
    Scene()
    {
        form.SetBounds(60, 60, 360, 240);
        sd = Store(&form);
        const int buttonPic = AddBands(sd, {cNormal, cActive, cFocused}, 60, 24);
        auto* b = Replace<TspDataSkinButtonControl>(sd, "button");
        b->PictureIndex = buttonPic;
        b->SkinRect = BandRect(0, 60, 24);
        b->ActiveSkinRect = BandRect(1, 60, 24);
        b->FocusedSkinRect = BandRect(2, 60, 24);
        b->ClRect = Rect(0, 0, 60, 24);
        const int editPic = AddBands(sd, {cNormal, cActive}, 60, 24);
        auto* e = Replace<TspDataSkinEditControl>(sd, "edit");
        e->PictureIndex = editPic;
        e->SkinRect = BandRect(0, 60, 24);
        e->ActiveSkinRect = BandRect(1, 60, 24);
        e->LTPoint = Point(5, 0);
        e->RTPoint = Point(55, 0);
        e->ClRect = Rect(4, 5, 56, 19);
        e->FontHeight = 13;
    }
};

struct Case {
    const char* name;
    std::function<TWinControl*(Scene&)> make;
    // The control's look as it is drawn now: the part of its picture that carries the focus mark.
    std::function<QImage(TWinControl*)> look;
};

QImage whole(TWinControl* c) { return Surface(c); }
}  // namespace

TEST(SkinFocusMark, ShownOnlyWhileTheControlHasTheKeyboard)
{
    const Case cases[] = {
        {"skinned edit's frame",
         [](Scene& s) -> TWinControl* {
             auto* e = new TspSkinEdit(&s.form);
             e->SetParent(&s.form);
             e->SetSkinData(s.sd);
             e->SetBounds(10, 10, 140, 24);
             e->SetText("Song");
             return e;
         },
         [](TWinControl* c) { return Surface(c).copy(0, 0, c->Width(), 4); }},
        {"skinned button's focused picture",
         [](Scene& s) -> TWinControl* {
             auto* b = new TspSkinButton(&s.form);
             b->SetParent(&s.form);
             b->SetSkinData(s.sd);
             b->SetTabStop(true);
             b->SetBounds(10, 10, 60, 24);
             return b;
         },
         whole},
        {"default button's dotted rectangle",
         [](Scene& s) -> TWinControl* {
             auto* b = new TspSkinButton(&s.form);
             b->SetParent(&s.form);
             b->SetTabStop(true);
             b->SetCaption("OK");
             b->SetBounds(10, 10, 75, 25);
             return b;
         },
         whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        TWinControl* control = c.make(s);
        auto* other = new TspSkinEdit(&s.form);
        other->SetParent(&s.form);
        other->SetBounds(10, 60, 140, 24);
        s.page = new Page(s.form.Handle());
        s.page->setGeometry(10, 100, 200, 100);
        s.page->show();
        QWindow* win = ShowForm(s.form);
        ASSERT_TRUE(WaitUntil([&] { return QGuiApplication::focusWindow() == win; }, 10000));

        other->SetFocus();
        ASSERT_TRUE(WaitUntil([&] { return other->Focused(); }, 10000));
        const QImage without = c.look(control);

        control->SetFocus();
        ASSERT_TRUE(WaitUntil([&] { return control->Focused(); }, 10000));
        const QImage with = c.look(control);
        EXPECT_NE(with, without) << "no focus mark on the control that has the keyboard";

        // A click into the page: the page has the keyboard.
        QTest::mouseClick(win, Qt::LeftButton, Qt::NoModifier, QPoint(100, 150));
        ASSERT_TRUE(WaitUntil([&] { return s.page->hasFocus(); }, 10000));
        EXPECT_FALSE(control->Focused());
        EXPECT_EQ(c.look(control), without) << "a focus mark while the page has the keyboard";

        // Back on the control, then another window takes the activation; it has no field, so
        // the program has no field with the keyboard at all.
        control->SetFocus();
        ASSERT_TRUE(WaitUntil([&] { return control->Focused(); }, 10000));
        QWidget elsewhere;
        elsewhere.setGeometry(500, 60, 120, 80);
        elsewhere.show();
        elsewhere.activateWindow();
        ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &elsewhere; }, 10000));
        EXPECT_EQ(QApplication::focusWidget(), nullptr);
        EXPECT_FALSE(control->Focused());
        EXPECT_EQ(c.look(control), without) << "a focus mark while another window has the activation";

        // The form active again gives the control the keyboard back, and its mark.
        elsewhere.hide();
        s.form.Handle()->activateWindow();
        ASSERT_TRUE(WaitUntil([&] { return control->Focused(); }, 10000));
        EXPECT_EQ(c.look(control), with);
    }
}
