#include "platform/gui/StdCtrls.h"
#include "platform/gui/Forms.h"
#include <QCheckBox>
#include <QPainter>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

// ---- TCustomLabel ----

TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner)
{
    FWidth = 65;
    FHeight = 17;
    SetColor(clBtnFace);
    SetParentColor(true);
    FControlStyle |= csReplicatable;
}

void TCustomLabel::Loaded()
{
    TGraphicControl::Loaded();
    AdjustBounds();
}

void TCustomLabel::FontChanged()
{
    TGraphicControl::FontChanged();
    AdjustBounds();
}

void TCustomLabel::DoDrawText(TRect& Rect, Cardinal Flags)
{
    String text = GetLabelText();
    if ((Flags & DT_CALCRECT) && (text.isEmpty() || (FShowAccelChar && text == QLatin1String("&"))))
        text += QLatin1Char(' ');
    if (!FShowAccelChar)
        Flags |= DT_NOPREFIX;
    Canvas()->SetFont(Font());
    if (!Enabled()) {
        TRect r = Rect;
        r.Left += 1; r.Top += 1; r.Right += 1; r.Bottom += 1;
        Canvas()->Font()->SetColor(clBtnHighlight);
        DrawText(Canvas()->Handle(), text, r, Flags);
        Canvas()->Font()->SetColor(clBtnShadow);
    }
    DrawText(Canvas()->Handle(), text, Rect, Flags);
}

void TCustomLabel::Paint()
{
    TCanvas* c = Canvas();
    if (!FTransparent) {
        c->Brush()->SetColor(Color());
        c->Brush()->SetStyle(bsSolid);
        c->FillRect(ClientRect());
    }
    c->Brush()->SetStyle(bsClear);
    TRect r = ClientRect();
    const Cardinal align = FAlignment == taCenter ? Cardinal(DT_CENTER) : FAlignment == taRightJustify ? Cardinal(DT_RIGHT) : Cardinal(DT_LEFT);
    Cardinal flags = DT_EXPANDTABS | (FWordWrap ? Cardinal(DT_WORDBREAK) : 0u) | align;
    if (FLayout != tlTop) {
        TRect calc = r;
        DoDrawText(calc, flags | DT_CALCRECT);
        const int h = calc.Bottom - calc.Top;
        const int off = FLayout == tlBottom ? r.Bottom - r.Top - h : (r.Bottom - r.Top - h) / 2;
        r.Top += off;
    }
    DoDrawText(r, flags);
}

void TCustomLabel::AdjustBounds()
{
    if (!FAutoSize || (ComponentState() & csLoading))
        return;
    // Measuring needs a device: a throw-away image stands in for the screen.
    QImage img(1, 1, QImage::Format_RGB32);
    QPainter p(&img);
    TDeviceContext dc;
    dc.Painter = &p;
    dc.Device = &img;
    TCanvas* c = Canvas();
    c->SetHandle(&dc);
    TRect r = Rect(0, 0, FWordWrap ? Width() : 0, 0);
    DoDrawText(r, DT_EXPANDTABS | DT_CALCRECT | (FWordWrap ? Cardinal(DT_WORDBREAK) : 0u));
    c->SetHandle(nullptr);
    int x = Left();
    const int w = r.Right - r.Left;
    if (FAlignment == taRightJustify)
        x += Width() - w;
    SetBounds(x, Top(), w, r.Bottom - r.Top);
}

void TCustomLabel::WndProc(TMessage& m)
{
    if (m.Msg == CM_DIALOGCHAR && FFocusControl && Enabled() && FShowAccelChar) {
        if (IsAccel(m.WParam, Caption()) && FFocusControl->CanFocus()) {
            FFocusControl->SetFocus();
            m.Result = 1;
            return;
        }
    }
    TGraphicControl::WndProc(m);
}

// ---- buttons ----

void TButtonControl::TextChanged()
{
    if (!HandleAllocated())
        return;
    if (auto* b = qobject_cast<QAbstractButton*>(Handle()))
        b->setText(Caption());
}

TButton::TButton(TComponent* AOwner) : TButtonControl(AOwner)
{
    FWidth = 75;
    FHeight = 25;
    SetTabStop(true);
    FControlStyle &= ~csClickEvents;
}

QWidget* TButton::CreateHandleWidget(QWidget* parentWidget)
{
    auto* b = new QPushButton(Caption(), parentWidget);
    b->setDefault(FDefault);
    QObject::connect(b, &QPushButton::clicked, this, [this] { Click(); });
    return b;
}

