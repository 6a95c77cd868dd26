#include "platform/gui/Menus.h"
#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QMenu>

std::function<void(TPopupMenu*, int, int)> TPopupMenu::PopupHook;

TMenuItem::~TMenuItem()
{
    if (FAction && FActionListener)
        FAction->RemoveChangeListener(FActionListener);
    if (FParent)
        FParent->FItems.removeAll(this);
    for (TMenuItem* i : FItems)
        i->FParent = nullptr;
}

void TMenuItem::SetChecked(bool v)
{
    FChecked = v;
    // A checked radio item unchecks the others of its group.
    if (v && FRadioItem && FParent)
        for (TMenuItem* i : FParent->FItems)
            if (i != this && i->FRadioItem && i->FGroupIndex == FGroupIndex)
                i->FChecked = false;
}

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

void TMenuItem::Add(TMenuItem* item) { Insert(FItems.size(), item); }

void TMenuItem::Insert(int index, TMenuItem* item)
{
    if (!item || item->FParent)
        return;
    item->FParent = this;
    FItems.insert(std::clamp(index, 0, int(FItems.size())), item);
}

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
    const auto items = FItems;
    for (TMenuItem* i : items)
        delete i;
    FItems.clear();
}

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
    if (FAutoCheck)
        SetChecked(!FChecked);
    if (OnClick)
        OnClick(this);
    else if (FAction)
        FAction->Execute();
}

TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), FItems(new TMenuItem(this)) {}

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
        QAction* a = menu->addAction(it->Caption());
        a->setEnabled(it->Enabled());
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
    if (OnPopup)
        OnPopup(this);
    if (PopupHook) {
        PopupHook(this, X, Y);
        return;
    }
    QMenu menu;
    FillQMenu(&menu, Items());
    menu.exec(QPoint(X, Y));
}
