/*
 * Paints and runs a container panel with an optional caption band, check box and roll-up, a
 * variant whose face a callback can paint, and a status bar with a size grip. GetSkinData looks up
 * the skin entry and copies it into members. While FIndex is -1 the built-in look is drawn from
 * fixed sizes, otherwise from the entry's rectangles. Layout, painting and mouse code call it
 * first, so that they agree on the current skin. AdjustClientRect decides where children may lie,
 * and the status bar derives its grip from that result. Rolling up shrinks the panel to its
 * borders and caption and holds alignment off until it is rolled down.
 */
#include "Components/skin/SkinPanels.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/ExtCtrls.h"
#include "platform/gui/ImgList.h"
#include "platform/gui/core/WinApi.h"

namespace {
bool designing(const TComponent* c) { return c->ComponentState() & csDesigning; }
bool loading(const TComponent* c) { return c->ComponentState() & csLoading; }
// Inverted rectangles count as empty too, so callers may use the width and height of one that
// passes as bitmap sizes.
bool empty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }
// The right and bottom edges lie outside, so two rectangles that share an edge never both claim a
// point.
bool inRect(const TRect& r, int x, int y) { return x >= r.Left && y >= r.Top && x < r.Right && y < r.Bottom; }

// A one-pixel frame: top and left in TL, bottom and right in BR.
void frame2(TCanvas* C, const TRect& r, TColor TL, TColor BR)
{
    // LineTo leaves out its end pixel. For a rectangle from 0 to 10 the TL colour therefore stops
    // before (9, 0), which the BR colour takes, and the last line runs to Left - 1 so that the
    // bottom-left pixel is painted.
    if (empty(r))
        return;
    C->Pen()->SetWidth(1);
    C->Pen()->SetColor(TL);
    C->MoveTo(r.Left, r.Bottom - 1);
    C->LineTo(r.Left, r.Top);
    C->LineTo(r.Right - 1, r.Top);
    C->Pen()->SetColor(BR);
    C->LineTo(r.Right - 1, r.Bottom - 1);
    C->LineTo(r.Left - 1, r.Bottom - 1);
}

// A picture part drawn with its bottom-left pixel's colour transparent.
void drawPartTransparent(TCanvas* C, TBitmap* Picture, const TRect& WholePart, int X, int Y)
{
    const TRect Part = SpPicturePart(WholePart, Picture);
    // The bitmap below needs a positive size, so an empty part draws nothing.
    if (empty(Part))
        return;
    TBitmap piece(RectWidth(Part), RectHeight(Part));
    piece.Canvas()->CopyRect(Rect(0, 0, piece.Width(), piece.Height()), Picture->Canvas(), Part);
    piece.SetTransparentMode(tmFixed);
    piece.SetTransparentColor(piece.Canvas()->Pixel(0, piece.Height() - 1));
    C->Draw(X, Y, &piece);
}

int textWidthOf(TCanvas* C, const String& S)
{
    // DT_CALCRECT measures into r and paints nothing; DT_NOPREFIX makes an ampersand count as an
    // ordinary character.
    TRect r = Rect(0, 0, 0, 0);
    DrawWideText(C, S, r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    return RectWidth(r);
}
}  // namespace

// ---- TspSkinPanel ----

TspSkinPanel::TspSkinPanel(TComponent* AOwner) : TspSkinCustomControl(AOwner), FGlyph(new TBitmap)
{
    FControlStyle = csAcceptsControls | csCaptureMouse | csClickEvents | csSetCaption | csOpaque | csDoubleClicks
                    | csReplicatable;
    // The size goes straight into the fields, so no SetBounds or repaint runs while the object is
    // still being built.
    FWidth = 150;
    FHeight = 150;
    FSkinDataName = QStringLiteral("panel");
    // Lets Paint tile the background straight onto the canvas. The paint panel and the status bar
    // switch it off in their constructors, and Paint then hands a stretched background to the base
    // class.
    FForceBackground = true;
}

TspSkinPanel::~TspSkinPanel() { delete FGlyph; }

void TspSkinPanel::SetImagePosition(TspImagePosition v) { spSetAndRepaint(this, FImagePosition, v); }

void TspSkinPanel::SetTransparentMode(bool v)
{
    FTransparentMode = v;
    Repaint();
    // Controls on the panel may show its background, so they are told of the change, but not in
    // the designer or while properties are still being loaded.
    if (!designing(this) && !loading(this))
        CheckControlsBackground();
}

void TspSkinPanel::SetCaptionImageList(TCustomImageList* v)
{
    // Registering for the free notification lets Notification clear the pointer when the list is
    // destroyed. The old list is released first, so setting the same list again leaves one
    // registration.
    if (FCaptionImageList)
        FCaptionImageList->RemoveFreeNotification(this);
    FCaptionImageList = v;
    if (v)
        v->FreeNotification(this);
}

void TspSkinPanel::SetCaptionImageIndex(int v) { spSetAndRepaint(this, FCaptionImageIndex, v); }

void TspSkinPanel::SetCheckedMode(bool v)
{
    FCheckedMode = v;
    Repaint();
}

// Without FCheckedMode the value is stored and OnChecked still fires, but nothing is repainted and
// the children keep their enabled state. There is no test for an equal value, so OnChecked also
// fires when v is already set.
void TspSkinPanel::SetChecked(bool v)
{
    FChecked = v;
    if (FCheckedMode) {
        Repaint();
        if (FAutoEnabledControls)
            for (int i = 0; i < ControlCount(); ++i)
                Controls(i)->SetEnabled(v);
    }
    if (OnChecked)
        OnChecked(this);
}

