#pragma once
// Labels, buttons, check boxes, edits, list box and combo box. The windowed ones use Qt's own
// controls as their window; labels are windowless and drawn by their parent.
#include "platform/gui/Controls.h"
#include "platform/rtl/Strings.h"

class QListWidget;
class QComboBox;
class QLineEdit;

class TCustomLabel : public TGraphicControl {
    Q_OBJECT
public:
    explicit TCustomLabel(TComponent* AOwner = nullptr);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v) { FAutoSize = v; AdjustBounds(); }
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment v) { FAlignment = v; Invalidate(); }
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout v) { FLayout = v; Invalidate(); }
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool v) { FWordWrap = v; AdjustBounds(); Invalidate(); }
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool v) { FTransparent = v; Invalidate(); }
    bool ShowAccelChar() const { return FShowAccelChar; }
    void SetShowAccelChar(bool v) { FShowAccelChar = v; AdjustBounds(); Invalidate(); }
    TWinControl* FocusControl() const { return FFocusControl; }
    void SetFocusControl(TWinControl* v) { FFocusControl = v; }
    void WndProc(TMessage& Message) override;
    void Loaded() override;
protected:
    // Draws (or with DT_CALCRECT measures) the caption; skinned labels replace it.
    virtual void DoDrawText(TRect& Rect, Cardinal Flags);
    virtual String GetLabelText() const { return Caption(); }
    virtual void AdjustBounds();
    void Paint() override;
    void TextChanged() override { AdjustBounds(); Invalidate(); }
    void FontChanged() override;
private:
    bool FAutoSize = true, FWordWrap = false, FTransparent = false, FShowAccelChar = true;
    TAlignment FAlignment = taLeftJustify;
    TTextLayout FLayout = tlTop;
    QPointer<TWinControl> FFocusControl;
};

class TLabel : public TCustomLabel {
    Q_OBJECT
public:
    explicit TLabel(TComponent* AOwner = nullptr) : TCustomLabel(AOwner) {}
};

class TButtonControl : public TWinControl {
    Q_OBJECT
public:
    explicit TButtonControl(TComponent* AOwner = nullptr) : TWinControl(AOwner) {}
protected:
    bool NativePaint() const override { return true; }
    void TextChanged() override;
};

class TButton : public TButtonControl {
    Q_OBJECT
public:
    explicit TButton(TComponent* AOwner = nullptr);
    bool Default() const { return FDefault; }
    void SetDefault(bool v);
    bool Cancel() const { return FCancel; }
    void SetCancel(bool v) { FCancel = v; }
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult v) { FModalResult = v; }
    void Click() override;
    void WndProc(TMessage& Message) override;
protected:
    QWidget* CreateHandleWidget(QWidget* parentWidget) override;
private:
    bool FDefault = false, FCancel = false;
    TModalResult FModalResult = mrNone;
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TCheckBox : public TButtonControl {
    Q_OBJECT
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
public:
    explicit TCheckBox(TComponent* AOwner = nullptr);
    bool Checked() const { return FState == cbChecked; }
    void SetChecked(bool v) { SetState(v ? cbChecked : cbUnchecked); }
    TCheckBoxState State() const { return FState; }
    void SetState(TCheckBoxState v);
    bool AllowGrayed() const { return FAllowGrayed; }
    void SetAllowGrayed(bool v) { FAllowGrayed = v; }
protected:
    QWidget* CreateHandleWidget(QWidget* parentWidget) override;
private:
    TCheckBoxState FState = cbUnchecked;
    bool FAllowGrayed = false;
    bool FSyncing = false;
};

class TRadioButton : public TButtonControl {
    Q_OBJECT
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
public:
    explicit TRadioButton(TComponent* AOwner = nullptr);
    bool Checked() const { return FChecked; }
    void SetChecked(bool v);
protected:
    QWidget* CreateHandleWidget(QWidget* parentWidget) override;
private:
    bool FChecked = false;
    bool FSyncing = false;
};

