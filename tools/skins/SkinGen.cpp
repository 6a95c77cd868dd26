/*
 * Paints the pictures of a colour theme and fills a TspSkinData with the records that point into
 * them. BuildSkin() runs a Builder once: each part method takes rectangles from one shared Sheet,
 * paints the looks there, stores the places in its records and reports the text colours with their
 * backgrounds to the ContrastCheck. The frame, its mask, the popup, the hint and the glow are
 * pictures of their own. The order in Run() matters: the popup, hint and glow pictures get their
 * list positions from the order they are appended in, and the sheet and the contrast summary can
 * be finished only after every part has run.
 */
#include "tools/skins/SkinGen.h"
#include "Components/skin/SkinData.h"
#include "Components/skin/core/spSkinRecords.h"
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace skingen {

// ---------------------------------------------------------------------------------------------
// Themes
namespace {
// Takes "#rrggbb". A string QColor can't read gives an invalid colour, which gradientBox() takes
// as "no outline" and layeredBorder() as "no glow", so a typing error here shows up as a missing
// part and not as an error.
QColor c(const char* Hex) { return QColor(QLatin1String(Hex)); }

// Glow is not set here, and layeredBorder() leaves the glow out for a theme whose Glow is not a
// valid colour. The text colours are chosen together with the fills under them: changing one of a
// pair changes the ratios the ContrastCheck reports.
Theme defaultTheme()
{
    Theme t;
    t.Name = QStringLiteral("Default");
    t.FrameSkinned = true;
    t.Comment = QStringLiteral("Light, blue caption, rounded frame");
    t.Radius = 4;
    t.Face = c("#eef1f5"); t.FaceText = c("#1e2630"); t.Border = c("#9aa7b6");
    t.Light = c("#ffffff"); t.Shadow = c("#8a97a8");
    t.CaptionTop = c("#3f77b3"); t.CaptionBottom = c("#2c5a8e"); t.CaptionAccent = c("#8cc2ff");
    t.CaptionText = c("#ffffff"); t.CaptionInactiveAccent = c("#5f7189"); t.CaptionInactiveText = c("#e8eef6");
    t.FrameBorder = c("#2c5a8e"); t.FrameInactiveBorder = c("#6f7f93");
    t.ButtonTop = c("#ffffff"); t.ButtonBottom = c("#e1e7ee"); t.ButtonText = c("#1e2630");
    t.HotTop = c("#eef6ff"); t.HotBottom = c("#cfe3f8"); t.HotBorder = c("#3f7fc4");
    t.DownTop = c("#a9c8ea"); t.DownBottom = c("#c4daf2"); t.DownBorder = c("#2c5a8e"); t.DownText = c("#10243a");
    t.DisabledFace = c("#f0f2f4"); t.DisabledText = c("#666b72");
    t.Field = c("#ffffff"); t.FieldText = c("#1e2630"); t.FocusBorder = c("#3f7fc4");
    t.Selection = c("#2f6aa8"); t.SelectionText = c("#ffffff"); t.Hover = c("#dbe9f8"); t.HoverText = c("#1e2630");
    t.MenuFace = c("#ffffff"); t.MenuText = c("#1e2630");
    t.Plate = c("#d5e1ee"); t.PlateText = c("#1b3552");
    t.HintFace = c("#fffbe6"); t.HintText = c("#2b2a27");
    t.Track = c("#dfe5ec"); t.Thumb = c("#b3c0cf"); t.ThumbHot = c("#8ea4be"); t.Progress = c("#3f8f5a");
    t.Link = c("#1f5fa6");
    t.CloseHot = c("#d9473f"); t.CloseDown = c("#a9302a");
    return t;
}

// The one theme of the three that sets Glow, so the one that gets the two extra glow pictures.
// Light and Shadow are relative to the dark Face here: Light is a lighter slate, not white, since
// bevels, the tab page and the menu bar mix it into the face.
Theme midnightTheme()
{
    Theme t;
    t.Name = QStringLiteral("Midnight");
    t.FrameSkinned = true;
    t.Comment = QStringLiteral("Dark, slate caption, rounded frame");
    t.Radius = 3;
    t.Face = c("#262a31"); t.FaceText = c("#e6e9ef"); t.Border = c("#4a515c");
    t.Light = c("#3a414c"); t.Shadow = c("#15181c");
    t.CaptionTop = c("#1d2127"); t.CaptionBottom = c("#15181d"); t.CaptionAccent = c("#4f9be8");
    t.CaptionText = c("#eef1f6"); t.CaptionInactiveAccent = c("#3a414c"); t.CaptionInactiveText = c("#a9b0bb");
    t.FrameBorder = c("#101216"); t.FrameInactiveBorder = c("#2c3138");
    t.ButtonTop = c("#3c434e"); t.ButtonBottom = c("#313741"); t.ButtonText = c("#e6e9ef");
    t.HotTop = c("#46546a"); t.HotBottom = c("#3b475a"); t.HotBorder = c("#5b9be0");
    t.DownTop = c("#24558c"); t.DownBottom = c("#2a619d"); t.DownBorder = c("#5b9be0"); t.DownText = c("#ffffff");
    t.DisabledFace = c("#2c3037"); t.DisabledText = c("#9ea5b0");
    t.Field = c("#1a1d22"); t.FieldText = c("#e6e9ef"); t.FocusBorder = c("#5b9be0");
    t.Selection = c("#2d69ab"); t.SelectionText = c("#ffffff"); t.Hover = c("#34404f"); t.HoverText = c("#eef1f6");
    t.MenuFace = c("#2b3038"); t.MenuText = c("#e6e9ef");
    t.Plate = c("#343b46"); t.PlateText = c("#cfe3ff");
    t.HintFace = c("#323843"); t.HintText = c("#eef1f6");
    t.Track = c("#1f2329"); t.Thumb = c("#4a525e"); t.ThumbHot = c("#5e6877"); t.Progress = c("#3f9a62");
    t.Link = c("#8cc2ff");
    t.CloseHot = c("#c8413a"); t.CloseDown = c("#9a2f29");
    t.Glow = c("#4f9be8");
    return t;
}

// FrameSkinned is false, which in this code changes the file name only: Run() draws the frame,
// caption and caption buttons for this theme too, so their colours must be filled in all the same.
Theme paperTheme()
{
    Theme t;
    t.Name = QStringLiteral("Paper");
    t.FrameSkinned = false;
    t.Comment = QStringLiteral("Warm and flat, green accents; the window manager draws the frame");
    t.Radius = 2;
    t.Face = c("#f6f3ec"); t.FaceText = c("#2b2a27"); t.Border = c("#b5ac99");
    t.Light = c("#ffffff"); t.Shadow = c("#a39a86");
    t.CaptionTop = c("#4d6b55"); t.CaptionBottom = c("#3f5a47"); t.CaptionAccent = c("#a6d4b0");
    t.CaptionText = c("#ffffff"); t.CaptionInactiveAccent = c("#7a8a7e"); t.CaptionInactiveText = c("#e8eee9");
    t.FrameBorder = c("#3f5a47"); t.FrameInactiveBorder = c("#7d8a80");
    t.ButtonTop = c("#fffdf8"); t.ButtonBottom = c("#ece6da"); t.ButtonText = c("#2b2a27");
    t.HotTop = c("#f1f8f0"); t.HotBottom = c("#d8ecd9"); t.HotBorder = c("#3e8e4f");
    t.DownTop = c("#b3d8bb"); t.DownBottom = c("#c9e4ce"); t.DownBorder = c("#2e6b3c"); t.DownText = c("#16301c");
    t.DisabledFace = c("#f1eee8"); t.DisabledText = c("#6b675e");
    t.Field = c("#fffefb"); t.FieldText = c("#2b2a27"); t.FocusBorder = c("#3e8e4f");
    t.Selection = c("#2e7a45"); t.SelectionText = c("#ffffff"); t.Hover = c("#e2f0e3"); t.HoverText = c("#2b2a27");
    t.MenuFace = c("#fffefb"); t.MenuText = c("#2b2a27");
    t.Plate = c("#e4ddcd"); t.PlateText = c("#3a3426");
    t.HintFace = c("#fffbe6"); t.HintText = c("#2b2a27");
    t.Track = c("#e9e4d8"); t.Thumb = c("#c3b9a4"); t.ThumbHot = c("#a99e86"); t.Progress = c("#2e7a45");
    t.Link = c("#2b6b3a");
    t.CloseHot = c("#c8413a"); t.CloseDown = c("#9a2f29");
    return t;
}
}  // namespace

// These must be the same strings as the Name set in the theme functions, since ThemeByName()
// compares with those. A new theme needs its function, an entry here and an entry in the list
// there.
QStringList ThemeNames() { return {QStringLiteral("Default"), QStringLiteral("Midnight"), QStringLiteral("Paper")}; }

// Builds the themes anew at each call and copies the one whose name is equal, upper and lower case
// included. When none fits it returns false and leaves *Out as it was.
bool ThemeByName(const QString& Name, Theme* Out)
{
    for (const Theme& t : {defaultTheme(), midnightTheme(), paperTheme()})
        if (t.Name == Name) {
            *Out = t;
            return true;
        }
    return false;
}

// The frame choice shows in the ending: "Default.skn" and "Midnight.skn", but "Paper.nsf.skn".
QString SkinFileName(const Theme& T)
{
    return T.Name + (T.FrameSkinned ? QStringLiteral(".skn") : QStringLiteral(".nsf.skn"));
}

// ---------------------------------------------------------------------------------------------
// Drawing
namespace {

// TColor holds red in the lowest byte and blue in the third, the reverse of the "#rrggbb"
// notation: #3f77b3 becomes 0xb3773f.
TColor tc(const QColor& C) { return TColor(C.red() | (C.green() << 8) | (C.blue() << 16)); }
// A TRect ends one past the last pixel, while QRect::right() and bottom() name the last pixel
// itself, hence the sums. The first 80 x 25 picture of a row at the top gives (0, 0, 80, 25), not
// (0, 0, 79, 24).
TRect tr(const QRect& R) { return Rect(R.x(), R.y(), R.x() + R.width(), R.y() + R.height()); }

// Goes from A at K = 0 to B at K = 1, channel by channel, so mix(x, white, 0.25) is x moved a
// quarter of the way to white. K must stay within 0 to 1, as QColor accepts no float channels
// outside that range here. The alpha of A and B is dropped: the result is opaque.
QColor mix(const QColor& A, const QColor& B, double K)
{
    return QColor::fromRgbF(float(A.redF() * (1 - K) + B.redF() * K), float(A.greenF() * (1 - K) + B.greenF() * K),
                            float(A.blueF() * (1 - K) + B.blueF() * K));
}

// Pictures are packed row by row into one sheet of fixed width, in the order they are asked for,
// so the same theme always gives the same sheet.
class Sheet {
public:
    // The image starts with 4096 rows to draw in, and Finished() cuts off what was not used.
    // Take() never enlarges it, so all rows together must fit. The background shows in the gaps
    // and around rounded corners, which is why Builder passes the face colour.
    explicit Sheet(const QColor& Background) : FImage(kWidth, 4096, QImage::Format_RGB32)
    {
        FImage.fill(Background);
    }
    // Hands out the next free place; it moves the cursor only and paints nothing, so it may be
    // called while a painter is open on the sheet. W must not exceed 512. Example: 22 x 18 pieces
    // start at x = 0, 24 and so on to 480; the 22nd would need 504 + 22 = 526 columns, so it goes
    // to x = 0, y = 18 + 2 = 20.
    QRect Take(int W, int H)
    {
        if (FX + W > kWidth) {
            FX = 0;
            FY += FRowH + kGap;
            FRowH = 0;
        }
        const QRect r(FX, FY, W, H);
        FX += W + kGap;
        // The tallest picture decides where the next row starts, so pictures of different heights
        // can share a row without overlapping the one below.
        FRowH = std::max(FRowH, H);
        return r;
    }
    // Painters draw straight into this image. Qt lets one painter at a time work on an image, so a
    // method must close its own painter before it calls another that opens one; the bare blocks in
    // the Builder methods are there for that.
    QImage& Image() { return FImage; }
    // The full width, but only the rows in use: the last row's top plus its tallest picture,
    // without a gap after it.
    QImage Finished() const { return FImage.copy(0, 0, kWidth, FY + FRowH); }
    // Reads a pixel back after painting, so the contrast check sees the colour that was really
    // drawn, with its gradient and not just the theme's value.
    QColor At(int X, int Y) const { return QColor(FImage.pixel(X, Y)); }

private:
    static constexpr int kWidth = 512, kGap = 2;
    QImage FImage;
    int FX = 0, FY = 0, FRowH = 0;
};

// Fills R from Top to Bottom down its height and outlines it with Border; an invalid Border,
// QColor(), means no outline. The pen and brush of P stay changed afterwards, so a caller that
// goes on drawing by itself must set its own. The area outside the rounded corners is not touched:
// what was painted there before stays visible and is blended into the soft edge.
void gradientBox(QPainter& P, const QRectF& R, double Radius, const QColor& Top, const QColor& Bottom,
                 const QColor& Border)
{
    QLinearGradient g(R.topLeft(), R.bottomLeft());
    g.setColorAt(0, Top);
    g.setColorAt(1, Bottom);
    P.setPen(Border.isValid() ? QPen(Border, 1) : Qt::NoPen);
    P.setBrush(g);
    // A 1-pixel pen is centred on its path. Half a pixel inwards it covers the outermost pixel row
    // exactly; on the edge itself it would be smeared over two rows, one of them outside the
    // picture's place on the sheet.
    const QRectF inner = Border.isValid() ? R.adjusted(0.5, 0.5, -0.5, -0.5) : R;
    if (Radius > 0)
        P.drawRoundedRect(inner, Radius, Radius);
    else
        P.drawRect(inner);
}

// The signs for buttons, marks and menus. The switch in glyph() has no default branch, so a value
// without a case there draws nothing.
enum class Glyph { Close, Minimise, Maximise, Restore, RollUp, RollDown, SysMenu, Up, Down, Left, Right, Check, Dot,
                   Dash, Dots };

// Glyphs are drawn by path, centred in R.
void glyph(QPainter& P, const QRectF& R, Glyph G, const QColor& Colour)
{
    // Pen, brush and smoothing are changed below, so the caller's settings are put aside here and
    // given back at the end. Callers draw several glyphs and boxes with one painter.
    P.save();
    P.setRenderHint(QPainter::Antialiasing, true);
    // All offsets below are pixels from this point, so a glyph keeps its size however large R is.
    // R is a QRectF on purpose: for a 22 x 18 place at the origin the centre is (11, 9), while
    // QRect::center() would round to (10, 8) and push the glyph off the middle.
    const QPointF m = R.center();
    QPen pen(Colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    P.setPen(pen);
    P.setBrush(Qt::NoBrush);
    // A filled triangle without an outline, since the 1.6-pixel pen would make it thicker and
    // blunt its points. It sets the painter's pen and brush itself, which the restore at the end
    // undoes.
    auto tri = [&](QPointF a, QPointF b, QPointF c2) {
        QPainterPath path;
        path.moveTo(a);
        path.lineTo(b);
        path.lineTo(c2);
        path.closeSubpath();
        P.setPen(Qt::NoPen);
        P.setBrush(Colour);
        P.drawPath(path);
    };
    switch (G) {
    case Glyph::Close:
        P.drawLine(m + QPointF(-3.5, -3.5), m + QPointF(3.5, 3.5));
        P.drawLine(m + QPointF(-3.5, 3.5), m + QPointF(3.5, -3.5));
        break;
    case Glyph::Minimise:
        P.drawLine(m + QPointF(-4, 3.5), m + QPointF(4, 3.5));
        break;
    case Glyph::Maximise:
        P.drawRect(QRectF(m + QPointF(-4, -4), QSizeF(8, 8)));
        P.drawLine(m + QPointF(-4, -3), m + QPointF(4, -3));
        break;
    // Two overlapping windows. The front one is the rectangle from (-4.5, -1.5) to (2, 4.5); the
    // back one is an open line that starts and ends on the front one's edges, so the part hidden
    // behind it is never drawn.
    case Glyph::Restore:
        P.drawRect(QRectF(m + QPointF(-4.5, -1.5), QSizeF(6.5, 6)));
        P.drawPolyline(QPolygonF({m + QPointF(-2, -1.5), m + QPointF(-2, -4.5), m + QPointF(4.5, -4.5),
                                  m + QPointF(4.5, 1.5), m + QPointF(2, 1.5)}));
        break;
    case Glyph::RollUp:
        P.drawPolyline(QPolygonF({m + QPointF(-4, 2), m + QPointF(0, -2), m + QPointF(4, 2)}));
        P.drawLine(m + QPointF(-4, -4.5), m + QPointF(4, -4.5));
        break;
    case Glyph::RollDown:
        P.drawPolyline(QPolygonF({m + QPointF(-4, -2), m + QPointF(0, 2), m + QPointF(4, -2)}));
        P.drawLine(m + QPointF(-4, 4.5), m + QPointF(4, 4.5));
        break;
    case Glyph::SysMenu: {
        // A small disc with a note: the program's mark.
        P.setPen(Qt::NoPen);
        P.setBrush(Colour);
        P.drawEllipse(QRectF(m + QPointF(-5.5, 1), QSizeF(6, 4.6)));
        P.drawRect(QRectF(m + QPointF(-0.5, -6), QSizeF(1.6, 9.5)));
        // The note's flag: one curve runs out from the top of the stem and down, the second comes
        // back a little lower, and the area between them is filled.
        QPainterPath flag;
        flag.moveTo(m + QPointF(1, -6));
        flag.cubicTo(m + QPointF(4, -5), m + QPointF(6, -3), m + QPointF(4.5, 0));
        flag.cubicTo(m + QPointF(4.5, -2.5), m + QPointF(3, -3.5), m + QPointF(1, -3.5));
        flag.closeSubpath();
        P.drawPath(flag);
        break;
    }
    case Glyph::Up: tri(m + QPointF(-4, 2), m + QPointF(4, 2), m + QPointF(0, -2.5)); break;
    case Glyph::Down: tri(m + QPointF(-4, -2), m + QPointF(4, -2), m + QPointF(0, 2.5)); break;
    case Glyph::Left: tri(m + QPointF(2, -4), m + QPointF(2, 4), m + QPointF(-2.5, 0)); break;
    case Glyph::Right: tri(m + QPointF(-2, -4), m + QPointF(-2, 4), m + QPointF(2.5, 0)); break;
    case Glyph::Check:
        P.setPen(QPen(Colour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        P.drawPolyline(QPolygonF({m + QPointF(-3.5, 0), m + QPointF(-1, 2.8), m + QPointF(3.8, -3)}));
        break;
    case Glyph::Dot:
        P.setPen(Qt::NoPen);
        P.setBrush(Colour);
        P.drawEllipse(m, 3, 3);
        break;
    case Glyph::Dash:
        P.setPen(QPen(Colour, 2.0, Qt::SolidLine, Qt::RoundCap));
        P.drawLine(m + QPointF(-3.5, 0), m + QPointF(3.5, 0));
        break;
    case Glyph::Dots:
        P.setPen(Qt::NoPen);
        P.setBrush(Colour);
        // Three dots at -4, 0 and 4, set 1.5 pixels below the middle, where the dots of an
        // ellipsis are expected.
        for (int i = -1; i <= 1; ++i)
            P.drawEllipse(m + QPointF(i * 4.0, 1.5), 1.2, 1.2);
        break;
    }
    P.restore();
}

// The nine-slice geometry of a control record: corners of C pixels (K unless given), the client
// K pixels inside the edges. A rounded picture needs corners that hold the whole curve with its
// soft edge: the middle parts are repeated along the control, and a curve pixel in them would
// come back as a seam at every repeat.
template <class R>
void slices(R* Rec, int W, int H, int K, int C = -1)
{
    if (C < 0)
        C = K;
    // Right and bottom points are measured from the far edges, so W and H must be the size of the
    // picture itself. For a 64 x 22 field with K = 3 and C = 6 the corners meet the middle at (6,
    // 6) and (58, 16), and the client is (3, 3, 61, 19). W and H must be more than twice C, or no
    // middle is left to repeat.
    Rec->LTPoint = Point(C, C);
    Rec->RTPoint = Point(W - C, C);
    Rec->LBPoint = Point(C, H - C);
    Rec->RBPoint = Point(W - C, H - C);
    Rec->ClRect = Rect(K, K, W - K, H - K);
}

// Frame picture geometry (shared by every skin).
constexpr int kFrameW = 500, kFrameH = 140, kCaptionH = 30, kBorder = 4, kFrameRadius = 8;
// Rows 6 to 23 of the 30 caption rows: the buttons have 6 rows of caption above and below them.
// captionPiece() uses the same numbers to copy the gradient behind a button, so the two can't
// drift apart.
constexpr int kCapButtonW = 22, kCapButtonH = 18, kCapButtonTop = 6;
// The caption text's place ends here, in the frame's middle part, so it keeps its width at any
// window width; the frame's main menu begins after it. A press on the caption moves the window:
// over the menu no menu would open.
constexpr int kCaptionTextRight = 200;

// ---------------------------------------------------------------------------------------------
class Builder {
public:
    // Keeps a reference to the theme and pointers to the store and the check, so all three must
    // outlive the Builder. The sheet starts in the face colour, on which most controls stand.
    Builder(const Theme& T, TspSkinData* S, ContrastCheck* C) : t(T), sd(S), check(C), sheet(T.Face) {}
    void Run();

private:
    const Theme& t;
    TspSkinData* sd;
    ContrastCheck* check;
    Sheet sheet;

    // The colour under the middle of a sheet rectangle (what a text there is drawn on).
    QColor under(const QRect& R) const { return sheet.At(R.center().x(), R.center().y()); }
    // Records a pair and judges nothing: a pair with too little contrast does not stop the build
    // but turns up later in the check's Failures(). Bg has to be the colour really under the text,
    // read back with under() or known from a flat fill.
    void text(const QString& Where, const QColor& Text, const QColor& Bg) { check->Add(Where, Text, Bg); }
    template <class R>
    void font(R* Rec, const QColor& Colour)
    {
        // The common font of the control records. It overwrites name, height and colour, so a
        // record that wants something else, such as the list view, must set it after this call.
        Rec->FontName = QStringLiteral("Arial");
        Rec->FontHeight = 14;
        Rec->FontColor = tc(Colour);
    }
    // Makes a record and hands it to the store's list. Picture index 0 is the sheet, though the
    // sheet joins the picture list only at the end of Run(). Records that take no picture here,
    // such as the bevel and the list view, are made with new and appended by hand. Other records
    // refer to a control by Name, so a name must be spelt the same in both places.
    template <class R>
    R* control(const char* Name)
    {
        auto* r = new R(QString::fromLatin1(Name));
        r->PictureIndex = 0;
        sd->CtrlList.append(r);
        return r;
    }
    // The counterpart of control() for the window's own parts: caption, caption buttons and menu
    // items. It too points at the sheet; the caption records set the index to -1 afterwards.
    template <class R>
    R* object(const char* Name)
    {
        auto* r = new R(QString::fromLatin1(Name));
        r->ActivePictureIndex = 0;
        sd->ObjectList.append(r);
        return r;
    }

    // The four looks of a push-button-like part at W x H.
    struct States {
        // Places on the sheet, filled by buttonStates(). Focused stays an empty rectangle unless
        // the focused look was asked for, so it may be used only after testing the same flag.
        QRect Normal, Hot, Down, Disabled, Focused;
    };
    States buttonStates(int W, int H, double Radius, bool Focus);
    void buttonLike(const char* Name, int W, int H, bool Focus);
    QRect field(int W, int H, bool Focused, bool Disabled = false);
    // The corner size that holds a field's rounded corner (both rings of the focused look).
    int fieldCorner() const { return t.Radius + 2; }
    QRect mark(bool Radio, int Kind, bool Hot, bool Disabled);
    QRect captionPiece(int W, int H, int FrameTop, bool Active);

    void frame();
    void captionButtons();
    void buttons();
    void checkRadio();
    void panels();
    void labels();
    void edits();
    void combo();
    void upDowns();
    void lists();
    void scrollBars();
    void gauges();
    void splitters();
    void tabs();
    void menus();
    void menuBar();
    void hint();
    void layeredBorder();
    void colours();
};

// Names the skin, lets every part paint and register itself, then adds the finished sheet. Records
// are appended and nothing is cleared first, so the store is expected to be fresh and one Builder
// does one run.
void Builder::Run()
{
    sd->SkinName = t.Name;
    sd->SkinAuthor = QStringLiteral("Quillory");
    sd->AuthorURL = QString();
    sd->AuthorEmail = QString();
    // The names stand in the order of the final picture list: sheet 0, popup 1, hint 2. The glow's
    // two names are added by layeredBorder() after these.
    sd->FActivePicturesNames->Add(QStringLiteral("controls.bmp"));
    sd->FActivePicturesNames->Add(QStringLiteral("popup.bmp"));
    sd->FActivePicturesNames->Add(QStringLiteral("hint.bmp"));
    frame();
    captionButtons();
    buttons();
    checkRadio();
    panels();
    labels();
    edits();
    combo();
    upDowns();
    lists();
    scrollBars();
    gauges();
    splitters();
    tabs();
    menus();
    menuBar();
    hint();
    layeredBorder();
    colours();
    // Only now is the sheet complete, as each part above may have taken more places on it.
    auto* controls = new TBitmap;
    controls->SetPixelFormat(pf24bit);
    controls->SetImage(sheet.Finished());
    // Put in front, this moves the pictures appended before it up by one: popup from 0 to 1, hint
    // from 1 to 2, and the glow pair, where there is one, from 2 and 3 to 3 and 4. The indexes
    // written into the records count on it.
    sd->FActivePictures.insert(0, controls);
    // The summary must come after all parts, or pairs added later would be missing from the number
    // and from the lowest ratio.
    sd->SkinComments = t.Comment + QStringLiteral(". ") + check->Summary();
    sd->Empty = false;
}

// Paints the looks side by side on the sheet, all of the same size, as a record swaps one for
// another in place. The focused look is made only on request. The painter is gone when this
// returns, so a caller can open its own and add glyphs on top.
Builder::States Builder::buttonStates(int W, int H, double Radius, bool Focus)
{
    States s;
    QPainter p(&sheet.Image());
    p.setRenderHint(QPainter::Antialiasing, true);
    s.Normal = sheet.Take(W, H);
    gradientBox(p, s.Normal, Radius, t.ButtonTop, t.ButtonBottom, t.Border);
    s.Hot = sheet.Take(W, H);
    gradientBox(p, s.Hot, Radius, t.HotTop, t.HotBottom, t.HotBorder);
    s.Down = sheet.Take(W, H);
    gradientBox(p, s.Down, Radius, t.DownTop, t.DownBottom, t.DownBorder);
    s.Disabled = sheet.Take(W, H);
    gradientBox(p, s.Disabled, Radius, t.DisabledFace, t.DisabledFace, mix(t.Border, t.DisabledFace, 0.5));
    if (Focus) {
        // The normal look with the focus colour as its outline and a second, paler ring directly
        // inside it.
        s.Focused = sheet.Take(W, H);
        gradientBox(p, s.Focused, Radius, t.ButtonTop, t.ButtonBottom, t.FocusBorder);
        p.setPen(QPen(mix(t.FocusBorder, t.ButtonTop, 0.55), 1));
        p.setBrush(Qt::NoBrush);
        // An inset of 1.5 puts the 1-pixel ring on the second pixel from the edge, right beside
        // the outline; the radius is one smaller so that both curves run parallel.
        p.drawRoundedRect(QRectF(s.Focused).adjusted(1.5, 1.5, -1.5, -1.5), Radius - 1, Radius - 1);
    }
    return s;
}

// Makes the complete record of one button kind: looks, slices, fonts and contrast pairs. Focus
// decides together on the fifth picture, the wider client area, the ShowFocus flag and the extra
// pair, so these never disagree.
void Builder::buttonLike(const char* Name, int W, int H, bool Focus)
{
    // Corner size: the curve plus two pixels for the soft edge and the focus ring, which makes 6,
    // 5 and 4 pixels for the Default, Midnight and Paper radii.
    const int k = t.Radius + 2;
    const States s = buttonStates(W, H, t.Radius, Focus);
    auto* r = control<TspDataSkinButtonControl>(Name);
    r->SkinRect = tr(s.Normal);
    r->ActiveSkinRect = tr(s.Hot);
    r->DownSkinRect = tr(s.Down);
    r->DisabledSkinRect = tr(s.Disabled);
    if (Focus)
        r->FocusedSkinRect = tr(s.Focused);
    // For the 80 x 25 button at radius 4 this leaves a client of only 13 rows, from 6 to 19; a
    // button that can have the focus gets 19 rows, from 3 to 22, just below. The override has to
    // come after this call, which sets ClRect too.
    slices(r, W, H, k);
    // The text and the dotted focus rectangle around it take all but the border and the focus
    // ring inside it: with the corners' inset a 25-pixel button left the rectangle on the letters.
    if (Focus)
        r->ClRect = Rect(3, 3, W - 3, H - 3);
    r->StretchEffect = true;
    font(r, t.ButtonText);
    r->ActiveFontColor = tc(t.ButtonText);
    r->DownFontColor = tc(t.DownText);
    r->DisabledFontColor = tc(t.DisabledText);
    r->ShowFocus = Focus;
    const QString n = QString::fromLatin1(Name);
    // Every look is measured at the middle of its picture, where the text stands, so the halfway
    // colour of the gradient counts and not its lighter or darker end. Disabled text is checked
    // like the rest.
    text(n, t.ButtonText, under(s.Normal));
    text(n + QStringLiteral(" hot"), t.ButtonText, under(s.Hot));
    text(n + QStringLiteral(" pressed"), t.DownText, under(s.Down));
    text(n + QStringLiteral(" disabled"), t.DisabledText, under(s.Disabled));
    if (Focus)
        text(n + QStringLiteral(" focused"), t.ButtonText, under(s.Focused));
}

// Only the plain push button can show the focus. The smallest size, 17 x 17, leaves a 5-pixel
// middle between two 6-pixel corners at the Default radius; a larger radius or a smaller button
// must still leave a middle to repeat.
void Builder::buttons()
{
    buttonLike("button", 80, 25, true);
    buttonLike("toolbutton", 24, 24, false);
    buttonLike("bigtoolbutton", 40, 40, false);
    buttonLike("resizebutton", 20, 20, false);
    buttonLike("resizetoolbutton", 20, 20, false);
    buttonLike("menuitembutton", 20, 20, false);
    buttonLike("toolmenubutton", 24, 24, false);
    buttonLike("editbutton", 17, 17, false);
    buttonLike("combobutton", 17, 17, false);
}

// Frame rows FrameTop .. FrameTop + H of the caption band, as a W-wide piece: what lies under a
// caption button or a frame menu item.
QRect Builder::captionPiece(int W, int H, int FrameTop, bool Active)
{
    // The place is taken before the painter opens, and the painter closes on return, so the caller
    // can draw its button over the piece.
    const QRect r = sheet.Take(W, H);
    QPainter p(&sheet.Image());
    for (int y = 0; y < H; ++y) {
        const int fy = FrameTop + y;
        // The row is counted in the frame and not in the piece, so the gradient goes on without a
        // step where the piece is laid over the caption: the first row of a button is 6 / 29 of
        // the way down. The gradient is the same for active and inactive windows; Active makes a
        // difference in the accent rows 0 and 1 only.
        QColor col = mix(t.CaptionTop, t.CaptionBottom, double(fy) / (kCaptionH - 1));
        if (fy < 2)
            col = Active ? t.CaptionAccent : t.CaptionInactiveAccent;
        p.fillRect(r.x(), r.y() + y, W, 1, col);
    }
    return r;
}

// Draws the window frame twice, active and inactive, with the mask for its shape, then describes
// it: the points and rectangles below are in the coordinates of this 500 x 140 picture. None of it
// goes on the sheet. The caption records come last, since they are built from CaptionRect and
// ButtonsRect.
void Builder::frame()
{
    auto draw = [&](bool Active) {
        QImage img(kFrameW, kFrameH, QImage::Format_RGB32);
        img.fill(t.Face);
        QPainter p(&img);
        const QColor border = Active ? t.FrameBorder : t.FrameInactiveBorder;
        // Painted from back to front: the border colour over everything, the caption rows over
        // that, then the accent on the top two rows. A different order would hide the accent or
        // the caption.
        p.fillRect(0, 0, kFrameW, kFrameH, border);
        for (int y = 0; y < kCaptionH; ++y)
            p.fillRect(0, y, kFrameW, 1, mix(t.CaptionTop, t.CaptionBottom, double(y) / (kCaptionH - 1)));
        p.fillRect(0, 0, kFrameW, 2, Active ? t.CaptionAccent : t.CaptionInactiveAccent);
        // Sides and bottom: the border with a light inner line next to the client.
        p.fillRect(kBorder - 1, kCaptionH, 1, kFrameH - kCaptionH - kBorder, mix(border, t.Face, 0.5));
        // The client covers x = 4 to 495 and y = 30 to 135. The light lines lie at x = 3, x = 496
        // and y = 136, so they belong to the 4-pixel border and touch the client without taking a
        // pixel from it.
        p.fillRect(kFrameW - kBorder, kCaptionH, 1, kFrameH - kCaptionH - kBorder, mix(border, t.Face, 0.5));
        p.fillRect(kBorder - 1, kFrameH - kBorder, kFrameW - 2 * kBorder + 2, 1, mix(border, t.Face, 0.5));
        p.fillRect(kBorder, kCaptionH, kFrameW - 2 * kBorder, kFrameH - kCaptionH - kBorder, t.Face);
        // The rounded outline, smoothed against the face colour outside (the mask cuts it away).
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(mix(border, QColor(Qt::black), 0.25), 1));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles anticlockwise from three o'clock. A start of 180 with a sweep of
        // -90 runs from the left edge up to the top, and 90 with -90 from the top to the right
        // edge, so the path goes round the frame in one direction.
        QPainterPath outline;
        outline.moveTo(0.5, kFrameH);
        outline.lineTo(0.5, kFrameRadius);
        outline.arcTo(QRectF(0.5, 0.5, 2 * kFrameRadius, 2 * kFrameRadius), 180, -90);
        outline.lineTo(kFrameW - 0.5 - kFrameRadius, 0.5);
        outline.arcTo(QRectF(kFrameW - 0.5 - 2 * kFrameRadius, 0.5, 2 * kFrameRadius, 2 * kFrameRadius), 90, -90);
        outline.lineTo(kFrameW - 0.5, kFrameH - 0.5);
        outline.lineTo(0.5, kFrameH - 0.5);
        p.drawPath(outline);
        // The painter has to let go of the image before it is handed out.
        p.end();
        return img;
    };
    sd->FPicture->SetPixelFormat(pf24bit);
    sd->FPicture->SetImage(draw(true));
    sd->FPictureName = QStringLiteral("frame.bmp");
    sd->FInActivePicture->SetPixelFormat(pf24bit);
    sd->FInActivePicture->SetImage(draw(false));
    sd->FInActivePictureName = QStringLiteral("frameinactive.bmp");
    // The mask: black inside, white outside the two rounded top corners. The bottom corners stay
    // square, so the sizing corner is a whole pixel wide.
    QImage mask(kFrameW, kFrameH, QImage::Format_RGB32);
    mask.fill(Qt::black);
    // Whitens the pixels of an R x R square at (X0, Y0) that lie outside the circle around (Cx,
    // Cy), measured from pixel centres. For the left corner, pixel (0, 0) is 10.6 from the centre
    // (8, 8) and is cut away; pixel (2, 2) is 7.8 away and stays black.
    auto cut = [&](int Cx, int Cy, int R, int X0, int Y0) {
        for (int y = Y0; y < Y0 + R; ++y)
            for (int x = X0; x < X0 + R; ++x) {
                const double dx = x + 0.5 - Cx, dy = y + 0.5 - Cy;
                if (std::sqrt(dx * dx + dy * dy) > R)
                    mask.setPixel(x, y, qRgb(255, 255, 255));
            }
    };
    cut(kFrameRadius, kFrameRadius, kFrameRadius, 0, 0);
    cut(kFrameW - kFrameRadius, kFrameRadius, kFrameRadius, kFrameW - kFrameRadius, 0);
    sd->FMask->SetPixelFormat(pf1bit);
    sd->FMask->SetImage(mask);
    sd->FMaskName = QStringLiteral("mask.bmp");

    // Columns 40 to 370 are the part that gives way when the window changes width. The right
    // corner, from 370 on, holds the whole button area (380 to 494), so the buttons' background
    // keeps its shape and its distance from the right edge. The upper points lie at the caption's
    // end, row 30, and the lower ones where the bottom border begins.
    sd->LTPoint = Point(40, kCaptionH);
    sd->RTPoint = Point(kFrameW - 130, kCaptionH);
    sd->LBPoint = Point(40, kFrameH - kBorder);
    sd->RBPoint = Point(kFrameW - 130, kFrameH - kBorder);
    sd->ClRect = Rect(kBorder, kCaptionH, kFrameW - kBorder, kFrameH - kBorder);
    // Starts at row 8, where the rounded corners end, and leaves out the 4-pixel border at the
    // sides and the bottom.
    sd->MaskRectArea = Rect(kBorder, kFrameRadius, kFrameW - kBorder, kFrameH - kBorder);
    sd->HitTestLTPoint = Point(10, 10);
    sd->HitTestRTPoint = Point(kFrameW - 10, 10);
    sd->HitTestLBPoint = Point(10, kFrameH - 10);
    sd->HitTestRBPoint = Point(kFrameW - 10, kFrameH - 10);
    sd->BorderW = kBorder;
    // In numbers: the caption runs from 6 to 376 in rows 5 to 25, the buttons from 380 to 494 in
    // rows 6 to 24, and the main menu from 204 to 376. The menu therefore begins 4 pixels after
    // the title, which ends at 200, and stops 4 pixels before the buttons.
    sd->CaptionRect = Rect(6, kCapButtonTop - 1, kFrameW - 124, kCapButtonTop + kCapButtonH + 1);
    sd->ButtonsRect = Rect(kFrameW - 120, kCapButtonTop, kFrameW - 6, kCapButtonTop + kCapButtonH);
    sd->ButtonsOffset = 2;
    sd->MainMenuRect =
        Rect(kCaptionTextRight + 4, kCapButtonTop - 1, kFrameW - 124, kCapButtonTop + kCapButtonH + 1);
    sd->BGPictureIndex = -1;
    sd->MDIBGPictureIndex = -1;
    sd->FormMinWidth = 160;
    sd->InActiveEffect = ieBrightness;
    sd->StatusBarName = QStringLiteral("statusbar");

    auto* cap = object<TspDataSkinCaption>("caption");
    // -1 is no place in the picture list: the caption brings no picture, and its rectangle is a
    // part of the frame picture and not of the sheet.
    cap->ActivePictureIndex = -1;
    cap->SkinRect = Rect(sd->CaptionRect.Left, sd->CaptionRect.Top, kCaptionTextRight, sd->CaptionRect.Bottom);
    // Relative to the caption's own rectangle, hence from 0: 194 x 20 pixels.
    cap->TextRct = Rect(0, 0, cap->SkinRect.Width(), cap->SkinRect.Height());
    cap->DefaultCaption = true;
    cap->FontName = QStringLiteral("Arial");
    cap->FontHeight = 14;
    cap->FontStyle = fsBold;
    cap->ActiveFontColor = tc(t.CaptionText);
    cap->FontColor = tc(t.CaptionInactiveText);
    cap->Alignment = taCenter;
    // The whole caption band up to the last caption button, from the frame's left corner into its
    // right one, so that it grows with the window: every free part of the caption (also where a
    // window hides a button) moves the window. It writes no text; the menu items and buttons over
    // it take their own presses.
    auto* band = object<TspDataSkinCaption>("captionband");
    band->ActivePictureIndex = -1;
    // From 6, left of the stretch point at 40, to 494, right of the one at 370. With both ends in
    // corner parts the band spans whatever lies between them.
    band->SkinRect = Rect(sd->CaptionRect.Left, sd->CaptionRect.Top, sd->ButtonsRect.Right, sd->CaptionRect.Bottom);
    // The caption is on the frame picture, out of reach of under(), so the middle of its gradient
    // is worked out here. It is the same colour for the active and the inactive window; only the
    // text colour differs.
    const QColor mid = mix(t.CaptionTop, t.CaptionBottom, 0.5);
    text(QStringLiteral("caption"), t.CaptionText, mid);
    text(QStringLiteral("caption inactive"), t.CaptionInactiveText, mid);
}

// Makes a record for every caption button in the table, each with four looks on the sheet and,
// where the button toggles, four more for the toggled state. The looks contain the piece of
// caption under them, so they can be copied over the frame without any transparency.
void Builder::captionButtons()
{
    // One row of the table. Restore matters only where HasRestore is true; the other rows just
    // repeat the normal glyph there.
    struct CapButton {
        const char* Name;
        TStdCommand Command;
        Glyph Normal, Restore;
        bool HasRestore;
    };
    const CapButton buttons[] = {
        {"closebutton", cmClose, Glyph::Close, Glyph::Close, false},
        {"maxbutton", cmMaximize, Glyph::Maximise, Glyph::Restore, true},
        {"minbutton", cmMinimize, Glyph::Minimise, Glyph::Minimise, false},
        {"rollupbutton", cmRollUp, Glyph::RollUp, Glyph::RollDown, true},
        {"traybutton", cmMinimizeToTray, Glyph::Down, Glyph::Down, false},
        {"sysmenubutton", cmSysMenu, Glyph::SysMenu, Glyph::SysMenu, false},
    };
    for (const CapButton& s : buttons) {
        const bool close = s.Command == cmClose;
        // The system menu button is square, 18 x 18; the others are 22 x 18.
        const int w = s.Command == cmSysMenu ? kCapButtonH : kCapButtonW;
        // Normal, hot, pressed and inactive looks, each over the caption band it sits on.
        auto looks = [&](Glyph G) {
            QRect r[4];
            // Index 0 is normal, 1 hot, 2 pressed and 3 inactive, and the records below rely on
            // this order. The painter lives inside the loop body because captionPiece() opens one
            // of its own on the same sheet in the next round.
            for (int i = 0; i < 4; ++i) {
                r[i] = captionPiece(w, kCapButtonH, kCapButtonTop, i != 3);
                QPainter p(&sheet.Image());
                p.setRenderHint(QPainter::Antialiasing, true);
                // The box is one pixel narrower than the piece on both sides, so neighbouring
                // buttons don't touch. The close button gets its own two colours, the others a
                // lighter caption when hot and a darker one when pressed. The system menu button
                // gets no box at all: its mark alone looks the same at rest, hot and pressed.
                if (i == 1 && s.Command != cmSysMenu)
                    gradientBox(p, QRectF(r[i]).adjusted(1, 0, -1, 0), 3, close ? t.CloseHot : mix(t.CaptionTop, QColor(Qt::white), 0.28),
                                close ? t.CloseHot : mix(t.CaptionBottom, QColor(Qt::white), 0.18), QColor());
                if (i == 2 && s.Command != cmSysMenu)
                    gradientBox(p, QRectF(r[i]).adjusted(1, 0, -1, 0), 3, close ? t.CloseDown : mix(t.CaptionBottom, QColor(Qt::black), 0.35),
                                close ? t.CloseDown : mix(t.CaptionBottom, QColor(Qt::black), 0.25), QColor());
                glyph(p, r[i], G, i == 3 ? t.CaptionInactiveText : t.CaptionText);
            }
            return std::array<QRect, 4>{r[0], r[1], r[2], r[3]};
        };
        auto* b = object<TspDataSkinStdButton>(s.Name);
        b->Command = s.Command;
        // The rectangles are places on the sheet, unlike those of the caption records, which lie
        // on the frame picture.
        b->SkinRectInAPicture = true;
        const auto n = looks(s.Normal);
        b->SkinRect = tr(n[0]);
        b->ActiveSkinRect = tr(n[1]);
        b->DownRect = tr(n[2]);
        b->InActiveSkinRect = tr(n[3]);
        // Only the maximise and roll-up buttons have a second state; for the others no more sheet
        // space is taken and the restore rectangles are left alone.
        if (s.HasRestore) {
            const auto r = looks(s.Restore);
            b->RestoreRect = tr(r[0]);
            b->RestoreActiveRect = tr(r[1]);
            b->RestoreDownRect = tr(r[2]);
            b->RestoreInActiveRect = tr(r[3]);
        }
    }
}

// Paints one check box or radio mark and returns its place. It opens a painter on the sheet, so
// the caller must have none open at that moment.
QRect Builder::mark(bool Radio, int Kind, bool Hot, bool Disabled)
{
    // Kind: 0 unchecked, 1 checked, 2 grayed.
    const QRect r = sheet.Take(15, 15);
    QPainter p(&sheet.Image());
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor border = Disabled ? mix(t.Border, t.Face, 0.4) : Hot ? t.HotBorder : t.Border;
    QColor fill = Disabled ? t.DisabledFace : Hot ? mix(t.Field, t.Hover, 0.6) : t.Field;
    // A checked, enabled mark is filled solid with the selection colour, and the pen takes the
    // fill colour too, so no outline shows. Hot makes it 15 % lighter. A disabled checked mark
    // keeps the pale disabled fill and an outline, and is told apart by its sign alone.
    if (Kind == 1 && !Disabled)
        fill = Hot ? mix(t.Selection, QColor(Qt::white), 0.15) : t.Selection;
    p.setPen(QPen(Kind == 1 && !Disabled ? fill : border, 1));
    p.setBrush(fill);
    // The 15-pixel place holds a 12-pixel box: with the 1.5 inset the outline falls on the second
    // pixel, and a ring of the sheet's face colour stays around it.
    const QRectF box = QRectF(r).adjusted(1.5, 1.5, -1.5, -1.5);
    if (Radio)
        p.drawEllipse(box);
    else
        p.drawRoundedRect(box, 2.5, 2.5);
    // The sign must be readable on the fill chosen above: selection text on the selection colour,
    // disabled text on the disabled face. The grayed state has a dash in the selection colour on a
    // normal field instead.
    const QColor ink = Disabled ? t.DisabledText : Kind == 1 ? t.SelectionText : t.FieldText;
    if (Kind == 1)
        glyph(p, r, Radio ? Glyph::Dot : Glyph::Check, ink);
    else if (Kind == 2)
        glyph(p, r, Glyph::Dash, Disabled ? t.DisabledText : t.Selection);
    return r;
}

// Check boxes and radio buttons share everything but the shape of the mark. A record has a
// background of 120 x 20 for the whole control and separate 15 x 15 marks to put on it.
void Builder::checkRadio()
{
    for (bool radio : {false, true}) {
        auto* r = control<TspDataSkinCheckRadioControl>(radio ? "radiobox" : "checkbox");
        const int w = 120, h = 20;
        // At rest the control is plain face colour, so no box shows around it; hot has a soft
        // rounded tint that stays close to the face, so the same text colour serves for both.
        QRect normal = sheet.Take(w, h), hot = sheet.Take(w, h);
        {
            // This block ends the painter before the calls of mark() below, which open their own.
            QPainter p(&sheet.Image());
            p.fillRect(normal, t.Face);
            p.setRenderHint(QPainter::Antialiasing, true);
            gradientBox(p, hot, t.Radius, mix(t.Face, t.Hover, 0.5), mix(t.Face, t.Hover, 0.8), QColor());
        }
        r->SkinRect = tr(normal);
        r->ActiveSkinRect = tr(hot);
        slices(r, w, h, 3, fieldCorner());
        // Columns 2 to 17 are exactly the 15 pixels of a mark; the text starts 4 pixels further,
        // at 21. A new mark size has to be changed here as well.
        r->CheckImageArea = Rect(2, 2, 17, 17);
        r->TextArea = Rect(21, 0, w - 2, h);
        r->UnCheckImageRect = tr(mark(radio, 0, false, false));
        r->CheckImageRect = tr(mark(radio, 1, false, false));
        r->ActiveUnCheckImageRect = tr(mark(radio, 0, true, false));
        r->ActiveCheckImageRect = tr(mark(radio, 1, true, false));
        r->UnEnabledUnCheckImageRect = tr(mark(radio, 0, false, true));
        r->UnEnabledCheckImageRect = tr(mark(radio, 1, false, true));
        r->GrayedCheckImageRect = tr(mark(radio, 2, false, false));
        r->ActiveGrayedCheckImageRect = tr(mark(radio, 2, true, false));
        font(r, t.FaceText);
        r->ActiveFontColor = tc(t.FaceText);
        r->FrameFontColor = tc(t.FaceText);
        r->UnEnabledFontColor = tc(t.DisabledText);
        const QString n = r->IDName;
        text(n, t.FaceText, t.Face);
        text(n + QStringLiteral(" hot"), t.FaceText, under(hot));
        text(n + QStringLiteral(" disabled"), t.DisabledText, t.Face);
    }
}

// Makes two records: the panel with its caption plate, and the status bar with its size grip. All
// the pictures of the panel stand on the face colour, so a panel blends with the window around it.
void Builder::panels()
{
    // The caption plate of panels: a rounded band the caption text sits on.
    const QRect plate = sheet.Take(40, 20);
    {
        QPainter p(&sheet.Image());
        p.setRenderHint(QPainter::Antialiasing, true);
        gradientBox(p, plate, 4, mix(t.Plate, t.Light, 0.3), t.Plate, mix(t.Plate, t.Border, 0.5));
    }
    text(QStringLiteral("panel caption"), t.PlateText, under(plate));

    auto* r = control<TspDataSkinPanelControl>("panel");
    const QRect pic = sheet.Take(48, 48);
    {
        QPainter p(&sheet.Image());
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillRect(pic, t.Face);
        gradientBox(p, pic, 3, t.Face, t.Face, t.Border);
    }
    r->SkinRect = tr(pic);
    slices(r, 48, 48, 4);
    // The caption is 20 rows high, from 3 to 23, the same as the plate painted above.
    r->CaptionRect = Rect(6, 3, 42, 23);
    r->Alignment = taLeftJustify;
    font(r, t.PlateText);
    r->FontStyle = fsBold;
    // The plate is a second picture with places of its own: FrameTextRect counts from the plate's
    // corner and keeps the text 8 pixels away from both ends of its 40 pixels.
    r->FrameRect = tr(plate);
    r->FrameLeftOffset = 6;
    r->FrameRightOffset = 6;
    r->FrameTextRect = Rect(8, 0, 32, 20);
    r->CheckImageRect = tr(mark(false, 1, false, false));
    r->UnCheckImageRect = tr(mark(false, 0, false, false));

    // This is the record the frame's StatusBarName refers to.
    auto* s = control<TspDataSkinPanelControl>("statusbar");
    const QRect bar = sheet.Take(48, 22);
    const QRect grip = sheet.Take(14, 14);
    {
        QPainter p(&sheet.Image());
        QLinearGradient g(bar.topLeft(), bar.bottomLeft());
        g.setColorAt(0, mix(t.Face, t.Shadow, 0.12));
        g.setColorAt(1, mix(t.Face, t.Shadow, 0.2));
        p.fillRect(bar, g);
        p.fillRect(bar.x(), bar.y(), bar.width(), 1, t.Border);
        // The grip gets the lower colour of the bar's gradient as a flat ground, so it does not
        // stand out as a square when it is laid over the end of the bar.
        p.fillRect(grip, mix(t.Face, t.Shadow, 0.2));
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(t.Shadow);
        // Six dots in a triangle that points to the lower right corner: the first row has one dot
        // in the last column, the second two, the third three. They are 4 pixels apart.
        for (int row = 0; row < 3; ++row)
            for (int col = 2 - row; col < 3; ++col)
                p.drawEllipse(QPointF(grip.x() + 3.5 + col * 4, grip.y() + 3.5 + row * 4), 1.3, 1.3);
    }
    s->SkinRect = tr(bar);
    // The corners are 2 pixels, so the dark line in the bar's first row stays in the top edge and
    // is not repeated down a taller bar.
    s->LTPoint = Point(2, 2);
    s->RTPoint = Point(46, 2);
    s->LBPoint = Point(2, 20);
    s->RBPoint = Point(46, 20);
    s->ClRect = Rect(2, 2, 46, 20);
    s->StretchEffect = true;
    s->GripperRect = tr(grip);
    font(s, t.FaceText);
    text(QStringLiteral("statusbar"), t.FaceText, under(bar));
}

// Makes the header strips, the plain text label and the bevel. The strips are painted on the menu
// colour because they appear inside menus; the plain label and its link colour are checked against
// the window face.
void Builder::labels()
{
    // Header strips: menu headers and the picture menus' group headers.
    for (const char* name : {"label", "menuheader"}) {
        auto* r = control<TspDataSkinLabelControl>(name);
        const QRect strip = sheet.Take(60, 20);
        {
            QPainter p(&sheet.Image());
            p.fillRect(strip, t.MenuFace);
            p.setRenderHint(QPainter::Antialiasing, true);
            gradientBox(p, QRectF(strip).adjusted(2, 1, -2, -1), 3, mix(t.Plate, t.Light, 0.25), t.Plate, QColor());
        }
        r->SkinRect = tr(strip);
        slices(r, 60, 20, 6);
        r->StretchEffect = true;
        font(r, t.PlateText);
        r->FontStyle = fsBold;
        text(QString::fromLatin1(name), t.PlateText, under(strip));
    }
    // No rectangle is set for this record, as a plain label is text on whatever lies behind it.
    // The link colour is the one used when the label is active.
    auto* std = new TspDataSkinStdLabelControl(QStringLiteral("stdlabel"));
    sd->CtrlList.append(std);
    font(std, t.FaceText);
    std->ActiveFontColor = tc(t.Link);
    text(QStringLiteral("stdlabel"), t.FaceText, t.Face);
    text(QStringLiteral("stdlabel link"), t.Link, t.Face);

    // Only two colours, with no picture and no text, so there is nothing to check here.
    auto* bevel = new TspDataSkinBevel(QStringLiteral("bevel"));
    sd->CtrlList.append(bevel);
    bevel->LightColor = tc(t.Light);
    bevel->DarkColor = tc(t.Shadow);
}

// The common look of edits, memos, combo boxes, spin edits and lists: a rounded box on the face
// colour. The face is painted first so that the soft corners blend into what surrounds the
// control. The two colours passed to gradientBox() are equal, which makes the fill flat.
QRect Builder::field(int W, int H, bool Focused, bool Disabled)
{
    const QRect r = sheet.Take(W, H);
    QPainter p(&sheet.Image());
    p.fillRect(r, t.Face);
    p.setRenderHint(QPainter::Antialiasing, true);
    gradientBox(p, r, t.Radius, Disabled ? t.DisabledFace : t.Field, Disabled ? t.DisabledFace : t.Field,
                Focused ? t.FocusBorder : t.Border);
    // The second ring inside the focus outline, as on the buttons. The radius is kept from going
    // below zero, so that a theme with square corners gets a square ring.
    if (Focused) {
        p.setPen(QPen(mix(t.FocusBorder, t.Field, 0.6), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(r).adjusted(1.5, 1.5, -1.5, -1.5), std::max(0, t.Radius - 1), std::max(0, t.Radius - 1));
    }
    return r;
}

// Plain edits and button edits are built the same way and differ in the record's name alone. The
// memo has the same field, but square and with a background colour in place of a button.
void Builder::edits()
{
    for (const char* name : {"edit", "buttonedit"}) {
        auto* r = control<TspDataSkinEditControl>(name);
        const int w = 64, h = 22;
        const QRect normal = field(w, h, false), active = field(w, h, true);
        r->SkinRect = tr(normal);
        r->ActiveSkinRect = tr(active);
        slices(r, w, h, 3, fieldCorner());
        font(r, t.FieldText);
        r->ActiveFontColor = tc(t.FieldText);
        r->DisabledFontColor = tc(t.DisabledText);
        // The browse button of a button edit: a small button with three dots.
        const States b = buttonStates(18, 16, 2, false);
        {
            QPainter p(&sheet.Image());
            glyph(p, b.Normal, Glyph::Dots, t.ButtonText);
            glyph(p, b.Hot, Glyph::Dots, t.ButtonText);
            glyph(p, b.Down, Glyph::Dots, t.DownText);
            glyph(p, b.Disabled, Glyph::Dots, t.DisabledText);
        }
        r->ButtonRect = tr(b.Normal);
        r->ActiveButtonRect = tr(b.Hot);
        r->DownButtonRect = tr(b.Down);
        r->UnEnabledButtonRect = tr(b.Disabled);
        const QString n = r->IDName;
        text(n, t.FieldText, under(normal));
        text(n + QStringLiteral(" focused"), t.FieldText, under(active));
        text(n + QStringLiteral(" disabled"), t.DisabledText, t.DisabledFace);
    }
    auto* memo = control<TspDataSkinMemoControl>("memo");
    const QRect m = field(64, 64, false), ma = field(64, 64, true);
    memo->SkinRect = tr(m);
    memo->ActiveSkinRect = tr(ma);
    slices(memo, 64, 64, 3, fieldCorner());
    font(memo, t.FieldText);
    memo->ActiveFontColor = tc(t.FieldText);
    memo->DisabledFontColor = tc(t.DisabledText);
    // The same colour as the inside of the picture, in both states, so the area behind the lines
    // of text joins the painted field without a visible edge.
    memo->BGColor = tc(t.Field);
    memo->ActiveBGColor = tc(t.Field);
}

// The box and its arrow button at rest are one picture; the button's other looks and the item area
// are separate ones to lay over it. The focused box differs from the normal one in its rings only.
void Builder::combo()
{
    const int w = 100, h = 22, bw = 18;
    // The whole box with its arrow button at the right; hot and focused look.
    auto box = [&](bool Focused) {
        // field() takes the place and closes its painter; the button is then drawn over the
        // finished field.
        const QRect r = field(w, h, Focused);
        QPainter p(&sheet.Image());
        p.setRenderHint(QPainter::Antialiasing, true);
        const QRectF btn(r.right() - bw - 1, r.y() + 2, bw, h - 4);
        gradientBox(p, btn, 2, t.ButtonTop, t.ButtonBottom, QColor());
        // A thin line in front of the button that parts it from the text; it is one pixel shorter
        // than the button at both ends.
        p.fillRect(QRectF(btn.left() - 1, btn.top() + 1, 1, btn.height() - 2), mix(t.Border, t.Field, 0.4));
        glyph(p, btn, Glyph::Down, t.ButtonText);
        return r;
    };
    const QRect normal = box(false), focused = box(true);
    auto* r = control<TspDataSkinComboBox>("combobox");
    r->SkinRect = tr(normal);
    r->ActiveSkinRect = tr(focused);
    // Wide corners for the edges repeated along the box; the rows keep 3-pixel corners, since the
    // arrow fills the middle rows that repeat when the box is taller than its picture.
    const int c = fieldCorner();
    // At radius 4 the part repeated along the box is columns 6 to 76. The button lies to the right
    // of it, so it is neither repeated nor cut when the box gets wider.
    r->LTPoint = Point(c, 3);
    r->RTPoint = Point(w - bw - c, 3);
    r->LBPoint = Point(c, h - 3);
    r->RBPoint = Point(w - bw - c, h - 3);
    r->ClRect = Rect(3, 3, w - bw - 3, h - 3);
    r->ButtonRect = Rect(w - bw - 1, 2, w - 1, h - 2);
    // Filled with the field colour first: the button has round corners and lies inside the field,
    // so the face colour must not show there.
    auto btn = [&](const QColor& Top, const QColor& Bottom, const QColor& Ink) {
        const QRect b = sheet.Take(bw, h - 4);
        QPainter p(&sheet.Image());
        p.fillRect(b, t.Field);
        p.setRenderHint(QPainter::Antialiasing, true);
        gradientBox(p, b, 2, Top, Bottom, QColor());
        glyph(p, b, Glyph::Down, Ink);
        return b;
    };
    // Only three looks are needed, since the button at rest is already part of the box.
    r->ActiveButtonRect = tr(btn(t.HotTop, t.HotBottom, t.ButtonText));
    r->DownButtonRect = tr(btn(t.DownTop, t.DownBottom, t.DownText));
    r->UnEnabledButtonRect = tr(btn(t.DisabledFace, t.DisabledFace, t.DisabledText));
    // The item area: plain, and selected while the box has the focus.
    const QRect item = sheet.Take(60, h - 6), focusItem = sheet.Take(60, h - 6);
    {
        QPainter p(&sheet.Image());
        p.fillRect(item, t.Field);
        p.fillRect(focusItem, t.Field);
        p.setRenderHint(QPainter::Antialiasing, true);
        gradientBox(p, focusItem, 2, t.Selection, t.Selection, QColor());
    }
    // Plain and active use the same picture on purpose: the box shows the selection colour only
    // while it has the focus, and FocusFontColor changes along with it.
    r->SItemRect = tr(item);
    r->ActiveItemRect = tr(item);
    r->FocusItemRect = tr(focusItem);
    r->ItemLeftOffset = 3;
    r->ItemRightOffset = 3;
    r->ItemTextRect = Rect(3, 0, 57, h - 6);
    r->ItemStretchEffect = true;
    r->FocusItemStretchEffect = true;
    font(r, t.FieldText);
    r->ActiveFontColor = tc(t.FieldText);
    r->FocusFontColor = tc(t.SelectionText);
    // Refers by name to the record that lists() makes, so the dropped-down list looks like any
    // other list.
    r->ListBoxName = QStringLiteral("listbox");
    text(QStringLiteral("combobox"), t.FieldText, under(item));
    text(QStringLiteral("combobox focused item"), t.SelectionText, under(focusItem));
}

// Makes the two standalone button pairs and the spin edit. In each record the rectangles of the
// buttons at rest count from the corner of the control's own picture, while the hot and pressed
// looks are places on the sheet.
void Builder::upDowns()
{
    // A column (vertical) or row (horizontal) of two small buttons with arrows.
    auto pair = [&](const char* Name, bool Vertical) {
        const int w = Vertical ? 17 : 34, h = Vertical ? 22 : 17;
        const int bw = Vertical ? 17 : 17, bh = Vertical ? 11 : 17;
        const Glyph first = Vertical ? Glyph::Up : Glyph::Right, second = Vertical ? Glyph::Down : Glyph::Left;
        const QRect all = sheet.Take(w, h);
        // Up is the upper button of a column but the right one of a row, where it points to the
        // right. The positions count from the pair's own corner: they are moved by all.topLeft()
        // for painting but go into the record as they are.
        QRect upPos = Vertical ? QRect(0, 0, bw, bh) : QRect(bw, 0, bw, bh);
        QRect downPos = Vertical ? QRect(0, bh, bw, bh) : QRect(0, 0, bw, bh);
        {
            QPainter p(&sheet.Image());
            p.setRenderHint(QPainter::Antialiasing, true);
            gradientBox(p, upPos.translated(all.topLeft()), 2, t.ButtonTop, t.ButtonBottom, t.Border);
            gradientBox(p, downPos.translated(all.topLeft()), 2, t.ButtonTop, t.ButtonBottom, t.Border);
            glyph(p, upPos.translated(all.topLeft()), first, t.ButtonText);
            glyph(p, downPos.translated(all.topLeft()), second, t.ButtonText);
        }
        // Takes a place, paints one hot or pressed button there and returns it in the form the
        // record needs. The pair itself is painted in the block above, whose painter is closed by
        // then.
        auto look = [&](Glyph G, bool Down) {
            const QRect b = sheet.Take(bw, bh);
            QPainter p(&sheet.Image());
            p.setRenderHint(QPainter::Antialiasing, true);
            gradientBox(p, b, 2, Down ? t.DownTop : t.HotTop, Down ? t.DownBottom : t.HotBottom, Down ? t.DownBorder : t.HotBorder);
            glyph(p, b, G, Down ? t.DownText : t.ButtonText);
            return tr(b);
        };
        auto* r = control<TspDataSkinUpDownControl>(Name);
        r->SkinRect = tr(all);
        // Without tr() of the sheet position: for the vertical pair this is (0, 0, 17, 11)
        // wherever the pair lies on the sheet.
        r->UpButtonRect = tr(upPos);
        r->DownButtonRect = tr(downPos);
        r->ActiveUpButtonRect = look(first, false);
        r->DownUpButtonRect = look(first, true);
        r->ActiveDownButtonRect = look(second, false);
        r->DownDownButtonRect = look(second, true);
    };
    pair("vupdown", true);
    pair("hupdown", false);

    // The spin edit: a field with the two buttons at its right end.
    const int w = 80, h = 22, bw = 16;
    auto spin = [&](bool Focused) {
        const QRect r = field(w, h, Focused);
        QPainter p(&sheet.Image());
        p.setRenderHint(QPainter::Antialiasing, true);
        // Two buttons of 9 rows, at rows 2 to 10 and 11 to 19, fill the 22-row field but for two
        // rows at the top and the bottom. UpButtonRect and DownButtonRect below use the same split
        // at row 11.
        const QRectF up(r.right() - bw - 1, r.y() + 2, bw, 9), down(r.right() - bw - 1, r.y() + 11, bw, 9);
        gradientBox(p, up, 2, t.ButtonTop, t.ButtonBottom, QColor());
        gradientBox(p, down, 2, t.ButtonTop, t.ButtonBottom, QColor());
        glyph(p, up, Glyph::Up, t.ButtonText);
        glyph(p, down, Glyph::Down, t.ButtonText);
        return r;
    };
    const QRect normal = spin(false), focused = spin(true);
    auto* s = control<TspDataSkinSpinEditControl>("spinedit");
    s->SkinRect = tr(normal);
    s->ActiveSkinRect = tr(focused);
    // Wide corners for the edges repeated along the box; the rows keep 3-pixel corners, since the
    // arrow fills the middle rows that repeat when the box is taller than its picture.
    const int c = fieldCorner();
    s->LTPoint = Point(c, 3);
    s->RTPoint = Point(w - bw - c, 3);
    s->LBPoint = Point(c, h - 3);
    s->RBPoint = Point(w - bw - c, h - 3);
    s->ClRect = Rect(3, 3, w - bw - 3, h - 3);
    s->UpButtonRect = Rect(w - bw - 1, 2, w - 1, 11);
    s->DownButtonRect = Rect(w - bw - 1, 11, w - 1, 20);
    // Unlike the looks of the pairs above, these have no outline and stand on the field colour,
    // since they lie inside the field.
    auto look = [&](Glyph G, bool Down) {
        const QRect b = sheet.Take(bw, 9);
        QPainter p(&sheet.Image());
        p.fillRect(b, t.Field);
        p.setRenderHint(QPainter::Antialiasing, true);
        gradientBox(p, b, 2, Down ? t.DownTop : t.HotTop, Down ? t.DownBottom : t.HotBottom, QColor());
        glyph(p, b, G, Down ? t.DownText : t.ButtonText);
        return tr(b);
    };
    s->ActiveUpButtonRect = look(Glyph::Up, false);
    s->DownUpButtonRect = look(Glyph::Up, true);
    s->ActiveDownButtonRect = look(Glyph::Down, false);
    s->DownDownButtonRect = look(Glyph::Down, true);
    font(s, t.FieldText);
    s->ActiveFontColor = tc(t.FieldText);
    s->DisabledFontColor = tc(t.DisabledText);
    // The field is a flat colour here, so it is used directly; the middle of the picture needn't
    // be read.
    text(QStringLiteral("spinedit"), t.FieldText, t.Field);
}

// Makes the list box with its three kinds of rows, then the list and tree views, which get colours
// and a font but no pictures.
void Builder::lists()
{
    const int w = 100, h = 100, ih = 20;
    auto* r = control<TspDataSkinListBox>("listbox");
    const QRect box = field(w, h, false);
    r->SkinRect = tr(box);
    slices(r, w, h, 3, fieldCorner());
    // 94 pixels wide, just the client between the 3-pixel edges of the 100-pixel box.
    const QRect item = sheet.Take(w - 6, ih), sel = sheet.Take(w - 6, ih), focus = sheet.Take(w - 6, ih);
    {
        QPainter p(&sheet.Image());
        p.fillRect(item, t.Field);
        p.fillRect(sel, t.Field);
        p.fillRect(focus, t.Field);
        p.setRenderHint(QPainter::Antialiasing, true);
        // One pixel smaller on every side, so two selected rows in a column stay apart. The
        // focused row has the same fill with a darker outline, the one thing that tells it from a
        // row that is only selected.
        gradientBox(p, QRectF(sel).adjusted(1, 1, -1, -1), 3, mix(t.Selection, QColor(Qt::white), 0.08), t.Selection, QColor());
        gradientBox(p, QRectF(focus).adjusted(1, 1, -1, -1), 3, mix(t.Selection, QColor(Qt::white), 0.08), t.Selection,
                    mix(t.Selection, QColor(Qt::black), 0.3));
    }
    r->SItemRect = tr(item);
    r->ActiveItemRect = tr(sel);
    r->FocusItemRect = tr(focus);
    r->ItemLeftOffset = 4;
    r->ItemRightOffset = 4;
    // Leaves 5 pixels free at both ends of the 94-pixel row.
    r->ItemTextRect = Rect(5, 0, w - 11, ih);
    font(r, t.FieldText);
    r->ActiveFontColor = tc(t.SelectionText);
    r->FocusFontColor = tc(t.SelectionText);
    text(QStringLiteral("listbox"), t.FieldText, under(item));
    text(QStringLiteral("listbox selected"), t.SelectionText, under(sel));
    text(QStringLiteral("listbox focused"), t.SelectionText, under(focus));

    auto* lv = new TspDataSkinListView(QStringLiteral("listview"));
    sd->CtrlList.append(lv);
    font(lv, t.FieldText);
    // The download list's state column is 60 px wide, 48 of them for its text: "Downloading" and
    // "Connecting" are cut short in the other controls' font and read in full in a narrow one.
    lv->FontName = QStringLiteral("Arial Narrow");
    // Both lines must follow font(), which would set Arial at 14 again.
    lv->FontHeight = 11;
    lv->BGColor = tc(t.Field);
    text(QStringLiteral("listview"), t.FieldText, t.Field);
    auto* tv = new TspDataSkinTreeView(QStringLiteral("treeview"));
    sd->CtrlList.append(tv);
    font(tv, t.FieldText);
    tv->BGColor = tc(t.Field);
}

// Builds a bar from a track picture that includes both arrow buttons at rest, four pictures for
// their hot and pressed looks, and three thumbs. As with the up-down pairs, button rectangles at
// rest count from the bar's corner and the other looks are places on the sheet.
void Builder::scrollBars()
{
    const int s = 17, len = 64;
    // Track with the arrow buttons at both ends; thumbs in three looks. The bar's "up" button is
    // the one that raises the position: it stands at the far end (bottom, right) and points there;
    // the "down" button lowers it from the near end (top, left). The far button lies beyond the
    // stretch point, so that it follows the bar's far end at any length.
    auto bar = [&](const char* Name, bool Vertical, int Extra) {
        // Extra widens only the picture of a horizontal bar, by a square in the face colour behind
        // the far button. Buttons and track area are still worked out from len, so they are the
        // same with and without it.
        const int w = Vertical ? s : len + Extra, h = Vertical ? len : s;
        const QRect all = sheet.Take(w, h);
        const QRect down = QRect(0, 0, s, s);
        const QRect up = Vertical ? QRect(0, len - s, s, s) : QRect(len - s, 0, s, s);
        const Glyph gDown = Vertical ? Glyph::Up : Glyph::Left, gUp = Vertical ? Glyph::Down : Glyph::Right;
        // In numbers: the near button covers 0 to 17, the track 17 to 47 and the far button 47 to
        // 64. The stretch point is 46, one pixel before the far button, so the repeated part is
        // pure track and no button pixel gets into it.
        const int farStretch = len - s - 1;
        {
            QPainter p(&sheet.Image());
            p.fillRect(all, t.Track);
            if (Extra > 0)
                p.fillRect(QRect(all.x() + len, all.y(), Extra, s), t.Face);
            p.setRenderHint(QPainter::Antialiasing, true);
            // Draws both buttons in the same way from pairs of position and glyph, one pixel
            // smaller than their squares so that the track shows around them.
            for (const auto& [pos, g] : {std::pair{down, gDown}, std::pair{up, gUp}}) {
                const QRectF b = QRectF(pos.translated(all.topLeft())).adjusted(1, 1, -1, -1);
                gradientBox(p, b, 2, t.ButtonTop, t.ButtonBottom, QColor());
                glyph(p, b, g, t.ButtonText);
            }
        }
        auto look = [&](Glyph G, bool Down) {
            const QRect b = sheet.Take(s, s);
            QPainter p(&sheet.Image());
            p.fillRect(b, t.Track);
            p.setRenderHint(QPainter::Antialiasing, true);
            gradientBox(p, QRectF(b).adjusted(1, 1, -1, -1), 2, Down ? t.DownTop : t.HotTop, Down ? t.DownBottom : t.HotBottom,
                        Down ? t.DownBorder : t.HotBorder);
            glyph(p, b, G, Down ? t.DownText : t.ButtonText);
            return tr(b);
        };
        // A thumb is 30 pixels long and drawn 3 pixels inside its place, which leaves a bar 11
        // pixels thick on the track colour. The track must be painted in the picture, as the thumb
        // covers the track beneath it.
        auto thumb = [&](const QColor& Fill) {
            const QRect b = sheet.Take(Vertical ? s : 30, Vertical ? 30 : s);
            QPainter p(&sheet.Image());
            p.fillRect(b, t.Track);
            p.setRenderHint(QPainter::Antialiasing, true);
            gradientBox(p, QRectF(b).adjusted(3, 3, -3, -3), 4, Fill, Fill, QColor());
            return tr(b);
        };
        auto* r = control<TspDataSkinScrollBarControl>(Name);
        r->SkinRect = tr(all);
        // The bar is cut along its length only: the points lie on its outer edges across, so the
        // full thickness of 17 pixels is one piece.
        if (Vertical) {
            r->LTPoint = Point(0, s);
            r->RTPoint = Point(s, s);
            r->LBPoint = Point(0, farStretch);
            r->RBPoint = Point(s, farStretch);
            r->ClRect = Rect(0, s, s, len - s);
            r->TrackArea = Rect(0, s, s, len - s);
        } else {
            r->LTPoint = Point(s, 0);
            r->RTPoint = Point(farStretch, 0);
            r->LBPoint = Point(s, s);
            r->RBPoint = Point(farStretch, s);
            r->ClRect = Rect(s, 0, len - s, s);
            r->TrackArea = Rect(s, 0, len - s, s);
        }
        r->UpButtonRect = tr(up);
        r->DownButtonRect = tr(down);
        r->ActiveUpButtonRect = look(gUp, false);
        r->DownUpButtonRect = look(gUp, true);
        r->ActiveDownButtonRect = look(gDown, false);
        r->DownDownButtonRect = look(gDown, true);
        r->ThumbRect = thumb(t.Thumb);
        r->ActiveThumbRect = thumb(t.ThumbHot);
        // The pressed thumb is the hot one moved 40 % towards the selection colour, so no theme
        // needs a third thumb colour.
        r->DownThumbRect = thumb(mix(t.ThumbHot, t.Selection, 0.4));
        r->ThumbOffset1 = 6;
        r->ThumbOffset2 = 6;
        r->ThumbStretchEffect = true;
        r->ThumbMinSize = 16;
        r->ThumbMinPageSize = 16;
    };
    bar("vscrollbar", true, 0);
    bar("hscrollbar", false, 0);
    // The extra square is as wide as a vertical bar, 17 pixels, which makes this picture 81 pixels
    // wide instead of 64.
    bar("bothhscrollbar", false, s);
}

// Makes a horizontal and a vertical gauge, each from an empty track and a separate fill that is
// laid over it as far as the progress goes.
void Builder::gauges()
{
    for (bool vertical : {false, true}) {
        const int w = vertical ? 18 : 100, h = vertical ? 100 : 18;
        const QRect track = sheet.Take(w, h);
        // Four pixels less than the track both ways, which is the size of ProgressArea below.
        const QRect fill = sheet.Take(vertical ? w - 4 : w - 4, vertical ? h - 4 : h - 4);
        {
            QPainter p(&sheet.Image());
            p.fillRect(track, t.Face);
            p.setRenderHint(QPainter::Antialiasing, true);
            gradientBox(p, track, t.Radius, t.Track, t.Track, t.Border);
            // The shading runs across the bar, left to right on the vertical one and top to bottom
            // on the other. Along the bar the colour stays the same, so the fill can be made
            // longer without showing steps.
            QLinearGradient g(fill.topLeft(), vertical ? fill.topRight() : fill.bottomLeft());
            g.setColorAt(0, mix(t.Progress, QColor(Qt::white), 0.25));
            g.setColorAt(1, t.Progress);
            // The track colour goes under the rounded fill, so its corners show the track and not
            // the window's face.
            p.fillRect(fill, t.Track);
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawRoundedRect(QRectF(fill), 2, 2);
        }
        auto* r = control<TspDataSkinGaugeControl>(vertical ? "vgauge" : "gauge");
        r->SkinRect = tr(track);
        slices(r, w, h, 4);
        r->StretchEffect = true;
        r->ProgressArea = Rect(2, 2, w - 2, h - 2);
        r->ProgressRect = tr(fill);
        r->ProgressStretch = true;
        r->BeginOffset = 3;
        r->EndOffset = 3;
        r->Vertical = vertical;
        font(r, t.FaceText);
        // Only the horizontal gauge adds a contrast pair, measured against the empty track.
        if (!vertical)
            text(QStringLiteral("gauge"), t.FaceText, t.Track);
    }
}

// A splitter is a plain strip in the face colour with a grip of dots as a second picture, so the
// strip can have any length while the grip keeps its 24 pixels.
void Builder::splitters()
{
    for (bool horizontal : {true, false}) {
        const int w = horizontal ? 64 : 6, h = horizontal ? 6 : 64;
        const QRect strip = sheet.Take(w, h);
        const QRect grip = sheet.Take(horizontal ? 24 : 6, horizontal ? 6 : 24);
        {
            QPainter p(&sheet.Image());
            p.fillRect(strip, t.Face);
            p.fillRect(grip, t.Face);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(Qt::NoPen);
            p.setBrush(t.Shadow);
            // Dot centres at 2.5, 7.5, 12.5, 17.5 and 22.5 along the grip, which leaves about the
            // same room at both ends of the 24 pixels.
            for (int i = 0; i < 5; ++i)
                p.drawEllipse(horizontal ? QPointF(grip.x() + 2.5 + i * 5, grip.y() + 3) : QPointF(grip.x() + 3, grip.y() + 2.5 + i * 5),
                              1.1, 1.1);
        }
        auto* r = control<TspDataSkinSplitterControl>(horizontal ? "hsplitter" : "vsplitter");
        r->SkinRect = tr(strip);
        // Only the two ends are set apart, 2 pixels each; across its 6 pixels the strip is one
        // piece, so the points lie on the outer edges.
        if (horizontal) {
            r->LTPoint = Point(2, 0);
            r->RTPoint = Point(w - 2, 0);
            r->LBPoint = Point(2, h);
            r->RBPoint = Point(w - 2, h);
        } else {
            r->LTPoint = Point(0, 2);
            r->RTPoint = Point(w, 2);
            r->LBPoint = Point(0, h - 2);
            r->RBPoint = Point(w, h - 2);
        }
        r->ClRect = Rect(0, 0, w, h);
        r->GripperRect = tr(grip);
    }
}

// Makes the page and the tabs above it. The selected tab and the inside of the page use the same
// mix of face and light, which makes the two look like one surface; a change to that mix has to be
// made in all the places it occurs.
void Builder::tabs()
{
    const int w = 100, h = 80, tw = 64, th = 24;
    auto* r = control<TspDataSkinTabControl>("tab");
    const QRect page = sheet.Take(w, h);
    {
        QPainter p(&sheet.Image());
        p.fillRect(page, t.Face);
        // The whole page in the border colour, then the inside one pixel smaller: what is left is
        // a 1-pixel frame.
        p.fillRect(page.adjusted(0, 0, 0, 0), t.Border);
        p.fillRect(page.adjusted(1, 1, -1, -1), mix(t.Face, t.Light, 0.35));
    }
    r->SkinRect = tr(page);
    r->LTPoint = Point(4, 4);
    r->RTPoint = Point(w - 4, 4);
    r->LBPoint = Point(4, h - 4);
    r->RBPoint = Point(w - 4, h - 4);
    r->ClRect = Rect(1, 1, w - 1, h - 1);
    auto tab = [&](const QColor& Top, const QColor& Bottom, const QColor& Line, bool Selected) {
        const QRect b = sheet.Take(tw, th);
        QPainter p(&sheet.Image());
        p.fillRect(b, t.Face);
        p.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        // The rounded box reaches 4 pixels below the tab, so its lower corners lie outside the
        // picture and the tab ends straight at the bottom.
        const QRectF f = QRectF(b).adjusted(0.5, 0.5, -0.5, 4);
        path.addRoundedRect(f, 4, 4);
        QLinearGradient g(f.topLeft(), f.bottomLeft());
        g.setColorAt(0, Top);
        g.setColorAt(1, Bottom);
        p.save();
        // Cuts off that overhang, which would otherwise be painted on the rows of the sheet below
        // this tab.
        p.setClipRect(b);
        p.setPen(QPen(t.Border, 1));
        p.setBrush(g);
        p.drawPath(path);
        p.restore();
        // The accent line under the top edge; an invalid Line leaves it out, as for the normal and
        // hot tabs.
        if (Line.isValid())
            p.fillRect(QRectF(b.x() + 3, b.y() + 1, tw - 6, 2), Line);
        // QRect::bottom() is the last row itself. Painting it in the page colour opens the
        // selected tab towards the page.
        if (Selected)
            p.fillRect(QRect(b.x() + 1, b.bottom(), tw - 2, 1), mix(t.Face, t.Light, 0.35));
        return b;
    };
    const QRect normal = tab(t.ButtonBottom, mix(t.ButtonBottom, t.Shadow, 0.12), QColor(), false);
    const QRect active = tab(mix(t.Face, t.Light, 0.35), mix(t.Face, t.Light, 0.35), t.Selection, true);
    const QRect hot = tab(t.HotTop, t.HotBottom, QColor(), false);
    r->TabRect = tr(normal);
    r->ActiveTabRect = tr(active);
    // The same picture as the selected tab; no extra space on the sheet is taken for the focus.
    r->FocusTabRect = tr(active);
    // The selected tab of a focused page control carries the focus frame: its picture is the
    // selected one, so without the frame a Tab stop there would show nothing.
    r->ShowFocus = true;
    r->FocusOffsetX = 3;
    r->FocusOffsetY = 3;
    r->MouseInTabRect = tr(hot);
    r->TabLeftOffset = 6;
    r->TabRightOffset = 6;
    r->TabStretchEffect = true;
    font(r, t.ButtonText);
    r->ActiveFontColor = tc(t.FaceText);
    r->FocusFontColor = tc(t.FaceText);
    r->MouseInFontColor = tc(t.ButtonText);
    // Names the horizontal pair that upDowns() makes.
    r->UpDown = QStringLiteral("hupdown");
    text(QStringLiteral("tab"), t.ButtonText, under(normal));
    text(QStringLiteral("tab selected"), t.FaceText, under(active));
    text(QStringLiteral("tab hot"), t.ButtonText, under(hot));
}

// Makes the popup window from a picture of its own and the menu item from the sheet. It has to run
// before hint(), since the popup must be the first picture appended to the list for its index 1 to
// hold.
void Builder::menus()
{
    // The popup window: its own picture, a bordered panel the items sit in.
    QImage win(48, 48, QImage::Format_RGB32);
    win.fill(t.MenuFace);
    {
        QPainter p(&win);
        // A full fill and a smaller one over it leave a 1-pixel frame, which fits in the 3-pixel
        // corners set below.
        p.fillRect(0, 0, 48, 48, mix(t.Border, t.Shadow, 0.3));
        p.fillRect(1, 1, 46, 46, t.MenuFace);
    }
    auto* popup = new TBitmap;
    popup->SetPixelFormat(pf24bit);
    popup->SetImage(win);
    sd->FActivePictures.append(popup);  // index 1 once the sheet is put in front
    auto* pw = sd->PopupWindow;
    pw->WindowPictureIndex = 1;
    pw->LTPoint = Point(3, 3);
    pw->RTPoint = Point(45, 3);
    pw->LBPoint = Point(3, 45);
    pw->RBPoint = Point(45, 45);
    pw->ItemsRect = Rect(3, 3, 45, 45);
    pw->ScrollMarkerColor = tc(t.MenuText);
    pw->ScrollMarkerActiveColor = tc(t.Selection);

    const int w = 60, h = 22;
    auto* m = object<TspDataSkinMenuItem>("menuitem");
    const QRect normal = sheet.Take(w, h), active = sheet.Take(w, h), divider = sheet.Take(w, 7);
    {
        QPainter p(&sheet.Image());
        p.fillRect(normal, t.MenuFace);
        p.fillRect(active, t.MenuFace);
        p.fillRect(divider, t.MenuFace);
        // The line is the fourth of the divider's seven rows, its exact middle, and ends 4 pixels
        // from both sides.
        p.fillRect(QRect(divider.x() + 4, divider.y() + 3, w - 8, 1), mix(t.Border, t.MenuFace, 0.3));
        p.setRenderHint(QPainter::Antialiasing, true);
        gradientBox(p, QRectF(active).adjusted(1, 1, -1, -1), 3, mix(t.Selection, QColor(Qt::white), 0.08), t.Selection, QColor());
    }
    m->SkinRect = tr(normal);
    m->ActiveSkinRect = tr(active);
    m->ItemLO = 5;
    m->ItemRO = 5;
    m->StretchEffect = true;
    m->InActiveStretchEffect = true;
    m->DividerRect = tr(divider);
    m->DividerLO = 5;
    m->DividerRO = 5;
    m->DividerStretchEffect = true;
    m->TextRct = Rect(26, 0, w - 6, h);
    m->FontName = QStringLiteral("Arial");
    m->FontHeight = 14;
    m->FontColor = tc(t.MenuText);
    m->ActiveFontColor = tc(t.SelectionText);
    m->UnEnabledFontColor = tc(t.DisabledText);
    m->UseImageColor = true;
    m->ImageColor = tc(t.MenuText);
    m->ActiveImageColor = tc(t.SelectionText);
    // The marks are opaque, so each is painted twice: on the menu colour for an item at rest and
    // on the selection colour for the active one, with the glyph in that state's text colour.
    auto markOn = [&](Glyph G, bool Active) {
        const QRect b = sheet.Take(14, 14);
        QPainter p(&sheet.Image());
        p.fillRect(b, Active ? t.Selection : t.MenuFace);
        glyph(p, b, G, Active ? t.SelectionText : t.MenuText);
        return tr(b);
    };
    m->CheckImageRect = markOn(Glyph::Check, false);
    m->ActiveCheckImageRect = markOn(Glyph::Check, true);
    m->RadioImageRect = markOn(Glyph::Dot, false);
    m->ActiveRadioImageRect = markOn(Glyph::Dot, true);
    m->ArrowImageRect = markOn(Glyph::Right, false);
    m->ActiveArrowImageRect = markOn(Glyph::Right, true);
    text(QStringLiteral("menuitem"), t.MenuText, under(normal));
    text(QStringLiteral("menuitem active"), t.SelectionText, under(active));
    // A disabled item has no picture of its own; its text is checked on the normal one.
    text(QStringLiteral("menuitem disabled"), t.DisabledText, under(normal));
}

// Covers both places a main menu can be: in the caption of the frame, and in a menu bar control
// with its own items and window buttons.
void Builder::menuBar()
{
    const int w = 44, h = 20;
    // The frame's main-menu items: over the caption band. All three looks come from the sheet
    // (an item composes every look from its active picture); the normal one is the band's own
    // piece, so an item at rest shows only its text on the caption.
    auto* f = object<TspDataSkinMainMenuItem>("MAINMENUITEM");
    // Row 5 with 20 rows of height gives rows 5 to 24, the same as the frame's MainMenuRect, so
    // the copied gradient fits the caption behind it.
    const int top = kCapButtonTop - 1;
    const QRect fNormal = captionPiece(w, h, top, true);
    const QRect fHot = captionPiece(w, h, top, true), fDown = captionPiece(w, h, top, true);
    {
        QPainter p(&sheet.Image());
        p.setRenderHint(QPainter::Antialiasing, true);
        gradientBox(p, QRectF(fHot).adjusted(0.5, 0.5, -0.5, -0.5), 4, mix(t.CaptionTop, QColor(Qt::white), 0.08),
                    mix(t.CaptionBottom, QColor(Qt::white), 0.08), mix(t.CaptionAccent, t.CaptionTop, 0.3));
        // Pressed has no outline and is darker than the caption, hot is a little lighter with an
        // accent outline. Both are painted over a piece of the caption, so their round corners
        // need no transparency.
        gradientBox(p, QRectF(fDown).adjusted(0.5, 0.5, -0.5, -0.5), 4, mix(t.CaptionBottom, QColor(Qt::black), 0.35),
                    mix(t.CaptionBottom, QColor(Qt::black), 0.25), QColor());
    }
    f->SkinRectInAPicture = true;
    f->SkinRect = tr(fNormal);
    f->ActiveSkinRect = tr(fHot);
    f->DownRect = tr(fDown);
    f->ItemLO = 5;
    f->ItemRO = 5;
    f->StretchEffect = true;
    f->TextRct = Rect(7, 0, w - 7, h);
    f->FontName = QStringLiteral("Arial");
    f->FontHeight = 14;
    f->FontColor = tc(t.CaptionText);
    f->ActiveFontColor = tc(t.CaptionText);
    f->DownFontColor = tc(t.CaptionText);
    f->UnEnabledFontColor = tc(t.CaptionInactiveText);
    text(QStringLiteral("MAINMENUITEM"), t.CaptionText, mix(t.CaptionTop, t.CaptionBottom, 0.5));
    text(QStringLiteral("MAINMENUITEM hot"), t.CaptionText, under(fHot));
    text(QStringLiteral("MAINMENUITEM pressed"), t.CaptionText, under(fDown));

    // The menu bar control and its items.
    auto* bar = control<TspDataSkinMainMenuBar>("mainmenubar");
    const QRect strip = sheet.Take(100, 22);
    {
        QPainter p(&sheet.Image());
        QLinearGradient g(strip.topLeft(), strip.bottomLeft());
        g.setColorAt(0, mix(t.Face, t.Light, 0.4));
        g.setColorAt(1, t.Face);
        p.fillRect(strip, g);
        p.fillRect(strip.x(), strip.bottom(), strip.width(), 1, mix(t.Border, t.Face, 0.4));
    }
    bar->SkinRect = tr(strip);
    bar->ItemsRect = Rect(2, 1, 98, 21);
    // These five names must be the same as those of the object records made further down in this
    // method; the bar has no other tie to them.
    bar->MenuBarItem = QStringLiteral("mainmenubaritem");
    bar->CloseButton = QStringLiteral("mbclosebutton");
    bar->MinButton = QStringLiteral("mbminbutton");
    bar->MaxButton = QStringLiteral("mbmaxbutton");
    bar->SysMenuButton = QStringLiteral("mbsysmenubutton");
    bar->TrackMarkColor = tc(t.FaceText);
    bar->TrackMarkActiveColor = tc(t.Selection);
    bar->StretchEffect = true;
    bar->ItemTransparent = true;

    auto* item = object<TspDataSkinMainMenuBarItem>("mainmenubaritem");
    const QRect in = sheet.Take(w, h), ih = sheet.Take(w, h), id = sheet.Take(w, h);
    {
        QPainter p(&sheet.Image());
        // The ground of the items repeats the bar's gradient, so an item at rest shows nothing but
        // its text and the hot and pressed boxes have the bar around their corners.
        for (const QRect& r : {in, ih, id}) {
            QLinearGradient g(r.topLeft(), r.bottomLeft());
            g.setColorAt(0, mix(t.Face, t.Light, 0.4));
            g.setColorAt(1, t.Face);
            p.fillRect(r, g);
        }
        p.setRenderHint(QPainter::Antialiasing, true);
        gradientBox(p, QRectF(ih).adjusted(0, 1, 0, -1), 3, t.HotTop, t.HotBottom, t.HotBorder);
        gradientBox(p, QRectF(id).adjusted(0, 1, 0, -1), 3, t.Selection, t.Selection, QColor());
    }
    item->SkinRectInAPicture = true;
    item->SkinRect = tr(in);
    item->ActiveSkinRect = tr(ih);
    item->DownRect = tr(id);
    item->ItemLO = 5;
    item->ItemRO = 5;
    item->StretchEffect = true;
    item->TextRct = Rect(7, 0, w - 7, h);
    item->FontName = QStringLiteral("Arial");
    item->FontHeight = 14;
    item->FontColor = tc(t.FaceText);
    item->ActiveFontColor = tc(t.ButtonText);
    item->DownFontColor = tc(t.SelectionText);
    item->UnEnabledFontColor = tc(t.DisabledText);
    text(QStringLiteral("mainmenubaritem"), t.FaceText, under(in));
    text(QStringLiteral("mainmenubaritem hot"), t.ButtonText, under(ih));
    text(QStringLiteral("mainmenubaritem pressed"), t.SelectionText, under(id));

    // The buttons of a maximised child at the bar's ends.
    struct B {
        const char* Name;
        TStdCommand Command;
        Glyph G;
    };
    for (const B& b : {B{"mbclosebutton", cmClose, Glyph::Close}, B{"mbminbutton", cmMinimize, Glyph::Minimise},
                       B{"mbmaxbutton", cmMaximize, Glyph::Restore}, B{"mbsysmenubutton", cmSysMenu, Glyph::SysMenu}}) {
        // One set of looks per button, 18 x 16, with the glyph for each look in that look's text
        // colour.
        const States s = buttonStates(18, 16, 2, false);
        {
            QPainter p(&sheet.Image());
            // Wipes out the box of the normal look, so at rest only the glyph shows on the face
            // colour. It must come before the glyph is drawn; the other looks keep their boxes.
            p.fillRect(s.Normal, t.Face);
            glyph(p, s.Normal, b.G, t.ButtonText);
            glyph(p, s.Hot, b.G, t.ButtonText);
            glyph(p, s.Down, b.G, t.DownText);
            glyph(p, s.Disabled, b.G, t.DisabledText);
        }
        auto* o = object<TspDataSkinMainMenuBarButton>(b.Name);
        o->Command = b.Command;
        o->SkinRectInAPicture = true;
        o->SkinRect = tr(s.Normal);
        o->ActiveSkinRect = tr(s.Hot);
        o->DownRect = tr(s.Down);
        o->DisableSkinRect = tr(s.Disabled);
    }
}

// Makes the hint window's picture in the same way as the popup's: a 1-pixel frame around a flat
// fill, with 3-pixel corners. Index 2 holds only if menus() has appended its picture before.
void Builder::hint()
{
    QImage img(24, 24, QImage::Format_RGB32);
    img.fill(t.HintFace);
    {
        QPainter p(&img);
        p.fillRect(0, 0, 24, 24, mix(t.Border, t.Shadow, 0.3));
        p.fillRect(1, 1, 22, 22, t.HintFace);
    }
    auto* b = new TBitmap;
    b->SetPixelFormat(pf24bit);
    b->SetImage(img);
    sd->FActivePictures.append(b);  // index 2 once the sheet is put in front
    auto* h = sd->HintWindow;
    h->WindowPictureIndex = 2;
    h->LTPoint = Point(3, 3);
    h->RTPoint = Point(21, 3);
    h->LBPoint = Point(3, 21);
    h->RBPoint = Point(21, 21);
    h->ClRect = Rect(3, 3, 21, 21);
    h->FontName = QStringLiteral("Arial");
    h->FontHeight = 13;
    h->FontColor = tc(t.HintText);
    text(QStringLiteral("hint"), t.HintText, t.HintFace);
}

// A glow of the theme's colour around the window, fading out over kGlow pixels: drawn by four
// translucent windows that follow the window (the picture's grey mask is their alpha). The mouse
// passes through it.
void Builder::layeredBorder()
{
    // Without a glow colour no picture, no name and no index is set, and the store's LayerFrame
    // stays as it came.
    if (!t.Glow.isValid())
        return;
    // N is 48: 14 pixels of glow on either side of a 20-pixel middle.
    constexpr int kGlow = 14, N = 2 * kGlow + 20;
    QImage pic(N, N, QImage::Format_RGB32), mask(N, N, QImage::Format_RGB32);
    pic.fill(t.Glow);
    mask.fill(Qt::black);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            // The distance to the middle square, pixels 14 to 33, and 0 within it: x = 0 gives 14,
            // x = 13 gives 1, x = 34 gives 1 and x = 47 gives 14.
            const int dx = std::max({kGlow - x, x - (N - kGlow - 1), 0});
            const int dy = std::max({kGlow - y, y - (N - kGlow - 1), 0});
            const double d = std::sqrt(double(dx * dx + dy * dy));
            // The middle stays black in the mask, and so do the outer tips of the corners, more
            // than 14 pixels away. That makes the glow round at the corners.
            if (d == 0 || d > kGlow)
                continue;
            // Falls off with the square, fast at first and softly at the end: 147 at a distance of
            // 1, 43 at 7 and 0 at 14.
            const double f = 1.0 - d / kGlow;
            const int g = int(std::lround(170 * f * f));
            mask.setPixel(x, y, qRgb(g, g, g));
        }
    // The popup and the hint are in the list by now, so this gives 2 + 1 = 3 for the glow and 4
    // for its mask. It is read before the loop appends, and it is right only if menus() and hint()
    // ran first and Run() then puts the sheet in front.
    const int index = int(sd->FActivePictures.size()) + 1;  // once the sheet is put in front
    for (const QImage& img : {pic, mask}) {
        auto* b = new TBitmap;
        b->SetPixelFormat(pf24bit);
        b->SetImage(img);
        sd->FActivePictures.append(b);
    }
    // In the same order as the pictures, so names and pictures keep matching positions.
    sd->FActivePicturesNames->Add(QStringLiteral("glow.bmp"));
    sd->FActivePicturesNames->Add(QStringLiteral("glowmask.bmp"));
    TspDataSkinLayerFrame* L = sd->LayerFrame;
    L->PictureIndex = index;
    L->MaskPictureIndex = index + 1;
    // Corners as large as the glow, so the round fade lies in them whole and only the straight
    // sides are drawn out along the window.
    L->LTPoint = Point(kGlow, kGlow);
    L->RTPoint = Point(N - kGlow, kGlow);
    L->LBPoint = Point(kGlow, N - kGlow);
    L->RBPoint = Point(N - kGlow, N - kGlow);
    L->ClRect = Rect(kGlow, kGlow, N - kGlow, N - kGlow);
    L->AlphaBlendValue = 255;
    L->InActiveAlphaBlendValue = 150;
    L->BorderRect = Rect(0, 0, 0, 0);
    L->HitTestEnable = false;
}

// Gives the theme's colours to the store's general colour roles, for whatever is drawn from these
// and not from a picture. The two 3D shades are not in the theme but mixed: halfway from face to
// light, and the shadow 30 % darker.
void Builder::colours()
{
    TspSkinColors* k = sd->SkinColors();
    k->SetcBtnFace(tc(t.Face));
    k->SetcBtnText(tc(t.FaceText));
    k->SetcWindow(tc(t.Field));
    k->SetcWindowText(tc(t.FieldText));
    k->SetcHighLight(tc(t.Selection));
    k->SetcHighLightText(tc(t.SelectionText));
    k->SetcBtnHighLight(tc(t.Light));
    k->SetcBtnShadow(tc(t.Shadow));
    k->Setc3DLight(tc(mix(t.Face, t.Light, 0.5)));
    k->Setc3DDkShadow(tc(mix(t.Shadow, QColor(Qt::black), 0.3)));
    text(QStringLiteral("colours: button text"), t.FaceText, t.Face);
    text(QStringLiteral("colours: window text"), t.FieldText, t.Field);
    text(QStringLiteral("colours: highlight text"), t.SelectionText, t.Selection);
}

}  // namespace

// Fills Store with the theme T; both pointers are used without a test and must be valid. Store
// should be empty, as records and pictures are added to what is there. Pairs already in Check
// count in the summary written to the skin's comments. Low contrast is not reported here: the
// caller asks Check for its Failures().
void BuildSkin(const Theme& T, TspSkinData* Store, ContrastCheck* Check)
{
    Builder(T, Store, Check).Run();
}

}  // namespace skingen
