// The rows as the download list's own list view draws them, checked on the grabbed window; and the
// screenshot of the panel for the documentation (taken only when asked, under a real X server).
#include "ListFixture.h"
#include "platform/gui/ComCtrls.h"
#include "platform/gui/ImgList.h"
#include "platform/gui/StdCtrls.h"
#include "Components/skin/SkinData.h"
#include "Components/skin/spUtils.h"
#include "tools/skins/SkinContrast.h"
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QHash>
#include <QWidget>

namespace {
QImage grab(TControl* c)
{
    auto* w = static_cast<TWinControl*>(c)->Handle();
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool near(QRgb a, QRgb b, int tol = 3)
{
    return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol &&
           std::abs(qBlue(a) - qBlue(b)) <= tol;
}

QString rgb(QRgb c) { return QString("(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)); }
// A store's picture 0, and its "listbox" entry drawn from it: the plain item (and the focused one,
// when asked) the whole 20x20 corner, text inside a 3 px margin.
void addPicture(TspSkinData& store, const QImage& pic)
{
    auto* bmp = new TBitmap;
    bmp->SetImage(pic);
    store.FActivePictures.append(bmp);
}
TspDataSkinListBox* addListBoxEntry(TspSkinData& store, bool focusItem)
{
    auto* lb = new TspDataSkinListBox;
    lb->IDName = "listbox";
    lb->PictureIndex = 0;
    lb->SItemRect = Rect(0, 0, 20, 20);
    if (focusItem)
        lb->FocusItemRect = Rect(0, 0, 20, 20);
    lb->ItemTextRect = Rect(3, 3, 17, 17);
    store.CtrlList.append(lb);
    return lb;
}
}  // namespace


TEST_F(ListTest, RowsAreDrawnWithTheirStatePictures)
{
    LoadTasks({{"Waiting song", "/music/a.mp3", "65", 1},
               {"Finished song", "/music/b.mp3", "125", 5},
               {"Running song", "/music/c.mp3", "200", 1},
               {"Aborted song", "/music/d.mp3", "30", 1}});
    // State reports set the pictures of rows 2 and 3 (downloading: 0; abort: none).
    Frame()->qvDownloaderStateChanged(queue, 2, KDownloading);
    Frame()->qvDownloaderProgress(queue, 2, 94'000'000, 47'000'000);
    Frame()->qvDownloaderStateChanged(queue, 3, KAbort);
    ClickRow(0);
    const QImage img = grab(List());
    const QRgb background = qRgb(255, 255, 255);  // clWindow
    struct Row { int picture; };
    const Row rows[] = {{1}, {2}, {0}, {-1}};
    for (int i = 0; i < 4; ++i) {
        const TRect icon = List()->GetItemRect(i, drIcon);
        const TRect bounds = List()->GetItemRect(i, drBounds);
        // The list view of the panel draws the picture 18 pixels left of the icon cell, in the room
        // the report view keeps before it.
        const int x = icon.Left - 18, y = icon.Top + (icon.Bottom - icon.Top - 16) / 2;
        ASSERT_EQ(x, bounds.Left + 2) << i;
        const QRgb seen = img.pixel(x + 12, y + 11);
        if (rows[i].picture < 0) {
            EXPECT_TRUE(near(seen, background)) << "row " << i << " " << rgb(seen);
            continue;
        }
        const QRgb want = Frame()->ilDL->GetImage(rows[i].picture).pixel(12, 11);
        ASSERT_EQ(qAlpha(want), 255);
        EXPECT_TRUE(near(seen, want)) << "row " << i << " seen " << rgb(seen) << " want " << rgb(want);
        // The default drawing would have put it into the icon cell itself; nothing is there.
        EXPECT_FALSE(near(img.pixel(icon.Left + 12, y + 11), want)) << i;
    }
    // The focused row's mark fills the whole row (built-in look: light blue under a dotted frame).
    const TRect sel = List()->GetItemRect(0, drSelectBounds);
    EXPECT_TRUE(near(img.pixel(sel.Right - 4, sel.Top + 2), qRgb(204, 228, 247))) << rgb(img.pixel(sel.Right - 4, sel.Top + 2));
    EXPECT_TRUE(near(img.pixel(sel.Right - 4, List()->GetItemRect(1, drBounds).Top + 2), background));
    // Texts are there: the "50%" cell of row 2 and the caption of row 1 hold dark pixels.
    auto darkIn = [&img](const TRect& r) {
        int n = 0;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x)
                n += qGray(img.pixel(x, y)) < 100 ? 1 : 0;
        return n;
    };
    EXPECT_EQ(Cell(2, 2), QString("50%"));
    EXPECT_GT(darkIn(List()->SubItemRect(2, 3, drLabel)), 5);
    EXPECT_GT(darkIn(List()->GetItemRect(1, drLabel)), 5);
    EXPECT_EQ(darkIn(List()->SubItemRect(3, 3, drLabel)), 0);  // abort: no status text
}

// Pixels of r that are not the list's white background, and their average colour (a picture's
// "ink"): enough to tell which of the panel's pictures was drawn where.
struct Ink {
    int count = 0;
    QRgb average = 0;
};
Ink inkIn(const QImage& img, const QRect& r)
{
    long long red = 0, green = 0, blue = 0;
    Ink ink;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = img.pixel(x, y);
            if (qAlpha(c) < 250 || near(c, qRgb(255, 255, 255), 24))
                continue;
            ++ink.count;
            red += qRed(c);
            green += qGreen(c);
            blue += qBlue(c);
        }
    if (ink.count)
        ink.average = qRgb(int(red / ink.count), int(green / ink.count), int(blue / ink.count));
    return ink;
}

// Which picture list a row's picture comes from: the small pictures in the report and list views,
// the large ones in the icon views, the other list where the one taken is missing, and the large
// pictures where the index lies past the end of the list taken (nothing where they are missing too).
TEST_F(ListTest, ARowsPictureComesFromTheSmallOrLargeListByViewAndIndex)
{
    auto solid = [](TImageList* list, QRgb colour) {
        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(colour);
        list->AddImage(img);
    };
    const QRgb red = qRgb(220, 0, 0), blue = qRgb(0, 0, 220), green = qRgb(0, 160, 0);
    auto* small = new TImageList(Frame());
    solid(small, red);
    auto* large = new TImageList(Frame());
    solid(large, blue);
    solid(large, green);
    struct Case {
        const char* what;
        TViewStyle view;
        bool withSmall, withLarge;
        int index;
        QRgb expected;  // 0: no picture
    };
    const Case cases[] = {
        {"report, both lists", vsReport, true, true, 0, red},
        {"list view, both lists", vsList, true, true, 0, red},
        {"report, only large pictures", vsReport, false, true, 0, blue},
        {"report, index past the small list", vsReport, true, true, 1, green},
        {"report, index past the small list, no large pictures", vsReport, true, false, 1, 0},
        {"icon view, both lists", vsIcon, true, true, 0, blue},
        {"small-icon view, both lists", vsSmallIcon, true, true, 0, blue},
        {"icon view, only small pictures", vsIcon, true, false, 0, red},
    };
    LoadTasks({{"Song", "/music/a.mp3", "65", 1}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        List()->SetSmallImages(c.withSmall ? small : nullptr);
        List()->SetLargeImages(c.withLarge ? large : nullptr);
        List()->SetViewStyle(c.view);
        List()->Items()->Item(0)->SetImageIndex(c.index);
        const QImage img = grab(List());
        QHash<QRgb, int> found;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                for (QRgb colour : {red, blue, green})
                    found[colour] += near(img.pixel(x, y), colour, 8);
        for (QRgb colour : {red, blue, green})
            EXPECT_EQ(found[colour] >= 200, colour == c.expected)
                << rgb(colour) << ": " << found[colour] << " pixels";
    }
    List()->SetViewStyle(vsReport);
    List()->SetSmallImages(Frame()->ilDL);
    List()->SetLargeImages(Frame()->ilDL);
}

// The list view's other pictures: a row's state picture goes into the icon-sized room directly
// left of its icon cell, and a sub-item's picture into its cell's icon part.
TEST_F(ListTest, StateAndSubItemPicturesAreDrawnInTheirCells)
{
    LoadTasks({{"Plain", "/music/a.mp3", "65", 1}, {"Marked", "/music/b.mp3", "125", 1}});
    List()->SetStateImages(Frame()->ilDL);
    List()->Items()->Item(0)->SetImageIndex(-1);
    TListItem* marked = List()->Items()->Item(1);
    marked->SetImageIndex(-1);
    marked->SetStateIndex(2);
    marked->SetSubItemImages(2, 0);
    const QImage img = grab(List());
    const QImage done = Frame()->ilDL->GetImage(2).convertToFormat(QImage::Format_ARGB32);
    const QImage active = Frame()->ilDL->GetImage(0).convertToFormat(QImage::Format_ARGB32);
    const Ink doneInk = inkIn(done, done.rect()), activeInk = inkIn(active, active.rect());
    ASSERT_GT(doneInk.count, 10);
    ASSERT_GT(activeInk.count, 10);
    ASSERT_FALSE(near(doneInk.average, activeInk.average, 30)) << "the two pictures must differ to tell them apart";

    auto stateRoom = [this](int row) {
        const TRect icon = List()->GetItemRect(row, drIcon);
        const int w = icon.Right - icon.Left;
        return QRect(icon.Left - w, icon.Top, w, icon.Bottom - icon.Top);
    };
    auto statusIcon = [this](int row) {
        const TRect r = List()->SubItemRect(row, 3, drIcon);
        return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    };
    const Ink state = inkIn(img, stateRoom(1));
    EXPECT_GT(state.count, doneInk.count / 3);
    EXPECT_TRUE(near(state.average, doneInk.average, 30)) << rgb(state.average) << " want " << rgb(doneInk.average);
    const Ink sub = inkIn(img, statusIcon(1));
    EXPECT_GT(sub.count, activeInk.count / 3);
    EXPECT_TRUE(near(sub.average, activeInk.average, 30)) << rgb(sub.average) << " want " << rgb(activeInk.average);
    // Row 0 has neither: both places stay background.
    EXPECT_EQ(inkIn(img, stateRoom(0)).count, 0);
    EXPECT_EQ(inkIn(img, statusIcon(0)).count, 0);
}

// A repaint of the same rows (as after an add that leaves them in view) takes every text's shapes
// from DrawText's store, and the rows look as they look drawn from scratch.
TEST_F(ListTest, ARepaintOfTheSameRowsShapesNothing)
{
    LoadTasks({{"Sunny Day \U0001F31E Song \U0001F3B5", "/music/sunny.mp3", "5", 5},
               {"晴れた日の歌 中文歌曲", "/music/cjk.mp3", "187", 1},
               {"A title far too long for its column, cut with an ellipsis at its end", "/music/long.mp3", "3725", 7},
               {"Plain song", "/music/plain.mp3", "65", 1}});
    // The window keeps what it painted until something changes: each picture is painted anew.
    auto paint = [this] {
        List()->Invalidate();
        return grab(List());
    };
    SetDrawTextCache(false);
    const QImage fresh = paint();
    SetDrawTextCache(true);
    const QImage first = paint();
    const TDrawTextCacheStats afterFirst = DrawTextCacheStats();
    const QImage again = paint();
    const TDrawTextCacheStats afterAgain = DrawTextCacheStats();
    EXPECT_GE(afterFirst.Misses, 15u) << "the first paint shapes the four cells of each row (two say \"Ready\")";
    EXPECT_EQ(afterAgain.Misses, afterFirst.Misses) << "the repaint shaped a text again";
    EXPECT_GE(afterAgain.Hits - afterFirst.Hits, 4u * 4u);
    EXPECT_TRUE(first == fresh) << "the first paint through the store differs from drawing from scratch";
    EXPECT_TRUE(again == fresh) << "the repaint from the store differs from drawing from scratch";
}

// Writes docs/img/download-list.png (the list in the Default skin) when QUILLORY_SCREENSHOT_DIR
// names a folder (run under Xvfb with the xcb platform for a real window system's fonts and frame).
TEST_F(ListTest, Screenshot)
{
    const QString dir = qEnvironmentVariable("QUILLORY_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "QUILLORY_SCREENSHOT_DIR not set";
    host->SetBounds(40, 40, 760, 200);
    LoadTasks({{"Yellow Submarine Dreams", "/home/user/Music/Yellow Submarine Dreams.mp3", "187", 5},
               {"Moonlight Over Harbour", "/home/user/Music/Moonlight Over Harbour.mp3", "243", 1},
               {"Paper Lanterns", "/home/user/Music/Paper Lanterns.mp3", "3725", 1},
               {"Broken Link Blues", "/home/user/Music/Broken Link Blues.mp3", "65", 7},
               {"Slow Morning", "/home/user/Music/Slow Morning.mp3", QString(), 1}});
    Frame()->qvDownloaderStateChanged(queue, 1, KDownloading);
    Frame()->qvDownloaderProgress(queue, 1, 94'000'000, 47'000'000);
    ClickRow(2);
    RunEventsFor(300);
    QDir().mkpath(dir);
    const QImage img = static_cast<TWinControl*>(host)->Handle()->grab().toImage();
    ASSERT_TRUE(img.save(dir + "/download-list-plain.png"));
    // The same list in each shipped skin, a row in each state the Status column shows.
    const QDir folder(QStringLiteral(QUILLORY_TEST_PROGRAM_DIR "/skins"));
    for (const QString& skin : folder.entryList({QStringLiteral("*.skn")}, QDir::Files)) {
        TspSkinData store;
        store.LoadFromCompressedFile(folder.filePath(skin));
        ASSERT_FALSE(store.Empty) << skin.toStdString();
        Frame()->SetSkinData(&store);
        LoadTasks({{"Yellow Submarine Dreams", "/home/user/Music/Yellow Submarine Dreams.mp3", "187", 5},
                   {"Moonlight Over Harbour", "/home/user/Music/Moonlight Over Harbour.mp3", "243", 1},
                   {"Paper Lanterns", "/home/user/Music/Paper Lanterns.mp3", "3725", 1},
                   {"Broken Link Blues", "/home/user/Music/Broken Link Blues.mp3", "65", 7},
                   {"Slow Morning", "/home/user/Music/Slow Morning.mp3", QString(), 1}});
        Frame()->qvDownloaderStateChanged(queue, 1, KBeforeConnecting);
        Frame()->qvDownloaderStateChanged(queue, 2, KDownloading);
        ClickRow(4);
        RunEventsFor(300);
        const QString name = skin.section(QLatin1Char('.'), 0, 0).toLower();
        const QImage shot = static_cast<TWinControl*>(host)->Handle()->grab().toImage();
        ASSERT_TRUE(shot.save(dir + "/download-list-" + name + ".png"));
        // README's picture: the list as the program shows it at first, in Default.
        if (name == QLatin1String("default")) {
            ASSERT_TRUE(shot.save(dir + "/download-list.png"));
        }
        Frame()->SetSkinData(nullptr);
    }
}

// The focused row and the check boxes from the skin's "listbox" and "checklistbox" entries; a store
// without them, or an Empty one, keeps the built-in look.
TEST_F(ListTest, FocusedRowAndCheckBoxesFromTheSkin)
{
    struct Case {
        const char* name;
        bool entries, empty;
    };
    const QRgb cFocus = qRgb(40, 160, 90), cTicked = qRgb(200, 40, 40), cUnticked = qRgb(40, 40, 200);
    const Case cases[] = {{"entries in use", true, false},
                          {"a store without the entries", false, false},
                          {"an Empty store", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TspSkinData store;
        QImage pic(60, 20, QImage::Format_RGB32);
        pic.fill(cFocus);
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 14; ++x) {
                pic.setPixel(20 + x, y, cTicked);
                pic.setPixel(40 + x, y, cUnticked);
            }
        addPicture(store, pic);
        if (c.entries) {
            addListBoxEntry(store, true);
            auto* cl = new TspDataSkinCheckListBox;
            cl->IDName = "checklistbox";
            cl->PictureIndex = 0;
            cl->CheckImageRect = Rect(20, 0, 34, 14);
            cl->UnCheckImageRect = Rect(40, 0, 54, 14);
            store.CtrlList.append(cl);
        }
        store.Empty = c.empty;
        Frame()->SetSkinData(&store);
        List()->SetCheckboxes(true);
        LoadTasks({{"First song", "/music/a.mp3", "65", 1}, {"Second song", "/music/b.mp3", "125", 1}});
        List()->Items()->Item(0)->SetChecked(true);
        ClickRow(0);
        const QImage img = grab(List());
        const TRect sel = List()->GetItemRect(0, drSelectBounds);
        const TRect row0 = List()->GetItemRect(0, drBounds), row1 = List()->GetItemRect(1, drBounds);
        const bool skin = c.entries && !c.empty;
        const QRgb focusSeen = img.pixel(sel.Right - 6, sel.Top + RectHeight(sel) / 2);
        EXPECT_TRUE(near(focusSeen, skin ? cFocus : qRgb(204, 228, 247))) << rgb(focusSeen);
        const QRgb ticked = img.pixel(row0.Left + 5, row0.Top + 5), unticked = img.pixel(row1.Left + 5, row1.Top + 5);
        EXPECT_EQ(near(ticked, cTicked), skin) << rgb(ticked);
        EXPECT_EQ(near(unticked, cUnticked), skin) << rgb(unticked);
        Frame()->SetSkinData(nullptr);
        List()->SetCheckboxes(false);
    }
}

// The focused row is filled as the row chosen whether or not the list has the keyboard; while it
// has, the row also wears the dotted focus rectangle, with the skin's picture and with the
// built-in look alike; with no row focused the first row wears it. The other rows stay as they were.
TEST_F(ListTest, TheFocusedRowWearsTheFocusRectangleOnlyWhileTheListHasTheKeyboard)
{
    const QRgb cFocus = qRgb(40, 160, 90), background = qRgb(255, 255, 255);
    auto* elsewhere = new TEdit(host);
    elsewhere->SetParent(host);
    elsewhere->SetBounds(0, 0, 60, 20);
    struct Case {
        const char* name;
        bool skin, clicked;
    };
    const Case cases[] = {{"the skin's focused item", true, true},
                          {"the built-in look", false, true},
                          {"no row focused", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TspSkinData store;
        if (c.skin) {
            QImage pic(20, 20, QImage::Format_RGB32);
            pic.fill(cFocus);
            addPicture(store, pic);
            addListBoxEntry(store, true);
            store.Empty = false;
            Frame()->SetSkinData(&store);
        }
        LoadTasks({{"First song", "/music/a.mp3", "65", 1}, {"Second song", "/music/b.mp3", "125", 1}});
        if (c.clicked)
            ClickRow(0);
        ASSERT_EQ(List()->ItemFocused() != nullptr, c.clicked);
        List()->SetFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(List()->Focused());
        const QImage in = grab(List());
        elsewhere->SetFocus();
        QCoreApplication::processEvents();
        ASSERT_FALSE(List()->Focused());
        const QImage out = grab(List());

        const QRgb fill = !c.clicked ? background : c.skin ? cFocus : qRgb(204, 228, 247);
        const TRect sel = List()->GetItemRect(0, drSelectBounds);
        // The row's edge: the rectangle's dots while focused, the fill without the focus.
        int dots = 0, edge = 0;
        for (int x = sel.Left + 2; x < sel.Right - 2; ++x, ++edge) {
            EXPECT_TRUE(near(out.pixel(x, sel.Top), fill)) << x << " " << rgb(out.pixel(x, sel.Top));
            if (!near(in.pixel(x, sel.Top), fill))
                ++dots;
        }
        EXPECT_GE(dots, edge / 3) << "of " << edge << " pixels of the first row's top edge";
        // Inside, the row looks the same either way.
        const QPoint inside(sel.Right - 6, sel.Top + RectHeight(sel) / 2);
        EXPECT_TRUE(near(in.pixel(inside), fill)) << rgb(in.pixel(inside));
        EXPECT_TRUE(near(out.pixel(inside), fill)) << rgb(out.pixel(inside));
        const TRect row1 = List()->GetItemRect(1, drBounds);
        const QRect other(row1.Left, row1.Top, RectWidth(row1), RectHeight(row1));
        EXPECT_TRUE(in.copy(other) == out.copy(other)) << "the second row changed with the focus";
        Frame()->SetSkinData(nullptr);
    }

    SCOPED_TRACE("an empty list");
    LoadTasks({});
    List()->SetFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(List()->Focused());
    const QImage in = grab(List());
    elsewhere->SetFocus();
    QCoreApplication::processEvents();
    const QImage out = grab(List());
    // The rectangle runs inside the list's edge, below the header.
    const int y = List()->ClientHeight() - 2;
    int dots = 0;
    for (int x = 2; x < List()->ClientWidth() - 2; ++x) {
        EXPECT_TRUE(near(out.pixel(x, y), background)) << x << " " << rgb(out.pixel(x, y));
        if (!near(in.pixel(x, y), background))
            ++dots;
    }
    EXPECT_GE(dots, (List()->ClientWidth() - 4) / 3);
}

// The chosen row's texts take the text colour of the skin's item they are drawn on: the focused
// item's, or the plain item's when the entry has no focused one; the built-in light fill keeps the
// list's own text colour.
TEST_F(ListTest, TheChosenRowsTextTakesTheColourOfTheItemUnderIt)
{
    const QRgb fillColour = qRgb(40, 160, 90), focusInk = qRgb(255, 0, 0), plainInk = qRgb(0, 0, 255);
    struct Case {
        const char* name;
        bool entry, focusItem;
        QRgb ink;
    };
    const Case cases[] = {{"a focused item", true, true, focusInk},
                          {"only a plain item", true, false, plainInk},
                          {"no entry", false, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TspSkinData store;
        QImage pic(20, 20, QImage::Format_RGB32);
        pic.fill(fillColour);
        addPicture(store, pic);
        if (c.entry) {
            TspDataSkinListBox* lb = addListBoxEntry(store, c.focusItem);
            lb->FontColor = RGB(qRed(plainInk), qGreen(plainInk), qBlue(plainInk));
            lb->FocusFontColor = RGB(qRed(focusInk), qGreen(focusInk), qBlue(focusInk));
        }
        store.Empty = false;
        Frame()->SetSkinData(&store);
        LoadTasks({{"Wide Wide Words", "/music/a.mp3", "65", 1}, {"Second song", "/music/b.mp3", "125", 1}});
        ClickRow(0);
        const QImage img = grab(List());
        const QColor listInk = ToQColor(List()->Font()->Color());
        const TRect label = List()->GetItemRect(0, drLabel);
        int wanted = 0, others = 0;
        for (int y = label.Top; y < label.Bottom; ++y)
            for (int x = label.Left; x < label.Right; ++x) {
                const QRgb p = img.pixel(x, y);
                const QRgb want = c.entry ? c.ink : listInk.rgb();
                wanted += near(p, want, 40) ? 1 : 0;
                for (QRgb other : {focusInk, plainInk, listInk.rgb()})
                    others += other != want && near(p, other, 40) ? 1 : 0;
            }
        EXPECT_GT(wanted, 10);
        EXPECT_EQ(others, 0);
        Frame()->SetSkinData(nullptr);
    }
}

// The chosen row in every shipped skin: its fill is the skin's focused list item, and every text of
// the row (title, folder, size, status) must read on that fill, with the keyboard in the list (the
// dotted rectangle drawn too) and elsewhere.
TEST_F(ListTest, TheChosenRowsTextsReadOnItsFillInEveryShippedSkin)
{
    auto* elsewhere = new TEdit(host);
    elsewhere->SetParent(host);
    elsewhere->SetBounds(0, 0, 60, 20);
    host->SetBounds(0, 0, 760, 200);
    const QDir folder(QStringLiteral(QUILLORY_TEST_PROGRAM_DIR "/skins"));
    const QStringList skins = folder.entryList({QStringLiteral("*.skn")}, QDir::Files);
    ASSERT_GE(skins.size(), 3) << "Default, Midnight and Paper";
    for (const QString& skin : skins) {
        SCOPED_TRACE(skin.toStdString());
        TspSkinData store;
        store.LoadFromCompressedFile(folder.filePath(skin));
        ASSERT_FALSE(store.Empty);
        Frame()->SetSkinData(&store);
        LoadTasks({{"Moonlight Over Harbour", "/home/user/Music/Moonlight Over Harbour.mp3", "243", 1},
                   {"Paper Lanterns", "/home/user/Music/Paper Lanterns.mp3", "3725", 1}});
        ClickRow(0);
        for (const bool keyboard : {true, false}) {
            SCOPED_TRACE(keyboard ? "the list has the keyboard" : "the keyboard is elsewhere");
            if (keyboard)
                List()->SetFocus();
            else
                elsewhere->SetFocus();
            QCoreApplication::processEvents();
            ASSERT_EQ(List()->Focused(), keyboard);
            const QImage img = grab(List());
            const TRect sel = List()->GetItemRect(0, drSelectBounds);
            // The fill at each line of the row: the colour most of the line's pixels have.
            QHash<int, QRgb> fill;
            for (int y = sel.Top; y < sel.Bottom; ++y) {
                QHash<QRgb, int> count;
                for (int x = sel.Left; x < sel.Right; ++x)
                    ++count[img.pixel(x, y) & 0xFFFFFF];
                QRgb most = 0;
                for (auto it = count.cbegin(); it != count.cend(); ++it)
                    if (it.value() > count.value(most))
                        most = it.key();
                fill[y] = most;
            }
            const int columns = List()->Columns()->Count();
            int texts = 0;
            for (int col = 0; col < columns; ++col) {
                const QString text = col == 0 ? List()->Items()->Item(0)->Caption()
                                              : List()->Items()->Item(0)->SubItems()->Strings(col - 1);
                if (text.isEmpty())
                    continue;
                ++texts;
                SCOPED_TRACE(text.toStdString());
                const TRect cell = col == 0 ? List()->GetItemRect(0, drLabel) : List()->SubItemRect(0, col, drLabel);
                // Clear of the row's edge, where the dotted rectangle and the fill's border run.
                double best = 0;
                for (int y = std::max(cell.Top, sel.Top + 3); y < std::min(cell.Bottom, sel.Bottom - 3); ++y)
                    for (int x = std::max(cell.Left, sel.Left + 3); x < std::min(cell.Right, sel.Right - 3); ++x)
                        best = std::max(best, skingen::ContrastRatio(QColor(img.pixel(x, y)), QColor(fill.value(y))));
                EXPECT_GE(best, skingen::kMinContrast);
            }
            EXPECT_GE(texts, 3);
        }
        Frame()->SetSkinData(nullptr);
    }
}

// Every text the Status column shows (the five states and a full percentage), in the list's font of
// every shipped skin, fits whole into the text part of the 60 px column: none is drawn cut short
// with an ellipsis.
TEST_F(ListTest, EveryStateReadsWholeInTheStatusColumnInEveryShippedSkin)
{
    host->SetBounds(0, 0, 760, 200);
    const QDir folder(QStringLiteral(QUILLORY_TEST_PROGRAM_DIR "/skins"));
    const QStringList skins = folder.entryList({QStringLiteral("*.skn")}, QDir::Files);
    ASSERT_GE(skins.size(), 3) << "Default, Midnight and Paper";
    for (const QString& skin : skins) {
        SCOPED_TRACE(skin.toStdString());
        TspSkinData store;
        store.LoadFromCompressedFile(folder.filePath(skin));
        ASSERT_FALSE(store.Empty);
        Frame()->SetSkinData(&store);
        LoadTasks({{"Moonlight Over Harbour", "/home/user/Music/Moonlight Over Harbour.mp3", "243", 1}});
        ASSERT_EQ(List()->Columns()->Items(3)->Width(), 60);
        const TRect cell = List()->SubItemRect(0, 3, drLabel);
        ASSERT_GT(cell.Width(), 0);
        const QFontMetrics metrics(List()->Font()->ToQFont());
        QStringList shown;
        for (const EDownloadState state : {KReady, KBeforeConnecting, KDownloading, KFinished, KFailed}) {
            Frame()->qvDownloaderStateChanged(queue, 0, state);
            shown << Cell(0, 2);
        }
        Frame()->qvDownloaderProgress(queue, 0, 1000, 1000);
        shown << Cell(0, 2);
        ASSERT_EQ(shown, QStringList({"Ready", "Connecting", "Downloading", "Finished", "Failed", "100%"}));
        for (const QString& text : shown) {
            // The text as the list draws it: one line, an ellipsis where it does not fit.
            EXPECT_EQ(metrics.elidedText(text, Qt::ElideRight, cell.Width(), 0), text)
                << text.toStdString() << " is " << metrics.horizontalAdvance(text) << " px wide, the column's text part "
                << cell.Width() << " px, font " << List()->Font()->Name().toStdString() << " height "
                << List()->Font()->Height();
        }
        Frame()->SetSkinData(nullptr);
    }
}
