// The form controller's frame painting, caption buttons, client background, inactive client and
// show fade: pixels of the images it paints, on forms of the offscreen platform.
#include "ControlFixture.h"
#include "skin/fixture/FrameSkin.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/SkinEdits.h"
#include "Components/skin/spFormBackground.h"
#include "Components/skin/spEffBmp.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/rtl/Clock.h"
#include <QPainter>
#include <QPointer>
#include <functional>
#include <QWidget>
#include <gtest/gtest.h>

using namespace frameskin;

namespace {
QRgb sys(TColor c) { return ControlFixture::Rgb(c); }

// Paints the frame (built-in or skin) into a bitmap of the window's size, first filled with Fill.
QImage frameImage(TspSkinForm* sf, TCustomForm& form, QRgb Fill = 0xffff00ff)
{
    TBitmap b(form.Width(), form.Height());
    b.Image().fill(Fill);
    HDC dc = b.Canvas()->Handle();
    if (sf->CanPaintSkinFrame())
        sf->PaintNCSkin(dc, true);
    else
        sf->PaintNCDefault(dc, true);
    return b.Image().convertToFormat(QImage::Format_RGB32);
}

// Rows of column X between Y0 and Y1 painted in one of the two stripe colours.
int stripeRows(const QImage& img, int X, int Y0, int Y1)
{
    int n = 0;
    for (int y = Y0; y < Y1; ++y) {
        const QRgb p = img.pixel(X, y) | 0xff000000;
        if (p == sys(clBtnHighlight) || p == sys(clBtnShadow))
            ++n;
    }
    return n;
}

// Bounding box of the pixels of colour C inside R.
QRect boxOf(const QImage& img, QRect R, QRgb C)
{
    QRect box;
    for (int y = R.top(); y <= R.bottom(); ++y)
        for (int x = R.left(); x <= R.right(); ++x)
            if ((img.pixel(x, y) | 0xff000000) == C)
                box |= QRect(x, y, 1, 1);
    return box;
}
}  // namespace

TEST(SkinFormPaint, BuiltInFrameSizes)
{
    const struct { TFormBorderStyle bs; int caption, button, stripes; } cases[] = {
        {bsSizeable, 19, 17, 14},
        {bsToolWindow, 15, 13, 10},
        {bsSizeToolWin, 15, 13, 10},
    };
    for (const auto& c : cases) {
        TForm form;
        form.SetBorderStyle(c.bs);
        form.SetBounds(0, 0, 300, 200);
        auto* sf = new TspSkinForm(&form);
        const QImage img = frameImage(sf, form);
        // The stripes of an empty caption, below the frame's three pixels.
        EXPECT_EQ(stripeRows(img, 150, 3, 3 + c.caption), c.stripes) << int(c.bs);
        // The client area is left alone.
        EXPECT_EQ(img.pixel(150, 3 + c.caption), 0xffff00ff) << int(c.bs);
        EXPECT_NE(img.pixel(150, 3 + c.caption - 1), 0xffff00ff) << int(c.bs);
        // The close button outermost at the right, as large as the style says; its glyph inside.
        ASSERT_EQ(sf->ObjectList.size(), 6);
        const int W = form.Width();  // a fixed tool window keeps its client: it is wider
        EXPECT_EQ(sf->ObjectList[0]->ObjectRect, Rect(W - 3 - c.button, 4, W - 3, 4 + c.button)) << int(c.bs);
        const QRect glyph = boxOf(img, QRect(W - 3 - c.button, 4, c.button, c.button), sys(clBtnText));
        EXPECT_GE(glyph.width(), 6) << int(c.bs);
    }
}

TEST(SkinFormPaint, ButtonsFollowTheBorderIcons)
{
    TForm form;
    form.SetBounds(0, 0, 300, 200);
    auto* sf = new TspSkinForm(&form);
    sf->SetBorderIcons(biSystemMenu | biMinimize);
    const QImage img = frameImage(sf, form);
    // Visible: close, minimise (in the maximise button's place) and the system menu.
    QStringList shown;
    for (TspActiveSkinObject* o : sf->ObjectList)
        if (o->Visible)
            shown << o->IDName;
    EXPECT_EQ(shown, (QStringList{"closebutton", "minbutton", "sysmenubutton"}));
    TspActiveSkinObject* min = sf->ObjectList[2];
    EXPECT_EQ(min->ObjectRect, Rect(297 - 34, 4, 297 - 17, 21));
    // The minimise glyph is drawn there; nothing is drawn left of it (no roll-up button).
    EXPECT_FALSE(boxOf(img, QRect(297 - 34, 4, 17, 17), sys(clBtnText)).isEmpty());
    EXPECT_EQ(stripeRows(img, 297 - 34 - 8, 3, 22), 14);
}

