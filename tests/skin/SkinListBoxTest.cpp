// The skinned list box: its owned scroll bars coming and going with the content, the horizontal
// extent and its keys, the caption buttons' repeat on the manual clock, the three item painters,
// the image-index rule, the image request of an empty list and an entry without an item picture;
// the inner list's input heard as the box's, the caption buttons' handlers and size, tab stops and
// the caption's font and spacing.
#include "ControlFixture.h"
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinScrollBar.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/ImgList.h"
#include "platform/gui/Menus.h"
#include "platform/gui/StdCtrls.h"
#include "platform/rtl/Clock.h"
#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace ControlFixture;
using SkinKit::PixelIs;

namespace {
constexpr QRgb cItem = 0xFF406080, cActive = 0xFF80A040, cFocus = 0xFFA04080, cClient = 0xFF204020,
               cFrame = 0xFF101010;
constexpr TColor fNormal = TColor(0x0000FF), fActive = TColor(0x00FF00), fFocus = TColor(0xFF0000);

struct Scene {
    TForm form;
    TspSkinData* sd;
    TspSkinListBox* box;
    Scene(int w = 120, int h = 120)
    {
        form.SetBounds(40, 40, 500, 400);
        sd = Store(&form);
        box = new TspSkinListBox(&form);
        box->SetParent(&form);
        box->SetBounds(10, 10, w, h);
    }
    void fill(int n, const QString& prefix = "item")
    {
        for (int i = 0; i < n; ++i)
            box->Items()->Add(prefix + QString::number(i));
    }
    QPoint at(int x, int y) const { return QPoint(box->Left() + x, box->Top() + y); }
};

// A 100 x 100 list-box entry stretching both ways, client (4, 4, 96, 96); item pictures of 100 x 24
// (normal, selected, focused) below it.
TspDataSkinListBox* listEntry(TspSkinData* sd)
{
    QImage img(300, 124, QImage::Format_RGB32);
    img.fill(cFrame);
    for (int y = 4; y < 96; ++y)
        for (int x = 4; x < 96; ++x)
            img.setPixel(x, y, cClient);
    for (int y = 100; y < 124; ++y)
        for (int x = 0; x < 300; ++x)
            img.setPixel(x, y, x < 100 ? cItem : x < 200 ? cActive : cFocus);
    auto* bmp = new TBitmap;
    bmp->SetImage(img);
    sd->FActivePictures.append(bmp);
    auto* r = Replace<TspDataSkinListBox>(sd, "listbox");
    r->PictureIndex = sd->FActivePictures.size() - 1;
    r->SkinRect = Rect(0, 0, 100, 100);
    r->ClRect = Rect(4, 4, 96, 96);
    r->LTPoint = Point(4, 4);
    r->RTPoint = Point(96, 4);
    r->LBPoint = Point(4, 96);
    r->RBPoint = Point(96, 96);
    r->SItemRect = Rect(0, 100, 100, 124);
    r->ActiveItemRect = Rect(100, 100, 200, 124);
    r->FocusItemRect = Rect(200, 100, 300, 124);
    r->ItemTextRect = Rect(4, 2, 96, 22);
    r->ItemLeftOffset = 2;
    r->ItemRightOffset = 2;
    r->FontColor = fNormal;
    r->ActiveFontColor = fActive;
    r->FocusFontColor = fFocus;
    r->ShowFocus = true;
    return r;
}

int countColour(const QImage& img, const QRect& r, QRgb c)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += (img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF);
    return n;
}
}  // namespace

