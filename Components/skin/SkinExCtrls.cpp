/*
 * Draws link controls that open a URL when clicked, and a text label with a shadow. Both link
 * controls end in OpenLinkURL, which resolves the address against one program-wide folder and
 * hands the result to the shell. In both labels a single text routine measures as well as draws,
 * switched by DT_CALCRECT, so flags and font must agree between the two passes. The shadow label
 * refits its bounds from that measurement when its text or font changes, then paints directly or
 * through a buffer. Pointers to the skin store and the focus control are not owned; Notification
 * clears them when the component goes.
 */
#include "Components/skin/SkinExCtrls.h"
#include "Components/skin/core/spBitmap.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/BiDi.h"
#include "platform/win/Shell.h"

namespace {
// The static is built on first call, so the folder can be set even during static initialisation.
// All link controls share this one value.
String& linkProgramFolder()
{
    static String folder;
    return folder;
}
}  // namespace

void SetLinkProgramFolder(const String& Folder) { linkProgramFolder() = Folder; }

// An empty result from DesktopTarget means there is nothing to open, and the click ends silently.
void OpenLinkURL(const String& URL)
{
    const String target = Shell::DesktopTarget(URL, linkProgramFolder());
    if (!target.isEmpty())
        Shell::OpenDocument(target);
}

// ---- TspSkinLinkLabel ----

TspSkinLinkLabel::TspSkinLinkLabel(TComponent* AOwner) : TCustomLabel(AOwner), FDefaultFont(new TFont)
{
    // The label becomes the font's QObject parent, so the font is deleted with it.
    FDefaultFont->setParent(this);
    FDefaultFont->SetName(QStringLiteral("Arial"));
    FDefaultFont->SetHeight(14);
    FDefaultFont->SetStyle(fsUnderline);
    SetFont(FDefaultFont);
    SetTransparent(true);
    FSkinDataName = QStringLiteral("stdlabel");
    SetCursor(crHandPoint);
}

void TspSkinLinkLabel::SetSkinData(TspSkinData* v)
{
    // Notification registration moves from the old store to the new one; without it FSD would
    // dangle once the store is destroyed. With null nothing is redrawn here.
    if (FSD)
        FSD->RemoveFreeNotification(this);
    FSD = v;
    if (v) {
        v->FreeNotification(this);
        ChangeSkinData();
    }
}

void TspSkinLinkLabel::ChangeSkinData()
{
    FIndex = readEntry(FSD, FSkinDataName, *this);
    Repaint();
}

void TspSkinLinkLabel::Click()
{
    // FURL is read after the inherited Click returns, so a URL changed during that call is the one
    // opened.
    TCustomLabel::Click();
    OpenLinkURL(FURL);
}

void TspSkinLinkLabel::WndProc(TMessage& m)
{
    // Hover is tracked at run time only; the message still reaches the base class in either case.
    if ((m.Msg == CM_MOUSEENTER || m.Msg == CM_MOUSELEAVE) && !(ComponentState() & csDesigning)) {
        FMouseIn = m.Msg == CM_MOUSEENTER;
        Repaint();
    }
    TCustomLabel::WndProc(m);
}

