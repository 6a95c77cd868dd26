/*
 * Implements the label, button, check box, radio button, edit, masked edit, list box and combo box
 * controls on top of Qt. The buttons, the plain edit and the combo box wrap a Qt widget that
 * CreateHandleWidget makes from stored fields, and its signals come back into Click, Change or a
 * setter; where FSyncing is used, it keeps a change made by code from being taken for the user's.
 * The label paints itself. The list box keeps its entries in FList and draws them itself; its
 * public methods and its Items strings largely send LB_ messages, which its WndProc answers. The
 * masked edit hosts its field inside a window of its own and feeds it keys through messages.
 */
#include "platform/gui/StdCtrls.h"
#include "platform/gui/Forms.h"
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QPalette>
#include <QValidator>
#include <QPainter>
#include <QComboBox>
#include <QAbstractItemView>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <cstdlib>

// ---- TCustomLabel ----

TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner)
{
    FWidth = 65;
    FHeight = 17;
    SetColor(clBtnFace);
    SetParentColor(true);
    FControlStyle |= csReplicatable;
}

// The base runs first: AdjustBounds returns at once while csLoading is still set, so the label is
// fitted to its text here, after its properties have been read.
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

// Draws the text into Rect or, with DT_CALCRECT, only measures it and changes Rect. Paint and
// AdjustBounds both come through here, so the size found and the text drawn follow the same font
// and prefix rules.
void TCustomLabel::DoDrawText(TRect& Rect, Cardinal Flags)
{
    String text = GetLabelText();
    // Measuring an empty text would give no height. A blank is measured instead, so an auto-sized
    // label without a caption stays one line high; a lone "&" that only marks an accelerator
    // counts as empty too.
    if ((Flags & DT_CALCRECT) && (text.isEmpty() || (FShowAccelChar && text == QLatin1String("&"))))
        text += QLatin1Char(' ');
    if (!FShowAccelChar)
        Flags |= DT_NOPREFIX;
    // Set again on every call, because the disabled look below changes the colour of the canvas
    // font.
    Canvas()->SetFont(Font());
    // Disabled text looks engraved: a highlight copy one pixel right and down goes first, and the
    // shadow-coloured text is drawn over it. The copy uses its own rectangle, so Rect is not
    // moved.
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
    // The text is drawn with a clear brush, so it does not paint a box over what lies behind a
    // transparent label.
    c->Brush()->SetStyle(bsClear);
    TRect r = ClientRect();
    const Cardinal align = FAlignment == taCenter ? Cardinal(DT_CENTER) : FAlignment == taRightJustify ? Cardinal(DT_RIGHT) : Cardinal(DT_LEFT);
    Cardinal flags = DT_EXPANDTABS | (FWordWrap ? Cardinal(DT_WORDBREAK) : 0u) | align;
    // DT_ flags do not place wrapped text vertically, so the text is measured first and the top
    // moved down. In a box 40 high with text 16 high, tlBottom gives an offset of 24 and the
    // centred layout 12. The measuring works on a copy, since r must keep the full width for the
    // horizontal alignment.
    if (FLayout != tlTop) {
        TRect calc = r;
        DoDrawText(calc, flags | DT_CALCRECT);
        const int h = calc.Bottom - calc.Top;
        const int off = FLayout == tlBottom ? r.Bottom - r.Top - h : (r.Bottom - r.Top - h) / 2;
        r.Top += off;
    }
    DoDrawText(r, flags);
}

// Fits the control to its text when FAutoSize is on. With word wrap the present width is kept as
// the limit for measuring and the height follows; without it the measuring starts from width 0 and
// the text decides both.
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
    // The device context and its painter are locals, so the canvas must let go of them before this
    // method returns.
    c->SetHandle(nullptr);
    int x = Left();
    const int w = r.Right - r.Left;
    // Right-aligned text keeps its right edge in place: with Left 100, width 65 and a new width of
    // 40, x becomes 125 and the right edge stays at 165.
    if (FAlignment == taRightJustify)
        x += Width() - w;
    SetBounds(x, Top(), w, r.Bottom - r.Top);
}

// An accelerator typed in the form arrives as CM_DIALOGCHAR. A label cannot take the focus itself,
// so it hands it to FFocusControl, and Result 1 says the key was used. When the letter does not
// match or the control cannot take the focus, the message goes on to the base.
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
    // Click comes from the Qt button's clicked signal; the control must not make a second one of
    // its own from the mouse messages.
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

// The modal result is set before the base runs the click handler, so a handler can still change
// it, for instance to keep a dialog open.
void TButton::Click()
{
    if (TCustomForm* f = GetParentForm(this))
        f->SetModalResult(FModalResult);
    TButtonControl::Click();
}

// Enter and Escape reach the button as CM_DIALOGKEY even when it has no focus. The default button
// answers Enter and the cancel button Escape, both through Click, so the modal result is set just
// as with the mouse.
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
    // The state is set before the signal is connected, so making the window does not count as a
    // change and runs no Click.
    b->setCheckState(FState == cbChecked ? Qt::Checked : FState == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
    QObject::connect(b, &QCheckBox::stateChanged, this, [this](int s) {
        if (FSyncing)
            return;
        SetState(s == Qt::Checked ? cbChecked : s == Qt::PartiallyChecked ? cbGrayed : cbUnchecked);
    });
    return b;
}

// Both ways of changing the state meet here. A user's click arrives through stateChanged, with the
// widget already in the new state; a call from code sets the widget under FSyncing, so its signal
// is ignored. Either way Click runs once, and setting the present state again does nothing.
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

// Changes the state from code or from the toggled signal. Only switching on runs Click and
// switches the siblings off; switching off is silent, so choosing another button of a group gives
// one Click. FChecked is set before the siblings are visited, so a call that comes back with the
// same value ends at the first test.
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

namespace {
String inCase(const String& S, TEditCharCase Case)
{
    return Case == ecUpperCase ? S.toUpper() : Case == ecLowerCase ? S.toLower() : S;
}

// Drops half characters: a surrogate without its partner, as the toolkit's field leaves one when
// its maximum length falls inside a pair (an emoji typed, pasted or set at the limit).
void dropLoneSurrogates(QString& S, int& Pos)
{
    for (qsizetype i = 0; i < S.size();) {
        const bool pair = S[i].isHighSurrogate() && i + 1 < S.size() && S[i + 1].isLowSurrogate();
        if (pair) {
            i += 2;
        } else if (S[i].isSurrogate()) {
            S.remove(i, 1);
            if (Pos > i)
                --Pos;
        } else {
            ++i;
        }
    }
}

// Turns whatever enters the field (keys, paste, drop, a new text) to the edit's case and whole
// characters; the line edit takes the validator's changed text in every one of those ways.
class TEditTextValidator : public QValidator {
public:
    TEditTextValidator(TEditCharCase Case, QObject* parent) : QValidator(parent), FCase(Case) {}
    void SetCase(TEditCharCase Case) { FCase = Case; }
    // The answer is Acceptable whatever is entered: this validator corrects input by changing the
    // string and the caret in place, and does not refuse it.
    State validate(QString& input, int& pos) const override
    {
        input = inCase(input, FCase);
        dropLoneSurrogates(input, pos);
        return Acceptable;
    }
private:
    TEditCharCase FCase;
};

// The text field of an edit. The toolkit's field drops its selection when it loses the focus;
// ours keeps it and, with HideSelection, draws it in the field's own colours until the focus
// comes back.
class TEditField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    bool HideSelection = true;
    // Hidden means drawn so that it cannot be told from plain text: a transparent highlight and
    // the field's normal text colour. The visible colours are taken from the application palette,
    // because the field's own palette has been overwritten by the last hiding.
    void ShowSelection(bool Show)
    {
        QPalette p = palette();
        const QPalette app = QApplication::palette(this);
        p.setColor(QPalette::Highlight, Show ? app.color(QPalette::Highlight) : QColor(Qt::transparent));
        p.setColor(QPalette::HighlightedText, Show ? app.color(QPalette::HighlightedText) : p.color(QPalette::Text));
        setPalette(p);
    }
    void UpdateSelectionLook() { ShowSelection(hasFocus() || !HideSelection); }
    // The toolkit's field tells the input method it takes text whenever it is enabled; a field
    // whose input method is turned off (ImeMode imDisable) says it does not.
    QVariant inputMethodQuery(Qt::InputMethodQuery Query) const override
    {
        if (Query == Qt::ImEnabled && !testAttribute(Qt::WA_InputMethodEnabled))
            return false;
        return QLineEdit::inputMethodQuery(Query);
    }
protected:
    void focusInEvent(QFocusEvent* e) override
    {
        // The colours come back before the base handles the focus, whatever HideSelection says,
        // since a field with the focus shows its selection.
        ShowSelection(true);
        QLineEdit::focusInEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        // The toolkit keeps the selection only when the focus leaves with the window; handed on
        // as such, the field keeps it and hides its caret. (Putting the selection back after the
        // toolkit dropped it made the caret visible again, for good, in a field without focus.)
        QFocusEvent keep(e->type(), Qt::ActiveWindowFocusReason);
        QLineEdit::focusOutEvent(&keep);
        // Qt looks at the original event afterwards, so the answer the base gave to the
        // replacement is copied back to it.
        e->setAccepted(keep.isAccepted());
        UpdateSelectionLook();
    }
};
}  // namespace