TEST(SkinListBox, VerticalBarComesAndGoesWithTheContent)
{
    Scene s;  // the list: (2, 2, 118, 118), 116 px = 5 rows of 20
    ShowForm(s.form);
    s.fill(5);
    EXPECT_EQ(s.box->VBar(), nullptr);
    EXPECT_EQ(s.box->ListBox->Width(), 116);
    s.box->Items()->Add("one more");
    ASSERT_NE(s.box->VBar(), nullptr);
    EXPECT_EQ(s.box->VBar()->PageSize(), 5);
    EXPECT_EQ(s.box->VBar()->Kind(), sbVertical);
    EXPECT_EQ(s.box->VBar()->BoundsRect(), Rect(100, 1, 119, 119));
    EXPECT_EQ(s.box->ListBox->Width(), 98);  // the list gives the bar its room
    // The bar drives the list.
    s.box->VBar()->SetPosition(1);
    EXPECT_EQ(s.box->TopIndex(), 1);
    s.box->Items()->Delete(5);
    EXPECT_EQ(s.box->VBar(), nullptr);
    EXPECT_EQ(s.box->ListBox->Width(), 116);
    // A height fitted to the rows never shows a bar.
    s.box->Items()->Add("again");
    s.box->SetRowCount(6);
    EXPECT_EQ(s.box->Height(), 6 * 20 + 4);
    EXPECT_EQ(s.box->VBar(), nullptr);
}

TEST(SkinListBox, HorizontalExtentBringsABarMovedByTheArrowKeys)
{
    Scene s;
    s.fill(2);
    s.box->Items()->Add("a rather long entry that does not fit into the list at all");
    QWindow* w = ShowForm(s.form);
    EXPECT_EQ(s.box->HBar(), nullptr);
    s.box->SetHorizontalExtent(true);
    ASSERT_NE(s.box->HBar(), nullptr);
    TBitmap b(1, 1);
    b.Canvas()->Font()->Assign(s.box->ListBox->Font());
    const int zero = b.Canvas()->TextWidth("0");
    EXPECT_EQ(s.box->HBar()->SmallChange(), zero);
    s.box->SetItemIndex(1);
    s.box->ListBox->SetFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(w, Qt::Key_Right);
    QTest::keyClick(w, Qt::Key_Right);
    EXPECT_EQ(s.box->HBar()->Position(), 2 * zero);
    EXPECT_EQ(s.box->ListBox->FHorizontalExtentValue, 2 * zero);
    QTest::keyClick(w, Qt::Key_Left);
    EXPECT_EQ(s.box->HBar()->Position(), zero);
    EXPECT_EQ(s.box->ItemIndex(), 1);  // the keys went to the bar only
    // A skin change drops the bar, and the resynchronisation after it brings it back.
    s.box->ChangeSkinData();
    EXPECT_NE(s.box->HBar(), nullptr);
    s.box->SetHorizontalExtent(false);
    EXPECT_EQ(s.box->HBar(), nullptr);
}

TEST(SkinListBox, TheInnerListsFontMeasuresLongItems)
{
    Scene s;
    s.fill(2);
    s.box->Items()->Add("a rather long entry that does not fit into the list at all");
    ShowForm(s.form);
    s.box->SetHorizontalExtent(true);
    ASSERT_NE(s.box->HBar(), nullptr);
    const int smallMax = s.box->HBar()->Max();
    // A larger font of the inner list (the default look measures with it) widens the range and
    // the step, which is the width of "0" in that font.
    TFont big;
    big.Assign(s.box->ListBoxFont());
    big.SetHeight(30);
    s.box->SetListBoxFont(&big);
    EXPECT_EQ(s.box->ListBox->Font()->Height(), 30);
    s.box->UpDateScrollBar();
    ASSERT_NE(s.box->HBar(), nullptr);
    TBitmap b(1, 1);
    b.Canvas()->Font()->Assign(&big);
    EXPECT_GT(s.box->HBar()->Max(), smallMax);
    EXPECT_EQ(s.box->HBar()->Max(), b.Canvas()->TextWidth("a rather long entry that does not fit into the list at all"));
    EXPECT_EQ(s.box->HBar()->SmallChange(), b.Canvas()->TextWidth("0"));
    // Tab order, tab stop and popup menu are the inner list's.
    TPopupMenu menu(&s.form);
    s.box->SetListBoxTabOrder(3);
    s.box->SetListBoxTabStop(false);
    s.box->SetListBoxPopupMenu(&menu);
    EXPECT_EQ(s.box->ListBox->TabOrder(), 3);
    EXPECT_FALSE(s.box->ListBox->TabStop());
    EXPECT_EQ(s.box->ListBox->PopupMenu(), &menu);
}

