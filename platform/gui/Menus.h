#pragma once
// Menu items, popup menus and main menus. A popup menu is shown as a QMenu built from its items
// each time it opens; the main menu is the item tree the form's menu bar draws.
#include "platform/gui/ActnList.h"
#include "platform/gui/core/Messages.h"
#include <QList>
#include <QPointer>

class TCustomImageList;
class QMenu;
class TBitmap;
class TCanvas;
class TMenu;

// Shortcut words: the virtual-key code in the low byte, the shift keys above.
enum : TShortCut { scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scNone = 0 };
TShortCut ShortCut(int Key, unsigned ShiftFlags);  // ShiftFlags: scShift | scCtrl | scAlt
// "Ctrl+Shift+F5", "Alt+X", "Del": modifiers in the order Shift, Ctrl, Alt; empty for 0.
String ShortCutToText(TShortCut Value);

// Whether a menu hides separators that would stand first, last or twice in a row.
enum TMenuAutoFlag { maAutomatic, maManual, maParent };

class TMenuItem : public TComponent {
    Q_OBJECT
    Q_CLASSINFO("PropType:Caption", "TCaption")
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(TBasicAction* Action READ Action WRITE SetAction)
public:
    explicit TMenuItem(TComponent* AOwner = nullptr);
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
    // A picture shown in place of an image-list entry (owned; made on first use).
    TBitmap* Bitmap();
    bool HasBitmap() const;
    void SetBitmap(TBitmap* v);
    // The item's number, unique in the process; a menu dispatches commands by it.
    unsigned Command() const { return FCommand; }
    // The menu the item belongs to (through its parents), or nullptr.
    TMenu* GetParentMenu() const;
    // Hides separators among the visible sub-items that would stand first, last or after another
    // separator, and shows the others again. True when a separator changed.
    bool RethinkLines();
    // Runs the action's Update (a menu does this for each item before showing it).
    void InitiateAction();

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
    // An owner-drawn item: the handler paints the item's text area (Selected: the item is hot)
    // and the menu draws nothing of its own there.
    std::function<void(TObject* Sender, TCanvas* ACanvas, TRect ARect, bool Selected)> OnDrawItem;

private:
    String FCaption, FHint;
    bool FChecked = false, FEnabled = true, FVisible = true, FDefault = false, FRadioItem = false, FAutoCheck = false;
    int FGroupIndex = 0, FImageIndex = -1, FTag = 0;
    TShortCut FShortCut = 0;
    QPointer<TBasicAction> FAction;
    int FActionListener = 0;
    QList<TMenuItem*> FItems;
    TMenuItem* FParent = nullptr;
    TBitmap* FBitmap = nullptr;
    unsigned FCommand;
    TMenu* FMenu = nullptr;  // set on a menu's root item
    friend class TMenu;
};

class TMenu : public TComponent {
    Q_OBJECT
public:
    explicit TMenu(TComponent* AOwner = nullptr);
    TMenuItem* Items() const { return FItems; }
    TCustomImageList* Images() const { return FImages; }
    void SetImages(TCustomImageList* v) { FImages = v; }
    TMenuAutoFlag AutoLineReduction() const { return FAutoLineReduction; }
    void SetAutoLineReduction(TMenuAutoFlag v) { FAutoLineReduction = v == maParent ? maAutomatic : v; }
    // The item with that command number among this menu's items (at any depth), or nullptr.
    TMenuItem* FindItem(unsigned Command) const;
    // Clicks the item with that command number; false when the menu has none.
    bool DispatchCommand(unsigned Command);
    // Clicks the enabled item whose ShortCut is the key of a WM_KEYDOWN or WM_SYSKEYDOWN message
    // with its shift state (Alt from the key data, Shift and Ctrl from the keyboard state); items
    // under a hidden or disabled item do not count. True when one was clicked.
    bool IsShortCut(UINT Msg, WPARAM Key, LPARAM KeyData);
private:
    TMenuItem* FItems;
    TCustomImageList* FImages = nullptr;
    TMenuAutoFlag FAutoLineReduction = maAutomatic;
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
    // Shows the other menu's top items among this one's: a merged item takes the place of this
    // menu's items of the same GroupIndex, or stands, in GroupIndex order, among them. One menu is
    // merged at a time; Merge(nullptr) and Unmerge give the own items back.
    void Merge(TMainMenu* Menu);
    void Unmerge(TMainMenu* Menu);
    TMainMenu* Merged() const { return FMerged; }
    // The top items as shown: the own ones with the merged menu's in place.
    QList<TMenuItem*> VisibleTopItems() const;
private:
    QPointer<TMainMenu> FMerged;
};

// Builds a QMenu from the item's visible children (used by popup menus and menu buttons).
void FillQMenu(QMenu* menu, TMenuItem* items);