// Translates the IME mode to Qt. The two Latin hints are cleared first, so going from one mode to
// another leaves none behind, while other hints of the field stay. imClose allows Latin only, the
// two alpha modes merely prefer it, and imDisable turns the input method off for the field.
void TCustomEdit::applyImeMode(QLineEdit* e) const
{
    e->setAttribute(Qt::WA_InputMethodEnabled, FImeMode != imDisable);
    Qt::InputMethodHints h = e->inputMethodHints() & ~(Qt::ImhLatinOnly | Qt::ImhPreferLatin);
    if (FImeMode == imClose)
        h |= Qt::ImhLatinOnly;
    else if (FImeMode == imSAlpha || FImeMode == imAlpha)
        h |= Qt::ImhPreferLatin;
    e->setInputMethodHints(h);
}

void TCustomEdit::SetImeMode(TImeMode v)
{
    FImeMode = v;
    if (FLineEdit) {
        applyImeMode(FLineEdit);
        // The input method has already asked a focused field for its settings; it must be told to
        // ask again, or the new mode would wait for the next focus change.
        if (FLineEdit->hasFocus())
            QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImHints);
    }
}

// Makes and sets up the text field from the stored properties; the plain edit uses it as its
// window, the masked edit as a child of its window. Every field must come from here, because
// SetHideSelection casts it to TEditField and SetCharCase looks for the validator among its
// children.
QLineEdit* TCustomEdit::NewLineEdit(QWidget* parent)
{
    auto* e = new TEditField(parent);
    e->HideSelection = FHideSelection;
    e->UpdateSelectionLook();
    // Set before the text, so the first text already goes through the case and surrogate rules.
    // The field owns the validator.
    e->setValidator(new TEditTextValidator(FCharCase, e));
    e->setText(FPendingText);
    // A limit of 0 or less stands for no limit of the edit's own; 32767 is the default maximum
    // length of a QLineEdit.
    e->setMaxLength(FMaxLength > 0 ? FMaxLength : 32767);
    e->setReadOnly(FReadOnly);
    e->setFrame(FBorderStyle == bsSingle_);
    applyImeMode(e);
    if (!FPasswordChar.isNull())
        e->setEchoMode(QLineEdit::Password);
    // Connected after the initial text is in, so filling a new field does not run OnChange. From
    // then on FPendingText follows the field and can fill the next one.
    QObject::connect(e, &QLineEdit::textChanged, this, [this](const QString& t) {
        FPendingText = t;
        Change();
    });
    FLineEdit = e;
    return e;
}

QWidget* TCustomEdit::CreateHandleWidget(QWidget* parentWidget) { return NewLineEdit(parentWidget); }

// Asking for the field makes the window when there is none yet, so even a getter such as SelStart
// can create it. Text() and SetBorderStyle test FLineEdit instead and manage without a window.
QLineEdit* TCustomEdit::LineEdit() const
{
    const_cast<TCustomEdit*>(this)->Handle();
    return FLineEdit;
}

// Carries out the editing messages. The keys and the context menu of the masked edit end here as
// well, by way of Perform, so the read-only rule for them sits in one place: copying stays
// allowed, whatever changes the text is skipped without an error.
void TCustomEdit::DefaultHandler(TMessage& m)
{
    switch (m.Msg) {
    case WM_CUT:
        if (!FReadOnly)
            LineEdit()->cut();
        return;
    case WM_COPY:
        LineEdit()->copy();
        return;
    case WM_PASTE:
        if (!FReadOnly)
            LineEdit()->paste();
        return;
    case WM_CLEAR:
        if (!FReadOnly)
            LineEdit()->del();
        return;
    case WM_UNDO:
        if (!FReadOnly)
            LineEdit()->undo();
        return;
    default:
        TWinControl::DefaultHandler(m);
    }
}

String TCustomEdit::Text() const { return FLineEdit ? FLineEdit->text() : FPendingText; }
void TCustomEdit::SetText(const String& v)
{
    // The pending text goes first: LineEdit() may have to make the field, and a new field starts
    // from FPendingText.
    FPendingText = inCase(v, FCharCase);
    LineEdit()->setText(FPendingText);
}
void TCustomEdit::SetMaxLength(int v) { FMaxLength = v; LineEdit()->setMaxLength(v > 0 ? v : 32767); }
void TCustomEdit::SetReadOnly(bool v) { FReadOnly = v; LineEdit()->setReadOnly(v); }
void TCustomEdit::SetPasswordChar(QChar v)
{
    FPasswordChar = v;
    LineEdit()->setEchoMode(v.isNull() ? QLineEdit::Normal : QLineEdit::Password);
}
void TCustomEdit::SetBorderStyle(TBorderStyle v)
{
    FBorderStyle = v;
    if (FLineEdit)
        FLineEdit->setFrame(v == bsSingle_);
}
// Changes the case of the present text as well as of later input. Going back to the normal case
// leaves the text as it stands, since the letters typed originally are not kept.
void TCustomEdit::SetCharCase(TEditCharCase v)
{
    if (v == FCharCase)
        return;
    FCharCase = v;
    FPendingText = inCase(FPendingText, v);
    if (!FLineEdit)
        return;
    // Every field of an edit is made by NewLineEdit, with its validator as a child.
    for (QObject* child : FLineEdit->children())
        if (auto* validator = dynamic_cast<TEditTextValidator*>(child))
            validator->SetCase(v);
    // Only after the validators know the new case, since the old one would turn the text back. The
    // comparison avoids a needless setText when the case makes no difference to this text.
    if (FLineEdit->text() != FPendingText)
        FLineEdit->setText(FPendingText);
}

void TCustomEdit::SetHideSelection(bool v)
{
    FHideSelection = v;
    if (auto* f = static_cast<TEditField*>(FLineEdit)) {
        f->HideSelection = v;
        f->UpdateSelectionLook();
    }
}

// Without a selection QLineEdit reports -1 as its start, so the caret position is the answer then.
int TCustomEdit::SelStart() const { return LineEdit()->hasSelectedText() ? LineEdit()->selectionStart() : LineEdit()->cursorPosition(); }
void TCustomEdit::SetSelStart(int v) { LineEdit()->setCursorPosition(v); }
int TCustomEdit::SelLength() const { return int(LineEdit()->selectedText().size()); }
// The selection starts at SelStart(), so a caller sets SelStart first and SelLength second:
// SelStart 2 and then SelLength 3 selects the characters 2 to 4.
void TCustomEdit::SetSelLength(int v) { LineEdit()->setSelection(SelStart(), v); }
String TCustomEdit::SelText() const { return LineEdit()->selectedText(); }
void TCustomEdit::SelectAll() { LineEdit()->selectAll(); }
bool TCustomEdit::CanUndo() const { return LineEdit()->isUndoAvailable(); }
void TCustomEdit::Change()
{
    if (OnChange)
        OnChange(this);
}

// ---- TCustomMaskEdit ----

TCustomMaskEdit::TCustomMaskEdit(TComponent* AOwner) : TCustomEdit(AOwner)
{
    // The field keeps the mouse itself while a button is down (dragging a selection).
    FControlStyle &= ~csCaptureMouse;
}

// Goes past TCustomEdit to TWinControl for a plain window, which gets the control's messages and
// border, and puts the field inside it. The focus proxy passes the focus given to the window on to
// the field.
QWidget* TCustomMaskEdit::CreateHandleWidget(QWidget* parentWidget)
{
    QWidget* w = TWinControl::CreateHandleWidget(parentWidget);
    QLineEdit* e = NewLineEdit(w);
    // The field's own menu would cut and paste behind the control's back; the control's default
    // WM_CONTEXTMENU offers the same commands as messages.
    e->setContextMenuPolicy(Qt::DefaultContextMenu);
    w->setFocusProxy(e);
    return w;
}

namespace {
// A mask of the class library's form turned into the toolkit's input mask, with the places that
// are literals and whether the literals belong to Text.
struct ConvertedMask {
    QString qt;
    QList<bool> literal;
    bool saveLiterals = true;
};

// Translates a mask such as "!99/99/00;1;_". The two trailing fields are cut off, giving literals
// on and the blank "_"; the '!' is dropped, and the rest becomes "00/00/99;_" with literals at
// positions 2 and 5. An empty mask gives an empty result, which turns masking off.
ConvertedMask convertMask(const String& mask)
{
    ConvertedMask out;
    // The fields after the characters: the last ';' field is the blank, the one before it the
    // literal switch, counted from the end (a literal ';' in the characters is written "\;").
    QString chars = mask, blank = QStringLiteral("_");
    QStringList fields;
    int end = int(chars.size());
    for (int k = 0; k < 2; ++k) {
        const int semi = chars.lastIndexOf(QLatin1Char(';'), end - 1);
        // A ';' behind a backslash belongs to the characters and ends the search for fields.
        if (semi < 0 || (semi > 0 && chars.at(semi - 1) == QLatin1Char('\\')))
            break;
        fields.prepend(chars.mid(semi + 1, end - semi - 1));
        end = semi;
    }
    chars = chars.left(end);
    if (fields.size() == 2) {
        out.saveLiterals = fields.at(0) != QLatin1String("0");
        if (!fields.at(1).isEmpty())
            blank = fields.at(1).left(1);
    } else if (fields.size() == 1) {
        out.saveLiterals = fields.at(0) != QLatin1String("0");
    }
    // Characters with a meaning in Qt's mask language need a backslash to stand for themselves.
    static const QString qtMeta = QStringLiteral("AaNnXx90Dd#HhBb><!\\[]{}");
    auto literal = [&](QChar c) {
        if (qtMeta.contains(c))
            out.qt += QLatin1Char('\\');
        out.qt += c;
        out.literal << true;
    };
    auto place = [&](char q) {
        out.qt += QLatin1Char(q);
        out.literal << false;
    };
    for (int i = 0; i < chars.size(); ++i) {
        const QChar c = chars.at(i);
        switch (c.unicode()) {
        // The two languages use these digits the other way round: here '0' demands a digit and '9'
        // allows one to be left out, while in a Qt mask '9' demands it and '0' does not. The
        // letters pair up likewise, the capital for a required place and the small one for an
        // optional place.
        case '0': place('9'); break;
        case '9': place('0'); break;
        case '#': place('#'); break;
        case 'L': place('A'); break;
        case 'l': place('a'); break;
        case 'A': place('N'); break;
        case 'a': place('n'); break;
        case 'C': place('X'); break;
        case 'c': place('x'); break;
        case '>': out.qt += QLatin1Char('>'); break;
        case '<':
            // "<>" ends the case conversion, which is '!' in a Qt mask; both characters are used
            // up here.
            if (i + 1 < chars.size() && chars.at(i + 1) == QLatin1Char('>')) {
                out.qt += QLatin1Char('!');
                ++i;
            } else {
                out.qt += QLatin1Char('<');
            }
            break;
        case '!': break;  // blanks lead rather than trail: the toolkit's field keeps places in order
        case '_': literal(QLatin1Char(' ')); break;
        case '\\':
            if (i + 1 < chars.size())
                literal(chars.at(++i));
            break;
        default: literal(c);
        }
    }
    if (!out.literal.isEmpty())
        out.qt += QLatin1Char(';') + blank;
    return out;
}
}  // namespace

