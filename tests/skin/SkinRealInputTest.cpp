// Real input through the X server (xdotool, with QUILLORY_XTEST under Xvfb and the xcb platform)
// to the scroll bar, the list box, the panel's caption and the status bar's grip; to the combo
// box's button, a row of its drop-down list and a page control's tab.
#include "ControlFixture.h"
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinPanels.h"
#include "Components/skin/SkinScrollBar.h"
#include "Components/skin/SkinTabs.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <gtest/gtest.h>

using namespace ControlFixture;

namespace {
bool waitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void xdotool(const QStringList& args) { EXPECT_EQ(QProcess::execute("xdotool", args), 0); }

QStringList screen(TControl* c, int x, int y)
{
    const TPoint p = c->ClientToScreen(Point(x, y));
    return {QString::number(p.X), QString::number(p.Y)};
}
}  // namespace

TEST(SkinRealInput, ClicksKeysAndADragReachTheControls)
{
    if (!qEnvironmentVariableIsSet("QUILLORY_XTEST"))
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

    xdotool(QStringList{"mousemove"} + screen(bar, 200 - 8, 9) + QStringList{"click", "1"});
    EXPECT_TRUE(waitFor([&] { return bar->Position() == 1; }));
    xdotool(QStringList{"mousemove"} + screen(panel, 60, 10) + QStringList{"click", "1"});
    EXPECT_TRUE(waitFor([&] { return panel->Checked(); }));
    xdotool(QStringList{"mousemove"} + screen(box->ListBox, 20, 2 * 20 + 10) + QStringList{"click", "1"});
    EXPECT_TRUE(waitFor([&] { return box->ItemIndex() == 2; }));
    xdotool({"key", "Down"});
    EXPECT_TRUE(waitFor([&] { return box->ItemIndex() == 3; }));
    ASSERT_NE(box->VBar(), nullptr);
    xdotool(QStringList{"mousemove"} + screen(box->VBar(), 9, box->VBar()->Height() - 8) + QStringList{"click", "1"});
    EXPECT_TRUE(waitFor([&] { return box->TopIndex() == 1; }));

    const int w = form.Width(), h = form.Height();
    const TRect g = status->GripRect();
    const TPoint start = status->ClientToScreen(Point(g.Right - 4, g.Bottom - 4));
    const auto to = [&](int dx, int dy) {
        return QStringList{"mousemove", QString::number(start.X + dx), QString::number(start.Y + dy)};
    };
    xdotool(to(0, 0) + QStringList{"mousedown", "1"});
    xdotool(to(30, 20));
    xdotool(to(50, 40));
    xdotool({"mouseup", "1"});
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
    auto* pc = new TspSkinPageControl(&form);
    pc->SetParent(&form);
    pc->SetBounds(10, 200, 300, 100);
    QList<TspSkinTabSheet*> pages;
    for (const char* t : {"First", "Second", "Third"}) {
        auto* p = new TspSkinTabSheet(&form);
        p->SetCaption(QString::fromLatin1(t));
        p->SetPageControl(pc);
        pages << p;
    }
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

    // A click on the third tab shows its page.
    const TRect t = pc->GetTabRect(2);
    xdotool(QStringList{"mousemove"} + screen(pc, (t.Left + t.Right) / 2, (t.Top + t.Bottom) / 2)
            + QStringList{"click", "1"});
    EXPECT_TRUE(waitFor([&] { return pc->ActivePage() == pages[2]; }));
}