void TspSkinLinkLabel::DoDrawText(TRect& Rect, Cardinal Flags)
{
    // The entry is looked up again at each draw or measurement, so a store replaced or cleared
    // since the last one is noticed here.
    FIndex = readEntry(FSD, FSkinDataName, *this);
    const bool entry = FIndex != -1;
    String text = GetLabelText();
    // When measuring, empty text or a lone "&" (drawn as nothing when it is a prefix) would have
    // no height; the added space gives it one line.
    if ((Flags & DT_CALCRECT) && (text.isEmpty() || (ShowAccelChar() && text == QLatin1String("&"))))
        text += QLatin1Char(' ');
    if (!ShowAccelChar())
        Flags |= DT_NOPREFIX;
    Flags = DrawTextBiDiModeFlags(this, Flags);
    TRect r = Rect;
    if (FGlowEffect) {
        r.Top += FGlowSize;
        r.Bottom += FGlowSize;
    }
    TCanvas* C = Canvas();
    ApplyLabelFont(C, *this, entry, FUseSkinFont, FDefaultFont, Font(), FSD);
    const TFontStyles style = C->Font()->Style();
    if (!entry) {
        if (FMouseIn)
            C->Font()->SetColor(FDefaultActiveFontColor);
        C->Font()->SetStyle(style | fsUnderline);
    } else {
        C->Font()->SetStyle(FUseUnderLine ? (style | fsUnderline) : (style & ~TFontStyles(fsUnderline)));
        // With the glow effect on, the text keeps its normal colour under the pointer, because the
        // glow itself is drawn in the active colour.
        C->Font()->SetColor(FMouseIn && !FGlowEffect ? ActiveFontColor : FontColor);
    }
    const TColor glow = entry ? ActiveFontColor : FDefaultActiveFontColor;
    // Measuring must not take this branch even when disabled: it returns before Rect receives the
    // measured size.
    if (!Enabled() && !(Flags & DT_CALCRECT)) {
        DrawEmbossedText(C, text, r, Flags, FSD, entry);
        return;
    }
    const TFontStyles now = C->Font()->Style();
    C->Font()->SetStyle(FUseUnderLine ? (now | fsUnderline) : (now & ~TFontStyles(fsUnderline)));
    C->Brush()->SetStyle(bsClear);
    if (FMouseIn && FGlowEffect && !(Flags & DT_CALCRECT))
        DrawGlowText(C, r, text, Flags, 0, glow, FGlowSize);
    else
        DrawWideText(C, text, r, Flags);
    // Leaves room for the glow above and below. With FGlowSize 3, Rect.Top 0 and text 14 high, r
    // runs from 3 to 17 and Rect becomes 0 to 20.
    if (Flags & DT_CALCRECT) {
        Rect = r;
        if (FGlowEffect) {
            Rect.Top -= FGlowSize;
            Rect.Bottom += FGlowSize;
        }
    }
}

void TspSkinLinkLabel::Notification(TComponent* AComponent, TOperation Operation)
{
    TCustomLabel::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FSD)
        FSD = nullptr;
}

// ---- TspSkinShadowLabel ----

TspSkinShadowLabel::TspSkinShadowLabel(TComponent* AOwner) : TspGraphicSkinControl(AOwner)
{
    FControlStyle = (FControlStyle & ~csOpaque) | csReplicatable;
    FWidth = 65;
    FHeight = 17;
}

void TspSkinShadowLabel::SetShadowSize(int v)
{
    // A value outside 1 to 10 is ignored, not clamped: 0 or 11 leaves the old size.
    if (v < 1 || v > 10)
        return;
    FShadowSize = v;
    Repaint();
}

void TspSkinShadowLabel::SetShadowOffset(int v)
{
    if (v < 0 || v > 100)
        return;
    FShadowOffset = v;
    Repaint();
}

void TspSkinShadowLabel::SetShadowColor(TColor v) { spSetAndRepaint(this, FShadowColor, v); }

void TspSkinShadowLabel::SetDoubleBuffered(bool v)
{
    // Buffered painting fills the whole area, including a copy of the parent's image, so the
    // control counts as opaque; unbuffered, the parent has to show through.
    FDoubleBuffered = v;
    if (v)
        FControlStyle |= csOpaque;
    else
        FControlStyle &= ~csOpaque;
}

void TspSkinShadowLabel::SetAutoSize(bool v)
{
    if (spSetChanged(FAutoSize, v))
        FitBoundsToText();
}

void TspSkinShadowLabel::SetWordWrap(bool v)
{
    if (!spSetChanged(FWordWrap, v))
        return;
    FitBoundsToText();
    Repaint();
}

void TspSkinShadowLabel::SetAlignment(TAlignment v) { spSetAndRepaint(this, FAlignment, v); }

void TspSkinShadowLabel::SetLayout(TTextLayout v) { spSetAndRepaint(this, FLayout, v); }

void TspSkinShadowLabel::SetShowAccelChar(bool v) { spSetAndRepaint(this, FShowAccelChar, v); }

void TspSkinShadowLabel::SetFocusControl(TWinControl* v)
{
    if (FFocusControl)
        FFocusControl->RemoveFreeNotification(this);
    FFocusControl = v;
    if (v)
        v->FreeNotification(this);
}

void TspSkinShadowLabel::Notification(TComponent* AComponent, TOperation Operation)
{
    TspGraphicSkinControl::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && static_cast<QObject*>(AComponent) == static_cast<QObject*>(FFocusControl))
        FFocusControl = nullptr;
}

void TspSkinShadowLabel::TextChanged()
{
    FitBoundsToText();
    Repaint();
}

void TspSkinShadowLabel::FontChanged()
{
    TspGraphicSkinControl::FontChanged();
    FitBoundsToText();
    Repaint();
}

void TspSkinShadowLabel::Loaded()
{
    TspGraphicSkinControl::Loaded();
    // Must follow the inherited Loaded, since FitBoundsToText does nothing while csLoading is set.
    FitBoundsToText();
}