void TspSkinPanel::SetGlyph(TBitmap* v)
{
    FGlyph->Assign(v);
    Repaint();
}

void TspSkinPanel::SetNumGlyphs(TspSkinPanelNumGlyphs v)
{
    // Glyph frames lie side by side, and the count divides the bitmap's width in captionX and
    // captionImageSize; the clamp keeps it at 1 or 2.
    FNumGlyphs = std::clamp(v, 1, 2);
    Repaint();
}

void TspSkinPanel::SetSpacing(int v)
{
    FSpacing = v;
    Repaint();
}

// Shared tail of the setters whose value matters to the built-in look. The skin is read first so
// that FIndex is current; with a skin entry in use nothing is redrawn. CaptionOnly skips the work
// when no caption band is shown, and AndRealign is for values that move the client area.
void TspSkinPanel::defaultLookChanged(bool CaptionOnly, bool AndRealign)
{
    GetSkinData();
    if (FIndex != -1 || (CaptionOnly && !FCaptionMode))
        return;
    Repaint();
    if (AndRealign)
        Realign();
}

void TspSkinPanel::SetDefaultAlignment(TAlignment v)
{
    FDefaultAlignment = v;
    defaultLookChanged(true, false);
}

void TspSkinPanel::SetDefaultCaptionHeight(int v)
{
    FDefaultCaptionHeight = v;
    defaultLookChanged(true, true);
}

void TspSkinPanel::SetBorderStyle(TspSkinBorderStyle Value)
{
    FBorderStyle = Value;
    defaultLookChanged(false, true);
}

void TspSkinPanel::SetCaptionMode(bool v)
{
    FCaptionMode = v;
    Repaint();
    // AdjustClientRect depends on the caption mode, so aligned children have to be placed again.
    Realign();
}

void TspSkinPanel::SetRollUpMode(bool v)
{
    FRollUpMode = v;
    defaultLookChanged(true, false);
}

void TspSkinPanel::SetAlphaBlend(bool v)
{
    FAlphaBlend = v;
    Repaint();
}

void TspSkinPanel::SetAlphaBlendValue(int v)
{
    // Keeps the value within one byte's range: 300 becomes 255 and -5 becomes 0.
    FAlphaBlendValue = std::clamp(v, 0, 255);
    Repaint();
}

void TspSkinPanel::SetRollUpState(bool v)
{
    // An unchanged state must stop here: going on would save the constraints a second time, after
    // they were cleared.
    if (FRollUpState == v)
        return;
    TSizeConstraints* c = Constraints();
    if (!FRollUpMode) {
        c->SetMaxWidth(FCMaxWidth);
        c->SetMinWidth(FCMinWidth);
        c->SetMaxHeight(FCMaxHeight);
        c->SetMinHeight(FCMinHeight);
        FRollUpState = false;
        return;
    }
    FCMaxWidth = c->MaxWidth();
    FCMinWidth = c->MinWidth();
    FCMaxHeight = c->MaxHeight();
    FCMinHeight = c->MinHeight();
    // The limits are lifted before DoRollUp sets the height, because a minimum height would keep
    // the panel from shrinking to its caption.
    c->SetMaxWidth(0);
    c->SetMinWidth(0);
    c->SetMaxHeight(0);
    c->SetMinHeight(0);
    FRollUpState = v;
    DoRollUp(v);
    if (OnChangeRollUpState)
        OnChangeRollUpState(this);
}

// FRealHeight is both the height to return to and the flag for the collapsed state, with -1
// meaning not collapsed. Both branches test it, so repeated calls do nothing and each DisableAlign
// is matched by one EnableAlign.
void TspSkinPanel::DoRollUp(bool ARollUp)
{
    FInChangingRollUp = true;
    if (ARollUp) {
        if (FRealHeight == -1) {
            FRealHeight = Height();
            // Alignment goes off before the children are hidden and the height drops; otherwise
            // aligned children would be laid out again inside the collapsed panel.
            DisableAlign();
            for (int i = 0; i < ControlCount(); ++i)
                Controls(i)->SetVisible(false);
            GetSkinData();
            if (FIndex == -1) {
                SetHeight(FDefaultCaptionHeight + 1);
            } else {
                int w = Width(), h = Height();
                CalcSkinSize(w, h);
                // Taking away the client height leaves the borders and caption: a height of 150
                // with a client area of 118 collapses to 32.
                SetHeight(Height() - RectHeight(NewClRect));
            }
        }
    } else if (FRealHeight != -1) {
        SetHeight(FRealHeight);
        FRealHeight = -1;
        for (int i = 0; i < ControlCount(); ++i)
            Controls(i)->SetVisible(true);
        // Alignment comes back last, when the full height and the children's visibility are
        // restored, so the layout it allows works with the final size.
        EnableAlign();
    }
    FInChangingRollUp = false;
}

bool TspSkinPanel::CanAutoSize(int& NewWidth, int& NewHeight)
{
    // Refuses automatic sizing while a roll-up or roll-down sets the height, which would otherwise
    // compete with the height being set.
    if (FRollUpMode && FInChangingRollUp && AutoSize())
        return false;
    return TspSkinCustomControl::CanAutoSize(NewWidth, NewHeight);
}

