// Labels, bevel, links and the shadow label, read from their parent's surface.
#include "ControlFixture.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinExCtrls.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/win/Shell.h"
#include <QCoreApplication>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using namespace ControlFixture;
using SkinKit::PixelIs;

namespace {
// The panel's colour as a QRgb. TColor keeps red in its low byte, so TColor(0x806040) is red 0x40,
// green 0x60, blue 0x80.
constexpr QRgb cBack = 0xFF406080;

// A form filled by one flat panel. The labels are children of the panel, so a pixel in their area
// that differs from cBack was drawn by the label.
struct Scene {
    TForm form;
    TPanel* panel;
    Scene()
    {
        form.SetBounds(50, 50, 320, 240);
        panel = new TPanel(&form);
        panel->SetParent(&form);
        panel->SetBounds(0, 0, 320, 240);
        // A bevel would draw lines in other colours, and these would count as ink.
        panel->SetBevelOuter(bvNone);
        panel->SetColor(TColor(0x806040));
    }
};

// Pixels of Img that are exactly Colour.
QSet<std::pair<int, int>> pixelsOf(const QImage& Img, QRgb Colour)
{
    // Alpha is masked out and the match is exact, so blended glyph edges are left out. As the
    // result holds positions, two drawings can be compared as sets.
    QSet<std::pair<int, int>> out;
    for (int y = 0; y < Img.height(); ++y)
        for (int x = 0; x < Img.width(); ++x)
            if ((Img.pixel(x, y) & 0xFFFFFF) == (Colour & 0xFFFFFF))
                out.insert({x, y});
    return out;
}

// Rows holding any pixel other than the background in columns X0..X1.
QList<int> inkRows(const QImage& Img, int X0, int X1, QRgb Back)
{
    // Both column bounds are inclusive, and X1 may lie beyond the image. Rows come in ascending
    // order, so first() and last() are the top and bottom of the ink.
    QList<int> rows;
    for (int y = 0; y < Img.height(); ++y)
        for (int x = X0; x <= X1 && x < Img.width(); ++x)
            if ((Img.pixel(x, y) & 0xFFFFFF) != (Back & 0xFFFFFF)) {
                rows << y;
                // One hit is enough; going on would list the row again for each further pixel.
                break;
            }
    return rows;
}

// The line height of a font as the labels measure it.
int lineHeight(TFont* Font)
{
    // Measuring needs a painter on some device but draws nothing, so one pixel is enough.
    QImage img(1, 1, QImage::Format_RGB32);
    QPainter p(&img);
    TDeviceContext dc{&p, &img, 0};
    TCanvas c;
    c.SetHandle(&dc);
    c.SetFont(Font);
    const int h = c.TextHeight("A");
    // The canvas only borrows dc and its painter, which are locals here, and gives them up while
    // they still exist.
    c.SetHandle(nullptr);
    return h;
}
}  // namespace

TEST(SkinLabels, EmptyCaptionMeasuresOneLine)
{
    Scene s;
    auto* empty = new TspSkinStdLabel(&s.form);
    empty->SetParent(s.panel);
    auto* one = new TspSkinStdLabel(&s.form);
    one->SetParent(s.panel);
    // The one-letter label is the measure for a single line. The check for a height above 0 keeps
    // two collapsed labels from passing as equal.
    one->SetCaption("X");
    empty->SetCaption("");
    EXPECT_GT(empty->Height(), 0);
    EXPECT_EQ(empty->Height(), one->Height());
}

TEST(SkinLabels, EndEllipsisEndsTheTextInDots)
{
    Scene s;
    auto make = [&](TspEllipsType e, int y) {
        auto* l = new TspSkinStdLabel(&s.form);
        l->SetParent(s.panel);
        // With auto-size on, the label could grow to its text; at a fixed 60 pixels the twenty
        // letters cannot fit, which is what calls for an ellipsis.
        l->SetAutoSize(false);
        l->SetBounds(10, y, 60, 20);
        l->SetCaption("Wwwwwwwwwwwwwwwwwwww");
        l->SetEllipsType(e);
        return l;
    };
    auto* plain = make(spetNone, 10);
    auto* dots = make(spetEndEllips, 40);
    ShowForm(s.form);
    // The last 8 columns of ink: letters fill many rows, the dots of an ellipsis one or two.
    auto lastInk = [](const QImage& img) {
        // Scans from the right edge one column at a time and stops at the first with ink; -1 means
        // that there is none.
        int right = -1;
        for (int x = img.width() - 1; x >= 0 && right < 0; --x)
            if (!inkRows(img, x, x, cBack).isEmpty())
                right = x;
        return right;
    };
    const QImage a = Surface(static_cast<TControl*>(plain)), b = Surface(static_cast<TControl*>(dots));
    const int ra = lastInk(a), rb = lastInk(b);
    // Keeps ra - 7, the start of the eight-column window, above zero, and stops the test if
    // nothing was drawn.
    ASSERT_GE(ra, 8);
    ASSERT_GE(rb, 8);
    EXPECT_GT(inkRows(a, ra - 7, ra, cBack).size(), 4);
    EXPECT_LE(inkRows(b, rb - 7, rb, cBack).size(), 2);
}