Cardinal TspSkinShadowLabel::TextFlags() const
{
    const Cardinal align = FAlignment == taCenter ? Cardinal(DT_CENTER) : FAlignment == taRightJustify ? Cardinal(DT_RIGHT) : 0u;
    Cardinal flags = (FWordWrap ? Cardinal(DT_WORDBREAK) : 0u) | DT_EXPANDTABS | align;
    if (!FShowAccelChar)
        flags |= DT_NOPREFIX;
    return DrawTextBiDiModeFlags(this, flags);
}

void TspSkinShadowLabel::DrawLabelText(TCanvas* C, TRect& R, Cardinal Flags)
{
    String text = GetLabelText();
    if ((Flags & DT_CALCRECT) && (text.isEmpty() || (FShowAccelChar && text == QLatin1String("&"))))
        text += QLatin1Char(' ');
    if (!FShowAccelChar)
        Flags |= DT_NOPREFIX;
    Flags = DrawTextBiDiModeFlags(this, Flags);
    C->SetFont(Font());
    DrawWideText(C, text, R, Flags);
}

void TspSkinShadowLabel::FitBoundsToText()
{
    if (!FAutoSize || (ComponentState() & csLoading))
        return;
    // The current width goes in as the wrapping limit, so with FWordWrap the measured height
    // depends on how wide the label is now.
    TRect r = Rect(0, 0, Width(), Height());
    MeasureOnScreenCanvas(
        [&](TCanvas* c) { DrawLabelText(c, r, (FWordWrap ? Cardinal(DT_WORDBREAK) : 0u) | DT_CALCRECT | DT_EXPANDTABS); });
    // Room for the shadow in both directions: offset 2 and size 3 add 2 + 6 + 8 = 16 pixels to
    // width and height.
    const int extra = FShadowOffset + 2 * FShadowSize + 8;
    int x = Left();
    if (FAlignment == taRightJustify)
        x += Width() - RectWidth(r);
    SetBounds(x, Top(), RectWidth(r) + extra, RectHeight(r) + extra);
}

void TspSkinShadowLabel::Paint()
{
    const int S = FShadowSize, O = FShadowOffset;
    // Keeps the text clear of the shadow's reach. Size 4 and offset 1 start it at 3 and end it 5
    // before the right and bottom edges; size 2 and offset 5 start it at 0 and end it 7 before
    // them.
    TRect r = Rect(std::max(0, S - O), std::max(0, S - O), Width() - S - O, Height() - S - O);
    if (!FDoubleBuffered) {
        TCanvas* C = Canvas();
        C->SetFont(Font());
        DrawShadowText(C, r, Caption(), TextFlags(), O, FShadowColor, S);
        return;
    }
    TspBitmap buffer;
    buffer.SetSize(Width(), Height());
    CopyParentImage(this, buffer.Canvas());
    buffer.Canvas()->SetFont(Font());
    DrawShadowText(buffer.Canvas(), r, Caption(), TextFlags(), O, FShadowColor, S);
    buffer.Draw(Canvas(), 0, 0);
}

void TspSkinShadowLabel::ChangeSkinData()
{
    GetSkinData();
    // A loaded skin overwrites the font colour and any colour given to SetShadowColor; without one
    // both stay as they are.
    if (FSD && !FSD->Empty) {
        Font()->SetColor(FSD->SkinColors()->cBtnText());
        FShadowColor = DarkerColor(FSD->SkinColors()->cBtnFace(), 80);
    }
    Repaint();
}

void TspSkinShadowLabel::WndProc(TMessage& m)
{
    // The accelerator counts as handled even if the focus control cannot take the focus now, so
    // Result is 1 either way.
    if (m.Msg == CM_DIALOGCHAR && FFocusControl && Enabled() && FShowAccelChar && IsAccel(m.WParam, Caption())) {
        if (FFocusControl->CanFocus())
            FFocusControl->SetFocus();
        m.Result = 1;
        return;
    }
    // The buffered picture contains the parent's background at the old position, so a move needs a
    // fresh paint, after the base class has handled the message.
    if (m.Msg == WM_MOVE && FDoubleBuffered) {
        TspGraphicSkinControl::WndProc(m);
        Repaint();
        return;
    }
    TspGraphicSkinControl::WndProc(m);
}

// ---- TspSkinLinkImage ----

TspSkinLinkImage::TspSkinLinkImage(TComponent* AOwner) : TImage(AOwner) { SetCursor(crHandPoint); }

void TspSkinLinkImage::Click()
{
    TImage::Click();
    OpenLinkURL(FURL);
}