void TCustomMaskEdit::SetEditMask(const String& v)
{
    FEditMask = v;
    const ConvertedMask m = convertMask(v);
    // Stored before the field gets its mask, because the new mask can change the text and so run
    // an OnChange handler that reads Text.
    FLiteral = m.literal;
    FSaveLiterals = m.saveLiterals;
    LineEdit()->setInputMask(m.qt);
}

String TCustomMaskEdit::EditText() const { return LineEdit()->displayText(); }

// Builds the text from what is displayed, place by place. With the date mask and "12/3_/__" on
// display the result is "12/3/" when literals are kept and "123" when they are not. Without a mask
// the list is empty and the plain edit's text is returned.
String TCustomMaskEdit::Text() const
{
    if (FLiteral.isEmpty())
        return TCustomEdit::Text();
    // The field's text keeps the literals and drops the blanks of the places left open.
    const String shown = LineEdit()->displayText();
    // The blank is read back from the field's mask, where it is the part after the last ';'.
    const QString blank = LineEdit()->inputMask().section(QLatin1Char(';'), -1);
    String out;
    for (int i = 0; i < shown.size() && i < FLiteral.size(); ++i) {
        if (FLiteral.at(i)) {
            if (FSaveLiterals)
                out += shown.at(i);
        } else if (blank.isEmpty() || shown.at(i) != blank.at(0)) {
            out += shown.at(i);
        }
    }
    return out;
}

// The field's validator accepts everything, so the answer depends on the mask alone: whether its
// required places are filled.
bool TCustomMaskEdit::IsMaskedTextComplete() const { return LineEdit()->hasAcceptableInput(); }

void TCustomMaskEdit::CreateWnd()
{
    TCustomEdit::CreateWnd();
    HostWidget(FLineEdit);
    placeField();
    FLineEdit->show();
}

// Fits the field to the client area, that is inside the border the window draws. It must run after
// everything that changes the client area: creation, a new size and a new border. Before the
// window exists it does nothing, and CreateWnd calls it again.
void TCustomMaskEdit::placeField()
{
    if (!FLineEdit || !HandleAllocated())
        return;
    const TRect c = WindowClientArea(Handle());
    FLineEdit->setGeometry(c.Left, c.Top, c.Right - c.Left, c.Bottom - c.Top);
}

void TCustomMaskEdit::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    TCustomEdit::SetBounds(ALeft, ATop, AWidth, AHeight);
    // The client rectangle is known only after the window took its new size.
    placeField();
}

void TCustomMaskEdit::NonClientChanged()
{
    TCustomEdit::NonClientChanged();
    placeField();
}

void TCustomMaskEdit::WndProc(TMessage& m)
{
    switch (m.Msg) {
    // Asks the form to leave characters and arrow keys to this control instead of using them to
    // move between controls.
    case WM_GETDLGCODE:
        m.Result = DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
        return;
    case WM_SIZE:
        TCustomEdit::WndProc(m);
        placeField();
        return;
    default:
        TCustomEdit::WndProc(m);
    }
}

void TCustomMaskEdit::DefaultHandler(TMessage& m)
{
    switch (m.Msg) {
    case WM_KEYDOWN: {
        // The clipboard keys become the clipboard messages. The others go on to the field, unless
        // the key brings a character: that one reaches the field through WM_CHAR alone.
        const TShiftState shift = KeyDataToShiftState(m.LParam);
        const int vk = int(m.WParam);
        const bool ctrl = shift & ssCtrl, sh = shift & ssShift;
        UINT clip = 0;
        if ((ctrl && vk == 'X') || (sh && vk == VK_DELETE))
            clip = WM_CUT;
        else if ((ctrl && vk == 'C') || (ctrl && vk == VK_INSERT))
            clip = WM_COPY;
        else if ((ctrl && vk == 'V') || (sh && vk == VK_INSERT))
            clip = WM_PASTE;
        else if (ctrl && vk == 'Z')
            clip = WM_UNDO;
        if (clip) {
            // Sent as a message instead of calling the field directly, so that a descendant's
            // WndProc sees the clipboard command whether it came from a key or from the menu.
            Perform(clip, 0, 0);
            return;
        }
        TCustomEdit::DefaultHandler(m);
        return;
    }
    case WM_CHAR: {
        // Typed text reaches the field here, and only here.
        const QChar ch(char16_t(m.WParam));
        // Backspace arrives as character 8, which is not printable, so it is handled before the
        // test for typed text.
        if (ch == QChar(8)) {
            if (!ReadOnly())
                FLineEdit->backspace();
            return;
        }
        if (ch.isPrint()) {
            if (!ReadOnly())
                FLineEdit->insert(String(ch));
            return;
        }
        TCustomEdit::DefaultHandler(m);
        return;
    }
    case WM_CONTEXTMENU: {
        QMenu menu;
        const bool sel = FLineEdit->hasSelectedText();
        const bool ro = ReadOnly();
        // Each entry sends the same message as the matching key. An entry that cannot do anything
        // now is disabled: no selection, a read-only field, an empty clipboard or nothing to undo.
        auto add = [&](const QString& text, bool enabled, UINT msg) {
            QAction* a = menu.addAction(text);
            a->setEnabled(enabled);
            QObject::connect(a, &QAction::triggered, this, [this, msg] { Perform(msg, 0, 0); });
        };
        add(QStringLiteral("Undo"), !ro && FLineEdit->isUndoAvailable(), WM_UNDO);
        menu.addSeparator();
        add(QStringLiteral("Cut"), sel && !ro, WM_CUT);
        add(QStringLiteral("Copy"), sel, WM_COPY);
        add(QStringLiteral("Paste"), !ro && !QGuiApplication::clipboard()->text().isEmpty(), WM_PASTE);
        add(QStringLiteral("Delete"), sel && !ro, WM_CLEAR);
        menu.addSeparator();
        QAction* all = menu.addAction(QStringLiteral("Select All"));
        // Disabled when everything is selected already, and also for an empty field, where both
        // lengths are 0.
        all->setEnabled(FLineEdit->selectedText().size() < FLineEdit->text().size());
        QObject::connect(all, &QAction::triggered, this, [this] { SelectAll(); });
        // The call returns when the menu has closed, so the menu can be a local. The position in
        // LParam is in screen coordinates, as exec expects.
        menu.exec(QPoint(XFromLParam(m.LParam), YFromLParam(m.LParam)));
        return;
    }
    default:
        TCustomEdit::DefaultHandler(m);
    }
}

// ---- TCustomListBox ----

namespace {
// Items of a list box: every call is a message to the list box, as the class library's list-box
// strings send them to the list window.
class TListBoxStrings : public TStrings {
public:
    explicit TListBoxStrings(TCustomListBox* lb) : FListBox(lb) {}
    int Count() const override { return int(FListBox->Perform(LB_GETCOUNT, 0, 0)); }
    int Add(const String& S) override
    {
        // LParam carries a pointer to a String, not to a character buffer; WndProc reads it back
        // the same way. The string only has to live for the length of the call.
        const int i = int(FListBox->Perform(LB_ADDSTRING, 0, LPARAM(&S)));
        if (i < 0)
            Error(QStringLiteral("List box out of memory"), 0);
        return i;
    }
    int AddObject(const String& S, TObject* AObject) override
    {
        const int i = Add(S);
        PutObject(i, AObject);
        return i;
    }
    void Clear() override { FListBox->Perform(LB_RESETCONTENT, 0, 0); }
    void Delete(int Index) override { FListBox->Perform(LB_DELETESTRING, WPARAM(Index), 0); }
    void Insert(int Index, const String& S) override
    {
        if (FListBox->Perform(LB_INSERTSTRING, WPARAM(Index), LPARAM(&S)) < 0)
            Error(QStringLiteral("List index out of bounds (%d)"), Index);
    }
    int IndexOf(const String& S) const override
    {
        return int(FListBox->Perform(LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(&S)));
    }
protected:
    String Get(int Index) const override
    {
        String s;
        if (FListBox->Perform(LB_GETTEXT, WPARAM(Index), LPARAM(&s)) < 0)
            Error(QStringLiteral("List index out of bounds (%d)"), Index);
        return s;
    }
    // There is no message to change a text, so the item is deleted and inserted again. That loses
    // its object and, when it is the current item, the item index; both are saved before and
    // restored after. For another item the two steps cancel out: with index 5, replacing item 2
    // gives 4 and then 5 again.
    void Put(int Index, const String& S) override
    {
        // The item keeps its object and the list its selected item.
        const int keep = FListBox->ItemIndex();
        TObject* o = GetObject(Index);
        Delete(Index);
        Insert(Index, S);
        PutObject(Index, o);
        FListBox->SetItemIndex(keep);
    }
    TObject* GetObject(int Index) const override
    {
        const LRESULT d = FListBox->Perform(LB_GETITEMDATA, WPARAM(Index), 0);
        // An invalid index is answered with LB_ERR, which must not be taken for a pointer.
        return d == LB_ERR ? nullptr : reinterpret_cast<TObject*>(d);
    }
    void PutObject(int Index, TObject* AObject) override
    {
        FListBox->Perform(LB_SETITEMDATA, WPARAM(Index), LPARAM(AObject));
    }
    // WM_SETREDRAW takes 0 to stop painting and 1 to resume. WndProc counts the calls, so updates
    // may be nested, but each stop needs its resume.
    void SetUpdateState(bool Updating) override { FListBox->Perform(WM_SETREDRAW, Updating ? 0 : 1, 0); }
private:
    TCustomListBox* FListBox;
};

}  // namespace

