// The caption text of a skinned window as a frame object: its looks (normal, active, blended,
// animation frames), the text with plate, light, shadow, glow or reflection, and its mouse.
#include "Components/skin/spFrameObjects.h"
#include "Components/skin/SkinCtrls.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/spEffBmp.h"
#include "Components/skin/spUtils.h"
#include "platform/gui/BiDi.h"
#include <QWidget>

namespace {

// Paints the caption of a skinned window and passes its mouse events on to the form's handlers.
// Draw refreshes the active state, then picks the first look that applies: a running animation
// frame, the active picture or its blend with the normal one, the normal picture on its own, or
// the bare text. For the picture looks, stretchImage fills a bitmap of the object's size,
// writeText adds plate, effects and text, and inactiveEffect may recolour the result before it
// reaches the canvas. Everything depends on the skin values that the constructor copies in.
constexpr Cardinal kTextFlags = DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;

}  // namespace

// Works on E's pixels in place; the caller has to draw E back for the change to show. There is no
// default case, so a value not listed here leaves the picture as it was.
void ApplyInActiveEffect(TspEffectBmp& E, TspInActiveEffect Effect)
{
    switch (Effect) {
    case ieBrightness: E.ChangeBrightness(0.5); break;
    case ieDarkness: E.ChangeDarkness(0.3); break;
    case ieGrayScale: E.GrayScale(); break;
    case ieNoise: E.AddMonoNoise(50); break;
    case ieSplitBlur: E.SplitBlur(1); break;
    case ieInvert: E.Invert(); break;
    }
}

// Copies the caption's settings into the object, so the methods below read their own fields and
// not AData. With null data the copying is skipped and only the base class has run.
TspSkinCaptionObject::TspSkinCaptionObject(TspSkinForm* AParent, TspDataSkinCaption* AData)
    : TspActiveSkinObject(AParent, AData)
{
    if (!AData)
        return;
    FontName = AData->FontName;
    FontStyle = AData->FontStyle;
    FontHeight = AData->FontHeight;
    FontColor = AData->FontColor;
    ActiveFontColor = AData->ActiveFontColor;
    ShadowColor = AData->ShadowColor;
    ActiveShadowColor = AData->ActiveShadowColor;
    Shadow = AData->Shadow;
    Alignment = AData->Alignment;
    TextRct = AData->TextRct;
    DefaultCaption = AData->DefaultCaption;
    FrameRect = AData->FrameRect;
    ActiveFrameRect = AData->ActiveFrameRect;
    FrameLeftOffset = AData->FrameLeftOffset;
    FrameRightOffset = AData->FrameRightOffset;
    FrameTextRect = AData->FrameTextRect;
    LightColor = AData->LightColor;
    ActiveLightColor = AData->ActiveLightColor;
    Light = AData->Light;
    StretchEffect = AData->StretchEffect;
    AnimateSkinRect = AData->AnimateSkinRect;
    FrameCount = AData->FrameCount;
    AnimateInterval = AData->AnimateInterval;
    InActiveAnimation = AData->InActiveAnimation;
    FullFrame = AData->FullFrame;
    VistaGlowEffect = AData->VistaGlowEffect;
    VistaGlowInActiveEffect = AData->VistaGlowInActiveEffect;
    GlowEffect = AData->GlowEffect;
    GlowInActiveEffect = AData->GlowInActiveEffect;
    GlowSize = AData->GlowSize;
    GlowColor = AData->GlowColor;
    GlowActiveColor = AData->GlowActiveColor;
    GlowOffset = AData->GlowOffset;
    ReflectionEffect = AData->ReflectionEffect;
    ReflectionColor = AData->ReflectionColor;
    ReflectionActiveColor = AData->ReflectionActiveColor;
    ReflectionOffset = AData->ReflectionOffset;
}

// FrameCount above zero is part of the test because AnimationFrameRect divides by it.
bool TspSkinCaptionObject::EnableAnimation() const
{
    return SD && SD->EnableSkinEffects() && !SD->Empty && !FrameRectEmpty(AnimateSkinRect) && FrameCount > 0;
}

