// The skinned page control: the display rectangle it makes of the tab model's, centred tabs,
// the skinned up-down of an overflowing row, the close buttons (the pressed page closes, also
// when the selection change was refused; a freed page leaves no hot tab behind), turned side
// tabs and the background without any visible tab; the image-and-caption options, owner-drawn
// tabs, the strip behind the tabs, the sheets' wallpaper and tabs hidden and shown again.
#include "ControlFixture.h"
#include "Components/skin/SkinTabs.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/CommCtrl.h"
#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QWindow>
#include <QWidget>
#include <gtest/gtest.h>

using namespace ControlFixture;

namespace {
// The page control with the tab model's own answer beside its adjusted one.
struct Probe : TspSkinPageControl {
    using TspSkinPageControl::TspSkinPageControl;
    TRect raw()
    {
        TRect r = Rect(0, 0, ClientWidth(), ClientHeight());
        TMessage m{TCM_ADJUSTRECT, 0, LPARAM(&r), 0};
        TPageControl::WndProc(m);
        return r;
    }
    TRect adjusted()
    {
        TRect r = Rect(0, 0, ClientWidth(), ClientHeight());
        Perform(TCM_ADJUSTRECT, 0, LPARAM(&r));
        return r;
    }
};

struct Scene {
    TForm form;
    Probe* pc;
    QList<TspSkinTabSheet*> pages;
    explicit Scene(int count, int w = 400, int h = 200)
    {
        form.SetBounds(50, 50, w + 40, h + 40);
        pc = new Probe(&form);
        pc->SetParent(&form);
        pc->SetBounds(10, 10, w, h);
        for (int i = 0; i < count; ++i) {
            auto* p = new TspSkinTabSheet(&form);
            p->SetCaption(QStringLiteral("Page %1").arg(i));
            p->SetPageControl(pc);
            pages << p;
        }
    }
    TPoint tabCentre(int i)
    {
        const TRect r = pc->GetTabRect(i);
        return Point((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }
    void press(TPoint p) { pc->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(p.X, p.Y)); }
    void release(TPoint p) { pc->Perform(WM_LBUTTONUP, 0, MakeLParam(p.X, p.Y)); }
    void move(TPoint p) { pc->Perform(WM_MOUSEMOVE, 0, MakeLParam(p.X, p.Y)); }
};

// A "tab" entry of the kit's picture with a client rectangle of known margins.
TspDataSkinTabControl* tabEntry(TspSkinData* sd)
{
    const TspDataSkinCustomControl* kit = SkinKit::Record(sd, "tab");
    const int picture = kit->PictureIndex;
    const TRect skinRect = kit->SkinRect;
    auto* r = Replace<TspDataSkinTabControl>(sd, "tab");  // the kit's record goes
    r->PictureIndex = picture;
    r->SkinRect = skinRect;
    r->ClRect = Rect(4, 5, 56, 16);  // margins L 4, T 5, R 4, B 6
    r->LTPoint = Point(4, 4);
    r->RTPoint = Point(56, 4);
    r->LBPoint = Point(4, 18);
    r->RBPoint = Point(56, 18);
    r->TabRect = skinRect;
    return r;
}
}  // namespace

TEST(SkinPageControl, DisplayRectangleFromTheTabModels)
{
    struct Case {
        TTabPosition pos;
        bool skin, hidden;
        std::function<TRect(TRect raw, int CW, int CH)> expected;
    };
    const int L = 4, T = 5, RM = 4, BM = 6;
    const Case cases[] = {
        {tpTop, false, false, [](TRect r, int CW, int CH) { return Rect(1, r.Top - 5, CW - 1, CH - 1); }},
        {tpBottom, false, false, [](TRect r, int CW, int) { return Rect(1, 1, CW - 1, r.Bottom + 3); }},
        {tpLeft, false, false, [](TRect r, int CW, int CH) { return Rect(r.Left - 3, r.Top - 5, CW - 1, CH - 1); }},
        {tpRight, false, false, [](TRect r, int, int CH) { return Rect(r.Left - 3, r.Top - 5, r.Right + 3, CH - 1); }},
        {tpTop, true, false, [=](TRect r, int CW, int CH) { return Rect(L, r.Top - 6 + T, CW - RM, CH - BM); }},
        {tpBottom, true, false, [=](TRect r, int CW, int) { return Rect(L, r.Top - 4 + T, CW - RM, r.Bottom + 4 - BM); }},
        {tpLeft, true, false, [=](TRect r, int CW, int CH) { return Rect(r.Left + L - 4, r.Top - 4 + T, CW - RM, CH - BM); }},
        {tpRight, true, false, [=](TRect r, int, int CH) { return Rect(L, r.Top - 4 + T, r.Right - RM + 4, CH - BM); }},
        // Hidden tabs: every position turns into top tabs one pixel higher.
        {tpTop, false, true, [](TRect r, int CW, int CH) { return Rect(1, r.Top - 5 - 1, CW - 1, CH - 1); }},
        {tpLeft, true, true, [=](TRect r, int CW, int CH) { return Rect(L, r.Top - 6 + T - 1, CW - RM, CH - BM); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "position " << c.pos << (c.skin ? " skin" : " no skin")
                                        << (c.hidden ? " hidden" : ""));
        Scene s(3);
        if (c.skin) {
            TspSkinData* sd = Store(&s.form);
            tabEntry(sd);
            s.pc->SetSkinData(sd);
            ASSERT_NE(s.pc->SkinIndex(), -1);
        }
        s.pc->SetTabPosition(c.pos);
        if (c.hidden)
            s.pc->HideTabs();
        const TRect raw = s.pc->raw();
        EXPECT_EQ(s.pc->adjusted(), c.expected(raw, s.pc->ClientWidth(), s.pc->ClientHeight()));
        // The pages lie in it.
        EXPECT_EQ(s.pages[0]->BoundsRect(), s.pc->adjusted());
    }
    Scene s(2);
    s.pc->HideBorderAndTabs();
    EXPECT_EQ(s.pc->adjusted(), Rect(0, -2, s.pc->Width(), s.pc->Height()));
}

TEST(SkinPageControl, CentredTabsMoveAndStillSelectTheirPage)
{
    Scene s(3, 400, 120);
    s.pc->SetTabsInCenter(true);
    EXPECT_FALSE(s.pc->TabsInCenter()) << "without a tab width";
    s.pc->SetTabWidth(80);
    const TRect before = s.pc->GetTabRect(1);
    s.pc->SetTabsInCenter(true);
    ASSERT_TRUE(s.pc->TabsInCenter());
    EXPECT_EQ(s.pc->CenterOffset(), 400 / 2 - 80 * 3 / 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(s.pc->GetTabRect(i).Right - (i == 1 ? before.Right : s.pc->GetTabRect(i).Right - 80), 80) << i;
    ShowForm(s.form);
    for (int i : {2, 0, 1}) {
        const TPoint p = s.tabCentre(i);
        s.press(p);
        s.release(p);
        EXPECT_EQ(s.pc->ActivePage(), s.pages[i]) << "tab " << i;
    }
}

TEST(SkinPageControl, AnOverflowingRowGetsASkinnedUpDownThatScrolls)
{
    Scene s(10, 200, 120);
    ShowForm(s.form);
    // The tab model sizes its window; the page control checks its row on the size message.
    auto resize = [&](int w) {
        s.pc->SetBounds(10, 10, w, 120);
        QCoreApplication::processEvents();
    };
    resize(201);
    resize(200);
    TspSkinUpDown* ud = s.pc->SkinUpDown();
    ASSERT_NE(ud, nullptr);
    EXPECT_EQ(ud->Width(), 40);
    EXPECT_EQ(ud->Height(), 20);
    EXPECT_EQ(ud->Left(), 200 - 40);
    EXPECT_EQ(ud->Top(), 0);
    const int firstLeft = s.pc->GetTabRect(0).Left;
    ud->SetPosition(1);
    EXPECT_LT(s.pc->GetTabRect(0).Right, firstLeft + 5) << "the first tab scrolled out";
    EXPECT_LE(s.pc->GetTabRect(1).Left, firstLeft + 1);
    // Bottom tabs keep it at the bottom; once all tabs fit it goes.
    s.pc->SetTabPosition(tpBottom);
    resize(201);
    ASSERT_NE(s.pc->SkinUpDown(), nullptr);
    EXPECT_EQ(s.pc->SkinUpDown()->Top(), 120 - 20);
    resize(2000);
    EXPECT_EQ(s.pc->SkinUpDown(), nullptr);
}

TEST(SkinPageControl, ThePlatformsOwnArrowsNeverShow)
{
    // The tab model makes its arrows whenever one row overflows (pages added, a narrower size);
    // the skinned page control destroys them as soon as they are announced.
    Scene s(10, 200, 120);
    ShowForm(s.form);
    auto platformArrows = [&] {
        int n = 0;
        for (QObject* o : s.pc->Handle()->children())
            if (auto* w = qobject_cast<QWidget*>(o); w && GetClassName(w) == "msctls_updown32")
                ++n;
        return n;
    };
    EXPECT_EQ(s.pc->ScrollArrows(), nullptr);
    EXPECT_EQ(platformArrows(), 0);
    auto* extra = new TspSkinTabSheet(&s.form);
    extra->SetCaption("More");
    extra->SetPageControl(s.pc);
    s.pc->SetBounds(10, 10, 150, 120);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.pc->ScrollArrows(), nullptr);
    EXPECT_EQ(platformArrows(), 0);
    EXPECT_NE(s.pc->SkinUpDown(), nullptr);
}

TEST(SkinPageControl, TheCloseButtonClosesThePressedPage)
{
    struct Case {
        const char* name;
        bool refuseChange;
        bool allowClose;
        bool releaseInside;
        bool closed;
    };
    const Case cases[] = {
        {"press and release on the cross", false, true, true, true},
        {"the switch to the page was refused: that page still closes", true, true, true, true},
        {"OnClose refuses", false, false, true, false},
        {"released outside", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s(3);
        s.pc->SetShowCloseButtons(true);
        QList<TObject*> asked;
        int after = 0;
        s.pc->OnClose = [&](TObject* page, bool& can) {
            asked << page;
            can = c.allowClose;
        };
        s.pc->OnAfterClose = [&](TObject*) { ++after; };
        s.pc->OnChanging = [&](TObject*, bool& allow) { allow = !c.refuseChange; };
        ShowForm(s.form);
        s.pc->Repaint();  // the tabs are drawn: the buttons have their places
        QCoreApplication::processEvents();
        const TRect tab = s.pc->GetTabRect(2);
        const TRect b = s.pages[2]->ButtonRect;
        ASSERT_GT(RectWidth(b), 0);
        const TPoint cross = Point(tab.Left + (b.Left + b.Right) / 2, tab.Top + (b.Top + b.Bottom) / 2);
        s.move(cross);
        ASSERT_EQ(s.pc->HotTab(), 2);
        s.press(cross);
        EXPECT_TRUE(s.pages[2]->ButtonMouseDown);
        s.release(c.releaseInside ? cross : Point(tab.Left - 30, tab.Top + 40));
        EXPECT_EQ(s.pages[2]->TabVisible(), !c.closed);
        EXPECT_EQ(asked, c.releaseInside ? QList<TObject*>{s.pages[2]} : QList<TObject*>{});
        EXPECT_EQ(after, c.closed ? 1 : 0);
        if (c.refuseChange) {
            EXPECT_EQ(s.pc->ActivePage(), s.pages[0]) << "the active page stays";
        }
    }
}

TEST(SkinPageControl, APageFreedOnCloseLeavesNoHotTabBehind)
{
    Scene s(3);
    s.pc->SetShowCloseButtons(true);
    s.pc->SetFreeOnClose(true);
    ShowForm(s.form);
    s.pc->Repaint();
    QCoreApplication::processEvents();
    QPointer<TspSkinTabSheet> last = s.pages[2];
    const TRect tab = s.pc->GetTabRect(2);
    const TRect b = last->ButtonRect;
    const TPoint cross = Point(tab.Left + (b.Left + b.Right) / 2, tab.Top + (b.Top + b.Bottom) / 2);
    s.move(cross);
    s.press(cross);
    s.release(cross);
    EXPECT_TRUE(last.isNull()) << "freed";
    EXPECT_EQ(s.pc->HotTab(), -1);
    // The next move reads only pages there are (clean under the address checker).
    s.move(cross);
    s.move(s.tabCentre(0));
    EXPECT_EQ(s.pc->HotTab(), 0);
    s.pc->Repaint();
}

TEST(SkinPageControl, SideTabsAreTurnedUnlessTheirTextStaysHorizontal)
{
    // The ink of a long caption lies along the tab's length: upright on a side tab unless
    // TextInHorizontal keeps it lying.
    for (bool horizontal : {false, true}) {
        SCOPED_TRACE(horizontal ? "TextInHorizontal" : "turned");
        Scene s(2, 300, 300);
        s.pages[0]->SetCaption(QStringLiteral("WWWWWWWW"));
        s.pc->SetTabPosition(tpLeft);
        s.pc->SetTextInHorizontal(horizontal);
        s.pc->SetActivePage(s.pages[1]);
        ShowForm(s.form);
        const QImage img = Surface(s.pc);
        const TRect r = s.pc->GetTabRect(0);
        int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
        for (int y = r.Top + 2; y < r.Bottom - 2; ++y)
            for (int x = r.Left + 2; x < r.Right - 2; ++x)
                if ((img.pixel(x, y) & 0xFFFFFF) == (Rgb(clBtnText) & 0xFFFFFF)) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
        ASSERT_GE(maxX, 0) << "no caption ink";
        if (horizontal)
            EXPECT_GT(maxX - minX, maxY - minY);
        else
            EXPECT_GT(maxY - minY, maxX - minX);
    }
}

TEST(SkinPageControl, WithoutVisibleTabsItPaintsItsSkinBackgroundOnErase)
{
    for (bool anyTab : {false, true}) {
        SCOPED_TRACE(anyTab ? "a visible tab" : "no visible tab");
        Scene s(2);
        TspSkinData* sd = Store(&s.form);
        tabEntry(sd);
        s.pc->SetSkinData(sd);
        for (TspSkinTabSheet* p : s.pages)
            p->SetTabVisible(false);
        if (anyTab)
            s.pages[1]->SetTabVisible(true);
        TBitmap b(s.pc->Width(), s.pc->Height());
        b.Canvas()->Brush()->SetColor(TColor(0x00FF00FF));
        b.Canvas()->FillRect(Rect(0, 0, b.Width(), b.Height()));
        s.pc->Perform(WM_ERASEBKGND, WPARAM(b.Canvas()->Handle()), 0);
        const QImage img = b.Image();
        // The middle zone of the kit's picture (the entry's client rectangle) tiles the control.
        const QRgb middle = SkinKit::ZoneColour(sd->GetControlIndex("tab"), SkinKit::zMiddle);
        if (anyTab)
            EXPECT_TRUE(SkinKit::PixelIs(img, 30, 40, 0xFFFF00FF)) << "erasing is left to the painting";
        else
            EXPECT_TRUE(SkinKit::PixelIs(img, 30, 40, middle));
    }
}

// Tabs on each side, in the built-in look: the selected tab in the hot fill (pressed fill with
// the focus) inside a navy frame, the others in the face colour, the frame of the pages on the
// tab side in the shadow colour; and with the test skin, the tab picture's outer edge (its top
// rows) turned towards the outside of the control: up, flipped down, turned left and right.
TEST(SkinPageControl, TabsOnEverySideAreDrawnWhereTheirRectanglesAre)
{
    const QRgb navy = qRgb(0, 0, 128), hotFill = qRgb(182, 189, 210), pressedFill = qRgb(133, 147, 181);
    for (TTabPosition pos : {tpTop, tpBottom, tpLeft, tpRight}) {
        SCOPED_TRACE(testing::Message() << "position " << pos);
        {
            Scene s(3, 300, 200);
            s.pc->SetTabPosition(pos);
            ShowForm(s.form);
            const QImage img = Surface(s.pc);
            const TRect sel = s.pc->GetTabRect(0), other = s.pc->GetTabRect(2);
            ASSERT_FALSE(IsNullRect(sel));
            EXPECT_TRUE(SkinKit::PixelIs(img, sel.Left, (sel.Top + sel.Bottom) / 2, navy));
            EXPECT_TRUE(SkinKit::PixelIs(img, sel.Right - 1, sel.Top + 1, navy));
            EXPECT_TRUE(SkinKit::PixelIs(img, (sel.Left + sel.Right) / 2, sel.Top, navy));
            // Selected: the hot fill, or the pressed fill while the control has the focus.
            EXPECT_TRUE(SkinKit::PixelIs(img, sel.Left + 1, sel.Top + 1, s.pc->Focused() ? pressedFill : hotFill));
            EXPECT_TRUE(SkinKit::PixelIs(img, other.Left + 1, other.Top + 1, Rgb(clBtnFace)));
            // The pages' frame: the display rectangle grown by one, on the side of the tabs.
            const TRect d = s.pc->adjusted();
            // (Past the last tab, and clear of anything at the row's end.)
            const QPoint frame = pos == tpTop      ? QPoint(d.Right - 3, d.Top - 1)
                                 : pos == tpBottom ? QPoint(d.Right - 3, d.Bottom)
                                 : pos == tpLeft   ? QPoint(d.Left - 1, d.Top + 5)
                                                   : QPoint(d.Right, d.Top + 5);
            EXPECT_TRUE(SkinKit::PixelIs(img, frame.x(), frame.y(), Rgb(clBtnShadow)));
            // The tabs lie outside the pages' rectangle, on their side.
            const int cx = (sel.Left + sel.Right) / 2, cy = (sel.Top + sel.Bottom) / 2;
            switch (pos) {
            case tpTop: EXPECT_LT(cy, d.Top); break;
            case tpBottom: EXPECT_GE(cy, d.Bottom); break;
            case tpLeft: EXPECT_LT(cx, d.Left); break;
            case tpRight: EXPECT_GE(cx, d.Right); break;
            }
        }
        {
            Scene s(3, 300, 200);
            TspSkinData* sd = Store(&s.form);
            tabEntry(sd);
            s.pc->SetSkinData(sd);
            s.pc->SetTabPosition(pos);
            ShowForm(s.form);
            const QImage img = Surface(s.pc);
            const int k = sd->GetControlIndex("tab");
            const QRgb outer = SkinKit::ZoneColour(k, SkinKit::zTop), inner = SkinKit::ZoneColour(k, SkinKit::zBottom);
            const TRect t = s.pc->GetTabRect(2);  // not selected: drawn in the strip
            const int thick = 22;                 // the tab picture's height
            const int mx = (t.Left + t.Right) / 2, my = (t.Top + t.Bottom) / 2;
            // The inner edge as far as the frame of the pages (which lies over it) leaves it to be
            // seen: the display rectangle grown by the entry's margins (4, 5, 4, 6).
            const TRect d = s.pc->adjusted();
            const TRect F = Rect(d.Left - 4, d.Top - 5, d.Right + 4, d.Bottom + 6);
            QPoint out, in;
            switch (pos) {
            case tpTop: out = QPoint(mx, t.Top); in = QPoint(mx, std::min(t.Top + thick, F.Top) - 1); break;
            case tpBottom: out = QPoint(mx, t.Top + thick - 1); in = QPoint(mx, std::max(t.Top, F.Bottom)); break;
            case tpLeft: out = QPoint(t.Left, my); in = QPoint(std::min(t.Left + thick, F.Left) - 1, my); break;
            case tpRight: out = QPoint(t.Left + thick - 1, my); in = QPoint(std::max(t.Left, F.Right), my); break;
            }
            EXPECT_TRUE(SkinKit::PixelIs(img, out.x(), out.y(), outer)) << "outer edge";
            EXPECT_TRUE(SkinKit::PixelIs(img, in.x(), in.y(), inner)) << "inner edge";
        }
    }
}

// An image list widens every tab by the image's width along the tab, on every side: the tab is
// composed lying flat with the image beside its caption and a side tab is turned afterwards, so
// the whole image shows (a 40 x 8 picture in a side tab that kept only 8 pixels for it lost its
// ends). Taken away or freed, the list gives the room back.
TEST(SkinPageControl, AnImageTakesItsWidthAlongTheTabOnEverySide)
{
    for (TTabPosition pos : {tpTop, tpBottom, tpLeft, tpRight}) {
        SCOPED_TRACE(testing::Message() << "position " << pos);
        Scene s(2, 300, 300);
        s.pc->SetTabPosition(pos);
        auto* images = new TImageList(&s.form);
        images->SetWidth(40);
        images->SetHeight(8);
        QImage red(40, 8, QImage::Format_ARGB32);
        red.fill(0xffff0000);
        images->AddImage(red);
        s.pages[0]->SetImageIndex(0);
        const bool side = pos == tpLeft || pos == tpRight;
        auto length = [&](const TRect& r) { return side ? RectHeight(r) : RectWidth(r); };
        const int before = length(s.pc->GetTabRect(0));
        s.pc->SetImages(images);
        EXPECT_EQ(length(s.pc->GetTabRect(0)), before + 40);
        s.pc->SetActivePage(s.pages[1]);
        ShowForm(s.form);
        const QImage img = Surface(s.pc);
        const TRect r = s.pc->GetTabRect(0);
        int reds = 0;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x)
                reds += (img.pixel(x, y) & 0xFFFFFF) == 0xFF0000;
        EXPECT_EQ(reds, 40 * 8) << "the image whole, inside its tab";
        // Taken away, the list gives the room back.
        s.pc->SetImages(nullptr);
        EXPECT_EQ(length(s.pc->GetTabRect(0)), before);
        // Freed under the control, the same: the tabs paint on without its pictures.
        s.pc->SetImages(images);
        delete images;
        EXPECT_EQ(s.pc->Images(), nullptr);
        EXPECT_EQ(length(s.pc->GetTabRect(0)), before);
        const QImage without = Surface(s.pc);
        reds = 0;
        for (int y = 0; y < without.height(); ++y)
            for (int x = 0; x < without.width(); ++x)
                reds += (without.pixel(x, y) & 0xFFFFFF) == 0xFF0000;
        EXPECT_EQ(reds, 0);
    }
}

namespace {
// The box of the pixels of one colour inside a rectangle of an image (empty when none).
QRect inkBox(const QImage& img, const TRect& r, const std::function<bool(QRgb)>& is)
{
    QRect box;
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x)
            if (is(img.pixel(x, y) & 0xFFFFFF))
                box |= QRect(x, y, 1, 1);
    return box;
}
}  // namespace

// The image-and-caption options of a tab: the centred pair by default; with TabExtededDraw the
// image goes where TabLayout puts it, TabMargin away from the tab's edge and TabSpacing away
// from the caption.
TEST(SkinPageControl, ExtendedDrawPlacesTheImageByLayoutMarginAndSpacing)
{
    struct Look {
        QRect image, caption, tab;
    };
    auto paint = [](bool extended, TspButtonLayout layout, int margin, int spacing) {
        Scene s(2, 360, 200);
        auto* images = new TImageList(&s.form);
        images->SetWidth(8);
        images->SetHeight(8);
        QImage red(8, 8, QImage::Format_ARGB32);
        red.fill(0xffff0000);
        images->AddImage(red);
        s.pc->SetImages(images);
        s.pages[0]->SetImageIndex(0);
        s.pages[0]->SetCaption(QStringLiteral("WWW"));
        s.pc->SetTabHeight(40);
        s.pc->SetTabWidth(120);
        s.pc->SetTabExtededDraw(extended);
        s.pc->SetTabLayout(layout);
        s.pc->SetTabMargin(margin);
        s.pc->SetTabSpacing(spacing);
        s.pc->SetActivePage(s.pages[1]);
        ShowForm(s.form);
        const QImage img = Surface(s.pc);
        const TRect r = s.pc->GetTabRect(0);
        return Look{inkBox(img, r, [](QRgb c) { return c == 0xFF0000; }),
                    inkBox(img, r, [](QRgb c) { return c == (Rgb(clBtnText) & 0xFFFFFF); }),
                    QRect(r.Left, r.Top, RectWidth(r), RectHeight(r))};
    };
    const Look plain = paint(false, blGlyphRight, 5, 20);  // the options wait for TabExtededDraw
    ASSERT_FALSE(plain.image.isEmpty());
    ASSERT_FALSE(plain.caption.isEmpty());
    EXPECT_LT(plain.image.right(), plain.caption.left());
    EXPECT_GT(plain.image.left(), plain.tab.left() + 10) << "the pair stands in the middle";

    const Look right = paint(true, blGlyphRight, -1, 1);
    EXPECT_GT(right.image.left(), right.caption.right());
    const Look top = paint(true, blGlyphTop, -1, 1);
    EXPECT_LT(top.image.bottom(), top.caption.top());

    const Look m2 = paint(true, blGlyphLeft, 2, 1), m12 = paint(true, blGlyphLeft, 12, 1);
    EXPECT_EQ(m12.image.left() - m2.image.left(), 10);
    EXPECT_EQ(m2.image.left() - m2.tab.left(), 2);
    const Look s1 = paint(true, blGlyphLeft, 2, 1), s11 = paint(true, blGlyphLeft, 2, 11);
    EXPECT_EQ((s11.caption.left() - s11.image.right()) - (s1.caption.left() - s1.image.right()), 10);
}

// OnDrawSkinTab takes a tab's content over: it is called for each tab with its page, its state
// and a canvas of the tab's size, and nothing of the tab's own caption or image is drawn.
TEST(SkinPageControl, OwnerDrawnTabsGetTheirIndexStateAndCanvas)
{
    Scene s(3, 360, 200);
    s.pc->SetActivePage(s.pages[1]);
    QList<std::tuple<int, bool, int>> calls;
    s.pc->OnDrawSkinTab = [&](int index, const TRect& rct, bool active, bool, TCanvas* c) {
        calls << std::make_tuple(index, active, RectWidth(rct));
        c->Brush()->SetColor(TColor(0x0000FF00));  // green
        c->FillRect(Rect(rct.Left + 3, rct.Top + 3, rct.Right - 3, rct.Bottom - 3));
    };
    ShowForm(s.form);
    const QImage img = Surface(s.pc);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TRect r = s.pc->GetTabRect(i);
        EXPECT_TRUE(SkinKit::PixelIs(img, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2, 0xFF00FF00));
        EXPECT_TRUE(inkBox(img, r, [](QRgb c) { return c == (Rgb(clBtnText) & 0xFFFFFF); }).isEmpty())
            << "no caption of its own";
        bool seen = false;
        for (const auto& [index, active, width] : calls)
            if (index == i) {
                seen = true;
                EXPECT_EQ(active, i == 1);
                EXPECT_EQ(width, RectWidth(r));
            }
        EXPECT_TRUE(seen);
    }
}

