// The skinned list view (skin entry, header, external scroll bars) and the list view of the GUI
// layer underneath it (items, selection, notifications).
#include "Components/skin/SkinListView.h"
#include "Components/skin/SkinScrollBar.h"
#include "platform/gui/ComCtrls.h"
#include "platform/gui/Forms.h"
#include <QWidget>
#include <gtest/gtest.h>

namespace {
struct Host {
    Host()
    {
        form.SetBounds(0, 0, 400, 200);
        bar = new TspSkinScrollBar(&form);
        bar->SetKind(sbVertical);
        bar->SetParent(&form);
        bar->SetWidth(16);
        bar->SetAlign(alRight);
        lv = new TspSkinCustomListView(&form);
        lv->SetParent(&form);
        lv->SetAlign(alClient);
        lv->SetViewStyle(vsReport);
        for (int w : {150, 100})
            lv->Columns()->Add()->SetWidth(w);
        lv->Columns()->Items(0)->SetCaption("Title");
        lv->Columns()->Items(1)->SetCaption("Status");
        form.Show();
        lv->SetVScrollBar(bar);
    }
    void AddRows(int n)
    {
        for (int i = 0; i < n; ++i) {
            TListItem* it = lv->Items()->Add();
            it->SetCaption(QString("Row %1").arg(i));
            it->SubItems()->Add("s");
        }
    }
    TForm form;
    TspSkinScrollBar* bar;
    TspSkinCustomListView* lv;
};

QRgb pixelAt(TWinControl* c, int x, int y)
{
    return c->Handle()->grab().toImage().pixel(x, y);
}
}  // namespace

TEST(SkinListView, DefaultsAndTheListviewEntry)
{
    TspSkinCustomListView lv;
    EXPECT_EQ(lv.SkinDataName(), QString("listview"));
    EXPECT_EQ(lv.HeaderSkinDataName(), QString("resizebutton"));
    EXPECT_EQ(lv.Font()->Name(), QString("Arial"));
    EXPECT_EQ(lv.Font()->Height(), 14);
    EXPECT_EQ(lv.Color(), clWindow);
    EXPECT_TRUE(lv.UseSkinFont());

    TspSkinData store;
    store.Empty = false;
    auto* entry = new TspDataSkinListView;
    entry->IDName = "listview";
    entry->FontName = "Liberation Serif";
    entry->FontHeight = 18;
    entry->FontStyle = fsBold;
    entry->FontColor = clRed;
    entry->BGColor = clYellow;
    store.CtrlList.append(entry);

    struct Case { bool useSkinFont; const char* name; const char* font; int height; TColor fontColor; TColor color; int index; };
    const Case cases[] = {
        {true, "listview", "Liberation Serif", 18, clRed, clYellow, 0},
        {false, "listview", "Arial", 14, clRed, clYellow, 0},       // entry colours, default font
        {true, "nolistview", "Arial", 14, clWindowText, clWindow, -1},  // no entry: default look
    };
    for (const Case& c : cases) {
        lv.SetUseSkinFont(c.useSkinFont);
        lv.SetSkinDataName(c.name);
        lv.SetSkinData(&store);
        EXPECT_EQ(lv.SkinIndex(), c.index) << c.name;
        EXPECT_EQ(lv.Font()->Name(), QString(c.font)) << c.name;
        EXPECT_EQ(lv.Font()->Height(), c.height) << c.name;
        EXPECT_EQ(lv.Font()->Color(), c.fontColor) << c.name;
        EXPECT_EQ(lv.Color(), c.color) << c.name;
    }
    // An empty store gives the default look at once.
    lv.SetSkinDataName("listview");
    lv.SetSkinData(&store);
    store.Empty = true;
    lv.ChangeSkinData();
    EXPECT_EQ(lv.SkinIndex(), -1);
    EXPECT_EQ(lv.Color(), clWindow);
}

TEST(SkinListView, ExternalVerticalBarFollowsTheRows)
{
    Host h;
    h.AddRows(3);
    EXPECT_FALSE(h.bar->Visible());  // everything fits
    h.AddRows(40);
    ASSERT_TRUE(h.bar->Visible());
    const int page = h.lv->VisibleRowCount();
    ASSERT_GT(page, 2);
    EXPECT_EQ(h.bar->PageSize(), page);
    EXPECT_EQ(h.bar->LargeChange(), page);
    EXPECT_EQ(h.bar->Max(), 42);
    // The bar took its room: the list is narrower by the bar's width.
    EXPECT_EQ(h.lv->Width(), 400 - 16);
    // One bar step scrolls exactly one row.
    h.bar->SetPosition(1);
    EXPECT_EQ(h.lv->TopIndex(), 1);
    h.bar->SetPosition(5);
    EXPECT_EQ(h.lv->TopIndex(), 5);
    // Scrolling the list moves the bar.
    h.lv->Scroll(0, -2 * h.lv->RowHeight());
    EXPECT_EQ(h.lv->TopIndex(), 3);
    EXPECT_EQ(h.bar->Position(), 3);
    // Hiding the list hides its bar; showing it brings the bar back.
    h.lv->SetVisible(false);
    EXPECT_FALSE(h.bar->Visible());
    h.lv->SetVisible(true);
    EXPECT_TRUE(h.bar->Visible());
    // Removing rows until all fit hides the bar and gives the room back.
    while (h.lv->Items()->Count() > 2)
        h.lv->Items()->Delete(0);
    EXPECT_FALSE(h.bar->Visible());
    EXPECT_EQ(h.lv->Width(), 400);
    EXPECT_EQ(h.lv->TopIndex(), 0);
    // A list smaller than 6 x 6 never touches its bars.
    h.lv->SetAlign(alNone);
    h.lv->SetBounds(0, 0, 5, 5);
    h.AddRows(40);
    EXPECT_FALSE(h.bar->Visible());
}