// The redraw goes through the parent and happens even when the value is unchanged. The stored text
// shows up only when there is no form, since CaptionText prefers the form's caption.
void TspSkinCaptionObject::SetTextValue(const String& Value)
{
    FTextValue = Value;
    if (Parent)
        Parent->DrawSkinObject(this);
}

// The form's own caption wins over FTextValue. For an MDI parent the title of a maximised active
// child is added: "Editor" with child "a.txt" gives "Editor - [a.txt]".
String TspSkinCaptionObject::CaptionText() const
{
    TCustomForm* f = Parent ? Parent->Form() : nullptr;
    if (!f)
        return FTextValue;
    String text = f->Caption();
    if (f->FormStyle() == fsMDIForm)
        if (TCustomForm* child = f->ActiveMDIChild()) {
            // A skinned child is asked through its skin form, whose window state takes precedence
            // over the state the child form itself reports.
            TspSkinForm* c = TspSkinForm::GetSkinForm(child);
            const bool maximised = c ? c->WindowState() == wsMaximized : child->WindowState() == wsMaximized;
            if (maximised)
                text += QStringLiteral(" - [") + child->Caption() + QStringLiteral("]");
        }
    return text;
}

// N counts from 1. The frames are stacked if the strip is taller than the caption, otherwise they
// lie side by side. With a strip 60 high, 3 frames and a caption 20 high, frame 2 covers 20 to 40
// below A.Top. Pixels left over from the division belong to no frame.
TRect TspSkinCaptionObject::AnimationFrameRect(int N) const
{
    const TRect& A = AnimateSkinRect;
    if (FrameCount <= 0)
        return A;
    if (A.Height() > SkinRect.Height()) {
        const int h = A.Height() / FrameCount;
        return Rect(A.Left, A.Top + h * (N - 1), A.Right, A.Top + h * N);
    }
    const int w = A.Width() / FrameCount;
    return Rect(A.Left + w * (N - 1), A.Top, A.Left + w * N, A.Bottom);
}

// Tells which border of the skin the caption lies on: 0 for unchanged size, 1 top, 2 bottom, 3
// left, 4 right. The tests run in this order, and 4 is also the answer for a rectangle that fits
// none of the others.
int TspSkinCaptionObject::StretchKind() const
{
    if (ObjectRect.Width() == SkinRect.Width() && ObjectRect.Height() == SkinRect.Height())
        return 0;
    if (!SD)
        return 0;
    const TRect& S = SkinRect;
    if (S.Top <= SD->LTPoint.Y && S.Bottom < SD->RTPoint.Y)
        return 1;
    if (S.Top >= SD->LBPoint.Y && S.Bottom > SD->RBPoint.Y)
        return 2;
    if (S.Top <= SD->LTPoint.Y && S.Bottom > SD->LBPoint.Y)
        return 3;
    return 4;
}