TEST(SkinLabels, DisabledTextIsDrawnTwice)
{
    Scene s;
    auto* l = new TspSkinStdLabel(&s.form);
    l->SetParent(s.panel);
    l->SetBounds(10, 10, 100, 20);
    l->SetCaption("Disabled");
    l->SetEnabled(false);
    ShowForm(s.form);
    const QImage img = Surface(static_cast<TControl*>(l));
    const auto shadow = pixelsOf(img, Rgb(clBtnShadow));
    const auto light = pixelsOf(img, Rgb(clBtnHighlight));
    // With no shadow pixels the expected set would be empty too, and the comparison could pass
    // without any text.
    ASSERT_FALSE(shadow.isEmpty());
    // The highlight copy is the text moved by (1, 1), showing where the shadow copy does not cover it.
    QSet<std::pair<int, int>> expected;
    // A shadow pixel at (5, 5) predicts a highlight at (6, 6), unless (6, 6) is itself shadow and
    // hides it. Comparing whole sets catches missing and stray highlight pixels alike.
    for (auto [x, y] : shadow)
        if (!shadow.contains({x + 1, y + 1}))
            expected.insert({x + 1, y + 1});
    EXPECT_EQ(light, expected);
}

TEST(SkinLabels, TextLabelBottomLayoutAndAutoSize)
{
    Scene s;
    auto* t = new TspSkinTextLabel(&s.form);
    t->SetParent(s.panel);
    t->SetLeft(10);
    t->SetTop(10);
    TStringList lines;
    lines.Add("First line");
    lines.Add("Second");
    t->SetLines(&lines);
    // No skin is set, so the label should measure with its DefaultFont; the expected height uses
    // the same font rather than a fixed number.
    const int lh = lineHeight(t->DefaultFont());
    EXPECT_EQ(t->Height(), 2 * lh);

    // Must come before SetBounds, or the label could shrink back to its two lines and leave no
    // free space for the bottom layout to show.
    t->SetAutoSize(false);
    t->SetBounds(10, 10, 120, 80);
    t->SetLayout(tlBottom);
    ShowForm(s.form);
    const QList<int> rows = inkRows(Surface(static_cast<TControl*>(t)), 0, 119, cBack);
    ASSERT_FALSE(rows.isEmpty());
    // Two lines ending at the bottom edge: the first ink is in the upper line's cell, the last in
    // the lower line's.
    EXPECT_GE(rows.first(), 80 - 2 * lh);
    EXPECT_GE(rows.last(), 80 - lh);
    EXPECT_LE(rows.last(), 79);
}

TEST(SkinLabels, LinkOpensItsUrlAfterTheClick)
{
    // Declared ahead of the hook and the scene because both the hook and the OnClick handler write
    // to it by reference.
    QStringList events;
    Shell::SetOpenHook([&events](const String& target) {
        events << "open " + target;
        return true;
    });
    Scene s;
    auto* link = new TspSkinLinkLabel(&s.form);
    link->SetParent(s.panel);
    link->SetBounds(10, 10, 100, 20);
    link->SetCaption("Home page");
    link->OnClick = [&events](TObject*) { events << "click"; };
    QWindow* w = ShowForm(s.form);
    // The panel starts at the form's origin, so (15, 15) is five pixels inside the link. It has no
    // URL yet, and only the handler is heard.
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(15, 15));
    EXPECT_EQ(events, QStringList({"click"}));
    events.clear();
    link->SetURL("https://example.org/");
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(15, 15));
    // The order counts: OnClick runs before the URL is opened.
    EXPECT_EQ(events, QStringList({"click", "open https://example.org/"}));
    // The hook is set on Shell, not on the link, and its lambda refers to this test's events, so
    // it must not stay behind for later tests.
    Shell::SetOpenHook(nullptr);
}