TEST(SkinFormPaint, LongCaptionIsCutToItsRoom)
{
    TForm form;
    form.SetBounds(0, 0, 240, 120);
    form.SetCaption(QString(60, QChar('W')));
    auto* sf = new TspSkinForm(&form);
    form.Perform(WM_NCACTIVATE, 1, 0);  // the active caption is in clBtnText
    const QImage img = frameImage(sf, form);
    TRect cap;
    sf->GetDefCaptionRect(cap);
    const QRect text = boxOf(img, QRect(cap.Left, 3, cap.Right - cap.Left, 19), sys(clBtnText));
    ASSERT_FALSE(text.isEmpty());
    // The text ends before the buttons: it was shortened, not drawn over them.
    EXPECT_GE(text.left(), cap.Left);
    EXPECT_LT(text.right(), cap.Right) << text.left() << " " << text.right() << " room " << cap.Left << "-" << cap.Right;
    // The short caption is drawn whole, centred.
    form.SetCaption("Wx");
    const QImage img2 = frameImage(sf, form);
    const QRect text2 = boxOf(img2, QRect(cap.Left, 3, cap.Right - cap.Left, 19), sys(clBtnText));
    ASSERT_FALSE(text2.isEmpty());
    EXPECT_NEAR(text2.center().x(), (cap.Left + cap.Right) / 2 + 3, 6);
}

TEST(SkinFormPaint, SkinFrameActiveInactiveAndEffect)
{
    TForm form;
    form.SetBounds(0, 0, 300, 200);
    auto* sd = FrameStore(&form);
    auto* sf = new TspSkinForm(&form);
    sf->SetSkinData(sd);
    form.Perform(WM_NCACTIVATE, 1, 0);
    QImage img = frameImage(sf, form);
    EXPECT_EQ(img.pixel(150, 5), kTop | 0xff000000);
    EXPECT_EQ(img.pixel(5, 100), kSide | 0xff000000);
    EXPECT_EQ(img.pixel(295, 100), kSide | 0xff000000);
    EXPECT_EQ(img.pixel(150, 195), kBottom | 0xff000000);
    EXPECT_EQ(img.pixel(150, 100), 0xffff00ff);  // the client is not painted
    // Inactive without an inactive picture: the same picture.
    form.Perform(WM_NCACTIVATE, 0, 0);
    img = frameImage(sf, form);
    EXPECT_EQ(img.pixel(150, 5), kTop | 0xff000000);
    // With auto-rendering the skin's effect goes over it.
    sd->AutoRenderingInActiveImage = true;
    sd->InActiveEffect = ieInvert;
    img = frameImage(sf, form);
    EXPECT_EQ(img.pixel(150, 5), (~kTop & 0xffffff) | 0xff000000);
    // An inactive picture of its own is used when there is one.
    sd->AutoRenderingInActiveImage = false;
    QImage inactive = sd->FPicture->Image().copy();
    inactive.fill(0xff102030);
    sd->FInActivePicture->SetImage(inactive);
    img = frameImage(sf, form);
    EXPECT_EQ(img.pixel(150, 5), 0xff102030);
    form.Perform(WM_NCACTIVATE, 1, 0);
    img = frameImage(sf, form);
    EXPECT_EQ(img.pixel(150, 5), kTop | 0xff000000);
}