void TspSkinCaptionObject::stretchImage(TBitmap* Dest, TBitmap* Pic, const TRect& R, bool AlwaysHorizontal)
{
    const int w = ObjectRect.Width(), h = ObjectRect.Height();
    // Sized before the checks, so that the caller has a bitmap of the right size for its text even
    // when there is no picture to copy.
    Dest->SetSize(w, h);
    if (!Pic || Pic->Empty() || FrameRectEmpty(R) || !SD)
        return;
    const int kind = StretchKind();
    // When the corner points share an X or a Y there is no span between them to stretch.
    bool canStretch = SD->RBPoint.X != SD->LTPoint.X && SD->RBPoint.Y != SD->LTPoint.Y;
    int a = 0, b = 0;
    bool horizontal = kind <= 2;
    // a and b are the end parts of the caption that reach outside the stretchable span between the
    // corner points. For kind 1 with SkinRect.Left 10 and LTPoint.X 30, a is 20.
    switch (kind) {
    case 1: a = SD->LTPoint.X - SkinRect.Left; b = SkinRect.Right - SD->RTPoint.X; break;
    case 2: a = SD->LBPoint.X - SkinRect.Left; b = SkinRect.Right - SD->RBPoint.X; break;
    case 3: a = SD->LTPoint.Y - SkinRect.Top; b = SkinRect.Bottom - SD->LBPoint.Y; break;
    case 4: a = SD->RTPoint.Y - SkinRect.Top; b = SkinRect.Bottom - SD->RBPoint.Y; break;
    default: break;
    }
    // A caption of the roll-up strip grows with the strip, between the strip's own two points:
    // the frame's points say nothing of that picture.
    if (RollUp && kind != 0) {
        horizontal = true;
        canStretch = SD->RollUpLeftPoint.X < SD->RollUpRightPoint.X;
        a = SD->RollUpLeftPoint.X - SkinRect.Left;
        b = SkinRect.Right - SD->RollUpRightPoint.X;
    }
    // A caption that starts or ends within the span gives a negative margin, which means it has no
    // fixed end on that side.
    a = std::max(a, 0);
    b = std::max(b, 0);
    // In the frame's own paint the horizontal rule alone: the side borders get a plain copy.
    if (AlwaysHorizontal && !horizontal)
        a = b = 0;
    // Kind 0 arrives here with both margins zero and gets a plain copy. AlwaysHorizontal bypasses
    // the canStretch test, but not the test for zero margins.
    if ((a == 0 && b == 0) || (!AlwaysHorizontal && !canStretch)) {
        Dest->Canvas()->CopyRect(Rect(0, 0, w, h), Pic->Canvas(), R);
        return;
    }
    TBitmap strip;
    if (horizontal)
        CreateHSkinStrip(a, b, &strip, Pic, R, w, h, StretchEffect);
    else
        CreateVSkinStrip(a, b, &strip, Pic, R, w, h, StretchEffect);
    // The strip need not come back at exactly w by h, so it is fitted to the whole bitmap here.
    Dest->Canvas()->StretchDraw(Rect(0, 0, w, h), &strip);
}