TEST(SkinBevel, DividerLinesAndSkinColours)
{
    Scene s;
    TspSkinData* sd = Store(&s.form);
    // The record gets its colours before the bevel receives the store, so they are there when the
    // bevel reads its entry.
    auto* rec = Replace<TspDataSkinBevel>(sd, "bevel");
    rec->LightColor = TColor(0x00FFFF);  // yellow
    rec->DarkColor = TColor(0x800000);   // navy
    auto* b = new TspSkinBevel(&s.form);
    b->SetParent(s.panel);
    b->SetBounds(10, 10, 100, 20);
    b->SetShape(bsTopLine);
    b->SetDividerMode(true);
    b->SetSkinData(sd);
    ShowForm(s.form);
    const QImage img = Surface(static_cast<TControl*>(b));
    // Divider mode puts the line pair in the middle of the 20-pixel height, rows 9 and 10,
    // although the shape is bsTopLine. Columns 3 to 96 leave a margin of 3 at both ends of the 100
    // pixels.
    EXPECT_TRUE(SkinKit::RectIs(img, QRect(3, 9, 94, 1), Rgb(TColor(0x800000))));   // lowered: dark above
    EXPECT_TRUE(SkinKit::RectIs(img, QRect(3, 10, 94, 1), Rgb(TColor(0x00FFFF))));  // and light below
    // Background right above and below shows that each line is one pixel thick.
    EXPECT_TRUE(PixelIs(img, 50, 8, cBack));
    EXPECT_TRUE(PixelIs(img, 50, 11, cBack));

    b->SetSkinData(nullptr);  // back to the system colours
    EXPECT_EQ(b->LightColor, clBtnHighlight);
    EXPECT_EQ(b->DarkColor, clBtnShadow);
    EXPECT_TRUE(PixelIs(Surface(static_cast<TControl*>(b)), 50, 9, Rgb(clBtnShadow)));
}

TEST(SkinShadowLabel, RefusedValuesPlacementAndAutoSize)
{
    Scene s;
    auto* l = new TspSkinShadowLabel(&s.form);
    l->SetParent(s.panel);
    l->SetShadowSize(3);
    l->SetShadowOffset(1);
    // Values outside the range are ignored, not clamped: after 11 the size is still 3, and after
    // -1 the offset is still 1.
    for (int v : {0, 11})
        l->SetShadowSize(v);
    for (int v : {101, -1})
        l->SetShadowOffset(v);
    EXPECT_EQ(l->ShadowSize(), 3);
    EXPECT_EQ(l->ShadowOffset(), 1);

    // Pure red text over a pure blue shadow lets the pixel checks below tell the two apart by
    // channel.
    l->Font()->SetColor(TColor(0x0000FF));
    l->SetShadowColor(TColor(0xFF0000));
    l->SetCaption("Shadow");
    // Auto-size: the text's size + O + 2 S + 8.
    TRect measured = Rect(0, 0, 0, 0);
    {
        QImage img(1, 1, QImage::Format_RGB32);
        QPainter p(&img);
        TDeviceContext dc{&p, &img, 0};
        TCanvas c;
        c.SetHandle(&dc);
        c.SetFont(l->Font());
        // DT_CALCRECT only measures: it grows the empty rectangle to the text's size and draws
        // nothing.
        DrawWideText(&c, "Shadow", measured, DT_CALCRECT | DT_EXPANDTABS);
        c.SetHandle(nullptr);
    }
    // With O = 1 and S = 3 the label is 1 + 6 + 8 = 15 pixels larger than its text in each
    // direction.
    EXPECT_EQ(l->Width(), RectWidth(measured) + 1 + 6 + 8);
    EXPECT_EQ(l->Height(), RectHeight(measured) + 1 + 6 + 8);

    l->SetLeft(20);
    l->SetTop(20);
    ShowForm(s.form);
    const QImage img = Surface(static_cast<TControl*>(l));
    // The caption in pure red starts at (S - O, S - O) = (2, 2), as the text alone drawn there.
    QImage alone(img.size(), QImage::Format_RGB32);
    alone.fill(cBack);
    {
        QPainter p(&alone);
        TDeviceContext dc{&p, &alone, 0};
        TCanvas c;
        c.SetHandle(&dc);
        c.SetFont(l->Font());
        // A clear brush keeps the text from filling its background, so the reference image stays
        // cBack around the letters.
        c.Brush()->SetStyle(bsClear);
        // The label is the text's width + 15, so this rectangle is the text's width + 9 and cuts
        // nothing off.
        TRect r = Rect(2, 2, img.width() - 4, img.height() - 4);
        DrawWideText(&c, "Shadow", r, DT_EXPANDTABS);
        c.SetHandle(nullptr);
    }
    const auto red = pixelsOf(img, qRgb(255, 0, 0));
    ASSERT_FALSE(red.isEmpty());
    // Only pure red is compared. Blended glyph edges differ between the images, since one has the
    // shadow beneath them and the other the plain background.
    EXPECT_EQ(red, pixelsOf(alone, qRgb(255, 0, 0)));
    // Under it, the blurred shadow tints the background toward blue.
    int tinted = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            // Pure red text is skipped. Mixing red into the background lowers its blue, so a pixel
            // with more blue than cBack must come from the shadow.
            if (qRed(p) != 255 && qBlue(p) > qBlue(cBack))
                ++tinted;
        }
    EXPECT_GT(tinted, 20);
}