void TspSkinPanel::ChangeSkinData()
{
    TspSkinCustomControl::ChangeSkinData();
    if (FRealHeight != -1) {
        // Collapsed again for the new skin. Alignment was disabled when the panel rolled up and
        // stays disabled exactly once, so rolling down enables it again.
        FInChangingRollUp = true;
        GetSkinData();
        if (FIndex == -1) {
            SetHeight(FDefaultCaptionHeight + 1);
        } else {
            int w = Width(), h = Height();
            CalcSkinSize(w, h);
            SetHeight(Height() - RectHeight(NewClRect));
        }
        FInChangingRollUp = false;
    } else {
        // Another skin can have other borders, and with them another client area, so the aligned
        // children are placed anew.
        Realign();
    }
}

void TspSkinPanel::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    TspSkinCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    // The built-in frame and caption are drawn to the panel's full size, so a resize leaves the
    // old picture out of date.
    if (FIndex == -1)
        Repaint();
}

TRect TspSkinPanel::GetSkinClientRect()
{
    TRect r = Rect(0, 0, Width(), Height());
    AdjustClientRect(r);
    return r;
}

// Picks the entry's font when a skin entry is in use and FUseSkinFont allows it, else the default
// font. The character set is settled last, so the skin's resource strings override it for either
// font. The colour of the entry is not applied here; the drawing methods set it after this call.
void TspSkinPanel::setSkinFont(TCanvas* C)
{
    if (FIndex != -1 && FUseSkinFont) {
        C->Font()->SetName(FontName);
        C->Font()->SetHeight(FontHeight);
        C->Font()->SetStyle(FontStyle);
    } else {
        C->Font()->Assign(FDefaultFont);
    }
    if (FSD && FSD->ResourceStrData())
        C->Font()->SetCharset(FSD->ResourceStrData()->CharSet());
    else
        C->Font()->SetCharset(FDefaultFont->Charset());
}

int TspSkinPanel::SkinCaptionTextHeight()
{
    // A one-pixel scratch bitmap supplies a canvas to measure on, so the result does not depend on
    // the window's own canvas. The fixed sample makes the height independent of the caption text.
    TBitmap b(1, 1);
    setSkinFont(b.Canvas());
    return b.Canvas()->TextHeight(QStringLiteral("Wq"));
}

// Computes the area left for children, by the look in use. A transparent 200 x 100 panel in
// caption mode with a text height of 16 gives (2, 16, 198, 98). The built-in look with a border
// and a caption height of 22 gives (1, 23, 199, 99) from a full rectangle. The designer uses the
// built-in measures even with a skin.
void TspSkinPanel::AdjustClientRect(TRect& R)
{
    TspSkinCustomControl::AdjustClientRect(R);
    GetSkinData();
    if (FIndex != -1 && FTransparentMode && !designing(this)) {
        R = FCaptionMode ? Rect(2, SkinCaptionTextHeight(), Width() - 2, Height() - 2)
                         : Rect(2, 2, Width() - 2, Height() - 2);
        return;
    }
    if (FIndex == -1 || designing(this)) {
        if (FBorderStyle != bvNone)
            R = Rect(R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1);
        if (FCaptionMode)
            R.Top += FDefaultCaptionHeight;
        return;
    }
    // A panel covered by a background picture keeps the rectangle the base class gave.
    if (BGPictureIndex >= 0)
        return;
    // These are the conditions of the plain tiled background, which has no border or caption to
    // keep children away from.
    if (FBorderStyle == bvNone && !FCaptionMode && ResizeMode == 1)
        return;
    int w = Width(), h = Height();
    // NewClRect is valid only for the size it was last computed for, so it is brought up to date
    // before use.
    CalcSkinSize(w, h);
    R = NewClRect;
}

void TspSkinPanel::GetSkinData()
{
    TspSkinCustomControl::GetSkinData();
    // Reset before the early returns, so that a picture index from an earlier skin cannot stay in
    // force.
    BGPictureIndex = -1;
    if (FIndex == -1)
        return;
    auto* r = dynamic_cast<TspDataSkinPanelControl*>(FSD->CtrlList.at(FIndex));
    if (!r)
        return;
    CaptionRect = r->CaptionRect;
    SkinAlignment = r->Alignment;
    FontName = r->FontName;
    FontColor = r->FontColor;
    FontStyle = r->FontStyle;
    FontHeight = r->FontHeight;
    BGPictureIndex = r->BGPictureIndex;
    CheckImageRect = r->CheckImageRect;
    UnCheckImageRect = r->UnCheckImageRect;
    MarkFrameRect = r->MarkFrameRect;
    FrameRect = r->FrameRect;
    FrameTextRect = r->FrameTextRect;
    FrameLeftOffset = r->FrameLeftOffset;
    FrameRightOffset = r->FrameRightOffset;
    // With ResizeMode 0 the entry's caption rectangle is used as it is; otherwise it has to be
    // mapped to the panel's current size.
    if (ResizeMode == 0)
        NewCaptionRect = CaptionRect;
    else
        CalcResizedRect(CaptionRect, NewCaptionRect);
}

// Returns where the caption's content starts. With an area from 0 to 200, Inset 2, text 60 wide, a
// 32-pixel glyph of two frames and a spacing of 4, the content is 60 + 16 + 4 = 80 wide. Left
// gives 2, centred gives 0 + 2 + 100 - 40 = 62, and right gives 120, where Inset plays no part.
int TspSkinPanel::captionX(TAlignment Alignment, const TRect& Area, int Inset, int TextWidth) const
{
    // The content is the text and a glyph before it (an image-list image is not counted).
    int w = TextWidth;
    if (!FGlyph->Empty())
        w += FGlyph->Width() / std::max(1, FNumGlyphs) + FSpacing;
    if (Alignment == taRightJustify)
        return Area.Right - w;
    if (Alignment == taCenter)
        return Area.Left + Inset + RectWidth(Area) / 2 - w / 2;
    return Area.Left + Inset;
}

