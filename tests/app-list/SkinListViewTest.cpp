// The skinned list view (skin entry, header, external scroll bars) and the list view of the GUI
// layer underneath it (items, selection, notifications).
#include "Components/skin/SkinListView.h"
#include "Components/skin/SkinScrollBar.h"
#include "platform/gui/ComCtrls.h"
#include "platform/gui/Forms.h"
#include <QStringList>
#include <QWidget>
#include <functional>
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

// The list view remembers its selected and its focused item rather than searching the rows for
// them: every way the rows or the marks change keeps what it answers equal to the rows' own marks.
TEST(ListView, SelectedAndFocusedItemsFollowEveryChangeOfTheRows)
{
    TListView lv;
    lv.SetViewStyle(vsReport);
    lv.SetBounds(0, 0, 300, 200);
    lv.Columns()->Add()->SetWidth(200);
    for (const char* c : {"a", "b", "c", "d", "e"})
        lv.Items()->Add()->SetCaption(c);
    auto item = [&](const char* caption) {
        for (int i = 0; i < lv.Items()->Count(); ++i)
            if (lv.Items()->Item(i)->Caption() == caption)
                return lv.Items()->Item(i);
        ADD_FAILURE() << "no row " << caption;
        return static_cast<TListItem*>(nullptr);
    };
    // What a handler sees of the selection while a row's mark changes.
    QStringList seen;
    lv.OnChange = [&](TObject*, TListItem* it, TItemChange c) {
        if (c == ctState)
            seen << it->Caption() + "/" + (lv.Selected() ? lv.Selected()->Caption() : QString("-"));
    };
    struct Step {
        const char* What;
        std::function<void()> Act;
        const char* Selected;  // caption, "" for none
        const char* Focused;
        int ItemIndex;
    };
    const Step steps[] = {
        {"b selected and focused", [&] { item("b")->SetSelected(true); item("b")->SetFocused(true); }, "b", "b", 1},
        {"d selected: b loses it", [&] { item("d")->SetSelected(true); }, "d", "b", 3},
        {"a row inserted before them", [&] { lv.Items()->Insert(0)->SetCaption("x"); }, "d", "b", 4},
        {"a row before them deleted", [&] { lv.Items()->Delete(1); }, "d", "b", 3},
        {"the focused row deleted", [&] { item("b")->Delete(); }, "d", "", 2},
        {"e focused", [&] { lv.SetItemFocused(item("e")); }, "d", "e", 2},
        {"the selection cleared through the list", [&] { lv.SetSelected(nullptr); }, "", "e", -1},
        {"c selected by its index", [&] { lv.SetItemIndex(1); }, "c", "e", 1},
        {"c unselected by itself", [&] { item("c")->SetSelected(false); }, "", "e", -1},
        {"e selected, then deleted", [&] { item("e")->SetSelected(true); lv.Items()->Delete(3); }, "", "", -1},
        {"d unfocused through the list", [&] { item("d")->SetFocused(true); lv.SetItemFocused(nullptr); }, "", "", -1},
        {"the selected row deleted as the selection", [&] {
             item("c")->SetSelected(true);
             lv.DeleteSelected();
         }, "", "", -1},
        {"nothing selected to delete", [&] { lv.DeleteSelected(); }, "", "", -1},
        {"a key moves selection and focus", [&] {
             item("x")->SetSelected(true);
             item("x")->SetFocused(true);
             lv.Perform(WM_KEYDOWN, VK_DOWN, 0);
         }, "d", "d", 1},
        {"all rows cleared", [&] { lv.Items()->Clear(); }, "", "", -1},
        {"new rows, one selected", [&] {
             for (const char* c : {"p", "q"})
                 lv.Items()->Add()->SetCaption(c);
             item("q")->SetSelected(true);
         }, "q", "", 1},
    };
    for (const Step& st : steps) {
        st.Act();
        EXPECT_EQ(lv.Selected() ? lv.Selected()->Caption() : QString(), QString(st.Selected)) << st.What;
        EXPECT_EQ(lv.ItemFocused() ? lv.ItemFocused()->Caption() : QString(), QString(st.Focused)) << st.What;
        EXPECT_EQ(lv.ItemIndex(), st.ItemIndex) << st.What;
        EXPECT_EQ(lv.SelCount(), *st.Selected ? 1 : 0) << st.What;
        for (int i = 0; i < lv.Items()->Count(); ++i) {
            TListItem* row = lv.Items()->Item(i);
            EXPECT_EQ(row->Selected(), row == lv.Selected()) << st.What << " row " << i;
            EXPECT_EQ(row->Focused(), row == lv.ItemFocused()) << st.What << " row " << i;
        }
    }
    // The row that loses the selection reports with nothing selected, the one that gains it with
    // itself selected, as when the rows were searched.
    seen.clear();
    item("p")->SetSelected(true);
    EXPECT_EQ(seen, (QStringList{"q/-", "p/p"}));
}