TEST(SkinListBox, TypedLettersFindItems)
{
    struct Step {
        int advanceMs;  // before the letter
        char letter;
        int expect;
    };
    struct Case {
        const char* name;
        bool autoComplete;
        std::vector<Step> steps;
    };
    // Items: 0 alpha, 1 beta, 2 bravo, 3 brown, 4 charlie, 5 delta.
    const Case cases[] = {
        {"quick letters make one prefix", true, {{0, 'b', 1}, {100, 'r', 2}, {100, 'o', 3}}},
        {"a pause starts a new prefix after the current item", true, {{0, 'b', 1}, {100, 'r', 2}, {500, 'b', 3},
                                                                     {500, 'b', 1}}},
        {"a prefix without an item leaves the selection", true, {{0, 'c', 4}, {100, 'x', 4}, {600, 'd', 5}}},
        {"without it every letter counts alone", false, {{0, 'b', 1}, {100, 'r', 1}, {100, 'b', 2}, {100, 'a', 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TManualClock clock;
        Scene s;
        for (const char* item : {"alpha", "beta", "bravo", "brown", "charlie", "delta"})
            s.box->Items()->Add(item);
        s.box->SetAutoComplete(c.autoComplete);
        s.box->SetItemIndex(0);
        QWindow* w = ShowForm(s.form);
        s.box->ListBox->SetFocus();
        QCoreApplication::processEvents();
        int clicks = 0;
        s.box->OnListBoxClick = [&clicks](TObject*) { ++clicks; };
        int moves = 0;
        for (const Step& st : c.steps) {
            clock.Advance(st.advanceMs);
            const int before = s.box->ItemIndex();
            QTest::keyClick(w, st.letter);
            EXPECT_EQ(s.box->ItemIndex(), st.expect) << "letter " << st.letter;
            moves += s.box->ItemIndex() != before;
        }
        EXPECT_EQ(clicks, moves);  // each move by a letter is reported as a click
    }
}

TEST(SkinListBox, CaptionButtonsRepeatOnTheManualClock)
{
    TManualClock clock;
    Scene s(200, 160);
    s.box->SetCaptionMode(true);
    s.fill(30);
    s.box->SetItemIndex(0);
    QWindow* w = ShowForm(s.form);
    s.box->Repaint();
    EXPECT_EQ(s.box->CaptionButtonRect(0), Rect(200 - 19, 2, 200 - 2, 18));
    EXPECT_EQ(s.box->CaptionButtonRect(1).Left, 200 - 36);
    EXPECT_EQ(s.box->CaptionButtonRect(2).Left, 200 - 53);
    const QPoint down = s.at(200 - 36 + 8, 9);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, down);
    EXPECT_EQ(s.box->ItemIndex(), 0);  // nothing at the press
    clock.Advance(599);
    EXPECT_EQ(s.box->ItemIndex(), 0);
    clock.Advance(1);
    EXPECT_EQ(s.box->ItemIndex(), 1);  // 600 ms after the press
    clock.Advance(200);
    EXPECT_EQ(s.box->ItemIndex(), 3);  // then every 100 ms
    QTest::mouseMove(w, s.at(20, 9));  // off the button: paused
    clock.Advance(500);
    EXPECT_EQ(s.box->ItemIndex(), 3);
    QTest::mouseMove(w, down);  // back: every 50 ms
    clock.Advance(50);
    EXPECT_EQ(s.box->ItemIndex(), 4);
    clock.Advance(100);
    EXPECT_EQ(s.box->ItemIndex(), 6);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, s.at(20, 120));  // released outside
    EXPECT_EQ(s.box->ItemIndex(), 7);  // one step at release
    clock.Advance(1000);
    EXPECT_EQ(s.box->ItemIndex(), 7);
    // The up button at the first item does nothing.
    s.box->SetItemIndex(0);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, s.at(200 - 19 + 8, 9));
    EXPECT_EQ(s.box->ItemIndex(), 0);
}