// The glyph takes precedence over the image list, as in drawCaptionImage, so the measured size
// matches what is drawn. Zero width means no image, and the callers test for it before they
// reserve room or draw.
TPoint TspSkinPanel::captionImageSize() const
{
    if (FGlyph->Empty() && FCaptionImageList && FCaptionImageIndex >= 0
        && FCaptionImageIndex < FCaptionImageList->Count())
        return Point(FCaptionImageList->Width(), FCaptionImageList->Height());
    if (!FGlyph->Empty())
        return Point(FGlyph->Width() / std::max(1, FNumGlyphs), FGlyph->Height());
    return Point(0, 0);
}

void TspSkinPanel::drawCaptionImage(TCanvas* C, int X, int Y)
{
    if (FGlyph->Empty() && FCaptionImageList && FCaptionImageIndex >= 0
        && FCaptionImageIndex < FCaptionImageList->Count()) {
        FCaptionImageList->Draw(C, X, Y, FCaptionImageIndex, Enabled());
        return;
    }
    // Frame 2 is the disabled picture and is used only when the glyph has two frames; a
    // single-frame glyph shows frame 1 in either state.
    if (!FGlyph->Empty())
        DrawGlyphFrame(C, X, Y, FGlyph, FNumGlyphs, !Enabled() && FNumGlyphs == 2 ? 2 : 1);
}

// Draws the caption straight over the parent's image and runs the frame around it. The line starts
// right of the caption, goes clockwise and ends at x = 5, so no part of it has to be erased behind
// the text. With text 16 high the band is 21 high and the line lies at y = 10.
void TspSkinPanel::drawGroupBox(TCanvas* C, int W, int H)
{
    TColor shadow = FSD->SkinColors()->cBtnShadow();
    C->Pen()->SetColor(shadow);
    C->Pen()->SetWidth(1);
    C->Brush()->SetStyle(bsClear);
    setSkinFont(C);
    const String text = Caption();
    // An empty caption is measured with sample text, so the band and the frame's top line keep a
    // sensible height.
    const int h = C->TextHeight(text.isEmpty() ? QStringLiteral("Wq") : text);
    const TRect band = Rect(5, 0, W, h + 5);
    NewCaptionRect = band;
    const int bandH = RectHeight(band);
    int x = 5;
    if (FCheckedMode) {
        const TRect part = FChecked ? CheckImageRect : UnCheckImageRect;
        drawPartTransparent(C, Picture, part, 5, bandH / 2 - RectHeight(part) / 2);
        // Five pixels before the box and five after it: a box 13 wide puts the text at 23.
        x = RectWidth(part) + 10;
    }
    const TPoint img = captionImageSize();
    const int imgX = x;
    if (img.X > 0)
        x += img.X + 2;
    // The text takes the colour of the skin's standard label where the skin has one, else its
    // button text colour.
    const int stdLabel = FSD->GetControlIndex(QStringLiteral("stdlabel"));
    TColor color = FSD->SkinColors()->cBtnText();
    if (stdLabel != -1)
        if (auto* l = dynamic_cast<TspDataSkinStdLabelControl*>(FSD->CtrlList.at(stdLabel)))
            color = l->FontColor;
    C->Font()->SetColor(color);
    DrawSingleLineText(C, text, Rect(x, 0, W, h + 5));
    const int w = text.isEmpty() ? 0 : textWidthOf(C, text);
    if (img.X > 0)
        drawCaptionImage(C, imgX, bandH / 2 - img.Y / 2);
    // The line resumes 3 pixels after the text. For text 60 wide at x = 5 that is 68; with a
    // roll-up arrow the arrow's box takes 68 to 75 and the line starts at 77.
    int lineStart = x + w + 3;
    if (FRollUpMode) {
        DrawArrowImage(C, Rect(x + w + 3, 0, x + w + 10, h + 5), C->Font()->Color(), FRollUpState ? 4 : 3);
        lineStart = x + w + 12;
    }
    const int y = (h + 5) / 2;
    C->Pen()->SetColor(shadow);
    C->MoveTo(lineStart, y);
    C->LineTo(W - 1, y);
    C->LineTo(W - 1, H - 1);
    C->LineTo(0, H - 1);
    C->LineTo(0, y);
    C->LineTo(5, y);
}

// Everything is composed in a bitmap that starts as a copy of the parent's image and reaches the
// screen in one draw, so the steps between do not flicker. PaintClient comes last and may paint
// over the frame.
void TspSkinPanel::paintTransparent()
{
    TBitmap B(Width(), Height());
    CopyParentImage(this, B.Canvas());
    TCanvas* C = B.Canvas();
    if (!FCaptionMode) {
        if (FBorderStyle != bvNone) {
            C->Brush()->SetStyle(bsClear);
            C->Pen()->SetWidth(1);
            C->Pen()->SetColor(FSD->SkinColors()->cBtnShadow());
            C->Rectangle(0, 0, Width(), Height());
        }
    } else {
        drawGroupBox(C, Width(), Height());
    }
    PaintClient(C);
    Canvas()->Draw(0, 0, &B);
}