// The strip behind the tabs shows the skin's strip picture, or the parent's image with
// TabsBGTransparent; a sheet shows its wallpaper tiled over it.
TEST(SkinPageControl, StripBehindTheTabsAndTheSheetsWallpaper)
{
    for (bool transparent : {false, true}) {
        SCOPED_TRACE(transparent ? "TabsBGTransparent" : "the skin's strip");
        Scene s(2, 360, 200);
        s.form.SetColor(TColor(0x00FF00FF));  // magenta
        TspSkinData* sd = Store(&s.form);
        tabEntry(sd);
        s.pc->SetSkinData(sd);
        s.pc->SetTabsBGTransparent(transparent);
        ShowForm(s.form);
        const QImage img = Surface(s.pc);
        const TRect last = s.pc->GetTabRect(1);
        // Past the last tab, in the strip's top row.
        const QPoint p(last.Right + 20, 1);
        const QRgb middle = SkinKit::ZoneColour(sd->GetControlIndex("tab"), SkinKit::zMiddle);
        EXPECT_TRUE(SkinKit::PixelIs(img, p.x(), p.y(), transparent ? 0xFFFF00FF : middle));
    }
    Scene s(2, 360, 200);
    TBitmap paper(4, 4);
    paper.Canvas()->Brush()->SetColor(TColor(0x00FF0000));  // blue
    paper.Canvas()->FillRect(Rect(0, 0, 4, 4));
    s.pages[0]->SetWallPaper(&paper);
    ShowForm(s.form);
    const QImage sheet = Surface(s.pages[0]);
    EXPECT_TRUE(SkinKit::RectIs(sheet, QRect(0, 0, sheet.width(), sheet.height()), 0xFF0000FF));
    TBitmap none;
    s.pages[0]->SetWallPaper(&none);
    EXPECT_TRUE(SkinKit::PixelIs(Surface(s.pages[0]), 5, 5, Rgb(clBtnFace)));
}

