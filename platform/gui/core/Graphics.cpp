/*
 * Draws on QPainter in the manner of a device context: colours, fonts, pens and brushes are kept
 * as plain values and turned into their Qt counterparts when something is drawn. A canvas reaches
 * its painter through Painter(), which asks CreateHandle for one when no context is set; a
 * bitmap's canvas opens it on the bitmap's own QImage. That painter has to be closed before the
 * image is replaced, so TBitmap::Image() closes it before giving the image out. Changes travel
 * upward through OnChange, from a graphic to the picture that owns it.
 */
#include "platform/gui/core/Graphics.h"
#include "platform/gui/core/Jpeg.h"
#include "platform/gui/core/PngImage.h"
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

TColor ColorToRGB(TColor c)
{
    // These two markers stand for no colour of their own, so they are settled before the top byte
    // is looked at.
    if (c == clNone || c == clDefault)
        return clBlack;
    // A top byte of FF marks an index into the palette below, held in the low byte; any other
    // value is a plain colour and loses its top byte. So 0xFF00000F gives the button face (212,
    // 208, 200), while 0x02123456 gives 0x123456.
    if ((std::uint32_t(c) & 0xFF000000u) != 0xFF000000u)
        return c & 0xFFFFFF;
    // The classic desktop palette: the default look of the controls is drawn in it.
    switch (std::uint32_t(c) & 0xFF) {
    case 0x00: return RGB(212, 208, 200);   // scroll bar
    case 0x01: return RGB(58, 110, 165);    // desktop
    case 0x02: return RGB(10, 36, 106);     // active caption
    case 0x03: return RGB(128, 128, 128);   // inactive caption
    case 0x04: return RGB(212, 208, 200);   // menu
    case 0x05: return RGB(255, 255, 255);   // window
    case 0x06: return RGB(0, 0, 0);         // window frame
    case 0x07: return RGB(0, 0, 0);         // menu text
    case 0x08: return RGB(0, 0, 0);         // window text
    case 0x09: return RGB(255, 255, 255);   // caption text
    case 0x0A: return RGB(212, 208, 200);
    case 0x0B: return RGB(212, 208, 200);
    case 0x0C: return RGB(128, 128, 128);
    case 0x0D: return RGB(10, 36, 106);     // highlight
    case 0x0E: return RGB(255, 255, 255);
    case 0x0F: return RGB(212, 208, 200);   // button face
    case 0x10: return RGB(128, 128, 128);   // button shadow
    case 0x11: return RGB(128, 128, 128);   // gray text
    case 0x12: return RGB(0, 0, 0);         // button text
    case 0x13: return RGB(212, 208, 200);
    case 0x14: return RGB(255, 255, 255);   // button highlight
    case 0x15: return RGB(64, 64, 64);      // 3-D dark shadow
    case 0x16: return RGB(212, 208, 200);   // 3-D light
    case 0x17: return RGB(0, 0, 0);         // info text
    case 0x18: return RGB(255, 255, 225);   // info background
    // An index beyond the table gets the button-face grey instead of failing.
    default: return RGB(212, 208, 200);
    }
}

// The palette lookup has to come first: read straight from a system colour, the three bytes would
// be parts of its index, not of a colour.
QColor ToQColor(TColor c)
{
    const TColor v = ColorToRGB(c);
    return QColor(GetRValue(v), GetGValue(v), GetBValue(v));
}

// Alpha is dropped, and a system colour that went through ToQColor comes back as a plain value, no
// longer following the palette.
TColor FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

void TGraphicsObject::Changed()
{
    if (OnChange)
        OnChange(this);
}

// ---- TFont ----

TFont::TFont() = default;

void TFont::SetName(const String& v) { if (v != FName) { FName = v; Changed(); } }
void TFont::SetHeight(int v) { if (v != FHeight) { FHeight = v; Changed(); } }
// Points at 96 dots per inch, with the sign turned: height -11 is 8.25 points, so size 8. A
// positive height gives a negative size.
int TFont::Size() const { return -int(std::lround(FHeight * 72.0 / 96.0)); }
void TFont::SetSize(int v) { SetHeight(-int(std::lround(v * 96.0 / 72.0))); }
void TFont::SetColor(TColor v) { if (v != FColor) { FColor = v; Changed(); } }
void TFont::SetStyle(TFontStyles v) { if (v != FStyle) { FStyle = v; Changed(); } }
void TFont::SetCharset(int v) { if (v != FCharset) { FCharset = v; Changed(); } }
void TFont::SetPitch(TFontPitch v) { if (v != FPitch) { FPitch = v; Changed(); } }
void TFont::SetOrientation(int v) { if (v != FOrientation) { FOrientation = v; Changed(); } }

void TFont::Assign(TPersistent* Source)
{
    // The fields are copied directly, not through the setters, so listeners hear one change for
    // the whole font and never see it half copied.
    if (auto* f = dynamic_cast<TFont*>(Source)) {
        FName = f->FName;
        FHeight = f->FHeight;
        FColor = f->FColor;
        FStyle = f->FStyle;
        FCharset = f->FCharset;
        FPitch = f->FPitch;
        FOrientation = f->FOrientation;
        Changed();
        return;
    }
    TPersistent::Assign(Source);
}

