// The client background of a skinned window (from the frame picture, the skin's background
// pictures or plain) with the centred logo, and the panel that shows a faded or blurred snapshot
// of the client while the window is inactive.
#include "Components/skin/spFormBackground.h"
#include "Components/skin/SkinForm.h"
#include "Components/skin/spUtils.h"
#include <QPainter>

namespace {
bool usableSkin(const TspSkinData* SD) { return SD && !SD->Empty && SD->FPicture && !SD->FPicture->Empty(); }

// An index out of range gives null, which tileClient answers with the plain face.
TBitmap* pictureAt(TspSkinData* SD, int Index)
{
    if (!SD || Index < 0 || Index >= SD->FActivePictures.size())
        return nullptr;
    return SD->FActivePictures[Index];
}
}  // namespace

// A logo of 40 in a client width of 100 starts at 50 - 20 = 30. One larger than the client starts
// at 0, so its top-left part stays visible.
void TspSkinForm::drawLogo(TCanvas* C, int ClientW, int ClientH)
{
    if (!FLogoBitMap || FLogoBitMap->Empty())
        return;
    const int x = std::max(0, ClientW / 2 - FLogoBitMap->Width() / 2);
    const int y = std::max(0, ClientH / 2 - FLogoBitMap->Height() / 2);
    FLogoBitMap->SetTransparent(FLogoBitMapTransparent);
    C->Draw(x, y, FLogoBitMap);
}

// Stretching goes by FFormWidth and FFormHeight, not by the client size, so both must be set
// before the call; PaintBG and paintPictureBG see to that.
void TspSkinForm::tileClient(TCanvas* C, TBitmap* T, bool Stretch, TspStretchType Type, int ClientW, int ClientH)
{
    // A picture without width or height cannot be tiled: the plain face instead.
    if (!T || T->Width() <= 0 || T->Height() <= 0) {
        C->Brush()->SetColor(clBtnFace);
        C->FillRect(Rect(0, 0, ClientW, ClientH));
        return;
    }
    if (ClientW <= 0 || ClientH <= 0)
        return;
    const int tw = T->Width(), th = T->Height();
    if (Stretch) {
        switch (Type) {
        case spstFull:
            C->StretchDraw(Rect(0, 0, FFormWidth, FFormHeight), T);
            break;
        case spstHorz: {
            // The picture is scaled once to the full height and that strip is then repeated, which
            // saves scaling it for each column.
            TBitmap s(tw, FFormHeight);
            s.Canvas()->StretchDraw(Rect(0, 0, tw, FFormHeight), T);
            for (int i = 0; i <= FFormWidth / tw; ++i)
                C->Draw(i * tw, 0, &s);
            break;
        }
        case spstVert: {
            TBitmap s(FFormWidth, th);
            s.Canvas()->StretchDraw(Rect(0, 0, FFormWidth, th), T);
            for (int i = 0; i <= FFormHeight / th; ++i)
                C->Draw(0, i * th, &s);
            break;
        }
        }
        return;
    }
    // The <= adds the cut tile at the end: a client width of 250 with tiles of 100 draws at 0, 100
    // and 200. At an exact multiple the extra tile lies outside the client.
    for (int row = 0; row <= ClientH / th; ++row)
        for (int col = 0; col <= ClientW / tw; ++col)
            C->Draw(col * tw, row * th, T);
}

// Needs no skin data, unlike the other backgrounds.
void TspSkinForm::PaintBGDefault(HDC DC)
{
    TCustomForm* f = form();
    if (!f || !DC)
        return;
    TCanvas c;
    c.SetHandle(DC);
    c.Brush()->SetColor(clBtnFace);
    c.FillRect(Rect(0, 0, f->ClientWidth(), f->ClientHeight()));
    drawLogo(&c, f->ClientWidth(), f->ClientHeight());
    c.SetHandle(nullptr);
}

// The MDI picture comes first, but only with the ribbon; after that a skin without its own
// background picture uses the frame picture. FSD must be set.
void TspSkinForm::PaintSkinBG(HDC DC)
{
    if (FUseRibbon && FSD->MDIBGPictureIndex != -1)
        PaintBG3(DC);
    else if (FSD->BGPictureIndex < 0)
        PaintBG(DC);
    else
        PaintBG2(DC);
}