TEST(SkinListBox, ItemPaintersPictureAndFontColour)
{
    struct Case {
        const char* name;
        bool stretch;
        int item;  // 0 normal, 1 selected, 2 selected and focused
        QRgb picture;
        TColor font;
    };
    const Case cases[] = {
        {"skin painter, normal", false, 0, cItem, fNormal},
        {"skin painter, selected", false, 1, cActive, fActive},
        {"skin painter, focused", false, 2, cFocus, fFocus},
        {"stretch painter, normal", true, 0, cItem, fNormal},
        {"stretch painter, selected", true, 1, cActive, fActive},
        {"stretch painter, focused", true, 2, cFocus, fFocus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s(200, 160);
        listEntry(s.sd);
        s.box->SetUseSkinItemHeight(!c.stretch);
        s.box->SetDefaultItemHeight(30);
        s.box->SetSkinData(s.sd);
        s.fill(3, "WWWW");
        auto* other = new TEdit(&s.form);  // takes the focus when the list is not to have it
        other->SetParent(&s.form);
        other->SetBounds(300, 10, 80, 20);
        ShowForm(s.form);
        if (c.item >= 1)
            s.box->SetItemIndex(0);
        if (c.item == 2)
            s.box->ListBox->SetFocus();
        else
            other->SetFocus();
        QCoreApplication::processEvents();
        const int ih = s.box->ListBox->ItemHeight();
        EXPECT_EQ(ih, c.stretch ? 30 : 24);
        const QImage img = Surface(static_cast<TWinControl*>(s.box->ListBox));
        EXPECT_TRUE(PixelIs(img, 1, ih / 2, c.picture));
        EXPECT_GT(countColour(img, QRect(4, 2, 100, ih - 4), Rgb(c.font)), 5);
        // The other rows are normal.
        EXPECT_TRUE(PixelIs(img, 1, ih + ih / 2, cItem));
        // Below the last item the client picture.
        EXPECT_TRUE(PixelIs(img, 50, 3 * ih + 2, cClient));
    }
}

TEST(SkinListBox, DefaultPainterColours)
{
    Scene s(200, 160);
    s.fill(3, "WWWW");
    ShowForm(s.form);
    s.box->SetItemIndex(1);
    const QImage img = Surface(static_cast<TWinControl*>(s.box->ListBox));
    EXPECT_TRUE(PixelIs(img, 1, 10, Rgb(clWindow)));
    EXPECT_TRUE(PixelIs(img, 1, 30, Rgb(clHighlight)));
    EXPECT_GT(countColour(img, QRect(2, 20, 100, 20), Rgb(clHighlightText)), 5);
    EXPECT_GT(countColour(img, QRect(2, 0, 100, 20), Rgb(s.box->Font()->Color())), 5);
    EXPECT_TRUE(PixelIs(img, 50, 70, Rgb(clWindow)));
}

// Without a skin entry ShowFocus decides whether the focused current item gets its dotted focus
// rectangle (with an entry the entry's own value is read again at every paint).
TEST(SkinListBox, ShowFocusDecidesTheDefaultPaintersFocusRectangle)
{
    for (bool show : {true, false}) {
        SCOPED_TRACE(show ? "focus shown" : "focus not shown");
        Scene s(200, 160);
        s.fill(3, "WWWW");
        s.box->SetShowFocus(show);
        ShowForm(s.form);
        s.box->SetItemIndex(0);
        s.box->ListBox->SetFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(s.box->ListBox->Focused());
        const int ih = s.box->ListBox->ItemHeight();
        const QImage img = Surface(static_cast<TWinControl*>(s.box->ListBox));
        // The rectangle is dotted in the text colour along the row's edges; the text keeps 2 px off them.
        const int dots = countColour(img, QRect(0, 1, 1, ih - 2), Rgb(clHighlightText));
        if (show)
            EXPECT_GE(dots, (ih - 2) / 2 - 1);
        else
            EXPECT_EQ(dots, 0);
        EXPECT_TRUE(PixelIs(img, 1, ih / 2, Rgb(clHighlight)));  // selected either way
    }
}

// The image of an item: ImageIndex, or counted from the item's index when negative; then
// OnGetItemImageIndex may change it (here: the image after the one the rule gives).
TEST(SkinListBox, ImageIndexRule)
{
    struct Case {
        int imageIndex;
        bool byEvent;
        QList<QRgb> expect;  // the image each of the three items shows
    };
    const QList<QRgb> colours = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    const Case cases[] = {{-1, false, {colours[0], colours[1], colours[2]}},
                          {3, false, {colours[3], colours[3], colours[3]}},
                          {-2, false, {colours[1], colours[2], colours[3]}},
                          {-1, true, {colours[1], colours[2], colours[3]}},
                          {2, true, {colours[3], colours[3], colours[3]}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.imageIndex << (c.byEvent ? " by the event" : ""));
        Scene s(200, 160);
        auto* images = new TImageList(&s.form);
        images->SetWidth(8);
        images->SetHeight(8);
        for (QRgb col : colours) {
            QImage im(8, 8, QImage::Format_ARGB32);
            im.fill(col);
            images->AddImage(im);
        }
        s.box->SetImages(images);
        s.box->SetImageIndex(c.imageIndex);
        QList<int> asked;
        if (c.byEvent)
            s.box->OnGetItemImageIndex = [&](TObject* sender, int item, int& image) {
                EXPECT_EQ(sender, s.box);
                asked << item;
                ++image;
            };
        s.fill(3);
        ShowForm(s.form);
        const QImage img = Surface(static_cast<TWinControl*>(s.box->ListBox));
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(PixelIs(img, 2 + 4, i * 20 + 10, c.expect[i])) << i;
        if (c.byEvent) {
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(asked.contains(i)) << i;
        }
    }
}

TEST(SkinListBox, EmptyListAnswersTheImageRequest)
{
    Scene s;
    ShowForm(s.form);
    EXPECT_EQ(s.box->ListBox->Perform(0xBC4A, 0, 16802), 16802);
    EXPECT_EQ(s.box->ListBox->Perform(0xB1C9, 0, 0), 12851);
    s.fill(1);
    EXPECT_NE(s.box->ListBox->Perform(0xBC4A, 0, 16802), 16802);
}

TEST(SkinListBox, EntryWithoutItemPictureKeepsAUsableHeight)
{
    Scene s;
    auto* r = listEntry(s.sd);
    r->SItemRect = TRect();
    r->ActiveItemRect = TRect();
    r->FocusItemRect = TRect();
    s.box->SetSkinData(s.sd);
    s.fill(10);
    ShowForm(s.form);
    EXPECT_GE(s.box->ListBox->ItemHeight(), 1);
    EXPECT_EQ(s.box->ListBox->ItemHeight(), 20);
    const QImage img = Surface(static_cast<TWinControl*>(s.box->ListBox));  // paints without a fault
    EXPECT_FALSE(img.isNull());
    ASSERT_NE(s.box->VBar(), nullptr);
    EXPECT_EQ(s.box->VBar()->PageSize(), s.box->ListBox->Height() / 20);
    EXPECT_GT(s.box->CalcHeight(3), 0);
}

TEST(SkinListBox, DragEventsAreTheInnerListsAndAnItemDragsOut)
{
    Scene s;
    s.fill(5);
    auto* target = new TspSkinListBox(&s.form);
    target->SetParent(&s.form);
    target->SetBounds(200, 10, 120, 120);
    for (const char* t : {"a", "b", "c"})
        target->Items()->Add(t);
    QStringList log;
    auto name = [&](TObject* o) -> QString {
        return o == s.box->ListBox ? "list" : o == target->ListBox ? "target" : o ? "?" : "none";
    };
    s.box->SetListBoxDragMode(dmAutomatic);
    EXPECT_EQ(s.box->ListBox->DragMode(), dmAutomatic);
    EXPECT_EQ(s.box->DragMode(), dmManual);  // the outer control keeps its own
    s.box->SetListBoxDragCursor(crMultiDrag);
    EXPECT_EQ(s.box->ListBoxDragCursor(), crMultiDrag);
    s.box->SetOnListBoxStartDrag([&](TObject* sender, TDragObject*&) {
        log << "start " + name(sender) + " " + QString::number(s.box->ItemIndex());
    });
    s.box->SetOnListBoxEndDrag([&](TObject* sender, TObject* t, int x, int y) {
        log << QString("end %1 %2 %3,%4").arg(name(sender), name(t)).arg(x).arg(y);
    });
    target->SetOnListBoxDragOver([&](TObject* sender, TObject* source, int, int, TDragState, bool& accept) {
        accept = source == s.box->ListBox;
        if (!log.contains("over " + name(sender)))
            log << "over " + name(sender);
    });
    target->SetOnListBoxDragDrop([&](TObject* sender, TObject* source, int x, int y) {
        log << QString("drop %1 from %2 at %3 item %4")
                   .arg(name(sender), name(source))
                   .arg(y)
                   .arg(target->ListBox->ItemAtPos(Point(x, y), true));
    });
    EXPECT_TRUE(bool(target->OnListBoxDragDrop()));
    s.form.Show();
    QWindow* w = s.form.Handle()->windowHandle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // Press on the third item: the list selects it first, then the drag begins.
    const TPoint origin = s.box->ListBox->ClientOrigin();
    const TPoint formOrigin = s.form.ClientOrigin();
    const QPoint onItem2(origin.X - formOrigin.X + 20, origin.Y - formOrigin.Y + 2 * 20 + 5);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, onItem2);
    const TPoint tOrigin = target->ListBox->ClientOrigin();
    const QPoint onTarget(tOrigin.X - formOrigin.X + 30, tOrigin.Y - formOrigin.Y + 25);
    QTest::mouseMove(w, onTarget);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, onTarget);
    EXPECT_EQ(log, QStringList({"start list 2", "over target", "drop target from list at 25 item 1",
                                "end list target 30,25"}));
}

