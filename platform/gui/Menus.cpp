/*
 * Keeps a menu as a tree of items under one root item per menu, and turns user input into clicks
 * on those items. Shortcuts, command numbers and the rows of a shown popup each find their way to
 * TMenuItem::Click, which runs the item's handler or its action. For display, FillQMenu copies the
 * tree into a toolkit menu, so later changes to the items do not reach a menu already built.
 * Handlers may delete items, which is why the code that calls them or waits for a click holds
 * items through QPointer.
 */
#include "platform/gui/Menus.h"
#include "platform/gui/Controls.h"
#include "platform/gui/core/Graphics.h"
#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidgetAction>
#include <QSet>

std::function<void(TPopupMenu*, int, int)> TPopupMenu::PopupHook;

namespace {
// Numbers start at 1 and are shared by the items of all menus, so an item keeps its number when it
// moves to another menu.
unsigned nextCommand()
{
    static unsigned next = 0;
    return ++next;
}

// An empty result means the key has no name here; ShortCutToText then gives no text at all rather
// than bare modifiers.
String keyName(int vk)
{
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return String(QChar(vk));
    // For example 0x74 minus 0x6F is 5, giving F5.
    if (vk >= 0x70 && vk <= 0x87)  // F1..F24
        return QStringLiteral("F%1").arg(vk - 0x6F);
    if (vk >= 0x60 && vk <= 0x69)  // the number pad
        return QStringLiteral("Num %1").arg(vk - 0x60);
    switch (vk) {
    case 0x08: return QStringLiteral("BkSp");
    case 0x09: return QStringLiteral("Tab");
    case 0x0D: return QStringLiteral("Enter");
    case 0x1B: return QStringLiteral("Esc");
    case 0x20: return QStringLiteral("Space");
    case 0x21: return QStringLiteral("PgUp");
    case 0x22: return QStringLiteral("PgDn");
    case 0x23: return QStringLiteral("End");
    case 0x24: return QStringLiteral("Home");
    case 0x25: return QStringLiteral("Left");
    case 0x26: return QStringLiteral("Up");
    case 0x27: return QStringLiteral("Right");
    case 0x28: return QStringLiteral("Down");
    case 0x2D: return QStringLiteral("Ins");
    case 0x2E: return QStringLiteral("Del");
    default: return {};
    }
}
}  // namespace

// The key sits in the low byte and the modifiers beside it, so one number can be compared as a
// whole. Higher bits of Key are dropped, as are flags other than the three modifiers.
TShortCut ShortCut(int Key, unsigned ShiftFlags)
{
    return TShortCut((Key & 0xFF) | (ShiftFlags & (scShift | scCtrl | scAlt)));
}

String ShortCutToText(TShortCut Value)
{
    const String name = keyName(Value & 0xFF);
    if (name.isEmpty())
        return {};
    String s;
    if (Value & scShift)
        s += QStringLiteral("Shift+");
    if (Value & scCtrl)
        s += QStringLiteral("Ctrl+");
    if (Value & scAlt)
        s += QStringLiteral("Alt+");
    return s + name;
}

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), FCommand(nextCommand()) {}

// Both directions of the tree links are undone here: the parent forgets this item, and the
// children lose their parent pointer but are not deleted. The action's listener must go too,
// because it captures this item.
TMenuItem::~TMenuItem()
{
    delete FBitmap;
    if (FAction && FActionListener)
        FAction->RemoveChangeListener(FActionListener);
    if (FParent)
        FParent->FItems.removeAll(this);
    for (TMenuItem* i : FItems)
        i->FParent = nullptr;
}

// The siblings' flags are written directly rather than through this setter, so the call does not
// recurse. Unchecking a radio item leaves the others alone, and the group may end up with none
// checked.
void TMenuItem::SetChecked(bool v)
{
    FChecked = v;
    // A checked radio item unchecks the others of its group.
    if (v && FRadioItem && FParent)
        for (TMenuItem* i : FParent->FItems)
            if (i != this && i->FRadioItem && i->FGroupIndex == FGroupIndex)
                i->FChecked = false;
}