TCustomListBox::TCustomListBox(TComponent* AOwner)
    : TWinControl(AOwner), FItems(new TListBoxStrings(this)), FCanvas(new TCanvas)
{
    FWidth = 121;
    FHeight = 97;
    SetTabStop(true);
    SetColor(clWindow);
    // Click comes from the release of a left press that went down on an item, from a navigation
    // or first-letter key that moves the caret and from Space's toggle; not from any release.
    FControlStyle = (FControlStyle & ~csClickEvents) | csOpaque | csDoubleClicks | csCaptureMouse;
}

TCustomListBox::~TCustomListBox()
{
    delete FItems;
    delete FCanvas;
}

// Asks for the scroll bar and the border styles. The border itself is measured and drawn in
// WM_NCCALCSIZE and WM_NCPAINT, which use the same distinction between the sunken and the flat
// look.
void TCustomListBox::CreateParams(TCreateParams& Params)
{
    TWinControl::CreateParams(Params);
    Params.Style |= WS_VSCROLL;
    if (FBorderStyle == bsSingle_) {
        if (Ctl3D())
            Params.ExStyle |= WS_EX_CLIENTEDGE;
        else
            Params.Style |= WS_BORDER;
    }
}

void TCustomListBox::CreateWnd()
{
    TWinControl::CreateWnd();
    // The entries live in this object and can be there before the window; updateScroll does
    // nothing without a handle, so the scroll bars are set up here.
    updateScroll();
}

TStrings* TCustomListBox::Items() const { return FItems; }
void TCustomListBox::SetItems(TStrings* v) { FItems->Assign(v); }

// With multiple selection this is the caret's item, selected or not; otherwise it is the selected
// item, or -1 when nothing is selected.
int TCustomListBox::ItemIndex() const
{
    auto* self = const_cast<TCustomListBox*>(this);
    return int(self->Perform(FMultiSelect ? LB_GETCARETINDEX : LB_GETCURSEL, 0, 0));
}

void TCustomListBox::SetItemIndex(int v)
{
    if (ItemIndex() == v)
        return;
    Perform(FMultiSelect ? LB_SETCARETINDEX : LB_SETCURSEL, WPARAM(v), 0);
}

void TCustomListBox::SetItemHeight(int v)
{
    if (v > 0)
        Perform(LB_SETITEMHEIGHT, 0, LPARAM(v));
}

int TCustomListBox::TopIndex() const { return int(const_cast<TCustomListBox*>(this)->Perform(LB_GETTOPINDEX, 0, 0)); }
void TCustomListBox::SetTopIndex(int v) { Perform(LB_SETTOPINDEX, WPARAM(v), 0); }

bool TCustomListBox::Selected(int i) const
{
    const LRESULT r = const_cast<TCustomListBox*>(this)->Perform(LB_GETSEL, WPARAM(i), 0);
    // An invalid index gives LB_ERR, which is negative, so only a positive answer counts as
    // selected.
    return r > 0;
}

void TCustomListBox::SetSelected(int i, bool v)
{
    if (FMultiSelect)
        Perform(LB_SETSEL, v ? 1 : 0, LPARAM(i));
    else
        Perform(LB_SETCURSEL, WPARAM(v ? i : -1), 0);
}

int TCustomListBox::SelCount() const
{
    return int(const_cast<TCustomListBox*>(this)->Perform(LB_GETSELCOUNT, 0, 0));
}

// Going back to single selection keeps only the caret's item selected, because the rest of the
// code expects at most one selected entry in that mode. Turning multiple selection on leaves the
// selection alone.
void TCustomListBox::SetMultiSelect(bool v)
{
    if (FMultiSelect == v)
        return;
    FMultiSelect = v;
    if (!v) {
        for (Entry& e : FList)
            e.Sel = false;
        if (FItemIndex >= 0)
            FList[FItemIndex].Sel = true;
    }
    changed();
}

void TCustomListBox::SetExtendedSelect(bool v) { FExtendedSelect = v; }

// Sorting inserts every entry again through insertString, which finds the place because FSorted is
// already set: "b", "a", "C" becomes "a", "b", "C". Object and selection travel with each entry.
// Turning sorting off leaves the items in their present order.
void TCustomListBox::SetSorted(bool v)
{
    if (FSorted == v)
        return;
    FSorted = v;
    if (!v)
        return;
    QList<Entry> old = FList;
    const String selected = FItemIndex >= 0 ? FList[FItemIndex].S : String();
    FList.clear();
    // Cleared before the insertions, which would otherwise shift the old index along. Afterwards
    // the caret is looked up again by its text and, with single selection, by its selected mark,
    // so that an equal text elsewhere is not taken for it.
    FItemIndex = -1;
    for (const Entry& e : old) {
        const int i = insertString(-1, e.S);
        FList[i].Data = e.Data;
        FList[i].Sel = e.Sel;
    }
    if (!selected.isNull())
        for (int i = 0; i < FList.size() && FItemIndex < 0; ++i)
            if (FList[i].S == selected && (FList[i].Sel || FMultiSelect))
                FItemIndex = i;
    changed();
}

// Negative counts mean 0, a single column that scrolls vertically. A width set by
// LB_SETCOLUMNWIDTH is dropped, so the columns share the client width again, and the view returns
// to the top because the old top item need not start a column in the new layout.
void TCustomListBox::SetColumns(int v)
{
    v = std::max(0, v);
    if (FColumns == v)
        return;
    FColumns = v;
    FColumnWidth = 0;
    FTopIndex = 0;
    changed();
}

void TCustomListBox::SetStyle(TListBoxStyle v)
{
    FStyle = v;
    Invalidate();
}

void TCustomListBox::SetBorderStyle(TBorderStyle v)
{
    if (FBorderStyle == v)
        return;
    FBorderStyle = v;
    // The border styles are chosen in CreateParams, so they take effect only on a new window.
    RecreateWnd();
}

void TCustomListBox::Clear() { FItems->Clear(); }

void TCustomListBox::ClearSelection()
{
    if (FMultiSelect)
        Perform(LB_SETSEL, 0, LPARAM(-1));
    else
        SetItemIndex(-1);
}

void TCustomListBox::SelectAll()
{
    if (FMultiSelect)
        Perform(LB_SETSEL, 1, LPARAM(-1));
}

// For a point without an item the caller chooses the answer: -1 with Existing, else Count(), which
// serves as the position after the last item.
int TCustomListBox::ItemAtPos(TPoint Pos, bool Existing) const
{
    const int i = itemFromPoint(Pos);
    if (i >= 0)
        return i;
    return Existing ? -1 : Count();
}

TRect TCustomListBox::ItemRect(int Index) const
{
    TRect r{};
    const_cast<TCustomListBox*>(this)->Perform(LB_GETITEMRECT, WPARAM(Index), LPARAM(&r));
    return r;
}

// ---- geometry ----

int TCustomListBox::rowsPerPage() const
{
    // Rows that show at least in part.
    const int h = ClientHeight();
    // Rounded up, for painting: a client height of 100 with items 16 high gives 7 rows, while
    // fullRowsPerPage gives 6. Scrolling and paging use the full rows, so an item brought into
    // view is not cut off.
    return std::max(1, (h + FItemHeight - 1) / FItemHeight);
}

int TCustomListBox::fullRowsPerPage() const { return std::max(1, ClientHeight() / FItemHeight); }

// A width set by message wins over an equal share of the client width. The result is at least 1
// for several columns, since itemFromPoint divides by it.
int TCustomListBox::columnWidth() const
{
    if (FColumns <= 0)
        return ClientWidth();
    return FColumnWidth > 0 ? FColumnWidth : std::max(1, ClientWidth() / FColumns);
}

int TCustomListBox::visibleColumns() const
{
    return FColumnWidth > 0 ? std::max(1, ClientWidth() / FColumnWidth) : FColumns;
}

// The largest top index that still fills the view. In one column 50 items with 6 full rows give
// 44. With 10 rows and 2 visible columns they make 5 columns, so the last page starts at column 3,
// item 30. It is 0 when everything fits.
int TCustomListBox::maxTopIndex() const
{
    const int n = FList.size();
    if (FColumns > 0) {
        // Whole columns: the last page starts at the column that leaves Columns columns shown.
        const int rows = fullRowsPerPage();
        const int cols = (n + rows - 1) / rows;
        return std::max(0, cols - visibleColumns()) * rows;
    }
    return std::max(0, n - fullRowsPerPage());
}

