#pragma once
// Skinned list box and combo box: a skinned frame around an inner list of the class library.
#include "Components/skin/SkinCtrls.h"
#include <algorithm>

class TspSkinCustomListBox : public TspSkinCustomControl {
    Q_OBJECT
    Q_PROPERTY(TStrings* Items READ Items WRITE SetItems)
public:
    explicit TspSkinCustomListBox(TComponent* AOwner = nullptr);
    TStrings* Items() const { return ListBox->Items(); }
    void SetItems(TStrings* v) { ListBox->SetItems(v); }
    int ItemIndex() const { return ListBox->ItemIndex(); }
    void SetItemIndex(int v) { ListBox->SetItemIndex(v); }
    // The inner list box's item under a point of this control's client area.
    int ItemAtPos(TPoint Pos, bool Existing) const;
    TListBox* ListBox;
    TNotifyEvent OnListBoxClick;
protected:
    void BoundsChanged() override;
    void DefaultFontChanged() override;
    void DrawDefaultImage(TBitmap* B) override;
};

class TspSkinListBox : public TspSkinCustomListBox {
    Q_OBJECT
public:
    explicit TspSkinListBox(TComponent* AOwner = nullptr) : TspSkinCustomListBox(AOwner) {}
    bool ShowFocus() const { return FShowFocus; }
    void SetShowFocus(bool v) { FShowFocus = v; Repaint(); }
private:
    bool FShowFocus = true;
};

class TspSkinCustomComboBox : public TspSkinCustomControl {
    Q_OBJECT
    Q_PROPERTY(TStrings* Items READ Items WRITE SetItems)
public:
    explicit TspSkinCustomComboBox(TComponent* AOwner = nullptr);
    // The drop-down list's entries.
    TStrings* Items() const { return FListBox->Items(); }
    void SetItems(TStrings* v) { FListBox->SetItems(v); }
    int ItemIndex() const { return FListBox->ItemIndex(); }
    void SetItemIndex(int Value);
    TComboBoxStyle Style() const { return FStyle; }
    void SetStyle(TComboBoxStyle v);
    String Text() const;
    void SetText(const String& v);
    TCustomEdit* FEdit = nullptr;     // the edit part (csDropDown), else nullptr
    // Rows of the open list the window asks for. Kept as a property only: the drop-down menu shows
    // every entry.
    int DropDownCount() const { return FDropDownCount; }
    void SetDropDownCount(int v) { FDropDownCount = std::max(1, v); }
    // Opens the drop-down list (a menu of the entries); choosing one selects it. OnDropDown runs
    // first, so a handler can still change the entries.
    void DropDown();
    TNotifyEvent OnChange;
    TNotifyEvent OnDropDown;
    static std::function<void(TspSkinCustomComboBox*)> DropDownHook;
protected:
    void DrawDefaultImage(TBitmap* B) override;
    // The edit part shows the default font's colour (a placeholder is drawn grey this way).
    void DefaultFontChanged() override;
    void CreateWnd() override;
    void WndProc(TMessage& Message) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void BoundsChanged() override;
    virtual void Change();
private:
    TListBox* FListBox;
    void wireEdit();
    void applyEditColor();
    TComboBoxStyle FStyle = csDropDown;
    int FOldItemIndex = -1;
    int FDropDownCount = 8;
    int FForwardedKey = 0;  // the key the edit part just handed over
};

// The published combo box the windows place.
class TspSkinComboBox : public TspSkinCustomComboBox {
    Q_OBJECT
public:
    explicit TspSkinComboBox(TComponent* AOwner = nullptr) : TspSkinCustomComboBox(AOwner) {}
};