// The sign of the height chooses its meaning: a negative one is the character size and is used as
// pixels directly, a positive one is scaled down by the face's cell ratio first.
QFont TFont::ToQFont() const
{
    QFont f(FName);
    int px = FHeight < 0 ? -FHeight : FHeight;
    if (FHeight > 0) {
        // A positive height is the whole cell: take the leading off as the platform does. A canvas
        // on a bitmap may draw on any thread, so the ratios of the faces seen so far are shared
        // under a lock; a face is measured outside it (two threads may measure the same face once
        // each, and both find the same ratio).
        static std::mutex lock;
        static QHash<QString, double> cellRatio;
        double ratio = 0;
        bool known = false;
        {
            const std::lock_guard guard(lock);
            const auto it = cellRatio.constFind(FName);
            if (it != cellRatio.cend()) {
                ratio = it.value();
                known = true;
            }
        }
        if (!known) {
            // Measured at 100 pixels so that rounding in the metrics hardly shows in the ratio;
            // the result then serves every height of that face.
            QFont probe(FName);
            probe.setPixelSize(100);
            ratio = QFontMetricsF(probe).height() / 100.0;
            const std::lock_guard guard(lock);
            cellRatio.insert(FName, ratio);
        }
        // With a ratio of 1.2, a height of 24 becomes 20 pixels. A ratio of zero is replaced by 1
        // to keep the division valid.
        px = int(std::lround(FHeight / (ratio > 0 ? ratio : 1.0)));
    }
    // Qt refuses a pixel size of zero or less, so height 0, or one that rounds down to 0, becomes
    // 11 pixels.
    f.setPixelSize(px > 0 ? px : 11);
    f.setBold(FStyle & fsBold);
    f.setItalic(FStyle & fsItalic);
    f.setUnderline(FStyle & fsUnderline);
    f.setStrikeOut(FStyle & fsStrikeOut);
    if (FPitch == TFontPitch::fpFixed)
        f.setFixedPitch(true);
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

// ---- TPen / TBrush ----

void TPen::SetColor(TColor v) { if (v != FColor) { FColor = v; Changed(); } }
void TPen::SetWidth(int v) { if (v != FWidth) { FWidth = v; Changed(); } }
void TPen::SetStyle(TPenStyle v) { if (v != FStyle) { FStyle = v; Changed(); } }
void TPen::SetMode(TPenMode v) { if (v != FMode) { FMode = v; Changed(); } }
void TPen::Assign(TPersistent* Source)
{
    if (auto* p = dynamic_cast<TPen*>(Source)) {
        FColor = p->FColor; FWidth = p->FWidth; FStyle = p->FStyle; FMode = p->FMode;
        Changed();
        return;
    }
    TPersistent::Assign(Source);
}

// The pattern bitmap is the brush's own copy, made in SetBitmap, so it goes with the brush.
TBrush::~TBrush() { delete FBitmap; }
void TBrush::SetColor(TColor v)
{
    // Giving a clear brush a colour makes it solid again, even when the colour is the one it
    // already had; hence the test on the style as well.
    if (v != FColor || FStyle == bsClear) {
        FColor = v;
        if (FStyle == bsClear)
            FStyle = bsSolid;
        Changed();
    }
}
void TBrush::SetStyle(TBrushStyle v) { if (v != FStyle) { FStyle = v; Changed(); } }
// The brush keeps a copy, so the caller still owns the bitmap passed in and may change or delete
// it afterwards. Null takes the pattern away.
void TBrush::SetBitmap(TBitmap* v)
{
    delete FBitmap;
    FBitmap = nullptr;
    if (v) {
        FBitmap = new TBitmap;
        FBitmap->Assign(v);
    }
    Changed();
}
void TBrush::Assign(TPersistent* Source)
{
    if (auto* b = dynamic_cast<TBrush*>(Source)) {
        // Colour and style are set without notice because SetBitmap ends in Changed(), which
        // reports all three at once.
        FColor = b->FColor; FStyle = b->FStyle;
        SetBitmap(b->FBitmap);
        return;
    }
    TPersistent::Assign(Source);
}

// ---- text on a device context ----

namespace {
// Draws one run of text whose cell starts Advance pixels along the baseline from (X, Y); the
// painter's transform turns it by the DC's escapement around (X, Y).
void drawRun(HDC dc, int X, int Y, int Advance, const String& Text, int Width, int Height, bool Fill)
{
    QPainter* p = dc->Painter;
    const QFontMetrics fm(p->font());
    p->save();
    p->translate(X, Y);
    // The escapement counts tenths of a degree counterclockwise, while QPainter turns clockwise,
    // hence the minus: 900 rotates by -90 and the text runs upward. Whole turns need no rotation.
    if (dc->Escapement % 3600 != 0)
        p->rotate(-dc->Escapement / 10.0);
    // The cell is filled here, before the text, and Qt's own text background is then switched off,
    // so that the caller alone decides through Fill whether and how wide the background is
    // painted.
    if (Fill)
        p->fillRect(QRect(Advance, 0, Width, Height), p->background());
    p->setBackgroundMode(Qt::TransparentMode);
    // Y is the top of the cell but drawText wants the baseline, which lies one ascent below it.
    if (!Text.isEmpty())
        p->drawText(QPoint(Advance, fm.ascent()), Text);
    p->restore();
}
}  // namespace

// Uses the painter's font, pen and background as they stand; TCanvas::Handle sets them beforehand.
// An empty text draws nothing and still returns true.
bool TextOut(HDC dc, int X, int Y, const String& Text)
{
    if (!dc || !dc->Painter)
        return false;
    const QFontMetrics fm(dc->Painter->font());
    drawRun(dc, X, Y, 0, Text, fm.horizontalAdvance(Text), fm.height(),
            dc->Painter->backgroundMode() == Qt::OpaqueMode);
    return true;
}

Cardinal TabbedTextOut(HDC dc, int X, int Y, const String& Text, int TabCount, const int* TabStops, int TabOrigin)
{
    if (!dc || !dc->Painter)
        return 0;
    const QFontMetrics fm(dc->Painter->font());
    const int defaultStep = 8 * std::max(1, fm.averageCharWidth());
    // Without an array the count is void; clearing it here keeps the reads of TabStops below from
    // touching a null pointer.
    if (!TabStops)
        TabCount = 0;
    // A single stop is an interval repeated along the line, several are separate positions counted
    // from TabOrigin, and none means intervals of eight average characters. The lower bound of 1
    // keeps the division below valid.
    const int step = TabCount == 1 ? std::max(1, TabStops[0]) : defaultStep;
    const int stops = TabCount > 1 ? TabCount : 0;
    // The x of each run, from the left end of the line.
    struct Run { int at; String text; };
    QList<Run> runs;
    int x = X;
    const QStringList parts = Text.split(QLatin1Char('\t'));
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            int next = -1;
            // The first entry beyond x is taken, not the nearest one, so the stops have to be in
            // ascending order.
            for (int k = 0; k < stops; ++k) {
                if (TabOrigin + TabStops[k] > x) {
                    next = TabOrigin + TabStops[k];
                    break;
                }
            }
            if (next < 0) {
                // Past the last stop (or without stops): the next multiple of the step.
                const int from = x - TabOrigin;
                // The step is strictly forward: with origin 10 and step 40, x = 95 goes to 130,
                // and x = 90, already on a multiple, goes to 130 too. Left of the origin, the tab
                // goes to the origin itself.
                const int n = from < 0 ? 0 : from / step + 1;
                next = TabOrigin + n * step;
            }
            x = next;
        }
        runs.append({x, parts[i]});
        x += fm.horizontalAdvance(parts[i]);
    }
    const int width = x - X;
    // The background is laid under the whole line at once, tab gaps included, and the runs follow
    // without a fill, so no run's background can cut into the glyphs of the one before.
    if (dc->Painter->backgroundMode() == Qt::OpaqueMode && width > 0)
        drawRun(dc, X, Y, 0, String(), width, fm.height(), true);
    // Each run is given the line's start and its own distance from it, so a turned line rotates as
    // one piece around (X, Y).
    for (const Run& r : runs)
        drawRun(dc, X, Y, r.at - X, r.text, 0, 0, false);
    // Width sits in the low 16 bits and height in the high ones: 200 by 16 gives 0x001000C8. The
    // clamp keeps an overlong width from spilling into the height.
    return Cardinal(std::clamp(width, 0, 0xFFFF)) | (Cardinal(std::clamp(fm.height(), 0, 0xFFFF)) << 16);
}