// Repaints of the same frame reuse its border strips; a change of the picture's pixels (however
// made), of the picture itself or of the window's size gives new ones, and the objects drawn over
// the strips never end up in them.
TEST(SkinFormPaint, TheFrameFollowsItsPictureAndSizeBetweenPaints)
{
    TForm form;
    form.SetBounds(0, 0, 300, 200);
    auto* sd = MenuFrameStore(&form);
    auto* sf = new TspSkinForm(&form);
    sf->SetSkinData(sd);
    form.SetCaption(QStringLiteral("WWWWWWWW"));
    form.Perform(WM_NCACTIVATE, 1, 0);
    const QImage first = frameImage(sf, form);
    ASSERT_EQ(first.pixel(5, 5), kTop | 0xff000000);
    EXPECT_EQ(frameImage(sf, form), first);
    // The caption's text is drawn on the strip: a shorter caption leaves none of the longer one,
    // and shows as on a window that never had the longer one.
    TForm other;
    other.SetBounds(0, 0, 300, 200);
    auto* otherSf = new TspSkinForm(&other);
    otherSf->SetSkinData(MenuFrameStore(&other));
    other.SetCaption(QStringLiteral("W"));
    other.Perform(WM_NCACTIVATE, 1, 0);
    const QImage shortCaption = frameImage(otherSf, other);
    ASSERT_NE(shortCaption, first);
    form.SetCaption(QStringLiteral("W"));
    EXPECT_EQ(frameImage(sf, form), shortCaption);
    form.SetCaption(QStringLiteral("WWWWWWWW"));
    EXPECT_EQ(frameImage(sf, form), first);

    struct Change {
        const char* How;
        std::function<void(TBitmap*, QRgb)> Paint;
    };
    const Change changes[] = {
        {"filled through Image()", [](TBitmap* b, QRgb c) { b->Image().fill(c); }},
        {"drawn on its canvas",
         [](TBitmap* b, QRgb c) {
             b->Canvas()->Brush()->SetColor(TColor(qBlue(c) << 16 | qGreen(c) << 8 | qRed(c)));
             b->Canvas()->FillRect(Rect(0, 0, b->Width(), b->Height()));
         }},
        {"written through ScanLine",
         [](TBitmap* b, QRgb c) {
             for (int y = 0; y < b->Height(); ++y) {
                 unsigned char* row = b->ScanLine(y);
                 const int bytes = b->PixelFormat() == pf24bit ? 3 : 4;
                 for (int x = 0; x < b->Width(); ++x) {
                     row[x * bytes] = qBlue(c);
                     row[x * bytes + 1] = qGreen(c);
                     row[x * bytes + 2] = qRed(c);
                     if (bytes == 4)
                         row[x * bytes + 3] = 0xff;
                 }
             }
         }},
        {"replaced by SetImage", [](TBitmap* b, QRgb c) {
             QImage img(b->Width(), b->Height(), QImage::Format_RGB32);
             img.fill(c);
             b->SetImage(img);
         }}};
    QRgb colour = 0xff102030;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.How);
        colour += 0x00101010;
        frameImage(sf, form);
        c.Paint(sd->FPicture, colour);
        const QImage img = frameImage(sf, form);
        EXPECT_EQ(img.pixel(5, 5), colour);
        EXPECT_EQ(img.pixel(5, 197), colour);
    }
    // Another size: the strips are made for it.
    form.SetBounds(0, 0, 360, 240);
    form.Perform(WM_SIZE, 0, 0);
    const QImage wider = frameImage(sf, form);
    ASSERT_EQ(wider.width(), 360);
    for (const QPoint p : {QPoint(356, 120), QPoint(356, 215), QPoint(5, 237), QPoint(330, 237)})
        EXPECT_EQ(wider.pixel(p), colour) << p.x() << ", " << p.y();
    EXPECT_EQ(wider.pixel(180, 120), 0xffff00ff);  // the client is not painted
}

TEST(SkinFormPaint, NothingBelowTheMinimumSize)
{
    TForm form;
    form.SetBounds(0, 0, 300, 200);
    auto* sf = new TspSkinForm(&form);
    sf->SetSkinData(FrameStore(&form));
    sf->SetMinWidth(400);
    sf->FFormWidth = 300;
    sf->FFormHeight = 200;
    QImage img = frameImage(sf, form);
    EXPECT_EQ(img.pixel(150, 5), 0xffff00ff);
    sf->SetMinWidth(0);
    img = frameImage(sf, form);
    EXPECT_EQ(img.pixel(150, 5), kTop | 0xff000000);
}

