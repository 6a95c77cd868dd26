#pragma once
// Menu items, popup menus and main menus. A popup menu is shown as a QMenu built from its items
// each time it opens; the main menu is the item tree the form's menu bar draws.
#include "platform/gui/ActnList.h"
#include <QList>
#include <QPointer>

class TCustomImageList;
class QMenu;

class TMenuItem : public TComponent {
    Q_OBJECT
    Q_CLASSINFO("PropType:Caption", "TCaption")
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(TBasicAction* Action READ Action WRITE SetAction)
public:
    explicit TMenuItem(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
    ~TMenuItem() override;
    String Caption() const { return FCaption; }
    void SetCaption(const String& v) { FCaption = v; }
    String Hint() const { return FHint; }
    void SetHint(const String& v) { FHint = v; }
    bool Checked() const { return FChecked; }
    void SetChecked(bool v);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v) { FEnabled = v; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool v) { FVisible = v; }
    bool Default() const { return FDefault; }
    void SetDefault(bool v) { FDefault = v; }
    bool RadioItem() const { return FRadioItem; }
    void SetRadioItem(bool v) { FRadioItem = v; }
    bool AutoCheck() const { return FAutoCheck; }
    void SetAutoCheck(bool v) { FAutoCheck = v; }
    int GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int v) { FGroupIndex = v; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int v) { FImageIndex = v; }
    TShortCut ShortCut() const { return FShortCut; }
    void SetShortCut(TShortCut v) { FShortCut = v; }
    int Tag() const { return FTag; }
    void SetTag(int v) { FTag = v; }
    TBasicAction* Action() const { return FAction; }
    void SetAction(TBasicAction* v);
    bool IsLine() const { return FCaption == QLatin1String("-"); }

    int Count() const { return FItems.size(); }
    TMenuItem* Items(int i) const { return FItems.at(i); }
    TMenuItem* Parent() const { return FParent; }
    int MenuIndex() const { return FParent ? FParent->FItems.indexOf(const_cast<TMenuItem*>(this)) : -1; }
    void Add(TMenuItem* item);
    void Insert(int index, TMenuItem* item);
    void Delete(int index);
    void Remove(TMenuItem* item);
    void Clear();
    int IndexOf(TMenuItem* item) const { return FItems.indexOf(item); }
    TMenuItem* Find(const String& caption) const;
    virtual void Click();
    TNotifyEvent OnClick;

private:
    String FCaption, FHint;
    bool FChecked = false, FEnabled = true, FVisible = true, FDefault = false, FRadioItem = false, FAutoCheck = false;
    int FGroupIndex = 0, FImageIndex = -1, FTag = 0;
    TShortCut FShortCut = 0;
    QPointer<TBasicAction> FAction;
    int FActionListener = 0;
    QList<TMenuItem*> FItems;
    TMenuItem* FParent = nullptr;
};

class TMenu : public TComponent {
    Q_OBJECT
public:
    explicit TMenu(TComponent* AOwner = nullptr);
    TMenuItem* Items() const { return FItems; }
    TCustomImageList* Images() const { return FImages; }
    void SetImages(TCustomImageList* v) { FImages = v; }
private:
    TMenuItem* FItems;
    TCustomImageList* FImages = nullptr;
};

enum TPopupAlignment { paLeft, paRight, paCenter };

class TPopupMenu : public TMenu {
    Q_OBJECT
public:
    explicit TPopupMenu(TComponent* AOwner = nullptr) : TMenu(AOwner) {}
    bool AutoPopup() const { return FAutoPopup; }
    void SetAutoPopup(bool v) { FAutoPopup = v; }
    TComponent* PopupComponent() const { return FPopupComponent; }
    void SetPopupComponent(TComponent* c) { FPopupComponent = c; }
    TPopupAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TPopupAlignment v) { FAlignment = v; }
    // Shows the menu at a screen point and returns when it closed (the chosen item has run).
    virtual void Popup(int X, int Y);
    TNotifyEvent OnPopup;
    // Test seam: replaces the on-screen menu; gets the menu and the point.
    static std::function<void(TPopupMenu*, int, int)> PopupHook;
private:
    bool FAutoPopup = true;
    TComponent* FPopupComponent = nullptr;
    TPopupAlignment FAlignment = paLeft;
};

class TMainMenu : public TMenu {
    Q_OBJECT
public:
    explicit TMainMenu(TComponent* AOwner = nullptr) : TMenu(AOwner) {}
};

// Builds a QMenu from the item's visible children (used by popup menus and menu buttons).
void FillQMenu(QMenu* menu, TMenuItem* items);