// ---- TCanvas ----

TCanvas::TCanvas() : FFont(new TFont), FPen(new TPen), FBrush(new TBrush)
{
    // As QObject children the three are deleted along with the canvas, which is why the destructor
    // frees only the handle.
    FFont->setParent(this);
    FPen->setParent(this);
    FBrush->setParent(this);
}

TCanvas::~TCanvas() { FreeOwnHandle(); }

// Opens a painter on the device and makes it the current context. The canvas owns painter and
// context but not the device, which has to outlive them or be released first through
// FreeOwnHandle.
void TCanvas::SetOwnHandle(QPaintDevice* device)
{
    FreeOwnHandle();
    FOwnPainter = std::make_unique<QPainter>(device);
    FOwnDC = std::make_unique<TDeviceContext>();
    FOwnDC->Painter = FOwnPainter.get();
    FOwnDC->Device = device;
    FDC = FOwnDC.get();
}

void TCanvas::FreeOwnHandle()
{
    // Only a context of the canvas's own is forgotten; one set from outside through SetHandle
    // stays current. With FDC null, the next Painter() call creates a fresh handle.
    if (FOwnDC && FDC == FOwnDC.get())
        FDC = nullptr;
    if (FOwnPainter && FOwnPainter->isActive())
        FOwnPainter->end();
    FOwnPainter.reset();
    FOwnDC.reset();
}

void TCanvas::SetHandle(HDC dc)
{
    // This test also protects the canvas's own context: setting it again would otherwise free it
    // below and then store the dangling pointer.
    if (dc == FDC)
        return;
    FreeOwnHandle();
    FDC = dc;
}

// Creates the handle on first use. It can still give null, for instance on the canvas of an empty
// bitmap, so callers check the result and then draw nothing.
QPainter* TCanvas::Painter()
{
    if (!FDC)
        CreateHandle();
    return FDC ? FDC->Painter : nullptr;
}

// Brings the painter up to date with the font and brush before text is drawn or the context is
// passed on.
HDC TCanvas::Handle()
{
    QPainter* p = Painter();
    if (!p)
        return nullptr;
    p->setFont(FFont->ToQFont());
    // Qt draws text with the pen, so the font's colour replaces whatever pen was set; the methods
    // that draw lines call applyPen again for that reason.
    p->setPen(ToQColor(FFont->Color()));
    FDC->Escapement = FFont->Orientation();
    if (FBrush->Style() == bsClear) {
        p->setBackgroundMode(Qt::TransparentMode);
    } else {
        p->setBackgroundMode(Qt::OpaqueMode);
        p->setBackground(ToQColor(FBrush->Color()));
    }
    return FDC;
}