// ClRect is relative to SkinRect, so it is shifted into picture coordinates: SkinRect.Left 100 and
// ClRect.Left 5 give 105.
TRect TspSkinPanel::clientPartOfPicture() const
{
    return Rect(SkinRect.Left + ClRect.Left, SkinRect.Top + ClRect.Top, SkinRect.Left + ClRect.Right,
                SkinRect.Top + ClRect.Bottom);
}

// Covers R with Tile. Full stretching uses StretchInto instead of R; spstHorz sets tiles side by
// side, each stretched to the full height; the remaining stretch type stacks them, each stretched
// to the full width.
void TspSkinPanel::fillWithTile(TCanvas* C, TBitmap* Tile, const TRect& R, const TRect& StretchInto)
{
    const int tw = Tile->Width(), th = Tile->Height();
    // The tile's size is a divisor below.
    if (tw <= 0 || th <= 0)
        return;
    const int W = RectWidth(R), H = RectHeight(R);
    if (StretchEffect) {
        if (StretchType == spstFull) {
            C->StretchDraw(StretchInto, Tile);
        } else if (StretchType == spstHorz) {
            for (int i = 0; i <= W / tw; ++i)
                C->StretchDraw(Rect(R.Left + i * tw, R.Top, R.Left + (i + 1) * tw, R.Bottom), Tile);
        } else {
            for (int j = 0; j <= H / th; ++j)
                C->StretchDraw(Rect(R.Left, R.Top + j * th, R.Right, R.Top + (j + 1) * th), Tile);
        }
        return;
    }
    // The inclusive bound covers the remainder: a width of 100 with tiles of 30 gives i from 0 to
    // 3, and the fourth tile runs on to 120, past the edge.
    for (int i = 0; i <= W / tw; ++i)
        for (int j = 0; j <= H / th; ++j)
            C->Draw(R.Left + i * tw, R.Top + j * th, Tile);
}

// Chooses among four ways to paint: transparent over the parent, the base class's painting, a
// plain tile from the skin picture, or a background picture. The transparent test comes first
// because it needs a skin entry and overrides the others.
void TspSkinPanel::Paint()
{
    if (Width() <= 0 || Height() <= 0)
        return;
    GetSkinData();
    if (FTransparentMode && FIndex != -1) {
        paintTransparent();
        return;
    }
    if (FIndex == -1 || (!FForceBackground && StretchEffect)) {
        TspSkinCustomControl::Paint();
        return;
    }
    // Brings NewClRect up to date, which the background picture is stretched into at the end.
    int w = Width(), h = Height();
    CalcSkinSize(w, h);
    const TRect all = Rect(0, 0, Width(), Height());
    // A panel with neither border nor caption needs nothing but its tiled client part, so it goes
    // straight onto the canvas. Alpha blending is left out here and falls to the code below.
    if (FBorderStyle == bvNone && ResizeMode == 1 && !FCaptionMode && FForceBackground && !FAlphaBlend) {
        const TRect part = SpPicturePart(clientPartOfPicture(), Picture);
        if (empty(part))
            return;
        TBitmap tile(RectWidth(part), RectHeight(part));
        tile.Canvas()->CopyRect(Rect(0, 0, tile.Width(), tile.Height()), Picture->Canvas(), part);
        fillWithTile(Canvas(), &tile, all, all);
        return;
    }
    // An index outside the picture list is treated like no background picture.
    if (BGPictureIndex < 0 || BGPictureIndex >= FSD->FActivePictures.size()) {
        TspSkinCustomControl::Paint();
        return;
    }
    fillWithTile(Canvas(), FSD->FActivePictures.at(BGPictureIndex), all, NewClRect);
}

void TspSkinPanel::DrawDefaultImage(TBitmap* B)
{
    TCanvas* C = B->Canvas();
    const int W = Width(), H = Height();
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(clBtnFace);
    C->FillRect(Rect(0, 0, B->Width(), B->Height()));
    const TRect all = Rect(0, 0, W, H);
    switch (FBorderStyle) {
    case bvFrame: frame2(C, all, clBtnShadow, clBtnShadow); break;
    // Raised and lowered differ only in which edge pair is light: top and left for raised, bottom
    // and right for lowered.
    case bvRaised: frame2(C, all, clBtnHighlight, clBtnShadow); break;
    case bvLowered: frame2(C, all, clBtnShadow, clBtnHighlight); break;
    default: break;
    }
    if (!FCaptionMode)
        return;
    TRect band, area;
    // With bvFrame the band lies on the panel's own outline and shares its edge; with the other
    // styles it sits one pixel inside, so the outline stays visible.
    if (FBorderStyle == bvFrame) {
        band = Rect(0, 0, W, FDefaultCaptionHeight);
        frame2(C, band, clBtnShadow, clBtnShadow);
        const TRect inner = Rect(1, 1, W - 1, FDefaultCaptionHeight - 1);
        frame2(C, inner, clBtnHighlight, clBtnFace);
        area = Rect(2, 2, W - 2, FDefaultCaptionHeight - 2);
    } else {
        band = Rect(1, 1, W - 1, FDefaultCaptionHeight);
        frame2(C, band, clBtnShadow, clBtnHighlight);
        const TRect inner = Rect(2, 2, W - 2, FDefaultCaptionHeight - 1);
        frame2(C, inner, clBtnHighlight, clBtnShadow);
        area = Rect(3, 3, W - 3, FDefaultCaptionHeight - 2);
    }
    // Makes room for the check box at x 5 to 19 and for the 10-pixel arrow. On a raised panel 200
    // wide with both, the text area shrinks from 3..197 to 23..187 and the arrow takes 187..197.
    if (FCheckedMode)
        area.Left += 20;
    if (FRollUpMode)
        area.Right -= 10;
    C->Font()->Assign(FDefaultFont);
    if (FSD && FSD->ResourceStrData())
        C->Font()->SetCharset(FSD->ResourceStrData()->CharSet());
    const String text = Caption();
    const int th = C->TextHeight(text.isEmpty() ? QStringLiteral("Wq") : text);
    const int y = area.Top + RectHeight(area) / 2 - th / 2;
    int x = captionX(FDefaultAlignment, area, 2, C->TextWidth(text));
    if (FCheckedMode) {
        // Half of the 14-pixel box, so that it is centred in the band.
        const int top = area.Top + RectHeight(area) / 2 - 7;
        C->Brush()->SetColor(clBtnShadow);
        C->FrameRect(Rect(5, top, 19, top + 14));
        if (FChecked)
            DrawCheckMark(C, 5 + 4, top + 3, clBtnText);
    }
    const TPoint img = captionImageSize();
    const int imgX = x;
    // The image takes the start of the content and the text follows it.
    if (img.X > 0)
        x += img.X + FSpacing;
    C->Brush()->SetStyle(bsClear);
    C->Font()->SetColor(FDefaultFont->Color());
    // The text is clipped to the area, which keeps a long caption off the check box and the arrow.
    C->TextRect(area, x, y, text);
    if (img.X > 0)
        drawCaptionImage(C, imgX, area.Top + RectHeight(area) / 2 - img.Y / 2);
    if (FRollUpMode)
        DrawArrowImage(C, Rect(area.Right, area.Top, area.Right + 10, area.Bottom), clBtnText, FRollUpState ? 4 : 3);
}

