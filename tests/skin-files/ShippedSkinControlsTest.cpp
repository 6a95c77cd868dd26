// Controls drawn in the skins the program ships, as a user sees them: the pixels of real skinned
// controls on a shown form (offscreen), each skin read from the program folder's skins/.
#include "Components/skin/SkinBoxCtrls.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinEdits.h"
#include "Components/skin/SkinData.h"
#include "Components/skin/SkinScrollBar.h"
#include "platform/gui/Forms.h"
#include "tools/skins/SkinGen.h"
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

class ShippedSkinControls : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        skingen::Theme theme;
        ASSERT_TRUE(skingen::ThemeByName(QString::fromLatin1(GetParam()), &theme));
        const QString file = QStringLiteral(QUILLORY_TEST_PROGRAM_DIR "/skins/") + skingen::SkinFileName(theme);
        ASSERT_TRUE(QFile::exists(file)) << qPrintable(file);
        SD = std::make_unique<TspSkinData>();
        SD->LoadFromCompressedFile(file);
        ASSERT_FALSE(SD->Empty) << qPrintable(file);
    }
    std::unique_ptr<TspSkinData> SD;
};

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

QImage look(TspSkinButton* B)
{
    B->Repaint();
    settle();
    return B->Handle()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The pixels that differ between two pictures of one size.
QList<QPoint> differing(const QImage& A, const QImage& B)
{
    QList<QPoint> out;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x)
            if (A.pixel(x, y) != B.pixel(x, y))
                out << QPoint(x, y);
    return out;
}

// A focused button's dotted focus rectangle keeps at least one clear pixel between itself and the
// caption's letters, at the sizes the program's dialogs and message boxes give their buttons.
TEST_P(ShippedSkinControls, FocusRectangleOfAButtonKeepsClearOfItsText)
{
    const struct {
        int w, h;
        const char* caption;
    } cases[] = {
        {70, 25, "OK"},       {70, 25, "Cancel"},  {70, 25, "&Yes"},  // message boxes
        {80, 25, "&OK"},      {92, 25, "&Browse..."},                // dialogs
        {170, 25, "Clear Show Again Flag"}, {30, 22, "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        TForm form;
        form.SetBounds(40, 40, 260, 90);
        auto* b = new TspSkinButton(&form);
        b->SetParent(&form);
        b->SetSkinData(SD.get());
        b->SetBounds(10, 10, c.w, c.h);
        b->SetCanFocused(true);
        form.Show();
        QApplication::setActiveWindow(form.Handle());
        b->SetFocus();
        settle();
        ASSERT_TRUE(b->Focused());
        ASSERT_TRUE(b->ShowFocus) << "the skin's button shows the focus";
        b->SetCaption(QString::fromLatin1(c.caption));
        const QImage withText = look(b);
        b->SetCaption(QString());
        const QImage plain = look(b);
        // The letters are what the caption adds; the dots are drawn in the text's colour.
        const QList<QPoint> ink = differing(withText, plain);
        const QRgb text = qRgb(b->FontColor & 0xFF, (b->FontColor >> 8) & 0xFF, (b->FontColor >> 16) & 0xFF);
        QList<QPoint> dots;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                if (plain.pixel(x, y) == text)
                    dots << QPoint(x, y);
        ASSERT_FALSE(ink.isEmpty()) << "the caption is drawn";
        ASSERT_FALSE(dots.isEmpty()) << "the focus rectangle is drawn";
        int nearest = 1 << 20;
        for (const QPoint& i : ink)
            for (const QPoint& d : dots)
                nearest = std::min(nearest, std::max(std::abs(i.x() - d.x()), std::abs(i.y() - d.y())));
        EXPECT_GE(nearest, 2) << "a letter touches the focus rectangle";
        // And the rectangle lies inside the button's border, not on it.
        for (const QPoint& d : dots) {
            EXPECT_TRUE(d.x() >= 2 && d.y() >= 2 && d.x() < c.w - 2 && d.y() < c.h - 2) << d.x() << "," << d.y();
        }
    }
}

// A field wider than its skin picture repeats the picture's middle part; the rounded corners stay
// in the corner parts, so the border rows run through the repeats without a seam. (The corner
// part once ended inside the corner's curve: every repeat began with one lighter pixel, a faint
// seam every 76 px across the keyword box.)
TEST_P(ShippedSkinControls, WideFieldsRepeatTheirMiddleWithoutSeams)
{
    TForm form;
    form.SetBounds(40, 40, 620, 120);
    auto* combo = new TspSkinComboBox(&form);
    combo->SetParent(&form);
    combo->SetSkinData(SD.get());
    combo->SetStyle(spcbEditStyle);
    combo->SetBounds(10, 10, 560, 22);
    auto* edit = new TspSkinEdit(&form);
    edit->SetParent(&form);
    edit->SetSkinData(SD.get());
    edit->SetBounds(10, 50, 560, 22);
    form.Show();
    settle();
    const struct {
        const char* name;
        TWinControl* control;
        int rightPart;  // what the row check leaves out at the right: the corner, and the arrow button
    } fields[] = {{"keyword-style combo box", combo, 40}, {"edit", edit, 12}};
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        f.control->Repaint();
        settle();
        const QImage img = f.control->Handle()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(img.width(), 560);
        // The border rows and the rows just inside them: above and below any text.
        for (int y : {0, 1, 2, 3, img.height() - 4, img.height() - 3, img.height() - 2, img.height() - 1}) {
            const QRgb first = img.pixel(12, y);
            for (int x = 12; x < img.width() - f.rightPart; ++x)
                ASSERT_EQ(img.pixel(x, y), first) << "row " << y << " changes at x " << x;
        }
    }
}