// DX and DY give the object's origin on C: zero for a bitmap of its own, ObjectRect's corner when
// drawing straight onto the window. A selects the active colours and plate, while Color is for the
// main text. A caption paint handler replaces all the drawing below.
void TspSkinCaptionObject::writeText(TCanvas* C, int DX, int DY, TColor Color, bool A)
{
    TspSkinForm* F = Parent;
    String text = CaptionText();
    if (F && F->OnCaptionPaint) {
        F->OnCaptionPaint(C, ObjectRect, A);
        return;
    }
    if (text.isEmpty() || FrameRectEmpty(TextRct))
        return;
    TRect T = TextRct;
    // TextRct is in skin measures, so its right edge moves by the growth of the caption. Text from
    // 10 to 110 in a caption 200 wide reaches 170 when the caption becomes 260 wide.
    T.Right += ObjectRect.Width() - SkinRect.Width();
    if (!FrameRectEmpty(FrameRect)) {
        T.Left += FrameTextRect.Left;
        T.Top += FrameTextRect.Top;
        // Takes off the plate's right margin: a plate 100 wide whose text room ends at 90 moves
        // the edge 10 to the left.
        T.Right += FrameTextRect.Right - FrameRect.Width();
    }
    TFont* font = C->Font();
    font->SetName(FontName);
    font->SetStyle(FontStyle);
    font->SetHeight(FontHeight);
    font->SetColor(Color);
    if (SD && SD->ResourceStrData())
        font->SetCharset(SD->ResourceStrData()->CharSet());
    else if (F)
        font->SetCharset(F->DefCaptionFont()->Charset());
    // Fitting and measuring depend on the font set above, so they must follow it. The size is
    // taken after the fitting because alignment and plate width need the final text.
    FitWideTextToWidth(C, text, T.Width());
    const int tw = GetWideTextWidth(C, text), th = GetWideTextHeight(C, text);
    int y = T.Top + T.Height() / 2 - th / 2;
    int x = Alignment == taLeftJustify ? T.Left : Alignment == taRightJustify ? T.Right - tw : T.Left + T.Width() / 2 - tw / 2;
    x += DX;
    y += DY;
    C->Brush()->SetStyle(bsClear);
    if (!FrameRectEmpty(FrameRect) && ActivePicture) {
        // A skin without an active plate uses the normal one for both states; either is cut from
        // ActivePicture.
        const TRect src = A && !FrameRectEmpty(ActiveFrameRect) ? ActiveFrameRect : FrameRect;
        const int offset = SD ? SD->ButtonsOffset : 0;
        // The plate grows or shrinks with the text. With a plate 100 wide, text room of 82 and
        // text 120 wide, it becomes 138.
        const int pw = FullFrame ? ObjectRect.Width() - 2 * offset : FrameRect.Width() + tw - FrameTextRect.Width();
        // A full plate starts ButtonsOffset from the object's own left edge, wherever that is
        // on the canvas drawn into.
        const int px = FullFrame ? DX + offset : x - FrameTextRect.Left;
        if (pw > 0) {
            TBitmap plate;
            CreateHSkinStrip(FrameLeftOffset, FrameRightOffset, &plate, ActivePicture, src, pw, FrameRect.Height(), false);
            C->Draw(px, y - FrameTextRect.Top, &plate);
        }
        C->Brush()->SetStyle(bsClear);
    }
    // The caption reads in the order of its form.
    const Cardinal flags = DrawTextBiDiModeFlags(F ? F->Form() : nullptr, kTextFlags);
    // DT_CALCRECT draws nothing: it extends the empty rectangle at X, Y to the size of the text,
    // which the real drawing then uses.
    auto at = [&](int X, int Y) {
        TRect r = Rect(X, Y, X, Y);
        DrawWideText(C, text, r, DT_CALCRECT | flags);
        return r;
    };
    // Light goes one pixel up and left, shadow one pixel down and right. Both are drawn before the
    // main text so that it covers them, and each puts the font colour back for what follows.
    if (Light) {
        font->SetColor(A ? ActiveLightColor : LightColor);
        TRect r = at(x - 1, y - 1);
        DrawWideText(C, text, r, flags);
        font->SetColor(Color);
    }
    if (Shadow) {
        font->SetColor(A ? ActiveShadowColor : ShadowColor);
        TRect r = at(x + 1, y + 1);
        DrawWideText(C, text, r, flags);
        font->SetColor(Color);
    }
    TRect r = at(x, y);
    // At most one effect is used, tested in this order. An inactive caption that is refused the
    // first glow can still get the second if GlowInActiveEffect is set.
    if (ReflectionEffect)
        DrawReflectionText(C, r, text, flags, ReflectionOffset, A ? ReflectionActiveColor : ReflectionColor);
    else if (VistaGlowEffect && (A || VistaGlowInActiveEffect))
        DrawVistaGlowText(C, r, text, flags, A ? GlowActiveColor : GlowColor);
    else if (GlowEffect && (A || GlowInActiveEffect))
        DrawShadowTextW(C, r, text, flags, GlowOffset, A ? GlowActiveColor : GlowColor, GlowSize);
    else
        DrawWideText(C, text, r, flags);
}

// Relies on Active as set by Draw. It is run after the text has been written, so the text is
// altered along with the background.
void TspSkinCaptionObject::inactiveEffect(TBitmap* B)
{
    if (!SD || !SD->AutoRenderingInActiveImage || Active)
        return;
    TspEffectBmp e(B);
    ApplyInActiveEffect(e, SD->InActiveEffect);
    e.Draw(B->Canvas()->Handle(), 0, 0);
}