void TButton::SetDefault(bool v)
{
    FDefault = v;
    if (HandleAllocated())
        static_cast<QPushButton*>(Handle())->setDefault(v);
}

void TButton::Click()
{
    if (TCustomForm* f = GetParentForm(this))
        f->SetModalResult(FModalResult);
    TButtonControl::Click();
}

void TButton::WndProc(TMessage& m)
{
    if (m.Msg == CM_DIALOGKEY && Enabled() && Visible()) {
        if ((m.WParam == VK_RETURN && FDefault) || (m.WParam == VK_ESCAPE && FCancel)) {
            Click();
            m.Result = 1;
            return;
        }
    }
    TButtonControl::WndProc(m);
}

TCheckBox::TCheckBox(TComponent* AOwner) : TButtonControl(AOwner)
{
    FWidth = 97;
    FHeight = 17;
    SetTabStop(true);
    FControlStyle &= ~csClickEvents;
}

QWidget* TCheckBox::CreateHandleWidget(QWidget* parentWidget)
{
    auto* b = new QCheckBox(Caption(), parentWidget);
    b->setTristate(FAllowGrayed);
    b->setCheckState(FState == cbChecked ? Qt::Checked : FState == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
    QObject::connect(b, &QCheckBox::stateChanged, this, [this](int s) {
        if (FSyncing)
            return;
        SetState(s == Qt::Checked ? cbChecked : s == Qt::PartiallyChecked ? cbGrayed : cbUnchecked);
    });
    return b;
}

void TCheckBox::SetState(TCheckBoxState v)
{
    if (v == FState)
        return;
    FState = v;
    if (HandleAllocated()) {
        FSyncing = true;
        static_cast<QCheckBox*>(Handle())->setCheckState(v == cbChecked ? Qt::Checked
                                                         : v == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
        FSyncing = false;
    }
    Click();
}

TRadioButton::TRadioButton(TComponent* AOwner) : TButtonControl(AOwner)
{
    FWidth = 113;
    FHeight = 17;
    FControlStyle &= ~csClickEvents;
}

QWidget* TRadioButton::CreateHandleWidget(QWidget* parentWidget)
{
    auto* b = new QRadioButton(Caption(), parentWidget);
    b->setChecked(FChecked);
    QObject::connect(b, &QRadioButton::toggled, this, [this](bool on) {
        if (!FSyncing)
            SetChecked(on);
    });
    return b;
}

void TRadioButton::SetChecked(bool v)
{
    if (v == FChecked)
        return;
    FChecked = v;
    if (HandleAllocated()) {
        FSyncing = true;
        static_cast<QRadioButton*>(Handle())->setChecked(v);
        FSyncing = false;
    }
    if (v) {
        // The other radio buttons of the same parent go off.
        if (Parent())
            for (int i = 0; i < Parent()->ControlCount(); ++i)
                if (auto* r = dynamic_cast<TRadioButton*>(Parent()->Controls(i)); r && r != this)
                    r->SetChecked(false);
        Click();
    }
}

// ---- TCustomEdit ----

TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner)
{
    FWidth = 121;
    FHeight = 21;
    SetTabStop(true);
    SetColor(clWindow);
}

QWidget* TCustomEdit::CreateHandleWidget(QWidget* parentWidget)
{
    auto* e = new QLineEdit(parentWidget);
    e->setText(FPendingText);
    e->setMaxLength(FMaxLength > 0 ? FMaxLength : 32767);
    e->setReadOnly(FReadOnly);
    if (!FPasswordChar.isNull())
        e->setEchoMode(QLineEdit::Password);
    QObject::connect(e, &QLineEdit::textChanged, this, [this] { Change(); });
    return e;
}

QLineEdit* TCustomEdit::LineEdit() const { return static_cast<QLineEdit*>(const_cast<TCustomEdit*>(this)->Handle()); }
String TCustomEdit::Text() const { return LineEdit()->text(); }
void TCustomEdit::SetText(const String& v) { FPendingText = v; LineEdit()->setText(v); }
void TCustomEdit::SetMaxLength(int v) { FMaxLength = v; LineEdit()->setMaxLength(v > 0 ? v : 32767); }
void TCustomEdit::SetReadOnly(bool v) { FReadOnly = v; LineEdit()->setReadOnly(v); }
void TCustomEdit::SetPasswordChar(QChar v)
{
    FPasswordChar = v;
    LineEdit()->setEchoMode(v.isNull() ? QLineEdit::Normal : QLineEdit::Password);
}
int TCustomEdit::SelStart() const { return LineEdit()->hasSelectedText() ? LineEdit()->selectionStart() : LineEdit()->cursorPosition(); }
void TCustomEdit::SetSelStart(int v) { LineEdit()->setCursorPosition(v); }
int TCustomEdit::SelLength() const { return int(LineEdit()->selectedText().size()); }
void TCustomEdit::SetSelLength(int v) { LineEdit()->setSelection(SelStart(), v); }
String TCustomEdit::SelText() const { return LineEdit()->selectedText(); }
void TCustomEdit::SelectAll() { LineEdit()->selectAll(); }
void TCustomEdit::Change()
{
    if (OnChange)
        OnChange(this);
}

// ---- TCustomListBox ----

TCustomListBox::TCustomListBox(TComponent* AOwner) : TWinControl(AOwner), FItems(new TStringList)
{
    FWidth = 121;
    FHeight = 97;
    SetTabStop(true);
    SetColor(clWindow);
    // Click and DblClick come from the Qt list's own item signals, once each; the list's view
    // keeps the mouse on its viewport while a button is down, so the control takes no capture.
    FControlStyle &= ~(csClickEvents | csDoubleClicks | csCaptureMouse);
    FItems->OnChange = [this](TObject*) { syncItems(); };
}

TCustomListBox::~TCustomListBox()
{
    FItems->OnChange = nullptr;
    delete FItems;
}

QWidget* TCustomListBox::CreateHandleWidget(QWidget* parentWidget)
{
    auto* l = new QListWidget(parentWidget);
    l->setSelectionMode(FMultiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    l->setMouseTracking(true);
    l->viewport()->setMouseTracking(true);
    QObject::connect(l, &QListWidget::itemClicked, this, [this] { Click(); });
    QObject::connect(l, &QListWidget::itemDoubleClicked, this, [this] { DblClick(); });
    return l;
}

void TCustomListBox::CreateWnd()
{
    syncItems();
    if (FPendingIndex >= 0)
        SetItemIndex(FPendingIndex);
}

QListWidget* TCustomListBox::ListWidget() const
{
    return static_cast<QListWidget*>(const_cast<TCustomListBox*>(this)->Handle());
}

void TCustomListBox::syncItems()
{
    if (!HandleAllocated() || FSyncing)
        return;
    FSyncing = true;
    QListWidget* l = ListWidget();
    const int keep = l->currentRow();
    l->clear();
    for (int i = 0; i < FItems->Count(); ++i) {
        auto* it = new QListWidgetItem(FItems->Strings(i), l);
        it->setSizeHint(QSize(0, FItemHeight));
    }
    if (keep >= 0 && keep < l->count())
        l->setCurrentRow(keep);
    FSyncing = false;
}

TStrings* TCustomListBox::Items() const { return FItems; }
void TCustomListBox::SetItems(TStrings* v) { FItems->Assign(v); }
int TCustomListBox::Count() const { return FItems->Count(); }

int TCustomListBox::ItemIndex() const
{
    if (!HandleAllocated())
        return FPendingIndex;
    return ListWidget()->currentRow();
}

void TCustomListBox::SetItemIndex(int v)
{
    FPendingIndex = v >= 0 && v < FItems->Count() ? v : -1;
    if (!HandleAllocated())
        return;
    if (FPendingIndex < 0)
        ListWidget()->setCurrentRow(-1, QItemSelectionModel::Clear);
    else
        ListWidget()->setCurrentRow(FPendingIndex);
}

void TCustomListBox::SetItemHeight(int v)
{
    FItemHeight = v > 0 ? v : 16;
    syncItems();
}

int TCustomListBox::TopIndex() const
{
    QListWidget* l = ListWidget();
    QListWidgetItem* it = l->itemAt(1, 1);
    return it ? l->row(it) : 0;
}

void TCustomListBox::SetTopIndex(int v)
{
    if (QListWidgetItem* it = ListWidget()->item(v))
        ListWidget()->scrollToItem(it, QAbstractItemView::PositionAtTop);
}

bool TCustomListBox::Selected(int i) const
{
    QListWidgetItem* it = ListWidget()->item(i);
    return it && it->isSelected();
}

void TCustomListBox::SetSelected(int i, bool v)
{
    if (QListWidgetItem* it = ListWidget()->item(i))
        it->setSelected(v);
}

void TCustomListBox::SetMultiSelect(bool v)
{
    FMultiSelect = v;
    if (HandleAllocated())
        ListWidget()->setSelectionMode(v ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

int TCustomListBox::ItemAtPos(TPoint Pos, bool Existing) const
{
    QListWidget* l = ListWidget();
    const QPoint vp = l->viewport()->mapFrom(l, QPoint(Pos.X, Pos.Y));
    if (QListWidgetItem* it = l->itemAt(vp))
        return l->row(it);
    if (Existing)
        return -1;
    // Below the last item the answer is the count, as the platform's list box gives it.
    return l->count();
}

TRect TCustomListBox::ItemRect(int Index) const
{
    QListWidget* l = ListWidget();
    QListWidgetItem* it = l->item(Index);
    if (!it)
        return TRect{};
    const QRect r = l->visualItemRect(it).translated(l->viewport()->pos());
    return Rect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

void TCustomListBox::Clear() { FItems->Clear(); }

// ---- TCustomComboBox ----

TCustomComboBox::TCustomComboBox(TComponent* AOwner) : TWinControl(AOwner), FItems(new TStringList)
{
    FWidth = 145;
    FHeight = 21;
    SetTabStop(true);
    SetColor(clWindow);
    // Click and DblClick come from the Qt list's own item signals, once each; the list's view
    // keeps the mouse on its viewport while a button is down, so the control takes no capture.
    FControlStyle &= ~(csClickEvents | csDoubleClicks | csCaptureMouse);
    FItems->OnChange = [this](TObject*) { syncItems(); };
}

TCustomComboBox::~TCustomComboBox()
{
    FItems->OnChange = nullptr;
    delete FItems;
}

QWidget* TCustomComboBox::CreateHandleWidget(QWidget* parentWidget)
{
    auto* c = new QComboBox(parentWidget);
    c->setEditable(FStyle == csDropDown || FStyle == csSimple);
    c->setMaxVisibleItems(FDropDownCount);
    c->setInsertPolicy(QComboBox::NoInsert);
    QObject::connect(c, &QComboBox::activated, this, [this] { if (!FSyncing) { Select(); Change(); } });
    QObject::connect(c, &QComboBox::editTextChanged, this, [this] { if (!FSyncing) Change(); });
    return c;
}

QComboBox* TCustomComboBox::Combo() const { return static_cast<QComboBox*>(const_cast<TCustomComboBox*>(this)->Handle()); }

void TCustomComboBox::syncItems()
{
    if (FSyncing)
        return;
    FSyncing = true;
    QComboBox* c = Combo();
    const String text = c->currentText();
    const int keep = c->currentIndex();
    c->clear();
    for (int i = 0; i < FItems->Count(); ++i)
        c->addItem(FItems->Strings(i));
    c->setCurrentIndex(keep < c->count() ? keep : -1);
    if (c->isEditable())
        c->setEditText(text);
    FSyncing = false;
}

TStrings* TCustomComboBox::Items() const { return FItems; }
void TCustomComboBox::SetItems(TStrings* v) { FItems->Assign(v); }
int TCustomComboBox::ItemIndex() const { return Combo()->currentIndex(); }

void TCustomComboBox::SetItemIndex(int v)
{
    FSyncing = true;
    Combo()->setCurrentIndex(v >= 0 && v < Combo()->count() ? v : -1);
    FSyncing = false;
}

String TCustomComboBox::Text() const { return Combo()->currentText(); }

void TCustomComboBox::SetText(const String& v)
{
    FSyncing = true;
    QComboBox* c = Combo();
    if (c->isEditable())
        c->setEditText(v);
    else
        c->setCurrentIndex(c->findText(v));
    FSyncing = false;
}

void TCustomComboBox::SetStyle(TComboBoxStyle v)
{
    FStyle = v;
    Combo()->setEditable(v == csDropDown || v == csSimple);
}

bool TCustomComboBox::DroppedDown() const { return Combo()->view()->isVisible(); }

void TCustomComboBox::SetDroppedDown(bool v)
{
    if (v) {
        if (OnDropDown)
            OnDropDown(this);
        Combo()->showPopup();
    } else {
        Combo()->hidePopup();
    }
}

void TCustomComboBox::Change()
{
    if (OnChange)
        OnChange(this);
}

void TCustomComboBox::Select()
{
    if (OnSelect)
        OnSelect(this);
    else
        Click();
}