// Finds the item under a client point, or -1. With several columns items run down first: top item
// 10, 10 rows, columns 100 wide and items 16 high put the point (150, 35) in column 1, row 2, item
// 22. The strip below the last full row holds no item there, while a single column counts its
// partly visible row.
int TCustomListBox::itemFromPoint(TPoint p) const
{
    if (p.X < 0 || p.Y < 0 || p.X >= ClientWidth() || p.Y >= ClientHeight())
        return -1;
    int i;
    if (FColumns > 0) {
        const int rows = fullRowsPerPage();
        const int row = p.Y / FItemHeight;
        if (row >= rows)
            return -1;
        i = FTopIndex + (p.X / columnWidth()) * rows + row;
    } else {
        i = FTopIndex + p.Y / FItemHeight;
    }
    return i < FList.size() ? i : -1;
}

// Scrolls to an item, as far as the content allows, so callers may pass values out of range. With
// several columns the top must be the first item of a column: with 5 rows, 13 becomes 10. The
// geometry and LB_GETITEMRECT count on that.
void TCustomListBox::setTop(int v)
{
    v = std::clamp(v, 0, maxTopIndex());
    if (FColumns > 0)
        v -= v % fullRowsPerPage();
    if (v == FTopIndex)
        return;
    FTopIndex = v;
    updateScroll();
    Invalidate();
}

// One column scrolls vertically by items and horizontally by pixels; several columns scroll only
// horizontally, by whole columns. nMax is the last position, not a count: 50 items in columns of
// 10 give nMax 4, and with a page of 2 the bar ends at 3, the column maxTopIndex allows.
void TCustomListBox::updateScroll()
{
    if (!HandleAllocated())
        return;
    const int n = FList.size();
    SCROLLINFO v, h;
    if (FColumns > 0) {
        const int rows = fullRowsPerPage();
        h.nMax = std::max(0, (n + rows - 1) / rows - 1);
        h.nPage = UINT(visibleColumns());
        h.nPos = FTopIndex / rows;
    } else {
        v.nMax = std::max(0, n - 1);
        v.nPage = UINT(fullRowsPerPage());
        v.nPos = FTopIndex;
        h.nMax = std::max(0, FHorizontalExtent - 1);
        h.nPage = UINT(ClientWidth());
        h.nPos = FScrollX;
    }
    SetScrollInfo(Handle(), SB_VERT, v, false);
    SetScrollInfo(Handle(), SB_HORZ, h, false);
}

// To be called after anything that alters the entries or the layout. It pulls the top index back
// into range when items went away or the page grew, and it repaints unless WM_SETREDRAW has
// stopped painting; the scroll bars are kept up to date even then.
void TCustomListBox::changed()
{
    FTopIndex = std::clamp(FTopIndex, 0, maxTopIndex());
    updateScroll();
    if (FRedrawOff == 0)
        Invalidate();
}

void TCustomListBox::BoundsChanged()
{
    TWinControl::BoundsChanged();
    changed();
}

// Moves the caret and, when asked, scrolls just far enough to show it; an index out of range
// becomes -1. It does not touch the selection, which callers set themselves. With top 0 and 6 full
// rows, item 8 scrolls the top to 3, so it becomes the last full row.
void TCustomListBox::setCaret(int v, bool scrollIntoView)
{
    FItemIndex = v >= 0 && v < FList.size() ? v : -1;
    if (scrollIntoView && FItemIndex >= 0) {
        if (FColumns > 0) {
            const int rows = fullRowsPerPage();
            if (FItemIndex < FTopIndex)
                setTop(FItemIndex);
            else if (FItemIndex >= FTopIndex + rows * visibleColumns())
                setTop(FItemIndex - rows * (visibleColumns() - 1));
        } else if (FItemIndex < FTopIndex) {
            setTop(FItemIndex);
        } else if (FItemIndex >= FTopIndex + fullRowsPerPage()) {
            setTop(FItemIndex - fullRowsPerPage() + 1);
        }
    }
    Invalidate();
}

// Passing -1 matches no item and so clears the whole selection.
void TCustomListBox::selectOnly(int i)
{
    for (int k = 0; k < FList.size(); ++k)
        FList[k].Sel = k == i;
}

// The ends may come in either order and both belong to the range. With keepOthers the items
// outside keep their state, otherwise they are deselected.
void TCustomListBox::selectRange(int from, int to, bool keepOthers)
{
    if (from > to)
        std::swap(from, to);
    for (int k = 0; k < FList.size(); ++k) {
        const bool in = k >= from && k <= to;
        if (in || !keepOthers)
            FList[k].Sel = in;
    }
}

// Inserts an unselected entry and returns its index. A given position is used as it is, even in a
// sorted list; only -1 or a position past the end appends or, when sorted, looks for the place.
// Repainting is left to the caller, so several items can be added before one call of changed().
int TCustomListBox::insertString(int index, const String& s)
{
    if (index < 0 || index > FList.size()) {
        index = FList.size();
        if (FSorted) {
            // After equal items, as the platform's sorted list adds them.
            index = 0;
            while (index < FList.size() && FList[index].S.compare(s, Qt::CaseInsensitive) <= 0)
                ++index;
        }
    }
    FList.insert(index, Entry{s, 0, false});
    // The caret and the anchor stay with their items, which move down by one when the new entry
    // lands at or before them.
    if (FItemIndex >= index)
        ++FItemIndex;
    if (FAnchor >= index)
        ++FAnchor;
    return index;
}

int TCustomListBox::findString(int start, const String& s, bool exact) const
{
    const int n = FList.size();
    if (n == 0)
        return int(LB_ERR);
    // The search starts after Start and wraps around; -1 searches from the top.
    const int first = start < 0 || start >= n ? 0 : start + 1;
    for (int k = 0; k < n; ++k) {
        const int i = (first + k) % n;
        const String& t = FList[i].S;
        if (exact ? t.compare(s, Qt::CaseInsensitive) == 0 : t.startsWith(s, Qt::CaseInsensitive))
            return i;
    }
    return int(LB_ERR);
}

// Turns a scroll bar code into a new position for the layout in use. Positions may leave the range
// here, since setTop or the clamp at the end corrects them; unknown codes are ignored, and so is a
// vertical request with several columns.
void TCustomListBox::scrollRequest(UINT msg, int code, int pos)
{
    const bool vertical = msg == WM_VSCROLL;
    if (FColumns > 0 && !vertical) {
        const int rows = fullRowsPerPage();
        int col = FTopIndex / rows;
        switch (code) {
        case SB_LINELEFT: --col; break;
        case SB_LINERIGHT: ++col; break;
        case SB_PAGELEFT: col -= visibleColumns(); break;
        case SB_PAGERIGHT: col += visibleColumns(); break;
        case SB_THUMBPOSITION: case SB_THUMBTRACK: col = pos; break;
        case SB_LEFT: col = 0; break;
        // Large enough to reach the end, yet small enough that the multiplication by rows below
        // does not overflow; setTop brings it back to the last page.
        case SB_RIGHT: col = INT_MAX / (rows + 1); break;
        default: return;
        }
        setTop(std::max(0, col) * rows);
        return;
    }
    if (vertical && FColumns == 0) {
        int top = FTopIndex;
        // A page is one row less than fits, so the last row of the old page stays visible as the
        // first of the new one.
        const int page = std::max(1, fullRowsPerPage() - 1);
        switch (code) {
        case SB_LINEUP: --top; break;
        case SB_LINEDOWN: ++top; break;
        case SB_PAGEUP: top -= page; break;
        case SB_PAGEDOWN: top += page; break;
        case SB_THUMBPOSITION: case SB_THUMBTRACK: top = pos; break;
        case SB_TOP: top = 0; break;
        case SB_BOTTOM: top = FList.size(); break;
        default: return;
        }
        setTop(top);
        return;
    }
    if (!vertical) {
        // One column, sideways within the horizontal extent.
        const int maxX = std::max(0, FHorizontalExtent - ClientWidth());
        const int step = 8;
        int x = FScrollX;
        switch (code) {
        case SB_LINELEFT: x -= step; break;
        case SB_LINERIGHT: x += step; break;
        case SB_PAGELEFT: x -= ClientWidth(); break;
        case SB_PAGERIGHT: x += ClientWidth(); break;
        case SB_THUMBPOSITION: case SB_THUMBTRACK: x = pos; break;
        case SB_LEFT: x = 0; break;
        case SB_RIGHT: x = maxX; break;
        default: return;
        }
        x = std::clamp(x, 0, maxX);
        if (x != FScrollX) {
            FScrollX = x;
            updateScroll();
            Invalidate();
        }
    }
}

// ---- messages ----