// The item mirrors a TCustomAction: its properties are copied once now and again at each change
// the action reports. The old listener is taken off first, otherwise the former action would keep
// overwriting this item. Passing null ends the mirroring but leaves the last copied values in
// place.
void TMenuItem::SetAction(TBasicAction* v)
{
    if (FAction && FActionListener)
        FAction->RemoveChangeListener(FActionListener);
    FAction = v;
    FActionListener = 0;
    auto apply = [this](TBasicAction* a) {
        if (auto* ca = dynamic_cast<TCustomAction*>(a)) {
            FCaption = ca->Caption();
            FHint = ca->Hint();
            FChecked = ca->Checked();
            FEnabled = ca->Enabled();
            FVisible = ca->Visible();
            FImageIndex = ca->ImageIndex();
        }
    };
    if (v) {
        FActionListener = v->AddChangeListener(apply);
        apply(v);
    }
}

// The bitmap is made on first use. HasBitmap answers without creating one, so it is the cheaper
// test for whether there is anything to draw.
TBitmap* TMenuItem::Bitmap()
{
    if (!FBitmap)
        FBitmap = new TBitmap;
    return FBitmap;
}

bool TMenuItem::HasBitmap() const { return FBitmap && !FBitmap->Empty(); }

// The picture is assigned into the item's own bitmap and the pointer is not kept. Null empties
// that bitmap without deleting it, so a pointer obtained from Bitmap stays valid.
void TMenuItem::SetBitmap(TBitmap* v)
{
    if (v)
        Bitmap()->Assign(v);
    else if (FBitmap)
        FBitmap->SetSize(0, 0);
}

// TMenu marks its root item with itself, so the menu is found by climbing to the top.
TMenu* TMenuItem::GetParentMenu() const
{
    const TMenuItem* i = this;
    while (i->FParent)
        i = i->FParent;
    return i->FMenu;
}

// Overwrites the visible flag of separators and returns whether one changed. With line, A, line,
// line, B, line, all items visible, only the line at index 2 shows: the first has no item before
// it, the next to last line repeats a run, and the final one never meets an item after it.
bool TMenuItem::RethinkLines()
{
    // A separator shows only between two visible items, and only the first of a run.
    QList<bool> wanted;
    bool seenItem = false;
    int pending = -1;  // a separator waiting for a visible item after it
    for (int k = 0; k < FItems.size(); ++k) {
        TMenuItem* i = FItems[k];
        wanted << (i->IsLine() ? false : i->FVisible);
        if (!i->IsLine()) {
            if (i->FVisible) {
                if (pending >= 0)
                    wanted[pending] = true;
                pending = -1;
                seenItem = true;
            }
        } else if (seenItem && pending < 0) {
            pending = k;
        }
    }
    bool changed = false;
    for (int k = 0; k < FItems.size(); ++k)
        if (FItems[k]->IsLine() && FItems[k]->FVisible != wanted[k]) {
            FItems[k]->FVisible = wanted[k];
            changed = true;
        }
    return changed;
}

void TMenuItem::InitiateAction()
{
    if (FAction)
        FAction->Update();
}

void TMenuItem::Add(TMenuItem* item) { Insert(FItems.size(), item); }

void TMenuItem::Insert(int index, TMenuItem* item)
{
    // An item that already has a parent is refused, so it can never sit in two lists; remove it
    // from the old parent first.
    if (!item || item->FParent)
        return;
    item->FParent = this;
    FItems.insert(std::clamp(index, 0, int(FItems.size())), item);
}

// Only detaches the item; unlike Clear, it does not free it.
void TMenuItem::Delete(int index)
{
    if (index < 0 || index >= FItems.size())
        return;
    FItems.takeAt(index)->FParent = nullptr;
}

void TMenuItem::Remove(TMenuItem* item)
{
    if (FItems.removeAll(item))
        item->FParent = nullptr;
}

void TMenuItem::Clear()
{
    // Each deleted item removes itself from FItems in its destructor, so the loop has to run over
    // a copy.
    const auto items = FItems;
    for (TMenuItem* i : items)
        delete i;
    FItems.clear();
}