void TCanvas::applyPen(QPainter* p)
{
    if (FPen->Style() == psClear) {
        p->setPen(Qt::NoPen);
        return;
    }
    QPen pen(ToQColor(FPen->Color()));
    // Width 0 is Qt's cosmetic pen, which stays one pixel wide under any transform; widths up to 1
    // are mapped to it.
    pen.setWidth(FPen->Width() <= 1 ? 0 : FPen->Width());
    switch (FPen->Style()) {
    case psDash: pen.setStyle(Qt::DashLine); break;
    case psDot: pen.setStyle(Qt::DotLine); break;
    case psDashDot: pen.setStyle(Qt::DashDotLine); break;
    case psDashDotDot: pen.setStyle(Qt::DashDotDotLine); break;
    default: pen.setStyle(Qt::SolidLine); break;
    }
    // Flat caps end a wide line at its end points; Qt's default square caps would lengthen it by
    // half the pen width at both ends.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p->setPen(pen);
    // The mode stays on the painter after the call, which is why the fills in this canvas set
    // their own mode again before painting.
    p->setCompositionMode(FPen->Mode() == pmXor || FPen->Mode() == pmNot ? QPainter::RasterOp_SourceXorDestination
                                                                         : QPainter::CompositionMode_SourceOver);
    p->setRenderHint(QPainter::Antialiasing, false);
}

void TCanvas::applyBrush(QPainter* p)
{
    // The order decides: a clear style wins over everything, then a non-empty bitmap wins over
    // colour and hatch, and only then does the style choose a pattern.
    if (FBrush->Style() == bsClear) {
        p->setBrush(Qt::NoBrush);
        return;
    }
    if (FBrush->Bitmap() && !FBrush->Bitmap()->Empty()) {
        p->setBrush(QBrush(FBrush->Bitmap()->ToImage()));
        return;
    }
    Qt::BrushStyle s = Qt::SolidPattern;
    switch (FBrush->Style()) {
    case bsHorizontal: s = Qt::HorPattern; break;
    case bsVertical: s = Qt::VerPattern; break;
    case bsFDiagonal: s = Qt::FDiagPattern; break;
    case bsBDiagonal: s = Qt::BDiagPattern; break;
    case bsCross: s = Qt::CrossPattern; break;
    case bsDiagCross: s = Qt::DiagCrossPattern; break;
    default: break;
    }
    p->setBrush(QBrush(ToQColor(FBrush->Color()), s));
}

namespace {
// Right and Bottom lie just outside the rectangle: Left 10 and Right 20 give a width of 10,
// covering pixels 10 to 19.
QRect toQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }

// Pixels of a one-pixel line from (x0,y0) towards (x1,y1), the end point left out, as the
// platform rasterises it.
QList<QPoint> linePixels(int x0, int y0, int x1, int y1)
{
    QList<QPoint> pts;
    // Bresenham's method for all directions, with dy kept negative so that one error term serves
    // both axes. From (0,0) to (4,2) it gives (0,0), (1,1), (2,1) and (3,2). Equal end points give
    // an empty list.
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    while (!(x0 == x1 && y0 == y1)) {
        pts.append(QPoint(x0, y0));
        // Both tests use the error as it was before this step; a pass that meets both moves
        // diagonally.
        int e2 = 2 * err;
        if (e2 >= dy) { err += dy; x0 += sx; }
        if (e2 <= dx) { err += dx; y0 += sy; }
    }
    return pts;
}
}  // namespace

void TCanvas::LineTo(int x, int y)
{
    QPainter* p = Painter();
    if (p && FPen->Style() != psClear) {
        applyPen(p);
        if (FPen->Width() <= 1 && FPen->Style() == psSolid) {
            // True when exactly one coordinate matches. A line of no length is not straight in
            // this sense; it goes to linePixels, which returns no points, so nothing is drawn.
            const bool straight = (FPenPos.X == x) != (FPenPos.Y == y);
            // Under scaling or rotation a filled rectangle would no longer be one row of device
            // pixels, so the shortcut is limited to plain shifts.
            if (straight && p->transform().type() <= QTransform::TxTranslate) {
                // A level or upright line is a run of pixels, the end point left out: one rectangle
                // (a frame's caption stripes are a dozen such lines across the window at each paint).
                const int l = std::min(FPenPos.X, x + (x < FPenPos.X)), r = std::max(FPenPos.X, x - (x > FPenPos.X));
                const int t = std::min(FPenPos.Y, y + (y < FPenPos.Y)), b = std::max(FPenPos.Y, y - (y > FPenPos.Y));
                // From (10,5) to (4,5) the bounds are l = 5 and r = 10, so the end point x = 4
                // stays out. The composition mode set by applyPen holds for this fill as well, so
                // an xor pen works here too.
                p->fillRect(QRect(l, t, r - l + 1, b - t + 1), p->pen().color());
            } else {
                const QList<QPoint> pts = linePixels(FPenPos.X, FPenPos.Y, x, y);
                if (!pts.isEmpty())
                    p->drawPoints(pts.constData(), int(pts.size()));
            }
        } else {
            p->drawLine(FPenPos.X, FPenPos.Y, x, y);
        }
    }
    // The position moves even when nothing was drawn, with a clear pen or no painter, so a chain
    // of LineTo calls keeps its course.
    FPenPos = Point(x, y);
    if (OnChange) OnChange(this);
}

void TCanvas::FillRect(const TRect& r)
{
    QPainter* p = Painter();
    if (!p || r.Right <= r.Left || r.Bottom <= r.Top)
        return;
    // Must precede the fill, which reads the brush back from the painter; that is how hatches and
    // bitmap patterns reach it.
    applyBrush(p);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (FBrush->Style() != bsClear)
        p->fillRect(toQRect(r), p->brush());
}