namespace {
// The names LB_DIR adds for Attrs (DDL_*) and a pattern "folder/filter" ("*.*" is every name):
// files as they are, folders as "[name]" with ".." first where there is a parent. A file is
// read-only when the user may not write it and hidden when its name starts with a dot; this
// system has no system, archive or drive attributes. False when the folder cannot be read.
bool directoryNames(unsigned Attrs, const String& Pattern, QStringList& Names)
{
    const QFileInfo wanted(Pattern.isEmpty() ? QStringLiteral("*") : Pattern);
    String filter = wanted.fileName();
    if (filter == QLatin1String("*.*"))
        filter = QStringLiteral("*");
    const QDir dir(wanted.path());
    if (!dir.exists() || !dir.isReadable())
        return false;
    const bool exclusive = Attrs & DDL_EXCLUSIVE;
    const QFileInfoList entries = dir.entryInfoList(QStringList{filter},
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& e : entries) {
        const bool hidden = e.fileName() != QLatin1String("..") && e.fileName().startsWith(QLatin1Char('.'));
        if (hidden && !(Attrs & DDL_HIDDEN))
            continue;
        // Folders are settled here and do not pass through the file attributes below. At the root
        // there is no parent to offer, so ".." is left out.
        if (e.isDir()) {
            if (Attrs & DDL_DIRECTORY && !(e.fileName() == QLatin1String("..") && dir.isRoot()))
                Names << QLatin1Char('[') + e.fileName() + QLatin1Char(']');
            continue;
        }
        const bool readOnly = !e.isWritable();
        if (readOnly && !(Attrs & DDL_READONLY))
            continue;
        // With DDL_EXCLUSIVE a file must have one of the attributes asked for: DDL_READONLY
        // together with DDL_EXCLUSIVE lists only read-only files, while DDL_READONLY alone lists
        // them along with the ordinary ones.
        const bool named = (readOnly && (Attrs & DDL_READONLY)) || (hidden && (Attrs & DDL_HIDDEN));
        if (exclusive && !named)
            continue;
        Names << e.fileName();
    }
    return true;
}
}  // namespace

// The heart of the list box: the methods, the Items strings and other senders all change the
// entries through these messages, which need no window to work. Invalid indexes are answered with
// LB_ERR and change nothing, except in LB_SETCURSEL, where they clear the selection. Messages left
// over, and those that break out of the switch, go to the base.
void TCustomListBox::WndProc(TMessage& m)
{
    const int n = FList.size();
    // A function and not a value, because LParam points to a String only for some of the messages
    // and may be read only in those.
    const auto str = [&m]() -> const String& { return *reinterpret_cast<const String*>(m.LParam); };
    // WParam is unsigned; the cast gives back the -1 that callers pass.
    const int wi = int(std::intptr_t(m.WParam));
    switch (m.Msg) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
        // A position of -1 is allowed and takes the same way as LB_ADDSTRING, while other
        // positions must lie between 0 and the count.
        m.Result = (m.Msg == LB_INSERTSTRING && (wi < -1 || wi > n)) ? LB_ERR
                 : insertString(m.Msg == LB_ADDSTRING ? -1 : wi, str());
        if (m.Result >= 0)
            changed();
        return;
    case LB_DELETESTRING:
        if (wi < 0 || wi >= n) {
            m.Result = LB_ERR;
            return;
        }
        FList.removeAt(wi);
        // Deleting the caret's item leaves no caret, and no neighbour takes its place; an item
        // further down moves up by one, and the index with it. The anchor follows the same rule.
        if (FItemIndex == wi)
            FItemIndex = -1;
        else if (FItemIndex > wi)
            --FItemIndex;
        if (FAnchor >= wi)
            FAnchor = FAnchor == wi ? -1 : FAnchor - 1;
        // The answer is the number of items left; n still holds the count from before the removal.
        m.Result = FList.size();
        changed();
        return;
    case LB_RESETCONTENT:
        FList.clear();
        FItemIndex = FAnchor = -1;
        FTopIndex = FScrollX = 0;
        changed();
        return;
    case LB_GETCOUNT:
        m.Result = n;
        return;
    case LB_GETTEXT:
        if (wi < 0 || wi >= n) {
            m.Result = LB_ERR;
            return;
        }
        *reinterpret_cast<String*>(m.LParam) = FList[wi].S;
        m.Result = FList[wi].S.size();
        return;
    case LB_GETTEXTLEN:
        m.Result = wi >= 0 && wi < n ? LRESULT(FList[wi].S.size()) : LB_ERR;
        return;
    case LB_GETITEMDATA:
        m.Result = wi >= 0 && wi < n ? LRESULT(FList[wi].Data) : LB_ERR;
        return;
    case LB_SETITEMDATA:
        if (wi < 0 || wi >= n) {
            m.Result = LB_ERR;
            return;
        }
        FList[wi].Data = std::uintptr_t(m.LParam);
        m.Result = 0;
        return;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
        m.Result = findString(wi, str(), m.Msg == LB_FINDSTRINGEXACT);
        return;
    case LB_SELECTSTRING: {
        if (FMultiSelect) {
            m.Result = LB_ERR;
            return;
        }
        const int i = findString(wi, str(), false);
        if (i >= 0) {
            selectOnly(i);
            setCaret(i);
        }
        m.Result = i;
        return;
    }
    case LB_SETCURSEL: {
        int wi_ = wi;
        // Single selection only; -1 clears it (and answers LB_ERR, as the platform does).
        if (FMultiSelect) {
            m.Result = LB_ERR;
            return;
        }
        // An index outside the items clears the selection as -1 does.
        if (wi < 0 || wi >= n)
            wi_ = -1;
        selectOnly(wi_);
        setCaret(wi_);
        FAnchor = wi_;
        m.Result = wi_ < 0 ? LB_ERR : wi_;
        return;
    }
    case LB_GETCURSEL:
        if (FMultiSelect)
            m.Result = FItemIndex;
        else
            m.Result = FItemIndex >= 0 && FList[FItemIndex].Sel ? FItemIndex : LB_ERR;
        return;
    case LB_SETSEL: {
        // LParam the item, -1 for all (multi-selection only).
        if (!FMultiSelect) {
            m.Result = LB_ERR;
            return;
        }
        const int i = int(m.LParam);
        if (i < -1 || i >= n) {
            m.Result = LB_ERR;
            return;
        }
        for (int k = 0; k < n; ++k)
            if (i < 0 || k == i)
                FList[k].Sel = m.WParam != 0;
        // Selecting a single item also moves the caret to it, without scrolling. Deselecting, or
        // addressing all items, leaves the caret where it is.
        if (i >= 0 && m.WParam)
            FItemIndex = i;
        Invalidate();
        m.Result = 0;
        return;
    }
    case LB_GETSEL:
        m.Result = wi >= 0 && wi < n ? LRESULT(FList[wi].Sel ? 1 : 0) : LB_ERR;
        return;
    case LB_GETSELCOUNT: {
        if (!FMultiSelect) {
            m.Result = LB_ERR;
            return;
        }
        int c = 0;
        for (const Entry& e : FList)
            c += e.Sel;
        m.Result = c;
        return;
    }
    case LB_GETSELITEMS: {
        // WParam the room in the int array LParam points to.
        if (!FMultiSelect) {
            m.Result = LB_ERR;
            return;
        }
        auto* out = reinterpret_cast<int*>(m.LParam);
        int c = 0;
        for (int k = 0; k < n && c < wi; ++k)
            if (FList[k].Sel)
                out[c++] = k;
        m.Result = c;
        return;
    }
    case LB_SELITEMRANGE:
    case LB_SELITEMRANGEEX: {
        if (!FMultiSelect) {
            m.Result = LB_ERR;
            return;
        }
        // The two messages pack their arguments differently. LB_SELITEMRANGE has the ends in the
        // low and high words of LParam and the new state in WParam. LB_SELITEMRANGEEX has one end
        // in each parameter, and their order is the state: 2 to 5 selects these items, 5 to 2
        // deselects them. So the state must be worked out before the ends are swapped.
        int from = m.Msg == LB_SELITEMRANGE ? int(m.LParam & 0xFFFF) : wi;
        int to = m.Msg == LB_SELITEMRANGE ? int((m.LParam >> 16) & 0xFFFF) : int(m.LParam);
        const bool on = m.Msg == LB_SELITEMRANGE ? m.WParam != 0 : from <= to;
        if (from > to)
            std::swap(from, to);
        for (int k = std::max(0, from); k <= std::min(n - 1, to); ++k)
            FList[k].Sel = on;
        Invalidate();
        m.Result = 0;
        return;
    }
    case LB_GETTOPINDEX:
        m.Result = FTopIndex;
        return;
    case LB_SETTOPINDEX:
        // The max lets index 0 through for an empty list.
        if (wi < 0 || wi >= std::max(1, n)) {
            m.Result = LB_ERR;
            return;
        }
        setTop(wi);
        m.Result = 0;
        return;
    case LB_GETCARETINDEX:
        m.Result = FItemIndex;
        return;
    case LB_SETCARETINDEX:
        if (wi < -1 || wi >= n) {
            m.Result = LB_ERR;
            return;
        }
        setCaret(wi);
        m.Result = 0;
        return;
    case LB_GETANCHORINDEX:
        m.Result = FAnchor;
        return;
    case LB_SETANCHORINDEX:
        if (wi < -1 || wi >= n) {
            m.Result = LB_ERR;
            return;
        }
        FAnchor = wi;
        m.Result = 0;
        return;
    case LB_GETITEMHEIGHT:
        m.Result = FItemHeight;
        return;
    case LB_SETITEMHEIGHT: {
        const int h = int(m.LParam & 0xFFFF);
        // The height must stay at 1 or more, because the row calculations divide by it.
        if (h < 1 || h > 255) {
            m.Result = LB_ERR;
            return;
        }
        FItemHeight = h;
        changed();
        m.Result = 0;
        return;
    }
    case LB_GETITEMRECT: {
        auto* r = reinterpret_cast<TRect*>(m.LParam);
        if (wi < 0 || wi >= std::max(1, n) || !r) {
            m.Result = LB_ERR;
            return;
        }
        if (FColumns > 0) {
            const int rows = fullRowsPerPage();
            // Items before the top lie in columns with negative numbers, where plain integer
            // division would round the wrong way. With 10 rows and top 20, item 7 gives -((20 - 7
            // + 9) / 10), that is -2, two columns to the left; (7 - 20) / 10 would give -1.
            const int col = (wi - FTopIndex) >= 0 ? (wi - FTopIndex) / rows : -((FTopIndex - wi + rows - 1) / rows);
            const int row = ((wi % rows) + rows) % rows;
            const int cw = columnWidth();
            *r = Rect(col * cw, row * FItemHeight, col * cw + cw, row * FItemHeight + FItemHeight);
        } else {
            // The rectangle covers the full horizontal extent and is shifted by the sideways
            // scroll, so it may reach beyond the client area on both sides. Items scrolled out of
            // view get a rectangle above or below it.
            const int y = (wi - FTopIndex) * FItemHeight;
            *r = Rect(-FScrollX, y, std::max(ClientWidth(), FHorizontalExtent) - FScrollX, y + FItemHeight);
        }
        m.Result = 0;
        return;
    }
    case LB_ITEMFROMPOINT: {
        // Low word the nearest item, high word 1 when the point lies outside the client area.
        const TPoint p = Point(XFromLParam(m.LParam), YFromLParam(m.LParam));
        const int i = itemFromPoint(p);
        const int near = i >= 0 ? i : std::clamp(FTopIndex + p.Y / FItemHeight, 0, std::max(0, n - 1));
        m.Result = MakeLParam(near, i < 0 ? 1 : 0);
        return;
    }
    case LB_GETHORIZONTALEXTENT:
        m.Result = FHorizontalExtent;
        return;
    case LB_SETCOLUMNWIDTH:
        // A width of 0 returns to columns that share the client width.
        FColumnWidth = std::max(0, wi);
        changed();
        return;
    case LB_ADDFILE:
        m.Result = insertString(-1, str());
        if (m.Result >= 0)
            changed();
        return;
    case LB_DIR: {
        QStringList names;
        // The answer is the index of the last name added. It stays LB_ERR when the folder cannot
        // be read or no name fits; the items already in the list are kept in any case.
        m.Result = LB_ERR;
        if (!directoryNames(unsigned(m.WParam), str(), names))
            return;
        for (const String& name : names)
            m.Result = insertString(-1, name);
        changed();
        return;
    }
    case LB_SETHORIZONTALEXTENT:
        FHorizontalExtent = std::max(0, wi);
        // A smaller extent can leave the view scrolled too far to the right, so the offset is
        // brought back into range.
        FScrollX = std::clamp(FScrollX, 0, std::max(0, FHorizontalExtent - ClientWidth()));
        changed();
        return;
    case WM_SETREDRAW:
        if (m.WParam) {
            // Painting resumes only when every stop has been matched, and then one call of
            // changed() shows all that happened in between. Surplus resumes stop at 0 and so do no
            // harm to a later stop.
            FRedrawOff = std::max(0, FRedrawOff - 1);
            if (FRedrawOff == 0)
                changed();
        } else {
            ++FRedrawOff;
        }
        return;
    case WM_VSCROLL:
    case WM_HSCROLL:
        scrollRequest(m.Msg, m.WParamLo(), m.WParamHi());
        m.Result = 0;
        return;
    case WM_MOUSEWHEEL: {
        // The high word is unsigned; the cast restores the sign, turning 65416 into -120.
        const int delta = int(std::int16_t(m.WParamHi()));
        // One column scrolls three lines a notch (a line for every 40), several columns one column
        // a notch.
        const int steps = WheelSteps(FWheelDelta, delta, FColumns > 0 ? 120 : 40);
        if (steps && FColumns == 0)
            setTop(FTopIndex + steps);
        for (int i = 0; FColumns > 0 && i < std::abs(steps); ++i)
            scrollRequest(WM_HSCROLL, steps < 0 ? SB_LINELEFT : SB_LINERIGHT, 0);
        m.Result = 1;
        return;
    }
    case WM_GETDLGCODE:
        m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
        return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        TWinControl::WndProc(m);
        // The focus rectangle is painted only while the list has the focus, so both gaining and
        // losing it need a repaint.
        Invalidate();
        return;
    case CM_CTL3DCHANGED:
        // The border changes between the sunken edge and the flat frame.
        TWinControl::WndProc(m);
        if (FBorderStyle == bsSingle_)
            RecreateWnd();
        return;
    case WM_NCCALCSIZE:
        if (m.WParam && FBorderStyle == bsSingle_) {
            auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(m.LParam);
            // The border takes 2 pixels on each side when sunken and 1 when flat, as wide as the
            // frames WM_NCPAINT draws. The two cases must be changed together, or the frame and
            // the client area would overlap or leave a gap.
            const int b = Ctl3D() ? 2 : 1;
            p->rgrc[0].Left += b;
            p->rgrc[0].Top += b;
            p->rgrc[0].Right -= b;
            p->rgrc[0].Bottom -= b;
            return;
        }
        break;
    case WM_NCPAINT:
        if (FBorderStyle == bsSingle_ && HandleAllocated() && !Ctl3D()) {
            // The flat frame.
            HDC dc = GetWindowDC(Handle());
            TCanvas c;
            c.SetHandle(dc);
            c.Brush()->SetColor(clWindowFrame);
            c.FrameRect(Rect(0, 0, Width(), Height()));
            // The canvas gives up the device context before it is released.
            c.SetHandle(nullptr);
            ReleaseDC(Handle(), dc);
            return;
        }
        if (FBorderStyle == bsSingle_ && HandleAllocated()) {
            // The sunken client edge.
            HDC dc = GetWindowDC(Handle());
            TCanvas c;
            c.SetHandle(dc);
            const int w = Width(), h = Height();
            // Two rings of one pixel each, dark at the top and left, light at the bottom and
            // right. A line leaves out its end point, which is why the bottom line runs to -1 to
            // cover pixel 0.
            c.Pen()->SetColor(clBtnShadow);
            c.MoveTo(0, h - 1); c.LineTo(0, 0); c.LineTo(w - 1, 0);
            c.Pen()->SetColor(clBtnHighlight);
            c.MoveTo(w - 1, 0); c.LineTo(w - 1, h - 1); c.LineTo(-1, h - 1);
            c.Pen()->SetColor(cl3DDkShadow);
            c.MoveTo(1, h - 2); c.LineTo(1, 1); c.LineTo(w - 2, 1);
            c.Pen()->SetColor(clBtnFace);
            c.MoveTo(w - 2, 1); c.LineTo(w - 2, h - 2); c.LineTo(0, h - 2);
            c.SetHandle(nullptr);
            ReleaseDC(Handle(), dc);
            return;
        }
        break;
    // Paints one item on the device context that came with the message. The brush and the font
    // colours are prepared for the state before DrawItem runs, so an OnDrawItem handler finds the
    // selection colours already set.
    case CN_DRAWITEM: {
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(m.LParam);
        const TOwnerDrawState state = dis->itemState & 0xFFFF;
        FCanvas->SetHandle(dis->hDC);
        FCanvas->SetFont(Font());
        FCanvas->Brush()->Assign(Brush());
        FCanvas->Brush()->SetColor(Color());
        FCanvas->Brush()->SetStyle(bsSolid);
        const int index = int(dis->itemID);
        if (index >= 0 && (state & odSelected)) {
            FCanvas->Brush()->SetColor(clHighlight);
            FCanvas->Font()->SetColor(clHighlightText);
        }
        if (index >= 0)
            DrawItem(index, dis->rcItem, state);
        else
            FCanvas->FillRect(dis->rcItem);
        // Drawn after the item, so it stays visible on top of what an owner-draw handler painted.
        if (state & odFocused)
            FCanvas->DrawFocusRect(dis->rcItem);
        // The device context belongs to the sender and is valid only for this message.
        FCanvas->SetHandle(nullptr);
        m.Result = 1;
        return;
    }
    default:
        break;
    }
    TWinControl::WndProc(m);
}