// Tabs and frame hidden and shown again: the tab row and the pages' rectangle come back as they
// were (side tabs too, after HideTabs); without a skin entry the tab height is DefaultItemHeight,
// also when it is written after the tabs were first sized.
TEST(SkinPageControl, HiddenTabsAndFrameComeBackAsTheyWere)
{
    for (TTabPosition pos : {tpTop, tpLeft}) {
        SCOPED_TRACE(testing::Message() << "position " << pos);
        Scene s(3, 360, 200);
        s.pc->SetTabPosition(pos);
        s.pc->UpDateTabs();
        const TRect tab = s.pc->GetTabRect(1), pages = s.pc->adjusted();
        s.pc->HideTabs();
        EXPECT_EQ(s.pc->TabPosition(), tpTop);
        EXPECT_NE(s.pc->adjusted(), pages);
        s.pc->ShowTabs();
        EXPECT_FALSE(s.pc->TabsHidden());
        EXPECT_EQ(s.pc->TabPosition(), pos);
        EXPECT_EQ(s.pc->GetTabRect(1), tab);
        EXPECT_EQ(s.pc->adjusted(), pages);
        if (pos != tpTop)
            continue;
        s.pc->HideBorderAndTabs();
        EXPECT_EQ(s.pc->adjusted(), Rect(0, -2, s.pc->Width(), s.pc->Height()));
        s.pc->ShowBorderAndTabs();
        EXPECT_FALSE(s.pc->BorderHidden());
        EXPECT_FALSE(s.pc->TabsHidden());
        EXPECT_EQ(s.pc->GetTabRect(1), tab);
        EXPECT_EQ(s.pc->adjusted(), pages);
        EXPECT_EQ(s.pages[0]->BoundsRect(), pages);
    }
    Scene t(2, 360, 200);
    t.pc->UpDateTabs();
    for (int h : {20, 33, 26}) {
        SCOPED_TRACE(h);
        t.pc->SetDefaultItemHeight(h);
        EXPECT_EQ(RectHeight(t.pc->GetTabRect(1)), h);
    }
    // A TabHeight written by the caller holds over it.
    t.pc->SetTabHeight(30);
    t.pc->SetDefaultItemHeight(22);
    EXPECT_EQ(RectHeight(t.pc->GetTabRect(1)), 30);
}