void TCanvas::FrameRect(const TRect& r)
{
    QPainter* p = Painter();
    if (!p || r.Right <= r.Left || r.Bottom <= r.Top)
        return;
    // The frame takes the brush's colour, not the pen's, and ignores the brush style, so it is
    // drawn with a clear brush too. It is one pixel wide and lies inside the rectangle.
    const QColor c = ToQColor(FBrush->Color());
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->fillRect(QRect(r.Left, r.Top, r.Right - r.Left, 1), c);
    p->fillRect(QRect(r.Left, r.Bottom - 1, r.Right - r.Left, 1), c);
    p->fillRect(QRect(r.Left, r.Top, 1, r.Bottom - r.Top), c);
    p->fillRect(QRect(r.Right - 1, r.Top, 1, r.Bottom - r.Top), c);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2)
{
    QPainter* p = Painter();
    if (!p || x2 <= x1 || y2 <= y1)
        return;
    // Without a pen the platform fills one pixel less on the right and bottom.
    const bool noPen = FPen->Style() == psClear;
    // The interior is filled apart from the outline because the pen may work in xor mode, which
    // must not reach the fill.
    if (FBrush->Style() != bsClear) {
        applyBrush(p);
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        p->fillRect(QRect(x1, y1, x2 - x1 - (noPen ? 1 : 0), y2 - y1 - (noPen ? 1 : 0)), p->brush());
    }
    if (!noPen) {
        applyPen(p);
        p->setBrush(Qt::NoBrush);
        // Qt centres a wide pen on the path, so the path is moved in by half the width: for x from
        // 0 to 10 and width 3 it runs from 1.5 to 8.5 and the stroke covers exactly 0 to 10. A
        // thin outline covers one pixel more than the size given to Qt, hence the -1.
        const int w = FPen->Width() <= 1 ? 1 : FPen->Width();
        if (w == 1)
            p->drawRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
        else
            p->drawRect(QRectF(x1 + w / 2.0, y1 + w / 2.0, x2 - x1 - w, y2 - y1 - w));
    }
}