// Looks at direct children only and returns the first match. Ampersands and case are ignored on
// both sides, so "open" finds "&Open".
TMenuItem* TMenuItem::Find(const String& caption) const
{
    const String want = String(caption).remove(QLatin1Char('&'));
    for (TMenuItem* i : FItems)
        if (String(i->FCaption).remove(QLatin1Char('&')).compare(want, Qt::CaseInsensitive) == 0)
            return i;
    return nullptr;
}

void TMenuItem::Click()
{
    if (!FEnabled)
        return;
    // The check mark is switched before the handler runs, so the handler sees the new state. The
    // action is executed only when there is no OnClick.
    if (FAutoCheck)
        SetChecked(!FChecked);
    if (OnClick)
        OnClick(this);
    else if (FAction)
        FAction->Execute();
}

TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), FItems(new TMenuItem(this)) { FItems->FMenu = this; }

namespace {
// Searches depth first, each item before its own children. The root passed in is not tested
// itself.
TMenuItem* findCommand(TMenuItem* parent, unsigned command)
{
    for (int i = 0; i < parent->Count(); ++i) {
        TMenuItem* it = parent->Items(i);
        if (it->Command() == command)
            return it;
        if (TMenuItem* found = findCommand(it, command))
            return found;
    }
    return nullptr;
}
}  // namespace

TMenuItem* TMenu::FindItem(unsigned Command) const { return findCommand(FItems, Command); }

namespace {
TMenuItem* findShortCut(TMenuItem* Parent, TShortCut Key)
{
    for (int i = 0; i < Parent->Count(); ++i) {
        TMenuItem* it = Parent->Items(i);
        // A hidden or disabled item is skipped together with its whole submenu, so shortcuts below
        // it do not work either.
        if (!it->Visible() || !it->Enabled())
            continue;
        if (it->ShortCut() == Key)
            return it;
        if (TMenuItem* sub = findShortCut(it, Key))
            return sub;
    }
    return nullptr;
}
}  // namespace

bool TMenu::IsShortCut(UINT Msg, WPARAM Key, LPARAM KeyData)
{
    // A key without a code (a character beyond ASCII) is no shortcut: 0 is also every item's "none".
    if ((Msg != WM_KEYDOWN && Msg != WM_SYSKEYDOWN) || !FItems || Key == 0)
        return false;
    const TShiftState shift = KeyDataToShiftState(KeyData);
    unsigned flags = 0;
    if (shift & ssShift) flags |= scShift;
    if (shift & ssCtrl) flags |= scCtrl;
    if (shift & ssAlt) flags |= scAlt;
    const TShortCut sc = ShortCut(int(Key), flags);
    // Updating the action may run program code that deletes or disables the item, hence the
    // guarded pointer and the second check. The key counts as handled even when the item is then
    // not clicked.
    QPointer<TMenuItem> item = findShortCut(FItems, sc);
    if (!item)
        return false;
    item->InitiateAction();
    if (item && item->Enabled())
        item->Click();
    return true;
}

// The result tells whether the command belongs to this menu, not whether anything ran: a disabled
// item ignores the click and true is still returned.
bool TMenu::DispatchCommand(unsigned Command)
{
    QPointer<TMenuItem> item = FindItem(Command);
    if (!item)
        return false;
    item->Click();
    return true;
}

// Merging a menu with itself ends the current merge.
void TMainMenu::Merge(TMainMenu* Menu) { FMerged = Menu == this ? nullptr : Menu; }

void TMainMenu::Unmerge(TMainMenu* Menu)
{
    if (Menu && Menu == FMerged)
        FMerged = nullptr;
}

// A group present in the merged menu replaces the same group here. With own groups 0, 1, 9 and
// merged groups 1, 2, the own 1 is dropped and the result is 0, merged 1, merged 2, 9.
QList<TMenuItem*> TMainMenu::VisibleTopItems() const
{
    QList<TMenuItem*> own;
    for (int i = 0; i < Items()->Count(); ++i)
        own << Items()->Items(i);
    if (!FMerged)
        return own;
    QList<TMenuItem*> merged;
    QSet<int> groups;
    for (int i = 0; i < FMerged->Items()->Count(); ++i) {
        merged << FMerged->Items()->Items(i);
        groups.insert(merged.last()->GroupIndex());
    }
    QList<TMenuItem*> result;
    for (TMenuItem* i : own)
        if (!groups.contains(i->GroupIndex()))
            result << i;
    // Each merged item goes after the last shown item of a group not above its own.
    for (TMenuItem* m : merged) {
        int at = 0;
        // Equal groups count as not above, so merged items of one group keep their order.
        for (int k = 0; k < result.size(); ++k)
            if (result[k]->GroupIndex() <= m->GroupIndex())
                at = k + 1;
        result.insert(at, m);
    }
    return result;
}