TEST(SkinFormPaint, WindowShowsItsFrame)
{
    TForm form;
    form.SetBounds(20, 20, 300, 200);
    auto* sf = new TspSkinForm(&form);
    sf->SetSkinData(FrameStore(&form));
    form.Show();
    EXPECT_TRUE(form.OwnFrame());
    EXPECT_TRUE(form.Handle()->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(WindowClientArea(form.Handle()), Rect(10, 20, 290, 190));
    QImage img = WindowImage(form);
    EXPECT_EQ(img.pixel(150, 5), kTop | 0xff000000);
    EXPECT_EQ(img.pixel(150, 195), kBottom | 0xff000000);
    // The client background comes from the frame picture's client part.
    EXPECT_EQ(img.pixel(150, 100), kClient | 0xff000000);
    // Without a skin: the built-in frame, its client 3 pixels in and under a 19-pixel caption.
    sf->SetSkinData(nullptr);
    EXPECT_EQ(WindowClientArea(form.Handle()), Rect(3, 22, 297, 197));
    img = WindowImage(form);
    EXPECT_EQ(stripeRows(img, 150, 3, 22), 14);
}

// With the frame left to the window manager (a skin that does not skin frames), the client is
// still the skin's: the frame picture's client part, or the skin's background picture; the
// platform's face colour only without a skin.
TEST(SkinFormPaint, ClientUnderTheWindowManagersFrameWearsTheSkin)
{
    enum Kind { FramePicture, BackgroundPicture, NoSkin };
    const struct { Kind kind; QRgb expected; } cases[] = {
        {FramePicture, kClient},
        {BackgroundPicture, 0xff123456},
        {NoSkin, sys(clBtnFace)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        TForm form;
        form.SetBounds(20, 20, 300, 200);
        auto* sf = new TspSkinForm(&form);
        if (c.kind != NoSkin) {
            TspSkinData* sd = FrameStore(&form);
            if (c.kind == BackgroundPicture) {
                QImage t(8, 8, QImage::Format_RGB32);
                t.fill(0xff123456);
                sd->BGPictureIndex = AddActivePicture(sd, t);
            }
            sd->SetSkinnableForm(false);
            sf->SetSkinData(sd);
        } else {
            sf->SetSkinnableForm(false);
        }
        form.Show();
        ASSERT_FALSE(form.OwnFrame());
        EXPECT_EQ(WindowClientArea(form.Handle()), Rect(0, 0, 300, 200));
        const QImage img = WindowImage(form);
        for (const QPoint p : {QPoint(150, 100), QPoint(2, 2), QPoint(297, 197)})
            EXPECT_EQ(img.pixel(p) | 0xff000000, c.expected | 0xff000000) << p.x() << "," << p.y();
    }
}

// A form with UseRibbon leaves its frame to the window manager whatever the skin says, and its
// client takes the skin's MDI background picture when the skin has one; without one it wears the
// frame picture's client part or the background picture as any other form.
TEST(SkinFormPaint, ARibbonFormsClientTakesTheMDIBackground)
{
    const struct {
        bool ribbon, mdiPicture, bgPicture;
        QRgb expected;
    } cases[] = {
        {true, true, true, 0xff2080c0},
        {true, false, true, 0xff123456},
        {true, false, false, kClient},
        {false, true, false, kClient},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ribbon << c.mdiPicture << c.bgPicture);
        TForm form;
        form.SetBounds(20, 20, 300, 200);
        auto* sf = new TspSkinForm(&form);
        TspSkinData* sd = FrameStore(&form);
        QImage t(8, 8, QImage::Format_RGB32);
        if (c.mdiPicture) {
            t.fill(0xff2080c0);
            sd->MDIBGPictureIndex = AddActivePicture(sd, t);
        }
        if (c.bgPicture) {
            t.fill(0xff123456);
            sd->BGPictureIndex = AddActivePicture(sd, t);
        }
        sf->SetSkinData(sd);
        sf->SetUseRibbon(c.ribbon);
        form.Show();
        // The store switching frames on again leaves a ribbon form to the window manager.
        sd->SetSkinnableForm(false);
        sd->SetSkinnableForm(true);
        EXPECT_EQ(sf->GetSkinnableForm(), !c.ribbon);
        EXPECT_EQ(form.OwnFrame(), !c.ribbon);
        const QImage img = WindowImage(form);
        const TRect cl = WindowClientArea(form.Handle());
        for (const QPoint p : {QPoint(cl.Left + 2, cl.Top + 2), QPoint((cl.Left + cl.Right) / 2, (cl.Top + cl.Bottom) / 2)})
            EXPECT_EQ(img.pixel(p) | 0xff000000, c.expected | 0xff000000) << p.x() << "," << p.y();
    }
}

// ---- client background ----

namespace {
struct Client {
    TForm form;
    TspSkinForm* sf;
    TspSkinData* sd;
    // A client of W x H inside the test frame (10 at the sides, 20 above, 10 below).
    Client(int W, int H)
    {
        form.SetBounds(0, 0, W + 20, H + 30);
        sd = FrameStore(&form);
        sf = new TspSkinForm(&form);
        sf->SetSkinData(sd);
        form.Handle();
        RecalcNonClient(form.Handle());
    }
    // A background picture: Fill with a mark pixel at its top-left corner.
    void picture(int W, int H, QRgb Fill, QRgb Mark)
    {
        QImage t(W, H, QImage::Format_RGB32);
        t.fill(Fill);
        if (W > 0 && H > 0)
            t.setPixel(0, 0, Mark);
        auto* b = new TBitmap;
        b->SetImage(t);
        sd->BGPictureIndex = int(sd->FActivePictures.size());
        sd->FActivePictures.append(b);
    }
    QImage erase()
    {
        TBitmap b(form.ClientWidth(), form.ClientHeight());
        b.Image().fill(0xffff00ff);
        form.Perform(WM_ERASEBKGND, WPARAM(b.Canvas()->Handle()), 0);
        return b.Image().convertToFormat(QImage::Format_RGB32);
    }
};

QList<QPoint> marks(const QImage& img, QRgb Mark, int Rows = -1)
{
    QList<QPoint> out;
    for (int y = 0; y < (Rows < 0 ? img.height() : Rows); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) | 0xff000000) == (Mark | 0xff000000))
                out << QPoint(x, y);
    return out;
}
}  // namespace

TEST(SkinFormBackground, TilesFromTheTopLeft)
{
    Client c(100, 40);
    ASSERT_EQ(c.form.ClientWidth(), 100);
    c.picture(32, 32, 0xff2040c0, 0xffff0000);
    const QImage img = c.erase();
    EXPECT_EQ(marks(img, 0xffff0000), (QList<QPoint>{{0, 0}, {32, 0}, {64, 0}, {96, 0}, {0, 32}, {32, 32}, {64, 32}, {96, 32}}));
    EXPECT_TRUE(marks(img, 0xffff00ff).isEmpty());
}

