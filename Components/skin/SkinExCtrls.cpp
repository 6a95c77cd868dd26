#include "Components/skin/SkinExCtrls.h"
#include "platform/win/Shell.h"

void OpenLinkURL(const String& URL)
{
    if (URL.isEmpty() || !Shell::IsWebUrl(URL))
        return;
    Shell::OpenDocument(URL.trimmed());
}

TspSkinLinkLabel::TspSkinLinkLabel(TComponent* AOwner) : TCustomLabel(AOwner), FDefaultFont(new TFont)
{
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
    FIndex = (!FSD || FSD->Empty) ? -1 : FSD->GetControlIndex(FSkinDataName);
    Repaint();
}

void TspSkinLinkLabel::Click()
{
    TCustomLabel::Click();
    OpenLinkURL(FURL);
}

void TspSkinLinkLabel::WndProc(TMessage& m)
{
    if (m.Msg == CM_MOUSEENTER || m.Msg == CM_MOUSELEAVE) {
        FMouseIn = m.Msg == CM_MOUSEENTER;
        Repaint();
    }
    TCustomLabel::WndProc(m);
}

void TspSkinLinkLabel::DoDrawText(TRect& Rect, Cardinal Flags)
{
    FIndex = (!FSD || FSD->Empty) ? -1 : FSD->GetControlIndex(FSkinDataName);
    String text = GetLabelText();
    if ((Flags & DT_CALCRECT) && (text.isEmpty() || (ShowAccelChar() && text == QLatin1String("&"))))
        text += QLatin1Char(' ');
    if (!ShowAccelChar())
        Flags |= DT_NOPREFIX;
    TRect r = Rect;
    if (FGlowEffect) {
        r.Top += FGlowSize;
        r.Bottom += FGlowSize;
    }
    TCanvas* C = Canvas();
    C->SetFont(FUseSkinFont ? FDefaultFont : Font());
    if (FMouseIn)
        C->Font()->SetColor(FDefaultActiveFontColor);
    C->Font()->SetStyle(FUseUnderLine ? (C->Font()->Style() | fsUnderline) : (C->Font()->Style() & ~unsigned(fsUnderline)));
    if (!Enabled()) {
        TRect e = r;
        e.Left += 1; e.Top += 1; e.Right += 1; e.Bottom += 1;
        C->Font()->SetColor(clBtnHighlight);
        DrawText(C->Handle(), text, e, Flags);
        C->Font()->SetColor(clBtnShadow);
    }
    DrawText(C->Handle(), text, r, Flags);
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

TspSkinLinkImage::TspSkinLinkImage(TComponent* AOwner) : TImage(AOwner) { SetCursor(crHandPoint); }

void TspSkinLinkImage::Click()
{
    TImage::Click();
    OpenLinkURL(FURL);
}