// The close button of a skinned tab shows the skin's normal, hot and pressed pictures (an empty
// hot picture falls back to the normal one, an empty pressed one to the hot one); with
// ButtonTransparent the picture's ButtonTransparentColor lets the tab show through.
TEST(SkinPageControl, CloseButtonPicturesPerStateAndTheirTransparentColour)
{
    const QRgb magenta = 0xFFFF00FF, red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF;
    struct Case {
        const char* name;
        bool transparent;
        bool hotPicture, downPicture;  // the skin gives them
        int state;                     // 0 normal, 1 pointer on the cross, 2 pressed on it
        QRgb centre;
    };
    const Case cases[] = {
        {"normal", false, true, true, 0, red},
        {"hot", false, true, true, 1, green},
        {"pressed", false, true, true, 2, blue},
        {"pressed, transparent", true, true, true, 2, blue},
        {"normal, transparent", true, true, true, 0, red},
        {"hot without a hot picture", false, false, false, 1, red},
        {"pressed without a pressed picture", false, true, false, 2, green},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s(3, 400, 200);
        TspSkinData* sd = Store(&s.form);
        TspDataSkinTabControl* r = tabEntry(sd);
        // The kit's picture with three 12x12 close pictures beside it: a magenta ring round a
        // red, green or blue middle.
        TBitmap* kit = sd->FActivePictures[r->PictureIndex];
        auto* pic = new TBitmap(kit->Width() + 36, std::max(kit->Height(), 12));
        pic->Canvas()->Draw(0, 0, kit);
        const TColor middles[] = {TColor(0x000000FF), TColor(0x0000FF00), TColor(0x00FF0000)};
        TRect close[3];
        for (int k = 0; k < 3; ++k) {
            close[k] = Rect(kit->Width() + 12 * k, 0, kit->Width() + 12 * k + 12, 12);
            pic->Canvas()->Brush()->SetColor(TColor(0x00FF00FF));
            pic->Canvas()->FillRect(close[k]);
            pic->Canvas()->Brush()->SetColor(middles[k]);
            pic->Canvas()->FillRect(Rect(close[k].Left + 2, close[k].Top + 2, close[k].Right - 2, close[k].Bottom - 2));
        }
        sd->FActivePictures.append(pic);
        r->PictureIndex = int(sd->FActivePictures.size()) - 1;
        r->CloseButtonRect = close[0];
        r->CloseButtonActiveRect = c.hotPicture ? close[1] : Rect(0, 0, 0, 0);
        r->CloseButtonDownRect = c.downPicture ? close[2] : Rect(0, 0, 0, 0);
        r->ButtonTransparent = c.transparent;
        r->ButtonTransparentColor = TColor(0x00FF00FF);
        s.pc->SetSkinData(sd);
        s.pc->SetShowCloseButtons(true);
        s.pc->SetActivePage(s.pages[2]);  // a press then changes no page
        ShowForm(s.form);
        s.pc->Repaint();
        QCoreApplication::processEvents();
        const TRect tab = s.pc->GetTabRect(2);
        const TRect b = s.pages[2]->ButtonRect;
        ASSERT_EQ(RectWidth(b), 12);
        const TPoint cross = Point(tab.Left + (b.Left + b.Right) / 2, tab.Top + (b.Top + b.Bottom) / 2);
        if (c.state >= 1)
            s.move(cross);
        if (c.state == 2)
            s.press(cross);
        const QImage img = Surface(s.pc);
        EXPECT_TRUE(SkinKit::PixelIs(img, cross.X, cross.Y, c.centre));
        const QRgb ring = img.pixel(tab.Left + b.Left, tab.Top + b.Top) | 0xFF000000;
        if (c.transparent)
            EXPECT_NE(ring, magenta) << "the tab shows through the ring";
        else
            EXPECT_EQ(ring, magenta);
    }
}

