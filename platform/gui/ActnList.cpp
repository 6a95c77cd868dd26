/*
 * Actions run their assigned handlers, tell listeners about state changes and belong to at most
 * one action list. SetActionList keeps the action's pointer and the list's entries in step, and
 * the destructor uses it to leave the list.
 */
#include "platform/gui/ActnList.h"

TBasicAction::~TBasicAction() { FListeners.clear(); }

bool TBasicAction::Execute()
{
    if (!OnExecute)
        return false;
    OnExecute(this);
    return true;
}

bool TBasicAction::Update()
{
    if (!OnUpdate)
        return false;
    OnUpdate(this);
    return true;
}

int TBasicAction::AddChangeListener(TChangeListener l)
{
    // Ids count up and are not reused after a removal, so an id keeps naming the same listener
    // while positions shift.
    const int id = FNextListener++;
    FListeners.append({id, std::move(l)});
    return id;
}

void TBasicAction::RemoveChangeListener(int id)
{
    for (int i = 0; i < FListeners.size(); ++i)
        if (FListeners[i].first == id) {
            FListeners.removeAt(i);
            return;
        }
}

void TBasicAction::Change()
{
    // Iterating over a copy lets a listener add or remove listeners; one removed during the round
    // is still called in it.
    const auto listeners = FListeners;
    for (const auto& l : listeners)
        l.second(this);
}

void TCustomActionList::AddAction(TContainedAction* a)
{
    if (a && !FActions.contains(a))
        FActions.append(a);
}

void TCustomActionList::RemoveAction(TContainedAction* a) { FActions.removeAll(a); }

void TCustomActionList::UpdateActions()
{
    for (TContainedAction* a : FActions)
        a->Update();
}

TContainedAction::~TContainedAction() { SetActionList(nullptr); }

void TContainedAction::SetActionList(TCustomActionList* v)
{
    if (v == FActionList)
        return;
    if (FActionList)
        FActionList->RemoveAction(this);
    FActionList = v;
    if (FActionList)
        FActionList->AddAction(this);
}

int TContainedAction::Index() const
{
    if (!FActionList)
        return -1;
    for (int i = 0; i < FActionList->ActionCount(); ++i)
        if (FActionList->Actions(i) == this)
            return i;
    return -1;
}

void TCustomAction::SetChecked(bool v)
{
    if (v == FChecked)
        return;
    // Stored before anyone is notified, so a listener setting the same value again returns at once
    // instead of recursing.
    FChecked = v;
    // Checking one action of a group unchecks the others of the same list.
    if (v && FGroupIndex > 0 && ActionList()) {
        for (int i = 0; i < ActionList()->ActionCount(); ++i) {
            auto* a = dynamic_cast<TCustomAction*>(ActionList()->Actions(i));
            if (a && a != this && a->FGroupIndex == FGroupIndex && a->FChecked) {
                // Set directly, then announced: if A is checked and B of the same group becomes
                // checked, A's listeners run before B's and already see B checked.
                a->FChecked = false;
                a->Change();
            }
        }
    }
    Change();
}

bool TCustomAction::Execute()
{
    if (!FEnabled)
        return false;
    // Toggling comes before the handler, so OnExecute sees the new state.
    if (FAutoCheck)
        SetChecked(!FChecked);
    return TBasicAction::Execute();
}