void TCustomListBox::DrawItem(int Index, TRect Rect, TOwnerDrawState State)
{
    if (FStyle == lbOwnerDrawFixed && OnDrawItem) {
        OnDrawItem(this, Index, Rect, State);
        return;
    }
    FCanvas->FillRect(Rect);
    if (Index < Count()) {
        TRect r = Rect;
        r.Left += 2;
        // The background has just been filled; a clear brush keeps the text from filling it again.
        // The next CN_DRAWITEM makes the brush solid once more.
        FCanvas->Brush()->SetStyle(bsClear);
        DrawText(FCanvas->Handle(), FList[Index].S, r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
}

// Fills the background and then sends itself one CN_DRAWITEM for each visible item, so that
// default and owner drawing, and a descendant's WndProc, take the same way.
void TCustomListBox::PaintWindow(HDC DC)
{
    if (!DC || !DC->Painter || ClientWidth() <= 0 || ClientHeight() <= 0)
        return;
    const TRect client = ClientRect();
    DC->Painter->fillRect(QRect(0, 0, client.Right, client.Bottom), ToQColor(Color()));
    const int n = FList.size();
    // One column more than fits in full, because a cut-off one may show at the right edge; in a
    // single column the partly visible row is counted by rowsPerPage.
    const int shown = FColumns > 0 ? fullRowsPerPage() * (visibleColumns() + 1) : rowsPerPage();
    const bool focused = Focused();
    for (int i = FTopIndex; i < std::min(n, FTopIndex + shown); ++i) {
        DRAWITEMSTRUCT dis;
        dis.itemID = UINT(i);
        dis.hwndItem = Handle();
        dis.hDC = DC;
        dis.rcItem = ItemRect(i);
        dis.itemData = FList[i].Data;
        if (FList[i].Sel)
            dis.itemState |= ODS_SELECTED;
        if (i == FItemIndex && focused)
            dis.itemState |= ODS_FOCUS;
        // Each item is clipped to its own rectangle, so a handler that draws too far cannot spoil
        // its neighbours. The saved state is restored before the next item narrows the clip again.
        SaveDC(DC);
        IntersectClipRect(DC, dis.rcItem.Left, dis.rcItem.Top, dis.rcItem.Right, dis.rcItem.Bottom);
        Perform(CN_DRAWITEM, 0, LPARAM(&dis));
        RestoreDC(DC, -1);
    }
}

// ---- mouse and keys ----

void TCustomListBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (Button == mbLeft) {
        if (CanFocus() && !Focused())
            SetFocus();
        const int i = itemFromPoint(Point(X, Y));
        FTracking = i >= 0;
        if (i >= 0) {
            if (!FMultiSelect) {
                selectOnly(i);
            } else if (FExtendedSelect && (Shift & ssShift) && FAnchor >= 0) {
                // Shift extends from the anchor, which stays put so that further Shift clicks
                // start from the same item; with Ctrl as well, the items outside the range keep
                // their state.
                selectRange(FAnchor, i, Shift & ssCtrl);
            } else if (FExtendedSelect && !(Shift & ssCtrl)) {
                selectOnly(i);
                FAnchor = i;
            } else {
                // Reached by a Ctrl click in extended selection and by any click in plain multiple
                // selection: it toggles this one item and leaves the others alone.
                FList[i].Sel = !FList[i].Sel;
                FAnchor = i;
            }
            if (!FMultiSelect)
                FAnchor = i;
            setCaret(i);
        }
    }
    TWinControl::MouseDown(Button, Shift, X, Y);
}

void TCustomListBox::MouseMove(TShiftState Shift, int X, int Y)
{
    if (FTracking && (Shift & ssLeft)) {
        // Dragging over the items moves the selection (extends it from the anchor).
        const int i = itemFromPoint(Point(X, std::clamp(Y, 0, std::max(0, ClientHeight() - 1))));
        if (i >= 0 && i != FItemIndex) {
            if (!FMultiSelect)
                selectOnly(i);
            else if (FExtendedSelect && FAnchor >= 0)
                selectRange(FAnchor, i, Shift & ssCtrl);
            setCaret(i);
        }
    }
    TWinControl::MouseMove(Shift, X, Y);
}

// Ends the drag and runs Click if the press had hit an item, wherever the button is released.
void TCustomListBox::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    const bool click = Button == mbLeft && FTracking;
    if (Button == mbLeft)
        FTracking = false;
    // A Click handler may delete the list box, so the guard is asked before the object is touched
    // again.
    QPointer<TCustomListBox> self(this);
    if (click)
        Click();
    if (self)
        TWinControl::MouseUp(Button, Shift, X, Y);
}