// Draws check box, arrow, text frame, text and image into NewCaptionRect. The check box and arrow
// first narrow r, and what is left is used to align and clip the text.
void TspSkinPanel::drawSkinCaption(TCanvas* C)
{
    TRect r = NewCaptionRect;
    // Ten pixels for the arrow's box, which starts at the new right edge, and two spare.
    if (FRollUpMode)
        r.Right -= 12;
    if (FCheckedMode) {
        const TRect part = FChecked ? CheckImageRect : UnCheckImageRect;
        drawPartTransparent(C, Picture, part, r.Left, r.Top + RectHeight(r) / 2 - RectHeight(part) / 2);
        r.Left += RectWidth(part) + 2;
    }
    setSkinFont(C);
    C->Font()->SetColor(FontColor);
    const String text = Caption();
    const int th = C->TextHeight(text);
    const int y = r.Top + RectHeight(r) / 2 - th / 2;
    const TPoint img = captionImageSize();
    const int tw = C->TextWidth(text);
    const int x = captionX(SkinAlignment, r, 0, tw);
    int textX = x, imgX = x;
    if (img.X > 0) {
        // With spipLeft the image stays at the left edge and the text is aligned on its own, but
        // never over the image. For r from 0 to 200, an image of 16 and a spacing of 4 the text
        // starts at 22 or later: centred text 60 wide goes to 70, while text 180 wide would go to
        // 10 and is moved to 22.
        if (FImagePosition == spipLeft) {
            imgX = r.Left + 2;
            if (SkinAlignment == taLeftJustify)
                textX = r.Left + 2 + img.X + FSpacing;
            else
                textX = std::max(SkinAlignment == taRightJustify ? r.Right - tw : r.Left + RectWidth(r) / 2 - tw / 2,
                                 r.Left + 2 + img.X + FSpacing);
        } else {
            imgX = x;
            textX = x + img.X + FSpacing;
        }
    }
    if (FRollUpMode) {
        const TRect box = Rect(r.Right, r.Top, r.Right + 10, r.Bottom);
        if (!empty(MarkFrameRect) && Picture)
            C->CopyRect(Rect(box.Left, CaptionRect.Top, box.Left + RectWidth(MarkFrameRect),
                             CaptionRect.Top + RectHeight(MarkFrameRect)),
                        Picture->Canvas(), MarkFrameRect);
        DrawArrowImage(C, box, FontColor, FRollUpState ? 4 : 3);
    }
    if (!empty(FrameRect) && Picture) {
        // The width the frame adds around the text. A FrameRect 40 wide with a text part of 24
        // gives 16, so text 60 wide gets a strip of 76.
        const int c = RectWidth(FrameRect) - RectWidth(FrameTextRect);
        TBitmap strip;
        CreateHSkinStrip(FrameLeftOffset, FrameRightOffset, &strip, Picture, FrameRect, c + tw, RectHeight(FrameRect),
                         false);
        int fx = textX;
        // Places strip and text so that the text falls on the strip's text part. Right aligned,
        // with text 60 wide at 140, c = 16 and FrameTextRect.Left = 8, the strip starts at 124 and
        // ends at 200, and the text moves to 132. The image moves left with it, to stay clear of
        // the strip.
        if (SkinAlignment == taLeftJustify) {
            fx = textX;
            textX += FrameTextRect.Left;
        } else if (SkinAlignment == taRightJustify) {
            fx = textX - c;
            textX = fx + FrameTextRect.Left;
            imgX -= c;
        } else {
            fx = textX - FrameTextRect.Left - 2;
            textX -= 2;
            imgX -= FrameTextRect.Left;
        }
        C->Draw(fx, CaptionRect.Top, &strip);
    }
    // The text comes after the strip and with a clear brush, so the frame shows through behind the
    // letters.
    C->Brush()->SetStyle(bsClear);
    C->TextRect(r, textX, y, text);
    if (img.X > 0)
        drawCaptionImage(C, imgX, r.Top + RectHeight(r) / 2 - img.Y / 2);
}