// A box laid out taller than its skin picture (the keyword box fills its bar) keeps its border at
// the bottom in the focused look too: that look once drew only the picture's rows and left a
// strip of unpainted white below them, under the keyword box after every search.
TEST_P(ShippedSkinControls, AFocusedComboTallerThanItsPictureKeepsItsBottomBorder)
{
    TForm form;
    form.SetBounds(40, 40, 400, 80);
    auto* combo = new TspSkinComboBox(&form);
    combo->SetParent(&form);
    combo->SetSkinData(SD.get());
    combo->SetStyle(spcbEditStyle);
    combo->SetBounds(10, 10, 300, 26);
    auto* other = new TspSkinEdit(&form);
    other->SetParent(&form);
    other->SetSkinData(SD.get());
    other->SetBounds(10, 45, 100, 22);
    form.Show();
    QApplication::setActiveWindow(form.Handle());
    other->SetFocus();
    settle();
    ASSERT_EQ(combo->Height(), 26);
    auto bottomAndTop = [&] {
        combo->Repaint();
        settle();
        const QImage img = combo->Handle()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int x = img.width() / 2;
        return std::make_pair(QColor(img.pixel(x, img.height() - 1)).name().toStdString(),
                              QColor(img.pixel(x, 0)).name().toStdString());
    };
    // The picture's top and bottom rows are its border, drawn in one colour.
    const auto plain = bottomAndTop();
    EXPECT_EQ(plain.first, plain.second) << "not focused";
    combo->SetFocus();
    settle();
    ASSERT_TRUE(combo->Handle()->isAncestorOf(QApplication::focusWidget()) || combo->Handle()->hasFocus());
    const auto focused = bottomAndTop();
    EXPECT_EQ(focused.first, focused.second) << "focused";
    EXPECT_NE(focused.second, plain.second) << "the focused look has a border of its own";
}

// A click on each drawn arrow of a scroll bar moves the position the way the arrow points, at
// lengths other than the picture's (the download list's bar is as tall as the list): the arrow at
// the near end (top, left) lowers it, the one at the far end raises it, and the track between
// them pages. (The far arrow once stayed at the picture's length, inside the track, and the near
// one raised the position.)
TEST_P(ShippedSkinControls, EachScrollArrowStepsTheWayItPoints)
{
    struct Case {
        const char* name;
        TScrollBarKind kind;
        int w, h;
    };
    for (const Case& c : {Case{"vertical, taller than its picture", sbVertical, 17, 240},
                          Case{"horizontal, wider than its picture", sbHorizontal, 240, 17},
                          Case{"vertical, as long as its picture", sbVertical, 17, 64}}) {
        SCOPED_TRACE(c.name);
        TForm form;
        form.SetBounds(40, 40, 400, 300);
        auto* bar = new TspSkinScrollBar(&form);
        bar->SetKind(c.kind);
        bar->SetSkinDataName(QString::fromLatin1(c.kind == sbVertical ? "vscrollbar" : "hscrollbar"));
        bar->SetParent(&form);
        bar->SetSkinData(SD.get());
        bar->SetBounds(10, 10, c.w, c.h);
        bar->SetRange(0, 100, 50, 0);
        bar->SetLargeChange(10);
        form.Show();
        settle();
        ASSERT_EQ(bar->Width(), c.w);
        ASSERT_EQ(bar->Height(), c.h);
        const bool vert = c.kind == sbVertical;
        const int length = vert ? c.h : c.w;
        // A left click on the bar's middle line, Along pixels from its near end.
        auto click = [&](int Along) {
            QWidget* w = bar->Handle();
            const QPointF p = vert ? QPointF(c.w / 2, Along) : QPointF(Along, c.h / 2);
            for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                QMouseEvent e(t, p, w->mapToGlobal(p), Qt::LeftButton,
                              t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(w, &e);
            }
            settle();
        };
        struct Click {
            const char* what;
            int along, position;
        };
        for (const Click& k : {Click{"near arrow", 6, 49}, Click{"near arrow again", 10, 48},
                               Click{"far arrow", length - 6, 49}, Click{"far arrow again", length - 10, 50},
                               Click{"far arrow's last pixel", length - 2, 51}}) {
            SCOPED_TRACE(k.what);
            click(k.along);
            EXPECT_EQ(bar->Position(), k.position);
        }
        if (length > 100) {
            // Between the far arrow and the thumb: a page on.
            click(length - 30);
            EXPECT_EQ(bar->Position(), 61) << "the track before the far arrow";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Skins, ShippedSkinControls, ::testing::Values("Default", "Midnight", "Paper"));

}  // namespace