// Moves the caret for a key and selects as the mode demands. Single selection follows the caret.
// Extended selection follows it too, stretches from the anchor with Shift, and stays unchanged
// with Ctrl. Plain multiple selection moves only the caret. The target may be out of range, and
// Click runs in every mode unless the list is empty.
void TCustomListBox::moveCaretByKey(int target, TShiftState Shift)
{
    const int n = FList.size();
    if (n == 0)
        return;
    target = std::clamp(target, 0, n - 1);
    if (!FMultiSelect) {
        selectOnly(target);
        FAnchor = target;
    } else if (FExtendedSelect) {
        if (Shift & ssShift) {
            // Without an anchor the range starts at the caret, or at the first item when there is
            // no caret either.
            if (FAnchor < 0)
                FAnchor = std::max(0, FItemIndex);
            selectRange(FAnchor, target, false);
        } else if (!(Shift & ssCtrl)) {
            selectOnly(target);
            FAnchor = target;
        }
    }
    setCaret(target);
    Click();
}

// The base runs the user's key handler first; a handler that sets Key to 0 has used up the key.
// With no current item the arrow keys go to the first one. Targets may leave the range, since
// moveCaretByKey clamps them.
void TCustomListBox::KeyDown(int& Key, TShiftState Shift)
{
    TWinControl::KeyDown(Key, Shift);
    const int n = FList.size();
    if (Key == 0 || n == 0)
        return;
    const int cur = FItemIndex;
    const int rows = fullRowsPerPage();
    int target = -2;
    switch (Key) {
    case VK_UP: target = cur < 0 ? 0 : cur - 1; break;
    case VK_DOWN: target = cur < 0 ? 0 : cur + 1; break;
    case VK_LEFT: target = cur < 0 ? 0 : FColumns > 0 ? cur - rows : cur - 1; break;
    case VK_RIGHT: target = cur < 0 ? 0 : FColumns > 0 ? cur + rows : cur + 1; break;
    // A page is the visible columns' worth of items, or one row less than fits in a single column:
    // with 6 full rows the caret moves by 5. The max keeps the key working when only one row fits.
    case VK_PRIOR: target = cur - std::max(1, FColumns > 0 ? rows * visibleColumns() : rows - 1); break;
    case VK_NEXT: target = std::max(0, cur) + std::max(1, FColumns > 0 ? rows * visibleColumns() : rows - 1); break;
    case VK_HOME: target = 0; break;
    case VK_END: target = n - 1; break;
    case VK_SPACE:
        // Multi-selection without extension: the space bar toggles the caret's item.
        if (FMultiSelect && cur >= 0 && !(FExtendedSelect && !(Shift & ssCtrl))) {
            // Extended selection gets here only with Ctrl held, where the caret can stand on an
            // item without selecting it.
            FList[cur].Sel = !FList[cur].Sel;
            FAnchor = cur;
            Invalidate();
            Click();
        }
        return;
    default: return;
    }
    if (target != cur || !FMultiSelect)
        moveCaretByKey(target, Shift);
}

void TCustomListBox::KeyPress(QChar& Key)
{
    // The base may clear the character, in which case it is not searched for. Space is left out as
    // well, since KeyDown uses it to toggle.
    TWinControl::KeyPress(Key);
    if (Key.isNull() || !Key.isPrint() || Key == QLatin1Char(' '))
        return;
    // The next item that starts with the typed character.
    const int i = findString(FItemIndex, String(Key), false);
    // The search starts after the caret, so typing the same letter again walks through the items
    // that begin with it and wraps around. When the caret's item is the only match nothing moves
    // and no Click runs.
    if (i >= 0 && i != FItemIndex)
        moveCaretByKey(i, 0);
}

// ---- TCustomComboBox ----

TCustomComboBox::TCustomComboBox(TComponent* AOwner) : TWinControl(AOwner), FItems(new TStringList)
{
    FWidth = 145;
    FHeight = 21;
    SetTabStop(true);
    SetColor(clWindow);
    // Qt's combo box and its popup list handle the mouse themselves: the control makes no Click
    // or DblClick of its own and takes no capture. The box's `activated` signal (an item chosen)
    // runs Select (OnSelect, else Click) and Change; `editTextChanged` runs Change.
    FControlStyle &= ~(csClickEvents | csDoubleClicks | csCaptureMouse);
    // Any change to the strings, whoever makes it, is copied to the Qt box, so the list here is
    // the master and the box holds a copy.
    FItems->OnChange = [this](TObject*) { syncItems(); };
}

TCustomComboBox::~TCustomComboBox()
{
    // Cut off first, so that a change event raised while the strings are destroyed cannot reach
    // the box of a control that is itself going away.
    FItems->OnChange = nullptr;
    delete FItems;
}

QWidget* TCustomComboBox::CreateHandleWidget(QWidget* parentWidget)
{
    auto* c = new QComboBox(parentWidget);
    c->setEditable(FStyle == csDropDown || FStyle == csSimple);
    c->setMaxVisibleItems(FDropDownCount);
    // Qt would otherwise add a typed text to its list on Enter, and the box would no longer match
    // FItems.
    c->setInsertPolicy(QComboBox::NoInsert);
    QObject::connect(c, &QComboBox::activated, this, [this] { if (!FSyncing) { Select(); Change(); } });
    QObject::connect(c, &QComboBox::editTextChanged, this, [this] { if (!FSyncing) Change(); });
    return c;
}

QComboBox* TCustomComboBox::Combo() const { return static_cast<QComboBox*>(const_cast<TCustomComboBox*>(this)->Handle()); }

// Rebuilds the box's items from FItems. FSyncing silences the signals this causes, so filling the
// list does not look like a user's choice or typing, and it also stops a nested call.
void TCustomComboBox::syncItems()
{
    if (FSyncing)
        return;
    FSyncing = true;
    QComboBox* c = Combo();
    // Clearing the box loses the typed text and the index, so both are saved. The index is kept by
    // position, not by text: index 3 stays 3 while there are at least 4 items and becomes -1
    // otherwise.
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

// Setting the index from code runs neither OnSelect nor OnChange, because the signals are ignored
// meanwhile. An index out of range clears the choice.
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
    // Stored first, because Combo() may have to make the box, which reads FStyle.
    FStyle = v;
    Combo()->setEditable(v == csDropDown || v == csSimple);
}

bool TCustomComboBox::DroppedDown() const { return Combo()->view()->isVisible(); }

void TCustomComboBox::SetDroppedDown(bool v)
{
    if (v) {
        // The handler runs before the list opens, so it can still fill or change the items.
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

// Called when the user has chosen an item. OnSelect takes the place of Click, so with a handler
// there the control's Click does not run for a choice.
void TCustomComboBox::Select()
{
    if (OnSelect)
        OnSelect(this);
    else
        Click();
}