void TspSkinPanel::DrawSkinImage(TBitmap* B)
{
    // The plain background again, this time into B and sized by B; Paint can pass here through the
    // base class.
    if (FBorderStyle == bvNone && ResizeMode == 1 && !FCaptionMode && !StretchEffect) {
        const TRect part = SpPicturePart(clientPartOfPicture(), Picture);
        // Also keeps the tile's width and height, divisors in the loops below, from being zero.
        if (empty(part))
            return;
        TBitmap tile(RectWidth(part), RectHeight(part));
        tile.Canvas()->CopyRect(Rect(0, 0, tile.Width(), tile.Height()), Picture->Canvas(), part);
        const int bw = B->Width(), bh = B->Height();
        for (int i = 0; i <= bw / tile.Width(); ++i)
            for (int j = 0; j <= bh / tile.Height(); ++j)
                B->Canvas()->Draw(i * tile.Width(), j * tile.Height(), &tile);
        return;
    }
    TspSkinCustomControl::DrawSkinImage(B);
    if (ResizeMode == 0)
        NewCaptionRect = CaptionRect;
    else
        CalcResizedRect(CaptionRect, NewCaptionRect);
    // The entry's caption rectangle and a non-empty text decide here, not FCaptionMode.
    if (!Caption().isEmpty() && !empty(CaptionRect))
        drawSkinCaption(B->Canvas());
}

// A left click released in the caption flips the check, the roll-up state, or both when both modes
// are on. The changes happen before the base class handles the release.
void TspSkinPanel::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (Button == mbLeft && (FRollUpMode || FCheckedMode) && FCaptionMode) {
        // Refreshes FIndex and NewCaptionRect, so the click is tested against the caption of the
        // current skin and size.
        GetSkinData();
        const TRect r = FIndex != -1 ? NewCaptionRect : Rect(1, 1, Width() - 1, FDefaultCaptionHeight);
        if (inRect(r, X, Y)) {
            if (FCheckedMode)
                SetChecked(!FChecked);
            if (FRollUpMode)
                SetRollUpState(!FRollUpState);
        }
    }
    TspSkinCustomControl::MouseUp(Button, Shift, X, Y);
}

void TspSkinPanel::TextChanged()
{
    if (FCaptionMode)
        Repaint();
}

void TspSkinPanel::Notification(TComponent* AComponent, TOperation Operation)
{
    TspSkinCustomControl::Notification(AComponent, Operation);
    // The list is going away, and a pointer kept to it would be used at the next paint.
    if (Operation == TOperation::opRemove && AComponent == FCaptionImageList)
        FCaptionImageList = nullptr;
}

void TspSkinPanel::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_PARENTBACKGROUNDCHANGED:
        // In these modes the panel shows its parent's image, so it repaints and then passes the
        // news on to its own controls. An opaque panel ignores the message.
        if (FTransparentMode || FAlphaBlend) {
            Repaint();
            CheckControlsBackground();
        }
        return;
    case WM_MOVE:
        // The base class handles the move first; after it a transparent panel lies over another
        // part of its parent and needs a fresh copy of that image.
        TspSkinCustomControl::WndProc(m);
        if (FTransparentMode) {
            Repaint();
            CheckControlsBackground();
        }
        return;
    default:
        TspSkinCustomControl::WndProc(m);
    }
}

// ---- TspSkinPaintPanel ----

TspSkinPaintPanel::TspSkinPaintPanel(TComponent* AOwner) : TspSkinPanel(AOwner) { FForceBackground = false; }

void TspSkinPaintPanel::PaintClient(TCanvas* Canvas)
{
    if (OnPanelPaint)
        OnPanelPaint(Canvas, GetSkinClientRect());
}

// The opaque looks call OnPanelPaint here and in DrawSkinImage, after the panel's own drawing and
// into the same bitmap; the transparent look reaches it through PaintClient.
void TspSkinPaintPanel::DrawDefaultImage(TBitmap* B)
{
    TspSkinPanel::DrawDefaultImage(B);
    if (OnPanelPaint)
        OnPanelPaint(B->Canvas(), GetSkinClientRect());
}

void TspSkinPaintPanel::DrawSkinImage(TBitmap* B)
{
    TspSkinPanel::DrawSkinImage(B);
    if (OnPanelPaint)
        OnPanelPaint(B->Canvas(), GetSkinClientRect());
}

void TspSkinPaintPanel::WndProc(TMessage& m)
{
    if (m.Msg == WM_ERASEBKGND && !FromWMPaint && m.WParam) {
        // The whole panel into the given device context.
        TBitmap B(std::max(1, Width()), std::max(1, Height()));
        GetSkinData();
        if (FIndex != -1)
            DrawSkinImage(&B);
        else
            DrawDefaultImage(&B);
        TCanvas c;
        c.SetHandle(HDC(m.WParam));
        c.Draw(0, 0, &B);
        // The device context belongs to the sender, so the canvas lets go of it before it is
        // destroyed.
        c.SetHandle(nullptr);
        // A nonzero result reports the background as erased.
        m.Result = 1;
        return;
    }
    TspSkinPanel::WndProc(m);
}

// ---- TspSkinStatusBar ----