TEST(SkinLabels, LinkUnderThePointerTakesItsColourUnderlineAndGlow)
{
    struct Case {
        const char* name;
        bool hover, underline, glow;
        TColor active;   // DefaultActiveFontColor
        QRgb ink;        // the text's colour on screen
    };
    const QRgb normal = 0xFF000000;  // the default font's colour (clWindowText)
    // TColor has red in its low byte, so 0x0000C0 shows on screen as 0xFFC00000. The underline is
    // expected at rest as well as under the pointer.
    const Case cases[] = {
        {"at rest", false, true, false, clBlue, normal},
        {"under the pointer", true, true, false, clBlue, 0xFF0000FF},
        {"an active colour of the caller's", true, true, false, TColor(0x0000C0), 0xFFC00000},
        {"without underline", true, false, false, clBlue, 0xFF0000FF},
        {"glowing", true, true, true, clBlue, 0xFF0000FF},
    };
    // Carries the text's top row from the plain hovered case to the glowing one, so the glowing
    // case has to come later in the table.
    int plainTop = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        auto* link = new TspSkinLinkLabel(&s.form);
        link->SetParent(s.panel);
        link->SetAutoSize(false);
        link->SetBounds(10, 10, 200, 40);
        link->SetCaption("MMMMMM");
        link->SetDefaultActiveFontColor(c.active);
        link->SetUseUnderLine(c.underline);
        link->SetGlowEffect(c.glow);
        // Set in the cases without glow too, so a shift of the text can only come from the effect
        // being on.
        link->SetGlowSize(9);
        ShowForm(s.form);
        // The message is sent straight to the link, which makes the hover independent of where the
        // real pointer is.
        if (c.hover)
            link->Perform(CM_MOUSEENTER, 0, 0);
        const QImage img = Surface(static_cast<TControl*>(link));
        const auto ink = pixelsOf(img, c.ink);
        // Without ink the extents below would be meaningless; continue lets the remaining cases
        // still run.
        if (ink.isEmpty()) {
            ADD_FAILURE() << "no text in the expected colour";
            continue;
        }
        int top = img.height(), widest = 0;
        QMap<int, int> perRow;
        for (const auto& [x, y] : ink) {
            top = std::min(top, y);
            widest = std::max(widest, ++perRow[y]);
        }
        // The underline is a row inked along the whole text; letters leave gaps.
        int left = img.width(), right = -1;
        for (const auto& [x, y] : ink) {
            left = std::min(left, x);
            right = std::max(right, x);
        }
        // Text from column 2 to 101 gives a threshold of 99 * 9 / 10 = 89: an underline inks 100
        // pixels of its row and passes, while a row of letter strokes with gaps stays below.
        EXPECT_EQ(widest >= (right - left) * 9 / 10, c.underline) << widest << " of " << right - left;
        if (!c.glow && c.hover && c.underline && plainTop < 0)
            plainTop = top;
        if (c.glow) {
            // Glowing text stands GlowSize lower than the plain text under the pointer.
            EXPECT_EQ(top, plainTop + 9);
        }
    }
}