void TspSkinCaptionObject::Draw(TCanvas* Cnvs, bool UpDate)
{
    if (!haveSkin())
        return;
    Active = formActive();
    const bool nc = Parent && Parent->SupportNCArea();
    // A frame number outside 1 to FrameCount means no animation is showing, and the still looks
    // below take over.
    if (EnableAnimation() && CurrentFrame >= 1 && CurrentFrame <= FrameCount) {
        // The text keeps the colours and effects of the state being left.
        TBitmap b;
        stretchImage(&b, ActivePicture, AnimationFrameRect(CurrentFrame), nc);
        // Active already holds the new state, so its opposite selects the colours being left.
        writeText(b.Canvas(), 0, 0, Active ? FontColor : ActiveFontColor, !Active);
        Cnvs->Draw(ObjectRect.Left, ObjectRect.Top, &b);
        return;
    }
    const bool ownActive = !FrameRectEmpty(ActiveSkinRect) && ActivePicture;
    // A nonzero blend factor keeps an inactive caption in this branch, which lets the fade back to
    // the normal look run to its end.
    if (ownActive && (Active || (FMorphKf != 0 && EnableMorphing()))) {
        TBitmap hot;
        stretchImage(&hot, ActivePicture, ActiveSkinRect, false);
        writeText(hot.Canvas(), 0, 0, ActiveFontColor, true);
        // The active look is drawn unmixed once the blend is complete, or when morphing is off and
        // the factor was left at 0.
        const bool still = Active && (FMorphKf == 1 || (FMorphKf == 0 && !EnableMorphing()));
        if (still) {
            Cnvs->Draw(ObjectRect.Left, ObjectRect.Top, &hot);
            return;
        }
        TBitmap normal;
        stretchImage(&normal, Picture, SkinRect, false);
        writeText(normal.Canvas(), 0, 0, FontColor, false);
        // The blend ends up in the normal bitmap, so that is the one altered and drawn afterwards.
        MorphButtonImages(&normal, &hot, FMorphKf, MorphKind);
        inactiveEffect(&normal);
        Cnvs->Draw(ObjectRect.Left, ObjectRect.Top, &normal);
        return;
    }
    if (UpDate) {
        // Repainted alone: the normal look under the text, so that the old text goes.
        TBitmap normal;
        stretchImage(&normal, Picture, SkinRect, false);
        writeText(normal.Canvas(), 0, 0, Active ? ActiveFontColor : FontColor, Active);
        inactiveEffect(&normal);
        Cnvs->Draw(ObjectRect.Left, ObjectRect.Top, &normal);
        return;
    }
    // The frame paint has laid the background already.
    writeText(Cnvs, ObjectRect.Left, ObjectRect.Top, Active ? ActiveFontColor : FontColor, Active);
}

void TspSkinCaptionObject::MouseEnter()
{
    FMouseIn = true;
    if (Parent && Parent->OnMouseEnterEvent)
        Parent->OnMouseEnterEvent(IDName);
}

void TspSkinCaptionObject::MouseLeave()
{
    FMouseIn = false;
    if (Parent && Parent->OnMouseLeaveEvent)
        Parent->OnMouseLeaveEvent(IDName);
}

// Dragging starts before the handler is told, and only for the left button on a window that is not
// maximised.
void TspSkinCaptionObject::MouseDown(int X, int Y, TMouseButton Button)
{
    if (!Parent)
        return;
    // Without the skinned frame the caption lies in the client area: a press on it drags the
    // window until the release.
    if (!Parent->SupportNCArea() && Parent->WindowState() != wsMaximized && Button == mbLeft)
        Parent->StartDragging(X, Y);
    if (Parent->OnMouseDownEvent)
        Parent->OnMouseDownEvent(IDName, X, Y, ObjectRect, Button);
}

void TspSkinCaptionObject::MouseUp(int X, int Y, TMouseButton Button)
{
    // Any button's release ends the drag, before the handler runs.
    if (Parent && !Parent->SupportNCArea())
        Parent->StopDragging();
    // Reported also when the pointer has left the caption.
    if (Parent && Parent->OnMouseUpEvent)
        Parent->OnMouseUpEvent(IDName, X, Y, ObjectRect, Button);
}