// The inner list of a box whose list docks (ListBoxDragKind dkDock), docked into another site:
// freed with that site (the form frees the site first, or the program frees it alone), it is freed
// once. The box forgets it and lives on without it (sized, skinned anew, painted) until the form
// frees the box; asan and valgrind see no second free.
TEST(SkinListBox, AnInnerListDockedElsewhereIsFreedOnceWithItsSite)
{
    for (const bool siteFreedAlone : {false, true}) {
        SCOPED_TRACE(siteFreedAlone ? "the site freed by the program" : "the site freed with the form");
        QPointer<TspListBox> inner;
        QPointer<TspSkinListBox> box;
        {
            Scene s;
            s.fill(3);
            s.box->SetListBoxDragKind(dkDock);
            EXPECT_EQ(s.box->ListBox->DragKind(), dkDock);
            // Made after the box: the form frees its windows last made first.
            auto* site = new TPanel(&s.form);
            site->SetParent(&s.form);
            site->SetBounds(200, 10, 150, 150);
            site->SetDockSite(true);
            s.form.Show();
            inner = s.box->ListBox;
            box = s.box;
            ASSERT_TRUE(inner->ManualDock(site, nullptr, alClient));
            ASSERT_EQ(inner->Parent(), site);
            if (siteFreedAlone) {
                delete site;
                EXPECT_TRUE(inner.isNull());
                EXPECT_EQ(s.box->ListBox, nullptr);
                s.box->SetBounds(10, 10, 140, 100);
                s.box->SetSkinData(s.sd);
                s.box->ChangeSkinData();
                s.form.Repaint();
                EXPECT_EQ(s.box->Width(), 140);
            }
        }
        EXPECT_TRUE(inner.isNull());
        EXPECT_TRUE(box.isNull());
    }
}