TEST(SkinLabels, UseSkinColorPicksTheEntrysColourOrTheFonts)
{
    // Both colours have equal red and blue, so their digits read the same as TColor and as QRgb.
    const QRgb skinInk = 0xFF00C000, fontInk = 0xFFA000A0;
    for (bool textLabel : {false, true})
        for (bool useSkinColor : {true, false}) {
            SCOPED_TRACE(QString("%1 label, UseSkinColor %2").arg(textLabel ? "text" : "std").arg(useSkinColor).toStdString());
            Scene s;
            TspSkinData* sd = Store(&s.form);
            // Both label classes are expected to take their colour from this one record.
            auto* r = Replace<TspDataSkinStdLabelControl>(sd, "stdlabel");
            r->FontName = QStringLiteral("Arial");
            r->FontHeight = 18;
            r->FontColor = TColor(0x00C000);
            TControl* l;
            if (textLabel) {
                auto* t = new TspSkinTextLabel(&s.form);
                t->SetParent(s.panel);
                t->Font()->SetColor(TColor(0xA000A0));
                t->SetUseSkinColor(useSkinColor);
                t->SetSkinData(sd);
                TStringList lines;
                lines.Add("WWW");
                t->SetLines(&lines);
                l = t;
            } else {
                auto* t = new TspSkinStdLabel(&s.form);
                t->SetParent(s.panel);
                t->Font()->SetColor(TColor(0xA000A0));
                t->SetUseSkinColor(useSkinColor);
                t->SetSkinData(sd);
                t->SetCaption("WWW");
                l = t;
            }
            l->SetBounds(10, 10, 120, 40);
            ShowForm(s.form);
            const QImage img = Surface(l);
            EXPECT_EQ(!pixelsOf(img, skinInk).isEmpty(), useSkinColor);
            // Together the two checks demand exactly one of the colours, so text drawn in both or
            // in neither fails.
            EXPECT_EQ(!pixelsOf(img, fontInk).isEmpty(), !useSkinColor);
        }
}

TEST(SkinShadowLabel, WordWrapAcceleratorAndFocusControl)
{
    Scene s;
    auto* l = new TspSkinShadowLabel(&s.form);
    l->SetParent(s.panel);
    // Wrapping needs a fixed width; 90 pixels are too few for the five words on one line.
    l->SetAutoSize(false);
    l->SetBounds(10, 10, 90, 120);
    l->SetShadowSize(2);
    l->SetCaption("word word word word word");
    ShowForm(s.form);
    const int lh = lineHeight(l->Font());
    auto inkHeight = [&] {
        // Reads the surface anew at each call, so it follows the label's current settings. Shadow
        // pixels count as ink too.
        const QList<int> rows = inkRows(Surface(static_cast<TControl*>(l)), 0, l->Width() - 1, cBack);
        return rows.isEmpty() ? 0 : rows.last() - rows.first() + 1;
    };
    const int oneLine = inkHeight();
    ASSERT_GT(oneLine, 0);
    EXPECT_LT(oneLine, 2 * lh);
    l->SetWordWrap(true);
    EXPECT_GT(inkHeight(), 2 * lh);  // the words wrap onto three lines or more

    // ShowAccelChar off shows the ampersand itself: the text grows by its width.
    l->SetWordWrap(false);
    l->SetCaption("&WW");
    auto inkWidth = [&] {
        const QImage img = Surface(static_cast<TControl*>(l));
        // The first ink column sets first, and each ink column sets last, so a single column gives
        // a width of 1.
        int first = -1, last = -1;
        for (int x = 0; x < img.width(); ++x)
            if (!inkRows(img, x, x, cBack).isEmpty())
                (first < 0 ? first : last) = x, last = x;
        return first < 0 ? 0 : last - first + 1;
    };
    const int accel = inkWidth();
    l->SetShowAccelChar(false);
    // The margin of 3 keeps small differences, such as the accelerator's underline, from passing
    // for a drawn ampersand.
    EXPECT_GT(inkWidth(), accel + 3);

    // The accelerator gives its focus control the focus, only with ShowAccelChar on.
    auto* b = new TspSkinButton(&s.form);
    b->SetParent(s.panel);
    b->SetBounds(150, 10, 75, 25);
    b->SetCanFocused(true);
    auto* other = new TspSkinButton(&s.form);
    other->SetParent(s.panel);
    other->SetBounds(150, 50, 75, 25);
    other->SetCanFocused(true);
    l->SetFocusControl(b);
    // The focus starts elsewhere, so that a move to b, or its absence, can be seen.
    other->SetFocus();
    EXPECT_EQ(l->Perform(CM_DIALOGCHAR, 'W', 0), 0);  // ShowAccelChar off
    EXPECT_TRUE(other->Focused());
    l->SetShowAccelChar(true);
    EXPECT_EQ(l->Perform(CM_DIALOGCHAR, 'X', 0), 0);  // not the accelerator
    EXPECT_TRUE(other->Focused());
    // Perform answers 1 when the label took the key and 0 when it left it alone.
    EXPECT_EQ(l->Perform(CM_DIALOGCHAR, 'W', 0), 1);
    EXPECT_TRUE(b->Focused());
    delete b;  // the label lets go of a control that goes
    EXPECT_EQ(l->FocusControl(), nullptr);
    // The letter matches and ShowAccelChar is on, so only the missing focus control can make this
    // 0.
    EXPECT_EQ(l->Perform(CM_DIALOGCHAR, 'W', 0), 0);
}