void TCanvas::RoundRect(int x1, int y1, int x2, int y2, int x3, int y3)
{
    QPainter* p = Painter();
    if (!p || x2 <= x1 || y2 <= y1)
        return;
    applyPen(p);
    applyBrush(p);
    // x3 and y3 are the full width and height of the corner ellipse, while Qt takes radii, so both
    // are halved.
    p->drawRoundedRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1), x3 / 2.0, y3 / 2.0);
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2)
{
    QPainter* p = Painter();
    if (!p || x2 <= x1 || y2 <= y1)
        return;
    applyPen(p);
    applyBrush(p);
    p->drawEllipse(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
}

void TCanvas::Polygon(const QList<TPoint>& pts)
{
    QPainter* p = Painter();
    // Fewer than two points draw nothing. The outline is closed by Qt from the last point back to
    // the first, so the start need not be repeated.
    if (!p || pts.size() < 2)
        return;
    applyPen(p);
    applyBrush(p);
    QPolygon poly;
    for (const TPoint& t : pts)
        poly << QPoint(t.X, t.Y);
    p->drawPolygon(poly);
}

void TCanvas::Polyline(const QList<TPoint>& pts)
{
    if (pts.isEmpty())
        return;
    // LineTo moves the pen position, so it is put back at the end. A thin solid segment leaves out
    // its end point, which the next one starts with; with an xor pen the joints are therefore not
    // inverted twice, and the very last point stays unpainted.
    const TPoint keep = FPenPos;
    MoveTo(pts[0].X, pts[0].Y);
    for (int i = 1; i < pts.size(); ++i)
        LineTo(pts[i].X, pts[i].Y);
    FPenPos = keep;
}

void TCanvas::DrawFocusRect(const TRect& r)
{
    QPainter* p = Painter();
    if (!p)
        return;
    // A dotted frame drawn by inverting every other pixel, so drawing it twice removes it.
    p->save();
    // Xor with white flips every colour bit of a pixel, so a second pass over the same pixels
    // restores them.
    p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p->setPen(Qt::NoPen);
    for (int x = r.Left; x < r.Right; x += 2) {
        p->fillRect(QRect(x, r.Top, 1, 1), Qt::white);
        p->fillRect(QRect(x, r.Bottom - 1, 1, 1), Qt::white);
    }
    // The rows Top and Bottom - 1 were handled above; touching them again would flip their corner
    // pixels back. Starting at Top + 2 carries on the rhythm of every other pixel.
    for (int y = r.Top + 2; y < r.Bottom - 1; y += 2) {
        p->fillRect(QRect(r.Left, y, 1, 1), Qt::white);
        p->fillRect(QRect(r.Right - 1, y, 1, 1), Qt::white);
    }
    p->restore();
}

void TCanvas::TextOut(int x, int y, const String& text)
{
    QPainter* p = Painter();
    if (!p)
        return;
    // Called for its effect: it loads font, text colour, background and escapement into the
    // painter, all of which the routine below reads from there.
    Handle();
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    ::TextOut(FDC, x, y, text);
    // An opaque background left on would also fill the gaps of dashed lines and hatched brushes
    // drawn later.
    p->setBackgroundMode(Qt::TransparentMode);
    FPenPos = Point(x + QFontMetrics(p->font()).horizontalAdvance(text), y);
}

void TCanvas::TextRect(const TRect& r, int x, int y, const String& text)
{
    QPainter* p = Painter();
    if (!p)
        return;
    p->save();
    // The clip narrows any clip already set, and the save and restore around it bring the earlier
    // one back.
    p->setClipRect(toQRect(r), Qt::IntersectClip);
    // The whole rectangle is filled, not just the cell of the text, so older and longer text in it
    // is covered.
    if (FBrush->Style() != bsClear)
        p->fillRect(toQRect(r), ToQColor(FBrush->Color()));
    const TBrushStyle keep = FBrush->Style();
    FBrush->blockSignals(true);
    TextOut(x, y, text);
    FBrush->blockSignals(false);
    (void)keep;
    p->restore();
}

int TCanvas::TextWidth(const String& text) { return TextExtent(text).X; }
int TCanvas::TextHeight(const String& text) { return TextExtent(text).Y; }
// Measures with the canvas's font directly, so it needs no painter and works on a canvas that has
// no handle yet.
TPoint TCanvas::TextExtent(const String& text)
{
    const QFontMetrics fm(FFont->ToQFont());
    return Point(fm.horizontalAdvance(text), fm.height());
}

void TCanvas::Draw(int x, int y, TGraphic* g)
{
    if (!g || g->Empty())
        return;
    g->Draw(this, Rect(x, y, x + g->Width(), y + g->Height()));
}

void TCanvas::StretchDraw(const TRect& r, TGraphic* g)
{
    if (g && !g->Empty())
        g->Draw(this, r);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas* src, const TRect& srcRect)
{
    QPainter* p = Painter();
    if (!p || !src || !src->Painter())
        return;
    QPaintDevice* dev = src->Handle()->Device;
    QImage img;
    // Pixels can be read back only from an image; with any other device img stays null and nothing
    // is copied. The copy is a separate image, so source and destination may overlap on one
    // canvas. srcRect counts in the image's pixels, whatever transform the source painter has.
    if (dev && dev->devType() == QInternal::Image)
        img = static_cast<QImage*>(dev)->copy(toQRect(srcRect));
    if (img.isNull())
        return;
    // Source mode replaces the destination, alpha included, instead of blending with it. The usual
    // mode is set again because later calls share this painter.
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->drawImage(toQRect(dest), img);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

TColor TCanvas::Pixel(int x, int y)
{
    QPainter* p = Painter();
    if (!p || !FDC->Device || FDC->Device->devType() != QInternal::Image)
        return clNone;
    const QImage* img = static_cast<QImage*>(FDC->Device);
    // x and y are in the canvas's coordinates, so a shifted painter needs them mapped before the
    // image is read. A point outside the image gives clNone.
    const QPoint pt = p->transform().map(QPoint(x, y));
    if (!img->valid(pt))
        return clNone;
    return FromQColor(img->pixelColor(pt));
}

void TCanvas::SetPixel(int x, int y, TColor c)
{
    QPainter* p = Painter();
    if (!p)
        return;
    // Replaces the pixel even if the last pen left the painter in xor mode.
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->fillRect(QRect(x, y, 1, 1), ToQColor(c));
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Here rather than beside the other device-context routines of WinApi.cpp: the canvas and the
// pictures are headless (the transcoder's pictures use them), WinApi.cpp is not.
int GetClipBox(HDC dc, TRect& r)
{
    if (!dc || !dc->Painter)
        return RGN_ERROR;
    QPainter* p = dc->Painter;
    const QRect device = dc->Device ? QRect(0, 0, dc->Device->width(), dc->Device->height()) : QRect();
    // The box is in the painter's coordinates. Without a clip the whole device is mapped back
    // through the transform: a 100 by 50 image whose painter is shifted by (10, 20) gives -10,
    // -20, 90, 30.
    const QRect box = p->hasClipping() ? p->clipBoundingRect().toAlignedRect() : p->transform().inverted().mapRect(device);
    // Built from width and height because QRect's own right() and bottom() lie one pixel short of
    // the exclusive edges used here.
    r = Rect(box.left(), box.top(), box.left() + box.width(), box.top() + box.height());
    return box.isEmpty() ? NULLREGION : SIMPLEREGION;
}

TRect TCanvas::ClipRect()
{
    TRect r;
    // Reads the current context without creating one, so before the first drawing call the result
    // is just the TRect as constructed.
    if (FDC)
        GetClipBox(FDC, r);
    return r;
}

// ---- TGraphic / TBitmap ----

void TGraphic::Draw(TCanvas* canvas, const TRect& r)
{
    QPainter* p = canvas ? canvas->Painter() : nullptr;
    if (!p || Empty())
        return;
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->drawImage(toQRect(r), ToImage());
}

// The canvas of a bitmap: its painter works straight on the bitmap's image, with no copy between.
// It refers to the bitmap without owning it, and release lets the bitmap close the painter.
class TBitmapCanvas : public TCanvas {
public:
    explicit TBitmapCanvas(TBitmap* b) : FBitmap(b) {}
    void release() { FreeOwnHandle(); }
protected:
    void CreateHandle() override
    {
        // An empty bitmap gets no handle, so drawing on its canvas does nothing until it has a
        // size.
        if (!FBitmap->Empty())
            SetOwnHandle(&FBitmap->FImage);
    }
private:
    TBitmap* FBitmap;
};

TBitmap::TBitmap() = default;
TBitmap::TBitmap(int w, int h) { SetSize(w, h); }
// The canvas goes first, while FImage still exists, because its painter may be open on that image.
TBitmap::~TBitmap() { delete FCanvas; }

QImage::Format TBitmap::qtFormat() const
{
    // The choice fixes the layout of a row in ScanLine: three bytes a pixel in the order blue,
    // green, red for 24 bits, four bytes a pixel for the rest.
    switch (FPixelFormat) {
    case pf24bit: return QImage::Format_BGR888;
    case pf32bit: return QImage::Format_ARGB32;
    default: return QImage::Format_RGB32;
    }
}

// Closes the canvas's painter before the image is handed out, since Qt does not allow an image to
// be replaced while it is painted on. The next drawing call opens a new painter, so a clip or
// transform set on the old one is lost.
QImage& TBitmap::Image()
{
    if (FCanvas)
        FCanvas->release();
    return FImage;
}

void TBitmap::SetImage(const QImage& img)
{
    // The image is stored first and converted below where needed, so what remains is BGR888,
    // ARGB32 or RGB32 whatever format came in.
    Image() = img;
    if (img.format() == QImage::Format_BGR888)
        FPixelFormat = pf24bit;
    else if (img.hasAlphaChannel()) {
        FPixelFormat = pf32bit;
        FImage = img.convertToFormat(QImage::Format_ARGB32);
    } else if (img.format() != QImage::Format_RGB32) {
        FImage = img.convertToFormat(QImage::Format_RGB32);
    }
    Changed();
}

void TBitmap::SetSize(int w, int h)
{
    // Negative sizes count as zero. An unchanged size returns early, without a notification and
    // with the pixels untouched.
    w = std::max(0, w);
    h = std::max(0, h);
    QImage& img = Image();
    if (img.width() == w && img.height() == h && !img.isNull())
        return;
    // Built in the current pixel format; under pf32bit the new area starts fully transparent, not
    // white. The old pixels land at the top left, so a smaller size cuts off the right and the
    // bottom.
    QImage n(w, h, qtFormat());
    // A new bitmap is white, as a fresh device bitmap is; kept pixels are copied.
    n.fill(FPixelFormat == pf32bit ? QColor(0, 0, 0, 0) : QColor(Qt::white));
    if (!img.isNull()) {
        QPainter p(&n);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, img);
    }
    FImage = n;
    Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat v)
{
    if (v == FPixelFormat)
        return;
    QImage& img = Image();
    // Set before the conversion, because qtFormat() reads it.
    FPixelFormat = v;
    if (!img.isNull())
        FImage = img.convertToFormat(qtFormat());
    Changed();
}

// Made on first use and kept for the bitmap's life. Image() closes only its painter, so a canvas
// pointer held by a caller stays good when the image is replaced.
TCanvas* TBitmap::Canvas()
{
    if (!FCanvas)
        FCanvas = new TBitmapCanvas(this);
    return FCanvas;
}

unsigned char* TBitmap::ScanLine(int y)
{
    QImage& img = Image();
    if (y < 0 || y >= img.height())
        throw EInvalidGraphic(QStringLiteral("Scan line index out of range"));
    // QImage separates itself from any copies sharing its pixels before giving a writable row, so
    // writes reach this bitmap alone. The pointer is good only until the image is replaced or
    // resized.
    return img.scanLine(y);
}

TColor TBitmap::TransparentColor() const
{
    if (FTransparentMode == tmFixed && FTransparentColor != clDefault)
        return FTransparentColor;
    if (FImage.isNull())
        return clDefault;
    // Automatic: the bottom-left pixel, as the class library takes it.
    return FromQColor(FImage.pixelColor(0, FImage.height() - 1));
}

void TBitmap::SetTransparentColor(TColor c)
{
    FTransparentColor = c;
    // clDefault is the way back to the automatic choice; any other colour fixes the key.
    FTransparentMode = c == clDefault ? tmAuto : tmFixed;
    Changed();
}

QImage TBitmap::ToImage() const
{
    // The cast is needed because Image() closes an open painter, which changes the canvas but not
    // the picture.
    QImage img = const_cast<TBitmap*>(this)->Image();
    if (!FTransparent || img.isNull())
        return img;
    QImage out = img.convertToFormat(QImage::Format_ARGB32);
    // Alpha is left out of the comparison, so a pixel matches by colour alone. Every pixel of the
    // key colour becomes transparent, not just those at the border.
    const QRgb key = ToQColor(TransparentColor()).rgb() & 0xFFFFFF;
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((row[x] & 0xFFFFFF) == key)
                row[x] = 0;
    }
    return out;
}

void TBitmap::Draw(TCanvas* canvas, const TRect& r)
{
    QPainter* p = canvas ? canvas->Painter() : nullptr;
    if (!p || Empty())
        return;
    // A bitmap without transparency replaces what is below, alpha channel included.
    p->setCompositionMode(FTransparent || FPixelFormat == pf32bit ? QPainter::CompositionMode_SourceOver
                                                                  : QPainter::CompositionMode_Source);
    p->drawImage(toQRect(r), ToImage());
    // The painter is shared with later drawing calls, which should blend again.
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TBitmap::LoadFromFile(const String& FileName)
{
    QImage img(FileName);
    if (img.isNull())
        throw EInvalidGraphic(QStringLiteral("Bitmap image is not valid: %1").arg(FileName));
    // An image without alpha is brought to 24 bits whatever the file's depth, so rows loaded from
    // such files have one layout.
    SetImage(img.hasAlphaChannel() ? img : img.convertToFormat(QImage::Format_BGR888));
}

void TBitmap::SaveToFile(const String& FileName)
{
    // The file is written as BMP whatever its extension says.
    if (!Image().save(FileName, "BMP"))
        throw EInvalidGraphic(QStringLiteral("Cannot write %1").arg(FileName));
}

void TBitmap::Assign(TPersistent* Source)
{
    if (!Source) {
        Image() = QImage();
        Changed();
        return;
    }
    if (auto* b = dynamic_cast<TBitmap*>(Source)) {
        // A deep copy: the two bitmaps share no pixels afterwards. Going through Image() on both
        // sides closes both painters first.
        Image() = b->Image().copy();
        FPixelFormat = b->FPixelFormat;
        FTransparent = b->FTransparent;
        FTransparentColor = b->FTransparentColor;
        FTransparentMode = b->FTransparentMode;
        Changed();
        return;
    }
    if (auto* g = dynamic_cast<TGraphic*>(Source)) {
        const QImage img = g->ToImage();
        // Alpha is kept where the source has it, except from a JPEG, whose format carries none;
        // everything else becomes 24 bits.
        SetImage(img.hasAlphaChannel() && dynamic_cast<TJPEGImage*>(g) == nullptr
                     ? img
                     : img.convertToFormat(QImage::Format_BGR888));
        return;
    }
    TGraphic::Assign(Source);
}

// ---- TIcon ----

void TIcon::LoadFromFile(const String& FileName)
{
    QImage img(FileName);
    if (img.isNull())
        throw EInvalidGraphic(QStringLiteral("Icon image is not valid: %1").arg(FileName));
    SetImage(img);
}

void TIcon::SaveToFile(const String& FileName)
{
    // Tries the icon format first and falls back to PNG data under the same file name; it raises
    // only when both fail.
    if (!FImage.save(FileName, "ICO") && !FImage.save(FileName, "PNG"))
        throw EInvalidGraphic(QStringLiteral("Cannot write %1").arg(FileName));
}

void TIcon::Assign(TPersistent* Source)
{
    // The cast of a null source also gives null, so it falls through to the test below, which
    // empties the icon.
    if (auto* g = dynamic_cast<TGraphic*>(Source)) {
        SetImage(g->ToImage());
        return;
    }
    if (!Source) {
        FImage = QImage();
        Changed();
        return;
    }
    TGraphic::Assign(Source);
}

// ---- TPicture ----

TPicture::~TPicture() { delete FGraphic; }

// Takes over ownership of g, which must be a heap object owned by nobody else and not the graphic
// already held, since that one is deleted first. Null empties the picture.
void TPicture::take(TGraphic* g)
{
    delete FGraphic;
    FGraphic = g;
    // The graphic's changes are passed on as the picture's own. Capturing this is sound because
    // the graphic belongs to the picture and is deleted with it.
    if (FGraphic)
        FGraphic->OnChange = [this](TObject*) { if (OnChange) OnChange(this); };
    if (OnChange)
        OnChange(this);
}

void TPicture::SetGraphic(TGraphic* v)
{
    if (!v) {
        take(nullptr);
        return;
    }
    // The picture keeps a copy in the same class, so a JPEG stays a JPEG; a graphic of a class not
    // listed becomes a bitmap. The copy is finished before take deletes the old graphic, so
    // passing the picture's own graphic works.
    TGraphic* copy = nullptr;
    if (dynamic_cast<TJPEGImage*>(v)) copy = new TJPEGImage;
    else if (dynamic_cast<TPngImage*>(v)) copy = new TPngImage;
    else if (dynamic_cast<TIcon*>(v)) copy = new TIcon;
    else copy = new TBitmap;
    copy->Assign(v);
    take(copy);
}

// Gives a bitmap in every case, by changing the picture if need be: another kind of graphic is
// converted and replaced for good, and an empty picture gets an empty bitmap. Either change fires
// OnChange. The pointer belongs to the picture and lasts until its graphic is replaced.
TBitmap* TPicture::Bitmap()
{
    auto* b = dynamic_cast<TBitmap*>(FGraphic);
    if (!b) {
        b = new TBitmap;
        if (FGraphic)
            b->Assign(FGraphic);
        take(b);
    }
    return b;
}

void TPicture::LoadFromFile(const String& FileName)
{
    // The class follows from the name alone, in any letter case, not from the content; an
    // extension outside the list raises before a file is opened.
    const String ext = QFileInfo(FileName).suffix().toLower();
    std::unique_ptr<TGraphic> g;
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        g = std::make_unique<TJPEGImage>();
    else if (ext == QLatin1String("png"))
        g = std::make_unique<TPngImage>();
    else if (ext == QLatin1String("ico"))
        g = std::make_unique<TIcon>();
    else if (ext == QLatin1String("bmp"))
        g = std::make_unique<TBitmap>();
    else
        throw EInvalidGraphic(QStringLiteral("Unknown picture file extension (.%1)").arg(ext));
    // Loaded before it is taken over, so if loading raises, the picture keeps its old graphic and
    // the new one is freed.
    g->LoadFromFile(FileName);
    take(g.release());
}

void TPicture::SaveToFile(const String& FileName)
{
    // An empty picture writes nothing and raises nothing. The format follows from the class of the
    // graphic, not from the extension.
    if (FGraphic)
        FGraphic->SaveToFile(FileName);
}

void TPicture::Assign(TPersistent* Source)
{
    if (!Source) {
        take(nullptr);
        return;
    }
    if (auto* p = dynamic_cast<TPicture*>(Source)) {
        // Copies the other picture's graphic; if that picture is empty, the null passed on empties
        // this one as well.
        SetGraphic(p->FGraphic);
        return;
    }
    if (auto* g = dynamic_cast<TGraphic*>(Source)) {
        SetGraphic(g);
        return;
    }
    TPersistent::Assign(Source);
}