TEST(SkinFormBackground, HorizontalStrips)
{
    for (int tile : {10, 7}) {
        Client c(280, 40);  // a window 300 wide
        c.picture(tile, 8, 0xff2040c0, 0xffff0000);
        c.sd->StretchEffect = true;
        c.sd->StretchType = spstHorz;
        const QImage img = c.erase();
        // One strip per tile width, the last one cut at the edge: 300 / tile + 1 of them.
        QList<QPoint> expect;
        for (int i = 0; i <= 300 / tile; ++i)
            if (i * tile < img.width())
                expect << QPoint(i * tile, 0);
        // The strips are the tile stretched to the window's height: its first row is the mark's.
        EXPECT_EQ(marks(img, 0xffff0000, 1), expect) << tile;
        EXPECT_TRUE(marks(img, 0xffff00ff).isEmpty()) << tile;
    }
}

TEST(SkinFormBackground, LogoAndEmptyPicture)
{
    Client c(100, 40);
    TBitmap logo(10, 6);
    logo.Image().fill(0xff00ff00);
    c.sf->SetLogoBitMap(&logo);
    c.picture(32, 32, 0xff2040c0, 0xffff0000);
    QImage img = c.erase();
    EXPECT_EQ(boxOf(img, img.rect(), 0xff00ff00), QRect(45, 17, 10, 6));
    // Larger than the client: at (0, 0).
    TBitmap big(120, 50);
    big.Image().fill(0xff00ff00);
    c.sf->SetLogoBitMap(&big);
    img = c.erase();
    EXPECT_EQ(img.pixel(0, 0), 0xff00ff00);
    // A background picture without width: the plain face, then the logo.
    c.sf->SetLogoBitMap(&logo);
    c.picture(0, 0, 0, 0);
    img = c.erase();
    EXPECT_EQ(img.pixel(2, 2), sys(clBtnFace));
    EXPECT_EQ(boxOf(img, img.rect(), 0xff00ff00), QRect(45, 17, 10, 6));
}

// LogoBitMapTransparent leaves the logo's colour of its bottom-left pixel out, so the background
// shows through; without it the logo is drawn whole.
TEST(SkinFormBackground, TransparentLogo)
{
    for (bool transparent : {false, true}) {
        Client c(100, 40);
        TBitmap logo(10, 6);
        logo.Image().fill(0xff00ff00);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                logo.Image().setPixel(x, y, 0xffffff00);  // a patch at the logo's top left
        c.sf->SetLogoBitMap(&logo);
        c.sf->SetLogoBitMapTransparent(transparent);
        c.picture(32, 32, 0xff2040c0, 0xffff0000);
        const QImage img = c.erase();
        EXPECT_EQ(boxOf(img, img.rect(), 0xffffff00), QRect(45, 17, 3, 2)) << transparent;
        EXPECT_EQ(boxOf(img, img.rect(), 0xff00ff00).isEmpty(), transparent) << transparent;
        EXPECT_EQ(img.pixel(50, 20), transparent ? 0xff2040c0 : 0xff00ff00) << transparent;
    }
}

TEST(SkinFormBackground, InactiveClientPanel)
{
    for (auto effect : {spieSemiTransparent, spieBlur}) {
        TForm form;
        form.SetBounds(0, 0, 200, 120);
        auto* sf = new TspSkinForm(&form);
        sf->SetClientInActiveEffect(true);
        sf->SetClientInActiveEffectType(effect);
        auto* panel = new TPanel(&form);
        panel->SetParent(&form);
        panel->SetBevelOuter(bvNone);
        panel->SetColor(clRed);
        panel->SetBounds(20, 20, 40, 40);
        // A transparent field on the control shows the control through it, in the snapshot too.
        auto* field = new TspCustomEdit(&form);
        field->SetParent(panel);
        field->SetEditTransparent(true);
        field->SetBounds(5, 25, 30, 12);
        // Hidden: no panel.
        form.Perform(WM_NCACTIVATE, 0, 0);
        EXPECT_EQ(sf->InActivePanel(), nullptr);
        form.Show();
        form.Perform(WM_NCACTIVATE, 1, 0);
        form.Perform(WM_NCACTIVATE, 0, 0);
        TspClientInActivePanel* p = sf->InActivePanel();
        ASSERT_NE(p, nullptr) << int(effect);
        ASSERT_NE(p->Buffer, nullptr);
        EXPECT_TRUE(p->Visible());
        const QImage buf = p->Buffer->Image();
        const QColor inside = QColor::fromRgb(buf.pixel(40, 40));
        const QColor face = QColor::fromRgb(sys(clBtnFace));
        const QColor inField = QColor::fromRgb(buf.pixel(40, 51));
        if (effect == spieSemiTransparent) {
            // The red control at 85 of 255 over the face at 170.
            EXPECT_NEAR(inside.red(), (255 * 85 + face.red() * 170) / 255, 3);
            EXPECT_NEAR(inside.green(), (face.green() * 170) / 255, 3);
            EXPECT_NEAR(inField.red(), inside.red(), 3);
            EXPECT_NEAR(inField.green(), inside.green(), 3);
        } else {
            EXPECT_EQ(inside.red(), 255);  // well inside the control: still red
            EXPECT_EQ(inField.rgb(), inside.rgb());
            // On the control's edge the blur mixes red and the face.
            const QColor edge = QColor::fromRgb(buf.pixel(20, 40));
            EXPECT_GT(edge.green(), 0);
            EXPECT_LT(edge.red(), 255);
        }
        form.Perform(WM_NCACTIVATE, 1, 0);
        EXPECT_EQ(sf->InActivePanel(), nullptr);
    }
}

