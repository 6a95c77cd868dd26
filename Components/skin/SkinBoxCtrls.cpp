#include "Components/skin/SkinBoxCtrls.h"
#include <QMenu>
#include <QPalette>
#include <QWidget>
#include <QPointer>
#include <QTimer>

std::function<void(TspSkinCustomComboBox*)> TspSkinCustomComboBox::DropDownHook;

TspSkinCustomComboBox::TspSkinCustomComboBox(TComponent* AOwner) : TspSkinCustomControl(AOwner), FListBox(new TListBox(this))
{
    FSkinDataName = QStringLiteral("combobox");
    FWidth = 120;
    FHeight = 20;
    FListBox->SetVisible(false);
    SetStyle(csDropDown);
}

void TspSkinCustomComboBox::SetStyle(TComboBoxStyle v)
{
    FStyle = v;
    const bool wantEdit = v == csDropDown || v == csSimple;
    if (wantEdit && !FEdit) {
        auto* e = new TEdit(this);
        e->SetParent(this);
        e->SetFont(FDefaultFont);
        e->OnChange = [this](TObject*) { Change(); };
        FEdit = e;
        wireEdit();
    } else if (!wantEdit && FEdit) {
        delete FEdit;
        FEdit = nullptr;
    }
    BoundsChanged();
    Repaint();
}

// Focus and keys land on the edit part; the box's own handlers see them as the box's.
void TspSkinCustomComboBox::wireEdit()
{
    FEdit->OnEnter = [this](TObject*) { DoEnter(); };
    FEdit->OnExit = [this](TObject*) { DoExit(); };
    FEdit->OnKeyDown = [this](TObject*, int& Key, TShiftState Shift) {
        const int key = Key;
        KeyDown(Key, Shift);
        // A key the edit does not use (Enter, Esc) travels on to this box's window as well; it
        // has been handled as the box's already.
        FForwardedKey = key;
        QPointer<TspSkinCustomComboBox> self(this);
        QTimer::singleShot(0, [self] {
            if (self)
                self->FForwardedKey = 0;
        });
    };
    FEdit->OnKeyPress = [this](TObject*, QChar& Key) { KeyPress(Key); };
    DefaultFontChanged();
}

void TspSkinCustomComboBox::DefaultFontChanged()
{
    if (!FEdit)
        return;
    FEdit->SetFont(FDefaultFont);
    applyEditColor();
}

void TspSkinCustomComboBox::applyEditColor()
{
    if (!FEdit || !FEdit->HandleAllocated())
        return;
    QWidget* w = FEdit->Handle();
    QPalette pal = w->palette();
    pal.setColor(QPalette::Text, ToQColor(FDefaultFont->Color()));
    w->setPalette(pal);
}

void TspSkinCustomComboBox::CreateWnd()
{
    TspSkinCustomControl::CreateWnd();
    applyEditColor();
}

void TspSkinCustomComboBox::WndProc(TMessage& Message)
{
    if (Message.Msg == WM_KEYDOWN && FForwardedKey != 0 && int(Message.WParam) == FForwardedKey) {
        FForwardedKey = 0;
        Message.Result = 0;
        return;
    }
    TspSkinCustomControl::WndProc(Message);
}

void TspSkinCustomComboBox::BoundsChanged()
{
    TspSkinCustomControl::BoundsChanged();
    if (FEdit)
        FEdit->SetBounds(2, 2, std::max(0, Width() - 21), std::max(0, Height() - 4));
}

String TspSkinCustomComboBox::Text() const { return FEdit ? FEdit->Text() : Caption(); }

void TspSkinCustomComboBox::SetText(const String& v)
{
    if (FEdit)
        FEdit->SetText(v);
    else
        SetCaption(v);
    Repaint();
}

void TspSkinCustomComboBox::SetItemIndex(int Value)
{
    FListBox->SetItemIndex(Value);
    const int idx = FListBox->ItemIndex();
    if (FListBox->Items()->Count() > 0 && idx != -1)
        SetText(FListBox->Items()->Strings(idx));
    FOldItemIndex = idx;
    if (!FEdit)
        Repaint();
    if (!(ComponentState() & (csLoading | csDesigning))) {
        TControl::Click();
        Change();
    }
}

void TspSkinCustomComboBox::Change()
{
    if (OnChange)
        OnChange(this);
}

void TspSkinCustomComboBox::DropDown()
{
    if (OnDropDown)
        OnDropDown(this);
    if (DropDownHook) {
        DropDownHook(this);
        return;
    }
    QMenu menu;
    QPointer<TspSkinCustomComboBox> self(this);
    for (int i = 0; i < Items()->Count(); ++i) {
        QAction* a = menu.addAction(Items()->Strings(i));
        QObject::connect(a, &QAction::triggered, &menu, [self, i] {
            if (self)
                self->SetItemIndex(i);
        });
    }
    const TPoint p = ClientToScreen(Point(0, Height()));
    menu.setMinimumWidth(Width());
    menu.exec(QPoint(p.X, p.Y));
}

void TspSkinCustomComboBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TspSkinCustomControl::MouseDown(Button, Shift, X, Y);
    if (Button == mbLeft && (!FEdit || X >= Width() - 18))
        DropDown();
}

void TspSkinCustomComboBox::DrawDefaultImage(TBitmap* B)
{
    TCanvas* C = B->Canvas();
    const int w = Width(), h = Height();
    C->Brush()->SetColor(clWindow);
    C->FillRect(Rect(0, 0, w, h));
    C->Brush()->SetColor(clBtnShadow);
    C->FrameRect(Rect(0, 0, w, h));
    const TRect btn = Rect(w - 18, 1, w - 1, h - 1);
    C->Brush()->SetColor(clBtnFace);
    C->FillRect(btn);
    C->Brush()->SetColor(clBtnShadow);
    C->FrameRect(btn);
    C->Pen()->SetColor(clBlack);
    C->Brush()->SetColor(clBlack);
    const int cx = (btn.Left + btn.Right) / 2, cy = h / 2;
    C->Polygon({Point(cx - 4, cy - 2), Point(cx + 4, cy - 2), Point(cx, cy + 2)});
    if (!FEdit) {
        C->SetFont(FDefaultFont);
        C->Brush()->SetStyle(bsClear);
        TRect r = Rect(4, 0, w - 20, h);
        DrawText(C->Handle(), Text(), r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
}