// The inner list's input is heard through the skinned list box's own events, the box as sender.
TEST(SkinListBox, TheInnerListsInputIsHeardAsTheBoxs)
{
    Scene s;
    s.fill(5);
    QStringList heard;
    auto who = [&](TObject* o) { return QString(o == s.box ? "" : "(not the box) "); };
    s.box->OnListBoxClick = [&](TObject* o) { heard << who(o) + "click"; };
    s.box->OnListBoxDblClick = [&](TObject* o) { heard << who(o) + "double"; };
    s.box->OnListBoxMouseDown = [&](TObject* o, TMouseButton, TShiftState, int, int y) {
        heard << who(o) + QStringLiteral("down %1").arg(y);
    };
    s.box->OnListBoxMouseUp = [&](TObject* o, TMouseButton, TShiftState, int, int y) {
        heard << who(o) + QStringLiteral("up %1").arg(y);
    };
    s.box->OnListBoxMouseMove = [&](TObject* o, TShiftState, int, int y) {
        if (heard.isEmpty() || !heard.last().startsWith("move"))
            heard << who(o) + QStringLiteral("move %1").arg(y);
    };
    s.box->OnListBoxKeyDown = [&](TObject* o, int& k, TShiftState) { heard << who(o) + QStringLiteral("key down %1").arg(k); };
    s.box->OnListBoxKeyPress = [&](TObject* o, QChar& k) { heard << who(o) + QStringLiteral("key press %1").arg(k); };
    s.box->OnListBoxKeyUp = [&](TObject* o, int& k, TShiftState) { heard << who(o) + QStringLiteral("key up %1").arg(k); };
    QWindow* w = ShowForm(s.form);
    const TPoint origin = s.box->ListBox->ClientOrigin(), formOrigin = s.form.ClientOrigin();
    const QPoint item1(origin.X - formOrigin.X + 20, origin.Y - formOrigin.Y + 25);
    QTest::mouseMove(w, item1);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, item1);
    EXPECT_EQ(s.box->ItemIndex(), 1);
    EXPECT_EQ(heard, QStringList({"move 25", "down 25", "up 25", "click"}));
    heard.clear();
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, item1);
    EXPECT_TRUE(heard.contains("double")) << heard.join(", ").toStdString();
    heard.clear();
    s.box->ListBox->SetFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(w, 'x');
    EXPECT_EQ(heard, QStringList({QStringLiteral("key down %1").arg(int(Qt::Key_X)), "key press x",
                                  QStringLiteral("key up %1").arg(int(Qt::Key_X))}));
}