TspSkinStatusBar::TspSkinStatusBar(TComponent* AOwner) : TspSkinPanel(AOwner)
{
    FSkinDataName = QStringLiteral("statusbar");
    SetAlign(alBottom);
    FHeight = 21;
    SetBorderStyle(bvNone);
    FForceBackground = false;
}

void TspSkinStatusBar::SetSizeGrip(bool v)
{
    FSizeGrip = v;
    Repaint();
    Realign();
}

void TspSkinStatusBar::SetShowGrip(bool Value)
{
    FShowGrip = Value;
    Repaint();
    Realign();
}

// Hands the skin on to the skinned controls that lie directly on the bar, so they change together
// with it; other controls are passed over.
void TspSkinStatusBar::SetSkinData(TspSkinData* Value)
{
    TspSkinPanel::SetSkinData(Value);
    for (int i = 0; i < ControlCount(); ++i)
        if (auto* c = dynamic_cast<TspSkinControl*>(Controls(i)))
            c->SetSkinData(Value);
}

void TspSkinStatusBar::GetSkinData()
{
    TspSkinPanel::GetSkinData();
    // The grip fields keep their old values when no entry is found, which is why the code that
    // uses them tests FIndex as well.
    if (FIndex == -1)
        return;
    if (auto* r = dynamic_cast<TspDataSkinPanelControl*>(FSD->CtrlList.at(FIndex))) {
        GripperRect = r->GripperRect;
        GripperTransparent = r->GripperTransparent;
        GripperTransparentColor = r->GripperTransparentColor;
    }
}

// Keeps children off the grip. Without a grip picture the reserved part is a square as wide as the
// client area is high, so a built-in bar of 300 x 21 leaves 279 pixels.
void TspSkinStatusBar::AdjustClientRect(TRect& R)
{
    TspSkinPanel::AdjustClientRect(R);
    if (FSizeGrip && FShowGrip) {
        if (FIndex != -1 && !empty(GripperRect))
            R.Right -= RectWidth(GripperRect);
        else
            R.Right -= RectHeight(R);
    }
}

// The grip lies right of the client rectangle, in the strip AdjustClientRect took off, so the two
// must change together. For the built-in 300 x 21 bar the client area ends at 279 and the grip is
// (281, 0, 300, 19). A grip picture keeps its own size and sits at the bottom.
TRect TspSkinStatusBar::GripRect()
{
    const TRect c = GetSkinClientRect();
    if (FIndex != -1 && !empty(GripperRect))
        return Rect(c.Right, c.Bottom - RectHeight(GripperRect), c.Right + RectWidth(GripperRect), c.Bottom);
    return Rect(c.Right + 2, c.Top, c.Right + RectHeight(c), c.Bottom - 2);
}

void TspSkinStatusBar::drawGrip(TCanvas* C)
{
    if (!FSizeGrip || !FShowGrip)
        return;
    const TRect g = GripRect();
    const TRect gripPart = SpPicturePart(GripperRect, Picture, Width(), Height());
    if (FIndex != -1 && !empty(gripPart)) {
        TBitmap piece(RectWidth(gripPart), RectHeight(gripPart));
        piece.Canvas()->CopyRect(Rect(0, 0, piece.Width(), piece.Height()), Picture->Canvas(), gripPart);
        if (GripperTransparent) {
            piece.SetTransparentMode(tmFixed);
            piece.SetTransparentColor(GripperTransparentColor);
            piece.SetTransparent(true);
        }
        C->Draw(g.Left, g.Top, &piece);
        return;
    }
    const TColor shadow = FIndex != -1 ? FSD->SkinColors()->cBtnShadow() : clBtnShadow;
    const TColor light = FIndex != -1 ? FSD->SkinColors()->cBtnHighLight() : clBtnHighlight;
    C->Pen()->SetWidth(1);
    // Each step draws a shadow diagonal and a light one a pixel to its right, from the bottom edge
    // up to the right edge. A grip 19 wide gets k = 3, 6, 9, 12 and 15, five pairs.
    for (int k = 3; g.Left + k + 2 <= g.Right; k += 3) {
        C->Pen()->SetColor(shadow);
        C->MoveTo(g.Left + k, g.Bottom);
        C->LineTo(g.Right, g.Top + k);
        C->Pen()->SetColor(light);
        C->MoveTo(g.Left + k + 1, g.Bottom);
        C->LineTo(g.Right, g.Top + k + 1);
    }
}

void TspSkinStatusBar::DrawDefaultImage(TBitmap* B)
{
    TspSkinPanel::DrawDefaultImage(B);
    // The grip is drawn after the panel, whose background would otherwise cover it.
    drawGrip(B->Canvas());
}

void TspSkinStatusBar::DrawSkinImage(TBitmap* B)
{
    TspSkinPanel::DrawSkinImage(B);
    drawGrip(B->Canvas());
}

void TspSkinStatusBar::WndProc(TMessage& m)
{
    if (m.Msg == WM_NCHITTEST && !designing(this) && FSizeGrip && FShowGrip) {
        // The message carries screen coordinates, while GripRect is in the bar's own.
        const TPoint p = ScreenToClient(Point(XFromLParam(m.LParam), YFromLParam(m.LParam)));
        GetSkinData();
        // HTBOTTOMRIGHT marks the point as a bottom-right sizing corner, so a press there starts a
        // resize. The rest of the bar is reported as client area, without asking the base class.
        m.Result = inRect(GripRect(), p.X, p.Y) ? HTBOTTOMRIGHT : HTCLIENT;
        return;
    }
    TspSkinPanel::WndProc(m);
}