void TspSkinForm::PaintBG(HDC DC)
{
    TCustomForm* f = form();
    if (!f || !DC || !usableSkin(FSD))
        return;
    if (FFormWidth == 0) FFormWidth = f->Width();
    if (FFormHeight == 0) FFormHeight = f->Height();
    // The DC belongs to the caller, so the canvas is detached from it before going out of scope,
    // on the early return below too.
    TCanvas c;
    c.SetHandle(DC);
    const int cw = f->ClientWidth(), ch = f->ClientHeight();
    // Only the part of the client rectangle that lies on the frame picture is tiled.
    const TRect cl = SpPicturePart(FSD->ClRect, FSD->FPicture);
    if (IsNullRect(cl)) {
        c.Brush()->SetColor(clBtnFace);
        c.FillRect(Rect(0, 0, cw, ch));
        c.SetHandle(nullptr);
        return;
    }
    TBitmap tile(RectWidth(cl), RectHeight(cl));
    // Drawn straight from the frame picture: a copy of the piece on the way would hold it twice.
    if (QPainter* p = tile.Canvas()->Painter()) {
        // Source mode replaces the pixels of the new tile, alpha included, instead of blending
        // with them. The usual mode is set again for later drawing on this canvas.
        p->setCompositionMode(QPainter::CompositionMode_Source);
        p->drawImage(QPoint(0, 0), FSD->FPicture->Image(), QRect(cl.Left, cl.Top, RectWidth(cl), RectHeight(cl)));
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    tileClient(&c, &tile, FSD->StretchEffect, FSD->StretchType, cw, ch);
    drawLogo(&c, cw, ch);
    c.SetHandle(nullptr);
}

// The shared path of PaintBG2 and PaintBG3, which differ only in the picture index and stretch
// settings they pass.
void TspSkinForm::paintPictureBG(HDC DC, int PictureIndex, bool Stretch, TspStretchType Type)
{
    TCustomForm* f = form();
    if (!f || !DC || !usableSkin(FSD))
        return;
    if (FFormWidth == 0) FFormWidth = f->Width();
    if (FFormHeight == 0) FFormHeight = f->Height();
    TCanvas c;
    c.SetHandle(DC);
    tileClient(&c, pictureAt(FSD, PictureIndex), Stretch, Type, f->ClientWidth(), f->ClientHeight());
    drawLogo(&c, f->ClientWidth(), f->ClientHeight());
    c.SetHandle(nullptr);
}

void TspSkinForm::PaintBG2(HDC DC)
{
    if (FSD)
        paintPictureBG(DC, FSD->BGPictureIndex, FSD->StretchEffect, FSD->StretchType);
}

void TspSkinForm::PaintBG3(HDC DC)
{
    if (FSD)
        paintPictureBG(DC, FSD->MDIBGPictureIndex, FSD->MDIBGStretchEffect, FSD->MDIBGStretchType);
}

// Any earlier panel is removed first, so there is one at most. If ShowPanel finds nothing to show,
// the panel stays hidden until HideClientInActiveEffect deletes it.
void TspSkinForm::ShowClientInActiveEffect()
{
    HideClientInActiveEffect();
    TCustomForm* f = form();
    if (!f)
        return;
    FInActivePanel = new TspClientInActivePanel(this);
    FInActivePanel->ShowPanel(f, FClientInActiveEffectType);
}

// Clearing the pointer makes a repeated call harmless and lets ShowClientInActiveEffect call this
// first.
void TspSkinForm::HideClientInActiveEffect()
{
    if (!FInActivePanel)
        return;
    FInActivePanel->HidePanel();
    delete FInActivePanel;
    FInActivePanel = nullptr;
}

// ---- TspClientInActivePanel ----

TspClientInActivePanel::TspClientInActivePanel(TComponent* AOwner) : TCustomControl(AOwner)
{
    SetVisible(false);
}

TspClientInActivePanel::~TspClientInActivePanel() { delete Buffer; }

void TspClientInActivePanel::ShowPanel(TCustomForm* AForm, TspClientInActiveEffect AEffect)
{
    if (!AForm || !AForm->Visible() || !AForm->HandleAllocated() || AForm->ClientWidth() <= 0
        || AForm->ClientHeight() <= 0)
        return;
    // The panel is hidden before the window is grabbed, so that an older snapshot does not end up
    // in the new one.
    SetVisible(false);
    SetParent(AForm);
    const int w = AForm->ClientWidth(), h = AForm->ClientHeight();
    SetBounds(0, 0, w, h);
    delete Buffer;
    Buffer = new TspBitmap;
    Buffer->SetSize(w, h);
    // The client as it shows now, its child windows included.
    const QImage window = GrabWindowSurface(AForm->Handle());
    const TRect cl = WindowClientArea(AForm->Handle());
    {
        // The inner block ends the painter before the buffer is blurred or painted on again.
        QImage img = Buffer->Image();
        QPainter p(&img);
        p.drawImage(0, 0, window, cl.Left, cl.Top, w, h);
    }
    if (AEffect == spieBlur) {
        StackBlur(Buffer, 3);
    } else {
        // The bare background at 170 of 255 over the snapshot: the controls show faded.
        TBitmap bg(w, h);
        bg.SetPixelFormat(pf32bit);
        // The form is asked to erase its background into bg instead of the screen, which gives the
        // background without the child controls.
        SendMessage(AForm->Handle(), WM_ERASEBKGND, WPARAM(bg.Canvas()->Handle()), 0);
        QImage img = Buffer->Image();
        QPainter p(&img);
        // Two thirds background and one third snapshot: black text on a background of 240 shows as
        // 160.
        p.setOpacity(170.0 / 255.0);
        p.drawImage(0, 0, bg.Image());
    }
    // Shown only now that Buffer is complete, and raised so that it covers the form's other
    // controls.
    SetVisible(true);
    BringToFront();
    Invalidate();
}

// Frees the snapshot as soon as it is not shown; Paint draws nothing without it.
void TspClientInActivePanel::HidePanel()
{
    SetVisible(false);
    delete Buffer;
    Buffer = nullptr;
}

void TspClientInActivePanel::Paint()
{
    if (!Buffer)
        return;
    if (QPainter* p = Canvas()->Painter())
        p->drawImage(0, 0, Buffer->Image());
}