// The caption buttons' handlers take the place of their built-in step; without ShowCaptionButtons
// the caption has no buttons to press. DefaultCaptionHeight sizes them (at most 17).
TEST(SkinListBox, CaptionButtonHandlersAndTheirShowingAndSize)
{
    struct Case {
        const char* name;
        bool show, handlers;
        int button;
        int index;  // after the click, from 2
        const char* heard;
    };
    const Case cases[] = {
        {"up, built in", true, false, 0, 1, ""},
        {"up, handler", true, true, 0, 2, "up"},
        {"down, handler", true, true, 1, 2, "down"},
        {"check, handler", true, true, 2, 2, "check"},
        {"down, buttons not shown", false, true, 1, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s(200, 160);
        s.box->SetCaptionMode(true);
        s.fill(10);
        s.box->SetItemIndex(2);
        QString heard;
        if (c.handlers) {
            s.box->OnUpButtonClick = [&](TObject*) { heard += "up"; };
            s.box->OnDownButtonClick = [&](TObject*) { heard += "down"; };
            s.box->OnCheckButtonClick = [&](TObject*) { heard += "check"; };
        }
        s.box->SetShowCaptionButtons(c.show);
        QWindow* w = ShowForm(s.form);
        s.box->Repaint();
        // Where the button stands when shown.
        const int left = 200 - 19 - 17 * c.button;
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, s.at(left + 8, 9));
        EXPECT_EQ(s.box->ItemIndex(), c.index);
        EXPECT_EQ(heard, c.heard);
    }
    Scene s(200, 160);
    s.box->SetCaptionMode(true);
    ShowForm(s.form);
    for (int h : {15, 30}) {
        SCOPED_TRACE(h);
        s.box->SetDefaultCaptionHeight(h);
        s.box->Repaint();
        const int a = std::min(17, h - 3);
        EXPECT_EQ(s.box->CaptionButtonRect(0), Rect(200 - a - 2, 2, 200 - 2, a + 1));
        EXPECT_EQ(s.box->ListBox->Top() >= h - 2, true) << "the list below the caption";
    }
}