// A window freed while it is inactive frees the inactive client's panel once: the form frees it
// with its other windows, and the controller, freed after them, does not again.
TEST(SkinFormBackground, AWindowFreedWhileInactiveFreesItsPanelOnce)
{
    auto* form = new TForm;
    form->SetBounds(0, 0, 200, 120);
    auto* sf = new TspSkinForm(form);
    sf->SetClientInActiveEffect(true);
    form->Show();
    form->Perform(WM_NCACTIVATE, 1, 0);
    form->Perform(WM_NCACTIVATE, 0, 0);
    QPointer<TspClientInActivePanel> panel = sf->InActivePanel();
    ASSERT_FALSE(panel.isNull());
    QPointer<TspSkinForm> controller = sf;
    delete form;
    EXPECT_TRUE(panel.isNull());
    EXPECT_TRUE(controller.isNull());
}

// ---- the fade at the first show ----

// The skin's AnimationForAllWindows fades every window in as AlphaBlendAnimation does (to opaque,
// a window whose AlphaBlendValue is 0 included), or to AlphaBlendValue where AlphaBlend is on.
TEST(SkinFormFade, StepsOnTheWindowTimer)
{
    struct Case { bool blend, animation, allWindows; int value; QList<int> steps; int final; };
    QList<int> full;
    for (int a = 25; a < 255; a += 25)
        full << a;
    full << 255;
    const Case cases[] = {
        {false, true, false, 200, full, 255},
        {true, true, false, 5, {1, 2, 3, 4, 5}, 5},
        {true, false, false, 5, {}, 5},
        {false, false, true, 0, full, 255},
        {true, false, true, 5, {1, 2, 3, 4, 5}, 5},
        {false, false, false, 0, {}, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blend << c.animation << c.allWindows << " " << c.value);
        TManualClock clock;
        TClock* old = SetClockService(&clock);
        {
            TForm form;
            form.SetBounds(0, 0, 200, 100);
            auto* sf = new TspSkinForm(&form);
            auto* sd = new TspSkinData(&form);
            sd->SetAnimationForAllWindows(c.allWindows);
            sf->SetSkinData(sd);
            sf->SetAlphaBlendValue(c.value);
            sf->SetAlphaBlendAnimation(c.animation);
            sf->SetAlphaBlend(c.blend);
            form.Show();
            QList<int> seen;
            for (int i = 0; i < 20 && sf->FFading; ++i) {
                clock.Advance(10);
                seen << sf->FFadeAlpha;
            }
            EXPECT_EQ(seen, c.steps) << c.blend << c.animation;
            EXPECT_FALSE(sf->FFading);
            EXPECT_EQ(qRound(form.Handle()->windowOpacity() * 255), c.final);
        }
        SetClockService(old);
    }
}