TEST(SkinListView, HeaderSectionsPressedAndDividerDrag)
{
    Host h;
    const TRect s0 = h.lv->SectionRect(0);
    ASSERT_EQ(s0, Rect(0, 0, 150, h.lv->HeaderHeight()));
    const int y = s0.Bottom - 3, x = s0.Right - 10;  // inside the section, clear of its caption
    EXPECT_EQ(pixelAt(h.lv, x, y), qRgb(212, 208, 200));  // clBtnFace
    EXPECT_EQ(pixelAt(h.lv, s0.Right - 1, s0.Top), qRgb(128, 128, 128));  // clBtnShadow frame

    h.lv->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(60, 5));
    EXPECT_EQ(pixelAt(h.lv, x, y), qRgb(0x85, 0x93, 0xB5));  // pressed look
    h.lv->Perform(WM_LBUTTONUP, 0, MakeLParam(60, 5));
    EXPECT_EQ(pixelAt(h.lv, x, y), qRgb(212, 208, 200));

    // A press on the divider drags it: no section looks pressed, and the column follows the mouse.
    h.lv->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(150, 5));
    EXPECT_EQ(pixelAt(h.lv, x, y), qRgb(212, 208, 200));
    h.lv->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(180, 5));
    h.lv->Perform(WM_LBUTTONUP, 0, MakeLParam(180, 5));
    EXPECT_EQ(h.lv->Columns()->Items(0)->Width(), 180);

    // Captions wider than the section are cut with an ellipsis, so "Title" shows whole only when
    // there is room: a narrow column shows fewer dark pixels than a wide one.
    auto dark = [&h](int width) {
        h.lv->Columns()->Items(0)->SetWidth(width);
        const QImage img = h.lv->Handle()->grab().toImage();
        int n = 0;
        for (int yy = 0; yy < h.lv->HeaderHeight(); ++yy)
            for (int xx = 5; xx < width - 5; ++xx)
                n += qGray(img.pixel(xx, yy)) < 80 ? 1 : 0;
        return n;
    };
    EXPECT_GT(dark(150), dark(28));
}

TEST(ListView, ItemsSelectionAndNotifications)
{
    TListView lv;
    lv.SetViewStyle(vsReport);
    lv.SetBounds(0, 0, 300, 200);
    lv.Columns()->Add()->SetWidth(200);
    QStringList log;
    lv.OnChange = [&](TObject*, TListItem* it, TItemChange c) {
        if (c == ctState)
            log << it->Caption();
    };
    lv.OnSelectItem = [&](TObject*, TListItem* it, bool sel) { log << QString("%1:%2").arg(it->Caption()).arg(sel); };
    for (const char* c : {"a", "b", "c"})
        lv.Items()->Add()->SetCaption(c);
    log.clear();

    lv.Items()->Item(1)->SetSelected(true);
    EXPECT_EQ(lv.ItemIndex(), 1);
    lv.Items()->Item(2)->SetSelected(true);  // single selection: b loses it
    EXPECT_EQ(lv.SelCount(), 1);
    EXPECT_EQ(lv.Selected(), lv.Items()->Item(2));
    EXPECT_EQ(log, (QStringList{"b", "b:1", "b", "b:0", "c", "c:1"}));

    // Hit testing: rows below the header, none in the header or below the last row.
    const TRect r0 = lv.GetItemRect(0, drBounds);
    EXPECT_EQ(lv.GetItemAt(10, r0.Top + 1), lv.Items()->Item(0));
    EXPECT_EQ(lv.GetItemAt(10, 2), nullptr);
    EXPECT_EQ(lv.GetItemAt(10, lv.GetItemRect(2, drBounds).Bottom + 1), nullptr);

    lv.DeleteSelected();
    ASSERT_EQ(lv.Items()->Count(), 2);
    EXPECT_EQ(lv.Selected(), nullptr);
    EXPECT_EQ(lv.Items()->Item(1)->Caption(), QString("b"));

    // Keys move the selection.
    lv.Items()->Item(0)->SetSelected(true);
    lv.Items()->Item(0)->SetFocused(true);
    lv.Perform(WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(lv.ItemIndex(), 1);
}