namespace {
// An owner-drawn row of a platform menu: the item's OnDrawItem paints it over the menu's own
// background (the highlight while the pointer is on it); a click chooses it and closes the menu.
class OwnerDrawnRow : public QWidget {
public:
    OwnerDrawnRow(TMenuItem* Item, QAction* Action) : FItem(Item), FAction(Action)
    {
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        return QSize(fm.horizontalAdvance(FItem ? FItem->Caption() : QString()) + 40, fm.height() + 8);
    }
protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!FItem)
            return;
        const bool hot = underMouse() && FItem->Enabled();
        // The item's handler draws on a TCanvas, so the row is painted into a bitmap first and
        // then copied to the widget in one go.
        TBitmap b(width(), height());
        TCanvas* c = b.Canvas();
        c->Brush()->SetColor(hot ? clHighlight : clMenu);
        c->FillRect(Rect(0, 0, width(), height()));
        c->Font()->SetColor(hot ? clHighlightText : clMenuText);
        FItem->OnDrawItem(FItem, c, Rect(0, 0, width(), height()), hot);
        QPainter(this).drawImage(0, 0, b.Image());
    }
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
            update();
        return QWidget::event(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton || !FItem || !FItem->Enabled() || !rect().contains(e->position().toPoint()))
            return;
        // The enclosing menus, submenu and parents alike, are closed before the action is
        // triggered, so the handler runs with no menu of this chain open. Closing may run other
        // code, so FAction is tested afterwards.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* m = qobject_cast<QMenu*>(w))
                m->close();
        if (FAction)
            FAction->trigger();
    }
private:
    QPointer<TMenuItem> FItem;
    QPointer<QAction> FAction;
};
}  // namespace

// Calls itself for items with children. Such an item becomes a submenu and is not connected to
// Click, so its own OnClick does not run from here.
void FillQMenu(QMenu* menu, TMenuItem* items)
{
    for (int i = 0; i < items->Count(); ++i) {
        TMenuItem* it = items->Items(i);
        if (!it->Visible())
            continue;
        if (it->IsLine()) {
            menu->addSeparator();
            continue;
        }
        if (it->Count() > 0) {
            QMenu* sub = menu->addMenu(it->Caption());
            sub->setEnabled(it->Enabled());
            FillQMenu(sub, it);
            continue;
        }
        QAction* a;
        if (it->OnDrawItem) {
            auto* row = new QWidgetAction(menu);
            row->setText(it->Caption());
            // The widget action takes ownership of the row, and the menu owns the action, so both
            // go with the menu.
            row->setDefaultWidget(new OwnerDrawnRow(it, row));
            menu->addAction(row);
            a = row;
        } else {
            a = menu->addAction(it->Caption());
        }
        a->setEnabled(it->Enabled());
        // This must come before setChecked, which has no effect on an action that is not
        // checkable.
        a->setCheckable(it->Checked() || it->AutoCheck() || it->RadioItem());
        a->setChecked(it->Checked());
        if (it->Default()) {
            QFont f = a->font();
            f.setBold(true);
            a->setFont(f);
        }
        QPointer<TMenuItem> guard(it);
        QObject::connect(a, &QAction::triggered, menu, [guard] {
            if (guard)
                guard->Click();
        });
    }
}

void TPopupMenu::Popup(int X, int Y)
{
    // The handler runs before the menu is built, so it can still add, hide or check items.
    if (OnPopup)
        OnPopup(this);
    // A hook takes over the showing entirely, and no toolkit menu is made.
    if (PopupHook) {
        PopupHook(this, X, Y);
        return;
    }
    QMenu menu;
    FillQMenu(&menu, Items());
    // Blocks until the menu closes, which is what lets the menu live on the stack.
    menu.exec(QPoint(X, Y));
}