class TCustomEdit : public TWinControl {
    Q_OBJECT
public:
    explicit TCustomEdit(TComponent* AOwner = nullptr);
    String Text() const;
    void SetText(const String& v);
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int v);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v);
    QChar PasswordChar() const { return FPasswordChar; }
    void SetPasswordChar(QChar v);
    int SelStart() const;
    void SetSelStart(int v);
    int SelLength() const;
    void SetSelLength(int v);
    String SelText() const;
    void SelectAll();
    void Clear() { SetText(String()); }
    TNotifyEvent OnChange;
protected:
    QWidget* CreateHandleWidget(QWidget* parentWidget) override;
    bool NativePaint() const override { return true; }
    virtual void Change();
    QLineEdit* LineEdit() const;
private:
    int FMaxLength = 0;
    bool FReadOnly = false;
    QChar FPasswordChar;
    String FPendingText;
};

class TEdit : public TCustomEdit {
    Q_OBJECT
    Q_CLASSINFO("PropType:Text", "TCaption")
    Q_PROPERTY(QString Text READ Text WRITE SetText)
public:
    explicit TEdit(TComponent* AOwner = nullptr) : TCustomEdit(AOwner) {}
};

class TCustomListBox : public TWinControl {
    Q_OBJECT
    Q_PROPERTY(TStrings* Items READ Items WRITE SetItems)
public:
    explicit TCustomListBox(TComponent* AOwner = nullptr);
    ~TCustomListBox() override;
    TStrings* Items() const;
    void SetItems(TStrings* v);
    int ItemIndex() const;
    void SetItemIndex(int v);
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int v);
    int TopIndex() const;
    void SetTopIndex(int v);
    int Count() const;
    bool Selected(int i) const;
    void SetSelected(int i, bool v);
    bool MultiSelect() const { return FMultiSelect; }
    void SetMultiSelect(bool v);
    // The item under a client point; with Existing, -1 below the last item.
    int ItemAtPos(TPoint Pos, bool Existing) const;
    TRect ItemRect(int Index) const;
    void Clear();
protected:
    QWidget* CreateHandleWidget(QWidget* parentWidget) override;
    bool NativePaint() const override { return true; }
    void CreateWnd() override;
    QListWidget* ListWidget() const;
private:
    void syncItems();
    TStringList* FItems;
    int FItemHeight = 16;
    bool FMultiSelect = false;
    int FPendingIndex = -1;
    bool FSyncing = false;
};

class TListBox : public TCustomListBox {
    Q_OBJECT
public:
    explicit TListBox(TComponent* AOwner = nullptr) : TCustomListBox(AOwner) {}
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

class TCustomComboBox : public TWinControl {
    Q_OBJECT
    Q_PROPERTY(TStrings* Items READ Items WRITE SetItems)
public:
    explicit TCustomComboBox(TComponent* AOwner = nullptr);
    ~TCustomComboBox() override;
    TStrings* Items() const;
    void SetItems(TStrings* v);
    int ItemIndex() const;
    void SetItemIndex(int v);
    String Text() const;
    void SetText(const String& v);
    TComboBoxStyle Style() const { return FStyle; }
    void SetStyle(TComboBoxStyle v);
    int DropDownCount() const { return FDropDownCount; }
    void SetDropDownCount(int v) { FDropDownCount = v; }
    bool DroppedDown() const;
    void SetDroppedDown(bool v);
    TNotifyEvent OnChange;
    TNotifyEvent OnSelect;
    TNotifyEvent OnDropDown;
protected:
    QWidget* CreateHandleWidget(QWidget* parentWidget) override;
    bool NativePaint() const override { return true; }
    QComboBox* Combo() const;
    virtual void Change();
    virtual void Select();
private:
    void syncItems();
    TStringList* FItems;
    TComboBoxStyle FStyle = csDropDown;
    int FDropDownCount = 8;
    bool FSyncing = false;
};

class TComboBox : public TCustomComboBox {
    Q_OBJECT
public:
    explicit TComboBox(TComponent* AOwner = nullptr) : TCustomComboBox(AOwner) {}
};