// TabWidths sets the tab stops of an item's tabbed text.
TEST(SkinListBox, TabWidthsPlaceTheTabbedText)
{
    auto firstInkAfter = [](int stop) {
        Scene s(300, 100);
        s.box->Items()->Add(QStringLiteral("a\tZ"));
        auto* stops = new TStringList;
        stops->Add(QString::number(stop));
        s.box->SetTabWidths(stops);
        delete stops;
        ShowForm(s.form);
        const QImage img = Surface(s.box->ListBox);
        // The last ink column of the first row: the right edge of the "Z".
        int last = -1;
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < 100)
                    last = std::max(last, x);
        return last;
    };
    const int near = firstInkAfter(40), far = firstInkAfter(100);
    ASSERT_GT(near, 40);
    EXPECT_EQ(far - near, 60);
}

// The caption in the built-in look: its text in DefaultCaptionFont, Spacing pixels right of the
// glyph.
TEST(SkinListBox, CaptionTextInItsFontSpacingAwayFromTheGlyph)
{
    struct Look {
        QRect glyph, text;
    };
    auto paint = [](int spacing) {
        Scene s(200, 160);
        s.box->SetCaptionMode(true);
        s.box->SetCaption(QStringLiteral("WW"));
        QImage red(8, 8, QImage::Format_RGB32);
        red.fill(qRgb(255, 0, 0));
        red.setPixel(0, 7, qRgb(255, 255, 255));  // the transparent colour: the bottom-left pixel's
        TBitmap glyph;
        glyph.SetImage(red);
        s.box->SetGlyph(&glyph);
        TFont font;
        font.SetColor(TColor(0xFF0000));  // blue
        font.SetHeight(14);
        s.box->SetDefaultCaptionFont(&font);
        s.box->SetSpacing(spacing);
        ShowForm(s.form);
        const QImage img = Surface(static_cast<TWinControl*>(s.box));
        Look l;
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 140; ++x) {
                const QRgb c = img.pixel(x, y) & 0xFFFFFF;
                if (c == 0xFF0000)
                    l.glyph |= QRect(x, y, 1, 1);
                else if (c == 0x0000FF)
                    l.text |= QRect(x, y, 1, 1);
            }
        return l;
    };
    const Look near = paint(2), far = paint(12);
    ASSERT_FALSE(near.glyph.isEmpty());
    ASSERT_FALSE(near.text.isEmpty()) << "the caption in the font's colour";
    EXPECT_EQ(near.glyph, far.glyph);
    EXPECT_EQ(far.text.left() - near.text.left(), 10);
}