// The frame painted on request into a caller's DC (CM_PAINTSKINCLIENT, and CN_PAINTSKINFRAME with
// its LParam 16802), each answered with its number; and the question whether the frame is the
// skin's (CM_SKINFORMQUERY).
TEST(SkinFormPaint, TheFrameIsPaintedIntoADCOnRequest)
{
    struct Case {
        const char* name;
        UINT msg;
        LPARAM lparam;
        LRESULT answer;  // 0: not the controller's, passed on
    };
    const Case cases[] = {
        {"CM_PAINTSKINCLIENT", CM_PAINTSKINCLIENT, 0, 12851},
        {"CN_PAINTSKINFRAME", CN_PAINTSKINFRAME, 16802, 16802},
        {"CN_PAINTSKINFRAME, another LParam", CN_PAINTSKINFRAME, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm form;
        form.SetBounds(0, 0, 300, 200);
        auto* sf = new TspSkinForm(&form);
        TspSkinData* sd = FrameStore(&form);
        auto request = [&](bool withDC, LRESULT answer) {
            TBitmap b(form.Width(), form.Height());
            b.Image().fill(0xffff00ff);
            const LRESULT r = form.Perform(c.msg, withDC ? WPARAM(b.Canvas()->Handle()) : 0, c.lparam);
            EXPECT_EQ(r, answer);
            return b.Image().convertToFormat(QImage::Format_RGB32);
        };
        const bool paints = c.answer != 0;
        // The built-in frame: its caption stripes.
        QImage img = request(true, c.answer);
        EXPECT_EQ(stripeRows(img, 150, 3, 22) == 14, paints);
        EXPECT_EQ(img.pixel(150, 100), 0xffff00ff);  // never the client
        // The skin's frame.
        sf->SetSkinData(sd);
        img = request(true, c.answer);
        EXPECT_EQ(img.pixel(150, 5) == (kTop | 0xff000000), paints);
        EXPECT_EQ(img.pixel(150, 195) == (kBottom | 0xff000000), paints);
        EXPECT_EQ(img.pixel(150, 100), 0xffff00ff);
        // Without a DC nothing is painted, and the answer is the same.
        (void)request(false, c.answer);
        // While the store loads another skin (empty between its two messages) neither its frame
        // nor the built-in one is painted; after the change the skin's again.
        sd->Empty = true;
        form.Perform(WM_SKINCHANGING, WPARAM(sd), 0);
        img = request(true, c.answer);
        EXPECT_EQ(img.pixel(150, 5), 0xffff00ff);
        EXPECT_EQ(stripeRows(img, 150, 3, 22), 0);
        sd->Empty = false;
        form.Perform(WM_SKINCHANGED, WPARAM(sd), 0);
        img = request(true, c.answer);
        EXPECT_EQ(img.pixel(150, 5) == (kTop | 0xff000000), paints);
        // A form without a border has no frame to paint.
        form.SetBorderStyle(bsNone);
        img = request(true, c.answer);
        EXPECT_EQ(img.pixel(150, 5), 0xffff00ff);
        form.SetBorderStyle(bsSizeable);
        // A skin painted into the client area has no frame to paint into a DC.
        sf->SetSupportNCArea(false);
        img = request(true, c.answer);
        EXPECT_EQ(img.pixel(150, 5), 0xffff00ff);
        // A form left to the window manager does not take the request at all.
        sf->SetSupportNCArea(true);
        sf->SetSkinnableForm(false);
        img = request(true, 0);
        EXPECT_EQ(img.pixel(150, 5), 0xffff00ff);
    }
}

TEST(SkinFormPaint, TheFormSaysWhoseFrameItHas)
{
    TForm form;
    form.SetBounds(0, 0, 300, 200);
    auto* sf = new TspSkinForm(&form);
    EXPECT_EQ(form.Perform(CM_SKINFORMQUERY, 0, 0), 12853);
    sf->SetSkinnableForm(false);
    EXPECT_EQ(form.Perform(CM_SKINFORMQUERY, 0, 0), 12852);
    sf->SetSkinnableForm(true);
    EXPECT_EQ(form.Perform(CM_SKINFORMQUERY, 0, 0), 12853);
    // Another form answers nothing.
    TForm plain;
    EXPECT_EQ(plain.Perform(CM_SKINFORMQUERY, 0, 0), 0);
}

// The built-in frame writes its caption in DefCaptionFont while the form is active and in
// DefInActiveCaptionFont while not; an OnCaptionPaint handler takes the caption's room instead.
TEST(SkinFormPaint, CaptionFontsAndThePaintEvent)
{
    TForm form;
    form.SetBounds(0, 0, 300, 120);
    form.SetCaption("Wx Wx");
    auto* sf = new TspSkinForm(&form);
    sf->DefCaptionFont()->SetColor(clRed);
    sf->DefInActiveCaptionFont()->SetColor(clBlue);
    TRect cap;
    sf->GetDefCaptionRect(cap);
    const QRect room(cap.Left, 3, cap.Right - cap.Left, 19);
    const struct {
        const char* what;
        WPARAM active;
        QRgb text, other;
    } cases[] = {
        {"active", 1, sys(clRed), sys(clBlue)},
        {"inactive", 0, sys(clBlue), sys(clRed)},
    };
    for (const auto& c : cases) {
        form.Perform(WM_NCACTIVATE, c.active, 0);
        const QImage img = frameImage(sf, form);
        EXPECT_FALSE(boxOf(img, room, c.text).isEmpty()) << c.what;
        EXPECT_TRUE(boxOf(img, room, c.other).isEmpty()) << c.what;
    }
    // The handler paints the caption's room; the controller writes no text of its own.
    QList<bool> actives;
    TRect given;
    sf->OnCaptionPaint = [&](TCanvas* C, TRect R, bool AActive) {
        actives << AActive;
        given = R;
        C->Brush()->SetColor(clLime);
        C->FillRect(R);
    };
    for (const auto& c : cases) {
        form.Perform(WM_NCACTIVATE, c.active, 0);
        const QImage img = frameImage(sf, form);
        EXPECT_TRUE(boxOf(img, room, c.text).isEmpty()) << c.what;
        // The canvas is the caption strip inside the frame's three pixels.
        const QRect lime = boxOf(img, img.rect(), sys(clLime));
        EXPECT_EQ(lime, QRect(given.Left + 3, given.Top + 3, given.Right - given.Left, given.Bottom - given.Top)) << c.what;
        EXPECT_GT(lime.width(), 100) << c.what;
    }
    EXPECT_EQ(actives, (QList<bool>{true, false}));
}

// With ShowIcon the built-in frame's system-menu button shows the form's icon at the small icon
// size, or the application's when the form has none; without it, the button's own glyph.
TEST(SkinFormPaint, TheSystemMenuButtonShowsTheIcon)
{
    QImage lime(40, 40, QImage::Format_ARGB32), teal(40, 40, QImage::Format_ARGB32);
    lime.fill(0xff00ff00);
    teal.fill(0xff008080);
    Application->Icon()->SetImage(teal);
    const struct {
        const char* what;
        bool formIcon, showIcon;
        QRgb expected;
    } cases[] = {
        {"the form's icon", true, true, 0xff00ff00},
        {"the application's icon", false, true, 0xff008080},
        {"no icon shown", true, false, 0},
    };
    for (const auto& c : cases) {
        TForm form;
        form.SetBounds(0, 0, 300, 200);
        if (c.formIcon)
            form.Icon()->SetImage(lime);
        auto* sf = new TspSkinForm(&form);
        sf->SetShowIcon(c.showIcon);
        const QImage img = frameImage(sf, form);
        TspActiveSkinObject* sys = nullptr;
        for (TspActiveSkinObject* o : sf->ObjectList)
            if (o->IDName == QLatin1String("sysmenubutton"))
                sys = o;
        ASSERT_TRUE(sys) << c.what;
        const TRect r = sys->ObjectRect;
        const QRect area(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
        for (QRgb colour : {QRgb(0xff00ff00), QRgb(0xff008080)}) {
            const QRect box = boxOf(img, area, colour);
            if (colour == c.expected) {
                const TPoint size = sf->GetSmallIconSize();
                EXPECT_EQ(box.size(), QSize(size.X, size.Y)) << c.what;
            } else {
                EXPECT_TRUE(box.isEmpty()) << c.what;
            }
        }
    }
    Application->Icon()->SetImage(QImage());
}

// The skin's inactive effect, each of the six, goes over the border images of an inactive window
// as the effect routine with its own strength would give it: the top band (with the caption's
// text and the close button drawn in) equals the band painted without the effect and then put
// through the routine; the noise, being random, only differs from it.
TEST(SkinFormPaint, EachInactiveEffectIsItsRoutineOverTheBorderImages)
{
    const struct {
        TspInActiveEffect effect;
        std::function<void(TspEffectBmp&)> routine;  // null: random, only a change is seen
    } cases[] = {
        {ieBrightness, [](TspEffectBmp& e) { e.ChangeBrightness(0.5); }},
        {ieDarkness, [](TspEffectBmp& e) { e.ChangeDarkness(0.3); }},
        {ieGrayScale, [](TspEffectBmp& e) { e.GrayScale(); }},
        {ieNoise, nullptr},
        {ieSplitBlur, [](TspEffectBmp& e) { e.SplitBlur(1); }},
        {ieInvert, [](TspEffectBmp& e) { e.Invert(); }},
    };
    TForm form;
    form.SetBounds(0, 0, 300, 200);
    form.SetCaption(QStringLiteral("Hi there"));
    auto* sd = MenuFrameStore(&form);
    auto* sf = new TspSkinForm(&form);
    sf->SetSkinData(sd);
    form.Perform(WM_NCACTIVATE, 0, 0);
    ASSERT_FALSE(sf->GetFormActive());
    sd->AutoRenderingInActiveImage = false;
    const QImage whole = frameImage(sf, form);
    const int top = sf->NewClRect.Top;  // laid out by the paint
    ASSERT_GT(top, 0);
    const QImage plain = whole.copy(0, 0, 300, top);
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.effect));
        sd->AutoRenderingInActiveImage = true;
        sd->InActiveEffect = c.effect;
        const QImage band = frameImage(sf, form).copy(0, 0, 300, top);
        if (!c.routine) {
            EXPECT_NE(band, plain);
            continue;
        }
        TBitmap source;
        source.SetImage(plain);
        TspEffectBmp e(&source);
        c.routine(e);
        TBitmap want(300, top);
        e.Draw(want.Canvas()->Handle(), 0, 0);
        EXPECT_EQ(band, want.Image().convertToFormat(QImage::Format_RGB32));
        EXPECT_NE(band, plain);
    }
}