// The selected tab shows FocusTabRect while the control has the focus (the entry's ActiveTabRect
// when the skin gives none), with ShowFocus a dotted frame FocusOffsetX/Y inside it; a tab strip
// wider than its picture repeats the picture's middle, or stretches it with TabStretchEffect.
TEST(SkinPageControl, FocusPictureFocusFrameAndTheStretchedMiddle)
{
    const QRgb red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF, cyan = 0xFF00FFFF;
    struct Case {
        const char* name;
        bool focused, focusPicture, showFocus, stretch;
        QRgb selectedCorner;  // near the selected tab's top left corner
        QRgb farTop;          // 90 pixels into the other tab, near its top
    };
    const Case cases[] = {
        {"unfocused, tiled", false, true, false, false, blue, red},
        {"focused", true, true, false, false, cyan, red},
        {"focused without a focus picture", true, false, false, false, blue, red},
        {"focused with the dotted frame", true, true, true, false, cyan, red},
        {"stretched middle", false, true, false, true, blue, green},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s(2, 400, 200);
        TspSkinData* sd = Store(&s.form);
        TspDataSkinTabControl* r = tabEntry(sd);
        // Three 40x20 tab pictures below the kit's picture, each half one colour, half another.
        TBitmap* kit = sd->FActivePictures[r->PictureIndex];
        auto* pic = new TBitmap(std::max(kit->Width(), 40), kit->Height() + 60);
        pic->Canvas()->Draw(0, 0, kit);
        const TColor halves[3][2] = {{TColor(0x000000FF), TColor(0x0000FF00)},   // red, green
                                     {TColor(0x00FF0000), TColor(0x0000FFFF)},   // blue, yellow
                                     {TColor(0x00FFFF00), TColor(0x00FF00FF)}};  // cyan, magenta
        TRect tabs[3];
        for (int k = 0; k < 3; ++k) {
            tabs[k] = Rect(0, kit->Height() + 20 * k, 40, kit->Height() + 20 * k + 20);
            for (int h = 0; h < 2; ++h) {
                pic->Canvas()->Brush()->SetColor(halves[k][h]);
                pic->Canvas()->FillRect(Rect(20 * h, tabs[k].Top, 20 * h + 20, tabs[k].Bottom));
            }
        }
        sd->FActivePictures.append(pic);
        r->PictureIndex = int(sd->FActivePictures.size()) - 1;
        r->TabRect = tabs[0];
        r->ActiveTabRect = tabs[1];
        r->FocusTabRect = c.focusPicture ? tabs[2] : Rect(0, 0, 0, 0);
        r->MouseInTabRect = Rect(0, 0, 0, 0);
        r->TabLeftOffset = r->TabRightOffset = 0;
        r->ShowFocus = c.showFocus;
        r->FocusOffsetX = 4;
        r->FocusOffsetY = 5;
        r->TabStretchEffect = c.stretch;
        s.pc->SetSkinData(sd);
        s.pc->SetTabWidth(120);
        ASSERT_EQ(s.pc->TabHeight(), 0);
        auto* elsewhere = new Probe(&s.form);  // takes the focus away
        elsewhere->SetParent(&s.form);
        elsewhere->SetBounds(10, 215, 40, 20);
        ShowForm(s.form);
        if (c.focused)
            s.pc->SetFocus();
        else
            elsewhere->SetFocus();
        QCoreApplication::processEvents();
        ASSERT_EQ(s.pc->Focused(), c.focused);
        const QImage img = Surface(s.pc);
        const TRect sel = s.pc->GetTabRect(0), other = s.pc->GetTabRect(1);
        ASSERT_GE(RectWidth(other), 100);
        EXPECT_TRUE(SkinKit::PixelIs(img, sel.Left + 2, sel.Top + 2, c.selectedCorner));
        EXPECT_TRUE(SkinKit::PixelIs(img, other.Left + 90, other.Top + 2, c.farTop));
        // The dotted frame: along its top row some pixels differ from the picture, none above it.
        int marked = 0, above = 0;
        for (int x = sel.Left + 4; x < sel.Left + 16; ++x) {
            marked += (img.pixel(x, sel.Top + 5) | 0xFF000000) != cyan;
            above += (img.pixel(x, sel.Top + 4) | 0xFF000000) != (img.pixel(sel.Left + 2, sel.Top + 2) | 0xFF000000);
        }
        EXPECT_EQ(above, 0);
        if (c.showFocus) {
            EXPECT_GE(marked, 4);
        } else if (c.focused && c.focusPicture) {
            EXPECT_EQ(marked, 0);
        }
    }
}
